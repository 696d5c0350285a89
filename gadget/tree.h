// The tree gadget (type 16): a hierarchy of named entries (branches) shown with connector
// lines, plus and minus boxes, 12-pixel icons and bold or italic names, one current line,
// two scroll bars and the wheel. The owner builds the hierarchy with NewBranch straight
// into the tree's lists; lines are counted over open branches only, so "line n" is the
// n-th entry a reader sees. A search index saves the path to an entry by names and
// restores it after the tree was rebuilt.
// Sections: records, the type's functions, branches, lines, the search index.
#pragma once
#include <cstddef>
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "limner/bank.h"

// ---- records ---------------------------------------------------------------------------------

enum : uint16_t {
    TREE_ENTRY_BRANCH = 0x1,       // set at creation
    TREE_ENTRY_OPEN = 0x2,
    TREE_ENTRY_SELECTED = 0x4,
    TREE_ENTRY_BOLD = 0x80,
    TREE_ENTRY_ITALIC = 0x100,
    TREE_ENTRY_WALKER_RECORD = 0x8000,   // owner is a record beginning with a t_ListWalker
};

// One entry: a zeroed node of its parent's children list.
struct T_TREE_ENTRY {
    t_Node node;                   // name: the copy below
    t_List children;               // "Tree contents"
    t_List *parent;                // the list it was added to
    STRING name;
    void *owner;                   // what serves the entry: a t_List, or a walker record
    void *data;                    // what the entry stands for
    T_TEXTURE_BANK *bank;          // icons, or null
    uint16_t flags;                // TREE_ENTRY_
    uint16_t icon;                 // in the bank
};

enum : uint16_t {
    TREE_HORIZONTAL_SHOWN = 0x10,  // both computed at each display
    TREE_VERTICAL_SHOWN = 0x20,
    TREE_MEASURE = 0x40,           // the next display measures the visible lines again
};

// The tree's record. It begins like an entry, so that the root list is the children of a
// root without a parent; upward walks end there.
struct t_Tree {
    t_Node node;                   // name: the gadget's
    t_List contents;               // the root entries, "Tree contents"
    t_List *parent;                // always null
    T_REPEAT_TIMER repeat;         // restarted at every mouse message
    t_gadget horizontal;           // scroll bars, in no list; screen pixels
    t_gadget vertical;
    int32_t current;               // line
    int32_t top;                   // first line shown
    uint16_t visible;              // lines that fit
    uint16_t unused;
    uint16_t widest;               // pixels, text and indentation; 0: measure again
    uint16_t flags;                // TREE_
};
static_assert(offsetof(t_Tree, contents) == offsetof(T_TREE_ENTRY, children));
static_assert(offsetof(t_Tree, parent) == offsetof(T_TREE_ENTRY, parent));

constexpr uint32_t TREE_BRANCH_LEVELS = 32;   // levels a path holds; deeper entries are not shown

// The path to one line. Slot depth holds the line's entry; each slot k below it the node
// after the level-k ancestor in its list: the list's tail pseudo-node (no successor) when
// the ancestor is the last of its list. Only the successor of such a slot may be read.
struct T_BRANCHINFO {
    T_TREE_ENTRY *entries[TREE_BRANCH_LEVELS];
    uint32_t depth;                // the caller clears it before GetBranchEntry
};

// A node of a search index: one level of the path, from the root down.
struct T_TREE_SEARCH_NODE {
    t_Node node;                   // name: the copy below
    STRING name;
    uint32_t duplicate;            // earlier entries of its list with the same name, case of a-z ignored
};

// ---- the type's functions ---------------------------------------------------------------------

uint32_t ControlTreeGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void DisplayTreeGadget(t_Window *window, t_gadget *gadget);
// Draws the entries from first to the end of its list, and the open branches' children, in
// lines of height pixels from y until bottom; the y after the last line.
int16_t DrawTreeLevel(T_TREE_ENTRY *first, int16_t x, int16_t y, int16_t bottom, int16_t width, uint32_t depth,
                      uint32_t mask, int16_t height);
void RemoveTreeGadget(t_Window *window, t_gadget *gadget);
int16_t TreeLineHeight();          // pixels: the gadget font's height and 4

// ---- branches ---------------------------------------------------------------------------------

// A new entry at the end of parent (the tree's contents or an entry's children); null when
// memory is short. The next display recounts the lines; set TREE_MEASURE to measure the
// visible lines again.
T_TREE_ENTRY *NewBranch(t_List *parent, T_TEXTURE_BANK *bank, const char *name, uint16_t icon);
void RemoveTreeContents(t_Node *entry);   // the lists' free function: children and name copy
// Depth first, a branch's children before the branch itself, names compared byte for byte;
// null when none.
T_TREE_ENTRY *FindTreeBranch(T_TREE_ENTRY *entry, const char *name);
// Opens it and closes its direct children; 0 (nothing changed) when it has no children.
uint32_t OpenTreeBranch(T_TREE_ENTRY *entry);
void CloseTreeBranch(T_TREE_ENTRY *entry);
// The widest name + indent + 32 pixels in the active font, open branches with indent + 16.
uint16_t GetTreeWidth(t_List *list, int16_t indent);

// ---- lines ---------------------------------------------------------------------------------------

// The entries of the list and the visible descendants of its open ones (32 levels deep).
uint16_t CountVisibleTreeEntries(t_List *list);
// The path to line n from first (the root list's first entry); n past the end leaves the
// deepest slot at a tail pseudo-node.
void GetBranchEntry(T_TREE_ENTRY *first, uint32_t n, T_BRANCHINFO *info);
// The line of target, *found 1; else the number of lines, *found 0.
uint32_t GetBranchOffset(T_TREE_ENTRY *first, T_TREE_ENTRY *target, uint32_t *found);
T_TREE_ENTRY *GetTreeLineEntry(t_Tree *tree, int32_t line);   // limited to the lines; null when none
void ResetTreeEntry(t_Tree *tree);   // the current line's entry loses its selected bit

// ---- the search index -------------------------------------------------------------------------------

// The path from the root to entry (the tree is not used); null when memory is short.
t_List *MakeTreeSearchIndex(t_Tree *tree, T_TREE_ENTRY *entry);
void RemoveTreeSearchIndexNode(t_Node *node);   // the index's free function
void RemoveTreeSearchIndex(t_List *index);
// Opens the path and selects its entry, current and top follow. *found is 1 when the walk
// reached the last level (matched or not); the deepest entry matched, or null.
T_TREE_ENTRY *SetTreeFromSearchIndex(t_Tree *tree, t_List *index, uint32_t *found);
