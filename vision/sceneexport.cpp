// Scene export: the plan of what is written (objects in hierarchy order, numbered as the
// load will number them), the chunk tree written by both passes, and the file's
// replacement followed by its collision database.
#include "vision/sceneexport.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "exec/rfile.h"
#include "exec/time.h"
#include "geodex/matrix.h"
#include "geodex/quaternion.h"
#include "limner/colour.h"
#include "limner/texture.h"
#include "vision/anim.h"
#include "vision/backgnd.h"
#include "vision/cdb.h"
#include "vision/chunkwriter.h"
#include "vision/context.h"
#include "vision/fog.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

// Called with the scene once the first pass has succeeded, before the second opens the file; null
// skips it. Each pass builds its own plan inside WriteSceneChunks, so a change made to the scene
// here reaches the second pass alone.
void (*_ExportBetweenPasses)(t_scene *scene) = nullptr;

namespace {

// Stands in a node's parent field where no written parent exists. The light and camera ids stop at
// 0xFFFE so that none of them can equal it.
constexpr uint16_t kNoParent = 0xFFFF;
// Chunks of this program's own: a material drawn times a light map, the editors' background
// and its sky, ground and planet maps.
constexpr uint16_t kLightMappedChunk = 0xE200, kBackGndChunk = 0xE100, kBackGndMapChunk = 0xE110;
// Multiplying turns degrees into radians; WriteLight divides by it to go the other way.
constexpr float kRadians = 3.14159265f / 180.0f;
// One table whose material has any of these mode bits makes WriteMesh write texture coordinates
// for the whole mesh.
constexpr uint32_t kTexModeBits = 0x73;
constexpr uint32_t kTextureEnvFlag = 0x40;
// Indexed by material map slot, so the order must follow T_MATERIAL's maps and amounts.
constexpr uint16_t kMapChunks[MATERIAL_MAPS] = {0xA200, 0xA204, 0xA210, 0xA33C, 0xA230, 0xA220};
constexpr uint32_t kBumpSlot = 4;
// The first two are values of the light type, while kLightBlack is a bit that can be added to
// them: it has to be masked off before comparing, as 6 is a spot (2) with the bit set.
constexpr uint32_t kLightSpot = 2, kLightDirectional = 3, kLightBlack = 4;
constexpr float kSpotReach = 100.0f;          // units from a spot to the target written for it
// Twenty tries have nineteen pauses between them, so about 95 ms of waiting before WriteDatabase
// gives up.
constexpr uint32_t kCdbTries = 20;            // the database must end newer than the scene file
constexpr uint32_t kCdbPause = 5;             // ms between tries

// Gives an empty string for a missing name, so callers can use strlen, strcmp and name[0] without
// a null test.
const char *NameOf(const t_Node *node)
{
    return node->name != nullptr ? node->name : "";
}

const char *SceneName(const t_scene *scene)
{
    return NameOf(&scene->resource.resource.node);
}

// The cast relies on the list node lying at the very start of t_object.
t_object *Child(t_Node *n)
{
    return reinterpret_cast<t_object *>(n);
}

void SayUnwritten(const t_scene *scene, const std::string &what)
{
    myprintf(1, "ExportSceneFile: %s is not written (%s)", what.c_str(), SceneName(scene));
}

// ---- the stream ---------------------------------------------------------------------------

class cWriter {
public:
    // Holds nothing but the stream pointer and does not close it, so several writers and chunks
    // can share one stream and their output follows call order.
    explicit cWriter(T_RFILE *stream) : file(stream) {}
    void U16(uint16_t v)
    {
        uint8_t b[2];
        PutLe16(b, v);
        WriteStruct(file, b, 2);
    }
    void U32(uint32_t v)
    {
        uint8_t b[4];
        PutLe32(b, v);
        WriteStruct(file, b, 4);
    }
    void F32(float f)
    {
        uint32_t bits;
        // Copies the bit pattern, so the float goes out exactly and through the same little-endian
        // path as an integer.
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Floats(std::initializer_list<float> values)
    {
        for (float f : values) {
            F32(f);
        }
    }
    void Bytes(const void *data, uint32_t count) { WriteStruct(file, data, count); }
    // The terminating zero is written too: "Box" takes 4 bytes. The name must not be null.
    void Name(const char *name) { WriteStruct(file, name, uint32_t(std::strlen(name)) + 1); }
    T_RFILE *file;
};

// A chunk from its construction to the end of its scope.
class cChunk {
public:
    // Scopes decide the nesting: a chunk made while another is alive becomes its child, and the
    // inner one ends first because destructors run in reverse order. The bare braces in the
    // writers below close a chunk before its sibling begins; removing them would put the sibling
    // inside it.
    cChunk(T_RFILE *stream, uint16_t id) : file(stream) { BeginChunk(file, id); }
    ~cChunk() { EndChunk(file); }
    // A copy would end the same chunk twice.
    cChunk(const cChunk &) = delete;
    cChunk &operator=(const cChunk &) = delete;
private:
    T_RFILE *file;
};

void WriteU16Chunk(T_RFILE *f, uint16_t id, uint16_t v)
{
    cChunk c(f, id);
    cWriter(f).U16(v);
}

void WriteU32Chunk(T_RFILE *f, uint16_t id, uint32_t v)
{
    cChunk c(f, id);
    cWriter(f).U32(v);
}

void WriteF32Chunk(T_RFILE *f, uint16_t id, float v)
{
    cChunk c(f, id);
    cWriter(f).F32(v);
}

void WriteNameChunk(T_RFILE *f, uint16_t id, const char *name)
{
    cChunk c(f, id);
    cWriter(f).Name(name);
}

// u16 length, then the text without the LF CR the record keeps after it.
void WriteUserProps(T_RFILE *f, const char *text, uint32_t length)
{
    if (text == nullptr || length == 0) {
        return;
    }
    // A stored "a=1" followed by LF CR has length 5 and is written with length 3.
    if (length >= 2 && text[length - 2] == '\n' && text[length - 1] == '\r') {
        length -= 2;
    }
    // Tested after the trim, so a text of exactly EXPORT_MAX_PROPS characters plus its LF CR still
    // goes out. A longer one is left out whole, not cut, and a record of nothing but LF CR gives
    // no chunk.
    if (length == 0 || length > EXPORT_MAX_PROPS) {
        return;
    }
    cChunk c(f, 0xE000);
    cWriter w(f);
    w.U16(uint16_t(length));
    w.Bytes(text, length);
}

// ---- the plan -------------------------------------------------------------------------------

struct T_EXPORT_TABLE {
    t_vt *table;
    // Tables of 4 and 6 vertices get first 0 and 4, so corner vertex 2 of the second table is
    // written as point 6.
    uint32_t first;              // the object's point of its first vertex
};

// One object as both the EDIT and keyframe parts will write it. The object and table pointers are
// borrowed from the scene, whose tree and tables must stay unchanged while the plan is in use.
struct T_EXPORT_ITEM {
    t_object *object;
    bool mesh;                   // written in EDIT; else a keyframe dummy
    uint16_t parent;             // the parent's node number, or kNoParent
    FMATRIX world;               // the matrix written
    bool transform;              // points go through world (not for objects kept in world space)
    std::vector<T_EXPORT_TABLE> tables;
    // Sums over the accepted tables, held to EXPORT_MAX_COUNT before the item is stored because
    // WriteMesh casts them to 16 bits.
    uint32_t points, faces;
};

bool TriangleKind(const t_vt *table)
{
    const uint32_t kind = table->mode & VTM_KIND;
    return kind == VTM_TRIANGLES || kind == VTM_WIRE;
}

uint32_t TableFaces(const t_vt *table)
{
    // Without indices each three vertices in a row make a face: 10 vertices give 3 faces, and the
    // tenth is still written as a point.
    return (table->mode & VTM_INDEXED) ? table->facecount : table->vertexcount / 3;
}

// The vertex of a face corner: indexed tables point at device vertices.
bool CornerIndex(t_vt *table, uint32_t face, uint32_t k, uint32_t *out)
{
    if (!(table->mode & VTM_INDEXED)) {
        *out = 3 * face + k;
        // Face 2, corner 1 is vertex 7.
        return *out < table->vertexcount;
    }
    // The corners of an indexed table are addresses, so no index can be worked out without the
    // vertex block and its stride.
    if (table->facedata == nullptr || table->devicevertices == nullptr || table->devicestride == 0) {
        return false;
    }
    const uint8_t *corner = static_cast<const uint8_t *>(GetVertexTableFace(table, face)->corner[k]);
    const uint8_t *base = static_cast<const uint8_t *>(table->devicevertices);
    // The address must lie inside the vertex block and exactly on a vertex. With a stride of 32,
    // offset 96 is vertex 3 and offset 100 is refused. The test against base comes first because
    // the difference is taken unsigned and would wrap for a lower address.
    if (corner < base || size_t(corner - base) >= size_t(table->vertexcount) * table->devicestride ||
        size_t(corner - base) % table->devicestride != 0) {
        return false;
    }
    *out = uint32_t(size_t(corner - base) / table->devicestride);
    return true;
}

// Proves beforehand what WriteMesh takes for granted: it follows each record's vertex pointer
// untested and ignores the result of CornerIndex. A table that skips this check must not enter a
// plan.
bool TableSound(t_vt *table)
{
    if (table->vertexdata == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        if (GetVertexRecord(table, i)->vertex == nullptr) {
            return false;
        }
    }
    for (uint32_t f = 0; f < TableFaces(table); f++) {
        for (uint32_t k = 0; k < 3; k++) {
            uint32_t i;
            if (!CornerIndex(table, f, k, &i)) {
                return false;
            }
        }
    }
    return true;
}

// The sky box the load took out of the tree, when the next load will take it again.
t_object *SkyBoxWritten(const t_scene *scene)
{
    t_object *box = scene->sky != nullptr ? scene->sky->skybox : nullptr;
    // The match is exact and case-sensitive. The plan, the count of unwritten parts and the sky's
    // material all ask here, so they agree on whether the box is written.
    return box != nullptr && std::strcmp(NameOf(&box->resource.resource.node), "SkyBox") == 0 ? box : nullptr;
}

// Construction gathers the items and logs and counts what the file cannot hold; it leaves the
// objects untouched. Renumber is a separate step that changes them, and must run before anything
// reads a node number or an item's parent.
class cPlan {
public:
    explicit cPlan(t_scene *scene) : scene(scene)
    {
        Collect(&scene->root.resource.children);
        // The load took the sky box out of the tree: written back, the next load takes it again.
        if (t_object *box = SkyBoxWritten(scene)) {
            CollectOne(box);
        }
    }
    std::vector<T_EXPORT_ITEM> items;
    uint32_t unwritten = 0;

