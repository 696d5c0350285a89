// The two-pass chunk writer: sizes agree between the passes, nested and empty chunks
// count in their parents, and a pass that writes more or less than it measured says so.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// Writes one file in both passes with the same body (the pass flag lets a case differ).
class ChunkWriterTest : public VisionTest {
protected:
    using Body = std::function<void(T_RFILE *, bool writing)>;
    // Set by each call of Write; the mismatch case reads it afterwards to build the log text it
    // expects.
    std::string path;
    // Runs body twice, first on a file opened with "wps", then on one opened with "wp", and
    // returns the bytes on disk. The measured total is fetched after the first close and handed to
    // the second open, so these steps can't change places. Whatever body collects by reference is
    // filled by both passes.
    std::vector<uint8_t> Write(const Body &body, uint32_t *measured = nullptr)
    {
        path = (root / "out.vsf").string();
        T_RFILE *file = OpenChunkFile(path.c_str(), "wps", 0);
        EXPECT_NE(file, nullptr);
        body(file, false);
        CloseChunkFile(file);
        const uint32_t size = GetFirstChunkSize();
        if (measured != nullptr) {
            *measured = size;
        }
        // This also means that no out.vsf may be left from an earlier call: a case that calls
        // Write more than once has to remove the file in between.
        EXPECT_FALSE(fs::exists(path)) << "the measuring pass leaves the target alone";
        file = OpenChunkFile(path.c_str(), "wp", size);
        EXPECT_NE(file, nullptr);
        body(file, true);
        CloseChunkFile(file);
        return exectest::ReadBytes(path);
    }
    // Skips the two id bytes at the chunk's start and joins the next four, low byte first: 4D 4D
    // 06 00 00 00 gives 6. There is no range check, so at + 5 must lie inside bytes.
    static uint32_t SizeAt(const std::vector<uint8_t> &bytes, size_t at)
    {
        return uint32_t(bytes[at + 2]) | uint32_t(bytes[at + 3]) << 8 | uint32_t(bytes[at + 4]) << 16 |
               uint32_t(bytes[at + 5]) << 24;
    }
    // Filler data for a chunk; a count of 0 is used too, and then WriteStruct gets a length of 0.
    static void Bytes(T_RFILE *file, uint32_t count)
    {
        const std::vector<uint8_t> data(count, 0xAB);
        WriteStruct(file, data.data(), count);
    }
};

TEST_F(ChunkWriterTest, OneEmptyTopLevelChunkIsSixBytes)
{
    uint32_t measured = 0;
    const auto bytes = Write([](T_RFILE *f, bool) {
        BeginChunk(f, 0x4D4D);
        EXPECT_EQ(EndChunk(f), 1);
    }, &measured);
    EXPECT_EQ(measured, 6u);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x4D, 0x4D, 6, 0, 0, 0}));
}

TEST_F(ChunkWriterTest, NestedSizesCountHeadersDataAndChildren)
{
    uint32_t measured = 0;
    std::vector<uint8_t> ends;
    const auto bytes = Write([&](T_RFILE *f, bool writing) {
        EXPECT_EQ(BeginChunk(f, 0x4D4D), 6u);
        Bytes(f, 3);
        BeginChunk(f, 0x3D3D);
        BeginChunk(f, 0x4000);
        Bytes(f, 5);
        WriteEmptyChunk(f, 0x4012);
        // The results arrive in closing order, 0x4000, 0xAFFF, 0x3D3D, 0x4D4D: four a pass, hence
        // the eight compared at the end.
        ends.push_back(EndChunk(f));
        BeginChunk(f, 0xAFFF);
        ends.push_back(EndChunk(f));
        ends.push_back(EndChunk(f));
        WriteEmptyChunk(f, 0x0002);
        ends.push_back(EndChunk(f));
        (void)writing;
    }, &measured);
    // MAIN: 6 + 3 + EDIT(6 + OBJ(6 + 5 + 6) + MAT(6)) + 6
    const size_t edit = 9, obj = edit + 6, mat = obj + 17, empty = mat + 6;
    // 44 bytes in all. The offsets come out as edit 9, obj 15, mat 32 and empty 38, and 38 + 6 is
    // 44 again.
    ASSERT_EQ(bytes.size(), 6u + 3 + 29 + 6);
    EXPECT_EQ(measured, bytes.size());
    EXPECT_EQ(SizeAt(bytes, 0), bytes.size());
    EXPECT_EQ(SizeAt(bytes, edit), 29u);
    EXPECT_EQ(SizeAt(bytes, obj), 17u) << "the empty chunk inside counts 6";
    // 11 is the object's own header of 6 and its 5 data bytes, so this reads the header of the
    // empty chunk at 26.
    EXPECT_EQ(SizeAt(bytes, obj + 11), 6u);
    EXPECT_EQ(SizeAt(bytes, mat), 6u);
    EXPECT_EQ(SizeAt(bytes, empty), 6u);
    EXPECT_EQ(ends, std::vector<uint8_t>(8, 1)) << "every chunk ended right in both passes";
}

