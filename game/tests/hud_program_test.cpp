// The in-race display on the real program at 1024 x 768 (the 1600 x 1200 design), drawn by
// llvmpipe: the quick race's frames at chosen ticks with the display pass, each pinned at
// 320 x 240 (racing with position, lap panel and radar; the white flash; race over; one frame
// of the end sequence; the time-over letterbox), and the cars' snapshots read back from their
// textures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/display/display.h"
#include "game/race/progress.h"
#include "game/tests/program_race_fixture.h"
#include "limner/display.h"
#include "limner/raster.h"
#include "limner/tests/golden_fixture.h"
#include "limner/texture.h"

namespace {

using gametest::ProgramRaceTest;

constexpr uint16_t kScreenW = 1024, kScreenH = 768, kGoldenW = 320, kGoldenH = 240;
// The goldens beside this file, found before the program's start moves the current folder.
const std::string kHere = std::filesystem::absolute(__FILE__).string();

class HudProgram : public ProgramRaceTest {
protected:
    // One display pass whose finished frame (before the swap) lands in `shot`.
    void CapturePass()
    {
        armed = true;
        t_Handler *h = NewHandler(_IntBase.displaylist, nullptr, Capture, "Test capture", PRI_SCREENSWAP + 1,
                                  sizeof(t_Handler), 0);
        Game_RunDisplayHandlers();
        DelHandler(h);
        armed = false;
    }
    // One display pass whose finished frame comes back at golden size.
    std::vector<uint32_t> Frame()
    {
        CapturePass();
        EXPECT_EQ(shot.size(), size_t(kScreenW) * kScreenH) << "the frame was read back";
        if (shot.size() != size_t(kScreenW) * kScreenH) {
            return std::vector<uint32_t>(size_t(kGoldenW) * kGoldenH);
        }
        T_RASTER full, small;
        InitRaster(&full);
        InitRaster(&small);
        AllocRaster(&full, RM_ARGB_8888, kScreenW, kScreenH);
        std::memcpy(full.data, shot.data(), shot.size() * 4);
        ResizeRaster(&full, &small, kGoldenW, kGoldenH, 2);
        std::vector<uint32_t> px(size_t(kGoldenW) * kGoldenH);
        std::memcpy(px.data(), small.data, px.size() * 4);
        for (uint32_t &p : px) {
            p |= 0xFF000000u;
        }
        FreeRaster(&full);
        FreeRaster(&small);
        return px;
    }
    void Golden(const char *name) { goldentest::ExpectGolden(name, Frame(), kGoldenW, kGoldenH, kHere.c_str()); }
    // The frame's 320 x 240 from (x, y) at the screen's own pixels, for what is too small averaged down.
    void CropGolden(const char *name, uint16_t x, uint16_t y)
    {
        CapturePass();
        ASSERT_EQ(shot.size(), size_t(kScreenW) * kScreenH) << "the frame was read back";
        std::vector<uint32_t> px(size_t(kGoldenW) * kGoldenH);
        for (uint32_t row = 0; row < kGoldenH; row++) {
            for (uint32_t col = 0; col < kGoldenW; col++) {
                px[row * kGoldenW + col] = shot[(y + row) * size_t(kScreenW) + x + col] | 0xFF000000u;
            }
        }
        goldentest::ExpectGolden(name, px, kGoldenW, kGoldenH, kHere.c_str());
    }

