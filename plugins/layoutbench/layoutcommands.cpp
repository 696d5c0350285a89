// The commands on the marked gadgets of a page (delete, centre, size to content, align, same
// dimensions, a flag, the font), selection and numbering, and the page's message function:
// its context menus, the close query, the font selector and what other windows drop on it.
// A command with nothing marked first marks the gadget last operated (current-first), and
// clears the marks when done; the flag toggle leaves them.
// Sections: selection, commands, the page's messages.
#include <cstdio>
#include <cstring>
#include <string>

#include "application/asksave.h"
#include "application/drop.h"
#include "exec/files.h"
#include "exec/resources.h"
#include "gadget/gadget.h"
#include "intuition/editaids.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/colour.h"
#include "limner/font.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/private.h"
#include "selectors/fontsel.h"
#include "session/session.h"

// Edits the marked gadgets of a page and answers the messages sent to its window. PageWindowMsg
// looks up the page's document and passes menu picks to PageMenuPick, which runs the layout
// commands through WithMoveEntries so that move entries are recorded. The commands share the mark
// bit in the gadget flags and the page's current gadget, which serves as the reference for
// aligning and for copying a size. Closing a changed page goes through AskClose, which puts its
// question through this pointer, so another function of the same type can stand in for it.
t_LayoutbenchAsk LayoutbenchAskSave = AskSaveChanges;

namespace {

constexpr uint16_t kSharedFont = RF_LOCKONADD | RF_SHARE | RF_OWNNAME | RF_OPTION8 | RF_OPTION4;

// Current-first: the gadget last operated is marked when nothing is. False when nothing
// is marked then.
bool MarkCurrentFirst(t_Window *page)
{
    t_gadget *first = FirstPageGadget(page);
    if (first == nullptr) {
        return false;
    }
    // Not a pure read: IsNothingMarked also takes the drag bit off the gadgets it passes while
    // looking for a mark.
    if (!IsNothingMarked(first)) {
        return true;
    }
    t_gadget *current = GetCurrentGadget(page);
    // A current gadget without page data does not count. The commands return on false before they
    // change anything, so an empty page or one with no usable current gadget stays as it is.
    if (current == nullptr || PageGadgetOf(current) == nullptr) {
        return false;
    }
    current->flags |= PAGE_GADGET_MARKED;
    return true;
}

// The drag bit goes together with the mark, so a finished command leaves no gadget half way
// through a drag.
void ClearPageMarks(t_Window *page)
{
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        g->flags &= ~(PAGE_GADGET_MARKED | PAGE_GADGET_DRAGGED);
    }
}

bool Marked(const t_gadget *g)
{
    return (g->flags & PAGE_GADGET_MARKED) != 0;
}

// Base and live values are written together because the commands read both: ApplySameDimensions
// copies the base size, while CentreMarkedGadgets works from the live one. Width and height end up
// unsigned, so a negative value would turn into a very large one.
void SetBaseRect(t_gadget *g, int16_t x, int16_t y, int16_t w, int16_t h)
{
    g->basex = g->x = x;
    g->basey = g->y = y;
    g->basewidth = g->width = uint16_t(w);
    g->baseheight = g->height = uint16_t(h);
}

// Returns null for a null or empty name and when the font list is empty. An opened font is a
// shared resource held by the gadget, and PutFont gives it back with RemoveResource when another
// one takes its place.
T_FONT *OpenFontByName(const char *name)
{
    if (name == nullptr || name[0] == 0 || _FontBase.fonts.head == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, name, kSharedFont, 0));
}

// The gadget's font replaced by the named one (none for an empty name or a font that
// cannot be opened).
void PutFont(t_gadget *g, const char *name)
{
    T_PAGE_GADGET *d = PageGadgetOf(g);
    T_FONT *font = OpenFontByName(name);
    // The new font is opened before the old one is given back. If both names mean the same shared
    // font, it keeps a user throughout and is not dropped between the two steps.
    if (g->font != nullptr) {
        RemoveResource(&g->font->resource);
    }
    g->font = font;
    if (d != nullptr) {
        // The stored name follows the result of the opening, not the request: after a failed
        // opening it is empty, in step with the null font pointer. A name longer than the field is
        // cut.
        std::snprintf(d->font, sizeof(d->font), "%s", font != nullptr ? name : "");
    }
}

