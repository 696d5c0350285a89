// The loaded mesh builder: when the 3D Studio reader leaves an object chunk, the raw mesh
// of the load context (points, faces with their material and smoothing groups, texture
// coordinates, vertex colours) becomes the object's vertex records and one vertex table
// per material group and smoothing bit. On the way each material's texture transform is
// applied, faces whose coordinates lie in different 32768-wide bands get their own
// vertices, coincident vertices may be welded, and a large mesh may be cut into one object
// per 128-unit block. Points stay in the file's world space; the scene load makes them
// local. Sections: the builder, welding.
#pragma once
#include <cstdint>
#include "geodex/vector.h"

struct T_MAT_GROUP;

// ---- the builder ------------------------------------------------------------------------

// The finishing step of an object chunk: the current load context's mesh into the
// current object (or its block objects), then the context's mesh arrays freed.
void BuildLoadedMesh();

constexpr float MESH_BLOCK_SIZE = 128.0f;      // units, the edge of a split block
constexpr float MESH_BAND = 32768.0f;          // texture units of one band
constexpr uint32_t MESH_TABLE_LIMIT = 65535;   // vertices and faces of one table (16-bit indices)

// ---- welding ------------------------------------------------------------------------------

// The vertices listed in one weld cell.
struct T_WELD_CELL {
    uint32_t count;
    const uint32_t *vertices;
};

// Welds the vertices of cell a against those of cell b (against a's later entries when both
// are one cell). Remaps are parent links: a vertex whose entry is its own index is kept.
// marks: the texture-sharing mark of each vertex (0xFFFF: never shares its coordinate).
// texcoords may be null. Each merge takes one from the matching "left" counter.
void WeldCellVertices(const fvector *positions, const float *texcoords, const T_WELD_CELL *a,
                      const T_WELD_CELL *b, const uint16_t *marks, uint32_t *positionRemap,
                      uint32_t *texcoordRemap, float tolerance, uint32_t *positionsLeft, uint32_t *texcoordsLeft);
// 1 when vertices of the two groups may share a texture coordinate.
uint8_t CanShareTexCoords(const T_MAT_GROUP *a, const T_MAT_GROUP *b);
