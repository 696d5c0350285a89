// The property windows of a page, each a child of the page: a gadget's properties (name,
// slider range, item code, hover text, colours, flags, cursor and icon) in a scrolling combo,
// its action editor, the page's window properties, its message control and the source file
// information window. The gadget properties take their strings at close, so a page saved
// while one is open keeps the previous values.
// Sections: records and rows, gadget properties, the action editor, window properties,
// message control, source file information.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/combo.h"
#include "gadget/colour.h"
#include "gadget/containers.h"
#include "gadget/creategadget.h"
#include "gadget/gadget.h"
#include "gadget/slider.h"
#include "intuition/editaids.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/colour.h"
#include "limner/font.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/private.h"
#include "selectors/coloursel.h"

namespace {

// Builds small editor windows over a live page. An Open function checks the page's document, makes
// a child window through NewLayoutbenchChild and fills it with gadgets; the window's message
// function then writes the edits back, finding the right case by item number. The gadget
// properties and the action editor keep a tagged record in the window's appdata, attached after
// the window is made and freed before it is removed, while the other windows reach the page as
// their parent. Check boxes act at once, whereas the slider range and the hover text wait in the
// record until the window closes.
constexpr const char *kPropertiesTitle = "Properties for";
constexpr const char *kActionTitle = "Action Edtior";
constexpr const char *kWindowTitle = "Properties for ";
constexpr const char *kMessageTitle = "Window Message control";
constexpr const char *kSourceTitle = "Source File information";
constexpr uint32_t kFlagAction = 0x50;
constexpr uint32_t kBoldLabel = GADGET_FLAGS_BOLD | GADGET_FLAGS_NO_BORDER;

// Items 1 to 26 belong to the flag check boxes, so these start well above them. The three slider
// items must stay consecutive and in this order, because AddPropertyRows numbers its rows as
// ITEM_SLIDER_MIN + i.
enum : uint32_t {
    ITEM_CURSOR = 160,
    ITEM_ITEMCODE = 161,
    ITEM_ICONBANK = 162,
    ITEM_ICONINDEX = 163,
    ITEM_NAME = 164,             // also the hover string, told apart by its buffer
    ITEM_SLIDER_MIN = 165,
    ITEM_SLIDER_MAX = 166,
    ITEM_SLIDER_STEP = 167,
    ITEM_TEXT_COLOUR = 169,
    ITEM_BACK_COLOUR = 170,
    ITEM_ACTIONS = 171,
    ITEM_COMBO = 192,
};

// The flags a properties window shows: the item is the bit number + 1 of the flag's place in
// the page file's table, the value our gadget flag.
struct T_FLAG_ROW {
    const char *name;
    uint32_t item;
    uint32_t flag;
};
// The order here is the order of the check boxes on screen. PropertiesMsg finds a row by its item,
// so each number must be unique and lie within 1 to 26; the gaps, such as 3 and 5, have no box.
constexpr T_FLAG_ROW kFlagRows[] = {
    {"Disabled", 1, GADGET_FLAGS_DISABLED},
    {"Hide gadget", 2, GADGET_FLAGS_NO_DISPLAY},
    {"Report drag", 4, GADGET_FLAGS_REPORT_DRAG},
    {"Solid background", 6, GADGET_FLAGS_SOLID},
    {"Passive", 7, GADGET_FLAGS_PASSIVE},
    {"Modify cursor", 9, GADGET_FLAGS_CURSOR},
    {"Auto size", 10, GADGET_FLAGS_AUTOSIZE},
    {"Horizontal", 11, GADGET_FLAGS_HORIZONTAL},
    {"Vertical", 12, GADGET_FLAGS_VERTICAL},
    {"Left justify", 13, GADGET_FLAGS_LEFT_JUSTIFY},
    {"Hilight", 14, GADGET_FLAGS_HILIGHT},
    {"Bold", 15, GADGET_FLAGS_BOLD},
    {"Italics", 16, GADGET_FLAGS_ITALICS},
    {"Push button", 17, GADGET_FLAGS_PUSH},
    {"No border", 18, GADGET_FLAGS_NO_BORDER},
    {"Depressed", 19, GADGET_FLAGS_PRESSED},
    {"Icon", 20, GADGET_FLAGS_ICON},
    {"Secret", 24, GADGET_FLAGS_SECRET},
    {"Display from right", 25, GADGET_FLAGS_FROM_RIGHT},
    {"Display from bottom", 26, GADGET_FLAGS_FROM_BOTTOM},
};

constexpr uint32_t D = GADGET_FLAGS_DISABLED, H = GADGET_FLAGS_NO_DISPLAY, R = GADGET_FLAGS_REPORT_DRAG,
                   S = GADGET_FLAGS_SOLID, C = GADGET_FLAGS_CURSOR, A = GADGET_FLAGS_AUTOSIZE,
                   X = GADGET_FLAGS_HORIZONTAL, Y = GADGET_FLAGS_VERTICAL, L = GADGET_FLAGS_LEFT_JUSTIFY,
                   I = GADGET_FLAGS_HILIGHT, B = GADGET_FLAGS_BOLD, T = GADGET_FLAGS_ITALICS, P = GADGET_FLAGS_PUSH,
                   N = GADGET_FLAGS_NO_BORDER, E = GADGET_FLAGS_PRESSED, O = GADGET_FLAGS_ICON,
                   Z = GADGET_FLAGS_SECRET, FR = GADGET_FLAGS_FROM_RIGHT, FB = GADGET_FLAGS_FROM_BOTTOM;

}  // namespace

// The returned mask decides which kFlagRows entries become check boxes in AddPropertyRows. A
// scroll bar, for one, gets the horizontal and vertical flags but no font styles. Types not
// listed, such as GADGET_TYPE_SCENE, give 0 and show no flag rows, while the rows for item code,
// hover text and colours still appear.
uint32_t OfferedGadgetFlags(uint16_t type)
{
    switch (type) {
    case GADGET_TYPE_BUTTON: return D | H | R | S | C | A | L | I | B | T | P | N | E | O | FR | FB;
    case GADGET_TYPE_SLIDER: return D | H | R | S | C | X | Y | N | E | FR | FB;
    case GADGET_TYPE_CHECK_BOX: return D | H | R | C | A | L | B | T | N | FR | FB;
    case GADGET_TYPE_DROP_BOX: return D | H | R | S | C | A | L | I | B | T | N | O | FR | FB;
    case GADGET_TYPE_TEXT: return D | H | R | C | A | L | B | T | N | O | FR | FB;
    case GADGET_TYPE_LIST_BOX: return D | H | R | S | C | X | Y | B | T | N | O | FR | FB;
    case GADGET_TYPE_GROUP: return D | H | R | C | L | I | B | T | N | FR | FB;
    case GADGET_TYPE_STRING: return D | H | R | S | C | A | L | B | T | N | Z | FR | FB;
    case GADGET_TYPE_RADIOBUTTON: return D | H | R | C | A | L | B | T | N | E | FR | FB;
    case GADGET_TYPE_COLOUR_FLAT: return D | H | R | C | N | O | FR | FB;
    case GADGET_TYPE_TREE: return D | H | R | S | C | B | T | N | FR | FB;
    case GADGET_TYPE_SCROLLBAR: return D | H | R | C | X | Y | N | FR | FB;
    default: return 0;
    }
}

