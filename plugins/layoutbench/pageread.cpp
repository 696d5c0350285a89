// The page source file read back: the markers found by their words, the window section
// and its fields, the gadget sections through the running record, and the checks around an
// open (the file already open, duplicate item codes, the tab order). The file is outside
// data: every read stays inside the loaded buffer, lines are cut at 1,023 characters and
// texts at 127.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "intuition/msgbox.h"
#include "intuition/titlebar.h"
#include "intuition/toolbar.h"
#include "intuition/window.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/private.h"

namespace {

// Turns the text of a page source file back into a live page window with its gadgets.
// OpenPageDocument refuses a path that is already open, then OpenPage loads the file, counts its
// lines and walks them again, handing the window section to ReadWindow, which hands the gadget
// sections to ReadGadget. They share one Lines cursor, so a reader must consume its section up to
// END_OBJECT before its caller goes on. The gadgets of a window also share a running record whose
// values carry over from section to section. Duplicate item codes are remapped only after the
// whole page exists.
constexpr uint32_t kLineSize = 1024;
constexpr uint32_t kTextMax = 127;
constexpr uint32_t kMaxFile = 64u << 20;

// Lines of a buffer: each ends at CR, LF or CR LF; a longer line keeps its first 1,023
// characters and the rest is skipped.
class Lines {
public:
    // The text is borrowed and need not end in a zero, since reading is bounded by size. Next must
    // succeed once before Has, Value or line is used, because line has no content until then.
    Lines(const char *text, uint32_t size, uint32_t offset) : text(text), size(size), at(offset) {}
    bool Next()
    {
        if (at >= size) {
            return false;
        }
        uint32_t n = 0;
        while (at < size && text[at] != '\r' && text[at] != '\n') {
            if (n < kLineSize - 1) {
                line[n++] = text[at];
            }
            at++;
        }
        line[n] = 0;
        // CR LF counts as one end. For the bytes a CR LF b, the first call gives "a" and moves at
        // to 3, the second gives "b" with at 4, the third returns false. Counting two ends would
        // shift every later line number.
        if (at < size && text[at] == '\r') {
            at++;
            if (at < size && text[at] == '\n') {
                at++;
            }
        } else if (at < size) {
            at++;
        }
        number++;
        return true;
    }
    bool Has(const char *word) const { return std::strstr(line, word) != nullptr; }
    // The result points into line, so it holds only until the next call of Next. Null means the
    // line has no "=" at all.
    const char *Value() const
    {
        const char *eq = std::strchr(line, '=');
        return eq != nullptr ? eq + 1 : nullptr;
    }
    uint32_t Offset() const { return at; }
    uint32_t Number() const { return number; }
    // The line map: the current line marked as one no rule took.
    void Unread()
    {
        if (map != nullptr && number >= 1 && number <= mapsize && line[0] != 0) {
            map[number - 1] = 1;
        }
    }

    char line[kLineSize];
    uint8_t *map = nullptr;
    uint32_t mapsize = 0;

private:
    const char *text;
    uint32_t size, at;
    uint32_t number = 0;
};

// The n-th number of the line (1 first): the text after its n-th "=" or ",".
int32_t NumberField(const char *line, int n)
{
    const char *p = line;
    for (int i = 0; i < n; i++) {
        // With n = 2, "SetGadgetColours(g,16,32)" passes the first comma, then the second, and the
        // number read is 32. A line with fewer separators gives 0, the same as a written 0.
        p = std::strpbrk(p, "=,");
        if (p == nullptr) {
            return 0;
        }
        p++;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        uint32_t v = 0;
        for (p += 2;; p++) {
            const char c = *p;
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) {
                break;
            }
            v = v * 16 + uint32_t(digit);
        }
        return int32_t(v);
    }
    while (*p == ' ' || *p == '\t') {
        p++;
    }
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        p++;
    }
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + uint32_t(*p - '0');
    }
    // Digits end at the first other character, so " -12;" gives v = 12 and returns -12. Negating
    // in unsigned also covers -2147483648, whose positive form does not fit in int32_t.
    return negative ? int32_t(0u - v) : int32_t(v);
}

