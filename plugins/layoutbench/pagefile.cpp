// The page source file as SavePage writes it: the value-name tables, the MESSAGE, PAGE,
// WINDOW and GADGET sections through the atomic save stream, the backup, and the tab links
// turned from numbers into item codes. Texts are written as C string literals with "\" and
// the double quote escaped, names inside comments with "*/" broken, so no page text can
// put code into the program that compiles the file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/savestream.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "intuition/msgbox.h"
#include "intuition/progress.h"
#include "intuition/window.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/private.h"

// ---- the tables ------------------------------------------------------------------------------

const T_VAL2STRING PageWindowFlagNames[] = {
    {WF_BACKDROP, "WF_BACKDROP"}, {WF_OPEN_FULLSCREEN, "WF_OPEN_FULLSCREEN"}, {WF_CLOSE, "WF_CLOSE"},
    {WF_RESIZE, "WF_RESIZE"}, {WF_TITLE, "WF_TITLE"}, {WF_MOVE, "WF_MOVE"}, {WF_BORDER, "WF_BORDER"},
    {WF_MAXIMISE, "WF_MAXIMISE"}, {WF_MINIMISE, "WF_MINIMISE"}, {WF_CHILD, "WF_CHILD"},
    {WF_DEPENDANT, "WF_DEPENDANT"}, {WF_CLIP_PARENT, "WF_CLIP_PARENT"}, {WF_IN_FRONT_MODIFY, "WF_IN_FRONT_MODIFY"},
    {WF_NO_MOUSE, "WF_NO_MOUSE"}, {WF_NO_BACK, "WF_NO_BACK"}, {WF_IN_FRONT, "WF_IN_FRONT"},
    {WF_TASKBAR, "WF_TASKBAR"}, {WF_ALTF4, "WF_ALTF4"}, {WF_CLEAR_ZBUFFER, "WF_CLEAR_ZBUFFER"},
    {WF_SEETHROUGH, "WF_SEETHROUGH"}, {0, ""}, {0, nullptr},
};

// WriteMessage walks this table and PageCaseNames with one index, so both must list the same
// events in the same order. Insert, move or remove entries in pairs. The entry with the empty text
// ends the loops in this file.
const T_VAL2STRING PageMaskNames[] = {
    {IDCMP_LOOSE_CONTEXT, "IDCMP_LOOSE_CONTEXT"}, {IDCMP_GAIN_CONTEXT, "IDCMP_GAIN_CONTEXT"},
    {IDCMP_TERMINATE, "IDCMP_TERMINATE"}, {IDCMP_HOVER, "IDCMP_HOVER"}, {IDCMP_KEY, "IDCMP_KEY"},
    {IDCMP_WINDOW_MOVE, "IDCMP_WINDOW_MOVE"}, {IDCMP_WINDOW_RESIZE, "IDCMP_WINDOW_RESIZE"},
    {IDCMP_REQUESTER_OK, "IDCMP_REQUESTER_OK"}, {IDCMP_REQUESTER_CANCEL, "IDCMP_REQUESTER_CANCEL"},
    {IDCMP_REQUESTER_RETRY, "IDCMP_REQUESTER_RETRY"}, {IDCMP_REQUESTER_ABORT, "IDCMP_REQUESTER_ABORT"},
    {IDCMP_REQUESTER_PREVIEW, "IDCMP_REQUESTER_PREVIEW"}, {IDCMP_REQUESTER_TERMINATE, "IDCMP_REQUESTER_TERMINATE"},
    {IDCMP_MENU_OPEN, "IDCMP_MENU_OPEN"}, {IDCMP_RECEIVE_OBJECT, "IDCMP_RECEIVE_OBJECT"},
    {IDCMP_FIRSTTIME_RUN, "IDCMP_FIRSTTIME_RUN"}, {IDCMP_TITLEBAR, "IDCMP_TITLEBAR"},
    {IDCMP_REFRESH_DAMAGED, "IDCMP_REFRESH_DAMAGED"}, {IDCMP_EXTERNAL_REBUILD, "IDCMP_EXTERNAL_REBUILD"},
    {IDCMP_INTERNAL_REBUILD, "IDCMP_INTERNAL_REBUILD"}, {0, ""}, {0, nullptr},
};

