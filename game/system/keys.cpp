// The pause of a race and the game's global key hook: the quit key and the camera arrows
// during a race, the typed code word outside one, every other key to the hook before it.
// The code word never destroys what a player earned: it keeps what it added to the access
// table, and typing it again takes away exactly that, giving back the table as it was.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "exec/log.h"
#include "exec/memory.h"
#include "game/cameras/cameras.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "game/records/records.h"
#include "game/replays/replays.h"
#include "game/system/system.h"
#include "game/tasks/tasks.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"

namespace {

constexpr uint32_t kQuitRule = 6;           // rules byte: the race may be quit by key
constexpr uint16_t kGameModeCameras = 11;   // the arrows switch cameras in this game mode
constexpr uint16_t kFirstTyped = 0x20;
constexpr uint16_t kLastTyped = 0x7A;

// What the code word added to a player's access table, so that typing it again takes away
// exactly that and nothing the player holds otherwise.
struct T_KEPT_ACCESS {
    T_PLAYER *player = nullptr;
    std::string name;              // the player's, so a later player at the same address is not mistaken
    std::vector<std::string> added;
    uint16_t statebits = 0;        // before the word
};
T_KEPT_ACCESS gKept;

const char *NameOf(const T_PLAYER *player)
{
    return player->Name.text != nullptr ? player->Name.text : "";
}

bool IsKeptFor(const T_PLAYER *player)
{
    return gKept.player == player && player->Name.text != nullptr && gKept.name == player->Name.text;
}

uint32_t CountOf(t_List *list)
{
    return list->head != nullptr ? CountListEntries(list) : 0;
}

std::vector<std::string> ItemsOf(T_PLAYER *player)
{
    std::vector<std::string> items;
    for (t_Node *n = player->Access.elements.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        items.emplace_back(n->name != nullptr ? n->name : "");
    }
    return items;
}

// Every element of the game's set, as a reward record of its own (the set is two lists).
void UnlockEverything(T_PLAYER *player)
{
    T_REWARD_RECORD all;
    Game_InitRewardRecord(&all);
    all.elements.freefunc = Game_FreeElementNode;
    for (t_Node *n = _GameBase.elements.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *e = reinterpret_cast<T_GAME_ELEMENT *>(NewTail(&all.elements, sizeof(T_GAME_ELEMENT), nullptr));
        if (e == nullptr) {
            break;
        }
        e->node.name = AllocString(n->name, &e->name);
        e->state = reinterpret_cast<T_GAME_ELEMENT *>(n)->state;
    }
    Game_UnlockRewards(&all, player);
    EmptyList(&all.elements, sizeof(T_GAME_ELEMENT));
}

void TakeAway(T_PLAYER *player, const std::vector<std::string> &items)
{
    for (const std::string &item : items) {
        if (player->Access.elements.head == nullptr) {
            return;
        }
        if (t_Node *n = FindNode(player->Access.elements.head, item.c_str())) {
            Game_FreeElementNode(n);
            DelNode(n, sizeof(T_GAME_ELEMENT));
        }
    }
    const uint32_t count = CountOf(&player->Access.elements);
    player->fixed.AccessCount = uint8_t(count > 255 ? 255 : count);
}

void ToggleEverything(T_PLAYER *player)
{
    if (player == nullptr) {
        return;
    }
    if (CountOf(&player->Access.elements) >= CountOf(&_GameBase.elements)) {
        if (!IsKeptFor(player) || gKept.added.empty()) {
            // Nothing was unlocked by the word: what the player holds is his.
            myprintf(3, "The code word leaves the access table of %s as it is", NameOf(player));
            return;
        }
        TakeAway(player, gKept.added);
        player->fixed.StateBits = gKept.statebits;
        gKept = T_KEPT_ACCESS{};
        return;
    }
    const std::vector<std::string> before = ItemsOf(player);
    const uint16_t statebits = player->fixed.StateBits;
    UnlockEverything(player);
    std::vector<std::string> added;
    for (const std::string &item : ItemsOf(player)) {
        if (std::find(before.begin(), before.end(), item) == before.end()) {
            added.push_back(item);
        }
    }
    if (!IsKeptFor(player)) {
        gKept = T_KEPT_ACCESS{};
        gKept.player = player;
        gKept.name = NameOf(player);
        gKept.statebits = statebits;
    }
    gKept.added.insert(gKept.added.end(), added.begin(), added.end());
}

bool TypedCodeMatches()
{
    const char *word = GAME_CODE_WORD;
    const size_t n = std::strlen(word);
    if (_GameBase.typedcount != n) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        if (std::toupper(uint8_t(_GameBase.typedcode[i])) != std::toupper(uint8_t(word[i]))) {
            return false;
        }
    }
    return true;
}

