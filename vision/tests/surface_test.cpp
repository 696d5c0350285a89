// The surface names and the grid of surface pair properties with "Material_Props.ini".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// The grid of surface pairs is shared by the whole module and outlives a test, so each test that
// changes it has to leave it at its defaults.
class SurfaceTest : public VisionTest {
protected:
    fs::path Folder() { return root / "System" / "Resources" / "Scripts"; }
    void WriteProps(const std::string &text)
    {
        fs::create_directories(Folder());
        exectest::Write(Folder() / "Material_Props.ini", text);
    }
    static bool SameCell(const T_SURFACE_PROPS &a, const T_SURFACE_PROPS &b)
    {
        // A comparison of bytes is stricter than one of floats: 0.0 and -0.0 count as different
        // here.
        return std::memcmp(&a, &b, sizeof(a)) == 0;
    }
    void TearDown() override
    {
        ResetSurfaceProps();
        VisionTest::TearDown();
    }
};

TEST(SurfaceNames, CodesAndNamesByTheTable)
{
    EXPECT_STREQ(GetSurfaceTypeName(13), "Metal");
    EXPECT_STREQ(GetSurfaceTypeName(0), "Undefined");
    EXPECT_STREQ(GetSurfaceTypeName(17), "Game Over");
    EXPECT_EQ(GetSurfaceTypeName(18), nullptr);
    // Code 0 is both the code of "Undefined" and the answer for a name that is not found, so a
    // caller cannot tell the two apart.
    EXPECT_EQ(GetSurfaceTypeCode("Game Over"), 17u);
    EXPECT_EQ(GetSurfaceTypeCode("Rubber"), 16u);
    EXPECT_EQ(GetSurfaceTypeCode("metal"), 0u) << "names are compared byte for byte";
    EXPECT_EQ(GetSurfaceTypeCode(nullptr), 0u);
}

// A plain TEST without the fixture, so the grid has to hold its defaults before any start of the
// module.
TEST(SurfaceGrid, HoldsTheDefaultsWithoutAnyStartAndClampsCodes)
{
    const T_SURFACE_PROPS *cell = GetSurfacePairProps(1, 16);
    const float floats[10] = {50000.0f, 15000.0f, 40.0f, 1.0f, 1.0f, 1.0f, 450.0f, 10.0f, 1000.0f, 0.0f};
    // Compares ten floats in one go from k_damp on, which relies on these members lying next to
    // each other in this order.
    EXPECT_EQ(std::memcmp(&cell->k_damp, floats, sizeof(floats)), 0);
    // The combined value is 0 only if each of the four members is 0.
    EXPECT_EQ(cell->slipsample | cell->rollsample | cell->particles | cell->particleflags, 0u);
    struct Case { uint32_t row, column, wantrow, wantcolumn; const char *why; };
    const Case cases[] = {
        {18, 5, 0, 5, "a row past 17 is row 0"},
        {5, 0xFFFFFFFF, 5, 0, "a column far past 17 is column 0"},
        {17, 17, 17, 17, "17 is the last code"},
    };
    for (const Case &c : cases) {
        // The addresses are compared, not the contents: a code that is out of range has to lead to
        // the very cell of code 0.
        EXPECT_EQ(GetSurfacePairProps(c.row, c.column), GetSurfacePairProps(c.wantrow, c.wantcolumn)) << c.why;
    }
}

TEST_F(SurfaceTest, AMissingFileLeavesTheDefaults)
{
    // The cell is spoiled first, so the test passes only if reading puts the defaults back even
    // when there is no file.
    GetSurfacePairPropsForEdit(3, 4)->k_damp = 0.0f;
    ReadSurfaceProps();
    EXPECT_TRUE(SameCell(*GetSurfacePairProps(3, 4), DefaultSurfaceProps)) << "never an all-zero cell";
    EXPECT_STREQ(GetSurfaceParticleScript(), "");
}

