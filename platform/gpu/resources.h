// The device's resources beside textures' first form: vertex and index buffers, textures and
// cube textures in every offered format, level locks, render targets, the palette, mip
// generation, the environment-map renderer and GLSL shader objects. Buffers and texture
// levels keep a copy in main memory (the managed pool), so locks, read-back and restoring
// after a loss need no GL; the GL side is refreshed on unlock.
// Sections: records, format helpers, environment maps, test hooks.
#pragma once
#include <cstdint>
#include <vector>
#include "platform/gpu/types.h"

namespace gpu {

class Device;
struct Texture;

// ---- records ------------------------------------------------------------------------------

enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2, POOL_SCRATCH = 3 };

constexpr uint32_t USAGE_WRITEONLY = 0x8;
constexpr uint32_t USAGE_SOFTWAREPROCESSING = 0x10;
constexpr uint32_t USAGE_DYNAMIC = 0x200;
constexpr uint32_t USAGE_AUTOGENMIPMAP = 0x400;

constexpr uint32_t LOCK_READONLY = 0x10;
constexpr uint32_t LOCK_DISCARD = 0x2000;
constexpr uint32_t LOCK_NOOVERWRITE = 0x1000;
constexpr uint32_t LOCK_NOSYSLOCK = 0x800;

constexpr uint32_t FMT_INDEX16 = 101;
constexpr uint32_t FMT_INDEX32 = 102;

// The six faces of a cube texture, in the designed order.
enum CubeFace : uint32_t {
    FACE_POSITIVE_X = 0, FACE_NEGATIVE_X, FACE_POSITIVE_Y, FACE_NEGATIVE_Y, FACE_POSITIVE_Z,
    FACE_NEGATIVE_Z,
};

// A vertex or index buffer: its bytes live here; draws read them from memory.
struct Buffer {
    uint32_t bytes;
    uint32_t usage;
    uint32_t format;      // the vertex format word, or FMT_INDEX16 / FMT_INDEX32
    uint32_t pool;
    bool index;
    bool locked;
    std::vector<uint8_t> data;
};

struct LockedRect {
    int32_t pitch;        // bytes from one row to the next (one block row for DXT)
    void *bits;
};

struct PaletteEntry { uint8_t red, green, blue, flags; };   // flags is the alpha

// A compiled GLSL stage. The device's float constants reach it as the uniform array "vc"
// (vertex) or "pc" (pixel) of vec4, as many as the program declares.
struct Shader {
    bool pixel;
    uint32_t name;        // GL shader object, 0 on the recording back-end
};

// ---- format helpers ------------------------------------------------------------------------

bool IsCompressedFormat(uint32_t format);                 // DXT1-DXT5
// Bytes of one level; DXT levels count whole 4x4 blocks.
uint32_t LevelBytes(uint32_t format, uint32_t width, uint32_t height);
uint32_t LevelPitch(uint32_t format, uint32_t width);     // one row (one block row for DXT)
// The texture formats the device takes; refused ones must be converted by the caller.
bool IsTextureFormatOffered(uint32_t format, uint32_t usage);
// The nearest size, level count and format the device takes, as the texture helpers give
// them: sides at most the maximum size, levels at most the full chain.
Result CheckTextureRequirements(const Device *device, uint32_t *width, uint32_t *height,
                                uint32_t *levels, uint32_t usage, uint32_t *format, bool cube);

// ---- environment maps ----------------------------------------------------------------------

// Renders the six faces of a cube (or, for a plain texture, a sphere map made from an
// internal cube) of one size. Begin/Face/End bracket the caller's drawing of each face.
struct EnvMapRenderer;
Result CreateRenderToEnvMap(Device *device, uint32_t size, uint32_t levels, uint32_t format,
                            bool depthstencil, uint32_t depthformat, EnvMapRenderer **out);
void ReleaseRenderToEnvMap(EnvMapRenderer *r);
Result EnvMapBeginCube(EnvMapRenderer *r, Texture *cube);
Result EnvMapBeginSphere(EnvMapRenderer *r, Texture *sphere);
Result EnvMapFace(EnvMapRenderer *r, uint32_t face, uint32_t mipfilter);
Result EnvMapEnd(EnvMapRenderer *r, uint32_t mipfilter);

// ---- test hooks -------------------------------------------------------------------------------

// Formats the device refuses from now on, on top of those it never offers (tests).
void SetRefusedTextureFormats(const std::vector<uint32_t> &formats);

}  // namespace gpu
