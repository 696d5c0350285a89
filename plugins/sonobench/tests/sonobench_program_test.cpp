// Sonobench in the whole program, headless, from the generated installation: picked from the
// start menu's "Plug-ins" in the "Tools" session; "Open sample" on the installation's 1 kHz
// sine through the sound selector; a golden crop of the figures and the waveform; the loop
// button and a dragged pitch slider heard in the unit's mixed blocks; a new bank filled with
// "Add sample" and a stream from the tree listened to; Debian's own Front_Center.wav made
// current and the reverb set; Log Off and Log In bring the tool back with that sample, the
// reverb and its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "exec/files.h"
#include "gadget/gadget.h"
#include "gadget/string.h"
#include "intuition/requester.h"
#include "intuition/window.h"
#include "plugins/sonobench/sonobench.h"
#include "plugins/sonobench/tests/sonobench_mix.h"
#include "plugins/tests/plugin_fixture.h"

namespace {

using sonotest::PeakFrequency;
using sonotest::Pump;
using sonotest::Rms;

namespace fs = std::filesystem;
using plugtest::ClickAtPaused;
using plugtest::LogOff;
using plugtest::PluginRun;
using plugtest::Step;
using plugtest::DoubleClickAtPaused;

class SonobenchProgram : public PluginRun {};

t_Window *Main()
{
    t_Window *w = IFindWindow(SONOBENCH_NAME);
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

// The plug-in's own copy runs: its record is found through its window.
T_SONOBENCH *Tool()
{
    return Main() != nullptr ? FindSonobench(Main()) : nullptr;
}

T_SNDSEL *Selector()
{
    T_SONOBENCH *t = Tool();
    T_SNDSEL *s = t != nullptr && IsWindow(t->selector) ? GetSoundSelector(t->selector) : nullptr;
    return s != nullptr && (s->window->state & WS_SHOWN) != 0 ? s : nullptr;
}

std::pair<int32_t, int32_t> Centre(const t_gadget *g)
{
    return {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
}

t_gadget *MainGadget(uint32_t item)
{
    t_gadget *g = Main() != nullptr ? FindGadgetByItemCode(Main(), item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

std::vector<Step> ClickButton(uint32_t item, std::function<bool()> ready = [] { return true; })
{
    return ClickAtPaused([item, ready] { return MainGadget(item) != nullptr && ready(); },
                         [item] { return Centre(MainGadget(item)); });
}

// The menu command as the strip sends it.
Step Command(uint32_t item, std::function<bool()> ready = [] { return Main() != nullptr; })
{
    return {std::move(ready), [item] { SendWindowMessage(Main(), item, APP_MENU_MESSAGE, nullptr); }};
}

// The open selector on a file: its folder and name as a click in its list sets them, then a
// click on its OK button.
std::vector<Step> ChooseInSelector(std::string folder, std::string name)
{
    std::vector<Step> steps = {
        {[] { return Selector() != nullptr; }, [folder, name] {
             T_SNDSEL *s = Selector();
             // An empty folder is the installation's samples, known once the program runs.
             const std::string in = folder.empty() ? std::string(MakeSystemPath("Resources\\Samples")) : folder;
             EnterFileSelectorFolder(s->state, in.c_str());
             SetFileSelectorName(s->state, name.c_str());
             GenerateRequesterPreview(s->window);
         }},
    };
    auto ok = [] {
        T_SNDSEL *s = Selector();
        t_gadget *g = s != nullptr ? FindGadgetByItemCode(s->window, REQ_ITEM_OK) : nullptr;
        return g != nullptr && g->screen.w > 0 ? g : nullptr;
    };
    return desktopsteps::Then(steps, ClickAtPaused([ok] { return ok() != nullptr; }, [ok] { return Centre(ok()); }));
}

// A host folder in the system's form, without a closing separator.
std::string SystemForm(std::string folder)
{
    for (char &c : folder) {
        c = c == '/' ? '\\' : c;
    }
    while (!folder.empty() && folder.back() == '\\') {
        folder.pop_back();
    }
    return folder;
}

std::string Value(uint32_t row)
{
    const t_gadget *g = Tool() != nullptr ? Tool()->values[row] : nullptr;
    return g != nullptr && g->name.text != nullptr ? g->name.text : "";
}

const char *CurrentName()
{
    T_SONOBENCH *t = Tool();
    return t != nullptr && t->sample != nullptr ? t->sample->resource.node.name : "";
}

TEST_F(SonobenchProgram, SamplesBanksAndStreamsAreHeardAdjustedAndComeBackWithTheSession)
{
    KeepPlugins({"Sonobench"});
    ToolsFirst();
    // The unit mixes when the test pumps it: its output is measured block by block.
    onstart = [] { SpuPumpBlocks(0); };
    const std::string samples;   // the installation's
    const std::string data = SystemForm(std::getenv("ZVX_TEST_DATA") != nullptr ? std::getenv("ZVX_TEST_DATA") : "");
    const bool debian = fs::exists("/usr/share/sounds/alsa/Front_Center.wav");
    const std::string alsa = debian ? "\\usr\\share\\sounds\\alsa" : "";
    const std::string lastfile = debian ? "Front_Center.wav" : "Sweep.wav";
    const std::string lastname = debian ? "Front_Center" : "Sweep";

    std::string sinename, sinelength, sinerate;
    std::vector<uint32_t> figures;
    T_RPOS wave{}, buttons{};
    std::vector<uint32_t> wavepixels;
    double loopfrequency = 0, looprms = 0, pitchfrequency = 0, bankfrequency = 0, streamfrequency = 0;
    int32_t pitchvalue = 0;
    uint32_t bankcount = 0;
    std::string lastlength;
    std::vector<Step> steps = desktopsteps::Then(
        LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, SONOBENCH_NAME, "Plug-ins"));
    steps = Then(steps, {Command(SONO_CMD_OPEN_SAMPLE)});
    steps = Then(steps, ChooseInSelector(samples, "Sine1k.wav"));
    steps = Then(steps, {
        {[] { return Selector() == nullptr && std::string(CurrentName()) == "Sine1k"; }, [&] {
             sinename = CurrentName();
             sinelength = Value(3);
             sinerate = Value(4);
         }},
        PluginRun::Pause(3),
        // Two crops of the window: the figures, then the waveform's top left.
        {[] { return true; }, [this] {
             const T_RPOS &u = Main()->user;
             CaptureNext({int16_t(u.x + 174), int16_t(u.y + 4), 320, 176});
         }},
        {[this] { return Captured(); }, [&] { figures = captured; }},
        {[] { return true; }, [this, &wave] {
             // The waveform fits the window the start menu placed.
             const T_RPOS &s = MainGadget(SONO_ITEM_WAVE)->screen;
             wave = {s.x, s.y, int16_t(std::min<int32_t>(s.w, 320)), int16_t(std::min<int32_t>(s.h, 240))};
             CaptureNext(wave);
         }},
        {[this] { return Captured(); }, [&] { wavepixels = captured; }},
        // The buttons' row with the tool's own icons.
        {[] { return true; }, [this, &buttons] {
             const T_RPOS &s = MainGadget(SONO_ITEM_LOOP)->screen;
             buttons = {int16_t(s.x - 2), int16_t(s.y - 2), 212, int16_t(s.h + 4)};
             CaptureNext(buttons);
         }},
        {[this] { return Captured(); }, [] {}},
    });
    // Loop: the unit's blocks hold the sine.
    steps = Then(steps, ClickButton(SONO_ITEM_LOOP));
    steps = Then(steps, {
        {[] { return PlayMask != 0; }, [&] {
             Pump(1, 0);
             const std::vector<float> left = Pump(2, 0);
             loopfrequency = PeakFrequency(left);
             looprms = Rms(left);
         }},
    });
    // The pitch slider's knob dragged right: the sine rises with it.
    auto knob = std::make_shared<std::pair<int32_t, int32_t>>();
    steps = Then(steps, {
        {[] { return MainGadget(SONO_ITEM_PITCH) != nullptr; }, [knob] {
             const auto *s = static_cast<const T_SLIDER *>(MainGadget(SONO_ITEM_PITCH)->typedata);
             *knob = {s->knobx + s->knobwidth / 2, s->knoby + s->knobheight / 2};
             platform::PushMotionEvent(knob->first, knob->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [knob] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, knob->first, knob->second); }},
        PluginRun::Pause(2),
        {[] { return true; }, [knob] { platform::PushMotionEvent(knob->first + 20, knob->second); }},
        PluginRun::Pause(3),
        {[] { return true; }, [knob] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, knob->first + 20, knob->second); }},
        PluginRun::Pause(2),
        {[] { return Tool()->sample->pitch > SPU_NORMAL_PITCH; }, [&] {
             pitchvalue = Tool()->sample->pitch;
             Pump(1, 0);
             pitchfrequency = PeakFrequency(Pump(2, 0));
         }},
    });
    steps = Then(steps, ClickButton(SONO_ITEM_STOP));
    // A new bank "Drums" of 2, filled with "Add sample", played.
    steps = Then(steps, {Command(SONO_CMD_NEW_BANK, [] { return Main() != nullptr && PlayMask == 0; })});
    auto newbank = [] {
        T_SONOBENCH *t = Tool();
        return t != nullptr && IsWindow(t->newbank) && (t->newbank->state & WS_SHOWN) != 0 ? t->newbank : nullptr;
    };
    steps = Then(steps, {
        {[newbank] { return newbank() != nullptr; }, [newbank] {
             // What typing puts in the two fields.
             GetStringGadget(FindGadgetByItemCode(newbank(), SONO_NEWBANK_NAME))->text[0] = 0;
             std::snprintf(GetStringGadget(FindGadgetByItemCode(newbank(), SONO_NEWBANK_NAME))->text, 16, "Drums");
             std::snprintf(GetStringGadget(FindGadgetByItemCode(newbank(), SONO_NEWBANK_COUNT))->text, 16, "2");
         }},
    });
    steps = Then(steps, ClickAtPaused([newbank] { return newbank() != nullptr; }, [newbank] {
                     return Centre(FindGadgetByItemCode(newbank(), SONO_NEWBANK_CREATE));
                 }));
    steps = Then(steps, {Command(SONO_CMD_ADD_SAMPLE, [] { return Tool() != nullptr && Tool()->bank != nullptr; })});
    steps = Then(steps, ChooseInSelector(samples, "Sine1k.wav"));
    steps = Then(steps, ClickButton(SONO_ITEM_LOOP, [] {
        return Selector() == nullptr && Tool()->bank != nullptr && Tool()->bank->count == 1;
    }));
    steps = Then(steps, {
        {[] { return PlayMask != 0; }, [&] {
             bankcount = Tool()->bank->count;
             Pump(1, 0);
             bankfrequency = PeakFrequency(Pump(2, 0));
         }},
    });
    steps = Then(steps, ClickButton(SONO_ITEM_STOP));
    // A stream another tool opened, chosen in the tree after the layout-changed message.
    steps = Then(steps, {
        {[] { return PlayMask == 0; }, [data] {
             const std::string path = data + "\\Tone440Stereo22k.wav";
             OpenResource(&_SoundBase.streams.list, path.c_str(), RF_FULLPATH, 0);
             SendWindowMessage(Main(), 0, ACT_EXTERNAL_REBUILD, nullptr);
         }},
    });
    auto line = [](int32_t n) {
        const t_gadget *g = MainGadget(SONO_ITEM_TREE);
        return std::pair<int32_t, int32_t>{g->screen.x + 30, g->screen.y + n * TreeLineHeight() + TreeLineHeight() / 2};
    };
    // "Streams" is the fourth line: a double click opens it, its stream is the fifth.
    steps = Then(steps, DoubleClickAtPaused([] { return MainGadget(SONO_ITEM_TREE) != nullptr; }, [line] { return line(3); }));
    steps = Then(steps, {PluginRun::Pause(2)});
    steps = Then(steps, ClickAtPaused([] { return true; }, [line] { return line(4); }));
    steps = Then(steps, ClickButton(SONO_ITEM_LOOP, [] { return Tool()->config.kind == SONO_KIND_STREAM; }));
    steps = Then(steps, {
        {[] { return PlayMask != 0; }, [&] {
             Pump(2, 0);
             streamfrequency = PeakFrequency(Pump(2, 0));
         }},
    });
    steps = Then(steps, ClickButton(SONO_ITEM_STOP));
    // Debian's own sound current, the reverb set in its window, which stays open.
    steps = Then(steps, {Command(SONO_CMD_OPEN_SAMPLE, [] { return Main() != nullptr && PlayMask == 0; })});
    steps = Then(steps, ChooseInSelector(alsa, lastfile));
    steps = Then(steps, {
        {[lastname] { return Selector() == nullptr && CurrentName() == lastname; }, [&] { lastlength = Value(3); }},
        Command(SONO_CMD_REVERB),
        {[] { return IsWindow(Tool()->reverb); }, [] {
             t_Window *w = Tool()->reverb;
             t_gadget *mode = FindGadgetByItemCode(w, SONO_ITEM_REVERB_MODE);
             UpdateDropBox(mode, 3);
             SendWindowMessage(w, SONO_ITEM_REVERB_MODE, ACT_LMOUSE_UP, mode);
             t_gadget *volume = FindGadgetByItemCode(w, SONO_REV_VOLUME);
             static_cast<T_SLIDER *>(volume->typedata)->value = 0x1800;
             SendWindowMessage(w, SONO_REV_VOLUME, ACT_LMOUSE_UP, volume);
         }},
        PluginRun::Pause(2),
    });
    // Log Off writes "AppSonobench" and the session's RUN line; a reset unit must get its
    // reverb back from the block.
    steps = Then(steps, LogOff());
    bool setup = false, runs = false;
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); }, [&] {
                              const fs::path tools = SessionFolder().parent_path() / "Tools";
                              setup = fs::exists(tools / "AppSonobench.icfg");
                              runs = Read(tools / "session.ini").find("RUN=Sonobench,") != std::string::npos;
                              SpuReset();
                          }}});
    steps = Then(steps, LogIn());
    std::string backname, backlength;
    T_SPU_REVERB_PARAM backreverb{};
    bool reverbwindow = false;
    steps = Then(steps, {
        {[] { return SessionOpen() && Tool() != nullptr; }, [] {}},
        PluginRun::Pause(3),
        {[] { return true; }, [&] {
             backname = CurrentName();
             backlength = Value(3);
             SpuGetReverbModeParam(&backreverb);
             reverbwindow = IsWindow(Tool()->reverb);
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps, {"-SCREEN_MODE", "800x600x32,1"}), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(Logged("RegisterPluginApplications: Sonobench registered from Plugins\\Sonobench.vap"), 1u);

    EXPECT_EQ(sinename, "Sine1k");
    EXPECT_EQ(sinelength, "44100 (1 s)");
    EXPECT_EQ(sinerate, "44100");
    goldentest::ExpectGolden("sonobench_figures.tga", figures, 320, 176);
    goldentest::ExpectGolden("sonobench_wave.tga", wavepixels, uint16_t(wave.w), uint16_t(wave.h));
    ExpectCapturedGolden("sonobench_buttons.tga");
    EXPECT_NEAR(loopfrequency, 1000.0, 25.0) << "the loop button plays the sine";
    EXPECT_NEAR(looprms, 0.5 / std::sqrt(2.0), 0.05);
    ASSERT_GT(pitchvalue, SPU_NORMAL_PITCH);
    EXPECT_NEAR(pitchfrequency, 1000.0 * pitchvalue / 4096.0, 30.0) << "the dragged pitch is heard";
    EXPECT_EQ(bankcount, 1u);
    EXPECT_NEAR(bankfrequency, 1000.0, 25.0) << "the bank plays its sample";
    EXPECT_NEAR(streamfrequency, 440.0, 25.0) << "the 22,050 Hz stream plays at its own speed";
    if (debian) {
        EXPECT_EQ(lastlength, "68545 (1428 ms)") << "Front_Center.wav's frames at its own 48 kHz";
    }
    EXPECT_TRUE(setup) << "the set-up written at the log-off";
    EXPECT_TRUE(runs) << "the tool picked from the start menu is in the session";
    EXPECT_EQ(backname, lastname) << "the sample current at the log-off is current again";
    EXPECT_EQ(backlength, lastlength);
    EXPECT_EQ(backreverb.mode, 3u) << "the reverb as set";
    EXPECT_EQ(backreverb.leftdepth, 0x1800);
    EXPECT_TRUE(reverbwindow) << "the reverb window came back with the set-up";
}

}  // namespace
