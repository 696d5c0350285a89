// What the tests of files, streams, banks and groups share: sox and soxi at test time,
// the Debian sample files, sounds opened from files into "Snds", and renders driven by
// the update pass the way the control pass drives it.
#pragma once
#include "sound_fixture.h"

#include <cstdio>

namespace soundtest {

const fs::path kAlsaSounds = "/usr/share/sounds/alsa";
const fs::path kPythonAudio = "/usr/lib/python3.11/test/audiodata";
constexpr uint32_t kPass = kRate / 60;   // frames mixed per update pass

// Runs sox (or soxi) with the arguments; true when it succeeded.
inline bool Sox(const std::string &arguments) {
    return std::system((arguments + " > /dev/null 2>&1").c_str()) == 0;
}

// What a sox command writes on both outputs; nothing is written beside its files.
inline std::string SoxOutput(const std::string &arguments) {
    std::string text;
    if (FILE *pipe = popen((arguments + " 2>&1").c_str(), "r")) {
        char chunk[512];
        for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) {
            text.append(chunk, n);
        }
        pclose(pipe);
    }
    return text;
}

inline double SoxiSeconds(const fs::path &file) {
    const std::string text = SoxOutput("soxi -D '" + file.string() + "'");
    return text.empty() ? -1.0 : std::stod(text);
}

// The value of one line of "sox FILE -n [EFFECTS] stat" (EFFECTS such as "trim 0.3 0.5"),
// -1 when missing.
inline double SoxStat(const fs::path &file, const char *label, const std::string &effects = "") {
    const std::string stat = SoxOutput("sox '" + file.string() + "' -n " + effects + " stat");
    const size_t at = stat.find(label);
    return at == std::string::npos ? -1.0 : std::stod(stat.substr(stat.find(':', at) + 1));
}

inline void WriteBytes(const fs::path &p, const std::vector<uint8_t> &bytes) {
    exectest::Write(p, std::string(bytes.begin(), bytes.end()));
}

class FileTest : public SoundTest {
protected:
    // A file opened into "Snds" and locked (Sound Ram at lock, PCM dropped after the upload).
    cSound *Open(const fs::path &file) {
        T_RESOURCE *r = OpenResource(&_SoundManager.snds, file.c_str(),
                                     uint16_t(SND_RAM_AT_LOCK | SND_FREE_PCM | SND_RAM_FREE_AT_UNLOCK | RF_LOCKONADD |
                                              RF_FULLPATH),
                                     0);
        return r != nullptr ? static_cast<cSound *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object) : nullptr;
    }
    // Passes of kPass frames, each followed by the update pass, until the sound stops or
    // the time runs out; the mix of them all.
    std::vector<int16_t> RenderUntilStopped(cSound *sound, double seconds, uint32_t channels = 1) {
        std::vector<int16_t> mix;
        const auto passes = uint32_t(seconds * kRate / kPass) + 1;
        for (uint32_t i = 0; i < passes && sound->IsPlaying(); ++i) {
            std::vector<int16_t> block(kPass * channels);
            EXPECT_TRUE(audio::RenderLoopback(kPass, block.data()));
            mix.insert(mix.end(), block.begin(), block.end());
            _SoundManager.Update();
        }
        return mix;
    }
    // Passes of kPass frames, each followed by the update pass, for the time given; the
    // step, when given, runs before each pass with the pass's number.
    template <typename Step>
    void RenderPasses(double seconds, Step step) {
        const auto passes = uint32_t(seconds * kRate / kPass);
        for (uint32_t i = 0; i < passes; ++i) {
            step(i);
            _SoundManager.Update();
            EXPECT_TRUE(audio::RenderLoopback(kPass));
        }
    }
    void RenderPasses(double seconds) {
        RenderPasses(seconds, [](uint32_t) {});
    }
    fs::path Made(const std::string &name) { return root / name; }
};

}  // namespace soundtest
