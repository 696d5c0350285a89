// Sound files: Debian's sample WAV files read, played and measured against sox; fixtures
// made with sox as one table; Ogg descriptions; every truncation and random corruption
// refused with the designed error; saving; copies sharing one buffer.
#include "soundfile_fixture.h"

#include <algorithm>
#include <functional>
#include <cstring>
#include <random>

#include "exec/byteorder.h"

using namespace soundtest;

namespace {

// Reads sound files by way of ReadWaveFile, LoadSoundResource and Open(), and holds the results
// against sox and soxi as an independent reader. The manager runs on a loopback device from SetUp
// on, so a loaded sound can be played and its mix measured in the same test. Split, Join and
// WithChunk take a WAV image apart and rebuild it, which gives the tests files that sox would not
// write itself. Ownership depends on the way in: samples from ReadWaveFile are freed with FreeMem,
// holders from LoadSoundResource with DelSoundResource, and sounds from Open() are removed as
// resources or left to TearDown.
class SoundFile : public FileTest {
protected:
    // The base set-up comes first because Start() puts its mix file in the root folder and needs
    // the resource system running.
    void SetUp() override {
        FileTest::SetUp();
        Start();
    }
};

// Copies the bytes out as 16-bit samples; info.data still belongs to the caller afterwards.
std::vector<int16_t> Samples(const T_SOUND_FILE_INFO &info) {
    std::vector<int16_t> out(info.datasize / 2);
    std::memcpy(out.data(), info.data, out.size() * 2);
    return out;
}

struct Chunk {
    std::string identifier;
    std::vector<uint8_t> bytes;
};

// The chunks inside a RIFF WAVE image, in file order, pad bytes left out.
std::vector<Chunk> Split(const std::vector<uint8_t> &wav) {
    std::vector<Chunk> chunks;
    // The first 12 bytes are RIFF, its size and WAVE; after that, each chunk has an 8-byte header.
    // A tail shorter than a header ends the walk.
    for (size_t p = 12; p + 8 <= wav.size();) {
        // The size is used as it stands, so the image passed in must be whole, with every chunk's
        // bytes inside it.
        const uint32_t size = Le32(wav.data() + p + 4);
        chunks.push_back({std::string(wav.begin() + long(p), wav.begin() + long(p) + 4),
                          std::vector<uint8_t>(wav.begin() + long(p) + 8, wav.begin() + long(p) + 8 + size)});
        // Chunks start on even offsets: one of 3 bytes moves the walk on by 8 + 3 + 1 = 12.
        p += 8 + size + (size & 1);
    }
    return chunks;
}

// The RIFF WAVE image of the chunks, each odd one padded; the RIFF size counts the last
// pad byte or, as some writers have it, not.
std::vector<uint8_t> Join(const std::vector<Chunk> &chunks, bool countlastpad = true) {
    // The four zeros hold the place of the RIFF size, which is known only once all chunks are in.
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk &c : chunks) {
        wav.insert(wav.end(), c.identifier.begin(), c.identifier.end());
        uint8_t size[4];
        // The size written is the one without the pad byte, as the format wants it.
        PutLe32(size, uint32_t(c.bytes.size()));
        wav.insert(wav.end(), size, size + 4);
        wav.insert(wav.end(), c.bytes.begin(), c.bytes.end());
        if (c.bytes.size() & 1) {
            wav.push_back(0);
        }
    }
    const bool lastodd = !chunks.empty() && (chunks.back().bytes.size() & 1);
    // The RIFF size leaves out its own 8-byte header. A single chunk of 3 bytes makes an image of
    // 12 + 8 + 3 + 1 = 24 bytes, so the size is 16, or 15 when the last pad is not counted.
    PutLe32(wav.data() + 4, uint32_t(wav.size() - 8 - (lastodd && !countlastpad ? 1 : 0)));
    return wav;
}

