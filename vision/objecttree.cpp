// Building object trees: children, clones, levels of detail taken from other objects,
// detaching, and registering an object's tables with a scene.
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "vision/object.h"
#include "vision/internal.h"
#include "vision/scene.h"
#include "vision/scenelinks.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

// The low seven bits of the clone flags go to CopyObjectVertexTables. These two bits are acted on
// by FinishClone, and only for the topmost object of a clone.
constexpr uint32_t kCloneEnvNode = 0x200;
constexpr uint32_t kCloneShadowNode = 0x400;

// The open scene a tree hangs in, or null for an object outside every scene.
t_scene *SceneOf(t_object *object)
{
    t_object *top = object;
    // A scene's root has no parent, so the climb ends there or at the top of a loose tree.
    // Comparing that top with the root embedded in each open scene tells the two apart.
    while (top->resource.parent != nullptr) {
        top = reinterpret_cast<t_object *>(top->resource.parent);
    }
    t_List *scenes = &_VisionBase.scenes;
    for (t_Node *n = scenes->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (&reinterpret_cast<t_scene *>(n)->root == top) {
            return reinterpret_cast<t_scene *>(n);
        }
    }
    return nullptr;
}

void CloneInitRecord(t_object *object, T_OBJECT_INIT *init)
{
    InitObjectInitRecord(init);
    // The box lock is dropped because CalcObjectBoundingBox would otherwise return before giving
    // the clone a box. OBJF_SHARED marks the vertices as the original's.
    init->flags = (object->flags & ~OBJF_BOX_LOCKED) | OBJF_SHARED;
    init->vertexcount = object->vertexcount;
    init->vertices = object->vertices;
    // Gives the clone as many levels as the original has in use, for ShareLevels to fill.
    init->lodcount = object->lod != nullptr ? object->lod->entries.used : 0;
    init->userdata = object->userdata;
    init->deletecallback = object->deletecallback;
    init->matrix = object->local;
}

// The clone takes the original's level data as it is (shared).
void ShareLevels(t_object *object, t_object *clone)
{
    if (object->lod == nullptr || clone->lod == nullptr) {
        return;
    }
    // Only the counts and vertex pointers are shared, so the arrays must outlive the clone. The
    // table lists are not copied here.
    for (uint32_t i = 0; i < object->lod->entries.used && i < clone->lod->entries.used; i++) {
        T_LOD_ENTRY *from = GetObjectLevel(object, i);
        T_LOD_ENTRY *to = GetObjectLevel(clone, i);
        to->vertexcount = from->vertexcount;
        to->facecount = from->facecount;
        to->vertices = from->vertices;
    }
    clone->lod->bias = object->lod->bias;
    clone->lod->nearlevel = object->lod->nearlevel;
    std::memcpy(clone->lod->thresholds, object->lod->thresholds, sizeof(clone->lod->thresholds));
    // Comes last, so that the level made current already has its vertices and counts.
    SetLOD(clone, uint32_t(object->lod->current));
}

void CopyObjectFields(t_object *object, t_object *clone, uint32_t flags)
{
    clone->word0 = object->word0;
    clone->word1 = object->word1;
    clone->word2 = object->word2;
    clone->collisionkind = object->collisionkind;
    clone->zonetest = object->zonetest;
    clone->eventtime = object->eventtime;
    clone->shadowbox = object->shadowbox;
    clone->facecount = object->facecount;
    // The levels are filled in before the vertex tables are copied over.
    ShareLevels(object, clone);
    CopyObjectVertexTables(object, clone, flags & 0x7F);
    // The text is shared by pointer, not duplicated; OBJF_SHARED covers it along with the
    // vertices.
    clone->userprops = object->userprops;
    clone->userpropslength = object->userpropslength;
}

// The box once the children are there, so that it holds theirs as the original's does.
void CopyBounds(t_object *object, t_object *clone)
{
    if (object->box != nullptr) {
        CalcObjectBoundingBox(clone);
    }
    // Overwrites what CalcObjectBoundingBox has just stored, so the clone's bounds match the
    // original's exactly. An original without a box passes on its bounds, and the clone gets no
    // box.
    clone->centre = object->centre;
    std::memcpy(clone->half, object->half, sizeof(clone->half));
    clone->radius = object->radius;
    clone->boxyaw = object->boxyaw;
}

