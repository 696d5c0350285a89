// The vision module's start-up and shut-down, its resource types and defaults, and the
// device hook that releases and re-creates the scenes' device buffers.
#include "vision/visionbase.h"

#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "vision/context.h"
#include "vision/internal.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/programs.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/viewport.h"

// Holds the module's shared state and brings it up, down and through the loss of the device.
// InitVision clears _VisionBase, registers the resource types, makes the defaults and installs
// VisionDeviceReset as the device hook; CloseVision undoes this, deleting the handlers in the
// opposite order. The hook walks the scene list, which exists once the scene type is registered,
// and either frees the device buffers of the objects or builds them again.
T_VISION_BASE _VisionBase;
T_MATERIAL DefaultMaterial;
T_3D_CONTEXT Default3DContext;
T_TEXTURE *WhiteTexture;
T_TEXTURE *ParamStepTexture;
FMATRIX IdentityWorldMatrix;

namespace {

STRING defaultname;                  // the default material's name

constexpr uint32_t kHandlerRecordSize = 124;

struct T_VISION_TYPE {
    uint16_t type;
    const char *name;
    const char *folder;
    const char *extension;
    uint32_t identifier;
    int16_t pri;
    t_HandlerCommand command;
};

// In the order they are registered.
const T_VISION_TYPE kTypes[] = {
    {RT_MATERIALS, "Materials", "Resources\\Materials\\", ".mat", 0x4D415445, -4, MaterialResourceCommand},
    {RT_CONTEXTS, "Contexts", "Resources\\Scenes\\", ".3ds", 0x4D4D, -2, ContextResourceCommand},
    {RT_LIGHTS, "Lights", "Resources\\Scenes\\", ".3ds", 0x4D4D, -3, LightResourceCommand},
    {RT_3D_OBJECTS, "3D Objects", "Resources\\Models\\", ".3ds", 0x33444F42, -5, ObjectResourceCommand},
    {RT_SCENES, "Scenes", "Resources\\Scenes\\", ".vsf", 0x4D4D, -1, SceneResourceCommand},
};

// The reverse of kTypes, so scenes go before the objects and materials they use. A type added
// there needs a place here too.
constexpr uint16_t kCloseOrder[] = {RT_SCENES, RT_3D_OBJECTS, RT_LIGHTS, RT_CONTEXTS, RT_MATERIALS};

// A failure is logged and start-up goes on with the next type. The default context and the scene
// list are set up only once their own handler is registered.
void RegisterType(const T_VISION_TYPE &t)
{
    T_RESOURCEH_INIT init = {};
    init.type = t.type;
    init.version = 1;
    init.identifier = t.identifier;
    init.size = kHandlerRecordSize;
    init.command = t.command;
    init.name = t.name;
    init.folder = t.folder;
    init.extension = t.extension;
    init.pri = t.pri;
    if (NewResourceHandler(&init) == nullptr) {
        myprintf(0, "InitVision: Could not register %s", t.name);
        return;
    }
    if (t.type == RT_CONTEXTS) {
        SetDefault3DContext(&Default3DContext);
    } else if (t.type == RT_SCENES) {
        AddResourceList(&_VisionBase.scenes, "Scene list", FreeSceneNode, RT_SCENES);
    }
}

// The material is a static record, so only its name is allocated; defaultname keeps that string
// for CloseVision to free. The use count of 1 is the module's own hold on it. Clearing has to come
// first, or it would wipe the parameters.
void MakeDefaultMaterial()
{
    std::memset(&DefaultMaterial, 0, sizeof(DefaultMaterial));
    SetDefaultMaterialParams(&DefaultMaterial);
    DefaultMaterial.resource.node.name = AllocString("Default", &defaultname);
    DefaultMaterial.resource.node.type = RT_MATERIALS;
    DefaultMaterial.resource.usecount = 1;
}

// On failure WhiteTexture stays null and start-up continues; ReleaseTexture accepts that at
// shut-down.
void MakeWhiteTexture()
{
    WhiteTexture = CreateTextureFromColour(RM_RGB_565, 255, 255, 255, 255);
    if (WhiteTexture == nullptr) {
        myprintf(0, "InitVision: Could not make the white texture");
        return;
    }
    SetResourceName(&WhiteTexture->resource, "WhiteTex");
    AllocString("WhiteTex", &WhiteTexture->name);
}

void ReleaseTexture(T_TEXTURE **texture)
{
    if (*texture != nullptr) {
        RemoveResource(&(*texture)->resource);
        *texture = nullptr;
    }
}

// ---- device loss ----------------------------------------------------------------------

void ReleaseVertexTableBuffers(t_vt *table)
{
    // Only the device buffer is freed. The record around it stays for the rebuild, and its null
    // pointer makes a second release skip it.
    if (table->vertexbuffer != nullptr && table->vertexbuffer->pointer != nullptr) {
        FreeVertexBuffer(static_cast<gpu::Buffer *>(table->vertexbuffer->pointer));
        table->vertexbuffer->pointer = nullptr;
    }
    if ((table->mode & VTM_INDEXED) && table->indexbuffer != nullptr && table->indexbuffer->pointer != nullptr) {
        FreeIndexBuffer(static_cast<gpu::Buffer *>(table->indexbuffer->pointer));
        table->indexbuffer->pointer = nullptr;
    }
}

// The list walk hands over plain resources; the cast relies on the resource being the first thing
// in t_object.
void ReleaseObjectBuffers(T_RESOURCE *resource)
{
    ForEachCurrentTable(reinterpret_cast<t_object *>(resource), ReleaseVertexTableBuffers);
}

void RestoreVertexTableBuffers(t_vt *table)
{
    BuildVertexTableBuffers(table);
}

void RestoreObjectBuffers(T_RESOURCE *resource)
{
    t_object *object = reinterpret_cast<t_object *>(resource);
    RefreshObjectUserDisplay(object);
    ForEachCurrentTable(object, RestoreVertexTableBuffers);
}

// Makes the scene current, rebuilds its objects' buffers and then its environment maps.
void RestoreSceneBuffers(t_scene *scene)
{
    _VisionBase.scene = scene;
    ApplyFuncToHList(&scene->root.resource.children, RestoreObjectBuffers);
    T_DISPLAY *display = _LimnerBase.display;
    // The lost mark is lifted while the maps are made and then put back as it was, so this
    // function doesn't decide when the display counts as recovered.
    const uint32_t suspended = display != nullptr ? display->lost : 0;
    if (display != nullptr) {
        display->lost = 0;
    }
    // The maps are made anew at the scene's own mode, which the first call clears.
    const uint32_t mode = scene->envmode;
    // Going through 0 makes the second call a real change of mode: a scene in mode 2 goes 2, 0, 2.
    // The mode has to be read before this call.
    SetSceneEnvMapping(scene, 0, scene->envsize);
    SetSceneEnvMapping(scene, mode, scene->envsize);
    if (display != nullptr) {
        display->lost = suspended;
    }
}

}  // namespace

