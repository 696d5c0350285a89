// Driving the desktop of a whole-program run as a player does: the steps of a run, each done
// on the first display pass on which it is ready, and the task bar they act on.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "intuition/desktop.h"
#include "intuition/window.h"
#include "session/session.h"

namespace desktopsteps {

// One step of a run: done on the first display pass on which it is ready.
struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
};

// The steps of a, then those of b.
inline std::vector<Step> Then(std::vector<Step> a, const std::vector<Step> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline T_TASKBAR_HANDLER *Bar()
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    return manager != nullptr ? FindTaskBar(manager->taskbar) : nullptr;
}

inline t_Window *BarWindow()
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    return manager != nullptr && IsWindow(manager->taskbar) ? manager->taskbar : nullptr;
}

// The session of that name is open, with its task bar and start menu.
inline bool SessionShown(const char *name)
{
    return _SessionBase.state == SESSION_OPEN && _SessionBase.currentname != nullptr &&
           std::string(_SessionBase.currentname) == name && BarWindow() != nullptr && Bar() != nullptr &&
           Bar()->startmenu != nullptr;
}

}  // namespace desktopsteps
