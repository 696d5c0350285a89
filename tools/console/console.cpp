// The Console application: its block, its open and close, its window's messages, its
// commands and menus, and its registration (or, in the plug-in build, its export).
#include "tools/console/console.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "application/application.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "gadget/drawhelpers.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "limner/colour.h"
#include "limner/font.h"
#include "platform/clock.h"
#include "selectors/filesel.h"
#include "selectors/fontsel.h"
#include "tools/console/consoleprivate.h"
#include "tools/toolshell/toolshell.h"

namespace {

// Runs a single log window, with its state in the globals tool and config. Opening reads the
// stored settings, builds the list and its popup menu, and last of all puts ConsolePipe on the log
// hook; closing saves the settings, gives the hook back and frees config, so most functions here
// may run only between the two. ConsoleMessage receives the window's messages and passes menu
// items to RunCommand, while ConsoleRefresh brings logged text into the list. What the pipe needs
// on other threads is kept in atomics, read through consolestate.
constexpr const char *kName = "Console";
constexpr const char *kSetup = "AppConsole";
constexpr const char *kHandlerName = "console";
constexpr int16_t kHandlerPriority = 10;
constexpr uint32_t kTexts = 17;                  // texts 0 to 16 of "Console"
constexpr uint32_t kDefaultColour = 0xFF000000;
// The list flags that are saved at the close. MakeList adds CONSOLE_LIST_FLAGS to them again at
// the next open.
constexpr uint32_t kStoredListFlags = GADGET_FLAGS_BOLD | GADGET_FLAGS_ITALICS | GADGET_FLAGS_SOLID;
constexpr uint32_t kActionDoubleClick = 0x40;
constexpr uint16_t kFontByName = FONTSEL_BY_NAME;
constexpr uint32_t kSolidAlpha = 0xFF000000, kSeeThroughAlpha = 0x7F000000;
#ifdef ZVX_PLUGIN_BUILD
constexpr const char *kFontFolder = "System\\Fonts\\";   // below the installation root
#endif

// The one Console: its shell globals and its settings, from the open to the close.
T_TOOL tool{kName, kSetup};
T_CONSOLE_CONFIG *config = nullptr;   // held from the open to the close: nothing built at load
t_PrintfPipe kept = nullptr;       // the pipe the Console replaced, given back at its close
std::atomic<int64_t> opened{0};    // ns of the counter at the open
std::atomic<uint32_t> cap{0};      // the maximum lines, read by the pipe on any thread
std::atomic<bool> listening{false};   // from the open to the close

// The font requester's two patterns.
t_Node patternnodes[2];
// Built at the first font request and kept for later ones. A null head means not built yet, which
// holds at the start because statics are zeroed.
t_List patterns;

// Each item code here has its case in RunCommand, and BuildMenus refers to the commands by the
// same codes. CONSOLE_TO_BACK is not put in the popup, so a change to its key here matters more
// than for the others.
const T_TOOL_COMMAND kCommands[] = {
    {"Font", "Choose font", "Select a font", CONSOLE_CHOOSE_FONT, ToolKeyCtrl('F'), 0},
    {"Font", "Bold", "Toggle bold on/off", CONSOLE_BOLD, ToolKeyCtrl('B'), 0},
    {"Font", "Italics", "Toggle italics on/off", CONSOLE_ITALICS, ToolKeyCtrl('I'), 0},
    {"Window", "Opaque", "Set window as opaque", CONSOLE_OPAQUE, ToolKeyF(1), 0},
    {"Window", "Solid", "Set window as solid", CONSOLE_SOLID, ToolKeyF(2), 0},
    {"Window", "To back", "Send the window behind all other windows", CONSOLE_TO_BACK, TOOL_KEY_ESCAPE, 0},
    {"Control", "Flush", "Flush all the contents of the console", CONSOLE_FLUSH, ToolKeyF(5), 0},
    {"Control", "Auto flush", "Flush each console entry after 5 seconds", CONSOLE_AUTO_FLUSH_ITEM, ToolKeyF(6), 0},
    {"Control", "Auto pop to front", "Pop the console in front whenever new text arrives", CONSOLE_POP_TO_FRONT,
     ToolKeyF(7), 0},
    {"Control", "Hide Title", "Toggle titlebar display on/off", CONSOLE_HIDE_TITLE, ToolKeyF(8), 0},
    {"Control", "Hide Border", "Toggle border display on/off", CONSOLE_HIDE_BORDER, ToolKeyF(9), 0},
    {"Tools", "Keyboard", "Customise keyboard", CONSOLE_KEYBOARD, TOOL_KEY_NONE, 0},
};

void DropConfig()
{
    // The pointer is cleared as well because ConsoleRefresh and ConsoleConfig can still be called
    // afterwards and must find null, not freed memory.
    delete config;
    config = nullptr;
}

T_CONSOLE_HANDLER *Handler()
{
    // The cast needs the t_Handler to stay the first member of T_CONSOLE_HANDLER; ConsoleCommand
    // and ConsoleRefresh cast the same way.
    return reinterpret_cast<T_CONSOLE_HANDLER *>(ToolHandlerOf(tool.window));
}

uint32_t Alpha()
{
    return (config->options & CONSOLE_SEE_THROUGH) != 0 ? kSeeThroughAlpha : kSolidAlpha;
}

const char *DefaultFontName()
{
    const char *name = _IntBase.prefs.GADGET_FONT != nullptr ? GetFontName(_IntBase.prefs.GADGET_FONT) : nullptr;
    // An empty string stands in for a missing name, so callers can compare it or build a
    // std::string from it without a null test.
    return name != nullptr ? name : "";
}

const char *ListFontName(const T_CONSOLE_HANDLER *h)
{
    // Accepts a null handler, a missing list or a list without a font, and falls back to the
    // default gadget font's name in each case.
    const char *name = h != nullptr && h->list != nullptr && h->list->font != nullptr ? GetFontName(h->list->font)
                                                                                      : nullptr;
    return name != nullptr ? name : DefaultFontName();
}

// The background in the stored colour, the text in its contrast.
void ColourList(T_CONSOLE_HANDLER *h)
{
    if (h->list == nullptr) {
        return;
    }
    // The alpha byte is replaced from the see-through option each time: 0x336699 becomes
    // 0x7F336699 when see-through and 0xFF336699 when solid. Callers may therefore store a colour
    // without alpha first, as the colour drop in ConsoleMessage does.
    config->colour = (config->colour & 0xFFFFFF) | Alpha();
    // The contrast is worked out from the colour without its alpha and then made opaque, so the
    // text stays solid on a see-through background.
    SetGadgetColours(h->list, config->colour, ContrastColourI(0xFFFFFF, config->colour & 0xFFFFFF) | kSolidAlpha);
    // The new colour is written straight into the set-up's block at offset 8, where
    // ReadConsoleBlock looks for it. The size test keeps those 4 bytes inside the block.
    if (tool.setup != nullptr && tool.setup->config != nullptr && tool.setup->configsize >= CONSOLE_RECORD_SIZE) {
        PutLe32(static_cast<uint8_t *>(tool.setup->config) + 8, config->colour);
    }
}

// The list takes the window's user area.
void FitList(t_Window *window, T_CONSOLE_HANDLER *h)
{
    if (h == nullptr || h->list == nullptr) {
        return;
    }
    t_gadget *g = h->list;
    // The base values are set with the current ones, so that both describe the same box.
    g->x = g->basex = 0;
    g->y = g->basey = 0;
    g->width = g->basewidth = window->user.w;
    g->height = g->baseheight = window->user.h;
    if (T_LIST_BOX *lb = GetListBox(g)) {
        const uint16_t line = uint16_t(GetFontHeight(g->font != nullptr ? g->font : _IntBase.prefs.GADGET_FONT) +
                                       lb->spacing);
        // Counts whole lines only: a user height of 200 with lines of 16 shows 12. A line height
        // of zero would divide by zero, so it gives no visible lines.
        lb->visible = line != 0 ? uint16_t(window->user.h / line) : 0;
        lb->flags |= LISTBOX_RECOUNT;
    }
    if (T_WINDOW_MANAGER *m = CurrentWindowManager()) {
        m->flags |= WMF_REBUILD;
    }
}

void SetListFont(T_CONSOLE_HANDLER *h, const char *name)
{
    if (h->list == nullptr || name == nullptr) {
        return;
    }
    // The new font is opened before the old one is released, so an unknown name leaves the list
    // with the font it had.
    auto *font = reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, name, kFontByName, 0));
    if (font == nullptr) {
        return;
    }
    if (h->list->font != nullptr) {
        RemoveResource(&h->list->font->resource);
    }
    h->list->font = font;
    // Text widths and line height both depend on the font, so the widths are reset and FitList
    // counts the visible lines anew. The window for it is the handler's data pointer.
    ResetListBoxTextWidth(h->list);
    FitList(reinterpret_cast<t_Window *>(h->handler.data), h);
}

