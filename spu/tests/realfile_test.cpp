// A file no one here wrote, played through the mixer: Debian's 48 kHz speech sample keyed
// on and streamed, held against the reference tool's own resampling of it to 44,100 Hz.
#include <cstdint>
#include <fstream>
#include <iterator>

#include "spusound/tests/sample_fixture.h"

namespace {

using namespace sampletest;
using RealFileTest = SampleTest;

const fs::path kSpeech = "/usr/share/sounds/alsa/Front_Center.wav";

// The reference tool's resampling of the file to the rate its pitch plays it at (the 16-bit
// pitch word holds 48,000 / 44,100 to 1/4,096), as raw 16-bit frames scaled to 1.
std::vector<float> Reference(const fs::path &folder, uint16_t pitch) {
    const fs::path raw = folder / "reference.raw";
    const double rate = 48000.0 * SPU_NORMAL_PITCH / pitch;
    const std::string command = "sox -q '" + kSpeech.string() + "' -r " + std::to_string(rate) +
                                " -t raw -e signed -b 16 -c 1 '" + raw.string() + "'";
    std::vector<float> out;
    if (std::system(command.c_str()) != 0) {
        return out;
    }
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto v = int16_t(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1])) << 8);
        out.push_back(float(v) / 32768.0f);
    }
    return out;
}

// The normalised correlation of the two over the reference's length.
double Correlation(const std::vector<float> &a, const std::vector<float> &b) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < b.size() && i < a.size(); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

TEST_F(RealFileTest, DebiansSpeechSamplePlaysAsTheReferenceToolResamplesIt) {
    if (!fs::exists(kSpeech)) {
        GTEST_SKIP() << kSpeech << " is not installed (alsa-utils)";
    }
    t_Sample *sample = reinterpret_cast<t_Sample *>(OpenResource(&_SoundBase.samples.list, kSpeech.c_str(), RF_FULLPATH, 0));
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->rate, 48000u);
    EXPECT_EQ(sample->pitch, uint16_t((48000u * SPU_NORMAL_PITCH + 22050) / 44100)) << "plays at its own speed";
    const std::vector<float> reference = Reference(temp, sample->pitch);
    ASSERT_GT(reference.size(), 44100u / 2) << "sox made no reference";
    const auto blocks = uint32_t((reference.size() + SPU_BLOCK_FRAMES - 1) / SPU_BLOCK_FRAMES);

    ASSERT_NE(KeyOnSample(sample), nullptr);
    const std::vector<float> whole = Pump(blocks + 2);
    EXPECT_GT(Correlation(whole, reference), 0.995) << "the same sound at the same place";
    EXPECT_NEAR(Rms(whole, 0), Rms(reference) * std::sqrt(double(reference.size()) / double(whole.size())),
                Rms(reference) * 0.02) << "at its own level";
    EXPECT_EQ(PlayList.count, 0u) << "it ended with the file";
    EXPECT_EQ(sample->flags & SMP_PLAYING, 0u);
    EXPECT_LT(Peak(std::vector<float>(whole.begin() + std::ptrdiff_t(reference.size()) + 2, whole.end())), 1e-4f)
        << "silence after its end";

    // The same file streamed through its ring: the same frames.
    auto *stream = reinterpret_cast<T_STREAM *>(OpenResource(&_SoundBase.streams.list, kSpeech.c_str(), RF_FULLPATH, 0));
    ASSERT_NE(stream, nullptr);
    EXPECT_LT(stream->sample.size, sample->size) << "a ring, not the file";
    ASSERT_NE(PlayStream(stream), nullptr);
    const std::vector<float> streamed = Pump(blocks + 2);
    EXPECT_EQ(streamed, whole);
    EXPECT_EQ(stream->sample.flags & SMP_PLAYING, 0u);
    EXPECT_EQ(PlayList.count, 0u);
}

}  // namespace
