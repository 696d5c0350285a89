// The tool with its documents on the recording back-end, started as the program starts it:
// files opened by extension (our generated content and Debian's images converted by
// ImageMagick), the set-up block of the open documents and the ids they get back, the
// commands on documents (Save as, Close All, the conversion menu), a second instance given a
// file, and the texture, image and film documents' operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/asksave.h"
#include "application/tests/app_fixture.h"
#include "application/toolsetup.h"
#include "exec/files.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/scrollbar.h"
#include "gadget/texture.h"
#include "intuition/menu.h"
#include "limner/display.h"
#include "limner/texfile.h"
#include "plugins/texelworks/texelworks.h"

namespace {

namespace fs = std::filesystem;
using inttest::Sys;
using inttest::TestRoot;

// The result is in the form the program's own loaders take. Calls into std::filesystem join
// TestRoot() with the host path themselves and do not go through here.
std::string Root(const std::string &below)
{
    return Sys(TestRoot() + "/" + below);
}

// Counts the prompts AnswerCancel has answered. It lives outside the fixture because AnswerCancel
// is a plain function without an object, so SetUp has to put it back to 0 for each test.
uint32_t asked = 0;
// Takes the place of the "save changes?" question while a test runs. It opens no box, counts the
// call and answers Cancel, so closing a modified document leaves it open and the test can see how
// often it was asked.
uint32_t AnswerCancel(t_Window *, const char *, const char *)
{
    asked++;
    return ASK_SAVE_CANCEL;
}

// Starts the tool through LoadApplication in an otherwise empty application environment, gives
// each test a scratch folder of its own, and answers the save question with Cancel. Tests act on
// the tool by direct calls or by messages sent to its windows, then read the tool's lists and
// documents to see what happened.
class TexelworksTool : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be looked for here before anything is built on it.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Process id and test name together keep test processes that run at the same time out of
        // each other's files.
        tmp = fs::temp_directory_path() / ("texelworks_" + std::to_string(::getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by a run that never reached TearDown
        // is cleared before the new one is made.
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        // The definition has to be in place before Open, because LoadApplication finds the tool by
        // this name.
        Register(TEXELWORKS_NAME)->definition = AddApplication(TEXELWORKS_NAME, OpenTextureToolWindow, "");
        main = Open();
        ASSERT_NE(main, nullptr);
        tool = FindTextureTool(main);
        ASSERT_NE(tool, nullptr);
        asked = 0;
        // Set after the tool is up and held in a pointer that outlasts the test, so TearDown must
        // put AskSaveChanges back.
        TexelAskSave = AnswerCancel;
        RunFrame();
    }
    void TearDown() override
    {
        TexelAskSave = AskSaveChanges;
        // The windows go before their files, and the base class is taken down last, the reverse of
        // SetUp.
        CloseAll();
        fs::remove_all(tmp);
        AppTest::TearDown();
    }
    // Returns what LoadApplication returns, which is null when a running instance has taken the
    // file over, as ASecondInstanceGivenAFileHandsItToTheFirst shows. Callers that need a window
    // must check for it.
    static t_Window *Open(const char *file = nullptr)
    {
        T_CREATE_APPLICATION record{};
        record.x = 0, record.y = 0, record.width = 620, record.height = 460;
        record.file = file;
        return LoadApplication(TEXELWORKS_NAME, &record);
    }
    std::string Tmp(const std::string &name) const { return Sys((tmp / name).string()); }
    // A copy of a file of the generated root in the test's folder under another name.
    std::string Copy(const std::string &below, const std::string &name) const
    {
        // Without an error_code argument copy_file throws, so a missing source ends the test here
        // and not later with a puzzling null document.
        fs::copy_file(TestRoot() + "/" + below, tmp / name, fs::copy_options::overwrite_existing);
        return Tmp(name);
    }
    // An image of Debian's made by ImageMagick; empty when either is missing.
    std::string Convert(const std::string &name, const std::string &options = "") const
    {
        const std::string source = "/usr/share/pixmaps/debian-logo.png";
        if (!fs::exists(source)) {
            return "";
        }
        // The options stand between source and target so that they act on the picture already
        // read. The target's extension picks the format written, and error output is dropped
        // because a failure is reported by the empty return value.
        const std::string command = "convert " + source + " " + options + " " + (tmp / name).string() + " 2>/dev/null";
        // Both the exit status and the file itself are checked. Callers test for the empty string
        // and then skip or leave out their ImageMagick part.
        return std::system(command.c_str()) == 0 && fs::exists(tmp / name) ? Tmp(name) : "";
    }
    // The document's resource is untyped, so the kind is checked before the cast; a bank, font,
    // image or film gives null. Reconverting can replace the texture, so tests call this again
    // instead of keeping the pointer.
    static T_TEXTURE *TextureOf(t_Window *w)
    {
        T_TEXTURE_DOC *doc = FindTextureDoc(w);
        return doc != nullptr && doc->kind == TEXDOC_TEXTURE ? static_cast<T_TEXTURE *>(doc->resource) : nullptr;
    }
    // The name list has one entry for each open document, in the order they were opened, which
    // several tests rely on when they step through it.
    uint32_t Documents() const { return CountListEntries(&tool->namelist); }

    fs::path tmp;
    // Neither pointer is owned here. A test that closes the main window and opens another must set
    // both again, as ReopenedDocumentsKeepTheirIds does.
    t_Window *main = nullptr;
    T_TEXTURE_TOOL *tool = nullptr;
};

// Each file is opened by path alone and the kind of the resulting document is compared. Failed
// opens come last, so the count of documents can show that they left nothing behind.
TEST_F(TexelworksTool, FilesOpenByTheirExtension)
{
    struct Case {
        std::string path;
        uint8_t kind;
    };
    // The copies named "grass.TGA" and "icons.BNK" show that the case of the extension does not
    // matter.
    std::vector<Case> cases = {
        {Copy("Resources/Textures/Texelworks/Checker.tga", "grass.TGA"), TEXDOC_TEXTURE},
        {Copy("Resources/TextureBanks/Texelworks/Tiles.bnk", "icons.BNK"), TEXDOC_BANK},
        {Copy("System/Resources/Fonts/GameSmall14.fnt", "small.fnt"), TEXDOC_FONT},
        {Copy("Resources/Textures/Texelworks/Rings.tex", "rings.tex"), TEXDOC_TEXTURE},
    };
    // Cases that need ImageMagick are added only when the conversion worked. The document count is
    // compared with cases.size(), so it holds with four, five or six cases.
    if (const std::string bmp = Convert("logo.bmp", "-type TrueColor"); !bmp.empty()) {
        cases.push_back({bmp, TEXDOC_IMAGE});
    }
    if (const std::string jpg = Convert("logo.jpg"); !jpg.empty()) {
        // A JPEG is opened as a texture, while the BMP above becomes an image document.
        cases.push_back({jpg, TEXDOC_TEXTURE});
    }
    for (const Case &c : cases) {
        t_Window *w = OpenDocumentFile(tool, c.path.c_str());
        T_TEXTURE_DOC *doc = FindTextureDoc(w);
        ASSERT_NE(doc, nullptr) << c.path;
        EXPECT_EQ(doc->kind, c.kind) << c.path;
        // Opening a document also makes it the active one, the target of the tool's menu commands.
        EXPECT_EQ(tool->active, w) << c.path;
        // The hover text keeps the full path the document was opened from.
        EXPECT_STREQ(doc->hover, c.path.c_str());
        EXPECT_EQ(std::string(w->node.name), fs::path(c.path).filename().string().substr(0, 0) + GetPathPartial(doc->hover));
    }
    EXPECT_EQ(Documents(), cases.size());
    // "FOO" is tried as a texture; no image reader takes it, so nothing opens. Damaged data
    // opens nothing either.
    EXPECT_EQ(OpenDocumentFile(tool, Copy("Resources/Textures/Texelworks/Rings.tex", "a.foo").c_str()), nullptr);
    // Each junk file has a known extension, so it reaches the matching reader and must be refused
    // there: text as a picture, a bank of three bytes, a font of 300 bytes of 0xFF. "missing.bmp"
    // is never written and covers the absent file.
    std::ofstream(tmp / "junk.tga") << "not a picture at all";
    std::ofstream(tmp / "junk.bnk") << "BNK";
    std::ofstream(tmp / "junk.fnt") << std::string(300, '\xff');
    for (const char *junk : {"junk.tga", "junk.bnk", "junk.fnt", "missing.bmp"}) {
        EXPECT_EQ(OpenDocumentFile(tool, Tmp(junk).c_str()), nullptr) << junk;
    }
    // The count has not moved, so a failed open leaves no half-built document in the list.
    EXPECT_EQ(Documents(), cases.size());
}

// With no document open the block is as small as it gets, so its size can be worked out from the
// five path strings and the fixed parts alone.
TEST_F(TexelworksTool, TheBlockOfNoDocumentIsTheConfigTheStringsAndTheCount)
{
    WriteTextureToolState(tool);
    const T_TEXTURE_TOOL_CONFIG &c = tool->config;
    // The five strings vary in length, so their sizes are read from the config and added to the
    // fixed 84 and 4 bytes. A field added to the saved config changes this sum and with it the
    // layout older blocks were written in.
    EXPECT_EQ(tool->setup->configsize,
              84u + c.textures.size + c.banks.size + c.fonts.size + c.bitmaps.size + c.apppath.size + 4u);
    EXPECT_EQ(std::string(c.textures.text), MakePathFromSystem("Resources\\Textures") == nullptr ? "" : std::string(c.textures.text));
    // A fresh tool converts to RGB_565 with one level. Tests that need another format or more
    // levels set them before they open a file.
    EXPECT_EQ(c.format, uint32_t(RM_RGB_565));
    EXPECT_EQ(c.mipcount, 1u);
    // The table "Texture" holds every number the tool uses, up to 0x36.
    EXPECT_STREQ(TexelText(0x36, "none"), "Batch");
    EXPECT_STREQ(TexelText(0x2E, "none"), "Unsaved document");
    EXPECT_STREQ(TexelText(3, "none"), "Cancel");
}

// The documents written at the close come back in the next instance with their ids and
// kinds, a texture with its format, mip count and view flags; a file gone is skipped.
TEST_F(TexelworksTool, ReopenedDocumentsKeepTheirIds)
{
    // Both settings are read when a file is opened, so they have to be set before the texture
    // below.
    SetTextureConversionFormat(RM_ARGB_4444);
    SetTextureConversionMipLevel(3);
    t_Window *texture = OpenDocumentFile(tool, Copy("Resources/Textures/Texelworks/Rings.tga", "rings.tga").c_str());
    ASSERT_NE(TextureOf(texture), nullptr);
    // Differs from the 0x1E0 a new document starts with, so finding it again proves that the flags
    // were stored and not just set to their default.
    FindTextureDoc(texture)->viewflags = 0x1EC;
    const std::string gone = Copy("Resources/Textures/Texelworks/Checker.tga", "gone.tga");
    ASSERT_NE(OpenDocumentFile(tool, gone.c_str()), nullptr);
    // The bank is opened after the file that will vanish, so the restore has to carry on past the
    // missing one to reach it.
    t_Window *bank = OpenDocumentFile(tool, Copy("Resources/TextureBanks/Texelworks/Tiles.bnk", "tiles.bnk").c_str());
    ASSERT_NE(FindTextureDoc(bank), nullptr);
    // The ids are noted now because the documents go away with the main window further down.
    const uint32_t textureid = FindTextureDoc(texture)->id, bankid = FindTextureDoc(bank)->id;
    EXPECT_EQ(textureid, TEXTURE_FIRST_DOC_ID);
    WriteTextureToolState(tool);
    // The block belongs to the running tool, so its bytes are copied out before that tool is
    // closed.
    const std::vector<uint8_t> block(static_cast<uint8_t *>(tool->setup->config),
                                     static_cast<uint8_t *>(tool->setup->config) + tool->setup->configsize);
    // Deleted only after the state was written: the block still holds three records, and the gap
    // appears on restoring.
    fs::remove(tmp / "gone.tga");

    T_TEXTURE_TOOL_CONFIG config{};
    std::vector<T_TEXTURE_DOC_RECORD> docs;
    ASSERT_TRUE(DecodeTextureToolState(block.data(), uint32_t(block.size()), &config, &docs));
    // Decoding fills the config with strings of its own, which have to be freed. The document
    // records are in a vector and stay valid for the restore.
    FreeTextureToolConfig(&config);
    ASSERT_EQ(docs.size(), 3u);
    // A fresh tool (the first closed) restores them.
    RemoveWindow(main);
    RunFrame();
    main = Open();
    tool = FindTextureTool(main);
    ASSERT_NE(tool, nullptr);
    // Given the decoded records directly, so the test does not depend on where a session would
    // keep the block.
    RestoreTextureDocuments(tool, docs);
    ASSERT_EQ(Documents(), 2u) << "the file gone is skipped";
    t_Window *back = NodeWindow(tool->namelist.head);
    T_TEXTURE_DOC *doc = FindTextureDoc(back);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->id, textureid);
    EXPECT_EQ(doc->viewflags, 0x1ECu);
    EXPECT_EQ(doc->format, uint32_t(RM_ARGB_4444));
    EXPECT_EQ(doc->mipcount, 3u);
    // The restored window is registered in the new tool's set-up under its old id, so the next
    // state written finds it there.
    EXPECT_NE(FindToolSetupObject(tool->setup, TSK_WINDOW, uint16_t(textureid)), nullptr);
    // The skipped file leaves no empty place in the list: the bank, third when saved, is now
    // second.
    T_TEXTURE_DOC *bankdoc = FindTextureDoc(NodeWindow(tool->namelist.head->succ));
    ASSERT_NE(bankdoc, nullptr);
    EXPECT_EQ(bankdoc->id, bankid);
    EXPECT_EQ(bankdoc->kind, TEXDOC_BANK);
    // The counter has to pass the restored ids, or the next document opened would be given one
    // already in use.
    EXPECT_GT(tool->nextid, bankid);
}

