// The tyre of a wheel: its settings from a tyre script ("Resources\Scripts\Tires\<name>.ini",
// section "Tire"), the grip and stiffness of a load, and one step of its longitudinal and
// lateral forces with the friction circle, the deflection and the heat. Vectors are in the
// car frame. Sections: the contact, the tyre.
#pragma once
#include <cstdint>
#include "geodex/vector.h"

class cBody;

// ---- the contact ----------------------------------------------------------------------------

// A wheel's ground contact as the suspension hands it on, car frame.
struct T_WHEEL_CONTACT {
    fvector point{};                 // m
    fvector normal{0.0f, 0.0f, 1.0f};  // unit, from the ground
    fvector velocity{};              // m/s of the car's contact point over the ground
    bool hit = false;                // the ground was found below the wheel
};

// ---- the tyre ------------------------------------------------------------------------------------

// The grip and stiffnesses of one load and speed.
struct T_TIRE_COEFFICIENTS {
    float mu;                        // grip, 1
    float stiffness;                 // N per unit of slip: the cornering stiffness
    float camberstiffness;           // N/rad
};

constexpr float TIRE_MAX_SLIP = 4.0f;

class cTire {
public:
    // The state: the defaults make a sound tyre before any script is read.
    float radius = 0.3f;             // m: unloaded radius minus deflection
    float temperature = 293.15f;     // K
    float tread = 0.0f;              // from TD0
    float contactpatch = 0.0f;       // from TCP0
    float slipratio = 0.0f;          // 1: -1..4
    // The settings.
    float width = 0.2f;              // m
    float sidewall = 0.1f;           // m: the largest deflection
    float unloadedradius = 0.3f;     // m
    float setuptemperature = 293.15f;  // K: the air's when the script was read
    float hs = 0.0f;                 // kept for the writer
    float nominalpressure = 2.0f;    // bar
    float pressure = 2.0f;           // bar
    float contactlength = 0.15f;     // m
    float td0 = 0.0f;
    float tcp0 = 0.0f;
    float radialstiffness = 200000.0f;   // N/m
    float radialspeedgain = 0.0f;    // s/m
    float radialsidereduction = 0.0f;    // 1
    float rolling = 0.015f;          // rolling resistance per N of load, m
    float grip = 1.0f;               // UC0
    float gripexponent = 0.0f;       // PUC
    float ptuc = 0.0f;               // kept for the writer
    float referencespeed = 10.0f;    // m/s
    float gripload = 4000.0f;        // N
    float stiffnessload = 4000.0f;   // N
    float stiffnesscoefficient = 4.0e6f;   // C0, N/m²
    float camberfactor = 0.1f;       // KCCCS
    float maxcamber = 0.17453292f;   // rad
    float rolloff = 0.5f;            // 1
    float pressuregain = 0.0f;       // KCSP
    float kcsg = 0.0f;               // kept for the writer
    float speedgain = 0.0f;          // KCSV
    float loadgain = 0.0f;           // KCSFV
    float surface[3] = {1.0f, 1.0f, 1.0f};   // stiffness, grip, rolling resistance factors
    // What the last step leaves for the debug view.
    float lateralspeed = 0.0f;       // m/s
    float rollingspeed = 0.0f;       // m/s
    float normalspeed = 0.0f;        // m/s
    int32_t camberdegrees = 0;       // whole degrees
    int32_t display[2]{};            // Fx and Fy, whole N

    // A tyre script; false, logged, when it cannot be opened (the values are kept).
    bool ReadScript(const char *path);
    // The settings back into the script's "Tire" section (other sections kept); false,
    // logged, when it cannot be written.
    bool WriteScript(const char *path) const;
    void SetWidth(float w);          // m; the stiffness coefficient follows
    void SetRadius(float r);         // m; stiffness and contact length follow
    void Reset();
    T_TIRE_COEFFICIENTS Coefficients(float load, float speed) const;   // N, m/s
    // One sub-step on the wheel body: forces into its accumulators, the spin updated.
    void Step(cBody *wheel, float load, float drive, float brake, const T_WHEEL_CONTACT *contact);
    // Fx (N); w the spin (rad/s), updated; v the rolling speed (m/s).
    float Longitudinal(cBody *wheel, float load, float drive, float brake, float stiffness, float mu, float v);
    // Fy (N) and the aligning moment (N·m).
    void Lateral(float load, float vlat, float vroll, float stiffness, float mu, float camberstiffness,
                 float camber, float *fy, float *mz) const;
};
