// The push button and the user gadget.
#include <algorithm>
#include "gadget/drawhelpers.h"
#include "gadget/simple.h"
#include "gadget/simpletrack.h"
#include "gadget/types.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Sets up, draws and drives two kinds of gadget: a push button, and a user gadget whose drawing
// its creator supplies. The init functions store the control and display callbacks in the gadget.
// A mouse press marks the gadget GADGET_FLAGS_CURRENT, puts a track callback on the window and
// reports the press; the release clears the mark, ends the track and reports again if the pointer
// is still inside. Keys skip the press and release path and are mostly rewritten as mouse events,
// so the owner handles them like clicks.
constexpr uint8_t kClickSample = 3;
// Any one of these bits gives the sunken border in DisplayButton; CURRENT or HILIGHT alone does
// not shift the label.
constexpr uint32_t kPressedLook = GADGET_FLAGS_CURRENT | GADGET_FLAGS_HILIGHT | GADGET_FLAGS_PRESSED;

// A key the button does not use goes to the window when its owner asked for it.
uint32_t PassKey(t_Window *w, t_gadget *g, const T_MOUSE_MSG *m)
{
    // An answer of 0 marks the key as unused.
    if ((g->extraflags & GADGET_EXTRA_PASS_KEYS) == 0) {
        return 0;
    }
    // The mark stands only while the message is sent, so the owner can tell a key from a click and
    // later mouse messages do not carry it.
    g->flags |= GADGET_FLAGS_FROM_KEYBOARD;
    const uint32_t answer = SendWindowMessage(w, g->itemcode, m->type, g);
    g->flags &= ~GADGET_FLAGS_FROM_KEYBOARD;
    return answer;
}

uint32_t ButtonKey(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    switch (m->type) {
    case KEYCODE_ENTER:
        StopGadgetTrack(w);
        // The message is rewritten in place, so the owner sees the same event as for a mouse
        // click. The pointer test and click sample of ControlButtonGadget's release case are not
        // run, since the pointer may be anywhere.
        m->type = ACT_LMOUSE_UP;
        ReportGadgetEvent(w, g, m);
        return 1;
    case ' ':
        // Releases of ordinary keys are never posted: the press does the whole click.
        StopGadgetTrack(w);
        g->flags &= ~GADGET_FLAGS_CURRENT;
        m->type = ACT_LMOUSE_UP;
        ReportGadgetEvent(w, g, m);
        return 1;
    default:
        return PassKey(w, g, m);
    }
}

// Stands in when no display function is given, so that g->display is not null.
void DrawsNothing(t_Window *, t_gadget *) {}

// A user gadget keeps the caller's own data pointer, so removal has nothing to free here.
void RemovesNothing(t_Window *, t_gadget *) {}

// The track callback is a template argument taking only window and gadget, so each mouse button
// needs its own function to carry its event code. TracksLeftOrRight also tells them apart by
// address.
void TrackUserLeft(t_Window *w, t_gadget *g) { TrackUserGadget(w, g, ACT_LMOUSE_DOWN); }
void TrackUserRight(t_Window *w, t_gadget *g) { TrackUserGadget(w, g, ACT_RMOUSE_DOWN); }
void TrackUserMiddle(t_Window *w, t_gadget *g) { TrackUserGadget(w, g, ACT_MMOUSE_DOWN); }

bool TracksLeftOrRight(const t_Window *w)
{
    return w->track == TrackGadgetThunk<TrackUserLeft> || w->track == TrackGadgetThunk<TrackUserRight>;
}

}  // namespace

// ---- button -------------------------------------------------------------------------------------

