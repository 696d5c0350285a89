// Diagdeck's graph windows: their graphs, the sources they watch, the control tick that samples them and the display
// pass that draws them. A graph's value points at its own copy, never at the source: the display pass copies the
// sources that live on the display side (windows, their handlers, the display handlers, the draw statistics) under the
// windowing lock, the control tick those of the control side (control handlers, the exec value lists), each found again
// by name every time, so that no graph keeps a pointer into a record another thread frees.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "exec/execbase.h"
#include "exec/handlers.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "gadget/drawhelpers.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/rect.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/state.h"
#include "tools/diagdeck/diagdeck.h"
#include "tools/diagdeck/diagprivate.h"

// MakeGraph unpacks each colour lowest byte first, so 0xda9999 gives components 0x99, 0x99 and
// 0xda. PaletteColour picks by the number of graphs already in the window, modulo the table's
// size, so the sixteenth graph starts again at the first colour.
const uint32_t DiagPalette[DIAG_PALETTE_SIZE] = {0xda9999, 0xc499da, 0x99dad7, 0xd0da99, 0xda99c3,
                                                 0x70dd99, 0x47c4da, 0x81da47, 0x4747da, 0xda8b47,
                                                 0xda47ca, 0x99dad1, 0xe73949, 0xe6e739, 0x39cde7};

// The order is fixed: a row's index selects its DrawStats counter, its entry in the
// configuration's stats and the kind of its graph. Short names repeat ("VB", "Texture"), so they
// cannot identify a row.
const T_DIAG_STAT_ROW DiagStatRows[DIAG_STATS] = {
    {"Pixels In", "In"},           {"Chroma fail", "CFail"},
    {"ZBuffer fail", "ZFail"},     {"ABuffer fail", "AFail"},
    {"Pixels out", "Out"},         {"Pixels written", "Write"},
    {"Pixels read", "Read"},       {"Points drawn", "Points"},
    {"Lines drawn", "Lines"},      {"Triangles processed", "Processed"},
    {"Triangles drawn", "Drawn"},  {"Swap buffer", "Swap"},
    {"VB displayed", "VB"},        {"VB total", "VB"},
    {"VB Weight", "VB"},           {"Textures in VRAM", "Texture"},
    {"Total Textures", "Texture"}, {"Approx Texture Downloaded", "Texture"},
    {"IB Weight", "IB"},
};

// Null for a row past the table, so a caller must test the result before reading through it.
int32_t *DiagStatCounter(uint32_t row)
{
    return row < DIAG_STATS ? reinterpret_cast<int32_t *>(&DrawStats.counters[row]) : nullptr;
}

namespace {

// Indexed by window kind, as is kGraphTypes below. Entry 0 only fills the place of the main
// window's kind, and OpenDiagGraphWindow turns away kinds outside 1 to 3 before using either
// table.
constexpr const char *kTitles[] = {"", "Display statistics", "CPU Usage", "User graphs"};
constexpr uint16_t kGraphTypes[] = {0, 120, 136, 128};
constexpr int16_t kFooterRebuild = -10;
constexpr uint32_t kStartAverage = 5;

// Valid only for nodes of an "Objects" list: MakeGraph has NewGraph allocate sizeof(T_DIAG_GRAPH)
// for them, and the T_GRAPH with its node comes first in that record.
T_DIAG_GRAPH *AsDiag(t_Node *n)
{
    return reinterpret_cast<T_DIAG_GRAPH *>(n);
}

// A string without text reads as "", so the results can go straight to strcmp and Print.
const char *Text(const STRING &s)
{
    return s.text != nullptr ? s.text : "";
}

// The control side finds these sources: control handlers and the exec value lists.
bool ControlSide(const T_DIAG_GRAPH_WINDOW *w, const T_DIAG_GRAPH *g)
{
    // This split decides which side copies a graph's value: SampleDiagWindowLocked resolves those
    // for which it is true, GraphRefresh the rest. A source must be resolved by one side only, the
    // one allowed to walk its list. Draw statistics are never on the control side.
    return w->kind == DIAG_USER_GRAPHS ||
           (w->kind == DIAG_CPU_USAGE && (g->kind == DIAG_CPU_USER_TIME || g->kind == DIAG_CPU_CONTROL_HANDLER));
}

// The first handler of that name wins and unnamed ones are passed over. A null list finds nothing.
// The walk ends at the node without a successor, which is the list's end mark and not an entry.
t_Handler *FindHandlerIn(t_List *list, const char *name)
{
    for (t_Node *n = list != nullptr ? list->head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr && std::strcmp(n->name, name) == 0) {
            return reinterpret_cast<t_Handler *>(n);
        }
    }
    return nullptr;
}

