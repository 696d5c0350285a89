// The plug-in build's "Sound Walker" window: the sample sound module's samples, banks,
// streams and stream banks as a page and a waveform with the play cursor; a double click
// plays or stops one. And the mixing unit's voice summary the "Resources" root prints.
#ifdef ZVX_PLUGIN_BUILD
#include <algorithm>
#include <cstring>
#include <iterator>

#include "exec/resources.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "gadget/graphgadget.h"
#include "gadget/scrollbar.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/clip.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "spu/spu.h"
#include "spusound/spusound.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walker.h"

namespace {

// The rate the Length line assumes when a sample's own rate is 0.
constexpr uint32_t kDefaultRate = 44100;

struct ListRow {
    T_SOUND_LIST *list;
    const char *name;
};
// The order of the rows is relied on: IsListEntry picks a row by the node's type less RT_SAMPLES,
// so the rows have to follow the type numbers from RT_SAMPLES to RT_STREAM_BANKS. The names are
// compared there too, not only shown.
const ListRow kLists[] = {{&_SoundBase.samples, "Samples"},
                          {&_SoundBase.samplebanks, "Sample Banks"},
                          {&_SoundBase.streams, "Streams"},
                          {&_SoundBase.streambanks, "Stream Banks"}};

// Indexed by the effect's bit number in the sample's flags: bit 5, value 0x20, is "IIR".
const char *const kEffectNames[SPU_EFFECTS] = {"ADSR", "Rev_bin", "Rev_rel", "Rev_ind", "FIR",    "IIR",
                                               "Delay", "Frame", "Autostop", "Loop", "Volfade"};

// Gives null for a window without a walker view, or whose view carries another walker type. The
// cast holds because the view is the first member of the record, so both share one address.
T_SAMPLE_WALKER *RecordOf(t_Window *window)
{
    T_WALKER_VIEW *view = WalkerViewOf(window);
    return view != nullptr && view->handler.node.type == WALKER_SOUND ? reinterpret_cast<T_SAMPLE_WALKER *>(view)
                                                                     : nullptr;
}

// Null when there is no record or its graph gadget was not made, so callers need just one test
// before they touch the graph.
T_GRAPH_GADGET *GraphOf(const T_SAMPLE_WALKER *w)
{
    return w != nullptr && w->graph != nullptr ? GetGraphGadget(w->graph) : nullptr;
}

// Gives a word that can be read or written even when the bar has no scrollbar record: such bars
// share one static word, which spares EachViewWord a null case.
int32_t &BarPosition(t_gadget &bar)
{
    static int32_t none = 0;
    auto *r = static_cast<T_SCROLLBAR *>(bar.typedata);
    return r != nullptr ? r->position : none;
}

// The twelve view words: the graph's zoom, scroll, vertical factor and offset, its cursor,
// selection and remembered zoom, and the positions of its three bars.
template <typename F>
void EachViewWord(T_GRAPH_GADGET *g, F f)
{
    // The position in this array is the position in the saved block, and saving and restoring both
    // go through it. Moving an entry would make an already saved block restore into the wrong
    // fields.
    int32_t *words[] = {reinterpret_cast<int32_t *>(&g->zoom),       reinterpret_cast<int32_t *>(&g->first),
                        reinterpret_cast<int32_t *>(&g->factor),     &g->offset,
                        &g->cursor,                                  &g->selstart,
                        &g->selend,                                  reinterpret_cast<int32_t *>(&g->savedzoom),
                        reinterpret_cast<int32_t *>(&g->savedscroll), &BarPosition(g->hbar),
                        &BarPosition(g->zoombar),                    &BarPosition(g->vbar)};
    // Twelve words of 4 bytes make the 48 bytes asked of AddWalkerView; a word added here without
    // raising the constant stops the build instead of overrunning the block.
    static_assert(sizeof(words) / sizeof(words[0]) * 4 == SOUND_WALKER_VIEW_BYTES);
    for (uint32_t i = 0; i < 12; i++) {
        f(i, *words[i]);
    }
}

// Copies the saved block into the graph. It does nothing until the graph gadget exists, which is
// why OpenSampleWalker calls it again at the end.
void RestoreView(T_WALKER_VIEW *view)
{
    auto *w = reinterpret_cast<T_SAMPLE_WALKER *>(view);
    T_GRAPH_GADGET *g = GraphOf(w);
    if (g == nullptr || w->viewblock == nullptr) {
        return;
    }
    // A cleared block is a view never saved: the graph keeps its creation values.
    if (std::all_of(w->viewblock, w->viewblock + 12, [](uint32_t v) { return v == 0; })) {
        return;
    }
    EachViewWord(g, [&](uint32_t i, int32_t &word) { word = int32_t(w->viewblock[i]); });
    // The words were written behind the gadget's back, so it is told to rebuild what it derives
    // from them.
    g->state |= GRAPHG_REBUILD;
}

void SaveView(T_WALKER_VIEW *view)
{
    auto *w = reinterpret_cast<T_SAMPLE_WALKER *>(view);
    T_GRAPH_GADGET *g = GraphOf(w);
    // Without a graph the block is left as it was, so an earlier saved view is not overwritten.
    if (g == nullptr || w->viewblock == nullptr) {
        return;
    }
    EachViewWord(g, [&](uint32_t i, int32_t &word) { w->viewblock[i] = uint32_t(word); });
}

// The node is one of the module's lists' own, or a resource of them.
bool Listed(const void *node)
{
    // Callers make this test before they read the node's type or name: the pointer kept in the
    // record may outlive its resource, and IsListEntry and ShownSample both read through it.
    for (const ListRow &row : kLists) {
        t_List *list = &row.list->list;
        // A list whose head is null is not searched, though its own header still counts as listed.
        if (node == list || (list->head != nullptr && IsInWalkerList(list, static_cast<const t_Node *>(node)))) {
            return true;
        }
    }
    return false;
}

// Tells a list's own entry from a resource in it, first by address, then by a type in range
// together with the list's name. The node is read in the second step, so it must not be null.
bool IsListEntry(const void *node)
{
    for (const ListRow &row : kLists) {
        if (node == &row.list->list) {
            return true;
        }
    }
    const auto *n = static_cast<const t_Node *>(node);
    if (n->type < RT_SAMPLES || n->type > RT_STREAM_BANKS || n->name == nullptr) {
        return false;
    }
    // The range test above keeps this index within the four rows.
    return std::strcmp(n->name, kLists[n->type - RT_SAMPLES].name) == 0;
}

// A bank is represented by its first sample, both for the graph and for whether it counts as
// playing. An empty bank gives null.
t_Sample *FirstSample(const T_SAMPLE_BANK *bank)
{
    return bank->count > 0 && bank->samples != nullptr ? bank->samples[0] : nullptr;
}

t_Sample *FirstStreamSample(const T_STREAM_BANK *bank)
{
    return bank->count > 0 && bank->streams != nullptr && bank->streams[0] != nullptr ? &bank->streams[0]->sample
                                                                                      : nullptr;
}

// The sample whose data the graph shows for a node of the four lists, or null.
t_Sample *ShownSample(void *node)
{
    // List entries are sorted out before the switch because they can carry the same type numbers
    // as the resources, and the casts below would then read a list as a sample or a bank.
    if (node == nullptr || IsListEntry(node)) {
        return nullptr;
    }
    switch (static_cast<t_Node *>(node)->type) {
    case RT_SAMPLES:
        return static_cast<t_Sample *>(node);
    case RT_SAMPLE_BANKS:
        return FirstSample(static_cast<T_SAMPLE_BANK *>(node));
    case RT_STREAMS:
        return &static_cast<T_STREAM *>(node)->sample;
    case RT_STREAM_BANKS:
        return FirstStreamSample(static_cast<T_STREAM_BANK *>(node));
    default:
        return nullptr;
    }
}

// Starts or stops the node according to the playing flag of its shown sample. For a bank that is
// the first sample's flag alone, yet the call made acts on the bank. The node must be a resource,
// not a list entry.
void Toggle(void *node)
{
    t_Sample *shown = ShownSample(node);
    // With no sample to show, as in an empty bank, this is false and the start call is the one
    // made.
    const bool playing = shown != nullptr && (shown->flags & SMP_PLAYING) != 0;
    switch (static_cast<t_Node *>(node)->type) {
    case RT_SAMPLES:
        playing ? KeyOffSample(shown) : void(KeyOnSample(shown));
        return;
    case RT_SAMPLE_BANKS: {
        auto *bank = static_cast<T_SAMPLE_BANK *>(node);
        playing ? KeyOffSampleBank(bank) : void(KeyOnSampleBank(bank));
        return;
    }
    case RT_STREAMS: {
        auto *stream = static_cast<T_STREAM *>(node);
        playing ? StopStream(stream) : void(PlayStream(stream));
        return;
    }
    case RT_STREAM_BANKS: {
        auto *bank = static_cast<T_STREAM_BANK *>(node);
        playing ? StopStreamBank(bank) : void(PlayStreamBank(bank));
        return;
    }
    default:
        return;
    }
}

// Points the graph at the sample's data without copying it; a null sample, or one without data,
// empties the graph.
void ShowData(T_SAMPLE_WALKER *w, const t_Sample *s)
{
    T_GRAPH_GADGET *g = GraphOf(w);
    if (g == nullptr) {
        return;
    }
    void *data = s != nullptr ? s->data : nullptr;
    // The graph's size is 32 bits wide. A larger sample is cut to 0xFFFFFFFE, an even count, so
    // the cut does not split a 16-bit element.
    const uint32_t size = s != nullptr && s->data != nullptr ? uint32_t(std::min<uint64_t>(s->size, UINT32_MAX & ~1u)) : 0;
    // Choosing the same sample again changes nothing here, so no rebuild is asked for.
    if (g->data[0] != data || g->size != size) {
        g->data[0] = data;
        g->size = size;
        g->state |= GRAPHG_REBUILD;
    }
}

// Prints three columns, at x0, x0 + 160 and x0 + 280, each starting again from y0. The sample must
// not be null.
void PrintSamplePage(const t_Sample *s, int16_t x0, int16_t y0)
{
    char unit[64];
    SetConsoleXY(x0, y0);
    const uint32_t size = uint32_t(std::min<uint64_t>(s->size, UINT32_MAX));
    Print("SRAM addr: 0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s->data)));
    // The one unit buffer serves several lines, so each text has to be printed before the next is
    // formatted.
    Print("Size\t\t: %s\n", MemUnit(size, unit));
    // Only a damaged record has no frame size: the loader refuses such samples.
    if (s->bytesperframe == 0) {
        Print("N samples\t: ?\n");
        Print("Length\t: (?)\n");
    } else {
        Print("N samples\t: %s\n", DecimalUnit(uint32_t(s->size / s->bytesperframe), unit));
        const uint64_t rate = s->rate != 0 ? s->rate : kDefaultRate;
        // Bytes over bytes per second, in µs: 176400 bytes at 2 bytes a frame and 44100 frames a
        // second give 2000000, two seconds. The product is formed in 64 bits and the result is
        // capped to 32 for TimeUnit.
        const uint64_t us = s->size * 1000000u / (uint64_t(s->bytesperframe) * rate);
        Print("Length\t: (%s)\n", TimeUnit(uint32_t(std::min<uint64_t>(us, UINT32_MAX)), unit));
    }
    // The stored rate is printed, so a sample without one shows 0 here although its length was
    // worked out with the default.
    Print("SRate\t\t: %lu\n", static_cast<unsigned long>(s->rate));
    const T_FLAG_NAME states[] = {{SMP_MUTED, "Mute "}, {SMP_PAUSED, "Pause "}, {SMP_PLAYING, "Play "}};
    Print("Flags\t\t: %s\n", JoinFlagNames(states, std::size(states), s->flags));
    // Kept apart from the Flags line because both texts are built in the same shared buffer; taken
    // in one Print, the second would overwrite the first.
    Print("Effects\t: %s\n", FormatSampleEffects(s->flags));

    SetConsoleXY(int16_t(x0 + 160), y0);
    Print("Left vol\t: 0x%x\n", static_cast<unsigned>(int32_t(s->lvol)));
    Print("Right vol\t: 0x%x\n", static_cast<unsigned>(int32_t(s->rvol)));
    // Narrowed to 16 bits and then sign-extended, so a stored 0xFFF0 prints as 0xfffffff0.
    Print("Pitch\t\t: 0x%x\n", static_cast<unsigned>(int32_t(int16_t(s->pitch))));
    Print("Delai\t\t: %d\n", int(int16_t(s->sfx[SFX_DELAY][1])));
    Print("IIR\t\t\t: 0x%x\n", static_cast<unsigned>(int32_t(int16_t(s->sfx[SFX_IIR][1]))));
    Print("Prio\t\t\t: %d\n", int(s->priority));
    Print("\n");

    SetConsoleXY(int16_t(x0 + 280), y0);
    Print("Effects param :\n");
    // Effect number e is on when bit e of the flags is set; effects that are off take no line.
    for (uint32_t e = 0; e < SPU_EFFECTS; e++) {
        if ((s->flags & (1u << e)) == 0) {
            continue;
        }
        Print("%s  :", kEffectNames[e]);
        const int32_t count = sfx_handler[e][1];
        // A count beyond the parameter array prints none.
        if (count > 0 && uint32_t(count) < SPU_EFFECT_PARAMS) {
            for (int32_t p = 1; p <= count; p++) {
                Print("%lx ", static_cast<unsigned long>(uint32_t(s->sfx[e][p])));
            }
        }
        Print("\n");
    }
}

}  // namespace

// ---- the window -----------------------------------------------------------------------------------

T_SAMPLE_WALKER *SampleWalker()
{
    return RecordOf(WalkerChildNamed(SOUND_WALKER_NAME));
}

void OpenSampleWalker()
{
    // The module's types and lists first: its lists would reset a walker word set before.
    InitSpuSound();
    // Taken before the window opens, since opening moves the activation and the keyboard; it is
    // given back below whether or not the window could be opened.
    const T_WALKER_FOCUS kept = KeepWalkerFocus();
    t_Window *window = OpenWalkerWindow(WalkerHost().window, SOUND_WALKER_NAME, sizeof(T_SAMPLE_WALKER), WALKER_SOUND,
                                        SampleWalkerMessage);
    if (T_SAMPLE_WALKER *w = RecordOf(window)) {
        w->viewblock = static_cast<uint32_t *>(AddWalkerView(&w->view, SOUND_WALKER_VIEW_BYTES, RestoreView, SaveView));
        constexpr T_WALKER_MENU_ITEM items[] = {
            {"Zoom in", SOUND_ZOOM_IN, 0}, {"Zoom out", SOUND_ZOOM_OUT, 0}, {"Full view", SOUND_FULL_VIEW, 0}};
        // Made before the graph, whose creation record takes the menu.
        w->menu = AddWalkerContextMenu(window, SOUND_MENU, items, 3);
        w->info = AddWalkerInfoGadget(window, w, DrawSampleWalkerInfo);
        T_GADGETOBJECTINIT graph = WalkerViewInit(window, GADGET_TYPE_GRAPH, w->menu);
        graph.flags = SAMPLE_GRAPH_FLAGS;
        graph.action = SAMPLE_GRAPH_ACTIONS;
        graph.words[1] = GRAPH_ELEMENT_S16;
        graph.words[2] = reinterpret_cast<uintptr_t>(UpdateSampleGraphCursor);
        // Two bytes from one element to the next, matching the signed 16-bit element type and the
        // range set below.
        graph.step = 2;
        graph.min = -32768, graph.max = 32767;
        w->graph = AddWalkerGadget(window, "Walker View", &graph);
        w->view.first = w->info;
        w->view.second = w->graph;
        LayoutWalkerWindow(&w->view);
        // Only now does the graph exist for the saved words to go into.
        RestoreView(&w->view);
    }
    RestoreWalkerFocus(kept);
    InstallSampleWalker(nullptr);
}

void InstallSampleWalker(T_TREE_ENTRY *)
{
    // Needs the module's lists set up already, as OpenSampleWalker does first.
    for (const ListRow &row : kLists) {
        row.list->list.walker = SampleWalkerCallback;
    }
}

void CloseSampleWalker()
{
    for (const ListRow &row : kLists) {
        // A list whose walker word has since been given to another callback is left alone.
        if (row.list->list.walker == SampleWalkerCallback) {
            row.list->list.walker = nullptr;
        }
    }
}

// ---- the callback -------------------------------------------------------------------------------------

uint16_t SampleWalkerCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    t_Window *window = WalkerChildNamed(SOUND_WALKER_NAME);
    T_SAMPLE_WALKER *w = RecordOf(window);
    // Other modes are ignored, so they neither change the current node nor bring the window back.
    const bool chosen = mode == WALKER_SHOW || mode == WALKER_SELECT || mode == WALKER_RELEASE ||
                        mode == WALKER_DOUBLE_CLICK;
    if (w == nullptr || node == nullptr || !chosen || !Listed(node)) {
        return 0;
    }
    ShowWalkerChild(window);
    // Set before the list test, so choosing a list entry also replaces the previous resource as
    // the current node and its page is no longer printed.
    w->current = node;
    if (IsListEntry(node)) {
        ShowData(w, nullptr);
        return 0;
    }
    if (mode == WALKER_DOUBLE_CLICK) {
        // Done before ShowData, so the graph takes the sample's data and size as they stand after
        // the start or stop.
        Toggle(node);
    }
    ShowData(w, ShownSample(node));
    return 0;
}