// A RIFF WAVE image with one more chunk of the identifier put before its data chunk.
std::vector<uint8_t> WithChunk(const std::vector<uint8_t> &wav, const char *identifier) {
    std::vector<Chunk> chunks = Split(wav);
    auto data = std::find_if(chunks.begin(), chunks.end(), [](const Chunk &c) { return c.identifier == "data"; });
    // Put in front of the data, the chunk has to be passed before the reader can reach the
    // samples. In an image without a data chunk it would go last.
    chunks.insert(data, {identifier, {1, 2, 3, 4}});
    return Join(chunks);
}

}  // namespace

TEST_F(SoundFile, DebianSamplesPlayAtTheirLengthAndLevel) {
    uint32_t files = 0;
    for (const auto &entry : fs::directory_iterator(kAlsaSounds)) {
        const fs::path file = entry.path();
        SCOPED_TRACE(file.string());
        ++files;
        cSound *sound = Open(file);
        ASSERT_NE(sound, nullptr) << _ExecBase.lastfileerror;
        EXPECT_EQ(_ExecBase.lastfileerror, 0u);
        EXPECT_EQ(sound->format, audio::FORMAT_MONO16);
        EXPECT_EQ(sound->frequency, 48000u);
        ASSERT_TRUE(sound->Play());
        const double seconds = SoxiSeconds(file);
        // The extra second lets a sound that fails to stop run past its end, so that the check
        // below catches it instead of the loop waiting for ever.
        const std::vector<int16_t> mix = RenderUntilStopped(sound, seconds + 1.0);
        EXPECT_FALSE(sound->IsPlaying()) << "a one-shot stops at its end";
        // The files are at 48000 Hz but the mix is at kRate, so lengths are compared through
        // seconds. The end is noticed only by the pass after a block of 44100 / 60 = 735 frames,
        // hence the tolerance.
        EXPECT_NEAR(double(mix.size()), seconds * kRate, kPass) << "as long as soxi says, within one pass";
        const double rms = SoxStat(file, "RMS     amplitude");
        EXPECT_NEAR(20.0 * std::log10(Rms(mix) / rms), 0.0, 0.5);
        RemoveResource(&sound->owner->resource);
    }
    // Guards against a nearly empty folder, with which the loop would pass without testing much.
    EXPECT_GE(files, 9u);
}

