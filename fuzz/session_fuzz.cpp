// libFuzzer target over the files of a user and a session, read by the session module's own
// tables and handlers: the window system on the recording back-end over the generated
// root, the gadget, session and application modules started as the session tests start
// them, then the path builders turned to a temporary root holding the user "Default" with a
// session "Fuzz" that runs one application "Editor" (two commands). The first input byte
// picks the file that the rest replaces:
//   0  the session's "session.ini" (ISystem, Colour Scheme, IntuitionPrefs, Applications
//      with the RUN lines and the "Editor" recent files, Desktop)
//   1  the user's "user.ini" ("Session"), read by the log-in window
//   2  a start-menu folder's "DirInfo"
//   3  the session's "TaskBar.icfg" tool set-up
//   4  the application's key bindings ("AppData\Editor\Editor.key")
// Choices 0, 2, 3 and 4 open the session as a log-in does and close it; each input starts
// from the same files, as the close saves some of them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/application.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/startup.h"
#include "exec/tests/testing.h"
#include "fuzz/fuzzing.h"
#include "fuzz/recording.h"
#include "fuzz/windowing.h"
#include "gadget/types.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/imagefile.h"
#include "limner/limner.h"
#include "platform/clock.h"
#include "platform/gpu/gpu.h"
#include "session/session.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxInput = 1u << 20;

// The files of the temporary root, host paths, with what each holds before an input.
struct File {
    const char *path;
    const char *base;
    size_t size;
};

const char kSession[] = "[Applications]\nRUN=Editor,10,20,300,200,0,'',0,7\n";
const char kUser[] = "[Session]\nRECENT_SESSIONS=Fuzz\n";

fs::path temp;
File files[5];
std::string paths[5];
std::atomic<uint32_t> running{1};
std::deque<std::string> names;   // of the open windows: a window keeps its name

void RemoveTemp()
{
    std::error_code ignored;
    fs::remove_all(temp, ignored);
}

uint32_t EditorMessage(t_Window *window, uint32_t, uint32_t message, void *)
{
    if (message == ACT_TERMINATE) {
        CloseSessionApplication(window);
    }
    return 0;
}

t_Window *OpenEditor(T_CREATE_APPLICATION *record)
{
    if (record->state != nullptr) {
        RegisterAppCommand(record->state, "Open", "Opens", 101, 'O', 0);
        RegisterAppCommand(record->state, "Save", "Saves", 102, 'S', APPCMD_LOCAL);
    }
    names.emplace_back(record->instancename != nullptr ? record->instancename : "Editor");
    T_WINDOWOBJINIT init{};
    init.x = record->x, init.y = record->y, init.w = record->width, init.h = record->height;
    init.flags = WF_MAXIMISE | WF_RESIZE;
    init.idcmp = ~0u;
    init.message = EditorMessage;
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    return manager == nullptr ? nullptr
                              : static_cast<t_Window *>(CreateObject(&manager->handler,
                                                                     const_cast<char *>(names.back().c_str()), &init));
}

bool Start()
{
    const char *base = std::getenv("TMPDIR");
    std::string where = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/zvx_fuzz_session.XXXXXX";
    std::vector<char> name(where.begin(), where.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr) {
        std::perror("session_fuzz: temporary folder");
        return false;
    }
    temp = name.data();
    std::atexit(RemoveTemp);

    if (!fuzzing::StartWindowing(5) || NewScreenSwapHandler(_IntBase.displaylist, 0) == nullptr ||
        NewWindowManager(_IntBase.displaylist) == nullptr) {
        return false;
    }
    InitGadgetSystem();
    _InitSessionSystem(&running);
    _InitApplicationSystem();
    InitApplications();
    AddApplication("Editor", OpenEditor, "");
    _SessionBase.running = &running;

    // From here the path builders resolve below the temporary root, as the session tests'.
    fs::create_directories(temp / "System");
    FreeString(&_ResourceBase.rootpath);
    FreeString(&_ResourceBase.systempath);
    AllocString((exectest::Sys(temp.string()) + "\\").c_str(), &_ResourceBase.rootpath);
    AllocString((exectest::Sys(temp.string()) + "\\System\\").c_str(), &_ResourceBase.systempath);
    const fs::path user = temp / "System" / "Users" / "Default";
    const fs::path session = user / "Sessions" / "Fuzz";
    const fs::path menu = user / "StartMenu" / "Tools";
    const fs::path appdata = user / "AppData" / "Editor";
    const fs::path banks = fs::path("System") / "Resources" / "TextureBanks";
    for (const fs::path &p : {session, menu, appdata, temp / banks}) {
        fs::create_directories(p);
    }
    // The icon bank a "DirInfo" names.
    std::error_code e;
    fs::copy_file(fs::path(ZVX_FUZZ_ROOT) / banks / "AppFinderIcons.bnk", temp / banks / "AppFinderIcons.bnk", e);
    paths[0] = (session / "session.ini").string();
    paths[1] = (user / "user.ini").string();
    paths[2] = (menu / "DirInfo").string();
    paths[3] = (session / "TaskBar.icfg").string();
    paths[4] = (appdata / "Editor.key").string();
    files[0] = {paths[0].c_str(), kSession, sizeof(kSession) - 1};
    files[1] = {paths[1].c_str(), kUser, sizeof(kUser) - 1};
    files[2] = {paths[2].c_str(), "", 0};
    files[3] = {paths[3].c_str(), nullptr, 0};   // none: the session makes its own
    files[4] = {paths[4].c_str(), nullptr, 0};
    return true;
}

void Reset()
{
    for (const File &f : files) {
        if (f.base != nullptr) {
            fuzzing::WriteFile(f.path, f.base, f.size);
        } else {
            std::remove(f.path);
        }
    }
    _SessionBase.autolaunch = 0;
    std::snprintf(_SessionBase.username, sizeof(_SessionBase.username), "Default");
}

void CloseSession()
{
    if (_SessionBase.current != nullptr) {
        // The closing fade waits on a clock that the target drives by hand: none.
        _SessionBase.closeeffect = 0;
        RemoveResource(_SessionBase.current);
    }
}

void OpenAndClose()
{
    if (OpenResource(&_SessionBase.sessions, "Fuzz", 0, 0) == nullptr) {
        return;
    }
    CloseSession();
}

void Login()
{
    t_Window *login = OpenLoginWindow();
    if (login != nullptr && IsWindow(login)) {
        RemoveWindow(login);
    }
    // With AUTOLAUNCH on, the named session opened at once, and the log-in window stays.
    CloseSession();
    if (T_WINDOW_MANAGER *manager = CurrentWindowManager()) {
        while (!IsListEmpty(&manager->windows)) {
            RemoveWindow(reinterpret_cast<t_Window *>(manager->windows.head));
        }
    }
}

bool ready = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ready = Start();
    if (!ready) {
        std::fprintf(stderr, "session_fuzz: the window system did not start on %s\n", ZVX_FUZZ_ROOT);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!ready || size == 0 || size > kMaxInput) {
        return 0;
    }
    const uint32_t choice = data[0] % 5;
    Reset();
    names.clear();   // the last input's windows are gone with its session
    fuzzing::WriteFile(files[choice].path, data + 1, size - 1);
    if (choice == 1) {
        Login();
    } else {
        OpenAndClose();
    }
    return 0;
}
