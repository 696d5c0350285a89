// The voices and the block mix.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "spu/mixing.h"

// Plays sampled voices and sums them into interleaved 16-bit stereo blocks. The Spu functions at
// the end change the voices, masks and play list held in one shared unit under its lock, then
// Publish copies that state to the globals below for readers. MixBlock walks the play list, and
// MixVoice adds each voice to the block's sums and the reverb sends, through MixPlain when the
// voice has no effect of its own. A voice that runs out, fades to silence or finishes its release
// is taken off through StopVoice, as are stolen and cut voices.
T_SPU_BASE _SpuBase;
_SpuVoice VoiceTab[SPU_VOICES];
T_SPU_PLAYLIST PlayList;
// One bit per voice, bit n for voice n, as in the two masks that follow, so SPU_VOICES can't grow
// past 32 without wider masks.
uint32_t PlayMask;
uint32_t KeyOnMask;
uint32_t KeyOffMask;

namespace spu {

namespace {

constexpr float kFull = float(SPU_FULL_VOLUME);

int32_t ClampVolume(int32_t v) { return std::clamp<int32_t>(v, -SPU_FULL_VOLUME, SPU_FULL_VOLUME); }

// Closes the gap in place and keeps the order of the remaining voices. A voice that isn't listed
// leaves the list as it was.
void RemoveFromPlayList(Unit &u, uint32_t voice) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < u.playlist.count; ++i) {
        if (u.playlist.voice[i] != voice) {
            u.playlist.voice[kept++] = u.playlist.voice[i];
        }
    }
    u.playlist.count = kept;
}

float FrameSample(const _SpuVoice &v, uint64_t frame, uint32_t channel) {
    const uint8_t *p = v.data + frame * v.bytesperframe;
    if (v.bits == 8) {
        // 8-bit data is unsigned with silence at 128, so it is centred and scaled to the 16-bit
        // range: 0 becomes -32768, 128 becomes 0, 255 becomes 32512.
        return float((int32_t(p[channel]) - 128) * 256);
    }
    p += channel * 2;
    // The sample is put together from single bytes, low byte first, so the data needs no alignment
    // and the host's byte order doesn't matter.
    return float(int16_t(uint16_t(p[0] | (p[1] << 8))));
}

// Reads the same values as FrameSample, but with the format fixed at compile time so that the hot
// loop doesn't test it for each sample.
template <uint32_t Bits, uint32_t Channels>
inline float SampleOf(const uint8_t *data, uint64_t frame, uint32_t channel) {
    const uint8_t *p = data + frame * Channels * (Bits / 8) + channel * (Bits / 8);
    if constexpr (Bits == 8) {
        return float((int32_t(p[0]) - 128) * 256);
    } else {
        return float(int16_t(uint16_t(p[0] | (p[1] << 8))));
    }
}

