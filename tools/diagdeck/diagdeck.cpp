// The Diagdeck application: its texts, its record, its open and close, the main window's menus and items, the graph
// windows' messages, the tool set-up's reopening of windows, and its registration (or, in the plug-in build, its
// export).
#include <cstdio>
#include <cstring>

#include "application/appcommands.h"
#include "application/toolsetup.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/mtext.h"
#include "exec/strings.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/font.h"
#include "tools/diagdeck/diagdeck.h"
#include "tools/diagdeck/diagprivate.h"
#include "tools/toolshell/toolshell.h"

namespace {

// Runs one tool window at a time, with child windows for graphs, devices, memory, versions and
// sound. Opening loads the texts, reads the stored record into Config(), registers the commands,
// builds the menus and replays the stored set-up, which reopens the child windows. Menu items
// reach DiagdeckMessage, which opens a child window or passes a graph command on to the active
// graph window. The child windows report themselves through DiagAddWindow and DiagRemoveWindow,
// which keep the table of open windows, the set-up's objects and the "Graphs" menu in step.
// Closing gathers the graphs back into the record and stores it before the windows go.
constexpr const char *kName = "Diagdeck";
constexpr const char *kPluginName = "Diagdeck Plug-in";  // as the program registers the plug-in build
#ifdef ZVX_PLUGIN_BUILD
// Its own set-up: the program's block (300 bytes) and this one (216) would each take the other for damaged.
constexpr const char *kSetup = "AppDiagdeckPlugin";
constexpr uint32_t kRecordSize = DIAG_PLUGIN_RECORD_SIZE;
std::vector<uint8_t> MakeBlock(const T_DIAGDECK_CONFIG &c) { return MakeDiagdeckPluginBlock(c); }
bool ReadBlock(const uint8_t *b, uint32_t size, T_DIAGDECK_CONFIG *c) { return ReadDiagdeckPluginBlock(b, size, c); }
#else
constexpr const char *kSetup = "AppDiagdeck";
constexpr uint32_t kRecordSize = DIAG_RECORD_SIZE;
std::vector<uint8_t> MakeBlock(const T_DIAGDECK_CONFIG &c) { return MakeDiagdeckBlock(c); }
bool ReadBlock(const uint8_t *b, uint32_t size, T_DIAGDECK_CONFIG *c) { return ReadDiagdeckBlock(b, size, c); }
#endif
constexpr const char *kScript = "Diagkit";
// The order is the section number that DiagText takes, so a new section goes at the end and
// kSectionCount grows with it.
constexpr const char *kSections[] = {"Common", "Device", "Memory", "Sound", "SysInfo"};
constexpr uint32_t kSectionCount = 5;
constexpr uint32_t kTextRoom = 24;  // the Memory section's labels run to 23
constexpr const char *kAboutTitle = "About Diagdeck";
constexpr const char *kAboutText = "Diagdeck Version 0.7";

T_TOOL tool{kName, kSetup};
T_MTEXT texts[kSectionCount];  // the Common section is tool.texts
// Made at the first use, so that loading the plug-in runs nothing.
T_DIAGDECK_CONFIG &Config()
{
    static T_DIAGDECK_CONFIG config{};
    return config;
}
// Set before the record is read and cleared before the tool is closed; while it is false
// DiagdeckMessage ignores everything, and DiagdeckWindow and DiagdeckConfig return null.
bool opened = false;
// The graph window that last gained the context or was last added; the "Graphs" menu acts on it.
// It is read through IsWindow or DiagGraphWindow, so that a window already gone counts as none.
t_Window *activegraph = nullptr;
// Indexed by kind, the main window included. A window listed under one of the three graph kinds
// must have a T_DIAG_GRAPH_WINDOW as its appdata, because DiagGraphWindow casts on that alone.
t_Window *kinds[DIAG_SOUND + 1];  // the open window of each kind

// BuildMenus names the items by id only, so each id it uses needs its row here, and a case in
// DiagdeckMessage or ActOnGraphs to act on it.
const T_TOOL_COMMAND kCommands[] = {
    {"File", "Exit", "Close Diagdeck", DIAG_EXIT, TOOL_KEY_NONE, 0},
    {"Systems", "Memory", "Show a memory region's map", DIAG_MEMORY_ITEM, TOOL_KEY_NONE, 0},
    {"Systems", "Devices", "Show the input devices", DIAG_DEVICES_ITEM, TOOL_KEY_NONE, 0},
    {"Systems", "Sound", "Show the sound output", DIAG_SOUND_ITEM, TOOL_KEY_NONE, 0},
    {"Statistics", "Display", "Graph the draw statistics", DIAG_DISPLAY_ITEM, TOOL_KEY_NONE, 0},
    {"Statistics", "CPU", "Graph the time spent", DIAG_CPU_ITEM, TOOL_KEY_NONE, 0},
    {"Statistics", "User", "Graph the published values", DIAG_USER_ITEM, TOOL_KEY_NONE, 0},
    {"Graphs", "Show as graphs", "Draw curves", DIAG_SHOW_AS_GRAPHS, TOOL_KEY_NONE, 0},
    {"Graphs", "Show as meters", "Draw meters", DIAG_SHOW_AS_METERS, TOOL_KEY_NONE, 0},
    {"Graphs", "Display solid graph", "Fill the curves", DIAG_SOLID_ITEM, TOOL_KEY_NONE, 0},
    {"Graphs", "Set average sample...", "Samples averaged by the meters", DIAG_AVERAGE_ITEM, TOOL_KEY_NONE, 0},
    {"Graphs", "Add objects...", "Add graphs", DIAG_ADD_ITEM, TOOL_KEY_NONE, 0},
    {"Graphs", "Remove objects...", "Remove graphs", DIAG_REMOVE_ITEM, TOOL_KEY_NONE, 0},
    {"Graphs", "Reset graphs", "Clear every graph", DIAG_RESET_ITEM, TOOL_KEY_NONE, 0},
    {"Help", "Versions...", "Show the system information", DIAG_VERSIONS_ITEM, TOOL_KEY_NONE, 0},
    {"Help", "About", "About Diagdeck", DIAG_ABOUT_ITEM, TOOL_KEY_NONE, 0},
};

// The block's size follows the objects: in the program's build, 300 bytes and one user object with
// a four-letter name make 300 + 24 + 4 = 328.
void StoreConfig()
{
    if (tool.setup != nullptr) {
        const std::vector<uint8_t> block = MakeBlock(Config());
        WriteToolConfig(tool.setup, block.data(), uint32_t(block.size()));
    }
}

// The stored record, or the defaults (logged once when a damaged block was there).
void ReadConfig()
{
    const auto *block = static_cast<const uint8_t *>(tool.setup->config);
    // The reader refuses a null block, and it fills a local record that it moves out only on
    // success, so a failed read leaves Config() as it was.
    if (ReadBlock(block, tool.setup->configsize, &Config())) {
        return;
    }
    // A block of zeros only, or none at all, counts as never written and gets the defaults without
    // a log line; a single byte other than 0 makes it a damaged one.
    bool cleared = true;
    for (uint32_t i = 0; block != nullptr && i < tool.setup->configsize; i++) {
        cleared = cleared && block[i] == 0;
    }
    if (!cleared) {
        myprintf(1, "Diagdeck: stored settings damaged or of another version, "
                    "defaults taken");
    }
    // The defaults replace the refused block at once, so the message is not repeated for the same
    // block at the next opening.
    Config() = DefaultDiagdeckConfig();
    StoreConfig();
}

// A command item with an icon of the tool's bank.
void IconCommand(T_TOOL_MENU *m, uint32_t item, uint16_t icon)
{
    m->init.iconbank = tool.iconbank;
    m->init.icon = icon;
    ToolMenuCommand(m, item);
    // The init fields carry over from item to item, so they are reset here; otherwise the next
    // plain command would take this icon too.
    m->init.iconbank = nullptr;
    m->init.icon = NO_ICON;
}

// Needs tool.state set and the commands registered. If the menu cannot be begun the window simply
// stays without one, and UpdateGraphsMenu copes with a missing menu handler.
void BuildMenus(t_Window *window)
{
    T_TOOL_MENU m;
    if (!BeginToolMenu(&m, window, tool.state)) {
        return;
    }
    ToolMenuTitle(&m, "File", 0xE000, 'F');
    ToolMenuCommand(&m, DIAG_EXIT);
    ToolMenuTitle(&m, "Systems", 0xE002, 'T');
    IconCommand(&m, DIAG_MEMORY_ITEM, 1);
    ToolMenuCommand(&m, DIAG_DEVICES_ITEM);
    ToolMenuCommand(&m, DIAG_SOUND_ITEM);
    ToolMenuTitle(&m, "Statistics", 0xE004, 'S');
    IconCommand(&m, DIAG_DISPLAY_ITEM, 2);
    IconCommand(&m, DIAG_CPU_ITEM, 3);
    ToolMenuCommand(&m, DIAG_USER_ITEM);
    // This title has a named id because UpdateGraphsMenu looks it up to disable the whole menu
    // while no graph window is active.
    ToolMenuTitle(&m, "Graphs", DIAG_GRAPHS_MENU, 'G');
    ToolSubMenu(&m, "Display", 0xE006, 'D');
    ToolMenuCommand(&m, DIAG_SHOW_AS_GRAPHS);
    ToolMenuCommand(&m, DIAG_SHOW_AS_METERS);
    ToolMenuSeparator(&m);
    ToolMenuCommand(&m, DIAG_SOLID_ITEM);
    ToolMenuCommand(&m, DIAG_AVERAGE_ITEM);
    EndToolSubMenu(&m);
    ToolMenuSeparator(&m);
    ToolMenuCommand(&m, DIAG_ADD_ITEM);
    ToolMenuCommand(&m, DIAG_REMOVE_ITEM);
    ToolMenuSeparator(&m);
    ToolMenuCommand(&m, DIAG_RESET_ITEM);
    ToolMenuTitle(&m, "Help", 0xE007, 'H');
    ToolMenuCommand(&m, DIAG_VERSIONS_ITEM);
    ToolMenuSeparator(&m);
    ToolMenuCommand(&m, DIAG_ABOUT_ITEM);
}

void SetMenuItemText(t_Menu *m, const char *label)
{
    AllocString(label, &m->text);
}

// Changes the one flag and keeps the item's others; an item that is not in the menu is passed
// over.
void SetMenuFlag(T_MENU_HANDLER *menus, uint32_t item, uint16_t flag, bool on)
{
    if (t_Menu *m = FindMenuInHandler(menus, item)) {
        m->flags = uint16_t(on ? m->flags | flag : m->flags & ~flag);
    }
}

// The "Graphs" menu after the active graph window and its mode.
void UpdateGraphsMenu()
{
    T_MENU_HANDLER *menus = FindMenuHandler(tool.window);
    if (menus == nullptr) {
        return;
    }
    // A null or closed window gives null here, and then only the title is disabled; the items
    // below keep their last state.
    T_DIAG_GRAPH_WINDOW *w = DiagGraphWindow(activegraph);
    SetMenuFlag(menus, DIAG_GRAPHS_MENU, MENUF_DISABLED, w == nullptr);
    if (w == nullptr || w->flags == nullptr) {
        return;
    }
    const uint32_t flags = *w->flags;
    const bool graphs = (flags & DIAG_SHOW_GRAPHS) != 0;
    SetMenuFlag(menus, DIAG_SHOW_AS_GRAPHS, MENUF_CHECKED, graphs);
    SetMenuFlag(menus, DIAG_SHOW_AS_METERS, MENUF_CHECKED, !graphs);
    // One item serves both modes: its check mark shows DIAG_SOLID for graphs and DIAG_AVERAGED for
    // meters, and its label changes to match. ActOnGraphs must pick the flag by the same test.
    SetMenuFlag(menus, DIAG_SOLID_ITEM, MENUF_CHECKED,
                graphs ? (flags & DIAG_SOLID) != 0 : (flags & DIAG_AVERAGED) != 0);
    // The number of samples averaged matters to meters only, so the item is disabled while curves
    // are drawn.
    SetMenuFlag(menus, DIAG_AVERAGE_ITEM, MENUF_DISABLED, graphs);
    if (t_Menu *m = FindMenuInHandler(menus, DIAG_SOLID_ITEM)) {
        const char *label = graphs ? "Display solid graph" : "Average meters";
        // This runs each time a menu opens, so the text is allocated anew only when it really
        // differs.
        if (m->text.text == nullptr || std::strcmp(m->text.text, label) != 0) {
            SetMenuItemText(m, label);
        }
    }
}

// The record's objects from the open CPU and user graph windows.
void CollectObjects()
{
    for (uint16_t kind : {DIAG_CPU_USAGE, DIAG_USER_GRAPHS}) {
        T_DIAG_GRAPH_WINDOW *w = DiagGraphWindow(kinds[kind]);
        // A kind without an open window keeps the objects the record already has; clearing its
        // list before this test would lose them.
        if (w == nullptr) {
            continue;
        }
        std::vector<T_DIAG_OBJECT> &out = kind == DIAG_CPU_USAGE ? Config().cpu : Config().user;
        out.clear();
        // The list is walked under the window's own mutex, the same one that ActOnGraphs takes to
        // reset the graphs.
        std::lock_guard<std::mutex> hold(*w->link->guard());
        // The node without a successor is the list's end mark and no graph, so the loop stops in
        // front of it, at once for an empty list.
        for (t_Node *n = w->objects.head; n->succ != nullptr; n = n->succ) {
            auto *g = reinterpret_cast<T_DIAG_GRAPH *>(n);
            T_DIAG_OBJECT o{};
            const T_RGBA &c = g->graph.colour;
            // Red goes into the lowest byte: r 0x12, g 0x34 and b 0x56 give 0x563412. Alpha is not
            // stored.
            o.colour = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16;
            o.divider = g->graph.interval;
            // A graph without a history gets the default length, because a stored length of 0
            // would make ReadObjects refuse the whole record.
            o.history = uint16_t(g->graph.history != nullptr ? g->graph.history->count : DIAG_USER_HISTORY);
            o.kind = kind == DIAG_CPU_USAGE ? g->kind : 0;
            // Without a fixed range both limits stay 0 in the record.
            if ((g->graph.flags & GRAPH_FIXED_RANGE) != 0) {
                o.minimum = g->graph.minimum;
                o.maximum = g->graph.maximum;
            }
            o.name = g->graph.name.text != nullptr ? g->graph.name.text : "";
            o.item = kind == DIAG_CPU_USAGE && g->graph.label.text != nullptr ? g->graph.label.text : "";
            // A nameless graph is left out: the reader takes a name length of 0 for a fault and
            // would drop the complete record, not just this object.
            if (!o.name.empty()) {
                out.push_back(std::move(o));
            }
        }
    }
}

// Starts at 1 because the Common section belongs to the tool and is freed elsewhere. Each text is
// reset after it is freed, so that nothing keeps pointing at freed memory.
void FreeTexts()
{
    for (uint32_t i = 1; i < kSectionCount; i++) {
        FreeMText(&texts[i]);
        texts[i] = T_MTEXT{};
    }
}

// Drops the state kept here except the window table, which MainCommand clears itself. Nothing is
// stored, so whatever must be kept has to be collected before.
void Forget()
{
    FreeTexts();
    opened = false;
    activegraph = nullptr;
}

void Close()
{
    // The graphs can be read only while their windows are open, and the record must be in the
    // set-up before CloseTool, so these two calls come first and in this order.
    CollectObjects();
    StoreConfig();
    // The set-up is saved while every window still stands, so that each keeps its place; the windows of the kinds go
    // afterwards and find the tool closed.
    t_Window *others[DIAG_SOUND + 1];
    // DiagRemoveWindow empties the slots as windows go, so the loop below works from a copy.
    std::memcpy(others, kinds, sizeof(others));
    // From here on DiagdeckMessage returns 0, so a further ACT_TERMINATE cannot start a second
    // close.
    opened = false;
    CloseTool(&tool);
    for (uint16_t k = DIAG_DISPLAY_STATS; k <= DIAG_SOUND; k++) {
        // A window may have gone along with the main window, so each is tested before it is
        // removed.
        if (IsWindow(others[k])) {
            RemoveWindow(others[k]);
        }
    }
    for (t_Window *&w : kinds) {
        w = nullptr;
    }
    activegraph = nullptr;
    FreeTexts();
}

uintptr_t MainCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    // Covers the main window being deleted without Close: the state is dropped and nothing is
    // stored. The comparison passes over a window that is no longer the tool's.
    if (command == HCMD_DELETE && tool.window == reinterpret_cast<t_Window *>(handler->data)) {
        for (t_Window *&w : kinds) {
            w = nullptr;
        }
        ForgetTool(&tool);
        Forget();
    }
    return 0;
}