// Entry i names the message case for the mask bit in PageMaskNames[i]. If the two tables drift
// apart, the saved function answers the wrong event, and the index could run past the end of this
// table.
const T_VAL2STRING PageCaseNames[] = {
    {ACT_LOOSE_CONTEXT, "ACT_LOOSE_CONTEXT"}, {ACT_GAIN_CONTEXT, "ACT_GAIN_CONTEXT"},
    {ACT_TERMINATE, "ACT_TERMINATE"}, {ACT_HOVER, "ACT_HOVER"}, {ACT_KEY, "ACT_KEY"},
    {ACT_WINDOW_MOVE, "ACT_WINDOW_MOVE"}, {ACT_WINDOW_RESIZE, "ACT_WINDOW_RESIZE"},
    {ACT_REQUESTER_OK, "ACT_REQUESTER_OK"}, {ACT_REQUESTER_CANCEL, "ACT_REQUESTER_CANCEL"},
    {ACT_REQUESTER_RETRY, "ACT_REQUESTER_RETRY"}, {ACT_REQUESTER_ABORT, "ACT_REQUESTER_ABORT"},
    {ACT_REQUESTER_PREVIEW, "ACT_REQUESTER_PREVIEW"}, {ACT_REQUESTER_TERMINATE, "ACT_REQUESTER_TERMINATE"},
    {ACT_MENU_OPEN, "ACT_MENU_OPEN"}, {ACT_RECEIVE_OBJECT, "ACT_RECEIVE_OBJECT"},
    {ACT_FIRSTTIME_RUN, "ACT_FIRSTTIME_RUN"}, {ACT_TITLEBAR, "ACT_TITLEBAR"},
    {ACT_REFRESH_DAMAGED, "ACT_REFRESH_DAMAGED"}, {ACT_EXTERNAL_REBUILD, "ACT_EXTERNAL_REBUILD"},
    {ACT_INTERNAL_REBUILD, "ACT_INTERNAL_REBUILD"}, {0, ""}, {0, nullptr},
};

// Order doesn't matter for the output here, as FormatMaskNames goes through the bits from low to
// high and looks each one up. An entry whose code has more than one bit would never be found.
const T_VAL2STRING PageGadgetFlagNames[] = {
    {GADGET_FLAGS_DISABLED, "GADGET_FLAGS_DISABLED"}, {GADGET_FLAGS_NO_DISPLAY, "GADGET_FLAGS_NO_DISPLAY"},
    {GADGET_FLAGS_REPORT_DRAG, "GADGET_FLAGS_REPORT_DRAG"}, {GADGET_FLAGS_SOLID, "GADGET_FLAGS_SOLID"},
    {GADGET_FLAGS_PASSIVE, "GADGET_FLAGS_PASSIVE"}, {GADGET_FLAGS_FROM_KEYBOARD, "GADGET_FLAGS_FROM_KEYBOARD"},
    {GADGET_FLAGS_CURSOR, "GADGET_FLAGS_CURSOR"}, {GADGET_FLAGS_AUTOSIZE, "GADGET_FLAGS_AUTOSIZE"},
    {GADGET_FLAGS_HORIZONTAL, "GADGET_FLAGS_HORIZONTAL"}, {GADGET_FLAGS_VERTICAL, "GADGET_FLAGS_VERTICAL"},
    {GADGET_FLAGS_XY, "GADGET_FLAGS_XY"}, {GADGET_FLAGS_LEFT_JUSTIFY, "GADGET_FLAGS_LEFT_JUSTIFY"},
    {GADGET_FLAGS_HILIGHT, "GADGET_FLAGS_HILIGHT"}, {GADGET_FLAGS_BOLD, "GADGET_FLAGS_BOLD"},
    {GADGET_FLAGS_ITALICS, "GADGET_FLAGS_ITALICS"}, {GADGET_FLAGS_PUSH, "GADGET_FLAGS_PUSH"},
    {GADGET_FLAGS_NO_BORDER, "GADGET_FLAGS_NO_BORDER"}, {GADGET_FLAGS_ICON, "GADGET_FLAGS_ICON"},
    {GADGET_FLAGS_SECRET, "GADGET_FLAGS_SECRET"}, {GADGET_FLAGS_FROM_RIGHT, "GADGET_FLAGS_FROM_RIGHT"},
    {GADGET_FLAGS_FROM_BOTTOM, "GADGET_FLAGS_FROM_BOTTOM"}, {0, ""}, {0, nullptr},
};

const T_VAL2STRING PageActionNames[] = {
    {ACT_LMOUSE_UP, "ACT_LMOUSE_UP"}, {ACT_LMOUSE_DOWN, "ACT_LMOUSE_DOWN"}, {ACT_RMOUSE_UP, "ACT_RMOUSE_UP"},
    {ACT_RMOUSE_DOWN, "ACT_RMOUSE_DOWN"}, {ACT_LMOUSE_DBL, "ACT_LMOUSE_DBL"}, {ACT_RMOUSE_DBL, "ACT_RMOUSE_DBL"},
    {ACT_LMOUSE_DROP, "ACT_LMOUSE_DROP"}, {ACT_RMOUSE_DROP, "ACT_RMOUSE_DROP"}, {ACT_MOUSE_WHEEL, "ACT_MOUSE_WHEEL"},
    {0, ""}, {0, nullptr},
};

