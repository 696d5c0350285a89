// The 3D Studio chunk walk: one dispatch per chunk identifier over bounded data, the
// targets that container chunks arm for their value chunks, and the finishing step of a
// chunk run after its nested chunks.
#include "vision/sceneload3ds.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include "exec/byteorder.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "geodex/matrix.h"
#include "geodex/projection.h"
#include "geodex/quaternion.h"
#include "vision/anim.h"
#include "vision/backgnd.h"
#include "vision/chunkwriter.h"
#include "vision/context.h"
#include "vision/fog.h"
#include "vision/internal.h"
#include "vision/material.h"
#include "vision/scene.h"
#include "vision/userprops.h"
#include "vision/visionbase.h"

// Turns the nested chunks of a 3D Studio file into the resources of one scene: materials, objects,
// lights, cameras, fog, background settings and keyframe nodes. ReadSceneChunk starts a recursive
// walk in which ReadChunk checks a chunk's bounds, Dispatch consumes its own data, nested chunks
// are read next, and a finishing step then turns the gathered state into a resource. What passes
// between chunks lives in the T_SCENE_LOAD context, reached from outside the walk through
// _SceneLoad, so the order of chunks matters: a name comes before its object, points before faces,
// materials before the groups that name them. The context must be current and have its scene set
// before the walk starts.
T_SCENE_LOAD *_SceneLoad = nullptr;

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;
constexpr uint32_t kMaxDepth = 64;            // deeper nesting is no scene of ours
// A key is a u32 frame and two further bytes, then its floats: three for a position (6 + 12 = 18),
// four for a turn (6 + 16 = 22), one for a roll (6 + 4 = 10). Scale keys share the position size.
// The keys start at data offset 14, right after the u32 count at 10.
constexpr uint32_t kPosKeyBytes = 18, kRotKeyBytes = 22, kRollKeyBytes = 10, kKeysAt = 14;

// The data of one chunk: every read is checked against its length.
struct Data {
    const uint8_t *p;
    uint32_t length;
    // Subtracting after the first test keeps the sum at + bytes from wrapping round. With length
    // 10, at 8 and bytes 4 the room is 2, so the read is refused; the readers below then return 0.
    bool Has(uint32_t at, uint32_t bytes) const { return at <= length && bytes <= length - at; }
    uint16_t U16(uint32_t at) const { return Has(at, 2) ? Le16(p + at) : 0; }
    uint32_t U32(uint32_t at) const { return Has(at, 4) ? Le32(p + at) : 0; }
    float F32(uint32_t at) const
    {
        const uint32_t bits = U32(at);
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    }
    // The u16 count at 0, cut to the entries of that size that follow it.
    uint32_t Count(uint32_t entrysize) const
    {
        // A count larger than the data is cut instead of trusted: 26 bytes hold (26 - 2) / 12 = 2
        // points, so a stored count of 5 gives 2. Allocations sized by the result are therefore
        // bounded by the file as well.
        const uint32_t room = length < 2 ? 0 : (length - 2) / entrysize;
        const uint32_t count = U16(0);
        return count < room ? count : room;
    }
    // A zero-ended name from at into dest (always ended, cut to the field); the bytes it
    // took with its end, or the rest of the data when no end is there.
    uint32_t Name(uint32_t at, char *dest, uint32_t destsize) const
    {
        uint32_t n = 0;
        while (at + n < length && p[at + n] != 0) {
            n++;
        }
        // Only the copy is cut to the field; the return value still covers the whole name in the
        // file, so that what follows is found. "abcd" with its end into a field of 3 keeps "ab"
        // and returns 5.
        const uint32_t kept = n < destsize - 1 ? n : destsize - 1;
        std::memcpy(dest, p + at, kept);
        dest[kept] = 0;
        return at + n < length ? n + 1 : n;
    }
};

// Cuts the source to the field and ends it. strnlen looks at no more than destsize - 1 bytes, so
// destsize must be at least 1.
void CopyName(char *dest, const char *source, uint32_t destsize)
{
    const size_t n = strnlen(source, destsize - 1);
    std::memcpy(dest, source, n);
    dest[n] = 0;
}

// The node callback given to InitList for the context's own lists. The node leaves its list before
// its memory goes, so its neighbours keep no link to it; resources that the node points to are
// left alone.
void FreeLinkedNode(t_Node *node)
{
    SubNode(node);
    FreeMem(node, 0);
}

// The targets point into the material or light being read. BeginLight and BeginMaterial drop the
// old ones first, so that a value chunk of the new owner cannot write into the previous one.
// colourfloats may stay, as it is read only while colour is set.
void DisarmTargets(T_SCENE_LOAD *l)
{
    l->colour = nullptr;
    l->scaled = nullptr;
    l->rawbyte = nullptr;
    l->word = nullptr;
    l->mapname = nullptr;
}

// The current resource can also be a camera or a light, which ReadNodeHeader puts into the same
// field, so the type is tested before the cast.
t_object *CurrentObject(T_SCENE_LOAD *l)
{
    return l->object != nullptr && l->object->node.type == RT_3D_OBJECTS ? reinterpret_cast<t_object *>(l->object)
                                                                          : nullptr;
}

// Gives the properties noted by chunk 0xE000 to the record created after it, once: the flag is
// cleared so that the next record does not take them too. The context holds only a pointer into
// the file data, so this must run while that buffer is alive.
void ApplyPendingProps(T_SCENE_LOAD *l, void *record)
{
    if (!l->propspending || record == nullptr) {
        return;
    }
    SetObjectUserProps(l->scene, static_cast<t_object *>(record), l->props, l->propslength);
    l->propspending = false;
}

// ---- objects ----------------------------------------------------------------------------------

void ResetCreateRecord(T_SCENE_LOAD *l, uint32_t flags)
{
    InitObjectInitRecord(&l->create);
    l->create.flags = flags;
}

uint32_t StaticFlag(const T_SCENE_LOAD *l)
{
    return (l->flags & LOADF_STATIC) ? uint32_t(OBJF_FROZEN) : 0u;
}

// Tries to take the object from a scene file of the instance library. On false, BeginObject goes
// on to create an ordinary object and its mesh is read from this file; on true, the object has
// been moved into this scene and mode 2 makes Dispatch pass over the mesh chunks.
bool OpenInstance(T_SCENE_LOAD *l)
{
    StripNumbers(l->stripped, l->name);
    // An instance source is a scene file of the library whose listing holds the name; a
    // name that would leave the folder is never one.
    if (!IsPlainFileName(l->stripped)) {
        return false;
    }
    T_NAME_NODE *entry = reinterpret_cast<T_NAME_NODE *>(FindNode(l->objectfiles.head, l->stripped));
    if (entry == nullptr) {
        return false;
    }
    const int n = std::snprintf(l->instancepath, sizeof(l->instancepath), "%s%s.vsf", l->folder, l->stripped);
    if (n < 0 || uint32_t(n) >= sizeof(l->instancepath)) {
        return false;
    }
    // Opening the source can run a whole load of its own, and freeing a context clears _SceneLoad
    // when it is the current one. The outer context is put back at once, since the finishing steps
    // of this walk find their data through it.
    T_SCENE_LOAD *outer = _SceneLoad;
    // The source is opened without the instance and static flags. Freezing is done below instead,
    // and only on the object that was picked.
    const uint32_t flags = (l->flags & ~uint32_t(LOADF_INSTANCES | LOADF_STATIC)) | LOADF_INSTANCE_SOURCE;
    t_scene *source = reinterpret_cast<t_scene *>(
        OpenResource(&l->scene->resource.children, l->instancepath, RF_FULLPATH | RF_HIERARCHICAL, flags));
    _SceneLoad = outer;
    if (source == nullptr || IsListEmpty(&source->root.resource.children)) {
        return false;
    }
    // The object named like the file is preferred, otherwise the first one stands for the source.
    // The search uses the stripped name, so it has to come before the object is renamed to the
    // name this file gives it.
    t_object *object = reinterpret_cast<t_object *>(FindNode(source->root.resource.children.head, l->stripped));
    if (object == nullptr) {
        object = reinterpret_cast<t_object *>(source->root.resource.children.head);
    }
    if (l->flags & LOADF_STATIC) {
        SetObjectTreeFlags(object, OBJF_FROZEN);
    }
    // The list ends at a node whose succ is null, which is not an object itself. The flags go on
    // before MoveSceneObjects, while the objects can still be listed under the source's root.
    for (t_Node *n = source->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        SetObjectTreeFlags(reinterpret_cast<t_object *>(n), OBJF_BOX_LOCKED);
    }
    MoveSceneObjects(source, l->scene);
    SetResourceName(&object->resource.resource, l->name);
    l->source = source;
    l->instancemode = 2;
    object->number = ++l->objectcount;
    entry->data = object;
    l->object = &object->resource.resource;
    return true;
}