// As FindHandlerIn, but the list itself must not be null.
t_Node *FindNamed(t_List *list, const char *name)
{
    for (t_Node *n = list->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr && std::strcmp(n->name, name) == 0) {
            return n;
        }
    }
    return nullptr;
}

// The windows one display pass found, so that the graphs of one window look it up once a pass rather than once a
// graph. A pass sees a few windows; past the table's room each further one is looked up every time.
class WindowMemo {
public:
    // Entries keep the caller's path pointer, not a copy, so the strings must outlive the memo;
    // GraphRefresh holds the link's mutex for the whole pass, which keeps the graphs' names alive.
    // A failed lookup is remembered too, so a closed window costs one search a pass however many
    // graphs name it.
    t_Window *Find(const char *path)
    {
        for (uint32_t i = 0; i < used_; i++) {
            if (std::strcmp(found_[i].path, path) == 0) {
                return found_[i].window;
            }
        }
        t_Window *window = FindWindowByHierarchy(path);
        if (used_ < kRoom) {
            found_[used_++] = Found{path, window};
        }
        return window;
    }

private:
    static constexpr uint32_t kRoom = 32;
    struct Found {
        const char *path;
        t_Window *window;
    };
    // Left uninitialised: only the first used_ entries hold anything.
    Found found_[kRoom];
    uint32_t used_ = 0;
};

// The source's value now; false when it is gone. The memo serves the display side's window lookups (null: none).
bool ReadSource(const T_DIAG_GRAPH_WINDOW *w, const T_DIAG_GRAPH *g, int32_t *value, WindowMemo *memo)
{
    // For CPU graphs the name holds the window's path and the label the handler's or timed value's
    // name. User graphs are found by name alone, draw statistics by the row in kind.
    const char *name = Text(g->graph.name), *item = Text(g->graph.label);
    if (w->kind == DIAG_DISPLAY_STATS) {
        *value = g->kind < DIAG_STATS ? int32_t(DrawStats.counters[g->kind]) : 0;
        return g->kind < DIAG_STATS;
    }
    if (w->kind == DIAG_USER_GRAPHS) {
        auto *o = reinterpret_cast<T_USERDATA_OBJECT *>(FindNamed(&_ExecBase.userdata, name));
        if (o == nullptr || o->value == nullptr) {
            return false;
        }
        // The float's bits are loaded as one 32-bit word, so a writer on another thread cannot
        // leave a half-changed value, and are then reinterpreted. The conversion drops the
        // fraction: 2.9 becomes 2 and -2.9 becomes -2.
        if (o->kind == USERDATA_FLOAT) {
            *value = int32_t(__atomic_load_n(static_cast<int32_t *>(o->value), __ATOMIC_RELAXED));
            float f;
            std::memcpy(&f, value, sizeof(f));
            *value = int32_t(f);
        } else {
            *value = __atomic_load_n(static_cast<int32_t *>(o->value), __ATOMIC_RELAXED);
        }
        return true;
    }
    switch (g->kind) {
    case DIAG_CPU_WINDOW_HANDLER:
    case DIAG_CPU_WINDOW_TOTAL: {
        // The window is looked up afresh in each pass and checked with IsWindow before use,
        // because it may have closed since the last one.
        t_Window *window = memo != nullptr ? memo->Find(name) : FindWindowByHierarchy(name);
        if (!IsWindow(window)) {
            return false;
        }
        // The total is the window's own draw time and needs no handler, so the item plays no part
        // in finding it.
        if (g->kind == DIAG_CPU_WINDOW_TOTAL) {
            *value = int32_t(window->drawtime.elapsed);
            return true;
        }
        t_Handler *h = FindHandlerIn(&window->handlers, item);
        if (h == nullptr) {
            return false;
        }
        *value = int32_t(h->timing.elapsed);
        return true;
    }
    case DIAG_CPU_DISPLAY_HANDLER: {
        t_Handler *h = FindHandlerIn(_IntBase.displaylist, item);
        if (h == nullptr) {
            return false;
        }
        *value = int32_t(h->timing.elapsed);
        return true;
    }
    case DIAG_CPU_CONTROL_HANDLER: {
        t_Handler *h = FindHandlerIn(&_IntBase.controllist, item);
        if (h == nullptr) {
            return false;
        }
        *value = int32_t(__atomic_load_n(&h->timing.elapsed, __ATOMIC_RELAXED));
        return true;
    }
    case DIAG_CPU_USER_TIME: {
        // Found by the item alone; the graph's name is not used in the search, though it still
        // counts in SameSource.
        auto *o = reinterpret_cast<T_USERTIME_OBJECT *>(FindNamed(&_ExecBase.usertime, item));
        if (o == nullptr || o->value == nullptr) {
            return false;
        }
        *value = int32_t(__atomic_load_n(o->value, __ATOMIC_RELAXED));
        return true;
    }
    default:
        return false;
    }
}

