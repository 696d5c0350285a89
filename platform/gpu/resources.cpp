// Buffers, textures in every offered format, level locks, palettes, render targets, mip
// generation and GLSL shaders. Every resource keeps its bytes in main memory in the
// designed layout; GL gets a level when it is unlocked (paletted and A4L4 levels expanded
// here, DXT levels as they are). Render targets are read back from GL when locked.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <map>
#include <mutex>
#include <utility>
#include "platform/gpu/gpu.h"

namespace gpu {

// Holds the device lock with the context bound for one call.
class ResourceLock {
public:
    // Calls nest: ReleaseTextureEx holds this lock while it calls SetRenderTargetTexture, and
    // PrepareTexture while it calls UnlockTextureLevel. Enter must therefore accept a second entry
    // from the thread that already holds the lock.
    explicit ResourceLock(Device &device) : device_(device) { device_.Enter(true); }
    // Leaving in the destructor pairs each Enter with a Leave on the early error returns too.
    ~ResourceLock() { device_.Leave(); }
    ResourceLock(const ResourceLock &) = delete;
    ResourceLock &operator=(const ResourceLock &) = delete;

private:
    Device &device_;
};

// Device state shared by the buffer, palette, target and shader calls. It is created by the first
// setter that needs it, so readers must accept a null pointer. The Buffer and Shader pointers are
// borrowed, and the release calls clear them before the object is deleted.
struct Device::ResourceState {
    Buffer *stream = nullptr;
    uint32_t streamoffset = 0, streamstride = 0;
    Buffer *indices = nullptr;
    std::map<uint32_t, std::vector<PaletteEntry>> palettes;
    uint32_t palette = 0;
    // Starts at 1 while a new texture's serial starts at 0, so a paletted texture that has not yet
    // been expanded with a palette counts as out of date in PrepareTexture.
    uint32_t paletteserial = 1;     // grows whenever the current palette's entries change
    GLuint fbo = 0;
    GLint backbufferfbo = 0;        // the draw framebuffer before a texture became the target
    Shader *shaders[2] = {nullptr, nullptr};
    // Linked programs by vertex and pixel shader name, with 0 for an absent stage: {3, 0} is
    // vertex shader 3 alone.
    std::map<std::pair<GLuint, GLuint>, GLuint> programs;
    GLuint program = 0;
    // Gathered vertices of DrawIndexedPrimitive, kept between draws so that its memory is reused.
    std::vector<uint8_t> scratch;
    std::vector<float> constants[2];   // vertex, pixel: vec4 registers set so far
};

// Defined here because ResourceState is complete only in this file, and deleting it through an
// incomplete type would not run the destructors of its maps and vectors.
Device::ResourceHolder::~ResourceHolder()
{
    delete state;
}

namespace {

// Guards the refused list, which free functions read and replace without holding any device lock.
std::mutex refusedmutex;
std::vector<uint32_t> refused;

// The layer's copy of a texture: one block per face and level.
struct Levels {
    std::vector<std::vector<uint8_t>> blocks;   // face * levels + level
    uint32_t paletteserial = 0;                 // the palette the GL copy was expanded with
    uint32_t autogenfilter = TEXF_LINEAR;
};

// Needs a texture whose levelsdata is set, as CreateTextureEx does; the public calls test for null
// before they come here.
Levels &LevelsOf(Texture *t)
{
    return *static_cast<Levels *>(t->levelsdata);
}

// Halves a side once per level and stops at 1, so a 16 by 4 texture has sides 4 and 1 at level 2,
// and still 1 for the short side at level 4, where 4 >> 4 gives 0.
uint32_t Side(uint32_t size, uint32_t level)
{
    const uint32_t s = size >> level;
    return s != 0 ? s : 1;
}

bool IsDepth(uint32_t format)
{
    return DepthBits(format) != 0;
}

// True only for formats whose texels index a palette. A8R3G3B2 is expanded on upload as well, but
// it doesn't depend on a palette and needs no new upload when one changes.
bool IsPaletted(uint32_t format)
{
    return format == FMT_P8 || format == FMT_A8P8;
}

// How GL takes a format: internal format, upload format and type, and whether the level
// is expanded here to BGRA bytes (1) or luminance-alpha bytes (2) first.
struct GlFormat {
    GLint internal;
    GLenum format, type;
    int expand;
};

// Expects a format that IsTextureFormatOffered accepts. Whatever has no case of its own falls to
// the default and is treated as depth with stencil, so a new colour format needs a case here as
// well as in the offered list.
GlFormat GlFormatOf(uint32_t format)
{
    switch (format) {
    case FMT_A8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0};
    // The X formats get an internal format without alpha, so the unused bits are dropped and
    // sampling reads alpha as 1.
    case FMT_X8R8G8B8: return {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0};
    case FMT_R5G6B5: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0};
    case FMT_X1R5G5B5: return {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0};
    case FMT_A1R5G5B5: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0};
    case FMT_A4R4G4B4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0};
    case FMT_X4R4G4B4: return {GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0};
    case FMT_R3G3B2: return {GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, 0};
    case FMT_A8: return {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, 0};
    case FMT_L8: return {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0};
    case FMT_A8L8: return {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 0};
    case FMT_A4L4: return {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2};
    case FMT_A8R3G3B2: case FMT_P8: case FMT_A8P8:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 1};
    // Bump maps are signed: du in red, dv in green (and w, q after them).
    case FMT_V8U8: return {GL_RG8_SNORM, GL_RG, GL_BYTE, 0};
    case FMT_V16U16: return {GL_RG16_SNORM, GL_RG, GL_SHORT, 0};
    case FMT_Q8W8V8U8: return {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 0};
    // Compressed levels go through glCompressedTexImage2D, which takes no upload format or type,
    // so both stay 0.
    case FMT_DXT1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0};
    // DXT2 and DXT3 have the same block layout and differ only in whether colour is premultiplied
    // by alpha, which GL isn't told. The same holds for DXT4 and DXT5 below.
    case FMT_DXT2: case FMT_DXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0};
    case FMT_DXT4: case FMT_DXT5: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0};
    case FMT_D16: case FMT_D16_LOCKABLE:
        return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 0};
    case FMT_D32: case FMT_D24X8:
        return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 0};
    default:
        return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 0};
    }
}