    // The numbers the load gives: meshes in file order, then the dummies of the keyframes.
    void Renumber()
    {
        // Numbers start at 1 and are stored in the scene's own objects. Items in the order mesh,
        // dummy, mesh get 1, 3 and 2.
        uint16_t number = 0;
        for (int pass = 0; pass < 2; pass++) {
            for (T_EXPORT_ITEM &item : items) {
                if (item.mesh == (pass == 0)) {
                    item.object->number = ++number;
                }
            }
        }
        // A parent may be outside the plan, such as the scene's root or an object past the count
        // limit; its number was not assigned here and must not be written.
        std::unordered_set<const t_object *> written;
        for (const T_EXPORT_ITEM &item : items) {
            written.insert(item.object);
        }
        // Runs after all numbers are assigned, since it copies the parent's number. The parent
        // pointer is merely compared until the set confirms that it is a written object.
        for (T_EXPORT_ITEM &item : items) {
            const t_object *parent = reinterpret_cast<const t_object *>(item.object->resource.parent);
            item.parent = written.count(parent) != 0 ? parent->number : kNoParent;
        }
    }

private:
    t_scene *scene;

    void Unwritten(const char *what, const char *name)
    {
        SayUnwritten(scene, std::string(what) + " of " + name);
        unwritten++;
    }

