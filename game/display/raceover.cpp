// The race's ends as the display shows them: the race-over texts on their boxes, the time-over
// letterbox, and the end sequence that turns the screen white, then black, then replays the race.
#include "application/apphooks.h"
#include "exec/log.h"
#include "exec/strings.h"
#include "game/cameras/cameras.h"
#include "game/display/hudprivate.h"
#include "game/frontend/frontend.h"
#include "game/players/players.h"
#include "game/race/progress.h"
#include "game/race/race.h"
#include "game/replays/replays.h"
#include "game/tasks/tasks.h"
#include "game/vehicles/vehicles.h"
#include "object/body.h"
#include "replay/replay.h"
#include "vision/scene.h"
#include "vision/visionbase.h"
#include "limner/drawbuffer.h"
#include "limner/state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace hud;

namespace {

// These functions draw the end of a race one call at a time, and their pace comes mostly from
// counters stored between calls: the flash count of a view, the time-over bar height in view 0's
// HUD state, and the frame number in _InGameBase.endframe. The race-over texts share one box
// routine, which measures with whatever font its caller has set. The end sequence opens its scene
// and gadget on frame 1, fades by frame number and releases both on the last frame. It also reads
// the time-over height, so those bars stay above its fades.
constexpr uint32_t kBoxColour = 0x80000000u;
constexpr uint32_t kRaceOverAlpha = 176;
// Frame numbers of the end sequence. White starts at 301 because the alpha formula 5 * frame -
// 1500 gives 5 there; it is full at 351. From 800 the grey falls by one a frame, reaches black at
// 1055 and holds until 1200.
constexpr uint32_t kEndWhiteFrom = 301, kEndGreyFrom = 800, kEndLast = 1200;
constexpr uint32_t kEndGadgetFlags = 0x21, kEndGadgetPriority = 0x40;
constexpr uint32_t kSceneOpenFlags = 0x60, kSceneLoadFlags = 3;
constexpr float kStoppedKmh = 5.0f;
// Typing and blinking are timed in milliseconds of the game clock, but the hold counts draw calls,
// so its length follows the frame rate.
constexpr uint32_t kTypeMs = 30, kCursorBlinkMs = 300, kTutorialHoldFrames = 100;
constexpr int16_t kTutorialInset = 64;   // pixels in from both sides and up from the bottom

// The end sequence's own resources. The gadget is built from the scene's children, so it has to go
// before the scene's reference is given back; EndGadgetGone keeps that order.
struct T_END_SEQUENCE {
    t_scene *rockon;                 // "Misc\RockOn", counted; null when it did not open
    t_gadget *gadget;                // its 3D display gadget, or null
};
T_END_SEQUENCE gEnd{};

// The place as an ordinal text ("1st").
const char *Ordinal(uint32_t place, char *out)
{
    // The place counts from one here, while T_PLAYER::Place counts from zero, so callers add 1.
    return NominalUnit(place, out);
}

bool AllFinished()
{
    // Slots without a car are passed over, so a race with no cars at all counts as finished.
    for (uint32_t i = 0; i < _InGameBase.cars && i < GAME_RACERS; ++i) {
        const cCar *car = _InGameBase.racers[i].car;
        if (car != nullptr && !car->IsFinished()) {
            return false;
        }
    }
    return true;
}

// Both letterbox bars of height h over the area.
void Letterbox(const T_RPOS &area, int16_t h)
{
    SetDrawingMode(DM_ITERALPHA);
    DrawRectangle(area.x, area.y, area.w, h, kLetterbox);
    // The lower bar is anchored to the bottom edge: with an area 480 high at y 0 and h 30 it
    // starts at 450.
    DrawRectangle(area.x, int16_t(area.y + area.h - h), area.w, h, kLetterbox);
    SetDefaultDrawingMode();
}

void FillScreen(const T_RPOS &area, uint32_t colour)
{
    SetDrawingMode(DM_ITERALPHA);
    DrawRectangle(area.x, area.y, area.w, area.h, colour);
    SetDefaultDrawingMode();
}

void EndGadgetGone(t_Window *window)
{
    // With a window the removal is asked for even when no gadget is recorded; with neither gadget
    // nor window there is nothing to ask for. Both pointers end up null, so a second call releases
    // nothing twice.
    if (gEnd.gadget != nullptr || window != nullptr) {
        Game_Remove3DDisplayGadget(window);
    }
    gEnd.gadget = nullptr;
    if (gEnd.rockon != nullptr) {
        RemoveResource(&gEnd.rockon->resource.resource);
        gEnd.rockon = nullptr;
    }
}

// The first frame: the first view to the camera covering the car, the controllers' cars put
// out, "Misc\RockOn" in a 3D display gadget of the race window.
void StartEndSequence(t_Window *window)
{
    if (T_XGAME_HANDLER *view = _InGameBase.handlers[0]) {
        view->viewmode = 4;
        // When no camera covers the car, the view keeps its present camera, though its mode has
        // already changed.
        if (T_LEVEL_CAMERA *covering = Game_FindCoveringCamera(view)) {
            Game_SwitchToTableCamera(view, covering);
        }
    }
    cCar *cars[GAME_RACERS];
    const t_scene *scene = _GameBase.level.scene;
    const uint32_t n = Game_GetWorldCars(scene != nullptr ? scene->dynamics : nullptr, cars, GAME_RACERS);
    for (uint32_t i = 0; i < n; ++i) {
        Game_SetCarOutIfControlled(cars[i]);
    }
    // Whatever an earlier sequence left is released first; opening over gEnd.rockon would lose its
    // counted reference.
    EndGadgetGone(nullptr);
    APPLICATION_STATE *app = _GameBase.appstate;
    if (app != nullptr && ApplicationResourceExists(app, &_VisionBase.scenes, "Misc\\RockOn", 0) != 0) {
        gEnd.rockon = reinterpret_cast<t_scene *>(
            OpenApplicationResource(app, &_VisionBase.scenes, "Misc\\RockOn", kSceneOpenFlags, kSceneLoadFlags));
    }
    // Without the scene only the gadget is missing: the fades and the replay depend on the frame
    // number, not on gEnd.
    if (gEnd.rockon == nullptr) {
        myprintf(1, "Game_DisplayEndSequence: no scene Misc\\RockOn");
        return;
    }
    gEnd.gadget = Game_Create3DObjectGadget(window, &window->user, &gEnd.rockon->root.resource.children, 0,
                                            kEndGadgetFlags | (kEndGadgetPriority << 8));
}

}  // namespace

