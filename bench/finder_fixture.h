// What the Finder's benches share: host paths in the program's form, the session folder and
// the registered tools as the program has them, and a Finder opened on a host folder.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>

#include "application/application.h"
#include "exec/strings.h"
#include "gadget/types.h"
#include "session/session.h"
#include "tools/finder/finder.h"

namespace finderbench {

inline double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline std::string SystemPath(const std::filesystem::path &host)
{
    std::string path = "C:" + host.string();
    for (char &c : path) {
        c = c == '/' ? '\\' : c;
    }
    return path;
}

// The session's set-ups in the folder, and the Finder among the tools the session may start.
inline void StartFinders(const std::filesystem::path &session)
{
    AllocString((SystemPath(session) + "\\").c_str(), &_SessionBase.sessionfolder);
    InitGadgetSystem();
    _InitApplicationSystem();
    InitApplications();
    RegisterFinder();
    for (t_Node *n = _ApplicationBase.applications.head; n->succ != nullptr; n = n->succ) {
        RegisterSessionApplication(reinterpret_cast<T_APPLICATION_DEF *>(n));
    }
}

inline t_Window *OpenFinder(const std::filesystem::path &folder, int16_t x, int16_t width)
{
    const std::string shown = SystemPath(folder);
    T_CREATE_APPLICATION record{};
    record.flags = 1;
    record.file = shown.c_str();
    record.x = x, record.y = 20, record.width = width, record.height = 300;
    return LoadApplication("Finder", &record);
}

}  // namespace finderbench
