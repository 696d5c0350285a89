// The scene module reaches the particles and flares through its hooks; this fills them.
#include "sfx/sfxhooks.h"

#include "sfx/glare.h"
#include "sfx/particles.h"
#include "vision/surface.h"

namespace {

// A scene's particle systems come from the particle file the surface properties name.
void LoadSceneSystems(t_scene *scene, t_List *list)
{
    const char *script = GetSurfaceParticleScript();
    if (script != nullptr && script[0] != 0) {
        LoadParticules(scene, script, list);
    }
}

void DrawSceneGlare(T_GLARE_CONTROL *control)
{
    DisplayGlare(control);
}

}  // namespace

void InstallParticuleHooks()
{
    _ParticleHooks = {LoadSceneSystems,        RemoveParticuleBase, ControlParticuleSystem,
                      DisplaySceneParticules,  ReleaseParticuleStreams, RestoreParticuleStreams,
                      RemoveGlare,             LoadGlares,          DrawSceneGlare};
}

void RemoveParticuleHooks()
{
    _ParticleHooks = {};
}
