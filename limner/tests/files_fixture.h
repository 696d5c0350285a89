// Shared by the tests that write and read files: whole-file helpers, a fresh folder of the
// running test's own, and the log lines printed while a test runs.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/log.h"

namespace filetest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t Le32At(const Bytes &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Creates and returns a folder under the test temp folder named after the running test and
// the clock, so parallel test processes never share one. Parameterised names hold '/'.
inline std::string MakeTestFolder(const std::string &prefix)
{
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "zvx_" + prefix + "_" + info->test_suite_name() + "_" + info->name() + "_" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    for (char &c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / name;
    std::filesystem::create_directories(folder);
    return folder.string();
}

inline std::vector<std::string> logged;

// Sends the log at `level` into `logged`, emptied; returns the level to give back to StopLog.
inline int32_t StartLog(int32_t level)
{
    const int32_t kept = _ExecBase.loglevel;
    _ExecBase.loglevel = level;
    logged.clear();
    SetPrintfPipe([](char *text) { logged.emplace_back(text); });
    return kept;
}

inline void StopLog(int32_t kept)
{
    SetPrintfPipe(nullptr);
    _ExecBase.loglevel = kept;
}

inline bool Logged(const std::string &part)
{
    for (const std::string &line : logged) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace filetest
