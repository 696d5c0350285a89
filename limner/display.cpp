// Adapters, their device types and modes, and the opening of the screen.
#include "limner/display.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/state.h"

// The device layer's shared state. EnumerateAdaptors fills the adaptor table, OpenScreen picks the
// active entries in it, and CreateDisplayDevice stores the device, its caps and its present
// parameters here.
T_PILL_STATE _PillState;
T_LIMNER_BASE _LimnerBase;

// Keyed by the device's depth format numbers; OpenScreen looks up the chosen mode's depthformat
// here for its log line. The entry with the null name ends the table, so new formats go before it.
const T_VAL2STRING DepthStencilNames[] = {
    {70, "D16 Lockable"}, {71, "D32"}, {73, "D15S1"}, {75, "D24S8"}, {77, "D24X8"},
    {79, "D24X4S4"}, {80, "D16"}, {82, "D32F Lockable"}, {83, "D24FS8"}, {0, nullptr},
};

namespace {

// Indexed directly by the device type number in EnumerateAdaptors, so the order must follow the
// gpu::DEVTYPE values.
const char *const kDevTypeNames[] = {"", "HAL", "REF", "SW", "NONE"};

// Raises the assertion and also writes the log. The text goes through "%s", so a percent sign in
// it is not read as a format.
void Report(const char *text)
{
    AssertMessage(__FILE__, __LINE__, "FALSE", text);
    myprintf(0, "%s", text);
}

// Neither index is checked here; OpenScreen brings both into range before it calls this. The
// result points into the shared table, so writes through it persist, and it must be fetched again
// once activeadaptor or activedevice changes.
T_ADAPTOR_DEVICE *ActiveDevice()
{
    T_ADAPTOR &a = _PillState.adaptors[_PillState.activeadaptor];
    return &a.devices[a.activedevice];
}

// A mode as collected for one adapter, before it is matched with the formats each device type
// accepts. The list holds one entry per width, height and format.
struct TempMode {
    uint32_t width, height, refresh, format;
    bool windowonly;
};

// Full screen takes a mode the display has: the asked one, or the nearest in size and the
// same format when only a window can take the asked size.
uint32_t FullScreenMode(const T_ADAPTOR_DEVICE &d, uint32_t asked)
{
    const T_DEVICE_MODE &a = d.modes[asked];
    uint32_t best = asked, bestdistance = UINT32_MAX;
    // The loop runs only when the asked mode is window-only; otherwise the asked index comes
    // straight back. It also comes back when no mode of the same format qualifies.
    for (uint32_t i = 0; a.windowonly && i < d.modecount && i < MAX_DEVICE_MODES; i++) {
        const T_DEVICE_MODE &m = d.modes[i];
        if (m.windowonly || m.format != a.format) {
            continue;
        }
        // The distance is the width difference plus the height difference. For an asked 1000x700,
        // 1024x768 scores 24 + 68 = 92 and 800x600 scores 200 + 100 = 300, so 1024x768 wins. The
        // casts to signed matter: an unsigned difference would wrap when the candidate is smaller.
        const uint32_t distance = uint32_t(std::abs(int32_t(m.width) - int32_t(a.width)) +
                                           std::abs(int32_t(m.height) - int32_t(a.height)));
        // The strict comparison keeps the earlier mode on a tie.
        if (distance < bestdistance) {
            best = i;
            bestdistance = distance;
        }
    }
    return best;
}

}  // namespace

bool InitDirect3D()
{
    myprintf(3, "Initialising 3d interface");
    _PillState.d3d = gpu::CreateSystem();
    return _PillState.d3d;
}

void ReleaseDirect3D()
{
    myprintf(3, "Releasing DX");
    // The flag guards the release, so a call without a created system, or a second call, releases
    // nothing.
    if (_PillState.d3d) {
        gpu::ReleaseSystem();
    }
    _PillState.d3d = false;
}