// Starts an object from the last name chunk. finish is set only when an ordinary object was
// created, so an instance or a failed creation gets no BuildLoadedMesh. In instance mode the state
// returns to 1 for each object, because a 2 left from the previous one would make this object's
// mesh chunks be skipped.
void BeginObject(T_SCENE_LOAD *l, bool *finish)
{
    ResetCreateRecord(l, 0x18 | ((l->flags & LOADF_STATIC) ? 0x40 : 0));
    l->object = nullptr;
    FreeLoadedMesh(l);
    if (l->instancemode != 0) {
        l->instancemode = 1;
        if (OpenInstance(l)) {
            return;
        }
    }
    t_object *object = CreateChildObject(&l->scene->root, l->name, &l->create);
    if (object == nullptr) {
        myprintf(0, "ReadSceneChunk: Could not create the object %s", l->name);
        return;
    }
    l->object = &object->resource.resource;
    *finish = true;
    ApplyPendingProps(l, object);
}

// Matches 0x4110 to 0x41FF and so on, but not 0x4100 itself: that chunk must still reach
// BeginObject when the previous object was an instance, as it is the one that resets the mode.
bool MeshChunk(uint16_t id)
{
    return (id & 0xFF00) == 0x4100 && id != 0x4100;
}

void ReadPoints(T_SCENE_LOAD *l, const Data &d)
{
    // The format is set here and only added to by ReadFaces, so points have to come before faces.
    // ReadFaces also checks its indices against the vertexcount found here, and with no points it
    // would drop all its faces.
    l->format = 0x40000;
    const uint32_t count = d.Count(12);
    FreeMemSafe(l->positions);
    l->positions = count != 0 ? static_cast<fvector *>(AllocMem(count * uint32_t(sizeof(fvector)))) : nullptr;
    l->vertexcount = 0;
    if (l->positions == nullptr) {
        return;
    }
    fvector lo = {0, 0, 0}, hi = {0, 0, 0};
    for (uint32_t i = 0; i < count; i++) {
        const float x = d.F32(2 + 12 * i);
        // A NaN in x ends the list at that point. vertexcount is raised after each stored point,
        // so it then counts just the points before it, which can be fewer than were allocated.
        if (std::isnan(x)) {
            break;
        }
        const fvector v = {x * l->vertexscale, d.F32(6 + 12 * i) * l->vertexscale, d.F32(10 + 12 * i) * l->vertexscale};
        l->positions[i] = v;
        // The first point seeds both corners; otherwise the origin would always lie within the
        // bounds, even for a mesh far away from it.
        if (i == 0) {
            lo = hi = v;
        }
        lo = {std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z)};
        hi = {std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z)};
        l->vertexcount = i + 1;
    }
    // The box is widened by one unit on each side, so a flat mesh still has some depth: points
    // with x from 2 to 5 give bounds from 1 to 6.
    l->boundsmin = {lo.x - 1.0f, lo.y - 1.0f, lo.z - 1.0f};
    l->boundsmax = {hi.x + 1.0f, hi.y + 1.0f, hi.z + 1.0f};
}

// The faces; the offset where the nested chunks begin.
uint32_t ReadFaces(T_SCENE_LOAD *l, const Data &d)
{
    // Keeps the faces whose three indices are valid and packs them without gaps. facemap leads
    // from a face's number in the file to its number here, which ReadMatGroup and ReadSmoothing
    // need. When there are no faces or no memory, the whole chunk is passed over, nested chunks
    // included.
    l->format |= 0x100000;
    const uint32_t count = d.Count(8);
    FreeMemSafe(l->faces);
    FreeMemSafe(l->facemap);
    FreeMemSafe(l->smoothing);
    l->faces = nullptr;
    l->smoothing = nullptr;
    l->facecount = 0;
    l->filefaces = 0;
    l->facemap = count != 0 ? static_cast<uint16_t *>(AllocMem(count * 2)) : nullptr;
    l->faces = count != 0 ? static_cast<uint16_t *>(AllocMemC(count * 8)) : nullptr;
    if (l->facemap == nullptr || l->faces == nullptr) {
        return d.length;
    }
    l->filefaces = count;
    for (uint32_t i = 0; i < count; i++) {
        const uint16_t a = d.U16(2 + 8 * i), b = d.U16(4 + 8 * i), c = d.U16(6 + 8 * i);
        // With three faces in the file and the second one out of range, facemap becomes 0, 0xFFFF,
        // 1 and facecount 2. The count is a u16, so the highest face number is 65534 and the mark
        // 0xFFFF cannot be a real one.
        if (a >= l->vertexcount || b >= l->vertexcount || c >= l->vertexcount) {
            l->facemap[i] = 0xFFFF;
            continue;
        }
        uint16_t *f = l->faces + 4 * l->facecount;
        f[0] = a;
        f[1] = b;
        f[2] = c;
        f[3] = 0;
        l->facemap[i] = uint16_t(l->facecount++);
    }
    // Eight bytes per face after the count: with 3 faces the material groups and smoothing words
    // begin at offset 26.
    return 2 + 8 * count;
}

// Reads a material's name and the faces that use it, as one group. It needs the faces of this mesh
// and the scene's materials to have been read; a name without a material gets DefaultMaterial but
// keeps the name from the file.
void ReadMatGroup(T_SCENE_LOAD *l, const Data &d)
{
    char name[LOAD_NAME_SIZE];
    const uint32_t at = d.Name(0, name, sizeof(name));
    uint32_t count = d.U16(at);
    // The count follows a name of variable length, so Count cannot be used and the same cut is
    // made by hand. Testing at + 2 first keeps the subtraction from wrapping when the name fills
    // the data.
    if (!d.Has(at, 2) || count > (d.length - at - 2) / 2) {
        count = d.Has(at, 2) ? (d.length - at - 2) / 2 : 0;
    }
    const uint32_t bytes = uint32_t(offsetof(T_MAT_GROUP, faces)) + 2 * (count != 0 ? count : 1);
    T_MAT_GROUP *group = static_cast<T_MAT_GROUP *>(AllocMemC(bytes));
    if (group == nullptr) {
        return;
    }
    T_MATERIAL *material = reinterpret_cast<T_MATERIAL *>(FindNode(l->scene->materials.head, name));
    group->material = material != nullptr ? material : &DefaultMaterial;
    CopyName(group->name, material != nullptr ? material->resource.node.name : name, sizeof(group->name));
    group->node.name = group->name;
    for (uint32_t i = 0; i < count; i++) {
        const uint16_t face = d.U16(at + 2 + 2 * i);
        // File numbers become packed numbers and dropped faces leave the group, so facecount can
        // end below count. filefaces is tested first: it is 0 when there is no face table, and
        // facemap is then not touched.
        if (face < l->filefaces && l->facemap[face] != 0xFFFF) {
            group->faces[group->facecount++] = l->facemap[face];
        }
    }
    AddTail(&l->matgroups, &group->node);
    l->groupcount++;
}