// Works out the menu marks from the list flags and options just before the popup opens. The
// commands therefore change their setting without touching the menu.
void RefreshMarks(T_CONSOLE_HANDLER *h)
{
    T_MENU_HANDLER *menus = FindMenuHandler(tool.window);
    if (menus == nullptr || h->list == nullptr) {
        return;
    }
    const uint32_t flags = h->list->flags;
    const struct {
        uint32_t item;
        bool on;
    } checks[] = {
        {CONSOLE_BOLD, (flags & GADGET_FLAGS_BOLD) != 0},
        {CONSOLE_ITALICS, (flags & GADGET_FLAGS_ITALICS) != 0},
        {CONSOLE_POP_TO_FRONT, (config->options & CONSOLE_POP) != 0},
        {CONSOLE_HIDE_TITLE, (config->options & CONSOLE_NO_TITLE) != 0},
        {CONSOLE_HIDE_BORDER, (config->options & CONSOLE_NO_BORDER) != 0},
        {CONSOLE_AUTO_FLUSH_ITEM, (config->options & CONSOLE_AUTO_FLUSH) != 0},
    };
    for (const auto &c : checks) {
        if (t_Menu *item = FindMenuInHandler(menus, c.item)) {
            item->flags = uint16_t(c.on ? item->flags | MENUF_CHECKED : item->flags & ~MENUF_CHECKED);
        }
    }
    // Only one of the pair can be chosen at a time. CONSOLE_OPAQUE is the item that turns
    // see-through on, so it is disabled while see-through is set, and CONSOLE_SOLID is disabled
    // otherwise.
    const bool seethrough = (config->options & CONSOLE_SEE_THROUGH) != 0;
    if (t_Menu *item = FindMenuInHandler(menus, CONSOLE_OPAQUE)) {
        item->flags = uint16_t(seethrough ? item->flags | MENUF_DISABLED : item->flags & ~MENUF_DISABLED);
    }
    if (t_Menu *item = FindMenuInHandler(menus, CONSOLE_SOLID)) {
        item->flags = uint16_t(seethrough ? item->flags & ~MENUF_DISABLED : item->flags | MENUF_DISABLED);
    }
}

