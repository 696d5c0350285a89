// Resource file streams: the header as written and checked, bounded reads and writes in
// memory and direct mode, string records, and damaged input failing with its code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exec/crypto.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/rfile.h"
#include "exec/tests/testing.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace exectest;

namespace {

using Bytes = std::vector<uint8_t>;

// Opening the stream truncates, so a second write to the same path leaves no tail of the first.
// The stream closes on return, so the bytes are in the file before a test opens it.
void WriteAll(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Builds the 12 expected bytes by shifting, lowest byte first, so the comparison doesn't depend on
// the host's byte order. The identifier 0x00544558 becomes 58 45 54 00. The size field counts the
// header as well: a body of 100 bytes goes in as 112.
Bytes Header(uint32_t identifier, uint16_t type, uint16_t version, uint32_t size) {
    return {uint8_t(identifier), uint8_t(identifier >> 8), uint8_t(identifier >> 16), uint8_t(identifier >> 24),
            uint8_t(type),       uint8_t(type >> 8),       uint8_t(version),          uint8_t(version >> 8),
            uint8_t(size),       uint8_t(size >> 8),       uint8_t(size >> 16),       uint8_t(size >> 24)};
}

// Each test gets its own folder and a freshly started resource system, so tests can reuse file
// names without seeing each other's files.
class Streams : public testing::Test {
protected:
    void SetUp() override {
        folder = UniqueTempFolder("rfile").string();
        InitResourceSystem(folder.c_str());
        // These two types are the only ones the fixture registers, both with version 3. The
        // damaged-header cases rest on that: version 4 counts as newer, and type 270 has no
        // handler.
        for (uint16_t type : {RT_TEXTURES, RT_TEXTURE_BANKS}) {
            const T_RESOURCEH_INIT init = HandlerInitFor(type, 3);
            ASSERT_NE(NewResourceHandler(&init), nullptr);
        }
    }
    void TearDown() override {
        // The resource system was started on this folder, so it is shut down before the folder is
        // deleted.
        CloseResourceSystem();
        RemoveTempFolder(folder);
    }
    std::string Path(const char *name) const { return folder + "/" + name; }

    std::string folder;
};

TEST_F(Streams, WrittenResourceFileHasTheExactHeader) {
    for (const char *mode : {"WH", "whp"}) {
        // Index 2 is the terminator of "WH" and the 'p' of "whp", so it tells memory mode from
        // direct mode. The second mode also shows that lower-case letters are accepted.
        const std::string path = Path(mode[2] ? "direct.tex" : "memory.tex");
        T_RFILE *out = ROpen(path.c_str(), mode, RT_TEXTURES, 100);
        ASSERT_NE(out, nullptr) << mode;
        EXPECT_EQ(RFilePosition(out), 12u) << "the cursor stands behind the header";
        Bytes body(100);
        for (size_t i = 0; i < body.size(); ++i) {
            // The product wraps at 256, so index 37 gives 259, stored as 3. As 7 is odd, the 100
            // bytes all differ, and a shifted or repeated piece would show.
            body[i] = uint8_t(i * 7);
        }
        WriteStruct(out, body.data(), 100);
        RClose(out);
        EXPECT_EQ(_ExecBase.lastfileerror, 0u) << mode;

        // The size passed to ROpen covers the body alone, while the header on disk must say 12 +
        // 100 = 112.
        Bytes expected = Header(0x00544558, 257, 3, 112);
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_EQ(ReadBytes(path), expected) << mode;
        EXPECT_EQ(GetResourceFileVersion(path.c_str()), 3u);
    }
}

TEST_F(Streams, CheckedOpenAcceptsItsTypeAndRefusesAnother) {
    const std::string path = Path("t.tex");
    // Nothing is written between open and close, yet the later opens must report 16 bytes: the 12
    // of the header plus the 4 declared here.
    RClose(ROpen(path.c_str(), "WH", RT_TEXTURES, 4));
    for (const char *mode : {"CH", "CHP"}) {
        T_RFILE *in = ROpen(path.c_str(), mode, RT_TEXTURES, 0);
        ASSERT_NE(in, nullptr) << mode;
        EXPECT_EQ(RFilePosition(in), 12u);
        EXPECT_EQ(in->size, 16u);
        EXPECT_EQ(in->flags & RFF_READ, RFF_READ);
        RClose(in);
        // A valid header of the wrong type gives a null stream but leaves the error code at 0. A
        // caller therefore has to test the pointer, because the code alone doesn't reveal this
        // refusal.
        EXPECT_EQ(ROpen(path.c_str(), mode, RT_TEXTURE_BANKS, 0), nullptr) << mode;
        EXPECT_EQ(_ExecBase.lastfileerror, 0u) << "the header itself is valid";
    }
}

TEST_F(Streams, DamagedHeadersFailWithTheirCodes) {
    // The type is what the open asks for. In the rows with a full header it equals the type stored
    // there, so the refusal comes from the damage and not from a mismatch of types.
    struct Case {
        Bytes bytes;
        uint16_t type;
        uint32_t code;
        const char *why;
    };
    const Bytes body(8, 0xAB);
    // The header comes in by value, so the body is appended to a copy. Twelve header bytes and
    // eight body bytes make the 20 that the headers below declare.
    auto with = [&](Bytes header) {
        header.insert(header.end(), body.begin(), body.end());
        return header;
    };
    // The first four rows are complete files with one flaw each, so the expected code can have
    // only one cause. Type 270 lies inside the permitted range and fails for its missing handler,
    // while 300 fails on the range itself. The last two rows end before the 12 header bytes are
    // there.
    const Case cases[] = {
        {with(Header(0x00544558, 257, 4, 20)), 257, RERR_VERSION, "a newer version"},
        {with(Header(0x12345678, 257, 3, 20)), 257, RERR_IDENTIFIER, "another identifier"},
        {with(Header(0x00544558, 300, 3, 20)), 300, RERR_TYPE, "a type outside 256 to 288"},
        {with(Header(0x00544558, 270, 3, 20)), 270, RERR_NO_HANDLER, "a type without handler"},
        {Bytes{0x58, 0x45, 0x54, 0x00, 0x01}, 257, RERR_READ, "shorter than the header"},
        {Bytes{}, 257, RERR_READ, "empty"},
    };
    for (const Case &c : cases) {
        const std::string path = Path("damaged.tex");
        WriteAll(path, c.bytes);
        // The letters stand in the opposite order to "CH" and "CHP" above; their order must not
        // matter.
        for (const char *mode : {"HC", "HCP"}) {
            EXPECT_EQ(ROpen(path.c_str(), mode, c.type, 0), nullptr) << c.why << " " << mode;
            EXPECT_EQ(_ExecBase.lastfileerror, c.code) << c.why << " " << mode;
        }
    }
    const std::string missing = Path("missing.tex");
    // The folder stands for a path that exists but is no regular file. It must fail with the same
    // read error as a missing file, in memory and direct mode, with and without the header check.
    for (const std::string &path : {missing, folder}) {
        for (const char *mode : {"HC", "HCP", "", "P"}) {
            EXPECT_EQ(ROpen(path.c_str(), mode, RT_TEXTURES, 0), nullptr) << path << " " << mode;
            EXPECT_EQ(_ExecBase.lastfileerror, RERR_READ) << path << " " << mode;
        }
    }
    // The function returns a plain number, so 0 is its sign of failure and the reason has to be
    // taken from lastfileerror.
    EXPECT_EQ(GetResourceFileVersion(Path("missing.tex").c_str()), 0u);
    EXPECT_EQ(_ExecBase.lastfileerror, RERR_READ);
    WriteAll(Path("short.tex"), {1, 2, 3});
    EXPECT_EQ(GetResourceFileVersion(Path("short.tex").c_str()), 0u);
    EXPECT_EQ(_ExecBase.lastfileerror, RERR_READ);
}

// A read is all or nothing. After the first 3 of 8 bytes, 5 remain; asking for 8 copies nothing
// and leaves the cursor at 3, so the following read of 5 still gets the values 4 to 8.
TEST_F(Streams, ReadsPastTheEndCopyNothingAndKeepTheCursor) {
    const std::string path = Path("eight.bin");
    WriteAll(path, {1, 2, 3, 4, 5, 6, 7, 8});
    for (const char *mode : {"", "P"}) {
        T_RFILE *in = ROpen(path.c_str(), mode, 0, 0);
        ASSERT_NE(in, nullptr);
        uint8_t three[3] = {};
        ReadStruct(in, three, 3);
        EXPECT_EQ(three[2], 3);
        // The filler 9 doesn't occur in the file, so a partial copy would show at once: dest[0]
        // would turn into 4.
        uint8_t dest[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        ReadStruct(in, dest, 8);
        EXPECT_EQ(RFilePosition(in), 3u) << mode;
        EXPECT_EQ(dest[0], 9) << mode;
        ReadStruct(in, dest, 5);
        EXPECT_EQ(dest[4], 8) << mode;
        EXPECT_EQ(RFileRemaining(in), 0u);
        RClose(in);
    }
}

// Six bytes are offered to a stream declared with four. The file must end up as "abcd", with no
// growth of the buffer and no stray 'e'.
TEST_F(Streams, MemoryWritesPastTheSizeAreDropped) {
    const std::string path = Path("small.bin");
    T_RFILE *out = ROpen(path.c_str(), "W", 0, 4);
    WriteStruct(out, "abc", 3);
    WriteStruct(out, "de", 2);
    WriteStruct(out, "d", 1);
    RClose(out);
    EXPECT_EQ(ReadBytes(path), (Bytes{'a', 'b', 'c', 'd'}));
}

// With S in the mode the declared size of 0 is no limit: the cursor still advances, to 12 for the
// header plus 10 for the text. That total can be taken before the close, which leaves no file
// behind.
TEST_F(Streams, SizeOnlyStreamMeasuresWithoutWriting) {
    const std::string path = Path("measure.bin");
    T_RFILE *out = ROpen(path.c_str(), "WPSH", RT_TEXTURES, 0);
    ASSERT_NE(out, nullptr);
    WriteStruct(out, "0123456789", 10);
    EXPECT_EQ(RFilePosition(out), 22u);
    RClose(out);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Streams, DirectWriteReplacesTheFileOnlyAtClose) {
    const std::string path = Path("replace.bin");
    WriteAll(path, {'o', 'l', 'd'});
    T_RFILE *out = ROpen(path.c_str(), "WP", 0, 3);
    WriteStruct(out, "new", 3);
    // Until RClose the new bytes are elsewhere, so a reader of the path still gets the complete
    // old content.
    EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));
    RClose(out);
    EXPECT_EQ(ReadBytes(path), (Bytes{'n', 'e', 'w'}));
    // Exactly one entry may remain in the folder: the file itself, without the temporary that the
    // direct write used.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);

    // In direct mode a folder that doesn't exist is noticed at the open, not at the close, so the
    // caller gets a null stream before writing anything.
    EXPECT_EQ(ROpen(Path("no/such/folder.bin").c_str(), "WP", 0, 3), nullptr);
    EXPECT_EQ(_ExecBase.lastfileerror, RERR_WRITE);
}

// What interrupted saves left beside a file goes with the next save of it, through the
// whole-file replacement and through a direct write alike; no other name is touched.
TEST_F(Streams, ASaveRemovesTheLeftoverTemporariesOfItsFile) {
    // Two shapes count as leftovers: a dot, sixteen lower-case hex digits and ".tmp", or a single
    // tilde. Either kind of save has to clear both shapes, whichever it uses itself.
    const char *const left[] = {".0123456789abcdef.tmp", "~"};
    // Near misses that must survive: upper-case digits, fifteen or seventeen digits instead of
    // sixteen, no digits, an extra letter at the end, a doubled tilde, and a tilde behind a longer
    // file name.
    const char *const kept[] = {".0123456789ABCDEF.tmp", ".0123456789abcde.tmp", ".0123456789abcdef.tmpx", "~~",
                                ".tmp", "x~", ".0123456789abcdef0.tmp"};
    for (const bool direct : {false, true}) {
        const std::string name = direct ? "direct.bin" : "whole.bin";
        for (const char *suffix : left) {
            WriteAll(Path((name + suffix).c_str()), {'x'});
        }
        for (const char *suffix : kept) {
            WriteAll(Path((name + suffix).c_str()), {'k'});
        }
        // This name has the right shape but belongs to another file, so a sweep that matched the
        // suffix alone would wrongly delete it.
        WriteAll(Path(("other.bin" + std::string(left[0])).c_str()), {'o'});
        if (direct) {
            T_RFILE *out = ROpen(Path(name.c_str()).c_str(), "WP", 0, 3);
            ASSERT_NE(out, nullptr);
            WriteStruct(out, "new", 3);
            RClose(out);
        } else {
            SaveFile(Path(name.c_str()).c_str(), "new", 3, 0);
        }
        EXPECT_EQ(_ExecBase.lastfileerror, 0);
        EXPECT_EQ(ReadBytes(Path(name.c_str())), (Bytes{'n', 'e', 'w'}));
        for (const char *suffix : left) {
            EXPECT_FALSE(fs::exists(Path((name + suffix).c_str()))) << name << suffix;
        }
        for (const char *suffix : kept) {
            EXPECT_TRUE(fs::exists(Path((name + suffix).c_str()))) << name << suffix;
        }
        EXPECT_TRUE(fs::exists(Path(("other.bin" + std::string(left[0])).c_str())));
    }
}

// A direct write and a whole-file save each reach the disk before the rename: under strace,
// the fsync of the temporary comes before its rename onto the file.
TEST_F(Streams, TemporariesAreSyncedBeforeTheirRename) {
    // The test runs itself a second time under strace. With the variable set, this process is that
    // child: it performs the two saves in the parent's folder and returns. Without the early
    // return the child would start strace again, and so on without end.
    if (const char *child = std::getenv("ZVX_SYNC_CHILD")) {
        const std::string path = std::string(child) + "/synced.bin";
        T_RFILE *out = ROpen(path.c_str(), "WP", 0, 3);
        ASSERT_NE(out, nullptr);
        WriteStruct(out, "new", 3);
        RClose(out);
        SaveFile((std::string(child) + "/whole.bin").c_str(), "new", 3, 0);
        return;
    }
    const std::string strace = platform::FindExecutable("strace");
    if (strace.empty()) {
        GTEST_SKIP() << "strace is missing: the order of fsync and rename is not checked";
    }
    const std::string trace = Path("trace.txt");
    setenv("ZVX_SYNC_CHILD", folder.c_str(), 1);
    // fsync takes only a descriptor, so -y is needed to print the path behind it, and -f follows
    // threads and child processes. The link is resolved here because /proc/self/exe, opened by
    // strace, would name strace itself.
    const int status = platform::RunProcess({strace, "-f", "-y", "-o", trace, "-e",
                                             "trace=fsync,fdatasync,rename,renameat,renameat2", fs::read_symlink("/proc/self/exe").string(),
                                             "--gtest_filter=Streams.TemporariesAreSyncedBeforeTheirRename"},
                                            {});
    // Cleared before the assertion, which may leave the test early. Otherwise a repeated run in
    // this process would take the child's branch and check nothing.
    unsetenv("ZVX_SYNC_CHILD");
    ASSERT_EQ(status, 0);
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // The direct write names its temporary with a tilde, the whole-file save with a dot and more.
    // The extra character matters: it selects lines about the temporary and not those naming the
    // finished file alone.
    for (const char *name : {"synced.bin~", "whole.bin."}) {
        // The line count serves as "not found". The first fsync and the last rename are kept. If
        // no fsync appears, synced stays at the count, which is above any found rename, so the
        // order check fails as it should.
        size_t synced = lines.size(), renamed = lines.size();
        for (size_t i = 0; i < lines.size(); i++) {
            const bool mine = lines[i].find(std::string("/") + name) != std::string::npos;
            if (mine && synced == lines.size() && lines[i].find("fsync(") != std::string::npos) {
                synced = i;
            }
            if (mine && lines[i].find("rename") != std::string::npos) {
                renamed = i;
            }
        }
        ASSERT_LT(renamed, lines.size()) << name << ": no rename in the trace";
        EXPECT_LT(synced, renamed) << name << ": the temporary is synced before its rename";
    }
}

// A record is a four-byte size, lowest byte first, that includes the NUL, followed by the text.
// WriteStrText leaves the size word out. The declared size adds up as 8 for "abc", 4 for the empty
// string, 7 for "xy" and 3 for its text alone.
TEST_F(Streams, StringRecordsRoundTrip) {
    const std::string path = Path("strings.bin");
    STRING abc = {};
    AllocString("abc", &abc);
    STRING empty = {};
    // The size is 0 although there is text. The record must still carry 3, so the writer has to
    // measure the text and not rely on this field.
    STRING constant = {const_cast<char *>("xy"), 0};
    T_RFILE *out = ROpen(path.c_str(), "W", 0, 8 + 4 + 7 + 3);
    WriteStrStruct(out, &abc);
    WriteStrStruct(out, &empty);
    WriteStrStruct(out, &constant);
    WriteStrText(out, &constant);
    RClose(out);
    EXPECT_EQ(ReadBytes(path), (Bytes{4, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 0, 'x', 'y', 0}));

    T_RFILE *in = ROpen(path.c_str(), "", 0, 0);
    STRING back = {};
    // The target already owns a text, so the first read also covers replacing an earlier value.
    AllocString("to be freed", &back);
    EXPECT_TRUE(ReadStrStruct(in, &back));
    EXPECT_STREQ(back.text, "abc");
    EXPECT_EQ(back.size, 4u);
    EXPECT_TRUE(ReadStrStruct(in, &back));
    // A stored size of 0 comes back as a null text, not as an empty string; callers must be ready
    // for that.
    EXPECT_EQ(back.text, nullptr);
    EXPECT_EQ(back.size, 0u);
    EXPECT_TRUE(ReadStrStruct(in, &back));
    EXPECT_STREQ(back.text, "xy");
    RClose(in);
    // The constant is left out because its text is a literal, which must not be freed.
    FreeString(&abc);
    FreeString(&back);
}

TEST_F(Streams, DamagedStringRecordsAreCappedAndTerminated) {
    // A false result doesn't mean that there is no text: a capped record returns false and still
    // hands over what it could read, which the caller has to free.
    struct Case {
        Bytes bytes;
        bool ok;
        const char *text;   // null: no text
        const char *why;
    };
    // A size of 100 with three bytes left yields "abc" and false, so the NUL needs room beyond the
    // data. A size of 3 that fits yields true, but its last byte gives way to the NUL, leaving
    // "ab". With a complete size word and no text the result is an empty string; with a cut size
    // word it is null.
    const Case cases[] = {
        {{100, 0, 0, 0, 'a', 'b', 'c'}, false, "abc", "a size past the data is capped"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 'z'}, false, "z", "a huge size is capped"},
        {{3, 0, 0, 0, 'a', 'b', 'c'}, true, "ab", "a text without its NUL is ended at its last byte"},
        {{4, 0}, false, nullptr, "the size word itself is cut"},
        {{}, false, nullptr, "nothing left"},
        {{1, 0, 0, 0}, false, "", "the size word without its text"},
    };
    for (const Case &c : cases) {
        const std::string path = Path("str.bin");
        WriteAll(path, c.bytes);
        for (const char *mode : {"", "P"}) {
            T_RFILE *in = ROpen(path.c_str(), mode, 0, 0);
            if (c.bytes.empty() && in == nullptr) {
                continue;   // an empty file may not load at all
            }
            ASSERT_NE(in, nullptr) << c.why;
            STRING s = {};
            EXPECT_EQ(ReadStrStruct(in, &s), c.ok) << c.why << " " << mode;
            if (c.text == nullptr) {
                EXPECT_EQ(s.text, nullptr) << c.why;
            } else {
                ASSERT_NE(s.text, nullptr) << c.why;
                EXPECT_STREQ(s.text, c.text) << c.why;
                // The NUL has to lie within the reported size, so code that copies size bytes also
                // copies the end of the text.
                EXPECT_LE(std::strlen(s.text) + 1, s.size) << c.why;
            }
            // Capping must hold for the cursor too: even a size of 0xFFFFFFFF may not move it past
            // the end.
            EXPECT_LE(RFilePosition(in), in->size);
            FreeString(&s);
            RClose(in);
        }
    }
}