// Must run before OpenScreen, which relies on the adaptor table built here and on the window
// stored in display 0. Returns false when the 3D system cannot be created or no adapter offers a
// usable device.
bool InitDisplayInterface(gpu::Window *window)
{
    static const char *const names[4] = {"Texture list", "Texture banks", "Vertex Programs", "Fragment Programs"};
    static const uint16_t types[4] = {257, 258, 282, 283};
    for (T_DISPLAY &d : _PillState.displays) {
        // The order must match names and types above, as all three are walked with one index.
        t_List *lists[4] = {&d.textures, &d.banks, &d.vertexprograms, &d.fragmentprograms};
        for (int i = 0; i < 4; i++) {
            InitList(lists[i], names[i], nullptr, types[i]);
        }
        d.texcoordrange = 1;
    }
    _PillState.displays[0].window = window;
    _LimnerBase.display = &_PillState.displays[0];
    _LimnerBase.cullorientation = 2;
    _LimnerBase.constantcolour = 0xFF000000;
    _LimnerBase.textureconstantcolour = 0xFFFFFFFF;
    // The node type shows whether the semaphore has been set up already, so a repeated call does
    // not initialise it again.
    if (_LimnerBase.displaysem.node.type != NT_SEMAPHORE) {
        InitSemaphore(&_LimnerBase.displaysem, "Display");
    }
    std::memset(_PillState.adaptorstate, 0, sizeof(_PillState.adaptorstate));
    SetMainThreadLoop(false);
    // The order counts: the enumeration queries the system that InitDirect3D creates, and the
    // short circuit skips it when that failed.
    if (!InitDirect3D() || !EnumerateAdaptors()) {
        return false;
    }
    _LimnerBase.textdrawmode = 0xB008;
    _LimnerBase.textbatch = 0;
    return true;
}

// Takes the first format in the list that meets the configured minimum bits and that the device
// accepts. *out is written only on success.
bool ChooseDepthStencilFormat(uint32_t adapter, uint32_t devtype, uint32_t adapterformat, uint32_t *out)
{
    const uint32_t d = _PillState.mindepthbits, s = _PillState.minstencilbits;
    struct Candidate { uint32_t format; bool allowed; };
    // The tests compare the minimums with what each format provides, so a format may give more
    // than was asked. With 16 depth bits and no stencil, D32 is tried first; with 16 depth and 8
    // stencil bits only D24S8 is left. Formats without stencil drop out as soon as one stencil bit
    // is required.
    const Candidate candidates[] = {
        {gpu::FMT_D32, d <= 32 && s == 0},
        {gpu::FMT_D24X8, d <= 24 && s == 0},
        {gpu::FMT_D24S8, d <= 24 && s <= 8},
        {gpu::FMT_D24X4S4, d <= 24 && s <= 4},
        {gpu::FMT_D16_LOCKABLE, d <= 16 && s == 0},
        {gpu::FMT_D16, d <= 16 && s == 0},
        {gpu::FMT_D15S1, d <= 15 && s <= 1},
    };
    for (const Candidate &c : candidates) {
        // Two separate questions to the device: whether the format exists as a depth surface under
        // this display format, and whether it can be paired with a colour target of that same
        // format.
        if (c.allowed &&
            gpu::CheckDeviceFormat(adapter, devtype, adapterformat, gpu::USAGE_DEPTHSTENCIL,
                                   gpu::RTYPE_SURFACE, c.format) == gpu::OK &&
            gpu::CheckDepthStencilMatch(adapter, devtype, adapterformat, adapterformat, c.format) == gpu::OK) {
            *out = c.format;
            return true;
        }
    }
    return false;
}