// Keeps three things in step: the stored option, the window flag and the list's solid flag.
// Changing one alone would make the next open differ from what is shown now.
void SeeThrough(t_Window *window, T_CONSOLE_HANDLER *h, bool on)
{
    if (on) {
        config->options |= CONSOLE_SEE_THROUGH;
        window->flags |= CONSOLE_SEETHROUGH_WINDOW;
        if (h->list != nullptr) {
            h->list->flags &= ~GADGET_FLAGS_SOLID;
        }
    } else {
        config->options &= ~CONSOLE_SEE_THROUGH;
        window->flags &= ~CONSOLE_SEETHROUGH_WINDOW;
        if (h->list != nullptr) {
            h->list->flags |= GADGET_FLAGS_SOLID;
        }
    }
    // Must follow the option change, since Alpha reads the option to choose the colour's top byte.
    ColourList(h);
    RecalcUserSize(window);
}

void ShowTitle(t_Window *window, bool shown)
{
    if (shown) {
        config->options &= ~CONSOLE_NO_TITLE;
        UnHideTitleBar(window);
    } else {
        config->options |= CONSOLE_NO_TITLE;
        HideTitleBar(window);
    }
    // The handling of this message in ConsoleMessage calls FitList, which gives the list the room
    // the title bar took or freed.
    SendWindowMessage(window, 0, ACT_WINDOW_RESIZE, nullptr);
}

void ShowBorder(t_Window *window, bool shown)
{
    if (shown) {
        config->options &= ~CONSOLE_NO_BORDER;
        window->flags |= WF_BORDER;
    } else {
        config->options |= CONSOLE_NO_BORDER;
        window->flags &= ~WF_BORDER;
    }
    // The user area is recalculated before the message, because FitList takes the list's size from
    // it.
    RecalcUserSize(window);
    SendWindowMessage(window, 0, ACT_WINDOW_RESIZE, nullptr);
}

