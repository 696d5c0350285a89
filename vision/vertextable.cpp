// Vertex tables: sizes by mode, making, registering, copying, merging and freeing, and the
// per-vertex work on records and device vertices.
#include "vision/vertextable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "exec/log.h"
#include "exec/memory.h"
#include "geodex/vector.h"
#include "limner/clip.h"
#include "limner/colour.h"
#include "vision/colltri.h"
#include "vision/internal.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/programs.h"
#include "vision/visionbase.h"

namespace {

// Where a device vertex keeps what the tables write into it (the clip-vertex layout).
constexpr size_t kDeviceRhw = offsetof(T_CLIP_VERTEX, rhw);
constexpr size_t kDeviceColour = offsetof(T_CLIP_VERTEX, colour);
constexpr size_t kDeviceLink = offsetof(T_CLIP_VERTEX, word0);     // 8 bytes: word0 and word1
constexpr size_t kDeviceSet = offsetof(T_CLIP_VERTEX, set);
constexpr size_t kDeviceSetSize = sizeof(T_CLIP_TEXSET);
// LinkDeviceVertices writes a whole pointer at kDeviceLink, so a pointer reaching past the two
// words would overwrite the first set's coordinates.
static_assert(kDeviceLink + sizeof(void *) <= kDeviceSet, "the link fits before the texture sets");

const char *TableName(const t_vt *table)
{
    return table->node.name != nullptr ? table->node.name : "VT";
}

// Zeroed bytes, or null (logged) when short; nothing asked for is not a failure.
bool AllocBlock(void **out, size_t bytes, const char *what, const t_vt *table)
{
    *out = nullptr;
    if (bytes == 0) {
        return true;
    }
    // The cast to 32 bits would cut a larger product down to a small block that later writes
    // overrun, so such a size fails like a short allocation.
    if (bytes <= 0x7FFFFFFF) {
        *out = AllocMemC(uint32_t(bytes));
    }
    if (*out == nullptr) {
        myprintf(0, "NewVertexTable: Could not allocate %s for %s", what, TableName(table));
        return false;
    }
    return true;
}

// Null for an empty source as well as for a failed allocation, so callers test the source first.
// The block need not be zeroed, as every byte is overwritten.
void *CopyBlock(const void *from, size_t bytes)
{
    if (from == nullptr || bytes == 0 || bytes > 0x7FFFFFFF) {
        return nullptr;
    }
    void *to = AllocMem(uint32_t(bytes));
    if (to != nullptr) {
        std::memcpy(to, from, bytes);
    }
    return to;
}

// What the table owns among `which` (VTO_), and its index array.
void FreeOwnedBlocks(t_vt *table, uint32_t which)
{
    // A block must be both asked for and owned; shared blocks stay with their owner. Apart from
    // the index array, the pointers are left as they were, so the caller replaces or clears them.
    const uint32_t owned = table->owns & which;
    if (owned & VTO_OBJECT_VERTICES) {
        FreeMemSafe(table->objvertices);
    }
    if (owned & VTO_VERTEX_DATA) {
        FreeMemSafe(table->vertexdata);
    }
    if (owned & VTO_DEVICE_VERTICES) {
        FreeMemSafe(table->devicevertices);
    }
    if ((owned & VTO_FACES) && (table->mode & VTM_INDEXED)) {
        FreeMemSafe(table->facedata);
    }
    FreeMemSafe(table->indices);
    table->indices = nullptr;
}

// Bytes of `from` at `offset` in `to`; nothing from nowhere.
void AppendBytes(void *to, size_t offset, const void *from, size_t bytes)
{
    if (from != nullptr && bytes != 0) {
        std::memcpy(static_cast<uint8_t *>(to) + offset, from, bytes);
    }
}

// A table registered without a scene has no handler and so yields null. The cast relies on the
// t_Handler being the first member of T_VERTEX_HANDLER.
t_scene *HandlerScene(const t_vt *table)
{
    return table->handler != nullptr ? reinterpret_cast<T_VERTEX_HANDLER *>(table->handler)->scene : nullptr;
}

uint32_t FaceCorners(const t_vt *table)
{
    // A line entry has room for two pointers only; a third corner would belong to the next entry.
    // Wire tables count three, like triangles.
    return (table->mode & VTM_KIND) == VTM_LINES ? 2 : 3;
}

// Each face corner moved from one device-vertex block to another, `shift` vertices on.
void RebaseFaces(t_vt *table, uint32_t first, uint32_t count, const void *from, void *to, uint32_t shift)
{
    const auto *base = static_cast<const uint8_t *>(from);
    for (uint32_t f = first; f < first + count; f++) {
        T_VT_FACE *face = GetVertexTableFace(table, f);
        for (uint32_t k = 0; k < FaceCorners(table); k++) {
            // The old block serves only as a base address. With a stride of 52, a corner 104 bytes
            // in is vertex 2; a shift of 10 vertices adds 520 bytes, which gives byte 624, vertex
            // 12.
            const size_t at = static_cast<const uint8_t *>(face->corner[k]) - base;
            face->corner[k] = static_cast<uint8_t *>(to) + at + size_t(shift) * table->devicestride;
        }
    }
}

}  // namespace

