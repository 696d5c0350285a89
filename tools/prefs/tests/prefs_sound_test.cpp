// The sound page in both builds: the built-in's compressor group drawn in its curve box (the
// program's sound system keeps only its master gain), and the plug-in build's page setting
// the sample mixer, heard in the mix's last block.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "exec/lists.h"
#include "gadget/gadget.h"
#include "gadget/slider.h"
#include "intuition/input.h"
#include "intuition/tests/harness.h"
#include "platform/library.h"
#include "sound/manager.h"
#include "spu/spu.h"
#include "tools/prefs/prefs.h"
#include "tools/prefs/tests/prefs_fixture.h"
#include "tools/toolshell/tests/tool_fixture.h"

namespace {

// Drives the Prefs sound page and checks where its settings land. The first test opens the
// built-in page and reads its labels, its curve box and the sound system's master gain. The tests
// of the derived fixture load the plug-in library, play a looping sine and measure the mixed
// blocks while sliders move. A slider change is a value written into the gadget followed by its
// release event, which reaches the page's message function; buttons are mostly pressed with the
// pointer. The plug-in tests need the sine keyed on before anything is measured, and the page
// opened before its sliders are moved.
class PrefsSoundPage : public prefstest::PrefsTest {
protected:
    // No menu box handlers are started here, as the tests send the menu's message straight to the
    // Prefs window.
    void SetUp() override { StartPrefs(false); }
    // The plug-in build's window goes too.
    void TearDown() override
    {
        // Both windows are looked up before the first is closed, so each is tested with IsWindow
        // just before its message.
        for (t_Window *w : {PrefsWindow(), FindAppWindow("Prefs Plug-in")}) {
            if (IsWindow(w)) {
                SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
            }
        }
        // The tool fixture's own TearDown is called directly, since the loop above has already
        // done the closing that PrefsTest::TearDown would do.
        tooltest::ToolTest::TearDown();
    }
    // The slider's knob left at the value, then the slider's event, as a drag ends.
    static void Move(t_Window *page, uint32_t item, int32_t value)
    {
        // The item must be a slider, as its type data is cast without a look at the gadget's type.
        // The value is written unclamped, so callers keep to the slider's range.
        t_gadget *g = FindGadgetByItemCode(page, item);
        ASSERT_NE(g, nullptr) << item;
        static_cast<T_SLIDER *>(g->typedata)->value = value;
        // The gadget travels as the message's data, because the page reads the new value from
        // there and not from its own lookup.
        SendWindowMessage(page, item, ACT_LMOUSE_UP, g);
    }
    // A missing gadget gives an empty string, so the caller's comparison fails with a readable
    // difference and no null is followed.
    static std::string Text(t_Window *page, uint32_t item)
    {
        const t_gadget *g = FindGadgetByItemCode(page, item);
        return g != nullptr && g->name.text != nullptr ? g->name.text : "";
    }
    static std::vector<std::string> PointLabels(t_Window *page)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < kSoundCurvePoints; i++) {
            out.push_back(Text(page, PREFS_SOUND_POINT_LABEL + i));
        }
        return out;
    }
    // The lines the curve box draws in the curve's colour.
    static std::vector<inttest::Recorded> CurveLines(t_Window *page)
    {
        // The box draws its straight line in EDGE_LO and the curve in TITLE_ACTIVE, so the colour
        // alone separates them. The test needs those two colours to differ.
        t_gadget *box = FindGadgetByItemCode(page, PREFS_SOUND_CURVE_BOX);
        EXPECT_NE(box, nullptr);
        if (box == nullptr) {
            return {};
        }
        std::vector<inttest::Recorded> lines;
        for (const inttest::Recorded &r : RunFrameDrawing([page, box] { box->display(page, box); })) {
            if (r.kind == inttest::Recorded::Line && r.colour == _IntBase.prefs.colours.TITLE_ACTIVE) {
                lines.push_back(r);
            }
        }
        return lines;
    }
};

// The smallest y is the highest place on the screen, since the box maps higher levels to smaller
// y. No lines give INT16_MAX.
int16_t CurveTopY(const std::vector<inttest::Recorded> &lines)
{
    int16_t top = INT16_MAX;
    for (const inttest::Recorded &r : lines) {
        top = std::min(top, r.y);
    }
    return top;
}

