// Message boxes: the size and place of the box, its buttons from the "MsgBox" texts, the
// "MsgBox" handler that draws the icon and the text, and the box's own message function.
#include <cstring>
#include "exec/memory.h"
#include "exec/mtext.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/private.h"
#include "intuition/requester.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

// Opens message boxes on top of the requester code. NewMsgBox works out a rectangle from the text,
// opens a requester, adds a row of buttons and attaches a handler that draws the icon and the
// wrapped text. MsgBoxMessage stores the answer in this variable, which all boxes share and each
// new box sets to 0, so it must be read before another is opened. The setters at the end find the
// handler by name and change what it draws next.
uint32_t MsgBoxResult;

namespace {

constexpr const char *kHandlerName = "MsgBox";
constexpr uint16_t kTextX = 48, kTextY = 8;       // pixels from the user area
constexpr int16_t kIconInset = 8;                 // pixels
constexpr int16_t kWrapMargin = 56;               // pixels the sizing keeps beside the text
constexpr int16_t kDrawMargin = 16;               // pixels right of the drawn text
constexpr int16_t kButtonGap = 4;                 // pixels between buttons and to the edges
constexpr uint32_t kIgnoreItem = 0x8006;          // set 2's rightmost button

// What the box's message function hears besides the keys. Retry is a button of the box's
// own, so its result is kept too.
constexpr uint32_t kCallbackMask =
    IDCMP_KEY | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL | IDCMP_REQUESTER_RETRY | IDCMP_REQUESTER_ABORT;

struct Button {
    uint8_t text;                  // entry of the "MsgBox" table
    uint32_t item;
};

// Right to left; the first button of a set is the rightmost.
struct ButtonSet {
    uint8_t count;
    Button buttons[3];
};

// Indexed by the MSGBOX_BUTTONS bits. Different captions can give the same code: text entries 0
// and 5 both send REQ_ITEM_OK, so the result tells the code and not the caption.
constexpr ButtonSet kSets[] = {
    {1, {{0, REQ_ITEM_OK}}},
    {2, {{1, REQ_ITEM_CANCEL}, {0, REQ_ITEM_OK}}},
    {3, {{4, kIgnoreItem}, {3, REQ_ITEM_RETRY}, {2, REQ_ITEM_ABORT}}},
    {3, {{1, REQ_ITEM_CANCEL}, {6, REQ_ITEM_ABORT}, {5, REQ_ITEM_OK}}},
    {2, {{6, REQ_ITEM_ABORT}, {5, REQ_ITEM_OK}}},
    {2, {{1, REQ_ITEM_CANCEL}, {3, REQ_ITEM_RETRY}}},
    {3, {{7, REQ_ITEM_CANCEL}, {6, REQ_ITEM_ABORT}, {5, REQ_ITEM_OK}}},
};

// Icon bits that are not listed fall back to icon 0.
uint32_t IconOf(uint32_t flags)
{
    switch (flags & MSGBOX_ICON) {
    case 0x20:
        return 4;
    case 0x30:
        return MSGBOX_QUESTION_ICON;
    case 0x40:
        return 3;
    default:
        return 0;
    }
}

// Gives an empty string when the table is not made or lacks the entry, so callers can measure and
// use the result without a null test.
const char *Label(uint8_t entry)
{
    const char *text = MsgBoxTexts.made != 0 ? GetFieldInMText(&MsgBoxTexts, entry) : nullptr;
    return text != nullptr ? text : "";
}

T_MSGBOX_HANDLER *AsMsgBox(t_Handler *h)
{
    return reinterpret_cast<T_MSGBOX_HANDLER *>(h);
}

// The text is the handler's own and is released here, paired with AllocString in NewMsgBox. The
// icon bank and the font are only borrowed and stay untouched.
uintptr_t MsgBoxCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        FreeString(&AsMsgBox(handler)->text);
    }
    return 0;
}

void MsgBoxRefresh(t_Handler *handler)
{
    T_MSGBOX_HANDLER *h = AsMsgBox(handler);
    // NewMsgBox passed the box window as the handler's data.
    const t_Window *w = reinterpret_cast<const t_Window *>(handler->data);
    const T_RPOS &u = w->user;
    ClipInsideWindow(u.x, u.y, int16_t(u.x + u.w), int16_t(u.y + u.h));
    if (h->iconbank != nullptr) {
        DrawImage(h->iconbank, h->icon, float(u.x + kIconInset), float(u.y + kIconInset));
    }
    // Checked after the icon is drawn, so a box without text or font still shows its icon.
    if (h->text.text == nullptr || h->font == nullptr) {
        return;
    }
    // The active font is global; it is swapped for the drawing and put back, or later text
    // elsewhere would use the box's font.
    T_FONT *const saved = _FontBase.active;
    _FontBase.active = h->font;
    SetFontStyle(0);
    SetConsoleColour(h->colour);
    // The wrap width follows the text position: a user area of 300 with the text at 48 leaves 300
    // - 48 - 16 = 236 pixels.
    FormatStringToWidth(h->text.text, int16_t(u.x + h->textx), int16_t(u.y + h->texty),
                        int16_t(u.w - h->textx - kDrawMargin), 0, 0);
    _FontBase.active = saved;
}

