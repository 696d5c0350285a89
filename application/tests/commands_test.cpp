// Commands, key names, the key path and the "Customise keyboard" window.
#include <algorithm>

#include "application/tests/app_fixture.h"
#include "gadget/dropbox.h"
#include "gadget/listbox.h"
#include "gadget/string.h"
#include "intuition/menu.h"
#include "limner/font.h"

namespace {

using apptest::AppTest;
using apptest::Message;

// Checks application commands from the key name table up to the window that edits their keys.
// Commands starts a "Finder" instance and keeps its state, which the tests fill with commands and
// probe through ExecuteAppCommand or menu items. Keyboard adds a menu, four commands and the open
// keyboard window; its tests act on that window and read the outcome mostly through
// GetKeyboardView. KeyboardFrame starts its own windows on the Gl back-end and compares images and
// recorded texts. The counter _KeyBindingWrites is global, so SetUp sets it back to zero.
class Commands : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The built-in "Finder" has no open function, so the entry is pointed at a second
        // definition that has one.
        Register("Finder")->definition = AddApplication("Finder", OpenTestWindow, "");
        T_CREATE_APPLICATION record{};
        // The zero id in the record lets LoadApplication choose 1, the first free one, which gives
        // the window name "Finder1" that the expected messages use.
        main = LoadApplication("Finder", &record);
        ASSERT_NE(main, nullptr);
        state = record.state;
        _KeyBindingWrites = 0;
        messages.clear();
    }
    // Returns 1 when a command ran and 0 when none did. With a null window the window-local
    // commands take no part, as the first case of KeysRunCommands shows.
    uint8_t Key(t_Window *window, uint16_t code)
    {
        T_KEY_MSG k = {code, 0};
        return ExecuteAppCommand(state, window, &k);
    }
    t_Window *main = nullptr;
    APPLICATION_STATE *state = nullptr;
};