// Scales a value of the given bit count to 0..255, rounding to nearest by adding half the divisor.
// With 3 bits, 7 gives 255 and 1 gives (255 + 3) / 7 = 36; with 2 bits, 1 gives (255 + 1) / 3 =
// 85.
uint32_t Expand8(uint32_t v, uint32_t bits)
{
    const uint32_t max = (1u << bits) - 1;
    return (v * 255 + max / 2) / max;
}

// The image target for one face, used for uploads, read-back and framebuffer attachment. GL
// numbers the six cube faces consecutively from positive X, so adding the face index selects the
// right one.
GLenum FaceTarget(const Texture *t, uint32_t face)
{
    return t->cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : GLenum(GL_TEXTURE_2D);
}

// The target for the texture as a whole, used for binding, parameters and mip generation, where a
// single cube face is not accepted.
GLenum BindTarget(const Texture *t)
{
    return t->cube ? GLenum(GL_TEXTURE_CUBE_MAP) : GLenum(GL_TEXTURE_2D);
}

}  // namespace

// ---- format helpers --------------------------------------------------------------------------

bool IsCompressedFormat(uint32_t format)
{
    // The codes differ only in their top byte, the digit. The range alone would also admit values
    // that lie between two codes, so the lower three bytes must match those of DXT1.
    return format >= FMT_DXT1 && format <= FMT_DXT5 && (format & 0xFFFFFF) == (FMT_DXT1 & 0xFFFFFF);
}

// Bytes from one row to the next, or from one row of 4 by 4 blocks to the next for DXT. Rows carry
// no padding: a DXT1 level 8 wide has 2 blocks of 8 bytes, so 16, and an R5G6B5 level 3 wide has a
// pitch of 6.
uint32_t LevelPitch(uint32_t format, uint32_t width)
{
    if (IsCompressedFormat(format)) {
        return ((width + 3) / 4) * (format == FMT_DXT1 ? 8 : 16);
    }
    return width * FormatBits(format) / 8;
}

// A partly covered block counts whole, so a 2 by 2 or 1 by 1 DXT1 level still takes 8 bytes.
uint32_t LevelBytes(uint32_t format, uint32_t width, uint32_t height)
{
    if (IsCompressedFormat(format)) {
        return LevelPitch(format, width) * ((height + 3) / 4);
    }
    return LevelPitch(format, width) * height;
}

// The refused list is consulted first and overrides the cases below. Depth formats are offered
// only with depth-stencil usage, the plain colour formats with or without render-target usage, and
// the small, paletted, compressed and bump formats only when the texture is not a render target.
bool IsTextureFormatOffered(uint32_t format, uint32_t usage)
{
    {
        std::lock_guard<std::mutex> guard(refusedmutex);
        if (std::find(refused.begin(), refused.end(), format) != refused.end()) {
            return false;
        }
    }
    if (IsDepth(format)) {
        return (usage & USAGE_DEPTHSTENCIL) != 0;
    }
    switch (format) {
    case FMT_A8R8G8B8: case FMT_X8R8G8B8: case FMT_R5G6B5: case FMT_X1R5G5B5: case FMT_A1R5G5B5:
    case FMT_A4R4G4B4: case FMT_X4R4G4B4:
        return true;
    case FMT_R3G3B2: case FMT_A8: case FMT_L8: case FMT_A8L8: case FMT_A4L4: case FMT_A8R3G3B2:
    case FMT_P8: case FMT_A8P8: case FMT_DXT1: case FMT_DXT2: case FMT_DXT3: case FMT_DXT4:
    case FMT_DXT5: case FMT_V8U8: case FMT_V16U16: case FMT_Q8W8V8U8:
        return (usage & USAGE_RENDERTARGET) == 0;
    default:
        return false;
    }
}

