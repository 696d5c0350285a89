// Intrusive lists: insertion, creation, walking, sorting and link checks.
#include "exec/lists.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "exec/execbase.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "exec/tables.h"

namespace {

// Links live inside the records, so linking and unlinking need no memory. Viewed as a node,
// &list->head has head as succ and the null tail as pred; &list->tail has that same null as succ
// and tailpred as pred. Thanks to these two pseudo-nodes, the link functions need no special case
// for an empty list or for either end. Walks start at list->head and stop at the node whose succ
// is null. Only the link fields of a pseudo-node may be used. InitList or InitSList must run
// before any other call on a list.
t_Node *HeadNode(t_List *list) { return reinterpret_cast<t_Node *>(&list->head); }
t_Node *TailNode(t_List *list) { return reinterpret_cast<t_Node *>(&list->tail); }
t_sNode *HeadSNode(t_sList *list) { return reinterpret_cast<t_sNode *>(&list->head); }
t_sNode *TailSNode(t_sList *list) { return reinterpret_cast<t_sNode *>(&list->tail); }

// Both kinds of list link, unlink, count and step alike; only their nodes differ.
template <typename List, typename Node>
void LinkHead(List *list, Node *node, Node *headnode)
{
    // On an empty list first is the tail pseudo-node, so writing first->pred sets list->tailpred.
    Node *first = list->head;
    node->succ = first;
    node->pred = headnode;
    first->pred = node;
    list->head = node;
}

template <typename List, typename Node>
void LinkTail(List *list, Node *node, Node *tailnode)
{
    // On an empty list last is the head pseudo-node, so writing last->succ sets list->head.
    Node *last = list->tailpred;
    node->succ = tailnode;
    node->pred = last;
    last->succ = node;
    list->tailpred = node;
}

template <typename Node>
void Unlink(Node *node)
{
    // The list itself is not needed: at either end a neighbour is a pseudo-node, and the write
    // lands in list->head or list->tailpred. The node must be linked.
    node->pred->succ = node->succ;
    node->succ->pred = node->pred;
}

template <typename List>
uint32_t CountEntries(List *list)
{
    uint32_t count = 0;
    for (auto *n = list->head; n->succ; n = n->succ) {
        ++count;
    }
    return count;
}

// Counts from 0 and stops at the last node. With nodes A, B and C, n = 1 gives B and n = 7 gives
// C; an empty list gives null.
template <typename List>
auto StepEntries(List *list, uint32_t n) -> decltype(list->head)
{
    auto *node = list->head;
    if (!node->succ) {
        return nullptr;
    }
    while (n-- && node->succ->succ) {
        node = node->succ;
    }
    return node;
}

// Folds only ASCII A to Z, whatever the locale; other bytes pass unchanged.
char LowerAZ(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The first word after the node part: a T_NAME_NODE's data pointer.
void *NodeData(t_Node *node)
{
    void *data;
    std::memcpy(&data, reinterpret_cast<uint8_t *>(node) + sizeof(t_Node), sizeof(data));
    return data;
}

}  // namespace

// ---- insertion and removal ----------------------------------------------------

void AddHead(t_List *list, t_Node *node) { LinkHead(list, node, HeadNode(list)); }

void AddTail(t_List *list, t_Node *node) { LinkTail(list, node, TailNode(list)); }

void AddSHead(t_sList *list, t_sNode *node) { LinkHead(list, node, HeadSNode(list)); }

void AddSTail(t_sList *list, t_sNode *node) { LinkTail(list, node, TailSNode(list)); }

// No list is needed: before a first node, pred is the head pseudo-node and list->head gets
// updated. The tail pseudo-node as `before` appends.
void InsertNode(t_Node *node, t_Node *before)
{
    t_Node *pred = before->pred;
    node->succ = before;
    node->pred = pred;
    pred->succ = node;
    before->pred = node;
}

// oldnode keeps its links and its memory; newnode must not be linked anywhere, since its links are
// overwritten.
void ReplaceNode(t_Node *newnode, t_Node *oldnode)
{
    newnode->succ = oldnode->succ;
    newnode->pred = oldnode->pred;
    oldnode->pred->succ = newnode;
    oldnode->succ->pred = newnode;
}

// Expects the list in falling priority. The strict comparison keeps equals in order of arrival:
// adding 3 to 5, 3, 3, 1 puts it just before the 1.
void AddQueue(t_List *list, t_Node *node)
{
    for (t_Node *n = list->head; n->succ; n = n->succ) {
        if (n->pri < node->pri) {
            InsertNode(node, n);
            return;
        }
    }
    AddTail(list, node);
}

void SubNode(t_Node *node) { Unlink(node); }

void SubSNode(t_sNode *node) { Unlink(node); }

// Hands the node over without freeing it; its links still point into the list.
t_Node *SubHead(t_List *list)
{
    t_Node *first = list->head;
    if (!first->succ) {
        return nullptr;
    }
    SubNode(first);
    return first;
}

// ---- creation and deletion ----------------------------------------------------

namespace {

// A zeroed record carrying the name as given (not copied) and a priority, linked by `link`.
t_Node *NewNamedNode(t_List *list, uint32_t size, char *name, int16_t pri, void (*link)(t_List *, t_Node *))
{
    // size must cover at least a t_Node, as name and priority are written below.
    auto *node = static_cast<t_Node *>(AllocMemC(size));
    if (!node) {
        return nullptr;
    }
    node->name = name;
    // Set before linking, because AddQueue reads the priority to find the place.
    node->pri = pri;
    link(list, node);
    return node;
}

}  // namespace

t_Node *NewHead(t_List *list, uint32_t size, char *name)
{
    return NewNamedNode(list, size, name, 0, AddHead);
}

t_Node *NewTail(t_List *list, uint32_t size, char *name)
{
    return NewNamedNode(list, size, name, 0, AddTail);
}

t_sNode *NewSTail(t_sList *list, uint32_t size)
{
    auto *node = static_cast<t_sNode *>(AllocMemC(size));
    if (!node) {
        return nullptr;
    }
    AddSTail(list, node);
    return node;
}

t_Node *NewQueue(t_List *list, uint32_t size, char *name, int16_t pri)
{
    return NewNamedNode(list, size, name, pri, AddQueue);
}

T_NAME_NODE *NewNameTail(t_List *list, const char *name, void *data)
{
    auto *node = static_cast<T_NAME_NODE *>(AllocMemC(sizeof(T_NAME_NODE)));
    if (!node) {
        return nullptr;
    }
    if (name) {
        // Counts the NUL too: "abc" takes 4 bytes. A null name leaves name null and namesize 0
        // from the zeroed record.
        const uint32_t size = uint32_t(std::strlen(name)) + 1;
        node->node.name = static_cast<char *>(AllocMem(size));
        if (!node->node.name) {
            // The node is not linked yet, so freeing it undoes everything.
            FreeMem(node, 0);
            return nullptr;
        }
        CopyMem(name, node->node.name, size);
        node->namesize = size;
    }
    node->data = data;
    AddTail(list, &node->node);
    return node;
}

// Unlinks first, as that reads the node's links, and marks the type while the record still exists.
void DelNode(t_Node *node, uint32_t size)
{
    SubNode(node);
    node->type = NT_DELETED;
    FreeMem(node, size);
}

// For nodes whose name is a block of its own, as NewNameTail makes; a name passed to NewTail is
// the caller's pointer and would be freed too. The data pointer is left to the caller.
void DelNameNode(t_Node *node)
{
    FreeMemSafe(node->name);
    node->name = nullptr;
    DelNode(node, 0);
}

// ---- lists ----------------------------------------------------------------------

void InitList(t_List *list, const char *name, void (*freefunc)(t_Node *), uint16_t entrytype)
{
    // An empty list points into itself, so a t_List cannot be moved by copying its bytes, and a
    // merely zeroed one is not yet a list.
    list->head = TailNode(list);
    list->tail = nullptr;
    list->tailpred = HeadNode(list);
    // Kept by pointer, so the name must outlive the list.
    list->node.name = const_cast<char *>(name);
    list->freefunc = freefunc;
    list->walker = nullptr;
    list->word = 0;
    list->half = 0;
    list->entrytype = entrytype;
}

void InitSList(t_sList *list)
{
    list->head = TailSNode(list);
    list->tail = nullptr;
    list->tailpred = HeadSNode(list);
}

// The anchor must already be set up and the list not be linked in it. InitList leaves the node's
// type and priority alone, so they are set here.
void AddList(t_List *list, const char *name, void (*freefunc)(t_Node *), uint16_t entrytype)
{
    InitList(list, name, freefunc, entrytype);
    list->node.type = NT_LIST;
    list->node.pri = 0;
    AddTail(&_ExecBase.anchor, &list->node);
}

// With a non-zero size, the free function releases what hangs off a node, and the node is then
// unlinked and freed here. With size 0 the free function must unlink the node; if there is none,
// the list stays as it is.
void EmptyList(t_List *list, uint32_t size)
{
    // The head is read afresh each round, since the free function may already have removed the
    // node.
    while (list->head->succ) {
        t_Node *first = list->head;
        if (list->freefunc) {
            list->freefunc(first);
        }
        if (size) {
            // The free function may have unlinked the node itself.
            if (list->head == first) {
                SubNode(first);
                first->type = NT_DELETED;
                FreeMem(first, size);
            }
        } else if (list->head == first) {
            // Nothing removed it: stop rather than spin on the same node.
            return;
        }
    }
}

// The t_List's own memory is not freed.
void SubList(t_List *list, uint32_t size)
{
    EmptyList(list, size);
    SubNode(&list->node);
}

// Works like EmptyList, but the function comes with the call, and no deleted mark is set because a
// t_sNode has no type.
void EmptySList(t_sList *list, void (*func)(t_sNode *), uint32_t size)
{
    while (list->head->succ) {
        t_sNode *first = list->head;
        if (func) {
            func(first);
        }
        if (size) {
            if (list->head == first) {
                SubSNode(first);
                FreeMem(first, size);
            }
        } else if (list->head == first) {
            return;
        }
    }
}

bool CopyList(t_List *source, t_List *dest, uint32_t size, void (*copied)(t_Node *copy))
{
    // A smaller copy could not hold the node fields that linking and `copied` rely on.
    if (size < sizeof(t_Node)) {
        return false;
    }
    // source and dest must be different lists, or the walk would keep reaching its own copies.
    for (t_Node *n = source->head; n->succ != nullptr; n = n->succ) {
        auto *copy = static_cast<t_Node *>(AllocMem(size));
        if (copy == nullptr) {
            return false;
        }
        // Reads size bytes of each record, so none may be shorter. The copied links are stale
        // until AddTail overwrites them.
        std::memcpy(copy, n, size);
        AddTail(dest, copy);
        if (copied != nullptr) {
            copied(copy);
        }
    }
    return true;
}

void TransferList(t_List *source, t_List *dest)
{
    // Without this, the source's tail pseudo-node would be linked into dest.
    if (!source->head->succ) {
        return;
    }
    // Joins the whole chain by its two ends, whatever its length: A, B in dest and C, D in source
    // become A, B, C, D, and source is left empty.
    t_Node *first = source->head;
    t_Node *last = source->tailpred;
    t_Node *destlast = dest->tailpred;
    destlast->succ = first;
    first->pred = destlast;
    last->succ = TailNode(dest);
    dest->tailpred = last;
    source->head = TailNode(source);
    source->tailpred = HeadNode(source);
}

void FreeNodeData(t_Node *node)
{
    FreeMemSafe(reinterpret_cast<T_NAME_NODE *>(node)->data);
}

void FreeNodeData(T_RBUFFER *ring)
{
    FreeMemSafe(ring->data);
}

// ---- walking and searching ------------------------------------------------------

void ApplyFuncToList(t_List *list, void (*func)(t_Node *))
{
    // The successor is read before the call, so func may unlink or free its own node, but must
    // leave the next one in place. The two walks below follow the same rule.
    for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
        func(n);
    }
}

