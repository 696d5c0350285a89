// Lens flare definitions, their script and their drawing.
#include "sfx/glare.h"

#include <cmath>
#include <cstring>
#include <vector>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/script.h"
#include "geodex/projection.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "sfx/effecttexture.h"
#include "vision/context.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace {

// Reads lens flare definitions from a script and draws them over a rendered frame. LoadGlares
// parks its list and scene in statics, and GlareLine fills the glare that the latest NAME line
// opened. DisplayGlare reads the pixels around the sun back, measures how many match the sky, and
// draws halo and images when the result is above zero. Whatever can cover the sun must therefore
// be in the frame before the call.
enum : uint16_t { CMD_NAME, CMD_HALO, CMD_FLARE, CMD_IMAGE };

// The last number of an entry equals the count of parameters GlareLine takes for that command, so
// the two must change together; the null entry ends the table.
const T_SCRIPT_COMMAND kCommands[] = {
    {"NAME", CMD_NAME, 1}, {"HALO", CMD_HALO, 4}, {"FLARE", CMD_FLARE, 1}, {"IMAGE", CMD_IMAGE, 6}, {nullptr, 0, 0},
};

// These carry the arguments of LoadGlares to the line callback and are set only while it reads, so
// one load cannot run inside another.
t_List *LoadList;
t_scene *LoadSource;
T_GLARE *Loading;

