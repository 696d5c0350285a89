// The tool's main window "Colour Palette": its commands, keys and menus, the text table
// "Palette", the set-up "AppPalette" with the palettes left open, dropped files.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "application/appcommands.h"
#include "application/drop.h"
#include "application/toolsetup.h"
#include "exec/files.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "plugins/palette/palette.h"
#include "selectors/filesel.h"
#include "session/session.h"

namespace {

constexpr int16_t kDefaultWidth = 320, kDefaultHeight = 240;
constexpr uint32_t kMainFlags = 0x511FC;
constexpr uint32_t kMainMask = IDCMP_TERMINATE | IDCMP_WINDOW_RESIZE | IDCMP_RECEIVE_OBJECT | IDCMP_MENU_OPEN | IDCMP_KEY |
                               IDCMP_FIRSTTIME_RUN | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                               IDCMP_REQUESTER_TERMINATE;
// Byte layout of the stored block: the four run-time words fill offsets 0 to 15, the size of the
// whole block is at 16 and the number of names at 20, so the first name record starts at 24.
// ParsePaletteToolState and EncodePaletteToolState both rely on these offsets and must change
// together.
constexpr uint32_t kStateHeader = 24;          // four run-time words, the size, the count
constexpr uint32_t kTextCount = 16;
constexpr uint32_t kRecentType = 1, kRecentCount = 4;

// Set by OpenPaletteTool once the window and its record exist, cleared by ToolCmd when the record
// is deleted. The functions shared with the palette windows can run outside that span, so they
// test it for null and then do nothing or give a null, false or fallback answer.
T_PALETTE_TOOL *tool = nullptr;                // one instance

struct T_PALETTE_COMMAND {
    const char *group, *name, *description;
    uint32_t item;
    uint16_t key;
};

// The item code ties a row to the rest: BuildPaletteMenus picks commands by it and
// RunPaletteCommand switches on it. A new command needs a row here, a case in that switch and, to
// be seen in a menu, a place in one of the menu lists. "About" has no row because it is made as a
// plain menu item.
const T_PALETTE_COMMAND kCommands[] = {
    {"File", "New", "Create a new document", PALETTE_CMD_NEW, 294},
    {"File", "Open", "Open an existing document", PALETTE_CMD_OPEN, 295},
    {"File", "Close", "Close the active document", PALETTE_CMD_CLOSE, 0},
    {"File", "Export", "Export the document as a text file", PALETTE_CMD_EXPORT, 0},
    {"File", "Save", "Save the active document", PALETTE_CMD_SAVE, 299},
    {"File", "Save as", "Save the active document under a new name", PALETTE_CMD_SAVE_AS, 0},
    {"File", "Save all", "Save all open documents", PALETTE_CMD_SAVE_ALL, 0},
    {"File", "Exit", "Exit the program", PALETTE_CMD_EXIT, 0},
    {"Control", "Delete", "Delete current palette entry", PALETTE_CMD_DELETE, 265},
    {"Control", "Pick", "Pick colour", PALETTE_CMD_PICK, 32},
    {"Tools", "Keyboard", "Customise keyboard", PALETTE_CMD_KEYBOARD, 0},
};

// Releases what the tool record owns when its handler is deleted. The cast holds only while the
// handler is the first part of T_PALETTE_TOOL. A context menu whose list head is null was never
// set up and is skipped.
uintptr_t ToolCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *t = reinterpret_cast<T_PALETTE_TOOL *>(handler);
        if (t->contextmenu.items.head != nullptr) {
            FreeMenuItem(&t->contextmenu);
        }
        FreeMText(&t->texts);
        // The shared pointer is cleared only when it names this record, so deleting a record that
        // OpenPaletteTool has not yet published leaves it alone.
        if (tool == t) {
            tool = nullptr;
        }
    }
    return 0;
}

