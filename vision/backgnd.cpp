// The editors' scene background and the fog set from an editor's value.
#include "vision/backgnd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "geodex/matrix.h"
#include "geodex/projection.h"
#include "limner/clip.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "vision/context.h"
#include "vision/fog.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/sceneload.h"
#include "vision/sphere.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

constexpr T_RGBA kDefaultColours[BACKGND_COLOURS] = {
    {40, 80, 190, 255},  {90, 140, 210, 255},  {190, 210, 230, 255}, {60, 80, 130, 255},  {255, 225, 200, 255},
    {255, 250, 220, 255}, {155, 115, 100, 255}, {255, 125, 130, 255}, {255, 220, 150, 255}, {255, 210, 200, 255},
    {255, 155, 130, 255}, {180, 190, 200, 255}, {255, 255, 255, 255}, {90, 110, 70, 255},
};
// Rings from just below the horizon to the zenith; the dome is a unit sphere cap.
constexpr T_SPHERE kDome = {16, 8, 2.0f, 2.0f, 0.0f, 6.2831853f, -0.1f, 1.5707963f};
constexpr float kGroundReach = 20.0f;     // of the sky's reach: the ground meets the horizon
constexpr float kReach = 0.85f;           // of the far distance: the sky's and the ground's reach
constexpr float kPlanetReach = 0.8f;
constexpr float kPlanetSize = 0.06f;      // radius, of the reach
constexpr float kHaloSize = 2.5f;         // of the planet's radius
constexpr float kNearW = 0.01f;          // the ground's cut
constexpr float kFarCut = 0.05f;         // of the reach: the dome's and the planet's cut, so that no corner
                                         // close to the eye outweighs the others in the interpolation
constexpr uint32_t kPlanetSegments = 24;

// A corner on its way to the screen: clip-space position, w, colour and texture pair.
struct Corner {
    fvector c;
    float w, s, t;
    float argb[4];
};

Corner Project(const fvector &world, uint32_t colour, float s, float t)
{
    Corner k;
    fvector p = world;
    k.w = TransformFMatrixFV(&total_mat, &p, &k.c);
    k.s = s;
    k.t = t;
    k.argb[0] = float(colour >> 24);
    k.argb[1] = float((colour >> 16) & 0xFF);
    k.argb[2] = float((colour >> 8) & 0xFF);
    k.argb[3] = float(colour & 0xFF);
    return k;
}

Corner Between(const Corner &a, const Corner &b, float f)
{
    Corner k;
    k.c = {a.c.x + (b.c.x - a.c.x) * f, a.c.y + (b.c.y - a.c.y) * f, a.c.z + (b.c.z - a.c.z) * f};
    k.w = a.w + (b.w - a.w) * f;
    k.s = a.s + (b.s - a.s) * f;
    k.t = a.t + (b.t - a.t) * f;
    for (int i = 0; i < 4; i++) {
        k.argb[i] = a.argb[i] + (b.argb[i] - a.argb[i]) * f;
    }
    return k;
}

uint32_t Pack(const float argb[4])
{
    uint32_t out = 0;
    for (int i = 0; i < 4; i++) {
        out = out << 8 | uint32_t(std::clamp(argb[i], 0.0f, 255.0f) + 0.5f);
    }
    return out;
}

// A convex polygon cut to w >= nearw and drawn as a fan; at most 8 corners in.
void DrawPolygon(const Corner *in, int count, float nearw)
{
    Corner out[16];
    int n = 0;
    for (int i = 0; i < count; i++) {
        const Corner &a = in[i], &b = in[(i + 1) % count];
        if (a.w >= nearw) {
            out[n++] = a;
        }
        if ((a.w >= nearw) != (b.w >= nearw)) {
            out[n++] = Between(a, b, (nearw - a.w) / (b.w - a.w));
        }
    }
    if (n < 3) {
        return;
    }
    T_TEX_VERTEX v[16];
    for (int i = 0; i < n; i++) {
        v[i] = {};
        v[i].x = out[i].c.x;
        v[i].y = out[i].c.y;
        PersTexVertex(&v[i], out[i].w);
        // Depth is not tested here: kept inside the far plane, so that nothing past it is cut.
        v[i].z = std::min(out[i].c.z * v[i].rhw, 0.9999f);
        v[i].s = out[i].s;
        v[i].t = out[i].t;
        v[i].colour = Pack(out[i].argb);
    }
    for (int i = 1; i + 1 < n; i++) {
        DrawTriangleUP(&v[0], &v[i], &v[i + 1]);
    }
}