// Creates the window with the parent's icon bank and then gives it a gadget handler, through which
// AddCombo creates its combo and the gadget lists are switched. Null comes back without a window
// manager, with a parent that is not a window, or when either step fails; a window whose handler
// could not be made is removed first, so callers never get one half built.
t_Window *NewLayoutbenchChild(t_Window *parent, const char *title, int16_t x, int16_t y, int16_t w, int16_t h,
                              uint32_t flags, uint32_t mask, t_WindowMessage message)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr || !IsWindow(parent)) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = x, init.y = y, init.w = w, init.h = h;
    init.flags = flags;
    init.idcmp = mask;
    init.message = message;
    init.parent = parent;
    init.icon_bank = parent->iconbank;
    auto *win = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(title), &init));
    if (win != nullptr && NewGadgetHandler(win) == nullptr) {
        RemoveWindow(win);
        return nullptr;
    }
    return win;
}

t_Window *RaiseChildNamed(t_Window *parent, const char *title)
{
    for (t_Node *n = IsWindow(parent) ? parent->children.head : nullptr; n != nullptr && n->succ != nullptr;
         n = n->succ) {
        auto *c = reinterpret_cast<t_Window *>(n);
        if (IsWindow(c) && c->node.name != nullptr && std::strcmp(c->node.name, title) == 0) {
            ISetActiveWindow(c);
            return c;
        }
    }
    return nullptr;
}

namespace {

// The properties record: the window's user data.
struct T_GADGET_PROPERTIES {
    // Stands first in both record types, so PropertiesOf and ActionEditorOf can compare it through
    // either cast before they know whose record the window holds.
    char tag[4];                   // "LBP"
    t_Window *page;
    t_gadget *gadget;
    t_gadget *combo;
    t_List *list;
    uint32_t offered;
    // The colours as the window opened, which a cancelled colour selector puts back.
    T_RGBA textorig, backorig;
    T_HSIA texthsiorig, backhsiorig;
    // The working colours. The colour gadgets and the selector are given pointers to these fields,
    // so the record must stay in place while they are in use.
    T_RGBA text, back;
    T_HSIA texthsi, backhsi;
    // Edited in place by the string gadgets. They stay text until ApplyStrings, or for cursor and
    // itemcode also a mouse-up on the field, turns them into numbers.
    char itemcode[32], min[32], max[32], step[32], cursor[32];
    char hover[256];
    t_gadget *cursorstring, *iconbutton, *iconbar;
    t_Window *selector;
};

// The action editor's record.
struct T_ACTION_EDITOR {
    char tag[4];                   // "LBA"
    t_Window *page;
    t_gadget *gadget;
    t_gadget *left, *right;
};

// The width of a bold label in the gadgets' font.
int16_t BoldWidth(const char *text)
{
    // The active font is global state, so it is swapped for the measurement and put back. The
    // style is reset while the gadget font is still active, before the old font returns.
    T_FONT *saved = _FontBase.active;
    _FontBase.active = _IntBase.prefs.GADGET_FONT;
    SetFontStyle(1);
    const int16_t w = int16_t(GetStringWidth(text));
    SetFontStyle(0);
    _FontBase.active = saved;
    return w;
}

// The step between rows. With a font 12 pixels high a row takes 16, and gadgets made line - 2 high
// leave 2 pixels between them.
int16_t LineHeight()
{
    return int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 4);
}

t_gadget *Add(t_Window *w, uint16_t type, const char *name, int16_t x, int16_t y, int16_t width, int16_t height,
              uint32_t item, uint32_t flags = 0)
{
    T_GADGETOBJECTINIT g{};
    g.type = type;
    g.x = x, g.y = y, g.base_width = uint16_t(width), g.base_height = uint16_t(height);
    g.item_code = item;
    g.flags = flags;
    return CreateGadget(w, name, g);
}

// The gadget edits the buffer itself, so the buffer must stay valid while the field is in use.
// size is its length in bytes, and max is the character count plus one for the closing zero: 30
// characters give 31, which fits a buffer of 32.
t_gadget *AddString(t_Window *w, const char *name, int16_t x, int16_t y, int16_t width, uint32_t item, char *buffer,
                    uint32_t size, uint32_t chars)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_STRING;
    g.x = x, g.y = y, g.base_width = uint16_t(width), g.base_height = uint16_t(LineHeight() - 2);
    g.item_code = item;
    g.max = int32_t(chars + 1);
    g.data = buffer;
    g.words[0] = size;
    return CreateGadget(w, name, g);
}

t_gadget *AddCheckBox(t_Window *w, const char *name, int16_t x, int16_t y, uint32_t item, bool ticked,
                      uint32_t action = kFlagAction)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_CHECK_BOX;
    g.x = x, g.y = y, g.base_width = 32, g.base_height = uint16_t(LineHeight() - 2);
    g.item_code = item;
    g.flags = GADGET_FLAGS_AUTOSIZE;
    g.action = action;
    g.init_val = ticked ? 1 : 0;
    return CreateGadget(w, name, g);
}

// A check box keeps its state in typedata as the plain number 1 or 0, not as a pointer to a
// record; IsTicked reads the same form.
void SetTicked(t_gadget *g, bool ticked)
{
    if (g != nullptr) {
        g->typedata = reinterpret_cast<void *>(uintptr_t(ticked ? 1 : 0));
    }
}

void SetDisabled(t_gadget *g, bool disabled)
{
    if (g != nullptr) {
        g->flags = disabled ? g->flags | GADGET_FLAGS_DISABLED : g->flags & ~GADGET_FLAGS_DISABLED;
    }
}