void OpenFontRequester(t_Window *window, T_CONSOLE_HANDLER *h)
{
    if (patterns.head == nullptr) {
        InitList(&patterns, "Font patterns", nullptr, 0);
        patternnodes[0].name = const_cast<char *>("*.fnt");
        patternnodes[1].name = const_cast<char *>("*.*");
        AddTail(&patterns, &patternnodes[0]);
        AddTail(&patterns, &patternnodes[1]);
    }
    // Besides naming the font for the requester, this records the font in use. A cancel compares
    // the list's font with it and goes back to it if a preview changed the list.
    std::snprintf(h->requestfont, sizeof(h->requestfont), "%s", ListFontName(h));
    char folder[512];
#ifdef ZVX_PLUGIN_BUILD
    std::snprintf(folder, sizeof(folder), "%s%s", _ResourceBase.rootpath.text != nullptr ? _ResourceBase.rootpath.text : "",
                  kFontFolder);
#else
    std::snprintf(folder, sizeof(folder), "%s", MakeResourcePath("Fonts"));
#endif
    T_FONTSEL_INIT init{};
    init.owner = window;
    init.item = CONSOLE_FONT_MENU;
    init.title = ToolText(&tool, 15);
    init.folder = folder;
    init.name = h->requestfont;
    init.pattern = "*.*";
    init.ok = ToolText(&tool, 16);
    init.patterns = &patterns;
    init.patternindex = 2;
    init.fontname = h->requestfont;
    h->requester = NewFontSelector(&init);
}

// The requester's choice becomes the list's font.
void TakeChosenFont(T_CONSOLE_HANDLER *h, void *data)
{
    auto *state = static_cast<T_FILE_SELECTOR *>(data);
    auto *record = state != nullptr ? static_cast<T_FONTSEL *>(state->userdata) : nullptr;
    // A message without a selector or without its font record changes nothing.
    if (record == nullptr) {
        return;
    }
    if (T_FONT *font = LoadFontFromSelector(record, 0)) {
        SetListFont(h, GetFontName(font));
    }
}

// Carries out one command by its item code; an unknown code is only noted in lastcommand.
// ConsoleMessage also calls it directly to bring a hidden title back.
void RunCommand(t_Window *window, T_CONSOLE_HANDLER *h, uint32_t item)
{
    h->lastcommand = item;
    switch (item) {
    case CONSOLE_CHOOSE_FONT:
        OpenFontRequester(window, h);
        return;
    case CONSOLE_BOLD:
    case CONSOLE_ITALICS:
        if (h->list != nullptr) {
            // Bold and italics live in the list's own flags and not in config until Close copies
            // them over. Styled text has other widths, hence the reset after the change.
            h->list->flags ^= item == CONSOLE_BOLD ? GADGET_FLAGS_BOLD : GADGET_FLAGS_ITALICS;
            ResetListBoxTextWidth(h->list);
        }
        return;
    case CONSOLE_FLUSH:
        consolelog::Empty(h);
        return;
    case CONSOLE_POP_TO_FRONT:
        // Flipping the bit is enough, as ConsoleRefresh reads the options afresh on each call. The
        // same goes for auto flush.
        config->options ^= CONSOLE_POP;
        return;
    case CONSOLE_AUTO_FLUSH_ITEM:
        config->options ^= CONSOLE_AUTO_FLUSH;
        return;
    case CONSOLE_HIDE_TITLE:
        // Passing the hidden state as the wanted shown state makes this a toggle: a hidden title
        // is shown and a shown one hidden. The border below works the same way.
        ShowTitle(window, (config->options & CONSOLE_NO_TITLE) != 0);
        return;
    case CONSOLE_HIDE_BORDER:
        ShowBorder(window, (config->options & CONSOLE_NO_BORDER) != 0);
        return;
    case CONSOLE_OPAQUE:
        SeeThrough(window, h, true);
        return;
    case CONSOLE_SOLID:
        SeeThrough(window, h, false);
        return;
    case CONSOLE_TO_BACK:
        WindowToBack(window);
        return;
    case CONSOLE_KEYBOARD:
        OpenApplicationCmdEditWindow(window, tool.state);
        return;
    default:
        return;
    }
}

// A set-up just made holds a cleared block of 40 bytes: not a stored one of another version.
bool Cleared(const T_TOOL_SETUP *setup)
{
    // With another size, only a set-up without any block counts as cleared. With the right size, a
    // null block passes too, since the loop does not run.
    if (setup->configsize != CONSOLE_RECORD_SIZE) {
        return setup->config == nullptr;
    }
    const auto *block = static_cast<const uint8_t *>(setup->config);
    for (uint32_t i = 0; block != nullptr && i < setup->configsize; i++) {
        if (block[i] != 0) {
            return false;
        }
    }
    return true;
}