void SetMode(uint32_t mode, T_TEXTURE *texture)
{
    SetDrawingMode(mode);
    if (texture != nullptr) {
        SetActiveTexture(0, texture);
    }
    SetClipModeFromDrawingMode(mode);
    SetFixedVertexFormat();
}

uint32_t Colour(const t_backgnd *b, uint32_t index)
{
    T_RGBA c = b->colours[index];
    c.a = 255.0f;
    return GetConstantTRGBA(&c);
}

// The unit circle in N steps from angle 0, the first point again at the end: made once, as
// the background draws its rings every frame.
struct CirclePoint {
    float c, s;
};
template <uint32_t N>
const std::array<CirclePoint, N + 1> &UnitCircle()
{
    static const std::array<CirclePoint, N + 1> points = [] {
        constexpr float kStep = 6.2831853f / float(N);
        std::array<CirclePoint, N + 1> p;
        for (uint32_t k = 0; k <= N; k++) {
            p[k] = {std::cos(kStep * float(k)), std::sin(kStep * float(k))};
        }
        return p;
    }();
    return points;
}

fvector Unit(const fvector &v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 1e-20f ? fvector{v.x / length, v.y / length, v.z / length} : fvector{0.0f, 0.0f, 1.0f};
}

// Where the planet is seen: against a directional light's direction, else towards the
// light's place from the origin; kept above the horizon so that it shows.
fvector PlanetDirection(const T_LIGHT *light)
{
    const gpu::Light &l = light->light;
    fvector d = (l.type & ~LIGHT_OFF) == gpu::LIGHT_DIRECTIONAL ? fvector{-l.direction.x, -l.direction.y, -l.direction.z}
                                                                 : fvector{l.position.x, l.position.y, l.position.z};
    return Unit(d);
}

t_vt *DomeTable(const t_backgnd *b)
{
    if (b->sky == nullptr || b->sky->vtlist == nullptr || IsListEmpty(b->sky->vtlist)) {
        return nullptr;
    }
    return reinterpret_cast<t_vt *>(b->sky->vtlist->head);
}

// The three sky colours by height: the low one at the horizon, the medium one at 30
// degrees, the top one at the zenith.
uint32_t SkyColourAt(const t_backgnd *b, float z)
{
    const T_RGBA &top = b->colours[BGC_SKY_TOP], &med = b->colours[BGC_SKY_MEDIUM], &low = b->colours[BGC_SKY_LOW];
    const float h = std::clamp(z, 0.0f, 1.0f);
    T_RGBA c;
    if (h < 0.5f) {
        const float f = h / 0.5f;
        c = {low.r + (med.r - low.r) * f, low.g + (med.g - low.g) * f, low.b + (med.b - low.b) * f, 255.0f};
    } else {
        const float f = (h - 0.5f) / 0.5f;
        c = {med.r + (top.r - med.r) * f, med.g + (top.g - med.g) * f, med.b + (top.b - med.b) * f, 255.0f};
    }
    return GetConstantTRGBA(&c);
}

void DrawDome(t_backgnd *b, const t_camera &camera)
{
    t_vt *table = DomeTable(b);
    if (table == nullptr || table->facedata == nullptr) {
        return;
    }
    T_TEXTURE *texture = GetBackGndSkyTexture(b);
    const bool textured = b->skymode >= SKY_SPHERICAL && texture != nullptr;
    const uint32_t flat = Colour(b, BGC_SKY_MEDIUM);
    SetMode(textured ? DM_TEX : DM_ITERRGB, textured ? texture : nullptr);
    const float reach = camera.zfar * kReach;
    const fvector eye = {camera.camera.m[12], camera.camera.m[13], camera.camera.m[14]};
    for (uint32_t f = 0; f < table->facecount; f++) {
        T_VT_FACE *entry = GetVertexTableFace(table, f);
        Corner corners[3];
        for (int k = 0; k < 3; k++) {
            const T_FACE_CORNER *r = GetDeviceVertexRecord(entry->corner[k]);
            const fvector &d = r->vertex->pos;
            const fvector p = {eye.x + d.x * reach, eye.y + d.y * reach, eye.z + d.z * reach};
            // Lambert: the texture straight down from the zenith, as a disc; spherical: the dome's own pair.
            float s = r->u, t = r->v;
            if (b->skymode == SKY_LAMBERT) {
                const float k2 = std::sqrt(2.0f / (1.0f + std::max(d.z, -0.99f))) * 0.5f;   // Lambert's equal-area disc
                s = 0.5f + d.x * k2 * 0.5f;
                t = 0.5f + d.y * k2 * 0.5f;
            }
            const uint32_t colour = textured ? 0xFFFFFFFFu : b->skymode == SKY_FLAT ? flat : r->colour;
            corners[k] = Project(p, colour, s, t);
        }
        DrawPolygon(corners, 3, reach * kFarCut);
    }
}

