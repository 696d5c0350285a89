// Format loaders by extension, RIFF files written (checked with soxi) and walked (real WAV
// files from Debian packages, damaged ones), and shared blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/chunks.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/tests/testing.h"

namespace fs = std::filesystem;
using namespace exectest;

namespace {

using Bytes = std::vector<uint8_t>;

// The first character sits in the lowest byte, as in the file: 0x46464952 gives "RIFF". The braces
// build the string from four characters, so a zero byte does not shorten it.
std::string Id(uint32_t id) {
    return std::string{char(id), char(id >> 8), char(id >> 16), char(id >> 24)};
}

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters. Each
// byte is widened before its shift, which keeps p[3] << 24 out of the sign bit of an int.
uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Gives each test a fresh folder and a resource system with handlers for RT_BITMAP and RT_SND.
// RT_FONTS is left without one on purpose: two tests use it as the type that must be refused.
class Chunks : public testing::Test {
protected:
    void SetUp() override {
        folder = UniqueTempFolder("chunks").string();
        InitResourceSystem(folder.c_str());
        for (uint16_t type : {RT_BITMAP, RT_SND}) {
            const T_RESOURCEH_INIT init = HandlerInitFor(type, 1);
            ASSERT_NE(NewResourceHandler(&init), nullptr);
        }
    }
    void TearDown() override {
        // The pipe is reset here and not in the test that sets it, so it is also undone when an
        // ASSERT leaves that test early.
        SetPrintfPipe(nullptr);
        CloseResourceSystem();
        RemoveTempFolder(folder);
    }
    std::string Path(const char *name) const { return folder + "/" + name; }

    std::string folder;
};

// ---- loader registry --------------------------------------------------------

struct LoaderCall {
    std::string loader;
    std::string path;
    // The tests expect 13 from LoadResourceFormat and 9 from CallResourceFormat.
    uint32_t command;
    uintptr_t argument;
};
// Global because a loader is a plain function without a context argument; a test clears it before
// the calls it wants to count.
std::vector<LoaderCall> loadercalls;

// Each N makes a separate function to register. The result 100 + N tells the caller which loader
// ran, and N must stay within the three names.
template <int N>
uintptr_t Loader(const char *path, uint32_t command, uintptr_t argument) {
    static const char *const names[] = {"bmp", "jpg", "tga"};
    loadercalls.push_back({names[N], path, command, argument});
    return 100 + N;
}

TEST_F(Chunks, FormatsAreFoundByExtensionOrTheDefault) {
    // The order matters to the cases below: a name without an extension is expected to get bmp,
    // the format added first for this type.
    AddResourceFormat(RT_BITMAP, "bmp", Loader<0>);
    AddResourceFormat(RT_BITMAP, "jpg", Loader<1>);
    AddResourceFormat(RT_BITMAP, "tga", Loader<2>);
    AddResourceFormat(RT_FONTS, "fnt", Loader<0>);  // no handler: nothing happens

    struct Case {
        const char *name;
        const char *found;   // null: none
        const char *why;
    };
    const Case cases[] = {
        {"wall.TGA", "tga", "extensions compare without case"},
        {"C:\\art\\wall.jpg", "jpg", "the folder does not matter"},
        {"wall", "bmp", "no extension takes the type's default"},
        {"dir.tga\\wall", "bmp", "a dot in a folder is no extension"},
        {"wall.xyz", nullptr, "an unknown extension has no loader"},
    };
    for (const Case &c : cases) {
        T_RESOURCE_FORMAT *format = FindResourceFormat(c.name, RT_BITMAP);
        if (c.found == nullptr) {
            EXPECT_EQ(format, nullptr) << c.why;
        } else {
            ASSERT_NE(format, nullptr) << c.why;
            EXPECT_STREQ(format->extension.text, c.found) << c.why;
        }
    }
    EXPECT_EQ(FindResourceFormat("wall.fnt", RT_FONTS), nullptr);

    // Three calls, but two records: c.xyz finds no loader, so it returns 0 and nothing is called.
    // The 102 and 101 are 100 + N of the tga and jpg loaders.
    loadercalls.clear();
    EXPECT_EQ(LoadResourceFormat("a.tga", RT_BITMAP), 102u);
    EXPECT_EQ(CallResourceFormat("b.jpg", RT_BITMAP, 55), 101u);
    EXPECT_EQ(LoadResourceFormat("c.xyz", RT_BITMAP), 0u);
    ASSERT_EQ(loadercalls.size(), 2u);
    EXPECT_EQ(loadercalls[0].command, 13u);
    EXPECT_EQ(loadercalls[0].path, "a.tga");
    EXPECT_EQ(loadercalls[1].command, 9u);
    EXPECT_EQ(loadercalls[1].argument, 55u);
}

// ---- chunk writer -----------------------------------------------------------

constexpr uint8_t kFormat[16] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};  // PCM, mono, 8000 Hz, 16 bit

