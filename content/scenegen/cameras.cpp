/*
 * Supplies start lamps and cameras for a race track and its car. The lamps and the car's cameras
 * are appended to a Scene the caller owns and writes, while the ring's cameras go straight into a
 * chunk file of their own. That file is a tree built from the leaves up: each camera appears once
 * with its place and target and once as a keyframe node, both under the same name.
 */
#include "content/scenegen/cameras.h"

#include <cstdio>
#include <vector>
#include "content/scenegen/chunks.h"

namespace scenegen {

namespace {

constexpr float kLampSpacing = 1.2f;           // m between two lamps across the road
constexpr fvector kLampRow = {-60.0f, -80.0f, 7.0f};   // over the start line, the middle lamp
constexpr uint32_t kSweepFrames = 45;

struct Key {
    uint32_t frame;
    fvector position;
};

// A keyframe position track of several keys, linear (no spline data).
Chunk PositionKeys(const std::vector<Key> &keys)
{
    std::vector<uint8_t> b;
    Put16(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    // The count must equal the number of records that follow, so both come from the same vector.
    Put32(b, uint32_t(keys.size()));
    for (const Key &k : keys) {
        Put32(b, k.frame);
        Put16(b, 0);
        PutF(b, k.position.x);
        PutF(b, k.position.y);
        PutF(b, k.position.z);
    }
    return {0xB020, b, {}};
}

// Position and target are written as points, not as a direction; the seventh value is fixed at 0
// and the lens comes last.
Chunk CameraChunk(const Camera &camera)
{
    Chunk named = NameChunk(0x4000, camera.name);
    named.children.push_back({0x4700,
                              Floats({camera.position.x, camera.position.y, camera.position.z, camera.target.x,
                                      camera.target.y, camera.target.z, 0.0f, camera.lens}),
                              {}});
    return named;
}

Chunk CameraNode(const std::string &name, uint16_t id, const std::vector<Key> &keys)
{
    Chunk node = {0xB003, {}, {}};
    std::vector<uint8_t> number;
    Put16(number, id);
    node.children.push_back({0xB030, number, {}});
    Chunk header = NameChunk(0xB010, name);
    Put16(header.data, 0);
    Put16(header.data, 0);
    Put16(header.data, 0xFFFF);
    node.children.push_back(header);
    // With no keys the position track is left out altogether, rather than written with a count of
    // 0.
    if (!keys.empty()) {
        node.children.push_back(PositionKeys(keys));
    }
    return node;
}

// Ties a bulb to the value start_light_NN, the lamp number padded to two digits: lamp 1 reads
// start_light_01. The text is some 75 characters long, well within the buffer.
std::string BulbProps(int lamp, int from, int to)
{
    char text[160];
    std::snprintf(text, sizeof(text), "[FOLLOW_VAL]\r\nFV_DATA=start_light_%02d\r\nFV_TYPE=HIDE\r\n"
                  "FV_MIN=%d\r\nFV_MAX=%d\r\n", lamp, from, to);
    return text;
}

}  // namespace

// Adds three materials and, for each of five lamps, a housing and two bulbs. Nothing checks for
// lamps already present, so a second call on the same scene adds them all again.
void AddStartLamps(Scene &scene)
{
    scene.materials.push_back({"TR_LampOff", {0.05f, 0.05f, 0.05f}, {0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}, "", true, 0,
                               false});
    scene.materials.push_back({"TR_LampRed", {0.9f, 0.05f, 0.05f}, {1.0f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f}, "", true, 0,
                               false});
    scene.materials.push_back({"TR_LampGreen", {0.05f, 0.9f, 0.1f}, {0.1f, 1.0f, 0.2f}, {0.2f, 0.2f, 0.2f}, "", true, 0,
                               false});
    for (int i = 1; i <= 5; i++) {
        // Lamp 3 sits on kLampRow itself; lamps 1 and 5 land at y -82.4 and -77.6.
        const fvector at = {kLampRow.x, kLampRow.y + kLampSpacing * float(i - 3), kLampRow.z};
        char name[32];
        std::snprintf(name, sizeof(name), "StartLamp%02d", i);
        // Taken before the push, so it is the index the housing is about to get. The bulbs store
        // it as parent, so meshes ahead of it must not be removed or reordered later.
        const int housing = int(scene.meshes.size());
        scene.meshes.push_back(BoxMesh(name, at, {0.3f, 0.5f, 0.5f}, "TR_LampOff"));
        // The bulbs face the grid (towards -x), a little in front of the housing.
        const fvector bulb = {at.x - 0.35f, at.y, at.z};
        Mesh red = BoxMesh(std::string(name) + "Red", bulb, {0.05f, 0.4f, 0.4f}, "TR_LampRed");
        red.props = BulbProps(i, 40, 60);
        red.parent = housing;
        scene.meshes.push_back(red);
        // Green fills the very same box as red; the two differ in material and in their ranges,
        // 90..110 against 40..60, which don't overlap.
        Mesh green = BoxMesh(std::string(name) + "Green", bulb, {0.05f, 0.4f, 0.4f}, "TR_LampGreen");
        green.props = BulbProps(i, 90, 110);
        green.parent = housing;
        scene.meshes.push_back(green);
    }
}

bool WriteRingCameras(const std::string &folder)
{
    // The places the ring's level script gives them (its CAM lines).
    const std::vector<Camera> cameras = {
        {"P01Grid", {-100.0f, -92.0f, 3.0f}, {-80.0f, -80.0f, 0.5f}, 35.0f},
        {"TV01Turn", {222.0f, 0.0f, 6.0f}, {205.0f, 0.0f, 0.0f}, 35.0f},
        {"TV02Back", {0.0f, 96.0f, 5.0f}, {0.0f, 80.0f, 0.0f}, 35.0f},
        {"TV03Turn", {-222.0f, 0.0f, 6.0f}, {-205.0f, 0.0f, 0.0f}, 35.0f},
    };
    Chunk edit = {0x3D3D, {}, {}};
    std::vector<uint8_t> version;
    Put32(version, 3);
    edit.children.push_back({0x3D3E, version, {}});
    edit.children.push_back({0x0100, Floats({1.0f}), {}});
    for (const Camera &c : cameras) {
        edit.children.push_back(CameraChunk(c));
    }
    Chunk keyframes = {0xB000, {}, {}};
    // The start camera sweeps along the grid towards the start line, rising a little.
    keyframes.children.push_back(CameraNode(cameras[0].name, 0,
                                            {{0, cameras[0].position}, {kSweepFrames - 1, {-50.0f, -92.0f, 4.0f}}}));
    for (size_t i = 1; i < cameras.size(); i++) {
        keyframes.children.push_back(CameraNode(cameras[i].name, uint16_t(i), {}));
    }
    std::vector<uint8_t> fileversion;
    Put32(fileversion, 3);
    // The braces copy edit and keyframes, so both must be complete by now.
    const Chunk main = {0x4D4D, {}, {{0x0002, fileversion, {}}, edit, keyframes}};
    // No separator is added, so folder must end with one.
    return WriteChunkFile(folder + "TestRing_Cams.vsf", main);
}

void AddCarCameras(Scene &scene)
{
    // The car looks along -y; the driver's head sits at (0.35, 0.25, 0.82).
    scene.cameras.push_back({"G01Inside", {0.35f, 0.05f, 0.95f}, {0.35f, -20.0f, 0.6f}, 20.0f});
    scene.cameras.push_back({"G02Pilot", {0.35f, 0.25f, 1.0f}, {0.35f, -20.0f, 0.6f}, 24.0f});
    // Faces the other way from the two above: it sits at y 1.2 and looks towards +y, behind the
    // car.
    scene.cameras.push_back({"R01", {0.0f, 1.2f, 1.3f}, {0.0f, 20.0f, 0.8f}, 35.0f});
}

}  // namespace scenegen
