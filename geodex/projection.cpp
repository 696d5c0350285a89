/*
 * Takes points through total_mat as row vectors, divides by the resulting w and applies the scales
 * and offsets to reach pixels. Table vertices keep the transformed position and the pixels in
 * their own record, from which face corners later fill screen vertices; the other screen vertices
 * are projected directly. The global matrices and scales are read at each call, so they must be
 * set beforehand, and SetViewFMatrix alone leaves total_mat unchanged.
 */
#include "geodex/projection.h"

static constexpr FMATRIX kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

FMATRIX view_mat = kIdentity;
FMATRIX proj_mat = kIdentity;
FMATRIX total_mat = kIdentity;
FMATRIX light_mat = kIdentity;
float gtecam_scalex = 320.0f;
float gtecam_scaley = 240.0f;
float geom_offsetx = 320.0f;
float geom_offsety = 240.0f;
float near_z = 1.0f;
float gtecam_finescale = 320.0f;
uint16_t clip_mask = 0;
float eye_distance = 1000.0f;

void SetViewFMatrix(FMATRIX *m)
{
    view_mat = *m;
}

void SetGeomOffset(int32_t x, int32_t y)
{
    geom_offsetx = float(x);
    geom_offsety = float(y);
}

void InitLightMatrix()
{
    light_mat = kIdentity;
}

// ---- table vertices ---------------------------------------------------------------------

// cam = (pos, 1) x total_mat, first three columns; returns the fourth.
static inline float RotTrans(const fvector &p, fvector *cam)
{
    const float *m = total_mat.m;
    cam->x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    cam->y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    cam->z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    return p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
}

static inline void Project(T_VERTICE *v, float w)
{
    // With w = 2, cam.x = 1, scale 320 and offset 320, sx becomes 1 x 0.5 x 320 + 320 = 480.
    const float rhw = 1.0f / w;
    v->rhw = rhw;
    v->sx = v->cam.x * rhw * gtecam_scalex + geom_offsetx;
    v->sy = rhw * v->cam.y * gtecam_scaley + geom_offsety;
}

void VPers(T_VERTICE *v, float w)
{
    if (w >= near_z) {
        Project(v, w);
        return;
    }
    // kept in view space for the near-plane clipper
    v->rhw = 0.0f;
    // cam.x and cam.y still carry the projection's scale, so dividing by its diagonal brings them
    // back to view units: with m[0] = 2, a cam.x of 6 becomes 3. sx and sy keep their earlier
    // values.
    v->cam.x /= proj_mat.m[0];
    v->cam.y /= proj_mat.m[5];
    v->cam.z = w;
}

void VRotTransPers(T_VERTICE *v)
{
    const float w = RotTrans(v->pos, &v->cam);
    v->transformed = 1;
    VPers(v, w);
}

void VRotTransPersTable(T_VERTICE *array, uint32_t count)
{
    if (clip_mask & CLIP_NEAR) {
        for (uint32_t i = 0; i < count; i++) {
            VRotTransPers(&array[i]);
        }
        return;
    }
    // Depth is not tested on this path, so the caller must pass vertices whose w is not zero.
    for (uint32_t i = 0; i < count; i++) {
        T_VERTICE *v = &array[i];
        const float w = RotTrans(v->pos, &v->cam);
        v->transformed = 1;
        Project(v, w);
    }
}

// ---- screen vertices --------------------------------------------------------------------

void PersTexVertex(T_TEX_VERTEX *t, float w)
{
    const float rhw = 1.0f / w;
    t->rhw = rhw;
    t->x = gtecam_scalex * rhw * t->x + geom_offsetx;
    t->y = gtecam_scaley * rhw * t->y + geom_offsety;
}

void PersTexVertexUV(T_TEX_VERTEX *t, float u, float v, float w)
{
    PersTexVertex(t, w);
    t->s = u;
    t->t = v;
}

void PersTexVertexUV2(T_TEX_VERTEX *t, float u, float v, float u2, float v2, float w)
{
    PersTexVertexUV(t, u, v, w);
    t->s2 = u2;
    t->t2 = v2;
}

void VertToTexVertex(T_FACE_CORNER *corner, T_TEX_VERTEX *t)
{
    // The depth tested is the one already in t, so z must be filled first; below near_z, t keeps
    // its own x, y and rhw.
    if (t->z >= near_z) {
        const T_VERTICE *v = corner->vertex;
        t->x = v->sx;
        t->y = v->sy;
        t->rhw = v->rhw;
    }
}

void VertToTexVertexUV(T_FACE_CORNER *corner, T_TEX_VERTEX *t)
{
    VertToTexVertex(corner, t);
    t->s = corner->u;
    t->t = corner->v;
}

void VertToTexVertexUV2(T_FACE_CORNER *corner, T_TEX_VERTEX *t)
{
    VertToTexVertexUV(corner, t);
    t->s2 = corner->u2;
    t->t2 = corner->v2;
}

void RotTransPersTexVertex(T_TEX_VERTEX *src, T_TEX_VERTEX *dst)
{
    // Copied first because dst may be src, and its x, y and z are overwritten before the texture
    // values are used.
    const T_TEX_VERTEX s = *src;
    fvector cam;
    const float w = RotTrans({s.x, s.y, s.z}, &cam);
    dst->x = cam.x;
    dst->y = cam.y;
    dst->z = cam.z;
    if (w > 0.0f) {
        const float rhw = 1.0f / w;
        dst->rhw = rhw;
        dst->s = s.s;
        dst->t = s.t;
        dst->x = gtecam_scalex * rhw * cam.x + geom_offsetx;
        dst->y = gtecam_scaley * rhw * cam.y + geom_offsety;
        return;
    }
    // the first texture set travels along unprojected
    dst->s = s.s;
    dst->t = s.t;
    dst->set1[0] = s.set1[0];
    dst->set1[1] = s.set1[1];
    dst->set1[2] = s.set1[2];
}
