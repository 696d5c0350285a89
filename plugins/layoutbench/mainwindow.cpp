// The main window "Layoutbench": the tool set-up "AppLayoutbench" with its block (the last
// folder, the backup path, the flags, two window rectangles and the open documents), the
// commands, the menu strip, the tool bar of gadget kinds, the New Window band, the open and
// save selectors, the documents kept across sessions and the settings window.
// Sections: the block, menus, documents, the New Window band, messages, opening.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "application/application.h"
#include "application/appcommands.h"
#include "application/blocks.h"
#include "application/drop.h"
#include "application/toolsetup.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/creategadget.h"
#include "gadget/string.h"
#include "intuition/editaids.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/msgbox.h"
#include "intuition/progress.h"
#include "intuition/titlebar.h"
#include "intuition/toolbar.h"
#include "intuition/window.h"
#include "limner/font.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/private.h"
#include "selectors/filesel.h"
#include "session/session.h"

namespace {

// Runs the main window: it restores the stored settings, builds menus and tool bar, and routes
// messages to the pages. OpenLayoutbenchWindow reads the block into the shared config, opens the
// window and hands the stored paths to the T_LAYOUTBENCH handler, which later functions find again
// through FindLayoutbench. MainWindowMsg turns keys, picks, drops and selector answers into
// RunCommand or document calls, most of which work on the active page. On closing, Terminate
// writes config and the open paths back before the windows go. The block's reader and writer must
// keep the same field order.
constexpr uint32_t kMainFlags = 0x501FC;
constexpr uint32_t kMainMask = 0x4594;
constexpr uint32_t kNewPageFlags = 0x7C;
constexpr int16_t kDefaultWidth = 560, kDefaultHeight = 400;
constexpr uint8_t kRecentType = 1, kRecentCount = 6;
constexpr uint16_t kSaveIcon = 16;
constexpr const char *kSettingsTitle = "Settings for Layoutbench";

// One copy for the whole program, shared by the open window, the settings boxes and the selectors.
// It is reset when a new main window opens.
T_PAGE_TOOL_CONFIG config;

struct T_TOOL_ENTRY {
    const char *name;
    uint16_t icon;
    uint32_t itemcode;
};
// The array length is fixed: a missing row would leave an entry with a null name, and an extra one
// does not compile. Item codes do not follow the row order, as the horizontal slider shows, so a
// code cannot be worked out from its position.
constexpr T_TOOL_ENTRY kToolBar[PAGE_TOOLBAR_ENTRIES] = {
    {"Selector", 3, 0xF000},
    {"Checkbox", 0, 0xF001},
    {"Listbox", 2, 0xF002},
    {"Radio button", 4, 0xF003},
    {"Vertical Slider", 5, 0xF004},
    {"Horizontal Slider", 15, 0xF00D},
    {"Text", 6, 0xF005},
    {"String entry", 7, 0xF006},
    {"Tree", 9, 0xF007},
    {"Horizontal scrollbar", 10, 0xF008},
    {"Vertical scrollbar", 11, 0xF009},
    {"Group", 12, 0xF00A},
    {"Button", 13, 0xF00B},
    {"Dropbox", 14, 0xF00C},
};

// Takes a capital letter and counts on the control key codes running in alphabetical order: 'C'
// gives KEYCODE_CTRL_A + 2.
constexpr uint16_t Ctrl(char c) { return uint16_t(KEYCODE_CTRL_A + (c - 'A')); }

struct T_COMMAND {
    const char *group, *name, *description;
    uint32_t item;
    uint16_t key;
};
// Used twice: AttachLayoutbench registers the rows with the application, and AddCommand takes menu
// texts and shortcuts from them. A key of 0 means no shortcut. An item missing here gets no menu
// entry through AddCommand, which is why About is added with AddItem.
constexpr T_COMMAND kCommands[] = {
    {"File", "Open", "Open a document", LB_CMD_OPEN, Ctrl('O')},
    {"File", "Close", "Close the active document", LB_CMD_CLOSE, 0},
    {"File", "Close all", "Close all open documents", LB_CMD_CLOSE_ALL, 0},
    {"File", "Save", "Save the active document", LB_CMD_SAVE, Ctrl('S')},
    {"File", "Save as", "Save the active document under a new name", LB_CMD_SAVE_AS, Ctrl('W')},
    {"File", "Save all", "Save all open documents", LB_CMD_SAVE_ALL, 0},
    {"File", "Exit", "Exit the program", LB_CMD_EXIT, 0},
    {"Edit", "Undo", "Undo the last operation", LB_CMD_UNDO, Ctrl('Z')},
    {"Edit", "Redo", "Redo the next undo operation", LB_CMD_REDO, Ctrl('Y')},
    {"Edit", "Cut", "Cut the current object to the clipboard", LB_CMD_CUT, Ctrl('X')},
    {"Edit", "Copy", "Copy the current object to the clipboard", LB_CMD_COPY, Ctrl('C')},
    {"Edit", "Paste", "Paste the clipboards contents in the current document", LB_CMD_PASTE, Ctrl('V')},
    {"Edit", "Select All", "Select all the objects in the current document", LB_CMD_SELECT_ALL, Ctrl('A')},
    {"Edit", "Select None", "Select no objects in the current document", LB_CMD_SELECT_NONE, 0},
    {"Edit", "Inverse Selection", "Inverse all the objects selection", LB_CMD_INVERSE, 0},
    {"Edit", "Re-order Item codes", "Reorder item codes, removing holes", LB_CMD_REORDER, 0},
    {"Edit", "Settings", "Layoutbench Settings", LB_CMD_SETTINGS, uint16_t(KEYCODE_F1 + 9)},
    {"Layout", "Horizontal", "Centre object horizontally", LB_CMD_HORIZONTAL, 0},
    {"Layout", "Vertical", "Centre object vertically", LB_CMD_VERTICAL, 0},
    {"Layout", "Size to content", "Size to object to its contents", LB_CMD_SIZE_TO_CONTENT, 0},
    {"Layout", "Flip Horizontal", "Flip selected objects horizontally", LB_CMD_FLIP, 0},
    {"Layout", "Tab order", "Define the tab order of the active document", LB_CMD_TAB_ORDER, 0},
    {"Layout", "Keyboard", "Customise keyboard", LB_CMD_KEYBOARD, 0},
};

struct T_MENU_ITEM {
    const char *text;
    uint32_t code;
    char key;
};
// A row without text becomes a separator in AddItem.
constexpr T_MENU_ITEM kGadgetMenu[] = {
    {"Cut", 0xE001, 'X'}, {"Copy", 0xE002, 'C'}, {"Paste", 0xE003, 'V'}, {nullptr, 0, 0},
    {"Size to contents", GADGET_MENU_SIZE, 'z'}, {"Align left edges", GADGET_MENU_ALIGN_LEFT, 'l'},
    {"Align top edges", GADGET_MENU_ALIGN_TOP, 't'}, {"Apply same dimensions", GADGET_MENU_SAME_SIZE, 's'},
    {nullptr, 0, 0}, {"Properties", GADGET_MENU_PROPERTIES, 'P'}, {"Actions...", PAGE_MENU_ACTIONS, 'A'},
    {"Choose Font...", PAGE_MENU_FONT, 'F'}, {"Delete...", PAGE_MENU_DELETE, 'D'}, {nullptr, 0, 0},
    {"Window Properties", PAGE_MENU_PROPERTIES, 'W'},
};

// ---- the block ---------------------------------------------------------------------------------------

// A fixed text field: kept only with its NUL inside.
bool ReadFixedText(T_BLOCK_READER *r, char *dest, uint32_t size)
{
    // The whole 256-byte field is read whatever size says, so the reader stands at the next field
    // even if this text is refused. dest is left unchanged on refusal, and size must be at least 1
    // for the closing NUL.
    char field[256];
    BlockReadBytes(r, field, sizeof(field));
    if (r->failed != 0 || std::memchr(field, 0, sizeof(field)) == nullptr) {
        return false;
    }
    std::memcpy(dest, field, size < sizeof(field) ? size : sizeof(field));
    dest[size - 1] = 0;
    return true;
}

void ReadRect(T_BLOCK_READER *r, int16_t *rect)
{
    for (int i = 0; i < 4; i++) {
        rect[i] = int16_t(BlockReadU16(r));
    }
}

}  // namespace

