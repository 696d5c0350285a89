// The launcher services and the dialogs drawn by the windowing module on llvmpipe: what the
// services start and stop, the golden frames of the configuration and developer dialogs,
// and clicks given as host input that edit the settings and close the dialog.
#include <string>

#include "exec/execbase.h"
#include "gadget/gadget.h"
#include "launcher/tests/window_fixture.h"
#include "online/online.h"

using namespace launchertest;

namespace {

using Services = LauncherWindow;

TEST_F(Services, StartTheWindowingOnASmallScreenAndStopEverything)
{
    _LauncherSettings.language.value = 1031;
    ASSERT_EQ(StartLauncherServices(&_LauncherSettings, 0), 1u);
    EXPECT_EQ(_LauncherSettings.languages.index, 2u) << "German";
    EXPECT_EQ(_ExecBase.language, 2u);
    EXPECT_NE(exectest::Read(SettingsFile()).find("Active Languages=2"), std::string::npos) << "saved at the start";
    ASSERT_NE(_IntBase.displaylist, nullptr);
    const T_SCREEN_DESC &screen = _IntBase.screens[_IntBase.currentscreen].desc;
    EXPECT_EQ(screen.width, 640);
    EXPECT_EQ(screen.height, 480);
    EXPECT_EQ(screen.windowed, 1);
    EXPECT_NE(CurrentWindowManager(), nullptr);
    EXPECT_NE(_LauncherTexts.made, 0) << "the common table is made, though the game's file is not there yet";
    EXPECT_EQ(_OnlineBase.texts, &_LauncherTexts) << "the online texts come from the launcher's table";
    StopLauncherServices();
    EXPECT_EQ(_IntBase.displaylist, nullptr);
    EXPECT_EQ(_LauncherTexts.made, 0);
    EXPECT_EQ(_OnlineBase.texts, nullptr);
    // Started and stopped again, as a second dialog would.
    ASSERT_EQ(StartLauncherServices(&_LauncherSettings, 0), 1u);
    StopLauncherServices();

    const uint32_t languages[][2] = { { 1033, 0 }, { 1036, 1 }, { 1031, 2 }, { 1049, 3 }, { 1045, 4 }, { 2057, 0 } };
    for (const auto &l : languages) {
        EXPECT_EQ(LanguageOfLocale(l[0]), l[1]) << l[0];
    }
}

struct GoldenCase {
    uint16_t resource;
    const char *golden;
    int16_t dx, dy;                // the crop from the window's corner; the developer dialog's
                                   // right half: the left one shows the build's own root path
    uint16_t w, h;
};

class DialogFrames : public LauncherWindow, public testing::WithParamInterface<GoldenCase> {};

TEST_P(DialogFrames, MatchTheGoldenImage)
{
    const GoldenCase &c = GetParam();
    bool compared = false;
    steps = [&](uint32_t pass) {
        const t_Window *window = CurrentLauncherWindow();
        ASSERT_NE(window, nullptr);
        if (pass == 1) {
            Capture(int16_t(window->pos.x + c.dx), int16_t(window->pos.y + c.dy), c.w, c.h);
        } else if (pass == 3) {
            goldentest::ExpectGolden(c.golden, capture.pixels, c.w, c.h);
            compared = true;
            platform::PushKeyEvent("Escape", true, 0);
        }
    };
    const uint32_t result = c.resource == IDD_DEVELOPER ? OpenDeveloperConfigDialog(&_LauncherSettings)
                                                        : OpenConfigDialog(&_LauncherSettings);
    EXPECT_EQ(result, 0u) << "Escape cancels";
    EXPECT_TRUE(compared);
    EXPECT_EQ(_LauncherSettings.dialogmode, c.resource == IDD_DEVELOPER ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Launcher, DialogFrames,
                         testing::Values(GoldenCase{ IDD_CONFIG_ENGLISH, "config_dialog.tga", 0, 0, 300, 240 },
                                         GoldenCase{ IDD_DEVELOPER, "developer_dialog.tga", 280, 0, 320, 240 }),
                         [](const testing::TestParamInfo<GoldenCase> &info) {
                             return std::string(info.param.resource == IDD_DEVELOPER ? "Developer" : "Configuration");
                         });

using Dialogs = LauncherWindow;

// Vertical sync ticked and Launch clicked through the host's input: 1, and the store has it.
TEST_F(Dialogs, ClicksEditTheSettingsAndLaunch)
{
    steps = [](uint32_t pass) {
        ClickAt(pass, 2, IDC_VSYNC);
        ClickAt(pass, 5, IDC_LAUNCH);
    };
    EXPECT_EQ(OpenConfigDialog(&_LauncherSettings), 1u);
    EXPECT_EQ(_LauncherSettings.dialogresult, 1u);
    EXPECT_EQ(_LauncherSettings.renderflags.value & RENDERF_VSYNC, RENDERF_VSYNC);
    EXPECT_NE(exectest::Read(SettingsFile()).find("Render Flags=3"), std::string::npos);
}

// "Quit" saves and answers 0; another locale id shows no dialog at all.
TEST_F(Dialogs, QuitAnswersZeroAndAnUnknownLanguageShowsNothing)
{
    steps = [](uint32_t pass) { ClickAt(pass, 2, IDC_OK); };
    EXPECT_EQ(OpenConfigDialog(&_LauncherSettings), 0u);
    EXPECT_GT(passes, 2u);
    passes = 0;
    _LauncherSettings.language.value = 1034;
    EXPECT_EQ(OpenConfigDialog(&_LauncherSettings), 0u);
    EXPECT_EQ(passes, 0u) << "no modal loop ran";
}

}  // namespace

namespace {

using MessageBoxes = LauncherWindow;

// The launcher's message boxes in the windowing module: Yes clicked, Escape, and OK.
TEST_F(MessageBoxes, AnswerByTheirButtonsOrEscape)
{
    ASSERT_EQ(StartLauncherServices(&_LauncherSettings, 0), 1u);
    struct Case {
        uint32_t kind;
        const char *press;         // a button's name, or null for Escape
        uint32_t answer;
        const char *why;
    };
    const Case cases[] = {
        { MB_YESNO | MB_ICONQUESTION, "Yes", IDYES, "Yes clicked" },
        { MB_YESNO | MB_ICONQUESTION, nullptr, IDNO, "Escape says No" },
        { MB_OK | MB_ICONERROR, "OK", IDOK, "OK clicked" },
    };
    for (const Case &c : cases) {
        steps = [&](uint32_t pass) {
            t_Window *box = FindWindowInTree(&CurrentWindowManager()->windows, "Launcher Error");
            ASSERT_NE(box, nullptr) << c.why;
            if (!c.press) {
                if (pass == 2) {
                    platform::PushKeyEvent("Escape", true, 0);
                }
                return;
            }
            const t_gadget *button = FindGadget(box, c.press);
            ASSERT_NE(button, nullptr) << c.why;
            if (pass == 2 || pass == 3) {
                const int16_t x = int16_t(button->screen.x + button->screen.w / 2);
                const int16_t y = int16_t(button->screen.y + button->screen.h / 2);
                platform::PushMotionEvent(x, y);
                platform::PushButtonEvent(platform::BUTTON_LEFT, pass == 2, 1, x, y);
            }
        };
        EXPECT_EQ(LauncherMessageBox(0, "System cannot be found at this path", "Launcher Error", c.kind), c.answer)
            << c.why;
        EXPECT_EQ(FindWindowInTree(&CurrentWindowManager()->windows, "Launcher Error"), nullptr) << c.why << ": the box went";
    }
    StopLauncherServices();
}

}  // namespace
