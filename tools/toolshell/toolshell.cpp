// The steps every tool's open and close take.
#include "tools/toolshell/toolshell.h"

#include <cstdio>
#include <cstring>

#include "application/toolsetup.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "intuition/intuition.h"
#include "intuition/menubox.h"
#include "intuition/msgbox.h"
#include "limner/bank.h"
#include "limner/display.h"
#include "limner/limner.h"
#include "session/session.h"

namespace {

// Carries a tool from opening to closing through one T_TOOL record, which holds the texts, set-up,
// icon bank and window until they are released. ToolBlockValid tells whether a stored block can be
// kept, and FreshToolBlock swaps in a cleared one. RestoreToolWindow needs both set-up and window
// in the record, so it comes after them. The menu calls share one init record that remembers the
// current parent, so their order decides where an item lands. CloseTool empties the window and
// set-up fields before removing anything, then ends in ForgetTool, which releases what is left.
constexpr uint16_t kIconBankOpen = 0x1CC;   // shared, owned name, locked
constexpr uint32_t kAboutFlags = 64;

// The set-up handler's creation record: the size of the cleared block.
struct T_TOOL_SETUP_CREATE {
    uint32_t configsize;                     // bytes
};

// Follows record, state and definition in turn; a null at any link, or no display yet, gives no
// bank. That is no failure: CreateToolWindow passes the null on and still makes the window.
T_TEXTURE_BANK *OpenDefinitionBank(const T_CREATE_APPLICATION *record)
{
    const APPLICATION_STATE *state = record != nullptr ? record->state : nullptr;
    const T_APPLICATION_DEF *def = state != nullptr ? state->definition : nullptr;
    if (def == nullptr || def->iconbank.text == nullptr || _LimnerBase.display == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<T_TEXTURE_BANK *>(
        OpenResource(&_LimnerBase.display->banks, def->iconbank.text, kIconBankOpen, 0));
}

}  // namespace

// ---- opening ------------------------------------------------------------------------------------

bool ActivateOpenTool(const char *name)
{
    t_Window *open = FindAppWindow(name);
    if (!IsWindow(open)) {
        return false;
    }
    ISetActiveWindow(open);
    return true;
}

// The table is initialised before the script fills it, and the result tells of the script step
// alone. ForgetTool frees the table.
bool InstallToolTexts(T_TOOL *tool, const char *script, uint32_t count)
{
    InitMText(&tool->texts, count);
    return InstallMTextFromScript(&tool->texts, script, "Common");
}

const char *ToolText(T_TOOL *tool, uint32_t n)
{
    // A table not yet made is not searched. That case and a missing entry both end as "", so the
    // result can go straight into a format or a menu call.
    const char *text = tool->texts.made != 0 ? GetFieldInMText(&tool->texts, n) : nullptr;
    return text != nullptr ? text : "";
}

// The size counts only for a new set-up. A stored one keeps the size it was saved with, which is
// why ToolBlockValid compares configsize.
T_TOOL_SETUP *OpenBuiltinToolSetup(const char *name, uint32_t size)
{
    T_TOOL_SETUP *setup = OpenToolSetup(name, 0);
    return setup != nullptr ? setup : CreateToolSetup(name, size, 0);
}

T_TOOL_SETUP *OpenPluginToolSetup(const char *name, uint32_t size)
{
    // The session folder's file of the name, opened without looking for it first; a plain
    // name would be looked for in the type's folder, where no session keeps its set-ups.
    char path[512] = "";
    _ExecBase.cipher.mode = 0;   // plain, as the built-in opening sets it
    if (const char *made = name != nullptr ? MakeSessionConfigPath(name) : nullptr) {
        std::snprintf(path, sizeof(path), "%s", made);
    }
    // An empty path means that no session path could be made, and the open step is skipped.
    auto *setup = path[0] != 0 ? reinterpret_cast<T_TOOL_SETUP *>(OpenResource(&_ApplicationBase.toolsetups, path,
                                                                                uint16_t(RF_SHARE | RF_FULLPATH), 0))
                               : nullptr;
    if (setup != nullptr) {
        return setup;
    }
    T_TOOL_SETUP_CREATE init{size};
    // Created under the plain name, not under the session path tried above.
    return reinterpret_cast<T_TOOL_SETUP *>(CreateResource(&_ApplicationBase.toolsetups, name, &init, RF_SHARE));
}

// ---- the configuration block ------------------------------------------------------------------------

bool ToolBlockValid(const T_TOOL_SETUP *setup, uint16_t version, uint32_t size)
{
    // The two version words take bytes 0 to 3. As configsize must equal size, refusing a size
    // below 4 keeps both reads inside the block.
    if (setup == nullptr || setup->config == nullptr || setup->configsize != size || size < 4) {
        return false;
    }
    const auto *block = static_cast<const uint8_t *>(setup->config);
    // Version 3 is stored as 00 00 03 00. A block just cleared reads as version 0, so it is
    // refused for every other version and the tool has to fill it in.
    return Le16(block) == 0 && Le16(block + 2) == version;
}

// Pointers into the old block are dead after this call. The new block reads as version 0 until
// WriteToolBlockVersion marks it.
void *FreshToolBlock(T_TOOL_SETUP *setup, uint32_t size, const char *tool)
{
    if (setup == nullptr) {
        return nullptr;
    }
    if (setup->config != nullptr) {
        // A set-up just made holds a cleared block of the tool's size: that is no stored one
        // of another version.
        const auto *block = static_cast<const uint8_t *>(setup->config);
        // Another size is enough to count as a stored block: with 64 bytes held and 80 wanted the
        // loop never runs and the line is logged. At equal size one non-zero byte decides it.
        bool cleared = setup->configsize == size;
        for (uint32_t i = 0; i < setup->configsize && cleared; i++) {
            cleared = block[i] == 0;
        }
        if (!cleared) {
            myprintf(1, "%s: stored settings of another version, defaults taken", tool != nullptr ? tool : "");
        }
        // Freed with its own old size, so this must come before configsize is overwritten.
        FreeMem(setup->config, setup->configsize);
    }
    setup->config = size != 0 ? AllocMemC(size) : nullptr;
    // Pointer and size change together: a failed allocation leaves null and 0, which
    // ToolBlockValid refuses.
    setup->configsize = setup->config != nullptr ? size : 0;
    return setup->config;
}

// Needs at least 4 bytes and does not test for null, so check FreshToolBlock's result first.
// Version 0x0102 is written as 00 00 02 01.
void WriteToolBlockVersion(void *block, uint16_t version)
{
    auto *bytes = static_cast<uint8_t *>(block);
    PutLe16(bytes, 0);
    PutLe16(bytes + 2, version);
}

// ---- commands -----------------------------------------------------------------------------------------

void RegisterToolCommands(APPLICATION_STATE *state, const T_TOOL_COMMAND *table, size_t count)
{
    const char *group = nullptr;
    for (size_t i = 0; i < count; i++) {
        const T_TOOL_COMMAND &c = table[i];
        // Only neighbouring rows are compared, by text and not by pointer. Rows in groups A, A, B,
        // A set the group three times, so keep a group's rows together.
        if (group == nullptr || std::strcmp(group, c.group) != 0) {
            group = c.group;
            SetAppCommandGroup(state, group);
        }
        RegisterAppCommand(state, c.name, c.description, c.itemcode, c.key, c.flags);
    }
}

// ---- the window and its handler ---------------------------------------------------------------------------

t_Window *CreateToolWindow(T_TOOL *tool, const T_CREATE_APPLICATION *record, uint32_t mask, t_WindowMessage message,
                           uint32_t flags)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr || record == nullptr) {
        return nullptr;
    }
    // Opened before the window because the init record below hands the bank over.
    tool->iconbank = OpenDefinitionBank(record);
    T_WINDOWOBJINIT init{};
    init.x = record->x;
    init.y = record->y;
    init.w = record->width;
    init.h = record->height;
    init.flags = flags;
    init.idcmp = mask;
    init.icon = 0;
    init.icon_bank = tool->iconbank;
    init.message = message;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(tool->name), &init));
    if (!IsWindow(window)) {
        // No window will take the bank now, so it is released here; the null keeps ForgetTool from
        // releasing it a second time.
        if (tool->iconbank != nullptr) {
            RemoveResource(&tool->iconbank->resource);
            tool->iconbank = nullptr;
        }
        return nullptr;
    }
    tool->window = window;
    return window;
}