bool ReadPageToolConfig(const void *block, uint32_t size, T_PAGE_TOOL_CONFIG *out, std::vector<std::string> *documents)
{
    // Cleared before the first check, so the caller never sees old paths after a failure.
    documents->clear();
    // This check also keeps the subtraction of PAGE_CONFIG_BYTES further down from wrapping below
    // zero. No block at all is a normal case and is not logged.
    if (block == nullptr || size < PAGE_CONFIG_BYTES) {
        if (block != nullptr) {
            myprintf(0, "Layoutbench: the stored settings are too short (%u bytes): defaults taken", size);
        }
        return false;
    }
    T_BLOCK_READER r;
    InitBlockReader(&r, block, size);
    // From here on the order of reads must mirror WritePageToolConfig: 4 bytes, two texts of 256,
    // size, flags, 4 bytes, count and two rectangles of 8, which makes 548 bytes before the
    // documents.
    BlockSkip(&r, 4);
    char folder[256], backup[256];
    const bool folderok = ReadFixedText(&r, folder, sizeof(folder));
    const bool backupok = ReadFixedText(&r, backup, sizeof(backup));
    const uint32_t stored = BlockReadU32(&r);
    const uint32_t flags = BlockReadU32(&r);
    BlockSkip(&r, 4);   // the run-time slot
    const uint32_t count = BlockReadU32(&r);
    int16_t message[4], properties[4];
    ReadRect(&r, message);
    ReadRect(&r, properties);
    // The settings are taken over field by field, even if the documents turn out to be damaged
    // later. A refused text leaves the caller's default in place, so out has to be filled in
    // beforehand.
    if (folderok) {
        std::memcpy(out->folder, folder, sizeof(folder));
    }
    if (backupok) {
        std::memcpy(out->backuppath, backup, sizeof(backup));
    }
    // Bits other than the three known options are dropped, so stray values in an old block do not
    // come back with the next save.
    out->flags = flags & (LB_OPTIMISE_SOURCE | LB_ORDER_BY_TYPE | LB_SAVE_BACKUPS);
    std::memcpy(out->messagerect, message, sizeof(message));
    std::memcpy(out->propertiesrect, properties, sizeof(properties));
    // The block carries its own length; a mismatch with the real size means that it was cut or
    // extended, and then no document is read.
    bool sound = stored == size && folderok && backupok;
    // Each document takes at least 5 bytes: a count past that cannot be in the block.
    if (sound && count > (size - PAGE_CONFIG_BYTES) / 5) {
        sound = false;
    }
    for (uint32_t i = 0; sound && i < count; i++) {
        const uint32_t length = BlockReadU32(&r);
        // The length is compared with the bytes left, not added to the position, so a huge value
        // cannot wrap around and pass.
        if (r.failed != 0 || length == 0 || length > PAGE_CONFIG_PATH_MAX || length > size - r.at) {
            sound = false;
            break;
        }
        const char *text = reinterpret_cast<const char *>(r.data + r.at);
        // The length includes the NUL, which must be the last byte and the only one. "C:\a.cpp" is
        // stored with length 9 and becomes a string of 8 characters.
        if (text[length - 1] != 0 || std::memchr(text, 0, length - 1) != nullptr) {
            sound = false;
            break;
        }
        documents->emplace_back(text, length - 1);
        BlockSkip(&r, length);
    }
    sound = sound && BlockReadComplete(&r);
    if (!sound) {
        myprintf(0, "Layoutbench: the stored documents are not sound: none reopened");
        // One bad entry discards the whole list, including the paths already read.
        documents->clear();
    }
    return sound;
}

