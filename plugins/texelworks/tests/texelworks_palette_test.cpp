// Texture documents opened as a drop opens them: TGA files stored either way up, the shipped
// sprite sheet and bank, and Debian's sample images converted to P_8 through the Conversion
// menu and saved back as images (held against the source by ImageMagick).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "application/drop.h"
#include "application/tests/app_fixture.h"
#include "intuition/menu.h"
#include "gadget/dropbox.h"
#include "gadget/gadget.h"
#include "limner/bank.h"
#include "limner/raster.h"
#include "limner/texfile.h"
#include "plugins/texelworks/texelworks.h"
#include "plugins/texelworks/tests/texelworks_fixture.h"

namespace {

namespace fs = std::filesystem;
using inttest::Sys;

// Drives Texelworks with real files and checks the texels, palettes, cuts and hot spots that
// result. The fixture gives a test its own folder, has ImageMagick write images into it, sends
// them to the main window as drop messages and reads the texture of whichever document is active
// afterwards. A derived fixture picks P_8 and one level before the drop and saves the result back,
// so that the copy can be measured against its source. Textures reached through a document stay
// the document's; those a test loads itself it also releases.
class TexelworksImages : public textest::ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // A skip or a fatal failure in the base set-up returns from that function alone, so it has
        // to be asked about here before the tool is loaded.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The shell's lookup exits non-zero when the command is not on the path. This skips the
        // whole fixture, the tests on shipped files included.
        if (std::system("command -v convert >/dev/null") != 0) {
            GTEST_SKIP() << "ImageMagick writes the images";
        }
        // The process number and the test's name keep apart runs that share the system's temporary
        // folder. Anything left under the same name is removed first, so an old output can't pass
        // for a new one.
        tmp = fs::temp_directory_path() / ("texelimages_" + std::to_string(::getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        LoadTool();
    }
    void TearDown() override
    {
        // The documents are closed before the folder that holds their files is deleted.
        CloseAll();
        fs::remove_all(tmp);
        ToolTest::TearDown();
    }
    // ImageMagick's command line with the output file last; the system path of that file.
    std::string Convert(const std::string &args, const std::string &name) const
    {
        // The arguments reach the shell as they are, so callers escape the parentheses and quote
        // colours such as rgb(132,0,255) themselves. Just the output path is quoted here.
        const std::string command = "convert " + args + " '" + (tmp / name).string() + "' 2>/dev/null";
        // An empty string stands for failure: the command must have succeeded and the file must
        // exist under exactly this name. Callers assert on it before they drop anything.
        return std::system(command.c_str()) == 0 && fs::exists(tmp / name) ? Sys((tmp / name).string()) : "";
    }
    // The file dropped on the tool as the Finder drops it; the texture it opened, or null.
    const T_TEXTURE *Drop(const fs::path &file) const
    {
        // The dropped record points into these two strings, so both must live until the message
        // has been handled. The active document is read straight after the send, without a frame
        // between.
        const std::string folder = Sys(file.parent_path().string()), name = file.filename().string();
        const T_DROPPED_FILE dropped{folder.c_str(), name.c_str()};
        SendWindowMessage(main, DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&dropped));
        return TextureOf(tool->active);
    }
    static T_TEXTURE *TextureOf(t_Window *w)
    {
        // The resource is an untyped pointer, a texture in one kind of document and a bank in
        // another. The kind must be checked before the cast, and a bank therefore gives null.
        T_TEXTURE_DOC *doc = FindTextureDoc(w);
        return doc != nullptr && doc->kind == TEXDOC_TEXTURE ? static_cast<T_TEXTURE *>(doc->resource) : nullptr;
    }
    // Level 0's texel as ARGB; P_8 through its palette (red in byte 0).
    static uint32_t Texel(const T_TEXTURE *t, uint32_t x, uint32_t y)
    {
        // Rows follow one another without padding. In a texture 64 wide, texel 0, 63 has index
        // 4032, which is byte 4032 in P_8 and byte 8064 in a two-byte format.
        const size_t at = size_t(y) * t->width + x;
        if (t->format == RM_P_8) {
            // A palette entry takes four bytes, so index 5 starts at byte 20. The bytes FF 00 00
            // FF come out as 0xFFFF0000, opaque red.
            const uint8_t *e = t->palette + 4 * t->data[at];
            return uint32_t(e[3]) << 24 | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
        }
        const uint16_t bpp = GetBytesPerPixel(uint16_t(t->format));
        return ReadRasterPixel(uint16_t(t->format), t->data + at * bpp);
    }