// Unlike the flag tables, these codes are whole values: Writer::Code looks up the complete number
// instead of splitting it into bits.
const T_VAL2STRING PageTypeNames[] = {
    {GADGET_TYPE_BUTTON, "GADGET_TYPE_BUTTON"}, {GADGET_TYPE_SLIDER, "GADGET_TYPE_SLIDER"},
    {GADGET_TYPE_STRING, "GADGET_TYPE_STRING"}, {GADGET_TYPE_TEXT, "GADGET_TYPE_TEXT"},
    {GADGET_TYPE_GROUP, "GADGET_TYPE_GROUP"}, {GADGET_TYPE_CHECK_BOX, "GADGET_TYPE_CHECK_BOX"},
    {GADGET_TYPE_RADIOBUTTON, "GADGET_TYPE_RADIOBUTTON"}, {GADGET_TYPE_VU_16, "GADGET_TYPE_VU_16"},
    {GADGET_TYPE_VU_32, "GADGET_TYPE_VU_32"}, {GADGET_TYPE_LIST_BOX, "GADGET_TYPE_LIST_BOX"},
    {GADGET_TYPE_COLOUR_FLAT, "GADGET_TYPE_COLOUR_FLAT"}, {GADGET_TYPE_COLOUR_BAR, "GADGET_TYPE_COLOUR_BAR"},
    {GADGET_TYPE_COLOUR_BOX, "GADGET_TYPE_COLOUR_BOX"}, {GADGET_TYPE_USER, "GADGET_TYPE_USER"},
    {GADGET_TYPE_TREE, "GADGET_TYPE_TREE"}, {GADGET_TYPE_TEXTURE, "GADGET_TYPE_TEXTURE"},
    {GADGET_TYPE_SCROLLBAR, "GADGET_TYPE_SCROLLBAR"}, {GADGET_TYPE_DROP_BOX, "GADGET_TYPE_DROP_BOX"},
    {GADGET_TYPE_SCENE, "GADGET_TYPE_SCENE"}, {0, ""}, {0, nullptr},
};

namespace {

constexpr const char *kSaveError = "Document Save error";
constexpr const char *kBackupError =
    "A backup copy of the document could not be saved. Saving will be aborted. Check file and path destinations, "
    "and check there is enough free memory for this operation.";
// SavePage uses this as a format with the path as its single argument, so it must keep exactly one
// %s.
constexpr const char *kWriteError = "The page could not be written to %s. The file on disk was not changed.";

// The one-bit entry of exactly that code, or null.
const char *OneBitName(const T_VAL2STRING *table, uint32_t bit)
{
    for (const T_VAL2STRING *e = table; e->text != nullptr && e->text[0] != 0; e++) {
        if (e->code == bit) {
            return e->text;
        }
    }
    return nullptr;
}

// Makes text fit between double quotes in C source: a"b becomes a\"b, and one backslash becomes
// two. Control characters, line breaks among them, are dropped, so a literal stays on one line.
// Null gives an empty string.
std::string Escaped(const char *text)
{
    std::string out;
    for (const char *p = text; p != nullptr && *p != 0; p++) {
        if (*p == '\\' || *p == '"') {
            out += '\\';
        }
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and
        // accented letters would be dropped along with the control characters.
        if (static_cast<unsigned char>(*p) >= 0x20) {
            out += *p;
        }
    }
    return out;
}

// A name inside /* ... */: every "*/" becomes "* /".
std::string InComment(const char *text)
{
    std::string out;
    for (const char *p = text; p != nullptr && *p != 0; p++) {
        if (static_cast<unsigned char>(*p) < 0x20) {
            continue;
        }
        out += *p;
        if (*p == '*' && p[1] == '/') {
            out += ' ';
        }
    }
    return out;
}

std::string Hex(uint32_t v)
{
    // The longest result, 0xffffffff, takes 11 bytes with its terminating zero.
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", v);
    return text;
}

// The running record both sides keep for one window section.
struct T_RUNNING {
    int32_t x, y, base_width, base_height, item_code, flags, action, tab0, tab1, type, cursor;
    int32_t min, max, step, mark_width, mark_height, init_val;
    // These tell whether the last value written was a text or NULL, which the running strings
    // alone don't state.
    bool hashover, hasfont;
    std::string hover, font;
};

// Writes the gadinit assignments of the gadgets. With all set, every field passed in is written;
// otherwise only a field that differs from the last value given for it. For x values 10, 10, 20
// the second gadget then gets no x line, because the generated code reuses one gadinit and the 10
// is still in it.
class Writer {
public:
    explicit Writer(bool all) : all(all) {}
    void Number(const char *field, int32_t value, int32_t &running)
    {
        if (all || value != running) {
            Line(std::string("\tgadinit.") + field + "=" + std::to_string(value) + ";\n");
        }
        // The running value has to follow each value passed in, as it mirrors what gadinit holds
        // when the generated code reaches this point.
        running = value;
    }
    void HexNumber(const char *field, uint32_t value, int32_t &running)
    {
        // The unsigned value is compared as int32_t with the stored one. A tab link with the top
        // bit set, such as 0x80000030, becomes negative on both sides and still compares equal.
        if (all || int32_t(value) != running) {
            Line(std::string("\tgadinit.") + field + "=" + Hex(value) + ";\n");
        }
        running = int32_t(value);
    }
    void Names(const char *field, const T_VAL2STRING *table, uint32_t value, int32_t &running)
    {
        if (all || int32_t(value) != running) {
            Line(std::string("\tgadinit.") + field + "=" + FormatMaskNames(table, value) + ";\n");
        }
        running = int32_t(value);
    }
    void Code(const char *field, const T_VAL2STRING *table, uint32_t value, int32_t &running)
    {
        if (all || int32_t(value) != running) {
            const char *name = FindV2SByCode(table, value);
            Line(std::string("\tgadinit.") + field + "=" + (name != nullptr ? name : "") + ";\n");
        }
        running = int32_t(value);
    }
    // An empty text counts as none and is written as NULL. When only changes are written, the
    // sequence "Help", "Help", none, none gives the text once, then nothing, then NULL once, then
    // nothing.
    void Text(const char *field, const char *value, bool &has, std::string &running)
    {
        const bool given = value != nullptr && value[0] != 0;
        if (given && (all || !has || running != value)) {
            Line(std::string("\tgadinit.") + field + "=\"" + Escaped(value) + "\";\n");
        } else if (!given && (all || has)) {
            Line(std::string("\tgadinit.") + field + "=NULL;\n");
        }
        has = given;
        running = given ? value : "";
    }
    // Goes to the save stream, so InitSaveFile must have been called first.
    static void Line(const std::string &text) { SavePrint(text.c_str()); }