    // Parents before their children; a child of an object left out is written on its own.
    void Collect(t_List *list)
    {
        // The list ends at a node whose succ is null, not at a null pointer, so an empty list runs
        // the body zero times. The other list loops here work the same way.
        for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
            CollectOne(Child(n));
            Collect(&Child(n)->resource.children);
        }
    }

    void CollectOne(t_object *object)
    {
        const char *name = NameOf(&object->resource.resource.node);
        // These three findings add to the count but do not drop the object: it is written without
        // the part named.
        if (CountObjectLevels(object) > 1) {
            Unwritten("Levels of detail past the current one", name);
        }
        if (GetObjectAnim(object) != nullptr) {
            Unwritten("The animation", name);
        }
        // The extra 2 allows for the LF CR that WriteUserProps trims before it applies the same
        // limit.
        if (object->userpropslength > EXPORT_MAX_PROPS + 2) {
            Unwritten("The user properties", name);
        }
        T_EXPORT_ITEM item = {object, false, kNoParent, {}, true, {}, 0, 0};
        if (object->flags & OBJF_FROZEN) {
            // Its points are kept in world space already.
            item.world = object->local;
            item.transform = false;
        } else {
            // The whole chain of parents goes into this matrix, so the points come out in world
            // space and do not depend on whether the parent is written.
            CalcAbsoluteMatrix(object, &item.world);
        }
        if (object->vtlist != nullptr) {
            for (t_Node *t = object->vtlist->head; t->succ != nullptr; t = t->succ) {
                t_vt *table = reinterpret_cast<t_vt *>(t);
                // The kind is tested first, so points and lines are not searched for faces. A
                // refused table is counted and skipped while the object's other tables go on.
                if (!TriangleKind(table) || !TableSound(table)) {
                    Unwritten(TriangleKind(table) ? "A table with faces of no vertex" : "A table of points or lines", name);
                    continue;
                }
                // Takes the running total before this table's vertices are added, which makes it
                // the index of the table's first point.
                item.tables.push_back({table, item.points});
                item.points += table->vertexcount;
                item.faces += TableFaces(table);
            }
        }
        // An object with no table, or with none accepted, becomes a dummy, so its children still
        // have a node to hang from.
        item.mesh = !item.tables.empty();
        // Past the limit the whole object is dropped and not turned into a dummy. Collect still
        // visits its children, and Renumber then gives them kNoParent.
        if (item.points > EXPORT_MAX_COUNT || item.faces > EXPORT_MAX_COUNT) {
            myprintf(0, "ExportSceneFile: %s has %u points and %u faces, past the %u the file can count", name,
                     unsigned(item.points), unsigned(item.faces), unsigned(EXPORT_MAX_COUNT));
            unwritten++;
            return;
        }
        items.push_back(std::move(item));
    }
};

// The format has no directional light and no light that is off.
bool LightWritten(const T_LIGHT *light)
{
    // CountOtherParts, WriteLight and the keyframe loop share this test, so a light has both its
    // chunk and its node or neither, and each light refused is counted.
    const uint32_t type = light->light.type & ~uint32_t(kLightBlack);
    return type != kLightDirectional && !(type & LIGHT_OFF);
}

// Covers what the plan does not look at: sky, fog, lights and cameras. Added to the plan's own
// count, it decides whether an existing file may be replaced.
uint32_t CountOtherParts(t_scene *scene)
{
    uint32_t unwritten = 0;
    const auto say = [&](const std::string &what) {
        SayUnwritten(scene, what);
        unwritten++;
    };
    if (const T_SKY_LIGHT *sky = scene->sky) {
        if (SkyBoxWritten(scene) == nullptr) {
            say("The sky");
        }
        if (sky->suntexture != nullptr || sky->horizonstate != 0) {
            say("The sun and the horizon of the sky");
        }
    }
    // WriteFog writes nothing at all for another mode, so the whole fog would be lost, not just
    // its mode.
    if (scene->fog != nullptr && scene->fog->mode != FOG_EXP) {
        say("The fog mode");
    }
    for (t_Node *n = scene->lights.head; n->succ != nullptr; n = n->succ) {
        if (!LightWritten(reinterpret_cast<const T_LIGHT *>(n))) {
            say(std::string("The light ") + NameOf(n));
        }
    }
    for (t_Node *n = scene->contexts.head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<const T_3D_CONTEXT *>(n)->animation != nullptr) {
            say(std::string("The animation of the camera ") + NameOf(n));
        }
    }
    return unwritten;
}

