// The race properties of world objects: a store sorted by object, so that the race rules'
// look-up in every sub-step is a binary search. The game writes it while it loads or frees a
// world, when no step runs; the race rules only read it.
#include <algorithm>
#include <vector>
#include "car/gameservices.h"
#include "exec/log.h"
#include "vision/object.h"

namespace {

struct T_TRIGGER_ENTRY {
    const t_object *object;
    T_CAR_TRIGGER trigger;
};

std::vector<T_TRIGGER_ENTRY> &Store()
{
    static std::vector<T_TRIGGER_ENTRY> store;
    return store;
}

std::vector<T_TRIGGER_ENTRY>::iterator Find(std::vector<T_TRIGGER_ENTRY> &store, const t_object *object)
{
    return std::lower_bound(store.begin(), store.end(), object,
                            [](const T_TRIGGER_ENTRY &e, const t_object *o) { return e.object < o; });
}

}  // namespace

bool Game_GetObjectTrigger(const t_object *object, T_CAR_TRIGGER *trigger)
{
    std::vector<T_TRIGGER_ENTRY> &store = Store();
    if (object == nullptr || store.empty()) {
        return false;
    }
    const auto it = Find(store, object);
    if (it == store.end() || it->object != object) {
        return false;
    }
    *trigger = it->trigger;
    return true;
}

bool Game_SetObjectTrigger(const t_object *object, const T_CAR_TRIGGER *trigger)
{
    if (object == nullptr) {
        return false;
    }
    std::vector<T_TRIGGER_ENTRY> &store = Store();
    const auto it = Find(store, object);
    const bool present = it != store.end() && it->object == object;
    if (trigger == nullptr) {
        if (present) {
            store.erase(it);
        }
        return true;
    }
    if (present) {
        it->trigger = *trigger;
        return true;
    }
    if (store.size() >= GAME_TRIGGER_CAPACITY) {
        myprintf(0, "Game_SetObjectTrigger: %u objects carry a race property already, %s gets none",
                 GAME_TRIGGER_CAPACITY, object->resource.resource.node.name != nullptr ? object->resource.resource.node.name : "?");
        return false;
    }
    store.insert(it, T_TRIGGER_ENTRY{object, *trigger});
    return true;
}

uint32_t Game_CountObjectTriggers()
{
    return uint32_t(Store().size());
}
