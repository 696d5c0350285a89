// The flat colour, the colour bar and the colour box.
#include <algorithm>
#include <cstring>
#include "exec/memory.h"
#include "gadget/colour.h"
#include "gadget/combo.h"
#include "gadget/drawhelpers.h"
#include "gadget/private.h"
#include "gadget/simpletrack.h"
#include "gadget/types.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/state.h"

namespace {

// Shows and edits a colour kept in two models at once, RGB and HSI, through a swatch that can be
// dragged onto others, a bar for one channel and a box for two. The three share their control,
// track and removal callbacks and differ in display. A mouse message first turns the pointer's
// place into channel values and only then reaches the owner, who finds the new colour already
// stored. A change to one model is followed by a conversion to the other. COLOUR_GADGET_DRAGGED is
// set by the track and tells the release or the removal that a swatch drag must be ended.
constexpr uint32_t kChanged = ACT_LMOUSE_UP;     // the owner's "the colour was set" message
constexpr uint32_t kDragged = ACT_LMOUSE_DOWN;   // sent every frame a bar or box is dragged
constexpr uint32_t kSegments = 6;                // of a bar's strip

T_COLOUR_GADGET *ColourOf(t_gadget *g)
{
    return static_cast<T_COLOUR_GADGET *>(g->typedata);
}

bool HasColour(const T_COLOUR_GADGET *c)
{
    // Guards the callbacks against a gadget whose allocation failed or whose owner gave no
    // colours.
    return c != nullptr && c->rgb != nullptr && c->hsi != nullptr;
}

bool IsHsi(uint16_t channel)
{
    // Relies on the channel numbers running red, green, blue, hue, saturation, intensity, the
    // order of ChannelOf's table.
    return channel >= COLOUR_CHANNEL_HUE;
}

float &ChannelOf(T_RGBA &rgb, T_HSIA &hsi, uint16_t channel)
{
    float *const fields[6] = {&rgb.r, &rgb.g, &rgb.b, &hsi.h, &hsi.s, &hsi.i};
    // Gives a reference into the caller's own object, so assigning to it changes the colour. A
    // channel past the last, such as 9, is taken as intensity.
    return *fields[std::min<uint16_t>(channel, COLOUR_CHANNEL_INTENSITY)];
}

// The largest value a channel shows: hue 359, the others 255.
float MaximumOf(uint16_t channel)
{
    return channel == COLOUR_CHANNEL_HUE ? 359.0f : 255.0f;
}

uint32_t Opaque(T_RGBA c)
{
    // Works on its own copy, so the owner's colour keeps its alpha and any value out of range.
    ClampRGBA(&c);
    c.a = 255.0f;
    return GetConstantTRGBA(&c);
}

// A variant of the gadget's colour with some channels replaced, as an opaque ARGB word.
struct T_VARIANT {
    // Both models are copies, so trying out values leaves the owner's colour alone. Argb reads
    // only the model that hsimodel names; a channel set in the other one has no effect.
    T_RGBA rgb;
    T_HSIA hsi;
    bool hsimodel;
    void Set(uint16_t channel, float value) { ChannelOf(rgb, hsi, channel) = value; }
    uint32_t Argb() const
    {
        if (!hsimodel) {
            return Opaque(rgb);
        }
        T_RGBA out{};
        HSIToRGB(&hsi, &out);
        return Opaque(out);
    }
};

T_VARIANT VariantOf(const T_COLOUR_GADGET *c, uint16_t channel)
{
    return T_VARIANT{*c->rgb, *c->hsi, IsHsi(channel)};
}

// Sets one channel and brings the other model in line.
void SetChannel(T_COLOUR_GADGET *c, uint16_t channel, float value)
{
    ChannelOf(*c->rgb, *c->hsi, channel) = value;
    // The conversion must start from the model just written; the other way round would overwrite
    // the new value with the old colour.
    if (IsHsi(channel)) {
        HSIToRGB(c->hsi, c->rgb);
    } else {
        RGBToHSI(c->rgb, c->hsi);
    }
}

// The box's axes by its fixed channel: the channel across and the channel upward.
struct T_AXES {
    uint16_t across, up;
};

T_AXES AxesOf(uint16_t fixed)
{
    // Both axes belong to the same model as the fixed channel, so one T_VARIANT or one conversion
    // serves the two. Hue is never the upward axis, which lets the box scale that axis by 255
    // throughout.
    static constexpr T_AXES axes[6] = {
        {COLOUR_CHANNEL_GREEN, COLOUR_CHANNEL_BLUE},     {COLOUR_CHANNEL_BLUE, COLOUR_CHANNEL_RED},
        {COLOUR_CHANNEL_RED, COLOUR_CHANNEL_GREEN},      {COLOUR_CHANNEL_SATURATION, COLOUR_CHANNEL_INTENSITY},
        {COLOUR_CHANNEL_HUE, COLOUR_CHANNEL_INTENSITY},  {COLOUR_CHANNEL_HUE, COLOUR_CHANNEL_SATURATION},
    };
    return axes[std::min<uint16_t>(fixed, COLOUR_CHANNEL_INTENSITY)];
}

bool Vertical(const t_gadget *g)
{
    return (g->flags & GADGET_FLAGS_VERTICAL) != 0;
}

void Pick(t_Window *w, t_gadget *g)
{
    if (g->type == GADGET_TYPE_COLOUR_BAR) {
        PickColourBar(w, g);
    } else if (g->type == GADGET_TYPE_COLOUR_BOX) {
        PickColourBox(w, g);
    }
}

// The pointer from the gadget's bottom-left corner, limited to the gadget: fractions.
void PointerFractions(t_Window *w, t_gadget *g, float *fx, float *fy)
{
    int16_t at[2];
    GetMouseInGadgetFromBottom(w, g, at);
    // A drag past the edge sticks to the nearest end: at 250 on a gadget 200 wide, fx is 1.0. A
    // gadget of zero size gives 0 instead of a division by zero. As y counts from the bottom, fy
    // is 1 at the top.
    const int32_t x = std::clamp<int32_t>(at[0], 0, g->width), y = std::clamp<int32_t>(at[1], 0, g->height);
    *fx = g->width != 0 ? float(x) / float(g->width) : 0.0f;
    *fy = g->height != 0 ? float(y) / float(g->height) : 0.0f;
}

void DrawMarker(t_gadget *g, float x, float y)
{
    // The bank is null when PointerBank found no display or no banks; the colour is then shown
    // without a marker.
    if (g->iconbank != nullptr) {
        DrawImage(g->iconbank, COLOUR_MARKER_ICON, float(int32_t(x)), float(int32_t(y)));
    }
}

void DrawFrame(t_gadget *g)
{
    const T_WINCOLOURS &c = Scheme();
    SetDefaultDrawingMode();
    SetConstantColour(0xFF000000u);
    DrawWorkBorder(g->screen.x, g->screen.y, int16_t(g->width), int16_t(g->height), c.EDGE_HI, c.EDGE_LO);
}

// Two shaded triangles over the quad; corners top-left, top-right, bottom-right, bottom-left.
void ShadedQuad(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint32_t c[4])
{
    // The quad is cut from top-left to bottom-right, so both triangles share c[0] and c[2] and
    // meet without a step in colour.
    DrawShadedTriangle(x1, y1, x2, y1, x2, y2, c[0], c[1], c[2]);
    DrawShadedTriangle(x1, y1, x2, y2, x1, y2, c[0], c[2], c[3]);
}

// The dragged swatch lands on what lies under the pointer.
void Drop(t_gadget *g, T_COLOUR_GADGET *c, int16_t x, int16_t y)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    t_Window *target = manager != nullptr ? WindowAtPoint(&manager->windows, x, y) : nullptr;
    if (target == nullptr) {
        return;
    }
    t_Gaget_Handler *h = FindGadgetHandler(target);
    t_gadget *onto = h != nullptr ? ComboGadgetCollisionCheck(target, &h->gadgets, x, y) : nullptr;
    // A swatch let go over itself is a plain click and changes nothing.
    if (onto == g) {
        return;
    }
    T_COLOUR_GADGET *to = onto != nullptr && onto->type == GADGET_TYPE_COLOUR_FLAT ? ColourOf(onto) : nullptr;
    // Anything other than a swatch with a colour leaves the drop to the window, which gets a
    // pointer to the source's own RGB, not a copy.
    if (!HasColour(to)) {
        SendWindowMessage(target, 1, ACT_RECEIVE_OBJECT, c->rgb);
        return;
    }
    *to->rgb = *c->rgb;
    // The owner keeps both models; the dropped one would leave them apart.
    RGBToHSI(to->rgb, to->hsi);
    SendWindowMessage(target, onto->itemcode, ACT_LMOUSE_DROP, onto);
}