// A combo and its inner list, the list made current for filling.
T_COMBO *AddCombo(t_Window *w, int16_t x, int16_t y, int16_t width, int16_t height, uint32_t item, uint32_t flags,
                  uint32_t action = 0)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_COMBO;
    // The floor of 16 is applied while the size is still signed. A user area 10 wide less a margin
    // of 16 gives -6, which as uint16_t would be 65,530.
    g.x = x, g.y = y, g.base_width = uint16_t(std::max<int16_t>(width, 16)),
    g.base_height = uint16_t(std::max<int16_t>(height, 16));
    g.item_code = item;
    g.flags = flags;
    g.action = action;
    auto *combo = static_cast<T_COMBO *>(CreateObject(&w->gadgets->handler, const_cast<char *>("Combo"), &g));
    if (combo != nullptr) {
        // From here on new gadgets of this window go into the combo's own list, which is why
        // callers add their rows straight after. EndCombo must follow, or gadgets meant for the
        // window itself would land in the combo too.
        SaveSetGadgetList(w->gadgets, &combo->children);
    }
    return combo;
}

void EndCombo(t_Window *w, T_COMBO *combo)
{
    if (combo != nullptr) {
        // The scrolled area is worked out from the finished rows, so this comes after the last
        // one, and only then does the window's own list become current again.
        UpdateComboUserArea(combo->owner);
        RestoreGadgetList(w->gadgets);
    }
}

t_gadget *Find(t_List *list, uint32_t item)
{
    for (t_Node *n = list != nullptr ? list->head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        if (g->itemcode == item) {
            return g;
        }
    }
    return nullptr;
}

t_List *ComboList(t_gadget *combo)
{
    auto *c = combo != nullptr ? static_cast<T_COMBO *>(combo->typedata) : nullptr;
    return c != nullptr ? &c->children : nullptr;
}

bool IsEscape(uint32_t message, const void *data)
{
    // The data is a key message only when message is ACT_KEY, so that test has to come before the
    // cast.
    return message == ACT_KEY && data != nullptr && static_cast<const T_KEY_MSG *>(data)->code == KEYCODE_ESCAPE;
}

int32_t Clamped(const char *text, int32_t lo, int32_t hi)
{
    // Text without leading digits parses as 0, and strtoll stops at the largest value it can hold,
    // so any input ends within lo and hi: "70000" with a limit of 32,767 gives 32,767, and "-5"
    // with a lower limit of 0 gives 0.
    const long long v = std::strtoll(text, nullptr, 10);
    return int32_t(std::clamp<long long>(v, lo, hi));
}

// Texts that cannot stand in a page file lose their control characters.
void DropControls(char *text)
{
    // Works in place, as out never gets ahead of p. The cast keeps characters from 128 up, which a
    // signed char would make negative and drop.
    char *out = text;
    for (const char *p = text; *p != 0; p++) {
        if (static_cast<unsigned char>(*p) >= 32) {
            *out++ = *p;
        }
    }
    *out = 0;
}

// ---- gadget properties -----------------------------------------------------------------------------

T_GADGET_PROPERTIES *PropertiesOf(t_Window *w)
{
    auto *p = IsWindow(w) ? static_cast<T_GADGET_PROPERTIES *>(w->appdata) : nullptr;
    return p != nullptr && std::memcmp(p->tag, "LBP", 4) == 0 ? p : nullptr;
}

T_ACTION_EDITOR *ActionEditorOf(t_Window *w)
{
    auto *a = IsWindow(w) ? static_cast<T_ACTION_EDITOR *>(w->appdata) : nullptr;
    return a != nullptr && std::memcmp(a->tag, "LBA", 4) == 0 ? a : nullptr;
}

void SetGadgetColour(t_gadget *g, int which, const T_RGBA &c)
{
    g->colours[which] = GetConstantTRGBA(&c);
}

// Moves the edited texts into the gadget and its design record; numbers are forced into their
// ranges instead of being refused. CloseProperties calls it while the record still exists.
void ApplyStrings(T_GADGET_PROPERTIES *p)
{
    t_gadget *g = p->gadget;
    T_PAGE_GADGET *d = PageGadgetOf(g);
    if (d == nullptr) {
        return;
    }
    d->itemcode = uint32_t(Clamped(p->itemcode, 0, 0x7FFFFFFF));
    g->pointer = uint16_t(Clamped(p->cursor, 0, 255));
    if (g->type == GADGET_TYPE_SLIDER) {
        auto *s = static_cast<T_SLIDER *>(g->typedata);
        const int32_t lo = Clamped(p->min, -32768, 32767), hi = Clamped(p->max, -32768, 32767);
        // A range is taken only if min is below max; for 10 and 5 both old limits stay. The value
        // is then pulled into the new range, so 80 becomes 50 in a range of 0 to 50. The step
        // below is taken either way.
        if (s != nullptr && lo < hi) {
            s->minimum = lo, s->maximum = hi;
            s->value = std::clamp(s->value, lo, hi);
        }
        if (s != nullptr) {
            s->step = Clamped(p->step, -32768, 32767);
        }
    }
    DropControls(p->hover);
    SetGadgetHover(g, p->hover[0] != 0 ? p->hover : nullptr);
    DropControls(d->label);
    // The name field edits d->label directly, so the gadget's own name lags behind until this
    // point; it is replaced only for kinds that carry a label and only when the text changed.
    if (PageKinds[d->tool].labelled && std::strcmp(d->label, g->name.text != nullptr ? g->name.text : "") != 0) {
        AllocString(d->label, &g->name);
    }
}

void CloseProperties(t_Window *w, bool apply)
{
    T_GADGET_PROPERTIES *p = PropertiesOf(w);
    if (p != nullptr) {
        if (apply) {
            ApplyStrings(p);
        }
        // Cleared before the record is freed, so PropertiesOf no longer finds it from here on.
        w->appdata = nullptr;
        FreeMem(p, sizeof(*p));
    }
    RemoveWindow(w);
}

// The selector works on the record's own colour and is given item 1 for text or 2 for back, the
// numbers PropertiesMsg tests for in the requester messages.
void OpenColourSelector(t_Window *w, T_GADGET_PROPERTIES *p, bool text)
{
    T_COLOURSEL_INIT init{};
    init.owner = w;
    init.colour = text ? &p->text : &p->back;
    init.hsi = text ? &p->texthsi : &p->backhsi;
    init.mode = 3;
    init.item = text ? 1 : 2;
    init.name = text ? "Set text colour" : "Set back colour";
    p->selector = AddColourSelector(&init);
    if (p->selector != nullptr) {
        SetWindowSubTitle(p->selector, p->gadget->name.text);
    }
}

