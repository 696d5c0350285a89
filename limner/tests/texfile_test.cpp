// Texture files and texture resources: the ".tex" record in every version read, levels
// dropped for small devices, damaged files, textures from image files, refresh, bitmap
// textures and the conversion of source maps.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "device_fixture.h"
#include "files_fixture.h"
#include "compression/tests/rnc_fixture.h"
#include "exec/chunks.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/bank.h"
#include "limner/bitmap.h"
#include "limner/display.h"
#include "limner/imagefile.h"
#include "limner/texfile.h"

namespace {

namespace fs = std::filesystem;
using filetest::Bytes;
using filetest::Le32At;
using filetest::logged;
using filetest::ReadAll;
using filetest::WriteAll;

// Little-endian fields appended one by one, as the layouts give them.
struct Builder {
    // The bytes so far. Every method appends here and returns the builder, so a chain of calls
    // reads in file order.
    Bytes b;
    Builder &U32(uint32_t v)
    {
        for (int i = 0; i < 4; i++) {
            // The shifts put the low byte first whatever the host's byte order: 0x00544558 is
            // stored as 58 45 54 00.
            b.push_back(uint8_t(v >> (8 * i)));
        }
        return *this;
    }
    Builder &I16(int16_t v)
    {
        // Going through uint16_t keeps the bit pattern of a negative value: -6 is 0xFFFA, stored
        // as FA FF.
        b.push_back(uint8_t(uint16_t(v)));
        b.push_back(uint8_t(uint16_t(v) >> 8));
        return *this;
    }
    Builder &F32(float f)
    {
        uint32_t v;
        // Copies the float's bit pattern; a cast would convert the number and turn 2.5 into 2.
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Builder &Raw(const Bytes &bytes)
    {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Builder &Fill(uint32_t n, uint8_t start)
    {
        for (uint32_t i = 0; i < n; i++) {
            // The count wraps after 255. Fill(42, 1) writes 1 to 42, so the first and last texels
            // of a loaded file are known.
            b.push_back(uint8_t(start + i));
        }
        return *this;
    }
    // The 12 bytes in front of every record: identifier, 16-bit type, 16-bit version and size. The
    // descriptor therefore starts at offset 12.
    Builder &Header(uint32_t identifier, uint16_t type, uint16_t version, uint32_t size)
    {
        U32(identifier);
        b.push_back(uint8_t(type));
        b.push_back(uint8_t(type >> 8));
        b.push_back(uint8_t(version));
        b.push_back(uint8_t(version >> 8));
        return U32(size);
    }
};

// Runs the texture code against a fake 640x480 device, with real files in a folder of its own.
// Most tests build a texture with Make or a byte stream with Builder, write it out, load it back
// and compare fields or whole files. The device is opened before the bitmap, texture and bank
// systems start, and is closed after they are gone. The largest texture side, the conversion
// settings and the map drive are shared state, which TearDown puts back for the next test.
class TexFileTest : public devicetest::DeviceTest {
protected:
    void SetUp() override
    {
        UseOne(devicetest::SmallAdapter(640, 480));
        Open(0, 1);
        folder = filetest::MakeTestFolder("texfile");
        InitResourceSystem(folder.c_str());
        ASSERT_TRUE(InitBitmapSystem());
        InitTextureSystem();
        InitTextureBankSystem();
        InitImageFormats();
        AddTextureImageFormats();
        keptmax = _LimnerBase.display->maxtexturesize;
        keptlevel = filetest::StartLog(1);
    }
    void TearDown() override
    {
        filetest::StopLog(keptlevel);
        // A test that stops at a failed ASSERT can leave the maximum lowered, so it is restored
        // here as well.
        _LimnerBase.display->maxtexturesize = keptmax;
        // The lists are emptied while the texture systems and the device still exist, because
        // listed textures can hold device textures.
        EmptyList(&_LimnerBase.display->banks, 0);
        EmptyList(&_LimnerBase.display->textures, 0);
        RemoveTextureBankSystem();
        RemoveTextureSystem();
        RemoveBitmapSystem();
        CloseResourceSystem();
        ResetTextureConversionSettings();
        // The refusal messages of the map test name drive X:, and that test later switches to
        // drive C.
        SetTextureMapDrive('X');
        DeviceTest::TearDown();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string Path(const std::string &name) const { return folder + "/" + name; }
    static bool Logged(const std::string &part) { return filetest::Logged(part); }
    // A free texture of the given level descriptor, its texels and palette a counting pattern.
    static T_TEXTURE *Make(uint32_t format, int32_t small, int32_t large, int32_t aspect, const char *name,
                           uint32_t flags = 0)
    {
        auto *t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
        // The record is not opened through a resource list, so its count and type are filled in by
        // hand. It belongs to the caller, who frees it with FreeTexture.
        t->resource.usecount = 1;
        t->resource.node.type = RT_TEXTURES;
        T_TEXTURE_DESC d = {};
        d.flags = flags;
        d.smalllod = small;
        d.largelod = large;
        d.aspect = aspect;
        d.format = format;
        d.bumpscale = 1.0f;
        // This sets datasize and the data pointer from the levels, aspect and format, so it has to
        // come before the fills.
        InitTexture(t, &d);
        for (uint32_t i = 0; i < t->datasize; i++) {
            // 7 is odd, so the bytes 3, 10, 17 and on take all 256 values before they repeat.
            t->data[i] = uint8_t(i * 7 + 3);
        }
        // The palette counts down where the texels count up, so the two cannot be mistaken for
        // each other in a file. Its first byte is 255.
        for (uint32_t i = 0; i < GetTexturePaletteSize(format); i++) {
            t->palette[i] = uint8_t(255 - i);
        }
        AllocString(name, &t->name);
        return t;
    }
    static T_TEXTURE *Load(const std::string &path) { return LoadTexFile(path.c_str()); }

    std::string folder;
    uint32_t keptmax = 0;
    int32_t keptlevel = 0;
};

// ---- the version-9 file ----------------------------------------------------------------

TEST_F(TexFileTest, SavedFilesHaveTheDesignedLayoutAndRoundTripByteForByte)
{
    // A 700-character name shows that neither saving nor loading cuts it off at some shorter
    // length.
    const std::string longname(700, 'n');
    // Large level 4 gives a longest side of 16, and aspect 1 halves the height to 8. Small level 1
    // ends the chain at 2x1.
    T_TEXTURE *t = Make(RM_P_8, 1, 4, 1, longname.c_str(), TEXF_ALPHA);
    t->hotx = -3;
    t->hoty = 7;
    t->bumpscale = 2.5f;
    // There are four levels but the mip count is set to 3, so the file must carry the stored count
    // and not one worked out from the levels.
    t->mipcount = 3;
    const T_TEX_CUT cuts[2] = {{0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.25f}, {0.5f, 0.5f, 1.0f, 1.0f, 0.0f, 1.0f}};
    AddCutPosToTexture(t, &cuts[0]);
    AddCutPosToTexture(t, &cuts[1]);
    const std::string first = Path("a.tex"), second = Path("b.tex");
    ASSERT_NE(SaveResourceAs(&t->resource, first.c_str()), 0u);

    const Bytes a = ReadAll(first);
    const uint32_t data = 16 * 8 + 8 * 4 + 4 * 2 + 2 * 1;    // levels 16x8 down to 2x1
    ASSERT_EQ(t->datasize, data);
    // The 40 bytes are 32 of descriptor, 4 of cut count and 4 of hot spot. The 170 texel bytes,
    // two cuts of 24, the name length and the 701 bytes of the name bring the file to 1999.
    ASSERT_EQ(a.size(), 12 + 40 + 1024 + data + 48 + 4 + longname.size() + 1);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 8), (Bytes{0x58, 0x45, 0x54, 0x00, 0x01, 0x01, 9, 0}));
    // The header size comes to 1298: it includes the name's length word, hence 44 and not 40, but
    // leaves out the 701 bytes of the name.
    EXPECT_EQ(Le32At(a, 8), 12 + 44 + 1024 + data + 48) << "the name is not counted";
    EXPECT_EQ(Le32At(a, 12), TEXF_ALPHA);
    EXPECT_EQ(Le32At(a, 16), 1u);
    EXPECT_EQ(Le32At(a, 20), 4u);
    EXPECT_EQ(Le32At(a, 24), 1u);
    EXPECT_EQ(Le32At(a, 28), uint32_t(RM_P_8));
    EXPECT_EQ(Le32At(a, 36), 3u);
    EXPECT_EQ(Le32At(a, 40), 0u) << "the data pointer's place";
    EXPECT_EQ(a[44], 255) << "the palette follows the descriptor";
    EXPECT_EQ(Le32At(a, 44 + 1024), 2u) << "cut count";
    // The length word stands right before the name and counts its closing zero, so it is 701.
    EXPECT_EQ(Le32At(a, a.size() - longname.size() - 1 - 4), longname.size() + 1);

    T_TEXTURE *back = Load(first);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 16);
    EXPECT_EQ(back->height, 8);
    EXPECT_EQ(back->hotx, -3);
    EXPECT_EQ(back->hoty, 7);
    EXPECT_EQ(back->bumpscale, 2.5f);
    EXPECT_EQ(back->mipcount, 3u);
    EXPECT_STREQ(back->name.text, longname.c_str());
    ASSERT_EQ(GetTextureCutCount(back), 2u);
    // The second cut is the one compared, so swapped or repeated cuts show.
    EXPECT_EQ(std::memcmp(GetTextureCut(back, 1), &cuts[1], sizeof(T_TEX_CUT)), 0);
    EXPECT_EQ(std::memcmp(back->data, t->data, data), 0);
    EXPECT_EQ(std::memcmp(back->palette, t->palette, 1024), 0);
    ASSERT_NE(SaveResourceAs(&back->resource, second.c_str()), 0u);
    // Saving the loaded copy and comparing whole files also catches fields that have no check of
    // their own above.
    EXPECT_EQ(ReadAll(second), a);
    FreeTexture(back);
    FreeTexture(t);
}

// 100,000 cuts in a packed file load in one pass, in file order.
TEST_F(TexFileTest, ManyPackedCutsLoadInFileOrder)
{
    constexpr uint32_t kCuts = 100000, kPerBlock = 100;
    Builder f;
    // Packs 2.4 million bytes of cuts into one small file. The size field covers the 44 and 4
    // fixed bytes and the cuts, but not the name.
    f.Header(0x00544558, RT_TEXTURES, 9, 44 + 4 + kCuts * 24).U32(0);
    f.U32(0).U32(0).U32(0).U32(RM_ARGB_8888).F32(1.0f).U32(1).U32(0);   // one 1x1 level
    // After the count and the hot spot comes the single texel of the 1x1 level, four bytes in this
    // format.
    f.U32(kCuts).I16(0).I16(0).U32(0xFF112233);
    for (uint32_t i = 0; i < kCuts; i++) {
        // Dividing by 128 gives exact floats, so the loaded values can be compared with ==.
        const float k = float(i % kPerBlock) / 128.0f;
        f.F32(k).F32(0.0f).F32(k + 0.25f).F32(1.0f).F32(0.0f).F32(0.0f);
    }
    f.U32(5).Raw({'c', 'u', 't', 's', 0});
    // The cuts repeat every 100 entries, which is 2400 bytes, and the packer is given that
    // distance.
    const Bytes packed = rnctest::PackRepeating(f.b, kPerBlock * 24);
    // Shows that the repeats really were packed: the unpacked record is more than sixty times this
    // limit.
    ASSERT_LT(packed.size(), 40000u);
    WriteAll(Path("cuts.tex"), packed);
    T_TEXTURE *t = Load(Path("cuts.tex"));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(GetTextureCutCount(t), kCuts);
    // One flag for the whole run, so that a wrong order is reported once and not up to 100,000
    // times.
    bool inorder = true;
    for (uint32_t i = 0; i < kCuts; i++) {
        inorder = inorder && GetTextureCut(t, i)->left == float(i % kPerBlock) / 128.0f;
    }
    EXPECT_TRUE(inorder);
    EXPECT_STREQ(t->name.text, "cuts");
    FreeTexture(t);
}

// ---- older versions, written from their layouts --------------------------------------------

TEST_F(TexFileTest, OlderVersionsLoadFromTheirLayouts)
{
    // A 4x4 ARGB_4444 texture of levels 4x4, 2x2, 1x1: 42 bytes.
    constexpr uint32_t DATA = 42;
    struct Case {
        uint16_t version;
        uint32_t cuts;
        float bump;          // expected
        bool wholecuts;      // the old 12-byte cuts become the whole texture
        const char *name;    // expected
        const char *why;
    };
    const Case cases[] = {
        {1, 0, 1.0f, false, "", "flags after the palette, one ignored word, no cuts"},
        {2, 2, 1.0f, true, "", "cut count after the ignored word"},
        {4, 1, 1.0f, true, "", "flags after the palette, no ignored word"},
        {5, 3, 1.0f, true, "", "flags first; three old cuts each cover the whole texture"},
        {6, 1, 1.0f, false, "", "24-byte cuts; the bump scale word is not read"},
        {7, 1, 3.0f, false, "", "the bump scale is read"},
        {8, 1, 3.0f, false, "stored.tga", "the stored name replaces the path"},
    };
    // Each pass writes one version's layout field by field. The branches mark where the versions
    // differ, so their order here is the file order.
    for (const Case &c : cases) {
        Builder f;
        f.Header(TEXTURE_FILE_IDENTIFIER, RT_TEXTURES, c.version, 0);
        // From version 5 the flags come first; before that they follow the descriptor, so they are
        // written in one of two places.
        if (c.version >= 5) {
            f.U32(0x100);
        }
        f.U32(0).U32(2).U32(0).U32(RM_ARGB_4444);
        if (c.version >= 7) {
            // The word after the bump scale holds 0xDEAD, and the mip count expected below is 3,
            // so this word must not be taken for a mip count.
            f.F32(3.0f).U32(0xDEAD);
        } else {
            f.F32(3.0f);   // the bump scale's place, ignored
        }
        if (c.version < 5) {
            f.U32(0x100);
        }
        if (c.version <= 2) {
            f.U32(0xFFFF);
        }
        // Version 1 has no cut count at all. A zero written here would be read as its hot spot.
        if (c.version >= 2) {
            f.U32(c.cuts);
        }
        f.I16(5).I16(-6).Fill(DATA, 1);
        for (uint32_t i = 0; i < c.cuts; i++) {
            // A cut takes 24 bytes from version 6 and 12 before. Reading the wrong size would
            // misplace the later cuts and, in version 8, the name.
            if (c.version >= 6) {
                f.F32(0.25f).F32(0.0f).F32(0.75f).F32(0.5f).F32(0.5f).F32(0.25f);
            } else {
                f.F32(0.1f).F32(0.2f).F32(0.3f);
            }
        }
        if (c.version >= 8) {
            // The length is 11 because it counts the closing zero of the ten-character name.
            f.U32(11);
            f.Raw(Bytes{'s', 't', 'o', 'r', 'e', 'd', '.', 't', 'g', 'a', 0});
        }
        const std::string path = Path("v" + std::to_string(c.version) + ".tex");
        WriteAll(path, f.b);
        T_TEXTURE *t = Load(path);
        ASSERT_NE(t, nullptr) << c.why;
        // The stored 0x100 must survive, with TEXF_ALPHA set as well for this format with alpha.
        EXPECT_EQ(t->flags, 0x100u | TEXF_ALPHA) << c.why;
        EXPECT_EQ(t->width, 4) << c.why;
        EXPECT_EQ(t->datasize, DATA) << c.why;
        EXPECT_EQ(t->data[0], 1) << c.why;
        EXPECT_EQ(t->data[DATA - 1], DATA) << c.why;
        EXPECT_EQ(t->hotx, 5) << c.why;
        EXPECT_EQ(t->hoty, -6) << c.why;
        EXPECT_EQ(t->bumpscale, c.bump) << c.why;
        EXPECT_EQ(t->mipcount, 3u) << c.why;
        ASSERT_EQ(GetTextureCutCount(t), c.cuts) << c.why;
        for (uint32_t i = 0; i < c.cuts; i++) {
            const T_TEX_CUT *cut = GetTextureCut(t, i);
            const T_TEX_CUT want = c.wholecuts ? T_TEX_CUT{0, 0, 1, 1, 0, 0} : T_TEX_CUT{0.25f, 0, 0.75f, 0.5f, 0.5f, 0.25f};
            EXPECT_EQ(std::memcmp(cut, &want, sizeof(want)), 0) << c.why;
        }
        // Files before version 8 hold no name, so the texture is named after the path it was
        // loaded from.
        EXPECT_STREQ(t->name.text, c.version >= 8 ? c.name : path.c_str()) << c.why;
        FreeTexture(t);
    }
}

// ---- levels of detail on small devices ------------------------------------------------------------

TEST_F(TexFileTest, LevelsAboveTheDeviceMaximumAreSkipped)
{
    struct Case {
        uint32_t max;                 // the device's largest side
        int32_t small, large, aspect;
        uint32_t flags, mipcount;     // as stored
        int32_t wantlarge;
        uint32_t wantmip;
        bool dropped;
        const char *why;
    };
    // A level's side is 1 << level, so a 256 device takes level 8 at most, and a chain of 0 to 9
    // loses one level. The mip count becomes the smaller of the stored count and the levels left:
    // 512x128 on a 64 device keeps levels 6 to 2, so a stored 8 becomes 5, while a stored 2 out of
    // nine levels stays 2.
    const Case cases[] = {
        {256, 0, 9, 0, 0, 10, 8, 9, true, "512x512 on a 256 device loads from 256x256"},
        {2048, 0, 9, 0, 0, 10, 9, 10, false, "nothing dropped when it fits"},
        {64, 2, 9, 2, 0, 8, 6, 5, true, "512x128 on a 64 device: 64x16 down to 4x1"},
        {256, 9, 9, 0, 0, 1, 9, 1, false, "a single level is never dropped"},
        {128, 5, 8, 0, TEXF_CUBEMAP, 4, 7, 3, true, "a cube drops six faces of its top level"},
        {256, 0, 9, 0, 0, 2, 8, 2, true, "the stored mip count is kept when smaller"},
    };
    for (const Case &c : cases) {
        T_TEXTURE *t = Make(RM_A_8, c.small, c.large, c.aspect, "lod", c.flags);
        t->mipcount = c.mipcount;
        const std::string path = Path("lod.tex");
        ASSERT_NE(SaveResourceAs(&t->resource, path.c_str()), 0u) << c.why;
        // The limit is lowered for the load alone, so saving is not affected. It is raised again
        // before the next ASSERT can leave the test.
        _LimnerBase.display->maxtexturesize = c.max;
        T_TEXTURE *back = Load(path);
        _LimnerBase.display->maxtexturesize = 2048;
        ASSERT_NE(back, nullptr) << c.why;
        EXPECT_EQ(back->largelod, c.wantlarge) << c.why;
        EXPECT_EQ(back->smalllod, c.small) << c.why;
        EXPECT_EQ(back->mipcount, c.wantmip) << c.why;
        EXPECT_EQ((back->flags & TEXF_DROPPED) != 0, c.dropped) << c.why;
        // The texels kept are the file's lower levels.
        const uint32_t skipped = t->datasize - back->datasize;
        // The file holds the largest level first, so the kept texels are its tail. The sizes
        // differ by what was dropped: 262144 bytes for one 512x512 level of one byte a texel, and
        // six times a face for a cube.
        EXPECT_EQ(std::memcmp(back->data, t->data + skipped, back->datasize), 0) << c.why;
        FreeTexture(back);
        FreeTexture(t);
    }
}

// ---- damaged files ------------------------------------------------------------------------------------

TEST_F(TexFileTest, TruncatedAndDamagedFilesFailCleanly)
{
    T_TEXTURE *t = Make(RM_AYIQ_8422, 0, 3, -1, "damaged");
    const T_TEX_CUT cut = {0, 0, 1, 1, 0, 0};
    AddCutPosToTexture(t, &cut);
    const std::string good = Path("good.tex"), bad = Path("bad.tex");
    ASSERT_NE(SaveResourceAs(&t->resource, good.c_str()), 0u);
    FreeTexture(t);
    const Bytes whole = ReadAll(good);
    // Tries every length from an empty file to one byte short, so a cut inside any field is
    // covered, down to the name's closing zero.
    for (size_t n = 0; n < whole.size(); n++) {
        WriteAll(bad, Bytes(whole.begin(), whole.begin() + long(n)));
        T_TEXTURE *cutoff = Load(bad);
        EXPECT_EQ(cutoff, nullptr) << "cut at " << n;
        // The expectation does not end the loop, so a texture that was loaded against it is still
        // freed.
        FreeTexture(cutoff);
    }
    struct Damage {
        size_t at;
        uint32_t value;
        const char *why;
    };
    // The offsets follow from the layout: levels at 16 and 20, aspect at 24, format at 28. The cut
    // count follows the 112-byte palette that starts at 44. The name with its closing zero is 8
    // bytes, so its length word starts 12 bytes before the end. The undamaged large level is 3,
    // which makes a small level of 5 too high.
    const Damage damages[] = {
        {28, 200, "a format past the modes"},
        {20, 15, "a large level above 2048"},
        {16, 5, "small above large"},
        {24, 0x80000000u, "an aspect past the sides"},
        {44 + 112, 0x10000000u, "a cut count far past the data"},
        {whole.size() - 8 - 4, 0x7FFFFFFFu, "a name longer than the file"},
    };
    for (const Damage &d : damages) {
        // Each row starts from the whole file, so only one word is wrong at a time.
        Bytes b = whole;
        for (int i = 0; i < 4; i++) {
            // Writes the 32-bit value low byte first over the four bytes at the offset.
            b[d.at + size_t(i)] = uint8_t(d.value >> (8 * i));
        }
        WriteAll(bad, b);
        T_TEXTURE *damaged = Load(bad);
        EXPECT_EQ(damaged, nullptr) << d.why;
        FreeTexture(damaged);
    }
    Bytes newer = whole;
    // Byte 6 is the low byte of the version, so this turns 9 into 10 and leaves the rest of the
    // file valid.
    newer[6] = 10;
    WriteAll(bad, newer);
    EXPECT_EQ(Load(bad), nullptr) << "a newer version is refused by the stream";
    // The error code separates a refused version from a damaged record, since both give a null
    // texture.
    EXPECT_EQ(_ExecBase.lastfileerror, RERR_VERSION);
}

// ---- textures as resources: image files, refresh, bitmap textures --------------------------------------

bool HaveConvert()
{
    // Opening the two programs and the sample image only checks that they are there; nothing is
    // run yet.
    return std::ifstream("/usr/bin/convert").good() && std::ifstream("/usr/bin/identify").good() &&
           std::ifstream("/usr/share/pixmaps/debian-logo.png").good();
}

// An ARGB_8888 TGA written by the image writer, each pixel its position.
void WriteImage(const std::string &path, uint16_t w, uint16_t h)
{
    T_BITMAP *b = NewBitmapRecord();
    AllocRaster(&b->raster, RM_ARGB_8888, w, h);
    auto *p = reinterpret_cast<uint32_t *>(b->raster.data);
    for (uint32_t i = 0; i < uint32_t(w) * h; i++) {
        // Red is the column and green the row, each cut to a byte, so column 300 has red 44. Pixel
        // (1, 0) is 0xFF010000, which the bitmap texture test relies on.
        p[i] = 0xFF000000u | (i % w & 0xFF) << 16 | (i / w & 0xFF) << 8;
    }
    std::string name = path;
    // The record only borrows the local string for the write. The pointer is cleared again before
    // the record is freed, because the memory belongs to the string.
    b->resource.node.name = name.data();
    ASSERT_TRUE(WriteTga(b));
    b->resource.node.name = nullptr;
    FreeBitmapRecord(b);
}

TEST_F(TexFileTest, ImageFilesOpenConvertedToTheChosenFormatAndLevels)
{
    if (!HaveConvert()) {
        GTEST_SKIP() << "no ImageMagick or sample image";
    }
    const std::string image = Path("logo.bmp"), ref = Path("logo.rgb");
    // The logo is laid on white and loses its alpha, so the texture made from it must come out
    // fully opaque.
    ASSERT_EQ(std::system(("/usr/bin/convert /usr/share/pixmaps/debian-logo.png -background white -alpha remove "
                           "-type TrueColor '" + image + "'").c_str()), 0);
    ASSERT_EQ(std::system(("/usr/bin/convert '" + image + "' -scale 32x32 -depth 8 rgb:'" + ref + "'").c_str()), 0);
    SetTextureConversionFormat(RM_ARGB_8888);
    // Three levels counted down from 5 are 32, 16 and 8 pixels wide, hence a small level of 3.
    SetTextureConversionMipLevel(3);
    auto *t = reinterpret_cast<T_TEXTURE *>(
        OpenResource(&_LimnerBase.display->textures, image.c_str(), TEX_OPEN_CONVERT, 0));
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->resource.node.name, "logo");
    EXPECT_EQ(t->format, uint32_t(RM_ARGB_8888));
    EXPECT_EQ(t->width, 32) << "48 reduces to the power of two below";
    EXPECT_EQ(t->largelod, 5);
    EXPECT_EQ(t->smalllod, 3) << "three levels";
    EXPECT_EQ(t->mipcount, 3u);
    EXPECT_EQ(t->flags, TEXF_ALPHA | TEXF_HARD_ALPHA) << "opaque";
    EXPECT_NE(t->device, NO_DEVICE_TEXTURE) << "locked on add";
    // Level 0 against ImageMagick's box reduction of the same file.
    const Bytes px = ReadAll(ref);
    ASSERT_EQ(px.size(), 32u * 32u * 3u);
    const auto *texels = reinterpret_cast<const uint32_t *>(t->data);
    int worst = 0;
    for (uint32_t i = 0; i < 32 * 32; i++) {
        for (int c = 0; c < 3; c++) {
            // Shifts of 16, 8 and 0 take red, green and blue out of the texel in the order of the
            // reference bytes.
            const int ours = int((texels[i] >> (16 - 8 * c)) & 0xFF);
            worst = std::max(worst, std::abs(ours - int(px[i * 3 + size_t(c)])));
        }
    }
    // A difference of 2 leaves room for two programs rounding the same reduction differently, but
    // not for a shifted or flipped image.
    EXPECT_LE(worst, 2);

