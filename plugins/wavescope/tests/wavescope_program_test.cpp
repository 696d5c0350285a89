// Wavescope and the Diagdeck plug-in's sound meter in the whole program, headless, from the generated installation:
// Wavescope picked from the start menu's "Plug-ins", its time view and (after a click on "Time / Freq") its frequency
// view against golden images; Sonobench picked there too, plays the installation's 1 kHz sine in a loop; "Diagdeck
// Plug-in" picked, its "Sound" entry opens the meter, which follows the pumped blocks; Log Off stores the meter in
// "AppDiagdeckPlugin" and Log In brings it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "exec/files.h"
#include "gadget/gadget.h"
#include "gadget/graphgadget.h"
#include "gadget/slider.h"
#include "intuition/requester.h"
#include "limner/bank.h"
#include "intuition/window.h"
#include "plugins/sonobench/sonobench.h"
#include "plugins/tests/plugin_fixture.h"
#include "plugins/wavescope/wavescope.h"
#include "spu/spu.h"
#include "spusound/soundsel.h"
#include "tools/diagdeck/diagdeck.h"

namespace {

namespace fs = std::filesystem;
using plugtest::LogOff;
using plugtest::PluginRun;
using plugtest::Step;

// Drives the whole program through a list of steps, each a condition to wait for and an action to
// take once it holds. The steps are built up first and handed to Drive as one list, so their
// lambdas look windows and gadgets up afresh instead of keeping pointers from before those exist.
// The lookup helpers return null while a window is absent or hidden, which lets the same call
// serve as a waiting condition. What the steps see goes into locals captured by reference, and the
// checks after Drive read those.
class WavescopeProgram : public PluginRun {};

// IsWindow comes first, so the state of a null or closed window is not read. A window that exists
// but is hidden counts as absent too.
t_Window *Shown(t_Window *w)
{
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}
t_Window *Scope() { return Shown(IFindWindow(WAVESCOPE_NAME)); }
t_Window *Bench() { return Shown(IFindWindow(SONOBENCH_NAME)); }
t_Window *Deck() { return Shown(IFindWindow("Diagdeck")); }
// The meter is looked for among Diagdeck's child windows, not the manager's windows, so it is null
// whenever the deck itself is not shown.
t_Window *Meter()
{
    t_Window *deck = Deck();
    return deck != nullptr ? Shown(FindWindowInTree(&deck->children, "Sound")) : nullptr;
}
// Null when the window is missing or has no gadget of that item code, so a caller can pass the
// result of Scope() or Meter() without testing it first.
T_GRAPH_GADGET *GraphOf(t_Window *w, uint32_t item)
{
    t_gadget *g = w != nullptr ? FindGadgetByItemCode(w, item) : nullptr;
    return g != nullptr ? GetGraphGadget(g) : nullptr;
}
// Reads the 16-bit value that the meter gadget points to. It gives -1 when the window, the gadget,
// its record or the value pointer is missing, and -1 also fails the later check for a level above
// 8000.
int16_t MeterLevel()
{
    t_gadget *g = Meter() != nullptr ? FindGadgetByItemCode(Meter(), 2) : nullptr;
    const auto *v = g != nullptr ? static_cast<const T_VUMETER *>(g->typedata) : nullptr;
    return v != nullptr && v->values != nullptr ? *static_cast<const int16_t *>(v->values) : -1;
}
// Item 7 is the box clicked to make the meter live. Its typedata serves as the tick, so the
// pumping steps wait until it is non-null.
t_gadget *LiveBox()
{
    return Meter() != nullptr ? FindGadgetByItemCode(Meter(), 7) : nullptr;
}
// Finds the file requester by its title. Null has two uses in the steps: not open yet before the
// pick, and closed again after OK.
T_SNDSEL *Selector()
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    t_Window *w = m != nullptr ? Shown(FindWindowInTree(&m->windows, "Open sample")) : nullptr;
    return w != nullptr ? GetSoundSelector(w) : nullptr;
}