void ReadTexVerts(T_SCENE_LOAD *l, const Data &d)
{
    const uint32_t count = d.Count(8);
    FreeMemSafe(l->texcoords);
    l->texcoords = count != 0 ? static_cast<float *>(AllocMem(count * 8)) : nullptr;
    l->texcount = l->texcoords != nullptr ? count : 0;
    for (uint32_t i = 0; i < l->texcount; i++) {
        // Texture coordinates are moved to a centre of 0 and the second one is turned over: (0.25,
        // 1.0) in the file becomes (-0.25, -0.5).
        l->texcoords[2 * i] = d.F32(2 + 8 * i) - 0.5f;
        l->texcoords[2 * i + 1] = 0.5f - d.F32(6 + 8 * i);
    }
}

// One u32 per face of the file, with no count before them. A chunk too short for filefaces is
// ignored whole, since words could not be matched to the remaining faces. The words move to the
// packed face numbers, and smoothingunion gathers the bits in use.
void ReadSmoothing(T_SCENE_LOAD *l, const Data &d)
{
    FreeMemSafe(l->smoothing);
    l->smoothing = nullptr;
    l->smoothingunion = 0;
    if (l->facecount == 0 || d.length / 4 < l->filefaces) {
        return;
    }
    l->smoothing = static_cast<uint32_t *>(AllocMemC(l->facecount * 4));
    for (uint32_t i = 0; l->smoothing != nullptr && i < l->filefaces; i++) {
        if (l->facemap[i] != 0xFFFF) {
            const uint32_t word = d.U32(4 * i);
            l->smoothing[l->facemap[i]] = word;
            l->smoothingunion |= word;
        }
    }
}

void ReadMeshMatrix(T_SCENE_LOAD *l, const Data &d)
{
    t_object *object = CurrentObject(l);
    if (object == nullptr || !d.Has(0, 48)) {
        return;
    }
    float row[4][3];
    for (uint32_t r = 0; r < 4; r++) {
        for (uint32_t c = 0; c < 3; c++) {
            row[r][c] = d.F32(12 * r + 4 * c);
        }
    }
    // The length of the first axis row is taken as the scale for the three of them and divided
    // out, while the fourth row, the position, stays as it is. A first row of (0, 2, 0) gives
    // scale 2 and becomes (0, 1, 0). A zero, NaN or infinite length counts as 1, which avoids a
    // bad division.
    float scale = std::sqrt(row[0][0] * row[0][0] + row[0][1] * row[0][1] + row[0][2] * row[0][2]);
    if (!(scale > 0.0f) || !std::isfinite(scale)) {
        scale = 1.0f;
    }
    l->meshscale = scale;
    FMATRIX &m = object->local;
    FMatMakeIdentity(&m);
    for (uint32_t r = 0; r < 4; r++) {
        for (uint32_t c = 0; c < 3; c++) {
            m.m[4 * r + c] = r < 3 ? row[r][c] / scale : row[r][c];
        }
    }
}

// The colours are kept as the file's u32 words. colourcount is separate from vertexcount and
// nothing here makes the two agree.
void ReadVertexColours(T_SCENE_LOAD *l, const Data &d)
{
    const uint32_t count = d.Count(4);
    FreeMemSafe(l->colours);
    l->colours = count != 0 ? static_cast<uint32_t *>(AllocMem(count * 4)) : nullptr;
    l->colourcount = l->colours != nullptr ? count : 0;
    for (uint32_t i = 0; i < l->colourcount; i++) {
        l->colours[i] = d.U32(2 + 4 * i);
    }
}

// ---- lights and cameras -------------------------------------------------------------------

void BeginLight(T_SCENE_LOAD *l, const Data &d, bool *finish)
{
    // A light starts as type 1, pointing down the z axis; a nested 0x4610 chunk turns it into type
    // 2 with a real aim. Missing position bytes read as 0.
    T_LIGHT_INIT init = {};
    init.type = 1;
    for (uint32_t i = 0; i < 3; i++) {
        init.position[i] = d.F32(4 * i);
    }
    init.direction[2] = -1.0f;
    init.colour[3] = 1.0f;
    init.multiplier = 1.0f;
    T_LIGHT *light = reinterpret_cast<T_LIGHT *>(CreateResource(&l->scene->lights, l->name, &init, 0));
    l->light = light;
    if (light == nullptr) {
        return;
    }
    FMatMakeIdentity(&light->matrix);
    light->matrix.m[12] = init.position[0];
    light->matrix.m[13] = init.position[1];
    light->matrix.m[14] = init.position[2];
    // The old targets go before the new one is armed. From here a nested colour chunk writes the
    // diffuse colour and, with four floats, sets its alpha to 1; FinishLoadedLight disarms it
    // after the last nested chunk.
    DisarmTargets(l);
    l->colour = &light->light.diffuse.r;
    l->colourfloats = 4;
    *finish = true;
    ApplyPendingProps(l, light);
}

void ReadSpot(T_SCENE_LOAD *l, const Data &d)
{
    T_LIGHT *light = l->light;
    if (light == nullptr || !d.Has(0, 20)) {
        return;
    }
    fvector target = {d.F32(0), d.F32(4), d.F32(8)};
    // The aim has to be worked out first, because the light's direction is then copied from the
    // third row of its matrix. The cone angles come in degrees and are stored in radians: 45
    // becomes about 0.785.
    AimFTarget(&light->matrix, &target);
    light->light.theta = d.F32(12) * kDegrees;
    light->light.phi = d.F32(16) * kDegrees;
    light->light.direction = {light->matrix.m[8], light->matrix.m[9], light->matrix.m[10]};
    light->light.type = 2;
}

// Multiplies the colour that is already there, so it works only after the light's colour chunk.
// Results are held between 0 and 1: (0.25, 0.5, 0.75) times 2 gives (0.5, 1, 1), and a negative or
// NaN result gives 0.
void ReadMultiplier(T_SCENE_LOAD *l, const Data &d)
{
    const float f = d.F32(0);
    l->multiplier = f;
    if (l->colour == nullptr || !d.Has(0, 4)) {
        return;
    }
    for (uint32_t i = 0; i < 3; i++) {
        const float v = l->colour[i] * f;
        l->colour[i] = v < 0.0f || std::isnan(v) ? 0.0f : (v > 1.0f ? 1.0f : v);
    }
}

// Creates a camera from 32 bytes: position, aim point, roll and lens. Nothing is created from a
// shorter chunk, and l->camera then keeps its former value.
void ReadCamera(T_SCENE_LOAD *l, const Data &d)
{
    if (!d.Has(0, 32)) {
        return;
    }
    T_3D_CONTEXT *context = reinterpret_cast<T_3D_CONTEXT *>(
        CreateResource(&l->scene->contexts, l->name, nullptr, 0));
    l->camera = context;
    if (context == nullptr) {
        return;
    }
    fvector position = {d.F32(0), d.F32(4), d.F32(8)};
    l->cameratarget = {d.F32(12), d.F32(16), d.F32(20)};
    l->cameraroll = std::trunc(d.F32(24));
    const float lens = d.F32(28);
    // A lens of 50 gives a field of view of 48. A zero or non-finite lens would spoil the
    // division, so the value the new context came with is kept.
    if (lens != 0.0f && std::isfinite(lens)) {
        context->camera.fov = 2400.0f / lens;
    }
    FMATRIX &m = context->camera.camera;
    // The position goes into the matrix before it is aimed, and the local matrix is copied after
    // that, so both hold the same finished pose.
    FMatMakeIdentity(&m);
    m.m[12] = position.x;
    m.m[13] = position.y;
    m.m[14] = position.z;
    AimFTarget(&m, &l->cameratarget);
    context->local = m;
    context->target = l->cameratarget;
    ApplyPendingProps(l, context);
}

// ---- materials -----------------------------------------------------------------------------