    // Starts out zeroed, so when only changes are written, the first gadget leaves out numbers
    // that are 0 and texts that are absent. This relies on the generated function clearing gadinit
    // at its start, which WriteWindow writes as ClearGadInit.
    T_RUNNING r{};

private:
    bool all;
};

// Writes the page's message function: one case for each named event in the page's mask, then one
// for each gadget with an item code. Its name is built from the same identifier that WriteWindow
// uses for win_init.message, so the two must be given the same name.
void WriteMessage(T_PAGE_DOCUMENT *doc, const std::string &name)
{
    Writer::Line("/*Layoutbench: START_OBJECT: MESSAGE */\n");
    Writer::Line("u32 " + name + "Msg(T_WINDOW *win,u32 item_code,u32 msg,void *data)\n{\n\tswitch(msg)\n\t{\n");
    for (uint32_t i = 0; PageMaskNames[i].text != nullptr && PageMaskNames[i].text[0] != 0; i++) {
        if ((doc->pagemask & PageMaskNames[i].code) == 0) {
            continue;
        }
        Writer::Line(std::string("\tcase ") + PageCaseNames[i].text + ":\n");
        // The close event gets a working body that removes the window and returns at once, since
        // the code after the first switch must not run for a window that is gone. Other events get
        // an empty case.
        if (PageMaskNames[i].code == IDCMP_TERMINATE) {
            Writer::Line("\t\tRemoveWindow(win);\n\t\treturn(0);\n");
        } else {
            Writer::Line("\t\tbreak;\n");
        }
    }
    Writer::Line("\t}\n\tswitch(item_code)\n\t{\n");
    for (t_gadget *g = FirstPageGadget(doc->window); g != nullptr; g = NextPageGadget(g)) {
        const T_PAGE_GADGET *d = PageGadgetOf(g);
        // An item code of 0 means the gadget has none, so it gets no case.
        if (d != nullptr && d->itemcode != 0) {
            Writer::Line("\tcase " + Hex(d->itemcode) + ":\t\t/*" + InComment(g->name.text) + "*/\n\t\tbreak;\n");
        }
    }
    Writer::Line("\t}\n\treturn(0);\n}\n/*Layoutbench: END_OBJECT: MESSAGE */\n\n");
}

// Writes the start of the function that opens the page and leaves its body open. The gadgets go
// inside it, and SavePage writes the return and the closing brace after the last one.
void WriteWindow(T_PAGE_DOCUMENT *doc, const std::string &name)
{
    t_Window *page = doc->window;
    Writer::Line("/*Layoutbench: START_OBJECT: PAGE */\n");
    Writer::Line("T_WINDOW *Open" + name + "Window()\n{\n");
    Writer::Line("\tT_WINDOW_HANDLER *wh;\n\tT_WINDOW *win;\n\tT_WINDOWOBJINIT win_init;\n");
    // The declarations depend on the same tests as the handler calls further down, so gh and mh
    // are declared whenever they are used.
    if (page->gadgets != nullptr) {
        Writer::Line("\tT_GADGET_HANDLER *gh;\n\tT_GADGET *gad;\n\tT_GADGETOBJECTINIT gadinit;\n");
    }
    if (page->menus != nullptr) {
        Writer::Line("\tT_MENU_HANDLER *mh;\n\tT_MENU *menu;\n\tT_MENUOBJECTINIT menuinit;\n");
    }
    Writer::Line("\n\tClearGadInit;\n\tClearWinInit;\n");
    Writer::Line("\n/*Layoutbench: START_OBJECT: WINDOW */\n\twh=FindWindowHandler();\n");
    Writer::Line("\twin_init.flags=" + FormatMaskNames(PageWindowFlagNames, page->flags) + ";\n");
    // A window clipped to its parent is saved with its position relative to that parent, so it
    // reopens in the same place wherever the main window stands. Width and height come from pos in
    // both cases.
    const T_RPOS at = (page->flags & WF_CLIP_PARENT) != 0 ? page->relative : page->pos;
    Writer::Line("\twin_init.x=" + std::to_string(at.x) + ";\n");
    Writer::Line("\twin_init.y=" + std::to_string(at.y) + ";\n");
    Writer::Line("\twin_init.w=" + std::to_string(page->pos.w) + ";\n");
    Writer::Line("\twin_init.h=" + std::to_string(page->pos.h) + ";\n");
    Writer::Line("\twin_init.icon=" + std::to_string(page->icon) + ";\n");
    // The mask comes from the document and not from the window, whose own mask is the one the
    // editor needs while the page is being designed.
    Writer::Line("\twin_init.idcmp=" + FormatMaskNames(PageMaskNames, doc->pagemask) + ";\n");
    T_BITMAP *bitmap = GetWindowBitmap(page);
    const char *bitmapname = bitmap != nullptr ? reinterpret_cast<t_Node *>(bitmap)->name : nullptr;
    if (bitmapname != nullptr && bitmapname[0] != 0) {
        Writer::Line("\twin_init.bitmap=\"" + Escaped(bitmapname) + "\";\n");
    } else {
        Writer::Line("\twin_init.bitmap=NULL;\n");
    }
    Writer::Line("\twin_init.message=" + name + "Msg;\n\twin_init.icon_bank=NULL;\n");
    Writer::Line("\twin=ICreateWindow(\"" + Escaped(doc->name) + "\");\n");
    // The colour is written only when it differs from the system setting, so a page left at the
    // default follows the preferences of the machine it runs on.
    if (page->UserAreaColour != _IntBase.prefs.colours.SYSTEM_AREA) {
        Writer::Line("\twin->UserAreaColour=" + Hex(page->UserAreaColour) + ";\n");
    }
    if (page->gadgets != nullptr) {
        Writer::Line("\tgh=(T_GADGET_HANDLER *)NewGadgetHandler(win);\n");
    }
    if (page->menus != nullptr) {
        Writer::Line("\tmh=NewMenuHandler(win);\n");
    }
    Writer::Line("/*Layoutbench: END_OBJECT: WINDOW */\n");
}

// Writes one gadget: the gadinit fields first, then the CreateGadget call that reads them. The
// gadget must have a design record, which SavePage checks before calling, and SetTabLinks must
// have filled previous and next.
void WriteGadget(Writer &w, t_gadget *g)
{
    const T_PAGE_GADGET *d = PageGadgetOf(g);
    T_RUNNING &r = w.r;
    Writer::Line("\n/*Layoutbench: START_OBJECT: GADGET */\n");
    w.Number("x", g->basex, r.x);
    w.Number("y", g->basey, r.y);
    w.Number("base_width", g->width, r.base_width);
    w.Number("base_height", g->height, r.base_height);
    w.HexNumber("item_code", d->itemcode, r.item_code);
    // Flags and action come from the design record, which holds the values chosen for the saved
    // page; the gadget on screen has its own.
    w.Names("flags", PageGadgetFlagNames, d->designflags, r.flags);
    w.Names("action", PageActionNames, d->designaction, r.action);
    w.HexNumber("tab[0]", g->previous, r.tab0);
    w.HexNumber("tab[1]", g->next, r.tab1);
    w.Text("hover_text", g->hover.text, r.hashover, r.hover);
    w.Code("type", PageTypeNames, g->type, r.type);
    w.Text("font", d->font, r.hasfont, r.font);
    if ((g->flags & GADGET_FLAGS_CURSOR) != 0) {
        w.Number("cursor", g->pointer, r.cursor);
    }
    // Fields of one type stay in the running record while other types pass. After a slider with
    // max 100 and then a button, a second slider with max 100 needs no max line in the shorter
    // form, as nothing in between changed it.
    switch (g->type) {
    case GADGET_TYPE_SLIDER: {
        const auto *s = static_cast<const T_SLIDER *>(g->typedata);
        // A gadget without type data is saved with zeros.
        w.Number("min", s != nullptr ? s->minimum : 0, r.min);
        w.Number("max", s != nullptr ? s->maximum : 0, r.max);
        w.Number("step", s != nullptr ? s->step : 0, r.step);
        w.Number("mark_width", s != nullptr ? s->knobwidth : 0, r.mark_width);
        w.Number("mark_height", s != nullptr ? s->knobheight : 0, r.mark_height);
        break;
    }
    case GADGET_TYPE_STRING:
        Writer::Line("\tgadinit.data=&PutStringName;\n\tgadinit.max=STRINGS_MAX_SIZE;\n");
        // The reader takes that line as a maximum of 0: so does the writer.
        r.max = 0;
        break;
    case GADGET_TYPE_COLOUR_FLAT:
    case GADGET_TYPE_COLOUR_BAR:
    case GADGET_TYPE_COLOUR_BOX:
        Writer::Line("\tgadinit.data=&cb;\n");
        break;
    case GADGET_TYPE_TEXTURE:
        Writer::Line("\tgadinit.data=&tg;\n");
        break;
    case GADGET_TYPE_SCROLLBAR: {
        const auto *s = static_cast<const T_SCROLLBAR *>(g->typedata);
        w.Number("min", s != nullptr ? s->minimum : 0, r.min);
        w.Number("max", s != nullptr ? s->maximum : 0, r.max);
        w.Number("init_val", s != nullptr ? s->position : 0, r.init_val);
        break;
    }
    case GADGET_TYPE_SCENE:
        Writer::Line("\tgadinit.data=&sg;\n");
        break;
    default:
        break;
    }
    // The call comes after the fields because it uses the current contents of gadinit. The colours
    // follow it, as they are set on the gadget it returns.
    Writer::Line("\tgad=CreateGadget(\"" + Escaped(g->name.text) + "\");\n\n");
    Writer::Line("\tSetGadgetColours(gad," + Hex(g->colours[0]) + "," + Hex(g->colours[1]) + ");\n");
    Writer::Line("/*Layoutbench: END_OBJECT: GADGET */\n");
}

// Reorders the page's own gadget list by type, so the change stays in the open page as well as in
// the file. The page must have a gadget handler.
void OrderByType(t_Window *page)
{
    // The pointers are collected first, because unlinking and requeuing nodes changes the links
    // that the walk follows.
    std::vector<t_gadget *> all;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        all.push_back(g);
    }
    t_List *list = &page->gadgets->gadgets;
    for (t_gadget *g : all) {
        SubNode(&g->node);
    }
    for (t_gadget *g : all) {
        // The type is used as the queue priority and has to be set before AddQueue reads it.
        g->node.pri = int8_t(g->type);
        AddQueue(list, &g->node);
    }
    RecalcUserSize(page);
}

