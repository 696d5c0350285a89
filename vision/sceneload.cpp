// The scene file load: the file read into a new scene, the hierarchy passes, the special
// objects and lights, and the scene-wide steps that follow.
#include "vision/sceneload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "vision/anim.h"
#include "vision/backgnd.h"
#include "vision/cdb.h"
#include "vision/context.h"
#include "vision/fog.h"
#include "vision/loadedmaterial.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/shadowmap.h"
#include "vision/sceneload3ds.h"
#include "vision/sky.h"
#include "vision/sphere.h"
#include "vision/userprops.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

// Parent id of a keyframe node that has no parent; LinkKeyframeNode leaves such a node's item
// where it is.
constexpr uint16_t kNoParent = 0xFFFF;
// The flag bits BuildLodGroup copies from the first level to the group, on top of those the group
// takes from the dummy.
constexpr uint32_t kLodMask = 0x37403;
// Set on the sky's private copy of the fog in FinishSky; the scene's own fog keeps its density.
constexpr float kSkyFogDensity = 0.001f;

// Shape of the sphere MakeSky builds when the box it found is not named exactly "SkyBox".
const T_SPHERE kSkyDome = {8, 5, 2000.0f, 2000.0f, 1.570796f, 7.853982f, -0.04f, 1.570796f};

// The resource type decides the cast, so a light, a camera or null gives null and callers can test
// a keyframe node's item in one step.
t_object *AsObject(T_RESOURCE *r)
{
    return r != nullptr && r->node.type == RT_3D_OBJECTS ? reinterpret_cast<t_object *>(r) : nullptr;
}

// Holds because the list node is the first thing in the resource and the resource the first thing
// in the object; a member put before either would break each walk here.
t_object *Child(t_Node *n)
{
    return reinterpret_cast<t_object *>(n);
}

// Depth first, names compared without regard to case.
t_object *FindObjectNamed(t_List *list, const char *name)
{
    // The list ends in a tail node whose succ is null, so an empty list, whose head is that tail
    // node, runs the loop zero times. The other list walks here rest on the same rule.
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr && StrEqualNoCase(n->name, name)) {
            return Child(n);
        }
        // The subtree is searched before the next sibling, so with duplicate names a match deep
        // below the first sibling wins over a later sibling at this level.
        if (t_object *found = FindObjectNamed(&Child(n)->resource.children, name)) {
            return found;
        }
    }
    return nullptr;
}

// The first table's material of an object, or null.
T_MATERIAL *FirstMaterial(t_object *object)
{
    if (object->vtlist == nullptr || IsListEmpty(object->vtlist)) {
        return nullptr;
    }
    // DefaultMaterial is reported as none because MakeSky writes to the material it gets, and a
    // change to the shared default would show on other objects.
    T_MATERIAL *m = reinterpret_cast<t_vt *>(object->vtlist->head)->material;
    return m == &DefaultMaterial ? nullptr : m;
}

// Forgets the keyframe nodes' and camera links' references to an object about to go.
void ForgetObject(T_SCENE_LOAD *load, t_object *object)
{
    // The node stays in the list with a null item, so its id can still be found; LinkKeyframeNode
    // then treats it as a parent without an object and leaves the children unlinked.
    for (t_Node *n = load->info.head; n->succ != nullptr; n = n->succ) {
        T_KEYFRAME_INFO *info = reinterpret_cast<T_KEYFRAME_INFO *>(n);
        if (info->item == &object->resource.resource) {
            info->item = nullptr;
        }
    }
    // The successor is read before the link is freed, as the link holds the node being walked.
    for (t_Node *n = load->targets.head, *next; (next = n->succ) != nullptr; n = next) {
        T_TARGET_LINK *link = reinterpret_cast<T_TARGET_LINK *>(n);
        if (link->target == object) {
            SubNode(n);
            FreeMem(link, sizeof(T_TARGET_LINK));
        }
    }
    ForgetFollowedObject(object);
    // The descendants go with the object, so references to them must be dropped as well.
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        ForgetObject(load, Child(n));
    }
}

// References are dropped first, while the object and its children can still be walked. Outside a
// load there is no load context to clean, and the resource is just removed.
void RemoveObject(t_object *object)
{
    if (_SceneLoad != nullptr) {
        ForgetObject(_SceneLoad, object);
    }
    RemoveResource(&object->resource.resource);
}

// Each object is handled after its descendants. LocaliseObject needs this order: a child works out
// its matrix from the parent's world matrix, which the parent's own turn replaces with a local
// one. The successor is read first, so func may take its object out of the list.
void WalkChildrenFirst(t_List *list, void (*func)(t_object *))
{
    for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
        WalkChildrenFirst(&Child(n)->resource.children, func);
        func(Child(n));
    }
}

// Here func runs before the object's child list is read, so it must not free the object it is
// given.
void WalkParentsFirst(t_List *list, void (*func)(t_object *))
{
    for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
        func(Child(n));
        WalkParentsFirst(&Child(n)->resource.children, func);
    }
}

// Valid once the hierarchy passes have made the matrices local. It multiplies the parents'
// matrices in from the nearest upwards and stops before the root, the one object without a parent,
// whose matrix is left out. During the passes LoadWorldMatrix must be used instead.
void WorldMatrix(t_object *object, FMATRIX *out)
{
    *out = object->local;
    for (t_object *p = reinterpret_cast<t_object *>(object->resource.parent);
         p != nullptr && p->resource.parent != nullptr; p = reinterpret_cast<t_object *>(p->resource.parent)) {
        // The product goes to a separate matrix because out is also one of the factors.
        FMATRIX next;
        ComposeFMatrix(&p->local, out, &next);
        *out = next;
    }
}

// Placed by their keys in the parent's frame: left as they are by the localisation.
bool PlacedByKeys(const t_object *object)
{
    return (object->flags & (OBJF_SHARED | OBJF_KEYFRAME_DUMMY)) != 0;
}

// An object's place in the world while the load localises: its own matrix, composed with
// its parents' while it is one of those placed in its parent's frame.
void LoadWorldMatrix(t_object *object, FMATRIX *out)
{
    *out = object->local;
    // The climb ends at the first ancestor not placed by keys, since its matrix is still a world
    // matrix. For a dummy D below a plain object P, the result is P times D, and P's own parents
    // are not multiplied in again.
    for (t_object *o = object; PlacedByKeys(o);) {
        t_object *p = reinterpret_cast<t_object *>(o->resource.parent);
        // An object directly below the root has its world matrix already.
        if (p == nullptr || p->resource.parent == nullptr) {
            break;
        }
        FMATRIX next;
        ComposeFMatrix(&p->local, out, &next);
        *out = next;
        o = p;
    }
}

