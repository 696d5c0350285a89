// Least stand-ins for what the later parts of the scene module build; none is left.
// Each keeps the name of the real one, which replaces it.
#include <cstring>
#include <cstdio>
#include "exec/files.h"
#include "exec/handlers.h"
#include "exec/memory.h"
#include "geodex/projection.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "vision/anim.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/programs.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/sceneload3ds.h"
#include "vision/userprops.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"
