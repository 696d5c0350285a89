// Point sets and hulls against the static world: a point that sinks below a ground
// triangle makes one contact of its depth from each order of the pair; a hull is built on
// the face corners' own vertices and clones onto its own points; a box hull of a ton rests
// at the depth the contact law gives, and on a slope slides or stops as Coulomb friction
// of k_lat / 10000 says.
#include "object/tests/worldcoll_fixture.h"

namespace {

using namespace worldcolltest;

class PointSetTest : public WorldCollisionTest {};

TEST_F(PointSetTest, APointSinkingBelowTheGroundMakesOneContactFromEachOrder)
{
    octreetest::AddCollisionMesh(scene, "Ground", Plane(10.0f), 1);
    BuildOctree();
    cGeomOctree *octree = AddWorldObject();
    cGeomPointSet set(1, 10);
    set.radius = 0.5f;
    FMATRIX m = At(1, 2, 0.2f);
    set.SetMatrix(&m);
    set.Reset();
    set.PrepareCollision(octree);
    ASSERT_GT(set.neighbourcount, 0u) << "the ground's triangles near the point";
    m = At(1, 2, -0.05f);
    set.UpdateStep();
    ExpectNear(set.points[0].previous, {1, 2, 0.2f}, "the last position kept");
    _Dynamics->contactsused = 0;
    EXPECT_EQ(set.Collide(GEOM_OCTREE, octree), 1u);
    EXPECT_EQ(octree->Collide(GEOM_POINTSET, &set), 1u) << "the octree's order reaches the same routine";
    ASSERT_EQ(_Dynamics->contactsused, 2u) << "one contact per order, as designed";
    for (uint32_t i = 0; i < 2; i++) {
        const cContact &c = _Dynamics->contacts[i];
        EXPECT_EQ(c.first, &set);
        EXPECT_EQ(c.secondkind, CONTACT_TRIANGLE);
        EXPECT_NEAR(c.separation, -0.05f, 1e-6f);
        ExpectNear(FMatRow(c.frame, 2), {0, 0, 1}, "the ground's normal");
        ExpectNear(FMatRow(c.frame, 3), {1, 2, -0.05f}, "at the point");
    }
    _Dynamics->contactsused = 0;
    m = At(1, 2, 0.3f);
    set.UpdateStep();
    EXPECT_EQ(set.Collide(GEOM_OCTREE, octree), 0u) << "back above: nothing";
    EXPECT_EQ(set.points[0].separation, POINT_NO_HIT);
}

TEST_F(PointSetTest, AHullTakesTheFaceCornersOwnVerticesAndClonesOntoItsOwnPoints)
{
    // Faces that use vertex 3 first: the table numbers its vertices 3, 0, 1, 2.
    const fvector corners[4] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    const uint16_t faces[] = {3, 0, 1, 0, 3, 1, 2, 0, 3, 2, 0, 0, 0, 2, 1, 0};
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    t_object *model = CreateChildObject(&scene->root, "Tetra", &init);
    T_OBJECT_MESH mesh = {};
    mesh.vertexcount = 4;
    mesh.positions = corners;
    mesh.facecount = 4;
    mesh.faces = faces;
    ASSERT_TRUE(BuildObjectVertexTables(scene, model, &mesh));
    fvector c, h;
    CalcObjectBounds(model, &c, &h, 1);
    cGeomHull hull(model, 20);
    EXPECT_EQ(hull.type, GEOM_HULL);
    ASSERT_EQ(hull.pointcount, 4u) << "one point per object vertex";
    ASSERT_EQ(hull.trianglecount, 4u) << "one triangle per face";
    for (uint32_t f = 0; f < 4; f++) {
        for (uint32_t k = 0; k < 3; k++) {
            ExpectNear(hull.triangles[f].point[k]->local, corners[faces[4 * f + k]], "the corner's own position");
        }
    }
    const T_HULL_TRIANGLE &t = hull.triangles[0];   // (0,0,2), (0,0,0), (2,0,0)
    ExpectNear(t.centroid, {2.0f / 3, 0, 2.0f / 3}, "centroid");
    ExpectNear(t.normal, {0, -1, 0}, "unit normal");
    EXPECT_NEAR(t.area, 4.0f, 1e-5f) << "twice the face's area";
    ExpectNear(hull.centrepoint.local, {1, 1, 1}, "the bounding centre");
    EXPECT_NEAR(t.volume, 4.0f / 6.0f, 1e-5f) << "the tetrahedron of the centre and the face";
    std::unique_ptr<cGeom> copy(hull.Clone());
    auto *clone = dynamic_cast<cGeomHull *>(copy.get());
    ASSERT_NE(clone, nullptr);
    for (uint32_t f = 0; f < clone->trianglecount; f++) {
        for (T_POINT_RECORD *p : clone->triangles[f].point) {
            EXPECT_TRUE(p >= clone->points && p < clone->points + clone->pointcount) << "the copy's own points";
        }
    }
}

// A box model of 2 m a side and a ton, its hull on the ground: the contacts' damping of
// its pitch and roll stays within what the sub-step integrates stably.
class HullOnGroundTest : public WorldCollisionTest {
protected:
    static constexpr float kMass = 1000.0f;
    cObject *box = nullptr;
    cGeomHull *hull = nullptr;
    T_SURFACE_PROPS *cell = nullptr;

