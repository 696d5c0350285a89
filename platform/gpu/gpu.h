// The GPU layer: one device over one OpenGL compatibility context, shaped after what the
// rendering code calls. The system part lists adapters and their modes (from SDL, or a
// configured fake list for tests) and creates the device; the device takes render, stage
// and sampler states, transforms, material and lights, clears, draws and presents. Two
// back-ends: OpenGL, and a recording one that runs without GL and logs every call.
// Device loss never happens under GL; it is simulated so the release and restore paths run.
// Threads: every device call runs under one device lock; the GL context moves to another
// thread only when the lock changes hands: a thread that wants it waits until the holder's
// next unlock, where the holder lets it go. A thread that stops calling while it holds the
// context (a thread that ends, or waits for another drawing thread) calls ReleaseContext
// first; device creation does it for the thread that creates.
// Sections: system and adapters, fake adapters, windows, device, recording, textures.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "platform/gpu/types.h"
#include "platform/gpu/resources.h"

namespace gpu {

class Device;
struct Texture;

// ---- system and adapters --------------------------------------------------------------

bool CreateSystem();                 // false when the host has no video
void ReleaseSystem();
bool SystemExists();
uint32_t GetAdapterCount();
Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier *out);
Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode *out);
uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format);
Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode *out);
Result CheckDeviceType(uint32_t adapter, uint32_t devtype, uint32_t displayformat,
                       uint32_t backbufferformat, bool windowed);
Result CheckDeviceFormat(uint32_t adapter, uint32_t devtype, uint32_t adapterformat,
                         uint32_t usage, uint32_t rtype, uint32_t format);
Result CheckDepthStencilMatch(uint32_t adapter, uint32_t devtype, uint32_t adapterformat,
                              uint32_t targetformat, uint32_t depthformat);
Result GetDeviceCaps(uint32_t adapter, uint32_t devtype, Caps *out);
// Makes the device; on success *out holds it and the caller owns one reference.
Result CreateDevice(uint32_t adapter, uint32_t devtype, Window *window, uint32_t behaviour,
                    PresentParameters *params, Device **out);
uint32_t CreatedDeviceCount();       // devices created since the system was made (tests)

// ---- fake adapters (tests) -------------------------------------------------------------

enum class Backend { Gl, Recording };

struct FakeAdapter {
    std::string description;
    DisplayMode desktop{640, 480, 60, FMT_X8R8G8B8};
    std::vector<DisplayMode> modes;          // reported per format as listed
    uint32_t devtypes = 0x2;                 // bit n: device type n exists (HAL = bit 1)
    std::vector<uint32_t> backformats{FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R5G6B5};
    std::vector<uint32_t> depthformats{FMT_D16, FMT_D24X8, FMT_D24S8};
    uint32_t devcaps = DEVCAPS_HWTRANSFORMANDLIGHT;
    uint32_t texturecaps = PTEXTURECAPS_ALPHA;
    uint32_t rastercaps = 0;
    uint32_t caps2 = 0;
    uint32_t stages = 8;
};

struct FakeSystem {
    std::vector<FakeAdapter> adapters;
    // Creation is refused (ERR_NOT_AVAILABLE) when this answers true.
    std::function<bool(uint32_t adapter, uint32_t devtype, const PresentParameters &)> refuse;
    Backend backend = Backend::Recording;
};

// The texture memory a device reports when its driver has no memory query (bytes;
// 256 MiB unless set).
void SetTextureMemoryFigure(uint32_t bytes);

// Replaces the host's adapters with a copy of config until called with null.
void UseFakeAdapters(const FakeSystem *config);
// The back-end devices are made with when the host's adapters are used.
void SetBackend(Backend backend);

// ---- windows -------------------------------------------------------------------------------

// The main window: an SDL window that can carry the GL context. Null on failure.
Window *CreateMainWindow(const char *title, int width, int height, bool hidden);
const char *WindowSystemError();   // the window system's own words for its last failure
void DestroyMainWindow(Window *window);
void GetWindowPosition(Window *window, int *x, int *y);
void PlaceWindow(Window *window, int x, int y, int width, int height);
void ShowPointer(bool show);
bool IsPointerShown();
void ShowMainWindow(Window *window);
// Borderless, and full screen at the mode's size and refresh (Hz, 0 any) unless windowed;
// a window of that size when windowed.
void SetWindowMode(Window *window, bool windowed, int width, int height, int refresh);
struct WindowState {
    bool fullscreen, bordered, shown;
    int width, height;       // pixels
};
WindowState GetWindowState(Window *window);   // all clear for no window

