// The scene walker's 3D view in the whole program, headless: the "Tools" session, the
// Treerover from the start menu with its "Vision Walker" window, the test track's scene
// opened and picked in the tree, drags posted in "Rotate" turning the camera, the Treerover
// closed and reopened with the same camera, and a screenshot.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "exec/resources.h"
#include "gadget/gadget.h"
#include "gadget/tree.h"
#include "intuition/window.h"
#include "main/tests/desktop_steps.h"
#include "platform/events.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/treerover/visionwalker.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace visionwalkerprogram {

using desktopsteps::ChildOf;
using desktopsteps::Step;
using desktopsteps::Then;

// Drives the whole program as a list of steps, each pairing a condition to wait for with an action
// to take. The actions write what they see into locals of the test, and the expectations read
// those after the run has ended. The scene is opened only once the Treerover is up, so the tree
// has to be rebuilt before its entry can be picked. The camera is recorded before the Treerover
// closes and compared after it is opened again.
void AddScenes(T_TREE_ENTRY *root)
{
    AddNamedListToWalkerTree(root, "Scenes", &_VisionBase.scenes);
}

// Asks for the scene by its resource name first, and only when that fails by the full path of its
// file under the root path. Null when both fail, or when the first fails and no root path is set.
t_scene *OpenRing()
{
    auto *scene = reinterpret_cast<t_scene *>(OpenResource(&_VisionBase.scenes, "Worlds\\TestRing\\TestRing", 0, 0));
    if (scene == nullptr && _ResourceBase.rootpath.text != nullptr) {
        const std::string path =
            std::string(_ResourceBase.rootpath.text) + "ZVX\\Resources\\Scenes\\Worlds\\TestRing\\TestRing.vsf";
        scene = reinterpret_cast<t_scene *>(OpenResource(&_VisionBase.scenes, path.c_str(), RF_FULLPATH, 0));
    }
    return scene;
}

// Walks down from the root on each call, so no entry pointer is held across the rebuild of the
// tree.
T_TREE_ENTRY *RingEntry()
{
    return ChildOf(ChildOf(TreeroverRoot(), "Scenes"), "TestRing");
}

// The view gadget's centre on the screen.
void ViewCentre(int32_t *x, int32_t *y)
{
    const t_gadget *g = VisionWalker()->viewgadget;
    *x = g->screen.x + g->width / 2;
    *y = g->screen.y + g->height / 2;
}

class VisionWalkerRun : public desktopsteps::StepRun {};

