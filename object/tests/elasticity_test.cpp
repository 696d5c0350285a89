// Elasticity records: made on demand with their defaults, kept, and freed with the object.
#include <gtest/gtest.h>

#include "object/elasticity.h"
#include "vision/scenelinks.h"
#include "object/tests/worldcoll_fixture.h"

namespace {

// Follows one object's elasticity record from the first request to its release, asking for it with
// and without the create argument and then removing the object. To see the release, the test puts
// CountFreed in the scene hook. CountFreed notes the pointer in gFreed and passes it on through
// gFreeElasticity, so that variable must hold the real hook before the object is removed.
void (*gFreeElasticity)(void *record) = nullptr;
void *gFreed = nullptr;

void CountFreed(void *record)
{
    gFreed = record;
    gFreeElasticity(record);
}

class ElasticityTest : public worldcolltest::WorldCollisionTest {};

TEST_F(ElasticityTest, MadeOnDemandKeptAndFreedWithTheObject)
{
    InitObjects();
    t_object *object = BoxModel("Soft", {1.0f, 1.0f, 1.0f});
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(GetObjectElasticity(object, 0), nullptr) << "not made without create";
    EXPECT_EQ(GetObjectElasticity(nullptr, 1), nullptr);
    T_ELASTICITY *e = GetObjectElasticity(object, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mode, ELASTICITY_UNORIENTED);
    const float values[] = {e->g, e->kh, e->kd, e->ra, e->rm, e->kep, e->oovmass, e->kr, e->krep, e->bra,
                            e->brm, e->distance, e->strength, e->hangle, e->vangle, e->speed};
    for (float v : values) {
        EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(e->vertexcount, 0u);
    e->kh = 3.5f;
    EXPECT_EQ(GetObjectElasticity(object, 1), e) << "the same record again";
    EXPECT_EQ(GetObjectElasticity(object, 0)->kh, 3.5f);
    ASSERT_NE(_SceneHooks.freeelasticity, nullptr);
    gFreeElasticity = _SceneHooks.freeelasticity;
    _SceneHooks.freeelasticity = CountFreed;
    RemoveResource(&object->resource.resource);
    // The hook table is global, so the real function goes back before the result is checked.
    _SceneHooks.freeelasticity = gFreeElasticity;
    EXPECT_EQ(gFreed, e) << "the record went with its object";
}

}  // namespace