uintptr_t InitButtonGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    // The font must be chosen first: the label width and font height measured below are those of
    // the active font.
    SetFontStyle(GadgetFontStyle(g));
    g->control = ControlButtonGadget;
    g->display = DisplayButton;
    g->x = init->x;
    g->y = init->y;
    g->colours[0] = Scheme().SYSTEM_AREA;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_BUTTON]);
    const int32_t measured = GetStringWidth(GadgetLabel(g)) + GetActiveFontHeight() + 4;
    if ((g->flags & GADGET_FLAGS_AUTOSIZE) != 0) {
        // The label can widen the button but not shrink it below base_width. With a 40-pixel label
        // and a font 12 high, measured is 40 + 12 + 4 = 56: a base of 30 gives 56, a base of 80
        // stays 80. The height becomes 16 and base_height is ignored.
        g->width = uint16_t(std::max<int32_t>(int16_t(measured), int16_t(init->base_width)));
        g->height = uint16_t(GetActiveFontHeight() + 4);
    } else {
        g->width = init->base_width;
        g->height = init->base_height;
    }
    g->type = GADGET_TYPE_BUTTON;
    return 0;
}

void DisplayButton(t_Window *, t_gadget *g)
{
    const T_WINCOLOURS &c = Scheme();
    const int16_t x = g->screen.x, y = g->screen.y, w = int16_t(g->width), h = int16_t(g->height);
    DrawRectangle(x, y, w, h, (g->flags & GADGET_FLAGS_HILIGHT) != 0 ? c.SYSTEM_BACK : g->colours[0]);
    int16_t shift = 0;
    if ((g->extraflags & GADGET_EXTRA_NO_BUTTON_BORDER) == 0) {
        if ((g->flags & kPressedLook) == 0) {
            DrawWorkBorder(x, y, w, h, c.EDGE_HI, c.EDGE_LO);
        } else {
            DrawInverseWorkBorderA(x, y, w, h, c.EDGE_LO, c.EDGE_HI);
            // Only PUSH or PRESSED moves the label one pixel right and down with the sunken
            // border. A borderless button never shifts.
            shift = (g->flags & (GADGET_FLAGS_PUSH | GADGET_FLAGS_PRESSED)) != 0 ? 1 : 0;
        }
    }
    const int32_t tw = GetStringWidth(GadgetLabel(g)) + 1, fh = GetActiveFontHeight();
    // Centring with x = 10, w = 80 and tw = 41 starts the text at 10 + 19 = 29. A label wider than
    // the button starts left of x.
    int32_t tx = (g->flags & GADGET_FLAGS_LEFT_JUSTIFY) != 0 ? x + 2 : x + (w - tw) / 2;
    const int32_t ty = y + (h - fh) / 2;
    SetConsoleColour(g->colours[1]);
    ClipInsideWindow(int16_t(x + 2), y, int16_t(x + w - 4), int16_t(y + h - 2));
    int32_t room = w - 4;
    if ((g->flags & GADGET_FLAGS_ICON) != 0) {
        // The icon is a square of h - 4 at the left edge, and the text follows it whatever the
        // justification. With w = 100 and h = 20 the icon is 16 wide, the text starts at x + 20
        // and has 80 pixels.
        tx = x + h;
        room = w - h;
        DrawIconResize(g->iconbank, g->icon, int16_t(x + 2), int16_t(y + 2), int16_t(h - 4));
    }
    SetConsoleXY(int16_t(tx + shift), int16_t(ty + shift));
    // A button narrower than 4, or narrower than its height with an icon, makes room negative;
    // without the limit the cast would turn -4 into 65532.
    DisplayDDTextDisabled(GadgetLabel(g), (g->flags & GADGET_FLAGS_DISABLED) != 0 ? 1 : 0,
                          uint16_t(std::max<int32_t>(room, 0)));
}

uint32_t ControlButtonGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    if (IsGadgetKey(m)) {
        return ButtonKey(w, g, m);
    }
    switch (m->type) {
    case ACT_LMOUSE_DOWN:
    case ACT_RMOUSE_DOWN:
        g->flags |= GADGET_FLAGS_CURRENT;
        StartGadgetTrack<TrackButtonGadget>(w, g);
        ReportGadgetEvent(w, g, m);
        return 1;
    case ACT_LMOUSE_UP:
    case ACT_RMOUSE_UP:
        g->flags &= ~GADGET_FLAGS_CURRENT;
        StopGadgetTrack(w);
        // Letting go outside cancels the click, still answered as used. With REPORT_DRAG the
        // release is reported anyway, so an owner that was sent drag messages learns that the drag
        // ended.
        if (!PointInGadget(w, g, m) && (g->flags & GADGET_FLAGS_REPORT_DRAG) == 0) {
            return 1;
        }
        PlayGadgetSample(g, kClickSample);
        ReportGadgetEvent(w, g, m);
        return 1;
    // Used up without a report to the owner.
    case ACT_LMOUSE_DBL:
        return 1;
    default:
        return 0;
    }
}

