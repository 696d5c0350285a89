// The built program under a bad start: a system folder that is missing, a file or too long
// ends the start at once with a line and makes nothing; an overlong log folder leaves the
// log where it would be without it; a window that cannot be made says so on stderr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "main/tests/program_fixture.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using progtest::ProgramRun;

class BadStart : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        fs::create_directories(top / "cwd");
    }
    // The built program from the folder "cwd", bounded in time so that a hang fails, with
    // its outputs kept.
    int RunBuilt(const std::vector<std::string> &options)
    {
        std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec timeout -s KILL 60 \"$@\"",
                                         (top / "cwd").string(), progtest::BuiltProgram()};
        argv.insert(argv.end(), options.begin(), options.end());
        return platform::RunProcess(argv, {(top / "out.txt").string(), (top / "err.txt").string()});
    }
    // Nothing made in "cwd" but the crypto layer's "RSA_Log.txt", which the launcher settings
    // leave before any start step.
    bool CwdEmpty() const
    {
        for (const auto &e : fs::directory_iterator(top / "cwd")) {
            if (e.path().filename() != "RSA_Log.txt") {
                return false;
            }
        }
        return true;
    }
};

// Each refused folder: status 255, one line naming it, nothing made there or in the current
// folder, no log.
TEST_F(BadStart, UnusableSystemFoldersEndTheStart)
{
    { std::ofstream(top / "a file") << "x"; }
    std::string longpath;
    while (longpath.size() < 600) {
        longpath += "System\\Users\\";
    }
    longpath.resize(600);
    struct Case {
        std::string path;
        const char *reason;
    };
    const Case cases[] = {
        {(top / "missing" / "zvx").string() + "/", "does not exist"},
        {(top / "a file").string(), "is not a folder"},
        {longpath, "too long (600 characters, at most 511)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RunBuilt({"-PATH", c.path, "-SCREEN_MODE", "640x480x32,1", "-LOGPATH", (top / "log").string() + "/"}),
                  255)
            << c.path;
        EXPECT_EQ(Read(top / "out.txt"), "System folder " + c.path + " " + c.reason + "\n");
        EXPECT_TRUE(CwdEmpty()) << c.path << ": nothing made in the current folder";
        EXPECT_FALSE(fs::exists(top / "missing")) << c.path;
        EXPECT_TRUE(fs::is_regular_file(top / "a file")) << c.path;
        EXPECT_TRUE(Log().empty()) << c.path;
    }
}

// The root itself still starts and logs in.
TEST_F(BadStart, TheRootStillStarts)
{
    EXPECT_EQ(Run({}), 1);
    EXPECT_TRUE(started);
    EXPECT_EQ(LoggedOf({"Total Memory used by all inits "}), std::vector<std::string>{"Total Memory used by all inits "});
}

// A log folder too long for its field is refused with its line: the log goes where it goes
// when none is given.
TEST_F(BadStart, OverlongLogFolderLeavesTheLogInTheDefaultPlace)
{
    // Started from "cwd", ended by SIGTERM once the log shows every system up; where the log went.
    const auto run = [&](const std::vector<std::string> &extra) {
        fs::remove_all(top / "config" / "zvx");
        // exec: the signal goes to the program itself, not to a shell that would leave it
        // running (and holding the one-instance lock) for the next start.
        std::string command = "cd \"$1\" && exec \"$0\" -PATH \"$2\" -SCREEN_MODE 640x480x32,1 -DEBUG_LEVEL 3";
        for (size_t i = 0; i < extra.size(); i++) {
            command += " \"$" + std::to_string(i + 3) + "\"";
        }
        const std::string script = command + " & pid=$!; for i in $(seq 600); do "
                                   "grep -rlq --include=Log.txt 'Total Memory used by all inits' \"$2\" \"$1\" "
                                   "2>/dev/null && break; sleep 0.05; done; kill -TERM $pid; wait $pid";
        std::vector<std::string> argv = {"sh", "-c", script, progtest::BuiltProgram(), (top / "cwd").string(), Root()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        EXPECT_EQ(platform::RunProcess(argv, {(top / "out.txt").string(), (top / "err.txt").string()}), 0);
        std::vector<fs::path> logs;
        for (const auto &e : fs::recursive_directory_iterator(top)) {
            if (e.path().filename() == "Log.txt") {
                logs.push_back(e.path());
            }
        }
        for (const fs::path &p : logs) {
            fs::remove(p);
        }
        return logs;
    };
    const std::vector<fs::path> usual = run({});
    ASSERT_EQ(usual.size(), 1u);
    EXPECT_EQ(run({"-LOGPATH", std::string(10000, 'L')}), usual);
    EXPECT_NE(Read(top / "out.txt").find("-LOGPATH: value too long (10000 characters, at most 511)\n"),
              std::string::npos);
}

// A video layer that cannot make the window: status 255 with a line on stderr.
TEST_F(BadStart, AWindowThatCannotBeMadeIsSaid)
{
    setenv("SDL_VIDEODRIVER", "bogus", 1);
    const int status = RunBuilt({"-PATH", Root(), "-SCREEN_MODE", "640x480x32,1"});
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EXPECT_EQ(status, 255);
    const std::string err = Read(top / "err.txt");
    EXPECT_NE(err.find("Could not make the main window"), std::string::npos) << err;
    EXPECT_TRUE(CwdEmpty());
}

}  // namespace