// Works on the screen rectangle, since the pointer moves in screen coordinates. Halves are cut
// off: x = 100 with a width of 15 gives 107.
std::pair<int32_t, int32_t> Centre(const t_gadget *g)
{
    return {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
}
// A gadget can exist before it has been laid out. Its screen width is then still 0 and Centre
// would give a meaningless point, so it counts as missing until the width is set.
t_gadget *Laid(t_Window *w, uint32_t item)
{
    t_gadget *g = w != nullptr ? FindGadgetByItemCode(w, item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}
// A left click on the gadget once it is laid out: the pointer there, press, release.
std::vector<Step> Click(std::function<t_Window *()> window, uint32_t item)
{
    // The window comes as a function, not a pointer, because the step list is built before the
    // window opens. Both lambdas call it again when they run. The second one dereferences the
    // result of Laid, which relies on the first having just held.
    return plugtest::ClickAtPaused([window, item] { return Laid(window(), item) != nullptr; },
                                   [window, item] { return Centre(Laid(window(), item)); });
}

// Takes two pictures of one window, before and after the click, over the same rectangle. The click
// travels the full way from pointer to gadget to WavescopeMessage.
TEST_F(WavescopeProgram, OpensFromTheStartMenuInItsTimeViewAndShowsTheFrequencyViewOnAClick)
{
    KeepPlugins({"Wavescope"});
    ToolsFirst();
    bool listed = false;
    uint32_t scopes = 0;
    std::vector<uint32_t> timeview, frequencyview;
    T_RPOS scopepos{};
    std::string frequency, bankname;
    std::vector<Step> steps = Then(LogIn(), {
        {[] { return SessionOpen(); }, [&] { listed = StartMenuItem({START_MENU_GROUP, "Plug-ins", "Wavescope"}) != nullptr; }},
    });
    steps = Then(steps, desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Wavescope", "Plug-ins"));
    steps = Then(steps, {
        {[] { return Scope() != nullptr; }, [&] {
             // Counts the windows of that name, so a pick that opened two would show up as 2 where
             // the check wants 1.
             scopes = uint32_t(WindowsNamed(WAVESCOPE_NAME).size());
             // OpenWavescopeWindow takes the bank from the creation record's parameter. A missing
             // bank or name becomes an empty string, so the later comparison fails with a message
             // instead of a crash.
             const T_TEXTURE_BANK *bank = Scope()->iconbank;
             bankname = bank != nullptr && bank->resource.node.name != nullptr ? bank->resource.node.name : "";
         }},
        PluginRun::Pause(3),
        {[] { return true; }, [&, this] {
             // The position is kept because the second capture and both golden comparisons need
             // the same rectangle. A capture is requested in one step and copied out in a later
             // one, as the fixture's one buffer serves both pictures.
             scopepos = Scope()->pos;
             CaptureNext(scopepos);
         }},
        {[this] { return Captured(); }, [&, this] { timeview = captured; }},
    });
    steps = Then(steps, Click(Scope, WAVESCOPE_ITEM_FREQUENCY_VIEW));
    // Waiting for the graph's mode shows that the click reached the window's message function.
    // Capturing straight after the click could still picture the time view.
    steps = Then(steps, {
        {[] { return GraphOf(Scope(), WAVESCOPE_ITEM_GRAPH)->mode == GRAPHG_MODE_SPECTRUM; }, [] {}},
        PluginRun::Pause(3),
        {[] { return true; }, [&, this] {
             // By now the "Sat" display has had frames in which to replace the opening text "0
             // Hz".
             frequency = FindGadgetByItemCode(Scope(), WAVESCOPE_ITEM_FREQUENCY)->name.text;
             CaptureNext(scopepos);
         }},
        {[this] { return Captured(); }, [&, this] { frequencyview = captured; }},
    });

    steps = Then(steps, {QuitWhen([] { return true; })});
    ASSERT_EQ(Drive(steps), 1);
    EXPECT_TRUE(listed) << "the start menu lists Wavescope";
    EXPECT_EQ(scopes, 1u);
    EXPECT_EQ(bankname, "AppWavescopeIcons") << "the creation record's icon bank";
    EXPECT_EQ(scopepos.x, 116);
    EXPECT_EQ(scopepos.y, 83);
    // Searching backwards from position 0 can match at the start alone, so this is a "begins with"
    // test. The opening text "0 Hz" would give npos and fail.
    EXPECT_EQ(frequency.rfind("Freq ", 0), 0u) << frequency;
    // An empty picture means that the capture step brought nothing. Stopping here keeps the golden
    // comparison from being given no pixels.
    ASSERT_FALSE(timeview.empty());
    ASSERT_FALSE(frequencyview.empty());
    goldentest::ExpectGolden("wavescope_time.tga", timeview, uint16_t(scopepos.w), uint16_t(scopepos.h));
    goldentest::ExpectGolden("wavescope_frequency.tga", frequencyview, uint16_t(scopepos.w), uint16_t(scopepos.h));
}

// Follows a sound from Sonobench through the mixing unit to the meter, then carries the meter over
// a Log Off and Log In. Blocks are mixed one at a time at the test's request, so the graph can be
// compared with the unit's buffer while that still holds the same block.
TEST_F(WavescopeProgram, TheSoundMeterShowsTheSampleSonobenchPlaysAndComesBackWithTheSession)
{
    KeepPlugins({"Sonobench", "Diagdeck"});
    ToolsFirst();
    onstart = [] { SpuPumpBlocks(0); };   // the unit mixes when the test pumps it
    // Sonobench: the installation's sine opened through its selector and looped.
    std::vector<Step> steps =
        Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, SONOBENCH_NAME, "Plug-ins"));
    steps = Then(steps, {
        {[] { return Bench() != nullptr; }, [] { SendWindowMessage(Bench(), SONO_CMD_OPEN_SAMPLE, APP_MENU_MESSAGE, nullptr); }},
        {[] { return Selector() != nullptr; }, [] {
             // The file is chosen by setting the selector's state directly. The pointer comes in
             // again with the click on OK.
             T_SNDSEL *s = Selector();
             EnterFileSelectorFolder(s->state, MakeSystemPath("Resources\\Samples"));
             SetFileSelectorName(s->state, "Sine1k.wav");
             GenerateRequesterPreview(s->window);
         }},
    });
    steps = Then(steps, Click([] { return Selector() != nullptr ? Selector()->window : nullptr; }, REQ_ITEM_OK));
    // The selector has to be gone before the next click, which goes to Sonobench's own window.
    steps = Then(steps, {{[] { return Selector() == nullptr; }, [] {}}});
    steps = Then(steps, Click(Bench, SONO_ITEM_LOOP));
    bool playing = false;
    steps = Then(steps, {{[] { return PlayMask != 0; }, [&] { playing = true; }}});

    // The Diagdeck plug-in's "Sound" entry: the meter, made live, follows the blocks.
    steps = Then(steps, desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Diagdeck Plug-in", "Plug-ins"));
    steps = Then(steps, {{[] { return Deck() != nullptr; }, [] {
                              SendWindowMessage(Deck(), DIAG_SOUND_ITEM, APP_MENU_MESSAGE, nullptr);
                          }}});
    steps = Then(steps, Click(Meter, 7));
    std::vector<int16_t> levels;
    std::vector<std::vector<int16_t>> heads;
    bool follows = true;
    // Each round pumps one block, lets the program run on, then reads level and graph. No further
    // block is pumped before the reading, so what is shown and what the unit holds belong
    // together.
    for (int i = 0; i < 3; i++) {
        steps = Then(steps, {
            {[] { return Meter() != nullptr && LiveBox() != nullptr && LiveBox()->typedata != nullptr; },
             [] { SpuPumpBlocks(1); }},
            PluginRun::Pause(3),
            {[] { return true; }, [&] {
                 levels.push_back(MeterLevel());
                 // The first 64 values are copied because the graph's memory shows another block
                 // in the next round.
                 const auto *shown = static_cast<const int16_t *>(GraphOf(Meter(), 17)->data[0]);
                 heads.emplace_back(shown, shown + 64);
                 // Two values per frame are compared. Once false, follows stays false, so a single
                 // round out of step fails the test.
                 follows = follows && std::equal(shown, shown + 2 * SPU_BLOCK_FRAMES, _SpuBase.buffer);
             }},
        });
    }
    // Log Off stores the meter; Log In reopens it from the plug-in's own set-up.
    steps = Then(steps, LogOff());
    bool stored = false, run = false;
    // The files are looked at once the session is gone and the "Log In" window is back, when Log
    // Off has finished its work.
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); }, [&] {
                              const fs::path tools = SessionFolder().parent_path() / "Tools";
                              stored = fs::exists(tools / "AppDiagdeckPlugin.icfg");
                              run = Read(tools / "session.ini").find("RUN=\"Diagdeck Plug-in\",") != std::string::npos;
                          }}});
    steps = Then(steps, LogIn());
    bool back = false;
    // Nothing is picked or sent after this second Log In, so a meter that appears can come from
    // the restored session alone.
    steps = Then(steps, {
        {[] { return SessionOpen() && Meter() != nullptr; }, [&] { back = true; }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    EXPECT_TRUE(playing) << "Sonobench plays the sine";
    // Levels and heads grow in the same step, so three levels also guarantee that heads[0] and
    // heads[1] exist below.
    ASSERT_EQ(levels.size(), 3u);
    for (int16_t level : levels) {
        EXPECT_GT(level, 8000) << "the meter shows the sine's level";
    }
    EXPECT_NE(heads[0], heads[1]) << "the graphs follow new blocks";
    EXPECT_TRUE(follows) << "each pass shows the last block";
    EXPECT_TRUE(stored) << "AppDiagdeckPlugin written at Log Off";
    EXPECT_TRUE(run);
    EXPECT_TRUE(back) << "the meter reopens with the session";
}

}  // namespace
