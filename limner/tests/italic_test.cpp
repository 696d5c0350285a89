// Slanted text in the generated gadget font on llvmpipe: each glyph keeps its own columns
// (no pixel inked by two neighbours), narrow glyphs such as the full stop survive, and a
// golden image of two lines.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "glyph_fixture.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "golden_fixture.h"
#include "limner/bitmap.h"
#include "limner/clip.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/imagefile.h"
#include "limner/state.h"

namespace {

constexpr const char *kGadgetFont = "MS Sans Serif8";   // the windows' gadget font
constexpr uint16_t kWidth = 160, kHeight = 40;

class ItalicText : public glyphtest::GlyphDeviceTest {
protected:
    void SetUp() override
    {
        GlyphDeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        font = reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, kGadgetFont, 0x01CC, 0));
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->texture, nullptr);
        _FontBase.active = font;
        SetFontMode(0);
        SetClip(0, 0, 640, 480);
    }
    void TearDown() override
    {
        if (font != nullptr) {
            RemoveResource(&font->resource);
        }
        GlyphDeviceTest::TearDown();
    }
    // Prints the texts (each at its own pen position) in the style on a cleared frame and
    // reads back the picture's rectangle.
    std::vector<uint32_t> Draw(const std::vector<std::pair<std::string, std::pair<int16_t, int16_t>>> &texts,
                               uint16_t style)
    {
        ClearScreen(0xFF000000);
        SetFontStyle(style);
        SetConsoleColour(0x00FFFFFF);
        for (const auto &t : texts) {
            SetConsoleXY(t.second.first, t.second.second);
            Print("%s", t.first.c_str());
        }
        FlushDrawBuffers();
        SetFontStyle(0);
        return goldentest::ReadBack(Dev(), 0, 0, kWidth, kHeight);
    }
    static bool Ink(uint32_t p) { return ((p >> 8) & 0xFF) >= 48; }
    // The pen position of each character of the text printed at x, as the text walk moves it.
    std::vector<int16_t> Pens(const std::string &text, int16_t x) const
    {
        std::vector<int16_t> pens;
        for (size_t i = 0; i < text.size(); i++) {
            pens.push_back(x);
            const uint16_t next = i + 1 < text.size() ? uint8_t(text[i + 1]) : 0;
            x = int16_t(x + GetFontCharWidth(font, uint8_t(text[i])) + GetFontKerning(font, uint8_t(text[i]), next));
        }
        return pens;
    }

    T_FONT *font = nullptr;
};

TEST_F(ItalicText, EachGlyphKeepsItsOwnPixelsAndTheFullStopShows)
{
    struct Line {
        std::string text;
        int16_t y;
    };
    const Line lines[] = {{"Sky.tex", 2}, {"Wavy jolt, fix 1.5!", 20}};
    for (const Line &l : lines) {
        SCOPED_TRACE(l.text);
        const std::vector<int16_t> pens = Pens(l.text, 4);
        const std::vector<uint32_t> whole = Draw({{l.text, {4, l.y}}}, FONT_STYLE_SLANTED);
        std::vector<std::vector<uint32_t>> alone;
        for (size_t i = 0; i < l.text.size(); i++) {
            alone.push_back(Draw({{l.text.substr(i, 1), {pens[i], l.y}}}, FONT_STYLE_SLANTED));
        }
        for (size_t i = 0; i < l.text.size(); i++) {
            size_t inked = 0, kept = 0, shared = 0;
            for (size_t p = 0; p < whole.size(); p++) {
                if (!Ink(alone[i][p])) {
                    continue;
                }
                inked++;
                kept += Ink(whole[p]) ? 1 : 0;
                shared += i + 1 < alone.size() && Ink(alone[i + 1][p]) ? 1 : 0;
            }
            const std::string c = l.text.substr(i, 1);
            if (c != " ") {
                EXPECT_GT(inked, 0u) << "'" << c << "' draws";
            }
            EXPECT_EQ(kept, inked) << "'" << c << "' shows whole in the line";
            EXPECT_EQ(shared, 0u) << "'" << c << "' and the next glyph ink the same pixels";
        }
    }
    // The full stop of "Sky.tex": ink between the y and the t on the rows of the baseline.
    const std::vector<int16_t> pens = Pens("Sky.tex", 4);
    const std::vector<uint32_t> sky = Draw({{"Sky.tex", {4, 2}}}, FONT_STYLE_SLANTED);
    const std::vector<uint32_t> dot = Draw({{".", {pens[3], 2}}}, FONT_STYLE_SLANTED);
    int top = kHeight, bottom = -1;
    for (size_t p = 0; p < dot.size(); p++) {
        if (Ink(dot[p])) {
            top = std::min(top, int(p / kWidth));
            bottom = std::max(bottom, int(p / kWidth));
        }
    }
    ASSERT_GE(bottom, top);
    size_t between = 0;
    for (int y = top; y <= bottom; y++) {
        for (int x = pens[3]; x < pens[4]; x++) {
            between += Ink(sky[size_t(y) * kWidth + size_t(x)]) ? 1 : 0;
        }
    }
    EXPECT_GT(between, 0u) << "the dot is there";
}

TEST_F(ItalicText, TwoSlantedLinesMatchTheGoldenImage)
{
    const std::vector<uint32_t> px =
        Draw({{"Sky.tex", {4, 2}}, {"Wavy jolt, fix 1.5!", {4, 20}}}, FONT_STYLE_SLANTED);
    goldentest::ExpectGolden("italic_golden.tga", px, kWidth, kHeight);
}

}  // namespace
