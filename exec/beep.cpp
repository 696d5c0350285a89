// Warning beeps: the tone sequences of the patterns, played by the platform.
#include "exec/beep.h"

#include <cmath>

#include "platform/beep.h"

// Turns a pattern number into a tone list for the platform. PlayBeep sends 16 and above straight
// on as message beeps. For the rest, GetBeepTones fills the caller's array, and a zero count ends
// the call without sound.
uint32_t GetBeepTones(uint32_t pattern, T_BEEP_TONE *tones)
{
    switch (pattern) {
        case 1:
            tones[0] = {1000, 100};
            return 1;
        case 2:
            for (uint32_t i = 0; i < 20; ++i) {
                // i - 10 in unsigned 32-bit arithmetic: the first ten wrap to near 2^32.
                const double x = static_cast<double>(static_cast<uint32_t>(i - 10u));
                tones[i] = {static_cast<uint32_t>(1000 + static_cast<int32_t>(200.0 * std::sin(x))), 5};
            }
            return 20;
        case 3:
            for (uint32_t i = 0; i < 5; ++i) {
                tones[i] = {i % 2 == 0 ? 900u : 1100u, 20};
            }
            return 5;
        case 4:
            for (uint32_t i = 0; i < 20; ++i) {
                // The step restarts after ten tones: i = 9 gives 1045 Hz and i = 10 is back at
                // 1000, so the rise is heard twice.
                tones[i] = {1000 + (5 * i) % 50, 5};
            }
            return 20;
        default:
            return 0;
    }
}

void PlayBeep(uint32_t pattern)
{
    if (pattern >= 16) {
        platform::PlayMessageBeep(pattern);
        return;
    }
    T_BEEP_TONE tones[BEEP_TONES_MAX];
    const uint32_t count = GetBeepTones(pattern, tones);
    if (count == 0) {
        return;
    }
    platform::BeepTone played[BEEP_TONES_MAX];
    for (uint32_t i = 0; i < count; ++i) {
        played[i] = {tones[i].hz, tones[i].ms};
    }
    platform::PlayBeepTones(pattern, played, count);
}
