// Shared inside the track module: vector helpers in the rounding the simulation repeats.
#pragma once
#include <cmath>
#include "geodex/vector.h"
#include "track/track.h"

struct t_object;

namespace trackint {

inline float Length(const fvector &v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Normalised only when longer than 0.
inline fvector Normalized(const fvector &v)
{
    const float l = Length(v);
    return l > 0.0f ? FVectorScale(v, 1.0f / l) : v;
}

inline float SquaredDistance(const fvector &a, const fvector &b)
{
    const fvector d = FVectorSub(a, b);
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The horizontal cross term of two directions: positive when b turns clockwise from a.
inline float HorizontalCross(const fvector &a, const fvector &b)
{
    return b.x * a.y - b.y * a.x;
}

inline const char *NameOf(const STRING &name)
{
    return name.text != nullptr ? name.text : "";
}

// f(point) for every point of the track, in order.
template <typename F>
void ForEachPoint(T_TRACK *track, F f)
{
    const uint32_t count = GetTrackPointCount(track);
    for (uint32_t i = 0; i < count; i++) {
        f(GetTrackPoint(track, i));
    }
}

// Scene objects in world space: a frozen (static) object's vertices are in world space and
// its matrix is its world placement; another's vertices are local to its absolute matrix.
fvector ObjectWorldVertex(t_object *object, uint32_t index);
fvector ObjectWorldPosition(t_object *object);

constexpr float kOneDegree = 0.017453292f;       // rad
constexpr float kPi = 3.14159265358979f;

}  // namespace trackint