void InstallPipe()
{
    // If ConsolePipe is already on the hook it is not kept, or RemovePipe would later put the
    // Console's own pipe back.
    kept = _ExecBase.loghook != ConsolePipe ? _ExecBase.loghook : nullptr;
    // Set before the pipe goes on the hook, so the first text to arrive already finds the Console
    // listening.
    listening.store(true, std::memory_order_release);
    SetPrintfPipe(ConsolePipe);
}

void RemovePipe()
{
    // Cleared first, so that a thread asking Listening from here on is told no before the hook
    // changes.
    listening.store(false, std::memory_order_release);
    // The earlier pipe is put back only while ConsolePipe still holds the hook. A pipe installed
    // later by someone else stays in place.
    if (_ExecBase.loghook == ConsolePipe) {
        SetPrintfPipe(kept);
    }
    kept = nullptr;
}

// The order matters. The list's flags and font name are read while the list exists, the block is
// written while the set-up is open, and config goes last because the steps before it use it.
// Neither window nor h should be used after this returns.
void Close(t_Window *window, T_CONSOLE_HANDLER *h)
{
    if (h != nullptr && h->list != nullptr) {
        config->gadgetflags = h->list->flags & kStoredListFlags;
        config->fontname = ListFontName(h);
    }
    const std::vector<uint8_t> block = MakeConsoleBlock(*config);
    WriteToolConfig(tool.setup, block.data(), uint32_t(block.size()));
    RemovePipe();
    consolelog::Forget();
    CloseTool(&tool);
    DropConfig();
}

uintptr_t ConsoleCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    auto *h = reinterpret_cast<T_CONSOLE_HANDLER *>(handler);
    t_Window *window = reinterpret_cast<t_Window *>(handler->data);
    switch (command) {
    case HCMD_DELETE:
        RemovePipe();
        // A window removed without the close: nothing is saved.
        if (tool.window == window) {
            consolelog::Forget();
            ForgetTool(&tool);
            DropConfig();
        }
        return 0;
    case ICMD_MOUSE: {
        const auto *mouse = reinterpret_cast<const T_MOUSE_MSG *>(block);
        // Only a right button release inside the user area opens the popup, and only if BuildMenus
        // made one.
        if (mouse == nullptr || mouse->type != ACT_RMOUSE_UP || !IsWindow(window) ||
            PointBoxColl(&window->user, mouse->x, mouse->y) == 0 || h->popup == nullptr) {
            return 0;
        }
        // Nothing else updates the check marks and disabled items, so leaving this out would show
        // stale ones.
        RefreshMarks(h);
        OpenToolContextMenu(window, h->popup, mouse->x, mouse->y, "Console context menu");
        return 1;
    }
    default:
        return 0;
    }
}

void BuildMenus(t_Window *window, T_CONSOLE_HANDLER *h)
{
    T_TOOL_MENU m;
    if (!BeginToolMenu(&m, window, tool.state)) {
        return;
    }
    // The title is kept in the handler because the right click opens the popup from there.
    h->popup = ToolMenuTitle(&m, "Popup", CONSOLE_POPUP, 'P');
    ToolSubMenu(&m, ToolText(&tool, 2), CONSOLE_FONT_MENU, 'F');
    ToolMenuCommand(&m, CONSOLE_CHOOSE_FONT);
    ToolMenuCommand(&m, CONSOLE_BOLD);
    ToolMenuCommand(&m, CONSOLE_ITALICS);
    EndToolSubMenu(&m);
    ToolSubMenu(&m, ToolText(&tool, 6), CONSOLE_WINDOW_MENU, 'W');
    ToolMenuCommand(&m, CONSOLE_OPAQUE);
    ToolMenuCommand(&m, CONSOLE_SOLID);
    EndToolSubMenu(&m);
    ToolMenuSeparator(&m);
    ToolMenuCommand(&m, CONSOLE_FLUSH);
    ToolMenuCommand(&m, CONSOLE_AUTO_FLUSH_ITEM);
    ToolMenuSeparator(&m);
    ToolMenuCommand(&m, CONSOLE_POP_TO_FRONT);
    ToolMenuCommand(&m, CONSOLE_HIDE_TITLE);
    ToolMenuCommand(&m, CONSOLE_HIDE_BORDER);
    ToolMenuSeparator(&m);
    ToolMenuCommand(&m, CONSOLE_KEYBOARD);
    // The strip itself stays out of sight; the menus are reached through the popup.
    HideMenuStrip(window);
}

