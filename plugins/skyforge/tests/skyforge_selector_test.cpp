// Skyforge's worlds through the file selector, driven through the selector's own list and
// buttons: each picked file previewed at once, Cancel bringing back the world, its flags and
// its selection, OK on the previewed file adopting it without a second load, Save As to a
// new file that ReOpen reads back, Save of the grid opening Save As; and the tool bar, the
// status line, the context menus and the four views.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "application/appcommands.h"
#include "application/tests/app_fixture.h"
#include "exec/tests/testing.h"
#include "gadget/dropbox.h"
#include "gadget/listbox.h"
#include "intuition/menu.h"
#include "intuition/requester.h"
#include "intuition/window.h"
#include "plugins/skyforge/skyforge.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace {

namespace fs = std::filesystem;

const fs::path kAssimpModels = "/usr/share/assimp/models/3DS";

class SkyforgeSelector : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!fs::exists(kAssimpModels / "test1.3ds")) {
            GTEST_SKIP() << "install assimp-testmodels for the real 3D Studio files";
        }
        InitVision();
        folder = exectest::UniqueTempFolder("skyforge-selector");
        fs::copy_file(kAssimpModels / "test1.3ds", folder / "first.3ds");
        fs::copy_file(kAssimpModels / "RotatingCube.3DS", folder / "second.3ds");
        fs::copy_file(kAssimpModels / "fels.3ds", folder / "third.3ds");
        // A damaged world: the head of a real file, cut.
        fs::copy_file(kAssimpModels / "test1.3ds", folder / "cut.3ds");
        fs::resize_file(folder / "cut.3ds", 700);
        sys = exectest::Sys(folder);
        AddApplication("SkyforgeSel", OpenWorldToolWindow, nullptr);
        Register("SkyforgeSel");
        T_CREATE_APPLICATION record{};
        record.x = 10, record.y = 10, record.width = 760, record.height = 520;
        window = LoadApplication("SkyforgeSel", &record);
        ASSERT_NE(window, nullptr);
        tool = FindWorldTool(window);
        ASSERT_NE(tool, nullptr);
        std::snprintf(tool->config.scenesfolder, sizeof(tool->config.scenesfolder), "%s", sys.c_str());
    }
    void TearDown() override
    {
        if (IsWindow(window)) {
            SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
            RunFrame();
        }
        if (!folder.empty()) {
            CloseVision();
            exectest::RemoveTempFolder(folder);
        }
        AppTest::TearDown();
    }
    std::string Path(const char *name) const { return sys + "\\" + name; }
    T_FILE_SELECTOR *Selector() const { return tool->selector != nullptr ? GetFileSelector(tool->selector) : nullptr; }
    // A press on the file's line of the selector's list, as the mouse gives it.
    bool Pick(const char *name)
    {
        T_FILE_SELECTOR *state = Selector();
        if (state == nullptr || state->list == nullptr) {
            return false;
        }
        const int32_t count = int32_t(CountListEntries(&state->list->contents));
        for (int32_t i = 0; i < count; ++i) {
            const T_LISTBOX_ENTRY *e = GetListBoxEntry(state->list, i);
            if (e != nullptr && e->text != nullptr && std::strcmp(e->text, name) == 0) {
                state->list->current = i;
                SendWindowMessage(tool->selector, FILESEL_ITEM_LIST, ACT_LMOUSE_DOWN, nullptr);
                return true;
            }
        }
        return false;
    }
    void Press(uint32_t button) { SendWindowMessage(tool->selector, button, ACT_LMOUSE_UP, nullptr); }
    void Command(uint32_t code) { SendWindowMessage(window, code, APP_MENU_MESSAGE, nullptr); }
    static std::string Counts(const char *subtitle)
    {
        const char *open = std::strchr(subtitle, '(');
        return open != nullptr ? open : "";
    }

    fs::path folder;
    std::string sys;
    t_Window *window = nullptr;
    T_WORLD_TOOL *tool = nullptr;
};