// Puts the source's value in the copy, or marks the graph inactive.
void Resolve(const T_DIAG_GRAPH_WINDOW *w, T_DIAG_GRAPH *g, WindowMemo *memo = nullptr)
{
    // Stays 0 when the source is missing, so the copy never keeps a stale value. Only the gone
    // mark tells a missing source from one whose value is 0.
    int32_t v = 0;
    const bool found = ReadSource(w, g, &v, memo);
    __atomic_store_n(&g->copy, v, __ATOMIC_RELAXED);
    __atomic_store_n(&g->gone, uint16_t(found ? 0 : 1), __ATOMIC_RELAXED);
}

// The kind is compared as well as the texts, since a window's total and one of its handlers can
// carry the same window path. For draw statistics the kind is the row.
bool SameSource(const T_DIAG_GRAPH *g, uint16_t kind, const char *name, const char *item)
{
    return g->kind == kind && std::strcmp(Text(g->graph.name), name) == 0 &&
           std::strcmp(Text(g->graph.label), item) == 0;
}

// Returns null both for a source already shown and for a graph that could not be made. The mutex
// is held from the duplicate check until the graph is complete, so two callers cannot add the same
// source and the sampler never meets a half-made graph. The mutex is not recursive: the caller
// must not hold it.
T_DIAG_GRAPH *MakeGraph(T_DIAG_GRAPH_WINDOW *w, uint16_t kind, const char *name, const char *item, uint32_t colour,
                        uint32_t history, uint32_t divider, uint16_t format)
{
    std::lock_guard<std::mutex> hold(*w->link->guard());
    for (t_Node *n = w->objects.head; n->succ != nullptr; n = n->succ) {
        if (SameSource(AsDiag(n), kind, name, item)) {
            return nullptr;
        }
    }
    // Each byte becomes a float from 0 to 255: 0xda9999 gives 153, 153, 218, with the fourth
    // component fixed at 255.
    T_RGBA rgba{float(colour & 0xFF), float((colour >> 8) & 0xFF), float((colour >> 16) & 0xFF), 255.0f};
    // NewGraph keeps no pointer to the names: it copies them.
    T_GRAPH *graph = NewGraph(&w->objects, &rgba, const_cast<char *>(name), const_cast<char *>(item), nullptr, history,
                              divider, sizeof(T_DIAG_GRAPH), format);
    if (graph == nullptr) {
        return nullptr;
    }
    auto *g = reinterpret_cast<T_DIAG_GRAPH *>(graph);
    g->kind = kind;
    // Marked gone until the first Resolve, so a control tick that comes before the first display
    // pass does not record the untouched copy as a real sample.
    g->gone = 1;
    // The value points into the graph's own record, so the record must stay at its address for as
    // long as it lives.
    g->graph.value = &g->copy;
    return g;
}

// Takes and releases the mutex itself, so it has to finish before MakeGraph locks it again. With
// 17 graphs in the list the index is 17 % 15 = 2. As the count falls when a graph is removed, a
// later graph can repeat a colour still in use.
uint32_t PaletteColour(T_DIAG_GRAPH_WINDOW *w)
{
    std::lock_guard<std::mutex> hold(*w->link->guard());
    return DiagPalette[CountListEntries(&w->objects) % DIAG_PALETTE_SIZE];
}

// ---- the sampler on the control list ------------------------------------------------------------

struct T_DIAG_SAMPLER {
    // Must stay first: the handler callbacks cast the t_Handler pointer back to this record.
    t_Handler handler;
    DiagLink *link;
};

// Reaches the window only through the link, and reads the owner under the mutex. Once GraphCommand
// has cleared the owner the tick does nothing; while a tick holds the mutex, the graphs it samples
// cannot be freed.
void SamplerRefresh(t_Handler *handler)
{
    auto *s = reinterpret_cast<T_DIAG_SAMPLER *>(handler);
    std::lock_guard<std::mutex> hold(*s->link->guard());
    T_DIAG_GRAPH_WINDOW *w = s->link->owner;
    if (w != nullptr) {
        SampleDiagWindowLocked(w);
    }
}

