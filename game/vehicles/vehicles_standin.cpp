// Stand-ins for the vehicles until the vehicle loading replaces them; each keeps the name of the real one.
#include "game/vehicles/vehicles.h"

void Game_SetCarLODBias(cCar *, int16_t)
{
}