std::vector<uint8_t> WritePageToolConfig(const T_PAGE_TOOL_CONFIG &c, const std::vector<std::string> &documents)
{
    // The total is worked out first because it is written ahead of the documents. Paths of 8 and
    // 10 characters add 13 and 15 bytes, so 28 on top of PAGE_CONFIG_BYTES. The reader compares
    // this number with the real size.
    uint32_t size = PAGE_CONFIG_BYTES;
    for (const std::string &d : documents) {
        size += 4 + uint32_t(d.size()) + 1;
    }
    T_BLOCK_WRITER w;
    InitBlockWriter(&w);
    BlockWriteZeros(&w, 4);
    char field[256];
    std::memcpy(field, c.folder, sizeof(field));
    // The last byte is forced to NUL, since ReadFixedText refuses a field without one.
    field[255] = 0;
    BlockWriteBytes(&w, field, sizeof(field));
    std::memcpy(field, c.backuppath, sizeof(field));
    field[255] = 0;
    BlockWriteBytes(&w, field, sizeof(field));
    BlockWriteU32(&w, size);
    BlockWriteU32(&w, c.flags);
    BlockWriteZeros(&w, 4);
    BlockWriteU32(&w, uint32_t(documents.size()));
    for (int16_t v : c.messagerect) {
        BlockWriteU16(&w, uint16_t(v));
    }
    for (int16_t v : c.propertiesrect) {
        BlockWriteU16(&w, uint16_t(v));
    }
    for (const std::string &d : documents) {
        BlockWriteU32(&w, uint32_t(d.size()) + 1);
        BlockWriteBytes(&w, d.c_str(), uint32_t(d.size()) + 1);
    }
    std::vector<uint8_t> out;
    // After a write failure the result stays empty. Callers test for that and leave the stored
    // block as it was. The writer's own buffer is freed in both cases, as the bytes have been
    // copied.
    if (w.failed == 0 && w.data != nullptr) {
        out.assign(w.data, w.data + w.size);
    }
    FreeBlockWriter(&w);
    return out;
}

T_PAGE_TOOL_CONFIG *LayoutbenchConfig()
{
    return &config;
}

