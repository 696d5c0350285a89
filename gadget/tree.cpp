// The tree's hierarchy: entries, their lines over the open branches, and the search index.
#include <algorithm>
#include <cstring>
#include "exec/memory.h"
#include "gadget/tree.h"
#include "gadget/treeprivate.h"
#include "intuition/intuition.h"
#include "limner/font.h"

namespace {

// DrawTreeLevel steps by the same 16 pixels per level, so the two must change together or the
// measured width no longer fits the drawn lines.
constexpr int16_t kLevelIndent = 16;   // pixels per level
constexpr int16_t kWidthExtra = 32;    // pixels of box and icon before a name

bool IsOpen(const T_TREE_ENTRY *e)
{
    return (e->flags & TREE_ENTRY_OPEN) != 0;
}

// The entry (or the tree's root) whose children list this is.
T_TREE_ENTRY *OwnerOf(t_List *list)
{
    // For a tree's root list the result is really the t_Tree seen as an entry. The asserts in
    // tree.h keep only children and parent at matching offsets, so nothing past parent may be read
    // through it.
    return reinterpret_cast<T_TREE_ENTRY *>(reinterpret_cast<char *>(list) - offsetof(T_TREE_ENTRY, children));
}

// Lines of the list from first, descending no more than levels deep (1: this list only).
uint32_t CountFrom(t_Node *first, uint32_t levels)
{
    // Counts in reading order, a closed branch as one line. With A open over A1 and A2, followed
    // by B, the sum is 1 + 2 + 1 = 4. At levels 1 an open entry also counts as one line.
    uint32_t n = 0;
    for (t_Node *e = first; IsTreeEntry(e); e = e->succ) {
        n++;
        if (levels > 1 && IsOpen(AsTreeEntry(e))) {
            n += CountFrom(AsTreeEntry(e)->children.head, levels - 1);
        }
    }
    return n;
}

// Lines before target from first, descending no more than levels deep.
uint32_t OffsetFrom(t_Node *first, const T_TREE_ENTRY *target, uint32_t levels, uint32_t *found)
{
    uint32_t n = 0;
    for (t_Node *e = first; IsTreeEntry(e); e = e->succ) {
        if (AsTreeEntry(e) == target) {
            *found = 1;
            return n;
        }
        n++;
        if (levels > 1 && IsOpen(AsTreeEntry(e))) {
            n += OffsetFrom(AsTreeEntry(e)->children.head, target, levels - 1, found);
            if (*found != 0) {
                return n;
            }
        }
    }
    return n;
}

// Adds the indentation to each name before comparing, so a short name deep down can be the widest.
// Starting from indent 0, a 50-pixel name two levels down needs 50 + 32 + 32 = 114 pixels. Closed
// branches add nothing, and the result stops at 65535.
uint16_t WidthOf(t_List *list, int32_t indent, uint32_t levels)
{
    int32_t widest = 0;
    for (t_Node *e = list->head; IsTreeEntry(e); e = e->succ) {
        const char *name = e->name != nullptr ? e->name : "";
        widest = std::max<int32_t>(widest, GetStringWidth(name) + indent + kWidthExtra);
        if (levels > 1 && IsOpen(AsTreeEntry(e))) {
            widest = std::max<int32_t>(widest, WidthOf(&AsTreeEntry(e)->children, indent + kLevelIndent, levels - 1));
        }
    }
    return uint16_t(std::min<int32_t>(widest, UINT16_MAX));
}

bool SameName(const char *a, const char *b)
{
    // Nameless entries match nothing, not even each other.
    return a != nullptr && b != nullptr && StrEqualNoCase(a, b);
}

// Earlier entries of its list named like it, counted as FindNode will find them again.
uint32_t Duplicates(T_TREE_ENTRY *e)
{
    uint32_t n = 0;
    // Walks back until the head pseudo-node, the one without a predecessor. In a list a, A, b, a
    // the last entry has 2 duplicates.
    for (t_Node *p = e->node.pred; p != nullptr && p->pred != nullptr; p = p->pred) {
        n += SameName(p->name, e->node.name) ? 1 : 0;
    }
    return n;
}

// The n-th further entry of that name after the first one, case of a-z ignored.
T_TREE_ENTRY *FindNamed(t_List *list, const char *name, uint32_t duplicate)
{
    if (name == nullptr || list->head == nullptr) {
        return nullptr;
    }
    // Each further search starts behind the last match, or it would find the same node again.
    // Duplicate 2 in a, A, b, a passes the first two matches and ends at the fourth entry.
    t_Node *n = FindNode(list->head, name);
    for (uint32_t i = 0; n != nullptr && i < duplicate; i++) {
        n = FindNode(n->succ, name);
    }
    return n != nullptr ? AsTreeEntry(n) : nullptr;
}

}  // namespace

// ---- branches ---------------------------------------------------------------------------------

