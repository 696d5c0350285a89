// World object properties: the objects whose DISPLAY section names the event "LAP", "SHADOW",
// "REVERB" or "CHECKPOINT" become the start line, shadow zones, reverb zones and checkpoints of
// the race. Each gets its race property in the car's trigger store, taken away again when the
// object goes; a REVERB object gets an acoustic of the sound manager.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "car/gameservices.h"
#include "car/members.h"
#include "exec/handlers.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "game/level/level.h"
#include "game/players/players.h"
#include "sound/listener.h"
#include "sound/manager.h"
#include "vision/scene.h"
#include "vision/userprops.h"

namespace {

// Turns scene events into race data through one handler, Game_WorldPropertyHandler, which
// Game_InstallPropertyHandlers binds once for each keyword. Installing an object writes its
// trigger and, by keyword, grows its time, makes an acoustic or adds a checkpoint node; removing
// it takes the trigger, acoustic and node away. Checkpoints need two passes: HCMD_INIT gathers
// their nodes, then Game_NumberCheckpoints sorts the finished list and gives out the bits. The
// Acoustics map ties an object to its sound resource, but an entry counts only while the sound
// manager's own list still holds that resource.
constexpr const char *kKeywords[] = {"LAP", "SHADOW", "REVERB", "CHECKPOINT"};
// Runs parallel to kKeywords: the index KeywordOf finds there picks the trigger type here, and the
// GAME_PROP_ values must follow the same order.
constexpr uint16_t kTriggerTypes[] = {TRIGGER_START_LINE, TRIGGER_SHADOW, TRIGGER_REVERB, TRIGGER_CHECKPOINT};
constexpr uint32_t kCheckpointBits = 16;
constexpr uint32_t kShapeSphere = 5;       // an object's shape: a sphere; every other a box

// The keyword being registered: while BindSceneEvent asks each object's link, only the links
// of that keyword answer, so that objects registered before are not installed twice.
const char *binding = nullptr;

// The acoustics the REVERB objects made; main thread only.
std::unordered_map<const t_object *, T_SOUND_RESOURCE *> &Acoustics()
{
    static std::unordered_map<const t_object *, T_SOUND_RESOURCE *> acoustics;
    return acoustics;
}

int32_t RaceValue()
{
    // A level whose rules set no value races at 100.
    return _GameBase.racevalue != 0 ? int32_t(_GameBase.racevalue) : 100;
}

// Adds factor for each point the race value lies below 100 and takes it off for each point above.
// With factor 100, a race value of 80 turns 1500 into 3500, while 120 gives -500, which is clamped
// to 0. The sum is made in 64 bits so that it cannot wrap before the clamp.
uint32_t Grown(uint32_t bonus, int32_t factor)
{
    const int64_t grown = int64_t(bonus) + int64_t(100 - RaceValue()) * factor;
    return uint32_t(std::clamp<int64_t>(grown, 0, INT32_MAX));
}

// The keyword id of a link: its handler's name.
int32_t KeywordOf(const t_Handler *link)
{
    for (uint32_t i = 0; i < 4; i++) {
        if (link != nullptr && link->node.name != nullptr && StrEqualNoCase(link->node.name, kKeywords[i])) {
            return int32_t(i);
        }
    }
    // Also the answer for a null or unnamed link; callers must test for it before using the id as
    // an index.
    return -1;
}

void SetTrigger(t_object *object, uint16_t type, uint16_t number)
{
    // The upper clamp in Grown keeps a grown time from turning negative in this cast.
    const T_CAR_TRIGGER trigger = {type, number, int32_t(object->eventtime)};
    Game_SetObjectTrigger(object, &trigger);
}

bool ReverbOn()
{
    // Without an active player the reverb counts as off.
    const T_PLAYER *player = Game_GetActivePlayer();
    return player != nullptr && player->fixed.Reverb != 0;
}

void MakeCurrent(T_SOUND_ACOUSTIC *acoustic)
{
    // An acoustic list with no head means there is no sound system to set. With the player's
    // reverb off, null is set in place of the zone.
    if (_SoundManager.acoustics.head != nullptr) {
        _SoundManager.SetAcoustic(ReverbOn() ? acoustic : nullptr);
    }
}

void MakeReverbZone(t_object *object)
{
    const char *name = object->resource.resource.node.name;
    if (_SoundManager.acoustics.head == nullptr) {
        myprintf(1, "Game_WorldPropertyHandler: no sound system for the reverb zone %s", name != nullptr ? name : "?");
        return;
    }
    auto *holder = reinterpret_cast<T_SOUND_RESOURCE *>(CreateResource(&_SoundManager.acoustics, name, nullptr, 0));
    if (holder == nullptr || holder->object == nullptr) {
        myprintf(0, "Game_WorldPropertyHandler: no acoustic for %s", name != nullptr ? name : "?");
        return;
    }
    auto *acoustic = static_cast<T_SOUND_ACOUSTIC *>(holder->object);
    // A sphere needs only its radius, while every other shape is passed on as a box by its three
    // half sizes.
    if (object->collisionkind == kShapeSphere) {
        acoustic->mode = 1;
        acoustic->radius = object->radius;
    } else {
        acoustic->mode = 2;
        SetAcousticSize(acoustic, object->half[0], object->half[1], object->half[2]);
    }
    Game_GetObjectPlacement(object, &acoustic->matrix);
    // A static object keeps its place in its points: the zone is centred on its bounds.
    fvector centre;
    GetObjectWorldCentre(object, &centre);
    // Only the translation is replaced; the rotation from Game_GetObjectPlacement stays.
    acoustic->matrix.m[12] = centre.x;
    acoustic->matrix.m[13] = centre.y;
    acoustic->matrix.m[14] = centre.z;
    SetAcousticEnabled(acoustic, GAME_REVERB_ON);
    Acoustics()[object] = holder;
    // Each new zone takes over as the current one, so after several the last one made stays until
    // HCMD_SET picks another.
    MakeCurrent(acoustic);
}

void RemoveReverbZone(t_object *object)
{
    auto &acoustics = Acoustics();
    const auto it = acoustics.find(object);
    if (it == acoustics.end()) {
        return;
    }
    T_SOUND_RESOURCE *holder = it->second;
    acoustics.erase(it);
    // A sound system closed before the world took its acoustics with it.
    for (t_Node *n = _SoundManager.acoustics.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        // The stored holder may already be gone, so it is only compared by address until the list
        // proves that it still exists.
        if (n == &holder->resource.node) {
            RemoveResource(&holder->resource);
            return;
        }
    }
}

void AddCheckpoint(t_object *object)
{
    t_List &list = _GameBase.level.checkpoints;
    if (list.head == nullptr) {
        InitLevel(&_GameBase.level);
    }
    auto *node = static_cast<T_GAME_CHECKPOINT *>(AllocMemC(sizeof(T_GAME_CHECKPOINT)));
    if (node == nullptr) {
        myprintf(0, "Game_WorldPropertyHandler: no memory for checkpoint %s", object->resource.resource.node.name);
        return;
    }
    // The node borrows the object's name and pointer, so it must leave the list before the object
    // is freed.
    node->node.name = object->resource.resource.node.name;
    node->object = object;
    AddTail(&list, &node->node);
}

// Takes out the first node that points at the object. The bits of the remaining checkpoints and
// the level's mask stay as they were last numbered.
void RemoveCheckpoint(t_object *object)
{
    t_List &list = _GameBase.level.checkpoints;
    for (t_Node *n = list.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_GAME_CHECKPOINT *>(n)->object == object) {
            SubNode(n);
            FreeMem(n, sizeof(T_GAME_CHECKPOINT));
            return;
        }
    }
}