namespace {

// ---- menus ----------------------------------------------------------------------------------------------

t_Menu *AddItem(T_MENU_HANDLER *menus, t_Menu *parent, const char *text, uint32_t code, char key,
                uint16_t type = MENU_ITEM, T_TEXTURE_BANK *bank = nullptr, uint16_t icon = NO_ICON)
{
    T_MENUOBJECTINIT init{};
    init.menu = parent;
    // A missing text wins over the rest and makes a separator; without a parent the entry is a
    // title in the strip; otherwise the type passed in counts.
    init.type = text == nullptr ? uint16_t(MENU_SEPARATOR) : parent == nullptr ? uint16_t(MENU_TITLE) : type;
    init.itemcode = code;
    init.iconbank = bank;
    init.icon = icon;
    init.key = uint8_t(key);
    return static_cast<t_Menu *>(CreateObject(&menus->handler, const_cast<char *>(text != nullptr ? text : ""), &init));
}

// A command's item: its name, its key's name as the shortcut.
t_Menu *AddCommand(T_LAYOUTBENCH *lb, T_MENU_HANDLER *menus, t_Menu *parent, uint32_t code,
                   T_TEXTURE_BANK *bank = nullptr, uint16_t icon = NO_ICON)
{
    for (const T_COMMAND &c : kCommands) {
        if (c.item != code) {
            continue;
        }
        T_MENUOBJECTINIT init{};
        init.menu = parent;
        init.type = MENU_ITEM;
        init.itemcode = code;
        init.iconbank = bank;
        init.icon = icon;
        // Without application state the commands are not registered, so no shortcut is shown for
        // them.
        init.shortcut = lb->state != nullptr && c.key != 0 ? GetKeyName(c.key) : nullptr;
        return static_cast<t_Menu *>(CreateObject(&menus->handler, const_cast<char *>(c.name), &init));
    }
    return nullptr;
}

void BuildMenus(T_LAYOUTBENCH *lb, T_MENU_HANDLER *menus)
{
    T_TEXTURE_BANK *desktop = _IntBase.prefs.iconbank;
    t_Menu *file = lb->filemenu = AddItem(menus, nullptr, "File", LB_MENU_FILE, 'F');
    for (uint32_t code : {LB_CMD_OPEN, LB_CMD_CLOSE, LB_CMD_CLOSE_ALL}) {
        AddCommand(lb, menus, file, code);
    }
    AddItem(menus, file, nullptr, 0, 0);
    for (uint32_t code : {LB_CMD_SAVE, LB_CMD_SAVE_AS, LB_CMD_SAVE_ALL}) {
        AddCommand(lb, menus, file, code, desktop, kSaveIcon);
    }
    AddItem(menus, file, nullptr, 0, 0);
    AddCommand(lb, menus, file, LB_CMD_EXIT);
    t_Menu *edit = lb->editmenu = AddItem(menus, nullptr, "Edit", LB_MENU_EDIT, 'E');
    // Both items are kept because UpdateMainMenus changes them whenever the active document
    // changes.
    lb->undoitem = AddCommand(lb, menus, edit, LB_CMD_UNDO);
    lb->redoitem = AddCommand(lb, menus, edit, LB_CMD_REDO);
    const std::vector<std::vector<uint32_t>> groups = {
        {LB_CMD_CUT, LB_CMD_COPY, LB_CMD_PASTE},
        {LB_CMD_SELECT_ALL, LB_CMD_SELECT_NONE, LB_CMD_INVERSE},
        {LB_CMD_REORDER},
        {LB_CMD_SETTINGS},
    };
    for (const std::vector<uint32_t> &g : groups) {
        AddItem(menus, edit, nullptr, 0, 0);
        for (uint32_t code : g) {
            AddCommand(lb, menus, edit, code);
        }
    }
    t_Menu *layout = lb->layoutmenu = AddItem(menus, nullptr, "Layout", LB_MENU_LAYOUT, 'L');
    // A sub-menu's creation gives its item list: the item is found by its code.
    AddItem(menus, layout, "Centre in window", LB_MENU_CENTRE, 'C', MENU_SUBMENU);
    t_Menu *centre = FindMenuByItemCode(layout, LB_MENU_CENTRE);
    AddCommand(lb, menus, centre, LB_CMD_HORIZONTAL);
    AddCommand(lb, menus, centre, LB_CMD_VERTICAL);
    AddCommand(lb, menus, layout, LB_CMD_SIZE_TO_CONTENT);
    AddCommand(lb, menus, layout, LB_CMD_FLIP);
    AddItem(menus, layout, nullptr, 0, 0);
    AddCommand(lb, menus, layout, LB_CMD_TAB_ORDER);
    t_Menu *tools = AddItem(menus, nullptr, "Tools", LB_MENU_TOOLS, 'T');
    AddCommand(lb, menus, tools, LB_CMD_KEYBOARD);
    t_Menu *help = AddItem(menus, nullptr, "Help", LB_MENU_HELP, 'H');
    AddItem(menus, help, "About", LB_CMD_ABOUT, 'A');
    // The gadget menu is a member of lb, not a created object, so it has to be set up before items
    // can be added to it. It belongs to no title of the strip.
    InitContextMenu(&lb->gadgetmenu, "Multiple Modify");
    lb->gadgetmenu.itemcode = GADGET_MENU;
    for (const T_MENU_ITEM &item : kGadgetMenu) {
        AddItem(menus, &lb->gadgetmenu, item.text, item.code, item.key);
    }
}

// The recent entries of type 1 as items of code 2, before the File menu's last separator.
void RebuildRecentMenus(T_LAYOUTBENCH *lb)
{
    T_MENU_HANDLER *menus = FindMenuHandler(lb->window);
    if (menus == nullptr || lb->filemenu == nullptr || lb->state == nullptr) {
        return;
    }
    // Exit is looked up first, and the separator is reached through its predecessor, so both must
    // be found while Exit is still in its place.
    t_Menu *exit = FindMenuByItemCode(lb->filemenu, LB_CMD_EXIT);
    t_Menu *separator = nullptr;
    AddRecentFilesToMenu(menus, lb->filemenu, lb->state, kRecentType, LB_RECENT_ITEM);
    // Exit and its separator stay last.
    if (exit != nullptr) {
        separator = reinterpret_cast<t_Menu *>(exit->node.pred);
        // The predecessor may be the list's head rather than an item; the pred test rules that out
        // before the type is read. The separator is moved to the end first and Exit after it,
        // which gives recent files, separator, Exit.
        if (separator != nullptr && separator->node.pred != nullptr && separator->type == MENU_SEPARATOR) {
            SubNode(&separator->node);
            AddTail(&lb->filemenu->items, &separator->node);
        }
        SubNode(&exit->node);
        AddTail(&lb->filemenu->items, &exit->node);
    }
    ReDetachMenu(lb->window, lb->filemenu);
}

void SetEnabled(t_Menu *item, bool enabled)
{
    if (item == nullptr) {
        return;
    }
    item->flags = enabled ? uint16_t(item->flags & ~MENUF_DISABLED) : uint16_t(item->flags | MENUF_DISABLED);
    // For a sub-menu the state is passed on to its items as well, not just to the entry that opens
    // it.
    if (item->type == MENU_SUBMENU) {
        SetAllMenuItemFlags(item, MENUF_DISABLED, enabled ? 0 : 1);
    }
}

T_PAGE_DOCUMENT *ActiveDocument(T_LAYOUTBENCH *lb)
{
    // activepage may refer to a page that has gone in the meantime, so it is checked as a window
    // first. Null means that no document is active, which the commands treat as nothing to do.
    return lb != nullptr && IsWindow(lb->activepage) ? FindPageDocument(lb->activepage) : nullptr;
}

// Returns a copy of the list, so callers can close pages while they go through it. The walk ends
// at the node without a successor, which is the list's end and not a window.
std::vector<t_Window *> Pages(t_Window *main)
{
    std::vector<t_Window *> out;
    for (t_Node *n = main->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if (IsPageWindow(w)) {
            out.push_back(w);
        }
    }
    return out;
}

// ---- documents ----------------------------------------------------------------------------------------------

void AddRecent(T_LAYOUTBENCH *lb, const char *path)
{
    if (lb->state != nullptr) {
        AddRecentFile(lb->state, path, kRecentType);
        RebuildRecentMenus(lb);
    }
}

// The folder of a path with its trailing separator.
std::string FolderOf(const char *path)
{
    // "C:\a\b.cpp" gives "C:\a\", and a name without a separator or a null path gives an empty
    // string. Both kinds of slash are accepted.
    const std::string p = path != nullptr ? path : "";
    const size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

void StoreFolder(const std::string &folder)
{
    std::string f = folder;
    if (!f.empty() && f.back() != '\\' && f.back() != '/') {
        f += '\\';
    }
    // A folder that does not fit is not cut: the last one stays, since a shortened path would
    // point to another place.
    if (f.size() < sizeof(config.folder)) {
        std::memcpy(config.folder, f.c_str(), f.size() + 1);
    }
}

t_Window *OpenAndActivate(T_LAYOUTBENCH *lb, const char *path)
{
    t_Window *page = OpenPageDocument(lb->window, path);
    if (page != nullptr) {
        ActivatePage(page);
    }
    return page;
}

// Returns at once without a result. The choice arrives later as ACT_REQUESTER_OK with this item at
// the owner's message function, so the owner decides whether the page or the main window handles
// it. An empty folder is passed as null.
void OpenSelector(t_Window *owner, const char *title, const char *ok, const char *folder, const char *name,
                  uint32_t item)
{
    T_FILE_REQUESTER_INIT init{};
    init.owner = owner;
    init.item = item;
    init.title = title;
    init.ok = ok;
    init.cancel = "Cancel";
    init.folder = folder != nullptr && folder[0] != 0 ? folder : nullptr;
    init.name = name;
    init.pattern = "*.cpp";
    NewFileSelector(&init);
}

uint32_t SettingsMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (message == ACT_TERMINATE) {
        RemoveWindow(window);
        return 1;
    }
    // Indexed by the item code of the check box. Codes start at 1, so the first entry is a filler.
    // The order must match kBoxes in OpenSettingsWindow.
    static constexpr uint32_t kFlags[4] = {0, LB_OPTIMISE_SOURCE, LB_ORDER_BY_TYPE, LB_SAVE_BACKUPS};
    if (message == ACT_LMOUSE_UP && item >= 1 && item <= 3 && data != nullptr) {
        const auto *g = static_cast<const t_gadget *>(data);
        // A tick changes config at once. It reaches the stored block when StoreOpenDocuments next
        // writes it.
        config.flags = IsTicked(g) ? config.flags | kFlags[item] : config.flags & ~kFlags[item];
        return 1;
    }
    return 0;
}

// ---- the New Window band ------------------------------------------------------------------------------------

bool OverChild(t_Window *main, int16_t x, int16_t y)
{
    for (t_Node *n = main->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        // The right and bottom edges are outside: a child at x 10 with width 100 covers 10 to 109.
        // Hidden children do not count, so a band can start where one lies.
        if (IsWindow(w) && (w->state & WS_SHOWN) != 0 && x >= w->pos.x && y >= w->pos.y && x < w->pos.x + w->pos.w &&
            y < w->pos.y + w->pos.h) {
            return true;
        }
    }
    return false;
}

uintptr_t MainMouse(T_LAYOUTBENCH *lb, const T_MOUSE_MSG *m)
{
    t_Window *main = lb->window;
    const T_RPOS &u = main->user;
    switch (m->type) {
    case ACT_LMOUSE_DOWN: {
        const bool inside = m->x >= u.x && m->y >= u.y && m->x < u.x + u.w && m->y < u.y + u.h;
        // A press outside the user area or on a child returns 0 and starts no band.
        if (!inside || OverChild(main, m->x, m->y)) {
            return 0;
        }
        // The band is kept relative to the user area: with its corner at 10, 50 a press at 30, 80
        // is stored as 20, 30. Both corners start out equal.
        lb->band[0] = lb->band[2] = int16_t(m->x - u.x);
        lb->band[1] = lb->band[3] = int16_t(m->y - u.y);
        lb->bandactive = 1;
        // The mouse is held inside the user area for the length of the drag. Each way out of the
        // drag must call FreeMouse: release, loss of context and deletion of the handler.
        KeepMouseIn(u);
        return 1;
    }
    case ACT_LMOUSE_UP: {
        if (lb->bandactive == 0) {
            return 0;
        }
        // Ended before the page is created, so activating the new page does not find a band still
        // in progress.
        lb->bandactive = 0;
        FreeMouse();
        lb->band[2] = int16_t(m->x - u.x);
        lb->band[3] = int16_t(m->y - u.y);
        T_RPOS r;
        NormArea(&r, lb->band[0], lb->band[1], lb->band[2], lb->band[3]);
        // A child's place is given from its parent's user area, as the band is.
        t_Window *page = CreatePageWindow(main, "New Window", kNewPageFlags, r.x, r.y, int16_t(r.x + r.w),
                                          int16_t(r.y + r.h));
        if (page != nullptr) {
            ActivatePage(page);
            SetTitleBarHoverTitle(page, "New document");
        }
        return 1;
    }
    default:
        return 0;
    }
}

void MainRefresh(t_Handler *handler)
{
    auto *lb = reinterpret_cast<T_LAYOUTBENCH *>(handler);
    if (!IsWindow(lb->window)) {
        return;
    }
    if (lb->bandactive != 0) {
        // The phase runs from 0 to 31, and dividing by 8 gives the steps 0 to 3, so the pattern
        // moves on every eighth refresh.
        FollowBand(lb->band, lb->window->user, uint16_t(lb->phase / 8));
    }
    lb->phase = uint16_t((lb->phase + 1) % 32);
}

uintptr_t MainCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    auto *lb = reinterpret_cast<T_LAYOUTBENCH *>(handler);
    switch (command) {
    case HCMD_DELETE:
        if (lb->bandactive != 0) {
            FreeMouse();
        }
        if (lb->gadgetmenu.items.head != nullptr) {
            FreeMenuItem(&lb->gadgetmenu);
        }
        // The list is still here if the documents were never reopened. ReopenDocuments sets the
        // pointer to null after deleting it, so it is not freed twice.
        delete lb->reopen;
        lb->reopen = nullptr;
        return 0;
    case ICMD_MOUSE:
        return MainMouse(lb, reinterpret_cast<T_MOUSE_MSG *>(block));
    case ICMD_LOOSE_CONTEXT:
        if (lb->bandactive != 0) {
            lb->bandactive = 0;
            FreeMouse();
        }
        return 0;
    default:
        return 0;
    }
}

