// Texture banks in the tool: the New bank window, and the bank document showing a bank's
// entries as a grid of cells with a preview of the active one, filled by dropped files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/files.h"
#include "exec/handlers.h"
#include "exec/memory.h"
#include "gadget/creategadget.h"
#include "gadget/dropbox.h"
#include "gadget/gadget.h"
#include "gadget/texture.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "limner/drawbuffer.h"
#include "limner/raster.h"
#include "plugins/texelworks/texelworks.h"

namespace {

// The tool's text table does not follow these numbers: its texts never steer a format.
constexpr const char *kBankNamePattern = "Untitled%d";   // first eight characters: a bank never saved
constexpr const char *kMipBoxTitle = "Texture";
constexpr const char *kMipCountText = "The number of mipmaps must be between 1 and 9.";
constexpr uint32_t kNewBankCreateFlags = RF_OWNNAME | RF_OPTION8;   // 0x48

// Item codes of the New bank window. AddNewBankGadgets gives them to its gadgets and NewBankMsg
// switches on them; plain labels carry 0, which the switch answers with 0.
enum : uint32_t {
    NB_CREATE = 1, NB_OWN_HOTSPOTS = 2, NB_FILTER = 4, NB_FORMAT = 6, NB_HOTX = 9, NB_HOTY = 10, NB_MIPS = 0xC,
    NB_CANCEL = 0xD,
};
enum : uint32_t { BANK_GRID = 1, BANK_PREVIEW = 2, BANK_INFO = 3, BANK_ENTRY = 4 };
// Item codes of the preview's context menu. BankDocMsg tests for them as one range from
// BANK_FILTER to BANK_CHROMA, so they have to stay consecutive, with those two at the ends.
enum : uint32_t { BANK_FILTER = 0x608, BANK_ALPHA = 0x609, BANK_HOTSPOT = 0x60A, BANK_CHROMA = 0x60B };

// A check box keeps its state in typedata: null is off, anything else is on. A gadget that was not
// found reads as off.
bool Checked(const t_gadget *g)
{
    return g != nullptr && g->typedata != nullptr;
}

void SetDisabled(t_Window *window, uint32_t item, bool disabled)
{
    if (t_gadget *g = FindGadgetByItemCode(window, item)) {
        g->flags = disabled ? (g->flags | GADGET_FLAGS_DISABLED) : (g->flags & ~GADGET_FLAGS_DISABLED);
    }
}

// Reads a hot spot field. Text after the digits is ignored and a text without digits gives 0, so
// "12px" is 12 and "abc" is 0. Numbers beyond 16 bits stop at the limit instead of wrapping:
// "40000" gives 32767.
int16_t ParseHot(const char *text)
{
    return int16_t(std::clamp<long>(std::strtol(text, nullptr, 10), -32768, 32767));
}

// 0 for a text that is not a whole number.
uint32_t ParseCount(const char *text)
{
    char *end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // end == text catches a field without digits and *end != 0 a tail such as in "3x". Zero,
    // negative numbers and anything from 100 up also give 0, so a caller has one value to test for
    // a bad text.
    return end != text && *end == 0 && n > 0 && n < 100 ? uint32_t(n) : 0;
}

// Gives a count from 1 to 9 whatever the field holds, and stores it in config.mipcount, which
// DropOnBank uses for files dropped later. For "12" ParseCount returns 12, which is over 9, so the
// field is rewritten to "1", the message is shown and 1 is returned.
uint32_t CheckMipCount(T_NEW_BANK_WINDOW *nb)
{
    uint32_t n = ParseCount(nb->mips);
    if (n == 0 || n > 9) {
        // The field is put right as well as the number. When Create follows a correction, the
        // check in CreateNewBank then finds a valid text and shows no second message.
        std::snprintf(nb->mips, sizeof(nb->mips), "1");
        NewMsgBox(nb->tool->main, kMipBoxTitle, kMipCountText, 0x10, 0x30, nullptr);
        n = 1;
    }
    nb->tool->config.mipcount = n;
    return n;
}

// Starts each description from zero. The callers assign the result to one reused variable, which
// clears the flags, hover text and data pointer left from the gadget before.
T_GADGETOBJECTINIT Gadget(uint32_t type, uint32_t item, int16_t x, int16_t y, uint16_t w, uint16_t h)
{
    T_GADGETOBJECTINIT g{};
    g.type = type;
    g.item_code = item;
    g.x = x, g.y = y;
    g.base_width = w, g.base_height = h;
    g.action = ACT_LMOUSE_UP;
    return g;
}

uint32_t CountUnsavedNames(T_TEXTURE_TOOL *tool)
{
    uint32_t count = 0;
    // The list ends in a node without a successor, which is no entry itself, so the walk stops
    // there. An empty list has that node as its head and counts 0.
    for (t_Node *n = tool->namelist.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        // Eight characters cover "Untitled" and stop before the "%d" of the pattern, so
        // "Untitled3" matches, and so does a longer name with that beginning.
        if (n->name != nullptr && std::strncmp(n->name, kBankNamePattern, 8) == 0) {
            ++count;
        }
    }
    return count;
}

// Turns the window's state into a bank and opens a document on it. If the bank can't be created
// the window stays open with its fields; otherwise the choices are kept in the config, the window
// goes and the document takes its place.
void CreateNewBank(t_Window *window, T_NEW_BANK_WINDOW *nb)
{
    T_TEXTURE_TOOL *tool = nb->tool;
    char name[64];
    // The number is one more than the unsaved names in the list: with two of them the new bank is
    // "Untitled3".
    std::snprintf(name, sizeof(name), kBankNamePattern, int(1 + CountUnsavedNames(tool)));
    // A wrong mip count does not stop the creation: after the message the bank is made with a
    // count of 1.
    const uint32_t mips = CheckMipCount(nb);
    const int16_t hx = ParseHot(nb->hotx), hy = ParseHot(nb->hoty);
    T_TEXTURE_BANK_INIT init{0, nb->bankflags};
    auto *bank = reinterpret_cast<T_TEXTURE_BANK *>(CreateResource(&tool->banklist, name, &init, kNewBankCreateFlags));
    if (bank == nullptr) {
        NewMsgBox(tool->main, "New bank error", "The bank could not be created.", 0x10, 2, nullptr);
        return;
    }
    bank->savedflags = nb->entryflags;
    bank->hotx = hx, bank->hoty = hy;
    T_TEXTURE_TOOL_CONFIG &c = tool->config;
    // These become the starting values of the next New bank window, which OpenNewBankWindow reads
    // from the config.
    c.bankhotx = hx, c.bankhoty = hy;
    c.bankmips = uint16_t(mips);
    c.bankflags = nb->bankflags;
    c.banktextureflags = nb->entryflags;
    // nb hangs on the window's handler list, so everything wanted from it has been read by now.
    // Nothing below may use nb or window.
    RemoveWindow(window);
    if (t_Window *doc = OpenBankDocument(tool, bank, name, 0)) {
        ActivateDocument(doc);
    } else {
        // Without a document the new bank would stay in the bank list with no window to show it,
        // so it is taken out again.
        RemoveResource(&bank->resource);
    }
}

// ---- the bank document -------------------------------------------------------------------------

T_TEXTURE_BANK *BankOf(const T_TEXTURE_DOC *doc)
{
    // The resource is a bank only for this kind of document, so the kind is tested before the
    // cast. No document and another kind both give null.
    return doc != nullptr && doc->kind == TEXDOC_BANK ? static_cast<T_TEXTURE_BANK *>(doc->resource) : nullptr;
}

// The active entry (kept in the document's mip count word, as the stored records keep it).
uint32_t &ActiveIndex(T_TEXTURE_DOC *doc)
{
    return doc->mipcount;
}

// Null for an index past the end, which includes index 0 of an empty bank. Otherwise the entry is
// also selected in the bank, so this is more than a lookup: code that has stepped through other
// entries calls it again to bring the active one back.
T_TEXTURE *ActiveEntry(T_TEXTURE_DOC *doc)
{
    T_TEXTURE_BANK *bank = BankOf(doc);
    return bank != nullptr && ActiveIndex(doc) < GetBankTextureCount(bank) ? SetBankActiveTexture(bank, ActiveIndex(doc))
                                                                         : nullptr;
}

// Cell i of the grid on the screen: rows of cells, as many as the width holds and at least one.
struct Cell {
    // Top left corner on the screen and size, in pixels.
    int32_t x, y, w, h;
};

// Entries run left to right, then down. If cells are 40 wide in a grid of 165, 4 fit across, and
// entry 5 lands in column 1 of row 1. Drawing and picking both take their cells from here, so a
// click meets the entry that is seen there.
Cell GridCell(const t_gadget *grid, uint32_t i)
{
    uint16_t cw = 0, ch = 0;
    CalcTBGadgetWH(grid->width, &cw, &ch);
    // A grid narrower than one cell would give 0 across and a division by zero below; it gets a
    // single column instead.
    const uint32_t across = std::max<uint32_t>(1, uint32_t(grid->width / cw));
    return {grid->screen.x + int32_t(i % across) * cw, grid->screen.y + int32_t(i / across) * ch, cw, ch};
}

// Paints the background, then the entries in order, with a frame around the active one. Each entry
// has to be selected in the bank to be drawn, which is why the active one is selected again at the
// end.
void DisplayBankGrid(t_Window *window, t_gadget *g)
{
    DrawRectangle(g->screen.x, g->screen.y, int16_t(g->width), int16_t(g->height), 0xFF202020);
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_TEXTURE_BANK *bank = BankOf(doc);
    const uint32_t count = GetBankTextureCount(bank);
    for (uint32_t i = 0; i < count; i++) {
        const Cell c = GridCell(g, i);
        // Later entries are never higher than this one, so the first cell that starts below the
        // grid ends the drawing. A row that is only partly inside is still drawn.
        if (c.y >= g->screen.y + g->height) {
            break;
        }
        T_TEXTURE *t = SetBankActiveTexture(bank, i);
        if (t != nullptr && t->width != 0 && t->height != 0) {
            // Fits the longer side to the cell less one pixel at each edge and scales the other
            // side alike. In a cell of 42 by 42 a texture of 64 by 32 becomes 40 by 20. Textures
            // with a zero side are left out above, which keeps the divisor above zero.
            const float side = float(std::max(t->width, t->height));
            const float w = float(c.w - 2) * float(t->width) / side, h = float(c.h - 2) * float(t->height) / side;
            DrawTextureScaled(t, float(c.x + 1) + float(t->hotx), float(c.y + 1) + float(t->hoty), w, h);
        }
        if (i == ActiveIndex(doc)) {
            DrawOutLineBox(int16_t(c.x), int16_t(c.y), int16_t(c.w), int16_t(c.h), 0xFEFFFFFF);
        }
    }
    // Restores the active entry's hot spot picking moved into the shared record.
    ActiveEntry(doc);
}

}  // namespace

