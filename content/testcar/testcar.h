// The test car, written down once: the content generator builds the car scene and its
// vehicle scripts from it, and the physics tests build their rig from it, so the car the
// tests drive and the car the installation ships are one car. Plain constant data only.
// Frame: the car's own, x to the left, y to the rear, z up, origin at the wheel centres'
// height midway between the axles. Wheels: 0 front left, 1 front right, 2 rear left,
// 3 rear right. Sections: size, wheels, masses, collision, aerodynamics, jet.
#pragma once
#include <cstdint>

namespace testcar {

struct T_TESTCAR_POINT {
    float x, y, z;                   // m, car frame
};

// ---- size --------------------------------------------------------------------------------------

constexpr const char *kModel = "TestCar";        // names the scene folder and the scripts
constexpr float kLength = 4.0f;                  // m, front to rear
constexpr float kWidth = 1.8f;                   // m, body side to side
constexpr float kHeight = 1.4f;                  // m, ground to roof at rest

// ---- wheels ------------------------------------------------------------------------------------

constexpr uint32_t kWheels = 4;
constexpr uint32_t kFrontWheels = 2;
constexpr float kTrackHalf = 0.78f;              // m, half the distance between the wheels of an axle
constexpr float kAxleHalf = 1.3f;                // m, half the wheelbase
constexpr float kWheelRadius = 0.32f;            // m
constexpr float kWheelHalfWidth = 0.12f;         // m, half the tyre's width along the axle
constexpr float kAnchorHeight = 0.3f;            // m above the wheel centre: the suspensions' anchors
constexpr float kRideHeight = kWheelRadius;      // m, ground to the car's origin at rest

// The suspension as the vehicle script sets it: at rest the wheel centres sit at the
// car's origin height, the springs compressed by -kTravelLow.
constexpr float kSuspensionRide = 0.3f;          // m, SUSPENSION's ride height
constexpr float kTravelLow = -0.25f;             // m, lower travel limit
constexpr float kTravelHigh = 0.05f;             // m, upper travel limit
// (load term x 0.1 + 9.81) x -kTravelLow = 9.81 x kSuspensionRide
constexpr float kLoadTerm = 19.62f;

// Wheel centres in wheel order.
constexpr T_TESTCAR_POINT kWheelCentres[kWheels] = {
    {kTrackHalf, -kAxleHalf, 0.0f},
    {-kTrackHalf, -kAxleHalf, 0.0f},
    {kTrackHalf, kAxleHalf, 0.0f},
    {-kTrackHalf, kAxleHalf, 0.0f},
};
constexpr const char *kWheelNames[kWheels] = {"FLWheel", "FRWheel", "BLWheel", "BRWheel"};

// ---- masses ------------------------------------------------------------------------------------

constexpr float kBodyMass = 1200.0f;             // kg, the whole car
constexpr float kComHeight = 0.2f;               // m above the wheel centres: the centre of mass
constexpr float kFrontShare = 0.5f;              // of the weight on the front axle, 0..1
constexpr float kWheelMass = 20.0f;              // kg, one wheel with its tyre

// ---- collision ---------------------------------------------------------------------------------

// The body's box (also the first hull, the lower body); the second hull is the cabin.
constexpr T_TESTCAR_POINT kBoxCentre = {0.0f, 0.0f, 0.35f};
constexpr T_TESTCAR_POINT kBoxHalf = {0.9f, 2.0f, 0.4f};
constexpr T_TESTCAR_POINT kCabinCentre = {0.0f, 0.2f, 0.915f};
constexpr T_TESTCAR_POINT kCabinHalf = {0.75f, 1.0f, 0.165f};
constexpr T_TESTCAR_POINT kExtents = {kWidth, kLength, kHeight};   // m: the box of the inertia

// ---- aerodynamics -------------------------------------------------------------------------------

// The body's surface ("WingBody"): the body's box, its frame's rows x to the rear, y (the
// span) to the right, z up, so that the flow along the car meets it edge on.
constexpr T_TESTCAR_POINT kWingBodyAxes[3] = {{0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

// ---- jet ---------------------------------------------------------------------------------------

// One nozzle at the tail blowing rearwards (the thrust pushes the car forwards).
constexpr T_TESTCAR_POINT kNozzle = {0.0f, 2.0f, 0.4f};
constexpr T_TESTCAR_POINT kNozzleDirection = {0.0f, 1.0f, 0.0f};   // unit, car frame

}  // namespace testcar
