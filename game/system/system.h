// Game system start-up and shut-down: Game_InitSystem turns an opened game application into a
// running game (the base record, the two configuration blocks, texts, resources, players,
// records, the online account, the game window, the tasks and the display handlers, the key
// hook); Game_KillSystem undoes it when the game window closes, in its twelve stages. Also
// here: the pause, the game's global key hook with its code word, the "Game Display" refresh,
// the splash screens and the start-up's profile download.
// Sections: start and end, the configuration backup, pause and keys, the display, splash screens.
#pragma once
#include <cstdint>
#include "game/gamebase.h"

struct T_CREATE_APPLICATION;
struct T_KEY_MSG;
struct t_Handler;
struct t_List;
struct t_Window;

// ---- start and end ------------------------------------------------------------------------

constexpr int16_t GAME_DISPLAY_PRIORITY = 512;      // "Game Display"
constexpr int16_t GAME_ANIMATION_PRIORITY = -255;   // "GameAnimation"
constexpr uint16_t GAME_BEST_TIMES_VERSION = 9;     // of the best-times block: its records are read
constexpr uint32_t GAME_BEST_TIMES_SIZE = 12;       // bytes of a new best-times block
constexpr uint32_t GAME_TASK_WAIT = 10000;          // ms the shut-down waits for background tasks

// The game window, or null when it could not be made (then everything made is undone).
t_Window *Game_InitSystem(T_CREATE_APPLICATION *record, T_GAMEINIT *init);
void Game_KillSystem(t_Window *gamewindow);
// Only with stored credentials and the configuration's flag 0x40 clear: every profile of the
// account's user; when any came, "Default" goes and the first player takes slot 0.
void Game_DownloadUserProfiles();

// ---- the configuration backup -----------------------------------------------------------------

// A game configuration block the start-up cannot use as it stands (another version, too short,
// players it cannot read, a file its reader refuses) is first copied byte for byte to
// "<name>.bak" in the session folder (replaced as one step), so what it held is never lost
// without a trace. False when nothing could be written.
bool Game_BackUpConfig(const char *name, const void *bytes, uint32_t size);
// The backup's file in the session folder, into out; false without a session folder.
bool Game_GetConfigBackupPath(const char *name, char *out, uint32_t size);

// ---- pause and keys --------------------------------------------------------------------------------

// 0 toggles, 1 pauses, 2 resumes; 1 when the race is paused afterwards. Nothing (0) outside
// a race or for another mode.
uint8_t Game_SetPause(uint8_t mode);
// The game's global key hook: 1 when it took the key.
uint32_t Game_GameKeyHook(T_KEY_MSG *key);
constexpr const char *GAME_CODE_WORD = "TORK LAVI";
// The access table the code word keeps goes (the shut-down's).
void Game_ForgetKeptAccess();

// ---- the display ---------------------------------------------------------------------------------

void Game_DisplayRefresh(t_Handler *handler);       // "Game Display", once per display pass
void Game_AnimationRefresh(t_Handler *handler);     // "GameAnimation"

// ---- splash screens --------------------------------------------------------------------------------

constexpr uint32_t GAME_SPLASH_TIME = 2000;         // ms each image shows
constexpr uint32_t GAME_SPLASH_LAST_TIME = 4000;    // ms the last one shows
constexpr uint32_t GAME_SPLASH_PAUSE = 20;          // ms between two passes of the showing loop

// A "Splash" window per image of the list (names of the game's bitmaps; a missing one is
// skipped), faded in, shown, faded out; a key or a click ends the sequence.
void Game_DoSplashScreen(t_List *images, uint32_t userdata);
// One pass of the display list from a wait outside the main loop, the GL context let go first.
void Game_RunDisplayHandlers();
void Game_DoIntroSeq();                             // the intro sequence: nothing
// The pause of the showing loop (ESleep by default); tests drive the hand clock in its place.
typedef void (*t_SplashPause)(uint32_t ms);
void Game_SetSplashPause(t_SplashPause pause);      // null: ESleep again
