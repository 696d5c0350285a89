// libFuzzer target over a level script: the input is written as "Fuzz.ini" below the temporary
// root's "ZVX\Resources\Scripts\Levels\" and read as the game reads a level's script: its
// "Title" into a title level node, its "World" section (no world opens: the scene list holds no
// scene type, so SCENE fails as a missing world does and every later line is left out), its
// "Cameras" into a table of one level camera; then the camera writer rewrites that section of
// the damaged file, which is read back once more. Everything is freed again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "car/autopilot.h"
#include "exec/script.h"
#include "fuzzing.h"
#include "game/gamebase.h"
#include "game/level/level.h"
#include "levelfuzz.h"
#include "vision/context.h"
#include "vision/visionbase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string folder = fuzzing::SetUpLevels();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    fuzzing::WriteFile(folder + "/Fuzz.ini", data, size);
    T_GAME_LEVEL &level = _GameBase.level;
    InitLevel(&level);
    InitList(&_GameBase.titlelevels, "TitleLevels", Game_FreeTitleLevelNode, 0);
    Game_ReadLevelTitles(&_GameBase.titlelevels, "Fuzz");
    static T_3D_CONTEXT camera{};
    camera.resource.resource.node.name = const_cast<char *>("Camera01");
    T_LEVEL_CAMERA entry{};
    entry.camera = &camera;
    AddTableEntryResize(&level.cameras, &entry, 4);
    if (t_Script *script = Game_OpenLevelScript("Fuzz")) {
        Game_ReadWorldSection(script);
        Game_ReadLevelCameras(script);
        RemoveResource(&script->resource);
    }
    fuzzing::RewriteLevelCameras("Fuzz");
    EmptyList(&_GameBase.titlelevels, sizeof(T_GAME_TITLE_LEVEL));
    Game_FreeLevel(&level);
    return 0;
}
