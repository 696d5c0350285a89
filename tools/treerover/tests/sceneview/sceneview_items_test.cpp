// The scene walker's view commands and pointer moves, as numbers: the camera modes, the
// zoom, travel speeds, field of view and top view, and the stored camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "exec/resources.h"
#include "geodex/matrix.h"
#include "tools/treerover/visionwalker.h"
#include "vision/object.h"
#include "vision/viewport.h"

namespace {

// A walker record over a node of the type given, on a viewport of its own.
struct View {
    // The constructor joins these members by address, so a View is used where it was made: the
    // pointers in a copy would still lead into the first one.
    T_VISION_WALKER_VIEW view{};
    T_VIEWPORT viewport{};
    T_VISION_WALKER walker{};
    t_object node{};

    // The viewport's config pointer is aimed at the config inside the view, so the walker's
    // commands and the camera functions work on one block, and Config() shows what either of them
    // wrote.
    explicit View(uint16_t type)
    {
        // The type is written through the node header at the front of the object, which lets one
        // t_object pass for a scene or a material wherever only the type is asked.
        reinterpret_cast<t_Node *>(&node)->type = type;
        view.speed = VISION_WALKER_SPEED;
        FMatMakeIdentity(&view.matrix);
        view.config.distance = 1000.0f;
        view.config.fov = 45.0f;
        view.config.pitch = 0.3f;
        view.config.yaw = 0.8f;
        view.config.target = {4.0f, -2.0f, 1.0f};
        viewport.config = &view.config;
        FMatMakeIdentity(&viewport.context.camera.camera);
        FMatMakeIdentity(&node.absolute);
        walker.view = &view;
        walker.viewport = &viewport;
        walker.current = &node;
        // Comes last because it needs the angles, the distance and the target. Without it the
        // matrix would stay the identity and Eye() would give the origin instead of a point 1000
        // from the target.
        CalcViewPortCamera(&viewport);
    }
    T_VP_CONFIG &Config() { return view.config; }
    // The camera's place is the translation part of its matrix, elements 12 to 14, so it is only
    // as fresh as the last camera calculation.
    fvector Eye()
    {
        const float *m = viewport.context.camera.camera.m;
        return {m[12], m[13], m[14]};
    }
};

// Plain distance between two points, which lets one tolerance cover all three coordinates.
float Apart(fvector a, fvector b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(SceneViewItems, RightDragsInRotateZoomByTheMotion)
{
    const struct {
        int32_t dy;
        float times;
    } drags[] = {{-100, 0.5f}, {100, 1.5f}, {0, 1.0f}};
    // A new View for each drag, since the zoom multiplies the distance already there. The factor
    // is 1 + dy / 200: -100 gives 0.5 and 500, 100 gives 1.5 and 1500.
    for (const auto &d : drags) {
        View v(RT_SCENES);
        MoveVisionWalkerView(&v.walker, VISION_MOUSE_RDOWN, 0, d.dy);
        EXPECT_FLOAT_EQ(v.Config().distance, 1000.0f * d.times) << d.dy;
    }
    // At -200 the factor reaches 0 and beyond it turns negative, so the distance is held at 0.01
    // and the camera neither lands on its focus nor passes through it.
    for (int32_t dy : {-200, -300, -1000}) {
        View v(RT_SCENES);
        MoveVisionWalkerView(&v.walker, VISION_MOUSE_RDOWN, 0, dy);
        EXPECT_FLOAT_EQ(v.Config().distance, 0.01f) << dy << ": the least distance";
    }
    // Left drags turn: 0.005 per pixel, against the motion.
    View v(RT_SCENES);
    // 20 pixels across take 0.1 from the yaw and -40 down add 0.2 to the pitch. The left button
    // leaves the distance alone.
    MoveVisionWalkerView(&v.walker, VISION_MOUSE_LDOWN, 20, -40);
    EXPECT_FLOAT_EQ(v.Config().yaw, 0.8f - 0.1f);
    EXPECT_FLOAT_EQ(v.Config().pitch, 0.3f + 0.2f);
    EXPECT_FLOAT_EQ(v.Config().distance, 1000.0f);
}

TEST(SceneViewItems, GoSpeedsUpToCruiseDashesOnTheRightButtonAndStopsOnTheLeftRelease)
{
    View v(RT_SCENES);
    RunVisionWalkerItem(&v.walker, VISION_WALKER_GO);
    ASSERT_EQ(v.view.cameramode, VWC_GO);
    // The speed is followed step by step beside the walker's own: 0.01 more with each message,
    // held at 0.1. From a start at or above zero ten steps are enough, so the later messages also
    // prove the limit.
    float expected = VISION_WALKER_SPEED;
    for (int i = 0; i < 14; i++) {
        const fvector before = v.Eye();
        // No button and no motion: in this mode the message itself moves the camera, so the place
        // has to be noted before each one.
        MoveVisionWalkerView(&v.walker, 0, 0, 0);
        expected = std::min(expected + 0.01f, 0.1f);
        EXPECT_NEAR(v.view.speed, expected, 1e-6f) << "message " << i;
        // The eye's coordinates are in the hundreds here, where neighbouring floats lie up to 6e-5
        // apart, so the length of a small move is compared more loosely than the speed.
        EXPECT_NEAR(Apart(before, v.Eye()), v.view.speed, 1e-3f) << "moved by the speed, message " << i;
        EXPECT_NEAR(Apart(before, v.Config().position), 0.0f, 1e-4f) << "the place before the move kept";
    }
    EXPECT_FLOAT_EQ(v.view.speed, 0.1f);
    // The dash sets ten times the cruising speed at once. The plain message after it would bring
    // 1.0 back to 0.1 if the cruise limit were applied to speeds already above it.
    MoveVisionWalkerView(&v.walker, VISION_MOUSE_RDOWN, 0, 0);
    EXPECT_FLOAT_EQ(v.view.speed, 1.0f);
    MoveVisionWalkerView(&v.walker, 0, 0, 0);
    EXPECT_FLOAT_EQ(v.view.speed, 1.0f) << "a dash is not slowed to cruise";
    MoveVisionWalkerView(&v.walker, VISION_MOUSE_LUP, 0, 0);
    EXPECT_FLOAT_EQ(v.view.speed, 0.001f);
}

TEST(SceneViewItems, FieldOfViewAndTopViewCommands)
{
    View v(RT_SCENES);
    // One degree for each command, so two of them take 45 to 47, and the restore returns to 45
    // however many went before.
    RunVisionWalkerItem(&v.walker, VISION_WALKER_WIDER);
    RunVisionWalkerItem(&v.walker, VISION_WALKER_WIDER);
    EXPECT_FLOAT_EQ(v.Config().fov, 47.0f);
    RunVisionWalkerItem(&v.walker, VISION_WALKER_RESTORE_FOV);
    EXPECT_FLOAT_EQ(v.Config().fov, 45.0f);
    // Started at 1 so that two steps cross zero. The stored value may go to 0 and -1 because the
    // limit is applied later, when VisionWalkerProjectionFov turns it into the angle drawn with.
    v.Config().fov = 1.0f;
    RunVisionWalkerItem(&v.walker, VISION_WALKER_NARROWER);
    EXPECT_FLOAT_EQ(v.Config().fov, 0.0f) << "no lower limit in the block";
    RunVisionWalkerItem(&v.walker, VISION_WALKER_NARROWER);
    EXPECT_FLOAT_EQ(v.Config().fov, -1.0f);
    // The projection takes at least one degree (and the opening 45 for no number).
    for (const auto &[stored, projected] : {std::pair{0.0f, 1.0f}, {-1.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 1.0f},
                                            {45.0f, 45.0f}, {NAN, 45.0f}}) {
        EXPECT_FLOAT_EQ(VisionWalkerProjectionFov(stored), projected) << stored;
    }
    RunVisionWalkerItem(&v.walker, VISION_WALKER_TOP_VIEW);
    // 89 degrees in radians, negative because a negative pitch puts the orbit camera above its
    // target. It is the same limit at which the focus calculation holds the pitch, one degree
    // short of the vertical.
    EXPECT_FLOAT_EQ(v.Config().pitch, -1.553343f);
    RunVisionWalkerItem(&v.walker, VISION_WALKER_WIREFRAME);
    // One command has to change two places, the walker's own flag and a bit in the viewport's
    // config; checking just one would miss them drifting apart.
    EXPECT_EQ(v.view.flags & VWV_WIREFRAME, VWV_WIREFRAME);
    EXPECT_EQ(v.Config().flags & 0x2000u, 0x2000u);
    // The flag is set by hand so that the command finds centring on and ends it. The target
    // started at x = 4, so the 0 below comes from the command.
    v.view.flags |= VWV_CENTRE_PARENT;
    RunVisionWalkerItem(&v.walker, VISION_WALKER_CENTRE_PARENT);
    EXPECT_EQ(v.Config().target.x, 0.0f) << "the focus back at the origin when centring ends";
}

TEST(SceneViewItems, WithoutACurrentNodeEveryItemIsIgnored)
{
    View v(RT_SCENES);
    v.walker.current = nullptr;
    const T_VISION_WALKER_VIEW before = v.view;
    // Goes through the numbers 0 to 129 without regard to which of them name a command; the
    // comparison of the whole view afterwards catches a change in any field.
    for (uint32_t item = 0; item < 130; item++) {
        EXPECT_EQ(RunVisionWalkerItem(&v.walker, item), 0u) << item;
    }
    EXPECT_EQ(std::memcmp(&before, &v.view, sizeof(before)), 0);
    // A material keeps its orbit.
    View m(RT_MATERIALS);
    // The same command that puts a scene or an object into look mode; here the node's type alone
    // makes it have no effect.
    RunVisionWalkerItem(&m.walker, VISION_WALKER_LOOK);
    EXPECT_EQ(m.view.cameramode, VWC_ROTATE);
}

TEST(SceneViewItems, LookAndBackToRotateReturnsTheFocus)
{
    View v(RT_3D_OBJECTS);
    // The camera is calculated again after the distance changes, otherwise the eye would still
    // stand 1000 away while the config says 25, and the focus could not come back to the same
    // point.
    v.Config().distance = 25.0f;
    CalcViewPortCamera(&v.viewport);
    const fvector focus = v.Config().target, eye = v.Eye();
    RunVisionWalkerItem(&v.walker, VISION_WALKER_LOOK);
    EXPECT_EQ(v.view.cameramode, VWC_LOOK);
    // Look mode puts the focus 25 in front of the unmoved eye, along the line on which the orbit
    // camera already had it, so neither point may shift.
    EXPECT_LT(Apart(v.Eye(), eye), 1e-3f) << "the camera keeps its place";
    EXPECT_LT(Apart(v.Config().target, focus), 1e-3f);
    RunVisionWalkerItem(&v.walker, VISION_WALKER_ROTATE);
    EXPECT_EQ(v.view.cameramode, VWC_ROTATE);
    EXPECT_LT(Apart(v.Config().target, focus), 1e-3f);
    // Going back to rotate must leave a config from which the orbit calculation alone finds the
    // old place again.
    CalcViewPortCamera(&v.viewport);
    EXPECT_LT(Apart(v.Eye(), eye), 1e-3f);
    // A scene looked at from its place is looked at 10 away.
    View s(RT_SCENES);
    // The View starts with a distance of 1000, so the 10 is set by the command, and the focus is
    // then placed that far from the eye.
    RunVisionWalkerItem(&s.walker, VISION_WALKER_LOOK);
    EXPECT_FLOAT_EQ(s.Config().distance, 10.0f);
    EXPECT_NEAR(Apart(s.Eye(), s.Config().target), 10.0f, 1e-3f);
}

TEST(SceneViewItems, LinkingTheCameraConvertsTheAnglesIntoTheObjectsFrameAndBack)
{
    View v(RT_3D_OBJECTS);
    // A turn about z alone with an offset of (3, -1, 2): enough to make the object's frame differ
    // from the world in both direction and place.
    FMatMakeZYXRot(&v.node.absolute, 0.0f, 0.0f, 0.6f);
    v.node.absolute.m[12] = 3.0f;
    v.node.absolute.m[13] = -1.0f;
    v.node.absolute.m[14] = 2.0f;
    v.node.local = v.node.absolute;   // a top-level object
    const float *m = v.node.absolute.m;
    // Takes a direction into the object's frame by its products with the matrix rows. That inverts
    // a pure rotation only, so the object must carry no scale; the translation is left out because
    // directions have no place.
    const auto into = [m](fvector a) {
        return fvector{a.x * m[0] + a.y * m[1] + a.z * m[2], a.x * m[4] + a.y * m[5] + a.z * m[6],
                       a.x * m[8] + a.y * m[9] + a.z * m[10]};
    };
    // The inverse of the orbit camera's arm: a direction along x gives 0 and 0, and one pointing
    // upwards gives a negative pitch.
    const auto angles = [](fvector d, float *pitch, float *yaw) {
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        *pitch = -std::asin(d.z / l);
        *yaw = std::atan2(d.y, d.x);
    };
    const fvector eye = v.Eye(), focus = v.Config().target;
    // The arm from the focus to the eye, with the focus counted as an offset from the object's
    // place (3, -1, 2); hence + 1 for y. The same arm serves both commands below.
    const fvector d = {eye.x - 3.0f - focus.x, eye.y + 1.0f - focus.y, eye.z - 2.0f - focus.z};
    float pitch, yaw;
    // On: the direction and the focus in the object's frame.
    angles(into(d), &pitch, &yaw);
    RunVisionWalkerItem(&v.walker, VISION_WALKER_LINK);
    EXPECT_EQ(v.view.flags & VWV_LINK_CAMERA, VWV_LINK_CAMERA);
    EXPECT_NEAR(v.Config().pitch, pitch, 1e-5f);
    EXPECT_NEAR(v.Config().yaw, yaw, 1e-5f);
    EXPECT_LT(Apart(v.Config().target, into(focus)), 1e-4f);
    // Off: the focus taken out of the frame first, the angles of the world direction.
    angles(d, &pitch, &yaw);
    // The second command undoes the first: the target returns to its world direction and the
    // angles again describe d itself rather than d in the object's frame.
    RunVisionWalkerItem(&v.walker, VISION_WALKER_LINK);
    EXPECT_EQ(v.view.flags & VWV_LINK_CAMERA, 0);
    EXPECT_LT(Apart(v.Config().target, focus), 1e-4f);
    EXPECT_NEAR(v.Config().pitch, pitch, 1e-5f);
    EXPECT_NEAR(v.Config().yaw, yaw, 1e-5f);
    // In the look modes only the flag changes.
    RunVisionWalkerItem(&v.walker, VISION_WALKER_LOOK);
    // Compared exactly, not within a tolerance: even a conversion there and back would show in the
    // last digits.
    const T_VP_CONFIG before = v.Config();
    RunVisionWalkerItem(&v.walker, VISION_WALKER_LINK);
    EXPECT_EQ(v.view.flags & VWV_LINK_CAMERA, VWV_LINK_CAMERA);
    EXPECT_EQ(v.Config().pitch, before.pitch);
    EXPECT_EQ(v.Config().yaw, before.yaw);
}

TEST(SceneViewItems, TheCameraMatrixGoesIntoTheBlockAndBack)
{
    View v(RT_SCENES);
    // Set beforehand so that the restore can be seen to clear it.
    v.view.flags |= VWV_CENTRE_PARENT;
    SaveVisionWalkerCamera(&v.walker);
    const FMATRIX saved = v.view.matrix;
    EXPECT_EQ(std::memcmp(&saved, &v.viewport.context.camera.camera, sizeof(saved)), 0);
    // The live matrix is wiped between saving and restoring, so the equality below can only come
    // from the stored copy.
    FMatMakeIdentity(&v.viewport.context.camera.camera);
    RestoreVisionWalkerCamera(&v.walker);
    EXPECT_EQ(std::memcmp(&saved, &v.viewport.context.camera.camera, sizeof(saved)), 0);
    EXPECT_FLOAT_EQ(v.Config().position.x, saved.m[12]) << "the remembered place";
    EXPECT_FLOAT_EQ(v.Config().position.z, saved.m[14]);
    EXPECT_EQ(v.view.flags & VWV_CENTRE_PARENT, 0);
}

}  // namespace

namespace {

// A stored view block is outside input: what no camera can use takes the opening values.
TEST(SceneViewBlock, DamagedFieldsTakeTheOpeningValues)
{
    const float nan = std::nanf(""), inf = INFINITY;
    constexpr uint32_t kConfig = VISION_WALKER_VIEW_CONFIG;
    // Byte offsets in the stored image: with the config starting at 84, the distance lies at 148
    // and the field of view at 160.
    constexpr uint32_t kDistance = kConfig + 64, kFov = kConfig + 76;
    const struct Case {
        uint32_t at;
        float value;
        // Each case brings its own reader, a lambda without captures, so fields at different
        // offsets share one loop. A field of view of 0 is kept as it is, since the narrowing
        // command can store it.
        float (*read)(const T_VISION_WALKER_VIEW &);
        float expected;
    } cases[] = {
        {kDistance, nan, [](const T_VISION_WALKER_VIEW &v) { return v.config.distance; }, 1000.0f},
        {kDistance, inf, [](const T_VISION_WALKER_VIEW &v) { return v.config.distance; }, 1000.0f},
        {kDistance, 0.0f, [](const T_VISION_WALKER_VIEW &v) { return v.config.distance; }, 1000.0f},
        {kDistance, -5.0f, [](const T_VISION_WALKER_VIEW &v) { return v.config.distance; }, 1000.0f},
        {kDistance, 12.0f, [](const T_VISION_WALKER_VIEW &v) { return v.config.distance; }, 12.0f},
        {kFov, nan, [](const T_VISION_WALKER_VIEW &v) { return v.config.fov; }, 45.0f},
        {kFov, 0.0f, [](const T_VISION_WALKER_VIEW &v) { return v.config.fov; }, 0.0f},
        {4, 7.0f, [](const T_VISION_WALKER_VIEW &v) { return v.speed; }, VISION_WALKER_SPEED},
        {4, -1.0f, [](const T_VISION_WALKER_VIEW &v) { return v.speed; }, VISION_WALKER_SPEED},
        {4, 4.5f, [](const T_VISION_WALKER_VIEW &v) { return v.speed; }, 4.5f},
        {20 + 4 * 5, nan, [](const T_VISION_WALKER_VIEW &v) { return v.matrix.m[5]; }, 1.0f},
    };
    // Speed and distance differ from the opening values, so a result of 1000 shows the field was
    // replaced and not merely left at the good 30.
    T_VISION_WALKER_VIEW good{};
    good.speed = 0.5f;
    FMatMakeIdentity(&good.matrix);
    SetDefaultViewPortConfig(&good.config);
    good.config.distance = 30.0f;
    for (const Case &c : cases) {
        uint8_t image[VISION_WALKER_VIEW_BYTES];
        // The image is written anew for each case, which keeps the damage to one field. The read
        // still succeeds: a bad number is replaced, while a false result is for a block of the
        // wrong length.
        WriteVisionWalkerView(&good, image);
        std::memcpy(image + c.at, &c.value, 4);
        T_VISION_WALKER_VIEW back{};
        ASSERT_TRUE(ReadVisionWalkerView(&back, image, sizeof(image))) << c.at;
        EXPECT_FLOAT_EQ(c.read(back), c.expected) << "offset " << c.at << " value " << c.value;
    }
    uint8_t image[VISION_WALKER_VIEW_BYTES];
    WriteVisionWalkerView(&good, image);
    image[2] = 9;
    T_VISION_WALKER_VIEW back{};
    ASSERT_TRUE(ReadVisionWalkerView(&back, image, sizeof(image)));
    EXPECT_EQ(back.cameramode, VWC_ROTATE) << "camera mode 9";
}

// A field of view of zero or below still gives the focus and orbit cameras finite numbers.
TEST(SceneViewBlock, NoNaNReachesTheCameraFromTheWorstBlock)
{
    uint8_t image[VISION_WALKER_VIEW_BYTES];
    std::memset(image, 0xFF, sizeof(image));   // every float a NaN
    // Clears the flags and the camera mode, so the view's own header is valid and the damage lies
    // in what follows it.
    image[0] = image[1] = image[2] = image[3] = 0;
    T_VISION_WALKER_VIEW back{};
    ASSERT_TRUE(ReadVisionWalkerView(&back, image, sizeof(image)));
    T_VIEWPORT viewport{};
    viewport.config = &back.config;
    viewport.context.camera.camera = back.matrix;
    // The focus calculation writes the target that the orbit calculation then reads, so a NaN let
    // through by the first would spread into the second. Running them in this order tests both.
    CalcViewPortFocus(&viewport);
    CalcViewPortCamera(&viewport);
    for (float f : viewport.context.camera.camera.m) {
        EXPECT_TRUE(std::isfinite(f));
    }
    // The view matrix is derived from the camera matrix, and could turn out not finite by itself.
    for (float f : viewport.context.camera.view.m) {
        EXPECT_TRUE(std::isfinite(f));
    }
}

}  // namespace
