// The level record, the level and world scripts and the world object properties. Until they are
// built the level's calls are the stand-ins of game/level/level_standin.cpp, named as the real
// functions.
#pragma once
#include "game/gamebase.h"

// The level record's lists made empty; Game_FreeLevel undoes it and frees the world.
void InitLevel(T_GAME_LEVEL *level);
void Game_FreeLevel(T_GAME_LEVEL *level);
// The title data of every category's levels and championships into "TitleLevels" and
// "TitleChampionship".
void InstallEventsDescription();
