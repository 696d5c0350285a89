// Fixed-point angles (1/4096 of a turn: 1024 a right angle, 2048 a half turn), powers
// of two and the random generator. The arctangent tables are built by InitGeodex.
#pragma once
#include <cstdint>

// ---- random numbers: the sequence of the C run-time generator -------------------------
// A stream record is owned by its user (the simulation keeps one in its world and saves
// it with its state); the plain functions draw from the calling thread's own stream.

struct T_RANDOM_STREAM {
    uint32_t state = 1;                       // seed 1 gives 41, 18467, 6334, ...
};

void SeedRandomStream(T_RANDOM_STREAM *stream, uint32_t seed);
int32_t GetRandomStream(T_RANDOM_STREAM *stream);                 // 0..32767
float RandomStreamUnit(T_RANDOM_STREAM *stream);                  // as RandomUnit
float RandomStreamRange(T_RANDOM_STREAM *stream, float a, float b);  // as RandomRange

void SeedRandom(uint32_t seed);               // the calling thread's state only
int32_t GetRandom();                          // 0..32767
float RandomUnit();                           // GetRandom() x 3.0520372e-5; may exceed 1.0 by 0.00006
float RandomRange(float a, float b);          // a + (b - a) x GetRandom() / 32767

// ---- fixed point ------------------------------------------------------------------

int32_t FixedATan(int32_t r);                 // arctangent of r/4096
int32_t FixedATan2(int32_t y, int32_t x);
int32_t FixedCos(int32_t a);                  // cos x 4096, truncated
uint32_t RoundToPowerOf2(int32_t n);          // n > 0: largest power of two <= n; n <= 0: ~0 << ceil(log2 -n)

void BuildFixedTables();                      // InitGeodex calls it