// Finds the keyframe node of a resource by pointer. A null item would match a node that
// ForgetObject has cleared, so callers pass a real one.
T_KEYFRAME_INFO *FindInfo(T_SCENE_LOAD *load, const T_RESOURCE *item)
{
    for (t_Node *n = load->info.head; n->succ != nullptr; n = n->succ) {
        T_KEYFRAME_INFO *info = reinterpret_cast<T_KEYFRAME_INFO *>(n);
        if (info->item == item) {
            return info;
        }
    }
    return nullptr;
}

// With duplicate ids the first node in the list wins.
T_KEYFRAME_INFO *FindInfoById(T_SCENE_LOAD *load, uint16_t id)
{
    for (t_Node *n = load->info.head; n->succ != nullptr; n = n->succ) {
        T_KEYFRAME_INFO *info = reinterpret_cast<T_KEYFRAME_INFO *>(n);
        if (info->id == id) {
            return info;
        }
    }
    return nullptr;
}

// Descendants move with the object, so none of them can stay frozen when it is animated.
void ClearStaticTree(t_object *object)
{
    object->flags &= ~uint32_t(OBJF_FROZEN);
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        ClearStaticTree(Child(n));
    }
}

void BoundTree(t_object *object)
{
    CalcObjectBoundingBox(object);
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        BoundTree(Child(n));
    }
}

void RunOcclusionTree(t_List *list, t_scene *scene)
{
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        RunOcclusionProps(Child(n), scene);
        RunOcclusionTree(&Child(n)->resource.children, scene);
    }
}

// The vertex count by which BuildLodGroup ranks the levels, the largest becoming level 0.
uint32_t TreeVertices(t_object *object)
{
    T_DOBJECT_INFO info = {};
    GetObjectInfo(object, &info, 1);
    return info.vertices;
}

// Sorts by byte value, so capitals come before small letters: b, A, B becomes A, B, b. Unnamed
// materials compare as empty text and come first, and equal names keep their file order.
void SortMaterials(t_List *list)
{
    std::vector<t_Node *> nodes;
    for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
        nodes.push_back(n);
    }
    std::stable_sort(nodes.begin(), nodes.end(), [](const t_Node *a, const t_Node *b) {
        return std::strcmp(a->name != nullptr ? a->name : "", b->name != nullptr ? b->name : "") < 0;
    });
    // Each node is taken out and put at the tail in sorted order; after one round the list holds
    // just that order. The nodes themselves do not move, so pointers to materials stay valid.
    for (t_Node *n : nodes) {
        SubNode(n);
        AddTail(list, n);
    }
}

// Scales 0-1 components to 0-255 with full alpha and does not clamp: 0.5 gives 127.5 and 2.0 gives
// 510. Argb clamps before it packs the colour.
T_RGBA Rgba(const float *c)
{
    return {c[0] * 255.0f, c[1] * 255.0f, c[2] * 255.0f, 255.0f};
}

uint32_t Argb(const float *c)
{
    T_RGBA rgba = Rgba(c);
    ClampRGBA(&rgba);
    return GetConstantTRGBA(&rgba);
}

T_LIGHT *FindLight(t_scene *scene, const char *name)
{
    return reinterpret_cast<T_LIGHT *>(FindNode(scene->lights.head, name));
}

// Makes the scene's sky light at first need and afterwards returns the same one, so sun counts
// only in the call that creates it. The result is read back from the scene, and null means that
// creation failed.
T_SKY_LIGHT *Sky(t_scene *scene, T_LIGHT *sun)
{
    if (scene->sky == nullptr) {
        const T_SKY_LIGHT_INIT init = {nullptr, 0, sun};
        NewSkyLight(scene, &init);
    }
    return scene->sky;
}

// ---- the special objects ------------------------------------------------------------------

bool MakeSky(t_scene *scene, T_LIGHT *sun)
{
    // An object already named "Sky" goes first, so that the name is free for the sphere that may
    // be made below. The whole name is compared, so "SkyBox" is not caught by this search.
    if (t_object *old = FindObjectNamed(&scene->root.resource.children, "Sky")) {
        RemoveObject(old);
    }
    t_object *box = FindObjectNamed(&scene->root.resource.children, "SkyBox");
    if (box == nullptr) {
        return false;
    }
    SetObjectMode(box, 3);
    T_SKY_LIGHT *sky = Sky(scene, sun);
    T_MATERIAL *m = FirstMaterial(box);
    // A box without a material of its own gives no colours and is dropped. The result is still
    // true when a sky light exists, so that FinishSky calculates its sun shadow context.
    if (sky == nullptr || m == nullptr) {
        RemoveObject(box);
        return sky != nullptr;
    }
    // The sky mode comes from the material's mode bits: neither 0x1 nor 0x10 gives SKY_BOX, either
    // of them with 0x100 gives 4, and without 0x100 gives 5. So 0x110 gives 4 and 0x11 gives 5.
    uint32_t mode = SKY_BOX;
    if (m->mode & 0x11) {
        mode = (m->mode & 0x100) ? 4 : 5;
    }
    // The colours must be saved here, before the step below can overwrite ambient and device with
    // white.
    sky->colours[0] = Rgba(m->ambient);
    sky->colours[1] = Rgba(m->device);
    sky->colours[2] = Rgba(m->specular);
    if ((m->mode & 0x11) == 0x11) {
        for (int i = 0; i < 3; i++) {
            m->ambient[i] = m->device[i] = 1.0f;
        }
        UpdateMaterialColours(m);
    }
    // Bit 0x100 has been read for the sky mode by now; clearing it any earlier would turn mode 4
    // into 5.
    m->mode = (m->mode & ~0x100u) | 0x60000000u;
    t_object *object = box;
    // The search ignored case but this test does not: a box named "SKYBOX" is found, then replaced
    // by a sphere that carries its material. The material is used after the box is removed, so
    // removing an object must leave its materials alive.
    if (std::strcmp(box->resource.resource.node.name, "SkyBox") != 0) {
        RemoveObject(box);
        object = NewSphereObject(scene, m, "Sky", &kSkyDome);
    }
    // If the sphere could not be made, skybox stays as it was, though the mode is still set below.
    if (object != nullptr) {
        object->flags = (object->flags & ~0x8u) | 0x4u;
        if (object->flags & OBJF_FROZEN) {
            UnfreezeObject(object);
        }
        SetObjectDefaultFunctions(object);
        // The object is about to leave the hierarchy, so camera links and followers must let go of
        // it first.
        if (_SceneLoad != nullptr) {
            ForgetObject(_SceneLoad, object);
        }
        // From here the sky light owns the object, which is in no child list, and a walk of the
        // scene's hierarchy no longer meets it.
        UnlinkObject(object);
        sky->skybox = object;
    }
    sky->mode = mode;
    return true;
}