TEST_F(SurfaceTest, TheFileFillsCellsByTheSurfacesNames)
{
    exectest::CatchLog();
    // MAT_TYPE picks the row for the MAT_PROP lines after it, and the name that opens a MAT_PROP
    // line picks the column. Asphalt with Rubber is thus cell (1, 16), and the second Asphalt line
    // goes back to row 1 for Mud, column 3.
    WriteProps("[SurfaceProps]\r\n"
               "PARTICULES=Sparks\r\n"
               "MAT_TYPE=Asphalt\r\n"
               "MAT_PROP=Rubber,1,2,3,4,5,6,7,8,9,10,11,12,13,14\r\n"
               "MAT_TYPE=Lava\r\n"
               "MAT_PROP=Metal,5,5,5,5,5,5,5,5,5,5,1,1,1,1\r\n"
               "MAT_TYPE=Ice\r\n"
               "MAT_PROP=Plasma,6,6,6,6,6,6,6,6,6,6,2,2,2,2\r\n"
               "MAT_TYPE=Asphalt\r\n"
               "MAT_PROP=Mud,7,8,9\r\n");
    ReadSurfaceProps();
    const T_SURFACE_PROPS *cell = GetSurfacePairProps(1, 16);
    // The 14 numbers fill the cell in order: 1 to 10 are the floats from k_damp to vib_freq, 11 to
    // 14 the whole numbers from slipsample to particleflags.
    EXPECT_FLOAT_EQ(cell->k_damp, 1.0f);
    EXPECT_FLOAT_EQ(cell->vib_freq, 10.0f);
    EXPECT_EQ(cell->slipsample, 11u);
    EXPECT_EQ(cell->particleflags, 14u);
    const T_SURFACE_PROPS *shortline = GetSurfacePairProps(1, 3);
    // The third and last number of the short line is 9, and the members after it have to keep
    // their defaults.
    EXPECT_FLOAT_EQ(shortline->k_lat, 9.0f);
    EXPECT_FLOAT_EQ(shortline->g_uR, DefaultSurfaceProps.g_uR) << "a short line keeps the other defaults";
    bool reported = false;
    for (const std::string &line : exectest::gLog) {
        reported = reported || line.find("Not enough parameters for command MAT_PROP") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    EXPECT_FLOAT_EQ(GetSurfacePairProps(0, 13)->k_damp, 5.0f) << "an unknown row name gives row 0";
    EXPECT_FLOAT_EQ(GetSurfacePairProps(10, 0)->k_damp, 6.0f) << "an unknown column name gives column 0";
    EXPECT_TRUE(SameCell(*GetSurfacePairProps(2, 2), DefaultSurfaceProps));
    const std::string script = GetSurfaceParticleScript();
    // Only the end is compared, because the front of the path depends on the test's root folder.
    EXPECT_EQ(script.substr(script.size() - std::strlen("Scripts\\Sparks")), "Scripts\\Sparks");
}

TEST_F(SurfaceTest, AParticleScriptNameStaysInsideTheScriptsFolder)
{
    // Steps to the parent folder, a backslash, a drive colon and a forward slash each have a name
    // here, so a check for one separator alone would not pass.
    const char *refused[] = {"..\\..\\Secret", "Sub\\File", "C:Evil", "a/b", ".."};
    for (const char *name : refused) {
        exectest::CatchLog();
        WriteProps(std::string("[SurfaceProps]\nPARTICULES=\"") + name + "\"\n");
        ReadSurfaceProps();
        EXPECT_STREQ(GetSurfaceParticleScript(), "") << name;
        EXPECT_FALSE(exectest::gLog.empty()) << name << ": refused with a log line";
    }
}

TEST_F(SurfaceTest, AWrittenGridReadsBackTheSame)
{
    WriteProps("[SurfaceProps]\nPARTICULES=Dust.ini\n");
    ReadSurfaceProps();
    for (uint32_t row = 0; row < SURFACE_TYPES; row++) {
        for (uint32_t column = 0; column < SURFACE_TYPES; column++) {
            T_SURFACE_PROPS *cell = GetSurfacePairPropsForEdit(row, column);
            // Each cell gets its own value, such as 2005 for row 2, column 5, so swapped rows and
            // columns would show. The values here and the quarters below are exact in a float and
            // short in decimal, so they can pass through text unchanged.
            cell->k_damp = float(row * 1000 + column);
            cell->vib_rnd = 0.25f * float(column);
            cell->rollsample = row + column;
            // The top bit is set to show that the flags are written and read as unsigned numbers.
            cell->particleflags = 0x80000000u + row;
        }
    }
    T_SURFACE_PROPS written[SURFACE_TYPES][SURFACE_TYPES];
    for (uint32_t row = 0; row < SURFACE_TYPES; row++) {
        for (uint32_t column = 0; column < SURFACE_TYPES; column++) {
            // A copy by value, since the reset and the second reading overwrite the grid.
            written[row][column] = *GetSurfacePairProps(row, column);
        }
    }
    ASSERT_TRUE(WriteSurfaceProps());
    // Without this reset the grid would still hold the written values, and the comparison would
    // pass even if nothing were read.
    ResetSurfaceProps();
    ReadSurfaceProps();
    for (uint32_t row = 0; row < SURFACE_TYPES; row++) {
        for (uint32_t column = 0; column < SURFACE_TYPES; column++) {
            ASSERT_TRUE(SameCell(*GetSurfacePairProps(row, column), written[row][column])) << row << ", " << column;
        }
    }
    const std::string script = GetSurfaceParticleScript();
    // "Scripts\Dust" has 12 characters. The file was given "Dust.ini", so the extension has to be
    // gone after the round trip.
    EXPECT_EQ(script.substr(script.size() - 12), "Scripts\\Dust") << "written without folder and extension";
    // One file, whatever case the names have; its section has 1 + 18 x 19 lines.
    uint32_t files = 0;
    for (const auto &entry : fs::directory_iterator(Folder())) {
        files += entry.path().extension() == ".ini";
    }
    EXPECT_EQ(files, 1u);
    const std::string text = exectest::Read(Folder() / "Material_Props.ini");
    uint32_t lines = 0;
    // "MAT_" opens both kinds of line: 18 MAT_TYPE lines and 18 x 18 MAT_PROP lines make 342,
    // which is 18 x 19.
    for (size_t at = text.find("MAT_"); at != std::string::npos; at = text.find("MAT_", at + 1)) {
        lines++;
    }
    EXPECT_EQ(lines, 18u * 19u);
    EXPECT_NE(text.find("PARTICULES"), std::string::npos);
}

TEST_F(SurfaceTest, WritingWithoutAFileMakesOneTheReaderFinds)
{
    // Only the folder is made here, so the writer has to create the file itself.
    fs::create_directories(Folder());
    GetSurfacePairPropsForEdit(16, 1)->vib_ampl = 3.5f;
    ASSERT_TRUE(WriteSurfaceProps());
    ResetSurfaceProps();
    ReadSurfaceProps();
    EXPECT_FLOAT_EQ(GetSurfacePairProps(16, 1)->vib_ampl, 3.5f);
}

}  // namespace
