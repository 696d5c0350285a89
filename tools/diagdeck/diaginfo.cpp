// Diagdeck's information windows: the memory map of one exec region, the live state of one input device, and the system
// information list; and the value pop-up of a graph window.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/device.h"
#include "exec/execbase.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/slider.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/raster.h"
#include "session/session.h"
#include "tools/diagdeck/diagdeck.h"
#include "tools/diagdeck/diagprivate.h"

namespace {

constexpr uint32_t kDevice = 1, kMemory = 2, kSysInfo = 4;  // text sections
// One map pixel stands for 16 bytes. The margin is taken off the frame's width as a whole and
// split in two, so the map starts 20 pixels in from the frame's left edge.
constexpr uint32_t kMapBytesPerPixel = 16, kMapMargin = 40;
constexpr uint32_t kGrey = 0xFF707070, kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;
// Item codes are looked up within one window, so kRegionList and kDeviceList can both be 1. The
// two frames carry codes only because MemoryRefresh has to find their rectangles when it draws.
constexpr uint32_t kRegionList = 1, kBlockSlider = 2, kScrollSlider = 3, kMapFrame = 255, kDeviceList = 1;
constexpr uint32_t kFiguresFrame = 254;  // the frame the figures are printed in
// Textures are uploaded with rows packed to single bytes.
constexpr uint32_t kUploadAlignment = 1;

// The exec allocator's free block: its links, then its size.
struct FreeBlockHead {
    t_sNode node;
    uint32_t size;
};

const char *T(uint32_t section, uint32_t n)
{
    return DiagText(section, n);
}

// A numbered text as a format: the values printed into it, or the text itself when it holds no conversion; never more
// than the buffer.
template <typename... A>
std::string Fill(const char *format, A... args)
{
    char line[512];
    // A text without a conversion is returned whole, so the 512-byte limit applies only to
    // formatted lines, which are cut at 511 characters. The arguments must match the conversions
    // in the numbered text, because the compiler cannot check a format that is looked up at run
    // time.
    if (std::strchr(format, '%') == nullptr) {
        return format;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    std::snprintf(line, sizeof(line), format, args...);
#pragma GCC diagnostic pop
    return line;
}

// Creates a gadget through the window's gadget handler and then finds it again by item code. With
// item 0 the result is null even when the gadget was made, so a caller that needs the pointer, as
// the list boxes do, has to pass a code of its own.
t_gadget *Gadget(t_Window *window, uint16_t type, const char *name, uint32_t item, int16_t x, int16_t y, int16_t w,
                 int16_t h, int32_t minimum = 0, int32_t maximum = 0, int32_t value = -1)
{
    T_GADGETOBJECTINIT init{};
    init.type = type;
    init.x = x;
    init.y = y;
    // The base sizes are unsigned: a negative width from a small window, such as user.w - 8 with
    // user.w at 5, would otherwise turn into 65533.
    init.base_width = uint16_t(std::max<int16_t>(w, 0));
    init.base_height = uint16_t(std::max<int16_t>(h, 0));
    init.item_code = item;
    init.icon = LISTENTRY_NO_ICON;
    init.min = minimum;
    init.max = maximum;
    init.step = 1;
    init.init_val = value;
    init.text = name;
    if (CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init) == nullptr) {
        return nullptr;
    }
    return item != 0 ? FindGadgetByItemCode(window, item) : nullptr;
}

// Adds one entry to an existing list box. It goes through the same CreateObject call as a new
// gadget, and entry_list is what names the list box the entry belongs to.
void AddLine(t_Window *window, t_gadget *list, const char *text)
{
    T_LIST_BOX *lb = GetListBox(list);
    if (lb == nullptr) {
        return;
    }
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LIST_BOX;
    init.entry_list = lb;
    init.icon = LISTENTRY_NO_ICON;
    CreateObject(&window->gadgets->handler, const_cast<char *>(text), &init);
}

// Has the signature of a window message function, so the system information window uses it
// directly, while the memory and device windows pass their ACT_TERMINATE on to it. The window is
// taken out of Diagdeck's own record before it is removed, so that the record does not keep a
// pointer to a window that is gone.
uint32_t CloseOnRequest(t_Window *window, uint32_t, uint32_t message, void *)
{
    if (message == ACT_TERMINATE) {
        DiagRemoveWindow(window);
        RemoveWindow(window);
        return 1;
    }
    return 0;
}

// Finds a region by its position in exec's list. The memory window fills its list box in the same
// order, which is what lets the selected entry number serve as the index here. An index past the
// end gives null.
T_MEM_REGION *RegionAt(uint32_t index)
{
    uint32_t i = 0;
    // The list ends in a tail node whose succ is null. That node is not an entry, so the loop
    // stops on it instead of returning it; the other list walks here do the same.
    for (t_Node *n = _ExecBase.memregions.head; n != nullptr && n->succ != nullptr; n = n->succ, i++) {
        if (i == index) {
            return reinterpret_cast<T_MEM_REGION *>(n);
        }
    }
    return nullptr;
}

// ---- the memory window --------------------------------------------------------------------------

struct T_MEMORY_DEBUG {
    t_Handler handler;  // data: the window
    uint32_t current;   // the free block shown
};

// The gadgets drawn before leave the clip of the last one: the handler's own drawing takes the whole user area.
void ClipUserArea(const t_Window *window)
{
    const T_RPOS &u = window->user;
    ClipWindow(u.x, u.y, int16_t(u.x + u.w), int16_t(u.y + u.h));
}

// Redraws the map and the figures from a fresh snapshot at each call. It also writes state: the
// ranges of both sliders are fitted to the snapshot before their values are used, so a region that
// has shrunk or been exchanged cannot leave an index beyond its blocks.
void MemoryRefresh(t_Handler *handler)
{
    auto *h = reinterpret_cast<T_MEMORY_DEBUG *>(handler);
    t_Window *window = reinterpret_cast<t_Window *>(handler->data);
    T_DIAGDECK_CONFIG *c = DiagdeckConfig();
    T_MEM_REGION *region = c != nullptr ? RegionAt(c->region) : nullptr;
    if (!IsWindow(window) || region == nullptr) {
        return;
    }
    ClipUserArea(window);
    // The snapshot is a copy, so the allocator's semaphore is already released while the slow
    // drawing and printing below go on.
    const T_DIAG_MAP map = SnapshotRegion(region);
    t_gadget *blocks = FindGadgetByItemCode(window, kBlockSlider);
    auto *bs = blocks != nullptr ? static_cast<T_SLIDER *>(blocks->typedata) : nullptr;
    if (bs != nullptr) {
        // The maximum is the block count, one more than the last index, and at least 1 so that an
        // empty region still leaves the slider a range. With 20 blocks the slider runs from 0 to
        // 20, and both 19 and 20 show block 19 after the clamp below.
        bs->maximum = int32_t(std::max<uint32_t>(map.count, 1));
        bs->value = std::min(bs->value, bs->maximum);
        h->current = uint32_t(std::max(bs->value, 0));
    }
    // The empty case is handled apart because map.count - 1 would wrap round to the largest
    // unsigned value.
    h->current = map.count == 0 ? 0 : std::min(h->current, map.count - 1);
    _FontBase.active = _IntBase.prefs.GADGET_FONT;
    const T_RPOS &u = window->user;
    const int16_t line = int16_t(GetActiveFontHeight() + 2);
    // Gadgets keep their place in the user area in x and y, and on the screen in their rectangle.
    if (blocks != nullptr) {
        // On the row of its frame's label, at the right, so that the two do not meet.
        const std::string count =
            Fill(T(kMemory, 4), unsigned(map.count), unsigned(map.count == 0 ? 0 : h->current + 1));
        // Right-aligned: the text ends at the slider's right edge. The slider is created line + 6
        // below the top of its frame, so going up by the same amount lands on the row of the
        // frame's label.
        SetConsoleXY(int16_t(blocks->screen.x + blocks->screen.w - GetStringWidth(count.c_str())),
                     int16_t(blocks->screen.y - line - 6));
        Print("%s", count.c_str());
    }
    t_gadget *frame = FindGadgetByItemCode(window, kMapFrame);
    t_gadget *scroll = FindGadgetByItemCode(window, kScrollSlider);
    if (frame != nullptr) {
        const T_RPOS &f = frame->screen;
        // Below the frame's label, the margin shared left and right.
        const uint32_t rows = uint32_t(std::max<int32_t>(f.h - line - 4, 0));
        auto *ss = scroll != nullptr ? static_cast<T_SLIDER *>(scroll->typedata) : nullptr;
        uint32_t first = 0;
        // Besides hiding a map that has no room, this keeps rowbytes above zero for the division
        // below.
        if (f.w > int16_t(kMapMargin)) {
            const uint64_t rowbytes = uint64_t(f.w - kMapMargin) * kMapBytesPerPixel;
            // Rows needed for the whole region, rounded up. For a frame 296 pixels wide, 256
            // remain, a row covers 4096 bytes and a region of 1 MiB takes 256 rows; with 50 rows
            // visible the scroll slider then runs to 206.
            const uint32_t total = uint32_t((uint64_t(map.end - map.start) + rowbytes - 1) / rowbytes);
            if (ss != nullptr) {
                ss->maximum = int32_t(std::max<uint32_t>(total > rows ? total - rows : 0, 1));
                ss->value = std::min(ss->value, ss->maximum);
                first = uint32_t(std::max(ss->value, 0));
            }
        }
        const int16_t x0 = int16_t(f.x + kMapMargin / 2), y0 = int16_t(f.y + line + 2);
        // The segments come back in painting order, so they must be drawn in sequence: the free
        // blocks cover the grey ground and the current block goes on top.
        for (const T_DIAG_MAP_SEGMENT &s : DiagMapSegments(map, uint32_t(std::max<int16_t>(f.w, 0)), h->current,
                                                            first, rows)) {
            // A segment's x1 is its last pixel, so the line is given an end one further on; a
            // segment of a single pixel would otherwise have no length.
            DrawLine(int16_t(x0 + s.x0), int16_t(y0 + s.row), int16_t(x0 + s.x1 + 1), int16_t(y0 + s.row), s.colour);
        }
        // The legend: free, used, current, each box left of its label in the frame under the map.
        const int16_t ly = int16_t(f.y + f.h + 2 + 16 + (line - 12) / 2);
        // Screen position minus window position gives the left edge of the user area on the
        // screen. The boxes sit at 2, 62 and 122 from there, and the labels created at 16, 76 and
        // 136 follow them with a gap of 2.
        const int16_t lx = int16_t(f.x - frame->x + 2);
        const uint32_t legend[] = {kBlack, kGrey, kWhite};
        for (int i = 0; i < 3; i++) {
            DrawRectangle(int16_t(lx + i * 60), ly, 12, 12, legend[i]);
        }
    }
    // The figures, inside their frame under its label.
    const t_gadget *figures = FindGadgetByItemCode(window, kFiguresFrame);
    // Ten lines are printed at most, four for the region and six for the block, which is also the
    // room the fallback position keeps at the bottom of the user area.
    int16_t y = int16_t(figures != nullptr ? figures->screen.y + line + 2 : u.y + u.h - 10 * line);
    const auto put = [&](const std::string &text) {
        SetConsoleXY(int16_t(u.x + 4), y);
        Print("%s", text.c_str());
        y = int16_t(y + line);
    };
    char a[64], b[64];
    put(Fill(T(kMemory, 0), region->node.name != nullptr ? region->node.name : "", (unsigned long long)map.start,
             (unsigned long long)map.end));
    // Each call formats into a string of its own before the next one runs, so the same buffer can
    // be used again on the following line.
    put(Fill(T(kMemory, 1), MemUnitExact(uint32_t(map.end - map.start), a)));
    put(Fill(T(kMemory, 2), MemUnitExact(map.freebytes, a)));
    put(Fill(T(kMemory, 3), MemUnitExact(uint32_t(map.end - map.start) - map.freebytes, a)));
    // The count includes blocks the snapshot did not store, so the index can be valid by count and
    // still lie past the end of the vector. The figures of the region stay, and those of the block
    // are left out.
    if (map.count == 0 || h->current >= map.blocks.size()) {
        return;
    }
    const T_DIAG_FREE_BLOCK &blk = map.blocks[h->current];
    if (map.type == MEMTYPE_MAIN || map.type == MEMTYPE_DEBUG) {
        put(Fill(T(kMemory, 5), (unsigned long long)blk.address));
        put(Fill(T(kMemory, 6), unsigned(blk.size), MemUnitExact(blk.size, b)));
        const bool hasprev = h->current > 0, hasnext = h->current + 1 < map.blocks.size();
        const T_DIAG_FREE_BLOCK *prev = hasprev ? &map.blocks[h->current - 1] : nullptr;
        const T_DIAG_FREE_BLOCK *next = hasnext ? &map.blocks[h->current + 1] : nullptr;
        put(prev != nullptr ? Fill(T(kMemory, 7), (unsigned long long)prev->address) : T(kMemory, 8));
        put(next != nullptr ? Fill(T(kMemory, 9), (unsigned long long)next->address) : T(kMemory, 10));
        // Both distances run from start to start, so they include the size of the block that lies
        // lower. With blocks at 0x1000 and 0x1800 the distance is 2048, whatever their sizes. At
        // either end of the list it is printed as 0.
        put(Fill(T(kMemory, 11), (unsigned long long)(prev != nullptr ? blk.address - prev->address : 0)));
        put(Fill(T(kMemory, 12), (unsigned long long)(next != nullptr ? next->address - blk.address : 0)));
    } else if (map.type == 1 || map.type == 2) {
        put(Fill(T(kMemory, 13), unsigned(h->current + 1), unsigned(map.count)));
        put(Fill(T(kMemory, 14), unsigned(blk.size)));
    }
}

// Only records the selection in the configuration. MemoryRefresh reads the region from there but
// takes the block and the scroll position from the sliders themselves; their stored values matter
// when the window is opened again.
uint32_t MemoryMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_DIAGDECK_CONFIG *c = DiagdeckConfig();
    if (message == ACT_TERMINATE) {
        return CloseOnRequest(window, item, message, data);
    }
    if (message >= 0x8000 || c == nullptr) {
        return 0;
    }
    if (t_gadget *g = FindGadgetByItemCode(window, item)) {
        if (item == kRegionList) {
            // A negative entry number means there is no selection. It would become a huge unsigned
            // index, so the previous region is kept.
            if (T_LIST_BOX *lb = GetListBox(g); lb != nullptr && lb->current >= 0) {
                c->region = uint32_t(lb->current);
            }
        } else if (item == kBlockSlider || item == kScrollSlider) {
            const auto v = uint32_t(std::max(static_cast<T_SLIDER *>(g->typedata)->value, 0));
            (item == kBlockSlider ? c->block : c->scroll) = v;
        }
        return 1;
    }
    return 0;
}