// The main window's kind falls to the default and opens nothing, since it already exists whenever
// this runs.
void OpenKind(uint16_t kind)
{
    switch (kind) {
    case DIAG_DISPLAY_STATS:
    case DIAG_CPU_USAGE:
    case DIAG_USER_GRAPHS:
        OpenDiagGraphWindow(kind);
        break;
    case DIAG_DEVICES:
        OpenDiagDevicesWindow();
        break;
    case DIAG_VERSIONS:
        OpenDiagVersionsWindow();
        break;
    case DIAG_MEMORY:
        OpenDiagMemoryWindow();
        break;
    case DIAG_SOUND:
        OpenDiagSoundWindow();
        break;
    default:
        break;
    }
}

// A stored window of kinds 1 to 6 reopens before its commands apply to it.
void SetupHandler(T_TOOL_SETUP *setup, T_AS_COMMAND *command)
{
    // Several commands may name the same window. The first opens it, and DiagAddWindow enters it
    // in the set-up, so the later ones find it and do not open it again.
    if (command->kind == TSK_WINDOW && command->b >= DIAG_DISPLAY_STATS && command->b <= DIAG_SOUND &&
        FindToolSetupObject(setup, TSK_WINDOW, uint16_t(command->b)) == nullptr) {
        OpenKind(uint16_t(command->b));
    }
    // Every command goes on to the general handler, also the one that has just opened its window.
    GenericToolSetupHandler(setup, command);
}

