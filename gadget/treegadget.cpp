// The tree gadget: its making and removal, the keys and the pointer.
#include <algorithm>
#include "exec/memory.h"
#include "gadget/combobars.h"
#include "gadget/simpletrack.h"
#include "gadget/treeprivate.h"
#include "gadget/types.h"

namespace {

// Makes a tree gadget, turns key and pointer messages into changes of its record, and frees it.
// ControlTreeGadget hands keys to Key and everything else to Mouse. Both work on two line numbers,
// the current line and the first shown line, and look the entry up anew with GetTreeLineEntry.
// Line numbers count visible entries, so opening or closing a branch shifts the lines below it. A
// move therefore calls ResetTreeEntry while the old line is still current, changes the number, and
// lets Moved clamp it and mark the new entry.
constexpr uint16_t kBarSize = 16;           // pixels of the bars as made; the display sizes them
constexpr uint16_t KEYCODE_SPACE = 32;

int32_t Lines(t_Tree *tree)
{
    return CountVisibleTreeEntries(&tree->contents);
}

T_TREE_ENTRY *FirstRoot(t_Tree *tree)
{
    return AsTreeEntry(tree->contents.head);
}

// After a move by the keys or a double click: the current line is selected and in view.
uint32_t Moved(t_gadget *g, t_Tree *tree)
{
    // Counted here and not handed in, because the caller may just have opened or closed a branch.
    const int32_t count = Lines(tree);
    // Callers may overshoot: with 12 lines, a current line of 18 becomes 11 and one of -3 becomes
    // 0. An empty tree gives a limit of -1, which the outer max lifts to 0.
    tree->current = std::max(std::min(tree->current, count - 1), 0);
    if (T_TREE_ENTRY *e = GetTreeLineEntry(tree, tree->current)) {
        e->flags |= TREE_ENTRY_SELECTED;
    }
    // Whole lines only: a height of 200 with lines of 16 gives 12.
    tree->visible = uint16_t(g->height / TreeLineHeight());
    // The range is inclusive, hence the -1: a top of 5 with 8 visible lines covers 5 to 12.
    tree->top = BoundValue(tree->current, tree->top, tree->top + tree->visible - 1, tree->visible / 2);
    FollowTreeBar(tree);
    return 1;
}

// The parent's line: the line before the first entry of the entry's list.
int32_t ParentLine(t_Tree *tree, T_TREE_ENTRY *e)
{
    if (e->parent == nullptr || !IsTreeEntry(e->parent->head)) {
        return 0;
    }
    const int32_t first = int32_t(GetBranchOffset(FirstRoot(tree), AsTreeEntry(e->parent->head), nullptr));
    return std::max(first - 1, 0);
}

// Returns 0 for a key the tree does not use and 1 for one it has taken, even if nothing changed.
uint32_t Key(t_Window *w, t_gadget *g, t_Tree *tree, T_MOUSE_MSG *m)
{
    const uint16_t key = m->type;
    if (key == KEYCODE_ENTER) {
        SendWindowMessage(w, g->itemcode, ACT_LMOUSE_DBL, g);
        tree->flags |= TREE_MEASURE;
        return 1;
    }
    const bool moves = key == KEYCODE_SPACE || (key >= KEYCODE_PAGEUP && key <= KEYCODE_DOWN);
    if (!moves) {
        return 0;
    }
    // Up on the first line counts as unused, unlike the other moves, which are clamped and taken.
    if (key == KEYCODE_UP && tree->current == 0) {
        return 0;
    }
    // Looked up before any move, since Left and Right decide by the entry that was current when
    // the key came.
    T_TREE_ENTRY *e = GetTreeLineEntry(tree, tree->current);
    if (e == nullptr) {
        return 1;   // nothing to mark or move on
    }
    const int32_t count = Lines(tree);
    switch (key) {
    case KEYCODE_SPACE:
        // Returns without Moved, which would set the selected flag again and undo a deselection.
        e->flags ^= TREE_ENTRY_SELECTED;
        return 1;
    case KEYCODE_PAGEUP:
        ResetTreeEntry(tree);
        tree->current -= tree->visible;
        break;
    case KEYCODE_PAGEDOWN:
        ResetTreeEntry(tree);
        tree->current += tree->visible;
        break;
    case KEYCODE_END:
        ResetTreeEntry(tree);
        // One past the last line on purpose; Moved brings it back to count - 1.
        tree->current = count;
        break;
    case KEYCODE_HOME:
        ResetTreeEntry(tree);
        tree->current = 0;
        break;
    case KEYCODE_UP:
        ResetTreeEntry(tree);
        tree->current--;
        break;
    case KEYCODE_DOWN:
        ResetTreeEntry(tree);
        tree->current++;
        break;
    case KEYCODE_LEFT:
        // An open branch closes and stays current; a closed branch or a leaf goes to its parent's
        // line instead.
        if ((e->flags & TREE_ENTRY_OPEN) != 0 && HasTreeChildren(e)) {
            CloseTreeBranch(e);
        } else {
            ResetTreeEntry(tree);
            tree->current = ParentLine(tree, e);
        }
        break;
    case KEYCODE_RIGHT:
        if ((e->flags & TREE_ENTRY_OPEN) == 0 && HasTreeChildren(e)) {
            OpenTreeBranch(e);
        } else {
            ResetTreeEntry(tree);
            // On an open branch the next line is its first child; on a leaf it is whatever entry
            // follows.
            tree->current++;
        }
        break;
    default:
        return 0;
    }
    return Moved(g, tree);
}

// A message on a shown bar, or the release of the bar held: 1 when the bar took it.
bool ToBars(t_Window *w, t_Tree *tree, T_MOUSE_MSG *m)
{
    const bool release = m->type == ACT_LMOUSE_UP;
    if ((tree->flags & TREE_VERTICAL_SHOWN) != 0) {
        t_gadget *bar = &tree->vertical;
        const bool on = OnEmbeddedBar(bar, m);
        // The bar marked as current gets the release even when the pointer has left it, so that a
        // drag can end anywhere.
        if (on || (release && (bar->flags & GADGET_FLAGS_CURRENT) != 0)) {
            if (ScrollBarControl(w, bar, m) == 2 && on) {
                tree->top = EmbeddedBarPosition(bar);
            }
            return true;
        }
    }
    if ((tree->flags & TREE_HORIZONTAL_SHOWN) != 0) {
        t_gadget *bar = &tree->horizontal;
        if (OnEmbeddedBar(bar, m) || (release && (bar->flags & GADGET_FLAGS_CURRENT) != 0)) {
            // The result is not used, as no horizontal position is kept in step here.
            ScrollBarControl(w, bar, m);
            return true;
        }
    }
    return false;
}

uint32_t Mouse(t_Window *w, t_gadget *g, t_Tree *tree, T_MOUSE_MSG *m)
{
    // The empty test comes first, so without entries the bars get no message either.
    if (!IsTreeEntry(tree->contents.head) || ToBars(w, tree, m)) {
        return 1;
    }
    InitRepeatTimer(&tree->repeat, _IntBase.prefs.KEY_DELAY, _IntBase.prefs.KEY_REPEAT);
    const int32_t count = Lines(tree);
    const int32_t under = std::max(std::min((m->y - g->screen.y) / TreeLineHeight() + tree->top, count - 1), 0);
    switch (m->type) {
    case ACT_LMOUSE_DOWN:
    case ACT_RMOUSE_DOWN:
        ResetTreeEntry(tree);
        tree->current = under;
        if (T_TREE_ENTRY *e = GetTreeLineEntry(tree, under)) {
            e->flags |= TREE_ENTRY_SELECTED;
        }
        break;
    case ACT_LMOUSE_DBL:
        // Goes by the current line, not the one under the pointer. This also serves Enter, which
        // sends a double click from the keyboard. Toggling a branch returns before the event is
        // reported; a double click on a leaf is reported.
        if (T_TREE_ENTRY *e = GetTreeLineEntry(tree, tree->current); e != nullptr && HasTreeChildren(e)) {
            if ((e->flags & TREE_ENTRY_OPEN) != 0) {
                CloseTreeBranch(e);
            } else {
                OpenTreeBranch(e);
            }
            return Moved(g, tree);
        }
        ResetTreeEntry(tree);
        tree->current = under;
        Moved(g, tree);
        break;
    case ACT_WHEEL_FORWARD:
    case ACT_WHEEL_BACKWARD:
        tree->top += m->type == ACT_WHEEL_FORWARD ? -1 : 1;
        // The last page stays full: 20 lines with 8 visible stop at top 12. With fewer lines than
        // fit, the negative limit becomes 0.
        tree->top = std::max(std::min(tree->top, count - int32_t(tree->visible)), 0);
        FollowTreeBar(tree);
        return 1;
    case ACT_LMOUSE_UP:
    case ACT_RMOUSE_UP:
        StopGadgetTrack(w);
        break;
    default:
        break;
    }
    ReportGadgetEvent(w, g, m);
    return 1;
}

}  // namespace

