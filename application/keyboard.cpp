// The "Customise keyboard" window: pick a group and a command, press a key, assign it.
#include <cstdio>
#include <cstring>

#include "application/private.h"
#include "exec/memory.h"
#include <vector>
#include "gadget/drawhelpers.h"
#include "gadget/dropbox.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/string.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "limner/font.h"

namespace {

// Runs a child window in which a command's key is looked up, captured, assigned or removed. Its
// state sits in one block hung on the window's appdata, which the message handler, the draw
// functions and the public functions reach through BlockOf. Choosing a group refills the command
// list and selects its first command; choosing a command refreshes the texts. A captured key waits
// in the block until Assign writes it to the selected command, and then the owner's menus and the
// binding writer follow. Lines of the group box are matched to groups by position, so both must
// keep the order of ListAppCommandGroups.
constexpr const char *NO_DEFINITION = "No current definition";
constexpr uint32_t CAPTURE_MESSAGE = 64;
constexpr uint32_t TEXT_SIZE = 256;

// Shared by all keyboard windows; while null, assignments are counted in _KeyBindingWrites
// instead.
t_KeyBindingWriter _KeyBindingWriter = nullptr;

// Allocated when the window opens and freed on ACT_TERMINATE. The state, the owner and the
// commands it points to are borrowed.
struct T_KEYBOARD_WINDOW {
    APPLICATION_STATE *state;
    // The window whose menus show the shortcuts, not the keyboard window itself.
    t_Window *owner;
    t_App_Command *selected;       // the command picked in the list, or null
    const char *group;             // the group picked, not owned
    char current[TEXT_SIZE];       // the selected command's key name
    char description[TEXT_SIZE];
    char captured[64];             // the captured key's name, empty for none
    // Upper-case code of the captured key; 0 means none, and assigning then does nothing.
    uint16_t capturedcode;
    char info[TEXT_SIZE];
    char capture[16];              // the capture field's buffer
};

// Null also for a window already terminated or not yet given its block, so callers simply stop.
// The cast is unchecked: the window must be a keyboard window.
T_KEYBOARD_WINDOW *BlockOf(t_Window *window)
{
    return window != nullptr ? static_cast<T_KEYBOARD_WINDOW *>(window->appdata) : nullptr;
}

// Null counts as empty, and longer text is cut to 255 characters.
void SetText(char (&dest)[TEXT_SIZE], const char *text)
{
    std::snprintf(dest, sizeof(dest), "%s", text != nullptr ? text : "");
}

// Three cases show the "no definition" text: no command selected, key 0, and a code without a name
// in the table.
void ShowCurrent(T_KEYBOARD_WINDOW *b)
{
    const char *name = b->selected != nullptr ? GetKeyName(b->selected->key) : nullptr;
    SetText(b->current, b->selected != nullptr && b->selected->key != 0 && name != nullptr ? name : NO_DEFINITION);
}

void Capture(T_KEYBOARD_WINDOW *b, uint16_t code)
{
    // Same folding as in ExecuteAppCommand, so the stored key matches later presses: 'g' (0x67) is
    // kept as 0x47 and shown as "G".
    if (code >= 'a' && code <= 'z') {
        code = uint16_t(code - 'a' + 'A');
    }
    const char *name = GetKeyName(code);
    // A key without a name cannot be assigned, and it also drops the key captured before.
    if (name == nullptr) {
        b->captured[0] = 0;
        b->capturedcode = 0;
        return;
    }
    std::snprintf(b->captured, sizeof(b->captured), "%s", name);
    b->capturedcode = code;
    // For information: a key that is already taken can still be assigned. The first holder in
    // registration order is named.
    if (const t_App_Command *holder = FindAppCommandByKey(b->state, code)) {
        std::snprintf(b->info, sizeof(b->info), "Assigned to : %s , %s", holder->group != nullptr ? holder->group : "",
                      holder->description.text != nullptr ? holder->description.text : "");
    } else {
        SetText(b->info, "Not assigned");
    }
}

// The groups of the application's commands, each once, in command order.
std::vector<const char *> Groups(APPLICATION_STATE *state)
{
    // Sized for the extreme case of a separate group per command, then cut to the number found.
    std::vector<const char *> groups(CountListEntries(&state->commands));
    groups.resize(ListAppCommandGroups(state, groups.data(), uint32_t(groups.size())));
    return groups;
}

// The window's list box and its record; null without one.
t_gadget *CommandList(t_Window *window, T_LIST_BOX **record)
{
    // The record is written even when the gadget is missing, so callers can test the returned
    // gadget alone.
    t_gadget *g = FindGadgetByItemCode(window, KEYWIN_COMMANDS);
    *record = GetListBox(g);
    return *record != nullptr ? g : nullptr;
}

// The list shows the commands of the group (matched exactly), each pointing back at its command.
void FillCommandList(t_Window *window, T_KEYBOARD_WINDOW *b)
{
    T_LIST_BOX *lb = nullptr;
    t_gadget *list = CommandList(window, &lb);
    if (list == nullptr || window->gadgets == nullptr) {
        return;
    }
    // The old lines go first, or the new group's commands would be added below them.
    EmptyList(&lb->contents, sizeof(T_LISTBOX_ENTRY));
    T_GADGETOBJECTINIT init = {};
    init.type = GADGET_TYPE_LIST_BOX;
    init.entry_list = lb;
    init.icon = LISTENTRY_NO_ICON;
    for (t_Node *n = b->state->commands.head; n->succ != nullptr; n = n->succ) {
        auto *command = reinterpret_cast<t_App_Command *>(n);
        // Commands without a group are not listed, and with no group picked the list stays empty.
        if (b->group == nullptr || command->group == nullptr || std::strcmp(command->group, b->group) != 0) {
            continue;
        }
        auto *e = static_cast<T_LISTBOX_ENTRY *>(
            CreateObject(&window->gadgets->handler, command->name.text != nullptr ? command->name.text : const_cast<char *>(""), &init));
        if (e != nullptr) {
            // The link back to the command: CommandChosen casts it back and ShowSelectedCommand
            // compares it. The cast relies on the node being the command's first member.
            e->source = &command->node;
        }
    }
    // The old count, scroll position and cursor belonged to lines that are gone; -1 means no
    // current line.
    lb->flags |= LISTBOX_RECOUNT;
    lb->top = 0;
    lb->current = -1;
}

// The list's cursor and selection on the command's line.
void ShowSelectedCommand(t_Window *window, const t_App_Command *command)
{
    T_LIST_BOX *lb = nullptr;
    t_gadget *list = CommandList(window, &lb);
    if (list == nullptr) {
        return;
    }
    int32_t line = 0;
    for (t_Node *n = lb->contents.head; n->succ != nullptr; n = n->succ, line++) {
        T_LISTBOX_ENTRY *e = reinterpret_cast<T_LISTBOX_ENTRY *>(n);
        // Each line is deselected before its own test, so the previous selection disappears and a
        // null command leaves none.
        SetListEntrySelected(n, 0);
        if (command != nullptr && e->source == &command->node) {
            SetListBoxEntry(list, uint32_t(line));
        }
    }
}

// The drop box of the groups shows the group's line.
void ShowSelectedGroup(t_Window *window, APPLICATION_STATE *state, const char *group)
{
    t_gadget *drop = FindGadgetByItemCode(window, KEYWIN_GROUPS);
    if (GetDropBox(drop) == nullptr) {
        return;
    }
    // Position i here is line i of the drop box, because FillGroupDropBox adds its lines from the
    // same list.
    const std::vector<const char *> groups = Groups(state);
    for (size_t i = 0; i < groups.size(); i++) {
        // Ignores case, as ListAppCommandGroups does when it merges groups.
        if (group != nullptr && StrEqualNoCase(groups[i], group)) {
            UpdateDropBox(drop, uint32_t(i));
            return;
        }
    }
}

// Called once, when the window opens, and does not empty the box first, so a second call would
// repeat the groups.
void FillGroupDropBox(t_Window *window, APPLICATION_STATE *state)
{
    t_gadget *drop = FindGadgetByItemCode(window, KEYWIN_GROUPS);
    T_DROP_BOX *db = GetDropBox(drop);
    if (db == nullptr || window->gadgets == nullptr) {
        return;
    }
    T_GADGETOBJECTINIT init = {};
    init.type = GADGET_TYPE_DROP_BOX;
    init.entry_list = db;
    for (const char *group : Groups(state)) {
        CreateObject(&window->gadgets->handler, const_cast<char *>(group), &init);
    }
}

// A line chosen in the drop box picks its group; one reported by the list picks its command.
void GroupChosen(t_Window *window, T_KEYBOARD_WINDOW *b, void *data)
{
    const T_DROP_BOX *db = GetDropBox(static_cast<t_gadget *>(data));
    const std::vector<const char *> groups = Groups(b->state);
    // A box without a current line, or one beyond the groups, changes nothing.
    if (db != nullptr && db->current >= 0 && size_t(db->current) < groups.size()) {
        SelectKeyboardGroup(window, groups[size_t(db->current)]);
    }
}

void CommandChosen(t_Window *window, void *data)
{
    T_LIST_BOX *lb = GetListBox(static_cast<t_gadget *>(data));
    // Goes by the box's current line, so the list box must have updated it before sending its
    // message.
    const T_LISTBOX_ENTRY *e = lb != nullptr ? GetListBoxEntry(lb, lb->current) : nullptr;
    if (e != nullptr && e->source != nullptr) {
        SelectKeyboardCommand(window, reinterpret_cast<t_App_Command *>(e->source));
    }
}

// The menus copy the key's name as text, so they have to be refreshed after a change of key.
void UpdateOwnerMenus(T_KEYBOARD_WINDOW *b)
{
    if (b->owner != nullptr) {
        UpdateAppCommandShortcuts(b->state, FindMenuHandler(b->owner));
    }
}

// The window's own texts, drawn where their gadgets lie; cut with "..." to the gadget's
// width. The texts are printed as they stand: a description may hold a "%".
void DrawBlockText(t_gadget *gadget, const char *text)
{
    if (text == nullptr || text[0] == 0) {
        return;
    }
    SetConsoleColour(gadget->colours[1]);
    SetConsoleXY(gadget->screen.x, gadget->screen.y);
    DisplayDDText(text, gadget->width);
}

// This and the next two are display callbacks. They read the block at drawing time, so changed
// text appears at the next draw without touching the gadget.
void DrawInfoLine(t_Window *window, t_gadget *gadget)
{
    if (const T_KEYBOARD_WINDOW *b = BlockOf(window)) {
        DrawBlockText(gadget, b->info);
    }
}

void DrawCurrentDefinition(t_Window *window, t_gadget *gadget)
{
    if (const T_KEYBOARD_WINDOW *b = BlockOf(window)) {
        DrawBlockText(gadget, b->current);
    }
}

void DrawDescription(t_Window *window, t_gadget *gadget)
{
    if (const T_KEYBOARD_WINDOW *b = BlockOf(window)) {
        DrawBlockText(gadget, b->description);
    }
}

// Returns 1 for a message handled here and 0 for the rest. Window-wide messages are tested before
// the item code, so a key press is captured whichever item it names.
uint32_t KeyboardWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_KEYBOARD_WINDOW *b = BlockOf(window);
    if (b == nullptr) {
        return 0;
    }
    if (message == ACT_KEY && data != nullptr) {
        Capture(b, static_cast<T_KEY_MSG *>(data)->code);
        return 1;
    }
    if (message == ACT_TERMINATE) {
        // Detached first, so that messages or draws arriving during removal find no block.
        window->appdata = nullptr;
        FreeMem(b, sizeof(*b));
        RemoveWindow(window);
        return 1;
    }
    // The remaining window-wide messages are not for the gadgets below.
    if (message >= 0x8000) {
        return 0;
    }
    switch (item) {
    case KEYWIN_GROUPS:
        if (message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DOWN) {
            GroupChosen(window, b, data);
        }
        return 1;
    case KEYWIN_COMMANDS:
        if (message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DOWN || message == ACT_LMOUSE_DBL) {
            CommandChosen(window, data);
        }
        return 1;
    case KEYWIN_ASSIGN:
        // Buttons act on release alone, so one click does not act twice.
        if (message == ACT_LMOUSE_UP) {
            AssignKeyboardKey(window);
        }
        return 1;
    case KEYWIN_REMOVE:
        if (message == ACT_LMOUSE_UP) {
            RemoveKeyboardKey(window);
        }
        return 1;
    case KEYWIN_CAPTURE:
        // The other way to capture: a character typed into the field, taken from the shared
        // buffer.
        if (message == CAPTURE_MESSAGE && b->capture[0] != 0) {
            // Through uint8_t, since a signed char would be extended: 0xE9 must become 0x00E9, not
            // 0xFFE9.
            Capture(b, uint8_t(b->capture[0]));
            if (auto *g = static_cast<t_gadget *>(data); g != nullptr && GetStringGadget(g) != nullptr) {
                EmptyStringGadget(g);
            }
            // Emptied so that the next character lands at the start and an old one is not captured
            // again.
            b->capture[0] = 0;
        }
        return 1;
    default:
        return 0;
    }
}

