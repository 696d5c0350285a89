// Texture banks: the ".bnk" file with cuts, hot spots and long names, the versions read,
// damaged files, frame selection and drawing, and locking the frames onto the device.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "device_fixture.h"
#include "files_fixture.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/bank.h"
#include "limner/bitmap.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/texfile.h"

namespace {

namespace fs = std::filesystem;
using filetest::Bytes;
using filetest::Le32At;
using filetest::ReadAll;
using filetest::WriteAll;

// Checks texture banks from file to screen: saving, loading, refusing damaged files, choosing and
// drawing frames, and locking them onto the device. The fixture opens a 640x480 adapter and a
// temporary folder, and its helpers build banks in memory that most tests save and read back.
// Tests of old versions and bad counts build or alter the bytes themselves, with words written
// lowest byte first. Each test removes the banks it makes, and the fixture empties the lists
// afterwards.
void PutU32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}

class BankTest : public devicetest::DeviceTest {
protected:
    void SetUp() override
    {
        UseOne(devicetest::SmallAdapter(640, 480));
        // The device comes first because the banks and textures live in lists of the display it
        // opens.
        Open(0, 1);
        folder = filetest::MakeTestFolder("bank");
        InitResourceSystem(folder.c_str());
        ASSERT_TRUE(InitBitmapSystem());
        InitTextureSystem();
        InitTextureBankSystem();
        InitDrawBuffers();
        SetClip(0, 0, 640, 480);
    }
    void TearDown() override
    {
        // The lists are emptied while the bank and texture systems still run. The folder goes
        // last, after the resource system has closed, and an error in deleting it is ignored.
        EmptyList(&_LimnerBase.display->banks, 0);
        EmptyList(&_LimnerBase.display->textures, 0);
        RemoveDrawBuffers();
        RemoveTextureBankSystem();
        RemoveTextureSystem();
        RemoveBitmapSystem();
        CloseResourceSystem();
        DeviceTest::TearDown();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string Path(const std::string &name) const { return folder + "/" + name; }
    // A free texture of a counting pattern.
    static T_TEXTURE *Make(uint32_t format, int32_t large, const std::string &name)
    {
        auto *t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
        // The resource header is filled in by hand because this texture does not pass through
        // CreateResource and so joins no list.
        t->resource.usecount = 1;
        t->resource.node.type = RT_TEXTURES;
        T_TEXTURE_DESC d = {};
        d.largelod = large;
        d.format = format;
        d.bumpscale = 1.0f;
        InitTexture(t, &d);
        for (uint32_t i = 0; i < t->datasize; i++) {
            // The bytes wrap at 256 and are shifted by the size number, so textures of different
            // sizes start with different data.
            t->data[i] = uint8_t(i + large);
        }
        AllocString(name.c_str(), &t->name);
        return t;
    }
    // A bank resource of count frames in the given formats, each with cuts and a long name.
    T_TEXTURE_BANK *MakeBank(const std::vector<uint32_t> &formats, uint32_t flags, int16_t hx, int16_t hy)
    {
        const T_TEXTURE_BANK_INIT init = {1, flags};
        auto *b = reinterpret_cast<T_TEXTURE_BANK *>(
            CreateResource(&_LimnerBase.display->banks, "made", const_cast<T_TEXTURE_BANK_INIT *>(&init), 0));
        EXPECT_NE(b, nullptr);
        b->hotx = hx;
        b->hoty = hy;
        for (size_t i = 0; i < formats.size(); i++) {
            // Sizes repeat after four frames, while names grow by 200: frame 0 has 300 letters
            // 'a', frame 4 has 1100 letters 'e'. This puts names well past any short fixed length.
            T_TEXTURE *t = Make(formats[i], int32_t(i % 4), std::string(300 + 200 * i, char('a' + i)));
            // Each frame gets its own hot spot so that a test can tell whether the bank's has
            // replaced it.
            t->hotx = int16_t(i);
            t->hoty = int16_t(-int(i));
            for (uint32_t c = 0; c < 3; c++) {
                const T_TEX_CUT cut = {0.1f * float(c), 0.0f, 0.5f, 0.25f * float(i), 0.0f, 1.0f};
                AddCutPosToTexture(t, &cut);
            }
            AddTextureToBank(b, t);
        }
        return b;
    }
    std::string folder;
};

// ---- files ------------------------------------------------------------------------------------

TEST_F(BankTest, BanksWithCutsHotSpotsAndLongNamesRoundTripByteForByte)
{
    // The formats mix 32, 16 and 8 bit texels, a palette and a compressed layout, so each frame's
    // data has a different size.
    T_TEXTURE_BANK *b = MakeBank({RM_ARGB_8888, RM_P_8, RM_AYIQ_8422, RM_RGB_565, RM_A_8}, 0, 8, -8);
    ASSERT_EQ(GetBankTextureCount(b), 5u);
    const std::string first = Path("a.bnk"), second = Path("b.bnk");
    ASSERT_NE(SaveResourceAs(&b->resource, first.c_str()), 0u);
    const Bytes a = ReadAll(first);
    ASSERT_EQ(a.size(), GetTextureBankFileSize(b)) << "nothing dropped past a short image";
    EXPECT_EQ(Le32At(a, 0), BANK_FILE_IDENTIFIER);
    // The low half of the word is 258 and the high half the bank version, giving 0x00090102.
    EXPECT_EQ(Le32At(a, 4), 258u | 9u << 16);
    EXPECT_EQ(Le32At(a, 8), a.size()) << "the header's size is the file's";
    EXPECT_EQ(Le32At(a, 12), 0xFFFFFFFFu);
    EXPECT_EQ(Le32At(a, 20), 5u);
    // Two 16-bit halves: x = 8 below, and y = -8, stored as 0xFFF8, above.
    EXPECT_EQ(Le32At(a, a.size() - 4), 0xFFF80008u) << "the bank's hot spot ends the file";

    T_TEXTURE_BANK *back = LoadTextureBank(first.c_str());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(GetBankTextureCount(back), 5u);
    EXPECT_EQ(back->hotx, 8);
    EXPECT_EQ(back->hoty, -8);
    for (uint32_t i = 0; i < 5; i++) {
        // Selecting a frame also writes the bank's hot spot into it, which is why hotx is 8 below
        // although MakeBank gave the frames 0 to 4.
        T_TEXTURE *t = SetBankActiveTexture(back, i);
        T_TEXTURE *o = SetBankActiveTexture(b, i);
        EXPECT_EQ(t->format, o->format) << i;
        EXPECT_EQ(t->datasize, o->datasize) << i;
        EXPECT_EQ(std::memcmp(t->data, o->data, o->datasize), 0) << i;
        EXPECT_STREQ(t->name.text, o->name.text) << i;
        ASSERT_EQ(GetTextureCutCount(t), 3u) << i;
        EXPECT_EQ(std::memcmp(GetTextureCut(t, 2), GetTextureCut(o, 2), sizeof(T_TEX_CUT)), 0) << i;
        EXPECT_EQ(t->hotx, 8) << "frames share the bank's hot spot";
    }
    // The new name must not show in the second file, which has to match the first byte for byte.
    SetResourceName(&back->resource, "back");
    ASSERT_NE(SaveResourceAs(&back->resource, second.c_str()), 0u);
    EXPECT_EQ(ReadAll(second), a);
    // A bank from LoadTextureBank is released with FreeTextureBank, one from CreateResource with
    // RemoveResource.
    FreeTextureBank(back);
    RemoveResource(&b->resource);
}

TEST_F(BankTest, SavedTextureFlagsAreWrittenAndAlphaComesBackOnLoading)
{
    T_TEXTURE_BANK *b = MakeBank({RM_ARGB_4444, RM_RGB_565}, 0, 0, 0);
    SetBankActiveTexture(b, 0)->flags = TEXF_ALPHA | TEXF_HARD_ALPHA;
    // With no bits in savedflags, neither alpha flag may reach the file.
    b->savedflags = 0;
    const std::string path = Path("flags.bnk");
    ASSERT_NE(SaveResourceAs(&b->resource, path.c_str()), 0u);
    const Bytes a = ReadAll(path);
    // The header takes six words, so the first record begins at byte 24, and in the current
    // version it opens with its flags.
    EXPECT_EQ(Le32At(a, 24), 0u) << "the first record's flags word";
    EXPECT_EQ(SetBankActiveTexture(b, 0)->flags, TEXF_ALPHA | TEXF_HARD_ALPHA) << "the frame in memory keeps its own";
    T_TEXTURE_BANK *back = LoadTextureBank(path.c_str());
    ASSERT_NE(back, nullptr);
    // The alpha flag returns because loading derives it from the pixel format. The hard alpha flag
    // has no such source and is lost.
    EXPECT_EQ(SetBankActiveTexture(back, 0)->flags, TEXF_ALPHA) << "ARGB_4444 has alpha";
    EXPECT_EQ(SetBankActiveTexture(back, 1)->flags, 0u);
    FreeTextureBank(back);
    RemoveResource(&b->resource);
}

TEST_F(BankTest, OnlyVersionsThreeFourEightAndNineAreRead)
{
    // One 2x2 RGB_565 frame (8 bytes of texels) in the record version of each bank version.
    auto record = [](uint16_t recordversion) {
        Bytes r;
        // The flags word moved: from record version 5 it opens the record, before that it follows
        // the descriptor. Exactly one of the two branches writes it.
        if (recordversion >= 5) {
            PutU32(r, 0x100);
        }
        for (uint32_t v : {0u, 1u, 0u, uint32_t(RM_RGB_565)}) {
            PutU32(r, v);
        }
        PutU32(r, 0);                       // bump scale, or its place
        if (recordversion >= 7) {
            PutU32(r, 2);                   // mip count (9) or the ignored word (7, 8)
        }
        if (recordversion >= 9) {
            PutU32(r, 0);
        }
        if (recordversion < 5) {
            PutU32(r, 0x100);
        }
        PutU32(r, 1);                       // one cut
        PutU32(r, 0x00020001);              // hot spot 1, 2
        for (uint8_t i = 0; i < 8 + 2; i++) {
            r.push_back(i);                 // 2x2 and 1x1
        }
        // A cut has six floats from record version 6 and three before.
        for (int i = 0; i < (recordversion >= 6 ? 6 : 3); i++) {
            PutU32(r, 0x3F000000);          // 0.5
        }
        if (recordversion >= 8) {
            // The length counts the closing zero, so the name "f" is stored as 2.
            PutU32(r, 2);
            r.push_back('f');
            r.push_back(0);
        }
        return r;
    };
    struct Case {
        uint16_t version, recordversion;
        bool read;
        uint32_t flags;     // of the frame
        // Expected left edge of the cut. The old three-float cuts load with 0 although each float
        // in the file is 0.5.
        float cutleft;
        const char *why;
    };
    const Case cases[] = {
        {3, 4, true, 0x100, 0.0f, "frames as version-4 records: flags after the descriptor, old cuts"},
        {4, 5, true, 0x100, 0.0f, "frames as version-5 records: flags first"},
        {5, 5, false, 0, 0.0f, "refused"},
        {6, 6, false, 0, 0.0f, "refused"},
        {7, 7, false, 0, 0.0f, "refused"},
        {8, 8, true, 0x100, 0.5f, "version-8 records"},
        {9, 9, true, 0x100, 0.5f, "version-9 records"},
    };
    for (const Case &c : cases) {
        Bytes f;
        PutU32(f, BANK_FILE_IDENTIFIER);
        PutU32(f, 258u | uint32_t(c.version) << 16);
        // The size word stays 0, yet four of these versions must load, so reading may not depend
        // on it.
        PutU32(f, 0);
        PutU32(f, 0xFFFFFFFF);
        PutU32(f, 0);       // flags
        PutU32(f, 2);       // frames
        const Bytes r = record(c.recordversion);
        // The same record is written twice and the second frame is checked, so a reader that takes
        // a word too many or too few in the first is caught.
        f.insert(f.end(), r.begin(), r.end());
        f.insert(f.end(), r.begin(), r.end());
        // Hot spot 3, 4 for the bank, unlike the 1, 2 in the records, so the check below shows
        // which one wins.
        PutU32(f, 0x00040003);
        const std::string path = Path("v" + std::to_string(c.version) + ".bnk");
        WriteAll(path, f);
        T_TEXTURE_BANK *b = LoadTextureBank(path.c_str());
        EXPECT_EQ(b != nullptr, c.read) << c.why;
        if (b == nullptr) {
            continue;
        }
        ASSERT_EQ(GetBankTextureCount(b), 2u) << c.why;
        T_TEXTURE *t = SetBankActiveTexture(b, 1);
        EXPECT_EQ(t->flags, c.flags) << c.why;
        EXPECT_EQ(t->width, 2) << c.why;
        // Byte 9 is the last of the 1x1 level, after the 8 bytes of the 2x2 one, so both levels
        // must have been read.
        EXPECT_EQ(t->data[9], 9) << c.why;
        EXPECT_EQ(GetTextureCut(t, 0)->left, c.cutleft) << c.why;
        EXPECT_EQ(t->hotx, 3) << "the bank's hot spot";
        EXPECT_EQ(b->hoty, 4) << c.why;
        FreeTextureBank(b);
    }
}

TEST_F(BankTest, TruncatedAndDamagedBanksFailCleanly)
{
    T_TEXTURE_BANK *b = MakeBank({RM_P_8, RM_ARGB_8888}, 0, 1, 1);
    const std::string good = Path("good.bnk"), bad = Path("bad.bnk");
    ASSERT_NE(SaveResourceAs(&b->resource, good.c_str()), 0u);
    RemoveResource(&b->resource);
    const Bytes whole = ReadAll(good);
    // Cuts at every byte within the first and last 64, where the header and closing fields lie,
    // and at every seventh between to save time. The full length is never reached, so each load
    // must fail.
    for (size_t n = 0; n < whole.size(); n += (n < 64 || n + 64 > whole.size()) ? 1 : 7) {
        WriteAll(bad, Bytes(whole.begin(), whole.begin() + long(n)));
        T_TEXTURE_BANK *cut = LoadTextureBank(bad.c_str());
        EXPECT_EQ(cut, nullptr) << "cut at " << n;
        FreeTextureBank(cut);
    }
    Bytes many = whole;
    // Bytes 20 to 23 hold the frame count. Changing the lowest and highest turns 2 into
    // 0x7F0000FF, far more frames than the data can hold.
    many[20] = 0xFF;
    many[23] = 0x7F;
    WriteAll(bad, many);
    EXPECT_EQ(LoadTextureBank(bad.c_str()), nullptr) << "a frame count past the data";
    uint32_t listed = 0;
    // The last node is only an end marker with no successor, so an empty list counts 0.
    for (t_Node *n = _LimnerBase.display->textures.head; n->succ != nullptr; n = n->succ) {
        listed++;
    }
    EXPECT_EQ(listed, 0u) << "no frame of a failed bank is left in the texture list";
}

TEST_F(BankTest, ASaveThatCannotOpenItsFileSaysSo)
{
    T_TEXTURE_BANK *b = MakeBank({RM_A_8}, 0, 0, 0);
    std::vector<std::string> lines;
    // The pipe takes a plain function, so the lambda cannot capture the local vector and reaches
    // it through this static pointer.
    static std::vector<std::string> *sink;
    sink = &lines;
    SetPrintfPipe([](char *text) { sink->emplace_back(text); });
    EXPECT_EQ(SaveResourceAs(&b->resource, Path("no/such/folder/x.bnk").c_str()), 0u);
    // Taken off before the vector goes out of scope, or later messages would be written into a
    // dead object.
    SetPrintfPipe(nullptr);
    bool said = false;
    for (const std::string &l : lines) {
        said = said || l.find("_SaveTextureBank: Could not") != std::string::npos;
    }
    EXPECT_TRUE(said);
    RemoveResource(&b->resource);
}

// ---- frames ---------------------------------------------------------------------------------------

TEST_F(BankTest, FramesAreSelectedWithTheBankHotSpotAndDrawnOnIt)
{
    const T_TEXTURE_BANK_INIT none = {0, 0};
    auto *empty = reinterpret_cast<T_TEXTURE_BANK *>(
        CreateResource(&_LimnerBase.display->banks, "empty", const_cast<T_TEXTURE_BANK_INIT *>(&none), 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SetBankActiveTexture(empty, 0), nullptr) << "an empty bank has no frame";
    // Drawing from a bank without frames must add no vertices, not merely survive.
    DrawImage(empty, 0, 10.0f, 10.0f);
    EXPECT_EQ(_DrawBuffers.texquads.used, 0u);

    T_TEXTURE_BANK *b = MakeBank({RM_A_8, RM_A_8, RM_A_8, RM_A_8}, 0, 8, 8);
    // An index past the end is held at the last frame: with four frames, both 4 and 1000 give
    // frame 3.
    EXPECT_EQ(SetBankActiveTexture(b, 4), SetBankActiveTexture(b, 3)) << "past the count: the last";
    EXPECT_EQ(SetBankActiveTexture(b, 1000), SetBankActiveTexture(b, 3));
    T_TEXTURE *t = SetBankActiveTexture(b, 3);
    // With its cuts in use, the frame could be drawn in parts; emptied, it gives a single quad.
    t->cuts->used = 0;    // drawn whole
    DrawImage(b, 3, 100.0f, 50.0f);
    // One quad is two triangles of three vertices each.
    ASSERT_EQ(_DrawBuffers.texquads.used, 6u);
    const auto *v = reinterpret_cast<const T_SCREEN_VERTEX *>(_DrawBuffers.texquads.data);
    float minx = 1e9f, miny = 1e9f;
    for (int i = 0; i < 6; i++) {
        // The smallest x and y are the quad's top left corner, whatever order the vertices come
        // in. It should be 100 - 8 and 50 - 8, and the tolerance allows for a half pixel shift.
        minx = std::min(minx, v[i].x);
        miny = std::min(miny, v[i].y);
    }
    EXPECT_NEAR(minx, 92.0f, 0.51f) << "the origin at x - 8";
    EXPECT_NEAR(miny, 42.0f, 0.51f);

    b->flags = BANKF_OWN_HOTSPOTS;
    T_TEXTURE *own = SetBankActiveTexture(b, 2);
    // Set after the first selection, so the second one would put back the bank's 8 if the flag
    // were ignored.
    own->hotx = 1;
    EXPECT_EQ(SetBankActiveTexture(b, 2)->hotx, 1) << "a bank of own hot spots leaves them";
    RemoveResource(&empty->resource);
    RemoveResource(&b->resource);
}

TEST_F(BankTest, LockingABankPutsEveryFrameOnTheDevice)
{
    T_TEXTURE_BANK *b = MakeBank({RM_ARGB_8888, RM_RGB_565, RM_P_8}, 0, 0, 0);
    const std::string path = Path("icons.bnk");
    ASSERT_NE(SaveResourceAs(&b->resource, path.c_str()), 0u);
    // Removed so that the bank opened next can come only from the file.
    RemoveResource(&b->resource);
    auto *open = reinterpret_cast<T_TEXTURE_BANK *>(
        OpenResource(&_LimnerBase.display->banks, path.c_str(), RF_FULLPATH | RF_OPTION8 | RF_OWNNAME, 0));
    ASSERT_NE(open, nullptr);
    // The resource is named after the file, without its folder and extension.
    EXPECT_STREQ(open->resource.node.name, "icons");
    EXPECT_EQ(_LimnerBase.display->textures.head->succ, nullptr) << "frames are not in the texture list";
    // One lock on the bank has to create the device textures of all its frames; the frames are not
    // locked one by one.
    ASSERT_NE(LockResource(&open->resource), 0u);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_NE(SetBankActiveTexture(open, i)->device, NO_DEVICE_TEXTURE) << i;
    }
    EXPECT_GT(GetVideoMemoryUsage(1), 0u);
    UnlockResource(&open->resource);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(SetBankActiveTexture(open, i)->device, NO_DEVICE_TEXTURE) << i;
    }
    // The count returns to 0 only if unlocking gave back every frame's memory, not just the
    // selected one's.
    EXPECT_EQ(GetVideoMemoryUsage(1), 0u);
    RemoveResource(&open->resource);
}

}  // namespace
