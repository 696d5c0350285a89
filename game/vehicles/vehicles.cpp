// The race cars: loading a vehicle from its script, binding it to its driver, its detail and
// lighting, the start positions and the drop onto the ground, and the moves between the level's
// holding world and the scene's physics world.
#include "game/vehicles/vehicles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "application/apphooks.h"
#include "car/car.h"
#include "device/device.h"
#include "device/mapper.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "exec/strings.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "limner/display.h"
#include "object/dynamics.h"
#include "object/octreequery.h"
#include "vision/fog.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"

namespace {

// Size of every path buffer here, terminator included, so the longest path that fits has 511
// characters.
constexpr uint32_t kPathSize = 512;
// The code that the "TYPE" entry of kCommands hands to ReadTypeCommand.
constexpr uint16_t kTypeCommand = 1;
// The drop looks this far below each wheel's anchor; the best hit starts there.
constexpr float kDropProbe = 20.0f;              // m
constexpr float kDropClearance = 0.02f;          // m the tyres are left above the ground
// Size of the car arrays on the stack. Game_GetWorldCars stops filling at this count, so cars
// beyond it are not seen by its callers.
constexpr uint32_t kMaxWorldCars = 256;

// The comparison is an exact strcmp against the result of GetUpperStringParam, so a new keyword
// must be written in capitals.
const struct {
    const char *keyword;
    uint32_t type;
} kVehicleTypes[] = {{"CAR", VEHICLE_CAR}, {"BOAT", VEHICLE_BOAT}, {"HELICOPTER", VEHICLE_HELICOPTER}, {"PLANE", VEHICLE_PLANE}};

// Callback for ReadScript. It has no return value: the type goes out through a pointer that
// Game_GetVehicleType puts in the script's user1 before reading.
void ReadTypeCommand(uint32_t code, t_sList *params)
{
    t_sNode *cursor = params->head;
    // The lists end in a sentinel node whose succ is null, so a head without a successor means the
    // command came with no parameter.
    if (code != kTypeCommand || cursor == nullptr || cursor->succ == nullptr) {
        return;
    }
    // Read before GetUpperStringParam, which gets the cursor's address and may move it on.
    auto *type = reinterpret_cast<uint32_t *>(reinterpret_cast<T_SCRIPT_PARAM *>(cursor)->user1);
    const char *keyword = GetUpperStringParam(&cursor);
    if (type == nullptr || keyword == nullptr) {
        return;
    }
    *type = VEHICLE_NONE;
    // A keyword that matches no row leaves VEHICLE_NONE in place, which Game_NewVehicle refuses.
    for (const auto &t : kVehicleTypes) {
        if (std::strcmp(keyword, t.keyword) == 0) {
            *type = t.type;
        }
    }
}

// The vehicle folder is the game's: while a vehicle loads, this thread's root stands at the
// game's application folder, as the application's file hooks do for one open, so that the
// car's script, model, sounds and effects all come from there. Without the game's state
// (a tool or a test that set the root itself) the thread's root stays.
class GameFolderRoot {
public:
    // Each early return leaves set false, so the destructor then has nothing to undo and the
    // thread keeps the root it had.
    GameFolderRoot()
    {
        if (_GameBase.appstate == nullptr) {
            return;
        }
        const char *path = ApplicationResourcePath(_GameBase.appstate, "");
        const size_t length = std::strlen(path);
        // An empty path or one that does not fit changes nothing. A path cut short would point the
        // thread at another folder.
        if (length == 0 || length >= sizeof(folder)) {
            return;
        }
        // One byte more than the length takes the terminator along.
        std::memcpy(folder, path, length + 1);
        previous = SetThreadResourceRoot(folder);
        set = true;
    }
    ~GameFolderRoot()
    {
        // Tested instead of previous, because a null previous can be a real earlier root that has
        // to be put back.
        if (set) {
            SetThreadResourceRoot(previous);
        }
    }
    // A copy would put the old root back twice, the first time while the other object still relies
    // on its own.
    GameFolderRoot(const GameFolderRoot &) = delete;
    GameFolderRoot &operator=(const GameFolderRoot &) = delete;

private:
    // Held in the object so that the root's text lives exactly as long as the root is in force.
    char folder[kPathSize];
    const char *previous = nullptr;
    bool set = false;
};

// Growth of an unsigned counter, held at 0 when it fell: from 100 to 40 gives 0, not a wrapped
// number near four billion. For a counter that shrinks with use, pass the two values the other way
// round.
uint32_t Used(uint32_t before, uint32_t after)
{
    return after > before ? after - before : 0;
}

// Null while no level scene exists. Game_GetWorldCars takes that as a world without cars, so its
// callers need no check of their own.
cDynWorld *SceneWorld()
{
    t_scene *scene = _GameBase.level.scene;
    return scene != nullptr ? scene->dynamics : nullptr;
}

T_GAME_RACER *RacerOf(const cCar *car)
{
    // Free entries hold a null car. Without the test on car, a null argument would match the first
    // free entry and look like a racer.
    for (T_GAME_RACER &racer : _InGameBase.racers) {
        if (car != nullptr && racer.car == car) {
            return &racer;
        }
    }
    return nullptr;
}

// The car into the race's table of racers (its own entry again when it has one).
void EnterRacer(cCar *car, T_PLAYER *player)
{
    T_GAME_RACER *racer = RacerOf(car);
    // Takes the first free entry, since finding one ends the loop. The cars field is a high-water
    // mark: filling entry 3 raises it to at least 4, and filling a lower gap later does not reduce
    // it.
    for (uint32_t i = 0; racer == nullptr && i < GAME_RACERS; i++) {
        if (_InGameBase.racers[i].car == nullptr) {
            racer = &_InGameBase.racers[i];
            _InGameBase.cars = std::max<uint16_t>(_InGameBase.cars, uint16_t(i + 1));
        }
    }
    // A full table is not fatal: the car keeps its driver and player but has no entry, so RacerOf
    // returns null for it and Game_SetupStartGrid gives it start position 0.
    if (racer == nullptr) {
        myprintf(0, "Game_SetupCarForPlayer: the race holds %u cars already", GAME_RACERS);
        return;
    }
    racer->car = car;
    racer->player = player;
    racer->opponentsdetail = player->fixed.OpponentDetail;
}

// The game's cars by id, which the car display reads: a later car of a model binds from car 1.
t_List *CarIds()
{
    // The list header is set up on first use. Each call also binds the list to the display, if
    // that has none yet, and drops the entries of cars that are in neither world.
    t_List *list = &_GameBase.carsbyid;
    if (list->head == nullptr) {
        InitList(list, "Cars", nullptr, 0);
    }
    if (_GameDisplayBase.carsbyid == nullptr) {
        _GameDisplayBase.carsbyid = list;
    }
    // A car freed with a scene's world leaves the list: only pointers are compared here.
    cCar *cars[2 * kMaxWorldCars];
    // Both worlds go into one array, hence its double size: the scene's cars are written after the
    // n cars of the holding world.
    uint32_t n = Game_GetWorldCars(_GameBase.holdingworld, cars, kMaxWorldCars);
    n += Game_GetWorldCars(SceneWorld(), cars + n, kMaxWorldCars);
    // The successor is read before the node may be freed.
    for (t_Node *node = list->head; node->succ != nullptr;) {
        t_Node *next = node->succ;
        const uintptr_t value = reinterpret_cast<T_KEY_NODE *>(node)->value;
        if (std::none_of(cars, cars + n, [&](const cCar *c) { return reinterpret_cast<uintptr_t>(c) == value; })) {
            SubNode(node);
            FreeMem(node, sizeof(T_KEY_NODE));
        }
        node = next;
    }
    return list;
}

void AddCarId(cCar *car)
{
    t_List *list = CarIds();
    uint32_t key = 1;
    // One more than the highest key in use, and 1 for an empty list. Gaps are not filled: with
    // keys 1 and 3 present the new car gets 4.
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        key = std::max(key, reinterpret_cast<T_KEY_NODE *>(n)->key + 1);
    }
    auto *node = static_cast<T_KEY_NODE *>(AllocMemC(sizeof(T_KEY_NODE)));
    // Without memory for the node the car simply has no id. The caller is not told and the car
    // stays usable.
    if (node == nullptr) {
        return;
    }
    node->key = key;
    node->value = reinterpret_cast<uintptr_t>(car);
    AddTail(list, &node->node);
}