// Rebuilds the adaptor table. For each adapter it gathers the modes, merges and sorts them, then
// joins them per device type with the formats that type confirms. Adapters and device types that
// end up with nothing to offer are left out of the counts.
bool EnumerateAdaptors()
{
    static const uint32_t kFormats[3] = {gpu::FMT_A8R8G8B8, gpu::FMT_X8R8G8B8, gpu::FMT_R5G6B5};
    static const uint32_t kTypes[2] = {gpu::DEVTYPE_HAL, gpu::DEVTYPE_REF};
    T_PILL_STATE &p = _PillState;
    p.adaptorcount = 0;
    for (uint32_t adapter = 0; adapter < gpu::GetAdapterCount(); adapter++) {
        if (p.adaptorcount >= MAX_ADAPTORS) {
            break;   // the table holds ten; further adapters are not offered
        }
        // The slot is claimed only when adaptorcount grows at the end of the loop; until then the
        // next adapter would overwrite it.
        T_ADAPTOR &a = p.adaptors[p.adaptorcount];
        std::memset(&a, 0, sizeof(a));
        gpu::GetAdapterIdentifier(adapter, 0, &a.identifier);
        gpu::GetAdapterDisplayMode(adapter, &a.desktop);
        // The desktop format goes in first, so index 0 of formats means the desktop further down,
        // where the window test depends on it.
        std::vector<uint32_t> formats{a.desktop.format};
        std::vector<TempMode> modes;
        for (uint32_t format : kFormats) {
            const uint32_t n = gpu::GetAdapterModeCount(adapter, format);
            for (uint32_t i = 0; i < n; i++) {
                gpu::DisplayMode m{};
                if (gpu::EnumAdapterModes(adapter, format, i, &m) != gpu::OK) {
                    continue;
                }
                if (m.width < 640 || m.height < 400) {
                    continue;
                }
                // Entries that differ only in refresh rate become one with the highest rate:
                // 1024x768 at 60 and at 75 is kept once, with 75. The merged mode stays
                // window-only only if each of its variants is.
                auto same = std::find_if(modes.begin(), modes.end(), [&](const TempMode &t) {
                    return t.width == m.width && t.height == m.height && t.format == m.format;
                });
                if (same != modes.end()) {
                    same->refresh = std::max(same->refresh, m.refresh);
                    same->windowonly = same->windowonly && m.windowonly;
                    continue;
                }
                modes.push_back(TempMode{m.width, m.height, m.refresh, m.format, m.windowonly});
                if (std::find(formats.begin(), formats.end(), m.format) == formats.end()) {
                    formats.push_back(m.format);
                }
            }
        }
        // Groups the modes by format, higher format number first, and by rising size within a
        // format. OpenScreen's fallback profits from this: one index lower is usually the next
        // smaller size in the same format.
        std::stable_sort(modes.begin(), modes.end(), [](const TempMode &x, const TempMode &y) {
            if (x.format != y.format) {
                return x.format > y.format;
            }
            if (x.width != y.width) {
                return x.width < y.width;
            }
            return x.height < y.height;
        });
        for (uint32_t type : kTypes) {
            if (a.devicecount >= MAX_ADAPTOR_DEVICES) {
                break;
            }
            // As with the adaptors, the slot counts only once devicecount grows; a type skipped by
            // continue leaves it to the next type.
            T_ADAPTOR_DEVICE &dev = a.devices[a.devicecount];
            std::memset(&dev, 0, sizeof(dev));
            dev.type = type;
            dev.name = kDevTypeNames[type];
            if (gpu::GetDeviceCaps(adapter, type, &dev.caps) != gpu::OK) {
                continue;
            }
            struct Confirmed { uint32_t format, behaviour, depth; };
            std::vector<Confirmed> confirmed;
            bool desktopok = false;
            for (size_t f = 0; f < formats.size(); f++) {
                const uint32_t format = formats[f];
                // The same format is asked for both display and back buffer, and the false asks
                // about full screen.
                if (gpu::CheckDeviceType(adapter, type, format, format, false) != gpu::OK) {
                    continue;
                }
                const uint32_t behaviour = (dev.caps.devcaps & gpu::DEVCAPS_HWTRANSFORMANDLIGHT)
                                               ? gpu::CREATE_HARDWARE_VERTEXPROCESSING
                                               : gpu::CREATE_SOFTWARE_VERTEXPROCESSING;
                // Needs at least one kind of alpha support in textures. The caps do not depend on
                // the format, so a device with neither kind confirms no format, gets no modes and
                // is dropped.
                if ((dev.caps.texturecaps & (gpu::PTEXTURECAPS_ALPHA | gpu::PTEXTURECAPS_ALPHAPALETTE)) == 0) {
                    continue;
                }
                uint32_t depth = 0;
                // depth stays 0 when no depth buffer is wanted; when one is wanted, a format
                // without a matching depth format is rejected.
                if (p.depthwanted && !ChooseDepthStencilFormat(adapter, type, format, &depth)) {
                    continue;
                }
                confirmed.push_back(Confirmed{format, behaviour, depth});
                desktopok = desktopok || f == 0;
            }
            for (const TempMode &m : modes) {
                // formats holds no duplicates, so a mode matches at most one confirmed entry and
                // is added at most once. Modes whose format was not confirmed are left out.
                for (const Confirmed &c : confirmed) {
                    if (c.format != m.format) {
                        continue;
                    }
                    if (dev.modecount >= MAX_DEVICE_MODES) {
                        break;   // the table holds 150 modes; the rest are not offered
                    }
                    dev.modes[dev.modecount++] = T_DEVICE_MODE{m.width, m.height, m.format, m.refresh,
                                                               c.behaviour, c.depth, 0, m.windowonly};
                }
            }
            // Picks the default mode. A 16-bit 640x480 ends the search at once; otherwise the last
            // 640x480 found stays. Without any 640x480 the default is mode 0, from the memset.
            for (uint32_t i = 0; i < dev.modecount; i++) {
                const T_DEVICE_MODE &m = dev.modes[i];
                if (m.width == 640 && m.height == 480) {
                    dev.currentmode = i;
                    if (m.format == gpu::FMT_R5G6B5 || m.format == gpu::FMT_X1R5G5B5 ||
                        m.format == gpu::FMT_A1R5G5B5) {
                        break;
                    }
                }
            }
            // A window's back buffer takes the desktop format in CreateDisplayDevice, so windows
            // are offered only if the device confirmed that format.
            if (desktopok) {
                dev.canwindow = 1;
                dev.windowed = 1;
            }
            if (dev.modecount > 0) {
                a.devicecount++;
            }
        }
        if (a.devicecount > 0) {
            p.adaptorcount++;
        }
    }
    return p.adaptorcount > 0;
}