void BeginMaterial(T_SCENE_LOAD *l, bool *finish)
{
    // The material and its load record are made together or not at all. The resource is first
    // named "dum", because its real name arrives in the nested chunk 0xA000. On failure
    // l->material and l->loaded are null, and the nested material chunks test for that.
    T_MATERIAL *init = static_cast<T_MATERIAL *>(AllocMemC(sizeof(T_MATERIAL)));
    T_LOADED_MATERIAL *loaded = static_cast<T_LOADED_MATERIAL *>(AllocMemC(sizeof(T_LOADED_MATERIAL)));
    T_MATERIAL *material = nullptr;
    if (init != nullptr && loaded != nullptr) {
        SetDefaultMaterialParams(init);
        material = reinterpret_cast<T_MATERIAL *>(CreateResource(&l->scene->materials, "dum", init, 0));
    }
    FreeMemSafe(init);
    DisarmTargets(l);
    l->material = material;
    if (material == nullptr) {
        FreeMemSafe(loaded);
        l->loaded = nullptr;
        return;
    }
    // Bit 0x100 is set on each new material and taken away again by chunk 0xA081.
    material->mode |= 0x100;
    loaded->material = material;
    loaded->uscale = loaded->vscale = 1.0f;
    AddTail(&l->materials, &loaded->node);
    l->loaded = loaded;
    // Tiling and slot belong to one material: without the reset, a material with no tiling chunk
    // would keep the values of the one before it.
    std::memset(l->tiling, 0, sizeof(l->tiling));
    l->slot = 0;
    *finish = true;
}

// Notes that a map or mask is present and, for a map, arms the percentage and file name that
// follow inside its chunk. For a mask, mapname stays null, so the name chunk 0xA300 nested in it
// does not overwrite the map's name in the same slot.
void SelectMap(T_SCENE_LOAD *l, uint32_t slot, bool arm)
{
    T_MATERIAL *m = l->material;
    if (m == nullptr) {
        return;
    }
    m->mapmask |= 1u << slot;
    l->mapname = nullptr;
    if (!arm) {
        return;
    }
    l->slot = slot;
    l->rawbyte = &m->amounts[slot];
    l->mapname = l->maps[slot];
    if (slot == 2) {
        m->mode |= 0x11000;
    }
}

// The slot is the index shared by the material's amounts and mapmask and the context's maps and
// tiling. -1 sends the identifier on to MaskSlot and then to the unknown chunks.
int MapSlot(uint16_t id)
{
    switch (id) {
        case 0xA200: return 0;
        case 0xA204: return 1;
        case 0xA210: return 2;
        case 0xA33C: return 3;
        case 0xA230: return 4;
        case 0xA220: return 5;
        default: return -1;
    }
}

// Each mask chunk yields the slot of the map it belongs to, so a mask and its map set the same
// mapmask bit.
int MaskSlot(uint16_t id)
{
    switch (id) {
        case 0xA33E: return 0;
        case 0xA348: return 1;
        case 0xA342: return 2;
        case 0xA346: return 3;
        case 0xA344: return 4;
        case 0xA34C: return 5;
        default: return -1;
    }
}

void ReadIntPercentage(T_SCENE_LOAD *l, const Data &d)
{
    if (!d.Has(0, 2)) {
        return;
    }
    const uint16_t v = d.U16(0);
    // The order settles which target gets the value, because scaled may still be armed from an
    // earlier material chunk when a map chunk arms rawbyte. rawbyte and word take one value and
    // are then dropped; scaled stays until it is replaced or disarmed.
    if (l->rawbyte != nullptr) {
        *l->rawbyte = uint8_t(v);
        l->rawbyte = nullptr;
    } else if (l->word != nullptr) {
        *l->word = v;
        l->word = nullptr;
    } else if (l->scaled != nullptr) {
        *l->scaled = uint8_t((v < 100 ? v : 100) * 255 / 100);
    }
}

void ReadFloatPercentage(T_SCENE_LOAD *l, const Data &d)
{
    // Serves only scaled targets. It rounds where the integer form cuts: 50 percent is 127.5,
    // which becomes 128 here and 127 there. The negated test sends NaN to 0.
    if (l->scaled == nullptr || !d.Has(0, 4)) {
        return;
    }
    const float f = std::round(d.F32(0) * 255.0f / 100.0f);
    *l->scaled = !(f > 0.0f) ? 0 : (f >= 255.0f ? 255 : uint8_t(f));
}

// Fills the armed colour from three bytes, divided by 255, or from three floats taken unchanged.
// The target stays armed, so a later colour chunk in the same container replaces the earlier one.
void ReadColour(T_SCENE_LOAD *l, const Data &d, bool bytes)
{
    if (l->colour == nullptr || !d.Has(0, bytes ? 3 : 12)) {
        return;
    }
    for (uint32_t i = 0; i < 3; i++) {
        l->colour[i] = bytes ? float(d.p[i]) * (1.0f / 255.0f) : d.F32(4 * i);
    }
    // The fourth value is written only where colourfloats says there is one: the specular colour
    // of a material is armed with three, and the float after it must not be touched.
    if (l->colourfloats > 3) {
        l->colour[3] = 1.0f;
    }
}

// ---- fog --------------------------------------------------------------------------------------

uint8_t ColourByte(float f)
{
    // Rounds to the nearest step and holds the result within a byte: 0.5 gives 127.5 and so 128.
    // The test is written so that NaN ends as 0.
    const float v = std::round(f * 255.0f);
    return !(v > 0.0f) ? 0 : (v >= 255.0f ? 255 : uint8_t(v));
}

// The fog's fields fill data offsets 0 to 31; nested chunks, if any, follow them.
uint32_t ReadFog(T_SCENE_LOAD *l, const Data &d)
{
    if (!d.Has(0, 32)) {
        return d.length;
    }
    // The new fog is made before the old one is freed, so a failed allocation leaves the scene's
    // fog as it was. With a second fog chunk the last one counts.
    T_FOG *fog = NewFog();
    if (fog == nullptr) {
        return d.length;
    }
    if (l->scene->fog != nullptr) {
        FreeFog(l->scene->fog);
    }
    l->scene->fog = fog;
    for (uint32_t i = 0; i < 3; i++) {
        l->fogcolour[i] = d.F32(4 * i);
    }
    // Packed as alpha, red, green, blue from the top byte down: (1, 0.5, 0) becomes 0xFFFF8000.
    // fogcolour keeps the floats without clamping.
    fog->colour = 0xFF000000u | uint32_t(ColourByte(l->fogcolour[0])) << 16 | uint32_t(ColourByte(l->fogcolour[1])) << 8 |
                  ColourByte(l->fogcolour[2]);
    SetFogDensity(fog, 255, d.F32(28));
    return 32;
}

// ---- the editors' background -------------------------------------------------------------------

constexpr uint32_t kBackGndData = 12 + 16 * LOAD_BACKGND_COLOURS;

float Channel(float v)
{
    return v >= 0.0f ? (v <= 255.0f ? v : 255.0f) : 0.0f;   // NaN too
}

// Modes, ground level and colours; the map names follow in nested chunks. A short chunk or
// an unknown mode is passed over whole.
uint32_t ReadBackGnd(T_SCENE_LOAD *l, const Data &d)
{
    T_LOADED_BACKGND &b = l->backgnd;
    // Both modes are checked before anything is stored, and U32 gives 0 on short data, so the
    // message can print them in any case. A refused chunk returns its full length, which skips its
    // map names too.
    if (!d.Has(0, kBackGndData) || d.U32(0) >= SKY_MODES || d.U32(4) >= GROUND_MODES) {
        myprintf(1, "ReadBackGnd: background of %u bytes, sky mode %u, ground mode %u passed over", d.length,
                 d.U32(0), d.U32(4));
        b.read = false;
        return d.length;
    }
    // Clears the colours and map names of an earlier background. read must be true before the
    // nested chunks are walked, as 0xE110 to 0xE130 store a map name only then.
    b = {};
    b.read = true;
    b.skymode = d.U32(0);
    b.groundmode = d.U32(4);
    const float level = d.F32(8);
    b.groundlevel = std::isfinite(level) ? level : 0.0f;
    for (uint32_t i = 0; i < LOAD_BACKGND_COLOURS; i++) {
        for (uint32_t k = 0; k < 4; k++) {
            // Sixteen bytes per colour from offset 12: channel 2 of colour 1 lies at 12 + 16 + 8 =
            // 36.
            b.colours[i][k] = Channel(d.F32(12 + 16 * i + 4 * k));
        }
    }
    return kBackGndData;
}

