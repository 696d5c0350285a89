// Skyforge's commands: the table as registered (groups, keys, flags), which command each key
// of the table runs in the main window and in a focused viewport, the display toggles and
// modes, and a handed-over file opened only for the "3DS" extension.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "application/appcommands.h"
#include "application/drop.h"
#include "application/tests/app_fixture.h"
#include "exec/tests/testing.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "plugins/skyforge/skyforge.h"
#include "vision/visionbase.h"

namespace {

namespace fs = std::filesystem;

// Drives one open Skyforge window and reads the effects back from its tool. SetUp registers the
// application, loads it and finds the tool behind the window, so each test starts with a live
// window and a non-null state. Commands arrive either as key messages through ExecuteAppCommand or
// as item codes sent with APP_MENU_MESSAGE. Their results are read from the tool's config and
// world, the menu handler, or the messages the viewport window recorded. TearDown closes the
// window before the base fixture goes down, unless the test has closed it already.
class SkyforgeCommands : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be asked for before anything is built on it.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        AddApplication("SkyforgeTest", OpenWorldToolWindow, nullptr);
        Register("SkyforgeTest");
        T_CREATE_APPLICATION record{};
        record.x = 10, record.y = 10, record.width = 480, record.height = 360;
        window = LoadApplication("SkyforgeTest", &record);
        // A fatal failure in SetUp keeps the test body from running, which is why the tests use
        // window, tool and tool->state without checking them again.
        ASSERT_NE(window, nullptr);
        tool = FindWorldTool(window);
        ASSERT_NE(tool, nullptr);
        ASSERT_NE(tool->state, nullptr);
    }
    void TearDown() override
    {
        // Passes over a window that was never opened because SetUp stopped early, and one the test
        // closed itself and set to null.
        if (IsWindow(window)) {
            SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
            // The frame runs between the terminate message and the base TearDown, so the close is
            // worked off while the application is still up.
            RunFrame();
        }
        AppTest::TearDown();
    }
    t_Window *window = nullptr;
    T_WORLD_TOOL *tool = nullptr;
};

TEST_F(SkyforgeCommands, TheTableIsRegisteredWithItsGroupsKeysAndFlags)
{
    std::map<std::string, int> groups;
    std::set<uint32_t> codes;
    for (const T_WORLD_TOOL_COMMAND &c : WorldToolCommands) {
        // Looked up by item code in the tool's own state, so the row is compared with what the
        // opened window registered and not with the table itself.
        const t_App_Command *found = FindAppCommand(tool->state, c.itemcode);
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_STREQ(found->name.text, c.name);
        EXPECT_STREQ(found->group, c.group) << c.name;
        EXPECT_EQ(found->key, c.key) << c.name;
        EXPECT_EQ(found->flags, c.flags) << c.name;
        groups[c.group]++;
        codes.insert(c.itemcode);
    }
    // A set drops repeats, so its size reaches the table's count only when no two rows share an
    // item code.
    EXPECT_EQ(codes.size(), WORLD_TOOL_COMMAND_COUNT) << "every code once";
    // The five counts add up to 46 rows. A command added to the table or moved to another group
    // has to be entered here too.
    EXPECT_EQ(groups, (std::map<std::string, int>{{"File", 8}, {"Edit", 5}, {"Tools", 1}, {"Actions", 24}, {"Modes", 8}}));
    EXPECT_STREQ(GetKeyName(FindAppCommand(tool->state, WTC_OPEN)->key), "Ctrl+O");
    EXPECT_STREQ(GetKeyName(FindAppCommand(tool->state, 0x502)->key), "Ctrl+S");
    EXPECT_STREQ(GetKeyName(FindAppCommand(tool->state, 0x216)->key), "Ctrl+R");
}

