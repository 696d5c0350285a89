// The batch jobs on a texture tree of their own below a root of the test's: ".tex" files of
// formats RGB_332, P_8, RGB_565 and ARGB_8888 in nested folders, made from Debian's logo
// (made BMP and JPEG files by ImageMagick) through the tool's conversion; one already packed,
// a damaged one, a link; their source images under "Creation\Textures". Compression checked
// through the landed unpacker and texture reader; a folder that cannot be written keeps its
// files; the folder settings and their block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "application/tests/app_fixture.h"
#include "compression/compression.h"
#include "exec/files.h"
#include "exec/resources.h"
#include "limner/texfile.h"
#include "plugins/texelworks/texelworks.h"
#include "plugins/texelworks/tests/texelworks_fixture.h"

namespace texbatchtest {

namespace fs = std::filesystem;
using inttest::Sys;

typedef std::vector<uint8_t> Bytes;

Bytes Read(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Write(const fs::path &p, const Bytes &b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Every regular file below a folder with its bytes.
std::map<std::string, Bytes> Snapshot(const fs::path &folder)
{
    std::map<std::string, Bytes> out;
    for (const auto &e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file() && !e.is_symlink()) {
            out[fs::relative(e.path(), folder).string()] = Read(e.path());
        }
    }
    return out;
}

class TexelworksBatch : public textest::ToolTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!fs::exists("/usr/share/pixmaps/debian-logo.png") || std::system("command -v convert >/dev/null") != 0) {
            GTEST_SKIP() << "ImageMagick and Debian's logo make the source images";
        }
        top = fs::temp_directory_path() / ("texbatch_" + std::to_string(::getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(top);
        root = top / "root";
        textures = root / "Resources" / "Textures";
        creation = root / "Creation" / "Textures";
        for (const fs::path &p : {textures / "Cars" / "Deep", creation, top / "elsewhere"}) {
            fs::create_directories(p);
        }
        ASSERT_NO_FATAL_FAILURE(LoadTool());
        // The jobs work below the root of the test's own.
        keptroot = _ResourceBase.rootpath.text != nullptr ? _ResourceBase.rootpath.text : "";
        AllocString((Sys(root.string()) + "\\").c_str(), &_ResourceBase.rootpath);
    }
    void TearDown() override
    {
        if (!keptroot.empty()) {
            AllocString(keptroot.c_str(), &_ResourceBase.rootpath);
        }
        for (const fs::path &p : locked) {
            std::system(("chattr -i '" + p.string() + "' 2>/dev/null; chmod 755 '" + p.string() + "'").c_str());
        }
        if (main != nullptr) {
            CloseAll();
        }
        fs::remove_all(top);
        AppTest::TearDown();
    }
    // A source image of Debian's logo, side x side, by ImageMagick.
    static bool Image(const fs::path &path, int side)
    {
        const std::string command = "convert /usr/share/pixmaps/debian-logo.png -resize " + std::to_string(side) + "x" +
                                    std::to_string(side) + "! -type TrueColor '" + path.string() + "' 2>/dev/null";
        return std::system(command.c_str()) == 0 && fs::exists(path);
    }
    // A ".tex" of the format and levels converted from the image, as the tool converts.
    static bool Texture(const fs::path &image, const fs::path &tex, uint32_t format, uint32_t levels)
    {
        SetTextureConversionFormat(format);
        SetTextureConversionMipLevel(levels);
        T_TEXTURE *t = LoadTextureFile(Sys(image.string()).c_str());
        if (t == nullptr) {
            return false;
        }
        const bool saved = SaveResourceAsSafe(&t->resource, Sys(tex.string()).c_str()) != 0;
        RemoveResource(&t->resource);
        return saved;
    }
    // The tree: four formats in nested folders, their sources, a packed file, a damaged
    // one, a link, and a file that is not a texture.
    void MakeTree()
    {
        const struct {
            const char *name;
            const char *folder;
            uint32_t format;
            uint32_t levels;
        } made[] = {
            {"Grass", "", RM_RGB_332, 3},
            {"Wheel", "Cars", RM_P_8, 4},
            {"Road", "Cars/Deep", RM_RGB_565, 2},
            {"Sky", "", RM_ARGB_8888, 5},
        };
        for (const auto &m : made) {
            ASSERT_TRUE(Image(creation / (std::string(m.name) + ".bmp"), 64)) << m.name;
            ASSERT_TRUE(Texture(creation / (std::string(m.name) + ".bmp"), textures / m.folder / (std::string(m.name) + ".tex"),
                                m.format, m.levels))
                << m.name;
        }
        // Already packed, with a copy of Road's texture inside.
        const Bytes road = Read(textures / "Cars" / "Deep" / "Road.tex");
        Bytes packed(road.size() + RNC_PACK_SLACK);
        packed.resize(PackRNC(road.data(), packed.data(), uint32_t(road.size()), 2));
        Write(textures / "Cars" / "Packed.tex", packed);
        Write(textures / "Damaged.tex", {'R', 'N', 'C', 2, 0, 0, 1});   // begins "RNC", not a stream
        fs::create_symlink(textures / "Grass.tex", textures / "Cars" / "Link.tex");
        Write(textures / "readme.txt", {'h', 'i'});
    }
    // Made read-only for everyone, root included; false when the host cannot.
    bool Lock(const fs::path &folder)
    {
        locked.push_back(folder);
        std::system(("chmod 555 '" + folder.string() + "'; chattr +i '" + folder.string() + "' 2>/dev/null").c_str());
        std::ofstream probe(folder / "probe");
        return !probe.is_open();
    }

    fs::path top, root, textures, creation;
    std::vector<fs::path> locked;
    std::string keptroot;
};

// Twice over the tree: the first run packs every unpacked texture, each of which then reads
// back as the same texture; the second packs nothing while counting every file.
TEST_F(TexelworksBatch, CompressTexturesPacksEachTextureOnceAndItReadsTheSame)
{
    MakeTree();
    const std::map<std::string, Bytes> before = Snapshot(textures);
    const T_BATCH_RESULT first = CompressTextures(tool);
    EXPECT_EQ(first.counted, 6u) << "four textures, the packed one and the damaged one; not the link";
    EXPECT_EQ(first.done, 4u);
    EXPECT_EQ(first.skipped, 2u) << "already beginning with RNC";
    EXPECT_EQ(first.failed, 0u);
    EXPECT_EQ(IFindWindow("Compressing textures"), nullptr) << "the progress window closed";
    const std::map<std::string, Bytes> after = Snapshot(textures);
    ASSERT_EQ(after.size(), before.size());
    const struct {
        const char *name;
        uint32_t format;
    } packedfiles[] = {
        {"Grass.tex", RM_RGB_332}, {"Cars/Wheel.tex", RM_P_8}, {"Cars/Deep/Road.tex", RM_RGB_565}, {"Sky.tex", RM_ARGB_8888},
    };
    for (const auto &p : packedfiles) {
        const Bytes &packed = after.at(p.name), &original = before.at(p.name);
        ASSERT_TRUE(IsDataCompressed(packed.data(), uint32_t(packed.size()))) << p.name;
        EXPECT_LE(packed.size(), original.size() + RNC_PACK_SLACK) << p.name;
        Bytes out(GetRNCUnpackedSize(packed.data(), uint32_t(packed.size())));
        EXPECT_EQ(UnpackRNC(packed.data(), out.data(), uint32_t(packed.size()), uint32_t(out.size())), RNC_OK);
        EXPECT_EQ(out, original) << p.name;
        // The landed texture reader opens the packed file as the texture it was.
        T_TEXTURE *t = LoadTexFile(Sys((textures / p.name).string()).c_str());
        ASSERT_NE(t, nullptr) << p.name;
        EXPECT_EQ(t->format, p.format) << p.name;
        EXPECT_EQ(t->width, 64u) << p.name;
        RemoveResource(&t->resource);
    }
    for (const char *same : {"Cars/Packed.tex", "Damaged.tex", "readme.txt"}) {
        EXPECT_EQ(after.at(same), before.at(same)) << same;
    }
    EXPECT_TRUE(fs::is_symlink(textures / "Cars" / "Link.tex"));
    const T_BATCH_RESULT second = CompressTextures(tool);
    EXPECT_EQ(second.counted, 6u);
    EXPECT_EQ(second.done, 0u);
    EXPECT_EQ(second.skipped, 6u);
    EXPECT_EQ(Snapshot(textures), after);
}

TEST_F(TexelworksBatch, AnEmptyTextureFolderShowsTheProgressAndClosesIt)
{
    const T_BATCH_RESULT r = CompressTextures(tool);
    EXPECT_EQ(r.counted, 0u);
    EXPECT_EQ(r.done + r.skipped + r.failed, 0u);
    EXPECT_EQ(IFindWindow("Compressing textures"), nullptr);
}

// A sub-folder that cannot be written: its files stay as they were and are reported; the
// others are packed.
TEST_F(TexelworksBatch, AFolderThatCannotBeWrittenKeepsItsFiles)
{
    MakeTree();
    const std::map<std::string, Bytes> before = Snapshot(textures);
    if (!Lock(textures / "Cars")) {
        GTEST_SKIP() << "the host cannot make a folder read-only";
    }
    const T_BATCH_RESULT r = CompressTextures(tool);
    EXPECT_EQ(r.failed, 1u) << "Wheel.tex";
    EXPECT_EQ(r.done, 3u);
    const std::map<std::string, Bytes> after = Snapshot(textures);
    EXPECT_EQ(after.at("Cars/Wheel.tex"), before.at("Cars/Wheel.tex"));
    EXPECT_EQ(after.size(), before.size()) << "no temporary file left";
    EXPECT_TRUE(IsDataCompressed(after.at("Sky.tex").data(), 3));
}

TEST_F(TexelworksBatch, AddFileExtensionsGivesNamesWithoutADotJpg)
{
    const fs::path rename = top / "rename";
    fs::create_directories(rename / "album");
    ASSERT_TRUE(Image(rename / "photo.jpg", 32));
    fs::rename(rename / "photo.jpg", rename / "photo");
    const Bytes photo = Read(rename / "photo");
    Write(rename / "name.with.dot", {1, 2, 3});
    Write(rename / "album" / "inside", {4});
    fs::create_symlink(rename / "name.with.dot", rename / "linked");

    // Unset: the message, nothing touched.
    const std::map<std::string, Bytes> unset = Snapshot(rename);
    T_BATCH_RESULT r = AddFileExtensions(tool);
    EXPECT_EQ(r.done, 0u);
    EXPECT_EQ(Snapshot(rename), unset);

    AllocString(Sys(rename.string()).c_str(), &tool->config.renamefolder);
    r = AddFileExtensions(tool);
    EXPECT_EQ(r.done, 1u);
    EXPECT_EQ(r.failed, 0u);
    EXPECT_FALSE(fs::exists(rename / "photo"));
    EXPECT_EQ(Read(rename / "photo.jpg"), photo) << "the same bytes";
    EXPECT_TRUE(fs::exists(rename / "name.with.dot"));
    EXPECT_TRUE(fs::is_directory(rename / "album"));
    EXPECT_TRUE(fs::exists(rename / "album" / "inside")) << "folders are not renamed or entered";
    EXPECT_TRUE(fs::is_symlink(rename / "linked")) << "links are left";

    // A missing folder: "Add extensions error", nothing else.
    AllocString(Sys((top / "gone").string()).c_str(), &tool->config.renamefolder);
    r = AddFileExtensions(tool);
    EXPECT_EQ(r.done + r.failed, 0u);
}

// "Batch" reconverts formats 0, 5 and 16 from their sources into RGB_565 with their own mip
// counts, leaves RGB_565 and a file whose source is missing, and a texture whose stored name
// climbs out of the folders changes nothing outside "Resources\Textures".
TEST_F(TexelworksBatch, BatchReconvertsTheEightBitAndThirtyTwoBitTextures)
{
    MakeTree();
    ASSERT_TRUE(Image(top / "elsewhere" / "Gone.bmp", 32));
    ASSERT_TRUE(Texture(top / "elsewhere" / "Gone.bmp", textures / "Gone.tex", RM_P_8, 2));
    // A texture that names "..\..\x" inside: its file is made, then its stored name changed.
    ASSERT_TRUE(Image(top / "x.bmp", 32));
    ASSERT_TRUE(Image(creation / "x.bmp", 16));
    {
        SetTextureConversionFormat(RM_RGB_332);
        SetTextureConversionMipLevel(1);
        T_TEXTURE *t = LoadTextureFile(Sys((top / "x.bmp").string()).c_str());
        ASSERT_NE(t, nullptr);
        AllocString("..\\..\\x", &t->name);
        ASSERT_NE(SaveResourceAsSafe(&t->resource, Sys((textures / "Climb.tex").string()).c_str()), 0u);
        RemoveResource(&t->resource);
    }
    const std::map<std::string, Bytes> outside = Snapshot(top / "elsewhere");
    const Bytes topx = Read(top / "x.bmp");
    const std::map<std::string, Bytes> before = Snapshot(textures);

    // Unset: the message, nothing touched.
    EXPECT_EQ(ReconvertTextures(tool).done, 0u);
    EXPECT_EQ(Snapshot(textures), before);

    AllocString(Sys(textures.string()).c_str(), &tool->config.batchfolder);
    const T_BATCH_RESULT r = ReconvertTextures(tool);
    const struct {
        const char *name;
        uint32_t format;
        uint32_t levels;
    } expected[] = {
        {"Grass.tex", RM_RGB_565, 3},
        {"Sky.tex", RM_RGB_565, 5},
        {"Climb.tex", RM_RGB_565, 1},   // its name reduced to "x", the source below Creation
    };
    for (const auto &e : expected) {
        T_TEXTURE *t = LoadTexFile(Sys((textures / e.name).string()).c_str());
        ASSERT_NE(t, nullptr) << e.name;
        EXPECT_EQ(t->format, e.format) << e.name;
        EXPECT_EQ(uint32_t(t->largelod - t->smalllod + 1), e.levels) << e.name;
        RemoveResource(&t->resource);
    }
    EXPECT_EQ(r.done, 3u);
    EXPECT_EQ(r.failed, 1u) << "Gone.tex, whose source is missing";
    const std::map<std::string, Bytes> after = Snapshot(textures);
    EXPECT_EQ(after.at("Gone.tex"), before.at("Gone.tex"));
    EXPECT_EQ(after.at("Cars/Deep/Road.tex"), before.at("Cars/Deep/Road.tex"));
    EXPECT_EQ(after.size(), before.size()) << "nothing removed, nothing added";
    EXPECT_EQ(Snapshot(top / "elsewhere"), outside);
    EXPECT_EQ(Read(top / "x.bmp"), topx);
    EXPECT_FALSE(fs::exists(top / "x.tex"));
    EXPECT_FALSE(fs::exists(root / "x.tex"));
    // The batch folder walk does not go into sub-folders: Wheel (P_8) below "Cars" stays.
    EXPECT_EQ(after.at("Cars/Wheel.tex"), before.at("Cars/Wheel.tex"));
}

TEST_F(TexelworksBatch, TheFoldersAreSettingsKeptInTheBlock)
{
    struct Case {
        const char *folder;
        bool taken;
    };
    const Case cases[] = {
        {"", false},
        {"Rename", false},                    // relative
        {"\\data\\rename", true},
        {"D:\\Rename\\", true},
        {"\\data\\..\\etc", false},
        {"\\data\\.\\x", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsBatchFolderSetting(c.folder), c.taken) << c.folder;
    }
    // Unset by default: the designed block. Set: they follow the documents and come back.
    EXPECT_STREQ(tool->config.renamefolder.text, "");
    EXPECT_STREQ(tool->config.batchfolder.text, "");
    const std::vector<uint8_t> plain = EncodeTextureToolState(tool->config, {});
    AllocString("\\data\\rename", &tool->config.renamefolder);
    AllocString("D:\\Batch", &tool->config.batchfolder);
    const std::vector<uint8_t> block = EncodeTextureToolState(tool->config, {});
    EXPECT_EQ(block.size(), plain.size() + 4 + 13 + 9);
    T_TEXTURE_TOOL_CONFIG c{};
    std::vector<T_TEXTURE_DOC_RECORD> docs;
    ASSERT_TRUE(DecodeTextureToolState(block.data(), uint32_t(block.size()), &c, &docs));
    EXPECT_STREQ(c.renamefolder.text, "\\data\\rename");
    EXPECT_STREQ(c.batchfolder.text, "D:\\Batch");
    // A damaged tail is refused.
    for (size_t cut = plain.size() + 1; cut < block.size(); cut += 5) {
        EXPECT_FALSE(DecodeTextureToolState(block.data(), uint32_t(cut), &c, &docs)) << cut;
    }
    FreeTextureToolConfig(&c);
    // The settings window takes them from its fields.
    t_Window *w = OpenSettingsWindow(tool);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(FindGadgetByItemCode(w, 1) != nullptr && FindGadgetByItemCode(w, 2) != nullptr, true);
    const t_gadget *ok = FindGadgetByItemCode(w, 3);
    ASSERT_NE(ok, nullptr);
    EXPECT_GT(ok->screen.h, 0) << "OK can be clicked";
    EXPECT_LE(ok->screen.y + ok->screen.h, w->pos.y + w->pos.h) << "OK lies inside the window";
    SendWindowMessage(w, 3, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(IFindWindow("Texelworks settings"), nullptr) << "OK closes it";
    EXPECT_STREQ(tool->config.renamefolder.text, "\\data\\rename") << "the fields were what the block held";
}

}  // namespace texbatchtest

namespace texbatchtest {

// A file of no bytes, a tree 40 folders deep with a link back to its top, and a truncated
// texture: walked once, the loop not entered, nothing lost.
TEST_F(TexelworksBatch, DeepTreesLoopsAndEmptyFilesLoseNothing)
{
    fs::path deep = textures;
    for (int i = 0; i < 40; ++i) {
        deep /= "d" + std::to_string(i);
    }
    fs::create_directories(deep);
    ASSERT_TRUE(Image(creation / "Deep.bmp", 32));
    ASSERT_TRUE(Texture(creation / "Deep.bmp", deep / "Deep.tex", RM_RGB_565, 2));
    fs::create_directory_symlink(textures, deep / "loop");
    Write(textures / "Empty.tex", {});
    Bytes truncated = Read(deep / "Deep.tex");
    truncated.resize(truncated.size() / 2);
    Write(textures / "Truncated.tex", truncated);
    const std::map<std::string, Bytes> before = Snapshot(textures);
    const T_BATCH_RESULT r = CompressTextures(tool);
    EXPECT_EQ(r.counted, 3u);
    EXPECT_EQ(r.failed, 0u);
    for (const auto &[name, bytes] : Snapshot(textures)) {
        const Bytes stored = bytes;
        Bytes out(GetRNCUnpackedSize(stored.data(), uint32_t(stored.size())));
        if (IsDataCompressed(stored.data(), uint32_t(stored.size()))) {
            ASSERT_EQ(UnpackRNC(stored.data(), out.data(), uint32_t(stored.size()), uint32_t(out.size())), RNC_OK) << name;
            EXPECT_EQ(out, before.at(name)) << name;
        } else {
            EXPECT_EQ(stored, before.at(name)) << name;
        }
    }
    EXPECT_EQ(Snapshot(textures).size(), before.size());
}

}  // namespace texbatchtest
