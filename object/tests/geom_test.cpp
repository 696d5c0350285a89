// Collision geometry: which routine each pair of shape codes reaches, the shapes made from
// scene objects, the surface names, sphere against box, the swept box test and the
// aggregate's children.
#include <cmath>
#include <string>
#include "object/tests/object_fixture.h"
#include "object/internal.h"
#include "vision/object.h"

using namespace objecttest;

namespace {

// Checks collision geometry by calling Collide on pairs of shapes and reading the global contact
// list, or the log of reached routines in gReached. The helpers build shapes by code, and Reach
// runs a pair in both orders and turns what happened into a short string for a table. Later tests
// build shapes from scene objects, compare contacts with worked positions, and follow triangles
// from an aggregate's list into its child's. The contact count is shared by the whole dynamics
// system, so a test that reads contacts by index resets it first or starts from the fixture's
// fresh system.
class GeomTest : public DynamicsTest {};

std::vector<std::string> gReached;   // "<receiver code><routine><partner code>"

// The classes of later work (hull, grid, point set) and the shapeless codes 1 and 4 as
// recording geometries: each answers with its designed row, and its own routines record
// that they were reached.
class cRecordingGeom : public cGeom {
public:
    // The code is set after the base is constructed, so one class can stand for several shapes.
    explicit cRecordingGeom(uint32_t code) { type = code; }
    uint32_t Collide(uint32_t othertype, cGeom *other) override
    {
        // Hull and point set are the two codes whose routines run against grid and octree.
        // Recording both here shows which of the pair was the receiver, even when the grid or
        // octree was asked first and swapped the call round.
        const bool points = type == GEOM_HULL || type == GEOM_POINTSET;
        if (points && (othertype == GEOM_GRID || othertype == GEOM_OCTREE)) {
            gReached.push_back(std::to_string(type) + (othertype == GEOM_GRID ? "G" : "O") + std::to_string(othertype));
            return 0;
        }
        // Codes 1 and 4 share row 1 of the table; the other codes use their own row. For a grid
        // asked about a hull this call leads back to the hull's Collide, which then records "5G8".
        return CollideByTable(type == 1 || type == 4 ? 1 : type, this, othertype, other);
    }
};

// Geometries keep the address of their matrix, not a copy. This one has to outlive them and stay
// unchanged, as every shape made without a matrix of its own shares it.
FMATRIX gIdentity = At(0, 0, 0);

// The radius of 3 reaches past the corners of the boxes made here: half extents of 2, 1, 1 put a
// corner at sqrt(6), about 2.45. A larger box would need a larger radius to keep that true. The
// matrix must outlive the box.
cGeomOOBB *NewBox(fvector half, FMATRIX *m = &gIdentity)
{
    auto *box = new cGeomOOBB;
    box->half = half;
    box->radius = 3.0f;
    box->SetMatrix(m);
    return box;
}

// The caller owns the sphere unless it hands it to an aggregate or an object; the matrix stays the
// caller's and must live as long as the sphere.
cGeom *NewSphere(float r, FMATRIX *m = &gIdentity)
{
    auto *sphere = new cGeom;
    sphere->radius = r;
    sphere->SetMatrix(m);
    return sphere;
}

// One geometry of each shape code, all around the origin; the aggregate holds a sphere,
// a box and a hull.
cGeom *MakeShape(uint32_t code)
{
    switch (code) {
    case GEOM_SPHERE:
        return NewSphere(1.0f);
    case GEOM_OOBB:
        return NewBox({1, 1, 1});
    case GEOM_CYLINDER: {
        auto *c = new cGeomCylinder;
        c->radius = 1.0f;
        c->SetMatrix(&gIdentity);
        return c;
    }
    case GEOM_AGGREGATE: {
        auto *a = new cGeomAggregate(3);
        // The aggregate takes over its children, so deleting it in Reach frees all three.
        // SetMatrix comes after the children are in place and reaches them too.
        a->SetChild(0, NewSphere(1.0f));
        a->SetChild(1, NewBox({1, 1, 1}));
        a->SetChild(2, new cRecordingGeom(GEOM_HULL));
        a->SetMatrix(&gIdentity);
        return a;
    }
    case GEOM_MESH:
        return new cGeomMesh;
    case GEOM_OCTREE:
        // No octree data is needed: the recording hull and point set note the call and return
        // before looking at any triangle.
        return new cGeomOctree(nullptr, 0);
    default:
        return new cRecordingGeom(code);
    }
}

// Both orders, as the world calls them: the routines reached and the contacts made.
std::string Reach(uint32_t a, uint32_t b)
{
    cGeom *ga = MakeShape(a), *gb = MakeShape(b);
    gReached.clear();
    // Both the log and the count start at nothing, so the string describes this pair alone.
    _Dynamics->contactsused = 0;
    // The receiver picks the routine from the partner's code, so the code passed must be that of
    // the geometry passed.
    ga->Collide(gb->type, gb);
    gb->Collide(ga->type, ga);
    std::string out;
    for (const std::string &r : gReached) {
        out += r + " ";
    }
    // Contacts are counted over both orders. Two aggregates give B4: in each order the sphere of
    // one meets the box of the other and the reverse, which makes two contacts, and two orders
    // make four.
    if (_Dynamics->contactsused != 0) {
        out += "B" + std::to_string(_Dynamics->contactsused);
    }
    // Contacts hold pointers to both geometries, so they are dropped before the geometries are
    // deleted.
    _Dynamics->contactsused = 0;
    delete ga;
    delete gb;
    return out;
}

// Fills in the bounds that the geometry constructors read. The child list must be set up even for
// an object without children, because the aggregate test links children into it.
t_object MakeSceneObject(fvector centre, float radius, fvector half)
{
    t_object object{};
    FMatMakeIdentity(&object.local);
    object.centre.pos = centre;
    object.radius = radius;
    object.half[0] = half.x;
    object.half[1] = half.y;
    object.half[2] = half.z;
    InitList(&object.resource.children, "Children", nullptr, 262);
    return object;
}

}  // namespace

