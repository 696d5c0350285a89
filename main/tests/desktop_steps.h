// Driving the desktop of a whole-program run as a player does: the steps of a run, each done
// on the first display pass on which it is ready, the run that takes them, and the task bar
// they act on.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "exec/handlers.h"
#include "intuition/desktop.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"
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

constexpr uint32_t kFrames = 1500;   // a ceiling: each step waits for what it needs

// A whole-program run that takes its steps in order, one at most a display pass.
class StepRun : public progtest::ProgramRun {
public:
    // The steps, then the run's result; the test's own start work runs first.
    int32_t Drive(std::vector<Step> steps, const std::vector<std::string> &options = {})
    {
        script = std::move(steps);
        next = 0;
        reached = 0;
        onstart = [this, own = onstart] {
            if (own) {
                own();
            }
            NewHandler(_IntBase.displaylist, nullptr, Tick, "Test steps", progtest::kLowestPriority,
                       sizeof(t_Handler), reinterpret_cast<uintptr_t>(this));
        };
        return Run(options, kFrames);
    }
    // Enter on the log-in, on the session it stands on.
    static std::vector<Step> LogIn()
    {
        return {
            {[] { return IsWindow(IFindWindow("Log In")); }, [] { platform::PushKeyEvent("Return", true, 0); }},
            {[] { return true; }, [] { platform::PushKeyEvent("Return", false, 0); }},
        };
    }
    // The log lines of the run that start with the text.
    uint32_t Logged(const std::string &start) const
    {
        uint32_t n = 0;
        for (const std::string &line : Log()) {
            n += line.rfind(start, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    std::vector<Step> script;
    size_t next = 0;
    uint32_t reached = 0;   // the steps done

private:
    static void Tick(t_Handler *handler)
    {
        auto *run = reinterpret_cast<StepRun *>(handler->data);
        if (run->next < run->script.size() && run->script[run->next].ready()) {
            run->script[run->next++].act();
            run->reached = uint32_t(run->next);
        }
    }
};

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
