// The vision module: the 3D scene layer. Scenes own trees of objects whose levels of
// detail hold vertex tables; materials, lights and 3D contexts are resources of the
// scene's lists; the module keeps its defaults and the GPU program slots that tables are
// drawn with. Modules above it (physics, replays) reach in through hooks they install;
// the module never links them. Include this to reach all of it.
#pragma once
#include "vision/visionbase.h"
#include "vision/programs.h"
#include "vision/scenelinks.h"
#include "vision/material.h"
#include "vision/context.h"
#include "vision/vertextable.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/render.h"
#include "vision/viewport.h"
#include "vision/debugdraw.h"
#include "vision/colltri.h"
#include "vision/octree.h"
#include "vision/blockgrid.h"
#include "vision/cdb.h"
#include "vision/fog.h"
#include "vision/surface.h"
#include "vision/userprops.h"
#include "vision/picking.h"
#include "vision/anim.h"
#include "vision/sky.h"
#include "vision/chunkwriter.h"
#include "vision/sceneload3ds.h"