void Install(t_object *object, int32_t keyword)
{
    switch (keyword) {
    case GAME_PROP_LAP:
        object->eventtime = Grown(object->eventtime, 100);
        break;
    case GAME_PROP_REVERB:
        MakeReverbZone(object);
        break;
    case GAME_PROP_CHECKPOINT:
        AddCheckpoint(object);
        break;
    default:
        break;
    }
    // The number is 0 for every keyword here; a checkpoint gets its bit and its grown time later,
    // when Game_NumberCheckpoints sets the trigger again.
    SetTrigger(object, kTriggerTypes[keyword], 0);
}

void Remove(t_object *object, int32_t keyword)
{
    Game_SetObjectTrigger(object, nullptr);
    if (keyword == GAME_PROP_REVERB) {
        RemoveReverbZone(object);
    } else if (keyword == GAME_PROP_CHECKPOINT) {
        RemoveCheckpoint(object);
    }
}

}  // namespace

uintptr_t Game_WorldPropertyHandler(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    const int32_t keyword = KeywordOf(handler);
    // The block's argument carries the object's address; without a block the object is null and
    // the commands below do nothing.
    auto *object = reinterpret_cast<t_object *>(block != nullptr ? block->argument : 0);
    switch (command) {
    case HCMD_QUERY:
        // During binding every link answers with the keyword being bound, whatever its own name;
        // outside it, a link answers with its own keyword.
        if (binding != nullptr) {
            return reinterpret_cast<uintptr_t>(binding);
        }
        return keyword >= 0 ? reinterpret_cast<uintptr_t>(kKeywords[keyword]) : 0;
    case HCMD_INIT:
        if (keyword >= 0 && object != nullptr) {
            Install(object, keyword);
        }
        return 0;
    case HCMD_REMOVE:
        if (keyword >= 0 && object != nullptr) {
            Remove(object, keyword);
        }
        return 0;
    case HCMD_SET:
        if (keyword == GAME_PROP_REVERB && object != nullptr) {
            MakeCurrent(Game_GetObjectAcoustic(object));
        }
        return 0;
    default:
        return 0;
    }
}