uintptr_t InitTreeGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    SetFontStyle(GadgetFontStyle(g));
    g->control = ControlTreeGadget;
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    g->height = init->base_height;
    auto *tree = static_cast<t_Tree *>(AllocMemC(sizeof(t_Tree)));
    g->typedata = tree;
    g->display = DisplayTreeGadget;
    g->type = GADGET_TYPE_TREE;
    g->remove = RemoveTreeGadget;
    // The tree's look is fixed: the record's flags are not taken.
    g->flags = GADGET_FLAGS_SOLID;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_TREE]);
    // Checked only after the gadget's fields are set; the control and remove functions both return
    // early when there is no record.
    if (tree == nullptr) {
        return 0;
    }
    tree->node.name = g->name.text;
    InitList(&tree->contents, "Tree contents", RemoveTreeContents, 0);
    InitRepeatTimer(&tree->repeat, _IntBase.prefs.KEY_DELAY, _IntBase.prefs.KEY_REPEAT);
    tree->current = init->init_val;
    tree->visible = init->base_height;
    MakeEmbeddedBars(g, init, kBarSize, tree->visible, &tree->horizontal, &tree->vertical);
    // Assigned whole, so neither bar counts as shown yet and ToBars passes both over until a shown
    // flag is set.
    tree->flags = TREE_MEASURE;
    return reinterpret_cast<uintptr_t>(tree);
}

uint32_t ControlTreeGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    t_Tree *tree = TreeOf(g);
    if (tree == nullptr) {
        return 0;
    }
    return IsGadgetKey(m) ? Key(w, g, tree, m) : Mouse(w, g, tree, m);
}

void RemoveTreeGadget(t_Window *w, t_gadget *g)
{
    t_Tree *tree = TreeOf(g);
    if (tree == nullptr) {
        return;
    }
    // A bar still held must not be tracked once its record is gone.
    if (w != nullptr && (w->trackdata == &tree->horizontal || w->trackdata == &tree->vertical)) {
        StopGadgetTrack(w);
    }
    EmptyList(&tree->contents, sizeof(T_TREE_ENTRY));
    // The bars are members of the tree record and only their own data is a separate block, so that
    // data must go before the record does.
    RemoveGadgetData(w, &tree->horizontal);
    RemoveGadgetData(w, &tree->vertical);
    FreeMem(tree, sizeof(t_Tree));
    // A later control or remove call finds no record and returns.
    g->typedata = nullptr;
}
