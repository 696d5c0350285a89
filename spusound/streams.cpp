// Streams: a ring sample that loops on its voice and is refilled from the WAV file before
// each block the unit mixes, as far ahead as the ring holds, so the voice never meets a
// frame not yet read. Past the file's end the ring holds silence and the voice stops
// once it has played the file's last frame (or the file starts again when it loops).
#include <algorithm>
#include <cstring>

#include "exec/log.h"
#include "exec/memory.h"
#include "spusound/wavefile.h"

namespace {

T_STREAM *gPlaying[SPU_VOICES];   // under the unit's lock

uint64_t RingBytes(const T_STREAM *s) { return uint64_t(STREAM_RING_FRAMES) * s->sample.bytesperframe; }

// Frames from the file (or silence past its end) into the ring at readframes.
void Fill(T_STREAM *s, uint64_t count) {
    const uint32_t bpf = s->sample.bytesperframe;
    const uint8_t silence = s->sample.bits == 8 ? 0x80 : 0x00;
    while (count > 0) {
        const uint64_t ringat = s->readframes % STREAM_RING_FRAMES;
        uint64_t n = std::min<uint64_t>(count, STREAM_RING_FRAMES - ringat);
        uint8_t *to = s->sample.data + ringat * bpf;
        uint64_t filepos = s->readframes;
        if (s->loop) {
            filepos %= s->frames;
        }
        if (filepos < s->frames) {
            n = std::min<uint64_t>(n, s->frames - filepos);
            if (!ReadWaveFrames(s->file, s->dataoffset + filepos * bpf, to, uint32_t(n * bpf))) {
                std::memset(to, silence, n * bpf);
            }
        } else {
            std::memset(to, silence, n * bpf);
        }
        s->readframes += n;
        count -= n;
    }
}

void Refill() {
    for (T_STREAM *&s : gPlaying) {
        if (s == nullptr) {
            continue;
        }
        const uint8_t voice = s->sample.voicetab.voice;
        const _SpuVoice *v = voice != NO_VOICE ? SpuWorkingVoice(voice) : nullptr;
        if (v == nullptr || !v->active || v->owner != &s->sample) {
            s = nullptr;
            continue;
        }
        if (!s->loop && v->played >= s->frames) {
            CutSample(&s->sample);
            s = nullptr;
            continue;
        }
        // One frame stays unwritten: the voice reads the next frame as it interpolates.
        const uint64_t held = s->readframes - v->played;
        if (held + 1 < STREAM_RING_FRAMES) {
            Fill(s, STREAM_RING_FRAMES - 1 - held);
        }
    }
}

}  // namespace

void InstallStreamRefill() { SetSpuBlockHook(Refill); }

T_STREAM *OpenStreamFile(const char *path) {
    uint64_t filesize = 0;
    std::FILE *file = OpenWaveFile(path, &filesize);
    if (file == nullptr) {
        myprintf(0, "can't open %s", path);
        return nullptr;
    }
    T_WAVE_INFO info = {};
    if (!ReadWaveFileHeader(path, file, filesize, &info)) {
        std::fclose(file);
        return nullptr;
    }
    auto *s = static_cast<T_STREAM *>(AllocMemC(sizeof(T_STREAM)));
    uint8_t *ring = s != nullptr ? static_cast<uint8_t *>(AllocMemC(STREAM_RING_FRAMES * info.bytesperframe)) : nullptr;
    if (ring == nullptr) {
        if (s != nullptr) {
            FreeMem(s, sizeof(*s));
        }
        std::fclose(file);
        myprintf(0, "OpenStreamFile: %s: no memory for its ring", path);
        return nullptr;
    }
    InitSampleRecord(&s->sample);
    SetSampleFormat(&s->sample, info);
    s->sample.data = ring;
    s->sample.size = uint64_t(STREAM_RING_FRAMES) * info.bytesperframe;
    s->sample.ownsdata = 1;
    s->file = file;
    s->dataoffset = info.dataoffset;
    s->frames = info.datasize / info.bytesperframe;
    return s;
}

void CloseStream(T_STREAM *s) {
    if (s == nullptr) {
        return;
    }
    StopStream(s);
    std::fclose(s->file);
    FreeMem(s->sample.data, uint32_t(RingBytes(s)));
    FreeMem(s, sizeof(*s));
}

t_Voice_Tab *PlayStream(T_STREAM *s) {
    if (s == nullptr) {
        return nullptr;
    }
    InitSpu();   // before the unit's lock: starting takes the unit's life lock first
    SpuLock();
    StopStream(s);
    s->readframes = 0;
    Fill(s, STREAM_RING_FRAMES - 1);
    s->sample.flags |= SFXF_LOOP;   // the ring loops; the stream's own loop is its loop word
    t_Voice_Tab *tab = KeyOnSample(&s->sample);
    if (tab != nullptr) {
        gPlaying[tab->voice] = s;
    }
    SpuUnlock();
    return tab;
}

void StopStream(T_STREAM *s) {
    if (s == nullptr) {
        return;
    }
    SpuLock();
    for (T_STREAM *&p : gPlaying) {
        if (p == s) {
            p = nullptr;
        }
    }
    // The ring is refilled only while it plays: a release would ring over stale frames.
    CutSample(&s->sample);
    SpuUnlock();
}

t_Voice_Tab *PlayStreamBank(T_STREAM_BANK *bank) {
    t_Voice_Tab *first = nullptr;
    for (uint32_t i = 0; bank != nullptr && i < bank->count; ++i) {
        t_Voice_Tab *tab = PlayStream(bank->streams[i]);
        first = first != nullptr ? first : tab;
    }
    return first;
}

void StopStreamBank(T_STREAM_BANK *bank) {
    for (uint32_t i = 0; bank != nullptr && i < bank->count; ++i) {
        StopStream(bank->streams[i]);
    }
}

void SetStreamAttr(T_STREAM *s, uint32_t attribute, int32_t value) {
    if (s != nullptr) {
        SetSampleAttr(&s->sample, attribute, value);
    }
}

void SetStreamBankAttr(T_STREAM_BANK *bank, uint32_t attribute, int32_t value) {
    for (uint32_t i = 0; bank != nullptr && i < bank->count; ++i) {
        SetStreamAttr(bank->streams[i], attribute, value);
    }
}

void SetStreamSfxParam(T_STREAM *s, uint32_t effect, uint32_t parameter, int32_t value) {
    if (s != nullptr) {
        SetSampleSfxParam(&s->sample, effect, parameter, value);
    }
}

void SetStreamBankSfxParam(T_STREAM_BANK *bank, uint32_t effect, uint32_t parameter, int32_t value) {
    for (uint32_t i = 0; bank != nullptr && i < bank->count; ++i) {
        SetStreamSfxParam(bank->streams[i], effect, parameter, value);
    }
}

bool AddStreamToBank(T_STREAM_BANK *bank, T_STREAM *stream) {
    if (bank == nullptr || stream == nullptr) {
        return false;
    }
    if (bank->count == bank->capacity) {
        const uint32_t capacity = std::max<uint32_t>(4, bank->capacity * 2);
        auto *table = static_cast<T_STREAM **>(AllocMemC(capacity * sizeof(T_STREAM *)));
        if (table == nullptr) {
            return false;
        }
        if (bank->streams != nullptr) {
            std::memcpy(table, bank->streams, bank->count * sizeof(T_STREAM *));
            FreeMem(bank->streams, bank->capacity * sizeof(T_STREAM *));
        }
        bank->streams = table;
        bank->capacity = capacity;
    }
    bank->streams[bank->count++] = stream;
    return true;
}
