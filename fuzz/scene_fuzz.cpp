// libFuzzer target over the scene files and the scripts that come with a world, on the
// recording back-end with the image loaders and the particle module started. The first
// input byte picks the loader; the rest is the file:
//   0  a whole scene file, opened as the game opens a world (welded, maps, static), then
//      closed; without its collision database, whose cell grid a file may make as large as
//      half a billion cells (seconds for one input; ".cdb" reading is cdb_fuzz's)
//   1  a world's "World.ini" (lens flare, surfaces, water), read for a scene of its folder
//   2  the surface grid ("Material_Props.ini"), then the grid reset
//   3  a particle script, enciphered as stored (at most 2 KB)
//   4  a lens-flare script, enciphered as stored (at most 2 KB)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "exec/crypto.h"
#include "exec/files.h"
#include "exec/script.h"
#include "fuzz/keys.h"
#include "fuzz/recording.h"
#include "platform/files.h"
#include "sfx/glare.h"
#include "sfx/particles.h"
#include "vision/scene.h"
#include "vision/sceneload3ds.h"
#include "vision/surface.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxEnciphered = 2048;   // each block is a private-key operation
constexpr uint32_t kWorldFlags = LOADF_WELD | LOADF_MAPS | LOADF_STATIC;

std::string world;     // host folder of the scene and its "World.ini"
std::string scripts;   // host folder of the scripts

bool Ready()
{
    if (!fuzzing::RecordingReady()) {
        return false;
    }
    fuzzing::UseInstallationKeys("scene_fuzz");
    world = fuzzing::Folder() + "/World";
    scripts = platform::HostPath(MakeResourcePath("Scripts"));
    fs::create_directories(world);
    fs::create_directories(scripts);
    return InitParticules() == 1;
}

void WholeScene(const uint8_t *data, size_t size)
{
    const std::string path = world + "/Fuzz.vsf";
    fuzzing::WriteFile(path, data, size);
    auto *scene = reinterpret_cast<t_scene *>(
        OpenResource(&_VisionBase.scenes, exectest::Sys(path).c_str(), RF_FULLPATH, kWorldFlags));
    if (scene != nullptr) {
        RemoveResource(&scene->resource.resource);
    }
}

void WorldIni(const uint8_t *data, size_t size)
{
    fuzzing::WriteFile(world + "/World.ini", data, size);
    auto *scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Fuzz", nullptr, 0));
    if (scene == nullptr) {
        return;
    }
    ReadSceneWorldIni(scene, exectest::Sys(world + "/Fuzz.vsf").c_str());
    RemoveResource(&scene->resource.resource);
}

void SurfaceGrid(const uint8_t *data, size_t size)
{
    fuzzing::WriteFile(scripts + "/Material_Props.ini", data, size);
    ReadSurfaceProps();
    ResetSurfaceProps();
}

std::string Enciphered(const char *name, const uint8_t *data, size_t size)
{
    const std::string path = std::string(MakeResourcePath("Scripts")) + name;
    std::remove((platform::HostPath(path.c_str()) + ".crf").c_str());
    SaveFile(path.c_str(), data, uint32_t(size < kMaxEnciphered ? size : kMaxEnciphered), 1);
    return path;
}

void Particles(const uint8_t *data, size_t size)
{
    const std::string path = Enciphered("Fuzz_Particules.ini", data, size);
    t_List list;
    InitList(&list, "Particules", RemoveParticuleBase, 0);
    LoadParticules(nullptr, path.c_str(), &list);
    EmptyList(&list, 0);
}

void Flares(const uint8_t *data, size_t size)
{
    const std::string path = Enciphered("Fuzz_Flares.ini", data, size);
    t_List list;
    InitList(&list, "LenFlares", RemoveGlare, 0);
    LoadGlares(nullptr, path.c_str(), &list);
    EmptyList(&list, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Ready();
    if (!ready || size == 0 || size > fuzzing::kMaxInput) {
        return 0;
    }
    switch (data[0] % 5) {
        case 0: WholeScene(data + 1, size - 1); break;
        case 1: WorldIni(data + 1, size - 1); break;
        case 2: SurfaceGrid(data + 1, size - 1); break;
        case 3: Particles(data + 1, size - 1); break;
        default: Flares(data + 1, size - 1); break;
    }
    return 0;
}
