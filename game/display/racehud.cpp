// The head-up display of one local player's view, drawn after the view's scene: the race
// panels, the lap panel, the frame statistics, the white flash and the time-over letterbox.
#include "car/car.h"
#include "car/frontend.h"
#include "car/gameservices.h"
#include "object/body.h"
#include "vision/scene.h"
#include "exec/mtext.h"
#include "game/display/display.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/race/progress.h"
#include "game/race/race.h"
#include "game/vehicles/vehicles.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The game resource script's fonts in its order.
constexpr uint32_t kMenuFont = 0, kSmallFont = 3, kBigFont = 5;
constexpr uint16_t RD_FRAME_STATS = 0x0020, RD_RADAR = 0x0200, RD_TIMES = 0x0400, RD_LEADERS = 0x1000,
                   RD_LAP_COUNTER = 0x4000, RD_POSITION = 0x8000;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kYellow = 0xFFFFFF00u;
constexpr uint32_t kLetterbox = 0xFE000000u;

uint32_t TimeOverFrames = 0;   // frames since the time ran out

const char *Text(uint32_t id)
{
    const char *text = _GameBase.apptexts != nullptr ? GetFieldInMText(_GameBase.apptexts, id) : nullptr;
    return text != nullptr ? text : "";
}

void UseFont(uint32_t index)
{
    if (_GameBase.fonts[index] != nullptr) {
        _FontBase.active = _GameBase.fonts[index];
    }
}

void PrintAt(const char *text, int16_t x, int16_t y, uint32_t colour)
{
    SetConsoleColour(colour);
    SetConsoleXY(x, y);
    Print("%s", text);
}

void PrintOutlinedAt(const char *text, int16_t x, int16_t y, uint32_t colour)
{
    SetConsoleColour(colour);
    SetConsoleXY(x, y);
    const int16_t d = Game_HudX(2.0f);
    Game_PrintTextOutlined(text, d, d);
}

T_PLAYER *CarPlayer(const cCar *car)
{
    for (uint32_t i = 0; i < _InGameBase.cars && i < GAME_RACERS; ++i) {
        if (_InGameBase.racers[i].car == car) {
            return _InGameBase.racers[i].player;
        }
    }
    return nullptr;
}

bool PutOut(const cCar *car)
{
    return car->input.controltype == CONTROL_HALT;
}

}  // namespace

void Game_DisplayRacePosition(cCar *car, int16_t x, int16_t y)
{
    const T_PLAYER *player = CarPlayer(car);
    if (player == nullptr || _InGameBase.runmode != RUNMODE_RACE) {
        return;
    }
    cCar *cars[GAME_RACERS];
    const t_scene *scene = _GameBase.level.scene;
    const uint32_t n = Game_GetWorldCars(scene != nullptr ? scene->dynamics : nullptr, cars, GAME_RACERS);
    T_HUD_RACER racers[GAME_RACERS];
    uint32_t self = n;
    for (uint32_t i = 0; i < n; ++i) {
        racers[i] = {cars[i]->driver.distance, PutOut(cars[i])};
        self = cars[i] == car ? i : self;
    }
    T_HUD_STANDING s;
    if (!Game_ComputeStanding(racers, n, self, car->racestate.laps, &s)) {
        return;
    }
    char text[96];
    if ((player->fixed.RaceDisplay & RD_POSITION) != 0) {
        UseFont(kBigFont);
        std::snprintf(text, sizeof text, "%s 16/16", Text(141));
        const int16_t left = int16_t(x - GetStringWidth(text) - Game_HudX(10.0f));
        std::snprintf(text, sizeof text, "%s %ld", Text(141), long(s.position));
        PrintOutlinedAt(text, left, y, kWhite);
        const int16_t right = int16_t(left + GetStringWidth(text)), bottom = int16_t(y + GetActiveFontHeight());
        UseFont(kSmallFont);
        std::snprintf(text, sizeof text, "/%ld", long(s.field));
        // Both texts share their bottom line.
        PrintOutlinedAt(text, int16_t(right + Game_HudX(7.0f)), int16_t(bottom - GetActiveFontHeight()), kWhite);
        y = int16_t(bottom + Game_HudY(20.0f));
    }
    if ((player->fixed.RaceDisplay & RD_LEADERS) != 0 && n > 1) {
        UseFont(kMenuFont);
        const int16_t left = int16_t(x - Game_HudX(240.0f));
        PrintOutlinedAt(Text(514), left, y, kWhite);
        for (int32_t rank = 0; rank < 3 && s.leaders[rank] >= 0; ++rank) {
            y = int16_t(y + GetActiveFontHeight());
            const cCar *leader = cars[s.leaders[rank]];
            if (leader == car) {
                std::snprintf(text, sizeof text, "%d  %s", int(s.position), Text(180));
            } else {
                std::snprintf(text, sizeof text, "%d  %lu m", int(rank + 1),
                              static_cast<unsigned long>(std::abs(leader->driver.distance - car->driver.distance)));
            }
            PrintOutlinedAt(text, left, y, leader == car ? kGreen : kWhite);
        }
        if (s.position > 1) {
            y = int16_t(y + GetActiveFontHeight());
            std::snprintf(text, sizeof text, "%s %lu m", Text(517), static_cast<unsigned long>(s.ahead));
            PrintOutlinedAt(text, left, y, kWhite);
        }
        if (s.carbehind >= 0 && cars[s.carbehind]->racestate.laps > 0 && s.position < s.field) {
            y = int16_t(y + GetActiveFontHeight());
            std::snprintf(text, sizeof text, "%s %lu m", Text(518), static_cast<unsigned long>(-s.behind));
            PrintOutlinedAt(text, left, y, kYellow);
        }
    }
}