// ---- messages -------------------------------------------------------------------------------------------------

void About(t_Window *main)
{
    t_Window *box = NewMsgBox(main, "About Layoutbench", "Layoutbench Version 0.62", 64, LB_REQ_ABOUT, nullptr);
    if (box != nullptr) {
        SetMessageBoxIcon(box, nullptr, 0);
        SetMessageBoxIcon(box, main->iconbank, 0);
    }
}

// True means that the code belongs to this table, also when there is no active page and nothing
// happens; false leaves the item to the caller.
bool RunCommand(T_LAYOUTBENCH *lb, uint32_t item, const void *data)
{
    t_Window *main = lb->window;
    T_PAGE_DOCUMENT *doc = ActiveDocument(lb);
    t_Window *page = doc != nullptr ? doc->window : nullptr;
    switch (item) {
    case LB_RECENT_ITEM: {
        const char *picked = PickedRecentFile(data);
        if (picked == nullptr) {
            return true;
        }
        // Copied before use, because AddRecent rebuilds the very menu the pick came from.
        const std::string path = picked;
        StoreFolder(FolderOf(path.c_str()));
        AddRecent(lb, path.c_str());
        OpenAndActivate(lb, path.c_str());
        return true;
    }
    case LB_CMD_OPEN:
        OpenSelector(main, "Open Source file", "Open", config.folder, nullptr, LB_REQ_OPEN);
        return true;
    case LB_CMD_CLOSE:
        if (page != nullptr) {
            SendWindowMessage(page, 0, ACT_TERMINATE, nullptr);
        }
        return true;
    case LB_CMD_CLOSE_ALL:
        for (t_Window *w : Pages(main)) {
            // The list was taken before the first close, so each window is checked again before it
            // gets its message. A page with changes asks and may stay open.
            if (IsWindow(w)) {
                SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
            }
        }
        return true;
    case LB_CMD_SAVE:
    case LB_CMD_SAVE_AS:
        if (doc != nullptr) {
            SaveDocument(page, doc, item == LB_CMD_SAVE_AS);
        }
        return true;
    case LB_CMD_SAVE_ALL:
        for (t_Window *w : Pages(main)) {
            if (T_PAGE_DOCUMENT *d = FindPageDocument(w)) {
                // A document without a path or declarations opens its own Save as selector here,
                // so several may be open at once.
                SaveDocument(w, d, false);
            }
        }
        return true;
    case LB_CMD_EXIT:
        // Goes the same way as closing the window, so documents are stored and pages asked.
        SendWindowMessage(main, 0, ACT_TERMINATE, nullptr);
        return true;
    case LB_CMD_UNDO:
        if (page != nullptr) {
            PageUndo(page);
        }
        return true;
    case LB_CMD_REDO:
        if (page != nullptr) {
            PageRedo(page);
        }
        return true;
    case LB_CMD_CUT:
    case LB_CMD_COPY:
    case LB_CMD_PASTE:
    case LB_CMD_FLIP:
        return true;   // no action, as designed
    case LB_CMD_SELECT_ALL:
    case LB_CMD_SELECT_NONE:
    case LB_CMD_INVERSE:
        if (page != nullptr) {
            SelectPageGadgets(page, item == LB_CMD_SELECT_ALL ? 1 : item == LB_CMD_SELECT_NONE ? 0 : -1);
        }
        return true;
    case LB_CMD_REORDER:
        if (page != nullptr) {
            ReorderItemCodes(page);
        }
        return true;
    case LB_CMD_SETTINGS:
        OpenSettingsWindow(main);
        return true;
    case LB_CMD_HORIZONTAL:
    case LB_CMD_VERTICAL:
        if (page != nullptr) {
            CentreMarkedGadgets(page, item == LB_CMD_HORIZONTAL);
        }
        return true;
    case LB_CMD_SIZE_TO_CONTENT:
        if (page != nullptr) {
            SizeMarkedToContent(page);
        }
        return true;
    case LB_CMD_TAB_ORDER:
        if (page != nullptr) {
            StartTabOrder(page);
        }
        return true;
    case LB_CMD_KEYBOARD:
        if (lb->state != nullptr) {
            OpenApplicationCmdEditWindow(main, lb->state);
        }
        return true;
    case LB_CMD_ABOUT:
        About(main);
        return true;
    default:
        return false;
    }
}