// ---- the pages -------------------------------------------------------------------------------------------

char *FormatSampleEffects(uint32_t flags)
{
    // A row counts only when all its bits are set: flags 0x21 give "ADSR IIR ". The text lives in
    // the shared buffer, so it must be used before the next one is built.
    const T_FLAG_NAME names[] = {{0x1, "ADSR "},     {0x2, "Rev_bin "},   {0x4, "Rev_rel "}, {0x8, "Rev_ind "},
                                 {0x10, "FIR "},     {0x20, "IIR "},      {0xC0, "Frame"},   {0x40, "Delay "},
                                 {0x100, "Autostop "}, {0x400, "Volfade "}, {0x200, "Loop "}};
    return JoinFlagNames(names, std::size(names), flags);
}

void DrawSampleWalkerInfo(t_Window *window, t_gadget *gadget)
{
    T_SAMPLE_WALKER *w = RecordOf(window);
    // With no current node the function leaves before the frame and the page colour are set.
    if (w == nullptr || gadget == nullptr || w->current == nullptr) {
        return;
    }
    const T_WALKER_ORIGIN at = FrameWalkerInfo(window, gadget, true, 0);
    PrintSampleWalkerPage(w, int16_t(at.x + 5), int16_t(at.y + 2));
}

void PrintSampleWalkerPage(T_SAMPLE_WALKER *w, int16_t x0, int16_t y0)
{
    void *node = w != nullptr ? w->current : nullptr;
    // The order matters: Listed confirms the node before IsListEntry reads it.
    if (node == nullptr || !Listed(node) || IsListEntry(node)) {
        return;
    }
    const uint16_t type = static_cast<t_Node *>(node)->type;
    // Streams and stream banks have no page here; they still appear in the graph.
    if (type != RT_SAMPLES && type != RT_SAMPLE_BANKS) {
        return;
    }
    // A sample bank prints its first sample's page, an empty one nothing.
    if (const t_Sample *s = ShownSample(node)) {
        PrintSamplePage(s, x0, y0);
    }
}

