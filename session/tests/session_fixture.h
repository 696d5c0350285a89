// The session tests' fixture: the window system on the recording back-end (or llvmpipe)
// over the generated root, the gadget types, the session and application modules started in
// the program's order, and a temporary installation root that the path builders resolve
// below while a test needs one (a "Default" tree made by the test), with a snapshot of a
// folder tree (names, sizes and times) to compare.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "application/application.h"
#include "gadget/types.h"
#include "intuition/tests/windows_fixture.h"
#include "session/session.h"

namespace sessiontest {

namespace fs = std::filesystem;

struct Entry {
    bool folder;
    uintmax_t size;
    int64_t mtime;      // ns
    bool operator==(const Entry &) const = default;
};
using Tree = std::map<std::string, Entry>;

// Every entry below the folder, by relative path.
inline Tree Snapshot(const fs::path &folder)
{
    Tree tree;
    if (!fs::exists(folder)) {
        return tree;
    }
    for (const auto &e : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        const int64_t ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        tree[fs::relative(e.path(), folder).string()] = {e.is_directory(), e.is_directory() ? 0 : e.file_size(), ns};
    }
    return tree;
}

inline void WriteFile(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SessionTest : public inttest::WindowTest {
protected:
    void SetUp() override { StartSession(gpu::Backend::Recording); }
    void StartSession(gpu::Backend backend)
    {
        StartWindows(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitGadgetSystem();
        _InitSessionSystem(&running);
        _InitApplicationSystem();
        InitApplications();
        session = true;
    }
    void TearDown() override
    {
        if (session) {
            RemoveApplicationSystem();
            // The end writes the user's "user.ini": never into the generated root the other
            // tests read.
            if (temp.empty()) {
                _SessionBase.sessionslocked = 1;
            }
            RemoveSessionSystem();
        }
        session = false;
        RestoreRoot();
        inttest::WindowTest::TearDown();
        std::error_code ignored;
        if (!temp.empty()) {
            fs::remove_all(temp, ignored);
        }
    }

    // The path builders resolve below a fresh temporary root from now on; its host folder.
    fs::path UseTemporaryRoot()
    {
        temp = fs::temp_directory_path() / ("zvx-session-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(temp);
        fs::create_directories(temp / "System");
        keptroot = _ResourceBase.rootpath;
        keptsystem = _ResourceBase.systempath;
        _ResourceBase.rootpath = {};
        _ResourceBase.systempath = {};
        AllocString((inttest::Sys(temp.string()) + "\\").c_str(), &_ResourceBase.rootpath);
        AllocString((inttest::Sys(temp.string()) + "\\System\\").c_str(), &_ResourceBase.systempath);
        return temp;
    }
    fs::path Users() const { return temp / "System" / "Users"; }

    // A session folder on the temporary root for the tool set-ups; its host folder.
    fs::path UseSessionFolder(const char *name = "Evening")
    {
        if (temp.empty()) {
            UseTemporaryRoot();
        }
        const fs::path folder = Users() / "Default" / "Sessions" / name;
        fs::create_directories(folder);
        AllocString((inttest::Sys(folder.string()) + "\\").c_str(), &_SessionBase.sessionfolder);
        return folder;
    }

    fs::path temp;

private:
    void RestoreRoot()
    {
        if (keptroot.text == nullptr) {
            return;
        }
        FreeString(&_ResourceBase.rootpath);
        FreeString(&_ResourceBase.systempath);
        _ResourceBase.rootpath = keptroot;
        _ResourceBase.systempath = keptsystem;
        keptroot = keptsystem = STRING{};
    }

    std::atomic<uint32_t> running{1};
    STRING keptroot{}, keptsystem{};
    bool session = false;
};

}  // namespace sessiontest