void DrawGround(t_backgnd *b, const t_camera &camera)
{
    const bool textured = b->groundmode == GROUND_TEXTURED && b->groundtexture != nullptr;
    const float reach = camera.zfar * kReach * kGroundReach;
    const float cx = camera.camera.m[12], cy = camera.camera.m[13], z = b->groundlevel;
    if (camera.camera.m[14] <= z) {
        return;   // seen from below, the ground would hide the sky
    }
    SetMode(textured ? DM_TEX : DM_ITERRGB, textured ? b->groundtexture : nullptr);
    const uint32_t colour = textured ? 0xFFFFFFFFu : Colour(b, BGC_GROUND);
    constexpr float kTexelsPerRepeat = 256.0f;   // world units one repeat of the texture covers
    const float square[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Corner corners[4];
    for (int i = 0; i < 4; i++) {
        const fvector p = {cx + square[i][0] * reach, cy + square[i][1] * reach, z};
        corners[i] = Project(p, colour, p.x / kTexelsPerRepeat, p.y / kTexelsPerRepeat);
    }
    // Ground nearer than half the eye's height lies below the view: cutting there keeps the
    // corners' screen positions within what the rasteriser takes.
    DrawPolygon(corners, 4, std::max(kNearW, (camera.camera.m[14] - z) * 0.5f));
}

// The share of a colour at that distance that the fog takes, as the scene's parts are
// fogged: linear from the eye to the range's end; both exponential modes squared.
float FogShare(const T_FOG *fog, float distance)
{
    if (fog->mode == FOG_LINEAR) {
        return std::clamp(distance / std::max(fog->rangeend, 1e-6f), 0.0f, 1.0f);
    }
    const float k = fog->density * distance;
    return 1.0f - std::exp(-k * k);
}

// The fog over the ground: rings round the eye in the fog's colour, as opaque as the fog
// is thick at their distance, out to where it hides the ground, then a last ring past the
// ground's corners.
void DrawGroundFog(const t_backgnd *b, const t_camera &camera, const T_FOG *fog)
{
    constexpr int kRings = 16;
    constexpr uint32_t kSegments = 32;
    const float reach = camera.zfar * kReach * kGroundReach;
    const float cx = camera.camera.m[12], cy = camera.camera.m[13], z = b->groundlevel;
    const float height = camera.camera.m[14] - z;
    const float depth = fog->mode == FOG_LINEAR ? fog->rangeend : 2.0f / std::max(fog->density, 1e-9f);
    const float outer = std::min(depth, reach);
    float radii[kRings + 2];
    for (int i = 0; i <= kRings; i++) {
        radii[i] = outer * float(i) / float(kRings);
    }
    radii[kRings + 1] = reach * 1.5f;   // past the ground square's corners
    const int rings = kRings + 1;
    const uint32_t rgb = fog->colour & 0xFFFFFFu;
    auto alpha = [&](float r) {
        return uint32_t(std::lround(255.0f * FogShare(fog, std::sqrt(r * r + height * height)))) << 24;
    };
    SetMode(DM_ITERRGB | DM_ITERALPHA, nullptr);
    const auto &circle = UnitCircle<kSegments>();
    // Each ring's corners once: the outer ones of a ring are the inner ones of the next.
    Corner inside[kSegments + 1], outside[kSegments + 1];
    auto project = [&](float r, Corner *row) {
        const uint32_t colour = alpha(r) | rgb;
        for (uint32_t k = 0; k <= kSegments; k++) {
            row[k] = Project({cx + r * circle[k].c, cy + r * circle[k].s, z}, colour, 0, 0);
        }
    };
    project(radii[0], inside);
    for (int i = 0; i < rings; i++) {
        project(radii[i + 1], outside);
        for (uint32_t k = 0; k < kSegments; k++) {
            const Corner cell[4] = {inside[k], outside[k], outside[k + 1], inside[k + 1]};
            DrawPolygon(cell, 4, std::max(kNearW, height * 0.5f));
        }
        std::copy(std::begin(outside), std::end(outside), inside);
    }
}

void DrawPlanet(t_backgnd *b, const t_camera &camera)
{
    if (b->light == nullptr) {
        return;
    }
    const fvector d = PlanetDirection(b->light);
    const float reach = camera.zfar * kPlanetReach;
    const fvector eye = {camera.camera.m[12], camera.camera.m[13], camera.camera.m[14]};
    const fvector centre = {eye.x + d.x * reach, eye.y + d.y * reach, eye.z + d.z * reach};
    // Two axes across the line of sight.
    const fvector up = std::fabs(d.z) < 0.9f ? fvector{0.0f, 0.0f, 1.0f} : fvector{1.0f, 0.0f, 0.0f};
    const fvector a = Unit({d.y * up.z - d.z * up.y, d.z * up.x - d.x * up.z, d.x * up.y - d.y * up.x});
    const fvector c = {d.y * a.z - d.z * a.y, d.z * a.x - d.x * a.z, d.x * a.y - d.y * a.x};
    const float radius = reach * kPlanetSize;
    const auto &circle = UnitCircle<kPlanetSegments>();
    auto at = [&](uint32_t k, float r) {
        const float x = circle[k].c * r, y = circle[k].s * r;
        return fvector{centre.x + a.x * x + c.x * y, centre.y + a.y * x + c.y * y, centre.z + a.z * x + c.z * y};
    };
    // The halo: its colour at the rim of the planet, fading out.
    SetMode(DM_ITERRGB | DM_ITERALPHA, nullptr);
    const uint32_t halo = Colour(b, BGC_HALO);
    for (uint32_t i = 0; i < kPlanetSegments; i++) {
        Corner ring[4] = {Project(at(i, radius), halo, 0, 0), Project(at(i + 1, radius), halo, 0, 0),
                          Project(at(i + 1, radius * kHaloSize), halo & 0xFFFFFFu, 0, 0),
                          Project(at(i, radius * kHaloSize), halo & 0xFFFFFFu, 0, 0)};
        DrawPolygon(ring, 4, reach * kFarCut);
    }
    // The planet: its texture tinted by its colour, or the colour alone.
    T_TEXTURE *texture = b->planettexture;
    SetMode(texture != nullptr ? (DM_TEX | DM_TEXALPHA) : DM_ITERRGB, texture);
    const uint32_t body = Colour(b, BGC_PLANET);
    for (uint32_t i = 0; i < kPlanetSegments; i++) {
        const CirclePoint &p0 = circle[i], &p1 = circle[i + 1];
        Corner fan[3] = {Project(centre, body, 0.5f, 0.5f),
                         Project(at(i, radius), body, 0.5f + 0.5f * p0.c, 0.5f + 0.5f * p0.s),
                         Project(at(i + 1, radius), body, 0.5f + 0.5f * p1.c, 0.5f + 0.5f * p1.s)};
        DrawPolygon(fan, 3, reach * kFarCut);
    }
}

void RemoveMaterialNode(t_Node *node)
{
    RemoveResource(reinterpret_cast<T_RESOURCE *>(node));
}

// The open scene whose fog it is, or null.
t_scene *SceneOfFog(const T_FOG *fog)
{
    for (t_Node *n = _VisionBase.scenes.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (auto *scene = reinterpret_cast<t_scene *>(n); scene->fog == fog) {
            return scene;
        }
    }
    return nullptr;
}

void Release(T_TEXTURE *texture)
{
    if (texture != nullptr) {
        RemoveResource(&texture->resource);
    }
}

}  // namespace