void ActOnGraphs(uint32_t item)
{
    T_DIAG_GRAPH_WINDOW *w = DiagGraphWindow(activegraph);
    if (w == nullptr || w->flags == nullptr) {
        return;
    }
    // A reference to the window's own flags word, so the changes below take effect without being
    // copied back.
    uint32_t &flags = *w->flags;
    switch (item) {
    case DIAG_SHOW_AS_GRAPHS:
        flags |= DIAG_SHOW_GRAPHS;
        break;
    case DIAG_SHOW_AS_METERS:
        flags &= ~DIAG_SHOW_GRAPHS;
        break;
    case DIAG_SOLID_ITEM:
        // Flips only the flag of the current mode. In meter mode DIAG_AVERAGED changes and
        // DIAG_SOLID stays, so each mode keeps its choice when the user switches to the other and
        // back.
        flags ^= (flags & DIAG_SHOW_GRAPHS) != 0 ? DIAG_SOLID : DIAG_AVERAGED;
        break;
    case DIAG_AVERAGE_ITEM:
        OpenDiagAverageWindow(w);
        break;
    case DIAG_ADD_ITEM:
        OpenDiagAddWindow(w);
        break;
    case DIAG_REMOVE_ITEM:
        OpenDiagRemoveWindow(w);
        break;
    // The braces end the lock before UpdateGraphsMenu runs.
    case DIAG_RESET_ITEM: {
        std::lock_guard<std::mutex> hold(*w->link->guard());
        for (t_Node *n = w->objects.head; n->succ != nullptr; n = n->succ) {
            ResetGraph(n);
        }
        break;
    }
    default:
        break;
    }
    // The mode or a flag may have changed, so the check marks and the shared item's label are
    // brought up to date.
    UpdateGraphsMenu();
}

}  // namespace