// ---- materials ---------------------------------------------------------------------------------

const char *MapName(const T_TEXTURE *t)
{
    // Tested before the name, so an environment texture without a name still gets one in the file.
    if (t->flags & kTextureEnvFlag) {
        return "R_env.bmp";
    }
    return t->name.text != nullptr ? t->name.text : "";
}

// The material of the sky box written back: the load made it white and two-sided, and
// kept its colours and sidedness in the sky record.
const T_MATERIAL *SkyMaterial(const t_scene *scene)
{
    const t_object *box = SkyBoxWritten(scene);
    if (box == nullptr || box->vtlist == nullptr || IsListEmpty(box->vtlist)) {
        return nullptr;
    }
    // The first table's material stands for the whole box. WriteMaterial compares this pointer
    // with the material in hand, so a null result matches none.
    return reinterpret_cast<const t_vt *>(box->vtlist->head)->material;
}

void WriteMaterial(T_RFILE *f, const T_MATERIAL *m, const t_scene *scene)
{
    cChunk entry(f, 0xAFFF);
    WriteNameChunk(f, 0xA000, NameOf(&m->resource.node));
    const T_SKY_LIGHT *sky = m == SkyMaterial(scene) ? scene->sky : nullptr;
    bool onesided = (m->mode & 0x100) != 0;
    if (sky != nullptr) {
        // The sky record's colours are on a 0 to 255 scale and the chunk takes 0 to 1: 51 becomes
        // 0.2. The ids run 0xA010, 0xA020, 0xA030, as in the other branch.
        for (uint32_t i = 0; i < 3; i++) {
            const T_RGBA &c = sky->colours[i];
            const float colour[3] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
            WriteColourChunk(f, uint16_t(0xA010 + 0x10 * i), colour);
        }
        // Sky mode 4 forces one-sided, modes below 4 keep the material's own flag, and modes above
        // 4 give two-sided.
        onesided = sky->mode == 4 || (sky->mode < 4 && onesided);
    } else {
        WriteColourChunk(f, 0xA010, m->ambient);
        WriteColourChunk(f, 0xA020, m->device);
        WriteColourChunk(f, 0xA030, m->specular);
    }
    WritePercentChunk(f, 0xA040, m->shininess);
    {
        // The strength is read from an INT_PERCENTAGE inside, as the format has it.
        cChunk strength(f, 0xA041);
        WriteU16Chunk(f, 0x0030, m->specularstrength);
    }
    // The chunk holds transparency, the reverse of alpha: alpha 255 is written as 0 percent and
    // alpha 191 as 25.
    WritePercentChunk(f, 0xA050, uint8_t(255 - m->alpha));
    WritePercentChunk(f, 0xA052, 0);
    WritePercentChunk(f, 0xA053, 0);
    // The same fixed transform that WriteMesh hands to GetExportTexCoord. The two must stay the
    // same, or the coordinates would be undone with other values than the file states.
    const T_TEX_TRANSFORM &t = EXPORT_NO_TRANSFORM;
    const float transform[] = {t.uscale, t.vscale, t.uoffset, t.voffset, t.angle};
    for (uint32_t i = 0; i < 5; i++) {
        WriteF32Chunk(f, uint16_t(0xA354 + 2 * i), transform[i]);
    }
    WriteU16Chunk(f, 0xA100, m->shading);
    WritePercentChunk(f, 0xA084, m->selfillum);
    // The finisher keeps a wire material's line kind only.
    if (m->mode & 0x20000) {
        WriteEmptyChunk(f, 0xA085);
    }
    if (!onesided) {
        WriteEmptyChunk(f, 0xA081);
    }
    if (m->mode & 0x80000000u) {
        WriteEmptyChunk(f, 0xA08A);
    }
    WriteF32Chunk(f, 0xA087, 1.0f);
    for (uint32_t slot = 0; slot < MATERIAL_MAPS; slot++) {
        const T_TEXTURE *map = m->maps[slot];
        // The load could not find a map without a name, so it gets no chunk; an environment map
        // passes because MapName supplies its name.
        if (map == nullptr || (!(map->flags & kTextureEnvFlag) && MapName(map)[0] == 0)) {
            continue;
        }
        cChunk chunk(f, kMapChunks[slot]);
        WriteU16Chunk(f, 0x0030, m->amounts[slot]);
        if (slot == kBumpSlot) {
            // The bump amount is stored a second time as an offset from 100: 130 gives 30, and 70
            // gives -30, which goes out as 0xFFE2.
            WriteU16Chunk(f, 0xA252, uint16_t(m->amounts[slot] - 100));
        }
        WriteNameChunk(f, 0xA300, MapName(map));
        WriteU16Chunk(f, 0xA351, map->addressu != 1 ? 1 : 0);
        WriteF32Chunk(f, 0xA353, 0.0f);
    }
    // The field has to equal 0x30 as a whole: a mode with 0x70 has both of those bits set and
    // still does not match.
    if ((m->mode & 0x70) == 0x30) {
        WriteEmptyChunk(f, kLightMappedChunk);
    }
}

// ---- objects -----------------------------------------------------------------------------------

