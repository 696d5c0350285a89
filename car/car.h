// The car module: the simulated car of the game. A car (carobject.h) is a vehicle
// (vehicule.h) of a dynamics world that owns its engines (motor.h), its drive line
// (gearbox.h), its wheels (wheel.h, tire.h, suspension.h, chassis.h), its input
// (cardevice.h) and its other members (members.h); a rig (carrig.h) gives it its physics
// bindings without a car model; what it reads of the race game is in gameservices.h and
// its track in track.h. Include this to reach all of it.
#pragma once
#include "car/cardevice.h"
#include "car/cardisplay.h"
#include "car/carobject.h"
#include "car/carrig.h"
#include "car/chassis.h"
#include "car/frontend.h"
#include "car/gameservices.h"
#include "car/gearbox.h"
#include "car/members.h"
#include "car/motor.h"
#include "car/suspension.h"
#include "car/tire.h"
#include "car/track.h"
#include "car/vehicule.h"
#include "car/wheel.h"