void RemoveCarId(const cCar *car)
{
    t_List *list = &_GameBase.carsbyid;
    // The head is tested as well because this can run before CarIds has set up the list. At most
    // one entry is removed.
    for (t_Node *n = list->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_KEY_NODE *>(n)->value == reinterpret_cast<uintptr_t>(car)) {
            SubNode(n);
            FreeMem(n, sizeof(T_KEY_NODE));
            return;
        }
    }
}

// Clamped before narrowing: 200 becomes 127, where a plain cast would give -56 and turn coarser
// into finer.
int8_t DetailByte(int16_t detail)
{
    return int8_t(std::clamp<int16_t>(detail, -128, 127));
}

}  // namespace

// ---- vehicles ------------------------------------------------------------------------------------

uint32_t Game_GetVehicleType(const char *model)
{
    // The name becomes part of a file path below, so it is checked before it is used.
    if (!IsSafeModelName(model)) {
        myprintf(0, "Game_NewVehicle: \"%s\" is not a vehicle model name", model != nullptr ? model : "");
        return VEHICLE_NONE;
    }
    const GameFolderRoot root;
    char folder[kPathSize], path[kPathSize];
    // snprintf returns the length it wanted to write, so 512 or more means the path was cut and
    // could name a different file.
    if (GetVehiculeFolder(folder, sizeof(folder), nullptr) == nullptr ||
        std::snprintf(path, sizeof(path), "%s%s.ini", folder, model) >= int(sizeof(path))) {
        myprintf(0, "Game_NewVehicle: the path of %s does not fit", model);
        return VEHICLE_NONE;
    }
    if (!FileExists(path)) {
        myprintf(0, "Game_NewVehicle: no vehicle script %s", path);
        return VEHICLE_NONE;
    }
    t_Script *script = LoadScript(path, 0, nullptr, 0);
    if (script == nullptr) {
        myprintf(0, "Game_NewVehicle: could not read %s", path);
        return VEHICLE_NONE;
    }
    uint32_t type = VEHICLE_NONE;
    // A script without the section keeps VEHICLE_NONE but still goes on to the release below. Do
    // not return from here.
    if (!FindMarker(script, "Vehicule")) {
        myprintf(0, "Game_NewVehicle: %s has no \"Vehicule\" section", path);
    } else {
        static const T_SCRIPT_COMMAND kCommands[] = {{"TYPE", kTypeCommand, 1}, {nullptr, 0, 0}};
        // Lends the callback the address of a local variable. It is set back to 0 after the read,
        // so the script does not keep a pointer into this stack frame.
        script->user1 = reinterpret_cast<uintptr_t>(&type);
        ReadScript(script, "Vehicule", kCommands, ReadTypeCommand, 0);
        script->user1 = 0;
    }
    RemoveResource(&script->resource);
    return type;
}

