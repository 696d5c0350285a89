// The device layer of the rendering module: adapters with their device types and screen
// modes, the opening of the screen, the per-adaptor display records, the frame calls and
// the lost device. Everything reaches the GPU through platform/gpu; the records keep the
// designed layout that the launcher reads. Sections: records, the module base, adapters
// and modes, screen opening, frames, activation and loss, format conversion.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "exec/tasks.h"
#include "limner/raster.h"
#include "platform/gpu/gpu.h"

struct T_TEXTURE;

constexpr uint32_t MAX_ADAPTORS = 10;
constexpr uint32_t MAX_ADAPTOR_DEVICES = 5;
constexpr uint32_t MAX_DEVICE_MODES = 150;
constexpr uint32_t MAX_DISPLAY_STAGES = 8;

// Adaptor states.
constexpr uint32_t ADAPTOR_NONE = 0;
constexpr uint32_t ADAPTOR_ACTIVE = 1;
constexpr uint32_t ADAPTOR_DEACTIVATED = 2;

// ---- records ------------------------------------------------------------------------

struct T_DEVICE_MODE {
    uint32_t width, height;        // pixels
    uint32_t format;               // back-buffer format: 21, 22 or 23
    uint32_t refresh;              // Hz
    uint32_t behaviour;            // 0x40 hardware or 0x20 software vertex processing
    uint32_t depthformat;          // depth-stencil format chosen for the back-buffer format
    uint32_t multisample;          // always 0
    bool windowonly;               // only a window takes this size: full screen takes the nearest other
};

struct T_ADAPTOR_DEVICE {
    uint32_t type;                 // 1 HAL, 2 REF
    gpu::Caps caps;
    const char *name;
    uint32_t canwindow;            // the desktop format passed the device checks
    uint32_t interval;             // presentation interval wanted; 0 immediate
    uint32_t modecount;
    T_DEVICE_MODE modes[MAX_DEVICE_MODES];
    uint32_t currentmode;
    uint32_t windowed;
};

struct T_ADAPTOR {
    gpu::AdapterIdentifier identifier;
    gpu::DisplayMode desktop;
    uint32_t devicecount;
    T_ADAPTOR_DEVICE devices[MAX_ADAPTOR_DEVICES];
    uint32_t activedevice;
};

// One per adaptor; the module base points at the active one.
struct T_DISPLAY {
    t_List textures;               // "Texture list" (257)
    t_List banks;                  // "Texture banks" (258)
    t_List vertexprograms;         // "Vertex Programs" (282)
    t_List fragmentprograms;       // "Fragment Programs" (283)
    T_TEXTURE *bound[MAX_DISPLAY_STAGES];
    uint32_t stagecount;
    T_RPOS screen;                 // always at 0, 0 with the back-buffer size
    uint32_t maxtexturesize;       // texels
    uint32_t texcoordrange;        // 1
    gpu::Window *window;
    uint32_t writemode;            // frame-buffer write mode 0-3
    uint16_t bytesperpixel;
    uint16_t screenmode;           // pixel mode of the back buffer
    uint16_t depthmode;            // pixel mode of the depth-stencil buffer
    uint16_t shaderlevel;
    uint32_t pixelsread;
    uint32_t pixelswritten;
    uint32_t videomemory;          // bytes reported after creation
    uint32_t lost;                 // being deactivated or reset
};

// The device layer's own state.
struct T_PILL_STATE {
    gpu::Caps caps;
    gpu::Device *device;
    bool d3d;                      // the GPU system exists
    gpu::PresentParameters params;
    uint32_t adaptorcount;
    uint32_t activeadaptor;
    gpu::VertexDeclaration *defaultdecl;
    T_ADAPTOR adaptors[MAX_ADAPTORS];
    uint32_t adaptorstate[MAX_ADAPTORS];
    uint32_t depthwanted = 1;      // fixed depth settings: nothing changes them
    uint32_t mindepthbits = 16;
    uint32_t minstencilbits = 0;
    uint32_t windowedrequest;
    int32_t windowrect[4];         // left, top, right, bottom
    T_DISPLAY displays[MAX_ADAPTORS];
    uint32_t behaviour;            // creation flags of the current mode
    bool backbuffer;               // the back-buffer and depth surfaces are held
    uint32_t rendertargetbytes;
    uint32_t texturebytes;
    uint32_t bufferbytes;
    uint32_t envmapsize;           // texels a side, 0 none
    bool envmap;                   // the environment-map renderer exists
};

extern T_PILL_STATE _PillState;

// ---- the module base ----------------------------------------------------------------------

typedef void (*t_DeviceStateHook)(int restored);

