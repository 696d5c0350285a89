// 3D objects: the resource type, initialisation and freeing, default functions, drawing,
// levels of detail and the object statistics.
#include "vision/object.h"

#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "geodex/projection.h"
#include "vision/context.h"
#include "vision/internal.h"
#include "vision/scenelinks.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

// Fills predraw and postdraw by default, so neither pointer is left null.
void NoObjectHook(t_object *) {}

T_LOD_ENTRY *Level(T_LOD_TABLE *lod, uint32_t i)
{
    return static_cast<T_LOD_ENTRY *>(GetTableEntry(&lod->entries, i));
}

// Room for all ten levels at once: a level's list must never move.
T_LOD_TABLE *NewLodTable(uint32_t levels)
{
    auto *lod = static_cast<T_LOD_TABLE *>(AllocMemC(sizeof(T_LOD_TABLE)));
    if (lod == nullptr) {
        return nullptr;
    }
    AddTable(&lod->entries, sizeof(T_LOD_ENTRY), MAX_OBJECT_LODS + 1);
    float threshold = 0.5f;
    // The thresholds halve from level to level: 0.5, 0.25, 0.125 and so on. ChooseObjectLOD
    // compares them with the object's share of the view width.
    for (float &t : lod->thresholds) {
        t = threshold;
        threshold *= 0.5f;
    }
    for (uint32_t i = 0; i < levels; i++) {
        const T_LOD_ENTRY empty = {};
        AddTableEntry(&lod->entries, &empty);
        // The list is initialised inside the table entry rather than in the local copy, since
        // SetLOD hands out the address of this very list.
        InitList(&Level(lod, i)->vtlist, "VTList", FreeVertexTableNode, NT_VERTEX_TABLE);
    }
    return lod;
}

void FreeVertexArray(t_object *object, T_VERTICE *vertices)
{
    // With OBJF_SHARED set the array belongs to someone else and is left alone.
    if (vertices != nullptr && !(object->flags & OBJF_SHARED)) {
        FreeMem(vertices, 0);
    }
}

bool Skipped(const T_DOBJECT_INFO *info, const t_vt *table)
{
    // Empty slots of the skip list are passed over, and a table without a name is never skipped.
    for (const char *name : info->skip) {
        if (name != nullptr && table->node.name != nullptr && std::strcmp(name, table->node.name) == 0) {
            return true;
        }
    }
    return false;
}

void CountTable(const t_vt *table, T_DOBJECT_INFO *info)
{
    info->memory += (table->devicestride + table->datastride) * table->vertexcount + table->recordsize;
    info->vertices += table->vertexcount;
    info->devicebytes += table->buffervertexsize * table->vertexcount;
    info->tables++;
    if (table->mode & VTM_INDEXED) {
        info->memory += table->faceentrysize * table->facecount;
        info->triangles += table->facecount;
        // Three 16-bit indices make 6 bytes per triangle, so 100 faces add 600 bytes.
        info->indexbytes += 6 * table->facecount;
    } else if ((table->mode & VTM_KIND) >= 0x40000) {
        // Unindexed tables of these kinds use three vertices per triangle; 36 vertices count as
        // 12. Lower kinds add no triangles.
        info->triangles += table->vertexcount / 3;
    }
}

void CountObject(t_object *object, T_DOBJECT_INFO *info)
{
    info->memory += uint32_t(sizeof(t_object) + sizeof(T_VERTICE) * object->vertexcount);
    if (object->vtlist == nullptr) {
        return;
    }
    // The end of a list is a node whose succ is null, not a null pointer. Only the current vtlist
    // is walked, so an object with levels of detail is counted at its selected level.
    for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
        const t_vt *table = reinterpret_cast<const t_vt *>(n);
        if (!Skipped(info, table)) {
            CountTable(table, info);
        }
    }
}

void CountTree(t_object *object, T_DOBJECT_INFO *info)
{
    CountObject(object, info);
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        CountTree(reinterpret_cast<t_object *>(n), info);
    }
}

}  // namespace

