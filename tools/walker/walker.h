// The walker protocol. The inspector (Treerover) shows a tree of the framework's lists;
// each entry names what serves it (its owner: a t_List whose walker word is set, or a
// walker record beginning with a t_ListWalker) and what it stands for (its data). The
// inspector calls the owner's walker with one of the modes below. Walkers, the inspector's
// and the game's own, add entries with the functions here; entries come from a pool that
// is refilled at every rebuild, so a tree of thousands of entries is rebuilt without
// allocating.
// Sections: modes, the entry pool, adding to the tree, type icons, page text, calling walkers.
#pragma once
#include <cstdint>

#include "exec/lists.h"
#include "gadget/tree.h"

// A node of a list, not its tail marker.
inline bool IsWalkerNode(const t_Node *n)
{
    return n != nullptr && n->succ != nullptr;
}
// Whether the node is still linked in the list: a walker's entry may outlive what it shows.
bool IsInWalkerList(const t_List *list, const t_Node *node);

struct T_TEXTURE_BANK;

// ---- modes ------------------------------------------------------------------------------------

enum : uint32_t {
    WALKER_ADDED = 0,              // just added by AddListToWalkerTree (info x 0): icon, children
    WALKER_SHOW = 1,               // every display pass while selected: print the details
    WALKER_MOUSE = 3,              // data: the inspector window, entry: the mouse message
    WALKER_DELETE = 4,             // Delete pressed and bound to no command
    WALKER_SELECT = 5,             // the shown data changed, or a button press on the entry
    WALKER_RELEASE = 6,            // a button release on the entry
    WALKER_DOUBLE_CLICK = 7,
    WALKER_EDIT = 16,              // data: the data last shown; entry null
    WALKER_RELOAD = 17,            // entry: the tree's selected one
    WALKER_SAVE = 19,
};

// Icon indices of the walker icon bank.
enum : uint16_t {
    WALKER_ICON_LIST = 2,
    WALKER_ICON_ANCHOR = 3,
    WALKER_ICON_ROOT = 4,
    WALKER_ICON_NODE = 5,
    WALKER_ICON_RESOURCES = 6,
};

// A walker record: an entry's owner when it has TREE_ENTRY_WALKER_RECORD.
struct T_WALKER_RECORD {
    t_ListWalker walker;
};

// ---- the entry pool -------------------------------------------------------------------------------

constexpr uint32_t WALKER_POOL_SPARES = 1000;   // made when the inspector opens

// The pool (its free function RemoveTreeContents) made and filled with count spare entries;
// false when memory ran short (what was made stays). Each open is closed once: two
// inspectors (the built-in and the plug-in build) share the pool.
bool OpenWalkerEntryPool(uint32_t count = WALKER_POOL_SPARES);
// At the last user's close, every spare entry freed; entries still in a tree are the tree's.
void CloseWalkerEntryPool();
uint32_t WalkerPoolCount();        // spare entries
// Every entry of the list, depth first, back into the pool (into nothing, freed, when the
// pool is closed).
void ClearWalkerTree(t_List *list);

// The icon bank entries of listed nodes take; the "Sort Tree" setting.
void SetWalkerIconBank(T_TEXTURE_BANK *bank);
T_TEXTURE_BANK *WalkerIconBank();
void SetWalkerTreeSorting(bool on);
bool WalkerTreeSorting();

// ---- adding to the tree ------------------------------------------------------------------------------

// An entry at the end of the list (an entry's children or the tree's root list), from the
// pool when it has one, else NewBranch. The name is copied when not null; a null name
// leaves the entry without one (the caller sets node.name). Owner and data are null.
T_TREE_ENTRY *AddWalkerTreeEntry(t_List *list, T_TEXTURE_BANK *bank, const char *name, uint16_t icon);
// A child of the entry for every named node of the list (icon 5, or 2 for a list, which
// is walked into its entry), owned by the list and standing for the node; the list's
// walker is called in mode 0 on each. Sorted by name with "Sort Tree".
void AddListToWalkerTree(T_TREE_ENTRY *entry, t_List *list);
// A child named by the text (not copied; icon 3 for "Anchor", else 2) with the list's nodes
// below it. The new entry.
T_TREE_ENTRY *AddNamedListToWalkerTree(T_TREE_ENTRY *entry, const char *name, t_List *list);

// ---- type icons ------------------------------------------------------------------------------

// One row per node type from RESOURCE_ICON_FIRST: the bank named, opened by name from the
// graphics module's bank list the first time a row is used and kept in it.
struct T_RESOURCE_TYPE_ICON {
    const char *bankname;
    uint16_t icon;
    T_TEXTURE_BANK *bank;          // null until first used, or when it could not be opened
    bool missing;                  // the bank could not be opened: not looked for again
};

constexpr uint16_t RESOURCE_ICON_FIRST = 256, RESOURCE_ICON_LAST = 288;
constexpr uint32_t RESOURCE_ICON_ROWS = RESOURCE_ICON_LAST - RESOURCE_ICON_FIRST + 1;
extern T_RESOURCE_TYPE_ICON ResourceTypeIcons[RESOURCE_ICON_ROWS];

// The row's bank, opened on first use; null when the row names none or it is missing.
T_TEXTURE_BANK *ResourceTypeIconBank(T_RESOURCE_TYPE_ICON *row);
// The banks opened through the table released (the rows forget them and look again).
void CloseResourceTypeIcons(T_RESOURCE_TYPE_ICON *icons, uint32_t rows);
// A child of the entry for every named node of the list, its icon from the table's row of its
// type (none outside the table's types or without a table), owned by the list; the list's
// walker is called in mode 0 on each new entry; a sub-list (type 9) is walked into its entry
// with skip off. With skip, objects, contexts, materials and lights of the first level are
// left out. Sorted by name with "Sort Tree".
void AddListToWalkerTreeWithIcons(T_TREE_ENTRY *entry, t_List *list, T_RESOURCE_TYPE_ICON *icons, bool skip);

// ---- page text ---------------------------------------------------------------------------------

// The shared text buffer (_ExecBase.tempbuffer, or a buffer of this module before exec starts)
// and its size; every append to it is cut at its end.
char *WalkerTextBuffer();
uint32_t WalkerTextSize();
// Appends to the buffer, cut at its end; false once something did not fit.
bool AppendWalkerText(const char *format, ...) __attribute__((format(printf, 1, 2)));

struct T_FLAG_NAME {
    uint32_t value;                // every bit of it set in the flags names it
    const char *name;              // null ends a table
};

// The buffer emptied, then a blank and the name of every row whose bits are all set.
char *FormatFlagNames(const T_FLAG_NAME *table, uint32_t flags);
// "0x%lx" of the flags, then the names of bits 0 on (a null-ended list) that are set, in
// brackets.
void PrintFlagNames(uint32_t flags, const char *const *names);
struct FMATRIX;
// The label and the matrix's translation.
void PrintMatrixPosition(const char *label, const FMATRIX *matrix);
// Whole numbers ("%1.0f") in place of one decimal: the sample-sound build's form.
void SetMatrixPositionWhole(bool whole);

// ---- calling walkers -------------------------------------------------------------------------------------

// The walker serving the entry: the owner list's word, or the owner record's first word;
// null without either.
t_ListWalker EntryWalker(const T_TREE_ENTRY *entry);
