// The table gadgets: their kind, flags and sizes from the descriptions, the refusal of a score
// table past 32 cells, and the score table of a scored race of game mode 1 (its event rows,
// values and maxima named by the shipped game texts, a different alignment per column) drawn
// on llvmpipe and pinned as a golden image; a text centred in its cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "car/autopilot.h"
#include "exec/mtext.h"
#include "game/gamebase.h"
#include "game/records/records.h"
#include "game/tables/tables.h"
#include "gadget/types.h"
#include "intuition/tests/windows_fixture.h"
#include "limner/font.h"

namespace tablestest {

namespace fs = std::filesystem;

// The game's own "Game" texts of the generated root, enciphered as shipped: the names of the
// event quantities.
T_MTEXT texts{};

const char *QuantityName(uint32_t q)
{
    return GetFieldInMText(&texts, Game_GetEventTypeText(q));
}

T_SCORE_TABLE_DESC table;            // what the cells print with
T_RACE_DESC race;

void ScoreCell(t_Window *, int16_t x, int16_t y, uint16_t column, uint16_t row)
{
    std::string text;
    if (row == 0) {
        static const char *const heads[] = {"Event", "", "Points", "Max"};
        text = heads[column];
    } else {
        const uint32_t q = Game_GetEventRowType(&race, row - 1);
        const std::string unit = Game_GetEventUnitText(q);
        switch (column) {
            case 0:
                text = QuantityName(q);
                break;
            case 1:
                text = unit;
                break;
            case 2:
                text = std::to_string(Game_GetEventValue(&race, q));
                break;
            default:
                text = std::to_string(Game_GetEventMaxValue(&race, q));
                break;
        }
    }
    Game_PrintTableCell(&table, x, y, column, row, text.c_str());
}

class Tables : public inttest::WindowTest {
protected:
    void SetUp() override
    {
        StartWindows(gpu::Backend::Gl);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitGadgetSystem();
        window = Open("Results", {0, 0, 320, 240});
        ASSERT_NE(window, nullptr);
        window->UserAreaColour = 0xFF202428;
        ASSERT_NE(NewGadgetHandler(window), nullptr);
    }
    void TearDown() override
    {
        FreeMText(&texts);
        Game_ClearGameBase();
        inttest::WindowTest::TearDown();
    }
    t_Window *window = nullptr;
};

TEST_F(Tables, KindFlagsAndSizes)
{
    T_TABLE_DESC plain;
    Game_InitTableDesc(&plain);
    plain.columns = 3, plain.rows = 4, plain.cellwidth = 30, plain.cellheight = 12, plain.border = 2;
    t_gadget *g = Game_NewTableGadget(window, 7, 10, 10, 0, 0, &plain);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->type, GADGET_TYPE_USER);
    EXPECT_EQ(g->flags, TABLE_GADGET_FLAGS);
    EXPECT_EQ(g->itemcode, 7u);
    EXPECT_EQ(g->width, 3 * 30 + 4);
    EXPECT_EQ(g->height, 4 * 12 + 4);
    T_SCORE_TABLE_DESC score;
    Game_InitScoreTableDesc(&score);
    score.table.columns = 2, score.table.rows = 2, score.table.border = 1, score.table.cellwidth = 99;
    score.widths[0] = 40, score.widths[1] = 25, score.heights[0] = 10, score.heights[1] = 16;
    t_gadget *s = Game_NewScoreTableGadget(window, 8, 10, 80, 0, 0, &score);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 40 + 25 + 2) << "its own column widths, not the cell width";
    EXPECT_EQ(s->height, 10 + 16 + 2);
    score.table.columns = 33;
    EXPECT_EQ(Game_NewScoreTableGadget(window, 9, 0, 0, 0, 0, &score), nullptr) << "at most 32 columns";
    EXPECT_EQ(Game_NewTableGadget(nullptr, 9, 0, 0, 0, 0, &plain), nullptr);
}