    fs::path tmp;
};

// A 64 x 64 TGA of four 32 x 32 frames, red and lime over blue and yellow, 24-bit and
// uncompressed, stored as its header's origin bit says.
std::vector<uint8_t> FourFrames(bool topfirst)
{
    // The 18-byte Targa header: type 2, 64 by 64 in little-endian words, 24 bits a pixel. Bit 0x20
    // of the last byte puts the origin at the top left; without it the origin is at the bottom
    // left.
    std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 24, uint8_t(topfirst ? 0x20 : 0)};
    for (int row = 0; row < 64; row++) {
        // The row of the picture that belongs at this place in the file. Stored bottom first, file
        // row 0 holds picture row 63, so the blue and yellow frames are written before the red and
        // lime ones.
        const int y = topfirst ? row : 63 - row;
        for (int x = 0; x < 64; x++) {
            const uint32_t c = y < 32 ? (x < 32 ? 0xFF0000u : 0x00FF00u) : (x < 32 ? 0x0000FFu : 0xFFFF00u);
            // Targa stores blue, green, red, so red 0xFF0000 is written as 0, 0, 255.
            file.insert(file.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        }
    }
    return file;
}

// Both files hold the same picture with their rows in opposite order. A loader that ignored the
// origin bit would turn one of them over and show blue where red is expected.
TEST_F(TexelworksImages, ATgaOpensAsItsOriginBitSays)
{
    for (bool topfirst : {false, true}) {
        const fs::path file = tmp / (topfirst ? "top.tga" : "bottom.tga");
        const std::vector<uint8_t> bytes = FourFrames(topfirst);
        // The stream is a temporary and closes at the end of the statement, so the bytes are on
        // disk before the drop reads them.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        const T_TEXTURE *t = Drop(file);
        ASSERT_NE(t, nullptr) << file;
        EXPECT_EQ(t->format, uint32_t(RM_RGB_565));
        // RGB_565 keeps five bits of red and blue and six of green. The mask compares the top five
        // bits of each channel, so it doesn't matter how the low bits are filled on expansion.
        EXPECT_EQ(Texel(t, 0, 0) & 0xF8F8F8, 0xF80000u) << file << ": the top-left frame is red";
        EXPECT_EQ(Texel(t, 0, 63) & 0xF8F8F8, 0x0000F8u) << file << ": the bottom-left frame is blue";
    }
    // ImageMagick's default TGA stores the top row first under a bottom-left origin: the
    // texture shows it as the header says, as ImageMagick's own -auto-orient does.
    const std::string sheet = Convert("-size 32x32 \\( xc:red xc:lime +append \\) \\( xc:blue xc:yellow +append \\) "
                                      "-append -type TrueColor", "magick.tga");
    ASSERT_FALSE(sheet.empty());
    // The corner pixel is printed as bare hex digits with no line end, which lets the answer be
    // compared as a whole string.
    const std::string ask = "convert '" + (tmp / "magick.tga").string() + "' -auto-orient -format '%[hex:p{0,0}]' info:";
    std::string top;
    if (FILE *p = popen(ask.c_str(), "r")) {
        char line[64] = {};
        top = std::fgets(line, sizeof(line), p) != nullptr ? line : "";
        pclose(p);
    }
    // Settles the premise first: by its header this file has blue at the top. Should ImageMagick
    // write it otherwise, the test stops being about the tool and fails here. A command that gave
    // no output fails here too.
    EXPECT_EQ(top, "0000FF");
    const T_TEXTURE *t = Drop(tmp / "magick.tga");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Texel(t, 0, 0) & 0xF8F8F8, 0x0000F8u);
}

// ---- the shipped sprite content ---------------------------------------------------------------

