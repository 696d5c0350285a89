// The OpenGL back-end. The back buffer and its depth are a framebuffer object; Present
// copies it, flipped, to the window. glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) makes row 0
// the top row and depth run 0 to 1, so the designed matrices and viewports load unchanged.
// States are kept by the shared device and sent here, group by group, before each draw.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL2/SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "platform/gpu/device_impl.h"

namespace gpu {

namespace {

// State words that stand for a float hold its bit pattern, not a rounded value: 0x3F800000 comes
// back as 1.0. A plain conversion would give 1065353216.0 instead.
float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

// Splits a colour word into the red, green, blue, alpha floats that GL takes. Alpha sits in the
// top byte: 0x80FF0000 gives 1, 0, 0 and an alpha of 128/255, about 0.502.
void Argb(uint32_t c, float out[4])
{
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// The table is indexed by c - 1, so it relies on the codes running without gaps from 1 in this
// order. A value outside the range, 0 included, turns into GL_ALWAYS, which lets everything pass
// instead of reading outside the table.
GLenum GlCompare(uint32_t c)
{
    static const GLenum map[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL,
                                 GL_GEQUAL, GL_ALWAYS};
    return c >= CMP_NEVER && c <= CMP_ALWAYS ? map[c - 1] : GL_ALWAYS;
}

// Translates a blend factor for glBlendFunc. A factor not listed counts as GL_ONE, for the source
// and the destination alike.
GLenum GlBlend(uint32_t b)
{
    switch (b) {
    case BLEND_ZERO: return GL_ZERO;
    case BLEND_ONE: return GL_ONE;
    case BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA: return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR: return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// Codes 2 to 5 have their own equation. Code 1, 0 and unknown codes all end as plain addition,
// GL's initial equation.
GLenum GlBlendOp(uint32_t op)
{
    switch (op) {
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_FUNC_REVERSE_SUBTRACT;
    case 4: return GL_MIN;
    case 5: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Works like GlCompare, as a table read at op - 1. The plain increment and decrement clamp at the
// ends, the last two entries wrap round; a code outside 1 to 8 keeps the stencil value.
GLenum GlStencilOp(uint32_t op)
{
    static const GLenum map[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT,
                                 GL_INCR_WRAP, GL_DECR_WRAP};
    return op >= 1 && op <= 8 ? map[op - 1] : GL_KEEP;
}

// Clamping goes to the edge texel's centre and so never mixes in the border colour; that colour
// shows only with TADDRESS_BORDER. Unlisted modes repeat.
GLint GlAddress(uint32_t a)
{
    switch (a) {
    case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case TADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// GL has one setting for both the filter within a level and the one between levels, so the two are
// merged here. Any mip value other than point, linear or anisotropic gives a filter without
// mipmaps; ApplySamplers passes TEXF_NONE to get that for a texture of one level. Anisotropic
// counts as linear.
GLint GlMinFilter(uint32_t min, uint32_t mip)
{
    const bool linear = min == TEXF_LINEAR || min == TEXF_ANISOTROPIC;
    if (mip == TEXF_POINT) {
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    }
    if (mip == TEXF_LINEAR || mip == TEXF_ANISOTROPIC) {
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    return linear ? GL_LINEAR : GL_NEAREST;
}

// A stage argument as a combiner source and operand.
void GlArg(uint32_t arg, bool alpha, GLenum *source, GLenum *operand)
{
    // The low bits choose the source; the complement and alpha-replicate flags are separate bits,
    // read below, so they must be masked off before the comparison. A selector not listed,
    // TA_CURRENT among them, reads the result of the stage before.
    switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE: case TA_SPECULAR: *source = GL_PRIMARY_COLOR; break;
    case TA_TEXTURE: *source = GL_TEXTURE; break;
    case TA_TFACTOR: case TA_CONSTANT: *source = GL_CONSTANT; break;
    default: *source = GL_PREVIOUS; break;
    }
    const bool complement = (arg & TA_COMPLEMENT) != 0;
    // The alpha combiner accepts only alpha operands, so that half takes them whatever the flags
    // say. In the colour half, alpha replicate spreads the source's alpha over red, green and
    // blue.
    if (alpha || (arg & TA_ALPHAREPLICATE) != 0) {
        *operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    } else {
        *operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
    }
}

// One half (colour or alpha) of a stage as a GL combiner.
void SetCombiner(bool alpha, uint32_t op, uint32_t arg0, uint32_t arg1, uint32_t arg2)
{
    // The two halves have separate GL names for the same slots. Picking the names once lets the
    // rest of the method treat colour and alpha alike.
    const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    const GLenum sources[3] = {GLenum(alpha ? GL_SRC0_ALPHA : GL_SRC0_RGB),
                               GLenum(alpha ? GL_SRC1_ALPHA : GL_SRC1_RGB),
                               GLenum(alpha ? GL_SRC2_ALPHA : GL_SRC2_RGB)};
    const GLenum operands[3] = {GLenum(alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB),
                                GLenum(alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB),
                                GLenum(alpha ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB)};
    // An operation that the switch doesn't list keeps these defaults: arg1 times arg2, unscaled.
    GLenum mode = GL_MODULATE;
    GLfloat scale = 1.0f;
    uint32_t args[3] = {arg1, arg2, TA_CURRENT};
    int count = 2;
    bool thirdalpha = false;
    switch (op) {
    case TOP_SELECTARG1: mode = GL_REPLACE; count = 1; break;
    // GL_REPLACE reads only slot 0, so the second argument is moved there.
    case TOP_SELECTARG2: mode = GL_REPLACE; args[0] = arg2; count = 1; break;
    case TOP_MODULATE2X: scale = 2.0f; break;
    case TOP_MODULATE4X: scale = 4.0f; break;
    case TOP_ADD: case TOP_ADDSMOOTH: mode = GL_ADD; break;
    case TOP_ADDSIGNED: mode = GL_ADD_SIGNED; break;
    case TOP_ADDSIGNED2X: mode = GL_ADD_SIGNED; scale = 2.0f; break;
    case TOP_SUBTRACT: mode = GL_SUBTRACT; break;
    // GL_INTERPOLATE computes slot0 * slot2 + slot1 * (1 - slot2). With the diffuse alpha in slot
    // 2, an alpha of 0.25 gives a quarter of arg1 and three quarters of arg2. thirdalpha makes
    // slot 2 read alpha even in the colour half; the next three cases differ only in where that
    // alpha comes from.
    case TOP_BLENDDIFFUSEALPHA: mode = GL_INTERPOLATE; args[2] = TA_DIFFUSE; count = 3; thirdalpha = true; break;
    case TOP_BLENDTEXTUREALPHA: mode = GL_INTERPOLATE; args[2] = TA_TEXTURE; count = 3; thirdalpha = true; break;
    case TOP_BLENDFACTORALPHA: mode = GL_INTERPOLATE; args[2] = TA_TFACTOR; count = 3; thirdalpha = true; break;
    case TOP_BLENDCURRENTALPHA: mode = GL_INTERPOLATE; args[2] = TA_CURRENT; count = 3; thirdalpha = true; break;
    // The blend weight is arg0, which GL wants in the last slot. thirdalpha stays false, so the
    // colour half weighs red, green and blue separately by arg0's own channels.
    case TOP_LERP: mode = GL_INTERPOLATE; args[0] = arg1; args[1] = arg2; args[2] = arg0; count = 3; break;
    // GL_DOT3_RGBA writes the dot product to alpha as well and overrides the alpha combiner. The
    // alpha combiner has no dot product of its own, so its half is given a valid mode.
    case TOP_DOTPRODUCT3: mode = alpha ? GL_MODULATE : GL_DOT3_RGBA; break;
    case TOP_BUMPENVMAP: case TOP_BUMPENVMAPLUMINANCE:
        // No bump mapping in the fixed pipeline here: the stage passes what came in.
        mode = GL_REPLACE; args[0] = TA_CURRENT; count = 1; break;
    default: break;
    }
    // These calls act on the active texture unit, so the caller must have selected the stage with
    // glActiveTexture first.
    glTexEnvi(GL_TEXTURE_ENV, combine, GLint(mode));
    for (int i = 0; i < count; i++) {
        GLenum source, operand;
        GlArg(args[i], alpha || (i == 2 && thirdalpha), &source, &operand);
        glTexEnvi(GL_TEXTURE_ENV, sources[i], GLint(source));
        glTexEnvi(GL_TEXTURE_ENV, operands[i], GLint(operand));
    }
    // The scale is sent even when it is 1, otherwise a stage that once used a 2x or 4x operation
    // would stay too bright.
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}

// Where each attribute lies within one vertex. Both LayoutOf versions produce it, and SetArrays,
// Sync, ApplyStages and DoDraw read it without knowing which kind of description it came from.
struct Layout {
    bool pretransformed;
    uint32_t position;                           // byte offset
    uint32_t normal, psize, diffuse, specular;   // byte offsets, ~0 when absent
    // One more than the highest coordinate set in use. With a declaration there may be gaps below
    // it; a set in a gap has a texsize of 0, which SetArrays treats as absent.
    uint32_t sets;
    // texsize counts floats, not bytes.
    uint32_t texoffset[8], texsize[8];
};

// Packs the attributes in a fixed order behind the position. A vertex with a 12-byte position, a
// normal and one set of two coordinates gets the normal at 12 and the coordinates at 24, 32 bytes
// in all.
Layout LayoutOf(uint32_t fvf)
{
    Layout l{};
    l.pretransformed = (fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
    l.position = 0;
    uint32_t at = l.pretransformed ? 16 : 12;
    // Hands out the next offset if the bit is set and moves on by the attribute's size; an absent
    // attribute takes no room. The calls below must therefore stay in the order the attributes
    // have in memory.
    auto take = [&](uint32_t bit, uint32_t size) {
        if ((fvf & bit) == 0) {
            return ~0u;
        }
        const uint32_t o = at;
        at += size;
        return o;
    };
    l.normal = take(FVF_NORMAL, 12);
    l.psize = take(FVF_PSIZE, 4);
    l.diffuse = take(FVF_DIFFUSE, 4);
    l.specular = take(FVF_SPECULAR, 4);
    l.sets = (fvf >> FVF_TEXCOUNT_SHIFT) & 0xF;
    for (uint32_t i = 0; i < l.sets && i < 8; i++) {
        static const uint32_t sizes[4] = {2, 3, 4, 1};
        // Two bits per set, from bit 16 up, code the number of coordinates, and the table undoes
        // the coding: 0 means 2, 1 means 3, 2 means 4 and 3 means 1.
        l.texsize[i] = sizes[(fvf >> (16 + 2 * i)) & 3];
        l.texoffset[i] = at;
        at += 4 * l.texsize[i];
    }
    return l;
}

// The same layout from a declaration: its elements, wherever they lie in the vertex.
Layout LayoutOf(const VertexDeclaration &decl)
{
    Layout l{};
    // Layout l{} leaves zeros, and 0 is a valid offset. The optional attributes must be marked
    // absent before the elements are read.
    l.normal = l.psize = l.diffuse = l.specular = ~0u;
    for (const VertexElement &e : decl.elements) {
        switch (e.usage) {
        case DECLUSAGE_POSITION: l.position = e.offset; break;
        case DECLUSAGE_POSITIONT: l.position = e.offset; l.pretransformed = true; break;
        case DECLUSAGE_NORMAL: l.normal = e.offset; break;
        case DECLUSAGE_PSIZE: l.psize = e.offset; break;
        // Usage index 0 is the diffuse colour; any other index lands in specular.
        case DECLUSAGE_COLOR: (e.usageindex == 0 ? l.diffuse : l.specular) = e.offset; break;
        case DECLUSAGE_TEXCOORD:
            if (e.usageindex < 8) {
                l.texoffset[e.usageindex] = e.offset;
                // From bytes to floats: an element of 8 bytes is 2 coordinates.
                l.texsize[e.usageindex] = DeclTypeBytes(e.type) / 4;
                // Elements may come in any order, so the count follows the highest index seen and
                // not the number of elements.
                l.sets = std::max(l.sets, uint32_t(e.usageindex) + 1);
            }
            break;
        default: break;
        }
    }
    return l;
}

// Types without a case of their own are drawn as separate triangles.
GLenum GlPrimitive(uint32_t type)
{
    switch (type) {
    case PT_POINTLIST: return GL_POINTS;
    case PT_LINELIST: return GL_LINES;
    case PT_LINESTRIP: return GL_LINE_STRIP;
    case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// A client array as GL last had it, so that a draw sends only what changed.
struct ClientArray {
    bool known = false;        // false: GL's switch is not known, the next draw sends it
    bool on = false;
    GLint size = 0;
    GLenum type = 0;
    GLsizei stride = 0;
    const void *pointer = nullptr;
};

// Whether the array's pointer differs from what GL has; takes it as GL's.
bool PointerChanged(ClientArray &a, GLint size, GLenum type, GLsizei stride, const void *pointer)
{
    // A pointer counts as unchanged only while the array is known to be on, so callers run Switch
    // first. When this returns true the new values are already recorded, and the caller must send
    // them to GL at once or the record no longer matches.
    if (a.known && a.on && a.size == size && a.type == type && a.stride == stride && a.pointer == pointer) {
        return false;
    }
    a.size = size;
    a.type = type;
    a.stride = stride;
    a.pointer = pointer;
    return true;
}

// The device on one SDL GL context. The state itself (render states, matrices, textures and the
// dirty bits) belongs to the base class; Sync turns whatever is marked dirty into GL calls before
// a draw, clear, present or read. Everything drawn goes to fbo_, which stays bound between calls;
// DoPresent copies it to the window. The remaining fields mostly mirror what GL was last told, so
// code that changes GL behind them must reset the mirror or set the dirty bits.
class GlDevice final : public Device {
public:
    GlDevice(Window *window, const Caps &caps, const PresentParameters &params)
        : Device(Backend::Gl, window, caps, params) {}

protected:
    bool Start() override;
    void Stop() override;
    void BindContext() override;
    void UnbindContext() override;
    Result DoClear(uint32_t count, const Rect *rects, uint32_t flags, uint32_t colour, float z,
                   uint32_t stencil) override;
    Result DoPresent() override;
    Result DoReset() override;
    Result DoDraw(uint32_t type, uint32_t vertices, const void *data, uint32_t stride) override;
    Result DoCreateTexture(Texture *t) override;
    void DoReleaseTexture(Texture *t) override;
    Result DoUpload(Texture *t, uint32_t level, const void *texels, uint32_t pitch) override;
    Result DoRead(int32_t x, int32_t y, uint32_t w, uint32_t h, void *dest, uint32_t pitch) override;
    void DoGamma() override;
    Result DoReference(Texture *t, const Matrix &m, const void *v, uint32_t n, uint32_t perdraw,
                       uint32_t *pixel) override;

private:
    bool BuildBackBuffer();
    void FreeBackBuffer();
    void Sync(const Layout &layout);
    void ApplyStages(const Layout &layout);
    void ApplySamplers();
    void ApplyLights();
    void ApplyTransforms(bool pretransformed);
    void ApplyViewport(bool pretransformed);
    // A declaration takes precedence over the fvf code whenever one is set.
    Layout CurrentLayout() const { return decl_ != nullptr ? LayoutOf(*decl_) : LayoutOf(fvf_); }
    uint32_t TextureMemory() override;
    GLuint BuiltinProgram(bool sprite, bool stages);
    void SetBuiltinUniforms(GLuint program, bool sprite, const Layout &layout);
    void FreeBuiltinPrograms();

    SDL_Window *sdl_ = nullptr;
    // Set only when Start had to make a window itself; Stop destroys that one.
    Window *ownwindow_ = nullptr;
    SDL_GLContext context_ = nullptr;
    GLuint fbo_ = 0, colour_ = 0, depth_ = 0;
    // The size and formats the buffers were really built with. They can lag behind params_ until
    // Sync rebuilds, so code that works on the buffer's pixels uses these.
    uint32_t fbwidth_ = 0, fbheight_ = 0, fbformat_ = 0, fbdepth_ = 0;
    // Set by DoReset: the buffers no longer match the parameters and are rebuilt before they are
    // next used.
    bool stale_ = false;
    GLuint samplers_[MAX_STAGES] = {};
    // A single white texel, bound for stages that are on but have no texture.
    GLuint white_ = 0;
    // Whether the driver can measure fog by true distance from the eye (GL_NV_fog_distance).
    bool radialfog_ = false;
    bool pretransformed_ = false;      // the kind of vertices the GL state was last set for
    // The vertex format of the last draw. DoDraw compares against it, because lighting and stage
    // state depend on which attributes exist; ~0 forces the next draw to send them again.
    uint32_t lastfvf_ = ~0u;
    const VertexDeclaration *lastdecl_ = nullptr;
    // Converted positions and fog factors of the pre-transformed vertices. GL reads client arrays
    // during the draw call, so they must stay alive and unmoved from SetArrays to glDrawArrays.
    std::vector<float> positions_, fogcoords_;
    // Slots of arrays_. ARRAY_TEXCOORD has to stay last: the coordinate arrays of all stages
    // follow from there, stage s at ARRAY_TEXCOORD + s.
    enum { ARRAY_VERTEX, ARRAY_NORMAL, ARRAY_COLOUR, ARRAY_SECONDARY, ARRAY_FOG, ARRAY_TEXCOORD };
    ClientArray arrays_[ARRAY_TEXCOORD + MAX_STAGES];
    // Starts at 0 as in a new context.
    uint32_t clientunit_ = 0;                   // the client active texture unit
    // Where the arrays of untransformed vertices point: a draw within reach of it keeps them.
    static constexpr uintptr_t kOriginReach = uintptr_t(1) << 24;
    // Base address of the last untransformed draw, or null when the next one must set its pointers
    // afresh.
    const uint8_t *origin_ = nullptr;
    uint32_t originstride_ = 0;
    void SetArrays(const Layout &layout, const uint8_t *bytes, uint32_t stride, bool fog);
    bool Switch(ClientArray &a, GLenum cap, bool on);
    void ClientUnit(uint32_t unit);
    void ForgetArrays();
    // A program that failed to link is kept as 0, so it is not compiled again for each draw.
    std::map<std::string, GLuint> builtins_;     // built-in programs by their sources
    std::string stagesource_;                    // the stage program for the stages in force
    // Cleared by Sync when stages, fog or lighting change; BuiltinProgram then writes the source
    // anew.
    bool stagesource_valid_ = false;
    // Saves building and searching the long map key for each draw while the stages stay the same.
    GLuint stageprogram_[2] = {0, 0};           // without, with the sprite stage; 0 not looked up
};

// Builds up in order of dependence: the window, the context on it, then the GL objects. A failure
// returns false at once and leaves what was already made in the fields, where Stop can find it.
bool GlDevice::Start()
{
    if (window_ == nullptr) {
        ownwindow_ = CreateMainWindow("", int(params_.backbufferwidth), int(params_.backbufferheight), true);
        if (ownwindow_ == nullptr) {
            return false;
        }
        window_ = ownwindow_;
    }
    sdl_ = window_->sdl;
    context_ = SDL_GL_CreateContext(sdl_);
    if (context_ == nullptr) {
        return false;
    }
    AdoptContext();
    const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    // The extension string may be null, so it is tested before the search.
    radialfog_ = ext != nullptr && std::strstr(ext, "GL_NV_fog_distance") != nullptr;
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Vsync is a wish: some drivers refuse to change it.
    SDL_GL_SetSwapInterval(params_.presentationinterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    if (!BuildBackBuffer()) {
        return false;
    }
    glGenSamplers(GLsizei(MAX_STAGES), samplers_);
    // A sampler object bound to a unit overrides the filter and wrap settings of any texture bound
    // there. The bindings are made once; afterwards ApplySamplers only changes the objects'
    // parameters.
    for (uint32_t i = 0; i < MAX_STAGES; i++) {
        glBindSampler(i, samplers_[i]);
    }
    const uint32_t white = 0xFFFFFFFF;
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &white);
    // Declares the single level to be the full chain, so the texture is complete even under a
    // mipmapping filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Stays on for good: SetArrays takes the vertex array as on and never switches it.
    glEnableClientState(GL_VERTEX_ARRAY);
    // Also left on, so the scissor rectangle from ApplyViewport limits every draw and clear;
    // DoPresent lifts it for its copy.
    glEnable(GL_SCISSOR_TEST);
    glHint(GL_FOG_HINT, GL_NICEST);
    return glGetError() == GL_NO_ERROR;
}

void GlDevice::Stop()
{
    // Also copes with a Start that stopped halfway: without a context there are no GL objects to
    // free, and names still 0 are ignored by the delete calls. The context must be current while
    // they are deleted, and the window goes last because the context was made on it.
    if (context_ != nullptr) {
        SDL_GL_MakeCurrent(sdl_, context_);
        FreeBackBuffer();
        glDeleteSamplers(GLsizei(MAX_STAGES), samplers_);
        glDeleteTextures(1, &white_);
        FreeBuiltinPrograms();
        SDL_GL_MakeCurrent(sdl_, nullptr);
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }
    DestroyMainWindow(ownwindow_);
    ownwindow_ = nullptr;
}

void GlDevice::BindContext()
{
    SDL_GL_MakeCurrent(sdl_, context_);
}

void GlDevice::UnbindContext()
{
    SDL_GL_MakeCurrent(sdl_, nullptr);
}

// Serves both the first build and a rebuild, since it frees the old buffers first. The new
// framebuffer is left bound. Returns false when GL can't render to the combination of formats.
bool GlDevice::BuildBackBuffer()
{
    FreeBackBuffer();
    fbwidth_ = params_.backbufferwidth;
    fbheight_ = params_.backbufferheight;
    fbformat_ = params_.backbufferformat;
    // 0 stands for no depth buffer; Sync and DoClear test it before they touch depth.
    fbdepth_ = params_.enableautodepthstencil ? params_.autodepthstencilformat : 0;
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, fbformat_ == FMT_R5G6B5 ? GL_RGB565 : GL_RGBA8,
                          GLsizei(fbwidth_), GLsizei(fbheight_));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    if (fbdepth_ != 0) {
        GLenum internal = GL_DEPTH_COMPONENT24;
        GLenum attach = GL_DEPTH_ATTACHMENT;
        // Any stencil bits call for the combined format, which has to be attached at the joint
        // depth-stencil point. Without stencil the depth is 16 or 32 bits if asked for, else 24.
        if (StencilBits(fbdepth_) != 0) {
            internal = GL_DEPTH24_STENCIL8;
            attach = GL_DEPTH_STENCIL_ATTACHMENT;
        } else if (DepthBits(fbdepth_) == 16) {
            internal = GL_DEPTH_COMPONENT16;
        } else if (DepthBits(fbdepth_) == 32) {
            internal = GL_DEPTH_COMPONENT32;
        }
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(fbwidth_), GLsizei(fbheight_));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attach, GL_RENDERBUFFER, depth_);
        // Not every driver renders to 32-bit depth. If the framebuffer is incomplete with it, the
        // same renderbuffer gets 24-bit storage and stays attached; the final check below judges
        // the result.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE && internal == GL_DEPTH_COMPONENT32) {
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(fbwidth_), GLsizei(fbheight_));
        }
    }
    stale_ = false;
    // Several states depend on the buffer, such as the depth and stencil tests and the viewport,
    // so all groups are sent again.
    dirty_ = ~0u;
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void GlDevice::FreeBackBuffer()
{
    // Does nothing when no framebuffer exists, which lets BuildBackBuffer and Stop call it freely.
    // The names return to 0 so that a second call can't delete them twice.
    if (fbo_ != 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(1, &colour_);
        if (depth_ != 0) {
            glDeleteRenderbuffers(1, &depth_);
        }
        fbo_ = colour_ = depth_ = 0;
    }
}

Result GlDevice::DoReset()
{
    // Nothing is rebuilt here. Sync and DoReference see the mark and rebuild just before they need
    // the buffers.
    stale_ = true;
    return OK;
}

void GlDevice::ApplyViewport(bool pretransformed)
{
    const Viewport &v = viewport_;
    // Viewport rows count from the top: the clip control puts row 0 there.
    glScissor(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
    // DoDraw has already turned these positions into clip space for the whole buffer, so the
    // viewport must cover all of it; a smaller one would shift and shrink them. The scissor above
    // still confines the drawing to the viewport's rectangle.
    if (pretransformed) {
        glViewport(0, 0, GLsizei(fbwidth_), GLsizei(fbheight_));
        glDepthRange(0.0, 1.0);
    } else {
        glViewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
        glDepthRange(v.minz, v.maxz);
    }
}

void GlDevice::ApplyTransforms(bool pretransformed)
{
    glMatrixMode(GL_PROJECTION);
    // Positions arrive in clip space from DoDraw, so both matrices must leave them alone.
    if (pretransformed) {
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        return;
    }
    // Row-vector matrices read column-major are the transposes GL multiplies with.
    glLoadMatrixf(proj_.m);
    glMatrixMode(GL_MODELVIEW);
    // GL multiplies on the right, so a vertex meets the world matrix first and the view matrix
    // second.
    glLoadMatrixf(view_.m);
    glMultMatrixf(world_.m);
}

void GlDevice::ApplyLights()
{
    glMatrixMode(GL_MODELVIEW);
    // GL transforms a light's position and direction by the modelview matrix at the moment they
    // are set. The world matrix must not be in it, or the lights would move with the object. Sync
    // calls ApplyTransforms afterwards to put the full matrix back.
    glLoadMatrixf(view_.m);   // lights are given in world space
    for (uint32_t i = 0; i < 8; i++) {
        const GLenum id = GL_LIGHT0 + i;
        if (!lighton_[i]) {
            glDisable(id);
            continue;
        }
        const Light &l = lights_[i];
        glLightfv(id, GL_DIFFUSE, &l.diffuse.r);
        glLightfv(id, GL_SPECULAR, &l.specular.r);
        glLightfv(id, GL_AMBIENT, &l.ambient.r);
        if (l.type == LIGHT_DIRECTIONAL) {
            // GL wants the direction towards the light, so the direction of travel is negated. The
            // fourth component of 0 makes it a direction and not a point, and GL then applies no
            // attenuation.
            const GLfloat dir[4] = {-l.direction.x, -l.direction.y, -l.direction.z, 0.0f};
            glLightfv(id, GL_POSITION, dir);
            // 180 means no cone. It has to be sent because the same slot may have held a spot
            // light before.
            glLightf(id, GL_SPOT_CUTOFF, 180.0f);
        } else {
            const GLfloat pos[4] = {l.position.x, l.position.y, l.position.z, 1.0f};
            glLightfv(id, GL_POSITION, pos);
            glLightf(id, GL_CONSTANT_ATTENUATION, l.attenuation0);
            glLightf(id, GL_LINEAR_ATTENUATION, l.attenuation1);
            glLightf(id, GL_QUADRATIC_ATTENUATION, l.attenuation2);
            if (l.type == LIGHT_SPOT) {
                const GLfloat dir[3] = {l.direction.x, l.direction.y, l.direction.z};
                glLightfv(id, GL_SPOT_DIRECTION, dir);
                // phi is the whole cone in radians, GL's cutoff is half of it in degrees: 1.5708 *
                // 0.5 * 57.29578 is 45. GL accepts no more than 90 apart from the special 180,
                // hence the cap.
                glLightf(id, GL_SPOT_CUTOFF, std::fmin(90.0f, l.phi * 0.5f * 57.29578f));
                // 128 is the largest exponent GL accepts.
                glLightf(id, GL_SPOT_EXPONENT, std::fmin(128.0f, l.falloff));
            } else {
                glLightf(id, GL_SPOT_CUTOFF, 180.0f);
            }
        }
        glEnable(id);
    }
}

void GlDevice::ApplySamplers()
{
    for (uint32_t s = 0; s < MAX_STAGES; s++) {
        // One bit per stage; a stage whose bit is clear keeps the parameters its sampler object
        // already has.
        if ((sampdirty_ >> s & 1) == 0) {
            continue;
        }
        const uint32_t *p = samp_[s];
        const GLuint id = samplers_[s];
        // The filter depends on the bound texture as well as on the sampler states. A stage's bit
        // must therefore also be set when a texture with another number of levels is bound.
        const bool mipped = textures_[s] != nullptr && textures_[s]->levels > 1;
        glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, GlMinFilter(p[SAMP_MINFILTER], mipped ? p[SAMP_MIPFILTER] : TEXF_NONE));
        glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER,
                            p[SAMP_MAGFILTER] == TEXF_POINT || p[SAMP_MAGFILTER] == TEXF_NONE ? GL_NEAREST : GL_LINEAR);
        glSamplerParameteri(id, GL_TEXTURE_WRAP_S, GlAddress(p[SAMP_ADDRESSU]));
        glSamplerParameteri(id, GL_TEXTURE_WRAP_T, GlAddress(p[SAMP_ADDRESSV]));
        glSamplerParameteri(id, GL_TEXTURE_WRAP_R, GlAddress(p[SAMP_ADDRESSW]));
        GLfloat border[4];
        Argb(p[SAMP_BORDERCOLOR], border);
        glSamplerParameterfv(id, GL_TEXTURE_BORDER_COLOR, border);
        glSamplerParameterf(id, GL_TEXTURE_LOD_BIAS, AsFloat(p[SAMP_MIPMAPLODBIAS]));
    }
    sampdirty_ = 0;
}

void GlDevice::ApplyStages(const Layout &layout)
{
    GLfloat factor[4];
    Argb(rs_[RS_TEXTUREFACTOR], factor);
    // Stages form a chain that ends at the first disabled one. If stage 2 is disabled, every later
    // stage is switched off too, whatever its own operation says.
    bool on = true;
    for (uint32_t s = 0; s < MAX_STAGES; s++) {
        const uint32_t *t = tss_[s];
        on = on && t[TSS_COLOROP] != TOP_DISABLE;
        glActiveTexture(GL_TEXTURE0 + s);
        if (!on) {
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_TEXTURE_CUBE_MAP);
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_GEN_R);
            continue;
        }
        // A cube texture takes its own target; the other one is switched off.
        const bool cube = textures_[s] && textures_[s]->cube;
        const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        glDisable(cube ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP);
        // GL skips the combiner of a unit that has no texture enabled. The white texel keeps the
        // stage running, and multiplying by it leaves colour and alpha as they were.
        glBindTexture(target, textures_[s] ? textures_[s]->name : white_);
        glEnable(target);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // GL keeps this constant per unit, so a new texture factor must reach each active stage;
        // that is why Sync marks all stages dirty for DIRTY_TFACTOR.
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
        SetCombiner(false, t[TSS_COLOROP], t[TSS_COLORARG0], t[TSS_COLORARG1], t[TSS_COLORARG2]);
        // A stage can have its alpha half disabled while the colour half runs. GL has no such
        // switch, so the alpha combiner is told to copy the current alpha through.
        const uint32_t alphaop = t[TSS_ALPHAOP] == TOP_DISABLE ? TOP_SELECTARG1 : t[TSS_ALPHAOP];
        const uint32_t alphaarg1 = t[TSS_ALPHAOP] == TOP_DISABLE ? TA_CURRENT : t[TSS_ALPHAARG1];
        SetCombiner(true, alphaop, t[TSS_ALPHAARG0], alphaarg1, t[TSS_ALPHAARG2]);

        // Coordinates: generated in camera space, or a set of the vertex.
        const uint32_t gen = t[TSS_TEXCOORDINDEX] & 0xFFFF0000;
        const GLenum coords[3] = {GL_S, GL_T, GL_R};
        const GLenum enables[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
        GLint mode = 0;
        if (gen == TSS_TCI_CAMERASPACENORMAL) {
            mode = GL_NORMAL_MAP;
        } else if (gen == TSS_TCI_CAMERASPACEPOSITION) {
            mode = GL_EYE_LINEAR;
        } else if (gen == TSS_TCI_CAMERASPACEREFLECTIONVECTOR) {
            mode = GL_REFLECTION_MAP;
        } else if (gen == TSS_TCI_SPHEREMAP) {
            mode = GL_SPHERE_MAP;
        }
        for (int c = 0; c < 3; c++) {
            // GL defines sphere mapping for S and T only and rejects it for R, so R generation is
            // switched off in that mode.
            if (mode != 0 && !(mode == GL_SPHERE_MAP && c == 2)) {
                glTexGeni(coords[c], GL_TEXTURE_GEN_MODE, mode);
                glEnable(enables[c]);
            } else {
                glDisable(enables[c]);
            }
        }
        glMatrixMode(GL_TEXTURE);
        // Only the low byte is compared; flags above it don't decide whether the matrix is used.
        if ((t[TSS_TEXTURETRANSFORMFLAGS] & 0xFF) != TTFF_DISABLE) {
            Matrix m = texmat_[s];
            if (gen == 0 && (t[TSS_TEXCOORDINDEX] & 0xFFFF) < layout.sets &&
                layout.texsize[t[TSS_TEXCOORDINDEX] & 0xFFFF] == 2) {
                // Two coordinates are transformed as (u, v, 1): the third row translates.
                for (int c = 0; c < 4; c++) {
                    // GL extends two coordinates to (u, v, 0, 1), so it is the fourth row that
                    // translates. Swapping elements 8 to 11 with 12 to 15 moves an offset such as
                    // 0.25 in element 8 to element 12, where GL adds it to u.
                    std::swap(m.m[8 + c], m.m[12 + c]);
                }
            }
            glLoadMatrixf(m.m);
        } else {
            glLoadIdentity();
        }
    }
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_MODELVIEW);
}

// Brings GL up to date with the state kept by the base class. The order matters: a rebuild and a
// change of vertex kind set dirty bits, so both come before dirty_ is read. Lights come before
// transforms because ApplyLights overwrites the modelview matrix. The texture factor comes before
// the stages because it marks them dirty.
void GlDevice::Sync(const Layout &layout)
{
    if (stale_ || fbwidth_ != params_.backbufferwidth || fbheight_ != params_.backbufferheight) {
        BuildBackBuffer();
    }
    const bool pre = layout.pretransformed;
    // Pre-transformed and ordinary vertices need different matrices, viewport, fog source and
    // lighting, though no state was set by the caller. Going from one kind to the other therefore
    // counts as a change of all four.
    if (pre != pretransformed_) {
        dirty_ |= DIRTY_TRANSFORM | DIRTY_VIEWPORT | DIRTY_FOG | DIRTY_LIGHTING;
        pretransformed_ = pre;
    }
    const uint32_t d = dirty_;
    dirty_ = 0;
    if (d & DIRTY_BLEND) {
        rs_[RS_ALPHABLENDENABLE] ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        glBlendFunc(GlBlend(rs_[RS_SRCBLEND]), GlBlend(rs_[RS_DESTBLEND]));
        glBlendEquation(GlBlendOp(rs_[RS_BLENDOP]));
        const uint32_t w = rs_[RS_COLORWRITEENABLE];
        // The mask has one bit per channel, red lowest: 7 writes red, green and blue and leaves
        // alpha untouched.
        glColorMask(w & 1, (w >> 1) & 1, (w >> 2) & 1, (w >> 3) & 1);
    }
    if (d & DIRTY_DEPTH) {
        (rs_[RS_ZENABLE] != ZB_FALSE && fbdepth_ != 0) ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glDepthFunc(GlCompare(rs_[RS_ZFUNC]));
        glDepthMask(rs_[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        const float bias = AsFloat(rs_[RS_DEPTHBIAS]), slope = AsFloat(rs_[RS_SLOPESCALEDEPTHBIAS]);
        if (bias != 0.0f || slope != 0.0f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            // GL multiplies the second value by the smallest step of the depth buffer. With 24
            // bits that step is about 1/16777216, so a bias of 0.0001 becomes roughly 1678 steps.
            glPolygonOffset(slope, bias * 16777216.0f);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
    }
    if (d & DIRTY_ALPHATEST) {
        rs_[RS_ALPHATESTENABLE] ? glEnable(GL_ALPHA_TEST) : glDisable(GL_ALPHA_TEST);
        // Only the low byte of the reference counts: 128 becomes about 0.502.
        glAlphaFunc(GlCompare(rs_[RS_ALPHAFUNC]), float(rs_[RS_ALPHAREF] & 0xFF) / 255.0f);
    }
    if (d & DIRTY_CULL) {
        // Winding is judged as seen on the screen, rows growing downward.
        if (rs_[RS_CULLMODE] == CULL_CW || rs_[RS_CULLMODE] == CULL_CCW) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            // The culled side is fixed as GL_BACK, so the winding to be kept is named as the
            // front: culling counter-clockwise triangles makes clockwise ones the front.
            glFrontFace(rs_[RS_CULLMODE] == CULL_CCW ? GL_CW : GL_CCW);
        } else {
            glDisable(GL_CULL_FACE);
        }
    }
    if (d & DIRTY_STENCIL) {
        (rs_[RS_STENCILENABLE] && StencilBits(fbdepth_) != 0) ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
        glStencilFunc(GlCompare(rs_[RS_STENCILFUNC]), GLint(rs_[RS_STENCILREF]), rs_[RS_STENCILMASK]);
        glStencilOp(GlStencilOp(rs_[RS_STENCILFAIL]), GlStencilOp(rs_[RS_STENCILZFAIL]), GlStencilOp(rs_[RS_STENCILPASS]));
        glStencilMask(rs_[RS_STENCILWRITEMASK]);
    }
    if (d & DIRTY_RASTER) {
        const uint32_t fill = rs_[RS_FILLMODE];
        glPolygonMode(GL_FRONT_AND_BACK, fill == FILL_POINT ? GL_POINT : fill == FILL_WIREFRAME ? GL_LINE : GL_FILL);
        glShadeModel(rs_[RS_SHADEMODE] == SHADE_FLAT ? GL_FLAT : GL_SMOOTH);
        rs_[RS_DITHERENABLE] ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
    }
    if (d & DIRTY_POINT) {
        const float size = std::fmin(AsFloat(rs_[RS_POINTSIZE_MAX]), AsFloat(rs_[RS_POINTSIZE]));
        // The upper limit was applied first, then the lower one, then a floor of one pixel. A size
        // of 0.5 with a minimum of 0 is drawn as 1, and a minimum above the maximum wins.
        glPointSize(std::fmax(1.0f, std::fmax(AsFloat(rs_[RS_POINTSIZE_MIN]), size)));
        // Sprite coordinates run from (0, 0) at the top-left of the point, as the rows do.
        const GLint sprite = rs_[RS_POINTSPRITEENABLE] ? GL_TRUE : GL_FALSE;
        sprite ? glEnable(GL_POINT_SPRITE) : glDisable(GL_POINT_SPRITE);
        glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
        // Coordinate replacement is a setting of each texture unit, so all of them are visited and
        // unit 0 is selected again at the end.
        for (uint32_t s = 0; s < MAX_STAGES; s++) {
            glActiveTexture(GL_TEXTURE0 + s);
            glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, sprite);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    if (d & DIRTY_FOG) {
        GLfloat colour[4];
        Argb(rs_[RS_FOGCOLOR], colour);
        glFogfv(GL_FOG_COLOR, colour);
        // Table fog takes precedence; the vertex mode counts only when no table mode is set.
        const uint32_t mode = rs_[RS_FOGTABLEMODE] != FOG_NONE ? rs_[RS_FOGTABLEMODE] : rs_[RS_FOGVERTEXMODE];
        if (!rs_[RS_FOGENABLE]) {
            glDisable(GL_FOG);
        } else if (pre) {
            // Pre-transformed vertices bring their fog factor in the specular alpha.
            glEnable(GL_FOG);
            glFogi(GL_FOG_MODE, GL_LINEAR);
            glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
            // GL's linear factor is (end - c) / (end - start). With start 1 and end 0 it comes out
            // as c itself, so a specular alpha of 255 means no fog and 0 means the fog colour
            // alone.
            glFogf(GL_FOG_START, 1.0f);
            glFogf(GL_FOG_END, 0.0f);
        } else if (mode == FOG_NONE) {
            glDisable(GL_FOG);
        } else {
            glEnable(GL_FOG);
            glFogi(GL_FOG_MODE, mode == FOG_EXP ? GL_EXP : mode == FOG_EXP2 ? GL_EXP2 : GL_LINEAR);
            glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
            glFogf(GL_FOG_DENSITY, AsFloat(rs_[RS_FOGDENSITY]));
            glFogf(GL_FOG_START, AsFloat(rs_[RS_FOGSTART]));
            glFogf(GL_FOG_END, AsFloat(rs_[RS_FOGEND]));
            if (radialfog_) {
                // Distance from the eye replaces plain depth only when the fog comes from the
                // vertex mode and range fog is asked for. Table fog keeps using depth.
                const bool range = rs_[RS_RANGEFOGENABLE] && rs_[RS_FOGTABLEMODE] == FOG_NONE;
                glFogi(GL_FOG_DISTANCE_MODE_NV, range ? GL_EYE_RADIAL_NV : GL_EYE_PLANE_ABSOLUTE_NV);
            }
        }
    }
    if (d & DIRTY_LIGHTING) {
        // Pre-transformed vertices are never lit; their colours are taken as they come.
        const bool lit = !pre && rs_[RS_LIGHTING];
        lit ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
        GLfloat ambient[4];
        Argb(rs_[RS_AMBIENT], ambient);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, rs_[RS_LOCALVIEWER] ? 1 : 0);
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL,
                      rs_[RS_SPECULARENABLE] ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
        rs_[RS_NORMALIZENORMALS] ? glEnable(GL_NORMALIZE) : glDisable(GL_NORMALIZE);
        // A material can follow the vertex colour only if the vertex has one. This makes the group
        // depend on the layout, so DoDraw marks it dirty when the vertex format changes.
        const bool vertexcolour = rs_[RS_COLORVERTEX] && layout.diffuse != ~0u;
        if (lit && vertexcolour && rs_[RS_DIFFUSEMATERIALSOURCE] == MCS_COLOR1) {
            // Which material colours to track is set before tracking is enabled: enabling copies
            // the current colour into the tracked ones at once, and a stale choice would overwrite
            // the wrong one.
            glColorMaterial(GL_FRONT_AND_BACK, rs_[RS_AMBIENTMATERIALSOURCE] == MCS_COLOR1
                                                   ? GL_AMBIENT_AND_DIFFUSE : GL_DIFFUSE);
            glEnable(GL_COLOR_MATERIAL);
        } else {
            glDisable(GL_COLOR_MATERIAL);
        }
        (!lit && rs_[RS_SPECULARENABLE] && layout.specular != ~0u) ? glEnable(GL_COLOR_SUM) : glDisable(GL_COLOR_SUM);
    }
    if (d & DIRTY_MATERIAL) {
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &material_.diffuse.r);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &material_.ambient.r);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, &material_.specular.r);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &material_.emissive.r);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::fmin(128.0f, std::fmax(0.0f, material_.power)));
    }
    if (d & DIRTY_TFACTOR) {
        // The factor has no call of its own here: ApplyStages sends it with each stage, and runs
        // further down because of this.
        stagedirty_ = ~0u;
    }
    if (d & DIRTY_LIGHTS) {
        ApplyLights();
    }
    // DIRTY_LIGHTS is included because ApplyLights has just left the bare view matrix as the
    // modelview.
    if (d & (DIRTY_TRANSFORM | DIRTY_LIGHTS)) {
        ApplyTransforms(pre);
    }
    if (d & DIRTY_VIEWPORT) {
        ApplyViewport(pre);
    }
    if (stagedirty_ != 0) {
        ApplyStages(layout);
        stagedirty_ = 0;
        // The program's source is generated from the same stage states, so it must be written
        // again when next needed.
        stagesource_valid_ = false;
    }
    if (d & (DIRTY_FOG | DIRTY_LIGHTING)) {
        stagesource_valid_ = false;   // the stage program applies fog and specular itself
    }
    if (sampdirty_ != 0) {
        ApplySamplers();
    }
}

// Synchronises the state, converts pre-transformed vertices, points the arrays at the data, picks
// a built-in program if the fixed pipeline can't do the job, and draws. The data must stay
// readable until the call returns.
Result GlDevice::DoDraw(uint32_t type, uint32_t vertices, const void *data, uint32_t stride)
{
    const Layout layout = CurrentLayout();
    // Colour tracking, the colour sum and the handling of texture matrices depend on which
    // attributes the vertex has. A new format therefore marks lighting and the stages dirty even
    // though no state was set.
    if (fvf_ != lastfvf_ || decl_ != lastdecl_) {
        lastfvf_ = fvf_;
        lastdecl_ = decl_;
        dirty_ |= DIRTY_LIGHTING | DIRTY_FOG;
        stagedirty_ = ~0u;
    }
    Sync(layout);
    const auto *bytes = static_cast<const uint8_t *>(data);
    const bool fog = layout.pretransformed && rs_[RS_FOGENABLE] && layout.specular != ~0u;
    if (layout.pretransformed) {
        // Screen positions to clip space, shifted half a pixel to the designed pixel centres.
        // An edge through a row of centres belongs to the row below it by the designed rule
        // and to the row above it by GL's (its window rows run the other way): y moves a
        // step of the rasteriser's sub-pixel grid less than x, so such edges fall as designed.
        constexpr float kRowShift = 0.5f - 1.0f / 128.0f;
        positions_.resize(size_t(vertices) * 4);
        const float sx = 2.0f / float(fbwidth_), sy = 2.0f / float(fbheight_);
        if (fog) {
            fogcoords_.resize(vertices);
        }
        for (uint32_t i = 0; i < vertices; i++) {
            float v[4];
            std::memcpy(v, bytes + size_t(i) * stride + layout.position, sizeof(v));
            // The fourth value is 1/w. Multiplying x, y and z by w lets GL's division give them
            // back while textures are still interpolated in perspective. A value of 0 can't be
            // inverted and counts as w = 1.
            const float w = v[3] != 0.0f ? 1.0f / v[3] : 1.0f;
            float *p = &positions_[size_t(i) * 4];
            // In a buffer 640 wide, x = 0 becomes 0.5 * 2/640 - 1 = -0.9984, the centre of the
            // first pixel.
            p[0] = ((v[0] + 0.5f) * sx - 1.0f) * w;
            // Screen rows grow downward and clip space grows upward, hence the subtraction from 1:
            // in a buffer 480 high, y = 0 lands just below the top edge at about 0.998.
            p[1] = (1.0f - (v[1] + kRowShift) * sy) * w;
            p[2] = v[2] * w;
            p[3] = w;
            if (fog) {
                // The colour is a little-endian word with alpha on top, so alpha is its byte 3.
                fogcoords_[i] = float(bytes[size_t(i) * stride + layout.specular + 3]) / 255.0f;
            }
        }
    }
    // Vertices a little further along the memory the arrays point into are drawn from
    // there by their first index: moving a pointer makes the driver revalidate every array.
    // Pre-transformed positions come from their own array, so those draws start at 0.
    const uint8_t *origin = bytes;
    GLint first = 0;
    if (!layout.pretransformed && origin_ != nullptr && stride != 0 && stride == originstride_ &&
        uintptr_t(bytes) >= uintptr_t(origin_)) {
        const uintptr_t ahead = uintptr_t(bytes) - uintptr_t(origin_);
        // The distance must be a whole number of vertices, as GL can only start at an index: 240
        // bytes ahead at a stride of 24 is first = 10. The end of the draw must also lie within
        // kOriginReach, which keeps the index small enough for a GLint.
        if (ahead % stride == 0 && ahead + uintptr_t(vertices) * stride <= kOriginReach) {
            origin = origin_;
            first = GLint(ahead / stride);
        }
    }
    // After a pre-transformed draw the other arrays point at that draw's own data, so the base is
    // dropped and the next untransformed draw starts a new one.
    origin_ = layout.pretransformed ? nullptr : origin;
    originstride_ = stride;
    SetArrays(layout, origin, stride, fog);
    // What the fixed pipeline lacks runs as a built-in program, unless the caller's own is bound.
    const GLuint user = GetBoundProgram();
    // Point lists go through the sprite program even when no sprites are asked for, since it also
    // carries the size from the vertex and the scaling with distance. A program bound by the
    // caller takes over the vertex and fragment work, so nothing built in is used then.
    const bool sprite = type == PT_POINTLIST && !layout.pretransformed && user == 0;
    const bool stages = user == 0 && StagesNeedProgram(tss_);
    const GLuint builtin = sprite || stages ? BuiltinProgram(sprite, stages) : 0;
    if (builtin != 0) {
        glUseProgram(builtin);
        SetBuiltinUniforms(builtin, sprite, layout);
        if (sprite && layout.psize != ~0u) {
            glEnableVertexAttribArray(1);
            // Attribute 1 is the slot that BuiltinProgram binds to "psize". It starts from origin
            // like the other arrays, because first applies to it as well.
            glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, GLsizei(stride), origin + layout.psize);
        }
    }
    glDrawArrays(GlPrimitive(type), first, GLsizei(vertices));
    if (builtin != 0) {
        // Attribute 1 and the point-size switch aren't covered by the mirrors of GL state, so they
        // are undone here after each built-in draw. Disabling an attribute that wasn't on does no
        // harm.
        glDisableVertexAttribArray(1);
        glDisable(GL_PROGRAM_POINT_SIZE);
        glUseProgram(user);
    }
    return OK;
}

// Switches a client array on or off where GL has it otherwise; true when it was switched.
bool GlDevice::Switch(ClientArray &a, GLenum cap, bool on)
{
    // An array whose state is unknown goes on to the GL call even if the flag happens to agree.
    if (a.known && a.on == on) {
        return false;
    }
    on ? glEnableClientState(cap) : glDisableClientState(cap);
    a.known = true;
    a.on = on;
    return true;
}

void GlDevice::ClientUnit(uint32_t unit)
{
    // Texture-coordinate array calls act on the client active unit, which is separate from the one
    // glActiveTexture selects.
    if (clientunit_ != unit) {
        glClientActiveTexture(GL_TEXTURE0 + unit);
        clientunit_ = unit;
    }
}

// The next draw sends every array: something else has set them.
void GlDevice::ForgetArrays()
{
    for (ClientArray &a : arrays_) {
        // The blank record has a size of 0, which no real array uses, so PointerChanged reports a
        // change at the next use.
        a = ClientArray{};
    }
    glClientActiveTexture(GL_TEXTURE0);
    clientunit_ = 0;
    origin_ = nullptr;
}

// The arrays of the layout over the vertices at bytes (pre-transformed positions and fog
// from their own arrays). Only what differs from the last draw reaches GL: re-specifying
// every array makes the driver revalidate each draw. An attribute without its array
// takes its constant when the array goes off, as GL leaves the current value undefined
// after drawing from an array.
void GlDevice::SetArrays(const Layout &layout, const uint8_t *bytes, uint32_t stride, bool fog)
{
    const GLsizei step = GLsizei(stride);
    ClientArray &vertex = arrays_[ARRAY_VERTEX];
    // ForgetArrays clears this flag as well, though GL still has the array on. Setting it again is
    // right; the cleared size still makes the pointer go out.
    vertex.known = vertex.on = true;   // on since the context started
    if (layout.pretransformed) {
        // The same address with new contents needs no call, because GL reads client memory at each
        // draw. If the vector grew and moved, data() differs and the pointer is sent.
        if (PointerChanged(vertex, 4, GL_FLOAT, 0, positions_.data())) {
            glVertexPointer(4, GL_FLOAT, 0, positions_.data());
        }
    } else if (PointerChanged(vertex, 3, GL_FLOAT, step, bytes + layout.position)) {
        glVertexPointer(3, GL_FLOAT, step, bytes + layout.position);
    }
    ClientArray &fogarray = arrays_[ARRAY_FOG];
    Switch(fogarray, GL_FOG_COORD_ARRAY, fog);
    if (fog && PointerChanged(fogarray, 1, GL_FLOAT, 0, fogcoords_.data())) {
        glFogCoordPointer(GL_FLOAT, 0, fogcoords_.data());
    }
    ClientArray &normal = arrays_[ARRAY_NORMAL];
    const bool normals = layout.normal != ~0u;
    if (Switch(normal, GL_NORMAL_ARRAY, normals) && !normals) {
        glNormal3f(0.0f, 0.0f, 0.0f);
    }
    if (normals && PointerChanged(normal, 3, GL_FLOAT, step, bytes + layout.normal)) {
        glNormalPointer(GL_FLOAT, step, bytes + layout.normal);
    }
    ClientArray &colour = arrays_[ARRAY_COLOUR];
    const bool colours = layout.diffuse != ~0u;
    if (Switch(colour, GL_COLOR_ARRAY, colours) && !colours) {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    // GL_BGRA as the size tells GL that the four bytes lie in the order blue, green, red, alpha,
    // which is an ARGB word in little-endian memory.
    if (colours && PointerChanged(colour, GL_BGRA, GL_UNSIGNED_BYTE, step, bytes + layout.diffuse)) {
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, step, bytes + layout.diffuse);
    }
    ClientArray &secondary = arrays_[ARRAY_SECONDARY];
    const bool specular = layout.specular != ~0u;
    if (Switch(secondary, GL_SECONDARY_COLOR_ARRAY, specular) && !specular) {
        glSecondaryColor3f(0.0f, 0.0f, 0.0f);
    }
    if (specular && PointerChanged(secondary, GL_BGRA, GL_UNSIGNED_BYTE, step, bytes + layout.specular)) {
        glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, step, bytes + layout.specular);
    }
    for (uint32_t s = 0; s < MAX_STAGES; s++) {
        ClientArray &coords = arrays_[ARRAY_TEXCOORD + s];
        // The low half of the state names the vertex's coordinate set. Several stages may read the
        // same set, so each stage has its own array record even where the pointers are equal.
        const uint32_t set = tss_[s][TSS_TEXCOORDINDEX] & 0xFFFF;
        const bool on = set < layout.sets && set < 8 && layout.texsize[set] != 0;
        // Tested here as well as in Switch, so the client unit isn't changed when there is nothing
        // to switch.
        if (!coords.known || coords.on != on) {
            ClientUnit(s);
            Switch(coords, GL_TEXTURE_COORD_ARRAY, on);
        }
        if (on && PointerChanged(coords, GLint(layout.texsize[set]), GL_FLOAT, step, bytes + layout.texoffset[set])) {
            ClientUnit(s);
            glTexCoordPointer(GLint(layout.texsize[set]), GL_FLOAT, step, bytes + layout.texoffset[set]);
        }
    }
    ClientUnit(0);
}

