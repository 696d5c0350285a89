// Vehicle loading, start positions and the cars of a race. Until they are built these are
// the stand-ins of game/vehicles/vehicles_standin.cpp, named as the real functions.
#pragma once
#include <cstdint>

class cCar;

// While a race runs: a negative bias as the negative bias, else as the positive one.
void Game_SetCarLODBias(cCar *car, int16_t bias);
