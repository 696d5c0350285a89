// The plug-in build's sound meter: the spu's last mixed block as two graphs (left and right, in time or analysed),
// two level meters, the saturation lamps and the window function of the analysis, its settings in the stored record.
// The program has no meter: its kind 7 and item 516 open nothing.
#include "gadget/creategadget.h"
#include "intuition/window.h"
#include "tools/diagdeck/diagprivate.h"

#ifndef ZVX_PLUGIN_BUILD

// Opens and runs a stereo sound meter window; outside the plug-in build the open call just returns
// null. The window carries its state as a named handler, which Meter finds again from each
// callback, so state and window end together. Opening makes two block buffers, then the gadgets
// that point into that state, then applies the stored flags, in that order. From then on the two
// lamps' display functions refresh the live copy, the levels and the frequency line, while
// SoundMessage turns clicks into graph state and stored settings.
t_Window *OpenDiagSoundWindow()
{
    return nullptr;
}

#else

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "gadget/dropbox.h"
#include "gadget/gadget.h"
#include "gadget/graphgadget.h"
#include "gadget/simple.h"
#include "gadget/slider.h"
#include "geodex/geodex.h"
#include "intuition/intuition.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/bank.h"
#include "spu/spu.h"

namespace {

constexpr uint32_t kSound = 3;  // Diagdeck's "Sound" text section
constexpr int16_t kX = 116, kY = 83, kWidth = 287, kHeight = 209;
constexpr uint32_t kFlags = 0x9AFC, kMask = 0x44;
constexpr uint16_t kBankOpen = 460;
constexpr const char *kBank = "AppSoundIcons";
constexpr const char *kHandler = "Diagkit sound";
constexpr uint32_t kAnalysisSize = 2048;
// 0xC0000000 contains 0x40000000, so switching the analysis off by its check box also clears the
// bit that ApplySettings set at opening.
constexpr uint32_t kAnalysisFlag = 0x40000000, kFrequencyFlags = 0xC0000000;  // the graphs' extra flags
constexpr uint32_t kLampColour = 0xFFFF0000, kMeterColour = 0xFF00FF00;
constexpr int16_t kGap = 5;  // pixels between the two graphs

enum : uint32_t {
    kLeftVu = 2,
    kRightVu = 3,
    kLeftSat = 4,
    kRightSat = 5,
    kAnalysisItem = 6,
    kLiveItem = 7,
    kTriggerItem = 8,
    kSignItem = 9,
    kWindowItem = 10,
    kLabelItem = 11,
    kFrequencyItem = 12,
    kLeftGraph = 17,
    kRightGraph = 18,
    kAlphaItem = 68,
};

// The window's handler: the meter's state, freed with the window however it goes.
struct T_DIAG_SOUND {
    // Must stay the first member: Meter and SoundCommand cast the list node or handler pointer
    // straight to this struct.
    t_Handler handler;
    t_Window *window;
    int16_t *live;               // SPU_BLOCK_BYTES: the last block, copied at each display pass while live
    // The frozen block, shown while live is off; the graphs are also created over it.
    int16_t *snapshot;           // SPU_BLOCK_BYTES
    // The two level gadgets hold the addresses of these, so writing a value here is enough to move
    // a meter.
    int16_t levels[2];           // the meters' values, left and right
    uint32_t analysissize;
    t_gadget *graphs[2];
    T_TEXTURE_BANK *bank;        // "AppSoundIcons", released at close
    // Also the text last shown, which DisplayLeftLamp compares with to leave an unchanged line
    // alone.
    char frequency[64];          // the frequency line
};

// Looks the state up by handler name instead of keeping a global, so a callback for a window that
// is gone gets null. A node without a successor is the end of the list, not a handler.
T_DIAG_SOUND *Meter(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    t_Node *n = FindNode(window->handlers.head, kHandler);
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_DIAG_SOUND *>(n) : nullptr;
}

// Returns a reference so that SetSetting can write through it. With no configuration, reads and
// writes go to one static word, so the switches still work but are not stored.
uint32_t &Settings()
{
    static uint32_t none = 0;
    T_DIAGDECK_CONFIG *c = DiagdeckConfig();
    return c != nullptr ? c->soundflags : none;
}

uint32_t WindowKind()
{
    const T_DIAGDECK_CONFIG *c = DiagdeckConfig();
    return c != nullptr ? c->soundwindow >> 16 : 0;
}

uint32_t WindowParameter()
{
    const T_DIAGDECK_CONFIG *c = DiagdeckConfig();
    return c != nullptr ? c->soundwindow & 0xFFFF : 0;
}

// Packs both values into one word, the kind above and the parameter in the low 16 bits: kind 2
// with parameter 512 gives 0x00020200. The parameter must stay below 65536, or its high bits would
// change the kind.
void StoreWindow(uint32_t kind, uint32_t parameter)
{
    if (T_DIAGDECK_CONFIG *c = DiagdeckConfig()) {
        c->soundwindow = kind << 16 | parameter;
    }
}

uintptr_t SoundCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    // Also reached when OpenDiagSoundWindow could allocate just one of the two blocks or neither,
    // so either pointer may be null here.
    if (command == HCMD_DELETE) {
        auto *m = reinterpret_cast<T_DIAG_SOUND *>(handler);
        FreeMemSafe(m->snapshot);
        FreeMemSafe(m->live);
        m->snapshot = m->live = nullptr;
        if (m->bank != nullptr) {
            RemoveResource(&m->bank->resource);
            m->bank = nullptr;
        }
        DiagRemoveWindow(m->window);
    }
    return 0;
}

