// The start menu's "Applications" branch from a user's "StartMenu" folder, and the sessions
// sub-menu of recent sessions.
#include <gtest/gtest.h>

#include <cstdlib>

#include "exec/files.h"
#include "intuition/desktop.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "platform/pointer.h"
#include "session/startmenu.h"
#include "session/tests/session_fixture.h"

namespace {

using namespace sessiontest;

class StartMenuTest : public SessionTest {
protected:
    void NewBar()
    {
        bar = FindTaskBar(NewTaskBar(&manager->handler, nullptr, TBDOCK_BOTTOM, 0));
        ASSERT_NE(bar, nullptr);
        RunFrame();
    }
    // The sub-items of a menu as "name:type".
    static std::vector<std::string> Items(const t_Menu *menu)
    {
        std::vector<std::string> names;
        // The list ends in a node whose succ is null, which is not an entry, so the loop stops
        // before it and an empty menu gives no names.
        for (t_Node *n = menu->items.head; n->succ != nullptr; n = n->succ) {
            names.push_back(std::string(n->name != nullptr ? n->name : "") + ":" +
                            std::to_string(reinterpret_cast<t_Menu *>(n)->type));
        }
        return names;
    }
    // Looks at direct children only and returns the first match or null; the menu itself must not
    // be null, so tests check each level before going deeper.
    static t_Menu *Child(const t_Menu *menu, const char *name)
    {
        for (t_Node *n = menu->items.head; n->succ != nullptr; n = n->succ) {
            if (n->name != nullptr && std::string(n->name) == name) {
                return reinterpret_cast<t_Menu *>(n);
            }
        }
        return nullptr;
    }
    T_TASKBAR_HANDLER *bar = nullptr;
};

TEST_F(StartMenuTest, AFolderBecomesASubMenuWithItsIconBankAndFilesItemsCutAtTheFirstDot)
{
    const fs::path root = UseTemporaryRoot();
    const fs::path banks = fs::path("System") / "Resources" / "TextureBanks";
    fs::create_directories(root / banks);
    // DirInfo below names this bank, so it has to exist under the temporary root before the scan.
    // ZVX_TEST_ROOT must be set, since a path cannot be built from null.
    fs::copy_file(fs::path(std::getenv("ZVX_TEST_ROOT")) / banks / "AppFinderIcons.bnk",
                  root / banks / "AppFinderIcons.bnk");
    const fs::path menu = Users() / "Default" / "StartMenu";
    // Two dots tell the rule apart from dropping the extension: the cut at the first dot gives
    // "a", where dropping only the last part would give "a.b".
    WriteFile(menu / "Tools" / "a.b.c", "");
    WriteFile(menu / "Tools" / "DirInfo", "ICON AppFinderIcons\n");
    WriteFile(menu / "Tools" / "Deeper" / "Editor.lnk", "");
    WriteFile(menu / "Readme.txt", "");
    NewBar();
    char before[512], after[512];
    ASSERT_NE(GetCurrentPath(before, sizeof(before)), 0);

    ScanUserStartMenu("Default");
    ASSERT_NE(GetCurrentPath(after, sizeof(after)), 0);
    EXPECT_STREQ(after, before) << "the walk gives the current folder back";
    t_Menu *apps = FindStartMenuItem(START_MENU_GROUP);
    ASSERT_NE(apps, nullptr);
    // Type 2 is a sub-menu and type 1 an item. Tools comes before Readme although it sorts after
    // it by name, so folders go first.
    EXPECT_EQ(Items(apps), (std::vector<std::string>{"Tools:2", "Readme:1"}));
    t_Menu *tools = Child(apps, "Tools");
    ASSERT_NE(tools, nullptr);
    ASSERT_NE(tools->iconbank, nullptr);
    EXPECT_STREQ(tools->iconbank->resource.node.name, "AppFinderIcons");
    EXPECT_NE(tools->flags & MENUF_BANK_REF, 0);
    // DirInfo supplies the icon bank and is not listed as an item itself.
    EXPECT_EQ(Items(tools), (std::vector<std::string>{"Deeper:2", "a:1"}));
    EXPECT_EQ(Items(Child(tools, "Deeper")), (std::vector<std::string>{"Editor:1"}));

    RemoveStartMenuApplications();
    EXPECT_EQ(FindStartMenuItem(START_MENU_GROUP), nullptr);
}

TEST_F(StartMenuTest, WithoutATaskBarNothingIsFoundOrAdded)
{
    UseTemporaryRoot();
    WriteFile(Users() / "Default" / "StartMenu" / "x.txt", "");
    EXPECT_EQ(FindTaskBarHandler(), nullptr);
    ScanUserStartMenu("Default");
    EXPECT_EQ(FindStartMenuItem(START_MENU_GROUP), nullptr);
    // Has no result to check; the test only needs the call to return when there is no bar.
    RebuildSessionMenu();
}

TEST_F(StartMenuTest, TheSessionMenuMarksExactlyTheCurrentSession)
{
    NewBar();
    // Each name goes in at the head, so the list reads Work, Evening, Race, the order expected
    // below.
    AddNamedNodeHead(&_SessionBase.recentsessions, "Race");
    AddNamedNodeHead(&_SessionBase.recentsessions, "Evening");
    AddNamedNodeHead(&_SessionBase.recentsessions, "Work");
    char current[] = "Evening";
    _SessionBase.currentname = current;
    for (int pass = 0; pass < 2; pass++) {   // a rebuild replaces the entries
        RebuildSessionMenu();
        t_Menu *menu = FindMenuByItemCode(bar->startmenu, TASKBAR_SESSION_MENU);
        ASSERT_NE(menu, nullptr);
        std::vector<std::pair<std::string, uint16_t>> sessions;
        for (t_Node *n = menu->items.head; n->succ != nullptr; n = n->succ) {
            const auto *item = reinterpret_cast<t_Menu *>(n);
            // Item code 6 picks out the session entries; the menu's other items are skipped.
            if (item->itemcode == 6) {
                sessions.emplace_back(n->name, item->flags & (MENUF_INSERT | MENUF_BOLD));
            }
        }
        // After the mask each session has 64, and the current one has 64 + 128 = 192, so exactly
        // one entry carries both flags. Stale entries on the second pass would make the list
        // longer.
        EXPECT_EQ(sessions, (std::vector<std::pair<std::string, uint16_t>>{
                                {"Work", 64}, {"Evening", 192}, {"Race", 64}}));
        EXPECT_EQ(FindMenuByItemCode(menu, 1)->icon, 7);
    }
    // The name points into a local array, so it must be cleared before the test returns.
    _SessionBase.currentname = nullptr;
}

// A pick of an item of the "Applications" branch, at any depth, starts the application of
// its name at the pointer, kept in the work area; every other pick keeps no effect.
T_CREATE_APPLICATION probed{};
uint32_t probes = 0;

// Copies the whole record so the test can read it after the call, and returns null because no
// window is opened.
t_Window *Probe(T_CREATE_APPLICATION *record)
{
    probed = *record;
    probes++;
    return nullptr;
}

TEST_F(StartMenuTest, AnApplicationsItemStartsItsApplication)
{
    UseTemporaryRoot();
    const fs::path menu = Users() / "Default" / "StartMenu";
    WriteFile(menu / "Tools" / "Probe.vap", "");
    WriteFile(menu / "Absent.vap", "");
    NewBar();
    ScanUserStartMenu("Default");
    RegisterSessionApplication(AddApplication("Probe", Probe, "AppConsoleIcons"));
    t_Menu *apps = FindStartMenuItem(START_MENU_GROUP);
    ASSERT_NE(apps, nullptr);
    t_Menu *tools = Child(apps, "Tools");
    ASSERT_NE(tools, nullptr);
    // The counter is shared at file level, so it starts from zero here.
    probes = 0;
    // A window 640 wide placed at x 630 would reach 1270, so the start has to pull it back to x 0.
    platform::SetPointerPosition(630, 470);
    SessionTaskBarMessage(nullptr, 0, ACT_LMOUSE_UP, Child(tools, "Probe"));
    EXPECT_EQ(probes, 1u);
    EXPECT_EQ(probed.flags, 1u);
    EXPECT_EQ(probed.width, 640);
    EXPECT_EQ(probed.height, 400);
    EXPECT_EQ(probed.x, 0) << "moved in to lie on the screen";
    EXPECT_GE(probed.y, 0);

    SessionTaskBarMessage(nullptr, 0, ACT_LMOUSE_UP, tools);
    SessionTaskBarMessage(nullptr, 0, ACT_LMOUSE_UP, FindMenuByItemCode(bar->startmenu, TASKBAR_SESSION_MENU));
    SessionTaskBarMessage(nullptr, 0, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(probes, 1u) << "a sub-menu and another branch start nothing";
    // "Absent" has a menu item but no registered application, so the pick gives 0 and a log line.
    EXPECT_EQ(SessionTaskBarMessage(nullptr, 0, ACT_LMOUSE_UP, Child(apps, "Absent")), 0u);
    EXPECT_TRUE(Logged("RunApplication: Application Absent is not present in this session"));
}

}  // namespace
