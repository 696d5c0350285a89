// The screen-point scan of one object and picking over a scene.
#include "vision/picking.h"

#include <cmath>
#include <cstddef>
#include "geodex/projection.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

// Finds what an object, or a whole scene, shows at a screen point. A scene pick clears the query
// record, activates a 3D context and sends the scene's resources through a callback that passes
// objects on to the scan. The scan puts the object's world matrix into the global total_mat, tests
// vertices or faces with it, then restores the view. The record carries the best depth from one
// object to the next, so it has to be set up before the first scan.
constexpr uint32_t kTwoSidedOff = 0x100;   // the drawing mode's culling bit: one-sided
// With one of these mode bits set, a table's hit also gets u and v.
constexpr uint32_t kTextureModes = 0x73;

fvector Lerp3(const fvector &a, const fvector &b, const fvector &c, float s, float t)
{
    return {a.x + s * (b.x - a.x) + t * (c.x - a.x), a.y + s * (b.y - a.y) + t * (c.y - a.y),
            a.z + s * (b.z - a.z) + t * (c.z - a.z)};
}

float Lerp(float a, float b, float c, float s, float t)
{
    return a + s * (b - a) + t * (c - a);
}

void ScanVertices(t_object *object, T_COLSCAN_INFO *info)
{
    for (uint32_t i = 0; object->vertices != nullptr && i < object->vertexcount; i++) {
        T_VERTICE *v = &object->vertices[i];
        VRotTransPers(v);
        // The projected position is cut to whole pixels before it is compared. The test below is
        // strict: with radius2 = 16 an offset of (3, 2) gives 13 and is taken, (4, 0) gives 16 and
        // is not, and a radius2 of 0 picks nothing.
        const float dx = float(info->x) - std::trunc(v->sx);
        const float dy = float(info->y) - std::trunc(v->sy);
        if (dx * dx + dy * dy >= info->radius2) {
            continue;
        }
        info->object = object;
        info->index = i;
        // Without a positive rhw there is no depth to invert, so the camera-space z stands in.
        const float depth = v->rhw > 0.0f ? 1.0f / v->rhw : v->cam.z;
        if (info->vertex == nullptr || depth <= info->depth) {
            info->vertex = v;
            info->depth = depth;
        }
        return;
    }
}

bool HasTriangleList(const t_vt *table)
{
    // ScanFace reads three corners per face, so tables of another kind, without indices or without
    // face data are passed over.
    const uint32_t kind = table->mode & VTM_KIND;
    return (kind == VTM_TRIANGLES || kind == VTM_WIRE) && (table->mode & VTM_INDEXED) &&
           table->facedata != nullptr && table->devicevertices != nullptr && table->indicesperface == 3;
}

// The three corner records of a face, projected; false when one is missing or not in front.
bool ProjectFace(T_VT_FACE *face, T_FACE_CORNER *corners[3])
{
    for (int k = 0; k < 3; k++) {
        corners[k] = face->corner[k] != nullptr ? GetDeviceVertexRecord(face->corner[k]) : nullptr;
        if (corners[k] == nullptr || corners[k]->vertex == nullptr) {
            return false;
        }
        VRotTransPers(corners[k]->vertex);
        // ScanFace divides by rhw, so a face with a corner not in front of the camera is dropped
        // whole, not clipped. The negated test also rejects a NaN.
        if (!(corners[k]->vertex->rhw > 0.0f)) {
            return false;
        }
    }
    return true;
}

void ScanFace(t_object *object, const FMATRIX &world, t_vt *table, uint32_t index, bool twosided,
              T_COLSCAN_INFO *info)
{
    T_VT_FACE *face = GetVertexTableFace(table, index);
    T_FACE_CORNER *c[3];
    if (!ProjectFace(face, c)) {
        return;
    }
    const float point[2] = {float(info->x), float(info->y)};
    const float screen[3][2] = {{c[0]->vertex->sx, c[0]->vertex->sy},
                                {c[1]->vertex->sx, c[1]->vertex->sy},
                                {c[2]->vertex->sx, c[2]->vertex->sy}};
    float st[2];
    const float det = ScreenBarycentric(point, screen, st);
    const float s = st[0], t = st[1];
    // The point is inside when s, t and 1 - s - t are not negative; edges count. A positive
    // determinant is a back face and passes only when two-sided.
    if (det == 0.0f || !(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f - s) || !(det < 0.0f || twosided)) {
        return;
    }
    // s and t are linear on the screen, not in space, so they are weighted by the corner depths.
    // With depths 10, 30, 10 and s = 0.5, t = 0: D = 1/200, s2 = 0.25 and depth = 15, not the 20 a
    // plain average would give.
    const float w0 = 1.0f / c[0]->vertex->rhw, w1 = 1.0f / c[1]->vertex->rhw, w2 = 1.0f / c[2]->vertex->rhw;
    const float D = 1.0f / ((w0 - w2) * w1 * t + w2 * (w1 + (w0 - w1) * s));
    const float s2 = D * w2 * w0 * s, t2 = D * w1 * w0 * t;
    const float depth = w0 + s2 * (w1 - w0) + t2 * (w2 - w0);
    // Only a strictly nearer face replaces the hit, so at equal depth the face scanned first
    // stays.
    if (!(depth < info->depth)) {
        return;
    }
    // The corners are in object space; the blended point is taken to world space afterwards.
    fvector hit = Lerp3(c[0]->vertex->pos, c[1]->vertex->pos, c[2]->vertex->pos, s2, t2);
    FMatrixTransformCoord(&hit, const_cast<FMATRIX *>(&world), &hit);
    info->hit[0] = hit.x;
    info->hit[1] = hit.y;
    info->hit[2] = hit.z;
    info->depth = depth;
    info->table = table;
    info->object = object;
    info->triangle = face;
    info->index = index;
    // The stride must reach u2, or the corner records end before u and v. Otherwise the record's u
    // and v keep their former values.
    if ((table->mode & kTextureModes) && table->datastride >= offsetof(T_FACE_CORNER, u2)) {
        info->u = Lerp(c[0]->u, c[1]->u, c[2]->u, s2, t2);
        info->v = Lerp(c[0]->v, c[1]->v, c[2]->v, s2, t2);
    }
}

