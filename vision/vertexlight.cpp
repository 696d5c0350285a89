// Lighting passes into the vertex colours.
#include "vision/vertexlight.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include "geodex/matrix.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

float Dot(const fvector &a, const fvector &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A vector of almost no length becomes zero instead of being divided by it. Its dot products are
// then 0, so a light placed exactly on a vertex adds nothing.
fvector Unit(const fvector &v)
{
    const float length = std::sqrt(Dot(v, v));
    return length > 1e-20f ? fvector{v.x / length, v.y / length, v.z / length} : fvector{0.0f, 0.0f, 0.0f};
}

// Towards the light from the point.
fvector Towards(const T_LIGHT *light, const fvector &position)
{
    const gpu::Light &l = light->light;
    // The off bit shares the type field, so it is masked out before the comparison.
    if ((l.type & ~LIGHT_OFF) == gpu::LIGHT_DIRECTIONAL) {
        // The stored direction runs from the light into the scene, hence the negation; the vertex
        // position plays no part.
        return Unit({-l.direction.x, -l.direction.y, -l.direction.z});
    }
    // Lights of other types are all treated as points: neither distance nor a cone weakens them in
    // these passes.
    return Unit({l.position.x - position.x, l.position.y - position.y, l.position.z - position.z});
}

uint32_t Byte(float channel)
{
    return uint32_t(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255.0f));
}

// Alpha goes in the top byte as stored, then red, green and blue. Alpha 255 with colour (1, 0.5,
// 0) gives 0xFFFF8000.
uint32_t Pack(const T_MATERIAL *material, const float rgb[3])
{
    return uint32_t(material->alpha) << 24 | Byte(rgb[0]) << 16 | Byte(rgb[1]) << 8 | Byte(rgb[2]);
}

// Starts from the material's ambient colour and adds each light without clamping; Pack does that
// at the end. Ambient red 0.2 with facing 0.5, light red 1 and device red 0.8 gives 0.6, stored as
// 153.
void Diffuse(const T_VERTEX_LIGHTING *lighting, const T_MATERIAL *m, const fvector &position, const fvector &normal,
             float rgb[3])
{
    for (int i = 0; i < 3; i++) {
        rgb[i] = m->ambient[i];
    }
    for (uint32_t k = 0; k < lighting->count; k++) {
        const gpu::Light &l = lighting->lights[k]->light;
        // Without the lower bound, a light behind the surface would subtract from the others.
        const float facing = std::max(0.0f, Dot(normal, Towards(lighting->lights[k], position)));
        rgb[0] += facing * l.diffuse.r * m->device[0];
        rgb[1] += facing * l.diffuse.g * m->device[1];
        rgb[2] += facing * l.diffuse.b * m->device[2];
    }
}

// Handed to LightTable through the tree walk's untyped pointer; lit adds up over all the tables
// visited.
struct T_PASS {
    T_VERTEX_LIGHTING lighting;
    t_VertexLightFunc func;
    uint32_t lit;
};

void LightTable(t_vt *table, void *data)
{
    T_PASS &pass = *static_cast<T_PASS *>(data);
    // The loop needs normals and reads each record as a T_FACE_CORNER, so a stride that ends
    // before u rules the table out.
    if (!(table->mode & VTM_NORMALS) || table->vertexdata == nullptr ||
        table->datastride < offsetof(T_FACE_CORNER, u)) {
        return;
    }
    FMATRIX world;
    // A table without an object is taken to have its vertices in world space already.
    if (table->object != nullptr) {
        CalcAbsoluteMatrix(table->object, &world);
    } else {
        FMatMakeIdentity(&world);
    }
    const T_MATERIAL *material = table->material != nullptr ? table->material : &DefaultMaterial;
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        T_FACE_CORNER *record = GetVertexRecord(table, i);
        // Without a vertex there is no position to light; the record keeps its colour and is not
        // counted.
        if (record->vertex == nullptr) {
            continue;
        }
        fvector position, normal;
        TransformFMatrixFV(&world, &record->vertex->pos, &position);
        ApplyFMatrixFV(&world, &record->normal, &normal);
        // The normal is brought back to unit length because a scale in the object's matrix would
        // otherwise change the brightness.
        record->colour = pass.func(&pass.lighting, material, position, Unit(normal));
        pass.lit++;
    }
    // The new colours are in the records only, so the device's copy has to be written again.
    BuildVertexTableBuffers(table);
}

}  // namespace

// Either mark is enough: the flag on the resource or the bit in the device light's type.
bool IsLightOff(const T_LIGHT *light)
{
    return (light->resource.resource.flags & LIGHT_FLAG_OFF) != 0 || (light->light.type & LIGHT_OFF) != 0;
}

uint32_t DVTDiffuseLight(const T_VERTEX_LIGHTING *lighting, const T_MATERIAL *material, const fvector &position,
                         const fvector &normal)
{
    float rgb[3];
    Diffuse(lighting, material, position, normal, rgb);
    return Pack(material, rgb);
}

// Adds highlights to the diffuse sum before packing, so both share a single clamp.
uint32_t DVTCompleteLight(const T_VERTEX_LIGHTING *lighting, const T_MATERIAL *material, const fvector &position,
                          const fvector &normal)
{
    float rgb[3];
    Diffuse(lighting, material, position, normal, rgb);
    const fvector eye = Unit({lighting->eye.x - position.x, lighting->eye.y - position.y, lighting->eye.z - position.z});
    for (uint32_t k = 0; k < lighting->count; k++) {
        const fvector towards = Towards(lighting->lights[k], position);
        if (Dot(normal, towards) <= 0.0f) {
            continue;   // no highlight on a face the light is behind
        }
        // The highlight peaks where the normal lies midway between light and eye. With the light
        // along z, the eye along x and the normal along z, the cosine passed on is about 0.707.
        const fvector half = Unit({towards.x + eye.x, towards.y + eye.y, towards.z + eye.z});
        const float shine = CalcSpecularValue(material, Dot(normal, half));
        const gpu::Light &l = lighting->lights[k]->light;
        rgb[0] += shine * l.specular.r * std::min(material->specular[0], 1.0f);
        rgb[1] += shine * l.specular.g * std::min(material->specular[1], 1.0f);
        rgb[2] += shine * l.specular.b * std::min(material->specular[2], 1.0f);
    }
    return Pack(material, rgb);
}

// Returns the number of vertices coloured, 0 when the scene or the function is null.
uint32_t CalcSceneLighting(t_scene *scene, t_VertexLightFunc func)
{
    if (scene == nullptr || func == nullptr) {
        return 0;
    }
    T_PASS pass = {};
    pass.func = func;
    // Takes the first lit lights in list order until VERTEX_LIGHTS are held; lights that are off
    // use up no place.
    for (t_Node *n = scene->lights.head; n->succ != nullptr && pass.lighting.count < VERTEX_LIGHTS; n = n->succ) {
        const T_LIGHT *light = reinterpret_cast<const T_LIGHT *>(n);
        if (!IsLightOff(light)) {
            pass.lighting.lights[pass.lighting.count++] = light;
        }
    }
    // The eye is the translation row of the camera matrix. With no context it stays at the world
    // origin from the zeroed pass.
    if (const T_3D_CONTEXT *context = _VisionBase.context) {
        const FMATRIX &c = context->camera.camera;
        pass.lighting.eye = {c.m[12], c.m[13], c.m[14]};
    }
    _VisionBase.scene = scene;
    // The walk starts at the root's children; tables on the root itself are not visited.
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        ApplyFuncToObjectTreeVTList(reinterpret_cast<t_object *>(n), LightTable, &pass);
    }
    return pass.lit;
}
