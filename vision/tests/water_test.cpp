// Animated water: the default configuration makes a 32 x 32 grid over the water object's
// side and a wave patch of 100 x 100 until the reset sizes it to the side; the wind goes
// through the WATER command in km/h and degrees and comes back the same, bad values keep
// the last good ones; a scene without water has no water record; the grid mesh has its
// vertices row by row and faces the device sees from above; the draw sends near cells one by one and
// the others in one draw, and the boat rides it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include "exec/script.h"
#include "exec/tests/testing.h"
#include "object/wavefield.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/tests/golden_fixture.h"
#include "vision/tests/gl_scene_fixture.h"
#include "vision/tests/vision_fixture.h"
#include "vision/vision.h"

namespace {

using namespace visiontest;

// Checks animated water from its configuration to its pixels. NewAnimWater hangs a controller on a
// flat object, and the controller's data is the water record with its wave field. ResetObjectAnim
// then measures the object, fits the wave patch to its side and makes the grid mesh, so the grid
// is null before that call. UpdateAnimWater moves the surface to a frame. WaterTest checks these
// steps and the WATER script command by numbers; WaterGlTest runs the same chain, renders it and
// counts or compares pixels.
class WaterTest : public VisionSceneTest {
protected:
    // The values go by position, so they must follow the order of T_WATER_CONFIG. The 16 is bit 4,
    // which comes back as againstwind; {15, 0} is a wind of 15 m/s along x; the two 5s are powers
    // of two, 2^5 = 32 points a side; 4660 is the seed.
    T_WATER_CONFIG Defaults() const
    {
        return {16, {4.0f, 4.0f}, 2.0f, 1.0f, 7.0e-7f, 0.0f, {15.0f, 0.0f}, 5, 5, 4660};
    }
    // A flat square of the given side whose first two vertices span it along x.
    t_object *Sea(float side, const char *name = "Sea")
    {
        const float h = side / 2;
        // The first two corners run from -h to h in x, and their distance is the side the water
        // takes: a side of 62 gives -31 to 31.
        const fvector corners[4] = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
        // A face takes four numbers, three corner indices and a fourth that is 0 here. Both
        // triangles run counter-clockwise seen from above.
        const uint16_t faces[] = {0, 1, 2, 0, 0, 2, 3, 0};
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        t_object *sea = CreateChildObject(&scene->root, name, &init);
        T_OBJECT_MESH mesh = {};
        mesh.vertexcount = 4;
        mesh.positions = corners;
        mesh.facecount = 2;
        mesh.faces = faces;
        EXPECT_TRUE(BuildObjectVertexTables(scene, sea, &mesh));
        return sea;
    }
    // Takes the configuration by value, so a test can pass a temporary and the callee still gets
    // an address. Gives null when no controller was made.
    T_ANIM_WATER *NewWater(t_object *sea, T_WATER_CONFIG config)
    {
        T_ANIM_CONTROLLER *c = NewAnimWater(scene, "Sea", sea, &config);
        return c != nullptr ? static_cast<T_ANIM_WATER *>(c->data) : nullptr;
    }
    // Sends the settings of one water to another through a script on disk. The text is put in
    // upper case between writing and reading, so the reader must find its section and command
    // whatever their case. The returned text is the one written, before that change.
    std::string WriteAndRead(T_ANIM_WATER *from, T_ANIM_WATER *to)
    {
        const fs::path file = root / "World.ini";
        // The file is started afresh on each call and holds a foreign section, which the writer
        // has to leave in place.
        exectest::Write(file, "[Other]\nKEEP = 1\n");
        t_Script *script = LoadScript(exectest::Sys(file).c_str(), 0, nullptr, 0);
        EXPECT_NE(script, nullptr);
        EXPECT_TRUE(WriteWaterScript(from, script));
        CloseScript(script);
        const std::string text = exectest::Read(file);
        std::string upper = text;
        for (char &ch : upper) {
            // toupper is undefined for a negative char, hence the cast to unsigned.
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        }
        exectest::Write(file, upper);
        script = LoadScript(exectest::Sys(file).c_str(), 0, nullptr, 0);
        ReadWaterScript(to, script);
        CloseScript(script);
        return text;
    }
};

TEST_F(WaterTest, TheDefaultsGiveA32By32GridOverTheSideAndA100By100Patch)
{
    t_object *sea = Sea(62.0f);
    T_ANIM_WATER *water = NewWater(sea, Defaults());
    ASSERT_NE(water, nullptr);
    ASSERT_NE(water->field, nullptr);
    // A reference that is still read after the reset below, so the reset has to resize this field
    // in place and not put another in its stead.
    const cWaveSurface &f = *water->field;
    EXPECT_EQ(f.size[0], 32u);
    EXPECT_EQ(f.size[1], 32u);
    // The step between wave numbers is 2 pi over the length of the patch, about 0.0628 for 100.
    EXPECT_FLOAT_EQ(f.dk[0], 2.0f * float(M_PI) / 100.0f) << "a patch of 100";
    EXPECT_FLOAT_EQ(f.dk[1], 2.0f * float(M_PI) / 100.0f);
    EXPECT_EQ(f.amplitude, 7.0e-7f);
    EXPECT_EQ(f.choppiness, 0.0f);
    EXPECT_EQ(f.exponent, 2.0f);
    EXPECT_EQ(f.againstwind, 1u) << "bit 4 of the flags";
    EXPECT_EQ(f.seed, 4660u);
    EXPECT_EQ(sea->animation->controller->kind, ANIM_WATER);
    // Despite its name, the function finds the scene's water record.
    EXPECT_EQ(GetSceneSunObject(scene), water);
    const float wind[2] = {15.0f, 0.0f};
    // A second field made straight from the numbers. Equal heights, bit for bit at the same time,
    // show that the configuration reached the field unchanged. This has to come before the reset,
    // which changes the patch from 100 to 62.
    cWaveField same(0.0f, 7.0e-7f, wind, 100.0f, 100.0f, 2.0f, 1);
    water->field->Update(4.0f);
    same.Update(4.0f);
    EXPECT_EQ(std::memcmp(same.heights, f.heights, sizeof(fcomplex) * f.Cells()), 0) << "the field of the configuration";
    ResetObjectAnim(sea);
    ASSERT_NE(water->grid, nullptr);
    EXPECT_EQ(water->grid->grid.count, 32u);
    EXPECT_FLOAT_EQ(water->grid->grid.spacing, 2.0f) << "62 m over 31 cells";
    EXPECT_FLOAT_EQ(f.dk[0], 2.0f * float(M_PI) / 62.0f) << "the patch becomes the side";
    ASSERT_NE(water->gridobject, nullptr);
    EXPECT_STREQ(water->gridobject->resource.resource.node.name, "WaterGrid");
    EXPECT_EQ(water->gridobject->vertexcount, 32u * 32u);
    EXPECT_EQ(water->grid->table->draw, DrawWaterSurface);
    EXPECT_TRUE(water->grid->table->mode & VTM_DYNAMIC);
}

TEST_F(WaterTest, TheWindGoesThroughTheWaterCommandAndComesBack)
{
    struct Case {
        float kmh, degrees;          // set
        float length;                // m/s back
        const char *written;         // the direction as written
        const char *why;
    };
    // Speeds are set in km/h and kept in m/s, so they are divided by 3.6: 54 gives 15 and 36 gives
    // 10.
    const Case cases[] = {
        {54.0f, 30.0f, 15.0f, "30.000", "54 km/h is 15 m/s"},
        {36.0f, -90.0f, 10.0f, "270.000", "-90 degrees is written as 270"},
    };
    t_object *a = Sea(32.0f, "A"), *b = Sea(32.0f, "B");
    T_ANIM_WATER *from = NewWater(a, Defaults()), *to = NewWater(b, Defaults());
    ASSERT_NE(to, nullptr);
    for (const Case &c : cases) {
        SetWaterWindSpeed(from, c.kmh);
        SetWaterWindDirection(from, c.degrees);
        // Amplitude and seed are moved off the defaults that both waters start with, so finding
        // them in the second one proves they travelled through the script.
        from->field->amplitude = 3.0e-7f;
        from->field->SetSeed(77);
        const std::string text = WriteAndRead(from, to);
        EXPECT_NE(text.find("[Water]"), std::string::npos) << text;
        EXPECT_NE(text.find(c.written), std::string::npos) << c.why << "\n" << text;
        EXPECT_NE(text.find("KEEP"), std::string::npos) << "the other section kept";
        const float *w = to->field->wind;
        EXPECT_NEAR(std::hypot(w[0], w[1]), c.length, 1e-4f) << c.why;
        // The angle in radians. For -90 degrees the wind is (0, -10), and the 270 in the script
        // must lead back to the same vector.
        const float a = c.degrees * float(M_PI) / 180.0f;
        EXPECT_NEAR(w[0], c.length * std::cos(a), 1e-3f) << c.why;
        EXPECT_NEAR(w[1], c.length * std::sin(a), 1e-3f) << c.why;
        EXPECT_NEAR(to->field->amplitude, 3.0e-7f, 1e-12f);
        EXPECT_EQ(to->field->seed, 77u);
        EXPECT_EQ(to->field->againstwind, 1u);
    }
}

TEST_F(WaterTest, BadWaterValuesKeepTheLastGoodOnes)
{
    struct Case {
        const char *line;
        const char *why;
    };
    // The first line carries a good seed of 12 among its bad values, which is why the check below
    // accepts 12 as well as 4660.
    const Case cases[] = {
        {"WATER = -5, nan, 3, 0, 2, 12, 1", "a negative speed and a NaN direction"},
        {"WATER = 54, 0, nan, inf, x, seed, 1", "NaN amplitude, a word for a seed"},
        {"WATER = 54", "one value of seven"},
        {"WATER = , , , , , -3, 2x", "empty values, a negative seed, an option that does not parse"},
    };
    t_object *sea = Sea(32.0f);
    T_ANIM_WATER *water = NewWater(sea, Defaults());
    ASSERT_NE(water, nullptr);
    // The log is caught before the first bad line is read, as the messages are counted at the end.
    exectest::CatchLog();
    for (const Case &c : cases) {
        // Speed, direction and seed go back to known values before each line. Amplitude and
        // choppiness carry over from the line before, so they are checked just for being usable.
        SetWaterWindSpeed(water, 54.0f);
        SetWaterWindDirection(water, 0.0f);
        water->field->SetSeed(4660);
        const fs::path file = root / "Bad.ini";
        exectest::Write(file, std::string("[WATER]\n") + c.line + "\n");
        t_Script *script = LoadScript(exectest::Sys(file).c_str(), 0, nullptr, 0);
        ReadWaterScript(water, script);
        CloseScript(script);
        const cWaveSurface &f = *water->field;
        EXPECT_NEAR(std::hypot(f.wind[0], f.wind[1]), 15.0f, 1e-4f) << c.why;
        EXPECT_NEAR(f.wind[1], 0.0f, 1e-4f) << c.why;
        EXPECT_TRUE(std::isfinite(f.amplitude) && f.amplitude > 0.0f) << c.why;
        EXPECT_TRUE(std::isfinite(f.choppiness)) << c.why;
        EXPECT_TRUE(f.seed == 4660u || f.seed == 12u) << c.why;
        // A bad value that slipped into the field would spread into the heights, so a full update
        // is run and its cells are looked at.
        water->field->Update(3.0f);
        for (uint32_t i = 0; i < f.Cells(); i++) {
            ASSERT_TRUE(std::isfinite(f.heights[i].re)) << c.why;
        }
    }
    size_t kept = 0;
    for (const std::string &line : exectest::gLog) {
        kept += line.find("kept at its last value") != std::string::npos;
    }
    // The first line has two bad values, the second four and the last seven, 13 in all even
    // without the values missing from the third.
    EXPECT_GE(kept, 12u) << "each bad value said";
}

TEST_F(WaterTest, ASceneWithoutWaterHasNoWaterRecord)
{
    EXPECT_EQ(GetSceneSunObject(scene), nullptr) << "no animations at all";
    // The scene now has animation data but no water in it, so the lookup must not take the one for
    // the other.
    InitSceneAnim(scene);
    EXPECT_EQ(GetSceneSunObject(scene), nullptr) << "animations, no water";
}

TEST_F(WaterTest, BadWaterObjectsAndPowersAreKeptSound)
{
    T_WATER_CONFIG unequal = Defaults();
    // Powers 6 and 4 would give 64 by 16 points; the grid is square, so both sides get 2^4 = 16.
    unequal.xpower = 6;
    unequal.ypower = 4;
    T_ANIM_WATER *water = NewWater(Sea(32.0f, "Unequal"), unequal);
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->field->size[0], 16u) << "the smaller power for both";
    EXPECT_EQ(water->field->size[1], 16u);
    // With a side of 0 the four corners fall on one point, and there is no width to spread a grid
    // over.
    t_object *flat = Sea(0.0f, "Point");
    T_ANIM_WATER *none = NewWater(flat, Defaults());
    ASSERT_NE(none, nullptr);
    ResetObjectAnim(flat);
    EXPECT_EQ(none->grid, nullptr) << "a side of 0 makes no surface";
    float frame = 5.0f;
    // There is nothing to compare here: the update has to cope with a water record whose grid is
    // null.
    UpdateAnimWater(&flat->resource.resource, &frame);
}

