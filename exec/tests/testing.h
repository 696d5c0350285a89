// Helpers shared by the exec tests: a temp folder of each test's own, the
// system's form of a host path, whole-file reads and writes, test keys, the
// log lines of a test, and resource handlers made from the type table.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/resources.h"

namespace exectest {

namespace fs = std::filesystem;

// A fresh folder "zvx_<what>_<test>_<tick>" under the test temp folder: ctest runs
// cases in parallel processes, so no two cases ever share one.
inline fs::path UniqueTempFolder(const std::string &what)
{
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = info ? info->name() : "any";
    const fs::path folder = fs::path(testing::TempDir()) /
                            ("zvx_" + what + "_" + test + "_" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    return folder;
}

// Removes a test's folder; what a failed test left open must not fail the next.
inline void RemoveTempFolder(const fs::path &folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The system's form of a host path: backslash separators.
inline std::string Sys(const fs::path &p)
{
    std::string s = p.string();
    for (char &c : s) {
        c = c == '/' ? '\\' : c;
    }
    return s;
}

inline std::string Read(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadBytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes the whole file, making its folders first.
inline void Write(const fs::path &p, const std::string &content)
{
    if (p.has_parent_path()) {
        fs::create_directories(p.parent_path());
    }
    std::ofstream(p, std::ios::binary) << content;
}

// Makes a fresh key set and its pass-phrase file in the folder; false when the script failed.
// A source file as __FILE__ names it. The compiler cache makes such names relative to the
// build folder, the parent of the folder the test programs are in.
inline fs::path SourceFile(const char *file)
{
    const fs::path path(file);
    if (path.is_absolute()) {
        return path;
    }
    std::error_code e;
    return fs::weakly_canonical(fs::read_symlink("/proc/self/exe", e).parent_path().parent_path() / path, e);
}

// A program built beside the running test program (the build's bin folder).
inline std::string BesideThisProgram(const char *name)
{
    std::error_code e;
    return (fs::read_symlink("/proc/self/exe", e).parent_path() / name).string();
}

inline bool MakeTestKeys(const fs::path &folder)
{
    const fs::path script = SourceFile(__FILE__).parent_path() / "data" / "make_test_keys.sh";
    return std::system(("bash '" + script.string() + "' '" + folder.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

// The log lines caught by CatchLog, exactly as a hook receives them.
inline std::vector<std::string> gLog;

inline void CatchLogLine(char *text)
{
    gLog.push_back(text);
}

// From here on every log line up to level 5 goes to gLog (emptied first), none to the file.
inline void CatchLog()
{
    gLog.clear();
    _ExecBase.logtofile = 0;
    _ExecBase.loglevel = 5;
    SetPrintfPipe(CatchLogLine);
}

// Beeps from here on are recorded and made into samples, never sounded: tests stay silent
// on a desktop too.
inline void QuietBeeps()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// A handler record of the type as its table row gives it, with no command of its own.
inline T_RESOURCEH_INIT HandlerInitFor(uint16_t type, uint16_t version)
{
    const T_RESOURCE_TYPE_INFO *info = GetResourceTypeInfo(type);
    T_RESOURCEH_INIT init = {};
    init.type = type;
    init.version = version;
    init.identifier = info->identifier;
    init.size = sizeof(T_RESOURCE_HANDLER);
    init.name = info->name;
    init.folder = info->folder;
    init.extension = info->extension;
    return init;
}

}  // namespace exectest
