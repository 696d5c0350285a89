// The frame calls, the state every activation starts from, and the release and restore of
// every device resource across a lost device.
#include <cstring>
#include <string>
#include "exec/log.h"
#include "exec/resources.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/clip.h"
#include "limner/devres.h"
#include "limner/state.h"

using namespace gpu;

namespace {

// Has to live outside _PillState.envmapsize, because ApplyScreenMode zeroes that field before
// SetAdaptorActive gets to the restore.
uint32_t envmapbefore;   // texels a side of the environment-map renderer before the loss

void Report(const char *text)
{
    AssertMessage(__FILE__, __LINE__, "FALSE", text);
    myprintf(0, "%s", text);
}

T_DISPLAY &DisplayOf(uint32_t adaptor)
{
    // An index past the table falls back to display 0, so the reference is valid for every
    // argument.
    return _PillState.displays[adaptor < MAX_ADAPTORS ? adaptor : 0];
}

// Applies LockResource or UnlockResource to every resource of the display's four lists.
void ForEachResource(T_DISPLAY &d, uintptr_t (*func)(T_RESOURCE *))
{
    t_List *lists[4] = {&d.textures, &d.banks, &d.vertexprograms, &d.fragmentprograms};
    for (t_List *list : lists) {
        // A null head means there is not even an end node to stop at, and the walk below would
        // read through null.
        if (list->head == nullptr) {
            continue;
        }
        // The walk stops at the node whose succ is null; that node only marks the end and is not
        // passed to func.
        for (t_Node *n = list->head; n->succ != nullptr;) {
            // The successor is read before the call, so func may relink or remove the node without
            // breaking the walk.
            t_Node *next = n->succ;
            func(reinterpret_cast<T_RESOURCE *>(n));
            n = next;
        }
    }
}

uint32_t BytesOf(uint32_t format)
{
    return FormatBits(format) / 8;
}

}  // namespace

uint8_t BeginScene()
{
    Device *d = _PillState.device;
    if (d == nullptr || Failed(d->BeginScene())) {
        Report("Begin scene failed");
        return 0;
    }
    return 1;
}

void EndScene()
{
    if (Device *d = _PillState.device) {
        d->EndScene();
    }
}

bool PresentScreen()
{
    Device *d = _PillState.device;
    if (d == nullptr) {
        // Having no device is not reported as a loss. False comes back for ERR_DEVICE_LOST alone;
        // other failures of Present also give true.
        return true;
    }
    CountPresent();
    return d->Present() != ERR_DEVICE_LOST;
}

namespace {

void ClearClip(uint32_t flags, uint32_t colour)
{
    Device *d = _PillState.device;
    if (d == nullptr) {
        return;
    }
    int16_t clip[4];
    GetClip(clip);
    // A Clear without rectangles covers the current viewport, so setting the viewport to the clip
    // is what confines it. The earlier viewport is not put back here.
    SetViewportRect(clip[0], clip[1], clip[2], clip[3]);
    d->Clear(0, nullptr, flags, colour, 1.0f, 0);
}

}  // namespace

void ClearColourAndDepth(uint32_t colour)
{
    ClearClip(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, colour);
}

void ClearScreen(uint32_t colour)
{
    ClearColourAndDepth(colour);
}

void ClearDepthBuffer()
{
    // The colour is ignored because CLEAR_TARGET is not among the flags; the stencil keeps its
    // contents too.
    ClearClip(CLEAR_ZBUFFER, 0);
}

void GetPhysicalScreenRes(T_RPOS *out)
{
    *out = _LimnerBase.display->screen;
}

void SetScreenRes(T_DISPLAY *display, uint16_t width, uint16_t height)
{
    display->screen = T_RPOS{0, 0, int16_t(width), int16_t(height)};
}

uint32_t GetVideoMemoryUsage(uint32_t kind)
{
    switch (kind) {
    case 0: return _PillState.rendertargetbytes;
    case 1: return _PillState.texturebytes;
    case 2: return _PillState.bufferbytes;
    default: return 0;
    }
}

uint32_t GetFreeVideoMemory()
{
    // The sum is taken in 64 bits so that three 32-bit counters cannot wrap. With 300 MB used of
    // 256 MB the result is 0, not a huge unsigned difference.
    const uint64_t used = uint64_t(_PillState.rendertargetbytes) + _PillState.texturebytes + _PillState.bufferbytes;
    const uint32_t have = _LimnerBase.display->videomemory;
    return used >= have ? 0 : uint32_t(have - used);
}

