// The physics debug view of an object's geometry, counted in the rendering layer's 3D line
// buffer by colour: each shape kind as it is drawn under the geometry bit, an aggregate
// child by child, and the bounds bit's world box with the neighbour triangles.
#include <map>
#include "limner/drawbuffer.h"
#include "object/gameservices.h"
#include "object/pointset.h"
#include "object/tests/worldcoll_fixture.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
constexpr uint32_t kSphereLines = 8 * 50 + 7 * 100;   // meridians and parallels

class DebugViewTest : public worldcolltest::WorldCollisionTest {
protected:
    t_object display{};

    void TearDown() override
    {
        _Dynamics->debug = 0;
        _GameDynamicsBase.tuning[4].value = 0.0f;
        Flush3DDrawBuffers();
        WorldCollisionTest::TearDown();
    }
    // The lines the object's debug drawing queues, by colour.
    std::map<uint32_t, uint32_t> Lines(cObject *object, uint8_t bits)
    {
        Flush3DDrawBuffers();
        _Dynamics->debug = bits;
        object->DrawDebug();
        std::map<uint32_t, uint32_t> count;
        const auto *v = reinterpret_cast<const T_3D_VERTEX *>(_DrawBuffers.lines3d.data);
        for (uint32_t i = 0; i + 1 < _DrawBuffers.lines3d.used; i += 2) {
            count[v[i].colour]++;
        }
        return count;
    }
    cObject *Shape(cGeom *geometry)
    {
        auto *body = new cBody;
        body->SetMass(1.0f);
        auto *object = new cObject("Shape", body, geometry, nullptr, nullptr);
        object->display = &display;   // drawn, its geometry's own bounds kept
        world->AddObject(object);
        return object;
    }
    static cGeomPointSet *Points(uint32_t n)
    {
        auto *set = new cGeomPointSet(n, 100);
        set->half = {1, 1, 1};
        return set;
    }
};

TEST_F(DebugViewTest, EachShapeKindUnderTheGeometryBit)
{
    auto *box = new cGeomOOBB;
    box->half = {1, 2, 3};
    auto *sphere = new cGeom(100);
    sphere->radius = 1.0f;
    t_object *model = BoxModel("Hull", {1, 1, 1});
    struct Case {
        const char *why;
        cGeom *geometry;
        std::map<uint32_t, uint32_t> lines;
    };
    auto *aggregate = new cGeomAggregate(2, 100);
    aggregate->SetChild(0, Points(5));
    aggregate->SetChild(1, new cGeomHull(model, 100));
    const Case cases[] = {
        {"a box: its 12 edges in red", box, {{kRed, 12}}},
        {"a sphere in red", sphere, {{kRed, kSphereLines}}},
        {"a point set: a cross a point, its box in white", Points(7), {{kGreen, 7 * 3}, {kWhite, 12}}},
        {"a hull: its 12 triangles, its 8 points and its box", new cGeomHull(model, 100),
         {{kRed, 12 * 3}, {kGreen, 8 * 3}, {kWhite, 12}}},
        {"an aggregate: each child", aggregate, {{kRed, 12 * 3}, {kGreen, 13 * 3}, {kWhite, 24}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Lines(Shape(c.geometry), DYNDEBUG_GEOMETRY), c.lines) << c.why;
    }
}

// Bit 2: the world box, white for an aggregate, blue else, then per neighbour triangle the
// triangle in red and its box in green; of an aggregate's children only the one the game's
// debug value 4 picks.
TEST_F(DebugViewTest, TheBoundsBitDrawsTheWorldBoxAndTheNeighbourTriangles)
{
    octreetest::AddCollisionMesh(scene, "Ground", worldcolltest::Plane(50.0f), 1);
    BuildOctree();
    AddWorldObject();
    auto *aggregate = new cGeomAggregate(2, 100);
    aggregate->half = {1, 1, 1};
    aggregate->SetChild(0, Points(4));
    aggregate->SetChild(1, new cGeom(100));
    aggregate->children[1]->radius = 0.5f;
    cObject *object = Shape(aggregate);
    FMATRIX at = objecttest::At(0.0f, 0.0f, 0.5f);
    object->body->ResetToMatrix(&at);
    world->ResetObjects();
    world->Step();
    const uint32_t own = aggregate->neighbourcount, first = aggregate->children[0]->neighbourcount;
    ASSERT_GT(own, 0u) << "the ground under it";
    ASSERT_GT(first, 0u);
    EXPECT_EQ(Lines(object, DYNDEBUG_BOUNDS),
              (std::map<uint32_t, uint32_t>{{kWhite, 12}, {kBlue, 12}, {kRed, 3 * (own + first)}, {kGreen, 12 * (own + first)}}))
        << "the aggregate's box and triangles, then child 0's";
    _GameDynamicsBase.tuning[4].value = 1.0f;
    const uint32_t second = aggregate->children[1]->neighbourcount;
    EXPECT_EQ(Lines(object, DYNDEBUG_BOUNDS)[kRed], 3 * (own + second)) << "child 1 picked";
    _GameDynamicsBase.tuning[4].value = 6.0f;
    EXPECT_EQ(Lines(object, DYNDEBUG_BOUNDS),
              (std::map<uint32_t, uint32_t>{{kWhite, 12}, {kRed, 3 * own}, {kGreen, 12 * own}}))
        << "an index of 6 or more picks no child";
}

}  // namespace