TEST_F(VisionWalkerRun, TheTreeroversViewShowsTheTestRingTurnsWithDragsAndKeepsItsCamera)
{
    ToolsFirst();
    // Registered at program start, before the Treerover is picked, so that its tree can have the
    // "Scenes" branch.
    onstart = [] { AddTreeroverWalker({nullptr, AddScenes, nullptr}); };
    t_scene *ring = nullptr;
    bool opened = false, shown = false, sameafter = false;
    float yaw = 0.0f, turned = 0.0f, fitted = 0.0f;
    int32_t x = 0, y = 0;
    FMATRIX camera{};
    T_VP_CONFIG kept{};
    std::vector<Step> steps = Then(LogIn(), Pick("Treerover"));
    steps = Then(steps, {
        {[] { return TreeroverWindow() != nullptr && VisionWalkerWindow() != nullptr; },
         [&] {
             opened = std::string(VisionWalkerWindow()->node.name) == "Vision Walker" &&
                      VisionWalkerWindow()->parent == TreeroverWindow();
             ring = OpenRing();
             // The scene was opened after the window came up; the rebuild gives the tree an entry
             // for it, which the next step waits for.
             SendWindowMessage(TreeroverWindow(), TR_REBUILD, APP_MENU_MESSAGE, nullptr);
         }},
        {[] { return RingEntry() != nullptr; },
         [] {
             ResetTreeEntry(TreeroverTree());
             // The index serves only to open the tree down to the entry and is freed at once; the
             // message after it tells the Treerover of the selection as a mouse press in the tree
             // would.
             t_List *index = MakeTreeSearchIndex(TreeroverTree(), RingEntry());
             SetTreeFromSearchIndex(TreeroverTree(), index, nullptr);
             RemoveTreeSearchIndex(index);
             SendWindowMessage(TreeroverWindow(), TR_TREE, ACT_LMOUSE_DOWN, nullptr);
         }},
        {[&] { return VisionWalker() != nullptr && VisionWalker()->current == ring; },
         [&] {
             T_VISION_WALKER *v = VisionWalker();
             // The right scene in the viewport is not enough: the window must also be neither
             // hidden nor minimised.
             shown = v->viewport->scene == ring && (v->window->state & (WS_HIDDEN | WS_MINIMISED)) == 0;
             // The mode is set directly, so that the left drags below rotate.
             v->view->cameramode = VWC_ROTATE;
             v->view->config.pitch = 0.5f;
             ViewCentre(&x, &y);
             // Left of and below the centre: with the centre at (400, 300) the pointer goes to
             // (350, 330).
             platform::PushMotionEvent(x - 50, y + 30);
         }},
        // A click in the view gives it the keyboard; "O" is "Fit object or scene".
        // (Away from where the drag starts, so that its press is no double click.)
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x - 50, y + 30); }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x - 50, y + 30); }},
        {[] { return true; },
         [] {
             platform::PushKeyEvent("O", true, 0);
             platform::PushTextEvent("o");
             platform::PushKeyEvent("O", false, 0);
         }},
        {[] { return true; },
         [&] {
             T_VISION_WALKER *v = VisionWalker();
             // Read after the fit and before the drag, so that the yaw is the base from which the
             // turn is measured.
             fitted = v->view->config.distance;
             yaw = v->view->config.yaw;
             platform::PushMotionEvent(x, y);
         }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y); }},
        // Each drag frame puts the pointer back at the press: three frames of 20 pixels right.
        {[] { return true; }, [&] { platform::PushMotionEvent(x + 20, y); }},
        {[] { return true; }, [&] { platform::PushMotionEvent(x + 20, y); }},
        {[] { return true; }, [&] { platform::PushMotionEvent(x + 20, y); }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y); }},
        {[] { return true; }, [] { platform::PushKeyEvent("F11", true, 0); }},
        {[] { return true; }, [] { platform::PushKeyEvent("F11", false, 0); }},
        {[this] { return !Shot().empty(); },
         [&] {
             T_VISION_WALKER *v = VisionWalker();
             // Taken only once the screenshot exists, so the picture shows the turned camera and
             // the window is still open when it is made.
             turned = v->view->config.yaw - yaw;
             camera = v->viewport->context.camera.camera;
             // Copies, not pointers, because the next line closes the Treerover and the comparison
             // comes after the reopening.
             kept = v->view->config;
             SendWindowMessage(TreeroverWindow(), 0, ACT_TERMINATE, nullptr);
         }},
    });
    steps = Then(steps, Pick("Treerover"));
    steps = Then(steps, {
        {[] { return TreeroverWindow() != nullptr && VisionWalker() != nullptr && VisionWalkerWindow() != nullptr; },
         [&] {
             T_VISION_WALKER *v = VisionWalker();
             // Compared exactly, without a tolerance: the values must come back as they were, not
             // be worked out anew.
             sameafter = v->view->config.yaw == kept.yaw && v->view->config.pitch == kept.pitch &&
                         v->view->config.distance == kept.distance;
             // The matrix is checked besides the configuration, so the viewport itself must have
             // the old camera again.
             for (int i = 0; i < 16; i++) {
                 sameafter = sameafter && v->viewport->context.camera.camera.m[i] == camera.m[i];
             }
             RequestQuit();
         }},
    });
    EXPECT_EQ(Drive(steps), 1);
    // A step whose condition never came true leaves this count short.
    EXPECT_EQ(reached, steps.size());
    // Fatal, because a null scene could match an empty selection and an empty viewport, and the
    // checks below would then mean nothing.
    ASSERT_NE(ring, nullptr) << "the test track's scene";
    EXPECT_TRUE(opened) << "the Treerover opens its \"Vision Walker\"";
    EXPECT_TRUE(shown) << "the view shows the picked scene";
    EXPECT_GT(fitted, 1.0f) << "fitted to the track";
    EXPECT_LT(fitted, 1000.0f);
    // Left drags turn by 0.005 per pixel against the motion: 60 pixels right.
    EXPECT_NEAR(turned, -0.3f, 1e-4f) << "the drag turned the camera";
    EXPECT_TRUE(sameafter) << "the camera comes back with the reopened Treerover";
    ASSERT_FALSE(Shot().empty());
    KeepShot("visionwalker_screenshot");
}

}  // namespace visionwalkerprogram