T_TREE_ENTRY *NewBranch(t_List *parent, T_TEXTURE_BANK *bank, const char *name, uint16_t icon)
{
    if (parent == nullptr) {
        return nullptr;
    }
    auto *e = static_cast<T_TREE_ENTRY *>(AllocMemC(sizeof(T_TREE_ENTRY)));
    if (e == nullptr) {
        return nullptr;
    }
    // From here the parent list owns the entry, and RemoveTreeContents releases what hangs on it.
    AddTail(parent, &e->node);
    // The children get the same free function, so emptying any list clears the whole hierarchy
    // below it.
    InitList(&e->children, "Tree contents", RemoveTreeContents, 0);
    if (name != nullptr) {
        AllocString(name, &e->name);
        // The node's name points into the entry's own copy; whoever replaces that string must set
        // this pointer again.
        e->node.name = e->name.text;
    }
    // MakeTreeSearchIndex climbs through this pointer, so an entry moved to another list needs it
    // updated.
    e->parent = parent;
    e->icon = icon;
    e->bank = bank;
    e->flags = TREE_ENTRY_BRANCH;
    return e;
}

void RemoveTreeContents(t_Node *node)
{
    // Emptying the children calls this function again for each of them, so the recursion is as
    // deep as the hierarchy. The entry's own memory is not released here; EmptyList is given its
    // size for that.
    T_TREE_ENTRY *e = AsTreeEntry(node);
    if (e->children.head != nullptr) {
        EmptyList(&e->children, sizeof(T_TREE_ENTRY));
    }
    FreeString(&e->name);
    e->node.name = nullptr;
}

T_TREE_ENTRY *FindTreeBranch(T_TREE_ENTRY *entry, const char *name)
{
    // Tests only what lies below entry, never entry itself, and looks into closed branches too. A
    // match deep under an earlier child wins over a later direct child of the same name.
    if (entry == nullptr || name == nullptr) {
        return nullptr;
    }
    for (t_Node *n = entry->children.head; IsTreeEntry(n); n = n->succ) {
        T_TREE_ENTRY *e = AsTreeEntry(n);
        if ((e->flags & TREE_ENTRY_BRANCH) != 0) {
            if (T_TREE_ENTRY *below = FindTreeBranch(e, name)) {
                return below;
            }
        }
        if (e->node.name != nullptr && std::strcmp(e->node.name, name) == 0) {
            return e;
        }
    }
    return nullptr;
}

uint32_t OpenTreeBranch(T_TREE_ENTRY *entry)
{
    if (entry == nullptr || !HasTreeChildren(entry)) {
        return 0;
    }
    entry->flags |= TREE_ENTRY_OPEN;
    // Only direct children are closed. Flags further down may stay set, but they add no lines,
    // since counting stops at a closed entry.
    for (t_Node *n = entry->children.head; IsTreeEntry(n); n = n->succ) {
        AsTreeEntry(n)->flags &= ~TREE_ENTRY_OPEN;
    }
    return 1;
}

void CloseTreeBranch(T_TREE_ENTRY *entry)
{
    if (entry != nullptr) {
        entry->flags &= ~TREE_ENTRY_OPEN;
    }
}

uint16_t GetTreeWidth(t_List *list, int16_t indent)
{
    return list != nullptr && list->head != nullptr ? WidthOf(list, indent, TREE_BRANCH_LEVELS) : 0;
}

// ---- lines ------------------------------------------------------------------------------------

uint16_t CountVisibleTreeEntries(t_List *list)
{
    if (list == nullptr || list->head == nullptr) {
        return 0;
    }
    // Lines past 65535 are not counted, so GetTreeLineEntry cannot reach them.
    return uint16_t(std::min<uint32_t>(CountFrom(list->head, TREE_BRANCH_LEVELS), UINT16_MAX));
}

void GetBranchEntry(T_TREE_ENTRY *first, uint32_t n, T_BRANCHINFO *info)
{
    if (info->depth >= TREE_BRANCH_LEVELS) {
        info->depth = TREE_BRANCH_LEVELS - 1;
    }
    if (first == nullptr) {
        info->entries[info->depth] = nullptr;
        return;
    }
    t_Node *e = &first->node;
    for (;;) {
        info->entries[info->depth] = AsTreeEntry(e);
        if (!IsTreeEntry(e) || n == 0) {
            return;
        }
        T_TREE_ENTRY *entry = AsTreeEntry(e);
        const uint32_t below = info->depth + 1;
        // The last slot holds no children: their lines are not counted either.
        if (!IsOpen(entry) || below >= TREE_BRANCH_LEVELS) {
            n--;
            e = e->succ;
            continue;
        }
        // The levels left shrink with depth just as in CountVisibleTreeEntries; a different limit
        // here would shift every line after a very deep branch.
        const uint32_t t = 1 + CountFrom(entry->children.head, TREE_BRANCH_LEVELS - below);
        if (n >= t) {
            n -= t;
            e = e->succ;
            continue;
        }
        // The slot changes from the ancestor to the node after it, where the display goes on once
        // the children are drawn.
        info->entries[info->depth] = AsTreeEntry(e->succ);
        info->depth = below;
        e = entry->children.head;
        n--;
    }
}

