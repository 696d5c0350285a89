// Sonobench's window in the window system, with the mixing unit pumped by hand: the sound
// selector's messages, the figures shown, the buttons and sliders heard in the mixed output,
// New bank, the reverb window and the block written at close.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "application/tests/app_fixture.h"
#include "application/toolsetup.h"
#include "exec/files.h"
#include "gadget/gadget.h"
#include "intuition/requester.h"
#include "plugins/sonobench/sonobench.h"
#include "plugins/sonobench/tests/sonobench_mix.h"

namespace {

using sonotest::PeakFrequency;
using sonotest::Pump;
using sonotest::Rms;

// Runs the real Sonobench window and drives it with the messages that clicks and menus would send,
// then checks the tool's state, the texts it shows and the sound it makes. SetUp starts the sound
// system before the window, and TearDown closes the windows before the sound system. The helpers
// choose files, press buttons and move sliders by item code, and Value() reads a shown figure
// back. The mixer is pumped by the test, so a sample is keyed on, pumped and then measured for
// level or frequency. The sound state is global, so the unit is reset before and after each test.
class SonobenchTool : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns from that function only, so this one
        // has to look for it and stop before it touches a system that may not be up.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        SpuPumpBlocks(0);
        SpuReset();
        ASSERT_TRUE(InitSpuSound());
        Register("Sonobench")->definition = AddApplication("Sonobench", OpenSonobench, "");
        T_CREATE_APPLICATION record{};
        record.width = 600, record.height = 550;
        main = LoadApplication("Sonobench", &record);
        ASSERT_NE(main, nullptr);
        tool = FindSonobench(main);
        ASSERT_NE(tool, nullptr);
        RunFrame();
    }
    void TearDown() override
    {
        // The windows go first, while the sound system they use is still open.
        CloseAll();
        CloseSpuSound();
        SpuReset();
        AppTest::TearDown();
    }
    static std::string SamplesFolder() { return MakeSystemPath("Resources\\Samples"); }
    static std::string DataFolder()
    {
        std::string folder = inttest::Sys(inttest::DataPath(""));
        // empty() is asked first, because back() on an empty string is undefined.
        while (!folder.empty() && folder.back() == '\\') {
            folder.pop_back();
        }
        return folder;
    }
    T_SNDSEL *Selector() const { return tool->selector != nullptr ? GetSoundSelector(tool->selector) : nullptr; }
    // The file chosen in the open selector as a click in its list does it.
    void Choose(const std::string &folder, const char *name)
    {
        T_SNDSEL *s = Selector();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(EnterFileSelectorFolder(s->state, folder.c_str()));
        ASSERT_TRUE(SetFileSelectorName(s->state, name));
        GenerateRequesterPreview(s->window);
    }
    void Button(uint32_t item)
    {
        SendWindowMessage(main, item, ACT_LMOUSE_UP, FindGadgetByItemCode(main, item));
    }
    // The message carries the gadget and no number, so the value is written into the slider first
    // for the handler to read. It is not held to the slider's range on the way.
    void Slide(uint32_t item, int32_t value)
    {
        t_gadget *g = FindGadgetByItemCode(main, item);
        ASSERT_NE(g, nullptr);
        static_cast<T_SLIDER *>(g->typedata)->value = value;
        SendWindowMessage(main, item, ACT_LMOUSE_UP, g);
    }
    // The current sample opened through "Open sample": chosen, then OK.
    t_Sample *OpenThroughSelector(const std::string &folder, const char *name)
    {
        EXPECT_TRUE(OpenSonobenchSelector(tool, 0));
        Choose(folder, name);
        SendWindowMessage(tool->selector, REQ_ITEM_OK, ACT_LMOUSE_UP, nullptr);
        RunFrame();
        return tool->sample;
    }
    // A missing gadget and a missing text both come back as an empty string, so a comparison fails
    // with a message instead of crashing.
    std::string Value(uint32_t row) const
    {
        const t_gadget *g = tool->values[row];
        return g != nullptr && g->name.text != nullptr ? g->name.text : "";
    }
    const t_gadget *Gadget(uint32_t item) const { return FindGadgetByItemCode(main, item); }
    t_Window *main = nullptr;
    T_SONOBENCH *tool = nullptr;
};

