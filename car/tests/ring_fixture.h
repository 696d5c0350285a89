// The generated test ring and test car, for the tests that drive and race on them: the
// ring's collision meshes in a test scene, its AI tracks, and cars made from the generated
// test car's scripts.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>
#include "car/car.h"
#include "content/testcar/testcar.h"
#include "content/tests/vsf_reader.h"
#include "exec/tests/testing.h"
#include "track/track.h"
#include "track/trackbuild.h"
#include "vision/sceneload3ds.h"
#include "vision/tests/octree_fixture.h"

namespace ringtest {

namespace fs = std::filesystem;

constexpr uint32_t kTrackAiFlags = 0x10;   // static in world space, not welded: paths have no faces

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

}  // namespace ringtest
