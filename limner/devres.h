// The rest of the device layer: vertex formats and draws from memory, vertex and index
// buffers with their memory counters, shader objects, the device side of textures
// (creation with format fallback, upload, read-back, palettes, render targets, mip
// generation), environment-map rendering and the frame-buffer statistics.
// Sections: vertex formats, draws from memory, buffers, shaders, textures, environment
// maps, statistics, the device lock.
#pragma once
#include <cstdint>
#include "limner/raster.h"
#include "platform/gpu/gpu.h"

struct T_TEXTURE;
struct T_TEX_VERTEX;

// ---- vertex formats --------------------------------------------------------------------

constexpr uint32_t FVF_SCREEN = 0x2C4;          // 40 bytes: x y z rhw, colour, specular, two pairs
constexpr uint32_t FVF_SCREEN_TEX = 0x144;      // 28 bytes
constexpr uint32_t FVF_SCREEN_CUBE = 0x10144;   // 32 bytes
constexpr uint32_t FVF_WORLD_TEX = 0x142;       // 24 bytes

void SetFixedVertexFormat();
void SetScreenTexVertexFormat();
void SetScreenCubeVertexFormat();
void SetWorldTexVertexFormat();
void SetVertexFormat(uint32_t fvf);
void SetDefaultVertexDeclaration();

// ---- draws from memory ------------------------------------------------------------------

// The 40-byte screen vertex the draws from memory take.
struct T_DEVICE_VERTEX {
    float x, y, z, rhw;
    uint32_t colour, specular;
    float u0, v0, u1, v1;
};
static_assert(sizeof(T_DEVICE_VERTEX) == 40);

void DrawPointUP(T_DEVICE_VERTEX *v);
void DrawLineUP(T_DEVICE_VERTEX *a, T_DEVICE_VERTEX *b);
void DrawTriangleUP(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c);
void DrawWireTriangleUP(T_DEVICE_VERTEX *a, T_DEVICE_VERTEX *b, T_DEVICE_VERTEX *c);
// The same three for transformed vertices, as the clipper hands them.
void DrawPointUP(T_TEX_VERTEX *v);
void DrawLineUP(T_TEX_VERTEX *a, T_TEX_VERTEX *b);
void DrawWireTriangleUP(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c);
void DrawFanUP(void *vertices, uint32_t count, uint32_t stride);
void DrawTriangleListUP(void *vertices, uint32_t count, uint32_t stride);
void DrawLineListUP(void *vertices, uint32_t count, uint32_t stride);
void DrawVertexBufferPrimitive(uint32_t type, uint32_t start, uint32_t count);
void DrawIndexedVertexBufferPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                      uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount);

// ---- buffers ------------------------------------------------------------------------------

gpu::Buffer *AllocVertexBuffer(uint32_t count, uint32_t stride, uint32_t usage, uint32_t fvf, uint32_t pool);
void FreeVertexBuffer(gpu::Buffer *buffer);
bool LockVertexBuffer(gpu::Buffer *buffer, void **data, uint32_t first, uint32_t count, uint32_t stride,
                      uint32_t flags);
void UnlockVertexBuffer(gpu::Buffer *buffer);
// Each record starts with a pointer to three position floats; the rest follows them.
bool WriteVertexBufferIndirect(gpu::Buffer *buffer, void *records, uint32_t count, uint32_t recordSize,
                               uint32_t stride, uint32_t flags);
bool CopyVertexBuffer(gpu::Buffer *source, gpu::Buffer *destination, uint32_t count, uint32_t stride,
                      uint32_t flags);
void SetVertexStream(gpu::Buffer *buffer, uint32_t stride);
gpu::Buffer *AllocIndexBuffer(uint32_t count, uint32_t usage, uint32_t pool);
void FreeIndexBuffer(gpu::Buffer *buffer);
bool LockIndexBuffer(gpu::Buffer *buffer, void **data, uint32_t offset, uint32_t size, uint32_t flags);
bool WriteIndexBuffer(gpu::Buffer *buffer, void *source, uint32_t size, uint32_t flags);
bool CopyIndexBuffer(gpu::Buffer *source, gpu::Buffer *destination, uint32_t size, uint32_t flags);
void SetIndexBuffer(gpu::Buffer *buffer);