// The folder of a system path with its backslash ("" when it has none).
std::string FolderOf(const std::string &path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Looks for a path step that is exactly "..", with either slash as separator. "save\..\x" splits
// into "save", ".." and "x" and gives true, while "a..b" is one ordinary step and gives false.
bool HasParentStep(const std::string &path)
{
    size_t start = 0;
    // start may equal the size, as after a trailing slash; the last step is then empty and
    // compares safely. The next start lies beyond the size and ends the loop.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// A leading slash of either kind counts as absolute, and so does a drive letter with a colon, even
// when no slash follows.
bool IsAbsolutePath(const std::string &path)
{
    return !path.empty() && (path[0] == '\\' || path[0] == '/' ||
                             (path.size() >= 2 && path[1] == ':' &&
                              ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))));
}

}  // namespace

// ---- values --------------------------------------------------------------------------------

std::string FormatMaskNames(const T_VAL2STRING *table, uint32_t mask)
{
    std::string out;
    for (uint32_t bit = 0; bit < 32; bit++) {
        const uint32_t code = 1u << bit;
        if ((mask & code) == 0) {
            continue;
        }
        if (const char *name = OneBitName(table, code)) {
            out += out.empty() ? "" : "|";
            out += name;
        }
    }
    return out.empty() ? "0" : out;
}

