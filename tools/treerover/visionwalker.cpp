// The scene walker's tree (what each scene, object and octree adds), choosing and showing
// its entries, the jump from an object to its entry, and the walker record.
#include "tools/treerover/visionwalker.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "application/appcommands.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/limner.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walker.h"
#include "vision/anim.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/octree.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

// Fills the scene branch of the walker tree and reacts when its entries are shown, selected or
// double-clicked. When an entry is added, VisionWalkerCallback hangs the scene's lists, the
// object's children, vertex tables and levels, or the octree beneath it; this needs no walker
// record. The other modes work on the record set by SetVisionWalker, whose viewport, camera and
// current node they change. Two static lists mark level and octree entries by their owner, since
// such entries' data does not say what they are. The stored view and the jump to an object's entry
// complete the set.
constexpr uint16_t kNoIcon = 0xFFFF;
constexpr uint16_t kIconMaterial = 4, kIconObject = 48, kIconLight = 50, kIconOther = 51;
constexpr uint32_t kInactiveMarks = WS_MINIMISED | WS_HIDDEN;
constexpr const char *kWorldIcons = "AppWorldIcons";

T_VISION_WALKER *current = nullptr;
// These stand in for the Treerover's settings while there is no Treerover configuration.
bool ownlevels = false, ownoctree = false;
// No node is put in these two lists here. Their addresses serve as owner marks on entries, and
// their walker words name the callback that goes with each kind.
t_List octreedisplay;
t_List loddisplay;
bool ownerlists = false;
constexpr uint16_t kWorldIconsOpen = 0x1CC;
// The tree's own reference: a row of the shared icon table would lend the table's without one.
T_TEXTURE_BANK *worldbank = nullptr;
// Remembers a failed open, so that a missing bank is not looked for again at each entry;
// CloseVisionWalker clears it.
bool worldmissing = false;

void InitOwnerLists()
{
    // Several entry points call this first because none can know which runs first; later calls
    // change nothing.
    if (ownerlists) {
        return;
    }
    InitList(&octreedisplay, "OctreeDisplay", nullptr, 0);
    InitList(&loddisplay, "LODdisplay", nullptr, 0);
    octreedisplay.walker = VisionWalkerCallback;
    loddisplay.walker = LODEntryCallback;
    ownerlists = true;
}

T_TEXTURE_BANK *WorldBank()
{
    // Without a display nothing is tried and nothing marked missing, so a later call can still
    // succeed.
    if (worldbank == nullptr && !worldmissing && _LimnerBase.display != nullptr) {
        worldbank = reinterpret_cast<T_TEXTURE_BANK *>(
            OpenResource(&_LimnerBase.display->banks, kWorldIcons, kWorldIconsOpen, 0));
        worldmissing = worldbank == nullptr;
    }
    return worldbank;
}

bool IsEmpty(const t_List *list)
{
    // A head pointer alone does not prove an entry: it may lead to the list's end mark, which
    // IsWalkerNode tells apart.
    return list == nullptr || list->head == nullptr || !IsWalkerNode(list->head);
}

uint16_t TypeOf(const void *node)
{
    // The data must begin with a t_Node. SceneOfEntry therefore rules out octree entries by owner
    // before it asks for a type.
    return static_cast<const t_Node *>(node)->type;
}

// The entry whose children hold this one; null at the top (the tree's own record).
T_TREE_ENTRY *ParentEntry(const T_TREE_ENTRY *entry)
{
    if (entry == nullptr || entry->parent == nullptr) {
        return nullptr;
    }
    // An entry's parent field points at the children list embedded in the entry above, so taking
    // off that member's offset gives the entry itself.
    auto *up = reinterpret_cast<T_TREE_ENTRY *>(reinterpret_cast<uint8_t *>(entry->parent) -
                                                 offsetof(T_TREE_ENTRY, children));
    return up->parent != nullptr ? up : nullptr;
}

// The first entry up from this one (itself included) that stands for a scene.
t_scene *SceneOfEntry(const T_TREE_ENTRY *entry)
{
    for (const T_TREE_ENTRY *e = entry; e != nullptr; e = ParentEntry(e)) {
        // The rows AddScene makes also carry the scene as data, so a light's entry already finds
        // its scene at the "Lights" row.
        if (e->data != nullptr && e->owner != &octreedisplay && e->owner != &loddisplay &&
            TypeOf(e->data) == RT_SCENES) {
            return static_cast<t_scene *>(e->data);
        }
    }
    return nullptr;
}

// Levels of an object and of the descendants that follow its level, as they were.
struct T_SAVED_LEVEL {
    t_object *object;
    int32_t current;
    uint32_t vertexcount;
    uint32_t facecount;
    T_VERTICE *vertices;
    t_List *vtlist;
};