// Closing comes first, then the messages of the colour selector, then mouse-up, which is the only
// message that reaches the code after the switch. There data is taken as the clicked gadget and
// item tells which control it was.
uint32_t PropertiesMsg(t_Window *w, uint32_t item, uint32_t message, void *data)
{
    T_GADGET_PROPERTIES *p = PropertiesOf(w);
    // The window is created before its record is attached, so a message sent in between arrives
    // here without one; only a close request is acted on.
    if (p == nullptr) {
        if (message == ACT_TERMINATE) {
            RemoveWindow(w);
        }
        return 0;
    }
    T_PAGE_DOCUMENT *doc = FindPageDocument(p->page);
    t_gadget *g = p->gadget;
    if (message == ACT_TERMINATE || IsEscape(message, data)) {
        // Escape closes the same way as the close message, so it keeps the edited strings and does
        // not discard them.
        CloseProperties(w, true);
        return 1;
    }
    switch (message) {
    case ACT_FIRSTTIME_RUN:
        SetComboScrollBars(w, p->combo);
        return 0;
    case ACT_REQUESTER_OK:
    case ACT_REQUESTER_PREVIEW:
        if (item == 1 || item == 2) {
            // The text is colours[1] and the background colours[0]. A preview is written to the
            // gadget just as an Ok is, which is why a cancel has to put a colour back.
            SetGadgetColour(g, item == 1 ? 1 : 0, item == 1 ? p->text : p->back);
            if (doc != nullptr) {
                MarkPageModified(doc, true);
            }
        }
        return 0;
    case ACT_REQUESTER_CANCEL:
        if (item == 1 || item == 2) {
            // The colour returned to is the one from when the properties window opened, and the
            // working copy is reset with it so that both agree.
            SetGadgetColour(g, item == 1 ? 1 : 0, item == 1 ? p->textorig : p->backorig);
            (item == 1 ? p->text : p->back) = item == 1 ? p->textorig : p->backorig;
        }
        return 0;
    case ACT_LMOUSE_DROP:
        if ((item == ITEM_TEXT_COLOUR || item == ITEM_BACK_COLOUR) && data != nullptr &&
            static_cast<const t_gadget *>(data)->type == GADGET_TYPE_COLOUR_FLAT) {
            SetGadgetColour(g, item == ITEM_TEXT_COLOUR ? 1 : 0, item == ITEM_TEXT_COLOUR ? p->text : p->back);
            if (doc != nullptr) {
                MarkPageModified(doc, true);
            }
        }
        return 0;
    case ACT_LMOUSE_UP:
        break;
    default:
        // A string's entry: the values are taken at close.
        if (item >= ITEM_NAME && item <= 168 && doc != nullptr) {
            MarkPageModified(doc, true);
        }
        return 0;
    }
    const auto *source = static_cast<const t_gadget *>(data);
    T_PAGE_GADGET *d = PageGadgetOf(g);
    // Items 1 to 26 are the numbers of kFlagRows. The source type is checked as well, so only a
    // check box is read with IsTicked, which takes typedata as a number.
    if (item >= 1 && item <= 26 && source != nullptr && source->type == GADGET_TYPE_CHECK_BOX && d != nullptr) {
        for (const T_FLAG_ROW &row : kFlagRows) {
            if (row.item != item) {
                continue;
            }
            const bool on = IsTicked(source);
            g->flags = on ? g->flags | row.flag : g->flags & ~row.flag;
            // The gadget's flags change it as it stands on the page; designflags is what the boxes
            // are ticked from when the window opens again. Both have to change together.
            d->designflags = on ? d->designflags | row.flag : d->designflags & ~row.flag;
            if (row.flag == GADGET_FLAGS_CURSOR) {
                SetDisabled(p->cursorstring, !on);
            } else if (row.flag == GADGET_FLAGS_ICON) {
                SetDisabled(p->iconbutton, !on);
                SetDisabled(p->iconbar, !on);
            } else if (row.flag == GADGET_FLAGS_AUTOSIZE && on) {
                SizeGadgetToContent(g);
            }
            RecalcUserSize(p->page);
        }
        if (doc != nullptr) {
            MarkPageModified(doc, true);
        }
        return 1;
    }
    switch (item) {
    case ITEM_CURSOR:
        g->pointer = uint16_t(Clamped(p->cursor, 0, 255));
        break;
    case ITEM_ITEMCODE:
        if (d != nullptr) {
            d->itemcode = uint32_t(Clamped(p->itemcode, 0, 0x7FFFFFFF));
        }
        break;
    case ITEM_TEXT_COLOUR:
    case ITEM_BACK_COLOUR:
        OpenColourSelector(w, p, item == ITEM_TEXT_COLOUR);
        break;
    case ITEM_ACTIONS:
        // OpenActionEditor takes no gadget and works on the page's current one, so this gadget
        // must be made current first.
        SetCurrentGadget(p->page, g);
        OpenActionEditor(p->page);
        break;
    default:
        if (item < ITEM_NAME || item > 168) {
            return 0;
        }
        break;
    }
    if (doc != nullptr) {
        MarkPageModified(doc, true);
    }
    return 1;
}