// A gadget of the type at (x, y); what the handler gives for a type not built yet is null.
t_gadget *AddGadget(t_Handler *handler, const char *name, uint16_t type, int16_t x, int16_t y, uint16_t w,
                    uint16_t h, uint32_t code, void *data = nullptr, uintptr_t word0 = 0)
{
    T_GADGETOBJECTINIT init = {};
    init.x = x;
    init.y = y;
    init.type = type;
    init.base_width = w;
    init.base_height = h;
    init.item_code = code;
    init.data = data;
    // For the string gadget this carries the size of the buffer given in data.
    init.words[0] = word0;
    return static_cast<t_gadget *>(CreateObject(handler, const_cast<char *>(name), &init));
}

void AddKeyboardGadgets(t_Window *window, T_KEYBOARD_WINDOW *b)
{
    // Without a handler the window stays open but has no gadgets; the functions that fill them
    // check for that.
    t_Handler *h = NewGadgetHandler(window);
    if (h == nullptr) {
        return;
    }
    AddGadget(h, "Group :", GADGET_TYPE_TEXT, 8, 10, 60, 14, 0);
    AddGadget(h, "Groups", GADGET_TYPE_DROP_BOX, 72, 8, 180, 16, KEYWIN_GROUPS);
    AddGadget(h, "Commands", GADGET_TYPE_TEXT, 8, 32, 100, 14, 0);
    AddGadget(h, "Command list", GADGET_TYPE_LIST_BOX, 8, 48, 244, 140, KEYWIN_COMMANDS);
    AddGadget(h, "Current Definition", GADGET_TYPE_TEXT, 264, 10, 140, 14, 0);
    if (t_gadget *current = AddGadget(h, "Current def String", GADGET_TYPE_TEXT, 264, 28, 220, 14, KEYWIN_CURRENT)) {
        // The gadget marks the place and the callback draws the text, which changes with the
        // selection.
        current->display = DrawCurrentDefinition;
    }
    AddGadget(h, "Press new key combination", GADGET_TYPE_TEXT, 264, 52, 200, 14, 0);
    // The gadget edits the block's own buffer, where KeyboardWindowMessage reads the typed
    // character.
    AddGadget(h, "Command String", GADGET_TYPE_STRING, 264, 70, 220, 18, KEYWIN_CAPTURE, b->capture,
              sizeof(b->capture));
    AddGadget(h, "Assign", GADGET_TYPE_BUTTON, 264, 100, 100, 20, KEYWIN_ASSIGN);
    AddGadget(h, "Remove", GADGET_TYPE_BUTTON, 384, 100, 100, 20, KEYWIN_REMOVE);
    AddGadget(h, "Info", GADGET_TYPE_TEXT, 264, 132, 60, 14, 0);
    if (t_gadget *info = AddGadget(h, "", GADGET_TYPE_TEXT, 264, 150, 220, 14, KEYWIN_INFO)) {
        info->display = DrawInfoLine;
    }
    AddGadget(h, "Description", GADGET_TYPE_TEXT, 8, 196, 100, 14, 0);
    if (t_gadget *description = AddGadget(h, "", GADGET_TYPE_TEXT, 8, 214, 476, 14, 0)) {
        description->display = DrawDescription;
    }
}

}  // namespace