// ---- the New bank window --------------------------------------------------------------------------

T_NEW_BANK_WINDOW *NewBankOf(t_Window *window)
{
    // Finds the window's state by its handler name. IsWindow comes first because the pointer may
    // belong to a window already closed, and a node without a successor is the end of the list,
    // meaning not found. The cast needs the node to lie at the start of T_NEW_BANK_WINDOW.
    t_Node *n = IsWindow(window) ? FindNode(window->handlers.head, NEW_BANK_HANDLER) : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_NEW_BANK_WINDOW *>(n) : nullptr;
}

// Built at the first call and unchanged afterwards. A position in this list is also a row of the
// format drop box: AddNewBankGadgets adds the rows in this order and NewBankMsg turns the chosen
// row back into a format through it.
const std::vector<uint32_t> &NewBankFormats()
{
    // The numbers 0 to 13 but the two reserved ones, less those without a writer.
    static const std::vector<uint32_t> formats = [] {
        std::vector<uint32_t> out;
        for (uint32_t f = 0; f <= 13; f++) {
            if (f == 6 || f == 7 || format_names[f] == nullptr || format_names[f][0] == 0) {
                continue;
            }
            if (TextureFormatWritable(f)) {
                out.push_back(f);
            }
        }
        return out;
    }();
    return formats;
}

