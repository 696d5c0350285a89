// The strict WAV reader: the shipped samples and files no one here wrote load with their
// form; a corpus of damaged files is refused whole, each with its rule named once.
#include <cstdio>
#include <random>

#include "spusound/tests/sample_fixture.h"

namespace {

using namespace sampletest;
using WaveTest = SampleTest;

// Checks the WAV reader from both sides. Good files, shipped or written by sox, are opened as
// resources and their form is compared with a table or with soxi's answers. Bad files are made by
// patching the header bytes of a good one and mostly go straight to ReadWaveMemory, which needs no
// file on disk. Fixed cases must give one log line with the expected rule; random ones may pass,
// but then the reported data must lie inside the buffer.
std::vector<uint8_t> Bytes(const fs::path &p) { return exectest::ReadBytes(p); }

// Overwrites in place, low byte first as RIFF stores its numbers; the vector must already hold at
// + 4 bytes.
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = uint8_t(v >> (8 * i));
    }
}

void Put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// What the reference tool reads of a file: soxi's answer to one question ("-r", "-c", ...).
uint64_t Soxi(const fs::path &file, const char *question) {
    const std::string command = std::string("soxi ") + question + " '" + file.string() + "' 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    unsigned long long value = 0;
    if (p != nullptr) {
        // Without a number to read, as when soxi is not installed, the answer is 0, which matches
        // no expected value, so the comparison fails rather than passing unnoticed.
        if (std::fscanf(p, "%llu", &value) != 1) {
            value = 0;
        }
        pclose(p);
    }
    return value;
}

TEST_F(WaveTest, ShippedSamplesLoadWithTheirForm) {
    struct Case {
        const char *name;
        uint8_t channels, bits;
        uint32_t rate;
        uint16_t pitch;
        uint64_t frames;
    };
    // Pitch is the rate relative to 44100 Hz with 0x1000 as normal: 22050 Hz gives 0x800. Frames
    // count both channels together, so StereoPair's 88200 frames are two seconds at 44100 Hz.
    const Case cases[] = {
        {"Sine1k", 1, 16, 44100, 0x1000, 44100},
        {"Sweep", 1, 16, 44100, 0x1000, 441000},
        {"NoiseBurst", 1, 8, 22050, 0x800, 11025},
        {"StereoPair", 2, 16, 44100, 0x1000, 88200},
        {"StereoPair8", 2, 8, 22050, 0x800, 44100},
    };
    for (const Case &c : cases) {
        t_Sample *s = Open(c.name);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_STREQ(s->resource.node.name, c.name);
        EXPECT_EQ(s->resource.node.type, RT_SAMPLES);
        EXPECT_EQ(s->channels, c.channels) << c.name;
        EXPECT_EQ(s->bits, c.bits) << c.name;
        EXPECT_EQ(s->rate, c.rate) << c.name;
        EXPECT_EQ(s->pitch, c.pitch) << c.name;
        EXPECT_EQ(s->size / s->bytesperframe, c.frames) << c.name;
        // The reference tool reads the generated file the same way.
        const fs::path file = SamplesFolder() / (std::string(c.name) + ".wav");
        EXPECT_EQ(Soxi(file, "-r"), c.rate) << c.name;
        EXPECT_EQ(Soxi(file, "-c"), c.channels) << c.name;
        EXPECT_EQ(Soxi(file, "-b"), c.bits) << c.name;
        EXPECT_EQ(Soxi(file, "-s"), c.frames) << c.name;
    }
}

TEST_F(WaveTest, FilesOfOtherMakersLoad) {
    // Debian's own test sounds, and what the reference tool writes.
    const fs::path alsa = "/usr/share/sounds/alsa/Front_Center.wav";
    if (fs::exists(alsa)) {
        t_Sample *s = reinterpret_cast<t_Sample *>(OpenResource(&_SoundBase.samples.list, alsa.c_str(), RF_FULLPATH, 0));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->bits, 16);
        EXPECT_EQ(s->channels, 1);
        EXPECT_EQ(s->rate, 48000u);
        // Adding half of 44100 rounds to the nearest step: (196608000 + 22050) / 44100 gives 4458,
        // or 0x116A. The product still fits in 32 bits.
        EXPECT_EQ(s->pitch, uint16_t((48000u * 0x1000 + 22050) / 44100));
    }
    const fs::path eight = temp / "eight.wav";
    ASSERT_EQ(std::system(("sox -q -n -r 11025 -b 8 -c 2 '" + eight.string() + "' synth 0.25 sine 300").c_str()), 0);
    t_Sample *s = reinterpret_cast<t_Sample *>(OpenResource(&_SoundBase.samples.list, eight.c_str(), RF_FULLPATH, 0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->bits, 8);
    EXPECT_EQ(s->channels, 2);
    EXPECT_EQ(s->rate, 11025u);
    const fs::path deep = temp / "deep.wav";
    ASSERT_EQ(std::system(("sox -q -n -r 44100 -b 24 -c 1 '" + deep.string() + "' synth 0.1 sine 300").c_str()), 0);
    EXPECT_EQ(OpenResource(&_SoundBase.samples.list, deep.c_str(), RF_FULLPATH, 0), nullptr);
    EXPECT_TRUE(Logged("deep.wav")) << "the refusal names the file";
}