// ---- shared with the tool's other files ---------------------------------------------------------

uint32_t DiagChildFlags(uint32_t flags)
{
    // Clipping to the parent is always taken off; the child flag stays only while the main window
    // is open, as there is no parent for it otherwise.
    flags &= ~uint32_t(WF_CLIP_PARENT);
    return DiagdeckWindow() != nullptr ? flags : flags & ~uint32_t(WF_CHILD);
}

t_Window *DiagFindWindow(const char *title)
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    return m != nullptr ? FindWindowInTree(&m->windows, title) : nullptr;
}

T_TEXTURE_BANK *DiagIconBank()
{
    return tool.iconbank;
}

uint32_t *DiagFlagsWord(uint16_t kind)
{
    // The first graph kind is 1 and uses word 0, so kind 3 uses word 2. The pointer leads into the
    // static record and stays good when ReadConfig assigns a new one.
    return kind >= DIAG_DISPLAY_STATS && kind <= DIAG_USER_GRAPHS ? &Config().flags[kind - 1] : nullptr;
}

void DiagAddWindow(t_Window *window, uint16_t kind)
{
    // The slot is filled before UpdateGraphsMenu runs, because DiagGraphWindow accepts only
    // windows found in the table.
    if (kind <= DIAG_SOUND) {
        kinds[kind] = window;
    }
    if (tool.setup != nullptr) {
        // This entry is what SetupHandler looks for, and what gives the window its place in the
        // stored set-up.
        AddToolSetupObject(tool.setup, window, TSK_WINDOW, kind);
    }
    if (kind >= DIAG_DISPLAY_STATS && kind <= DIAG_USER_GRAPHS) {
        activegraph = window;
        UpdateGraphsMenu();
    }
}