t_object *CloneInto(t_object *object, t_object *parent, const char *name, uint32_t flags);

void CloneChildren(t_object *object, t_object *clone, uint32_t flags)
{
    // The clones go under the clone, so the original's list does not grow while walked.
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        t_object *child = reinterpret_cast<t_object *>(n);
        // A child that fails to clone is logged in CloneInto and left out; its siblings are still
        // cloned. The two node bits are cleared, so descendants get no environment or shadow nodes
        // of their own.
        CloneInto(child, clone, child->resource.resource.node.name, flags & ~(kCloneEnvNode | kCloneShadowNode));
    }
}

void FinishClone(t_object *object, t_object *clone, uint32_t flags)
{
    CopyObjectFields(object, clone, flags);
    // Looked up from the original, because a clone made by CloneObjectRecord hangs in no tree yet.
    // It is null when the original is outside every open scene.
    t_scene *scene = SceneOf(object);
    if (object->animation != nullptr) {
        CloneObjectKeyframeAnim(scene, object, clone);
    }
    // Recurses through CloneInto, which calls back here for each child, so whole subtrees are
    // complete before the bounds are copied.
    CloneChildren(object, clone, flags);
    CopyBounds(object, clone);
    // Made anew for the clone, not shared, and only when asked for and when the original has one.
    if ((flags & kCloneEnvNode) && object->envnode != nullptr) {
        CreateObjectEnvNode(scene, clone);
    }
    if ((flags & kCloneShadowNode) && object->shadownode != nullptr) {
        CreateObjectShadowMap(scene, clone);
    }
}

// Clones below a given parent. The clone joins the parent's list before its contents are filled
// in.
t_object *CloneInto(t_object *object, t_object *parent, const char *name, uint32_t flags)
{
    T_OBJECT_INIT init;
    CloneInitRecord(object, &init);
    t_object *clone = CreateChildObject(parent, name, &init);
    if (clone == nullptr) {
        myprintf(0, "CloneObject: Could not clone %s", name != nullptr ? name : "");
        return nullptr;
    }
    FinishClone(object, clone, flags);
    return clone;
}

}  // namespace

// A clone in no list (the resource layer links it where it asks).
t_object *CloneObjectRecord(t_object *object, const char *name, uint32_t flags)
{
    // Sets up by hand what CreateResource does for a child: the memory, the initialisation, a use
    // count of 1 and the name. Without a name the clone stays unnamed.
    auto *clone = static_cast<t_object *>(AllocMemC(sizeof(t_object)));
    if (clone == nullptr) {
        myprintf(0, "CloneObject: Could not clone %s", object->resource.resource.node.name);
        return nullptr;
    }
    T_OBJECT_INIT init;
    CloneInitRecord(object, &init);
    InitObject(clone, &init);
    clone->resource.resource.usecount = 1;
    if (name != nullptr) {
        SetResourceName(&clone->resource.resource, name);
    }
    FinishClone(object, clone, flags);
    return clone;
}

// ---- tree building ---------------------------------------------------------------------

t_object *CreateChildObject(t_object *parent, const char *name, T_OBJECT_INIT *init)
{
    t_object *child = reinterpret_cast<t_object *>(CreateResource(&parent->resource.children, name, init, 0));
    if (child == nullptr) {
        return nullptr;
    }
    AddChildObject(parent, child);
    return child;
}

void AddChildObject(t_object *parent, t_object *child)
{
    AddHResourceChild(&parent->resource, &child->resource);
    // The parent's next bounds calculation will take in its children's boxes; its stored bounds
    // are not updated here.
    parent->flags |= OBJF_CHILDREN_INSIDE;
}

t_object *CloneObject(t_object *object, const char *name, uint32_t flags)
{
    t_object *parent = reinterpret_cast<t_object *>(object->resource.parent);
    // An object without a parent has no list to join, so its clone is returned loose; otherwise
    // the clone becomes a sibling.
    if (parent == nullptr) {
        return CloneObjectRecord(object, name, flags);
    }
    return CloneInto(object, parent, name, flags);
}

