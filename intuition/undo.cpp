// The undo lists: entries of the exec lists, each with its own zeroed data block.
#include "intuition/undo.h"

#include <cstdio>

#include "exec/memory.h"

namespace {

bool Initialised(const T_UNDO_LIST *list)
{
    // InitUndoList gives the entries a head, so a zeroed record that never went through it is
    // turned away here.
    return list != nullptr && list->entries.head != nullptr;
}

T_UNDO_NODE *First(const T_UNDO_LIST *list)
{
    t_Node *n = list->entries.head;
    // The list ends in a marker node whose succ is null; in an empty list head is that marker,
    // which must not be cast to an entry.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_UNDO_NODE *>(n) : nullptr;
}

T_UNDO_NODE *After(T_UNDO_NODE *node)
{
    t_Node *n = node->node.succ;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_UNDO_NODE *>(n) : nullptr;
}

T_UNDO_NODE *Before(T_UNDO_NODE *node)
{
    t_Node *n = node->node.pred;
    // The marker before the oldest entry has a null pred, so stepping back from that entry gives
    // null, the cursor value for nothing done.
    return n != nullptr && n->pred != nullptr ? reinterpret_cast<T_UNDO_NODE *>(n) : nullptr;
}

// Leaves the cursor alone, so a caller must not let it keep pointing at the dropped entry.
void Drop(T_UNDO_LIST *list, T_UNDO_NODE *node)
{
    // The release function may still read the data block, so it runs before the block is freed.
    if (node->release != nullptr) {
        node->release(node->data);
    }
    SubNode(&node->node);
    FreeMem(node->data, node->size);
    FreeMem(node, sizeof(T_UNDO_NODE));
    list->count--;
}

}  // namespace

void InitUndoList(T_UNDO_LIST *list, const char *name)
{
    InitList(&list->entries, "Undo list", nullptr, 0);
    list->cursor = nullptr;
    list->name = name;
    list->count = 0;
}

T_UNDO_NODE *AddUndoNode(T_UNDO_LIST *list, t_UndoFunction redo, t_UndoFunction undo, t_UndoFunction release,
                         uint32_t size, const char *name)
{
    if (!Initialised(list)) {
        return nullptr;
    }
    // What could be redone is no longer reachable once a new step is taken.
    for (T_UNDO_NODE *n = list->cursor != nullptr ? After(list->cursor) : First(list); n != nullptr;) {
        // Drop frees n, so its successor is read first.
        T_UNDO_NODE *next = After(n);
        Drop(list, n);
        n = next;
    }
    auto *node = static_cast<T_UNDO_NODE *>(AllocMemC(sizeof(T_UNDO_NODE)));
    void *data = node != nullptr ? AllocMemC(size > 0 ? size : 1) : nullptr;
    if (data == nullptr) {
        FreeMem(node, sizeof(T_UNDO_NODE));
        return nullptr;
    }
    std::snprintf(node->name, sizeof(node->name), "%s", name != nullptr ? name : "");
    node->node.name = node->name;
    node->redo = redo;
    node->undo = undo;
    node->release = release;
    node->data = data;
    node->size = size;
    AddTail(&list->entries, &node->node);
    list->cursor = node;
    list->count++;
    // The cursor is already the newest entry, so trimming from the head cannot free it; at 257
    // entries one goes.
    while (list->count > UNDO_LIST_LIMIT) {
        Drop(list, First(list));
    }
    return node;
}

bool Undo(T_UNDO_LIST *list)
{
    T_UNDO_NODE *node = GetCurrentUndoNode(list);
    if (node == nullptr) {
        return false;
    }
    // The cursor moves before the callback runs. With A, B and C done, one call leaves B as the
    // cursor and C as the entry to redo.
    list->cursor = Before(node);
    if (node->undo != nullptr) {
        node->undo(node->data);
    }
    return true;
}

bool Redo(T_UNDO_LIST *list)
{
    T_UNDO_NODE *node = GetCurrentRedoNode(list);
    if (node == nullptr) {
        return false;
    }
    list->cursor = node;
    if (node->redo != nullptr) {
        node->redo(node->data);
    }
    return true;
}

bool CanUndo(const T_UNDO_LIST *list)
{
    return Initialised(list) && list->cursor != nullptr;
}

bool CanRedo(const T_UNDO_LIST *list)
{
    return Initialised(list) && (list->cursor != nullptr ? After(list->cursor) : First(list)) != nullptr;
}

T_UNDO_NODE *GetCurrentUndoNode(T_UNDO_LIST *list)
{
    return Initialised(list) ? list->cursor : nullptr;
}

T_UNDO_NODE *GetCurrentRedoNode(T_UNDO_LIST *list)
{
    if (!Initialised(list)) {
        return nullptr;
    }
    return list->cursor != nullptr ? After(list->cursor) : First(list);
}

void EmptyUndoList(T_UNDO_LIST *list)
{
    if (!Initialised(list)) {
        return;
    }
    while (T_UNDO_NODE *n = First(list)) {
        Drop(list, n);
    }
    // Every entry is freed by now, so the old cursor would dangle.
    list->cursor = nullptr;
}