TEST_F(WaterTest, TheGridMeshRunsRowByRowWithFacesSeenFromAbove)
{
    const T_WATER_GRID grid = {2.0f, 4};
    // Vertex 5 is the one raised point: row 1, column 1 in a grid of 4 by 4.
    const float heights[16] = {0, 0, 0, 0, 0, 1, 0, 0};
    T_GRID_MESH mesh;
    ASSERT_TRUE(BuildGridMesh(&grid, heights, &mesh));
    ASSERT_EQ(mesh.points.size(), 16u);
    EXPECT_EQ(mesh.faces.size() / 4, 18u) << "2 faces per cell of 3 x 3";
    // The points start at -4 x 2 / 2 = -4 and go on by 2, so a row runs -4, -2, 0, 2 and ends one
    // step short of +4.
    EXPECT_EQ(mesh.points[0].x, -4.0f) << "-n x spacing / 2";
    EXPECT_EQ(mesh.points[1].x, -2.0f) << "x runs first";
    EXPECT_EQ(mesh.points[4].y, -2.0f);
    EXPECT_EQ(mesh.points[5].z, 1.0f) << "the heights by vertex";
    // Vertex 6 is column 2 of row 1, and its texture coordinates are those whole numbers, (2, 1).
    EXPECT_EQ(mesh.uvs[2 * 6], 2.0f);
    EXPECT_EQ(mesh.uvs[2 * 6 + 1], 1.0f);
    // The first cell with v = 0 and n = 4: its corners are 0, 1, 4 and 5, split along the diagonal
    // from 0 to 5.
    const uint16_t first[8] = {0, 5, 4, 0, 0, 1, 5, 0};
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(mesh.faces[i], first[i]) << "(v, v + n + 1, v + n), (v, v + 1, v + n + 1)";
    }
    // Steps by four, as the fourth number of a face is not a corner. The faces round the raised
    // vertex lean but must still point up.
    for (size_t f = 0; f < mesh.faces.size(); f += 4) {
        const fvector a = mesh.points[mesh.faces[f]], b = mesh.points[mesh.faces[f + 1]], c = mesh.points[mesh.faces[f + 2]];
        EXPECT_GT(FVectorCrossed(FVectorSub(b, a), FVectorSub(c, a)).z, 0.0f) << "face " << f / 4 << ": the normal points up";
    }
    // One point makes no cell, a spacing of 0 makes no area, and a count of 129 is refused as too
    // large.
    const T_WATER_GRID bad[] = {{1.0f, 1}, {0.0f, 8}, {1.0f, 129}};
    for (const T_WATER_GRID &g : bad) {
        EXPECT_FALSE(BuildGridMesh(&g, nullptr, &mesh));
    }
    t_object *object = NewGridObject(&scene->root, "Grid", &grid, heights, false);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->vertexcount, 16u);
    // The object carries its grid description in userdata, where the count can be read back.
    EXPECT_EQ(static_cast<T_WATER_GRID *>(object->userdata)->count, 4u);
    EXPECT_EQ(object->facecount, 18u);
}