// Wraps data in an 18-byte RNC header. Its lengths are stored highest byte first, the reverse of
// the resource header, so 16 becomes 0 0 0 16. Both lengths are the same because the data follows
// unpacked, which suits method 0.
Bytes Rnc(uint8_t method, const Bytes &data) {
    const uint32_t n = uint32_t(data.size());
    Bytes file = {'R', 'N', 'C', method, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n),
                  uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0, 0, 0, 0, 0, 1};
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TEST_F(Streams, PackedFilesReadAsTheirUnpackedData) {
    const std::string path = Path("packed.tex");
    Bytes plain = Header(0x00544558, 257, 3, 16);
    plain.insert(plain.end(), {'d', 'a', 't', 'a'});
    WriteAll(path, Rnc(0, plain));
    T_RFILE *in = ROpen(path.c_str(), "HC", RT_TEXTURES, 0);
    ASSERT_NE(in, nullptr);
    // This is the unpacked size, 12 + 4, and not the 34 bytes on disk. The header check also
    // applies to the unpacked data, so the cursor stands at "data".
    EXPECT_EQ(in->size, 16u);
    char data[4];
    ReadStruct(in, data, 4);
    EXPECT_EQ(std::string(data, 4), "data");
    RClose(in);

    // Only the method byte differs from the file that just loaded, so the failure must come from
    // unpacking and be reported as such, not as a bad header.
    WriteAll(path, Rnc(3, plain));
    EXPECT_EQ(ROpen(path.c_str(), "HC", RT_TEXTURES, 0), nullptr);
    EXPECT_EQ(_ExecBase.lastfileerror, RERR_UNPACK);
}

