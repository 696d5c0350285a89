// libFuzzer target over a vehicle script as the game reads its kind: the input is written as
// "Fuzz.ini" in the vehicle folder of the temporary root's game folder and its "Vehicule"
// section's TYPE read through the game's loader (Game_GetVehicleType); no car is built.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "exec/resources.h"
#include "exec/script.h"
#include "fuzzing.h"
#include "game/vehicles/vehicles.h"

namespace {

std::string SetUpVehicles()
{
    fuzzing::SetUp();
    AddScriptResourceHandler();
    static const std::string game = exectest::Sys(fuzzing::Folder() + "/ZVX/");
    SetThreadResourceRoot(game.c_str());
    const std::string folder = fuzzing::Folder() + "/ZVX/Resources/Scripts/Vehicules";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string folder = SetUpVehicles();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    fuzzing::WriteFile(folder + "/Fuzz.ini", data, size);
    const uint32_t type = Game_GetVehicleType("Fuzz");
    if (type > VEHICLE_PLANE) {
        __builtin_trap();
    }
    return 0;
}