// ---- the devices window -------------------------------------------------------------------------

struct T_DEVICES_DEBUG {
    t_Handler handler;
    t_device *current;
};

// A negative index matches no entry and gives null, so the selection of a list box can be passed
// in unchecked.
t_device *DeviceAt(int32_t index)
{
    int32_t i = 0;
    for (t_Node *n = _DeviceBase.devices.head; n != nullptr && n->succ != nullptr; n = n->succ, i++) {
        if (i == index) {
            return reinterpret_cast<t_device *>(n);
        }
    }
    return nullptr;
}

// Compares addresses and does not read through the pointer it is given, so it can be asked about a
// device that has since left the list. The window keeps a bare pointer between messages and has to
// ask this before each use.
bool DeviceListed(const t_device *d)
{
    for (t_Node *n = _DeviceBase.devices.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<t_device *>(n) == d) {
            return true;
        }
    }
    return false;
}

// Prints the lines of DiagDeviceLines below the list box and places them by index alone. The
// layout therefore depends on the exact order and number of lines that function returns.
void DevicesRefresh(t_Handler *handler)
{
    auto *h = reinterpret_cast<T_DEVICES_DEBUG *>(handler);
    t_Window *window = reinterpret_cast<t_Window *>(handler->data);
    if (!IsWindow(window) || h->current == nullptr || !DeviceListed(h->current)) {
        return;
    }
    ClipUserArea(window);
    _FontBase.active = _IntBase.prefs.GADGET_FONT;
    const std::vector<std::string> lines = DiagDeviceLines(h->current);
    const int16_t line = int16_t(GetActiveFontHeight() + 2);
    t_gadget *list = FindGadgetByItemCode(window, kDeviceList);
    int16_t y = int16_t(list != nullptr ? list->screen.y + list->screen.h + 4 : window->user.y);
    const int16_t left = int16_t(window->user.x + 4), right = int16_t(window->user.x + window->user.w / 2);
    // Four lines, five in the left column, four in the right, then the buttons.
    for (size_t i = 0; i < lines.size(); i++) {
        int16_t x = left, at = y;
        if (i < 4) {
            at = int16_t(y + int16_t(i) * line);
        } else if (i < 9) {
            at = int16_t(y + int16_t(i) * line);
        } else if (i < 13) {
            x = right;
            at = int16_t(y + int16_t(i - 5) * line);
        } else {
            at = int16_t(y + 9 * line);
        }
        SetConsoleXY(x, at);
        Print("%s", lines[i].c_str());
    }
}