void Game_DrawTextBox(const T_RPOS *area, int16_t y, const char *text)
{
    // Width and height come from the active font, so the caller must choose font and style first.
    // A text 200 wide in an area 640 wide starts 220 from the left edge, and the box adds the
    // margin m on all four sides.
    const int16_t w = int16_t(GetStringWidth(text)), h = int16_t(GetActiveFontHeight());
    const int16_t x = int16_t(area->x + (area->w - w) / 2), top = int16_t(area->y + y), m = Game_HudX(2.0f);
    const uint32_t colour = _FontBase.colour;
    SetDrawingMode(DM_ITERALPHA);
    DrawRectangle(int16_t(x - m), int16_t(top - m), int16_t(w + 2 * m), int16_t(h + 2 * m), kBoxColour);
    SetDefaultDrawingMode();
    BoxesUnderText();
    PrintAt(text, x, top, colour);
}

void Game_DisplayRaceOver(uint32_t view, const T_RPOS *area, const T_PLAYER *player)
{
    // A view number out of range reads as 0, the same as a view with nothing to show.
    const uint32_t flash = view < GAME_VIEWS ? _RaceProgress.flash[view].count.load(std::memory_order_acquire) : 0;
    if (flash == 0) {
        Game_Remove3DDisplayGadget(Game_GetViewWindow(view));
        return;
    }
    if (player == nullptr) {
        return;
    }
    // The count is at least 1 here, so the headline shows during the last two counts, and only
    // while some car is still racing.
    const char *headline = flash <= 2 && !AllFinished() ? Text(16) : nullptr;
    const uint16_t mode = _GameBase.GameMode;
    UseFont(kMenuFont);
    SetFontStyle(1);
    SetFontTransparency(uint8_t(kRaceOverAlpha));
    SetConsoleColour(0x00FFFFFFu);
    char text[160], place[32];
    if (mode >= 1 && mode <= 7) {
        Game_DrawTextBox(area, Game_HudY(100.0f), Text(15));
        // The cup won: its last race run, and every one of them won by this player.
        const bool complete = _GameBase.duelrounds > 0 && _GameBase.duelround >= _GameBase.duelrounds;
        // Only these two modes have the extra line. With 3 rounds it needs all 3 run and
        // SeriesWins at 3; 2 wins leave it out.
        if ((mode == 3 || mode == 5) && complete && player->fixed.SeriesWins == _GameBase.duelrounds) {
            Game_DrawTextBox(area, Game_HudY(180.0f), Text(433));
        }
    }
    if (_InGameBase.runmode == RUNMODE_FREE_2) {
        if (player->Place == 0) {
            std::snprintf(text, sizeof text, "%s : %s", Text(47), Text(437));
        } else {
            std::snprintf(text, sizeof text, "%s : %s", Text(47), Ordinal(player->Place + 1u, place));
        }
    } else {
        // The text is the format: its one %s takes the ordinal.
        const char *format = Text(18);
        std::snprintf(text, sizeof text, "%s", format);
        // The text is never handed to snprintf as a format. The ordinal goes in only if no other
        // percent sign follows the %s; otherwise the text is shown as it stands. For "You were
        // %s!" before is 9, giving "You were 1st!".
        if (const char *s = std::strstr(format, "%s"); s != nullptr && std::strchr(s + 2, '%') == nullptr) {
            const int before = int(s - format);
            std::snprintf(text, sizeof text, "%.*s%s%s", before, format, Ordinal(player->Place + 1u, place), s + 2);
        }
    }
    Game_DrawTextBox(area, Game_HudY(260.0f), text);
    if (mode == 6 || mode == 7) {
        const uint32_t skill = player->CurrentCategory != nullptr ? player->CurrentCategory->Skill : 0;
        // Signed, because skill can fall: 40 now against 45 at the start gives -5, printed as a
        // minus sign and the magnitude 5. A player without a category counts as skill 0.
        const int32_t change = int32_t(skill) - int32_t(_RaceProgress.skillatstart);
        if (change == 0) {
            std::snprintf(text, sizeof text, "%s  :  %lu/100", Text(105), static_cast<unsigned long>(skill));
        } else {
            std::snprintf(text, sizeof text, "%s  :  %lu/100 (%c%d)", Text(105), static_cast<unsigned long>(skill),
                          change > 0 ? '+' : '-', change > 0 ? change : -change);
        }
        Game_DrawTextBox(area, Game_HudY(340.0f), text);
    }
    if (headline != nullptr) {
        // Game_DrawTextBox adds the area's top itself, so this offset is the area's height less
        // the distance from the bottom.
        Game_DrawTextBox(area, int16_t(area->h - Game_HudY(140.0f)), headline);
    }
    // Style, transparency and colour are shared font state, put back for whatever prints next. The
    // early returns above come before any of them is changed.
    SetFontStyle(0);
    SetFontTransparency(255);
    SetConsoleColour(kWhite);
}