uint32_t ResetD3DDevice(uint32_t adaptor)
{
    Device *d = _PillState.device;
    if (d == nullptr) {
        return ERR_INVALID_CALL;
    }
    // Must be set before Reset, which takes its settings from these parameters.
    _PillState.params.presentationinterval = PRESENT_INTERVAL_IMMEDIATE;
    return d->Reset(&_PillState.params);
}

uint32_t TestD3DCooperativeLevel()
{
    Device *d = _PillState.device;
    return d == nullptr ? ERR_INVALID_CALL : d->TestCooperativeLevel();
}

void SetDefaultRenderStates(uint32_t adaptor)
{
    T_DISPLAY &d = DisplayOf(adaptor);
    // The stage count is fetched first because both the pass count and the loop below depend on
    // it: one stage gives 2 passes, any other count gives 1.
    GetDisplayValue(19, &d.stagecount);
    GetDisplayValue(43, &d.texcoordrange);
    _LimnerBase.texturepasses = d.stagecount == 1 ? 2 : 1;
    d.lost = 0;
    for (uint32_t s = 0; s < d.stagecount && s < MAX_DISPLAY_STAGES; s++) {
        SetSamplerMipFilter(s, TEXF_POINT);
        SetTextureFilterMode(s, 1, 1);
        SetSamplerAddressMode(s, TADDRESS_WRAP, TADDRESS_WRAP);
        SetSamplerBorderColour(s, 0xFFFFFFFF);
        SetTextureCombine(s, 1, 0);
    }
    InitDrawingMode();
    SetAlphaTestFunction(7);
    SetAlphaTestReferenceValue(0x80);
    SetConstantColour(0xFF000000);
    EnableRangeFog();
    SetDeviceFogColour(0xFFFFFF);
    SetRasterKeyColour(0);
    SetDefaultDepthBufferFunction();
    SetDepthBufferMode(0);
    SetDepthWriteMode(1);
    GetDisplayValue(10, &d.maxtexturesize);
    d.shaderlevel = 1;
    SetLastPixelMode(1);
    SetDitherMode(0);
    SetMultiSampleAntiAlias(0);
    SetCullMode(0);
    SetDrawingMode(0);
}

void ApplyScreenMode(uint32_t adaptor)
{
    T_PILL_STATE &p = _PillState;
    T_DISPLAY &d = DisplayOf(adaptor);
    Device *dev = p.device;
    if (dev == nullptr) {
        return;
    }
    static const char *const names[4] = {"Pure Device, ", "Software Vertex Processing",
                                          "Hardware Vertex Processing", "Mixed Vertex Processing"};
    std::string line = "Board Mode : ";
    for (int bit = 0; bit < 4; bit++) {
        // Bits 0x10, 0x20, 0x40 and 0x80 pick names 0 to 3, so a behaviour of 0x50 logs "Pure
        // Device, Hardware Vertex Processing".
        if (p.behaviour & (0x10u << bit)) {
            line += names[bit];
        }
    }
    myprintf(2, "%s", line.c_str());
    const PresentParameters &pp = dev->GetPresentParameters();
    const uint32_t depthformat = pp.enableautodepthstencil ? pp.autodepthstencilformat : 0;
    // Counts the colour format twice and the depth format once per pixel. At 1024 x 768 with 32
    // bits for each, that is (2 * 4 + 4) * 786432 = 9437184 bytes.
    p.rendertargetbytes = (2 * BytesOf(pp.backbufferformat) + BytesOf(depthformat)) *
                          pp.backbufferwidth * pp.backbufferheight;
    // A stored position other than 0, 0 is kept, so a later activation does not overwrite it.
    if (_LimnerBase.windowx == 0 && _LimnerBase.windowy == 0) {
        int x = 0, y = 0;
        GetWindowPosition(d.window, &x, &y);
        _LimnerBase.windowx = int16_t(x);
        _LimnerBase.windowy = int16_t(y);
    }
    p.backbuffer = true;
    ShowPointer(false);
    d.screenmode = ConvertD3DFormatToRasterMode(pp.backbufferformat);
    d.depthmode = ConvertD3DFormatToRasterMode(depthformat);
    d.bytesperpixel = GetBytesPerPixel(d.screenmode);
    SetScreenRasterMode(d.screenmode);
    p.caps = dev->GetCaps();
    SetDefaultRenderStates(adaptor);
    dev->SetRenderState(RS_CLIPPING, 1);
    dev->SetRenderState(RS_LIGHTING, 0);
    dev->SetRenderState(RS_AMBIENT, 0xFFFFFFFF);
    dev->SetTextureStageState(1, TSS_ALPHAOP, TOP_SELECTARG2);
    dev->SetTextureStageState(1, TSS_ALPHAARG2, TA_CURRENT);
    SetBumpEnvMatrix(1.0f);
    SetFixedVertexFormat();
    // These resets come before SetAdaptorActive locks the resources and re-creates the environment
    // map, so they cannot wipe anything counted during that restore.
    p.envmapsize = 0;
    p.envmap = false;
    p.texturebytes = 0;
    p.bufferbytes = 0;
    SetScreenRes(&p.displays[0], uint16_t(pp.backbufferwidth), uint16_t(pp.backbufferheight));
    if (pp.windowed) {
        // windowrect holds edges, while the size is passed as differences: 100, 50, 740, 530
        // places a 640 x 480 window at 100, 50.
        PlaceWindow(d.window, p.windowrect[0], p.windowrect[1], p.windowrect[2] - p.windowrect[0],
                    p.windowrect[3] - p.windowrect[1]);
    }
    // Created only when absent. Deactivation releases the declaration and nulls the pointer, which
    // is what makes this run again after a loss.
    if (p.defaultdecl == nullptr) {
        // The second number is the byte offset: 12 bytes of position, 12 of normal, 4 of colour
        // and 8 of texture coordinate make a 36-byte vertex.
        static const VertexElement elements[4] = {
            {0, 0, 2, 0, 0, 0},    // position, three floats
            {0, 12, 2, 0, 3, 0},   // normal, three floats
            {0, 24, 4, 0, 10, 0},  // colour
            {0, 28, 1, 0, 5, 0},   // texture coordinate 0, two floats
        };
        dev->CreateVertexDeclaration(elements, 4, &p.defaultdecl);
    }
    d.videomemory = dev->GetAvailableTextureMem();
}

