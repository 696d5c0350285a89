// Skyforge's viewports on the GPU, headless: the layout of the four views, navigation by
// mode, the wheel, the distance formatter, moving the selection by coordinate system and
// constraint, the Cameras command, fitting on a double click, the Edit selection commands,
// the two list windows' Cancel, the depth read back under the pointer, picking a known
// triangle of the grid, the image cache, dropped files, and goldens of the generated
// TestRing world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/application.h"
#include "application/drop.h"
#include "exec/execbase.h"
#include "exec/tests/testing.h"
#include "exec/time.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "intuition/menubox.h"
#include "geodex/projection.h"
#include "intuition/tests/windows_fixture.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/tests/golden_fixture.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/tests/skyforge_fixture.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

namespace fs = std::filesystem;

// Drives a real tool window through its commands and mouse messages, then reads the result back
// from the tool, the viewport configs and the selection list. A test usually loads a world with
// Grid or OpenRing, splits the area with Quarters, and acts on a viewport taken with View. Config
// fields written directly do not reach the camera by themselves, so such tests call
// CalcViewPortCamera before picking or drawing. Tests of images run whole frames, because a view
// is rendered on request and served from a cached image afterwards. The checks inside the helpers
// leave only the helper when they fail, not the test that called it.
class SkyforgeViews : public skyforgetest::ToolWindowTest {
protected:
    SkyforgeViews() : ToolWindowTest("SkyforgeViews", 640, 480, true) {}
    void SetUp() override
    {
        ToolWindowTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns only from that function. The tool
        // may then not exist, so nothing below may touch it.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The tests index the views 0 to 3 through View without checking for null, so the count is
        // settled here once.
        ASSERT_EQ(CountListEntries(&tool->viewports), 4u);
    }
    T_VIEWPORT *View(uint32_t i) const { return WorldViewportAt(tool, i); }
    // Makes the generated grid the world and then resets the view. The reset comes second so that
    // it works on the new world, and it leaves viewport 3 maximised, which is why tests that need
    // separate views call Quarters next.
    void Grid()
    {
        ASSERT_TRUE(CreateGridWorld(tool));
        ResetWorldView(tool);
    }
    // Builds the path below the test root and converts it with exectest::Sys, as is done for the
    // other file paths handed to the tool in these tests.
    static std::string Ring(const char *name = "TestRing.vsf")
    {
        return exectest::Sys(fs::path(inttest::TestRoot()) / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestRing" / name);
    }
    // Replaces the current world with one of the TestRing files. Object pointers taken from the
    // previous world must not be used after this call.
    void OpenRing(const char *name = "TestRing.vsf")
    {
        OpenWorld(tool, Ring(name).c_str());
        ASSERT_NE(tool->world, nullptr) << name;
    }
    // After a reset viewport 3 fills the area: Maximize on it gives the four quarters back.
    void Quarters()
    {
        // The command works on the current viewport, so 3 is made current first. Maximize is a
        // toggle: without the flag test a second call of Quarters would maximise the view again
        // instead of leaving the quarters alone.
        tool->viewport = View(3);
        if ((View(3)->config->flags & WVF_MAXIMISED) != 0) {
            RunFitCommand(tool, 0x205);
        }
        // Viewport 0 is left current, so a following Maximize enlarges that one.
        tool->viewport = View(0);
    }
    // The main window sized so that its user area is w x h.
    void UserArea(int16_t w, int16_t h)
    {
        // SizeWindow takes the outer size, so the difference between the wanted and the present
        // user area is added to it. With an outer width of 640, a user width of 632 and a wanted
        // width of 320 the call gets 328, which keeps the 8 pixels of frame.
        SizeWindow(window, int16_t(window->pos.w + w - window->user.w), int16_t(window->pos.h + h - window->user.h));
        LayoutWorldViewports(tool);
        RefreshAllViewports(tool);
    }
    // The views' area: the user area less the bands above and below.
    T_RPOS ViewsArea() const
    {
        const T_RPOS u = window->user;
        // The bands are 20 pixels each, hence 40 off the height: a user area 600 high leaves 560
        // for the views, starting at y 20.
        return {u.x, int16_t(u.y + 20), u.w, int16_t(u.h - 40)};
    }
    // Copies the names of the selected objects in list order, so the result stays valid when the
    // selection changes or the world closes. The walk stops at the node without a successor, which
    // is the list's end mark and not an entry. An empty selection therefore gives an empty vector.
    std::vector<std::string> Selected() const
    {
        std::vector<std::string> names;
        for (t_Node *n = tool->active.head; n->succ != nullptr; n = n->succ) {
            names.emplace_back(n->name);
        }
        return names;
    }
    // Collects the direct children of the world's root, without going down into their own
    // children. A world must be open. The pointers belong to the world and end with it.
    std::vector<t_object *> TopLevel() const
    {
        std::vector<t_object *> all;
        for (t_Node *n = tool->world->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            all.push_back(reinterpret_cast<t_object *>(n));
        }
        return all;
    }
    // One display pass of a viewport alone, in a scene of its own.
    void DrawAlone(T_VIEWPORT *v)
    {
        // The scene is begun here and left open, so that the caller can read the depth buffer
        // while the drawing is still in it. The caller must call EndScene after its last read.
        ASSERT_NE(BeginScene(), 0);
        SetClipFullScreen();
        DrawWorldViewport(tool, v, WorldViewWindow(v)->user);
    }
};

TEST_F(SkyforgeViews, TheQuadrantsAndTheMaximisedViewOfAnEightHundredBySixHundredWindow)
{
    const T_RPOS user = {0, 0, 800, 600};
    // The index runs clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3
    // bottom left. For 800 by 600 the bands leave 560 rows, so a quarter is 400 by 280 and the
    // lower row starts at 20 + 280 = 300. A maximised view gets the same full rectangle whatever
    // its index.
    const struct {
        uint32_t index;
        bool maximised;
        T_RPOS rect;
    } cases[] = {
        {0, false, {0, 20, 400, 280}},  {1, false, {400, 20, 400, 280}}, {2, false, {400, 300, 400, 280}},
        {3, false, {0, 300, 400, 280}}, {0, true, {0, 20, 800, 560}},    {3, true, {0, 20, 800, 560}},
    };
    for (const auto &c : cases) {
        const T_RPOS r = WorldViewportRect(user, c.index, c.maximised);
        EXPECT_EQ(r.x, c.rect.x) << c.index << c.maximised;
        EXPECT_EQ(r.y, c.rect.y) << c.index << c.maximised;
        EXPECT_EQ(r.w, c.rect.w) << c.index << c.maximised;
        EXPECT_EQ(r.h, c.rect.h) << c.index << c.maximised;
    }
    // The tool's own windows take them: after a reset viewport 3 alone is maximised.
    SizeWindow(window, 800, 600);
    ResetViewports(tool);
    LayoutWorldViewports(tool);
    for (uint32_t i = 0; i < 4; i++) {
        const bool maximised = i == 3;
        EXPECT_EQ((View(i)->config->flags & WVF_MAXIMISED) != 0, maximised) << i;
        // The expected rectangle comes from the window's real user area and not from the table
        // above, because SizeWindow sets the outer size and the frame may take part of the 800 by
        // 600.
        const T_RPOS want = WorldViewportRect(window->user, i, maximised);
        const T_RPOS got = WorldViewWindow(View(i))->user;
        EXPECT_EQ(got.x, want.x) << i;
        EXPECT_EQ(got.y, want.y) << i;
        EXPECT_EQ(got.w, want.w) << i;
        EXPECT_EQ(got.h, want.h) << i;
    }
    // The order of the view types after a reset. Other tests rely on viewport 0 being the Top
    // view.
    const uint16_t types[4] = {VIEW_TOP, VIEW_FRONT, VIEW_PERSPECTIVE, VIEW_LEFT};
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(View(i)->config->viewtype, types[i]) << i;
    }
    EXPECT_NE(FindGadgetByItemCode(window, 0x205)->flags & GADGET_FLAGS_PRESSED, 0u) << "Maximize shown pressed";
}