// Copies the disc's texture and colours from the first material of the "Sun" object, then removes
// the object. Colour 5 is the source of the sun's colour and colour 8 of the light's. The object
// goes even when the sky light could not be made, so it is not drawn as a plain mesh.
bool TakeSun(t_scene *scene, T_LIGHT *sun)
{
    t_object *object = FindObjectNamed(&scene->root.resource.children, "Sun");
    if (object == nullptr) {
        return false;
    }
    if (T_SKY_LIGHT *sky = Sky(scene, sun)) {
        if (T_MATERIAL *m = FirstMaterial(object)) {
            sky->suntexture = m->maps[0];
            sky->colours[5] = Rgba(m->device);
            sky->colours[8] = Rgba(m->specular);
        }
    }
    RemoveObject(object);
    return true;
}

bool TakeLevel(t_scene *scene, T_LIGHT *sun)
{
    t_object *object = FindObjectNamed(&scene->root.resource.children, "Level");
    if (object == nullptr) {
        return false;
    }
    if (T_SKY_LIGHT *sky = Sky(scene, sun)) {
        FMATRIX world;
        WorldMatrix(object, &world);
        const float z = world.m[14];
        // The range test keeps the cast within int32_t, and a NaN fails it too: 12.7 gives 12,
        // while 3e9 gives 0.
        sky->horizonlevel = z > -2e9f && z < 2e9f ? int32_t(z) : 0;
        if (T_MATERIAL *m = FirstMaterial(object)) {
            // Mode 2 needs the slot-0 texture; without one the level falls back to mode 1, the
            // plain colour 11.
            sky->levelmode = m->maps[0] != nullptr ? 2 : 1;
            sky->leveltexture = m->maps[0];
            sky->horizonstate = sky->levelmode;
            sky->colours[11] = Rgba(m->ambient);
        }
    }
    RemoveObject(object);
    return true;
}

bool TakeFog(t_scene *scene)
{
    // The fog record is made even when there is no "Fog" object, because FinishSky copies it into
    // the sky light.
    if (scene->fog == nullptr) {
        scene->fog = NewFog();
    }
    t_object *object = FindObjectNamed(&scene->root.resource.children, "Fog");
    if (object == nullptr || scene->fog == nullptr) {
        return false;
    }
    T_FOG *fog = scene->fog;
    // Density and grey colour for a "Fog" object that has no material of its own.
    float density = 64.0f;
    fog->colour = 0xFF808080u;
    if (T_MATERIAL *m = FirstMaterial(object)) {
        density = m->device[0];
        fog->colour = Argb(m->specular);
        // Works because FinishSky calls MakeSky, TakeSun and TakeLevel first; a sky light made
        // later would miss this colour.
        if (scene->sky != nullptr) {
            scene->sky->fogcolour = fog->colour;
        }
    }
    // Linear fog takes the red component plus 1, the other modes its fourth power: 0.5 gives 1.5
    // in linear mode and 0.0625 otherwise.
    density = fog->mode == FOG_LINEAR ? density + 1.0f : density * density * density * density;
    SetFogDensity(fog, 255, density);
    RemoveObject(object);
    InvalidateSceneVertexTables(scene);
    return true;
}

// Turns the specially named objects into the sky light and the fog. It needs local matrices, so it
// runs after the hierarchy passes, and it picks its fallback light before SceneSteps reorders the
// lights. The sun is the light named "SunLight", else the first in the list, else null.
void FinishSky(t_scene *scene)
{
    T_LIGHT *sun = FindLight(scene, "SunLight");
    if (sun == nullptr && !IsListEmpty(&scene->lights)) {
        sun = reinterpret_cast<T_LIGHT *>(scene->lights.head);
    }
    bool changed = MakeSky(scene, sun);
    // The call stands left of the || so that it runs even when changed is already true; the other
    // way round, the "Sun" object would stay in the scene.
    changed = TakeSun(scene, sun) || changed;
    changed = TakeLevel(scene, sun) || changed;
    changed = TakeFog(scene) || changed;
    if (scene->sky != nullptr && scene->fog != nullptr) {
        T_SKY_LIGHT *sky = scene->sky;
        // Copied after TakeFog so that the sky gets the final colour and mode; the density is then
        // replaced in the copy alone.
        sky->fog = *scene->fog;
        SetFogDensity(&sky->fog, 255, kSkyFogDensity);
        sky->hasfog = 1;
        // Zero means that no fog material gave a colour, so the scene fog's colour is used.
        if (sky->fogcolour == 0) {
            sky->fogcolour = sky->fog.colour;
        }
    }
    if (scene->sky != nullptr && changed) {
        // A sun the sky light already has is kept.
        if (scene->sky->sun == nullptr) {
            scene->sky->sun = sun;
        }
        CalcSunShadowContext(scene->sky);
    }
}

// ---- levels of detail -------------------------------------------------------------------

