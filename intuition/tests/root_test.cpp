// The generated installation root as the windowing module reads it: the fonts, the icon
// and pointer banks with their hot spots, and the three text tables.
#include <string>
#include "harness.h"
#include "limner/bank.h"

using namespace inttest;

namespace {

// Each test starts the system on the recording back-end, which loads the installation's files, and
// then inspects what the start left in the global bases: the preferences with fonts and icon bank,
// the text tables, the log and the display's list of banks. Nothing is drawn; the checks compare
// counts, texts, sizes and hot spots.
class GeneratedRoot : public SystemTest {
protected:
    void SetUp() override { Start(gpu::Backend::Recording); }
};

TEST_F(GeneratedRoot, TheStartFindsItsFontsIconsAndTexts)
{
    const T_INTUITION_PREFS &p = _IntBase.prefs;
    for (T_FONT *f : {p.MENU_FONT, p.TITLE_FONT, p.GADGET_FONT, p.HOVER_FONT}) {
        ASSERT_NE(f, nullptr);
        EXPECT_NE(f->texture, nullptr) << "the glyph image came with it";
    }
    ASSERT_NE(p.iconbank, nullptr);
    EXPECT_EQ(GetBankTextureCount(p.iconbank), 20u);
    // Looks for fragments of load errors in the log as well, so that a failed load shows even
    // where the checks above still find their objects. A hit prints the whole log.
    for (const char *open : {"Could not", "can't open", "not find", "LoadTextureBank", "InstallMText", "damaged"}) {
        EXPECT_FALSE(Logged(open)) << AllLogged();
    }

    const char *titlebar[] = {"To Back", "Always in Front", "Minimise", "Maximise", "Close", "Restore"};
    // The count is asserted first, so that the loop asks only for fields that exist.
    ASSERT_EQ(CountMTextFields(&TitleBarTexts), 6u);
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_STREQ(GetFieldInMText(&TitleBarTexts, i), titlebar[i]) << i;
    }
    const char *msgbox[] = {"OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", "Cancel"};
    ASSERT_EQ(CountMTextFields(&MsgBoxTexts), 8u);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_STREQ(GetFieldInMText(&MsgBoxTexts, i), msgbox[i]) << i;
    }
    ASSERT_EQ(CountMTextFields(&StartMenuTexts), 13u);
    for (uint32_t i = 0; i < 13; i++) {
        // Only the form of these texts is checked: not empty, and not beginning with a bracket.
        // The test for empty comes first and guards the look at the first character.
        const std::string text = GetFieldInMText(&StartMenuTexts, i);
        EXPECT_FALSE(text.empty() || text[0] == '[') << i;
    }
}

TEST_F(GeneratedRoot, BothBanksLoadWithTheirEntriesAndHotSpots)
{
    // Opened by name from the display's list; the RemoveResource at the end of the test is the
    // counterpart of this call.
    auto *pointers = reinterpret_cast<T_TEXTURE_BANK *>(
        OpenResource(&_LimnerBase.display->banks, "MousePointers", RF_SHARE | RF_OWNNAME, 0));
    ASSERT_NE(pointers, nullptr);
    EXPECT_EQ(GetBankTextureCount(pointers), 18u);
    EXPECT_EQ(pointers->flags & BANKF_OWN_HOTSPOTS, BANKF_OWN_HOTSPOTS) << "each pointer keeps its hot spot";
    struct Case { uint32_t entry; int16_t x, y; const char *why; };
    const Case cases[] = {
        {0, 0, 0, "the arrow's tip"},
        {1, 7, 8, "the across resize, at its middle"},
        {2, 8, 7, "the up and down resize"},
        {5, 7, 8, "the text bar"},
        {6, 7, 7, "busy"},
        {8, 7, 7, "the colour marker's centre"},
        {9, 7, 7, "move"},
        {15, 7, 7, "the divider"},
        {17, 0, 0, "drag"},
    };
    for (const Case &c : cases) {
        // Selects the entry in the bank as well as returning it, so each row changes the bank's
        // active texture.
        const T_TEXTURE *t = SetBankActiveTexture(pointers, c.entry);
        ASSERT_NE(t, nullptr) << c.why;
        EXPECT_EQ(t->hotx, c.x) << c.why;
        EXPECT_EQ(t->hoty, c.y) << c.why;
        EXPECT_EQ(t->format, RM_ARGB_8888) << c.why;
    }
    const T_TEXTURE *info = SetBankActiveTexture(_IntBase.prefs.iconbank, 0);
    EXPECT_EQ(info->width, 32) << "the message-box icons are large";
    EXPECT_EQ(SetBankActiveTexture(_IntBase.prefs.iconbank, 18)->width, 16) << "the file icon is small";
    RemoveResource(&pointers->resource);
}

}  // namespace