uint16_t GetAdaptorCount()
{
    return _LimnerBase.adaptorcount;
}

uint32_t GetActiveAdaptorIndex()
{
    return _PillState.activeadaptor;
}

uint32_t GetActiveAdaptorDeviceIndex()
{
    return _PillState.adaptors[_PillState.activeadaptor].activedevice;
}

uint32_t GetDeviceModeIndex()
{
    return ActiveDevice()->currentmode;
}

// Null for an index outside the table. The name lies in the table itself, so the next enumeration
// overwrites it.
char *GetAdaptorName(uint32_t index)
{
    if (index >= _PillState.adaptorcount) {
        return nullptr;
    }
    return _PillState.adaptors[index].identifier.description;
}

// The index counts within the active adaptor. The const_cast only fits the return type: the names
// are string literals and must not be written to.
char *GetAdaptorDeviceName(uint32_t index)
{
    const T_ADAPTOR &a = _PillState.adaptors[_PillState.activeadaptor];
    if (index >= a.devicecount) {
        return nullptr;
    }
    return const_cast<char *>(a.devices[index].name);
}

// The caller provides the room, as no length is passed: "1024x768 32 bit" takes 16 bytes with its
// terminator. An index out of range returns 0 and leaves the buffer untouched. Every format other
// than R5G6B5 is labelled 32 bit.
uint8_t GetDeviceModeName(uint32_t index, char *buffer)
{
    const T_ADAPTOR_DEVICE *d = ActiveDevice();
    if (index >= d->modecount) {
        return 0;
    }
    const T_DEVICE_MODE &m = d->modes[index];
    std::sprintf(buffer, "%dx%d %s", int(m.width), int(m.height), m.format == gpu::FMT_R5G6B5 ? "16 bit" : "32 bit");
    return 1;
}