void RegisterCommands(APPLICATION_STATE *state)
{
    if (state == nullptr) {
        return;
    }
    for (const T_PALETTE_COMMAND &c : kCommands) {
        SetAppCommandGroup(state, c.group);
        RegisterAppCommand(state, c.name, c.description, c.item, c.key, 0);
    }
    AddRecentFileType(state, kRecentType, kRecentCount);
}

void UpdateRecentFiles(T_PALETTE_TOOL *t)
{
    RefreshRecentFilesMenu(t->window, t->filemenu, t->state, kRecentType, PALETTE_RECENT_ITEM);
}

// ---- the set-up ----------------------------------------------------------------------------

uint32_t Word(const uint8_t *p)
{
    // Low byte first, read one byte at a time, so p may have any alignment; name records of odd
    // length put later words at odd offsets. Each byte is widened before its shift, since a byte
    // of 128 or more shifted by 24 would not fit a signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The inverse of Word: 32 is appended as the bytes 32, 0, 0, 0, whatever the byte order of the
// machine.
void PutWord(std::string *out, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        out->push_back(char(v >> (8 * i)));
    }
}

// A new 24-byte block in place of the stored one.
void ResetToolState(T_TOOL_SETUP *setup)
{
    FreeMem(setup->config, setup->configsize);
    setup->config = AllocMemC(kStateHeader);
    setup->configsize = setup->config != nullptr ? kStateHeader : 0;
    if (setup->config != nullptr) {
        auto *p = static_cast<uint8_t *>(setup->config);
        // Sets just the low byte of the size word, which is enough for 24. The other bytes must
        // already be zero, so that the block parses as size 24 with no names.
        p[16] = kStateHeader;
    }
}

void ReplaceToolState(T_TOOL_SETUP *setup, const std::string &block)
{
    // The new block is allocated before the old one is freed: when memory runs out, the set-up
    // keeps its former block and size instead of losing both.
    void *copy = AllocMem(uint32_t(block.size()));
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, block.data(), block.size());
    FreeMem(setup->config, setup->configsize);
    setup->config = copy;
    setup->configsize = uint32_t(block.size());
}

// The stored palettes' names, tested against the block's own size; a damaged block is
// replaced by a new one.
std::vector<std::string> StoredPalettes(T_TOOL_SETUP *setup)
{
    std::vector<std::string> names;
    if (setup == nullptr) {
        return names;
    }
    const auto *p = static_cast<const uint8_t *>(setup->config);
    const uint32_t size = setup->configsize;
    if (!ParsePaletteToolState(p, size, &names)) {
        // The parser appends names as it goes, so a block that fails at its third record has
        // already left two in the vector. They are dropped, so a damaged block restores nothing
        // rather than a part.
        names.clear();
        ResetToolState(setup);
    }
    return names;
}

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
    // A path that cannot be made and a resource that does not open both end here with a fresh
    // set-up, so the caller sees null only when creating one fails too.
    return setup != nullptr ? setup : CreateToolSetup(name, kStateHeader, 0);
}

// ---- dropped files ---------------------------------------------------------------------------

void DropFile(T_PALETTE_TOOL *t, const T_DROPPED_FILE *file)
{
    if (file == nullptr || file->folder == nullptr || file->name == nullptr) {
        return;
    }
    const std::string path = MakeFilename(file->folder, file->name);
    // The kind is judged from the name's extension alone; the file is not opened to find out.
    // Other kinds are ignored.
    switch (PaletteDropKind(file->name)) {
    case PALETTE_DROP_PALETTE:
        OpenPaletteDocument(t->window, path.c_str(), 0);
        break;
    case PALETTE_DROP_TEXTURE:
        ImportTextureFile(t->window, path.c_str());
        break;
    case PALETTE_DROP_BANK:
        ImportBankFile(t->window, path.c_str());
        break;
    default:
        break;
    }
}

// ---- the file selectors ----------------------------------------------------------------------