// A voice without effects of its own, one form of data: the mixer's hot loop. False when
// the voice reached its end (and stopped).
template <uint32_t Bits, uint32_t Channels>
bool MixPlain(_SpuVoice &v, float lgain, float rgain, float send, float *left, float *right, float *sendleft,
              float *sendright) {
    const uint64_t frames = v.size / v.bytesperframe;
    const bool loop = (v.flags & SFXF_LOOP) != 0;
    const uint32_t step = uint32_t(v.pitch) * 16;
    constexpr uint32_t second = Channels == 2 ? 1 : 0;
    // The cursor lives in locals during the loop and is written back after it, on the early break
    // too. MixVoice's general loop uses the same fields, so a voice whose flags change between
    // blocks carries on from the same place.
    uint64_t frame = v.frame;
    uint32_t frac = v.frac;
    uint64_t played = v.played;
    bool ended = false;
    for (uint32_t i = 0; i < SPU_BLOCK_FRAMES; ++i) {
        // The last frame blends towards frame 0 when looping, and otherwise towards itself, so
        // nothing past the data is read.
        const uint64_t next = frame + 1 < frames ? frame + 1 : (loop ? 0 : frame);
        const float t = float(frac) * (1.0f / 65536.0f);
        const float a0 = SampleOf<Bits, Channels>(v.data, frame, 0);
        const float b0 = SampleOf<Bits, Channels>(v.data, next, 0);
        const float s0 = a0 + (b0 - a0) * t;
        float s1 = s0;
        if constexpr (Channels == 2) {
            const float a1 = SampleOf<Bits, Channels>(v.data, frame, second);
            const float b1 = SampleOf<Bits, Channels>(v.data, next, second);
            s1 = a1 + (b1 - a1) * t;
        }
        const float l = s0 * lgain;
        const float r = s1 * rgain;
        left[i] += l;
        right[i] += r;
        if (send > 0.0f) {
            sendleft[i] += l * send;
            sendright[i] += r * send;
        }
        frac += step;
        // The whole part of the 16.16 position moves the frame and the fraction stays behind. With
        // pitch 6144 the step is 98304, or 1.5 frames: from fraction 0 the first step moves one
        // frame and leaves 32768, the second moves two and leaves 0.
        frame += frac >> 16;
        played += frac >> 16;
        frac &= 0xFFFF;
        if (frame >= frames) {
            if (loop) {
                // A remainder rather than a reset to 0, because one step can cover up to 15 whole
                // frames and must keep its overshoot, even across several turns of a very short
                // loop.
                frame %= frames;
            } else {
                frame = frames;
                ended = true;
                break;
            }
        }
    }
    v.frame = frame;
    v.frac = frac;
    v.played = played;
    v.current = v.start + v.frame * v.bytesperframe;
    return !ended;
}

