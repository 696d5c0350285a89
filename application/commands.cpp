// Command registration, key names and the key path from a window to its command.
#include <initializer_list>

#include "application/private.h"
#include "exec/memory.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"

// Keeps the application's commands in one list on the application state and links key codes to
// them. Commands are registered once by name, under the group set beforehand, and then looked up
// by item code or key. A key press is folded to upper case, matched against the list, and passed
// on as the command's item code in a message to a window. The same key field gives menu items
// their shortcut text, so a changed key has to be followed by UpdateAppCommandShortcuts. List
// walks stop at the node without a successor, which is the end marker and not a command.
const T_KEY_NAME KeyNames[KEY_NAME_COUNT] = {
    {0x8, "Backspace"}, {0x143, "Left Ctrl"}, {0x144, "Right Ctrl"}, {0x145, "Left Shift"},
    {0x146, "Right Shift"}, {0xA, "Ctrl+Enter"}, {0xD, "Enter"}, {0x20, "Space"},
    {0x9, "Tab"}, {0x1B, "Escape"}, {0x100, "Page Up"}, {0x101, "Page Down"},
    {0x102, "End"}, {0x103, "Home"}, {0x104, "Left arrow"}, {0x105, "Up arrow"},
    {0x106, "Right arrow"}, {0x107, "Down arrow"}, {0x108, "Insert"}, {0x109, "Delete"},
    {0x10A, "F1"}, {0x10B, "F2"}, {0x10C, "F3"}, {0x10D, "F4"},
    {0x10E, "F5"}, {0x10F, "F6"}, {0x110, "F7"}, {0x111, "F8"},
    {0x112, "F9"}, {0x113, "F10"}, {0x114, "F11"}, {0x115, "F12"},
    {0x119, "Ctrl+A"}, {0x11A, "Ctrl+B"}, {0x11B, "Ctrl+C"}, {0x11C, "Ctrl+D"},
    {0x11D, "Ctrl+E"}, {0x11E, "Ctrl+F"}, {0x11F, "Ctrl+G"}, {0x120, "Ctrl+H"},
    {0x121, "Ctrl+I"}, {0x122, "Ctrl+J"}, {0x123, "Ctrl+K"}, {0x124, "Ctrl+L"},
    {0x125, "Ctrl+M"}, {0x126, "Ctrl+N"}, {0x127, "Ctrl+O"}, {0x128, "Ctrl+P"},
    {0x129, "Ctrl+Q"}, {0x12A, "Ctrl+R"}, {0x12B, "Ctrl+S"}, {0x12C, "Ctrl+T"},
    {0x12D, "Ctrl+U"}, {0x12E, "Ctrl+V"}, {0x12F, "Ctrl+W"}, {0x130, "Ctrl+X"},
    {0x131, "Ctrl+Y"}, {0x132, "Ctrl+Z"}, {0x138, "Ctrl+Space bar"}, {0x31, "1"},
    {0x32, "2"}, {0x33, "3"}, {0x34, "4"}, {0x35, "5"},
    {0x36, "6"}, {0x37, "7"}, {0x38, "8"}, {0x39, "9"},
    {0x30, "0"}, {0x139, "Ctrl+0"}, {0x13A, "Ctrl+1"}, {0x13B, "Ctrl+2"},
    {0x13C, "Ctrl+3"}, {0x13D, "Ctrl+4"}, {0x13E, "Ctrl+5"}, {0x13F, "Ctrl+6"},
    {0x140, "Ctrl+7"}, {0x141, "Ctrl+8"}, {0x142, "Ctrl+9"}, {0x41, "A"},
    {0x42, "B"}, {0x43, "C"}, {0x44, "D"}, {0x45, "E"},
    {0x46, "F"}, {0x47, "G"}, {0x48, "H"}, {0x49, "I"},
    {0x4A, "J"}, {0x4B, "K"}, {0x4C, "L"}, {0x4D, "M"},
    {0x4E, "N"}, {0x4F, "O"}, {0x50, "P"}, {0x51, "Q"},
    {0x52, "R"}, {0x53, "S"}, {0x54, "T"}, {0x55, "U"},
    {0x56, "V"}, {0x57, "W"}, {0x58, "X"}, {0x59, "Y"},
    {0x5A, "Z"}, {0x2B, "+"}, {0x2D, "-"},
};

namespace {

// The table lists letters in upper case, so 'g' (0x67) becomes 'G' (0x47). Codes outside a to z,
// such as 0x104, pass unchanged.
uint16_t FoldKey(uint16_t code)
{
    return code >= 'a' && code <= 'z' ? uint16_t(code - 'a' + 'A') : code;
}

}  // namespace

// Null for a code the table lacks, which includes 0, the value of a command without a key. The
// text belongs to the table and must not be freed.
const char *GetKeyName(uint16_t code)
{
    const uint16_t folded = FoldKey(code);
    for (const T_KEY_NAME &k : KeyNames) {
        if (k.code == folded) {
            return k.name;
        }
    }
    return nullptr;
}