bool Going(const t_Window *window)
{
    // A deleted window can still be linked in its parent's child list for a while, so the walks of
    // "Save all" must skip it. A window under a deleted parent counts as going as well.
    return window->node.type == NT_DELETED || (window->parent != nullptr && window->parent->node.type == NT_DELETED);
}

// The next palette window without a file that "Save all" names, or null.
t_Window *NextUnsaved(T_PALETTE_TOOL *t, const t_Window *after)
{
    // With no starting window the search begins at once; otherwise it begins behind the given one.
    // The lists end in a node whose succ is null, so that end node is never cast to a window and
    // an empty list runs no turn.
    bool past = after == nullptr;
    for (t_Node *c = t->window->children.head; c->succ != nullptr; c = c->succ) {
        auto *w = reinterpret_cast<t_Window *>(c);
        if (w == after) {
            past = true;
            continue;
        }
        T_PALETTE_DOC *d = FindPaletteDoc(w);
        if (past && d != nullptr && !Going(w) && (d->flags & PALETTE_HAS_FILE) == 0) {
            return w;
        }
    }
    return nullptr;
}

// Takes the answer of either selector. An empty name or a path that does not fit the buffer is
// dropped before any state changes. Opening ends early; saving uses the window that
// OpenPaletteSelector stored, not the current palette, because the user may have activated another
// one meanwhile.
void SelectorOk(T_PALETTE_TOOL *t, uint32_t mode, const T_FILE_SELECTOR *state)
{
    char joined[FILESEL_FOLDER_SIZE + FILESEL_NAME_SIZE];
    if (state == nullptr || state->name[0] == 0 || !JoinFileSelectorPath(state, joined, sizeof(joined))) {
        return;
    }
    if (mode == PALETTE_CMD_OPEN) {
        if (t->state != nullptr) {
            AddRecentFile(t->state, joined, kRecentType);
            UpdateRecentFiles(t);
        }
        OpenPaletteDocument(t->window, joined, 0);
        return;
    }
    // The target is taken and cleared first, because opening the next selector further down stores
    // a new one in the same field.
    t_Window *target = t->savetarget;
    t->savetarget = nullptr;
    if (T_PALETTE_DOC *doc = FindPaletteDoc(target)) {
        SavePaletteDocument(doc, PaletteSavePath(joined).c_str());
    }
    // "Save all" names the next palette without a file.
    if (t->saveall) {
        // The search goes on behind the window just handled, so a palette whose save failed is not
        // asked for again in the same round.
        if (t_Window *next = NextUnsaved(t, target)) {
            OpenPaletteSelector(PALETTE_CMD_SAVE_AS, next);
        } else {
            t->saveall = false;
        }
    }
}

// Works in two stages: palettes with a file are written at once, then a selector is opened for the
// first one without a file. From there SelectorOk carries the chain on, one selector for each
// answer, while saveall stays set.
void SaveAll(T_PALETTE_TOOL *t)
{
    for (t_Node *c = t->window->children.head; c->succ != nullptr; c = c->succ) {
        auto *w = reinterpret_cast<t_Window *>(c);
        T_PALETTE_DOC *d = FindPaletteDoc(w);
        if (d != nullptr && !Going(w) && (d->flags & PALETTE_HAS_FILE) != 0) {
            SavePaletteDocument(d, nullptr);
        }
    }
    if (t_Window *first = NextUnsaved(t, nullptr)) {
        // The chain starts only if a selector really opened. When another one is already up,
        // OpenPaletteSelector activates it and returns null, and its answer must not be taken as
        // part of "Save all".
        t->saveall = OpenPaletteSelector(PALETTE_CMD_SAVE_AS, first) != nullptr;
    }
}

// A title's key letter: its first, when it is a letter of a to z or A to Z.
uint16_t TitleKey(const char *text)
{
    // The cast matters because isalpha is undefined for negative values, which a plain char above
    // 127 can be. "File" gives 'F'; an empty title gives 0, as its NUL is no letter.
    const auto c = static_cast<unsigned char>(text[0]);
    return c < 128 && std::isalpha(c) != 0 ? c : 0;
}