void ApplyFuncToListData(t_List *list, void (*func)(t_Node *, void *), void *data)
{
    for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
        func(n, data);
    }
}

void ApplyFuncToPtrList(t_List *list, void (*func)(void *))
{
    for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
        func(NodeData(n));
    }
}

uint32_t CountListEntries(t_List *list) { return CountEntries(list); }

uint32_t CountSListEntries(t_sList *list) { return CountEntries(list); }

t_Node *StepListEntries(t_List *list, uint32_t n) { return StepEntries(list, n); }

t_sNode *StepSListEntries(t_sList *list, uint32_t n) { return StepEntries(list, n); }

// Null gives 0, the same as the first node, so a caller that must tell them apart tests for null
// itself.
int32_t GetNodePosition(t_List *list, t_Node *node)
{
    if (!node) {
        return 0;
    }
    int32_t index = 0;
    for (t_Node *n = list->head; n->succ; n = n->succ, ++index) {
        if (n == node) {
            return index;
        }
    }
    return -1;
}

// The start node is included: pass list->head for a whole list, or a match's succ to look for the
// next one.
t_Node *FindNode(t_Node *start, const char *name)
{
    if (!name) {
        return nullptr;
    }
    for (t_Node *n = start; n->succ; n = n->succ) {
        if (n->name && StrEqualNoCase(n->name, name)) {
            return n;
        }
    }
    return nullptr;
}