// Null when the gadget could not be made; callers then skip that side and go on with the other.
T_GRAPH_GADGET *GraphOf(const T_DIAG_SOUND *m, uint32_t side)
{
    return m->graphs[side] != nullptr ? GetGraphGadget(m->graphs[side]) : nullptr;
}

// The mixer writes the block under the unit's lock on its own thread: the graphs read a copy.
void CopyBlock(int16_t *to)
{
    // The lock is held for the copy alone, to keep the mixer waiting as briefly as possible. The
    // destination must have room for SPU_BLOCK_BYTES.
    SpuLock();
    std::memcpy(to, _SpuBase.buffer, SPU_BLOCK_BYTES);
    SpuUnlock();
}

// Both graphs over the live block or over the snapshot (the right one 2 bytes on).
void Show(T_DIAG_SOUND *m, bool live)
{
    if (live) {
        CopyBlock(m->live);
    }
    const auto *base = reinterpret_cast<uint8_t *>(live ? m->live : m->snapshot);
    for (uint32_t side = 0; side < 2; side++) {
        if (T_GRAPH_GADGET *r = GraphOf(m, side)) {
            // Left and right 16-bit samples alternate in the block. The right graph starts one
            // sample in and its size shrinks by the same 2 bytes, so it ends where the block ends:
            // of a 4096-byte block it would get 4094 bytes from offset 2.
            r->data[0] = const_cast<uint8_t *>(base + 2 * side);
            r->size = SPU_BLOCK_BYTES - 2 * side;
            // Needed even when the address is the one already set, because the samples behind it
            // have changed.
            r->state |= GRAPHG_REBUILD;
        }
    }
}

// Copies the mixer's block anew instead of keeping the last live copy, so the frozen picture is
// the sound at the moment of the click.
void TakeSnapshot(T_DIAG_SOUND *m)
{
    CopyBlock(m->snapshot);
    Show(m, false);
}

void SetAnalysis(T_DIAG_SOUND *m, bool on, uint32_t flags)
{
    for (uint32_t side = 0; side < 2; side++) {
        if (T_GRAPH_GADGET *r = GraphOf(m, side)) {
            r->mode = on ? GRAPHG_MODE_SPECTRUM : GRAPHG_MODE_SAMPLES;
            // Sets or clears just the bits passed in, so a graph's other extra flags survive the
            // switch.
            m->graphs[side]->extraflags = on ? m->graphs[side]->extraflags | flags : m->graphs[side]->extraflags & ~flags;
            r->state |= GRAPHG_REBUILD;
        }
    }
}

void SetDisplayBit(T_DIAG_SOUND *m, uint32_t bit, bool on)
{
    for (uint32_t side = 0; side < 2; side++) {
        if (T_GRAPH_GADGET *r = GraphOf(m, side)) {
            r->state = on ? r->state | bit : r->state & ~bit;
            r->state |= GRAPHG_REBUILD;
        }
    }
}