void ReadImage(T_GLARE *g, t_sNode *cursor)
{
    // The image array has a fixed size; further IMAGE lines are logged and dropped, and the
    // earlier ones stay.
    if (g->images >= GLARE_IMAGES) {
        myprintf(1, "LoadGlares: IMAGE beyond %u of %s ignored", GLARE_IMAGES, g->node.name);
        return;
    }
    T_GLARE_IMAGE &image = g->image[g->images++];
    // The parameters are read in script order through one moving cursor, so these lines cannot be
    // swapped. The colour loses its top byte because alpha has its own field, clamped so that -5
    // becomes 0 and 300 becomes 255.
    image.colour = uint32_t(GetIntParam(&cursor)) & 0xFFFFFFu;
    const int32_t alpha = GetIntParam(&cursor);
    image.alpha = uint32_t(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
    image.size = GetFloatParam(&cursor);
    image.position = GetFloatParam(&cursor);
    image.frame = uint16_t(GetIntParam(&cursor));
    image.detail = uint16_t(GetIntParam(&cursor));
}

void GlareLine(uint32_t code, t_sList *params)
{
    t_sNode *cursor = params->head;
    if (code == CMD_NAME) {
        // When NewGlare runs out of memory, Loading becomes null and the lines up to the next NAME
        // are skipped, instead of landing in the previous glare.
        Loading = NewGlare(LoadList, GetStringParam(&cursor));
        return;
    }
    T_GLARE *g = Loading;
    if (g == nullptr) {
        myprintf(1, "LoadGlares: %s before NAME ignored", GetScriptCommandName(code, kCommands));
        return;
    }
    switch (code) {
        case CMD_HALO:
            // A repeated HALO line replaces the first one, so the old texture is released before
            // the new one is opened. The name is stored even if opening fails, which lets a later
            // save keep the line.
            ReleaseEffectTexture(&g->halo);
            AllocString(GetStringParam(&cursor), &g->haloname);
            g->halo = OpenEffectTexture(LoadSource, g->haloname.text, "LoadGlares");
            g->haloscale = GetFloatParam(&cursor);
            g->halocolour = uint32_t(GetIntParam(&cursor));
            g->halospin = GetFloatParam(&cursor);
            break;
        case CMD_FLARE:
            ReleaseEffectTexture(&g->flare);
            AllocString(GetStringParam(&cursor), &g->flarename);
            g->flare = OpenEffectTexture(LoadSource, g->flarename.text, "LoadGlares");
            break;
        case CMD_IMAGE:
            ReadImage(g, cursor);
            break;
        default:
            break;
    }
}

T_GLARE_CLIP CurrentClip()
{
    T_GLARE_CLIP clip = {0, 0, 0, 0};
    // The camera rectangle of an active 3D view comes first. Otherwise an empty or reversed clip
    // rectangle falls back to the whole screen, and without a display the result is an empty
    // rectangle in which no sun can lie.
    if (const T_3D_CONTEXT *context = _VisionBase.context) {
        clip = {context->camera.x1, context->camera.y1, context->camera.x2, context->camera.y2};
    } else if (_LimnerBase.display != nullptr) {
        // Outside a 3D view the drawing area is the clip rectangle (a tool's preview).
        int16_t c[4];
        GetClip(c);
        if (c[2] > c[0] && c[3] > c[1]) {
            clip = {c[0], c[1], c[2], c[3]};
        } else {
            clip = {0, 0, _LimnerBase.display->screen.w, _LimnerBase.display->screen.h};
        }
    }
    return clip;
}

bool FrameBufferReadable()
{
    const T_PILL_STATE &s = _PillState;
    // An adaptor index out of range counts as not readable, while a device index out of range
    // counts as readable; otherwise a device of type 2 rules reading out.
    if (s.activeadaptor >= MAX_ADAPTORS) {
        return false;
    }
    const T_ADAPTOR &a = s.adaptors[s.activeadaptor];
    return a.activedevice >= MAX_ADAPTOR_DEVICES || a.devices[a.activedevice].type != 2;
}

T_RGBA SkyColour()
{
    const t_scene *scene = _VisionBase.scene;
    if (scene != nullptr && scene->sky != nullptr) {
        return scene->sky->lightcolour;
    }
    // Without a sky the reference is black, so dark pixels count as sky.
    return {0.0f, 0.0f, 0.0f, 255.0f};
}

// The sky pixels of the square around the sun, read back from the frame.
uint32_t ReadVisibility(const fvector &sun, const T_GLARE_CLIP &clip, uint32_t n)
{
    // A sample size of 0 switches the measurement off and gives full visibility, even on a device
    // whose frame cannot be read.
    if (n == 0) {
        return 255;
    }
    if (!FrameBufferReadable() || _LimnerBase.display == nullptr) {
        return 0;
    }
    int32_t x = int32_t(sun.x) - int32_t(n / 2), y = int32_t(sun.y) - int32_t(n / 2);
    int32_t w = int32_t(n), h = int32_t(n);
    // Cuts the square to the clip rectangle. With n 8, a left edge of 0 and the sun at x 3, x
    // starts at -1 and becomes 0 while w drops to 7; with the sun at 638 and a right edge of 640,
    // x is 634 and w becomes 6.
    if (x < clip.x0) {
        w -= clip.x0 - x;
        x = clip.x0;
    }
    if (y < clip.y0) {
        h -= clip.y0 - y;
        y = clip.y0;
    }
    w = std::min(w, clip.x1 - x);
    h = std::min(h, clip.y1 - y);
    if (w <= 0 || h <= 0) {
        return 0;
    }
    const uint32_t count = uint32_t(w) * uint32_t(h);
    std::vector<uint32_t> pixels(count);
    if (_LimnerBase.display->bytesperpixel == 2) {
        std::vector<uint16_t> wide(count);
        ReadRegion(wide.data(), int16_t(x), int16_t(y), int16_t(w), int16_t(h), 1);
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t p = wide[i];
            const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
            // Widens 5-6-5 pixels to eight bits a channel by repeating the top bits at the bottom,
            // so that 31 becomes 255 and not 248. The comparison with the sky needs the full
            // range.
            pixels[i] = 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
        }
    } else {
        ReadRegion(pixels.data(), int16_t(x), int16_t(y), int16_t(w), int16_t(h), 1);
    }
    // The full n is passed even when the square was cut, so a sun near the edge gets a lower
    // visibility and the flare fades as it leaves the view.
    return MeasureGlareVisibility(pixels.data(), count, n, SkyColour());
}

