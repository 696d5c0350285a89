// The chassis values of a car's mechanics: what CHASSIS and SUSPENSION set (brake and
// weight shares, camber, toe, caster, the brake coefficient, the rim and tyre scripts,
// the load terms, anti-roll strengths, ride height and damping level).
#pragma once
#include <cstdint>

constexpr uint32_t CHASSIS_NAME_SIZE = 64;       // bytes of a rim or tyre script name
constexpr uint32_t CHASSIS_PARAMS = 14;
constexpr uint32_t SUSPENSION_PARAMS = 11;
constexpr const char *RIM_FOLDER = "Resources\\Scripts\\Rims\\";
constexpr const char *TIRE_FOLDER = "Resources\\Scripts\\Tires\\";

struct T_CHASSIS {
    bool chassisread = false;        // CHASSIS was read: the writer writes it
    bool suspensionread = false;     // SUSPENSION was read
    // CHASSIS
    float frontbrake = 0.6f;         // share of the brake torque on the front axle
    float frontweight = 0.5f;        // share of the weight on the front axle
    float frontcamber = 0.0f;        // rad, positive on the left wheels
    float rearcamber = 0.0f;         // rad
    float fronttoe = 0.0f;           // rad
    float reartoe = 0.0f;            // rad
    float frontcaster = 0.0f;        // rad
    float brakecoefficient = 1.0f;   // N·m of brake torque per kg of the car
    char rim[2][CHASSIS_NAME_SIZE]{};    // front, rear
    char tire[2][CHASSIS_NAME_SIZE]{};
    // SUSPENSION
    float frontload = 0.0f;          // m/s², added (x 0.1) to gravity in the spring rate
    float rearload = 0.0f;
    float frontantiroll = 0.0f;      // N·m/rad
    float rearantiroll = 0.0f;
    float frontbump = 0.0f;          // rad/m, the left wheel's; the right takes its negative
    float rearbump = 0.0f;
    float rideheight = 0.3f;         // m
    float lower = -0.15f;            // m: the travel limits
    float upper = 0.15f;
    float progressivity = 0.0f;      // 1/m, of every spring and damper
    float damping = 1.0f;            // level
};