uintptr_t SamplerCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *s = reinterpret_cast<T_DIAG_SAMPLER *>(handler);
        {
            std::lock_guard<std::mutex> hold(*s->link->guard());
            // The owner is still set only when the sampler goes before its window. Clearing the
            // window's pointer then keeps GraphCommand from deleting the sampler a second time.
            if (s->link->owner != nullptr) {
                s->link->owner->sampler = nullptr;
            }
            s->link->sampler = nullptr;
        }
        // Outside the locked block on purpose: this may be the last reference, and deleting the
        // link destroys the mutex, which must be unlocked by then.
        DiagLink::Release(s->link);
    }
    return 0;
}

// ---- the "Graph" handler ------------------------------------------------------------------------

void FooterRebuild(t_Window *, t_Handler *handler, T_RPOS *rect)
{
    auto *w = reinterpret_cast<T_DIAG_GRAPH_WINDOW *>(handler);
    const int16_t h = std::min<int16_t>(w->footer, rect->h);
    w->footerrect = T_RPOS{rect->x, int16_t(rect->y + rect->h - h), rect->w, h};
    rect->h = int16_t(rect->h - h);
}

// The label's widths, measured again only when the font, its style or its height changed.
void Measure(T_DIAG_GRAPH *g, const char *name, const char *item)
{
    const T_FONT *font = _FontBase.active;
    // Style and height share one word, so a change of either is noticed: style 1 and height 12
    // give 0x10C. Without an active font nothing counts as measured and the widths are taken anew
    // on each call.
    const uint32_t key = font != nullptr ? uint32_t(font->style) << 8 | font->height : 0;
    if (font != nullptr && g->measured == font && g->measuredkey == key) {
        return;
    }
    // Two names of DIAG_NAME_MAX and the colon come to 511 characters; anything longer is cut by
    // snprintf.
    char both[600];
    std::snprintf(both, sizeof(both), "%s:%s", name, item);
    g->namewidth = GetStringWidth(name);
    g->itemwidth = GetStringWidth(item);
    g->bothwidth = GetStringWidth(both);
    g->measured = font;
    g->measuredkey = key;
}

// The label icons of one pass, drawn after the grid in one batch: queued one by one, each would take its own draw
// call, since every bar before it leaves its own constant colour.
struct PendingIcon {
    uint16_t icon;
    int16_t x, y, size;
};
// The display thread's, made at the first use, so that loading the plug-in runs nothing.
std::vector<PendingIcon> &PendingIcons()
{
    static std::vector<PendingIcon> pending;
    return pending;
}

void DrawPendingIcons(T_TEXTURE_BANK *bank)
{
    std::vector<PendingIcon> &pending = PendingIcons();
    if (pending.empty()) {
        return;
    }
    // Equal icons become neighbours, so icons queued as 4, 5, 4 are drawn as 4, 4, 5. Those of the
    // same kind keep the order in which they were queued.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const PendingIcon &a, const PendingIcon &b) { return a.icon < b.icon; });
    // The icons' drawing mode takes the vertex colour, never the constant one: one colour for all lets them merge.
    SetConstantColour(0xFFFFFFFF);
    for (const PendingIcon &p : pending) {
        DrawIconResize(bank, p.icon, p.x, p.y, p.size);
    }
    // clear keeps the vector's storage, so later passes of similar size allocate nothing.
    pending.clear();
}