// Indexes into tool->values for Value(), so the order must follow the tool's own rows: kRate is 4
// and kFilter is 10.
enum : uint32_t { kStatus, kEffects, kSize, kLength, kRate, kLvol, kRvol, kPitch, kReverb, kDelay, kFilter };

TEST_F(SonobenchTool, OpenSampleThroughTheSelectorShowsItsFiguresAtItsOwnRate)
{
    struct Case {
        bool data;                     // the tests' own sox files, else the installation's
        const char *file, *name, *length, *rate;
    };
    const Case cases[] = {
        {false, "Sine1k.wav", "Sine1k", "44100 (1 s)", "44100"},
        {true, "Tone440Stereo22k.wav", "Tone440Stereo22k", "11025 (500 ms)", "22050"},
        {true, "Blip8k.wav", "Blip8k", "800 (100 ms)", "8000"},
    };
    for (const Case &c : cases) {
        t_Sample *s = OpenThroughSelector(c.data ? DataFolder() : SamplesFolder(), c.file);
        ASSERT_NE(s, nullptr) << c.file;
        EXPECT_STREQ(s->resource.node.name, c.name);
        EXPECT_EQ(tool->config.kind, SONO_KIND_SAMPLE);
        EXPECT_EQ(Value(kLength), c.length) << c.file;
        EXPECT_EQ(Value(kRate), c.rate) << c.file;
        EXPECT_EQ(Value(kLvol), "100");
        // The pitch is hexadecimal, with 1000 for 44100 Hz: 4096 * 22050 / 44100 is 0x800, and
        // 4096 * 8000 / 44100 is 743, or 0x2e7. Only four characters are compared because the
        // ratio follows; the blank in "800 " shows that the number ends there.
        EXPECT_EQ(Value(kPitch).substr(0, 4), c.data ? (std::strcmp(c.rate, "22050") == 0 ? "800 " : "2e7 ") : "1000");
    }
    EXPECT_EQ(tool->selector, nullptr) << "OK closed the selector";
    EXPECT_NE(tool->config.samplefolder[0], 0);
}

TEST_F(SonobenchTool, DebiansOwnSoundsOpenThroughTheSelector)
{
    const std::string alsa = "\\usr\\share\\sounds\\alsa";
    if (!std::filesystem::exists("/usr/share/sounds/alsa/Front_Center.wav")) {
        GTEST_SKIP() << "Debian's alsa sounds are not installed";
    }
    t_Sample *s = OpenThroughSelector(alsa, "Front_Center.wav");
    ASSERT_NE(s, nullptr);
    // The sample keeps the file's own rate; taken as 44100 Hz, the same 68545 frames would read
    // 1554 ms.
    EXPECT_EQ(s->rate, 48000u);
    EXPECT_EQ(Value(kLength), "68545 (1428 ms)") << "frames at 48 kHz";
    EXPECT_EQ(Value(kRate), "48000");
    Button(SONO_ITEM_LOOP);
    Pump(2);
    EXPECT_GT(Rms(Pump(8)), 0.01) << "it plays";
}

