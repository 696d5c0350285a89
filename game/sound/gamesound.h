// Game sounds, volumes and the in-game music. Until they are built these are the stand-ins of game/sound/gamesound_standin.cpp, named as the real
// functions; the mute pair keeps the pause-asked bit as the real pair does.
#pragma once
#include <cstdint>

void Game_MuteGameSounds();      // sets GAME_SOUNDS_PAUSE when it is clear
void Game_UnmuteGameSounds();    // clears it when it is set
void Game_UpdateGameSounds();    // the game sounds' part of the "main game" tick
void Game_PlayMusic(uint32_t index);
void Game_StopMusic();
void Game_SetAllVolumes();     // the active player's master, music and effects levels
void Game_InitSoundSystem();   // the game's sounds and faders, at start-up
void Game_KillSoundSystem();   // the game's sounds released, at shut-down
