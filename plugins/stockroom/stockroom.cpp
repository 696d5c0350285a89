// The tool's main window "Stockroom": its commands and menus, the text table "Stockroom", the
// set-up "AppResource" with its 28-byte block, the selectors and dropped block files.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "application/appcommands.h"
#include "application/drop.h"
#include "application/toolsetup.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "plugins/stockroom/stockroom.h"
#include "selectors/filesel.h"
#include "session/session.h"

namespace {

constexpr int16_t kDefaultWidth = 320, kDefaultHeight = 240;
constexpr uint32_t kMainFlags = 0x511FC;
// A message that StockroomToolMsg should answer needs its bit in this mask. APP_MENU_MESSAGE is
// handled there too, but has no bit here.
constexpr uint32_t kMainMask = IDCMP_TERMINATE | IDCMP_WINDOW_RESIZE | IDCMP_RECEIVE_OBJECT | IDCMP_MENU_OPEN | IDCMP_KEY |
                               IDCMP_FIRSTTIME_RUN | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                               IDCMP_REQUESTER_TERMINATE;
// kRecentCount is the length handed to AddRecentFileType, while kRecentShown only trims the File
// menu in UpdateMenus. Shown must not exceed kept, or the extra places stay empty.
constexpr uint32_t kRecentType = 1, kRecentCount = 4, kRecentShown = 2;

// Set by OpenStockroomTool once the window exists and cleared by ToolCmd when the handler is
// deleted. Outside that span it is null, so code reading it has to be ready for that.
T_STOCKROOM_TOOL *tool = nullptr;                // one instance

// The item code ties the parts together: the command is registered under it, BuildMenus places it
// by it and RunStockroomCommand switches on it.
struct T_STOCKROOM_COMMAND {
    const char *group, *name, *description;
    uint32_t item;
    uint16_t key;
};

// A command added here also needs a case in RunStockroomCommand and a place in BuildMenus. "About"
// is absent because BuildMenus creates its menu item by hand.
const T_STOCKROOM_COMMAND kCommands[] = {
    {"File", "New", "Create a new block", STOCKROOM_CMD_NEW, 294},
    {"File", "Open", "Open a block file", STOCKROOM_CMD_OPEN, 295},
    {"File", "Close", "Close the current block", STOCKROOM_CMD_CLOSE, 0},
    {"File", "Save", "Save the current block", STOCKROOM_CMD_SAVE, 299},
    {"File", "Save as", "Save the current block under a new name", STOCKROOM_CMD_SAVE_AS, 0},
    {"File", "Save all", "Save all open blocks", STOCKROOM_CMD_SAVE_ALL, 0},
    {"File", "Exit", "Exit the program", STOCKROOM_CMD_EXIT, 0},
    {"Options", "Option", "The tool's option", STOCKROOM_CMD_OPTION, 0},
};

// The command procedure of the "StockroomTool" handler; deletion is the one command it acts on.
// The cast to the tool record works because the handler is its first member.
uintptr_t ToolCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *t = reinterpret_cast<T_STOCKROOM_TOOL *>(handler);
        // The blocks go before their type: a block window still here lets go of its block.
        for (t_Node *c = IsWindow(t->window) ? t->window->children.head : nullptr; c != nullptr && c->succ != nullptr;
             c = c->succ) {
            // Children that are not block windows give null here and are passed over.
            T_BLOCK_WINDOW *bw = FindBlockWindow(reinterpret_cast<t_Window *>(c));
            if (bw != nullptr && bw->block != nullptr) {
                // The block window normally releases its block with its own handler. Clearing the
                // pointer after the release keeps that later deletion from releasing the same
                // block twice.
                RemoveResource(&bw->block->resource);
                bw->block = nullptr;
            }
        }
        // The type can go only now, since the loop above has released the blocks that belong to
        // it.
        RemoveBlockType();
        FreeMText(&t->texts);
        // From here on StockroomText falls back to its built-in words and StockroomToolMsg ignores
        // messages.
        if (tool == t) {
            tool = nullptr;
        }
    }
    return 0;
}