TEST_F(SonobenchTool, SelectionChangedPreviewsAndCancelRestoresTheSampleAndBank)
{
    t_Sample *first = OpenThroughSelector(SamplesFolder(), "Sine1k.wav");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(OpenSonobenchSelector(tool, 0));
    EXPECT_FALSE(OpenSonobenchSelector(tool, 0)) << "one selector at a time";
    Choose(SamplesFolder(), "Sweep.wav");
    T_SNDSEL *s = Selector();
    ASSERT_NE(s->preview, nullptr);
    EXPECT_STREQ(s->preview->resource.node.name, "Sweep");
    EXPECT_EQ(tool->sample, s->preview) << "the previewed file is current";
    EXPECT_EQ(Value(kLength), "441000 (10 s)");
    // The preview is set playing so that the empty PlayList at the end shows it was stopped, not
    // that it never ran.
    ToggleSoundSelPreview(s);
    EXPECT_NE(s->preview->flags & SMP_PLAYING, 0u) << "the play button keys the preview on";
    // A file the reader refuses keeps the current object.
    Choose(DataFolder(), "NotAWave.wav");
    // The refused choice leaves no preview behind, so Cancel has to go back to the sample that was
    // current before the selector opened, not to the last good preview.
    EXPECT_EQ(Selector()->preview, nullptr);
    SendWindowMessage(tool->selector, REQ_ITEM_CANCEL, ACT_LMOUSE_UP, nullptr);
    RunFrame();
    EXPECT_EQ(tool->selector, nullptr);
    EXPECT_EQ(tool->sample, first) << "cancel restores the sample";
    EXPECT_EQ(PlayList.count, 0u) << "the preview was keyed off with the selector";
    // The search may end on the list's tail node, whose succ is null, so null and the tail both
    // mean not found.
    const t_Node *sweep = FindNode(_SoundBase.samples.list.head, "Sweep");
    EXPECT_TRUE(sweep == nullptr || sweep->succ == nullptr) << "and released";
}

TEST_F(SonobenchTool, AddSampleNeedsABankAndFillsIt)
{
    EXPECT_FALSE(OpenSonobenchSelector(tool, 1)) << "no current bank: nothing";
    EXPECT_EQ(tool->selector, nullptr);
    SendWindowMessage(main, SONO_CMD_NEW_BANK, APP_MENU_MESSAGE, nullptr);
    ASSERT_NE(tool->newbank, nullptr);
    std::snprintf(tool->newbankname, sizeof(tool->newbankname), "Drums");
    std::snprintf(tool->newbankcount, sizeof(tool->newbankcount), "2");
    ASSERT_TRUE(CreateSonobenchBank(tool));
    ASSERT_NE(tool->bank, nullptr);
    // Mode 1 adds the chosen file to the current bank; 0 opens a sample and 2 opens a bank.
    ASSERT_TRUE(OpenSonobenchSelector(tool, 1));
    Choose(SamplesFolder(), "Sine1k.wav");
    SendWindowMessage(tool->selector, REQ_ITEM_OK, ACT_LMOUSE_UP, nullptr);
    RunFrame();
    ASSERT_EQ(tool->config.kind, SONO_KIND_BANK);
    ASSERT_EQ(tool->bank->count, 1u);
    EXPECT_STREQ(tool->bank->samples[0]->resource.node.name, "Sine1k");
    // The bank plays its samples: loop keys them on, stop off.
    Button(SONO_ITEM_LOOP);
    EXPECT_NE(tool->bank->samples[0]->flags & SFXF_LOOP, 0u);
    // The first output after the key on is thrown away, and the measurement is taken from what
    // follows.
    Pump(1);
    EXPECT_NEAR(PeakFrequency(Pump(2)), 1000.0, 25.0) << "the bank's sine is heard";
    Button(SONO_ITEM_STOP);
    Pump(1);
    EXPECT_EQ(PlayList.count, 0u);
}

