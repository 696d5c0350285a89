// The start menu's Session items in the whole program, headless, driven as a player drives
// them: the log-in to "Race" by Enter, a left press on the task bar clear of its buttons
// opening the start menu, the pointer resting on "Session" until its box opens, a click on
// the item.
// Exit and Alt+F4 end the run with the designed removal, Log Off saves the session and shows
// the log-in again, "New Session..." opens its dialog, a recent session's item opens it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "intuition/desktop.h"
#include "intuition/menu.h"
#include "intuition/menubox.h"
#include "intuition/window.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"

namespace {

namespace fs = std::filesystem;
using progtest::ProgramRun;
using Lines = std::vector<std::string>;

using desktopsteps::kFrames;

// The lines a window close logs after "Opened session", in that order.
const Lines kRemoval = {"Removing all systems", "Session: Removing...", "Intuition: Removing...", "Releasing OpenAL",
                        "Removing Limner :"};

using desktopsteps::Bar;
using desktopsteps::BarWindow;
using desktopsteps::Step;
using desktopsteps::Then;

bool RaceOpen() { return desktopsteps::SessionShown("Race"); }

t_Menu *SessionMenu()
{
    return Bar() != nullptr ? FindMenuByItemCode(Bar()->startmenu, TASKBAR_SESSION_MENU) : nullptr;
}

// An item of the sessions sub-menu: by item code, and for code 6 by its text.
t_Menu *SessionItem(uint32_t code, const char *text)
{
    t_Menu *menu = SessionMenu();
    if (menu == nullptr) {
        return nullptr;
    }
    for (t_Node *n = menu->items.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *item = reinterpret_cast<t_Menu *>(n);
        if (item->itemcode == code && (text == nullptr || (item->text.text != nullptr && text == std::string(item->text.text)))) {
            return item;
        }
    }
    return nullptr;
}

// The item lies in its laid-out box.
bool Placed(const t_Menu *box, const t_Menu *item)
{
    return box != nullptr && item != nullptr && box->boxw != 0 && box->boxh != 0 && item->h != 0 &&
           item->y >= box->boxy && item->y + item->h <= box->boxy + box->boxh;
}

bool StartMenuOpen()
{
    auto *boxes = reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler());
    return Bar() != nullptr && boxes != nullptr && GetMenuBoxRoot(boxes) == Bar()->startmenu &&
           Placed(Bar()->startmenu, SessionMenu());
}

bool SessionBoxOpen()
{
    const t_Menu *menu = SessionMenu();
    return StartMenuOpen() && menu != nullptr && (menu->flags & MENUF_OPEN) != 0;
}

void Click(int32_t x, int32_t y)
{
    platform::PushMotionEvent(x, y);
    platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
    platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y);
}

uint32_t ControlHandlers(const char *name)
{
    uint32_t n = 0;
    for (t_Node *node = _IntBase.controllist.head; node != nullptr && node->succ != nullptr; node = node->succ) {
        n += node->name != nullptr && std::string(node->name) == name ? 1 : 0;
    }
    return n;
}

class SessionMenuRun : public desktopsteps::StepRun {
public:
    fs::path Sessions() const { return top / "root" / "System" / "Users" / "Default" / "Sessions"; }
    fs::path UserIni() const { return top / "root" / "System" / "Users" / "Default" / "user.ini"; }

    // The steps in order, then the run's result.
    // Enter in the log-in, which stands on "Race".
    // A press on the bar clear of its window buttons opens the start menu: the middle of the
    // bar, as the session's game window has its button at the left end.
    static int32_t BarFreeX(const t_Window *bar) { return bar->pos.x + bar->pos.w / 2; }
    // From the open session: the start menu from the bar, the "Session" box, the item.
    // The game hides the bar while it runs: the player has its "task bar shown" display
    // option on, which shows it again.
    static std::vector<Step> Pick(uint32_t code, const char *text = nullptr)
    {
        return {
            {RaceOpenOrAny, [] {
                 if ((Bar()->docking & TBDOCK_HIDDEN) != 0) {
                     ShowTaskBar();
                 }
             }},
            {[] { return (Bar()->docking & TBDOCK_HIDDEN) == 0 && BarWindow()->pos.y <= int32_t(ScreenMaxY); },
             [] {
                 t_Window *bar = BarWindow();
                 platform::PushMotionEvent(BarFreeX(bar), bar->pos.y + bar->pos.h / 2);
             }},
            {[] { return CurrentWindowManager()->under == BarWindow(); },
             [] {
                 t_Window *bar = BarWindow();
                 const int32_t x = BarFreeX(bar), y = bar->pos.y + bar->pos.h / 2;
                 platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
             }},
            {StartMenuOpen,
             [] {
                 t_Window *bar = BarWindow();
                 platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, BarFreeX(bar), bar->pos.y + bar->pos.h / 2);
                 const t_Menu *session = SessionMenu();
                 platform::PushMotionEvent(Bar()->startmenu->boxx + Bar()->startmenu->boxw / 2,
                                           session->y + session->h / 2);
             }},
            {[code, text] { return SessionBoxOpen() && Placed(SessionMenu(), SessionItem(code, text)); },
             [code, text] {
                 const t_Menu *box = SessionMenu();
                 const t_Menu *item = SessionItem(code, text);
                 Click(box->boxx + box->boxw / 2, item->y + item->h / 2);
             }},
        };
    }
    static bool RaceOpenOrAny()
    {
        return _SessionBase.state == SESSION_OPEN && BarWindow() != nullptr && Bar() != nullptr &&
               Bar()->startmenu != nullptr;
    }
    // The end of the run, a few passes after the condition holds.
    Step QuitWhen(std::function<bool()> done)
    {
        return {std::move(done), [] { RequestQuit(); }};
    }
    // The removal lines after the last "Opened session", in log order.
    Lines RemovalAfterOpening() const
    {
        const Lines all = Log();
        size_t from = 0;
        for (size_t i = 0; i < all.size(); i++) {
            if (all[i].rfind("Opened session", 0) == 0) {
                from = i;
            }
        }
        Lines out;
        for (size_t i = from; i < all.size(); i++) {
            for (const std::string &t : kRemoval) {
                if (all[i].rfind(t, 0) == 0) {
                    out.push_back(t);
                }
            }
        }
        return out;
    }
};

