// Vehicle loading, start positions and the cars of a race. A car is loaded from its vehicle
// script ("Resources\Scripts\Vehicules\<model>.ini" of the game's folder, section "Vehicule")
// into the level's holding world, bound to its driver (a local player, a ghost, a network
// player or the computer), and moved into the scene's physics world for the race: placed on
// the level's start positions ("StartPos") and dropped onto the ground.
// A model name reaches a path only when the car's IsSafeModelName accepts it, since profiles
// come from files and peers; the script is only ever read from the vehicle folder.
// Threads: everything here runs on the main thread while no world step runs (the level
// install, the race run's set-up), except the LOD setters, which the menus call at any time.
// Sections: vehicles, drivers, detail and lighting, start positions, worlds, the players of a
// race, what later rooms build.
#pragma once
#include <cstdint>
#include "game/gamebase.h"

class cCar;
class cDynWorld;
struct T_PLAYER;
struct T_OBJCONFIG;

// ---- vehicles ------------------------------------------------------------------------------------

// TYPE of the "Vehicule" section; a keyword not in the table counts as VEHICLE_NONE.
enum : uint32_t { VEHICLE_NONE = 0, VEHICLE_CAR = 1, VEHICLE_BOAT = 2, VEHICLE_HELICOPTER = 3, VEHICLE_PLANE = 4 };

// The TYPE of the model's vehicle script; VEHICLE_NONE (logged) for a name that may not name a
// file, a missing script or a script without a "Vehicule" section or TYPE.
uint32_t Game_GetVehicleType(const char *model);
// A car of the model with the mechanics of the scene's sub-folder (the vehicle folder's
// "Default" when it has none), in the holding world; null (logged) for anything but a CAR.
cCar *Game_NewVehicle(const char *model, const char *scenename);
// Game_NewVehicle for the level scene, its display object's parts in priority order (the
// first character of each name, higher first, equal ones kept in their order) and its memory
// use logged. Null when no car could be made.
cCar *Game_LoadVehicle(const char *model);
// The parts (children) of a display object re-ordered as Game_LoadVehicle orders them.
void Game_SortVehicleParts(t_object *display);

// ---- drivers -----------------------------------------------------------------------------------------

// Driver kinds, kept in the car's device (its entity word).
enum : uint32_t { GAME_DRIVER_LOCAL = 1, GAME_DRIVER_GHOST = 3, GAME_DRIVER_NETWORK = 4, GAME_DRIVER_COMPUTER = 5 };
// Object flags the race reads of a car.
constexpr uint8_t GAME_CAR_OUT_OF_RACE = 0x08;
constexpr uint8_t GAME_CAR_CLOSE_VIEW = 0x10;
constexpr uint32_t GAME_COMPUTER_FEEDBACK = 100;

// The car bound to the player as a driver of the kind; value is the view of a local player.
void Game_SetupCarForPlayer(cCar *car, T_PLAYER *player, uint32_t kind, uint32_t value);

// ---- detail and lighting ----------------------------------------------------------------------------

// The lighting mode byte of the car scene's "body" and "body2S" materials, each when present.
void Game_ForceCarLightingMode(cCar *car, uint32_t mode);
// Only while a race runs and when the car's display object has levels of detail: its bias.
void Game_SetCarLODBias(cCar *car, int16_t bias);
// Each stores the player's detail level (a signed byte) and, during a race, applies it.
void Game_SetPlayerCarLOD(T_PLAYER *player, int16_t detail);
void Game_SetOpponentCarsLOD(T_PLAYER *player, int16_t detail);

// ---- start positions -------------------------------------------------------------------------------

// The start position of the index, taken modulo the positions collected; null without any.
T_GAME_START_POSITION *Game_GetStartPosition(uint32_t index);
// The car on the start position of the index, dropped onto the ground; with reset also
// its state reset, placed and dropped again. Nothing when the level has no start position.
void Game_PlaceCarAtStart(cCar *car, uint32_t index, uint32_t reset);
// The start matrix's height brought to where the car's wheels meet the level scene's ground
// (a ray down from each wheel's anchor); unchanged when no ray hits. The rays that hit.
uint32_t Game_DropCarOnGround(cCar *car, FMATRIX *start);
// Every car of the holding world in order: activated, placed at its player's grid position,
// and out of the race when the rules say so (byte 3).
void Game_SetupStartGrid();

// ---- worlds -----------------------------------------------------------------------------------------

// The level's holding world, made when missing; the cars wait there while they are not raced.
cDynWorld *Game_NewHoldingWorld();
// The holding world with every car, the cars of the scene's world parked there first.
void Game_DeleteHoldingWorld();
// Into the scene's physics world (with the scene's fog) / back into the holding world.
void Game_ActivateCar(cCar *car);
void Game_ParkCar(cCar *car);
void Game_ParkAllCars();
typedef void (*t_GameCarFunc)(cCar *car);
// fn for every car (node type 1) of the scene's physics world, in world order.
void Game_ApplyToCars(t_GameCarFunc fn);
// The cars of a world in world order, up to max; their count.
uint32_t Game_GetWorldCars(cDynWorld *world, cCar **cars, uint32_t max);

// ---- the players of a race -------------------------------------------------------------------------

// The local players' cars: player i of the active slots drives the car of view i.
void AddLocalPlayers();
// The network players' cars, in the order of "Network Players".
void AddNetworkPlayers();
// The computer players' cars for the race's computer places (the grid slots after the local
// and network players').
void AddAutoPilots();

// ---- what later rooms build ------------------------------------------------------------------------

// Stand-ins until the skins and the car snapshots are built: each car keeps its own materials.
void Game_SetRaceCarSkin(cCar *car, T_PLAYER *player);
void Game_TakeCarSnapShot(cCar *car);