TEST_F(SonobenchTool, NewBankRefusesBadCountsAndMakesAGoodOne)
{
    SendWindowMessage(main, SONO_CMD_NEW_BANK, APP_MENU_MESSAGE, nullptr);
    t_Window *w = tool->newbank;
    ASSERT_NE(w, nullptr);
    std::snprintf(tool->newbankname, sizeof(tool->newbankname), "Kit");
    // The same window serves all three tries, so each refusal must leave it open and usable for
    // the next.
    for (const char *count : {"0", "257", "x"}) {
        std::snprintf(tool->newbankcount, sizeof(tool->newbankcount), "%s", count);
        SendWindowMessage(w, SONO_NEWBANK_CREATE, ACT_LMOUSE_UP, nullptr);
        EXPECT_EQ(tool->newbank, w) << count << ": the window stays";
        EXPECT_NE(FindGadgetByItemCode(w, SONO_NEWBANK_COUNT)->flags & GADGET_FLAGS_MARKED, 0u) << count;
        // An empty list's head is its tail node, so a null succ means that no bank was added.
        EXPECT_EQ(_SoundBase.samplebanks.list.head->succ, nullptr) << count << ": nothing made";
    }
    std::snprintf(tool->newbankcount, sizeof(tool->newbankcount), "3");
    SendWindowMessage(w, SONO_NEWBANK_CREATE, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(tool->newbank, nullptr) << "closed";
    ASSERT_NE(tool->bank, nullptr);
    EXPECT_STREQ(tool->bank->resource.node.name, "Kit");
    EXPECT_EQ(tool->bank->capacity, 3u);
    EXPECT_EQ(tool->config.kind, SONO_KIND_BANK);
    // Selected in the rebuilt tree.
    auto *tree = static_cast<t_Tree *>(tool->tree->typedata);
    // current is a line number in the tree, so it has to be turned into an entry before its name
    // can be read.
    const T_TREE_ENTRY *line = GetTreeLineEntry(tree, tree->current);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->name.text, "Kit");
}

TEST_F(SonobenchTool, ASampleWithoutItsEffectBitsShowsThemOffAndDisabled)
{
    ASSERT_NE(OpenThroughSelector(SamplesFolder(), "Sine1k.wav"), nullptr);
    EXPECT_EQ(Value(kFilter), "0");
    // The sample was opened without these effect bits, so moving one of these sliders would have
    // nothing to act on.
    EXPECT_NE(Gadget(SONO_ITEM_FILTER)->flags & GADGET_FLAGS_DISABLED, 0u);
    EXPECT_NE(Gadget(SONO_ITEM_REVERB)->flags & GADGET_FLAGS_DISABLED, 0u);
    EXPECT_NE(Gadget(SONO_ITEM_DELAY)->flags & GADGET_FLAGS_DISABLED, 0u);
    // The two "Rvol slider"s are told apart by item code.
    EXPECT_NE(Gadget(SONO_ITEM_RVOL), Gadget(SONO_ITEM_REVERB));
    EXPECT_STREQ(Gadget(SONO_ITEM_RVOL)->name.text, "Rvol slider");
    EXPECT_STREQ(Gadget(SONO_ITEM_REVERB)->name.text, "Rvol slider");
}

TEST_F(SonobenchTool, TheFilterSliderSetsTheCoefficientTheMixerAttenuatesWith)
{
    t_Sample *s = OpenThroughSelector(DataFolder(), "Tone10kMono.wav");
    ASSERT_NE(s, nullptr);
    Button(SONO_ITEM_LOOP);
    Pump(2);
    // Measured before the filter is on, as the reference: the ratio below then does not depend on
    // the tone's level or the volume. The check that follows also keeps the division away from
    // zero.
    const double open = Rms(Pump(8));
    ASSERT_GT(open, 0.1);
    // The bit is set directly in the sample, so the object has to be shown again to enable the
    // slider before it is moved.
    s->flags |= 1u << SFX_IIR;
    ShowSonobenchObject(tool);
    EXPECT_EQ(Gadget(SONO_ITEM_FILTER)->flags & GADGET_FLAGS_DISABLED, 0u);
    Slide(SONO_ITEM_FILTER, 1000);
    EXPECT_EQ(s->sfx[SFX_IIR][1], FilterCoefficient(1000));
    EXPECT_EQ(Value(kFilter), "1000 Hz");
    Button(SONO_ITEM_LOOP);   // keyed on again with the filter bit
    Pump(2);
    const double filtered = Rms(Pump(8));
    // A one-pole low-pass of pole c passes (1 - c) / |1 - c e^-jw| of a 10 kHz sine.
    const double c = FilterCoefficient(1000) / 16384.0;
    const double w = 2.0 * M_PI * 10000.0 / SPU_RATE;
    // With SPU_RATE at 44100, w is 1.425 and c is 0.8674, so the gain comes to about 0.108. c is
    // taken from the stored integer, so its truncation is in the expected value too.
    const double gain = (1.0 - c) / std::sqrt(1.0 - 2.0 * c * std::cos(w) + c * c);
    EXPECT_NEAR(filtered / open, gain, 0.02);
}