TEST_F(SkyforgeSelector, PreviewsShowAtOnceCancelBringsBackTheWorldAndOkAdoptsThePreview)
{
    OpenWorld(tool, Path("first.3ds").c_str());
    t_scene *first = tool->world;
    ASSERT_NE(first, nullptr);
    const std::string firsttitle = tool->subtitle;
    Command(WTC_AXIS);
    const uint32_t flags = tool->config.flags;
    // One selected object (the selection itself comes with the viewports' picking).
    auto *selected = reinterpret_cast<T_VP_SELECTED *>(NewTail(&tool->active, sizeof(T_VP_SELECTED), nullptr));
    selected->object = reinterpret_cast<t_object *>(first->root.resource.children.head);

    Command(WTC_OPEN);
    ASSERT_NE(Selector(), nullptr);
    EXPECT_STREQ(Selector()->name, "first.3ds") << "the world's base name, its extension once";
    EXPECT_STREQ(tool->selector->node.name, "Open World");
    EXPECT_FALSE(OpenWorldSelector(tool, WORLD_SELECTOR_SAVE)) << "one selector at a time";
    EXPECT_TRUE(IsListEmpty(&tool->active)) << "the selection is put aside";

    const uint32_t loads = tool->loads;
    ASSERT_TRUE(Pick("second.3ds"));
    ASSERT_NE(tool->world, nullptr);
    EXPECT_NE(tool->world, first) << "shown at once";
    EXPECT_EQ(tool->world, tool->preview);
    EXPECT_EQ(tool->loads, loads + 1);
    EXPECT_NE(std::string(tool->subtitle), firsttitle);
    EXPECT_STREQ(window->subtitle, tool->subtitle);
    // A damaged file previews as no world, and the selector stays.
    ASSERT_TRUE(Pick("cut.3ds"));
    EXPECT_EQ(tool->world, nullptr);
    EXPECT_NE(Selector(), nullptr);
    ASSERT_TRUE(Pick("third.3ds"));
    ASSERT_NE(tool->world, nullptr);
    for (t_Node *n = tool->viewports.head; n->succ != nullptr; n = n->succ) {
        EXPECT_EQ(reinterpret_cast<T_VIEWPORT *>(n)->scene, tool->world) << "every view shows the preview";
    }

    Press(REQ_ITEM_CANCEL);
    EXPECT_EQ(Selector(), nullptr);
    EXPECT_EQ(tool->world, first) << "Cancel brings back the world";
    EXPECT_EQ(tool->preview, nullptr);
    EXPECT_EQ(tool->config.flags, flags);
    EXPECT_EQ(tool->subtitle, firsttitle);
    ASSERT_EQ(CountListEntries(&tool->active), 1u) << "and its selection";
    EXPECT_EQ(reinterpret_cast<T_VP_SELECTED *>(tool->active.head)->object,
              reinterpret_cast<t_object *>(first->root.resource.children.head));

    // Preview, then OK on the previewed file: adopted, not loaded again.
    Command(WTC_OPEN);
    ASSERT_TRUE(Pick("second.3ds"));
    t_scene *second = tool->world;
    const uint32_t previewed = tool->loads;
    const std::string shown = Selector()->folder;   // the system's form of the folder
    Press(REQ_ITEM_OK);
    EXPECT_EQ(Selector(), nullptr);
    EXPECT_EQ(tool->world, second);
    EXPECT_EQ(tool->loads, previewed) << "no second load";
    EXPECT_EQ(tool->config.worldname, shown + "\\second.3ds");
    EXPECT_EQ(tool->config.scenesfolder, shown);
    EXPECT_TRUE(IsListEmpty(&tool->active)) << "the old world's selection went with it";
    T_RECENT_FILE_TYPE *recent = FindRecentFileType(&tool->state->recentfiles, WORLD_RECENT_TYPE);
    ASSERT_NE(recent, nullptr);
    EXPECT_STREQ(reinterpret_cast<T_RECENT_FILE *>(recent->files.tailpred)->path.text, (shown + "\\second.3ds").c_str());

    // OK on a file not previewed opens it.
    Command(WTC_OPEN);
    SetFileSelectorName(Selector(), "first.3ds");
    Press(REQ_ITEM_OK);
    EXPECT_EQ(tool->config.worldname, shown + "\\first.3ds");
    EXPECT_EQ(tool->subtitle, firsttitle);
}

