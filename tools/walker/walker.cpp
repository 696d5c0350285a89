// The entry pool and the functions that add lists to the inspector's tree.
#include "tools/walker/walker.h"

#include <cstring>

#include "exec/memory.h"
#include "exec/strings.h"

namespace {

// Keeps a pool of spare tree entries and turns lists into branches of the inspector's tree. Adding
// takes an entry from the pool and makes a new one once the pool is empty or closed; clearing a
// branch puts its entries back, so a rebuild reuses them. Each named node of a list becomes an
// entry that points to its list as owner and to the node as data, and the list's walker is told of
// it. Later EntryWalker finds the walker again through that owner. All state here is file-wide and
// unlocked.
constexpr uint16_t kListNode = 9;   // a node that is itself a list
constexpr uint32_t kDeepest = TREE_BRANCH_LEVELS;   // lists of lists below this are not entered
// The nesting of AddListToWalkerTree calls at this moment: raised before going into a sub-list and
// lowered after it, so it is 0 between outer calls.
uint32_t depth = 0;

t_List pool;
bool poolopen = false;
uint32_t poolusers = 0;   // inspectors holding the pool: the built-in and the plug-in build
// Counted by hand alongside the pool: whatever takes an entry out or puts one in must change it
// too.
uint32_t spares = 0;
T_TEXTURE_BANK *iconbank = nullptr;
bool sorting = true;

bool IsEntry(const t_Node *n)
{
    return n != nullptr && n->succ != nullptr;
}

// Moves the pool's first entry to the end of the parent list and resets it. Null means that the
// pool is closed or empty, and the caller then makes an entry itself. Bank, icon and parent are
// left for the caller to set.
T_TREE_ENTRY *TakeSpare(t_List *parent)
{
    if (!poolopen || IsListEmpty(&pool)) {
        return nullptr;
    }
    auto *e = reinterpret_cast<T_TREE_ENTRY *>(pool.head);
    SubNode(&e->node);
    spares--;
    AddTail(parent, &e->node);
    InitList(&e->children, "Tree contents", RemoveTreeContents, 0);
    e->node.name = nullptr;
    e->node.type = 0;
    e->node.pri = 0;
    e->owner = nullptr;
    e->data = nullptr;
    e->flags = TREE_ENTRY_BRANCH;
    return e;
}

// Children first, then the entry itself.
void Recycle(t_Node *node)
{
    auto *e = reinterpret_cast<T_TREE_ENTRY *>(node);
    ClearWalkerTree(&e->children);
    SubNode(&e->node);
    // With the pool closed there is nowhere to put the entry, so its contents and its memory are
    // freed here.
    if (poolopen) {
        e->node.name = nullptr;
        AddTail(&pool, &e->node);
        spares++;
    } else {
        RemoveTreeContents(&e->node);
        FreeMem(e, sizeof(T_TREE_ENTRY));
    }
}

}  // namespace

// Compares addresses only and does not read the node, so it can be asked about a pointer whose
// node may already be gone.
bool IsInWalkerList(const t_List *list, const t_Node *node)
{
    for (const t_Node *n = list != nullptr ? list->head : nullptr; IsWalkerNode(n); n = n->succ) {
        if (n == node) {
            return true;
        }
    }
    return false;
}

// ---- the entry pool -------------------------------------------------------------------------------

bool OpenWalkerEntryPool(uint32_t count)
{
    if (!poolopen) {
        InitList(&pool, "Walker entry pool", RemoveTreeContents, 0);
        poolopen = true;
        spares = 0;
    }
    // Counted before the entries are made, so a call that returns false still holds the pool until
    // a matching close.
    poolusers++;
    // Each opener adds its own count: opening with 1000 twice leaves 2000 spares.
    for (uint32_t i = 0; i < count; i++) {
        if (NewBranch(&pool, nullptr, nullptr, 0) == nullptr) {
            return false;
        }
        spares++;
    }
    return true;
}

void CloseWalkerEntryPool()
{
    // The test for an open pool comes first, so a surplus close can't take the unsigned count
    // below 0. Only the last user's close empties the pool.
    if (!poolopen || --poolusers > 0) {
        return;
    }
    EmptyList(&pool, sizeof(T_TREE_ENTRY));
    poolopen = false;
    spares = 0;
}

uint32_t WalkerPoolCount()
{
    return spares;
}