// ---- keyframes ----------------------------------------------------------------------------

void BeginNode(T_SCENE_LOAD *l, uint32_t kind)
{
    // Kind 1, from chunk 0xB004, is a camera target; 0 stands for the other nodes. ReadNodeHeader
    // chooses by it.
    l->nodekind = kind;
    T_KEYFRAME_INFO *node = static_cast<T_KEYFRAME_INFO *>(AllocMemC(sizeof(T_KEYFRAME_INFO)));
    l->node = node;
    if (node == nullptr) {
        return;
    }
    // The list key points at the buffer inside the node, so ReadNodeHeader can fill in the name
    // after the node is linked. 0xFFFF means no parent until the header says otherwise.
    node->node.name = node->name;
    node->parent = 0xFFFF;
    AddTail(&l->info, &node->node);
}

// Compares only the first eight characters, so a dummy name with a number behind it matches too.
bool IsDummyName(const char *name)
{
    return std::strncmp(name, "$$$DUMMY", 8) == 0;
}

T_RESOURCE *FindNamed(t_List *list, const char *name)
{
    return reinterpret_cast<T_RESOURCE *>(FindNode(list->head, name));
}

// Creates the object a camera looks at. A node named "Cam.TARGET" gives the base "Cam", which is
// looked up among the cameras, and the new object is called "Cam.Target". Without such a camera
// the object is still made, with other flags, so that tracks and children have something to refer
// to.
void BindTarget(T_SCENE_LOAD *l, T_KEYFRAME_INFO *node)
{
    char base[LOAD_NODE_NAME_SIZE];
    CopyName(base, node->name, sizeof(base));
    if (char *dot = std::strrchr(base, '.'); dot != nullptr && StrEqualNoCase(dot + 1, "TARGET")) {
        *dot = 0;
    }
    T_3D_CONTEXT *context = reinterpret_cast<T_3D_CONTEXT *>(FindNamed(&l->scene->contexts, base));
    char name[LOAD_NODE_NAME_SIZE + 8];
    std::snprintf(name, sizeof(name), "%s.Target", base);
    ResetCreateRecord(l, context != nullptr ? 0x100 : 0x200100);
    t_object *target = CreateChildObject(&l->scene->root, name, &l->create);
    if (target == nullptr) {
        return;
    }
    // The resource layer takes ".Target" for an extension: the name is given whole.
    SetResourceName(&target->resource.resource, name);
    node->item = &target->resource.resource;
    l->object = node->item;
    if (context == nullptr) {
        return;
    }
    // The pair is kept for work after the walk, since the target's own keys have not been read
    // yet. The camera's aim point is cleared, as the target object now stands for it.
    if (T_TARGET_LINK *link = static_cast<T_TARGET_LINK *>(AllocMemC(sizeof(T_TARGET_LINK)))) {
        link->context = context;
        link->target = target;
        AddTail(&l->targets, &link->node);
    }
    context->target = {0.0f, 0.0f, 0.0f};
    // The target gets the camera's properties without their last two bytes; the length test keeps
    // that subtraction from wrapping.
    if (context->userprops != nullptr && context->userpropslength >= 2) {
        SetObjectUserProps(l->scene, target, context->userprops, context->userpropslength - 2);
    }
}

void ReadNodeHeader(T_SCENE_LOAD *l, const Data &d)
{
    T_KEYFRAME_INFO *node = l->node;
    if (node == nullptr) {
        return;
    }
    const uint32_t at = d.Name(0, node->name, sizeof(node->name));
    // After the name come four bytes that are not read here, then the parent's number: the name
    // "Box" takes 4 bytes, so the parent is at offset 8.
    node->parent = d.Has(at + 4, 2) ? d.U16(at + 4) : 0xFFFF;
    if (l->nodekind == 1) {
        BindTarget(l, node);
        return;
    }
    // Objects are searched first, then cameras, then lights, so an object wins when names are
    // shared. A dummy matches nothing yet and waits for ReadInstanceName.
    T_RESOURCE *item = FindNamed(&l->scene->root.resource.children, node->name);
    if (item == nullptr) {
        item = FindNamed(&l->scene->contexts, node->name);
    }
    if (item == nullptr) {
        item = FindNamed(&l->scene->lights, node->name);
    }
    if (item == nullptr && !IsDummyName(node->name)) {
        CopyName(l->name, node->name, 9);
        // A name that fits nothing takes its node out again. l->node and l->object both end as
        // null, so the pivot, track and number chunks of this node do nothing instead of touching
        // freed memory.
        SubNode(&node->node);
        FreeMem(node, sizeof(T_KEYFRAME_INFO));
        l->node = nullptr;
    } else if (item == nullptr) {
        node->item = nullptr;
    } else {
        node->item = item;
    }
    l->object = item;
}

// Gives a node its own object. A dummy node creates an empty one under the instance name; a node
// bound to a mesh object gets a clone of that object, with the original kept in node->source.
// Nodes bound to cameras or lights stay as they are.
void ReadInstanceName(T_SCENE_LOAD *l, const Data &d)
{
    T_KEYFRAME_INFO *node = l->node;
    if (node == nullptr) {
        return;
    }
    d.Name(0, l->instancename, sizeof(l->instancename));
    ResetCreateRecord(l, StaticFlag(l));
    if (IsDummyName(node->name)) {
        l->create.flags |= 0x400018;
        // An instance name that begins with '_' marks a level-of-detail group: the keyframe dummy
        // flag is exchanged for the group's own flag, and the count starts at one level.
        if (l->instancename[0] == '_') {
            l->create.flags = (l->create.flags & ~uint32_t(OBJF_KEYFRAME_DUMMY)) | OBJF_LOD_DUMMY;
            l->create.lodcount = 1;
        }
        t_object *object = CreateChildObject(&l->scene->root, l->instancename, &l->create);
        if (object != nullptr) {
            object->number = ++l->objectcount;
            node->item = &object->resource.resource;
        }
        l->object = node->item;
        return;
    }
    t_object *bound = node->item != nullptr && node->item->node.type == RT_3D_OBJECTS
                          ? reinterpret_cast<t_object *>(node->item)
                          : nullptr;
    if (bound == nullptr) {
        return;
    }
    // The frozen flag is taken off the original before it is cloned, so this has to stay above
    // CloneObject.
    bound->flags &= ~uint32_t(OBJF_FROZEN);
    CopyName(node->name, l->instancename, sizeof(node->name));
    t_object *copy = CloneObject(bound, l->instancename, 0);
    if (copy == nullptr) {
        return;
    }
    copy->number = ++l->objectcount;
    node->item = &copy->resource.resource;
    node->source = bound;
    l->object = node->item;
}

void ReadPivot(T_SCENE_LOAD *l, const Data &d)
{
    if (l->node == nullptr || !d.Has(0, 12)) {
        return;
    }
    for (uint32_t i = 0; i < 3; i++) {
        l->node->pivot[i] = d.F32(4 * i) * l->meshscale;
    }
}

// The frame of key i: the low half of its u32.
uint32_t KeyFrame(const Data &d, uint32_t at)
{
    return d.U32(at) & 0xFFFF;
}

void SetTranslation(FMATRIX *m, const fvector &p)
{
    m->m[12] = p.x;
    m->m[13] = p.y;
    m->m[14] = p.z;
}

// A camera keeps its pose elsewhere than an object does. Anything that is not a camera is treated
// as an object, so the caller must have checked the type, as ReadTrack does.
FMATRIX *TrackMatrix(T_RESOURCE *thing)
{
    if (thing->node.type == RT_CONTEXTS) {
        return &reinterpret_cast<T_3D_CONTEXT *>(thing)->camera.camera;
    }
    return &reinterpret_cast<t_object *>(thing)->local;
}

void RaiseFrameCount(T_SCENE_LOAD *l, uint32_t last)
{
    // Frames count from 0, so a last key at frame 100 needs 101 frames. The count only grows,
    // which lets tracks arrive in any order.
    if (T_SCENE_ANIM *anim = InitSceneAnim(l->scene); anim != nullptr && anim->framecount < last + 1) {
        anim->framecount = last + 1;
    }
}