// ---- making and rebuilding ---------------------------------------------------------------

t_backgnd *CreateBackGnd(t_scene *scene, const T_BACKGND_INIT *init)
{
    if (scene == nullptr) {
        return nullptr;
    }
    auto *b = static_cast<t_backgnd *>(AllocMemC(sizeof(t_backgnd)));
    auto *colours = static_cast<T_RGBA *>(AllocMemC(sizeof(T_RGBA) * BACKGND_COLOURS));
    if (b == nullptr || colours == nullptr) {
        myprintf(0, "CreateBackGnd: Could not allocate %s", "the background");
        FreeMemSafe(b);
        FreeMemSafe(colours);
        return nullptr;
    }
    std::copy(std::begin(kDefaultColours), std::end(kDefaultColours), colours);
    b->colours = colours;
    b->skymode = SKY_GOURAUD;
    b->groundmode = GROUND_FLAT;
    b->light = init != nullptr ? init->light : nullptr;
    InitList(&b->materials, "Materials", RemoveMaterialNode, RT_MATERIALS);
    if (T_MATERIAL *material = CreateColourMaterial(&b->materials, "SkyDome", 0xFFFFFFFFu)) {
        b->sky = NewSphereObject(scene, material, "SkyDome", &kDome);
        if (b->sky != nullptr) {
            UnlinkObject(b->sky);
        }
    }
    FreeBackGnd(scene->backgnd);
    scene->backgnd = b;
    ApplyLightToBackGnd(scene);
    return b;
}

