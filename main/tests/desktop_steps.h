// Driving the desktop of a whole-program run as a player does: the steps of a run, each done
// on the first display pass on which it is ready, the run that takes them, and the task bar
// they act on.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "exec/handlers.h"
#include "gadget/tree.h"
#include "intuition/desktop.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/menubox.h"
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
    std::filesystem::path UserIni() const { return top / "root" / "System" / "Users" / "Default" / "user.ini"; }
    // The log-in stands on the first recent session: "Tools".
    void ToolsFirst() const;
    // The item of that name in the branch of the start menu's "Applications", once "Tools" is open.
    static std::vector<Step> Pick(const char *name, const char *branch = "Tools");
    // The first screenshot F11 wrote, in whichever format; empty before it.
    std::filesystem::path Shot() const
    {
        for (const char *ext : {"jpg", "bmp", "tga"}) {
            const std::filesystem::path made = top / "root" / "ScreenShots" / (std::string("dump0000.") + ext);
            if (std::filesystem::exists(made)) {
                return made;
            }
        }
        return {};
    }
    // With ZVX_WRITE_GOLDEN set, the screenshot kept in the test folder under the name.
    void KeepShot(const char *name) const
    {
        if (std::getenv("ZVX_WRITE_GOLDEN") != nullptr && !Shot().empty()) {
            std::filesystem::copy_file(Shot(),
                                       std::filesystem::path(testing::TempDir()) / (name + Shot().extension().string()),
                                       std::filesystem::copy_options::overwrite_existing);
        }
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

inline bool ToolsOpen() { return SessionShown("Tools"); }

// The child entry of that name, or null.
inline T_TREE_ENTRY *ChildOf(T_TREE_ENTRY *e, const char *name)
{
    for (t_Node *n = e != nullptr ? e->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr && std::string(n->name) == name) {
            return reinterpret_cast<T_TREE_ENTRY *>(n);
        }
    }
    return nullptr;
}

// ---- the start menu ---------------------------------------------------------------------------

// The item of that text among the menu's own items.
inline t_Menu *ItemOf(t_Menu *menu, const char *text)
{
    for (t_Node *n = menu != nullptr ? menu->items.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *item = reinterpret_cast<t_Menu *>(n);
        if (item->text.text != nullptr && std::string(item->text.text) == text) {
            return item;
        }
    }
    return nullptr;
}

// A point of the bar that no task button or quick launch icon holds.
inline int32_t BarFreeX()
{
    const T_TASKBAR_HANDLER *bar = Bar();
    return bar->buttonarea.x + bar->buttonarea.w - 12;   // left of the views grip
}

inline t_Menu *Applications() { return Bar() != nullptr ? ItemOf(Bar()->startmenu, "Applications") : nullptr; }
inline t_Menu *BranchMenu(const char *branch) { return ItemOf(Applications(), branch); }

inline bool Placed(const t_Menu *box, const t_Menu *item)
{
    return box != nullptr && item != nullptr && box->boxw != 0 && box->boxh != 0 && item->h != 0 &&
           item->y >= box->boxy && item->y + item->h <= box->boxy + box->boxh;
}

inline bool Opened(const t_Menu *menu) { return menu != nullptr && (menu->flags & MENUF_OPEN) != 0; }

// The pointer resting on the item, so that its box opens.
inline void Rest(const t_Menu *box, const t_Menu *item)
{
    platform::PushMotionEvent(box->boxx + box->boxw / 2, item->y + item->h / 2);
}