// Brings the option's check mark and the recent files in line with the tool's state. It runs when
// a menu opens, on the first run, after the option is toggled and after a file joins the recent
// list.
void UpdateMenus(T_STOCKROOM_TOOL *t)
{
    // The window is tested first because the menus belong to it; without a window or menu handler
    // there is nothing to update.
    T_MENU_HANDLER *menus = IsWindow(t->window) ? FindMenuHandler(t->window) : nullptr;
    if (menus == nullptr) {
        return;
    }
    if (t_Menu *item = FindMenuInHandler(menus, STOCKROOM_CMD_OPTION)) {
        item->flags = t->option != 0 ? uint16_t(item->flags | MENUF_CHECKED) : uint16_t(item->flags & ~MENUF_CHECKED);
    }
    if (t->filemenu != nullptr && t->state != nullptr) {
        // The trimming below works on what this call put into the menu, so it has to come first.
        AddRecentFilesToMenu(menus, t->filemenu, t->state, kRecentType, STOCKROOM_RECENT_ITEM);
        // Four are kept, the newest two shown (the list runs from the oldest).
        std::vector<t_Menu *> recent;
        // Lists end at a node without a successor, which is not an entry itself. The items are
        // collected before any is deleted, so the loop never steps on from a deleted node.
        for (t_Node *n = t->filemenu->items.head; n->succ != nullptr; n = n->succ) {
            if (reinterpret_cast<t_Menu *>(n)->itemcode == STOCKROOM_RECENT_ITEM) {
                recent.push_back(reinterpret_cast<t_Menu *>(n));
            }
        }
        // Deletes from the front until two are left: with 4 items, i = 0 and 1 go and 2 and 3
        // stay. Adding to i, rather than subtracting from size(), avoids unsigned wrap-around when
        // there are fewer than two.
        for (size_t i = 0; i + kRecentShown < recent.size(); i++) {
            DeleteMenuItem(recent[i]);
        }
        ReDetachMenu(t->window, t->filemenu);
    }
}

// Opens the stored set-up from the session's configuration path. When there is no path or the
// resource does not open, a new set-up with room for the 28-byte block is created, so null means
// that both ways failed.
T_TOOL_SETUP *OpenSetup(const char *name)
{
    char path[512] = "";
    _ExecBase.cipher.mode = 0;
    if (const char *made = MakeSessionConfigPath(name)) {
        std::snprintf(path, sizeof(path), "%s", made);
    }
    auto *setup = path[0] != 0 ? reinterpret_cast<T_TOOL_SETUP *>(OpenResource(&_ApplicationBase.toolsetups, path,
                                                                                uint16_t(RF_SHARE | RF_FULLPATH), 0))
                               : nullptr;
    return setup != nullptr ? setup : CreateToolSetup(name, STOCKROOM_CONFIG_SIZE, 0);
}

// Takes the option from the set-up. If the block cannot be read or does not parse, the option
// becomes 0 and a well-formed block is written at once, so the next read finds a valid one.
void ReadConfig(T_STOCKROOM_TOOL *t)
{
    uint8_t block[STOCKROOM_CONFIG_SIZE] = {};
    uint32_t option = 0;
    if (ReadToolConfig(t->setup, block, sizeof(block)) && ParseStockroomConfig(block, sizeof(block), &option)) {
        t->option = option;
        return;
    }
    t->option = 0;
    const std::vector<uint8_t> fresh = EncodeStockroomConfig(0);
    WriteToolConfig(t->setup, fresh.data(), uint32_t(fresh.size()));
}

// True for a window already marked deleted, or whose parent is. Such a window can still be in the
// child list, so the save loops ask this before using it.
bool Going(const t_Window *window)
{
    return window->node.type == NT_DELETED || (window->parent != nullptr && window->parent->node.type == NT_DELETED);
}

