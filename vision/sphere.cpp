// The sphere segment mesh and its object.
#include "vision/sphere.h"

#include <cmath>
#include "exec/log.h"
#include "exec/resources.h"
#include "vision/object.h"
#include "vision/scene.h"

namespace {

// Builds a latitude and longitude grid as plain arrays and turns it into a scene object.
// BuildSphereMesh works on the arrays alone and checks the grid's size; NewSphereObject passes its
// result to the object's vertex tables as one material group. Points are stored row by row from
// latstart upwards, and the faces rely on that order to find their neighbours.
constexpr float kPi = 3.14159265358979f;
constexpr float kExact = 1e-6f;

bool Near(float a, float b)
{
    return std::fabs(a - b) <= kExact;
}

}  // namespace

bool BuildSphereMesh(const T_SPHERE *sphere, T_SPHERE_MESH *mesh)
{
    const T_SPHERE &s = *sphere;
    if (s.slices < 1 || s.stacks < 2) {
        return false;
    }
    // A full turn reuses column 0 as its last edge, so 32 slices need 32 columns; any other run
    // needs 33. The start must be exactly 0, while the end may differ by the small tolerance.
    const bool seam = s.lonstart == 0.0f && Near(s.lonend, 2.0f * kPi);
    const uint32_t columns = seam ? s.slices : s.slices + 1;
    // Multiplied in 64 bits, so large counts can't wrap round and pass the test.
    if (uint64_t(columns) * s.stacks > 0xFFFF) {
        return false;
    }
    mesh->columns = columns;
    mesh->points.clear();
    mesh->uvs.clear();
    mesh->faces.clear();
    for (uint32_t k = 0; k < s.stacks; k++) {
        // The first and last rows lie exactly on the two latitude limits, hence stacks - 1; the
        // test for two stacks keeps this from being zero.
        const float lat = s.latstart + float(k) * (s.latend - s.latstart) / float(s.stacks - 1);
        for (uint32_t m = 0; m < columns; m++) {
            const float lon = s.lonstart + float(m) * (s.lonend - s.lonstart) / float(s.slices);
            mesh->points.push_back({std::cos(lon) * std::cos(lat) * s.sizex * 0.5f,
                                    std::sin(lon) * std::cos(lat) * s.sizex * 0.5f, std::sin(lat) * s.sizey * 0.5f});
            mesh->uvs.push_back(float(m) / float(s.slices));
            mesh->uvs.push_back(1.0f - float(k) / float(s.stacks));
        }
    }
    const bool top = Near(s.latend, kPi * 0.5f), bottom = Near(s.latstart, -kPi * 0.5f);
    const auto face = [&](uint32_t a, uint32_t b, uint32_t c) {
        mesh->faces.insert(mesh->faces.end(), {uint16_t(a), uint16_t(b), uint16_t(c), 0});
    };
    // Each cell gives two triangles, one with two points in the upper row and one with two in the
    // lower. At a pole those two points coincide, so that triangle is left out: 8 slices and 5
    // stacks pole to pole give 64 - 16 = 48 faces.
    for (uint32_t k = 0; k + 1 < s.stacks; k++) {
        for (uint32_t m = 0; m < s.slices; m++) {
            const uint32_t v = k * columns + m;
            const uint32_t next = k * columns + (m + 1) % columns;   // wraps only on a shared seam
            if (!(top && k + 2 == s.stacks)) {
                face(v, next + columns, v + columns);
            }
            if (!(bottom && k == 0)) {
                face(v, next, next + columns);
            }
        }
    }
    return true;
}

t_object *NewSphereObject(t_scene *scene, T_MATERIAL *material, const char *name, const T_SPHERE *sphere)
{
    T_SPHERE_MESH mesh;
    if (!BuildSphereMesh(sphere, &mesh)) {
        myprintf(0, "NewSphereObject: No sphere of %u slices and %u stacks for %s", sphere->slices, sphere->stacks,
                 name);
        return nullptr;
    }
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    t_object *object = CreateChildObject(&scene->root, name, &init);
    if (object == nullptr) {
        return nullptr;
    }
    SetResourceName(&object->resource.resource, name);
    std::vector<uint16_t> every(mesh.faces.size() / 4);
    for (size_t f = 0; f < every.size(); f++) {
        every[f] = uint16_t(f);
    }
    const T_MESH_GROUP group = {material, uint32_t(every.size()), every.data()};
    // The record only points at the local arrays, so they must stay alive and unchanged until
    // BuildObjectVertexTables returns.
    T_OBJECT_MESH in = {};
    in.mode = 0x140010;
    in.vertexcount = uint32_t(mesh.points.size());
    in.positions = mesh.points.data();
    in.facecount = uint32_t(every.size());
    in.faces = mesh.faces.data();
    in.uvs = mesh.uvs.data();
    in.smoothingunion = 1;
    in.groupcount = 1;
    in.groups = &group;
    if (!BuildObjectVertexTables(scene, object, &in)) {
        // The object already hangs under the scene's root, so a failed build has to remove it
        // again.
        RemoveResource(&object->resource.resource);
        return nullptr;
    }
    CalcObjectBoundingBox(object);
    return object;
}
