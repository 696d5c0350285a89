// Samples: loaded whole from their WAV file, keyed on and off on the unit's voices, their
// volumes, pitch and effects changed live.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "exec/log.h"
#include "exec/memory.h"
#include "spusound/wavefile.h"

// A sample is loaded into a record that keeps its frames, format, volumes, pitch and effect
// parameters whether or not it is sounding. Key on hands these settings to the unit and notes the
// voice twice, in the sample's voicetab and in slot 3 + voice of _SoundBase.voices; key off, cut
// and the unit's end hook must keep the two in step. The setters store a value in the record first
// and pass it to the voice only while one is playing. Functions that hold SpuLock call others that
// take it again, so the lock has to nest.
void InitSampleRecord(t_Sample *s) {
    s->lvol = s->rvol = SPU_FULL_VOLUME;
    s->pitch = SPU_NORMAL_PITCH;
    s->priority = 128;
    s->voicetab.voice = NO_VOICE;
    s->voicetab.sample = s;
    for (uint32_t e = 0; e < SPU_EFFECTS; ++e) {
        // Rows of sfx_handler are found by effect number, so their order must follow the effect
        // constants.
        const int32_t fallback = sfx_handler[e][4];
        // Parameters count from 1, so slot 0 is left alone. Slots beyond an effect's own count are
        // set to 0.
        for (uint32_t p = 1; p < SPU_EFFECT_PARAMS; ++p) {
            s->sfx[e][p] = p <= uint32_t(sfx_handler[e][1]) ? fallback : 0;
        }
    }
}

// The record has no frames yet, and KeyOnSample refuses it until data and frame size are filled
// in.
t_Sample *NewSampleRecord() {
    auto *s = static_cast<t_Sample *>(AllocMemC(sizeof(t_Sample)));
    if (s != nullptr) {
        InitSampleRecord(s);
    }
    return s;
}

void SetSampleFormat(t_Sample *s, const T_WAVE_INFO &info) {
    s->channels = uint8_t(info.channels);
    s->bits = uint8_t(info.bits);
    s->bytesperframe = info.bytesperframe;
    s->rate = info.rate;
    // The unit plays 44,100 frames a second times pitch / 0x1000: a file of another rate
    // plays at its own speed.
    s->pitch = uint16_t(std::min<uint64_t>(0xFFFF, (uint64_t(info.rate) * SPU_NORMAL_PITCH + SPU_RATE / 2) / SPU_RATE));
}

void FreeSampleRecord(t_Sample *s) {
    if (s == nullptr) {
        return;
    }
    // The voice has to stop before the frames it plays are freed.
    CutSample(s);
    // Frames that the record does not own are left for their owner to free.
    if (s->ownsdata && s->data != nullptr) {
        FreeMem(s->data, uint32_t(s->size));
    }
    FreeMem(s, sizeof(*s));
}

t_Sample *LoadWaveSample(const char *path) {
    uint64_t filesize = 0;
    std::FILE *file = OpenWaveFile(path, &filesize);
    if (file == nullptr) {
        myprintf(0, "can't open %s", path);
        return nullptr;
    }
    T_WAVE_INFO info = {};
    t_Sample *s = nullptr;
    if (ReadWaveFileHeader(path, file, filesize, &info)) {
        s = NewSampleRecord();
        uint8_t *data = s != nullptr ? static_cast<uint8_t *>(AllocMem(uint32_t(info.datasize))) : nullptr;
        // One test covers three failures: no record, no memory for the frames, or a short read.
        // The frames are not attached to the record yet, so the two are freed separately.
        if (data == nullptr || !ReadWaveFrames(file, info.dataoffset, data, uint32_t(info.datasize))) {
            myprintf(0, "LoadWaveSample: %s: frames not read", path);
            if (data != nullptr) {
                FreeMem(data, uint32_t(info.datasize));
            }
            if (s != nullptr) {
                FreeMem(s, sizeof(*s));
            }
            s = nullptr;
        } else {
            SetSampleFormat(s, info);
            s->data = data;
            s->size = info.datasize;
            s->ownsdata = 1;
        }
    }
    std::fclose(file);
    return s;
}

// ---- playing --------------------------------------------------------------------------

namespace {

void NoteVoice(t_Sample *s, int32_t voice) {
    s->voicetab.voice = uint8_t(voice);
    _SoundBase.voices[3 + voice].voice = uint8_t(voice);
    _SoundBase.voices[3 + voice].sample = s;
    // Recounted from the unit each time rather than stepped up and down, so it cannot drift when
    // voices end or are stolen.
    _SoundBase.freevoices = SPU_VOICES - SpuPlayingCount();
}

bool OnVoice(const t_Sample *s) { return s != nullptr && s->voicetab.voice != NO_VOICE && (s->flags & SMP_PLAYING); }

}  // namespace

