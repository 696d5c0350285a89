// The "Sound Walker" on OpenAL Soft's null device: the sound and bank pages with their length
// from the sound's own rate, a real WAV file of Debian's, the states, the listener and group
// pages, the double click, the voice summary of the "Resources" root, and a closed window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exec/memory.h"
#include "exec/resources.h"
#include "intuition/tests/harness.h"
#include "intuition/window.h"
#include "limner/clip.h"
#include "limner/font.h"
#include "platform/audio/audio.h"
#include "sound/csound.h"
#include "sound/group.h"
#include "sound/listener.h"
#include "sound/manager.h"
#include "sound/resources.h"
#include "sound/sample.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/tests/walker_page_fixture.h"
#include "tools/treerover/treeroverwalkers.h"

namespace {

namespace audio = platform::audio;
// Drives the sound walker through real objects in the global _SoundManager and compares the text
// it prints. Set-up goes in a fixed order: the tool system, the sound manager, the Treerover
// window with one pass, then the walker taken from it; tear-down goes backwards. Tests make sounds
// with Sample, reach the object behind the holder with SoundOf and print with PageOf, which makes
// the node current before it captures the page. Clicks go straight to SoundWalkerCallback, so no
// mouse input is involved. The sound lists are shared, so the sounds made within one test carry
// different names.
constexpr const char *kDebianWav = "/usr/share/sounds/alsa/Front_Center.wav";

class SoundWalkerTest : public treerovertest::WalkerPageTest {
protected:
    void SetUp() override
    {
        // Names TreeroverTest's set-up directly, since the window must open below, after the sound
        // manager is running.
        TreeroverTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's function, so it has to
        // be tested here before anything builds on that system.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        _SoundManager.Init(SOUND_RAM_DEFAULT, 0);
        // No sources means no voices to play on. The skip leaves before Open, yet TearDown still
        // runs, so it has to cope with a window that was never opened.
        if (_SoundManager.totalsources == 0) {
            GTEST_SKIP() << "no sound device (run with ALSOFT_DRIVERS=null)";
        }
        Open(640, 600);
        Pass();
        walker = SoundWalker();
        ASSERT_NE(walker, nullptr) << "the window opens with the Treerover";
    }
    void TearDown() override
    {
        // The window goes before the sound manager, while the sounds its pages and lists refer to
        // still exist. The base would also close it, but only after the Release below.
        if (TreeroverWindow() != nullptr) {
            Close();
        }
        _SoundManager.Release();
        TreeroverTest::TearDown();
    }
    // A sample in "Snds" of silent PCM with the layout given.
    static T_SOUND_RESOURCE *Sample(const char *name, uint32_t bytes, uint32_t rate, uint8_t framesize,
                                    int32_t format = audio::FORMAT_STEREO16)
    {
        T_SOUND_FILE_INFO info = {};
        info.kind = SOUND_SAMPLE;
        info.datasize = bytes;
        info.frequency = rate;
        info.framesize = framesize;
        info.bits = 16;
        info.format = format;
        // A length of zero still asks for one byte, so the "no data" case has a real allocation
        // behind it.
        info.data = static_cast<uint8_t *>(AllocMemC(bytes > 0 ? bytes : 1));
        return reinterpret_cast<T_SOUND_RESOURCE *>(
            CreateResource(&_SoundManager.snds, name, &info, uint16_t(SND_RAM_AT_LOCK | RF_LOCKONADD)));
    }
    // The holder must be non-null and come from the "Snds" list, because object is untyped and the
    // cast is unchecked.
    static cSound *SoundOf(T_SOUND_RESOURCE *holder) { return static_cast<cSound *>(holder->object); }
    // The node stays the walker's current one after the call, which matters to a test that looks
    // at walker->current later.
    std::string PageOf(void *node)
    {
        walker->current = node;
        return PrintedPage(600, [this] { PrintSoundWalkerPage(walker, 0, 0); });
    }