// Counts the assignments made while no writer was set.
uint32_t _KeyBindingWrites = 0;

// Null takes the writer away again.
void SetKeyBindingWriter(t_KeyBindingWriter writer)
{
    _KeyBindingWriter = writer;
}

// Keeps the group pointer without copying it, so the text must outlive the selection. A null group
// empties the list and selects no command.
void SelectKeyboardGroup(t_Window *window, const char *group)
{
    T_KEYBOARD_WINDOW *b = BlockOf(window);
    if (b == nullptr) {
        return;
    }
    // Set before the list is filled, because FillCommandList reads it from the block.
    b->group = group;
    b->selected = nullptr;
    ShowSelectedGroup(window, b->state, group);
    FillCommandList(window, b);
    // The first command of the group stands selected until the list box reports another.
    for (t_Node *n = b->state->commands.head; n->succ != nullptr; n = n->succ) {
        auto *command = reinterpret_cast<t_App_Command *>(n);
        // Compared exactly, like the list's own filter, so the selected command is one the list
        // shows.
        if (group != nullptr && command->group != nullptr && std::strcmp(command->group, group) == 0) {
            SelectKeyboardCommand(window, command);
            return;
        }
    }
    SelectKeyboardCommand(window, nullptr);
}

// Changes what is shown and selected, not the key. A captured key survives, so it may be pressed
// before or after choosing the command.
void SelectKeyboardCommand(t_Window *window, t_App_Command *command)
{
    T_KEYBOARD_WINDOW *b = BlockOf(window);
    if (b == nullptr) {
        return;
    }
    b->selected = command;
    SetText(b->description, command != nullptr ? command->description.text : "");
    ShowCurrent(b);
    ShowSelectedCommand(window, command);
}