// Takes the window out of the table, the active slot and the set-up. A second call for the same
// window finds nothing left to clear, so the terminate message and the handler's clean-up may both
// come here.
void DiagRemoveWindow(t_Window *window)
{
    for (t_Window *&w : kinds) {
        if (w == window) {
            w = nullptr;
        }
    }
    if (activegraph == window) {
        activegraph = nullptr;
        UpdateGraphsMenu();
    }
    if (tool.setup != nullptr) {
        for (t_Node *n = tool.setup->objects.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            auto *o = reinterpret_cast<T_TOOL_SETUP_OBJECT *>(n);
            if (o->object == window) {
                // Only the pointer is cleared; the node stays in the set-up's list, which
                // therefore no longer refers to a window about to go.
                o->object = nullptr;
            }
        }
    }
}

void DiagFillGraphWindow(T_DIAG_GRAPH_WINDOW *w)
{
    switch (w->kind) {
    case DIAG_DISPLAY_STATS:
        // Goes over the rows in use now, not over all the rows that the record has room for.
        for (uint32_t i = 0; i < DIAG_STATS_NOW; i++) {
            if (Config().stats[i].shown != 0) {
                AddDiagStat(w, i);
            }
        }
        break;
    case DIAG_CPU_USAGE:
        // Walks a copy, so that a change to the record's list while graphs are being added cannot
        // upset the loop. The user objects below are handled alike.
        for (const T_DIAG_OBJECT &o : std::vector<T_DIAG_OBJECT>(Config().cpu)) {
            if (T_DIAG_GRAPH *g = AddDiagCpu(w, o.kind, o.name.c_str(), o.item.c_str(), o.colour, false)) {
                // The add call does not take the divider, so it is set on the new graph
                // afterwards; CollectObjects reads it back from the same field.
                g->graph.interval = o.divider;
            }
        }
        break;
    case DIAG_USER_GRAPHS:
        for (const T_DIAG_OBJECT &o : std::vector<T_DIAG_OBJECT>(Config().user)) {
            if (T_DIAG_GRAPH *g = AddDiagUser(w, o.name.c_str(), o.minimum, o.maximum, o.colour, false)) {
                g->graph.interval = o.divider;
            }
        }
        break;
    default:
        break;
    }
}