// Looks up a text such as "1024x768x32" in a device's mode table. 0 is both the first mode and the
// answer for bad text or no match, so callers cannot tell these apart.
uint16_t FindDeviceMode(const char *text, uint16_t adaptor, uint16_t device)
{
    if (text == nullptr || adaptor >= MAX_ADAPTORS || device >= MAX_ADAPTOR_DEVICES) {
        return 0;
    }
    // Width, height, and the bit depth after the last 'x'. Parts beyond the second are read
    // but have no slot: a text with more parts never writes past the two values.
    uint16_t values[2] = {0, 0};
    uint32_t parts = 0;
    const char *start = text;
    for (const char *c = text; *c != '\0'; c++) {
        // Each 'x' closes the number before it. "1024x768x32" stores 1024 and 768, leaves start at
        // "32" and parts at 2.
        if (*c == 'x') {
            if (parts < 2) {
                values[parts] = uint16_t(std::strtoul(start, nullptr, 10));
            }
            parts++;
            start = c + 1;
        }
    }
    // Two separators are required, so "800x600" without a depth is turned down here.
    if (parts < 2) {
        return 0;
    }
    const uint32_t bits = uint32_t(std::strtoul(start, nullptr, 10));
    const T_ADAPTOR_DEVICE &d = _PillState.adaptors[adaptor].devices[device];
    // The first pass honours the asked depth, where anything but 16 means the 32-bit formats. The
    // second accepts a 16-bit mode of the same size, so "800x600x32" can still end up with a
    // 16-bit mode.
    for (int pass = 0; pass < 2; pass++) {
        const bool sixteen = pass == 1 || bits == 16;
        for (uint32_t i = 0; i < d.modecount && i < MAX_DEVICE_MODES; i++) {
            const T_DEVICE_MODE &m = d.modes[i];
            if (m.width != values[0] || m.height != values[1]) {
                continue;
            }
            const bool match = sixteen ? (m.format == gpu::FMT_R5G6B5 || m.format == gpu::FMT_X1R5G5B5 ||
                                          m.format == gpu::FMT_A1R5G5B5)
                                       : (m.format == gpu::FMT_A8R8G8B8 || m.format == gpu::FMT_X8R8G8B8);
            if (match) {
                return uint16_t(i);
            }
        }
    }
    return 0;
}

// The caps answers come from the copy that CreateDisplayDevice takes, so they describe the device
// last opened. An unknown query leaves *out unchanged, so callers should set it beforehand.
void GetDisplayValue(uint32_t query, uint32_t *out)
{
    const gpu::Caps &caps = _PillState.caps;
    switch (query) {
    case 10: *out = caps.maxtexturewidth; break;
    case 11: *out = caps.maxtextureaspectratio; break;
    case 15: *out = _PillState.adaptorcount; break;
    case 19: *out = caps.maxtextureblendstages; break;
    case 43: *out = 1; break;
    default: break;
    }
}

const char *GetPILLString()
{
    return "DirectX 9.0";
}

// ---- device creation ----