void WriteMesh(T_RFILE *f, const T_EXPORT_ITEM &item)
{
    // Points, coordinates and faces all walk the tables in the plan's order. That shared order is
    // what ties coordinate i to point i, and each face to the right points through the table's
    // first.
    cWriter w(f);
    const t_object *object = item.object;
    FMATRIX world = item.world;
    {
        cChunk points(f, 0x4110);
        w.U16(uint16_t(item.points));
        for (const T_EXPORT_TABLE &e : item.tables) {
            for (uint32_t i = 0; i < e.table->vertexcount; i++) {
                // The output starts as the stored position, so points already in world space pass
                // through unchanged.
                fvector p = GetVertexRecord(e.table, i)->vertex->pos, out = p;
                if (item.transform) {
                    TransformFMatrixFV(&world, &p, &out);
                }
                w.Floats({out.x, out.y, out.z});
            }
        }
    }
    bool textured = false;
    for (const T_EXPORT_TABLE &e : item.tables) {
        // One textured table is enough, because the coordinate chunk has to cover every point of
        // the mesh or its indices would no longer match.
        textured = textured || (e.table->material != nullptr && (e.table->material->mode & kTexModeBits) != 0);
    }
    if (textured) {
        cChunk uvs(f, 0x4140);
        w.U16(uint16_t(item.points));
        for (const T_EXPORT_TABLE &e : item.tables) {
            // A table without coordinates still writes a pair for each vertex, starting from 0, 0,
            // to keep the count equal to the points.
            const bool has = GetModeTexCoordSets(e.table->mode) != 0;
            for (uint32_t i = 0; i < e.table->vertexcount; i++) {
                const T_FACE_CORNER *record = GetVertexRecord(e.table, i);
                float pair[2];
                GetExportTexCoord(&EXPORT_NO_TRANSFORM, has ? record->u : 0.0f, has ? record->v : 0.0f, pair);
                w.Floats({pair[0], pair[1]});
            }
        }
    }
    {
        // Rows, as the load reads them: the axes, then the position.
        cChunk matrix(f, 0x4160);
        for (uint32_t r = 0; r < 4; r++) {
            // Three of the four values in each row are written; the fourth is left out, so 12
            // floats go out of 16.
            w.Floats({world.m[4 * r], world.m[4 * r + 1], world.m[4 * r + 2]});
        }
    }
    // A mesh can have points and no face, for example an unindexed table of two vertices. The
    // material groups and the smoothing are children of the face chunk and go with it.
    if (item.faces != 0) {
        cChunk faces(f, 0x4120);
        w.U16(uint16_t(item.faces));
        for (const T_EXPORT_TABLE &e : item.tables) {
            for (uint32_t face = 0; face < TableFaces(e.table); face++) {
                for (uint32_t k = 0; k < 3; k++) {
                    uint32_t i = 0;
                    // The result can be ignored because TableSound has already resolved each
                    // corner of this table.
                    CornerIndex(e.table, face, k, &i);
                    w.U16(uint16_t(e.first + i));
                }
                // Each face record has four words: three point numbers and a flags word, left at
                // 0.
                w.U16(0);
            }
        }
        // Face numbers run on across the tables in the order just written: tables of 2 and 3 faces
        // list 0, 1 and then 2, 3, 4.
        uint32_t running = 0;
        for (const T_EXPORT_TABLE &e : item.tables) {
            const T_MATERIAL *m = e.table->material;
            // With no material, or the default one, the group takes the table's own name, so that
            // it still has one.
            const char *name = m != nullptr && m != &DefaultMaterial ? NameOf(&m->resource.node) : NameOf(&e.table->node);
            cChunk group(f, 0x4130);
            w.Name(name);
            w.U16(uint16_t(TableFaces(e.table)));
            for (uint32_t face = 0; face < TableFaces(e.table); face++) {
                w.U16(uint16_t(running++));
            }
        }
        // Every table has its own points: one smoothing group keeps each table's normals its own.
        cChunk smoothing(f, 0x4150);
        for (uint32_t face = 0; face < item.faces; face++) {
            w.U32(1);
        }
    }
    // The two flags go out as empty chunks: the presence of the chunk is the whole message.
    if (object->flags & 0x1) {
        WriteEmptyChunk(f, 0x4012);
    }
    if (object->flags & 0x2) {
        WriteEmptyChunk(f, 0x4017);
    }
}

void WriteObject(T_RFILE *f, const T_EXPORT_ITEM &item)
{
    cChunk named(f, 0x4000);
    cWriter(f).Name(NameOf(&item.object->resource.resource.node));
    WriteUserProps(f, item.object->userprops, item.object->userpropslength);
    cChunk tri(f, 0x4100);
    WriteMesh(f, item);
}

void WriteLight(T_RFILE *f, const T_LIGHT *light)
{
    // Callers can pass every light of the list; those the format lacks produce no chunk.
    if (!LightWritten(light)) {
        return;
    }
    const uint32_t type = light->light.type & ~uint32_t(kLightBlack);
    cChunk named(f, 0x4000);
    cWriter w(f);
    w.Name(NameOf(&light->resource.resource.node));
    WriteUserProps(f, light->userprops, light->userpropslength);
    cChunk chunk(f, 0x4600);
    const gpu::Vector3 &at = light->light.position;
    const float p[3] = {at.x, at.y, at.z};
    w.Floats({p[0], p[1], p[2]});
    {
        cChunk colour(f, 0x0010);
        w.Floats({light->light.diffuse.r, light->light.diffuse.g, light->light.diffuse.b});
    }
    if (type == kLightSpot) {
        cChunk spot(f, 0x4610);
        const gpu::Vector3 &d = light->light.direction;
        // The format wants a target point, not a direction. A spot at (0, 50, 0) pointing along
        // (0, -1, 0) gets the target (0, -50, 0).
        w.Floats({p[0] + d.x * kSpotReach, p[1] + d.y * kSpotReach, p[2] + d.z * kSpotReach});
        w.Floats({light->light.theta / kRadians, light->light.phi / kRadians});
    }
}

