// The start-up's own pieces on a started windowing system: the windowing start record from
// the "Intuition" section and the run's screen choice, and a file opened with the
// application of its extension.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "application/application.h"
#include "device/device.h"
#include "intuition/tests/windows_fixture.h"
#include "limner/display.h"
#include "main/program.h"

namespace {

// The adapter's modes, and the index FindDeviceMode gives each.
constexpr uint16_t k640x480x32 = 3, k800x600x32 = 4, k1024x768x32 = 5, k800x600x16 = 1;

// The expected entries are plain aggregates, so fields and entries a case leaves out are zero and
// are still compared as zero. The test compares the first five fields; adapter and device are not
// checked.
struct IntuitionCase {
    const char *section;       // the lines of the "Intuition" section
    const char *screenmode;    // the run's screen mode text
    int32_t shadermode;
    T_SCREEN_DESC expected[MAX_SCREENS];   // flags, interval, shader, mode, windowed, adapter, device
    const char *why;
};

// After the mode come the windowed value, two numbers the cases don't check, then flags, interval
// and shader mode. The second line, 800x600x32,0,0,0,2,1,1, thus becomes {2, 1, 1, k800x600x32,
// 0}. The fifth line is one more than the entries hold and must leave the first four as they are.
constexpr const char *kFiveLines =
    "VIDEO_DEVICE=640x480x32,1,0,0,1,0,2\n"
    "VIDEO_DEVICE=800x600x32,0,0,0,2,1,1\n"
    "VIDEO_DEVICE=1024x768x32,1,0,0,0,0,0\n"
    "VIDEO_DEVICE=800x600x16,0,0,0,3,0,2\n"
    "VIDEO_DEVICE=640x480x32,0,0,0,1,1,1\n";

// The run's mode text changes only the first entry, while a shader mode of zero or more replaces
// that of all four, even those no line filled. In the third case the line asks for 640x480x32
// windowed with shader mode 1; the text 1024x768x32 and shader mode 2 turn it into {0, 0, 2,
// k1024x768x32, 1}, and the other three entries get just the 2.
const IntuitionCase kIntuitionCases[] = {
    {kFiveLines, "", -1,
     {{1, 0, 2, k640x480x32, 1}, {2, 1, 1, k800x600x32, 0}, {0, 0, 0, k1024x768x32, 1}, {3, 0, 2, k800x600x16, 0}},
     "five lines fill four entries; a negative shader mode keeps the lines' own"},
    {kFiveLines, "800x600x16x32,0", 0,
     {{1, 0, 0, k800x600x32, 0}, {2, 1, 0, k800x600x32, 0}, {0, 0, 0, k1024x768x32, 1}, {3, 0, 0, k800x600x16, 0}},
     "the default text means 800 by 600 in 32 bits, full screen; shader mode 0 goes into all four"},
    {"VIDEO_DEVICE=640x480x32,1,0,0,0,0,1\n", "1024x768x32", 2,
     {{0, 0, 2, k1024x768x32, 1}, {0, 0, 2}, {0, 0, 2}, {0, 0, 2}},
     "a mode text without a comma keeps the line's windowed value"},
    {"VIDEO_DEVICE=640x480x32,1,0,0,0,0,1\n", "800x600x32 0", -5,
     {{0, 0, 1, k800x600x32, 0}},
     "a space cuts the text as a comma does"},
    {"", "", 1, {{0, 0, 1, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
     "no line: the entries stay cleared but for the shader mode"},
};

class Startup : public inttest::WindowTest {
protected:
    void SetUp() override
    {
        StartExecAndLimner(gpu::Backend::Recording, devicetest::StandardAdapter());
        // A skip or fatal failure inside the helper returns only from the helper, so it has to be
        // looked for here before the windowing start goes on.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        T_INTUITION_INIT init = inttest::ProgramStartRecord();
        ASSERT_TRUE(InitIntuition(&init));
        Started();
        ASSERT_NE(NewWindowManager(_IntBase.displaylist), nullptr);
        _StandIns = T_STANDIN_RECORD{};
    }
};

TEST_F(Startup, IntuitionSectionAndTheRunsScreenFillTheStartRecord)
{
    for (const IntuitionCase &c : kIntuitionCases) {
        // The section is built in memory with its header in front, so no file of that name has to
        // exist.
        const std::string text = std::string("[Intuition]\n") + c.section;
        t_Script *script = LoadScript("IntuitionTest.ini", 0, text.data(), uint32_t(text.size()));
        ASSERT_NE(script, nullptr) << c.why;
        T_EXEC_INIT exec{};
        CopyText(exec.screenmode, c.screenmode);
        exec.shadermode = c.shadermode;
        exec.monotask = 1;
        T_INTUITION_INIT init;
        FillIntuitionInit(&init, script, &exec);
        // The script goes before the checks, so everything they read from the start record, the
        // two names included, has to outlive it.
        RemoveResource(&script->resource);
        for (uint32_t i = 0; i < MAX_SCREENS; i++) {
            const T_SCREEN_DESC &e = c.expected[i], &got = init.screens[i];
            EXPECT_EQ(got.flags, e.flags) << c.why << " entry " << i;
            EXPECT_EQ(got.interval, e.interval) << c.why << " entry " << i;
            EXPECT_EQ(got.word1, e.word1) << c.why << " entry " << i << " shader mode";
            EXPECT_EQ(got.mode, e.mode) << c.why << " entry " << i;
            EXPECT_EQ(got.windowed, e.windowed) << c.why << " entry " << i;
        }
        // The count stays 1 whether the section has five lines, one or none.
        EXPECT_EQ(init.screencount, 1) << c.why;
        EXPECT_EQ(init.multitask, 0) << c.why << ": the inverse of the mono-task word";
        // No case's section gives a font or an icon bank, so these two names are the defaults.
        EXPECT_STREQ(init.menufont, "MS Sans Serif8");
        EXPECT_STREQ(init.iconbank, "IntuitionIcons");
    }
}

// A definition as the application module keeps it: its node names the application.
// What the test application's open function was given, and the window it hands back.
T_CREATE_APPLICATION gOpened;
t_Window *gViewerWindow = nullptr;
uint32_t gOpens = 0;

// Copies the whole record, so the test can look at it after the open has returned, and counts the
// call, so that a refused file shows as a count of zero.
t_Window *OpenViewer(T_CREATE_APPLICATION *record)
{
    gOpened = *record;
    ++gOpens;
    return gViewerWindow;
}

// -FILE: the extension's owner names the application; it opens at 640 by 400 and is
// maximised; an extension without an owner, an unknown one or none opens nothing.
TEST_F(Startup, FileOpensWithTheApplicationOfItsExtension)
{
    gViewerWindow = Open("Viewer1", {40, 30, 200, 100});
    ASSERT_NE(gViewerWindow, nullptr);
    _InitApplicationSystem();
    T_APPLICATION_DEF *viewer = AddApplication("Viewer", OpenViewer, "");
    ASSERT_NE(viewer, nullptr);
    // The node is allocated at the size of the whole registration and linked under the
    // application's name; the cast relies on the node being at its start.
    auto *entry = reinterpret_cast<T_REGISTERED_APPLICATION *>(
        NewTail(&_ApplicationBase.registered, sizeof(T_REGISTERED_APPLICATION), const_cast<char *>("Viewer")));
    ASSERT_NE(entry, nullptr);
    entry->definition = viewer;
    // Stored in capitals while the test opens a file ending in .pic, so the match has to ignore
    // case.
    auto *known = reinterpret_cast<T_EXTENSION *>(
        NewTail(&_IntBase.extensions, sizeof(T_EXTENSION), const_cast<char *>("PIC")));
    ASSERT_NE(known, nullptr);
    // The owner is the definition's node, whose name "Viewer" leads to the registration above and
    // so to OpenViewer.
    known->owner = &viewer->node;
    NewTail(&_IntBase.extensions, sizeof(T_EXTENSION), const_cast<char *>("RAW"));   // no application
    gOpens = 0;

    EXPECT_EQ(OpenFileWithApplication("Pictures\\Sunset.pic"), gViewerWindow);
    EXPECT_EQ(gOpens, 1u);
    EXPECT_STREQ(gOpened.file, "Pictures\\Sunset.pic");
    EXPECT_EQ((std::vector<int>{gOpened.x, gOpened.y, gOpened.width, gOpened.height, int(gOpened.startkind),
                                int(gOpened.flags)}),
              (std::vector<int>{0, 0, 640, 400, 0, 1}));
    EXPECT_NE(gViewerWindow->state & WS_MAXIMISED, 0u) << "the window comes back maximised";

    gOpens = 0;
    // In turn: a listed extension without an owner, one not in the list, a name without an
    // extension, and an empty name.
    for (const char *file : {"Pictures\\Sunset.raw", "Pictures\\Sunset.xyz", "Pictures\\Sunset", ""}) {
        EXPECT_EQ(OpenFileWithApplication(file), nullptr) << file;
    }
    EXPECT_EQ(gOpens, 0u) << "no application is asked for an unknown extension";
    RemoveApplicationSystem();
}

uint32_t gRefreshed = 0;

void CountRefresh(t_device *)
{
    ++gRefreshed;
}

// "DeviceRefresh" refreshes the devices only while the module is started and the window
// active.
TEST_F(Startup, DeviceRefreshRunsWhileStartedAndActive)
{
    gRefreshed = 0;
    RefreshAllDevices(nullptr);
    EXPECT_EQ(gRefreshed, 0u) << "before the device module starts";
    ASSERT_EQ(InitDeviceSystem(), 1);
    t_device *device = NewDevice(DEVTYPE_CONTROLLER, NullDeviceControl, CountRefresh, "Counted");
    ASSERT_NE(device, nullptr);
    device->flags |= DEVF_REFRESH;
    // The refreshed values are running totals, as the counter is not reset between cases: 0 while
    // inactive, then one more for each active pass.
    const struct {
        bool active;
        uint32_t refreshed;
        const char *why;
    } cases[] = {
        {false, 0, "an inactive window refreshes nothing"},
        {true, 1, "active: every device of the list"},
        {true, 2, "and again on the next tick"},
    };
    for (const auto &c : cases) {
        // Sets the module's active word directly, in place of a real change of window activation.
        _DeviceBase.active.store(c.active ? 1 : 0);
        RefreshAllDevices(nullptr);
        EXPECT_EQ(gRefreshed, c.refreshed) << c.why;
    }
    CloseDeviceSystem();
    // The last case stored 1 in the active word and the test does not set it back, so the total
    // staying at 2 rests on the close.
    RefreshAllDevices(nullptr);
    EXPECT_EQ(gRefreshed, 2u) << "after the module closed";
}

}  // namespace