// The box's message function, called by the requester with the box window.
uint32_t MsgBoxMessage(t_Window *box, uint32_t item, uint32_t message, void *)
{
    // Escape closes the box from here, so the cancel result has to be written by hand before the
    // close.
    if (message == ACT_KEY && item == KEYCODE_ESCAPE) {
        MsgBoxResult = ACT_REQUESTER_CANCEL;
        CloseRequester(box);
        return 0;
    }
    // This button has no requester message of its own in the range below; its item code itself
    // becomes the result.
    if (item == kIgnoreItem && message == ACT_LMOUSE_UP) {
        MsgBoxResult = kIgnoreItem;
        CloseRequester(box);
        return 0;
    }
    // Here the answer is only recorded; this branch does not close the box.
    if (message >= ACT_REQUESTER_OK && message <= ACT_REQUESTER_TERMINATE) {
        MsgBoxResult = message;
    }
    return 0;
}

// A top-level box is looked up among windows by name; any other box only among the parent's
// children, so two parents can each have a box of the same name.
t_Window *OpenBoxOfName(t_Window *parent, const char *name, bool toplevel)
{
    if (toplevel) {
        return IFindWindow(name);
    }
    t_Node *n = FindNode(parent->children.head, name);
    return IsRealNode(n) ? reinterpret_cast<t_Window *>(n) : nullptr;
}

// The box's rectangle: a sixth (or a third) of the screen wide, as tall as the text wrapped
// in it, then scaled to the gadget font and centred.
T_RPOS BoxRect(const char *text, uint32_t flags, T_FONT *font)
{
    const T_DISPLAY *d = _LimnerBase.display;
    const int16_t sw = d != nullptr ? d->screen.w : int16_t(ScreenMaxX);
    const int16_t sh = d != nullptr ? d->screen.h : int16_t(ScreenMaxY);
    // On a screen 1920 wide this gives 320 pixels, or 640 for a wide box.
    const int16_t width = int16_t(sw / ((flags & MSGBOX_WIDE) != 0 ? 3 : 6));
    int16_t wrapped[2] = {0, 0};
    GetFormatStringDimensions(text, wrapped, int16_t(width - kWrapMargin), font);
    const int32_t line = GetFontHeight(font) + 4;
    const int32_t title = GetFontHeight(_IntBase.prefs.TITLE_FONT) + 4;
    // The division rounds down and one line is added. With lines of 20, a wrapped height of 45
    // gives 3 lines, and 40 also gives 3. With a title of 20 the first case comes to 60 + 20 + 32
    // = 112.
    int16_t wh[2] = {width, int16_t((wrapped[1] / line + 1) * line + title + 32)};
    AdjustSizeFromFont(wh, _IntBase.prefs.GADGET_FONT);
    // Centred from the adjusted size, so this has to follow AdjustSizeFromFont.
    return {int16_t(sw / 2 - wh[0] / 2), int16_t(sh / 2 - wh[1] / 2), wh[0], wh[1]};
}

void AddButtons(t_Window *box, uint32_t flags)
{
    const uint32_t set = flags & MSGBOX_BUTTONS;
    // A set number beyond the table leaves the box without buttons rather than reading past its
    // end.
    if (set >= sizeof(kSets) / sizeof(kSets[0])) {
        return;
    }
    if (box->gadgets == nullptr) {
        NewGadgetHandler(box);
    }
    t_Gaget_Handler *gadgets = box->gadgets;
    if (gadgets == nullptr) {
        return;
    }
    // Measured from the right edge, which is why the sets are listed right to left. Buttons 60 and
    // 50 wide put the next ones at 68 and 122.
    int16_t x = kButtonGap;
    for (uint8_t i = 0; i < kSets[set].count; i++) {
        const Button &b = kSets[set].buttons[i];
        const char *label = Label(b.text);
        T_GADGETOBJECTINIT init{};
        init.type = GADGET_TYPE_BUTTON;
        init.flags = GADGET_FLAGS_FROM_RIGHT | GADGET_FLAGS_FROM_BOTTOM | GADGET_FLAGS_AUTOSIZE;
        init.x = x;
        init.y = kButtonGap;
        init.base_width = uint16_t(GetFontStringWidth(_IntBase.prefs.GADGET_FONT, label) + 4);
        init.item_code = b.item;
        auto *g = static_cast<t_gadget *>(CreateObject(&gadgets->handler, const_cast<char *>(label), &init));
        if (g != nullptr) {
            // Uses the width the finished gadget reports, since autosizing may differ from
            // base_width. A button that could not be made leaves no gap.
            x = int16_t(x + g->width + kButtonGap);
        }
    }
    // Button n (1-based) is current; 0 gives -1, which steps to the last made.
    SetHandlerValue(&gadgets->handler, 0, uintptr_t(uint32_t(((flags & MSGBOX_CURRENT) >> 8) - 1)));
}

}  // namespace