void ForEachCurrentTable(t_object *object, void (*func)(t_vt *table))
{
    if (object->vtlist == nullptr) {
        return;
    }
    // The successor is read before the call, so func may remove or free the table it is given.
    for (t_Node *n = object->vtlist->head, *next; (next = n->succ) != nullptr; n = next) {
        func(reinterpret_cast<t_vt *>(n));
    }
}

void ForEachTable(t_object *object, void (*func)(t_vt *table, void *data), void *data)
{
    const auto walk = [func, data](t_List *list) {
        for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
            func(reinterpret_cast<t_vt *>(n), data);
        }
    };
    // Without levels the object has just its own list. With levels vtlist is one of theirs, so
    // walking it as well would visit those tables twice.
    if (object->lod == nullptr || object->lod->entries.used == 0) {
        if (object->vtlist != nullptr) {
            walk(object->vtlist);
        }
        return;
    }
    for (uint32_t i = 0; i < object->lod->entries.used; i++) {
        walk(&Level(object->lod, i)->vtlist);
    }
}

// ---- the resource type (262) -------------------------------------------------------------

uintptr_t ObjectResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    switch (command) {
        case RCMD_CREATE:
            return reinterpret_cast<uintptr_t>(AllocMemC(sizeof(t_object)));
        case HCMD_INIT: {
            t_object *object = reinterpret_cast<t_object *>(block->object);
            if (object == nullptr) {
                return 0;
            }
            T_OBJECT_INIT defaults;
            // A null argument means the defaults: no flags, no vertices and an identity matrix.
            // They can live on the stack because InitObject copies the fields and keeps no pointer
            // to the record.
            T_OBJECT_INIT *init = reinterpret_cast<T_OBJECT_INIT *>(block->argument);
            if (init == nullptr) {
                InitObjectInitRecord(&defaults);
                init = &defaults;
            }
            InitObject(object, init);
            return reinterpret_cast<uintptr_t>(object);
        }
        case RCMD_CLOSE: {
            t_object *object = reinterpret_cast<t_object *>(block->argument);
            // The callback runs while the object is still whole; FreeObject then releases its
            // parts and the record itself.
            if (object->deletecallback != nullptr) {
                object->deletecallback(object, RCMD_CLOSE);
            }
            FreeObject(object);
            return 0;
        }
        case RCMD_DUPLICATE: {
            t_object *object = reinterpret_cast<t_object *>(block->argument);
            return reinterpret_cast<uintptr_t>(CloneObjectRecord(object, nullptr, _ResourceBase.openargument));
        }
        default:
            return 0;
    }
}

void InitObjectInitRecord(T_OBJECT_INIT *init)
{
    std::memset(init, 0, sizeof(*init));
    // Zeroing alone would leave a matrix that collapses every point to the origin.
    FMatMakeIdentity(&init->matrix);
}

void InitObject(t_object *object, T_OBJECT_INIT *init)
{
    object->flags = init->flags;
    object->local = init->matrix;
    object->absolute = init->matrix;
    object->vertexcount = init->vertexcount;
    object->vertices = init->vertices;
    // An array given by the caller is used as it is, not copied, and FreeObject frees it later
    // unless OBJF_SHARED is set. One is allocated here only when there is a count but no array.
    if (object->vertices == nullptr && init->vertexcount != 0) {
        object->vertices = static_cast<T_VERTICE *>(AllocMemC(uint32_t(sizeof(T_VERTICE) * init->vertexcount)));
    }
    if (init->flags & OBJF_LOD) {
        uint32_t levels = init->lodcount;
        if (levels > MAX_OBJECT_LODS) {
            myprintf(1, "InitObject: %u levels of detail cut to %u", levels, MAX_OBJECT_LODS);
            levels = MAX_OBJECT_LODS;
        }
        // At least one level is made, even for a lodcount of 0, because level 0 takes over the
        // object's vertices just below.
        object->lod = NewLodTable(levels < 1 ? 1 : levels);
        T_LOD_ENTRY *first = Level(object->lod, 0);
        first->vertexcount = object->vertexcount;
        first->vertices = object->vertices;
        // Points vtlist at the list inside level 0. An object with levels therefore has no
        // separately allocated list, a difference FreeObject relies on.
        SetLOD(object, 0);
    } else {
        object->vtlist = static_cast<t_List *>(AllocMemC(sizeof(t_List)));
        InitList(object->vtlist, "VTList", FreeVertexTableNode, NT_VERTEX_TABLE);
    }
    object->resource.resource.node.type = RT_3D_OBJECTS;
    InitList(&object->resource.children, "Children", nullptr, RT_3D_OBJECTS);
    object->box = nullptr;
    // Needs the flags stored above, as they decide the draw and visibility functions.
    SetObjectDefaultFunctions(object);
    object->userdata = init->userdata;
    object->deletecallback = init->deletecallback;
}

