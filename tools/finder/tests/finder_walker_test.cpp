// The folder records as the inspector shows them: "finder dir list" under its "Anchor",
// each record's page printed through the Treerover's display pass, Delete forgetting the
// places.
#include <gtest/gtest.h>

#include <algorithm>

#include "gadget/tree.h"
#include "intuition/input.h"
#include "limner/font.h"
#include "object/dynamics.h"
#include "tools/finder/tests/finder_fixture.h"
#include "tools/treerover/tests/treerover_fixture.h"
#include "tools/treerover/treerover.h"
#include "tools/walker/walker.h"

namespace {

// Every test here needs the Treerover startable on top of the Finder fixture, so SetUp adds
// dynamics and registers the application, and TearDown undoes its share in reverse before the base
// class takes down the rest.
class FinderInspector : public findertest::FinderTest {
protected:
    void SetUp() override
    {
        FinderTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked about here; otherwise the registration below would run on a session that was
        // never built.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Dynamics may already be running. Only when this fixture starts them is the flag set, and
        // TearDown closes only what the flag claims.
        if (_Dynamics == nullptr) {
            InitDynamics(50, 1000);
            ownsdynamics = true;
        }
        RegisterTreerover();
        auto *def = reinterpret_cast<T_APPLICATION_DEF *>(FindNode(_ApplicationBase.applications.head, "Treerover"));
        ASSERT_NE(def, nullptr);
        RegisterSessionApplication(def);
    }
    void TearDown() override
    {
        // The window goes first, while the dynamics and the base fixture's session it was opened
        // under still exist.
        if (TreeroverWindow() != nullptr) {
            SendWindowMessage(TreeroverWindow(), 0, ACT_TERMINATE, nullptr);
        }
        if (ownsdynamics) {
            CloseDynamics();
        }
        FinderTest::TearDown();
    }
    static T_TREE_ENTRY *Child(T_TREE_ENTRY *e, const std::string &name) { return treerovertest::TreeChild(e, name); }
    static void Pass() { TreeroverRefresh(&Treerover()->handler); }
    // The texts one display pass queues, in order.
    static std::vector<inttest::Recorded> PassTexts()
    {
        // The pass runs in font mode 0 and the caller's mode is put back afterwards, so taking a
        // recording doesn't change how the next frame prints.
        const uint16_t mode = _FontBase.mode;
        SetFontMode(0);
        PrepareTextBuffer();
        Pass();
        SetFontMode(mode);
        std::vector<inttest::Recorded> texts;
        for (const inttest::Recorded &r : inttest::RecordQueued()) {
            if (r.kind == inttest::Recorded::Text) {
                texts.push_back(r);
            }
        }
        return texts;
    }
    static void Select(T_TREE_ENTRY *e) { treerovertest::SelectTreeEntry(e); }

    bool ownsdynamics = false;
};

TEST_F(FinderInspector, TheDirListShowsEachRecordsPageAndDeleteForgetsItsPlaces)
{
    const std::string one = Place("one"), two = Place("two");
    ASSERT_TRUE(IsWindow(Open(0, one)));
    t_Window *details = Open(0, two);
    ASSERT_TRUE(IsWindow(details));
    // Gives the second folder a different display mode from the first, so that the two pages must
    // differ in their second line as well as in their count.
    SendWindowMessage(details, FINDER_ITEM_DETAILS, APP_MENU_MESSAGE, nullptr);
    T_FINDER_DIR *dir = FindFinderDir(one.c_str());
    ASSERT_NE(dir, nullptr);
    // Only place records are made; no files with these names are written. The page's "3 files"
    // therefore counts the record's positions, not the folder's contents.
    for (const char *name : {"a.png", "b.txt", "c"}) {
        TakeFinderPos(dir, name, 4);
    }
    ASSERT_EQ(FinderDirList()->walker, FinderDirWalker) << "the list carries its walker from the first opening";

    t_Window *rover = Start("Treerover", 20, 20, 480, 300);
    ASSERT_TRUE(IsWindow(rover));
    // The anchor branch is switched on by message, and the pass after it must run before the
    // entries can be looked up by name.
    SendWindowMessage(rover, TR_SHOW_ANCHOR, APP_MENU_MESSAGE, nullptr);
    Pass();
    T_TREE_ENTRY *list = Child(Child(TreeroverRoot(), "Anchor"), "finder dir list");
    ASSERT_NE(list, nullptr);
    T_TREE_ENTRY *first = Child(list, one), *second = Child(list, two);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const T_TEXTURE_BANK *icons = first->bank;
    ASSERT_NE(icons, nullptr);
    EXPECT_STREQ(icons->resource.node.name, "AppFinderIcons");
    EXPECT_EQ(first->icon, FINDER_ICON_FILE);
    EXPECT_EQ(second->icon, FINDER_ICON_FILE);
    EXPECT_EQ(list->bank, icons) << "the records' branch takes the Finder's closed folder";
    EXPECT_EQ(list->icon, FINDER_ICON_FOLDER);
    EXPECT_EQ(first->owner, FinderDirList());
    EXPECT_EQ(first->data, dir);

    // The tree is rebuilt as frames run: entries are found again by name.
    const auto record = [](const std::string &path) {
        return Child(Child(Child(TreeroverRoot(), "Anchor"), "finder dir list"), path);
    };
    struct Page {
        std::string path;
        int files;
        const char *shown;
    };
    RunFrame();   // a frame leaves its font active
    for (const Page &page : {Page{one, 3, "a list"}, Page{two, 0, "Details"}}) {
        ASSERT_NE(record(page.path), nullptr);
        Select(record(page.path));
        Pass();   // the selection's first pass
        const std::vector<inttest::Recorded> texts = PassTexts();
        // For the first folder this gives "In Directory <path> are 3 files\n". The newline belongs
        // to the recorded text, so the comparison needs it too.
        const std::string line1 = "In Directory " + page.path + " are " + std::to_string(page.files) + " files\n";
        const std::string line2 = std::string("Which are displayed as ") + page.shown + "\n";
        const auto at = std::find_if(texts.begin(), texts.end(), [&](const auto &t) { return t.text == line1; });
        ASSERT_NE(at, texts.end()) << page.path;
        // The second line is read through at + 1, so there must be one more recorded text before
        // it is dereferenced.
        ASSERT_NE(at + 1, texts.end());
        EXPECT_EQ((at + 1)->text, line2);
        EXPECT_EQ(at->x, rover->user.x + Treerover()->infox) << "printed in the information area";
        EXPECT_EQ(at->y, rover->user.y + 16);
        EXPECT_EQ((at + 1)->x, at->x) << "one line under the other";
        EXPECT_GT((at + 1)->y, at->y);
    }

    // Looked up afresh, since the frames and passes of the loop may have replaced the entry
    // selected there.
    ASSERT_NE(record(one), nullptr);
    Select(record(one));
    Pass();
    T_KEY_MSG del{0x109, 0};
    SendWindowMessage(rover, 0, ACT_KEY, &del);
    // The dir pointer taken at the start is still usable here because Delete clears the positions
    // list and leaves the record in place.
    EXPECT_EQ(CountListEntries(&dir->positions), 0u) << "Delete empties the record's places";
    EXPECT_NE(FindFinderDir(one.c_str()), nullptr) << "the record itself stays";
    const std::vector<inttest::Recorded> after = PassTexts();
    EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                            [&](const auto &t) { return t.text == "In Directory " + one + " are 0 files\n"; }));
}

}  // namespace
