// The check box and the radio button: their state is the type-data word.
#include <algorithm>
#include "gadget/drawhelpers.h"
#include "gadget/simple.h"
#include "gadget/simpletrack.h"
#include "gadget/types.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Runs the check box and the radio button, whose whole state is a number kept in the type-data
// pointer itself. A check box holds 1 when ticked; a radio button holds 0, or its 1-based place
// among the gadgets of its list that share its item code. A mouse press only marks the gadget
// current and starts tracking. The release stops tracking and, if it falls inside, changes the
// state and then reports, so the owner already finds the new value. The display functions draw
// from that state and the flags.
constexpr uint16_t kSegments = 12;

uintptr_t State(const t_gadget *g)
{
    return reinterpret_cast<uintptr_t>(g->typedata);
}

// The stored pointer is a number in disguise, so it must never be dereferenced or freed.
void SetState(t_gadget *g, uintptr_t state)
{
    g->typedata = reinterpret_cast<void *>(state);
}

uint8_t Disabled(const t_gadget *g)
{
    return (g->flags & GADGET_FLAGS_DISABLED) != 0 ? 1 : 0;
}

void Label(const t_gadget *g, int16_t x, int16_t y)
{
    SetConsoleColour(g->colours[1]);
    SetConsoleXY(x, y);
    DisplayTextDisabled(GadgetLabel(g), Disabled(g));
}

// The cast relies on the node lying at the very start of the gadget, and on the list holding
// nothing but gadgets.
bool SameGroup(const t_Node *n, const t_gadget *g)
{
    return reinterpret_cast<const t_gadget *>(n)->itemcode == g->itemcode;
}

// The radio button's click: selected, reported as a release.
void SelectAndReport(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    // Selection comes before the report so that the owner reads the new state. The caller's own
    // message is rewritten into a release, so its original type is gone afterwards.
    SelectRadioButton(g);
    g->flags &= ~(GADGET_FLAGS_CURRENT | GADGET_FLAGS_FROM_KEYBOARD);
    m->type = ACT_LMOUSE_UP;
    ReportGadgetEvent(w, g, m);
}

}  // namespace

// ---- check box ----------------------------------------------------------------------------------

uintptr_t InitCheckBoxGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    SetFontStyle(GadgetFontStyle(g));
    const int16_t fh = int16_t(GetActiveFontHeight());
    g->control = ControlCheckBoxGadget;
    g->display = DisplayCheckBoxGadget;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_CHECK_BOX]);
    g->x = g->basex = init->x;
    g->y = g->basey = init->y;
    // Room for box, gap and label, with the base width as minimum: font height 16 and a 60-pixel
    // label need 78.
    g->width = uint16_t(std::max<int16_t>(int16_t(fh + GetStringWidth(GadgetLabel(g)) + 2), int16_t(init->base_width)));
    g->height = g->baseheight = uint16_t(fh + 2);
    g->basewidth = g->width;
    // Going through 32 bits first keeps a negative value from being sign-extended in a 64-bit
    // word.
    SetState(g, uintptr_t(uint32_t(init->init_val)));
    g->type = GADGET_TYPE_CHECK_BOX;
    return 0;
}

void DisplayCheckBoxGadget(t_Window *, t_gadget *g)
{
    const T_WINCOLOURS &c = Scheme();
    const int16_t fh = int16_t(GetActiveFontHeight());
    // The box is 6 less than the font height but at least 12, and centred in the gadget: font
    // height 24 gives an 18-pixel box in a 26-pixel gadget, 4 down.
    const int16_t s = std::max<int16_t>(int16_t(fh - 6), 12);
    const int16_t x = g->screen.x, y = g->screen.y, h = int16_t(g->height);
    const int16_t by = int16_t(y + (h - s) / 2);
    ClipInsideWindow(x, y, int16_t(x + g->width), int16_t(by + h));
    if (Disabled(g) == 0) {
        DrawRectangle(x, by, s, s, (g->flags & GADGET_FLAGS_CURRENT) != 0 ? c.SYSTEM_AREA : c.WORK_AREA);
    }
    DrawInverseWorkBorderA(x, by, s, s, c.EDGE_HI, c.EDGE_LO);
    // A disabled box shows no tick even when its state is 1; the state itself is kept.
    if (Disabled(g) == 0 && State(g) == 1) {
        DrawTick(int16_t(x + 1), int16_t(by + 1), int16_t(s - 3), int16_t(s - 3), c.MENU_HI);
    }
    Label(g, int16_t(x + s + 2), int16_t(y + (h - fh) / 2));
}

