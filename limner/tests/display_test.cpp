// Adapters, modes and the opening of the screen, against fake adapter lists.
#include <cstring>
#include <string>
#include "device_fixture.h"

using namespace devicetest;

namespace {

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
// GoogleTest builds a new fixture object for each TEST_F.
class DisplayTest : public DeviceTest {};

// One expected row of the enumerated mode list. The columns follow the brace initialisers below,
// so a new field has to go at the end or every row shifts.
struct ModeRow { uint32_t w, h, format, refresh; };

TEST_F(DisplayTest, EnumerationSortsMergesAndDropsSmallModes)
{
    gpu::FakeAdapter a = StandardAdapter();
    a.modes.push_back(M(800, 600, gpu::FMT_X8R8G8B8, 75));   // the same mode again, faster
    a.modes.push_back(M(320, 240, gpu::FMT_X8R8G8B8));       // too narrow
    a.modes.push_back(M(640, 350, gpu::FMT_R5G6B5));         // too low
    UseOne(a);
    ASSERT_EQ(_PillState.adaptorcount, 1u);
    const T_ADAPTOR_DEVICE &d = _PillState.adaptors[0].devices[0];
    EXPECT_EQ(_PillState.adaptors[0].devicecount, 1u);   // HAL only: REF is absent
    // The order is part of the check: format 23 (16 bits) comes before 22 (32 bits), and sizes
    // rise within each format. The 800x600 mode listed twice leaves one row with the higher
    // refresh of 75, while 320x240 and 640x350 leave none.
    const ModeRow want[] = {
        {640, 480, 23, 60}, {800, 600, 23, 60}, {1024, 768, 23, 60},
        {640, 480, 22, 60}, {800, 600, 22, 75}, {1024, 768, 22, 60},
    };
    // An ASSERT, because the loop below reads six entries and would compare slots that were never
    // filled if the list were shorter.
    ASSERT_EQ(d.modecount, 6u);
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(d.modes[i].width, want[i].w) << i;
        EXPECT_EQ(d.modes[i].height, want[i].h) << i;
        EXPECT_EQ(d.modes[i].format, want[i].format) << i;
        EXPECT_EQ(d.modes[i].refresh, want[i].refresh) << i;
        EXPECT_EQ(d.modes[i].behaviour, gpu::CREATE_HARDWARE_VERTEXPROCESSING) << i;
        EXPECT_EQ(d.modes[i].multisample, 0u) << i;
    }
    EXPECT_EQ(d.currentmode, 0u) << "the first 640x480 mode, a 16-bit one";
    EXPECT_EQ(d.canwindow, 1u);
    EXPECT_STREQ(d.name, "HAL");
    EXPECT_STREQ(GetAdaptorName(0), "Test adapter");
    EXPECT_EQ(GetAdaptorName(1), nullptr);
    EXPECT_STREQ(GetAdaptorDeviceName(0), "HAL");
    EXPECT_EQ(GetAdaptorDeviceName(1), nullptr);
}

TEST_F(DisplayTest, DefaultModeIsTheLast640x480WhenNoneIs16Bit)
{
    gpu::FakeAdapter a = StandardAdapter();
    // Given out of order on purpose. Sorting yields 0: 640x480 in 22, 1: 800x600 in 22, 2: 640x480
    // in 21.
    a.modes = {M(800, 600, gpu::FMT_X8R8G8B8), M(640, 480, gpu::FMT_X8R8G8B8), M(640, 480, gpu::FMT_A8R8G8B8)};
    UseOne(a);
    const T_ADAPTOR_DEVICE &d = _PillState.adaptors[0].devices[0];
    ASSERT_EQ(d.modecount, 3u);   // 22: 640, 800; then 21: 640
    // Entries 0 and 2 are both 640x480 and neither is 16-bit, so the later match stands. With a
    // 16-bit 640x480 mode present, the first test expects that one instead.
    EXPECT_EQ(d.currentmode, 2u);
}