// Returns an empty string on success, otherwise the name of the step that failed, so an ASSERT_EQ
// against "" prints it. The sizes are declared up front: 16 + n bytes of data in 2 chunks. With
// two 8-byte headers and the 4-byte form type the RIFF size becomes n + 36.
std::string WriteWav(const std::string &path, const char *mode, uint32_t n) {
    T_RFILE *out = OpenRIFFFile(path.c_str(), mode, RT_SND, 16 + n, 2);
    if (out == nullptr) {
        return "open failed";
    }
    BeginIFFChunk(out, MakeChunkId('f', 'm', 't', ' '), 16);
    WriteStruct(out, kFormat, 16);
    if (!EndIFFChunk(out)) {
        return "fmt chunk";
    }
    BeginIFFChunk(out, MakeChunkId('d', 'a', 't', 'a'), n);
    std::vector<uint8_t> samples(n);
    for (uint32_t i = 0; i < n; ++i) {
        // A pattern that wraps at 256; the tests look at sizes and chunk ids, not at these values.
        samples[i] = uint8_t(i * 13);
    }
    WriteStruct(out, samples.data(), n);
    if (!EndIFFChunk(out)) {
        return "data chunk";
    }
    return CloseIFFFile(out) ? "" : "riff chunk";
}

// The shell's lookup exits with 0 when the tool exists, so a machine without it can leave out that
// part of a test.
bool HaveTool(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Error output goes into the same file, so a warning from the tool would also break an exact
// comparison. The file is overwritten by each call.
std::string RunTool(const std::string &command, const std::string &outfile) {
    if (std::system((command + " >" + outfile + " 2>&1").c_str()) != 0) {
        return "failed";
    }
    const Bytes out = ReadBytes(outfile);
    return std::string(out.begin(), out.end());
}

TEST_F(Chunks, WrittenWavIsRiffAndSoxReadsIt) {
    const uint32_t n = 2000;
    for (const char *mode : {"W", "WP"}) {
        // For "W" mode[1] is the terminating zero, which picks memory.wav; for "WP" it is 'P'.
        const std::string path = Path(mode[1] ? "direct.wav" : "memory.wav");
        ASSERT_EQ(WriteWav(path, mode, n), "") << mode;
        const Bytes file = ReadBytes(path);
        // Must stop the test on a mismatch, because the fixed offsets below read up to byte 43.
        // The data header lies at 12 + 8 + 16 = 36.
        ASSERT_EQ(file.size(), n + 44) << mode;
        EXPECT_EQ(Id(Le32(&file[0])), "RIFF");
        EXPECT_EQ(Le32(&file[4]), n + 36);
        EXPECT_EQ(Id(Le32(&file[8])), "WAVE");
        EXPECT_EQ(Id(Le32(&file[12])), "fmt ");
        EXPECT_EQ(Le32(&file[16]), 16u);
        EXPECT_EQ(Id(Le32(&file[36])), "data");
        EXPECT_EQ(Le32(&file[40]), n);

        if (!HaveTool("soxi")) {
            continue;
        }
        const std::string out = Path("soxi.txt");
        EXPECT_EQ(RunTool("soxi -r '" + path + "'", out), "8000\n");
        EXPECT_EQ(RunTool("soxi -c '" + path + "'", out), "1\n");
        // Two bytes per mono sample, so 2000 bytes are 1000 samples.
        EXPECT_EQ(RunTool("soxi -s '" + path + "'", out), std::to_string(n / 2) + "\n");
    }
}

std::vector<std::string> logged;

// Copies the text into a string, so the record does not depend on the logger's buffer.
void CatchLog(char *text) { logged.push_back(text); }

TEST_F(Chunks, ChunkSizeMismatchesAreLoggedAtTheirEnd) {
    logged.clear();
    SetPrintfPipe(CatchLog);
    const std::string path = Path("short.wav");
    // Declares 12 bytes but only 10 follow, so closing the chunk and then the file both report
    // failure. The file still has its declared length: 12 for the RIFF header and form type, 8 for
    // the chunk header and 12 for the data.
    T_RFILE *out = OpenRIFFFile(path.c_str(), "W", RT_SND, 12, 1);
    BeginIFFChunk(out, MakeChunkId('d', 'a', 't', 'a'), 12);
    WriteStruct(out, "0123456789", 10);
    EXPECT_FALSE(EndIFFChunk(out));
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("IFF Chunck size not reached : " + path), std::string::npos) << logged.back();
    EXPECT_FALSE(CloseIFFFile(out));
    EXPECT_EQ(ReadBytes(path).size(), 12u + 8 + 12) << "the file is still written";

    // Emptied so that logged.back() below can only be a message of the second file, which writes 3
    // bytes into a chunk of 2.
    logged.clear();
    const std::string longpath = Path("long.wav");   // a stream keeps its name's pointer
    out = OpenRIFFFile(longpath.c_str(), "WP", RT_SND, 2, 1);
    BeginIFFChunk(out, MakeChunkId('d', 'a', 't', 'a'), 2);
    WriteStruct(out, "abc", 3);
    EXPECT_FALSE(EndIFFChunk(out));
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("IFF Chunck size superseded"), std::string::npos) << logged.back();
    CloseIFFFile(out);

    const std::string nohandler = Path("x.wav");
    EXPECT_EQ(OpenRIFFFile(nohandler.c_str(), "W", RT_FONTS, 0, 0), nullptr) << "no handler, no form type";
}