// The child's current level becomes level 0 of the group, which was made empty.
void TakeFirstLevel(t_object *group, t_object *child)
{
    T_LOD_ENTRY *level = GetObjectLevel(group, 0);
    level->vertexcount = child->vertexcount;
    level->vertices = child->vertices;
    level->facecount = child->facecount;
    if (child->vtlist != nullptr) {
        // Each table points back at its object. The pointers are changed while the child's list
        // still holds the tables, as the transfer empties it.
        for (t_Node *n = child->vtlist->head; n->succ != nullptr; n = n->succ) {
            reinterpret_cast<t_vt *>(n)->object = group;
        }
        TransferList(child->vtlist, &level->vtlist);
    }
    // The child's own level entry names the same vertex array. It is cleared along with the
    // object's fields, so that freeing the child cannot free vertices the group now holds.
    if (child->lod != nullptr) {
        T_LOD_ENTRY *from = GetObjectLevel(child, uint32_t(child->lod->current));
        from->vertices = nullptr;
        from->vertexcount = 0;
    }
    child->vertices = nullptr;
    child->vertexcount = 0;
    group->facecount = level->facecount;
    // The animation moves only to a group that has none; otherwise it stays with the child.
    if (group->animation == nullptr && child->animation != nullptr) {
        group->animation = child->animation;
        child->animation = nullptr;
        RenameObjectAnim(group);           // the node's owner goes with it
    }
    SetLOD(group, 0);
}

// The group's object takes its own copy of the text, so that the level keeps its own.
void CopyUserProps(t_object *to, const t_object *from)
{
    // A text the target already has is kept, and a failed allocation leaves the target without
    // one. Exactly userpropslength bytes are copied and nothing is appended, so the length must
    // cover any terminator.
    if (to->userprops != nullptr || from->userprops == nullptr || from->userpropslength == 0) {
        return;
    }
    char *text = static_cast<char *>(AllocMem(from->userpropslength));
    if (text == nullptr) {
        return;
    }
    std::memcpy(text, from->userprops, from->userpropslength);
    to->userprops = text;
    to->userpropslength = from->userpropslength;
}

// The first level's descendants become the group's, each taking its level 0; the objects
// below a level that keeps its parent's level of detail keep it too.
void AddLodChildObject(t_object *parent, t_object *child, bool parentlod)
{
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    init.matrix = child->local;
    init.flags = child->flags | OBJF_LOD;
    // OBJF_NO_INHERIT_LOD wins over both the inherited setting and the child's own flag.
    if ((parentlod || (child->flags & OBJF_PARENT_LOD)) && !(child->flags & OBJF_NO_INHERIT_LOD)) {
        init.flags |= OBJF_PARENT_LOD;
    }
    init.lodcount = 1;
    char name[LOAD_NAME_SIZE];
    // The digits are dropped so that FindLodMatch can pair this object with its counterparts in
    // further levels: "Wheel1" here and "Wheel2" there both become "Wheel".
    StripNumbers(name, child->resource.resource.node.name != nullptr ? child->resource.resource.node.name : "");
    t_object *copy = CreateChildObject(parent, name, &init);
    // A failure leaves out this object and everything below it; its siblings are still handled.
    if (copy == nullptr) {
        myprintf(0, "BuildLodGroup: Could not create %s", name);
        return;
    }
    SetResourceName(&copy->resource.resource, name);
    copy->number = ++_SceneLoad->objectcount;
    CopyUserProps(copy, child);
    // Cameras and lights are moved to the copy before the geometry, while the original still
    // exists to be compared with.
    RetargetContexts(child, copy);
    TakeFirstLevel(copy, child);
    for (t_Node *n = child->resource.children.head; n->succ != nullptr; n = n->succ) {
        AddLodChildObject(copy, Child(n), parentlod);
    }
}

// A descendant of the group whose name without digits is the given one.
t_object *FindLodMatch(t_object *group, const char *stripped)
{
    // The group's descendants were named without digits by AddLodChildObject, so an exact
    // comparison with case is enough. The first match in depth-first order wins.
    for (t_Node *n = group->resource.children.head; n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr && std::strcmp(n->name, stripped) == 0) {
            return Child(n);
        }
        if (t_object *found = FindLodMatch(Child(n), stripped)) {
            return found;
        }
    }
    return nullptr;
}

// Each descendant of a further level becomes a further level of its match in the group,
// the deepest first: a descendant taken as a level goes with its own descendants.
void AddLodLevels(t_object *group, t_object *level)
{
    // The successor is read first, as AddObjectAsLOD may take the object out of this list.
    for (t_Node *n = level->resource.children.head, *next; (next = n->succ) != nullptr; n = next) {
        AddLodLevels(group, Child(n));
        char stripped[LOAD_NAME_SIZE];
        StripNumbers(stripped, n->name != nullptr ? n->name : "");
        // A descendant without a counterpart stays below its parent and shares that parent's fate.
        if (t_object *match = FindLodMatch(group, stripped)) {
            RetargetContexts(Child(n), match);
            if (AddObjectAsLOD(match, Child(n))) {
                SetLOD(match, 0);
            }
        }
    }
}

void RegisterTree(t_scene *scene, t_object *object)
{
    RegisterObjectVertexTables(scene, object);
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        RegisterTree(scene, Child(n));
    }
}

}  // namespace

// ---- support operations -----------------------------------------------------------------

void SetLocalMatrixFromParent(t_object *object, FMATRIX *matrix)
{
    // An object directly below the root keeps its matrix, its world and local places being the
    // same. Otherwise the parent's inverse is applied: with an unturned parent at x 10, a child at
    // world x 12 gets local x 2.
    t_object *parent = reinterpret_cast<t_object *>(object->resource.parent);
    if (parent == nullptr || parent->resource.parent == nullptr) {
        return;
    }
    // During the load an object's matrix is still its world matrix (children are made local
    // before their parents), but a copy's or a dummy's keys placed it in its parent's frame.
    FMATRIX world, inverse, local;
    LoadWorldMatrix(parent, &world);
    InvertAffineFMatrix(&world, &inverse);
    ComposeFMatrix(&inverse, matrix, &local);
    *matrix = local;
}

// Moves the object's current vertices by the matrix; for other levels of detail the caller must
// select each with SetLOD first. Positions take the whole matrix, while normals are rotated and
// brought back to unit length.
void TransformObjectVertices(t_object *object, FMATRIX *matrix)
{
    for (uint32_t i = 0; i < object->vertexcount; i++) {
        fvector out;
        TransformFMatrixFV(matrix, &object->vertices[i].pos, &out);
        object->vertices[i].pos = out;
        // Marks any earlier transformed result of this vertex as out of date.
        object->vertices[i].transformed = 0;
    }
    if (object->vtlist == nullptr) {
        return;
    }
    for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
        t_vt *table = reinterpret_cast<t_vt *>(n);
        const uint32_t kind = table->mode & VTM_KIND;
        if ((kind == VTM_TRIANGLES || kind == VTM_WIRE) && table->vertexdata != nullptr) {
            for (uint32_t i = 0; i < table->vertexcount; i++) {
                T_FACE_CORNER *record = GetVertexRecord(table, i);
                RotateByMatrix(matrix, &record->normal);
                FVectorNormal(&record->normal, &record->normal);
            }
        }
        // Comes after the normals have been turned, and runs for tables of other kinds as well.
        CalcVertexTableTangents(table);
    }
}