// RefreshGraphList calls this while GraphRefresh holds the link's mutex, so it must not lock it.
// It prints the fullest label that fits the width and no text when none does.
void Caption(t_Window *window, T_GRAPH *graph, uint16_t width)
{
    T_DIAG_GRAPH_WINDOW *w = DiagGraphWindow(window);
    auto *g = reinterpret_cast<T_DIAG_GRAPH *>(graph);
    if (w == nullptr) {
        return;
    }
    const char *name = Text(g->graph.name), *item = Text(g->graph.label);
    Measure(g, name, item);
    if (w->kind != DIAG_CPU_USAGE) {
        // The full name if it fits, else the short one: a name of 120 pixels and a label of 40 in
        // a width of 100 print the label.
        if (g->namewidth <= width) {
            Print("%s", name);
        } else if (g->itemwidth <= width) {
            Print("%s", item);
        }
        return;
    }
    const bool gone = __atomic_load_n(&g->gone, __ATOMIC_RELAXED) != 0;
    const uint16_t icon = g->kind == DIAG_CPU_USER_TIME                                                  ? 6
                          : (g->kind == DIAG_CPU_DISPLAY_HANDLER || g->kind == DIAG_CPU_CONTROL_HANDLER) ? 5
                                                                                                         : 4;
    int16_t at[2];
    GetConsoleXY(at);
    const int16_t size = int16_t(GetActiveFontHeight());
    // Only queued here, at the place where the text would have begun; DrawPendingIcons draws it
    // after all the graphs. The text then starts two pixels to the right of the icon.
    PendingIcons().push_back(PendingIcon{icon, at[0], at[1], size});
    SetConsoleXY(int16_t(at[0] + size + 2), at[1]);
    // Tested before subtracting, since a negative result would wrap to a huge uint16_t and every
    // label would seem to fit. A width of 100 and an icon of 12 leave 86.
    const uint16_t room = uint16_t(width > size + 2 ? width - size - 2 : 0);
    // The full label needs four pixels to spare, so in a room of 86 it may be at most 82 wide.
    // Otherwise the item is tried alone.
    if (g->bothwidth + 4 <= room) {
        char both[300];
        std::snprintf(both, sizeof(both), "%s:", name);
        SetFontStyle(0);
        DisplayTextDisabled(both, gone ? 1 : 0);
        SetFontStyle(FONT_STYLE_BOLD);
        DisplayTextDisabled(item, gone ? 1 : 0);
    } else if (g->itemwidth <= room) {
        SetFontStyle(FONT_STYLE_BOLD);
        DisplayTextDisabled(item, gone ? 1 : 0);
    }
    // Back to plain, or the bold would carry over to whatever is printed next.
    SetFontStyle(0);
}

// A graph without a history, or with one still empty, reads as 0, so DiagLastSample is asked only
// when there is a sample.
int32_t LastSample(const T_GRAPH *graph)
{
    return graph->history != nullptr && graph->history->count != 0 ? DiagLastSample(graph) : 0;
}

// Under the link's mutex: the footer's text, formatted again only when what it shows changed.
const char *CachedFooter(T_DIAG_GRAPH_WINDOW *w)
{
    // A head without a successor is the end mark, which means an empty list; the selection is then
    // ignored.
    const T_DIAG_GRAPH *g = w->objects.head->succ != nullptr ? w->selected : nullptr;
    if (g == nullptr) {
        w->footergraph = nullptr;
        return "";
    }
    const int32_t last = LastSample(&g->graph);
    if (w->footergraph != g || w->footerlast != last || w->footerpeak != g->graph.peak) {
        const std::string text = DiagFooterLocked(w);
        std::snprintf(w->footertext, sizeof(w->footertext), "%s", text.c_str());
        w->footergraph = g;
        w->footerlast = last;
        w->footerpeak = g->graph.peak;
    }
    return w->footertext;
}

