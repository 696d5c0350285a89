// The display's text and box drawing: shadowed and outlined text (the front end uses them
// too), a centred shadowed line and the shaded HUD box.
#include "game/display/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/state.h"

namespace {

// The text in black at the console position moved by (dx, dy); the position stays.
void PrintBlackAt(const char *text, int16_t x, int16_t y, int16_t dx, int16_t dy)
{
    const uint32_t colour = _FontBase.colour;
    SetConsoleColour(0xFF000000u);
    SetConsoleXY(int16_t(x + dx), int16_t(y + dy));
    Print("%s", text);
    SetConsoleColour(colour);
}

}  // namespace

void Game_PrintTextShadowed(const char *text, int16_t dx, int16_t dy)
{
    if (text == nullptr) {
        return;
    }
    int16_t at[2];
    GetConsoleXY(at);
    PrintBlackAt(text, at[0], at[1], dx, dy);
    SetConsoleXY(at[0], at[1]);
    Print("%s", text);
}

void Game_PrintTextOutlined(const char *text, int16_t dx, int16_t dy)
{
    if (text == nullptr) {
        return;
    }
    int16_t at[2];
    GetConsoleXY(at);
    const int16_t round[8][2] = {{0, int16_t(-dy)}, {0, dy}, {int16_t(-dx), 0}, {dx, 0},
                                 {dx, dy}, {int16_t(-dx), dy}, {int16_t(-dx), int16_t(-dy)}, {dx, int16_t(-dy)}};
    for (const auto &d : round) {
        PrintBlackAt(text, at[0], at[1], d[0], d[1]);
    }
    SetConsoleXY(at[0], at[1]);
    Print("%s", text);
}

void Game_PrintCentredShadowed(const char *text, int16_t x, int16_t y, uint32_t colour)
{
    if (text == nullptr) {
        return;
    }
    SetConsoleColour(colour);
    SetConsoleXY(int16_t(x - GetStringWidth(text) / 2), y);
    const int16_t d = Game_HudX(2.0f);
    Game_PrintTextShadowed(text, d, d);
}

void Game_DrawHudBox(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t left, uint32_t right)
{
    SetDrawingMode(DM_ITERALPHA);
    DrawShadedRectangle(x, y, w, h, left, right, left, right, 0);
    SetDefaultDrawingMode();
}
