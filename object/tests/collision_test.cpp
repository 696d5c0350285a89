// Collision in the world's step: sphere and box pairs, alone or inside an aggregate, make
// their contacts twice per sub-step; a sphere settles on a box and bounces off it as the
// one-dimensional spring and damper of the contact law does.
#include <cmath>
#include "object/tests/object_fixture.h"

using namespace objecttest;

namespace {

class CollisionTest : public DynamicsTest {};

// Counts its contacts and keeps the last separation.
class cCounting : public cObject {
public:
    uint32_t contacts = 0;
    cCounting(const char *n, cBody *b, cGeom *g) : cObject(n, b, g, nullptr, nullptr) {}
    void OnContact(cContact *contact, fvector *velocity, fvector *force, const T_SURFACE_PROPS *surface) override
    {
        contacts++;
    }
};

// A static box, 10 x 10 m and 2 m deep, whose top face is the plane z = 0.
cObject *AddGround(cDynWorld *world)
{
    auto *box = new cGeomOOBB;
    box->half = {5, 5, 1};
    box->centre = {0, 0, -1};
    box->radius = 8.0f;
    auto *object = new cObject("Ground", nullptr, box, nullptr, nullptr);
    world->AddObject(object);
    return object;
}

cCounting *AddSphere(cDynWorld *world, float mass, float radius, float z, cGeom *geom = nullptr)
{
    auto *body = new cBody;
    body->SetMass(mass);
    const FMATRIX m = At(0, 0, z);
    body->SetMatrix(&m);
    if (geom == nullptr) {
        geom = new cGeom;
        geom->radius = radius;
    }
    auto *object = new cCounting("Ball", body, geom);
    world->AddObject(object);
    return object;
}

// The contact law of one sphere on the ground, in one dimension and in double: both
// orders of the pair push, the damping is 0.3 of the velocity while the sphere rises.
struct Reference {
    double m, k, c, g = 9.81;
    double z, v = 0.0;               // height of the sphere's bottom above the plane, m
    void Step(double dt)
    {
        double a = -g;
        if (z <= 0.0) {
            const double damped = v > 0.0 ? 0.3 * v : v;
            a += 2.0 * (-z * k - c * damped) / m;
        }
        v += a * dt;
        z += v * dt;
    }
};

struct Bounces {
    std::vector<double> apexes;      // m above the plane, negative while in the ground
    double rest = -1.0;              // s, when the speed stays below 0.01 m/s
};

template <typename F>
Bounces Watch(double duration, double dt, F step)
{
    Bounces out;
    double previous = 0.0, t = 0.0, still = -1.0;
    for (; t < duration; t += dt) {
        double z, v;
        step(&z, &v);
        if (previous > 0.0 && v <= 0.0) {
            out.apexes.push_back(z);
        }
        if (std::fabs(v) < 0.01) {
            if (still < 0.0) {
                still = t;
            }
        } else {
            still = -1.0;
        }
        previous = v;
    }
    out.rest = still;
    return out;
}

}  // namespace

TEST_F(CollisionTest, SphereAndBoxMakeTheirContactsTwicePerSubStep)
{
    struct Case {
        bool aggregate;
        const char *why;
    };
    for (const Case &c : {Case{false, "a sphere"}, Case{true, "a sphere as a child of an aggregate"}}) {
        cDynWorld world(nullptr);
        AddGround(&world);
        cGeom *geom = nullptr;
        if (c.aggregate) {
            auto *aggregate = new cGeomAggregate(2);
            aggregate->radius = 2.0f;
            auto *sphere = new cGeom;
            sphere->radius = 0.5f;
            aggregate->SetChild(1, sphere);
            geom = aggregate;
        }
        cCounting *ball = AddSphere(&world, 100.0f, 0.5f, 0.45f, geom);
        world.Step();
        EXPECT_EQ(ball->contacts, 2 * DYNAMICS_SUBSTEPS) << c.why;
        EXPECT_GT(ball->body->velocity.z, 0.0f) << c.why << ": pushed out of the ground";
    }
}