// For changes that leave samples and display bits alone but alter the analysed curve, as a new
// window function does.
void Rebuild(T_DIAG_SOUND *m)
{
    for (uint32_t side = 0; side < 2; side++) {
        if (T_GRAPH_GADGET *r = GraphOf(m, side)) {
            r->state |= GRAPHG_REBUILD;
        }
    }
}

void SetSetting(uint32_t bit, bool on)
{
    Settings() = on ? Settings() | bit : Settings() & ~bit;
}

// A lamp: the button, filled while its channel clipped since the last look; the flag taken with 0 in one step so that
// no clip the mixer flags in between is lost.
void DrawLamp(t_Window *window, t_gadget *gadget, uint32_t &flag)
{
    DisplayButton(window, gadget);
    // The flag is a plain word that the mixer's thread writes too, hence the atomic access through
    // a reference.
    if (std::atomic_ref<uint32_t>(flag).exchange(0) != 0) {
        // One pixel in on each side, so the button's frame stays visible: a 15 by 10 lamp gets a
        // 13 by 8 filling.
        DrawRectangle(int16_t(gadget->screen.x + 1), int16_t(gadget->screen.y + 1), int16_t(gadget->width - 2),
                      int16_t(gadget->height - 2), kLampColour);
    }
}

// When live, the graph pointed at the last block again (copied for both graphs by the left pass); the meter takes the
// graph's level.
void FollowGraph(T_DIAG_SOUND *m, uint32_t side)
{
    T_GRAPH_GADGET *r = GraphOf(m, side);
    if (r == nullptr) {
        return;
    }
    if ((Settings() & DIAG_SOUND_LIVE) != 0) {
        // The right pass reuses this copy. Both sides show the same block as long as the left lamp
        // is displayed first.
        if (side == 0) {
            CopyBlock(m->live);
        }
        r->data[0] = reinterpret_cast<uint8_t *>(m->live) + 2 * side;
        r->size = SPU_BLOCK_BYTES - 2 * side;
        r->state |= GRAPHG_REBUILD;
    }
    // The level is a 16-bit value, so a peak of 40000 becomes 32767 and a negative one 0.
    m->levels[side] = int16_t(std::clamp<int32_t>(r->peak, 0, 32767));
}

// Doubles as the window's periodic update for the left side: after the lamp it refreshes the graph
// and level, then the frequency line, which follows the left channel alone. Without the meter's
// state it still draws the lamp.
void DisplayLeftLamp(t_Window *window, t_gadget *gadget)
{
    DrawLamp(window, gadget, _SpuBase.leftsaturated);
    T_DIAG_SOUND *m = Meter(window);
    if (m == nullptr) {
        return;
    }
    FollowGraph(m, 0);
    const T_GRAPH_GADGET *r = GraphOf(m, 0);
    if (r != nullptr && (r->mode == GRAPHG_MODE_SPECTRUM || r->mode == GRAPHG_MODE_SPECTRUM_2)) {
        char text[sizeof(m->frequency)];
        // Turns the strongest bin into hertz, each bin being SPU_RATE / analysissize wide: at a
        // rate of 44100 and a size of 2048, index 100 gives 2153. The product is taken in 64 bits
        // so that it cannot overflow. The text from DiagText must hold exactly one int conversion.
        std::snprintf(text, sizeof(text), DiagText(kSound, 5),
                      int32_t(int64_t(r->peakindex) * SPU_RATE / int64_t(m->analysissize)));
        // The gadget's string is replaced just when the text differs, which spares an allocation
        // at each display pass.
        if (std::strcmp(text, m->frequency) != 0) {
            std::memcpy(m->frequency, text, sizeof(text));
            if (t_gadget *line = FindGadgetByItemCode(window, kFrequencyItem)) {
                AllocString(m->frequency, &line->name);
            }
        }
    }
}

void DisplayRightLamp(t_Window *window, t_gadget *gadget)
{
    if (T_DIAG_SOUND *m = Meter(window)) {
        FollowGraph(m, 1);
    }
    DrawLamp(window, gadget, _SpuBase.rightsaturated);
}

