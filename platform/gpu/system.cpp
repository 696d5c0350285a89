// Adapters, modes and device creation. The host's adapters are SDL's displays; tests swap
// in a fake list whose modes, formats, caps and creation refusals they choose.
#include <SDL2/SDL.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include "platform/gpu/device_impl.h"

namespace gpu {

namespace {

// Answers questions about display adapters, their modes and formats, and turns a checked request
// into a started device. One process-wide state decides where answers come from: while a fake list
// is installed its data is used, otherwise SDL is asked. Public queries validate the adapter index
// or device type first, then try the fake adapter and fall back to host values. Device creation
// runs the same format checks that callers can run themselves, collects the caps, picks a
// back-end, and counts the device only once it has started.
struct SystemState {
    std::mutex mutex;
    bool created = false;
    std::unique_ptr<FakeSystem> fake;
    Backend hostbackend = Backend::Gl;
    std::atomic<uint32_t> devices{0};
};

// The function-local static is built on first use, so callers in other translation units can reach
// it during their own static initialisation.
SystemState &State()
{
    static SystemState state;
    return state;
}

constexpr uint32_t kMaxTexture = 2048;   // texels, both sides

// The value-initialised struct leaves every cap not set here at zero. GetDeviceCaps starts from
// this set and overlays a fake adapter's own figures, so the texture size limits and shader
// versions are the same for fake and host adapters.
Caps BaseCaps(uint32_t adapter, uint32_t devtype)
{
    Caps c{};
    c.devtype = devtype;
    c.adapter = adapter;
    c.caps2 = CAPS2_FULLSCREENGAMMA;
    c.devcaps = DEVCAPS_HWTRANSFORMANDLIGHT;
    c.rastercaps = PRASTERCAPS_DEPTHBIAS | PRASTERCAPS_MIPMAPLODBIAS;
    c.texturecaps = PTEXTURECAPS_ALPHA | PTEXTURECAPS_CUBEMAP;
    c.textureopcaps = 0x03FFFFFF;
    c.maxtexturewidth = c.maxtextureheight = kMaxTexture;
    c.maxtextureaspectratio = kMaxTexture;
    c.maxtextureblendstages = MAX_STAGES;
    c.maxsimultaneoustextures = MAX_STAGES;
    c.maxactivelights = 8;
    c.maxpointsize = 64.0f;
    c.vertexshaderversion = 0xFFFE0101;
    c.pixelshaderversion = 0xFFFF0103;
    return c;
}

// A format counts as depth when DepthBits reports a non-zero depth for it, so no separate list has
// to be kept here.
bool IsDepthFormat(uint32_t f)
{
    return DepthBits(f) != 0;
}

// ---- host adapters ----

constexpr uint32_t kHostDepth[] = {FMT_D32, FMT_D24X8, FMT_D24S8, FMT_D16_LOCKABLE, FMT_D16};

uint32_t HostAdapterCount()
{
    // SDL returns a negative number on failure. Clamping it to 0 keeps the cast from producing a
    // huge count, and makes the index checks refuse every adapter.
    const int n = SDL_GetNumVideoDisplays();
    return n > 0 ? uint32_t(n) : 0;
}

DisplayMode HostDesktop(uint32_t adapter)
{
    SDL_DisplayMode m{};
    // A failed query or an empty size yields a usable 1024x768 mode at 60 Hz, so callers need no
    // error path. HostModes also relies on this size as the upper limit for the sizes it adds.
    if (SDL_GetDesktopDisplayMode(int(adapter), &m) != 0 || m.w <= 0 || m.h <= 0) {
        return DisplayMode{1024, 768, 60, FMT_X8R8G8B8};
    }
    const uint32_t format = SDL_BITSPERPIXEL(m.format) == 16 ? FMT_R5G6B5 : FMT_X8R8G8B8;
    return DisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), format};
}

