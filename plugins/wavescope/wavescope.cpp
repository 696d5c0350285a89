// The Wavescope window: its record, gadgets and messages, the "Sat" button's display pass
// that carries the graph's level to the meter, and the test signal.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "exec/handlers.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/creategadget.h"
#include "gadget/dropbox.h"
#include "gadget/gadget.h"
#include "gadget/graphgadget.h"
#include "gadget/simple.h"
#include "gadget/slider.h"
#include "geodex/geodex.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "plugins/wavescope/wavescope.h"
#include "session/session.h"

namespace {

// Opens a window that draws a computed sin(x)/x curve in a graph, as samples or as a spectrum.
// OpenWavescopeWindow hangs a record on the window through a handler, and FindWavescope gets it
// back from there for messages and display. WavescopeMessage turns the controls into changes of
// the graph's mode, state or samples and marks the graph for rebuilding. When the "Sat" button is
// displayed, it passes the graph's peak on to the meter and the frequency text. The FFT size and
// window function are set in the geodex library, so open windows share them.
constexpr int16_t kX = 116, kY = 83, kWidth = 287, kHeight = 209;
constexpr uint32_t kFrequencyFlags = 0xC0000000;   // the graph's extra flags of the frequency view
constexpr uint32_t kGraphFlags = 0x10000000;
constexpr uint32_t kGraphActions = 80;
constexpr uint32_t kSatFlags = 0x60040;
constexpr uint32_t kAlphaFlags = 1032;
constexpr uint32_t kCurveColour = 0xFFEFF8FF, kBackground = 0xFF000000, kMeterColour = 0xFF00FF00;
// The order matters: an entry's place in this list is the index that WavescopeMessage hands to
// SetFFTWindow. The index limit of 4 there has to follow the length of this list.
constexpr const char *kWindows[] = {"Square", "Hamming", "Hanning", "Hamming var", "Blackman"};

// The window's handler: it owns the record, so that the record goes with the window however
// the window goes.
struct T_WAVESCOPE_HANDLER {
    // Must stay the first member, because pointers to the handler and to its list node are cast to
    // the whole struct.
    t_Handler handler;
    T_WAVESCOPE *scope;
};

// The samples go first, as their address is read from the record. The size given for the record
// must be the one it was allocated with.
void FreeScope(T_WAVESCOPE *s)
{
    if (s != nullptr) {
        FreeMemSafe(s->samples);
        FreeMem(s, sizeof(T_WAVESCOPE));
    }
}

uintptr_t ScopeCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *h = reinterpret_cast<T_WAVESCOPE_HANDLER *>(handler);
        // Runs when the window's handler is deleted, and clearing the pointer makes a repeated
        // delete find null, for which FreeScope does nothing.
        FreeScope(h->scope);
        h->scope = nullptr;
    }
    return 0;
}

// The gadget's type is checked before its typedata is read as a slider. Without a slider the
// lowest Alpha is returned, the value the window opens with.
int32_t SliderValue(t_Window *window)
{
    t_gadget *g = FindGadgetByItemCode(window, WAVESCOPE_ITEM_ALPHA);
    const auto *s = g != nullptr && g->type == GADGET_TYPE_SLIDER ? static_cast<const T_SLIDER *>(g->typedata) : nullptr;
    return s != nullptr ? s->value : WAVESCOPE_ALPHA_MIN;
}

// Computes the curve anew in the existing buffer, which must already be allocated. The byte count
// is halved for 16-bit samples, 2000 to 1000, and alpha becomes a fraction: 409 gives about 0.1,
// 4096 gives 1.
void Refill(T_WAVESCOPE *s, int32_t alpha)
{
    FillSincSamples(s->samples, s->bytes / 2, static_cast<long double>(alpha) / 4096.0L);
    if (T_GRAPH_GADGET *r = s->graph != nullptr ? GetGraphGadget(s->graph) : nullptr) {
        r->data[0] = s->samples;
        r->size = s->bytes;
        // Pointer and size are the same after each refill, so this flag is what tells the graph
        // that the contents have changed.
        r->state |= GRAPHG_REBUILD;
    }
}

// The message's data is the check box that was clicked. Its typedata is tested as a tick and not
// followed, and null data counts as unticked.
bool Checked(const void *data)
{
    const auto *g = static_cast<const t_gadget *>(data);
    return g != nullptr && g->typedata != nullptr;
}