// One display pass under the link's mutex: display-side values are copied first, then the graphs
// are drawn, then the queued icons, then the footer. The lock covers all of it, so neither the
// sampler nor a removal can change the list midway.
void GraphRefresh(t_Handler *handler)
{
    auto *w = reinterpret_cast<T_DIAG_GRAPH_WINDOW *>(handler);
    t_Window *window = reinterpret_cast<t_Window *>(handler->data);
    if (!IsWindow(window) || w->link == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(*w->link->guard());
    // Lives for this pass only, so no window pointer is carried into the next one, by when the
    // window may have closed.
    WindowMemo memo;
    for (t_Node *n = w->objects.head; n->succ != nullptr; n = n->succ) {
        if (!ControlSide(w, AsDiag(n))) {
            Resolve(w, AsDiag(n), &memo);
        }
    }
    // With nothing selected, as at the start or after the selected graph was removed, the first
    // graph is taken, so the footer has something to show.
    if (w->selected == nullptr && w->objects.head->succ != nullptr) {
        w->selected = AsDiag(w->objects.head);
    }
    PendingIcons().clear();
    RefreshGraphList(window, &w->objects, w->flags != nullptr ? *w->flags : 0, nullptr, Caption, w->average);
    DrawPendingIcons(window->iconbank);
    // The footer band lies outside the user area the window fills: it draws its own ground.
    const T_RPOS &f = w->footerrect;
    if (f.w > 0 && f.h > 0) {
        ClipWindow(f.x, f.y, int16_t(f.x + f.w), int16_t(f.y + f.h));
        DrawRectangle(f.x, f.y, f.w, f.h, _IntBase.prefs.colours.WORK_AREA | 0xFF000000u);
        // The strip is the gadget font's height plus 4, so text starting two pixels down leaves
        // two below it.
        if (const char *footer = CachedFooter(w); footer[0] != 0) {
            _FontBase.active = _IntBase.prefs.GADGET_FONT;
            SetConsoleColour(_IntBase.prefs.colours.WORK_TEXT);
            SetConsoleXY(int16_t(f.x + 2), int16_t(f.y + 2));
            Print("%s", footer);
        }
    }
}

// Serves clicks, keys and the deletion of the handler. Returning 1 reports the message as used;
// other commands and clicks outside the user area give 0.
uintptr_t GraphCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    auto *w = reinterpret_cast<T_DIAG_GRAPH_WINDOW *>(handler);
    t_Window *window = reinterpret_cast<t_Window *>(handler->data);
    if (command == ICMD_MOUSE && block != nullptr && IsWindow(window) && w->link != nullptr) {
        const auto *mouse = reinterpret_cast<const T_MOUSE_MSG *>(block);
        if (mouse->type == ACT_LMOUSE_DOWN && PointBoxColl(&window->user, mouse->x, mouse->y) != 0) {
            DiagSelectAt(w, window, mouse->x, mouse->y);
            return 1;
        }
        return 0;
    }
    // The key's value is not looked at: any key asks for the value under the mouse pointer.
    if (command == ICMD_KEY && IsWindow(window) && w->link != nullptr) {
        int16_t at[2] = {0, 0};
        GetMouseXY(at);
        return DiagShowValueAt(w, window, at[0], at[1]) != nullptr ? 1 : 0;
    }
    if (command != HCMD_DELETE) {
        return 0;
    }
    DiagForgetGraphWindow(w);
    t_Handler *sampler = nullptr;
    if (w->link != nullptr) {
        // This lock ends before the control semaphore is taken. Below, the semaphore comes first
        // and the mutex second; holding the mutex while waiting for the semaphore would reverse
        // that order and could deadlock with the control side.
        std::lock_guard<std::mutex> hold(*w->link->guard());
        // From here on SamplerRefresh finds no owner, so the window's record can go even if the
        // sampler stays on its list a little longer.
        w->link->owner = nullptr;
        sampler = w->sampler;
        w->sampler = nullptr;
        EmptyGraphs(w);
    }
    if (sampler != nullptr) {
        ObtainSemaphore(&_ExecBase.controlsem);
        // The sampler may have been freed with the control list meanwhile: it clears the link.
        bool live;
        {
            std::lock_guard<std::mutex> hold(*w->link->guard());
            live = w->link->sampler != nullptr;
        }
        // SamplerCommand locks the mutex itself when the handler is deleted, so the check above
        // keeps it only for its own block. The semaphore, still held, keeps the answer true until
        // the deletion.
        if (live) {
            DelHandler(sampler);
        }
        XReleaseSemaphore(&_ExecBase.controlsem);
    }
    // Gives up the window's own reference; the sampler's is given up in SamplerCommand. Whichever
    // comes last frees the link, so window and sampler may go in either order.
    DiagLink::Release(w->link);
    w->link = nullptr;
    return 0;
}

}  // namespace

// ---- shared with the tool's other files ---------------------------------------------------------

std::mutex *DiagLink::guard()
{
    return &mutex;
}

DiagLink *DiagLink::Make()
{
    return new DiagLink();
}

void DiagLink::Release(DiagLink *link)
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes the other holder's writes visible before the delete. Null is
    // accepted.
    if (link != nullptr && link->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete link;
    }
}

// The caller holds the link's mutex. SubHead unlinks each graph before it is freed, and the
// selection and the footer's cached graph are cleared because both would point at freed records.
void EmptyGraphs(T_DIAG_GRAPH_WINDOW *w)
{
    while (t_Node *n = SubHead(&w->objects)) {
        RemoveGraph(n);
        FreeMem(n, 0);
    }
    w->selected = nullptr;
    w->footergraph = nullptr;
}

// The caller holds the link's mutex. Control-side sources are read here; for the others the sample
// uses the copy left by the last display pass, so between passes the same value is sampled again.
void SampleDiagWindowLocked(T_DIAG_GRAPH_WINDOW *w)
{
    for (t_Node *n = w->objects.head; n->succ != nullptr; n = n->succ) {
        T_DIAG_GRAPH *g = AsDiag(n);
        if (ControlSide(w, g)) {
            Resolve(w, g);
        }
        // The graph shows nothing new while its source is gone.
        g->graph.value = __atomic_load_n(&g->gone, __ATOMIC_RELAXED) != 0 ? nullptr : &g->copy;
        UpdateGraph(n, n);
    }
}