// ---- chunk reader -----------------------------------------------------------

std::vector<std::string> walked;

// The result tells ParseIFF how much of the chunk's data is dealt with. Returning 4 for a
// container makes the walk go on behind the form type, so sub-chunks are recorded right after
// their parent; returning size passes over the whole chunk.
uint32_t RecordChunk(uint32_t id, uint32_t size, const uint8_t *data) {
    walked.push_back(Id(id));
    if (id == ID_RIFF || id == MakeChunkId('L', 'I', 'S', 'T')) {
        return 4;   // the form type, then sub-chunks
    }
    return size;
}

// Takes nothing of the first chunk, which must end the walk with 0.
uint32_t StopAtOnce(uint32_t, uint32_t, const uint8_t *) { return 0; }

// Clears the record first, so walked holds this file's chunks alone. A complete walk returns the
// length of the file.
uint32_t ParseFile(const std::string &path) {
    const Bytes file = ReadBytes(path);
    walked.clear();
    return ParseIFF(file.data(), uint32_t(file.size()), RecordChunk);
}

TEST_F(Chunks, WrittenWavWalksBack) {
    const std::string path = Path("w.wav");
    ASSERT_EQ(WriteWav(path, "W", 100), "");
    EXPECT_EQ(ParseFile(path), 144u);
    EXPECT_EQ(walked, (std::vector<std::string>{"RIFF", "fmt ", "data"}));
}

