/*
 * Fills the constants of the two media from fixed tables and derives the viscosity terms from
 * them.
 */
#include "object/media.h"

#include <cmath>

namespace {

struct T_MEDIUM_DEFAULTS {
    float temperature, pressure, coefficient, heatexchange, soundspeed, mu, rho;
};

constexpr T_MEDIUM_DEFAULTS kAir = {293.0f, 101325.0f, 1.0f, 0.02534f, 340.6f, 1.85e-5f, 1.2f};
constexpr T_MEDIUM_DEFAULTS kWater = {293.0f, 101325.0f, 1.0f, 0.2534f, 1000.6f, 0.00105f, 1000.0f};

void SetDefaults(cFluid *fluid, const T_MEDIUM_DEFAULTS &d)
{
    fluid->temperature = d.temperature;
    fluid->pressure = d.pressure;
    fluid->coefficient = d.coefficient;
    fluid->heatexchange = d.heatexchange;
    fluid->soundspeed = d.soundspeed;
    fluid->rho = d.rho;
    // Comes last because it divides the rho set above by mu: for air 1.2 / 1.85e-5, about 64865.
    fluid->SetViscosity(d.mu);
}

}  // namespace

// Needs a viscosity above zero, as it is a divisor and goes under a root. Changing rho later takes
// another call to renew rhobymu.
void cFluid::SetViscosity(float viscosity)
{
    constexpr float kPi = 3.14159265f;
    mu = viscosity;
    invmu = 1.0f / mu;
    rhobymu = rho / mu;
    stokes = -9.42477798f * mu * 0.25f;
    posroot = std::sqrt(mu / kPi);
    negroot = -posroot;
}

cGas::cGas()
{
    SetDefaults(this, kAir);
}

cLiquid::cLiquid()
{
    SetDefaults(this, kWater);
}
