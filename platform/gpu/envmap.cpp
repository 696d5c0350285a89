// The environment-map renderer: each face of a cube texture becomes the render target in
// turn. A sphere map is rendered as a cube first (kept inside the renderer) and folded into
// the sphere texture when the pass ends.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "platform/gpu/gpu.h"

namespace gpu {

struct EnvMapRenderer {
    Device *device;
    uint32_t size;          // texels a side
    uint32_t format;
    Texture *cube;          // the cube being drawn into
    Texture *sphere;        // the sphere map to fill at the end, or null
    Texture *internal;      // the renderer's own cube for sphere passes
};

Result CreateRenderToEnvMap(Device *device, uint32_t size, uint32_t levels, uint32_t format,
                            bool depthstencil, uint32_t depthformat, EnvMapRenderer **out)
{
    if (device == nullptr || out == nullptr || size == 0 || size > device->GetCaps().maxtexturewidth) {
        return ERR_INVALID_CALL;
    }
    *out = new EnvMapRenderer{device, size, format, nullptr, nullptr, nullptr};
    return OK;
}

void ReleaseRenderToEnvMap(EnvMapRenderer *r)
{
    if (r == nullptr) {
        return;
    }
    r->device->ReleaseTextureEx(r->internal);
    delete r;
}

Result EnvMapBeginCube(EnvMapRenderer *r, Texture *cube)
{
    if (r == nullptr || cube == nullptr || !cube->cube) {
        return ERR_INVALID_CALL;
    }
    r->cube = cube;
    r->sphere = nullptr;
    return OK;
}

Result EnvMapBeginSphere(EnvMapRenderer *r, Texture *sphere)
{
    if (r == nullptr || sphere == nullptr || sphere->cube) {
        return ERR_INVALID_CALL;
    }
    if (r->internal == nullptr) {
        const Result made = r->device->CreateTextureEx(r->size, r->size, 1, USAGE_RENDERTARGET,
                                                       FMT_A8R8G8B8, POOL_DEFAULT, true, &r->internal);
        if (Failed(made)) {
            return made;
        }
    }
    r->cube = r->internal;
    r->sphere = sphere;
    return OK;
}

Result EnvMapFace(EnvMapRenderer *r, uint32_t face, uint32_t mipfilter)
{
    if (r == nullptr || r->cube == nullptr || face > FACE_NEGATIVE_Z) {
        return ERR_INVALID_CALL;
    }
    return r->device->SetRenderTargetTexture(r->cube, face);
}

namespace {

// The texel of a cube (ARGB words per face) that a direction points at.
uint32_t SampleCube(const uint32_t *const faces[6], uint32_t size, float x, float y, float z)
{
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    uint32_t face;
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = x >= 0 ? FACE_POSITIVE_X : FACE_NEGATIVE_X;
        sc = x >= 0 ? -z : z;
        tc = -y;
        ma = ax;
    } else if (ay >= az) {
        face = y >= 0 ? FACE_POSITIVE_Y : FACE_NEGATIVE_Y;
        sc = x;
        tc = y >= 0 ? z : -z;
        ma = ay;
    } else {
        face = z >= 0 ? FACE_POSITIVE_Z : FACE_NEGATIVE_Z;
        sc = z >= 0 ? x : -x;
        tc = -y;
        ma = az;
    }
    if (ma == 0.0f) {
        return faces[FACE_POSITIVE_Z][0];
    }
    const float s = (sc / ma + 1.0f) * 0.5f, t = (tc / ma + 1.0f) * 0.5f;
    const uint32_t col = std::min(size - 1, uint32_t(std::max(0.0f, s * float(size))));
    const uint32_t row = std::min(size - 1, uint32_t(std::max(0.0f, t * float(size))));
    return faces[face][row * size + col];
}

}  // namespace

Result EnvMapEnd(EnvMapRenderer *r, uint32_t mipfilter)
{
    if (r == nullptr || r->cube == nullptr) {
        return ERR_INVALID_CALL;
    }
    Device *d = r->device;
    d->SetRenderTargetTexture(nullptr, 0);
    Texture *sphere = r->sphere;
    r->cube = nullptr;
    r->sphere = nullptr;
    if (sphere == nullptr) {
        return OK;
    }
    // Fold the cube into the sphere: each sphere texel is the reflection of the view axis
    // off the unit sphere at that point.
    const uint32_t *faces[6];
    LockedRect locked[6];
    for (uint32_t f = 0; f < 6; f++) {
        if (Failed(d->LockTextureLevel(r->internal, f, 0, nullptr, &locked[f], LOCK_READONLY))) {
            return ERR_INVALID_CALL;
        }
        faces[f] = static_cast<const uint32_t *>(locked[f].bits);
    }
    LockedRect out;
    if (sphere->format != FMT_A8R8G8B8 && sphere->format != FMT_X8R8G8B8) {
        return ERR_INVALID_CALL;
    }
    if (Failed(d->LockTextureLevel(sphere, 0, 0, nullptr, &out, 0))) {
        return ERR_INVALID_CALL;
    }
    const uint32_t w = sphere->width, h = sphere->height;
    for (uint32_t y = 0; y < h; y++) {
        auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(out.bits) + size_t(y) * uint32_t(out.pitch));
        for (uint32_t x = 0; x < w; x++) {
            const float u = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f;
            const float v = 1.0f - (float(y) + 0.5f) / float(h) * 2.0f;
            const float r2 = std::min(1.0f, u * u + v * v);
            const float nz = std::sqrt(1.0f - r2);
            row[x] = SampleCube(faces, r->size, 2.0f * nz * u, 2.0f * nz * v, 2.0f * nz * nz - 1.0f);
        }
    }
    // A target's copy reaches GL only through its own upload: write it as level data.
    if ((sphere->usage & USAGE_RENDERTARGET) != 0) {
        return d->WriteTargetLevel(sphere, 0, 0);
    }
    return d->UnlockTextureLevel(sphere, 0, 0);
}

}  // namespace gpu