// Builds the gadgets from the state in nb, so OpenNewBankWindow fills nb first. The string gadgets
// are given nb's own buffers, which is where CreateNewBank later reads the texts.
void AddNewBankGadgets(t_Window *window)
{
    T_NEW_BANK_WINDOW *nb = NewBankOf(window);
    if (nb == nullptr) {
        return;
    }
    // The rows follow the font height. With a font of 12 a line is 18, the check boxes sit at 32,
    // the format row at 60, the hot spots at 86 and the buttons at 116, and the window is made 210
    // high at the end.
    const int16_t fh = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT));
    const uint16_t line = uint16_t(fh + 6);
    T_GADGETOBJECTINIT g = Gadget(GADGET_TYPE_TEXT, 0, 4, 4, 0, line);
    g.flags = GADGET_FLAGS_AUTOSIZE | GADGET_FLAGS_NO_BORDER | GADGET_FLAGS_PASSIVE;
    CreateGadget(window, "Bank settings", g);
    g = Gadget(GADGET_TYPE_CHECK_BOX, NB_FILTER, 8, int16_t(2 * fh + 8), 0, line);
    g.flags = GADGET_FLAGS_AUTOSIZE;
    g.hover_text = "Select this to have texture filtering on each entry";
    if (t_gadget *c = CreateGadget(window, "Texture filtering", g)) {
        // The state is set once the gadget exists. Masking leaves one flag bit, and as a pointer
        // that is null or not null, which is how Checked reads it.
        c->typedata = reinterpret_cast<void *>(uintptr_t(nb->entryflags & 1));
    }
    g = Gadget(GADGET_TYPE_CHECK_BOX, NB_OWN_HOTSPOTS, 160, int16_t(2 * fh + 8), 0, line);
    g.flags = GADGET_FLAGS_AUTOSIZE;
    g.hover_text = "Select this to have a hot spot for each entry";
    if (t_gadget *c = CreateGadget(window, "Own hot spots", g)) {
        c->typedata = reinterpret_cast<void *>(uintptr_t(nb->bankflags & BANKF_OWN_HOTSPOTS));
    }
    const int16_t row = int16_t(4 * fh + 12);
    g = Gadget(GADGET_TYPE_DROP_BOX, NB_FORMAT, 12, row, uint16_t(8 * fh), line);
    g.icon = LISTENTRY_NO_ICON;
    g.hover_text = "Choose the colour format for encoding the texture bank";
    const auto &formats = NewBankFormats();
    const auto at = std::find(formats.begin(), formats.end(), nb->tool->config.format);
    // A configured format that is not offered here shows the first row.
    g.init_val = at != formats.end() ? int32_t(at - formats.begin()) : 0;
    t_gadget *box = CreateGadget(window, "Dropbox", g);
    if (T_DROP_BOX *db = box != nullptr ? GetDropBox(box) : nullptr) {
        for (uint32_t f : formats) {
            T_GADGETOBJECTINIT e{};
            e.type = GADGET_TYPE_DROP_BOX;
            e.entry_list = db;
            e.icon = LISTENTRY_NO_ICON;
            CreateObject(&window->gadgets->handler, const_cast<char *>(format_names[f]), &e);
        }
        // The row is chosen after the rows have been added, since the number counts through them.
        UpdateDropBox(box, uint32_t(g.init_val));
    }
    g = Gadget(GADGET_TYPE_TEXT, 0, 160, int16_t(row + 3), 0, line);
    g.flags = GADGET_FLAGS_AUTOSIZE | GADGET_FLAGS_NO_BORDER | GADGET_FLAGS_PASSIVE;
    CreateGadget(window, "Mip levels", g);
    g = Gadget(GADGET_TYPE_STRING, NB_MIPS, 240, row, uint16_t(3 * fh), line);
    // One less than the buffer, for the closing zero; the whole size goes into words below.
    g.max = int32_t(sizeof(nb->mips) - 1);
    g.data = nb->mips;
    g.words[0] = sizeof(nb->mips);
    g.hover_text = "Enter a number between 1 and 9 for the number of mipmaps wanted (1=No mipmaps)";
    CreateGadget(window, "My String", g);
    const int16_t hotrow = int16_t(row + line + 8);
    const struct {
        const char *label;
        uint32_t item;
        char *text;
        int16_t x;
    } hots[] = {{"Hot spot X", NB_HOTX, nb->hotx, 8}, {"Hot spot Y", NB_HOTY, nb->hoty, 160}};
    for (const auto &h : hots) {
        g = Gadget(GADGET_TYPE_TEXT, 0, h.x, int16_t(hotrow + 3), 0, line);
        g.flags = GADGET_FLAGS_AUTOSIZE | GADGET_FLAGS_NO_BORDER | GADGET_FLAGS_PASSIVE;
        CreateGadget(window, h.label, g);
        g = Gadget(GADGET_TYPE_STRING, h.item, int16_t(h.x + 80), hotrow, uint16_t(3 * fh), line);
        // h.text is a plain pointer, so sizeof can't give the buffer size here as it does for the
        // mip field. Both numbers have to fit hotx and hoty.
        g.max = 31;
        g.data = h.text;
        g.words[0] = 32;
        CreateGadget(window, "My String", g);
    }
    const int16_t bottom = int16_t(hotrow + line + 12);
    g = Gadget(GADGET_TYPE_BUTTON, NB_CREATE, 4, bottom, 80, line);
    CreateGadget(window, "Create", g);
    g = Gadget(GADGET_TYPE_BUTTON, NB_CANCEL, int16_t(window->user.w - 84), bottom, 80, line);
    CreateGadget(window, "Cancel", g);
    // When the entries have hot spots of their own the bank's fields are greyed out. NewBankMsg
    // does the same when the check box changes.
    SetDisabled(window, NB_HOTX, (nb->bankflags & BANKF_OWN_HOTSPOTS) != 0);
    SetDisabled(window, NB_HOTY, (nb->bankflags & BANKF_OWN_HOTSPOTS) != 0);
    SizeWindow(window, window->pos.w, int16_t(bottom + line + 6 * fh + 4));
}