// ---- sizes by mode ----------------------------------------------------------------------

uint32_t GetModeTexCoordSets(uint32_t mode)
{
    // The mask drops bits 0x4 and 0x380 and everything above bit 0x10000, so primitive kind,
    // indexing and buffer flags have no say in this test.
    const uint32_t colouronly = mode & 0x1FC7B;
    if (colouronly == 0 || colouronly == 0xA400 || colouronly == 0xA800) {
        return 0;
    }
    switch (mode & VTM_TEXCOORDS) {
    case 0x10: case 0x20: case 0x40: case 0x50: return 1;
    case 0x30: return 2;
    // Kinds 0x00, 0x60 and 0x70 come here: mode 0x1060 gives one set, mode 0x60 gives none.
    default: return (mode & VTM_ONE_SET) ? 1 : 0;
    }
}

uint32_t GetModeVertexDataStride(uint32_t mode)
{
    // The record is cut just before the first coordinate its mode lacks, so u and v may be read
    // only with one set or more, and u2 and v2 only with two.
    switch (GetModeTexCoordSets(mode)) {
    case 0: return uint32_t(offsetof(T_FACE_CORNER, u));
    case 1: return uint32_t(offsetof(T_FACE_CORNER, u2));
    default: return uint32_t(sizeof(T_FACE_CORNER));
    }
}

uint32_t GetModeDeviceStride(uint32_t mode)
{
    return 32 + 20 * GetModeTexCoordSets(mode);
}

uint32_t GetModeBufferVertexSize(uint32_t mode)
{
    return GetModeTexCoordSets(mode) == 2 ? 44 : 36;
}

uint32_t GetModeFaceEntrySize(uint32_t mode)
{
    switch (mode & VTM_KIND) {
    case VTM_POINTS: return 0;
    case VTM_LINES: return 2 * sizeof(void *);
    // Faces carrying their owners are collision triangles: room for the whole record.
    default: return (mode & VTM_FACE_OWNERS) ? uint32_t(sizeof(T_COLLISION_TRIANGLE)) : 3 * sizeof(void *);
    }
}

uint32_t GetModeIndicesPerFace(uint32_t mode)
{
    switch (mode & VTM_KIND) {
    case VTM_POINTS: return 0;
    case VTM_LINES: return 2;
    default: return 3;
    }
}

// ---- making and freeing -----------------------------------------------------------------