// ---- menu states -------------------------------------------------------------------------------

void SetItem(t_Window *window, uint32_t code, bool enabled)
{
    T_MENU_HANDLER *menus = FindMenuHandler(window);
    t_Menu *item = menus != nullptr ? FindMenuInHandler(menus, code) : nullptr;
    if (item != nullptr) {
        // Only the disabled bit changes, so the item's other flags survive. A window without menus
        // or an unknown code is passed over.
        item->flags = enabled ? uint16_t(item->flags & ~MENUF_DISABLED) : uint16_t(item->flags | MENUF_DISABLED);
    }
}

uint32_t CountPaletteWindows(t_Window *main)
{
    uint32_t n = 0;
    for (t_Node *c = main->children.head; c->succ != nullptr; c = c->succ) {
        n += FindPaletteDoc(reinterpret_cast<t_Window *>(c)) != nullptr ? 1 : 0;
    }
    return n;
}

// Runs when a menu is about to open, so the states need no upkeep as palettes come and go. "Save"
// wants a file to write to, while "Save as" needs only a current palette.
void UpdateMenuStates(T_PALETTE_TOOL *t)
{
    T_PALETTE_DOC *doc = CurrentPaletteDoc();
    SetItem(t->window, PALETTE_CMD_CLOSE, doc != nullptr);
    SetItem(t->window, PALETTE_CMD_SAVE_AS, doc != nullptr);
    SetItem(t->window, PALETTE_CMD_SAVE, doc != nullptr && (doc->flags & PALETTE_HAS_FILE) != 0);
    SetItem(t->window, PALETTE_CMD_SAVE_ALL, CountPaletteWindows(t->window) > 0);
}

void CloseTool(T_PALETTE_TOOL *t)
{
    t_Window *window = t->window;
    // The list of open palettes must be taken before the wait below, since that wait is for the
    // dependent windows to go and a later walk could find none of them. If the wait fails, the
    // tool stays and t->setup is still held.
    SavePaletteToolState(window, t->setup);
    if (!WaitForNDependantWindowLeft(window, 0)) {
        return;
    }
    // The block was made while the palettes were open; it stands.
    T_TOOL_SETUP *setup = t->setup;
    t->setup = nullptr;
    SaveAndCloseSessionApplication(window, setup);
}

}  // namespace

// ---- shared with the palette windows -------------------------------------------------------------

T_PALETTE_TOOL *PaletteTool()
{
    return tool;
}

// Gives the table's text for an index, or the fallback when there is no tool, the table was not
// made, the index is past its end or the field is empty. Callers that pass a real fallback
// therefore never get null.
const char *PaletteToolText(uint32_t index, const char *fallback)
{
    const char *text = tool != nullptr && tool->texts.made != 0 && index < CountMTextFields(&tool->texts)
        ? GetFieldInMText(&tool->texts, index)
        : nullptr;
    return text != nullptr && text[0] != 0 ? text : fallback;
}

// The document is looked up from the window on each call instead of being stored, so no document
// pointer is kept here that could outlive its window.
T_PALETTE_DOC *CurrentPaletteDoc()
{
    return tool != nullptr ? FindPaletteDoc(tool->currentdoc) : nullptr;
}

void SetCurrentPaletteDoc(t_Window *window)
{
    if (tool == nullptr) {
        return;
    }
    T_PALETTE_DOC *doc = FindPaletteDoc(window);
    tool->currentdoc = doc != nullptr ? window : nullptr;
    // The name is copied, cut to the size of the hover field, so the text does not depend on the
    // document's lifetime. A window that is no palette clears both the text and the current
    // window.
    std::snprintf(tool->hover, sizeof(tool->hover), "%s", doc != nullptr ? doc->palette->name : "");
}