void FreeAppCommand(t_Node *node)
{
    auto *command = reinterpret_cast<t_App_Command *>(node);
    EmptyList(&command->list, sizeof(t_Node));
    FreeString(&command->name);
    FreeString(&command->description);
    // The node's name came from the AllocString call that filled command->name, so it must not
    // outlast that string.
    command->node.name = nullptr;
}

// The pointer is kept as it is and handed to the commands registered next, so the text must
// outlive them.
void SetAppCommandGroup(APPLICATION_STATE *state, const char *group)
{
    state->commandgroup = group;
}

t_App_Command *RegisterAppCommand(APPLICATION_STATE *state, const char *name, const char *description,
                                  uint32_t itemcode, uint16_t key, uint16_t flags)
{
    if (state == nullptr || name == nullptr) {
        return nullptr;
    }
    // A name registered before gives back the existing command unchanged; the new description,
    // item code, key and flags are ignored.
    if (t_Node *known = FindNode(state->commands.head, name)) {
        return reinterpret_cast<t_App_Command *>(known);
    }
    // Created without a name, because the name's text is held by the command itself and is
    // allocated below.
    auto *command = reinterpret_cast<t_App_Command *>(NewTail(&state->commands, sizeof(t_App_Command), nullptr));
    if (command == nullptr) {
        return nullptr;
    }
    command->node.name = AllocString(name, &command->name);
    AllocString(description, &command->description);
    command->group = state->commandgroup;
    command->itemcode = itemcode;
    command->key = key;
    command->flags = flags;
    InitList(&command->list, nullptr, nullptr, 0);
    return command;
}

// The first match in registration order wins; state must not be null here.
t_App_Command *FindAppCommand(APPLICATION_STATE *state, uint32_t itemcode)
{
    for (t_Node *n = state->commands.head; n->succ != nullptr; n = n->succ) {
        auto *command = reinterpret_cast<t_App_Command *>(n);
        if (command->itemcode == itemcode) {
            return command;
        }
    }
    return nullptr;
}

// Compares the code as given, without folding, so callers pass letters in upper case.
t_App_Command *FindAppCommandByKey(APPLICATION_STATE *state, uint16_t key)
{
    for (t_Node *n = state->commands.head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<t_App_Command *>(n)->key == key) {
            return reinterpret_cast<t_App_Command *>(n);
        }
    }
    return nullptr;
}

// Returns 1 once a message has been sent, whatever the window does with it, and 0 when no command
// took the key. The first matching command ends the search.
uint8_t ExecuteAppCommand(APPLICATION_STATE *state, t_Window *window, T_KEY_MSG *key)
{
    if (state == nullptr || key == nullptr) {
        return 0;
    }
    const uint16_t code = FoldKey(key->code);
    // Local commands of the receiving window first, then the main window's.
    for (const bool local : {true, false}) {
        t_Window *target = local ? window : state->window;
        // Without a receiving window the local pass is skipped and the main window's commands
        // still get their turn.
        if (target == nullptr) {
            continue;
        }
        for (t_Node *n = state->commands.head; n->succ != nullptr; n = n->succ) {
            auto *command = reinterpret_cast<t_App_Command *>(n);
            if (command->key == code && ((command->flags & APPCMD_LOCAL) != 0) == local) {
                SendWindowMessage(target, command->itemcode, APP_MENU_MESSAGE, key);
                return 1;
            }
        }
    }
    return 0;
}

// Writes into the caller's init, which can serve for several items in a row. An unknown item code
// adds nothing and leaves init untouched.
void AddApplicationCmdMenu(APPLICATION_STATE *state, T_MENU_HANDLER *menus, T_MENUOBJECTINIT *init,
                           uint32_t itemcode)
{
    t_App_Command *command = state != nullptr && menus != nullptr ? FindAppCommand(state, itemcode) : nullptr;
    if (command == nullptr) {
        return;
    }
    init->itemcode = itemcode;
    init->type = MENU_ITEM;
    init->shortcut = GetKeyName(command->key);
    CreateObject(&menus->handler, command->name.text, init);
    // Cleared so that the next item made from the same init does not inherit this shortcut.
    init->shortcut = nullptr;
}

void UpdateAppCommandShortcuts(APPLICATION_STATE *state, T_MENU_HANDLER *menus)
{
    if (state == nullptr || menus == nullptr) {
        return;
    }
    for (t_Node *n = state->commands.head; n->succ != nullptr; n = n->succ) {
        auto *command = reinterpret_cast<t_App_Command *>(n);
        t_Menu *item = FindMenuInHandler(menus, command->itemcode);
        // A command need not have an item in this menu.
        if (item == nullptr) {
            continue;
        }
        const char *name = GetKeyName(command->key);
        if (name != nullptr) {
            AllocString(name, &item->shortcut);
        } else {
            // A key without a name, such as 0 after a removal, takes the old shortcut text away.
            FreeString(&item->shortcut);
            item->shortcut.text = nullptr;
        }
        // Measured last, after the shortcut text has changed.
        CalcMenuItemWidth(item);
    }
}