void DiagForgetGraphWindow(T_DIAG_GRAPH_WINDOW *w)
{
    DiagRemoveWindow(reinterpret_cast<t_Window *>(w->handler.data));
}

// Returns 1 for a message it has handled and 0 for the rest, also for any window that is not in
// one of the three graph slots.
uint32_t DiagGraphMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_DIAG_GRAPH_WINDOW *w = DiagGraphWindow(window);
    if (w == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_GAIN_CONTEXT:
        activegraph = window;
        UpdateGraphsMenu();
        return 1;
    case ACT_TERMINATE:
        // The references go first, so that nothing here still points at the window while it is
        // being removed.
        DiagRemoveWindow(window);
        RemoveWindow(window);
        return 1;
    case ACT_RECEIVE_OBJECT:
        if (item == TOOL_ITEM_COLOUR && data != nullptr) {
            // The colour goes to whatever lies under the mouse, hence the window's mouse position.
            DiagDropColour(w, window->mousex, window->mousey, static_cast<const T_RGBA *>(data));
            return 1;
        }
        return 0;
    case ACT_MENU_OPEN:
        UpdateGraphsMenu();
        return 1;
    default:
        return 0;
    }
}

// ---- the tool -----------------------------------------------------------------------------------

t_Window *OpenDiagdeckWindow(T_CREATE_APPLICATION *record)
{
#ifdef ZVX_PLUGIN_BUILD
    // The window keeps the program's name: of the two builds only one runs, opening the other activates it.
    const char *name = kName;
    const char *other = record != nullptr && record->name != nullptr ? record->name : kPluginName;
#else
    const char *name = record != nullptr && record->name != nullptr ? record->name : kName;
    const char *other = kPluginName;
#endif
    // A null record stops here before anything is touched. If either build's window is already
    // open it is brought forward, and null is returned because no new window was made.
    if (record == nullptr || ActivateOpenTool(name) || ActivateOpenTool(other)) {
        return nullptr;
    }
    tool.name = name;
    InstallToolTexts(&tool, kScript, kTextRoom);
    for (uint32_t i = 1; i < kSectionCount; i++) {
        InitMText(&texts[i], kTextRoom);
        InstallMTextFromScript(&texts[i], kScript, kSections[i]);
    }
    tool.setup = OpenToolSetupOf(kSetup, kRecordSize);
    if (tool.setup == nullptr) {
        // No window exists yet, so the tool's texts are freed by hand here; the later failure
        // leaves the tool to ForgetTool.
        FreeMText(&tool.texts);
        tool.texts = T_MTEXT{};
        Forget();
        return nullptr;
    }
    tool.state = record->state;
    activegraph = nullptr;
    opened = true;
    // ReadConfig uses tool.setup without a test, so it has to come after the check above. The
    // child windows opened further down are filled from the record it reads.
    ReadConfig();
    RegisterToolCommands(tool.state, kCommands);
    t_Window *window = CreateToolWindow(&tool, record, DIAG_MAIN_MASK, DiagdeckMessage, DIAG_MAIN_FLAGS);
    if (window == nullptr ||
        NewToolHandler(window, MainCommand, nullptr, "Diagdeck", 0, sizeof(t_Handler)) == nullptr) {
        if (window != nullptr) {
            // With tool.window null, DiagdeckMessage ignores whatever the half-made window sends
            // while it is removed.
            tool.window = nullptr;
            RemoveWindow(window);
        }
        ForgetTool(&tool);
        Forget();
        return nullptr;
    }
    BuildMenus(window);
    // The main window must be in the table and the set-up before the set-up is executed, since the
    // stored commands may concern it and the reopened windows look for it as their parent.
    kinds[DIAG_MAIN] = window;
    AddToolSetupObject(tool.setup, window, TSK_WINDOW, DIAG_MAIN);
    ExecuteToolSetup(tool.setup, SetupHandler);
    UpdateGraphsMenu();
    return window;
}

