// The Prefs sound page: the master slider and its balance, the compressor group ("Enable",
// four curve points, "Flat") drawn in the page's framed curve box, and the output mode slider.
// The built-in build holds the curve on the page (the program's sound system has one master
// gain and no compressor); the plug-in build sets the sample mixer through the sound modules.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "exec/execbase.h"
#include "gadget/slider.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "tools/prefs/prefs.h"
#include "tools/prefs/prefsprivate.h"
#ifdef ZVX_PLUGIN_BUILD
#include "spu/spu.h"
#include "spusound/spusound.h"
#else
#include "sound/manager.h"
#endif

namespace prefspage {

namespace {

constexpr int32_t kSoundFull = 16383;
constexpr int32_t kFloordB = 90;                       // the volume slider's range, dB below full
constexpr int32_t kCurveTop = 99;                      // the curve's levels, 99 full scale
constexpr int32_t kCurveIn[kSoundCurvePoints] = {0, 33, 66, 99};
constexpr int32_t kModes = 3;                          // stereo, mono, swapped
#ifdef ZVX_PLUGIN_BUILD
const char *const kModeNames[kModes] = {"Stereo", "Mono", "Swapped"};
#endif

T_SOUND_PAGE sound;

void Label(t_Window *page, uint32_t item, int32_t value)
{
    char text[16];
    if (value == 0) {
        std::snprintf(text, sizeof(text), "0");
    } else {
        std::snprintf(text, sizeof(text), "-%d", int(value));
    }
    SetText(page, item, text);
}

void Slider(t_Window *page, int16_t x, int16_t y, uint32_t item, int32_t min, int32_t max, int32_t value)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_SLIDER;
    g.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_REPORT_DRAG;
    g.x = x, g.y = y, g.base_width = 150, g.base_height = 12, g.mark_width = 10, g.mark_height = 8;
    g.item_code = item;
    g.min = min, g.max = max, g.step = 1;
    g.init_val = std::clamp(value, min, max);
    g.hover_text = "";
    Make(page, "My slider", g);
}

void SetSlider(t_Window *page, uint32_t item, int32_t value)
{
    t_gadget *g = FindGadgetByItemCode(page, item);
    if (g != nullptr && g->type == GADGET_TYPE_SLIDER && g->typedata != nullptr) {
        auto *s = static_cast<T_SLIDER *>(g->typedata);
        s->value = std::clamp(value, s->minimum, s->maximum);
    }
}

int32_t ValueOf(const void *data)
{
    const auto *g = static_cast<const t_gadget *>(data);
    if (g == nullptr || g->typedata == nullptr) {
        return 0;
    }
    if (g->type == GADGET_TYPE_SLIDER) {
        return static_cast<const T_SLIDER *>(g->typedata)->value;
    }
    return g->type == GADGET_TYPE_CHECK_BOX ? 1 : 0;   // a check box's state is its type data
}

void ModeLabel(t_Window *page)
{
#ifdef ZVX_PLUGIN_BUILD
    SetText(page, 36, kModeNames[std::clamp(sound.mode, 0, kModes - 1)]);
#else
    Label(page, 36, sound.mode);
#endif
}

// The plug-in build sets the sample mixer's volume pairs; the built-in the sound system's gain.
void ApplyVolumes()
{
#ifdef ZVX_PLUGIN_BUILD
    // A balance takes from the far side only, so the centre keeps both at the pair's level.
    // The second pair keeps its own balance (word 3), else the mixer would apply the first twice.
    auto side = [](uint32_t level, uint32_t balance, bool left) {
        const int32_t b = std::clamp(int32_t(balance), -kSoundFull, kSoundFull);
        const int32_t cut = left ? std::max(b, 0) : std::max(-b, 0);
        return int32_t(level) * (kSoundFull - cut) / kSoundFull;
    };
    SetSndConfigAttr(0, side(sound.record[0], sound.record[1], true));
    SetSndConfigAttr(1, side(sound.record[0], sound.record[1], false));
    SetSndConfigAttr(2, side(sound.record[2], sound.record[3], true));
    SetSndConfigAttr(3, side(sound.record[2], sound.record[3], false));
#else
    // Both master gains follow the record's first word, which no control of this build changes.
    _SoundManager.mastergain = float(sound.record[0]) / float(kSoundFull);
#endif
}

void ApplyCurve()
{
#ifdef ZVX_PLUGIN_BUILD
    if (!sound.enabled) {
        SetCompressorFlat();
        return;
    }
    for (uint32_t i = 0; i < kSoundCurvePoints; i++) {
        SetCompressorParams(i, kCurveIn[i]);
        SetCompressorParams(i + kSoundCurvePoints, SoundCurveOut(i));
    }
#endif
}

void ApplyMode()
{
#ifdef ZVX_PLUGIN_BUILD
    SetSndConfigAttr(19, sound.mode);
#endif
}

// The framed curve box: the flat line, and the curve over it while the compressor is enabled.
void DrawCurve(t_Window *window, t_gadget *gadget)
{
    (void)window;
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const int16_t x = gadget->screen.x, y = gadget->screen.y;
    const int16_t w = int16_t(gadget->screen.w), h = int16_t(gadget->screen.h);
    DrawWorkBorder(x, y, w, h, c.EDGE_LO, c.EDGE_HI);
    if (w < 4 || h < 4) {
        return;
    }
    const int32_t iw = w - 3, ih = h - 3;
    auto px = [x, iw](int32_t level) { return int16_t(x + 1 + level * iw / kCurveTop); };
    auto py = [y, ih](int32_t level) { return int16_t(y + 1 + ih - level * ih / kCurveTop); };
    DrawLine(px(0), py(0), px(kCurveTop), py(kCurveTop), c.EDGE_LO);
    if (!sound.enabled) {
        return;
    }
    int32_t lx = 0, ly = 0;
    for (uint32_t i = 0; i < kSoundCurvePoints; i++) {
        const int32_t nx = kCurveIn[i], ny = SoundCurveOut(i);
        DrawLine(px(lx), py(ly), px(nx), py(ny), c.TITLE_ACTIVE);
        lx = nx, ly = ny;
    }
}

}  // namespace