    // Saved as an image of the path's format; ImageMagick reads it back.
    const std::string bmp = Path("saved.bmp"), size = Path("size.txt");
    ASSERT_NE(SaveResourceAs(&t->resource, bmp.c_str()), 0u);
    ASSERT_EQ(std::system(("/usr/bin/identify -format %wx%h '" + bmp + "' > '" + size + "'").c_str()), 0);
    const Bytes text = ReadAll(size);
    EXPECT_EQ(std::string(text.begin(), text.end()), "32x32");
    RemoveResource(&t->resource);
}

// A BMP is written in the texture's own mode where the BMP writer takes it, and refused
// where it does not.
TEST_F(TexFileTest, TexturesSaveAsBitmapsInTheirOwnMode)
{
    struct Case { uint32_t mode; bool saved; const char *why; };
    const Case cases[] = {
        {RM_RGB_565, true, "565 pixels widened as the writer does it"},
        {RM_RGB_332, true, "332 pixels widened as the writer does it"},
        {RM_ARGB_4444, false, "a mode the BMP writer refuses"},
    };
    for (const Case &c : cases) {
        T_TEXTURE *t = Make(c.mode, 0, 2, 0, "own");   // 4 x 4, texels a counting pattern
        const std::string path = Path("own.bmp");
        // All rows write to the same path, so the file of the row before must go. Otherwise a
        // refused mode would appear to have written one.
        fs::remove(path);
        logged.clear();
        EXPECT_EQ(SaveResourceAs(&t->resource, path.c_str()) != 0, c.saved) << c.why;
        if (!c.saved) {
            EXPECT_TRUE(Logged("WriteBmp: raster mode 12 is not written")) << c.why;
            EXPECT_FALSE(fs::exists(path)) << c.why;
            FreeTexture(t);
            continue;
        }
        const Bytes bmp = ReadAll(path);
        // A row of 4 pixels takes 12 bytes, already a multiple of 4, so the BMP needs no padding:
        // 54 + 48 = 102 bytes.
        ASSERT_EQ(bmp.size(), 54u + 4 * 12) << c.why;
        EXPECT_EQ(bmp[28], 24) << c.why;
        // The raster's first pixel is the first of the file's last row.
        const uint8_t *first = bmp.data() + 54 + 3 * 12;
        uint32_t b, g, r;
        if (c.mode == RM_RGB_565) {
            const uint32_t p = uint32_t(t->data[0]) | uint32_t(t->data[1]) << 8;
            // The low bits stay zero and are not filled from the high ones. The first texel bytes
            // 3 and 10 make 0x0A03, which gives blue 24, green 64 and red 8.
            b = (p & 0x1F) << 3, g = (p >> 3) & 0xFC, r = (p >> 8) & 0xF8;
        } else {
            const uint32_t p = t->data[0];
            // The first byte is 3, so its two blue bits give 192 while green and red are 0.
            b = (p & 3) << 6, g = ((p >> 2) & 7) << 5, r = p & 0xE0;
        }
        EXPECT_EQ((Bytes{first[0], first[1], first[2]}), (Bytes{uint8_t(b), uint8_t(g), uint8_t(r)})) << c.why;
        FreeTexture(t);
    }
}

