// The font selector over copies of the generated default font: the preview's lines, loads
// that release what came before, the record going with its window however it goes, a
// damaged font file, and the preview's place when the window is resized.
#include <cstring>
#include "exec/resources.h"
#include "selector_fixture.h"

namespace {

using namespace seltest;

// Runs the font selector on a scratch folder holding two good font files and a broken one. SetUp
// fills the folder, Open builds a selector on it, and Load picks a file by name and loads it into
// the preview. FindFont then searches the shared font list, which tells a released font from a
// live one without reading a pointer that may be stale. The base SetUp has to run first, because
// it makes the folder and the owner window.
class FontSelector : public SelectorTest {
protected:
    void SetUp() override
    {
        SelectorTest::SetUp();
        // A skip or failed ASSERT in the base only leaves that function. Going on with tree still
        // empty would put the copies in the current folder.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const fs::path generated = fs::path(TestRoot()) / "System/Resources/Fonts/MS Sans Serif8.fnt";
        ASSERT_TRUE(fs::exists(generated));
        fs::copy_file(generated, tree / "First.fnt");
        fs::copy_file(generated, tree / "Second.fnt");
        // The hex escape ends at the g, which is no hex digit. The temporary stream closes at the
        // end of the statement, so the file is complete before a selector reads it.
        std::ofstream(tree / "Broken.fnt") << "BMF\x03garbage";
    }
    T_FONTSEL *Open()
    {
        T_FONTSEL_INIT init{};
        FillCommon(init, "*.fnt");
        init.fontname = "MS Sans Serif8";
        init.user = 9;
        T_FONTSEL *record = NewFontSelector(&init);
        RunFrame();
        picks.clear();
        return record;
    }
    // The name goes into the selector's state first, since the load is given only the record. A
    // refused name is an EXPECT because ASSERT cannot be used in a function that returns a value.
    static T_FONT *Load(T_FONTSEL *record, const char *name)
    {
        EXPECT_TRUE(SetFileSelectorName(record->state, name));
        return LoadFontFromSelector(record, 1);
    }
    static T_FONT *FindFont(const char *name)
    {
        t_Node *n = FindNode(_FontBase.fonts.head, name);
        // A list ends in a node whose succ is null, so reaching that node counts as not found,
        // like a null result.
        return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_FONT *>(n) : nullptr;
    }
};

TEST_F(FontSelector, ThePreviewShowsSixLinesTheLastOfThemU0080ToU00FE)
{
    T_FONTSEL *record = Open();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->state->userdata, record);
    EXPECT_EQ(record->state->rightmargin, 132);
    EXPECT_EQ(record->user, 9u);
    EXPECT_STREQ(record->fontname.text, "MS Sans Serif8");
    EXPECT_EQ(R(0, 0, record->window->pos.w, record->window->pos.h), R(0, 0, 440, 300));
    ASSERT_NE(record->preview, nullptr);
    EXPECT_EQ(record->preview->font, _IntBase.prefs.GADGET_FONT);
    T_LIST_BOX *lb = GetListBox(record->preview);
    std::vector<std::string> lines;
    for (t_Node *n = lb->contents.head; n->succ != nullptr; n = n->succ) {
        lines.emplace_back(reinterpret_cast<T_LISTBOX_ENTRY *>(n)->text);
    }
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], SelectorText(&SelectorFontTexts, 0));
    EXPECT_EQ(lines[1].size(), 52u);
    EXPECT_EQ(lines[1].substr(0, 6), "AaBbCc");
    EXPECT_EQ(lines[2], "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(lines[3], "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(lines[4], "01234567890!@#$%^&*()_+|?<>,.=-");
    EXPECT_EQ(lines[5].size(), 254u) << "127 characters of two UTF-8 bytes";
    EXPECT_EQ(lines[5].substr(0, 2), "\xC2\x80");
    // The last character starts at 254 - 2 = 252, and the bytes C3 BE are U+00FE.
    EXPECT_EQ(lines[5].substr(252), "\xC3\xBE");
    EXPECT_EQ(Names(record->state), (std::vector<std::string>{"Broken.fnt", "First.fnt", "Second.fnt"}));

    // Distance from the preview's left edge to the right edge of the user area. The preview's
    // width is fixed, so the same distance after the resize means it moved along with that edge.
    const int16_t right = int16_t(record->window->user.x + record->window->user.w - record->preview->screen.x);
    const uint16_t height = record->preview->height;
    SizeWindow(record->window, 520, 340);
    RunFrame();
    EXPECT_EQ(record->preview->width, FONTSEL_PREVIEW_WIDTH);
    EXPECT_EQ(record->preview->height, height) << "fixed at creation";
    EXPECT_EQ(int16_t(record->window->user.x + record->window->user.w - record->preview->screen.x), right)
        << "at the right edge";
    CloseRequester(record->window);
    RunFrame();
}