void Game_DisplayTutorialMessages(uint32_t view, const T_RPOS *area)
{
    const uint32_t count = Game_CountMessages();
    if (count == 0) {
        return;
    }
    T_HUD_VIEW &state = ViewState(view);
    const uint32_t now = _InGameBase.gameclock.load(std::memory_order_relaxed);
    // Starts the typing on the first call, and again from message 0 when the list has shrunk below
    // the remembered slot. This keeps the slot below count, which the list walk below relies on.
    if (!state.tutorialstarted || state.tutorialslot >= count) {
        state.tutorialstarted = true;
        state.tutorialslot = state.tutorialslot >= count ? 0 : state.tutorialslot;
        state.tutorialstart = now;
        state.tutorialheld = 0;
    }
    const t_Node *node = _GameBase.messages.head;
    for (uint32_t i = 0; i < state.tutorialslot; ++i) {
        node = node->succ;
    }
    const char *message = reinterpret_cast<const T_GAME_NAME_NODE *>(node)->text.text;
    message = message != nullptr ? message : "";
    const uint32_t elapsed = now - state.tutorialstart;
    const size_t length = std::strlen(message);
    // One byte per 30 ms: after 300 ms ten bytes are out. The unsigned difference in elapsed stays
    // right when the clock wraps.
    size_t typed = std::min<size_t>(length, elapsed / kTypeMs);
    while (typed < length && (static_cast<unsigned char>(message[typed]) & 0xC0) == 0x80) {
        typed++;   // a character's whole bytes at once
    }
    char line[256];
    const bool cursor = (elapsed / kCursorBlinkMs) % 2 == 0;
    // At most 254 bytes of the message are taken, leaving room in the 256 for the cursor and the
    // terminator.
    std::snprintf(line, sizeof line, "%.*s%s", int(std::min<size_t>(typed, sizeof line - 2)), message, cursor ? "_" : "");
    UseFont(kSmallFont);
    const int16_t m = Game_HudY(8.0f), h = int16_t(GetActiveFontHeight() + 2 * m);
    const int16_t x = int16_t(area->x + kTutorialInset), w = int16_t(area->w - 2 * kTutorialInset);
    const int16_t y = int16_t(area->y + area->h - kTutorialInset - h);
    // A box with no room inside its margins draws nothing, and the hold below does not advance
    // either.
    if (w <= 2 * m) {
        return;
    }
    SetDrawingMode(DM_ITERALPHA);
    DrawRectangle(x, y, w, h, kBoxColour);
    SetDefaultDrawingMode();
    BoxesUnderText();
    // A line wider than the box shows its end, as a typewriter moves on.
    const char *shown = line;
    // Whole UTF-8 characters are dropped from the front until the rest fits; the inner loop steps
    // over continuation bytes so that printing never starts in the middle of one.
    while (shown[0] != 0 && GetStringWidth(shown) > uint16_t(w - 2 * m)) {
        do {
            shown++;
        } while ((static_cast<unsigned char>(shown[0]) & 0xC0) == 0x80);
    }
    PrintAt(shown, int16_t(x + m), int16_t(y + m), kWhite);
    // The hold counts only once the whole message is out. After 100 such calls the next message
    // starts, wrapping to the first; a single message types itself again.
    if (typed == length && ++state.tutorialheld >= kTutorialHoldFrames) {
        state.tutorialslot = (state.tutorialslot + 1) % count;
        state.tutorialstart = now;
        state.tutorialheld = 0;
    }
}

