// Elasticity records, made on demand and freed with their objects.
#include "object/elasticity.h"

#include "exec/log.h"
#include "exec/memory.h"
#include "vision/object.h"
#include "vision/scenelinks.h"

namespace {

// Frees the vertex array before the record that points to it. Its byte size is worked out from
// vertexcount, so that count must stay the one the array was allocated with.
void FreeElasticity(void *record)
{
    auto *e = static_cast<T_ELASTICITY *>(record);
    if (e->vertices != nullptr) {
        FreeMem(e->vertices, uint32_t(sizeof(T_ELASTIC_VERTEX) * e->vertexcount));
    }
    FreeMem(e, sizeof(T_ELASTICITY));
}

}  // namespace

void InitObjects()
{
}

T_ELASTICITY *GetObjectElasticity(t_object *object, uint32_t create)
{
    if (object == nullptr) {
        return nullptr;
    }
    // With create clear, a missing record comes back as null and nothing is allocated.
    if (object->elasticity != nullptr || !create) {
        return static_cast<T_ELASTICITY *>(object->elasticity);
    }
    auto *e = static_cast<T_ELASTICITY *>(AllocMemC(sizeof(T_ELASTICITY)));
    if (e == nullptr) {
        myprintf(0, "GetObjectElasticity: Could not allocate %s", "an elasticity record");
        return nullptr;
    }
    e->mode = ELASTICITY_UNORIENTED;
    // Installed before the record is attached, so an object with a record has its free routine in
    // place.
    _SceneHooks.freeelasticity = FreeElasticity;
    object->elasticity = e;
    return e;
}
