#include "content/scenegen/car.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include "content/scenegen/cameras.h"
#include "content/scenegen/scene.h"
#include "content/scenegen/settings.h"
#include "content/testcar/testcar.h"

namespace scenegen {

namespace {

using namespace testcar;

constexpr float kPi = 3.14159265f;

fvector V(const T_TESTCAR_POINT &p) { return {p.x, p.y, p.z}; }
fvector Add(const fvector &a, const fvector &b) { return FVectorAdd(a, b); }

Material Plain(const std::string &name, const fvector &colour)
{
    Material m;
    m.name = name;
    m.ambient = FVectorScale(colour, 0.5f);
    m.diffuse = colour;
    m.specular = {0.6f, 0.6f, 0.6f};
    m.twosided = false;
    return m;
}

// The ground shadow: black through a soft blob map, clamped so that the ground beyond the
// blob stays clear, and translucent, so that the map's alpha blends it over the road.
Material ShadowMaterial()
{
    Material m = Plain("shadow", {0.0f, 0.0f, 0.0f});
    m.specular = {0.0f, 0.0f, 0.0f};
    m.map = "X:\\Textures\\TestCar\\Shadow.tga";
    m.clampmap = true;
    m.transparency = 25;
    return m;
}

// A wheel: a cylinder about the x axis at the centre, with its own frame there.
Mesh WheelMesh(const std::string &name, const fvector &centre)
{
    Mesh mesh;
    mesh.name = name;
    mesh.origin = centre;
    const uint16_t tyre = GroupIndex(mesh, "tyre");
    constexpr uint32_t kSides = 16;
    std::vector<uint16_t> rim[2];
    for (int side = 0; side < 2; side++) {
        const float x = centre.x + (side == 0 ? kWheelHalfWidth : -kWheelHalfWidth);
        for (uint32_t i = 0; i < kSides; i++) {
            const float a = 2.0f * kPi * float(i) / float(kSides);
            rim[side].push_back(AddPoint(mesh,
                                         {x, centre.y + kWheelRadius * std::cos(a), centre.z + kWheelRadius * std::sin(a)},
                                         float(i) / float(kSides), float(side)));
        }
    }
    const uint16_t hub[2] = {AddPoint(mesh, {centre.x + kWheelHalfWidth, centre.y, centre.z}, 0.5f, 0.5f),
                             AddPoint(mesh, {centre.x - kWheelHalfWidth, centre.y, centre.z}, 0.5f, 0.5f)};
    for (uint32_t i = 0; i < kSides; i++) {
        const uint32_t j = (i + 1) % kSides;
        AddQuad(mesh, rim[1][i], rim[1][j], rim[0][j], rim[0][i], tyre);
        mesh.faces.push_back({hub[0], rim[0][i], rim[0][j], tyre});
        mesh.faces.push_back({hub[1], rim[1][j], rim[1][i], tyre});
    }
    return mesh;
}

// An octahedron of the radius around the centre: its bounds give a sphere there.
Mesh SphereMesh(const std::string &name, const fvector &centre, float radius)
{
    Mesh mesh;
    mesh.name = name;
    mesh.origin = centre;
    const uint16_t group = GroupIndex(mesh, "chrome");
    const fvector axes[6] = {{radius, 0, 0}, {-radius, 0, 0}, {0, radius, 0}, {0, -radius, 0}, {0, 0, radius}, {0, 0, -radius}};
    for (const fvector &a : axes) {
        AddPoint(mesh, Add(centre, a));
    }
    const uint16_t faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (const auto &f : faces) {
        mesh.faces.push_back({f[0], f[1], f[2], group});
    }
    return mesh;
}

// A small marker whose frame's z axis is the direction (a nozzle, a smoke point).
Mesh PointMesh(const std::string &name, const fvector &at, const fvector &z)
{
    Mesh mesh = BoxMesh(name, at, {0.03f, 0.03f, 0.03f}, "chrome");
    fvector x = std::fabs(z.x) < 0.9f ? fvector{1, 0, 0} : fvector{0, 1, 0};
    fvector y = FVectorCrossed(z, x);
    FVectorNormal(&y, &mesh.axes[1]);
    x = FVectorCrossed(mesh.axes[1], z);
    FVectorNormal(&x, &mesh.axes[0]);
    mesh.axes[2] = z;
    mesh.props = "[DISPLAY]\r\nHIDE=1\r\n";
    return mesh;
}

// The suspension parts of one wheel, named with its prefix ("FL", "FR", "BL", "BR").
void AddSuspension(Scene &scene, int model, const std::string &prefix, const fvector &wheel)
{
    const float inward = wheel.x > 0 ? -1.0f : 1.0f;
    struct Part {
        const char *name;
        float dx, dz;                // m from the wheel centre: towards the body, up
        fvector half;
    };
    const Part parts[] = {
        {"Axis", 0.30f, 0.0f, {0.18f, 0.03f, 0.03f}},   {"ArmH", 0.30f, 0.15f, {0.18f, 0.04f, 0.02f}},
        {"ArmM", 0.30f, 0.0f, {0.18f, 0.06f, 0.02f}},   {"ArmL", 0.30f, -0.15f, {0.18f, 0.04f, 0.02f}},
        {"DamperH", 0.25f, 0.35f, {0.03f, 0.03f, 0.08f}}, {"DamperL", 0.20f, 0.15f, {0.03f, 0.03f, 0.08f}},
        {"TransT", 0.0f, 0.0f, {0.02f, 0.02f, 0.02f}},  {"TransW", 0.0f, 0.0f, {0.02f, 0.02f, 0.02f}},
    };
    for (const Part &p : parts) {
        Mesh mesh = BoxMesh(prefix + p.name, {wheel.x + inward * p.dx, wheel.y, wheel.z + p.dz}, p.half, "chrome");
        mesh.parent = model;
        scene.meshes.push_back(mesh);
    }
}

// A dashboard needle: pointing up from its pivot in the panel's plane (the panel faces -y),
// its frame at the pivot and square to the panel's, turned about its y axis by the named
// dashboard value: the start angle at the value's minimum, the end angle at its maximum.
Mesh Needle(const std::string &name, const fvector &pivot, float length, const char *value, float endangle)
{
    Mesh mesh = BoxMesh(name, Add(pivot, {0.0f, 0.0f, 0.5f * length}), {0.004f, 0.002f, 0.5f * length}, "needle");
    mesh.origin = pivot;
    mesh.props = std::string("[FOLLOW_VAL]\r\nFV_DATA=") + value + "\r\nFV_TYPE=ROT\r\nFV_AXIS=Y\r\nFV_MIN_ANGLE=0\r\n" +
                 "FV_MAX_ANGLE=" + Fmt(endangle) + "\r\n";
    return mesh;
}

// The speed needle turns a degree a km/h over the published 0 to 999 km/h (clockwise
// seen from the driver); the rev needle three quarters of a turn up to the engine's top.
constexpr float kSpeedNeedleEnd = -999.0f;   // degrees
constexpr float kRpmNeedleEnd = -270.0f;     // degrees

Mesh Child(Mesh mesh, int parent, const std::string &props = "")
{
    mesh.parent = parent;
    if (!props.empty()) {
        mesh.props = props;
    }
    return mesh;
}

Scene CarScene()
{
    Scene scene;
    scene.materials = {Plain("body", {0.1f, 0.3f, 0.8f}),  Plain("glass", {0.2f, 0.25f, 0.3f}),
                       Plain("tyre", {0.08f, 0.08f, 0.08f}), Plain("chrome", {0.7f, 0.7f, 0.72f}),
                       ShadowMaterial(), Plain("needle", {0.9f, 0.2f, 0.1f})};
    // The model: the lower body in "body", the cabin in "glass", its frame the car's.
    Mesh model = BoxMesh(kModel, V(kBoxCentre), V(kBoxHalf), "body");
    const Mesh cabin = BoxMesh("cabin", V(kCabinCentre), V(kCabinHalf), "glass");
    const uint16_t glass = GroupIndex(model, "glass");
    const uint16_t base = uint16_t(model.points.size());
    model.points.insert(model.points.end(), cabin.points.begin(), cabin.points.end());
    model.uvs.insert(model.uvs.end(), cabin.uvs.begin(), cabin.uvs.end());
    for (const Face &f : cabin.faces) {
        model.faces.push_back({uint16_t(f.a + base), uint16_t(f.b + base), uint16_t(f.c + base), glass});
    }
    model.origin = {0, 0, 0};
    scene.meshes.push_back(model);
    constexpr int kModelIndex = 0;
    const char *prefixes[kWheels] = {"FL", "FR", "BL", "BR"};
    for (uint32_t w = 0; w < kWheels; w++) {
        scene.meshes.push_back(Child(WheelMesh(kWheelNames[w], V(kWheelCentres[w])), kModelIndex));
        AddSuspension(scene, kModelIndex, prefixes[w], V(kWheelCentres[w]));
    }
    // The collision volume: the lower body and the cabin as hulls, then the wheels as
    // spheres in wheel order; removed from the display once it is read.
    const int volume = int(scene.meshes.size());
    scene.meshes.push_back(Child(BoxMesh("BoundingVolume", V(kBoxCentre), V(kBoxHalf), "chrome"), kModelIndex,
                                 "[DISPLAY]\r\nKILL=1\r\n[COLLISION]\r\nTYPE=AGGREGATE\r\nMAX_TRIANGLE=200\r\n"));
    scene.meshes.push_back(Child(BoxMesh("Hull01", V(kBoxCentre), V(kBoxHalf), "chrome"), volume,
                                 "[COLLISION]\r\nTYPE=HULL\r\nSURFACE=Bumper\r\n"));
    scene.meshes.push_back(Child(BoxMesh("Hull02", V(kCabinCentre), V(kCabinHalf), "chrome"), volume,
                                 "[COLLISION]\r\nTYPE=HULL\r\nSURFACE=Metal\r\n"));
    for (uint32_t w = 0; w < kWheels; w++) {
        char name[16];
        std::snprintf(name, sizeof(name), "Sphere%02u", w + 1);
        scene.meshes.push_back(Child(SphereMesh(name, V(kWheelCentres[w]), kWheelRadius), volume,
                                     "[COLLISION]\r\nTYPE=SPHERE\r\nSURFACE=Rubber\r\n"));
    }
    // The ground shadow just above the road, under the body: its extents are those of its
    // map, whose blob fades out a little beyond the body.
    Mesh shadow;
    shadow.name = "Shadow";
    {
        const float z = -kRideHeight + 0.02f, hx = kBoxHalf.x + 0.6f, hy = kBoxHalf.y + 0.5f;
        const uint16_t group = GroupIndex(shadow, "shadow");
        const uint16_t a = AddPoint(shadow, {hx, hy, z}, 0, 1), b = AddPoint(shadow, {-hx, hy, z}, 1, 1);
        const uint16_t c = AddPoint(shadow, {-hx, -hy, z}, 1, 0), d = AddPoint(shadow, {hx, -hy, z}, 0, 0);
        AddQuad(shadow, a, b, c, d, group);
        shadow.origin = {0, 0, z};
    }
    scene.meshes.push_back(Child(shadow, kModelIndex));
    scene.meshes.push_back(Child(BoxMesh("Head", {0.35f, 0.25f, 0.82f}, {0.1f, 0.1f, 0.1f}, "body"), kModelIndex));
    AddCarCameras(scene);
    const int dashboard = int(scene.meshes.size());
    scene.meshes.push_back(Child(BoxMesh("DB_Dashboard", {0.0f, -0.45f, 0.8f}, {0.6f, 0.05f, 0.08f}, "chrome"),
                                 kModelIndex));
    scene.meshes.push_back(Child(Needle("DB_SpeedNeedle", {0.25f, -0.397f, 0.76f}, 0.05f, "SPEED", kSpeedNeedleEnd),
                                 dashboard));
    scene.meshes.push_back(Child(Needle("DB_RpmNeedle", {0.45f, -0.397f, 0.76f}, 0.05f, "RPM", kRpmNeedleEnd),
                                 dashboard));
    scene.meshes.push_back(Child(PointMesh("PipeParticules01", V(kNozzle), V(kNozzleDirection)), kModelIndex));
    scene.meshes.push_back(Child(PointMesh("MotorParticules", {0.0f, -1.6f, 0.6f}, {0, 0, 1}), kModelIndex));
    // The body's aerodynamic surface: its box is the car's, its axes a quarter turn about z
    // so that the flow along the car lies in the surface's x-z plane (x to the rear, the
    // span y across the car).
    Mesh wing = BoxMesh("WingBody", V(kBoxCentre), V(kBoxHalf), "chrome");
    for (uint32_t r = 0; r < 3; r++) {
        wing.axes[r] = V(kWingBodyAxes[r]);
    }
    scene.meshes.push_back(Child(wing, kModelIndex, "[DISPLAY]\r\nHIDE=1\r\nKILL=1\r\n"));
    return scene;
}

Scene DashboardScene()
{
    Scene scene;
    scene.materials = {Plain("panel", {0.1f, 0.1f, 0.1f}), Plain("needle", {0.9f, 0.2f, 0.1f})};
    Mesh panel = BoxMesh("DB_Dashboard01", {0, 0, 0}, {0.5f, 0.02f, 0.2f}, "panel");
    scene.meshes.push_back(panel);
    scene.meshes.push_back(Child(Needle("DB_Needle01", {0.2f, -0.03f, -0.05f}, 0.14f, "SPEED", kSpeedNeedleEnd), 0));
    scene.meshes.push_back(Child(Needle("DB_Needle02", {-0.2f, -0.03f, -0.05f}, 0.14f, "RPM", kRpmNeedleEnd), 0));
    return scene;
}

bool MakeFolder(const std::string &folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return !error;
}

std::vector<std::string> Floats(std::initializer_list<float> values)
{
    std::vector<std::string> out;
    for (const float v : values) {
        out.push_back(Fmt(v));
    }
    return out;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// MOTOR and JET: four whole numbers, the two friction terms, the curve from 1000 to
// 20000 rpm, then boost response, free-rev gain, heat factor, the three simple-curve
// torques and the boost gain.
std::vector<std::string> Engine(int type, int idle, int peak, int top, float friction, float quadratic,
                                const float (&curve)[20], std::initializer_list<float> tail)
{
    std::vector<std::string> p = {Fmt(type), Fmt(idle), Fmt(peak), Fmt(top), Fmt(friction), Fmt(quadratic)};
    for (const float c : curve) {
        p.push_back(Fmt(c));
    }
    return Join(p, Floats(tail));
}

constexpr float kMotorCurve[20] = {190, 230, 270, 300, 320, 325, 315, 290, 250, 210,
                                   175, 140, 100, 75, 50, 38, 25, 12, 6, 0};   // N·m
// The jet's output; the force step makes ten times it the thrust, N.
constexpr float kJetCurve[20] = {50, 100, 150, 200, 250, 300, 340, 370, 390, 400,
                                 400, 400, 400, 400, 390, 380, 370, 360, 350, 340};

ScriptSection Mechanics()
{
    ScriptSection s = {"Handlers", {}};
    s.lines.push_back({"MOTOR", Engine(0, 900, 6000, 7500, 10.0f, 1.0f, kMotorCurve, {5.0f, 200.0f, 1.0f, 150.0f, 260.0f, 220.0f, 1.0f})});
    s.lines.push_back({"JET", Engine(1, 2000, 10000, 15000, 1.0f, 0.5f, kJetCurve, {4.0f, 300.0f, 1.0f, 0.0f, 400.0f, 400.0f, 1.0f})});
    // Gear 0 reverse, 1 neutral, 2 to 6 forwards (the count is the highest index); the
    // last value is written as 0 and not read.
    // At full throttle the box shifts up 1000 rpm above the shift-up point, at 7000 rpm, below
    // the 7500 the motor reaches; it shifts only while the four tyres' summed slip is under
    // 0.1, so first gear pulls no harder than that allows. Ratios a steady step apart, the
    // fifth short of the top speed, the top gear meeting the drag a little above the peak.
    s.lines.push_back({"GEARBOX", Join({Fmt(15), Fmt(6), Fmt(3500), Fmt(6000)},
                                       Floats({3.3f, -2.8f, 0.0f, 2.15f, 1.75f, 1.45f, 1.2f, 1.0f, 0.0f, 0.0f}))});
    s.lines.push_back({"CHASSIS", Join(Floats({2.0f, 2.0f, 0.6f, kFrontShare, 0.0f, 0.0f, 0.0f, 0.0f, 0.05f, 1.5f}),
                                       {"TestCarRim_F", "TestCarTire_F", "TestCarRim_R", "TestCarTire_R"})});
    // All four wheels driven; open differentials.
    s.lines.push_back({"TRANSMISSION", {Fmt(2), Fmt(0), Fmt(1.0f), Fmt(0.0f), Fmt(0.0f), Fmt(0.0f), Fmt(0), Fmt(1.0f),
                                        Fmt(0.0f), Fmt(0.0f), Fmt(0.0f), Fmt(0), Fmt(1.0f), Fmt(0.0f), Fmt(0.0f),
                                        Fmt(0.0f)}});
    // Damping level 0.3: in bound the dampers take 0.21 of the spring rate per m/s, about
    // 4900 N·s/m a corner; softer, the springs bottom when the car lands a jump and the
    // body's corners strike the road.
    s.lines.push_back({"SUSPENSION", Floats({kLoadTerm, kLoadTerm, 5000.0f, 4000.0f, 0.0f, 0.0f, kSuspensionRide,
                                             kTravelLow, kTravelHigh, 0.5f, 0.3f})});
    // The body's drag, -0.13 on the plan and the side areas of "WingBody" (8.6 m²), holds
    // the car near 225 km/h.
    s.lines.push_back({"AERODYNAMICS", Floats({0.5f, 3.0f, -0.13f, 0.0f, -0.2f, 0.1f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                                               1.0f, 0.5f, 0.5f, 0.5f, 0.1f, 0.1f, 0.1f, 1.0f, 1.0f})});
    s.lines.push_back({"BODY", Floats({kBodyMass, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, kComHeight})});
    return s;
}

ScriptSection Presentation()
{
    ScriptSection s = {"Handlers", {}};
    s.lines.push_back({"DEVICE", {"0"}});
    s.lines.push_back({"SOUND", Join({Fmt(4096), Fmt(4), Fmt(2)},
                                     {Fmt(1.0f), Fmt(1.0f), Fmt(0), Fmt(4000), Fmt(1.0f), Fmt(1.0f), Fmt(3000),
                                      Fmt(7500), Fmt(1.0f), Fmt(1.0f), Fmt(0), Fmt(0), Fmt(1.0f), Fmt(1.0f), Fmt(0),
                                      // The sample folder is below the samples folder ("Resources\\Samples\\").
                                      Fmt(0), "Cars\\TestCar", "Motor", "Jet", "Starter", "Idle",
                                      "Overheat"})});
    // Particle files named apart from the car: an open script shares its text by bare name.
    s.lines.push_back({"EFFECTS", {"TestCarSurfaces.par", "TestCarJet.par"}});
    s.lines.push_back({"DISPLAY", {std::string("Vehicules\\Cars\\") + kModel + "\\" + kModel,
                                   std::string("Vehicules\\Cars\\") + kModel + "\\" + kModel}});
    s.lines.push_back({"HUD", {"Default"}});
    return s;
}

ScriptSection Rim(float width, float radius, float mass)
{
    return {"Rim", {{"W", {Fmt(width)}}, {"R", {Fmt(radius)}}, {"MASS", {Fmt(mass)}}}};
}

// Every divisor of the tyre step (RU, P0, V0, FV0, FV1) is non-zero. The tyre stiffens with
// speed (KCSV) to about four times its standing stiffness at 30 m/s, where a tyre pulling its
// load slips about 4 %, as a road tyre does: softer, the car at full throttle never counts
// as steady and the box never shifts; stiffer standing, the tyres shake sideways at rest.
ScriptSection Tire(float grip)
{
    const std::pair<const char *, float> values[] = {
        {"W", 2.0f * kWheelHalfWidth}, {"H", 0.1f}, {"RU", kWheelRadius}, {"HS", 0.0f}, {"P0", 2.0f},
        {"L0", 0.15f}, {"TD0", 1.0f}, {"TCP0", 1.0f}, {"KT0", 200000.0f}, {"KKTV", 0.001f}, {"KKTCY", 0.0f},
        {"UR", 0.015f}, {"UC0", grip}, {"PUC", -0.1f}, {"PTUC", 0.0f}, {"V0", 10.0f}, {"FV0", 3000.0f},
        {"FV1", 3000.0f}, {"C0", 5000000.0f}, {"KCCCS", 0.1f}, {"MAX_CAMBER", 10.0f}, {"ROLL_OFF", 0.5f},
        {"KCSP", 0.1f}, {"KCSG", 0.0f}, {"KCSV", 6.3f}, {"KCSFV", 0.3f},
    };
    ScriptSection s = {"Tire", {}};
    for (const auto &[keyword, value] : values) {
        s.lines.push_back({keyword, {Fmt(value)}});
    }
    return s;
}

}  // namespace

bool WriteTestCar(const std::string &scenes, const std::string &scripts)
{
    const std::string carfolder = scenes + "/Vehicules/Cars/" + kModel + "/";
    const std::string dashboards = scenes + "/Vehicules/Cars/TestCar/";
    const std::string vehicules = scripts + "/Vehicules/";
    bool ok = MakeFolder(carfolder) && MakeFolder(dashboards) && MakeFolder(vehicules + "Default") &&
              MakeFolder(scripts + "/Rims") && MakeFolder(scripts + "/Tires");
    ok = ok && WriteScene(carfolder + kModel + ".vsf", CarScene());
    ok = ok && WriteScene(dashboards + "Dashboard.vsf", DashboardScene());
    ok = ok && WriteScene(dashboards + "Dashboard_No_Damage.vsf", DashboardScene());
    // The game reads what kind of vehicle the script builds from "Vehicule"; the car reads the rest.
    const ScriptSection vehicule = {"Vehicule", {{"TYPE", {"CAR"}}}};
    ok = ok && WriteScriptFile(vehicules + kModel + ".ini", {vehicule, Presentation()});
    ok = ok && WriteScriptFile(vehicules + "Default/" + kModel + ".ini", {Mechanics()});
    ok = ok && WriteScriptFile(scripts + "/Rims/TestCarRim_F.ini", {Rim(2.0f * kWheelHalfWidth, kWheelRadius, kWheelMass)});
    ok = ok && WriteScriptFile(scripts + "/Rims/TestCarRim_R.ini", {Rim(2.0f * kWheelHalfWidth, kWheelRadius, kWheelMass)});
    ok = ok && WriteScriptFile(scripts + "/Tires/TestCarTire_F.ini", {Tire(1.1f)});
    return ok && WriteScriptFile(scripts + "/Tires/TestCarTire_R.ini", {Tire(1.15f)});
}

}  // namespace scenegen