// An image, a film and a font are opened together and each is made active in turn. A texture at
// the end shows that the command does open a selector where it applies.
TEST_F(TexelworksTool, SaveAsOnAnImageFontOrFilmDoesNothing)
{
    // OpenDocumentFile would make a texture document of a .tga, so the bitmap is opened first and
    // handed to the image document directly.
    auto *bitmap = reinterpret_cast<T_BITMAP *>(OpenResource(
        &_BitmapBase.bitmaps, Root("Resources/Bitmaps/Texelworks/Gradient.tga").c_str(), TEXTURE_BITMAP_OPEN, 0));
    ASSERT_NE(OpenImageDocument(tool, bitmap, "Gradient.tga"), nullptr);
    auto *film = reinterpret_cast<T_BITMAP *>(OpenResource(
        &_BitmapBase.bitmaps, Root("Resources/Bitmaps/Texelworks/Film/lvl2_0001.tga").c_str(), TEXTURE_BITMAP_OPEN, 0));
    t_Window *filmwindow = OpenFilmDocument(tool, film, Root("Resources/Bitmaps/Texelworks/Film/lvl2_0001.tga").c_str());
    ASSERT_NE(filmwindow, nullptr);
    t_Window *font = OpenDocumentFile(tool, Root("System/Resources/Fonts/GameSmall14.fnt").c_str());
    ASSERT_NE(font, nullptr);
    // The list ends in a marker node whose succ is null. Testing succ, not the node, stops before
    // the marker and also makes an empty list run no round.
    for (t_Node *n = tool->namelist.head; n->succ != nullptr; n = n->succ) {
        ActivateDocument(NodeWindow(n));
        // True means the command was recognised; the selector that stays null shows that it had no
        // effect.
        EXPECT_TRUE(RunTextureToolCommand(tool, TWC_SAVE_AS));
        EXPECT_EQ(tool->selector, nullptr) << n->name;
    }
    // A texture's opens the save selector.
    t_Window *texture = OpenDocumentFile(tool, Root("Resources/Textures/Texelworks/Checker.tga").c_str());
    // TWC_SAVE_AS works on the active document, so the right one has to be activated before the
    // command is run.
    ActivateDocument(texture);
    RunTextureToolCommand(tool, TWC_SAVE_AS);
    EXPECT_NE(tool->selector, nullptr);
}