// Turns a title into a name usable in C by keeping only ASCII letters, digits and underscores. "My
// Page 2" gives MyPage2, "3D view" gives _3Dview since an identifier can't start with a digit, and
// a title with nothing left gives Page.
std::string PageIdentifier(const char *title)
{
    std::string out;
    for (const char *p = title; p != nullptr && *p != 0; p++) {
        const char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
            out += c;
        }
    }
    if (out.empty()) {
        return "Page";
    }
    return out[0] >= '0' && out[0] <= '9' ? "_" + out : out;
}

// ---- the tab links ----------------------------------------------------------------------------

void SetTabLinks(t_Window *page)
{
    struct Numbered {
        t_gadget *g;
        uint32_t code;
        uint16_t n;
    };
    std::vector<Numbered> numbered;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        const T_PAGE_GADGET *d = PageGadgetOf(g);
        // Links are stored as item codes, so a gadget without one can neither be linked to nor
        // take part.
        if (d != nullptr && d->itemcode != 0) {
            numbered.push_back({g, d->itemcode, d->tabnumber});
        }
    }
    // When two gadgets share a number, the one earlier in the list is found. The pointer returned
    // stays valid because the vector doesn't grow after this point.
    const auto byNumber = [&](uint32_t n) -> const Numbered * {
        for (const Numbered &e : numbered) {
            if (e.n == n) {
                return &e;
            }
        }
        return nullptr;
    };
    const Numbered *highest = nullptr;
    for (const Numbered &e : numbered) {
        if (highest == nullptr || e.n > highest->n) {
            highest = &e;
        }
    }
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        const T_PAGE_GADGET *d = PageGadgetOf(g);
        // Old links are cleared for every gadget, including those skipped below, so none keeps a
        // link from an earlier order.
        g->previous = g->next = 0;
        if (d == nullptr || d->itemcode == 0) {
            continue;
        }
        const uint16_t n = d->tabnumber;
        // Number 1 has no predecessor and goes on to the highest, which closes the ring backwards.
        // For number 0 the subtraction wraps to 0xffffffff, which no 16-bit tab number equals, so
        // it falls back to the highest too.
        const Numbered *before = n != 1 ? byNumber(uint32_t(n) - 1) : nullptr;
        if (before == nullptr) {
            before = highest;
        }
        // A gadget whose predecessor would be itself, such as the only numbered one on the page,
        // keeps both links at 0.
        if (before == nullptr || before->g == g) {
            continue;
        }
        g->previous = before->code | (n == 1 ? 0x80000000u : 0u);
        const Numbered *after = byNumber(uint32_t(n) + 1);
        // Past the last number the ring continues at number 1.
        if (after == nullptr) {
            after = byNumber(1);
        }
        g->next = after != nullptr ? after->code : 0;
    }
}