const T_SOUND_PAGE &SoundPage()
{
    return sound;
}

int32_t SoundCurveOut(uint32_t point)
{
    return point < kSoundCurvePoints ? std::max(kCurveIn[point] - sound.cut[point], 0) : 0;
}

void BuildSound(t_Window *page)
{
    sound = T_SOUND_PAGE{};
    sound.record[0] = kSoundFull, sound.record[1] = 0, sound.record[2] = kSoundFull, sound.record[3] = 0;
#ifdef ZVX_PLUGIN_BUILD
    // The page opens on what the mixer has now.
    SpuLock();
    for (uint32_t i = 0; i < kSoundCurvePoints; i++) {
        sound.cut[i] = std::clamp(kCurveIn[i] - comp_out_v[i], 0, kCurveTop);
    }
    sound.enabled = _SpuBase.compressormode != 0 ? 1 : 0;
    sound.mode = int32_t(std::min<uint32_t>(_SpuBase.outputmode, kModes - 1));
    const int32_t master = std::max(std::abs(_SpuBase.mastervolume[0]), std::abs(_SpuBase.mastervolume[1]));
    SpuUnlock();
    sound.db = -VolTodB(master);
    sound.record[0] = uint32_t(dBToId(-sound.db));
#endif
    Gadget(page, GADGET_TYPE_GROUP, 4, 4, 230, 174, 0, "Compressor/Expander/Limiter");
    if (t_gadget *enable = Gadget(page, GADGET_TYPE_CHECK_BOX, 12, 20, 16, 16, 8, "Enable")) {
        enable->typedata = reinterpret_cast<void *>(uintptr_t(sound.enabled));
    }
    struct Row {
        uint32_t slider, label;
        int32_t min, max, value;
    };
    const Row rows[] = {
        {1, 7, 0, kFloordB, sound.db},
        {2, 0, -kSoundFull, kSoundFull, 0},
        {16, 32, 0, kCurveTop, sound.cut[0]},
        {17, 33, 0, kCurveTop, sound.cut[1]},
        {18, 34, 0, kCurveTop, sound.cut[2]},
        {19, 35, 0, kCurveTop, sound.cut[3]},
        {20, 36, 0, kModes - 1, sound.mode},
    };
    int16_t y = 40;
    for (const Row &r : rows) {
        Slider(page, 12, y, r.slider, r.min, r.max, r.value);
        if (r.label != 0) {
            // Each label shows its slider's value from the start.
            Gadget(page, GADGET_TYPE_TEXT, 170, y, 56, 0, r.label, "-90");
            Label(page, r.label, r.value);
        }
        y = int16_t(y + 16);
    }
    ModeLabel(page);
    Gadget(page, GADGET_TYPE_BUTTON, 170, 152, 50, 18, 14, "Flat");
    T_GADGETOBJECTINIT curve{};
    curve.type = GADGET_TYPE_USER;
    curve.x = 12, curve.y = 150, curve.base_width = 150, curve.base_height = 24;
    curve.item_code = 6;
    curve.icon = LISTENTRY_NO_ICON;
    curve.init_val = -1;
    curve.words[3] = reinterpret_cast<uintptr_t>(DrawCurve);
    Make(page, "", curve);
}

uint32_t SoundMessage(t_Window *page, uint32_t item, uint32_t message, void *data)
{
    if (message >= 0x8000) {
        return 0;
    }
    const int32_t value = ValueOf(data);
    switch (item) {
    case 1:
        sound.db = std::clamp(value, 0, kFloordB);
        Label(page, 7, sound.db);
#ifdef ZVX_PLUGIN_BUILD
        sound.record[0] = uint32_t(dBToId(-sound.db));
#endif
        ApplyVolumes();
        return 1;
    case 2:
        sound.record[1] = uint32_t(value);
        ApplyVolumes();
        return 1;
    case 8:
        sound.enabled = value != 0 ? 1 : 0;
        ApplyCurve();
        return 1;
    case 14:
        for (uint32_t i = 0; i < kSoundCurvePoints; i++) {
            sound.cut[i] = 0;
            SetSlider(page, 16 + i, 0);
            Label(page, 32 + i, 0);
        }
#ifdef ZVX_PLUGIN_BUILD
        SetCompressorFlat();
#endif
        return 1;
    case 16:
    case 17:
    case 18:
    case 19:
        sound.cut[item - 16] = std::clamp(value, 0, kCurveTop);
        Label(page, item + 16, sound.cut[item - 16]);
        ApplyCurve();
        return 1;
    case 20:
        sound.mode = std::clamp(value, 0, kModes - 1);
        ModeLabel(page);
        ApplyMode();
        return 1;
    default:
        return 0;
    }
}

void SoundClosed()
{
    sound = T_SOUND_PAGE{};
}

}  // namespace prefspage