uint32_t DevicesMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    auto *h = static_cast<T_DEVICES_DEBUG *>(window->appdata);
    switch (message) {
    case ACT_TERMINATE:
        return CloseOnRequest(window, item, message, data);
    case ACT_WINDOW_RESIZE:
        if (t_gadget *list = FindGadgetByItemCode(window, kDeviceList)) {
            // The same width as at creation, the user area less 4 on each side. Both the current
            // and the base width are set, and the window manager is then flagged to rebuild.
            list->width = list->basewidth = int16_t(std::max<int16_t>(window->user.w - 8, 0));
            if (T_WINDOW_MANAGER *m = CurrentWindowManager()) {
                m->flags |= WMF_REBUILD;
            }
        }
        return 1;
    default:
        break;
    }
    if (message >= 0x8000 || h == nullptr) {
        return 0;
    }
    t_gadget *g = FindGadgetByItemCode(window, item);
    if (item == kDeviceList && g != nullptr) {
        if (T_LIST_BOX *lb = GetListBox(g); lb != nullptr) {
            // With nothing selected this becomes null, and DevicesRefresh then draws nothing.
            h->current = DeviceAt(lb->current);
        }
        return 1;
    }
    // The plug-in build's two sliders.
    if ((item == 2 || item == 3) && g != nullptr && h->current != nullptr && DeviceListed(h->current)) {
        const auto v = uint32_t(std::max(static_cast<T_SLIDER *>(g->typedata)->value, 0));
        if (item == 2) {
            h->current->gain = v;
        } else {
            h->current->effects[3][0] = v;
        }
        return 1;
    }
    return 0;
}