t_vt *NewVertexTable(t_scene *scene, t_object *object, T_VT_INIT *init)
{
    auto *t = static_cast<t_vt *>(AllocMemC(sizeof(t_vt)));
    if (t == nullptr) {
        myprintf(0, "NewVertexTable: Could not allocate %s", "a vertex table");
        return nullptr;
    }
    t->material = init->material != nullptr ? init->material : &DefaultMaterial;
    t->node.name = init->material != nullptr ? init->material->resource.node.name : const_cast<char *>("VT");
    t->node.type = NT_VERTEX_TABLE;
    t->mode = init->mode;
    t->owns = init->owns;
    t->recordsize = sizeof(t_vt);
    t->vertexcount = t->capacity = init->vertexcount;
    const uint32_t devicestride = GetModeDeviceStride(t->mode), datastride = GetModeVertexDataStride(t->mode);
    // Wider strides are accepted, for records with extra data at the end; narrower ones would let
    // neighbouring vertices overlap. Only the table itself exists at this point, so it is freed
    // directly.
    if ((init->devicestride != 0 && init->devicestride < devicestride) ||
        (init->datastride != 0 && init->datastride < datastride)) {
        myprintf(0, "NewVertexTable: Strides %u and %u of %s are below %u and %u", init->datastride,
                 init->devicestride, TableName(t), datastride, devicestride);
        FreeMem(t, sizeof(t_vt));
        return nullptr;
    }
    t->devicestride = uint16_t(init->devicestride != 0 ? init->devicestride : devicestride);
    bool ok = true;
    if (t->owns & VTO_DEVICE_VERTICES) {
        ok = AllocBlock(&t->devicevertices, size_t(t->devicestride) * t->vertexcount, "device vertices", t);
        // Gives every device vertex opaque white and an rhw of 1. It needs the stride and count
        // set above, and does nothing when the allocation failed.
        SetVertexTableColour(t, 255.0f, 255.0f, 255.0f, 255.0f);
    }
    RegisterVertexTable(scene, t);
    t->datastride = init->datastride != 0 ? init->datastride : datastride;
    std::memcpy(t->values, init->values, sizeof(t->values));
    t->objvertexcount = init->objvertexcount;
    t->objvertices = init->objvertices;
    // Object vertices are optional: with a count of zero the pointer stays null, whereas vertex
    // data is always provided.
    if (ok && t->objvertices == nullptr && t->objvertexcount != 0) {
        void *block = nullptr;
        ok = AllocBlock(&block, sizeof(T_VERTICE) * size_t(t->objvertexcount), "object vertices", t);
        t->objvertices = static_cast<T_VERTICE *>(block);
        t->owns |= VTO_OBJECT_VERTICES;
    }
    t->vertexdata = init->vertexdata;
    if (ok && t->vertexdata == nullptr) {
        ok = AllocBlock(&t->vertexdata, size_t(t->datastride) * t->vertexcount, "vertex data", t);
        t->owns |= VTO_VERTEX_DATA;
    }
    // Equal counts are taken as a one-to-one match, record i to object vertex i, also in vertex
    // data that was passed in. With other counts the links in the records are left as they are.
    if (ok && t->objvertices != nullptr && t->objvertexcount == t->vertexcount) {
        for (uint32_t i = 0; i < t->vertexcount; i++) {
            GetVertexRecord(t, i)->vertex = &t->objvertices[i];
        }
    }
    // This has to wait until the vertex data is known, since each device vertex stores the address
    // of its record.
    if (t->owns & VTO_DEVICE_VERTICES) {
        LinkDeviceVertices(t);
    }
    // Face count, entry size and indices per face stay zero without VTM_INDEXED, even when the
    // init record gives a face count.
    if (ok && (t->mode & VTM_INDEXED)) {
        t->faceentrysize = uint8_t(GetModeFaceEntrySize(t->mode));
        t->indicesperface = uint8_t(GetModeIndicesPerFace(t->mode));
        t->facecount = t->totalfaces = init->facecount;
        t->facedata = init->facedata;
        if (t->facedata == nullptr) {
            ok = AllocBlock(&t->facedata, size_t(t->faceentrysize) * t->facecount, "faces", t);
            t->owns |= VTO_FACES;
        }
    }
    if (!ok) {
        FreeVertexTableData(t);
        FreeMem(t, sizeof(t_vt));
        return nullptr;
    }
    // Joining the list comes last, so a table that failed halfway is never seen by a walk over the
    // object's tables.
    if (object != nullptr && object->vtlist != nullptr) {
        t->object = object;
        AddTail(object->vtlist, &t->node);
    }
    return t;
}