t_Handler *NewToolHandler(t_Window *window, t_HandlerCommand command, t_HandlerRefresh refresh, const char *name,
                          int16_t pri, uint32_t size)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    // The handler receives its window as a number in the last argument. When none is made, appdata
    // keeps its former value.
    t_Handler *handler =
        NewHandler(&window->handlers, command, refresh, name, pri, size, reinterpret_cast<uintptr_t>(window));
    if (handler != nullptr) {
        window->appdata = handler;
    }
    return handler;
}

void RestoreToolWindow(T_TOOL *tool)
{
    if (tool->setup == nullptr || !IsWindow(tool->window)) {
        return;
    }
    // The window has to be known to the set-up before the stored commands are run on it.
    AddToolSetupObject(tool->setup, tool->window, TSK_WINDOW, 0);
    ExecuteToolSetup(tool->setup, GenericToolSetupHandler);
}

// ---- menus --------------------------------------------------------------------------------------------------

bool BeginToolMenu(T_TOOL_MENU *m, t_Window *window, APPLICATION_STATE *state)
{
    *m = T_TOOL_MENU{};
    m->state = state;
    // On failure menus stays null, and the title, sub-menu and separator calls then return without
    // doing anything.
    if (NewMenuHandler(window) == nullptr) {
        return false;
    }
    m->menus = FindMenuHandler(window);
    m->init.icon = NO_ICON;
    return m->menus != nullptr;
}

