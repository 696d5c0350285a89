// The object module: the rigid-body dynamics of the game. The dynamics system and its
// worlds (dynamics.h) step objects (dynobject.h) whose bodies (body.h) move in air and
// water (media.h); geometries (geom.h) find the colliding pairs and leave contacts
// (contact.h) that become forces by the surfaces' constants (surfaces.h). The module
// links the scene module and never the game; what it reads of the game is in
// gameservices.h. Include this to reach all of it.
#pragma once
#include "object/body.h"
#include "object/collisiontriangle.h"
#include "object/contact.h"
#include "object/dynamics.h"
#include "object/dynobject.h"
#include "object/gameservices.h"
#include "object/geom.h"
#include "object/media.h"
#include "object/surfaces.h"