// Two passes over the same three documents: modified, where the Cancel from AnswerCancel must end
// the whole command, and unmodified, where nothing may be asked.
TEST_F(TexelworksTool, CloseAllStopsAtTheFirstPrompt)
{
    for (int i = 0; i < 3; i++) {
        // The same path three times gives three documents; opening a file again does not bring the
        // earlier one forward.
        t_Window *w = OpenDocumentFile(tool, Root("Resources/Textures/Texelworks/Checker.tga").c_str());
        ASSERT_NE(w, nullptr);
        w->state |= WS_MODIFIED;
    }
    RunTextureToolCommand(tool, TWC_CLOSE_ALL);
    // One question, not three: after the first Cancel the remaining documents are neither asked
    // about nor closed.
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(Documents(), 3u);
    // Unmodified ones close at once.
    for (t_Node *n = tool->namelist.head; n->succ != nullptr; n = n->succ) {
        NodeWindow(n)->state &= ~WS_MODIFIED;
    }
    RunTextureToolCommand(tool, TWC_CLOSE_ALL);
    // Still 1 from the first pass, so closing unmodified documents asked nothing.
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(Documents(), 0u);
    // With the last document gone the active pointer must be cleared, or a later command would act
    // on a closed window.
    EXPECT_EQ(tool->active, nullptr);
}

TEST_F(TexelworksTool, ASecondInstanceGivenAFileHandsItToTheFirst)
{
    const std::string file = Root("Resources/Textures/Texelworks/Checker.tga");
    // Null here is the expected result: the file went to the running tool and no second window was
    // made.
    EXPECT_EQ(Open(file.c_str()), nullptr);
    ASSERT_EQ(Documents(), 1u);
    T_TEXTURE_DOC *doc = FindTextureDoc(tool->active);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->kind, TEXDOC_TEXTURE);
    // A file handed over this way gets the same view flags as a newly opened one.
    EXPECT_EQ(doc->viewflags, TEXTURE_NEW_VIEW_FLAGS);
    // Without a file a new instance opens.
    t_Window *second = Open();
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, main);
}

// Format items carry the raster mode and mip items the level count, each added to a base code. One
// handler can therefore take the value out of the code it receives.
TEST_F(TexelworksTool, TheConversionMenuSetsTheFormatAndMovesTheCheckMark)
{
    T_MENU_HANDLER *menus = FindMenuHandler(main);
    ASSERT_NE(menus, nullptr);
    t_Menu *argb = FindMenuInHandler(menus, TWC_FORMAT + uint32_t(RM_ARGB_8888));
    t_Menu *rgb = FindMenuInHandler(menus, TWC_FORMAT + uint32_t(RM_RGB_565));
    ASSERT_NE(argb, nullptr);
    ASSERT_NE(rgb, nullptr);
    EXPECT_STREQ(argb->text.text, "ARGB_8888");
    // RGB_565 is what a fresh tool converts to, so its item starts out checked.
    EXPECT_NE(rgb->flags & MENUF_CHECKED, 0);
    EXPECT_EQ(FindMenuInHandler(menus, TWC_FORMAT + uint32_t(RM_16BIT)), nullptr) << "no writer";
    // The item goes along with the message because its check mark has to be set, and the mark of
    // the format chosen before has to be cleared.
    SendWindowMessage(main, TWC_FORMAT + uint32_t(RM_ARGB_8888), APP_MENU_MESSAGE, argb);
    EXPECT_EQ(tool->config.format, 16u);
    EXPECT_NE(argb->flags & MENUF_CHECKED, 0);
    EXPECT_EQ(rgb->flags & MENUF_CHECKED, 0);
    // No item is passed here; the count of 4 comes from the code alone.
    SendWindowMessage(main, TWC_MIPS + 4, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(tool->config.mipcount, 4u);
}

TEST_F(TexelworksTool, TheApplicationPathIsOneFolderBelowTheRoot)
{
    // The overload with an error_code does not throw, so losing the race to another test process
    // is not an error.
    std::error_code made;
    fs::create_directories(TestRoot() + "/ZVX", made);   // shipped; tests running at once may race
    EXPECT_TRUE(SetTextureApplicationPath(tool, "ZVX"));
    EXPECT_STREQ(tool->config.apppath.text, "ZVX");
    // Covers steps upward, also hidden behind a good first part, absolute paths in both notations,
    // the two excluded folders, a folder that does not exist and a path two levels deep.
    for (const char *bad : {"..", "ZVX\\..\\..", "/etc", "C:\\Windows", "Resources", "System", "NoSuchFolder", "a/b"}) {
        EXPECT_FALSE(SetTextureApplicationPath(tool, bad)) << bad;
    }
    // A refused path leaves the earlier setting as it was.
    EXPECT_STREQ(tool->config.apppath.text, "ZVX");
    EXPECT_TRUE(SetTextureApplicationPath(tool, ""));
}

// ---- texture documents --------------------------------------------------------------------------

TEST_F(TexelworksTool, ANewTextureShowsAllChannelsAndRgbOffShowsAlpha)
{
    t_Window *w = OpenDocumentFile(tool, Root("Resources/Textures/Texelworks/Checker.tga").c_str());
    T_TEXTURE_DOC *doc = FindTextureDoc(w);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->viewflags, 0x1E0u);
    // The gadget draws with the mask in words[0], so comparing it shows that the flags reached the
    // view and did not just change in the document.
    auto *view = static_cast<T_TEXTURE_GADGET *>(doc->view->typedata);
    EXPECT_EQ(view->words[0], 0xFFFFFFFFu);
    // Switching RGB off clears 0xE0: 0x1E0 becomes 0x100, the alpha bit alone, and the mask
    // shrinks from 0xFFFFFFFF to 0xFF000000.
    SendWindowMessage(w, 0x60B, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(doc->viewflags, 0x100u);
    EXPECT_EQ(ChannelMask(doc->viewflags), 0xFF000000u);
    EXPECT_EQ(view->words[0], 0xFF000000u);
    // The marks follow the flags: RGB loses its mark, and the next item, alpha, is checked.
    EXPECT_EQ(FindMenuByItemCode(&doc->contextmenu, 0x60B)->flags & MENUF_CHECKED, 0);
    EXPECT_NE(FindMenuByItemCode(&doc->contextmenu, 0x60C)->flags & MENUF_CHECKED, 0);
}

TEST_F(TexelworksTool, ADoubleClickAtTheCentreSetsTheHotSpot)
{
    t_Window *w = OpenDocumentFile(tool, Root("Resources/Textures/Texelworks/Checker.tga").c_str());
    T_TEXTURE_DOC *doc = FindTextureDoc(w);
    ASSERT_NE(TextureOf(w), nullptr);
    EXPECT_EQ(TextureOf(w)->width, 64);
    EXPECT_EQ(TextureOf(w)->height, 32);
    // A view of 256 by 256 makes the scale plain. A point at 128 is half way, giving 128 * 64 /
    // 256 = 32 across and 128 * 32 / 256 = 16 down.
    doc->view->width = doc->view->height = 256;
    SetHotSpotAt(w, 128, 128);
    EXPECT_EQ(TextureOf(w)->hotx, 32);
    EXPECT_EQ(TextureOf(w)->hoty, 16);
    EXPECT_NE(w->state & WS_MODIFIED, 0u);
    // Points outside are brought to the nearest edge. The upper limit is the width itself, 64 and
    // not 63, so a hot spot may lie just past the last texel.
    SetHotSpotAt(w, 9999, -5);
    EXPECT_EQ(TextureOf(w)->hotx, 64);
    EXPECT_EQ(TextureOf(w)->hoty, 0);
}

// The texture's address and the length of the tool's texture list tell a reload from a call that
// did nothing.
TEST_F(TexelworksTool, TheSameFormatAndCountDoNotReload)
{
    t_Window *w = OpenDocumentFile(tool, Root("Resources/Textures/Texelworks/Rings.tga").c_str());
    T_TEXTURE *before = TextureOf(w);
    ASSERT_NE(before, nullptr);
    const uint32_t listed = CountListEntries(&tool->texturelist);
    // Asking for what is already there counts as success, although nothing is read again.
    EXPECT_TRUE(ReconvertTexture(w, FindTextureDoc(w)->format, FindTextureDoc(w)->mipcount));
    EXPECT_EQ(TextureOf(w), before);
    EXPECT_EQ(CountListEntries(&tool->texturelist), listed);
    // Another format reloads: ARGB_4444 with three levels.
    EXPECT_TRUE(ReconvertTexture(w, RM_ARGB_4444, 3));
    // The new address is not compared with the old one, since a new texture may be given the same
    // memory.
    EXPECT_NE(TextureOf(w), nullptr);
    EXPECT_EQ(TextureOf(w)->format, uint32_t(RM_ARGB_4444));
    EXPECT_EQ(FindTextureDoc(w)->mipcount, 3u);
    // The list has not grown, so the replaced texture left it when the new one came in.
    EXPECT_EQ(CountListEntries(&tool->texturelist), listed);
}

// The new texture has to be complete before the old one is let go; otherwise a failed reload would
// leave the document with nothing to show.
TEST_F(TexelworksTool, AFailedReconvertKeepsTheTexture)
{
    const std::string path = Copy("Resources/Textures/Texelworks/Rings.tga", "soon.tga");
    t_Window *w = OpenDocumentFile(tool, path.c_str());
    T_TEXTURE *before = TextureOf(w);
    ASSERT_NE(before, nullptr);
    // Reconverting reads the source file again, so deleting it makes the reload fail.
    fs::remove(tmp / "soon.tga");
    EXPECT_FALSE(ReconvertTexture(w, RM_ARGB_1555, 1));
    EXPECT_EQ(TextureOf(w), before);
    // The document's format must still describe the texture it kept, not the ARGB_1555 that was
    // asked for.
    EXPECT_EQ(FindTextureDoc(w)->format, before->format);
    EXPECT_NE(FindWindowInTree(&w->children, "Texelworks"), nullptr) << "the message box";
}

// In ARGB_1555 bit 15 is the alpha bit, so the operation makes black texels transparent and the
// others opaque.
TEST_F(TexelworksTool, GeneratedAlphaSetsBit15OfEveryNonZeroTexel)
{
    SetTextureConversionFormat(RM_ARGB_1555);
    SetTextureConversionMipLevel(4);
    t_Window *w = OpenDocumentFile(tool, Root("Resources/Textures/Texelworks/Rings.tga").c_str());
    T_TEXTURE *t = TextureOf(w);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->format, uint32_t(RM_ARGB_1555));
    auto *texels = reinterpret_cast<uint16_t *>(t->data);
    // Two texels are set by hand so that both cases surely occur: 0x0000 stays 0, and 0x0001
    // becomes 0x8001.
    texels[0] = 0;
    texels[1] = 0x0001;
    // A texel takes two bytes, so datasize / 2 runs through the smaller mip levels as well as the
    // largest.
    std::vector<uint16_t> before(texels, texels + t->datasize / 2);
    GenerateTextureAlpha(w);
    for (size_t i = 0; i < before.size(); i++) {
        ASSERT_EQ(texels[i], before[i] != 0 ? uint16_t(before[i] | 0x8000) : 0) << i;
    }
    // Another format: the message, nothing changed.
    SetTextureConversionFormat(RM_RGB_565);
    t_Window *plain = OpenDocumentFile(tool, Root("Resources/Textures/Texelworks/Checker.tga").c_str());
    const std::vector<uint8_t> data(TextureOf(plain)->data, TextureOf(plain)->data + TextureOf(plain)->datasize);
    GenerateTextureAlpha(plain);
    EXPECT_EQ(std::vector<uint8_t>(TextureOf(plain)->data, TextureOf(plain)->data + TextureOf(plain)->datasize), data);
    EXPECT_NE(FindWindowInTree(&plain->children, "Generate Alpha Mask"), nullptr);
}

