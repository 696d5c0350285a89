// What the sound tests share: a small source pool for the whole process (4 sources),
// the exec pieces the manager stands on, a loopback device whose mix the tests read,
// tones made in memory, and child runs for cases that need another library set-up.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/tests/testing.h"
#include "exec/execbase.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "platform/audio/audio.h"
#include "sound/sound.h"

namespace soundtest {

namespace fs = std::filesystem;
namespace audio = platform::audio;

constexpr uint32_t kRate = 44100;   // Hz, of the loopback mix and the tones
constexpr const char *kSmallPool = "[general]\nsources = 4\n";

// A child run brings its own library set-up on its command line.
inline bool IsChild() { return std::getenv("ZVX_SOUND_CHILD") != nullptr; }

// Before main, so before any call reaches the library.
inline const bool kPoolConfigured = IsChild() || audio::UseConfigText(kSmallPool);

// Runs one test of this program in a fresh process (child tests are named DISABLED_ so
// that only their parent runs them) with the environment assignments given; true when
// exactly that one test ran and passed.
inline bool RunChild(const std::string &test, const std::string &environment) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path out = exectest::UniqueTempFolder("child") / "out.txt";
    const std::string command = environment + " ZVX_SOUND_CHILD=1 '" + self.string() +
                                "' --gtest_also_run_disabled_tests --gtest_filter=" + test + " > '" + out.string() +
                                "' 2>&1";
    const bool passed = std::system(command.c_str()) == 0 &&
                        exectest::Read(out).find("[  PASSED  ] 1 test.") != std::string::npos;
    exectest::RemoveTempFolder(out.parent_path());
    return passed;
}

// Holds a child test back when it is asked for without its parent's set-up.
#define SOUND_CHILD_ONLY()                                        \
    if (!soundtest::IsChild()) {                                  \
        GTEST_SKIP() << "runs in a child process of its parent";  \
    }

inline std::vector<int16_t> Tone(float hz, float amplitude, uint32_t frames) {
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        pcm[i] = int16_t(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * hz * i / kRate)));
    }
    return pcm;
}

inline double Rms(const std::vector<int16_t> &mix) {
    double sum = 0.0;
    for (int16_t s : mix) {
        sum += double(s) * s;
    }
    return mix.empty() ? 0.0 : std::sqrt(sum / double(mix.size())) / 32768.0;
}

// A caught log line, its line end aside.
inline bool HasLine(const std::string &line) {
    for (std::string l : exectest::gLog) {
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) {
            l.pop_back();
        }
        if (l == line) {
            return true;
        }
    }
    return false;
}

// The description of a mono 16-bit tone whose PCM the sample takes over.
inline T_SOUND_FILE_INFO ToneInfo(float hz, float amplitude, uint32_t frames) {
    const std::vector<int16_t> pcm = Tone(hz, amplitude, frames);
    T_SOUND_FILE_INFO info = {};
    info.kind = SOUND_SAMPLE;
    info.datasize = frames * 2;
    info.frequency = kRate;
    info.framesize = 2;
    info.bits = 16;
    info.format = audio::FORMAT_MONO16;
    info.data = static_cast<uint8_t *>(AllocMem(info.datasize));
    CopyMem(pcm.data(), info.data, info.datasize);
    return info;
}

// Exec resources and the time registry, the log caught; Start() brings the manager up,
// by default on a loopback device. Everything goes down again at the end.
class SoundTest : public testing::Test {
protected:
    void SetUp() override {
        root = exectest::UniqueTempFolder("sound");
        InitResourceSystem(exectest::Sys(root).c_str());
        if (_ExecBase.usertime.head == nullptr) {
            InitList(&_ExecBase.usertime, "UserTime", nullptr, 0);
        }
        exectest::CatchLog();
        _ExecBase.lastfileerror = 0;
    }
    void TearDown() override {
        if (started) {
            // Debug builds log an error left pending by a pass: none may be.
            if (_SoundManager.totalsources > 0) {
                for (const std::string &l : exectest::gLog) {
                    EXPECT_EQ(l.find("cSoundManager::Update"), std::string::npos) << l;
                }
            }
            _SoundManager.Release();
        }
        audio::SetLoopbackMode(nullptr);
        audio::HideEfxEntryPoint(nullptr);
        audio::HideDeviceExtension(nullptr);
        SetPrintfPipe(nullptr);
        CloseResourceSystem();
        exectest::RemoveTempFolder(root);
    }
    void Start(bool loopback = true, uint32_t device = 0, uint32_t ram = SOUND_RAM_DEFAULT) {
        if (loopback) {
            wav = root / "mix.wav";
            ASSERT_TRUE(audio::SetLoopbackMode(wav.c_str(), kRate, 1));
        }
        _SoundManager.Init(ram, device);
        started = true;
    }
    // A locked tone in "Snds"; its sound, or null.
    cSound *MakeTone(const char *name, float hz = 440.0f, float amplitude = 0.8f, uint32_t frames = kRate) {
        T_SOUND_FILE_INFO info = ToneInfo(hz, amplitude, frames);
        T_RESOURCE *r = CreateResource(&_SoundManager.snds, name, &info,
                                       uint16_t(SND_RAM_AT_LOCK | SND_FREE_PCM | SND_RAM_FREE_AT_UNLOCK | RF_LOCKONADD));
        return r != nullptr ? static_cast<cSound *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object) : nullptr;
    }
    // Mixes frames and returns them.
    std::vector<int16_t> Render(uint32_t frames) {
        std::vector<int16_t> mix(frames);
        EXPECT_TRUE(audio::RenderLoopback(frames, mix.data()));
        return mix;
    }

    fs::path root;
    fs::path wav;
    bool started = false;
};

}  // namespace soundtest