// ---- drawn ------------------------------------------------------------------------------------

constexpr uint16_t kW = 160, kH = 120;

// Draws a sea and a boat into a frame of 160 by 120. MakeSea has to come first, since Frame uses
// the water and the viewport it makes. The viewport is deleted by TearDown; the water and the boat
// are part of the scene and go with it.
class WaterGlTest : public GlSceneTest {
protected:
    T_VIEWPORT *viewport = nullptr;
    T_ANIM_WATER *water = nullptr;
    t_object *boat = nullptr;

    // A sea of the given side with a red boat on it, seen from the distance.
    void MakeSea(float side, float distance, float amplitude)
    {
        T_MATERIAL *blue = Material("Sea", 0.1f, 0.35f, 0.7f, 255);
        T_MATERIAL *red = Material("Hull", 0.9f, 0.15f, 0.1f, 255);
        t_object *sea = Box(&scene->root, "Sea", {0, 0, 0}, {side / 2, side / 2, 0.01f}, blue);
        // the first two vertices of the box are its x extent: the side
        boat = Box(&scene->root, "Boat", {side * 0.1f, side * 0.05f, 0}, {side * 0.04f, side * 0.015f, side * 0.01f}, red);
        T_WATER_CONFIG config = {16, {4.0f, 4.0f}, 2.0f, 1.0f, amplitude, 0.0f, {15.0f, 0.0f}, 5, 5, 4660};
        T_ANIM_CONTROLLER *c = NewAnimWater(scene, "Sea", sea, &config);
        ASSERT_NE(c, nullptr);
        water = static_cast<T_ANIM_WATER *>(c->data);
        // Makes the grid, which HideSource needs in order to tell the grid's table from the
        // source's.
        ResetObjectAnim(sea);
        ASSERT_NE(water->grid, nullptr);
        sea->flags |= OBJF_HIDDEN;   // the flat source is not drawn, its grid is
        HideSource(sea);
        // the sun travels down onto the sea
        T_LIGHT_INIT key = {3, {0, 0, 0}, {-0.5f, 0.6f, -0.62f}, {1.0f, 0.95f, 0.9f, 1.0f}, 0, 1.0f};
        ASSERT_NE(CreateResource(&scene->lights, "Key", &key, 0), nullptr);
        T_VIEWPORT_INIT init = {nullptr, scene, nullptr, nullptr, 0};
        viewport = NewViewPort(&init);
        ASSERT_NE(viewport, nullptr);
        const T_RPOS rect = {0, 0, int16_t(kW), int16_t(kH)};
        Set3DContextFromRpos(&rect, &viewport->context);
        viewport->context.camera.width = kW;
        viewport->context.camera.height = kH;
        // The tests count a pixel as covered when it differs from this colour, so a change here
        // must be made in their comparisons too.
        viewport->config->clearcolour = 0xFF202830;
        Bound(&scene->root);   // bounded first: the camera takes its far distance from the bounds
        viewport->config->pitch = -0.6f;   // the eye above the sea
        viewport->config->yaw = 2.2f;
        viewport->config->distance = distance;
        CalcViewPortCamera(viewport);
        ExpectEyeAbove(viewport);
    }
    // The source object's own tables stay out of the picture: only its children draw.
    void HideSource(t_object *sea)
    {
        // The hidden bit is taken off again, so it is the emptied table that keeps the flat source
        // out of the picture. The grid's own table is left alone if it comes first in the list.
        sea->flags &= ~OBJF_HIDDEN;
        if (t_vt *t = reinterpret_cast<t_vt *>(sea->vtlist->head); t != water->grid->table) {
            t->facecount = 0;
            t->totalfaces = 0;
        }
    }
    // The viewport goes before the scene it looks at. Without a scene there is nothing to undo,
    // and the base teardown is not run.
    void TearDown() override
    {
        if (scene != nullptr) {
            DelViewPort(viewport);
            VisionSceneTest::TearDown();
        }
    }
    // Moves the surface and the boat to the frame, then bounds the scene again so that the render
    // works with the moved shapes. The pixels are read back after the scene has ended.
    std::vector<uint32_t> Frame(float frame)
    {
        UpdateAnimWater(&water->object->resource.resource, &frame);
        Bound(&scene->root);
        EXPECT_EQ(BeginScene(), 1);
        RenderViewPort(viewport);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    }
};

