// The game's sounds: its use of the sound system from the game's start to its end. It loads
// the banks the rest of the game plays from (menu sounds, the music list and the Roll, Slip
// and Hit banks the cars pick from), turns the player's three volume levels into gains,
// fades everything out and in around a pause, and gives each race view a listener that
// follows its camera. The music plays one piece of "Musics" at a time. The video dump writes
// the race view as numbered pictures while the program setting "VideoDump" is 1.
// Threads: everything runs on the game's tick (the control pass) except the set-up and the
// take-down, which run when the game opens and closes.
// Sections: levels, set-up and take-down, volumes and the pause, banks, listeners, music,
// race views and the video dump.
#pragma once
#include <cstdint>

struct T_XGAME_HANDLER;
struct T_SCRIPT_COMMAND;
struct T_SOUND_RESOURCE;
struct t_Script;

// ---- levels -----------------------------------------------------------------------------------

constexpr uint32_t GAME_VOLUME_LEVELS = 10;   // a level is 0 to 10
// e^(L/2 - 5); 0.0 for level 0 (e^-505 as a float).
float Game_LevelGain(int32_t level);

// ---- set-up and take-down -----------------------------------------------------------------------

constexpr uint16_t GAME_SOUND_OPEN = 0x25DC;   // open flags of every game sound (Sound Ram bits among them)
constexpr float GAME_FADER_STEP = 0.2f;        // per update pass, both faders

void Game_InitSoundSystem();   // the nine steps; nothing but the faders without a running sound system
void Game_KillSoundSystem();   // under the sound semaphore: the music stopped, the five banks closed

// ---- volumes and the pause ------------------------------------------------------------------------

void Game_SetAllVolumes();                  // the active player's master, music and effects levels
void Game_SetMasterVolume(int32_t level);   // the manager's master gain and fader target
void Game_SetWaveVolume(int32_t level);     // the effects fader's target and the effects volume
void Game_MuteGameSounds();                 // asks the pause: the tick fades out, then holds every sound
void Game_UnmuteGameSounds();               // ends it: the tick resumes every sound, then fades in
// Each pass of the "main game" tick: the effects fader (published to the car's sound base),
// the pause carried out once the master fade has run, the silence countdown.
void Game_SoundTick();
void Game_SilenceEffects(uint32_t count);   // effects faded out for count ticks; a running count stays

// ---- banks ------------------------------------------------------------------------------------------

void Game_LoadMenuSounds();       // "MenuSounds" from the game's "Sounds" list
void Game_PlayMenuSound(uint32_t n);   // sound n of "MenuSounds"; nothing past the end
void Game_LoadMaterialSounds();   // Roll, Slip and Hit from "Material_Sounds.ini"
// A bank named after the section from its SAMPLE lines: names below "Resources\Samples", a
// missing or unreadable one left out without a message; looping members when loop is set.
// The bank's holder, or null when no bank could be made.
T_SOUND_RESOURCE *Game_LoadSoundSection(t_Script *script, const char *section, bool loop);

// ---- listeners ---------------------------------------------------------------------------------------

// "Cam": box acoustics, following the view's camera frame; current, at the master fader's gain.
void Game_NewCameraListener(T_XGAME_HANDLER *view);
void Game_DelCameraListener(T_XGAME_HANDLER *view);   // before the view's viewport goes

// ---- music ---------------------------------------------------------------------------------------------

void Game_LoadMusicList();               // "Musics" from the game's "Music" list: looping, priority 255
void Game_PlayMusic(uint32_t index);     // another piece starts from its beginning; past the end only stops
void Game_StopMusic();
void Game_PauseMusic();
void Game_ResumeMusic();
void Game_SetMusicVolume(int32_t level); // the level's gain on every piece

// ---- race views and the video dump -------------------------------------------------------------------

constexpr float GAME_VIEW_FOV = 60.0f;   // degrees, of every race view and mirror when made
// The view's 3D viewport over the level scene (user word: data), mode 6, field of view 60.
void Game_NewRaceViewport(T_XGAME_HANDLER *view, uintptr_t data);

// The settings "VideoDump" (0 or 1) and "VideoNumber" of the program's settings file into the
// game base; both written with 0 when missing. The game start reads them.
void Game_ReadVideoSettings();
// Once per drawn race frame while dumping: every second frame the screen, 640 x 480, as
// "Videos\Video%02lu\dump%04lu.bmp" below the installation folder (the folder made when
// missing); at frame 7,200 the dump stops and the program is asked to quit.
void Game_DumpVideoFrame();
constexpr uint32_t GAME_VIDEO_FRAMES = 7200;
uint32_t Game_VideoFrameCount();         // drawn frames counted since the program started