t_gadget *MakeList(t_Window *window, const T_CREATE_APPLICATION *record)
{
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LIST_BOX;
    init.item_code = CONSOLE_LIST;
    // Negative sizes become 0 before the narrowing to 16 bits, where -1 would turn into 65535.
    init.base_width = uint16_t(record->width > 0 ? record->width : 0);
    init.base_height = uint16_t(record->height > 0 ? record->height : 0);
    init.flags = config->gadgetflags | CONSOLE_LIST_FLAGS;
    init.action = kActionDoubleClick;
    init.icon = LISTENTRY_NO_ICON;
    init.init_val = -1;
    // An empty name is passed as null, meaning that no font is asked for. The pointer belongs to
    // config and has to hold only during the creation.
    init.font = config->fontname.empty() ? nullptr : config->fontname.c_str();
    // What the creation gives is the type's record: the gadget is found by its item code.
    if (CreateObject(&window->gadgets->handler, const_cast<char *>("Listbox"), &init) == nullptr) {
        return nullptr;
    }
    t_gadget *list = FindGadgetByItemCode(window, CONSOLE_LIST);
    if (T_LIST_BOX *lb = GetListBox(list)) {
        lb->top = 0;   // no cursor: the view starts at the first line
    }
    return list;
}

}  // namespace

// ---- the stored block -------------------------------------------------------------------------------

namespace consolestate {

uint64_t Now()
{
    const int64_t ns = platform::ReadCounter() - opened.load(std::memory_order_relaxed);
    // Whole milliseconds since the open: 2500000 ns gives 2. A counter at or before the opening
    // value gives 0, where the unsigned cast would otherwise make a huge number.
    return ns > 0 ? uint64_t(ns) / 1000000u : 0;
}

uint32_t QueueCap()
{
    return cap.load(std::memory_order_relaxed);
}

bool Listening()
{
    // Pairs with the release store in InstallPipe. A thread that reads true here also sees the
    // opening time and line cap stored before it.
    return listening.load(std::memory_order_acquire);
}

}  // namespace consolestate

T_CONSOLE_CONFIG DefaultConsoleConfig()
{
    return T_CONSOLE_CONFIG{kDefaultColour, 0, 0, CONSOLE_DEFAULT_LINES, DefaultFontName()};
}

bool ReadConsoleBlock(const uint8_t *block, uint32_t size, T_CONSOLE_CONFIG *out)
{
    // A block is taken only if the word at 4 is zero, the version at 6 matches and the length at
    // 36 equals the size given. A failure here or below leaves *out as it was.
    if (block == nullptr || size < CONSOLE_RECORD_SIZE || Le16(block + 4) != 0 || Le16(block + 6) != CONSOLE_VERSION ||
        Le32(block + 36) != size) {
        return false;
    }
    const char *name = reinterpret_cast<const char *>(block + CONSOLE_RECORD_SIZE);
    const size_t room = size - CONSOLE_RECORD_SIZE;
    // The font name follows the fixed record and must end inside the block, or building the string
    // would read past it. A block with no room for a name is refused as well.
    if (std::memchr(name, 0, room) == nullptr) {
        return false;
    }
    out->colour = Le32(block + 8);
    out->options = Le32(block + 24);
    out->gadgetflags = Le32(block + 28);
    out->maxlines = Le32(block + 32);
    out->fontname = name;
    return true;
}

std::vector<uint8_t> MakeConsoleBlock(const T_CONSOLE_CONFIG &c)
{
    // The fixed record, the name and its terminator: a name of 5 letters adds 6 bytes. Fields not
    // written below stay zero, and the offsets must match those in ReadConsoleBlock.
    std::vector<uint8_t> block(CONSOLE_RECORD_SIZE + c.fontname.size() + 1, 0);
    uint8_t *b = block.data();
    PutLe16(b + 4, 0);
    PutLe16(b + 6, CONSOLE_VERSION);
    PutLe32(b + 8, c.colour);
    PutLe32(b + 24, c.options);
    PutLe32(b + 28, c.gadgetflags);
    PutLe32(b + 32, c.maxlines);
    PutLe32(b + 36, uint32_t(block.size()));
    std::memcpy(b + CONSOLE_RECORD_SIZE, c.fontname.c_str(), c.fontname.size() + 1);
    return block;
}

// ---- the tool ------------------------------------------------------------------------------------------