// ---- device ----------------------------------------------------------------------------------

enum class CallKind : uint32_t {
    RenderState, StageState, SamplerState, Transform, Material, Light, LightEnable,
    Viewport, Clear, BeginScene, EndScene, Present, Draw, Fvf, VertexShader,
    VertexDeclaration, Texture, ClipStatus, GammaRamp, Reset, TestCooperativeLevel,
    WindowMode,     // index windowed, state width, value height, extra[0] refresh
};

// One logged call: which, stage or index, state, value, and up to four more words
// (viewport or clear rectangle, primitive counts, the first row of a matrix).
struct Call {
    CallKind kind;
    uint32_t index;
    uint32_t state;
    uint32_t value;
    uint32_t extra[4];
};

struct VertexElement { uint16_t stream, offset; uint8_t type, method, usage, usageindex; };
struct VertexDeclaration;

class Device {
public:
    virtual ~Device();
    void AddRef();
    Result Release();                           // OK; the last release destroys the device

    Backend GetBackend() const { return backend_; }
    const Caps &GetCaps() const { return caps_; }
    const PresentParameters &GetPresentParameters() const { return params_; }

    // Frames.
    Result BeginScene();
    Result EndScene();
    Result Present();                           // ERR_DEVICE_LOST while lost
    Result Clear(uint32_t count, const Rect *rects, uint32_t flags, uint32_t colour,
                 float z, uint32_t stencil);
    Result TestCooperativeLevel();
    Result Reset(PresentParameters *params);
    // Bytes: what the driver reports where it has a memory query, else the configured figure.
    uint32_t GetAvailableTextureMem();

    // States: each is kept and sent to GL before the next draw that needs it.
    Result SetRenderState(uint32_t state, uint32_t value);
    uint32_t GetRenderState(uint32_t state) const;
    Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
    uint32_t GetTextureStageState(uint32_t stage, uint32_t state) const;
    Result SetSamplerState(uint32_t stage, uint32_t state, uint32_t value);
    uint32_t GetSamplerState(uint32_t stage, uint32_t state) const;
    Result SetTransform(uint32_t which, const Matrix *m);
    Result GetTransform(uint32_t which, Matrix *m) const;
    Result SetViewport(const Viewport *vp);
    Viewport GetViewport() const { return viewport_; }
    Result SetMaterial(const Material *m);
    Result SetLight(uint32_t index, const Light *light);
    Result LightEnable(uint32_t index, bool on);
    Result SetClipStatus(uint32_t unionflags, uint32_t intersection);
    void SetGammaRamp(uint32_t swapchain, uint32_t flags, const GammaRamp *ramp);
    const GammaRamp &GetGammaRamp() const { return gamma_; }

    // Vertices.
    Result SetFVF(uint32_t fvf);
    uint32_t GetFVF() const { return fvf_; }
    // Only null: no vertex program at all, so that a GLSL program left bound by an earlier
    // pass no longer runs; a pixel program stays bound.
    Result SetVertexShader(void *shader);
    Result CreateVertexDeclaration(const VertexElement *elements, uint32_t count,
                                   VertexDeclaration **out);
    void ReleaseVertexDeclaration(VertexDeclaration *decl);
    // The declaration's layout is in force for the following draws, until SetFVF.
    Result SetVertexDeclaration(VertexDeclaration *decl);
    VertexDeclaration *GetVertexDeclaration() const { return decl_; }
    // Draws primitives from memory in the current vertex format.
    Result DrawPrimitiveUP(uint32_t type, uint32_t primitives, const void *vertices, uint32_t stride);