// Builds the rows from top to bottom, with y as the running position. AddCombo must have made the
// combo's list current, and p must already hold the colours, texts and offered flags, since the
// gadgets are filled from it.
void AddPropertyRows(t_Window *w, T_GADGET_PROPERTIES *p)
{
    t_gadget *g = p->gadget;
    T_PAGE_GADGET *d = PageGadgetOf(g);
    const int16_t line = LineHeight();
    int16_t y = 0, control = 0;
    // The control stands right of its label.
    const auto label = [&](const char *text) {
        // Besides adding the label this sets control, so it has to be called before the field that
        // is placed with it. A text 60 pixels wide gives a label of 64 and a field starting at 68.
        const int16_t width = int16_t(BoldWidth(text) + 4);
        Add(w, GADGET_TYPE_TEXT, text, 0, y, width, int16_t(line - 2), 0, kBoldLabel);
        control = int16_t(width + 4);
    };
    if (PageKinds[d->tool].labelled && g->type != GADGET_TYPE_COLOUR_FLAT) {
        label("Gadget name");
        AddString(w, "Gadget Name string", control, y, 120, ITEM_NAME, d->label, sizeof(d->label), 120);
        y = int16_t(y + line);
    }
    if (g->type == GADGET_TYPE_SLIDER) {
        char *texts[3] = {p->min, p->max, p->step};
        const char *names[3] = {"Slider min", "Slider max", "Slider step"};
        for (int i = 0; i < 3; i++) {
            label(names[i]);
            AddString(w, names[i], control, y, 48, ITEM_SLIDER_MIN + uint32_t(i), texts[i], 32, 16);
            y = int16_t(y + line);
        }
    }
    label("Gadget item code");
    AddString(w, "Gadget ItemCode", control, y, 48, ITEM_ITEMCODE, p->itemcode, 32, 16);
    y = int16_t(y + line);
    label("Hover text");
    AddString(w, "Gadget hover string", control, y, 120, ITEM_NAME, p->hover, sizeof(p->hover), 120);
    y = int16_t(y + line);
    label("Text colour");
    T_COLOUR_GADGET text{&p->text, &p->texthsi, 0, 0}, back{&p->back, &p->backhsi, 0, 0};
    T_GADGETOBJECTINIT c{};
    c.type = GADGET_TYPE_COLOUR_FLAT;
    c.x = control, c.y = y, c.base_width = 32, c.base_height = uint16_t(line - 2);
    c.item_code = ITEM_TEXT_COLOUR;
    c.data = &text;
    CreateGadget(w, "Colour", c);
    y = int16_t(y + line);
    label("background colour");
    c.x = control, c.y = y, c.item_code = ITEM_BACK_COLOUR, c.data = &back;
    CreateGadget(w, "Colour", c);
    y = int16_t(y + line);
    for (const T_FLAG_ROW &row : kFlagRows) {
        if ((p->offered & row.flag) == 0) {
            continue;
        }
        const bool on = (d->designflags & row.flag) != 0;
        AddCheckBox(w, row.name, 0, y, row.item, on);
        y = int16_t(y + line);
        // A flag with settings of its own gets them indented below its box. The gadgets are kept
        // in the record, so PropertiesMsg can enable or disable them when the box changes.
        if (row.flag == GADGET_FLAGS_CURSOR) {
            p->cursorstring = AddString(w, "String Gad", 16, y, int16_t(3 * line), ITEM_CURSOR, p->cursor, 32, 30);
            SetDisabled(p->cursorstring, !on);
            y = int16_t(y + line);
        } else if (row.flag == GADGET_FLAGS_ICON) {
            const char *bank = g->iconbank != nullptr && g->iconbank->resource.node.name != nullptr
                                   ? g->iconbank->resource.node.name
                                   : "No icon bank";
            p->iconbutton = Add(w, GADGET_TYPE_BUTTON, bank, 16, y, 120, int16_t(line - 2), ITEM_ICONBANK);
            SetDisabled(p->iconbutton, !on);
            y = int16_t(y + line);
            T_GADGETOBJECTINIT s{};
            s.type = GADGET_TYPE_SCROLLBAR;
            s.x = 16, s.y = y, s.base_width = 120, s.base_height = uint16_t(line - 4);
            s.item_code = ITEM_ICONINDEX;
            s.flags = GADGET_FLAGS_HORIZONTAL;
            s.min = 0, s.max = 64, s.step = 1, s.init_val = g->icon, s.mark_width = 4;
            p->iconbar = CreateGadget(w, "icon index scroll bar", s);
            SetDisabled(p->iconbar, !on);
            y = int16_t(y + line);
        }
    }
    Add(w, GADGET_TYPE_BUTTON, "Gadget actions...", 0, y, 120, int16_t(line - 2), ITEM_ACTIONS, GADGET_FLAGS_PUSH);
}

}  // namespace

// Looks through the page's children for either kind of editor whose record names this gadget. A
// window's tag can match only one of the two lookups, and windows without a record are passed
// over. With both editors open, the one earlier in the child list is returned.
t_Window *FindGadgetWindow(t_Window *page, t_gadget *gadget)
{
    if (!IsWindow(page)) {
        return nullptr;
    }
    for (t_Node *n = page->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        const T_GADGET_PROPERTIES *p = PropertiesOf(w);
        const T_ACTION_EDITOR *a = ActionEditorOf(w);
        if ((p != nullptr && p->gadget == gadget) || (a != nullptr && a->gadget == gadget)) {
            return w;
        }
    }
    return nullptr;
}

// Keeps to one window per gadget: an existing one is made active and returned. Otherwise the
// window, the record, the copies of the gadget's values and the rows are made in that order,
// because the later steps use the earlier ones. Null means the page or gadget has no design data,
// or that the window or record could not be made.
t_Window *OpenGadgetProperties(t_Window *page, t_gadget *gadget)
{
    T_PAGE_GADGET *d = PageGadgetOf(gadget);
    if (FindPageDocument(page) == nullptr || d == nullptr) {
        return nullptr;
    }
    for (t_Node *n = page->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if (const T_GADGET_PROPERTIES *p = PropertiesOf(w); p != nullptr && p->gadget == gadget) {
            ISetActiveWindow(w);
            return w;
        }
    }
    int16_t mouse[2];
    GetMouseXY(mouse);
    t_Window *w = NewLayoutbenchChild(page, kPropertiesTitle, int16_t(mouse[0] - 64), int16_t(mouse[1] - 64), 240, 240,
                                      0x274, 0x4C414, PropertiesMsg);
    auto *p = w != nullptr ? static_cast<T_GADGET_PROPERTIES *>(AllocMemC(sizeof(T_GADGET_PROPERTIES))) : nullptr;
    if (p == nullptr) {
        if (w != nullptr) {
            RemoveWindow(w);
        }
        return nullptr;
    }
    std::memcpy(p->tag, "LBP", 4);
    p->page = page;
    p->gadget = gadget;
    p->offered = OfferedGadgetFlags(gadget->type);
    IntToRGBA(gadget->colours[1], &p->textorig);
    IntToRGBA(gadget->colours[0], &p->backorig);
    RGBToHSI(&p->textorig, &p->texthsiorig);
    RGBToHSI(&p->backorig, &p->backhsiorig);
    p->text = p->textorig, p->back = p->backorig;
    p->texthsi = p->texthsiorig, p->backhsi = p->backhsiorig;
    std::snprintf(p->itemcode, sizeof(p->itemcode), "%u", d->itemcode);
    std::snprintf(p->cursor, sizeof(p->cursor), "%u", unsigned(gadget->pointer));
    if (gadget->type == GADGET_TYPE_SLIDER) {
        if (const auto *s = static_cast<const T_SLIDER *>(gadget->typedata)) {
            std::snprintf(p->min, sizeof(p->min), "%d", s->minimum);
            std::snprintf(p->max, sizeof(p->max), "%d", s->maximum);
            std::snprintf(p->step, sizeof(p->step), "%d", s->step);
        }
    }
    std::snprintf(p->hover, sizeof(p->hover), "%s", gadget->hover.text != nullptr ? gadget->hover.text : "");
    w->appdata = p;
    SetWindowSubTitle(w, gadget->name.text);
    // The user area has to be up to date before the combo is sized from it: 8 pixels are left free
    // on each side, so an area 224 wide gives a combo of 208.
    RecalcUserSize(w);
    T_COMBO *combo = AddCombo(w, 8, 8, int16_t(w->user.w - 16), int16_t(w->user.h - 16), ITEM_COMBO, 0x20C08, 16);
    if (combo != nullptr) {
        p->combo = combo->owner;
        p->list = &combo->children;
        AddPropertyRows(w, p);
        EndCombo(w, combo);
    }
    return w;
}

// ---- the action editor --------------------------------------------------------------------------------