// Splits the value at "|" and ORs the codes of the names together, ending at ";" or the end of the
// text. For "A|B;" the pieces A and B are looked up in turn; an empty piece, as between two bars,
// is skipped.
uint32_t NamesField(const char *value, const T_VAL2STRING *table)
{
    uint32_t codes = 0;
    std::string piece;
    for (const char *p = value;; p++) {
        if (*p == '|' || *p == ';' || *p == 0) {
            if (!piece.empty()) {
                codes |= FindV2SByString(table, piece.c_str());
            }
            piece.clear();
            if (*p != '|') {
                break;
            }
            continue;
        }
        piece += *p;
    }
    return codes;
}

// A text value: "NULL" or "0" is none; else without its first and last two characters, then
// only \\ and \" turned back; control characters dropped; at most 127 characters.
bool TextField(const char *value, std::string &out)
{
    out.clear();
    if (std::strncmp(value, "NULL", 4) == 0 || std::strcmp(value, "0") == 0) {
        return false;
    }
    const size_t n = std::strlen(value);
    // Below three characters nothing is left between the opening quote and the last two
    // characters, and n - 2 is unsigned, so the loop limit needs this test first. The result is an
    // empty text that still counts as present.
    if (n < 3) {
        return true;
    }
    // A quoted Hi followed by a semicolon has n = 5, so i runs over 1 and 2 and gives Hi; the
    // closing quote and the semicolon are the two characters left off.
    for (size_t i = 1; i < n - 2 && out.size() < kTextMax; i++) {
        char c = value[i];
        // The second character of the pair must also lie before the limit, so a backslash just
        // ahead of the closing quote does not pull that quote into the text.
        if (c == '\\' && i + 1 < n - 2 && (value[i + 1] == '\\' || value[i + 1] == '"')) {
            c = value[++i];
        }
        if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return true;
}

// The quoted text of a creation line: from its first double quote to the next one not
// escaped, or the line's end.
std::string QuotedName(const char *line)
{
    std::string out;
    const char *p = std::strchr(line, '"');
    if (p == nullptr) {
        return out;
    }
    for (p++; *p != 0 && *p != '"' && out.size() < kTextMax; p++) {
        char c = *p;
        if (c == '\\' && (p[1] == '\\' || p[1] == '"')) {
            c = *++p;
        }
        if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out;
}

// Carried from one gadget section to the next: a field the next section does not mention keeps the
// earlier value, so sections must be read in file order. Hover text and font are held as strings
// with a flag, and become pointers only in the copy made for creation.
struct T_READ_GADGETS {
    T_GADGETOBJECTINIT init{};
    std::string hover, font;
    bool hashover = false, hasfont = false;
};

// Gives the tool number, which is also the index into PageKinds. Sliders and scroll bars have two
// tools each, picked by the horizontal flag. 0 means no tool makes this type, and the section then
// adds no gadget.
uint16_t KindOf(uint16_t type, uint32_t flags)
{
    const bool horizontal = (flags & GADGET_FLAGS_HORIZONTAL) != 0;
    switch (type) {
    case GADGET_TYPE_BUTTON: return 12;
    case GADGET_TYPE_SLIDER: return horizontal ? 4 : 5;
    case GADGET_TYPE_CHECK_BOX: return 1;
    case GADGET_TYPE_DROP_BOX: return 13;
    case GADGET_TYPE_TEXT: return 6;
    case GADGET_TYPE_LIST_BOX: return 2;
    case GADGET_TYPE_GROUP: return 11;
    case GADGET_TYPE_STRING: return 7;
    case GADGET_TYPE_RADIOBUTTON: return 3;
    case GADGET_TYPE_COLOUR_FLAT: return 14;
    case GADGET_TYPE_USER: return 17;
    case GADGET_TYPE_TREE: return 8;
    case GADGET_TYPE_TEXTURE: return 15;
    case GADGET_TYPE_SCROLLBAR: return horizontal ? 10 : 9;
    case GADGET_TYPE_SCENE: return 16;
    default: return 0;
    }
}

void SetPageGadgetName(t_gadget *g, const std::string &name)
{
    T_PAGE_GADGET *d = PageGadgetOf(g);
    if (d == nullptr) {
        return;
    }
    std::snprintf(d->label, sizeof(d->label), "%s", name.c_str());
    AllocString(d->label, &g->name);
    g->node.name = g->name.text;
}

// One gadget section from the line after its marker; the running record carries on.
void ReadGadget(t_Window *page, Lines &lines, T_READ_GADGETS &r)
{
    // The name and the colours are local, unlike the running record, so a section without them
    // does not inherit those of the gadget before.
    std::string name;
    bool coloured = false;
    uint32_t colours[2] = {0, 0};
    T_GADGETOBJECTINIT &g = r.init;
    // A section cut at the end of the file still describes its gadget.
    while (lines.Next()) {
        const char *line = lines.line;
        if (lines.Has("END_OBJECT")) {
            break;
        }
        // Calls are recognised before the search for "=", because a creation line may hold one as
        // an assignment and a colour call may hold none.
        if (lines.Has("CreateGadget") || lines.Has("CreateObject")) {
            name = QuotedName(line);
            continue;
        }
        if (lines.Has("SetGadgetColours")) {
            colours[0] = uint32_t(NumberField(line, 1));
            colours[1] = uint32_t(NumberField(line, 2));
            coloured = true;
            continue;
        }
        const char *v = lines.Value();
        if (v == nullptr) {
            lines.Unread();
            continue;
        }
        if (lines.Has("gadinit.type")) {
            g.type = uint16_t(NamesField(v, PageTypeNames));
        } else if (lines.Has("gadinit.flags")) {
            g.flags = NamesField(v, PageGadgetFlagNames);
        } else if (lines.Has("gadinit.x")) {
            g.x = int16_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.y")) {
            g.y = int16_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.base_width")) {
            g.base_width = uint16_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.base_height")) {
            g.base_height = uint16_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.cursor")) {
            g.cursor = uint8_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.icon")) {
            g.icon = uint16_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.action")) {
            g.action = NamesField(v, PageActionNames);
        } else if (lines.Has("gadinit.item_code")) {
            g.item_code = uint32_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.tab[0]")) {
            g.tab[0] = uint32_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.tab[1]")) {
            g.tab[1] = uint32_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.mark_width")) {
            g.mark_width = uint16_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.mark_height")) {
            g.mark_height = uint16_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.min")) {
            g.min = int16_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.max")) {
            g.max = int16_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.step")) {
            g.step = int16_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.init_val")) {
            g.init_val = int16_t(NumberField(line, 1));
        } else if (lines.Has("gadinit.hover_text")) {
            r.hashover = TextField(v, r.hover);
        } else if (lines.Has("gadinit.font")) {
            r.hasfont = TextField(v, r.font);
        } else {
            lines.Unread();
        }
    }
    // Chosen after the whole section is read, since type and flags may stand in any order. On 0
    // the gadget is dropped, but its values stay in the running record for the next section.
    const uint16_t tool = KindOf(g.type, g.flags);
    if (tool == 0) {
        return;
    }
    // Creation works on a copy, so the text pointers, which are good only while the strings in r
    // are unchanged, never enter the running record.
    T_GADGETOBJECTINIT init = g;
    init.hover_text = r.hashover ? r.hover.c_str() : nullptr;
    init.font = r.hasfont ? r.font.c_str() : nullptr;
    t_gadget *gadget = CreateGadgetOfKind(page, tool, &init);
    if (gadget == nullptr) {
        myprintf(0, "ReadGadgetsFromFile: Could not create gadget %s\n", name.c_str());
        return;
    }
    T_PAGE_GADGET *d = PageGadgetOf(gadget);
    if (coloured) {
        SetGadgetColours(gadget, colours[0], colours[1]);
    }
    d->designaction = g.action;
    d->itemcode = g.item_code;
    gadget->itemcode = g.item_code;
    if (PageKinds[tool].labelled) {
        SetPageGadgetName(gadget, name);
    }
}

int16_t ToolBarBottom(t_Window *main)
{
    T_LAYOUTBENCH *lb = FindLayoutbench(main);
    const t_Window *bar = lb != nullptr && lb->toolbar != nullptr ? lb->toolbar->window : nullptr;
    return IsWindow(bar) ? int16_t(bar->relative.y + bar->pos.h) : int16_t(0);
}

uint16_t PagesOf(t_Window *main)
{
    uint16_t n = 0;
    for (t_Node *c = main->children.head; c != nullptr && c->succ != nullptr; c = c->succ) {
        n += IsPageWindow(reinterpret_cast<t_Window *>(c)) ? 1 : 0;
    }
    return n;
}

struct T_WINDOW_READ {
    T_WINDOWOBJINIT init{};
    std::string title, bitmap;
    bool hasbitmap = false, hascolour = false;
    uint32_t colour = 0;
};

// The window section; the page it opened (or null) and the gadget sections after it.
t_Window *ReadWindow(t_Window *main, Lines &lines, T_PAGE_DOCUMENT **out)
{
    T_WINDOW_READ w;
    while (lines.Next()) {
        const char *line = lines.line;
        if (lines.Has("END_OBJECT")) {
            break;
        }
        if (lines.Has("ICreateWindow") || lines.Has("CreateObject")) {
            w.title = QuotedName(line);
            continue;
        }
        const char *v = lines.Value();
        if (v == nullptr) {
            lines.Unread();
            continue;
        }
        if (lines.Has("win_init.flags")) {
            w.init.flags = NamesField(v, PageWindowFlagNames);
        } else if (lines.Has("win_init.x")) {
            w.init.x = int16_t(NumberField(line, 1));
        } else if (lines.Has("win_init.y")) {
            w.init.y = int16_t(NumberField(line, 1));
        } else if (lines.Has("win_init.w")) {
            w.init.w = int16_t(NumberField(line, 1));
        } else if (lines.Has("win_init.h")) {
            w.init.h = int16_t(NumberField(line, 1));
        } else if (lines.Has("win_init.icon")) {
            w.init.icon = uint16_t(NumberField(line, 1));
        } else if (lines.Has("win_init.idcmp")) {
            w.init.idcmp = NamesField(v, PageMaskNames);
        } else if (lines.Has("win_init.bitmap")) {
            w.hasbitmap = TextField(v, w.bitmap);
        } else if (lines.Has("UserAreaColour")) {
            w.colour = uint32_t(NumberField(line, 1));
            w.hascolour = true;
        } else {
            lines.Unread();
        }
    }
    // The cascade starts below the tool bar, so no page's title bar lies under it.
    const int16_t at = int16_t(16 * PagesOf(main)), top = ToolBarBottom(main);
    t_Window *page = CreatePageWindow(main, w.title.c_str(), w.init.flags & ~uint32_t(WF_CHILD | WF_CLIP_PARENT), at,
                                      int16_t(top + at), int16_t(at + w.init.w), int16_t(top + at + w.init.h));
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    *out = doc;
    if (doc != nullptr) {
        doc->pagemask = w.init.idcmp;
        if (w.hascolour) {
            page->UserAreaColour = w.colour;
        }
        if (w.hasbitmap && !w.bitmap.empty()) {
            SetWindowBitmap(page, w.bitmap.c_str());
        }
    }
    T_READ_GADGETS running;
    while (lines.Next()) {
        if (lines.Has("END_OBJECT")) {
            break;
        }
        if (lines.Has("START_OBJECT") && lines.Has("GADGET") && page != nullptr) {
            ReadGadget(page, lines, running);
        }
    }
    return page;
}

void NoteDeclarations(T_PAGE_DOCUMENT *doc, const Lines &lines)
{
    if (doc == nullptr) {
        return;
    }
    // The longer words come first, because "T_GADGET" is also found inside "T_GADGETOBJECTINIT"
    // and "T_MENU" inside "T_MENUOBJECTINIT". The search ends at the first hit, so a line sets at
    // most one bit.
    static const struct {
        const char *word;
        uint32_t bit;
    } kDeclarations[] = {
        {"T_WINDOWOBJINIT", PAGE_DECL_WINDOWOBJINIT}, {"T_WINDOW *", PAGE_DECL_WINDOW},
        {"T_GADGETOBJECTINIT", PAGE_DECL_GADGETOBJECTINIT}, {"T_GADGET", PAGE_DECL_GADGET},
        {"T_MENUOBJECTINIT", PAGE_DECL_MENUOBJECTINIT}, {"T_MENU", PAGE_DECL_MENU},
    };
    static const struct {
        const char *word;
        uint32_t bit;
    } kClears[] = {
        {"T_WINDOWOBJINIT", PAGE_DECL_CLEAR_WINDOW}, {"T_GADGETOBJECTINIT", PAGE_DECL_CLEAR_GADGET},
        {"T_MENUOBJECTINIT", PAGE_DECL_CLEAR_MENU}, {"T_HANDLER *wh", PAGE_DECL_CLEAR_HANDLER},
    };
    // A clearing line names the same types as a declaration, so it is sorted out first and returns
    // even without a match; otherwise it would be noted as a declaration.
    if (lines.Has("ZeroMem")) {
        for (const auto &c : kClears) {
            if (lines.Has(c.word)) {
                doc->declarations |= c.bit;
                return;
            }
        }
        return;
    }
    for (const auto &d : kDeclarations) {
        if (lines.Has(d.word)) {
            doc->declarations |= d.bit;
            return;
        }
    }
}

}  // namespace

// The offset must be just past a gadget marker. One section is read with a fresh running record,
// so nothing carries over from an earlier call, and the return value is the offset after its
// END_OBJECT line, or size when the text ran out first.
uint32_t ReadGadgetsFromFile(t_Window *page, const char *text, uint32_t size, uint32_t offset)
{
    Lines lines(text, size, offset);
    T_READ_GADGETS running;
    ReadGadget(page, lines, running);
    return lines.Offset();
}

t_Window *OpenPage(t_Window *main, const char *path)
{
    if (!IsWindow(main) || path == nullptr || XGetFileSize(path) > kMaxFile) {
        return nullptr;
    }
    void *data = LoadFile(path, 0);
    const uint32_t size = data != nullptr ? GetLoadFileSize() : 0;
    if (data == nullptr) {
        return nullptr;
    }
    const char *text = static_cast<const char *>(data);
    if (!IsFileAscii(text, size)) {
        FreeMem(data, size);
        return nullptr;
    }
    uint32_t total = 0;
    // A pass with the same Lines class, so total agrees with the numbers the second pass gives and
    // each line has its slot in the map.
    for (Lines count(text, size, 0); count.Next();) {
        total++;
    }
    myprintf(3, "Lines in file %s : %u", path, total);
    t_Window *page = nullptr;
    T_PAGE_DOCUMENT *doc = nullptr;
    std::string headline;
    bool appconfig = false;
    auto *map = static_cast<uint8_t *>(AllocMemC(total > 0 ? total : 1));
    Lines lines(text, size, 0);
    lines.map = map;
    lines.mapsize = map != nullptr ? total : 0;
    while (lines.Next()) {
        if (!lines.Has("START_OBJECT")) {
            continue;
        }
        if (lines.Has("MESSAGE")) {
            continue;
        }
        if (!lines.Has("PAGE")) {
            myprintf(0, "\nOpenPage error, no page marker found");
            continue;
        }
        // The page section runs to the end of the file.
        if (lines.Next()) {
            // The line after the marker is the headline, kept as a copy until a document exists to
            // hold it; the line after that is stepped over.
            headline = lines.line;
            appconfig = lines.Has("T_APP_CONFIG");
            lines.Next();
        }
        // Declarations can stand before the window section, when there is no document to hold
        // them. They gather in notes and are merged once ReadWindow has opened the page.
        uint32_t notes = appconfig ? uint32_t(PAGE_DECL_APP_CONFIG) : 0u;
        while (lines.Next()) {
            if (lines.Has("START_OBJECT")) {
                if (lines.Has("WINDOW")) {
                    T_PAGE_DOCUMENT *opened = nullptr;
                    if (t_Window *w = ReadWindow(main, lines, &opened)) {
                        page = w;
                        doc = opened;
                        doc->declarations |= notes;
                        AllocString(headline.c_str(), &doc->headline);
                    }
                    continue;
                }
                myprintf(0, "\nOpenPage error, no window marker found");
            }
            if (doc != nullptr) {
                NoteDeclarations(doc, lines);
            } else {
                T_PAGE_DOCUMENT scratch{};
                NoteDeclarations(&scratch, lines);
                notes |= scratch.declarations;
            }
        }
    }
    if (doc != nullptr && map != nullptr) {
        // The map passes to the document here and is not freed below; linestotal repeats the size
        // it was allocated with.
        doc->linemap = map;
        doc->linestotal = total > 0 ? total : 1;
        doc->linesread = lines.Number();
        doc->linepage = page;
    } else {
        FreeMem(map, total);
    }
    FreeMem(data, size);
    return page;
}

t_Window *OpenPageDocument(t_Window *main, const char *path)
{
    if (!IsWindow(main) || path == nullptr) {
        return nullptr;
    }
    char text[600];
    // Paths are compared by exact text, so the same file under another spelling is not recognised.
    // A match raises that page and returns null, as a failed open does.
    for (t_Node *c = main->children.head; c != nullptr && c->succ != nullptr; c = c->succ) {
        auto *w = reinterpret_cast<t_Window *>(c);
        T_PAGE_DOCUMENT *doc = (w->flags & WF_CLIP_PARENT) != 0 && IsPageWindow(w) ? FindPageDocument(w) : nullptr;
        if (doc != nullptr && doc->path.text != nullptr && std::strcmp(doc->path.text, path) == 0) {
            WindowToFront(w);
            std::snprintf(text, sizeof(text), "File %s is already open.", path);
            NewMsgBox(main, "Layoutbench error", text, 16, 32, nullptr);
            return nullptr;
        }
    }
    t_Window *page = OpenPage(main, path);
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr) {
        std::snprintf(text, sizeof(text), "Could not open page in file %s", path);
        NewMsgBox(main, "Layoutbench error", text, 16, 32, nullptr);
        return nullptr;
    }
    AllocString(path, &doc->path);
    SetTitleBarHoverTitle(page, doc->path.text);
    bool remapped = false;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        T_PAGE_GADGET *d = PageGadgetOf(g);
        // Item code 0 stands for no code, so gadgets may share it.
        if (d == nullptr || d->itemcode == 0) {
            continue;
        }
        bool duplicate = false;
        // Only gadgets before g are compared, so the first holder keeps its code and later ones
        // change: codes 7, 0, 7 leave the first at 7 and give the third a free one. Codes already
        // remapped are seen by the comparisons that follow.
        for (t_gadget *o = FirstPageGadget(page); o != g && !duplicate; o = NextPageGadget(o)) {
            const T_PAGE_GADGET *od = PageGadgetOf(o);
            duplicate = od != nullptr && od->itemcode == d->itemcode;
        }
        if (duplicate) {
            d->itemcode = FindFreeItemCode(FirstPageGadget(page));
            g->itemcode = d->itemcode;
            remapped = true;
        }
    }
    if (remapped) {
        NewMsgBox(page, "Layoutbench warning",
                  "Duplicate item codes were found in this page, duplicate item codes have been remapped.", 64, 22,
                  nullptr);
        MarkPageModified(doc, true);
    }
    SetTabOrderFromLinks(page);
    return page;
}
