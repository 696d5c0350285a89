// The world of a level: its scene with its physics world and world object, the properties of
// its objects, its map box, its start positions, its AI tracks and its tire marks, loaded from
// the level script and freed with the level.
#include <cstdio>

#include "car/autopilot.h"
#include "car/gameservices.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/script.h"
#include "game/cameras/cameras.h"
#include "game/level/level.h"
#include "game/players/players.h"
#include "game/records/records.h"
#include "game/vehicles/vehicles.h"
#include "limner/display.h"
#include "object/dynamics.h"
#include "object/dynobject.h"
#include "object/geom.h"
#include "track/track.h"
#include "track/trackbuild.h"
#include "vision/context.h"
#include "vision/envmap.h"
#include "vision/material.h"
#include "vision/octree.h"
#include "vision/scene.h"
#include "vision/sceneload3ds.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"
#include "vision/water.h"

namespace {

constexpr uint32_t kTrackSceneFlags = LOADF_WELD | LOADF_STATIC;
constexpr uint32_t kEnvMapSize = 256;
constexpr const char *kNoTracks = "No tracks found in scene, missing 'Path01' 3D shape object";

T_GAME_LEVEL &Level()
{
    return _GameBase.level;
}

uint32_t Used(uint32_t before, uint32_t after)
{
    return after > before ? after - before : 0;
}

// The map frame of the in-race display: the "MapBox" object's texture, place and size; the
// object itself goes.
void TakeMapBox(t_scene *scene)
{
    auto *box = reinterpret_cast<t_object *>(FindHResource(scene->root.resource.children.head, "MapBox"));
    if (box == nullptr) {
        return;
    }
    T_GAME_MAP_BOX &map = _InGameBase.map;
    map = {};
    if (box->vtlist != nullptr) {
        for (t_Node *n = box->vtlist->head; n != nullptr && n->succ != nullptr && map.texture == nullptr; n = n->succ) {
            const T_MATERIAL *material = reinterpret_cast<t_vt *>(n)->material;
            map.texture = material != nullptr ? material->maps[0] : nullptr;
        }
    }
    fvector centre;
    GetObjectWorldCentre(box, &centre);
    map.position[0] = centre.x;
    map.position[1] = centre.y;
    map.position[2] = centre.z;
    for (uint32_t i = 0; i < 3; i++) {
        map.size[i] = uint32_t(2.0f * box->half[i] + 0.5f);
    }
    // The texture stays with the scene's material after the object goes.
    RemoveResource(&box->resource.resource);
}

void BuildTracks(t_scene *scene, const char *levelname)
{
    T_GAME_LEVEL &level = Level();
    InitTable(&level.tracks, sizeof(T_TRACK));
    char file[512];
    std::snprintf(file, sizeof(file), "Worlds\\%s\\%s_IA", levelname, levelname);
    if (t_scene *ia = Game_OpenWorldScene(file, kTrackSceneFlags)) {
        SetResourceName(&ia->resource.resource, levelname);
        BuildWorldTracks(ia, &level.tracks);
        RemoveResource(&ia->resource.resource);
    } else {
        BuildWorldTracks(scene, &level.tracks);
    }
    const uint32_t count = GetTrackCount(&level.tracks);
    if (count == 0) {
        AssertMessage("GameWorld", 214, "FALSE", kNoTracks);
        myprintf(0, "%s", kNoTracks);
    } else {
        myprintf(1, "World %s: %u tracks", levelname, count);
    }
    _GameCarBase.tracks = Game_GetWorldTracks();
}

void AddWorldObject(t_scene *scene)
{
    cDynWorld *world = scene->dynamics;
    T_OCTREE *tree = scene->octree;
    if (world == nullptr || tree == nullptr) {
        myprintf(0, "Game_LoadWorld: %s has no octree for its world object", scene->resource.resource.node.name);
        return;
    }
    auto *ground = new cGeomOctree(tree, 0);
    ground->centre = FVectorScale(FVectorAdd(tree->minimum, tree->maximum), 0.5f);
    fvector half = FVectorScale(FVectorSub(tree->maximum, tree->minimum), 0.5f);
    ground->radius = FVectorNorm(&half);
    world->AddObject(new cObject("World", nullptr, ground, nullptr, nullptr));
}

void FreeTree(t_List *children)
{
    for (t_Node *n = children->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *object = reinterpret_cast<t_object *>(n);
        Game_FreeObjectTireMarks(object);
        FreeTree(&object->resource.children);
    }
}

}  // namespace