// ---- dispatch ------------------------------------------------------------------------------------

TEST_F(GeomTest, EachPairOfShapeCodesReachesItsDesignedRoutine)
{
    // Every pair not listed reaches nothing. "B2": sphere against box, once from each
    // order; "5O9": the hull's routine against the octree.
    struct Cell {
        uint32_t a, b;
        const char *reached;
    };
    const Cell cells[] = {
        {0, 2, "B2"},           // sphere and box
        {2, 0, "B2"},
        {0, 6, "B2"},           // through the aggregate's box
        {6, 0, "B2"},
        {2, 6, "B2"},           // through the aggregate's sphere
        {6, 2, "B2"},
        {6, 6, "B4"},           // each sphere against the other's box
        {5, 8, "5G8 5G8 "},     // hull in water: the grid swaps
        {8, 5, "5G8 5G8 "},
        {5, 9, "5O9 5O9 "},     // hull against the octree's triangles
        {9, 5, "5O9 5O9 "},
        {10, 8, "10G8 10G8 "},  // point set on the grid
        {8, 10, "10G8 10G8 "},
        {10, 9, "10O9 10O9 "},
        {9, 10, "10O9 10O9 "},
        {6, 8, "5G8 5G8 "},     // the aggregate's hull, both orders through its children
        {8, 6, "5G8 5G8 "},
        {6, 9, "5O9 5O9 "},
        {9, 6, "5O9 5O9 "},
    };
    // Walks the full square of codes, both orders included. A pair without a row in the table
    // keeps the empty string, so a routine reached by mistake fails as clearly as one that is
    // missed.
    for (uint32_t a = 0; a <= GEOM_LAST_TYPE; a++) {
        for (uint32_t b = 0; b <= GEOM_LAST_TYPE; b++) {
            std::string expected;
            for (const Cell &c : cells) {
                if (c.a == a && c.b == b) {
                    expected = c.reached;
                }
            }
            EXPECT_EQ(Reach(a, b), expected) << "codes " << a << " and " << b;
        }
    }
}

TEST_F(GeomTest, ATypeAboveTheLastCallsNothing)
{
    cGeom *sphere = NewSphere(1.0f);
    cGeomOOBB *box = NewBox({1, 1, 1});
    EXPECT_EQ(sphere->Collide(11, box), 0u);
    // The same pair with the box's real code does touch, which shows that the 0 above came from
    // the code 11 and not from the positions.
    EXPECT_EQ(sphere->Collide(GEOM_OOBB, box), 1u);
    EXPECT_EQ(_Dynamics->contactsused, 1u);
    delete sphere;
    delete box;
}