// The name of the font the selector loaded, or empty.
std::string SelectorFontName(T_PAGE_DOCUMENT *doc)
{
    auto *sel = static_cast<T_FONTSEL *>(doc->fontselector);
    T_FONT *font = sel != nullptr ? LoadFontFromSelector(sel, FONTSEL_BY_NAME) : nullptr;
    // A missing selector, font or name gives an empty string, which PutFont takes as no font at
    // all. The name is returned as a copy, so the caller does not depend on the font's own
    // storage.
    const char *name = font != nullptr ? GetFontName(font) : nullptr;
    return name != nullptr ? name : "";
}

void OpenFontChooser(T_PAGE_DOCUMENT *doc)
{
    t_gadget *current = GetCurrentGadget(doc->window);
    T_PAGE_GADGET *d = PageGadgetOf(current);
    // The gadget and its font name are remembered before the selector opens: a preview changes
    // this gadget, and a cancel puts fontbefore back. Without a current page gadget the pointer is
    // null, and both preview and cancel leave the page alone.
    doc->fontgadget = d != nullptr ? current : nullptr;
    std::snprintf(doc->fontbefore, sizeof(doc->fontbefore), "%s", d != nullptr ? d->font : "");
    // The folder the fonts are loaded from by name.
    const std::string folder = MakeResourcePath("Fonts");
    T_FONTSEL_INIT init{};
    init.owner = doc->window;
    init.item = LB_REQ_FONT;
    init.title = "Choose font";
    init.ok = "Open";
    init.folder = folder.c_str();
    init.pattern = "*.fnt";
    init.fontname = doc->fontbefore;
    doc->fontselector = NewFontSelector(&init);
}

// The gadget context menu's commands: rectangles snapshot, command, one move entry each.
void WithMoveEntries(T_PAGE_DOCUMENT *doc, void (*command)(t_Window *))
{
    t_Window *page = doc->window;
    if (!MarkCurrentFirst(page)) {
        return;
    }
    // The snapshot covers all page gadgets and must come before the command, since the old
    // rectangles are gone afterwards.
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        SnapshotGadgetRect(g);
    }
    // The command clears the marks: the entries are recorded for the gadgets marked now.
    std::vector<t_gadget *> marked;
    // These pointers are used again after the command, so a command passed in here must not remove
    // gadgets. Deletion is called directly from PageMenuPick for that case.
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        if (Marked(g)) {
            marked.push_back(g);
        }
    }
    command(page);
    // The marks go back on just for RecordGadgetMoves and come off again below, so the page ends
    // up unmarked as after a direct call of the command.
    for (t_gadget *g : marked) {
        g->flags |= PAGE_GADGET_MARKED;
    }
    RecordGadgetMoves(doc, FirstPageGadget(page));
    for (t_gadget *g : marked) {
        g->flags &= ~PAGE_GADGET_MARKED;
    }
    SendWindowMessage(doc->main, LB_MENU_EDIT, ACT_MENU_OPEN, nullptr);
}

void RemovePage(T_PAGE_DOCUMENT *doc)
{
    // Both windows are copied out first, so the message at the end does not have to read doc after
    // its page has been removed.
    t_Window *page = doc->window, *main = doc->main;
    // The main window must not keep a removed page as its active one. If another page is active,
    // the pointer stays.
    if (T_LAYOUTBENCH *lb = FindLayoutbench(main); lb != nullptr && lb->activepage == page) {
        lb->activepage = nullptr;
    }
    RemoveWindow(page);
    SendWindowMessage(main, 0, ACT_MENU_OPEN, nullptr);
}

// The close query answered yes: saved at once and closed, or closed after the Save as.
void CloseQueryYes(T_PAGE_DOCUMENT *doc)
{
    // SaveDocument returns false both when writing failed and when it opened the Save as selector
    // instead. The second test repeats its condition to tell them apart: with no declarations or
    // no path the selector is open, and the close waits for its answer. After a failed write the
    // page simply stays open.
    if (SaveDocument(doc->window, doc, false)) {
        RemovePage(doc);
    } else if (doc->declarations == 0 || doc->path.text == nullptr || doc->path.text[0] == 0) {
        // Read when the selector answers: a successful save then removes the page, while a failed
        // save or a cancel sets this back to 0.
        doc->closeaftersave = 1;
    }
}