void SaveLevels(t_object *object, std::vector<T_SAVED_LEVEL> *out, uint32_t depth)
{
    // An object without levels of its own adds no record, but its children are still visited.
    if (object->lod != nullptr) {
        out->push_back({object, object->lod->current, object->vertexcount, object->facecount, object->vertices,
                        object->vtlist});
    }
    if (depth >= TREE_BRANCH_LEVELS || object->resource.children.head == nullptr) {
        return;
    }
    for (t_Node *n = object->resource.children.head; IsWalkerNode(n); n = n->succ) {
        auto *child = reinterpret_cast<t_object *>(n);
        // Children without this flag keep their own level when the parent's is set, so they need
        // no saving.
        if (n->type == RT_3D_OBJECTS && (child->flags & OBJF_PARENT_LOD) != 0) {
            SaveLevels(child, out, depth + 1);
        }
    }
}

void RestoreLevels(const std::vector<T_SAVED_LEVEL> &saved)
{
    for (const T_SAVED_LEVEL &s : saved) {
        // lod needs no null test, because SaveLevels records only objects that have one. The
        // vertex and table pointers are put back as they were; the data behind them is not copied.
        s.object->lod->current = s.current;
        s.object->vertexcount = s.vertexcount;
        s.object->facecount = s.facecount;
        s.object->vertices = s.vertices;
        s.object->vtlist = s.vtlist;
    }
}

void AddTables(T_TREE_ENTRY *entry, t_object *object)
{
    // The tables are those of the level the object has at this moment, which is why AddObject sets
    // a level before each call.
    t_List *tables = object->vtlist;
    if (tables == nullptr || tables->head == nullptr) {
        return;
    }
    tables->walker = VisionWalkerCallback;
    // An object with no vertices keeps the walker on its list but gets no table entries.
    if (object->vertexcount != 0) {
        AddListToWalkerTreeWithIcons(entry, tables, ResourceTypeIcons, false);
    }
}

// Children come first, then the vertex tables: directly under the object, or one "LOD n" entry for
// each level when levels are wanted. With three levels that gives "LOD 0", "LOD 1" and "LOD 2",
// each holding its own tables.
void AddObject(t_object *object, T_TREE_ENTRY *entry)
{
    t_List *children = &object->resource.children;
    if (children->head != nullptr) {
        children->walker = VisionWalkerCallback;
        AddListToWalkerTreeWithIcons(entry, children, ResourceTypeIcons, false);
    }
    if ((object->flags & OBJF_LOD) == 0 || object->lod == nullptr || !VisionWalkerShowsLevels()) {
        AddTables(entry, object);
        return;
    }
    // A running game draws the object at its level: it is given back after the walk.
    std::vector<T_SAVED_LEVEL> saved;
    SaveLevels(object, &saved, 0);
    const uint32_t levels = CountObjectLevels(object);
    for (uint32_t i = 0; i < levels; i++) {
        SetLOD(object, i);
        char name[16];
        // WalkerEntryLevel reads the level back from the digits at the end of this name, so the
        // number must stay last.
        std::snprintf(name, sizeof(name), "LOD %u", i);
        T_TREE_ENTRY *e = AddWalkerTreeEntry(&entry->children, WorldBank(), name, kIconObject);
        if (e == nullptr) {
            // Leaves the loop rather than the function, because the saved levels must still be put
            // back.
            break;
        }
        // The owner is what later tells this entry from the object's own, since both have the same
        // object as data.
        e->owner = &loddisplay;
        e->data = object;
        AddTables(e, object);
    }
    RestoreLevels(saved);
}

void AddOctree(T_TREE_ENTRY *entry, t_scene *scene)
{
    if (scene->octree == nullptr || scene->octree->root == nullptr || !VisionWalkerShowsOctree()) {
        return;
    }
    AddOctreeToWalkerTree(entry, &scene->octree->root->node, WorldBank());
}

void AddScene(t_scene *scene, T_TREE_ENTRY *entry)
{
    t_List *children = &scene->resource.children;
    if (children->head != nullptr) {
        children->walker = VisionWalkerCallback;
        AddListToWalkerTreeWithIcons(entry, children, ResourceTypeIcons, false);
    }
    struct Row {
        const char *name;
        t_List *list;
        uint16_t icon;
        t_ListWalker walker;
    };
    // A scene without an animation block gives a null list, which IsEmpty skips like an empty one.
    t_List *anims = scene->animations != nullptr ? &scene->animations->anims : nullptr;
    // Row order is the order in the tree. The row without a name is no list: it marks where the
    // octree goes.
    const Row rows[] = {
        {"Objects", &scene->root.resource.children, kIconObject, VisionWalkerCallback},
        {"Materials", &scene->materials, kIconMaterial, VisionWalkerCallback},
        {"Lights", &scene->lights, kIconLight, VisionWalkerCallback},
        {"Contexts", &scene->contexts, kIconOther, VisionWalkerCallback},
        {"Dynamic Envs", &scene->dynamicenv, kIconOther, EnvMapWalkerCallback},
        {"Static Envs", &scene->staticenv, kIconOther, EnvMapWalkerCallback},
        {"Dynamic Shadows", &scene->dynamicshadows, kIconOther, ShadowWalkerCallback},
        {"Static Shadows", &scene->staticshadows, kIconOther, ShadowWalkerCallback},
        {"Occluders", &scene->occluders, kIconOther, VisionWalkerCallback},
        {nullptr, nullptr, kIconOther, nullptr},   // the octree's place
        {"Animations", anims, kIconOther, AnimationWalkerCallback},
        {"Vertex Handlers", &scene->vertexhandlers, kIconOther, VertexHandlerWalkerCallback},
    };
    for (const Row &r : rows) {
        if (r.name == nullptr) {
            AddOctree(entry, scene);
            continue;
        }
        if (IsEmpty(r.list)) {
            continue;
        }
        T_TREE_ENTRY *e = AddWalkerTreeEntry(&entry->children, WorldBank(), r.name, r.icon);
        if (e == nullptr) {
            return;
        }
        // Having the scene as data lets SceneOfEntry stop here. The owner is left unset, and
        // ShowObjectInVisionWalker relies on that to pass over these rows when it looks for the
        // scene's own entry.
        e->data = scene;
        r.list->walker = r.walker;
        AddListToWalkerTreeWithIcons(e, r.list, ResourceTypeIcons, false);
    }
}

