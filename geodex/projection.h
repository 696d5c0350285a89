// Projection of vertices to the screen through the global view and projection state,
// which the active 3D context sets (view_mat, proj_mat, total_mat = view x projection,
// the scales, offsets and near_z). Every projection uses the values of that moment.
// The state is global and unlocked: it belongs to the display pass.
// Sections: vertex records, module state, projection of table vertices, screen vertices.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

// ---- vertex records --------------------------------------------------------------

// A vertex of a scene vertex table with its projected position.
struct T_VERTICE {
    fvector pos;              // object or world space
    fvector second;           // the scene's own; not used here
    fvector cam;              // pos x total_mat; nearer than near_z: view-space x, y and depth
    float rhw;                // 1/w, or 0 when nearer than near_z
    float sx, sy;             // screen position, pixels
    uint16_t transformed;     // 1 once projected
};

// A transformed vertex passed between the projection, the clippers and the draws.
struct T_TEX_VERTEX {
    float x, y, z;            // screen pixels and depth (camera space before projection)
    float rhw;                // 1/w
    uint32_t colour;          // ARGB
    uint32_t specular;        // ARGB
    uint32_t word;            // not used here
    float s, t;               // first texture pair
    float set1[3];            // rest of the first texture set; the clipper sets set1[2] to 1.0
    float s2, t2;             // second texture pair
};

// A face corner of the scene renderer: the vertex record of a scene vertex table. Records
// without texture pairs or with one pair end before u or u2.
struct T_FACE_CORNER {
    T_VERTICE *vertex;
    fvector normal;
    uint32_t colour;          // ARGB
    float u, v;               // first texture pair
    float u2, v2;             // second texture pair
};

// ---- module state (exported to the plug-ins by these names) ----------------------------

extern FMATRIX view_mat;      // camera (view) matrix
extern FMATRIX proj_mat;      // projection of the active 3D context
extern FMATRIX total_mat;     // view x projection
extern FMATRIX light_mat;     // the lighting matrix, identity after InitLightMatrix
extern float gtecam_scalex;   // pixels per unit of projected x (half the viewport width)
extern float gtecam_scaley;   // pixels per unit of projected y (half the viewport height)
extern float geom_offsetx;    // screen x of the projection centre, pixels
extern float geom_offsety;    // screen y of the projection centre, pixels
extern float near_z;          // smallest projected depth; the clippers read it too
extern float gtecam_finescale; // gtecam_scalex x near_z: pixels per unit of x at the near plane
extern uint16_t clip_mask;    // clipper edges; bit 4 (CLIP_NEAR) switches near-plane clipping on
extern float eye_distance;    // camera distance of the plug-ins' camera moves, world units

constexpr uint16_t CLIP_NEAR = 0x10;

void SetViewFMatrix(FMATRIX *m);              // view_mat = m
void SetGeomOffset(int32_t x, int32_t y);
void InitLightMatrix();

// ---- table vertices -------------------------------------------------------------------

void VPers(T_VERTICE *v, float w);            // projects v->cam, or keeps view space below near_z
void VRotTransPers(T_VERTICE *v);             // cam = pos x total_mat, then VPers
void VRotTransPersTable(T_VERTICE *array, uint32_t count);  // the near test only with CLIP_NEAR

// ---- screen vertices ------------------------------------------------------------------

void PersTexVertex(T_TEX_VERTEX *t, float w);                 // camera x, y to pixels, rhw = 1/w
void PersTexVertexUV(T_TEX_VERTEX *t, float u, float v, float w);
void PersTexVertexUV2(T_TEX_VERTEX *t, float u, float v, float u2, float v2, float w);
void VertToTexVertex(T_FACE_CORNER *corner, T_TEX_VERTEX *t);   // takes the corner's projection when t->z >= near_z
void VertToTexVertexUV(T_FACE_CORNER *corner, T_TEX_VERTEX *t);
void VertToTexVertexUV2(T_FACE_CORNER *corner, T_TEX_VERTEX *t);
void RotTransPersTexVertex(T_TEX_VERTEX *src, T_TEX_VERTEX *dst);  // may alias
