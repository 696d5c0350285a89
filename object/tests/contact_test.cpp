// Contacts: the pool, the surfaces of the parties and the penalty law that turns a record
// into forces on the parties' bodies.
#include <string>
#include "object/tests/object_fixture.h"
#include "object/internal.h"
#include "vision/material.h"
#include "vision/object.h"

using namespace objecttest;

namespace {

class ContactTest : public DynamicsTest {};

// One OnContact call as an object received it. Velocity and force are copies, so they can be
// compared after the solver has returned.
struct Call {
    std::string object;
    fvector velocity, force;
};
// Shared by the tests of this file and filled in the order of the calls. A test that reads it
// empties it first.
std::vector<Call> gCalls;

class cListening : public cObject {
public:
    cListening(const char *n, cBody *b, cGeom *g) : cObject(n, b, g, nullptr, nullptr) {}
    void OnContact(cContact *contact, fvector *velocity, fvector *force, const T_SURFACE_PROPS *surface) override
    {
        gCalls.push_back({name.text, *velocity, *force});
    }
};

// A body of 100 kg at the origin moving at the velocity, with a sphere geometry.
cListening *NewBodyObject(const char *name, fvector velocity)
{
    auto *body = new cBody;
    body->SetMass(100.0f);
    body->velocity = velocity;
    body->UpdateMatrix();
    auto *geom = new cGeom;
    geom->radius = 1.0f;
    return new cListening(name, body, geom);
}

// Normal up, tangents x and y, the point at the origin.
FMATRIX GroundFrame()
{
    return At(0, 0, 0);
}

}  // namespace

TEST_F(ContactTest, GroundContactsFollowThePenaltyLaw)
{
    // the default surface cell: k_damp 50000, c_damp 15000, k_lat 40
    struct Case {
        float separation;
        fvector velocity;
        fvector force;               // N, world, on the body
        const char *why;
    };
    // The third row is 2 m/s x 15000 = 30000 N. While the parties separate the damping drops to
    // 0.3 of that, 9000 N. In the friction row the spring gives Fs = 500 N, and 40 x 500 / 10000 =
    // 2 N acts against the slide; the 3 m/s gives the direction, not the size.
    const Case cases[] = {
        {-0.01f, {0, 0, 0}, {0, 0, 500.0f}, "pushed along N by 0.01 x k_damp"},
        {0.0f, {0, 0, 2.0f}, {0, 0, -9000.0f}, "separating at 2 m/s: damped with 0.6 x c_damp"},
        {0.0f, {0, 0, -2.0f}, {0, 0, 30000.0f}, "approaching at 2 m/s: 2 x c_damp the other way"},
        {-0.5f, {0, 0, 0}, {0, 0, 25000.0f}, "no tangential velocity: no friction, whatever the load"},
        {-0.01f, {3.0f, 0, 0}, {-2.0f, 0, 500.0f}, "friction k_lat x Fs / 10000 against the slide"},
        {0.01f, {3.0f, 0, 0}, {0, 0, -500.0f}, "apart: the spring pulls, no friction"},
    };
    for (const Case &c : cases) {
        // A new body for each case, as the solver's forces are read from the body and must not add
        // up over the cases.
        cListening *object = NewBodyObject("Ball", c.velocity);
        T_MATERIAL material{};
        // The contact refers to this triangle, and through it to the material, so both must live
        // until SolveContacts has run.
        T_COLLISION_TRIANGLE ground{};
        ground.material = &material;
        const FMATRIX frame = GroundFrame();
        gCalls.clear();
        ASSERT_NE(NewTriangleContact(object->geometry, &ground, &frame, c.separation), nullptr);
        // No world is stepped here. The solver runs alone, so the force stays on the body to be
        // read and is not integrated.
        SolveContacts();
        EXPECT_EQ(_Dynamics->contactsused, 0u) << "the pool is emptied";
        ExpectNear(object->body->force, c.force, c.why, 1e-2f);
        ASSERT_EQ(gCalls.size(), 1u) << c.why << ": the ground is told nothing";
        ExpectNear(gCalls[0].force, c.force, c.why, 1e-2f);
        ExpectNear(gCalls[0].velocity, c.velocity, c.why, 1e-6f);
        delete object;
    }
}