void RegisterDiagdeck()
{
    SetApplicationOpen(kName, OpenDiagdeckWindow);
}

uint32_t DiagdeckMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    // Messages from another window, or sent before opening or during closing, are left unhandled.
    if (window != tool.window || !opened) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        Close();
        return 1;
    case ACT_KEY:
        return RunToolKey(tool.state, data);
    case ACT_MENU_OPEN:
        UpdateGraphsMenu();
        return 1;
    case APP_MENU_MESSAGE:
        switch (item) {
        case DIAG_EXIT:
            // Goes through the terminate message, so the menu item and any other way of closing
            // the window end in the same Close.
            SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
            return 1;
        case DIAG_MEMORY_ITEM:
            OpenDiagMemoryWindow();
            return 1;
        case DIAG_DEVICES_ITEM:
            OpenDiagDevicesWindow();
            return 1;
        case DIAG_VERSIONS_ITEM:
            OpenDiagVersionsWindow();
            return 1;
        case DIAG_SOUND_ITEM:
            OpenDiagSoundWindow();
            return 1;
        case DIAG_DISPLAY_ITEM:
            OpenDiagGraphWindow(DIAG_DISPLAY_STATS);
            return 1;
        case DIAG_CPU_ITEM:
            OpenDiagGraphWindow(DIAG_CPU_USAGE);
            return 1;
        case DIAG_USER_ITEM:
            OpenDiagGraphWindow(DIAG_USER_GRAPHS);
            return 1;
        case DIAG_ABOUT_ITEM:
            ShowToolAbout(window, kAboutTitle, kAboutText);
            return 1;
        default:
            // Relies on the graph commands having consecutive ids; a new one must lie within this
            // range to reach ActOnGraphs.
            if (item >= DIAG_SHOW_AS_GRAPHS && item <= DIAG_RESET_ITEM) {
                ActOnGraphs(item);
                return 1;
            }
            return 0;
        }
    default:
        return 0;
    }
}

