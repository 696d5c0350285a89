// The plug-ins in the whole program, headless: the program fixture's run on its own copy of
// the generated root, with only the plug-ins under test left in its "Plugins\" folder; steps
// that wait for what they need (the log-in, the session, a window) and then act; plug-ins
// opened through LoadApplication as the start menu opens them; the start menu's entries; a
// crop of the back buffer taken before the pointer is drawn and held against a golden
// image; the session's files read back after the run.
// Sections: the run's folders, steps, the start menu, opening, pictures.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "application/application.h"
#include "intuition/desktop.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/tests/golden_fixture.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"
#include "session/session.h"

namespace plugtest {

namespace fs = std::filesystem;

constexpr int16_t kCapturePriority = -126;   // after the windows and menus, before the pointer

using desktopsteps::Step;
using desktopsteps::Then;

class PluginRun : public desktopsteps::StepRun {
public:
    // ---- the run's folders -------------------------------------------------------------------

    fs::path PluginsFolder() const { return top / "root" / "Plugins"; }
    fs::path SessionFolder() const { return top / "root" / "System" / "Users" / "Default" / "Sessions" / "Race"; }
    fs::path StartMenuFolder() const { return top / "root" / "System" / "Users" / "Default" / "StartMenu"; }
    // Every other library of the copied "Plugins\" goes: the run sees only these.
    void KeepPlugins(const std::set<std::string> &names)
    {
        for (const fs::directory_entry &e : fs::directory_iterator(PluginsFolder())) {
            if (names.count(e.path().stem().string()) == 0) {
                fs::remove(e.path());
            }
        }
    }

    // ---- steps --------------------------------------------------------------------------------

    // The steps in order, then the run's result; the back buffer is captured as asked.
    int32_t Drive(std::vector<Step> steps, const std::vector<std::string> &options = {})
    {
        onstart = [this, own = onstart] {
            if (own) {
                own();
            }
            NewHandler(_IntBase.displaylist, nullptr, Capture, "Test capture", kCapturePriority, sizeof(t_Handler),
                       reinterpret_cast<uintptr_t>(this));
        };
        return StepRun::Drive(std::move(steps), options);
    }
    static bool SessionOpen()
    {
        T_WINDOW_MANAGER *manager = CurrentWindowManager();
        return _SessionBase.state == SESSION_OPEN && _SessionBase.currentname != nullptr && manager != nullptr &&
               IsWindow(manager->taskbar);
    }
    // A few passes after the condition, the run ends.
    static Step QuitWhen(std::function<bool()> done)
    {
        return {std::move(done), [] { RequestQuit(); }};
    }
    // Waits `passes` display passes.
    static Step Pause(uint32_t passes)
    {
        auto left = std::make_shared<uint32_t>(passes);
        return {[left] { return (*left)-- == 0; }, [] {}};
    }

    // ---- the start menu ------------------------------------------------------------------------

    // The item of the path below the start menu ("Applications", "Plug-ins", "Jotpad"), or null.
    static t_Menu *StartMenuItem(const std::vector<std::string> &path)
    {
        T_WINDOW_MANAGER *manager = CurrentWindowManager();
        T_TASKBAR_HANDLER *bar = manager != nullptr ? FindTaskBar(manager->taskbar) : nullptr;
        t_Menu *menu = bar != nullptr ? bar->startmenu : nullptr;
        for (const std::string &name : path) {
            t_Menu *found = nullptr;
            for (t_Node *n = menu != nullptr ? menu->items.head : nullptr; n != nullptr && n->succ != nullptr;
                 n = n->succ) {
                auto *item = reinterpret_cast<t_Menu *>(n);
                if (item->text.text != nullptr && name == item->text.text) {
                    found = item;
                    break;
                }
            }
            menu = found;
        }
        return menu;
    }

    // ---- opening ---------------------------------------------------------------------------------

