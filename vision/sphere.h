// The sphere segment: a grid of stacks (latitude) by slices (longitude) on an ellipsoid of
// the given width and height, one mesh group of one material with smoothing group 1. The
// scene load makes the generated sky dome with it. A longitude run of exactly 0 to 2 pi
// shares its seam; a latitude that ends at a pole leaves out the faces that would close on
// the pole's repeated points. Sections: the record, the mesh, the object.
#pragma once
#include <cstdint>
#include <vector>
#include "geodex/vector.h"

struct t_scene;
struct t_object;
struct T_MATERIAL;

// ---- the record -----------------------------------------------------------------------

struct T_SPHERE {
    uint32_t slices, stacks;
    float sizex, sizey;              // units: the width across, the height
    float lonstart, lonend;          // radians
    float latstart, latend;          // radians
};

// ---- the mesh ---------------------------------------------------------------------------

struct T_SPHERE_MESH {
    std::vector<fvector> points;
    std::vector<float> uvs;          // two per point
    std::vector<uint16_t> faces;     // four per face: three points and a zero flag word
    uint32_t columns;                // points per stack
};

// False for fewer than one slice or two stacks, or more points than 16-bit faces can name.
bool BuildSphereMesh(const T_SPHERE *sphere, T_SPHERE_MESH *mesh);

// ---- the object ---------------------------------------------------------------------------

// Under the scene's root, its one table of the material (null: the default); bounds made.
// Null, logged, when the sphere is refused or memory is short.
t_object *NewSphereObject(t_scene *scene, T_MATERIAL *material, const char *name, const T_SPHERE *sphere);