// ---- what tests and tools read ------------------------------------------------------------------

t_Window *DiagdeckWindow()
{
    return opened && IsWindow(tool.window) ? tool.window : nullptr;
}

t_Window *DiagWindowOfKind(uint16_t kind)
{
    return kind <= DIAG_SOUND && IsWindow(kinds[kind]) ? kinds[kind] : nullptr;
}

T_DIAG_GRAPH_WINDOW *DiagGraphWindow(t_Window *window)
{
    // Rejects null and closed windows before appdata is read; the search below then proves that it
    // is a graph window.
    if (!IsWindow(window)) {
        return nullptr;
    }
    for (uint16_t k = DIAG_DISPLAY_STATS; k <= DIAG_USER_GRAPHS; k++) {
        if (kinds[k] == window) {
            return static_cast<T_DIAG_GRAPH_WINDOW *>(window->appdata);
        }
    }
    return nullptr;
}

t_Window *DiagActiveGraphWindow()
{
    return IsWindow(activegraph) ? activegraph : nullptr;
}

T_DIAGDECK_CONFIG *DiagdeckConfig()
{
    // The record itself outlives the tool, but callers get it only while the tool is open.
    return opened ? &Config() : nullptr;
}

const char *DiagText(uint32_t section, uint32_t n)
{
    if (section == 0) {
        return ToolText(&tool, n);
    }
    // An unknown section or one not installed gives an empty string, as does a missing field
    // below, so callers need no null test for these sections.
    if (section >= kSectionCount || texts[section].made == 0) {
        return "";
    }
    const char *t = GetFieldInMText(&texts[section], n);
    return t != nullptr ? t : "";
}

#ifdef ZVX_PLUGIN_BUILD
ZVX_PLUGIN_EXPORT t_Window *Dll_OpenDiagdeckWindow(T_CREATE_APPLICATION *record)
{
    return OpenDiagdeckWindow(record);
}
#endif