    static void Capture(t_Handler *)
    {
        if (armed && _PillState.device != nullptr) {
            shot = goldentest::ReadBack(_PillState.device, 0, 0, kScreenW, kScreenH);
        }
    }
    static inline bool armed = false;
    static inline std::vector<uint32_t> shot;
};

// The 4-bit alpha of texel (x, y) of a 64 x 32 DXT3 picture, as 0..255.
uint32_t Dxt3Alpha(const uint8_t *data, uint32_t x, uint32_t y)
{
    const uint8_t *block = data + ((y / 4) * 16 + x / 4) * 16;
    const uint32_t i = (y % 4) * 4 + x % 4;
    const uint32_t nibble = (block[i / 2] >> ((i % 2) * 4)) & 0xF;
    return nibble * 17;
}

TEST_F(HudProgram, TheRaceLooksLikeARace)
{
    screenmode = "1024x768x32,1";
    Run([&] {
        ASSERT_NE(StartRace(), nullptr);
        int16_t size[2] = {};
        GetScreenSize(size);
        ASSERT_EQ(size[0], kScreenW);
        ASSERT_EQ(size[1], kScreenH);
        T_PLAYER *player = Game_GetActivePlayer();
        ASSERT_NE(player, nullptr);
        cCar *car = player->Car;
        ASSERT_NE(car, nullptr);

        // Every racer's snapshot: the car opaque at its middle, the background transparent.
        for (uint32_t i = 0; i < _InGameBase.cars; i++) {
            const T_PLAYER *p = _InGameBase.racers[i].player;
            ASSERT_NE(p, nullptr);
            ASSERT_NE(p->snapshot, nullptr) << "racer " << i;
            ASSERT_EQ(p->snapshot->datasize, 2048u);
            EXPECT_EQ(Dxt3Alpha(p->snapshot->data, 0, 0), 0u) << "racer " << i << ": a corner is background";
            EXPECT_EQ(Dxt3Alpha(p->snapshot->data, 63, 31), 0u) << "racer " << i;
            EXPECT_EQ(Dxt3Alpha(p->snapshot->data, 32, 16), 255u) << "racer " << i << ": the car's middle";
            EXPECT_EQ(std::memcmp(p->snapshot->data, p->fixed.Snapshot, 2048), 0) << "the block holds the picture";
        }

        player->fixed.RaceDisplay |= 0x8000 | 0x4000 | 0x1000 | 0x0400 | 0x0200;
        ASSERT_NE(DriveUntil([car] { return car->racestate.laps > 0 && (Game_GetFlags() & GAME_COUNTDOWN) == 0; },
                             3000, 30),
                  0u);
        Drive(300, 30);
        Golden("hud_racing_golden.tga");

        ASSERT_NE(DriveUntil([car] { return car->IsFinished(); }, 20000, 120), 0u) << "the car finishes its lap";
        T_FINISH_FLASH &flash = _RaceProgress.flash[0];
        ASSERT_EQ(flash.count.load(), 1u);
        ASSERT_NE(DriveUntil([&] { return _InGameBase.gameclock.load() - flash.start.load() >= 400; }, 100), 0u);
        Golden("hud_flash_golden.tga");

        Drive(200, 20);
        EXPECT_EQ(flash.count.load(), 2u) << "the flash is over after 3 s";
        Drive(30, 0);
        Golden("hud_raceover_golden.tga");

        // The end sequence's white at frame 330: alpha 150.
        _InGameBase.endframe = 330;
        Golden("hud_endsequence_golden.tga");
        _InGameBase.endframe = 0;
        Game_ClearFlags(GAME_END_SEQUENCE);

        // The time limit runs out: the letterbox closes in a frame at a time.
        _GameBase.rules.bytes[10] = 1;
        _GameBase.rules.timelimit = 200;
        _InGameBase.timeleft.store(200);
        ASSERT_NE(DriveUntil([] { return _InGameBase.raceover.load() == 1; }, 100), 0u) << "time over";
        for (int i = 0; i < 79; i++) {
            Game_RunDisplayHandlers();
        }
        Golden("hud_timeover_golden.tga");
    });
}

// Game mode 11, the tutorial (no laps, the grid full of computer cars): the first view types
// the game's messages one after the other on a box at the bottom, each standing 100 frames
// complete; the frame pinned (during the countdown) shows the second message being typed.
TEST_F(HudProgram, TheTutorialTypesTheGamesMessages)
{
    screenmode = "1024x768x32,1";
    gametest::RaceChoice tutorial;
    tutorial.gamemode = 11;
    tutorial.laps = 0;
    tutorial.computers = 15;
    Run(tutorial, [&] {
        ASSERT_NE(StartRace(), nullptr);
        Game_EmptyMessages();
        Game_AddMessage("Keep to the racing line.");   // 24 characters: 720 ms
        Game_AddMessage("Lift off before the bend.");
        // 45 frames of 16 ms type the first and 100 hold it; then 10 frames of the second.
        Drive(45 + 100 + 10, 1);
        // Still on the grid: the frame holds the scene as the countdown holds the cars.
        ASSERT_NE(Game_GetFlags() & GAME_COUNTDOWN, 0u);
        CropGolden("hud_tutorial_golden.tga", 0, kScreenH - kGoldenH);
        Game_EmptyMessages();
    });
}

}  // namespace