enum class Track { Position, Rotation, Roll, Scale };

bool IsScale(const fvector &s)
{
    // Nodes are allocated zeroed, so three zeros also mean that no scale key has been read yet;
    // three ones would change nothing.
    const bool none = (s.x == 0.0f && s.y == 0.0f && s.z == 0.0f) || (s.x == 1.0f && s.y == 1.0f && s.z == 1.0f);
    // A flat axis would leave the matrix without an inverse: no scale then either.
    return !none && s.x != 0.0f && s.y != 0.0f && s.z != 0.0f && std::isfinite(s.x) && std::isfinite(s.y) &&
           std::isfinite(s.z);
}

// The axis rows of a placed object's matrix scaled by its scale key, so that its points
// are scaled along its own axes before they turn.
void ScaleRows(FMATRIX *m, const fvector &s)
{
    // Only the first three rows change, the position in the fourth does not. A scale of (2, 1, 1)
    // doubles m[0] to m[2] and leaves the rest.
    const float k[3] = {s.x, s.y, s.z};
    for (uint32_t r = 0; r < 3; r++) {
        for (uint32_t c = 0; c < 3; c++) {
            m->m[4 * r + c] *= k[r];
        }
    }
}

// Reads one track of the current node. A single key sets the pose of a placed object at once;
// several keys become a track of the node's animation controller, with the change per frame worked
// out in advance. Roll is accepted only for cameras and scale only for objects.
void ReadTrack(T_SCENE_LOAD *l, const Data &d, Track kind)
{
    T_RESOURCE *thing = l->object;
    if (thing == nullptr || (thing->node.type != RT_3D_OBJECTS && thing->node.type != RT_CONTEXTS) ||
        !d.Has(10, 4) || (kind == Track::Roll && thing->node.type != RT_CONTEXTS)) {
        return;
    }
    const bool rotation = kind == Track::Rotation;
    const uint32_t keybytes = rotation ? kRotKeyBytes : (kind == Track::Roll ? kRollKeyBytes : kPosKeyBytes);
    if (kind == Track::Scale && thing->node.type != RT_3D_OBJECTS) {
        return;
    }
    uint32_t count = d.U32(10);
    // The count is cut to whole keys: 50 bytes of position data hold (50 - 14) / 18 = 2.
    const uint32_t room = d.length >= kKeysAt ? (d.length - kKeysAt) / keybytes : 0;
    if (count > room) {
        count = room;
    }
    if (count == 0) {
        return;
    }
    const auto at = [&](uint32_t i) { return kKeysAt + keybytes * i; };
    t_object *object = thing->node.type == RT_3D_OBJECTS ? reinterpret_cast<t_object *>(thing) : nullptr;
    FMATRIX *matrix = TrackMatrix(thing);
    // Used for position and scale tracks only. In a turn track these offsets hold other values,
    // and in a short roll track the checked reads give 0.
    const fvector first = {d.F32(at(0) + 6), d.F32(at(0) + 10), d.F32(at(0) + 14)};
    FMATRIX turn;
    if (rotation) {
        fvector axis = {d.F32(at(0) + 10), d.F32(at(0) + 14), d.F32(at(0) + 18)};
        quaternion q;
        QuatFromAxisAngle(&axis, &q, d.F32(at(0) + 6));
        QuatToFMatrix(&q, &turn);
    }
    // Shared objects and keyframe dummies take their pose from their keys. An ordinary object
    // already has the pose of its mesh matrix.
    const bool placed = object != nullptr && (object->flags & (OBJF_SHARED | OBJF_KEYFRAME_DUMMY));
    if (kind == Track::Scale) {
        // The animation has no scale keys: a placed object takes its first one.
        if (placed && l->node != nullptr && IsScale(first)) {
            l->node->scale = first;
            ScaleRows(matrix, first);
        }
        return;
    }
    if (count == 1 && placed) {
        if (!rotation) {
            SetTranslation(matrix, first);
        } else {
            // Twelve values replace the axis rows and leave the position. That wipes a scale
            // applied earlier, so it is put on again; if the scale track comes after the turn, its
            // own branch does it. Both orders end with the same matrix.
            for (uint32_t i = 0; i < 12; i++) {
                matrix->m[i] = turn.m[i];
            }
            if (l->node != nullptr && IsScale(l->node->scale)) {
                ScaleRows(matrix, l->node->scale);
            }
        }
        return;
    }
    if (count == 1) {
        // One key places an ordinary object or a camera where its own chunk already did.
        return;
    }
    // The points of an ordinary object are stored at its mesh matrix's pose, its keys in its
    // parent's frame: the loader places it at its first keys once its points are local.
    T_KEYFRAME_INFO *node = object != nullptr && !placed ? l->node : nullptr;
    // node is null for cameras and placed objects, so only ordinary objects have their first keys
    // set aside here.
    if (node != nullptr && kind == Track::Position) {
        node->keyed |= KEYED_POSITION;
        node->firstposition = first;
    } else if (node != nullptr && rotation) {
        node->keyed |= KEYED_TURN;
        node->firstturn = turn;
    }
    T_ANIM_CONTROLLER *controller = AddObjectKeyframeAnim(l->scene, l->node != nullptr ? l->node->name : "", reinterpret_cast<t_object *>(thing));
    if (controller == nullptr || controller->data == nullptr) {
        return;
    }
    T_KEYFRAME_DATA *data = static_cast<T_KEYFRAME_DATA *>(controller->data);
    T_KEY_TRACK &track = rotation ? data->rotation : (kind == Track::Roll ? data->roll : data->position);
    // Clearing the track right after freeing it means a failed allocation below leaves an empty
    // track, not a pointer to freed keys.
    FreeMemSafe(track.keys);
    track = {};
    const uint32_t last = KeyFrame(d, at(count - 1));
    // Frames to the next key, or 0 for the last key and for frames that do not rise: keys at 0, 10
    // and 10 give 10, 0 and 0. This keeps the unsigned subtraction from wrapping, and the
    // divisions below test for the 0.
    const auto gap = [&](uint32_t i) {
        return i + 1 < count && KeyFrame(d, at(i + 1)) > KeyFrame(d, at(i)) ? KeyFrame(d, at(i + 1)) - KeyFrame(d, at(i)) : 0u;
    };
    if (kind == Track::Roll) {
        T_ROLL_KEY *keys = static_cast<T_ROLL_KEY *>(AllocMemC(count * uint32_t(sizeof(T_ROLL_KEY))));
        if (keys == nullptr) {
            return;
        }
        for (uint32_t i = 0; i < count; i++) {
            keys[i].frame = KeyFrame(d, at(i));
            keys[i].word = gap(i);
            keys[i].angle = d.F32(at(i) + 6) * kDegrees;
        }
        // The last key has no successor; its rate stays 0 from the zeroed allocation, so the roll
        // holds still there.
        for (uint32_t i = 0; i + 1 < count; i++) {
            keys[i].rate = keys[i].word != 0 ? (keys[i + 1].angle - keys[i].angle) / float(keys[i].word) : 0.0f;
        }
        track = {count, last + 1, keys};
    } else if (!rotation) {
        T_POS_KEY *keys = static_cast<T_POS_KEY *>(AllocMemC(count * uint32_t(sizeof(T_POS_KEY))));
        if (keys == nullptr) {
            return;
        }
        for (uint32_t i = 0; i < count; i++) {
            keys[i].frame = KeyFrame(d, at(i));
            keys[i].word = gap(i);
            keys[i].position = {d.F32(at(i) + 6), d.F32(at(i) + 10), d.F32(at(i) + 14)};
        }
        for (uint32_t i = 0; i + 1 < count; i++) {
            // Going from x = 0 to x = 50 in 10 frames gives a slope of 5. Keys on the same frame
            // divide by 1 instead of 0.
            const float frames = keys[i].word != 0 ? float(keys[i].word) : 1.0f;
            keys[i].slope = {(keys[i + 1].position.x - keys[i].position.x) / frames,
                             (keys[i + 1].position.y - keys[i].position.y) / frames,
                             (keys[i + 1].position.z - keys[i].position.z) / frames};
        }
        // Cameras and placed objects start at their first key. For an ordinary object this waits,
        // as its points still depend on the present matrix.
        if (node == nullptr) {
            SetTranslation(matrix, keys[0].position);
        }
        track = {count, last + 1, keys};
    } else {
        T_ROT_KEY *keys = static_cast<T_ROT_KEY *>(AllocMemC(count * uint32_t(sizeof(T_ROT_KEY))));
        if (keys == nullptr) {
            return;
        }
        for (uint32_t i = 0; i < count; i++) {
            // The file's key turns from the key before it: each key takes the turn towards the next.
            const uint32_t from = i + 1 < count ? i + 1 : i;
            keys[i].frame = KeyFrame(d, at(i));
            keys[i].word = gap(i);
            keys[i].angle = d.F32(at(from) + 6);
            keys[i].axis = {d.F32(at(from) + 10), d.F32(at(from) + 14), d.F32(at(from) + 18)};
            keys[i].rate = i + 1 < count && keys[i].word != 0 ? keys[i].angle / float(keys[i].word) : 0.0f;
        }
        track = {count, last + 1, keys};
    }
    RaiseFrameCount(l, last);
}

