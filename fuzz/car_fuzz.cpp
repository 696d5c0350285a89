// libFuzzer target over the vehicle scripts, with the car's own tables and member handlers:
// the generated test car is made from a copy of the generated game tree, with one of its
// files replaced by the input. The first input byte picks the file:
//   0  the mechanics ("Vehicules\Default\TestCar.ini": motor, jet, gearbox, chassis,
//      transmission, suspension, aerodynamics, body)
//   1  the presentation ("Vehicules\TestCar.ini": device, sound, effects, display, HUD)
//   2  the front tyre ("Tires\TestCarTire_F.ini")
//   3  the front rim ("Rims\TestCarRim_F.ini")
// The car is made as the game makes it, on the recording back-end with the output layer on
// its null driver and the particle module started, without a world, then deleted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "car/car.h"
#include "car/gameservices.h"
#include "exec/script.h"
#include "fuzz/recording.h"
#include "sfx/particles.h"
#include "sound/manager.h"

namespace {

namespace fs = std::filesystem;

const char *const kFiles[] = {"Vehicules/Default/TestCar.ini", "Vehicules/TestCar.ini", "Tires/TestCarTire_F.ini",
                              "Rims/TestCarRim_F.ini"};
std::string scripts;              // host folder of the copy's scripts
std::string originals[4];
std::string game;                 // the copy's system path

bool Ready()
{
    if (!fuzzing::RecordingReady()) {
        return false;
    }
    AddScriptResourceHandler();
    if (_ExecBase.usertime.head == nullptr) {
        InitList(&_ExecBase.usertime, "UserTime", nullptr, 0);
    }
    _SoundManager.Init(SOUND_RAM_DEFAULT, 0);
    if (InitParticules() != 1) {
        return false;
    }
    const fs::path copy = fs::path(fuzzing::Folder()) / "ZVX";
    std::error_code e;
    fs::copy(fs::path(ZVX_FUZZ_ROOT) / "ZVX", copy, fs::copy_options::recursive, e);
    scripts = (copy / "Resources" / "Scripts").string();
    for (uint32_t i = 0; i < 4; i++) {
        std::ifstream in(scripts + "/" + kFiles[i], std::ios::binary);
        originals[i] = std::string(std::istreambuf_iterator<char>(in), {});
        if (originals[i].empty()) {
            std::fprintf(stderr, "car_fuzz: no %s in %s (build the content first)\n", kFiles[i], scripts.c_str());
            std::abort();
        }
    }
    game = exectest::Sys(copy.string()) + "\\";
    SetThreadResourceRoot(game.c_str());
    _GameCarBase.world = nullptr;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Ready();
    static uint32_t replaced = 0;
    if (!ready || size == 0 || size > fuzzing::kMaxInput) {
        return 0;
    }
    const uint32_t file = data[0] % 4;
    if (replaced != file) {
        fuzzing::WriteFile(scripts + "/" + kFiles[replaced], originals[replaced].data(), originals[replaced].size());
    }
    fuzzing::WriteFile(scripts + "/" + kFiles[file], data + 1, size - 1);
    replaced = file;
    delete new cCar("TestCar", "Default");
    return 0;
}
