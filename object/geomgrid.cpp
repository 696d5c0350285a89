/*
 * Turns a water surface into collision triangles. One tile of a square grid is stored in world
 * space and serves the whole plane, because queries are shifted into it. MakeMesh sets up the
 * faces once; PlaceMesh then rewrites only the vertex positions, from the step counter, which is
 * also all that the water object saves. CollidePointsGrid asks for the tile's offset, gathers the
 * near faces into the set's neighbour list and tests each point against that list.
 */
#include "object/geomgrid.h"

#include <cmath>
#include "exec/byteorder.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "object/contact.h"
#include "object/dynamics.h"
#include "object/pointset.h"
#include "object/wavefield.h"
#include "vision/colltri.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/vertextable.h"
#include "vision/water.h"

namespace {

constexpr uint32_t kWaterSurface = 15;       // "Water"
// At 128 a side a tile has 2 * 127 * 127 = 32258 faces, so the cast to uint16_t in MakeMesh loses
// nothing.
constexpr uint32_t kMaxCount = 128;          // vertices a side that 16-bit face counts hold

T_MATERIAL *WaterSurfaceMaterial()
{
    static T_MATERIAL material = [] {
        T_MATERIAL m{};
        m.surface = kWaterSurface;
        return m;
    }();
    return &material;
}

}  // namespace

// ---- the grid ------------------------------------------------------------------------------

cGeomGrid::cGeomGrid(const cGeomGrid &other, uint32_t capacity)
    : cGeom(other, capacity), tile(other.tile), origin(other.origin), spacing(other.spacing), count(other.count),
      framerate(other.framerate), steps(other.steps),
      waves(other.waves != nullptr ? other.waves->Clone() : nullptr)
{
    // The copy needs a table of its own, as each destructor frees its mesh. MakeMesh also places
    // the vertices, so it relies on the members copied above.
    if (other.mesh != nullptr) {
        MakeMesh();
    }
}

cGeomGrid::cGeomGrid(t_object *object, uint32_t capacity) : cGeom(object, capacity)
{
    type = GEOM_GRID;
}

cGeomGrid::cGeomGrid(const T_WATER_GRID *grid, const fvector &rest, const cWaveSurface *field, float rate,
                     uint32_t capacity)
    : cGeom(capacity), origin(rest), spacing(grid->spacing), count(grid->count), framerate(rate),
      waves(field != nullptr ? field->Clone() : nullptr)
{
    type = GEOM_GRID;
    radius = GRID_REACH;
    // The negated test refuses a NaN spacing too. A refused grid keeps a null mesh, which makes
    // TileOffset return false.
    if (count < 2 || count > kMaxCount || !(spacing > 0.0f)) {
        myprintf(0, "cGeomGrid: No water grid of %u vertices a side %f apart", count, double(spacing));
        count = 0;
        return;
    }
    // The side counts cells, not vertices: 5 vertices 2 m apart give a tile of 8 m, whose last
    // column at rest lies on the next tile's first.
    tile.x = float(count - 1) * spacing;
    MakeMesh();
}

cGeomGrid::~cGeomGrid()
{
    delete waves;
    if (mesh != nullptr) {
        FreeVertexTableData(mesh);
        FreeMem(mesh, sizeof(t_vt));
    }
}

cGeom *cGeomGrid::Clone()
{
    return new cGeomGrid(*this, neighbourcapacity);
}

bool cGeomGrid::MakeMesh()
{
    const uint32_t n = count, cells = (n - 1) * (n - 1);
    T_VT_INIT init = {};
    init.mode = VTM_COLLISION | VTM_TRIANGLES;
    init.owns = VTO_DEVICE_VERTICES;
    init.vertexcount = n * n;
    init.objvertexcount = n * n;
    init.facecount = uint16_t(2 * cells);
    mesh = NewVertexTable(nullptr, nullptr, &init);
    if (mesh == nullptr) {
        myprintf(0, "cGeomGrid: No collision table of %u vertices", n * n);
        return false;
    }
    T_MATERIAL *material = WaterSurfaceMaterial();
    uint32_t f = 0;
    const auto face = [&](uint32_t a, uint32_t b, uint32_t c) {
        T_COLLISION_TRIANGLE *t = GetCollisionTriangle(mesh, f++);
        t->vertex[0] = GetDeviceVertex(mesh, a);
        t->vertex[1] = GetDeviceVertex(mesh, b);
        t->vertex[2] = GetDeviceVertex(mesh, c);
        t->material = material;
        t->object = nullptr;
    };
    // the winding of the drawn grid: the normals face up
    for (uint32_t row = 0; row + 1 < n; row++) {
        for (uint32_t col = 0; col + 1 < n; col++) {
            // With n = 3 the first cell has v = 0 and the faces (0, 4, 3) and (0, 1, 4), which
            // share the diagonal from 0 to 4.
            const uint32_t v = row * n + col;
            face(v, v + n + 1, v + n);
            face(v, v + 1, v + n + 1);
        }
    }
    PlaceMesh();
    return true;
}

