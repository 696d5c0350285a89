// The test tracks: "TestRing", a ring of about 1 km with two banked turns, a straight
// with a jump and its track AI scene "TestRing_IA"; and "TestLoop", a straight into a
// vertical loop and out again. Both are written below a scene folder with their
// "World.ini". Sections: the ring's line, writing.
#pragma once
#include <string>
#include <vector>
#include "geodex/vector.h"

namespace scenegen {

// ---- the ring's line ---------------------------------------------------------------------------

// One point of a track's centre line, with the road's frame there.
struct TrackSample {
    fvector centre;                  // m, on the road surface
    fvector forward;                 // unit, along the road
    fvector left;                    // unit, across the road to the left, banked
    fvector up;                      // unit, the road's normal
    float turn;                      // 0 on a straight, 1 in a turn (ramps between)
};

constexpr float kRingStraight = 250.0f;      // m, each of the two straights
constexpr float kRingRadius = 80.0f;         // m, of the centre line in the turns
constexpr float kRingHalfWidth = 6.0f;       // m, of the road
constexpr float kRingVerge = 8.0f;           // m, of grass beside the road
constexpr float kRingBank = 0.1745329f;      // rad, in the turns: the outer side higher

float RingLength();                          // m, of the centre line
TrackSample RingSample(float s);             // s: m from the start of the main straight

// ---- writing -----------------------------------------------------------------------------------

// Into "<folder>\TestRing\": TestRing.vsf, TestRing_IA.vsf and World.ini.
bool WriteTestRing(const std::string &worlds);
// Into "<folder>\TestLoop\": TestLoop.vsf and World.ini.
bool WriteTestLoop(const std::string &worlds);

}  // namespace scenegen