// Needs the snapshot allocated beforehand, since the graphs take its address. ApplySettings has to
// follow, because both graphs start at the block's first byte and it is Show that moves the right
// one to its own channel.
void MakeGadgets(t_Window *window, T_DIAG_SOUND *m)
{
    const char *names[] = {"LGraph", "RGraph"};
    for (uint32_t side = 0; side < 2; side++) {
        T_GADGETOBJECTINIT g{};
        g.type = GADGET_TYPE_GRAPH;
        g.item_code = side == 0 ? kLeftGraph : kRightGraph;
        g.x = 40, g.y = int16_t(side == 0 ? 25 : 105), g.base_width = 230, g.base_height = 75;
        g.data = m->snapshot;
        g.words[0] = SPU_BLOCK_BYTES;
        g.words[1] = GRAPH_ELEMENT_S16;
        // One stereo frame, two 16-bit samples, so each graph reads one channel and skips the
        // other.
        g.step = 4;
        g.min = -32768, g.max = 32767;
        m->graphs[side] = CreateGadget(window, names[side], g);
        if (T_GRAPH_GADGET *r = GraphOf(m, side)) {
            r->analysissize = m->analysissize;
        }
    }
    const char *meters[] = {"LeftVu", "RightVu"};
    for (uint32_t side = 0; side < 2; side++) {
        T_GADGETOBJECTINIT g{};
        g.type = GADGET_TYPE_VU_16;
        g.x = int16_t(20 * side), g.y = 20, g.base_width = 15, g.base_height = 160;
        g.min = 0, g.max = 32768;
        g.data = &m->levels[side];
        g.vu_word = 1;
        g.vu_long = kMeterColour;
        if (t_gadget *vu = CreateGadget(window, meters[side], g)) {
            // The initialiser gives no item code here; Resize finds the meters by this one.
            vu->itemcode = side == 0 ? kLeftVu : kRightVu;
        }
    }
    if (t_gadget *lamp = PlaceGadget(window, GADGET_TYPE_BUTTON, "LeftSat", kLeftSat, 0, 5, 15, 10)) {
        lamp->display = DisplayLeftLamp;
    }
    if (t_gadget *lamp = PlaceGadget(window, GADGET_TYPE_BUTTON, "RightSat", kRightSat, 20, 5, 15, 10)) {
        lamp->display = DisplayRightLamp;
    }
    // These flags only set the check marks; ApplySettings makes the graphs agree with them.
    const uint32_t flags = Settings();
    PlaceGadget(window, GADGET_TYPE_CHECK_BOX, DiagText(kSound, 6), kAnalysisItem, 42, 2, 75, 15,
                (flags & DIAG_SOUND_ANALYSIS) != 0 ? 1 : 0);
    PlaceGadget(window, GADGET_TYPE_CHECK_BOX, DiagText(kSound, 7), kLiveItem, 122, 2, 50, 15,
                (flags & DIAG_SOUND_LIVE) != 0 ? 1 : 0);
    PlaceGadget(window, GADGET_TYPE_CHECK_BOX, DiagText(kSound, 8), kTriggerItem, 180, 2, 90, 15,
                (flags & DIAG_SOUND_TRIGGER) != 0 ? 1 : 0);
    PlaceGadget(window, GADGET_TYPE_CHECK_BOX, "+/-", kSignItem, 280, 8, 33, 15,
                (flags & DIAG_SOUND_SIGN) != 0 ? 1 : 0);
    PlaceGadget(window, GADGET_TYPE_TEXT, DiagText(kSound, 9), kLabelItem, 327, 6, 47, 13);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_DROP_BOX;
    g.item_code = kWindowItem;
    g.x = 378, g.y = 4, g.base_width = 97, g.base_height = 17;
    g.init_val = int32_t(WindowKind());
    if (void *box = CreateObject(&window->gadgets->handler, const_cast<char *>("My DropBox"), &g)) {
        // Entries are added in order of kind, so the box's current index can be used directly as
        // the window function's kind.
        for (uint32_t kind = 0; kind < DIAG_SOUND_KINDS; kind++) {
            T_GADGETOBJECTINIT e{};
            e.type = GADGET_TYPE_DROP_BOX;
            e.entry_list = box;
            CreateObject(&window->gadgets->handler, const_cast<char *>(DiagText(kSound, kind)), &e);
        }
    }
    g = {};
    g.type = GADGET_TYPE_SLIDER;
    g.item_code = kAlphaItem;
    g.x = 484, g.y = 7, g.base_width = 55, g.base_height = 13;
    g.mark_width = 6, g.mark_height = 13;
    g.min = 0, g.max = int32_t(DIAG_SOUND_ALPHA_MAX), g.step = 256;
    g.init_val = int32_t(WindowParameter());
    g.flags = GADGET_FLAGS_REPORT_DRAG;
    CreateGadget(window, "Alpha", g);
    std::snprintf(m->frequency, sizeof(m->frequency), "%s", DiagText(kSound, 10));
    PlaceGadget(window, GADGET_TYPE_TEXT, m->frequency, kFrequencyItem, 554, 7, 85, 13);
}