void Game_PrintRaceTime(uint32_t time, int16_t x, int16_t y)
{
    char text[32];
    Game_FormatRaceTime(int32_t(time), text);
    PrintOutlinedAt(text, x, y, _FontBase.colour);
}

void Game_DisplayLapPanel(cCar *car, int16_t x, int16_t y, int16_t bottom)
{
    const T_PLAYER *player = CarPlayer(car);
    if (player == nullptr || (car->IsFinished() && car->racestate.laps == 0)) {
        return;
    }
    const uint16_t flags = player->fixed.RaceDisplay;
    const uint16_t mode = _GameBase.GameMode;
    const uint32_t run = _InGameBase.runmode;
    char text[64];
    if ((flags & RD_LAP_COUNTER) != 0 && mode >= 1 && mode <= 7 && run >= RUNMODE_FREE && !car->IsFinished()) {
        UseFont(kBigFont);
        if (run == RUNMODE_RACE) {
            const uint32_t lap = car->racestate.laps > 0 ? car->racestate.laps : 1;
            std::snprintf(text, sizeof text, "%s %u", Text(14), unsigned(lap));
            PrintOutlinedAt(text, x, y, kWhite);
            const int16_t right = int16_t(x + GetStringWidth(text)), low = int16_t(y + GetActiveFontHeight());
            UseFont(kSmallFont);
            std::snprintf(text, sizeof text, "/%u", unsigned(_GameBase.laps));
            PrintOutlinedAt(text, int16_t(right + Game_HudX(5.0f)),
                            int16_t(low - Game_HudY(10.0f) - GetActiveFontHeight()), kWhite);
            y = int16_t(low + Game_HudY(20.0f));
        } else {
            PrintOutlinedAt(Text(run == RUNMODE_FREE ? 63 : 242), x, y, kWhite);
            y = int16_t(y + GetActiveFontHeight() + Game_HudY(20.0f));
        }
    }
    UseFont(kSmallFont);
    if ((flags & RD_TIMES) != 0 && run == RUNMODE_RACE && mode >= 1 && mode <= 7) {
        const int16_t indent = int16_t(x + Game_HudX(20.0f)), line = int16_t(GetActiveFontHeight() + Game_HudY(20.0f));
        PrintOutlinedAt(Text(226), x, y, kWhite);
        y = int16_t(y + line);
        SetConsoleColour(kWhite);
        Game_PrintRaceTime(car->racestate.GetRaceTime(), indent, y);
        y = int16_t(y + line);
        if (car->racestate.laptime != RACE_NO_TIME && car->racestate.laps > 1) {
            PrintOutlinedAt(Text(40), x, y, kWhite);
            y = int16_t(y + line);
            SetConsoleColour(kWhite);
            Game_PrintRaceTime(car->racestate.laptime, indent, y);
            y = int16_t(y + line);
        }
    }
}

void Game_DisplayTimeOver(const T_RPOS *area)
{
    const int16_t most = Game_HudY(240.0f);
    TimeOverFrames = TimeOverFrames < uint32_t(most) ? TimeOverFrames + 1 : uint32_t(most);
    const int16_t h = int16_t(TimeOverFrames);
    SetDrawingMode(DM_ITERALPHA);
    DrawRectangle(area->x, area->y, area->w, h, kLetterbox);
    DrawRectangle(area->x, int16_t(area->y + area->h - h), area->w, h, kLetterbox);
    SetDefaultDrawingMode();
    const uint32_t alpha = most > 0 ? std::min<uint32_t>(255, uint32_t(h) * 255 / uint32_t(most)) : 255;
    UseFont(kMenuFont);
    const uint32_t colour = (alpha << 24) | 0x00FFFFFFu;
    const char *top = Text(488);
    PrintAt(top, int16_t(area->x + (area->w - GetStringWidth(top)) / 2),
            int16_t(area->y + h - Game_HudY(5.0f) - GetActiveFontHeight()), colour);
}

