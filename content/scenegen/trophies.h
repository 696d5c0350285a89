// The race's trophy scenes: "Misc\RaceOver", "Trophies\Medals", "Trophies\Timers" and the two
// cups "Trophies\Cup_Duel" and "Trophies\Cup_Championship", each cup with its child "Laurel".
#pragma once
#include <string>

namespace scenegen {

// Into the game's "Scenes" folder; false when a scene could not be written.
bool WriteTrophies(const std::string &scenes);

}  // namespace scenegen
