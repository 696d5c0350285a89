// The Sonobench main window: open and close with the stored block, the gadgets and menus,
// the tree, the current object shown, and the sliders and buttons applied to it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "application/appcommands.h"
#include "application/toolsetup.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "gadget/creategadget.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "plugins/sonobench/sonobench.h"
#include "session/session.h"

namespace {

constexpr int16_t kDefaultWidth = 600, kDefaultHeight = 550;
constexpr uint32_t kMainFlags = 0x511FC;
constexpr uint32_t kMainMask = 0x3CC044;
// The mask is written twice, as a number and as its flags. A flag added on one side alone stops
// the build here, so both must change together.
static_assert(kMainMask == (IDCMP_TERMINATE | IDCMP_WINDOW_RESIZE | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                            IDCMP_REQUESTER_PREVIEW | IdcmpOf(0x8013) | IDCMP_REQUESTER_TERMINATE |
                            IdcmpOf(ACT_EXTERNAL_REBUILD)));
// Row i stands at y = 10 + 15 * i, so the filter row, number 10, is at 160. Texts start at 180,
// values at 290 and sliders at 370, and the last row ends above the waveform's top at 215.
constexpr int16_t kLabelX = 180, kValueX = 290, kSliderX = 370, kRowY = 10, kRow = 15;
constexpr uint16_t kSliderWidth = 120, kSliderHeight = 10, kKnob = 8;
constexpr int16_t kWaveX = 1, kWaveY = 215;
// The waveform's size while the gadgets are made. FitWave replaces it from the window's real inner
// size at the end of the opening and on each resize.
constexpr uint16_t kWaveWidth = 584, kWaveHeight = 272;
constexpr uint16_t kButton = 20;
constexpr int16_t kButtonRow = 2;      // pixels from the bottom to the buttons' row under the waveform

// One instance: the waveform's refresh finds the tool here.
T_SONOBENCH *gTool = nullptr;

// Text i is the label of row i, in the order of the enum below, and t->values[i] is the gadget
// beside it. A new label needs its enum name at the same place and room in t->values.
const char *const kLabels[] = {"Status :",       "Effects :",     "Size :",          "Length :",
                               "Sampling rate :", "Left volume :", "Right volume :", "Pitch :",
                               "Reverb volume :", "Interaural delai :", "Filter :"};
constexpr uint32_t kRows = sizeof(kLabels) / sizeof(kLabels[0]);
// The rows before kLvol have no slider, and BuildGadgets relies on this order when it gives them
// the wider value text. ShowNone likewise relies on kStatus and kEffects being the first two.
enum : uint32_t { kStatus, kEffects, kSize, kLength, kRate, kLvol, kRvol, kPitch, kReverb, kDelay, kFilter };

// One slider: its item code, its range and step, and the text row it stands beside.
struct SliderRow {
    uint32_t item;
    const char *name;               // two are "Rvol slider": found by item code only
    int32_t minimum, maximum, step;
    uint32_t row;
};
// The filter's range and step are the same as those FilterHz searches, so a frequency found there
// is always a position of this slider. The pitch slider runs one past 16 bits, to 0x10000, which
// ApplySonobenchSlider clamps for its text.
const SliderRow kSliders[] = {
    {SONO_ITEM_LVOL, "Lvol slider", -0x3FFF, 0x3FFF, 1, kLvol},
    {SONO_ITEM_RVOL, "Rvol slider", -0x3FFF, 0x3FFF, 10, kRvol},
    {SONO_ITEM_PITCH, "Pitch slider", 0, 0x10000, 16, kPitch},
    {SONO_ITEM_REVERB, "Rvol slider", 0, 0x3FFF, 10, kReverb},
    {SONO_ITEM_DELAY, "Delay slider", -0x3FFF, 0x3FFF, 1, kDelay},
    {SONO_ITEM_FILTER, "Filter slider", 100, 22050, 50, kFilter},
};

// One button under the waveform: x from the window's left edge, icon as an index into the icon
// bank, and toggle for a button made with the push flag.
struct ButtonRow {
    uint32_t item;
    int16_t x;
    uint16_t icon;
    const char *name;
    bool toggle;
};
// Buttons are 20 wide and from Once on stand 22 apart, leaving 2 pixels between them; Loop stands
// alone at the left. SonobenchMsg takes the codes from SONO_ITEM_LOOP to 40 as buttons, so a code
// past 40 needs that test changed.
const ButtonRow kButtons[] = {
    {32, 3, 10, "Loop", false},   {33, 32, 2, "Once", false},   {34, 54, 3, "Once", true},
    {35, 76, 4, "Pause", false},  {36, 98, 5, "Stop", false},   {37, 120, 6, "Mute", true},
    {38, 142, 7, "Rew", false},   {39, 164, 8, "Fwd", false},   {40, 186, 9, "Env", true},
};

struct MenuRow {
    uint32_t item;                  // 0 a separator
    const char *text;
    char key;
};
const MenuRow kMainMenu[] = {{SONO_CMD_MAIN_SETTINGS, "Main settings", 'M'}, {SONO_CMD_REVERB, "Reverb settings", 'R'},
                             {0, nullptr, 0}, {SONO_CMD_EXIT, "Exit", 'x'}};
const MenuRow kSampleMenu[] = {{SONO_CMD_OPEN_SAMPLE, "Open", 'O'}};
const MenuRow kBankMenu[] = {{SONO_CMD_NEW_BANK, "New", 'N'},        {SONO_CMD_OPEN_BANK, "Open", 'O'},
                             {SONO_CMD_SAVE_BANK, "Save", 'S'},      {SONO_CMD_SAVE_BANK_AS, "Save as", 'a'},
                             {SONO_CMD_ADD_SAMPLE, "Add sample", 'd'}, {SONO_CMD_REPLACE_SAMPLE, "Replace sample", 'R'}};

// ---- holding objects -------------------------------------------------------------------------

void ReleaseObjects(T_SONOBENCH *t)
{
    // Clears the four holds and the voice together, so that one object at most is current
    // afterwards. The kind in the configuration and the kept objects are left alone: the caller
    // sets the new kind itself, and an object it means to hold again must have a use of its own
    // before this call.
    SonobenchHold<t_Sample>(&t->sample, nullptr);
    SonobenchHold<T_SAMPLE_BANK>(&t->bank, nullptr);
    SonobenchHold<T_STREAM>(&t->stream, nullptr);
    SonobenchHold<T_STREAM_BANK>(&t->streambank, nullptr);
    t->voice = -1;
}

// Acts on the handler's deletion alone. The handler is the tool record itself, so the cast needs
// the handler part to be at its start.
uintptr_t ToolCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *t = reinterpret_cast<T_SONOBENCH *>(handler);
        // RunSonobenchButton leaves the last sample played once in this shared pointer. It is
        // cleared while the sample is still held, so that it does not outlive the tool's hold.
        if (_SoundBase.sample == t->sample) {
            _SoundBase.sample = nullptr;
        }
        ReleaseObjects(t);
        SonobenchHold<t_Sample>(&t->keptsample, nullptr);
        SonobenchHold<T_SAMPLE_BANK>(&t->keptbank, nullptr);
        // Banks before the samples they hold.
        for (uint32_t pass = 0; pass < 2; pass++) {
            // Pass 0 takes the entries whose type is a sample bank, pass 1 the rest. Each slot is
            // emptied before its resource is removed, so the second pass skips what the first has
            // dealt with.
            for (uint32_t i = 0; i < t->openedcount; i++) {
                T_RESOURCE *r = t->opened[i];
                if (r != nullptr && (r->node.type == RT_SAMPLE_BANKS) == (pass == 0)) {
                    t->opened[i] = nullptr;
                    RemoveResource(r);
                }
            }
        }
        t->openedcount = 0;
        // The list's head is null when BuildWaveMenu found no menu handler and never set up the
        // context menu; then there is nothing to free.
        if (t->wavemenu.items.head != nullptr) {
            FreeMenuItem(&t->wavemenu);
        }
        if (gTool == t) {
            gTool = nullptr;
        }
    }
    return 0;
}