TEST_F(SkyforgeViews, EachModeTurnsADragIntoItsCameraChangeWithItsClamps)
{
    Grid();
    struct Want {
        float pitch, yaw, distance, fov, moved;
        uint16_t type;
    };
    // A pixel counts 0.002. Zoom with dy 100 adds 0.2 x 1000 to the distance and gives 1200, and
    // dy -1000 would give -1000, so the clamp holds it at 0.01. Zoom All adds 0.2 x 300 = 60. A
    // Field drag of -5 widens the angle by 0.01. The type column shows that the single-view modes
    // turn a Top view into a User view, while Zoom All leaves the type alone.
    const struct {
        uint32_t mode;
        int32_t dx, dy;
        Want want;
        const char *why;
    } cases[] = {
        {0x100, 10, -20, {0.04f, -0.02f, 1000.0f, 45.0f, 0.0f, VIEW_USER}, "Rotate: pitch += -dy x 0.002, heading += -dx x 0.002"},
        {0x101, 100, 0, {0.0f, 0.0f, 1000.0f, 45.0f, 20.0f, VIEW_USER}, "Move: speed distance x 0.1 times 0.2"},
        {0x102, 0, 100, {0.0f, 0.0f, 1200.0f, 45.0f, 0.0f, VIEW_USER}, "Zoom out by ry x distance"},
        {0x102, 0, -1000, {0.0f, 0.0f, 0.01f, 45.0f, 0.0f, VIEW_USER}, "Zoom clamped at 0.01"},
        {0x103, 0, 100, {0.0f, 0.0f, 1060.0f, 45.0f, 0.0f, VIEW_TOP}, "Zoom All by the whole part of ry x 300"},
        {0x103, 0, -100000, {0.0f, 0.0f, 10.0f, 45.0f, 0.0f, VIEW_TOP}, "Zoom All clamped at 10"},
        {0x104, 0, -5, {0.0f, 0.0f, 1000.0f, 45.01f, 0.0f, VIEW_USER}, "Field += ry"},
        {0x104, 0, 100000, {0.0f, 0.0f, 1000.0f, 0.01f, 0.0f, VIEW_USER}, "Field clamped at 0.01"},
    };
    for (const auto &c : cases) {
        // Each case starts afresh in all four views, because Zoom All changes more than the view
        // that is dragged.
        for (uint32_t i = 0; i < 4; i++) {
            T_VP_CONFIG *vc = View(i)->config;
            vc->distance = 1000.0f;
            vc->fov = 45.0f;
            vc->target = {0, 0, 0};
            // This call is what brings pitch and yaw back to 0 after the Rotate case. The type is
            // then written directly as VIEW_TOP, so the angles stay at 0 and a change to VIEW_USER
            // can be told from no change.
            SetViewportType(View(i), VIEW_RIGHT);
            vc->viewtype = VIEW_TOP;
        }
        T_VIEWPORT *v = View(0);
        NavigateViewport(tool, v, c.mode, c.dx, c.dy);
        const T_VP_CONFIG *vc = v->config;
        EXPECT_NEAR(vc->pitch, c.want.pitch, 1e-5f) << c.why;
        EXPECT_NEAR(vc->yaw, c.want.yaw, 1e-5f) << c.why;
        EXPECT_NEAR(vc->distance, c.want.distance, 1e-3f) << c.why;
        EXPECT_NEAR(vc->fov, c.want.fov, 1e-4f) << c.why;
        // The target started at the origin, so its length is the distance moved. For Move that is
        // 1000 x 0.1 x 0.2 = 20, and the direction is not checked here.
        EXPECT_NEAR(std::sqrt(vc->target.x * vc->target.x + vc->target.y * vc->target.y + vc->target.z * vc->target.z),
                    c.want.moved, 1e-3f) << c.why;
        EXPECT_EQ(vc->viewtype, c.want.type) << c.why;
        if (c.mode == 0x103) {
            EXPECT_NEAR(View(2)->config->distance, c.want.distance, 1e-3f) << c.why << ": every viewport";
        }
        // Without this flag the view would go on showing its cached image, and the camera change
        // would not be seen.
        EXPECT_NE(vc->flags & WVF_REDRAW, 0u) << c.why;
    }
}

