// The page's undo history: "Create gadget" and "Move gadget" entries naming their gadget by
// its stable id, so an entry whose gadget is gone does nothing; the Undo and Redo commands
// and the Edit menu's texts.
#include <cstdio>
#include <cstring>

#include "gadget/gadget.h"
#include "intuition/editaids.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/font.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/private.h"

namespace {

// These names follow "Undo " or "Redo " in the menu texts, as in "Undo Create gadget".
constexpr const char *kCreate = "Create gadget";
constexpr const char *kMove = "Move gadget";

// Lives in the data block of its undo node and holds what is needed to build the gadget again. An
// id of 0 means that no gadget was made, and UndoCreate then does nothing.
struct T_CREATE_ENTRY {
    uint32_t id;                   // the gadget made; kept while the creation is undone
    T_PAGE_DOCUMENT *doc;
    bool undone;                   // its gadget was removed by the undo: a redo makes it again
    uint16_t tool, type;
    int16_t x, y, width, height;
};

// Both arrays hold x, y, width and height in that order, which Place reads by index. Sizes are
// unsigned in the gadget and signed here, and the cast back in Place restores the same bits.
struct T_MOVE_ENTRY {
    uint32_t id;
    T_PAGE_DOCUMENT *doc;
    int16_t after[4];
    int16_t before[4];
};

void RedoCreate(void *data)
{
    auto *e = static_cast<T_CREATE_ENTRY *>(data);
    // A gadget deleted since is not made again.
    if (!e->undone) {
        return;
    }
    // Cleared before the attempt: if the creation fails, later undos find no gadget and later
    // redos stop at the test above.
    e->undone = false;
    T_GADGETOBJECTINIT init{};
    init.x = e->x, init.y = e->y;
    init.base_width = uint16_t(e->width), init.base_height = uint16_t(e->height);
    init.font = "";
    // The entry keeps no value range, so the gadget comes back with 0 to 100 in steps of 1.
    init.min = 0, init.max = 100, init.step = 1;
    init.type = e->type;
    // The gadget is made directly and not through CreateGadgetUndoable, which would add a node in
    // the middle of a redo and so drop the redo tail.
    t_gadget *g = CreateGadgetOfKind(e->doc->window, e->tool, &init);
    T_PAGE_GADGET *d = PageGadgetOf(g);
    if (d == nullptr) {
        return;
    }
    // The entries that named the gadget before act on it again.
    d->id = e->id;
}

// The removal is noted only when the gadget was found. This is how RedoCreate tells a gadget taken
// away by undo from one the user deleted.
void UndoCreate(void *data)
{
    auto *e = static_cast<T_CREATE_ENTRY *>(data);
    if (t_gadget *g = e->id != 0 ? FindPageGadgetById(e->doc, e->id) : nullptr) {
        RemovePageGadget(e->doc, g);
        e->undone = true;
    }
}

// Gives the gadget one of the two stored rectangles. The lookup goes by id on each call, so the
// entry also works on a gadget that a redo has built anew.
void Place(T_MOVE_ENTRY *e, const int16_t *rect)
{
    t_gadget *g = FindPageGadgetById(e->doc, e->id);
    if (g == nullptr) {
        return;
    }
    g->basex = rect[0], g->basey = rect[1];
    // Base size and current size are set together, so both agree before the position is worked out
    // again from the base values.
    g->basewidth = g->width = uint16_t(rect[2]);
    g->baseheight = g->height = uint16_t(rect[3]);
    RecalcGadgetPosition(g, g->flags);
    RecalcUserSize(e->doc->window);
}

void RedoMove(void *data)
{
    auto *e = static_cast<T_MOVE_ENTRY *>(data);
    Place(e, e->after);
}

void UndoMove(void *data)
{
    auto *e = static_cast<T_MOVE_ENTRY *>(data);
    Place(e, e->before);
}

void AfterStep(t_Window *page, T_PAGE_DOCUMENT *doc)
{
    // The step may have removed or replaced the current gadget, so the page must not go on
    // pointing to it.
    SetCurrentGadget(page, nullptr);
    RecalcUserSize(page);
    SendWindowMessage(doc->main, LB_MENU_EDIT, ACT_MENU_OPEN, nullptr);
}

// Sets an item's text and state. An unchanged text skips the allocation and measuring, but the
// flags are written in either case, since the state can change under the same text.
void SetItem(t_Menu *item, const char *text, bool enabled)
{
    if (item == nullptr) {
        return;
    }
    const bool changed = item->text.text == nullptr || std::strcmp(item->text.text, text) != 0;
    if (changed) {
        AllocString(text, &item->text);
        // The node's name shares the text's memory, so it has to be pointed at the new string
        // after the allocation.
        item->node.name = item->text.text;
        // The width is the text plus one font height of room on either side: a text of 90 in a
        // font 12 high gives 114.
        item->w = uint16_t(GetFontStringWidth(_IntBase.prefs.MENU_FONT, text) +
                           2 * GetFontHeight(_IntBase.prefs.MENU_FONT));
    }
    item->flags = enabled ? uint16_t(item->flags & ~MENUF_DISABLED) : uint16_t(item->flags | MENUF_DISABLED);
}

}  // namespace

