// The sky light: its record and colours, and the sky drawn before a scene's objects.
#include "vision/sky.h"

#include "exec/log.h"
#include "exec/memory.h"
#include "limner/clip.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "vision/context.h"
#include "vision/fog.h"
#include "vision/object.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace {

// Keeps a scene's sky record and draws the sky from it. NewSkyLight fills the record with its
// palette, the sun quad and the values CalcSunShadowContext derives from the sun light, and only
// then puts it in the scene. DrawSky either clears to one colour, or clears to the background and
// draws the box, the level plane and the sun disc in that order. The three share the camera
// context and its matrices, so a step that changes the camera has to put it back before the next
// one runs.
constexpr T_RGBA kDefaultColours[SKY_COLOURS] = {
    {20, 70, 200, 0},    {30, 100, 200, 0},   {100, 150, 200, 0}, {60, 80, 130, 0},   {255, 225, 200, 0},
    {255, 255, 255, 0},  {155, 115, 100, 0},  {255, 125, 130, 0}, {255, 255, 230, 0}, {255, 210, 200, 0},
    {255, 155, 130, 0},  {55, 55, 55, 0},     {255, 255, 255, 0}, {255, 255, 255, 0},
};
// Indices into the 14-entry palette, so 13 is its last entry. A palette handed in by a caller is
// read at the same places.
constexpr uint32_t kPlainColour = 1, kSunColour = 5, kLightColour = 8, kBackgroundColour = 13;
constexpr uint32_t kSunDrawingMode = 45064;        // texture alpha, constant colour
constexpr float kSkyBoxReach = 0.85f;              // of the far distance
constexpr float kSunReach = 0.3f;
constexpr float kSunHalfSize = 64.0f;              // pixels

float Clamp255(float v)
{
    return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
}

T_RGBA ClampColour(const T_RGBA &c)
{
    return {Clamp255(c.r), Clamp255(c.g), Clamp255(c.b), Clamp255(c.a)};
}

// The sky box at the camera, scaled to reach the given part of the far distance, drawn
// with a near distance of 1 so that none of it is clipped away.
void DrawSkyBox(t_object *box, T_3D_CONTEXT *context)
{
    t_camera &camera = context->camera;
    t_scene *scene = _VisionBase.scene;
    // Kept because the near distance belongs to the shared camera, which the scene's objects use
    // after the sky.
    const float znear = camera.znear;
    camera.znear = 1.0f;
    SetActive3DContext(context, scene);
    // A box without extent keeps its own size.
    const float scale = box->radius > 0.0f ? camera.zfar * kSkyBoxReach / box->radius : 1.0f;
    // With a far distance of 1000 and a radius of 50 the scale is 850 / 50 = 17. The scale matrix
    // is made first and the camera's position copied in after it, so the box stays centred on the
    // viewer.
    FMatMakeScale(&box->local, scale, scale, scale);
    CopyFMatrixTranslation(&camera.camera, &box->local);
    RenderObject(box);
    // Comes before the near distance is put back, so this call still runs under the distance of 1.
    if (scene != nullptr) {
        RefreshVertexHandlers(scene, 0);
    }
    // The level and the disc project through total_mat after this, so the context is activated
    // again with the camera's own near distance.
    camera.znear = znear;
    SetActive3DContext(context, scene);
}

