// Track information files: the bytes of version 1010, the older versions read back, the
// rules for files of a changed world, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "exec/rfile.h"
#include "track_fixture.h"

namespace {

using namespace tracktest;

// A file image in the stored layout, for the fixtures of older versions.
struct Bytes {
    std::vector<uint8_t> b;
    // Integer and float writes all end here, and each writer returns the image itself so that
    // calls chain in stored order.
    Bytes &U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // The low byte goes first and the cast drops the high one, so 0x0083 is stored as 83 00. U32
    // does the same with its halves: 1010 (0x03F2) becomes F2 03 00 00.
    Bytes &U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Bytes &U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Bytes &F32(float f)
    {
        uint32_t v;
        // The bit pattern is copied, the value is not converted: 1.0f is 0x3F800000 and is stored
        // as 00 00 80 3F.
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Bytes &Name(const char *text)
    {
        // The stored size counts the terminating zero, so "A" gives 02 00 00 00 41 00.
        const uint32_t size = uint32_t(std::strlen(text)) + 1;
        U32(size);
        b.insert(b.end(), text, text + size);
        return *this;
    }
    Bytes &Config(uint16_t flags, uint16_t type, float min, float max, float madness, float braking)
    {
        // Two 16-bit fields and five floats make the 24 bytes of SPEED_CONFIG_FILE_SIZE. The angle
        // gain is fixed at 1.0, so the caller chooses the other six fields.
        return U16(flags).U16(type).F32(min).F32(max).F32(1.0f).F32(madness).F32(braking);
    }
    Bytes &Zeros(uint32_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

std::vector<uint8_t> FromHex(const char *hex)
{
    std::vector<uint8_t> out;
    // Spaces are skipped one at a time and may stand only between whole pairs. Testing p[1] as
    // well keeps the two-character read inside the text, so a lone last digit is ignored.
    for (const char *p = hex; p[0] != 0 && p[1] != 0;) {
        if (*p == ' ') {
            p++;
            continue;
        }
        out.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Takes the same arguments in the same order as Bytes::Config, with the same fixed angle gain, so
// a record in memory and one in a file image are described alike.
void SetConfig(T_SPEED_CONFIG *c, uint16_t flags, uint16_t type, float min, float max, float madness, float braking)
{
    *c = {flags, type, min, max, 1.0f, madness, braking};
}

class TrackFileTest : public TrackTest {
protected:
    T_TABLE tracks;
    void SetUp() override
    {
        TrackTest::SetUp();
        AddTable(&tracks, sizeof(T_TRACK), 4);
    }
    void TearDown() override
    {
        // The tracks own their names, points and turns, so they are released before the base
        // fixture is taken down.
        FreeWorldTracks(&tracks);
        TrackTest::TearDown();
    }
    T_TRACK *Add(const char *name, const std::vector<fvector> &points)
    {
        T_TRACK *track = static_cast<T_TRACK *>(NewTableEntry(&tracks, 1));
        MakeTrack(track, points, name);
        return track;
    }
    // Track "A" of two points with the turn "T", and "B" of one point.
    void TwoTracks()
    {
        // 0x0083 is closed loop, ideal aim and boost. The values differ between the track, its
        // turn and its points, so a field stored in the wrong place shows up in the bytes.
        T_TRACK *a = Add("A", Line(2, 10.0f));
        SetConfig(&a->config, 0x0083, 0, 70.0f, 400.0f, 0.1f, 100.0f);
        GetTrackPoint(a, 0)->recordedspeed = 150.0f;
        GetTrackPoint(a, 0)->recordedlateral = 0.5f;
        // A name's code is the product of its characters starting from 1, so a one-letter name
        // gives the letter itself: "B" is 66, or 0x42. Only the code is set here, not the track
        // pointer, because the code is what the file keeps.
        GetTrackPoint(a, 1)->alternatecode = GetTrackNameCode("B");
        GetTrackPoint(a, 1)->recordedspeed = 200.0f;
        GetTrackPoint(a, 1)->recordedlateral = -1.0f;
        AddTurn(a, 0, 1, "T");
        SetConfig(&GetTrackTurn(a, 0)->config, 0x0202, SECTION_TURN, 60.0f, 250.0f, 0.1f, 80.0f);
        T_TRACK *b = Add("B", {{0, 0, 0}});
        SetConfig(&b->config, 0x0002, 0, 70.0f, 400.0f, 0.1f, 100.0f);
    }
    std::string Path(const char *name) const { return exectest::Sys(folder / name); }
    void WriteFile(const char *name, const Bytes &bytes) const
    {
        exectest::Write(folder / name, std::string(bytes.b.begin(), bytes.b.end()));
    }
};

TEST_F(TrackFileTest, TwoTracksInVersion1010)
{
    TwoTracks();
    ASSERT_TRUE(SaveTrackInfoFile(&tracks, Path("World").c_str()));
    // A track is its name, configuration, point count and record size, points, turn count and
    // record size, then the turns. A turn stores its configuration before its name, the reverse of
    // a track. The record sizes are present even when the count is 0. The image is 178 bytes long,
    // and the offsets patched in DamagedFilesReadFalseAndKeepTheTracks depend on this layout.
    const std::vector<uint8_t> golden = FromHex(
        "F2030000 02000000"                                        // version 1010, two tracks
        "02000000 4100"                                            // "A"
        "8300 0000 00008C42 0000C843 0000803F CDCCCC3D 0000C842"   // its configuration
        "02000000 10000000"                                        // two points of 16 bytes
        "00000000 00000000 00001643 0000003F"                      // no link, 150 km/h, 0.5
        "42000000 00000000 00004843 000080BF"                      // linked to "B" (66), point 0
        "01000000 18000000"                                        // one turn of 24 bytes
        "0202 0100 00007042 00007A43 0000803F CDCCCC3D 0000A042"   // its configuration
        "02000000 5400"                                            // "T"
        "02000000 4200"                                            // "B"
        "0200 0000 00008C42 0000C843 0000803F CDCCCC3D 0000C842"
        "01000000 10000000 00000000 00000000 00000000 00000000"
        "00000000 18000000");                                      // no turns
    EXPECT_EQ(exectest::ReadBytes(folder / "World.tti"), golden) << "the extension is added";

    // Read back into fresh records of the same world.
    const std::vector<uint8_t> saved = exectest::ReadBytes(folder / "World.tti");
    // The old records go completely, so the values checked below can only come from the file or
    // from the set-up of the new records.
    FreeWorldTracks(&tracks);
    AddTable(&tracks, sizeof(T_TRACK), 4);
    T_TRACK *a = Add("A", Line(2, 10.0f));
    AddTurn(a, 0, 1, "t");
    Add("b", {{0, 0, 0}});
    ASSERT_TRUE(LoadTrackInfoFile(&tracks, Path("World.tti").c_str()));
    EXPECT_EQ(a->config.brakingpower, 100.0f);
    EXPECT_EQ(GetTrackPoint(a, 1)->alternatecode, 66u);
    EXPECT_EQ(GetTrackPoint(a, 1)->alternatetrack, nullptr) << "linked only by LinkAlternateTracks";
    EXPECT_EQ(GetTrackPoint(a, 0)->recordedlateral, 0.5f);
    EXPECT_EQ(GetTrackTurn(a, 0)->config.maxspeed, 250.0f) << "turns match by name, case ignored";
    EXPECT_TRUE(a->config.flags & TRACKF_USE_BOOST) << "speeds computed after reading";
    ASSERT_TRUE(SaveTrackInfoFile(&tracks, Path("Again.tti").c_str()));
    std::vector<uint8_t> again = exectest::ReadBytes(folder / "Again.tti");
    // Only the sizes are compared: the new records are named "t" and "b" where the file has "T"
    // and "B", so the bytes need not be equal.
    EXPECT_EQ(again.size(), saved.size()) << "the same layout written again";
}

TEST_F(TrackFileTest, OlderVersionsAreRead)
{
    // One world serves both cases, so whatever the first load leaves behind is still there when
    // the second one starts.
    T_TRACK *a = Add("A", Line(2, 10.0f));
    AddTurn(a, 0, 1, "T");
    Add("B", {{0, 0, 0}});
    struct Case {
        uint32_t version;
        const char *why;
    };
    const Case cases[] = {
        {1009, "a byte after every name"},
        {1008, "old point and turn records, skipped but for the turn configurations"},
    };
    for (const Case &c : cases) {
        const bool extra = c.version == 1009;
        Bytes f;
        f.U32(c.version).U32(2);
        f.Name("A");
        if (extra) {
            // The extra byte is not zero, so a reader that took it for the start of the next field
            // would get a wrong value instead of passing by luck.
            f.U8(0xEE);
        }
        f.Config(0x0082, 0, 55.0f, 333.0f, 0.3f, 90.0f);
        if (c.version == 1008) {
            // Version 1008 stores no record sizes: the point count is followed directly by records
            // of 92 bytes.
            f.U32(2).Zeros(2 * 92);
            // The old turn record is 180 bytes and its first 24 are the configuration. The other
            // 156 must be skipped exactly, or the turn's name is read from the wrong place.
            f.U32(1).Config(0x0102, SECTION_SLOPE, 40.0f, 140.0f, 0.2f, 70.0f).Zeros(180 - 24);
        } else {
            // Each point is four 32-bit fields: the alternate track's code, the point index in it,
            // the recorded speed and the recorded lateral position.
            f.U32(2).U32(16).U32(0).U32(0).F32(111.0f).F32(0.25f).U32(0).U32(0).F32(122.0f).F32(-0.25f);
            f.U32(1).U32(24).Config(0x0102, SECTION_SLOPE, 40.0f, 140.0f, 0.2f, 70.0f);
        }
        f.Name("T");
        if (extra) {
            f.U8(0xEE);
        }
        f.Name("B");
        if (extra) {
            f.U8(0xEE);
        }
        f.Config(0x0002, 0, 66.0f, 366.0f, 0.1f, 100.0f);
        if (c.version == 1008) {
            f.U32(1).Zeros(92).U32(0);
        } else {
            f.U32(1).U32(16).Zeros(16).U32(0).U32(24);
        }
        const std::string name = "V" + std::to_string(c.version) + ".tti";
        WriteFile(name.c_str(), f);
        // Version 1009 runs first and leaves 111 here. Without this reset the check for 1008, that
        // the speed is still 0 because old points are skipped, would fail.
        GetTrackPoint(a, 0)->recordedspeed = 0.0f;
        ASSERT_TRUE(LoadTrackInfoFile(&tracks, Path(name.c_str()).c_str())) << c.why;
        EXPECT_EQ(a->config.minspeed, 55.0f) << c.why;
        EXPECT_EQ(GetTrack(&tracks, 1)->config.maxspeed, 366.0f) << c.why << ": the second track aligned";
        EXPECT_EQ(GetTrackTurn(a, 0)->config.type, SECTION_SLOPE) << c.why;
        EXPECT_EQ(GetTrackTurn(a, 0)->config.maxspeed, 140.0f) << c.why;
        EXPECT_EQ(GetTrackPoint(a, 0)->recordedspeed, c.version == 1008 ? 0.0f : 111.0f) << c.why;
    }
}

TEST_F(TrackFileTest, AWorldThatLostAPointKeepsItsPointsAndTakesTheTurns)
{
    T_TRACK *a = Add("A", Line(3, 10.0f));
    AddTurn(a, 0, 1, "T");
    // The rebuilt turn does not get this value, so finding 123 after the load proves that it came
    // from the file.
    GetTrackTurn(a, 0)->config.maxspeed = 123.0f;
    GetTrackPoint(a, 0)->recordedspeed = 99.0f;
    ASSERT_TRUE(SaveTrackInfoFile(&tracks, Path("Lost").c_str()));
    FreeWorldTracks(&tracks);
    AddTable(&tracks, sizeof(T_TRACK), 4);
    a = Add("A", Line(2, 10.0f));
    AddTurn(a, 0, 1, "T");
    // Unlike the 99 in the file, so the check below can tell a point left alone from a point that
    // was read.
    GetTrackPoint(a, 0)->recordedspeed = 7.0f;
    EXPECT_TRUE(LoadTrackInfoFile(&tracks, Path("Lost").c_str()));
    EXPECT_TRUE(Logged("File A : Could not load points, number of points changed 2 -> 3"));
    EXPECT_EQ(GetTrackPoint(a, 0)->recordedspeed, 7.0f) << "the points are left alone";
    EXPECT_EQ(GetTrackTurn(a, 0)->config.maxspeed, 123.0f) << "the turn configurations still read";
}

TEST_F(TrackFileTest, ChangedRecordSizesAndUnknownTracks)
{
    T_TRACK *a = Add("A", Line(2, 10.0f));
    AddTurn(a, 0, 1, "T");
    T_TRACK *b = Add("B", {{0, 0, 0}});
    struct Case {
        uint32_t pointsize, turnsize;
        bool result;
        const char *message;
        const char *why;
    };
    const Case cases[] = {
        {20, 24, true, "File A : Could not load points, Track Info struct has changed",
         "another point record size: skipped by its size, the rest read"},
        {16, 28, false, "File A : Could not load turns, Speed Config struct has changed",
         "another turn record size stops the read"},
    };
    for (const Case &c : cases) {
        // Both cases expect the message about the track "Gone", so one logged by the first case
        // must not satisfy the second.
        exectest::gLog.clear();
        // The first case leaves 310 here. Starting again from 400 shows whether the read got as
        // far as "B", the last track in the file.
        b->config.maxspeed = 400.0f;
        Bytes f;
        f.U32(1010).U32(3);
        // A track of another world first: read and dropped.
        f.Name("Gone").Config(2, 0, 1, 2, 0.1f, 3).U32(1).U32(16).Zeros(16).U32(1).U32(24).Config(2, 0, 1, 2, 0.1f, 3);
        f.Name("Gone's turn");
        // The points fill exactly the size they state, so with 20 the reader has to pass 2 * 20 =
        // 40 bytes to reach the turn count.
        f.Name("A").Config(2, 0, 70, 400, 0.1f, 100).U32(2).U32(c.pointsize).Zeros(2 * c.pointsize);
        // Zeros pad the record to its stated size: none for 24, four for 28. The name follows the
        // whole record, padding included.
        f.U32(1).U32(c.turnsize).Config(2, SECTION_LOOP, 70, 210, 0.1f, 100).Zeros(c.turnsize - 24).Name("T");
        f.Name("B").Config(2, 0, 70, 310, 0.1f, 100).U32(1).U32(16).Zeros(16).U32(0).U32(24);
        WriteFile("Sizes.tti", f);
        EXPECT_EQ(LoadTrackInfoFile(&tracks, Path("Sizes.tti").c_str()), c.result) << c.why;
        EXPECT_TRUE(Logged(c.message)) << c.why;
        EXPECT_TRUE(Logged("File Gone : Could not load points, number of points changed 0 -> 1")) << c.why;
        EXPECT_EQ(b->config.maxspeed, c.result ? 310.0f : 400.0f) << c.why;
    }
}

TEST_F(TrackFileTest, DamagedFilesReadFalseAndKeepTheTracks)
{
    TwoTracks();
    ASSERT_TRUE(SaveTrackInfoFile(&tracks, Path("Good").c_str()));
    const std::vector<uint8_t> good = exectest::ReadBytes(folder / "Good.tti");
    auto load = [&](const std::vector<uint8_t> &bytes) {
        exectest::Write(folder / "Bad.tti", std::string(bytes.begin(), bytes.end()));
        return LoadTrackInfoFile(&tracks, Path("Bad.tti").c_str());
    };
    // Tries each shorter length from the empty file up to one byte less than the whole, so the
    // data ends once inside or before every field.
    for (size_t cut = 0; cut < good.size(); cut++) {
        EXPECT_FALSE(load(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)))) << "cut at " << cut;
    }
    // The same bytes uncut still load, so the failures above come from the cuts and not from the
    // way the file is written or from a world spoiled by them.
    EXPECT_TRUE(load(good));
    struct Case {
        size_t offset;
        uint32_t value;
        const char *why;
    };
    // The offsets follow from the layout of "Good.tti": version at 0, track count at 4, size of
    // the name "A" at 8, its text at 12, the configuration at 14, point count at 38, point record
    // size at 42, two points of 16 bytes from 46, then the turn count at 78.
    const Case cases[] = {
        {0, 1007, "a version before 1008"},
        {0, 1011, "a version after 1010"},
        {4, 65, "more tracks than a world holds"},
        {4, 0xFFFFFFFFu, "a huge track count"},
        {8, 0xFFFFFFFFu, "a huge name"},
        {8, 257, "a name past 255 bytes"},
        {38, 0xFFFFFFFFu, "a huge point count"},
        {42, 0x10000000u, "a huge point record"},
        {78, 0xFFFFFFFFu, "a huge turn count"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 4; k++) {
            // Overwrites four bytes, lowest first as the file stores them: 257 becomes 01 01 00
            // 00.
            bad[c.offset + size_t(k)] = uint8_t(c.value >> (8 * k));
        }
        EXPECT_FALSE(load(bad)) << c.why;
    }
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random(61);
    for (int round = 0; round < 200; round++) {
        std::vector<uint8_t> noise = good;
        for (int k = 0; k < 6; k++) {
            noise[random() % noise.size()] = uint8_t(random());
        }
        // The result is not checked, because a changed byte inside a float, for example, can leave
        // a file that still reads. What counts is that the load returns and that the point count
        // below holds.
        load(noise);
    }
    EXPECT_EQ(GetTrackPointCount(GetTrack(&tracks, 0)), 2u) << "no read changes the world's points";
    EXPECT_FALSE(LoadTrackInfoFile(&tracks, Path("Missing").c_str()));
}

TEST_F(TrackFileTest, AFailedSaveReportsFalse)
{
    TwoTracks();
    // The file's place is a folder that holds a file: the write cannot replace it.
    exectest::Write(folder / "Busy.tti" / "inside", "kept");
    EXPECT_FALSE(SaveTrackInfoFile(&tracks, Path("Busy.tti").c_str()));
    // The failed save must also leave alone what stood in the file's place.
    EXPECT_EQ(exectest::Read(folder / "Busy.tti" / "inside"), "kept");
    EXPECT_FALSE(SaveTrackInfoFile(&tracks, Path("NoFolder\\World.tti").c_str()));
}

}  // namespace