t_Voice_Tab *KeyOnSample(t_Sample *s) {
    if (s == nullptr || s->data == nullptr || s->bytesperframe == 0) {
        return nullptr;
    }
    InitSpu();
    SpuLock();
    // A sample holds at most one voice, so keying it on again restarts it instead of layering a
    // second copy.
    CutSample(s);
    T_SPU_KEYON key = {};
    key.data = s->data;
    key.size = s->size;
    key.bytesperframe = s->bytesperframe;
    key.channels = s->channels;
    key.bits = s->bits;
    const bool muted = (s->flags & SMP_MUTED) != 0;
    // A muted sample still takes a voice and runs at zero volume; its stored volumes stay
    // untouched.
    key.lvol = muted ? 0 : s->lvol;
    key.rvol = muted ? 0 : s->rvol;
    key.pitch = s->pitch;
    key.priority = s->priority;
    key.flags = s->flags & 0xFFFF;
    key.params = s->sfx;
    key.owner = s;
    const int32_t voice = SpuKeyOn(key);
    t_Voice_Tab *tab = nullptr;
    if (voice >= 0) {
        s->flags = (s->flags | SMP_PLAYING) & ~(SMP_PAUSED | SMP_ENVELOPE);
        // Flag bits are numbered by effect, so this asks whether the ADSR effect is switched on.
        if (s->flags & (1u << SFX_ADSR)) {
            s->flags |= SMP_ENVELOPE;
        }
        NoteVoice(s, voice);
        tab = &s->voicetab;
    }
    SpuUnlock();
    return tab;
}

// Unlike CutSample, this lets an envelope finish its release. While that rings, the sample still
// counts as playing and keeps its voice.
void KeyOffSample(t_Sample *s) {
    if (s == nullptr) {
        return;
    }
    SpuLock();
    if (OnVoice(s)) {
        const uint8_t voice = s->voicetab.voice;
        if (SpuKeyOff(voice)) {
            // Its envelope's release rings on; the voice's end clears the playing state.
            SpuUnlock();
            return;
        }
        _SoundBase.voices[3 + voice].sample = nullptr;
    }
    s->flags &= ~(SMP_PLAYING | SMP_PAUSED | SMP_ENVELOPE);
    s->voicetab.voice = NO_VOICE;
    _SoundBase.freevoices = SPU_VOICES - SpuPlayingCount();
    SpuUnlock();
}

// Stops the voice at once without a release. For a sample on no voice it merely resets the playing
// state, so it can be called at any time.
void CutSample(t_Sample *s) {
    if (s == nullptr) {
        return;
    }
    SpuLock();
    if (OnVoice(s)) {
        const uint8_t voice = s->voicetab.voice;
        SpuStopVoice(voice);
        _SoundBase.voices[3 + voice].sample = nullptr;
    }
    s->flags &= ~(SMP_PLAYING | SMP_PAUSED | SMP_ENVELOPE);
    s->voicetab.voice = NO_VOICE;
    _SoundBase.freevoices = SPU_VOICES - SpuPlayingCount();
    SpuUnlock();
}

// The unit's word that a voice stopped by itself or was stolen: the sample's owner sees it stopped.
void SampleVoiceEnded(uint32_t voice, void *owner, bool) {
    auto *s = static_cast<t_Sample *>(owner);
    // Word about an earlier voice must not clear a sample that has since moved to another one.
    if (s != nullptr && s->voicetab.voice == voice) {
        s->flags &= ~(SMP_PLAYING | SMP_PAUSED | SMP_ENVELOPE);
        s->voicetab.voice = NO_VOICE;
    }
    // The slot is emptied only if it still names this sample, which protects a newer sample
    // already noted there.
    if (_SoundBase.voices[3 + voice].sample == s) {
        _SoundBase.voices[3 + voice].sample = nullptr;
    }
    _SoundBase.freevoices = SPU_VOICES - SpuPlayingCount();
}

// ---- attributes and effects ------------------------------------------------------------------

void SetSampleAttr(t_Sample *s, uint32_t attribute, int32_t value) {
    if (s == nullptr) {
        return;
    }
    SpuLock();
    if (attribute == 0) {
        s->lvol = int16_t(std::clamp<int32_t>(value, -SPU_FULL_VOLUME, SPU_FULL_VOLUME));
    } else if (attribute == 1) {
        s->rvol = int16_t(std::clamp<int32_t>(value, -SPU_FULL_VOLUME, SPU_FULL_VOLUME));
    } else if (attribute == 2) {
        s->pitch = uint16_t(std::clamp(value, 0, 0xFFFF));
    }
    // Attributes above 2 change nothing, neither in the record nor on the voice.
    if (OnVoice(s) && attribute <= 2) {
        SpuSetVoiceAttr(s->voicetab.voice, attribute, attribute == 0 ? s->lvol : attribute == 1 ? s->rvol : s->pitch);
    }
    SpuUnlock();
}

void SetSampleSfxParam(t_Sample *s, uint32_t effect, uint32_t parameter, int32_t value) {
    // An effect with no parameters, such as SFX_AUTOSTOP, refuses every number here.
    if (s == nullptr || effect >= SPU_EFFECTS || parameter == 0 || parameter > uint32_t(sfx_handler[effect][1])) {
        return;
    }
    // Out-of-range values are clamped, not refused: a reverb send of 20000 becomes 0x3fff.
    const int32_t v = std::clamp(value, sfx_handler[effect][2], sfx_handler[effect][3]);
    SpuLock();
    s->sfx[effect][parameter] = v;
    if (OnVoice(s)) {
        SpuSetVoiceParam(s->voicetab.voice, effect, parameter, v);
    }
    SpuUnlock();
}

// Turns a cutoff frequency into the SFX_IIR coefficient, where a lower cutoff gives a larger
// number: 1000 Hz has a pole of about 0.867 and gives 14208, while 0 Hz gives 16384, the top of
// that effect's range.
int32_t IirCoefficientFor(float hz) {
    // y += (x - y)(1 - c / 16384) is a one-pole low-pass of pole c / 16384.
    const double pole = std::exp(-2.0 * M_PI * double(hz) / double(SPU_RATE));
    return int32_t(std::lround(std::clamp(pole, 0.0, 1.0) * 16384.0));
}