// Finds or makes the program for the sprite stage, the texture stages or both. It looks first at
// the cached pair, then in the map by source text, and compiles only when both miss. A result of 0
// means the program didn't link.
GLuint GlDevice::BuiltinProgram(bool sprite, bool stages)
{
    if (stages && !stagesource_valid_) {
        bool cube[MAX_STAGES];
        for (uint32_t s = 0; s < MAX_STAGES; s++) {
            // The generated source depends on whether each stage samples a cube or a flat texture,
            // so the kinds are collected along with the states.
            cube[s] = textures_[s] != nullptr && textures_[s]->cube;
        }
        uint32_t fog = FOG_NONE;
        if (rs_[RS_FOGENABLE]) {
            // Matches Sync: pre-transformed vertices use the linear mode with their factor as the
            // fog coordinate, the others take the table mode before the vertex mode.
            fog = pretransformed_ ? FOG_LINEAR
                                  : rs_[RS_FOGTABLEMODE] != FOG_NONE ? rs_[RS_FOGTABLEMODE] : rs_[RS_FOGVERTEXMODE];
        }
        stagesource_ = StageFragmentSource(tss_, cube, rs_[RS_SPECULARENABLE] != 0, fog);
        stagesource_valid_ = true;
        // Both cached programs belonged to the old source.
        stageprogram_[0] = stageprogram_[1] = 0;
    }
    if (stages && stageprogram_[sprite] != 0) {
        return stageprogram_[sprite];
    }
    // The first letter separates programs with and without the sprite stage that share the same
    // stage source. With sprites alone the key is just "S".
    const std::string key = std::string(sprite ? "S" : "-") + (stages ? stagesource_ : std::string());
    auto found = builtins_.find(key);
    if (found != builtins_.end()) {
        if (stages) {
            stageprogram_[sprite] = found->second;
        }
        return found->second;
    }
    GLuint program = glCreateProgram();
    auto attach = [&](GLenum kind, const char *source) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // An attached shader is only marked for deletion here and goes away with the program, so
        // no shader names need to be kept.
        glDeleteShader(shader);
    };
    if (sprite) {
        attach(GL_VERTEX_SHADER, kSpriteVertexSource);
        // Takes effect only when the program is linked, so it must come before glLinkProgram.
        glBindAttribLocation(program, 1, "psize");
    }
    // A program with just one of the two shaders is allowed here: the fixed pipeline does the part
    // that is missing.
    if (stages) {
        attach(GL_FRAGMENT_SHADER, stagesource_.c_str());
    }
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        program = 0;   // drawn by the fixed pipeline as it stands
    } else {
        // Sampler uniforms can be set only while the program is in use, and they stay with it, so
        // once is enough. A name the source doesn't use gives location -1, which glUniform1i
        // ignores.
        glUseProgram(program);
        for (uint32_t s = 0; s < MAX_STAGES; s++) {
            const std::string name = "tex" + std::to_string(s);
            glUniform1i(glGetUniformLocation(program, name.c_str()), GLint(s));
        }
    }
    builtins_[key] = program;
    if (stages) {
        stageprogram_[sprite] = program;
    }
    return program;
}