TEST_F(SoundFile, SoxFixtures) {
    struct Case {
        std::string raw;      // sox input options for the bytes below
        std::vector<uint8_t> bytes;
        std::vector<int16_t> samples;
        const char *why;
    };
    // Worked through: 0xFF gives (255 - 128) x 256 = 32512 and 0x00 gives -32768. In the stereo
    // row -3 >> 1 is -2, where a division by 2 would give -1. The order of the rows matters,
    // because the log check at the end names the second file.
    const Case cases[] = {
        {"-t u8 -c 1", {0x80, 0x00, 0xFF}, {0, -32768, 32512}, "8-bit is made 16-bit as (u - 128) x 256"},
        {"-t s16 -c 2", {0xFD, 0xFF, 0x00, 0x00}, {-2}, "(-3 + 0) >> 1 rounds toward minus infinity"},
        {"-t s16 -c 1", {0x01, 0x80, 0xFF, 0x7F}, {-32767, 32767}, "16-bit mono is taken as it stands"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path raw = Made("in" + std::to_string(n) + ".raw");
        const fs::path wav = Made("in" + std::to_string(n++) + ".wav");
        WriteBytes(raw, c.bytes);
        // The raw bytes have no header, so the rate and the row's options tell sox how to read
        // them; sox then writes the WAV header.
        ASSERT_TRUE(Sox("sox -r 8000 " + c.raw + " '" + raw.string() + "' '" + wav.string() + "'"));
        T_SOUND_FILE_INFO info = {};
        ASSERT_TRUE(ReadWaveFile(wav.c_str(), &info));
        EXPECT_EQ(info.kind, SOUND_SAMPLE);
        EXPECT_EQ(info.format, audio::FORMAT_MONO16);
        EXPECT_EQ(info.framesize, 2u);
        EXPECT_EQ(info.frequency, 8000u);
        EXPECT_EQ(Samples(info), c.samples);
        FreeMem(info.data, info.datasize);
    }
    EXPECT_TRUE(HasLine("Converting " + Made("in1.wav").string() + " from stereo to mono"));
}

// Files as editors and converters write them: sox's own files given the chunks other tools
// add, each read as sox reads it and played for as long as soxi says.
TEST_F(SoundFile, ChunksOtherToolsWriteAreSteppedOver) {
    struct Source {
        uint32_t rate;
        int bits;
        uint32_t frames;   // an odd count of 8-bit frames pads the data chunk
    };
    // Only the second source has a data chunk of odd size, 2205 bytes. There a chunk appended
    // after the data is found only by a reader that steps over the pad byte.
    const Source sources[] = {{8000, 16, 2000}, {11025, 8, 2205}, {22050, 8, 3000}, {22050, 16, 3307}};
    const auto before = [](std::vector<Chunk> &chunks, Chunk chunk) {
        chunks.insert(std::find_if(chunks.begin(), chunks.end(), [](const Chunk &c) { return c.identifier == "data"; }),
                      std::move(chunk));
    };
    // The bytes count upward from the first value and wrap at 256.
    const auto filled = [](size_t size, uint8_t first) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) {
            bytes[i] = uint8_t(first + i);
        }
        return bytes;
    };
    struct Edit {
        const char *name;
        bool countlastpad;
        std::function<void(std::vector<Chunk> &)> apply;
    };
    // The edits that resize the front chunk rely on sox writing the format chunk first. Growing it
    // from 16 to 18 bytes adds a zero extension length and leaves the format itself unchanged.
    const Edit edits[] = {
        {"fact", true, [&](auto &c) { before(c, {"fact", {0xB5, 0x08, 0, 0}}); }},
        {"bext", true, [&](auto &c) { before(c, {"bext", filled(602, 'a')}); }},
        {"PEAK", true, [&](auto &c) { before(c, {"PEAK", filled(16, 1)}); }},
        {"smpl after the data", true, [&](auto &c) { c.push_back({"smpl", filled(36, 0)}); }},
        {"odd chunk of 3 bytes and its pad", true, [&](auto &c) { before(c, {"odd ", {7, 8, 9}}); }},
        {"18-byte format block", true, [&](auto &c) { c.front().bytes.resize(18, 0); }},
        {"last chunk odd, its pad counted", true, [&](auto &c) { c.push_back({"note", {1, 2, 3}}); }},
        {"last chunk odd, its pad not counted", false, [&](auto &c) { c.push_back({"note", {1, 2, 3}}); }},
        {"all of them", true,
         [&](auto &c) {
             // Each insertion goes directly before the data, so the file order is format, fact,
             // bext, odd, PEAK, data, smpl, LIST. The closing LIST of 21 bytes is odd and has its
             // pad counted.
             c.front().bytes.resize(18, 0);
             before(c, {"fact", {0xB5, 0x08, 0, 0}});
             before(c, {"bext", filled(602, 'a')});
             before(c, {"odd ", {7, 8, 9}});
             before(c, {"PEAK", filled(16, 1)});
             c.push_back({"smpl", filled(36, 0)});
             c.push_back({"LIST", filled(21, 'A')});
         }},
    };
    // One counter serves the made and the edited files, so no name comes up twice.
    int n = 0;
    for (const Source &source : sources) {
        const fs::path made = Made("sox" + std::to_string(n) + ".wav");
        // The tone sweeps from 300 to 900 Hz, so the samples keep changing character and a shifted
        // or misplaced block would show in the comparison.
        ASSERT_TRUE(Sox("sox -r " + std::to_string(source.rate) + " -n -b " + std::to_string(source.bits) + " -c 1 '" +
                        made.string() + "' synth " + std::to_string(source.frames) + "s sine 300-900 gain -4"));
        const std::vector<Chunk> chunks = Split(exectest::ReadBytes(made));
        // The edits that append a chunk mean it to follow the data, which holds only if sox wrote
        // the data last.
        ASSERT_EQ(chunks.back().identifier, "data");
        ASSERT_EQ(chunks.back().bytes.size(), source.frames * uint32_t(source.bits / 8));
        for (const Edit &edit : edits) {
            SCOPED_TRACE(std::to_string(source.rate) + " Hz, " + std::to_string(source.bits) + "-bit: " + edit.name);
            std::vector<Chunk> edited = chunks;
            edit.apply(edited);
            const fs::path file = Made("edited" + std::to_string(n++) + ".wav");
            WriteBytes(file, Join(edited, edit.countlastpad));
            const fs::path raw = Made("decoded.raw");
            // Asking sox for signed 16-bit output widens its 8-bit files as well, so the same byte
            // comparison serves all four sources.
            ASSERT_TRUE(Sox("sox '" + file.string() + "' -t raw -e signed -b 16 '" + raw.string() + "'"));
            const std::vector<uint8_t> decoded = exectest::ReadBytes(raw);
            const uint32_t rate = uint32_t(std::stoul(SoxOutput("soxi -r '" + file.string() + "'")));
            ASSERT_EQ(rate, source.rate);

            // A stale error is planted first; finding 0 afterwards shows that a successful read
            // clears it, not merely that nobody set it.
            _ExecBase.lastfileerror = 7;
            T_SOUND_FILE_INFO info = {};
            ASSERT_TRUE(ReadWaveFile(file.c_str(), &info));
            EXPECT_EQ(_ExecBase.lastfileerror, 0u);
            EXPECT_EQ(info.frequency, rate);
            EXPECT_EQ(std::vector<uint8_t>(info.data, info.data + info.datasize), decoded) << "sample for sample";
            FreeMem(info.data, info.datasize);

            _ExecBase.lastfileerror = 7;
            // The same file is now taken through the resource system, with the stale error planted
            // again, and played to its end.
            cSound *sound = Open(file);
            ASSERT_NE(sound, nullptr) << _ExecBase.lastfileerror;
            EXPECT_EQ(_ExecBase.lastfileerror, 0u);
            ASSERT_TRUE(sound->Play());
            const double seconds = SoxiSeconds(file);
            const std::vector<int16_t> mix = RenderUntilStopped(sound, seconds + 1.0);
            EXPECT_FALSE(sound->IsPlaying());
            EXPECT_NEAR(double(mix.size()), seconds * kRate, kPass) << "as long as soxi says, within one pass";
            RemoveResource(&sound->owner->resource);
        }
    }
}

