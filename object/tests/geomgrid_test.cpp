// The water grid: a tile is one period of its field and the tile under a point is found
// by whole tiles from the first; its table follows its own copy of the field at the
// simulation time; a point that sinks under the water makes one contact of its depth from
// each order of the pair, on any tile; a copy keeps the tile and the field.
#include <cmath>
#include <memory>
#include "object/geomgrid.h"
#include "object/tests/object_fixture.h"
#include "vision/colltri.h"
#include "vision/water.h"

namespace {

using namespace objecttest;

class GeomGridTest : public DynamicsTest {};

const T_WATER_GRID kGrid = {2.0f, 17};       // a tile of 32 m
const fvector kRest = {-17.0f, -17.0f, 0.0f};

TEST_F(GeomGridTest, TheTileUnderAPointIsCountedInWholeTiles)
{
    cGeomGrid grid(&kGrid, kRest, nullptr, 30.0f, 0);
    EXPECT_EQ(grid.tile.x, 32.0f);
    EXPECT_EQ(grid.type, GEOM_GRID);
    ASSERT_NE(grid.mesh, nullptr);
    EXPECT_EQ(grid.mesh->facecount, 2u * 16 * 16);
    struct Case {
        fvector at;
        float x, y;                  // m, the offset expected
        const char *why;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, 0, "the first tile"},
        {{-17, 14.9f, 5}, 0, 0, "its corners belong to it"},
        {{15.1f, 0, 0}, 32, 0, "one tile east"},
        {{-17.5f, -100, 0}, -32, -96, "west and far south"},
        {{1e5f, 0, 0}, 100000.0f, 0, "far out: 3125 tiles"},
    };
    for (const Case &c : cases) {
        fvector offset;
        ASSERT_TRUE(grid.TileOffset(c.at, &offset)) << c.why;
        EXPECT_EQ(offset.x, c.x) << c.why;
        EXPECT_EQ(offset.y, c.y) << c.why;
        EXPECT_EQ(offset.z, 0.0f) << c.why;
    }
    const T_WATER_GRID single = {1.0f, 1};
    cGeomGrid refused(&single, kRest, nullptr, 30.0f, 0);
    fvector offset;
    EXPECT_EQ(refused.mesh, nullptr);
    EXPECT_FALSE(refused.TileOffset({0, 0, 0}, &offset)) << "no tile, no offset";
    EXPECT_EQ(CountLogLines("cGeomGrid: No water grid of 1 vertices"), 1u);
}

TEST_F(GeomGridTest, TheTableFollowsItsOwnFieldAtTheSimulationTime)
{
    const float wind[2] = {10.0f, 4.0f};
    cWaveField display(1.0f, 7.0e-7f, wind, 32.0f, 32.0f, 2.0f, 0);
    ASSERT_TRUE(display.SetGridPowers(4, 4));
    const T_WATER_GRID g = {32.0f / 15.0f, 16};
    cGeomGrid grid(&g, kRest, &display, 30.0f, 0);
    ASSERT_NE(grid.waves, &display) << "the grid's own copy";
    display.Update(99.0f);   // the display's time reaches nothing of the grid
    cWaveField reference(display);
    for (uint32_t step = 1; step <= 3; step++) {
        grid.UpdateStep();
        reference.Update(float(step) * _Dynamics->substeptime * 30.0f);
        for (uint32_t v = 0; v < 16 * 16; v++) {
            const fvector p = grid.mesh->objvertices[v].pos;
            EXPECT_EQ(p.z, reference.heights[v].re) << "step " << step << " vertex " << v;
            EXPECT_EQ(p.x, kRest.x + float(v % 16) * g.spacing + reference.dx[v].re) << "vertex " << v;
        }
    }
    std::unique_ptr<cGeom> copy(grid.Clone());
    auto *c = static_cast<cGeomGrid *>(copy.get());
    EXPECT_EQ(c->tile.x, grid.tile.x);
    EXPECT_EQ(c->steps, 3u);
    ASSERT_NE(c->mesh, nullptr);
    EXPECT_EQ(c->mesh->objvertices[40].pos.z, grid.mesh->objvertices[40].pos.z);
}

TEST_F(GeomGridTest, APointSinkingUnderTheWaterMakesOneContactFromEachOrderOnAnyTile)
{
    cGeomGrid grid(&kGrid, kRest, nullptr, 30.0f, 0);
    for (const float shift : {0.0f, 64.0f, -320.0f}) {
        SCOPED_TRACE(shift);
        cGeomPointSet set(1, 40);
        set.radius = 1.5f;   // the faces gathered have a corner within it
        FMATRIX m = At(1.3f + shift, 2.0f, 0.2f);
        set.SetMatrix(&m);
        set.Reset();
        m = At(1.3f + shift, 2.0f, -0.05f);
        set.UpdateStep();
        _Dynamics->contactsused = 0;
        EXPECT_EQ(set.Collide(GEOM_GRID, &grid), 1u);
        EXPECT_EQ(grid.Collide(GEOM_POINTSET, &set), 1u) << "the grid's order reaches the same routine";
        ASSERT_EQ(_Dynamics->contactsused, 2u);
        for (uint32_t i = 0; i < 2; i++) {
            const cContact &c = _Dynamics->contacts[i];
            EXPECT_NEAR(c.separation, -0.05f, 1e-6f);
            ExpectNear(FMatRow(c.frame, 2), {0, 0, 1}, "the water's normal faces up");
            EXPECT_EQ(GetContactSurface(&c), 15u) << "the surface is Water";
        }
        _Dynamics->contactsused = 0;
        m = At(1.3f + shift, 2.0f, 0.5f);
        set.UpdateStep();
        EXPECT_EQ(set.Collide(GEOM_GRID, &grid), 0u) << "back above";
    }
}

}  // namespace