struct T_LIMNER_BASE {
    T_DISPLAY *display;            // the active display
    uint16_t adaptorcount;
    uint16_t texturepasses;        // 1, or 2 on a device with a single stage
    // drawing mode
    uint32_t drawmode;
    uint32_t saveddrawmode;
    uint32_t colourfunc;
    uint32_t texturefunc;
    uint32_t texturefactor;
    uint32_t constantflag;
    uint32_t chromakey;
    uint32_t culling;
    uint32_t fogmode;
    uint32_t alphafunc;
    uint32_t alphaarg;
    uint32_t srcblend;
    uint32_t dstblend;
    uint32_t depthwrite;
    uint32_t alphatest;
    uint32_t cullorientation;      // stored plus one; starts at 2
    uint32_t wrapflags;
    // colours (ARGB)
    uint32_t constantcolour;
    uint32_t textureconstantcolour;
    uint32_t rasterkeycolour;
    // text output
    uint32_t textdrawmode;         // 0xB008
    uint32_t textbatch;            // 0
    // device activation
    t_DeviceStateHook devicehook;
    int16_t windowx, windowy;      // where the window was at the first activation
    t_Semaphore displaysem;        // "Display": the lost flag changes under it
    const char *texturesource;     // the map being opened by the scene's material finisher, or null
};

extern T_LIMNER_BASE _LimnerBase;

// ---- adapters and modes ----------------------------------------------------------------------

bool InitDirect3D();
void ReleaseDirect3D();
bool InitDisplayInterface(gpu::Window *window);
bool EnumerateAdaptors();
bool ChooseDepthStencilFormat(uint32_t adapter, uint32_t devtype, uint32_t adapterformat, uint32_t *out);
uint16_t GetAdaptorCount();
uint32_t GetActiveAdaptorIndex();
uint32_t GetActiveAdaptorDeviceIndex();
uint32_t GetDeviceModeIndex();
char *GetAdaptorName(uint32_t index);                     // null past the adaptor count
char *GetAdaptorDeviceName(uint32_t index);               // of the active adaptor
uint8_t GetDeviceModeName(uint32_t index, char *buffer);  // 0 past the mode count
// The mode of a text such as "800x600x32" in that device's list; 0 when none matches.
uint16_t FindDeviceMode(const char *text, uint16_t adaptor, uint16_t device);
void GetDisplayValue(uint32_t query, uint32_t *out);      // 10, 11, 15, 19, 43
const char *GetPILLString();                              // "DirectX 9.0"
extern const T_VAL2STRING DepthStencilNames[];

// ---- screen opening -----------------------------------------------------------------------------

// Opens the screen, falling back through the other modes; ends the program when none opens.
void OpenScreen(uint16_t mode, uint8_t windowed, uint16_t adaptor, uint16_t device, uint32_t interval);
bool CreateDisplayDevice(uint32_t adaptor);
void CloseDisplayDevice(uint32_t adaptor);
void CloseAdaptor(uint16_t adaptor);

// ---- frames ----------------------------------------------------------------------------------------

uint8_t BeginScene();                      // 0 on failure, reported
void EndScene();
bool PresentScreen();                      // false exactly when the device is lost
void ClearColourAndDepth(uint32_t colour); // the clip rectangle; the viewport stays on it
void ClearScreen(uint32_t colour);
void ClearDepthBuffer();
void GetPhysicalScreenRes(T_RPOS *out);
void SetScreenRes(T_DISPLAY *display, uint16_t width, uint16_t height);
uint32_t GetVideoMemoryUsage(uint32_t kind);   // 0 targets, 1 textures, 2 buffers
uint32_t GetFreeVideoMemory();

// ---- activation and loss ----------------------------------------------------------------------------

bool SetAdaptorActive(uint32_t adaptor, bool active);
void ApplyScreenMode(uint32_t adaptor);
void SetDefaultRenderStates(uint32_t adaptor);
uint32_t ResetD3DDevice(uint32_t adaptor);       // main thread only
uint32_t TestD3DCooperativeLevel();             // main thread only

// Main-thread services: the display thread asks, the main thread's loop answers.
uint32_t ResetDeviceOnMainThread(uint32_t adaptor);
uint32_t TestCooperativeLevelOnMainThread();
void AnswerMainThreadRequests();                // one pass of the main loop
void SetMainThreadLoop(bool monotask);          // the calling thread is the main thread

// ---- format conversion ---------------------------------------------------------------------------------

uint32_t ConvertRasterModeToD3DFormat(uint16_t mode);
uint16_t ConvertD3DFormatToRasterMode(uint32_t format);