// Adds one block of a voice to the sums. Gains and most effect settings are worked out once, ahead
// of the loop, so they hold for the whole block. The effects run in a fixed order: envelope, FIR,
// IIR, delay, fade, then the voice's volume and the reverb send.
void MixVoice(Unit &u, uint32_t index, float *left, float *right, float *sendleft, float *sendright) {
    _SpuVoice &v = u.voices[index];
    T_SPU_EFFECT_STATE &fx = u.effects[index];
    // With all SFXF_FRAME bits set the voice waits out its count of blocks. It stays active and
    // listed, but its cursor doesn't move.
    if ((v.flags & SFXF_FRAME) == SFXF_FRAME && fx.frameblocks > 0) {
        fx.frameblocks--;
        return;
    }
    // SpuKeyOn refuses a zero bytesperframe and data shorter than one frame, so this division is
    // defined and gives at least 1.
    const uint64_t frames = v.size / v.bytesperframe;
    const bool loop = (v.flags & SFXF_LOOP) != 0;
    const uint32_t step = uint32_t(v.pitch) * 16;   // 16.16 frames per output frame
    const float lgain = float(v.lvol) / kFull;
    const float rgain = float(v.rvol) / kFull;
    // A releasing voice keeps its envelope even if its flags are replaced meanwhile, since
    // otherwise the release would never count down to its end.
    const bool adsr = (v.flags & (1u << SFX_ADSR)) != 0 || v.releasing;
    const bool fir = (v.flags & (1u << SFX_FIR)) != 0;
    const bool iir = (v.flags & (1u << SFX_IIR)) != 0;
    // The delay line runs only when the delay bit is the sole one set among the SFXF_FRAME bits;
    // the full set means the delayed start above.
    const bool delay = (v.flags & SFXF_FRAME) == (1u << SFX_DELAY);
    const bool fade = (v.flags & (1u << SFX_FADE)) != 0;
    const bool plain = !(adsr || fir || iir || delay || fade);
    float send = 0.0f;
    for (uint32_t e : {SFX_BINAURAL_REVERB, SFX_RELATIVE_REVERB, SFX_INDEPENDENT_REVERB}) {
        if (v.flags & (1u << e)) {
            // The reverbs share one send, so the loudest setting among those switched on wins; the
            // levels aren't added.
            send = std::max(send, float(std::clamp(v.params[e][1], 0, int32_t(SPU_FULL_VOLUME))) / kFull);
        }
    }
    if (plain) {
        using Mixer = bool (*)(_SpuVoice &, float, float, float, float *, float *, float *, float *);
        // Picked once per block by sample width, then channel count. SpuKeyOn lets in only 8 or 16
        // bits and 1 or 2 channels, so the two tests cover each case.
        const Mixer mixers[2][2] = {{MixPlain<8, 1>, MixPlain<8, 2>}, {MixPlain<16, 1>, MixPlain<16, 2>}};
        if (!mixers[v.bits == 16][v.channels == 2](v, lgain, rgain, send, left, right, sendleft, sendright)) {
            StopVoice(u, index, true, false);
        }
        return;
    }
    // The share of the new sample that enters the low-pass: 0 gives 1.0 and passes the sound
    // unchanged, 12288 gives 0.25, and 16384 gives 0, which freezes the filter at its last value.
    const float iirk = 1.0f - float(std::clamp(v.params[SFX_IIR][1], 0, 16384)) / 16384.0f;
    // Capped one below the ring's length, so that the read position computed later stays inside it
    // and never wraps onto the frame just written.
    const uint32_t dl = std::min<uint32_t>(uint32_t(std::max(v.params[SFX_DELAY][5], 0)), SPU_DELAY_FRAMES - 1);
    const uint32_t dr = std::min<uint32_t>(uint32_t(std::max(v.params[SFX_DELAY][6], 0)), SPU_DELAY_FRAMES - 1);
    const uint32_t taps = std::min<uint32_t>(uint32_t(std::max(v.params[SFX_FIR][1], 0)), SPU_FIR_TAPS);
    const float fadetarget[2] = {float(ClampVolume(v.params[SFX_FADE][1])) / kFull,
                                 float(ClampVolume(v.params[SFX_FADE][2])) / kFull};
    // Largest change of the fade gain per output frame: a setting of 4 gives 0.25, so full to
    // nothing takes four frames. Zero or less gives 1.0, which also avoids the division by zero.
    const float fadestep = v.params[SFX_FADE][3] > 0 ? 1.0f / float(v.params[SFX_FADE][3]) : 1.0f;
    // Autostop frees the voice once it is silent for good: faded to nothing, or its
    // envelope come down to a sustain of nothing.
    const bool autostop = (v.flags & (1u << SFX_AUTOSTOP)) != 0;
    const bool sustain0 = v.params[SFX_ADSR][3] <= 0;
    const uint64_t attackdecay = uint64_t(std::max(v.params[SFX_ADSR][1], 0)) + uint64_t(std::max(v.params[SFX_ADSR][2], 0));
    const uint64_t release = uint64_t(std::max(v.params[SFX_ADSR][4], 1));
    bool released = false;
    bool silent = false;

    for (uint32_t i = 0; i < SPU_BLOCK_FRAMES; ++i) {
        const uint64_t next = v.frame + 1 < frames ? v.frame + 1 : (loop ? 0 : v.frame);
        const float t = float(v.frac) * (1.0f / 65536.0f);
        float s[2];
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t ch = v.channels == 2 ? c : 0;
            const float a = FrameSample(v, v.frame, ch);
            s[c] = v.frac == 0 ? a : a + (FrameSample(v, next, ch) - a) * t;
        }
        if (adsr) {
            float g;
            if (v.releasing) {
                // Falls in a straight line from the level captured at key-off. With a release of 4
                // the factors are 1, 0.75, 0.5 and 0.25, and the fourth frame sets released.
                g = fx.releaselevel * (1.0f - float(fx.released) / float(release));
                released = ++fx.released >= release;
            } else {
                g = Envelope(v, fx.envelope++);
                silent = silent || (autostop && sustain0 && fx.envelope >= attackdecay);
            }
            s[0] *= g;
            s[1] *= g;
        }
        if (fir) {
            // Shifts the history back one frame so that the newest sits at index 0. The regions
            // overlap, hence memmove. The whole history moves even when fewer taps are in use.
            std::memmove(&fx.fir[1][0], &fx.fir[0][0], sizeof(float) * 2 * (SPU_FIR_TAPS - 1));
            fx.fir[0][0] = s[0];
            fx.fir[0][1] = s[1];
            float acc[2] = {0.0f, 0.0f};
            for (uint32_t k = 0; k < taps; ++k) {
                // Weights are fixed point with 16384 as 1.0. With no taps the sum stays 0 and the
                // voice is silent.
                const float w = float(v.params[SFX_FIR][2 + k]) / 16384.0f;
                acc[0] += fx.fir[k][0] * w;
                acc[1] += fx.fir[k][1] * w;
            }
            s[0] = acc[0];
            s[1] = acc[1];
        }
        if (iir) {
            for (uint32_t c = 0; c < 2; ++c) {
                fx.iir[c] += (s[c] - fx.iir[c]) * iirk;
                s[c] = fx.iir[c];
            }
        }
        if (delay) {
            const uint32_t pos = fx.delaypos;
            // Written before it is read, so a delay of 0 returns the current frame. The delayed
            // sound replaces the direct one, and left and right may lag by different amounts.
            fx.delay[0][pos] = s[0];
            fx.delay[1][pos] = s[1];
            s[0] = fx.delay[0][(pos + SPU_DELAY_FRAMES - dl) % SPU_DELAY_FRAMES];
            s[1] = fx.delay[1][(pos + SPU_DELAY_FRAMES - dr) % SPU_DELAY_FRAMES];
            fx.delaypos = (pos + 1) % SPU_DELAY_FRAMES;
        }
        if (fade) {
            for (uint32_t c = 0; c < 2; ++c) {
                const float d = fadetarget[c] - fx.fade[c];
                // Each side moves towards its target by at most one step and lands on it exactly,
                // which is what lets the autostop test below compare with 0.
                fx.fade[c] += std::clamp(d, -fadestep, fadestep);
                s[c] *= fx.fade[c];
            }
            silent = silent || (autostop && fadetarget[0] == 0.0f && fadetarget[1] == 0.0f && fx.fade[0] == 0.0f &&
                                fx.fade[1] == 0.0f);
        }
        const float l = s[0] * lgain;
        const float r = s[1] * rgain;
        left[i] += l;
        right[i] += r;
        if (send > 0.0f) {
            sendleft[i] += l * send;
            sendright[i] += r * send;
        }
        v.frac += step;
        v.frame += v.frac >> 16;
        v.played += v.frac >> 16;
        v.frac &= 0xFFFF;
        bool end = released || silent;
        if (v.frame >= frames) {
            if (loop) {
                v.frame %= frames;
            } else {
                v.frame = frames;
                end = true;
            }
        }
        if (end) {
            v.current = v.start + v.frame * v.bytesperframe;
            // The cursor is stored first, because StopVoice frees the voice and may call the
            // owner's hook. Leaving at once keeps the rest of the block from sounding a freed
            // voice.
            StopVoice(u, index, true, false);
            return;
        }
    }
    v.current = v.start + v.frame * v.bytesperframe;
}

