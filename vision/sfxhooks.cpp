// The scene's way to the particle and lens-flare module, which stands above it: the hooks
// that module installs, and what a scene does while none is installed.
#include "exec/memory.h"
#include "vision/scenelinks.h"

// Static storage starts zeroed, so each hook is null until the module installs it. The functions
// below test just the hook they are about to call.
T_PARTICLE_HOOKS _ParticleHooks;

// An installed hook takes over the whole job. Otherwise the node is unlinked first, while its
// links are still valid, then its three strings go and last the record that holds them.
void FreeGlareNode(t_Node *node)
{
    if (_ParticleHooks.freeglare != nullptr) {
        _ParticleHooks.freeglare(node);
        return;
    }
    T_GLARE *glare = reinterpret_cast<T_GLARE *>(node);
    SubNode(node);
    FreeString(&glare->name);
    FreeString(&glare->haloname);
    FreeString(&glare->flarename);
    FreeMem(glare, sizeof(T_GLARE));
}

// Without the hook the list stays as it was, so a flare looked up afterwards is found only if it
// was there before.
void LoadSceneGlares(t_scene *source, const char *script, t_List *list)
{
    if (_ParticleHooks.loadglares != nullptr) {
        _ParticleHooks.loadglares(source, script, list);
    }
}

void LoadSceneParticules(t_scene *scene, t_List *list)
{
    if (_ParticleHooks.load != nullptr) {
        _ParticleHooks.load(scene, list);
    }
}

// Without the hook the node is still unlinked, so the list shrinks by one with each call.
void FreeParticuleNode(t_Node *node)
{
    if (_ParticleHooks.freebase != nullptr) {
        _ParticleHooks.freebase(node);
    } else {
        SubNode(node);
    }
}

void ReleaseParticuleBuffers()
{
    if (_ParticleHooks.release != nullptr) {
        _ParticleHooks.release();
    }
}

void RestoreParticuleBuffers()
{
    if (_ParticleHooks.restore != nullptr) {
        _ParticleHooks.restore();
    }
}

// While no hook is installed, particles are neither stepped nor drawn, and the frame goes on.
void StepSceneParticules(t_List *list)
{
    if (_ParticleHooks.control != nullptr) {
        _ParticleHooks.control(list);
    }
}

void DrawSceneParticules(t_scene *scene)
{
    if (_ParticleHooks.display != nullptr) {
        _ParticleHooks.display(scene);
    }
}

void DrawGlare(T_GLARE_CONTROL *control)
{
    if (_ParticleHooks.displayglare != nullptr) {
        _ParticleHooks.displayglare(control);
    }
}
