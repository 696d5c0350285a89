// The scene walker in the whole program, headless: the "Tools" session, the Treerover from
// the start menu, the test track's scene opened, the "Scenes" list under the tree's root (as
// the resources walker will put it), the scene with its objects in the tree, the jump from one
// of its objects to its entry, and a screenshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "exec/resources.h"
#include "gadget/tree.h"
#include "intuition/window.h"
#include "main/tests/desktop_steps.h"
#include "platform/events.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/treerover/visionwalker.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace scenewalkerprogram {

namespace fs = std::filesystem;
using desktopsteps::Step;
using desktopsteps::ChildOf;
using desktopsteps::Then;

void AddScenes(T_TREE_ENTRY *root)
{
    AddNamedListToWalkerTree(root, "Scenes", &_VisionBase.scenes);
}

t_scene *ring = nullptr;
T_VISION_WALKER *walker = nullptr;

// The track's scene, by its name in the scene folder or, in the game's folder, by its path.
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

class SceneWalkerRun : public desktopsteps::StepRun {};

TEST_F(SceneWalkerRun, TheTestRingInTheTreeAndTheJumpToOneOfItsObjects)
{
    ToolsFirst();
    onstart = [] { AddTreeroverWalker({nullptr, AddScenes, nullptr}); };
    std::string objects;
    std::string target, jumped;
    bool same = false;
    std::vector<Step> steps = Then(LogIn(), Pick("Treerover"));
    steps = Then(steps, {
        {[] { return TreeroverWindow() != nullptr && TreeroverRoot() != nullptr; },
         [] {
             ring = OpenRing();
             walker = NewVisionWalker();
             SetVisionWalker(walker);
             SendWindowMessage(TreeroverWindow(), TR_REBUILD, APP_MENU_MESSAGE, nullptr);
         }},
        {[] { return ChildOf(ChildOf(ChildOf(TreeroverRoot(), "Scenes"), "TestRing"), "Objects") != nullptr; },
         [&] {
             T_TREE_ENTRY *list = ChildOf(ChildOf(ChildOf(TreeroverRoot(), "Scenes"), "TestRing"), "Objects");
             for (t_Node *n = list->children.head; n->succ != nullptr; n = n->succ) {
                 objects += std::string(n->name) + "\n";
             }
             // The last top-level object of the scene with a name: the tree opens at it.
             t_object *object = nullptr;
             for (t_Node *n = ring->root.resource.children.head; n->succ != nullptr; n = n->succ) {
                 if (n->name != nullptr) {
                     object = reinterpret_cast<t_object *>(n);
                 }
             }
             if (object == nullptr) {
                 return;
             }
             target = object->resource.resource.node.name;
             ShowObjectInVisionWalker(object);
             if (T_TREE_ENTRY *e = TreeroverCurrentEntry()) {
                 jumped = e->node.name != nullptr ? e->node.name : "";
                 same = e->data == object && walker->selected == object;
             }
         }},
        {[] { return true; }, [] { platform::PushKeyEvent("F11", true, 0); }},
        {[] { return true; }, [] { platform::PushKeyEvent("F11", false, 0); }},
        {[this] { return !Shot().empty(); },
         [] {
             SetVisionWalker(nullptr);
             FreeVisionWalker(walker);
             walker = nullptr;
             RequestQuit();
         }},
    });
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    ASSERT_NE(ring, nullptr) << "the test track's scene";
    EXPECT_NE(objects.find('\n'), std::string::npos) << "its objects in the tree";
    EXPECT_FALSE(target.empty());
    EXPECT_EQ(jumped, target);
    EXPECT_TRUE(same) << "the entry stands for the object, now the walker's selected one";
    ASSERT_FALSE(Shot().empty());
    KeepShot("scenewalker_screenshot");
}

}  // namespace scenewalkerprogram