// ---- the set-up ---------------------------------------------------------------------------------

T_TOOL_SETUP *OpenSetup(const std::string &name, bool *created)
{
    *created = false;
    char path[512] = "";
    _ExecBase.cipher.mode = 0;
    if (const char *made = MakeSessionConfigPath(name.c_str())) {
        std::snprintf(path, sizeof(path), "%s", made);
    }
    // When no session path could be made the path stays empty, and the stored set-up is not looked
    // for at all; a new one is created below.
    auto *setup = path[0] != 0 ? reinterpret_cast<T_TOOL_SETUP *>(OpenResource(&_ApplicationBase.toolsetups, path,
                                                                                uint16_t(RF_SHARE | RF_FULLPATH), 0))
                               : nullptr;
    if (setup != nullptr) {
        // The caller sees created still false and so reads the block stored in this set-up.
        return setup;
    }
    // FindNode's result counts as a find only when it is not null and has a successor; a node
    // without one is the list's end mark. The search comes before CreateToolSetup, which could
    // otherwise make the name found. With a set-up of that name already open, created stays false
    // and its block is read.
    const t_Node *open = FindNode(_ApplicationBase.toolsetups.head, name.c_str());
    *created = open == nullptr || open->succ == nullptr;
    return CreateToolSetup(name.c_str(), SONOBENCH_BLOCK_SIZE, 0);
}

// Runs for the commands of the stored set-up. It gets no tool pointer, so it goes through gTool,
// which OpenSonobench sets before it executes the set-up.
void SetupHandler(T_TOOL_SETUP *setup, T_AS_COMMAND *command)
{
    // The reverb window's first command reopens it; its placement follows.
    if (command->kind == TSK_WINDOW && command->b == SONO_OBJECT_REVERB && gTool != nullptr &&
        !IsWindow(gTool->reverb)) {
        OpenSonobenchReverb(gTool);
    }
    // The command is passed on after a reopening too, so that the window just opened receives it.
    GenericToolSetupHandler(setup, command);
}

// ---- gadgets ----------------------------------------------------------------------------------------

void WaveRefresh(T_GRAPH_GADGET *graph);

// Creates the tree, the text rows, the sliders, the waveform and the buttons, and keeps pointers
// to those updated later. The waveform takes the context menu from t->wavemenu, so BuildWaveMenu
// must have run before. The texts stay empty here; ShowSonobenchObject fills them.
void BuildGadgets(T_SONOBENCH *t)
{
    t_Window *w = t->window;
    if (NewGadgetHandler(w) == nullptr) {
        return;
    }
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_TREE;
    g.x = 1, g.y = 6, g.base_width = 170, g.base_height = 177;
    g.item_code = SONO_ITEM_TREE;
    t->tree = CreateGadget(w, "My Tree", g);
    for (uint32_t i = 0; i < kRows; i++) {
        g = {};
        g.type = GADGET_TYPE_TEXT;
        g.flags = GADGET_FLAGS_PASSIVE;
        g.x = kLabelX, g.y = int16_t(kRowY + kRow * int32_t(i));
        CreateGadget(w, kLabels[i], g);
        // The label's record is used again for the value, with a new x and a width. Rows before
        // kLvol get 584 - 290 = 294 pixels; the slider rows get 370 - 290 - 4 = 76, which ends 4
        // pixels short of the slider.
        g.x = kValueX;
        // Room for the longest text of the row: up to the window's edge, or to the slider.
        g.base_width = uint16_t(i < kLvol ? kWaveWidth - kValueX : kSliderX - kValueX - 4);
        t->values[i] = CreateGadget(w, "", g);
    }
    // The bound is written out and must match the number of rows in kSliders; t->sliders needs the
    // same room.
    for (uint32_t i = 0; i < 6; i++) {
        const SliderRow &s = kSliders[i];
        g = {};
        g.type = GADGET_TYPE_SLIDER;
        g.flags = GADGET_FLAGS_REPORT_DRAG;
        g.x = kSliderX, g.y = int16_t(kRowY + kRow * int32_t(s.row));
        g.base_width = kSliderWidth, g.base_height = kSliderHeight;
        g.mark_width = kKnob, g.mark_height = kSliderHeight;
        g.min = s.minimum, g.max = s.maximum, g.step = s.step;
        // Zero lies below the filter slider's minimum of 100, so that one starts at its minimum.
        // Pitch starts at its normal value, and the others at 0, which is in their ranges.
        g.init_val = s.item == SONO_ITEM_PITCH ? SPU_NORMAL_PITCH : (s.item == SONO_ITEM_FILTER ? s.minimum : 0);
        g.item_code = s.item;
        t->sliders[i] = CreateGadget(w, s.name, g);
    }
    g = {};
    g.type = GADGET_TYPE_GRAPH;
    g.x = kWaveX, g.y = kWaveY, g.base_width = kWaveWidth, g.base_height = kWaveHeight;
    g.item_code = SONO_ITEM_WAVE;
    // The plot reads signed 16-bit values, hence the limits -32768 and 32767, and moves on 4 bytes
    // per value. WaveRefresh counts its cursor in the same stride, so the step and its division
    // must change together.
    g.words[1] = GRAPH_ELEMENT_S16;
    g.words[2] = reinterpret_cast<uintptr_t>(&WaveRefresh);
    g.step = 4;
    g.min = -32768, g.max = 32767;
    // Without a menu handler the context menu was never set up, and the graph then gets none
    // instead of an empty one.
    g.context_menu = t->wavemenu.items.head != nullptr ? &t->wavemenu : nullptr;
    t->wave = CreateGadget(w, "Display", g);
    if (T_GRAPH_GADGET *graph = t->wave != nullptr ? GetGraphGadget(t->wave) : nullptr) {
        graph->curvecolours[0] = SONOBENCH_WAVE_COLOUR;
    }
    // The tool's own icons, else (a broken installation) the buttons' names.
    const T_TEXTURE_BANK *bank = w->iconbank;
    // The window may carry another icon bank, so the name is compared, and the bank must hold more
    // than 10 textures because the Loop button uses index 10. If a test fails, the buttons fall
    // back to text.
    const bool icons = bank != nullptr && bank->resource.node.name != nullptr &&
                       std::strcmp(bank->resource.node.name, SONOBENCH_ICON_BANK) == 0 && bank->textures.used > 10;
    for (const ButtonRow &b : kButtons) {
        g = {};
        g.type = GADGET_TYPE_BUTTON;
        g.x = b.x, g.y = kButtonRow;
        g.base_width = kButton, g.base_height = kButton;
        g.item_code = b.item;
        g.icon = b.icon;
        g.icon_bank = icons ? w->iconbank : nullptr;
        // With the bottom flag y counts from the window's lower edge, so the row stays under the
        // waveform when FitWave changes its height.
        g.flags = GADGET_FLAGS_FROM_BOTTOM | (b.toggle ? GADGET_FLAGS_PUSH : 0u) | (icons ? GADGET_FLAGS_ICON : 0u);
        g.hover_text = b.name;
        if (!icons) {
            // Names need more room than icons: the buttons become 30 wide and stand 32 apart, at
            // 3, 35, 67 and so on to 259 for the ninth, instead of at the table's x.
            g.base_width = kButton + 10;
            g.x = int16_t(3 + (&b - kButtons) * (kButton + 12));
        }
        CreateGadget(w, icons ? "" : b.name, g);
    }
}