// ---- shapes from scene objects -----------------------------------------------------------------

TEST_F(GeomTest, ShapesFromObjectsTakeTheObjectsBounds)
{
    // The three half extents differ, so a constructor that read the wrong axis would show: the
    // height of 2.5 can come from z alone.
    t_object object = MakeSceneObject({1, 2, 3}, 4.0f, {0.5f, 1.5f, 2.5f});
    cGeomCylinder cylinder(&object, 8);
    EXPECT_EQ(cylinder.type, GEOM_SPHERE) << "a cylinder from an object keeps the sphere's code";
    EXPECT_EQ(cylinder.radius, 4.0f);
    EXPECT_EQ(cylinder.height, 2.5f);
    EXPECT_EQ(cylinder.matrix, &object.local);
    EXPECT_EQ(cylinder.surface, SURFACE_METAL);
    EXPECT_EQ(cylinder.neighbourcapacity, 8u);

    cGeomOOBB box(&object, 0);
    EXPECT_EQ(box.type, GEOM_OOBB);
    ExpectNear(box.half, {0.5f, 1.5f, 2.5f}, "half extents");
    ExpectNear(box.centre, {1, 2, 3}, "centre");

    cGeomCone cone(&object, 0);
    EXPECT_EQ(cone.type, GEOM_SPHERE);
    EXPECT_EQ(cone.height, 2.5f);

    // both sit inside the box and still make no contact with it
    EXPECT_EQ(box.Collide(cylinder.type, &cylinder) | cylinder.Collide(box.type, &box), 0u);
    // The single bar makes both orders run; a logical or would skip the second call once the first
    // returned something.
    EXPECT_EQ(box.Collide(cone.type, &cone) | cone.Collide(box.type, &box), 0u);
    EXPECT_EQ(_Dynamics->contactsused, 0u);

    // The clone belongs to the caller and has no owner, whatever the source is attached to.
    cGeom *clone = box.Clone();
    auto *boxclone = dynamic_cast<cGeomOOBB *>(clone);
    ASSERT_NE(boxclone, nullptr);
    ExpectNear(boxclone->half, box.half, "cloned half extents");
    EXPECT_EQ(boxclone->owner, nullptr);
    delete clone;
}

TEST_F(GeomTest, AggregateFromAnObjectTakesItsChildrensGeometries)
{
    t_object parent = MakeSceneObject({}, 5.0f, {2, 2, 2});
    t_object withgeometry = MakeSceneObject({}, 1.0f, {1, 1, 1});
    t_object without = MakeSceneObject({}, 1.0f, {1, 1, 1});
    // Element 12 is the x of the translation row, the same place that At fills.
    withgeometry.local.m[12] = 3.0f;   // the child sits 3 m along x of the parent
    auto *sphere = new cGeom;
    // The child's geometry is found through userdata; the other child leaves it null.
    withgeometry.userdata = sphere;
    // The child without a geometry is linked first, so its slot 0 stays empty and the sphere lands
    // in slot 1. Slots follow the order of the child list and are not closed up.
    AddTail(&parent.resource.children, &without.resource.resource.node);
    AddTail(&parent.resource.children, &withgeometry.resource.resource.node);

    cGeomAggregate aggregate(&parent, 0);
    EXPECT_EQ(aggregate.type, GEOM_AGGREGATE);
    ASSERT_EQ(aggregate.childcount, 2u);
    EXPECT_EQ(aggregate.children[0], nullptr) << "a child without a geometry is left out";
    EXPECT_EQ(aggregate.children[1], sphere);
    ExpectNear(sphere->centre, {3, 0, 0}, "the child's centre in the aggregate's frame");
}