void WriteCamera(T_RFILE *f, const T_3D_CONTEXT *context)
{
    cChunk named(f, 0x4000);
    cWriter w(f);
    w.Name(NameOf(&context->resource.resource.node));
    WriteUserProps(f, context->userprops, context->userpropslength);
    cChunk camera(f, 0x4700);
    const float *m = context->camera.camera.m;
    fvector target = context->target;
    // A target equal to the position would give the camera no direction.
    if (target.x == m[12] && target.y == m[13] && target.z == m[14]) {
        // No aim of its own: a point ahead along its view axis.
        target = {m[12] + m[8], m[13] + m[9], m[14] + m[10]};
    }
    const float fov = context->camera.fov;
    // The last value is a lens length, worked out as 2400 / fov: 48 gives 50. A fov of zero or
    // less writes 0 and avoids the division. The 0 before it is the roll.
    w.Floats({m[12], m[13], m[14], target.x, target.y, target.z, 0.0f, fov > 0.0f ? 2400.0f / fov : 0.0f});
}

void WriteFog(T_RFILE *f, const T_FOG *fog)
{
    // Zero density together with plain white counts as no fog, so no chunk is written for it.
    if (fog == nullptr || fog->mode != FOG_EXP || (fog->density == 0.0f && fog->colour == 0xFFFFFFFFu)) {
        return;
    }
    cChunk chunk(f, 0x2200);
    cWriter w(f);
    // Red sits at bit 16, green at 8 and blue at 0: 0x00FF8000 gives 1.0, about 0.502 and 0.
    const auto c = [&](uint32_t shift) { return float((fog->colour >> shift) & 0xFF) / 255.0f; };
    w.Floats({c(16), c(8), c(0), 0.0f, 0.0f, 0.0f, 0.0f, fog->density});
}

// The editors' background: modes, ground level and colours, then its maps by name.
void WriteBackGnd(T_RFILE *f, const t_backgnd *b)
{
    if (b == nullptr) {
        return;
    }
    cChunk chunk(f, kBackGndChunk);
    {
        cWriter w(f);
        w.U32(b->skymode);
        w.U32(b->groundmode);
        w.F32(b->groundlevel);
        for (uint32_t i = 0; i < BACKGND_COLOURS; i++) {
            const T_RGBA &c = b->colours[i];
            w.Floats({c.r, c.g, c.b, c.a});
        }
    }
    const T_TEXTURE *maps[3] = {GetBackGndSkyTexture(b), b->groundtexture, b->planettexture};
    for (uint32_t i = 0; i < 3; i++) {
        if (maps[i] != nullptr && MapName(maps[i])[0] != 0) {
            // Each map has a fixed id, 0xE110, 0xE120 or 0xE130, so one that is missing does not
            // shift the others.
            WriteNameChunk(f, uint16_t(kBackGndMapChunk + 0x10 * i), MapName(maps[i]));
        }
    }
}

// ---- keyframes -----------------------------------------------------------------------------------

void WriteTrack(T_RFILE *f, uint16_t id, uint32_t keys, std::initializer_list<float> value)
{
    // A track header, its key count and at most one key at frame 0. The values are written once
    // whatever the count, so keys must be 0 or 1.
    cChunk track(f, id);
    cWriter w(f);
    w.U16(0);
    w.U32(0);
    w.U32(0);
    w.U32(keys);
    if (keys != 0) {
        w.U32(0);
        w.U16(0);
        w.Floats(value);
    }
}

// Written before each node, not once for the keyframe section: a frame range of 0 to 100 with the
// current frame at 0.
void WriteKeyframeHeader(T_RFILE *f)
{
    {
        cChunk header(f, 0xB00A);
        cWriter w(f);
        w.U16(5);
        w.Name("MAXSCENE");
        w.U32(100);
    }
    {
        cChunk segment(f, 0xB008);
        cWriter w(f);
        w.U32(0);
        w.U32(100);
    }
    WriteU32Chunk(f, 0xB009, 0);
}

// A light's or a camera's node: what binds it by name, with no key to animate it.
void WriteNamedNode(T_RFILE *f, uint16_t tag, uint16_t id, const char *name)
{
    WriteKeyframeHeader(f);
    cChunk node(f, tag);
    WriteU16Chunk(f, 0xB030, id);
    cChunk header(f, 0xB010);
    cWriter w(f);
    w.Name(name);
    w.U16(0);
    w.U16(0);
    w.U16(kNoParent);
}

