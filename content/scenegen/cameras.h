// The race cameras of the generated content: the ring's track cameras (its camera scene
// "TestRing_Cams", whose CAM lines the ring's level script carries), the ring's five start
// lamps, and the test car's own cameras. Sections: the ring, the car.
#pragma once
#include <string>
#include "content/scenegen/scene.h"

namespace scenegen {

// ---- the ring ----------------------------------------------------------------------------------

// Five lamps over the start line, each a dark housing with a red and a green bulb that show
// while "start_light_01" to "start_light_05" read 1 (red) or 2 (green).
void AddStartLamps(Scene &scene);
// "<folder>TestRing_Cams.vsf": the start camera "P01Grid" (a 45-frame sweep along the grid)
// and three television cameras, one of them of condition 2 in the level script.
bool WriteRingCameras(const std::string &folder);

// ---- the car -----------------------------------------------------------------------------------

// "G01Inside" in the cockpit, "G02Pilot" at the driver's "Head", and the rear camera "R01".
void AddCarCameras(Scene &scene);

}  // namespace scenegen
