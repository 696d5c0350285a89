// The list box: its record and bars, its entries, and the functions owners call.
#include <algorithm>
#include <cstring>
#include "exec/memory.h"
#include "gadget/listbox.h"
#include "gadget/listboxprivate.h"
#include "gadget/simpletrack.h"
#include "gadget/types.h"
#include "intuition/intuition.h"

namespace {

// Builds, fills, searches and frees the record that hangs from a gadget's typedata.
// InitListBoxGadget allocates it and sets up the two embedded bars; entries then come singly
// through NewListBoxEntry and InitListBoxEntry, or in bulk from RefreshListBoxEntries. Adding
// entries only raises LISTBOX_RECOUNT, so count is stale until the next display. The owners'
// functions that take a gadget go through GetListBox and do nothing when it returns null.
constexpr uint16_t kBarThickness = 16;   // pixels of the bars as created; the display places them
constexpr uint16_t kBarActions = 0x33;

T_LISTBOX_ENTRY *AsEntry(t_Node *n)
{
    // The cast holds only while node stays the first member of T_LISTBOX_ENTRY.
    return reinterpret_cast<T_LISTBOX_ENTRY *>(n);
}

bool IsEntry(const t_Node *n)
{
    // A node without a successor is the list's end marker, not an entry; the walks here stop on
    // it, which also covers an empty list.
    return n != nullptr && n->succ != nullptr && n->pred != nullptr;
}

// The entry's own copy of text without its carriage returns and line feeds; the buffer
// is 4 bytes longer than the text.
void CopyEntryText(T_LISTBOX_ENTRY *e, const char *text)
{
    const char *from = text != nullptr ? text : "";
    const uint32_t length = uint32_t(std::strlen(from));
    auto *copy = static_cast<char *>(AllocMemC(length + 4));
    e->text = copy;
    // Keeps the allocated size, not the text's length, because RemoveListboxContents hands it to
    // FreeMem. For "ab\r\n" that is 8 bytes, though only two characters are copied.
    e->textsize = copy != nullptr ? length + 4 : 0;
    e->node.name = copy;
    if (copy == nullptr) {
        return;
    }
    // Writes no terminator, so the string's end depends on the spare bytes being zero from the
    // allocation.
    for (const char *p = from; *p != 0; p++) {
        if (*p != '\r' && *p != '\n') {
            *copy++ = *p;
        }
    }
}

T_LISTBOX_ENTRY *AppendEntry(T_LIST_BOX *lb, T_TEXTURE_BANK *bank, uint16_t icon)
{
    auto *e = reinterpret_cast<T_LISTBOX_ENTRY *>(NewTail(&lb->contents, sizeof(T_LISTBOX_ENTRY), nullptr));
    if (e != nullptr) {
        e->node.type = NT_GADGET;
        e->iconbank = bank;
        e->icon = icon;
    }
    return e;
}

void SetupBars(t_gadget *g, T_LIST_BOX *lb)
{
    T_GADGETOBJECTINIT bar{};
    bar.type = GADGET_TYPE_SCROLLBAR;
    bar.action = kBarActions;
    // A placeholder range: PlaceBar sets the real maximum and page whenever a bar is shown.
    bar.max = 1;
    bar.x = g->x;
    bar.y = int16_t(g->y + g->height - kBarThickness);
    bar.base_width = g->width;
    bar.base_height = kBarThickness;
    bar.mark_width = lb->visible;
    bar.flags = GADGET_FLAGS_HORIZONTAL;
    SetupScrollBar(&lb->horizontal, &bar, g);
    // The same init record serves the second bar, so every field that differs must be set again;
    // type, action and max carry over.
    bar.x = int16_t(g->x + g->width - kBarThickness);
    bar.y = g->y;
    bar.base_width = kBarThickness;
    bar.base_height = g->height;
    bar.mark_width = 0;
    bar.flags = GADGET_FLAGS_VERTICAL;
    SetupScrollBar(&lb->vertical, &bar, g);
}

}  // namespace

// ---- the type's functions ---------------------------------------------------------------------