void AssignKeyboardKey(t_Window *window)
{
    T_KEYBOARD_WINDOW *b = BlockOf(window);
    // Needs both a selected command and a captured key.
    if (b == nullptr || b->selected == nullptr || b->capturedcode == 0) {
        return;
    }
    // Written first, since the menus, the current definition and the writer take the key from the
    // command.
    b->selected->key = b->capturedcode;
    UpdateOwnerMenus(b);
    ShowCurrent(b);
    if (_KeyBindingWriter != nullptr) {
        _KeyBindingWriter(b->state);
    } else {
        _KeyBindingWrites++;
    }
}

void RemoveKeyboardKey(t_Window *window)
{
    T_KEYBOARD_WINDOW *b = BlockOf(window);
    if (b == nullptr || b->selected == nullptr) {
        return;
    }
    // 0 stands for no key: GetKeyName has no name for it, so the menu item loses its shortcut and
    // the window shows "No current definition".
    b->selected->key = 0;
    UpdateOwnerMenus(b);
    ShowCurrent(b);
}

// On false the view is left as it was.
bool GetKeyboardView(t_Window *window, T_KEYBOARD_VIEW *view)
{
    const T_KEYBOARD_WINDOW *b = BlockOf(window);
    if (b == nullptr) {
        return false;
    }
    *view = {b->current, b->description, b->captured, b->info, b->capturedcode, b->selected, b->group};
    return true;
}