TEST_F(SonobenchTool, PlayLoopOnceAndStopThroughTheMixer)
{
    t_Sample *s = OpenThroughSelector(SamplesFolder(), "Sine1k.wav");
    ASSERT_NE(s, nullptr);
    Button(SONO_ITEM_LOOP);
    EXPECT_NE(s->flags & SMP_PLAYING, 0u);
    EXPECT_EQ(Value(kStatus), "Play ");
    Pump(1);
    const std::vector<float> left = Pump(2);
    EXPECT_NEAR(PeakFrequency(left), 1000.0, 25.0);
    // A sine's RMS is its peak over the square root of 2, so a peak of 0.5 gives 0.354.
    EXPECT_NEAR(Rms(left), 0.5 / std::sqrt(2.0), 0.05) << "the sine at full volume";
    // Each drawing of the waveform puts its cursor at the play position: half the voice's
    // byte distance in 16-bit values, one plotted value each 4 bytes.
    RunFrame();
    // The lock is held while the voice's two pointers are read. Nothing is pumped after the frame
    // above, so the position is the one the drawing used; 4096 bytes in, the cursor would be at
    // 1024.
    SpuLock();
    const _SpuVoice *v = SpuWorkingVoice(s->voicetab.voice);
    const int32_t expected = int32_t((v->current - v->start) / 2 / 2);
    SpuUnlock();
    EXPECT_EQ(GetGraphGadget(tool->wave)->cursor, expected);
    // Without this, a cursor at 0 and a voice that never moved would agree.
    EXPECT_GT(expected, 0);
    // A volume change reaches the live voice at once: the left side goes quiet, the right stays.
    Slide(SONO_ITEM_LVOL, 0);
    EXPECT_EQ(s->lvol, 0);
    EXPECT_EQ(Value(kLvol), "0");
    EXPECT_LT(Rms(Pump(1, 0)), 0.001);
    EXPECT_GT(Rms(Pump(1, 1)), 0.3);
    // The pitch slider at twice normal: the sine an octave up.
    Slide(SONO_ITEM_PITCH, 0x2000);
    Pump(1);
    // Channel 1 is measured because the left side was silenced above.
    EXPECT_NEAR(PeakFrequency(Pump(2, 1)), 2000.0, 25.0);
    EXPECT_EQ(Value(kPitch), "2000 (2.0)");
    Button(SONO_ITEM_STOP);
    EXPECT_EQ(s->flags & (SMP_PLAYING | SFXF_LOOP), 0u);
    Pump(1);
    EXPECT_EQ(PlayList.count, 0u);
    // Once: written into the sample word, and its voice frees at its end.
    Slide(SONO_ITEM_PITCH, SPU_NORMAL_PITCH);
    Button(SONO_ITEM_ONCE);
    EXPECT_EQ(_SoundBase.sample, s);
    EXPECT_EQ(s->flags & SFXF_LOOP, 0u);
    EXPECT_EQ(PlayList.count, 1u);
    Pump(44);   // one second and a little
    EXPECT_EQ(PlayList.count, 0u);
    EXPECT_EQ(s->flags & SMP_PLAYING, 0u);
}