// The "Sat" button's display: the graph's level to the meter and, in the frequency view, the
// frequency of the peak bin to the text.
void DisplaySat(t_Window *window, t_gadget *gadget)
{
    // Drawn before the early returns below, so the button appears even when there is no graph to
    // read.
    DisplayButton(window, gadget);
    T_WAVESCOPE *s = FindWavescope(window);
    T_GRAPH_GADGET *r = s != nullptr && s->graph != nullptr ? GetGraphGadget(s->graph) : nullptr;
    if (r == nullptr) {
        return;
    }
    // The meter's 16-bit value holds 32,767 at most.
    s->level = uint16_t(std::clamp<int32_t>(r->peak, 0, 32767));
    s->shownlevel = s->level;
    // The time view leaves the text as it is, so the last frequency stays readable after switching
    // back.
    if (r->mode != GRAPHG_MODE_SPECTRUM && r->mode != GRAPHG_MODE_SPECTRUM_2) {
        return;
    }
    char text[sizeof(s->frequency)];
    // A bin is 44100 / fftsize Hz wide: bin 93 at 2048 gives 4101300 / 2048, cut to 2002. The
    // product is made in 64 bits, since 32 bits would overflow from index 48696 on.
    std::snprintf(text, sizeof(text), "Freq %d Hz", int32_t(int64_t(r->peakindex) * 44100 / int64_t(s->fftsize)));
    // This runs at each display of the button, so the label's string is allocated anew only when
    // the text differs.
    if (std::strcmp(text, s->frequency) != 0) {
        std::memcpy(s->frequency, text, sizeof(text));
        if (t_gadget *label = FindGadgetByItemCode(window, WAVESCOPE_ITEM_FREQUENCY)) {
            AllocString(s->frequency, &label->name);
        }
    }
}

void Resize(t_Window *window, T_WAVESCOPE *s)
{
    if (t_gadget *g = s->graph) {
        // The limit of 1 is applied while the value is still signed; a negative difference would
        // wrap to a huge unsigned width. A user area 400 wide gives 400 - 40 - 2 = 358.
        g->width = g->basewidth = uint16_t(std::max(1, window->user.w - g->x - 2));
        g->height = g->baseheight = uint16_t(std::max(1, window->user.h - g->y - 7));
        GetGraphGadget(g)->state |= GRAPHG_REBUILD;
    }
    // The record keeps a pointer to the graph alone, so the meter is found by its item code.
    if (t_gadget *vu = FindGadgetByItemCode(window, WAVESCOPE_ITEM_VU)) {
        vu->height = vu->baseheight = uint16_t(std::max(1, window->user.h - vu->y - 2));
    }
}

// Needs the gadget handler in place and the record's buffer, sizes and frequency text filled in,
// because the gadgets are created from them.
void MakeGadgets(t_Window *window, T_WAVESCOPE *s)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_GRAPH;
    g.item_code = WAVESCOPE_ITEM_GRAPH;
    g.x = 40, g.y = 25, g.base_width = 230, g.base_height = 150;
    g.data = s->samples;
    g.words[0] = s->bytes;
    g.words[1] = GRAPH_ELEMENT_S16;
    g.step = 2;
    g.min = -32768, g.max = 32767;
    g.flags = kGraphFlags;
    g.action = kGraphActions;
    s->graph = CreateGadget(window, "Graph", g);
    if (T_GRAPH_GADGET *r = s->graph != nullptr ? GetGraphGadget(s->graph) : nullptr) {
        r->curvecolours[0] = kCurveColour;
        r->background = kBackground;
        // Has to equal the fftsize that DisplaySat divides by, or the frequency shown would not
        // fit the peak's bin.
        r->analysissize = s->fftsize;
    }
    // The init block is cleared before each reuse. Otherwise the graph's data pointer, range and
    // flags would carry over into the next gadget.
    g = {};
    g.type = GADGET_TYPE_VU_16;
    g.x = 0, g.y = 20, g.base_width = 15, g.base_height = 160;
    g.min = 0, g.max = 0x8000;
    // The meter is given the address of the level, not its value, so a store in DisplaySat is
    // enough to move it.
    g.data = &s->level;
    g.vu_word = 1;
    g.vu_long = kMeterColour;
    if (t_gadget *vu = CreateGadget(window, "Vu", g)) {
        vu->itemcode = WAVESCOPE_ITEM_VU;
    }
    g = {};
    g.type = GADGET_TYPE_BUTTON;
    g.item_code = WAVESCOPE_ITEM_SAT;
    g.x = 0, g.y = 5, g.base_width = 15, g.base_height = 10;
    g.flags = kSatFlags;
    if (t_gadget *sat = CreateGadget(window, "Sat", g)) {
        // Replaces the button's display function with one that draws the button itself and then
        // updates the meter and the text.
        sat->display = DisplaySat;
    }
    PlaceGadget(window, GADGET_TYPE_CHECK_BOX, "Time / Freq", WAVESCOPE_ITEM_FREQUENCY_VIEW, 42, 6, 105, 15);
    PlaceGadget(window, GADGET_TYPE_CHECK_BOX, "Trigger", WAVESCOPE_ITEM_TRIGGER, 226, 6, 51, 15);
    PlaceGadget(window, GADGET_TYPE_CHECK_BOX, "+/-", WAVESCOPE_ITEM_SIGN, 280, 6, 33, 15);
    PlaceGadget(window, GADGET_TYPE_TEXT, "Window", WAVESCOPE_ITEM_LABEL, 327, 6, 47, 13);
    g = {};
    g.type = GADGET_TYPE_DROP_BOX;
    g.item_code = WAVESCOPE_ITEM_WINDOW;
    g.x = 378, g.y = 4, g.base_width = 97, g.base_height = 17;
    // The box is created first, since each entry names it as the list to join. If it cannot be
    // made, the entries are left out.
    if (void *box = CreateObject(&window->gadgets->handler, const_cast<char *>("My DropBox"), &g)) {
        for (const char *name : kWindows) {
            T_GADGETOBJECTINIT e{};
            e.type = GADGET_TYPE_DROP_BOX;
            e.entry_list = box;
            CreateObject(&window->gadgets->handler, const_cast<char *>(name), &e);
        }
    }
    g = {};
    g.type = GADGET_TYPE_SLIDER;
    g.item_code = WAVESCOPE_ITEM_ALPHA;
    g.x = 484, g.y = 7, g.base_width = 55, g.base_height = 13;
    g.mark_width = 6, g.mark_height = 13;
    // The slider and the signal agree from the start: the lowest value it can show.
    g.init_val = WAVESCOPE_ALPHA_MIN;
    // The lower bound stays above 0 for a reason: with an Alpha of 0, x would never move and each
    // sample would be 32767, a flat line.
    g.min = WAVESCOPE_ALPHA_MIN, g.max = WAVESCOPE_ALPHA_MAX, g.step = 1;
    g.flags = kAlphaFlags;
    CreateGadget(window, "Alpha", g);
    // The text starts with the record's "0 Hz"; DisplaySat later replaces the gadget's string
    // through its item code.
    PlaceGadget(window, GADGET_TYPE_TEXT, s->frequency, WAVESCOPE_ITEM_FREQUENCY, 554, 7, 85, 13);
}

}  // namespace

