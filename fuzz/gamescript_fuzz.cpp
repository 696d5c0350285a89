// libFuzzer target over the game resource script: the input is written as "Game.ini" and as
// the text cell file "Cells.xml" below the temporary root's "Resources\Scripts\", the script
// is read into the game base's lists and layout values (its ATTRACT_TEXT lines may name the
// cell file) and the cell file is read on its own; everything is freed again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "exec/mtext.h"
#include "exec/startup.h"
#include "fuzzing.h"
#include "game/gamebase.h"
#include "game/script/gamescript.h"

namespace {

std::string SetUpScripts()
{
    fuzzing::SetUp();
    AddScriptResourceHandler();
    InitList(&_ExecBase.languages, "Languages", nullptr, 0);
    AddLanguage("English", "English", 0, 0, 1033, 0);
    const std::string folder = fuzzing::Folder() + "/Resources/Scripts";
    std::filesystem::create_directories(folder);
    return folder;
}

void InitLists()
{
    T_GAME_BASE &g = _GameBase;
    InitList(&g.categories, "Game Categories", Game_FreeCategoryNode, 0);
    for (t_List *list : {&g.attractlist, &g.attractfiles, &g.attract, &g.creditfiles, &g.credit, &g.music,
                         &g.sounds, &g.splashscreens, &g.endscreens}) {
        InitList(list, "names", Game_FreeNameNode, 0);
    }
    InitList(&g.elements, "Elements", Game_FreeElementNode, 0);
}

void EmptyLists()
{
    T_GAME_BASE &g = _GameBase;
    EmptyList(&g.categories, sizeof(T_GAME_CATEGORY));
    for (t_List *list : {&g.attractlist, &g.attractfiles, &g.attract, &g.creditfiles, &g.credit, &g.music,
                         &g.sounds, &g.splashscreens, &g.endscreens}) {
        EmptyList(list, sizeof(T_GAME_NAME_NODE));
    }
    EmptyList(&g.elements, sizeof(T_GAME_ELEMENT));
    for (STRING &name : g.fontnames) {
        FreeString(&name);
    }
    g.activecategory = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string folder = SetUpScripts();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    fuzzing::WriteFile(folder + "/Game.ini", data, size);
    fuzzing::WriteFile(folder + "/Cells.xml", data, size);
    _ExecBase.language = 0;
    InitLists();
    OpenGameScript("Game.ini");
    Game_ReadTextCells(&_GameBase.attract, "Cells.xml");
    EmptyLists();
    return 0;
}