// The program must already be in use, since glUniform calls write to the current one. These values
// aren't part of the source, so they are sent for each built-in draw; uniforms a program lacks are
// skipped by GL.
void GlDevice::SetBuiltinUniforms(GLuint program, bool sprite, const Layout &layout)
{
    GLfloat factor[4];
    Argb(rs_[RS_TEXTUREFACTOR], factor);
    glUniform4fv(glGetUniformLocation(program, "tfactor"), 1, factor);
    GLfloat mats[MAX_STAGES * 4], lums[MAX_STAGES * 2];
    for (uint32_t s = 0; s < MAX_STAGES; s++) {
        // Four matrix entries per stage in the order 00, 01, 10, 11, so stage s starts at element
        // 4 * s. The states hold float bits.
        mats[s * 4] = AsFloat(tss_[s][TSS_BUMPENVMAT00]);
        mats[s * 4 + 1] = AsFloat(tss_[s][TSS_BUMPENVMAT01]);
        mats[s * 4 + 2] = AsFloat(tss_[s][TSS_BUMPENVMAT10]);
        mats[s * 4 + 3] = AsFloat(tss_[s][TSS_BUMPENVMAT11]);
        lums[s * 2] = AsFloat(tss_[s][TSS_BUMPENVLSCALE]);
        lums[s * 2 + 1] = AsFloat(tss_[s][TSS_BUMPENVLOFFSET]);
    }
    glUniform4fv(glGetUniformLocation(program, "bumpmat"), GLsizei(MAX_STAGES), mats);
    glUniform2fv(glGetUniformLocation(program, "bumplum"), GLsizei(MAX_STAGES), lums);
    if (!sprite) {
        return;
    }
    // Lets the vertex shader set the point size; otherwise GL would use glPointSize. DoDraw
    // switches it off again after the draw.
    glEnable(GL_PROGRAM_POINT_SIZE);
    const float most = std::fmin(AsFloat(rs_[RS_POINTSIZE_MAX]), caps_.maxpointsize);
    // The first value tells the shader whether the vertex has a size of its own; if not, the
    // second is the size for all points. The third turns scaling with distance on, and the fourth
    // is the viewport height.
    glUniform4f(glGetUniformLocation(program, "sprite"), layout.psize != ~0u ? 1.0f : 0.0f,
                AsFloat(rs_[RS_POINTSIZE]), rs_[RS_POINTSCALEENABLE] ? 1.0f : 0.0f, float(viewport_.height));
    glUniform3f(glGetUniformLocation(program, "scale"), AsFloat(rs_[RS_POINTSCALE_A]),
                AsFloat(rs_[RS_POINTSCALE_B]), AsFloat(rs_[RS_POINTSCALE_C]));
    // The upper limit is the smaller of the state and the device's maximum, but never below one
    // pixel.
    glUniform2f(glGetUniformLocation(program, "limits"), AsFloat(rs_[RS_POINTSIZE_MIN]), std::fmax(1.0f, most));
}

