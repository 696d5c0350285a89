// Putting the current world back into its starting state: its particles, its objects and its
// physics world.
#include "game/level/level.h"
#include "object/dynamics.h"
#include "sfx/particles.h"
#include "vision/anim.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/tyremarks.h"
#include "vision/userprops.h"
#include "vision/visionbase.h"

namespace {

// Brings the level's scene back to its start through three separate calls that all work on
// _GameBase.level. One kills the particles and runs the world hooks' resets, one rewinds
// animations and tyre marks down the object tree and kills the particles too, and one resets the
// physics objects. None of them calls another, so the caller chooses what to restore. A missing
// scene is accepted by each.
void KillParticles(t_scene *scene)
{
    if (scene != nullptr && scene->particles != nullptr) {
        KillAllParticules(scene->particles);
    }
}

// A hidden or non-mesh object is passed over, but its children are still visited.
void ResetTree(t_List *children)
{
    for (t_Node *n = children->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *object = reinterpret_cast<t_object *>(n);
        if (object->collisionkind == COLLISION_MESH && (object->flags & OBJF_HIDDEN) == 0) {
            ResetObjectAnim(object);
            if (object->tyremarks != nullptr) {
                RewindObjectTyreMarks(object);
            }
        }
        ResetTree(&object->resource.children);
    }
}

}  // namespace

void Game_OptimiseParticules()
{
    T_GAME_LEVEL &level = _GameBase.level;
    KillParticles(level.scene);
    // While the scene module's screen flag is set the hooks keep their state.
    if (level.worldhooks.head == nullptr || _VisionBase.displayflag != 0) {
        return;
    }
    // The hooks do not depend on the scene: they run even when it is null.
    for (t_Node *n = level.worldhooks.head; n->succ != nullptr; n = n->succ) {
        auto *hook = reinterpret_cast<T_GAME_WORLD_HOOK *>(n);
        if (hook->reset != nullptr) {
            hook->reset(hook);
        }
    }
}

void Game_ResetWorldObjects()
{
    t_scene *scene = _GameBase.level.scene;
    if (scene == nullptr) {
        return;
    }
    ResetTree(&scene->root.resource.children);
    KillParticles(scene);
}

void Game_ResetWorldDynamics()
{
    t_scene *scene = _GameBase.level.scene;
    cDynWorld *world = scene != nullptr ? scene->dynamics : nullptr;
    if (world != nullptr) {
        world->ResetObjects();
    }
}