// Adjusts a request in place instead of refusing it: sizes are raised to at least 1, a cube is
// made square by its larger side, and an unoffered format is replaced. Only a null device, width,
// height or format pointer fails; levels may be null.
Result CheckTextureRequirements(const Device *device, uint32_t *width, uint32_t *height,
                                uint32_t *levels, uint32_t usage, uint32_t *format, bool cube)
{
    if (device == nullptr || width == nullptr || height == nullptr || format == nullptr) {
        return ERR_INVALID_CALL;
    }
    const Caps &caps = device->GetCaps();
    uint32_t w = std::max(1u, *width), h = std::max(1u, *height);
    if (cube) {
        w = h = std::max(w, h);
    }
    // Halving keeps a power of two a power of two. With a limit of 2048, a width of 5000 goes to
    // 2500 and then to 1250. Each side shrinks by itself, so the aspect ratio may change.
    while (w > caps.maxtexturewidth) {
        w >>= 1;
    }
    while (h > caps.maxtextureheight) {
        h >>= 1;
    }
    if (!IsTextureFormatOffered(*format, usage)) {
        *format = IsDepth(*format) ? FMT_D24S8 : FMT_A8R8G8B8;
    }
    if (levels != nullptr) {
        uint32_t most = 1;
        // Counts the halvings of the longer side down to 1: 256 gives 9 levels, from 256 to 1.
        for (uint32_t s = std::max(w, h); s > 1; s >>= 1) {
            most++;
        }
        if (*levels == 0 || *levels > most) {
            *levels = most;
        }
    }
    *width = w;
    *height = h;
    return OK;
}

// Replaces the whole list, so an empty vector lifts earlier refusals. Textures that already exist
// are not touched.
void SetRefusedTextureFormats(const std::vector<uint32_t> &formats)
{
    std::lock_guard<std::mutex> guard(refusedmutex);
    refused = formats;
}

// ---- device lock -------------------------------------------------------------------------------

void Device::LockDevice()
{
    Enter(true);
}

void Device::UnlockDevice()
{
    Leave();
}

// ---- buffers -----------------------------------------------------------------------------------

Result Device::CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, uint32_t pool, Buffer **out)
{
    if (out == nullptr || bytes == 0) {
        return ERR_INVALID_CALL;
    }
    // A buffer lives in main memory only and starts zero-filled. No GL object is made, because the
    // draw calls hand its bytes over from memory.
    ResourceLock lock(*this);
    *out = new Buffer{bytes, usage, fvf, pool, false, false, std::vector<uint8_t>(bytes)};
    return OK;
}

Result Device::CreateIndexBuffer(uint32_t bytes, uint32_t usage, uint32_t format, uint32_t pool, Buffer **out)
{
    // Only the two index formats are taken, which lets DrawIndexedPrimitive treat anything that
    // isn't 16-bit as 4 bytes per index.
    if (out == nullptr || bytes == 0 || (format != FMT_INDEX16 && format != FMT_INDEX32)) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    *out = new Buffer{bytes, usage, format, pool, true, false, std::vector<uint8_t>(bytes)};
    return OK;
}

void Device::ReleaseBuffer(Buffer *buffer)
{
    if (buffer == nullptr) {
        return;
    }
    // A bound buffer is unbound before it is deleted. A later draw then fails with
    // ERR_INVALID_CALL instead of reading freed memory.
    ResourceLock lock(*this);
    if (res_.state != nullptr) {
        if (res_.state->stream == buffer) {
            res_.state->stream = nullptr;
        }
        if (res_.state->indices == buffer) {
            res_.state->indices = nullptr;
        }
    }
    delete buffer;
}