// Null when the object is no camera target or no load is running. The passes use it to tell a
// target object from an ordinary one.
T_3D_CONTEXT *FindContextByTarget(t_object *object)
{
    T_SCENE_LOAD *load = _SceneLoad;
    for (t_Node *n = load != nullptr ? load->targets.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_TARGET_LINK *link = reinterpret_cast<T_TARGET_LINK *>(n);
        if (link->target == object) {
            return link->context;
        }
    }
    return nullptr;
}

// Called before an object is merged into a level group, so that nothing in the load's scene keeps
// pointing at the object that disappears.
void RetargetContexts(t_object *from, t_object *to)
{
    T_SCENE_LOAD *load = _SceneLoad;
    for (t_Node *n = load != nullptr ? load->targets.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_TARGET_LINK *link = reinterpret_cast<T_TARGET_LINK *>(n);
        if (link->target == from) {
            link->target = to;
        }
    }
    // Cameras and lights that follow the object follow its replacement.
    t_scene *scene = load != nullptr ? load->scene : nullptr;
    for (t_Node *n = scene != nullptr ? scene->contexts.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_3D_CONTEXT *context = reinterpret_cast<T_3D_CONTEXT *>(n);
        if (context->resource.parent == &from->resource) {
            context->resource.parent = &to->resource;
        }
    }
    for (t_Node *n = scene != nullptr ? scene->lights.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_LIGHT *light = reinterpret_cast<T_LIGHT *>(n);
        if (light->resource.parent == &from->resource) {
            light->resource.parent = &to->resource;
        }
        if (light->targetobject == from) {
            light->targetobject = to;
        }
    }
}

void UnlinkObject(t_object *object)
{
    DetachObject(object);
}

// A name that is not found leaves the order alone.
void MoveLightToHead(t_scene *scene, const char *name)
{
    if (T_LIGHT *light = FindLight(scene, name)) {
        SubNode(&light->resource.resource.node);
        AddHead(&scene->lights, &light->resource.resource.node);
    }
}

// ---- hierarchy passes -----------------------------------------------------------------

void FixCameraTarget(t_object *target)
{
    // An animated target has to stay, since the camera must follow it; a still one is needed just
    // once, as a point to aim at.
    T_3D_CONTEXT *context = FindContextByTarget(target);
    if (context == nullptr || GetObjectAnim(target) != nullptr) {
        return;
    }
    // Read before any linking, while the target's matrix is still its place in the world.
    context->target = {target->local.m[12], target->local.m[13], target->local.m[14]};
    AimFTarget(&context->camera.camera, &context->target);
    context->local = context->camera.camera;
    // Also frees the link between the camera and this target, through ForgetObject.
    RemoveObject(target);
}

// Hangs the node's item under the item of its parent node. The parent is looked up by id in the
// whole list, so it may stand after its child in the file. Matrices are not touched here; the
// localising steps convert them afterwards.
void LinkKeyframeNode(T_KEYFRAME_INFO *node)
{
    T_SCENE_LOAD *load = _SceneLoad;
    if (load == nullptr || node->parent == kNoParent || node->item == nullptr) {
        return;
    }
    T_KEYFRAME_INFO *parent = FindInfoById(load, node->parent);
    t_object *owner = parent != nullptr ? AsObject(parent->item) : nullptr;
    t_object *object = AsObject(node->item);
    // Lights and cameras stay in their scene lists and get just a parent pointer; a light's parent
    // also becomes the object it aims at.
    if (owner != nullptr && node->item->node.type == RT_LIGHTS) {
        T_LIGHT *light = reinterpret_cast<T_LIGHT *>(node->item);
        light->resource.parent = &owner->resource;
        light->targetobject = owner;
        return;
    }
    if (owner != nullptr && node->item->node.type == RT_CONTEXTS) {
        reinterpret_cast<T_3D_CONTEXT *>(node->item)->resource.parent = &owner->resource;
        return;
    }
    if (owner == nullptr && object != nullptr && parent != nullptr && parent->item != nullptr) {
        // A camera or a light carries no children: the object stays where its points are,
        // as its keys are in that parent's frame.
        node->keyed = 0;
    }
    // A camera's target object is left unlinked here, so its matrix remains a world matrix.
    if (owner == nullptr || object == nullptr || owner == object || FindContextByTarget(object) != nullptr) {
        return;
    }
    // A parent below its own child would make a loop.
    for (t_object *p = owner; p != nullptr; p = reinterpret_cast<t_object *>(p->resource.parent)) {
        if (p == object) {
            return;
        }
    }
    // Taken out of its old list and freed from its old parent before it is added to the new one,
    // since a node can be in one list at a time.
    SubNode(&object->resource.resource.node);
    object->resource.parent = nullptr;
    AddChildObject(owner, object);
}

void LocaliseContextMatrix(T_3D_CONTEXT *context)
{
    t_object *parent = reinterpret_cast<t_object *>(context->resource.parent);
    if (parent == nullptr) {
        return;
    }
    // The parent's matrix is still its place in the world, unless its keys placed it.
    FMATRIX world, inverse;
    LoadWorldMatrix(parent, &world);
    InvertAffineFMatrix(&world, &inverse);
    ComposeFMatrix(&inverse, &context->camera.camera, &context->local);
}

void LocaliseLightMatrix(T_LIGHT *light)
{
    t_object *parent = reinterpret_cast<t_object *>(light->resource.parent);
    if (parent == nullptr) {
        return;
    }
    FMATRIX world, inverse;
    LoadWorldMatrix(parent, &world);
    InvertAffineFMatrix(&world, &inverse);
    ComposeFMatrix(&inverse, &light->matrix, &light->local);
    // The point it aims at, one unit along its direction, in the target's frame.
    const float *m = light->matrix.m;
    // Elements 12 to 14 are the position and 8 to 10 the direction: a light at (5, 0, 2) facing
    // (0, 0, -1) aims at (5, 0, 1).
    fvector aim = {m[12] + m[8], m[13] + m[9], m[14] + m[10]};
    FMATRIX targetworld, targetinverse;
    LoadWorldMatrix(light->targetobject != nullptr ? light->targetobject : parent, &targetworld);
    InvertAffineFMatrix(&targetworld, &targetinverse);
    TransformFMatrixFV(&targetinverse, &aim, &light->target);
}