cCar *Game_NewVehicle(const char *model, const char *scenename)
{
    // Every failure in the type lookup also comes back as VEHICLE_NONE, so this one test covers
    // bad names, absent scripts and the vehicle kinds that are not built.
    const uint32_t type = Game_GetVehicleType(model);
    if (type != VEHICLE_CAR) {
        myprintf(0, "Game_NewVehicle: %s is a vehicle of type %u: only cars are built", model != nullptr ? model : "",
                 type);
        return nullptr;
    }
    // A scene without mechanics of its own drives with the vehicle folder's "Default" ones.
    const char *mechanics = IsSafeModelName(scenename) ? scenename : "Default";
    // The root set inside Game_GetVehicleType ended with that call. The constructor loads files
    // too and needs one of its own.
    const GameFolderRoot root;
    // Called for its effect. The display's list exists and has lost its stale entries before the
    // new car is built.
    CarIds();
    // The holding world stands in as the car module's current world just for the constructor, and
    // the earlier one is put back before the result is examined, so the failure path leaves it
    // right too.
    cDynWorld *previous = _GameCarBase.world;
    _GameCarBase.world = Game_NewHoldingWorld();
    auto *car = new cCar(model, mechanics);
    _GameCarBase.world = previous;
    if (car->display == nullptr || car->body == nullptr) {
        myprintf(0, "Game_NewVehicle: the car module refused the body of %s", model);
        // Taken out of its world before it is deleted, so the world keeps no node for it. It has
        // no id yet, so there is none to remove.
        car->MoveToWorld(nullptr, car->world);
        delete car;
        return nullptr;
    }
    AddCarId(car);
    return car;
}

