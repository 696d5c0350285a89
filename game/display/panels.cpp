// The display's bands and optional panels: the finishers ticker, the online banner, and the
// time-left, distance and gap panels framed by the first view's rear mirror.
#include "car/frontend.h"
#include "exec/strings.h"
#include "exec/time.h"
#include "game/display/hudprivate.h"
#include "game/online/onlinerace.h"
#include "game/players/players.h"
#include "game/race/progress.h"
#include "game/race/race.h"
#include "game/vehicles/vehicles.h"
#include "limner/clip.h"
#include "limner/drawbuffer.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "track/track.h"
#include "vision/scene.h"
#include "vision/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace hud;

namespace {

// Draws the moving text bands and the framed panels of a view, and keeps the record each view
// needs from frame to frame. ViewState hands out that record and starts it again when the view's
// handler has changed; the ticker and the banner move their offsets in it on each drawn frame. The
// time-left, distance and gap panels take their boxes from PanelFrame, so they line up with the
// mirror. Text is measured in the active font, so UseFont has to come before heights and widths
// are read.
constexpr uint32_t kTickerBand = 0x40000000u;
constexpr float kTickerSpeed = 0.00025f;     // pixels per µs of the last frame, times Sx
constexpr uint32_t kPanelLeft = 0x80000000u, kPanelRight = 0x40000000u;
constexpr uint32_t kDistanceLeft = 0x80404040u, kDistanceRight = 0xFF404040u;
constexpr uint32_t kBannerBox = 0xC0000000u;
constexpr int32_t kBannerStep = 16;          // pixels a frame
constexpr uint32_t kBannerPasses = 3;
constexpr int16_t kCountBoxWidth = 128;      // pixels from the view's right edge

// The text with its one %s taken by the word: a text from a file is never a printf format.
void FillText(const char *format, const char *word, char *out, size_t size)
{
    // The word replaces the first %s: "Lap %s!" with "1:23" gives "Lap 1:23!". A format without
    // one gets the word appended after a space. Output that is too long is cut to the buffer's
    // size.
    const char *s = std::strstr(format, "%s");
    if (s == nullptr) {
        std::snprintf(out, size, "%s %s", format, word);
        return;
    }
    std::snprintf(out, size, "%.*s%s%s", int(s - format), format, word, s + 2);
}

// Each record owns its dashboard viewport, which FreeView deletes; overwriting a record in any
// other way would leak it.
T_HUD_VIEW gViews[GAME_VIEWS];

// The rear mirror of the first view frames the panels; the view's top strip when it has none.
T_RPOS PanelFrame(const T_RPOS &area)
{
    // The frame comes from view 0 whichever view's area is passed in; the area matters only for
    // the fallback.
    const T_XGAME_HANDLER *view = _InGameBase.handlers[0];
    const t_Window *mirror = view != nullptr ? view->mirrors[0] : nullptr;
    if (mirror != nullptr && IsWindow(const_cast<t_Window *>(mirror))) {
        return mirror->pos;
    }
    // The fallback is the middle third of the top: an area 1920 wide at x 0 gives a frame from 640
    // to 1280.
    const int16_t w = int16_t(area.w / 3);
    return T_RPOS{int16_t(area.x + w), area.y, w, Game_HudY(120.0f)};
}

// The text width of a finisher's entry: "1st." and the name, with the snapshot between.
int16_t EntryWidth(const char *place, const T_PLAYER *player, int16_t line, int16_t picture)
{
    const char *name = player->Name.text != nullptr ? player->Name.text : "";
    // This sum must match the steps by which Game_DisplayFinishersTicker places the parts, or an
    // entry would be changed too early or too late. Each gap is half a line, rounded down.
    return int16_t(GetStringWidth(place) + line / 2 + picture + line / 2 + GetStringWidth(name));
}

int16_t SnapshotWidth(const T_PLAYER *player, int16_t line)
{
    const T_TEXTURE *t = player->snapshot;
    // The picture is scaled to the line height with its proportions kept: 64 by 32 on a 20 pixel
    // line is 40 wide. A missing picture or one of height 0 takes no room.
    return t != nullptr && t->height > 0 ? int16_t(line * t->width / t->height) : 0;
}

}  // namespace

namespace hud {

uint32_t ViewOf(const t_Window *window)
{
    for (uint32_t i = 0; i < GAME_VIEWS; ++i) {
        const T_XGAME_HANDLER *h = _InGameBase.handlers[i];
        if (h != nullptr && h->window == window) {
            return i;
        }
    }
    // A window that matches no view therefore shares the record of view 0.
    return 0;
}

T_HUD_VIEW &ViewState(uint32_t view)
{
    view = view < GAME_VIEWS ? view : 0;
    T_HUD_VIEW &state = gViews[view];
    // A view of another race starts afresh.
    if (state.handler != _InGameBase.handlers[view]) {
        // The old dashboard viewport is released before the record takes the new handler. Setting
        // the ticker's clock to the present makes its first step measure from now and not from the
        // start of the game clock.
        FreeView(state);
        state.handler = _InGameBase.handlers[view];
        state.tickerclock = _InGameBase.gameclock.load(std::memory_order_relaxed);
    }
    return state;
}

void FreeView(T_HUD_VIEW &state)
{
    if (state.dashboard != nullptr) {
        DelViewPort(state.dashboard);
    }
    // Clearing the whole record also drops the pointer just deleted, and a null handler makes the
    // next ViewState call start afresh as soon as the view has a handler.
    state = T_HUD_VIEW{};
}

void FreeViews()
{
    for (T_HUD_VIEW &state : gViews) {
        FreeView(state);
    }
}

}  // namespace hud