// ---- opening ------------------------------------------------------------------------------

t_Window *NewMsgBox(t_Window *parent, const char *name, const char *text, uint32_t flags, uint32_t item,
                    T_FONT *font)
{
    if (!IsWindow(parent)) {
        return nullptr;
    }
    if (name == nullptr) {
        name = "";
    }
    if (text == nullptr) {
        text = "";
    }
    if (font == nullptr) {
        font = _IntBase.prefs.GADGET_FONT;
    }
    // Restores the parent and all windows above it, since a box under a minimised window would not
    // be seen. This also happens when the box turns out to be open already.
    for (t_Window *w = parent; w != nullptr; w = w->parent) {
        w->state &= ~WS_MINIMISED;
    }
    const bool toplevel = (flags & MSGBOX_TOPLEVEL) != 0;
    // An open box of that name is brought forward instead of a second one being made. The null
    // returned then does not mean failure, and MsgBoxResult keeps its value.
    if (t_Window *open = OpenBoxOfName(parent, name, toplevel)) {
        ISetActiveWindow(open);
        return nullptr;
    }
    const T_RPOS r = BoxRect(text, flags, font);
    // Cleared before the requester is made, because the requester is given a pointer to it and the
    // callback may write it from then on.
    MsgBoxResult = 0;
    T_REQUESTER_INIT init{};
    init.owner = parent;
    init.x = r.x, init.y = r.y, init.w = r.w, init.h = r.h;
    init.flags = WF_MOVE | WF_TITLE | WF_CLOSE;
    init.item = item;
    init.name = name;
    init.data = &MsgBoxResult;
    init.callback = MsgBoxMessage;
    init.mask = kCallbackMask;
    init.options = uint16_t(((flags & MSGBOX_MODAL) != 0 ? REQF_MODAL : 0) | (toplevel ? REQF_NOT_CHILD : 0));
    T_REQUESTER *requester = NewRequester(&init);
    if (requester == nullptr) {
        return nullptr;
    }
    t_Window *box = requester->window;
    AddButtons(box, flags);
    t_Handler *h = NewHandler(&box->handlers, MsgBoxCommand, MsgBoxRefresh, kHandlerName, 0,
                              sizeof(T_MSGBOX_HANDLER), reinterpret_cast<uintptr_t>(box));
    // If the handler cannot be made, the box is still returned with its buttons but draws no icon
    // or text.
    if (h != nullptr) {
        T_MSGBOX_HANDLER *m = AsMsgBox(h);
        AllocString(text, &m->text);
        m->iconbank = _IntBase.prefs.iconbank;
        m->font = font;
        m->textx = kTextX;
        m->texty = kTextY;
        m->icon = IconOf(flags);
        m->colour = _IntBase.prefs.colours.WORK_TEXT;
    }
    return box;
}

// ---- the handler's settings -----------------------------------------------------------------

T_MSGBOX_HANDLER *FindMsgBoxHandler(t_Window *box)
{
    // Null for an invalid window or one without this handler, so the setters below quietly do
    // nothing on such a window.
    if (!IsWindow(box)) {
        return nullptr;
    }
    t_Node *n = FindNode(box->handlers.head, kHandlerName);
    return IsRealNode(n) ? AsMsgBox(reinterpret_cast<t_Handler *>(n)) : nullptr;
}

// Only the fields change; no redraw is requested, so the new icon appears at the next refresh. The
// bank must stay valid as long as the box draws it.
void SetMessageBoxIcon(t_Window *box, T_TEXTURE_BANK *bank, uint16_t icon)
{
    if (T_MSGBOX_HANDLER *h = FindMsgBoxHandler(box)) {
        h->iconbank = bank;
        h->icon = icon;
    }
}

void SetMessageBoxTextPos(t_Window *box, int16_t x, int16_t y)
{
    if (T_MSGBOX_HANDLER *h = FindMsgBoxHandler(box)) {
        // Stored unsigned, but a negative position survives: -8 becomes 65528, and the int16_t
        // casts in MsgBoxRefresh wrap it back to 8 pixels left of the user area. The box itself
        // keeps its size.
        h->textx = uint16_t(x);
        h->texty = uint16_t(y);
    }
}

void SetMessageBoxTextColour(t_Window *box, uint32_t colour)
{
    if (T_MSGBOX_HANDLER *h = FindMsgBoxHandler(box)) {
        h->colour = colour;
    }
}