TEST_F(SoundFile, RefusedWithError5) {
    const fs::path source = kAlsaSounds / "Noise.wav";
    const fs::path adpcm = Made("adpcm.wav");
    ASSERT_TRUE(Sox("sox '" + source.string() + "' -e ms-adpcm '" + adpcm.string() + "'"));
    const fs::path unknown = Made("unknown.wav");
    WriteBytes(unknown, WithChunk(exectest::ReadBytes(source), "bext"));
    const fs::path listed = Made("listed.wav");
    WriteBytes(listed, WithChunk(exectest::ReadBytes(source), "cue "));
    const fs::path notogg = Made("wave.ogg");
    fs::copy_file(source, notogg);
    const fs::path threechannels = Made("three.ogg");
    ASSERT_TRUE(Sox("sox -n -r 22050 -c 3 '" + threechannels.string() + "' synth 0.2 sine 440"));
    const fs::path other = Made("noise.mp3");
    fs::copy_file(source, other);
    const std::vector<Chunk> chunks = Split(exectest::ReadBytes(source));
    std::vector<Chunk> edited = chunks;
    // A PCM format block has 16 bytes, the last two holding the bits per sample; with 14 the
    // reader cannot know the sample size.
    edited.front().bytes.resize(14);
    const fs::path shortformat = Made("short.wav");
    WriteBytes(shortformat, Join(edited));
    const std::vector<uint8_t> whole = Join(chunks);
    const fs::path cut = Made("cut.wav");
    // The sizes in the headers still claim the full length, so the data chunk promises 100 bytes
    // more than the file has.
    WriteBytes(cut, std::vector<uint8_t>(whole.begin(), whole.end() - 100));
    std::vector<uint8_t> overrun = WithChunk(whole, "fact");
    // WAVE takes 4 bytes, the format chunk 8 + 16 = 24 and the fact chunk 8 + 4 = 12, together 40.
    // A RIFF size of 39 therefore ends one byte before the fact chunk does, although the file
    // itself goes on.
    PutLe32(overrun.data() + 4, 4 + 24 + 12 - 1);   // the RIFF ends inside the fact chunk
    const fs::path past = Made("past.wav");
    WriteBytes(past, overrun);
    struct Case {
        fs::path file;
        uint32_t error;   // 0: it loads
        const char *why;
    };
    // Rows that must load stand among the refused ones, so a reader that turned everything away
    // would fail as well.
    const Case cases[] = {
        {adpcm, 5, "MS-ADPCM is no PCM"},
        {unknown, 0, "a chunk the walk does not know is stepped over"},
        {listed, 0, "a listed chunk is skipped"},
        {kPythonAudio / "pluck-pcm24.wav", 5, "24-bit samples"},
        {kPythonAudio / "pluck-pcm32.wav", 5, "32-bit samples"},
        {kPythonAudio / "pluck-pcm8.wav", 0, "8-bit stereo with a LIST chunk"},
        {kPythonAudio / "pluck-pcm16.wav", 0, "16-bit stereo with a LIST chunk"},
        {notogg, 5, "a WAV named .ogg"},
        {threechannels, 5, "an Ogg of three channels"},
        {other, 5, "another extension"},
        {Made("missing.wav"), 1, "no such file"},
        {shortformat, 5, "a format block of 14 bytes"},
        {cut, 5, "cut inside its data chunk"},
        {past, 5, "a chunk running past the RIFF size"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        T_SOUND_RESOURCE *holder = LoadSoundResource(c.file.c_str());
        // The code is checked on success too: a row that loads must leave 0 even when the row
        // before it was refused.
        EXPECT_EQ(_ExecBase.lastfileerror, c.error);
        EXPECT_EQ(holder != nullptr, c.error == 0);
        // The holder is null for every refused row, and this call is made all the same.
        DelSoundResource(holder);
    }
    // Comes from the WAV copied to an .ogg name: the extension chose the Ogg reader, which then
    // found no Ogg data in it.
    EXPECT_TRUE(HasLine("Input does not appear to be an Ogg bitstream."));
}

TEST_F(SoundFile, NameWithoutExtensionOpensTheWavFile) {
    fs::copy_file(kPythonAudio / "pluck-pcm16.wav", Made("pluck.wav"));
    // No file of this exact name exists, so the loader has to find the .wav beside it; the sound
    // then carries the full name that was opened, extension included.
    T_SOUND_RESOURCE *holder = LoadSoundResource(Made("pluck").c_str());
    ASSERT_NE(holder, nullptr);
    auto *sound = static_cast<cSound *>(holder->object);
    EXPECT_EQ(sound->datasize, 3307u * 2) << "3307 stereo frames made mono";
    EXPECT_EQ(sound->frequency, 11025u);
    EXPECT_STREQ(sound->name, Made("pluck.wav").c_str());
    DelSoundResource(holder);
}

TEST_F(SoundFile, OggDescriptions) {
    struct Case {
        int channels;
        int32_t format;
        uint8_t framesize;
    };
    // Streams keep their two channels, unlike WAV samples, which are mixed down to mono. A stereo
    // frame is thus 2 channels x 2 bytes = 4.
    for (const Case &c : {Case{1, audio::FORMAT_MONO16, 2}, Case{2, audio::FORMAT_STEREO16, 4}}) {
        SCOPED_TRACE(c.channels);
        const fs::path ogg = Made("t" + std::to_string(c.channels) + ".ogg");
        ASSERT_TRUE(Sox("sox -n -r 22050 -c " + std::to_string(c.channels) + " '" + ogg.string() +
                        "' synth 0.5 sine 440"));
        T_SOUND_RESOURCE *holder = LoadSoundResource(ogg.c_str());
        ASSERT_NE(holder, nullptr);
        auto *stream = static_cast<cSoundStream *>(holder->object);
        EXPECT_EQ(stream->kind, SOUND_STREAM);
        EXPECT_EQ(stream->format, c.format);
        EXPECT_EQ(stream->framesize, c.framesize);
        EXPECT_EQ(stream->frequency, 22050u);
        EXPECT_NE(stream->decoder, nullptr);
        EXPECT_FALSE(stream->flags & SF_ONESHOT) << "the update pass never stops a stream by itself";
        DelSoundResource(holder);
    }
}

// Every cut of a WAV file and of an Ogg file, and random damage to both: a designed
// error or a sound, never a read outside the data.
TEST_F(SoundFile, TruncatedAndDamagedFilesFailCleanly) {
    const fs::path ogg = Made("source.ogg");
    ASSERT_TRUE(Sox("sox -n -r 22050 '" + ogg.string() + "' synth 0.6 sine 440"));
    struct Case {
        fs::path source;
        const char *name;
        uint32_t stride;   // between cut lengths past the headers: every cut of the samples fails alike
    };
    const Case cases[] = {
        {kPythonAudio / "pluck-pcm16.wav", "cut.wav", 97},
        {ogg, "cut.ogg", 61},
    };
    constexpr size_t kHeaders = 160;   // bytes cut one by one: the RIFF, format, LIST and data headers
    // The fixed seed damages the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(72);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> whole = exectest::ReadBytes(c.source);
        const fs::path cut = Made(c.name);
        // Writes the bytes, loads them and tells whether a sound came out; a refusal must leave
        // error 5 and no other. Cuts and damage both go through here, so the caller only judges
        // whether loading was allowed.
        const auto attempt = [&](const std::vector<uint8_t> &bytes) {
            fs::remove(cut);   // a new file each time: rewriting one in place waits for the disk
            WriteBytes(cut, bytes);
            T_SOUND_RESOURCE *holder = LoadSoundResource(cut.c_str());
            if (holder == nullptr) {
                EXPECT_EQ(_ExecBase.lastfileerror, 5u) << bytes.size();
                return false;
            }
            auto *sound = static_cast<cSound *>(holder->object);
            if (sound->kind == SOUND_STREAM) {
                auto *stream = static_cast<cSoundStream *>(sound);
                // An Ogg file can open with its headers intact and break later on, so up to eight
                // buffers are decoded to reach the damaged part. The loop ends early when
                // FillBuffer has nothing more to give.
                for (int i = 0; i < 8 && stream->FillBuffer(stream->buffers[0]); ++i) {
                }
            }
            DelSoundResource(holder);
            return true;
        };
        // Lengths 0 to 160 are tried one by one and then at strides, for the WAV 160, 257, 354 and
        // so on. The full length is never reached here; it has its own check below.
        for (size_t length = 0; length < whole.size(); length += length < kHeaders ? 1 : c.stride) {
            const bool loaded = attempt(std::vector<uint8_t>(whole.begin(), whole.begin() + long(length)));
            // Only the WAV must be refused at every cut, since its sizes no longer fit the file.
            // An Ogg file cut after its headers may still open, so both outcomes are allowed
            // there.
            if (c.source.extension() == ".wav") {
                EXPECT_FALSE(loaded) << "a cut WAV is refused at " << length;
            }
        }
        // The untouched file must load, or the refusals above would prove nothing about the cuts.
        EXPECT_TRUE(attempt(whole));
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> damaged = whole;
            for (int k = 0; k < 4; ++k) {
                damaged[random() % damaged.size()] = uint8_t(random());
            }
            // The result is dropped on purpose: damage to the samples alone still loads, damage to
            // a header may not. What counts is checked inside attempt.
            attempt(damaged);
        }
    }
}

