// A test's other process: started through the network layer's test seam with its output in a
// file of its own temporary folder, its lines read as they come, killed and waited for when it
// goes, so a failed test never leaves it waiting.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "exec/tests/testing.h"
#include "platform/net/testseam.h"

namespace childtest {

// True once the condition holds, false after ms.
inline bool WaitUntil(const std::function<bool()> &done, uint32_t ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class ChildProcess {
public:
    // argv[0] is the program; a variable named is set for the start only. deadline: ms.
    ChildProcess(const char *what, const std::vector<std::string> &argv, uint32_t deadline,
                 const char *variable = nullptr, const std::string &value = "")
        : deadline(deadline)
    {
        folder = exectest::UniqueTempFolder(what);
        output = (folder / "output.txt").string();
        if (variable != nullptr) {
            setenv(variable, value.c_str(), 1);
        }
        pid = platform::net::StartChild(argv, output);
        if (variable != nullptr) {
            unsetenv(variable);
        }
    }
    ~ChildProcess()
    {
        if (pid > 0) {
            Kill();
            Wait();
        }
        exectest::RemoveTempFolder(folder);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    std::vector<std::string> Lines() const
    {
        std::ifstream in(output);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    std::string Output() const
    {
        std::string all;
        for (const std::string &line : Lines()) {
            all += line + "\n";
        }
        return all;
    }
    // The first line that starts with the prefix, or "" at the deadline (0: the process's).
    std::string WaitLine(const std::string &prefix, uint32_t ms = 0) const
    {
        std::string found;
        WaitUntil([&] {
            for (const std::string &line : Lines()) {
                if (line.rfind(prefix, 0) == 0) {
                    found = line;
                    return true;
                }
            }
            return false;
        }, ms != 0 ? ms : deadline);
        return found;
    }
    void Kill() const { platform::net::KillChild(pid); }
    // Its exit status (128 + a signal), or -1 when it did not end in time (then killed).
    int Wait(uint32_t ms = 0)
    {
        const int p = pid;
        pid = -1;
        return p > 0 ? platform::net::WaitChild(p, ms != 0 ? ms : deadline) : -1;
    }

    int pid = -1;

private:
    uint32_t deadline;
    exectest::fs::path folder;
    std::string output;
};

}  // namespace childtest