    T_SOUND_WALKER *walker = nullptr;
};

TEST_F(SoundWalkerTest, TheLengthComesFromTheSoundsOwnRate)
{
    // 176,400 bytes of 16-bit stereo at 44,100 Hz: one second.
    T_SOUND_RESOURCE *second = Sample("OneSecond", 176400, 44100, 4);
    ASSERT_NE(second, nullptr);
    const std::string page = PageOf(second);
    EXPECT_TRUE(Has(page, "\nLength\t: (1 second )")) << page;
    EXPECT_TRUE(Has(page, "\nSRate\t: 44100"));
    EXPECT_TRUE(Has(page, "\nSize\t\t: "));
    // The address differs from run to run, so only the text before it is compared.
    EXPECT_TRUE(Has(page, "\nSRAM addr: 0x"));

    // Debian's 48 kHz mono file, through the sample loader: 68,545 frames whatever the device's rate.
    if (!std::filesystem::exists(kDebianWav)) {
        // The skip ends just the rest of the test: the checks above have run, and a failure among
        // them still counts.
        GTEST_SKIP() << kDebianWav << " (package alsa-utils)";
    }
    auto *wav = reinterpret_cast<T_SOUND_RESOURCE *>(
        OpenResource(&_SoundManager.snds, kDebianWav, uint16_t(RF_FULLPATH | SND_RAM_AT_LOCK | RF_LOCKONADD), 0));
    ASSERT_NE(wav, nullptr);
    const cSound *s = SoundOf(wav);
    EXPECT_EQ(s->frequency, 48000u);
    EXPECT_EQ(s->datasize / s->framesize, 68545u);
    // The file has its own rate, so none of these device rates may change the result. The last row
    // would divide by zero if the device's rate were used.
    const struct {
        uint32_t device;
        const char *why;
    } rates[] = {{44100, "a device at 44.1 kHz"}, {48000, "at 48 kHz"}, {22050, "at 22.05 kHz"}, {0, "no device rate"}};
    for (const auto &r : rates) {
        uint32_t us = 0;
        ASSERT_TRUE(SoundLength(s, r.device, &us)) << r.why;
        // 68,545 * 1,000,000 / 48,000 is 1,428,020.83, so the expected value is cut, not rounded.
        // The product is about 6.9e10 and needs more than 32 bits.
        EXPECT_EQ(us, 1428020u) << r.why;   // 68,545 / 48,000 s
    }
    // The page shows whole seconds: 1.428 s reads the same as the exact second above.
    EXPECT_TRUE(Has(PageOf(wav), "\nLength\t: (1 second )"));
    EXPECT_TRUE(Has(PageOf(wav), "\nSRate\t: 48000"));
}

TEST_F(SoundWalkerTest, AnUnknownRateOrFrameSizeShowsAQuestionMark)
{
    // A null line marks the case whose length depends on the device in use; it is checked through
    // SoundLength instead of a fixed text.
    const struct {
        uint32_t bytes, rate;
        uint8_t framesize;
        const char *line;
        const char *why;
    } cases[] = {
        {8820, 0, 2, nullptr, "rate 0: the device's rate"},
        {8820, 0, 0, "\nLength\t: (?)", "rate 0, frame size 0"},
        {8820, 44100, 0, "\nLength\t: (?)", "frame size 0"},
        {0, 44100, 2, "\nLength\t: (0)", "no data"},
    };
    const uint32_t device = uint32_t(_SoundManager.GetSoundDeviceInt(SOUND_DEVICE_FREQUENCY));
    int i = 0;
    for (const auto &c : cases) {
        // Each sound is created with a frame size of 2 and gets the case's odd values afterwards,
        // so the page is tested with them and not the creation. The counter keeps the names apart.
        T_SOUND_RESOURCE *h = Sample(("Odd" + std::to_string(i++)).c_str(), c.bytes, c.rate, 2);
        ASSERT_NE(h, nullptr) << c.why;
        SoundOf(h)->frequency = c.rate;
        SoundOf(h)->framesize = c.framesize;
        const std::string page = PageOf(h);
        if (c.line != nullptr) {
            EXPECT_TRUE(Has(page, c.line)) << c.why << "\n" << page;
        } else {
            uint32_t us = 0;
            ASSERT_TRUE(SoundLength(SoundOf(h), device, &us)) << c.why;
            // With a device at 48,000 Hz this gives 8,820 * 1,000,000 / 96,000 = 91,875
            // microseconds. The product passes 32 bits, hence the widening.
            EXPECT_EQ(us, uint32_t(uint64_t(c.bytes) * 1000000u / (uint64_t(device) * 2))) << c.why;
        }
    }
}

TEST_F(SoundWalkerTest, TheSoundPageWholeAndTheBankWithoutItsSampleLines)
{
    T_SOUND_RESOURCE *h = Sample("Whole", 4410 * 4, 44100, 4);
    ASSERT_NE(h, nullptr);
    cSound *s = SoundOf(h);
    s->SetLoop(true);
    s->SetPriority(7);
    s->SetPositionMode(2);
    // The angles are set in radians and the page prints degrees: pi / 2 appears as 90.0 and pi as
    // 180.0, followed by a degree sign in UTF-8.
    s->SetConeInnerAngle(3.1415927f / 2);
    s->SetConeOuterAngle(3.1415927f);
    const std::string page = PageOf(h);
    // rfind from position 0 succeeds at the very start only, so this pins how the page begins. It
    // stops before the voice number, which is left open.
    EXPECT_EQ(page.rfind("\nState : Stopped \nLoop : yes\nPriority : 7\nNb Voices: ", 0), 0u) << page;
    for (const char *line : {"\n\nMode : 3D", "\nRelative to Listener :", "\n\nPitch:\t\t", "\nGain:\t\t",
                             "\nRollOff:\t", "\n\nDirectionnal Cone\t: Inner angle=90.0\xC2\xB0 Outer angle=180.0\xC2\xB0",
                             "\n\nLocal Spat Position: x=", "\nLocal Spat Dir\t\t: x=", "\nVelocity : x=",
                             "\n\nDirect Filter gain = ", "\nReverb Filter gain = "}) {
        EXPECT_TRUE(Has(page, line)) << line;
    }

    auto *bank = reinterpret_cast<T_SOUND_RESOURCE *>(CreateResource(&_SoundManager.banks, "Pair", nullptr, 0));
    ASSERT_NE(bank, nullptr);
    auto *b = static_cast<cSoundBank *>(bank->object);
    b->AddSound(SoundOf(Sample("MemberA", 4410 * 4, 44100, 4)));
    b->AddSound(SoundOf(Sample("MemberB", 4410 * 4, 44100, 4)));
    const std::string bankpage = PageOf(bank);
    // The words are searched for anywhere in the page, so no other line of a bank's page may
    // contain them either.
    for (const char *line : {"SRAM addr", "Size", "Length", "SRate"}) {
        EXPECT_FALSE(Has(bankpage, line)) << line;
    }
    // One voice for each of the two members.
    EXPECT_TRUE(Has(bankpage, "\nNb Voices: 2"));
    EXPECT_TRUE(Has(bankpage, "\n\nPitch:"));
}

TEST_F(SoundWalkerTest, APausedSoundIsStoppedAndPaused)
{
    cSound *s = SoundOf(Sample("Paused", 44100 * 4, 44100, 4));
    // Looping keeps the one-second sound from running out between Start and the page.
    s->SetLoop(true);
    ASSERT_TRUE(s->Start());
    EXPECT_TRUE(Has(PageOf(s->owner), "\nState : Playing \n"));
    s->Pause();
    ASSERT_TRUE(s->IsPaused());
    // A paused sound prints both words, so "Stopped" alone doesn't tell the two states apart.
    EXPECT_TRUE(Has(PageOf(s->owner), "\nState : Stopped Paused \n"));
    s->Stop();
}

TEST_F(SoundWalkerTest, ADoubleClickStartsAndStopsASoundAndABankButNoMember)
{
    cSound *alone = SoundOf(Sample("Alone", 44100 * 4, 44100, 4));
    auto *bank = reinterpret_cast<T_SOUND_RESOURCE *>(CreateResource(&_SoundManager.banks, "Duo", nullptr, 0));
    auto *b = static_cast<cSoundBank *>(bank->object);
    cSound *member = SoundOf(Sample("Member", 44100 * 4, 44100, 4));
    b->AddSound(member);
    // Both are handled as cSound from here on; the cast gives the braced list a single element
    // type.
    for (cSound *s : {alone, static_cast<cSound *>(b)}) {
        s->SetLoop(true);
    }
    SoundWalkerCallback(member->owner, WALKER_DOUBLE_CLICK, 0, nullptr);
    EXPECT_FALSE(member->IsPlaying()) << "a member plays with its bank only";
    // The member was made after set-up and PageOf isn't used here, so the callback itself made it
    // current: the click selects it though it starts nothing.
    EXPECT_EQ(walker->current, member->owner) << "still the current node";

    for (cSound *s : {alone, static_cast<cSound *>(b)}) {
        // The first click starts the sound and the second, on the same node, stops it.
        SoundWalkerCallback(s->owner, WALKER_DOUBLE_CLICK, 0, nullptr);
        EXPECT_TRUE(s->IsPlaying());
        SoundWalkerCallback(s->owner, WALKER_DOUBLE_CLICK, 0, nullptr);
        EXPECT_FALSE(s->IsPlaying());
        // A paused one is stopped, not resumed.
        ASSERT_TRUE(s->Start());
        s->Pause();
        SoundWalkerCallback(s->owner, WALKER_DOUBLE_CLICK, 0, nullptr);
        EXPECT_FALSE(s->IsPlaying());
        EXPECT_FALSE(s->IsPaused());
    }
    // A started member stops its play only through its bank.
    ASSERT_TRUE(member->Start());
    SoundWalkerCallback(member->owner, WALKER_DOUBLE_CLICK, 0, nullptr);
    EXPECT_TRUE(member->IsPlaying());
    member->Stop();
}

TEST_F(SoundWalkerTest, TheListenerAndGroupPagesAndNothingForAcoustics)
{
    auto *ear = reinterpret_cast<T_SOUND_RESOURCE *>(CreateResource(&_SoundManager.listeners, "Ear", nullptr, 0));
    ASSERT_NE(ear, nullptr);
    auto *l = static_cast<T_SOUND_LISTENER *>(ear->object);
    l->position = {1.0f, 2.0f, 3.0f};
    l->velocity = {0.5f, 0.0f, 0.0f};
    // The test sets no direction, so 0, 0, 1 is what a new listener starts with.
    EXPECT_EQ(PageOf(ear), "\nLocal Spat Position : x=1.000000 y=2.000000 z=3.000000"
                           "\nLocal Spat Direction : x=0.000000 y=0.000000 z=1.000000"
                           "\nVelocity : x=0.500000 y=0.000000 z=0.000000");
    auto *group = reinterpret_cast<T_SOUND_RESOURCE *>(CreateResource(&_SoundManager.groups, "Band", nullptr, 0));
    ASSERT_NE(group, nullptr);
    auto *g = static_cast<T_SOUND_GROUP *>(group->object);
    // Element 12 comes out as the x of the position and element 10 as the z of the direction.
    g->matrix.m[12] = 4.0f;
    g->matrix.m[10] = 1.0f;
    EXPECT_EQ(PageOf(group), "\nPosition : x=4.000000 y=0.000000 z=0.000000"
                             "\nDirection : x=0.000000 y=0.000000 z=1.000000");
    auto *hall = reinterpret_cast<T_SOUND_RESOURCE *>(CreateResource(&_SoundManager.acoustics, "Hall", nullptr, 0));
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(PageOf(hall), "");
    // The walkers are on the four lists, never on the acoustics.
    for (t_List *list : {&_SoundManager.snds, &_SoundManager.banks, &_SoundManager.listeners, &_SoundManager.groups}) {
        EXPECT_EQ(list->walker, SoundWalkerCallback) << list->node.name;
    }
    EXPECT_NE(_SoundManager.acoustics.walker, SoundWalkerCallback);
}

TEST_F(SoundWalkerTest, TheVoiceSummaryOfTheResourcesRoot)
{
    // The font mode is global, so it is put back before the recorded pieces are returned.
    const auto summary = [] {
        const uint32_t mode = _FontBase.mode;
        SetFontMode(0);
        PrepareTextBuffer();
        SetClip(0, 0, 640, 600);
        SetConsoleXY(10, 0);
        PrintSoundVoices();
        SetFontMode(mode);
        return Pieces();
    };
    // No played sounds: the two headings follow each other, the second 300 pixels right.
    Sample("Quiet", 4410 * 4, 44100, 4);
    std::vector<inttest::Recorded> p = summary();
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[0].text, "N free voices\t: " + std::to_string(_SoundManager.freecount) + "\n");
    EXPECT_EQ(p[1].text, "\nPlayed Sounds: \n");
    EXPECT_EQ(p[2].text, "\nStopped Sounds: \n");
    EXPECT_EQ(p[2].x, p[1].x + 300);
    EXPECT_EQ(p[2].y, p[1].y);
    // "Quiet" was never started, so it is listed as stopped; 255 is the priority of a sound whose
    // priority nobody set.
    EXPECT_EQ(p[3].text, "\t 0 : Sample - Priority: 255\n");