void ForgetPaletteWindow(t_Window *window)
{
    // Compared by address: the window's handlers are going when this runs.
    if (tool != nullptr && tool->currentdoc == window) {
        tool->currentdoc = nullptr;
        tool->hover[0] = 0;
    }
}

void OpenPaletteContextMenu(T_PALETTE_DOC *, int16_t x, int16_t y)
{
    if (tool != nullptr && tool->contextmenu.items.head != nullptr) {
        OpenContextMenu(&tool->contextmenu, x, y, nullptr, nullptr);
    }
}

// Checks the block against its real size and appends each name. False can leave names partly
// filled, so the caller must clear them. The four run-time words are not looked at.
bool ParsePaletteToolState(const uint8_t *p, uint32_t size, std::vector<std::string> *names)
{
    if (p == nullptr || size < kStateHeader || Word(p + 16) != size) {
        return false;
    }
    const uint32_t count = Word(p + 20);
    uint32_t at = kStateHeader;
    for (uint32_t i = 0; i < count; i++) {
        // Here at is never more than size, so the unsigned subtraction cannot wrap. A count that
        // is too large fails here when the bytes run out, since each record takes at least five.
        if (size - at < 4) {
            return false;
        }
        const uint32_t length = Word(p + at);
        at += 4;
        // One NUL, the last byte: a name with another inside would not be the name it stores.
        if (length == 0 || length > size - at || std::memchr(p + at, 0, length) != p + at + length - 1) {
            return false;
        }
        // For one palette "Red" the length word at 24 is 4, the text lies at 28 to 31, and at ends
        // on 32, which must equal the size. Bytes left over after the last record make the block
        // invalid.
        names->emplace_back(reinterpret_cast<const char *>(p + at));
        at += length;
    }
    return at == size;
}

// Writes what ParsePaletteToolState reads. The body is built first because the header needs its
// length: "Red" gives a body of 4 + 4 bytes and a size word of 32. Each length counts the closing
// NUL, so an empty name is stored with length 1.
std::string EncodePaletteToolState(const std::vector<std::string> &names)
{
    std::string body;
    for (const std::string &n : names) {
        PutWord(&body, uint32_t(n.size() + 1));
        body += n;
        body.push_back(0);
    }
    std::string block;
    for (int i = 0; i < 4; i++) {
        PutWord(&block, 0);
    }
    PutWord(&block, uint32_t(kStateHeader + body.size()));
    PutWord(&block, uint32_t(names.size()));
    return block + body;
}

// Replaces the stored list by the palettes open now, in the order of the window's children. With
// none open, a bare header with count 0 is stored, so the next start restores nothing.
void SavePaletteToolState(t_Window *main, T_TOOL_SETUP *setup)
{
    if (!IsWindow(main) || setup == nullptr) {
        return;
    }
    std::vector<std::string> names;
    for (t_Node *c = main->children.head; c->succ != nullptr; c = c->succ) {
        auto *w = reinterpret_cast<t_Window *>(c);
        T_PALETTE_DOC *doc = FindPaletteDoc(w);
        // Only a palette with a file can be opened again.
        if (doc != nullptr && (doc->flags & PALETTE_HAS_FILE) != 0) {
            names.emplace_back(doc->palette->name);
        }
    }
    ReplaceToolState(setup, EncodePaletteToolState(names));
}

uint32_t PaletteDropKind(const char *name)
{
    const char *dot = name != nullptr ? std::strrchr(name, '.') : nullptr;
    // A separator behind the last dot means the dot belongs to a folder, as in "a.b/c", and the
    // name has no extension. "x.old.Pal" counts as a palette, because only the last dot matters
    // and case is folded below.
    if (dot == nullptr || std::strpbrk(dot, "\\/:") != nullptr) {
        return PALETTE_DROP_NONE;
    }
    std::string ext = dot + 1;
    for (char &c : ext) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    if (ext == "PAL") {
        return PALETTE_DROP_PALETTE;
    }
    if (ext == "TEX" || ext == "TGA" || ext == "BMP") {
        return PALETTE_DROP_TEXTURE;
    }
    return ext == "BNK" ? PALETTE_DROP_BANK : PALETTE_DROP_NONE;
}