void FreeObject(t_object *object)
{
    // With levels, vertices and vtlist are merely aliases of one level's data, so everything is
    // freed through the levels. Freeing the aliases too would release the same memory twice.
    if (object->lod != nullptr) {
        for (uint32_t i = 0; i < object->lod->entries.used; i++) {
            T_LOD_ENTRY *level = Level(object->lod, i);
            FreeVertexArray(object, level->vertices);
            EmptyList(&level->vtlist, 0);
        }
        EmptyTable(&object->lod->entries);
        FreeMem(object->lod, sizeof(T_LOD_TABLE));
        object->lod = nullptr;
    } else {
        FreeVertexArray(object, object->vertices);
        if (object->vtlist != nullptr) {
            EmptyList(object->vtlist, 0);
            FreeMem(object->vtlist, sizeof(t_List));
        }
    }
    object->vertices = nullptr;
    object->vtlist = nullptr;
    RemoveObjectAnim(object);
    if (object->elasticity != nullptr && _SceneHooks.freeelasticity != nullptr) {
        _SceneHooks.freeelasticity(object->elasticity);
    }
    object->elasticity = nullptr;
    FreeObjectBoundingBox(object);
    // User properties follow the same ownership rule as the vertices: a shared object just drops
    // its pointer.
    if (!(object->flags & OBJF_SHARED)) {
        FreeMemSafe(object->userprops);
    }
    object->userprops = nullptr;
    // The handler still receives a valid object record, but its vertices, tables and user
    // properties are already gone and their pointers null.
    if (object->userhandler != nullptr) {
        T_HANDLER_BLOCK block = {0, reinterpret_cast<uintptr_t>(object), 0};
        object->userhandler->command(object->userhandler, RCMD_CLOSE, &block);
    }
    ForgetFollowedObject(object);
    FreeMem(object, sizeof(t_object));
}

// Derives the function pointers from the flags, so it must be called again when OBJF_LOD or the
// cull kind changes. Each call discards custom hooks.
void SetObjectDefaultFunctions(t_object *object)
{
    object->draw = (object->flags & OBJF_LOD) ? DrawObjectLOD : DrawObject;
    object->predraw = NoObjectHook;
    object->postdraw = NoObjectHook;
    static constexpr t_ObjectVisibility kByCullKind[4] = {VisibleNoClip, VisibleClipAll, SphereVisibility,
                                                          BoxVisibility};
    // The two cull bits become an index: flag value 4 gives entry 1, 8 gives entry 2 and 12 gives
    // entry 3.
    object->visible = kByCullKind[(object->flags & OBJF_CULL_KIND) >> 2];
}

// ---- drawing and levels of detail ---------------------------------------------------------

void DrawObject(t_object *object)
{
    _VisionBase.object = object;
    object->flags |= OBJF_DRAWN;
    DrawObjectVertexTables(object);
}

void DrawObjectLOD(t_object *object)
{
    if (object->lod != nullptr) {
        // Brings the vertices and table list in line with the level ChooseObjectLOD recorded. A
        // current of -1 becomes a huge unsigned number, which SetLOD cuts to the last level.
        SetLOD(object, uint32_t(object->lod->current));
    }
    DrawObject(object);
}