void BuildMenus(T_SONOBENCH *t)
{
    t_Window *w = t->window;
    if (NewMenuHandler(w) == nullptr) {
        return;
    }
    T_MENU_HANDLER *menus = FindMenuHandler(w);
    if (menus == nullptr) {
        return;
    }
    // Adds one title and then its rows. The same init record serves for both, and the title is
    // added first so that the rows follow it. A row with item 0 becomes a separator, and its null
    // text is passed as an empty string.
    auto add = [&](const char *title, uint32_t code, char key, const MenuRow *rows, size_t n) {
        T_MENUOBJECTINIT init{};
        init.icon = NO_ICON;
        AddApplicationMenuTitle(menus, &init, title, code, key);
        for (size_t i = 0; i < n; i++) {
            init.type = rows[i].item != 0 ? MENU_ITEM : MENU_SEPARATOR;
            init.itemcode = rows[i].item;
            init.key = uint8_t(rows[i].key);
            CreateObject(&menus->handler, const_cast<char *>(rows[i].text != nullptr ? rows[i].text : ""), &init);
        }
    };
    add("Main", SONO_MENU_MAIN, 'M', kMainMenu, std::size(kMainMenu));
    add("Sample", SONO_MENU_SAMPLE, 'S', kSampleMenu, std::size(kSampleMenu));
    add("Bank", SONO_MENU_BANK, 'B', kBankMenu, std::size(kBankMenu));
}

// The waveform's zoom, offered on its context menu (the window names no gadget for it).
void BuildWaveMenu(T_SONOBENCH *t)
{
    // Needs the handler BuildMenus made, so it runs after it. If there is none, t->wavemenu stays
    // unset, which BuildGadgets and ToolCmd both test for.
    T_MENU_HANDLER *menus = FindMenuHandler(t->window);
    if (menus == nullptr) {
        return;
    }
    InitContextMenu(&t->wavemenu, "Waveform");
    T_MENUOBJECTINIT init{};
    // Names the context menu as the place for the two items. Their codes come back to SonobenchMsg
    // as menu messages, beside those of the main menus.
    init.menu = &t->wavemenu;
    init.icon = NO_ICON;
    init.type = MENU_ITEM;
    init.itemcode = SONO_ITEM_ZOOM_IN;
    CreateObject(&menus->handler, const_cast<char *>("Zoom in"), &init);
    init.itemcode = SONO_ITEM_ZOOM_OUT;
    CreateObject(&menus->handler, const_cast<char *>("Zoom out"), &init);
}

// ---- showing -----------------------------------------------------------------------------------------

void SetValue(T_SONOBENCH *t, uint32_t row, const std::string &text)
{
    // A gadget that could not be created leaves a null here, and the text for its row is dropped.
    if (t->values[row] != nullptr) {
        SetSonobenchLabel(t->values[row], text.c_str());
    }
}

t_gadget *Slider(T_SONOBENCH *t, uint32_t item)
{
    // The window is tested before its gadgets are searched, so a call made after it has closed
    // finds nothing instead of reading a dead window.
    return IsWindow(t->window) ? FindGadgetByItemCode(t->window, item) : nullptr;
}

void SetSlider(T_SONOBENCH *t, uint32_t item, int32_t value, bool enabled)
{
    t_gadget *g = Slider(t, item);
    if (g == nullptr || g->type != GADGET_TYPE_SLIDER) {
        return;
    }
    // The value is written straight into the slider's record, so showing an object does not itself
    // apply anything to it. It is clamped to the slider's own range: 0 for the filter becomes 100.
    // SonobenchMsg ignores a slider that carries the disabled flag.
    auto *s = static_cast<T_SLIDER *>(g->typedata);
    s->value = std::clamp(value, s->minimum, s->maximum);
    g->flags = enabled ? (g->flags & ~GADGET_FLAGS_DISABLED) : (g->flags | GADGET_FLAGS_DISABLED);
}

std::string Percent(int32_t value, int32_t full)
{
    // Multiplies first and then divides, dropping the fraction towards zero: 8192 of 16384 gives
    // 50, 16383 gives 99, and -4096 gives -25. The full value must not be 0.
    return std::to_string(value * 100 / full);
}

// The pitch in hexadecimal, then its ratio to 4096: 0x1800 is shown as "1800 (1.5)".
std::string PitchText(uint32_t pitch)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%x (%1.1f)", pitch, double(pitch) / 4096.0);
    return text;
}

// The cut-off a stored coefficient stands for: the slider's step nearest to it.
uint32_t FilterHz(int32_t coefficient)
{
    // Tries the 440 frequencies from 100 to 22050 and compares their coefficients, which spares an
    // inverse of FilterCoefficient. The comparison is strict, so of two equally near ones the
    // lower frequency stays.
    uint32_t best = 100;
    int32_t distance = INT32_MAX;
    for (uint32_t hz = 100; hz <= 22050; hz += 50) {
        const int32_t d = std::abs(FilterCoefficient(hz) - coefficient);
        if (d < distance) {
            distance = d, best = hz;
        }
    }
    return best;
}

void SetWave(T_SONOBENCH *t, const uint8_t *data, uint64_t size)
{
    T_GRAPH_GADGET *graph = t->wave != nullptr ? GetGraphGadget(t->wave) : nullptr;
    if (graph == nullptr) {
        return;
    }
    // The graph counts bytes in 32 bits; a larger sample shows its first 4 GB.
    const uint32_t bytes = data != nullptr ? uint32_t(std::min<uint64_t>(size, 0xFFFFFFF0u)) : 0;
    // The graph keeps the pointer and makes no copy here. The samples must stay in memory while
    // they are shown, and the graph must get other data, or null with size 0, when the object
    // goes.
    graph->data[0] = const_cast<uint8_t *>(data);
    graph->size = bytes;
    // Zoom 1 is the plain view, which the graph is given as 0. The cursor is taken away until
    // WaveRefresh sets it for a playing sample.
    graph->zoom = t->zoom > 1 ? t->zoom : 0;
    graph->cursor = -1;
    graph->state |= GRAPHG_REBUILD;
    t->wavesize = bytes;
}

// Fills the rows from the sample record. The reverb, delay and filter sliders are enabled only
// while the sample has that effect's bit; otherwise they rest at their lowest or middle position.
// ApplySonobenchSlider tests the same bits again before it changes a parameter.
void ShowSample(T_SONOBENCH *t, const t_Sample *s)
{
    SetValue(t, kStatus, SampleStatusText(s->flags));
    SetValue(t, kEffects, SampleEffectsText(s->flags));
    SetValue(t, kSize, MemoryUnitText(s->size));
    SetValue(t, kLength, SampleLengthText(s->size, s->bytesperframe, s->rate));
    SetValue(t, kRate, std::to_string(s->rate));
    SetValue(t, kLvol, Percent(s->lvol, SPU_FULL_VOLUME));
    SetValue(t, kRvol, Percent(s->rvol, SPU_FULL_VOLUME));
    SetSlider(t, SONO_ITEM_LVOL, s->lvol, true);
    SetSlider(t, SONO_ITEM_RVOL, s->rvol, true);
    SetValue(t, kPitch, PitchText(s->pitch));
    SetSlider(t, SONO_ITEM_PITCH, s->pitch, true);
    const bool reverb = (s->flags & (1u << SFX_INDEPENDENT_REVERB)) != 0;
    SetValue(t, kReverb, reverb ? Percent(s->sfx[SFX_INDEPENDENT_REVERB][1], SPU_FULL_VOLUME) : "0");
    SetSlider(t, SONO_ITEM_REVERB, reverb ? s->sfx[SFX_INDEPENDENT_REVERB][1] : 0, reverb);
    const bool delay = (s->flags & (1u << SFX_DELAY)) != 0;
    SetValue(t, kDelay, delay ? Percent(s->sfx[SFX_DELAY][5], SPU_FULL_VOLUME) : "0");
    SetSlider(t, SONO_ITEM_DELAY, delay ? s->sfx[SFX_DELAY][5] : 0, delay);
    const bool filter = (s->flags & (1u << SFX_IIR)) != 0;
    // The sample stores a coefficient, not a frequency, so the frequency is searched back from it.
    // With the effect off the slider gets 100, its minimum.
    const uint32_t hz = filter ? FilterHz(s->sfx[SFX_IIR][1]) : 100;
    SetValue(t, kFilter, filter ? std::to_string(hz) + " Hz" : "0");
    SetSlider(t, SONO_ITEM_FILTER, int32_t(hz), filter);
    SetWave(t, s->data, s->size);
}