// The first live block window without a file that follows the given one in the child list, or the
// first of all when after is null. If after is not in the list, the result is null.
t_Window *NextWithoutFile(T_STOCKROOM_TOOL *t, const t_Window *after)
{
    bool past = after == nullptr;
    for (t_Node *c = t->window->children.head; c->succ != nullptr; c = c->succ) {
        auto *w = reinterpret_cast<t_Window *>(c);
        if (w == after) {
            past = true;
            continue;
        }
        T_BLOCK_WINDOW *bw = FindBlockWindow(w);
        if (past && bw != nullptr && !Going(w) && (bw->flags & STOCKROOM_HAS_FILE) == 0) {
            return w;
        }
    }
    return nullptr;
}

// Windows with a file are saved right away. The others need a name, and as only one selector can
// be open, they are taken one at a time: the first is asked for here and SelectorOk goes on to the
// next.
void SaveAll(T_STOCKROOM_TOOL *t)
{
    for (t_Node *c = t->window->children.head; c->succ != nullptr; c = c->succ) {
        auto *w = reinterpret_cast<t_Window *>(c);
        T_BLOCK_WINDOW *bw = FindBlockWindow(w);
        if (bw != nullptr && !Going(w) && (bw->flags & STOCKROOM_HAS_FILE) != 0) {
            SaveBlockWindow(bw, nullptr);
        }
    }
    if (t_Window *first = NextWithoutFile(t, nullptr)) {
        // The chain runs only if its first selector really opened; otherwise no answer would come
        // to continue it.
        t->saveall = OpenStockroomSelector(STOCKROOM_CMD_SAVE_AS, first) != nullptr;
    }
}

// Handles a confirmed selector, with mode telling open from save-as. An empty name or a path that
// does not fit the buffer ends it before anything is opened or saved.
void SelectorOk(T_STOCKROOM_TOOL *t, uint32_t mode, const T_FILE_SELECTOR *state)
{
    char joined[FILESEL_FOLDER_SIZE + FILESEL_NAME_SIZE];
    if (state == nullptr || state->name[0] == 0 || !JoinFileSelectorPath(state, joined, sizeof(joined))) {
        return;
    }
    if (mode == STOCKROOM_CMD_OPEN) {
        // Only a file that did open enters the recent list.
        if (OpenBlockWindow(t->window, joined, 0) != nullptr && t->state != nullptr) {
            AddRecentFile(t->state, joined, kRecentType);
            UpdateMenus(t);
        }
        return;
    }
    // Taken into a local and cleared first, because opening the next selector below sets
    // savetarget anew.
    t_Window *target = t->savetarget;
    t->savetarget = nullptr;
    // The recent list must get the path with its extension, as that is the name the file is saved
    // under.
    const std::string path = BlockSavePath(joined);
    if (T_BLOCK_WINDOW *bw = FindBlockWindow(target); bw != nullptr && SaveBlockWindow(bw, path.c_str())) {
        if (t->state != nullptr) {
            AddRecentFile(t->state, path.c_str(), kRecentType);
            UpdateMenus(t);
        }
        // The save was asked for by the close question, so the close now resumes. The mark is
        // cleared before the message is sent, since the window may be gone afterwards.
        if (bw->closing) {
            bw->closing = false;
            SendWindowMessage(target, 0, ACT_TERMINATE, nullptr);
        }
    }
    if (t->saveall) {
        // The search starts behind target, so a window whose save failed is not asked about again
        // in this round.
        if (t_Window *next = NextWithoutFile(t, target)) {
            OpenStockroomSelector(STOCKROOM_CMD_SAVE_AS, next);
        } else {
            t->saveall = false;
        }
    }
}