// Needs the commands registered and the texts loaded, since it builds the menus from item codes
// and takes titles through PaletteToolText. The context menu has an init block of its own, so its
// menu pointer does not carry over into the window's menus.
bool BuildPaletteMenus(t_Window *window, T_PALETTE_TOOL *t)
{
    if (NewMenuHandler(window) == nullptr) {
        return false;
    }
    T_MENU_HANDLER *menus = FindMenuHandler(window);
    if (menus == nullptr) {
        return false;
    }
    InitContextMenu(&t->contextmenu, "Palette menu");
    T_MENUOBJECTINIT context{};
    context.menu = &t->contextmenu;
    context.icon = NO_ICON;
    AddApplicationCmdMenus(t->state, menus, &context, {PALETTE_CMD_PICK, PALETTE_CMD_DELETE});
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    const char *file = PaletteToolText(PALETTE_TEXT_FILE, "File");
    t->filemenu = AddApplicationMenuTitle(menus, &init, file, 0xE000, TitleKey(file));
    AddApplicationCmdMenus(t->state, menus, &init,
                           {PALETTE_CMD_NEW, PALETTE_CMD_OPEN, PALETTE_CMD_CLOSE, 0, PALETTE_CMD_EXPORT, 0,
                            PALETTE_CMD_SAVE, PALETTE_CMD_SAVE_AS, PALETTE_CMD_SAVE_ALL, 0, PALETTE_CMD_EXIT});
    AddApplicationMenuTitle(menus, &init, "Tools", 0xE002, 'T');
    AddApplicationCmdMenus(t->state, menus, &init, {PALETTE_CMD_KEYBOARD});
    const char *help = PaletteToolText(PALETTE_TEXT_HELP, "Help");
    AddApplicationMenuTitle(menus, &init, help, 0xE003, TitleKey(help));
    init.type = MENU_ITEM;
    init.itemcode = PALETTE_CMD_ABOUT;
    CreateObject(&menus->handler, const_cast<char *>(PaletteToolText(PALETTE_TEXT_ABOUT_ITEM, "About")), &init);
    return true;
}

// Returns whether the code is a known command, not whether it did something: "Save" with no
// current palette still returns true, so the message counts as handled.
bool RunPaletteCommand(uint32_t item)
{
    if (tool == nullptr) {
        return false;
    }
    T_PALETTE_DOC *doc = CurrentPaletteDoc();
    switch (item) {
    case PALETTE_CMD_NEW:
        OpenPaletteDocument(tool->window, nullptr, ++tool->counter);
        return true;
    case PALETTE_CMD_CLOSE:
        if (doc != nullptr) {
            // The palette is asked to end by message, so its own window procedure decides how it
            // closes. "Exit" does the same with the main window, which leads back to CloseTool.
            SendWindowMessage(doc->window, 0, ACT_TERMINATE, nullptr);
        }
        return true;
    case PALETTE_CMD_SAVE:
        if (doc != nullptr && (doc->flags & PALETTE_HAS_FILE) != 0) {
            SavePaletteDocument(doc, nullptr);
        }
        return true;
    case PALETTE_CMD_OPEN:
        OpenPaletteSelector(PALETTE_CMD_OPEN, nullptr);
        return true;
    case PALETTE_CMD_SAVE_AS:
        if (doc != nullptr) {
            OpenPaletteSelector(PALETTE_CMD_SAVE_AS, doc->window);
        }
        return true;
    case PALETTE_CMD_SAVE_ALL:
        SaveAll(tool);
        return true;
    case PALETTE_CMD_EXIT:
        SendWindowMessage(tool->window, 0, ACT_TERMINATE, nullptr);
        return true;
    case PALETTE_CMD_EXPORT:
        if (doc != nullptr) {
            ExportPaletteText(doc->palette);
        }
        return true;
    case PALETTE_CMD_DELETE:
    case PALETTE_CMD_PICK:
        if (doc != nullptr) {
            SendWindowMessage(doc->window, item, APP_MENU_MESSAGE, nullptr);
        }
        return true;
    case PALETTE_CMD_KEYBOARD:
        OpenApplicationCmdEditWindow(tool->window, tool->state);
        return true;
    case PALETTE_CMD_ABOUT:
        if (t_Window *box = NewMsgBox(tool->window, PaletteToolText(PALETTE_TEXT_ABOUT_TITLE, "About Palette"),
                                      PaletteToolText(PALETTE_TEXT_ABOUT, "Palette"), 64, PALETTE_CMD_ABOUT, nullptr)) {
            SetMessageBoxIcon(box, tool->window->iconbank, 2);
        }
        return true;
    default:
        return false;
    }
}