// Also serves a table whose mode has changed: everything derived from the mode is worked out anew.
// With a null scene the present handler is kept.
void RegisterVertexTable(t_scene *scene, t_vt *table)
{
    table->queue = QueueVertexTable;
    ChooseDrawRoutine(table);
    if (scene != nullptr) {
        // The new key's handler first, so that a table keeping its key keeps its handler.
        t_Handler *old = table->handler;
        table->handler = GetVertexHandler(scene, table->mode);
        ReleaseVertexHandler(old);
    }
    table->buffervertexsize = uint8_t(GetModeBufferVertexSize(table->mode));
    const uint32_t format = GetDrawingModeVertexFormat(table->mode, 0);
    const bool changed = format != table->vertexformat;
    table->vertexformat = format;
    // A new table has no buffer yet, so its first registration only records the format. Later a
    // changed format makes the existing vertex layout useless, and the buffer is replaced; the
    // index buffer is not touched.
    if (changed && table->vertexbuffer != nullptr) {
        ReleaseVertexBufferRef(table);
        CreateVertexTableVertexBuffer(table);
    }
}

// Releases what the table holds but not the t_vt itself, nor its place in an object's list; those
// are left to the caller.
void FreeVertexTableData(t_vt *table)
{
    // The queue link lies inside the table and the queue inside the handler, so the table must
    // leave the queue before the handler is released and before its own memory goes.
    if (table->queuestate & 0x8000) {
        SubSNode(&table->queuelink);
        table->queuestate &= ~0x8000;
    }
    ReleaseVertexHandler(table->handler);
    table->handler = nullptr;
    FreeOwnedBlocks(table, VTO_OBJECT_VERTICES | VTO_VERTEX_DATA | VTO_DEVICE_VERTICES | VTO_FACES);
    table->objvertices = nullptr;
    table->vertexdata = table->devicevertices = table->facedata = nullptr;
    ReleaseVertexTableBufferRefs(table);
}

void FreeVertexTableNode(t_Node *node)
{
    // The cast works because the node is the first member of t_vt.
    FreeVertexTableData(reinterpret_cast<t_vt *>(node));
    DelNode(node, sizeof(t_vt));
}

