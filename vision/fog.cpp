// Fog records, the current fog and the recomputation pass over a scene.
#include "vision/fog.h"

#include <algorithm>
#include <cstring>
#include "exec/memory.h"
#include "limner/state.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

// FOG_OFF and unknown modes leave the ramp as it is, so SetFogDensity then rescales the values
// already there.
void BuildRamp(T_FOG *fog)
{
    switch (fog->mode) {
        case FOG_EXP:
            MakeExpFogRamp(fog->ramp, fog->density);
            break;
        case FOG_EXP2:
            MakeExp2FogRamp(fog->ramp, fog->density);
            break;
        case FOG_LINEAR:
            MakeLinearFogRamp(fog->ramp, 0.0f, fog->rangeend);
            break;
        default:
            break;
    }
}

void MarkTable(t_vt *table, void *scene)
{
    table->mode |= VT_RECOMPUTE;
    RegisterVertexTable(static_cast<t_scene *>(scene), table);
}

}  // namespace

// ---- fog records ---------------------------------------------------------------------------

T_FOG *NewFog()
{
    auto *fog = static_cast<T_FOG *>(AllocMemC(sizeof(T_FOG)));
    if (fog == nullptr) {
        return nullptr;
    }
    fog->mode = FOG_EXP;
    fog->colour = 0xFFFFFFFF;
    // Mode must be set before this call, because it decides which ramp is built.
    SetFogDensity(fog, 255, 0.0f);
    return fog;
}

// A freed record must not stay current, so the module's pointer is cleared first if it names this
// one.
void FreeFog(T_FOG *fog)
{
    if (_VisionBase.fog == fog) {
        _VisionBase.fog = nullptr;
    }
    FreeMemSafe(fog);
}

void SetFogDensity(T_FOG *fog, uint32_t intensity, float density)
{
    fog->density = density;
    BuildRamp(fog);
    // Scaling works on the ramp's raw bytes, through a copy, whatever the type of its elements.
    uint8_t bytes[sizeof(fog->ramp)];
    std::memcpy(bytes, fog->ramp, sizeof(bytes));
    const uint32_t largest = *std::max_element(std::begin(bytes), std::end(bytes));
    if (largest == 0) {
        return;
    }
    const uint32_t top = std::min<uint32_t>(intensity, 255);   // a byte's range
    for (uint8_t &b : bytes) {
        // With a largest byte of 200 and an intensity of 100, 50 becomes 25 and 200 becomes 100.
        // Division truncates, and since no byte exceeds largest the result stays within top.
        b = uint8_t(b * top / largest);
    }
    std::memcpy(fog->ramp, bytes, sizeof(bytes));
}

// ---- the current fog -----------------------------------------------------------------------

void SetActiveFog(T_FOG *fog)
{
    _VisionBase.fog = fog;
    if (fog == nullptr) {
        return;
    }
    // Colour and range fog are set for FOG_OFF too; that mode merely gets no density or range.
    SetDeviceFogColour(fog->colour);
    EnableRangeFog();
    if (fog->mode == FOG_EXP || fog->mode == FOG_EXP2) {
        SetDeviceFogDensity(fog->density);
    } else if (fog->mode == FOG_LINEAR) {
        SetDeviceFogRange(0.0f, fog->rangeend);
        // Exponential vertex fog would read the range as nothing: a linear fog runs linearly.
        EnableLinearRangeFog();
    }
}

// ---- the scene pass ------------------------------------------------------------------------

void InvalidateSceneVertexTables(t_scene *scene)
{
    _VisionBase.scene = scene;
    // Tables are marked and registered through the object tree, while materials, which may be
    // shared by several tables, are marked once from the scene's own list.
    ApplyFuncToObjectTreeVTList(&scene->root, MarkTable, scene);
    for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
        reinterpret_cast<T_MATERIAL *>(n)->mode |= VT_RECOMPUTE;
    }
}