void GlDevice::FreeBuiltinPrograms()
{
    for (auto &entry : builtins_) {
        // Entries of 0 record programs that failed to link; there is nothing to delete for them.
        if (entry.second != 0) {
            glDeleteProgram(entry.second);
        }
    }
    builtins_.clear();
    stageprogram_[0] = stageprogram_[1] = 0;
}

uint32_t GlDevice::TextureMemory()
{
    // What the driver says, where it has a memory query (KiB): NVX, then ATI.
    const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    // Four values, because the ATI query writes four; the first is the one used. It stays 0 when
    // the driver has neither extension.
    GLint kib[4] = {0, 0, 0, 0};
    if (ext != nullptr && std::strstr(ext, "GL_NVX_gpu_memory_info") != nullptr) {
        glGetIntegerv(0x9049, kib);   // current available video memory
    } else if (ext != nullptr && std::strstr(ext, "GL_ATI_meminfo") != nullptr) {
        glGetIntegerv(0x87FC, kib);   // texture free memory
    }
    // Clears any error a query left behind, so that a later glGetError check doesn't blame its own
    // calls for it.
    glGetError();
    // From KiB to bytes in 64 bits, then capped: 8 GiB is 8388608 KiB and would overflow 32 bits,
    // so it is reported as 0xFFFFFFFF. A negative value counts as 0.
    return uint32_t(std::min<uint64_t>(uint64_t(std::max(0, kib[0])) * 1024, 0xFFFFFFFFu));
}