// Adds a node and, below it, its children by recursion. Only the top call passes a name, "Octree";
// the nodes beneath are called "Leaf" or "Branch" by their kind.
T_TREE_ENTRY *AddOctreeNode(T_TREE_ENTRY *entry, T_OCTREE_NODE *node, T_TEXTURE_BANK *bank, const char *name,
                            uint32_t depth)
{
    const bool leaf = node->kind == OCTREE_LEAF;
    T_TREE_ENTRY *e = AddWalkerTreeEntry(&entry->children, bank, name != nullptr ? name : leaf ? "Leaf" : "Branch",
                                         bank != nullptr ? kIconOther : kNoIcon);
    if (e == nullptr) {
        return nullptr;
    }
    e->owner = &octreedisplay;
    e->data = node;
    // Deeper than a tree shows, the entries would only cost memory.
    if (leaf || depth + 1 >= TREE_BRANCH_LEVELS) {
        return e;
    }
    // The cast holds only for a node that is no leaf; leaves have returned above.
    auto *inner = reinterpret_cast<T_OCTREE_INNER *>(node);
    for (T_OCTREE_NODE *child : inner->child) {
        // Empty child slots are passed over, so a branch may show fewer entries than it has slots.
        if (child != nullptr) {
            AddOctreeNode(e, child, bank, nullptr, depth + 1);
        }
    }
    return e;
}

// Pitch and heading that look along the vector turned into the object's frame.
void TurnTowards(T_VIEWPORT *viewport, t_object *object, fvector v)
{
    // Elements 0 to 2, 4 to 6 and 8 to 10 are the object's axes; the dot product with each gives
    // the vector's share along that axis.
    const float *m = object->absolute.m;
    // The transposed rotation: the vector's components along the object's axes.
    fvector d = {v.x * m[0] + v.y * m[1] + v.z * m[2], v.x * m[4] + v.y * m[5] + v.z * m[6],
                 v.x * m[8] + v.y * m[9] + v.z * m[10]};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Two points that coincide give no direction, so the viewport keeps the angles it had.
    if (length <= 0.0f || !std::isfinite(length)) {
        return;
    }
    d = {d.x / length, d.y / length, d.z / length};
    // Rounding can leave a component a hair beyond 1, where asin has no result, hence the clamp.
    // With an unturned object, a vector along +y gives pitch 0 and yaw a quarter turn; one along
    // +z gives a pitch of minus a quarter turn.
    viewport->config->pitch = -std::asin(std::fmax(-1.0f, std::fmin(1.0f, d.z)));
    viewport->config->yaw = std::atan2(d.y, d.x);
}

// Moves the camera for a double click, depending on both the clicked node and the one shown before
// it. It must run before Choose, which overwrites w->current with the clicked node.
void DoubleClick(T_VISION_WALKER *w, void *node)
{
    T_VIEWPORT *vp = w->viewport;
    if (vp == nullptr || vp->config == nullptr || w->view == nullptr) {
        return;
    }
    const uint16_t type = TypeOf(node);
    const bool linked = (w->view->flags & VWV_LINK_CAMERA) != 0;
    const void *shown = w->current;
    if (type == RT_3D_OBJECTS) {
        auto *object = static_cast<t_object *>(node);
        fvector centre;
        GetObjectWorldCentre(object, &centre);
        // Going from a scene to one of its objects with the camera linked, the angles are worked
        // out from the vector that runs from the object's centre to the old target.
        if (shown != nullptr && TypeOf(shown) == RT_SCENES && linked) {
            const fvector &t = vp->config->target;
            TurnTowards(vp, object, {t.x - centre.x, t.y - centre.y, t.z - centre.z});
        }
        vp->config->position = centre;
        CalcViewPortCamera(vp);
        // Taken after the camera is calculated, so the view remembers the target that belongs to
        // the new position.
        w->view->target = vp->config->target;
    } else if (type == RT_SCENES && shown != nullptr && TypeOf(shown) == RT_3D_OBJECTS && linked &&
               w->view->cameramode < VWC_LOOK) {
        auto *object = static_cast<t_object *>(const_cast<void *>(shown));
        fvector centre;
        GetObjectWorldCentre(object, &centre);
        const fvector &t = vp->config->target;
        // The reverse of the object case: the vector runs from the target to the object's centre.
        // TurnTowards changes only the angles, so t still reads the old target.
        TurnTowards(vp, object, {centre.x - t.x, centre.y - t.y, centre.z - t.z});
        // The centre is added to the position, not put in its place: position (1, 0, 0) with
        // centre (10, 5, 0) becomes (11, 5, 0).
        vp->config->position.x += centre.x;
        vp->config->position.y += centre.y;
        vp->config->position.z += centre.z;
    }
    // After an object this writes back the value just stored; for other nodes it returns the
    // viewport to the target the view remembers.
    vp->config->target = w->view->target;
    if (w->view->cameramode >= VWC_LOOK && (type == RT_3D_OBJECTS || type == NT_VERTEX_TABLE || type == RT_SCENES)) {
        CalcViewPortFocus(vp);
    }
}