// Sums for the block in progress, cleared by each MixBlock. They are shared, so two blocks can't
// be mixed at the same time.
float gLeft[SPU_BLOCK_FRAMES];
float gRight[SPU_BLOCK_FRAMES];
float gSendLeft[SPU_BLOCK_FRAMES];
float gSendRight[SPU_BLOCK_FRAMES];

}  // namespace

// The voice stops: off every list, its owner told (natural end or theft).
void StopVoice(Unit &u, uint32_t voice, bool tell, bool stolen) {
    _SpuVoice &v = u.voices[voice];
    v.releasing = 0;
    if (!v.active) {
        return;
    }
    void *owner = v.owner;
    v.active = 0;
    v.owner = nullptr;
    RemoveFromPlayList(u, voice);
    u.playmask &= ~(1u << voice);
    u.keyonmask &= ~(1u << voice);
    u.keyoffmask |= 1u << voice;
    if (tell && u.endhook != nullptr) {
        u.endhook(voice, owner, stolen);
    }
}

// The envelope's gain at a frame: attack to full, decay to sustain, then held.
float Envelope(const _SpuVoice &v, uint64_t t) {
    const int32_t *p = v.params[SFX_ADSR];
    const uint64_t attack = uint64_t(std::max(p[1], 0));
    const uint64_t decay = uint64_t(std::max(p[2], 0));
    const float sustain = float(std::clamp(p[3], 0, int32_t(SPU_FULL_VOLUME))) / kFull;
    if (t < attack) {
        return float(t) / float(attack);
    }
    if (t < attack + decay) {
        return 1.0f - (1.0f - sustain) * float(t - attack) / float(decay);
    }
    return sustain;
}