// The voice's state 0 to 3: off; on (with its envelope); off while its envelope releases;
// on without an envelope.
uint32_t VoiceState(const _SpuVoice &v)
{
    const bool adsr = (v.flags & (1u << SFX_ADSR)) != 0;
    // Activity is tested first, so a release counts only on an active voice. Active and not
    // releasing gives 1 with the envelope bit set and 3 without it; these numbers index kStates in
    // ShowVoice.
    if (v.active == 0) {
        return 0;
    }
    if (v.releasing != 0) {
        return 2;
    }
    return adsr ? 1 : 3;
}

// Its bits 0 to 4: volume, pitch, loop, reverb, delay set.
uint32_t VoiceBits(const _SpuVoice &v)
{
    // The first two bits mean a value other than the default: a voice at full volume on both sides
    // and normal pitch has neither. The order of the bits is that of kBits in ShowVoice.
    uint32_t bits = 0;
    bits |= v.lvol != SPU_FULL_VOLUME || v.rvol != SPU_FULL_VOLUME ? 1u : 0u;
    bits |= v.pitch != SPU_NORMAL_PITCH ? 2u : 0u;
    bits |= (v.flags & SFXF_LOOP) != 0 ? 4u : 0u;
    bits |= (v.flags & SFXF_REVERB) != 0 ? 8u : 0u;
    bits |= (v.flags & (1u << SFX_DELAY)) != 0 ? 16u : 0u;
    return bits;
}

// Shows a hardware-style voice record instead of a sample. A voice is for viewing only: its
// sliders are disabled here, and ApplySonobenchSlider returns early for this kind.
void ShowVoice(T_SONOBENCH *t, uint32_t n)
{
    static const char *const kStates[] = {"Off ", "On ", "Off Env On", "On Env Off"};
    static const char *const kBits[] = {"Vol ", "Pitch ", "Loop ", "Reverb ", "Delay "};
    // The live record: the published table lags by up to one block.
    SpuLock();
    // The whole record is copied under the lock, so that the figures below belong to one moment
    // and the lock is not held while texts are made. Without a live record the published table
    // serves.
    const _SpuVoice *live = SpuWorkingVoice(n);
    const _SpuVoice v = live != nullptr ? *live : VoiceTab[n];
    SpuUnlock();
    const uint32_t bits = VoiceBits(v);
    SetValue(t, kStatus, kStates[VoiceState(v)]);
    std::string effects;
    for (uint32_t i = 0; i < 5; i++) {
        if ((bits & (1u << i)) != 0) {
            effects += kBits[i];
        }
    }
    SetValue(t, kEffects, effects);
    SetValue(t, kSize, std::to_string(v.size));
    SetValue(t, kLength, "0");
    // The product is made in 64 bits so that it cannot overflow. Pitch 4096 gives SPU_RATE itself,
    // and 8192 twice that.
    SetValue(t, kRate, std::to_string(uint64_t(v.pitch) * SPU_RATE / 4096));
    const bool vol = (bits & 1u) != 0;
    // A clear volume bit means that both sides are at full volume, so 100 can be written without a
    // calculation.
    SetValue(t, kLvol, vol ? Percent(v.lvol, SPU_FULL_VOLUME) : "100");
    SetValue(t, kRvol, vol ? Percent(v.rvol, SPU_FULL_VOLUME) : "100");
    SetSlider(t, SONO_ITEM_LVOL, vol ? v.lvol : SPU_FULL_VOLUME, false);
    SetSlider(t, SONO_ITEM_RVOL, vol ? v.rvol : SPU_FULL_VOLUME, false);
    char pitch[16];
    std::snprintf(pitch, sizeof(pitch), "%x", (bits & 2u) != 0 ? unsigned(v.pitch) : 0x1000u);
    SetValue(t, kPitch, (bits & 2u) != 0 ? pitch : "0x1000");
    SetSlider(t, SONO_ITEM_PITCH, (bits & 2u) != 0 ? v.pitch : SPU_NORMAL_PITCH, false);
    SetValue(t, kReverb, (bits & 8u) != 0 ? Percent(v.params[SFX_INDEPENDENT_REVERB][1], SPU_FULL_VOLUME) : "0");
    SetValue(t, kDelay, (bits & 16u) != 0 ? Percent(v.params[SFX_DELAY][5], SPU_FULL_VOLUME) : "0");
    SetValue(t, kFilter, "0");
    SetSlider(t, SONO_ITEM_REVERB, 0, false);
    SetSlider(t, SONO_ITEM_DELAY, 0, false);
    SetSlider(t, SONO_ITEM_FILTER, 100, false);
    // The data pointer of a voice that is not active is not handed to the graph; it draws nothing
    // then.
    SetWave(t, v.active != 0 ? v.data : nullptr, v.active != 0 ? v.size : 0);
}

void ShowNone(T_SONOBENCH *t)
{
    for (uint32_t i = 0; i < kRows; i++) {
        // Rows 0 and 1, the status and the effects, are texts and become blank; the figures become
        // 0.
        SetValue(t, i, i <= kEffects ? "" : "0");
    }
    for (const SliderRow &s : kSliders) {
        SetSlider(t, s.item, s.item == SONO_ITEM_PITCH ? SPU_NORMAL_PITCH : (s.item == SONO_ITEM_FILTER ? 100 : 0), true);
    }
    // Takes the last object's data away from the graph, which otherwise would go on pointing to
    // it.
    SetWave(t, nullptr, 0);
}

// The sample the figures show: the current one, or a current bank's first.
t_Sample *ShownSample(T_SONOBENCH *t)
{
    if (t->sample != nullptr) {
        return t->sample;
    }
    if (t->bank != nullptr && t->bank->count > 0) {
        return t->bank->samples[0];
    }
    // A stream carries a sample record of its own, which is shown like any other. A stream bank or
    // an empty bank gives null, and so does a voice, for which the holds are cleared.
    if (t->stream != nullptr) {
        return &t->stream->sample;
    }
    return nullptr;
}