void ShowObject(T_VISION_WALKER *w, t_object *object)
{
    w->selected = object;
    if (w->viewport != nullptr) {
        w->viewport->scene = GetSceneFromDObject(object);
    }
}

// The level an entry names, when the object has it; -1 otherwise.
int32_t CheckedLevel(const T_TREE_ENTRY *entry, const t_object *object)
{
    const int32_t level = WalkerEntryLevel(entry);
    // The sign is tested before the unsigned comparison, where -1 would turn into a huge number.
    // Levels count from 0, so "LOD 2" on an object with two levels gives -1.
    return level >= 0 && uint32_t(level) < CountObjectLevels(object) ? level : -1;
}

// Points the record and its viewport at the node, by the node's type. VisionWalkerCallback has set
// w->camera to null beforehand, so it stays null unless a case here sets it. A type without a case
// changes only w->current.
void Choose(T_VISION_WALKER *w, void *node, T_TREE_ENTRY *entry)
{
    w->current = node;
    T_VIEWPORT *vp = w->viewport;
    switch (TypeOf(node)) {
    case NT_VERTEX_TABLE: {
        w->table = static_cast<t_vt *>(node);
        // A table does not tell whose it is, so the object is taken from the entry above: either a
        // level entry or the object's own.
        T_TREE_ENTRY *parent = ParentEntry(entry);
        t_object *object = nullptr;
        if (parent != nullptr && parent->owner == &loddisplay) {
            object = static_cast<t_object *>(parent->data);
            const int32_t level = CheckedLevel(parent, object);
            // Stored as the level plus one, so that 0 can mean no particular level: a table under
            // "LOD 2" gives 3.
            w->level = level >= 0 ? uint32_t(level) + 1 : 0;
        } else if (parent != nullptr && parent->data != nullptr && TypeOf(parent->data) == RT_3D_OBJECTS) {
            object = static_cast<t_object *>(parent->data);
        }
        if (object != nullptr) {
            ShowObject(w, object);
        }
        return;
    }
    case RT_3D_OBJECTS:
        ShowObject(w, static_cast<t_object *>(node));
        return;
    case RT_CONTEXTS: {
        auto *context = static_cast<T_3D_CONTEXT *>(node);
        w->camera = context;
        auto *parent = reinterpret_cast<t_object *>(context->resource.parent);
        // Done before the copy below, so that what it works out in the context reaches the
        // viewport too.
        CalcContextPos(context, parent, nullptr);
        if (vp == nullptr) {
            return;
        }
        // The copy is in no list and owns none of the context's text or track.
        const char *name = vp->context.resource.resource.node.name;
        // This overwrites the viewport context's own name pointer, which is why it was saved above
        // and is put back below.
        vp->context = *context;
        vp->context.resource.resource.node.succ = nullptr;
        vp->context.resource.resource.node.pred = nullptr;
        vp->context.resource.resource.node.name = const_cast<char *>(name);
        vp->context.resource.resource.namesize = 0;
        vp->context.userprops = nullptr;
        vp->context.userpropslength = 0;
        vp->context.animation = nullptr;
        // A context with no parent object cannot lead to its scene, so the scene is found through
        // the tree instead.
        vp->scene = parent != nullptr ? GetSceneFromDObject(parent) : SceneOfEntry(entry);
        return;
    }
    case RT_MATERIALS: {
        auto *material = static_cast<T_MATERIAL *>(node);
        t_scene *preview = w->preview;
        // A material is shown on the first object of the preview scene.
        t_object *first = preview != nullptr && IsWalkerNode(preview->root.resource.children.head)
                              ? reinterpret_cast<t_object *>(preview->root.resource.children.head)
                              : nullptr;
        // Without a preview holding an object and a table, or without a viewport, the view stays
        // as it is, though w->current already names the material.
        if (first == nullptr || first->vtlist == nullptr || !IsWalkerNode(first->vtlist->head) || vp == nullptr) {
            return;
        }
        // The table only points at the material, which must therefore outlast its time in the
        // preview.
        reinterpret_cast<t_vt *>(first->vtlist->head)->material = material;
        UpdateMaterialInScene(preview, material, 2);
        vp->scene = preview;
        vp->config->position = {0.0f, 0.0f, 0.0f};
        if (IsWalkerNode(preview->contexts.head)) {
            const float *a = first->local.m;
            const float *c = reinterpret_cast<T_3D_CONTEXT *>(preview->contexts.head)->camera.camera.m;
            // Elements 12 to 14 hold the two positions. The distance between them becomes the
            // viewport's: offsets of 3, 4 and 0 give 5.
            const float dx = a[12] - c[12], dy = a[13] - c[13], dz = a[14] - c[14];
            vp->config->distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        return;
    }
    case RT_LIGHTS:
        if (vp == nullptr) {
            return;
        }
        // The search starts one entry up because the light itself is no scene.
        vp->scene = SceneOfEntry(ParentEntry(entry));
        // The viewport's own context becomes the camera, and the next call fills it from the
        // light, so the light itself is not altered.
        w->camera = &vp->context;
        SetCameraFromLight(&vp->context.camera, static_cast<T_LIGHT *>(node));
        return;
    case RT_SCENES:
        if (vp == nullptr) {
            return;
        }
        // In the modes below VWC_LOOK the camera stays null, as the callback left it.
        if (w->view != nullptr && w->view->cameramode >= VWC_LOOK) {
            w->camera = &vp->context;
        }
        vp->scene = static_cast<t_scene *>(node);
        return;
    default:
        return;
    }
}

void ClearInactiveMarks(T_VISION_WALKER *w)
{
    // IsWindow comes before the state is read, since the record may still hold the pointer of a
    // window that has gone.
    if (w->window != nullptr && IsWindow(w->window) && (w->window->state & kInactiveMarks) != 0) {
        w->window->state &= ~kInactiveMarks;
        // Its regions were made while it was hidden.
        if (T_WINDOW_MANAGER *manager = CurrentWindowManager()) {
            manager->flags |= WMF_REBUILD;
        }
    }
}

}  // namespace