// The title's first letter as its menu key, or 0 when it is not an ASCII letter. A translated
// title may start with a byte of 128 or more, which must not be taken for a letter; "File" gives
// 'F'.
uint16_t TitleKey(const char *text)
{
    const auto c = static_cast<unsigned char>(text[0]);
    return c < 128 && std::isalpha(c) != 0 ? c : 0;
}

// Builds File, Options and Help. One init record serves all the calls, so its key has to be set or
// cleared before each of them, or an item would inherit the key of the one before.
bool BuildMenus(t_Window *window, T_STOCKROOM_TOOL *t)
{
    // The handler has to exist before titles can be added to it.
    if (NewMenuHandler(window) == nullptr) {
        return false;
    }
    T_MENU_HANDLER *menus = FindMenuHandler(window);
    if (menus == nullptr) {
        return false;
    }
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    const char *file = StockroomText(STOCKROOM_TEXT_FILE, "File");
    // Kept in the tool because UpdateMenus adds the recent files to this menu later.
    t->filemenu = AddApplicationMenuTitle(menus, &init, file, 0xE000, char(TitleKey(file)));
    // Each item with its key letter in its box (0 for the separators).
    const std::pair<uint32_t, char> fileitems[] = {
        {STOCKROOM_CMD_NEW, 'N'},  {STOCKROOM_CMD_OPEN, 'O'},    {STOCKROOM_CMD_CLOSE, 'C'},
        {0, 0},                    {STOCKROOM_CMD_SAVE, 'S'},    {STOCKROOM_CMD_SAVE_AS, 'a'},
        {STOCKROOM_CMD_SAVE_ALL, 'l'}, {0, 0},                   {STOCKROOM_CMD_EXIT, 'x'},
    };
    for (const auto &[code, key] : fileitems) {
        init.key = uint8_t(key);
        AddApplicationCmdMenus(t->state, menus, &init, {code});
    }
    init.key = 0;
    t->optionmenu = AddApplicationMenuTitle(menus, &init, "Options", 0xE002, 'O');
    init.key = 'C';
    AddApplicationCmdMenus(t->state, menus, &init, {STOCKROOM_CMD_OPTION});
    init.key = 0;
    AddApplicationMenuTitle(menus, &init, "Help", 0xE003, 'H');
    init.type = MENU_ITEM;
    init.itemcode = STOCKROOM_CMD_ABOUT;
    init.key = 'A';
    CreateObject(&menus->handler, const_cast<char *>("About"), &init);
    init.key = 0;
    return true;
}

// Answers ACT_TERMINATE of the main window. The option is written first, so it is stored even if
// the close stops at the block windows.
void CloseTool(T_STOCKROOM_TOOL *t)
{
    t_Window *window = t->window;
    const std::vector<uint8_t> block = EncodeStockroomConfig(t->option);
    WriteToolConfig(t->setup, block.data(), uint32_t(block.size()));
    // Block windows have to be gone before the tool is. If any stays, for instance because its
    // close was refused, the tool remains open with its set-up still attached.
    if (!WaitForNDependantWindowLeft(window, 0)) {
        return;
    }
    // The set-up is taken off the tool before it is handed over, and the tool record is not
    // touched after the call, since closing the window can delete it.
    T_TOOL_SETUP *setup = t->setup;
    t->setup = nullptr;
    SaveAndCloseSessionApplication(window, setup);
}

}  // namespace

// ---- shared with the block windows -------------------------------------------------------------

T_STOCKROOM_TOOL *StockroomTool()
{
    return tool;
}

// The table's text, or the fallback when the tool is closed, the table is not made, the index is
// out of range or the field is empty. Callers therefore get a usable string in each case, but must
// not free it.
const char *StockroomText(uint32_t index, const char *fallback)
{
    const char *text = tool != nullptr && tool->texts.made != 0 && index < CountMTextFields(&tool->texts)
        ? GetFieldInMText(&tool->texts, index)
        : nullptr;
    return text != nullptr && text[0] != 0 ? text : fallback;
}

