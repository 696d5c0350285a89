// The car's force step at race load: eight rig cars (four-wheel drive, to climb the hills)
// on the octree benchmark's terrain (100,000 collision triangles), the world stepped tick
// by tick with its four sub-steps: at full throttle, then driven by the computer round a
// closed AI track (a 40 m circle), each sub-step running the driver's tracking and
// control law before the force step. Reports simulated seconds per wall second
// ("sim_per_wall"); a headless race aims at 200 or more. Beside the rig cars, eight cars
// loaded from the generated test car's model (with ZVX_TEST_ROOT, the build's installation
// root) run the terrain with the same mechanics. There is no peer in process: the figures
// are for the record. Runs on the recording back-end: no GL needed.
#include <benchmark/benchmark.h>

#include "bench/scene_fixture.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include "car/car.h"
#include "car/cardisplay.h"
#include "exec/resources.h"
#include "exec/execbase.h"
#include "exec/tasks.h"
#include "object/object.h"

namespace {

using namespace terrain;

constexpr uint32_t kCars = 8;
constexpr float kTick = 1.0f / 60.0f;            // s
constexpr uint64_t kRun = 60 * 15;               // ticks before the cars start again: the terrain ends
constexpr uint64_t kDriverRun = 60 * 60;         // the same on the circle
constexpr uint32_t kPoints = 48;                 // of the circle
constexpr float kRadius = 40.0f;                 // m

void WriteText(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

const char kScript[] =
    "[Handlers]\r\n"
    "MOTOR=3,900,5000,9000,1.5,0.7,240,255,270,285,300,315,330,300,0,0,0,0,0,0,0,0,0,0,0,0,5.0,200.0,7.0,0.0,0.0,0.0,1.0\r\n"
    "GEARBOX=15,5,4000,9000,10.0,-2.0,0.0,1.0,0.7,0.5,0.4,0.3,0.25,0.0\r\n"
    "CHASSIS=2.0,2.0,0.6,0.5,0.0,0.0,0.0,0.0,0.05,1.0,Rim_T,Tire_T,Rim_T,Tire_T\r\n"
    "TRANSMISSION=2,0,0.0,0.0,0.0,0.0,0,0.0,0.0,0.0,0.0,0,0.0,0.0,0.0,0.0\r\n"
    "SUSPENSION=0.0,0.0,0.0,0.0,0.0,0.0,0.3,-0.2,0.2,0.0,1.0\r\n"
    "AERODYNAMICS=0.5,3.0,-0.3,0.0,0.0,0.2,0.1,0.2,0.0,1.0,1.0,1.0,0.5,0.5,0.5,0.1,0.1,0.1,1.0,1.0\r\n"
    "BODY=1200.0,0.166667,0.166667,0.166667,0.0,0.0,0.2\r\n";

struct Race {
    t_scene *scene = nullptr;
    cDynWorld *world = nullptr;
    t_device null{};
    T_TABLE tracks{};
    cCar *cars[kCars] = {};
    // The same race with cars loaded from the generated test car's model (its hulls and
    // spheres) and the rig cars' mechanics, in a world of its own over the same terrain.
    cDynWorld *modelworld = nullptr;
    cCar *models[kCars] = {};
    t_List byid{};
    T_KEY_NODE first{};
};

// A circle over the middle of the terrain, counter-clockwise, 8 m wide each side.
void BuildTrack(T_TABLE *tracks)
{
    T_TRACK track;
    InitTrack(&track);
    AllocString("Circle", &track.name);
    track.code = GetTrackNameCode("Circle");
    for (uint32_t i = 0; i < kPoints; i++) {
        const float a = 2.0f * 3.14159265f * float(i) / float(kPoints);
        T_TRACK_INFO info = {};
        info.position = {250.0f + kRadius * std::cos(a), 50.0f + kRadius * std::sin(a), 0.0f};
        info.position.z = Height(info.position.x, info.position.y) + 1.0f;   // the placing lowers the car onto its wheels
        info.leftwidth = info.rightwidth = 8.0f;
        AddTableEntryResize(&track.points, &info, 16);
    }
    InitTrackInfo(&track);
    CalcTrackSpeeds(&track);
    InitTable(tracks, sizeof(T_TRACK));
    AddTableEntryResize(tracks, &track, 2);
}

// The cars reset and spread round the circle, computer-driven.
void StartOnTheCircle(Race *race)
{
    race->world->ResetObjects();
    for (uint32_t i = 0; i < kCars; i++) {
        cCar *car = race->cars[i];
        car->PlaceInWorld(i * (kPoints / kCars), 0.0f, 30.0f);
        car->driver.SnapToNearestPoint(car);
        car->motor.state = MOTOR_RUNNING;
        car->motor.rpm = car->motor.idlerpm;
    }
}

// The cars reset and lined up at the terrain's west end, heading east at full throttle.
void Start(cDynWorld *world, cCar *const (&cars)[kCars])
{
    world->ResetObjects();
    for (uint32_t i = 0; i < kCars; i++) {
        cCar *car = cars[i];
        const float x = 20.0f, y = 15.0f + 10.0f * float(i);
        FMATRIX m;
        FMatMakeIdentity(&m);
        FMatMakeZRot(&m, 1.5707964f);
        // Above the highest ground under its wheels, the springs extended: it lands softly.
        float ground = Height(x, y);
        for (const float dx : {-1.3f, 1.3f}) {
            for (const float dy : {-0.78f, 0.78f}) {
                ground = std::max(ground, Height(x + dx, y + dy));
            }
        }
        SetFMatRow(&m, 3, {x, y, ground + 0.55f});
        car->body->ResetToMatrix(&m);
        car->motor.state = MOTOR_RUNNING;
        car->motor.rpm = car->motor.idlerpm;
        car->gearbox.gear = GEAR_FIRST;
        car->input.accelerator = 255;
        car->input.steering = 0;
    }
}

// The generated game tree (when the build's installation root is given) below the bench's
// root, the rig cars' mechanics written as the test car's, and eight cars of its model.
void OpenModelCars(Race *race)
{
    const char *installed = std::getenv("ZVX_TEST_ROOT");
    if (installed == nullptr) {
        return;
    }
    namespace fs = std::filesystem;
    const fs::path game = fs::temp_directory_path() / "zvx-bench-force" / "ZVX";
    std::error_code e;
    fs::copy(fs::path(installed) / "ZVX", game, fs::copy_options::recursive | fs::copy_options::overwrite_existing, e);
    if (e || !fs::exists(game / "Resources" / "Scenes" / "Vehicules" / "Cars" / "TestCar")) {
        return;
    }
    WriteText(game / "Resources" / "Scripts" / "Vehicules" / "Drive" / "TestCar.ini", kScript);
    WriteText(game / "Resources" / "Scripts" / "Tires" / "Tire_T.ini", "[Tire]\r\nRU=0.32\r\nP0=2.0\r\nW=0.24\r\nUC0=1.0\r\n");
    WriteText(game / "Resources" / "Scripts" / "Rims" / "Rim_T.ini", "[Rim]\r\nR=0.32\r\nW=0.24\r\nMASS=20\r\n");
    static std::string text;         // the thread's root keeps the text, not a copy
    text = game.string() + "/";
    std::replace(text.begin(), text.end(), '/', '\\');
    SetThreadResourceRoot(text.c_str());
    InitList(&race->byid, "Cars", nullptr, 0);
    _GameDisplayBase.carsbyid = &race->byid;
    race->modelworld = new cDynWorld(race->scene);
    auto *ground = new cGeomOctree(race->scene->octree, 0);
    const T_OCTREE *t = race->scene->octree;
    ground->centre = FVectorScale(FVectorAdd(t->minimum, t->maximum), 0.5f);
    fvector half = FVectorScale(FVectorSub(t->maximum, t->minimum), 0.5f);
    ground->radius = FVectorNorm(&half);
    race->modelworld->AddObject(new cObject("World", nullptr, ground, nullptr, nullptr));
    _GameCarBase.world = race->modelworld;
    for (uint32_t i = 0; i < kCars; i++) {
        cCar *car = new cCar("TestCar", "Drive");
        if (car->display == nullptr) {
            std::fprintf(stderr, "force_bench: the test car's model does not load\n");
            delete race->modelworld;
            race->modelworld = nullptr;
            break;
        }
        if (i == 0) {
            race->first.key = 1;
            race->first.value = reinterpret_cast<uintptr_t>(car);
            AddTail(&race->byid, &race->first.node);
        }
        car->input.input = &race->null;
        car->input.SetDevice(CONTROL_NONE);
        race->models[i] = car;
    }
    _GameCarBase.world = race->world;
}

Race *Open()
{
    static Race race;
    static bool tried = false;
    if (tried) {
        return race.world != nullptr ? &race : nullptr;
    }
    tried = true;
    if (!OpenBenchVision("zvx-bench-force", 640, 480, gpu::Backend::Recording)) {
        return nullptr;
    }
    const std::filesystem::path scripts =
        std::filesystem::temp_directory_path() / "zvx-bench-force" / "System" / "Resources" / "Scripts";
    WriteText(scripts / "Vehicules" / "Drive" / "Rig.ini", kScript);
    WriteText(scripts / "Tires" / "Tire_T.ini", "[Tire]\r\nRU=0.32\r\nP0=2.0\r\nW=0.24\r\nUC0=1.0\r\n");
    WriteText(scripts / "Rims" / "Rim_T.ini", "[Rim]\r\nR=0.32\r\nW=0.24\r\nMASS=20\r\n");
    InitList(&_ExecBase.semaphores, "Semaphore", nullptr, NT_SEMAPHORE);
    InitList(&_ExecBase.usertime, "UserTime", nullptr, 0);
    InitList(&_ExecBase.userdata, "UserData", nullptr, 0);
    InitTaskSystem();
    _ExecBase.controlperiod = 16;
    InitDynamics(50, 1000);
    _Dynamics->flags = DYNAMICS_RUN;
    race.scene = Build();
    if (race.scene == nullptr) {
        return nullptr;
    }
    cDynWorld *world = new cDynWorld(race.scene);
    auto *ground = new cGeomOctree(race.scene->octree, 0);
    const T_OCTREE *t = race.scene->octree;
    ground->centre = FVectorScale(FVectorAdd(t->minimum, t->maximum), 0.5f);
    fvector half = FVectorScale(FVectorSub(t->maximum, t->minimum), 0.5f);
    ground->radius = FVectorNorm(&half);
    world->AddObject(new cObject("World", nullptr, ground, nullptr, nullptr));
    BuildTrack(&race.tracks);
    _GameCarBase = {world, 16.0f, {}};
    _GameCarBase.tracks = &race.tracks;

    static char name[] = "Null";
    race.null.node.name = name;
    race.null.control = NullDeviceControl;
    race.null.refresh = NullDeviceRefresh;
    for (float &f : race.null.factors) {
        f = 1.0f;
    }
    for (cCar *&car : race.cars) {
        car = new cCar("Rig", "Drive");
        ApplyCarBindings(car, GetTestCarRig());
        for (uint32_t w = 0; w < CAR_WHEELS; w++) {
            car->mechanics.points[w].local.z = car->mechanics.suspensions[w].lower - car->mechanics.wheels[w].radius;
        }
        car->input.input = &race.null;
    }
    race.world = world;
    OpenModelCars(&race);
    race.scene->dynamics = world;
    return &race;
}

// Either benchmark sets the cars' control: the computer drives on the circle only.
Race *Open(uint32_t control)
{
    Race *race = Open();
    if (race != nullptr) {
        for (cCar *car : race->cars) {
            car->input.SetDevice(control);
        }
    }
    return race;
}

// The eight cars of one world at full throttle over the terrain.
void RunOnTheTerrain(benchmark::State &state, cDynWorld *world, cCar *const (&cars)[kCars])
{
    uint64_t ticks = 0;
    for (auto _ : state) {
        if (ticks % kRun == 0) {
            Start(world, cars);
        }
        world->Step();
        ticks++;
    }
    state.counters["sim_per_wall"] = benchmark::Counter(double(ticks) * kTick, benchmark::Counter::kIsRate);
    // That the cars drive on their wheels, not on their roofs.
    double wheels = 0.0, speed = 0.0;
    for (const cCar *car : cars) {
        wheels += car->mechanics.wheelsonground;
        speed += car->ForwardSpeed();
    }
    state.counters["wheels_down"] = wheels / kCars;
    state.counters["kmh"] = 3.6 * speed / kCars;
}

void BM_EightRigCarsOnTheTerrain(benchmark::State &state)
{
    Race *race = Open(CONTROL_NONE);
    if (race == nullptr) {
        state.SkipWithError("no terrain");
        return;
    }
    RunOnTheTerrain(state, race->world, race->cars);
}

// The same with cars of the test car's model: each collides through two hulls of 24
// points and four spheres where a rig car has eight box points.
void BM_EightModelCarsOnTheTerrain(benchmark::State &state)
{
    Race *race = Open(CONTROL_NONE);
    if (race == nullptr || race->modelworld == nullptr) {
        state.SkipWithError(race == nullptr ? "no terrain" : "no generated test car (set ZVX_TEST_ROOT)");
        return;
    }
    RunOnTheTerrain(state, race->modelworld, race->models);
}

BENCHMARK(BM_EightModelCarsOnTheTerrain)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

BENCHMARK(BM_EightRigCarsOnTheTerrain)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_EightComputerCarsOnACircle(benchmark::State &state)
{
    Race *race = Open(CONTROL_COMPUTER);
    if (race == nullptr) {
        state.SkipWithError("no terrain");
        return;
    }
    uint64_t ticks = 0;
    for (auto _ : state) {
        if (ticks % kDriverRun == 0) {
            StartOnTheCircle(race);
        }
        race->world->Step();
        ticks++;
    }
    state.counters["sim_per_wall"] = benchmark::Counter(double(ticks) * kTick, benchmark::Counter::kIsRate);
    double speed = 0.0, wide = 0.0;
    for (const cCar *car : race->cars) {
        speed += car->ForwardSpeed();
        wide = std::max(wide, double(std::fabs(car->driver.lateral)));
    }
    state.counters["kmh"] = 3.6 * speed / kCars;
    state.counters["widest_m"] = wide;   // from the line: that the cars follow the track
}

BENCHMARK(BM_EightComputerCarsOnACircle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
