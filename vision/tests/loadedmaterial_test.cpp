// The loaded material finisher through the reader: opacity, bump gating, map names off
// drive X: or leaving the roots, conversion and reconversion of a source image below the
// content source root, the white texture of environment-only materials and wrap modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include "limner/display.h"
#include "limner/imagefile.h"
#include "platform/files.h"
#include "read3ds_fixture.h"
#include "vision/programs.h"

namespace {

using namespace read3dstest;

// A 4 x 4 uncompressed true-colour TGA.
void WriteTga(const fs::path &path)
{
    // The 18-byte header: byte 2 is image type 2, uncompressed true colour; bytes 12 and 14 give
    // the low bytes of width and height, 4 each; byte 16 gives 24 bits a pixel.
    std::vector<uint8_t> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0};
    for (int i = 0; i < 16; i++) {
        // TGA pixels are stored blue, green, red. With i up to 15, blue runs from 0 to 240 and red
        // from 255 down to 15, so no value wraps and all sixteen pixels differ.
        b.insert(b.end(), {uint8_t(i * 16), 128, uint8_t(255 - i * 16)});
    }
    fs::create_directories(path.parent_path());
    exectest::Write(path, std::string(b.begin(), b.end()));
}

// The percentage is not the chunk's own data: it sits as a 16-bit word in a nested 0x0030 chunk.
Chunk Percent(uint16_t id, uint16_t value)
{
    return {id, {}, {{0x0030, U16(value), {}}}};
}

// The id picks the slot the map ends up in; the tests below see 0xA200 in maps[0], 0xA230 handled
// as the bump map of maps[4], and 0xA220 in maps[5].
Chunk Map(uint16_t id, const std::string &name, uint16_t tiling = 0)
{
    return {id, {}, {{0xA300, Name(name), {}}, {0xA351, U16(tiling), {}}}};
}

Chunk Material(const std::string &name, std::vector<Chunk> body)
{
    // The name chunk goes in front of whatever the caller listed. The body is a by-value copy, so
    // it can be changed and then moved into the result.
    body.insert(body.begin(), {0xA000, Name(name), {}});
    return {0xAFFF, {}, std::move(body)};
}

// Works with two folder trees: the root of ReadTest, where converted textures land, and a separate
// source tree standing for drive X:, which holds Textures\wall.tga. Each test writes a
// one-material scene, reads it and looks at the material, the log and the files.
class LoadedMaterialTest : public ReadTest {
protected:
    fs::path source;                 // the content source root, X:
    void SetUp() override
    {
        ReadTest::SetUp();
        // The image formats are registered only when nothing handles .tga yet, so several tests in
        // one process do not register them again.
        if (FindResourceFormat("x.tga", RT_TEXTURES) == nullptr) {
            InitImageFormats();
        }
        source = exectest::UniqueTempFolder("mapsource");
        platform::SetContentSourceRoot(source.string());
        WriteTga(source / "Textures" / "wall.tga");
        exectest::CatchLog();
        SetShaderModel(1);
    }
    void TearDown() override
    {
        SetShaderModel(0);
        ReadTest::TearDown();
        // The root setting is global, so it is cleared before its folder is deleted and does not
        // go on naming a folder that is gone.
        platform::SetContentSourceRoot("");
        exectest::RemoveTempFolder(source);
    }
    T_MATERIAL *ReadMaterial(const Chunk &material, uint32_t flags = LOADF_MAPS)
    {
        // Each call starts from a fresh scene, so the list holds only the material just read. A
        // pointer returned by an earlier call belonged to the removed scene and must not be used
        // afterwards.
        RemoveResource(&scene->resource.resource);
        scene = NewScene("Scene");
        // Cleared just before the read, so Logged and LinesStarting speak of this load alone.
        exectest::gLog.clear();
        Read(Main({material}), flags);
        // In an empty list the head points at the end marker, whose succ is null. Testing for it
        // returns null instead of handing out the marker as a material.
        return reinterpret_cast<T_MATERIAL *>(scene->materials.head->succ != nullptr ? scene->materials.head : nullptr);
    }
    static bool Logged(const std::string &text)
    {
        // Matches a whole line, so a message with any extra text does not count.
        return std::find(exectest::gLog.begin(), exectest::gLog.end(), text) != exectest::gLog.end();
    }
    static uint32_t LinesStarting(const std::string &head)
    {
        // rfind with position 0 can match only at the start of a line, which makes it a prefix
        // test.
        return uint32_t(std::count_if(exectest::gLog.begin(), exectest::gLog.end(),
                                      [&](const std::string &l) { return l.rfind(head, 0) == 0; }));
    }
    // As the resource system's root path makes it.
    std::string Root(const std::string &below) const { return std::string(_ResourceBase.rootpath.text) + below; }
    // Every file below a folder.
    static std::set<std::string> Files(const fs::path &folder)
    {
        std::set<std::string> out;
        for (const auto &e : fs::recursive_directory_iterator(folder)) {
            // The scene file written for the reader lies below the root as well and is no output
            // of the load, so it is left out. Only paths are collected: a changed file with the
            // same name goes unnoticed.
            if (e.is_regular_file() && e.path().filename() != "fixture.vsf") {
                out.insert(e.path().string());
            }
        }
        return out;
    }
};

