// The level record: its lists made and emptied, its texts and element set, and the world it
// holds freed with it.
#include "exec/memory.h"
#include "game/level/level.h"
#include "game/records/records.h"

namespace {

void FreeStartPosition(t_Node *node)
{
    node->name = nullptr;
}

void FreeSeasonTextures(t_Node *node)
{
    auto *season = reinterpret_cast<T_GAME_SEASON_TEXTURES *>(node);
    FreeString(&season->name);
    for (STRING &text : season->textures) {
        FreeString(&text);
    }
    node->name = nullptr;
}

void FreeCheckpoint(t_Node *node)
{
    // The name is the object's: it stays with the object.
    node->name = nullptr;
}

void Empty(t_List *list, uint32_t size)
{
    if (list->head != nullptr) {
        EmptyList(list, size);
    }
}

}  // namespace

void InitLevel(T_GAME_LEVEL *level)
{
    InitList(&level->startpos, "StartPos", FreeStartPosition, 0);
    InitList(&level->seasontextures, "Season Textures", FreeSeasonTextures, 0);
    InitList(&level->followvals, "FollowVals", nullptr, 0);
    InitList(&level->checkpoints, "CheckPoints", FreeCheckpoint, 0);
    InitList(&level->worldhooks, "World Hooks", nullptr, 0);
    InitTable(&level->cameras, sizeof(T_LEVEL_CAMERA));
    Game_InitRewardRecord(&level->elements);
    level->skill = 1.0f;
    level->checkpointmask = 0;
}

void Game_FreeLevel(T_GAME_LEVEL *level)
{
    if (level->scene != nullptr) {
        Game_FreeWorld(level->scene);
        level->scene = nullptr;
    }
    if (level->elements.elements.head != nullptr) {
        Game_EmptyRewardRecord(&level->elements);
    }
    FreeString(&level->name);
    FreeString(&level->sky);
    FreeString(&level->sun);
    Empty(&level->startpos, sizeof(T_GAME_START_POSITION));
    Empty(&level->seasontextures, sizeof(T_GAME_SEASON_TEXTURES));
    Empty(&level->followvals, sizeof(t_Node));
    Empty(&level->checkpoints, sizeof(T_GAME_CHECKPOINT));
    // A world hook belongs to whoever added it; the list only lets it go.
    if (level->worldhooks.head != nullptr) {
        while (SubHead(&level->worldhooks) != nullptr) {
        }
    }
    EmptyTable(&level->cameras);
    level->checkpointmask = 0;
    level->fog = nullptr;
}
