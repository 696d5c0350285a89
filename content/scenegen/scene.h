// A scene as the generator describes it before it becomes chunks: materials, meshes with
// their material groups, texture coordinates, matrices, parents and user-property texts,
// lights and cameras. Points are written in world space, as the reader expects them; a
// mesh's matrix only names its frame. Sections: records, building meshes, writing.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>
#include "geodex/vector.h"

namespace scenegen {

// ---- records -----------------------------------------------------------------------------------

struct Material {
    std::string name;
    fvector ambient, diffuse, specular;   // 0..1
    std::string map;                      // texture map file name, "" for none
    bool twosided = true;
    uint16_t transparency = 0;            // percent, 0 opaque
    bool clampmap = false;                // the map is a decal: clamped, not tiled
    bool lightmapped = false;             // its map times a light map through a second texture set
};

struct Face {
    uint16_t a, b, c;                     // counter-clockwise seen from the front
    uint16_t group;                       // index into the mesh's groups
};

struct Mesh {
    std::string name;
    std::vector<fvector> points;          // m, world space
    std::vector<std::array<float, 2>> uvs;   // none, or one per point
    std::vector<std::string> groups;      // material names
    std::vector<Face> faces;              // none for a path or a shape
    fvector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};   // the frame's rows, unit
    fvector origin = {0, 0, 0};           // m, world
    std::string props;                    // user-property text, "" for none
    int parent = -1;                      // index of the parent mesh, -1 for top level
};

struct Light {
    std::string name;
    fvector position;                     // m
    fvector colour;                       // 0..1
};

struct Camera {
    std::string name;
    fvector position, target;             // m
    float lens;                           // mm: the field of view is 2400 / lens
};

// The editors' background: sky and ground modes, the 14 colours (0..255) and three maps.
struct Background {
    uint32_t skymode = 3;                 // Gouraud
    uint32_t groundmode = 1;              // flat
    float groundlevel = 0.0f;             // m, z of the ground plane
    std::array<std::array<float, 4>, 14> colours;
    std::string sky, ground, planet;      // map file names, "" for none
};

struct Scene {
    std::vector<Material> materials;
    std::vector<Mesh> meshes;
    std::vector<Light> lights;
    std::vector<Camera> cameras;
    bool hasbackground = false;
    Background background;
};

// ---- building meshes ---------------------------------------------------------------------------

uint16_t AddPoint(Mesh &mesh, const fvector &p, float u = 0.0f, float v = 0.0f);
uint16_t GroupIndex(Mesh &mesh, const std::string &material);
// Two triangles over the corners, counter-clockwise seen from the front.
void AddQuad(Mesh &mesh, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t group);
// A closed box of the half extents around the centre, faces outwards (inwards when
// inside is set, for a sky box), its frame at the centre.
Mesh BoxMesh(const std::string &name, const fvector &centre, const fvector &half, const std::string &material,
             bool inside = false);
// A strip between two edges of equal point counts (left and right seen along the
// strip), front side up; u runs across (0 left, 1 right), v along by length / vscale.
void AddStrip(Mesh &mesh, const std::vector<fvector> &left, const std::vector<fvector> &right,
              const std::string &material, float vscale);
// The frame of a mesh: origin and axes from a forward direction (its y axis points back,
// as a car's), z up.
void SetCarFrame(Mesh &mesh, const fvector &origin, const fvector &forward);

// ---- writing -----------------------------------------------------------------------------------

// The whole scene as a chunk file; false when it could not be written.
bool WriteScene(const std::string &path, const Scene &scene);

}  // namespace scenegen