bool ParseStockroomConfig(const uint8_t *block, uint32_t size, uint32_t *option)
{
    // The size is tested before the word at byte 12 is read, so a short block is never read past
    // its end. Both the real size and the stored one must be 28.
    if (block == nullptr || size != STOCKROOM_CONFIG_SIZE || Le32(block + 12) != STOCKROOM_CONFIG_SIZE) {
        return false;
    }
    *option = Le32(block + 16) != 0 ? 1 : 0;
    return true;
}

// Counterpart of ParseStockroomConfig. Of the seven 32-bit words, only the one at byte 12 (28) and
// the one at byte 16 (0 or 1) are set.
std::vector<uint8_t> EncodeStockroomConfig(uint32_t option)
{
    std::vector<uint8_t> block(STOCKROOM_CONFIG_SIZE, 0);
    PutLe32(block.data() + 12, STOCKROOM_CONFIG_SIZE);
    PutLe32(block.data() + 16, option != 0 ? 1 : 0);
    return block;
}

// The check ignores case and looks only at the last dot. "car.BLK" has its dot at 3 and length 7,
// so 4 characters remain and it is kept; "car.txt" becomes "car.txt.blk". In "a.blk\car" a
// separator follows the dot, so that dot belongs to a folder and the extension is added.
std::string BlockSavePath(const char *chosen)
{
    std::string path = chosen != nullptr ? chosen : "";
    const size_t dot = path.rfind('.');
    const bool blk = dot != std::string::npos && path.find_first_of("\\/:", dot) == std::string::npos &&
                     path.size() - dot == 4 && std::tolower(static_cast<unsigned char>(path[dot + 1])) == 'b' &&
                     std::tolower(static_cast<unsigned char>(path[dot + 2])) == 'l' &&
                     std::tolower(static_cast<unsigned char>(path[dot + 3])) == 'k';
    return blk ? path : path + BLOCK_EXTENSION;
}

// Opens the file selector for Open or Save as, with target the block window to save. Null means
// that no new selector was opened: the tool is closed, one is already up, or the target is no
// block window.
t_Window *OpenStockroomSelector(uint32_t mode, t_Window *target)
{
    if (tool == nullptr || !IsWindow(tool->window)) {
        return nullptr;
    }
    // Only one selector at a time, as the tool has a single selector and a single savetarget. The
    // one already open is brought to the front instead.
    if (IsWindow(tool->selector) && GetFileSelector(tool->selector) != nullptr) {
        ISetActiveWindow(tool->selector);
        return nullptr;
    }
    const bool open = mode == STOCKROOM_CMD_OPEN;
    T_BLOCK_WINDOW *bw = open ? nullptr : FindBlockWindow(target);
    if (!open && bw == nullptr) {
        return nullptr;
    }
    // The shared path buffer is copied before anything else runs.
    const std::string folder = MakeSystemPath(BLOCK_FOLDER);
    MakeEntireDirectory(folder.c_str());
    const std::string name = bw != nullptr ? bw->block->name : "";
    T_FILE_REQUESTER_INIT init{};
    init.owner = tool->window;
    // The mode comes back as the item of the requester messages, which is how StockroomToolMsg
    // tells the two selectors apart.
    init.item = mode;
    init.title = StockroomText(open ? STOCKROOM_TEXT_OPEN_TITLE : STOCKROOM_TEXT_SAVE_TITLE, open ? "Open" : "Save as");
    init.ok = StockroomText(open ? STOCKROOM_TEXT_OPEN : STOCKROOM_TEXT_SAVE, open ? "Open" : "Save");
    init.cancel = StockroomText(STOCKROOM_TEXT_CANCEL, "Cancel");
    init.folder = folder.c_str();
    init.name = name.c_str();
    init.pattern = "*.blk";
    tool->selector = NewFileSelector(&init);
    // Set only for a save selector that did open, so a failed one leaves no stale target.
    tool->savetarget = tool->selector != nullptr && !open ? target : nullptr;
    return tool->selector;
}

