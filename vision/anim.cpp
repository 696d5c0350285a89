// The scene's animation clock, its animation nodes and controllers, the object and camera
// operations on keyframe nodes, and the particle node of the scene's particle list.
#include "vision/anim.h"

#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "vision/context.h"
#include "vision/object.h"
#include "vision/animinternal.h"
#include "vision/scene.h"

namespace {

// What the particle node's controller keeps.
struct T_PARTICLE_ANIM_DATA {
    // The update steps the particles through this scene, while the free function empties the list
    // below, so both must stay valid as long as the controller lives.
    t_scene *scene;
    t_List *list;
};

T_RESOURCE *AsResource(t_object *object)
{
    return &object->resource.resource;
}

// Gives null for a null object, for one without a node and for water or particle nodes. Those are
// allocated as a bare T_ANIM_NODE, so the kind has to be tested before the cast; the setters below
// then do nothing for them.
T_KEYFRAME_NODE *KeyframeNode(t_object *object)
{
    T_ANIM_NODE *node = object != nullptr ? *AnimLink(AsResource(object)) : nullptr;
    if (node == nullptr || node->controller == nullptr || node->controller->kind != ANIM_KEYFRAME) {
        return nullptr;
    }
    return reinterpret_cast<T_KEYFRAME_NODE *>(node);
}

// A node with a copy of its name at the tail of "Anims".
T_ANIM_NODE *NewAnimNode(T_SCENE_ANIM *record, const char *name, uint32_t size)
{
    // The size is the caller's, since a keyframe node is a longer record that begins with
    // T_ANIM_NODE. The zero fill leaves controller and owner null until the caller sets them.
    auto *node = static_cast<T_ANIM_NODE *>(AllocMemC(size));
    if (node == nullptr) {
        return nullptr;
    }
    uint32_t namesize = 0;
    if (name != nullptr && allocString(name, &node->node.name, &namesize) == nullptr) {
        FreeMem(node, size);
        return nullptr;
    }
    AddTail(&record->anims, &node->node);
    return node;
}

// Frees the name and the node but not the controller, whose use the caller has to release
// separately.
void FreeAnimNode(T_ANIM_NODE *node)
{
    // A node whose clock went first is in no list any more.
    if (node->node.succ != nullptr && node->node.pred != nullptr) {
        SubNode(&node->node);
    }
    FreeMemSafe(node->node.name);
    FreeMem(node, 0);
}

// Drops one use and destroys the controller with the last one. With a clone sharing it, the count
// goes from 2 to 1 and the tracks stay. The free function runs before the record goes, because it
// reads the data pointer from it.
void ReleaseController(T_ANIM_CONTROLLER *controller)
{
    if (controller == nullptr || --controller->usecount != 0) {
        return;
    }
    if (controller->free != nullptr) {
        controller->free(controller);
    }
    FreeMem(controller, sizeof(T_ANIM_CONTROLLER));
}

// All updates get a pointer to the same local frame, so one that wrote through it would change the
// frame for the nodes after it and the value stored at the end. The next link is read after the
// call, so an update must not free its own node.
void UpdateAnims(T_SCENE_ANIM *record, float frame)
{
    for (t_Node *n = record->anims.head; n->succ != nullptr; n = n->succ) {
        T_ANIM_NODE *node = reinterpret_cast<T_ANIM_NODE *>(n);
        if (node->controller != nullptr && node->controller->update != nullptr) {
            node->controller->update(node->owner, &frame);
        }
    }
    record->frame = frame;
}

// Fits UpdateObjectAnim to the callback form that the hierarchy walk in SetObjectTreeAnimFrame
// expects.
void UpdateObjectAnimOf(T_RESOURCE *resource, void *frame)
{
    UpdateObjectAnim(reinterpret_cast<t_object *>(resource), static_cast<float *>(frame));
}

T_PARTICLE_ANIM_DATA *ParticleData(T_RESOURCE *thing)
{
    T_ANIM_NODE *node = *AnimLink(thing);
    return node != nullptr && node->controller != nullptr
               ? static_cast<T_PARTICLE_ANIM_DATA *>(node->controller->data)
               : nullptr;
}

void UpdateParticleAnim(T_RESOURCE *thing, float *frame)
{
    // The frame is not used: each call asks for one particle step, whatever frame the clock is at.
    if (T_PARTICLE_ANIM_DATA *data = ParticleData(thing)) {
        UpdateSceneParticles(data->scene);
    }
}

void FreeParticleAnim(T_ANIM_CONTROLLER *controller)
{
    auto *data = static_cast<T_PARTICLE_ANIM_DATA *>(controller->data);
    if (data != nullptr && data->list != nullptr) {
        // The particle systems go with the last use of the controller, so removing the root's
        // animation also empties the list that was handed in.
        EmptyList(data->list, 0);
    }
    FreeMemSafe(data);
    controller->data = nullptr;
}

}  // namespace