TEST_F(ChunkWriterTest, AWritingPassThatDiffersIsReported)
{
    struct Case {
        int extra;          // bytes written in the writing pass beyond the measured ones
        const char *message;
    };
    const Case cases[] = {
        {1, "Chunck size superseded : "},
        {-1, "Chunck size not reached : "},
    };
    for (const Case &c : cases) {
        // Write expects no file before its second pass, and the first case leaves one.
        fs::remove(root / "out.vsf");
        exectest::CatchLog();
        // 9 is neither result of EndChunk used here, so a value that was never stored would show.
        uint8_t inner = 9, outer = 9;
        const auto bytes = Write([&](T_RFILE *f, bool writing) {
            BeginChunk(f, 0x4D4D);
            BeginChunk(f, 0x3D3D);
            // The measuring pass writes 4 bytes, making the inner chunk 10 and the outer 16; the
            // writing pass writes 5 or 3.
            Bytes(f, uint32_t(4 + (writing ? c.extra : 0)));
            // The second pass overwrites what the first one stored, so the checks below see the
            // writing pass.
            inner = EndChunk(f);
            outer = EndChunk(f);
        });
        EXPECT_EQ(inner, 0) << c.message;
        EXPECT_EQ(outer, 0) << "the outer chunk is off by the same byte";
        ASSERT_FALSE(exectest::gLog.empty());
        EXPECT_EQ(exectest::gLog.front(), c.message + path) << "the file name follows";
        ASSERT_EQ(bytes.size(), size_t(16 + c.extra)) << "the file is written on regardless";
        EXPECT_EQ(SizeAt(bytes, 0), 16u) << "with the measured sizes";
    }
}

TEST_F(ChunkWriterTest, MoreChunksThanMeasuredKeepTheCurrentOne)
{
    exectest::CatchLog();
    uint8_t extra = 9;
    const auto bytes = Write([&](T_RFILE *f, bool writing) {
        BeginChunk(f, 0x4D4D);
        if (writing) {
            BeginChunk(f, 0x3D3D);
            extra = EndChunk(f);
        }
        EndChunk(f);
    });
    EXPECT_EQ(extra, 0);
    // Two bare headers of 6 bytes, although only one was measured.
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(SizeAt(bytes, 6), 6u) << "the new header lends the current chunk's size";
}

TEST_F(ChunkWriterTest, AStreamThatDoesNotOpenGivesNull)
{
    exectest::CatchLog();
    // The folders in between don't exist, so the file can't be created.
    const std::string missing = (root / "no" / "such" / "folder" / "x.vsf").string();
    EXPECT_EQ(OpenChunkFile(missing.c_str(), "wp", 6), nullptr);
    CloseChunkFile(nullptr);
    EXPECT_EQ(GetFirstChunkSize(), 0u);
}

TEST_F(ChunkWriterTest, AMeasuringPassWithoutItsWritingPassLeavesNothingBehind)
{
    const std::string name = (root / "a.vsf").string();
    for (int i = 0; i < 2; i++) {
        T_RFILE *file = OpenChunkFile(name.c_str(), "wps", 0);
        ASSERT_NE(file, nullptr);
        BeginChunk(file, 0x4D4D);
        Bytes(file, uint32_t(i));
        EndChunk(file);
        CloseChunkFile(file);
        EXPECT_EQ(GetFirstChunkSize(), uint32_t(6 + i)) << "the second tree replaced the first";
    }
    // 7 is the second round's total, a header and one byte, so a body of that shape must end
    // right.
    T_RFILE *file = OpenChunkFile(name.c_str(), "wp", 7);
    BeginChunk(file, 0x4D4D);
    Bytes(file, 1);
    EXPECT_EQ(EndChunk(file), 1);
    CloseChunkFile(file);
}

}  // namespace