// Runs a command by its item code. True means the code is known, even if there was nothing to do,
// such as Save without a current block window.
bool RunStockroomCommand(uint32_t item)
{
    if (tool == nullptr) {
        return false;
    }
    T_BLOCK_WINDOW *bw = FindBlockWindow(tool->current);
    switch (item) {
    case STOCKROOM_CMD_NEW:
        // The counter rises before use, so new blocks are numbered from 1; 0 is what the calls
        // that open a file pass.
        OpenBlockWindow(tool->window, nullptr, ++tool->counter);
        return true;
    case STOCKROOM_CMD_OPEN:
        OpenStockroomSelector(STOCKROOM_CMD_OPEN, nullptr);
        return true;
    case STOCKROOM_CMD_CLOSE:
        if (bw != nullptr) {
            // Closing goes through the window's own message, so the window can ask about unsaved
            // changes before it goes.
            SendWindowMessage(bw->window, 0, ACT_TERMINATE, nullptr);
        }
        return true;
    case STOCKROOM_CMD_SAVE:
        if (bw != nullptr) {
            if ((bw->flags & STOCKROOM_HAS_FILE) != 0) {
                SaveBlockWindow(bw, nullptr);
            } else {
                // A block that has never been saved has no path, so Save turns into Save as.
                OpenStockroomSelector(STOCKROOM_CMD_SAVE_AS, bw->window);
            }
        }
        return true;
    case STOCKROOM_CMD_SAVE_AS:
        if (bw != nullptr) {
            OpenStockroomSelector(STOCKROOM_CMD_SAVE_AS, bw->window);
        }
        return true;
    case STOCKROOM_CMD_SAVE_ALL:
        SaveAll(tool);
        return true;
    case STOCKROOM_CMD_EXIT:
        SendWindowMessage(tool->window, 0, ACT_TERMINATE, nullptr);
        return true;
    case STOCKROOM_CMD_OPTION:
        // Flips between 0 and 1. The new value is stored in the set-up only when the tool closes.
        tool->option ^= 1;
        UpdateMenus(tool);
        return true;
    case STOCKROOM_CMD_ABOUT:
        if (t_Window *box = NewMsgBox(tool->window, StockroomText(STOCKROOM_TEXT_ABOUT_TITLE, "About Stockroom"),
                                      StockroomText(STOCKROOM_TEXT_ABOUT, "Stockroom"), 64, STOCKROOM_CMD_ABOUT,
                                      nullptr)) {
            SetMessageBoxIcon(box, tool->window->iconbank, 0);
        }
        return true;
    default:
        return false;
    }
}