// ---- start-up ----------------------------------------------------------------------------

void InitVision()
{
    // Read before anything is allocated, as the log line at the end reports the difference.
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    // Must come before the types are registered, since registering scenes puts the scene list into
    // this record.
    std::memset(&_VisionBase, 0, sizeof(_VisionBase));
    ParamStepTexture = CreateParamStepTexture();
    for (const T_VISION_TYPE &t : kTypes) {
        RegisterType(t);
    }
    MakeDefaultMaterial();
    _VisionBase.loadtolerance = 0.001f;
    _VisionBase.lightingmode = VPL_AUTOMATIC;
    _VisionBase.fogparameter = 8;
    _VisionBase.textureload = 1;
    _VisionBase.envmode = 0;
    _VisionBase.shadowmode = 0;
    _VisionBase.envsize = 256;
    _VisionBase.shadowsize = 256;
    _VisionBase.mipfilter = 2;
    _VisionBase.clipmin = {-2147483648.0f, -2147483648.0f, -2147483648.0f};
    _VisionBase.clipmax = {2147483648.0f, 2147483648.0f, 2147483648.0f};
    // Filled before it is handed on as the world matrix.
    FMatMakeIdentity(&IdentityWorldMatrix);
    SetWorldMatrix(&IdentityWorldMatrix);
    // From here on a lost or restored device reaches this module through VisionDeviceReset.
    _LimnerBase.devicehook = VisionDeviceReset;
    ForgetAppliedShaderModel();
    LoadSceneGPUPrograms();
    _VisionBase.fog = nullptr;
    ReadSurfaceProps();
    MakeWhiteTexture();
    char used[32];
    const uint32_t after = AvailableMem(MEMTYPE_MAIN);
    // The values are unsigned, so if more memory is free than before, a plain subtraction would
    // wrap to a huge number; 0 is reported instead. From 1000 to 900 free gives 100.
    myprintf(3, "InitVision Allocated %s", MemUnit(before > after ? before - after : 0, used));
}

void CloseVision()
{
    ReleaseTexture(&WhiteTexture);
    ReleaseNormalizeMap();
    FreeString(&defaultname);
    // DefaultMaterial outlives the string just freed, so its pointer is cleared before the
    // handlers are deleted.
    DefaultMaterial.resource.node.name = nullptr;
    FreeSceneGPUPrograms();
    ForgetAppliedShaderModel();
    for (uint16_t type : kCloseOrder) {
        DelResourceHandler(type);
    }
    ReleaseTexture(&ParamStepTexture);
    // A hook that something else has installed since start-up is left in place.
    if (_LimnerBase.devicehook == VisionDeviceReset) {
        _LimnerBase.devicehook = nullptr;
    }
}

void SetVisionScreenFlag(uint32_t value)
{
    _VisionBase.displayflag = value;
}

// ---- device loss ----------------------------------------------------------------------

void VisionDeviceReset(int restored)
{
    t_List *scenes = &_VisionBase.scenes;
    // InitVision zeroes the base, so a null head means the scene list was never set up. This is
    // not the same as an empty list, and it skips the particule buffers as well.
    if (scenes->head == nullptr) {
        return;
    }
    // The list ends in a marker node whose succ is null, so an empty list runs the loop zero times
    // and the marker is never taken for a scene.
    for (t_Node *n = scenes->head; n->succ != nullptr; n = n->succ) {
        t_scene *scene = reinterpret_cast<t_scene *>(n);
        // Any value other than 1 releases. Release must come before restore, so the old buffers
        // are gone when new ones are built.
        if (restored != 1) {
            _VisionBase.scene = scene;
            ApplyFuncToHList(&scene->root.resource.children, ReleaseObjectBuffers);
        } else {
            RestoreSceneBuffers(scene);
        }
    }
    // These buffers don't belong to one scene, so they are handled once, after the walk.
    if (restored != 1) {
        ReleaseParticuleBuffers();
    } else {
        RestoreParticuleBuffers();
    }
}
