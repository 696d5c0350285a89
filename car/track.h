// The track a car is placed on: its points with their planar directions, and the sections
// the points belong to with their speeds. The track AI data replaces this record.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

struct T_TRACK_SECTION {
    float speed;                     // km/h
};

struct T_TRACK_POINT {
    fvector position;                // m
    float dx, dy;                    // unit direction in the horizontal plane
    uint32_t section;                // index into the sections
};

struct T_TRACK {
    uint32_t pointcount;
    T_TRACK_POINT *points;           // not owned
    uint32_t sectioncount;
    T_TRACK_SECTION *sections;       // not owned
};