void Game_DisplayTimeOver(const T_RPOS *area)
{
    T_HUD_VIEW &state = ViewState(0);
    const int16_t most = Game_HudY(240.0f);
    // The bars grow by one a call up to the limit. The height is also cut back if the limit has
    // become smaller, as after a change of screen size.
    state.timeover = state.timeover < uint32_t(most) ? state.timeover + 1 : uint32_t(most);
    const int16_t h = int16_t(state.timeover);
    Letterbox(*area, h);
    BoxesUnderText();
    // The text fades in with the bars: height 120 of 240 gives alpha 127. A limit of zero would
    // divide by zero, so it takes full alpha.
    const uint32_t alpha = most > 0 ? std::min<uint32_t>(255, uint32_t(h) * 255 / uint32_t(most)) : 255;
    UseFont(kMenuFont);
    const uint32_t colour = 0x00FFFFFFu;
    SetFontTransparency(uint8_t(alpha));
    const char *top = Text(488);
    // Placed from the bar's inner edge, so the text slides in with the bar.
    PrintAt(top, int16_t(area->x + (area->w - GetStringWidth(top)) / 2),
            int16_t(area->y + h - Game_HudY(5.0f) - GetActiveFontHeight()), colour);
    // The race run's reason, when a car ended the race; the time limit names none.
    const uint32_t reason = _InGameBase.raceover.load(std::memory_order_acquire);
    // Values above 1 are themselves text numbers; 0 and 1 print nothing.
    if (reason > 1) {
        const char *bottom = Text(reason);
        PrintAt(bottom, int16_t(area->x + (area->w - GetStringWidth(bottom)) / 2),
                int16_t(area->y + area->h - h + Game_HudY(5.0f)), colour);
    }
    SetFontTransparency(255);
}

