// The sfx module: particle systems (particles.h), the car's surface and contact particles
// (carparticles.h) and lens flares (glare.h). It stands on the scene module and reaches
// it back only through the hooks it installs at InitParticules.
#pragma once
#include "sfx/carparticles.h"
#include "sfx/glare.h"
#include "sfx/particles.h"
