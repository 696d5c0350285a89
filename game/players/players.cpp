// The player record and its configurations: creating, finding, activating, renaming and
// deleting players, their category, vehicle and device configurations and their access table.
#include "game/players/players.h"

#include <cstdio>
#include <cstring>

#include "application/toolsetup.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "game/frontend/frontend.h"
#include "game/records/records.h"
#include "game/sound/gamesound.h"
#include "launcher/dialogs.h"
#include "limner/texture.h"

namespace {

// Creates, activates and frees players and keeps their lists, current pointers and saved counts in
// step with the game's shared state. A new player gets its defaults first, then joins a list, then
// receives category configurations and access items, and last a current category, which in turn
// selects or makes the vehicle's configuration. Activating a player copies its saved choices into
// _GameBase, with slot 0 deciding the game-wide ones. The configurations live in the player's own
// lists, and CurrentCategory, CurrentObjConfig and CurrentDevice merely point into them, so those
// pointers are cleared when the lists are emptied.
constexpr int32_t kRating = 1499;
constexpr uint32_t kSkill = 70;
constexpr uint16_t kFeedback[2] = {50, 100};

const char *TextOf(const STRING &s)
{
    return s.text != nullptr ? s.text : "";
}

const char *FirstName(t_List *list)
{
    // A list can have a head and still be empty, so both are tested before the head's name is
    // read.
    if (list == nullptr || list->head == nullptr || IsListEmpty(list)) {
        return nullptr;
    }
    return list->head->name;
}

void FreeCategoryConfig(t_Node *node)
{
    // The cast relies on node being the first member of the configuration, as do the other free
    // functions here. They release the strings and leave the node's memory to the list code.
    auto *config = reinterpret_cast<T_CATEGORY_CONFIG *>(node);
    FreeString(&config->VehicleName);
    FreeString(&config->EventName);
    node->name = nullptr;
}

void FreeObjConfig(t_Node *node)
{
    auto *config = reinterpret_cast<T_OBJCONFIG *>(node);
    FreeString(&config->VehicleName);
    FreeString(&config->SkinName);
    // node.name pointed into VehicleName, which has just been freed.
    node->name = nullptr;
}

void FreeDeviceConfig(t_Node *node)
{
    FreeString(&reinterpret_cast<T_CAR_DEVICE_CONFIG *>(node)->DeviceName);
    node->name = nullptr;
}

void SetDefaults(T_PLAYER_FIXED &f, uint32_t index)
{
    // Resets the whole fixed part, the list counts included, so this must run before any
    // configuration is added; fields not set below stay zero.
    f = T_PLAYER_FIXED{};
    f.Version = PLAYER_VERSION;
    f.FixedSize = PLAYER_FIXED_SIZE;
    f.TotalSize = PLAYER_FIXED_SIZE;
    std::snprintf(f.LicensePlate, sizeof(f.LicensePlate), "%s", "Kovalo");
    f.Opponents = 15;
    f.LocalPlayers = 1;
    f.CustomLaps = 1;
    // The country list of the languages is not kept yet: country 0.
    f.Country = 0;
    f.Difficulty = 50;
    f.CupRaces = 2;
    f.Index = index;
    f.GameOptions = 0x8800;
    f.Flags = 0x21;
    Game_SetDate(&f.Date, 2008, 3, 1);
    Game_SetTime(&f.Time, 12, 0, 0);
    f.MusicVolume = f.MasterVolume = f.EffectsVolume = 10;
    for (uint8_t &aid : f.Aids) {
        aid = 1;
    }
    f.RaceDisplay = 0xFE80;
    f.ViewDistance = 1000;
    f.FarDetail = 200;
    f.reserved126 = 128;
    f.EnvMapSize = 256;
    f.TextureSize = 2048;
    f.ShadowMapSize = 256;
    f.SceneQuality = 2;
    f.ShadowMode = 2;
}

T_CATEGORY_CONFIG *MakeCategoryConfig(T_PLAYER *player, T_GAME_CATEGORY *category)
{
    // Appends without looking for an existing entry; Game_SetPlayerCategory searches first. The
    // vehicle and event start as the first names in the category's lists.
    auto *config = reinterpret_cast<T_CATEGORY_CONFIG *>(
        NewTail(&player->CategoryConfigs, sizeof(T_CATEGORY_CONFIG), category->node.name));
    if (config == nullptr) {
        return nullptr;
    }
    AllocString(FirstName(&category->vehicules), &config->VehicleName);
    AllocString(FirstName(&category->worlds), &config->EventName);
    config->CategoryId = category->id;
    config->Rating = kRating;
    config->Skill = kSkill;
    // The saved count is taken from the list again after each addition, so it cannot drift from
    // the real number of entries.
    player->fixed.CategoryConfigCount = CountListEntries(&player->CategoryConfigs);
    return config;
}

T_GAME_ELEMENT *AddAccessItem(T_PLAYER *player, const char *item)
{
    auto *element = reinterpret_cast<T_GAME_ELEMENT *>(
        NewTail(&player->Access.elements, sizeof(T_GAME_ELEMENT), nullptr));
    if (element == nullptr) {
        return nullptr;
    }
    element->node.name = AllocString(item, &element->name);
    const uint32_t count = CountListEntries(&player->Access.elements);
    // AccessCount is a single byte, so it stops at 255: with 300 items the list holds all 300
    // while the field says 255. A plain cast would have stored 44.
    player->fixed.AccessCount = uint8_t(count > 255 ? 255 : count);
    return element;
}

void FreePlayerContents(T_PLAYER *player)
{
    // Shared by the list's free function and Game_DeletePlayer. It releases what the player holds
    // but neither unlinks nor frees the player itself.
    if (player->RecordsFile != nullptr) {
        RemoveResource(&player->RecordsFile->resource);
        player->RecordsFile = nullptr;
    }
    if (player->snapshot != nullptr) {
        RemoveResource(&player->snapshot->resource);
        player->snapshot = nullptr;
    }
    // Each list is paired with the size of its own node type, because EmptyList is given the size
    // of the nodes to free; a new list in T_PLAYER needs a row here.
    const struct {
        t_List *list;
        uint32_t size;
    } lists[] = {
        {&player->DevConfigs, sizeof(T_CAR_DEVICE_CONFIG)}, {&player->CategoryConfigs, sizeof(T_CATEGORY_CONFIG)},
        {&player->ObjConfigs, sizeof(T_OBJCONFIG)}, {&player->Access.elements, sizeof(T_GAME_ELEMENT)},
        {&player->Access.bitmaps, sizeof(t_Node)},
    };
    for (const auto &l : lists) {
        if (l.list->head != nullptr) {
            EmptyList(l.list, l.size);
        }
    }
    FreeMemSafe(player->Access.values);
    player->Access.values = nullptr;
    player->Access.count = 0;
    for (STRING *s : {&player->Name, &player->DeviceName, &player->ControllerText, &player->PilotName,
                      &player->PilotExtra}) {
        FreeString(s);
    }
    player->node.name = nullptr;
    // These pointed into the lists emptied above and would otherwise be left dangling.
    player->CurrentCategory = nullptr;
    player->CurrentObjConfig = nullptr;
    player->CurrentDevice = nullptr;
    // Taken by reference so that the slot itself is cleared. The loop goes on after a match
    // because the same player may sit in several slots.
    for (T_PLAYER *&slot : _GameBase.activeplayers) {
        if (slot == player) {
            slot = nullptr;
        }
    }
}

}  // namespace