void ApplySettings(T_DIAG_SOUND *m)
{
    const uint32_t flags = Settings();
    if ((flags & DIAG_SOUND_TRIGGER) != 0) {
        SetDisplayBit(m, GRAPHG_TRIGGER, true);
        SetDisplayBit(m, GRAPHG_FALLING, (flags & DIAG_SOUND_SIGN) != 0);
    }
    if ((flags & DIAG_SOUND_ANALYSIS) != 0) {
        SetAnalysis(m, true, kAnalysisFlag);
    }
    // Either branch ends in Show, which gives both graphs their data, sizes and a rebuild.
    if ((flags & DIAG_SOUND_LIVE) != 0) {
        Show(m, true);
    } else {
        TakeSnapshot(m);
    }
}

void Resize(t_Window *window, T_DIAG_SOUND *m)
{
    int16_t bottom = 0;
    for (uint32_t side = 0; side < 2; side++) {
        t_gadget *g = m->graphs[side];
        if (g == nullptr) {
            continue;
        }
        // The right graph hangs kGap pixels below the left one. If the left was not made, bottom
        // is still 0 and the right graph keeps its place.
        if (side == 1 && bottom != 0) {
            g->y = g->basey = int16_t(bottom + kGap);
        }
        // The lower limit of 1 matters because the field is unsigned: with a user width of 30 and
        // x at 40 the sum is -12, which would be stored as 65524.
        g->width = g->basewidth = uint16_t(std::max(1, window->user.w - g->x - 2));
        g->height = g->baseheight = uint16_t(std::max(1, (window->user.h - g->y - 7) / 2));
        bottom = int16_t(g->y + g->height);
        GetGraphGadget(g)->state |= GRAPHG_REBUILD;
    }
    for (uint32_t item : {uint32_t(kLeftVu), uint32_t(kRightVu)}) {
        if (t_gadget *vu = FindGadgetByItemCode(window, item)) {
            vu->height = vu->baseheight = uint16_t(std::max(1, window->user.h - vu->y - 2));
        }
    }
}

// A check box holds its state in the typedata pointer: non-null is checked. A message without a
// gadget counts as unchecked.
bool Checked(const void *data)
{
    const auto *g = static_cast<const t_gadget *>(data);
    return g != nullptr && g->typedata != nullptr;
}