Result GlDevice::DoClear(uint32_t count, const Rect *rects, uint32_t flags, uint32_t colour, float z,
                         uint32_t stencil)
{
    // Rebuilds stale buffers before fbdepth_ is read, and sends pending state first so that the
    // masks opened below aren't overwritten.
    Sync(CurrentLayout());
    GLbitfield mask = 0;
    if (flags & CLEAR_TARGET) {
        GLfloat c[4];
        Argb(colour, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        // GL clears through the write masks, so each mask is opened for the part being cleared;
        // otherwise a disabled colour or depth write would block the clear.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & CLEAR_ZBUFFER) && fbdepth_ != 0) {
        glClearDepth(z);
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & CLEAR_STENCIL) && StencilBits(fbdepth_) != 0) {
        glClearStencil(GLint(stencil));
        glStencilMask(0xFFFFFFFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    const Viewport &v = viewport_;
    const Rect whole{int32_t(v.x), int32_t(v.y), int32_t(v.x + v.width), int32_t(v.y + v.height)};
    if (count == 0 || rects == nullptr) {
        count = 1;
        rects = &whole;
    }
    for (uint32_t i = 0; i < count && mask != 0; i++) {
        // A rectangle is cut to the viewport: with a viewport from 100 to 300, one from 250 to 400
        // clears 250 to 300. One that lies outside ends up empty and is skipped.
        const int32_t l = std::max(rects[i].left, whole.left), t = std::max(rects[i].top, whole.top);
        const int32_t r = std::min(rects[i].right, whole.right), b = std::min(rects[i].bottom, whole.bottom);
        if (r > l && b > t) {
            glScissor(l, t, r - l, b - t);
            glClear(mask);
        }
    }
    // The masks and the scissor no longer match the kept states, so the next Sync must send those
    // groups again.
    dirty_ |= DIRTY_BLEND | DIRTY_DEPTH | DIRTY_STENCIL | DIRTY_VIEWPORT;
    return OK;
}

Result GlDevice::DoPresent()
{
    Sync(CurrentLayout());
    int w = 0, h = 0;
    // The drawable's size in pixels may differ from the back buffer's; the copy then stretches to
    // fit.
    SDL_GL_GetDrawableSize(sdl_, &w, &h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test applies to blits too and would cut the picture to the last viewport.
    glDisable(GL_SCISSOR_TEST);
    // Our row 0 is the top; the window's is the bottom.
    glBlitFramebuffer(0, 0, GLint(fbwidth_), GLint(fbheight_), 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(sdl_);
    glEnable(GL_SCISSOR_TEST);
    // Sets both the read and the draw target back to the back buffer, as the drawing code expects
    // it to be bound.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    return OK;
}

Result GlDevice::DoRead(int32_t x, int32_t y, uint32_t w, uint32_t h, void *dest, uint32_t pitch)
{
    Sync(CurrentLayout());
    // Read after Sync, which may have rebuilt the buffer in another format.
    const uint32_t bpp = fbformat_ == FMT_R5G6B5 ? 2 : 4;
    // GL takes the row length in pixels, so the pitch must hold a whole number of them and at
    // least w. For 32-bit pixels a pitch of 512 is a row length of 128.
    if (pitch < w * bpp || pitch % bpp != 0) {
        return ERR_INVALID_CALL;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / bpp));
    if (bpp == 2) {
        // Rows come out top first without a flip, because the clip control already puts the top
        // row at 0.
        glReadPixels(x, y, GLsizei(w), GLsizei(h), GL_RGB, GL_UNSIGNED_SHORT_5_6_5, dest);
    } else {
        glReadPixels(x, y, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, dest);
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return glGetError() == GL_NO_ERROR ? OK : ERR_INVALID_CALL;
}

Result GlDevice::DoCreateTexture(Texture *t)
{
    glGenTextures(1, &t->name);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t->name);
    const GLint internal = t->format == FMT_R5G6B5 ? GL_RGB565 : t->format == FMT_X8R8G8B8 ? GL_RGB8 : GL_RGBA8;
    for (uint32_t l = 0; l < t->levels; l++) {
        // A side stops shrinking at 1: level 7 of a 256 by 64 texture is 2 by 1.
        const GLsizei w = GLsizei(std::max(1u, t->width >> l)), h = GLsizei(std::max(1u, t->height >> l));
        if (t->format == FMT_R5G6B5) {
            glTexImage2D(GL_TEXTURE_2D, GLint(l), internal, w, h, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, nullptr);
        } else {
            glTexImage2D(GL_TEXTURE_2D, GLint(l), internal, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        }
    }
    // GL otherwise expects a chain down to 1 by 1 and treats a shorter one as incomplete under
    // mipmapping filters.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t->levels - 1));
    // The new texture has taken the place of stage 0's on unit 0, so the stages must bind theirs
    // again.
    stagedirty_ = ~0u;
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &t->name);
        return ERR_OUT_OF_VIDEO_MEMORY;
    }
    return OK;
}

void GlDevice::DoReleaseTexture(Texture *t)
{
    glDeleteTextures(1, &t->name);
    // GL unbinds a deleted texture from the current context and may hand out its name again, so
    // the bindings are renewed.
    stagedirty_ = ~0u;
}

Result GlDevice::DoUpload(Texture *t, uint32_t level, const void *texels, uint32_t pitch)
{
    const uint32_t bpp = t->format == FMT_R5G6B5 ? 2 : 4;
    const GLsizei w = GLsizei(std::max(1u, t->width >> level)), h = GLsizei(std::max(1u, t->height >> level));
    // The same rule as in DoRead: the pitch covers a full row of this level and is a whole number
    // of pixels.
    if (pitch < uint32_t(w) * bpp || pitch % bpp != 0) {
        return ERR_INVALID_CALL;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t->name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / bpp));
    if (bpp == 2) {
        glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, w, h, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, texels);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels);
    }
    // Set back to 0, meaning tightly packed, because the row length would otherwise apply to later
    // uploads too.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    stagedirty_ = ~0u;
    return OK;
}