// ---- names ------------------------------------------------------------------------------------------

bool Game_IsSafePlayerName(const char *name)
{
    if (name == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    // The limit also protects the copy below: 63 bytes and the terminator exactly fill its 64.
    if (length == 0 || length > PLAYER_NAME_MAX) {
        return false;
    }
    for (size_t i = 0; i < length; i++) {
        // Without the unsigned cast, bytes from 0x80 up, as in UTF-8 names, could be negative and
        // be refused as control characters.
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    char copy[PLAYER_NAME_MAX + 1];
    std::memcpy(copy, name, length + 1);
    // The cleaning function works on a copy, and a name it would change is refused instead of
    // being altered, so the player's name and the file's name stay the same text.
    return RemoveIllegalFileNameChars(copy) == 1 && std::strcmp(copy, name) == 0;
}

// ---- players ----------------------------------------------------------------------------------------------

void Game_FreePlayerNode(t_Node *node)
{
    FreePlayerContents(reinterpret_cast<T_PLAYER *>(node));
}

T_PLAYER *Game_CreateNewPlayer(t_List *list, const char *name, uint32_t categoryid, uint32_t index)
{
    // The name is checked before anything is allocated, so a refusal leaves the list and the
    // counts untouched.
    if (!Game_IsSafePlayerName(name)) {
        myprintf(1, "Game_CreateNewPlayer: A player name of %u bytes cannot name a file",
                 unsigned(name != nullptr ? std::strlen(name) : 0));
        return nullptr;
    }
    if (list == nullptr || list->head == nullptr) {
        return nullptr;
    }
    auto *player = static_cast<T_PLAYER *>(AllocMemC(sizeof(T_PLAYER)));
    if (player == nullptr) {
        myprintf(1, "Game_CreateNewPlayer: No memory for %s", name);
        return nullptr;
    }
    player->node.name = AllocString(name, &player->Name);
    // The priority is the negated index: index 3 gives -3, so a lower index has the higher
    // priority.
    player->node.pri = int16_t(-int32_t(index));
    InitList(&player->DevConfigs, "Dev Configs", FreeDeviceConfig, 0);
    InitList(&player->CategoryConfigs, "Category Configs", FreeCategoryConfig, 0);
    InitList(&player->ObjConfigs, "Obj Configs", FreeObjConfig, 0);
    InitList(&player->Access.elements, "Elements", Game_FreeElementNode, 0);
    InitList(&player->Access.bitmaps, "Bitmaps", nullptr, 0);
    AllocString(PLAYER_DEVICE, &player->DeviceName);
    AllocString(PLAYER_PILOT, &player->PilotName);
    // Must come before the category and access loops below, which update counts inside the fixed
    // part.
    SetDefaults(player->fixed, index);
    AddTail(list, &player->node);
    if (_GameBase.categories.head != nullptr) {
        // The loop ends at the node without a successor, which is the list's end marker and holds
        // no category.
        for (t_Node *n = _GameBase.categories.head; n->succ != nullptr; n = n->succ) {
            MakeCategoryConfig(player, reinterpret_cast<T_GAME_CATEGORY *>(n));
        }
    }
    if (_GameBase.elements.head != nullptr) {
        for (t_Node *n = _GameBase.elements.head; n->succ != nullptr; n = n->succ) {
            auto *element = reinterpret_cast<T_GAME_ELEMENT *>(n);
            // Gives the player the elements in state 0, skipping a name already present so that
            // each item is listed once.
            if (element->state == 0 && !Game_PlayerHasAccess(player, element->node.name)) {
                AddAccessItem(player, element->node.name);
            }
        }
    }
    // The category becomes the player's own but not the game's active one. An unknown id leaves
    // the player without a current category, and creation still succeeds.
    Game_SetPlayerCategory(player, categoryid, false);
    // The configuration counts the local players: a computer's or a network player's is none.
    if (_GameBase.config != nullptr && list == &_GameBase.players) {
        _GameBase.config->playercount++;
    }
    return player;
}

T_PLAYER *Game_CreateNewLocalPlayer(const char *name, uint32_t categoryid, uint32_t index)
{
    T_PLAYER *player = nullptr;
    {
        // The semaphore covers the creation and the list change, and is released before activation
        // and file access.
        GameSemaphoreHold hold(&_GameBase.profiles);
        player = Game_CreateNewPlayer(&_GameBase.players, name, categoryid, index);
    }
    if (player == nullptr) {
        return nullptr;
    }
    Game_SetActivePlayer(player, 0);
    // The result is not checked: a player whose records file cannot be opened is still returned,
    // with RecordsFile null.
    Game_OpenPlayerRecords(player);
    Game_LoadControllersConfig(player);
    return player;
}

uint32_t Game_CountPlayers()
{
    const uint32_t n = _GameBase.players.head != nullptr ? CountListEntries(&_GameBase.players) : 0;
    if (_GameBase.config != nullptr) {
        // Creating and deleting players adjust this counter step by step; here it is set afresh
        // from the list.
        _GameBase.config->playercount = uint16_t(n);
    }
    return n;
}

T_PLAYER *Game_FindPlayer(t_List *list, const char *name)
{
    if (list == nullptr || list->head == nullptr || name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<T_PLAYER *>(FindNode(list->head, name));
}

void Game_DeletePlayer(T_PLAYER *player)
{
    if (player == nullptr) {
        return;
    }
    // Membership has to be determined while the node is still linked, because SubNode below takes
    // it out of its list.
    const bool local = player->node.pred != nullptr && FindListFromNode(&player->node) == &_GameBase.players;
    FreePlayerContents(player);
    SubNode(&player->node);
    FreeMem(player, sizeof(T_PLAYER));
    // The test for a positive count keeps the unsigned counter from wrapping round from zero.
    if (_GameBase.config != nullptr && _GameBase.config->playercount > 0 && local) {
        _GameBase.config->playercount--;
    }
}

// ---- the active players ----------------------------------------------------------------------

void Game_SetActivePlayer(T_PLAYER *player, uint16_t slot)
{
    T_GAME_BASE &g = _GameBase;
    // A slot past the end falls back to the last one, so a call with slot 7 uses slot 3.
    const uint16_t s = slot < GAME_ACTIVE_PLAYERS ? slot : uint16_t(GAME_ACTIVE_PLAYERS - 1);
    T_PLAYER *previous = g.activeplayers[s];
    g.activeplayers[s] = player;
    // A null player just empties the slot; the game's options and mode keep their values.
    if (player == nullptr) {
        return;
    }
    const bool race = Game_RaceRuns();
    if (s == 0) {
        // A new player in slot 0 takes over the device of the one it replaces. This happens before
        // the device lookups below, which work from DeviceName.
        if (previous != nullptr && previous != player && previous->DeviceName.text != nullptr) {
            AllocString(previous->DeviceName.text, &player->DeviceName);
        }
        g.GameOptions.store(player->fixed.GameOptions);
        // While a race runs, its mode, player numbers and controls are left alone; the options
        // above are taken over in either case.
        if (!race) {
            g.GameMode = player->fixed.GameMode;
            g.playersinrace = player->fixed.LocalPlayers;
            g.computerplayercount = player->fixed.Opponents;
            Game_LoadControllersConfig(player);
        }
    }
    Game_FindConfigDevice(player);
    if (!race) {
        Game_MapMenuControls(TextOf(player->DeviceName));
    }
    // Selects the saved category again, which also refreshes the current vehicle configuration.
    // The game's active category follows for slot 0 alone.
    Game_SetPlayerCategory(player, player->fixed.CategoryId, s == 0);
    Game_GetDeviceConfig(player);
    Game_SetAllVolumes();
}

bool Game_IsActivePlayer(T_PLAYER *player)
{
    if (player == nullptr) {
        return false;
    }
    for (T_PLAYER *slot : _GameBase.activeplayers) {
        if (slot == player) {
            return true;
        }
    }
    return false;
}

// ---- categories and vehicles -------------------------------------------------------------------

T_GAME_CATEGORY *Game_FindCategory(uint32_t categoryid)
{
    return Game_FindCategoryById(categoryid);
}

T_CATEGORY_CONFIG *Game_FindPlayerCategoryConfig(T_PLAYER *player, uint32_t categoryid)
{
    if (player == nullptr || player->CategoryConfigs.head == nullptr) {
        return nullptr;
    }
    for (t_Node *n = player->CategoryConfigs.head; n->succ != nullptr; n = n->succ) {
        auto *config = reinterpret_cast<T_CATEGORY_CONFIG *>(n);
        if (config->CategoryId == categoryid) {
            return config;
        }
    }
    return nullptr;
}

T_CATEGORY_CONFIG *Game_SetPlayerCategory(T_PLAYER *player, uint32_t categoryid, bool makeactive)
{
    if (player == nullptr) {
        return nullptr;
    }
    T_GAME_CATEGORY *category = Game_FindCategory(categoryid);
    if (category == nullptr) {
        // The saved CategoryId is not touched here, so an unknown id does not overwrite the last
        // valid choice.
        player->CurrentCategory = nullptr;
        player->CurrentObjConfig = nullptr;
        return nullptr;
    }
    T_CATEGORY_CONFIG *config = Game_FindPlayerCategoryConfig(player, categoryid);
    if (config == nullptr) {
        config = MakeCategoryConfig(player, category);
    }
    player->CurrentCategory = config;
    player->fixed.CategoryId = categoryid;
    if (makeactive) {
        _GameBase.activecategory = category;
    }
    // Without a vehicle name there is nothing to look up, so the category is current but no
    // vehicle configuration is.
    if (config == nullptr || config->VehicleName.text == nullptr || config->VehicleName.text[0] == 0) {
        player->CurrentObjConfig = nullptr;
        return config;
    }
    T_OBJCONFIG wanted{};
    // The template borrows the text and must not be freed. Its skin is left empty, so a newly made
    // configuration gets the vehicle's default skin.
    wanted.VehicleName = config->VehicleName;
    player->CurrentObjConfig = Game_NewPlayerObjConfigNode(player, &wanted);
    return config;
}

void Game_InitCarObjConfig(T_OBJCONFIG *config)
{
    for (float &setting : config->settings) {
        setting = PLAYER_CAR_SETTING;
    }
}

T_OBJCONFIG *Game_NewPlayerObjConfigNode(T_PLAYER *player, const T_OBJCONFIG *objtemplate)
{
    if (player == nullptr || objtemplate == nullptr || objtemplate->VehicleName.text == nullptr ||
        objtemplate->VehicleName.text[0] == 0) {
        return nullptr;
    }
    const char *vehicle = objtemplate->VehicleName.text;
    // An existing configuration is returned unchanged, and the template's skin is ignored;
    // Game_UpdatePlayerObjConfig therefore sets the skin itself afterwards.
    if (t_Node *found = FindNode(player->ObjConfigs.head, vehicle)) {
        return reinterpret_cast<T_OBJCONFIG *>(found);
    }
    auto *config = reinterpret_cast<T_OBJCONFIG *>(NewTail(&player->ObjConfigs, sizeof(T_OBJCONFIG), nullptr));
    if (config == nullptr) {
        return nullptr;
    }
    config->node.name = AllocString(vehicle, &config->VehicleName);
    Game_InitCarObjConfig(config);
    const char *skin = objtemplate->SkinName.text;
    if (skin == nullptr || skin[0] == 0) {
        // The vehicle's default skin is a node named after the skin.
        auto *node = static_cast<t_Node *>(Game_GetVehiculeSkin(vehicle, nullptr));
        skin = node != nullptr ? node->name : nullptr;
    }
    AllocString(skin != nullptr ? skin : "", &config->SkinName);
    player->fixed.ObjConfigCount = CountListEntries(&player->ObjConfigs);
    return config;
}

T_OBJCONFIG *Game_UpdatePlayerObjConfig(T_PLAYER *player, const char *vehicle, const char *skin)
{
    if (player == nullptr || vehicle == nullptr) {
        return nullptr;
    }
    T_OBJCONFIG wanted{};
    // The casts fit a template that is read but not written: the new node receives its own copies
    // through AllocString.
    wanted.VehicleName.text = const_cast<char *>(vehicle);
    wanted.SkinName.text = const_cast<char *>(skin);
    T_OBJCONFIG *config = Game_NewPlayerObjConfigNode(player, &wanted);
    if (config == nullptr) {
        return nullptr;
    }
    // A null skin keeps the one the configuration already has, or the default it was just given.
    if (skin != nullptr) {
        AllocString(skin, &config->SkinName);
    }
    player->CurrentObjConfig = config;
    return config;
}

void Game_ValidatePlayerGameMode(T_PLAYER *player)
{
    T_GAME_CATEGORY *category = _GameBase.activecategory;
    if (player == nullptr || category == nullptr || category->modes.head == nullptr || IsListEmpty(&category->modes)) {
        return;
    }
    for (t_Node *n = category->modes.head; n->succ != nullptr; n = n->succ) {
        // A mode the category offers is kept. If the player has mode 5 and the category lists 1
        // and 2, the search fails and mode 1 is set below, for the player and the game alike.
        if (reinterpret_cast<T_GAME_MODE_NODE *>(n)->mode == player->fixed.GameMode) {
            return;
        }
    }
    const auto *first = reinterpret_cast<T_GAME_MODE_NODE *>(category->modes.head);
    player->fixed.GameMode = uint16_t(first->mode);
    _GameBase.GameMode = uint16_t(first->mode);
}

// ---- devices -----------------------------------------------------------------------------------------

T_CAR_DEVICE_CONFIG *Game_GetDeviceConfig(T_PLAYER *player)
{
    if (player == nullptr) {
        return nullptr;
    }
    // A player without a device name is treated as using the keyboard, and the configuration is
    // then stored under that name.
    const char *name = player->DeviceName.text != nullptr ? player->DeviceName.text : PLAYER_DEVICE;
    if (t_Node *found = FindNode(player->DevConfigs.head, name)) {
        player->CurrentDevice = reinterpret_cast<T_CAR_DEVICE_CONFIG *>(found);
        return player->CurrentDevice;
    }
    auto *config = reinterpret_cast<T_CAR_DEVICE_CONFIG *>(
        NewTail(&player->DevConfigs, sizeof(T_CAR_DEVICE_CONFIG), nullptr));
    if (config == nullptr) {
        // When memory is short the previous device stays current, so the result may belong to
        // another device or be null.
        return player->CurrentDevice;
    }
    config->node.name = AllocString(name, &config->DeviceName);
    config->feedback[0] = kFeedback[0];
    config->feedback[1] = kFeedback[1];
    player->fixed.DevConfigCount = CountListEntries(&player->DevConfigs);
    player->CurrentDevice = config;
    return config;
}

T_CAR_DEVICE_CONFIG *Game_GetPlayerDeviceConfig(T_PLAYER *player)
{
    // Returns the stored pointer without a search. After DeviceName changes, Game_GetDeviceConfig
    // has to run before this gives the new device.
    return player != nullptr ? player->CurrentDevice : nullptr;
}

T_CATEGORY_CONFIG *Game_NewPlayerCategoryConfig(T_PLAYER *player, T_GAME_CATEGORY *category)
{
    // Adds an entry even if the category already has one; Game_FindPlayerCategoryConfig would go
    // on returning the earlier of the two.
    return player != nullptr && category != nullptr ? MakeCategoryConfig(player, category) : nullptr;
}

// ---- access --------------------------------------------------------------------------------------------

bool Game_PlayerHasAccess(T_PLAYER *player, const char *item)
{
    if (player == nullptr || item == nullptr || player->Access.elements.head == nullptr) {
        return false;
    }
    return FindNode(player->Access.elements.head, item) != nullptr;
}

void Game_AddPlayerAccess(T_PLAYER *player, const char *item)
{
    if (player == nullptr || item == nullptr || Game_PlayerHasAccess(player, item)) {
        return;
    }
    // The bits change after a successful addition alone. For example, state bits 0x0007 become
    // 0x0004.
    if (AddAccessItem(player, item) != nullptr) {
        player->fixed.StateBits &= uint16_t(~3u);   // shown as new, and no longer as uploaded
    }
}

// ---- what the race reads of a player -----------------------------------------------------------

const char *Game_GetPlayerVehicleName(T_PLAYER *player)
{
    if (player == nullptr || player->CurrentCategory == nullptr) {
        return nullptr;
    }
    // The text still belongs to the configuration, so the pointer must not be freed or kept past a
    // change of vehicle.
    return player->CurrentCategory->VehicleName.text;
}

bool Game_GetPlayerCalendar(T_PLAYER *player, T_DATE **date, T_TIME **time)
{
    // On false the two outputs are not written. On true they point into the player's saved part,
    // so writing through them changes the player, and they are valid as long as the player exists.
    if (player == nullptr) {
        return false;
    }
    *date = &player->fixed.Date;
    *time = &player->fixed.Time;
    return true;
}