// The host's modes in one format: what SDL lists (under X11 often only the screen's own
// size), then the common sizes that fit the desktop and are not listed, smallest first,
// since a window takes any size. A full-screen request for a size the display lacks gets
// the nearest one the display has (SDL's choice of the closest mode).
std::vector<DisplayMode> HostModes(uint32_t adapter, uint32_t format)
{
    std::vector<DisplayMode> modes;
    // Only these two display formats have modes; any other gives an empty list, hence a mode count
    // of 0.
    if (format != FMT_X8R8G8B8 && format != FMT_R5G6B5) {
        return modes;
    }
    const int n = SDL_GetNumDisplayModes(int(adapter));
    // A negative count from SDL skips the loop. Each mode is reported in the requested format
    // whatever pixel format SDL gives, and one size may appear several times with different
    // refresh rates.
    for (int i = 0; i < n; i++) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(int(adapter), i, &m) == 0 && m.w > 0 && m.h > 0) {
            modes.push_back(DisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), format});
        }
    }
    const DisplayMode desk = HostDesktop(adapter);
    static const uint32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720},
                                        {1280, 1024}, {1600, 900}, {1920, 1080}};
    for (const auto &s : sizes) {
        const bool listed = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode &m) {
            return m.width == s[0] && m.height == s[1];
        });
        // Both sides must fit. With a 1366x768 desktop as the sole listed mode, 640x480, 800x600,
        // 1024x768 and 1280x720 are added, while 1280x1024 fails on height and 1600x900 on width.
        // The trailing true marks an added mode, which borrows the desktop's refresh rate.
        if (!listed && s[0] <= desk.width && s[1] <= desk.height) {
            modes.push_back(DisplayMode{s[0], s[1], desk.refresh, format, true});
        }
    }
    return modes;
}

// Null means either that no fake list is installed or that the index is past its end, so callers
// check the index or device type first and may then read null as "host adapter". The pointer goes
// into the installed list and dies when UseFakeAdapters replaces it.
const FakeAdapter *Fake(uint32_t adapter)
{
    SystemState &s = State();
    if (!s.fake || adapter >= s.fake->adapters.size()) {
        return nullptr;
    }
    return &s.fake->adapters[adapter];
}

bool Contains(const std::vector<uint32_t> &list, uint32_t value)
{
    for (uint32_t v : list) {
        if (v == value) {
            return true;
        }
    }
    return false;
}

bool HasDevType(uint32_t adapter, uint32_t devtype)
{
    // The type is used as a shift count below, and shifting a 32-bit value by 32 or more is
    // undefined.
    if (devtype >= 32) {
        return false;
    }
    // The list itself is tested, not just the adapter, so an index beyond the fake list is refused
    // instead of falling through to the host. The types form a bit mask: a mask of 6 admits types
    // 1 and 2.
    if (State().fake) {
        const FakeAdapter *a = Fake(adapter);
        return a != nullptr && (a->devtypes >> devtype & 1) != 0;
    }
    return adapter < HostAdapterCount() && devtype == DEVTYPE_HAL;
}

}  // namespace

