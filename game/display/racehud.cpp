// The head-up display of one local player's view, drawn after the view's scene: the race
// panels, the lap panel, the frame statistics, the white flash and the time-over letterbox.
#include "car/car.h"
#include "device/device.h"
#include "car/frontend.h"
#include "car/gameservices.h"
#include "object/body.h"
#include "vision/scene.h"
#include "vision/viewport.h"
#include "exec/log.h"
#include "exec/mtext.h"
#include "game/display/hudprivate.h"
#include "game/frontend/frontend.h"
#include "replay/replay.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/race/progress.h"
#include "game/race/race.h"
#include "game/vehicles/vehicles.h"
#include "intuition/input.h"
#include "intuition/window.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/state.h"
#include "limner/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace hud;

namespace {

// Decides for each frame what is drawn over a player's view, and draws the standings, lap panel,
// radar and dashboard model. Game_DisplayRaceHud is the entry: it tests the race's states in a
// fixed order, and the first special state that applies draws its own screen, if it has one, and
// returns. Only a running race gets as far as the panels, which are then chosen by the rules, the
// game mode and the player's RaceDisplay bits. Panels pass y downwards as they print, so a part
// that is switched off leaves no gap. Frame-to-frame state comes from ViewState.
constexpr uint16_t kTutorialMode = 11;
constexpr float kDashboardYaw = -1.5707964f, kDashboardPitch = 0.15f;   // radians: from the front, a little above
// These are bits of the player's RaceDisplay and can be combined freely; each part tests its own.
constexpr uint16_t RD_FRAME_STATS = 0x0020, RD_RADAR = 0x0200, RD_TIMES = 0x0400, RD_LAP_LIST = 0x0800,
                   RD_LEADERS = 0x1000, RD_LAP_COUNTER = 0x4000, RD_POSITION = 0x8000;

// The local players' force feedback off: no race, time over, the end sequence.
void FeedbackOff()
{
    for (uint16_t i = 0; i < _GameBase.playersinrace && i < GAME_ACTIVE_PLAYERS; ++i) {
        const T_PLAYER *p = _GameBase.activeplayers[i];
        // A slot may lack a player, a car or an input device, and each is checked before the
        // forces are set to zero.
        if (p != nullptr && p->Car != nullptr && p->Car->input.input != nullptr) {
            SetDeviceForceFeedback(p->Car->input.input, 0, 0, 0, 0);
        }
    }
}

// The car's dashboard scene in a viewport of the view's own, seen from its front a little above.
void DrawDashboard(T_HUD_VIEW &state, t_scene *dash, const T_RPOS &v)
{
    if (dash == nullptr) {
        return;
    }
    // A viewport belongs to one scene. When the car's dashboard scene changes, the old viewport is
    // deleted and the remembered rectangle is cleared, so that the new viewport is fitted again.
    if (state.dashboard != nullptr && state.dashboard->scene != dash) {
        DelViewPort(state.dashboard);
        state.dashboard = nullptr;
        state.dashrect = {};
    }
    if (state.dashboard == nullptr) {
        T_VIEWPORT_INIT init{};
        init.scene = dash;
        state.dashboard = NewViewPort(&init);
        if (state.dashboard == nullptr) {
            // Nothing is kept after a failure, so creation is tried again on the next frame.
            return;
        }
        state.dashboard->config->flags &= ~uint32_t(VPF_CLEAR);
        state.dashboard->config->yaw = kDashboardYaw;
        state.dashboard->config->pitch = kDashboardPitch;
    }
    const int16_t w = int16_t(v.w / 3), h = int16_t(v.h / 5);
    // The rectangle is centred and stands 40 design pixels above the bottom. A view of 1200 by 800
    // at scale 1 gives 400 by 160 at (400, 600).
    const T_RPOS r = {int16_t(v.x + (v.w - w) / 2), int16_t(v.y + v.h - h - Game_HudY(40.0f)), w, h};
    // The context is set on every frame and before the fit, so that the fit works with the present
    // rectangle.
    Set3DContextFromRpos(&r, &state.dashboard->context);
    // Fitted once for its rectangle: the fit projects the scene over and over.
    if (r.x != state.dashrect.x || r.y != state.dashrect.y || r.w != state.dashrect.w || r.h != state.dashrect.h) {
        FitViewPort(state.dashboard, 0);
        state.dashrect = r;
    }
    // The view's depth is cleared under it, so that the view's scene does not hide it.
    SetClip(r.x, r.y, int16_t(r.x + r.w), int16_t(r.y + r.h));
    // The clear has to come between the clip and the render: after the render it would come too
    // late to keep the model from being hidden.
    ClearDepthBuffer();
    RenderViewPort(state.dashboard);
    SetClipFullScreen();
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
    // The count itself stands for "not found". If the car is not among the world's cars, self
    // stays at n and Game_ComputeStanding returns false.
    uint32_t self = n;
    for (uint32_t i = 0; i < n; ++i) {
        racers[i] = {cars[i]->driver.distance, PutOut(cars[i])};
        self = cars[i] == car ? i : self;
    }
    T_HUD_STANDING s;
    // This also fails while the car has no lap counted, so neither position nor leaders appear
    // until then.
    if (!Game_ComputeStanding(racers, n, self, car->racestate.laps, &s)) {
        return;
    }
    char text[96];
    if ((player->fixed.RaceDisplay & RD_POSITION) != 0) {
        UseFont(kBigFont);
        // The width is taken from a fixed sample, so the text's left edge stays put when the
        // position changes, for example from 9 to 10.
        std::snprintf(text, sizeof text, "%s 16/16", Text(141));
        const int16_t left = int16_t(x - GetStringWidth(text) - Game_HudX(10.0f));
        std::snprintf(text, sizeof text, "%s %ld", Text(141), long(s.position));
        PrintOutlinedAt(text, left, y, kWhite);
        // The right and bottom edges are measured while the big font is still active; after the
        // switch below they would be those of the small one.
        const int16_t right = int16_t(left + GetStringWidth(text)), bottom = int16_t(y + GetActiveFontHeight());
        UseFont(kSmallFont);
        std::snprintf(text, sizeof text, "/%ld", long(s.field));
        // Both texts share their bottom line.
        PrintOutlinedAt(text, int16_t(right + Game_HudX(7.0f)), int16_t(bottom - GetActiveFontHeight()), kWhite);
        y = int16_t(bottom + Game_HudY(20.0f));
    }
    if ((player->fixed.RaceDisplay & RD_LEADERS) != 0 && n > 1) {
        // The lines first: the list is right-aligned on the longest.
        struct Line { char text[64]; uint32_t colour; } lines[6];
        // Six lines are just enough: the heading, up to three leaders, the car ahead and the car
        // behind. Another kind of line needs a larger array.
        uint32_t count = 0;
        UseFont(kMenuFont);
        std::snprintf(lines[count].text, sizeof lines[0].text, "%s", Text(514));
        lines[count++].colour = kWhite;
        for (int32_t rank = 0; rank < 3 && s.leaders[rank] >= 0; ++rank) {
            const cCar *leader = cars[s.leaders[rank]];
            if (leader == car) {
                // The own line shows the position from the standing, which leaves out cars put
                // out, while the other lines show their slot in the leaders list.
                std::snprintf(lines[count].text, sizeof lines[0].text, "%d  %s", int(s.position), Text(180));
            } else {
                std::snprintf(lines[count].text, sizeof lines[0].text, "%d  %lu m", int(rank + 1),
                              static_cast<unsigned long>(std::abs(leader->driver.distance - car->driver.distance)));
            }
            lines[count++].colour = leader == car ? kGreen : kWhite;
        }
        // A position above 1 means that at least one car still in the race is ahead, so the gap
        // has a car to refer to.
        if (s.position > 1) {
            std::snprintf(lines[count].text, sizeof lines[0].text, "%s %lu m", Text(517), static_cast<unsigned long>(s.ahead));
            lines[count++].colour = kWhite;
        }
        // The car behind is listed only after it has a lap counted itself. Its gap is stored as a
        // negative number, hence the sign change when it is printed.
        if (s.carbehind >= 0 && cars[s.carbehind]->racestate.laps > 0 && s.position < s.field) {
            std::snprintf(lines[count].text, sizeof lines[0].text, "%s %lu m", Text(518),
                          static_cast<unsigned long>(-s.behind));
            lines[count++].colour = kYellow;
        }
        int16_t widest = 0;
        for (uint32_t i = 0; i < count; ++i) {
            widest = std::max<int16_t>(widest, int16_t(GetStringWidth(lines[i].text)));
        }
        // Right-aligned as a block: all lines start at the same x, set by the widest one, 10
        // design pixels from the edge.
        const int16_t left = int16_t(x - widest - Game_HudX(10.0f));
        for (uint32_t i = 0; i < count; ++i) {
            PrintOutlinedAt(lines[i].text, left, y, lines[i].colour);
            y = int16_t(y + GetActiveFontHeight());
        }
    }
}

void Game_PrintRaceTime(uint32_t time, int16_t x, int16_t y)
{
    char text[32];
    Game_FormatRaceTime(int32_t(time), text);
    // The colour is whatever the console has at the time, so callers set it first or inherit it
    // from the text printed before.
    PrintOutlinedAt(text, x, y, _FontBase.colour);
}

void Game_DisplayLapPanel(cCar *car, int16_t x, int16_t y, int16_t bottom)
{
    const T_PLAYER *player = CarPlayer(car);
    // A car that finished without a counted lap has nothing to list, and a paused game hides the
    // panel.
    if (player == nullptr || (car->IsFinished() && car->racestate.laps == 0) || Game_IsPaused() != 0) {
        return;
    }
    const uint16_t flags = player->fixed.RaceDisplay;
    const uint16_t mode = _GameBase.GameMode;
    const uint32_t run = _InGameBase.runmode;
    const T_TABLE &laps = car->racestate.laptable;
    const auto *entries = reinterpret_cast<const T_LAP_ENTRY *>(laps.data);
    // The table's count is used only when it has data, so the loops and the last-lap access below
    // can rely on entries when completed is above 0.
    const uint32_t completed = entries != nullptr ? laps.used : 0;
    char text[64];
    if ((flags & RD_LAP_COUNTER) != 0 && mode >= 1 && mode <= 7 && run >= RUNMODE_FREE && !car->IsFinished()) {
        UseFont(kBigFont);
        if (run == RUNMODE_RACE) {
            // Before the first lap is counted the panel already shows lap 1.
            const uint32_t lap = car->racestate.laps > 0 ? car->racestate.laps : 1;
            std::snprintf(text, sizeof text, "%s %u", Text(14), unsigned(lap));
            PrintOutlinedAt(text, x, y, kWhite);
            // Taken in the big font before the switch, because the small lap total is placed from
            // these edges.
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
    const int16_t indent = int16_t(x + Game_HudX(20.0f));
    if ((flags & RD_TIMES) != 0 && run == RUNMODE_RACE && mode >= 1 && mode <= 7) {
        const int16_t line = int16_t(GetActiveFontHeight() + Game_HudY(20.0f));
        PrintOutlinedAt(Text(226), x, y, kWhite);
        y = int16_t(y + line);
        Game_PrintRaceTime(car->racestate.GetRaceTime(), indent, y);
        y = int16_t(y + line);
        // RACE_NO_TIME is the starting minimum; if no lap has been completed it stays, and the
        // best-lap rows are skipped without leaving a gap.
        uint32_t best = RACE_NO_TIME;
        for (uint32_t i = 0; i < completed; ++i) {
            best = std::min(best, entries[i].time);
        }
        if (best != RACE_NO_TIME) {
            PrintOutlinedAt(Text(40), x, y, kWhite);
            y = int16_t(y + line);
            Game_PrintRaceTime(best, indent, y);
            y = int16_t(y + line);
        }
        if (!car->IsFinished()) {
            PrintOutlinedAt(Text(527), x, y, kWhite);
            y = int16_t(y + line);
            if (completed > 0) {
                SetConsoleColour(kYellow);
                Game_PrintRaceTime(entries[completed - 1].time, indent, y);
            }
            // The row is stepped over even when there is no last lap yet, so the lines below do
            // not jump when the first time arrives.
            y = int16_t(y + line);
        }
    }
    if ((flags & RD_LAP_LIST) != 0 && car->racestate.laps >= 2 && completed > 0) {
        const int16_t line = int16_t(GetActiveFontHeight() + Game_HudY(4.0f));
        PrintOutlinedAt(Text(car->IsFinished() ? 137 : 138), x, y, kWhite);
        y = int16_t(y + line);
        // The most recent first; the oldest go when the list would run below the view.
        for (uint32_t i = completed; i-- > 0 && y + line <= bottom;) {
            // A row is printed only if it fits whole. With y 900, a line of 30 and bottom 1000,
            // three laps are shown, since a fourth would end at 1020.
            std::snprintf(text, sizeof text, "%u", unsigned(entries[i].lap));
            PrintOutlinedAt(text, x, y, kWhite);
            SetConsoleColour(kWhite);
            Game_PrintRaceTime(entries[i].time, indent, y);
            y = int16_t(y + line);
        }
    }
}

void Game_DisplayRadar(t_Window *window, cCar *car)
{
    const T_GAME_MAP_BOX &map = _InGameBase.map;
    const T_GAME_LAYOUT &layout = _GameBase.layout;
    // The sizes are divisors further down, so a map or texture with a zero side is treated like a
    // missing one.
    if (window == nullptr || map.texture == nullptr || map.size[0] == 0 || map.size[1] == 0 ||
        map.texture->width == 0 || map.texture->height == 0) {
        T_HUD_VIEW &state = ViewState(ViewOf(window));
        // The flag sits in the view's record, so the message comes once per view and again after
        // the record has been started afresh.
        if (!state.radarlogged) {
            state.radarlogged = true;
            myprintf(1, "Game_DisplayRadar: the level has no radar map; the radar is left out");
        }
        return;
    }
    // The ground is x and y (z is up): a world longer along y than along x is drawn a quarter turn round.
    const bool turned = map.size[1] >= map.size[0];
    const float h = layout.radarsize[1];
    // The height comes from the layout and the width follows the texture's proportions: a 512 by
    // 1024 map at height 200 is 100 wide.
    const float w = h * float(map.texture->width) / float(map.texture->height);
    const float x = layout.radarpos[0], y = layout.radarpos[1];
    // Tinted by the radar colour, its alpha blending the map over the view.
    const uint32_t tint = layout.radarcolour != 0 ? layout.radarcolour : kWhite;
    SetDrawingMode(DM_ITERTEXALPHA);
    SetTextureConstantColour(tint);
    if (turned) {
        // The position passed here is the centre. After the quarter turn the map covers h across
        // and w down, which is why the halves are swapped.
        DrawTextureRotated(map.texture, x + h / 2, y + w / 2, 1.5707964f, w, h);
    } else {
        DrawTextureScaled(map.texture, x, y, w, h);
    }
    // The constant colour has to go back to white, or it would tint textures drawn later.
    SetTextureConstantColour(kWhite);
    SetDefaultDrawingMode();
    cCar *cars[GAME_RACERS];
    const t_scene *scene = _GameBase.level.scene;
    const uint32_t n = Game_GetWorldCars(scene != nullptr ? scene->dynamics : nullptr, cars, GAME_RACERS);
    for (uint32_t i = 0; i < n; ++i) {
        if (cars[i]->body == nullptr) {
            continue;
        }
        const fvector &p = cars[i]->body->position;
        // The map's position is its centre, so half the size is taken off to count from its edge.
        // With centre 0, size 1000 and p.x 250, u is 0.75. Cars outside the map get values below 0
        // or above 1 and are not held back.
        const float u = (p.x - (map.position[0] - float(map.size[0]) / 2)) / float(map.size[0]);
        const float t = (p.y - (map.position[1] - float(map.size[1]) / 2)) / float(map.size[1]);
        // Kind 0 is the viewed car and kind 2 a car that is both finished and put out; the rest
        // are kind 1. The kind selects size and colour from the layout.
        const uint32_t kind = cars[i] == car ? 0 : (cars[i]->IsFinished() && PutOut(cars[i])) ? 2 : 1;
        // The map's rows run along y as the world's: v down the bitmap.
        const float dx = turned ? x + (1.0f - t) * h : x + u * w, dy = turned ? y + u * w : y + t * h;
        // On a turned map u runs down and t runs from right to left. With h 200, w 100, u 0.75 and
        // t 0.25 the dot lies 150 across and 75 down. A size that is not positive becomes 2.
        DrawDisc(int16_t(dx), int16_t(dy), uint16_t(layout.dotsize[kind] > 0 ? layout.dotsize[kind] : 2),
                 layout.dotcolour[kind], 8);
    }
}

void Game_DisplayRaceHud(t_Window *window, cCar *car)
{
    if (window == nullptr || car == nullptr || car->body == nullptr) {
        return;
    }
    const T_RPOS &v = window->user;
    const uint32_t view = ViewOf(window);
    T_HUD_VIEW &state = ViewState(view);
    UseFont(kSmallFont);
    // 1. No race.
    if (_InGameBase.runmode == RUNMODE_PRESENTATION) {
        // Forces set earlier would otherwise go on in the device, so the states that end driving
        // switch them off before returning.
        FeedbackOff();
        return;
    }
    // 2. Time over.
    if (_InGameBase.raceover.load(std::memory_order_acquire) != 0) {
        Game_DisplayTimeOver(&v);
        FeedbackOff();
        return;
    }
    // Reached only while the race is not over, so the next time-over starts counting from 0.
    state.timeover = 0;
    // 3. Pause, or a demo.
    if (Game_IsPaused() != 0 || _InGameBase.runmode == RUNMODE_DEMO) {
        return;
    }
    const T_PLAYER *player = CarPlayer(car);
    // 4. A replay watched.
    const t_Replay *replay = _RaceRun.levelreplay;
    if (replay != nullptr && replay->mode == REPLAY_MODE_PLAY) {
        // A replay gets only the ticker and, for a finished car, the race-over display; the panels
        // below are not reached.
        Game_DisplayFinishersTicker(view, &v);
        if (car->IsFinished()) {
            Game_DisplayRaceOver(view, &v, player);
        }
        return;
    }
    // 5. The end sequence.
    if (_InGameBase.endframe != 0) {
        Game_DisplayEndSequence(window);
        FeedbackOff();
        return;
    }
    // 6. The level's own display.
    if (_InGameBase.customlevelinit != nullptr) {
        // Called on each frame that gets this far, before the panels, so what it draws lies
        // beneath them.
        _InGameBase.customlevelinit(0);
    }
    // Without a player no bits are set, so the radar and the frame statistics stay off.
    const uint16_t flags = player != nullptr ? player->fixed.RaceDisplay : 0;
    const uint16_t mode = _GameBase.GameMode;
    const bool racepanel = Rule(RULE_RACE_PANEL);
    // 7. The race panels.
    if (!car->IsFinished()) {
        if (racepanel && mode >= 1 && mode <= 7) {
            // The right edge of the view is passed as x, because this panel measures its text and
            // places it to the left of that edge.
            Game_DisplayRacePosition(car, int16_t(v.x + v.w), v.y);
        }
        if (mode == 9) {
            Game_DisplayOnlineBanner(view, &v);
        }
        const int16_t px = v.x, py = int16_t(v.y + 12);
        if (Rule(hud::RULE_TIME_LIMIT)) {
            Game_DisplayTimeLeftPanel(&v, px, py);
            Game_DisplayDistancePanel(&v, car, py);
        }
        if (Rule(RULE_GAP_PANEL)) {
            Game_DisplayGapPanel(&v, car, px, py);
            Game_DisplayDistancePanel(&v, car, py);
        }
        if ((flags & RD_RADAR) != 0) {
            Game_DisplayRadar(window, car);
        }
        // The car's message by kind, in the visible half of its blink.
        static constexpr uint32_t kMessageTexts[] = {49, 50, 40, 513, 48};
        // The test for a message below 5 guards the table, which has five entries, so a new kind
        // needs both changed. Text shows while the blink value is above 128.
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
            // The big font is put back to the small one here, so what follows does not start with
            // it.
            UseFont(kSmallFont);
        }
    }
    // 8. The lap panel.
    if (mode < 10 && racepanel) {
        // This stands outside the block for unfinished cars because the panel handles finished
        // ones itself. It starts halfway down the view and may fill it to the bottom.
        Game_DisplayLapPanel(car, int16_t(v.x + Game_HudX(10.0f)), int16_t(v.y + v.h / 2), int16_t(v.y + v.h));
    }
    // 9. The finishers.
    Game_DisplayFinishersTicker(view, &v);
    if (car->IsFinished()) {
        Game_DisplayRaceOver(view, &v, player);
    }
    // The tutorial's car never finishes (no laps): its messages stand where the race-over texts would.
    if (mode == kTutorialMode && view == 0 && !IsInputBlocked()) {
        Game_DisplayTutorialMessages(view, &v);
    }
    // 10. The frame statistics.
    if ((flags & RD_FRAME_STATS) != 0) {
        UseFont(kSmallFont);
        Game_DrawFrameStats(&v);
    }
    // 11. The white flash at the finish.
    T_FINISH_FLASH &flash = _RaceProgress.flash[view];
    // A count of 1 means the flash is running. It is read with acquire before the start time, so
    // the relaxed load of the start cannot be moved ahead of it.
    if (flash.count.load(std::memory_order_acquire) == 1) {
        const uint32_t t = _InGameBase.gameclock.load(std::memory_order_relaxed) - flash.start.load(std::memory_order_relaxed);
        const int32_t alpha = Game_FlashAlpha(t);
        if (alpha < 0) {
            // Moving the count to 2 ends the flash, as this branch runs only at 1. Between 1275
            // and 2999 ms alpha is 0, so nothing is drawn but the count stays.
            flash.count.store(2, std::memory_order_release);
        } else if (alpha > 0) {
            SetDrawingMode(DM_ITERALPHA);
            // Alpha goes into the top byte over white: 500 ms gives 155, which is 0x9BFFFFFF.
            DrawRectangle(v.x, v.y, v.w, v.h, (uint32_t(alpha) << 24) | 0x00FFFFFFu);
            SetDefaultDrawingMode();
        }
    }
    // 12. The dashboard model over the bottom middle of the view, on a depth of its own.
    const T_XGAME_HANDLER *handler = _InGameBase.handlers[view];
    if (!car->IsFinished() && mode < 10 && handler != nullptr && handler->viewmode != 1) {
        // The model comes last because it clears depth inside its rectangle; a null scene is
        // turned away by DrawDashboard.
        DrawDashboard(state, car->cardisplay.dashscene, v);
    }
}