void Game_DisplayRadar(t_Window *window, cCar *car)
{
    const T_GAME_MAP_BOX &map = _InGameBase.map;
    const T_GAME_LAYOUT &layout = _GameBase.layout;
    if (window == nullptr || map.texture == nullptr || map.size[0] == 0 || map.size[2] == 0 ||
        map.texture->width == 0 || map.texture->height == 0) {
        return;
    }
    // A world longer along z than along x is drawn a quarter turn round.
    const bool turned = map.size[2] >= map.size[0];
    const float h = layout.radarsize[1];
    const float w = h * float(map.texture->width) / float(map.texture->height);
    const float x = layout.radarpos[0], y = layout.radarpos[1];
    if (turned) {
        DrawTextureRotated(map.texture, x + h / 2, y + w / 2, 1.5707964f, w, h);
    } else {
        DrawTextureScaled(map.texture, x, y, w, h);
    }
    cCar *cars[GAME_RACERS];
    const t_scene *scene = _GameBase.level.scene;
    const uint32_t n = Game_GetWorldCars(scene != nullptr ? scene->dynamics : nullptr, cars, GAME_RACERS);
    for (uint32_t i = 0; i < n; ++i) {
        if (cars[i]->body == nullptr) {
            continue;
        }
        const fvector &p = cars[i]->body->position;
        const float u = (p.x - (map.position[0] - float(map.size[0]) / 2)) / float(map.size[0]);
        const float t = (p.z - (map.position[2] - float(map.size[2]) / 2)) / float(map.size[2]);
        const uint32_t kind = cars[i] == car ? 0 : (cars[i]->IsFinished() && PutOut(cars[i])) ? 2 : 1;
        const float dx = turned ? x + (1.0f - t) * h : x + u * w, dy = turned ? y + u * w : y + (1.0f - t) * h;
        DrawDisc(int16_t(dx), int16_t(dy), uint16_t(layout.dotsize[kind] > 0 ? layout.dotsize[kind] : 2),
                 layout.dotcolour[kind], 8);
    }
}

void Game_DisplayRaceHud(t_Window *window, cCar *car)
{
    if (window == nullptr || car == nullptr) {
        return;
    }
    const T_RPOS &v = window->user;
    UseFont(kSmallFont);
    if (_InGameBase.runmode == RUNMODE_PRESENTATION) {
        return;
    }
    if (_InGameBase.raceover.load(std::memory_order_acquire) == 1) {
        Game_DisplayTimeOver(&v);
        return;
    }
    TimeOverFrames = 0;
    if (Game_IsPaused() != 0 || _InGameBase.runmode == RUNMODE_DEMO) {
        return;
    }
    if (_InGameBase.customlevelinit != nullptr) {
        _InGameBase.customlevelinit(0);
    }
    const T_PLAYER *player = CarPlayer(car);
    const uint16_t flags = player != nullptr ? player->fixed.RaceDisplay : 0;
    const uint16_t mode = _GameBase.GameMode;
    if (!car->IsFinished()) {
        if (mode >= 1 && mode <= 7) {
            Game_DisplayRacePosition(car, int16_t(v.x + v.w), v.y);
        }
        if ((flags & RD_RADAR) != 0) {
            Game_DisplayRadar(window, car);
        }
        // The car's message by kind, in the visible half of its blink.
        static constexpr uint32_t kMessageTexts[] = {49, 50, 40, 513, 48};
        if (car->hud.messagetimer > 0 && car->hud.messageblink > 128 && car->hud.message < 5) {
            UseFont(kSmallFont);
            Game_PrintCentredShadowed(Text(kMessageTexts[car->hud.message]), int16_t(v.x + v.w / 2),
                                      int16_t(v.y + Game_HudX(160.0f)), kRed);
        }
        if (mode == 2 && car->racestate.laps > 0) {
            uint32_t colour = 0;
            char text[16];
            std::snprintf(text, sizeof text, "%lu",
                          static_cast<unsigned long>(
                              Game_ArcadeSeconds(_InGameBase.timeleft.load(std::memory_order_relaxed), &colour)));
            UseFont(kBigFont);
            Game_PrintCentredShadowed(text, int16_t(v.x + v.w / 2), int16_t(v.y + 200), colour);
            UseFont(kSmallFont);
        }
    }
    if (mode < 10) {
        Game_DisplayLapPanel(car, int16_t(v.x + Game_HudX(10.0f)), int16_t(v.y + v.h / 2), int16_t(v.y + v.h));
    }
    if ((flags & RD_FRAME_STATS) != 0) {
        UseFont(kSmallFont);
        Game_DrawFrameStats(&v);
    }
    uint32_t view = 0;
    for (uint32_t i = 0; i < GAME_VIEWS; ++i) {
        const T_XGAME_HANDLER *h = _InGameBase.handlers[i];
        view = h != nullptr && h->window == window ? i : view;
    }
    T_FINISH_FLASH &flash = _RaceProgress.flash[view];
    if (flash.count.load(std::memory_order_acquire) == 1) {
        const uint32_t t = _InGameBase.gameclock.load(std::memory_order_relaxed) - flash.start.load(std::memory_order_relaxed);
        const int32_t alpha = Game_FlashAlpha(t);
        if (alpha < 0) {
            flash.count.store(2, std::memory_order_release);
        } else if (alpha > 0) {
            SetDrawingMode(DM_ITERALPHA);
            DrawRectangle(v.x, v.y, v.w, v.h, (uint32_t(alpha) << 24) | 0x00FFFFFFu);
            SetDefaultDrawingMode();
        }
    }
}