// Each frame: the status again and the play cursor of a playing sample.
void WaveRefresh(T_GRAPH_GADGET *graph)
{
    // The graph calls with itself alone, so the tool comes from gTool. A graph that is not the
    // tool's own waveform is left untouched.
    T_SONOBENCH *t = gTool;
    if (t == nullptr || t->wave == nullptr || GetGraphGadget(t->wave) != graph) {
        return;
    }
    const t_Sample *s = ShownSample(t);
    // With a voice current no sample is found, so the rows stay as ShowVoice wrote them.
    if (s == nullptr) {
        return;
    }
    SetValue(t, kStatus, SampleStatusText(s->flags));
    graph->cursor = -1;
    const uint8_t voice = s->voicetab.voice;
    // The voice number is tested against SPU_VOICES because it indexes VoiceTab below.
    if ((s->flags & (SMP_PLAYING | SMP_ENVELOPE)) != 0 && voice < SPU_VOICES) {
        SpuLock();
        // This is a reference and not a copy, so both addresses must be read before the unlock. A
        // current address below the start counts as position 0, which keeps the unsigned
        // subtraction from wrapping.
        const _SpuVoice &v = VoiceTab[voice];
        // Half the distance in bytes is the position in 16-bit values; the plot reads one
        // value every 4 bytes.
        const uint64_t position = v.current >= v.start ? (v.current - v.start) / 2 : 0;
        SpuUnlock();
        // At 4000 bytes from the start the position is 2000 values, and the cursor goes to plotted
        // value 1000. The limit keeps the cast to 32 bits positive.
        graph->cursor = int32_t(std::min<uint64_t>(position / 2, INT32_MAX));
    }
}

void FitWave(T_SONOBENCH *t)
{
    t_Window *w = t->window;
    if (t->wave == nullptr) {
        return;
    }
    // The width leaves 3 pixels in all. The height leaves 215 above and 2 + 20 + 2 for the
    // buttons' row, so an inner height of 500 gives 261.
    const int32_t width = w->user.w - kWaveX - 2;
    const int32_t height = w->user.h - kWaveY - kButtonRow - kButton - 2;
    // In a window too small for a useful plot the waveform keeps its last size; this also keeps a
    // negative result from being cast to an unsigned width.
    if (width < 16 || height < 16) {
        return;
    }
    // The base size changes with the current one, so that the rebuild of the window below starts
    // from the new size.
    t->wave->width = t->wave->basewidth = uint16_t(width);
    t->wave->height = t->wave->baseheight = uint16_t(height);
    if (T_GRAPH_GADGET *graph = GetGraphGadget(t->wave)) {
        graph->state |= GRAPHG_REBUILD;
    }
    ReconstructWindow(w, w->parent);
}

// Stores the current object and the reverb settings in the set-up, then closes. The order matters:
// the name is read while the object is still held, the block is saved before the dependent windows
// go, and the tool's window is closed last.
void CloseTool(T_SONOBENCH *t)
{
    t_Window *window = t->window;
    T_SONOBENCH_CONFIG &c = t->config;
    const char *name = nullptr;
    char voice[16];
    switch (c.kind) {
    case SONO_KIND_SAMPLE:
        name = t->sample != nullptr ? t->sample->resource.node.name : nullptr;
        break;
    case SONO_KIND_BANK:
        name = t->bank != nullptr ? t->bank->resource.node.name : nullptr;
        break;
    case SONO_KIND_STREAM:
        name = t->stream != nullptr ? t->stream->resource.node.name : nullptr;
        break;
    case SONO_KIND_STREAM_BANK:
        name = t->streambank != nullptr ? t->streambank->resource.node.name : nullptr;
        break;
    case SONO_KIND_VOICE:
        // The number is stored as text in the name field, where RestoreObject parses it again. The
        // buffer is declared outside the switch because the name points to it until it is copied
        // below.
        std::snprintf(voice, sizeof(voice), "%d", int(t->voice));
        name = voice;
        break;
    default:
        break;
    }
    // While a selector is open the remembered object is the one to keep.
    if (IsWindow(t->selector) && c.kind != SONO_KIND_VOICE) {
        name = t->keptsample != nullptr ? t->keptsample->resource.node.name
                                        : (t->keptbank != nullptr ? t->keptbank->resource.node.name : nullptr);
        c.kind = t->keptsample != nullptr ? SONO_KIND_SAMPLE : SONO_KIND_BANK;
    }
    std::snprintf(c.name, sizeof(c.name), "%s", name != nullptr ? name : "");
    // An object without a name could not be found again, so nothing is remembered for it.
    if (name == nullptr) {
        c.kind = SONO_KIND_NONE;
    }
    SpuGetReverbModeParam(&c.reverb);
    c.reverb.mask = 127;
    uint8_t block[SONOBENCH_BLOCK_SIZE];
    EncodeSonobenchConfig(&c, block);
    WriteToolConfig(t->setup, block, SONOBENCH_BLOCK_SIZE);
    // Saved while the reverb window is still open, so that the next open brings it back.
    SaveResource(&t->setup->resource);
    // When dependent windows are still left the close stops here with the tool and its set-up
    // whole, so a later close message can run all of this again. The block has been saved by then.
    if (!WaitForNDependantWindowLeft(window, 0)) {
        return;
    }
    T_TOOL_SETUP *setup = t->setup;
    // The tool's pointer is cleared before the set-up is removed, so that nothing reaches it
    // through the tool afterwards. The tool itself is not used again once its window is closed.
    t->setup = nullptr;
    RemoveResource(&setup->resource);
    CloseSessionApplication(window);
}

// The stored object of the block made current again; kind 0 when it is gone.
void RestoreObject(T_SONOBENCH *t)
{
    T_SONOBENCH_CONFIG &c = t->config;
    if (c.kind == SONO_KIND_SAMPLE && c.name[0] != 0) {
        // A sample already in the list is taken as it is, with no file opened; the end mark
        // without a successor counts as not found.
        t_Node *n = FindNode(_SoundBase.samples.list.head, c.name);
        if (n != nullptr && n->succ != nullptr) {
            SetSonobenchSample(t, reinterpret_cast<t_Sample *>(n));
            return;
        }
        // The folder and the name are joined directly, so the stored folder must end with its
        // separator.
        const std::string path = std::string(c.samplefolder) + c.name + ".wav";
        if (ResourceExists(&_SoundBase.samples.list, path.c_str(), RF_FULLPATH)) {
            if (auto *s = reinterpret_cast<t_Sample *>(
                    OpenResource(&_SoundBase.samples.list, path.c_str(), SONOBENCH_OPEN_FLAGS, 0))) {
                // The sample is made current before it is handed over: if the list of opened
                // resources is full, KeepSonobenchResource gives up the opening's use at once, and
                // the tool's own hold must exist by then.
                SetSonobenchSample(t, s);
                KeepSonobenchResource(t, &s->resource);
                return;
            }
        }
    } else if (c.kind == SONO_KIND_BANK && c.name[0] != 0) {
        // A bank is taken up again only if it is already loaded; unlike a sample it is not opened
        // from its folder here.
        t_Node *n = FindNode(_SoundBase.samplebanks.list.head, c.name);
        if (n != nullptr && n->succ != nullptr) {
            SetSonobenchBank(t, reinterpret_cast<T_SAMPLE_BANK *>(n));
            return;
        }
    } else if (c.kind == SONO_KIND_VOICE) {
        char *end = nullptr;
        const long n = std::strtol(c.name, &end, 10);
        // The whole text must be a number in range: "12" passes this parse, while "12x" and an
        // empty name do not.
        if (end != c.name && *end == 0 && n >= 0 && n < long(SPU_VOICES)) {
            SetSonobenchVoice(t, int32_t(n));
            return;
        }
    }
    // Reached when the object is gone and for the kinds without a branch above, streams and stream
    // banks among them.
    c.kind = SONO_KIND_NONE;
    c.name[0] = 0;
}

T_TREE_ENTRY *CurrentTreeEntry(T_SONOBENCH *t)
{
    auto *tree = t->tree != nullptr ? static_cast<t_Tree *>(t->tree->typedata) : nullptr;
    return tree != nullptr ? GetTreeLineEntry(tree, tree->current) : nullptr;
}