// Deactivating unlocks the resources and drops the device objects; activating tests the device,
// resets it if needed, sets the screen up and then restores them. False means a bad index or a
// device that is not usable yet, and the call can be repeated later.
bool SetAdaptorActive(uint32_t adaptor, bool active)
{
    T_PILL_STATE &p = _PillState;
    if (adaptor >= MAX_ADAPTORS) {
        return false;
    }
    T_DISPLAY &d = DisplayOf(adaptor);
    if (!active) {
        // Taking the semaphore keeps this change from landing while another thread holds
        // displaysem.
        ObtainSemaphore(&_LimnerBase.displaysem);
        d.lost = 1;
        XReleaseSemaphore(&_LimnerBase.displaysem);
        // The release runs once per activation. A repeated deactivation, or one of an adaptor that
        // was never active, only sets the lost flag and returns true.
        if (p.adaptorstate[adaptor] == ADAPTOR_ACTIVE) {
            p.adaptorstate[adaptor] = ADAPTOR_DEACTIVATED;
            ForEachResource(d, UnlockResource);
            if (_LimnerBase.devicehook != nullptr) {
                _LimnerBase.devicehook(0);
            }
            // Read before the call with 0 and written back after it, so the size outlives the
            // release of the renderer.
            const uint32_t size = p.envmapsize;
            SetEnvMapRenderSize(0);
            p.envmapsize = size;
            envmapbefore = size;
            p.backbuffer = false;
            if (p.defaultdecl != nullptr && p.device != nullptr) {
                p.device->ReleaseVertexDeclaration(p.defaultdecl);
            }
            p.defaultdecl = nullptr;
        }
        return true;
    }
    if (p.device != nullptr) {
        const uint32_t r = TestCooperativeLevelOnMainThread();
        if (r == ERR_DEVICE_LOST) {
            return false;
        }
        // The device can be reset now, but Direct3D 9 refuses that while default-pool resources
        // are still held, so the deactivation has to come first. If the reset fails, adaptorstate
        // stays as it was and a later call still does the restore.
        if (r == ERR_DEVICE_NOT_RESET) {
            d.lost = 1;
            if (ResetDeviceOnMainThread(adaptor) != OK) {
                return false;
            }
        }
    }
    ApplyScreenMode(adaptor);
    // A first activation skips this, as nothing was released before it. The hook is called with 1
    // last, once the resources and the environment map are back.
    if (p.adaptorstate[adaptor] == ADAPTOR_DEACTIVATED) {
        ForEachResource(d, LockResource);
        // The screen set-up cleared the size: the one kept at the loss is re-created.
        SetEnvMapRenderSize(envmapbefore);
        if (_LimnerBase.devicehook != nullptr) {
            _LimnerBase.devicehook(1);
        }
    }
    p.adaptorstate[adaptor] = ADAPTOR_ACTIVE;
    d.lost = 0;
    return true;
}