// Throw-away keys from the cipher tests' script; the stream must pass its cipher mode on.
TEST_F(Streams, CipherStreamsSaveAndLoadTheEncipheredForm) {
    const fs::path keys = fs::path(folder) / "Auth";
    ASSERT_TRUE(MakeTestKeys(keys));
    std::memset(&_ExecBase.cipher, 0, sizeof _ExecBase.cipher);
    // The keys must be loaded before the first cipher stream is opened. The folder is passed with
    // its trailing slash.
    InitExecCrypto(&_ExecBase.cipher, (keys.string() + "/").c_str());

    const std::string path = Path("secret.tex");
    T_RFILE *out = ROpen(path.c_str(), "WHL", RT_TEXTURES, 5);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->flags, RFF_WRITE | RFF_CIPHER1);
    WriteStruct(out, "hello", 5);
    RClose(out);
    EXPECT_EQ(_ExecBase.lastfileerror, 0u);
    EXPECT_FALSE(fs::exists(path)) << "no plain copy";
    ASSERT_TRUE(fs::exists(path + ".crf"));
    // The plain form would take 12 + 5 = 17 bytes; the enciphered file has to be larger. Callers
    // keep using the plain name for both opens, and the ".crf" ending is added underneath.
    EXPECT_GT(fs::file_size(path + ".crf"), 17u);

    T_RFILE *in = ROpen(path.c_str(), "HCL", RT_TEXTURES, 0);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->flags, RFF_READ | RFF_CIPHER1);
    char text[5];
    ReadStruct(in, text, 5);
    EXPECT_EQ(std::string(text, 5), "hello");
    RClose(in);
    EXPECT_EQ(ROpen(path.c_str(), "HCK", RT_TEXTURES, 0), nullptr) << "the other key pair cannot read it";
    EXPECT_EQ(ROpen(path.c_str(), "HC", RT_TEXTURES, 0), nullptr) << "nor a plain open";

    T_RFILE *both = ROpen(path.c_str(), "WLK", 0, 3);
    EXPECT_EQ(both->flags, RFF_WRITE | RFF_CIPHER2) << "K wins over L";
    RClose(both);
    // The cipher state sits in the global _ExecBase, so it is released here, after the last stream
    // that uses it has closed.
    FreeExecCrypto(&_ExecBase.cipher);
}