// The window procedure can be called while OpenApplicationToolWindow is still running, when tool
// is null; such messages get 0. After that, each message is sent on with the one tool record.
uint32_t PaletteToolMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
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
        UpdateRecentFiles(tool);
        return 0;
    case ACT_MENU_OPEN:
        UpdateMenuStates(tool);
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_FILE) {
            DropFile(tool, static_cast<const T_DROPPED_FILE *>(data));
            return 1;
        }
        return 0;
    case ACT_REQUESTER_OK:
        if ((item == PALETTE_CMD_OPEN || item == PALETTE_CMD_SAVE_AS) && tool->selector != nullptr) {
            // The selector closes after its answer: its window is not kept.
            tool->selector = nullptr;
            // The selector field has to be null by now: in a "Save all" round this call opens the
            // next selector, and OpenPaletteSelector would otherwise find the old window and
            // merely activate it.
            SelectorOk(tool, item, static_cast<const T_FILE_SELECTOR *>(data));
            return 1;
        }
        return 0;
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_TERMINATE:
        if (item == PALETTE_CMD_OPEN || item == PALETTE_CMD_SAVE_AS) {
            // The owner hears one answer a selector: this one ends "Save all" too.
            tool->selector = nullptr;
            tool->savetarget = nullptr;
            tool->saveall = false;
        }
        return 0;
    case APP_MENU_MESSAGE:
        if (item == PALETTE_RECENT_ITEM) {
            if (const char *picked = PickedRecentFile(data)) {
                // The path is copied out of the message data before the document opens, so it
                // stays valid whatever that call does to the recent files.
                const std::string path = picked;
                OpenPaletteDocument(window, path.c_str(), 0);
            }
            return 1;
        }
        return RunPaletteCommand(item) ? 1 : 0;
    default:
        return 0;
    }
}

// Adds the extension unless the last four characters already match it in any case. They are
// lowered before the comparison, so the constant must be four characters in lower case. A path
// shorter than four gets it added.
std::string PaletteSavePath(const char *chosen)
{
    const std::string path = chosen != nullptr ? chosen : "";
    std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    for (char &c : tail) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return tail == PALETTE_EXTENSION ? path : path + PALETTE_EXTENSION;
}

