// The vertex-handler passes: every handler of the scene draws the tables queued in its
// frame, through the material's GPU programs (with the constants the programs read) or
// through the fixed-function pipeline. A cache of what the device was last given keeps
// unchanged programs, matrices, formats, materials and clip states from being sent again.
#include "vision/render.h"

#include <cmath>
#include <cstring>
#include "geodex/projection.h"
#include "limner/clip.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/programs.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "vision/context.h"
#include "vision/fog.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/programs.h"
#include "vision/rendernode.h"
#include "vision/scene.h"
#include "vision/shadowmap.h"
#include "vision/vertextable.h"
#include "vision/viewport.h"
#include "vision/visionbase.h"

T_GPU_PROGRAM *ForcedPrograms[2] = {nullptr, nullptr};

namespace {

constexpr uint32_t kStages = 4;
constexpr uint32_t kDeviceLights = PROGRAM_DEVICE_LIGHTS;
constexpr uint32_t kDeclaration = ~1u;      // the default declaration in force, not a format
constexpr uint32_t kClamp = 3;

// What the device was given last in this handler's pass.
struct T_DEVICE_CACHE {
    bool worldknown;
    FMATRIX world;
    gpu::Shader *vertex, *fragment;
    uint32_t format;
    const T_MATERIAL *material;
    uint32_t clip;
};

T_DEVICE_CACHE cache;

// What the pass lights live, from the module's real-time lighting mode.
struct T_LIVE_LIGHTING {
    bool lit;              // the device lights at all
    bool diffuse;          // the lights' diffuse and ambient terms; without, the vertex colours
    bool specular;         // the lights' highlights
    bool fixedonly;        // the programs light live: modes that show vertex colours skip them
};

T_LIVE_LIGHTING live = {true, true, true, false};

T_LIVE_LIGHTING LiveLighting(int32_t mode)
{
    switch (mode) {
    case VPL_NONE: return {false, false, false, true};
    case VPL_DIFFUSE: return {true, true, false, false};
    case VPL_SPECULAR: return {true, false, true, true};
    default: return {true, true, true, false};    // both, or automatic
    }
}

void ClearCache()
{
    cache = {};
    cache.format = ~0u;
    cache.clip = ~0u;
}

T_VERTEX_HANDLER *VH(t_Handler *handler)
{
    return reinterpret_cast<T_VERTEX_HANDLER *>(handler);
}

template <typename F>
void ForEachQueued(t_Handler *handler, F f)
{
    for (t_sNode *n = VH(handler)->queue.head; n->succ != nullptr; n = n->succ) {
        t_vt *table = GetQueuedTable(n);
        if (table->vertexcount != 0) {
            clip_mask = uint16_t(table->clipmask & 0x7F);
            f(table);
        }
    }
}

template <typename F>
void ForEachHandler(t_scene *scene, F f)
{
    for (t_Node *n = scene->vertexhandlers.head; n->succ != nullptr;) {
        t_Node *next = n->succ;
        f(reinterpret_cast<t_Handler *>(n));
        n = next;
    }
}

template <typename F>
void ForEachLight(t_scene *scene, F f)
{
    uint32_t index = 0;
    for (t_Node *n = scene->lights.head; n->succ != nullptr && index < kDeviceLights; n = n->succ, index++) {
        f(index, reinterpret_cast<T_LIGHT *>(n));
    }
}

bool IsOn(const T_LIGHT *light)
{
    return (light->light.type & LIGHT_OFF) == 0;
}

void Vec(float *out, float x, float y, float z, float w)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

void Transposed(uint32_t reg, const FMATRIX &m)
{
    FMATRIX t;
    TransposeFMatrixFull(const_cast<FMATRIX *>(&m), &t);
    SetVertexProgramConstant(reg, t.m, 4);
}

void Product(const FMATRIX &first, const FMATRIX &then, FMATRIX *out)
{
    ComposeFMatrix(const_cast<FMATRIX *>(&then), const_cast<FMATRIX *>(&first), out);
}

const FMATRIX &WorldOf(const t_vt *table)
{
    const t_object *object = table->object;
    return object == nullptr || (object->flags & OBJF_FROZEN) ? IdentityWorldMatrix : object->absolute;
}

bool WorldChanged(const FMATRIX &world)
{
    if (cache.worldknown && std::memcmp(&cache.world, &world, sizeof(FMATRIX)) == 0) {
        return false;
    }
    cache.worldknown = true;
    cache.world = world;
    return true;
}

void SendClipStatus()
{
    if (cache.clip != clip_mask) {
        cache.clip = clip_mask;
        SetClipStatusFlags(clip_mask);
    }
}

void SendFormat(uint32_t format)
{
    if (cache.format != format) {
        cache.format = format;
        if (format == kDeclaration) {
            SetDefaultVertexDeclaration();
        } else {
            SetVertexFormat(format);
        }
    }
}

void SendPrograms(gpu::Shader *vertex, gpu::Shader *fragment)
{
    if (cache.vertex != vertex) {
        cache.vertex = vertex;
        SetVertexProgram(vertex);
    }
    if (cache.fragment != fragment) {
        cache.fragment = fragment;
        SetFragmentProgram(fragment);
    }
}

gpu::Shader *ShaderOf(const T_GPU_PROGRAM *program)
{
    return program != nullptr ? program->device.shader : nullptr;
}

void BindStage(uint32_t stage, T_TEXTURE *texture)
{
    SetActiveTexture(stage, texture);
    if (texture != nullptr) {
        SetSamplerAddressMode(stage, texture->addressu, texture->addressv);
    } else {
        SetSamplerAddressMode(stage, 1, 1);
    }
}

T_TEXTURE *EnvTextureOf(const t_vt *table)
{
    if (table->envtexture != nullptr) {
        return table->envtexture;
    }
    return table->material != nullptr ? table->material->maps[5] : nullptr;
}

T_TEXTURE *ShadowReceived(const t_vt *table)
{
    const t_object *object = table->object;
    return object != nullptr && object->shadowreceiver != nullptr ? object->shadowreceiver->texture : nullptr;
}

void BindShadowOnStage3(T_TEXTURE *texture)
{
    const T_DISPLAY *display = _LimnerBase.display;
    if (texture == nullptr || (display != nullptr && display->bound[3] == texture)) {
        return;
    }
    SetActiveTexture(3, texture);
    SetSamplerAddressMode(3, kClamp, kClamp);
    SetTextureFilterMode(3, 1, 1);
    SetTextureCoordinateMode(3, 3, 0);
}

// The texture a material multiplies its first one by through the second set (a light map),
// on its second stage; null for the others.
T_TEXTURE *MultipliedTextureOf(const T_MATERIAL *m)
{
    return (m->mode & 0x70) == 0x30 && m->stagecount >= 2 ? m->stages[1] : nullptr;
}

const T_MATERIAL *MaterialOf(const t_vt *table)
{
    return table->material != nullptr ? table->material : &DefaultMaterial;
}

// The table's material when it is not the one on the device (its depth bias sent), else null.
const T_MATERIAL *ChangedMaterial(const t_vt *table)
{
    const T_MATERIAL *m = MaterialOf(table);
    if (cache.material == m) {
        return nullptr;
    }
    cache.material = m;
    SetDepthBiasLevel(float(m->depthbias));
    return m;
}

float BumpScale(const T_MATERIAL *material)
{
    return (float(material->amounts[4]) - 100.0f) * 0.01f;
}

// ---- program constants -------------------------------------------------------------------

// Direction and diffuse colour of the first program lights; zero for one that is off.
struct T_PROGRAM_LIGHTS {
    float direction[PROGRAM_LIGHTS][4];
    float diffuse[PROGRAM_LIGHTS][4];
    uint32_t count;          // lights in the scene's list, at most PROGRAM_LIGHTS
};

T_PROGRAM_LIGHTS lights;

// The pass's fog word and whether c9 holds it or zero: a table fogs only where its drawing
// mode switched the device fog on, as on the fixed path.
struct T_PROGRAM_FOG {
    float word[4];
    bool sent;
};

T_PROGRAM_FOG fog;

void SendFog(bool on)
{
    static const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    SetVertexProgramConstant(VC_FOG, on ? fog.word : none, 1);
    fog.sent = on;
}

bool DeviceFogOn()
{
    gpu::Device *device = _PillState.device;
    return device != nullptr && device->GetRenderState(gpu::RS_FOGENABLE) != 0;
}

// The device fog only reaches the fixed path: the programs fog themselves from c9, the
// density, the formula (2 exponential squared, the device's range fog for both exponential
// modes; 3 linear) and the linear end; zero, no fog, while none is current.
void CurrentFogWord(float word[4])
{
    Vec(word, 0.0f, 0.0f, 0.0f, 0.0f);
    if (const T_FOG *f = _VisionBase.fog; f != nullptr && f->mode != FOG_OFF && f->mode <= FOG_LINEAR) {
        Vec(word, f->density, f->mode == FOG_LINEAR ? 3.0f : 2.0f, f->rangeend, 0.0f);
    }
}

// How a device light reaches a vertex, as the fixed path lights it: every light's ambient
// counts, weighed by its attenuation and cone like its diffuse term.
void DeviceLightConstants(const T_LIGHT *light, float out[4][4])
{
    const gpu::Light &l = light->light;
    const bool directional = l.type == gpu::LIGHT_DIRECTIONAL, spot = l.type == gpu::LIGHT_SPOT;
    const float kind = directional ? 3.0f : spot ? 2.0f : 1.0f;
    Vec(out[0], l.position.x, l.position.y, l.position.z, kind);
    Vec(out[1], l.ambient.r, l.ambient.g, l.ambient.b, 0.0f);
    // The device takes the spot's cut-off at half its outer cone, at most a right angle, and
    // its exponent from the falloff, at most 128.
    const float cutoff = std::fmin(l.phi * 0.5f, 1.5707964f);
    Vec(out[2], l.attenuation0, l.attenuation1, l.attenuation2, std::fmin(l.falloff, 128.0f));
    Vec(out[3], l.direction.x, l.direction.y, l.direction.z, std::cos(cutoff));
}

void SendLightConstants(t_scene *scene)
{
    lights = {};
    float device[PROGRAM_DEVICE_LIGHTS][4][4] = {};
    ForEachLight(scene, [&device](uint32_t i, const T_LIGHT *light) {
        if (IsOn(light)) {
            DeviceLightConstants(light, device[i]);   // ForEachLight stops at the device's lights
        }
        if (i >= PROGRAM_LIGHTS) {
            return;
        }
        lights.count = i + 1;
        if (!IsOn(light)) {
            return;
        }
        const gpu::Light &l = light->light;
        Vec(lights.direction[i], l.direction.x, l.direction.y, l.direction.z, 0.0f);
        Vec(lights.diffuse[i], l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a);
    });
    for (uint32_t i = 0; i < PROGRAM_LIGHTS; i++) {
        SetVertexProgramConstant(VC_LIGHT + VC_LIGHT_STRIDE * i, lights.direction[i], 1);
        SetVertexProgramConstant(VC_LIGHT + VC_LIGHT_STRIDE * i + 1, lights.diffuse[i], 1);
        SetFragmentProgramConstant(FC_LIGHT + i, lights.diffuse[i], 1);
    }
    SetVertexProgramConstant(VC_DEVICE_LIGHT, &device[0][0][0], PROGRAM_DEVICE_LIGHTS * VC_DEVICE_LIGHT_STRIDE);
    // The device's own ambient, white while the pass lights, and the fixed path's lift of
    // a material's ambient, which the programs' materials do not carry.
    float ambient[4] = {1.0f, 1.0f, 1.0f, MATERIAL_AMBIENT_LIFT};
    if (gpu::Device *d = _PillState.device) {
        const uint32_t argb = d->GetRenderState(gpu::RS_AMBIENT);
        Vec(ambient, float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
            float(argb & 0xFF) / 255.0f, MATERIAL_AMBIENT_LIFT);
    }
    SetVertexProgramConstant(VC_DEVICE_AMBIENT, ambient, 1);
}

void SendFrameConstants()
{
    Transposed(VC_VIEW, view_mat);
    Transposed(VC_PROJECTION, proj_mat);
    const T_3D_CONTEXT *context = _VisionBase.context;
    float camera[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (context != nullptr) {
        const FMATRIX &c = context->camera.camera;
        Vec(camera, c.m[12], c.m[13], c.m[14], context->camera.zfar);
    }
    SetVertexProgramConstant(VC_CAMERA, camera, 1);
    fog = {};
    CurrentFogWord(fog.word);
    SendFog(true);
}

void SendWorldConstants(const FMATRIX &world)
{
    FMATRIX worldview, all;
    Product(world, view_mat, &worldview);
    Product(worldview, proj_mat, &all);
    Transposed(VC_WORLD, world);
    Transposed(VC_WORLD_VIEW, worldview);
    Transposed(VC_WORLD_VIEW_PROJECTION, all);
}

void SendMaterialConstants(const T_MATERIAL *m)
{
    const float *d = m->device;
    float c[4][4];
    // The ambient colour itself: the device's ambient is lifted when the material was last
    // coloured without a shader model, and the programs add that lift themselves.
    Vec(c[0], m->ambient[0], m->ambient[1], m->ambient[2], d[7]);
    Vec(c[1], d[0], d[1], d[2], d[3]);
    const float shine = live.specular ? 1.0f : 0.0f;
    Vec(c[2], d[8] * shine, d[9] * shine, d[10] * shine, d[11]);
    Vec(c[3], float(m->shininess) * 0.5f, float(m->specularstrength) / 255.0f, 0.0f, 0.0f);
    SetVertexProgramConstant(VC_AMBIENT, c[0], 4);
    float emissive[4];
    Vec(emissive, d[12], d[13], d[14], 0.0f);
    SetVertexProgramConstant(VC_EMISSIVE, emissive, 1);

    const float *first = lights.diffuse[0], *second = lights.count > 1 ? lights.diffuse[1] : first;
    float f[6][4];
    Vec(f[0], m->ambient[0], m->ambient[1], m->ambient[2], d[7]);
    Vec(f[1], d[0], d[1], d[2], d[3]);
    Vec(f[2], d[8] * second[0] * shine, d[9] * second[1] * shine, d[10] * second[2] * shine, d[11]);
    Vec(f[3], d[0] * first[0], d[1] * first[1], d[2] * first[2], float(m->shininess));
    const float bump = BumpScale(m);
    Vec(f[4], bump, 0.0f, 0.0f, bump);
    Vec(f[5], second[0], second[1], second[2], second[3]);
    SetFragmentProgramConstant(FC_AMBIENT, f[0], 6);
    float multiply[4];
    Vec(multiply, MultipliedTextureOf(m) != nullptr ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
    SetFragmentProgramConstant(FC_MULTIPLY, multiply, 1);
}

// ---- the programmable pass ------------------------------------------------------------------

// The vertex slot of the table's pair, or null for fixed-function drawing.
T_GPU_PROGRAM *const *ChoosePrograms(const t_vt *table)
{
    static T_GPU_PROGRAM *shadowpair[2];
    if (live.fixedonly) {
        return nullptr;
    }
    if (ForcedPrograms[0] != nullptr) {
        return ForcedPrograms;
    }
    if (table->shadowtexture != nullptr) {
        const uint32_t index = 1 + (table->shadowprogram < 3 ? table->shadowprogram : 0);
        shadowpair[0] = _ScenePrograms.shadowvertex[index];
        shadowpair[1] = _ScenePrograms.shadowfragment[index];
        return shadowpair[0] != nullptr ? shadowpair : nullptr;
    }
    const T_MATERIAL *m = MaterialOf(table);
    const t_object *object = table->object;
    const bool frozen = object != nullptr && (object->flags & OBJF_FROZEN);
    const bool shadowed = ShadowReceived(table) != nullptr && _VisionBase.scene != nullptr &&
                          _VisionBase.scene->shadowmode >= 1;
    const uint32_t slot = CalcSceneProgramSlot(m->specularprogram, m->bumpprogram,
                                               GetEnvTextureProgramIndex(EnvTextureOf(table)), frozen, shadowed);
    if (slot + 1 >= SCENE_PROGRAM_SLOTS || _ScenePrograms.slots[slot] == nullptr) {
        return nullptr;
    }
    return &_ScenePrograms.slots[slot];
}

void BindProgramMaterial(const t_vt *table)
{
    const T_MATERIAL *m = ChangedMaterial(table);
    if (m == nullptr) {
        return;
    }
    const uint32_t stages = m->stagecount < kStages ? m->stagecount : kStages;
    // Every program samples stage 0: an untextured material shows through white.
    BindStage(0, stages != 0 && m->stages[0] != nullptr ? m->stages[0] : WhiteTexture);
    for (uint32_t s = 1; s < stages; s++) {
        BindStage(s, m->stages[s]);
    }
    if (m->maps[0] != nullptr) {
        SetTextureLodBias(0, m->lodbias[0]);
    }
    T_TEXTURE *shadow = ShadowReceived(table);
    if (T_TEXTURE *env = EnvTextureOf(table)) {
        const uint32_t last = stages != 0 ? stages - 1 : 0;
        BindStage(last, env);
        SetTextureLodBias(last, m->lodbias[5]);
        BindShadowOnStage3(shadow);
    } else if (m->maps[4] == nullptr) {
        BindShadowOnStage3(shadow);
    }
    SendMaterialConstants(m);
}

// A "Shadow" object's table shows its texture through the projection of its caster's map
// (the table's object's parent), or through its object's own matrix.
void BindShadowProjection(const t_vt *table, const FMATRIX &world)
{
    const t_object *caster = table->object != nullptr ? reinterpret_cast<const t_object *>(table->object->resource.parent)
                                                       : nullptr;
    FMATRIX projected = world;
    if (table->shadowprogram == 2 && caster != nullptr && caster->shadownode != nullptr) {
        ComposeFMatrix(const_cast<FMATRIX *>(&caster->shadownode->projection), const_cast<FMATRIX *>(&world),
                       &projected);
    }
    Transposed(VC_SHADOW, projected);
    SetActiveTexture(0, table->shadowtexture);
    SetSamplerAddressMode(0, kClamp, kClamp);
}

void DrawProgrammable(t_vt *table, T_GPU_PROGRAM *const *pair)
{
    // The default declaration stops at the first texture set: a table of two gives the
    // programs its own format, laid out alike with the second set after the first. A
    // format takes the vertex program off the device, so the program follows it.
    const uint32_t format = GetModeTexCoordSets(table->mode) == 2 ? table->vertexformat : kDeclaration;
    if (format != kDeclaration && format != cache.format) {
        cache.vertex = nullptr;
    }
    SendFormat(format);
    SendPrograms(ShaderOf(pair[0]), ShaderOf(pair[1]));
    if (table->shadowtexture != nullptr && table->object != nullptr) {
        Transposed(VC_ABSOLUTE, table->object->absolute);
    }
    const FMATRIX &world = WorldOf(table);
    if (WorldChanged(world)) {
        SendWorldConstants(world);
    }
    SendClipStatus();
    if (const bool on = DeviceFogOn(); on != fog.sent) {
        SendFog(on);
    }
    BindProgramMaterial(table);
    if (table->shadowtexture != nullptr) {
        BindShadowProjection(table, world);
    } else if (table->object != nullptr && table->object->shadowreceiver != nullptr) {
        FMATRIX projected;
        ComposeFMatrix(&table->object->shadowreceiver->projection, const_cast<FMATRIX *>(&world), &projected);
        Transposed(VC_SHADOW, projected);
    }
    table->draw(table);
}

// ---- the fixed-function pass -----------------------------------------------------------------

void BindFixedMaterial(const t_vt *table)
{
    const T_MATERIAL *m = ChangedMaterial(table);
    if (m == nullptr) {
        return;
    }
    gpu::Material device;
    static_assert(sizeof(device) == sizeof(m->device));
    std::memcpy(&device, m->device, sizeof(device));
    SetHardwareMaterial(&device);
    SetConstantColour(m->diffuse);
    const uint32_t stages = m->stagecount < kStages ? m->stagecount : kStages;
    for (uint32_t s = 0; s < stages; s++) {
        SetTextureCoordinateMode(s, s, 0);
        BindStage(s, m->stages[s]);
    }
    if (m->maps[0] != nullptr) {
        SetTextureLodBias(0, m->lodbias[0]);
    }
    if (stages != 0 && m->stages[0] != nullptr && (m->stages[0]->flags & TEXF_CUBEMAP)) {
        SetTextureCoordinateMode(0, 0, gpu::TSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    }
    if (T_TEXTURE *env = EnvTextureOf(table)) {
        const uint32_t last = stages != 0 ? stages - 1 : 0;
        const uint32_t generation =
            (env->flags & TEXF_CUBEMAP) ? gpu::TSS_TCI_CAMERASPACEREFLECTIONVECTOR : gpu::TSS_TCI_SPHEREMAP;
        BindStage(last, env);
        SetTextureCoordinateMode(last, last, generation);
        SetTextureLodBias(last, m->lodbias[5]);
        SetTextureFactorLevel(m->mixfactor);
        if (m->maps[4] != nullptr) {
            SetTextureLodBias(1, m->lodbias[4]);
            SetBumpEnvMatrix(BumpScale(m));
        }
    } else if (m->maps[4] != nullptr) {
        BindStage(1, WhiteTexture);
    }
}

// Lights of the object's mask off for its tables, and back on after.
uint32_t MaskLights(t_scene *scene, const t_object *object)
{
    const uint32_t mask = object != nullptr ? object->lightmask : 0;
    if (mask != 0) {
        ForEachLight(scene, [mask](uint32_t i, const T_LIGHT *) {
            if (mask & (1u << i)) {
                EnableHardwareLight(i, 0);
            }
        });
    }
    return mask;
}

void UnmaskLights(t_scene *scene, uint32_t mask)
{
    if (mask != 0) {
        ForEachLight(scene, [mask](uint32_t i, const T_LIGHT *light) {
            if ((mask & (1u << i)) && IsOn(light)) {
                EnableHardwareLight(i, 1);
            }
        });
    }
}

void DrawFixed(t_vt *table)
{
    SendPrograms(nullptr, nullptr);
    const FMATRIX &world = WorldOf(table);
    if (WorldChanged(world)) {
        SetWorldMatrix(&world);
    }
    t_scene *scene = VH(table->handler)->scene;
    const uint32_t masked = MaskLights(scene, table->object);
    // A light map holds its part's whole lighting: the part draws unlit, its texture times
    // its map.
    const bool unlit = live.lit && MultipliedTextureOf(MaterialOf(table)) != nullptr;
    if (unlit) {
        SetLightingMode(0);
    }
    SendFormat(table->vertexformat);
    SendClipStatus();
    BindFixedMaterial(table);
    table->draw(table);
    if (unlit) {
        SetLightingMode(1);
    }
    UnmaskLights(scene, masked);
}

void SendFixedLights(t_scene *scene)
{
    ForEachLight(scene, [](uint32_t i, T_LIGHT *light) {
        if (IsOn(light)) {
            light->light.specular = {1.0f, 1.0f, 1.0f, 1.0f};
            gpu::Light l = light->light;
            if (!live.diffuse) {
                l.diffuse = {0.0f, 0.0f, 0.0f, l.diffuse.a};
                l.ambient = {0.0f, 0.0f, 0.0f, l.ambient.a};
            }
            if (!live.specular) {
                l.specular = {0.0f, 0.0f, 0.0f, 0.0f};
            }
            SetHardwareLight(i, &l);
            EnableHardwareLight(i, 1);
        } else {
            EnableHardwareLight(i, 0);
        }
    });
}

void ResetStages(uint32_t mipfilter)
{
    for (uint32_t s = 0; s < kStages; s++) {
        SetTextureCoordinateMode(s, s, 0);
        SetSamplerMipFilter(s, mipfilter);
        SetTextureLodBias(s, 0.0f);
    }
}

void BeginPass(t_scene *scene)
{
    ResetStages(_VisionBase.mipfilter);
    for (uint32_t s = 0; s < kStages; s++) {
        SetSamplerAddressMode(s, kClamp, kClamp);
        SetTextureFilterMode(s, 1, 1);
    }
    SetBumpEnvMatrix(0.1f);
    // The handlers' state changes start from mode 8, whatever the last frame left.
    SetDrawingMode(8);
    _VisionBase.scene = scene;
    clip_mask = 0;
}

void EndPass(uint32_t flush)
{
    ResetStages(1);
    SetDefaultDrawingMode();
    SetClipModeFromDrawingMode(0);
    SetFixedVertexFormat();
    SetVertexProgram(nullptr);
    SetFragmentProgram(nullptr);
    SetDepthBiasLevel(0.0f);
    if (flush) {
        Flush3DDrawBuffers();
    }
}

}  // namespace

// ---- what a table or material is drawn with ---------------------------------------------

void GetVertexTableGpuPrograms(const t_vt *table, const char **vertex, const char **fragment)
{
    *vertex = *fragment = nullptr;
    T_GPU_PROGRAM *const *pair = table != nullptr ? ChoosePrograms(table) : nullptr;
    if (pair == nullptr) {
        return;
    }
    *vertex = pair[0] != nullptr ? pair[0]->resource.node.name : nullptr;
    *fragment = pair[1] != nullptr ? pair[1]->resource.node.name : nullptr;
}

void GetMaterialGpuPrograms(const T_MATERIAL *material, const char **vertex, const char **fragment)
{
    *vertex = *fragment = nullptr;
    if (material == nullptr) {
        return;
    }
    const uint32_t slot = CalcSceneProgramSlot(material->specularprogram, material->bumpprogram,
                                               GetEnvTextureProgramIndex(material->maps[5]), false, false);
    if (slot + 1 >= SCENE_PROGRAM_SLOTS || _ScenePrograms.slots[slot] == nullptr) {
        return;
    }
    *vertex = _ScenePrograms.slots[slot]->resource.node.name;
    *fragment = _ScenePrograms.slots[slot + 1] != nullptr ? _ScenePrograms.slots[slot + 1]->resource.node.name : nullptr;
}

// ---- handler passes --------------------------------------------------------------------

void SendProgramFog()
{
    float word[4];
    CurrentFogWord(word);
    if (!DeviceFogOn()) {
        Vec(word, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    SetVertexProgramConstant(VC_FOG, word, 1);
}

void RefreshVertexHandlers(t_scene *scene, uint32_t flush)
{
    if (scene == nullptr) {
        return;
    }
    if (IsRenderingSuspended()) {
        ForEachHandler(scene, EmptyVertexHandlerQueue);
        return;
    }
    BeginPass(scene);
    live = LiveLighting(_VisionBase.lightingmode);
    // Without live diffuse the vertex colours stand in the ambient term under a white
    // ambient, so that only the highlights are added to them.
    gpu::Device *device = _PillState.device;
    const uint32_t ambientsource = device != nullptr ? device->GetRenderState(gpu::RS_AMBIENTMATERIALSOURCE) : 0;
    if (device != nullptr && !live.diffuse) {
        device->SetRenderState(gpu::RS_AMBIENTMATERIALSOURCE, gpu::MCS_COLOR1);
    }
    if (GetShaderModel() != 0) {
        // Tables without a program pair fall back to the fixed pipeline; the programs read
        // the device's ambient that the lighting mode sets.
        SendFixedLights(scene);
        SetLightingMode(live.lit ? 1 : 0);
        SendLightConstants(scene);
        SendFrameConstants();
        ForEachHandler(scene, [](t_Handler *h) { h->refresh(h); });
    } else {
        SendFixedLights(scene);
        SetLightingMode(live.lit ? 1 : 0);
        ForEachHandler(scene, [](t_Handler *h) { VH(h)->draw(h); });
    }
    ForEachHandler(scene, EmptyVertexHandlerQueue);
    if (device != nullptr && !live.diffuse) {
        device->SetRenderState(gpu::RS_AMBIENTMATERIALSOURCE, ambientsource);
    }
    live = LiveLighting(VPL_AUTOMATIC);
    SetLightingMode(0);
    if (GetShaderModel() == 0) {
        for (uint32_t i = 0; i < kDeviceLights; i++) {
            EnableHardwareLight(i, 0);
        }
    }
    EndPass(flush);
}

void DrawVertexHandlerProgrammable(t_Handler *handler)
{
    ClearCache();
    RunHandlerStateChanges(handler);
    ForEachQueued(handler, [](t_vt *table) {
        if (T_GPU_PROGRAM *const *pair = ChoosePrograms(table)) {
            DrawProgrammable(table, pair);
        } else {
            DrawFixed(table);
        }
    });
    if (!fog.sent) {
        SendFog(true);   // the handlers after this one find the pass's word
    }
    EmptyVertexHandlerQueue(handler);
}

void DrawVertexHandlerFixed(t_Handler *handler)
{
    ClearCache();
    RunHandlerStateChanges(handler);
    ForEachQueued(handler, DrawFixed);
    EmptyVertexHandlerQueue(handler);
}

void DrawVertexHandlerQueueOnly(t_Handler *handler)
{
    ForEachQueued(handler, [](t_vt *table) { table->draw(table); });
    EmptyVertexHandlerQueue(handler);
}

void DrawSceneHandlersForTarget(t_scene *scene)
{
    if (scene == nullptr) {
        return;
    }
    if (IsRenderingSuspended()) {
        ForEachHandler(scene, EmptyVertexHandlerQueue);
        return;
    }
    SetDefaultVertexDeclaration();
    SetDepthBiasLevel(0.0f);
    BeginPass(scene);
    if (GetShaderModel() != 0) {
        SendFrameConstants();
        ForEachHandler(scene, [](t_Handler *h) { h->refresh(h); });
    } else {
        SendFixedLights(scene);
        SetLightingMode(0);
        for (uint32_t i = 0; i < kDeviceLights; i++) {
            EnableHardwareLight(i, 0);
        }
        SetDrawingMode(8);
        SetConstantColour(0xFFFFFFFF);
        ForEachHandler(scene, DrawVertexHandlerQueueOnly);
    }
    ForEachHandler(scene, EmptyVertexHandlerQueue);
    EndPass(0);
}