uint32_t GetBranchOffset(T_TREE_ENTRY *first, T_TREE_ENTRY *target, uint32_t *found)
{
    uint32_t hit = 0;
    const uint32_t n = first != nullptr ? OffsetFrom(&first->node, target, TREE_BRANCH_LEVELS, &hit) : 0;
    if (found != nullptr) {
        *found = hit;
    }
    return n;
}

T_TREE_ENTRY *GetTreeLineEntry(t_Tree *tree, int32_t line)
{
    if (tree == nullptr) {
        return nullptr;
    }
    const int32_t count = CountVisibleTreeEntries(&tree->contents);
    if (count == 0) {
        return nullptr;
    }
    T_BRANCHINFO info{};
    GetBranchEntry(AsTreeEntry(tree->contents.head), uint32_t(std::clamp(line, 0, count - 1)), &info);
    T_TREE_ENTRY *e = info.entries[info.depth];
    return IsTreeEntry(&e->node) ? e : nullptr;
}

void ResetTreeEntry(t_Tree *tree)
{
    // The entry is found by line number, so this must run before current changes or branches open
    // or close above it; otherwise another entry loses the bit.
    if (T_TREE_ENTRY *e = GetTreeLineEntry(tree, tree != nullptr ? tree->current : 0)) {
        e->flags &= ~TREE_ENTRY_SELECTED;
    }
}

// ---- the search index ----------------------------------------------------------------------------

t_List *MakeTreeSearchIndex(t_Tree *, T_TREE_ENTRY *entry)
{
    auto *index = static_cast<t_List *>(AllocMemC(sizeof(t_List)));
    if (index == nullptr) {
        return nullptr;
    }
    InitList(index, "Search index nodes", RemoveTreeSearchIndexNode, 0);
    // Climbs from the entry to the root and puts each level at the front, so the index reads from
    // the root down. It stops at the tree itself, whose parent is null. A null entry gives an
    // empty index, not null.
    for (T_TREE_ENTRY *e = entry; e != nullptr && e->parent != nullptr; e = OwnerOf(e->parent)) {
        auto *node = static_cast<T_TREE_SEARCH_NODE *>(AllocMemC(sizeof(T_TREE_SEARCH_NODE)));
        if (node == nullptr) {
            RemoveTreeSearchIndex(index);
            return nullptr;
        }
        if (e->node.name != nullptr) {
            // The names are copied because the index has to outlive the entries it was made from.
            AllocString(e->node.name, &node->name);
            node->node.name = node->name.text;
        }
        // A nameless level gets 0 here, and FindNamed refuses its null name, so a later restore
        // stops at that level.
        node->duplicate = Duplicates(e);
        AddHead(index, &node->node);
    }
    return index;
}

void RemoveTreeSearchIndexNode(t_Node *node)
{
    auto *n = reinterpret_cast<T_TREE_SEARCH_NODE *>(node);
    FreeString(&n->name);
    n->node.name = nullptr;
}

void RemoveTreeSearchIndex(t_List *index)
{
    if (index == nullptr) {
        return;
    }
    EmptyList(index, sizeof(T_TREE_SEARCH_NODE));
    FreeMem(index, sizeof(t_List));
}

T_TREE_ENTRY *SetTreeFromSearchIndex(t_Tree *tree, t_List *index, uint32_t *found)
{
    uint32_t reached = 0;
    if (found == nullptr) {
        found = &reached;
    }
    *found = 0;
    // Leaving here keeps current and top as they were; a walk that matches nothing sets both to 0.
    if (tree == nullptr || index == nullptr || index->head == nullptr || IsListEmpty(index)) {
        return nullptr;
    }
    T_TREE_ENTRY *entry = nullptr;
    t_List *list = &tree->contents;
    // Each level is looked up in the children of the one matched before. Siblings keep their open
    // flags, unlike with OpenTreeBranch. If a name is missing, entry stays at the last match,
    // which is open but not selected.
    for (t_Node *n = index->head; IsTreeEntry(n); n = n->succ) {
        const bool last = !IsTreeEntry(n->succ);
        const auto *step = reinterpret_cast<T_TREE_SEARCH_NODE *>(n);
        T_TREE_ENTRY *e = FindNamed(list, step->node.name, step->duplicate);
        // Only the last name missing still counts as found: the path is there.
        if (e == nullptr) {
            *found = last ? 1 : 0;
            break;
        }
        entry = e;
        if (last) {
            e->flags |= TREE_ENTRY_SELECTED;
            *found = 1;
            break;
        }
        e->flags |= TREE_ENTRY_OPEN;
        list = &e->children;
    }
    tree->current = 0;
    tree->top = 0;
    if (entry != nullptr) {
        uint32_t shown = 0;
        // The line can only be taken after the walk, when all ancestors are open; before that the
        // entry might not be counted.
        tree->current = int32_t(GetBranchOffset(AsTreeEntry(tree->contents.head), entry, &shown));
        // An entry below the levels shown leaves the last line current.
        tree->current -= shown == 0 && tree->current > 0 ? 1 : 0;
        tree->top = BoundValue(tree->current, tree->top, tree->top + tree->visible, tree->visible / 2);
    }
    FollowTreeBar(tree);
    return entry;
}
