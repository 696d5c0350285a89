// The output layer: the loopback mix in a WAV file measured with sox, its determinism,
// the reverb and filter entry points all or nothing, and the seams that hide one or the
// extension and count the calls.
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace audio = platform::audio;
namespace fs = std::filesystem;

namespace {

// Exercises the audio layer through loopback devices, so no sound hardware is needed for the
// mixing and effect tests. RenderTone plays a generated sine and renders it to a WAV file, which
// is then measured with the sox tool or compared byte for byte. The local Loopback struct switches
// the mode on, opens the device and makes its context current, then undoes this in reverse, so a
// file may be examined only after that object is gone. The hidden names and call counters are
// process-wide, so tests restore the names and compare counter differences.
constexpr uint32_t kRate = 44100;   // Hz

// The random number keeps parallel or repeated runs from writing to the same file.
fs::path TempFile(const std::string &name) {
    return fs::path(testing::TempDir()) / ("zvx_audio_" + name + "_" + std::to_string(std::random_device()()) + ".wav");
}

// One value of `sox file -n stat`, e.g. "Rough   frequency"; NaN when missing.
double SoxStat(const fs::path &wav, const std::string &label) {
    const fs::path out = fs::path(wav).replace_extension(".txt");
    // sox prints its statistics on the error stream, so that stream has to be sent to the file
    // too.
    const std::string command = "sox '" + wav.string() + "' -n stat > '" + out.string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
        return std::nan("");
    }
    double value = std::nan("");
    {
        std::ifstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            // Matches only at the start of a line, so the label must have exactly the spacing sox
            // prints. The number is whatever follows the colon.
            if (line.rfind(label, 0) == 0) {
                value = std::stod(line.substr(line.find(':') + 1));
            }
        }
    }
    fs::remove(out);
    return value;
}

std::vector<int16_t> Tone(float hz, float amplitude, uint32_t frames) {
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        // Amplitude is a fraction of full scale: 0.8 gives peaks near 26214. Values up to 1 fit in
        // 16 bits.
        pcm[i] = int16_t(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * hz * i / kRate)));
    }
    return pcm;
}

// A loopback device with a current context, closed (and its file finished) on scope exit.
struct Loopback {
    explicit Loopback(const fs::path &wav) {
        // The mode has to be set before OpenDevice, which decides there which kind of device to
        // make. EXPECT is used because ASSERT returns from the function, which a constructor does
        // not allow.
        EXPECT_TRUE(audio::SetLoopbackMode(wav.c_str(), kRate, 1));
        device = audio::OpenDevice(nullptr);
        context = audio::CreateContext(device);
        audio::MakeContextCurrent(context);
    }
    ~Loopback() {
        audio::MakeContextCurrent(nullptr);
        audio::DestroyContext(context);
        // Closing the device completes the WAV file and moves it to its final name. The mode is
        // switched off last, so later tests do not inherit it.
        audio::CloseDevice(device);
        audio::SetLoopbackMode(nullptr);
    }
    audio::Device *device = nullptr;
    audio::Context *context = nullptr;
};

// Plays one second of the tone at the gain and pitch and mixes half a second of it.
void RenderTone(const fs::path &wav, float gain, float pitch, std::vector<int16_t> *mix = nullptr) {
    Loopback loop(wav);
    // A failed ASSERT leaves only this function, not the test that called it.
    ASSERT_NE(loop.context, nullptr);
    const std::vector<int16_t> pcm = Tone(440.0f, 0.8f, kRate);
    uint32_t buffer = 0;
    audio::GenBuffers(1, &buffer);
    audio::BufferData(buffer, audio::FORMAT_MONO16, pcm.data(), uint32_t(pcm.size() * 2), kRate);
    const uint32_t source = audio::GenSource();
    audio::Sourcei(source, audio::BUFFER, int32_t(buffer));
    // A relative source at its default position sits on the listener, so distance does not weaken
    // it and the level depends on the gain alone.
    audio::Sourcei(source, audio::SOURCE_RELATIVE, 1);
    audio::Sourcef(source, audio::GAIN, gain);
    audio::Sourcef(source, audio::PITCH, pitch);
    audio::SourcePlay(source);
    // At pitch 2 the source uses up 44100 frames of tone for these 22050 output frames, exactly
    // the second that was made, so the measured part contains no silence.
    std::vector<int16_t> out(kRate / 2);
    ASSERT_TRUE(audio::RenderLoopback(uint32_t(out.size()), out.data()));
    if (mix != nullptr) {
        *mix = out;
    }
    // The source goes first because a buffer still attached to a source cannot be deleted.
    audio::DeleteSource(source);
    audio::DeleteBuffers(1, &buffer);
}

}  // namespace