void ScanTriangles(t_object *object, const FMATRIX &world, T_COLSCAN_INFO *info)
{
    if (object->vtlist == nullptr) {
        return;
    }
    // The list ends at a node whose succ is null; that node is not a table.
    for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
        t_vt *table = reinterpret_cast<t_vt *>(n);
        if (!HasTriangleList(table)) {
            continue;
        }
        const T_MATERIAL *material = table->material != nullptr ? table->material : &DefaultMaterial;
        const bool twosided = (material->mode & kTwoSidedOff) == 0;
        for (uint32_t f = 0; f < table->facecount; f++) {
            ScanFace(object, world, table, f, twosided, info);
        }
    }
}

void ScanResource(T_RESOURCE *resource, void *info)
{
    if (resource->node.type == RT_3D_OBJECTS) {
        ScanObjectAtPoint(reinterpret_cast<t_object *>(resource), static_cast<T_COLSCAN_INFO *>(info));
    }
}

}  // namespace

// ---- the scan --------------------------------------------------------------------------------

float ScreenBarycentric(const float point[2], const float corners[3][2], float out[2])
{
    // Solves point = corner0 + s * edge1 + t * edge2 by Cramer's rule. Corners (0,0), (10,0),
    // (0,10) and point (2,3) give det = 100, s = 0.2, t = 0.3.
    const float a = corners[1][0] - corners[0][0], b = corners[1][1] - corners[0][1];
    const float c = corners[2][0] - corners[0][0], d = corners[2][1] - corners[0][1];
    const float det = a * d - b * c;
    const float dx = point[0] - corners[0][0], dy = point[1] - corners[0][1];
    if (det == 0.0f) {
        // A triangle with no area gets -1 for both, which fails an inside test.
        out[0] = out[1] = -1.0f;
        return det;
    }
    out[0] = (d * dx - c * dy) / det;
    out[1] = (a * dy - b * dx) / det;
    return det;
}

void ScanObjectAtPoint(t_object *object, T_COLSCAN_INFO *info)
{
    // All mask bits must be set in the object; a mask of 0 admits any object.
    if ((object->flags & info->flagmask) != info->flagmask) {
        return;
    }
    FMATRIX world;
    CalcAbsoluteMatrix(object, &world);
    // The view is copied because total_mat is both an input and the output of the product. It is
    // put back at the end, or the next object would be composed on top of this one.
    const FMATRIX view = total_mat;
    ComposeFMatrix(const_cast<FMATRIX *>(&view), &world, &total_mat);
    if (info->mode == COLSCAN_VERTICES) {
        ScanVertices(object, info);
    } else {
        ScanTriangles(object, world, info);
    }
    total_mat = view;
}

// ---- picking a scene -------------------------------------------------------------------------

bool GetObjectUnderPoint(t_scene *scene, T_COLSCAN_INFO *info)
{
    info->object = nullptr;
    info->table = nullptr;
    info->triangle = nullptr;
    info->vertex = nullptr;
    // This is also the far limit for triangles: a face at this depth or beyond is not taken.
    info->depth = PICK_DISTANCE;
    T_3D_CONTEXT *context = _VisionBase.context != nullptr ? _VisionBase.context : &Default3DContext;
    // Must come before the walk, since the scan projects through the active context.
    SetActive3DContext(context, scene);
    ApplyFuncToHResourceData(&scene->root.resource.resource, ScanResource, info);
    return info->object != nullptr || info->table != nullptr || info->triangle != nullptr || info->vertex != nullptr;
}