t_Menu *ToolMenuTitle(T_TOOL_MENU *m, const char *text, uint32_t itemcode, char key)
{
    if (m->menus == nullptr) {
        return nullptr;
    }
    m->init.type = MENU_TITLE;
    // A new title also ends a sub-menu left open.
    m->init.parent = nullptr;
    m->init.itemcode = itemcode;
    m->init.key = uint8_t(key);
    CreateObject(&m->menus->handler, const_cast<char *>(text), &m->init);
    // Cleared because later items are built from the same record and would inherit the key.
    m->init.key = 0;
    return m->init.menu;
}

void ToolSubMenu(T_TOOL_MENU *m, const char *text, uint32_t itemcode, char key)
{
    if (m->menus == nullptr) {
        return;
    }
    m->init.type = MENU_SUBMENU;
    m->init.itemcode = itemcode;
    m->init.key = uint8_t(key);
    // CreateObject still sees the old parent, so a second call without EndToolSubMenu nests inside
    // the first. If creation gives null, the following items go in as if no sub-menu were open.
    m->init.parent = static_cast<t_List *>(CreateObject(&m->menus->handler, const_cast<char *>(text), &m->init));
    m->init.key = 0;
}

void EndToolSubMenu(T_TOOL_MENU *m)
{
    // Leaves every nested level at once, not just the innermost.
    m->init.parent = nullptr;
}

void ToolMenuCommand(T_TOOL_MENU *m, uint32_t itemcode)
{
    AddApplicationCmdMenu(m->state, m->menus, &m->init, itemcode);
}

void ToolMenuSeparator(T_TOOL_MENU *m)
{
    if (m->menus == nullptr) {
        return;
    }
    m->init.type = MENU_SEPARATOR;
    // Otherwise the separator would carry the item code of the last title or sub-menu.
    m->init.itemcode = 0;
    CreateObject(&m->menus->handler, const_cast<char *>(""), &m->init);
}

void OpenToolContextMenu(t_Window *window, t_Menu *menu, int16_t x, int16_t y, const char *title)
{
    if (!IsWindow(window) || menu == nullptr) {
        return;
    }
    menu->x = x;
    menu->y = y;
    int16_t pos[2];
    // The menu keeps the point asked for, while the box opens at the position worked out here.
    GetNewMenuBoxPos(menu, pos, x, y);
    OpenMenuBox(menu, window->menus, window, window->message, pos[0], pos[1], title);
}

// ---- messages -------------------------------------------------------------------------------------------------

uint32_t RunToolKey(APPLICATION_STATE *state, void *keymessage)
{
    return ExecuteAppCommand(state, nullptr, static_cast<T_KEY_MSG *>(keymessage));
}

t_Window *ShowToolAbout(t_Window *window, const char *title, const char *body)
{
    t_Window *box = NewMsgBox(window, title, body, kAboutFlags, 0, nullptr);
    // The icon is read from the window, so a window that is gone leaves the box without it; the
    // box is returned all the same.
    if (box != nullptr && IsWindow(window)) {
        SetMessageBoxIcon(box, window->iconbank, window->icon);
    }
    return box;
}

// ---- closing ------------------------------------------------------------------------------------------------------

void CloseTool(T_TOOL *tool)
{
    // Cleared first: the window's removal deletes the tool's handler, which then finds the
    // tool closed and leaves the rest to this.
    t_Window *window = tool->window;
    T_TOOL_SETUP *setup = tool->setup;
    tool->window = nullptr;
    tool->setup = nullptr;
    if (IsWindow(window)) {
        // From here ToolHandlerOf gives null for this window.
        window->appdata = nullptr;
        SaveAndCloseSessionApplication(window, setup);
    } else if (setup != nullptr) {
        // Without a window there is no session save; the set-up is only released.
        RemoveResource(&setup->resource);
    }
    // Window and set-up are already null in the record, so only the bank and texts are released
    // here, after the window that used the icon.
    ForgetTool(tool);
}

// Clears each pointer it releases, so a second call finds no set-up or bank to remove. The name
// and setupname stay, and the window itself is not removed here.
void ForgetTool(T_TOOL *tool)
{
    if (tool->setup != nullptr) {
        RemoveResource(&tool->setup->resource);
    }
    if (tool->iconbank != nullptr) {
        RemoveResource(&tool->iconbank->resource);
    }
    FreeMText(&tool->texts);
    tool->texts = T_MTEXT{};
    tool->setup = nullptr;
    tool->state = nullptr;
    tool->window = nullptr;
    tool->iconbank = nullptr;
}