void DrawDraggedThunk(void *data)
{
    DrawDraggedColour(static_cast<t_gadget *>(data));
}

void EndDrag()
{
    SetMouseDisplayExtra(nullptr, nullptr);
    UnLockMouseImage();
}

void Release(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    g->flags &= ~GADGET_FLAGS_CURRENT;
    // A release marked as coming from the keyboard counts wherever the pointer is.
    if (PointInGadget(w, g, m) || (g->flags & GADGET_FLAGS_FROM_KEYBOARD) != 0) {
        ReportGadgetEvent(w, g, m);
    }
    StopGadgetTrack(w);
    // The drag drawing is taken down before Drop sends messages to other windows. This runs even
    // when nothing was dragged.
    EndDrag();
    T_COLOUR_GADGET *c = ColourOf(g);
    if (HasColour(c) && (c->flags & COLOUR_GADGET_DRAGGED) != 0) {
        // Cleared, so that a later click released before its first frame is no drop.
        c->flags &= ~COLOUR_GADGET_DRAGGED;
        Drop(g, c, m->x, m->y);
    }
}

// Releases of ordinary keys are never posted: Space does the whole click on its press.
void ColourKey(t_Window *w, t_gadget *g, const T_MOUSE_MSG *m)
{
    // Space and Enter both send the changed message; other keys send nothing, though
    // ControlColourGadget still answers 1 for them.
    if (m->type == ' ') {
        g->flags &= ~GADGET_FLAGS_CURRENT;
    } else if (m->type != KEYCODE_ENTER) {
        return;
    }
    SendWindowMessage(w, g->itemcode, kChanged, g);
    StopGadgetTrack(w);
}