TEST_F(SkyforgeSelector, SaveAsWritesANewFileThatReOpenReadsBackAndTheGridAsksForOne)
{
    OpenWorld(tool, Path("first.3ds").c_str());
    ASSERT_NE(tool->world, nullptr);
    const std::string counts = Counts(tool->subtitle);
    Command(WTC_SAVE_AS);
    ASSERT_NE(Selector(), nullptr);
    EXPECT_STREQ(tool->selector->node.name, "Save World");
    ASSERT_TRUE(SetFileSelectorName(Selector(), "saved.3ds"));
    const std::string shown = Selector()->folder;
    Press(REQ_ITEM_OK);
    EXPECT_EQ(Selector(), nullptr);
    ASSERT_TRUE(fs::exists(folder / "saved.3ds"));
    EXPECT_EQ(tool->config.worldname, shown + "\\saved.3ds") << "the world's file is the new one";
    Command(WTC_REOPEN);
    ASSERT_NE(tool->world, nullptr);
    EXPECT_EQ(Counts(tool->subtitle), counts);

    // The grid has no file: Save opens Save As, named after it; Cancel writes nothing.
    Command(WTC_CREATE_GRID);
    ASSERT_STREQ(tool->config.worldname, "Grid");
    t_scene *grid = tool->world;
    Command(WTC_SAVE);
    ASSERT_NE(Selector(), nullptr);
    EXPECT_STREQ(tool->selector->node.name, "Save World");
    EXPECT_STREQ(Selector()->name, "Grid.3ds");
    Command(WTC_RESET);
    EXPECT_EQ(tool->world, grid) << "nothing changes the world while the selector holds it";
    Press(REQ_ITEM_CANCEL);
    EXPECT_EQ(tool->world, grid);
    EXPECT_FALSE(fs::exists(folder / "Grid.3ds"));
    EXPECT_FALSE(fs::exists("Grid"));
    Command(WTC_SAVE);
    Press(REQ_ITEM_OK);
    ASSERT_TRUE(fs::exists(folder / "Grid.3ds"));
    Command(WTC_RESET);
    EXPECT_EQ(tool->world, nullptr);
    OpenWorld(tool, Path("Grid.3ds").c_str());
    ASSERT_NE(tool->world, nullptr);
    EXPECT_EQ(Counts(tool->subtitle), "(4225 Vertices,4225 Vertex, 8192 Faces)");
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
        EXPECT_EQ(e.path().extension(), ".3ds") << "no temporary file left: " << e.path();
    }

    // Closed with a selector open: the world put aside goes with the tool.
    Command(WTC_OPEN);
    ASSERT_TRUE(Pick("second.3ds"));
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    window = nullptr;
}