void Terminate(T_LAYOUTBENCH *lb)
{
    t_Window *main = lb->window;
    // Must run before the windows close, since the paths are taken from the pages still open.
    StoreOpenDocuments(main, &config, lb->toolbar != nullptr ? lb->toolbar->window : nullptr);
    // False ends the attempt here: closing is not yet set and the setup is still attached, so the
    // window goes on working.
    if (!WaitForNDependantWindowLeft(main, 1)) {
        return;
    }
    // From now on MainWindowMsg ignores messages, so nothing works on menus that are being freed.
    lb->closing = true;
    if (lb->gadgetmenu.items.head != nullptr) {
        FreeMenuItem(&lb->gadgetmenu);
    }
    T_TOOL_SETUP *setup = lb->setup;
    // The setup is handed to the session call. With the pointer cleared, a late StoreOpenDocuments
    // returns without writing to it.
    lb->setup = nullptr;
    SaveAndCloseSessionApplication(main, setup);
}

}  // namespace

// ---- the interfaces ----------------------------------------------------------------------------------------------

void UpdateMainMenus(t_Window *main, T_PAGE_DOCUMENT *doc)
{
    T_LAYOUTBENCH *lb = FindLayoutbench(main);
    if (lb == nullptr) {
        return;
    }
    if (lb->filemenu != nullptr) {
        // The File menu is first enabled as a whole and then restricted, which leaves Open, Exit
        // and the recent files usable without a document.
        SetAllMenuItemFlags(lb->filemenu, MENUF_DISABLED, 0);
        const bool any = !Pages(main).empty();
        for (uint32_t code : {LB_CMD_CLOSE, LB_CMD_SAVE, LB_CMD_SAVE_AS}) {
            SetEnabled(FindMenuByItemCode(lb->filemenu, code), doc != nullptr);
        }
        for (uint32_t code : {LB_CMD_CLOSE_ALL, LB_CMD_SAVE_ALL}) {
            SetEnabled(FindMenuByItemCode(lb->filemenu, code), any);
        }
    }
    for (t_Menu *menu : {lb->editmenu, lb->layoutmenu}) {
        if (menu != nullptr) {
            SetAllMenuItemFlags(menu, MENUF_DISABLED, doc != nullptr ? 0 : 1);
        }
    }
    if (lb->editmenu != nullptr) {
        // Has to come after the loop above, which disables the whole Edit menu when no document is
        // active; the settings need none.
        SetEnabled(FindMenuByItemCode(lb->editmenu, LB_CMD_SETTINGS), true);
    }
    // The widths are noted before the two items are updated. The Edit menu is laid out again only
    // if one of them has changed its width.
    const uint16_t undowidth = lb->undoitem != nullptr ? lb->undoitem->w : 0;
    const uint16_t redowidth = lb->redoitem != nullptr ? lb->redoitem->w : 0;
    UpdateUndoMenuItems(lb->undoitem, lb->redoitem, doc);
    if (lb->editmenu != nullptr && ((lb->undoitem != nullptr && lb->undoitem->w != undowidth) ||
                                    (lb->redoitem != nullptr && lb->redoitem->w != redowidth))) {
        SetDetachedMenuWidth(main, lb->editmenu);
    }
    RefreshGadgetMenu(lb, doc);
    SetWindowSubTitle(main, doc != nullptr ? doc->name : nullptr);
}

bool SaveDocument(t_Window *page, T_PAGE_DOCUMENT *doc, bool asnew)
{
    if (doc == nullptr) {
        return false;
    }
    // A direct save needs declarations, a path and no request for a new name. Anything else leads
    // to the selector, so a document with a path but no declarations is asked for a name too.
    if (doc->declarations != 0 && !asnew && doc->path.text != nullptr && doc->path.text[0] != 0) {
        const bool saved = SavePage(page, doc->path.text);
        if (saved) {
            MarkPageModified(doc, false);
        }
        ActivatePage(page);
        return saved;
    }
    const bool haspath = doc->path.text != nullptr && doc->path.text[0] != 0;
    const std::string folder = haspath ? FolderOf(doc->path.text) : std::string(config.folder);
    OpenSelector(page, "Save Source as", "Save", folder.c_str(), haspath ? doc->path.text : nullptr, LB_REQ_SAVE);
    // False means not saved yet: the page gets the selector's answer and calls SaveDocumentAs.
    // CloseQueryYes relies on this.
    return false;
}

bool SaveDocumentAs(t_Window *page, const char *folder, const char *name, bool declare)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr || folder == nullptr || name == nullptr || name[0] == 0) {
        return false;
    }
    std::string file = name;
    const size_t slash = file.find_last_of("\\/");
    // The dot is searched for after the last slash, so one in a folder name does not count: "form"
    // and "v1.2\form" get ".cpp", while "form.h" stays.
    if (file.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) {
        file += ".cpp";
    }
    const std::string path = MakeFilename(folder, file.c_str());
    AllocString(path.c_str(), &doc->path);
    SetTitleBarHoverTitle(page, doc->path.text);
    const bool saved = SavePage(page, path.c_str());
    if (saved) {
        MarkPageModified(doc, false);
        if (declare) {
            // With a value other than 0 here, later saves go straight to the path. A value already
            // set is kept. The page's own selector asks for this; the main window's answer does
            // not.
            doc->declarations = doc->declarations != 0 ? doc->declarations : 1;
        }
    }
    StoreFolder(folder);
    return saved;
}