void Game_SortVehicleParts(t_object *display)
{
    if (display == nullptr || display->resource.children.head == nullptr) {
        return;
    }
    // Collected first, because relinking a node while walking the list would change the succ the
    // walk depends on.
    std::vector<t_Node *> parts;
    for (t_Node *n = display->resource.children.head; n->succ != nullptr; n = n->succ) {
        parts.push_back(n);
    }
    // The first character of the name is the priority, and an unnamed part counts as 0 and goes
    // last.
    auto priority = [](const t_Node *n) { return n->name != nullptr ? uint8_t(n->name[0]) : 0; };
    // Highest priority first, with equal ones left in their old order: "1a", "2b", "2c" becomes
    // "2b", "2c", "1a". An unstable sort could change the drawing order within a priority.
    std::stable_sort(parts.begin(), parts.end(),
                     [&](const t_Node *a, const t_Node *b) { return priority(a) > priority(b); });
    // Each node is unlinked and appended at the tail, so after the last one the list stands in the
    // order of the vector.
    for (t_Node *n : parts) {
        SubNode(n);
        n->pri = int16_t(priority(n));
        AddTail(&display->resource.children, n);
    }
}

cCar *Game_LoadVehicle(const char *model)
{
    myprintf(1, "Loading Vehicule %s", model != nullptr ? model : "");
    // Taken before loading. The differences afterwards are what this vehicle cost.
    const uint32_t before[3] = {AvailableMem(MEMTYPE_MAIN), GetVideoMemoryUsage(1), GetVideoMemoryUsage(2)};
    t_scene *scene = _GameBase.level.scene;
    cCar *car = Game_NewVehicle(model, scene != nullptr ? scene->resource.resource.node.name : nullptr);
    if (car == nullptr) {
        return nullptr;
    }
    // A borrowed pointer to the car's display. Game_DeleteHoldingWorld clears it when the cars go.
    _GameBase.lastcarobject = car->display;
    // The scene draws an object's parts in list order: the parts sorted are the display order.
    Game_SortVehicleParts(car->display);
    char main[32], texture[32], mesh[32];
    // Main memory is measured as what is free, which falls during loading, so before and after are
    // swapped here. The two video counters measure use and rise.
    MemUnit(Used(AvailableMem(MEMTYPE_MAIN), before[0]), main);
    MemUnit(Used(before[1], GetVideoMemoryUsage(1)), texture);
    MemUnit(Used(before[2], GetVideoMemoryUsage(2)), mesh);
    myprintf(1, "Vehicule %s allocated %s main ram, %s texture ram, %s mesh ram", model, main, texture, mesh);
    return car;
}

// ---- drivers -----------------------------------------------------------------------------------------

void Game_SetupCarForPlayer(cCar *car, T_PLAYER *player, uint32_t kind, uint32_t value)
{
    if (car == nullptr || player == nullptr) {
        return;
    }
    cCarDevice &device = car->input;
    device.entity = kind;
    // The configuration may be null, in which case both feedback values below are 0.
    const T_CAR_DEVICE_CONFIG *config = Game_GetDeviceConfig(player);
    device.configuration = config;
    car->SetConfig(&player->CarConfig);
    const uint32_t strength = config != nullptr ? config->feedback[0] : 0;
    const uint32_t effect = config != nullptr ? config->feedback[1] : 0;
    switch (kind) {
    case GAME_DRIVER_LOCAL: {
        // The local case alone reads value. For the other kinds the number passed in has no
        // effect.
        device.player = value;
        // A player without a chosen device gets PLAYER_DEVICE. The mapper and the input device
        // must both be given the same name.
        const char *controller = player->DeviceName.text != nullptr ? player->DeviceName.text : PLAYER_DEVICE;
        car->RegisterDeviceMapper(FindDevice(controller));
        device.SetInputDevice(controller);
        player->CarConfig.player = uint16_t(device.player);
        car->lapcallback = Game_PlayerCarEvent;
        SetDeviceForceFeedback(device.input, strength, 0, 0, effect);
        break;
    }
    case GAME_DRIVER_GHOST:
        device.SetInputDevice("Null");
        device.SetDevice(CONTROL_REPLAY2);
        car->lapcallback = Game_GhostCarEvent;
        SetDeviceForceFeedback(device.input, strength, 0, 0, 0);
        break;
    case GAME_DRIVER_NETWORK:
        device.SetInputDevice("NULL");
        device.SetDevice(CONTROL_NETWORK);
        player->CarConfig.player = uint16_t(device.player);
        car->lapcallback = Game_PlayerCarEvent;
        SetDeviceForceFeedback(device.input, strength, 0, 0, 0);
        break;
    // Computer cars take a fixed feedback value instead of the one in the player's configuration.
    case GAME_DRIVER_COMPUTER:
        device.SetInputDevice("Null");
        device.SetDevice(CONTROL_COMPUTER);
        car->lapcallback = Game_AutoPilotCarEvent;
        SetDeviceForceFeedback(device.input, GAME_COMPUTER_FEEDBACK, 0, 0, 0);
        break;
    default:
        break;
    }
    // Player and racer entry now both point at the car. Game_DeleteHoldingWorld undoes both links
    // before the car is deleted.
    player->Car = car;
    EnterRacer(car, player);
    Game_SetRaceCarSkin(car, player);
    Game_TakeCarSnapShot(car);
    if (Game_RaceRuns()) {
        Game_SetCarLODBias(car, player->fixed.OpponentDetail);
    }
}