bool CreateDisplayDevice(uint32_t adaptor)
{
    // The adaptor argument selects the display and its state entry; the hardware adapter, device
    // and mode come from the active entries in the table. OpenScreen calls this repeatedly while
    // it searches for a mode that works.
    T_PILL_STATE &p = _PillState;
    if (adaptor >= MAX_ADAPTORS || p.adaptorstate[adaptor] == ADAPTOR_ACTIVE) {
        return false;
    }
    T_ADAPTOR_DEVICE *d = ActiveDevice();
    // The replacement is written back to currentmode, so the mode index reported later is the one
    // used here.
    if (!d->windowed) {
        d->currentmode = FullScreenMode(*d, d->currentmode);
    }
    const T_DEVICE_MODE &m = d->modes[d->currentmode];
    T_DISPLAY &display = p.displays[adaptor];
    // Cleared on each attempt, so nothing from a failed one carries over.
    std::memset(&p.params, 0, sizeof(p.params));
    gpu::PresentParameters &pp = p.params;
    pp.backbufferwidth = m.width;
    pp.backbufferheight = m.height;
    pp.backbufferformat = m.format;
    pp.backbuffercount = 1;
    pp.swapeffect = 1;
    pp.enableautodepthstencil = p.depthwanted;
    pp.autodepthstencilformat = m.depthformat;
    pp.multisampletype = m.multisample;
    pp.flags = 3;
    pp.devicewindow = display.window;
    pp.windowed = d->windowed;
    // An interval of 0 means presenting at once, without waiting.
    pp.presentationinterval = d->interval != 0 ? d->interval : gpu::PRESENT_INTERVAL_IMMEDIATE;
    if (d->windowed) {
        const int32_t x = _LimnerBase.windowx, y = _LimnerBase.windowy;
        p.windowrect[0] = x;
        p.windowrect[1] = y;
        p.windowrect[2] = x + int32_t(m.width);
        p.windowrect[3] = y + int32_t(m.height);
        // A window shares the desktop's format, whatever format the mode has, and goes without
        // multisampling.
        pp.backbufferformat = p.adaptors[p.activeadaptor].desktop.format;
        pp.multisampletype = 0;
    }
    uint32_t adapter = p.activeadaptor;
    uint32_t type = d->type;
    // An adapter with this description takes precedence over the chosen one and is opened as the
    // reference type. It also becomes the active adaptor, so later ActiveDevice calls read its
    // entry, while the size and behaviour used here still come from the mode picked above.
    for (uint32_t i = 0; i < p.adaptorcount; i++) {
        if (std::strstr(p.adaptors[i].identifier.description, "NVIDIA NVPerfHUD") != nullptr) {
            p.activeadaptor = adapter = i;
            type = gpu::DEVTYPE_REF;
            break;
        }
    }
    gpu::Device *device = nullptr;
    // The multithreaded flag is needed because loader threads also work with the device, between
    // LockDisplayDevice and UnlockDisplayDevice.
    const gpu::Result r = gpu::CreateDevice(adapter, type, display.window, m.behaviour | gpu::CREATE_MULTITHREADED,
                                            &pp, &device);
    if (gpu::Failed(r) || device == nullptr) {
        return false;
    }
    // The device and its caps are stored first, so that both are in place when SetAdaptorActive
    // runs.
    p.device = device;
    p.behaviour = m.behaviour;
    p.caps = device->GetCaps();
    return SetAdaptorActive(adaptor, true);
}

// Takes things down in reverse: deactivation while the device still exists, then the default
// vertex declaration, which is released through the device, then the device itself. With nothing
// open it only resets the state, so OpenScreen can call it unconditionally.
void CloseDisplayDevice(uint32_t adaptor)
{
    T_PILL_STATE &p = _PillState;
    if (adaptor >= MAX_ADAPTORS) {
        return;
    }
    if (p.adaptorstate[adaptor] == ADAPTOR_ACTIVE) {
        SetAdaptorActive(adaptor, false);
    }
    if (p.device != nullptr) {
        if (p.defaultdecl != nullptr) {
            p.device->ReleaseVertexDeclaration(p.defaultdecl);
            p.defaultdecl = nullptr;
        }
        // A failed release is reported, but the pointer is cleared all the same, so the device is
        // not released twice.
        if (gpu::Failed(p.device->Release())) {
            Report("m_pd3dDevice->Release failed");
        }
        p.device = nullptr;
    }
    p.adaptorstate[adaptor] = ADAPTOR_NONE;
}

void CloseAdaptor(uint16_t adaptor)
{
    if (adaptor < MAX_ADAPTORS) {
        // Makes the display being closed the current one before its teardown starts.
        _LimnerBase.display = &_PillState.displays[adaptor];
        CloseDisplayDevice(adaptor);
    }
}