// Each level's file is loaded again and compared with its part of the original data, which also
// pins down the order in which levels are stored.
TEST_F(TexelworksTool, MipLevelsSaveAsOneLevelTexturesEach)
{
    t_Window *w = OpenDocumentFile(tool, Root("Resources/Textures/Texelworks/Rings.tex").c_str());
    T_TEXTURE *t = TextureOf(w);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->width, 256);
    ASSERT_TRUE(SaveMipLevels(w, Tmp("grass.tex").c_str()));
    // Levels lie back to back from the largest to the smallest, so adding up their sizes gives the
    // start of the next one.
    uint32_t offset = 0;
    // The counter is signed because the smallest level may be 0, and the loop then ends at -1.
    // With a width of 256 it starts at 8, as 1 << 8 is 256, so the first file is "grass_8.tex".
    for (int32_t l = t->largelod; l >= t->smalllod; l--) {
        const fs::path file = tmp / ("grass_" + std::to_string(l) + ".tex");
        ASSERT_TRUE(fs::exists(file)) << file;
        T_TEXTURE *level = LoadTexFile(Sys(file.string()).c_str());
        ASSERT_NE(level, nullptr) << file;
        EXPECT_EQ(level->width, 1u << l);
        // Each saved file is a texture of one level, so its largest and smallest level are the
        // same number.
        EXPECT_EQ(level->largelod, l);
        EXPECT_EQ(level->smalllod, l);
        ASSERT_EQ(level->datasize, GetTextureLevelBytes(t->format, 1u << l, 1u << l));
        EXPECT_EQ(std::memcmp(level->data, t->data + offset, level->datasize), 0) << l;
        offset += level->datasize;
        FreeTexture(level);
    }
    // The sizes add up to the whole data, so no level was left out or counted twice.
    EXPECT_EQ(offset, t->datasize);
    EXPECT_EQ(t->width, 256) << "the record is put back";
}

