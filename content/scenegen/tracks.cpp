#include "content/scenegen/tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include "content/scenegen/cameras.h"
#include "content/scenegen/scene.h"
#include "content/scenegen/settings.h"

namespace scenegen {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kBankRun = 30.0f;            // m of straight over which the banking comes in
constexpr const char *kMapFolder = "X:\\Textures\\TestRing\\";

// Road sections: the main straight (s from 0), turn 1, the back straight, turn 2.
constexpr float kTurnLength = kPi * kRingRadius;

fvector Add(const fvector &a, const fvector &b) { return FVectorAdd(a, b); }
fvector Sub(const fvector &a, const fvector &b) { return FVectorSub(a, b); }
fvector Scale(const fvector &a, float k) { return FVectorScale(a, k); }

// The share of banking at s: 1 in the turns, falling to 0 over the run before and after
// (measured round the ring, so that the run of turn 2 crosses the line's start).
float TurnShare(float s)
{
    const float total = RingLength();
    const float starts[2] = {kRingStraight, 2.0f * kRingStraight + kTurnLength};
    float share = 0.0f;
    for (const float start : starts) {
        const float end = start + kTurnLength;
        for (const float shift : {-total, 0.0f, total}) {
            const float at = s + shift;
            const float d = at < start ? start - at : at > end ? at - end : 0.0f;
            share = std::max(share, std::clamp(1.0f - d / kBankRun, 0.0f, 1.0f));
        }
    }
    return share;
}

Material MapMaterial(const std::string &name, const std::string &map, const fvector &colour)
{
    Material m;
    m.name = name;
    m.ambient = Scale(colour, 0.6f);
    m.diffuse = colour;
    m.specular = {0.1f, 0.1f, 0.1f};
    m.map = map.empty() ? "" : kMapFolder + map;
    return m;
}

std::string CollisionProps(const char *surface)
{
    return std::string("[COLLISION]\r\nTYPE=MESH\r\nSURFACE=") + surface + "\r\n";
}

// An empty top-level mesh that the octree takes, of the surface.
Mesh CollisionMesh(const char *name, const char *surface)
{
    Mesh mesh;
    mesh.name = name;
    mesh.props = CollisionProps(surface);
    return mesh;
}

constexpr const char *kHidden = "[DISPLAY]\r\nHIDE=1\r\n";

// A flat marker under a start position: a triangle pointing forwards, hidden.
Mesh StartMarker(const std::string &name, const fvector &at, const fvector &forward)
{
    Mesh mesh;
    mesh.name = name;
    SetCarFrame(mesh, at, forward);
    const uint16_t group = GroupIndex(mesh, "TR_Marker");
    const fvector side = mesh.axes[0];
    const fvector lift = {0, 0, 0.05f};
    const uint16_t a = AddPoint(mesh, Add(Add(at, Scale(forward, 1.0f)), lift), 0.5f, 0);
    const uint16_t b = AddPoint(mesh, Add(Add(at, Scale(side, 0.6f)), lift), 0, 1);
    const uint16_t c = AddPoint(mesh, Add(Add(at, Scale(side, -0.6f)), lift), 1, 1);
    mesh.faces.push_back({a, b, c, group});
    mesh.props = kHidden;
    return mesh;
}

// The user properties of a race trigger: hidden, a zone test and no collision, the event
// that makes it a start line, checkpoint or reverb zone of the race, and its time bonus.
std::string TriggerProps(const char *event, uint32_t seconds)
{
    std::string props = std::string("[DISPLAY]\r\nHIDE=1\r\nEVENT=") + event + "\r\n";
    if (seconds != 0) {
        // TIME counts from 0: the bonus is a second more than the number.
        props += "TIME=" + std::to_string(seconds - 1) + "\r\n";
    }
    return props + "[COLLISION]\r\nTYPE=RECTANGLE\r\n";
}

// A trigger box across the road and its verges, wall to wall, so that a car on the grass
// passes it too: hidden, no collision. The scene's objects are static, and a static object's
// zone is tested along the world's axes, so the box is the world-aligned box around the gate
// (exact where the road runs along an axis, as at every gate of the ring).
Mesh GateBox(const std::string &name, const TrackSample &at, float halfwidth, const char *event, uint32_t time)
{
    // Deep and tall enough that a car on the low inside of a banked turn is in it for a few
    // sub-steps.
    constexpr float kDepth = 1.5f, kHeight = 4.0f;
    fvector x = {at.forward.x, at.forward.y, 0};
    fvector ux;
    FVectorNormal(&x, &ux);
    const float across = halfwidth + 1.0f;
    const fvector half = {std::fabs(ux.x) * kDepth + std::fabs(ux.y) * across,
                          std::fabs(ux.y) * kDepth + std::fabs(ux.x) * across, kHeight};
    Mesh mesh = BoxMesh(name, at.centre, half, "TR_Marker");
    mesh.props = TriggerProps(event, time);
    return mesh;
}

// The three edges of one side of the road (road edge, verge edge, wall top) at a sample.
struct Edges {
    fvector road, verge, wall;
};

Edges SideEdges(const TrackSample &t, float side, float halfwidth, float verge)
{
    Edges e;
    e.road = Add(t.centre, Scale(t.left, side * halfwidth));
    e.verge = Add(e.road, Scale(t.left, side * verge));
    e.wall = Add(e.verge, {0, 0, 1.2f});
    return e;
}

// A ramp on the road: its top rises from hfrom at from to hto at to. The top alone is
// the collision mesh: the collision treats a face as solid for 2 m behind it, so a steep
// end face would catch a car driving on the top. The steep end and the two sides go into
// the visual mesh sides.
Mesh Ramp(const std::string &name, const fvector &from, const fvector &to, float hfrom, float hto, float halfwidth,
          Mesh &sides)
{
    Mesh mesh;
    mesh.name = name;
    const uint16_t group = GroupIndex(mesh, "TR_Asphalt");
    fvector dir = Sub(to, from);
    FVectorNormal(&dir, &dir);
    const fvector left = {-dir.y, dir.x, 0};
    mesh.origin = Scale(Add(from, to), 0.5f);
    mesh.axes[0] = dir;
    mesh.axes[1] = left;
    auto at = [&](const fvector &base, float side, float h) {
        return Add(Add(base, Scale(left, side * halfwidth)), {0, 0, h});
    };
    // Right-from, right-to, left-to, left-from is counter-clockwise from above.
    const uint16_t rf = AddPoint(mesh, at(from, -1, hfrom), 1, 0), rt = AddPoint(mesh, at(to, -1, hto), 1, 1);
    const uint16_t lt = AddPoint(mesh, at(to, 1, hto), 0, 1), lf = AddPoint(mesh, at(from, 1, hfrom), 0, 0);
    AddQuad(mesh, rf, rt, lt, lf, group);
    mesh.props = CollisionProps("Asphalt");
    // The steep end where the ramp is high, and the sides down to the road.
    const uint16_t wall = GroupIndex(sides, "TR_Barrier");
    const bool highend = hto > hfrom;
    const fvector &base = highend ? to : from, &low = highend ? from : to;
    const float h = std::max(hfrom, hto);
    const uint16_t r0 = AddPoint(sides, at(base, -1, 0), 1, 1), l0 = AddPoint(sides, at(base, 1, 0), 0, 1);
    const uint16_t rh = AddPoint(sides, at(base, -1, h), 1, 0), lh = AddPoint(sides, at(base, 1, h), 0, 0);
    const uint16_t rl = AddPoint(sides, at(low, -1, 0), 0, 1), ll = AddPoint(sides, at(low, 1, 0), 1, 1);
    if (highend) {
        AddQuad(sides, r0, l0, lh, rh, wall);
        sides.faces.push_back({rl, r0, rh, wall});
        sides.faces.push_back({ll, lh, l0, wall});
    } else {
        AddQuad(sides, l0, r0, rh, lh, wall);
        sides.faces.push_back({rl, rh, r0, wall});
        sides.faces.push_back({ll, l0, lh, wall});
    }
    return mesh;
}

void AddLightsAndSky(Scene &scene, float size)
{
    scene.lights.push_back({"SunLight", {300.0f, -400.0f, 600.0f}, {1.0f, 0.95f, 0.85f}});
    scene.lights.push_back({"SkyLight", {0.0f, 0.0f, 1000.0f}, {0.45f, 0.55f, 0.75f}});
    scene.meshes.push_back(BoxMesh("SkyBox", {0, 0, 0}, {size, size, size * 0.5f}, "SkyBox", true));
}

std::vector<Material> TrackMaterials()
{
    std::vector<Material> m = {
        MapMaterial("TR_Asphalt", "Asphalt.tga", {0.55f, 0.55f, 0.57f}),
        MapMaterial("TR_Grass", "Grass.tga", {0.35f, 0.65f, 0.25f}),
        MapMaterial("TR_Barrier", "Barrier.tga", {0.85f, 0.8f, 0.8f}),
        MapMaterial("TR_Chequer", "Chequer.tga", {0.9f, 0.9f, 0.9f}),
        MapMaterial("TR_Marker", "", {1.0f, 0.8f, 0.0f}),
        MapMaterial("SkyBox", "Sky.tga", {1.0f, 1.0f, 1.0f}),
        MapMaterial("TR_TireMarks", "TireMarks.tga", {0.1f, 0.1f, 0.1f}),
        MapMaterial("TR_Map", "Map.tga", {1.0f, 1.0f, 1.0f}),
    };
    m.back().ambient = {1.0f, 1.0f, 1.0f};
    return m;
}

// Road, verges and walls from the samples of a centre line; the road leaves out the
// stretch from sample hole to the next, where a ramp's top carries the car instead.
void AddRoadObjects(Scene &scene, const std::vector<TrackSample> &samples, float halfwidth, float verge,
                    size_t hole = SIZE_MAX)
{
    std::vector<fvector> roadleft, roadright, vergeleft[2], vergeright[2], walltop[2];
    for (const TrackSample &t : samples) {
        const Edges l = SideEdges(t, 1.0f, halfwidth, verge), r = SideEdges(t, -1.0f, halfwidth, verge);
        roadleft.push_back(l.road);
        roadright.push_back(r.road);
        vergeleft[0].push_back(l.verge);
        vergeright[0].push_back(l.road);
        vergeleft[1].push_back(r.road);
        vergeright[1].push_back(r.verge);
        walltop[0].push_back(l.wall);
        walltop[1].push_back(r.wall);
    }
    Mesh road = CollisionMesh("Road", "Asphalt");
    if (hole + 1 < samples.size()) {
        const auto part = [](const std::vector<fvector> &v, size_t from, size_t to) {
            return std::vector<fvector>(v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(to));
        };
        AddStrip(road, part(roadleft, 0, hole + 1), part(roadright, 0, hole + 1), "TR_Asphalt", 12.0f);
        AddStrip(road, part(roadleft, hole + 1, samples.size()), part(roadright, hole + 1, samples.size()),
                 "TR_Asphalt", 12.0f);
    } else {
        AddStrip(road, roadleft, roadright, "TR_Asphalt", 12.0f);
    }
    scene.meshes.push_back(road);
    Mesh grass = CollisionMesh("Verge", "Grass");
    for (int side = 0; side < 2; side++) {
        AddStrip(grass, vergeleft[side], vergeright[side], "TR_Grass", 8.0f);
    }
    scene.meshes.push_back(grass);
    // Facing the road: the left wall's strip runs from its top down to the verge edge.
    Mesh wall = CollisionMesh("Walls", "Barrier");
    AddStrip(wall, walltop[0], vergeleft[0], "TR_Barrier", 4.0f);
    AddStrip(wall, vergeright[1], walltop[1], "TR_Barrier", 4.0f);
    scene.meshes.push_back(wall);
}

bool WriteFolder(const std::string &folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return !error;
}

// ---- the ring ----

constexpr float kRampLength = 14.0f;         // m
constexpr float kRampHeight = 2.2f;          // m: a lip of 9 degrees
constexpr float kGap = 20.0f;                // m: cleared from about 82 km/h
constexpr float kLandingLength = 24.0f;      // m
constexpr float kLandingHeight = 1.4f;       // m
constexpr float kStartLine = 65.0f;          // m along the main straight
constexpr uint32_t kStartTime = 60;          // s a checkpoint race gives at the start line
constexpr uint32_t kCheckpointTime = 20;     // s it adds at each checkpoint

// s of the take-off ramp's foot: the jump sits in the middle of the back straight.
float JumpStart()
{
    const float middle = kRingStraight + kTurnLength + kRingStraight * 0.5f;
    return middle - (kRampLength + kGap + kLandingLength) * 0.5f;
}

// The ring's road samples, every 2.5 m and at the take-off's foot and lip; hole is the
// index of the foot's sample.
std::vector<TrackSample> RingSamples(size_t *hole)
{
    std::vector<float> at;
    const float total = RingLength();
    for (float s = 0.0f; s < total + 0.01f; s += 2.5f) {
        at.push_back(std::min(s, total));
    }
    const float foot = JumpStart(), lip = foot + kRampLength;
    at.erase(std::remove_if(at.begin(), at.end(), [&](float s) { return s >= foot && s <= lip; }), at.end());
    const auto where = std::lower_bound(at.begin(), at.end(), foot);
    *hole = size_t(where - at.begin());
    at.insert(at.insert(where, lip), foot);
    std::vector<TrackSample> samples;
    for (const float s : at) {
        samples.push_back(RingSample(s));
    }
    return samples;
}

Scene RingScene()
{
    Scene scene;
    scene.materials = TrackMaterials();
    // No road under the take-off: a tyre stands on the first triangle found below it, and a
    // road there hides the ramp's foot from the tyres until the body strikes the ramp.
    size_t hole = 0;
    const std::vector<TrackSample> samples = RingSamples(&hole);
    AddRoadObjects(scene, samples, kRingHalfWidth, kRingVerge, hole);
    // The jump on the back straight.
    const float j = JumpStart();
    const fvector a = RingSample(j).centre, b = RingSample(j + kRampLength).centre;
    const fvector c = RingSample(j + kRampLength + kGap).centre;
    const fvector d = RingSample(j + kRampLength + kGap + kLandingLength).centre;
    Mesh sides;
    sides.name = "JumpSides";
    scene.meshes.push_back(Ramp("JumpTakeOff", a, b, 0.0f, kRampHeight, kRingHalfWidth, sides));
    scene.meshes.push_back(Ramp("JumpLanding", c, d, kLandingHeight, 0.0f, kRingHalfWidth, sides));
    scene.meshes.push_back(sides);
    // The start line painted on the road, and the trigger objects.
    const TrackSample line = RingSample(kStartLine);
    Mesh stripe;
    stripe.name = "StartStripe";
    {
        const fvector lift = {0, 0, 0.02f};
        const fvector f = Scale(line.forward, 1.0f), l = Scale(line.left, kRingHalfWidth);
        const uint16_t group = GroupIndex(stripe, "TR_Chequer");
        const uint16_t p0 = AddPoint(stripe, Add(Sub(Sub(line.centre, f), l), lift), 0, 0);
        const uint16_t p1 = AddPoint(stripe, Add(Sub(Add(line.centre, f), l), lift), 0, 1);
        const uint16_t p2 = AddPoint(stripe, Add(Add(Add(line.centre, f), l), lift), 6, 1);
        const uint16_t p3 = AddPoint(stripe, Add(Add(Sub(line.centre, f), l), lift), 6, 0);
        AddQuad(stripe, p0, p1, p2, p3, group);
        stripe.origin = line.centre;
    }
    scene.meshes.push_back(stripe);
    scene.meshes.push_back(GateBox("StartLine", line, kRingHalfWidth + kRingVerge, "LAP", kStartTime));
    const float checkpoints[3] = {kRingStraight + kTurnLength * 0.5f, 2.0f * kRingStraight + kTurnLength - 60.0f,
                                  2.0f * kRingStraight + kTurnLength * 1.5f};
    for (int i = 0; i < 3; i++) {
        char name[32];
        std::snprintf(name, sizeof(name), "CheckPoint%02d", i + 1);
        scene.meshes.push_back(
            GateBox(name, RingSample(checkpoints[i]), kRingHalfWidth + kRingVerge, "CHECKPOINT", kCheckpointTime));
    }
    // Two columns of start positions behind the line, 8 m apart, staggered by 4 m.
    for (int i = 0; i < 8; i++) {
        const TrackSample t = RingSample(kStartLine - 8.0f - 4.0f * float(i));
        const fvector at = Add(t.centre, Scale(t.left, i % 2 == 0 ? -2.5f : 2.5f));
        char name[32];
        std::snprintf(name, sizeof(name), "Start%02d", i + 1);
        scene.meshes.push_back(StartMarker(name, at, t.forward));
    }
    AddLightsAndSky(scene, 700.0f);
    // The camera looks down the main straight over the grid towards the start line.
    const TrackSample eye = RingSample(kStartLine - 60.0f);
    scene.cameras.push_back({"Camera01", Add(Add(eye.centre, Scale(eye.left, -3.0f)), {0, 0, 5.0f}),
                             Add(RingSample(kStartLine + 30.0f).centre, {0, 0, 0.0f}), 35.0f});
    // The map of the in-race display over the whole ring, a reverb zone over the jump and a
    // patch in the tire-mark material (hidden: it only brings its texture to the scene), last so
    // that the objects before keep their load numbers.
    const float reach = kRingStraight * 0.5f + kRingRadius + kRingHalfWidth + kRingVerge;
    Mesh map = BoxMesh("MapBox", {0, 0, 60.0f}, {reach, kRingRadius + kRingHalfWidth + kRingVerge, 0.5f}, "TR_Map");
    map.props = kHidden;
    scene.meshes.push_back(map);
    const float jump = JumpStart() + (kRampLength + kGap + kLandingLength) * 0.5f;
    Mesh reverb = BoxMesh("ReverbJump", Add(RingSample(jump).centre, {0, 0, 4.0f}),
                          {(kRampLength + kGap + kLandingLength) * 0.5f, kRingHalfWidth + kRingVerge, 6.0f}, "TR_Marker");
    reverb.props = TriggerProps("REVERB", 0);
    scene.meshes.push_back(reverb);
    Mesh marks = BoxMesh("TireMarkSample", {0, 0, 60.0f}, {0.5f, 0.5f, 0.5f}, "TR_TireMarks");
    marks.props = kHidden;
    scene.meshes.push_back(marks);
    AddStartLamps(scene);
    return scene;
}

// ---- the ring's track AI ----

constexpr uint32_t kPathPoints = 111;        // about 9 m apart round the ring
constexpr uint32_t kShapes = 8;

Mesh PathMesh(const std::string &name, float offset)
{
    Mesh mesh;
    mesh.name = name;
    const float total = RingLength();
    // It starts in the middle of the main straight, so that no section box holds both of
    // its ends. The last point lies half a metre short of the first: the path is closed,
    // and a weld of coincident points leaves it so.
    const float first = kRingStraight * 0.5f;
    for (uint32_t k = 0; k <= kPathPoints; k++) {
        const float along = k < kPathPoints ? total * float(k) / float(kPathPoints) : total - 0.5f;
        const TrackSample t = RingSample(std::fmod(first + along, total));
        mesh.points.push_back(Add(t.centre, Scale(t.left, offset * t.turn)));
    }
    return mesh;
}

Scene RingTrackScene()
{
    Scene scene;
    scene.materials = {MapMaterial("TR_Marker", "", {1.0f, 0.8f, 0.0f})};
    Mesh path = PathMesh("Path01", 0.0f);
    path.props =
        "[DISPLAY]\r\nHIDE=1\r\nKILL=1\r\n"
        "[TRACK]\r\nNAME=TestRing\r\nMIN_SPEED=60.000000\r\nMAX_SPEED=160.000000\r\nMADNESS=0.300000\r\n"
        "BRAKING_POWER=0.800000\r\nAIM_IDEAL_TRAJ=1\r\nUSE_BOOST=0\r\nUSE_HANDBRAKE=0\r\nIGNORE_SKILL=0\r\n";
    scene.meshes.push_back(path);
    // The ideal line cuts 3 m towards the inside of the turns.
    Mesh ideal = PathMesh("Path01Ideal", 3.0f);
    ideal.parent = 0;
    ideal.props = kHidden;
    scene.meshes.push_back(ideal);
    const float total = RingLength();
    for (uint32_t n = 1; n <= kShapes; n++) {
        const TrackSample t = RingSample(total * (float(n) - 0.5f) / float(kShapes));
        Mesh shape;
        char name[32];
        std::snprintf(name, sizeof(name), "Path01Shape%02u", n);
        shape.name = name;
        shape.origin = t.centre;
        shape.points = {Add(t.centre, Scale(t.left, kRingHalfWidth)), t.centre,
                        Add(t.centre, Scale(t.left, -kRingHalfWidth))};
        shape.parent = 0;
        shape.props = kHidden;
        scene.meshes.push_back(shape);
    }
    // Section boxes over the two turns and the jump.
    struct Section {
        const char *name, *type;
        fvector centre, half;
        float minspeed, maxspeed;
    };
    const float reach = kRingRadius + kRingHalfWidth + kRingVerge;
    const float half = kRingStraight * 0.5f;
    const float j = JumpStart() + (kRampLength + kGap + kLandingLength) * 0.5f;
    const Section sections[] = {
        {"Turn01", "TURN", {half + reach * 0.5f, 0, 0}, {reach * 0.5f + 2.0f, reach + 2.0f, 10.0f}, 70.0f, 110.0f},
        {"Turn02", "TURN", {-half - reach * 0.5f, 0, 0}, {reach * 0.5f + 2.0f, reach + 2.0f, 10.0f}, 70.0f, 110.0f},
        {"Jump01", "JUMP", RingSample(j).centre, {(kRampLength + kGap + kLandingLength) * 0.5f, 10.0f, 10.0f}, 95.0f,
         120.0f},
    };
    for (const Section &s : sections) {
        Mesh box = BoxMesh(s.name, s.centre, s.half, "TR_Marker");
        box.faces.clear();
        box.uvs.clear();
        box.groups.clear();
        box.parent = 0;
        box.props = std::string(kHidden) + "[SECTION]\r\nTYPE=" + s.type + "\r\nMIN_SPEED=" + Fmt(s.minspeed) +
                    "\r\nMAX_SPEED=" + Fmt(s.maxspeed) + "\r\nBRAKING_POWER=0.800000\r\n";
        scene.meshes.push_back(box);
    }
    return scene;
}

// ---- the loop ----

constexpr float kLoopHeight = 24.0f;         // m
constexpr float kLoopShift = 7.0f;           // m to the left over the loop, so that it comes out beside itself
constexpr float kLoopHalfWidth = 3.0f;       // m
constexpr float kLoopRun = 200.0f;           // m of straight before and after

// The loop's road in its own plane: heading angle (rad) against the distance along it. The
// curvature grows evenly from 0 over the first third, holds over the middle one and falls
// back over the last: a circle straight off the flat would load the car with 6 g and more
// at once, and the springs bottom.
struct LoopPoint {
    float x, z, heading;
};
std::vector<LoopPoint> LoopProfile(uint32_t steps)
{
    constexpr uint32_t kSub = 200;
    const double third = 1.0 / 3.0, peak = 2.0 * double(kPi) / (2.0 * third);
    std::vector<LoopPoint> points;
    double x = 0.0, z = 0.0, heading = 0.0, top = 0.0;
    const double ds = 1.0 / double(steps * kSub);
    for (uint32_t i = 0; i <= steps * kSub; i++) {
        if (i % kSub == 0) {
            points.push_back({float(x), float(z), float(heading)});
        }
        const double s = (double(i) + 0.5) * ds;
        const double k = s < third ? peak * s / third : s < 2.0 * third ? peak : peak * (1.0 - s) / third;
        heading += k * ds;
        x += std::cos(heading) * ds;
        z += std::sin(heading) * ds;
        top = std::max(top, z);
    }
    for (LoopPoint &p : points) {
        p.x = float(p.x * kLoopHeight / top);
        p.z = float(p.z * kLoopHeight / top);
    }
    points.back().z = 0.0f;
    points.back().heading = 2.0f * kPi;
    return points;
}

// Where the loop lets the car out, m along x from its foot.
float LoopExit()
{
    return LoopProfile(96).back().x;
}

std::vector<TrackSample> LoopSamples()
{
    std::vector<TrackSample> samples;
    auto flat = [](const fvector &at) { return TrackSample{at, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f}; };
    for (float x = -kLoopRun; x < 0.0f; x += 10.0f) {
        samples.push_back(flat({x, 0, 0}));
    }
    const std::vector<LoopPoint> profile = LoopProfile(96);
    for (size_t i = 0; i < profile.size(); i++) {
        const LoopPoint &p = profile[i];
        const float a = p.heading;
        TrackSample t;
        t.centre = {p.x, kLoopShift * a / (2.0f * kPi), p.z};
        // The way along: the heading in the loop's plane, the shift spread over the turn.
        const size_t from = i == 0 ? 0 : i - 1, to = std::min(i + 1, profile.size() - 1);
        const float run = std::hypot(profile[to].x - profile[from].x, profile[to].z - profile[from].z);
        const float shift = kLoopShift * (profile[to].heading - profile[from].heading) / (2.0f * kPi);
        fvector forward = {std::cos(a) * run, shift, std::sin(a) * run};
        FVectorNormal(&forward, &t.forward);
        t.up = {-std::sin(a), 0, std::cos(a)};
        fvector left = FVectorCrossed(t.up, t.forward);
        FVectorNormal(&left, &t.left);
        t.turn = 0.0f;
        samples.push_back(t);
    }
    const float out = profile.back().x;
    for (float x = out + 10.0f; x <= out + kLoopRun + 0.01f; x += 10.0f) {
        samples.push_back(flat({x, kLoopShift, 0}));
    }
    return samples;
}

Scene LoopScene()
{
    Scene scene;
    scene.materials = TrackMaterials();
    const std::vector<TrackSample> samples = LoopSamples();
    // The road all the way; grass only beside the straights, clear of the loop's foot.
    std::vector<fvector> left, right;
    for (const TrackSample &t : samples) {
        left.push_back(Add(t.centre, Scale(t.left, kLoopHalfWidth)));
        right.push_back(Add(t.centre, Scale(t.left, -kLoopHalfWidth)));
    }
    Mesh road = CollisionMesh("Road", "Asphalt");
    AddStrip(road, left, right, "TR_Asphalt", 12.0f);
    scene.meshes.push_back(road);
    Mesh grass = CollisionMesh("Verge", "Grass");
    for (const float y0 : {0.0f, kLoopShift}) {
        const float from = y0 == 0.0f ? -kLoopRun : LoopExit() + 15.0f,
                    to = y0 == 0.0f ? -15.0f : LoopExit() + kLoopRun;
        for (const float side : {1.0f, -1.0f}) {
            std::vector<fvector> a, b;
            for (float x = from; x <= to + 0.01f; x += 10.0f) {
                const fvector edge = {x, y0 + side * kLoopHalfWidth, 0};
                const fvector outer = {x, y0 + side * (kLoopHalfWidth + 6.0f), 0};
                a.push_back(side > 0 ? outer : edge);
                b.push_back(side > 0 ? edge : outer);
            }
            AddStrip(grass, a, b, "TR_Grass", 8.0f);
        }
    }
    scene.meshes.push_back(grass);
    scene.meshes.push_back(StartMarker("Start01", {-kLoopRun + 10.0f, 0, 0}, {1, 0, 0}));
    AddLightsAndSky(scene, 400.0f);
    scene.cameras.push_back({"Camera01", {-60.0f, -30.0f, 10.0f}, {0.5f * LoopExit(), 3.5f, 10.0f}, 35.0f});
    return scene;
}

// ---- the loop's track AI ----

// The road's centre from the way in over the loop to the way out: an open track, and a
// LOOP section over the loop in which the driver holds its speed and may use the boost.
Scene LoopTrackScene()
{
    Scene scene;
    scene.materials = {MapMaterial("TR_Marker", "", {1.0f, 0.8f, 0.0f})};
    Mesh path;
    path.name = "Path01";
    for (const TrackSample &t : LoopSamples()) {
        path.points.push_back(t.centre);
    }
    path.props = "[DISPLAY]\r\nHIDE=1\r\nKILL=1\r\n"
                 "[TRACK]\r\nNAME=TestLoop\r\nMIN_SPEED=60.000000\r\nMAX_SPEED=160.000000\r\nMADNESS=0.300000\r\n"
                 "BRAKING_POWER=0.800000\r\nAIM_IDEAL_TRAJ=1\r\nUSE_BOOST=0\r\nUSE_HANDBRAKE=0\r\nIGNORE_SKILL=1\r\n";
    scene.meshes.push_back(path);
    // The ideal line is the road's centre: its heights carry the driving line up and over
    // the loop, where the driver aims and against which it holds its height in the air.
    Mesh ideal = path;
    ideal.name = "Path01Ideal";
    ideal.parent = 0;
    ideal.props = kHidden;
    scene.meshes.push_back(ideal);
    const float mid = 0.5f * LoopExit();
    Mesh box = BoxMesh("Loop01", {mid, 0.5f * kLoopShift, 0.5f * kLoopHeight},
                       {mid + 4.0f, 0.5f * kLoopShift + kLoopHalfWidth + 2.0f, 0.5f * kLoopHeight + 3.0f}, "TR_Marker");
    box.faces.clear();
    box.uvs.clear();
    box.groups.clear();
    box.parent = 0;
    box.props = std::string(kHidden) +
                "[SECTION]\r\nTYPE=LOOP\r\nMIN_SPEED=110.000000\r\nMAX_SPEED=160.000000\r\nBRAKING_POWER=0.800000\r\n"
                "USE_BOOST=1\r\nIGNORE_SKILL=1\r\n";
    scene.meshes.push_back(box);
    return scene;
}

}  // namespace