t_Window *OpenConsoleWindow(T_CREATE_APPLICATION *record)
{
    // The application's own name: "Console", or the name a plug-in build was registered under.
    const char *name = record != nullptr && record->name != nullptr ? record->name : kName;
    // The globals below hold one Console, so nothing may be assigned before this test. A null
    // result therefore need not mean an error.
    if (record == nullptr || ActivateOpenTool(name)) {
        return nullptr;
    }
    tool.name = name;
    tool.setup = OpenToolSetupOf(kSetup, CONSOLE_RECORD_SIZE);
    if (tool.setup == nullptr) {
        return nullptr;
    }
    tool.state = record->state;
    config = new T_CONSOLE_CONFIG{};
    const bool stored = ReadConsoleBlock(static_cast<const uint8_t *>(tool.setup->config), tool.setup->configsize,
                                         config);
    if (!stored) {
        // A fresh, cleared set-up takes the defaults silently; only a block with other contents is
        // worth a line in the log.
        if (!Cleared(tool.setup)) {
            myprintf(1, "Console: stored settings of another version, defaults taken");
        }
        *config = DefaultConsoleConfig();
        const std::vector<uint8_t> block = MakeConsoleBlock(*config);
        WriteToolConfig(tool.setup, block.data(), uint32_t(block.size()));
    }
    // Must come before BuildMenus, which names its commands by item code alone.
    RegisterToolCommands(tool.state, kCommands);
    const uint32_t flags = (config->options & CONSOLE_SEE_THROUGH) != 0 ? uint32_t(TOOL_WINDOW_FLAGS) |
                                                                            CONSOLE_SEETHROUGH_WINDOW
                                                                      : TOOL_WINDOW_FLAGS;
    t_Window *window = CreateToolWindow(&tool, record, CONSOLE_MASK, ConsoleMessage, flags);
    if (window == nullptr || NewGadgetHandler(window) == nullptr) {
        // Either the window or its gadget handler may have failed. Tool and config are dropped in
        // both cases, so that a later open starts afresh.
        if (window != nullptr) {
            RemoveWindow(window);
        }
        ForgetTool(&tool);
        DropConfig();
        return nullptr;
    }
    auto *h = reinterpret_cast<T_CONSOLE_HANDLER *>(NewToolHandler(window, ConsoleCommand, ConsoleRefresh, kHandlerName,
                                                                   kHandlerPriority, sizeof(T_CONSOLE_HANDLER)));
    if (h == nullptr) {
        tool.window = nullptr;
        RemoveWindow(window);
        ForgetTool(&tool);
        DropConfig();
        return nullptr;
    }
    h->state = tool.state;
    InitTimeUnit(&h->clock);
    StartTimeUnit(&h->clock);
    // This and the line cap must be stored before InstallPipe, since the pipe may use them at once
    // from another thread.
    opened.store(platform::ReadCounter(), std::memory_order_relaxed);
    cap.store(config->maxlines, std::memory_order_relaxed);
    // The first two lines of the list and the submenu captions are fetched with ToolText, so the
    // texts have to be installed before them.
    InstallToolTexts(&tool, kName, kTexts);
    h->list = MakeList(window, record);
    consolelog::AddLine(h, ToolText(&tool, 0), 0);
    consolelog::AddLine(h, ToolText(&tool, 1), 0);
    ColourList(h);
    // The flags MakeList combined may include solid, which would contradict the stored see-through
    // option.
    if ((config->options & CONSOLE_SEE_THROUGH) != 0 && h->list != nullptr) {
        h->list->flags &= ~GADGET_FLAGS_SOLID;
    }
    BuildMenus(window, h);
    RestoreToolWindow(&tool);
    // The options already hold the wanted state, so border and title are applied directly. One
    // recalculation and one resize message then serve both.
    if ((config->options & CONSOLE_NO_BORDER) != 0) {
        window->flags &= ~WF_BORDER;
    }
    if ((config->options & CONSOLE_NO_TITLE) != 0) {
        HideTitleBar(window);
    }
    RecalcUserSize(window);
    SendWindowMessage(window, 0, ACT_WINDOW_RESIZE, nullptr);
    // Comes last, so text is taken only once the list and the atomics are ready, and none of the
    // failed opens above has a pipe to remove.
    InstallPipe();
    return window;
}

void RegisterConsole()
{
    SetApplicationOpen(kName, OpenConsoleWindow);
}