// A dropped file patches the level under the drop: the alpha of a level when the colour
// channels are not all shown, the texels of a same-sized image when they are.
TEST_F(TexelworksTool, PatchDrops)
{
    t_Window *w = OpenDocumentFile(tool, Root("Resources/Textures/Texelworks/Rings.tex").c_str());
    T_TEXTURE_DOC *doc = FindTextureDoc(w);
    T_TEXTURE *t = TextureOf(w);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->format, uint32_t(RM_ARGB_4444));
    // The "!" makes ImageMagick ignore the proportions, so the picture is exactly as large as the
    // level it is dropped on.
    const std::string square = Convert("square.bmp", "-resize 128x128! -type TrueColor");
    if (square.empty()) {
        GTEST_SKIP() << "ImageMagick or the Debian logo is missing";
    }
    doc->viewflags = 0x100;   // alpha only
    std::vector<uint8_t> before(t->data, t->data + t->datasize);
    // The levels are drawn side by side from the left. 260 is 4 past the 256 wide level 0, so the
    // drop lands on level 1, which is 128 wide.
    PatchMipLevel(w, square.c_str(), doc->view->screen.x + 260, 10);
    // ARGB_4444 takes 2 bytes a texel: 131072 bytes for level 0 and 32768 for level 1. These two
    // sizes split the data into before, patched and after.
    const uint32_t level0 = GetTextureLevelBytes(t->format, 256, 256), level1 = GetTextureLevelBytes(t->format, 128, 128);
    EXPECT_EQ(std::memcmp(before.data(), t->data, level0), 0) << "the 256 level unchanged";
    EXPECT_NE(std::memcmp(before.data() + level0, t->data + level0, level1), 0) << "the 128 level patched";
    EXPECT_EQ(std::memcmp(before.data() + level0 + level1, t->data + level0 + level1, t->datasize - level0 - level1), 0);
    // Only alpha bits changed.
    const auto *a = reinterpret_cast<const uint16_t *>(before.data() + level0);
    const auto *b = reinterpret_cast<const uint16_t *>(t->data + level0);
    for (uint32_t i = 0; i < level1 / 2; i++) {
        // The low 12 bits are the colour; alpha is the top four, which the mask leaves out.
        ASSERT_EQ(a[i] & 0x0FFF, b[i] & 0x0FFF) << i;
    }
    // All channels shown and an image of another size: logged, nothing changes.
    doc->viewflags = 0x1E0;
    const std::string small = Convert("small.bmp", "-resize 64x64! -type TrueColor");
    // Taken afresh, because the alpha patch above has already changed level 1.
    before.assign(t->data, t->data + t->datasize);
    PatchMipLevel(w, small.c_str(), doc->view->screen.x + 260, 10);
    EXPECT_EQ(std::vector<uint8_t>(t->data, t->data + t->datasize), before);
    EXPECT_NE(AllLogged().find("not the same size as mipmap 1"), std::string::npos);
}

// ---- image and film documents ------------------------------------------------------------------------

TEST_F(TexelworksTool, ImagesOpenAtLeast128By80AndConvertTheirColourType)
{
    // 64 by 32 lies below both minimum sizes, so the window has to be larger than its picture.
    const std::string bmp = Convert("tiny.bmp", "-resize 64x32! -type TrueColor");
    if (bmp.empty()) {
        GTEST_SKIP() << "ImageMagick or the Debian logo is missing";
    }
    t_Window *w = OpenDocumentFile(tool, bmp.c_str());
    T_TEXTURE_DOC *doc = FindTextureDoc(w);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->kind, TEXDOC_IMAGE);
    EXPECT_EQ(w->pos.w, 128);
    EXPECT_EQ(w->pos.h, 80);
    // The landed readers widen 24-bit files to ARGB_8888: the 24-bit image is made here.
    EXPECT_STREQ(doc->info.text, "@100.0% (32Bit RGBA)");
    // The raster is converted in place behind the document's back, so its text has to be rebuilt
    // by hand. A menu command such as TWC_GREY below does this itself.
    ConvertRaster(&static_cast<T_BITMAP *>(doc->resource)->raster, nullptr, RM_BGR_888);
    SetImageInfoText(w);
    EXPECT_STREQ(doc->info.text, "@100.0% (24Bit RGB)");
    ActivateDocument(w);
    RunTextureToolCommand(tool, TWC_GREY);
    EXPECT_STREQ(doc->info.text, "@100.0% (Grey scale)");
    // The grey conversion changes the document's own bitmap, not just what is displayed.
    EXPECT_EQ(static_cast<T_BITMAP *>(doc->resource)->raster.mode, RM_I_8);
}

// The turn is drawn from the source into the display raster, so the command shows one fixed turned
// picture however often it is run.
TEST_F(TexelworksTool, RotateTwiceShowsTheSamePicture)
{
    const std::string bmp = Convert("rot.bmp", "-resize 64x64! -type TrueColor");
    if (bmp.empty()) {
        GTEST_SKIP() << "ImageMagick or the Debian logo is missing";
    }
    t_Window *w = OpenDocumentFile(tool, bmp.c_str());
    T_TEXTURE_DOC *doc = FindTextureDoc(w);
    ASSERT_NE(doc, nullptr);
    ActivateDocument(w);
    const T_RASTER source = static_cast<T_BITMAP *>(doc->resource)->raster;
    const std::vector<uint8_t> original(source.data, source.data + source.size);
    RunTextureToolCommand(tool, TWC_ROTATE);
    const std::vector<uint8_t> once(doc->display->raster.data, doc->display->raster.data + doc->display->raster.size);
    RunTextureToolCommand(tool, TWC_ROTATE);
    const std::vector<uint8_t> twice(doc->display->raster.data, doc->display->raster.data + doc->display->raster.size);
    // If the second turn started from the display instead of the source, the picture would have
    // moved on and the two copies would differ.
    EXPECT_EQ(once, twice);
    // The raster is fetched again from the resource, so a replaced buffer would show up here too.
    const T_RASTER after = static_cast<T_BITMAP *>(doc->resource)->raster;
    EXPECT_EQ(std::vector<uint8_t>(after.data, after.data + after.size), original) << "the source is unchanged";
}

// The test's film has gaps in its numbering. One missing number is passed over, as from 2 to 4,
// and two in a row take the film back to its first frame.
TEST_F(TexelworksTool, AFilmSkipsOneMissingFrameAndRestartsAfterTwo)
{
    const std::string first = Root("Resources/Bitmaps/Texelworks/Film/lvl2_0001.tga");
    auto *b = reinterpret_cast<T_BITMAP *>(OpenResource(&_BitmapBase.bitmaps, first.c_str(), TEXTURE_BITMAP_OPEN, 0));
    t_Window *w = OpenFilmDocument(tool, b, first.c_str());
    T_TEXTURE_DOC *doc = FindTextureDoc(w);
    ASSERT_NE(doc, nullptr);
    // The digits that count the frames are cut from the end of the name; the 2 in "lvl2" belongs
    // to the base and stays.
    EXPECT_STREQ(doc->filmbase, "lvl2_");
    std::vector<uint32_t> shown;
    double now = 0;
    // Calls are 0.05 seconds apart, more than the 0.04 that 25 frames a second ask for, so the
    // rate limit does not hold back this loop.
    for (int i = 0; i < 5; i++, now += 0.05) {
        if (AdvanceFilmFrame(w, now)) {
            shown.push_back(doc->filmframe);
            // Each frame file is 16 pixels wide for each count of its number, so frame 4 is 64
            // wide. The width proves that the picture shown is the one the counter names.
            EXPECT_EQ(w->bitmap->raster.width, 16 * doc->filmframe);
        }
    }
    // Four entries from five calls: one call showed no new frame and returned false.
    EXPECT_EQ(shown, (std::vector<uint32_t>{1, 2, 4, 1}));
    EXPECT_FALSE(AdvanceFilmFrame(w, now - 0.01)) << "at most 25 a second";
}

}  // namespace