// Finds where the sun lies on the screen and, when there is a texture, draws a quad of fixed pixel
// size there. The position goes into the record either way.
void DrawSunDisc(T_SKY_LIGHT *sky, const t_camera &camera, float distance)
{
    fvector p = {camera.camera.m[12] + sky->sundirection.x * distance,
                 camera.camera.m[13] + sky->sundirection.y * distance,
                 camera.camera.m[14] + sky->sundirection.z * distance};
    fvector view;
    TransformFMatrixFV(&view_mat, &p, &view);
    // The sun is behind the camera or level with it, where the divide by w would give a false
    // position. Zeros replace the last frame's position.
    if (view.z <= 0.0f) {
        sky->sunscreen = {0.0f, 0.0f, 0.0f};
        return;
    }
    // Through the projection too, as every scene vertex goes to the screen.
    fvector clip;
    const float w = TransformFMatrixFV(&total_mat, &p, &clip);
    T_TEX_VERTEX centre = {};
    centre.x = clip.x;
    centre.y = clip.y;
    PersTexVertex(&centre, w);
    // PersTexVertex has set rhw from w by now, so this is the divided depth; a clip z of 90 with a
    // w of 100 gives 0.9.
    const float depth = clip.z * centre.rhw;
    sky->sunscreen = {centre.x, centre.y, depth};
    // The screen position is already stored, so a sky without a sun texture still supplies it.
    if (sky->suntexture == nullptr) {
        return;
    }
    SetDrawingMode(kSunDrawingMode);
    SetActiveTexture(0, sky->suntexture);
    SetClipModeFromDrawingMode(kSunDrawingMode);
    // The palette's alpha is carried into suncolour and is 0 in the default colours, so full alpha
    // is set before the constant colour is made.
    sky->suncolour.a = 255.0f;
    SetConstantColour(GetConstantTRGBA(&sky->suncolour));
    T_TEX_VERTEX quad[4];
    // The corners are pixel offsets, so the disc is 128 pixels wide at every distance: a centre of
    // (400, 300) gives corners from (336, 236) to (464, 364). One depth and one rhw for all four
    // keep the quad flat to the screen.
    for (int i = 0; i < 4; i++) {
        quad[i] = sky->sunquad[i];
        quad[i].x += centre.x;
        quad[i].y += centre.y;
        quad[i].z = depth;
        quad[i].rhw = centre.rhw;
    }
    SetFixedVertexFormat();
    DrawTriangleUP(&quad[0], &quad[1], &quad[2]);
    DrawTriangleUP(&quad[0], &quad[2], &quad[3]);
}

// A corner of the level: clip-space position, its w and its texture coordinates.
struct LevelCorner {
    fvector c;
    float w, s, t;
};

// Blends in clip space, before the divide by w, where position, w and texture coordinates all
// change linearly along an edge. An f of 0 gives a, 1 gives b.
LevelCorner Between(const LevelCorner &a, const LevelCorner &b, float f)
{
    return {{a.c.x + (b.c.x - a.c.x) * f, a.c.y + (b.c.y - a.c.y) * f, a.c.z + (b.c.z - a.c.z) * f},
            a.w + (b.w - a.w) * f, a.s + (b.s - a.s) * f, a.t + (b.t - a.t) * f};
}

// The level in mode 2: the square z = level height centred on the camera, reaching the sky box's
// distance, with the level texture. The part behind the camera is cut away before the
// corners go to the screen.
void DrawLevel(T_SKY_LIGHT *sky, const t_camera &camera)
{
    // Smallest w a corner may have. It keeps the later divide away from zero and from negative
    // values, which would mirror points behind the camera.
    constexpr float kNearW = 0.01f;
    const float reach = camera.zfar * kSkyBoxReach;
    const float cx = camera.camera.m[12], cy = camera.camera.m[13], z = float(sky->horizonlevel);
    const float st = _LimnerBase.display != nullptr ? float(_LimnerBase.display->texcoordrange) : 1.0f;
    // Each row holds the x and y signs and the two texture coordinates. The texture covers the
    // square once and moves with the camera, as the square does.
    const float square[4][4] = {{-1, -1, 0, 0}, {1, -1, st, 0}, {1, 1, st, st}, {-1, 1, 0, st}};
    LevelCorner in[4];
    for (int i = 0; i < 4; i++) {
        fvector p = {cx + square[i][0] * reach, cy + square[i][1] * reach, z};
        in[i].w = TransformFMatrixFV(&total_mat, &p, &in[i].c);
        in[i].s = square[i][2];
        in[i].t = square[i][3];
    }
    // Cutting a square with one plane leaves at most five corners, so eight places are enough.
    LevelCorner out[8];
    int n = 0;
    // Walks the edges, keeping each corner in front and adding a point where an edge crosses the
    // limit. For w from 1.01 to -0.99 the fraction is (0.01 - 1.01) / (-0.99 - 1.01) = 0.5. The
    // divisor can't be zero, since the two ends lie on different sides.
    for (int i = 0; i < 4; i++) {
        const LevelCorner &a = in[i], &b = in[(i + 1) % 4];
        if (a.w >= kNearW) {
            out[n++] = a;
        }
        if ((a.w >= kNearW) != (b.w >= kNearW)) {
            out[n++] = Between(a, b, (kNearW - a.w) / (b.w - a.w));
        }
    }
    // The whole square is behind the camera.
    if (n < 3) {
        return;
    }
    T_TEX_VERTEX v[8];
    for (int i = 0; i < n; i++) {
        v[i] = {};
        v[i].x = out[i].c.x;
        v[i].y = out[i].c.y;
        PersTexVertex(&v[i], out[i].w);
        v[i].z = out[i].c.z * v[i].rhw;
        v[i].s = out[i].s;
        v[i].t = out[i].t;
        v[i].colour = 0xFFFFFFFFu;
    }
    SetDrawingMode(DM_TEX);
    SetActiveTexture(0, sky->leveltexture);
    SetClipModeFromDrawingMode(DM_TEX);
    SetFixedVertexFormat();
    // The cut shape is still convex, so a fan from its first corner covers it; five corners give
    // three triangles.
    for (int i = 1; i + 1 < n; i++) {
        DrawTriangleUP(&v[0], &v[i], &v[i + 1]);
    }
}

}  // namespace

