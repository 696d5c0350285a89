// Scripts through exec's script writer: the surface grid "Material_Props.ini", a world's
// "World.ini" and the vehicle, rim and tyre scripts. Sections: writing scripts, surfaces.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace scenegen {

// ---- writing scripts ---------------------------------------------------------------------------

struct ScriptLine {
    std::string keyword;
    std::vector<std::string> params;     // as written; "%f" floats and decimal integers
};

struct ScriptSection {
    std::string name;
    std::vector<ScriptLine> lines;
};

std::string Fmt(float value);            // "%f", as the script writer writes floats
std::string Fmt(int32_t value);

// A new script file of these sections; false when it could not be written.
bool WriteScriptFile(const std::string &path, const std::vector<ScriptSection> &sections);

// ---- surfaces ----------------------------------------------------------------------------------

// The surface codes the track materials carry through "World.ini".
constexpr uint32_t kAsphalt = 1, kGrass = 11, kBarrier = 14;

// The 18 x 18 grid tuned for the test car.
bool WriteMaterialProps(const std::string &path);
// "World.ini" of a track: the Surface lines of its three materials.
bool WriteWorldIni(const std::string &path);

}  // namespace scenegen