// Describes the source in an init record, lets NewVertexTable build the copy, then fills in device
// vertices and faces. Face data is not passed on, so an indexed copy gets a block of its own. The
// copy belongs to no object until the caller adds it.
t_vt *CopyVertexTable(t_vt *table, uint32_t flags)
{
    T_VT_INIT init = {};
    init.mode = table->mode;
    init.owns = (table->devicevertices != nullptr ? VTO_DEVICE_VERTICES : 0);
    init.vertexcount = table->vertexcount;
    init.datastride = table->datastride;
    init.devicestride = table->devicestride;
    init.facecount = table->facecount;
    std::memcpy(init.values, table->values, sizeof(init.values));
    init.objvertexcount = table->objvertexcount;
    // A null material makes NewVertexTable choose the default material again without reading a
    // name from it.
    init.material = table->material == &DefaultMaterial ? nullptr : table->material;
    init.objvertices = table->objvertices;
    init.vertexdata = table->vertexdata;
    if ((flags & 1) && table->objvertices != nullptr) {
        init.objvertices =
            static_cast<T_VERTICE *>(CopyBlock(table->objvertices, sizeof(T_VERTICE) * size_t(table->objvertexcount)));
        init.owns |= VTO_OBJECT_VERTICES;
    }
    if ((flags & 2) && table->vertexdata != nullptr) {
        init.vertexdata = CopyBlock(table->vertexdata, size_t(table->datastride) * table->vertexcount);
        init.owns |= VTO_VERTEX_DATA;
    }
    t_vt *copy = NewVertexTable(HandlerScene(table), nullptr, &init);
    if (copy == nullptr) {
        if (init.owns & VTO_OBJECT_VERTICES) {
            FreeMemSafe(init.objvertices);
        }
        if (init.owns & VTO_VERTEX_DATA) {
            FreeMemSafe(init.vertexdata);
        }
        return nullptr;
    }
    copy->node.name = table->node.name;
    // Replaces the routine and primitive just chosen from the mode, so a source with a routine of
    // its own passes it on.
    copy->draw = table->draw;
    copy->primitive = table->primitive;
    if (table->devicevertices != nullptr && copy->devicevertices != nullptr) {
        std::memcpy(copy->devicevertices, table->devicevertices, size_t(table->devicestride) * table->vertexcount);
        // The bytes just copied still link to the source's records; this points them at the
        // copy's, which differ when the vertex data was copied.
        LinkDeviceVertices(copy);
    }
    if (table->facedata != nullptr && copy->facedata != nullptr) {
        std::memcpy(copy->facedata, table->facedata, size_t(table->faceentrysize) * table->facecount);
        // The copied corners are addresses in the source's device block, so they are moved to the
        // same vertices of the copy's block.
        RebaseFaces(copy, 0, copy->facecount, table->devicevertices, copy->devicevertices, 0);
        copy->totalfaces = table->totalfaces;
    }
    // Shared vertex data can share the device buffers too, each with one more reference. A copy
    // with its own data may be changed separately and gets new buffers. A source without a vertex
    // buffer leaves the copy without one.
    if (!(flags & 2) && table->vertexbuffer != nullptr) {
        copy->vertexbuffer = AddSharedRef(table->vertexbuffer);
        copy->indexbuffer = table->indexbuffer != nullptr ? AddSharedRef(table->indexbuffer) : nullptr;
    } else if (table->vertexbuffer != nullptr) {
        BuildVertexTableBuffers(copy);
    }
    return copy;
}

void CopyVertexTableList(t_List *from, t_List *to, t_object *owner, uint32_t flags)
{
    // The walk stops at the list's end node, the one without a successor. A table that cannot be
    // copied is skipped without a report, so the new list may be shorter.
    for (t_Node *n = from->head; n->succ != nullptr; n = n->succ) {
        t_vt *copy = CopyVertexTable(reinterpret_cast<t_vt *>(n), flags);
        if (copy != nullptr) {
            copy->object = owner;
            AddTail(to, &copy->node);
        }
    }
}

void CopyObjectVertexTables(t_object *source, t_object *clone, uint32_t flags)
{
    // Only levels present in both objects are copied; with three levels in the source and two in
    // the clone, the third is left out.
    for (uint32_t l = 0; l < CountObjectLevels(source) && l < CountObjectLevels(clone); l++) {
        t_List *from = GetObjectLevelTables(source, l);
        t_List *to = GetObjectLevelTables(clone, l);
        if (from != nullptr && to != nullptr) {
            CopyVertexTableList(from, to, clone, flags);
        }
    }
}