TEST_F(GeomTest, SurfaceNamesAreLookedUpByteForByte)
{
    EXPECT_STREQ(GetSurfaceTypeName(13), "Metal");
    EXPECT_STREQ(GetSurfaceTypeName(16), "Rubber");
    EXPECT_EQ(GetSurfaceTypeName(18), nullptr);
    // 17 is the last code with a name, as 18 gives null above. A name that isn't found returns 0,
    // the same answer as "Undefined", so a caller can't tell the two apart.
    EXPECT_EQ(GetSurfaceTypeCode("Game Over"), 17u);
    EXPECT_EQ(GetSurfaceTypeCode("metal"), 0u);
    EXPECT_EQ(GetSurfaceTypeCode("Undefined"), 0u);
}

// ---- sphere against box -------------------------------------------------------------------------

TEST_F(GeomTest, SphereAgainstBoxMakesFaceAndEdgeContacts)
{
    struct Case {
        fvector at;                  // sphere centre, world
        float radius;
        bool contact;
        fvector normal;
        float separation;
        const char *why;
    };
    // One component of the unit vector halfway between x and y, the normal expected beside a
    // vertical edge.
    const float r2 = std::sqrt(0.5f);
    // Separation is the distance to the face or edge less the radius. At (1.5, 1.5, 0) the edge is
    // sqrt(0.5), about 0.707, away, giving -0.293; at (1.9, 1.9, 0) it is 1.273 away, beyond the
    // radius. At (1.8, 0.5, 1.95) the nearest edge is 1.24 away, yet the top face still answers
    // with 0.95 - 1 = -0.05, because its plane is used past its rectangle.
    const Case cases[] = {
        {{0, 0, 1.5f}, 1.0f, true, {0, 0, 1}, -0.5f, "0.5 above the top face"},
        {{0, 0, -1.25f}, 1.0f, true, {0, 0, -1}, -0.75f, "below the bottom face"},
        {{1.5f, 0, 0}, 1.0f, true, {1, 0, 0}, -0.5f, "beside the +x face"},
        {{0, -1.8f, 0}, 1.0f, true, {0, -1, 0}, -0.2f, "beside the -y face"},
        {{1.5f, 1.5f, 0}, 1.0f, true, {r2, r2, 0}, std::sqrt(0.5f) - 1.0f, "beside a vertical edge"},
        {{1.9f, 1.9f, 0}, 1.0f, false, {}, 0, "off the edge by more than the radius"},
        {{1.8f, 0.5f, 1.95f}, 1.0f, true, {0, 0, 1}, -0.05f, "above the top face beyond its rectangle"},
        {{0, 0, 2.5f}, 1.0f, false, {}, 0, "clear of the top face"},
    };
    cGeomOOBB *box = NewBox({1, 1, 1});
    for (const Case &c : cases) {
        FMATRIX m = At(c.at.x, c.at.y, c.at.z);
        cGeom *sphere = NewSphere(c.radius, &m);
        // Each case reads contact 0, so the previous case's contact must be gone.
        _Dynamics->contactsused = 0;
        EXPECT_EQ(sphere->Collide(GEOM_OOBB, box), c.contact ? 1u : 0u) << c.why;
        // Contact 0 is looked at only when this case made exactly one, since otherwise the entry
        // would be stale.
        if (c.contact && _Dynamics->contactsused == 1) {
            const cContact &k = _Dynamics->contacts[0];
            EXPECT_EQ(k.first, sphere) << c.why;
            EXPECT_EQ(k.second, box) << c.why;
            // Row 2 of the contact frame is the normal, pointing from the box to the sphere; row 3
            // is the contact point.
            ExpectNear(FMatRow(k.frame, 2), c.normal, c.why);
            EXPECT_NEAR(k.separation, c.separation, 1e-5f) << c.why;
            // The point is the sphere's deepest one, not a point on the box. A centre at z = 1.5
            // with radius 1 gives z = 0.5, half a metre inside the top face at z = 1.
            ExpectNear(FMatRow(k.frame, 3), FVectorSub(c.at, FVectorScale(c.normal, c.radius)), c.why);
        }
        delete sphere;
    }
    delete box;
}