// Opens display 0 with the asked settings and falls back step by step when the device refuses
// them. It returns only with an open device; otherwise the process exits.
void OpenScreen(uint16_t mode, uint8_t windowed, uint16_t adaptor, uint16_t device, uint32_t interval)
{
    T_PILL_STATE &p = _PillState;
    CloseDisplayDevice(0);
    _LimnerBase.windowx = _LimnerBase.windowy = 0;
    // Must come before the clamp below, where adaptorcount - 1 would wrap for an empty table.
    if (p.adaptorcount == 0) {
        Report("No screen resolution could be determined,fatal error");
        std::exit(-1);
    }
    if (adaptor >= p.adaptorcount) {
        adaptor = uint16_t(p.adaptorcount - 1);
    }
    p.activeadaptor = adaptor;
    T_ADAPTOR &a = p.adaptors[adaptor];
    // A device or mode index out of range falls back to entry 0, whereas the adaptor is clamped to
    // the last one.
    a.activedevice = device < a.devicecount ? device : 0;
    T_ADAPTOR_DEVICE *d = ActiveDevice();
    d->currentmode = mode < d->modecount ? mode : 0;
    p.windowedrequest = windowed;
    d->windowed = windowed;
    d->interval = interval;

    bool open = CreateDisplayDevice(0);
    // First fallback: lower indices, which the sort order makes smaller sizes of the same format
    // before it reaches another format.
    while (!open && d->currentmode > 0) {
        d->currentmode--;
        open = CreateDisplayDevice(0);
    }
    // Second fallback: the whole table from the start, which also reaches the modes above the
    // asked one.
    for (uint32_t m = 0; !open && m < d->modecount; m++) {
        d->currentmode = m;
        open = CreateDisplayDevice(0);
    }
    if (!open) {
        // Last resort: the first mode of the first device on the first adaptor. d is fetched again
        // because the active entries changed, and the log lines below read the mode through it.
        p.activeadaptor = 0;
        p.adaptors[0].activedevice = 0;
        d = ActiveDevice();
        d->currentmode = 0;
        p.windowedrequest = 0;
        open = CreateDisplayDevice(0);
    }
    if (!open) {
        Report("No screen resolution could be determined,fatal error");
        std::exit(-1);
    }
    const T_DEVICE_MODE &m = d->modes[d->currentmode];
    // The lookup may give no name, for instance when the mode has no depth format; the log then
    // prints an empty string.
    const char *depthname = FindV2SByCode(DepthStencilNames, m.depthformat);
    myprintf(2, "Screen Mode : %d x %d, %d bits, Depth Stencil Buffer Mode %s", int(p.params.backbufferwidth),
             int(p.params.backbufferheight), int(_LimnerBase.display->bytesperpixel) * 8, depthname ? depthname : "");
    // The low 16 bits hold the version as major x 256 + minor: 0x0300 is logged as 3.0. A value of
    // 0 means the device has no such programs.
    const uint32_t vs = p.caps.vertexshaderversion & 0xFFFF, ps = p.caps.pixelshaderversion & 0xFFFF;
    if (vs == 0) {
        myprintf(2, "No Vertex Program");
    } else {
        myprintf(2, "Vertex Program Version : %d.%d", int(vs >> 8), int(vs & 0xFF));
    }
    if (ps == 0) {
        myprintf(2, "No Fragment Program");
    } else {
        myprintf(2, "Fragment Program Version : %d.%d", int(ps >> 8), int(ps & 0xFF));
    }
}

// ---- formats ----

