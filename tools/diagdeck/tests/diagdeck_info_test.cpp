// The information windows' contents: the memory map of a region made here, the system information list over set exec
// words, a device's lines, and the draw counters a frame leaves in DrawStats.
#include <gtest/gtest.h>

#include <cstring>

#include "device/device.h"
#include "exec/execbase.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/slider.h"
#include "intuition/tests/harness.h"
#include "limner/devres.h"
#include "limner/font.h"
#include "tools/diagdeck/tests/diagdeck_fixture.h"

namespace {

using namespace diagtest;

// DiagMapSegments turns a snapshot of a region into coloured runs of pixels. The expected place of
// block 1 is worked out here from its address, so the test also holds the scale of 16 bytes to a
// pixel and the margin of 40 pixels taken off the frame's width.
TEST_F(DiagdeckTest, TheMapDrawsTheFreeBlocksBlackAndTheCurrentOneWhiteFromACopy)
{
    TestRegion t(MEMTYPE_MAIN, false);
    const T_DIAG_MAP map = SnapshotRegion(t.region);
    ASSERT_EQ(map.count, 3u);
    ASSERT_EQ(map.blocks.size(), 3u);
    EXPECT_EQ(map.blocks[1].size, 1040u);
    EXPECT_EQ(map.blocks[1].address - map.start, 4000u);
    // 200 pixels: rows of 160 pixels, 2560 bytes.
    const std::vector<T_DIAG_MAP_SEGMENT> s = DiagMapSegments(map, 200, 1, 0, 100);
    const uintptr_t offset = map.blocks[1].address - map.start;
    // With the block 4000 bytes in, 4000 / 16 is pixel 250, which falls in row 1 at x 90 when a
    // row holds 160 pixels.
    const uint32_t row = uint32_t(offset / 16 / 160), x = uint32_t(offset / 16 % 160);
    uint32_t white = 0, whitepixels = 0, black = 0, grey = 0;
    for (const T_DIAG_MAP_SEGMENT &g : s) {
        black += g.colour == 0xFF000000 ? 1 : 0;
        grey += g.colour == 0xFF707070 ? 1 : 0;
        if (g.colour != 0xFFFFFFFF) {
            continue;
        }
        // The first white segment alone has to start at the block's own row and x, since a
        // continuation in a later row would start elsewhere. The width is summed over all white
        // segments.
        if (white++ == 0) {
            EXPECT_EQ(g.row, row);
            EXPECT_EQ(g.x0, x);
        }
        whitepixels += g.x1 - g.x0 + 1;
    }
    const uintptr_t size = map.blocks[1].size;
    // A pixel the block covers in part counts as a whole one, at both ends. For 1040 bytes at 4000
    // the last byte, 5039, lies in pixel 314, so the run is 314 - 250 + 1 = 65 pixels.
    EXPECT_EQ(whitepixels, (offset + size - 1) / 16 - offset / 16 + 1) << "wrapped from row to row";
    EXPECT_GE(white, 1u);
    EXPECT_GE(black, 2u);
    // Rounded up, so that a last row filled in part still gets its background line.
    EXPECT_EQ(grey, (TestRegion::kSize / 16 + 159) / 160) << "one background line a row";
    EXPECT_TRUE(DiagMapSegments(map, 40, 1, 0, 100).empty()) << "a 40-pixel frame draws no map";
    EXPECT_FALSE(DiagMapSegments(map, 41, 1, 0, 100).empty());
}

// The window is checked through what its "MemoryDebug" handler draws: the handler is refreshed
// inside a recorded frame, and the recorded texts are searched for the two expected strings.
TEST_F(DiagdeckTest, TheMemoryWindowShowsTheCountAndTheBlockOfItsRegion)
{
    TestRegion t(1, true);
    const uint32_t index = t.Index();
    ASSERT_NE(OpenDiagdeck(), nullptr);
    // Set between opening Diagdeck and picking the item, so the configuration already names the
    // test's region when the memory window opens.
    DiagdeckConfig()->region = index;
    Pick(DIAG_MEMORY_ITEM);
    t_Window *window = DiagWindowOfKind(DIAG_MEMORY);
    ASSERT_NE(window, nullptr);
    t_Handler *debug = nullptr;
    // The list ends in a tail node whose succ is null, so the loop stops before it and does not
    // read a name there. The cast relies on the node being the start of t_Handler.
    for (t_Node *n = window->handlers.head; n->succ != nullptr; n = n->succ) {
        debug = std::strcmp(n->name, "MemoryDebug") == 0 ? reinterpret_cast<t_Handler *>(n) : debug;
    }
    ASSERT_NE(debug, nullptr);
    std::vector<std::string> texts;
    SetFontMode(0);
    const std::vector<inttest::Recorded> recorded = RunFrameDrawing([&] { TimedRefresh(debug); });
    SetFontMode(1);
    for (const inttest::Recorded &r : recorded) {
        if (r.kind == inttest::Recorded::Text) {
            texts.push_back(r.text);
        }
    }
    // The slider's range follows the number of free blocks, the same 3 that the text reports.
    EXPECT_EQ(static_cast<T_SLIDER *>(FindGadgetByItemCode(window, 2)->typedata)->maximum, 3);
    const std::string count = "Free blocks: 3 (block 1)";
    EXPECT_NE(std::find(texts.begin(), texts.end(), count), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Block 1 of 3"), texts.end()) << "a region of type 1";
    CloseDiagdeck();
}

TEST_F(DiagdeckTest, TheSystemInformationFollowsTheExecWords)
{
    ASSERT_NE(OpenDiagdeck(), nullptr);
    // These words belong to the running exec, so they are saved here and put back straight after
    // the lines are made. That comes before the first assertion, because a failing ASSERT leaves
    // the test at once.
    const uint32_t period = _ExecBase.controlperiod, flags = _ExecBase.memflags, mode = _ExecBase.allocmode;
    _ExecBase.controlperiod = 16;
    _ExecBase.memflags = (1u << 2) | (1u << 6);
    _ExecBase.allocmode = 1;
    const std::vector<std::string> lines = DiagVersionLines();
    _ExecBase.controlperiod = period;
    _ExecBase.memflags = flags;
    _ExecBase.allocmode = mode;
    ASSERT_EQ(lines.size(), 19u);
    char time[64];
    // The period of 16 is given to TimeUnit as 16000, a factor of 1000. The buffer can serve twice
    // because each result is copied into a string before the next call.
    EXPECT_EQ(lines[1], std::string("Control period ") + TimeUnit(16000, time));
    EXPECT_EQ(lines[2], std::string("Control period tolerance ") + TimeUnit(0, time));
    EXPECT_EQ(lines[3], "Memory AllocatBase: Best fit");
    // Bits 2 and 6 of the flags each add one phrase, joined in bit order.
    EXPECT_EQ(lines[4], "Allocation system is configured with : Validity "
                        "Checking: Debug Headers");
    EXPECT_EQ(lines[6], std::string("Limner Version 0.92 (Renderer ") + GetPILLString() + ")");
    EXPECT_EQ(lines[8], "Texture align on 1 bytes");
    EXPECT_EQ(lines[16], std::string("Current User ") + _SessionBase.username);
    Pick(DIAG_VERSIONS_ITEM);
    t_Window *v = DiagWindowOfKind(DIAG_VERSIONS);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->node.name, "System information");
    EXPECT_EQ(CountListEntries(&GetListBox(FindGadgetByItemCode(v, 1))->contents), 19u);
}

TEST_F(DiagdeckTest, ADevicesLinesShowItsAxesButtonsAndEffectWords)
{
    ASSERT_NE(OpenDiagdeck(), nullptr);
    // Value-initialised, so that whatever the test does not set reads as zero.
    auto *d = new t_device{};
    char name[] = "Test pad";
    d->node.name = name;
    d->flags = DEVF_REFRESH | DEVF_FORCEFEEDBACK;
    for (uint32_t i = 0; i < DEVICE_AXES; i++) {
        d->axes[i] = int32_t(1000 * (i + 1));
    }
    d->buttons = 0x15;
    for (uint32_t i = 0; i < 6; i++) {
        // Word 0 of each effect is the one shown, giving 10 to 15 in the order of the labels from
        // Fx to Cfx.
        d->effects[i][0] = 10 + i;
    }
    const std::vector<std::string> lines = DiagDeviceLines(d);
    // One heading, six axes, six effects and the buttons make 14 lines. The buttons 0x15, bits 0,
    // 2 and 4, are printed as eight hex digits.
    const std::vector<std::string> want = {"Device Test pad Used [1]",
                                           "X axis :1000",
                                           "Y axis :2000",
                                           "Z axis :3000",
                                           "U :4000",
                                           "V :5000",
                                           "W :6000",
                                           "Fx :10",
                                           "Sx :11",
                                           "Dx :12",
                                           "Vx :13",
                                           "Cx :14",
                                           "Cfx:15",
                                           "Buttons :0x00000015"};
    EXPECT_EQ(lines, want);
    d->flags = DEVF_REFRESH;
    EXPECT_EQ(DiagDeviceLines(d)[7], "Fx :0") << "no force feedback: 0";
    delete d;
}

TEST_F(DiagdeckTest, AFrameCountsItsTrianglesLinesAndOneSwapAndTheGlLessCountersStayZero)
{
    T_GPU_PERF_STATS_PIXELS counted{};
    RunFrameDrawing([&] {
        // Reset and read inside the same callback, so the counts cover these two calls and not the
        // rest of the frame.
        ResetPixelCounters();
        T_DEVICE_VERTEX v[30] = {};
        for (uint32_t i = 0; i < 30; i++) {
            v[i].x = float(10 + i);
            v[i].y = float(10 + (i % 3) * 5);
            v[i].colour = 0xFFFFFFFF;
        }
        // A list shares no vertices: 30 make 10 triangles, and the first 6 taken in pairs make 3
        // lines.
        DrawTriangleListUP(v, 30, sizeof(T_DEVICE_VERTEX));
        DrawLineListUP(v, 6, sizeof(T_DEVICE_VERTEX));
        GetGPUPerfStats(&counted);
    });
    EXPECT_EQ(counted.trianglesprocessed, 10u);
    EXPECT_EQ(counted.trianglesdrawn, 10u);
    EXPECT_EQ(counted.lines, 3u);
    RunFrame();
    // Exactly 1 after several frames shows that the counter starts afresh for each frame.
    EXPECT_EQ(DrawStats.counters[DRAWSTAT_SWAPS], 1u) << "the last frame's present";
    for (uint32_t c :
         {DRAWSTAT_PIXELS_IN, DRAWSTAT_CHROMA_FAIL, DRAWSTAT_Z_FAIL, DRAWSTAT_ALPHA_FAIL, DRAWSTAT_PIXELS_OUT}) {
        EXPECT_EQ(DrawStats.counters[c], 0u) << c;
    }
    EXPECT_GT(DrawStats.counters[DRAWSTAT_TEXTURES_TOTAL], 0u) << "the fonts' and icons' textures";
}

}  // namespace

