// The generated test ring as a level loads it, for the tests that drive and race on it: the
// game tree copied below the test's root and made the thread's game root, "TestRing.vsf"
// through the scene load with its maps and collision database, a dynamics world over it
// with the octree's world object, the AI track of "TestRing_IA", and test cars loaded from
// their vehicle scripts and DISPLAY model as a player gets them (the first car of the model
// is the game's car 1, whose geometry the later ones clone).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "car/car.h"
#include "car/cardisplay.h"
#include "car/frontend.h"
#include "content/testcar/testcar.h"
#include "exec/resources.h"
#include "limner/imagefile.h"
#include "object/geom.h"
#include "track/track.h"
#include "track/trackbuild.h"
#include "vision/sceneload3ds.h"
#include "vision/surface.h"
#include "content/tests/vsf_reader.h"
#include "exec/tests/testing.h"
#include "vision/sceneload3ds.h"
#include "vision/tests/octree_fixture.h"

namespace ringtest {

namespace fs = std::filesystem;

// As the level load opens them: the level scene welded, with maps, its collision database,
// its instance library and static objects; the track AI scene static, paths unwelded.
constexpr uint32_t kLevelFlags = LOADF_WELD | LOADF_MAPS | LOADF_COLLISION_DB | LOADF_INSTANCES | LOADF_STATIC;
constexpr uint32_t kTrackAiFlags = LOADF_STATIC;
constexpr uint32_t kGridSpots = 8;     // "Start01" to "Start08"

// A file of the generated worlds folder.
inline fs::path Generated(const char *file)
{
    const char *root = std::getenv("ZVX_TEST_ROOT");
    return fs::path(root != nullptr ? root : "") / "ZVX" / "Resources" / "Scenes" / "Worlds" / file;
}

inline bool RingGenerated()
{
    return fs::exists(Generated("TestRing/TestRing_IA.vsf")) && fs::exists(Generated("TestRing/TestRing.vsf"));
}

inline std::string SystemName(const fs::path &path)
{
    std::string s = path.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// ---- the ring's meshes in a test scene, for the rig-built cars of the physics tests ----


// The ring's collision meshes added to the scene, numbered from 1 (the objects made, in
// order); "Start01"'s rows go to startrows.
inline std::vector<t_object *> AddRingMeshes(t_scene *scene, fvector (&startrows)[4])
{
    std::vector<t_object *> added;
    uint16_t number = 1;
    for (const contenttest::T_FILE_OBJECT &o : contenttest::ReadFileObjects(Generated("TestRing/TestRing.vsf"))) {
        if (o.name == "Start01") {
            std::copy(std::begin(o.rows), std::end(o.rows), startrows);
        }
        if (o.props.find("TYPE=MESH") == std::string::npos) {
            continue;
        }
        octreetest::T_TEST_MESH mesh;
        mesh.points = o.points;
        mesh.triangles = o.faces;
        if (t_object *ground = octreetest::AddCollisionMesh(scene, o.name.c_str(), mesh, number++)) {
            added.push_back(ground);
        }
    }
    return added;
}

// The ring's AI tracks built into the table, from a copy of its AI scene in the worlds
// folder below root; false when that scene does not open.
inline bool BuildRingTracks(const fs::path &root, T_TABLE *tracks)
{
    const fs::path ring = root / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestRing";
    fs::create_directories(ring);
    fs::copy_file(Generated("TestRing/TestRing_IA.vsf"), ring / "TestRing_IA.vsf",
                  fs::copy_options::overwrite_existing);
    auto *ia = reinterpret_cast<t_scene *>(OpenResource(
        &_VisionBase.scenes, exectest::Sys(ring / "TestRing_IA.vsf").c_str(), RF_FULLPATH, kTrackAiFlags));
    if (ia == nullptr) {
        return false;
    }
    SetResourceName(&ia->resource.resource, "TestRing");
    BuildWorldTracks(ia, tracks);
    RemoveResource(&ia->resource.resource);
    return true;
}

// The generated test car from its scripts (copied once into the vehicle folder "Drive" and
// the rim and tyre folders below root), bound by the rig with its wheels hanging on
// extended springs, reading the device through the control type, with the config.
inline cCar *NewRingCar(const fs::path &root, const fs::path &vehicules, t_device *device, uint32_t type,
                        const T_PLAYER_CONFIG *config)
{
    const fs::path generated = fs::path(std::getenv("ZVX_TEST_ROOT")) / "ZVX" / "Resources" / "Scripts";
    const fs::path scripts = root / "System" / "Resources" / "Scripts";
    if (!fs::exists(vehicules / "Drive" / "TestCar.ini")) {
        fs::create_directories(vehicules / "Drive");
        fs::copy_file(generated / "Vehicules" / "Default" / "TestCar.ini", vehicules / "Drive" / "TestCar.ini");
        for (const char *folder : {"Rims", "Tires"}) {
            fs::copy(generated / folder, scripts / folder,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
    }
    auto *c = new cCar(testcar::kModel, "Drive");
    EXPECT_TRUE(ApplyCarBindings(c, GetTestCarRig()));
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        c->mechanics.points[w].local.z = c->mechanics.suspensions[w].lower - c->mechanics.wheels[w].radius;
    }
    c->input.input = device;
    c->input.SetDevice(type);
    c->SetConfig(config);
    return c;
}


// ---- the ring as a level loads it, with the cars a player gets ----

class RingWorld {
public:
    t_scene *scene = nullptr;
    cDynWorld *world = nullptr;      // freed with the scene
    T_TABLE tracks = {};
    std::array<fvector, 4> grid[kGridSpots] = {};   // the rows of each start spot's matrix
    std::vector<cCar *> cars;        // in the order made; car 1 first

    // The ring loaded below root (whose "System" tree the caller made) as the game's world
    // and tracks; false, with the reason, when the build has not generated it.
    bool Open(const fs::path &root, const char *level = "TestRing", std::string *why = nullptr)
    {
        const char *generated = std::getenv("ZVX_TEST_ROOT");
        const fs::path from = generated != nullptr ? fs::path(generated) : fs::path();
        const std::string name = level;
        if (from.empty() || !fs::exists(from / "ZVX" / "Resources" / "Scenes" / "Worlds" / name / (name + ".vsf")) ||
            !fs::exists(from / "ZVX" / "Resources" / "Scenes" / "Vehicules" / "Cars" / "TestCar")) {
            if (why != nullptr) {
                *why = "the build makes the content first (target content)";
            }
            return false;
        }
        std::error_code e;
        fs::copy(from / "ZVX", root / "ZVX", fs::copy_options::recursive | fs::copy_options::skip_existing, e);
        fs::create_directories(root / "System" / "Resources" / "Scripts");
        fs::copy_file(from / "System" / "Resources" / "Scripts" / "Material_Props.ini",
                      root / "System" / "Resources" / "Scripts" / "Material_Props.ini",
                      fs::copy_options::overwrite_existing, e);
        if (FindResourceFormat("x.tga", RT_TEXTURES) == nullptr) {
            InitImageFormats();
        }
        ReadSurfaceProps();
        game = SystemName(root / "ZVX") + "\\";
        previous = SetThreadResourceRoot(game.c_str());
        rooted = true;
        const fs::path folder = root / "ZVX" / "Resources" / "Scenes" / "Worlds" / name;
        scene = reinterpret_cast<t_scene *>(
            OpenResource(&_VisionBase.scenes, SystemName(folder / (name + ".vsf")).c_str(), RF_FULLPATH, kLevelFlags));
        if (scene == nullptr || scene->octree == nullptr) {
            ADD_FAILURE() << name << " does not load with its octree";
            return false;
        }
        world = new cDynWorld(scene);
        auto *ground = new cGeomOctree(scene->octree, 0);
        const T_OCTREE *t = scene->octree;
        ground->centre = FVectorScale(FVectorAdd(t->minimum, t->maximum), 0.5f);
        fvector half = FVectorScale(FVectorSub(t->maximum, t->minimum), 0.5f);
        ground->radius = FVectorNorm(&half);
        world->AddObject(new cObject("World", nullptr, ground, nullptr, nullptr));
        for (uint32_t i = 0; i < kGridSpots; i++) {
            char spot[16];
            std::snprintf(spot, sizeof(spot), "Start%02u", i + 1);
            if (auto *o = reinterpret_cast<t_object *>(FindHResource(scene->root.resource.children.head, spot))) {
                for (int r = 0; r < 4; r++) {
                    grid[i][r] = FMatRow(o->local, r);
                }
            }
        }
        InitTable(&tracks, sizeof(T_TRACK));
        if (auto *ia = reinterpret_cast<t_scene *>(OpenResource(
                &_VisionBase.scenes, SystemName(folder / (name + "_IA.vsf")).c_str(), RF_FULLPATH, kTrackAiFlags))) {
            SetResourceName(&ia->resource.resource, name.c_str());
            BuildWorldTracks(ia, &tracks);
            RemoveResource(&ia->resource.resource);
        }
        InitList(&byid, "Cars", nullptr, 0);
        _GameDisplayBase.carsbyid = &byid;
        _GameCarBase.world = world;
        _GameCarBase.tracks = &tracks;
        return true;
    }
    void Close()
    {
        for (auto it = cars.rbegin(); it != cars.rend(); ++it) {
            delete *it;
        }
        cars.clear();
        _GameDisplayBase.carsbyid = nullptr;
        _GameCarBase.tracks = nullptr;
        if (tracks.data != nullptr) {
            FreeWorldTracks(&tracks);
        }
        if (scene != nullptr) {
            RemoveResource(&scene->resource.resource);
            scene = nullptr;
            world = nullptr;
        }
        if (rooted) {
            SetThreadResourceRoot(previous);
            rooted = false;
        }
    }
    // A test car from its vehicle scripts and model ("TestCar" in "Default"), reading the
    // device through the control type, with the config; null, with a failure, when its
    // model does not load.
    cCar *AddCar(t_device *device, uint32_t type, const T_PLAYER_CONFIG *config)
    {
        auto *c = new cCar(testcar::kModel, "Default");
        cars.push_back(c);
        if (c->display == nullptr) {
            ADD_FAILURE() << "the test car's model does not load";
            return nullptr;
        }
        if (cars.size() == 1) {
            first.key = 1;
            first.value = reinterpret_cast<uintptr_t>(c);
            AddTail(&byid, &first.node);
        }
        c->input.input = device;
        c->input.SetDevice(type);
        c->SetConfig(config);
        return c;
    }
    // The car reset on a grid spot (0 for "Start01"), back by the offset along the track (m),
    // its springs extended and its tyres just above the road, snapped to its path, the
    // engine running in first, lap 1 begun.
    void StartOnGrid(cCar *c, uint32_t spot, float back = 0.0f) const
    {
        FMATRIX m;
        FMatMakeIdentity(&m);
        for (int r = 0; r < 4; r++) {
            SetFMatRow(&m, r, grid[spot][r]);
        }
        m.m[12] += grid[spot][1].x * back;
        m.m[13] += grid[spot][1].y * back;
        m.m[14] += c->mechanics.wheels[0].radius - c->mechanics.suspensions[0].lower + 0.02f;
        c->body->ResetToMatrix(&m);
        c->driver.SnapToNearestPoint(c);
        c->motor.state = MOTOR_RUNNING;
        c->motor.rpm = c->motor.idlerpm;
        c->gearbox.gear = GEAR_FIRST;
        c->racestate.laps = 1;
    }
    // The lowest point of the level's collision triangles: a body below it fell through.
    float Lowest() const { return scene->octree->minimum.z; }

private:
    const char *previous = nullptr;
    std::string game;                // the thread's root keeps the text, not a copy
    bool rooted = false;
    t_List byid = {};
    T_KEY_NODE first = {};
};

}  // namespace ringtest