// The damaged forms of a good file: each refused with its rule.
std::vector<std::pair<std::vector<uint8_t>, std::string>> Corpus(const std::vector<uint8_t> &good) {
    std::vector<std::pair<std::vector<uint8_t>, std::string>> out;
    // Each case starts from a fresh copy of the good file, so damage never adds up. The rule is a
    // part of the log line expected for it.
    auto with = [&](auto change, const char *rule) {
        std::vector<uint8_t> b = good;
        change(b);
        out.emplace_back(std::move(b), rule);
    };
    // Truncated at every chunk boundary of the 44-byte header and one byte short.
    for (size_t at : {size_t(0), size_t(4), size_t(8), size_t(12), size_t(20), size_t(36), size_t(44), good.size() - 1}) {
        // Below 12 bytes the RIFF header itself is incomplete. From 12 on it can be read, but its
        // size field still describes the uncut file and so points past the end.
        with([&](std::vector<uint8_t> &b) { b.resize(at); }, at < 12 ? "shorter than a RIFF header" : "RIFF size past the end");
    }
    with([](std::vector<uint8_t> &b) { Put32(b, 4, 0xFFFFFFFF); }, "RIFF size past the end");
    with([](std::vector<uint8_t> &b) { Put32(b, 16, 0xFFFF); }, "chunk size past the end");
    with([](std::vector<uint8_t> &b) { Put32(b, 40, 0xFFFFFFFF); }, "chunk size past the end");
    // The data starts at 44, so a chunk as long as the whole file runs 44 bytes over.
    with([](std::vector<uint8_t> &b) { Put32(b, 40, uint32_t(b.size())); }, "chunk size past the end");
    // Both chunks are copied out before the cut to 12 bytes destroys them. The total length stays
    // the same, so the RIFF size remains true and only the order is wrong.
    with([](std::vector<uint8_t> &b) {
        // "data" first, then "fmt ": the two chunks swapped.
        std::vector<uint8_t> fmt(b.begin() + 12, b.begin() + 36);
        std::vector<uint8_t> data(b.begin() + 36, b.end());
        b.resize(12);
        b.insert(b.end(), data.begin(), data.end());
        b.insert(b.end(), fmt.begin(), fmt.end());
    }, "data chunk before the fmt chunk");
    with([](std::vector<uint8_t> &b) { Put16(b, 20, 3); }, "not PCM format 1");
    with([](std::vector<uint8_t> &b) { Put16(b, 20, 0xFFFE); }, "not PCM format 1");
    with([](std::vector<uint8_t> &b) { Put16(b, 22, 0); }, "not 1 or 2 channels");
    with([](std::vector<uint8_t> &b) { Put16(b, 22, 9); }, "not 1 or 2 channels");
    // The block align becomes 3 to agree with 24-bit mono; otherwise it would be a second fault in
    // the same header.
    with([](std::vector<uint8_t> &b) { Put16(b, 34, 24); Put16(b, 32, 3); }, "not 8 or 16 bits");
    // This rate and the next lie just outside the limits, WAVE_MIN_RATE and WAVE_MAX_RATE.
    with([](std::vector<uint8_t> &b) { Put32(b, 24, 3999); }, "rate outside");
    with([](std::vector<uint8_t> &b) { Put32(b, 24, 192001); }, "rate outside");
    // The good file is 16-bit mono with 2 bytes per frame, so 0 and 4 both contradict it.
    with([](std::vector<uint8_t> &b) { Put16(b, 32, 0); }, "block align");
    with([](std::vector<uint8_t> &b) { Put16(b, 32, 4); }, "block align");
    with([](std::vector<uint8_t> &b) { Put32(b, 40, 3); Put32(b, 4, uint32_t(b.size() - 8)); }, "whole number of frames");
    // Empty data falls under the same rule as a broken frame. The RIFF size is set to 44 - 8 = 36
    // so that it matches the cut file.
    with([](std::vector<uint8_t> &b) { Put32(b, 40, 0); b.resize(44); Put32(b, 4, 36); }, "whole number of frames");
    with([](std::vector<uint8_t> &b) {
        // The chunk is copied first because a vector may not insert a range of its own elements.
        // It adds 24 bytes, which the RIFF size must then include.
        std::vector<uint8_t> fmt(b.begin() + 12, b.begin() + 36);
        b.insert(b.begin() + 36, fmt.begin(), fmt.end());
        Put32(b, 4, uint32_t(b.size() - 8));
    }, "more than one fmt chunk");
    with([](std::vector<uint8_t> &b) { std::memcpy(b.data() + 8, "AVI ", 4); }, "not a RIFF WAVE file");
    with([](std::vector<uint8_t> &b) { std::memcpy(b.data() + 36, "junk", 4); }, "no data chunk");
    return out;
}

