// What the display's files share: the game texts and fonts as the display uses them, text at
// a place, the car's player, and the state the display keeps for each view between frames.
#pragma once

#include "car/car.h"
#include "exec/mtext.h"
#include "game/display/display.h"
#include "game/gamebase.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

#include <cstdint>

struct T_VIEWPORT;

namespace hud {

// The game resource script's fonts in its order.
constexpr uint32_t kMenuFont = 0, kSmallFont = 3, kBigFont = 5;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kYellow = 0xFFFFFF00u;
constexpr uint32_t kLetterbox = 0xFE000000u;
constexpr uint32_t CONTROL_PUT_OUT = 9;   // the device mode of a car put out of the race

// Rules bytes the display reads.
constexpr uint32_t RULE_RACE_PANEL = 11, RULE_TIME_LIMIT = 10, RULE_GAP_PANEL = 13;

// The game text, or "" when the text file has none.
inline const char *Text(uint32_t id)
{
    const char *text = _GameBase.apptexts != nullptr ? GetFieldInMText(_GameBase.apptexts, id) : nullptr;
    return text != nullptr ? text : "";
}

inline void UseFont(uint32_t index)
{
    if (index < GAME_FONTS && _GameBase.fonts[index] != nullptr) {
        _FontBase.active = _GameBase.fonts[index];
    }
}

inline void PrintAt(const char *text, int16_t x, int16_t y, uint32_t colour)
{
    SetConsoleColour(colour);
    SetConsoleXY(x, y);
    Print("%s", text);
}

// Outlined by round(2 Sx), in the colour.
inline void PrintOutlinedAt(const char *text, int16_t x, int16_t y, uint32_t colour)
{
    SetConsoleColour(colour);
    SetConsoleXY(x, y);
    const int16_t d = Game_HudX(2.0f);
    Game_PrintTextOutlined(text, d, d);
}

// Shadowed by (d, d), in the colour.
inline void PrintShadowedAt(const char *text, int16_t x, int16_t y, uint32_t colour, int16_t d)
{
    SetConsoleColour(colour);
    SetConsoleXY(x, y);
    Game_PrintTextShadowed(text, d, d);
}

// The boxes queued so far go out now: the text drawn or queued after them lands on them.
inline void BoxesUnderText()
{
    FlushDrawBuffers();
}

inline T_PLAYER *CarPlayer(const cCar *car)
{
    for (uint32_t i = 0; i < _InGameBase.cars && i < GAME_RACERS; ++i) {
        if (_InGameBase.racers[i].car == car && car != nullptr) {
            return _InGameBase.racers[i].player;
        }
    }
    return nullptr;
}

inline bool PutOut(const cCar *car)
{
    return car->input.controltype == CONTROL_PUT_OUT;
}

inline bool Rule(uint32_t byte)
{
    return byte < sizeof(_GameBase.rules.bytes) && _GameBase.rules.bytes[byte] != 0;
}

// The display's own record of one view, kept between frames.
struct T_HUD_VIEW {
    const void *handler;             // the view's handler it belongs to: a new one starts it again
    uint32_t timeover;               // frames since the time ran out
    int32_t tickerx;                 // the finisher's text offset from the band's right end
    uint32_t tickerslot;             // the finisher in the band, in order of arrival
    int32_t bannerx;                 // the online banner's text offset
    uint32_t bannerrepeats;          // passes left; the banner closes at 0
    bool bannerstarted;
    uint32_t bannerseen;             // the online race's lap count the banner last started again at
    uint32_t tickerclock;            // the game clock at the ticker's last frame, ms
    bool radarlogged;                // the missing radar map was told once
    T_VIEWPORT *dashboard;           // on the car's dashboard scene, made at its first frame
    T_RPOS dashrect;                 // the rectangle it was fitted to
    uint32_t tutorialslot;           // the tutorial message shown, from 0 in the list's order
    uint32_t tutorialstart;          // the game clock when it began to be typed, ms
    uint32_t tutorialheld;           // frames it has stood complete
    bool tutorialstarted;
};

// The view index of the window (0 when none matches) and its record.
uint32_t ViewOf(const t_Window *window);
T_HUD_VIEW &ViewState(uint32_t view);
void FreeView(T_HUD_VIEW &state);
void FreeViews();                    // when the race windows close

}  // namespace hud