Result Device::LockBuffer(Buffer *buffer, uint32_t offset, uint32_t size, void **data, uint32_t flags)
{
    if (buffer == nullptr || data == nullptr) {
        return ERR_INVALID_CALL;
    }
    // Size 0 locks the rest of the buffer.
    if (offset > buffer->bytes || (size != 0 && size > buffer->bytes - offset)) {
        // The size is compared with what remains after the offset, not added to it, so a huge size
        // can't wrap around and pass. In a buffer of 100 bytes with offset 60, a size of 40 is
        // accepted and 41 is refused.
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    buffer->locked = true;
    *data = buffer->data.data() + offset;
    return OK;
}

Result Device::UnlockBuffer(Buffer *buffer)
{
    if (buffer == nullptr) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    // There is nothing to send to GL here: the caller wrote straight into the buffer's own bytes,
    // which the next draw reads.
    buffer->locked = false;
    return OK;
}

Result Device::SetStreamSource(uint32_t stream, Buffer *buffer, uint32_t offset, uint32_t stride)
{
    // Stream 0 is the only one, and an index buffer can't serve as vertices. A null buffer unbinds
    // the stream. The buffer stays the caller's, and a stride of 0 is accepted here but makes
    // draws fail.
    if (stream != 0 || (buffer != nullptr && buffer->index)) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    if (res_.state == nullptr) {
        res_.state = new ResourceState;
    }
    res_.state->stream = buffer;
    res_.state->streamoffset = offset;
    res_.state->streamstride = stride;
    return OK;
}

Result Device::SetIndices(Buffer *buffer)
{
    if (buffer != nullptr && !buffer->index) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    if (res_.state == nullptr) {
        res_.state = new ResourceState;
    }
    res_.state->indices = buffer;
    return OK;
}

Result Device::DrawPrimitive(uint32_t type, uint32_t start, uint32_t primitives)
{
    ResourceLock lock(*this);
    ResourceState *s = res_.state;
    if (s == nullptr || s->stream == nullptr || s->streamstride == 0) {
        return ERR_INVALID_CALL;
    }
    const uint64_t count = VertexCount(type, primitives);
    // Computed in 64 bits so that large start or stride values can't wrap past the check. Offset
    // 0, start 4, 6 vertices and stride 32 end at byte 320, so the buffer must hold at least that
    // many.
    const uint64_t end = s->streamoffset + (uint64_t(start) + count) * s->streamstride;
    if (count == 0 || end > s->stream->bytes) {
        return ERR_INVALID_CALL;
    }
    const uint8_t *first = s->stream->data.data() + s->streamoffset + uint64_t(start) * s->streamstride;
    return DrawPrimitiveUP(type, primitives, first, s->streamstride);
}

Result Device::DrawIndexedPrimitive(uint32_t type, int32_t basevertex, uint32_t minindex,
                                    uint32_t vertices, uint32_t startindex, uint32_t primitives)
{
    ResourceLock lock(*this);
    ResourceState *s = res_.state;
    if (s == nullptr || s->stream == nullptr || s->indices == nullptr || s->streamstride == 0) {
        return ERR_INVALID_CALL;
    }
    const uint32_t count = VertexCount(type, primitives);
    const uint32_t isize = s->indices->format == FMT_INDEX16 ? 2 : 4;
    // Checks the index range alone; the vertices that the indices point at are checked one by one
    // in the loop.
    if (count == 0 || (uint64_t(startindex) + count) * isize > s->indices->bytes) {
        return ERR_INVALID_CALL;
    }
    // The indexed vertices are gathered in index order and drawn from memory.
    const uint32_t stride = s->streamstride;
    // One slot per index, so a vertex used by several primitives is copied each time and the
    // result can be drawn without indices. 36 indices with a stride of 32 take 1152 bytes.
    s->scratch.resize(size_t(count) * stride);
    const uint8_t *idx = s->indices->data.data() + size_t(startindex) * isize;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t index;
        if (isize == 2) {
            uint16_t v;
            // The index bytes sit in a byte array, so memcpy reads them without assuming alignment
            // or breaking aliasing rules.
            std::memcpy(&v, idx + size_t(i) * 2, 2);
            index = v;
        } else {
            std::memcpy(&index, idx + size_t(i) * 4, 4);
        }
        // The base may be negative, so the sum is signed and 64 bits wide: base -4 with index 3
        // gives -1, which the check below refuses, while index 4 gives vertex 0.
        const int64_t vertex = int64_t(basevertex) + index;
        const int64_t at = int64_t(s->streamoffset) + vertex * stride;
        if (vertex < 0 || at + stride > int64_t(s->stream->bytes)) {
            // One index out of range refuses the whole call, and since drawing starts only after
            // the loop, nothing has been drawn by then.
            return ERR_INVALID_CALL;
        }
        std::memcpy(&s->scratch[size_t(i) * stride], s->stream->data.data() + at, stride);
    }
    return DrawPrimitiveUP(type, primitives, s->scratch.data(), stride);
}

// ---- textures -----------------------------------------------------------------------------------

namespace {

// Sends one level of the layer's copy to GL; the texture is bound to unit 0.
void UploadLevel(Texture *t, uint32_t face, uint32_t level, const std::vector<PaletteEntry> *palette,
                 bool storage = false)
{
    // The caller must hold the device lock and have bound this texture on the active unit, since
    // the upload calls below act on the bound texture.
    Levels &l = LevelsOf(t);
    const std::vector<uint8_t> &src = l.blocks[face * t->levels + level];
    const GLsizei w = GLsizei(Side(t->width, level)), h = GLsizei(Side(t->height, level));
    const GLenum target = FaceTarget(t, face);
    const GlFormat g = GlFormatOf(t->format);
    // Rows in the layer's copy are packed without padding. With GL's default alignment of 4, an L8
    // level 3 wide would be read as 4 bytes per row, shearing the image and running past the end
    // of the block.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (IsCompressedFormat(t->format)) {
        glCompressedTexImage2D(target, GLint(level), GLenum(g.internal), w, h, 0, GLsizei(src.size()), src.data());
        return;
    }
    // Render targets at creation and depth levels get storage only: the null pointer makes GL
    // allocate the level with undefined contents, to be filled by drawing.
    if (storage || IsDepth(t->format)) {
        glTexImage2D(target, GLint(level), g.internal, w, h, 0, g.format, g.type, nullptr);
        return;
    }
    if (g.expand == 0) {
        glTexImage2D(target, GLint(level), g.internal, w, h, 0, g.format, g.type, src.data());
        return;
    }
    const size_t texels = size_t(w) * size_t(h);
    std::vector<uint8_t> out(texels * (g.expand == 1 ? 4 : 2));
    for (size_t i = 0; i < texels; i++) {
        if (g.expand == 2) {
            // Luminance is in the low four bits and alpha in the high four. Multiplying by 17 maps
            // 0..15 onto 0..255 exactly, so 0xF3 becomes luminance 51 and alpha 255.
            const uint8_t v = src[i];
            out[i * 2] = uint8_t((v & 0xF) * 17);
            out[i * 2 + 1] = uint8_t((v >> 4) * 17);
            continue;
        }
        // Opaque black is what a P8 texel keeps when there is no palette or its index lies past
        // the palette's end.
        uint8_t b = 0, gr = 0, r = 0, a = 255;
        if (t->format == FMT_A8R3G3B2) {
            // The first byte holds 3 bits of red, 3 of green and 2 of blue from the top down, and
            // the second byte is alpha. 0xE5 splits into 7, 1 and 1, giving red 255, green 36 and
            // blue 85.
            const uint8_t v = src[i * 2];
            r = uint8_t(Expand8(v >> 5, 3));
            gr = uint8_t(Expand8((v >> 2) & 7, 3));
            b = uint8_t(Expand8(v & 3, 2));
            a = src[i * 2 + 1];
        } else {
            const bool withalpha = t->format == FMT_A8P8;
            const uint8_t index = src[i * (withalpha ? 2 : 1)];
            if (palette != nullptr && index < palette->size()) {
                const PaletteEntry &e = (*palette)[index];
                r = e.red;
                gr = e.green;
                b = e.blue;
                // The entry's flags byte serves as alpha for P8.
                a = e.flags;
            }
            if (withalpha) {
                // A8P8 carries alpha in the texel's second byte, which takes the place of the
                // palette's value.
                a = src[i * 2 + 1];
            }
        }
        // Blue goes first because the upload format is GL_BGRA with the reversed packed type,
        // which on a little-endian machine reads bytes in the order blue, green, red, alpha.
        out[i * 4] = b;
        out[i * 4 + 1] = gr;
        out[i * 4 + 2] = r;
        out[i * 4 + 3] = a;
    }
    glTexImage2D(target, GLint(level), g.internal, w, h, 0, g.format, g.type, out.data());
}

}  // namespace