// Real files: alsa-utils' sounds, and the Python test suite's, which carry LIST chunks.
TEST_F(Chunks, RealWavFilesWalkChunkByChunk) {
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    for (const char *name : {"Front_Center.wav", "Noise.wav", "Rear_Right.wav"}) {
        files.push_back({std::string("/usr/share/sounds/alsa/") + name, {"RIFF", "fmt ", "data"}});
    }
    // The list is flat: the four ids after LIST are its sub-chunks, and data is again a chunk of
    // the RIFF level.
    const std::vector<std::string> info = {"RIFF", "fmt ", "LIST", "INAM", "IART", "ICMT", "ICRD", "data"};
    for (const char *name : {"pluck-pcm8.wav", "pluck-pcm16.wav", "pluck-pcm24.wav", "pluck-pcm32.wav"}) {
        files.push_back({std::string("/usr/lib/python3.11/test/audiodata/") + name, info});
    }
    files.push_back({"/usr/lib/python3.11/test/audiodata/pluck-pcm24-ext.wav", {"RIFF", "fmt ", "fact", "data"}});
    int found = 0;
    for (const auto &[path, chunks] : files) {
        // Samples that are not installed are passed over; the test is skipped only when none of
        // them was found.
        if (!fs::exists(path)) {
            continue;
        }
        ++found;
        EXPECT_EQ(ParseFile(path), fs::file_size(path)) << path;
        EXPECT_EQ(walked, chunks) << path;
    }
    if (found == 0) {
        GTEST_SKIP() << "no sample WAV files installed (alsa-utils, libpython3.11-testsuite)";
    }
}