void StoreOpenDocuments(t_Window *main, T_PAGE_TOOL_CONFIG *c, t_Window *toolbar)
{
    T_LAYOUTBENCH *lb = FindLayoutbench(main);
    if (lb == nullptr || c == nullptr) {
        return;
    }
    // Back to front: reopened in this order, each activated, they stack as they did.
    std::vector<t_Window *> pages = Pages(main);
    std::reverse(pages.begin(), pages.end());
    std::vector<std::string> paths;
    for (t_Window *w : pages) {
        T_PAGE_DOCUMENT *d = w != toolbar ? FindPageDocument(w) : nullptr;
        // Pages never given a path cannot be reopened and are left out, as is the tool bar's
        // window.
        if (d != nullptr && d->path.text != nullptr && d->path.text[0] != 0) {
            paths.emplace_back(d->path.text);
        }
    }
    if (lb->setup == nullptr) {
        return;
    }
    const std::vector<uint8_t> block = WritePageToolConfig(*c, paths);
    // An empty block means that writing it failed; the setup then keeps its last good contents.
    if (!block.empty()) {
        WriteToolConfig(lb->setup, block.data(), uint32_t(block.size()));
    }
}

void ReopenDocuments(t_Window *main)
{
    T_LAYOUTBENCH *lb = FindLayoutbench(main);
    if (lb == nullptr || lb->reopen == nullptr) {
        return;
    }
    // The list is copied and released before the first page opens, so a second call finds nothing
    // and no document is opened twice.
    const std::vector<std::string> paths = *lb->reopen;
    delete lb->reopen;
    lb->reopen = nullptr;
    if (paths.empty()) {
        return;
    }
    t_Window *progress = NewProgressBar("Opening documents", uint32_t(paths.size()));
    for (size_t i = 0; i < paths.size(); i++) {
        UpdateProgressBar(progress, uint32_t(i + 1), paths[i].c_str());
        OpenAndActivate(lb, paths[i].c_str());
    }
    if (progress != nullptr) {
        KillProgressBar(progress);
    }
}

t_Window *OpenSettingsWindow(t_Window *main)
{
    // One settings window at a time: an open one is raised and returned instead.
    if (t_Window *open = RaiseChildNamed(main, kSettingsTitle)) {
        return open;
    }
    t_Window *w = NewLayoutbenchChild(main, kSettingsTitle, 236, 223, 340, 160, 0x827C, IDCMP_TERMINATE, SettingsMsg);
    if (w == nullptr) {
        return nullptr;
    }
    struct T_BOX {
        const char *name, *hover;
        uint32_t flag;
    };
    static constexpr T_BOX kBoxes[3] = {
        {"Optimise source generation", "Checking this will only generate the differences between each gadget.",
         LB_OPTIMISE_SOURCE},
        {"Order gadgets by type", "Checking this will save the gadgets ordered by type.", LB_ORDER_BY_TYPE},
        {"Save backups", "Checking this will save backups when document is saved.", LB_SAVE_BACKUPS},
    };
    const int16_t line = int16_t(GetActiveFontHeight() + 4);
    int16_t y = 8;
    for (uint32_t i = 0; i < 3; i++) {
        T_GADGETOBJECTINIT g{};
        g.type = GADGET_TYPE_CHECK_BOX;
        g.x = 8, g.y = y, g.base_width = 32, g.base_height = uint16_t(line);
        // Codes 1 to 3 are what SettingsMsg uses as the index into its flag table.
        g.item_code = i + 1;
        g.flags = GADGET_FLAGS_AUTOSIZE;
        g.init_val = (config.flags & kBoxes[i].flag) != 0 ? 1 : 0;
        g.hover_text = kBoxes[i].hover;
        const t_gadget *made = CreateGadget(w, kBoxes[i].name, g);
        // The next row starts below the height the box really got, as autosizing may change it; if
        // creation failed, the line height is used. With boxes 17 high the rows lie at 8, 27 and
        // 46.
        y = int16_t(y + (made != nullptr ? made->height : line) + 2);
    }
    T_GADGETOBJECTINIT text{};
    text.type = GADGET_TYPE_TEXT;
    text.x = 8, text.y = y, text.base_width = 300, text.base_height = uint16_t(line);
    text.flags = GADGET_FLAGS_BOLD | GADGET_FLAGS_NO_BORDER;
    CreateGadget(w, "Backup path", text);
    y = int16_t(y + line + 2);
    T_GADGETOBJECTINIT s{};
    s.type = GADGET_TYPE_STRING;
    s.x = 8, s.y = y, s.base_width = 300, s.base_height = 15;
    s.item_code = 50;
    s.max = 255;
    // The gadget gets the buffer in config itself, and SettingsMsg has no branch for this item.
    // config lives as long as the program, so the pointer outlasts the window. The maximum of 255
    // leaves room for the NUL.
    s.data = config.backuppath;
    s.words[0] = sizeof(config.backuppath);
    s.hover_text = "enter relative or absolute path";
    CreateGadget(w, "string", s);
    return w;
}

// Null for something that is not a window and for a window without this handler. Callers depend on
// that to do nothing. A node without a successor is the list's end, not a match.
T_LAYOUTBENCH *FindLayoutbench(t_Window *main)
{
    if (!IsWindow(main)) {
        return nullptr;
    }
    t_Node *n = FindNode(main->handlers.head, LAYOUTBENCH_MAIN_HANDLER);
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_LAYOUTBENCH *>(n) : nullptr;
}

T_LAYOUTBENCH *AttachLayoutbench(t_Window *main, APPLICATION_STATE *state)
{
    if (!IsWindow(main)) {
        return nullptr;
    }
    // BuildMenus needs a menu handler, so an existing one is used or a new one made before the
    // handler itself is created.
    if (FindMenuHandler(main) == nullptr && NewMenuHandler(main) == nullptr) {
        return nullptr;
    }
    T_MENU_HANDLER *menus = FindMenuHandler(main);
    // The list gets a block of the full T_LAYOUTBENCH size, which is why MainCommand and
    // MainRefresh can cast the handler back to it.
    auto *lb = reinterpret_cast<T_LAYOUTBENCH *>(NewHandler(&main->handlers, MainCommand, MainRefresh,
                                                            LAYOUTBENCH_MAIN_HANDLER, 0, sizeof(T_LAYOUTBENCH),
                                                            reinterpret_cast<uintptr_t>(main)));
    if (lb == nullptr) {
        return nullptr;
    }
    lb->window = main;
    lb->state = state;
    lb->config = &config;
    main->appdata = lb;
    // Without state the window still works through its menus, but it has no registered keys and no
    // recent files.
    if (state != nullptr) {
        for (const T_COMMAND &c : kCommands) {
            SetAppCommandGroup(state, c.group);
            RegisterAppCommand(state, c.name, c.description, c.item, c.key, 0);
        }
    }
    BuildMenus(lb, menus);
    lb->toolbar = NewToolBar(main, LAYOUTBENCH_TOOLBAR);
    for (const T_TOOL_ENTRY &e : kToolBar) {
        AddToolBarIcon(lb->toolbar, e.name, e.icon, e.itemcode);
    }
    // Starts with no active document, so the Edit and Layout menus are disabled apart from
    // Settings.
    UpdateMainMenus(main, nullptr);
    return lb;
}