TEST_F(LoadedMaterialTest, TransparencyBecomesOpacity)
{
    // Opacity is the rest of the percentage on a scale of 255: 30 percent leaves 0.7 x 255 =
    // 178.5, expected as 179, and 0 percent leaves the full 255.
    const struct {
        uint16_t percent;
        uint8_t opacity;
    } cases[] = {{30, 179}, {0, 255}};
    for (const auto &c : cases) {
        T_MATERIAL *m = ReadMaterial(Material("Glass", {Percent(0xA050, c.percent)}), 0);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->alpha, c.opacity) << c.percent << " percent";
        // The same opacity must also stand in the top byte of the packed diffuse colour.
        EXPECT_EQ(m->diffuse >> 24, c.opacity);
    }
}

TEST_F(LoadedMaterialTest, BumpWithoutDotProductRaisesTheShininess)
{
    _PillState.caps.textureopcaps = 0;
    // The percentage is scaled to 255 and cut to a whole number, then 20 is added: 50 gives 127 +
    // 20 = 147. 98 gives 249 + 20 = 269, which must stop at 255 and not wrap in the byte.
    const struct {
        uint16_t percent;
        uint8_t shininess;
    } cases[] = {{50, 127 + 20}, {98, 255}};
    for (const auto &c : cases) {
        T_MATERIAL *m = ReadMaterial(Material("Rough", {Percent(0xA040, c.percent), Map(0xA230, "X:\\Textures\\wall.tga")}));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->shininess, c.shininess) << c.percent << " percent";
        EXPECT_EQ(m->maps[4], nullptr) << "the bump map is dropped";
        // The source exists, so a line here would mean that the map was converted before it was
        // dropped.
        EXPECT_EQ(LinesStarting("Converted"), 0u);
    }
}