// An animated object cannot be frozen, and neither can its descendants or any ancestor up to the
// root. This must come before LocaliseObject, which leaves the vertices of a frozen object in
// world space.
void ClearStaticFlagUpwards(t_object *object)
{
    if (GetObjectAnim(object) == nullptr) {
        return;
    }
    ClearStaticTree(object);
    for (t_object *p = reinterpret_cast<t_object *>(object->resource.parent); p != nullptr;
         p = reinterpret_cast<t_object *>(p->resource.parent)) {
        p->flags &= ~uint32_t(OBJF_FROZEN);
    }
}

// Moves an object's points from world space into its own frame and makes its matrix relative to
// the parent. The parent's matrix must not have been converted yet, hence the children-first walk.
void LocaliseObject(t_object *object)
{
    _VisionBase.object = object;
    // A copy's and a dummy's keys are in the parent node's frame already.
    if (object->flags & OBJF_SHARED) {
        return;
    }
    if (object->flags & OBJF_KEYFRAME_DUMMY) {
        ResetObjectAnim(object);
        return;
    }
    // The vertices are left alone here; for a frozen object the matrix is applied to the centre
    // and the eight box corners instead.
    if (object->flags & OBJF_BOX_LOCKED) {
        if (object->flags & OBJF_FROZEN) {
            object->flags &= ~uint32_t(OBJF_FROZEN);
            object->flags |= OBJF_FROZEN;
            FMATRIX &m = object->local;
            fvector centre;
            TransformFMatrixFV(&m, &object->centre.pos, &centre);
            object->centre.pos = centre;
            if (object->box != nullptr && object->box->objvertices != nullptr) {
                for (uint32_t i = 0; i < 8; i++) {
                    fvector corner;
                    TransformFMatrixFV(&m, &object->box->objvertices[i].pos, &corner);
                    object->box->objvertices[i].pos = corner;
                }
            }
        }
        return;
    }
    T_SCENE_LOAD *load = _SceneLoad;
    const T_KEYFRAME_INFO *info = load != nullptr ? FindInfo(load, &object->resource.resource) : nullptr;
    // Without a keyframe node the pivot is the origin.
    const float pivot[3] = {info != nullptr ? info->pivot[0] : 0.0f, info != nullptr ? info->pivot[1] : 0.0f,
                            info != nullptr ? info->pivot[2] : 0.0f};
    const bool isstatic = (object->flags & OBJF_FROZEN) != 0;
    const uint32_t levels = CountObjectLevels(object);
    const int32_t current = object->lod != nullptr ? object->lod->current : 0;
    // TransformObjectVertices and the table list work on the selected level, so each level is
    // selected in turn and the former one restored after the loop.
    for (uint32_t level = 0; level < levels; level++) {
        if (object->lod != nullptr) {
            SetLOD(object, level);
        }
        // The inverse undoes the object's placement and the pivot is then subtracted: for an
        // unturned object at x 10 with pivot 1, a vertex at world x 13 ends at 2. This uses the
        // world matrix, so it must precede SetLocalMatrixFromParent.
        if (!isstatic) {
            FMATRIX inverse;
            InvertAffineFMatrix(&object->local, &inverse);
            inverse.m[12] -= pivot[0];
            inverse.m[13] -= pivot[1];
            inverse.m[14] -= pivot[2];
            TransformObjectVertices(object, &inverse);
        } else if (object->vtlist != nullptr) {
            for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
                CalcVertexTableTangents(reinterpret_cast<t_vt *>(n));
            }
        }
        // Buffers are built last, once positions, normals and tangents of this level are final.
        if (object->vtlist != nullptr) {
            for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
                BuildVertexTableBuffers(reinterpret_cast<t_vt *>(n));
            }
        }
    }
    if (object->lod != nullptr) {
        SetLOD(object, uint32_t(current));
    }
    if (!isstatic) {
        SetLocalMatrixFromParent(object, &object->local);
    }
    // The first keys are already in the parent's frame.
    if (info != nullptr && (info->keyed & KEYED_POSITION)) {
        object->local.m[12] = info->firstposition.x;
        object->local.m[13] = info->firstposition.y;
        object->local.m[14] = info->firstposition.z;
    }
    // Twelve elements cover the three axes and leave the position in 12 to 14, so a turn key and a
    // position key work independently.
    if (info != nullptr && (info->keyed & KEYED_TURN)) {
        for (uint32_t i = 0; i < 12; i++) {
            object->local.m[i] = info->firstturn.m[i];
        }
    }
    ResetObjectAnim(object);
}