// The main window's message procedure; a nonzero result marks the message as handled. Messages
// sent while the window is still being created find no tool yet and are left alone.
uint32_t StockroomToolMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (tool == nullptr || tool->window != window) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        CloseTool(tool);
        return 1;
    case ACT_KEY:
        return ExecuteAppCommand(tool->state, nullptr, static_cast<T_KEY_MSG *>(data));
    case ACT_FIRSTTIME_RUN:
    case ACT_MENU_OPEN:
        UpdateMenus(tool);
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_FILE && data != nullptr) {
            const auto *file = static_cast<const T_DROPPED_FILE *>(data);
            if (file->folder != nullptr && file->name != nullptr) {
                const std::string path = MakeFilename(file->folder, file->name);
                OpenBlockWindow(window, path.c_str(), 0);
            }
            return 1;
        }
        return 0;
    case ACT_REQUESTER_OK:
        if ((item == STOCKROOM_CMD_OPEN || item == STOCKROOM_CMD_SAVE_AS) && tool->selector != nullptr) {
            // Cleared before the call, because SelectorOk may open the next selector of a
            // save-all. Clearing it afterwards would lose that new one.
            tool->selector = nullptr;
            SelectorOk(tool, item, static_cast<const T_FILE_SELECTOR *>(data));
            return 1;
        }
        return 0;
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_TERMINATE:
        if (item == STOCKROOM_CMD_OPEN || item == STOCKROOM_CMD_SAVE_AS) {
            // Cancelling also drops what was waiting for the save: the pending close of the target
            // window and the rest of a save-all.
            if (T_BLOCK_WINDOW *bw = FindBlockWindow(tool->savetarget)) {
                bw->closing = false;
            }
            tool->selector = nullptr;
            tool->savetarget = nullptr;
            tool->saveall = false;
        }
        return 0;
    case APP_MENU_MESSAGE:
        if (item == STOCKROOM_RECENT_ITEM) {
            if (const char *picked = PickedRecentFile(data)) {
                // Copied, so the path stays intact whatever opening the window does to the recent
                // list.
                const std::string path = picked;
                OpenBlockWindow(window, path.c_str(), 0);
            }
            return 1;
        }
        // Codes that are not commands of the tool return 0 and stay open to other handling.
        return RunStockroomCommand(item) ? 1 : 0;
    default:
        return 0;
    }
}

// Starts the tool. Type, set-up and window are made in that order, and a failure undoes the steps
// before it. Null is also returned when the tool is already open; its window is then activated.
t_Window *OpenStockroomTool(T_CREATE_APPLICATION *record)
{
    if (record == nullptr || CurrentWindowManager() == nullptr) {
        return nullptr;
    }
    if (t_Window *open = IFindWindow(STOCKROOM_MAIN_NAME)) {
        ISetActiveWindow(open);
        return nullptr;
    }
    if (!InstallBlockType()) {
        return nullptr;
    }
    T_TOOL_SETUP *setup = OpenSetup(STOCKROOM_SETUP_NAME);
    if (setup == nullptr) {
        RemoveBlockType();
        return nullptr;
    }
    t_Window *window = nullptr;
    auto *t = static_cast<T_STOCKROOM_TOOL *>(OpenApplicationToolWindow(record, STOCKROOM_MAIN_NAME, kDefaultWidth,
                                                                        kDefaultHeight, kMainFlags, kMainMask,
                                                                        StockroomToolMsg, ToolCmd,
                                                                        STOCKROOM_TOOL_HANDLER,
                                                                        sizeof(T_STOCKROOM_TOOL), &window));
    if (t == nullptr) {
        // No tool owns the set-up yet, so it is released here by hand, before the block type goes.
        RemoveResource(&setup->resource);
        RemoveBlockType();
        return nullptr;
    }
    // Set before the texts and menus, since StockroomText reads the table through this pointer.
    tool = t;
    t->window = window;
    t->state = record->state;
    t->setup = setup;
    window->appdata = t;
    InitMText(&t->texts, STOCKROOM_TEXT_COUNT);
    InstallMTextFromScript(&t->texts, STOCKROOM_TEXT_TABLE, "Common");
    if (record->state != nullptr) {
        // The commands are registered before BuildMenus, which refers to them by item code alone.
        for (const T_STOCKROOM_COMMAND &c : kCommands) {
            SetAppCommandGroup(record->state, c.group);
            RegisterAppCommand(record->state, c.name, c.description, c.item, c.key, 0);
        }
        AddRecentFileType(record->state, kRecentType, kRecentCount);
    }
    BuildMenus(window, t);
    AddToolSetupObject(setup, window, 0, 0);
    // The option is read after the window is attached to the set-up and before the first menu
    // update shows its check mark.
    ReadConfig(t);
    ExecuteToolSetup(setup, GenericToolSetupHandler);
    // A file passed at start is opened last, when the type, the texts and the tool pointer that
    // block windows use are in place.
    if (const char *file = CreateRecordFile(record)) {
        OpenBlockWindow(window, file, 0);
    }
    return window;
}