void AskClose(T_PAGE_DOCUMENT *doc)
{
    char text[PAGE_NAME_SIZE + 96];
    std::snprintf(text, sizeof(text), "The Page '%s' has not been saved, save before closing ?", doc->name);
    switch (LayoutbenchAskSave(doc->window, "Layoutbench query", text)) {
    case ASK_SAVE_YES:
        CloseQueryYes(doc);
        break;
    case ASK_SAVE_NO:
        RemovePage(doc);
        break;
    default:
        break;   // the page stays; a session close is refused by the question itself
    }
}

// True means that the item is known, not that something changed: GADGET_MENU_PROPERTIES returns
// true with no current gadget as well.
bool PageMenuPick(T_PAGE_DOCUMENT *doc, uint32_t item)
{
    t_Window *page = doc->window;
    switch (item) {
    case PAGE_MENU_RESIZE:
        ResizePageToContents(page);
        return true;
    case PAGE_MENU_PROPERTIES:
        OpenWindowProperties(page);
        return true;
    case PAGE_MENU_ACTIONS:
        OpenActionEditor(page);
        return true;
    case PAGE_MENU_FONT:
        OpenFontChooser(doc);
        return true;
    case PAGE_MENU_DELETE:
        DeleteMarkedGadgets(page);
        SendWindowMessage(doc->main, 0, ACT_MENU_OPEN, nullptr);
        return true;
    case GADGET_MENU_SIZE:
        WithMoveEntries(doc, SizeMarkedToContent);
        return true;
    case GADGET_MENU_ALIGN_LEFT:
        // A lambda without captures converts to the plain function pointer WithMoveEntries
        // expects, which is how the extra argument is bound.
        WithMoveEntries(doc, [](t_Window *p) { AlignMarkedGadgets(p, true); });
        return true;
    case GADGET_MENU_ALIGN_TOP:
        WithMoveEntries(doc, [](t_Window *p) { AlignMarkedGadgets(p, false); });
        return true;
    case GADGET_MENU_SAME_SIZE:
        WithMoveEntries(doc, ApplySameDimensions);
        return true;
    case GADGET_MENU_PROPERTIES:
        if (t_gadget *g = GetCurrentGadget(page); g != nullptr && PageGadgetOf(g) != nullptr) {
            OpenGadgetProperties(page, g);
        }
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- selection ------------------------------------------------------------------------------------

bool IsNothingMarked(t_gadget *first)
{
    // The walk stops at the first marked gadget, so drag bits are cleared on the gadgets before
    // it, and on the whole page when nothing is marked.
    for (t_gadget *g = first; g != nullptr; g = NextPageGadget(g)) {
        if (Marked(g)) {
            return false;
        }
        g->flags &= ~PAGE_GADGET_DRAGGED;
    }
    return true;
}

// A positive value marks the gadgets, zero unmarks them and a negative value flips them. With
// marks on, off, on, a flip gives off, on, off.
void SelectPageGadgets(t_Window *page, int how)
{
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        if (how > 0) {
            g->flags |= PAGE_GADGET_MARKED;
        } else if (how == 0) {
            g->flags &= ~PAGE_GADGET_MARKED;
        } else {
            g->flags ^= PAGE_GADGET_MARKED;
        }
    }
}

// Numbers follow the gadget order of the page. A code of 0 stays 0 and uses up no number: 7, 0, 3
// becomes 1, 0, 2.
void ReorderItemCodes(t_Window *page)
{
    uint32_t next = 1;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        if (g->itemcode != 0) {
            g->itemcode = next++;
        }
    }
}