// ---- the pop-up ---------------------------------------------------------------------------------

t_Window *popup = nullptr;

uint32_t PopupMessage(t_Window *window, uint32_t, uint32_t message, void *)
{
    if (message == ACT_TERMINATE || message == ACT_LOOSE_CONTEXT) {
        // The variable is cleared only if it still names this window, so that a late message for
        // an older pop-up does not make DiagPopup lose track of the newer one.
        if (popup == window) {
            popup = nullptr;
        }
        RemoveWindow(window);
        return 1;
    }
    return 0;
}

}  // namespace

// Opens a window as a child of the Diagdeck window and gives it a gadget handler. Null is returned
// if any step fails, so callers have a single result to test.
t_Window *DiagMakeWindow(const char *title, int16_t x, int16_t y, int16_t w, int16_t h, uint32_t flags, uint32_t mask,
                         t_WindowMessage message, T_TEXTURE_BANK *bank)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = x;
    init.y = y;
    init.w = w;
    init.h = h;
    init.flags = DiagChildFlags(flags);
    init.parent = DiagdeckWindow();
    init.idcmp = mask;
    init.icon_bank = bank != nullptr ? bank : DiagIconBank();
    init.message = message;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(title), &init));
    if (!IsWindow(window)) {
        return nullptr;
    }
    // Gadget and AddLine reach through window->gadgets without a test, so a window that could not
    // get its gadget handler is removed here and not handed out.
    if (NewGadgetHandler(window) == nullptr) {
        RemoveWindow(window);
        return nullptr;
    }
    return window;
}