std::string DiagFooterLocked(T_DIAG_GRAPH_WINDOW *w)
{
    T_DIAG_GRAPH *g = w->selected;
    if (g == nullptr || w->objects.head->succ == nullptr) {
        return {};
    }
    char last[64] = "", peak[64] = "";
    const int32_t v = LastSample(&g->graph);
    // A graph without a unit of its own is shown in decimal. The value and the peak go through the
    // same unit, so the two figures can be compared.
    t_GraphUnit unit = g->graph.unit != nullptr ? g->graph.unit : DecimalUnit;
    unit(uint32_t(v), last);
    unit(uint32_t(g->graph.peak), peak);
    // The time unit's texts end in a space, which the footer's own spacing does not want.
    for (char *text : {last, peak}) {
        // Trailing spaces are overwritten from the end, so "5 ms  " becomes "5 ms" and a text of
        // spaces alone becomes empty.
        for (size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; n--) {
            text[n - 1] = 0;
        }
    }
    char line[512];
    std::snprintf(line, sizeof(line), "%s current %s (max %s)", Text(g->graph.name), last, peak);
    return line;
}

// Null does not always mean failure: when a window of this kind is already open it is brought to
// the front and made active, and null is returned for it too.
t_Window *OpenDiagGraphWindow(uint16_t kind)
{
    if (kind < DIAG_DISPLAY_STATS || kind > DIAG_USER_GRAPHS) {
        return nullptr;
    }
    if (t_Window *open = DiagWindowOfKind(kind)) {
        WindowToFront(open);
        ISetActiveWindow(open);
        return nullptr;
    }
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = 32;
    init.y = 32;
    init.w = 280;
    init.h = 250;
    init.flags = DiagChildFlags(DIAG_GRAPH_FLAGS);
    init.parent = DiagdeckWindow();
    init.idcmp = DIAG_GRAPH_MASK;
    init.icon_bank = DiagIconBank();
    init.message = DiagGraphMessage;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(kTitles[kind]), &init));
    if (!IsWindow(window)) {
        return nullptr;
    }
    auto *w = reinterpret_cast<T_DIAG_GRAPH_WINDOW *>(NewHandler(&window->handlers, GraphCommand, GraphRefresh, "Graph",
                                                                 0, sizeof(T_DIAG_GRAPH_WINDOW),
                                                                 reinterpret_cast<uintptr_t>(window)));
    // Without its handler the window could neither draw nor hold graphs, so it is removed again.
    if (w == nullptr) {
        RemoveWindow(window);
        return nullptr;
    }
    window->appdata = w;
    InitList(&w->objects, "Objects", nullptr, 0);
    w->link = DiagLink::Make();
    w->link->owner = w;
    w->average = kStartAverage;
    w->kind = kind;
    w->graphtype = kGraphTypes[kind];
    w->flags = DiagFlagsWord(kind);
    w->footer = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 4);
    NewWindowRebuild(window, &w->handler, kFooterRebuild, FooterRebuild);
    // The list, the link, the owner and the kind are all set by now, because the sampler may use
    // them as soon as it runs. The semaphore is held until the new sampler has its link, which
    // SamplerRefresh follows without a null check.
    ObtainSemaphore(&_ExecBase.controlsem);
    auto *s = reinterpret_cast<T_DIAG_SAMPLER *>(
        NewHandler(&_IntBase.controllist, SamplerCommand, SamplerRefresh, "GraphData", 0, sizeof(T_DIAG_SAMPLER), 0));
    if (s != nullptr) {
        // The sampler's own reference beside the window's. Relaxed order is enough because the
        // window's reference already keeps the link alive here.
        w->link->refs.fetch_add(1, std::memory_order_relaxed);
        s->link = w->link;
        w->link->sampler = &s->handler;
        w->sampler = &s->handler;
    }
    XReleaseSemaphore(&_ExecBase.controlsem);
    // After NewWindowRebuild, so that the footer's strip is taken out of the user area before
    // graphs are added and drawn.
    RecalcUserSize(window);
    DiagAddWindow(window, kind);
    DiagFillGraphWindow(w);
    return window;
}

T_DIAG_GRAPH *AddDiagStat(T_DIAG_GRAPH_WINDOW *w, uint32_t row)
{
    T_DIAGDECK_CONFIG *c = DiagdeckConfig();
    if (w == nullptr || row >= DIAG_STATS_NOW || w->kind != DIAG_DISPLAY_STATS) {
        return nullptr;
    }
    // While the tool is closed there is no live record, so the row's default colour, divider and
    // history are used.
    const T_DIAG_STAT_ENTRY e = c != nullptr ? c->stats[row] : DefaultDiagdeckConfig().stats[row];
    T_DIAG_GRAPH *g = MakeGraph(w, uint16_t(row), DiagStatRows[row].name, DiagStatRows[row].shortname, e.colour,
                                e.history, e.divider, GRAPH_FORMAT_DECIMAL);
    if (c != nullptr) {
        // Kept in the live record, where RemoveDiagGraph sets it back to 0 when the row's graph is
        // removed.
        c->stats[row].shown = 1;
    }
    return g;
}

