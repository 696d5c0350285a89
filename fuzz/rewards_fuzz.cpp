// libFuzzer target over the sections a level or championship script gives the records and
// rewards: the input is written as "Fuzz.ini" and read as a script, then its "Ref_Times" fill
// the reference times and the medal thresholds of every game mode, its "Rewards" a level's
// reward record, and its "Event" and "Rewards" a championship; everything is freed again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "car/autopilot.h"
#include "exec/script.h"
#include "fuzzing.h"
#include "game/gamebase.h"
#include "game/records/records.h"

namespace {

std::string SetUpScripts()
{
    fuzzing::SetUp();
    AddScriptResourceHandler();
    const std::string folder = fuzzing::Folder() + "/Levels";
    std::filesystem::create_directories(folder);
    return folder + "/Fuzz.ini";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string file = SetUpScripts();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    fuzzing::WriteFile(file, data, size);
    t_Script *script = LoadScript(exectest::Sys(file).c_str(), 0, nullptr, 0);
    if (script == nullptr) {
        return 0;
    }
    const T_GAME_REFERENCE kept = _GameReference;
    for (uint16_t mode = 0; mode < 12; mode++) {
        _GameBase.GameMode = mode;
        Game_LoadReferenceTimes(script);
    }
    T_REWARD_RECORD level{};
    Game_InitRewardRecord(&level);
    Game_ReadLevelRewards(&level, script);
    Game_EmptyRewardRecord(&level);
    t_List levels{};
    Game_ReadChampionship(&levels, script);
    EmptyList(&levels, sizeof(T_GAME_NAME_NODE));
    Game_EmptyRewardRecord(&_GameBase.championshiprewards);
    CloseScript(script);
    _GameReference = kept;
    return 0;
}