    // Textures (the formats A8R8G8B8, X8R8G8B8 and R5G6B5 so far).
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                         uint32_t format, Texture **out);
    void ReleaseTexture(Texture *texture);
    Result UploadTextureLevel(Texture *texture, uint32_t level, const void *texels, uint32_t pitch);
    Result SetTexture(uint32_t stage, Texture *texture);

    // The back buffer, rows top first: ARGB words on 32-bit formats, 565 words on 16-bit.
    Result ReadBackBuffer(int32_t x, int32_t y, uint32_t width, uint32_t height,
                          void *dest, uint32_t pitch);
    // Writes a rectangle of the same pixels into the back buffer, unblended and unclipped
    // by any state (backbuffer.cpp). ERR_NOT_AVAILABLE on the recording back-end.
    Result WriteBackBuffer(int32_t x, int32_t y, uint32_t width, uint32_t height,
                           const void *src, uint32_t pitch);
    // The depth buffer, rows top first: 16-bit words for D16, else 32-bit words with the
    // depth in the top 24 bits (backbuffer.cpp).
    Result ReadDepthBuffer(int32_t x, int32_t y, uint32_t width, uint32_t height,
                           void *dest, uint32_t pitch);

    // ---- recording ----
    void SetLogging(bool on);                   // the recording back-end starts with it on
    const std::vector<Call> &GetLog() const { return log_; }
    void ClearLog() { log_.clear(); }

    // ---- loss simulator ----
    // From now on Present answers ERR_DEVICE_LOST; TestCooperativeLevel answers lost for
    // `lostanswers` calls, then not-reset until Reset restores the device.
    void SimulateDeviceLoss(uint32_t lostanswers = 1);
    bool IsLost() const { return lost_ != 0; }

    // ---- resources (resources.cpp) ----
    // Holds the device (and the GL context) across a group of calls, for loader threads.
    void LockDevice();
    void UnlockDevice();
    Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, uint32_t pool, Buffer **out);
    Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, uint32_t format, uint32_t pool, Buffer **out);
    void ReleaseBuffer(Buffer *buffer);
    Result LockBuffer(Buffer *buffer, uint32_t offset, uint32_t size, void **data, uint32_t flags);
    Result UnlockBuffer(Buffer *buffer);
    Result SetStreamSource(uint32_t stream, Buffer *buffer, uint32_t offset, uint32_t stride);
    Result SetIndices(Buffer *buffer);
    Result DrawPrimitive(uint32_t type, uint32_t start, uint32_t primitives);
    Result DrawIndexedPrimitive(uint32_t type, int32_t basevertex, uint32_t minindex,
                                uint32_t vertices, uint32_t startindex, uint32_t primitives);
    // Any offered format, plain or cube (six faces), managed or a render target.
    Result CreateTextureEx(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                           uint32_t format, uint32_t pool, bool cube, Texture **out);
    void ReleaseTextureEx(Texture *texture);
    // Tight pitch; a render target's level is read from the device first.
    Result LockTextureLevel(Texture *texture, uint32_t face, uint32_t level, const Rect *rect,
                            LockedRect *out, uint32_t flags);
    Result UnlockTextureLevel(Texture *texture, uint32_t face, uint32_t level);
    // Sends a render target's copy of a level (written through a lock) to the device.
    Result WriteTargetLevel(Texture *texture, uint32_t face, uint32_t level);
    Result SetPaletteEntries(uint32_t palette, const PaletteEntry *entries);   // 256 entries
    Result SetCurrentTexturePalette(uint32_t palette);
    // Paletted textures are expanded through the current palette when it changed since.
    Result PrepareTexture(Texture *texture);
    Texture *GetTexture(uint32_t stage) const { return stage < MAX_STAGES ? textures_[stage] : nullptr; }
    Result SetAutoGenFilterType(Texture *texture, uint32_t filter);
    Result GenerateMipSubLevels(Texture *texture);
    // Level 0 (of a face) becomes render target 0; null goes back to the back buffer.
    Result SetRenderTargetTexture(Texture *texture, uint32_t face);
    Texture *GetRenderTargetTexture() const { return target_; }
    Result CreateShader(bool pixel, const char *glsl, Shader **out);
    void ReleaseShader(Shader *shader);
    Result SetShader(bool pixel, Shader *shader);                // null: the fixed stage
    Result SetShaderConstantF(bool pixel, uint32_t start, const float *data, uint32_t count);

    // Lets the GL context go from the calling thread (a thread that stops drawing).
    void ReleaseContext();
    // The GL program of the bound GLSL stages, 0 for none (resources.cpp).
    uint32_t GetBoundProgram() const;
    bool IsVertexProgramBound() const;

    // ---- benchmark reference ----
    // Clears, draws `triangles` triangles of XYZ, diffuse, one texture set (24 bytes each)
    // with the texture, linear fog and depth test through plain GL calls, `perdraw`
    // triangles a draw call, and reads one pixel back: the same frame the device draws,
    // without the device. ERR_NOT_AVAILABLE on the recording back-end.
    Result DrawReferenceFrame(Texture *texture, const Matrix &worldviewproj, const void *vertices,
                              uint32_t triangles, uint32_t perdraw, uint32_t *pixel);