TEST_F(LoadedMaterialTest, MapsOffDriveXOrLeavingTheRootsAreRefused)
{
    const auto everything = [&]() {
        std::set<std::string> all = Files(root), below = Files(source);
        all.insert(below.begin(), below.end());
        return all;
    };
    // Taken before the first load, so a file that any of the cases creates in either tree shows up
    // in the comparison at the end.
    const std::set<std::string> before = everything();
    // The first two names are not on X: at all. The others are, but climb out with "..", once
    // directly and once after going one folder down and two up, or carry a host or a second drive
    // after the X: prefix.
    const struct {
        const char *map;
        const char *message;
    } cases[] = {
        {"C:\\Maps\\wall.tga", "C:\\Maps\\wall.tga : map path should be on drive X:, texture not loaded (Scene : Scene, Material : Wall)"},
        {"TEST.PNG", "TEST.PNG : map path should be on drive X:, texture not loaded (Scene : Scene, Material : Wall)"},
        {"X:\\..\\..\\Textures\\wall.tga", "X:\\..\\..\\Textures\\wall.tga : map path leaves the content folders, texture not loaded (Scene : Scene, Material : Wall)"},
        {"X:\\Textures\\..\\..\\wall.tga", "X:\\Textures\\..\\..\\wall.tga : map path leaves the content folders, texture not loaded (Scene : Scene, Material : Wall)"},
        {"X:\\\\host\\wall.tga", "X:\\\\host\\wall.tga : map path leaves the content folders, texture not loaded (Scene : Scene, Material : Wall)"},
        {"X:\\C:\\wall.tga", "X:\\C:\\wall.tga : map path leaves the content folders, texture not loaded (Scene : Scene, Material : Wall)"},
    };
    for (const auto &c : cases) {
        T_MATERIAL *m = ReadMaterial(Material("Wall", {Map(0xA200, c.map)}));
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(Logged(c.message)) << c.map;
        // The slot may be empty or hold some other texture; what must not turn up is the refused
        // wall.
        EXPECT_TRUE(m->maps[0] == nullptr || std::strcmp(m->maps[0]->resource.node.name, "wall") != 0) << c.map;
    }
    EXPECT_EQ(everything(), before) << "nothing written in either root";
}

TEST_F(LoadedMaterialTest, ASourceIsConvertedOnceAndFoundAgain)
{
    T_MATERIAL *m = ReadMaterial(Material("Wall", {Map(0xA200, "X:\\Textures\\wall.tga", 0x2)}));
    ASSERT_NE(m, nullptr);
    // The path below X: is kept in full under Resources\Textures, so X:\Textures\wall.tga gives
    // the doubled folder name, with .tex as the new extension.
    const std::string stored = Root("Resources\\Textures\\Textures\\wall.tex");
    EXPECT_TRUE(Logged("Converted " + stored));

    ASSERT_NE(m->maps[0], nullptr);
    EXPECT_EQ(m->maps[0]->format, uint32_t(RM_DXT5));
    EXPECT_STREQ(m->maps[0]->name.text, "X:\\Textures\\wall.tga") << "the source it came from";
    EXPECT_EQ(m->maps[0]->addressu, 2) << "the mirror bit 0x2 mirrors u";
    EXPECT_EQ(m->maps[0]->addressv, 2) << "and v";
    EXPECT_EQ(_LimnerBase.texturesource, nullptr) << "published only while the map is opened";
    ASSERT_TRUE(fs::exists(root / "Resources" / "Textures" / "Textures" / "wall.tex"));

    // The scene is new but the .tex of the first load is still on disk, so neither a conversion
    // nor an update may be logged.
    m = ReadMaterial(Material("Wall", {Map(0xA200, "X:\\Textures\\wall.tga")}));
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->maps[0], nullptr);
    EXPECT_EQ(LinesStarting("Converted"), 0u) << "the second load converts nothing";
    EXPECT_EQ(LinesStarting("Updated"), 0u);
    EXPECT_STREQ(m->maps[0]->name.text, "X:\\Textures\\wall.tga") << "the .tex keeps its source";
    // The first load mirrored this texture with 2. The wrap mode therefore follows the tiling word
    // of the material now read, not what an earlier load used.
    EXPECT_EQ(m->maps[0]->addressu, 1) << "a tiling word of 0 tiles";
}