    auto *bank = reinterpret_cast<T_SOUND_RESOURCE *>(CreateResource(&_SoundManager.banks, "Trio", nullptr, 0));
    auto *b = static_cast<cSoundBank *>(bank->object);
    for (const char *name : {"T1", "T2", "T3"}) {
        b->AddSound(SoundOf(Sample(name, 4410 * 4, 44100, 4)));
    }
    // The members last a tenth of a second; without the loop the bank could end before the summary
    // is printed.
    b->SetLoop(true);
    ASSERT_TRUE(b->Start());
    std::string all;
    for (const inttest::Recorded &r : summary()) {
        all += r.text;
    }
    // The bank takes one line with its three voices counted on it. The pieces are joined because
    // the check spans a heading and the line after it.
    EXPECT_TRUE(Has(all, "\nPlayed Sounds: \n\t 0 : Bank 3 Voices - Priority: 255\n")) << all;
    b->Stop();
}

TEST_F(SoundWalkerTest, NothingHappensWhileTheWindowIsClosed)
{
    cSound *s = SoundOf(Sample("Closed", 44100 * 4, 44100, 4));
    SendWindowMessage(SoundWalkerWindow(), 0, ACT_TERMINATE, nullptr);
    ASSERT_EQ(SoundWalkerWindow(), nullptr);
    // With no window the callback returns 0 and leaves the sound as it was.
    EXPECT_EQ(SoundWalkerCallback(s->owner, WALKER_DOUBLE_CLICK, 0, nullptr), 0);
    EXPECT_FALSE(s->IsPlaying());
}

}  // namespace