uintptr_t InitListBoxGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    SetFontStyle(GadgetFontStyle(g));
    g->control = ControlListBox;
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    g->height = init->base_height;
    auto *lb = static_cast<T_LIST_BOX *>(AllocMemC(sizeof(T_LIST_BOX)));
    if (lb == nullptr) {
        return 0;
    }
    g->display = DisplayListBox;
    g->type = GADGET_TYPE_LIST_BOX;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_LIST_BOX]);
    InitList(&lb->contents, "ListBox contents", RemoveListboxContents, NT_GADGET);
    lb->spacing = LISTBOX_SPACING;
    lb->current = init->init_val;
    // Needs spacing set first, and must itself precede SetupBars, which reads visible. A height of
    // 100 with a 12 pixel font gives 100 / (12 + 4) = 6 whole lines.
    lb->visible = uint16_t(init->base_height / (GetFontHeight(_IntBase.prefs.GADGET_FONT) + lb->spacing));
    // No current line (-1) still shows the list from its first line.
    lb->top = std::max(0, BoundValue(lb->current, lb->current, lb->current + lb->visible, lb->visible / 2));
    lb->icon = init->icon;
    g->flags |= GADGET_FLAGS_SOLID;
    SetupBars(g, lb);
    g->remove = RemoveListBoxGadget;
    g->typedata = lb;
    return reinterpret_cast<uintptr_t>(lb);
}

void *NewListBoxEntry(T_GADGETOBJECTINIT *init, void *listbox)
{
    auto *lb = static_cast<T_LIST_BOX *>(listbox);
    lb->flags |= LISTBOX_RECOUNT;
    return AppendEntry(lb, init->icon_bank, init->icon);
}

void *InitListBoxEntry(void *entry, T_TEXTURE_BANK *, uint16_t)
{
    auto *e = static_cast<T_LISTBOX_ENTRY *>(entry);
    // Expects node.name to point at the caller's text already; the entry's own copy then replaces
    // that pointer, and the caller's string is not freed here.
    CopyEntryText(e, e->node.name);
    e->node.type = NT_GADGET;
    return entry;
}

void RemoveListBoxGadget(t_Window *w, t_gadget *g)
{
    T_LIST_BOX *lb = GetListBox(g);
    if (lb == nullptr) {
        return;
    }
    // A tracking function left on the window would reach the freed record.
    if (w != nullptr && (w->trackdata == g || w->trackdata == &lb->vertical || w->trackdata == &lb->horizontal)) {
        StopGadgetTrack(w);
    }
    // Entries and bar data must go before the record, since the list head and both bar gadgets lie
    // inside it.
    EmptyList(&lb->contents, sizeof(T_LISTBOX_ENTRY));
    RemoveGadgetData(w, &lb->vertical);
    RemoveGadgetData(w, &lb->horizontal);
    FreeMem(lb, sizeof(T_LIST_BOX));
    // With typedata null, GetListBox returns null, so a second removal ends at its first check.
    g->typedata = nullptr;
}

// ---- the functions owners call ------------------------------------------------------------------

T_LIST_BOX *GetListBox(t_gadget *g)
{
    return g != nullptr && g->type == GADGET_TYPE_LIST_BOX ? static_cast<T_LIST_BOX *>(g->typedata) : nullptr;
}

// Walks from the head, so the cost grows with n. With three entries, n = 3 stops on the end marker
// and gives null, as does the -1 that stands for no current entry.
T_LISTBOX_ENTRY *GetListBoxEntry(T_LIST_BOX *lb, int32_t n)
{
    if (lb == nullptr || n < 0) {
        return nullptr;
    }
    t_Node *e = lb->contents.head;
    for (int32_t i = 0; i < n && IsEntry(e); i++) {
        e = e->succ;
    }
    return IsEntry(e) ? AsEntry(e) : nullptr;
}

void SetListBoxEntry(t_gadget *g, uint32_t n)
{
    if (T_LIST_BOX *lb = GetListBox(g)) {
        lb->current = int32_t(n);
        SetListBoxCurrentEntry(g);
    }
}

void SetListBoxCurrentEntry(t_gadget *g)
{
    T_LIST_BOX *lb = GetListBox(g);
    if (lb == nullptr) {
        return;
    }
    if (T_LISTBOX_ENTRY *e = GetListBoxEntry(lb, lb->current)) {
        // Only adds the bit: earlier selections stay, so a caller moving a single selection clears
        // the old entry first, as Keys does.
        e->flags |= LISTENTRY_SELECTED;
    }
    lb->top = BoundValue(lb->current, lb->top, lb->top + lb->visible, lb->visible / 2);
    // The bar must agree with top, because the display reads top back from the bar while the bar
    // is held.
    SetListBarPosition(lb->vertical, lb->top);
}

void SetListBoxFlags(T_LIST_BOX *lb, uint16_t flags)
{
    // Also overwrites the bar bits and a pending LISTBOX_RECOUNT; after a change not yet
    // displayed, flags must include LISTBOX_RECOUNT or count stays old.
    lb->flags = flags;
}