void Game_DisplayFinishersTicker(uint32_t view, const T_RPOS *area)
{
    const uint32_t finishers = std::min<uint32_t>(Game_GetFinishCount(), GAME_FINISH_SLOTS);
    T_HUD_VIEW &state = ViewState(view);
    // The last frame's duration on the game clock: the same in a replay of the race.
    const uint32_t now = _InGameBase.gameclock.load(std::memory_order_relaxed);
    const uint32_t us = (now - state.tickerclock) * 1000u;
    // The clock is stored before the early returns, so time spent without finishers does not build
    // up into one big jump.
    state.tickerclock = now;
    if (_InGameBase.runmode != RUNMODE_RACE || finishers == 0) {
        return;
    }
    UseFont(kSmallFont);
    const int16_t line = int16_t(GetActiveFontHeight());
    const int16_t y = int16_t(area->y + area->h - Game_HudY(32.0f));
    SetDrawingMode(DM_ITERALPHA);
    DrawRectangle(area->x, y, area->w, line, kTickerBand);
    SetDefaultDrawingMode();
    BoxesUnderText();
    // The slot is brought back into range in case it no longer fits the present number of
    // finishers.
    state.tickerslot %= finishers;
    const T_PLAYER *player = Game_GetFinisher(state.tickerslot);
    if (player == nullptr) {
        return;
    }
    char ordinal[32], place[40];
    std::snprintf(place, sizeof place, "%s.", NominalUnit(state.tickerslot + 1, ordinal));
    const int16_t picture = SnapshotWidth(player, line);
    const int16_t width = EntryWidth(place, player, line, picture);
    // An offset of 0 puts the entry just outside the right end, and a growing offset moves it
    // left.
    int16_t x = int16_t(area->x + area->w - state.tickerx);
    SetClip(area->x, y, int16_t(area->x + area->w), int16_t(y + line));
    PrintAt(place, x, y, kWhite);
    x = int16_t(x + GetStringWidth(place) + line / 2);
    if (picture > 0) {
        SetDrawingMode(DM_TEXALPHA);
        DrawTextureScaled(player->snapshot, float(x), float(y), float(picture), float(line));
        SetDefaultDrawingMode();
    }
    x = int16_t(x + picture + line / 2);
    PrintAt(player->Name.text != nullptr ? player->Name.text : "", x, y, kWhite);
    // At scale 1 a frame of 16 ms moves the text 4 pixels. The minimum of 1 keeps it moving when
    // the rounded step is 0.
    const int32_t step = std::max<int32_t>(1, int32_t(std::lround(float(us) * kTickerSpeed * _GameBase.hscale)));
    state.tickerx += step;
    // Gone past the band's left end: the next finisher comes in from the right.
    if (state.tickerx > area->w + width) {
        state.tickerx = 0;
        state.tickerslot = (state.tickerslot + 1) % finishers;
    }
    // The clip to the band must be lifted, or later drawing would be cut to it.
    SetClipFullScreen();
}

void Game_DisplayTimeLeftPanel(const T_RPOS *area, int16_t x, int16_t y)
{
    const T_RPOS frame = PanelFrame(*area);
    // The box runs from the screen's left edge to the frame's left edge, while x and y place only
    // the text.
    Game_DrawHudBox(0, frame.y, frame.x, frame.h, kPanelLeft, kPanelRight);
    UseFont(kMenuFont);
    PrintAt("Time left", x, int16_t(y + 16), kWhite);
    char text[32];
    Game_FormatRaceTime(int32_t(_InGameBase.timeleft.load(std::memory_order_relaxed)), text);
    PrintOutlinedAt(text, x, int16_t(y + GetActiveFontHeight() + 8), kWhite);
}

void Game_DisplayDistancePanel(const T_RPOS *area, cCar *car, int16_t y)
{
    const T_RPOS frame = PanelFrame(*area);
    int16_t size[2] = {};
    GetScreenSize(size);
    const int16_t left = int16_t(frame.x + frame.w);
    Game_DrawHudBox(left, frame.y, int16_t(size[0] - left), frame.h, kDistanceLeft, kDistanceRight);
    // The track point the race run keeps, on the level's first track.
    float point = car->driver.distance;
    const T_TABLE &tracks = _GameBase.level.tracks;
    if (tracks.data != nullptr && tracks.used > 0) {
        const auto *track = reinterpret_cast<const T_TRACK *>(tracks.data);
        // When the track or the point is missing, point keeps the car's own distance and the panel
        // reads 0 m.
        if (_InGameBase.distancepoint < track->points.used && track->points.data != nullptr) {
            point = reinterpret_cast<const T_TRACK_INFO *>(track->points.data)[_InGameBase.distancepoint].distance;
        }
    }
    UseFont(kMenuFont);
    PrintShadowedAt("Distance", int16_t(left + 8), int16_t(y + 16), kWhite, 1);
    char text[32];
    // The absolute value is shown, so the figure grows again once the car has passed the point.
    std::snprintf(text, sizeof text, "%3.0f m", double(std::fabs(point - car->driver.distance)));
    PrintShadowedAt(text, int16_t(left + 8), int16_t(y + GetActiveFontHeight() + 8), kWhite, Game_HudX(2.0f));
}

