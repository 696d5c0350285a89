// Warning beeps. Patterns 1 to 4 are tone sequences; 16 and above are the host's message
// beeps of that type; anything else is silent. A beep is recorded with its pattern number
// at once and sounded on the platform's player thread: the caller never waits for it.
#pragma once
#include <cstdint>

struct T_BEEP_TONE {
    uint32_t hz;
    uint32_t ms;
};

constexpr uint32_t BEEP_TONES_MAX = 20;

void PlayBeep(uint32_t pattern);
// The tones of patterns 1 to 4 into tones (BEEP_TONES_MAX entries); their count, 0 otherwise.
uint32_t GetBeepTones(uint32_t pattern, T_BEEP_TONE *tones);