TEST_F(FontSelector, LoadsReleaseWhatCameBeforeAndClosingReleasesTheLast)
{
    const uint32_t gadgetfont = _IntBase.prefs.GADGET_FONT->resource.usecount;
    T_FONTSEL *record = Open();
    ASSERT_NE(record, nullptr);
    T_FONT *first = Load(record, "First.fnt");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(record->font, first);
    EXPECT_EQ(record->preview->font, first);
    // Checked before the next frame runs: the flag has to be up by the time the load returns.
    EXPECT_NE(CurrentWindowManager()->flags & WMF_CHANGED, 0);
    RunFrame();
    T_FONT *second = Load(record, "Second.fnt");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FindFont("First"), nullptr) << "the first was released";
    // The owner keeps the second by opening it again by name.
    T_FONT *kept = reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, "Second", RF_SHARE, 0));
    ASSERT_EQ(kept, second);
    // Two references are held here, the selector's and the owner's. Closing drops one, which
    // leaves the count of 1 below, and RemoveResource drops the last and takes the font off the
    // list.
    CloseRequester(record->window);
    RunFrame();
    EXPECT_EQ(FindFont("Second"), second) << "the owner's reference survives";
    EXPECT_EQ(second->resource.usecount, 1u);
    RemoveResource(&second->resource);
    EXPECT_EQ(FindFont("Second"), nullptr);
    EXPECT_EQ(_IntBase.prefs.GADGET_FONT->resource.usecount, gadgetfont) << "the gadget font is not the list's";
}

TEST_F(FontSelector, TheRecordGoesWithItsWindowOnEveryPath)
{
    struct Case {
        std::function<void(t_Window *)> close;
        const char *why;
    };
    const Case cases[] = {
        {[](t_Window *w) { SendWindowMessage(w, REQ_ITEM_OK, ACT_LMOUSE_UP, nullptr); }, "OK"},
        {[](t_Window *w) { SendWindowMessage(w, FILESEL_ITEM_NAME, ACT_LMOUSE_DBL, nullptr); }, "Enter"},
        {[](t_Window *w) {
             // With no current gadget, the key is left for the window itself to handle.
             ISetActiveWindow(w);
             SetCurrentGadget(w, nullptr);
             Key(KEYCODE_ESCAPE);
         },
         "Escape"},
        {[](t_Window *w) { SendWindowMessage(w, 0, ACT_TERMINATE, nullptr); }, "the close button"},
        {[](t_Window *w) { RemoveWindow(w); }, "removed by someone else"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        T_FONTSEL *record = Open();
        ASSERT_NE(record, nullptr);
        ASSERT_NE(Load(record, "First.fnt"), nullptr);
        // Copied out because the record goes with its window and must not be read after the close.
        t_Window *w = record->window;
        c.close(w);
        EXPECT_FALSE(Shown(w));
        RunFrame();
        EXPECT_EQ(FindFont("First"), nullptr) << "released with the record";
    }
}

TEST_F(FontSelector, ADamagedFontGivesTheErrorBoxAndTheSelectorStaysOpen)
{
    T_FONTSEL *record = Open();
    ASSERT_NE(record, nullptr);
    // A good font goes in first, so the failed load has something to release and pointers to
    // clear.
    ASSERT_NE(Load(record, "First.fnt"), nullptr);
    EXPECT_EQ(Load(record, "Broken.fnt"), nullptr);
    EXPECT_EQ(record->font, nullptr);
    EXPECT_EQ(record->preview->font, nullptr) << "the list draws in the default font";
    EXPECT_EQ(FindFont("First"), nullptr);
    // The box is looked up by name among the selector's own children, not the owner's.
    t_Node *box = FindNode(record->window->children.head, SelectorText(&SelectorFontTexts, 1));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->succ, nullptr) << "the error box on the selector";
    EXPECT_NE(FindMsgBoxHandler(reinterpret_cast<t_Window *>(box)), nullptr);
    RunFrame();
    EXPECT_TRUE(Shown(record->window));
    EXPECT_EQ(Load(record, "Missing.fnt"), nullptr) << "a missing one the same";
    CloseRequester(record->window);
    RunFrame();
}

}  // namespace