void WriteNode(T_RFILE *f, const T_EXPORT_ITEM &item)
{
    WriteKeyframeHeader(f);
    cChunk node(f, 0xB002);
    cWriter w(f);
    // The number Renumber stored in the object, which children carry as their parent value.
    WriteU16Chunk(f, 0xB030, item.object->number);
    const char *name = NameOf(&item.object->resource.resource.node);
    {
        cChunk header(f, 0xB010);
        // A dummy's header holds this fixed name, and its real one follows in the 0xB011 chunk.
        w.Name(item.mesh ? name : "$$$DUMMY");
        w.U16(0);
        w.U16(0);
        w.U16(item.parent);
    }
    if (!item.mesh) {
        WriteNameChunk(f, 0xB011, name);
    }
    {
        cChunk pivot(f, 0xB013);
        w.Floats({0.0f, 0.0f, 0.0f});
    }
    // A mesh takes its place from its mesh matrix: a key would give it an animation. A
    // dummy takes its place and turn from its one key.
    const uint32_t keys = item.mesh ? 0 : 1;
    const float *m = item.world.m;
    quaternion q = {1.0f, 0.0f, 0.0f, 0.0f};
    FMATRIX world = item.world;
    QuatFromFMatrix(&world, &q);
    // The arc cosine below needs a unit quaternion, whose w is the cosine of half the turn. The
    // clamp then catches rounding just past 1, which would give a NaN. A turn of 90 degrees has w
    // 0.7071, half 0.7854, and is written as 1.5708.
    QuatNormalize(&q, &q);
    const float half = std::acos(std::fmin(1.0f, std::fmax(-1.0f, q.w)));
    const float s = std::sin(half);
    // With almost no turn the sine is near zero and the axis undefined, so z is written in place
    // of a division by it.
    fvector axis = s > 1e-6f ? fvector{q.x / s, q.y / s, q.z / s} : fvector{0.0f, 0.0f, 1.0f};
    // A mesh still gets all three tracks, each with a key count of 0 and no values.
    WriteTrack(f, 0xB020, keys, {m[12], m[13], m[14]});
    WriteTrack(f, 0xB021, keys, {2.0f * half, axis.x, axis.y, axis.z});
    WriteTrack(f, 0xB022, keys, {1.0f, 1.0f, 1.0f});
}

// ---- the file ------------------------------------------------------------------------------------

// The scene's file: its name where that holds a path (the save command passes one), else
// the name with the type's extension in the scene's folder.
std::string ScenePath(const t_scene *scene)
{
    const char *name = SceneName(scene);
    // The empty test comes first, so name[1] is at worst the terminator. An empty name comes back
    // as an empty path, which ExportSceneFile refuses.
    if (name[0] == 0 || std::strpbrk(name, "\\/") != nullptr || name[1] == ':') {
        return name;
    }
    const T_RESOURCE_HANDLER *handler = GetResourceHandler(RT_SCENES);
    const char *extension = handler != nullptr && handler->extension != nullptr ? handler->extension : ".vsf";
    std::string path = scene->folder.text != nullptr ? scene->folder.text : "";
    // Folder "maps", name "town" and extension ".vsf" give "maps\town.vsf"; a folder that ends in
    // either slash gets no second one.
    if (!path.empty() && path.back() != '\\' && path.back() != '/') {
        path += '\\';
    }
    return path + name + extension;
}

bool WriteDatabase(t_scene *scene)
{
    // A scene without an octree has no database to write, and that counts as success.
    if (scene->octree == nullptr) {
        return true;
    }
    for (uint32_t attempt = 0; attempt < kCdbTries; attempt++) {
        if (attempt != 0) {
            Pause(kCdbPause);
        }
        // A result of zero ends the loop as a success at once. Otherwise a file error ends it as a
        // failure without another try, and a database that is not yet current is written again
        // after a pause.
        if (WriteCollisionDatabase(scene) == 0) {
            return true;
        }
        if (_ExecBase.lastfileerror != RERR_NONE) {
            return false;
        }
        // Written within the file clock's tick of the scene file, it would not count as newer.
        if (IsCollisionDatabaseCurrent(scene)) {
            return true;
        }
    }
    // By now the scene file itself is complete; this result still makes ExportSceneFile return 0.
    return false;
}

bool WritePass(t_scene *scene, const char *name, const char *mode, uint32_t size)
{
    T_RFILE *file = OpenChunkFile(name, mode, size);
    if (file == nullptr) {
        return false;
    }
    WriteSceneChunks(file, scene);
    CloseChunkFile(file);
    // Read after the close, so a failure while closing the file counts against the pass as well.
    return _ExecBase.lastfileerror == RERR_NONE;
}

}  // namespace

// ---- the export -----------------------------------------------------------------------------

uint32_t CountUnwrittenSceneParts(t_scene *scene)
{
    // Renumber is not called, so counting leaves the object numbers as they were. Each part found
    // is also logged.
    return cPlan(scene).unwritten + CountOtherParts(scene);
}

void WriteSceneChunks(T_RFILE *stream, t_scene *scene)
{
    // Each call plans and numbers afresh, so two passes over an unchanged scene give the same
    // chunks in the same order.
    cPlan plan(scene);
    plan.Renumber();
    cChunk main(stream, 0x4D4D);
    WriteU32Chunk(stream, 0x0002, 3);
    {
        // The braces end this chunk before the keyframes begin; both are children of the main
        // chunk, which stays open to the end of the function.
        cChunk edit(stream, 0x3D3D);
        WriteU32Chunk(stream, 0x3D3E, 3);
        for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
            WriteMaterial(stream, reinterpret_cast<const T_MATERIAL *>(n), scene);
        }
        WriteF32Chunk(stream, 0x0100, 1.0f);
        WriteFog(stream, scene->fog);
        WriteBackGnd(stream, scene->backgnd);
        for (const T_EXPORT_ITEM &item : plan.items) {
            // Dummies have no geometry and appear in the keyframe section alone.
            if (item.mesh) {
                WriteObject(stream, item);
            }
        }
        for (t_Node *n = scene->lights.head; n->succ != nullptr; n = n->succ) {
            WriteLight(stream, reinterpret_cast<const T_LIGHT *>(n));
        }
        for (t_Node *n = scene->contexts.head; n->succ != nullptr; n = n->succ) {
            WriteCamera(stream, reinterpret_cast<const T_3D_CONTEXT *>(n));
        }
    }
    cChunk keyframes(stream, 0xB000);
    uint32_t id = 0;
    for (const T_EXPORT_ITEM &item : plan.items) {
        WriteNode(stream, item);
        // Finds the highest object number; lights and then cameras continue from it. With 3
        // objects, 2 lights and 1 camera, the lights get 4 and 5 and the camera 6.
        id = item.object->number > id ? item.object->number : id;
    }
    for (t_Node *n = scene->lights.head; n->succ != nullptr; n = n->succ) {
        const T_LIGHT *light = reinterpret_cast<const T_LIGHT *>(n);
        // A node goes out just for lights that WriteLight wrote. The limit makes 0xFFFE the last
        // id given, and lights and cameras past it get no node.
        if (LightWritten(light) && id < kNoParent - 1) {
            const bool spot = (light->light.type & ~uint32_t(kLightBlack)) == kLightSpot;
            WriteNamedNode(stream, spot ? 0xB007 : 0xB005, uint16_t(++id), NameOf(n));
        }
    }
    for (t_Node *n = scene->contexts.head; n->succ != nullptr; n = n->succ) {
        if (id < kNoParent - 1) {
            WriteNamedNode(stream, 0xB003, uint16_t(++id), NameOf(n));
        }
    }
}