float cGeomGrid::WaveTime() const
{
    // Multiplied out from the whole count, so no rounding error builds up over the steps: 200
    // sub-steps of 0.01 s at 30 units a second give 60.
    return float(steps) * _Dynamics->substeptime * framerate;
}

void cGeomGrid::PlaceMesh()
{
    if (mesh == nullptr) {
        return;
    }
    // The field's arrays are read with the grid's own index v, so a field of another size is
    // ignored and the water lies flat.
    const bool moving = waves != nullptr && !waves->Empty() && waves->size[0] == count && waves->size[1] == count;
    if (moving) {
        waves->Update(WaveTime());
    }
    for (uint32_t row = 0; row < count; row++) {
        for (uint32_t col = 0; col < count; col++) {
            const uint32_t v = row * count + col;
            fvector p = {origin.x + float(col) * spacing, origin.y + float(row) * spacing, origin.z};
            if (moving) {
                p.x += waves->dx[v].re;
                p.y += waves->dy[v].re;
                p.z += waves->heights[v].re;
            }
            mesh->objvertices[v].pos = p;
        }
    }
}

void cGeomGrid::UpdateStep()
{
    steps++;
    PlaceMesh();
}

uint32_t cGeomGrid::Collide(uint32_t othertype, cGeom *other)
{
    return CollideByTable(GEOM_GRID, this, othertype, other);
}

bool cGeomGrid::TileOffset(const fvector &c, fvector *offset) const
{
    // With a tile of 8 m and the origin at 0, c.x = 19 gives an offset of 16 and c.x = -3 gives
    // -8; truncating instead of floor would give 0 there.
    const float t = tile.x;
    if (mesh == nullptr || !(t > 0.0f)) {
        return false;
    }
    *offset = {std::floor((c.x - origin.x) / t) * t, std::floor((c.y - origin.y) / t) * t, 0.0f};
    return std::isfinite(offset->x) && std::isfinite(offset->y);
}

uint32_t cGeomGrid::BuildTriangles(const fvector *centre, float reach, cGeom *target, const fvector *offset)
{
    if (mesh == nullptr || mesh->facecount == 0) {
        target->SetNeighbourCount(target->neighbourcount);
        return 0;
    }
    // The centre moves into the stored tile, not the faces out to it: 19 with an offset of 16
    // becomes 3.
    const fvector c = FVectorSub(*centre, *offset);
    const float r2 = reach * reach;
    uint32_t added = 0;
    for (uint32_t f = 0; f < mesh->facecount; f++) {
        T_COLLISION_TRIANGLE *t = GetCollisionTriangle(mesh, f);
        bool near = false;
        for (uint32_t k = 0; k < 3 && !near; k++) {
            const fvector d = FVectorSub(*GetCollisionCorner(t, k), c);
            near = FVectorDot(d, d) < r2;
        }
        if (!near) {
            continue;
        }
        // PlaceMesh moves the corners without touching the faces, so a face is prepared again
        // before the target gets it.
        PrepareCollisionTriangle(t);
        if (!target->AddNeighbour(t)) {
            break;
        }
        added++;
    }
    return added;
}

// ---- the water object --------------------------------------------------------------------------

cWaterObject::cWaterObject(cGeomGrid *grid, t_object *display) : cObject("Water", nullptr, grid, display, nullptr)
{
    flags |= OBJECT_NO_DYNAMICS;
}

void cWaterObject::Reset()
{
    cObject::Reset();
    auto *grid = static_cast<cGeomGrid *>(geometry);
    grid->steps = 0;
    grid->PlaceMesh();
}

void cWaterObject::SaveState(uint8_t *buffer)
{
    PutLe32(buffer, static_cast<cGeomGrid *>(geometry)->steps);
}

void cWaterObject::LoadState(const uint8_t *buffer)
{
    auto *grid = static_cast<cGeomGrid *>(geometry);
    // Setting the counter moves nothing by itself; the vertices must be placed again before a
    // collision reads them.
    grid->steps = Le32(buffer);
    grid->PlaceMesh();
}

// ---- the collide routines -----------------------------------------------------------------------

uint32_t CollidePointsGrid(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other)
{
    auto *set = static_cast<cGeomPointSet *>(self);
    auto *grid = static_cast<cGeomGrid *>(other);
    // Emptied before the early return below, so that no triangles from an earlier call stay in the
    // list.
    set->neighbourcount = 0;
    fvector c, offset;
    set->GetWorldCentre(&c);
    if (!grid->TileOffset(c, &offset)) {
        return 0;
    }
    grid->BuildTriangles(&c, set->radius, set, &offset);
    uint32_t made = 0;
    for (uint32_t i = 0; i < set->pointcount; i++) {
        FMATRIX frame;
        T_POINT_RECORD *point = &set->points[i];
        T_COLLISION_TRIANGLE *t = FindPointTriangle(point, set->neighbours, set->neighbourcount, &offset, &frame);
        if (t != nullptr) {
            NewTriangleContact(set, t, &frame, point->separation);
            // A flag, not a count: three touching points still return 1.
            made = 1;
        }
    }
    return made;
}