TEST_F(SkyforgeViews, AWheelStepZoomsAndKeepsTheMode)
{
    Grid();
    // The wheel must zoom whatever navigation mode is active, so the same steps are run under
    // several modes and the stored mode is compared at the end.
    for (uint16_t mode : {0x100, 0x101, 0x105, 0x108}) {
        RunWorldToolCommand(tool, mode, nullptr);
        T_VIEWPORT *v = View(1);
        v->config->distance = 1000.0f;
        const T_RPOS r = WorldViewWindow(v)->user;
        // Each step is a tenth of the present distance and not a fixed amount: forward takes 1000
        // to 900, and backward takes 900 to 990, not back to 1000. The point lies 5 pixels inside
        // the view, so that the message belongs to this viewport.
        EXPECT_TRUE(WorldViewportMouse(tool, v, ACT_WHEEL_FORWARD, int16_t(r.x + 5), int16_t(r.y + 5)));
        EXPECT_NEAR(v->config->distance, 900.0f, 1e-3f) << std::hex << mode;
        EXPECT_TRUE(WorldViewportMouse(tool, v, ACT_WHEEL_BACKWARD, int16_t(r.x + 5), int16_t(r.y + 5)));
        EXPECT_NEAR(v->config->distance, 990.0f, 1e-3f) << std::hex << mode;
        EXPECT_EQ(tool->config.navigationmode, mode);
        EXPECT_EQ(tool->viewport, v) << "the viewport under the wheel is the current one";
    }
}

TEST_F(SkyforgeViews, TheDistanceFormatter)
{
    // Values are in millimetres. The size without its sign picks the unit, so -1500 becomes metres
    // just as 1500 does. The limit itself still belongs to the smaller unit: 1000 stays in
    // millimetres. Kilometres are the largest unit, so 3e9 is shown as 3000.00 km.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {999.0, "999.00 mm"}, {1500.0, "1.50 m"}, {2.5e6, "2.50 km"}, {-1500.0, "-1.50 m"},
        {0.0, "0.00 mm"},     {1000.0, "1000.00 mm"}, {3e9, "3000.00 km"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FormatWorldDistance(c.value), c.text) << c.value;
    }
}