TEST_F(PrefsSoundPage, TheBuiltInDrawsItsCurveWhileEnabledAndFlatStraightensIt)
{
    Start("Prefs", 0, 0, 640, 480);
    ASSERT_NE(PrefsWindow(), nullptr);
    SendWindowMessage(PrefsWindow(), PREFS_OPEN_SOUND, APP_MENU_MESSAGE, nullptr);
    t_Window *page = PrefsPage(PREFS_PAGE_SOUND);
    ASSERT_NE(page, nullptr);
    RunFrame();
    // Each label agrees with its slider from the open.
    EXPECT_EQ(Text(page, PREFS_SOUND_VOLUME_LABEL), "0");
    EXPECT_EQ(PointLabels(page), (std::vector<std::string>(4, "0")));
    EXPECT_TRUE(CurveLines(page).empty()) << "the flat line only while the compressor is off";

    // A gain the page would never compute: applying the volumes in this build sets 16383 / 16383 =
    // 1, so 0.25 still standing at the end shows that no control used here applied them.
    _SoundManager.mastergain = 0.25f;
    Press(page, PREFS_SOUND_ENABLE);
    EXPECT_EQ(prefspage::SoundPage().enabled, 1);
    // Taken with the compressor on and no cuts, as the reference for the later heights. The first
    // segment runs from level 0 to the first point, also 0, so it has no length but is still
    // recorded as one of the four.
    const std::vector<inttest::Recorded> flat = CurveLines(page);
    ASSERT_EQ(flat.size(), 4u) << "four segments up to the four points";
    const t_gadget *box = FindGadgetByItemCode(page, PREFS_SOUND_CURVE_BOX);
    // The box maps levels 0 to 99 over its height less 3. For a box 24 high that is 21 rows, so a
    // cut of 30 gives 30 * 21 / 99 = 6, and integer rounding in the drawing can add one, hence the
    // tolerance of 1.
    const int16_t inner = int16_t(box->screen.h - 3);

    Move(page, PREFS_SOUND_POINT + 3, 30);
    Move(page, PREFS_SOUND_POINT + 1, 10);
    EXPECT_EQ(PointLabels(page), (std::vector<std::string>{"0", "-10", "0", "-30"}));
    // A slider holds the cut below the straight line, not the level: 99 - 30 = 69 here, and 33 -
    // 10 = 23 for the second point.
    EXPECT_EQ(prefspage::SoundCurveOut(3), 69);
    EXPECT_EQ(prefspage::SoundCurveOut(1), 23);
    // The curve's end lies 30 of 99 levels below the flat line's.
    EXPECT_NEAR(CurveTopY(CurveLines(page)) - CurveTopY(flat), 30 * inner / 99, 1);

    Press(page, PREFS_SOUND_FLAT);
    EXPECT_EQ(PointLabels(page), (std::vector<std::string>(4, "0")));
    for (uint32_t i = 0; i < kSoundCurvePoints; i++) {
        EXPECT_EQ(SliderValue(page, PREFS_SOUND_POINT + i), 0) << i;
        EXPECT_EQ(prefspage::SoundCurveOut(i), int32_t(i * 33)) << i;
    }
    // Flat clears the cuts but leaves Enable as it was, so the curve is still drawn, now over the
    // straight line.
    EXPECT_EQ(CurveTopY(CurveLines(page)), CurveTopY(flat));
    Move(page, PREFS_SOUND_MODE, 2);
    // Without mode names in this build, the mode goes through the same label function as the cuts,
    // which puts a minus before any value but 0.
    EXPECT_EQ(Text(page, PREFS_SOUND_MODE_LABEL), "-2");
    EXPECT_FLOAT_EQ(_SoundManager.mastergain, 0.25f) << "the curve, Enable, Flat and the mode leave the gain";

    Press(page, PREFS_SOUND_ENABLE);
    EXPECT_EQ(prefspage::SoundPage().enabled, 0);
    EXPECT_TRUE(CurveLines(page).empty());
}