// Makes a gadget and records it. The node is added before the gadget exists, so the redo tail is
// gone even when the creation fails. Without a node the gadget is still made, but it cannot be
// undone.
t_gadget *CreateGadgetUndoable(T_PAGE_DOCUMENT *doc, T_GADGETOBJECTINIT *init, uint16_t tool)
{
    T_UNDO_NODE *node = AddUndoNode(&doc->undo, RedoCreate, UndoCreate, nullptr, sizeof(T_CREATE_ENTRY), kCreate);
    auto *e = node != nullptr ? static_cast<T_CREATE_ENTRY *>(node->data) : nullptr;
    if (e != nullptr) {
        e->doc = doc;
        e->tool = tool;
        e->type = init->type;
        e->x = init->x, e->y = init->y;
        e->width = int16_t(init->base_width), e->height = int16_t(init->base_height);
    }
    t_gadget *g = CreateGadgetOfKind(doc->window, tool, init);
    if (g == nullptr) {
        // The entry stays and names no gadget: undoing and redoing it do nothing.
        return nullptr;
    }
    if (e != nullptr) {
        // The id exists only once the gadget does, so it is filled in last.
        e->id = PageGadgetOf(g)->id;
    }
    ClearAllMarkedGadgets(g);
    g->flags |= PAGE_GADGET_MARKED;
    doc->current = g;
    return g;
}

// Must run after the gadgets have moved: the new rectangle is read from the gadget and the old one
// from its snapshot, for example 70 and 40 for x. Unmarked gadgets are passed over, and a marked
// one gets an entry even if its rectangle did not change.
void RecordGadgetMoves(T_PAGE_DOCUMENT *doc, t_gadget *first)
{
    for (t_gadget *g = first; g != nullptr; g = NextPageGadget(g)) {
        const T_PAGE_GADGET *d = PageGadgetOf(g);
        if (d == nullptr || (g->flags & PAGE_GADGET_MARKED) == 0) {
            continue;
        }
        T_UNDO_NODE *node = AddUndoNode(&doc->undo, RedoMove, UndoMove, nullptr, sizeof(T_MOVE_ENTRY), kMove);
        if (node == nullptr) {
            // When no node can be had, the remaining gadgets go unrecorded, while the entries
            // added so far stay.
            return;
        }
        auto *e = static_cast<T_MOVE_ENTRY *>(node->data);
        e->id = d->id;
        e->doc = doc;
        e->after[0] = g->basex, e->after[1] = g->basey;
        e->after[2] = int16_t(g->width), e->after[3] = int16_t(g->height);
        e->before[0] = d->snapshot.x, e->before[1] = d->snapshot.y;
        e->before[2] = d->snapshot.w, e->before[3] = d->snapshot.h;
    }
}

void PageUndo(t_Window *page)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr || !CanUndo(&doc->undo)) {
        return;
    }
    Undo(&doc->undo);
    // The mark goes when nothing is left to undo. After a creation and a move, the first undo
    // keeps it and the second clears it.
    if (!CanUndo(&doc->undo)) {
        MarkPageModified(doc, false);
    }
    AfterStep(page, doc);
}

void PageRedo(t_Window *page)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr || !CanRedo(&doc->undo)) {
        return;
    }
    Redo(&doc->undo);
    MarkPageModified(doc, true);
    AfterStep(page, doc);
}

// Returned by value, so the texts stay valid when the history changes. A null document gives the
// bare words with both commands disabled. The nodes are read only after CanUndo or CanRedo has
// said that there is one.
T_UNDO_TEXTS GetUndoTexts(T_PAGE_DOCUMENT *doc)
{
    T_UNDO_TEXTS t{};
    std::snprintf(t.undo, sizeof(t.undo), "Undo");
    std::snprintf(t.redo, sizeof(t.redo), "Redo");
    if (doc == nullptr) {
        return t;
    }
    if (CanUndo(&doc->undo)) {
        std::snprintf(t.undo, sizeof(t.undo), "Undo %s", GetCurrentUndoNode(&doc->undo)->name);
        t.canundo = true;
    }
    if (CanRedo(&doc->undo)) {
        std::snprintf(t.redo, sizeof(t.redo), "Redo %s", GetCurrentRedoNode(&doc->undo)->name);
        t.canredo = true;
    }
    return t;
}

void UpdateUndoMenuItems(t_Menu *undo, t_Menu *redo, T_PAGE_DOCUMENT *doc)
{
    const T_UNDO_TEXTS t = GetUndoTexts(doc);
    SetItem(undo, t.undo, t.canundo);
    SetItem(redo, t.redo, t.canredo);
}
