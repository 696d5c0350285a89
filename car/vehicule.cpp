/*
 * Moves a vehicle's node and display object from one world to another and counts the vehicles in
 * the object list of the game's world.
 */
#include "car/vehicule.h"

#include "car/gameservices.h"
#include "object/dynamics.h"
#include "vision/object.h"
#include "vision/scene.h"

cVehicule::cVehicule(const char *model) : cObject(model, nullptr, nullptr, nullptr, nullptr) {}

void cVehicule::MoveToWorld(cDynWorld *newworld, cDynWorld *oldworld)
{
    if (oldworld != nullptr && node != nullptr && node->node.succ != nullptr) {
        oldworld->RemoveObjectNode(node);
        world = nullptr;
    }
    if (newworld == nullptr) {
        return;
    }
    // With neither scene there is nothing to move the display object to, so it stays where it was.
    t_scene *scene = newworld->scene != nullptr ? newworld->scene : ownscene;
    if (display != nullptr && scene != nullptr) {
        MoveObjectToScene(display, scene);
    }
    if (node != nullptr) {
        newworld->AddObjectNode(node);
        world = newworld;
    }
}

uint32_t CountWorldCars()
{
    cDynWorld *world = _GameCarBase.world;
    if (world == nullptr) {
        return 0;
    }
    uint32_t count = 0;
    bool started = false;
    for (T_PTR_NODE *n = world->objects.First(); n != nullptr; n = cPtrList::Next(n)) {
        // The flag is set before the count on the same node, so the first vehicle counts too:
        // other, vehicle, other, vehicle gives 2.
        started = started || n->node.type == PTRNODE_VEHICLE;
        count += started && n->node.type == PTRNODE_VEHICLE;
    }
    return count;
}
