// Hull occluders: the planes of a cube for an eye, the sphere and box tests, frozen
// occluders, hulls compared with the qhull command-line tool, flat and tiny point sets,
// and objects behind an occluder left undrawn by a frame.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include "vision/internal.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// Gives an identity matrix with the translation in elements 12 to 14. The tests use it both for
// eyes, which then look along +z, and as the local matrix that places an object.
FMATRIX EyeAt(float x, float y, float z)
{
    FMATRIX m;
    FMatMakeIdentity(&m);
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Gives each test a scene from the base fixture and a helper that adds hull sources to it. The
// occluders themselves are made by the tests, which call Build, then Update for an eye, then the
// sphere or box test, and Release at the end.
class OccluderTest : public VisionSceneTest {
protected:
    // Hangs the object directly below the scene root, so its local matrix alone decides where it
    // stands. The bounding box is computed here because no later step of these tests does it.
    t_object *Mesh(const char *name, const std::vector<fvector> &points, const FMATRIX *at = nullptr)
    {
        t_object *object = NewMeshObject(scene, &scene->root, name, points.data(), uint32_t(points.size()), at);
        EXPECT_NE(object, nullptr);
        CalcObjectBoundingBox(object);
        return object;
    }
};

// The expected numbers below take this cube to run from -1 to 1 on each axis.
const std::vector<fvector> kCubePoints(kCube, kCube + 8);

TEST_F(OccluderTest, ACubeSeenFaceOnGivesOneFrontPlaneAndFourSilhouettePlanes)
{
    t_object *wall = Mesh("Wall", kCubePoints);
    HullOccluder occluder;
    occluder.Build(wall);
    EXPECT_EQ(occluder.hull.vertexcount, 8u);
    EXPECT_EQ(occluder.hull.tricount, 12u) << "triangulated: two a face";
    const FMATRIX eye = EyeAt(0, 0, -10);
    // The hull depends only on the object, the planes on the eye, so Update has to follow Build
    // and be repeated for a new eye. One plane comes from the face towards the eye and one from
    // each of its four outline edges, which makes 5.
    occluder.Update(&eye);
    ASSERT_EQ(occluder.planecount, 5u) << "the face's two triangles share one plane";
    // The two front triangles have six edges between them. The diagonal belongs to both and drops
    // out, which leaves 6 - 2 = 4.
    EXPECT_EQ(occluder.edges.used, 4u) << "the face's diagonal is inside the silhouette";
    EXPECT_FLOAT_EQ(occluder.planes[0].normal.z, -1.0f) << "the front face comes first";

    struct Case { fvector centre; float radius; uint32_t result; const char *why; };
    // The results are 64 for wholly hidden, 0 for visible and 63 for a sphere that cuts a plane.
    // The front face is 9 in front of the eye and reaches 1 to each side, so at z = 10, 20 from
    // the eye, the shadow reaches 20 / 9 = 2.22. A centre at x = 2.2 lies almost on that plane and
    // gives 63, while x = 6 is more than a radius outside it and gives 0.
    const Case cases[] = {
        {{0, 0, 10}, 0.5f, 64, "behind the cube"},
        {{2.2f, 0, 10}, 0.5f, 63, "behind, half beside it: straddles a silhouette plane"},
        {{6, 0, 10}, 0.5f, 0, "well beside it"},
        {{0, 0, -5}, 0.5f, 0, "between the eye and the cube: the front plane says visible"},
        {{0, 0, 1.2f}, 0.5f, 64, "partly inside the cube, behind its front face"},
        {{0, 0, -1.2f}, 0.5f, 63, "touching the front face"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(occluder.TestSphere(&c.centre, c.radius), c.result) << c.why;
    }
    EXPECT_EQ(occluder.Reserved(), 0u);
    // Release must clear the pointers and the plane count as well as free the memory, so that a
    // released occluder has no planes left to test against.
    occluder.Release();
    EXPECT_EQ(occluder.planes, nullptr);
    EXPECT_EQ(occluder.hull.tris, nullptr);
    EXPECT_EQ(occluder.planecount, 0u);
}

TEST_F(OccluderTest, TheBoxTestHidesOnlyWhatLiesWhollyBehind)
{
    // The wall's front face is 19 from the eye and reaches 5 to each side, so its shadow at z = 10
    // reaches 30 * 5 / 19 = 7.9. A probe at x = 4 ends at x = 5 and is hidden. One at x = 8 spans
    // 7 to 9, crosses the shadow's edge and has to count as visible.
    t_object *wall = Mesh("Wall", {{-5, -5, -1}, {5, -5, -1}, {-5, 5, -1}, {5, 5, -1},
                                   {-5, -5, 1}, {5, -5, 1}, {-5, 5, 1}, {5, 5, 1}});
    HullOccluder occluder;
    occluder.Build(wall);
    const FMATRIX eye = EyeAt(0, 0, -20);
    occluder.Update(&eye);
    struct Case { float x, z; uint32_t hidden; const char *why; };
    const Case cases[] = {
        {0, 10, 1, "a unit cube straight behind"},
        {4, 10, 1, "near the edge, still in the shadow the eye sees"},
        {8, 10, 0, "a cube sticking out past the edge"},
        {0, -10, 0, "a cube in front"},
    };
    for (const Case &c : cases) {
        const FMATRIX at = EyeAt(c.x, 0, c.z);
        t_object *probe = Mesh("Probe", kCubePoints, &at);
        // No frame is rendered in this test, so the probe's absolute matrix is computed explicitly
        // before the box test.
        CalcAbsoluteMatrix(probe, &probe->absolute);
        EXPECT_EQ(occluder.TestBox(probe), c.hidden) << c.why;
        // The probe is removed in each round, because the next one adds another object with the
        // same name.
        RemoveResource(&probe->resource.resource);
    }
    occluder.Release();
}

TEST_F(OccluderTest, AFrozenOccluderUsesItsVerticesAsTheyStand)
{
    const FMATRIX far = EyeAt(100, 0, 0);
    const fvector behindorigin = {0, 0, 10};
    const fvector behindfar = {100, 0, 10};
    const FMATRIX eye = EyeAt(0, 0, -10);
    const FMATRIX fareye = EyeAt(100, 0, -10);

    // Both objects get the same points and the same matrix, 100 along x, and differ only in the
    // frozen flag. Each is tested with an eye in front of the place where its hull is expected: x
    // = 100 for the placed one, x = 0 for the frozen one.
    t_object *placed = Mesh("Placed", kCubePoints, &far);
    HullOccluder moved;
    moved.Build(placed);
    moved.Update(&fareye);
    EXPECT_EQ(moved.TestSphere(&behindfar, 0.5f), 64u) << "the local matrix places the hull";
    EXPECT_FLOAT_EQ(moved.centre.x, 100.0f);

    t_object *frozen = Mesh("Frozen", kCubePoints, &far);
    // The flag has to be set before Build and Update, since it decides whether the matrix is
    // applied to the hull.
    frozen->flags |= OBJF_FROZEN;
    HullOccluder still;
    still.Build(frozen);
    still.Update(&eye);
    EXPECT_EQ(still.TestSphere(&behindorigin, 0.5f), 64u) << "absolute vertices: the matrix is not applied";
    EXPECT_FLOAT_EQ(still.centre.x, 0.0f);
    moved.Release();
    still.Release();
}

// The qhull tool's figures for the same points: the facet count of "qconvex Qt" and the
// volume of "qconvex FA".
bool Reference(const std::vector<fvector> &points, const std::string &folder, uint32_t *facets, double *volume)
{
    // The block around the stream matters: its end closes the file, so all points are written out
    // before the tool reads it.
    const std::string file = folder + "/points.txt";
    {
        std::ofstream out(file);
        // The input format of qhull starts with the dimension, then the number of points.
        out << "3\n" << points.size() << "\n";
        char line[128];
        for (const fvector &p : points) {
            // Nine significant digits are enough to bring a float back exactly, so the tool works
            // on the same coordinates as the hull code.
            std::snprintf(line, sizeof(line), "%.9g %.9g %.9g\n", double(p.x), double(p.y), double(p.z));
            out << line;
        }
    }
    // The error stream is merged into the pipe so that the summary lines can be parsed wherever
    // the tool prints them.
    FILE *tool = popen(("qconvex Qt s FA < " + file + " 2>&1").c_str(), "r");
    if (tool == nullptr) {
        return false;
    }
    bool gotfacets = false;
    bool gotvolume = false;
    char line[512];
    // Reads to the end of the output even after both figures are found. The first match of each
    // figure stands, because the scan is skipped once its flag is set.
    while (std::fgets(line, sizeof(line), tool) != nullptr) {
        gotfacets = gotfacets || std::sscanf(line, " Number of facets: %u", facets) == 1;
        gotvolume = gotvolume || std::sscanf(line, " Total volume: %lf", volume) == 1;
    }
    // The figures count only if the tool also ended with exit code 0. On false, the outputs may be
    // unset or only partly set.
    return pclose(tool) == 0 && gotfacets && gotvolume;
}

// Adds up the tetrahedra between the mean of the vertices and each triangle. The mean lies inside
// a convex hull, so the pieces fill it without overlap, and the absolute value makes the winding
// irrelevant. For a cube of side 2, each of the 12 triangles gives 2 / 3, which adds up to 8. An
// empty hull gives 0, as the division happens only inside the loop.
double HullVolume(const Hull &hull)
{
    fvector inside = {0, 0, 0};
    for (uint32_t i = 0; i < hull.vertexcount; i++) {
        inside = FVectorAdd(inside, FVectorScale(hull.vertices[i], 1.0f / float(hull.vertexcount)));
    }
    double volume = 0;
    for (uint32_t i = 0; i < hull.tricount; i++) {
        const T_OCCLUDER_TRIANGLE &t = hull.tris[i];
        const fvector a = FVectorSub(hull.vertices[t.corner[0]], inside);
        const fvector b = FVectorSub(hull.vertices[t.corner[1]], inside);
        const fvector c = FVectorSub(hull.vertices[t.corner[2]], inside);
        volume += std::fabs(double(FVectorDot(a, FVectorCrossed(b, c)))) / 6.0;
    }
    return volume;
}

TEST_F(OccluderTest, HullsAgreeWithTheQhullTool)
{
    if (std::system("command -v qconvex > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "qconvex (qhull-bin) is not installed";
    }
    struct Case { uint32_t count; uint32_t seed; bool ball; };
    // The seeds are fixed, so every run sees the same clouds. The ball case drops points further
    // than 50 from the origin (50 * 50 = 2500), which leaves a round cloud with many more faces
    // than a box-shaped one.
    const Case cases[] = {{12, 1, false}, {200, 2, false}, {1500, 3, true}};
    for (const Case &c : cases) {
        std::mt19937 rng(c.seed);
        std::uniform_real_distribution<float> unit(-50.0f, 50.0f);
        std::vector<fvector> points;
        while (points.size() < c.count) {
            const fvector p = {unit(rng), unit(rng), unit(rng)};
            if (!c.ball || FVectorDot(p, p) <= 2500.0f) {
                points.push_back(p);
            }
        }
        t_object *object = Mesh("Cloud", points);
        HullOccluder occluder;
        occluder.Build(object);
        uint32_t facets = 0;
        double volume = 0;
        ASSERT_TRUE(Reference(points, root.string(), &facets, &volume)) << c.count;
        EXPECT_EQ(occluder.hull.tricount, facets) << c.count << " points";
        // The tolerance is relative, one part in 10000 of the volume, because the hull is computed
        // from floats.
        EXPECT_NEAR(HullVolume(occluder.hull), volume, volume * 1e-4) << c.count << " points";
        // Every hull point lies on the inner side of every face.
        for (uint32_t i = 0; i < occluder.hull.tricount; i++) {
            const T_OCCLUDER_TRIANGLE &t = occluder.hull.tris[i];
            for (uint32_t v = 0; v < occluder.hull.vertexcount; v++) {
                // A point on the inner side has a plane distance of zero or less. The small margin
                // allows for rounding at coordinates up to 50, and the assert stops at the first
                // failure instead of reporting thousands.
                ASSERT_LE(FVectorDot(t.normal, occluder.hull.vertices[v]) + t.d, 1e-3f) << c.count;
            }
        }
        occluder.Release();
        RemoveResource(&object->resource.resource);
    }
}

TEST_F(OccluderTest, FlatAndTinyPointSetsGiveAnEmptyOccluderThatHidesNothing)
{
    struct Case { std::vector<fvector> points; const char *why; };
    const Case cases[] = {
        {{{-5, -5, 0}, {5, -5, 0}, {-5, 5, 0}, {5, 5, 0}}, "a wall modelled as one quad"},
        {{{0, 0, 0}, {1, 1, 1}}, "two points"},
        {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, "points on a line"},
    };
    const FMATRIX eye = EyeAt(0, 0, -10);
    const fvector behind = {0, 0, 10};
    exectest::CatchLog();
    for (const Case &c : cases) {
        // Cleared for each case, so that the message found below comes from this object and not
        // from an earlier round.
        exectest::gLog.clear();
        t_object *object = Mesh("Flat", c.points);
        HullOccluder occluder;
        occluder.Build(object);
        EXPECT_EQ(occluder.hull.tricount, 0u) << c.why;
        EXPECT_TRUE(Logged("Hull: no hull for Flat")) << c.why;
        // Update runs on the empty hull on purpose: it has to cope with no triangles and leave the
        // plane count at 0.
        occluder.Update(&eye);
        EXPECT_EQ(occluder.planecount, 0u) << c.why;
        // With no planes, no plane can say that the sphere is visible, so a test that hides by
        // default would hide everything here. The answer has to be 0.
        EXPECT_EQ(occluder.TestSphere(&behind, 0.5f), 0u) << c.why << ": no planes hide nothing";
        EXPECT_EQ(occluder.TestBox(object), 0u) << c.why;
        occluder.Release();
        RemoveResource(&object->resource.resource);
    }
    // An empty list passes a vertex count of 0 through the mesh helper, the bounding box and
    // Build.
    t_object *empty = Mesh("Empty", {});
    HullOccluder none;
    none.Build(empty);
    EXPECT_EQ(none.hull.tricount, 0u) << "an object without vertices";
    none.Release();
}

// Adds a camera and whole rendered frames to the hull tests, so that the effect of an occluder
// shows in the number of draw calls.
class OccluderFrameTest : public OccluderTest {
protected:
    T_3D_CONTEXT *context = nullptr;
    void SetUp() override
    {
        // The base set-up comes first because the camera is created in the scene's list of
        // contexts.
        OccluderTest::SetUp();
        context = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
        ASSERT_NE(context, nullptr);
        context->camera.camera.m[14] = -20.0f;  // looking along +z
    }
    // Beyond what Mesh does, the object needs its default functions and vertex buffers before a
    // frame can draw it.
    t_object *Drawn(const char *name, const std::vector<fvector> &points, float z)
    {
        const FMATRIX at = EyeAt(0, 0, z);
        t_object *object = Mesh(name, points, &at);
        object->flags = (object->flags & ~OBJF_CULL_KIND) | 8;  // sphere test, then the occluders
        SetObjectDefaultFunctions(object);
        ForEachCurrentTable(object, BuildVertexTableBuffers);
        return object;
    }
    // The device log is cleared first, so the count covers this one frame.
    uint32_t Frame()
    {
        Dev()->ClearLog();
        RenderScene(scene, context);
        return CountDraws();
    }
};

TEST_F(OccluderFrameTest, ObjectsBehindAnOccluderAreNotDrawn)
{
    Drawn("Hidden", kCubePoints, 20);
    Drawn("Seen", kCubePoints, -5);
    EXPECT_EQ(Frame(), 2u) << "without an occluder both cubes are drawn";

    // The wall is added after the first frame, between the two cubes. Its front is 24 from the eye
    // and reaches 8 to each side, so at the hidden cube's near face, 39 away, the shadow reaches
    // 13 and covers the cube easily.
    t_object *wall = Drawn("Wall", {{-8, -8, -1}, {8, -8, -1}, {-8, 8, -1}, {8, 8, -1},
                                    {-8, -8, 1}, {8, -8, 1}, {-8, 8, 1}, {8, 8, 1}}, 5);
    const std::string props = "[OCCLUSION]\nTYPE=1";
    ASSERT_TRUE(SetObjectUserProps(scene, wall, props.data(), uint32_t(props.size())));
    // Turns the property text into an occluder on the wall, so it has to run after the properties
    // are set and before the next frame.
    RunOcclusionProps(&scene->root, scene);
    ASSERT_NE(wall->occluder, nullptr);
    ASSERT_EQ(wall->occluder->hull.tricount, 12u);
    EXPECT_EQ(Frame(), 1u) << "the cube behind the wall is hidden; the wall itself is no longer in the tree";
    // The scene frees the occluder through its object's delete callback (AddressSanitizer).
}

}  // namespace
