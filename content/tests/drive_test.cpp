// The test car (its generated mechanics on the rig of the shared description) drives the
// generated tracks, its ground contact logged per tick. On the ring from "Start01" a simple
// controller steers towards the track AI path a little ahead and holds a speed: the car
// stays on the road, clears the jump, lands on its wheels and comes round to the start
// line. On the loop at full throttle with the jet it keeps its wheels on the track over
// the top and comes out beside the way in. The collision world is built from the scene
// file's meshes of kind MESH.
#include <cmath>
#include <functional>
#include "car/tests/drive_fixture.h"
#include "content/tests/vsf_reader.h"
#include "content/testcar/testcar.h"
#include "vision/tests/octree_fixture.h"

namespace {

using namespace cartest;
using namespace contenttest;

fs::path Generated(const char *file)
{
    const char *root = std::getenv("ZVX_TEST_ROOT");
    return fs::path(root != nullptr ? root : "") / "ZVX" / "Resources" / "Scenes" / "Worlds" / file;
}

constexpr float kRingHalfWidth = 6.0f;       // m, of the generated road

struct T_TICK {
    uint32_t wheelsonground;
    uint32_t point;                  // nearest path point
    float lateral;                   // m from the path, across it
    float height;                    // m, the body's z
    float up;                        // the body's z axis, its world z
    float speed;                     // m/s, forwards
};

class RingDriveTest : public DriveTest {
protected:
    std::vector<fvector> path;
    std::vector<T_TICK> log;