Unit &TheUnit() {
    static Unit unit;
    return unit;
}

// Copies one way, from the unit outwards: a write to VoiceTab or the masks doesn't reach the mixer
// and is lost at the next call. Functions that change the unit call this before they give up the
// lock.
void Publish() {
    Unit &u = TheUnit();
    std::memcpy(VoiceTab, u.voices, sizeof(VoiceTab));
    PlayList = u.playlist;
    PlayMask = u.playmask;
    KeyOnMask = u.keyonmask;
    KeyOffMask = u.keyoffmask;
    _SpuBase.voices = VoiceTab;
    _SpuBase.compressormode = CompressorIsFlat() ? 0 : 1;
}

// Takes no lock itself, though it changes the same state as the functions below, so the caller has
// to hold it. The block hook runs first, which lets its changes to voices count in this very
// block.
void MixBlock(int16_t *out) {
    Unit &u = TheUnit();
    if (u.blockhook != nullptr) {
        u.blockhook();
    }
    std::fill(std::begin(gLeft), std::end(gLeft), 0.0f);
    std::fill(std::begin(gRight), std::end(gRight), 0.0f);
    std::fill(std::begin(gSendLeft), std::end(gSendLeft), 0.0f);
    std::fill(std::begin(gSendRight), std::end(gSendRight), 0.0f);
    // A copy: a voice that ends leaves the list while it is walked.
    const T_SPU_PLAYLIST playing = u.playlist;
    for (uint32_t i = 0; i < playing.count; ++i) {
        MixVoice(u, playing.voice[i], gLeft, gRight, gSendLeft, gSendRight);
    }
    // Must follow the voice loop, since the sends are complete only then, and precede the master
    // volume, which is applied to the sums afterwards.
    ReverbProcess(gSendLeft, gSendRight, gLeft, gRight, SPU_BLOCK_FRAMES);
    const float gl = float(_SpuBase.mastervolume[0]) * float(_SpuBase.secondvolume[0]) / (kFull * kFull);
    const float gr = float(_SpuBase.mastervolume[1]) * float(_SpuBase.secondvolume[1]) / (kFull * kFull);
    const bool flat = CompressorIsFlat();
    uint32_t satl = 0;
    uint32_t satr = 0;
    for (uint32_t i = 0; i < SPU_BLOCK_FRAMES; ++i) {
        float l = gLeft[i] * gl;
        float r = gRight[i] * gr;
        // Mode 1 sends the average of both sides to each, mode 2 swaps them, and other values
        // leave them alone.
        if (_SpuBase.outputmode == 1) {
            l = r = 0.5f * (l + r);
        } else if (_SpuBase.outputmode == 2) {
            std::swap(l, r);
        }
        if (!flat) {
            // Compress measures against a full scale of 1.0, hence the scaling there and back.
            l = Compress(l / 32768.0f) * 32768.0f;
            r = Compress(r / 32768.0f) * 32768.0f;
        }
        const long li = std::lround(l);
        const long ri = std::lround(r);
        satl |= li > 32767 || li < -32768 ? 1u : 0u;
        satr |= ri > 32767 || ri < -32768 ? 1u : 0u;
        // Without the clamp the narrowing would wrap: 40000 would come out as -25536, a loud
        // click.
        out[2 * i] = int16_t(std::clamp<long>(li, -32768, 32767));
        out[2 * i + 1] = int16_t(std::clamp<long>(ri, -32768, 32767));
    }
    std::memcpy(_SpuBase.buffer, out, SPU_BLOCK_BYTES);
    _SpuBase.buffersize = SPU_BLOCK_BYTES;
    // The meter exchanges them with 0 on another thread.
    std::atomic_ref<uint32_t>(_SpuBase.leftsaturated).fetch_or(satl);
    std::atomic_ref<uint32_t>(_SpuBase.rightsaturated).fetch_or(satr);
    _SpuBase.blocks++;
    Publish();
}

}  // namespace spu