void StartTabOrder(t_Window *page)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr) {
        return;
    }
    // nexttab starts at 1 for the tab order mode, apart from the local counter below, which fills
    // in gadgets that have no number yet.
    doc->mode |= PAGE_MODE_TAB_ORDER;
    doc->nexttab = 1;
    uint16_t running = 1;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        T_PAGE_GADGET *d = PageGadgetOf(g);
        if (d == nullptr) {
            continue;
        }
        // A gadget with a number keeps it and moves the counter to one past it. In page order 0,
        // 0, 5, 0 becomes 1, 2, 5, 6.
        if (d->tabnumber == 0) {
            d->tabnumber = running++;
        } else {
            running = uint16_t(d->tabnumber + 1);
        }
    }
}

void ResizePageToContents(t_Window *page)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr) {
        return;
    }
    // The page first goes to a fixed small size, then the user area is recalculated, and the
    // window is fitted last, since the fit comes after the contents have been measured.
    SizeWindow(page, 64, 32);
    RecalcUserSize(page);
    ResizeWindowToContents(page);
    MarkPageModified(doc, true);
}

// ---- commands ----------------------------------------------------------------------------------------

void DeleteMarkedGadgets(t_Window *page)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr || !MarkCurrentFirst(page)) {
        return;
    }
    for (t_gadget *g = FirstPageGadget(page); g != nullptr;) {
        // The successor is fetched before g may be removed, as g cannot be read afterwards.
        t_gadget *next = NextPageGadget(g);
        if (Marked(g)) {
            // Its properties or action editor close first: they hold the gadget.
            while (t_Window *w = FindGadgetWindow(page, g)) {
                // The search runs again after each removal, since one gadget can have more than
                // one window open. The loop ends when no window for it is found.
                RemoveWindow(w);
            }
            // An open font selector may still point at this gadget. With the pointer cleared, a
            // later preview or cancel does not touch it.
            if (doc->fontgadget == g) {
                doc->fontgadget = nullptr;
            }
            RemovePageGadget(doc, g);
        }
        g = next;
    }
    // The current gadget may be among those just removed, so it is reset whichever gadgets went.
    SetCurrentGadget(page, nullptr);
    ClearPageMarks(page);
    RecalcUserSize(page);
    MarkPageModified(doc, true);
}

void CentreMarkedGadgets(t_Window *page, bool horizontal)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr || !MarkCurrentFirst(page)) {
        return;
    }
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        if (!Marked(g)) {
            continue;
        }
        if (horizontal) {
            // Half the user width less half the gadget width, with both halves rounded down: in a
            // user area 401 wide, a gadget of 51 gets 200 - 25 = 175. A gadget wider than the page
            // gets a negative position.
            g->basex = g->x = int16_t(page->user.w / 2 - int16_t(g->width) / 2);
        } else {
            g->basey = g->y = int16_t(page->user.h / 2 - int16_t(g->height) / 2);
        }
    }
    ClearPageMarks(page);
    RecalcUserSize(page);
    MarkPageModified(doc, true);
}

void SizeGadgetToContent(t_gadget *g)
{
    // A null gadget yields type 0 and, like types whose size does not come from their text, is
    // left unchanged.
    const uint16_t type = g != nullptr ? g->type : 0;
    if (type != GADGET_TYPE_BUTTON && type != GADGET_TYPE_TEXT && type != GADGET_TYPE_CHECK_BOX &&
        type != GADGET_TYPE_RADIOBUTTON) {
        return;
    }
    // Measuring uses the library's active font, which is shared state. It is swapped for the
    // gadget's font, or the preferred gadget font, and put back after the style has been reset to
    // 0.
    T_FONT *saved = _FontBase.active;
    _FontBase.active = g->font != nullptr ? g->font : _IntBase.prefs.GADGET_FONT;
    SetFontStyle(GadgetFontStyle(g));
    const int16_t fh = int16_t(GetActiveFontHeight());
    const int16_t text = int16_t(GetStringWidth(g->name.text != nullptr ? g->name.text : ""));
    SetFontStyle(0);
    _FontBase.active = saved;
    const int16_t h = int16_t(fh + 2);
    int16_t w = int16_t(text + 3);
    // With a font height of 13 and a text 40 wide, a text gadget becomes 43 by 15. A check box
    // adds the font height for its box and gets 56. The icon flag adds height + 2, here 17 more.
    if (type == GADGET_TYPE_CHECK_BOX || type == GADGET_TYPE_RADIOBUTTON) {
        w = int16_t(w + fh);
    }
    if ((g->flags & GADGET_FLAGS_ICON) != 0) {
        w = int16_t(w + h + 2);
    }
    SetBaseRect(g, g->basex, g->basey, w, h);
}