// There is one New bank window at a time: if one with this title is open it is brought forward and
// returned, with what was typed in it.
t_Window *OpenNewBankWindow(t_Window *main, T_TEXTURE_TOOL *tool)
{
    if (t_Window *open = IFindWindow(NEW_BANK_TITLE)) {
        ISetActiveWindow(open);
        return open;
    }
    if (tool == nullptr || !IsWindow(main)) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = 60, init.y = 60, init.w = 330, init.h = 134;
    init.flags = WF_CLOSE | WF_TITLE | WF_MOVE | WF_BORDER;
    init.idcmp = IDCMP_TERMINATE;
    init.icon_bank = main->iconbank;
    // The message function is set before the window has its state. A message that arrives in
    // between finds no T_NEW_BANK_WINDOW and is answered with 0.
    init.message = NewBankMsg;
    auto *w = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(NEW_BANK_TITLE), &init));
    if (w == nullptr || NewGadgetHandler(w) == nullptr) {
        if (w != nullptr) {
            RemoveWindow(w);
        }
        return nullptr;
    }
    auto *nb = reinterpret_cast<T_NEW_BANK_WINDOW *>(NewHandler(&w->handlers, NullHandlerCommand, nullptr, NEW_BANK_HANDLER,
                                                                0, sizeof(T_NEW_BANK_WINDOW), reinterpret_cast<uintptr_t>(w)));
    if (nb == nullptr) {
        RemoveWindow(w);
        return nullptr;
    }
    // Filled before AddNewBankGadgets, which copies the flags into the check boxes and hands the
    // text buffers to the string gadgets.
    nb->tool = tool;
    nb->bankflags = tool->config.bankflags;
    nb->entryflags = tool->config.banktextureflags;
    std::snprintf(nb->mips, sizeof(nb->mips), "%d", int(tool->config.bankmips));
    std::snprintf(nb->hotx, sizeof(nb->hotx), "%d", int(tool->config.bankhotx));
    std::snprintf(nb->hoty, sizeof(nb->hoty), "%d", int(tool->config.bankhoty));
    AddNewBankGadgets(w);
    ISetActiveWindow(w);
    return w;
}