// ---- the stored view --------------------------------------------------------------------------

namespace {

// Writing byte by byte, low byte first, fixes the stored order whatever the machine's own: 0x1234
// becomes 34 12.
void PutU16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutF32(uint8_t *p, float f)
{
    uint32_t v;
    // Copies the float's bits rather than converting its value: 1.0 is 0x3F800000 and is stored as
    // 00 00 80 3F.
    std::memcpy(&v, &f, 4);
    for (int i = 0; i < 4; i++) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

uint16_t GetU16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

float GetF32(const uint8_t *p)
{
    const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

}  // namespace

void WriteVisionWalkerView(const T_VISION_WALKER_VIEW *view, uint8_t out[VISION_WALKER_VIEW_BYTES])
{
    // Clears the whole block first, so bytes that no field covers are the same at each write.
    std::memset(out, 0, VISION_WALKER_VIEW_BYTES);
    PutU16(out, view->flags);
    PutU16(out + 2, view->cameramode);
    PutF32(out + 4, view->speed);
    PutF32(out + 8, view->target.x);
    PutF32(out + 12, view->target.y);
    PutF32(out + 16, view->target.z);
    // The sixteen floats take bytes 20 to 83; the viewport's configuration follows at its own
    // fixed offset.
    for (int i = 0; i < 16; i++) {
        PutF32(out + 20 + 4 * i, view->matrix.m[i]);
    }
    WriteVPConfig(&view->config, out + VISION_WALKER_VIEW_CONFIG);
}

// Takes only a block of exactly the written size. Values that cannot be used are replaced one at a
// time rather than failing the whole view.
bool ReadVisionWalkerView(T_VISION_WALKER_VIEW *view, const uint8_t *bytes, uint32_t size)
{
    if (bytes == nullptr || size != VISION_WALKER_VIEW_BYTES) {
        return false;
    }
    // Starting from a copy keeps whatever the block does not carry, and leaves the caller's view
    // unchanged if the configuration is refused.
    T_VISION_WALKER_VIEW v = *view;
    v.flags = GetU16(bytes);
    v.cameramode = GetU16(bytes + 2);
    v.speed = GetF32(bytes + 4);
    v.target = {GetF32(bytes + 8), GetF32(bytes + 12), GetF32(bytes + 16)};
    for (int i = 0; i < 16; i++) {
        v.matrix.m[i] = GetF32(bytes + 20 + 4 * i);
    }
    if (!ReadVPConfig(&v.config, bytes + VISION_WALKER_VIEW_CONFIG, VISION_WALKER_VIEW_BYTES - VISION_WALKER_VIEW_CONFIG)) {
        return false;
    }
    // A stored block is outside input: what no camera can use takes the opening values.
    if (!std::isfinite(v.speed) || v.speed <= 0.0f || v.speed > VISION_WALKER_FASTEST) {
        v.speed = VISION_WALKER_SPEED;
    }
    // The viewport's reader already took a distance that is no number as its default.
    if (!(v.config.distance > 0.0f)) {
        v.config.distance = VISION_WALKER_DISTANCE;
    }
    if (!std::isfinite(v.target.x) || !std::isfinite(v.target.y) || !std::isfinite(v.target.z)) {
        v.target = {0.0f, 0.0f, 0.0f};
    }
    for (float f : v.matrix.m) {
        if (!std::isfinite(f)) {
            // One bad element discards the whole matrix, since the other fifteen would make no
            // sensible rotation without it.
            FMatMakeIdentity(&v.matrix);
            break;
        }
    }
    // The mode is unsigned, so the upper bound is the only one to test.
    if (v.cameramode > VWC_FAST) {
        v.cameramode = VWC_ROTATE;
    }
    *view = v;
    return true;
}

// ---- the walker ----------------------------------------------------------------------------

void SetVisionWalker(T_VISION_WALKER *walker)
{
    // Only the pointer is kept. Until a record is set, the callbacks still build the tree but
    // ignore shows and clicks.
    current = walker;
}

T_VISION_WALKER *VisionWalker()
{
    return current;
}

// Builds the record, its view block and its viewport, or returns null with nothing left allocated.
// The caller releases the record with FreeVisionWalker.
T_VISION_WALKER *NewVisionWalker()
{
    auto *w = static_cast<T_VISION_WALKER *>(AllocMemC(sizeof(T_VISION_WALKER)));
    if (w == nullptr) {
        return nullptr;
    }
    w->view = static_cast<T_VISION_WALKER_VIEW *>(AllocMemC(sizeof(T_VISION_WALKER_VIEW)));
    InitList(&w->selection, "selection", nullptr, 0);
    if (w->view != nullptr) {
        w->view->speed = VISION_WALKER_SPEED;
        FMatMakeIdentity(&w->view->matrix);
        SetDefaultViewPortConfig(&w->view->config);
        // The configuration lives in the view block, not with the viewport.
        w->view->config.flags &= ~VPF_OWNED;
        T_VIEWPORT_INIT init = {};
        // The viewport works directly on the view block's configuration, so camera changes land in
        // what WriteVisionWalkerView stores.
        init.config = &w->view->config;
        init.selection = &w->selection;
        w->viewport = NewViewPort(&init);
    }
    if (w->view == nullptr || w->viewport == nullptr) {
        // FreeVisionWalker copes with a half-built record, as long as the parts not yet made read
        // as null.
        FreeVisionWalker(w);
        return nullptr;
    }
    // Its own reference: the record may outlive the inspector's tree and the banks it opened.
    if (_LimnerBase.display != nullptr) {
        // A bank that cannot be opened leaves iconbank null and does not fail the record.
        w->iconbank =
            reinterpret_cast<T_TEXTURE_BANK *>(OpenResource(&_LimnerBase.display->banks, kWorldIcons, kWorldIconsOpen, 0));
    }
    return w;
}

void FreeVisionWalker(T_VISION_WALKER *walker)
{
    if (walker == nullptr) {
        return;
    }
    // Otherwise the callbacks would go on using a record that has been freed.
    if (current == walker) {
        current = nullptr;
    }
    if (walker->viewport != nullptr) {
        // The selection list lies inside the record and the configuration inside the view block.
        // Both are detached before DelViewPort, so that it does not release memory it does not
        // own; the view block is freed only after it.
        walker->viewport->selection = nullptr;
        if (walker->viewport->config != nullptr) {
            walker->viewport->config->flags &= ~VPF_OWNED;
        }
        DelViewPort(walker->viewport);
    }
    if (walker->view != nullptr) {
        FreeMem(walker->view, sizeof(T_VISION_WALKER_VIEW));
    }
    if (walker->iconbank != nullptr) {
        RemoveResource(&walker->iconbank->resource);
    }
    FreeMem(walker, sizeof(T_VISION_WALKER));
}

// Opens the sphere scene that materials are shown on, or returns null if its path cannot be built
// or the file is not there. It does not set the walker's preview itself; that is left to the
// caller.
t_scene *OpenVisionWalkerPreview()
{
    T_RESOURCE_HANDLER *objects = GetResourceHandler(RT_3D_OBJECTS);
    const char *system = _ResourceBase.systempath.text;
    if (objects == nullptr || objects->folder.text == nullptr || system == nullptr) {
        return nullptr;
    }
    char path[1024];
    const int n = std::snprintf(path, sizeof(path), "%s%s%s%s", system, objects->folder.text, "Gremlins\\Sphere",
                                objects->extension != nullptr ? objects->extension : ".3ds");
    // snprintf returns the length it wanted, so 1024 or more means the path was cut short and
    // would name some other file.
    if (n <= 0 || size_t(n) >= sizeof(path) || !ResourceExists(&_VisionBase.scenes, path, RF_FULLPATH)) {
        return nullptr;
    }
    return reinterpret_cast<t_scene *>(OpenResource(&_VisionBase.scenes, path, RF_FULLPATH, 0));
}

void ForgetVisionWalkerNodes(T_VISION_WALKER *walker)
{
    if (walker == nullptr) {
        return;
    }
    // These pointers lead to nodes the walker does not own. They must be dropped before such nodes
    // go, because DoubleClick reads the type of w->current at the next click. Nothing is freed
    // here.
    walker->current = nullptr;
    if (walker->viewport != nullptr) {
        walker->viewport->scene = nullptr;
    }
    walker->selected = nullptr;
    walker->table = nullptr;
    walker->octree = nullptr;
}

bool VisionWalkerShowsLevels()
{
    const T_TREEROVER_CONFIG *config = TreeroverConfig();
    // The Treerover's setting wins whenever there is a configuration; the walker's own switch
    // counts only without one.
    return config != nullptr ? (config->settings & TRS_LODS) != 0 : ownlevels;
}

bool VisionWalkerShowsOctree()
{
    const T_TREEROVER_CONFIG *config = TreeroverConfig();
    return config != nullptr ? (config->settings & TRS_OCTREE) != 0 : ownoctree;
}

void SetVisionWalkerSettings(bool levels, bool octree)
{
    // These have no visible effect while a Treerover configuration exists, and a tree already
    // built stays as it is until it is rebuilt.
    ownlevels = levels;
    ownoctree = octree;
}

void InstallVisionWalker(T_TREE_ENTRY *)
{
    InitOwnerLists();
    // Only scenes are registered by type; the lists below them get their walkers as AddScene,
    // AddObject and AddTables reach them.
    SetResourceTypeWalker(RT_SCENES, VisionWalkerCallback);
}

void CloseVisionWalker()
{
    CloseResourceTypeIcons(ResourceTypeIcons, RESOURCE_ICON_ROWS);
    // Lets the next opening try again for a bank that was missing this time.
    worldmissing = false;
    if (worldbank != nullptr) {
        RemoveResource(&worldbank->resource);
        worldbank = nullptr;
    }
}

// Serves scenes, objects, tables, contexts, materials, lights and octree nodes alike. WALKER_ADDED
// extends the tree and works without a walker record; the show, select and double-click modes act
// on the current record; other modes are ignored.
uint16_t VisionWalkerCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *entry)
{
    InitOwnerLists();
    if (node == nullptr) {
        return 0;
    }
    if (mode == WALKER_ADDED) {
        // Octree entries are left out because AddOctreeNode has already added everything below
        // them, and their data is no typed resource node.
        if (entry == nullptr || entry->owner == &octreedisplay) {
            return 0;
        }
        switch (TypeOf(node)) {
        case RT_SCENES:
            AddScene(static_cast<t_scene *>(node), entry);
            break;
        case RT_3D_OBJECTS:
            AddObject(static_cast<t_object *>(node), entry);
            break;
        default:
            break;
        }
        return 0;
    }
    if (mode != WALKER_SHOW && mode != WALKER_SELECT && mode != WALKER_DOUBLE_CLICK) {
        return 0;
    }
    T_VISION_WALKER *w = current;
    if (w == nullptr) {
        return 0;
    }
    w->octree = nullptr;
    // The octree node is kept in w->octree and its scene takes its place, so the code below can
    // safely ask for a type and shows the whole scene.
    if (entry != nullptr && entry->owner == &octreedisplay) {
        w->octree = static_cast<T_OCTREE_NODE *>(node);
        node = SceneOfEntry(entry);
        if (node == nullptr) {
            return 0;
        }
    }
    // Clears the camera of the last choice before a new one; Choose sets it again only for nodes
    // that provide one.
    w->camera = nullptr;
    if (mode == WALKER_SELECT) {
        ClearInactiveMarks(w);
        return 0;
    }
    // This order matters: DoubleClick compares the clicked node with w->current, and Choose then
    // replaces it.
    if (mode == WALKER_DOUBLE_CLICK) {
        DoubleClick(w, node);
    }
    Choose(w, node, entry);
    return 0;
}

// Handles the "LOD n" entries, whose data is the object and whose level is found only in their
// name. Showing one sets the level, object and scene; selecting or double-clicking only makes the
// object current again and brings the view back to its target.
uint16_t LODEntryCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *entry)
{
    T_VISION_WALKER *w = current;
    if (w == nullptr || node == nullptr) {
        return 0;
    }
    auto *object = static_cast<t_object *>(node);
    if (mode == WALKER_SHOW) {
        const int32_t level = CheckedLevel(entry, object);
        // Again the level plus one: "LOD 0" gives 1, and a name without a valid level gives 0.
        w->level = level >= 0 ? uint32_t(level) + 1 : 0;
        w->current = object;
        ShowObject(w, object);
    }
    if (mode == WALKER_SHOW || (mode >= WALKER_SELECT && mode <= WALKER_DOUBLE_CLICK)) {
        ClearInactiveMarks(w);
        w->current = object;
        if (w->viewport != nullptr && w->view != nullptr) {
            // The target is put back before the recalculation, which works out the focus from
            // VWC_LOOK upwards and the camera in the modes below.
            w->viewport->config->target = w->view->target;
            if (w->view->cameramode >= VWC_LOOK) {
                CalcViewPortFocus(w->viewport);
            } else {
                CalcViewPortCamera(w->viewport);
            }
        }
    }
    return 0;
}

