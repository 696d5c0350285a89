// The game's current level and its reference times: one record that the level script's
// "Ref_Times" fills and the computer driver's reference-time run writes.
#include "car/autopilot.h"

T_GAME_REFERENCE _GameReference{};