// A swatch removed while dragged takes its pointer drawing and its tracking with it.
void RemoveColourGadget(t_Window *w, t_gadget *g)
{
    const T_COLOUR_GADGET *c = ColourOf(g);
    if (c != nullptr && (c->flags & COLOUR_GADGET_DRAGGED) != 0) {
        // The pointer drawing holds this gadget's address and would be called with it after the
        // removal.
        EndDrag();
    }
    // The track is stopped only if it belongs to this gadget; one started by another gadget in the
    // window goes on.
    if (w != nullptr && w->trackdata == g) {
        StopGadgetTrack(w);
    }
    // Last, because the flags above are read from the gadget's data.
    RemoveGadgetData(w, g);
}

T_TEXTURE_BANK *PointerBank()
{
    if (_LimnerBase.display == nullptr || _LimnerBase.display->banks.head == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<T_TEXTURE_BANK *>(FindNode(_LimnerBase.display->banks.head, MOUSE_POINTER_BANK));
}

}  // namespace

uintptr_t InitColourGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    g->flags = init->flags | GADGET_FLAGS_SOLID | GADGET_FLAGS_CURSOR;
    auto *c = static_cast<T_COLOUR_GADGET *>(AllocMemC(sizeof(T_COLOUR_GADGET)));
    if (c != nullptr && init->data != nullptr) {
        // The gadget gets its own copy of the structure, but the rgb and hsi pointers in it still
        // lead to the owner's colours. These are edited in place and must outlive the gadget.
        std::memcpy(c, init->data, sizeof(T_COLOUR_GADGET));
    }
    g->typedata = c;
    g->control = ControlColourGadget;
    g->itemcode = init->item_code;
    PlaceGadget(g, init);
    SetGadgetActionMask(g, init, GadgetDefaultActions[g->type]);
    // The type is read here, not set, so the caller must have stored it before this runs.
    switch (g->type) {
    case GADGET_TYPE_COLOUR_BAR: g->display = DisplayColourBar; break;
    case GADGET_TYPE_COLOUR_BOX: g->display = DisplayColourBox; break;
    default: g->display = DisplayFlatColour; break;
    }
    g->remove = RemoveColourGadget;
    g->pointer = COLOUR_MARKER_ICON;
    g->iconbank = PointerBank();
    return 0;
}

uint32_t ControlColourGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    // Keys leave before the pick, so pressing Space over a bar does not move its value to the
    // pointer.
    if (IsGadgetKey(m)) {
        ColourKey(w, g, m);
        return 1;
    }
    if (HasColour(ColourOf(g))) {
        // Done before the switch, so that press and release reports alike go out with the colour
        // already updated.
        Pick(w, g);
    }
    switch (m->type) {
    case ACT_LMOUSE_DOWN:
        StartGadgetTrack<TrackColourGadget>(w, g);
        g->flags |= GADGET_FLAGS_CURRENT;
        ReportGadgetEvent(w, g, m);
        break;
    case ACT_LMOUSE_UP:
        Release(w, g, m);
        break;
    case ACT_RMOUSE_UP:
        g->flags |= GADGET_FLAGS_CURRENT;
        ReportGadgetEvent(w, g, m);
        break;
    default:
        break;
    }
    return 1;
}