// Builds a RIFF image whose declared size can be wrong by sizefix while the bytes stay complete.
// With one 4-byte fmt chunk the body is 4 + 8 + 4 = 16, so a fix of -12 declares 4, just the form
// type.
Bytes Riff(const std::vector<Bytes> &chunks, int32_t sizefix = 0) {
    Bytes body = {'W', 'A', 'V', 'E'};
    for (const Bytes &c : chunks) {
        body.insert(body.end(), c.begin(), c.end());
    }
    const uint32_t size = uint32_t(body.size()) + uint32_t(sizefix);  // wraps for negative fixes
    Bytes file = {'R', 'I', 'F', 'F', uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The declared size is written as given and not compared with data, so a test can make the two
// disagree. A pad byte must be part of data, and id needs at least four characters.
Bytes Chunk(const char *id, uint32_t declared, Bytes data) {
    Bytes c(id, id + 4);
    for (int i = 0; i < 4; ++i) {
        c.push_back(uint8_t(declared >> (8 * i)));
    }
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

TEST_F(Chunks, OddChunksSkipTheirPadByte) {
    // fmt holds 3 bytes and a pad; LIST holds one odd sub-chunk padded inside it.
    const Bytes file = Riff({Chunk("fmt ", 3, {1, 2, 3, 0}),
                             Chunk("LIST", 14, {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 1, 0, 0, 0, 'x', 0}),
                             Chunk("data", 2, {7, 7})});
    // The LIST size of 14 is 4 for the form type, 8 for the INAM header, 1 for its data and 1 for
    // the pad. If a pad were not skipped, the next id would be read one byte early and the list
    // below would differ.
    walked.clear();
    EXPECT_EQ(ParseIFF(file.data(), uint32_t(file.size()), RecordChunk), file.size());
    EXPECT_EQ(walked, (std::vector<std::string>{"RIFF", "fmt ", "LIST", "INAM", "data"}));
    // A last odd chunk whose pad byte is missing still ends the walk at the image's end.
    const Bytes unpadded = Riff({Chunk("data", 3, {1, 2, 3})});
    EXPECT_EQ(ParseIFF(unpadded.data(), uint32_t(unpadded.size()), RecordChunk), unpadded.size());
}

TEST_F(Chunks, DamagedRiffFilesFailWithoutReadingPastTheData) {
    const Bytes good = Riff({Chunk("fmt ", 4, {1, 2, 3, 4}), Chunk("data", 6, {1, 2, 3, 4, 5, 6})});
    // Every cut of the file: the RIFF size then claims more than the image holds. Each cut
    // goes into a block of its exact size, so AddressSanitizer sees any read past it.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> exact(good.begin(), good.begin() + long(cut));
        walked.clear();
        // The empty cut passes null with size 0, which must fail like the others. The uncut file
        // is not in this loop; it comes last in the table below, to show that the parser does
        // accept undamaged data.
        EXPECT_EQ(ParseIFF(cut ? exact.data() : nullptr, uint32_t(cut), RecordChunk), 0u) << "cut at " << cut;
    }
    struct Case {
        Bytes bytes;
        uint32_t result;
        const char *why;
    };
    // The first size would wrap in 32 bits: the data starts at 20, and 20 + 0xFFFFFFF0 comes out
    // as 4, which looks valid. In the second case the body is 30 bytes but 25 are declared, so the
    // data chunk, ending at 30, sticks out although the image holds all of it.
    const Case cases[] = {
        {Riff({Chunk("fmt ", 0xFFFFFFF0, {1, 2, 3, 4})}), 0, "a sub-chunk size past the image"},
        {Riff({Chunk("fmt ", 4, {1, 2, 3, 4}), Chunk("data", 6, {1, 2, 3, 4, 5, 6})}, -5), 0,
         "a sub-chunk reaching past its RIFF chunk"},
        {Riff({Chunk("fmt ", 4, {1, 2, 3, 4})}, 0x7FFFFFFF), 0, "a RIFF size past the image"},
        {Riff({}, -4), 0, "a RIFF chunk too small for its form type"},
        {Riff({Chunk("fmt ", 4, {1, 2, 3, 4})}, -12), 12, "a RIFF size covering only the form type"},
        {good, uint32_t(good.size()), "the undamaged file"},
    };
    for (const Case &c : cases) {
        walked.clear();
        EXPECT_EQ(ParseIFF(c.bytes.data(), uint32_t(c.bytes.size()), RecordChunk), c.result) << c.why;
    }
    EXPECT_EQ(ParseIFF(good.data(), uint32_t(good.size()), StopAtOnce), 0u) << "a handler stopping at once";
}

TEST_F(Chunks, DeepNestingIsRefused) {
    // Each chunk claims to be a container of the next: a stack bomb in a few hundred bytes.
    const int depth = 200;
    Bytes file;
    for (int i = 0; i < depth; ++i) {
        // A chunk holds its form type, the 12 bytes of each chunk nested in it and the 10-byte
        // innermost one: the last has 4 + 10 = 14, the first 2402. Every size therefore fits its
        // content exactly, so the refusal cannot come from a size check.
        const uint32_t size = uint32_t((depth - i) * 12 + 2);
        const Bytes head = Chunk("LIST", size, {'I', 'N', 'F', 'O'});
        file.insert(file.end(), head.begin(), head.end());
    }
    file.insert(file.end(), {'a', 'b', 'c', 'd', 2, 0, 0, 0, 'x', 'y'});
    walked.clear();
    EXPECT_EQ(ParseIFF(file.data(), uint32_t(file.size()), RecordChunk), 0u);
}

// ---- shared blocks ----------------------------------------------------------

int freed = 0;
// Only counts, since the pointer under test is a local variable that must not be freed.
void CountFree(void *) { ++freed; }

TEST(SharedRefs, LastReleaseFreesThePointer) {
    int target = 0;
    freed = 0;
    T_SHARED_REF *ref = NewSharedRef(&target);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->count, 1u);
    // The count is now 2. The first release returns the block, which stays valid to read; the
    // second calls the free function and returns null, and ref must not be used after it.
    EXPECT_EQ(AddSharedRef(ref), ref);
    EXPECT_EQ(ReleaseSharedRef(ref, CountFree), ref);
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(ref->pointer, &target);
    EXPECT_EQ(ReleaseSharedRef(ref, CountFree), nullptr);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(ReleaseSharedRef(nullptr, CountFree), nullptr);
    // The block is released here as well, but with no pointer in it freed stays at 1.
    EXPECT_EQ(ReleaseSharedRef(NewSharedRef(nullptr), CountFree), nullptr);
    EXPECT_EQ(freed, 1) << "no free function call for a null pointer";
}

}  // namespace