// Returns 1 for what it handled and 0 otherwise. The first switch deals with window messages and
// lets mouse messages through to the second, which goes by gadget.
uint32_t SoundMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_DIAG_SOUND *m = Meter(window);
    if (m == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        // The handler frees the state and releases the bank with the window.
        RemoveWindow(window);
        return 1;
    case ACT_WINDOW_RESIZE:
        Resize(window, m);
        return 1;
    case ACT_LMOUSE_UP:
        break;
    case ACT_LMOUSE_DOWN:
        // The slider and the drop box also act on a press; the check boxes wait for the release,
        // so that one click does not count twice.
        if (item != kAlphaItem && item != kWindowItem) {
            return 0;
        }
        break;
    default:
        return 0;
    }
    switch (item) {
    case kAnalysisItem:
        SetAnalysis(m, Checked(data), kFrequencyFlags);
        SetSetting(DIAG_SOUND_ANALYSIS, Checked(data));
        return 1;
    case kLiveItem:
        if (Checked(data)) {
            Show(m, true);
        } else {
            TakeSnapshot(m);
        }
        SetSetting(DIAG_SOUND_LIVE, Checked(data));
        return 1;
    case kTriggerItem:
        SetDisplayBit(m, GRAPHG_TRIGGER, Checked(data));
        SetSetting(DIAG_SOUND_TRIGGER, Checked(data));
        return 1;
    case kSignItem:
        SetDisplayBit(m, GRAPHG_FALLING, Checked(data));
        SetSetting(DIAG_SOUND_SIGN, Checked(data));
        return 1;
    case kWindowItem: {
        const T_DROP_BOX *box = GetDropBox(FindGadgetByItemCode(window, kWindowItem));
        // With no valid entry chosen the message is taken, but the stored function and the graphs
        // stay as they are.
        if (box == nullptr || box->current < 0 || box->current >= int32_t(DIAG_SOUND_KINDS)) {
            return 1;
        }
        StoreWindow(uint32_t(box->current), WindowParameter());
        // Must come before Rebuild, so that the graphs are analysed again with the new function.
        SetFFTWindow(uint32_t(box->current), WindowParameter());
        Rebuild(m);
        return 1;
    }
    case kAlphaItem: {
        t_gadget *g = FindGadgetByItemCode(window, kAlphaItem);
        const auto *s = g != nullptr ? static_cast<const T_SLIDER *>(g->typedata) : nullptr;
        if (s == nullptr) {
            return 1;
        }
        const auto parameter = uint32_t(std::clamp<int32_t>(s->value, 0, int32_t(DIAG_SOUND_ALPHA_MAX)));
        StoreWindow(WindowKind(), parameter);
        // Takes the kind now in force from the geometry library's state and changes just its
        // parameter.
        SetFFTWindow(_GeodexBase.fftwindow, parameter);
        Rebuild(m);
        return 1;
    }
    default:
        return 0;
    }
}

}  // namespace

// Null does not always mean failure: a meter that is already open is brought to the front and null
// is returned as well.
t_Window *OpenDiagSoundWindow()
{
    if (!IsSpuAvailable()) {
        return nullptr;
    }
    if (t_Window *open = DiagWindowOfKind(DIAG_SOUND)) {
        WindowToFront(open);
        return nullptr;
    }
    auto *bank = _LimnerBase.display != nullptr
                     ? reinterpret_cast<T_TEXTURE_BANK *>(OpenResource(&_LimnerBase.display->banks, kBank, kBankOpen, 0))
                     : nullptr;
    t_Window *window = DiagMakeWindow("Sound", kX, kY, kWidth, kHeight, kFlags, kMask, SoundMessage, bank);
    auto *m = window != nullptr ? reinterpret_cast<T_DIAG_SOUND *>(NewHandler(&window->handlers, SoundCommand, nullptr,
                                                                               kHandler, 0, sizeof(T_DIAG_SOUND),
                                                                               reinterpret_cast<uintptr_t>(window)))
                                : nullptr;
    // The state does not own the bank yet, so it is released by hand here. Once m->bank is set
    // below, removing the window does that through SoundCommand.
    if (m == nullptr) {
        if (window != nullptr) {
            RemoveWindow(window);
        }
        if (bank != nullptr) {
            RemoveResource(&bank->resource);
        }
        return nullptr;
    }
    m->window = window;
    m->bank = bank;
    m->analysissize = kAnalysisSize;
    m->snapshot = static_cast<int16_t *>(AllocMemC(SPU_BLOCK_BYTES));
    m->live = static_cast<int16_t *>(AllocMemC(SPU_BLOCK_BYTES));
    if (m->snapshot == nullptr || m->live == nullptr) {
        RemoveWindow(window);
        return nullptr;
    }
    window->appdata = m;
    SetFFTWindowSize(kAnalysisSize);
    SetFFTWindow(WindowKind(), WindowParameter());
    MakeGadgets(window, m);
    ApplySettings(m);
    // Registered last, once the window is complete, so a failed opening is not added to the
    // set-up.
    DiagAddWindow(window, DIAG_SOUND);
    return window;
}

#endif
