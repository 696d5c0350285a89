// What the computer driver's sources share: the world's tracks, the sub-step's length,
// the pause, the simulation's draws and small vector sums.
#pragma once
#include <cstdint>
#include "car/track.h"

class cCar;

namespace autopilotint {

T_TABLE *Tracks();                   // the game's; null when none
float TickMs();                      // ms of a sub-step
uint32_t Ticks(float ms);            // sub-steps in a span
bool Paused();                       // the dynamics is paused
int32_t Rand(cCar *car);             // 0..32767 of the car's world's stream; 0 without a world
bool Closed(const T_TRACK *track);
// Counts of a track that may be none.
inline uint32_t PointCount(const T_TRACK *track) { return track != nullptr ? GetTrackPointCount(track) : 0; }
inline uint32_t TurnCount(const T_TRACK *track) { return track != nullptr ? GetTrackTurnCount(track) : 0; }
fvector Sub(const fvector &a, const fvector &b);
float Dot(const fvector &a, const fvector &b);

}  // namespace autopilotint