TEST_F(SkyforgeCommands, EachKeyRunsOneCommandInEachPlace)
{
    // A viewport: a window of the tool that records what it hears.
    t_Window *viewport = MakeWindow("View", window);
    ASSERT_NE(viewport, nullptr);
    struct Case {
        uint16_t key;
        uint32_t main;       // run in the main window
        uint32_t focused;    // heard by the focused viewport (its local command), else the main window's
        const char *why;
    };
    // A Ctrl key is 0x119 plus the letter's place counted from A as 0: D is 3 and gives 0x11C, S
    // is 18 and gives 0x12B. A main of 0 means the main window has no command for the key, as with
    // 'B', which works in a viewport alone.
    const Case cases[] = {
        {'L', 0x207, 0x215, "Light window; Left View in the viewport"},
        {'T', 0x106, 0x217, "Select Triangle; Top View in the viewport"},
        {'S', 0, 0x224, "ResetSim only in the viewport"},
        {0x12B, 0x502, 0x502, "Ctrl+S stays Select Invert"},
        {'B', 0, 0x218, "Bottom View"},
        {'F', 0, 0x219, "Front View"},
        {'C', 0, 0x222, "Cameras"},
        {0x12A, 0, 0x216, "Ctrl+R: Right View"},
        {'R', 0x100, 0x100, "Rotate"},
        {'M', 0x101, 0x101, "Move"},
        {'Z', 0x102, 0x102, "Zoom"},
        {'O', 0x105, 0x105, "Select Object"},
        {'P', 0x107, 0x107, "Select Point"},
        {'A', 0x208, 0x208, "Axis"},
        {'N', 0x209, 0x209, "Normals"},
        {'W', 0x210, 0x210, "WireFrame"},
        {0x127, 0x401, 0x401, "Ctrl+O: Open"},
        {0x11C, 0x214, 0x214, "Ctrl+D: Drop obj"},
        {0x11E, 0x201, 0x201, "Ctrl+F: Fit selection"},
        {'l', 0x207, 0x215, "a lower-case key folds"},
        {'Q', 0, 0, "no command"},
    };
    for (const Case &c : cases) {
        T_KEY_MSG key{c.key, QUAL_PRESSED};
        const t_App_Command *cmd = nullptr;
        // The list ends in a tail node whose succ is null; that node is no command and must not be
        // cast to one.
        for (t_Node *n = tool->state->commands.head; n->succ != nullptr; n = n->succ) {
            auto *a = reinterpret_cast<t_App_Command *>(n);
            // Folds a lower-case letter by 32, so 'l' (0x6C) looks for 'L' (0x4C), while codes
            // such as 0x12B lie outside a to z and stay as they are. Viewport commands are passed
            // over, otherwise 'L' could find 0x215 in place of 0x207.
            if (a->key == (c.key >= 'a' && c.key <= 'z' ? c.key - 32 : c.key) && (a->flags & APPCMD_LOCAL) == 0) {
                cmd = a;
                break;
            }
        }
        EXPECT_EQ(cmd != nullptr ? cmd->itemcode : 0u, c.main) << c.why << ": the main window's";
        // Without a focused window the call must return 1 when the main window has a command for
        // the key and 0 when it has none.
        EXPECT_EQ(ExecuteAppCommand(tool->state, nullptr, &key), c.main != 0 ? 1 : 0) << c.why;
        // Forgets what the main window's run may have recorded, so the next check sees the
        // messages of the focused run alone.
        messages.clear();
        ExecuteAppCommand(tool->state, viewport, &key);
        const bool heard = !messages.empty() && messages.back().message == APP_MENU_MESSAGE;
        // A command is the viewport's own when its code differs from the main window's: 'L' has
        // 0x215 against 0x207 and 'B' has 0x218 against 0, so both are heard. 'R' has 0x100 in
        // both places and 'Q' has none, so the viewport must hear nothing.
        const bool local = c.focused != 0 && c.focused != c.main;
        EXPECT_EQ(heard, local) << c.why << ": the viewport hears only its own";
        if (heard) {
            EXPECT_EQ(messages.back().item, c.focused) << c.why;
        }
    }
    // The main window ran the modes' keys: the last stored is Select Point's.
    EXPECT_EQ(tool->config.navigationmode, 0x107);
}