// ---- snapshots and lines ------------------------------------------------------------------------

T_DIAG_MAP SnapshotRegion(T_MEM_REGION *region)
{
    T_DIAG_MAP map{};
    if (region == nullptr) {
        return map;
    }
    // Reserved before the semaphore is taken, so that the first 256 blocks are stored without an
    // allocation in the middle of the walk.
    map.blocks.reserve(256);
    ObtainSemaphore(&_ExecBase.memsem);
    map.start = reinterpret_cast<uintptr_t>(region->start);
    map.end = reinterpret_cast<uintptr_t>(region->end);
    map.freebytes = region->freebytes;
    map.type = region->type;
    for (t_sNode *n = region->freelist.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        // Storage stops at DIAG_MAP_BLOCKS but the count goes on. Readers must use count for the
        // total and blocks.size() as the bound for an index.
        if (map.count < DIAG_MAP_BLOCKS) {
            map.blocks.push_back(
                T_DIAG_FREE_BLOCK{reinterpret_cast<uintptr_t>(n), reinterpret_cast<FreeBlockHead *>(n)->size});
        }
        map.count++;
    }
    XReleaseSemaphore(&_ExecBase.memsem);
    return map;
}

// Turns a snapshot into horizontal runs of pixels and draws nothing itself. Rows in the result
// count from the first visible row, and x from the left edge of the map without its margin. The
// order matters: grey ground first, then free blocks in black, then the current block in white.
std::vector<T_DIAG_MAP_SEGMENT> DiagMapSegments(const T_DIAG_MAP &map, uint32_t framewidth, uint32_t current,
                                                uint32_t firstrow, uint32_t rows)
{
    std::vector<T_DIAG_MAP_SEGMENT> out;
    if (framewidth <= kMapMargin || map.end <= map.start || rows == 0) {
        return out;
    }
    const uint64_t width = framewidth - kMapMargin;  // pixels a row
    // Pixels for the whole region, rounded up so that a last partial unit still shows: 1000 bytes
    // give 63 pixels.
    const uint64_t units = (uint64_t(map.end - map.start) + kMapBytesPerPixel - 1) / kMapBytesPerPixel;
    const uint64_t lastrow = uint64_t(firstrow) + rows;
    for (uint64_t r = firstrow; r < lastrow && r * width < units; r++) {
        // The last row may be shorter. With 250 pixels at 100 a row, row 2 gets the remaining 50
        // and ends at x = 49.
        const uint64_t end = std::min<uint64_t>(width, units - r * width);
        out.push_back(T_DIAG_MAP_SEGMENT{uint32_t(r - firstrow), 0, uint32_t(end - 1), kGrey});
    }
    const auto span = [&](const T_DIAG_FREE_BLOCK &b, uint32_t colour) {
        if (b.address < map.start || b.size == 0) {
            return;
        }
        uint64_t from = (b.address - map.start) / kMapBytesPerPixel;
        // The pixel holding the block's last byte, hence the - 1, and held to the end of the map.
        // Even a block of a few bytes covers at least one pixel, so neighbouring small blocks can
        // share one.
        const uint64_t to = std::min<uint64_t>((b.address - map.start + b.size - 1) / kMapBytesPerPixel, units - 1);
        // Splits the block at row ends. With 100 pixels a row, a block of 40 bytes at offset 1590
        // runs from pixel 99 to 101: first row 0 from 99 to 99, then row 1 from 0 to 1. Rows above
        // the view are stepped over and the first one below it ends the loop.
        while (from <= to) {
            const uint64_t row = from / width, x = from % width;
            const uint64_t last = std::min<uint64_t>(to, row * width + width - 1);
            if (row >= lastrow) {
                break;
            }
            if (row >= firstrow) {
                out.push_back(
                    T_DIAG_MAP_SEGMENT{uint32_t(row - firstrow), uint32_t(x), uint32_t(last % width), colour});
            }
            from = last + 1;
        }
    };
    for (size_t i = 0; i < map.blocks.size(); i++) {
        if (i != current) {
            span(map.blocks[i], kBlack);
        }
    }
    // Painted last, because a neighbour sharing its edge pixel would otherwise cover part of it.
    // An index beyond the stored blocks simply leaves nothing highlighted.
    if (current < map.blocks.size()) {
        span(map.blocks[current], kWhite);
    }
    return out;
}