TEST_F(DisplayTest, DepthStencilChoiceTakesTheDeepestOffered)
{
    struct Case { std::vector<uint32_t> offered; uint32_t chosen; const char *why; };
    // In the first four rows the expected format stands last in the offered list, so taking simply
    // the first one offered would fail. A chosen value of 0 means that the call must return false.
    const Case cases[] = {
        {{80, 75, 71}, 71, "D32 first"},
        {{80, 75, 77}, 77, "D24X8 before D24S8"},
        {{80, 75}, 75, "D24S8 with no stencil asked for"},
        {{80, 70}, 70, "D16 Lockable before D16"},
        {{73}, 0, "D15S1 has too few depth bits for the minimum of 16"},
    };
    for (const Case &c : cases) {
        gpu::FakeAdapter a = StandardAdapter();
        a.depthformats = c.offered;
        gpu::UseFakeAdapters(nullptr);
        gpu::FakeSystem s;
        s.adapters = {a};
        gpu::UseFakeAdapters(&s);
        uint32_t chosen = 0;
        // Called directly, without InitDisplayInterface, so only the choice of format is under
        // test and not the enumeration around it.
        const bool ok = ChooseDepthStencilFormat(0, gpu::DEVTYPE_HAL, gpu::FMT_X8R8G8B8, &chosen);
        EXPECT_EQ(ok, c.chosen != 0) << c.why;
        EXPECT_EQ(chosen, c.chosen) << c.why;
    }
}

TEST_F(DisplayTest, AdaptersWithoutUsableFormatsAreNotOffered)
{
    gpu::FakeSystem s;
    // Each adapter departs from the standard one in a single respect, so either check going
    // missing would leave an adaptor in the list and fail the count below.
    gpu::FakeAdapter noalpha = StandardAdapter();
    noalpha.texturecaps = 0;                    // neither alpha nor alpha palettes
    gpu::FakeAdapter nodepth = StandardAdapter();
    nodepth.depthformats = {};
    s.adapters = {noalpha, nodepth};
    gpu::UseFakeAdapters(&s);
    // With every adapter rejected, the call itself reports failure as well as leaving the count at
    // zero.
    EXPECT_FALSE(InitDisplayInterface(nullptr));
    EXPECT_EQ(_PillState.adaptorcount, 0u);
}

TEST_F(DisplayTest, FindDeviceMode)
{
    UseOne(StandardAdapter());   // 0-2: 640, 800, 1024 in 16 bits; 3-5 the same in 32 bits
    // Index 0 is both a real mode (640x480 in 16 bits) and the answer for no match, so the rows
    // that are meant to succeed all expect a non-zero index.
    struct Case { const char *text; uint16_t index; const char *why; };
    const Case cases[] = {
        {"800x600x32", 4, "32 bits: format 22"},
        {"800x600x16", 1, "16 bits: format 23"},
        {"1024x768x24", 5, "any depth but 16 looks for 32-bit formats"},
        {"800x600", 0, "no bit depth matches nothing"},
        {"", 0, "empty"},
        {"1600x1200x32", 0, "absent size"},
        {"800x600x1x2x3x4x5x6x7x8x9x32", 4, "extra parts have no slot and write none"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FindDeviceMode(c.text, 0, 0), c.index) << c.why;
    }
    EXPECT_EQ(FindDeviceMode(nullptr, 0, 0), 0);
}

TEST_F(DisplayTest, FindDeviceModeFallsBackTo16Bits)
{
    gpu::FakeAdapter a = StandardAdapter();
    a.modes = {M(640, 480, gpu::FMT_R5G6B5), M(800, 600, gpu::FMT_R5G6B5)};
    UseOne(a);
    // No format 22 mode exists here, so the 32-bit request is met by the 16-bit 800x600 at index
    // 1. A plain failure would have given 0.
    EXPECT_EQ(FindDeviceMode("800x600x32", 0, 0), 1);
}

TEST_F(DisplayTest, DeviceModeNames)
{
    UseOne(StandardAdapter());
    char text[64] = "untouched";
    EXPECT_EQ(GetDeviceModeName(2, text), 1);
    EXPECT_STREQ(text, "1024x768 16 bit");
    EXPECT_EQ(GetDeviceModeName(3, text), 1);
    EXPECT_STREQ(text, "640x480 32 bit");
    std::strcpy(text, "untouched");
    // Six modes make 5 the last valid index. One past it returns 0 and must leave the caller's
    // buffer as it was, hence the refill just above.
    EXPECT_EQ(GetDeviceModeName(6, text), 0);
    EXPECT_STREQ(text, "untouched");
}

