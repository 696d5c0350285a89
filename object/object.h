// The object module: the rigid-body dynamics of the game. The dynamics system and its
// worlds (dynamics.h) step objects (dynobject.h) whose bodies (body.h) move in air and
// water (media.h); geometries (geom.h) find the colliding pairs and leave contacts
// (contact.h) that become forces by the surfaces' constants (vision/surface.h); the static
// world answers through its octree (octreequery.h), which point sets and hulls touch
// (pointset.h), and models get their shapes from their COLLISION properties
// (collisionprops.h). The module links the scene module and never the game; what it
// reads of the game is in gameservices.h. Include this to reach all of it.
#pragma once
#include "object/body.h"
#include "object/buoyancy.h"
#include "object/collisionprops.h"
#include "vision/colltri.h"
#include "object/contact.h"
#include "object/dynamics.h"
#include "object/dynobject.h"
#include "object/elasticity.h"
#include "object/gameservices.h"
#include "object/geom.h"
#include "object/geomgrid.h"
#include "object/media.h"
#include "object/octreequery.h"
#include "object/pointset.h"
#include "object/wavefield.h"
#include "vision/surface.h"