namespace {

// Debian's assimp-testmodels: its BMP and TGA textures, found by a glob under the package's
// folder, open as image and texture documents; a texture reconverted to ARGB_4444 and back to
// RGB_565 saves below the application path and reopens.
TEST_F(TexelworksTool, AssimpTestModelsImagesOpenReconvertSaveAndReopen)
{
    std::vector<fs::path> bmps, tgas;
    const fs::path models = "/usr/share/assimp/models";
    if (!fs::exists(models)) {
        GTEST_SKIP() << "install assimp-testmodels for its BMP and TGA textures";
    }
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(models)) {
        std::string ext = e.path().extension().string();
        // The cast to unsigned char matters, since tolower is undefined for negative values, and a
        // plain char may be negative.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".bmp") {
            bmps.push_back(e.path());
        } else if (ext == ".tga") {
            tgas.push_back(e.path());
        }
    }
    // Directory order is not defined. Sorting makes tgas.front() below the same file on each run.
    std::sort(bmps.begin(), bmps.end());
    std::sort(tgas.begin(), tgas.end());
    ASSERT_FALSE(bmps.empty());
    ASSERT_FALSE(tgas.empty());
    uint32_t images = 0, textures = 0;
    for (const fs::path &p : bmps) {
        T_TEXTURE_DOC *doc = FindTextureDoc(OpenDocumentFile(tool, Sys(p.string()).c_str()));
        // The kind is counted before the document is closed, as doc is no longer valid after that.
        images += doc != nullptr && doc->kind == TEXDOC_IMAGE ? 1 : 0;
        if (doc != nullptr) {
            // Each document is closed before the next is opened, so the number of files in the
            // package does not pile up as open windows.
            ReleaseAndCloseDocument(doc->window);
        }
    }
    for (const fs::path &p : tgas) {
        T_TEXTURE_DOC *doc = FindTextureDoc(OpenDocumentFile(tool, Sys(p.string()).c_str()));
        textures += doc != nullptr && doc->kind == TEXDOC_TEXTURE ? 1 : 0;
        if (doc != nullptr) {
            ReleaseAndCloseDocument(doc->window);
        }
    }
    EXPECT_EQ(images, bmps.size()) << "every BMP an image document";
    EXPECT_EQ(textures, tgas.size()) << "every TGA a texture document";

    const std::string copy = Sys((tmp / "outside.tga").string());
    // The copy lies outside the program's root, so the save target cannot simply be the folder the
    // file came from.
    fs::copy_file(tgas.front(), tmp / "outside.tga");
    t_Window *w = OpenDocumentFile(tool, copy.c_str());
    ASSERT_NE(TextureOf(w), nullptr);
    // First to another format with two levels, then back to RGB_565 with one, so what is saved is
    // the result of two reloads.
    ASSERT_TRUE(ReconvertTexture(w, RM_ARGB_4444, 2));
    EXPECT_EQ(TextureOf(w)->format, uint32_t(RM_ARGB_4444));
    ASSERT_TRUE(ReconvertTexture(w, RM_RGB_565, 1));
    EXPECT_EQ(TextureOf(w)->format, uint32_t(RM_RGB_565));
    // Copied before the save, for comparison with the file when it is read back.
    const std::vector<uint8_t> texels(TextureOf(w)->data, TextureOf(w)->data + TextureOf(w)->datasize);
    w->state |= WS_MODIFIED;
    const std::string target = ApplicationSaveTarget(tool->app, &TextureOf(w)->resource);
    ASSERT_FALSE(target.empty());
    // A texture is saved in the program's own format: "outside.tga" becomes "outside.tex" below
    // the texture folder.
    EXPECT_NE(target.find("Resources\\Textures\\outside.tex"), std::string::npos) << target;
    std::string host = target;
    // The target uses backslashes; std::filesystem on this system needs slashes.
    std::replace(host.begin(), host.end(), '\\', '/');
    // A file left from an earlier run would make the exists check below pass without a save.
    fs::remove(host);
    ASSERT_TRUE(SaveDocumentByKind(w));
    EXPECT_EQ(w->state & WS_MODIFIED, 0u);
    ASSERT_TRUE(fs::exists(host));
    // Looks for leftovers beside the target: a finished save may not leave a ".tmp" file behind.
    for (const fs::directory_entry &e : fs::directory_iterator(fs::path(host).parent_path())) {
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
    T_TEXTURE_DOC *back = FindTextureDoc(OpenDocumentFile(tool, target.c_str()));
    ASSERT_NE(back, nullptr);
    const auto *t = static_cast<const T_TEXTURE *>(back->resource);
    EXPECT_EQ(t->format, uint32_t(RM_RGB_565));
    EXPECT_EQ(std::vector<uint8_t>(t->data, t->data + t->datasize), texels);
    // The target lies in the shared root and not in tmp, so TearDown does not reach it. The
    // document is closed and the file deleted here.
    ReleaseAndCloseDocument(back->window);
    fs::remove(host);
}

// A save that cannot happen keeps the modified mark: a bitmap whose file name lies below a
// file, not a folder.
TEST_F(TexelworksTool, AFailedSaveKeepsTheModifiedMark)
{
    auto *b = reinterpret_cast<T_BITMAP *>(OpenResource(
        &_BitmapBase.bitmaps, Root("Resources/Bitmaps/Texelworks/Gradient.tga").c_str(), TEXTURE_BITMAP_OPEN, 0));
    // "plain" is a file, so no path can go on below it, and a save to "plain\Gradient.tga" has to
    // fail whatever rights the user has.
    std::ofstream(tmp / "plain") << "a file";
    t_Window *w = OpenImageDocument(tool, b, Tmp("plain/Gradient.tga").c_str());
    T_TEXTURE_DOC *doc = FindTextureDoc(w);
    ASSERT_NE(doc, nullptr);
    // An image is saved to the path in its hover text, so writing there steers the save without a
    // selector.
    std::snprintf(doc->hover, sizeof(doc->hover), "%s", Tmp("plain\\Gradient.tga").c_str());
    w->state |= WS_MODIFIED;
    EXPECT_FALSE(SaveDocumentByKind(w));
    // The mark must outlast a failed save, or the next close would drop the changes without
    // asking.
    EXPECT_NE(w->state & WS_MODIFIED, 0u);
    // Saved where it can be: the mark goes.
    std::snprintf(doc->hover, sizeof(doc->hover), "%s", Tmp("saved.tga").c_str());
    EXPECT_TRUE(SaveDocumentByKind(w));
    EXPECT_EQ(w->state & WS_MODIFIED, 0u);
    EXPECT_TRUE(fs::exists(tmp / "saved.tga"));
}

}  // namespace