// Fills the caller's array with the commands' own group pointers and returns how many were stored,
// at most maximum. The first spelling is kept: "File", "file", "Edit" give "File" and "Edit".
uint32_t ListAppCommandGroups(APPLICATION_STATE *state, const char **groups, uint32_t maximum)
{
    uint32_t count = 0;
    for (t_Node *n = state->commands.head; n->succ != nullptr && count < maximum; n = n->succ) {
        const char *group = reinterpret_cast<t_App_Command *>(n)->group;
        // Starting as known makes a command without a group drop out.
        bool known = group == nullptr;
        for (uint32_t i = 0; i < count && !known; ++i) {
            known = StrEqualNoCase(groups[i], group);
        }
        if (!known) {
            groups[count++] = group;
        }
    }
    return count;
}

t_Window *OpenApplicationCmdEditWindow(t_Window *owner, APPLICATION_STATE *state)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (owner == nullptr || state == nullptr || manager == nullptr) {
        return nullptr;
    }
    // One keyboard window per owner: a second request returns the open one with its selection
    // intact.
    if (t_Window *open = FindWindowInTree(&owner->children, KEYBOARD_WINDOW_NAME)) {
        return open;
    }
    auto *b = static_cast<T_KEYBOARD_WINDOW *>(AllocMemC(sizeof(T_KEYBOARD_WINDOW)));
    if (b == nullptr) {
        return nullptr;
    }
    b->state = state;
    b->owner = owner;
    T_WINDOWOBJINIT init = {};
    init.x = 64;
    init.y = 64;
    init.w = 493;
    init.h = 260;
    init.flags = WF_CHILD | WF_TITLE | WF_CLOSE | WF_MOVE | WF_BORDER;
    init.idcmp = IDCMP_TERMINATE | IDCMP_KEY;
    init.message = KeyboardWindowMessage;
    init.parent = owner;
    // Messages sent during creation find no block yet, and the handler answers them with 0.
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(KEYBOARD_WINDOW_NAME), &init));
    if (window == nullptr) {
        // No window took the block over, so ACT_TERMINATE will not free it.
        FreeMem(b, sizeof(*b));
        return nullptr;
    }
    // Must come before the selection below, which finds the block through the window.
    window->appdata = b;
    AddKeyboardGadgets(window, b);
    // The groups have to be in the box before SelectKeyboardGroup can show one of them.
    FillGroupDropBox(window, state);
    const char *first = nullptr;
    // With no groups at all, null is selected and the window opens with an empty list.
    SelectKeyboardGroup(window, ListAppCommandGroups(state, &first, 1) == 1 ? first : nullptr);
    return window;
}