TEST_F(SkyforgeViews, TheSelectionMovesByCoordinateSystemViewTypeAndConstraint)
{
    Grid();
    t_object *grid = TopLevel().front();
    SelectObject(tool, grid);
    T_VIEWPORT *v = View(0);
    constexpr uint16_t kFree = 0xF503, kX = 0xF500, kY = 0xF501, kZ = 0xF502;
    // In system 0 the view type decides which world axes the two screen steps drive. Front moves x
    // by -1 and z by 2, Behind turns the sign of x, and Left and Right drive y with opposite
    // signs. A free drag in the Top, Perspective or User view moves nothing in this system, while
    // a single-axis constraint still does. Systems 3 and 4 move nothing.
    const struct {
        uint16_t system, type, axis;
        fvector delta;   // for sx = 1, sy = 2; NAN: along the view's axes (checked apart)
    } cases[] = {
        {0, VIEW_FRONT, kFree, {-1, 0, 2}},  {0, VIEW_FRONT, kX, {-1, 0, 0}}, {0, VIEW_FRONT, kY, {0, 0, 2}},
        {0, VIEW_FRONT, kZ, {0, 0, 2}},      {0, VIEW_LEFT, kFree, {0, 1, 2}}, {0, VIEW_RIGHT, kFree, {0, -1, 2}},
        {0, VIEW_BOTTOM, kFree, {-1, -2, 0}}, {0, VIEW_BEHIND, kFree, {1, 0, 2}}, {0, VIEW_BEHIND, kX, {1, 0, 0}},
        {0, VIEW_TOP, kX, {-1, 0, 0}},       {0, VIEW_TOP, kY, {0, 2, 0}},   {0, VIEW_TOP, kZ, {0, 0, 2}},
        {0, VIEW_TOP, kFree, {0, 0, 0}},     {0, VIEW_PERSPECTIVE, kY, {0, 2, 0}}, {0, VIEW_USER, kFree, {0, 0, 0}},
        {1, VIEW_TOP, kZ, {0, 0, 0}},        {3, VIEW_FRONT, kFree, {0, 0, 0}}, {4, VIEW_FRONT, kFree, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        tool->config.coordinatesystem = c.system;
        tool->config.axisconstraint = c.axis;
        SetViewportType(v, c.type);
        // The object keeps what each case moved it, so the position is read again before every
        // call and only the difference is compared. Elements 12 to 14 of the matrix hold the
        // translation.
        const fvector before = {grid->local.m[12], grid->local.m[13], grid->local.m[14]};
        MoveWorldSelection(tool, v, 1.0f, 2.0f);
        const fvector d = {grid->local.m[12] - before.x, grid->local.m[13] - before.y, grid->local.m[14] - before.z};
        EXPECT_NEAR(d.x, c.delta.x, 1e-5f) << c.system << " " << c.type << " " << std::hex << c.axis;
        EXPECT_NEAR(d.y, c.delta.y, 1e-5f) << c.system << " " << c.type << " " << std::hex << c.axis;
        EXPECT_NEAR(d.z, c.delta.z, 1e-5f) << c.system << " " << c.type << " " << std::hex << c.axis;
    }
    // Screen and World follow the view's own axes.
    SetViewportType(v, VIEW_PERSPECTIVE);
    // Rows 0 and 1 of the camera matrix are the directions that the horizontal and vertical steps
    // follow. They are copied into r and u after the view type is set, since the type changes the
    // matrix.
    const FMATRIX &m = v->context.camera.camera;
    const fvector r = FMatRow(m, 0), u = FMatRow(m, 1);
    // In system 1 the constraint picks one of the view's two axes. In system 2 the full movement
    // along both axes is worked out first and the constraint then keeps its world components: the
    // free case keeps x and y, and kZ keeps only the z part.
    const struct {
        uint16_t system, axis;
        fvector delta;
    } along[] = {
        {1, kFree, {-(r.x + 2 * u.x), -(r.y + 2 * u.y), -(r.z + 2 * u.z)}},
        {1, kX, {-r.x, -r.y, -r.z}},
        {1, kY, {-2 * u.x, -2 * u.y, -2 * u.z}},
        {2, kFree, {-(r.x + 2 * u.x), -(r.y + 2 * u.y), 0}},
        {2, kZ, {0, 0, -(r.z + 2 * u.z)}},
    };
    for (const auto &c : along) {
        tool->config.coordinatesystem = c.system;
        tool->config.axisconstraint = c.axis;
        const fvector before = {grid->local.m[12], grid->local.m[13], grid->local.m[14]};
        MoveWorldSelection(tool, v, 1.0f, 2.0f);
        EXPECT_NEAR(grid->local.m[12] - before.x, c.delta.x, 1e-4f) << c.system << " " << std::hex << c.axis;
        EXPECT_NEAR(grid->local.m[13] - before.y, c.delta.y, 1e-4f) << c.system << " " << std::hex << c.axis;
        EXPECT_NEAR(grid->local.m[14] - before.z, c.delta.z, 1e-4f) << c.system << " " << std::hex << c.axis;
    }
    // Turning keeps the axes orthonormal.
    tool->config.coordinatesystem = 0;
    tool->config.axisconstraint = kFree;
    // After a turn about both directions row 0 must still have length 1 and be perpendicular to
    // row 1. Otherwise repeated turns would scale or skew the object.
    RotateWorldSelection(tool, v, 0.3f, -0.2f);
    const fvector x = FMatRow(grid->local, 0), y = FMatRow(grid->local, 1);
    EXPECT_NEAR(x.x * x.x + x.y * x.y + x.z * x.z, 1.0f, 1e-4f);
    EXPECT_NEAR(x.x * y.x + x.y * y.y + x.z * y.z, 0.0f, 1e-4f);
}

TEST_F(SkyforgeViews, CamerasOnAWorldWithoutCamerasShowsTheMessageAndChangesNothing)
{
    Grid();
    // The command takes another path when the world has cameras, so the empty list is a
    // precondition of this test.
    ASSERT_TRUE(IsListEmpty(&tool->world->contexts));
    T_VIEWPORT *v = View(2);
    uint8_t before[VP_CONFIG_BYTES], after[VP_CONFIG_BYTES];
    // The config is compared in the bytes that WriteVPConfig gives. The camera matrix is kept
    // apart because it lies in the viewport's context and not in its config.
    WriteVPConfig(v->config, before);
    const FMATRIX camera = v->context.camera.camera;
    // Counts the child windows that bear the message box's name. Windows without a name are passed
    // over, since strcmp needs a string. The test compares the count before and after, so boxes
    // already open do no harm.
    auto boxes = [this] {
        uint32_t n = 0;
        for (t_Node *w = window->children.head; w->succ != nullptr; w = w->succ) {
            n += w->name != nullptr && std::strcmp(w->name, SKYFORGE_NAME) == 0 ? 1 : 0;
        }
        return n;
    };
    const uint32_t was = boxes();
    EXPECT_TRUE(RunViewportCommand(tool, v, 0x222));
    EXPECT_EQ(boxes(), was + 1) << "the message box \"Skyforge\"";
    WriteVPConfig(v->config, after);
    EXPECT_EQ(std::memcmp(before, after, VP_CONFIG_BYTES), 0);
    EXPECT_EQ(std::memcmp(&camera, &v->context.camera.camera, sizeof(camera)), 0);
    EXPECT_EQ(tool->config.flags & WTF_CAMERA_ICONS, 0u);
}

TEST_F(SkyforgeViews, ADoubleClickOnAnObjectFitsOnItAndLeavesTheSelectionEmpty)
{
    Grid();
    Quarters();
    T_VIEWPORT *v = View(0);
    // The start is far enough away for a fit to bring the view visibly nearer. The camera is
    // computed again after the direct write, so that the pick under the pointer sees the new
    // distance.
    v->config->distance = 3000.0f;
    CalcViewPortCamera(v);
    const T_RPOS r = WorldViewWindow(v)->user;
    const int16_t x = int16_t(r.x + r.w / 2), y = int16_t(r.y + r.h / 2);
    EXPECT_TRUE(WorldViewportMouse(tool, v, ACT_LMOUSE_DBL, x, y));
    EXPECT_EQ(tool->object, TopLevel().front()) << "the hit object is the current one";
    EXPECT_TRUE(tool->active.head->succ == nullptr) << "the selection is empty";
    EXPECT_LT(v->config->distance, 3000.0f) << "fitted on the grid";
    EXPECT_NE(v->config->flags & WVF_FIT_SELECTION, 0u);
    // A right release opens "Object" over an object and "Viewport" elsewhere, as a menu box.
    EXPECT_TRUE(WorldViewportMouse(tool, v, ACT_RMOUSE_UP, x, y));
    // The handler is fetched once and asked again after the second release. Which root menu it
    // holds tells whether the pointer was over an object.
    auto *boxes = reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler());
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(GetMenuBoxRoot(boxes), &tool->objectmenu);
    EXPECT_EQ(tool->object, TopLevel().front());
    // As a viewport command 0x100 selects the current object. Given to RunWorldToolCommand the
    // same number sets a navigation mode, so the two command functions must not be swapped.
    RunViewportCommand(tool, v, 0x100);
    EXPECT_EQ(Selected(), std::vector<std::string>{TopLevel().front()->resource.resource.node.name}) << "its Select";
    // Closes the open menu box before the next right release opens one.
    LooseAllContext();
    EXPECT_TRUE(WorldViewportMouse(tool, v, ACT_RMOUSE_UP, int16_t(r.x + 1), int16_t(r.y + 1)));
    EXPECT_EQ(GetMenuBoxRoot(boxes), &tool->viewportmenu);
    EXPECT_EQ(tool->object, nullptr);
    LooseAllContext();
    // The release over empty space set the current object to null, so it is put back by hand.
    // Command 0x501 then empties the selection, which leaves the current object as the only thing
    // to fit on.
    tool->object = TopLevel().front();
    RunWorldToolCommand(tool, 0x501, nullptr);
    // A double click on nothing keeps the current object and fits on it again.
    const float fitted = v->config->distance;
    // The view was already fitted on this object, so fitting once more must give the same
    // distance. A changed distance would mean that the click on nothing had fitted on something
    // else.
    EXPECT_TRUE(WorldViewportMouse(tool, v, ACT_LMOUSE_DBL, int16_t(r.x + 1), int16_t(r.y + 1)));
    EXPECT_NEAR(v->config->distance, fitted, 1e-2f);
}