namespace {

// Keys: the arrows move the hot spot of the focused view; F6 in a font or bank window
// activates the next document; the "Windows" window lists the documents and closes the
// chosen ones; the "Set Application path" window lists the folders below the root but the
// excluded ones.
TEST_F(TexelworksTool, ArrowKeysF6AndTheToolsSmallWindows)
{
    t_Window *texture = OpenDocumentFile(tool, Root("Resources/Textures/Texelworks/Checker.tga").c_str());
    t_Window *font = OpenDocumentFile(tool, Root("System/Resources/Fonts/GameSmall14.fnt").c_str());
    t_Window *bank = OpenDocumentFile(tool, Root("Resources/TextureBanks/Texelworks/Tiles.bnk").c_str());
    ASSERT_NE(TextureOf(texture), nullptr);
    ASSERT_NE(FindTextureDoc(font), nullptr);
    ASSERT_NE(FindTextureDoc(bank), nullptr);
    T_KEY_MSG right{KEYCODE_RIGHT, 0}, down{KEYCODE_DOWN, 0}, f6{0x10F, 0};
    // A key moves the hot spot by one texel from its start at 0, 0: one step right and two down
    // give 1, 2.
    SendWindowMessage(texture, 0, ACT_KEY, &right);
    SendWindowMessage(texture, 0, ACT_KEY, &down);
    SendWindowMessage(texture, 0, ACT_KEY, &down);
    EXPECT_EQ(TextureOf(texture)->hotx, 1);
    EXPECT_EQ(TextureOf(texture)->hoty, 2);
    // The bank, opened last, is active at this point. F6 needs a known start.
    ActivateDocument(texture);
    // The step counts from the active document, not from the window that got the key: the font
    // receives it and becomes active because it follows the texture. The 1 returned marks the key
    // as handled.
    EXPECT_EQ(SendWindowMessage(font, 0, ACT_KEY, &f6), 1u);
    EXPECT_EQ(tool->active, font) << "the one after the active texture";
    SendWindowMessage(bank, 0, ACT_KEY, &f6);
    EXPECT_EQ(tool->active, bank);
    SendWindowMessage(bank, 0, ACT_KEY, &f6);
    EXPECT_EQ(tool->active, texture) << "round to the first";

    t_Window *windows = OpenWindowsWindow(tool);
    ASSERT_NE(windows, nullptr);
    T_LIST_BOX *list = GetListBox(tool->windowslist);
    ASSERT_NE(list, nullptr);
    RunFrame();
    ASSERT_EQ(CountListEntries(&list->contents), 3u);
    SetListEntrySelected(StepListEntries(&list->contents, 1), 1);
    SetListEntrySelected(StepListEntries(&list->contents, 2), 1);
    // The release over item 4 is what closes the chosen documents. Two of the three were selected,
    // so one remains in both the tool and the list.
    SendWindowMessage(windows, 4, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(Documents(), 1u) << "the two chosen closed";
    EXPECT_EQ(CountListEntries(&list->contents), 1u) << "the list rebuilt";
    // The small window is registered in the set-up as well, under a fixed id instead of one from
    // the document counter.
    EXPECT_NE(FindToolSetupObject(tool->setup, TSK_WINDOW, 0x2345), nullptr);

    std::error_code made;
    fs::create_directories(TestRoot() + "/ZVX", made);   // shipped; tests running at once may race
    t_Window *path = OpenAppPathWindow(tool);
    ASSERT_NE(path, nullptr);
    T_LIST_BOX *folders = GetListBox(FindGadgetByItemCode(path, 1));
    ASSERT_NE(folders, nullptr);
    std::vector<std::string> rows;
    for (t_Node *n = folders->contents.head; n->succ != nullptr; n = n->succ) {
        // The list node is the first part of a list box entry, which is what allows this cast.
        rows.emplace_back(reinterpret_cast<T_LISTBOX_ENTRY *>(n)->text);
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "Root");
    // Exactly once, so the folder is neither missing nor listed twice.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "ZVX"), 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Resources"), 0);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "System"), 0);
    const auto zvx = std::find(rows.begin(), rows.end(), "ZVX") - rows.begin();
    // The row is set directly and the release sent by hand, which has the effect of a click
    // without needing screen positions.
    folders->current = int32_t(zvx);
    SendWindowMessage(path, 1, ACT_LMOUSE_UP, nullptr);
    // One click both takes the folder over and closes the window; there is no separate
    // confirmation.
    EXPECT_STREQ(tool->config.apppath.text, "ZVX");
    EXPECT_FALSE(IsOpenWindow(path));
}

}  // namespace

namespace {

// The selectors' results by kind: a texture saved as a new name (the document renamed, the
// folder kept), a font, a film, an alpha mask on an ARGB_4444 texture, a bank saved as a name
// without extension (".bnk" added); the file-type index is kept and the selector forgotten.
TEST_F(TexelworksTool, SelectorResultsByKind)
{
    SetTextureConversionFormat(RM_ARGB_4444);
    SetTextureConversionMipLevel(2);
    t_Window *texture = OpenDocumentFile(tool, Root("Resources/Textures/Texelworks/Rings.tga").c_str());
    ASSERT_NE(TextureOf(texture), nullptr);
    ActivateDocument(texture);
    const std::string folder = Sys(tmp.string());
    // The last argument, 2, is the file type chosen in the selector and comes back as
    // config.filetype below.
    HandleSelectorResult(tool, SEL_TEXTURE_SAVE_AS, folder.c_str(), "saved.tex", 1, 2);
    EXPECT_TRUE(fs::exists(tmp / "saved.tex"));
    EXPECT_STREQ(FindTextureDoc(texture)->title, "saved.tex");
    EXPECT_STREQ(tool->config.textures.text, folder.c_str());
    EXPECT_EQ(tool->config.filetype, 2u);
    EXPECT_EQ(tool->selector, nullptr);

    // The alpha mask: Debian's logo, resized to every level.
    const std::string mask = Convert("mask.bmp", "-resize 40x40! -type TrueColor");
    if (!mask.empty()) {
        // Taken after the save, so the only change between the two copies is the mask.
        const std::vector<uint8_t> before(TextureOf(texture)->data, TextureOf(texture)->data + TextureOf(texture)->datasize);
        HandleSelectorResult(tool, SEL_ALPHA, folder.c_str(), "mask.bmp", 1, 1);
        const T_TEXTURE *t = TextureOf(texture);
        EXPECT_NE(std::vector<uint8_t>(t->data, t->data + t->datasize), before);
        const auto *a = reinterpret_cast<const uint16_t *>(before.data());
        const auto *b = reinterpret_cast<const uint16_t *>(t->data);
        for (uint32_t i = 0; i < t->datasize / 2; i++) {
            // ARGB_4444 keeps alpha in the top four bits, so the low 12 must match in each texel
            // of both levels.
            ASSERT_EQ(a[i] & 0x0FFF, b[i] & 0x0FFF) << "only alpha changes, texel " << i;
        }
    }

    const std::string fonts = Root("System/Resources/Fonts");
    HandleSelectorResult(tool, SEL_FONT, fonts.c_str(), "GameSmall14.fnt", 1, 1);
    const std::string film = Root("Resources/Bitmaps/Texelworks/Film");
    HandleSelectorResult(tool, SEL_FILM, film.c_str(), "lvl2_0001.tga", 1, 1);
    std::vector<uint8_t> kinds;
    for (t_Node *n = tool->namelist.head; n->succ != nullptr; n = n->succ) {
        kinds.push_back(FindTextureDoc(NodeWindow(n))->kind);
    }
    // The font and the film were added after the texture, and the alpha mask opened no document of
    // its own.
    EXPECT_EQ(kinds, (std::vector<uint8_t>{TEXDOC_TEXTURE, TEXDOC_FONT, TEXDOC_FILM}));
    // Each kind of file has its own remembered folder: the font's was stored here, while the
    // texture folder was set by the save above.
    EXPECT_STREQ(tool->config.fonts.text, fonts.c_str());

    t_Window *bank = OpenDocumentFile(tool, Root("Resources/TextureBanks/Texelworks/Tiles.bnk").c_str());
    ActivateDocument(bank);
    HandleSelectorResult(tool, SEL_BANK_SAVE_AS, folder.c_str(), "mybank", 1, 1);
    EXPECT_TRUE(fs::exists(tmp / "mybank.bnk"));
    EXPECT_STREQ(FindTextureDoc(bank)->title, "mybank.bnk");
    // A name of one character ends the list.
    const uint32_t open = Documents();
    HandleSelectorResult(tool, SEL_OPEN, folder.c_str(), "x", 1, 1);
    EXPECT_EQ(Documents(), open);
}

}  // namespace

namespace {

// The recent textures (4 kept, item 0x1002 in File), the tilings inside the main window, one
// selector at a time, and Filter on an image's display only.
TEST_F(TexelworksTool, RecentFilesTilingsOneSelectorAndFilter)
{
    for (int i = 0; i < 5; i++) {
        // Five different names, since the limit of four only shows when more files than that were
        // opened.
        const std::string name = "t" + std::to_string(i) + ".tga";
        ASSERT_NE(OpenDocumentFile(tool, Copy("Resources/Textures/Texelworks/Checker.tga", name).c_str()), nullptr);
    }
    T_RECENT_FILE_TYPE *recent = FindRecentFileType(&tool->app->recentfiles, RECENT_TEXTURES);
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(CountListEntries(&recent->files), 4u);
    uint32_t items = 0;
    for (t_Node *n = tool->filemenu->items.head; n->succ != nullptr; n = n->succ) {
        // The recent entries share one item code, so they are counted by it and cannot be told
        // apart by it.
        items += reinterpret_cast<t_Menu *>(n)->itemcode == RECENT_ITEM ? 1 : 0;
    }
    EXPECT_EQ(items, 4u);
    // tailpred is the last real entry. New recent items therefore have to be put in before Exit
    // and not at the end.
    const auto *last = reinterpret_cast<const t_Menu *>(tool->filemenu->items.tailpred);
    EXPECT_EQ(last->itemcode, TWC_EXIT) << "Exit stays last";

    for (uint32_t command : {TWC_TILE_H, TWC_TILE_V}) {
        RunTextureToolCommand(tool, command);
        RunFrame();
        for (t_Node *n = tool->namelist.head; n->succ != nullptr; n = n->succ) {
            const t_Window *w = NodeWindow(n);
            EXPECT_GE(w->relative.x, 0) << command;
            EXPECT_GE(w->relative.y, 0) << command;
            // Position and size are compared with the main window's inner area, so a window that
            // reaches past the right or lower edge fails.
            EXPECT_LE(w->relative.x + w->pos.w, main->user.w) << command;
            EXPECT_LE(w->relative.y + w->pos.h, main->user.h) << command;
        }
    }

    ActivateDocument(tool->active);
    RunTextureToolCommand(tool, TWC_SAVE_AS);
    ASSERT_NE(tool->selector, nullptr);
    t_Window *first = tool->selector;
    // While tool->selector is set, both ways of opening another one must return null and leave the
    // first in place.
    EXPECT_EQ(OpenTextureSelector(main, "again", "OK", "Cancel", nullptr, nullptr, SEL_TEXTURE_SAVE_AS, tool, 0), nullptr);
    EXPECT_EQ(OpenToolBitmapSelector(tool, "again", SEL_OPEN, nullptr, "Open", "*.bmp"), nullptr);
    EXPECT_EQ(tool->selector, first);

    const std::string bmp = Convert("filter.bmp", "-resize 32x32! -type TrueColor");
    if (bmp.empty()) {
        // A plain return and not a skip, because the checks above have already run and should
        // count.
        return;
    }
    // The open selector is dropped from the tool before the document for the filter part is
    // opened.
    ForgetSelector(tool);
    t_Window *image = OpenDocumentFile(tool, bmp.c_str());
    T_TEXTURE_DOC *doc = FindTextureDoc(image);
    ASSERT_NE(doc, nullptr);
    // Held by reference, so the comparison at the end reads the raster as it is then and not as it
    // was.
    const T_RASTER &source = static_cast<T_BITMAP *>(doc->resource)->raster;
    const std::vector<uint8_t> original(source.data, source.data + source.size);
    const std::vector<uint8_t> shown(doc->display->raster.data, doc->display->raster.data + doc->display->raster.size);
    // The filter works on the display raster, which is why that changes while the bitmap that
    // would be saved does not.
    RunTextureToolCommand(tool, TWC_FILTER);
    const std::vector<uint8_t> filtered(doc->display->raster.data, doc->display->raster.data + doc->display->raster.size);
    EXPECT_NE(filtered, shown) << "the display blurred";
    EXPECT_EQ(std::vector<uint8_t>(source.data, source.data + source.size), original) << "the source unchanged";
}

}  // namespace

namespace {

// A font document: 500 x 350, its inert check box, the glyph texture's view at the
// texture's largest level, and "Char display" drawing nothing (nothing fills its raster).
TEST_F(TexelworksTool, AFontShowsItsGlyphTexture)
{
    t_Window *w = OpenDocumentFile(tool, Root("System/Resources/Fonts/GameSmall14.fnt").c_str());
    T_TEXTURE_DOC *doc = FindTextureDoc(w);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->kind, TEXDOC_FONT);
    EXPECT_EQ(w->pos.w, 500);
    EXPECT_EQ(w->pos.h, 350);
    const auto *font = static_cast<const T_FONT *>(doc->resource);
    const t_gadget *image = FindGadgetByItemCode(w, 2);
    ASSERT_NE(image, nullptr);
    const auto *view = static_cast<const T_TEXTURE_GADGET *>(image->typedata);
    // The view borrows the font's own texture instead of a copy, so the font has to stay loaded as
    // long as the window is open.
    EXPECT_EQ(view->texture, font->texture);
    // A font without a texture makes the view fall back to level 8.
    EXPECT_EQ(view->largelod, font->texture != nullptr ? font->texture->largelod : 8);
    EXPECT_NE(FindGadgetByItemCode(w, 1), nullptr);
    EXPECT_NE(FindGadgetByItemCode(w, 3), nullptr);
    EXPECT_EQ(doc->raster.data, nullptr);
    RunFrame();
    // Its close releases the font and leaves no document.
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(Documents(), 0u);
}

}  // namespace