TEST_F(SoundFile, SavedAsWavAndRaw) {
    cSound *sound = Open(kPythonAudio / "pluck-pcm16.wav");
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(sound->ramblock, nullptr);
    EXPECT_EQ(sound->data, nullptr) << "the PCM went to Sound Ram at lock";
    // The samples are copied from Sound Ram because the sound's own PCM is gone by now; the saver
    // has to find them there too.
    const std::vector<uint8_t> pcm(sound->ramblock, sound->ramblock + sound->datasize);
    const fs::path wav = Made("saved.wav");
    const fs::path raw = Made("saved.raw");
    EXPECT_EQ(SaveSoundResource(sound->owner, wav.c_str()), 1u);
    EXPECT_EQ(SaveSoundResource(sound->owner, raw.c_str()), 1u);
    EXPECT_EQ(SaveSoundResource(sound->owner, Made("saved.xyz").c_str()), 0u) << "any other extension: nothing";
    EXPECT_FALSE(fs::exists(Made("saved.xyz")));
    EXPECT_EQ(exectest::ReadBytes(raw), pcm);
    const std::vector<uint8_t> file = exectest::ReadBytes(wav);
    // The 44 bytes are 12 for the RIFF head, 8 + 16 for the format chunk and 8 for the data
    // header.
    ASSERT_EQ(file.size(), 44u + pcm.size()) << "RIFF, a 16-byte format chunk, the data";
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), pcm);
    // Asking soxi checks the header fields through another reader, so an error shared by this
    // program's own reader and writer cannot hide. One channel is expected because the stereo
    // source was made mono on loading.
    const std::string text = SoxOutput("soxi '" + wav.string() + "'");
    EXPECT_NE(text.find("Channels       : 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Sample Rate    : 11025"), std::string::npos) << text;
    EXPECT_NE(text.find("16-bit Signed Integer PCM"), std::string::npos) << text;
}