float RingLength()
{
    return 2.0f * kRingStraight + 2.0f * kTurnLength;
}

TrackSample RingSample(float s)
{
    const float total = RingLength();
    s = std::fmod(std::fmod(s, total) + total, total);
    const float half = kRingStraight * 0.5f;
    TrackSample t{};
    fvector flatleft;
    if (s < kRingStraight) {
        t.centre = {-half + s, -kRingRadius, 0};
        t.forward = {1, 0, 0};
        flatleft = {0, 1, 0};
    } else if (s < kRingStraight + kTurnLength) {
        const float a = -kPi * 0.5f + (s - kRingStraight) / kRingRadius;
        t.centre = {half + kRingRadius * std::cos(a), kRingRadius * std::sin(a), 0};
        t.forward = {-std::sin(a), std::cos(a), 0};
        flatleft = {-std::cos(a), -std::sin(a), 0};
    } else if (s < 2.0f * kRingStraight + kTurnLength) {
        t.centre = {half - (s - kRingStraight - kTurnLength), kRingRadius, 0};
        t.forward = {-1, 0, 0};
        flatleft = {0, -1, 0};
    } else {
        const float a = kPi * 0.5f + (s - 2.0f * kRingStraight - kTurnLength) / kRingRadius;
        t.centre = {-half + kRingRadius * std::cos(a), kRingRadius * std::sin(a), 0};
        t.forward = {-std::sin(a), std::cos(a), 0};
        flatleft = {-std::cos(a), -std::sin(a), 0};
    }
    t.turn = TurnShare(s);
    // Banked about the centre line: the inner (left) edge goes down.
    const float bank = kRingBank * t.turn;
    const fvector z = {0, 0, 1};
    t.left = FVectorAdd(FVectorScale(flatleft, std::cos(bank)), FVectorScale(z, -std::sin(bank)));
    t.up = FVectorAdd(FVectorScale(z, std::cos(bank)), FVectorScale(flatleft, std::sin(bank)));
    return t;
}

bool WriteTestRing(const std::string &worlds)
{
    const std::string folder = worlds + "/TestRing/";
    if (!WriteFolder(folder)) {
        return false;
    }
    bool ok = WriteScene(folder + "TestRing.vsf", RingScene());
    ok = WriteScene(folder + "TestRing_IA.vsf", RingTrackScene()) && ok;
    ok = WriteRingCameras(folder) && ok;
    return WriteWorldIni(folder + "World.ini") && ok;
}

bool WriteTestLoop(const std::string &worlds)
{
    const std::string folder = worlds + "/TestLoop/";
    if (!WriteFolder(folder)) {
        return false;
    }
    bool ok = WriteScene(folder + "TestLoop.vsf", LoopScene());
    ok = WriteScene(folder + "TestLoop_IA.vsf", LoopTrackScene()) && ok;
    return WriteWorldIni(folder + "World.ini") && ok;
}

}  // namespace scenegen