void TrackColourGadget(t_Window *w, t_gadget *g)
{
    TrackPressedLook(w, g);
    T_COLOUR_GADGET *c = ColourOf(g);
    // Without REPORT_DRAG a swatch cannot be dragged, and a bar or box follows the pointer only on
    // mouse messages, not between them.
    if ((g->flags & GADGET_FLAGS_REPORT_DRAG) == 0 || !HasColour(c)) {
        return;
    }
    if (g->type == GADGET_TYPE_COLOUR_FLAT) {
        // Set here and not on the press, so a click that ends before any track call is not taken
        // as a drop.
        c->flags |= COLOUR_GADGET_DRAGGED;
        SetMouseDisplayExtra(DrawDraggedThunk, g);
        LockMouseImage();
        return;
    }
    Pick(w, g);
    SendWindowMessage(w, g->itemcode, kDragged, g);
}

void PickColourBar(t_Window *w, t_gadget *g)
{
    T_COLOUR_GADGET *c = ColourOf(g);
    if (!HasColour(c)) {
        return;
    }
    float fx = 0.0f, fy = 0.0f;
    PointerFractions(w, g, &fx, &fy);
    // The maximum lies at the top of a vertical bar and at the left of a horizontal one, as
    // DisplayColourBar draws it. On a horizontal hue bar 200 wide, a pointer at 50 gives f = 0.75
    // and a hue of 269.25.
    const float f = Vertical(g) ? fy : 1.0f - fx;
    SetChannel(c, c->channel, f * MaximumOf(c->channel));
}

void PickColourBox(t_Window *w, t_gadget *g)
{
    T_COLOUR_GADGET *c = ColourOf(g);
    if (!HasColour(c)) {
        return;
    }
    float fx = 0.0f, fy = 0.0f;
    PointerFractions(w, g, &fx, &fy);
    const T_AXES a = AxesOf(c->channel);
    // Written without a conversion of its own: the upward channel is in the same model, so the
    // SetChannel that follows converts both at once.
    ChannelOf(*c->rgb, *c->hsi, a.across) = fx * (a.across == COLOUR_CHANNEL_HUE ? 360.0f : 255.0f);
    SetChannel(c, a.up, fy * 255.0f);
}

void DrawDraggedColour(t_gadget *g)
{
    const T_COLOUR_GADGET *c = ColourOf(g);
    if (!HasColour(c)) {
        return;
    }
    int16_t at[2] = {0, 0};
    GetMouseXY(at);
    // The dragged patch is two pixels smaller than the swatch and centred on the pointer: a width
    // of 42 gives a patch 40 wide, starting 20 to its left.
    const int16_t x = int16_t(at[0] - (g->width - 2) / 2), y = int16_t(at[1] - (g->height - 2) / 2);
    const uint32_t colour = Opaque(*c->rgb);
    DrawRectangle(x, y, int16_t(g->width - 2), int16_t(g->height - 2), colour);
    DrawOutLineBox(x, y, int16_t(g->width - 1), int16_t(g->height - 1), ContrastColourI(0xFFFFFFFFu, colour));
}

void DisplayFlatColour(t_Window *, t_gadget *g)
{
    const T_COLOUR_GADGET *c = ColourOf(g);
    const int16_t x = g->screen.x, y = g->screen.y, w = int16_t(g->width), h = int16_t(g->height);
    if (HasColour(c)) {
        DrawRectangle(int16_t(x + 1), int16_t(y + 1), int16_t(w - 1), int16_t(h - 1), Opaque(*c->rgb));
    }
    DrawWorkBorder(x, y, w, h, Scheme().EDGE_HI, Scheme().EDGE_LO);
}