std::vector<std::string> DiagVersionLines()
{
    std::vector<std::string> lines;
    char a[64];
    std::string first = Fill(T(kSysInfo, 1), 1, 0);
    if (AvailableMem(MEMTYPE_DEBUG) != 0) {
        first += T(kSysInfo, 2);
    }
    lines.push_back(first);
#ifdef ZVX_PLUGIN_BUILD
    constexpr const char *kPeriod = "Base Task period %s", *kTolerance = "Base Task tolerance %s";
#else
    constexpr const char *kPeriod = "Control period %s", *kTolerance = "Control period tolerance %s";
#endif
    // The buffer is used again for the next line, which works because Fill has copied the text
    // into a string by then.
    lines.push_back(Fill(kPeriod, TimeUnit(_ExecBase.controlperiod * 1000, a)));
    // The main loop keeps no tolerance on its period.
    lines.push_back(Fill(kTolerance, TimeUnit(0, a)));
    lines.push_back(_ExecBase.allocmode == 1 ? "Memory AllocatBase: Best fit" : "Memory AllocatBase: First fit");
    std::string flags = "Allocation system is configured with ";
    constexpr const char *kFlagNames[] = {": Semaphores",       ": Validity Checking", ": Call stack information",
                                          ": Memory colouring", ": Extra testings",    ": Debug Headers"};
    // Bit 0 has no name in the table, so bit n takes entry n - 1. Flags of 0x6 have bits 1 and 2
    // set and add ": Semaphores: Validity Checking".
    for (uint32_t bit = 1; bit <= 6; bit++) {
        if ((_ExecBase.memflags & (1u << bit)) != 0) {
            flags += kFlagNames[bit - 1];
        }
    }
    lines.push_back(flags);
    lines.push_back(Fill(T(kSysInfo, 3), 0, 6));
    lines.push_back(Fill("Limner Version %d.%d (Renderer %s)", 0, 92, GetPILLString()));
    const uint16_t mode = GetScreenRasterMode();
    // The mode is used as an index into format_names, so a value outside the table prints a
    // question mark instead.
    lines.push_back(Fill("With Frame Buffer %s using %d bytes per pixel", mode < RM_COUNT ? format_names[mode] : "?",
                         int(GetBytesPerPixel(mode))));
    lines.push_back(Fill("Texture align on %d bytes", int(kUploadAlignment)));
    const int pairs[5][2] = {{0, 84}, {0, 8}, {0, 5}, {0, 4}, {0, 82}};
    // The pairs belong by position to the numbered texts 4 to 8; a new pair needs a text in the
    // same place, and the texts from 9 on would have to move.
    for (uint32_t i = 0; i < 5; i++) {
        lines.push_back(Fill(T(kSysInfo, 4 + i), pairs[i][0], pairs[i][1]));
    }
    lines.push_back(Fill(T(kSysInfo, 9), _ResourceBase.rootpath.text != nullptr ? _ResourceBase.rootpath.text : "",
                         _ResourceBase.systempath.text != nullptr ? _ResourceBase.systempath.text : ""));
    lines.push_back(Fill(T(kSysInfo, 10), _SessionBase.currentname != nullptr ? _SessionBase.currentname : ""));
    lines.push_back(Fill("Current User %s", _SessionBase.username));
    lines.push_back(T(kSysInfo, _IntBase.multitask != 0 ? 11 : 12));
    // The lowest byte is printed first and the next one second, so a version of 0x0201 passes 1
    // and then 2.
    lines.push_back(Fill(T(kSysInfo, 13), int(_ExecBase.version & 0xFF), int((_ExecBase.version >> 8) & 0xFF)));
    return lines;
}