TEST_F(GeomTest, SphereAgainstATurnedBoxUsesTheBoxAxes)
{
    // the box turned a quarter about z: its x axis is the world's y
    FMATRIX turned = At(0, 0, 0);
    // Row 0, the box's x axis, becomes (0, 1, 0) and row 1 becomes (-1, 0, 0).
    turned.m[0] = 0, turned.m[1] = 1, turned.m[4] = -1, turned.m[5] = 0;
    cGeomOOBB *box = NewBox({2, 1, 1}, &turned);
    // The turned box reaches y = 2 and the sphere reaches down to y = 1.5, hence -0.5. Without the
    // turn the box would end at y = 1 and there would be no contact.
    FMATRIX m = At(0, 2.5f, 0);
    cGeom *sphere = NewSphere(1.0f, &m);
    ASSERT_EQ(sphere->Collide(GEOM_OOBB, box), 1u);
    ExpectNear(FMatRow(_Dynamics->contacts[0].frame, 2), {0, 1, 0}, "the box's +x face");
    EXPECT_NEAR(_Dynamics->contacts[0].separation, -0.5f, 1e-5f);
    delete sphere;
    delete box;
}

// ---- swept boxes and the aggregate ----------------------------------------------------------------

TEST_F(GeomTest, SweptBoxTest)
{
    struct Case {
        fvector cb, d;
        bool meets;
        const char *why;
    };
    // A: the unit cube around the origin; B: a unit cube at cb moving by d
    const Case cases[] = {
        {{1.5f, 0, 0}, {0, 0, 0}, true, "overlapping at the start, whatever the sweep"},
        {{2.0f, 0, 0}, {0, 0, 0}, true, "touching faces count as overlap"},
        {{3, 0, 0}, {-2, 0, 0}, false, "d = 0 on the other axes fails the sweep"},
        {{3, 0.5f, 0.5f}, {-2, 0.1f, 0.1f}, true, "enters at half the sweep"},
        {{3, 0.5f, 0.5f}, {2, 0.1f, 0.1f}, false, "receding"},
        {{5, 0.5f, 0.5f}, {-2, 0.1f, 0.1f}, false, "entry beyond the sweep"},
        {{3, 3, 0.5f}, {-2, -0.5f, 0.1f}, false, "entry on x after exit on y"},
        {{3, 3, 0.5f}, {-2, -2, 0.1f}, true, "both axes entered within the sweep"},
        {{3, 0, 0}, {0, 0, 1}, false, "d = 0 on a separated axis"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SweptBoxTest({0, 0, 0}, {1, 1, 1}, c.cb, {1, 1, 1}, c.d), c.meets) << c.why;
    }
}

TEST_F(GeomTest, WorldBoxesTurnTheHalfExtents)
{
    FMATRIX turned = At(1, 2, 3);
    turned.m[0] = 0, turned.m[1] = 1, turned.m[4] = -1, turned.m[5] = 0;   // a quarter about z
    cGeomOOBB *box = NewBox({2, 1, 0.5f}, &turned);
    cGeom *sphere = NewSphere(4.0f, &turned);
    struct Case {
        cGeom *geometry;
        fvector half;
        const char *why;
    };
    // The sphere's answer is 0.5 on each axis although its radius is 4 and other half extents are
    // passed in. The box's 2 and 1 change places with the quarter turn, while z keeps its 0.5.
    const Case cases[] = {{box, {1, 2, 0.5f}, "x and y change places"}, {sphere, {0.5f, 0.5f, 0.5f}, "a sphere: fixed"}};
    for (const Case &c : cases) {
        const fvector half = {2, 1, 0.5f};
        fvector centre, worldhalf;
        GetGeometryWorldBox(c.geometry, &half, &centre, &worldhalf);
        ExpectNear(centre, {1, 2, 3}, c.why);
        ExpectNear(worldhalf, c.half, c.why);
    }
    delete box;
    delete sphere;
}