void DrawHalo(const T_GLARE *g, const T_GLARE_CONTROL *control, const fvector &sun, const T_GLARE_CLIP &clip)
{
    const float width = float(clip.x1 - clip.x0);
    // The halo turns with the sun's distance from the left edge, reaching the full halospin at the
    // right edge. The width test avoids a division by zero.
    const float angle = g->halospin != 0.0f && width > 0.0f ? (sun.x - float(clip.x0)) * g->halospin / width : 0.0f;
    // Red, green and blue of the control are combined by OR with the glare's colour, and alpha
    // comes from the glare alone. Visibility does not enter here, so the halo does not fade with
    // the images.
    SetTextureConstantColour((control->colour & 0xFFFFFFu) | g->halocolour);
    // A haloscale of 4096 draws the texture at scale 1.
    DrawTextureRotScaled(g->halo, sun.x, sun.y, angle, g->haloscale / 4096.0f);
}

void DrawImages(const T_GLARE *g, const T_GLARE_CONTROL *control, const fvector &sun, const T_GLARE_CLIP &clip,
                uint32_t visibility)
{
    const T_TABLE *cuts = g->flare->cuts;
    SetTextureConstantColour(0x00FFFFFFu | (visibility << 24));
    for (uint32_t i = 0; i < g->images; i++) {
        const T_GLARE_IMAGE &image = g->image[i];
        if (!GlareImageShows(image.detail, control->detail)) {
            continue;
        }
        float x = 0.0f, y = 0.0f;
        PlaceGlareImage(sun, clip, image.position, &x, &y);
        // Image alpha and visibility are multiplied and divided by 256: 128 and 128 give 64, and
        // 255 with 255 gives 254.
        SetTextureConstantColour((image.colour & 0xFFFFFFu) | (((image.alpha * visibility) / 256u) << 24));
        if (cuts != nullptr && cuts->used != 0) {
            // A frame number past the table takes the last cut, so a script that names too high a
            // frame does not read beyond the data.
            const uint32_t frame = image.frame < cuts->used ? image.frame : cuts->used - 1;
            auto *cut = reinterpret_cast<T_TEX_CUT *>(cuts->data + cuts->entrysize * frame);
            DrawTextureCutScaled(g->flare, cut, x, y, image.size, 1.0f);
        } else {
            DrawTextureRotScaled(g->flare, x, y, 0.0f, image.size);
        }
    }
    SetTextureFilterMode(0, 1, 1);
}

}  // namespace

// ---- definitions -------------------------------------------------------------------------------

T_GLARE *NewGlare(t_List *list, const char *name)
{
    auto *g = static_cast<T_GLARE *>(AllocMemC(sizeof(T_GLARE)));
    if (g == nullptr) {
        myprintf(0, "NewGlare: No memory for %s", name);
        return nullptr;
    }
    g->node.name = AllocString(name, &g->name);
    // Defaults for a glare without a HALO line: scale 1 and full alpha with no colour of its own.
    g->haloscale = 4096.0f;
    g->halocolour = 0xFF000000u;
    AddTail(list, &g->node);
    return g;
}

void RemoveGlare(t_Node *node)
{
    // The cast relies on the node being the start of T_GLARE. The glare leaves its list first,
    // then its textures and strings go, and the block itself is freed last because they are
    // reached through it.
    auto *g = reinterpret_cast<T_GLARE *>(node);
    SubNode(node);
    ReleaseEffectTexture(&g->flare);
    ReleaseEffectTexture(&g->halo);
    FreeString(&g->name);
    FreeString(&g->haloname);
    FreeString(&g->flarename);
    FreeMem(g, sizeof(T_GLARE));
}