// Once `open` holds: the start menu, "Applications", the branch, a click on the item.
inline std::vector<Step> PickFromStartMenu(std::function<bool()> open, const char *name, const char *branch)
{
    return {
        // Right of the quick launch strip, which holds the bar's left end: the pointer there
        // first, so that the bar is the window under it when the press comes.
        {std::move(open), [] { platform::PushMotionEvent(BarFreeX(), BarWindow()->pos.y + BarWindow()->pos.h / 2); }},
        {[] { return CurrentWindowManager()->under == BarWindow(); },
         [] {
             t_Window *bar = BarWindow();
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, BarFreeX(), bar->pos.y + bar->pos.h / 2);
         }},
        {[] { return Placed(Bar()->startmenu, Applications()); },
         [] {
             t_Window *bar = BarWindow();
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, BarFreeX(), bar->pos.y + bar->pos.h / 2);
             Rest(Bar()->startmenu, Applications());
         }},
        {[branch] { return Opened(Applications()) && Placed(Applications(), BranchMenu(branch)); },
         [branch] { Rest(Applications(), BranchMenu(branch)); }},
        {[name, branch] {
             return Opened(BranchMenu(branch)) && Placed(BranchMenu(branch), ItemOf(BranchMenu(branch), name));
         },
         [name, branch] {
             t_Menu *box = BranchMenu(branch);
             const t_Menu *item = ItemOf(box, name);
             const int32_t x = box->boxx + box->boxw / 2, y = item->y + item->h / 2;
             platform::PushMotionEvent(x, y);
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y);
         }},
    };
}

// A pick of the window's menu from the keyboard, for when other windows cover its strip:
// Shift and the title's key letter (a key and its typed character) open its box once the
// title is enabled, Down moves to the item, Return picks it.
inline std::vector<Step> KeyPickMenu(t_Window *(*window)(), uint32_t title, const char *letter, uint32_t item)
{
    const auto titleof = [window, title]() -> t_Menu * {
        T_MENU_HANDLER *menus = window() != nullptr ? FindMenuHandler(window()) : nullptr;
        t_Menu *t = menus != nullptr ? FindMenuInHandler(menus, title) : nullptr;
        return t != nullptr && (t->flags & MENUF_DISABLED) == 0 ? t : nullptr;
    };
    const auto opened = [window, titleof] {
        const T_MENU_HANDLER *menus = FindMenuHandler(window());
        return titleof() != nullptr && menus->open == titleof() && titleof()->highlighted != nullptr;
    };
    return {
        {[titleof] { return titleof() != nullptr; },
         [window] {
             ISetActiveWindow(window());
             platform::PushKeyEvent("Left Shift", true, platform::KEYMOD_LSHIFT);
         }},
        {[] { return true; },
         [letter] {
             platform::PushKeyEvent(letter, true, platform::KEYMOD_LSHIFT);
             platform::PushTextEvent(letter);
             platform::PushKeyEvent(letter, false, platform::KEYMOD_LSHIFT);
         }},
        {[] { return true; }, [] { platform::PushKeyEvent("Left Shift", false, 0); }},
        {opened,
         [titleof, item] {
             uint32_t downs = 0;
             for (t_Node *n = &titleof()->highlighted->node; n->succ != nullptr; n = n->succ) {
                 const auto *m = reinterpret_cast<const t_Menu *>(n);
                 if (m->itemcode == item) {
                     break;
                 }
                 downs += m->type != MENU_SEPARATOR ? 1 : 0;
             }
             for (uint32_t i = 0; i < downs; i++) {
                 platform::PushKeyEvent("Down", true, 0);
                 platform::PushKeyEvent("Down", false, 0);
             }
         }},
        {[opened, titleof, item] { return opened() && titleof()->highlighted->itemcode == item; },
         [] {
             platform::PushKeyEvent("Return", true, 0);
             platform::PushKeyEvent("Return", false, 0);
         }},
    };
}

// The log-in stands on the first recent session: that one.
inline void MakeFirstSession(const std::filesystem::path &userini, const char *session)
{
    std::ofstream(userini) << "[Session]\nRECENT_SESSIONS=" << session << ",Race\nRECENT_USERS=Default\nAUTOLAUNCH=0\n"
                              "LOCK_SESSIONS=0\n";
}

inline void StepRun::ToolsFirst() const { MakeFirstSession(UserIni(), "Tools"); }

inline std::vector<Step> StepRun::Pick(const char *name, const char *branch)
{
    return PickFromStartMenu(ToolsOpen, name, branch);
}

}  // namespace desktopsteps