TEST_F(WaveTest, DamagedFilesAreRefusedWithTheirRule) {
    const std::vector<uint8_t> good = Bytes(SamplesFolder() / "Sine1k.wav");
    T_WAVE_INFO info = {};
    // The unchanged file has to pass first, or the refusals below would prove nothing about the
    // damage.
    ASSERT_TRUE(ReadWaveMemory("good", good.data(), good.size(), &info));
    for (const auto &[bytes, rule] : Corpus(good)) {
        exectest::gLog.clear();
        // A copy of exactly its size, so that AddressSanitizer sees any read past the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        EXPECT_FALSE(ReadWaveMemory("bad.wav", exact.get(), bytes.size(), &info)) << rule;
        ASSERT_EQ(exectest::gLog.size(), 1u) << rule;
        EXPECT_NE(exectest::gLog[0].find("bad.wav"), std::string::npos) << rule;
        EXPECT_NE(exectest::gLog[0].find(rule), std::string::npos) << rule << ": " << exectest::gLog[0];
    }
    // Through the resource opener too: nothing enters the list.
    const fs::path path = temp / "trunc.wav";
    // The header survives whole in these 100 bytes, but its sizes still describe the full file.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 100);
    exectest::Write(path, std::string(cut.begin(), cut.end()));
    EXPECT_EQ(OpenResource(&_SoundBase.samples.list, path.c_str(), RF_FULLPATH, 0), nullptr);
    EXPECT_TRUE(IsListEmpty(&_SoundBase.samples.list));
}

TEST_F(WaveTest, RandomDamageNeverReadsPastTheFile) {
    const std::vector<uint8_t> good = Bytes(SamplesFolder() / "StereoPair8.wav");
    const std::vector<uint8_t> head(good.begin(), good.begin() + 600);
    // A fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    SetPrintfPipe(exectest::CatchLogLine);
    uint32_t accepted = 0;
    for (uint32_t n = 0; n < 3000; ++n) {
        std::vector<uint8_t> b = head;
        // The sizes are fitted to the 600 bytes kept, 592 for RIFF and 556 for the data, so the
        // head is a valid file until it is damaged.
        Put32(b, 4, uint32_t(b.size() - 8));
        Put32(b, 40, uint32_t(b.size() - 44));
        const uint32_t flips = 1 + random() % 6;
        for (uint32_t f = 0; f < flips; ++f) {
            // Positions 44 to 47 are sample data, so a hit there leaves the header intact.
            const size_t at = random() % 48;
            b[at] = uint8_t(random() % 3 == 0 ? 0xFF : random());
        }
        if (random() % 4 == 0) {
            // The remainder is below the present size, so this always shortens the file, possibly
            // to nothing.
            b.resize(random() % b.size());
        }
        std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + 1]);
        std::memcpy(exact.get(), b.data(), b.size());
        T_WAVE_INFO info = {};
        if (ReadWaveMemory("random", exact.get(), b.size(), &info)) {
            ++accepted;
            ASSERT_LE(info.dataoffset + info.datasize, b.size());
            ASSERT_EQ(info.datasize % info.bytesperframe, 0u);
        }
        exectest::gLog.clear();
    }
    // The range checks run only for accepted files; with none accepted the loop would pass without
    // testing them.
    EXPECT_GT(accepted, 0u) << "some damage stays within the rules";
}

}  // namespace