// Gives 14 lines for a device, in a fixed order: one for the name, three axes, three more axes,
// six effects and the buttons. DevicesRefresh places them by index, so a line added or left out
// here moves the others on the screen.
std::vector<std::string> DiagDeviceLines(const void *device)
{
    const auto *d = static_cast<const t_device *>(device);
    std::vector<std::string> lines;
    if (d == nullptr) {
        return lines;
    }
    const int used = (d->flags & DEVF_REFRESH) != 0 ? 1 : 0;
    char line[512];
    // Text 1 is the first axis's format: a device that is not polled says text 14.
    std::snprintf(line, sizeof(line), "%s %s Used [%d]", T(kDevice, used != 0 ? 0 : 14),
                  d->node.name != nullptr ? d->node.name : "", used);
    lines.push_back(line);
    for (uint32_t i = 0; i < 3; i++) {
        // Each axis is loaded on its own with relaxed order. The lines may therefore mix values
        // from two successive updates of the device, which is acceptable for a display.
        lines.push_back(Fill(T(kDevice, 1 + i), int(d->axes[i].load(std::memory_order_relaxed))));
    }
    const char *names[] = {"U :%d", "V :%d", "W :%d"};
    for (uint32_t i = 0; i < 3; i++) {
        lines.push_back(Fill(names[i], int(d->axes[3 + i].load(std::memory_order_relaxed))));
    }
    const char *effects[] = {"Fx :%d", "Sx :%d", "Dx :%d", "Vx :%d", "Cx :%d", "Cfx:%d"};
    const bool ff = (d->flags & DEVF_FORCEFEEDBACK) != 0;
    for (uint32_t i = 0; i < 6; i++) {
        // A device without force feedback still gets all six lines, with zeros, so that the
        // buttons stay at index 13.
        lines.push_back(Fill(effects[i], int(ff ? d->effects[i][0] : 0)));
    }
    lines.push_back(Fill(T(kDevice, 4), unsigned(d->buttons.load(std::memory_order_relaxed))));
    return lines;
}

// ---- the windows --------------------------------------------------------------------------------

t_Window *OpenDiagMemoryWindow()
{
    if (t_Window *open = DiagWindowOfKind(DIAG_MEMORY)) {
        WindowToFront(open);
        return nullptr;
    }
    int16_t wh[2] = {244, 144};
    AdjustSizeFromFont(wh, _IntBase.prefs.GADGET_FONT);
    // Room for the figures under the map.
    const int16_t line = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 2);
    wh[1] = int16_t(wh[1] + 12 * line);
    t_Window *window = DiagMakeWindow(T(kMemory, 15), 0, 32, wh[0], wh[1], 0xA76, 4, MemoryMessage);
    if (window == nullptr) {
        return nullptr;
    }
    // The window travels as the handler's data, which is where MemoryRefresh finds it again.
    auto *h =
        reinterpret_cast<T_MEMORY_DEBUG *>(NewHandler(&window->handlers, nullptr, MemoryRefresh, "MemoryDebug", 0,
                                                      sizeof(T_MEMORY_DEBUG), reinterpret_cast<uintptr_t>(window)));
    window->appdata = h;
    T_DIAGDECK_CONFIG *c = DiagdeckConfig();
    const int16_t w = window->user.w;
    Gadget(window, GADGET_TYPE_GROUP, T(kMemory, 16), 0, 2, 0, int16_t(w - 4), int16_t(line * 3 + 8));
    t_gadget *regions = Gadget(window, GADGET_TYPE_LIST_BOX, "Regions", kRegionList, 6, int16_t(line), int16_t(w - 12),
                               int16_t(line * 2 + 4));
    for (t_Node *n = _ExecBase.memregions.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        AddLine(window, regions, n->name != nullptr ? n->name : "");
    }
    if (T_LIST_BOX *lb = GetListBox(regions); lb != nullptr && c != nullptr) {
        // Selects the entry of the region that was shown last, as MemoryMessage stored it.
        lb->current = int32_t(c->region);
    }
    int16_t y = int16_t(line * 3 + 12);
    Gadget(window, GADGET_TYPE_GROUP, T(kMemory, 17), 0, 2, y, int16_t(w - 4), int16_t(line * 2 + 12));
    // 1024 is only a starting range, and the stored block is held to it. The first MemoryRefresh
    // replaces the maximum with the real block count and lowers the value if needed; the scroll
    // slider's 100000 is treated in the same way.
    Gadget(window, GADGET_TYPE_SLIDER, "Block", kBlockSlider, 6, int16_t(y + line + 6), int16_t(w - 12), 12, 0, 1024,
           c != nullptr ? int32_t(std::min<uint32_t>(c->block, 1024)) : 0);
    y = int16_t(y + line * 2 + 16);
    Gadget(window, GADGET_TYPE_GROUP, T(kMemory, 18), kMapFrame, 2, y, int16_t(w - 20), int16_t(line * 5));
    Gadget(window, GADGET_TYPE_SLIDER, "Scroll", kScrollSlider, int16_t(w - 16), y, 12, int16_t(line * 5), 0, 100000,
           c != nullptr ? int32_t(std::min<uint32_t>(c->scroll, 100000)) : 0);
    y = int16_t(y + line * 5 + 2);
    Gadget(window, GADGET_TYPE_GROUP, T(kMemory, 20), 0, 2, y, int16_t(w - 4), int16_t(line + 18));
    for (int i = 0; i < 3; i++) {
        const uint32_t texts[] = {19, 21, 22};
        Gadget(window, GADGET_TYPE_TEXT, T(kMemory, texts[i]), 0, int16_t(16 + i * 60), int16_t(y + 16), 44,
               int16_t(line));
    }
    y = int16_t(y + line + 20);
    // Eleven text lines: one for the frame's label and ten for the figures MemoryRefresh can
    // print.
    Gadget(window, GADGET_TYPE_GROUP, T(kMemory, 23), kFiguresFrame, 2, y, int16_t(w - 4), int16_t(line * 11 + 4));
    // From here on DiagWindowOfKind can find the window, which is what stops a second one from
    // being opened. CloseOnRequest undoes it.
    DiagAddWindow(window, DIAG_MEMORY);
    return window;
}

