// The program's applications: the built-in tools and the game install their open functions
// into the definitions InitApplications made, so the application module never links them;
// at the end of the program the game closes as its window would, saving what the player has.
#include "application/plugins.h"
#include "game/app/zvx.h"
#include "game/gamebase.h"
#include "game/system/system.h"
#include "intuition/window.h"
#include "main/program.h"
#include "tools/console/console.h"
#include "tools/finder/finder.h"
#include "tools/magnify/magnify.h"
#include "tools/prefs/prefs.h"
#include "tools/treerover/treerover.h"
#include "tools/diagdeck/diagdeck.h"

namespace {

// The inspector reaches the running game through these, so the tools never link it.
cDynWorld *GameWorld()
{
    return _GameBase.world;
}

void PauseGame(int pause)
{
    Game_SetPause(pause != 0 ? 1 : 2);
}

}  // namespace

void RegisterProgramApplications()
{
    RegisterConsole();
    RegisterFinder();
    RegisterMagnify();
    RegisterPrefs();
    RegisterTreerover();
    SetTreeroverGameWorldHook(GameWorld);
    SetTreeroverGamePauseHook(PauseGame);
    RegisterDiagdeck();
    SetApplicationOpen("ZVX", OpenZVXWindow);
    // Last: a plug-in named as a built-in goes beside it.
    RegisterPluginApplications();
}

void CloseGameAtExit()
{
    t_Window *game = FindAppWindow(ZVX_NAME);
    if (game != nullptr && IsWindow(game)) {
        SendWindowMessage(game, 0, ACT_TERMINATE, nullptr);
    }
}