// ---- the tree ------------------------------------------------------------------------------

T_TREE_ENTRY *AddOctreeToWalkerTree(T_TREE_ENTRY *entry, T_OCTREE_NODE *node, T_TEXTURE_BANK *bank)
{
    InitOwnerLists();
    if (entry == nullptr || node == nullptr) {
        return nullptr;
    }
    // The levels above count towards what a path holds.
    uint32_t depth = 1;
    // Counts the given entry and those above it: an entry with one entry above it gives 3, and the
    // octree's children then start at 4. AddOctreeNode stops at TREE_BRANCH_LEVELS on this count.
    for (const T_TREE_ENTRY *e = entry; e != nullptr; e = ParentEntry(e)) {
        depth++;
    }
    return AddOctreeNode(entry, node, bank, "Octree", depth);
}

t_List *OctreeDisplayList()
{
    InitOwnerLists();
    return &octreedisplay;
}

t_List *LODDisplayList()
{
    InitOwnerLists();
    return &loddisplay;
}

int32_t WalkerEntryLevel(const T_TREE_ENTRY *entry)
{
    const char *name = entry != nullptr ? entry->node.name : nullptr;
    if (name == nullptr) {
        return -1;
    }
    const size_t length = std::strlen(name);
    size_t first = length;
    // Steps back over the digits at the end. In "LOD 12" first goes from 6 to 4, and the loop
    // below reads 1, then 2, giving 12. A name that ends in no digit gives -1.
    while (first > 0 && name[first - 1] >= '0' && name[first - 1] <= '9') {
        first--;
    }
    // More digits than a level count has are no level.
    if (first == length || length - first > 4) {
        return -1;
    }
    int32_t level = 0;
    for (size_t i = first; i < length; i++) {
        level = level * 10 + (name[i] - '0');
    }
    return level;
}

