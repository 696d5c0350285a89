// What the tree's files share inside the module.
#pragma once
#include "gadget/tree.h"

inline t_Tree *TreeOf(t_gadget *g)
{
    return static_cast<t_Tree *>(g->typedata);
}

inline T_TREE_ENTRY *AsTreeEntry(t_Node *n)
{
    return reinterpret_cast<T_TREE_ENTRY *>(n);
}

// A real entry, not a list's pseudo-node.
inline bool IsTreeEntry(const t_Node *n)
{
    return n != nullptr && n->succ != nullptr;
}

inline bool HasTreeChildren(const T_TREE_ENTRY *e)
{
    return e->children.head != nullptr && IsTreeEntry(e->children.head);
}

// The vertical bar shows the first line.
inline void FollowTreeBar(t_Tree *tree)
{
    if (auto *bar = static_cast<T_SCROLLBAR *>(tree->vertical.typedata)) {
        bar->position = tree->top;
    }
}