TEST_F(TexelworksImages, TheShippedSpriteBankHoldsCutSheetsAndItsArrowsMoveTheCommonHotSpot)
{
    const T_TEXTURE *sheet = Drop(inttest::TestRoot() + "/Resources/Textures/Texelworks/Sprites.tex");
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(TexelCutCount(sheet), 8u);
    // Indices count from 0 along the rows. With four frames to a row, 5 is the second frame of the
    // second row, so it starts at 32, 32 and its last texel, included in the cut, is 63, 63.
    EXPECT_EQ(GetTexelCut(sheet, 5), (T_TEXEL_CUT{32, 32, 63, 63, 18, 20})) << "frame 5 and the ball in it";
    EXPECT_EQ(Texel(sheet, 0, 0) & 0xFFFFFF, 0x506070u) << "the frame's outline, upright";

    // The result is ignored because a bank is no texture and gives null. The document is looked up
    // through the active window instead.
    Drop(inttest::TestRoot() + "/Resources/TextureBanks/Texelworks/Sprites.bnk");
    T_TEXTURE_DOC *doc = FindTextureDoc(tool->active);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->kind, TEXDOC_BANK);
    auto *bank = static_cast<T_TEXTURE_BANK *>(doc->resource);
    ASSERT_EQ(GetBankTextureCount(bank), 2u);
    for (uint32_t i = 0; i < 2; i++) {
        EXPECT_EQ(TexelCutCount(SetBankActiveTexture(bank, i)), 8u) << "entry " << i;
    }
    // Without own hot spots the arrows move the bank's one hot spot, and no entry's.
    EXPECT_EQ(bank->flags & BANKF_OWN_HOTSPOTS, 0u);
    // Two steps right and one down must end at 2, 1, which takes the shipped bank's hot spot to
    // start at 0, 0.
    for (uint16_t code : {KEYCODE_RIGHT, KEYCODE_RIGHT, KEYCODE_DOWN}) {
        T_KEY_MSG key{code, 0};
        SendWindowMessage(doc->window, 0, ACT_KEY, &key);
    }
    EXPECT_EQ(bank->hotx, 2);
    EXPECT_EQ(bank->hoty, 1);
    EXPECT_NE(doc->window->state & WS_MODIFIED, 0u);
}

// ---- P_8 -----------------------------------------------------------------------------------------

// ImageMagick's root mean square error between two images, 0 to 1; -1 when it cannot tell.
double Rmse(const fs::path &a, const fs::path &b)
{
    // The metric is written to the error stream, hence the redirection, and the difference image
    // is thrown away. The exit status is not used, because compare also reports differing images
    // through it.
    const std::string command = "compare -metric RMSE '" + a.string() + "' '" + b.string() + "' null: 2>&1";
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), p) != nullptr) {
            out += buffer;
        }
        pclose(p);
    }
    // The output reads like "655.35 (0.01)": the error in the library's own range, then the same
    // error scaled to 0 to 1. Conversion starts behind the parenthesis and stops at the closing
    // one.
    const size_t open = out.find('(');
    return open != std::string::npos ? std::atof(out.c_str() + open + 1) : -1.0;
}

// Conversion > "P_8" and one mip level picked, the image dropped, then "Save as" an image.
class TexelworksPalette : public TexelworksImages {
protected:
    // The texture the tool makes of the image in the test folder in P_8, saved back beside it.
    const T_TEXTURE *ConvertAndSaveBack(const char *image, const char *back)
    {
        // The command is a base plus the format's number, and the next one a base plus the level
        // count. Both are sent before the drop, so the image is opened under these settings.
        SendWindowMessage(main, TWC_FORMAT + uint32_t(RM_P_8), APP_MENU_MESSAGE, nullptr);
        SendWindowMessage(main, TWC_MIPS + 1, APP_MENU_MESSAGE, nullptr);
        const T_TEXTURE *t = Drop(tmp / image);
        if (t == nullptr) {
            return nullptr;
        }
        // The selector's handler is called directly, as though the folder and name had been
        // confirmed in its window. It saves the active document, which is the one just dropped.
        HandleSelectorResult(tool, SEL_TEXTURE_SAVE_AS, Sys(tmp.string()).c_str(), back, 1, 0);
        return t;
    }
};

TEST_F(TexelworksPalette, TheConversionMenuOffersP8)
{
    T_MENU_HANDLER *menus = FindMenuHandler(main);
    ASSERT_NE(menus, nullptr);
    // Found by the same command code that the conversion tests send, so those tests use something
    // a user can really pick.
    const t_Menu *p8 = FindMenuInHandler(menus, TWC_FORMAT + uint32_t(RM_P_8));
    ASSERT_NE(p8, nullptr);
    EXPECT_STREQ(p8->text.text, "P_8");
    EXPECT_EQ(FindMenuInHandler(menus, TWC_FORMAT + uint32_t(RM_YIQ_422)), nullptr) << "no writer";
}