T_DIAG_GRAPH *AddDiagCpu(T_DIAG_GRAPH_WINDOW *w, uint16_t kind, const char *name, const char *item, uint32_t colour,
                         bool usepalette)
{
    if (w == nullptr || w->kind != DIAG_CPU_USAGE || kind >= DIAG_CPU_KINDS || name == nullptr || item == nullptr) {
        return nullptr;
    }
    // The colour argument counts only when usepalette is false. PaletteColour locks and unlocks
    // before MakeGraph takes the same mutex.
    const uint32_t c = usepalette ? PaletteColour(w) : colour;
    return MakeGraph(w, kind, name, item, c, DIAG_CPU_HISTORY_NOW, DIAG_DIVIDER, GRAPH_FORMAT_TIME);
}

T_DIAG_GRAPH *AddDiagUser(T_DIAG_GRAPH_WINDOW *w, const char *name, int32_t minimum, int32_t maximum, uint32_t colour,
                          bool usepalette)
{
    if (w == nullptr || w->kind != DIAG_USER_GRAPHS || name == nullptr) {
        return nullptr;
    }
    const uint32_t c = usepalette ? PaletteColour(w) : colour;
    // Kind 0 and an empty item leave the name as the only thing that tells user graphs apart, so
    // one name can be shown once a window.
    T_DIAG_GRAPH *g = MakeGraph(w, 0, name, "", c, DIAG_USER_HISTORY, DIAG_DIVIDER, GRAPH_FORMAT_DECIMAL);
    // A minimum and maximum of 0 mean no fixed scale; 0 and 100, or -50 and 0, set one. MakeGraph
    // has released the mutex, so it is taken again, as the sampler may already be using the graph.
    if (g != nullptr && (minimum != 0 || maximum != 0)) {
        std::lock_guard<std::mutex> hold(*w->link->guard());
        g->graph.minimum = minimum;
        g->graph.maximum = maximum;
        g->graph.flags |= GRAPH_FIXED_RANGE;
    }
    return g;
}

// The graph is looked for in the list by address before anything in it is read, so a pointer to a
// graph no longer in this window does nothing.
void RemoveDiagGraph(T_DIAG_GRAPH_WINDOW *w, T_DIAG_GRAPH *g)
{
    if (w == nullptr || g == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(*w->link->guard());
    for (t_Node *n = w->objects.head; n->succ != nullptr; n = n->succ) {
        if (AsDiag(n) != g) {
            continue;
        }
        if (w->kind == DIAG_DISPLAY_STATS && g->kind < DIAG_STATS) {
            if (T_DIAGDECK_CONFIG *c = DiagdeckConfig()) {
                c->stats[g->kind].shown = 0;
            }
        }
        if (w->selected == g) {
            w->selected = nullptr;
        }
        // A graph made later at the same address must not show this one's footer.
        w->footergraph = nullptr;
        // Unlinked before it is freed, and the function returns at once, since the loop's next
        // step would read the freed node.
        SubNode(n);
        RemoveGraph(n);
        FreeMem(n, 0);
        return;
    }
}

// Locks and then samples, for callers that do not hold the mutex. SamplerRefresh, which already
// holds it, calls the Locked form; calling this one there would deadlock.
void SampleDiagWindow(T_DIAG_GRAPH_WINDOW *w)
{
    if (w == nullptr || w->link == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(*w->link->guard());
    SampleDiagWindowLocked(w);
}

std::string DiagFooter(T_DIAG_GRAPH_WINDOW *w)
{
    if (w == nullptr || w->link == nullptr) {
        return {};
    }
    std::lock_guard<std::mutex> hold(*w->link->guard());
    return DiagFooterLocked(w);
}

// Does the copying part of GraphRefresh without drawing. There is no memo, so each graph looks its
// window up separately. The window's record and its link must exist, and as windows and their
// handlers are read, the display pass's locking rule applies here too.
void ResolveDiagDisplaySources(T_DIAG_GRAPH_WINDOW *w)
{
    std::lock_guard<std::mutex> hold(*w->link->guard());
    for (t_Node *n = w->objects.head; n->succ != nullptr; n = n->succ) {
        if (!ControlSide(w, AsDiag(n))) {
            Resolve(w, AsDiag(n));
        }
    }
}
