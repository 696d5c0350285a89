// Undo lists: a history of named entries, each with a redo and an undo function and a data
// block its caller fills, and a cursor between the entries done and those undone. Adding an
// entry drops every entry that could be redone; the history keeps at most UNDO_LIST_LIMIT
// entries, the oldest dropped first.
// Sections: records, the list.
#pragma once
#include <cstdint>
#include "exec/lists.h"

// ---- records ------------------------------------------------------------------------------

typedef void (*t_UndoFunction)(void *data);

constexpr uint32_t UNDO_LIST_LIMIT = 256;
constexpr uint32_t UNDO_NAME_SIZE = 64;

struct T_UNDO_NODE {
    t_Node node;                   // name: the text below
    t_UndoFunction redo, undo;
    t_UndoFunction release;        // called when the entry is dropped, or null
    void *data;                    // zeroed block of the size asked, freed with the entry
    uint32_t size;                 // bytes
    char name[UNDO_NAME_SIZE];
};

struct T_UNDO_LIST {
    t_List entries;                // oldest first
    T_UNDO_NODE *cursor;           // the last entry done; null: none done
    const char *name;              // the owner's, not copied
    uint32_t count;
};

// ---- the list --------------------------------------------------------------------------------

void InitUndoList(T_UNDO_LIST *list, const char *name);
// A new entry after the cursor, which it becomes; the entries past the cursor go first.
// Null when memory is short.
T_UNDO_NODE *AddUndoNode(T_UNDO_LIST *list, t_UndoFunction redo, t_UndoFunction undo, t_UndoFunction release,
                         uint32_t size, const char *name);
bool Undo(T_UNDO_LIST *list);      // the cursor's undo, then one step back; false when none
bool Redo(T_UNDO_LIST *list);      // the next entry's redo, then one step forward
bool CanUndo(const T_UNDO_LIST *list);
bool CanRedo(const T_UNDO_LIST *list);
T_UNDO_NODE *GetCurrentUndoNode(T_UNDO_LIST *list);   // what Undo acts on, or null
T_UNDO_NODE *GetCurrentRedoNode(T_UNDO_LIST *list);   // what Redo acts on, or null
void EmptyUndoList(T_UNDO_LIST *list);