TEST_F(TexelworksPalette, APhotographComesBackCloseAndItsTextureFileKeepsThePalette)
{
    const std::string photo = "/usr/share/assimp/models/LWO/LWO2/MappingModes/earthSpherical.jpg";
    if (!fs::exists(photo)) {
        GTEST_SKIP() << "assimp-testmodels ships the photograph";
    }
    // The exclamation mark forces 128 by 64 whatever the photograph's proportions. Stating a
    // top-left orientation makes the header agree with the row order, so the picture isn't turned
    // over on loading.
    const std::string source = Convert("'" + photo + "' -resize '128x64!' -orient TopLeft -type TrueColor", "earth.tga");
    ASSERT_FALSE(source.empty());
    const T_TEXTURE *t = ConvertAndSaveBack("earth.tga", "back.tga");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, uint32_t(RM_P_8));
    ASSERT_NE(t->palette, nullptr);
    EXPECT_EQ(t->width, 128);
    EXPECT_EQ(t->height, 64);
    const double error = Rmse(tmp / "earth.tga", tmp / "back.tga");
    // Needed beside the upper limit: a failed comparison gives -1, which would pass as less than
    // 0.025. The limit itself is about 6.4 steps of 255.
    EXPECT_GE(error, 0.0);
    EXPECT_LT(error, 0.025) << "256 colours of a photograph";
    RecordProperty("P8RmsError", std::to_string(error));

    // Saved as a texture and read again: the same indices and palette.
    const std::vector<uint8_t> indices(t->data, t->data + t->datasize), palette(t->palette, t->palette + 1024);
    // The same call as for the image; here the name ends in .tex, and the texture reader takes the
    // file.
    HandleSelectorResult(tool, SEL_TEXTURE_SAVE_AS, Sys(tmp.string()).c_str(), "earth.tex", 1, 0);
    T_TEXTURE *read = LoadTexFile(Sys((tmp / "earth.tex").string()).c_str());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->format, uint32_t(RM_P_8));
    ASSERT_NE(read->palette, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(read->data, read->data + read->datasize), indices);
    // The palette is compared in full, 256 entries of four bytes, whether or not the picture uses
    // them all.
    EXPECT_EQ(std::vector<uint8_t>(read->palette, read->palette + 1024), palette);
    // The texture read back belongs to no document, so the test releases it.
    RemoveResource(&read->resource);
}

TEST_F(TexelworksPalette, AnImageOfTheQuantisersColoursComesBackExactly)
{
    // Eight frames of colours whose channels are the quantiser's level colours (0, 132, 255):
    // each is one palette entry, so nothing moves.
    const std::string sheet = Convert("-size 32x32 \\( xc:'rgb(255,0,0)' xc:'rgb(0,255,0)' xc:'rgb(0,0,255)' "
                                      "xc:'rgb(255,255,0)' +append \\) \\( xc:'rgb(0,255,255)' xc:'rgb(132,132,132)' "
                                      "xc:'rgb(132,0,255)' xc:'rgb(0,0,0)' +append \\) -append -orient TopLeft -type TrueColor",
                                      "sheet.tga");
    ASSERT_FALSE(sheet.empty());
    const T_TEXTURE *t = ConvertAndSaveBack("sheet.tga", "back.tga");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, uint32_t(RM_P_8));
    // An exact comparison is possible because equal images are reported as 0, with no rounding
    // left over from a quantised colour.
    EXPECT_EQ(Rmse(tmp / "sheet.tga", tmp / "back.tga"), 0.0);
    EXPECT_EQ(Texel(t, 0, 0), 0xFFFF0000u);
    // Texel 37, 37 lies inside the second frame of the second row, the grey one. Its 132 is 16 *
    // 255 / 31 rounded; in the same way levels 10, 12 and 14 give 82, 99 and 115, the outline
    // colour expected of the bank below.
    EXPECT_EQ(Texel(t, 32 + 5, 32 + 5), 0xFF848484u);
}

