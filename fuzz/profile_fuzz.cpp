// libFuzzer target over the player profile record and the players file, both outside data (a
// downloaded profile, a network peer's, a damaged file). The first byte picks the reader: even
// bytes hand the rest to the record reader as one packed record, odd bytes take the rest as a
// players file (configuration record, then records) read as the game's start-up reads it.
// The game knows two car categories. What was read is packed again, then everything is freed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "application/toolsetup.h"
#include "exec/startup.h"
#include "fuzzing.h"
#include "game/gamebase.h"
#include "game/players/profile.h"
#include "game/script/gamescript.h"

namespace {

// Two car categories the records can name (2 and 7), from a game resource script.
constexpr char kScript[] =
    "[Game Resources]\nCATEGORY 2\nVEHICULES TestCar Other\nWORLDS TestRing\nGAMEMODES RACE DUEL\n"
    "CATEGORY 7\nVEHICULES Seven\nWORLDS Loop\n";

void SetUpGame()
{
    fuzzing::SetUp();
    AddScriptResourceHandler();
    InitList(&_ExecBase.languages, "Languages", nullptr, 0);
    AddLanguage("English", "English", 0, 0, 1033, 0);
    const std::string folder = fuzzing::Folder() + "/Resources/Scripts";
    std::filesystem::create_directories(folder);
    fuzzing::WriteFile(folder + "/Game.ini", kScript, sizeof(kScript) - 1);
    T_GAME_BASE &g = _GameBase;
    InitList(&g.players, "Players", Game_FreePlayerNode, 0);
    InitList(&g.computerplayers, "Computer Players", Game_FreePlayerNode, 0);
    InitList(&g.categories, "Game Categories", Game_FreeCategoryNode, 0);
    InitList(&g.elements, "Elements", Game_FreeElementNode, 0);
    InitSemaphore(&g.records, "Records");
    InitSemaphore(&g.profiles, "Profiles");
    for (t_List *list : {&g.attractlist, &g.attractfiles, &g.attract, &g.creditfiles, &g.credit, &g.music,
                         &g.sounds, &g.splashscreens, &g.endscreens}) {
        InitList(list, "names", Game_FreeNameNode, 0);
    }
    _ExecBase.language = 0;
    OpenGameScript("Game.ini");
    g.newcategory = 2;
}

void PackAll(t_List *list)
{
    std::vector<uint8_t> out;
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        auto *player = reinterpret_cast<T_PLAYER *>(n);
        out.resize(Game_GetPlayerRecordSize(player));
        Game_PackPlayer(player, out.data());
    }
}

void EmptyPlayers()
{
    for (auto &slot : _GameBase.activeplayers) {
        slot = nullptr;
    }
    for (t_List *list : {&_GameBase.players, &_GameBase.computerplayers}) {
        while (!IsListEmpty(list)) {
            Game_DeletePlayer(reinterpret_cast<T_PLAYER *>(list->head));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (SetUpGame(), true);
    (void)ready;
    if (size < 1 || size > fuzzing::kMaxInput) {
        return 0;
    }
    // A copy of exactly the input's size: a read past it is caught.
    std::vector<uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) == 0) {
        Game_RestorePlayerFromConfig(&_GameBase.players, bytes.data(), uint32_t(bytes.size()), false);
    } else {
        T_TOOL_SETUP setup{};
        setup.config = bytes.data();
        setup.configsize = uint32_t(bytes.size());
        T_GAME_CONFIG config{};
        if (Game_ReadConfigRecord(&config, bytes.data(), setup.configsize)) {
            config.setup = &setup;
            _GameBase.config = &config;
            RestorePlayersFromConfig();
            _GameBase.config = nullptr;
        }
    }
    PackAll(&_GameBase.players);
    PackAll(&_GameBase.computerplayers);
    EmptyPlayers();
    return 0;
}