void Game_GetObjectPlacement(t_object *object, FMATRIX *out)
{
    // A frozen object's points hold its matrix applied; its local matrix still says where it is.
    FMATRIX m = object->local;
    for (auto *p = reinterpret_cast<t_object *>(object->resource.parent); p != nullptr;
         p = reinterpret_cast<t_object *>(p->resource.parent)) {
        if (p->resource.resource.node.type != RT_3D_OBJECTS) {
            break;
        }
        ComposeFMatrix(&p->local, &m, &m);
    }
    *out = m;
}

T_TABLE *Game_GetWorldTracks()
{
    T_GAME_LEVEL &level = Level();
    return level.tracks.data != nullptr && GetTrackCount(&level.tracks) > 0 ? &level.tracks : nullptr;
}

uint32_t Game_CollectStartPositions(t_scene *scene)
{
    T_GAME_LEVEL &level = Level();
    if (level.startpos.head == nullptr) {
        InitLevel(&level);
    }
    if (scene == nullptr) {
        return 0;
    }
    uint32_t count = 0;
    for (unsigned long number = 1; number < 100; number++) {
        char name[16];
        std::snprintf(name, sizeof(name), "Start%02lu", number);
        auto *object = reinterpret_cast<t_object *>(FindHResource(scene->root.resource.children.head, name));
        if (object == nullptr) {
            break;
        }
        auto *node = static_cast<T_GAME_START_POSITION *>(AllocMemC(sizeof(T_GAME_START_POSITION)));
        if (node == nullptr) {
            myprintf(0, "Game_CollectStartPositions: no memory for %s", name);
            break;
        }
        node->object = object;
        Game_GetObjectPlacement(object, &node->matrix);
        node->node.name = object->resource.resource.node.name;
        AddTail(&level.startpos, &node->node);
        count++;
    }
    myprintf(1, "World %s: %u start positions", scene->resource.resource.node.name, count);
    return count;
}

