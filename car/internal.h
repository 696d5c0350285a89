// Helpers shared by the car's sources: the dynamics' sub-step, whole numbers from
// unbounded products, the parameters of a script command and the state's byte order.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include "exec/byteorder.h"
#include "exec/lists.h"
#include "exec/script.h"

class cCar;

namespace carint {

float SubStepTime();                 // s; the designed 0.004 before the dynamics start
uint32_t SubSteps();                 // sub-steps per frame

// Truncated towards zero, saturated at the int32 limits; NaN gives 0.
inline int32_t SaturateInt(double v)
{
    if (!(v == v)) {
        return 0;
    }
    if (v >= double(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v <= double(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return int32_t(v);
}

// ---- command parameters ----

uint32_t CountParams(t_sList *params);
cCar *CarOf(t_sList *params);        // the script's user word; null without parameters
// The car of a command line with exactly `count` parameters; else null, logged once per
// line: a line that cannot be read leaves the member's defaults.
cCar *CheckedCar(t_sList *params, const char *keyword, uint32_t count);

// A script of the car's content by its path; null, logged "<caller>: can't open <path>",
// when it is missing. The caller removes it.
t_Script *OpenCarScript(const char *caller, const char *path);

// ---- state bytes ----

inline uint8_t *PutFloat(uint8_t *p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutLe32(p, bits);
    return p + 4;
}
inline const uint8_t *GetFloat(const uint8_t *p, float *v)
{
    const uint32_t bits = Le32(p);
    std::memcpy(v, &bits, 4);
    return p + 4;
}
inline uint8_t *Put32(uint8_t *p, uint32_t v)
{
    PutLe32(p, v);
    return p + 4;
}
inline uint8_t *Put16(uint8_t *p, uint16_t v)
{
    PutLe16(p, v);
    return p + 2;
}

}  // namespace carint