TEST_F(SkyforgeSelector, TheToolBarStatusLineContextMenusAndViews)
{
    // The installation's icons, one per entry the buttons name.
    ASSERT_NE(tool->icons, nullptr) << "AppWorldIcons";
    EXPECT_EQ(tool->icons->textures.used, WORLD_TOOL_ICONS);
    // The mode group in creation order, the stored mode current.
    ASSERT_EQ(tool->modes.count, 9u);
    ASSERT_EQ(tool->axes.count, 4u);
    const uint32_t order[] = {0x103, 0x102, 0x100, 0x101, 0x104, 0x105, 0x106, 0x108, 0x110};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(tool->modes.gadgets[i]->itemcode, order[i]) << i;
        EXPECT_EQ((tool->modes.gadgets[i]->flags & GADGET_FLAGS_PRESSED) != 0, order[i] == 0x100) << "Rotate";
    }
    // A press on Move's button: the only pressed one, stored.
    t_gadget *move = FindGadgetByItemCode(window, 0x101);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->width, 20u);
    EXPECT_EQ(move->icon, 1u);
    SendWindowMessage(window, 0x101, ACT_LMOUSE_UP, move);
    EXPECT_EQ(tool->config.navigationmode, 0x101);
    EXPECT_NE(move->flags & GADGET_FLAGS_PRESSED, 0u);
    EXPECT_EQ(FindGadgetByItemCode(window, 0x100)->flags & GADGET_FLAGS_PRESSED, 0u);
    SendWindowMessage(window, WORLD_AXIS_ITEM + 2, ACT_LMOUSE_UP, FindGadgetByItemCode(window, WORLD_AXIS_ITEM + 2));
    EXPECT_EQ(tool->config.axisconstraint, WORLD_AXIS_ITEM + 2);
    // A display toggle's button follows its flag.
    t_gadget *normals = FindGadgetByItemCode(window, WTC_NORMALS);
    ASSERT_NE(normals, nullptr);
    SendWindowMessage(window, WTC_NORMALS, ACT_LMOUSE_UP, normals);
    EXPECT_NE(tool->config.flags & WTF_NORMALS, 0u);
    EXPECT_NE(normals->flags & GADGET_FLAGS_PRESSED, 0u);

    // The coordinate systems.
    t_gadget *dropbox = FindGadgetByItemCode(window, WORLD_DROPBOX_ITEM);
    ASSERT_NE(dropbox, nullptr);
    T_DROP_BOX *db = GetDropBox(dropbox);
    ASSERT_EQ(CountListEntries(&db->contents), 5u);
    UpdateDropBox(dropbox, 3);
    SendWindowMessage(window, WORLD_DROPBOX_ITEM, ACT_LMOUSE_UP, dropbox);
    EXPECT_EQ(tool->config.coordinatesystem, 3u) << "Parent";

    // The camera icon set on the first six mode buttons only.
    ShowCameraIcons(tool, true);
    EXPECT_NE(tool->config.flags & WTF_CAMERA_ICONS, 0u);
    const uint16_t camera[] = {43, 42, 45, 1, 12, 38, 57, 27, 29};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(tool->modes.gadgets[i]->icon, camera[i]) << i;
    }
    ShowCameraIcons(tool, false);
    EXPECT_EQ(tool->modes.gadgets[0]->icon, 9u);

    // The status fields: half of (width - 220), then a third of that each.
    SizeWindow(window, 820, 520);
    LayoutWorldStatus(tool);
    const uint16_t widths[] = {300, 100, 100, 100};
    int16_t x = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const t_gadget *s = FindGadgetByItemCode(window, WORLD_STATUS_ITEM + i);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->width, widths[i]) << i;
        EXPECT_EQ(s->x, x) << i;
        x = int16_t(x + s->width);
    }
    SetWorldStatus(tool, 1, "a status text longer than thirty-two characters");
    EXPECT_EQ(std::strlen(tool->status[1]), 31u);

    // The context menus.
    struct Item {
        t_Menu *menu;
        uint32_t code;
        const char *text;
        uint8_t key;
    };
    for (const Item &i : {Item{&tool->objectmenu, 0x100, "Select", 'S'}, Item{&tool->objectmenu, 0x102, "Properties", 'P'},
                          Item{&tool->objectmenu, 0x200, "View Options", 'O'},
                          Item{&tool->viewportmenu, 0x300, "Environment", 'P'},
                          Item{&tool->viewportmenu, 0x200, "View Options", 'S'}}) {
        t_Menu *found = FindMenuByItemCode(i.menu, i.code);
        ASSERT_NE(found, nullptr) << i.text;
        EXPECT_STREQ(found->node.name, i.text);
        EXPECT_EQ(found->key, i.key) << i.text;
    }
    EXPECT_EQ(CountListEntries(&tool->objectmenu.items), 5u);
    EXPECT_EQ(CountListEntries(&tool->viewportmenu.items), 3u);

    // Four views, children of the main window, each showing the world once there is one.
    ASSERT_EQ(CountListEntries(&tool->viewports), 4u);
    uint32_t views = 0;
    for (t_Node *n = window->children.head; n->succ != nullptr; n = n->succ) {
        views += std::strcmp(n->name, "View") == 0 ? 1 : 0;
    }
    EXPECT_EQ(views, 4u);
    OpenWorld(tool, Path("first.3ds").c_str());
    for (t_Node *n = tool->viewports.head; n->succ != nullptr; n = n->succ) {
        auto *v = reinterpret_cast<T_VIEWPORT *>(n);
        EXPECT_EQ(v->scene, tool->world);
        EXPECT_EQ(v->config->fov, 45.0f);
        EXPECT_NE(WorldViewWindow(v), nullptr);
    }
    RunFrame();
}

}  // namespace