Result Device::CreateTextureEx(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                               uint32_t format, uint32_t pool, bool cube, Texture **out)
{
    if (out == nullptr || width == 0 || height == 0 || width > caps_.maxtexturewidth ||
        height > caps_.maxtextureheight || (cube && width != height)) {
        return ERR_INVALID_CALL;
    }
    if (!IsTextureFormatOffered(format, usage)) {
        return ERR_INVALID_CALL;
    }
    // A side under 4 is padded to a whole block, as the smallest levels are.
    if (IsCompressedFormat(format) && ((width % 4 != 0 && width > 4) || (height % 4 != 0 && height > 4))) {
        // Sides above 4 must be multiples of 4, so 12 passes and 10 is refused, while 1, 2 and 3
        // are accepted.
        return ERR_INVALID_CALL;
    }
    uint32_t most = 1;
    for (uint32_t s = std::max(width, height); s > 1; s >>= 1) {
        most++;
    }
    // Zero asks for the full chain, and a longer request is cut to it: a 64 by 16 texture gets at
    // most 7 levels.
    if (levels == 0 || levels > most) {
        levels = most;
    }
    auto *t = new Texture{width, height, levels, format, usage, 0, 0};
    t->pool = pool;
    t->cube = cube;
    auto *l = new Levels;
    const uint32_t faces = cube ? 6 : 1;
    for (uint32_t f = 0; f < faces; f++) {
        for (uint32_t level = 0; level < levels; level++) {
            const uint32_t n = LevelBytes(format, Side(width, level), Side(height, level));
            // Blocks are appended face by face, which gives the face * levels + level index used
            // everywhere else. For a cube with 3 levels, face 2 level 1 is block 7. No block is
            // added or resized later, so pointers handed out by LockTextureLevel stay valid until
            // the texture is released.
            l->blocks.emplace_back(n);
            t->bytes += n;
        }
    }
    t->levelsdata = l;
    ResourceLock lock(*this);
    if (backend_ == Backend::Gl) {
        // Clears an error left by an earlier call, which the check after the uploads would
        // otherwise blame on this texture.
        glGetError();
        glGenTextures(1, &t->name);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(BindTarget(t), t->name);
        // GL by default expects a chain down to 1 by 1 and treats a shorter one as incomplete when
        // mipmapping. This tells it which level is the last.
        glTexParameteri(BindTarget(t), GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
        for (uint32_t f = 0; f < faces; f++) {
            for (uint32_t level = 0; level < levels; level++) {
                UploadLevel(t, f, level, nullptr, (usage & USAGE_RENDERTARGET) != 0);
            }
        }
        // Binding on unit 0 displaced whatever texture a stage had there, so all stages are marked
        // for renewal. The other methods that bind a texture do the same.
        stagedirty_ = ~0u;
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &t->name);
            delete l;
            delete t;
            return ERR_OUT_OF_VIDEO_MEMORY;
        }
    }
    *out = t;
    return OK;
}

void Device::ReleaseTextureEx(Texture *texture)
{
    if (texture == nullptr) {
        return;
    }
    ResourceLock lock(*this);
    // The texture is dropped as target and from the stages while it still exists. Afterwards
    // drawing goes to the back buffer, with the viewport reset to its size.
    if (target_ == texture) {
        SetRenderTargetTexture(nullptr, 0);
    }
    for (Texture *&bound : textures_) {
        if (bound == texture) {
            bound = nullptr;
        }
    }
    if (backend_ == Backend::Gl && texture->name != 0) {
        glDeleteTextures(1, &texture->name);
        stagedirty_ = ~0u;
    }
    delete static_cast<Levels *>(texture->levelsdata);
    delete texture;
}