namespace {

// Items must be unique across both tables and clear of 1 and 2, the combos, and 12 to 14, the
// buttons, since ActionEditorMsg searches the two tables as one.
struct T_ACTION_BOX {
    const char *name;
    uint32_t item;
    uint32_t bits;
};
constexpr T_ACTION_BOX kLeftBoxes[] = {
    {"Left Down", 3, ACT_LMOUSE_DOWN}, {"Left Up", 4, ACT_LMOUSE_UP}, {"Left Double Click", 5, ACT_LMOUSE_DBL},
    {"Left Drop", 6, ACT_LMOUSE_DROP}, {"Wheel", 7, ACT_MOUSE_WHEEL},
};
constexpr T_ACTION_BOX kRightBoxes[] = {
    {"Right Down", 8, ACT_RMOUSE_DOWN}, {"Right Up", 9, ACT_RMOUSE_UP}, {"Right Double Click", 10, ACT_RMOUSE_DBL},
    {"Right Drop", 11, ACT_RMOUSE_DROP},
};
constexpr std::span<const T_ACTION_BOX> kSides[2] = {kLeftBoxes, kRightBoxes};   // the left combo's, the right's

void TickActionBoxes(T_ACTION_EDITOR *a, uint32_t action)
{
    for (int side = 0; side < 2; side++) {
        for (const T_ACTION_BOX &b : kSides[side]) {
            SetTicked(Find(ComboList(side == 0 ? a->left : a->right), b.item), (action & b.bits) == b.bits);
        }
    }
}

void CloseActionEditor(t_Window *w)
{
    if (T_ACTION_EDITOR *a = ActionEditorOf(w)) {
        w->appdata = nullptr;
        FreeMem(a, sizeof(*a));
    }
    RemoveWindow(w);
}

// Box changes go into designaction at once, so Ok only has to close. Cancel undoes them by writing
// back the action saved when the editor opened. A message without a usable record is ignored
// unless it asks to close.
uint32_t ActionEditorMsg(t_Window *w, uint32_t item, uint32_t message, void *data)
{
    T_ACTION_EDITOR *a = ActionEditorOf(w);
    T_PAGE_GADGET *d = a != nullptr ? PageGadgetOf(a->gadget) : nullptr;
    if (message == ACT_TERMINATE || d == nullptr) {
        if (message == ACT_TERMINATE) {
            CloseActionEditor(w);
        }
        return message == ACT_TERMINATE ? 1 : 0;
    }
    if (message == ACT_FIRSTTIME_RUN) {
        SetComboScrollBars(w, a->left);
        SetComboScrollBars(w, a->right);
        return 0;
    }
    if (message != ACT_LMOUSE_UP) {
        return 0;
    }
    const auto *source = static_cast<const t_gadget *>(data);
    for (std::span<const T_ACTION_BOX> table : kSides) {
        for (const T_ACTION_BOX &b : table) {
            if (b.item == item && source != nullptr && source->type == GADGET_TYPE_CHECK_BOX) {
                d->designaction = IsTicked(source) ? d->designaction | b.bits : d->designaction & ~b.bits;
                if (T_PAGE_DOCUMENT *doc = FindPageDocument(a->page)) {
                    MarkPageModified(doc, true);
                }
                return 1;
            }
        }
    }
    switch (item) {
    case 12:
        // Groups default to no actions, other kinds to PAGE_DESIGN_ACTION; the boxes are then set
        // from the result so they show what is stored.
        d->designaction = PageKinds[d->tool].group ? 0 : PAGE_DESIGN_ACTION;
        TickActionBoxes(a, d->designaction);
        return 1;
    case 13:
        CloseActionEditor(w);
        return 1;
    case 14:
        d->designaction = d->savedaction;
        CloseActionEditor(w);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

// Edits the page's current gadget; without a design record for it no window opens. The window is
// created only 4 wide and gets its real size from ResizeWindowToContents at the end, after the
// gadgets are in place.
t_Window *OpenActionEditor(t_Window *page)
{
    t_gadget *g = FindPageDocument(page) != nullptr ? GetCurrentGadget(page) : nullptr;
    T_PAGE_GADGET *d = PageGadgetOf(g);
    if (d == nullptr) {
        return nullptr;
    }
    t_Window *w = NewLayoutbenchChild(page, kActionTitle, 187, 173, 4, 179, 0x274, 0x24486, ActionEditorMsg);
    auto *a = w != nullptr ? static_cast<T_ACTION_EDITOR *>(AllocMemC(sizeof(T_ACTION_EDITOR))) : nullptr;
    if (a == nullptr) {
        if (w != nullptr) {
            RemoveWindow(w);
        }
        return nullptr;
    }
    std::memcpy(a->tag, "LBA", 4);
    a->page = page;
    a->gadget = g;
    // The state Cancel returns to, so it must be saved before a box can be clicked.
    d->savedaction = d->designaction;
    d->saveditemcode = d->itemcode;
    d->savedflags = d->designflags;
    w->appdata = a;
    SetWindowSubTitle(w, g->name.text);
    const int16_t line = LineHeight();
    Add(w, GADGET_TYPE_TEXT, "Left Button", 6, 4, 120, int16_t(line - 2), 0, kBoldLabel);
    Add(w, GADGET_TYPE_TEXT, "Right Button", 156, 4, 120, int16_t(line - 2), 0, kBoldLabel);
    for (int side = 0; side < 2; side++) {
        T_COMBO *combo = AddCombo(w, side == 0 ? 4 : 148, int16_t(line + 12), 140, 96, uint32_t(side + 1), 0xC08);
        if (combo == nullptr) {
            continue;
        }
        (side == 0 ? a->left : a->right) = combo->owner;
        int16_t y = 4;
        for (const T_ACTION_BOX &b : kSides[side]) {
            AddCheckBox(w, b.name, 4, y, b.item, (d->designaction & b.bits) == b.bits, kFlagAction);
            y = int16_t(y + line);
        }
        EndCombo(w, combo);
    }
    const uint32_t bottom = GADGET_FLAGS_FROM_BOTTOM | GADGET_FLAGS_PUSH | GADGET_FLAGS_AUTOSIZE;
    const int16_t by = int16_t(line + 4);
    Add(w, GADGET_TYPE_BUTTON, "Defaults", 4, by, 60, int16_t(line), 12, bottom);
    t_gadget *ok = Add(w, GADGET_TYPE_BUTTON, "Ok", 0, by, 30, int16_t(line), 13, bottom | GADGET_FLAGS_FROM_RIGHT);
    if (ok != nullptr) {
        // The place is counted from the right edge and depends on the width the created gadget
        // has, so x is set only now. An Ok 30 wide gets 34, and a Cancel 50 wide gets 34 + 12 + 50
        // = 96, which leaves 12 pixels between them.
        ok->basex = ok->x = int16_t(4 + ok->width);
    }
    t_gadget *cancel =
        Add(w, GADGET_TYPE_BUTTON, "Cancel", 0, by, 50, int16_t(line), 14, bottom | GADGET_FLAGS_FROM_RIGHT);
    if (cancel != nullptr && ok != nullptr) {
        cancel->basex = cancel->x = int16_t(ok->basex + 12 + cancel->width);
    }
    RecalcUserSize(w);
    ResizeWindowToContents(w);
    return w;
}

// ---- window properties --------------------------------------------------------------------------------

namespace {

// The field x is the indent and shows which box depends on which: those at 12 belong under the
// title bar or border box above them, the one at 20 under Always in front.
struct T_WINDOW_BOX {
    const char *name;
    uint32_t item;
    uint32_t flag;
    int16_t x;
};
constexpr T_WINDOW_BOX kWindowBoxes[] = {
    {"Window as Backdrop", 2, WF_BACKDROP, 4},   {"Open FullScreen", 5, WF_OPEN_FULLSCREEN, 4},
    {"Title Bar", 12, WF_TITLE, 4},              {"Minimise Gadget", 6, WF_MINIMISE, 12},
    {"Maximise Gadget", 7, WF_MAXIMISE, 12},     {"Close Gadget", 8, WF_CLOSE, 12},
    {"Move Allowed", 13, WF_MOVE, 12},           {"Always in front", 14, WF_IN_FRONT, 12},
    {"Let user modify", 15, WF_IN_FRONT_MODIFY, 20}, {"Border", 10, WF_BORDER, 4},
    {"Resize allowed", 11, WF_RESIZE, 12},       {"AltF4 Closes window", 16, WF_ALTF4, 4},
    {"Clear ZBuffer", 17, WF_CLEAR_ZBUFFER, 4},  {"See through", 18, WF_SEETHROUGH, 4},
    {"No background", 19, WF_NO_BACK, 4},
};
constexpr uint32_t kUnderTitle[] = {6, 7, 8, 13, 14, 15};
constexpr uint32_t kWindowNameItem = 22;

t_Window *PageOfChild(t_Window *w)
{
    return IsWindow(w) ? static_cast<t_Window *>(w->parent) : nullptr;
}

// Disables the boxes that depend on a title bar or, for item 11, on a border. It reads
// page->flags, so it has to run after a flag change, and it needs the combo to be filled already.
void CheckWindowBoxes(t_Window *w, t_Window *page)
{
    t_List *list = nullptr;
    for (t_Node *n = w->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        if (g->type == GADGET_TYPE_COMBO) {
            list = ComboList(g);
        }
    }
    for (uint32_t item : kUnderTitle) {
        SetDisabled(Find(list, item), (page->flags & WF_TITLE) == 0);
    }
    SetDisabled(Find(list, 11), (page->flags & WF_BORDER) == 0);
}

// Stored as x, y, width and height. A width of 0 in the configuration counts as nothing stored, so
// the openers then use their own size.
void StoreRect(int16_t *rect, const t_Window *w)
{
    rect[0] = w->pos.x, rect[1] = w->pos.y, rect[2] = w->pos.w, rect[3] = w->pos.h;
}

// The close message stores the window's rectangle for the next opening, while Escape closes
// without storing it. Both come before the test for a document, so the window can be closed even
// when its page has none.
uint32_t WindowPropertiesMsg(t_Window *w, uint32_t item, uint32_t message, void *data)
{
    t_Window *page = PageOfChild(w);
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (message == ACT_TERMINATE) {
        StoreRect(LayoutbenchConfig()->propertiesrect, w);
        RemoveWindow(w);
        return 1;
    }
    if (IsEscape(message, data)) {
        RemoveWindow(w);
        return 1;
    }
    if (doc == nullptr) {
        return 0;
    }
    if (message == ACT_FIRSTTIME_RUN) {
        for (t_Node *n = w->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
            if (reinterpret_cast<t_gadget *>(n)->type == GADGET_TYPE_COMBO) {
                SetComboScrollBars(w, reinterpret_cast<t_gadget *>(n));
            }
        }
        return 0;
    }
    if (message != ACT_LMOUSE_UP) {
        if (item == kWindowNameItem) {
            DropControls(doc->name);
            MarkPageModified(doc, true);
        }
        return 0;
    }
    const auto *source = static_cast<const t_gadget *>(data);
    if (item == 20) {
        OpenSourceFileInfo(page);
        return 1;
    }
    if (item == 21) {
        OpenMessageControl(page);
        return 1;
    }
    for (const T_WINDOW_BOX &b : kWindowBoxes) {
        if (b.item != item || source == nullptr || source->type != GADGET_TYPE_CHECK_BOX) {
            continue;
        }
        const bool on = IsTicked(source);
        page->flags = on ? page->flags | b.flag : page->flags & ~b.flag;
        switch (b.flag) {
        case WF_BACKDROP:
            if (on) {
                WindowToBack(page);
            }
            break;
        case WF_BORDER:
            // The border is a handler of its own, so the flag and doc->border have to be kept in
            // step; testing doc->border prevents a second handler or a second delete. The width is
            // set before the handler is made and goes back to 0 without one.
            if (!on && doc->border != nullptr) {
                DelHandler(doc->border);
                doc->border = nullptr;
                page->bordersize = 0;
            } else if (on && doc->border == nullptr) {
                page->bordersize = uint16_t(_IntBase.prefs.BORDER_WIDTH);
                doc->border = NewBorderHandler(page);
            }
            break;
        case WF_TITLE:
            if (on && doc->titlebar == nullptr) {
                doc->titlebar = NewTitleBarHandler(page);
            } else if (!on && doc->titlebar != nullptr) {
                DelHandler(doc->titlebar);
                doc->titlebar = nullptr;
            }
            break;
        default:
            break;
        }
        // A border or title bar takes room from the user area, so the area is worked out again
        // after either changes.
        RecalcUserSize(page);
        CheckWindowBoxes(w, page);
        MarkPageModified(doc, true);
        return 1;
    }
    return 0;
}

}  // namespace

t_Window *OpenWindowProperties(t_Window *page)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr) {
        return nullptr;
    }
    t_Window *w = NewLayoutbenchChild(page, kWindowTitle, 32, 32, 64, 32, 0x274, 0x414, WindowPropertiesMsg);
    if (w == nullptr) {
        return nullptr;
    }
    SetWindowSubTitle(w, doc->name);
    // The value fh is the bare font height. With 12 pixels the combo runs from 28 to 124, and the
    // name label below starts at fh + 116 = 128.
    const int16_t fh = int16_t(LineHeight() - 4), line = LineHeight();
    Add(w, GADGET_TYPE_TEXT, "Window Flags", 8, 8, 160, int16_t(line - 2), 0, kBoldLabel);
    T_COMBO *combo = AddCombo(w, 12, int16_t(fh + 16), 170, 96, 1, 0xC28);
    if (combo != nullptr) {
        int16_t y = 4;
        for (const T_WINDOW_BOX &b : kWindowBoxes) {
            AddCheckBox(w, b.name, b.x, y, b.item, (page->flags & b.flag) != 0);
            y = int16_t(y + line);
        }
        EndCombo(w, combo);
    }
    int16_t y = int16_t(fh + 116);
    Add(w, GADGET_TYPE_TEXT, "Window Name", 4, y, 160, int16_t(line - 2), 0, kBoldLabel);
    y = int16_t(y + line);
    AddString(w, "Window name string", 4, y, 160, kWindowNameItem, doc->name, sizeof(doc->name), 127);
    y = int16_t(y + line);
    Add(w, GADGET_TYPE_BUTTON, "Set Idcmp", 4, y, 80, int16_t(line), 21, GADGET_FLAGS_PUSH);
    y = int16_t(y + line + 2);
    t_gadget *source = Add(w, GADGET_TYPE_BUTTON, "Source file...", 4, y, 80, int16_t(line), 20, GADGET_FLAGS_PUSH);
    SetDisabled(source, doc->declarations == 0);
    CheckWindowBoxes(w, page);
    RecalcUserSize(w);
    ResizeWindowToContents(w);
    const int16_t *r = LayoutbenchConfig()->propertiesrect;
    // A stored rectangle replaces the size fitted just above, so this has to come last.
    if (r[2] != 0) {
        IMoveWindow(w, r[0], r[1], 1);
        SizeWindow(w, r[2], r[3]);
    }
    return w;
}

// ---- message control --------------------------------------------------------------------------------------

namespace {

void FitCombo(t_Window *w)
{
    RecalcUserSize(w);
    for (t_Node *n = w->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        if (g->type == GADGET_TYPE_COMBO) {
            g->basewidth = g->width = uint16_t(std::max<int16_t>(w->user.w, 16));
            g->baseheight = g->height = uint16_t(std::max<int16_t>(w->user.h, 16));
            SetComboScrollBars(w, g);
        }
    }
}

// Only the document's pagemask is changed here; the message mask of the open page window is left
// as it is.
uint32_t MessageControlMsg(t_Window *w, uint32_t item, uint32_t message, void *data)
{
    t_Window *page = PageOfChild(w);
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    switch (message) {
    case ACT_TERMINATE:
        StoreRect(LayoutbenchConfig()->messagerect, w);
        RemoveWindow(w);
        return 1;
    case ACT_WINDOW_RESIZE:
    case ACT_FIRSTTIME_RUN:
        FitCombo(w);
        return 0;
    case ACT_KEY:
        if (IsEscape(message, data)) {
            RemoveWindow(w);
            return 1;
        }
        return 0;
    case ACT_LMOUSE_UP: {
        const auto *source = static_cast<const t_gadget *>(data);
        uint32_t count = 0;
        // The table ends at an entry with null text. Item 2 + i stands for entry i, so item 5 is
        // entry 3; the count keeps an item beyond the last box from reading past the table.
        while (PageMaskNames[count].text != nullptr) {
            count++;
        }
        if (doc == nullptr || source == nullptr || source->type != GADGET_TYPE_CHECK_BOX || item < 2 ||
            item >= 2 + count) {
            return 0;
        }
        const uint32_t bit = PageMaskNames[item - 2].code;
        doc->pagemask = IsTicked(source) ? doc->pagemask | bit : doc->pagemask & ~bit;
        MarkPageModified(doc, true);
        return 1;
    }
    default:
        return 0;
    }
}

}  // namespace

t_Window *OpenMessageControl(t_Window *page)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr) {
        return nullptr;
    }
    // One such window per page, found by its title; opening it again only brings up the one that
    // is there.
    if (t_Window *open = RaiseChildNamed(page, kMessageTitle)) {
        return open;
    }
    static constexpr int16_t kFirstRect[4] = {32, 32, 340, 200};
    const int16_t *stored = LayoutbenchConfig()->messagerect;
    const int16_t *r = stored[2] != 0 ? stored : kFirstRect;
    t_Window *w = NewLayoutbenchChild(page, kMessageTitle, r[0], r[1], r[2], r[3], 0x27C, 0x454, MessageControlMsg);
    if (w == nullptr) {
        return nullptr;
    }
    w->UserAreaColour = _IntBase.prefs.colours.SYSTEM_AREA;
    SetWindowSubTitle(w, doc->name);
    RecalcUserSize(w);
    T_COMBO *combo = AddCombo(w, 0, 0, w->user.w, w->user.h, 1, 0xC08);
    if (combo != nullptr) {
        const int16_t line = LineHeight();
        int16_t y = 8;
        for (uint32_t i = 0; PageMaskNames[i].text != nullptr; i++) {
            // MakeReadable works on the text it is given, so it gets a copy cut to 63 characters
            // and the table keeps the names that ReadWindow looks up.
            char label[64];
            std::snprintf(label, sizeof(label), "%s", PageMaskNames[i].text);
            MakeReadable(label);
            AddCheckBox(w, label, 8, y, 2 + i, (doc->pagemask & PageMaskNames[i].code) != 0, 16);
            y = int16_t(y + line);
        }
        EndCombo(w, combo);
    }
    return w;
}