// Looks the record up by the handler's name, and returns null for a window that is closed or
// carries no such handler. Messages that arrive before the handler is attached therefore find
// nothing.
T_WAVESCOPE *FindWavescope(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    t_Node *n = FindNode(window->handlers.head, WAVESCOPE_HANDLER);
    // A node without a successor is the list's end marker and not a handler, so it is turned away
    // before the cast.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_WAVESCOPE_HANDLER *>(n)->scope : nullptr;
}

// Spreads x from 0 to just short of alpha * 100 over the count. With alpha 1 and 1000 samples the
// step is 0.1 and the last x about 99.9, so a larger alpha squeezes more ripples into the same
// buffer. A count of 0 writes nothing.
void FillSincSamples(int16_t *samples, uint32_t count, long double alpha)
{
    const long double step = alpha * 100.0L / static_cast<long double>(count);
    long double x = 0.0L;
    for (uint32_t i = 0; i < count; i++) {
        // At x = 0 the quotient would be 0 / 0, so the limit of sin(x)/x, which is 1, is put in at
        // full scale.
        const long double v = x == 0.0L ? 32767.0L : std::sin(x) * 32767.0L / x;
        // The magnitude never exceeds 32767, so the value fits in 16 bits. The cast drops the
        // fraction towards zero.
        samples[i] = int16_t(int32_t(v));
        x += step;
    }
}