TEST(Loopback, ToneReachesTheFileAtItsFrequencyAndLevel) {
    struct Case {
        float pitch;
        double hz;
        const char *why;
    };
    const Case cases[] = {
        {1.0f, 440.0, "the tone as made"},
        {2.0f, 880.0, "pitch 2 doubles the frequency"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path wav = TempFile("tone");
        RenderTone(wav, 0.5f, c.pitch);
        ASSERT_TRUE(fs::exists(wav));
        EXPECT_NEAR(SoxStat(wav, "Rough   frequency"), c.hz, c.hz * 0.01);
        // The RMS of a sine is its peak over the square root of 2, so 0.8 x 0.5 gives about 0.283.
        // The allowed 0.5 dB is roughly 6 percent.
        const double expected = 0.8 * 0.5 / std::sqrt(2.0);
        EXPECT_NEAR(20.0 * std::log10(SoxStat(wav, "RMS     amplitude") / expected), 0.0, 0.5);
        fs::remove(wav);
    }
}

TEST(Loopback, MixesTheSameBytesEveryTime) {
    std::vector<int16_t> first, second;
    const fs::path a = TempFile("a"), b = TempFile("b");
    RenderTone(a, 0.7f, 1.0f, &first);
    RenderTone(b, 0.7f, 1.0f, &second);
    EXPECT_EQ(first, second);
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    const std::string ba((std::istreambuf_iterator<char>(fa)), {}), bb((std::istreambuf_iterator<char>(fb)), {});
    // 44 header bytes and 22050 mono frames of 2 bytes make 44144.
    EXPECT_EQ(ba.size(), 44u + kRate / 2 * 2);
    EXPECT_EQ(ba, bb);
    fs::remove(a);
    fs::remove(b);
}

TEST(Loopback, RenderWithoutLoopbackDeviceFails) {
    audio::MakeContextCurrent(nullptr);
    EXPECT_FALSE(audio::RenderLoopback(16));
}

TEST(Efx, EntryPointsAllOrNothing) {
    const fs::path wav = TempFile("efx");
    Loopback loop(wav);
    ASSERT_TRUE(audio::DeviceHasExtension(loop.device, "ALC_EXT_EFX"));
    EXPECT_TRUE(audio::LoadEfx());
    const uint32_t filter = audio::GenFilter();
    EXPECT_NE(filter, 0u);
    // The type has to be set first: a new filter is of the null type, which has no gain to set.
    audio::Filteri(filter, audio::FILTER_TYPE, audio::FILTER_LOWPASS);
    audio::Filterf(filter, audio::LOWPASS_GAIN, 0.25f);
    EXPECT_FLOAT_EQ(audio::GetFilterf(filter, audio::LOWPASS_GAIN), 0.25f);
    audio::DeleteFilter(filter);

    // The last row of the table, so LoadEfx must reach the end of its loop to notice it is
    // missing.
    audio::HideEfxEntryPoint("alGetAuxiliaryEffectSlotfv");
    EXPECT_FALSE(audio::LoadEfx());
    EXPECT_FALSE(audio::EfxLoaded());
    audio::HideEfxEntryPoint(nullptr);
    EXPECT_TRUE(audio::LoadEfx());
    // Nothing was rendered, so there is normally no file here; removing a missing one is not an
    // error.
    fs::remove(wav);
}

TEST(Efx, SeamsHideAnExtensionAndCountWhatReachesTheLibrary) {
    const fs::path wav = TempFile("seams");
    Loopback loop(wav);
    audio::HideDeviceExtension("ALC_EXT_EFX");
    EXPECT_FALSE(audio::DeviceHasExtension(loop.device, "ALC_EXT_EFX"));
    audio::HideDeviceExtension(nullptr);
    EXPECT_TRUE(audio::DeviceHasExtension(loop.device, "ALC_EXT_EFX"));

    ASSERT_TRUE(audio::LoadEfx());
    const uint32_t slot = audio::GenEffectSlot();
    const uint32_t effect = audio::GenEffect();
    const audio::EfxCalls before = audio::CountEfxCalls();
    audio::Effecti(effect, audio::EFFECT_TYPE, audio::EFFECT_REVERB);
    audio::Effectf(effect, audio::REVERB_DECAY_TIME, 3.0f);
    audio::EffectSloti(slot, audio::EFFECTSLOT_EFFECT, int32_t(effect));
    EXPECT_FLOAT_EQ(audio::GetEffectf(effect, audio::REVERB_DECAY_TIME), 3.0f);
    audio::EffectSloti(slot, audio::EFFECTSLOT_EFFECT, audio::EFFECT_NULL);
    audio::EffectSloti(slot, 0x0003, 1);   // the send-auto switch loads no effect
    const audio::EfxCalls after = audio::CountEfxCalls();
    EXPECT_EQ(after.effectparameters - before.effectparameters, 2u);
    EXPECT_EQ(after.slotloads - before.slotloads, 2u);

    audio::HideEfxEntryPoint("alEffectf");
    EXPECT_FALSE(audio::LoadEfx());
    // The effect still exists but the pointer is null, so neither the library nor the counter is
    // reached.
    audio::Effectf(effect, audio::REVERB_DECAY_TIME, 1.0f);
    EXPECT_EQ(audio::CountEfxCalls().effectparameters, after.effectparameters) << "a missing entry point is not called";
    audio::HideEfxEntryPoint(nullptr);
    ASSERT_TRUE(audio::LoadEfx());
    audio::DeleteEffect(effect);
    audio::DeleteEffectSlot(slot);
    // The library keeps the first error until it is read, so this one check covers the AL calls of
    // the whole test.
    EXPECT_EQ(audio::GetError(), audio::NO_ERROR);
    fs::remove(wav);
}

TEST(Devices, NullBackEndListsAnOutputDevice) {
    const char *names = audio::DeviceNameList();
    ASSERT_NE(names, nullptr);
    // The list ends at an empty name, so a first byte other than NUL means at least one device is
    // listed.
    EXPECT_NE(names[0], 0) << "run with ALSOFT_DRIVERS=null";
}