TEST_F(GeomTest, AggregateFiltersItsTrianglesForEachChild)
{
    // Two triangles near the aggregate; the octree query (not built yet) adds nothing, so
    // the list is filled as the query would leave it.
    T_COLLISION_TRIANGLE near{}, far{};
    // The child box reaches from -0.5 to 0.5 in z, so this flat triangle lies exactly on its
    // bottom face and counts as overlapping without any sweep.
    near.boxcentre = {0, 0, -0.5f};
    near.boxhalf = {0.5f, 0.5f, 0.0f};   // touches the child box's bottom face
    far.boxcentre = {0, 0, -1.0f};       // 0.5 m below it
    far.boxhalf = {0.5f, 0.5f, 0.0f};
    cGeomOctree octree(nullptr, 0);
    struct Case {
        bool body;
        fvector velocity;
        uint32_t taken;
        const char *why;
    };
    const Case cases[] = {
        {false, {}, 1, "no body: no sweep; the touching triangle is still taken"},
        {true, {0, 0, 0}, 1, "at rest"},
        {true, {0.1f, 0.1f, -1.0f}, 1, "1 m/s sweeps 0.016 m in a step: the far one stays out"},
        {true, {0.1f, 0.1f, -40.0f}, 2, "40 m/s sweeps 0.64 m: down to the far one"},
        {true, {0, 0, -40.0f}, 1, "no sweep across x and y: the far one is not taken"},
    };
    for (const Case &c : cases) {
        auto *aggregate = new cGeomAggregate(1, 4);
        aggregate->half = {1, 1, 1};
        auto *child = NewBox({0.5f, 0.5f, 0.5f});
        // Room for both triangles; with a capacity of 0 the child would take nothing and the
        // counts would say nothing about the filter.
        child->SetNeighbourCapacity(4);
        child->centre = {0, 0, 0};
        child->half = {0.5f, 0.5f, 0.5f};
        aggregate->SetChild(0, child);
        // The object takes over the body and the aggregate, which is why neither is deleted here.
        // The sweep gets its velocity from this object's body, and a null body means no sweep.
        cObject object("Aggregate", c.body ? new cBody : nullptr, aggregate, nullptr, nullptr);
        if (c.body) {
            object.body->SetMass(1.0f);
            object.body->velocity = c.velocity;
        }
        aggregate->AddNeighbour(&near);
        aggregate->AddNeighbour(&far);
        // The filter hands on what the aggregate's list already holds, so both triangles have to
        // be added before this call.
        aggregate->PrepareCollision(&octree);
        EXPECT_EQ(child->neighbourcount, c.taken) << c.why;
        EXPECT_EQ(child->neighbours[0], &near) << c.why;
        // Clearing the aggregate must empty the child's list too, as the sum in the next check
        // shows; the triangles themselves are locals and are not freed.
        aggregate->ClearNeighbours();
        EXPECT_EQ(aggregate->neighbourcount + child->neighbourcount, 0u);
    }
}

TEST_F(GeomTest, SetChildChecksItsIndexAndSwapsAGeometryAlreadyHeld)
{
    cGeomAggregate aggregate(3);
    cGeom *a = new cGeom, *b = new cGeom;
    EXPECT_TRUE(aggregate.SetChild(0, a));
    EXPECT_TRUE(aggregate.SetChild(2, b));
    cGeom *extra = new cGeom;
    EXPECT_FALSE(aggregate.SetChild(3, extra)) << "no slot 3: the geometry stays the caller's";
    // A refused geometry was not taken over, so the test frees it.
    delete extra;
    EXPECT_TRUE(aggregate.SetChild(2, a)) << "a moves to slot 2, b to slot 0, nothing deleted";
    EXPECT_EQ(aggregate.children[0], b);
    EXPECT_EQ(aggregate.children[2], a);
    EXPECT_TRUE(aggregate.SetChild(2, a)) << "the same geometry in its own slot stays";
    EXPECT_EQ(aggregate.children[2], a);
    EXPECT_TRUE(aggregate.SetChild(0, nullptr)) << "b deleted, slot empty";
    EXPECT_EQ(aggregate.children[0], nullptr);
    FMATRIX m = At(1, 2, 3);
    // Slot 0 is empty by now, so this also shows that an empty slot is passed over.
    aggregate.SetMatrix(&m);
    EXPECT_EQ(a->matrix, &m) << "the children follow the aggregate's matrix";
    cGeom *clone = aggregate.Clone();
    auto *copy = dynamic_cast<cGeomAggregate *>(clone);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->childcount, 3u);
    EXPECT_EQ(copy->children[0], nullptr);
    ASSERT_NE(copy->children[2], nullptr);
    EXPECT_NE(copy->children[2], a) << "children are cloned, not shared";
    EXPECT_EQ(copy->children[2]->matrix, &m);
    // Frees the copy and its cloned child; the original child still belongs to the first
    // aggregate.
    delete clone;
}