void ChooseTreeEntry(T_SONOBENCH *t, uint32_t message)
{
    T_TREE_ENTRY *e = CurrentTreeEntry(t);
    // RebuildSonobenchTree gives data to voices and sound objects but not to the branch titles, so
    // a click on a title ends here.
    if (e == nullptr || e->data == nullptr) {
        return;
    }
    if (e->owner == &_SoundBase.voices) {
        // The entry points to slot 3 + n of the table, so the distance from slot 3 is the voice's
        // number: slot 8 is voice 5.
        SetSonobenchVoice(t, int32_t(static_cast<t_Voice_Tab *>(e->data) - &_SoundBase.voices[3]));
    } else if (e->owner == &_SoundBase.samples.list || e->owner == &_SoundBase.samplebanks.list) {
        auto *r = static_cast<T_RESOURCE *>(e->data);
        if (r->node.type == RT_SAMPLE_BANKS) {
            SetSonobenchBank(t, reinterpret_cast<T_SAMPLE_BANK *>(r));
            return;
        }
        auto *s = reinterpret_cast<t_Sample *>(r);
        SetSonobenchSample(t, s);
        // A double click starts the sample or, when it is playing, stops it. The loop bit is
        // cleared before the start, so it plays once.
        if (message == ACT_LMOUSE_DBL) {
            if ((s->flags & SMP_PLAYING) != 0) {
                KeyOffSample(s);
            } else {
                s->flags &= ~SFXF_LOOP;
                KeyOnSample(s);
            }
            ShowSonobenchObject(t);
        }
    } else if (e->owner == &_SoundBase.streams.list) {
        // Streams and stream banks have no setter like that of a sample, so the same three steps
        // stand here: clear the holds, hold the new object, set the kind.
        ReleaseObjects(t);
        SonobenchHold<T_STREAM>(&t->stream, static_cast<T_STREAM *>(e->data));
        t->config.kind = SONO_KIND_STREAM;
        ShowSonobenchObject(t);
    } else if (e->owner == &_SoundBase.streambanks.list) {
        ReleaseObjects(t);
        SonobenchHold<T_STREAM_BANK>(&t->streambank, static_cast<T_STREAM_BANK *>(e->data));
        t->config.kind = SONO_KIND_STREAM_BANK;
        ShowSonobenchObject(t);
    }
}

}  // namespace

// ---- the tool ---------------------------------------------------------------------------------------

T_SONOBENCH *FindSonobench(t_Window *window)
{
    // Climbs from the given window through its parents, so a window opened below the tool's own
    // finds the tool as well. Callers that mean the main window alone must compare t->window, as
    // SonobenchMsg does.
    for (t_Window *w = window; IsWindow(w); w = w->parent) {
        t_Node *n = FindNode(w->handlers.head, SONOBENCH_HANDLER);
        if (n != nullptr && n->succ != nullptr) {
            return reinterpret_cast<T_SONOBENCH *>(n);
        }
    }
    return nullptr;
}

void SetSonobenchLabel(t_gadget *g, const char *text)
{
    if (g != nullptr) {
        AllocString(text, &g->name);
        // The node's name is set again after each change because the new text may lie at another
        // address.
        g->node.name = g->name.text;
    }
}

// Takes over the use that an opening gave the caller. ToolCmd returns it when the tool is deleted;
// with the list full it is returned at once, and the resource then lives by its other holds.
void KeepSonobenchResource(T_SONOBENCH *t, T_RESOURCE *resource)
{
    if (t->openedcount < SONOBENCH_MAX_OPENED) {
        t->opened[t->openedcount++] = resource;
    } else {
        RemoveResource(resource);
    }
}

void SetSonobenchSample(T_SONOBENCH *t, t_Sample *sample)
{
    // Setting the current sample again leaves the holds alone and just shows it anew.
    if (sample != t->sample || t->config.kind != SONO_KIND_SAMPLE) {
        t_Sample *keep = t->sample;
        if (keep != nullptr) {
            // The outgoing sample gets one more use for the length of the change. If the same
            // sample is set again under another kind, ReleaseObjects could otherwise drop its last
            // use just before it is held again.
            keep->resource.usecount++;
        }
        ReleaseObjects(t);
        SonobenchHold<t_Sample>(&t->sample, sample);
        if (keep != nullptr) {
            RemoveResource(&keep->resource);
        }
    }
    t->config.kind = sample != nullptr ? SONO_KIND_SAMPLE : SONO_KIND_NONE;
    ShowSonobenchObject(t);
}

void SetSonobenchBank(T_SONOBENCH *t, T_SAMPLE_BANK *bank)
{
    if (bank != nullptr) {
        // The new bank may be the current one. This extra use carries it over ReleaseObjects and
        // is returned once the tool holds it.
        bank->resource.usecount++;
    }
    ReleaseObjects(t);
    SonobenchHold<T_SAMPLE_BANK>(&t->bank, bank);
    if (bank != nullptr) {
        RemoveResource(&bank->resource);
    }
    t->config.kind = bank != nullptr ? SONO_KIND_BANK : SONO_KIND_NONE;
    ShowSonobenchObject(t);
}

void SetSonobenchVoice(T_SONOBENCH *t, int32_t voice)
{
    ReleaseObjects(t);
    // A number out of range becomes -1, which also sets the kind to none, so that ShowVoice never
    // gets an invalid index.
    t->voice = voice >= 0 && voice < int32_t(SPU_VOICES) ? voice : -1;
    t->config.kind = t->voice >= 0 ? SONO_KIND_VOICE : SONO_KIND_NONE;
    ShowSonobenchObject(t);
}

void ShowSonobenchObject(T_SONOBENCH *t)
{
    // The voice comes first because it has no sample to find. For the other kinds ShownSample
    // decides, and without a sample the rows are cleared.
    if (t->config.kind == SONO_KIND_VOICE && t->voice >= 0) {
        ShowVoice(t, uint32_t(t->voice));
    } else if (const t_Sample *s = ShownSample(t)) {
        ShowSample(t, s);
    } else {
        ShowNone(t);
    }
}

void RebuildSonobenchTree(T_SONOBENCH *t)
{
    auto *tree = t->tree != nullptr ? static_cast<t_Tree *>(t->tree->typedata) : nullptr;
    if (tree == nullptr) {
        return;
    }
    // The entries hold plain pointers to the list nodes, so the tree is built anew when the sound
    // lists change. The current line and the top line go back to 0 because the old lines no longer
    // exist.
    EmptyList(&tree->contents, sizeof(T_TREE_ENTRY));
    tree->current = 0;
    tree->top = 0;
    T_TREE_ENTRY *voices = NewBranch(&tree->contents, nullptr, "Voices", 0);
    for (uint32_t n = 0; voices != nullptr && n < SPU_VOICES; n++) {
        if (T_TREE_ENTRY *e = NewBranch(&voices->children, nullptr, std::to_string(n).c_str(), 0)) {
            e->owner = &_SoundBase.voices;
            // Voice n is slot n + 3 of the table; ChooseTreeEntry subtracts the same 3.
            e->data = &_SoundBase.voices[3 + n];
        }
    }
    // Adds one branch for a sound list. The flag for banks makes each node be read as a sample
    // bank, so it may be true for that list alone.
    auto list = [&](const char *title, T_SOUND_LIST &sounds, bool banks) {
        T_TREE_ENTRY *branch = NewBranch(&tree->contents, nullptr, title, 0);
        if (branch == nullptr) {
            return;
        }
        for (t_Node *n = sounds.list.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            T_TREE_ENTRY *e = NewBranch(&branch->children, nullptr, n->name != nullptr ? n->name : "", 0);
            if (e == nullptr) {
                continue;
            }
            e->owner = &sounds.list;
            e->data = n;
            if (banks) {
                const auto *bank = reinterpret_cast<T_SAMPLE_BANK *>(n);
                for (uint32_t i = 0; i < bank->count; i++) {
                    t_Sample *s = bank->samples[i];
                    if (T_TREE_ENTRY *c = NewBranch(&e->children, nullptr, s->resource.node.name, 0)) {
                        // A sample listed under a bank names the sample list as its owner, so
                        // choosing it makes the sample current and not the bank around it.
                        c->owner = &_SoundBase.samples.list;
                        c->data = s;
                    }
                }
            }
        }
    };
    list("Samples", _SoundBase.samples, false);
    list("Sample Banks", _SoundBase.samplebanks, true);
    list("Streams", _SoundBase.streams, false);
    list("Stream Banks", _SoundBase.streambanks, false);
    // The new lines can be wider or narrower than the old ones, so the widest is set to 0 and a
    // new measurement is asked for.
    tree->flags |= TREE_MEASURE;
    tree->widest = 0;
}