// A looping sine of amplitude 0.5 on one voice at full volume.
class PluginSound : public PrefsSoundPage {
protected:
    void SetUp() override
    {
        PrefsSoundPage::SetUp();
        // A skip or a fatal failure inside the base SetUp returns from that function alone, so it
        // has to be asked about here before the mixer is touched.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        SpuPumpBlocks(0);
        SpuReset();
        // 44100 samples hold exactly 1000 periods of the sine, so the loop's end meets its start
        // without a jump that would disturb the measured level.
        wave.resize(44100);
        for (size_t i = 0; i < wave.size(); i++) {
            wave[i] = int16_t(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0)));
        }
        T_SPU_KEYON key{};
        // The samples live in a member, so this pointer stays valid until after TearDown has reset
        // the mixer.
        key.data = reinterpret_cast<const uint8_t *>(wave.data());
        key.size = wave.size() * sizeof(int16_t);
        key.bytesperframe = 2;
        key.channels = 1;
        key.bits = 16;
        key.lvol = key.rvol = SPU_FULL_VOLUME;
        key.pitch = SPU_NORMAL_PITCH;
        key.priority = 1;
        key.flags = SFXF_LOOP;
        ASSERT_GE(SpuKeyOn(key), 0);
    }
    void TearDown() override
    {
        PrefsSoundPage::TearDown();
        SpuReset();
    }
    // The RMS of one channel over n blocks mixed now, from the mix's last block each time.
    static double Rms(uint32_t channel, uint32_t blocks = 4)
    {
        double sum = 0.0;
        for (uint32_t b = 0; b < blocks; b++) {
            SpuPumpBlocks(1);
            for (uint32_t i = 0; i < SPU_BLOCK_FRAMES; i++) {
                // The block interleaves left and right, so channel 0 takes the even samples and
                // channel 1 the odd. Dividing by 32768 makes the wave's amplitude of 16384 read as
                // 0.5.
                const double v = _SpuBase.buffer[2 * i + channel] / 32768.0;
                sum += v * v;
            }
        }
        return std::sqrt(sum / double(blocks * SPU_BLOCK_FRAMES));
    }
    t_Window *OpenPlugin()
    {
        std::string error;
        library = platform::OpenLibrary(ZVX_PREFS_PLUGIN, &error);
        // EXPECT with a return is used because ASSERT can't stand in a function that returns a
        // value.
        EXPECT_NE(library, nullptr) << error;
        if (library == nullptr) {
            return nullptr;
        }
        // The name has to match the library's export letter for letter, with the spelling it has
        // there.
        auto open = reinterpret_cast<t_ApplicationOpen>(platform::LibraryFunction(library, "Dll_OpenPrefrencesWindow"));
        EXPECT_NE(open, nullptr);
        // The plug-in gets a name other than "Prefs", and TearDown finds its window by this name.
        RegisterSessionApplication(AddApplication("Prefs Plug-in", open, "AppPrefsIcons"));
        return Start("Prefs Plug-in", 0, 0, 640, 480);
    }
    static t_Window *SoundPage(t_Window *prefs)
    {
        SendWindowMessage(prefs, PREFS_OPEN_SOUND, APP_MENU_MESSAGE, nullptr);
        // The page is found by its window name under the plug-in's own window, because PrefsPage
        // in the test program knows the built-in's pages alone.
        auto *page = reinterpret_cast<t_Window *>(FindNode(prefs->children.head, "Sound options"));
        RunFrame();
        return IsWindow(page) ? page : nullptr;
    }
    std::vector<int16_t> wave;
    platform::Library *library = nullptr;
};

TEST_F(PluginSound, TheVolumeSliderSetsTheMixsLevelWithTheBalanceAndMode)
{
    t_Window *prefs = OpenPlugin();
    ASSERT_TRUE(IsWindow(prefs));
    t_Window *page = SoundPage(prefs);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(PrefsPage(PREFS_PAGE_SOUND), nullptr) << "the plug-in's page, not the built-in's";
    EXPECT_EQ(SliderValue(page, PREFS_SOUND_VOLUME), 0) << "opened on the mixer's full volume";
    const double full = Rms(0);
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
    EXPECT_NEAR(full, 0.5 / std::sqrt(2.0), 0.01);
    _SoundManager.mastergain = 1.0f;

    // Table: dB below full on the slider, the mix's level follows on both sides.
    for (int32_t db : {6, 20, 45, 90, 0}) {
        // The run ends on 0, so the paging check below starts from full volume with the knob at
        // the left end.
        Move(page, PREFS_SOUND_VOLUME, db);
        EXPECT_EQ(Text(page, PREFS_SOUND_VOLUME_LABEL), db == 0 ? "0" : "-" + std::to_string(db));
        EXPECT_EQ(_SpuBase.mastervolume[0], dBToId(-db)) << db;
        EXPECT_EQ(_SpuBase.mastervolume[1], dBToId(-db)) << db;
        // 20 dB down is a tenth of the full level. At 90 dB the sine would be about 0.00001, far
        // under the fixed allowance of 0.0001, so silence is expected there.
        const double want = db == 90 ? 0.0 : full * std::pow(10.0, -db / 20.0);
        EXPECT_NEAR(Rms(0), want, full * 0.02 + 1e-4) << db;
        EXPECT_NEAR(Rms(1), want, full * 0.02 + 1e-4) << db;
    }
    EXPECT_FLOAT_EQ(_SoundManager.mastergain, 1.0f) << "the plug-in sets the mixer, not the game's gain";

    // A press beside the knob pages the slider by its step, and the mix follows at once.
    const t_gadget *volume = FindGadgetByItemCode(page, PREFS_SOUND_VOLUME);
    const int16_t x = int16_t(volume->screen.x + volume->screen.w - 3), y = int16_t(volume->screen.y + volume->screen.h / 2);
    for (uint16_t type : {ACT_LMOUSE_DOWN, ACT_LMOUSE_UP}) {
        platform::SetPointerPosition(x, y);
        PostMouseEvent(type, x, y, 0);
        RunFrame();
    }
    // The step is read back and not assumed, so the test holds whatever distance a press moves the
    // knob.
    const int32_t db = SliderValue(page, PREFS_SOUND_VOLUME);
    EXPECT_GT(db, 0);
    EXPECT_EQ(_SpuBase.mastervolume[0], dBToId(-db));
    EXPECT_NEAR(Rms(0), full * std::pow(10.0, -db / 20.0), full * 0.02);
    Move(page, PREFS_SOUND_VOLUME, 0);

    // The balance takes from the far side only.
    Move(page, PREFS_SOUND_BALANCE, 16383 / 2);
    // A balance of 8191 cuts the left side to 16383 * (16383 - 8191) / 16383 = 8192, half of full,
    // and the right side has no cut.
    EXPECT_NEAR(Rms(0), full / 2, full * 0.02);
    EXPECT_NEAR(Rms(1), full, full * 0.02);
    Move(page, PREFS_SOUND_BALANCE, -16383);
    EXPECT_NEAR(Rms(0), full, full * 0.02);
    EXPECT_LT(Rms(1), 1e-4);
    Move(page, PREFS_SOUND_BALANCE, 0);
    // The second volume pair takes its level and balance from words of the record that no slider
    // writes, so it is still at full after the balance moves.
    EXPECT_EQ(_SpuBase.secondvolume[0], SPU_FULL_VOLUME);

    Move(page, PREFS_SOUND_MODE, 2);
    EXPECT_EQ(_SpuBase.outputmode, 2u);
    EXPECT_EQ(Text(page, PREFS_SOUND_MODE_LABEL), "Swapped");
    Move(page, PREFS_SOUND_MODE, 1);
    EXPECT_EQ(Text(page, PREFS_SOUND_MODE_LABEL), "Mono");
    EXPECT_EQ(_SpuBase.outputmode, 1u);
}