TEST_F(SonobenchTool, AVoiceShowsItsOwnFiguresAndTheTreeListsEveryBranch)
{
    t_Sample *s = OpenThroughSelector(SamplesFolder(), "Sine1k.wav");
    ASSERT_NE(s, nullptr);
    Button(SONO_ITEM_LOOP);
    // Read only after the loop button, since the sample needs a voice once it is keyed on.
    const uint8_t voice = s->voicetab.voice;
    ASSERT_LT(voice, SPU_VOICES);
    auto *tree = static_cast<t_Tree *>(tool->tree->typedata);
    std::vector<std::string> roots;
    for (t_Node *n = tree->contents.head; n->succ != nullptr; n = n->succ) {
        roots.emplace_back(n->name);
    }
    // The order matters beyond this test: the double-click test takes the second root as
    // "Samples".
    EXPECT_EQ(roots, (std::vector<std::string>{"Voices", "Samples", "Sample Banks", "Streams", "Stream Banks"}));
    auto *voices = reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head);
    uint32_t count = 0;
    T_TREE_ENTRY *entry = nullptr;
    for (t_Node *n = voices->children.head; n->succ != nullptr; n = n->succ, count++) {
        entry = count == voice ? reinterpret_cast<T_TREE_ENTRY *>(n) : entry;
    }
    // Only one voice was keyed on, yet the branch has a line for all of them.
    EXPECT_EQ(count, SPU_VOICES);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->data, &_SoundBase.voices[3 + voice]) << "entry n stands for voice table entry n + 3";
    SetSonobenchVoice(tool, voice);
    EXPECT_EQ(Value(kStatus), "On Env Off");
    EXPECT_EQ(Value(kEffects), "Loop ");
    EXPECT_EQ(Value(kRate), "44100") << "pitch x 44100 / 4096";
    EXPECT_EQ(Value(kLength), "0");
    EXPECT_EQ(Value(kLvol), "100");
}

TEST_F(SonobenchTool, ADoubleClickInTheTreePlaysASampleOnceOrStopsIt)
{
    t_Sample *s = OpenThroughSelector(SamplesFolder(), "Sine1k.wav");
    ASSERT_NE(s, nullptr);
    // Set in advance, so the check after the first double click can see it cleared.
    s->flags |= SFXF_LOOP;
    auto *tree = static_cast<t_Tree *>(tool->tree->typedata);
    T_TREE_ENTRY *samples = reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head->succ);
    ASSERT_STREQ(samples->name.text, "Samples");
    OpenTreeBranch(samples);
    auto *entry = reinterpret_cast<T_TREE_ENTRY *>(samples->children.head);
    ASSERT_EQ(entry->data, s);
    uint32_t found = 0;
    // The offset counts from the first root to the sample's entry, and found tells whether the
    // entry was met. The branch was opened beforehand so that its children have lines to count.
    tree->current = int32_t(GetBranchOffset(reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head), entry, &found));
    ASSERT_EQ(found, 1u);
    // The message names the tree and not the entry, so the line set in tree->current above decides
    // which sample is meant.
    SendWindowMessage(main, SONO_ITEM_TREE, ACT_LMOUSE_DBL, tool->tree);
    EXPECT_NE(s->flags & SMP_PLAYING, 0u) << "played";
    EXPECT_EQ(s->flags & SFXF_LOOP, 0u) << "once: its loop bit cleared";
    SendWindowMessage(main, SONO_ITEM_TREE, ACT_LMOUSE_DBL, tool->tree);
    EXPECT_EQ(s->flags & SMP_PLAYING, 0u) << "a second double click stops it";
}

TEST_F(SonobenchTool, AFileTheReaderRefusesIsSaidAndKeepsTheCurrentSample)
{
    t_Sample *first = OpenThroughSelector(SamplesFolder(), "Sine1k.wav");
    ASSERT_TRUE(OpenSonobenchSelector(tool, 0));
    Choose(DataFolder(), "NotAWave.wav");
    SendWindowMessage(tool->selector, REQ_ITEM_OK, ACT_LMOUSE_UP, nullptr);
    RunFrame();
    EXPECT_EQ(tool->sample, first);
    t_Node *box = FindNode(main->children.head, SONOBENCH_NAME);
    ASSERT_TRUE(box != nullptr && box->succ != nullptr) << "the message box \"Sonobench\"";
}