TEST_F(TexFileTest, AnOpenTextureRefreshesFromItsFile)
{
    const std::string path = Path("r.tex");
    T_TEXTURE *a = Make(RM_RGB_565, 0, 3, 0, path.c_str());
    ASSERT_NE(SaveResourceAs(&a->resource, path.c_str()), 0u);
    auto *t = reinterpret_cast<T_TEXTURE *>(
        OpenResource(&_LimnerBase.display->textures, path.c_str(), TEX_OPEN_CONVERT, 0));
    ASSERT_NE(t, nullptr);
    // The second file differs from the first in format, size and shape, so any field kept from the
    // old texture shows up.
    T_TEXTURE *b = Make(RM_ARGB_8888, 0, 4, 1, path.c_str());
    // Make starts both textures with the same byte, so this one is changed to tell their texels
    // apart.
    b->data[0] = 0x5A;
    ASSERT_NE(SaveResourceAs(&b->resource, path.c_str()), 0u);
    // The refresh must fill the same record and return its address, so that pointers held
    // elsewhere stay valid.
    EXPECT_EQ(RefreshResource(&t->resource), reinterpret_cast<uintptr_t>(t));
    EXPECT_EQ(t->format, uint32_t(RM_ARGB_8888));
    EXPECT_EQ(t->width, 16);
    EXPECT_EQ(t->height, 8);
    EXPECT_EQ(t->datasize, b->datasize);
    EXPECT_EQ(std::memcmp(t->data, b->data, b->datasize), 0);
    EXPECT_NE(t->device, NO_DEVICE_TEXTURE) << "it keeps a device texture";
    uint32_t listed = 0;
    // The list ends in a node without a successor, which is not an entry and is not counted.
    for (t_Node *n = _LimnerBase.display->textures.head; n->succ != nullptr; n = n->succ) {
        listed++;
    }
    EXPECT_EQ(listed, 1u) << "the fresh record is gone";
    RemoveResource(&t->resource);
    EXPECT_EQ(GetVideoMemoryUsage(1), 0u) << "the device texture taken over is released";
    fs::remove(path);
    T_TEXTURE unnamed = {};
    // Without a name there is no file to load again, so the rebuild returns null.
    EXPECT_EQ(RebuildTexture(&unnamed), nullptr);
    FreeTexture(a);
    FreeTexture(b);
}