bool AddObjectAsLOD(t_object *object, t_object *other)
{
    if (object->lod == nullptr) {
        myprintf(1, "AddObjectAsLOD: %s has no levels of detail", object->resource.resource.node.name);
        return false;
    }
    T_TABLE *entries = &object->lod->entries;
    // The entries have room for ten levels. Stopping here keeps the table from growing, which
    // would move the list headers that nodes already point to.
    if (entries->used >= MAX_OBJECT_LODS) {
        myprintf(1, "AddObjectAsLOD: %s already has %u levels of detail", object->resource.resource.node.name,
                 MAX_OBJECT_LODS);
        return false;
    }
    const T_LOD_ENTRY empty = {};
    AddTableEntry(entries, &empty);
    T_LOD_ENTRY *level = GetObjectLevel(object, entries->used - 1);
    // The list is set up inside the table entry, not in the local copy, because its nodes will
    // link to that address.
    InitList(&level->vtlist, "VTList", FreeVertexTableNode, NT_VERTEX_TABLE);
    level->vertexcount = other->vertexcount;
    level->vertices = other->vertices;
    // With a LOD table the object's own face count may cover several levels, so the count is read
    // from the current level's entry.
    level->facecount = other->lod != nullptr ? GetObjectLevel(other, uint32_t(other->lod->current))->facecount
                                             : other->facecount;
    if (other->vtlist != nullptr) {
        for (t_Node *n = other->vtlist->head; n->succ != nullptr; n = n->succ) {
            // The tables learn their new owner while they can still be walked in the old list,
            // before TransferList moves them.
            reinterpret_cast<t_vt *>(n)->object = object;
        }
        TransferList(other->vtlist, &level->vtlist);
    }
    // The moved level is this object's now.
    if (other->lod != nullptr) {
        T_LOD_ENTRY *from = GetObjectLevel(other, uint32_t(other->lod->current));
        from->vertices = nullptr;
        from->vertexcount = 0;
    }
    // Together with the level entry above, this leaves the other object without the moved array,
    // so releasing it does not free vertices now in use here.
    other->vertices = nullptr;
    other->vertexcount = 0;
    // The object's count adds up its levels: 500 faces plus a level of 200 gives 700.
    object->facecount += level->facecount;
    // The animation, and likewise the user properties below, moves over only when this object has
    // none; otherwise it stays with the other object.
    if (object->animation == nullptr && other->animation != nullptr) {
        object->animation = other->animation;
        other->animation = nullptr;
        RenameObjectAnim(object);
    }
    if (object->userprops == nullptr && other->userprops != nullptr) {
        object->userprops = other->userprops;
        object->userpropslength = other->userpropslength;
        other->userprops = nullptr;
        other->userpropslength = 0;
    }
    // The other object is released last, and the caller must not use its pointer after a true
    // result. When the call is refused, that object is untouched.
    RemoveResource(&other->resource.resource);
    return true;
}

void DetachObject(t_object *object)
{
    ApplyFuncToObjectAllLODVTList(object, [](t_vt *table) {
        // The handler pointer is cleared after release, so that detaching again does not release
        // it twice.
        if (table->handler != nullptr) {
            ReleaseVertexHandler(table->handler);
            table->handler = nullptr;
        }
    });
    t_Node *node = &object->resource.resource.node;
    // Null links mean the object is in no list, as with a clone from CloneObjectRecord. Clearing
    // them after removal makes a second detach skip this step.
    if (node->succ != nullptr && node->pred != nullptr) {
        SubNode(node);
        node->succ = node->pred = nullptr;
    }
    object->resource.parent = nullptr;
}

void RegisterObjectVertexTables(t_scene *scene, t_object *object)
{
    // The callback is a plain function pointer and its lambda can capture nothing, so the scene
    // travels through _VisionBase. It must be set before the walk and stays set afterwards.
    _VisionBase.scene = scene;
    _VisionBase.object = object;
    ApplyFuncToObjectAllLODVTList(object, [](t_vt *table) { RegisterVertexTable(_VisionBase.scene, table); });
}