TEST_F(SonobenchTool, ReverbVolumeAndDelayReachTheSampleOnlyWithTheirBits)
{
    t_Sample *s = OpenThroughSelector(SamplesFolder(), "Sine1k.wav");
    ASSERT_NE(s, nullptr);
    Slide(SONO_ITEM_REVERB, 0x2000);
    EXPECT_EQ(s->sfx[SFX_INDEPENDENT_REVERB][1], 0) << "no independent reverb bit: nothing";
    s->flags |= 1u << SFX_INDEPENDENT_REVERB | 1u << SFX_DELAY;
    ShowSonobenchObject(tool);
    // The same move as before with only the bits changed, so the different outcome is due to them.
    Slide(SONO_ITEM_REVERB, 0x2000);
    EXPECT_EQ(s->sfx[SFX_INDEPENDENT_REVERB][1], 0x2000);
    EXPECT_EQ(Value(kReverb), "50");
    // Parameter 5 takes the value and 6 its opposite; the module's delays are 0 to 4095
    // samples, so one side is delayed and the other not: an interaural delay.
    Slide(SONO_ITEM_DELAY, 0x800);
    EXPECT_EQ(s->sfx[SFX_DELAY][5], 0x800);
    EXPECT_EQ(s->sfx[SFX_DELAY][6], 0);
    EXPECT_EQ(Value(kDelay), "12");
    // The sign picks the side and the size is the delay. The parameter set by the move before has
    // to fall back to 0, or both sides would be late by the same amount.
    Slide(SONO_ITEM_DELAY, -0x800);
    EXPECT_EQ(s->sfx[SFX_DELAY][5], 0);
    EXPECT_EQ(s->sfx[SFX_DELAY][6], 0x800) << "the right side delayed";
}

TEST_F(SonobenchTool, ABankIsSavedAtomicallyAndOpenedInTheBankMode)
{
    SendWindowMessage(main, SONO_CMD_NEW_BANK, APP_MENU_MESSAGE, nullptr);
    std::snprintf(tool->newbankname, sizeof(tool->newbankname), "Pair");
    std::snprintf(tool->newbankcount, sizeof(tool->newbankcount), "2");
    ASSERT_TRUE(CreateSonobenchBank(tool));
    ASSERT_TRUE(OpenSonobenchSelector(tool, 1));
    Choose(SamplesFolder(), "StereoPair.wav");
    SendWindowMessage(tool->selector, REQ_ITEM_OK, ACT_LMOUSE_UP, nullptr);
    RunFrame();
    const std::string folder = inttest::Sys(testing::TempDir());
    // The save command below writes to this configured folder and takes the file's name from the
    // bank, which gives Pair.sbk.
    std::snprintf(tool->config.bankfolder, sizeof(tool->config.bankfolder), "%s", folder.c_str());
    SendWindowMessage(main, SONO_CMD_SAVE_BANK_AS, APP_MENU_MESSAGE, nullptr);
    const std::string host = testing::TempDir() + "/Pair.sbk";
    ASSERT_TRUE(std::filesystem::exists(host));
    ASSERT_TRUE(OpenSonobenchSelector(tool, 2));
    EXPECT_STREQ(Selector()->state->pattern, "*.sbk");
    Choose(folder, "Pair.sbk");
    SendWindowMessage(tool->selector, REQ_ITEM_OK, ACT_LMOUSE_UP, nullptr);
    RunFrame();
    ASSERT_EQ(tool->config.kind, SONO_KIND_BANK);
    ASSERT_NE(tool->bank, nullptr);
    ASSERT_EQ(tool->bank->count, 1u);
    EXPECT_STREQ(tool->bank->samples[0]->resource.node.name, "StereoPair");
    // A run that gets this far removes its file, so the existence check of a later run cannot be
    // met by an old one.
    std::filesystem::remove(host);
}