TEST_F(SkyforgeCommands, TheMenuStripShowsTheCommandsWithTheirKeys)
{
    T_MENU_HANDLER *menus = FindMenuHandler(window);
    ASSERT_NE(menus, nullptr);
    for (uint32_t title : {0xE000u, 0xFF01u, 0xFF02u, 0xFF03u}) {
        EXPECT_NE(FindMenuInHandler(menus, title), nullptr) << std::hex << title;
    }
    struct Item {
        uint32_t code;
        const char *text;
        const char *key;
    };
    for (const Item &i : {Item{WTC_OPEN, "Open", "Ctrl+O"}, Item{WTC_EXIT, "Exit", nullptr},
                          Item{0x502, "Select Invert", "Ctrl+S"}, Item{WTC_CREATE_GRID, "Create Grid", nullptr},
                          Item{WTC_KEYBOARD, "Keyboard", "Ctrl+K"}}) {
        t_Menu *item = FindMenuInHandler(menus, i.code);
        // Fatal, because the next lines read through the item.
        ASSERT_NE(item, nullptr) << i.text;
        EXPECT_STREQ(item->node.name, i.text);
        // EXPECT_STREQ holds a null pointer and an empty string to be different, so both sides
        // turn null into "". An item without a shortcut then matches either way.
        EXPECT_STREQ(item->shortcut.text != nullptr ? item->shortcut.text : "", i.key != nullptr ? i.key : "") << i.text;
    }
    EXPECT_EQ(FindMenuInHandler(menus, 0x215), nullptr) << "a viewport's command has no menu item";
}

