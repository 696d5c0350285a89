// Simple meshes for the race's trophies: a banner for the race end, three medal discs, a
// timer dial and two cups with their laurel, each in its own scene.
#include "content/scenegen/trophies.h"

#include <cmath>
#include <filesystem>

#include "content/scenegen/scene.h"

namespace scenegen {

namespace {

constexpr float kPi = 3.14159265f;
// Shared by Disc and AddBand: steps of 22.5 degrees, so a disc has 17 points and 16 triangles.
constexpr int kSides = 16;

// The ambient colour is 40 % of the diffuse one: the gold {0.9, 0.75, 0.2} gets {0.36, 0.3, 0.08}.
// The highlight is the same near-white for every material.
Material Plain(const std::string &name, const fvector &colour)
{
    Material m;
    m.name = name;
    m.ambient = {colour.x * 0.4f, colour.y * 0.4f, colour.z * 0.4f};
    m.diffuse = colour;
    m.specular = {0.9f, 0.9f, 0.9f};
    return m;
}

// A flat disc of radius r standing up (in the x-z plane) at the centre, seen from -y.
Mesh Disc(const std::string &name, const fvector &centre, float r, const std::string &material)
{
    Mesh mesh;
    mesh.name = name;
    mesh.origin = centre;
    const uint16_t group = GroupIndex(mesh, material);
    // The middle goes in first, while the mesh has no points, so that rim point i gets index 1 +
    // i, which the face loop relies on.
    const uint16_t middle = AddPoint(mesh, centre, 0.5f, 0.5f);
    for (int i = 0; i < kSides; i++) {
        const float a = 2.0f * kPi * float(i) / kSides;
        // The texture coordinates follow the rim on a circle of radius 0.5 round (0.5, 0.5) and so
        // stay within 0..1. At i = 4 the angle is 90 degrees: the point is the top of the disc and
        // v is 1.
        AddPoint(mesh, {centre.x + r * std::cos(a), centre.y, centre.z + r * std::sin(a)}, 0.5f + 0.5f * std::cos(a),
                 0.5f + 0.5f * std::sin(a));
    }
    for (int i = 0; i < kSides; i++) {
        // The remainder closes the disc: for i = 15, a is 16 and b goes back to 1, the first rim
        // point.
        const uint16_t a = uint16_t(1 + i), b = uint16_t(1 + (i + 1) % kSides);
        mesh.faces.push_back({middle, b, a, group});
    }
    return mesh;
}

// A band of kSides quads round the z axis, from radius r0 at height z0 up to r1 at z1, m.
void AddBand(Mesh &mesh, uint16_t group, float r0, float z0, float r1, float z1)
{
    for (int i = 0; i < kSides; i++) {
        const float a0 = 2.0f * kPi * float(i) / kSides, a1 = 2.0f * kPi * float(i + 1) / kSides;
        // Each quad gets four points of its own, none shared with its neighbours, so a band adds
        // 64 points. The last quad ends at a full turn, where it meets the first one up to
        // rounding.
        const uint16_t p0 = AddPoint(mesh, {r0 * std::cos(a0), r0 * std::sin(a0), z0});
        const uint16_t p1 = AddPoint(mesh, {r0 * std::cos(a1), r0 * std::sin(a1), z0});
        const uint16_t p2 = AddPoint(mesh, {r1 * std::cos(a1), r1 * std::sin(a1), z1});
        const uint16_t p3 = AddPoint(mesh, {r1 * std::cos(a0), r1 * std::sin(a0), z1});
        // The corners go round the quad: low edge forwards, high edge back. Swapping two of them
        // would make it cross itself.
        AddQuad(mesh, p0, p1, p2, p3, group);
    }
}

// A cup: a tapered bowl of kSides sides over a foot box; its laurel a ring around the bowl.
Scene Cup(const fvector &gold)
{
    Scene scene;
    scene.materials = {Plain("CupGold", gold), Plain("Laurel", {0.2f, 0.6f, 0.2f})};
    Mesh cup = BoxMesh("Cup", {0, 0, 0.1f}, {0.25f, 0.25f, 0.1f}, "CupGold");
    const uint16_t group = GroupIndex(cup, "CupGold");
    // The bowl widens from radius 0.15 at z 0.2 to 0.4 at z 0.8. A band has sides only, so it is
    // open at the top.
    AddBand(cup, group, 0.15f, 0.2f, 0.4f, 0.8f);
    scene.meshes.push_back(cup);
    Mesh laurel;
    laurel.name = "Laurel";
    // An index into scene.meshes: the cup has to be pushed before the laurel to be number 0.
    laurel.parent = 0;
    laurel.origin = {0, 0, 0.5f};
    const uint16_t leaves = GroupIndex(laurel, "Laurel");
    // The radii of 0.45 to 0.5 stay clear of the bowl, whose widest is 0.4.
    AddBand(laurel, leaves, 0.45f, 0.45f, 0.5f, 0.55f);
    scene.meshes.push_back(laurel);
    scene.lights.push_back({"Key", {2.0f, -3.0f, 3.0f}, {1, 1, 1}});
    scene.cameras.push_back({"Camera01", {0.0f, -3.0f, 0.8f}, {0.0f, 0.0f, 0.5f}, 50.0f});
    return scene;
}

Scene RaceOver()
{
    Scene scene;
    scene.materials = {Plain("Banner", {0.8f, 0.1f, 0.1f}), Plain("Flag", {0.95f, 0.95f, 0.95f})};
    scene.meshes.push_back(BoxMesh("RaceOver", {0, 0, 1.0f}, {1.5f, 0.05f, 0.3f}, "Banner"));
    // At y = -0.1 the flag stands on the camera's side of the banner, so the banner does not cover
    // it.
    scene.meshes.push_back(BoxMesh("Flag", {0, -0.1f, 1.0f}, {0.3f, 0.02f, 0.2f}, "Flag"));
    scene.lights.push_back({"Key", {2.0f, -3.0f, 3.0f}, {1, 1, 1}});
    scene.cameras.push_back({"Camera01", {0.0f, -5.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 50.0f});
    return scene;
}

// The end sequence's model: a guitar-like plank standing on a stage, lit from the front.
Scene RockOn()
{
    Scene scene;
    scene.materials = {Plain("Stage", {0.15f, 0.15f, 0.2f}), Plain("Body", {0.85f, 0.2f, 0.1f}),
                       Plain("Neck", {0.9f, 0.8f, 0.5f})};
    scene.meshes.push_back(BoxMesh("Stage", {0, 0, 0.05f}, {1.2f, 0.6f, 0.05f}, "Stage"));
    scene.meshes.push_back(BoxMesh("Body", {0, 0, 0.5f}, {0.3f, 0.06f, 0.25f}, "Body"));
    scene.meshes.push_back(BoxMesh("Neck", {0, 0, 1.1f}, {0.05f, 0.04f, 0.45f}, "Neck"));
    scene.lights.push_back({"Key", {2.0f, -3.0f, 3.0f}, {1, 1, 1}});
    scene.cameras.push_back({"Camera01", {0.0f, -4.0f, 1.0f}, {0.0f, 0.0f, 0.8f}, 50.0f});
    return scene;
}

Scene Medals()
{
    Scene scene;
    scene.materials = {Plain("Gold", {0.9f, 0.75f, 0.2f}), Plain("Silver", {0.75f, 0.75f, 0.8f}),
                       Plain("Bronze", {0.7f, 0.45f, 0.2f})};
    // The centres are 0.6 apart and the radii 0.25, which leaves a gap of 0.1 between neighbours.
    scene.meshes.push_back(Disc("Gold", {-0.6f, 0, 0.5f}, 0.25f, "Gold"));
    scene.meshes.push_back(Disc("Silver", {0.0f, 0, 0.5f}, 0.25f, "Silver"));
    scene.meshes.push_back(Disc("Bronze", {0.6f, 0, 0.5f}, 0.25f, "Bronze"));
    scene.lights.push_back({"Key", {2.0f, -3.0f, 3.0f}, {1, 1, 1}});
    scene.cameras.push_back({"Camera01", {0.0f, -3.0f, 0.5f}, {0.0f, 0.0f, 0.5f}, 50.0f});
    return scene;
}

Scene Timers()
{
    Scene scene;
    scene.materials = {Plain("Dial", {0.9f, 0.9f, 0.85f}), Plain("Hand", {0.1f, 0.1f, 0.1f})};
    scene.meshes.push_back(Disc("Timer", {0, 0, 0.5f}, 0.3f, "Dial"));
    // Slightly nearer the camera than the dial at y = 0, so that the dial does not hide the hand.
    scene.meshes.push_back(BoxMesh("Hand", {0, -0.02f, 0.62f}, {0.01f, 0.01f, 0.12f}, "Hand"));
    scene.lights.push_back({"Key", {2.0f, -3.0f, 3.0f}, {1, 1, 1}});
    scene.cameras.push_back({"Camera01", {0.0f, -2.0f, 0.5f}, {0.0f, 0.0f, 0.5f}, 50.0f});
    return scene;
}

}  // namespace

bool WriteTrophies(const std::string &scenes)
{
    // With an error code the calls do not throw. The code is not read afterwards: the result rests
    // on the scene writes alone.
    std::error_code error;
    std::filesystem::create_directories(scenes + "/Misc", error);
    std::filesystem::create_directories(scenes + "/Trophies", error);
    bool ok = WriteScene(scenes + "/Misc/RaceOver.vsf", RaceOver());
    // The call stands before "&& ok" so that it runs even after an earlier failure. The other way
    // round, one failed scene would keep the later ones from being written.
    ok = WriteScene(scenes + "/Misc/RockOn.vsf", RockOn()) && ok;
    ok = WriteScene(scenes + "/Trophies/Medals.vsf", Medals()) && ok;
    ok = WriteScene(scenes + "/Trophies/Timers.vsf", Timers()) && ok;
    ok = WriteScene(scenes + "/Trophies/Cup_Duel.vsf", Cup({0.75f, 0.75f, 0.8f})) && ok;
    ok = WriteScene(scenes + "/Trophies/Cup_Championship.vsf", Cup({0.9f, 0.75f, 0.2f})) && ok;
    return ok;
}

}  // namespace scenegen