// Looks up the state afresh for each message, and returns 1 for what it handled. After
// RemoveWindow and CreateNewBank it returns at once, because the window and nb may be gone.
uint32_t NewBankMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_NEW_BANK_WINDOW *nb = NewBankOf(window);
    if (nb == nullptr) {
        return 0;
    }
    if (message == ACT_TERMINATE) {
        RemoveWindow(window);
        return 1;
    }
    (void)data;
    switch (item) {
    case NB_CANCEL:
        if (message == ACT_LMOUSE_UP) {
            RemoveWindow(window);
        }
        return 1;
    case NB_OWN_HOTSPOTS:
        if (message == ACT_LMOUSE_UP) {
            // The flag is taken from the check box and not flipped on its own, so the two can't
            // come to differ.
            const bool on = Checked(FindGadgetByItemCode(window, NB_OWN_HOTSPOTS));
            nb->bankflags = on ? (nb->bankflags | BANKF_OWN_HOTSPOTS) : (nb->bankflags & ~BANKF_OWN_HOTSPOTS);
            SetDisabled(window, NB_HOTX, on);
            SetDisabled(window, NB_HOTY, on);
        }
        return 1;
    case NB_FILTER:
        if (message == ACT_LMOUSE_UP) {
            const bool on = Checked(FindGadgetByItemCode(window, NB_FILTER));
            nb->entryflags = on ? (nb->entryflags | 1u) : (nb->entryflags & ~1u);
        }
        return 1;
    case NB_FORMAT: {
        t_gadget *box = FindGadgetByItemCode(window, NB_FORMAT);
        const T_DROP_BOX *db = box != nullptr ? GetDropBox(box) : nullptr;
        const auto &formats = NewBankFormats();
        // current is signed: a negative row has to be ruled out before the cast, where it would
        // turn into a huge index.
        if (message == ACT_LMOUSE_UP && db != nullptr && db->current >= 0 && uint32_t(db->current) < formats.size()) {
            // The choice counts at once, for the converter and for files dropped on a bank later.
            // Cancel does not take it back.
            SetTextureConversionFormat(formats[uint32_t(db->current)]);
            nb->tool->config.format = formats[uint32_t(db->current)];
        }
        return 1;
    }
    case NB_MIPS:
        // The mouse press that enters the field is let through unchecked. Other messages check the
        // text, and the number goes into the config then, not at Create.
        if (message != ACT_LMOUSE_DOWN) {
            CheckMipCount(nb);
        }
        return 1;
    case NB_CREATE:
        if (message == ACT_LMOUSE_UP) {
            CreateNewBank(window, nb);
        }
        return 1;
    default:
        return 0;
    }
}

// ---- the bank document --------------------------------------------------------------------------------

void RefreshBankInfo(T_TEXTURE_DOC *doc)
{
    // Composes the document's two text lines; RefreshBankDocument puts them on the gadgets. The
    // hot spot appears on the line of its owner: with the entry when entries have their own,
    // otherwise with the number of entries. Without an active entry the entry line is just its "Id
    // :" part.
    T_TEXTURE_BANK *bank = BankOf(doc);
    if (bank == nullptr) {
        return;
    }
    char spot[64] = "";
    std::snprintf(doc->entrytext, sizeof(doc->entrytext), "Id :%d", int(ActiveIndex(doc)));
    const bool own = (bank->flags & BANKF_OWN_HOTSPOTS) != 0;
    if (T_TEXTURE *t = ActiveEntry(doc)) {
        if (own) {
            std::snprintf(spot, sizeof(spot), " @%d,%d", int(t->hotx), int(t->hoty));
        }
        // Both ends count: largelod 8 and smalllod 5 make 4 levels, shown as "4 MIPS". Equal ends
        // make 1, and the lower limit keeps it at 1 if they are the wrong way round.
        const uint32_t levels = uint32_t(std::max(0, t->largelod - t->smalllod) + 1);
        char entry[96];
        std::snprintf(entry, sizeof(entry), " %dx%d %s %u MIP%s", int(t->width), int(t->height),
                      t->format < RM_COUNT && format_names[t->format] != nullptr ? format_names[t->format] : "?",
                      unsigned(levels), levels > 1 ? "S" : " ");
        // The text is joined in a separate string because snprintf may not read from the buffer it
        // writes to. What does not fit into entrytext is cut off.
        const std::string line = std::string(doc->entrytext) + spot + entry;
        std::snprintf(doc->entrytext, sizeof(doc->entrytext), "%s", line.c_str());
    }
    // Emptied for the second line; otherwise the entry's own hot spot would show up behind the
    // number of entries.
    spot[0] = 0;
    if (!own) {
        std::snprintf(spot, sizeof(spot), " @%d,%d", int(bank->hotx), int(bank->hoty));
    }
    std::snprintf(doc->infotext, sizeof(doc->infotext), "%u entries%s", unsigned(GetBankTextureCount(bank)), spot);
}

// Carries the view flags into the bank, its entries and the preview gadget, then shapes the gadget
// to the active entry. It writes to the bank as well as drawing from it, so the view flags have to
// be right before it is called.
void RefreshBankPreview(t_gadget *preview, T_TEXTURE_DOC *doc)
{
    auto *view = preview != nullptr ? static_cast<T_TEXTURE_GADGET *>(preview->typedata) : nullptr;
    T_TEXTURE_BANK *bank = BankOf(doc);
    if (view == nullptr) {
        return;
    }
    // Cleared first, so that the gadget holds no old texture when there is no bank to show.
    view->texture = nullptr;
    if (bank == nullptr) {
        return;
    }
    // View bit 1 is kept as saved bit 1 and view bit 0x10 as saved bit 2; the other saved bits
    // stay. View flags of 0x14 thus save 2, since the hot spot mark, bit 4, belongs to the view
    // only. OpenBankDocument does the reverse.
    bank->savedflags = (bank->savedflags & ~3u) | ((doc->viewflags & 1) != 0 ? 1u : 0u) |
                       ((doc->viewflags & 0x10) != 0 ? 2u : 0u);
    for (uint32_t i = 0; i < GetBankTextureCount(bank); i++) {
        // The flags are one setting for the whole bank, so each entry's word is replaced, not
        // merged.
        static_cast<T_TEXTURE *>(GetTableEntry(&bank->textures, i))->flags = bank->savedflags;
    }
    T_TEXTURE *t = ActiveEntry(doc);
    view->texture = t;
    view->flags = TEXGF_EMPTY_BORDER | ((doc->viewflags & 8) != 0 ? TEXGF_MIPS : 0u) |
                  ((doc->viewflags & 1) != 0 ? TEXGF_DRAW_FLAG0 : 0u) | ((doc->viewflags & 0x10) != 0 ? TEXGF_DRAW_FLAG1 : 0u);
    view->callback = (doc->viewflags & 4) != 0 ? DrawHotSpotMarker : nullptr;
    if (t != nullptr) {
        view->largelod = t->largelod;
        // The preview square shows the entry's share of the texture coordinates.
        float w = 1.0f, h = 1.0f;
        CalcWHFromAspectRatio(&w, &h, t->aspect);
        // Measured from the base size that LayoutBankDocument sets, since width and height are
        // overwritten here. With a side of 128 and shares of 1 and 0.5 the preview becomes 128 by
        // 64; a very thin entry keeps at least one pixel.
        const uint16_t side = std::max<uint16_t>(preview->basewidth, preview->baseheight);
        preview->width = uint16_t(std::max(1.0f, float(side) * w));
        preview->height = uint16_t(std::max(1.0f, float(side) * h));
    }
}