TEST_F(SkyforgeCommands, TogglesFlipTheirFlagsAndModesAreStored)
{
    // Kept so that the test does not depend on which display flags the defaults switch on.
    const uint32_t before = tool->config.flags;
    for (uint32_t code : {WTC_AXIS, WTC_NORMALS, WTC_WIREFRAME, WTC_DROP_OBJECTS}) {
        SendWindowMessage(window, code, APP_MENU_MESSAGE, nullptr);
    }
    // The exclusive or leaves the bits that changed. Equality with the four flags shows that each
    // one flipped and that no other bit moved with them.
    EXPECT_EQ(tool->config.flags ^ before, WTF_AXIS | WTF_NORMALS | WTF_WIREFRAME | WTF_DROP_OBJECTS);
    SendWindowMessage(window, WTC_AXIS, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(tool->config.flags & WTF_AXIS, before & WTF_AXIS) << "toggled back";
    SendWindowMessage(window, 0x109, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(tool->config.navigationmode, 0x109) << "a code without a button is stored all the same";
    // This code goes to the axis constraint, a field apart from the navigation mode that took
    // 0x109 above.
    SendWindowMessage(window, 0xF502, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(tool->config.axisconstraint, 0xF502);
}

TEST_F(SkyforgeCommands, AHandedOverFileOpensOnlyAsA3DSFile)
{
    const fs::path models = "/usr/share/assimp/models/3DS";
    // Tested before InitVision, so a skipped run leaves no vision library open and no temporary
    // folder behind.
    if (!fs::exists(models / "test1.3ds")) {
        GTEST_SKIP() << "install assimp-testmodels for the real 3D Studio files";
    }
    InitVision();
    const fs::path folder = exectest::UniqueTempFolder("skyforge-handed");
    // The three copies have the same contents, so a difference in the outcome can come from the
    // name alone.
    fs::copy_file(models / "test1.3ds", folder / "x.3DS");
    fs::copy_file(models / "test1.3ds", folder / "x.obj");
    fs::copy_file(models / "test1.3ds", folder / "y.3dS");
    const std::string sys = exectest::Sys(folder);
    struct Case {
        const char *name;
        bool opens;
    };
    // The order matters further down: y.3dS is opened last and is therefore the newest recent
    // entry.
    for (const Case c : {Case{"x.obj", false}, Case{"x.3DS", true}, Case{"y.3dS", true}}) {
        // Empties the tool before each hand-over; a world left from the previous file would
        // otherwise pass for one opened by this file.
        SendWindowMessage(window, WTC_RESET, APP_MENU_MESSAGE, nullptr);
        ASSERT_EQ(tool->world, nullptr);
        // The record takes a bare pointer to the folder text, so sys has to outlive the message.
        T_DROPPED_FILE file{sys.c_str(), c.name};
        SendWindowMessage(window, DROP_FILE, ACT_RECEIVE_OBJECT, &file);
        EXPECT_EQ(tool->world != nullptr, c.opens) << c.name;
        if (c.opens) {
            EXPECT_NE(std::string(tool->config.worldname).find(c.name), std::string::npos) << c.name;
            EXPECT_NE(std::string(tool->subtitle).find(" Faces)"), std::string::npos);
        }
    }
    // The worlds opened are the File menu's recent entries; a pick opens one again.
    T_MENU_HANDLER *menus = FindMenuHandler(window);
    ASSERT_NE(FindMenuInHandler(menus, WORLD_RECENT_ITEM), nullptr);
    T_RECENT_FILE_TYPE *recent = FindRecentFileType(&tool->state->recentfiles, WORLD_RECENT_TYPE);
    ASSERT_NE(recent, nullptr);
    // Clears the world again, so the one found after the pick can have come from the pick alone.
    SendWindowMessage(window, WTC_RESET, APP_MENU_MESSAGE, nullptr);
    T_RECENT_FILE *last = nullptr;   // the newest: y.3dS
    // Walks to the end because the newest entry stands last; last stays null if the list is empty,
    // which the assertion below catches.
    for (t_Node *n = recent->files.head; n->succ != nullptr; n = n->succ) {
        last = reinterpret_cast<T_RECENT_FILE *>(n);
    }
    ASSERT_NE(last, nullptr);
    // As the menu sends it: the picked item, whose block is the recent file.
    t_Menu picked{};
    picked.block = last;
    SendWindowMessage(window, WORLD_RECENT_ITEM, APP_MENU_MESSAGE, &picked);
    ASSERT_NE(tool->world, nullptr) << "the recent pick opened " << last->path.text;
    EXPECT_NE(std::string(tool->config.worldname).find("y.3dS"), std::string::npos);

    // Saved over its file (through a temporary file), then reopened: the same counts.
    const std::string subtitle = tool->subtitle;
    // Read before the save, as the stamp to compare with afterwards.
    const auto written = fs::last_write_time(folder / "y.3dS");
    SendWindowMessage(window, WTC_SAVE, APP_MENU_MESSAGE, nullptr);
    EXPECT_NE(fs::last_write_time(folder / "y.3dS"), written) << "written";
    for (const auto &e : fs::directory_iterator(folder)) {
        EXPECT_TRUE(e.path().filename() == "x.3DS" || e.path().filename() == "x.obj" || e.path().filename() == "y.3dS")
            << "no temporary file left: " << e.path();
    }
    SendWindowMessage(window, WTC_REOPEN, APP_MENU_MESSAGE, nullptr);
    ASSERT_NE(tool->world, nullptr);
    EXPECT_EQ(tool->subtitle, subtitle);

    // Create Grid: the world "Grid" of 65 x 65 vertices and 2 x 64 x 64 faces, which Save
    // never writes to the current folder.
    SendWindowMessage(window, WTC_CREATE_GRID, APP_MENU_MESSAGE, nullptr);
    ASSERT_NE(tool->world, nullptr);
    EXPECT_STREQ(tool->config.worldname, "Grid");
    EXPECT_STREQ(tool->subtitle, "Grid (4225 Vertices,4225 Vertex, 8192 Faces)");
    EXPECT_STREQ(window->subtitle, tool->subtitle);
    // The grid's name is a bare word and no path to a file, so the save must report failure and
    // leave nothing behind.
    EXPECT_FALSE(SaveWorld(tool));
    EXPECT_FALSE(fs::exists("Grid"));
    // The last extension of the file name decides: ".3ds" earlier in the name, or in a folder's
    // name, does not count.
    EXPECT_FALSE(IsWorldFile("x.3ds.obj"));
    EXPECT_FALSE(IsWorldFile("C:\\a.3ds\\b"));
    EXPECT_FALSE(IsWorldFile(nullptr));
    // The window is closed while the vision library is still open, since its tool holds a world.
    // Clearing the pointer afterwards keeps TearDown from sending a second terminate.
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    window = nullptr;
    CloseVision();
    exectest::RemoveTempFolder(folder);
}

}  // namespace
