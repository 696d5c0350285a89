// The reverb: a stereo feedback delay network of four lines. Their lengths follow the
// room size and the delay; feedback and reverb time set how fast it decays; a one-pole
// low-pass in the loop (reverb filter) and one on the wet output (output filter).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "spu/mixing.h"

namespace spu {

namespace {

constexpr uint32_t kLines = 4;
// A power of two, so that a mask can wrap the ring positions. The longest line the setters allow
// is 49151 of delay, 21626 of room (100 m at the ratio 1.682) and 114 of spread and offset: about
// 70890 frames, well inside 131072.
constexpr uint32_t kLineSize = 1u << 17;          // frames; above the longest line
constexpr float kSpeedOfSound = 343.0f;           // m/s
// Steps of about the fourth root of two, which spread the four room paths over less than an
// octave.
constexpr float kRatios[kLines] = {1.0f, 1.189f, 1.414f, 1.682f};
constexpr uint32_t kSpread[kLines] = {0, 37, 71, 113};   // keeps the lengths apart

// {depth left, depth right, delay, feedback, time, room, reverb filter, output filter}
struct Preset {
    int16_t left, right;
    uint32_t delay, feedback, time, room, reverbfilter, outputfilter;
};
// The row number is the mode, so row 0 is off and has zero depth and feedback. Depths are
// fractions of 0x3fff, feedback and filters of 0x4000: a feedback of 0x2000 is 0.5.
constexpr Preset kPresets[SPU_REVERB_MODES] = {
    {0, 0, 0, 0, 0, 0, 0x4000, 0x4000},
    {0x1000, 0x1000, 200, 0x2000, 300, 2, 0x3000, 0x3800},          // Closet
    {0x1800, 0x1800, 600, 0x2800, 600, 4, 0x2c00, 0x3400},          // Small Room
    {0x2000, 0x2000, 1200, 0x3000, 900, 6, 0x2800, 0x3000},         // Living Room
    {0x2400, 0x2400, 2400, 0x3000, 1400, 10, 0x2400, 0x3000},       // Garage
    {0x2800, 0x2800, 4000, 0x3400, 2200, 25, 0x2000, 0x2c00},       // Concert Hall
    {0x2c00, 0x2c00, 6000, 0x3800, 4000, 40, 0x1c00, 0x2800},       // Cathedral
    {0x2000, 0x2000, 30000, 0x2800, 3000, 60, 0x2000, 0x3000},      // Canyon
    {0x2400, 0x2400, 9000, 0x3400, 2500, 15, 0x1800, 0x2800},       // Tunnel
    {0x2000, 0x2000, SPU_MAX_REVERB_DELAY, 0x3000, 5000, 5, 0x3800, 0x3c00},   // Long Echo
};

// The settings, the values Derive computes from them (length and gain), and the running signal
// state. All of it is shared by the mixer and the public calls, so it is touched under the unit's
// lock.
struct Reverb {
    T_SPU_REVERB_PARAM param;
    float lines[kLines][kLineSize];
    uint32_t length[kLines];
    float gain[kLines];
    float loop[kLines];             // in-loop filter states
    float out[2];                   // output filter states
    uint32_t pos;
};

// Static storage: the lines alone take 2 MB, and they start out as zeros.
Reverb &TheReverb() {
    static Reverb reverb;
    return reverb;
}

void LoadPreset(T_SPU_REVERB_PARAM &p, uint32_t mode) {
    const Preset &r = kPresets[mode];
    p.mode = mode;
    p.leftdepth = r.left;
    p.rightdepth = r.right;
    p.delay = r.delay;
    p.feedback = r.feedback;
    p.time = r.time;
    p.roomsize = r.room;
    p.reverbfilter = r.reverbfilter;
    p.outputfilter = r.outputfilter;
}

// Has to run after each change to the parameters, since the mixing loop reads only length and gain
// for the timing and decay. Preset 1, with a delay of 200 and a room of 2 m (257 frames), gives
// lines of 458 to 746 frames.
void Derive(Reverb &r) {
    const T_SPU_REVERB_PARAM &p = r.param;
    const float room = float(p.roomsize) * float(SPU_RATE) / kSpeedOfSound;
    const float feedback = float(p.feedback) / 16384.0f;
    for (uint32_t i = 0; i < kLines; ++i) {
        const float length = float(p.delay) + room * kRatios[i] + float(kSpread[i]) + 1.0f;
        r.length[i] = std::clamp<uint32_t>(uint32_t(length), 1, kLineSize - 1);
        // -60 dB after the reverb time, never above the feedback, never unstable.
        const float seconds = std::max(float(p.time), 1.0f) / 1000.0f;
        const float decay = std::pow(10.0f, -3.0f * float(r.length[i]) / (seconds * float(SPU_RATE)));
        r.gain[i] = std::min({decay, feedback, 0.98f});
    }
}

}  // namespace


// Takes no lock itself, unlike the public calls below. Derive comes last because it works from the
// preset just loaded.
void ResetReverb() {
    Reverb &r = TheReverb();
    std::memset(r.lines, 0, sizeof(r.lines));
    std::fill(std::begin(r.loop), std::end(r.loop), 0.0f);
    r.out[0] = r.out[1] = 0.0f;
    r.pos = 0;
    r.param = {};
    LoadPreset(r.param, 0);
    Derive(r);
}

void ReverbProcess(const float *sendleft, const float *sendright, float *left, float *right, uint32_t frames) {
    Reverb &r = TheReverb();
    const T_SPU_REVERB_PARAM &p = r.param;
    // Off leaves the mix dry and the lines frozen; choosing a mode clears them, so no old signal
    // comes back.
    if (p.mode == 0) {
        return;
    }
    // 0x4000 becomes 1.0, where the filter passes its input unchanged; smaller values darken the
    // sound.
    const float loopk = float(std::min<uint32_t>(p.reverbfilter, 0x4000)) / 16384.0f;
    const float outk = float(std::min<uint32_t>(p.outputfilter, 0x4000)) / 16384.0f;
    const float dl = float(std::clamp<int32_t>(p.leftdepth, 0, SPU_FULL_VOLUME)) / float(SPU_FULL_VOLUME);
    const float dr = float(std::clamp<int32_t>(p.rightdepth, 0, SPU_FULL_VOLUME)) / float(SPU_FULL_VOLUME);
    constexpr uint32_t mask = kLineSize - 1;
    for (uint32_t i = 0; i < frames; ++i) {
        float o[kLines];
        for (uint32_t k = 0; k < kLines; ++k) {
            // Reads the sample written length frames ago. The unsigned subtraction may wrap:
            // position 0 less 458 masks to 130614. A length of at least 1 keeps the read off the
            // slot that this frame has yet to write.
            const float x = r.lines[k][(r.pos - r.length[k]) & mask];
            r.loop[k] += (x - r.loop[k]) * loopk;
            o[k] = r.loop[k];
        }
        // A Hadamard mix keeps the loop lossless before the gains.
        const float h[kLines] = {0.5f * (o[0] + o[1] + o[2] + o[3]), 0.5f * (o[0] - o[1] + o[2] - o[3]),
                                 0.5f * (o[0] + o[1] - o[2] - o[3]), 0.5f * (o[0] - o[1] - o[2] + o[3])};
        const float in[2] = {sendleft[i], sendright[i]};
        for (uint32_t k = 0; k < kLines; ++k) {
            r.lines[k][r.pos & mask] = in[k & 1] + r.gain[k] * h[k];
        }
        // The wet output takes the same pairs of lines, so a sound on one side reaches the other
        // only once it has been through the mix.
        r.out[0] += (o[0] + o[2] - r.out[0]) * outk;
        r.out[1] += (o[1] + o[3] - r.out[1]) * outk;
        left[i] += r.out[0] * dl;
        right[i] += r.out[1] * dr;
        r.pos++;
    }
}

}  // namespace spu