TEST_F(TexelworksPalette, AnImagePatchedIntoAP8LevelKeepsItsColoursThroughTheTexturesPalette)
{
    const std::string sheet = Convert("-size 32x32 \\( xc:red xc:lime xc:blue xc:yellow +append \\) \\( xc:cyan "
                                      "xc:'rgb(132,132,132)' xc:'rgb(132,0,255)' xc:black +append \\) -append "
                                      "-orient TopLeft -type TrueColor", "sheet.tga");
    // As large as the whole level, and of the colour of the sheet's seventh frame, so the
    // texture's palette can show it without loss.
    const std::string violet = Convert("-size 128x64 xc:'rgb(132,0,255)' -orient TopLeft -type TrueColor", "violet.tga");
    ASSERT_FALSE(sheet.empty());
    ASSERT_FALSE(violet.empty());
    const T_TEXTURE *t = ConvertAndSaveBack("sheet.tga", "back.tga");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->format, uint32_t(RM_P_8));
    T_TEXTURE_DOC *doc = FindTextureDoc(tool->active);
    ASSERT_EQ(doc->viewflags & 0xE0, 0xE0u) << "all colour channels shown: the texels are patched";
    PatchMipLevel(tool->active, violet.c_str(), doc->view->screen.x + 10, 10);
    // Steps of 9 reach 120 texels, among them rows 0 and 63 and several in each of the eight
    // frames. No trace of the old sheet may remain in any of them.
    for (uint32_t y = 0; y < 64; y += 9) {
        for (uint32_t x = 0; x < 128; x += 9) {
            ASSERT_EQ(Texel(t, x, y), 0xFF8400FFu) << x << "," << y << ": the patch's colour in the texture's palette";
        }
    }
}

TEST_F(TexelworksPalette, ANewBankInP8TakesItsDropsInP8AndItsFileKeepsTheirPalettes)
{
    t_Window *window = OpenNewBankWindow(main, tool);
    ASSERT_NE(window, nullptr);
    const std::vector<uint32_t> &formats = NewBankFormats();
    const auto p8 = std::find(formats.begin(), formats.end(), uint32_t(RM_P_8));
    ASSERT_NE(p8, formats.end());
    t_gadget *box = FindGadgetByItemCode(window, 6);
    ASSERT_NE(GetDropBox(box), nullptr);
    // The box's index counts in the order of the format list. It is set directly, and the message
    // that follows tells the window that the choice has changed.
    const_cast<T_DROP_BOX *>(GetDropBox(box))->current = int32_t(p8 - formats.begin());
    SendWindowMessage(window, 6, ACT_LMOUSE_UP, box);
    EXPECT_EQ(tool->config.format, uint32_t(RM_P_8));
    SendWindowMessage(window, 1, ACT_LMOUSE_UP, FindGadgetByItemCode(window, 1));   // Create
    RunFrame();
    T_TEXTURE_DOC *doc = FindTextureDoc(tool->active);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->kind, TEXDOC_BANK);
    auto *bank = static_cast<T_TEXTURE_BANK *>(doc->resource);

    const std::string folder = Sys(inttest::TestRoot() + "/Resources/Textures/Texelworks/");
    const T_DROPPED_FILE sheet{folder.c_str(), "Sprites.tga"};
    // Sent to the bank's own window rather than the main one, so the image becomes an entry of the
    // bank.
    SendWindowMessage(doc->window, DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&sheet));
    ASSERT_EQ(GetBankTextureCount(bank), 1u);
    const T_TEXTURE *entry = SetBankActiveTexture(bank, 0);
    ASSERT_EQ(entry->format, uint32_t(RM_P_8));
    ASSERT_NE(entry->palette, nullptr);
    // The outline (0x506070) at its quantiser cell's colour: levels 10, 12 and 14.
    EXPECT_EQ(Texel(entry, 0, 0), 0xFF526373u);
    const std::vector<uint8_t> indices(entry->data, entry->data + entry->datasize), palette(entry->palette, entry->palette + 1024);

    // The name has no extension here; the file is looked for as p8.bnk, so the save must add it.
    HandleSelectorResult(tool, SEL_BANK_SAVE_AS, Sys(tmp.string()).c_str(), "p8", 1, 0);
    T_TEXTURE_BANK *read = LoadTextureBank(Sys((tmp / "p8.bnk").string()).c_str());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(GetBankTextureCount(read), 1u);
    const T_TEXTURE *back = SetBankActiveTexture(read, 0);
    EXPECT_EQ(back->format, uint32_t(RM_P_8));
    ASSERT_NE(back->palette, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(back->data, back->data + back->datasize), indices);
    EXPECT_EQ(std::vector<uint8_t>(back->palette, back->palette + 1024), palette);
    // The entry compared above belongs to this bank, so the bank is freed last.
    FreeTextureBank(read);
}

}  // namespace