uint32_t Game_LoadWorld(const char *levelname)
{
    T_GAME_LEVEL &level = Level();
    if (level.startpos.head == nullptr) {
        InitLevel(&level);
    }
    // A world still loaded goes first: its objects would otherwise be installed twice.
    if (level.scene != nullptr) {
        Game_FreeWorld(level.scene);
        Game_EmptyRewardRecord(&level.elements);
        Game_InitRewardRecord(&level.elements);
    }
    // 1. What is in use before; the level's name; environment maps off.
    level.memory[0] = AvailableMem(MEMTYPE_MAIN);
    level.memory[1] = GetVideoMemoryUsage(1);
    level.memory[2] = GetVideoMemoryUsage(2);
    AllocString(levelname != nullptr ? levelname : "", &level.name);
    SetSceneEnvMapping(nullptr, 0, kEnvMapSize);

    // The world's scenes weld with the finer tolerance its SCENE sets; what loads after the
    // world (the cars) keeps the module's own.
    const float tolerance = _VisionBase.loadtolerance;

    // 2. The level script's world, reference times and rewards.
    t_Script *script = Game_OpenLevelScript(levelname);
    if (script == nullptr) {
        myprintf(0, "Game_LoadWorld: no level script for %s", levelname != nullptr ? levelname : "");
        return 0;
    }
    Game_ReadWorldSection(script);
    Game_LoadReferenceTimes(script);
    Game_ReadLevelRewards(&level.elements, script);

    // 3. No world without a level scene.
    t_scene *scene = level.scene;
    if (scene == nullptr) {
        _VisionBase.loadtolerance = tolerance;
        RemoveResource(&script->resource);
        return 0;
    }
    Game_ReadLevelCameras(script);

    // 4. The physics world.
    if (scene->dynamics == nullptr) {
        new cDynWorld(scene);
    }
    _GameBase.world = scene->dynamics;

    // 5. The objects' race properties.
    Game_InstallPropertyHandlers(scene);
    level.fog = scene->fog;

    // 6. The map frame.
    TakeMapBox(scene);

    // 7. The level's acoustics, and the sea's wind and waves.
    Game_ReadLevelReverb(script);
    if (T_ANIM_WATER *sun = GetSceneSunObject(scene)) {
        ReadWaterScript(sun, script);
    }

    // 8. Shadow zones only when the player sees shadows.
    const T_PLAYER *player = Game_GetActivePlayer();
    if (player != nullptr && player->fixed.ShadowMode != 0) {
        Game_SetFlags(GAME_SHADOW_ZONES);
    } else {
        Game_ClearFlags(GAME_SHADOW_ZONES);
    }

    // 9. The grid.
    Game_CollectStartPositions(scene);

    // 10. The AI tracks.
    BuildTracks(scene, levelname);
    _VisionBase.loadtolerance = tolerance;

    // 11. Loaded: the lights, tire marks and the track cameras.
    level.loaded = 1;
    PrepareSceneLights(scene);
    Game_InstallTireMarks(scene);
    Game_MakeTrackCameras();
    Game_InitFollowValues();
    RemoveResource(&script->resource);

    // 12. The ground the cars stand on.
    AddWorldObject(scene);

    // 13. What the world took.
    char main[32], texture[32], mesh[32];
    MemUnit(Used(AvailableMem(MEMTYPE_MAIN), level.memory[0]), main);
    MemUnit(Used(level.memory[1], GetVideoMemoryUsage(1)), texture);
    MemUnit(Used(level.memory[2], GetVideoMemoryUsage(2)), mesh);
    myprintf(1, "World %s allocated %s main ram, %s texture ram, %s mesh ram", levelname, main, texture, mesh);

    // 14. Wire frame on request.
    if ((_GameBase.GameOptions.load() & GAMEOPT_WIRE_FRAME) != 0) {
        ForceSceneInWireFrame(scene);
    }
    return 1;
}

void Game_FreeWorldTracks()
{
    T_GAME_LEVEL &level = Level();
    if (_GameCarBase.tracks == &level.tracks) {
        _GameCarBase.tracks = nullptr;
    }
    if (level.tracks.data != nullptr) {
        FreeWorldTracks(&level.tracks);
    }
    InitTable(&level.tracks, sizeof(T_TRACK));
}

void Game_FreeWorld(t_scene *scene)
{
    // The follow values read and move the scene's objects: they go first.
    Game_FreeFollowValues();
    T_GAME_LEVEL &level = Level();
    Game_FreeWorldTracks();
    level.loaded = 0;
    if (scene == nullptr) {
        return;
    }
    FreeTree(&scene->root.resource.children);
    // The race's cars go back to the holding world first: a car is freed only with that world,
    // together with its player's and the race's hold on it.
    if (scene == level.scene && _GameBase.holdingworld != nullptr) {
        Game_ParkAllCars();
    }
    if (_GameBase.world == scene->dynamics) {
        _GameBase.world = nullptr;
    }
    if (_GameCarBase.world == scene->dynamics) {
        _GameCarBase.world = nullptr;
    }
    if (_VisionBase.scene == scene) {
        _VisionBase.scene = nullptr;
    }
    // Freeing the objects takes their race properties and reverb zones away.
    RemoveResource(&scene->resource.resource);
    if (level.scene == scene) {
        level.scene = nullptr;
    }
    if (level.checkpoints.head != nullptr) {
        EmptyList(&level.checkpoints, sizeof(T_GAME_CHECKPOINT));
    }
    // The camera table's entries point at the scene's cameras: a world loaded next builds its own.
    EmptyTable(&level.cameras);
    if (level.startpos.head != nullptr) {
        EmptyList(&level.startpos, sizeof(T_GAME_START_POSITION));
    }
    level.checkpointmask = 0;
    _GameCarBase.checkpointmask = 0;
    level.fog = nullptr;
}