TEST_F(ContactTest, TwoBodiesGetEqualAndOppositeForcesAtOnePoint)
{
    // A moves down and B up at 1 m/s each. With the normal up and A as the first party they close
    // at 2 m/s.
    cListening *a = NewBodyObject("A", {0, 0, -1.0f});
    cListening *b = NewBodyObject("B", {0, 0, 1.0f});
    FMATRIX placed = At(2.0f, 0, 0);
    b->body->SetMatrix(&placed);   // B's frame is 2 m along x of the world's
    const FMATRIX frame = At(1.0f, 0, 0);
    gCalls.clear();
    NewContact(a->geometry, b->geometry, &frame, -0.02f);
    SolveContacts();
    // 1000 N of spring for 2 cm of depth and 30000 N of damping for 2 m/s: 31000 N up on A, the
    // same down on B.
    const fvector expected = {0, 0, 0.02f * 50000.0f + 2.0f * 15000.0f};
    ExpectNear(a->body->force, expected, "first party", 1e-2f);
    ExpectNear(b->body->force, FVectorScale(expected, -1.0f), "second party", 1e-2f);
    // the same world point: 1 m along +x of A's origin, 1 m along -x of B's
    ExpectNear(a->body->torque, FVectorCrossed({1, 0, 0}, expected), "A's torque", 1e-1f);
    // For B both the arm and the force change sign, so its torque equals A's in size and
    // direction.
    ExpectNear(b->body->torque, FVectorCrossed({-1, 0, 0}, FVectorScale(expected, -1.0f)), "B's torque", 1e-1f);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].object, "A") << "the first party's first";
    EXPECT_EQ(gCalls[1].object, "B");
    // Tolerance 0: B is told the same velocity as A, not its negative.
    ExpectNear(gCalls[1].velocity, gCalls[0].velocity, "the velocity passed unchanged", 0);
    delete a;
    delete b;
}

TEST_F(ContactTest, AGeometryWithoutABodyIsAFixedParty)
{
    cListening *ball = NewBodyObject("Ball", {0, 0, 0});
    auto *ground = new cGeomOOBB;
    // The wall records its calls too. That gCalls holds nothing but the ball's shows that an owner
    // without a body is not told of the contact.
    cListening wall("Wall", nullptr, ground);
    cGeom loose;   // no owner at all
    const FMATRIX frame = GroundFrame();
    gCalls.clear();
    NewContact(ball->geometry, ground, &frame, -0.01f);
    // The ball is the second party this time, so the same normal and depth push it down.
    NewContact(&loose, ball->geometry, &frame, -0.01f);
    SolveContacts();
    ExpectNear(ball->body->force, {0, 0, 0}, "500 N up from the first, 500 N down from the second", 1e-3f);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].object, "Ball");
    EXPECT_EQ(gCalls[1].object, "Ball");
    delete ball;
}

TEST_F(ContactTest, PoolTakesAThousandContactsASubStep)
{
    cGeom a, b;
    const FMATRIX frame = GroundFrame();
    for (int i = 0; i < 1000; i++) {
        ASSERT_NE(NewContact(&a, &b, &frame, -0.01f), nullptr);
    }
    EXPECT_EQ(NewContact(&a, &b, &frame, -0.01f), nullptr) << "the 1001st is dropped";
    // Triangle contacts draw on the same pool. The null triangle plays no part, as there is no
    // place left to store it.
    EXPECT_EQ(NewTriangleContact(&a, nullptr, &frame, -0.01f), nullptr);
    EXPECT_EQ(_Dynamics->contactsused, 1000u);
    SolveContacts();   // parties without owners: nothing moves, nothing breaks
    // Solving empties the pool even when no party has a body, so the next sub-step has the full
    // thousand again.
    EXPECT_EQ(_Dynamics->contactsused, 0u);
}

TEST_F(ContactTest, SurfacesOfThePartiesByKind)
{
    cGeom geom;
    // The two parties get different numbers, 16 and 4, so a mix-up of first and second would show.
    geom.surface = 16;
    T_MATERIAL material{};
    material.surface = 4;
    T_COLLISION_TRIANGLE triangle{};
    triangle.material = &material;
    T_COLLISION_TRIANGLE bare{};
    const FMATRIX frame = GroundFrame();
    cContact *c = NewTriangleContact(&geom, &triangle, &frame, 0.0f);
    EXPECT_EQ(c->firstkind, CONTACT_GEOMETRY);
    EXPECT_EQ(c->secondkind, CONTACT_TRIANGLE);
    EXPECT_EQ(GetHitSurface(c), 16u);
    EXPECT_EQ(GetContactSurface(c), 4u);
    // From here one record is changed in place. Its second pointer has no type of its own and
    // secondkind says how to read it, so the two have to match whenever the surface is asked for.
    c->second = &bare;
    EXPECT_EQ(GetContactSurface(c), 0u) << "a triangle without a material";
    c->secondkind = CONTACT_OBJECT3D;
    t_object object{};
    c->second = &object;
    EXPECT_EQ(GetContactSurface(c), 0u) << "a 3D object's surface word stays 0";
    c->secondkind = 7;
    EXPECT_EQ(GetContactSurface(c), 0u) << "an unknown kind";
    // The record points at locals of this test and carries an unknown kind. It is dropped by
    // setting the count back, not by solving it.
    _Dynamics->contactsused = 0;
}
