// The game resource script ("Game.ini" below the game's "Resources\Scripts\"): the car
// categories with their vehicles, worlds, championships and game modes, the attract, credit,
// music, sound, splash and end-screen lists, the rewards, and the layout values of the front
// end and the in-race display, read once at start-up into `_GameBase`.
// Sections: the script, text cells, fonts, game modes.
#pragma once
#include <cstdint>
#include "exec/lists.h"

// ---- the script --------------------------------------------------------------------------------

// Reads "Game Resources", "Rewards" and "SCREEN_RES" of the script, then looks each of the six
// font names up at the vertical scale. A missing script or section leaves its lists empty and
// the scales at 1.0.
void OpenGameScript(const char *name);

// ---- text cells ------------------------------------------------------------------------------------

// The current language's cell of each row of the plain XML cell file below the game's
// "Resources\Scripts\", in order, up to the first empty cell or one that starts with "[",
// appended to target as name nodes. False when the file cannot be read or has no marker.
bool Game_ReadTextCells(t_List *target, const char *fileName);

// ---- fonts ---------------------------------------------------------------------------------------------

typedef bool (*t_GameFontExists)(const char *name);
// The name part of the font name (without digits) with the first size from size × scale down to
// 1, then from that size + 1 up by 10, that exists, written into out ("%s%lu"); false, out
// untouched, when none does. Without an exists function the font list is asked.
bool Game_FindScaledFont(const char *fontname, float scale, char *out, uint32_t outsize, t_GameFontExists exists);

// ---- game modes ------------------------------------------------------------------------------------------

// The mode number of a keyword; 0 for an unknown one.
uint32_t Game_GetGameModeByName(const char *keyword);
// The keyword of a mode; "TRAINING" for a mode without one.
const char *Game_GetGameModeName(uint32_t mode);