    // The registered application started as the start menu starts it: on request (flags 1),
    // with the file (flag set when there is one) and the placement.
    static t_Window *OpenPlugin(const char *name, const char *file, T_RPOS at)
    {
        T_CREATE_APPLICATION record{};
        record.file = file;
        record.x = at.x, record.y = at.y, record.width = at.w, record.height = at.h;
        record.flags = 1;
        return LoadApplication(name, &record);
    }
    // The windows of that name in the window manager's list, front first.
    static std::vector<t_Window *> WindowsNamed(const char *name)
    {
        std::vector<t_Window *> out;
        T_WINDOW_MANAGER *manager = CurrentWindowManager();
        for (t_Node *n = manager != nullptr ? manager->windows.head : nullptr; n != nullptr && n->succ != nullptr;
             n = n->succ) {
            if (n->name != nullptr && std::strcmp(n->name, name) == 0 && IsWindow(reinterpret_cast<t_Window *>(n))) {
                out.push_back(reinterpret_cast<t_Window *>(n));
            }
        }
        return out;
    }

    // ---- pictures ----------------------------------------------------------------------------------

    // The rectangle of the back buffer on the next display pass, before the pointer; its
    // pixels land in `captured`.
    void CaptureNext(T_RPOS rect)
    {
        capturerect = rect;
        captured.clear();
    }
    bool Captured() const { return !captured.empty(); }
    // Held against the golden image of that name beside the calling test (ZVX_WRITE_GOLDEN=1
    // writes it).
    void ExpectCapturedGolden(const std::string &name, const char *here = __builtin_FILE()) const
    {
        goldentest::ExpectGolden(name, captured, uint16_t(capturerect.w), uint16_t(capturerect.h), here);
    }

    T_RPOS capturerect{};
    std::vector<uint32_t> captured;

private:
    static void Capture(t_Handler *handler)
    {
        auto *run = reinterpret_cast<PluginRun *>(handler->data);
        const T_RPOS r = run->capturerect;
        if (r.w > 0 && r.h > 0 && run->captured.empty() && _LimnerBase.display != nullptr) {
            run->captured = goldentest::ReadBack(_PillState.device, r.x, r.y, uint16_t(r.w), uint16_t(r.h));
            run->capturerect.w = r.w;
        }
    }
};

// The start menu from the bar, its "Session" box, then "Log Off".
inline std::vector<Step> LogOff()
{
    using desktopsteps::Bar;
    using desktopsteps::BarWindow;
    using desktopsteps::Placed;
    const auto session = [] {
        return Bar() != nullptr ? FindMenuByItemCode(Bar()->startmenu, TASKBAR_SESSION_MENU) : nullptr;
    };
    const auto logoff = [session]() -> t_Menu * {
        t_Menu *menu = session();
        return menu != nullptr ? FindMenuByItemCode(menu, SESSION_MENU_LOG_OFF) : nullptr;
    };
    const auto barx = [] { return BarWindow()->pos.x + BarWindow()->pos.w / 2; };
    const auto bary = [] { return BarWindow()->pos.y + BarWindow()->pos.h / 2; };
    return {
        {[] { return BarWindow() != nullptr && Bar() != nullptr; }, [=] { platform::PushMotionEvent(barx(), bary()); }},
        {[] { return CurrentWindowManager()->under == BarWindow(); },
         [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, barx(), bary()); }},
        {[=] { return Placed(Bar()->startmenu, session()); }, [=] {
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, barx(), bary());
             platform::PushMotionEvent(Bar()->startmenu->boxx + Bar()->startmenu->boxw / 2,
                                       session()->y + session()->h / 2);
         }},
        {[=] { return (session()->flags & MENUF_OPEN) != 0 && Placed(session(), logoff()); }, [=] {
             const int32_t x = session()->boxx + session()->boxw / 2, y = logoff()->y + logoff()->h / 2;
             platform::PushMotionEvent(x, y);
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y);
         }},
    };
}

}  // namespace plugtest