// ---- creation --------------------------------------------------------------------------

T_SKY_LIGHT *NewSkyLight(t_scene *scene, const T_SKY_LIGHT_INIT *init)
{
    // The scene's old record is replaced only at the end, so a failed allocation leaves it in
    // place and leaves the caller's colours with the caller. Those colours must not be the old
    // record's own array, which is freed along with it.
    auto *sky = static_cast<T_SKY_LIGHT *>(AllocMemC(sizeof(T_SKY_LIGHT)));
    if (sky == nullptr) {
        myprintf(0, "NewSkyLight: No memory for the sky light");
        return nullptr;
    }
    sky->colours = init != nullptr ? init->colours : nullptr;
    if (sky->colours == nullptr) {
        sky->colours = static_cast<T_RGBA *>(AllocMemC(sizeof(T_RGBA) * SKY_COLOURS));
        if (sky->colours == nullptr) {
            myprintf(0, "NewSkyLight: No memory for the sky light");
            FreeMem(sky, sizeof(T_SKY_LIGHT));
            return nullptr;
        }
        SetDefaultSkyColours(sky);
    }
    if (init != nullptr) {
        sky->word = init->word;
        sky->sun = init->sun;
    }
    InitSunQuad(sky);
    sky->values[0] = sky->values[1] = sky->values[2] = 0.0f;
    // Needs the colours and the sun to be set already, as it derives the drawing values from both.
    CalcSunShadowContext(sky);
    if (scene->sky != nullptr && scene->sky != sky) {
        FreeSkyLight(scene->sky);
    }
    scene->sky = sky;
    return sky;
}

// The scene core's form: the sky light is the word the record keeps.
T_SKY_LIGHT *NewSkyLight(t_scene *scene, T_LIGHT *skylight, T_LIGHT *sun)
{
    const T_SKY_LIGHT_INIT init = {nullptr, reinterpret_cast<uintptr_t>(skylight), sun};
    return NewSkyLight(scene, &init);
}

// The scene's pointer is not touched, so the caller has to replace or clear it, as NewSkyLight
// does.
void FreeSkyLight(T_SKY_LIGHT *sky)
{
    if (sky == nullptr) {
        return;
    }
    if (sky->skybox != nullptr) {
        RemoveResource(&sky->skybox->resource.resource);
        sky->skybox = nullptr;
    }
    FreeMemSafe(sky->colours);
    FreeMem(sky, sizeof(T_SKY_LIGHT));
}

// ---- colours ----------------------------------------------------------------------------

void SetDefaultSkyColours(T_SKY_LIGHT *sky)
{
    for (uint32_t i = 0; i < SKY_COLOURS; i++) {
        sky->colours[i] = kDefaultColours[i];
    }
    sky->mode = SKY_PLAIN;
    sky->counts[0] = 16;
    sky->counts[1] = 10;
    sky->horizonstate = 0;
    sky->horizonlevel = 0;
}