void LayoutBankDocument(t_Window *window)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return;
    }
    // The height less 25 leaves room for the text line of 20 below. The preview is a square of
    // that height and the grid gets the remaining width: a user area of 400 by 175 gives a square
    // of 150 and a grid 250 wide. The limits of 16 keep sizes positive in a tiny window.
    const int16_t h = std::max<int16_t>(16, int16_t(window->user.h - 25));
    const int16_t w = std::max<int16_t>(16, int16_t(window->user.w - h));
    const auto place = [&](uint32_t item, int16_t x, int16_t y, int16_t gw, int16_t gh) {
        if (t_gadget *g = FindGadgetByItemCode(window, item)) {
            g->basex = g->x = x, g->basey = g->y = y;
            g->basewidth = g->width = uint16_t(gw);
            g->baseheight = g->height = uint16_t(gh);
        }
    };
    place(BANK_GRID, 0, 2, w, h);
    place(BANK_PREVIEW, int16_t(w + 5), 2, h, h);
    place(BANK_INFO, 0, int16_t(h + 4), w, 20);
    place(BANK_ENTRY, int16_t(w + 5), int16_t(h + 4), h, 20);
    // Comes after the placing, which makes the preview square again; this fits it to the entry's
    // shape.
    RefreshBankPreview(doc->view, doc);
    RecalcUserSize(window);
}

// Makes the entry under the mouse active and returns its index, or returns the number of entries
// when there is none under it, which leaves the active entry as it was. DropOnBank takes that
// number as the sign to append.
uint32_t PickBankEntry(t_Window *window, t_gadget *grid)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_TEXTURE_BANK *bank = BankOf(doc);
    const uint32_t count = GetBankTextureCount(bank);
    if (grid == nullptr || count == 0) {
        return count;
    }
    const int32_t px = window->mousex, py = window->mousey;
    for (uint32_t i = 0; i < count; i++) {
        const Cell c = GridCell(grid, i);
        // A row cut off by the lower edge can be picked only in the part inside the grid, not over
        // the text line below it.
        if (px >= c.x && px < c.x + c.w && py >= c.y && py < c.y + c.h && py < grid->screen.y + grid->height) {
            ActiveIndex(doc) = i;
            SetBankActiveTexture(bank, i);
            return i;
        }
    }
    return count;
}

namespace {

// The window whose preview opened the context menu. BankContextPick does not use the window it is
// called with and passes the choice on to this one, after asking IsWindow because the document may
// have been closed meanwhile.
t_Window *BankContextWindow = nullptr;

uint32_t BankContextPick(t_Window *, uint32_t item, uint32_t message, void *data)
{
    return IsWindow(BankContextWindow) ? BankDocMsg(BankContextWindow, item, message, data) : 0;
}

// Sets the check marks from the view flags. The bits are the ones BankDocMsg flips for the same
// items, so a change has to be made in both places. Items that are not found are passed over.
void CheckBankMenu(T_TEXTURE_DOC *doc)
{
    const struct {
        uint32_t item, bits;
    } marks[] = {{BANK_FILTER, 1}, {BANK_ALPHA, 0x10}, {BANK_HOTSPOT, 4}};
    for (const auto &m : marks) {
        if (t_Menu *menu = FindMenuByItemCode(&doc->contextmenu, m.item)) {
            menu->flags = (doc->viewflags & m.bits) != 0 ? uint16_t(menu->flags | MENUF_CHECKED)
                                                         : uint16_t(menu->flags & ~MENUF_CHECKED);
        }
    }
}

// Builds the menu through the main window's menu handler; without one the document simply has no
// entries in its context menu. The submenu is made first because the items name it as their
// parent.
void MakeBankMenu(T_TEXTURE_DOC *doc)
{
    T_MENU_HANDLER *menus = FindMenuHandler(doc->tool->main);
    if (menus == nullptr) {
        return;
    }
    InitContextMenu(&doc->contextmenu, "Bank context");
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    init.menu = &doc->contextmenu;
    init.type = MENU_SUBMENU;
    init.itemcode = 0xA00A;
    auto *list = static_cast<t_List *>(CreateObject(&menus->handler, const_cast<char *>("Bank entry"), &init));
    if (list == nullptr) {
        return;
    }
    init.parent = list;
    const struct {
        uint32_t item;
        const char *text;
    } items[] = {{BANK_FILTER, "Filter texture"}, {BANK_ALPHA, "Show alpha blend"}, {BANK_HOTSPOT, "Show hot spot"},
                 {0, ""}, {BANK_CHROMA, "Select chroma key colour"}};
    for (const auto &i : items) {
        // Code 0 marks the separator in the table above.
        init.type = i.item == 0 ? MENU_SEPARATOR : MENU_ITEM;
        init.itemcode = i.item;
        CreateObject(&menus->handler, const_cast<char *>(i.text), &init);
    }
}

void SetLine(t_gadget *g, const char *text)
{
    if (g != nullptr) {
        // A button shows its name.
        AllocString(text, &g->name);
        // The node holds only a pointer to the text, so it is set again after AllocString has
        // stored the new one.
        g->node.name = g->name.text;
    }
}

}  // namespace