// Applies a slider's value to the current object and writes the row's text. The two helpers below
// choose the call for the kind, so the switch over the items need not know it.
void ApplySonobenchSlider(T_SONOBENCH *t, uint32_t item, int32_t value)
{
    const uint32_t kind = t->config.kind;
    t_Sample *s = t->sample;
    T_SAMPLE_BANK *b = t->bank;
    T_STREAM *st = t->stream;
    T_STREAM_BANK *sb = t->streambank;
    auto attr = [&](uint32_t attribute, int32_t v) {
        switch (kind) {
        case SONO_KIND_SAMPLE: SetSampleAttr(s, attribute, v); break;
        case SONO_KIND_BANK: SetSampleBankAttr(b, attribute, v); break;
        case SONO_KIND_STREAM: SetStreamAttr(st, attribute, v); break;
        case SONO_KIND_STREAM_BANK: SetStreamBankAttr(sb, attribute, v); break;
        default: break;
        }
    };
    auto sfx = [&](uint32_t effect, uint32_t parameter, int32_t v) {
        switch (kind) {
        case SONO_KIND_SAMPLE: SetSampleSfxParam(s, effect, parameter, v); break;
        case SONO_KIND_BANK: SetSampleBankSfxParam(b, effect, parameter, v); break;
        case SONO_KIND_STREAM: SetStreamSfxParam(st, effect, parameter, v); break;
        case SONO_KIND_STREAM_BANK: SetStreamBankSfxParam(sb, effect, parameter, v); break;
        default: break;
        }
    };
    const t_Sample *shown = ShownSample(t);
    // For a bank the first sample's bits decide whether an effect can be changed. A stream bank
    // shows no sample, so the bits are 0 and its three effect sliders change nothing.
    const uint32_t flags = shown != nullptr ? shown->flags : 0;
    if (kind == SONO_KIND_NONE || kind == SONO_KIND_VOICE) {
        return;
    }
    switch (item) {
    case SONO_ITEM_LVOL:
    case SONO_ITEM_RVOL: {
        // The value may come back changed, so the result and not the slider's own value is
        // applied, shown and written back to the slider.
        const int32_t v = SnapVolume(&t->snap, item, value);
        attr(item == SONO_ITEM_LVOL ? 0 : 1, v);
        SetSlider(t, item, v, true);
        SetValue(t, item == SONO_ITEM_LVOL ? kLvol : kRvol, Percent(v, SPU_FULL_VOLUME));
        // Returns instead of breaking, so that the last line does not overwrite the snap state
        // SnapVolume works with.
        return;
    }
    case SONO_ITEM_PITCH:
        attr(2, value);
        // The text is held to 16 bits: the slider's end, 0x10000, is shown as "ffff (16.0)".
        SetValue(t, kPitch, PitchText(uint32_t(std::clamp(value, 0, 0xFFFF))));
        break;
    case SONO_ITEM_REVERB:
        if ((flags & (1u << SFX_INDEPENDENT_REVERB)) != 0) {
            sfx(SFX_INDEPENDENT_REVERB, 1, value);
            SetValue(t, kReverb, Percent(value, SPU_FULL_VOLUME));
        }
        break;
    case SONO_ITEM_DELAY:
        if ((flags & (1u << SFX_DELAY)) != 0) {
            // The two delay parameters get opposite signs: 4096 on the slider sets 4096 and -4096.
            sfx(SFX_DELAY, 5, value);
            sfx(SFX_DELAY, 6, -value);
            SetValue(t, kDelay, Percent(value, 0x4000));
        }
        break;
    case SONO_ITEM_FILTER:
        if ((flags & (1u << SFX_IIR)) != 0) {
            sfx(SFX_IIR, 1, FilterCoefficient(uint32_t(value)));
            SetValue(t, kFilter, std::to_string(value) + " Hz");
        }
        break;
    default:
        return;
    }
    // Any other slider between two volume moves starts the pair again.
    t->snap.lastitem = item;
}

void RunSonobenchButton(T_SONOBENCH *t, uint32_t item)
{
    // Each pointer is set only when its kind is current, so one of the four at most is not null
    // and the branches below cannot mix two objects.
    t_Sample *s = t->config.kind == SONO_KIND_SAMPLE ? t->sample : nullptr;
    T_SAMPLE_BANK *b = t->config.kind == SONO_KIND_BANK ? t->bank : nullptr;
    // A stream or stream bank is listened to with the same buttons: loop, once, stop.
    T_STREAM *st = t->config.kind == SONO_KIND_STREAM ? t->stream : nullptr;
    T_STREAM_BANK *sb = t->config.kind == SONO_KIND_STREAM_BANK ? t->streambank : nullptr;
    if (st != nullptr || sb != nullptr) {
        const bool play = item == SONO_ITEM_LOOP || item == SONO_ITEM_ONCE || item == SONO_ITEM_ONCE_TOGGLE;
        if (!play && item != SONO_ITEM_STOP) {
            return;
        }
        if (st != nullptr) {
            // The stream is stopped first whichever button was pressed. Stop ends there with the
            // loop flag at 0; loop and once start it again with the new flag.
            StopStream(st);
            st->loop = item == SONO_ITEM_LOOP ? 1 : 0;
            if (play) {
                PlayStream(st);
            }
        } else {
            StopStreamBank(sb);
            for (uint32_t i = 0; i < sb->count; i++) {
                sb->streams[i]->loop = item == SONO_ITEM_LOOP ? 1 : 0;
            }
            if (play) {
                PlayStreamBank(sb);
            }
        }
        ShowSonobenchObject(t);
        return;
    }
    switch (item) {
    case SONO_ITEM_LOOP:
        if (s != nullptr) {
            s->flags |= SFXF_LOOP;
            KeyOnSample(s);
        } else if (b != nullptr) {
            // Loop passes 1 with the loop flag, while once and stop pass 0, matching the bit set
            // or cleared on a single sample above.
            SetSampleBankFlags(b, 1, SFXF_LOOP);
            KeyOnSampleBank(b);
        }
        break;
    case SONO_ITEM_ONCE:
    case SONO_ITEM_ONCE_TOGGLE:
        if (s != nullptr) {
            s->flags &= ~SFXF_LOOP;
            _SoundBase.sample = s;
            KeyOnSample(s);
        } else if (b != nullptr) {
            SetSampleBankFlags(b, 0, SFXF_LOOP);
            KeyOnSampleBank(b);
        }
        break;
    case SONO_ITEM_STOP:
        if (s != nullptr) {
            s->flags &= ~SFXF_LOOP;
            KeyOffSample(s);
        } else if (b != nullptr) {
            SetSampleBankFlags(b, 0, SFXF_LOOP);
            KeyOffSampleBank(b);
        }
        break;
    default:
        return;
    }
    ShowSonobenchObject(t);
}