// The reverse of SetTabLinks: starts at the gadget whose previous link has the top bit and follows
// the next codes, counting from 1. With the links 0x20, 0x30, 0x10 from the first gadget on, it
// numbers three gadgets and stops on returning to the first. Without a marked gadget, all records
// keep the number 0.
void SetTabOrderFromLinks(t_Window *page)
{
    t_gadget *first = nullptr;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        if (T_PAGE_GADGET *d = PageGadgetOf(g)) {
            d->tabnumber = 0;
            if (first == nullptr && (g->previous & 0x80000000u) != 0) {
                first = g;
            }
        }
    }
    uint16_t number = 1;
    for (t_gadget *g = first; g != nullptr;) {
        T_PAGE_GADGET *d = PageGadgetOf(g);
        // A gadget is never numbered twice, so a loop that misses the first one ends.
        if (d == nullptr || d->tabnumber != 0) {
            break;
        }
        d->tabnumber = number++;
        // The top bit is a marker and not part of the code, so it is masked off before the search.
        const uint32_t code = g->next & 0x7fffffffu;
        t_gadget *next = nullptr;
        // Code 0 means no link. Searching for it would match a gadget that merely has no item
        // code.
        for (t_gadget *o = code != 0 ? FirstPageGadget(page) : nullptr; o != nullptr; o = NextPageGadget(o)) {
            const T_PAGE_GADGET *od = PageGadgetOf(o);
            if (od != nullptr && od->itemcode == code) {
                next = o;
                break;
            }
        }
        if (next == first) {
            break;
        }
        g = next;
    }
}

// ---- the backup ----------------------------------------------------------------------------------

