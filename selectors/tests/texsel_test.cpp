// The texture selector: the conversion settings it applies, its format and mip boxes and what
// they send, its preview gadget, and the record going with its window.
#include "gadget/texture.h"
#include "limner/display.h"
#include "limner/raster.h"
#include "selector_fixture.h"

namespace {

using namespace seltest;

// Opens texture selectors with a chosen format and mip count and checks that the global conversion
// settings, the record's own fields and the two drop boxes agree. Open drops the messages noted
// while opening, so later counts cover only what a test does. The settings outlive the selector,
// so TearDown resets them before the base clean-up and the next test does not inherit them.
class TextureSelector : public SelectorTest {
protected:
    T_TEXSEL *Open(uint32_t format, uint32_t mips = 3)
    {
        T_TEXSEL_INIT init{};
        FillCommon(init, "*.tex");
        init.cancel = "Cancel";
        init.mipcount = mips;
        init.format = format;
        init.bumpscale = 2.5f;
        init.user = 3;
        T_TEXSEL *record = NewTextureSelector(&init);
        RunFrame();
        picks.clear();
        return record;
    }
    static T_DROP_BOX *Box(T_TEXSEL *record, uint32_t item)
    {
        return GetDropBox(FindGadgetByItemCode(record->window, item));
    }
    void TearDown() override
    {
        ResetTextureConversionSettings();
        SelectorTest::TearDown();
    }
};

TEST_F(TextureSelector, OpeningAppliesTheSettingsAndTheBoxesShowThem)
{
    struct Case {
        uint32_t format;
        int32_t entry;
        const char *why;
    };
    const Case cases[] = {
        {RM_RGB_565, 8, "format 10 is entry 8: modes 6 and 7 are left out"},
        {RM_P_8, 5, "format 5 is entry 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        T_TEXSEL *record = Open(c.format);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(Box(record, TEXSEL_FORMAT_ITEM)->current, c.entry);
        // Entries count from 0 and levels from 1, so three levels are entry 2.
        EXPECT_EQ(Box(record, TEXSEL_MIPS_ITEM)->current, 2);
        EXPECT_EQ(GetTextureConversionFormat(), c.format);
        EXPECT_EQ(GetTextureConversionMipCount(), 3u);
        // 2.5 has an exact float value, so plain equality holds.
        EXPECT_EQ(GetTextureConversionBumpScale(), 2.5f);
        EXPECT_EQ(record->state->rightmargin, 260);
        EXPECT_EQ(record->state->userdata, record);
        EXPECT_EQ(record->user, 3u);
        CloseRequester(record->window);
        RunFrame();
    }
    T_TEXSEL *record = Open(RM_ARGB_8888);
    const std::vector<std::string> formats = DropBoxTexts(FindGadgetByItemCode(record->window, TEXSEL_FORMAT_ITEM));
    // Two modes have no entry, so entry 5 is mode 5, but entry 6 is mode 8 and entry 14 is mode
    // 16.
    ASSERT_EQ(formats.size(), size_t(RM_COUNT - 2));
    EXPECT_EQ(formats[5], "P_8");
    EXPECT_EQ(formats[6], "16BIT");
    EXPECT_EQ(formats[14], "ARGB_8888");
    EXPECT_EQ(DropBoxTexts(FindGadgetByItemCode(record->window, TEXSEL_MIPS_ITEM)),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    ASSERT_NE(record->preview, nullptr);
    EXPECT_EQ(record->preview->itemcode, TEXSEL_PREVIEW_ITEM);
    EXPECT_EQ(R(0, 0, int16_t(record->preview->width), int16_t(record->preview->height)), R(0, 0, 128, 128));
    // typedata carries no type of its own, so the cast relies on the preview having been made as a
    // texture gadget.
    const auto *t = static_cast<const T_TEXTURE_GADGET *>(record->preview->typedata);
    EXPECT_EQ(t->flags, 128u);
    EXPECT_EQ(t->largelod, 8);
    EXPECT_EQ(t->mode, 16u);
    EXPECT_EQ(t->texture, nullptr);
    CloseRequester(record->window);
    RunFrame();
}

TEST_F(TextureSelector, TheBoxesSetTheConversionAndTellTheOwner)
{
    T_TEXSEL *record = Open(RM_RGB_565);
    ASSERT_NE(record, nullptr);
    struct Case {
        uint32_t item;
        int32_t entry;
        uint32_t format, mips;
        bool sent;
        const char *why;
    };
    // The rows share one selector and build on each other: the third expects the ARGB_8888 set by
    // the second, and the mip row expects the I_8 set just before it. Reordering them changes the
    // expected values.
    const Case cases[] = {
        {TEXSEL_FORMAT_ITEM, 6, RM_16BIT, 3, true, "entry 6 is format 8"},
        {TEXSEL_FORMAT_ITEM, 14, RM_ARGB_8888, 3, true, "entry 14 is format 16"},
        {TEXSEL_FORMAT_ITEM, 15, RM_ARGB_8888, 3, false, "entry 15 changes nothing and sends nothing"},
        {TEXSEL_FORMAT_ITEM, 3, RM_I_8, 3, true, "the entries below 6 are their modes"},
        {TEXSEL_MIPS_ITEM, 3, RM_I_8, 4, true, "mip entry \"4\" sets four levels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Cleared for each row, so the count below is of this choice alone.
        picks.clear();
        Choose(record->window, c.item, c.entry);
        EXPECT_EQ(GetTextureConversionFormat(), c.format);
        EXPECT_EQ(record->format, c.format);
        EXPECT_EQ(GetTextureConversionMipCount(), c.mips);
        EXPECT_EQ(record->mipcount, c.mips);
        const std::vector<Pick> sent = OwnerPicks(ACT_REQUESTER_PREVIEW);
        EXPECT_EQ(sent.size(), c.sent ? 1u : 0u);
        // A failed size check above does not stop the test, so an empty list must be kept from
        // being indexed.
        if (c.sent && !sent.empty()) {
            // The message carries the owner's item code and the selector's state, not the texture
            // record.
            EXPECT_EQ(sent[0], (Pick{"Owner", kItem, ACT_REQUESTER_PREVIEW, record->state}));
        }
    }
    CloseRequester(record->window);
    RunFrame();
}

TEST_F(TextureSelector, TheRecordAndItsResourcesGoWithTheWindow)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        T_TEXSEL *record = Open(RM_RGB_565);
        ASSERT_NE(record, nullptr);
        // The owner hands the record a bank to keep: the record releases it.
        record->bank = reinterpret_cast<T_TEXTURE_BANK *>(
            OpenResource(&_LimnerBase.display->banks, "IntuitionIcons", RF_SHARE | RF_LOCKONADD | RF_OWNNAME | RF_OPTION8, 0));
        ASSERT_NE(record->bank, nullptr);
        // Taken while the record holds its reference, so closing must bring the count to exactly
        // one less.
        const uint32_t uses = record->bank->resource.usecount;
        // Copied out because the record must not be read after the close. Reading the count
        // through it then needs another holder to keep the bank alive.
        T_TEXTURE_BANK *bank = record->bank;
        t_Window *w = record->window;
        if (escape) {
            ISetActiveWindow(w);
            SetCurrentGadget(w, nullptr);
            Key(KEYCODE_ESCAPE);
        } else {
            SendWindowMessage(w, REQ_ITEM_CANCEL, ACT_LMOUSE_UP, nullptr);
        }
        EXPECT_FALSE(Shown(w));
        // Checked before RunFrame: the reference has to be gone as soon as the close returns.
        EXPECT_EQ(bank->resource.usecount, uses - 1);
        RunFrame();
    }
    // Both rounds opened with RM_RGB_565, and neither way of closing put an earlier format back.
    EXPECT_EQ(GetTextureConversionFormat(), uint32_t(RM_RGB_565)) << "the settings stay after it closed";
}

}  // namespace
