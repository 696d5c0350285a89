// The place on the globe of the position window, as texts and as a point of the map.
#include <cstdio>

#include "plugins/skyforge/skyforgewindows.h"

namespace {

constexpr double kDegrees = 57.2957763671875;   // per radian, as the texts have always used
constexpr double kPi = 3.14159265358979323846;

}  // namespace

void FormatLatLong(T_WORLD_TOOL *tool, double heading, double pitch)
{
    const double latitude = pitch * kDegrees;
    if (latitude >= 0) {
        std::snprintf(tool->latitude, sizeof(tool->latitude), "%3.1f \u00b0 N", latitude);
    } else {
        std::snprintf(tool->latitude, sizeof(tool->latitude), "%3.1f \u00b0 S", -latitude);
    }
    const double l = 180.0 - heading * kDegrees - 24.5;
    if (l >= 0 && l < 180) {
        std::snprintf(tool->longitude, sizeof(tool->longitude), "%3.1f \u00b0 O", l);
    } else {
        std::snprintf(tool->longitude, sizeof(tool->longitude), "%3.1f \u00b0 E", l >= 180 ? 360.0 - l : -l);
    }
}

void PositionMapMarker(double heading, double pitch, int32_t *x, int32_t *y)
{
    *x = int32_t((heading / kPi + 1.0) * 128.0 + 24.0);
    *y = int32_t((0.5 - pitch / kPi) * 128.0);
}
