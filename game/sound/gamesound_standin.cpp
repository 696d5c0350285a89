// Stand-ins for the game sounds until the game sounds replace them; each keeps the name of the
// real one. The mute pair changes only the pause-asked bit (no fader exists yet).
#include "game/gamebase.h"
#include "game/sound/gamesound.h"

void Game_MuteGameSounds()
{
    if ((Game_GetFlags() & GAME_SOUNDS_PAUSE) == 0) {
        Game_SetFlags(GAME_SOUNDS_PAUSE);
    }
}

void Game_UnmuteGameSounds()
{
    if ((Game_GetFlags() & GAME_SOUNDS_PAUSE) != 0) {
        Game_ClearFlags(GAME_SOUNDS_PAUSE);
    }
}

void Game_UpdateGameSounds()
{
}

void Game_PlayMusic(uint32_t)
{
}

void Game_StopMusic()
{
}

void Game_SetAllVolumes()
{
    Game_RecordStandIn("Game_SetAllVolumes");
}

void Game_InitSoundSystem()
{
    Game_RecordStandIn("Game_InitSoundSystem");
}

void Game_KillSoundSystem()
{
    Game_RecordStandIn("Game_KillSoundSystem");
}