void TrackButtonGadget(t_Window *w, t_gadget *g)
{
    TrackPressedLook(w, g);
    if ((g->flags & GADGET_FLAGS_REPORT_DRAG) != 0) {
        // Sent on each track call, with the left-press code whichever button began the track.
        SendWindowMessage(w, g->itemcode, ACT_LMOUSE_DOWN, g);
    }
}

// ---- user gadget --------------------------------------------------------------------------------

uintptr_t InitUserGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    SetFontStyle(GadgetFontStyle(g));
    g->flags = init->flags;
    // The pointer is stored as it is, with no copy, so the data must outlive the gadget.
    g->typedata = init->data;
    g->control = ControlUserGadget;
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    g->height = init->base_height;
    // words[3] carries a function address as an integer. Any nonzero value is called as a
    // t_GadgetDisplay, so it must have exactly that signature.
    g->display = init->words[3] != 0 ? reinterpret_cast<t_GadgetDisplay>(init->words[3]) : DrawsNothing;
    // The gadget keeps the type it was created with, while its default actions below are those of
    // GADGET_TYPE_USER.
    g->type = init->type;
    g->remove = RemovesNothing;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_USER]);
    return 0;
}

uint32_t ControlUserGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    if (IsGadgetKey(m)) {
        switch (m->type) {
        case KEYCODE_ENTER:
            StopGadgetTrack(w);
            // Enter counts as a double click here, not as a release as on the push button.
            m->type = ACT_LMOUSE_DBL;
            ReportGadgetEvent(w, g, m);
            return 1;
        case KEYCODE_LEFT:
        case KEYCODE_RIGHT:
            StopGadgetTrack(w);
            // The arrows are not reported as this gadget's event: the window gets the key code in
            // place of an item code, with the whole message as data.
            SendWindowMessage(w, m->type, ACT_KEY, m);
            return 1;
        default:
            return 0;
        }
    }
    switch (m->type) {
    case ACT_LMOUSE_DOWN:
    case ACT_RMOUSE_DOWN:
    case ACT_MMOUSE_DOWN:
        g->flags |= GADGET_FLAGS_CURRENT;
        if (m->type == ACT_LMOUSE_DOWN) {
            StartGadgetTrack<TrackUserLeft>(w, g);
        } else if (m->type == ACT_RMOUSE_DOWN) {
            StartGadgetTrack<TrackUserRight>(w, g);
        } else {
            StartGadgetTrack<TrackUserMiddle>(w, g);
        }
        ReportGadgetEvent(w, g, m);
        return 1;
    case ACT_RMOUSE_UP:
    case ACT_RMOUSE_DBL:
    case ACT_LMOUSE_UP:
    case ACT_LMOUSE_DBL:
    case ACT_WHEEL_FORWARD:
    case ACT_WHEEL_BACKWARD:
        g->flags &= ~GADGET_FLAGS_CURRENT;
        // Wheel steps and double clicks come this way too, so the track is stopped only if it is
        // one of the left or right callbacks.
        if (TracksLeftOrRight(w)) {
            StopGadgetTrack(w);
        }
        // Unlike the push button, a release outside is answered 0, and REPORT_DRAG makes no
        // exception.
        if (!PointInGadget(w, g, m)) {
            return 0;
        }
        ReportGadgetEvent(w, g, m);
        return 1;
    default:
        return 0;
    }
}

void TrackUserGadget(t_Window *w, t_gadget *g, uint16_t event)
{
    TrackPressedLook(w, g);
    if ((g->flags & GADGET_FLAGS_REPORT_DRAG) != 0) {
        // The event is the press code of the button that began the track, so the owner can tell
        // which one is dragging.
        SendWindowMessage(w, g->itemcode, event, g);
    }
}