Result Device::LockTextureLevel(Texture *texture, uint32_t face, uint32_t level, const Rect *rect,
                                LockedRect *out, uint32_t flags)
{
    if (texture == nullptr || texture->levelsdata == nullptr || out == nullptr ||
        level >= texture->levels || face >= (texture->cube ? 6u : 1u)) {
        return ERR_INVALID_CALL;
    }
    const uint32_t w = Side(texture->width, level), h = Side(texture->height, level);
    // Right and bottom are exclusive, so a rectangle may end exactly at the level's size, but an
    // empty one is refused.
    if (rect != nullptr && (rect->left < 0 || rect->top < 0 || rect->right > int32_t(w) ||
                            rect->bottom > int32_t(h) || rect->left >= rect->right || rect->top >= rect->bottom)) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    std::vector<uint8_t> &block = LevelsOf(texture).blocks[face * texture->levels + level];
    // For a colour target GL holds the current pixels, so the whole level is read back over the
    // memory copy, even if only a rectangle is asked for.
    if (backend_ == Backend::Gl && (texture->usage & USAGE_RENDERTARGET) != 0 && !IsDepth(texture->format)) {
        const GlFormat g = GlFormatOf(texture->format);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(BindTarget(texture), texture->name);
        // The block has no room for row padding, so GL must pack rows tightly or it would write
        // past the end.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTexImage(FaceTarget(texture, face), GLint(level), g.format, g.type, block.data());
        stagedirty_ = ~0u;
    }
    const uint32_t pitch = LevelPitch(texture->format, w);
    size_t at = 0;
    if (rect != nullptr) {
        if (IsCompressedFormat(texture->format)) {
            // Compressed levels are addressed by block, with the corner rounded down to one. In a
            // DXT1 level 16 wide, left 8 and top 4 give 1 * 32 + 2 * 8 = 48.
            at = size_t(rect->top / 4) * pitch + size_t(rect->left / 4) * (texture->format == FMT_DXT1 ? 8 : 16);
        } else {
            at = size_t(rect->top) * pitch + size_t(rect->left) * (FormatBits(texture->format) / 8);
        }
    }
    // The pitch is that of the whole level, even for a rectangle, so the caller steps over the
    // texels outside it.
    out->pitch = int32_t(pitch);
    out->bits = block.data() + at;
    return OK;
}

Result Device::UnlockTextureLevel(Texture *texture, uint32_t face, uint32_t level)
{
    if (texture == nullptr || texture->levelsdata == nullptr || level >= texture->levels ||
        face >= (texture->cube ? 6u : 1u)) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    // Drawn contents live in GL, so unlocking a target must not replace them with the memory copy.
    // WriteTargetLevel is the explicit way to send a colour target's bytes.
    if (backend_ != Backend::Gl || (texture->usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) != 0) {
        return OK;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(BindTarget(texture), texture->name);
    const std::vector<PaletteEntry> *palette = nullptr;
    if (IsPaletted(texture->format) && res_.state != nullptr) {
        auto found = res_.state->palettes.find(res_.state->palette);
        if (found != res_.state->palettes.end()) {
            palette = &found->second;
        }
        // Recorded even if the current palette has no entries yet; setting them later raises the
        // serial, and PrepareTexture then expands the texture again.
        LevelsOf(texture).paletteserial = res_.state->paletteserial;
    }
    UploadLevel(texture, face, level, palette);
    // Only a new level 0 rebuilds the smaller levels, which GL derives from it. Unlocking a
    // smaller level sends just that level.
    if (level == 0 && (texture->usage & USAGE_AUTOGENMIPMAP) != 0 && !IsCompressedFormat(texture->format)) {
        glGenerateMipmap(BindTarget(texture));
    }
    stagedirty_ = ~0u;
    return OK;
}

Result Device::WriteTargetLevel(Texture *texture, uint32_t face, uint32_t level)
{
    // Depth formats are refused because UploadLevel sends no bytes for them and would only
    // reallocate the level.
    if (texture == nullptr || texture->levelsdata == nullptr || level >= texture->levels ||
        face >= (texture->cube ? 6u : 1u) || IsDepth(texture->format)) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    if (backend_ == Backend::Gl) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(BindTarget(texture), texture->name);
        // The storage flag is left at false, so unlike at creation the target's bytes are really
        // sent.
        UploadLevel(texture, face, level, nullptr);
        stagedirty_ = ~0u;
    }
    return OK;
}

Result Device::SetPaletteEntries(uint32_t palette, const PaletteEntry *entries)
{
    if (entries == nullptr) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    if (res_.state == nullptr) {
        res_.state = new ResourceState;
    }
    // Looking the palette up creates it empty if it is new. The size test must come first, so that
    // memcmp doesn't read from an empty vector.
    std::vector<PaletteEntry> &p = res_.state->palettes[palette];
    if (p.size() != 256 || std::memcmp(p.data(), entries, 256 * sizeof(PaletteEntry)) != 0) {
        p.assign(entries, entries + 256);
        // Entries equal to the old ones, or belonging to another palette, leave the serial alone
        // and spare the paletted textures a new expansion. Switching to that other palette raises
        // the serial then.
        if (palette == res_.state->palette) {
            res_.state->paletteserial++;
        }
    }
    return OK;
}