TEST_F(TexFileTest, BitmapTexturesCutTheImageOutOfAPowerOfTwoTexture)
{
    const std::string path = Path("panel.tga");
    WriteImage(path, 300, 200);
    T_TEXTURE *t = LoadBitmapTexture(nullptr, path.c_str(), 0);
    ASSERT_NE(t, nullptr);
    // Both sides go up to the next power of two, 300 to 512 and 200 to 256. The image is not
    // stretched, so the cut has to mark the part in use.
    EXPECT_EQ(t->width, 512);
    EXPECT_EQ(t->height, 256);
    ASSERT_EQ(GetTextureCutCount(t), 1u);
    const T_TEX_CUT *cut = GetTextureCut(t, 0);
    EXPECT_EQ(cut->left, 0.0f);
    // 300 / 512 and 200 / 256 are exact in a float, so equality holds without a tolerance.
    EXPECT_EQ(cut->right, 300.0f / 512.0f);
    EXPECT_EQ(cut->bottom, 200.0f / 256.0f);
    EXPECT_NE(t->device, NO_DEVICE_TEXTURE);
    const auto *texels = reinterpret_cast<const uint16_t *>(t->data);
    EXPECT_EQ(texels[1], RGBToU16(1, 0, 0)) << "unscaled at the top-left";
    EXPECT_EQ(LoadBitmapTexture(nullptr, path.c_str(), 0), t) << "the same name opens the same texture";
    EXPECT_EQ(t->resource.usecount, 2u);
    EXPECT_EQ(LoadBitmapTexture(nullptr, Path("missing.tga").c_str(), 0), nullptr);
    // Two opens took two uses, so it needs two removals; the failed open of the other name added
    // none.
    RemoveResource(&t->resource);
    RemoveResource(&t->resource);
}