void SetObjectLOD(t_object *object, uint32_t level)
{
    SetLOD(object, level);
    // The level is read back from the table because SetLOD may have cut the requested one. Unlike
    // SetLOD, this function also updates the object's face count.
    const T_LOD_ENTRY *entry = object->lod != nullptr && object->lod->current >= 0
                                   ? GetObjectLevel(object, uint32_t(object->lod->current))
                                   : nullptr;
    if (entry != nullptr) {
        object->facecount = entry->facecount;
    }
}

void SetLOD(t_object *object, uint32_t level)
{
    T_LOD_TABLE *lod = object->lod;
    if (lod == nullptr || lod->entries.used == 0) {
        return;
    }
    if (level >= lod->entries.used) {
        level = lod->entries.used - 1;
    }
    T_LOD_ENTRY *entry = Level(lod, level);
    // The object's fields are a view of the chosen entry. Nothing is written back to the level
    // being left, so a changed count or array pointer must be stored in its entry separately.
    object->vertexcount = entry->vertexcount;
    object->vertices = entry->vertices;
    object->vtlist = &entry->vtlist;
    lod->current = int32_t(level);
}

int32_t ChooseObjectLOD(t_object *object, const T_3D_CONTEXT *context)
{
    T_LOD_TABLE *lod = object->lod;
    if (lod == nullptr || lod->entries.used == 0) {
        return 0;
    }
    const int32_t last = int32_t(lod->entries.used) - 1;
    const t_object *parent = reinterpret_cast<const t_object *>(object->resource.parent);
    int32_t level = last;
    // A child that follows its parent takes the parent's level number, which is still limited to
    // its own range below.
    if ((object->flags & OBJF_PARENT_LOD) && parent != nullptr && parent->lod != nullptr) {
        level = parent->lod->current;
    } else {
        const float depth = object->centre.cam.z;
        const float znear = context != nullptr ? context->camera.znear : near_z;
        const float width = context != nullptr ? context->camera.width : 2.0f * gtecam_scalex;
        // When the bounding sphere reaches the near plane or lies behind it, its projected size is
        // of no use, so the most detailed permitted level is taken.
        if (znear > depth - object->radius) {
            level = lod->nearlevel;
        } else {
            // Ten steps of bias change the factor by 1: a sum of 0 gives 1.0 and 10 gives 2.0,
            // which demands twice the size for the same level. A sum of -10 or less would reach
            // zero or below, hence the floor.
            float factor = float(lod->bias + _VisionBase.lodbias) * 0.1f + 1.0f;
            if (factor < 0.001f) {
                factor = 0.001f;
            }
            // The projected diameter, in the units of width. With radius 1, matrix entry 1, width
            // 640 and rhw 0.1 the size is 64 and, at factor 1, the ratio 0.1; the default
            // thresholds then give level 3 if there are more than four levels.
            const float size = 2.0f * object->radius * proj_mat.m[0] * (width * 0.5f) * object->centre.rhw;
            if (size != 0.0f && width > 0.0f) {
                const float ratio = size / (factor * width);
                // The last level has no threshold of its own: it is what remains when the object
                // is too small for the others, or when the size is 0.
                for (int32_t i = 0; i < last; i++) {
                    if (ratio > lod->thresholds[i]) {
                        level = i;
                        break;
                    }
                }
            }
        }
    }
    // The order of these limits matters: a nearlevel beyond the table is cut back to the last
    // level, and a negative level ends up as 0.
    if (level < lod->nearlevel) {
        level = lod->nearlevel;
    }
    if (level > last) {
        level = last;
    }
    if (level < 0) {
        level = 0;
    }
    // Only the number is stored here; vertices and tables are switched when DrawObjectLOD calls
    // SetLOD.
    lod->current = level;
    return level;
}

uint32_t CountObjectLevels(const t_object *object)
{
    return object->lod != nullptr ? object->lod->entries.used : 1;
}

T_LOD_ENTRY *GetObjectLevel(t_object *object, uint32_t level)
{
    return object->lod != nullptr && level < object->lod->entries.used ? Level(object->lod, level) : nullptr;
}