TEST_F(DisplayTest, OpenScreenStepsDownFromARefusedMode)
{
    gpu::FakeSystem s;
    s.adapters = {StandardAdapter()};
    // Returning true makes the fake refuse to create the device. The parameters are those of the
    // current attempt, so one rule can fail some modes and pass others.
    s.refuse = [](uint32_t, uint32_t, const gpu::PresentParameters &p) {
        return p.backbufferwidth == 1024 && !p.windowed;   // mode 5 fails, mode 4 (800x600) opens
    };
    Use(s);
    Open(5, 0);
    // The stored index has to follow the mode that really opened, not the one asked for, since the
    // name and size queries depend on it.
    EXPECT_EQ(GetDeviceModeIndex(), 4u);
    EXPECT_EQ(Dev()->GetPresentParameters().backbufferwidth, 800u);
    EXPECT_EQ(_PillState.adaptorstate[0], ADAPTOR_ACTIVE);
    T_RPOS screen;
    GetPhysicalScreenRes(&screen);
    EXPECT_EQ(screen.w, 800);
    EXPECT_EQ(screen.h, 600);
}

TEST_F(DisplayTest, OpenScreenTriesUpwardAfterModeZero)
{
    gpu::FakeSystem s;
    s.adapters = {StandardAdapter()};
    // 1024x768 exists at index 2 (16 bits) and index 5 (32 bits). The upward search reaches 2
    // first and stops there.
    s.refuse = [](uint32_t, uint32_t, const gpu::PresentParameters &p) { return p.backbufferwidth != 1024; };
    Use(s);
    Open(1, 0);   // 1 and 0 fail, then 0 again, 1, and 2 (1024x768) opens
    EXPECT_EQ(GetDeviceModeIndex(), 2u);
}

TEST_F(DisplayTest, OpenScreenLastTriesModeZeroOfTheFirstAdaptor)
{
    gpu::FakeSystem s;
    s.adapters = {StandardAdapter(), StandardAdapter()};
    s.refuse = [](uint32_t adapter, uint32_t, const gpu::PresentParameters &) { return adapter == 1; };
    Use(s);
    // Asks for mode 3, windowed, on adaptor 1. That adaptor refuses everything, so the open ends
    // on adaptor 0 in mode 0, and the windowed request of 1 reads 0 afterwards.
    OpenScreen(3, 1, 1, 0, 0);
    ASSERT_NE(Dev(), nullptr) << "the last try";
    EXPECT_EQ(GetActiveAdaptorIndex(), 0u);
    EXPECT_EQ(GetDeviceModeIndex(), 0u);
    EXPECT_EQ(_PillState.windowedrequest, 0u);
}

TEST_F(DisplayTest, OpenScreenEndsTheProgramWhenNothingOpens)
{
    gpu::FakeSystem s;
    s.adapters = {StandardAdapter()};
    s.refuse = [](uint32_t, uint32_t, const gpu::PresentParameters &) { return true; };
    Use(s);
    // GoogleTest runs the statement in a child process, so the exit does not end the test run and
    // the parent's state stays unchanged.
    EXPECT_EXIT(OpenScreen(0, 0, 0, 0, 0), testing::ExitedWithCode(255), "");
}

TEST_F(DisplayTest, OpenScreenClampsTheAdaptorAndTakesTheCallersWindowedFlag)
{
    UseOne(StandardAdapter());
    EXPECT_EQ(_PillState.adaptors[0].devices[0].windowed, 1u) << "enumeration offers windowed";
    // Adaptor 7 does not exist and becomes 0, the only one. The 0 in second place replaces the
    // windowed value of 1 left by enumeration, and mode 3 is the first 32-bit mode, which gives
    // the back buffer format checked below.
    OpenScreen(3, 0, 7, 0, 0);
    EXPECT_EQ(GetActiveAdaptorIndex(), 0u);
    EXPECT_EQ(_PillState.adaptors[0].devices[0].windowed, 0u);
    EXPECT_EQ(Dev()->GetPresentParameters().windowed, 0u);
    EXPECT_EQ(Dev()->GetPresentParameters().backbufferformat, uint32_t(gpu::FMT_X8R8G8B8));
}

TEST_F(DisplayTest, PerfHudAdapterGetsTheReferenceDevice)
{
    gpu::FakeSystem s;
    gpu::FakeAdapter hud = StandardAdapter();
    hud.description = "NVIDIA NVPerfHUD";
    // A bit mask indexed by device type: bit 1 for HAL and bit 2 for REF, so 2 + 4 = 6.
    hud.devtypes = 0x6;   // HAL and REF
    s.adapters = {StandardAdapter(), hud};
    Use(s);
    EXPECT_EQ(_PillState.adaptors[1].devicecount, 2u);
    Open(0, 0);
    // The device's own caps are checked as well as the stored adaptor index, so the two cannot
    // drift apart unnoticed.
    EXPECT_EQ(Dev()->GetCaps().adapter, 1u);
    EXPECT_EQ(Dev()->GetCaps().devtype, uint32_t(gpu::DEVTYPE_REF));
    EXPECT_EQ(GetActiveAdaptorIndex(), 1u);
}

