// The media of the dynamics: air and water, the constants that the force models read.
// Both are held by the dynamics system and live as long as it.
#pragma once
#include <cstdint>

class cFluid {
public:
    float temperature = 0.0f;        // K
    float pressure = 0.0f;           // Pa
    float coefficient = 0.0f;        // 1.0; used by the force models
    float heatexchange = 0.0f;       // heat exchange coefficient
    float soundspeed = 0.0f;         // m/s
    float mu = 0.0f;                 // Pa·s, dynamic viscosity
    float rho = 0.0f;                // kg/m³
    float invmu = 0.0f;              // 1 / mu
    float rhobymu = 0.0f;            // rho / mu
    float stokes = 0.0f;             // -0.75 pi mu
    float negroot = 0.0f;            // -sqrt(mu / pi)
    float posroot = 0.0f;            // +sqrt(mu / pi)

    virtual ~cFluid() = default;
    void SetViscosity(float viscosity);    // mu and every value derived from it
};

class cGas : public cFluid {
public:
    cGas();                          // air at 293 K and 101325 Pa
};

class cLiquid : public cFluid {
public:
    cLiquid();                       // water at 293 K and 101325 Pa
};