// ---- the jump ------------------------------------------------------------------------------

void ShowObjectInVisionWalker(t_object *object)
{
    // Finds the object's entry, opens the tree down to it, shows the object through the usual
    // callback and asks the window to fit it. The viewport is moved to the object first, so that
    // happens even if no entry is found.
    T_VISION_WALKER *w = current;
    if (w == nullptr || object == nullptr) {
        return;
    }
    if (w->viewport != nullptr) {
        fvector centre;
        GetObjectWorldCentre(object, &centre);
        w->viewport->config->position = centre;
    }
    t_Tree *tree = TreeroverTree();
    T_TREE_ENTRY *scenes = FindTreeBranch(TreeroverRoot(), "Scenes");
    T_TREE_ENTRY *found = FindTreeBranch(scenes, object->resource.resource.node.name);
    if (tree == nullptr || found == nullptr) {
        return;
    }
    // A fallback: if the deeper path cannot be opened, the jump still leads to the entry found by
    // name.
    w->jump = found;
    ResetTreeEntry(tree);
    // Below its scene an object's entry lies under "Objects" and its ancestors.
    auto *parent = reinterpret_cast<t_object *>(object->resource.parent);
    // True for an object at least two steps below the scene's root object; one directly beneath
    // the root is reached by the found entry alone.
    const bool child = parent != nullptr && parent->resource.parent != nullptr;
    T_TREE_ENTRY *from = found;
    if (child) {
        for (T_TREE_ENTRY *e = found; e != nullptr; e = ParentEntry(e)) {
            // The scene's own entry, not one of its lists' (those have no owner).
            if (e->data != nullptr && e->owner != nullptr && e->owner != &octreedisplay && e->owner != &loddisplay &&
                TypeOf(e->data) == RT_SCENES) {
                from = e;
                break;
            }
        }
    }
    // The index leads as far as the scene's entry for a deeper object, or to the found entry
    // otherwise; the steps below the scene are added by hand.
    t_List *index = MakeTreeSearchIndex(tree, from);
    if (index == nullptr) {
        return;
    }
    bool complete = true;
    if (child && from != found) {
        std::vector<const char *> names;
        // Collects names from the object upwards and leaves out the root, which has no parent and
        // appears in the tree as the "Objects" row. A wheel on an axle on a body gives wheel,
        // axle, body, "Objects", and the reversed loop appends them from "Objects" down.
        for (t_object *o = object; o != nullptr && o->resource.parent != nullptr;
             o = reinterpret_cast<t_object *>(o->resource.parent)) {
            names.push_back(o->resource.resource.node.name);
        }
        names.push_back("Objects");
        for (auto it = names.rbegin(); complete && it != names.rend(); ++it) {
            auto *step = static_cast<T_TREE_SEARCH_NODE *>(AllocMemC(sizeof(T_TREE_SEARCH_NODE)));
            complete = step != nullptr;
            if (step != nullptr) {
                // An ancestor without a name still gets its step, so the path keeps its depth.
                if (*it != nullptr) {
                    AllocString(*it, &step->name);
                    step->node.name = step->name.text;
                }
                AddTail(index, &step->node);
            }
        }
    }
    // A path cut short by a failed allocation is not tried, as it would open the wrong entry. The
    // index is freed either way.
    T_TREE_ENTRY *opened = complete ? SetTreeFromSearchIndex(tree, index, nullptr) : nullptr;
    RemoveTreeSearchIndex(index);
    if (opened != nullptr) {
        opened->flags |= TREE_ENTRY_SELECTED;
        w->jump = opened;
    }
    // Goes through the same path as a click on the entry, so the viewport's scene and the current
    // node are set in one place.
    VisionWalkerCallback(object, WALKER_SHOW, 0, w->jump);
    if (w->window != nullptr) {
        SendWindowMessage(w->window, VISION_WALKER_FIT, APP_MENU_MESSAGE, nullptr);
    }
    w->selected = object;
}