TEST_F(SkyforgeViews, TheEditSelectionCommandsAndInvertTwiceGivesTheSelectionBack)
{
    OpenRing();
    const std::vector<t_object *> all = TopLevel();
    // The test uses the entries 0, 1 and 2.
    ASSERT_GE(all.size(), 3u);
    SelectObject(tool, all[0]);
    SelectObject(tool, all[2]);
    SelectObject(tool, all[2]);
    const std::vector<std::string> first = Selected();
    ASSERT_EQ(first.size(), 2u) << "a name is selected once";
    // Command 0x502 inverts: with 2 objects selected out of n, the other n - 2 are selected
    // afterwards.
    EXPECT_TRUE(RunWorldToolCommand(tool, 0x502, nullptr));
    EXPECT_EQ(Selected().size(), all.size() - 2);
    EXPECT_FALSE(IsObjectSelected(tool, all[0]));
    EXPECT_TRUE(RunWorldToolCommand(tool, 0x502, nullptr));
    const std::vector<std::string> back = Selected();
    // Compared as sets, because inverting twice must give back the same objects but need not keep
    // the order in which they were selected.
    EXPECT_EQ(std::set<std::string>(back.begin(), back.end()), std::set<std::string>(first.begin(), first.end()));
    EXPECT_TRUE(RunWorldToolCommand(tool, 0x500, nullptr));
    EXPECT_EQ(Selected().size(), all.size());
    EXPECT_TRUE(RunWorldToolCommand(tool, 0x501, nullptr));
    EXPECT_TRUE(Selected().empty());
    // The selection goes before the world it names.
    SelectObject(tool, all[1]);
    CloseWorld(tool);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(tool->object, nullptr);
}