// Replaces a dummy and its children by one object whose levels of detail are those children. It
// runs when matrices are local. If the group cannot be made, the dummy stays with the children not
// yet cut off.
void BuildLodGroup(t_object *dummy)
{
    if (!(dummy->flags & OBJF_LOD_DUMMY)) {
        return;
    }
    t_scene *scene = _SceneLoad != nullptr ? _SceneLoad->scene : nullptr;
    // The children are collected first because the steps below take them out of the dummy's list.
    std::vector<std::pair<uint32_t, t_object *>> children;
    for (t_Node *n = dummy->resource.children.head; n->succ != nullptr; n = n->succ) {
        children.push_back({TreeVertices(Child(n)), Child(n)});
    }
    if (children.empty() || scene == nullptr) {
        return;
    }
    // Most vertices first, equal counts in list order: children with 200, 900 and 200 become
    // levels 1, 0 and 2. The surplus removed below is therefore always the least detailed.
    std::stable_sort(children.begin(), children.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    if (children.size() > MAX_OBJECT_LODS) {
        myprintf(1, "BuildLodGroup: %s keeps %u of its %u levels", dummy->resource.resource.node.name,
                 MAX_OBJECT_LODS, unsigned(children.size()));
        for (size_t i = MAX_OBJECT_LODS; i < children.size(); i++) {
            RemoveObject(children[i].second);
        }
        children.resize(MAX_OBJECT_LODS);
    }
    t_object *first = children.front().second;
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    // The group hangs directly under the root while the first level's matrix was relative to the
    // dummy, so the two are multiplied.
    ComposeFMatrix(&dummy->local, &first->local, &init.matrix);
    init.flags = (dummy->flags & ~uint32_t(OBJF_LOD_DUMMY)) | OBJF_LOD;
    init.lodcount = 1;
    char name[LOAD_NAME_SIZE];
    std::snprintf(name, sizeof(name), "%s", dummy->resource.resource.node.name);
    t_object *group = CreateChildObject(&scene->root, name, &init);
    if (group == nullptr) {
        myprintf(0, "BuildLodGroup: Could not create %s", name);
        return;
    }
    SetResourceName(&group->resource.resource, name);
    group->shadowbox = first->shadowbox;
    group->number = ++_SceneLoad->objectcount;
    group->flags |= first->flags & kLodMask;
    CopyUserProps(group, first);
    // Read before the flag is cleared from the first level, as the descendants still have to
    // inherit it.
    const bool parentlod = (first->flags & OBJF_PARENT_LOD) != 0;
    first->flags &= ~uint32_t(OBJF_PARENT_LOD);
    RetargetContexts(first, group);
    for (t_Node *n = first->resource.children.head; n->succ != nullptr; n = n->succ) {
        AddLodChildObject(group, Child(n), parentlod);
    }
    // Done by hand because the geometry must move to the group between the forgetting and the
    // removal, which RemoveObject would do in one go.
    ForgetObject(_SceneLoad, first);
    TakeFirstLevel(group, first);
    RemoveResource(&first->resource.resource);
    for (size_t i = 1; i < children.size(); i++) {
        RetargetContexts(children[i].second, group);
        ForgetObject(_SceneLoad, children[i].second);
        // The descendants are matched first, while they still hang under this level; then the
        // level itself joins the group.
        AddLodLevels(group, children[i].second);
        AddObjectAsLOD(group, children[i].second);
    }
    RetargetContexts(dummy, group);
    SetLOD(group, 0);
    // Registration waits until the further levels have been added to the group and its
    // descendants.
    RegisterTree(scene, group);
    RemoveObject(dummy);
}

// ---- the load -------------------------------------------------------------------------

namespace {

// Called for each directory entry. The scene's own file is skipped so that it cannot be an
// instance of itself. The length test lets the extension and the bare name fit their buffers.
// Instance mode is switched on by the first library file found.
void AddLibraryFile(const char *name, uint8_t kind, void *data)
{
    T_SCENE_LOAD *load = static_cast<T_SCENE_LOAD *>(data);
    char extension[LOAD_NAME_SIZE], bare[LOAD_NAME_SIZE], own[LOAD_NAME_SIZE];
    if (kind != 0 || std::strlen(name) >= LOAD_NAME_SIZE) {
        return;
    }
    GetExtension(extension, name);
    StripPathAndExt(bare, name);
    StripPathAndExt(own, load->instancepath);
    if (std::strcmp(extension, "VSF") == 0 && !StrEqualNoCase(bare, own)) {
        NewNameTail(&load->objectfiles, bare, nullptr);
        load->instancemode = 1;
    }
}

// The order matters. Targets, lights and cameras are handled while objects still hold world
// matrices; frozen flags are settled before the objects are localised; level groups need local
// matrices; and boxes are calculated on the finished hierarchy.
void HierarchyPasses(T_SCENE_LOAD *load, t_scene *scene)
{
    t_List *objects = &scene->root.resource.children;
    // A copy of the targets is walked, because FixCameraTarget removes links from the list itself.
    std::vector<t_object *> targets;
    for (t_Node *n = load->targets.head; n->succ != nullptr; n = n->succ) {
        targets.push_back(reinterpret_cast<T_TARGET_LINK *>(n)->target);
    }
    for (t_object *target : targets) {
        // A target removed with an earlier one has no link left.
        if (FindContextByTarget(target) != nullptr) {
            FixCameraTarget(target);
        }
    }
    for (t_Node *n = load->info.head; n->succ != nullptr; n = n->succ) {
        LinkKeyframeNode(reinterpret_cast<T_KEYFRAME_INFO *>(n));
    }
    for (t_Node *n = scene->lights.head; n->succ != nullptr; n = n->succ) {
        LocaliseLightMatrix(reinterpret_cast<T_LIGHT *>(n));
    }
    for (t_Node *n = scene->contexts.head; n->succ != nullptr; n = n->succ) {
        T_3D_CONTEXT *context = reinterpret_cast<T_3D_CONTEXT *>(n);
        LocaliseContextMatrix(context);
        if (context->animation != nullptr) {
            ResetObjectAnim(reinterpret_cast<t_object *>(context));
        }
    }
    WalkParentsFirst(objects, ClearStaticFlagUpwards);
    WalkChildrenFirst(objects, LocaliseObject);
    // Just the root's own children are tried. A new group reached by this walk is passed over,
    // since it does not carry the dummy flag.
    for (t_Node *n = objects->head, *next; (next = n->succ) != nullptr; n = next) {
        BuildLodGroup(Child(n));
    }
    WalkParentsFirst(objects, BoundTree);
    // The keyframe nodes supply pivots and first keys to LocaliseObject, so they cannot go
    // earlier.
    EmptyList(&load->info, 0);
    if (!(load->flags & LOADF_INSTANCE_SOURCE)) {
        AddSceneFollowers(scene);
    }
}

void SceneSteps(T_SCENE_LOAD *load, t_scene *scene, const char *name)
{
    RunOcclusionTree(&scene->root.resource.children, scene);
    if (load->flags & LOADF_COLLISION_DB) {
        UpdateCollisionDatabase(scene, SCENE_CDB_CELL);
    }
    ReadSceneWorldIni(scene, name);
    // Two moves to the head leave "SkyLight" first and "SunLight" second when both exist; swapping
    // the calls would swap them.
    MoveLightToHead(scene, "SunLight");
    MoveLightToHead(scene, "SkyLight");
    // The mode is a request for one load and is cleared once served, so the next load does not
    // repeat it. The environment mode below works the same way.
    if (_VisionBase.shadowmode != 0) {
        SetSceneShadowMapping(scene, _VisionBase.shadowmode, _VisionBase.shadowsize);
        _VisionBase.shadowmode = 0;
    }
    if (_VisionBase.envmode != 0) {
        SetSceneEnvMapping(scene, _VisionBase.envmode, _VisionBase.envsize);
        scene->envmode = _VisionBase.envmode;
        scene->envsize = _VisionBase.envsize;
        _VisionBase.envmode = 0;
    }
    // Keeps the cast to uint32_t in range, the upper bound being the largest float below 2 to the
    // power 32. Zero, negative and NaN counts make no animation; 100.9 becomes 100 frames.
    if (load->framecount > 0.0f && load->framecount < 4294967040.0f) {
        if (T_SCENE_ANIM *anim = InitSceneAnim(scene)) {
            anim->framecount = uint32_t(load->framecount);
        }
    }
}

// The background the file gave, along the scene's first light.
void TakeBackGnd(T_SCENE_LOAD *load, t_scene *scene)
{
    // The loop below indexes both colour arrays with one count, so they must have the same length.
    static_assert(LOAD_BACKGND_COLOURS == BACKGND_COLOURS);
    const T_LOADED_BACKGND &read = load->backgnd;
    if (!read.read) {
        return;
    }
    // Taken after SceneSteps has moved the named lights, so the first light is "SkyLight" if there
    // is one, else "SunLight".
    const T_BACKGND_INIT init = {0, IsListEmpty(&scene->lights) ? nullptr : reinterpret_cast<T_LIGHT *>(scene->lights.head)};
    t_backgnd *b = CreateBackGnd(scene, &init);
    if (b == nullptr) {
        return;
    }
    b->skymode = read.skymode;
    b->groundmode = read.groundmode;
    b->groundlevel = read.groundlevel;
    for (uint32_t i = 0; i < BACKGND_COLOURS; i++) {
        b->colours[i] = {read.colours[i][0], read.colours[i][1], read.colours[i][2], read.colours[i][3]};
    }
    SetBackGndSkyTexture(b, OpenLoadedMap(read.maps[0]));
    b->groundtexture = OpenLoadedMap(read.maps[1]);
    b->planettexture = OpenLoadedMap(read.maps[2]);
    // Last, when the colours and textures from the file are in place.
    ApplyLightToBackGnd(scene);
}

}  // namespace

// The load's folder must be set before this call. The path is stored first because AddLibraryFile
// compares each file found with it.
void ReadInstanceLibrary(const char *name)
{
    T_SCENE_LOAD *load = _SceneLoad;
    if (load == nullptr || name == nullptr || std::strlen(name) >= LOAD_NAME_SIZE) {
        return;
    }
    std::snprintf(load->instancepath, sizeof(load->instancepath), "%s", name);
    ApplyFuncToDirectory(load->folder, "*.*", AddLibraryFile, 0, load);
}

t_scene *LoadSceneFile(const char *name)
{
    // Leaves room for the terminator in the fixed name buffers filled further down.
    if (name == nullptr || std::strlen(name) >= LOAD_NAME_SIZE) {
        return nullptr;
    }
    void *file = LoadFile(name, 0);
    const uint32_t size = file != nullptr ? GetLoadFileSize() : 0;
    const uint8_t *bytes = static_cast<const uint8_t *>(file);
    // The first two bytes must be the main chunk id of a 3D Studio file, 0x4D4D; anything else is
    // refused before a scene is made.
    if (file == nullptr || size < 2 || bytes[0] != 0x4D || bytes[1] != 0x4D) {
        FreeMemSafe(file);
        return nullptr;
    }
    // A load can run inside another for instances, so the outer context is remembered and put back
    // on the way out.
    T_SCENE_LOAD *outer = _SceneLoad;
    T_SCENE_LOAD *load = NewSceneLoadContext();
    t_scene *scene = load != nullptr ? static_cast<t_scene *>(AllocMemC(sizeof(t_scene))) : nullptr;
    if (scene == nullptr) {
        FreeSceneLoadContext(load);
        FreeMemSafe(file);
        _SceneLoad = outer;
        return nullptr;
    }
    _SceneLoad = load;
    load->filesize = size;
    load->scene = scene;
    load->progress = 0;
    if (outer == nullptr) {
        // The caller's hook hears the outermost load only: nested instance loads do not
        // start its count again.
        load->progresshook = _VisionBase.progress;
        load->progressdata = _VisionBase.progressdata;
    }
    if (load->progresshook != nullptr) {
        load->progresshook(load->progressdata, 0);
    }
    load->vertexscale = 1.0f;
    InitSceneLists(scene);
    // Named for its steps (the collision database is found by the name); the resource
    // layer gives the scene its own copy when it adds it.
    char bare[LOAD_NAME_SIZE];
    StripPathAndExt(bare, name);
    scene->resource.resource.node.name = bare;
    XGetPath(load->folder, name);
    AddBackSlashToPath(load->folder);
    AllocString(load->folder, &scene->folder);
    scene->loadflags = load->flags;
    if (load->flags & LOADF_INSTANCES) {
        ReadInstanceLibrary(name);
    }
    uint32_t offset = 0;
    ReadSceneChunk(bytes, size, &offset);
    // The chunk reader has finished with the bytes, so nothing kept in the scene may point into
    // them.
    FreeMemSafe(file);
    const bool source = (load->flags & LOADF_INSTANCE_SOURCE) != 0;
    if (!source) {
        // The water's first preparation, in the passes, hands a copy of its field to the
        // physics: the level's settings are in the field by then.
        ReadSceneWaterIni(scene, name);
    }
    HierarchyPasses(load, scene);
    if (!source) {
        SortMaterials(&scene->materials);
        FinishSky(scene);
    }
    // Comes after FinishSky, so the removed sky, sun, level and fog objects do not enlarge the
    // root's box.
    CalcObjectBoundingBox(&scene->root);
    _VisionBase.context = IsListEmpty(&scene->contexts) ? &Default3DContext
                                                        : reinterpret_cast<T_3D_CONTEXT *>(scene->contexts.head);
    if (!source) {
        SceneSteps(load, scene, name);
        TakeBackGnd(load, scene);
    }
    // The name points at a buffer on this function's stack and must be cleared before returning.
    scene->resource.resource.node.name = nullptr;
    if (load->progresshook != nullptr) {
        load->progresshook(load->progressdata, 100);
    }
    // The passes and steps above reach the load through _SceneLoad, so it is freed after the last
    // of them, and the outer load becomes current again.
    FreeSceneLoadContext(load);
    _SceneLoad = outer;
    return scene;
}
