// Beeps through the host's audio output (SDL2 audio). A beep is recorded the moment it is
// asked for and sounded later on a player thread of its own, so the caller never waits
// for a tone. With no audio output (SDL_AUDIODRIVER=dummy, ALSOFT_DRIVERS=null while no
// SDL driver is named, or no device that opens) a beep is only recorded; nothing fails.
// Sections: tones, playing, recorder, test seams.
#pragma once
#include <cstdint>

namespace platform {

// ---- tones ---------------------------------------------------------------------------

struct BeepTone {
    uint32_t hz;
    uint32_t ms;
};

constexpr uint32_t BEEP_RATE = 44100;              // samples per second, mono, 16-bit
constexpr uint32_t BEEP_SAMPLES_MAX = BEEP_RATE;   // a sequence is cut at one second

// The sine samples of the tones one after another (the phase runs on across tones, the
// ends fade over 1 ms so that nothing clicks) into out (room samples, may be null). The
// number of samples of the whole sequence, at most BEEP_SAMPLES_MAX.
uint32_t MakeBeepSamples(const BeepTone *tones, uint32_t count, uint32_t rate, int16_t *out, uint32_t room);

// ---- playing ----------------------------------------------------------------------------

// Records the beep as type and queues the tones (at most 20) for the player.
void PlayBeepTones(uint32_t type, const BeepTone *tones, uint32_t count);
// The host's message beep of a type (16 and above): a short chime of two tones.
void PlayMessageBeep(uint32_t type);

// ---- recorder ---------------------------------------------------------------------------

void RecordBeep(uint32_t type);
uint32_t GetBeepCount();
uint32_t GetLastBeep();               // 0 when none
void ClearBeeps();

// ---- test seams -------------------------------------------------------------------------

void HoldBeepPlayer(bool hold);        // a held player takes nothing off its queue
uint32_t GetBeepsPlayed();             // taken off the queue and made into samples
uint32_t GetBeepsSounded();            // of those, the ones an audio device played
void WaitForBeepPlayer();              // until nothing is queued or playing; never while held

}  // namespace platform
