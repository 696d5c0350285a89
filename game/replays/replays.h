// Replays, ghosts and attract replays. Until they are built these are the stand-ins of game/replays/replays_standin.cpp, named as the real functions.
#pragma once

struct t_Window;

// The attract mode watches the mouse over the game window.
void Game_ControlAttractMode(t_Window *window);
void Game_ResetAttractTimer();        // a key was pressed: the idle time starts again
void Game_RefreshReplayControls();    // the replay controls' gadgets while a race runs

class cCar;
// Whether the car has recorded replay frames in the running level's replay.
bool Game_CarHasReplayFrames(cCar *car);