namespace {

using namespace diagtest;

// Returns the first handler with that name, or null when there is none. An empty or uninitialised
// list and nodes without a name are passed over, but the window itself must exist.
t_Handler *HandlerNamed(t_Window *window, const char *name)
{
    for (t_Node *n = window->handlers.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr && std::strcmp(n->name, name) == 0) {
            return reinterpret_cast<t_Handler *>(n);
        }
    }
    return nullptr;
}

class DiagdeckInfoDrawing : public DiagdeckTest {
protected:
    // What a window's handler queues when the gadgets drawn before it left the clip of the last one, a corner of the
    // screen.
    static std::vector<inttest::Recorded> AfterTheGadgets(t_Handler *handler)
    {
        SetFontMode(0);
        std::vector<inttest::Recorded> out = RunFrameDrawing([&] {
            // A handler that forgot to set its own clip would be recorded with this one-pixel
            // corner, and the clip checks in the test would fail.
            ClipWindow(0, 0, 1, 1);
            TimedRefresh(handler);
        });
        SetFontMode(1);
        return out;
    }
};

// Both windows are tested by their recorded clip and positions: clip[0], clip[2] and clip[3] are
// compared with the left, right and bottom edges of the user area.
TEST_F(DiagdeckInfoDrawing, TheMemoryAndDevicesHandlersDrawInTheirWholeUserAreaBelowTheirGadgets)
{
    TestRegion t(MEMTYPE_MAIN, true);
    ASSERT_NE(OpenDiagdeck(), nullptr);
    DiagdeckConfig()->region = t.Index();
    Pick(DIAG_MEMORY_ITEM);
    t_Window *memory = DiagWindowOfKind(DIAG_MEMORY);
    ASSERT_NE(memory, nullptr);
    const T_RPOS &u = memory->user;
    const T_RPOS map = FindGadgetByItemCode(memory, 255)->screen;
    uint32_t lines = 0, texts = 0;
    for (const inttest::Recorded &r : AfterTheGadgets(HandlerNamed(memory, "MemoryDebug"))) {
        if (r.kind == inttest::Recorded::Line) {
            lines++;
            EXPECT_GT(r.y, map.y) << "the map's rows lie inside its frame, under its label";
            EXPECT_LT(r.y, map.y + map.h);
        }
        if (r.kind == inttest::Recorded::Text) {
            texts++;
            EXPECT_EQ(r.clip[0], u.x) << r.text;
            EXPECT_EQ(r.clip[3], u.y + u.h) << r.text;
        }
    }
    EXPECT_GT(lines, 3u) << "the map's rows and its blocks";
    EXPECT_GE(texts, 11u) << "the count, the four figures and the six lines of the block";

    auto *pad = new t_device{};
    char name[] = "Test pad";
    pad->node.name = name;
    pad->flags = DEVF_REFRESH;
    // The fixture starts no device system: a list of the test's own, taken away at the end.
    const bool made = _DeviceBase.devices.head == nullptr;
    if (made) {
        InitList(&_DeviceBase.devices, "Devices", nullptr, 0);
    }
    // Put at the head, so the test's pad is the first device in the list when the window opens.
    AddHead(&_DeviceBase.devices, &pad->node);
    Pick(DIAG_DEVICES_ITEM);
    t_Window *devices = DiagWindowOfKind(DIAG_DEVICES);
    ASSERT_NE(devices, nullptr);
    const T_RPOS list = FindGadgetByItemCode(devices, 1)->screen;
    std::vector<std::string> shown;
    for (const inttest::Recorded &r : AfterTheGadgets(HandlerNamed(devices, "Diagkit devices"))) {
        if (r.kind == inttest::Recorded::Text) {
            shown.push_back(r.text);
            EXPECT_GE(r.y, list.y + list.h) << r.text << ": under the list";
            EXPECT_EQ(r.clip[2], devices->user.x + devices->user.w) << r.text;
        }
    }
    // The same 14 lines as DiagDeviceLines gives; without force feedback the effect lines stay and
    // read 0.
    EXPECT_EQ(shown.size(), 14u);
    // The window goes first, then the node leaves the list, then the memory is freed, so neither
    // window nor list is left pointing at a deleted pad.
    SendWindowMessage(devices, 0, ACT_TERMINATE, nullptr);
    SubNode(&pad->node);
    delete pad;
    if (made) {
        _DeviceBase.devices = t_List{};  // as the device system left it: not started
    }
}

}  // namespace