bool MergeVertexTables(t_vt *a, t_vt *b)
{
    // 65536 vertices are allowed because the highest index is then 65535, the last a 16-bit index
    // can hold. Faces stop at 65535, as the count itself is a 16-bit field. The vertex sum is
    // taken in 64 bits so that it cannot wrap past the test.
    if (a == b || a->mode != b->mode || a->material != b->material || a->datastride != b->datastride ||
        a->devicestride != b->devicestride || uint64_t(a->vertexcount) + b->vertexcount > 65536 ||
        uint32_t(a->facecount) + b->facecount > 0xFFFF) {
        return false;
    }
    const uint32_t vertices = a->vertexcount + b->vertexcount, faces = a->facecount + b->facecount;
    const bool indexed = (b->mode & VTM_INDEXED) != 0;
    // The extra byte keeps the request above zero for empty tables, so null can only mean failure.
    // All blocks are obtained before either table is changed, which lets a failure return with
    // both intact.
    void *data = AllocMemC(uint32_t(size_t(b->datastride) * vertices) + 1);
    void *device = AllocMemC(uint32_t(size_t(b->devicestride) * vertices) + 1);
    void *facedata = indexed ? AllocMemC(uint32_t(size_t(b->faceentrysize) * faces) + 1) : nullptr;
    if (data == nullptr || device == nullptr || (indexed && facedata == nullptr)) {
        FreeMemSafe(data);
        FreeMemSafe(device);
        FreeMemSafe(facedata);
        return false;
    }
    // The records of b go first and keep their numbers; those of a follow, so vertex i of a
    // becomes vertex i plus b's old count. Device vertices and faces keep the same order.
    AppendBytes(data, 0, b->vertexdata, size_t(b->datastride) * b->vertexcount);
    AppendBytes(data, size_t(b->datastride) * b->vertexcount, a->vertexdata, size_t(a->datastride) * a->vertexcount);
    AppendBytes(device, 0, b->devicevertices, size_t(b->devicestride) * b->vertexcount);
    AppendBytes(device, size_t(b->devicestride) * b->vertexcount, a->devicevertices,
                size_t(a->devicestride) * a->vertexcount);
    if (indexed) {
        AppendBytes(facedata, 0, b->facedata, size_t(b->faceentrysize) * b->facecount);
        AppendBytes(facedata, size_t(b->faceentrysize) * b->facecount, a->facedata,
                    size_t(a->faceentrysize) * a->facecount);
    }
    // The old address is still needed after the block is released, to work out which vertex each
    // face corner of b meant.
    void *olddevice = b->devicevertices;
    FreeOwnedBlocks(b, VTO_VERTEX_DATA | VTO_DEVICE_VERTICES | VTO_FACES);
    b->vertexdata = data;
    b->devicevertices = device;
    b->owns |= VTO_VERTEX_DATA | VTO_DEVICE_VERTICES | (indexed ? VTO_FACES : 0);
    // The old counts are saved before they are overwritten: one is the shift for a's corners, the
    // other the place of a's first face.
    const uint32_t bvertices = b->vertexcount, bfaces = b->facecount;
    b->vertexcount = vertices;
    b->capacity += a->capacity;
    if (indexed) {
        b->facedata = facedata;
        RebaseFaces(b, 0, bfaces, olddevice, device, 0);
        // If b had 100 vertices, a corner at vertex 5 of a now points to vertex 105 of the new
        // block. The device block of a must still be in place in the table for its base address,
        // so a is freed only afterwards.
        RebaseFaces(b, bfaces, a->facecount, a->devicevertices, device, bvertices);
        b->facecount = uint16_t(faces);
        b->totalfaces = uint16_t(b->totalfaces + a->totalfaces);
    }
    // Both halves were copied with links into the former record blocks, so every device vertex is
    // linked again to the merged records.
    LinkDeviceVertices(b);
    // The old buffers hold only b's former vertices and are dropped. They are not built again
    // here, so that is left to the caller.
    ReleaseVertexTableBufferRefs(b);
    FreeVertexTableData(a);
    // A table made without an object has null links and is in no list, so there is nothing to
    // unlink. After this a is gone, and a caller walking the list must have fetched its successor
    // beforehand.
    if (a->node.succ != nullptr && a->node.pred != nullptr) {
        SubNode(&a->node);
    }
    FreeMem(a, sizeof(t_vt));
    return true;
}

// ---- vertex data ----------------------------------------------------------------------------

void GetVertexTableData(t_vt *table, void **data, uint32_t *entrysize)
{
    *data = table->facedata;
    *entrysize = table->faceentrysize;
}