    void Place(float slope, const FMATRIX &at)
    {
        octreetest::AddCollisionMesh(scene, "Ground", Plane(40.0f, slope), 1);
        BuildOctree();
        AddWorldObject();
        t_object *model = BoxModel("Crate", {1.0f, 1.0f, 1.0f});
        box = AddHullBody(model, kMass, at, {2, 2, 2});
        hull = static_cast<cGeomHull *>(box->geometry);
        world->ResetObjects();
        const T_COLLISION_TRIANGLE *ground = octreetest::AllTriangles(scene)[0];
        cell = GetSurfacePairPropsForEdit(hull->surface, ground->material != nullptr ? ground->material->surface : 0);
    }
    // The depth of the eight contacts (four points, both orders) that carry the weight.
    float RestDepth(float normalweight) const { return normalweight / (8.0f * cell->k_damp); }
    void Run(float seconds)
    {
        for (int i = 0; i < int(seconds / 0.016f + 0.5f); i++) {
            world->Step();
        }
    }
};

TEST_F(HullOnGroundTest, ABoxHullRestsOnItsFourBottomPointsAtTheDepthOfTheContactLaw)
{
    Place(0.0f, At(3, 4, 1.0f));
    Run(3.0f);
    const float depth = RestDepth(kMass * 9.81f);
    uint32_t bottom = 0;
    for (uint32_t i = 0; i < hull->pointcount; i++) {
        const T_POINT_RECORD &p = hull->points[i];
        if (p.local.z < 0.0f) {
            bottom++;
            EXPECT_NEAR(p.separation, -depth, 0.02f * depth) << "bottom point " << i;
        } else {
            EXPECT_EQ(p.separation, POINT_NO_HIT) << "the top points touch nothing";
        }
    }
    EXPECT_EQ(bottom, 4u);
    const fvector before = box->body->position;
    Run(10.0f);
    fvector drift = FVectorSub(box->body->position, before);
    EXPECT_LT(FVectorNorm(&drift), 0.001f) << "at rest for ten seconds";
}

// On the plane z = tan(theta) y, the box turned to lie on it; pushed down it at speed.
struct Slide {
    float travel = 0.0f;             // m down the slope
    float speed = 0.0f;              // m/s down the slope
};

class HullOnSlopeTest : public HullOnGroundTest {
protected:
    fvector down{};                  // unit, down the slope
    fvector start{};
    void Tilt(float theta, float mu, float push)
    {
        FMATRIX m;
        FMatMakeIdentity(&m);
        FMatMakeXRot(&m, theta);
        const fvector up = FMatRow(m, 2);
        const float lift = 1.0f - RestDepthGuess(theta);
        SetFMatRow(&m, 3, FVectorScale(up, lift));
        Place(std::tan(theta), m);
        cell->k_lat = mu * 10000.0f;
        down = FVectorScale(FMatRow(m, 1), -1.0f);
        start = box->body->position;
        box->body->velocity = FVectorScale(down, push);
    }
    static float RestDepthGuess(float theta) { return 1000.0f * 9.81f * std::cos(theta) / (8.0f * 50000.0f); }
    Slide Now() const
    {
        return {FVectorDot(FVectorSub(box->body->position, start), down), FVectorDot(box->body->velocity, down)};
    }
};

TEST_F(HullOnSlopeTest, AboveTheFrictionAngleItSlidesWithTheCoulombAcceleration)
{
    // 20 degrees against a friction angle of 16.7: the friction's pitching of the box and
    // the contacts' softer damping while they part stay small at this friction
    const float theta = 0.35f, mu = 0.3f;
    Tilt(theta, mu, 0.0f);
    Run(0.5f);
    const Slide a = Now();
    Run(1.0f);
    const Slide b = Now();
    const float want = 9.81f * (std::sin(theta) - mu * std::cos(theta));
    EXPECT_NEAR(b.speed - a.speed, want, 0.05f * want) << "acceleration over one second, m/s²";
}

TEST_F(HullOnSlopeTest, BelowTheFrictionAnglePushedDownItStopsWhereFrictionSays)
{
    const float theta = 0.1f, mu = 0.3f, push = 3.0f;   // 5.7 degrees
    Tilt(theta, mu, push);
    Slide s = Now();
    for (int i = 0; i < 2000 && s.speed > 0.0f; i++) {
        world->Step();
        s = Now();
    }
    ASSERT_LE(s.speed, 0.0f) << "it stops";
    const float want = push * push / (2.0f * 9.81f * (mu * std::cos(theta) - std::sin(theta)));
    EXPECT_NEAR(s.travel, want, 0.05f * want) << "the first stop, m down the slope";
}

}  // namespace
