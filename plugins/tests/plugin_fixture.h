// The plug-ins in the whole program, headless: the program fixture's run on its own copy of
// the generated root, with only the plug-ins under test left in its "Plugins\" folder; steps
// that wait for what they need (the log-in, the session, a window) and then act; plug-ins
// opened through LoadApplication as the start menu opens them; the start menu's entries; a
// crop of the back buffer taken before the pointer is drawn and held against a golden
// image; the session's files read back after the run.
// Sections: the run's folders, steps, the start menu, opening, pictures; then input and the
// tool's windows.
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
#include "gadget/gadget.h"
#include "gadget/string.h"
#include "intuition/desktop.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/tests/golden_fixture.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"
#include "selectors/filesel.h"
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

// ---- input ---------------------------------------------------------------------------------------

// A key pressed and released.
inline void Key(const char *name)
{
    platform::PushKeyEvent(name, true, 0);
    platform::PushKeyEvent(name, false, 0);
}

// The gadget found, the pointer to its centre, a left click there; a pass each.
inline std::vector<Step> ClickOn(std::function<t_gadget *()> find)
{
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[find] { return find() != nullptr; }, [find, at] {
             const t_gadget *g = find();
             *at = {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
    };
}

// The string field clicked, emptied (End, then Backspace), once it reads empty the text typed,
// once it reads the text Return; a pass each.
inline std::vector<Step> TypeInto(std::function<t_gadget *()> find, const char *text)
{
    const auto shown = [find]() -> std::string {
        const T_STRING_GADGET *r = find() != nullptr ? GetStringGadget(find()) : nullptr;
        return r != nullptr && r->text != nullptr ? r->text : "?";
    };
    return desktopsteps::Then(ClickOn(find), {
        {[] { return true; }, [] {
             Key("End");
             for (int i = 0; i < 40; i++) {
                 Key("Backspace");
             }
         }},
        {[shown] { return shown().empty(); }, [text] {
             for (const char *c = text; *c != 0; c++) {
                 const char one[2] = {*c, 0};
                 platform::PushTextEvent(one);
             }
         }},
        {[shown, text] { return shown() == text; }, [] { Key("Return"); }},
    });
}

// A left double click at the point `at` gives once `ready` holds: the pointer there, two
// passes, then both clicks in one pass.
inline std::vector<Step> DoubleClickAtPaused(std::function<bool()> ready, std::function<std::pair<int32_t, int32_t>()> at)
{
    auto p = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {std::move(ready), [p, at] {
             *p = at();
             platform::PushMotionEvent(p->first, p->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [p] {
             for (uint8_t clicks : {1, 2}) {
                 platform::PushButtonEvent(platform::BUTTON_LEFT, true, clicks, p->first, p->second);
                 platform::PushButtonEvent(platform::BUTTON_LEFT, false, clicks, p->first, p->second);
             }
         }},
    };
}

// A click of the button (left unless named) at the point `at` gives once `ready` holds: the
// pointer there, two passes, press, a pass, release, two passes.
inline std::vector<Step> ClickAtPaused(std::function<bool()> ready, std::function<std::pair<int32_t, int32_t>()> at,
                                       uint8_t button = platform::BUTTON_LEFT)
{
    auto p = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {std::move(ready), [p, at] {
             *p = at();
             platform::PushMotionEvent(p->first, p->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [p, button] { platform::PushButtonEvent(button, true, 1, p->first, p->second); }},
        PluginRun::Pause(1),
        {[] { return true; }, [p, button] { platform::PushButtonEvent(button, false, 1, p->first, p->second); }},
        PluginRun::Pause(2),
    };
}

// A left drag: the pointer there, pressed, moved in two steps, released, a pass each.
inline std::vector<Step> Drag(std::function<std::pair<int32_t, int32_t>()> from, int32_t dx, int32_t dy)
{
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[] { return true; }, [from, at] {
             *at = from();
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at, dx, dy] { platform::PushMotionEvent(at->first + dx / 2, at->second + dy / 2); }},
        {[] { return true; }, [at, dx, dy] { platform::PushMotionEvent(at->first + dx, at->second + dy); }},
        {[] { return true; }, [at, dx, dy] {
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first + dx, at->second + dy);
         }},
    };
}

// A left drag from the point `from` gives to the point `to` gives, as a window between them
// sees it: past the drag threshold, halfway, there, one pixel on (so that the target hears a
// move of its own), released; a pass each.
inline std::vector<Step> DragFromTo(std::function<std::pair<int32_t, int32_t>()> from,
                                    std::function<std::pair<int32_t, int32_t>()> to)
{
    auto a = std::make_shared<std::pair<int32_t, int32_t>>();
    auto b = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[] { return true; }, [=] {
             *a = from();
             *b = to();
             platform::PushMotionEvent(a->first, a->second);
         }},
        {[] { return true; }, [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, a->first, a->second); }},
        {[] { return true; }, [=] { platform::PushMotionEvent(a->first + 10, a->second + 10); }},
        {[] { return true; }, [=] { platform::PushMotionEvent((a->first + b->first) / 2, (a->second + b->second) / 2); }},
        {[] { return true; }, [=] { platform::PushMotionEvent(b->first, b->second); }},
        {[] { return true; }, [=] { platform::PushMotionEvent(b->first, b->second + 1); }},
        {[] { return true; }, [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, b->first, b->second + 1); }},
    };
}

// The file selector's name field clicked and emptied, the name typed, then Return; `selector`
// gives the tool's selector window, or null.
inline std::vector<Step> SelectorTypeName(std::function<t_Window *()> selector, const char *name)
{
    const auto state = [selector]() -> T_FILE_SELECTOR * {
        t_Window *w = selector();
        return w != nullptr ? GetFileSelector(w) : nullptr;
    };
    const auto field = [selector, state]() -> t_gadget * {
        t_gadget *g = state() != nullptr ? FindGadgetByItemCode(selector(), FILESEL_ITEM_NAME) : nullptr;
        return g != nullptr && g->screen.w > 0 ? g : nullptr;
    };
    return desktopsteps::Then(ClickOn(field), {
        {[] { return true; }, [] {
             Key("End");
             for (int i = 0; i < 40; i++) {
                 Key("Backspace");
             }
         }},
        {[state] { return state() != nullptr && state()->name[0] == 0; }, [name] {
             for (const char *c = name; *c != 0; c++) {
                 const char one[2] = {*c, 0};
                 platform::PushTextEvent(one);
             }
         }},
        {[state, name] { return state() != nullptr && std::string(state()->name) == name; }, [] { Key("Return"); }},
    });
}

// ---- the tool's windows --------------------------------------------------------------------------

// The window of that name when it is shown, or null.
inline t_Window *ShownWindow(const char *name)
{
    t_Window *w = IFindWindow(name);
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

// The document among the children of `main` that `find` knows, of that title (any when null).
template <class Doc>
Doc *ChildDoc(t_Window *main, Doc *(*find)(t_Window *), const char *title)
{
    for (t_Node *n = main != nullptr ? main->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        Doc *doc = find(reinterpret_cast<t_Window *>(n));
        if (doc != nullptr && (title == nullptr || std::string(doc->title) == title)) {
            return doc;
        }
    }
    return nullptr;
}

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
    // Clear of the task buttons: with several tool windows one sits in the bar's middle.
    const auto barx = [] { return desktopsteps::BarFreeX(); };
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
