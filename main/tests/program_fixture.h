// The whole program, headless: one run of the program's entry in this process, on its own
// copy of the installation root, its own settings and runtime folders and log folder, the
// offscreen video driver and the null sound driver. Once every system is up the run adds
// a display handler of the lowest priority that counts frames, runs the test's actions at
// chosen frames and asks the program to quit after the last frame.
// Sections: the run's folders, the run, what it left.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exec/handlers.h"
#include "exec/tests/testing.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "main/mainloop.h"
#include "main/program.h"
#include "platform/events.h"

namespace progtest {

namespace fs = std::filesystem;

constexpr int16_t kLowestPriority = -32768;

// The built program, beside the test program.
inline const char *BuiltProgram()
{
    static const std::string path = exectest::BesideThisProgram("zvx");
    return path.c_str();
}

// A part of a 24- or 32-bit screenshot as a 24-bit picture stored bottom row first (so it
// shows upright); empty when the file is not such a picture or the part does not fit.
inline std::string CropBmp(const fs::path &path, int32_t x, int32_t y, int32_t w, int32_t h)
{
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), {});
    const auto word = [&](size_t at) {
        return uint32_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint8_t(b[at + 3]) << 24);
    };
    if (b.size() < 54 || b.compare(0, 2, "BM") != 0) {
        return {};
    }
    const int32_t width = int32_t(word(18)), height = int32_t(word(22));
    const uint32_t bits = uint8_t(b[28]) | uint8_t(b[29]) << 8, offset = word(10);
    const int32_t rows = height < 0 ? -height : height;
    const uint32_t pixel = bits / 8, stride = (uint32_t(width) * pixel + 3) & ~3u;
    if ((bits != 24 && bits != 32) || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width || y + h > rows ||
        offset + stride * uint32_t(rows) > b.size()) {
        return {};
    }
    const uint32_t outstride = (uint32_t(w) * 3 + 3) & ~3u, size = 54 + outstride * uint32_t(h);
    std::string out(size, '\0');
    const auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; i++) {
            out[at + size_t(i)] = char(v >> (8 * i));
        }
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(w), 4);
    put(22, uint32_t(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, outstride * uint32_t(h), 4);
    for (int32_t row = 0; row < h; row++) {
        const int32_t top = y + row;   // from the top of the screen
        const int32_t stored = height < 0 ? top : rows - 1 - top;
        const size_t from = offset + size_t(stored) * stride + size_t(x) * pixel;
        const size_t to = 54 + size_t(h - 1 - row) * outstride;
        for (int32_t i = 0; i < w; i++) {
            out.replace(to + size_t(i) * 3, 3, b, from + size_t(i) * pixel, 3);
        }
    }
    return out;
}

class ProgramRun : public testing::Test {
protected:
    // ---- the run's folders ----------------------------------------------------------------

    void SetUp() override
    {
        const char *root = std::getenv("ZVX_TEST_ROOT");
        ASSERT_TRUE(root != nullptr && fs::is_directory(root)) << "ZVX_TEST_ROOT names no root";
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char &c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        // The first process's id keeps two suites run at once (the normal and the sanitizer
        // build) apart; a death test's child, started again from the top, inherits it.
        if (std::getenv("ZVX_PROGRAM_TEST_RUN") == nullptr) {
            setenv("ZVX_PROGRAM_TEST_RUN", std::to_string(::getpid()).c_str(), 1);
        }
        top = fs::path(testing::TempDir()) / ("zvx-program-" + name + "-" + std::getenv("ZVX_PROGRAM_TEST_RUN"));
        fs::remove_all(top);
        fs::create_directories(top / "log");
        fs::create_directories(top / "config");
        fs::create_directories(top / "runtime");
        fs::copy(root, top / "root", fs::copy_options::recursive);
        setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (top / "runtime").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        _StandIns = T_STANDIN_RECORD{};
    }
    void TearDown() override
    {
        SetProgramStartedHook(nullptr, nullptr);
        fs::remove_all(top);
    }