TEST_F(LoadedMaterialTest, AConvertedTextureOlderThanItsSourceIsUpdated)
{
    // This load is only there to produce the .tex that the next steps move and age.
    ASSERT_NE(ReadMaterial(Material("Wall", {Map(0xA200, "X:\\Textures\\wall.tga")})), nullptr);
    const fs::path converted = root / "Resources" / "Textures" / "wall.tex";
    // Moved up one folder, so the reader also has to find it without the source's own folder, and
    // must update it there instead of converting a second copy.
    fs::rename(root / "Resources" / "Textures" / "Textures" / "wall.tex", converted);
    // The file was made a moment ago and is newer than its source; setting it an hour before the
    // source's time makes it stale.
    fs::last_write_time(converted, fs::last_write_time(source / "Textures" / "wall.tga") - std::chrono::hours(1));
    T_MATERIAL *m = ReadMaterial(Material("Wall", {Map(0xA200, "X:\\Textures\\wall.tga")}));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(Logged("Updated " + Root("Resources\\Textures\\wall.tex")));
    ASSERT_NE(m->maps[0], nullptr);
    EXPECT_EQ(m->maps[0]->format, uint32_t(RM_DXT5));
    EXPECT_GT(fs::last_write_time(converted), fs::last_write_time(source / "Textures" / "wall.tga"));

    m = ReadMaterial(Material("Wall", {Map(0xA200, "X:\\Textures\\wall.tga")}));
    EXPECT_EQ(LinesStarting("Updated"), 0u) << "one newer than its source is used unchanged";
}

TEST_F(LoadedMaterialTest, AnEnvironmentMapAloneGetsTheWhiteTexture)
{
    T_MATERIAL *m = ReadMaterial(Material("Chrome", {Map(0xA220, "X:\\Textures\\wall.tga")}));
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->maps[5], nullptr);
    ASSERT_NE(m->maps[0], nullptr);
    EXPECT_STREQ(m->maps[0]->resource.node.name, "WhiteTex");
    // Bit 0 stands for slot 0, so the white texture counts as a map like a loaded one.
    EXPECT_TRUE(m->mapmask & 0x1);
}

TEST_F(LoadedMaterialTest, AMissingSourceFallsBackToTheScenesMapsFolder)
{
    // The scene folder is the test root: its "Maps" folder holds the file under the part
    // of the map's name after "Textures\".
    WriteTga(root / "Maps" / "brick.tga");
    // This test does the reading steps by hand, because it needs a load context whose scene folder
    // is the test root.
    load = nullptr;
    T_MATERIAL *m = nullptr;
    {
        RemoveResource(&scene->resource.resource);
        scene = NewScene("Scene");
        exectest::gLog.clear();
        // The source tree holds only wall.tga, so X:\Textures\brick.tga is missing there. Dropping
        // "Textures\" leaves brick.tga, which is found as Maps\brick.tga below the scene folder.
        ASSERT_TRUE(WriteChunkFile(root / "fixture.vsf", Main({Material("Brick", {Map(0xA200, "X:\\Textures\\brick.tga")})})));
        _ResourceBase.openargument = LOADF_MAPS;
        load = NewSceneLoadContext();
        load->scene = scene;
        std::snprintf(load->folder, sizeof(load->folder), "%s\\", SystemPath(root).c_str());
        // The context must be complete and published before ReadSceneChunk is called, since that
        // call is given only the bytes and the offset.
        _SceneLoad = load;
        const std::vector<uint8_t> bytes = exectest::ReadBytes(root / "fixture.vsf");
        uint32_t offset = 0;
        ReadSceneChunk(bytes.data(), uint32_t(bytes.size()), &offset);
        m = reinterpret_cast<T_MATERIAL *>(scene->materials.head);
    }
    ASSERT_NE(m->maps[0], nullptr);
    EXPECT_STREQ(m->maps[0]->resource.node.name, "brick");
    // The converted file is stored by the name in the material, not by the Maps folder the pixels
    // came from.
    EXPECT_TRUE(Logged("Converted " + Root("Resources\\Textures\\Textures\\brick.tex")));
}

}  // namespace