TEST_F(SkyforgeViews, CancelInSelectObjectsAndSelectCameraGivesTheSelectionAndTheViewBack)
{
    OpenRing();
    const std::vector<t_object *> all = TopLevel();
    SelectObject(tool, all[1]);
    const std::vector<std::string> first = Selected();
    t_Window *w = OpenSelectObjects(tool);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Selected().empty()) << "cleared while the window is open";
    t_gadget *list = FindGadgetByItemCode(w, SELECT_OBJECTS_LIST);
    T_LIST_BOX *box = GetListBox(list);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(uint32_t(CountListEntries(&box->contents)), uint32_t(all.size() + 1)) << "the top level and the root";
    // Marking the entries selects their objects, in list order.
    SetListEntrySelected(StepListEntries(&box->contents, 0), 1);
    SetListEntrySelected(StepListEntries(&box->contents, 2), 1);
    SendWindowMessage(w, SELECT_OBJECTS_LIST, ACT_LMOUSE_UP, list);
    EXPECT_EQ(Selected().size(), 2u);
    EXPECT_EQ(tool->object, all[2]) << "the last marked is the current object";
    // The type boxes turn by All, None, Invert of their group, and change nothing listed.
    SendWindowMessage(w, 6, ACT_LMOUSE_UP, nullptr);
    EXPECT_NE(FindGadgetByItemCode(w, 12)->typedata, nullptr);
    SendWindowMessage(w, 8, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(FindGadgetByItemCode(w, 12)->typedata, nullptr);
    EXPECT_EQ(uint32_t(CountListEntries(&box->contents)), uint32_t(all.size() + 1));
    SendWindowMessage(w, SELECT_OBJECTS_CANCEL, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(tool->selectobjects, nullptr);
    EXPECT_FALSE(IsOpenWindow(w));
    // Compared as vectors, so the order must come back too. The tool keeps the earlier selection
    // in its backup list while the window is open, and the list must be empty afterwards.
    EXPECT_EQ(Selected(), first) << "Cancel gives back the selection at the open";
    EXPECT_TRUE(IsListEmpty(&tool->backup));
    EXPECT_EQ(tool->config.flags & WTF_SELECT_OBJECTS, 0u);

    // "Select Camera" on the world of the ring's cameras.
    OpenRing("TestRing_Cams.vsf");
    const uint32_t cameras = CountListEntries(&tool->world->contexts);
    // Two are needed: the list window opens only for more than one camera, and entry 1 is picked
    // below.
    ASSERT_GE(cameras, 2u) << "the cameras' world has several";
    T_VIEWPORT *v = View(1);
    tool->viewport = v;
    // A known type is set before the snapshot is taken, so that Cancel has something definite to
    // restore. Picking a camera changes the view at once, and both the config and the matrix must
    // return.
    SetViewportType(v, VIEW_FRONT);
    uint8_t before[VP_CONFIG_BYTES], after[VP_CONFIG_BYTES];
    WriteVPConfig(v->config, before);
    const FMATRIX camera = v->context.camera.camera;
    EXPECT_TRUE(RunViewportCommand(tool, v, 0x222));
    t_Window *c = tool->selectcamera;
    ASSERT_NE(c, nullptr) << "more than one camera: the list window";
    t_gadget *cameralist = FindGadgetByItemCode(c, SELECT_CAMERA_LIST);
    GetListBox(cameralist)->current = 1;
    SendWindowMessage(c, SELECT_CAMERA_LIST, ACT_LMOUSE_UP, cameralist);
    EXPECT_NE(std::memcmp(&camera, &v->context.camera.camera, sizeof(camera)), 0) << "the picked camera is shown";
    EXPECT_NE(tool->config.flags & WTF_CAMERA_ICONS, 0u);
    SendWindowMessage(c, SELECT_CAMERA_CANCEL, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(tool->selectcamera, nullptr);
    WriteVPConfig(v->config, after);
    EXPECT_EQ(std::memcmp(before, after, VP_CONFIG_BYTES), 0) << "the view type and the camera config back";
    EXPECT_EQ(std::memcmp(&camera, &v->context.camera.camera, sizeof(camera)), 0);
    EXPECT_EQ(v->config->viewtype, VIEW_FRONT);
    EXPECT_EQ(tool->config.flags & WTF_CAMERA_ICONS, 0u);
    // Ok keeps the camera as the view's type.
    EXPECT_TRUE(RunViewportCommand(tool, v, 0x222));
    c = tool->selectcamera;
    ASSERT_NE(c, nullptr);
    // This time entry 0 is confirmed by a double click, which closes the window and leaves the
    // view as a camera view instead of restoring VIEW_FRONT.
    GetListBox(FindGadgetByItemCode(c, SELECT_CAMERA_LIST))->current = 0;
    SendWindowMessage(c, SELECT_CAMERA_LIST, ACT_LMOUSE_DBL, FindGadgetByItemCode(c, SELECT_CAMERA_LIST));
    EXPECT_EQ(tool->selectcamera, nullptr) << "a double click goes on as Ok";
    EXPECT_EQ(v->config->viewtype, VIEW_CAMERA);
}

TEST_F(SkyforgeViews, ReadPixelWGivesTheDepthBufferAsTwelveBitsAndTheWorldPointUnderThePointer)
{
    ASSERT_NE(BeginScene(), 0);
    SetClipFullScreen();
    SetDepthBufferMode(2);
    ClearColourAndDepth(0xFF000000);
    // The depth comes as a number from 0 to 0x1000, which stands for 1.0. A point outside the
    // screen reads as the far plane too, so callers can treat both as nothing hit.
    EXPECT_EQ(ReadPixelW(10, 10), 0x1000u) << "a cleared buffer is the far plane";
    EXPECT_EQ(ReadPixelW(-1, 10), 0x1000u) << "off the screen";
    EndScene();

    // The grid seen from above at a known distance: the depth there gives back its plane.
    Grid();
    Quarters();
    T_VIEWPORT *v = View(0);
    // Looking straight down at the origin puts the grid's plane z = 0 at a depth equal to the
    // height of the eye, which makes the expected value easy to work out.
    SetViewportType(v, VIEW_TOP);
    v->config->target = {0, 0, 0};
    v->config->distance = 500.0f;
    CalcViewPortCamera(v);
    const T_RPOS r = WorldViewWindow(v)->user;
    DrawAlone(v);
    const int16_t x = int16_t(r.x + r.w / 2), y = int16_t(r.y + r.h / 2);
    const uint32_t w = ReadPixelW(x, y);
    const t_camera &c = v->context.camera;
    // The camera's depth of the grid's plane along its view axis, as the projection stores it.
    const fvector eye = v->position;
    const float z = std::fabs(eye.z);
    // The stored depth is 0 at znear and 1 at zfar, and it is not linear in between. With znear
    // 10, zfar 1000 and z 500 it is 1000 x 490 / (500 x 990) = 0.9899, or about 4055 of 4096. The
    // check allows two steps of the 12-bit value.
    const float expected = c.zfar * (z - c.znear) / (z * (c.zfar - c.znear));
    EXPECT_LT(w, 0x1000u) << "the grid was drawn there";
    EXPECT_NEAR(float(w) / 4096.0f, expected, 2.0f / 4096.0f);
    const fvector at = WorldPointUnder(v, x, y);
    // Far from the near plane one depth step covers a long way: in the example above it is about 6
    // units. The tolerance therefore grows with the distance of the eye.
    EXPECT_NEAR(at.z, 0.0f, 0.05f * z) << "the grid's plane";
    EndScene();
}

TEST_F(SkyforgeViews, APickOnAKnownTriangleOfTheGridReturnsItsObjectTableAndIndex)
{
    T_VIEWPORT *v = View(0);
    // Run before Grid on purpose, while the tool has no world.
    EXPECT_FALSE(PickWorld(tool, v, 50, 60, 0)) << "no world: no hit";
    Grid();
    Quarters();
    SetViewportType(v, VIEW_PERSPECTIVE);
    FitViewPort(v, 0);
    CalcViewPortCamera(v);
    t_object *grid = TopLevel().front();
    ASSERT_NE(grid->vtlist, nullptr);
    auto *table = reinterpret_cast<t_vt *>(grid->vtlist->head);
    // Makes sure that the two face numbers chosen below lie inside the table.
    ASSERT_GT(table->facecount, 4000u);
    const T_RPOS r = WorldViewWindow(v)->user;
    // A pick projects every corner it scans: the screen centres of known triangles follow.
    ASSERT_TRUE(PickWorld(tool, v, int16_t(r.x + r.w / 2), int16_t(r.y + r.h / 2), 1));
    struct Centre {
        uint32_t k;
        int16_t x, y;
    };
    std::vector<Centre> centres;
    // The faces are taken from different parts of the table. With 8192 faces, for example, they
    // would be 4129 and 2795.
    for (uint32_t k : {uint32_t(table->facecount / 2 + 33), uint32_t(table->facecount / 3 + 65)}) {
        float sx = 0, sy = 0;
        for (uint32_t i = 0; i < 3; i++) {
            // Each corner leads to its vertex, whose sx and sy were filled in by the pick above.
            // The mean of the three corners always lies inside the triangle, so a click on that
            // pixel should hit it. The positions hold only as long as the camera stays as it is.
            const T_VERTICE *p = GetDeviceVertexRecord(GetVertexTableFace(table, k)->corner[i])->vertex;
            sx += p->sx;
            sy += p->sy;
        }
        centres.push_back({k, int16_t(std::lround(sx / 3)), int16_t(std::lround(sy / 3))});
    }
    for (const Centre &c : centres) {
        ASSERT_TRUE(PickWorld(tool, v, c.x, c.y, 1)) << c.k << " at " << c.x << "," << c.y;
        EXPECT_EQ(tool->pick.object, grid) << c.k;
        EXPECT_EQ(tool->pick.table, table) << c.k;
        EXPECT_EQ(tool->pick.index, c.k) << "at " << c.x << "," << c.y;
        EXPECT_EQ(tool->pick.triangle, GetVertexTableFace(table, c.k));
    }
    EXPECT_FALSE(PickWorld(tool, v, int16_t(r.x + r.w + 40), int16_t(r.y + 3), 0)) << "outside the gadget";
    // Select Triangle's press paints the texel under it in the grid's texture.
    const T_MATERIAL *ground = table->material;
    // Painting needs a texture in the first stage of the material. Without one only the miss below
    // is checked.
    if (ground != nullptr && ground->stages[0] != nullptr) {
        EXPECT_TRUE(PaintTexelUnder(tool, v, centres[0].x, centres[0].y));
    }
    EXPECT_FALSE(PaintTexelUnder(tool, v, int16_t(r.x + r.w + 40), int16_t(r.y + 3))) << "nothing under it";
}

TEST_F(SkyforgeViews, ARequestRendersTwiceThenTheCacheServesEveryPass)
{
    Grid();
    Quarters();
    // A requested view renders in two passes, so three frames let the requests made by the setup
    // run out before the counter is read.
    for (int i = 0; i < 3; i++) {
        RunFrame();
    }
    const uint32_t settled = tool->projections;
    for (int i = 0; i < 10; i++) {
        RunFrame();
    }
    EXPECT_EQ(tool->projections, settled) << "nothing changed: only the cached images";
    T_VIEWPORT *v = View(1);
    EXPECT_NE(v->raster.data, nullptr);
    // The first pass renders and sets WVF_DRAWN. The second renders again, reads the image back
    // and clears both flags. From then on the counter stands still, as the ten frames below
    // confirm.
    v->config->flags |= WVF_REDRAW;
    RunFrame();
    EXPECT_EQ(tool->projections, settled + 1) << "the request's render";
    EXPECT_NE(v->config->flags & WVF_DRAWN, 0u);
    RunFrame();
    EXPECT_EQ(tool->projections, settled + 2) << "once more, and read back";
    EXPECT_EQ(v->config->flags & (WVF_DRAWN | WVF_REDRAW), 0u);
    // The times go to the statistics' user times.
    for (const char *name : {"RotTransPers", "(Clipping)+Sending"}) {
        t_Node *n = FindNode(_ExecBase.usertime.head, name);
        // FindNode may end at the list's end mark, which has no successor, so both tests are
        // needed before the node is read as a time object.
        ASSERT_TRUE(n != nullptr && n->succ != nullptr) << name;
        EXPECT_NE(reinterpret_cast<T_USERTIME_OBJECT *>(n)->value, nullptr) << name;
    }
    for (int i = 0; i < 10; i++) {
        RunFrame();
    }
    EXPECT_EQ(tool->projections, settled + 2);
    // A window without area reads nothing back.
    T_VIEWPORT *empty = View(2);
    // The old image is freed first, so that a raster found afterwards could only come from these
    // passes. Three passes would be enough for both the render and the read back.
    FreeRaster(&empty->raster);
    empty->config->flags |= WVF_REDRAW;
    const T_RPOS at = WorldViewWindow(empty)->user;
    ASSERT_NE(BeginScene(), 0);
    for (int i = 0; i < 3; i++) {
        DrawWorldViewport(tool, empty, {at.x, at.y, 0, 0});
    }
    EndScene();
    EXPECT_EQ(empty->raster.data, nullptr);
    EXPECT_EQ(tool->projections, settled + 2);
}

TEST_F(SkyforgeViews, AFileDroppedOnAViewOpensOnlyAsA3DSWorld)
{
    Grid();
    t_scene *grid = tool->world;
    folder = exectest::UniqueTempFolder("skyforge-drop");
    const std::string sys = exectest::Sys(folder);
    exectest::Write(folder / "picture.tga", "not a world");
    const fs::path models = "/usr/share/assimp/models/3DS";
    t_Window *view = WorldViewWindow(View(0));
    T_DROPPED_FILE picture = {sys.c_str(), "picture.tga"};
    // The return value tells whether the view took the file: 0 for the picture and 1 for the
    // world.
    EXPECT_EQ(SendWindowMessage(view, DROP_FILE, ACT_RECEIVE_OBJECT, &picture), 0u);
    EXPECT_EQ(tool->world, grid) << "the world stays";
    // This part runs only where the sample model is installed. The copy gets an upper-case
    // extension, which must be accepted as well.
    if (fs::exists(models / "test1.3ds")) {
        fs::copy_file(models / "test1.3ds", folder / "x.3DS");
        T_DROPPED_FILE world = {sys.c_str(), "x.3DS"};
        EXPECT_EQ(SendWindowMessage(view, DROP_FILE, ACT_RECEIVE_OBJECT, &world), 1u);
        EXPECT_NE(tool->world, nullptr);
        EXPECT_EQ(std::string(tool->config.worldname), sys + "\\x.3DS");
    }
}

TEST_F(SkyforgeViews, TheFourViewsOfTheRingAfterAResetAndOneInWireFrameWithNormalsAndAxes)
{
    // A user area 280 high leaves 240 rows for the views after the two bands, which gives a
    // picture of 320 by 240.
    UserArea(320, 280);
    OpenRing();
    // After the reset viewport 3 fills the area; Maximize gives the four quarters back.
    EXPECT_NE(View(3)->config->flags & WVF_MAXIMISED, 0u);
    Quarters();
    // Lets each view finish its two renders, so that the capture shows settled images.
    for (int i = 0; i < 3; i++) {
        RunFrame();
    }
    const T_RPOS area = ViewsArea();
    ASSERT_LE(area.w, 320);
    ASSERT_LE(area.h, 240);
    RunFrameDrawing(nullptr, area);
    goldentest::ExpectGolden("skyforge_four_views.tga", Captured(), uint16_t(area.w), uint16_t(area.h));

    tool->viewport = View(0);
    // Viewport 0 is current and not maximised, so the toggle enlarges it over the whole area.
    RunFitCommand(tool, 0x205);
    tool->config.flags |= WTF_WIREFRAME | WTF_NORMALS | WTF_AXIS;
    tool->config.normalslength = 40;
    tool->config.axislength = 400;
    SelectObject(tool, TopLevel().front());
    // The flags and lengths were written directly into the config, so the views must be asked to
    // render again or they would show their old images.
    RefreshAllViewports(tool);
    for (int i = 0; i < 3; i++) {
        RunFrame();
    }
    RunFrameDrawing(nullptr, area);
    goldentest::ExpectGolden("skyforge_wire_view.tga", Captured(), uint16_t(area.w), uint16_t(area.h));
}

}  // namespace