using spu::TheUnit;

void SpuLock() { TheUnit().lock.lock(); }
void SpuUnlock() { TheUnit().lock.unlock(); }

void SetSpuVoiceEndHook(t_SpuVoiceEnd hook) {
    std::lock_guard guard(TheUnit().lock);
    TheUnit().endhook = hook;
}

void SetSpuBlockHook(t_SpuBlockHook hook) {
    std::lock_guard guard(TheUnit().lock);
    TheUnit().blockhook = hook;
}

// Starts a voice in the lowest free slot, or steals one, and returns its index, or -1 if the key
// is unusable or nothing may be stolen.
int32_t SpuKeyOn(const T_SPU_KEYON &key) {
    if (key.data == nullptr || key.bytesperframe == 0 || key.size < key.bytesperframe ||
        (key.channels != 1 && key.channels != 2) || (key.bits != 8 && key.bits != 16)) {
        return -1;
    }
    spu::Unit &u = TheUnit();
    std::lock_guard guard(u.lock);
    int32_t chosen = -1;
    for (uint32_t i = 0; i < SPU_VOICES && chosen < 0; ++i) {
        if (!u.voices[i].active) {
            chosen = int32_t(i);
        }
    }
    const bool stealing = chosen < 0;
    if (stealing) {
        for (uint32_t i = 0; i < SPU_VOICES; ++i) {
            const _SpuVoice &v = u.voices[i];
            // Only a strictly lower priority can be stolen, the lowest first and the lower index
            // on a tie. With voices at 5, 3 and 3, a key of priority 4 takes index 1, while a key
            // of priority 3 gets -1.
            if (v.priority < key.priority && (chosen < 0 || v.priority < u.voices[chosen].priority)) {
                chosen = int32_t(i);
            }
        }
        if (chosen < 0) {
            return -1;
        }
        spu::StopVoice(u, uint32_t(chosen), true, true);
    }
    _SpuVoice &v = u.voices[chosen];
    // Wipes what the last sound left, so without key.params the effect settings are all 0.
    v = {};
    v.data = key.data;
    v.size = key.size;
    v.bytesperframe = key.bytesperframe;
    v.channels = key.channels;
    v.bits = key.bits;
    v.lvol = int16_t(spu::ClampVolume(key.lvol));
    v.rvol = int16_t(spu::ClampVolume(key.rvol));
    v.pitch = key.pitch;
    v.priority = key.priority;
    v.flags = key.flags;
    v.owner = key.owner;
    if (key.params != nullptr) {
        std::memcpy(v.params, key.params, sizeof(v.params));
    }
    v.active = 1;
    T_SPU_EFFECT_STATE &fx = u.effects[chosen];
    std::memset(&fx, 0, sizeof(fx));
    fx.fade[0] = fx.fade[1] = 1.0f;
    // Read after the parameters are copied, and only here: changing this parameter later doesn't
    // alter a wait already begun.
    fx.frameblocks = uint32_t(std::max(v.params[SFX_FRAME][1], 0));
    u.playlist.voice[u.playlist.count++] = uint8_t(chosen);
    u.playmask |= 1u << chosen;
    u.keyonmask |= 1u << chosen;
    // A stolen voice keeps its key-off bit: the old owner learns it was stopped.
    if (!stealing) {
        u.keyoffmask &= ~(1u << chosen);
    }
    spu::Publish();
    return chosen;
}