void DisplayColourBar(t_Window *, t_gadget *g)
{
    const T_COLOUR_GADGET *c = ColourOf(g);
    if (!HasColour(c)) {
        DrawFrame(g);
        return;
    }
    SetDefaultDrawingMode();
    const bool vertical = Vertical(g);
    const uint16_t channel = c->channel;
    const float maximum = MaximumOf(channel);
    T_VARIANT v = VariantOf(c, channel);
    if (channel == COLOUR_CHANNEL_HUE) {
        // The other channels normally keep their present values, so the strip shows what each pick
        // would give. Hue is drawn at full saturation and intensity instead, since a grey colour
        // would make every hue look alike.
        v.hsi = T_HSIA{0.0f, 255.0f, 255.0f, 255.0f};
    }
    const int16_t x = g->screen.x, y = g->screen.y, w = int16_t(g->width), h = int16_t(g->height);
    const int32_t length = (vertical ? h : w) - 2;
    for (uint32_t i = 0; i < kSegments; i++) {
        // The strip runs from the maximum down to 0, a sixth at a time; the first hue segment goes
        // from 359 to about 299.2. Blending straight from end to end would not do for hue, as both
        // ends are red.
        v.Set(channel, maximum - maximum * float(i) / kSegments);
        const uint32_t first = v.Argb();
        v.Set(channel, maximum - maximum * float(i + 1) / kSegments);
        const uint32_t second = v.Argb();
        // Multiplying before dividing makes each segment end exactly where the next begins. A
        // length of 100 gives 1 to 17, then 17 to 34, with no gap from rounding.
        const int16_t from = int16_t(1 + length * int32_t(i) / int32_t(kSegments));
        const int16_t to = int16_t(1 + length * int32_t(i + 1) / int32_t(kSegments));
        if (vertical) {
            // ShadedQuad takes corners clockwise from the top left, so the first colour fills the
            // top pair here and the left pair in the horizontal case.
            const uint32_t corners[4] = {first, first, second, second};
            ShadedQuad(x, int16_t(y + from), int16_t(x + w), int16_t(y + to), corners);
        } else {
            const uint32_t corners[4] = {first, second, second, first};
            ShadedQuad(int16_t(x + from), y, int16_t(x + to), int16_t(y + h), corners);
        }
    }
    DrawFrame(g);
    T_RGBA rgb = *c->rgb;
    T_HSIA hsi = *c->hsi;
    // The marker's distance from the maximum end, the reverse of the pick: the maximum gives 0 and
    // a zero channel gives 1.
    const float f = 1.0f - ChannelOf(rgb, hsi, channel) / maximum;
    if (vertical) {
        DrawMarker(g, float(x) + float(w) / 2.0f, float(y) + 1.0f + f * float(h));
    } else {
        DrawMarker(g, float(x) + f * float(w), float(y) + float(h) / 2.0f);
    }
}

void DisplayColourBox(t_Window *, t_gadget *g)
{
    const T_COLOUR_GADGET *c = ColourOf(g);
    if (!HasColour(c)) {
        DrawFrame(g);
        return;
    }
    const T_AXES a = AxesOf(c->channel);
    const float across = MaximumOf(a.across);
    // One cell per 50 pixels but at least 4 a side: a width of 300 gives 6, a width of 100 gives
    // 4. Colours are exact only at the grid's corners and blended between, so fewer cells would
    // follow the HSI conversion less closely.
    const int32_t n = std::max(g->width / 50, 4);
    const int16_t x = int16_t(g->screen.x + 1), y = int16_t(g->screen.y + 1);
    const int32_t w = g->width - 2, h = g->height - 2;
    T_VARIANT v = VariantOf(c, c->channel);
    // A corner's colour at column i and row j of the grid's lines.
    const auto corner = [&](int32_t i, int32_t j) {
        // Both axes are set on every call, because v is shared and still holds the corner asked
        // for before.
        v.Set(a.across, across * float(i) / float(n));
        // Row 0 is the top and has the upward channel at its full 255.
        v.Set(a.up, 255.0f - 255.0f * float(j) / float(n));
        return v.Argb();
    };
    for (int32_t j = 0; j < n; j++) {
        for (int32_t i = 0; i < n; i++) {
            const uint32_t corners[4] = {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)};
            // Neighbouring cells compute their common edge with the same formula, so rounding
            // leaves no gap or overlap.
            ShadedQuad(int16_t(x + w * i / n), int16_t(y + h * j / n), int16_t(x + w * (i + 1) / n),
                       int16_t(y + h * (j + 1) / n), corners);
        }
    }
    DrawFrame(g);
    T_RGBA rgb = *c->rgb;
    T_HSIA hsi = *c->hsi;
    // The marker undoes the pick's upward direction: with up = 51 and a height of 100 it stands
    // 204 * 100 / 255 = 80 pixels below the top.
    const float fx = ChannelOf(rgb, hsi, a.across) / across, up = ChannelOf(rgb, hsi, a.up);
    DrawMarker(g, float(g->screen.x) + fx * float(g->width),
               float(g->screen.y) + (255.0f - up) * float(g->height) / 255.0f);
}