void LoadGlares(t_scene *source, const char *script, t_List *list)
{
    if (script == nullptr || script[0] == 0 || list == nullptr) {
        return;
    }
    t_Script *s = LoadScript(script, 1, nullptr, 0);
    if (s == nullptr) {
        myprintf(1, "LoadGlares: can't open %s", script);
        return;
    }
    LoadList = list;
    LoadSource = source;
    Loading = nullptr;
    s->user1 = reinterpret_cast<uintptr_t>(list);
    s->user2 = reinterpret_cast<uintptr_t>(source);
    ReadScript(s, "Flares", kCommands, GlareLine, 1);
    // Cleared once reading ends, so no pointer to the caller's list or scene outlives the call.
    LoadList = nullptr;
    LoadSource = nullptr;
    Loading = nullptr;
    RemoveResource(&s->resource);
}

// ---- visibility and placement ---------------------------------------------------------------------

uint32_t MeasureGlareVisibility(const uint32_t *argb, uint32_t count, uint32_t n, const T_RGBA &sky)
{
    if (n == 0) {
        return 255;
    }
    const int32_t r = int32_t(sky.r), g = int32_t(sky.g), b = int32_t(sky.b);
    uint32_t skypixels = 0;
    for (uint32_t i = 0; i < count; i++) {
        const int32_t pr = int32_t((argb[i] >> 16) & 255), pg = int32_t((argb[i] >> 8) & 255), pb = int32_t(argb[i] & 255);
        if (std::abs(pr - r) < 10 && std::abs(pg - g) < 10 && std::abs(pb - b) < 10) {
            skypixels++;
        }
    }
    // The share of a pixel is a whole number fixed by n: with n 8 it is 4, so 32 sky pixels give
    // 128. A fully clear sample reaches 256 and is capped at 255 to fit an alpha byte.
    const uint32_t v = (256u / (n * n)) * skypixels;
    return v > 255 ? 255 : v;
}

bool GlareSunInside(const fvector &sun, const T_GLARE_CLIP &clip, float nearlimit)
{
    return sun.z >= nearlimit && sun.x > float(clip.x0) && sun.x < float(clip.x1) && sun.y > float(clip.y0) &&
           sun.y < float(clip.y1);
}

// Position 0 is the sun, 0.5 the centre of the rectangle and 1 the sun mirrored through the
// centre; other values continue the line. With a rectangle from 0 to 640 and the sun at x 100,
// these give 100, 320 and 540.
void PlaceGlareImage(const fvector &sun, const T_GLARE_CLIP &clip, float position, float *x, float *y)
{
    *x = sun.x + (float(clip.x0 + clip.x1) - 2.0f * sun.x) * position;
    *y = sun.y + (float(clip.y0 + clip.y1) - 2.0f * sun.y) * position;
}

bool GlareImageShows(uint16_t image, uint16_t control)
{
    // Level 0 hides an image at any setting; a control level of 2 shows images of levels 1 and 2.
    return image != 0 && image <= control;
}

// ---- drawing --------------------------------------------------------------------------------------

uint32_t DisplayGlare(T_GLARE_CONTROL *control)
{
    if (control == nullptr || control->glare == nullptr || control->point == nullptr) {
        return 0;
    }
    const T_GLARE *g = control->glare;
    const T_GLARE_CLIP clip = CurrentClip();
    // Taken as screen coordinates: x and y are compared with the clip rectangle in pixels, and z
    // with the near limit.
    const fvector sun = *control->point;
    // Drawing changes the constant colour of the textures, so both constants are saved here and
    // put back on the way out, also when nothing was drawn.
    const uint32_t constant = _LimnerBase.constantcolour, textureconstant = _LimnerBase.textureconstantcolour;
    uint32_t visibility = 0;
    if (GlareSunInside(sun, clip, near_z)) {
        visibility = ReadVisibility(sun, clip, control->samplesize);
    }
    if (visibility != 0) {
        if (g->halo != nullptr) {
            DrawHalo(g, control, sun, clip);
        }
        if (control->images != 0 && g->flare != nullptr) {
            DrawImages(g, control, sun, clip, visibility);
        }
    }
    SetTextureConstantColour(textureconstant);
    SetConstantColour(constant);
    return visibility;
}
