// A rig car that drives: the test car's rig with a full vehicle script (engine, gearbox,
// chassis with rim and tyre scripts, suspension, no drag), the "Null" device with control
// type 4 so that the test sets the controls, on a flat octree plane of the world. Helpers
// place the car, step the world by ticks and by seconds, and read its state.
#pragma once
#include <cstring>
#include <string>
#include <vector>
#include "car/tests/car_fixture.h"
#include "exec/execbase.h"

namespace cartest {

// What the drive tests set in the script; the rest is the car of car_fixture.h.
struct T_DRIVE_SETUP {
    float brakecoefficient = 1.0f;   // N·m per kg
    float groundeffect = 0.0f;
    float drag = 0.0f;               // Cx of the body at zero angle of attack
};

inline std::string DriveMechanics(const T_DRIVE_SETUP &s)
{
    char chassis[256], aero[512];
    std::snprintf(chassis, sizeof(chassis),
                  "CHASSIS=2.0,2.0,0.6,0.5,0.0,0.0,0.0,0.0,0.05,%f,Rim_T,Tire_T,Rim_T,Tire_T\r\n",
                  double(s.brakecoefficient));
    std::snprintf(aero, sizeof(aero),
                  "AERODYNAMICS=0.5,3.0,%f,0.0,0.0,%f,0.1,0.2,0.0,1.0,1.0,1.0,0.5,0.5,0.5,0.1,0.1,0.1,1.0,1.0\r\n",
                  double(s.drag), double(s.groundeffect));
    return std::string(
               "MOTOR=3,900,5000,9000,1.5,0.7,80,85,90,95,100,105,110,100,0,0,0,0,0,0,0,0,0,0,0,0,"
               "5.0,200.0,7.0,0.0,0.0,0.0,1.0\r\n"
               "JET=0,2000,0,15000,1.0,0.5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,4.0,300.0,6.0,0.0,0.0,0.0,2.0\r\n"
               "GEARBOX=15,5,4000,9000,10.0,-2.0,0.0,1.0,0.7,0.5,0.4,0.3,0.25,0.0\r\n") +
           chassis +
           "TRANSMISSION=1,0,0.0,0.0,0.0,0.0,0,0.0,0.0,0.0,0.0,0,0.0,0.0,0.0,0.0\r\n"
           "SUSPENSION=0.0,0.0,0.0,0.0,0.0,0.0,0.3,-0.2,0.2,0.0,1.0\r\n" +
           aero + "BODY=1200.0,0.166667,0.166667,0.166667,0.0,0.0,0.2\r\n";
}

class DriveTest : public CarTest {
protected:
    t_device nulldevice{};           // the "Null" device: reads nothing, takes the effect values
    cCar *car = nullptr;

    void SetUp() override
    {
        CarTest::SetUp();
        InitList(&_ExecBase.userdata, "UserData", nullptr, 0);
        const fs::path scripts = root / "System" / "Resources" / "Scripts";
        fs::create_directories(scripts / "Tires");
        fs::create_directories(scripts / "Rims");
        Write(scripts / "Tires" / "Tire_T.ini", "[Tire]\r\nRU=0.32\r\nP0=2.0\r\nW=0.24\r\nUC0=1.0\r\n");
        Write(scripts / "Rims" / "Rim_T.ini", "[Rim]\r\nR=0.32\r\nW=0.24\r\nMASS=20\r\n");
        MakeNullDevice(&nulldevice);
        _GameCarBase.gamemode = 4;
    }
    void TearDown() override
    {
        CarTest::TearDown();
        EmptyList(&_ExecBase.userdata, sizeof(T_USERDATA_OBJECT));
    }
    // A rig car of the script on the flat ground, standing still with its tyres just
    // touching, the engine running in the gear, after the world's reset.
    cCar *DriveCar(const T_DRIVE_SETUP &setup = {}, uint16_t gear = GEAR_NEUTRAL, const char *model = "Rig")
    {
        if (scene->octree == nullptr) {
            FlatGround(400.0f);
        }
        WriteScript("Drive", model, DriveMechanics(setup));
        auto *c = new cCar(model, "Drive");
        EXPECT_TRUE(ApplyCarBindings(c, GetTestCarRig()));
        // The probes at the bottoms of the tyres with the springs extended, as a model's are.
        for (uint32_t w = 0; w < CAR_WHEELS; w++) {
            c->mechanics.points[w].local.z = c->mechanics.suspensions[w].lower - c->mechanics.wheels[w].radius;
        }
        c->input.input = &nulldevice;
        c->input.SetDevice(CONTROL_NONE);
        static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 0, 0, 0};
        c->SetConfig(&config);
        world->ResetObjects();
        Place(c, RestPoint(c));
        c->motor.state = MOTOR_RUNNING;
        c->motor.rpm = c->motor.idlerpm;
        c->gearbox.gear = gear;
        return c;
    }
    // Where the car stands with its springs extended and its tyres touching the ground.
    static fvector RestPoint(const cCar *c)
    {
        return {0.0f, 0.0f, c->mechanics.wheels[0].radius - c->mechanics.suspensions[0].lower};
    }
    // The car reset on the grid spot of the rows (a start's matrix), back by the offset
    // along the track (m), computer-snapped to its path, its engine running, lap 1 begun.
    static void StartOnGrid(cCar *c, const fvector (&rows)[4], float back)
    {
        FMATRIX m;
        FMatMakeIdentity(&m);
        for (int r = 0; r < 4; r++) {
            SetFMatRow(&m, r, rows[r]);
        }
        m.m[12] += rows[1].x * back;
        m.m[13] += rows[1].y * back;
        m.m[14] += RestPoint(c).z;
        c->body->ResetToMatrix(&m);
        c->driver.SnapToNearestPoint(c);
        c->motor.state = MOTOR_RUNNING;
        c->motor.rpm = c->motor.idlerpm;
        c->racestate.laps = 1;   // the laps count from the start
    }
    void Place(cCar *c, fvector at, float yaw = 0.0f)
    {
        FMATRIX m;
        FMatMakeIdentity(&m);
        FMatMakeZRot(&m, yaw);
        SetFMatRow(&m, 3, at);
        c->body->ResetToMatrix(&m);
    }
    void Ticks(uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++) {
            world->Step();
        }
    }
    void Seconds(float s) { Ticks(uint32_t(s * 60.0f + 0.5f)); }
    std::vector<uint8_t> State(cCar *c)
    {
        std::vector<uint8_t> bytes(c->GetStateSize());
        c->SaveState(bytes.data());
        return bytes;
    }
    float Speed(cCar *c) const { return c->ForwardSpeed(); }
};

}  // namespace cartest