// The result is the step in bytes and must be used instead of incrementing the entry pointer,
// since an entry may be shorter than a T_VT_FACE. A null table is accepted and gives a step of 0.
uint32_t InitIndexDBLoopVars(t_vt *table, T_VT_FACE **entry, uint32_t *count)
{
    const bool faces = table != nullptr && (table->mode & VTM_INDEXED) && table->facedata != nullptr &&
                       table->faceentrysize != 0;
    *entry = faces ? static_cast<T_VT_FACE *>(table->facedata) : nullptr;
    *count = faces ? table->facecount : 0;
    return faces ? table->faceentrysize : 0;
}

void SetVertexTableColour(t_vt *table, float r, float g, float b, float a)
{
    // Out-of-range channels are limited, not wrapped: 300 becomes 255 and -5 becomes 0.
    const T_RGBA rgba = {std::clamp(r, 0.0f, 255.0f), std::clamp(g, 0.0f, 255.0f), std::clamp(b, 0.0f, 255.0f),
                         std::clamp(a, 0.0f, 255.0f)};
    const uint32_t colour = GetConstantTRGBA(&rgba);
    const float one = 1.0f;
    const uint16_t zero = 0;
    for (uint32_t i = 0; table->devicevertices != nullptr && i < table->vertexcount; i++) {
        uint8_t *v = GetDeviceVertex(table, i);
        std::memcpy(v + kDeviceColour, &colour, sizeof(colour));
        std::memcpy(v + kDeviceRhw, &one, sizeof(one));
        // The last two bytes of the vertex are cleared, and their place depends on the stride:
        // offset 30 with a stride of 32, offset 50 with 52.
        std::memcpy(v + table->devicestride - sizeof(zero), &zero, sizeof(zero));
    }
}

void CopyVertexTableUVs(t_vt *table)
{
    const uint32_t sets = GetModeTexCoordSets(table->mode);
    // A record without sets ends before u, and a mode changed after creation may ask for more sets
    // than the stride holds. Leaving here keeps the loop from reading into the next record.
    if (sets == 0 || table->devicevertices == nullptr || table->vertexdata == nullptr ||
        table->datastride < GetModeVertexDataStride(table->mode)) {
        return;
    }
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        const T_FACE_CORNER *record = GetVertexRecord(table, i);
        uint8_t *v = GetDeviceVertex(table, i);
        const float first[2] = {record->u, record->v};
        std::memcpy(v + kDeviceSet, first, sizeof(first));
        if (sets == 2) {
            const float second[2] = {record->u2, record->v2};
            // The second set lies one whole T_CLIP_TEXSET further on; just its two leading floats
            // are written, as for the first.
            std::memcpy(v + kDeviceSet + kDeviceSetSize, second, sizeof(second));
        }
    }
}

// Must be run again whenever the vertex data or device block is replaced, as the stored addresses
// do not follow by themselves. GetDeviceVertexRecord is the reader of these links.
void LinkDeviceVertices(t_vt *table)
{
    for (uint32_t i = 0; table->devicevertices != nullptr && table->vertexdata != nullptr && i < table->vertexcount;
         i++) {
        const T_FACE_CORNER *record = GetVertexRecord(table, i);
        std::memcpy(GetDeviceVertex(table, i) + kDeviceLink, &record, sizeof(record));
    }
}