bool CreateSystem()
{
    SystemState &s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    // With a fake list installed SDL is not touched, so no display is needed. The SDL_WasInit test
    // avoids a second initialisation, since SDL counts those per subsystem.
    if (!s.fake && !SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    s.created = true;
    return true;
}

// Clears the flag only: SDL's video subsystem stays up and an installed fake list stays in place.
void ReleaseSystem()
{
    State().created = false;
}

bool SystemExists()
{
    return State().created;
}

// Takes a copy, so the caller's config may go away afterwards; null returns to the host's
// adapters.
void UseFakeAdapters(const FakeSystem *config)
{
    SystemState &s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.fake.reset(config ? new FakeSystem(*config) : nullptr);
}

// Applies to devices created later on host adapters; a fake list brings its own back-end, which
// wins in CreateDevice.
void SetBackend(Backend backend)
{
    State().hostbackend = backend;
}

// Counts successful creations since the process began; it does not go down when a device is
// destroyed.
uint32_t CreatedDeviceCount()
{
    return State().devices.load();
}

uint32_t GetAdapterCount()
{
    SystemState &s = State();
    if (s.fake) {
        return uint32_t(s.fake->adapters.size());
    }
    return HostAdapterCount();
}

Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier *out)
{
    if (out == nullptr || adapter >= GetAdapterCount()) {
        return ERR_INVALID_CALL;
    }
    std::memset(out, 0, sizeof(*out));
    std::snprintf(out->driver, sizeof(out->driver), "%s", "OpenGL");
    if (const FakeAdapter *a = Fake(adapter)) {
        std::snprintf(out->description, sizeof(out->description), "%s", a->description.c_str());
    } else {
        const char *name = SDL_GetDisplayName(int(adapter));
        std::snprintf(out->description, sizeof(out->description), "OpenGL display %s", name ? name : "");
    }
    // The device name counts from one, so adapter 0 becomes \\.\DISPLAY1.
    std::snprintf(out->devicename, sizeof(out->devicename), "\\\\.\\DISPLAY%u", adapter + 1);
    out->vendorid = 0;
    out->guid[0] = uint8_t(adapter);
    return OK;
}

Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode *out)
{
    if (out == nullptr || adapter >= GetAdapterCount()) {
        return ERR_INVALID_CALL;
    }
    if (const FakeAdapter *a = Fake(adapter)) {
        *out = a->desktop;
    } else {
        *out = HostDesktop(adapter);
    }
    return OK;
}

// The list is rebuilt on each call, and a fake adapter's modes keep their configured order. An
// enumeration index is therefore a position among the modes of one format: if the first and third
// configured modes share a format and the second differs, index 1 in that format is the third.
static std::vector<DisplayMode> ModesOf(uint32_t adapter, uint32_t format)
{
    if (const FakeAdapter *a = Fake(adapter)) {
        std::vector<DisplayMode> modes;
        for (const DisplayMode &m : a->modes) {
            if (m.format == format) {
                modes.push_back(m);
            }
        }
        return modes;
    }
    return HostModes(adapter, format);
}

uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format)
{
    if (adapter >= GetAdapterCount()) {
        return 0;
    }
    return uint32_t(ModesOf(adapter, format).size());
}

Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode *out)
{
    if (out == nullptr || adapter >= GetAdapterCount()) {
        return ERR_INVALID_CALL;
    }
    const std::vector<DisplayMode> modes = ModesOf(adapter, format);
    if (index >= modes.size()) {
        return ERR_INVALID_CALL;
    }
    *out = modes[index];
    return OK;
}

Result CheckDeviceType(uint32_t adapter, uint32_t devtype, uint32_t displayformat,
                       uint32_t backbufferformat, bool windowed)
{
    if (!HasDevType(adapter, devtype)) {
        return ERR_NOT_AVAILABLE;
    }
    // For a fake adapter the back buffer list alone decides; the display format is not consulted.
    if (const FakeAdapter *a = Fake(adapter)) {
        return Contains(a->backformats, backbufferformat) ? OK : ERR_NOT_AVAILABLE;
    }
    const bool display = displayformat == FMT_X8R8G8B8 || displayformat == FMT_R5G6B5;
    const bool back = backbufferformat == FMT_X8R8G8B8 || backbufferformat == FMT_A8R8G8B8 ||
                      backbufferformat == FMT_R5G6B5;
    return display && back ? OK : ERR_NOT_AVAILABLE;
}

Result CheckDeviceFormat(uint32_t adapter, uint32_t devtype, uint32_t adapterformat,
                         uint32_t usage, uint32_t rtype, uint32_t format)
{
    if (!HasDevType(adapter, devtype)) {
        return ERR_NOT_AVAILABLE;
    }
    if (usage & USAGE_DEPTHSTENCIL) {
        // This comes before the list lookup, so a colour format is refused as depth even if a fake
        // adapter lists it.
        if (!IsDepthFormat(format)) {
            return ERR_NOT_AVAILABLE;
        }
        if (const FakeAdapter *a = Fake(adapter)) {
            return Contains(a->depthformats, format) ? OK : ERR_NOT_AVAILABLE;
        }
        for (uint32_t f : kHostDepth) {
            if (f == format) {
                return OK;
            }
        }
        return ERR_NOT_AVAILABLE;
    }
    // Without the depth usage bit, fake and host adapters give the same answer, and the resource
    // type plays no part.
    const bool colour = format == FMT_A8R8G8B8 || format == FMT_X8R8G8B8 || format == FMT_R5G6B5;
    return colour ? OK : ERR_NOT_AVAILABLE;
}

