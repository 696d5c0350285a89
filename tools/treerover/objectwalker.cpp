// The physics-object walker: the running game world's objects under "Object Handlers", and
// an object's page (a car's own sections after its name and flags).
#include "exec/lists.h"
#include "object/dynamics.h"
#include "object/dynobject.h"
#include "limner/font.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walker.h"

namespace {

constexpr const char *kBranch = "Object Handlers";

// The owner of the branch's entries: a walker record, the world's list not being a t_List
// the tree could name.
T_WALKER_RECORD objectwalker{ObjectWalkerInfo};

}  // namespace

uint16_t ObjectWalkerInfo(void *data, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    auto *link = static_cast<T_PTR_NODE *>(data);
    cDynWorld *world = TreeroverGameWorld();
    if (mode != WALKER_SHOW || world == nullptr || _Dynamics == nullptr) {
        return 0;
    }
    // The control thread steps the world and may free what a car points at: the page is
    // read under the dynamics semaphore.
    cDynamicsLock lock;
    if (!IsInWalkerList(&world->objects.list, &link->node) || link->object == nullptr) {
        return 0;
    }
    auto *object = static_cast<cObject *>(link->object);
    Print("%s\n", object->name.text != nullptr ? object->name.text : "");
    Print("Flags :%x\n", unsigned(object->flags));
    Print("\n");
    if (link->node.type == PTRNODE_VEHICLE) {
        PrintCarPage(object);
    }
    return 0;
}

void InstallObjectWalker(T_TREE_ENTRY *root)
{
    cDynWorld *world = TreeroverGameWorld();
    if (world == nullptr || root == nullptr) {
        return;
    }
    world->objects.list.walker = ObjectWalkerInfo;
    T_TREE_ENTRY *branch = AddWalkerTreeEntry(&root->children, WalkerIconBank(), nullptr, WALKER_ICON_LIST);
    if (branch == nullptr) {
        return;
    }
    branch->node.name = const_cast<char *>(kBranch);
    for (t_Node *n = world->objects.list.head; IsWalkerNode(n); n = n->succ) {
        if (n->name == nullptr) {
            continue;
        }
        T_TREE_ENTRY *e = AddWalkerTreeEntry(&branch->children, WalkerIconBank(), n->name, WALKER_ICON_NODE);
        if (e == nullptr) {
            break;
        }
        e->flags |= TREE_ENTRY_WALKER_RECORD;
        e->owner = &objectwalker;
        e->data = n;
        ObjectWalkerInfo(n, WALKER_ADDED, 0, e);
    }
    if (WalkerTreeSorting() && IsWalkerNode(branch->children.head)) {
        SortListByName(branch->children.head);
    }
}

#ifdef ZVX_PLUGIN_BUILD
void ClearObjectWalker()
{
    if (cDynWorld *world = TreeroverGameWorld(); world != nullptr && world->objects.list.walker == ObjectWalkerInfo) {
        world->objects.list.walker = nullptr;
    }
}
#endif