// Returns the address of the link, so callers can read it, fill it or clear it. Cameras and
// objects keep the link in different records, so a wrong resource type here would reach into the
// wrong field.
T_ANIM_NODE **AnimLink(T_RESOURCE *owner)
{
    if (owner->node.type == RT_CONTEXTS) {
        return &reinterpret_cast<T_3D_CONTEXT *>(owner)->animation;
    }
    return &reinterpret_cast<t_object *>(owner)->animation;
}

FMATRIX *GetAnimatedMatrix(T_RESOURCE *owner)
{
    if (owner->node.type == RT_CONTEXTS) {
        return &reinterpret_cast<T_3D_CONTEXT *>(owner)->local;
    }
    return &reinterpret_cast<t_object *>(owner)->local;
}

void RefreshAnimatedCamera(T_RESOURCE *owner)
{
    if (owner->node.type == RT_CONTEXTS) {
        CalcContextPos(reinterpret_cast<T_3D_CONTEXT *>(owner), nullptr, nullptr);
    }
}

// ---- the scene clock -------------------------------------------------------------------------

T_SCENE_ANIM *InitSceneAnim(t_scene *scene)
{
    // Every function that adds a node calls this, so a second call must return the existing clock
    // and leave its frame, speed and nodes alone.
    if (scene->animations != nullptr) {
        return scene->animations;
    }
    // The handler is allocated at the size of the whole record and is its first member, which is
    // what lets the refresh and command functions cast the handler back.
    auto *record = reinterpret_cast<T_SCENE_ANIM *>(NewHandler(&scene->prerender, SceneAnimCommand,
                                                               SceneAnimRefresh, "3D Animation", 0,
                                                               sizeof(T_SCENE_ANIM),
                                                               reinterpret_cast<uintptr_t>(scene)));
    if (record == nullptr) {
        myprintf(0, "InitSceneAnim: No memory for the animation of %s",
                 scene->resource.resource.node.name != nullptr ? scene->resource.resource.node.name : "");
        return nullptr;
    }
    InitList(&record->anims, "Anims", nullptr, 0);
    InitTimeUnit(&record->stopwatch);
    // SCENE_ANIM_RUNNING is not set here; the clock advances only once that flag is on.
    record->speed = 1.0f;
    record->fps = 30.0f;
    scene->animations = record;
    return record;
}

void UpdateSceneAnims(t_scene *scene, float frame)
{
    // Sets the frame directly, whether or not the clock runs, and without testing it against
    // framecount. A scene without a clock is left alone and gets none.
    if (scene->animations != nullptr) {
        UpdateAnims(scene->animations, frame);
    }
}

