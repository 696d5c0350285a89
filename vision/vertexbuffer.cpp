// The device buffers of vertex tables: a vertex buffer filled from the vertex records and,
// for indexed tables, a 16-bit index buffer made from the faces. Both sit behind shared
// references, so copies that share vertex data share the buffers; the last reference
// frees them. Dynamic tables take the default pool and discarding locks.
#include "vision/vertextable.h"

#include "exec/log.h"
#include "exec/memory.h"
#include "limner/devres.h"
#include "vision/internal.h"

namespace {

constexpr uint32_t kUsageStatic = 8;         // write only
constexpr uint32_t kUsageDynamic = 520;      // write only, dynamic
constexpr uint32_t kPoolDefault = 0, kPoolManaged = 1;
constexpr uint32_t kLockStatic = 2048;       // no system lock
// 14336 is 2048 + 4096 + 8192, so the static lock's bit is part of the dynamic lock as well.
constexpr uint32_t kLockDynamic = 14336;     // no system lock, discard, no overwrite

// Null both for a table without a reference and for a reference whose buffer was not allocated, so
// callers need one test only.
gpu::Buffer *Held(const T_SHARED_REF *ref)
{
    return ref != nullptr ? static_cast<gpu::Buffer *>(ref->pointer) : nullptr;
}

void FreeBufferPointer(void *buffer)
{
    FreeVertexBuffer(static_cast<gpu::Buffer *>(buffer));
}

void FreeIndexPointer(void *buffer)
{
    FreeIndexBuffer(static_cast<gpu::Buffer *>(buffer));
}

// Face corners as indices into the device vertices; false when a corner points elsewhere
// (that index is 0).
bool FillIndices(t_vt *table, uint32_t count)
{
    const auto *base = static_cast<const uint8_t *>(table->devicevertices);
    // Widened before multiplying, so the byte span of a large table is not cut to 32 bits.
    const size_t span = size_t(table->devicestride) * table->vertexcount;
    bool sound = true;
    for (uint32_t f = 0; f < table->facecount; f++) {
        const T_VT_FACE *face = GetVertexTableFace(table, f);
        for (uint32_t k = 0; k < table->indicesperface && f * table->indicesperface + k < count; k++) {
            const auto *corner = static_cast<const uint8_t *>(face->corner[k]);
            // A corner must lie within the device vertices and exactly on a vertex boundary. With
            // a stride of 32, base + 96 gives index 3, while base + 100 leaves a remainder of 4
            // and is refused.
            const bool inside = corner >= base && corner < base + span && (corner - base) % table->devicestride == 0;
            sound = sound && inside;
            table->indices[f * table->indicesperface + k] = inside ? uint16_t((corner - base) / table->devicestride) : 0;
        }
    }
    return sound;
}

}  // namespace

// Can be repeated: each step creates only what is still absent and then writes the contents again.
// LightTable relies on this to bring new colours to the device.
void BuildVertexTableBuffers(t_vt *table)
{
    CreateVertexTableVertexBuffer(table);
    CreateVertexTableIndexBuffer(table);
}

void CreateVertexTableVertexBuffer(t_vt *table)
{
    // The reference is made even for a table without vertices; only the buffer waits until there
    // is something to put in it.
    if (table->vertexbuffer == nullptr) {
        table->vertexbuffer = NewSharedRef(nullptr);
    }
    if (table->vertexbuffer == nullptr || table->vertexcount == 0) {
        return;
    }
    const bool dynamic = (table->mode & VTM_DYNAMIC) != 0;
    // A table that shares a reference whose buffer already exists skips the allocation but still
    // writes its data below.
    if (table->vertexbuffer->pointer == nullptr) {
        table->vertexbuffer->pointer =
            AllocVertexBuffer(table->vertexcount, table->buffervertexsize, dynamic ? kUsageDynamic : kUsageStatic,
                              table->vertexformat, dynamic ? kPoolDefault : kPoolManaged);
        myprintf(3, "Creating vertex buffer %s", table->node.name != nullptr ? table->node.name : "VT");
    }
    // Read back through the reference because the allocation may have failed. The pointer is then
    // still null, nothing is written, and the next call tries again.
    gpu::Buffer *buffer = Held(table->vertexbuffer);
    if (buffer != nullptr && table->vertexdata != nullptr) {
        WriteVertexBufferIndirect(buffer, table->vertexdata, table->vertexcount, table->datastride,
                                  table->buffervertexsize, dynamic ? kLockDynamic : kLockStatic);
    }
}

void CreateVertexTableIndexBuffer(t_vt *table)
{
    if (!(table->mode & VTM_INDEXED)) {
        return;
    }
    if (table->indexbuffer == nullptr) {
        table->indexbuffer = NewSharedRef(nullptr);
    }
    const uint32_t count = uint32_t(table->indicesperface) * table->facecount;
    if (table->indexbuffer == nullptr || count == 0) {
        return;
    }
    // A separate flag from the vertices' one, so a table can have changing vertices and static
    // indices.
    const bool dynamic = (table->mode & VTM_DYNAMIC_INDICES) != 0;
    if (table->indexbuffer->pointer == nullptr) {
        table->indexbuffer->pointer = AllocIndexBuffer(count, dynamic ? kUsageDynamic : kUsageStatic,
                                                       dynamic ? kPoolDefault : kPoolManaged);
        myprintf(3, "Creating index buffer %s", table->node.name != nullptr ? table->node.name : "VT");
    }
    gpu::Buffer *buffer = Held(table->indexbuffer);
    // Faces hold pointers to their corners, so indices can be worked out only once the device
    // vertices exist. Until then the buffer stays allocated but unfilled.
    if (buffer == nullptr || table->devicevertices == nullptr || table->facedata == nullptr) {
        return;
    }
    // The indices are worked out once and kept with the table. Later calls upload the same array,
    // so changed faces have no effect while it is set.
    if (table->indices == nullptr) {
        table->indices = static_cast<uint16_t *>(AllocMemC(count * 2));
        if (table->indices == nullptr) {
            return;
        }
        // Stray corners are only reported; the upload goes on with index 0 in their place.
        if (!FillIndices(table, count)) {
            myprintf(1, "CreateVertexTableIndexBuffer: Faces of %s point outside its vertices",
                     table->node.name != nullptr ? table->node.name : "VT");
        }
    }
    WriteIndexBuffer(buffer, table->indices, count * 2, dynamic ? kLockDynamic : kLockStatic);
}

// Gives up this table's share; the buffer lives on while another table holds the reference.
// Clearing the pointer makes a second call harmless and lets CreateVertexTableVertexBuffer start
// with a new reference.
void ReleaseVertexBufferRef(t_vt *table)
{
    if (table->vertexbuffer != nullptr) {
        ReleaseSharedRef(table->vertexbuffer, FreeBufferPointer);
        table->vertexbuffer = nullptr;
    }
}

// The index array in main memory is kept, so a later CreateVertexTableIndexBuffer refills a new
// buffer without going through the faces again.
void ReleaseVertexTableBufferRefs(t_vt *table)
{
    ReleaseVertexBufferRef(table);
    if (table->indexbuffer != nullptr) {
        ReleaseSharedRef(table->indexbuffer, FreeIndexPointer);
        table->indexbuffer = nullptr;
    }
}