TEST_F(Tables, AScoredRaceMatchesTheGoldenImage)
{
    const std::string shipped = inttest::Sys(fs::path(inttest::TestRoot()) / "ZVX" / "Resources" / "Scripts" /
                                             "Game.xml");
    InitMText(&texts, 600);
    ASSERT_TRUE(InstallMText(&texts, shipped.c_str(), "Common")) << "the build makes the content first";
    EXPECT_STREQ(QuantityName(5), "Condition");
    _GameReference.lap[0] = 60000;
    _GameReference.race[0] = 200000;
    Game_SetMedalThresholds(1);
    Game_SetRaceDesc(&race, 1, 1, 0, 3);
    race.place = 0;
    race.gridslot = 0;
    race.damage = 0;
    Game_ScoreRaceOf(&race, 56000, 192000, nullptr, true);
    ASSERT_EQ(race.score, 36000u) << "the designed race";
    ASSERT_EQ(Game_GetEventRowCount(&race), 8u);

    Game_InitScoreTableDesc(&table);
    T_TABLE_DESC &d = table.table;
    d.columns = 4;
    d.rows = 9;
    d.border = 2;
    d.grid = 1;
    d.background = 0xFF102030;
    d.text = 0xFFE0E0E0;
    d.bordercolour = 0xFFC0A040;
    d.gridcolour = 0xFF405060;
    d.cell = ScoreCell;
    const uint16_t widths[4] = {104, 22, 70, 70};
    for (uint32_t c = 0; c < 4; c++) {
        table.widths[c] = widths[c];
        for (uint32_t r = 0; r < 9; r++) {
            // Left and centred, centred, right and bottom, right and top.
            const uint8_t flags[4] = {CELL_LEFT | CELL_CENTRE_Y, CELL_CENTRE_X | CELL_CENTRE_Y, 0, CELL_TOP};
            table.cellflags[c * TABLE_CELLS + r] = flags[c];
        }
    }
    for (uint32_t r = 0; r < 9; r++) {
        table.heights[r] = 22;
    }
    t_gadget *g = Game_NewScoreTableGadget(window, 1, 20, 16, 0, 0, &table);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 104 + 22 + 70 + 70 + 4);
    EXPECT_EQ(g->height, 9 * 22 + 4);
    ReconstructAllWindows(manager);
    RunFrameDrawing([] {}, {0, 0, 320, 240});
    inttest::ExpectGolden("score_table_golden.tga", Captured(), 320, 240);
}

// The ink of a text centred in a cell sits in its middle, to a pixel or two of the glyphs'
// bearings: a plain table whose cells print through the box form.
T_TABLE_DESC box;

void CentredCell(t_Window *, int16_t x, int16_t y, uint16_t, uint16_t row)
{
    Game_PrintCentredInBox(&box, x, y, row == 0 ? "Centred" : "In a box");
    Game_PrintCentred(x, y, 10, 10, nullptr);
}

TEST_F(Tables, PrintCentredPutsTheTextInTheMiddle)
{
    Game_InitTableDesc(&box);
    box.columns = 1, box.rows = 2, box.cellwidth = 160, box.cellheight = 50;
    box.text = 0xFFFFFFFF;
    box.cell = CentredCell;
    ASSERT_NE(Game_NewTableGadget(window, 1, 20, 16, 0, 0, &box), nullptr);
    ReconstructAllWindows(manager);
    RunFrameDrawing([] {}, {0, 0, 320, 240});
    const std::vector<uint32_t> &pixels = Captured();
    ASSERT_EQ(pixels.size(), 320u * 240u);
    for (int row = 0; row < 2; row++) {
        const int top0 = 16 + row * 50;
        int left = 320, right = -1, top = 240, bottom = -1;
        for (int y = top0; y < top0 + 50; y++) {
            for (int x = 20; x < 180; x++) {
                const uint32_t p = pixels[size_t(y) * 320 + size_t(x)];
                if (((p >> 8) & 0xFF) > 0x80) {   // the white ink on the dark window
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(right, 0) << "ink in row " << row;
        EXPECT_NEAR((left + right) / 2.0f, 100.0f, 2.5f) << "row " << row;
        EXPECT_NEAR((top + bottom) / 2.0f, float(top0 + 25), 4.0f) << "row " << row;
    }
}

}  // namespace tablestest
