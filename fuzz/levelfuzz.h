// What the level-script fuzz targets share: the temporary root's level-script folder, and the
// camera writer's section written back into the damaged file and read once more.
#pragma once
#include <filesystem>
#include <string>

#include "car/autopilot.h"
#include "exec/script.h"
#include "fuzzing.h"
#include "game/level/level.h"
#include "vision/visionbase.h"

namespace fuzzing {

// The folder the game reads level scripts from; the scene list holds no scene type.
inline std::string SetUpLevels()
{
    SetUp();
    AddScriptResourceHandler();
    InitList(&_VisionBase.scenes, "Scene list", nullptr, 0);
    const std::string folder = Folder() + "/ZVX/Resources/Scripts/Levels";
    std::filesystem::create_directories(folder);
    return folder;
}

inline void RewriteLevelCameras(const char *level)
{
    if (Game_SaveLevelCameras(level)) {
        if (t_Script *script = Game_OpenLevelScript(level)) {
            Game_ReadLevelCameras(script);
            RemoveResource(&script->resource);
        }
    }
}

}  // namespace fuzzing