uint32_t ConsoleMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_CONSOLE_HANDLER *h = Handler();
    // Messages that come before the handler is attached, or for a window that is not the tool's,
    // are left unhandled.
    if (h == nullptr || window != tool.window) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        Close(window, h);
        return 1;
    case ACT_KEY:
        return RunToolKey(tool.state, data);
    case ACT_WINDOW_RESIZE:
        FitList(window, h);
        return 1;
    case ACT_RECEIVE_OBJECT:
        if (item == TOOL_ITEM_COLOUR && data != nullptr) {
            const auto *c = static_cast<const T_RGBA *>(data);
            // Channels are cut to 0 to 255 before the shifts, so none spills into its neighbour:
            // 300 becomes 255, -4 becomes 0 and 127.9 becomes 127.
            const auto channel = [](float v) { return uint32_t(v <= 0.0f ? 0 : v >= 255.0f ? 255 : v); };
            config->colour = channel(c->r) << 16 | channel(c->g) << 8 | channel(c->b);
            ColourList(h);
            return 1;
        }
        if (item == TOOL_ITEM_FILE && data != nullptr) {
            const auto *file = static_cast<const T_DROPPED_FILE *>(data);
            if (file->folder != nullptr && file->name != nullptr) {
                char path[1024];
                std::snprintf(path, sizeof(path), "%s", MakeFilename(file->folder, file->name));
                FeedFileToLog(path);
            }
            return 1;
        }
        return 0;
    case ACT_REQUESTER_OK:
    case ACT_REQUESTER_PREVIEW:
        if (item == CONSOLE_FONT_MENU) {
            TakeChosenFont(h, data);
            // A preview sets the font but leaves the requester open, so its pointer is cleared
            // only on OK.
            if (message == ACT_REQUESTER_OK) {
                h->requester = nullptr;
            }
            return 1;
        }
        return 0;
    case ACT_REQUESTER_CANCEL:
        if (item == CONSOLE_FONT_MENU) {
            // Undoes a preview. The names are compared first, so a cancel without any change does
            // not open the font again.
            if (std::strcmp(ListFontName(h), h->requestfont) != 0) {
                SetListFont(h, h->requestfont);
            }
            h->requester = nullptr;
            return 1;
        }
        return 0;
    case APP_MENU_MESSAGE:
        RunCommand(window, h, item);
        return 1;
    default:
        // Any event of the list while the title is hidden brings the title back.
        if (item == CONSOLE_LIST && message < 0x8000 && (config->options & CONSOLE_NO_TITLE) != 0) {
            // The toggle can only show the title here, because the condition has just found it
            // hidden.
            RunCommand(window, h, CONSOLE_HIDE_TITLE);
            return 1;
        }
        return 0;
    }
}

// ---- the log pipe ------------------------------------------------------------------------------------------

void ConsoleRefresh(t_Handler *handler)
{
    auto *h = reinterpret_cast<T_CONSOLE_HANDLER *>(handler);
    // A refresh may find no list, if its creation failed, or no config once it has been dropped.
    if (h->list == nullptr || config == nullptr) {
        return;
    }
    // Drain runs before Flush, so lines added in this pass are already in the list when Flush is
    // given the current time.
    consolelog::Drain(h, config->maxlines, (config->options & CONSOLE_POP) != 0);
    if ((config->options & CONSOLE_AUTO_FLUSH) != 0) {
        consolelog::Flush(h, consolestate::Now());
    }
}

// ---- what tests and tools read ----------------------------------------------------------------------------

t_Window *ConsoleWindow()
{
    return IsWindow(tool.window) ? tool.window : nullptr;
}

T_CONSOLE_HANDLER *ConsoleHandler()
{
    return Handler();
}

const T_CONSOLE_CONFIG *ConsoleConfig()
{
    // Tied to the live window, so the pointer should not be held across a close, which deletes the
    // settings.
    return ConsoleWindow() != nullptr ? config : nullptr;
}

std::vector<std::string> ConsoleLines()
{
    std::vector<std::string> lines;
    T_CONSOLE_HANDLER *h = Handler();
    T_LIST_BOX *lb = h != nullptr ? GetListBox(h->list) : nullptr;
    if (lb == nullptr) {
        return lines;
    }
    // The list ends in a node without a successor that is not an entry, so the loop stops before
    // it and an empty list gives no lines. The texts are copied and outlast the list.
    for (t_Node *n = lb->contents.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *e = reinterpret_cast<const T_LISTBOX_ENTRY *>(n);
        lines.emplace_back(e->text != nullptr ? e->text : "");
    }
    return lines;
}

#ifdef ZVX_PLUGIN_BUILD
ZVX_PLUGIN_EXPORT t_Window *Dll_OpenConsoleWindow(T_CREATE_APPLICATION *record)
{
    return OpenConsoleWindow(record);
}
#endif