void FreeBackGnd(t_backgnd *backgnd)
{
    if (backgnd == nullptr) {
        return;
    }
    if (backgnd->sky != nullptr) {
        RemoveResource(&backgnd->sky->resource.resource);
    }
    EmptyList(&backgnd->materials, 0);
    Release(backgnd->groundtexture);
    Release(backgnd->planettexture);
    FreeMemSafe(backgnd->colours);
    FreeMem(backgnd, sizeof(t_backgnd));
}

void ApplyLightToBackGnd(t_scene *scene)
{
    t_backgnd *b = scene != nullptr ? scene->backgnd : nullptr;
    if (b == nullptr) {
        return;
    }
    // The planet follows the scene's first light, which may have been made or removed since.
    b->light = IsListEmpty(&scene->lights) ? nullptr : reinterpret_cast<T_LIGHT *>(scene->lights.head);
    t_vt *table = DomeTable(b);
    if (table == nullptr || table->vertexdata == nullptr || table->datastride < offsetof(T_FACE_CORNER, u)) {
        return;
    }
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        T_FACE_CORNER *r = GetVertexRecord(table, i);
        if (r->vertex != nullptr) {
            r->colour = SkyColourAt(b, Unit(r->vertex->pos).z);
        }
    }
}

void SetBackGndSkyTexture(t_backgnd *backgnd, T_TEXTURE *texture)
{
    t_vt *table = backgnd != nullptr ? DomeTable(backgnd) : nullptr;
    T_MATERIAL *material = table != nullptr ? table->material : nullptr;
    if (material == nullptr || material == &DefaultMaterial) {
        Release(texture);
        return;
    }
    Release(material->maps[0]);
    material->maps[0] = nullptr;
    if (texture != nullptr) {
        SetMaterialMap(material, texture, 0);
    }
}

T_TEXTURE *GetBackGndSkyTexture(const t_backgnd *backgnd)
{
    t_vt *table = backgnd != nullptr ? DomeTable(backgnd) : nullptr;
    return table != nullptr && table->material != nullptr ? table->material->maps[0] : nullptr;
}

// ---- drawing ------------------------------------------------------------------------------

void DrawBackGnd(t_backgnd *backgnd, const T_FOG *fog)
{
    T_3D_CONTEXT *context = _VisionBase.context;
    if (backgnd == nullptr || backgnd->skymode == SKY_DISABLED) {
        return;
    }
    ClearScreen(Colour(backgnd, BGC_SKY_MEDIUM));
    if (context == nullptr) {
        return;
    }
    const t_camera &camera = context->camera;
    SetDepthBufferMode(0);
    if (backgnd->skymode >= SKY_FLAT) {
        DrawDome(backgnd, camera);
    }
    if (backgnd->groundmode != GROUND_DISABLED) {
        DrawGround(backgnd, camera);
        if (fog != nullptr && fog->mode != FOG_OFF && fog->mode <= FOG_LINEAR && camera.camera.m[14] > backgnd->groundlevel) {
            DrawGroundFog(backgnd, camera, fog);
        }
    }
    DrawPlanet(backgnd, camera);
    SetDepthBufferMode(2);
    SetDefaultDepthBufferFunction();
    SetDefaultDrawingMode();
}

// ---- fog ----------------------------------------------------------------------------------

void GenerateFog(T_FOG *fog, uint32_t value, uint32_t intensity)
{
    if (fog == nullptr) {
        return;
    }
    fog->intensity = intensity & 0xFF;
    if (fog->mode == FOG_LINEAR) {
        fog->rangeend = float(std::max<uint32_t>(value, 1));
        SetFogDensity(fog, fog->intensity, fog->density);
    } else {
        SetFogDensity(fog, fog->intensity, float(value) / 1000.0f);
    }
    // A fog shows on the tables drawn in a fogged mode: its scene's become so, as after any
    // change of a scene's fog (a world loaded without a fog object has none).
    if (t_scene *scene = SceneOfFog(fog)) {
        InvalidateSceneVertexTables(scene);
    }
}