// The corners are offsets around (0, 0) that DrawSunDisc moves to the sun's place; it also
// overwrites z and rhw. Texture coordinates run to the display's range, or to 1 without a display.
void InitSunQuad(T_SKY_LIGHT *sky)
{
    const float s = _LimnerBase.display != nullptr ? float(_LimnerBase.display->texcoordrange) : 1.0f;
    const float corners[4][4] = {{-kSunHalfSize, -kSunHalfSize, 0.0f, 0.0f},
                                 {kSunHalfSize, -kSunHalfSize, s, 0.0f},
                                 {kSunHalfSize, kSunHalfSize, s, s},
                                 {-kSunHalfSize, kSunHalfSize, 0.0f, s}};
    const uint32_t colour = GetConstantTRGBA(&sky->suncolour);
    for (int i = 0; i < 4; i++) {
        T_TEX_VERTEX &v = sky->sunquad[i];
        v = {};
        v.x = corners[i][0];
        v.y = corners[i][1];
        v.s = corners[i][2];
        v.t = corners[i][3];
        v.z = 0.0f;
        v.rhw = 0.0001f;
        v.colour = colour;
    }
}

// DrawSky reads these copies, so a change to the light or the palette shows only after another
// call. The direction is the negated position and is not normalised: (0, 0, -2) gives (0, 0, 2),
// which doubles the disc's distance.
void CalcSunShadowContext(T_SKY_LIGHT *sky)
{
    if (sky->sun == nullptr) {
        return;
    }
    const gpu::Vector3 &p = sky->sun->light.position;
    sky->sundirection = {-p.x, -p.y, -p.z};
    sky->suncolour = ClampColour(sky->colours[kSunColour]);
    sky->lightcolour = ClampColour(sky->colours[kLightColour]);
    sky->background = sky->colours[kBackgroundColour];
}

// ---- drawing ------------------------------------------------------------------------------

void DrawSky(T_SKY_LIGHT *sky)
{
    if (sky == nullptr) {
        return;
    }
    sky->horizonstate = 0;
    // This path needs no camera context and changes no depth or drawing state, so it has nothing
    // to put back.
    if (sky->mode == SKY_PLAIN) {
        ClearScreen(GetConstantTRGBA(&sky->colours[kPlainColour]));
        return;
    }
    T_3D_CONTEXT *context = _VisionBase.context;
    ClearScreen(GetConstantTRGBA(&sky->background));
    SetDepthBufferMode(0);
    SetDepthBufferFunction(7);
    if (context != nullptr && sky->mode >= SKY_BOX && sky->mode <= 5 && sky->skybox != nullptr) {
        // The box is far away: under the scene's fog it would be the fog colour alone.
        T_FOG *scenefog = _VisionBase.fog;
        // The sky's fog only takes the place of a scene fog. That one is read before the switch so
        // it can be made active again after the box.
        const bool ownfog = sky->hasfog && scenefog != nullptr;
        if (ownfog) {
            SetActiveFog(&sky->fog);
        }
        DrawSkyBox(sky->skybox, context);
        if (ownfog) {
            SetActiveFog(scenefog);
        }
    }
    // Tested apart from the box, so the level also shows in other modes than 3 to 5, though not in
    // the plain one.
    if (context != nullptr && sky->levelmode == 2 && sky->leveltexture != nullptr) {
        DrawLevel(sky, context->camera);
    }
    // Ends the depth settings made for the box and the level, whether or not either was drawn.
    SetDepthBufferMode(2);
    SetDefaultDepthBufferFunction();
    if (context != nullptr) {
        // A far distance of 1000 puts the sun 300 units along its direction. As the line starts at
        // the camera, the distance affects the depth but not the place on the screen.
        DrawSunDisc(sky, context->camera, context->camera.zfar * kSunReach);
    }
    SetDefaultDrawingMode();
}

// The render pass's form.
void DrawSky(t_scene *scene)
{
    DrawSky(scene->sky);
}