uint32_t SonobenchMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_SONOBENCH *t = FindSonobench(window);
    // The search also climbs from child windows, so a message for one of them is turned away here.
    if (t == nullptr || t->window != window) {
        return 0;
    }
    // Gadget events first: a button's or slider's release is message 16, as a command is.
    if (item == SONO_ITEM_TREE && (message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DBL)) {
        ChooseTreeEntry(t, message);
        return 1;
    }
    // A press and a release both apply the slider's value. A disabled slider changes nothing, yet
    // its message still counts as handled and does not reach the switch below.
    if (item >= SONO_ITEM_LVOL && item <= SONO_ITEM_FILTER && data != nullptr &&
        (message == ACT_LMOUSE_DOWN || message == ACT_LMOUSE_UP)) {
        auto *g = static_cast<t_gadget *>(data);
        if (g->type == GADGET_TYPE_SLIDER && (g->flags & GADGET_FLAGS_DISABLED) == 0) {
            ApplySonobenchSlider(t, item, static_cast<T_SLIDER *>(g->typedata)->value);
        }
        return 1;
    }
    if (item >= SONO_ITEM_LOOP && item <= 40 && message == ACT_LMOUSE_UP) {
        RunSonobenchButton(t, item);
        return 1;
    }
    switch (message) {
    case ACT_TERMINATE:
        CloseTool(t);
        return 1;
    case ACT_WINDOW_RESIZE:
        FitWave(t);
        return 0;
    case ACT_REQUESTER_OK:
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_PREVIEW:
    case ACT_REQUESTER_TERMINATE:
        return SonobenchSelectorMessage(t, message, data);
    case ACT_EXTERNAL_REBUILD:
        RebuildSonobenchTree(t);
        ShowSonobenchObject(t);
        return 0;
    case APP_MENU_MESSAGE:
        switch (item) {
        case SONO_CMD_EXIT:
            // Exit sends the same message as a close of the window, so both go through CloseTool
            // and its saving.
            SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
            return 1;
        case SONO_CMD_REVERB:
            OpenSonobenchReverb(t);
            return 1;
        case SONO_CMD_OPEN_SAMPLE:
            OpenSonobenchSelector(t, 0);
            return 1;
        case SONO_CMD_ADD_SAMPLE:
            OpenSonobenchSelector(t, 1);
            return 1;
        case SONO_CMD_OPEN_BANK:
            OpenSonobenchSelector(t, 2);
            return 1;
        case SONO_CMD_NEW_BANK:
            OpenSonobenchNewBank(t);
            return 1;
        case SONO_CMD_SAVE_BANK:
            SaveSonobenchBank(t, nullptr);
            return 1;
        case SONO_CMD_SAVE_BANK_AS:
            if (t->bank != nullptr) {
                const std::string path = std::string(t->config.bankfolder) + t->bank->resource.node.name + ".sbk";
                SaveSonobenchBank(t, path.c_str());
            }
            return 1;
        case SONO_ITEM_ZOOM_IN:
        case SONO_ITEM_ZOOM_OUT:
            // Zoom doubles up to 1 << 20 and halves down to 1: from 1 it goes to 2, then 4, and
            // zooming out at 1 stays there. The new factor reaches the graph through SetWave when
            // the object is shown again.
            t->zoom = item == SONO_ITEM_ZOOM_IN ? std::min<uint32_t>(std::max(t->zoom, 1u) * 2, 1u << 20)
                                                : std::max(t->zoom / 2, 1u);
            ShowSonobenchObject(t);
            return 1;
        default:
            return 1;   // Main settings and Replace sample: no action
        }
    default:
        break;
    }
    return 0;
}

t_Window *OpenSonobench(T_CREATE_APPLICATION *record)
{
    if (record == nullptr || CurrentWindowManager() == nullptr) {
        return nullptr;
    }
    InitSpuSound();
    const char *file = CreateRecordFile(record);
    // One tool window exists at a time. If it is open, a given file becomes its current sample,
    // the window comes to the front, and null is returned because no new window was made.
    if (t_Window *open = IFindWindow(SONOBENCH_NAME)) {
        T_SONOBENCH *t = FindSonobench(open);
        if (t != nullptr && file != nullptr) {
            if (auto *s = reinterpret_cast<t_Sample *>(
                    OpenResource(&_SoundBase.samples.list, file, SONOBENCH_OPEN_FLAGS, 0))) {
                SetSonobenchSample(t, s);
                KeepSonobenchResource(t, &s->resource);
                RebuildSonobenchTree(t);
            }
        }
        ISetActiveWindow(open);
        return nullptr;
    }
    const std::string setupname = std::string("App") + (record->name != nullptr ? record->name : SONOBENCH_NAME);
    bool created = false;
    T_TOOL_SETUP *setup = OpenSetup(setupname, &created);
    if (setup == nullptr) {
        return nullptr;
    }
    T_SONOBENCH_CONFIG config{};
    DefaultSonobenchConfig(&config);
    // The stored block is read for a set-up that was not just created, unless a file is given with
    // flag 2 clear. So no file reads it, a file with flag 2 reads it, and a file without flag 2
    // starts from the defaults.
    if (!created && !(file != nullptr && (record->flags & 2) == 0)) {
        uint8_t block[SONOBENCH_BLOCK_SIZE];
        if (!ReadToolConfig(setup, block, SONOBENCH_BLOCK_SIZE) || !DecodeSonobenchConfig(block, SONOBENCH_BLOCK_SIZE, &config)) {
            if (setup->config != nullptr) {
                myprintf(1, "OpenSonobench: the stored block of %s is refused; the defaults apply", setupname.c_str());
            }
            // Set again because a decoding that failed may have filled part of the record.
            DefaultSonobenchConfig(&config);
        }
    }
    t_Window *window = nullptr;
    auto *t = static_cast<T_SONOBENCH *>(OpenApplicationToolWindow(record, SONOBENCH_NAME, kDefaultWidth,
                                                                   kDefaultHeight, kMainFlags, kMainMask,
                                                                   SonobenchMsg, ToolCmd, SONOBENCH_HANDLER,
                                                                   sizeof(T_SONOBENCH), &window));
    if (t == nullptr) {
        // No tool took over the set-up, so the use obtained above is returned here.
        RemoveResource(&setup->resource);
        return nullptr;
    }
    // Set before the gadgets and the set-up commands, since WaveRefresh and SetupHandler find the
    // tool through it.
    gTool = t;
    t->window = window;
    t->state = record->state;
    t->setup = setup;
    t->config = config;
    t->voice = -1;
    t->zoom = 1;
    window->appdata = t;
    AddToolSetupObject(setup, window, TSK_WINDOW, SONO_OBJECT_MAIN);
    // These three calls depend on their order: the waveform's menu needs the handler made by the
    // first, and the graph gadget takes over the finished menu.
    BuildMenus(t);
    BuildWaveMenu(t);
    BuildGadgets(t);
    T_SPU_REVERB_PARAM reverb = t->config.reverb;
    reverb.mask = 127;
    SpuSetReverbModeParam(&reverb);
    SpuClearReverbWorkArea(0);
    // A file given with the opening comes before the remembered object, which is then not
    // restored.
    if (file != nullptr) {
        if (auto *s = reinterpret_cast<t_Sample *>(OpenResource(&_SoundBase.samples.list, file, SONOBENCH_OPEN_FLAGS, 0))) {
            SetSonobenchSample(t, s);
            KeepSonobenchResource(t, &s->resource);
        }
    } else {
        RestoreObject(t);
    }
    // Built after the object is opened, so that a sample just loaded is already in the list.
    RebuildSonobenchTree(t);
    ShowSonobenchObject(t);
    FitWave(t);
    // Comes last because its commands may reopen the reverb window and place windows, which needs
    // the tool, its set-up and its main window complete.
    ExecuteToolSetup(setup, SetupHandler);
    return window;
}
