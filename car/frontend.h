// What the car display reads of the game's front end: the value of a node of a per-id list
// (cars by id, tracks by id), the race time text and a player's rank class. The front end
// lives in a module above this one; these are the least of it that the car needs.
// Sections: per-id lists, texts and ranks.
#pragma once
#include <cstdint>
#include "exec/lists.h"

// ---- per-id lists ------------------------------------------------------------------------------

// A node of a per-id list: the key word and the value word it stands for.
struct T_KEY_NODE {
    t_Node node;
    uint32_t key;
    uintptr_t value;
};

// The value of the first T_KEY_NODE whose key equals key; 0 when there is none.
uintptr_t FindNodeValueByKey(t_List *list, uint32_t key);

// ---- texts and ranks ---------------------------------------------------------------------------

constexpr uint32_t RACE_TIME_TEXT = 16;          // bytes a race time text takes, the end included
constexpr int32_t RACE_TIME_NONE = 2147483631;   // ms: this and above show no time

// "mm'ss\"mmm" of a time in ms (its absolute value); 0 and RACE_TIME_NONE or more give
// "--'--\"---". out holds RACE_TIME_TEXT bytes.
char *Game_FormatRaceTime(int32_t time, char *out);
// The class written into a record entry: max(0, rank / 25 - 2) of the player's rank value.
uint32_t Game_GetPlayerRankClass(uint16_t rank);