// Returns 1 for a message it has dealt with and 0 for the rest. Closing and resizing come before
// the test for a graph, so they work without one.
uint32_t WavescopeMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_WAVESCOPE *s = FindWavescope(window);
    if (s == nullptr) {
        return 0;
    }
    T_GRAPH_GADGET *r = s->graph != nullptr ? GetGraphGadget(s->graph) : nullptr;
    switch (message) {
    case ACT_TERMINATE:
        // The handler frees the record with the window.
        CloseSessionApplication(window);
        // Returns at once, because the record and the graph may be gone after the close.
        return 1;
    case ACT_WINDOW_RESIZE:
        Resize(window, s);
        return 1;
    case ACT_LMOUSE_UP:
    // Presses pass as well as releases. The drop box and the slider act on both, while the check
    // boxes below turn the press away and read their state at the release.
    case ACT_LMOUSE_DOWN:
        break;
    default:
        return 0;
    }
    if (r == nullptr) {
        return 0;
    }
    switch (item) {
    case WAVESCOPE_ITEM_FREQUENCY_VIEW:
        if (message != ACT_LMOUSE_UP) {
            return 0;
        }
        r->mode = Checked(data) ? GRAPHG_MODE_SPECTRUM : GRAPHG_MODE_SAMPLES;
        // Just the two frequency view bits are added or removed; the graph's other extra flags
        // stay.
        s->graph->extraflags = Checked(data) ? s->graph->extraflags | kFrequencyFlags
                                             : s->graph->extraflags & ~kFrequencyFlags;
        break;
    case WAVESCOPE_ITEM_TRIGGER:
    case WAVESCOPE_ITEM_SIGN: {
        if (message != ACT_LMOUSE_UP) {
            return 0;
        }
        const uint32_t bit = item == WAVESCOPE_ITEM_TRIGGER ? GRAPHG_TRIGGER : GRAPHG_FALLING;
        r->state = Checked(data) ? r->state | bit : r->state & ~bit;
        break;
    }
    case WAVESCOPE_ITEM_WINDOW: {
        const T_DROP_BOX *box = GetDropBox(FindGadgetByItemCode(window, WAVESCOPE_ITEM_WINDOW));
        // An index outside the five entries counts as handled but changes nothing, and the graph
        // is not marked for rebuilding.
        if (box == nullptr || box->current < 0 || box->current > 4) {
            return 1;
        }
        // The index serves as both function and parameter. The setting belongs to the library, so
        // it reaches beyond this window.
        SetFFTWindow(uint32_t(box->current), uint32_t(box->current));
        break;
    }
    case WAVESCOPE_ITEM_ALPHA:
        Refill(s, SliderValue(window));
        break;
    default:
        return 0;
    }
    // Reached when a control has been acted on; the early returns above skip it.
    r->state |= GRAPHG_REBUILD;
    return 1;
}

// Returns the finished window, or null with what had been built taken down again. The order is
// fixed: window, record and handler, buffer, gadgets, first signal.
t_Window *OpenWavescopeWindow(T_CREATE_APPLICATION *record)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (record == nullptr || manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    // Its own place at a new start; a restored session's where the user left it.
    const bool sized = (record->flags & 2) != 0 && record->width > 0 && record->height > 0;
    // Place and size are taken together: a stored width or height of 0 also discards the stored
    // position, and the default rectangle is used.
    init.x = sized ? record->x : kX;
    init.y = sized ? record->y : kY;
    init.w = sized ? record->width : kWidth;
    init.h = sized ? record->height : kHeight;
    init.flags = WAVESCOPE_WINDOW_FLAGS;
    init.idcmp = WAVESCOPE_WINDOW_MASK;
    // The registered entry's resource is the application's icon bank.
    init.icon_bank = reinterpret_cast<T_TEXTURE_BANK *>(record->parameter);
    init.message = WavescopeMessage;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(WAVESCOPE_NAME), &init));
    if (window == nullptr) {
        return nullptr;
    }
    auto *s = static_cast<T_WAVESCOPE *>(AllocMemC(sizeof(T_WAVESCOPE)));
    // The handler is allocated at the size of the larger struct, to leave room for the record
    // pointer. The gadget handler is made first, as MakeGadgets creates its drop box and entries
    // through it.
    auto *h = s != nullptr && NewGadgetHandler(window) != nullptr
                  ? reinterpret_cast<T_WAVESCOPE_HANDLER *>(NewHandler(&window->handlers, ScopeCommand, nullptr,
                                                                        WAVESCOPE_HANDLER, 0,
                                                                        sizeof(T_WAVESCOPE_HANDLER),
                                                                        reinterpret_cast<uintptr_t>(window)))
                  : nullptr;
    // No handler owns the record yet, so it is freed here by hand before the window goes.
    if (h == nullptr) {
        FreeScope(s);
        RemoveWindow(window);
        return nullptr;
    }
    // From here on the handler owns the record. Removing the window frees it, and a further
    // FreeScope would free it twice.
    h->scope = s;
    window->appdata = s;
    s->fftsize = WAVESCOPE_FFT_SIZE;
    s->bytes = WAVESCOPE_BUFFER_BYTES;
    s->samples = static_cast<int16_t *>(AllocMem(s->bytes));
    std::snprintf(s->frequency, sizeof(s->frequency), "0 Hz");
    // The window alone is removed, since its handler now takes the record along.
    if (s->samples == nullptr) {
        RemoveWindow(window);
        return nullptr;
    }
    // Done at each opening, so a new window also resets the function chosen in one that is already
    // open.
    SetFFTWindowSize(WAVESCOPE_FFT_SIZE);
    SetFFTWindow(0, 0);
    MakeGadgets(window, s);
    // Comes after MakeGadgets, so that Refill finds the graph. It uses the slider's starting
    // value, which makes curve and slider agree.
    Refill(s, WAVESCOPE_ALPHA_MIN);
    return window;
}