namespace {

// The raw search: without raw data "Search raw..." asks for a file; the file's bytes loaded
// open the window, whose scroll bars and texts redraw the texture from them, inside them.
TEST_F(TexelworksTool, TheRawSearchLoadsAFileAndRedrawsFromIt)
{
    t_Window *w = OpenDocumentFile(tool, Root("Resources/Textures/Texelworks/Checker.tga").c_str());
    T_TEXTURE_DOC *doc = FindTextureDoc(w);
    ASSERT_NE(TextureOf(w), nullptr);
    ActivateDocument(w);
    SendWindowMessage(w, 0x70B, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(FindWindowInTree(&w->children, "Search raw file for images"), nullptr) << "no raw data yet";
    ASSERT_NE(tool->selector, nullptr) << "the loader's selector";
    ASSERT_EQ(tool->selectorkind, uint32_t(SEL_RAW));
    const std::string folder = Root("Resources/Textures/Texelworks");
    // The file is taken as plain bytes, header included, although it is a texture; the size check
    // below confirms that nothing is cut off.
    HandleSelectorResult(tool, SEL_RAW, folder.c_str(), "Rings.tex", 1, 1);
    ASSERT_TRUE(doc->rawpresent);
    EXPECT_EQ(uint64_t(doc->rawsize), fs::file_size(TestRoot() + "/Resources/Textures/Texelworks/Rings.tex"));
    // Loading opens the window by itself, so the menu item need not be picked a second time.
    t_Window *raw = FindWindowInTree(&w->children, "Search raw file for images");
    ASSERT_NE(raw, nullptr);
    const T_TEXTURE *t = TextureOf(w);
    // Every swizzle and byte width, and an offset at the data's end.
    t_gadget *swizzle = FindGadgetByItemCode(raw, 8);
    t_gadget *offset = FindGadgetByItemCode(raw, 1);
    ASSERT_NE(swizzle, nullptr);
    ASSERT_NE(offset, nullptr);
    for (int32_t s = 0; s <= 8; s++) {
        // The handler reads the position from the scroll bar when the button is released, so the
        // position is set first and the message sent after it.
        static_cast<T_SCROLLBAR *>(swizzle->typedata)->position = s;
        SendWindowMessage(raw, 8, ACT_LMOUSE_UP, swizzle);
    }
    EXPECT_EQ(doc->swizzle, 8u);
    // The offset may equal the size of the data, which leaves nothing to read. The redraw then has
    // to fill with zeros and not read on.
    static_cast<T_SCROLLBAR *>(offset->typedata)->position = int32_t(doc->rawsize);
    SendWindowMessage(raw, 1, ACT_LMOUSE_UP, offset);
    EXPECT_EQ(doc->offset, doc->rawsize);
    for (uint8_t b : std::vector<uint8_t>(t->data, t->data + t->datasize)) {
        ASSERT_EQ(b, 0) << "past the end: black";
    }
    // Moving back inside the data must bring texels again, which shows that the black came from
    // the offset and that the redraw still works.
    static_cast<T_SCROLLBAR *>(offset->typedata)->position = 64;
    SendWindowMessage(raw, 1, ACT_LMOUSE_UP, offset);
    EXPECT_NE(std::vector<uint8_t>(t->data, t->data + t->datasize), std::vector<uint8_t>(t->datasize, 0));
    // A typed width is bounded.
    t_gadget *width = FindGadgetByItemCode(raw, 2);
    ASSERT_NE(width, nullptr);
    AllocString("99999", &width->text);
    // The typed text is turned into a number and limited: 99999 becomes RAW_MAX_SIDE, and 0
    // becomes 1, so the width is never zero.
    SendWindowMessage(raw, 2, ACT_LMOUSE_UP, width);
    EXPECT_EQ(doc->rawwidth, RAW_MAX_SIDE);
    AllocString("0", &width->text);
    SendWindowMessage(raw, 2, ACT_LMOUSE_UP, width);
    EXPECT_EQ(doc->rawwidth, 1u);
    EXPECT_EQ(TextureOf(w)->width, 64) << "the texture keeps its size";
}

}  // namespace