TEST_F(SonobenchTool, TheWaveformZoomDoublesAndHalvesButNeverBelowOne)
{
    ASSERT_NE(OpenThroughSelector(SamplesFolder(), "Sine1k.wav"), nullptr);
    ASSERT_NE(tool->wave->contextmenu, nullptr) << "offered on the waveform's context menu";
    for (uint32_t item : {SONO_ITEM_ZOOM_IN, SONO_ITEM_ZOOM_IN}) {
        SendWindowMessage(main, item, APP_MENU_MESSAGE, nullptr);
    }
    EXPECT_EQ(tool->zoom, 4u);
    EXPECT_EQ(GetGraphGadget(tool->wave)->zoom, 4u);
    // Four halvings from 4 go 2, 1, 1, 1: two are enough to reach 1, and two more try to pass it.
    for (int i = 0; i < 4; i++) {
        SendWindowMessage(main, SONO_ITEM_ZOOM_OUT, APP_MENU_MESSAGE, nullptr);
    }
    EXPECT_EQ(tool->zoom, 1u);
}

TEST_F(SonobenchTool, ASecondOpenWithAFileOpensThatSampleInTheSameWindow)
{
    const std::string file = SamplesFolder() + "Sweep.wav";
    T_CREATE_APPLICATION record{};
    record.file = file.c_str();
    // The null is no failure here: the tool found in SetUp took the file, and the checks below
    // read that same tool.
    EXPECT_EQ(LoadApplication("Sonobench", &record), nullptr) << "nothing else is returned";
    ASSERT_NE(tool->sample, nullptr);
    EXPECT_STREQ(tool->sample->resource.node.name, "Sweep");
    EXPECT_EQ(Value(kLength), "441000 (10 s)");
}

TEST_F(SonobenchTool, TheReverbWindowSetsTheUnitAndCloseStoresItWithMask127)
{
    SendWindowMessage(main, SONO_CMD_REVERB, APP_MENU_MESSAGE, nullptr);
    t_Window *w = tool->reverb;
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->node.name, "Reverb");
    t_gadget *mode = FindGadgetByItemCode(w, SONO_ITEM_REVERB_MODE);
    ASSERT_NE(mode, nullptr);
    UpdateDropBox(mode, 7);
    SendWindowMessage(w, SONO_ITEM_REVERB_MODE, ACT_LMOUSE_UP, mode);
    T_SPU_REVERB_PARAM r{};
    // Read from the unit rather than from the window, so the change must have arrived there.
    SpuGetReverbModeParam(&r);
    EXPECT_EQ(r.mode, 7u);
    EXPECT_NE(FindGadget(w, "RSize slider"), nullptr);
    EXPECT_EQ(static_cast<T_SLIDER *>(FindGadgetByItemCode(w, SONO_REV_SIZE)->typedata)->maximum, 360)
        << "modes 7 and 8 widen the room";
    t_gadget *volume = FindGadgetByItemCode(w, SONO_REV_VOLUME);
    static_cast<T_SLIDER *>(volume->typedata)->value = 0x2000;
    SendWindowMessage(w, SONO_REV_VOLUME, ACT_LMOUSE_UP, volume);
    SpuGetReverbModeParam(&r);
    // One slider sets both depths, so left and right are checked against the same value.
    EXPECT_EQ(r.leftdepth, 0x2000);
    EXPECT_EQ(r.rightdepth, 0x2000);
    // Close: the block holds the reverb read back with mask 127.
    T_TOOL_SETUP *setup = tool->setup;
    setup->resource.usecount++;
    SendWindowMessage(main, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(IFindWindow(SONOBENCH_NAME), nullptr) << "the window is gone";
    // The window no longer exists, so no helper may reach it through main.
    main = nullptr;
    T_SONOBENCH_CONFIG stored{};
    ASSERT_TRUE(DecodeSonobenchConfig(static_cast<const uint8_t *>(setup->config), setup->configsize, &stored));
    EXPECT_EQ(stored.reverb.mask, 127u);
    EXPECT_EQ(stored.reverb.mode, 7u);
    EXPECT_EQ(stored.reverb.leftdepth, 0x2000);
    RemoveResource(&setup->resource);
}

}  // namespace