Result Device::SetCurrentTexturePalette(uint32_t palette)
{
    ResourceLock lock(*this);
    if (res_.state == nullptr) {
        res_.state = new ResourceState;
    }
    // Switching away and back raises the serial twice, so a texture prepared in between with the
    // other palette is noticed as out of date.
    if (palette != res_.state->palette) {
        res_.state->palette = palette;
        res_.state->paletteserial++;
    }
    return OK;
}

// Brings a paletted texture up to date with the current palette by sending its levels again
// through UnlockTextureLevel, which looks up the palette and records the serial. Other textures,
// and those whose serial already matches, return at once.
Result Device::PrepareTexture(Texture *texture)
{
    if (texture == nullptr || texture->levelsdata == nullptr || !IsPaletted(texture->format)) {
        return OK;
    }
    ResourceLock lock(*this);
    if (res_.state == nullptr || LevelsOf(texture).paletteserial == res_.state->paletteserial) {
        return OK;
    }
    for (uint32_t f = 0; f < (texture->cube ? 6u : 1u); f++) {
        for (uint32_t level = 0; level < texture->levels; level++) {
            UnlockTextureLevel(texture, f, level);
        }
    }
    return OK;
}

Result Device::SetAutoGenFilterType(Texture *texture, uint32_t filter)
{
    if (texture == nullptr || texture->levelsdata == nullptr) {
        return ERR_INVALID_CALL;
    }
    LevelsOf(texture).autogenfilter = filter;
    return OK;
}

// The smaller levels are built by GL from its own level 0, so for a render target they follow what
// was drawn.
Result Device::GenerateMipSubLevels(Texture *texture)
{
    if (texture == nullptr || texture->levelsdata == nullptr || IsCompressedFormat(texture->format)) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    if (backend_ == Backend::Gl && texture->levels > 1) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(BindTarget(texture), texture->name);
        glGenerateMipmap(BindTarget(texture));
        stagedirty_ = ~0u;
    }
    return OK;
}

Result Device::SetRenderTargetTexture(Texture *texture, uint32_t face)
{
    if (texture != nullptr && ((texture->usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) == 0 ||
                               face >= (texture->cube ? 6u : 1u))) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    if (res_.state == nullptr) {
        res_.state = new ResourceState;
    }
    ResourceState &s = *res_.state;
    if (backend_ == Backend::Gl) {
        if (texture == nullptr) {
            if (target_ != nullptr) {
                glBindFramebuffer(GL_FRAMEBUFFER, GLuint(s.backbufferfbo));
            }
        } else {
            if (s.fbo == 0) {
                glGenFramebuffers(1, &s.fbo);
            }
            // The framebuffer is remembered only when leaving the back buffer. When going from one
            // texture to another, the current binding is this layer's own framebuffer, and saving
            // it would lose the way back.
            if (target_ == nullptr) {
                glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.backbufferfbo);
            }
            glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
            const bool depth = IsDepth(texture->format);
            const GLenum attach = !depth ? GL_COLOR_ATTACHMENT0
                                  : StencilBits(texture->format) != 0 ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                      : GL_DEPTH_ATTACHMENT;
            // The one framebuffer object serves all targets, so an old colour texture is detached
            // first; otherwise it would stay attached beside a new depth texture.
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            glFramebufferTexture2D(GL_FRAMEBUFFER, attach, FaceTarget(texture, face), texture->name, 0);
            // With a depth texture there is no colour image to draw to, and some GL versions call
            // a framebuffer incomplete if its draw buffer names an empty attachment.
            glDrawBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                // If GL can't render to this texture, drawing returns to the back buffer and no
                // texture counts as the target.
                glBindFramebuffer(GL_FRAMEBUFFER, GLuint(s.backbufferfbo));
                target_ = nullptr;
                return ERR_INVALID_CALL;
            }
        }
    }
    target_ = texture;
    // As on the designed device, setting a target sets the viewport to its size.
    if (texture != nullptr) {
        viewport_ = Viewport{0, 0, texture->width, texture->height, 0.0f, 1.0f};
    } else {
        viewport_ = Viewport{0, 0, params_.backbufferwidth, params_.backbufferheight, 0.0f, 1.0f};
    }
    // The viewport was replaced and the target may differ in kind, so these states are marked to
    // be applied again.
    dirty_ |= DIRTY_VIEWPORT | DIRTY_DEPTH | DIRTY_BLEND;
    return OK;
}

// ---- shaders ------------------------------------------------------------------------------------

namespace {

// The program must be the one in use, since glUniform4fv acts on the current program. The values
// go to the array "vc" or "pc", and a shader that doesn't use it gives location -1 and is skipped.
void UploadConstants(GLuint program, bool pixel, const std::vector<float> &constants)
{
    if (program == 0 || constants.empty()) {
        return;
    }
    const GLint at = glGetUniformLocation(program, pixel ? "pc" : "vc");
    if (at >= 0) {
        // Values past the end of the declared array are dropped by GL.
        glUniform4fv(at, GLsizei(constants.size() / 4), constants.data());
    }
}

}  // namespace