void ClearTypedCode()
{
    _GameBase.typedcount = 0;
    _GameBase.typedcode[0] = 0;
}

uint32_t PassOn(T_KEY_MSG *key)
{
    const auto previous = reinterpret_cast<t_GlobalKeyHook>(_GameBase.previouskeyhook);
    return previous != nullptr && previous != Game_GameKeyHook ? previous(key) : 0;
}

bool ArrowsSwitchCameras()
{
    return _GameBase.GameMode == kGameModeCameras || (Game_GetFlags() & GAME_REPLAY_PLAYING) != 0;
}

void Pause()
{
    Game_SetFlags(GAME_PAUSED);
    FlushKeyBuffer();
    UnHideMouse(nullptr);
    ClearIntuitionModeFlag();
    Game_RefreshReplayControls();
    Game_SetCarsControlsLive(0);
}

void Resume()
{
    Game_ClearFlags(GAME_PAUSED);
    HideMouse(nullptr);
    SetIntuitionModeFlag();
    FlushKeyBuffer();
    Game_RefreshReplayControls();
    Game_SetCarsControlsLive(1);
    if (t_Window *menu = _GameBase.inracemenu) {
        _GameBase.inracemenu = nullptr;
        if (IsWindow(menu)) {
            SendWindowMessage(menu, 0, ACT_TERMINATE, nullptr);
        }
    }
    t_Window *view = Game_GetViewWindow(0);
    if (view != nullptr && IsWindow(view)) {
        ISetActiveWindow(view);
    }
}

}  // namespace

uint8_t Game_SetPause(uint8_t mode)
{
    if (!Game_RaceRuns() || mode > 2) {
        return 0;
    }
    if (mode == 0) {
        mode = (Game_GetFlags() & GAME_PAUSED) != 0 ? 2 : 1;
    }
    if (mode == 1) {
        Pause();
        return 1;
    }
    Resume();
    return 0;
}

uint32_t Game_GameKeyHook(T_KEY_MSG *key)
{
    Game_ResetAttractTimer();
    const uint16_t code = key->code;
    const bool typed = (key->qualifier & QUAL_CHAR) != 0 || code < 0x100;
    const bool arrow = (code == KEYCODE_LEFT || code == KEYCODE_RIGHT) && (key->qualifier & QUAL_CHAR) == 0;
    if (Game_RaceRuns()) {
        if (typed && (code == 'Q' || code == 'q')) {
            if (_GameBase.rules.bytes[kQuitRule] == 0) {
                return 0;
            }
            Game_SetFlags(GAME_REQUEST_QUIT);
            Game_ServiceLevelRequests();
            return 1;
        }
        if (arrow) {
            if (!ArrowsSwitchCameras()) {
                return 0;
            }
            Game_StepViewCamera(0, code == KEYCODE_LEFT ? -1 : 1);
            return 1;
        }
        return PassOn(key);
    }
    if (arrow) {
        ClearTypedCode();
        if (!ArrowsSwitchCameras()) {
            return 0;
        }
        if (_InGameBase.handlers[0] != nullptr) {
            Game_StepViewCamera(0, code == KEYCODE_LEFT ? -1 : 1);
        }
        return 1;
    }
    if (typed && code >= kFirstTyped && code <= kLastTyped && _GameBase.typedcount < GAME_TYPED_CODE) {
        _GameBase.typedcode[_GameBase.typedcount++] = char(code);
        _GameBase.typedcode[_GameBase.typedcount] = 0;
        if (TypedCodeMatches()) {
            // Cleared, so that the word works again without an arrow in between.
            ClearTypedCode();
            ToggleEverything(Game_GetActivePlayer());
        }
    }
    return PassOn(key);
}

// The kept access table ends with the game.
void Game_ForgetKeptAccess()
{
    gKept = T_KEPT_ACCESS{};
}
