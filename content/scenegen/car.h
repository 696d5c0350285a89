// The test car "TestCar" of the shared description: its scene with the parts the car
// display binds, the two dashboard scenes, its vehicle scripts and its rim and tyre
// scripts.
#pragma once
#include <string>

namespace scenegen {

// scenes: the game's "Scenes" folder; scripts: its "Scripts" folder.
bool WriteTestCar(const std::string &scenes, const std::string &scripts);

}  // namespace scenegen