Result Device::CreateShader(bool pixel, const char *glsl, Shader **out)
{
    if (glsl == nullptr || out == nullptr) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    auto *s = new Shader{pixel, 0};
    // Without the GL backend the source is not compiled and the name stays 0. A failed compile
    // leaves the caller's pointer unset.
    if (backend_ == Backend::Gl) {
        s->name = glCreateShader(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
        glShaderSource(s->name, 1, &glsl, nullptr);
        glCompileShader(s->name);
        GLint ok = 0;
        glGetShaderiv(s->name, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            glDeleteShader(s->name);
            delete s;
            return ERR_INVALID_CALL;
        }
    }
    *out = s;
    return OK;
}

void Device::ReleaseShader(Shader *shader)
{
    if (shader == nullptr) {
        return;
    }
    ResourceLock lock(*this);
    if (ResourceState *s = res_.state) {
        for (Shader *&bound : s->shaders) {
            if (bound == shader) {
                bound = nullptr;
            }
        }
        // Programs linked with this shader go too. GL may give the freed name to a later shader,
        // and the cache would then return a program linked from the old one.
        for (auto it = s->programs.begin(); it != s->programs.end();) {
            if (backend_ == Backend::Gl && (it->first.first == shader->name || it->first.second == shader->name)) {
                // GL postpones the deletion of a program in use, so it is taken out of use first,
                // and the stored name is cleared so that GetBoundProgram doesn't report it.
                if (s->program == it->second) {
                    glUseProgram(0);
                    s->program = 0;
                }
                glDeleteProgram(it->second);
                it = s->programs.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (backend_ == Backend::Gl && shader->name != 0) {
        glDeleteShader(shader->name);
    }
    delete shader;
}

Result Device::SetShader(bool pixel, Shader *shader)
{
    if (shader != nullptr && shader->pixel != pixel) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    if (res_.state == nullptr) {
        res_.state = new ResourceState;
    }
    ResourceState &s = *res_.state;
    s.shaders[pixel ? 1 : 0] = shader;
    if (backend_ != Backend::Gl) {
        return OK;
    }
    // An absent stage gets name 0, and two absent stages select program 0, which is the
    // fixed-function pipeline.
    const GLuint vs = s.shaders[0] ? s.shaders[0]->name : 0, ps = s.shaders[1] ? s.shaders[1]->name : 0;
    GLuint program = 0;
    if (vs != 0 || ps != 0) {
        // Each pair of shaders is linked on first use and then found here, so switching between
        // known pairs costs no link.
        auto found = s.programs.find({vs, ps});
        if (found != s.programs.end()) {
            program = found->second;
        } else {
            // A program without one stage runs that stage fixed-function.
            program = glCreateProgram();
            if (vs != 0) {
                glAttachShader(program, vs);
            }
            if (ps != 0) {
                glAttachShader(program, ps);
            }
            glLinkProgram(program);
            GLint ok = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &ok);
            if (!ok) {
                glDeleteProgram(program);
                // A failed link empties the slot that was just set, so the unusable pair isn't
                // tried again when the other stage changes.
                s.shaders[pixel ? 1 : 0] = nullptr;
                return ERR_INVALID_CALL;
            }
            s.programs[{vs, ps}] = program;
            // Samplers "tex0" to "tex7" read the texture stages of their number.
            glUseProgram(program);
            // Uniforms belong to the program and keep their values, so the sampler numbers are set
            // only once, after linking. The program must be in use for glUniform1i to reach it.
            for (GLint unit = 0; unit < 8; unit++) {
                const std::string name = "tex" + std::to_string(unit);
                const GLint at = glGetUniformLocation(program, name.c_str());
                if (at >= 0) {
                    glUniform1i(at, unit);
                }
            }
        }
    }
    s.program = program;
    glUseProgram(program);
    // Constants are set on the device but stored by GL per program, so a newly selected program
    // gets all registers set so far.
    UploadConstants(program, false, s.constants[0]);
    UploadConstants(program, true, s.constants[1]);
    return OK;
}

uint32_t Device::GetBoundProgram() const
{
    return res_.state != nullptr ? res_.state->program : 0;
}

// Goes by the vertex slot, not the program, since a program may hold a pixel shader alone.
bool Device::IsVertexProgramBound() const
{
    return res_.state != nullptr && res_.state->shaders[0] != nullptr;
}

Result Device::SetShaderConstantF(bool pixel, uint32_t start, const float *data, uint32_t count)
{
    if (data == nullptr || start + count > 256) {
        return ERR_INVALID_CALL;
    }
    ResourceLock lock(*this);
    if (res_.state == nullptr) {
        res_.state = new ResourceState;
    }
    std::vector<float> &c = res_.state->constants[pixel ? 1 : 0];
    // The array grows to the highest register set, and skipped registers read as zero. Start 4
    // with count 2 needs 6 registers, so 24 floats, and the data goes in from float 16.
    if (c.size() < size_t(start + count) * 4) {
        c.resize(size_t(start + count) * 4);
    }
    std::memcpy(&c[size_t(start) * 4], data, size_t(count) * 4 * sizeof(float));
    if (backend_ == Backend::Gl) {
        // Kept in the state as well as sent, so values set before a shader is chosen reach it
        // through SetShader. With no program bound, UploadConstants does nothing.
        UploadConstants(res_.state->program, pixel, c);
    }
    return OK;
}

}  // namespace gpu