// Sums a tangent per triangle into its three vertices, then makes each sum perpendicular to the
// vertex normal and packs it into the record's colour word, replacing the colour that was there.
// Device vertices and buffers are not updated here.
void CalcVertexTableTangents(t_vt *table)
{
    const uint32_t model = GetShaderModel();
    // Bit 0x20 covers kinds 0x20, 0x30, 0x60 and 0x70 under any shader model but 0; kind 0x50
    // counts only under model 2.
    const bool wanted = (table->mode & 0x20) || ((table->mode & 0x50) == 0x50 && model == 2);
    if (model == 0 || !wanted || table->vertexdata == nullptr || GetModeTexCoordSets(table->mode) == 0 ||
        (table->mode & VTM_KIND) < VTM_TRIANGLES) {
        return;
    }
    std::vector<fvector> tangents(table->vertexcount, fvector{0.0f, 0.0f, 0.0f});
    const bool indexed = (table->mode & VTM_INDEXED) && table->facedata != nullptr && table->devicevertices != nullptr;
    // Without indices each three vertices in a row form a triangle, so 10 vertices give 3 faces
    // and the last vertex belongs to none.
    const uint32_t faces = indexed ? table->facecount : table->vertexcount / 3;
    for (uint32_t f = 0; f < faces; f++) {
        uint32_t index[3] = {3 * f, 3 * f + 1, 3 * f + 2};
        if (indexed) {
            const T_VT_FACE *face = GetVertexTableFace(table, f);
            for (uint32_t k = 0; k < 3; k++) {
                // Faces store addresses, so the byte distance divided by the stride gives the
                // vertex number: 156 bytes at a stride of 52 is vertex 3.
                index[k] = uint32_t((static_cast<const uint8_t *>(face->corner[k]) -
                                     static_cast<const uint8_t *>(table->devicevertices)) / table->devicestride);
            }
        }
        if (index[0] >= table->vertexcount || index[1] >= table->vertexcount || index[2] >= table->vertexcount) {
            continue;
        }
        const T_FACE_CORNER *c[3] = {GetVertexRecord(table, index[0]), GetVertexRecord(table, index[1]),
                                     GetVertexRecord(table, index[2])};
        if (c[0]->vertex == nullptr || c[1]->vertex == nullptr || c[2]->vertex == nullptr) {
            continue;
        }
        const fvector &p0 = c[0]->vertex->pos, &p1 = c[1]->vertex->pos, &p2 = c[2]->vertex->pos;
        const fvector e1 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, e2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        const float du1 = c[1]->u - c[0]->u, dv1 = c[1]->v - c[0]->v;
        const float du2 = c[2]->u - c[0]->u, dv2 = c[2]->v - c[0]->v;
        const float det = du1 * dv2 - du2 * dv1;
        // A zero determinant means the texture coordinates span no area, for instance when two
        // corners share them. There is no tangent to find, and the division below would fail.
        if (det == 0.0f) {
            continue;
        }
        // Solves the two edges for the direction in which u grows. With e1 = (2,0,0) for a step of
        // 1 in u and e2 = (0,2,0) for a step of 1 in v, det is 1 and t is (2,0,0). The length is
        // kept, so triangles weigh differently in the sum.
        const fvector t = {(e1.x * dv2 - e2.x * dv1) / det, (e1.y * dv2 - e2.y * dv1) / det,
                           (e1.z * dv2 - e2.z * dv1) / det};
        for (uint32_t i : index) {
            tangents[i] = {tangents[i].x + t.x, tangents[i].y + t.y, tangents[i].z + t.z};
        }
    }
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        T_FACE_CORNER *record = GetVertexRecord(table, i);
        const fvector &n = record->normal;
        fvector t = tangents[i];
        // Takes out the part along the normal, which must have unit length for this. For n =
        // (0,0,1) and t = (3,0,4), along is 4 and (3,0,0) remains.
        const float along = t.x * n.x + t.y * n.y + t.z * n.z;
        t = {t.x - n.x * along, t.y - n.y * along, t.z - n.z * along};
        FVectorNormal(&t, &t);
        // Maps -1 to 1 onto a byte: -1 gives 0, 0 gives 127 after truncation, 1 gives 255. The
        // limits catch values slightly outside through rounding.
        const auto pack = [](float c) { return uint32_t(std::min(255.0f, std::max(0.0f, (c + 1.0f) * 127.5f))); };
        record->colour = 0xFF000000u | (pack(t.x) << 16) | (pack(t.y) << 8) | pack(t.z);
    }
}
