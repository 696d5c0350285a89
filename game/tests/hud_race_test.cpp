// The in-race display on the race seam: the car's HUD bank opens, the display pass draws the
// head-up display each frame and the race's end logs its frame statistics.
#include "game/display/display.h"
#include "game/tests/race_fixture.h"
#include "limner/font.h"
#include "limner/texture.h"

#include <cstdlib>

namespace {

using gametest::RaceTest;

TEST_F(RaceTest, TheCarsHudOpensAndTheRaceLogsItsFrameStatistics)
{
    t_Window *window = OpenRace();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(CountLogged("Car HUD"), 0u) << "the test car's \"Default\" HUD bank opens";
    std::vector<cCar *> cars = Cars();
    ASSERT_FALSE(cars.empty());
    for (cCar *car : cars) {
        EXPECT_NE(car->hud.resource, nullptr) << "each car holds its HUD bank";
    }
    T_PLAYER *player = Game_GetActivePlayer();
    ASSERT_NE(player, nullptr);
    player->fixed.RaceDisplay |= 0x0020;
    Drive(400, 10);
    EXPECT_GT(_FrameStats.frames, 10u) << "one frame counted per display pass";
    EXPECT_EQ(_InGameBase.framestats, _FrameStats.frames);
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(CountLogged("Number of frames run "), 1u) << "the race windows closed once";
}

// The loading screen's pictures: the shipped "loading.jpg" opens as one full-screen texture; a
// missing one is left out with one log line.
TEST_F(RaceTest, TheLoadingPictureOpensAsAScreenTexture)
{
    ASSERT_NE(OpenGame(), nullptr);
    T_TEXTURE *loading = Game_LoadScreenTexture("loading.jpg");
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->width & (loading->width - 1), 0) << "power-of-two sides";
    EXPECT_EQ(loading->height & (loading->height - 1), 0);
    EXPECT_EQ(loading->mipcount, 1u) << "one mip level";
    const size_t before = CountLogged("Game_LoadScreenTexture");
    EXPECT_EQ(Game_LoadScreenTexture("NoSuchLoading.jpg"), nullptr);
    EXPECT_EQ(CountLogged("Game_LoadScreenTexture: can't open NoSuchLoading.jpg"), 1u);
    EXPECT_EQ(CountLogged("Game_LoadScreenTexture"), before + 1) << "one line";
    RemoveResource(&loading->resource);
}

// Outlined text is nine prints (eight black ones round the pen, then the colour at it) and
// shadowed text two; the pen stays where it was for the last one.
TEST_F(RaceTest, OutlinedAndShadowedTextAsQueuedPrints)
{
    ASSERT_NE(OpenGame(), nullptr);
    ASSERT_NE(_GameBase.fonts[0], nullptr);
    T_FONT *const kept = _FontBase.active;
    const uint32_t keptmode = _FontBase.mode;
    _FontBase.active = _GameBase.fonts[0];
    _FontBase.mode = 0;
    struct { bool outlined; uint32_t prints; const char *why; } cases[] = {
        {true, 9, "outlined with (2, 2): nine prints"},
        {false, 2, "shadowed: two prints"},
    };
    for (const auto &c : cases) {
        PrepareTextBuffer();
        SetConsoleColour(0xFFFFFF00u);
        SetConsoleXY(100, 50);
        c.outlined ? Game_PrintTextOutlined("Lap", 2, 2) : Game_PrintTextShadowed("Lap", 2, 2);
        ASSERT_EQ(_FontBase.entries.used, c.prints) << c.why;
        const auto *e = reinterpret_cast<const T_TEXT_ENTRY *>(_FontBase.entries.data);
        for (uint32_t i = 0; i + 1 < c.prints; ++i) {
            EXPECT_EQ(e[i].colour & 0x00FFFFFFu, 0u) << c.why << ": black under it";
            EXPECT_EQ(std::abs(e[i].originx - 100) + std::abs(e[i].originy - 50) > 0, true) << c.why;
        }
        EXPECT_EQ(e[c.prints - 1].colour, 0xFFFFFF00u) << c.why << ": the colour on top";
        EXPECT_EQ(e[c.prints - 1].originx, 100);
        EXPECT_EQ(e[c.prints - 1].originy, 50);
        PrepareTextBuffer();
    }
    _FontBase.mode = keptmode;
    _FontBase.active = kept;
}

}  // namespace
