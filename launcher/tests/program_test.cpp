// The launcher in the whole program, headless: the services started and stopped before a
// whole run in the same process, and "-CONFIG" with Launch or Quit clicked by synthetic
// input, as the player would.
#include <string>
#include <vector>

#include "exec/handlers.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "launcher/dialogs.h"
#include "main/mainloop.h"
#include "main/mainwindow.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"
#include "platform/gpu/gpu.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class LauncherProgram : public progtest::ProgramRun {
protected:
    void TearDown() override
    {
        SetLauncherLoopHook(nullptr, nullptr);
        gSteps = nullptr;
        ProgramRun::TearDown();
    }
    // The store as a player's earlier run left it: this root and log folder, no update
    // check; the rest from the defaults.
    void WriteSettings()
    {
        std::string root = Root(), log = (top / "log").string() + "/";
        for (std::string *path : { &root, &log }) {
            for (char &c : *path) {
                c = c == '/' ? '\\' : c;
            }
        }
        fs::create_directories(fs::path(SettingsFile()).parent_path());
        std::ofstream(SettingsFile()) << "[Software\\Velmora\\ZVX]\nSystem Path=" << root << ";\nLog Path=" << log
                                      << ";\nLauncher Flags=0\nActive LogDebugLevel=3\n";
    }
    // "-CONFIG" alone; the steps run on each pass of the dialog; a started program draws
    // three frames and quits.
    int32_t RunConfig()
    {
        SetLauncherLoopHook([](void *, uint32_t pass) { gSteps(pass); }, nullptr);
        SetProgramStartedHook(
            [](void *data) {
                auto *self = static_cast<LauncherProgram *>(data);
                self->started = true;
                self->window = gpu::GetWindowState(_MainWindow.window);
                NewHandler(_IntBase.displaylist, nullptr, QuitAfterFrames, "Test frames", progtest::kLowestPriority,
                           sizeof(t_Handler), 0);
            },
            this);
        std::vector<std::string> args = { "zvx", "-CONFIG" };
        std::vector<char *> argv = { args[0].data(), args[1].data(), nullptr };
        return WinMain(2, argv.data());
    }
    // Press on one pass, release on the next, at the centre of the dialog's control.
    static void ClickAt(uint32_t pass, uint32_t at, uint16_t id)
    {
        if (pass != at && pass != at + 1) {
            return;
        }
        int16_t r[4] = {};
        ASSERT_TRUE(GetLauncherControlRect(id, r)) << id;
        const int16_t x = int16_t(r[0] + r[2] / 2), y = int16_t(r[1] + r[3] / 2);
        platform::PushMotionEvent(x, y);
        platform::PushButtonEvent(platform::BUTTON_LEFT, pass == at, 1, x, y);
    }

    static inline std::function<void(uint32_t)> gSteps;
    gpu::WindowState window{};

private:
    static void QuitAfterFrames(t_Handler *)
    {
        static uint32_t frames = 0;
        if (++frames % 3 == 0) {
            RequestQuit();
        }
    }
};

// Exec, the maths, the rendering layer and the windowing up and down, then the whole program
// in the same process, started and removed in order.
TEST_F(LauncherProgram, ServicesStartAndStopBeforeAWholeRun)
{
    WriteSettings();
    InitLauncherSettings(&_LauncherSettings);
    FindInstallationAndVersion(&_LauncherSettings);
    LoadLauncherSettings(&_LauncherSettings);
    ASSERT_EQ(StartLauncherServices(&_LauncherSettings, 0), 1u);
    EXPECT_NE(CurrentWindowManager(), nullptr);
    StopLauncherServices();
    FreeLauncherSettings(&_LauncherSettings);
    EXPECT_EQ(Run({}, 3), 1);
    EXPECT_TRUE(started);
    EXPECT_EQ(LoggedOf({ "Total Memory used by all inits ", "Removing all systems" }),
              (Lines{ "Total Memory used by all inits ", "Removing all systems" }));
}

// Full Screen unticked and Launch clicked: the program runs with the edited settings.
TEST_F(LauncherProgram, ConfigLaunchStartsTheProgramWithTheEdits)
{
    WriteSettings();
    gSteps = [](uint32_t pass) {
        ClickAt(pass, 2, IDC_FULL_SCREEN);
        ClickAt(pass, 5, IDC_LAUNCH);
    };
    EXPECT_EQ(RunConfig(), 1);
    EXPECT_TRUE(started);
    EXPECT_TRUE(window.shown);
    EXPECT_FALSE(window.fullscreen) << "the edit reached the run";
    EXPECT_NE(Read(SettingsFile()).find("Render Flags=0"), std::string::npos);
}

// Quit saves and ends the program with status 0 (the designed 1) before any system started.
TEST_F(LauncherProgram, ConfigQuitStartsNothing)
{
    WriteSettings();
    gSteps = [](uint32_t pass) {
        ClickAt(pass, 2, IDC_VSYNC);
        ClickAt(pass, 5, IDC_OK);
    };
    EXPECT_EQ(RunConfig(), 1);
    EXPECT_FALSE(started);
    EXPECT_NE(Read(SettingsFile()).find("Render Flags=3"), std::string::npos) << "Quit saved the edit";
    EXPECT_TRUE(Log().empty());
}

}  // namespace