// ---- shaders ---------------------------------------------------------------------------------

// The part of a GPU program record the device layer reads and fills: its GLSL text and
// its shader object.
struct T_PROGRAM_SHADER {
    const char *code;              // GLSL text, zero-terminated
    gpu::Shader *shader;           // null until made
};

uint32_t CreateVertexProgramShader(T_PROGRAM_SHADER *program);     // E_FAIL below version 1.1
uint32_t CreateFragmentProgramShader(T_PROGRAM_SHADER *program);
void ReleaseProgramShader(T_PROGRAM_SHADER *program);
void SetVertexProgram(gpu::Shader *shader);                         // null unbinds
void SetFragmentProgram(gpu::Shader *shader);
void SetVertexProgramConstant(uint32_t start, const float *data, uint32_t count);   // vec4s
void SetFragmentProgramConstant(uint32_t start, const float *data, uint32_t count);
uint32_t GetVertexProgramVersion();        // major x 256 + minor
uint32_t GetFragmentProgramVersion();
uint32_t GetTextureOpCaps();

// ---- textures ----------------------------------------------------------------------------------

constexpr uint32_t MAX_TEXTURE_SIDE = 2048;    // texels, every path

gpu::Texture *CreateD3DTexture(T_TEXTURE *t);      // NO_DEVICE_TEXTURE on failure
void ReleaseD3DTexture(gpu::Texture *texture, uint32_t size);
void DownloadTexture(T_TEXTURE *t);
void DownloadTextureRegion(T_TEXTURE *t, T_RPOS *rect);
void ReadBackTexture(T_TEXTURE *t);
// The tools' name of the read-back: the texels into the texture's data (made when missing).
inline void ReadTextureTexels(T_TEXTURE *t) { ReadBackTexture(t); }
void SetTextureSource(uint32_t stage, gpu::Texture *texture);
void SetTexturePalette(const gpu::PaletteEntry *entries);    // 256 entries
void GenerateTextureMipLevels(T_TEXTURE *t);
void SetTextureRenderTarget(T_TEXTURE *t);
void ReleaseRenderTarget();
void RestoreRenderTarget();

// ---- environment maps ----------------------------------------------------------------------------

bool SetEnvMapRenderSize(uint32_t size);     // texels a side; 0 releases
void BeginEnvMapRender(T_TEXTURE *t);
void SetEnvMapFace(uint32_t face);
void EndEnvMapRender();
bool EnvMapRendererExists();                 // the renderer of SetEnvMapRenderSize is made

// ---- statistics -------------------------------------------------------------------------------------

// What this layer counts of its drawing. The frame counters run from one ResetPixelCounters
// to the next (the swaps from one GetGPUPerfStats to the next, as the present follows the
// pass that reads them); the others are what exists now.
struct T_GPU_PERF_STATS_PIXELS {
    uint32_t pixelswritten;
    uint32_t pixelsread;
    uint32_t points;               // drawn this frame
    uint32_t lines;
    uint32_t trianglesprocessed;   // handed to the device
    uint32_t trianglesdrawn;       // the same under GL: no culling count comes back
    uint32_t swaps;
    uint32_t vbdisplayed;          // draws from vertex buffers this frame
    uint32_t vbtotal;              // vertex buffers that exist
    uint32_t vbweight;             // their bytes
    uint32_t texturesvram;         // textures with a device texture
    uint32_t texturestotal;        // textures of the display's list
    uint32_t texturebytes;         // texel bytes uploaded this frame
    uint32_t ibweight;             // bytes of the index buffers that exist
};
void ResetPixelCounters();         // every frame counter but the swaps
void GetGPUPerfStats(T_GPU_PERF_STATS_PIXELS *s);
// Counts primitives of a device primitive type handed to the device (the draws call it).
void CountDrawnPrimitives(uint32_t type, uint32_t count);
void CountPresent();

// ---- the device lock ------------------------------------------------------------------------------

// A loader thread brackets its device work with these: the device is held across the
// group, and the GL context is let go at the end so that the display thread gets it back.
void LockDisplayDevice();
void UnlockDisplayDevice();