uint32_t ControlCheckBoxGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    if (IsGadgetKey(m)) {
        if (m->type != KEYCODE_ENTER) {
            return 0;
        }
        // Swaps 0 and 1 before the message goes out. Enter needs no tracking, as the whole click
        // happens here.
        SetState(g, 1 - State(g));
        SendWindowMessage(w, g->itemcode, ACT_LMOUSE_UP, g);
        g->flags &= ~GADGET_FLAGS_CURRENT;
        return 1;
    }
    if (m->type == ACT_LMOUSE_DOWN) {
        StartGadgetTrack<TrackCheckGadget>(w, g);
        g->flags |= GADGET_FLAGS_CURRENT;
        ReportGadgetEvent(w, g, m);
        return 1;
    }
    if (m->type != ACT_LMOUSE_UP) {
        return 0;
    }
    g->flags &= ~GADGET_FLAGS_CURRENT;
    if (PointInGadget(w, g, m)) {
        // The old state is kept because it also picks the sound: sample 0 when ticking, 1 when
        // clearing.
        const uintptr_t old = State(g);
        SetState(g, old == 0 ? 1 : 0);
        PlayGadgetSample(g, uint8_t(old == 0 ? 0 : 1));
        ReportGadgetEvent(w, g, m);
    }
    StopGadgetTrack(w);
    return 1;
}

void TrackCheckGadget(t_Window *w, t_gadget *g)
{
    TrackPressedLook(w, g);
}

// ---- radio button -------------------------------------------------------------------------------

void SelectRadioButton(t_gadget *g)
{
    // Every member of the group is cleared, this one included, so its place can be stored only
    // after the loop. With item codes 7, 9, 7, 7, selecting the last button counts three members
    // and stores 3. The walk stops at the node without a successor, which ends the list and is no
    // gadget.
    uintptr_t count = 0, place = 0;
    for (t_Node *n = FindFirstNode(&g->node); n != nullptr && n->succ != nullptr; n = n->succ) {
        if (!SameGroup(n, g)) {
            continue;
        }
        count++;
        SetState(reinterpret_cast<t_gadget *>(n), 0);
        if (n == &g->node) {
            place = count;
        }
    }
    SetState(g, place);
}

uintptr_t InitRadioButtonGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    SetFontStyle(GadgetFontStyle(g));
    const int16_t h = int16_t(GetActiveFontHeight() + 2);
    g->control = ControlRadioButtonGadget;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_RADIOBUTTON]);
    g->x = init->x;
    g->y = init->y;
    g->height = uint16_t(h);
    g->width = uint16_t(GetStringWidth(GadgetLabel(g)) + h + 4);
    g->display = DisplayRadioButtonGadget;
    SetState(g, 0);
    g->type = GADGET_TYPE_RADIOBUTTON;
    g->flags = init->flags;
    uintptr_t count = 0;
    // Counts the group as it stands now, so the button must already be linked and have its item
    // code. If buttons are linked and set up one at a time with an initial value of 2, the first
    // counts 1 and stays clear, and the second counts 2 and becomes selected. An initial value of
    // 0 selects none of them.
    for (t_Node *n = FindFirstNode(&g->node); n != nullptr && n->succ != nullptr; n = n->succ) {
        count += SameGroup(n, g) ? 1 : 0;
    }
    if (init->init_val >= 0 && count == uintptr_t(init->init_val)) {
        SetState(g, count);
    }
    return 0;
}

void DisplayRadioButtonGadget(t_Window *, t_gadget *g)
{
    const T_WINCOLOURS &c = Scheme();
    const int16_t fh = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT));
    const int16_t cx = int16_t(g->screen.x + fh / 2), cy = int16_t(g->screen.y + fh / 2);
    // The radius is clamped before it becomes unsigned, or a tiny font would turn a negative one
    // into a huge disc. Font height 16 gives an outer radius of 7 and a mark of 5.
    const uint16_t r = uint16_t(std::max(0, (fh - 1) / 2));
    if (Disabled(g) == 0) {
        DrawDisc(cx, cy, r, (g->flags & GADGET_FLAGS_CURRENT) != 0 ? c.SYSTEM_AREA : c.WORK_AREA, kSegments);
    }
    DrawCircleShaded(cx, cy, r, c.EDGE_LO, c.EDGE_HI, kSegments);
    if (Disabled(g) == 0 && State(g) != 0) {
        DrawDisc(cx, cy, uint16_t(std::max(0, (fh - 6) / 2)), c.MENU_HI, kSegments);
    }
    Label(g, int16_t(g->screen.x + fh + 2), g->screen.y);
}

uint32_t ControlRadioButtonGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    if (IsGadgetKey(m)) {
        if (m->type != ' ') {
            return 0;
        }
        // Releases of ordinary keys are never posted: the press selects at once.
        StopGadgetTrack(w);
        SelectAndReport(w, g, m);
        return 1;
    }
    if (m->type == ACT_LMOUSE_DOWN) {
        StartGadgetTrack<TrackCheckGadget>(w, g);
        g->flags |= GADGET_FLAGS_CURRENT;
        ReportGadgetEvent(w, g, m);
    }
    // A press ends here too, so the selection does not move until the release.
    if (m->type != ACT_LMOUSE_UP) {
        return 1;
    }
    LooseAllContext();
    g->flags &= ~GADGET_FLAGS_CURRENT;
    if (PointInGadget(w, g, m)) {
        SelectRadioButton(g);
        ReportGadgetEvent(w, g, m);
    }
    // Runs for a release outside as well; otherwise tracking would go on after the button is up.
    StopGadgetTrack(w);
    return 1;
}