TEST_F(SoundFile, CopiesShareOneBufferUntilTheLastGoes) {
    cSound *original = Open(kAlsaSounds / "Front_Left.wav");
    ASSERT_NE(original, nullptr);
    auto *first = static_cast<cSoundSample *>(original);
    ASSERT_NE(first->sharedbuffer, nullptr);
    // The copy gets its own resource and sound object, but takes a further share of the original's
    // buffer instead of uploading the samples again.
    T_RESOURCE *r = DuplicateResource(&_SoundManager.snds, &original->owner->resource, original->owner->resource.flags, 0);
    ASSERT_NE(r, nullptr);
    auto *copy = static_cast<cSoundSample *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object);
    EXPECT_EQ(copy->sharedbuffer, first->sharedbuffer);
    EXPECT_EQ(copy->buffer, first->buffer);
    EXPECT_EQ(first->sharedbuffer->count, 2u);
    EXPECT_EQ(copy->ramblock, nullptr) << "a copy owns none of the original's memory";
    EXPECT_EQ(copy->data, nullptr);
    // Kept by number so that it can be compared after the original has gone.
    const uint32_t buffer = copy->buffer;

    // The gain is changed after the first copy was made, so the value found in the second must
    // come from the original as it stands now.
    original->SetGain(0.25f);
    T_SOUND_RESOURCE *second = DuplicateSound(original->owner);
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(static_cast<cSound *>(second->object)->gain, 0.25f) << "the parameters come along";
    // This copy came back as a bare holder, not by way of the "Snds" list, so it is deleted
    // directly.
    DelSoundResource(second);

    RemoveResource(&original->owner->resource);
    // The second copy and the original are both gone by now, which leaves one share. A share not
    // given back would show here as a higher count.
    EXPECT_EQ(copy->sharedbuffer->count, 1u);
    ASSERT_TRUE(copy->Play());
    EXPECT_EQ(audio::GetSourcei(copy->source, audio::BUFFER), int32_t(buffer)) << "the buffer lives on";
    const std::vector<int16_t> mix = RenderUntilStopped(copy, 0.5);
    // The low limit only tells sound from silence: the samples must still be in the buffer, not
    // just its number.
    EXPECT_GT(Rms(mix), 0.01);
}