// ---- detail and lighting ----------------------------------------------------------------------------

void Game_ForceCarLightingMode(cCar *car, uint32_t mode)
{
    t_scene *scene = car != nullptr ? car->cardisplay.carscene : nullptr;
    if (scene == nullptr || scene->materials.head == nullptr) {
        return;
    }
    // Either material may be absent from a car's scene, in which case it is skipped and the other
    // is still updated.
    for (const char *name : {"body", "body2S"}) {
        auto *material = reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, name));
        if (material == nullptr) {
            continue;
        }
        material->shading = uint8_t(mode);
        UpdateMaterialInScene(scene, material, material->mode);
    }
}

void Game_SetCarLODBias(cCar *car, int16_t bias)
{
    // Has no effect outside a running race, so a detail chosen earlier must be stored with the
    // player and applied later, as the setters below do.
    if (!Game_RaceRuns() || car == nullptr || car->display == nullptr || car->display->lod == nullptr) {
        return;
    }
    // The scene module keeps one signed bias: a negative one selects finer levels, a positive
    // one coarser, so the bias of the other sign is 0 by construction.
    car->display->lod->bias = bias;
}

void Game_SetPlayerCarLOD(T_PLAYER *player, int16_t detail)
{
    if (player == nullptr) {
        return;
    }
    // Stored before the car and the race are looked at, so the choice is kept even when there is
    // nothing to apply it to yet.
    player->fixed.OwnCarDetail = DetailByte(detail);
    cCar *car = player->Car;
    if (Game_RaceRuns() && car != nullptr) {
        // The own-car detail counts only in the close view. Seen from elsewhere, the player's car
        // is drawn with the opponents' detail.
        const bool close = (car->flags & GAME_CAR_CLOSE_VIEW) != 0;
        Game_SetCarLODBias(car, close ? player->fixed.OwnCarDetail : player->fixed.OpponentDetail);
    }
}

void Game_SetOpponentCarsLOD(T_PLAYER *player, int16_t detail)
{
    if (player == nullptr) {
        return;
    }
    player->fixed.OpponentDetail = DetailByte(detail);
    if (!Game_RaceRuns()) {
        return;
    }
    cCar *cars[kMaxWorldCars];
    const uint32_t n = Game_GetWorldCars(SceneWorld(), cars, kMaxWorldCars);
    for (uint32_t i = 0; i < n; i++) {
        // The player's own car in close view keeps its own detail, so changing the opponents'
        // setting does not alter it.
        const bool own = cars[i] == player->Car && (cars[i]->flags & GAME_CAR_CLOSE_VIEW) != 0;
        Game_SetCarLODBias(cars[i], own ? player->fixed.OwnCarDetail : player->fixed.OpponentDetail);
    }
}

// ---- start positions -------------------------------------------------------------------------------

T_GAME_START_POSITION *Game_GetStartPosition(uint32_t index)
{
    t_List &list = _GameBase.level.startpos;
    const uint32_t count = list.head != nullptr ? CountListEntries(&list) : 0;
    if (count == 0) {
        return nullptr;
    }
    // Positions past the last wrap round by place in the list: a gap in the numbering
    // cannot send the search round for ever.
    uint32_t place = index % count;
    // The place is below count, so the walk ends on a real node: index 5 with four positions gives
    // place 1, the second in the list.
    t_Node *n = list.head;
    while (place-- > 0) {
        n = n->succ;
    }
    return reinterpret_cast<T_GAME_START_POSITION *>(n);
}