bool BackupPage(const char *path)
{
    if (path == nullptr || path[0] == 0) {
        return false;
    }
    const std::string file = path;
    const std::string folder = FolderOf(file);
    const std::string whole = file.substr(folder.size());
    const std::string setting = LayoutbenchConfig()->backuppath;
    std::string target;
    if (setting.empty()) {
        // With no backup folder set, the copy lies next to the page with its extension replaced:
        // main.c becomes main.bak. The dot is sought in the file name alone, so one in a folder
        // name has no effect; without a dot, npos makes substr take the whole name.
        const size_t dot = whole.find_last_of('.');
        target = folder + whole.substr(0, dot) + ".bak";
    } else {
        if (HasParentStep(setting)) {
            myprintf(0, "BackupPage: refused backup path %s\n", setting.c_str());
            return false;
        }
        // A relative setting is taken from the page's own folder, not from the current directory.
        // The last character may be read below because the setting isn't empty here.
        std::string backup = IsAbsolutePath(setting) ? setting : folder + setting;
        if (backup.back() != '\\' && backup.back() != '/') {
            backup += '\\';
        }
        if (DirectoryExists(backup.c_str()) == 0 && MakeEntireDirectory(backup.c_str()) == 0) {
            return false;
        }
        // In a separate folder the copy keeps its full name, so main.c stays main.c.
        target = backup + whole;
    }
    void *data = LoadFile(path, 0);
    // The size is that of the latest load, so it is fetched before any other file is read. It is
    // needed both for writing the copy and for freeing the block.
    const uint32_t size = data != nullptr ? GetLoadFileSize() : 0;
    if (data == nullptr) {
        return false;
    }
    SaveFile(target.c_str(), data, size, 0);
    FreeMem(data, size);
    // SaveFile's outcome is taken from the error field, so no other file operation may come
    // between the two.
    return _ExecBase.lastfileerror == 0;
}

// ---- the page ------------------------------------------------------------------------------------

bool SavePage(t_Window *page, const char *path)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr || path == nullptr || path[0] == 0) {
        return false;
    }
    const T_PAGE_TOOL_CONFIG *config = LayoutbenchConfig();
    // WriteGadget saves the link fields and not the tab numbers, so they must be brought up to
    // date first.
    SetTabLinks(page);
    if ((config->flags & LB_ORDER_BY_TYPE) != 0) {
        OrderByType(page);
    }
    uint32_t count = 0;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        count++;
    }
    // One step more than there are gadgets, which leaves room for the backup step.
    t_Window *progress = NewProgressBar("Saving page", count + 1);
    if ((config->flags & LB_SAVE_BACKUPS) != 0) {
        UpdateProgressBar(progress, 0, "Backing up document");
        // A backup folder with a ".." step stops the save even when the page has no file yet.
        // BackupPage would catch it only for an existing file, as a first save has nothing to back
        // up.
        const bool refused = config->backuppath[0] != 0 && HasParentStep(config->backuppath);
        if (refused || (FileExists(path) != 0 && !BackupPage(path))) {
            NewMsgBox(page, kSaveError, kBackupError, 16, 208, nullptr);
            KillProgressBar(progress);
            return false;
        }
    }
    // One identifier is made for both functions, so the window refers to the message function by
    // the name it was written under.
    const std::string name = PageIdentifier(doc->name);
    InitSaveFile(path);
    WriteMessage(doc, name);
    WriteWindow(doc, name);
    // A single writer serves the whole page, since its running record must carry over from each
    // gadget to the next. Without LB_OPTIMISE_SOURCE it writes every field.
    Writer w((config->flags & LB_OPTIMISE_SOURCE) == 0);
    uint32_t n = 0;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        // WriteGadget reads the record without a test, so gadgets that have none are left out
        // here.
        if (PageGadgetOf(g) == nullptr) {
            continue;
        }
        // The bar is redrawn for every second gadget written, at n = 1, 3, 5 and so on.
        if ((++n & 1) != 0) {
            const char *gname = g->name.text != nullptr && g->name.text[0] != 0 ? g->name.text : "Untitled";
            UpdateProgressBar(progress, n, gname);
        }
        WriteGadget(w, g);
    }
    // Closes the function that WriteWindow opened, so it has to come after the last gadget and
    // before the stream is ended.
    Writer::Line("\treturn(win);\n}\n/*Layoutbench: END_OBJECT: PAGE */\n");
    // Problems while writing show up in this result, as the single lines are not checked. The
    // progress bar is removed before the message box opens.
    const bool written = EndSaveFile();
    KillProgressBar(progress);
    if (!written) {
        char text[600];
        // A very long path is cut to fit the buffer, which shortens only the message.
        std::snprintf(text, sizeof(text), kWriteError, path);
        NewMsgBox(page, kSaveError, text, 16, 208, nullptr);
    }
    return written;
}
