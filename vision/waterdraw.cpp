// The water grid's draw routine: each cell is culled by its own sphere; cells near the
// camera go out one by one with the object's bounding centre on them (so its lighting
// follows the cell), the far ones together in one indexed draw of their own index buffer.
#include <cmath>
#include "limner/devres.h"
#include "limner/state.h"
#include "vision/context.h"
#include "vision/object.h"
#include "vision/render.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"
#include "vision/water.h"

namespace {

constexpr uint32_t kUsageDynamic = 520;      // write only, dynamic
constexpr uint32_t kPoolDefault = 0;
constexpr uint32_t kLockDynamic = 14336;     // no system lock, discard, no overwrite

gpu::Buffer *Held(const T_SHARED_REF *ref)
{
    return ref != nullptr ? static_cast<gpu::Buffer *>(ref->pointer) : nullptr;
}

}  // namespace

// Draws only when the object's userdata is a water record made for this same table, because the
// cell indices in that record number this table's vertices.
void DrawWaterSurface(t_vt *table)
{
    t_object *object = table->object;
    T_3D_CONTEXT *context = _VisionBase.context;
    auto *g = object != nullptr ? static_cast<T_WATER_GRID_DATA *>(object->userdata) : nullptr;
    if (g == nullptr || context == nullptr || g->table != table) {
        return;
    }
    // BuildGridMesh refuses counts below 2, so n - 1 does not wrap. A cell owns six indices; a
    // shorter list draws nothing.
    const uint32_t n = g->grid.count, cells = (n - 1) * (n - 1);
    if (g->cellindices.size() < size_t(cells) * 6) {
        return;
    }
    gpu::Buffer *vertices = Held(table->vertexbuffer);
    gpu::Buffer *indices = Held(table->indexbuffer);
    const t_camera *camera = &context->camera;
    const fvector eye = FMatRow(camera->camera, 3);
    // Half the diagonal of a flat cell: a spacing of 10 gives about 7.07.
    const float r = std::sqrt(2.0f) * g->grid.spacing * 0.5f;
    const bool wire = (object->flags & OBJF_WIREFRAME) != 0;
    // Near cells overwrite the object's centre, so it is kept here and put back after the loop.
    const fvector centre = object->centre.pos;
    if (wire) {
        SetWireFrameMode(1);
    }
    if (vertices != nullptr) {
        SetVertexStream(vertices, table->buffervertexsize);
    }
    if (indices != nullptr) {
        SetIndexBuffer(indices);
    }
    g->farcells.clear();
    g->nearcells = 0;
    for (uint32_t row = 0; row + 1 < n; row++) {
        for (uint32_t col = 0; col + 1 < n; col++) {
            // Vertices run n to a row, cells n - 1. With n = 4, row 1 and column 2 give vertex 6
            // and cell 5, whose opposite corner is vertex 11.
            const uint32_t v = row * n + col, cell = row * (n - 1) + col;
            const fvector local = FVectorScale(FVectorAdd(g->positions[v], g->positions[v + n + 1]), 0.5f);
            fvector world;
            TransformFMatrixFV(&object->absolute, const_cast<fvector *>(&local), &world);
            if (!SphereInsidePlanes(camera, &world, r)) {
                continue;
            }
            const fvector d = FVectorSub(world, eye);
            // Compares squared lengths, which saves a square root per cell.
            if (FVectorDot(d, d) < WATER_NEAR * WATER_NEAR) {
                g->nearcells++;
                object->centre.pos = local;
                if (vertices != nullptr && indices != nullptr) {
                    // Relies on the table's index buffer holding two faces per cell in row order,
                    // so cell 5 starts at index 30.
                    DrawIndexedVertexBufferPrimitive(table->primitive, 0, 0, table->vertexcount, cell * 6, 2);
                }
                continue;
            }
            // The copied indices use the table's vertex numbering, so the far draw keeps the same
            // vertex stream.
            g->farcells.insert(g->farcells.end(), g->cellindices.begin() + cell * 6,
                               g->cellindices.begin() + cell * 6 + 6);
        }
    }
    object->centre.pos = centre;
    g->drawnfar = uint32_t(g->farcells.size() / 6);
    if (!g->farcells.empty() && vertices != nullptr) {
        // Made at the first far cell and sized for the whole grid, so later draws can reuse it
        // however many cells are far. FreeWaterGridData releases it.
        if (g->farbuffer == nullptr) {
            g->farbuffer = AllocIndexBuffer(cells * 6, kUsageDynamic, kPoolDefault);
        }
        auto *far = static_cast<gpu::Buffer *>(g->farbuffer);
        if (far != nullptr &&
            WriteIndexBuffer(far, g->farcells.data(), uint32_t(g->farcells.size() * 2), kLockDynamic)) {
            // Replaces the table's index buffer, so it must come after the loop that draws the
            // near cells.
            SetIndexBuffer(far);
            DrawIndexedVertexBufferPrimitive(table->primitive, 0, 0, table->vertexcount, 0, g->drawnfar * 2);
        }
    }
    if (wire) {
        SetWireFrameMode(0);
    }
}