TEST_F(DisplayTest, DisplayValuesAndTheLayerName)
{
    UseOne(StandardAdapter());
    Open(0, 1);
    struct Case { uint32_t query; uint32_t value; };
    const Case cases[] = {{10, 2048}, {11, 2048}, {15, 1}, {19, 8}, {43, 1}};
    for (const Case &c : cases) {
        // Reset for every query. All expected values are non-zero, so a query that writes nothing
        // fails instead of passing on the previous answer.
        uint32_t v = 0;
        GetDisplayValue(c.query, &v);
        EXPECT_EQ(v, c.value) << c.query;
    }
    // An unhandled query leaves the output alone, so callers must set a default before asking.
    uint32_t untouched = 1234;
    GetDisplayValue(12, &untouched);
    EXPECT_EQ(untouched, 1234u);
    EXPECT_STREQ(GetPILLString(), "DirectX 9.0");
}

TEST_F(DisplayTest, HostAdaptersComeFromTheVideoDriver)
{
    if (NoVideo()) {
        GTEST_SKIP() << kNoVideo;
    }
    // Clearing the fake list makes the enumeration below use the host's real adapters, whose modes
    // vary. The checks therefore go through currentmode instead of fixed indices.
    gpu::UseFakeAdapters(nullptr);
    gpu::SetBackend(gpu::Backend::Recording);
    ASSERT_TRUE(InitDisplayInterface(nullptr));
    ASSERT_GE(_PillState.adaptorcount, 1u);
    const T_ADAPTOR_DEVICE &d = _PillState.adaptors[0].devices[0];
    EXPECT_GT(d.modecount, 0u);
    EXPECT_EQ(d.modes[d.currentmode].width, 640u) << "a 640x480 mode is offered";
    EXPECT_EQ(d.modes[d.currentmode].format, uint32_t(gpu::FMT_R5G6B5));
    EXPECT_EQ(d.canwindow, 1u);
    EXPECT_EQ(d.modes[0].depthformat, uint32_t(gpu::FMT_D32)) << "the deepest buffer";
    gpu::SetBackend(gpu::Backend::Gl);
}

// A plain TEST, since these conversions need no device or fixture state.
TEST(DisplayFormats, RasterModesAndDeviceFormats)
{
    // The expected return trip is a separate column because the two conversions are not inverses:
    // RM_16BIT becomes 23, which comes back as RM_RGB_565. A 0 means no counterpart.
    struct Case { uint16_t mode; uint32_t format; uint16_t back; };
    const Case cases[] = {
        {RM_RGB_332, 27, 0},           // 27 does not come back
        {RM_16BIT, 23, RM_RGB_565},
        {RM_RGB_565, 23, RM_RGB_565},
        {RM_ARGB_1555, 25, RM_ARGB_1555},
        {RM_ARGB_4444, 26, RM_ARGB_4444},
        {RM_ARGB_8888, 21, RM_ARGB_8888},
        {RM_AXYZ_8888, 21, RM_ARGB_8888},
        {RM_DXT1, gpu::FMT_DXT1, RM_DXT1},
        {RM_DXT3, gpu::FMT_DXT3, 0},   // only DXT1 comes back
        {RM_D16, 80, RM_D16},
        {RM_D24X8, 77, RM_D24X8},
        {RM_YIQ_422, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ConvertRasterModeToD3DFormat(c.mode), c.format) << c.mode;
        EXPECT_EQ(ConvertD3DFormatToRasterMode(c.format), c.back) << c.mode;
    }
    // No row above produces 24, 30 or 22. Coming back, they share the raster modes of 25, 26 and
    // 21.
    EXPECT_EQ(ConvertD3DFormatToRasterMode(24), RM_ARGB_1555);
    EXPECT_EQ(ConvertD3DFormatToRasterMode(30), RM_ARGB_4444);
    EXPECT_EQ(ConvertD3DFormatToRasterMode(22), RM_ARGB_8888);
}

}  // namespace