void RefreshBankDocument(t_Window *window, T_TEXTURE_DOC *doc)
{
    RefreshBankInfo(doc);
    SetLine(FindGadgetByItemCode(window, BANK_INFO), doc->infotext);
    SetLine(FindGadgetByItemCode(window, BANK_ENTRY), doc->entrytext);
    RefreshBankPreview(doc->view, doc);
}

namespace {

// The hot spot the keys and double clicks move: the active entry's or the bank's.
void MoveBankHotSpot(T_TEXTURE_DOC *doc, bool absolute, int32_t x, int32_t y)
{
    T_TEXTURE_BANK *bank = BankOf(doc);
    T_TEXTURE *t = ActiveEntry(doc);
    if (bank == nullptr) {
        return;
    }
    // The sum is made in 32 bits and limited afterwards: a step right from 32767 stays there
    // instead of wrapping to -32768.
    const auto clamp16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); };
    if ((bank->flags & BANKF_OWN_HOTSPOTS) != 0) {
        if (t != nullptr) {
            t->hotx = clamp16(absolute ? x : t->hotx + x);
            t->hoty = clamp16(absolute ? y : t->hoty + y);
        }
    } else {
        bank->hotx = clamp16(absolute ? x : bank->hotx + x);
        bank->hoty = clamp16(absolute ? y : bank->hoty + y);
        // Picks the entry again, since the pick at the top moved the bank's old hot spot into the
        // shared record.
        ActiveEntry(doc);
    }
    doc->window->state |= WS_MODIFIED;
}

void DropOnBank(t_Window *window, T_TEXTURE_DOC *doc, const char *path)
{
    T_TEXTURE_BANK *bank = BankOf(doc);
    const T_TEXTURE_TOOL_CONFIG &c = doc->tool->config;
    // The converter is set before the file is opened, because opening turns it into a texture with
    // these settings.
    SetTextureConversionMipLevel(std::clamp<uint32_t>(c.mipcount, 1, 9));
    SetTextureConversionFormat(c.format);
    auto *t = reinterpret_cast<T_TEXTURE *>(OpenResource(&doc->tool->texturelist, path, TEXTURE_BANK_OPEN, 0));
    if (t == nullptr) {
        return;   // nothing added, the marks as they were
    }
    // Taken before anything is added. It serves as the sign that no cell was hit, as the index of
    // an appended entry (the sixth entry gets 5), and as the number to compare with to see whether
    // the bank grew.
    const uint32_t count = GetBankTextureCount(bank);
    const uint32_t picked = PickBankEntry(window, FindGadgetByItemCode(window, BANK_GRID));
    // A file dropped on a cell replaces that entry; beside the cells, or after an earlier file has
    // set appending, it goes to the end.
    if (picked == count || doc->appending) {
        AddTextureToBank(bank, t);
        if (GetBankTextureCount(bank) == count) {
            // The count did not change, so the bank did not take the texture; it is removed here
            // and not left behind in the texture list.
            RemoveResource(&t->resource);
            return;
        }
        ActiveIndex(doc) = count;
    } else if (!ReplaceTextureInBank(bank, t, picked)) {
        RemoveResource(&t->resource);
        return;
    }
    window->state |= WS_MODIFIED;
    // The files after this one are appended. Without it they would all replace the entry under the
    // same mouse position, and only the last would remain.
    doc->appending = true;
}

}  // namespace

