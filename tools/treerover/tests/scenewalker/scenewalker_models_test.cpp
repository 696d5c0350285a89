// Debian's 3D Studio models loaded by the scene reader and walked: the tree holds every
// named object, camera, light and material of the scene the reader made, and the scene page
// prints the reader's counts. Skipped, with a message, when the collection is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "exec/tests/testing.h"
#include "intuition/tests/harness.h"
#include "tools/treerover/tests/scenewalker/scenewalker_fixture.h"

namespace {

namespace fs = std::filesystem;
using scenewalkertest::SceneWalkerTest;

// Compares the walker's tree and printed pages with scenes read from real model files. Each file
// is copied to a temporary folder and opened into the scene list, then the tree is rebuilt, and
// counts taken straight from the scene's own lists are checked against the tree's entries and the
// lines of the scene page. One scene is alive at a time, held by `scene`: it has to be removed
// before the next Load() overwrites the pointer, and the tree rebuilt after that.
const fs::path kModels = "/usr/share/assimp/models/3DS";

class SceneModels : public SceneWalkerTest {
protected:
    void SetUp() override
    {
        SceneWalkerTest::SetUp();
        // A skip or fatal failure in the base SetUp() returns from that function alone, so it is
        // asked for again here.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!fs::exists(kModels / "test1.3ds")) {
            GTEST_SKIP() << "install assimp-testmodels for the real 3D Studio files";
        }
        // Made only after the skip above, so a skipped test leaves the path empty and TearDown()
        // has no folder to remove.
        folder = exectest::UniqueTempFolder("scenewalker-models");
    }
    void TearDown() override
    {
        // Non-null only when the test stopped between loading and its own release. The scene has
        // to go before the base TearDown(), which closes the vision module that owns the scene
        // list.
        if (scene != nullptr) {
            RemoveResource(&scene->resource.resource);
        }
        SceneWalkerTest::TearDown();
        if (!folder.empty()) {
            exectest::RemoveTempFolder(folder);
        }
    }
    t_scene *Load(const char *file)
    {
        const fs::path copy = folder / file;
        fs::copy_file(kModels / file, copy, fs::copy_options::overwrite_existing);
        scene = reinterpret_cast<t_scene *>(
            OpenResource(&_VisionBase.scenes, inttest::Sys(copy.string()).c_str(), RF_FULLPATH, 0));
        return scene;
    }
    // Named objects of the list and below, and their entries below the entry.
    static uint32_t CountObjects(const t_List *list)
    {
        uint32_t n = 0;
        for (const t_Node *o = list->head; o != nullptr && o->succ != nullptr; o = o->succ) {
            // A nameless object is passed over with everything below it, so a named child of a
            // nameless parent is not counted.
            if (o->name != nullptr) {
                n += 1 + CountObjects(&reinterpret_cast<const t_object *>(o)->resource.children);
            }
        }
        return n;
    }
    static uint32_t CountEntries(const T_TREE_ENTRY *e, uint16_t type)
    {
        uint32_t n = 0;
        for (const t_Node *c = e->children.head; c != nullptr && c->succ != nullptr; c = c->succ) {
            const auto *child = reinterpret_cast<const T_TREE_ENTRY *>(c);
            // Entries owned by the octree and level-of-detail lists are not counted. The test
            // comes first in the condition, so their data is never read as a node; their children
            // are still visited below.
            const bool listed = child->owner != OctreeDisplayList() && child->owner != LODDisplayList();
            n += listed && child->data != nullptr && static_cast<const t_Node *>(child->data)->type == type ? 1 : 0;
            n += CountEntries(child, type);
        }
        return n;
    }

    fs::path folder;
    t_scene *scene = nullptr;
};

TEST_F(SceneModels, TheTreeAndTheScenePageHoldWhatTheReaderRead)
{
    for (const char *file : {"test1.3ds", "CameraRollAnimWithChildObject.3ds"}) {
        SCOPED_TRACE(file);
        ASSERT_NE(Load(file), nullptr);
        // The window opened for the first file serves the second as well.
        if (TreeroverWindow() == nullptr) {
            Open(640, 400);
        }
        Rebuild();
        // The scene's entry is looked up by the file name without its extension: "test1.3ds" gives
        // "test1".
        const std::string name = fs::path(file).stem().string();
        T_TREE_ENTRY *entry = Child(Child(TreeroverRoot(), "Scenes"), name.c_str());
        ASSERT_NE(entry, nullptr);
        const uint32_t objects = CountObjects(&scene->root.resource.children);
        EXPECT_GT(objects, 0u);
        EXPECT_EQ(CountEntries(Child(entry, "Objects"), RT_3D_OBJECTS), objects);
        EXPECT_EQ(CountEntries(entry, RT_CONTEXTS), CountListEntries(&scene->contexts));
        EXPECT_EQ(CountEntries(entry, RT_LIGHTS), CountListEntries(&scene->lights));
        EXPECT_EQ(CountEntries(entry, RT_MATERIALS), CountListEntries(&scene->materials));
        if (!IsListEmpty(&scene->contexts)) {
            EXPECT_NE(Child(entry, "Contexts"), nullptr);
        }

        Select(entry);
        Pass();
        const std::string page = Page();
        const uint32_t top = CountListEntries(&scene->root.resource.children);
        // The singular label is padded with a blank to the plural's width, and is used for none as
        // well as for one.
        const std::string line = std::string(top > 1 ? "Objects" : "Object ") + "\t: " + std::to_string(top) + "\n";
        EXPECT_NE(page.find(line), std::string::npos) << page;
        const uint32_t cameras = CountListEntries(&scene->contexts);
        EXPECT_NE(page.find(std::string(cameras > 1 ? "Cameras" : "Camera ") + "\t: " + std::to_string(cameras)),
                  std::string::npos)
            << page;
        const uint32_t materials = CountListEntries(&scene->materials);
        EXPECT_NE(page.find(std::string(materials > 1 ? "Materials" : "Material ") + "\t: " +
                            std::to_string(materials)),
                  std::string::npos)
            << page;
        // A table the reader built prints the single smoothing group it was made for.
        t_object *first = nullptr;
        for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr && first == nullptr; n = n->succ) {
            auto *o = reinterpret_cast<t_object *>(n);
            // An object may have no table list or an empty one, so both are ruled out before the
            // list's head is taken.
            first = o->vtlist != nullptr && !IsListEmpty(o->vtlist) ? o : nullptr;
        }
        if (first != nullptr) {
            // The table is made current directly, without selecting an entry. The octree pointer
            // is cleared because an octree, when set, is printed in place of the current node.
            walker->current = first->vtlist->head;
            walker->octree = nullptr;
            const std::string table = Page();
            EXPECT_EQ(table.rfind("Smooth Group\t: ", 0), 0u) << table;
            // 32 is what the page prints when the mask does not hold exactly one bit.
            EXPECT_EQ(table.find("Smooth Group\t: 32\n"), std::string::npos) << "a group of its own: " << table;
        }
        // The pointer is cleared so that TearDown() does not remove the scene a second time, and
        // the rebuild follows the removal because tree entries point at the scene's nodes.
        RemoveResource(&scene->resource.resource);
        scene = nullptr;
        Rebuild();
    }
}

}  // namespace