void Game_DisplayEndSequence(t_Window *window)
{
    if ((Game_GetFlags() & GAME_REPLAY_PLAYING) != 0 || window == nullptr) {
        return;
    }
    uint32_t &frame = _InGameBase.endframe;
    // Zero means not started. Counting begins at 1, the frame that sets up the camera, cars and
    // gadget.
    frame = frame == 0 ? 1 : frame;
    if (frame == 1) {
        StartEndSequence(window);
    }
    cCar *cars[GAME_RACERS];
    const t_scene *scene = _GameBase.level.scene;
    const uint32_t n = Game_GetWorldCars(scene != nullptr ? scene->dynamics : nullptr, cars, GAME_RACERS);
    // Forward is negative y, and 3.6 turns metres per second into km/h: y at -1 is 3.6 km/h, below
    // the limit. Only the first car is tested, and rolling backwards also counts as stopped.
    if (n > 0 && cars[0]->body != nullptr && -cars[0]->body->localvelocity.y * 3.6f < kStoppedKmh &&
        _RaceRun.levelreplay != nullptr) {
        SetReplayMode(_RaceRun.levelreplay, 2);
    }
    int16_t size[2] = {};
    GetScreenSize(size);
    const T_RPOS screen = {0, 0, size[0], size[1]};
    if (frame >= kEndWhiteFrom && frame < kEndGreyFrom) {
        // Frame 301 gives alpha 5, frame 351 gives 255. The branch starts at 301, so the unsigned
        // subtraction cannot go below zero.
        const uint32_t alpha = std::min<uint32_t>(255, 5 * frame - 1500);
        FillScreen(screen, (alpha << 24) | 0x00FFFFFFu);
        if (alpha == 255) {
            Game_SetFlags(GAME_END_SEQUENCE);
        }
    } else if (frame >= kEndGreyFrom) {
        // Opaque from the start: frame 800 is white, 900 is grey 155, and from 1055 on it is
        // black.
        const uint32_t grey = 255 - std::min<uint32_t>(frame - kEndGreyFrom, 255);
        FillScreen(screen, 0xFF000000u | grey << 16 | grey << 8 | grey);
    }
    if (frame >= kEndLast) {
        // The gadget and scene go while the window is still at hand, before the level hook and the
        // replay restart run.
        EndGadgetGone(window);
        if (_InGameBase.customlevelinit != nullptr) {
            _InGameBase.customlevelinit(1);
        }
        frame = 1;
        Game_ClearFlags(GAME_END_SEQUENCE);
        Game_ReplayRaceAgain();
    }
    // The letterbox of a time over, while it shows.
    if (const int16_t h = int16_t(ViewState(0).timeover); h > 0) {
        // Drawn after the fades, so the bars stay visible over the white and the black.
        Letterbox(screen, h);
    }
    frame += 1;
}
