// The rendering module: the device layer over platform/gpu (adapters, screen modes, the
// frame and the lost device), the state setters and the drawing mode word, device
// resources and textures, clipping, the draw buffers and 2D primitives, fonts and the
// console, colours, pixel modes and rasters, image files and bitmaps, texture files and
// banks, GPU programs and the module start-up. Include this to reach all of it.
#pragma once
#include "limner/colour.h"
#include "limner/raster.h"
#include "limner/display.h"
#include "limner/state.h"
#include "limner/devres.h"
#include "limner/texture.h"
#include "limner/clip.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/imagefile.h"
#include "limner/bitmap.h"
#include "limner/texfile.h"
#include "limner/bank.h"
#include "limner/programs.h"