    std::string Root() const { return (top / "root").string() + "/"; }
    std::string SettingsFile() const { return (top / "config" / "zvx" / "launcher.ini").string(); }
    // The harness's options, then the test's own.
    std::vector<std::string> Arguments(const std::vector<std::string> &extra) const
    {
        std::vector<std::string> args = {"zvx", "-PATH", Root(), "-SCREEN_MODE", "640x480x32,1", "-DEBUG_LEVEL", "3",
                                         "-LOGPATH", (top / "log").string() + "/"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // The game script's category without its worlds, so that the home page starts no race.
    void CategoryWithoutWorlds() const
    {
        const fs::path script = top / "root" / "ZVX" / "Resources" / "Scripts" / "Game.ini";
        std::string text = Read(script);
        const size_t at = text.find("WORLDS ");
        ASSERT_NE(at, std::string::npos);
        text.erase(at, text.find('\n', at) + 1 - at);
        std::ofstream(script) << text;
    }

    // ---- the run -----------------------------------------------------------------------------

    // The entry's result; quits after `frames` display passes.
    int32_t Run(const std::vector<std::string> &extra, uint32_t frames = 3)
    {
        last = frames;
        counted = 0;
        cuesdone = 0;
        cueframe = 0;
        started = false;
        SetProgramStartedHook(Started, this);
        std::vector<std::string> args = Arguments(extra);
        std::vector<char *> argv = Argv(args);
        return WinMain(int(args.size()), argv.data());
    }
    // The arguments as a C argument list, ended by null; it points into `args`.
    static std::vector<char *> Argv(std::vector<std::string> &args)
    {
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        return argv;
    }
    // Enter on the log-in (frames 3 and 4), then a key on the splash screen while it shows
    // (frames 5 to 11), as a player skips it; `splashed` is set when it showed.
    void LogInAndSkipSplash(bool *splashed = nullptr)
    {
        atframe[3] = [] { platform::PushKeyEvent("Return", true, 0); };
        atframe[4] = [] { platform::PushKeyEvent("Return", false, 0); };
        for (uint32_t frame = 5; frame < 12; frame++) {
            atframe[frame] = [splashed] {
                if (IFindWindow("Splash") != nullptr) {
                    if (splashed != nullptr) {
                        *splashed = true;
                    }
                    platform::PushKeyEvent("Escape", true, 0);
                    platform::PushKeyEvent("Escape", false, 0);
                }
            };
        }
    }

    std::function<void()> onstart;                    // after every start, before the loop
    std::map<uint32_t, std::function<void()>> atframe;   // on the display pass of that number, from 1
    // Taken in order, after the frame's own action: each on the first display pass at least
    // `after` passes past the one before (past the start for the first) where `when` holds.
    // For what waits on the program rather than on a frame: the game's loading screen, for
    // one, draws passes of its own while it holds the main thread.
    struct Cue {
        uint32_t after;
        std::function<bool()> when;   // none: at once
        std::function<void()> act;
    };
    std::vector<Cue> cues;
    size_t cuesdone = 0;
    uint32_t cueframe = 0;
    uint32_t counted = 0;
    bool started = false;

    // ---- what it left -------------------------------------------------------------------------

    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        std::ifstream in(top / "log" / "Log.txt");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // The lines that start with one of the texts, in log order, as those texts.
    std::vector<std::string> LoggedOf(const std::vector<std::string> &texts) const
    {
        std::vector<std::string> out;
        for (const std::string &line : Log()) {
            for (const std::string &t : texts) {
                if (line.rfind(t, 0) == 0) {
                    out.push_back(t);
                    break;
                }
            }
        }
        return out;
    }
    static std::string Read(const fs::path &path)
    {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // With ZVX_KEEP_SHOT naming a folder, the run's screenshots copied there to be looked at.
    void KeepShots() const
    {
        const char *keep = std::getenv("ZVX_KEEP_SHOT");
        const fs::path shots = top / "root" / "ScreenShots";
        if (keep != nullptr && fs::is_directory(shots)) {
            for (const fs::directory_entry &e : fs::directory_iterator(shots)) {
                fs::copy_file(e.path(), fs::path(keep) / e.path().filename(), fs::copy_options::overwrite_existing);
            }
        }
    }
    std::vector<std::string> StandInCalls() const
    {
        return std::vector<std::string>(_StandIns.calls, _StandIns.calls + _StandIns.count);
    }

    fs::path top;

private:
    static void Started(void *data)
    {
        auto *run = static_cast<ProgramRun *>(data);
        run->started = true;
        // Offscreen windows never get the focus of their own.
        platform::PushWindowEvent(platform::WMSG_SETFOCUS);
        NewHandler(_IntBase.displaylist, nullptr, Frame, "Test frames", kLowestPriority, sizeof(t_Handler),
                   reinterpret_cast<uintptr_t>(run));
        if (run->onstart) {
            run->onstart();
        }
    }
    static void Frame(t_Handler *handler)
    {
        auto *run = reinterpret_cast<ProgramRun *>(handler->data);
        const uint32_t frame = ++run->counted;
        const auto action = run->atframe.find(frame);
        if (action != run->atframe.end()) {
            action->second();
        }
        if (run->cuesdone < run->cues.size()) {
            const Cue &cue = run->cues[run->cuesdone];
            if (frame >= run->cueframe + cue.after && (!cue.when || cue.when())) {
                run->cueframe = frame;
                run->cuesdone++;
                cue.act();
            }
        }
        if (frame >= run->last) {
            RequestQuit();
        }
    }

    uint32_t last = 0;
};

}  // namespace progtest