// The target format has no influence: any depth format the adapter offers is taken to go with any
// colour target.
Result CheckDepthStencilMatch(uint32_t adapter, uint32_t devtype, uint32_t adapterformat,
                              uint32_t targetformat, uint32_t depthformat)
{
    return CheckDeviceFormat(adapter, devtype, adapterformat, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, depthformat);
}

Result GetDeviceCaps(uint32_t adapter, uint32_t devtype, Caps *out)
{
    if (out == nullptr || !HasDevType(adapter, devtype)) {
        return ERR_INVALID_CALL;
    }
    *out = BaseCaps(adapter, devtype);
    if (const FakeAdapter *a = Fake(adapter)) {
        out->devcaps = a->devcaps;
        out->texturecaps = a->texturecaps;
        out->rastercaps = a->rastercaps;
        out->caps2 = a->caps2;
        out->maxtextureblendstages = a->stages;
        out->maxsimultaneoustextures = a->stages;
    }
    return OK;
}

Result CreateDevice(uint32_t adapter, uint32_t devtype, Window *window, uint32_t behaviour,
                    PresentParameters *params, Device **out)
{
    if (out == nullptr || params == nullptr) {
        return ERR_INVALID_CALL;
    }
    *out = nullptr;
    if (!HasDevType(adapter, devtype) || params->backbufferwidth == 0 || params->backbufferheight == 0) {
        return ERR_INVALID_CALL;
    }
    if (CheckDeviceType(adapter, devtype, params->backbufferformat, params->backbufferformat,
                        params->windowed != 0) != OK) {
        return ERR_INVALID_CALL;
    }
    if (params->enableautodepthstencil &&
        CheckDepthStencilMatch(adapter, devtype, params->backbufferformat, params->backbufferformat,
                               params->autodepthstencilformat) != OK) {
        return ERR_INVALID_CALL;
    }
    SystemState &s = State();
    Backend backend = s.hostbackend;
    if (s.fake) {
        // Asked after the parameter checks, so the hook sees only requests that passed them. Its
        // refusal returns ERR_NOT_AVAILABLE, as a failed start does, whereas a bad request returns
        // ERR_INVALID_CALL.
        if (s.fake->refuse && s.fake->refuse(adapter, devtype, *params)) {
            return ERR_NOT_AVAILABLE;
        }
        backend = s.fake->backend;
    }
    Caps caps{};
    GetDeviceCaps(adapter, devtype, &caps);
    Device *device = backend == Backend::Gl ? NewGlDevice(window, caps, *params)
                                            : NewRecordingDevice(window, caps, *params);
    // A device that was made but did not start is stopped before it is deleted, and it is never
    // counted.
    if (device == nullptr || !device->Start()) {
        if (device != nullptr) {
            device->Stop();
            delete device;
        }
        return ERR_NOT_AVAILABLE;
    }
    device->ApplyWindowMode();
    s.devices++;
    // The thread that made the device is seldom the one that draws: let the context go.
    device->ReleaseContext();
    *out = device;
    return OK;
}

// ---- the recording back-end ----

namespace {

// Overrides nothing: it only passes the Recording tag to the base class, whose own behaviour does
// the rest.
class RecordingDevice final : public Device {
public:
    RecordingDevice(Window *window, const Caps &caps, const PresentParameters &params)
        : Device(Backend::Recording, window, caps, params) {}
};

}  // namespace

// The class is local to this file, so other code obtains one through here. The device comes back
// unstarted; CreateDevice calls Start on it.
Device *NewRecordingDevice(Window *window, const Caps &caps, const PresentParameters &params)
{
    return new RecordingDevice(window, caps, params);
}

}  // namespace gpu