// ---- the walk ---------------------------------------------------------------------------------

enum class Finish { None, Mesh, Material, Light };

// One chunk's own data; the offset in it where nested chunks begin (its length for a
// data chunk).
uint32_t Dispatch(T_SCENE_LOAD *l, uint16_t id, const Data &d, Finish *finish)
{
    bool pending = false;
    // The geometry came with the instance, so these chunks are skipped together with whatever is
    // nested in them.
    if (MeshChunk(id) && l->instancemode == 2) {
        return d.length;
    }
    switch (id) {
        case 0x4D4D: case 0x3D3D: case 0xB000:
            return 0;
        case 0x0010: ReadColour(l, d, false); break;
        case 0x0011: ReadColour(l, d, true); break;
        case 0x0030: ReadIntPercentage(l, d); break;
        case 0x0031: ReadFloatPercentage(l, d); break;
        case 0x2200: return ReadFog(l, d);
        case 0x2201: l->format |= 0x200; break;
        // Nested chunks begin straight after the name, which 0x4100, 0x4600 or 0x4700 then uses
        // for the resource it creates.
        case 0x4000: return d.Name(0, l->name, sizeof(l->name));
        case 0x4100:
            // pending tells whether something was really created; without that there must be no
            // finishing step, which would work on a missing object.
            BeginObject(l, &pending);
            FreeLoadedMesh(l);
            l->meshscale = 1.0f;
            *finish = pending ? Finish::Mesh : Finish::None;
            return 0;
        case 0x4110: ReadPoints(l, d); break;
        case 0x4120: return ReadFaces(l, d);
        case 0x4130: ReadMatGroup(l, d); break;
        case 0x4140: ReadTexVerts(l, d); break;
        case 0x4150: ReadSmoothing(l, d); break;
        case 0x4160: ReadMeshMatrix(l, d); break;
        case 0x4165: ReadVertexColours(l, d); break;
        case 0x4012:
        case 0x4017:
            if (t_object *object = CurrentObject(l)) {
                object->flags |= id == 0x4012 ? 0x1 : 0x2;
            }
            break;
        case 0x4600:
            BeginLight(l, d, &pending);
            *finish = pending ? Finish::Light : Finish::None;
            return d.Has(0, 12) ? 12 : d.length;
        case 0x4610: ReadSpot(l, d); break;
        case 0x4659: l->innerrange = d.F32(0); break;
        case 0x465A: l->outerrange = d.F32(0); break;
        case 0x465B: ReadMultiplier(l, d); break;
        case 0x4700: ReadCamera(l, d); break;
        case 0xAFFF:
            BeginMaterial(l, &pending);
            *finish = pending ? Finish::Material : Finish::None;
            return 0;
        case 0xA000:
            if (l->material != nullptr) {
                char name[LOAD_NAME_SIZE];
                d.Name(0, name, sizeof(name));
                SetResourceName(&l->material->resource, name);
            }
            break;
        case 0xA010: case 0xA020: case 0xA030:
            // Arms the colour and returns 0, so that the colour chunk nested inside is walked and
            // finds its target.
            if (T_MATERIAL *m = l->material) {
                l->colour = id == 0xA010 ? m->ambient : (id == 0xA020 ? m->device : m->specular);
                l->colourfloats = id == 0xA030 ? 3 : 4;
            }
            return 0;
        case 0xA040: case 0xA050: case 0xA052: case 0xA084:
            if (l->material != nullptr && l->loaded != nullptr) {
                l->scaled = id == 0xA040   ? &l->material->shininess
                            : id == 0xA084 ? &l->material->selfillum
                            : id == 0xA050 ? &l->loaded->transparency
                                           : &l->loaded->falloff;
            }
            return 0;
        case 0xA041:
            if (l->material != nullptr) {
                l->word = &l->material->specularstrength;
            }
            return 0;
        case 0xA053: return 0;
        case 0xA081: if (l->material) { l->material->mode &= ~0x100u; } break;
        case 0xA085: if (l->material) { l->material->mode |= 0x60000; } break;
        case 0xA087:
            if (l->loaded != nullptr && d.Has(0, 4)) {
                const float w = d.F32(0);
                // Values that are not between 0 and 256, NaN included, become 0. A width of 3.7 is
                // stored as 3, and wirewidth2 as 2.
                l->loaded->wirewidth = w > 0.0f && w < 256.0f ? uint8_t(w) : 0;
                l->loaded->wirewidth2 = uint8_t(l->loaded->wirewidth - 1);
            }
            break;
        case 0xA08A: if (l->material) { l->material->mode |= 0x80000000u; } break;
        case 0xA100: if (l->material && d.Has(0, 2)) { l->material->shading = uint8_t(d.U16(0)); } break;
        // The offset of 100 lets a negative amount fit an unsigned byte: -50, stored as 0xFFCE,
        // becomes 50, and 100 becomes 200.
        case 0xA252: if (l->material && d.Has(0, 2)) { l->material->amounts[4] = uint8_t(d.U16(0) + 100); } break;
        case 0xA300:
            if (l->mapname != nullptr) {
                d.Name(0, l->mapname, LOAD_NAME_SIZE);
            }
            break;
        case 0xA33D:
            if (l->material != nullptr && l->loaded != nullptr) {
                l->material->mode |= 0x4000;
                l->loaded->selfillummap = 1;
            }
            break;
        case 0xA351: if (l->slot < LOAD_MAP_SLOTS && d.Has(0, 2)) { l->tiling[l->slot] = d.U16(0); } break;
        case 0xA352: case 0xA353:
            if (l->loaded != nullptr && d.Has(0, 4)) { l->loaded->blur[l->slot] = d.F32(0) - 1.0f; }
            break;
        case 0xA354: case 0xA356: case 0xA358: case 0xA35A: case 0xA35C:
            if (l->loaded != nullptr && d.Has(0, 4)) {
                // The identifiers go up in steps of two, in the order of this table: 0xA358 gives
                // index 2, uoffset.
                float *fields[] = {&l->loaded->uscale, &l->loaded->vscale, &l->loaded->uoffset, &l->loaded->voffset,
                                   &l->loaded->angle};
                *fields[(id - 0xA354) / 2] = d.F32(0);
            }
            break;
        case 0xB002: case 0xB003: case 0xB005: case 0xB007: BeginNode(l, 0); return 0;
        case 0xB004: BeginNode(l, 1); return 0;
        case 0xB00B: if (d.Has(0, 4)) { l->framecount = float(int32_t(d.U32(0))); } break;
        case 0xB010: ReadNodeHeader(l, d); break;
        case 0xB011: ReadInstanceName(l, d); break;
        case 0xB013: ReadPivot(l, d); break;
        case 0xB020: ReadTrack(l, d, Track::Position); break;
        case 0xB021: ReadTrack(l, d, Track::Rotation); break;
        case 0xB024: ReadTrack(l, d, Track::Roll); break;
        case 0xB022: ReadTrack(l, d, Track::Scale); break;
        case 0xB030:
            if (l->node != nullptr && d.Has(0, 2)) {
                l->node->id = d.U16(0);
                l->node->node.pri = int16_t(l->node->id);
            }
            break;
        case 0xE100: return ReadBackGnd(l, d);
        case 0xE110: case 0xE120: case 0xE130:
            if (l->backgnd.read) {
                d.Name(0, l->backgnd.maps[(id - 0xE110) >> 4], LOAD_NAME_SIZE);
            }
            break;
        case 0xE200: if (l->loaded != nullptr) { l->loaded->lightmapped = 1; } break;
        case 0xE000:
            // The properties are a u16 length and that many bytes. They are noted only when they
            // lie wholly inside the chunk, since they are used later without the bounds of Data. A
            // chunk with 12 bytes of data can hold 10.
            if (d.Has(0, 2) && d.U16(0) <= d.length - 2) {
                l->props = reinterpret_cast<const char *>(d.p + 2);
                l->propslength = d.U16(0);
                l->propspending = true;
            }
            break;
        default:
            // An identifier that is neither map nor mask leaves the switch, and its whole length
            // is returned, so unknown chunks are skipped with their contents.
            if (int slot = MapSlot(id); slot >= 0) {
                SelectMap(l, uint32_t(slot), true);
                return 0;
            }
            if (int slot = MaskSlot(id); slot >= 0) {
                SelectMap(l, uint32_t(slot), false);
                return 0;
            }
            break;
    }
    return d.length;
}