TEST_F(Streams, TransferCopiesTheRemainingBytesInPieces) {
    Bytes data(200000);
    for (size_t i = 0; i < data.size(); ++i) {
        // The product alone repeats every 256 bytes; the shifted term adds one per 512, so byte 0
        // is 0 and byte 512 is 1. A piece copied to the wrong place or twice would therefore
        // differ.
        data[i] = uint8_t(i * 31 + (i >> 9));
    }
    const std::string source = Path("big.bin");
    WriteAll(source, data);
    for (const char *mode : {"P", ""}) {
        T_RFILE *in = ROpen(source.c_str(), mode, 0, 0);
        uint8_t skip[1000];
        // Moves the cursor first, because the transfer has to start there and not at the
        // beginning. The target is declared 1000 bytes smaller to match, at 199000.
        ReadStruct(in, skip, sizeof(skip));
        const std::string dest = Path("copy.bin");
        // The target gets the same mode as the source, so one round copies direct to direct and
        // the other memory to memory.
        T_RFILE *out = ROpen(dest.c_str(), std::string("W").append(mode).c_str(), 0, uint32_t(data.size() - 1000));
        GenericResourceTransfer(in, out);
        // The transfer leaves both streams open, so the caller closes them, and the copy is
        // compared only after its stream is closed.
        RClose(in);
        RClose(out);
        EXPECT_EQ(ReadBytes(dest), Bytes(data.begin() + 1000, data.end())) << mode;
    }
}

}  // namespace