TEST_F(WaterGlTest, AWaveSurfaceWithABoatMatchesItsGolden)
{
    MakeSea(60.0f, 40.0f, 1.0e-5f);
    const std::vector<uint32_t> drawn = Frame(30.0f);
    EXPECT_GT(water->grid->nearcells, 0u);
    // The boat was placed at height 0, so another value in the z of its translation was put there
    // by the update.
    const float height = boat->local.m[14];
    EXPECT_NE(height, 0.0f) << "the boat rides the surface";
    EXPECT_LT(std::fabs(height), 5.0f);
    size_t sea = 0;
    for (const uint32_t p : drawn) {
        sea += p != 0xFF202830u;
    }
    // The frame has 19200 pixels, so more than 4800 must differ from the clear colour.
    EXPECT_GT(sea, drawn.size() / 4) << "the surface covers the view";
    goldentest::ExpectGolden("water_golden.tga", drawn, kW, kH);
}

// The grid's faces look up: seen from above the sea covers most of the view, seen from
// below its backs are culled and only the boat is left.
TEST_F(WaterGlTest, TheSeaIsSeenFromAboveAndCulledFromBelow)
{
    MakeSea(60.0f, 40.0f, 1.0e-5f);
    auto covered = [](const std::vector<uint32_t> &px) {
        size_t n = 0;
        for (const uint32_t p : px) {
            n += p != 0xFF202830u;
        }
        return n;
    };
    const size_t above = covered(Frame(30.0f));
    viewport->config->pitch = 0.6f;   // the eye below the sea
    CalcViewPortCamera(viewport);
    // An ASSERT, because the count that follows means nothing unless the eye really is under the
    // surface.
    ASSERT_LT(viewport->position.z, 0.0f);
    // The same frame number as before, so the side it is seen from is what differs.
    const size_t below = covered(Frame(30.0f));
    EXPECT_GT(above, size_t(kW) * kH / 2) << "from above";
    // A fiftieth of 19200 is 384 pixels, room for the boat but not for the sea.
    EXPECT_LT(below, size_t(kW) * kH / 50) << "from below: the boat only";
    EXPECT_GT(below, 0u) << "the boat's own faces still show";
}

TEST_F(WaterGlTest, FarCellsGoOutInOneDraw)
{
    // 6000 over 31 cells makes each about 194 wide, so the sea reaches well past the near range of
    // 1500 and both ways of drawing are used.
    MakeSea(6000.0f, 1700.0f, 4.0e-3f);
    Frame(10.0f);
    const T_WATER_GRID_DATA &g = *water->grid;
    EXPECT_GT(g.nearcells, 0u) << "cells within 1500 of the camera";
    EXPECT_GT(g.drawnfar, 0u) << "and the rest together";
    // Both numbers count cells, so together they cannot pass the 961 that a grid of 32 by 32
    // points has.
    EXPECT_LE(g.nearcells + g.drawnfar, 31u * 31u) << "cells outside the view are left out";
}

}  // namespace