// Reads one chunk with those nested in it and moves offset behind it. A broken header or too deep
// a nesting sets offset to the limit instead, which ends the caller's loop and drops the rest of
// that parent; chunks after the parent are still read.
void ReadChunk(T_SCENE_LOAD *l, const uint8_t *buffer, uint32_t limit, uint32_t *offset)
{
    const uint32_t start = *offset;
    if (start >= limit || limit - start < CHUNK_HEADER_SIZE) {
        *offset = limit;
        return;
    }
    const uint16_t id = Le16(buffer + start);
    const uint32_t size = Le32(buffer + start + 2);
    // A size counts its own header, so a smaller one is refused; accepting 0 would leave the
    // offset where it is and the loop would never end. Comparing with limit - start avoids a sum
    // that could wrap.
    if (size < CHUNK_HEADER_SIZE || size > limit - start || l->depth >= kMaxDepth) {
        *offset = limit;
        return;
    }
    const uint32_t end = start + size;
    const Data data = {buffer + start + CHUNK_HEADER_SIZE, size - CHUNK_HEADER_SIZE};
    Finish finish = Finish::None;
    l->depth++;
    uint32_t at = start + CHUNK_HEADER_SIZE + Dispatch(l, id, data, &finish);
    // Nested chunks get this chunk's end as their limit, so none can read past its parent. A data
    // chunk returned its full length and does not enter the loop.
    while (at < end) {
        ReadChunk(l, buffer, end, &at);
    }
    l->depth--;
    *offset = end;
    l->progress = end;
    // Runs after the nested chunks because those supply the points, maps and colours it works on.
    // The steps take their context from _SceneLoad, which must still be the one being walked.
    switch (finish) {
        case Finish::Mesh: BuildLoadedMesh(); break;
        case Finish::Material: FinishLoadedMaterial(); break;
        case Finish::Light: FinishLoadedLight(); break;
        case Finish::None: break;
    }
}

}  // namespace

// ---- the load context -----------------------------------------------------------------------

T_SCENE_LOAD *NewSceneLoadContext()
{
    // The memory comes zeroed, so counts are 0 and pointers null. The context is not made current
    // here and has no scene yet; the caller sees to both before ReadSceneChunk.
    T_SCENE_LOAD *l = static_cast<T_SCENE_LOAD *>(AllocMemC(sizeof(T_SCENE_LOAD)));
    if (l == nullptr) {
        myprintf(0, "NewSceneLoadContext: No memory");
        return nullptr;
    }
    InitList(&l->info, "info", FreeLinkedNode, 0);
    InitList(&l->objectfiles, "ObjectFileList", DelNameNode, 0);
    InitList(&l->matgroups, "mat_groups", FreeLinkedNode, 0);
    InitList(&l->materials, "Loaded materials", FreeLinkedNode, 0);
    InitList(&l->targets, "Camera targets", FreeLinkedNode, 0);
    l->flags = _ResourceBase.openargument;
    // Both scales have to be 1 rather than the zero of the allocation, or points and pivots would
    // collapse to the origin.
    l->vertexscale = 1.0f;
    l->meshscale = 1.0f;
    return l;
}

// Drops the gathered mesh data and leaves the context ready for the next object. Pointers are
// cleared after freeing, so repeated calls are harmless; the start of an object makes two of them.
void FreeLoadedMesh(T_SCENE_LOAD *l)
{
    FreeMemSafe(l->positions);
    FreeMemSafe(l->texcoords);
    FreeMemSafe(l->faces);
    FreeMemSafe(l->facemap);
    FreeMemSafe(l->smoothing);
    FreeMemSafe(l->colours);
    l->positions = nullptr;
    l->texcoords = nullptr;
    l->faces = nullptr;
    l->facemap = nullptr;
    l->smoothing = nullptr;
    l->colours = nullptr;
    l->vertexcount = l->texcount = l->facecount = l->filefaces = l->colourcount = l->groupcount = 0;
    l->smoothingunion = 0;
    l->format = 0;
    EmptyList(&l->matgroups, 0);
}

void FreeSceneLoadContext(T_SCENE_LOAD *l)
{
    if (l == nullptr) {
        return;
    }
    FreeLoadedMesh(l);
    EmptyList(&l->info, 0);
    EmptyList(&l->objectfiles, 0);
    EmptyList(&l->materials, 0);
    EmptyList(&l->targets, 0);
    // The global is cleared only if it names this context, so freeing one load does not cut off
    // another that is current.
    if (_SceneLoad == l) {
        _SceneLoad = nullptr;
    }
    FreeMem(l, sizeof(T_SCENE_LOAD));
}

// ---- the walk -------------------------------------------------------------------------------

void ReadSceneChunk(const uint8_t *buffer, uint32_t size, uint32_t *offset)
{
    // Without a current context and scene nothing can be read; moving offset to the end lets a
    // caller that loops over the buffer finish.
    if (_SceneLoad == nullptr || _SceneLoad->scene == nullptr || buffer == nullptr) {
        *offset = size;
        return;
    }
    ReadChunk(_SceneLoad, buffer, size, offset);
}

// Sets the flags on an object and on its descendants by recursion. Bits are only added, so flags
// already there survive.
void SetObjectTreeFlags(t_object *object, uint32_t flags)
{
    object->flags |= flags;
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        SetObjectTreeFlags(reinterpret_cast<t_object *>(n), flags);
    }
}

// ---- finishing steps ------------------------------------------------------------------------

void FinishLoadedLight()
{
    T_SCENE_LOAD *l = _SceneLoad;
    T_LIGHT *light = l != nullptr ? l->light : nullptr;
    if (light == nullptr) {
        return;
    }
    gpu::Light &d = light->light;
    // Done after the nested chunks, so that ambient and specular get the diffuse colour with the
    // multiplier already in it.
    d.ambient = d.specular = d.diffuse;
    // A black light keeps its kind and gains bit 4 in its type: 1 becomes 5 and 2 becomes 6.
    if (d.diffuse.r == 0.0f && d.diffuse.g == 0.0f && d.diffuse.b == 0.0f) {
        d.type |= 4;
    }
    // The light is complete: later colour, multiplier or spot chunks must not change it any more.
    l->colour = nullptr;
    l->light = nullptr;
}