void SpuGetReverbModeParam(T_SPU_REVERB_PARAM *record) {
    if (record == nullptr) {
        return;
    }
    std::lock_guard guard(spu::TheUnit().lock);
    *record = spu::TheReverb().param;
    record->mask = 0xFF;
}

// Takes the masked fields only, each clamped to its range, then derives the lengths and gains
// once. Other fields keep their values.
void SpuSetReverbModeParam(const T_SPU_REVERB_PARAM *record) {
    if (record == nullptr) {
        return;
    }
    std::lock_guard guard(spu::TheUnit().lock);
    T_SPU_REVERB_PARAM &p = spu::TheReverb().param;
    const uint32_t m = record->mask;
    if (m & SPU_REV_MODE) {
        // An unknown mode falls back to the last preset: 12 becomes 9.
        const uint32_t mode = std::min(record->mode, SPU_REVERB_MODES - 1);
        spu::LoadPreset(p, mode);
        // Locks again inside this call, which works only because the unit's lock is recursive.
        SpuClearReverbWorkArea(mode);
    }
    if (m & SPU_REV_LEFT_DEPTH) {
        p.leftdepth = int16_t(std::clamp<int32_t>(record->leftdepth, 0, SPU_FULL_VOLUME));
    }
    if (m & SPU_REV_RIGHT_DEPTH) {
        p.rightdepth = int16_t(std::clamp<int32_t>(record->rightdepth, 0, SPU_FULL_VOLUME));
    }
    if (m & SPU_REV_DELAY) {
        p.delay = std::min(record->delay, SPU_MAX_REVERB_DELAY);
    }
    if (m & SPU_REV_FEEDBACK) {
        // Up to 1.0 is stored and reported back; Derive holds the gain in use to 0.98.
        p.feedback = std::min<uint32_t>(record->feedback, 0x4000);
        p.time = std::min<uint32_t>(record->time, 60000);
    }
    if (m & SPU_REV_ROOM) {
        p.roomsize = std::min<uint32_t>(record->roomsize, 100);
    }
    if (m & SPU_REV_REVERB_FILTER) {
        p.reverbfilter = std::min<uint32_t>(record->reverbfilter, 0x4000);
    }
    if (m & SPU_REV_OUTPUT_FILTER) {
        p.outputfilter = std::min<uint32_t>(record->outputfilter, 0x4000);
    }
    p.mask = 0;
    spu::Derive(spu::TheReverb());
}

void SpuClearReverbWorkArea(uint32_t mode) {
    (void)mode;   // one work area serves every mode
    std::lock_guard guard(spu::TheUnit().lock);
    // Parameters, lengths and gains stay, so the reverb goes on from silence with the same
    // settings. The position can stay too, as the whole ring is zero.
    spu::Reverb &r = spu::TheReverb();
    std::memset(r.lines, 0, sizeof(r.lines));
    std::fill(std::begin(r.loop), std::end(r.loop), 0.0f);
    r.out[0] = r.out[1] = 0.0f;
}
