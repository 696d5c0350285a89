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
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exec/handlers.h"
#include "exec/tests/testing.h"
#include "intuition/intuition.h"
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

    // ---- the run -----------------------------------------------------------------------------

    // The entry's result; quits after `frames` display passes.
    int32_t Run(const std::vector<std::string> &extra, uint32_t frames = 3)
    {
        last = frames;
        counted = 0;
        started = false;
        SetProgramStartedHook(Started, this);
        std::vector<std::string> args = Arguments(extra);
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        return WinMain(int(args.size()), argv.data());
    }

    std::function<void()> onstart;                    // after every start, before the loop
    std::map<uint32_t, std::function<void()>> atframe;   // on the display pass of that number, from 1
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
        if (frame >= run->last) {
            RequestQuit();
        }
    }

    uint32_t last = 0;
};

}  // namespace progtest