// ---- source file information ---------------------------------------------------------------------------------

namespace {

uint32_t SourceInfoMsg(t_Window *w, uint32_t, uint32_t message, void *)
{
    if (message == ACT_TERMINATE) {
        RemoveWindow(w);
        return 1;
    }
    return 0;
}

}  // namespace

t_Window *OpenSourceFileInfo(t_Window *page)
{
    if (FindPageDocument(page) == nullptr) {
        return nullptr;
    }
    t_Window *w = NewLayoutbenchChild(page, kSourceTitle, 176, 239, 562, 293, 0x3FC, IDCMP_TERMINATE, SourceInfoMsg);
    if (w == nullptr) {
        return nullptr;
    }
    // Positions and sizes are fixed for a window of 562 by 293 and do not use LineHeight, unlike
    // the other windows here.
    Add(w, GADGET_TYPE_TEXT, "Filename:", 12, 248, 145, 13, 0, GADGET_FLAGS_NO_BORDER);
    Add(w, GADGET_TYPE_LIST_BOX, "My Listbox", 10, 9, 534, 232, 1, GADGET_FLAGS_SOLID);
    Add(w, GADGET_TYPE_BUTTON, "Ok", 510, 247, 26, 15, 2, GADGET_FLAGS_PUSH);
    return w;
}