// Returns true if a release began. The voice then stays active and listed until MixVoice ends it
// and calls the hook. Otherwise it is cut at once without the hook, which also happens on a second
// key-off during the release.
bool SpuKeyOff(uint32_t voice) {
    if (voice >= SPU_VOICES) {
        return false;
    }
    spu::Unit &u = TheUnit();
    std::lock_guard guard(u.lock);
    _SpuVoice &v = u.voices[voice];
    const bool release = v.active && !v.releasing && (v.flags & (1u << SFX_ADSR)) && v.params[SFX_ADSR][4] > 0;
    if (release) {
        T_SPU_EFFECT_STATE &fx = u.effects[voice];
        // Starting from the envelope's present gain avoids a jump when the key is let go during
        // attack or decay.
        fx.releaselevel = spu::Envelope(v, fx.envelope);
        fx.released = 0;
        v.releasing = 1;
        u.keyonmask &= ~(1u << voice);
        u.keyoffmask |= 1u << voice;
    } else {
        spu::StopVoice(u, voice, false, false);
    }
    spu::Publish();
    return release;
}

void SpuStopVoice(uint32_t voice) {
    if (voice >= SPU_VOICES) {
        return;
    }
    std::lock_guard guard(TheUnit().lock);
    spu::StopVoice(TheUnit(), voice, false, false);
    spu::Publish();
}

void SpuSetVoiceAttr(uint32_t voice, uint32_t attribute, int32_t value) {
    if (voice >= SPU_VOICES) {
        return;
    }
    std::lock_guard guard(TheUnit().lock);
    _SpuVoice &v = TheUnit().voices[voice];
    if (attribute == 0) {
        v.lvol = int16_t(spu::ClampVolume(value));
    } else if (attribute == 1) {
        v.rvol = int16_t(spu::ClampVolume(value));
    } else if (attribute == 2) {
        // A pitch of 0 is allowed and holds the voice on its current position, so it won't reach
        // the end of its data by itself.
        v.pitch = uint16_t(std::clamp(value, 0, 0xFFFF));
    }
    spu::Publish();
}

void SpuSetVoiceParam(uint32_t voice, uint32_t effect, uint32_t parameter, int32_t value) {
    if (voice >= SPU_VOICES || effect >= SPU_EFFECTS || parameter >= SPU_EFFECT_PARAMS) {
        return;
    }
    std::lock_guard guard(TheUnit().lock);
    TheUnit().voices[voice].params[effect][parameter] = value;
    spu::Publish();
}

void SpuSetVoiceFlags(uint32_t voice, uint32_t flags) {
    if (voice >= SPU_VOICES) {
        return;
    }
    std::lock_guard guard(TheUnit().lock);
    // Replaces the whole word, so the caller must pass the bits it wants to keep as well.
    TheUnit().voices[voice].flags = flags;
    spu::Publish();
}

uint32_t SpuPlayingCount() {
    std::lock_guard guard(TheUnit().lock);
    // Counts voices in release and those still waiting for their delayed start too, as both stay
    // on the list.
    return TheUnit().playlist.count;
}

// Points at the mixer's own voice, not the published copy, and takes no lock: hold SpuLock while
// using it. Changes made through it show in VoiceTab only after the next Publish.
_SpuVoice *SpuWorkingVoice(uint32_t voice) { return voice < SPU_VOICES ? &TheUnit().voices[voice] : nullptr; }
