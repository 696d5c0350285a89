/*
 * Provides the pointer lists that worlds keep their entries in, the keyed walks over those lists,
 * and the single cDynamics with its contact pool and pair table. InitDynamics has to run before
 * anything that uses _Dynamics, such as AddCollisionPair, which does not test it for null. A list
 * node may own its entry, and its PTRNODE_OWNED flag decides who deletes and frees what.
 */
#include "object/dynamics.h"

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "object/octreequery.h"
#include "vision/context.h"
#include "vision/scenelinks.h"

cDynamics *_Dynamics = nullptr;

namespace {

constexpr uint32_t kDefaultPeriod = 16;   // ms, when the program has set no control period

void DeleteJoint(void *entry)
{
    delete static_cast<cJoint *>(entry);
}

}  // namespace

// ---- owning lists ----------------------------------------------------------------------------

cPtrList::cPtrList(void (*entrydeleter)(void *entry)) : deleter(entrydeleter)
{
    InitList(&list, nullptr, nullptr, 0);
}

cPtrList::~cPtrList()
{
    Clear();
}

T_PTR_NODE *cPtrList::Add(void *entry, char *entryname, bool owned)
{
    // On failure nothing is linked and the entry is not deleted, so it stays with the caller even
    // when owned is true.
    auto *node = static_cast<T_PTR_NODE *>(AllocMemC(sizeof(T_PTR_NODE)));
    if (node == nullptr) {
        myprintf(0, "cPtrList: Could not allocate a node for %s", entryname != nullptr ? entryname : "");
        return nullptr;
    }
    node->node.name = entryname;
    node->flags = owned ? PTRNODE_OWNED : 0;
    node->object = entry;
    AddTail(&list, &node->node);
    return node;
}

void cPtrList::Remove(T_PTR_NODE *node)
{
    SubNode(&node->node);
    if (node->flags & PTRNODE_OWNED) {
        // The flag is cleared before the deleter runs because a cObject's destructor unlinks and
        // frees its own node while the flag is set; the node would otherwise be freed twice.
        node->flags &= uint8_t(~PTRNODE_OWNED);
        if (deleter != nullptr) {
            deleter(node->object);
        }
    }
    FreeMem(node, sizeof(T_PTR_NODE));
}

void cPtrList::Clear()
{
    // The head is read afresh on each pass, so a deleter that takes other nodes out of the list
    // does no harm.
    while (T_PTR_NODE *node = First()) {
        Remove(node);
    }
}

void cPtrList::ClearFromTail()
{
    while (!IsListEmpty(&list)) {
        Remove(reinterpret_cast<T_PTR_NODE *>(list.tailpred));
    }
}

T_PTR_NODE *cPtrList::First() const
{
    // In an empty list head points at the tail sentinel, whose succ is null. The cast relies on
    // node being the first member of T_PTR_NODE.
    return list.head->succ != nullptr ? reinterpret_cast<T_PTR_NODE *>(list.head) : nullptr;
}

T_PTR_NODE *cPtrList::Next(const T_PTR_NODE *node)
{
    t_Node *next = node->node.succ;
    return next->succ != nullptr ? reinterpret_cast<T_PTR_NODE *>(next) : nullptr;
}

cJointList::cJointList() : cPtrList(DeleteJoint) {}

namespace {

cObject *FirstKeyed(const T_PTR_NODE *node, uint16_t key, uint16_t flag)
{
    for (; node != nullptr; node = cPtrList::Next(node)) {
        // With flag 0 the type must equal key, with any other flag it must differ: key 0 and flag
        // 1 pass over type 0 and stop at a vehicle, type 1.
        if ((node->node.type == key) == (flag == 0)) {
            return static_cast<cObject *>(node->object);
        }
    }
    return nullptr;
}

}  // namespace

cObject *GetFirstListObject(const cDynWorld *owner, uint16_t key, uint16_t flag)
{
    return owner != nullptr ? FirstKeyed(owner->objects.First(), key, flag) : nullptr;
}

cObject *GetNextListObject(const cObject *object, uint16_t key, uint16_t flag)
{
    if (object == nullptr || object->node == nullptr) {
        return nullptr;
    }
    return FirstKeyed(cPtrList::Next(object->node), key, flag);
}

// ---- the dynamics system --------------------------------------------------------------------------

cDynamics::cDynamics(uint32_t objects, uint32_t contactcount)
{
    const uint32_t period = _ExecBase.controlperiod != 0 ? _ExecBase.controlperiod : kDefaultPeriod;
    // A period of 16 ms in 4 sub-steps gives 0.004 s and an inverse of 250. The period is read
    // once, so a later change of controlperiod does not reach these values.
    substeptime = float(period) * 0.001f / float(substeps);
    invsubsteptime = 1.0f / substeptime;
    contacts = new cContact[contactcount];
    contactcapacity = contactcount;
    // Room for every ordered pair: 50 objects give 2500 entries.
    paircapacity = objects * objects;
    pairs = new T_COLLISION_PAIR[paircapacity]{};
    InitSemaphore(&semaphore, "Dynamics");
}

cDynamics::~cDynamics()
{
    delete[] pairs;
    delete[] contacts;
    FreeSemaphore(&semaphore);
}

void InitDynamics(uint32_t objects, uint32_t contacts)
{
    if (_Dynamics != nullptr) {
        return;
    }
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    _Dynamics = new cDynamics(objects, contacts);
    _SceneHooks.freedynamics = FreeDynWorld;
    _GroundProbe = ProbeWorldGround;
    const uint32_t after = AvailableMem(MEMTYPE_MAIN);
    char used[32];
    // Free memory may have grown meanwhile through other tasks; the unsigned difference would then
    // wrap, so 0 is shown.
    myprintf(3, "InitDynamics Allocated %s", MemUnit(before > after ? before - after : 0, used));
}

void CloseDynamics()
{
    delete _Dynamics;
    // Back to null, so that InitDynamics can make a new system.
    _Dynamics = nullptr;
}

bool AddCollisionPair(cObject *a, cObject *b)
{
    cDynamics *d = _Dynamics;
    if (d->pairsused >= d->paircapacity) {
        return false;
    }
    d->pairs[d->pairsused++] = {a, b};
    return true;
}