void GlDevice::DoGamma()
{
    // Only some drivers take a ramp (mostly full screen); a refusal is not an error.
    SDL_SetWindowGammaRamp(sdl_, gamma_.red, gamma_.green, gamma_.blue);
}

// Draws n triangles with a fixed state set directly in GL, going round Sync, and returns one
// pixel. Vertices are 24 bytes: a position of three floats, a colour word at 12 and two texture
// coordinates at 16. Without a texture the white texel is used.
Result GlDevice::DoReference(Texture *t, const Matrix &m, const void *v, uint32_t n, uint32_t perdraw,
                             uint32_t *pixel)
{
    if (stale_) {
        BuildBackBuffer();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, GLsizei(fbwidth_), GLsizei(fbheight_));
    glScissor(0, 0, GLsizei(fbwidth_), GLsizei(fbheight_));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
    glFogf(GL_FOG_START, 1.0f);
    glFogf(GL_FOG_END, 50.0f);
    const GLfloat fog[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glFogfv(GL_FOG_COLOR, fog);
    for (uint32_t s = 1; s < MAX_STAGES; s++) {
        glActiveTexture(GL_TEXTURE0 + s);
        glDisable(GL_TEXTURE_2D);
    }
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t ? t->name : white_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glSamplerParameteri(samplers_[0], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(samplers_[0], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const auto *bytes = static_cast<const uint8_t *>(v);
    glVertexPointer(3, GL_FLOAT, 24, bytes);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 24, bytes + 12);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    glDisableClientState(GL_FOG_COORD_ARRAY);
    for (uint32_t s = 1; s < MAX_STAGES; s++) {
        glClientActiveTexture(GL_TEXTURE0 + s);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 24, bytes + 16);
    // n and perdraw count triangles, and perdraw must not be 0 as it is the step. With n = 10 and
    // perdraw = 4 the draws hold 4, 4 and 2 triangles and start at vertices 0, 12 and 24.
    for (uint32_t first = 0; first < n; first += perdraw) {
        glDrawArrays(GL_TRIANGLES, GLint(first * 3), GLsizei(std::min(perdraw, n - first) * 3));
    }
    // Reading a pixel back makes GL finish the draws before the call returns.
    glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixel);
    // The arrays were set past the records in arrays_, so these are dropped. Resetting the last
    // format then makes the next DoDraw mark lighting, fog and stages dirty.
    ForgetArrays();
    lastfvf_ = ~0u;
    lastdecl_ = nullptr;
    pretransformed_ = false;
    return OK;
}

}  // namespace

// The constructor makes no GL calls; the context and the GL objects come into being in Start. The
// object is allocated with new and handed over to the caller.
Device *NewGlDevice(Window *window, const Caps &caps, const PresentParameters &params)
{
    return new GlDevice(window, caps, params);
}

}  // namespace gpu