void SizeMarkedToContent(t_Window *page)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr || !MarkCurrentFirst(page)) {
        return;
    }
    bool any = false;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        if (Marked(g)) {
            const T_RPOS before = {g->basex, g->basey, int16_t(g->width), int16_t(g->height)};
            SizeGadgetToContent(g);
            // Compared with the size before, so a page whose marked gadgets already fit is not set
            // to modified.
            any = any || before.w != int16_t(g->width) || before.h != int16_t(g->height);
        }
    }
    ClearPageMarks(page);
    if (any) {
        RecalcUserSize(page);
        MarkPageModified(doc, true);
    }
}

void AlignMarkedGadgets(t_Window *page, bool left)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    // No current-first step here: the current gadget is the reference the others line up with, and
    // marking it would move nothing. With no marks the command has no effect.
    t_gadget *reference = GetCurrentGadget(page);
    if (doc == nullptr || reference == nullptr || PageGadgetOf(reference) == nullptr) {
        return;
    }
    bool any = false;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        if (!Marked(g)) {
            continue;
        }
        any = true;
        if (left) {
            g->basex = g->x = reference->basex;
        } else {
            g->basey = g->y = reference->basey;
        }
    }
    ClearPageMarks(page);
    if (any) {
        RecalcUserSize(page);
        MarkPageModified(doc, true);
    }
}

void ApplySameDimensions(t_Window *page)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    t_gadget *reference = GetCurrentGadget(page);
    if (doc == nullptr || reference == nullptr || PageGadgetOf(reference) == nullptr) {
        return;
    }
    bool any = false;
    // The size is copied before the loop, so it stays fixed even though the reference itself may
    // be among the marked gadgets.
    const uint16_t w = reference->basewidth, h = reference->baseheight;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        if (Marked(g)) {
            any = true;
            g->basewidth = g->width = w;
            g->baseheight = g->height = h;
        }
    }
    ClearPageMarks(page);
    if (any) {
        RecalcUserSize(page);
        MarkPageModified(doc, true);
    }
}

void ToggleMarkedFlag(t_Window *page, uint32_t flag)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr || !MarkCurrentFirst(page)) {
        return;
    }
    // The first marked gadget decides for the whole group, so a mixed selection ends up uniform:
    // if the first has the flag, it is removed from the others too; if not, they all get it.
    bool set = true;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        if (Marked(g)) {
            set = (PageGadgetOf(g)->designflags & flag) == 0;
            break;
        }
    }
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        T_PAGE_GADGET *d = PageGadgetOf(g);
        if (d == nullptr || !Marked(g)) {
            continue;
        }
        // The live flags and designflags change together. The direction is read from designflags,
        // so updating one without the other would make the next toggle go wrong.
        g->flags = set ? g->flags | flag : g->flags & ~flag;
        d->designflags = set ? d->designflags | flag : d->designflags & ~flag;
    }
    MarkPageModified(doc, true);
    RecalcUserSize(page);
}

// The page is not set to modified here; the font answer in PageWindowMsg does that after the call.
void SetMarkedGadgetsFont(t_Window *page, const char *font)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr || !MarkCurrentFirst(page)) {
        return;
    }
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        if (Marked(g)) {
            PutFont(g, font);
        }
    }
    ClearPageMarks(page);
    RecalcUserSize(page);
}

// ---- the page's messages --------------------------------------------------------------------------------