protected:
    Device(Backend backend, Window *window, const Caps &caps, const PresentParameters &params);
    void Record(CallKind kind, uint32_t index, uint32_t state, uint32_t value,
                uint32_t e0 = 0, uint32_t e1 = 0, uint32_t e2 = 0, uint32_t e3 = 0);
    void Enter(bool gl);
    void Leave();
    void AdoptContext();              // the context was just made current on this thread
    void ApplyWindowMode();           // the window as the present parameters ask
    friend class Lock;
    friend class ResourceLock;

    // Back-end hooks, called under the lock with the context bound when gl is set.
    virtual bool Start() { return true; }
    virtual void Stop() {}
    virtual void BindContext() {}
    virtual void UnbindContext() {}
    virtual Result DoClear(uint32_t count, const Rect *rects, uint32_t flags, uint32_t colour,
                           float z, uint32_t stencil) { return OK; }
    virtual Result DoPresent() { return OK; }
    virtual Result DoReset() { return OK; }
    virtual Result DoDraw(uint32_t type, uint32_t vertices, const void *data, uint32_t stride) { return OK; }
    virtual Result DoCreateTexture(Texture *t) { return OK; }
    virtual void DoReleaseTexture(Texture *t) {}
    virtual Result DoUpload(Texture *t, uint32_t level, const void *texels, uint32_t pitch) { return OK; }
    virtual Result DoRead(int32_t x, int32_t y, uint32_t w, uint32_t h, void *dest, uint32_t pitch) { return ERR_NOT_AVAILABLE; }
    virtual void DoGamma() {}
    virtual uint32_t TextureMemory() { return 0; }   // bytes the driver reports, 0 unknown
    virtual Result DoReference(Texture *t, const Matrix &m, const void *v, uint32_t n, uint32_t perdraw,
                               uint32_t *pixel) { return ERR_NOT_AVAILABLE; }

    friend Result CreateDevice(uint32_t, uint32_t, Window *, uint32_t, PresentParameters *, Device **);

    Backend backend_;
    Window *window_;
    Caps caps_;
    PresentParameters params_;
    uint32_t refs_ = 1;
    bool logging_ = false;
    std::vector<Call> log_;

    // The states as the caller set them; `dirty_` holds the groups GL has not seen yet.
    uint32_t rs_[RS_COUNT];
    uint32_t tss_[MAX_STAGES][TSS_COUNT];
    uint32_t samp_[MAX_STAGES][SAMP_COUNT];
    Matrix world_, view_, proj_, texmat_[MAX_STAGES];
    Material material_;
    Light lights_[8];
    bool lighton_[8];
    Viewport viewport_;
    GammaRamp gamma_;
    uint32_t fvf_ = 0;
    VertexDeclaration *decl_ = nullptr;   // in force instead of fvf_ when set
    Texture *textures_[MAX_STAGES];
    uint32_t dirty_ = ~0u;
    uint32_t stagedirty_ = ~0u;       // bit n: stage n's states or texture changed
    uint32_t sampdirty_ = ~0u;
    bool inscene_ = false;

    // Loss simulator: 0 fine, 1 lost (answers lost), 2 lost (answers not reset).
    uint32_t lost_ = 0;
    uint32_t lostanswers_ = 0;

private:
    struct LockState;
    LockState *lock_;
    struct ResourceState;
    struct ResourceHolder {            // freed with the device (resources.cpp)
        ResourceState *state = nullptr;
        ~ResourceHolder();
    };
    ResourceHolder res_;
    Texture *target_ = nullptr;
};

// Groups of state the GL back-end sends together.
enum : uint32_t {
    DIRTY_BLEND = 1 << 0, DIRTY_DEPTH = 1 << 1, DIRTY_ALPHATEST = 1 << 2, DIRTY_CULL = 1 << 3,
    DIRTY_FOG = 1 << 4, DIRTY_LIGHTING = 1 << 5, DIRTY_RASTER = 1 << 6, DIRTY_TRANSFORM = 1 << 7,
    DIRTY_MATERIAL = 1 << 8, DIRTY_LIGHTS = 1 << 9, DIRTY_STENCIL = 1 << 10,
    DIRTY_VIEWPORT = 1 << 11, DIRTY_TFACTOR = 1 << 12, DIRTY_POINT = 1 << 13,
};

// ---- textures -----------------------------------------------------------------------------------

struct Texture {
    uint32_t width, height, levels;    // level 0 size in texels
    uint32_t format;
    uint32_t usage;
    uint32_t bytes;                    // all levels
    uint32_t name;                     // the GL texture, 0 on the recording back-end
    uint32_t pool = 0;                 // CreateTextureEx: Pool
    bool cube = false;
    void *levelsdata = nullptr;        // CreateTextureEx: the layer's copy of every level
};

}  // namespace gpu
