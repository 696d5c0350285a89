// The physics' side of the scene's water: the hooks through which the scene module makes
// wave fields and the world object "Water" without linking the physics.
#include "exec/log.h"
#include "object/dynamics.h"
#include "object/geomgrid.h"
#include "object/wavefield.h"
#include "vision/anim.h"
#include "vision/scene.h"
#include "vision/water.h"

namespace {

constexpr uint32_t kGridNeighbours = 0;      // the grid gathers into its partners' lists

cWaveSurface *NewSceneWaveField(float chop, float amplitude, const float wind[2], float lx, float ly, float p,
                              uint32_t cut)
{
    return new cWaveField(chop, amplitude, wind, lx, ly, p, cut);
}

bool AddSceneWater(t_scene *scene, t_object *gridobject, const T_WATER_GRID *grid, const fvector *rest,
                   const cWaveSurface *field, float rate)
{
    if (_Dynamics == nullptr) {
        myprintf(1, "AddSceneWater: No dynamics system for the water");
        return false;
    }
    cDynWorld *world = scene->dynamics != nullptr ? scene->dynamics : new cDynWorld(scene);
    auto *geometry = new cGeomGrid(grid, *rest, field, rate, kGridNeighbours);
    world->AddObject(new cWaterObject(geometry, gridobject));
    return geometry->mesh != nullptr;
}

const bool installed = [] {
    _WaterHooks.newfield = NewSceneWaveField;
    _WaterHooks.addwater = AddSceneWater;
    return true;
}();

}  // namespace