t_Node *FindNodePartial(t_Node *start, const char *text)
{
    for (t_Node *n = start; n->succ; n = n->succ) {
        if (!n->name) {
            continue;
        }
        // An empty text matches the first node that has a name.
        if (!*text) {
            return n;
        }
        // Only the first occurrence of the text's first character is tried.
        const char *p = n->name;
        while (*p && LowerAZ(*p) != LowerAZ(*text)) {
            ++p;
        }
        if (!*p) {
            continue;
        }
        const char *t = text;
        // "LL" against "Hello" starts at the first l, and both characters match. If the name ends
        // first, its NUL differs from *t and the loop stops.
        while (*t && LowerAZ(*p) == LowerAZ(*t)) {
            ++p;
            ++t;
        }
        if (!*t) {
            return n;
        }
    }
    return nullptr;
}

// Compares the pointers, not what they point to; each record must hold a pointer right after its
// t_Node.
t_Node *FindNodeFromData(t_List *list, void *data)
{
    for (t_Node *n = list->head; n->succ; n = n->succ) {
        if (NodeData(n) == data) {
            return n;
        }
    }
    return nullptr;
}

// A null pred->pred means that pred is the head pseudo-node, so n is the first node.
t_Node *FindFirstNode(t_Node *node)
{
    t_Node *n = node;
    while (n->pred->pred) {
        n = n->pred;
    }
    return n;
}