void RefreshListBoxEntries(t_List *source, t_gadget *g)
{
    T_LIST_BOX *lb = GetListBox(g);
    if (lb == nullptr) {
        return;
    }
    // The old entries go before source is read, so source must not be this list's own contents.
    EmptyList(&lb->contents, sizeof(T_LISTBOX_ENTRY));
    for (t_Node *n = source != nullptr ? source->head : nullptr; IsEntry(n); n = n->succ) {
        T_LISTBOX_ENTRY *e = AppendEntry(lb, g->iconbank, lb->icon);
        if (e == nullptr) {
            break;
        }
        CopyEntryText(e, n->name);
        // A borrowed pointer: the entry never frees the node, and it dangles once the owner
        // removes that node.
        e->source = n;
    }
    lb->flags |= LISTBOX_RECOUNT;
    lb->top = 0;
}

void RemoveListboxContents(t_Node *node)
{
    T_LISTBOX_ENTRY *e = AsEntry(node);
    // Ownership is given up only when all four high bits are set: 0xF001 keeps the text, while
    // 0x1000 alone still frees it.
    if ((e->flags & LISTENTRY_NOT_OWNED) != LISTENTRY_NOT_OWNED && e->text != nullptr) {
        FreeMem(e->text, e->textsize);
    }
    e->text = nullptr;
    // The name shares the text's buffer, so it must not outlive it.
    e->node.name = nullptr;
}

void SelectListBoxEntriesByPrefix(t_gadget *g, const char *prefix)
{
    T_LIST_BOX *lb = GetListBox(g);
    if (lb == nullptr) {
        return;
    }
    // Length 0 makes every match false, so a null prefix clears the whole selection. Prefix "ab"
    // takes "Abel" but not "a", which fails at index 1.
    const size_t length = prefix != nullptr ? std::strlen(prefix) : 0;
    for (t_Node *n = lb->contents.head; IsEntry(n); n = n->succ) {
        T_LISTBOX_ENTRY *e = AsEntry(n);
        bool match = length != 0 && e->text != nullptr;
        for (size_t i = 0; match && i < length; i++) {
            // The text's end differs from every prefix character.
            match = ToUpperChar(e->text[i]) == ToUpperChar(prefix[i]);
        }
        SetListEntrySelected(n, match ? 1 : 0);
    }
    ScrollListBoxToSelection(lb, lb->top);
    lb->flags |= LISTBOX_RECOUNT;
}

void ScrollListBoxToSelection(T_LIST_BOX *lb, int32_t top)
{
    int32_t index = 0;
    for (t_Node *n = lb->contents.head; IsEntry(n); n = n->succ, index++) {
        if ((AsEntry(n)->flags & LISTENTRY_SELECTED) != 0) {
            top = index;
            break;
        }
    }
    // Not limited to count - visible: with 10 entries and 4 visible, a match at index 9 leaves one
    // line showing.
    lb->top = top;
    SetListBarPosition(lb->vertical, top);
}

void ResetListBoxTextWidth(t_gadget *g)
{
    if (T_LIST_BOX *lb = GetListBox(g)) {
        // Zero is the mark that makes the next display measure the texts again.
        lb->widest = 0;
    }
}

int16_t GetListWidestText(T_LIST_BOX *lb)
{
    int32_t widest = 0;
    for (t_Node *n = lb->contents.head; IsEntry(n); n = n->succ) {
        if (n->name != nullptr) {
            widest = std::max<int32_t>(widest, GetStringWidth(n->name));
        }
    }
    // Measured in 32 bits and capped at 32767, so a very long text cannot turn the width negative.
    return int16_t(std::min<int32_t>(widest, INT16_MAX));
}

void SetListEntrySelected(t_Node *entry, int32_t how)
{
    T_LISTBOX_ENTRY *e = AsEntry(entry);
    switch (how) {
    case 0:
        e->flags &= uint16_t(~LISTENTRY_SELECTED);
        break;
    case 1:
        e->flags |= LISTENTRY_SELECTED;
        break;
    case 2:
        e->flags ^= LISTENTRY_SELECTED;
        break;
    // Other values leave the entry as it is; the valid cases touch only the selected bit, so
    // ownership and owner bits survive.
    default:
        break;
    }
}

// ---- shared by the list box's files ----------------------------------------------------------------

void LimitListTop(T_LIST_BOX *lb)
{
    // The outer max must come last: 3 entries with 5 visible give -2, which becomes 0. With 20
    // entries and 6 visible, a top of 18 becomes 14.
    lb->top = std::max(std::min(lb->top, lb->count - int32_t(lb->visible)), 0);
    SetListBarPosition(lb->vertical, lb->top);
}

void SetAllListEntries(T_LIST_BOX *lb, int32_t how)
{
    // The pointer argument carries the number itself, not an address; the callback casts it back.
    ApplyFuncToListData(
        &lb->contents, [](t_Node *n, void *data) { SetListEntrySelected(n, int32_t(reinterpret_cast<intptr_t>(data))); },
        reinterpret_cast<void *>(intptr_t(how)));
}
