// libFuzzer target over the "Cameras" section of a level script: the input is written as
// "Fuzz.ini" below the temporary root's "ZVX\Resources\Scripts\Levels\" and read as the camera
// table reads it, over a scene of two camera objects ("Camera01", "P01Start"): the table built
// (sorted, entries, CAM lines, zones), the writer's section written back into the damaged file
// and read once more; a covering camera is chosen for a view without a car. Everything is
// freed again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "car/autopilot.h"
#include "exec/script.h"
#include "fuzzing.h"
#include "game/cameras/cameras.h"
#include "game/gamebase.h"
#include "game/level/level.h"
#include "game/race/race.h"
#include "levelfuzz.h"
#include "vision/context.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace {

// A scene of our own whose camera list holds two cameras that are not resources: they are
// unlinked again before the next input.
t_scene scene{};
T_3D_CONTEXT cameras[2]{};

void LinkCameras()
{
    static bool made = false;
    if (!made) {
        InitSceneLists(&scene);
        made = true;
    }
    const char *names[2] = {"P01Start", "Camera01"};
    for (int i = 0; i < 2; i++) {
        cameras[i] = {};
        cameras[i].resource.resource.node.name = const_cast<char *>(names[i]);
        cameras[i].resource.resource.node.type = RT_CONTEXTS;
        FMatMakeIdentity(&cameras[i].camera.camera);
        AddTail(&scene.contexts, &cameras[i].resource.resource.node);
    }
}

void UnlinkCameras()
{
    while (scene.contexts.head != nullptr && scene.contexts.head->succ != nullptr) {
        SubNode(scene.contexts.head);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string folder = fuzzing::SetUpLevels();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    fuzzing::WriteFile(folder + "/Fuzz.ini", data, size);
    T_GAME_LEVEL &level = _GameBase.level;
    InitLevel(&level);
    LinkCameras();
    level.scene = &scene;
    Game_BuildCameraTable("Fuzz");
    fuzzing::RewriteLevelCameras("Fuzz");
    static T_XGAME_HANDLER view{};
    view.camera = {};
    Game_FindCoveringCamera(&view);
    Game_ClearCameraTable();
    level.scene = nullptr;
    UnlinkCameras();
    Game_FreeLevel(&level);
    return 0;
}