uintptr_t ExportSceneFile(t_scene *scene)
{
    if (scene == nullptr) {
        return 0;
    }
    const std::string path = ScenePath(scene);
    const char *name = path.c_str();
    if (name[0] == 0) {
        myprintf(0, "ExportSceneFile: The scene has no file name");
        return 0;
    }
    // Counted before the file is opened for writing, because opening it would already put the old
    // contents at risk.
    const uint32_t unwritten = CountUnwrittenSceneParts(scene);
    // An existing file is kept when the new one would hold less than the scene. Where no file
    // exists yet, the incomplete scene is written anyway.
    if (unwritten != 0 && FileExists(name) != 0) {
        myprintf(0, "ExportSceneFile: %s is kept: %u parts of the scene cannot be written", name, unsigned(unwritten));
        return 0;
    }
    // The first pass opens the file with no size known. The second passes in what
    // GetFirstChunkSize reports afterwards, so the two cannot be swapped.
    if (!WritePass(scene, name, "wps", 0)) {
        myprintf(0, "ExportSceneFile: Could not create %s", name);
        return 0;
    }
    if (_ExportBetweenPasses != nullptr) {
        _ExportBetweenPasses(scene);
    }
    if (!WritePass(scene, name, "wp", GetFirstChunkSize())) {
        myprintf(0, "ExportSceneFile: Could not write %s", name);
        return 0;
    }
    // Numbers and tables now match the file: the database goes after it, so it is current.
    if (unwritten != 0) {
        // Reached just for a new file that lacks some parts: the export counts as a success, but
        // no database is written beside it.
        return 1;
    }
    return WriteDatabase(scene) ? 1 : 0;
}

// ---- chunks ---------------------------------------------------------------------------------

void WriteColourChunk(T_RFILE *stream, uint16_t id, const float *colour)
{
    cChunk outer(stream, id);
    cWriter w(stream);
    {
        cChunk bytes(stream, 0x0011);
        for (uint32_t i = 0; i < 3; i++) {
            // Cut, not rounded: 0.5 gives 127.5 and is written as 127.
            const float v = std::trunc(colour[i] * 255.0f);
            // Clamped before the cast, since converting an out-of-range float to a byte is
            // undefined: 1.2 gives 306 and becomes 255. The negated test also turns a NaN into 0.
            const uint8_t b = !(v > 0.0f) ? 0 : (v >= 255.0f ? 255 : uint8_t(v));
            w.Bytes(&b, 1);
        }
    }
    // The exact colour after the bytes: the load takes the last colour of a chunk.
    cChunk floats(stream, 0x0010);
    // These are not clamped, so a component above 1 is kept here.
    w.Floats({colour[0], colour[1], colour[2]});
}

void WritePercentChunk(T_RFILE *stream, uint16_t id, uint8_t value)
{
    cChunk outer(stream, id);
    // Turns a 0 to 255 value into a percentage, rounded to nearest: 255 gives 100 and 128 gives
    // 50.
    WriteU16Chunk(stream, 0x0030, uint16_t(std::trunc(float(value) * 100.0f / 255.0f + 0.5f)));
}

// ---- texture coordinates ----------------------------------------------------------------------

void GetExportTexCoord(const T_TEX_TRANSFORM *t, float u, float v, float out[2])
{
    // Undoes a texture transform, so that applying it at load gives back u and v. Scale and
    // rotation work about the centre of the texture, hence the 0.5 taken off first and put back at
    // the end.
    const float a = t->angle * kRadians, ca = std::cos(a), sa = std::sin(a);
    const float det = t->uscale * t->vscale;
    float x = u - 0.5f, y = v - 0.5f, ou = 0.0f, ov = 0.0f;
    // A zero or non-finite scale product has no inverse; the point then keeps its centred
    // coordinates and the offsets are left out.
    if (det != 0.0f && std::isfinite(det)) {
        // The inverse of the rows (ca su, -sa su) and (sa sv, ca sv).
        x = (ca * t->vscale * (u - 0.5f) + sa * t->uscale * (v - 0.5f)) / det;
        y = (-sa * t->vscale * (u - 0.5f) + ca * t->uscale * (v - 0.5f)) / det;
        ou = t->uoffset;
        ov = t->voffset;
    }
    // The load reads (s + 0.5, 0.5 - t) back as (s, t) before the offsets.
    out[0] = x + ou + 0.5f;
    // The vertical axis is flipped: with unit scales, no angle and no offsets, v = 0.25 is written
    // as 0.75.
    out[1] = -(y + ov - 0.5f);
}