TEST_F(CollisionTest, RestingSphereSettlesWhereBothOrdersCarryItsWeight)
{
    // the default surface cell; 100 kg on twice 15,000 N·s/m of damping stays stable
    const float masses[] = {100.0f, 400.0f};
    for (float mass : masses) {
        cDynWorld world(nullptr);
        AddGround(&world);
        cCounting *ball = AddSphere(&world, mass, 0.5f, 0.5f);
        for (int i = 0; i < 300; i++) {
            world.Step();
        }
        const float expected = -mass * 9.81f / (2.0f * 50000.0f);
        const float separation = ball->body->position.z - 0.5f;
        EXPECT_NEAR(separation, expected, std::fabs(expected) * 0.02f) << mass << " kg";
    }
}

TEST_F(CollisionTest, DroppedSphereReboundsAsTheSpringAndDamperOfTheLaw)
{
    // The designed cell damps every sphere too much to leave the ground again: 10 t keeps
    // the contact underdamped (critical damping 2 sqrt(2 k m) = 63,000 N·s/m against
    // 30,000 approaching and 9,000 rising), so it rebounds a few times about its rest
    // depth of 0.98 m; the 2 m radius keeps its centre above the top face.
    const float mass = 10000.0f, radius = 2.0f, drop = 0.2f;
    cDynWorld world(nullptr);
    AddGround(&world);
    cCounting *ball = AddSphere(&world, mass, radius, radius + drop);
    const double dt = _Dynamics->substeptime * DYNAMICS_SUBSTEPS;
    const Bounces simulated = Watch(8.0, dt, [&](double *z, double *v) {
        world.Step();
        *z = double(ball->body->position.z) - radius;
        *v = ball->body->velocity.z;
    });
    Reference model{mass, 50000.0, 15000.0};
    model.z = drop;
    const double fine = 1e-5;
    const int per = int(std::lround(dt / fine));
    const Bounces expected = Watch(8.0, dt, [&](double *z, double *v) {
        for (int i = 0; i < per; i++) {
            model.Step(fine);
        }
        *z = model.z;
        *v = model.v;
    });

    ASSERT_GE(expected.apexes.size(), 2u);
    ASSERT_EQ(simulated.apexes.size(), expected.apexes.size());
    for (size_t i = 0; i < simulated.apexes.size(); i++) {
        if (i > 0) {
            EXPECT_LT(simulated.apexes[i], simulated.apexes[i - 1]) << "rebounds fall monotonically";
        }
        // the sub-step integrator against the fine model: within 5 % of the drop height
        EXPECT_NEAR(simulated.apexes[i], expected.apexes[i], 0.05 * drop) << "apex " << i;
    }
    ASSERT_GT(expected.rest, 0.0);
    EXPECT_NEAR(simulated.rest, expected.rest, 0.1) << "time to rest, s";
}

// An object that keeps to the static world lands on the ground as it would alone, and passes
// through a moving ball in its way; that ball still meets the ground.
TEST_F(CollisionTest, AnObjectOfTheStaticWorldOnlyLandsAndPassesThroughMovingOnes)
{
    const auto land = [](bool crowded) {
        cDynWorld world(nullptr);
        AddGround(&world);
        cCounting *ghost = AddSphere(&world, 100.0f, 0.5f, 2.0f);
        ghost->flags |= OBJECT_STATIC_COLLISION_ONLY;
        cCounting *ball = crowded ? AddSphere(&world, 100.0f, 0.5f, 1.0f) : nullptr;
        for (int i = 0; i < 300; i++) {
            world.Step();
            for (uint32_t p = 0; p < _Dynamics->pairsused; p++) {
                const T_COLLISION_PAIR &pair = _Dynamics->pairs[p];
                EXPECT_FALSE((pair.a == ghost && pair.b == ball) || (pair.a == ball && pair.b == ghost));
            }
        }
        EXPECT_NEAR(ghost->body->position.z, 0.5f, 0.01f) << "it rests on the ground";
        EXPECT_GT(ghost->contacts, 0u);
        if (ball != nullptr) {
            EXPECT_NEAR(ball->body->position.z, 0.5f, 0.01f) << "the other ball rests on the ground";
        }
        return StateOf(ghost);
    };
    const std::vector<uint8_t> alone = land(false);
    EXPECT_EQ(land(true), alone) << "the moving ball changes nothing of its fall";
}