uint32_t PageWindowMsg(t_Window *page, uint32_t item, uint32_t message, void *data)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_GAIN_CONTEXT:
        // The main window's commands act on activepage, so it is set before the menus are
        // refreshed for the new page.
        if (T_LAYOUTBENCH *lb = FindLayoutbench(doc->main)) {
            lb->activepage = page;
        }
        SendWindowMessage(doc->main, LB_MENU_EDIT, ACT_MENU_OPEN, nullptr);
        return 0;
    case ACT_TERMINATE:
        // An unchanged page closes at once. A changed one may still be open after the question, so
        // the sender cannot count on it being gone.
        if (IsPageModified(doc)) {
            AskClose(doc);
        } else {
            RemovePage(doc);
        }
        return 0;
    case ACT_KEY:
        // The tool's commands are the main window's.
        return SendWindowMessage(doc->main, item, ACT_KEY, data);
    case ACT_WINDOW_RESIZE:
        MarkPageModified(doc, true);
        return 0;
    case ACT_MENU_OPEN:
        if (item == GADGET_MENU) {
            RefreshGadgetMenu(FindLayoutbench(doc->main), doc);
        }
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_COLOUR && data != nullptr) {
            page->UserAreaColour = GetConstantTRGBA(static_cast<const T_RGBA *>(data));
            MarkPageModified(doc, true);
        } else if (item == DROP_FILE && data != nullptr) {
            // A dropped file becomes the page's background bitmap; a record without a name is
            // ignored.
            const auto *file = static_cast<const T_DROPPED_FILE *>(data);
            if (file->name != nullptr) {
                SetWindowBitmap(page, file->name);
                RecalcUserSize(page);
                MarkPageModified(doc, true);
            }
        }
        return 0;
    case ACT_REQUESTER_OK:
        if (item == LB_REQ_SAVE && data != nullptr) {
            const auto *state = static_cast<const T_FILE_SELECTOR *>(data);
            const bool saved = SaveDocumentAs(page, state->folder, state->name, true);
            // The page closes here only if the selector was opened from the close question and the
            // save succeeded. After a failure the wish to close is dropped, so a later plain save
            // does not close the page.
            if (saved && doc->closeaftersave != 0) {
                RemovePage(doc);
            } else {
                doc->closeaftersave = 0;
                ActivatePage(page);
            }
        } else if (item == LB_REQ_OPEN) {
            // Under this item the page receives the answers to a close question rather than a file
            // name: OK saves and closes, cancel refuses the session close, and abort closes
            // without saving.
            CloseQueryYes(doc);
        } else if (item == LB_REQ_FONT && doc->fontselector != nullptr) {
            // The name is read while fontselector is still set; clearing it first would give an
            // empty name and take the fonts away.
            SetMarkedGadgetsFont(page, SelectorFontName(doc).c_str());
            doc->fontselector = nullptr;
            MarkPageModified(doc, true);
        }
        return 0;
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_TERMINATE:
        if (item == LB_REQ_OPEN && message == ACT_REQUESTER_CANCEL) {
            RefuseSessionClose();
        } else if (item == LB_REQ_SAVE) {
            doc->closeaftersave = 0;
        } else if (item == LB_REQ_FONT) {
            // Undoes what the previews did to the gadget by opening the remembered font again. An
            // empty fontbefore puts back the state without a font.
            if (doc->fontgadget != nullptr) {
                PutFont(doc->fontgadget, doc->fontbefore);
            }
            doc->fontselector = nullptr;
        }
        return 0;
    case ACT_REQUESTER_ABORT:
        if (item == LB_REQ_OPEN) {
            RemovePage(doc);
        }
        return 0;
    case ACT_REQUESTER_PREVIEW:
        // A preview changes just the remembered gadget, not the marked ones; those follow on OK.
        if (item == LB_REQ_FONT && doc->fontgadget != nullptr && doc->fontselector != nullptr) {
            PutFont(doc->fontgadget, SelectorFontName(doc).c_str());
        }
        return 0;
    case APP_MENU_MESSAGE: {
        // A pick carries its item of the page's or the gadget's menu; other releases carry
        // other records, which are never read here.
        t_Menu *shared = GadgetContextMenu(doc);
        // The item number alone is not enough: data must be the very menu record found under that
        // number in one of the two menus. The pointers are compared without reading through data.
        if (data != nullptr && (data == FindMenuByItemCode(&doc->contextmenu, item) ||
                                (shared != nullptr && data == FindMenuByItemCode(shared, item)))) {
            return PageMenuPick(doc, item) ? 1 : 0;
        }
        return 0;
    }
    default:
        return 0;
    }
}