// Gives null for an object without a zone, and also when its acoustic has already left the sound
// manager's list.
T_SOUND_ACOUSTIC *Game_GetObjectAcoustic(const t_object *object)
{
    auto &acoustics = Acoustics();
    const auto it = acoustics.find(object);
    if (it == acoustics.end()) {
        return nullptr;
    }
    for (t_Node *n = _SoundManager.acoustics.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n == &it->second->resource.node) {
            return static_cast<T_SOUND_ACOUSTIC *>(it->second->object);
        }
    }
    return nullptr;
}

void Game_InstallPropertyHandlers(t_scene *scene)
{
    if (scene == nullptr) {
        return;
    }
    for (uint16_t id = 0; id < 4; id++) {
        binding = kKeywords[id];
        BindSceneEvent(scene, kKeywords[id], id, Game_WorldPropertyHandler);
    }
    // Must be cleared before anything else queries the handler, or all links would go on answering
    // with the last keyword. Numbering follows because it needs every checkpoint in the list.
    binding = nullptr;
    Game_NumberCheckpoints();
}

void Game_NumberCheckpoints()
{
    T_GAME_LEVEL &level = _GameBase.level;
    level.checkpointmask = 0;
    if (level.checkpoints.head == nullptr) {
        return;
    }
    // Bits follow the order of the names, not the order in which the objects were installed.
    SortListByName(level.checkpoints.head);
    uint32_t k = 0;
    for (t_Node *n = level.checkpoints.head; n->succ != nullptr; n = n->succ, k++) {
        auto *checkpoint = reinterpret_cast<T_GAME_CHECKPOINT *>(n);
        // Three checkpoints get 1, 2 and 4, which makes the mask 7. From the seventeenth on the
        // bit is 0, so those add nothing to the mask.
        checkpoint->bit = k < kCheckpointBits ? uint16_t(1u << k) : 0;
        t_object *object = checkpoint->object;
        // Together the two steps add 300 for each point below 100: a race value of 90 adds 3000.
        // The time is rewritten in place, so another call over the same objects grows it again.
        object->eventtime = Grown(Grown(object->eventtime, 100), 200);
        SetTrigger(object, TRIGGER_CHECKPOINT, checkpoint->bit);
        level.checkpointmask |= checkpoint->bit;
        myprintf(3, "Checkpoint %s: bit 0x%04X", n->name, unsigned(checkpoint->bit));
    }
    _GameCarBase.checkpointmask = level.checkpointmask;
}