void ClearWalkerTree(t_List *list)
{
    if (list == nullptr || list->head == nullptr) {
        return;
    }
    // The successor is read before the entry moves.
    for (t_Node *n = list->head; IsEntry(n);) {
        t_Node *next = n->succ;
        Recycle(n);
        n = next;
    }
}

void SetWalkerIconBank(T_TEXTURE_BANK *bank)
{
    iconbank = bank;
}

T_TEXTURE_BANK *WalkerIconBank()
{
    return iconbank;
}

void SetWalkerTreeSorting(bool on)
{
    sorting = on;
}

bool WalkerTreeSorting()
{
    return sorting;
}

// ---- adding to the tree ------------------------------------------------------------------------------

T_TREE_ENTRY *AddWalkerTreeEntry(t_List *list, T_TEXTURE_BANK *bank, const char *name, uint16_t icon)
{
    if (list == nullptr) {
        return nullptr;
    }
    T_TREE_ENTRY *e = TakeSpare(list);
    if (e == nullptr) {
        e = NewBranch(list, bank, name, icon);
        if (e == nullptr) {
            return nullptr;
        }
    } else if (name != nullptr) {
        // Pooled entries come without a name, so the given one is copied here, and the caller may
        // change its own text afterwards.
        AllocString(name, &e->name);
        e->node.name = e->name.text;
    }
    e->bank = bank;
    e->icon = icon;
    e->parent = list;
    return e;
}

void AddListToWalkerTree(T_TREE_ENTRY *entry, t_List *list)
{
    if (entry == nullptr || list == nullptr || list->head == nullptr) {
        return;
    }
    for (t_Node *n = list->head; IsEntry(n); n = n->succ) {
        if (n->name == nullptr) {
            continue;
        }
        const bool sublist = n->type == kListNode;
        T_TREE_ENTRY *e = AddWalkerTreeEntry(&entry->children, iconbank, nullptr,
                                             sublist ? WALKER_ICON_LIST : WALKER_ICON_NODE);
        if (e == nullptr) {
            // When no entry can be had, the ones already added stay in the tree, unsorted.
            return;
        }
        // A copy: the node may go before the next rebuild while the tree still draws its line.
        AllocString(n->name, &e->name);
        e->node.name = e->name.text;
        e->owner = list;
        e->data = n;
        if (list->walker != nullptr) {
            // Called once name, owner and data are set, so the walker can read or change them, but
            // before any sub-list is added and before sorting.
            list->walker(n, WALKER_ADDED, 0, e);
        }
        // A list holding itself, or a ring of lists, ends at the levels a tree shows.
        if (sublist && reinterpret_cast<t_List *>(n) != list && depth < kDeepest) {
            depth++;
            AddListToWalkerTree(e, reinterpret_cast<t_List *>(n));
            depth--;
        }
    }
    // Sorts all children of the entry, including those from earlier calls; each sub-list was
    // sorted by its own call.
    if (sorting && IsEntry(entry->children.head)) {
        SortListByName(entry->children.head);
    }
}

T_TREE_ENTRY *AddNamedListToWalkerTree(T_TREE_ENTRY *entry, const char *name, t_List *list)
{
    if (entry == nullptr) {
        return nullptr;
    }
    const bool anchor = name != nullptr && std::strcmp(name, "Anchor") == 0;
    T_TREE_ENTRY *e = AddWalkerTreeEntry(&entry->children, iconbank, nullptr,
                                         anchor ? WALKER_ICON_ANCHOR : WALKER_ICON_LIST);
    if (e == nullptr) {
        return nullptr;
    }
    // The pointer is kept without copying, so the text must live as long as the entry, as a string
    // literal does. The owner stays null, so this entry has no walker.
    e->node.name = const_cast<char *>(name);
    AddListToWalkerTree(e, list);
    return e;
}

// ---- calling walkers -------------------------------------------------------------------------------------

t_ListWalker EntryWalker(const T_TREE_ENTRY *entry)
{
    if (entry == nullptr || entry->owner == nullptr) {
        return nullptr;
    }
    // The owner has no type of its own; this flag decides whether it is read as a record or as a
    // list.
    if ((entry->flags & TREE_ENTRY_WALKER_RECORD) != 0) {
        return static_cast<const T_WALKER_RECORD *>(entry->owner)->walker;
    }
    return static_cast<const t_List *>(entry->owner)->walker;
}