uint32_t Game_DropCarOnGround(cCar *car, FMATRIX *start)
{
    t_scene *scene = _GameBase.level.scene;
    if (car == nullptr || start == nullptr || scene == nullptr) {
        return 0;
    }
    const cCarMechanics &mechanics = car->mechanics;
    const uint32_t wheels = std::min<uint32_t>(mechanics.wheelcount, CAR_WHEELS);
    // Distances are kept negated, so the maximum is the shortest drop: separations of 1.2 and 1.5
    // give -1.2. The wheel nearest the ground decides, and no other wheel ends up lower than its
    // hit.
    float best = -kDropProbe;
    uint32_t hits = 0;
    for (uint32_t w = 0; w < wheels; w++) {
        T_POINT_RECORD probe{};
        InitNearestHit(&probe);
        // The anchor is copied, then taken through the start matrix, so the probe begins where
        // this wheel would be on the grid.
        fvector anchor = mechanics.anchors[w];
        TransformFMatrixFV(start, &anchor, &probe.world);
        probe.previous = probe.world;
        FMATRIX frame;
        if (ProbeGroundTriangle(&probe, scene, &frame, nullptr) == nullptr || probe.separation < 0.0f ||
            probe.separation > kDropProbe) {
            continue;
        }
        hits++;
        best = std::max(best, -probe.separation);
    }
    // With no ground under any wheel the matrix is left as it was, and 0 tells the caller so.
    if (hits == 0) {
        return 0;
    }
    // The rays start at the suspension anchors (the car's suspension height above its origin);
    // the tyres meet the ground with the springs out at the probe points (the rest offset).
    const float suspensionheight = mechanics.anchors[0].z;
    const float restoffset = mechanics.points[0].local.z;
    // With invented numbers: anchor 0.5 above the origin, rest offset -0.3 and a drop of 1.2 add
    // -1.2 + 0.02 + 0.3 + 0.5 = -0.38. The origin stood 0.7 above the ground and now stands at
    // 0.32, which puts the tyre points at 0.02.
    start->m[14] += best + kDropClearance - restoffset + suspensionheight;
    return hits;
}

void Game_PlaceCarAtStart(cCar *car, uint32_t index, uint32_t reset)
{
    if (car == nullptr || car->body == nullptr) {
        return;
    }
    const T_GAME_START_POSITION *position = Game_GetStartPosition(index);
    if (position == nullptr) {
        return;
    }
    // A copy, because the drop changes the height and the level's start position has to stay as
    // loaded for the next use.
    FMATRIX m = position->matrix;
    auto place = [&] {
        if (car->display != nullptr) {
            car->display->local = m;
        }
        // The hit count is not needed: without ground the matrix is unchanged and the body is set
        // at the start position itself.
        Game_DropCarOnGround(car, &m);
        car->body->ResetToMatrix(&m);
    };
    place();
    if (reset != 0) {
        // The car's origin is its chassis pivot: nothing to add before it is placed again.
        car->Reset();
        car->SetStartSpeed(0.0f);
        // The first pass has moved m, so the second starts from the position's matrix again.
        m = position->matrix;
        place();
    }
}

void Game_SetupStartGrid()
{
    if (_GameBase.level.scene == nullptr) {
        return;
    }
    cCar *cars[kMaxWorldCars];
    // The pointers are collected before the loop, since activating a car takes it out of the world
    // being listed.
    const uint32_t n = Game_GetWorldCars(_GameBase.holdingworld, cars, kMaxWorldCars);
    for (uint32_t i = 0; i < n; i++) {
        cCar *car = cars[i];
        Game_ActivateCar(car);
        const T_GAME_RACER *racer = RacerOf(car);
        // A car without a racer entry or player goes to position 0. Slots beyond the number of
        // positions wrap round in Game_GetStartPosition.
        Game_PlaceCarAtStart(car, racer != nullptr && racer->player != nullptr ? racer->player->GridSlot : 0, 0);
        if (_GameBase.rules.bytes[3] != 0) {
            car->flags |= GAME_CAR_OUT_OF_RACE;
        }
    }
}

// ---- worlds -----------------------------------------------------------------------------------------