    // The world's collision meshes from the scene file; the road's centre line, one point
    // per strip section, for a scene without a track AI scene.
    std::vector<fvector> BuildWorld(const char *file)
    {
        std::vector<fvector> centre;
        uint16_t number = 1;
        for (const T_FILE_OBJECT &o : ReadFileObjects(Generated(file))) {
            if (o.props.find("TYPE=MESH") == std::string::npos) {
                continue;
            }
            octreetest::T_TEST_MESH mesh;
            mesh.points = o.points;
            mesh.triangles = o.faces;
            octreetest::AddCollisionMesh(scene, o.name.c_str(), mesh, number++);
            for (size_t i = 0; o.name == "Road" && i + 1 < o.points.size(); i += 2) {
                centre.push_back(FVectorScale(FVectorAdd(o.points[i], o.points[i + 1]), 0.5f));
            }
        }
        BuildOctree();
        AddWorldObject();
        return centre;
    }
    void BuildRing()
    {
        BuildWorld("TestRing/TestRing.vsf");
        for (const T_FILE_OBJECT &o : ReadFileObjects(Generated("TestRing/TestRing_IA.vsf"))) {
            if (o.name == "Path01") {
                path = o.points;
                path.pop_back();     // the closing point
            }
        }
    }
    void PlaceAtStart(cCar *c, const char *file = "TestRing/TestRing.vsf")
    {
        for (const T_FILE_OBJECT &o : ReadFileObjects(Generated(file))) {
            if (o.name == "Start01") {
                FMATRIX m;
                FMatMakeIdentity(&m);
                for (int r = 0; r < 4; r++) {
                    SetFMatRow(&m, r, o.rows[r]);
                }
                m.m[14] += RestPoint(c).z;
                c->body->ResetToMatrix(&m);
            }
        }
    }
    // The generated test car's mechanics on the rig of the shared description, with an
    // automatic gearbox and the engine running in first.
    cCar *TestCar()
    {
        const fs::path generated = fs::path(std::getenv("ZVX_TEST_ROOT")) / "ZVX" / "Resources" / "Scripts";
        const fs::path scripts = root / "System" / "Resources" / "Scripts";
        fs::create_directories(vehicules / "Drive");
        fs::copy_file(generated / "Vehicules" / "Default" / "TestCar.ini", vehicules / "Drive" / "TestCar.ini");
        for (const char *folder : {"Rims", "Tires"}) {
            fs::copy(generated / folder, scripts / folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
        auto *c = new cCar(testcar::kModel, "Drive");
        EXPECT_TRUE(ApplyCarBindings(c, GetTestCarRig()));
        for (uint32_t w = 0; w < CAR_WHEELS; w++) {
            c->mechanics.points[w].local.z = c->mechanics.suspensions[w].lower - c->mechanics.wheels[w].radius;
        }
        c->input.input = &nulldevice;
        c->input.SetDevice(CONTROL_NONE);
        static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 1, 1, 0};
        c->SetConfig(&config);
        world->ResetObjects();
        c->motor.state = MOTOR_RUNNING;
        c->motor.rpm = c->motor.idlerpm;
        c->gearbox.gear = GEAR_FIRST;
        return c;
    }
    uint32_t Nearest(const fvector &p, uint32_t from) const
    {
        uint32_t best = from;
        float d = 1e30f;
        for (uint32_t k = 0; k < 6; k++) {
            const uint32_t i = (from + k) % uint32_t(path.size());
            fvector v = FVectorSub(path[i], p);
            const float n = FVectorNorm(&v);
            if (n < d) {
                d = n;
                best = i;
            }
        }
        return best;
    }
    // Steers at the path two points ahead; holds the speed of the stretch.
    void Control(cCar *c, uint32_t point)
    {
        fvector target = path[(point + 2) % path.size()], local;
        TransformFMatrixFV(&c->body->invmatrix, &target, &local);
        const float angle = std::atan2(local.x, -local.y);   // positive: on the car's left
        c->input.steering = int8_t(std::clamp(-angle * 400.0f, -128.0f, 127.0f));
        const fvector at = c->body->position;
        const bool turn = std::fabs(at.x) > 125.0f;
        const float wanted = turn ? 21.0f : (at.y > 0.0f ? 29.0f : 25.0f);
        const float v = Speed(c);
        c->input.accelerator = v < wanted ? 255 : 0;
        c->input.brake = v > wanted + 2.0f ? 160 : 0;
    }
};

TEST_F(RingDriveTest, TheTestCarDrivesALapOverTheJump)
{
    BuildRing();
    ASSERT_EQ(path.size(), 111u);
    car = TestCar();
    PlaceAtStart(car);
    uint32_t point = Nearest(car->body->position, uint32_t(path.size()) - 8);
    uint32_t travelled = 0;
    for (uint32_t tick = 0; tick < 60 * 120 && travelled < path.size() + 2; tick++) {
        Control(car, point);
        world->Step();
        const uint32_t next = Nearest(car->body->position, point);
        travelled += (next + path.size() - point) % path.size();
        point = next;
        const fvector &p = car->body->position;
        fvector along = FVectorSub(path[(point + 1) % path.size()], path[point]);
        FVectorNormal(&along, &along);
        const fvector off = FVectorSub(p, path[point]);
        log.push_back({car->mechanics.wheelsonground, point, along.x * off.y - along.y * off.x, p.z,
                       FMatRow(car->body->matrix, 2).z, Speed(car)});
    }
    ASSERT_GE(travelled, path.size()) << "round to the start line in two minutes";
    // On the road all the way, upright whenever a wheel touches; the longest flight is the
    // jump, and the car lands on its four wheels within a second.
    uint32_t flight = 0, longest = 0;
    size_t landing = 0;
    for (size_t t = 0; t < log.size(); t++) {
        const T_TICK &k = log[t];
        ASSERT_LT(std::fabs(k.lateral), kRingHalfWidth) << "tick " << t << ": on the road";
        if (k.wheelsonground > 0) {
            ASSERT_GT(k.up, 0.7f) << "tick " << t << ": upright";
        }
        flight = k.wheelsonground == 0 ? flight + 1 : 0;
        if (flight > longest) {
            longest = flight;
            landing = t + 1;
        }
    }
    EXPECT_GT(longest, 30u) << "the jump: half a second and more with no wheel on the ground";
    ASSERT_LT(landing + 60, log.size());
    EXPECT_EQ(log[landing + 60].wheelsonground, testcar::kWheels) << "a second after landing";
    EXPECT_GT(log[landing + 60].up, 0.95f);
    for (size_t t = landing; t < landing + 60; t++) {
        EXPECT_GT(log[t].up, 0.5f) << "tick " << t << ": lands on its wheels, not its roof";
    }
}

TEST_F(RingDriveTest, TheTestCarRunsThroughTheLoopWithTheJet)
{
    path = BuildWorld("TestLoop/TestLoop.vsf");
    ASSERT_GT(path.size(), 100u);
    car = TestCar();
    PlaceAtStart(car, "TestLoop/TestLoop.vsf");
    car->SetJetThrottle(1.0f);
    uint32_t point = 0;
    float top = 0.0f;
    bool inloop = false;
    for (uint32_t tick = 0; tick < 60 * 40 && car->body->position.x < 100.0f; tick++) {
        fvector target = path[std::min<size_t>(point + 8, path.size() - 1)], local;
        TransformFMatrixFV(&car->body->invmatrix, &target, &local);
        car->input.steering = int8_t(std::clamp(-std::atan2(local.x, -local.y) * 400.0f, -128.0f, 127.0f));
        car->input.accelerator = 255;
        world->Step();
        point = Nearest(car->body->position, point);
        const fvector &p = car->body->position;
        top = std::max(top, p.z);
        inloop = inloop || p.z > 1.0f;
        log.push_back({car->mechanics.wheelsonground, point, 0.0f, p.z, FMatRow(car->body->matrix, 2).z, Speed(car)});
        if (inloop && p.x < 12.5f && p.x > -12.5f && p.z > 0.5f) {
            ASSERT_GE(car->mechanics.wheelsonground, 1u) << "tick " << tick << " at z " << p.z << ": on the track";
        }
    }
    EXPECT_GT(top, 20.0f) << "over the top of the loop";
    EXPECT_GT(car->body->position.x, 100.0f) << "out and along the way out";
    EXPECT_NEAR(car->body->position.y, 7.0f, 3.0f) << "on the road beside the way in";
    EXPECT_GT(FMatRow(car->body->matrix, 2).z, 0.9f) << "upright";
}

}  // namespace
