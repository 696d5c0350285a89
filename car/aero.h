// The car's aerodynamics: an aerodynamic surface with its coefficient table (drag and lift
// by the angle of attack, one pair a degree), its rotation about its span and the force
// of the air on it; the twenty values of the AERODYNAMICS command. The mechanics hold six
// surfaces (members.h) and apply them in the force step. Sections: the surface, the
// command's values.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

class cFluid;

// ---- the surface -------------------------------------------------------------------------------

constexpr uint32_t AERO_PAIRS = 362;             // 0..360 degrees, and (0, 0)
constexpr uint32_t AERO_BODY_PLAN = 0;           // the surfaces of the mechanics
constexpr uint32_t AERO_BODY_SIDE = 1;
constexpr uint32_t AERO_LEFT_WING = 2;
constexpr uint32_t AERO_RIGHT_WING = 3;
constexpr uint32_t AERO_DEPTH_WING = 4;
constexpr uint32_t AERO_TURN_WING = 5;

// A surface as the car model (or a rig) binds it.
struct T_AERO_SURFACE {
    FMATRIX matrix;                  // rows x, y (the span), z, position in the body frame
    FMATRIX reference;               // the axes a control surface turns from
    float area = 1.0f;               // m²
};

struct T_AERO_PAIR {
    float cx;                        // drag: negative, against the motion
    float cz;                        // lift
};

// The binding's matrix, reference and area are the surface's own.
class cAeroSurface : public T_AERO_SURFACE {
public:
    T_AERO_PAIR table[AERO_PAIRS]{};
    float step = 1.0f;               // degrees a pair
    float invstep = 1.0f;
    float reserved[2] = {0.0f, 0.5f};   // copied with the surface, used by no step
    float flaps = 0.0f;              // 1 on the body's plan surface while the flaps are out in flight
    float r1 = 0.2f;                 // drag the flaps add
    float r2 = 0.2f;                 // lift the flaps take away
    float liftoffset = 0.0f;         // the lift column's parameters
    float liftvalue = -3.0f;
    float stallangle = 20.0f;        // degrees

    cAeroSurface();
    void SetBinding(const T_AERO_SURFACE &binding);
    // Cx over the angles from a at 0 (and 180) degrees to b at 90 (and 270).
    void BuildDragTable(float a, float b);
    // Cz rising to offset + lift at the stall angle (degrees; 0 reads 1, at most 80).
    void BuildLiftTable(float offset, float lift, float stall);
    // The axes: the reference's turned about its own y axis by angle (rad); the position kept.
    void Rotate(const FMATRIX *reference, float angle);
    // The force (N, body frame) of the air on the surface moving at velocity (m/s, body frame).
    fvector ComputeForce(const cFluid *air, const fvector &velocity) const;
};

// The pair at an angle of attack (degrees, 0..360), between the table's whole degrees.
void GetAeroCxCz(const cAeroSurface *surface, float angle, float *cx, float *cz);

// ---- the command's values -----------------------------------------------------------------------

constexpr uint32_t AERO_VALUES = 20;

enum : uint32_t {
    AERO_REPARTITION,                // of the wing area between the axles, 0 rear .. 1 front
    AERO_WING_AREA,                  // m²
    AERO_DRAG,                       // Cx of the body at zero angle of attack, negative
    AERO_BODY_CY,                    // lift value of the side surface
    AERO_BODY_CZ,                    // lift value of the plan surface
    AERO_GROUND_EFFECT,
    AERO_FLAPS_X,                    // r1 of the plan surface
    AERO_FLAPS_Z,                    // r2 of the plan surface
    AERO_PITCH_TRIM,                 // input units
    AERO_PITCH_GAIN,
    AERO_ROLL_GAIN,
    AERO_TURN_GAIN,                  // the turn wing's area, m²
    AERO_PITCH_STABILISER,
    AERO_ROLL_STABILISER,
    AERO_TURN_STABILISER,            // kept and written back only
    AERO_PITCH_DAMPING,
    AERO_ROLL_DAMPING,
    AERO_TURN_DAMPING,               // kept and written back only
    AERO_PITCH_UP_MAX,
    AERO_PITCH_DOWN_MAX,
};

struct T_AERODYNAMICS {
    bool read = false;               // the command was read: the writer writes it
    float value[AERO_VALUES] = {0.5f, 3.0f};   // AERO_
};