uint32_t ConvertRasterModeToD3DFormat(uint16_t mode)
{
    switch (mode) {
    case RM_RGB_332: return gpu::FMT_R3G3B2;
    case RM_A_8: return gpu::FMT_A8;
    case RM_I_8: return gpu::FMT_L8;
    case RM_AI_44: return gpu::FMT_A4L4;
    case RM_P_8: return gpu::FMT_P8;
    case RM_16BIT: case RM_RGB_565: return gpu::FMT_R5G6B5;
    case RM_ARGB_1555: return gpu::FMT_A1R5G5B5;
    case RM_ARGB_4444: return gpu::FMT_A4R4G4B4;
    case RM_AI_88: return gpu::FMT_A8L8;
    case RM_AP_88: return gpu::FMT_A8P8;
    case RM_ARGB_8888: case RM_AXYZ_8888: return gpu::FMT_A8R8G8B8;
    case RM_ARGB_8332: return gpu::FMT_A8R3G3B2;
    case RM_DXT1: return gpu::FMT_DXT1;
    case RM_DXT2: return gpu::FMT_DXT2;
    case RM_DXT3: return gpu::FMT_DXT3;
    case RM_DXT4: return gpu::FMT_DXT4;
    case RM_DXT5: return gpu::FMT_DXT5;
    case RM_V8U8: return gpu::FMT_V8U8;
    case RM_L6V5U5: return gpu::FMT_L6V5U5;
    case RM_X8L8V8U8: return gpu::FMT_X8L8V8U8;
    case RM_Q8W8V8U8: return gpu::FMT_Q8W8V8U8;
    case RM_V16U16: return gpu::FMT_V16U16;
    case RM_D16_LOCK: return gpu::FMT_D16_LOCKABLE;
    case RM_D32: return gpu::FMT_D32;
    case RM_D15S1: return gpu::FMT_D15S1;
    case RM_D24S8: return gpu::FMT_D24S8;
    case RM_D16: return gpu::FMT_D16;
    case RM_D24X8: return gpu::FMT_D24X8;
    case RM_D24X4S4: return gpu::FMT_D24X4S4;
    default: return gpu::FMT_UNKNOWN;
    }
}

// Not an exact inverse of the function above. RM_16BIT comes back as RM_RGB_565 and RM_AXYZ_8888
// as RM_ARGB_8888. Formats with unused bits fold into the alpha mode of the same layout, and the
// 24-bit R8G8B8 also gives RM_ARGB_8888, so the mode alone does not tell the texel size on the
// device. Formats not listed give 0, among them R3G3B2 and DXT2 to DXT5.
uint16_t ConvertD3DFormatToRasterMode(uint32_t format)
{
    switch (format) {
    case gpu::FMT_A8: return RM_A_8;
    case gpu::FMT_L8: return RM_I_8;
    case gpu::FMT_A4L4: return RM_AI_44;
    case gpu::FMT_P8: return RM_P_8;
    case gpu::FMT_R5G6B5: return RM_RGB_565;
    case gpu::FMT_X1R5G5B5: case gpu::FMT_A1R5G5B5: return RM_ARGB_1555;
    case gpu::FMT_A4R4G4B4: case gpu::FMT_X4R4G4B4: return RM_ARGB_4444;
    case gpu::FMT_A8L8: return RM_AI_88;
    case gpu::FMT_A8P8: return RM_AP_88;
    case gpu::FMT_R8G8B8: case gpu::FMT_A8R8G8B8: case gpu::FMT_X8R8G8B8: return RM_ARGB_8888;
    case gpu::FMT_A8R3G3B2: return RM_ARGB_8332;
    case gpu::FMT_DXT1: return RM_DXT1;
    case gpu::FMT_V8U8: return RM_V8U8;
    case gpu::FMT_L6V5U5: return RM_L6V5U5;
    case gpu::FMT_X8L8V8U8: return RM_X8L8V8U8;
    case gpu::FMT_Q8W8V8U8: return RM_Q8W8V8U8;
    case gpu::FMT_V16U16: return RM_V16U16;
    case gpu::FMT_D16_LOCKABLE: return RM_D16_LOCK;
    case gpu::FMT_D32: return RM_D32;
    case gpu::FMT_D15S1: return RM_D15S1;
    case gpu::FMT_D24S8: return RM_D24S8;
    case gpu::FMT_D16: return RM_D16;
    case gpu::FMT_D24X8: return RM_D24X8;
    case gpu::FMT_D24X4S4: return RM_D24X4S4;
    default: return 0;
    }
}