// The record is reached through the handler, never through the scene: a merged scene's
// clock runs on after its first scene has gone.
void SceneAnimRefresh(t_Handler *handler)
{
    T_SCENE_ANIM *record = reinterpret_cast<T_SCENE_ANIM *>(handler);
    if (!(record->flags & SCENE_ANIM_RUNNING)) {
        // Marked on every step while stopped, so the first step after a pause counts no time and
        // the animation goes on from the frame where it stood.
        record->flags |= SCENE_ANIM_RESTART;
        return;
    }
    uint32_t elapsed = 0;
    if (record->flags & SCENE_ANIM_RESTART) {
        record->flags &= ~SCENE_ANIM_RESTART;
    } else {
        elapsed = StopTimeUnit(&record->stopwatch);
    }
    // The stopwatch counts microseconds: 20000 of them at 30 fps and speed 1 are 0.6 frames,
    // taking frame 10 to 10.6.
    float frame = record->frame + float(elapsed) * record->fps * 0.000001f * record->speed;
    // Unsigned on purpose: a count of 0 gives the largest count and never starts over.
    if (frame > float(record->framecount - 1u)) {
        // The overshoot is dropped, not carried over: with 100 frames, 99 is still shown, but 99.2
        // becomes 0.
        frame = 0.0f;
    }
    UpdateAnims(record, frame);
    // Started only after the updates, so the time they take is not counted as animation time.
    StartTimeUnit(&record->stopwatch);
}

uintptr_t SceneAnimCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    T_SCENE_ANIM *record = reinterpret_cast<T_SCENE_ANIM *>(handler);
    if (command == HCMD_REMOVE && block != nullptr) {
        // The block must be the head of a T_SCENE_ANIM_CALL, as the cast reads the function
        // pointer behind it.
        T_SCENE_ANIM_CALL *call = reinterpret_cast<T_SCENE_ANIM_CALL *>(block);
        if (call->call != nullptr) {
            call->call(call);
        }
    } else if (command == HCMD_DELETE) {
        // Nodes still listed belong to objects that outlive the clock: they leave the list.
        while (t_Node *node = SubHead(&record->anims)) {
            // FreeAnimNode takes null links to mean the node is in no list. Without this, removing
            // the animation later would unlink the node from a list that has gone.
            node->succ = node->pred = nullptr;
        }
    }
    return 0;
}

// ---- nodes and controllers -------------------------------------------------------------------

T_ANIM_CONTROLLER *NewAnimController(uint16_t kind, uint32_t datasize)
{
    auto *controller = static_cast<T_ANIM_CONTROLLER *>(AllocMemC(sizeof(T_ANIM_CONTROLLER)));
    if (controller == nullptr) {
        return nullptr;
    }
    // A size of 0 leaves data null. If the data can't be had, the controller is given back too, so
    // the caller gets both or neither.
    if (datasize != 0 && (controller->data = AllocMemC(datasize)) == nullptr) {
        FreeMem(controller, sizeof(T_ANIM_CONTROLLER));
        return nullptr;
    }
    controller->kind = kind;
    // This first use belongs to the node the caller is about to attach; each further node has to
    // add its own, as CloneObjectKeyframeAnim does.
    controller->usecount = 1;
    return controller;
}

T_ANIM_CONTROLLER *AddObjectKeyframeAnim(t_scene *scene, const char *name, t_object *object)
{
    T_ANIM_NODE **link = AnimLink(AsResource(object));
    // An existing node wins whatever its kind, and the name and scene are then ignored. The caller
    // should look at the controller's kind before treating its data as keyframe tracks.
    if (*link != nullptr) {
        return (*link)->controller;
    }
    T_SCENE_ANIM *record = InitSceneAnim(scene);
    if (record == nullptr) {
        return nullptr;
    }
    auto *node = reinterpret_cast<T_KEYFRAME_NODE *>(NewAnimNode(record, name, sizeof(T_KEYFRAME_NODE)));
    T_ANIM_CONTROLLER *controller = NewAnimController(ANIM_KEYFRAME, sizeof(T_KEYFRAME_DATA));
    if (node == nullptr || controller == nullptr) {
        myprintf(0, "AddObjectKeyframeAnim: No memory for %s", name != nullptr ? name : "");
        if (node != nullptr) {
            FreeAnimNode(&node->anim);
        }
        ReleaseController(controller);
        return nullptr;
    }
    node->anim.controller = controller;
    // The owner is what the clock passes to the update function, so it must be set before the next
    // step reaches this node.
    node->anim.owner = AsResource(object);
    node->flags |= ANIMF_WRAP;
    node->speed = 1.0f;
    controller->update = UpdateKeyframeAnim;
    controller->reset = ResetKeyframeAnim;
    controller->free = FreeKeyframeData;
    *link = &node->anim;
    // The tracks are still empty at this point; the caller fills them through the controller's
    // data.
    return controller;
}