t_Window *OpenDiagDevicesWindow()
{
    if (t_Window *open = DiagWindowOfKind(DIAG_DEVICES)) {
        WindowToFront(open);
        return nullptr;
    }
    t_Window *window = DiagMakeWindow(T(kDevice, 5), 32, 32, 320, 380, 0xA7C, 0x44, DevicesMessage);
    if (window == nullptr) {
        return nullptr;
    }
    auto *h =
        reinterpret_cast<T_DEVICES_DEBUG *>(NewHandler(&window->handlers, nullptr, DevicesRefresh, "Diagkit devices", 0,
                                                       sizeof(T_DEVICES_DEBUG), reinterpret_cast<uintptr_t>(window)));
    window->appdata = h;
    t_gadget *list =
        Gadget(window, GADGET_TYPE_LIST_BOX, "My Listbox", kDeviceList, 4, 4, int16_t(window->user.w - 8), 100);
    for (t_Node *n = _DeviceBase.devices.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        AddLine(window, list, n->name != nullptr ? n->name : "");
    }
    // The first device is shown at once, without waiting for a selection; with an empty device
    // list this stays null. The handler itself may be missing, and DevicesMessage allows for that
    // too.
    if (h != nullptr) {
        h->current = DeviceAt(0);
    }
#ifdef ZVX_PLUGIN_BUILD
    const int16_t y = int16_t(window->user.h - 40);
    Gadget(window, GADGET_TYPE_SLIDER, "FeedBack Force", 2, 4, y, int16_t(window->user.w - 8), 12, 0, 40000, 0);
    Gadget(window, GADGET_TYPE_SLIDER, "Vibration freq", 3, 4, int16_t(y + 20), int16_t(window->user.w - 8), 12, 0,
           40000, 0);
#endif
    DiagAddWindow(window, DIAG_DEVICES);
    return window;
}

t_Window *OpenDiagVersionsWindow()
{
    if (t_Window *open = DiagWindowOfKind(DIAG_VERSIONS)) {
        WindowToFront(open);
        return nullptr;
    }
    int16_t wh[2] = {380, 200};
    AdjustSizeFromFont(wh, _IntBase.prefs.GADGET_FONT);
    t_Window *window = DiagMakeWindow(T(kSysInfo, 0), 32, 32, wh[0], wh[1], 0x274, 4, CloseOnRequest);
    if (window == nullptr) {
        return nullptr;
    }
    t_gadget *list = Gadget(window, GADGET_TYPE_LIST_BOX, "My Listbox", 1, 4, 4, int16_t(window->user.w - 8),
                            int16_t(window->user.h - 8));
    // The lines are collected once, when the window opens. No refresh handler is installed, so
    // later changes show only after it has been closed and opened again.
    for (const std::string &line : DiagVersionLines()) {
        AddLine(window, list, line.c_str());
    }
    DiagAddWindow(window, DIAG_VERSIONS);
    return window;
}

// Shows a text in a small window near a point and replaces the pop-up before it, so there is at
// most one. It is not entered in Diagdeck's record of windows; the popup variable alone keeps
// track of it.
t_Window *DiagPopup(t_Window *over, const char *text, int16_t x, int16_t y)
{
    if (IsWindow(popup)) {
        RemoveWindow(popup);
    }
    const int16_t h = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 12);
    // Centred above the point, and kept on the screen, so that no part of the text is cut off at an edge.
    int16_t screen[2] = {0, 0};
    GetScreenSize(screen);
    // 200 is half the window's width. On a screen 1024 wide, x = 900 would give 700 and is pulled
    // back to 624, while x = 100 gives 0. The inner max keeps the upper bound from falling below
    // the lower one on a screen narrower than 400, a case std::clamp does not allow.
    const int16_t left = int16_t(std::clamp<int32_t>(x - 200, 0, std::max<int32_t>(screen[0] - 400, 0)));
    const int16_t top = int16_t(std::max<int32_t>(y - h - 4, 0));
    // Assigned even when the window could not be made, so that the pointer to the pop-up removed
    // above does not survive.
    popup = DiagMakeWindow("Diagdeck value", left, top, 400, h, 0x40, 0x1, PopupMessage);
    if (popup != nullptr) {
        Gadget(popup, GADGET_TYPE_TEXT, text, 0, 4, 2, 392, int16_t(h - 4));
    }
    (void)over;
    return popup;
}