void UpdateSampleGraphCursor(T_GRAPH_GADGET *graph)
{
    T_SAMPLE_WALKER *w = SampleWalker();
    // The refresh acts only on the graph of the open walker window, and checks that the current
    // node is still listed before reading it.
    if (w == nullptr || graph != GraphOf(w) || w->current == nullptr || !Listed(w->current)) {
        return;
    }
    const t_Sample *s = ShownSample(w->current);
    // The voice number is used as an index into VoiceTab just below, so a value past the last
    // voice has to be turned away here.
    if (s == nullptr || (s->flags & SMP_PLAYING) == 0 || s->voicetab.voice >= SPU_VOICES) {
        return;
    }
    const _SpuVoice &v = VoiceTab[s->voicetab.voice];
    int64_t at = int64_t(v.current) - int64_t(v.start);
    // A stream's voice runs round its ring.
    if (static_cast<const t_Node *>(w->current)->type != RT_SAMPLES && s->size > 0) {
        // With a size of 8192, an offset of 10000 becomes 1808, which the shift below turns into
        // cursor 904.
        at %= int64_t(s->size);
    }
    // The offset is in bytes and the cursor counts 16-bit elements, so it is halved.
    graph->cursor = int32_t(at >> 1);
}

void PrintSpuVoices()
{
    Print("N free\t: %d\n", int(_SoundBase.freevoices));
    Print("PlayMask\t: %lx\n", static_cast<unsigned long>(PlayMask));
    Print("KeyOnMask\t: %lx\n", static_cast<unsigned long>(KeyOnMask));
    Print("KeyOffMask\t: %lx\n", static_cast<unsigned long>(KeyOffMask));
    // Each voice that is not free should have an entry in the play list. Both counts are widened
    // and signed, so a free count above the total gives a negative number instead of wrapping.
    if (int64_t(SPU_VOICES) - int64_t(_SoundBase.freevoices) != int64_t(PlayList.count)) {
        Print("Play list inconsistent\n");
    }
}

// ---- the messages -------------------------------------------------------------------------------------

uint32_t SampleWalkerMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_SAMPLE_WALKER *w = RecordOf(window);
    if (w == nullptr) {
        return 0;
    }
    // Marked before the message is passed on, while the record is sure to exist.
    if (message == ACT_WINDOW_RESIZE) {
        if (T_GRAPH_GADGET *g = GraphOf(w)) {
            g->state |= GRAPHG_REBUILD;
        }
    }
    // The close request frees the record with the window.
    if (WalkerWindowMessage(window, message, &w->view, data) != 0) {
        return 0;
    }
    // Messages from 0x8000 up never reach the zoom commands, whatever item they carry.
    if (w->graph == nullptr || message >= 0x8000) {
        return 0;
    }
    switch (item) {
    case SOUND_ZOOM_IN:
        ZoomInGraph(w->graph);
        break;
    case SOUND_ZOOM_OUT:
        ZoomOutGraph(w->graph);
        break;
    case SOUND_FULL_VIEW:
        ZoomExtendGraph(w->graph);
        break;
    default:
        break;
    }
    return 0;
}
#endif