// ---- conversion of source maps -------------------------------------------------------------------------

TEST_F(TexFileTest, MapsConvertOnlyFromTheMapDriveAndInsideTheOutputRoot)
{
    const std::string out = Path("out") + "/";
    fs::create_directories(out);
    struct Case {
        const char *name;
        const char *message;
    };
    // The first row has the wrong drive, and the next four would escape the output root by
    // climbing up, a second root or a drive in the middle. In the third, one folder down and two
    // up ends one above the root. The last row keeps all the path rules and fails only for want of
    // its file.
    const Case refused[] = {
        {"C:\\maps\\wood.tga", "map path should be on drive X:"},
        {"X:\\..\\..\\etc\\wood.tga", "leaves the output folder"},
        {"X:\\maps\\..\\..\\wood.tga", "leaves the output folder"},
        {"X:\\\\root\\wood.tga", "leaves the output folder"},
        {"X:\\maps\\D:\\wood.tga", "leaves the output folder"},
        {"X:\\maps\\wood.tga", "missing map file"},
    };
    for (const Case &c : refused) {
        T_TEXTURE *source = Make(RM_RGB_565, 0, 2, 0, c.name);
        logged.clear();
        EXPECT_FALSE(ConvertTextureMap(source, out.c_str(), RM_RGB_565, 4)) << c.name;
        EXPECT_TRUE(Logged(c.message)) << c.name;
        // An empty folder also rules out subfolders made before the refusal.
        EXPECT_TRUE(fs::is_empty(out)) << c.name << ": nothing written";
        FreeTexture(source);
    }

    // The file-system root is drive C: here.
    ASSERT_EQ(folder[0], '/');
    fs::create_directories(Path("src"));
    WriteImage(Path("src/wood.tga"), 64, 64);
    std::string name = "C:" + folder + "/src/wood.tga";
    std::replace(name.begin(), name.end(), '/', '\\');
    // The letter is given in lower case while the map's name has a capital C, so the comparison
    // must ignore case.
    SetTextureMapDrive('c');
    T_TEXTURE *source = Make(RM_RGB_565, 0, 6, 0, name.c_str());
    // The source asks for 5 mips and the conversion below for 4 levels, so the smaller number must
    // win.
    source->mipcount = 5;
    ASSERT_TRUE(ConvertTextureMap(source, out.c_str(), RM_DXT3, 4));
    FreeTexture(source);
    // The drive and the leading slash are dropped, so the map's own folders are built again below
    // the output root, with .tex as the ending.
    const std::string written = out + folder.substr(1) + "/src/wood.tex";
    const Bytes b = ReadAll(written);
    // The reads below reach up to byte 40, so a short or empty file has to stop the test here.
    ASSERT_GT(b.size(), 56u) << written;
    EXPECT_EQ(Le32At(b, 28), uint32_t(RM_DXT5)) << "DXT3 becomes DXT5";
    // Both ends of the level range count, hence the added 1.
    EXPECT_EQ(Le32At(b, 20) - Le32At(b, 16) + 1, 4u) << "four levels";
    EXPECT_EQ(Le32At(b, 36), 4u) << "the source's mip count, at most the levels";
}

}  // namespace