t_List *GetObjectLevelTables(t_object *object, uint32_t level)
{
    T_LOD_ENTRY *entry = GetObjectLevel(object, level);
    // An object without levels returns its one list whatever level is asked for; with levels, a
    // number past the end gives null.
    return object->lod != nullptr ? (entry != nullptr ? &entry->vtlist : nullptr) : object->vtlist;
}

void SetObjectMode(t_object *object, uint32_t value)
{
    // Only the low two bits of value get through, so a caller cannot disturb the cull kind or
    // other flags.
    object->flags = (object->flags & ~(OBJF_UNCULLED_SKIP | OBJF_NO_SHADOW_BOX)) | (value & 3);
}

void HideObject(t_object *object)
{
    object->flags |= OBJF_HIDDEN;
}

void ShowObject(t_object *object)
{
    object->flags &= ~OBJF_HIDDEN;
}

// ---- walks --------------------------------------------------------------------------------------

void ApplyFuncToObjectAllLOD(t_object *object, t_ObjectFunc func)
{
    if (object->lod == nullptr) {
        func(object);
        return;
    }
    // Each level is made current in turn so that func sees its vertices and tables through the
    // object's usual fields. The former level is put back at the end, so func must not free the
    // object.
    const int32_t kept = object->lod->current;
    for (uint32_t i = 0; i < object->lod->entries.used; i++) {
        SetLOD(object, i);
        func(object);
    }
    SetLOD(object, uint32_t(kept));
}

void ApplyFuncToObjectAllLODVTList(t_object *object, void (*func)(t_vt *table))
{
    // Goes through the lists directly and leaves the current level unchanged, unlike
    // ApplyFuncToObjectAllLOD.
    for (uint32_t i = 0; i < CountObjectLevels(object); i++) {
        t_List *list = GetObjectLevelTables(object, i);
        if (list == nullptr) {
            continue;
        }
        for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
            func(reinterpret_cast<t_vt *>(n));
        }
    }
}

void ApplyFuncToObjectHListAllLOD(t_List *list, t_ObjectFunc func)
{
    for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
        t_object *object = reinterpret_cast<t_object *>(n);
        // Children are handled before their parent, at every depth.
        ApplyFuncToObjectHListAllLOD(&object->resource.children, func);
        ApplyFuncToObjectAllLOD(object, func);
    }
}

void ApplyFuncToObjectTreeVTList(t_object *object, void (*func)(t_vt *table, void *data), void *data)
{
    for (uint32_t i = 0; i < CountObjectLevels(object); i++) {
        t_List *list = GetObjectLevelTables(object, i);
        if (list == nullptr) {
            continue;
        }
        for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
            func(reinterpret_cast<t_vt *>(n), data);
        }
    }
    // The object's own tables at all levels come first, then each child's subtree with the same
    // func and data.
    for (t_Node *n = object->resource.children.head, *next; (next = n->succ) != nullptr; n = next) {
        ApplyFuncToObjectTreeVTList(reinterpret_cast<t_object *>(n), func, data);
    }
}

// ---- statistics -----------------------------------------------------------------------------------

uint32_t GetObjectInfo(void *objectOrTable, T_DOBJECT_INFO *info, uint32_t tree)
{
    // The totals start from zero on each call, but the skip names are input and must be set
    // beforehand.
    info->memory = info->vertices = info->triangles = info->tables = info->devicebytes = info->indexbytes = 0;
    if (objectOrTable == nullptr) {
        return 0;
    }
    const t_Node *node = static_cast<const t_Node *>(objectOrTable);
    // Objects and tables both begin with a node, whose type tells them apart. A table passed
    // directly is counted even if its name is in the skip list, and tree has no effect on it.
    if (node->type == NT_VERTEX_TABLE) {
        CountTable(static_cast<const t_vt *>(objectOrTable), info);
    } else if (tree) {
        CountTree(static_cast<t_object *>(objectOrTable), info);
    } else {
        CountObject(static_cast<t_object *>(objectOrTable), info);
    }
    return info->memory;
}
