// The selector texts on the generated root: five sections of sixteen words each.
#include "selector_fixture.h"

namespace {

using namespace seltest;

// Checks the five selector tables for their field count and for non-empty entries, then installs
// them a second time and frees them. Freeing comes last because the words read as empty from then
// on, which the final check relies on.
class SelectorTexts : public SelectorTest {};

TEST_F(SelectorTexts, TheFiveTablesReadBackSixteenWordsEach)
{
    struct Case {
        T_MTEXT *table;
        const char *first;
    };
    const Case cases[] = {
        {&SelectorColourTexts, "R"}, {&SelectorFileTexts, "Name"}, {&SelectorFontTexts, nullptr},
        {&SelectorSoundTexts, nullptr}, {&SelectorTextureTexts, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CountMTextFields(c.table), SELECTOR_TEXT_COUNT);
        for (uint32_t n = 0; n < SELECTOR_TEXT_COUNT; n++) {
            const std::string text = SelectorText(c.table, n);
            EXPECT_FALSE(text.empty()) << n;
            EXPECT_NE(text[0], '[') << n;
        }
        // A null first word means that the table's opening text is not pinned, only that there is
        // one.
        if (c.first != nullptr) {
            EXPECT_STREQ(SelectorText(c.table, 0), c.first);
        }
    }
    EXPECT_TRUE(InstallSelectorTexts()) << "installing the same language again keeps them";
    FreeSelectorTexts();
    EXPECT_STREQ(SelectorText(&SelectorFileTexts, 0), "") << "a freed table gives empty words";
}

}  // namespace