TEST_F(Commands, KeyNameTable)
{
    struct Case {
        uint16_t code;
        const char *name;
    };
    // The Ctrl codes run on from a base: 0x119 is Ctrl+A, so 0x119 + 9 = 0x122 is Ctrl+J and 0x119
    // + 25 = 0x132 is Ctrl+Z. F12 is 0x10A + 11 = 0x115.
    const Case cases[] = {
        {0x08, "Backspace"}, {0x0A, "Ctrl+Enter"}, {0x0D, "Enter"},        {0x20, "Space"},
        {0x1B, "Escape"},    {0x100, "Page Up"},   {0x109, "Delete"},      {0x10A, "F1"},
        {0x115, "F12"},      {0x119, "Ctrl+A"},    {0x122, "Ctrl+J"},      {0x132, "Ctrl+Z"},
        {0x138, "Ctrl+Space bar"}, {0x30, "0"},    {0x39, "9"},            {0x139, "Ctrl+0"},
        {0x142, "Ctrl+9"},   {'A', "A"},           {'s', "S"},             {'+', "+"},
        {'-', "-"},          {0x143, "Left Ctrl"}, {0x146, "Right Shift"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(GetKeyName(c.code), c.name) << std::hex << c.code;
    }
    // Several of these sit just past a run of names: 0x116 follows F12, 0x133 follows Ctrl+Z and
    // 0x147 follows Right Shift. The int cast gives the list one element type, without which the
    // loop would not compile.
    for (uint16_t code : {0x00, 0x116, 0x133, 0x147, int('*'), 0xFFFF}) {
        EXPECT_EQ(GetKeyName(code), nullptr) << std::hex << code;
    }
    // Every entry is found under its own code unless an earlier entry has that code.
    uint32_t named = 0;
    for (uint32_t i = 0; i < KEY_NAME_COUNT; ++i) {
        // Compares pointers, not texts, so an entry hidden behind an earlier one with the same
        // code would normally lower the count.
        named += GetKeyName(KeyNames[i].code) == KeyNames[i].name ? 1 : 0;
    }
    EXPECT_EQ(named, KEY_NAME_COUNT);
    EXPECT_STREQ(KeyNames[0].name, "Backspace");
    EXPECT_STREQ(KeyNames[KEY_NAME_COUNT - 1].name, "-");
}

// A second registration whose name differs in case alone returns the first command and leaves its
// item code, group and description as they were, whatever group is current by then.
TEST_F(Commands, RegistrationKeepsTheFirstOfAName)
{
    SetAppCommandGroup(state, "File");
    t_App_Command *save = RegisterAppCommand(state, "Save", "Save the file", 10, 'S', 0);
    ASSERT_NE(save, nullptr);
    SetAppCommandGroup(state, "Edit");
    EXPECT_EQ(RegisterAppCommand(state, "SAVE", "Other", 11, 'T', 1), save);
    EXPECT_EQ(save->itemcode, 10u);
    EXPECT_STREQ(save->group, "File");
    EXPECT_STREQ(save->description.text, "Save the file");
    EXPECT_EQ(FindAppCommand(state, 10), save);
    EXPECT_EQ(FindAppCommand(state, 11), nullptr);
}

TEST_F(Commands, KeysRunCommands)
{
    t_Window *child = MakeWindow("Child", main);
    RegisterAppCommand(state, "Save", "", 10, 'S', 0);
    // The same key as Save, but local: it counts when the child window has the key, which the
    // first two cases tell apart.
    RegisterAppCommand(state, "Local save", "", 20, 'S', APPCMD_LOCAL);
    RegisterAppCommand(state, "Find", "", 30, 0x10A, 0);
    RegisterAppCommand(state, "Find again", "", 31, 0x10A, 0);
    struct Case {
        t_Window *window;
        uint16_t code;
        uint8_t ran;
        Message sent;
        const char *why;
    };
    // Each case that runs a command names the window that receives the message and the command's
    // item code. The last two use the child as well, to show that a key without a local command
    // goes on to the main window or to nothing.
    const Case cases[] = {
        {nullptr, 's', 1, {"Finder1", 10, 16}, "a lower-case letter runs the command of the capital"},
        {child, 'S', 1, {"Child", 20, 16}, "a window-local command beats the application's"},
        {nullptr, 0x10A, 1, {"Finder1", 30, 16}, "of two commands on one key the first runs"},
        {child, 0x10A, 1, {"Finder1", 30, 16}, "no local command: the main window hears it"},
        {child, 'Q', 0, {}, "no command of the key"},
    };
    for (const Case &c : cases) {
        messages.clear();
        EXPECT_EQ(Key(c.window, c.code), c.ran) << c.why;
        if (c.ran != 0) {
            EXPECT_EQ(messages, std::vector<Message>{c.sent}) << c.why;
        } else {
            EXPECT_TRUE(messages.empty()) << c.why;
        }
    }
}

TEST_F(Commands, MenuItemsShowTheKeys)
{
    ASSERT_NE(NewMenuHandler(main), nullptr);
    T_MENU_HANDLER *menus = FindMenuHandler(main);
    t_Menu *file = AddMenu(menus, "File");
    // 0x119 + 18 = 0x12B, the code of Ctrl+S.
    RegisterAppCommand(state, "Save", "", 10, 0x119 + ('S' - 'A'), 0);
    RegisterAppCommand(state, "Quit", "", 11, 0, 0);
    T_MENUOBJECTINIT init{};
    init.menu = file;
    init.icon = NO_ICON;
    // One init record serves three calls, so a shortcut left in it by the first would reach the
    // second, which has no key.
    AddApplicationCmdMenu(state, menus, &init, 10);
    AddApplicationCmdMenu(state, menus, &init, 11);
    AddApplicationCmdMenu(state, menus, &init, 99);
    EXPECT_EQ(init.shortcut, nullptr) << "the caller's record is left without a shortcut";
    ASSERT_EQ(CountListEntries(&file->items), 2u) << "nothing for an unknown item code";
    t_Menu *save = FindMenuInHandler(menus, 10);
    ASSERT_NE(save, nullptr);
    EXPECT_STREQ(save->node.name, "Save");
    EXPECT_STREQ(save->shortcut.text, "Ctrl+S");
    // Key 0 means no key, so the item gets no shortcut text.
    EXPECT_EQ(FindMenuInHandler(menus, 11)->shortcut.text, nullptr);
}

// ---- the customise keyboard window ------------------------------------------------------------

class Keyboard : public Commands {
protected:
    void SetUp() override
    {
        Commands::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NE(NewMenuHandler(main), nullptr);
        menus = FindMenuHandler(main);
        t_Menu *file = AddMenu(menus, "File");
        SetAppCommandGroup(state, "File");
        save = RegisterAppCommand(state, "Save", "Save the file", 10, 'S', 0);
        open = RegisterAppCommand(state, "Open", "Open a file", 11, 0, 0);
        SetAppCommandGroup(state, "View");
        zoom = RegisterAppCommand(state, "Zoom", "Zoom in", 12, 0x10A, 0);
        // The lower-case group tests two rules at once: the group list treats it as "File" and
        // adds no third entry, while the command list matches names exactly and leaves "Close"
        // out.
        SetAppCommandGroup(state, "file");
        RegisterAppCommand(state, "Close", "Close it", 13, 0, 0);
        T_MENUOBJECTINIT init{};
        init.menu = file;
        init.icon = NO_ICON;
        // Save and Open get menu items so that the tests can follow a changed key into the owner's
        // menu; Zoom and Close have none.
        AddApplicationCmdMenu(state, menus, &init, 10);
        AddApplicationCmdMenu(state, menus, &init, 11);
        window = OpenApplicationCmdEditWindow(main, state);
        ASSERT_NE(window, nullptr);
    }
    T_KEYBOARD_VIEW View()
    {
        T_KEYBOARD_VIEW v{};
        EXPECT_TRUE(GetKeyboardView(window, &v));
        return v;
    }
    void Press(uint16_t code)
    {
        T_KEY_MSG k = {code, QUAL_KEYBOARD};
        SendWindowMessage(window, 0, ACT_KEY, &k);
    }
    T_MENU_HANDLER *menus = nullptr;
    t_App_Command *save = nullptr, *open = nullptr, *zoom = nullptr;
    t_Window *window = nullptr;
};

TEST_F(Keyboard, OpensOnceAsAChildWithTheFirstGroup)
{
    EXPECT_STREQ(window->node.name, "Customise keyboard");
    EXPECT_EQ(window->parent, main);
    EXPECT_EQ((inttest::R{window->pos.x, window->pos.y, window->pos.w, window->pos.h}), (inttest::R{64, 64, 493, 260}));
    EXPECT_EQ(OpenApplicationCmdEditWindow(main, state), window) << "one window per owner";
    const char *groups[8];
    ASSERT_EQ(ListAppCommandGroups(state, groups, 8), 2u) << "each group once, case-blind";
    EXPECT_STREQ(groups[0], "File");
    EXPECT_STREQ(groups[1], "View");
    const T_KEYBOARD_VIEW v = View();
    EXPECT_STREQ(v.group, "File");
    EXPECT_EQ(v.selected, save);
    EXPECT_STREQ(v.current, "S");
    EXPECT_STREQ(v.description, "Save the file");
    SelectKeyboardCommand(window, open);
    EXPECT_STREQ(View().current, "No current definition");
}

TEST_F(Keyboard, KeysAreCaptured)
{
    struct Case {
        uint16_t code;
        const char *captured, *info, *why;
    };
    // The cases run in order on one window and the last depends on the one before: a code without
    // a name empties the captured text, but the info line still holds what 's' put there. The info
    // gives group and description, not the command's name.
    const Case cases[] = {
        {0x10A, "F1", "Assigned to : View , Zoom in", "F1 is held by Zoom"},
        {0x119, "Ctrl+A", "Not assigned", "Control and A"},
        {'s', "S", "Assigned to : File , Save the file", "a lower-case letter folds"},
        {0x147, "", "Assigned to : File , Save the file", "a code without a name clears the capture"},
    };
    for (const Case &c : cases) {
        Press(c.code);
        const T_KEYBOARD_VIEW v = View();
        EXPECT_STREQ(v.captured, c.captured) << c.why;
        EXPECT_STREQ(v.info, c.info) << c.why;
    }
    EXPECT_EQ(View().capturedcode, 0);
}

TEST_F(Keyboard, TwoCommandsOnOneKeyNameTheFirstAsHolder)
{
    // Written straight into the command, past the window, to make a clash with Save, which was
    // registered earlier and so is found first.
    zoom->key = 'S';
    Press('S');
    EXPECT_STREQ(View().info, "Assigned to : File , Save the file");
}

TEST_F(Keyboard, AssignAndRemove)
{
    SelectKeyboardCommand(window, open);
    // No key has been pressed yet, so the call has no code to give and must not write the
    // bindings.
    AssignKeyboardKey(window);
    EXPECT_EQ(_KeyBindingWrites, 0u) << "nothing captured, nothing assigned";
    // 0x119 + 14 = 0x127, Ctrl+O, a key no command holds.
    Press(0x119 + ('O' - 'A'));
    // The buttons are driven by the message for a released mouse button, not by a direct call as
    // above.
    SendWindowMessage(window, KEYWIN_ASSIGN, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(open->key, 0x119 + ('O' - 'A'));
    EXPECT_STREQ(View().current, "Ctrl+O");
    EXPECT_STREQ(FindMenuInHandler(menus, 11)->shortcut.text, "Ctrl+O") << "the owner's menu shows it";
    EXPECT_EQ(_KeyBindingWrites, 1u) << "the bindings are written";

    SelectKeyboardCommand(window, save);
    SendWindowMessage(window, KEYWIN_REMOVE, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(save->key, 0);
    EXPECT_STREQ(View().current, "No current definition");
    EXPECT_EQ(FindMenuInHandler(menus, 10)->shortcut.text, nullptr);
    EXPECT_EQ(_KeyBindingWrites, 1u) << "removing writes nothing";
}

TEST_F(Keyboard, ACharacterInTheCaptureFieldIsCaptured)
{
    t_gadget *field = FindGadget(window, "Command String");
    if (field == nullptr || GetStringGadget(field) == nullptr) {
        GTEST_SKIP() << "the string gadget type is not built";
    }
    T_STRING_GADGET *r = GetStringGadget(field);
    r->text[0] = 'z';
    r->text[1] = 0;
    SendWindowMessage(window, KEYWIN_CAPTURE, 64, field);
    EXPECT_STREQ(View().captured, "Z");
    EXPECT_STREQ(View().info, "Not assigned");
    EXPECT_EQ(r->text[0], 0) << "the field is emptied";
}

TEST_F(Keyboard, TheGroupDropBoxAndTheCommandListPickGroupsAndCommands)
{
    t_gadget *drop = FindGadgetByItemCode(window, KEYWIN_GROUPS);
    t_gadget *list = FindGadgetByItemCode(window, KEYWIN_COMMANDS);
    ASSERT_NE(GetDropBox(drop), nullptr);
    ASSERT_NE(GetListBox(list), nullptr);
    const auto Names = [](t_List *l) {
        std::vector<std::string> names;
        for (t_Node *n = l->head; n->succ != nullptr; n = n->succ) {
            names.emplace_back(n->name);
        }
        return names;
    };
    // Keys go to the current gadget, so the wanted one is made current first; the cases below
    // expect 1 back from the handler.
    const auto Keys = [this](t_gadget *g, uint16_t code) {
        SetCurrentGadget(window, g);
        T_KEY_MSG k = {code, QUAL_KEYBOARD};
        return GadgetHandlerControl(&window->gadgets->handler, ICMD_KEY, reinterpret_cast<T_HANDLER_BLOCK *>(&k));
    };
    EXPECT_EQ(Names(&GetDropBox(drop)->contents), (std::vector<std::string>{"File", "View"})) << "each group once";
    EXPECT_EQ(Names(&GetListBox(list)->contents), (std::vector<std::string>{"Save", "Open"}))
        << "the first group's commands, its name matched exactly";
    EXPECT_EQ(GetListBox(list)->current, 0) << "the first command stands selected";
    ReconstructAllWindows(manager);
    RunFrame();
    struct Case { t_gadget *gadget; uint16_t key; const char *group; t_App_Command *selected; const char *current; const char *why; };
    // Each case starts where the one before ended. Coming back to "File" selects Save although
    // Open was picked earlier, because a change of group selects the first command.
    const Case cases[] = {
        {list, KEYCODE_DOWN, "File", open, "No current definition", "Down in the list picks Open"},
        {drop, KEYCODE_DOWN, "View", zoom, "F1", "the drop box's next group fills the list with its commands"},
        {drop, KEYCODE_HOME, "File", save, "S", "and back"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Keys(c.gadget, c.key), 1u) << c.why;
        RunFrame();
        const T_KEYBOARD_VIEW v = View();
        EXPECT_STREQ(v.group, c.group) << c.why;
        EXPECT_EQ(v.selected, c.selected) << c.why;
        EXPECT_STREQ(v.current, c.current) << c.why;
    }
    SelectKeyboardGroup(window, "View");
    EXPECT_STREQ(GetDropBox(drop)->currenttext, "View") << "a group picked by the owner shows in the drop box";
    EXPECT_EQ(Names(&GetListBox(list)->contents), (std::vector<std::string>{"Zoom"}));
}

TEST_F(Keyboard, CloseFreesTheWindow)
{
    // After this message the window pointer is no longer to be used, so the check looks by name
    // among the owner's children.
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(FindWindowInTree(&main->children, "Customise keyboard"), nullptr);
    EXPECT_NE(OpenApplicationCmdEditWindow(main, state), nullptr) << "opens again";
}

// ---- a golden frame of the window on llvmpipe ------------------------------------------------------

class KeyboardFrame : public AppTest {
protected:
    void SetUp() override
    {
        // Takes the place of AppTest::SetUp, whose steps are repeated here, because the windows
        // have to start on the Gl back-end before the gadget and application systems do. TearDown
        // is inherited.
        StartWindows(gpu::Backend::Gl);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitGadgetSystem();
        _InitApplicationSystem();
        InitApplications();
    }
    // The window over an application with a "File" group of three commands (Print on F2,
    // Open without a key) and a "View" group, drawn once.
    t_Window *Open()
    {
        Register("Finder")->definition = AddApplication("Finder", OpenTestWindow, "");
        T_CREATE_APPLICATION record{};
        t_Window *main = LoadApplication("Finder", &record);
        // ASSERT macros need a function without a result, so a failure goes back as null and the
        // tests assert on it.
        if (main == nullptr) {
            return nullptr;
        }
        state = record.state;
        SetAppCommandGroup(state, "File");
        RegisterAppCommand(state, "Save", "Save the file", 10, 'S', 0);
        RegisterAppCommand(state, "Open", "Open a file", 11, 0, 0);
        // The per cent sign would show if the description were ever used as a format string.
        RegisterAppCommand(state, "Print", "Print 100% of the page", 12, 0x10B, 0);
        SetAppCommandGroup(state, "View");
        RegisterAppCommand(state, "Zoom", "Zoom in", 13, 0x10A, 0);
        t_Window *window = OpenApplicationCmdEditWindow(main, state);
        ReconstructAllWindows(manager);
        RunFrame();
        return window;
    }
    APPLICATION_STATE *state = nullptr;
};

// The whole 493 x 260 window at (64, 64) with "Print" selected, in four crops (a golden is
// at most 320 x 240): its two halves down to row 240 and the two halves of its foot.
TEST_F(KeyboardFrame, TheWindowWithItsGroupsAndCommandsMatchesTheGoldenImage)
{
    t_Window *window = Open();
    ASSERT_NE(window, nullptr);
    SelectKeyboardCommand(window, FindAppCommand(state, 12));
    RunFrame();
    struct Crop {
        const char *golden;
        T_RPOS grab;
    };
    // The crops meet without gap or overlap: 64 + 247 = 311 and 247 + 246 = 493 across, 64 + 240 =
    // 304 and 240 + 20 = 260 down.
    const Crop crops[] = {
        {"keyboard_golden_left.tga", {64, 64, 247, 240}},
        {"keyboard_golden_right.tga", {311, 64, 246, 240}},
        {"keyboard_golden_foot_left.tga", {64, 304, 247, 20}},
        {"keyboard_golden_foot_right.tga", {311, 304, 246, 20}},
    };
    for (const Crop &c : crops) {
        RunFrameDrawing([] {}, c.grab);
        inttest::ExpectGolden(c.golden, Captured(), uint16_t(c.grab.w), uint16_t(c.grab.h));
    }
}

// The current definition and the description gadgets draw the selected command's key name
// and description at their places, never the current definition gadget's own name.
TEST_F(KeyboardFrame, TheTextGadgetsDrawTheSelectedCommandsTexts)
{
    t_Window *window = Open();
    ASSERT_NE(window, nullptr);
    t_App_Command *print = FindAppCommand(state, 12);
    t_App_Command *open = FindAppCommand(state, 11);
    t_gadget *current = FindGadgetByItemCode(window, KEYWIN_CURRENT);
    ASSERT_NE(current, nullptr);
    t_gadget *description = nullptr;
    for (t_Node *n = window->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        // The description gadget has no item code, so it is found by place: code 0 and more than
        // 150 below the current definition. If several fit, the last one is kept.
        description = g->itemcode == 0 && g->screen.y > current->screen.y + 150 ? g : description;
    }
    ASSERT_NE(description, nullptr) << "the line at the window's foot";
    struct Case {
        t_App_Command *command;
        const char *definition, *description, *why;
    };
    const Case cases[] = {
        {print, "F2", "Print 100% of the page", "a key's name; a description with a per cent sign as it stands"},
        {open, "No current definition", "Open a file", "a command without a key"},
    };
    for (const Case &c : cases) {
        SelectKeyboardCommand(window, c.command);
        // As the gadget handler draws them: in the gadget font; queued, so that the recorder
        // sees the texts.
        SetFontMode(0);
        const std::vector<inttest::Recorded> frame = RunFrameDrawing([&] {
            // The active font is shared, so it is put back after the two draws for whatever is
            // drawn next.
            T_FONT *const kept = _FontBase.active;
            _FontBase.active = _IntBase.prefs.GADGET_FONT;
            current->display(window, current);
            description->display(window, description);
            _FontBase.active = kept;
        });
        SetFontMode(1);
        std::vector<std::pair<std::string, std::pair<int16_t, int16_t>>> texts;
        for (const inttest::Recorded &r : frame) {
            if (r.kind == inttest::Recorded::Text) {
                texts.push_back({r.text, {r.x, r.y}});
            }
        }
        // The whole list is compared, in drawing order, so an extra text, such as the gadget's own
        // name, fails the test as surely as a wrong one.
        const decltype(texts) want = {{c.definition, {current->screen.x, current->screen.y}},
                                      {c.description, {description->screen.x, description->screen.y}}};
        EXPECT_EQ(texts, want) << c.why;
    }
}

}  // namespace