t_Window *OpenPaletteSelector(uint32_t mode, t_Window *target)
{
    if (tool == nullptr || !IsWindow(tool->window)) {
        return nullptr;
    }
    // One selector at a time: a second request brings the open one forward and returns null. The
    // stored window is tested as both a live window and a file selector, as the field may still
    // hold the address of a closed one.
    if (IsWindow(tool->selector) && GetFileSelector(tool->selector) != nullptr) {
        ISetActiveWindow(tool->selector);
        return nullptr;
    }
    const bool open = mode == PALETTE_CMD_OPEN;
    T_PALETTE_DOC *doc = open ? nullptr : FindPaletteDoc(target);
    if (!open && doc == nullptr) {
        return nullptr;
    }
    // The shared path buffer is copied before anything else runs.
    const std::string folder = MakeSystemPath(PALETTE_FOLDER);
    MakeEntireDirectory(folder.c_str());
    const std::string name = doc != nullptr ? doc->palette->name : "";
    T_FILE_REQUESTER_INIT init{};
    init.owner = tool->window;
    init.item = mode;
    init.title = PaletteToolText(open ? PALETTE_TEXT_OPEN_TITLE : PALETTE_TEXT_SAVE_TITLE, open ? "Open" : "Save as");
    init.ok = PaletteToolText(open ? PALETTE_TEXT_OPEN_OK : PALETTE_TEXT_SAVE_OK, open ? "Open" : "Save");
    init.cancel = PaletteToolText(PALETTE_TEXT_CANCEL, "Cancel");
    init.folder = folder.c_str();
    init.name = name.c_str();
    init.pattern = "*.pal";
    tool->selector = NewFileSelector(&init);
    // The target is stored only for a save selector that opened, so an answer to "Open" can never
    // find a palette to write.
    tool->savetarget = tool->selector != nullptr && !open ? target : nullptr;
    return tool->selector;
}

// Opens the tool or, when its window exists, activates that one, passes it the file and returns
// null. Order matters in a first start: type, set-up, window, shared pointer, texts, commands,
// menus, and the documents last.
t_Window *OpenPaletteTool(T_CREATE_APPLICATION *record)
{
    if (record == nullptr || CurrentWindowManager() == nullptr) {
        return nullptr;
    }
    if (t_Window *open = IFindWindow(PALETTE_MAIN_NAME)) {
        ISetActiveWindow(open);
        if (const char *file = CreateRecordFile(record)) {
            OpenPaletteDocument(open, file, 0);
        }
        return nullptr;
    }
    if (!InstallPaletteType()) {
        return nullptr;
    }
    T_TOOL_SETUP *setup = OpenSetup(PALETTE_SETUP_NAME);
    if (setup == nullptr) {
        return nullptr;
    }
    t_Window *window = nullptr;
    auto *t = static_cast<T_PALETTE_TOOL *>(OpenApplicationToolWindow(record, PALETTE_MAIN_NAME, kDefaultWidth,
                                                                      kDefaultHeight, kMainFlags, kMainMask,
                                                                      PaletteToolMsg, ToolCmd, PALETTE_TOOL_HANDLER,
                                                                      sizeof(T_PALETTE_TOOL), &window));
    if (t == nullptr) {
        // The set-up has not been handed to the tool yet, so it must be released here or it would
        // stay open.
        RemoveResource(&setup->resource);
        return nullptr;
    }
    tool = t;
    t->window = window;
    t->state = record->state;
    t->setup = setup;
    window->appdata = t;
    InitMText(&t->texts, kTextCount);
    InstallMTextFromScript(&t->texts, PALETTE_TEXT_TABLE, "Common");
    RegisterCommands(record->state);
    BuildPaletteMenus(window, t);
    AddToolSetupObject(setup, window, 0, 0);
    // The names are copied out before the set-up is executed and before a document opens, so later
    // changes to the block cannot disturb the loop below.
    const std::vector<std::string> stored = StoredPalettes(setup);
    ExecuteToolSetup(setup, GenericToolSetupHandler);
    if (const char *file = CreateRecordFile(record)) {
        OpenPaletteDocument(window, file, 0);
    }
    const std::string folder = MakeSystemPath(PALETTE_FOLDER);
    for (const std::string &name : stored) {
        // The block holds bare names, so the path is rebuilt from the palette folder and the
        // extension.
        const std::string path = folder + name + PALETTE_EXTENSION;
        OpenPaletteDocument(window, path.c_str(), 0);
    }
    return window;
}