T_ANIM_NODE *GetObjectAnim(t_object *object)
{
    return *AnimLink(AsResource(object));
}

void RemoveObjectAnim(t_object *object)
{
    T_ANIM_NODE **link = AnimLink(AsResource(object));
    T_ANIM_NODE *node = *link;
    if (node == nullptr) {
        return;
    }
    *link = nullptr;
    // The controller is released first because its pointer is read from the node, which the next
    // call frees.
    ReleaseController(node->controller);
    FreeAnimNode(node);
}

void ResetObjectAnim(t_object *object)
{
    T_ANIM_NODE *node = GetObjectAnim(object);
    if (node != nullptr && node->controller != nullptr && node->controller->reset != nullptr) {
        node->controller->reset(node);
    }
}

void UpdateObjectAnim(t_object *object, float *frame)
{
    T_ANIM_NODE *node = GetObjectAnim(object);
    if (node != nullptr && node->controller != nullptr && node->controller->update != nullptr) {
        node->controller->update(AsResource(object), frame);
    }
}

void SetObjectTreeAnimFrame(t_object *object, float frame)
{
    // Only the nodes in this tree are moved. The scene's own frame stays as it was, so a running
    // clock brings them back to its frame at its next step.
    ApplyFuncToHResourceData(AsResource(object), UpdateObjectAnimOf, &frame);
}

// The clone's node shares the original's data and starts where the original stands.
void CloneObjectKeyframeAnim(t_scene *scene, t_object *object, t_object *clone)
{
    T_KEYFRAME_NODE *from = KeyframeNode(object);
    // The clock is asked for only when the original has a keyframe node, so cloning a still object
    // does not create one.
    T_SCENE_ANIM *record = from != nullptr ? InitSceneAnim(scene) : nullptr;
    if (record == nullptr || GetObjectAnim(clone) != nullptr) {
        return;
    }
    auto *node = reinterpret_cast<T_KEYFRAME_NODE *>(NewAnimNode(record, from->anim.node.name, sizeof(T_KEYFRAME_NODE)));
    if (node == nullptr) {
        myprintf(0, "CloneObjectKeyframeAnim: No memory for %s", from->anim.node.name != nullptr ? from->anim.node.name : "");
        return;
    }
    node->anim.controller = from->anim.controller;
    // The clone counts as a user of the shared tracks, so either object can lose its animation
    // without taking them from the other.
    node->anim.controller->usecount++;
    node->anim.owner = AsResource(clone);
    node->poskey = from->poskey;
    node->rotkey = from->rotkey;
    node->flags = from->flags;
    // The base rows are copied, not shared, so resetting one object leaves the other's starting
    // rotation alone.
    std::memcpy(node->base, from->base, sizeof(node->base));
    node->speed = from->speed;
    clone->animation = &node->anim;
}

void RenameObjectAnim(t_object *object)
{
    T_ANIM_NODE *node = GetObjectAnim(object);
    const char *name = object->resource.resource.node.name;
    char *copy = nullptr;
    uint32_t size = 0;
    // The copy is made before the old name is freed, so a failed allocation leaves the node as it
    // was. An object without a name gives the node a null name.
    if (node == nullptr || (name != nullptr && allocString(name, &copy, &size) == nullptr)) {
        return;
    }
    FreeMemSafe(node->node.name);
    node->node.name = copy;
    node->owner = AsResource(object);
}

