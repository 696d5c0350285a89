// Picking: what lies under a point of the screen. The scan projects each object's vertices
// through the current 3D context: vertex mode picks the first vertex near the point,
// triangle modes the nearest triangle under it (back faces only of two-sided materials),
// its depth and hit point perspective-correct. Sections: the query record, the scan,
// picking a scene.
#pragma once
#include <cstdint>

struct t_scene;
struct t_object;
struct t_vt;
struct T_VERTICE;
struct T_VT_FACE;

// ---- the query record ------------------------------------------------------------------------

constexpr int32_t COLSCAN_TRIANGLES = 0, COLSCAN_TRIANGLES_ALT = 1, COLSCAN_VERTICES = 2;
constexpr float PICK_DISTANCE = 30000.0f;          // world units

struct T_COLSCAN_INFO {
    int16_t x, y;                  // screen point, pixels
    int32_t mode;                  // COLSCAN_VERTICES, else triangles
    uint32_t index;                // the hit vertex or triangle
    uint32_t flagmask;             // an object is examined only when its flags hold all these bits
    t_object *object;              // the four results
    t_vt *table;
    T_VT_FACE *triangle;
    T_VERTICE *vertex;
    float hit[3];                  // world space
    float u, v;                    // texture coordinates of the hit
    float depth;                   // best so far: camera depth, world units
    float radius2;                 // vertex pick radius squared, pixels²
};

// ---- the scan --------------------------------------------------------------------------------

// s and t of a screen point in the triangle of three screen corners (x, y each); returns
// the determinant (negative for a triangle facing the viewer).
float ScreenBarycentric(const float point[2], const float corners[3][2], float out[2]);
// One object with the info, through the current context's projection.
void ScanObjectAtPoint(t_object *object, T_COLSCAN_INFO *info);

// ---- picking a scene -------------------------------------------------------------------------

// Clears the results, sets the depth to PICK_DISTANCE, makes the current context active for
// the scene and scans every object; true when something was hit.
bool GetObjectUnderPoint(t_scene *scene, T_COLSCAN_INFO *info);
