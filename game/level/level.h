// The level: its record in `_GameBase.level`, its level script (the level's ".ini" in
// "Resources\Scripts\Levels" of the game's folder, opened by the car's Game_OpenLevelScript), the world
// it loads (the level scene, its camera scene, its track-AI scene, the tracks, the map box and
// the world object of the physics world), the property handlers that make the world's objects
// laps, shadows, reverb zones and checkpoints of the race, the tire marks, and the operations
// that put a world back into its starting state.
// Threads: everything here runs on the main thread while no world step runs (the level
// install, the editors), except the property handler's command 5, which the race runs.
// Sections: the level record, titles, the "World" and "Cameras" sections, the world, world
// object properties, tire marks, world restart, what later rooms build.
#pragma once
#include <cstdint>
#include "game/gamebase.h"

struct t_Script;
struct t_Handler;
struct T_HANDLER_BLOCK;
struct T_MATERIAL;

// ---- the level record ------------------------------------------------------------------------------

// The level record's lists made empty; Game_FreeLevel undoes it and frees the world.
void InitLevel(T_GAME_LEVEL *level);
// The element set, the three texts and the lists emptied, the camera table emptied, the world
// freed when a level scene is there. The record may be freed again, or made again by InitLevel.
void Game_FreeLevel(T_GAME_LEVEL *level);

// ---- titles ---------------------------------------------------------------------------------------------

// The title data of every category's levels and championships into "TitleLevels" and
// "TitleChampionship".
void InstallEventsDescription();
// A node of the level appended to the list with the "Title" section of its level script, unless
// the list names the level already (null then, and for a name that opens no script: the node
// stays with its name only).
T_GAME_TITLE_LEVEL *Game_ReadLevelTitles(t_List *list, const char *levelname);

// ---- the "World" and "Cameras" sections -------------------------------------------------------------------

// Skill 1.0 and level music 1, then "World" into `_GameBase.level`: SCENE opens the level
// scene, every later command applies to it.
void Game_ReadWorldSection(t_Script *script);
// The texels of the world texture of that name replaced by those of the file, when the file's
// texture has the same size and form; nothing else changes, and nothing at all when the names
// are equal, the world texture is missing or the file does not open.
void Game_ReplaceWorldTexture(const char *worldtexture, const char *filename);
// "Cameras": each CAM line fills the level camera of its name and moves its object to the line's
// place; a line naming no camera of the level is skipped.
void Game_ReadLevelCameras(t_Script *script);
// Each rewrites its section of the level script from the loaded level and keeps every other
// byte; the file is replaced whole (a temporary file, then a rename). False, logged, when the
// script does not open or cannot be written.
bool Game_SaveWorldScript(const char *levelname);
bool Game_SaveLevelCameras(const char *levelname);
// INTRO_MUSIC's value: the position from 1 of the name in "Music", 1 when it is not there.
uint32_t Game_FindLevelMusic(const char *name);

// ---- the world --------------------------------------------------------------------------------------------

// A scene below the game's "Worlds" folder opened with the load flags;
// null, and nothing logged, when it is not there.
t_scene *Game_OpenWorldScene(const char *file, uint32_t loadflags);

// 1 loaded, 0 no level scene (the script then had no SCENE, or it did not open).
uint32_t Game_LoadWorld(const char *levelname);
// The tracks, the loaded mark, the race properties, the tire marks, the camera table and the
// scene; the race's cars are parked in the holding world first.
void Game_FreeWorld(t_scene *scene);
void Game_FreeWorldTracks();
// "Start01", "Start02" ... of the scene into "StartPos" until the first missing number.
uint32_t Game_CollectStartPositions(t_scene *scene);   // positions collected
// Where an object stands in the world: its local matrix under its parents' (a frozen object's
// points carry it applied, its matrix still says it).
void Game_GetObjectPlacement(t_object *object, FMATRIX *out);
// The world's tracks: null while the world has none, so no computer player is asked of it.
T_TABLE *Game_GetWorldTracks();

// ---- world object properties ---------------------------------------------------------------------------------

// Property ids, in the order they are registered.
enum : uint16_t { GAME_PROP_LAP = 0, GAME_PROP_SHADOW = 1, GAME_PROP_REVERB = 2, GAME_PROP_CHECKPOINT = 3 };
constexpr uint32_t GAME_REVERB_ON = 200;        // what a reverb zone is switched on with

// "LAP", "SHADOW", "REVERB" and "CHECKPOINT" registered on the scene, their objects installed,
// then the checkpoints numbered.
void Game_InstallPropertyHandlers(t_scene *scene);
// "CheckPoints" sorted by name; the k-th gets the bit 1 << k (0 from the 17th on) and its
// bonus grows by (100 - race value) x 100 and x 200; the mask of the bits.
void Game_NumberCheckpoints();
// The handler of the four keywords: 2 installed, 3 removed, 4 the keyword, 5 made current.
uintptr_t Game_WorldPropertyHandler(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
// The acoustic a REVERB object made, or null.
struct T_SOUND_ACOUSTIC;
T_SOUND_ACOUSTIC *Game_GetObjectAcoustic(const t_object *object);

// ---- tire marks -------------------------------------------------------------------------------------------------

// With a tire-mark level: the material, then every mesh object of the scene's tree prepared;
// the scene becomes the scene module's current scene.
void Game_InstallTireMarks(t_scene *scene);
// "TireMark" in the current scene's materials: textured by the scene's "TireMarks" texture, else
// by the file "TireMarks\TireMarks", else untextured. Null when no material can be made.
T_MATERIAL *Game_CreateTireMarkMaterial();
// A mesh object without the hidden bit gets marks for the tire-mark level (4 x level vertices,
// 2 x level faces), at detail level 0 when it has levels of detail.
void Game_PrepareObjectTireMarks(t_object *object, T_MATERIAL *material);
void Game_FreeObjectTireMarks(t_object *object);

// ---- world restart ----------------------------------------------------------------------------------------------

// The live particles of the level scene cleared, then, while the scene module's screen flag
// is clear, the world hooks reset in list order.
void Game_OptimiseParticules();
// Every mesh object of the level scene without the hidden bit reset; then the particles cleared.
void Game_ResetWorldObjects();
// Every object of the physics world reset; nothing without a world.
void Game_ResetWorldDynamics();

// ---- what later rooms build -------------------------------------------------------------------------------------

// The level script's "Reverb" section (the acoustic editor's): a stand-in until it is built.
void Game_ReadLevelReverb(t_Script *script);