TEST_F(PluginSound, TheCurveLimitsTheMixAndFlatResetsIt)
{
    t_Window *prefs = OpenPlugin();
    ASSERT_TRUE(IsWindow(prefs));
    t_Window *page = SoundPage(prefs);
    ASSERT_NE(page, nullptr);
    const double full = Rms(0);
    // Enable comes first, because moving a point while the compressor is off sets the mixer flat
    // and doesn't send the curve.
    Press(page, PREFS_SOUND_ENABLE);
    // The two upper points pulled down to 40 of 99: the sine's peak (0.5) comes out lower.
    Move(page, PREFS_SOUND_POINT + 2, 26);
    // The cuts come off inputs 66 and 99: 66 - 26 = 40 and 99 - 59 = 40.
    Move(page, PREFS_SOUND_POINT + 3, 59);
    EXPECT_EQ(comp_in_v[3], 99);
    EXPECT_EQ(comp_out_v[3], 40);
    EXPECT_EQ(comp_out_v[2], 40);
    EXPECT_EQ(_SpuBase.compressormode, 1u);
    SpuPumpBlocks(1);
    int16_t peak = 0;
    for (uint32_t i = 0; i < SPU_BLOCK_FRAMES; i++) {
        peak = std::max<int16_t>(peak, int16_t(std::abs(_SpuBase.buffer[2 * i])));
    }
    EXPECT_LT(peak / 32768.0, 0.5 * 0.95) << "the limited sine stays below its own peak";
    EXPECT_LT(Rms(0), full);

    // The page reopened shows the mixer's curve.
    SendWindowMessage(page, 0, ACT_TERMINATE, nullptr);
    // Closing clears the page's own record, so what the reopened page shows has to come from the
    // mixer: the output 40 at input 99 gives back a cut of 59.
    RunFrame();
    page = SoundPage(prefs);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(SliderValue(page, PREFS_SOUND_POINT + 3), 59);
    // A check box keeps its state as the type data pointer itself, so non-null means ticked.
    EXPECT_NE(FindGadgetByItemCode(page, PREFS_SOUND_ENABLE)->typedata, nullptr);

    Press(page, PREFS_SOUND_FLAT);
    for (uint32_t i = 0; i < kSoundCurvePoints; i++) {
        EXPECT_EQ(comp_in_v[i], comp_out_v[i]) << i;
        EXPECT_EQ(SliderValue(page, PREFS_SOUND_POINT + i), 0) << i;
    }
    // Flat turns the mixer's compressor off as well, with no press on Enable.
    EXPECT_EQ(_SpuBase.compressormode, 0u);
    EXPECT_NEAR(Rms(0), full, full * 0.01) << "flat: the mix as it was";
}

}  // namespace