uint32_t MainWindowMsg(t_Window *main, uint32_t item, uint32_t message, void *data)
{
    T_LAYOUTBENCH *lb = FindLayoutbench(main);
    if (lb == nullptr || lb->closing) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        Terminate(lb);
        return 1;
    case ACT_KEY:
        return lb->state != nullptr ? ExecuteAppCommand(lb->state, nullptr, static_cast<T_KEY_MSG *>(data)) : 0;
    case ACT_MENU_OPEN:
        UpdateMainMenus(main, ActiveDocument(lb));
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_FILE && data != nullptr) {
            const auto *file = static_cast<const T_DROPPED_FILE *>(data);
            if (file->folder != nullptr && file->name != nullptr) {
                const std::string path = MakeFilename(file->folder, file->name);
                // A dropped file joins the recent list only if it could be opened.
                if (OpenAndActivate(lb, path.c_str()) != nullptr) {
                    AddRecent(lb, path.c_str());
                }
            }
            return 1;
        }
        return 0;
    case ACT_FIRSTTIME_RUN:
        RebuildRecentMenus(lb);
        ReopenDocuments(main);
        return 0;
    case ACT_REQUESTER_OK: {
        auto *state = static_cast<T_FILE_SELECTOR *>(data);
        // The About box answers with the same message, but its data is not a file selector. The
        // item is therefore tested before state is read.
        if (item == LB_REQ_ABOUT || state == nullptr || state->handler.node.name == nullptr) {
            return 0;
        }
        if (item == LB_REQ_OPEN) {
            StoreFolder(state->folder);
            const std::string path = MakeFilename(state->folder, state->name);
            AddRecent(lb, path.c_str());
            OpenAndActivate(lb, path.c_str());
            return 1;
        }
        if (item == LB_REQ_SAVE) {
            if (T_PAGE_DOCUMENT *doc = ActiveDocument(lb)) {
                SaveDocumentAs(doc->window, state->folder, state->name, false);
                if (doc->path.text != nullptr) {
                    // The path is taken from the document, not from the selector, since
                    // SaveDocumentAs may have added an extension.
                    AddRecent(lb, doc->path.text);
                }
            }
            return 1;
        }
        return 0;
    }
    case APP_MENU_MESSAGE:
        return RunCommand(lb, item, data) ? 1 : 0;
    default:
        return 0;
    }
}

t_Window *OpenLayoutbenchWindow(T_CREATE_APPLICATION *record)
{
    if (record == nullptr || CurrentWindowManager() == nullptr) {
        return nullptr;
    }
    // A second start brings the open window to the front and returns null, so null does not always
    // mean a failure.
    if (t_Window *open = FindAppWindow(LAYOUTBENCH_NAME)) {
        ISetActiveWindow(open);
        return nullptr;
    }
    // Values from an earlier window are wiped, and the defaults must be in place before the block
    // is read, because ReadPageToolConfig leaves a field alone when its stored text is refused.
    config = T_PAGE_TOOL_CONFIG{};
    std::string defaultfolder = MakePathFromSystem("Projects\\LbFiles");
    std::snprintf(config.folder, sizeof(config.folder), "%s", defaultfolder.c_str());
    auto *stored = new std::vector<std::string>;
    T_TOOL_SETUP *setup = OpenToolSetup(LAYOUTBENCH_SETUP, 0);
    if (setup == nullptr) {
        // First run: the setup is created with the defaults and no documents. If that fails, the
        // window opens all the same and its settings are not stored.
        setup = CreateToolSetup(LAYOUTBENCH_SETUP, PAGE_CONFIG_BYTES, 0);
        const std::vector<uint8_t> block = WritePageToolConfig(config, {});
        if (setup != nullptr && !block.empty()) {
            WriteToolConfig(setup, block.data(), uint32_t(block.size()));
        }
    } else {
        ReadPageToolConfig(setup->config, setup->configsize, &config, stored);
    }
    if (record->state != nullptr) {
        AddRecentFileType(record->state, kRecentType, kRecentCount);
    }
    t_Window *main = OpenApplicationWindow(record, LAYOUTBENCH_NAME, kDefaultWidth, kDefaultHeight, kMainFlags,
                                           kMainMask, MainWindowMsg);
    T_LAYOUTBENCH *lb = nullptr;
    if (main != nullptr) {
        main->UserAreaColour = _IntBase.prefs.colours.SYSTEM_BACK;
        lb = AttachLayoutbench(main, record->state);
    }
    // Until the handler exists, the path list and the setup belong to this function, so they are
    // released here. After that, lb owns the list and holds the setup.
    if (lb == nullptr) {
        delete stored;
        if (main != nullptr) {
            RemoveWindow(main);
        }
        if (setup != nullptr) {
            RemoveResource(&setup->resource);
        }
        return nullptr;
    }
    lb->setup = setup;
    lb->reopen = stored;
    if (setup != nullptr) {
        // Both windows are added before the setup is executed, so that it covers them. The tool
        // bar is left out if it could not be made.
        AddToolSetupObject(setup, main, TSK_WINDOW, 0);
        if (lb->toolbar != nullptr) {
            AddToolSetupObject(setup, lb->toolbar->window, TSK_WINDOW, 1);
        }
        ExecuteToolSetup(setup, GenericToolSetupHandler);
    }
    // A file named in the start record is opened last, when lb is complete, and joins the recent
    // files if that worked.
    if (const char *file = CreateRecordFile(record)) {
        if (OpenAndActivate(lb, file) != nullptr) {
            AddRecent(lb, file);
        }
    }
    return main;
}
