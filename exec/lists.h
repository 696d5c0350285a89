// Intrusive lists. Nearly every collection of the system is a t_List of records that
// start with a t_Node; a list is itself a node, and AddList links it into the anchor list
// so tools can walk every list. t_sList is the light form for free-block chains.
// Sentinels: head/tail/tail-predecessor overlap as two pseudo-nodes; a node pointer is a
// real node exactly when its successor is non-null.
// Sections: records, insertion and removal, creation, lists, walking, integrity.
#pragma once
#include <cstdint>

// ---- records ----------------------------------------------------------------

struct t_Node {
    t_Node *succ;      // next node, or null on the tail pseudo-node
    t_Node *pred;      // previous node, or null on the head pseudo-node
    char *name;        // NUL-ended, may be null
    uint16_t type;     // 65535 once deleted
    int16_t pri;       // higher runs first in queues
};

struct T_TREE_ENTRY;

// A list's walker: what the inspector calls to show, select or act on an entry standing
// for data of the list (mode: the walker modes of tools/walker; infox: the x of the
// inspector's information area). Returns what the mode asks for, 0 otherwise.
typedef uint16_t (*t_ListWalker)(void *data, uint32_t mode, int16_t infox, T_TREE_ENTRY *entry);

struct t_List {
    t_Node node;                // the list as a node of another list (type 9 in "Anchor")
    t_Node *head;               // first node, or &tail when empty
    t_Node *tail;               // always null
    t_Node *tailpred;           // last node, or the head pseudo-node when empty
    void (*freefunc)(t_Node *); // called by EmptyList for each node; may be null
    t_ListWalker walker;        // null after InitList; set by the inspector's walkers
    uint32_t word;              // cleared, free for the owner
    uint16_t half;              // cleared, free for the owner
    uint16_t entrytype;         // the type of the entries (a resource type, say)
};

struct t_sNode {
    t_sNode *succ;
    t_sNode *pred;
};

struct t_sList {
    t_sNode *head;
    t_sNode *tail;      // always null
    t_sNode *tailpred;
};

// A node owning a copy of its name, with a data pointer.
struct T_NAME_NODE {
    t_Node node;
    void *data;
    uint32_t namesize;  // strlen(name) + 1
};

typedef long (*t_NodeCompare)(t_Node *a, t_Node *b);

constexpr uint16_t NT_DELETED = 65535;
constexpr uint16_t NT_LIST = 9;

// ---- insertion and removal (no allocation) -----------------------------------

void AddHead(t_List *list, t_Node *node);
void AddTail(t_List *list, t_Node *node);
void AddSHead(t_sList *list, t_sNode *node);
void AddSTail(t_sList *list, t_sNode *node);
void InsertNode(t_Node *node, t_Node *before);       // links node right before `before`
void ReplaceNode(t_Node *newnode, t_Node *oldnode);  // newnode takes oldnode's links
void AddQueue(t_List *list, t_Node *node);           // by priority, after equals
void SubNode(t_Node *node);                          // node's own links are left as they were
void SubSNode(t_sNode *node);
t_Node *SubHead(t_List *list);                       // null when empty

// ---- creation and deletion (zeroed records of the default memory type) --------

t_Node *NewHead(t_List *list, uint32_t size, char *name);
t_Node *NewTail(t_List *list, uint32_t size, char *name);
t_sNode *NewSTail(t_sList *list, uint32_t size);
t_Node *NewQueue(t_List *list, uint32_t size, char *name, int16_t pri);
T_NAME_NODE *NewNameTail(t_List *list, const char *name, void *data);
void DelNode(t_Node *node, uint32_t size);           // size is ignored
void DelNameNode(t_Node *node);

// ---- lists -------------------------------------------------------------------

void InitList(t_List *list, const char *name, void (*freefunc)(t_Node *), uint16_t entrytype);
void InitSList(t_sList *list);
void AddList(t_List *list, const char *name, void (*freefunc)(t_Node *), uint16_t entrytype);
void EmptyList(t_List *list, uint32_t size);         // size 0: the free function unlinks
void SubList(t_List *list, uint32_t size);
void EmptySList(t_sList *list, void (*func)(t_sNode *), uint32_t size);
void TransferList(t_List *source, t_List *dest);
// Copies of the source's nodes (size bytes each, names shared) appended to dest, each passed
// to copied (when not null); false when memory ran short (the copies made so far stay).
bool CopyList(t_List *source, t_List *dest, uint32_t size, void (*copied)(t_Node *copy));
// Frees the block a record's data word holds; the record stays and the word is kept. The
// free function of lists of T_NAME_NODE blocks, and the release of a ring's entries.
void FreeNodeData(t_Node *node);
struct T_RBUFFER;
void FreeNodeData(T_RBUFFER *ring);
inline bool IsListEmpty(const t_List *list) { return list->head->succ == nullptr; }
inline bool IsSListEmpty(const t_sList *list) { return list->head->succ == nullptr; }

// ---- walking and searching ----------------------------------------------------

void ApplyFuncToList(t_List *list, void (*func)(t_Node *));
void ApplyFuncToListData(t_List *list, void (*func)(t_Node *, void *), void *data);
void ApplyFuncToPtrList(t_List *list, void (*func)(void *));
uint32_t CountListEntries(t_List *list);
uint32_t CountSListEntries(t_sList *list);
t_Node *StepListEntries(t_List *list, uint32_t n);   // last node when n is past the end
t_sNode *StepSListEntries(t_sList *list, uint32_t n);
int32_t GetNodePosition(t_List *list, t_Node *node); // -1 when absent, 0 for null
t_Node *FindNode(t_Node *start, const char *name);   // case of a-z ignored
t_Node *FindNodePartial(t_Node *start, const char *text);
t_Node *FindNodeFromData(t_List *list, void *data);
t_Node *FindFirstNode(t_Node *node);
t_Node *FindLastNode(t_Node *node);
t_List *FindListFromNode(t_Node *node);
void SortList(t_Node *first, t_NodeCompare compare);
void SortListByName(t_Node *first);
long CompareNodeNames(t_Node *a, t_Node *b);         // non-zero when a sorts after b

// ---- integrity ------------------------------------------------------------------

typedef void (*t_ListErrorHook)(uint32_t code, uint32_t value, void *node);
bool TestListIntegrity(t_List *list);                // false at the first broken node
void CheckAllListIntegrity(bool (*check)(t_List *));
void SetListErrorHook(t_ListErrorHook hook);
t_List *GetListErrorList();
// The routine that takes over once an error screen has shown (the session's flasher); null
// removes it. Nothing in exec runs it yet.
typedef void (*t_ExecErrorRoutine)();
void SetExecErrorRoutine(t_ExecErrorRoutine routine);
t_ExecErrorRoutine GetExecErrorRoutine();