uint32_t BankDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return 0;
    }
    // Menu choices are taken before the switch, whatever their message. ACT_RECEIVE_OBJECT is kept
    // out because its item is read differently further down.
    if (item >= BANK_FILTER && item <= BANK_CHROMA && message != ACT_RECEIVE_OBJECT) {
        const uint32_t bits = item == BANK_FILTER ? 1u : item == BANK_ALPHA ? 0x10u : item == BANK_HOTSPOT ? 4u : 0u;
        doc->viewflags ^= bits;
        CheckBankMenu(doc);
        // The refresh also passes the filter and alpha bits on to the bank and its entries,
        // through RefreshBankPreview.
        RefreshBankDocument(window, doc);
        return 1;
    }
    switch (message) {
    case ACT_GAIN_CONTEXT:
        ActivateDocument(window);
        return 0;
    case ACT_TERMINATE:
        return AskCloseDocument(window);
    case ACT_KEY: {
        const auto *key = static_cast<const T_KEY_MSG *>(data);
        if (key == nullptr) {
            return 0;
        }
        // The window has no other keys: the arrows always move the hot spot the preview shows.
        if (doc->view != nullptr) {
            // One step per key press; keys that give no step go on to DocumentKey.
            const int dx = key->code == KEYCODE_LEFT ? -1 : key->code == KEYCODE_RIGHT ? 1 : 0;
            const int dy = key->code == KEYCODE_UP ? -1 : key->code == KEYCODE_DOWN ? 1 : 0;
            if (dx != 0 || dy != 0) {
                MoveBankHotSpot(doc, false, dx, dy);
                RefreshBankDocument(window, doc);
                return 1;
            }
        }
        return DocumentKey(window, key->code) ? 1 : 0;
    }
    case ACT_WINDOW_RESIZE:
        LayoutBankDocument(window);
        return 0;
    case ACT_LMOUSE_DOWN:
        if (item == BANK_GRID) {
            PickBankEntry(window, FindGadgetByItemCode(window, BANK_GRID));
            RefreshBankDocument(window, doc);
            return 1;
        }
        return 0;
    case ACT_RMOUSE_UP:
        if (item == BANK_PREVIEW) {
            // Remembered before the menu opens, for BankContextPick; the marks are brought up to
            // date as well.
            BankContextWindow = window;
            CheckBankMenu(doc);
            OpenContextMenu(&doc->contextmenu, window->mousex, window->mousey, nullptr, BankContextPick);
            return 1;
        }
        return 0;
    case ACT_LMOUSE_DBL:
        if (item == BANK_PREVIEW && doc->view != nullptr) {
            T_TEXTURE *t = ActiveEntry(doc);
            const t_gadget *p = doc->view;
            if (t != nullptr && p->width != 0 && p->height != 0) {
                // Turns the click into texture pixels: at 32 of a preview 128 wide, a texture of
                // 64 gets hot spot 16. The limit includes the far edge, so the hot spot may lie
                // just past the last pixel.
                const int32_t x = std::clamp<int32_t>(window->mousex - p->screen.x, 0, p->width);
                const int32_t y = std::clamp<int32_t>(window->mousey - p->screen.y, 0, p->height);
                MoveBankHotSpot(doc, true, int32_t(float(t->width) * float(x) / float(p->width)),
                                int32_t(float(t->height) * float(y) / float(p->height)));
                RefreshBankDocument(window, doc);
            }
            return 1;
        }
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == 2 && data != nullptr) {
            const auto *file = static_cast<const char *const *>(data);
            // The data is a pair of texts that MakeFilename joins to a path; both have to be
            // there. The document is refreshed even if the file was not taken.
            if (file[0] != nullptr && file[1] != nullptr) {
                DropOnBank(window, doc, MakeFilename(file[0], file[1]));
                RefreshBankDocument(window, doc);
            }
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

t_Window *OpenBankDocument(T_TEXTURE_TOOL *tool, T_TEXTURE_BANK *bank, const char *name, uint32_t viewflags)
{
    if (bank == nullptr) {
        return nullptr;
    }
    t_Window *window = NewDocumentWindow(tool, TEXDOC_BANK, bank, name, 310, 175, BankDocMsg);
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return nullptr;
    }
    // Filter and alpha come from the bank and not from the caller: saved flags 3 with view flags 4
    // give 0x15. This has to happen before the first refresh, which writes these bits back to the
    // bank and would otherwise wipe its setting.
    doc->viewflags = (viewflags & ~0x11u) | ((bank->savedflags & 1) != 0 ? 1u : 0u) | ((bank->savedflags & 2) != 0 ? 0x10u : 0u);
    // Entry 0 is active at first; the word holds the active index in a bank document.
    doc->mipcount = 0;
    MakeBankMenu(doc);
    CheckBankMenu(doc);
    T_GADGETOBJECTINIT g = Gadget(GADGET_TYPE_BUTTON, BANK_INFO, 0, 0, 300, 20);
    g.flags = GADGET_FLAGS_NO_BORDER;
    doc->infogadget = CreateGadget(window, "Info", g);
    g = Gadget(GADGET_TYPE_BUTTON, BANK_ENTRY, 0, 0, 128, 20);
    g.flags = GADGET_FLAGS_NO_BORDER;
    CreateGadget(window, "Entry", g);
    T_TEXTURE_GADGET grid{};
    grid.colour = 0xFFFFFFFF;
    g = Gadget(GADGET_TYPE_TEXTURE, BANK_GRID, 0, 2, 165, 128);
    // The press is asked for too, because BankDocMsg picks an entry when the button goes down.
    g.action = ACT_LMOUSE_DOWN | ACT_LMOUSE_UP;
    g.data = &grid;
    if (t_gadget *gg = CreateGadget(window, "Bank entries", g)) {
        // The gadget would show a single texture; its drawing is replaced by the one for the
        // cells.
        gg->display = DisplayBankGrid;
        gg->extraflags |= GADGET_EXTRA_KEEP_KEYS;   // the arrows move the hot spot, not the focus
    }
    T_TEXTURE_GADGET preview{};
    preview.colour = 0xFFFFFFFF;
    g = Gadget(GADGET_TYPE_TEXTURE, BANK_PREVIEW, 170, 2, 128, 128);
    g.action = 0x71;
    g.data = &preview;
    doc->view = CreateGadget(window, "Bank preview", g);
    if (doc->view != nullptr) {
        doc->view->extraflags |= GADGET_EXTRA_KEEP_KEYS;   // the arrows move the hot spot
    }
    if (window->gadgets != nullptr) {
        window->gadgets->currentgadget = doc->view;
    }

    // The positions and sizes given above are only starting values; the layout replaces them with
    // ones from the window's real size.
    LayoutBankDocument(window);
    RefreshBankDocument(window, doc);
    ActivateDocument(window);
    return window;
}