// ---- object and camera operations (keyframe nodes only) --------------------------------------

void SetObjectAnimFrame(t_object *object, float speed)
{
    if (T_KEYFRAME_NODE *node = KeyframeNode(object)) {
        // Changes this node's own factor only; the speed of the scene clock, which acts on all
        // nodes, is a separate field.
        node->speed = speed;
    }
}

void SetObjectAnimFlags(t_object *object, uint32_t bits)
{
    if (T_KEYFRAME_NODE *node = KeyframeNode(object)) {
        node->flags |= bits;
    }
}

void ClearObjectAnimFlags(t_object *object, uint32_t bits)
{
    if (T_KEYFRAME_NODE *node = KeyframeNode(object)) {
        node->flags &= ~bits;
    }
}

void SetObjectAnimLoop(t_object *object, uint32_t mode)
{
    if (T_KEYFRAME_NODE *node = KeyframeNode(object)) {
        // Both loop bits are replaced together and the mask keeps other bits of mode out: flags 5
        // with mode 8 become 9, so the playing bit survives.
        node->flags = (node->flags & ~ANIMF_LOOP) | (mode & ANIMF_LOOP);
    }
}

void ResetCameraAnimation(t_object *object)
{
    T_KEYFRAME_NODE *node = KeyframeNode(object);
    if (node == nullptr) {
        return;
    }
    // The remembered keys go back to the start together with the rotation; the playing and loop
    // flags are not touched.
    node->poskey = node->rotkey = node->rollkey = 0;
    FMATRIX *matrix = GetAnimatedMatrix(AsResource(object));
    // Only rows 0 to 2 are written, which leaves the translation in row 3 as it stands.
    for (int r = 0; r < 3; r++) {
        SetFMatRow(matrix, r, {node->base[r][0], node->base[r][1], node->base[r][2]});
    }
    RefreshAnimatedCamera(AsResource(object));
}

void StartCameraAnimation(t_object *object)
{
    SetObjectAnimFlags(object, ANIMF_PLAYING);
}

// ---- particles ---------------------------------------------------------------------------------

void UpdateSceneParticles(t_scene *scene)
{
    // The list may be missing or empty, and the step is then skipped.
    if (scene->particles != nullptr && !IsListEmpty(scene->particles)) {
        StepSceneParticules(scene->particles);
    }
}

// The node "Particules" animates the scene's particle systems; the root carries it.
void AddSceneParticuleAnim(t_scene *scene, t_List *list)
{
    t_object *root = &scene->root;
    // An object has room for one animation node, so a root that already carries one, of any kind,
    // gets no particle node and the list is not taken over.
    if (root->animation != nullptr) {
        myprintf(1, "AddSceneParticuleAnim: The root of %s is animated already",
                 scene->resource.resource.node.name != nullptr ? scene->resource.resource.node.name : "");
        return;
    }
    T_SCENE_ANIM *record = InitSceneAnim(scene);
    // Each allocation is tried only if the one before it succeeded, so the single test of the
    // controller covers all three.
    T_ANIM_NODE *node = record != nullptr ? NewAnimNode(record, "Particules", sizeof(T_ANIM_NODE)) : nullptr;
    T_ANIM_CONTROLLER *controller = node != nullptr ? NewAnimController(ANIM_PARTICLES, sizeof(T_PARTICLE_ANIM_DATA)) : nullptr;
    if (controller == nullptr) {
        myprintf(0, "AddSceneParticuleAnim: No memory for the particles");
        if (node != nullptr) {
            // Takes the unfinished node out of the clock's list again; a clock made just above
            // stays with the scene.
            FreeAnimNode(node);
        }
        return;
    }
    auto *data = static_cast<T_PARTICLE_ANIM_DATA *>(controller->data);
    data->scene = scene;
    data->list = list;
    controller->update = UpdateParticleAnim;
    controller->free = FreeParticleAnim;
    node->controller = controller;
    node->owner = AsResource(root);
    root->animation = node;
}
