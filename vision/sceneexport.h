// Scene export: the save command of the scene resource writes the scene back to its file
// in the 3D Studio chunk format that the scene load reads. Materials with their maps,
// every object of the hierarchy as a triangle mesh in world space (one material group per
// vertex table), lights, cameras, the fog, the editors' background and the materials drawn
// times a light map (chunks of this program's own), user-property texts, and a keyframe
// section whose nodes carry the parents. The file is written twice through the chunk writer: a
// measuring pass on exec's size-only stream, then the writing pass on a direct stream that
// exec renames over the old file when it closes. The collision database follows the file.
// What the format cannot hold (the sky, further levels of detail, animation tracks, lines
// and points, 16-bit overflows) is said once each; an existing file is then left alone.
// Sections: the export, chunks, texture coordinates.
#pragma once
#include <cstdint>

struct t_scene;
struct T_RFILE;

// ---- the export -----------------------------------------------------------------------------

// ExportSceneFile (scene.h) is the save command: 1 when the file (and the collision
// database, when the scene has an octree) was written, else 0 with the old file untouched.

constexpr uint32_t EXPORT_MAX_COUNT = 65535;     // vertices and faces of one object (u16 counts)
constexpr uint32_t EXPORT_MAX_PROPS = 65535;     // bytes of one user-property text

// The parts of the scene the file cannot hold, each logged; 0 when the file holds it all.
uint32_t CountUnwrittenSceneParts(t_scene *scene);
// The whole chunk tree; both passes of the writer call it with the same scene.
void WriteSceneChunks(T_RFILE *stream, t_scene *scene);
// Test seam: runs between the measuring and the writing pass, null by default.
extern void (*_ExportBetweenPasses)(t_scene *scene);

// ---- chunks ---------------------------------------------------------------------------------

// Chunk id holding a COLOR_24 (0x0011), each component 0-1 cut to a byte, then the exact
// COLOR_F (0x0010) that a load keeps.
void WriteColourChunk(T_RFILE *stream, uint16_t id, const float *colour);
// Chunk id holding an INT_PERCENTAGE (0x0030): the byte 0-255 as a percentage.
void WritePercentChunk(T_RFILE *stream, uint16_t id, uint8_t value);

// ---- texture coordinates ----------------------------------------------------------------------

// A material's texture transform as the mesh builder applies it to the file's coordinates.
struct T_TEX_TRANSFORM {
    float uscale, vscale;
    float uoffset, voffset;
    float angle;                 // degrees
};

constexpr T_TEX_TRANSFORM EXPORT_NO_TRANSFORM = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f};

// The TEX_VERTS pair that the load turns back into (u, v) under the transform; a transform
// that cannot be inverted (a scale of 0) gives the raw pair of the untransformed form.
void GetExportTexCoord(const T_TEX_TRANSFORM *transform, float u, float v, float out[2]);