void Game_DisplayGapPanel(const T_RPOS *area, cCar *car, int16_t x, int16_t y)
{
    // The first racer's car is the reference; when it is also the viewed car, the gap is 0 and
    // reads "Behind".
    const cCar *reference = _InGameBase.racers[0].car;
    if (reference == nullptr) {
        return;
    }
    const T_RPOS frame = PanelFrame(*area);
    Game_DrawHudBox(0, frame.y, frame.x, frame.h, kPanelLeft, kPanelRight);
    // Negative means that this car leads: reference 500 and car 540 give -40, shown as "Ahead" and
    // 40 m, with the colour easing towards {243, 255, 5}.
    const float d = reference->driver.distance - car->driver.distance;
    float target[3];
    Game_GapTarget(d, target);
    // The eased colour lives in _InGameBase, not in the view's record, so every call from any view
    // moves the same colour.
    Game_EaseGapColour(_InGameBase.gapcolour, target);
    const uint32_t colour = Game_GapColourARGB(_InGameBase.gapcolour);
    UseFont(kMenuFont);
    PrintShadowedAt(d < 0 ? "Ahead" : "Behind", int16_t(x + 8), int16_t(y + 16), colour, 1);
    char text[32];
    std::snprintf(text, sizeof text, "%3.0f m", double(d < 0 ? -d : d));
    PrintShadowedAt(text, int16_t(x + 8), int16_t(y + GetActiveFontHeight() + 8), colour, Game_HudX(2.0f));
}

void Game_DisplayOnlineBanner(uint32_t view, const T_RPOS *area)
{
    T_HUD_VIEW &state = ViewState(view);
    // Each completed lap starts the banner's line again at the right edge.
    const uint32_t laps = _OnlineRace.banner.load(std::memory_order_acquire);
    if (!state.bannerstarted || state.bannerseen != laps) {
        state.bannerstarted = true;
        state.bannerseen = laps;
        state.bannerx = 0;
        state.bannerrepeats = kBannerPasses;
    }
    UseFont(kSmallFont);
    const int16_t line = int16_t(GetActiveFontHeight());
    const uint32_t value = _OnlineRace.value.load(std::memory_order_relaxed);
    char text[192];
    // A value of 0 means there is no time to show: one fixed text runs in the band and the count
    // box is left out.
    if (value == 0) {
        std::snprintf(text, sizeof text, "%s", Text(24));
    } else {
        char time[32], lap[96];
        Game_FormatRaceTime(int32_t(value), time);
        FillText(Text(20), time, lap, sizeof lap);
        std::snprintf(text, sizeof text, "%s  %s", lap,
                      Text(_OnlineRace.state.load(std::memory_order_relaxed) != 0 ? 21 : 22));
    }
    // The laps driven since the kept lap, on a dark box at the right below the band.
    if (value != 0) {
        char count[64];
        std::snprintf(count, sizeof count, "%s %lu", Text(19),
                      static_cast<unsigned long>(_OnlineRace.count.load(std::memory_order_relaxed)));
        const int16_t y = int16_t(area->y + line + 4);
        SetDrawingMode(DM_ITERALPHA);
        DrawRectangle(int16_t(area->x + area->w - kCountBoxWidth), y, kCountBoxWidth, int16_t(line + 4), kBannerBox);
        SetDefaultDrawingMode();
        BoxesUnderText();
        PrintAt(count, int16_t(area->x + area->w - kCountBoxWidth + 4), int16_t(y + 2), kWhite);
    }
    // The count box is drawn above this return, so it stays on screen after the band has closed.
    if (state.bannerrepeats == 0) {
        return;
    }
    SetDrawingMode(DM_ITERALPHA);
    DrawRectangle(area->x, area->y, area->w, int16_t(line + 4), kBannerBox);
    SetDefaultDrawingMode();
    BoxesUnderText();
    SetClip(area->x, area->y, int16_t(area->x + area->w), int16_t(area->y + line + 4));
    PrintAt(text, int16_t(area->x + area->w - state.bannerx), int16_t(area->y + 2), kWhite);
    SetClipFullScreen();
    // The step is per drawn frame, not per unit of time. With a band of 800 and a text of 320
    // pixels, a pass ends on frame 71, when the offset reaches 1136 and exceeds 1120.
    state.bannerx += kBannerStep;
    if (state.bannerx > area->w + int32_t(GetStringWidth(text))) {
        state.bannerx = 0;
        state.bannerrepeats -= 1;
    }
}