cDynWorld *Game_NewHoldingWorld()
{
    // Created on first use and shared by all later calls until Game_DeleteHoldingWorld, so callers
    // must not delete it.
    if (_GameBase.holdingworld == nullptr) {
        _GameBase.holdingworld = new cDynWorld(nullptr);
    }
    return _GameBase.holdingworld;
}

void Game_DeleteHoldingWorld()
{
    cDynWorld *holding = _GameBase.holdingworld;
    if (holding == nullptr) {
        return;
    }
    // Every car goes with the holding world: none is left to the scene's world, whose cars
    // the game's list of cars would otherwise outlive.
    Game_ParkAllCars();
    cCar *cars[kMaxWorldCars];
    // Listed after the parking, so the cars that came back from the scene are included. Every
    // pointer to them is cleared here while the cars still exist.
    const uint32_t n = Game_GetWorldCars(holding, cars, kMaxWorldCars);
    for (uint32_t i = 0; i < n; i++) {
        RemoveCarId(cars[i]);
        if (T_GAME_RACER *racer = RacerOf(cars[i])) {
            // The player may have been given another car since. The link is cleared only if it
            // still names this one.
            if (racer->player != nullptr && racer->player->Car == cars[i]) {
                racer->player->Car = nullptr;
            }
            *racer = T_GAME_RACER{};
        }
    }
    if (_GameBase.lastcarobject != nullptr) {
        _GameBase.lastcarobject = nullptr;
    }
    // Cleared before the delete, so nothing that runs during destruction can reach the dying world
    // through the game state.
    _GameBase.holdingworld = nullptr;
    delete holding;
    // The display lets go of the list only if it is empty and is the game's own. A list bound by
    // someone else stays.
    if (_GameBase.carsbyid.head != nullptr && IsListEmpty(&_GameBase.carsbyid) &&
        _GameDisplayBase.carsbyid == &_GameBase.carsbyid) {
        _GameDisplayBase.carsbyid = nullptr;
    }
}

void Game_ActivateCar(cCar *car)
{
    t_scene *scene = _GameBase.level.scene;
    cDynWorld *world = SceneWorld();
    // A car already in the scene's world is left alone, so a repeated call is harmless.
    if (car == nullptr || world == nullptr || car->world == world) {
        return;
    }
    t_scene *own = car->cardisplay.carscene;
    // A car with a scene of its own gets a copy of the level's fog values, not the pointer, so the
    // two scenes never share one fog object. The copy is made on activation and does not follow
    // later changes.
    if (scene->fog != nullptr && own != nullptr && own != scene) {
        if (own->fog == nullptr) {
            own->fog = NewFog();
        }
        if (own->fog != nullptr) {
            *own->fog = *scene->fog;
        }
    }
    car->MoveToWorld(world, car->world);
}

void Game_ParkCar(cCar *car)
{
    cDynWorld *holding = _GameBase.holdingworld;
    // No holding world is created here. Without one the car stays where it is.
    if (car == nullptr || holding == nullptr || car->world == holding) {
        return;
    }
    car->MoveToWorld(holding, car->world);
}

void Game_ParkAllCars()
{
    if (_GameBase.level.scene != nullptr) {
        Game_ApplyToCars(Game_ParkCar);
    }
}

uint32_t Game_GetWorldCars(cDynWorld *world, cCar **cars, uint32_t max)
{
    uint32_t n = 0;
    if (world == nullptr) {
        return 0;
    }
    // Fills the array in the world's list order and stops at max without reporting that more cars
    // were there.
    for (T_PTR_NODE *node = world->objects.First(); node != nullptr && n < max; node = cPtrList::Next(node)) {
        if (node->node.type == PTRNODE_VEHICLE && node->object != nullptr) {
            // The type tag marks vehicles in general. The dynamic_cast keeps those that really are
            // cars.
            if (auto *car = dynamic_cast<cCar *>(static_cast<cObject *>(node->object))) {
                cars[n++] = car;
            }
        }
    }
    return n;
}

void Game_ApplyToCars(t_GameCarFunc fn)
{
    if (fn == nullptr) {
        return;
    }
    // Taken first: fn may move the car out of the world.
    cCar *cars[kMaxWorldCars];
    const uint32_t n = Game_GetWorldCars(SceneWorld(), cars, kMaxWorldCars);
    // The pointers were taken beforehand, so fn may move or park its car but must not delete one
    // that is still to come.
    for (uint32_t i = 0; i < n; i++) {
        fn(cars[i]);
    }
}
