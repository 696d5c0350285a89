// The bitmap selector: the names it gives back (several joined by commas, one taken whole),
// the highlighted bitmap loaded and previewed, a bank loaded from a file selector's choice,
// and the record going with its window.
#include <cstdlib>
#include "gadget/texture.h"
#include "limner/display.h"
#include "selector_fixture.h"
#include "selectors/bitmapsel.h"

namespace {

using namespace seltest;

// Opens bitmap selectors over the temporary folder that the fixture base keeps in tree. Files must
// be copied there before Open, since the list is read as the selector opens.
class BitmapSelector : public SelectorTest {
protected:
    T_BITMAPSEL *Open(bool multiple)
    {
        T_BITMAPSEL_INIT init{};
        FillCommon(init, "*.tga");
        init.cancel = "Cancel";
        init.kind = 7;
        init.multiple = multiple ? 1 : 0;
        T_BITMAPSEL *record = NewBitmapSelector(&init);
        RunFrame();
        // Messages from opening are dropped after the frame, so a test counts just what it causes
        // itself.
        picks.clear();
        return record;
    }
    void Copy(const std::string &below, const std::string &name) const
    {
        fs::copy_file(TestRoot() + "/" + below, tree / name, fs::copy_options::overwrite_existing);
    }
};

TEST_F(BitmapSelector, SeveralNamesAreJoinedAndOneIsTakenWhole)
{
    Copy("Resources/Bitmaps/Texelworks/Gradient.tga", "a.tga");
    // A comma inside a file name makes the joined text ambiguous: the result below reads like
    // three names but holds two. The count returned is what tells them apart.
    Copy("Resources/Bitmaps/Texelworks/Gradient.tga", "b,c.tga");
    Make("sub/");
    T_BITMAPSEL *record = Open(true);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, 7u);
    T_LIST_BOX *list = record->state->list;
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->flags & LISTBOX_MULTIPLE, 0);
    // The walk ends at the node without a successor, which is the list's end marker and not an
    // entry.
    for (t_Node *n = list->contents.head; n->succ != nullptr; n = n->succ) {
        SetListEntrySelected(n, 1);   // the folder too: it is left out
    }
    EXPECT_EQ(CollectSelectorNames(record), 2u);
    EXPECT_STREQ(record->names.text, "a.tga,b,c.tga");
    // With nothing highlighted the names come from the name field instead, where the text counts
    // as one name, comma included.
    for (t_Node *n = list->contents.head; n->succ != nullptr; n = n->succ) {
        SetListEntrySelected(n, 0);
    }
    ASSERT_TRUE(SetFileSelectorName(record->state, "b,c.tga"));
    EXPECT_EQ(CollectSelectorNames(record), 1u);
    EXPECT_STREQ(record->names.text, "b,c.tga");
    ASSERT_TRUE(SetFileSelectorName(record->state, ""));
    EXPECT_EQ(CollectSelectorNames(record), 0u);
}

TEST_F(BitmapSelector, TheHighlightedBitmapIsLoadedAndPreviewed)
{
    Copy("Resources/Bitmaps/Texelworks/Gradient.tga", "a.tga");
    std::ofstream(tree / "junk.tga") << "no picture";
    T_BITMAPSEL *record = Open(false);
    ASSERT_NE(record, nullptr);
    // Setting the name field stands in for a click on the entry, as the load takes its file from
    // there.
    ASSERT_TRUE(SetFileSelectorName(record->state, "a.tga"));
    T_BITMAP *b = LoadBitmapFromSelector(record);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->raster.width, 64);
    EXPECT_EQ(b->raster.height, 32);
    SetSelectorPreviewBitmap(record, b);
    const auto *preview = static_cast<const T_TEXTURE_GADGET *>(record->preview->typedata);
    // The gadget has one pointer for textures and bitmaps alike, hence the cast. The mode checked
    // next is what says how to read it.
    EXPECT_EQ(preview->texture, reinterpret_cast<T_TEXTURE *>(b));
    EXPECT_EQ(preview->mode, uint32_t(TEXTURE_MODE_BITMAP));
    RunFrame();
    // A damaged file loads nothing and the preview shows nothing.
    ASSERT_TRUE(SetFileSelectorName(record->state, "junk.tga"));
    EXPECT_EQ(LoadBitmapFromSelector(record), nullptr);
    // No call to set the preview came between, so the failed load itself cleared it. Otherwise the
    // bitmap loaded before would still show beside a name it does not belong to.
    EXPECT_EQ(preview->texture, nullptr);
    EXPECT_EQ(GetBitmapSelector(record->window), record);
    CloseRequester(record->window);
    RunFrame();
}

TEST_F(BitmapSelector, ABankLoadsFromAFileSelectorsChoice)
{
    Copy("Resources/TextureBanks/Texelworks/Tiles.bnk", "tiles.bnk");
    // Three bytes are too short to be a bank, so the load must fail rather than read on.
    std::ofstream(tree / "bad.bnk") << "BNK";
    t_Window *w = OpenFiles("*.bnk");
    T_FILE_SELECTOR *state = GetFileSelector(w);
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(SetFileSelectorName(state, "tiles.bnk"));
    T_TEXTURE_BANK *bank = LoadTextureBankFromSelector(state, 0x348);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(GetBankTextureCount(bank), 2u);
    // The loaded bank belongs to the caller. Closing the selector is not what releases it, so the
    // test does it here.
    RemoveResource(&bank->resource);
    ASSERT_TRUE(SetFileSelectorName(state, "bad.bnk"));
    EXPECT_EQ(LoadTextureBankFromSelector(state, 0x348), nullptr);
    EXPECT_EQ(LoadTextureBankFromSelector(nullptr, 0x348), nullptr);
}

}  // namespace