t_Node *FindLastNode(t_Node *node)
{
    t_Node *n = node;
    while (n->succ->succ) {
        n = n->succ;
    }
    return n;
}

t_List *FindListFromNode(t_Node *node)
{
    // The first node's pred is the address of the list's head field; taking off that field's
    // offset gives the t_List. The cost grows with the node's position.
    t_Node *headnode = FindFirstNode(node)->pred;
    return reinterpret_cast<t_List *>(reinterpret_cast<uint8_t *>(headnode) - offsetof(t_List, head));
}

// A bubble sort that relinks nodes in place; any node of the list will do as `first`. compare must
// return 0 for equals: that keeps their order and lets the loop end, since a swap on equals would
// repeat forever.
void SortList(t_Node *first, t_NodeCompare compare)
{
    if (!first->succ) {
        return;
    }
    // Nodes that sort after `last` are moved behind it, where they are already in order, so each
    // pass can end at it. For 3, 1, 2 the first pass gives 1, 3, 2 and then 1, 2, 3; the second
    // moves nothing.
    t_Node *last = FindLastNode(first);
    bool moved = true;
    while (moved) {
        moved = false;
        // The node passed in may have moved, so the front is looked up again.
        t_Node *prev = FindFirstNode(first);
        t_Node *cur = prev->succ;
        while (cur->succ) {
            const bool end = cur == last;
            if (compare(prev, cur)) {
                // cur goes in front of prev; prev carries on to the next pair.
                SubNode(cur);
                InsertNode(cur, prev);
                moved = true;
            } else {
                prev = cur;
            }
            if (end) {
                break;
            }
            // Right in both cases: prev is either the node just passed over or the new current
            // one.
            cur = prev->succ;
        }
    }
}

long CompareNodeNames(t_Node *a, t_Node *b)
{
    // A missing name compares as empty and so sorts first.
    const char *x = a->name ? a->name : "";
    const char *y = b->name ? b->name : "";
    while (*x && LowerAZ(*x) == LowerAZ(*y)) {
        ++x;
        ++y;
    }
    // Compared unsigned, so bytes from 128 up sort after ASCII. "Box" against "bar" stops at o and
    // a and gives 1; equal names give 0, as SortList requires.
    return static_cast<unsigned char>(LowerAZ(*x)) > static_cast<unsigned char>(LowerAZ(*y)) ? 1 : 0;
}

void SortListByName(t_Node *first) { SortList(first, CompareNodeNames); }

// ---- integrity ------------------------------------------------------------------

bool TestListIntegrity(t_List *list)
{
    for (t_Node *n = list->head; n->succ; n = n->succ) {
        if (n->pred->succ != n || n->succ->pred != n) {
            // Recorded before the hook runs, so the hook can ask GetListErrorList; a later passing
            // test does not clear it.
            _ExecBase.brokenlist = list;
            if (_ExecBase.listerrorhook) {
                _ExecBase.listerrorhook(11, 1, n);
            }
            return false;
        }
    }
    return true;
}

void CheckAllListIntegrity(bool (*check)(t_List *))
{
    // The node is a t_List's first member, so the cast gives the list itself. The results of check
    // are dropped, and the anchor itself is not checked.
    for (t_Node *n = _ExecBase.anchor.head, *next; (next = n->succ) != nullptr; n = next) {
        check(reinterpret_cast<t_List *>(n));
    }
}

void SetListErrorHook(t_ListErrorHook hook)
{
    _ExecBase.listerrorhook = hook;
}

t_List *GetListErrorList() { return _ExecBase.brokenlist; }

namespace {
// The release store pairs with the acquire load, so a thread that reads the routine also sees what
// was written before it was set.
std::atomic<t_ExecErrorRoutine> gErrorRoutine{nullptr};
}

void SetExecErrorRoutine(t_ExecErrorRoutine routine)
{
    gErrorRoutine.store(routine, std::memory_order_release);
}

t_ExecErrorRoutine GetExecErrorRoutine()
{
    return gErrorRoutine.load(std::memory_order_acquire);
}