// Exit, and Alt+F4 with the bar active, end the run as closing the main window does: before
// the frame count, with every system removed in the designed order. The shipped session
// holds every section its opening reads.
struct EndCase {
    const char *name;
    std::vector<Step> (*end)();
};

class SessionMenuEnd : public SessionMenuRun, public testing::WithParamInterface<EndCase> {};

TEST_P(SessionMenuEnd, EndsTheProgramWithTheDesignedRemoval)
{
    const std::vector<Step> steps = Then(LogIn(), GetParam().end());
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_LT(counted, kFrames) << "the pick ended the run";
    EXPECT_EQ(Logged("Opened session Race"), 1u);
    EXPECT_EQ(RemovalAfterOpening(), kRemoval);
    for (const std::string &line : Log()) {
        EXPECT_EQ(line.find("Could not find section"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SessionMenuEnd,
    testing::Values(EndCase{"Exit", [] { return SessionMenuRun::Pick(SESSION_MENU_EXIT); }},
                    EndCase{"AltF4", [] {
                                // The session's game window is active once it opens: the bar is
                                // made the active window first.
                                return std::vector<Step>{
                                    {RaceOpen, [] { ISetActiveWindow(BarWindow()); }},
                                    {[] { return RaceOpen() && IGetActiveWindow() == BarWindow(); },
                                     [] {
                                         platform::PushKeyEvent("Left Alt", true, platform::KEYMOD_LALT);
                                         platform::PushKeyEvent("F4", true, platform::KEYMOD_LALT);
                                         platform::PushKeyEvent("F4", false, platform::KEYMOD_LALT);
                                         platform::PushKeyEvent("Left Alt", false, 0);
                                     }}};
                            }}),
    [](const testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

// Log Off saves the open session with every section and closes it; the log-in shows again
// with the tasks installed once, and opens the session again as at start-up.
TEST_F(SessionMenuRun, LogOffSavesAndShowsTheLogInAgain)
{
    const fs::path race = Sessions() / "Race" / "session.ini";
    bool login = false;
    uint32_t controls = 0;
    std::string saved;
    std::vector<Step> steps = Then(LogIn(), {{RaceOpen, [&] {
        // What a session of an older build holds: the save must write the rest.
        std::ofstream(race) << "[Applications]\nRUN=ZVX,0,0,800,600,1,'',0,1\n";
    }}});
    steps = Then(steps, Pick(SESSION_MENU_LOG_OFF));
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); },
                          [&] {
                              login = true;
                              controls = ControlHandlers("Session Control");
                              saved = Read(race);
                          }}});
    steps = Then(steps, LogIn());
    steps.push_back(QuitWhen(RaceOpen));
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_TRUE(login) << "the log-in shows after the log-off";
    EXPECT_EQ(controls, 1u) << "one \"Session Control\" handler";
    for (const char *section : {"[Desktop]", "[ISystem]", "[Colour Scheme]", "[IntuitionPrefs]", "[Applications]"}) {
        EXPECT_NE(saved.find(section), std::string::npos) << section << " in\n" << saved;
    }
    EXPECT_EQ(Logged("Closed session Race"), 1u) << "at the log-off";
    EXPECT_EQ(Logged("Opened session Race"), 2u) << "the second log-in opened it again";
}

// "New Session..." opens the new-session dialog over the desktop; a recent session's item
// opens that session in place of the current one.
struct OpenCase {
    const char *name;
    uint32_t item;
    const char *text;
    bool (*done)();
};

class SessionMenuOpens : public SessionMenuRun, public testing::WithParamInterface<OpenCase> {};

TEST_P(SessionMenuOpens, ThePickOpensWhatItNames)
{
    fs::create_directories(Sessions() / "Evening");
    fs::copy_file(Sessions() / "Race" / "session.ini", Sessions() / "Evening" / "session.ini");
    {
        std::ofstream(UserIni()) << "[Session]\nRECENT_SESSIONS=Race,Evening\nRECENT_USERS=Default\n";
    }
    std::vector<Step> steps = Then(LogIn(), Pick(GetParam().item, GetParam().text));
    steps.push_back(QuitWhen(GetParam().done));
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_LT(counted, kFrames);
}

bool NewSessionDialog()
{
    t_Window *dialog = IFindWindow(GetFieldInMText(&SessionNewTexts, 0));
    return IsWindow(dialog) && _SessionBase.currentname != nullptr && std::string(_SessionBase.currentname) == "Race";
}

bool EveningOpen()
{
    return _SessionBase.state == SESSION_OPEN && _SessionBase.currentname != nullptr &&
           std::string(_SessionBase.currentname) == "Evening";
}

INSTANTIATE_TEST_SUITE_P(Opens, SessionMenuOpens,
                         testing::Values(OpenCase{"NewSession", SESSION_MENU_NEW, nullptr, NewSessionDialog},
                                         OpenCase{"RecentSession", SESSION_MENU_RECENT, "Evening", EveningOpen}),
                         [](const testing::TestParamInfo<OpenCase> &info) { return std::string(info.param.name); });

}  // namespace
