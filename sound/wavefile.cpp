// WAV files: the chunk walk that reads them into 16-bit mono, and the writer of samples.
#include <cstring>

#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "platform/audio/audio.h"
#include "sound/sample.h"

namespace {

// Turns WAV files into the 16-bit mono that samples are held in, and writes samples out as WAV or
// as bare bytes. Reading loads the whole file and lets ParseIFF walk it with TakeChunk, which
// notes the format and the place of the data; only after the walk is the format checked and the
// data converted into a new buffer. The noted data lies inside the loaded image, so the image must
// stay until the conversion is done. Writing takes the samples from Sound Ram if they are there,
// otherwise from the decoded copy.
constexpr uint32_t ID_WAVE = MakeChunkId('W', 'A', 'V', 'E');
constexpr uint32_t ID_FMT = MakeChunkId('f', 'm', 't', ' ');
constexpr uint32_t ID_DATA = MakeChunkId('d', 'a', 't', 'a');
constexpr uint16_t kFormatPcm = 1;
constexpr uint32_t kFormatSize = 16;   // bytes of the PCM format block

// The format block's fields in host byte order. The byte rate at offset 8 is left out, as nothing
// here uses it.
struct WaveFormat {
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;          // Hz
    uint16_t blockalign;    // bytes per frame
    uint16_t bits;
};

// What the chunk walk found; the walk's handler has no data word of its own.
struct WaveScan {
    bool hasformat;
    WaveFormat format;
    // Points into the image that ReadWaveFile loaded and frees; null until a data chunk is met.
    const uint8_t *data;
    uint32_t datasize;      // bytes
};

// Set only around the call of ParseIFF, and TakeChunk uses it without a test. Being one per
// thread, it keeps walks on different threads apart.
thread_local WaveScan *scan = nullptr;

uint32_t TakeChunk(uint32_t identifier, uint32_t size, const uint8_t *data) {
    if (identifier == ID_RIFF) {
        // The size is tested before the form type is read. Returning 4 steps over that word only,
        // so the walk goes on with the chunks inside.
        return size >= 4 && Le32(data) == ID_WAVE ? 4 : 0;
    }
    if (identifier == ID_FMT) {
        if (size < kFormatSize) {
            return 0;
        }
        scan->hasformat = true;
        // Only the first 16 bytes are read, so a longer format chunk is accepted and its extra
        // bytes are ignored.
        scan->format = {Le16(data), Le16(data + 2), Le32(data + 4), Le16(data + 12), Le16(data + 14)};
        return size;
    }
    if (identifier == ID_DATA) {
        // Only noted here, so the data may come before the format. Of several data chunks the last
        // one counts.
        scan->data = data;
        scan->datasize = size;
        return size;
    }
    // Editors and converters add chunks of their own ("fact", "bext", "LIST", "smpl", ...);
    // none of them changes how the samples play, so each is stepped over by its size.
    return size;
}

// Plain PCM of 8 or 16 bits on one or two channels, frames as wide as that says.
bool IsPlayable(const WaveFormat &f) {
    // The channel and bit tests leave 1, 2 or 4 as the only frame widths, so code behind this
    // check can divide by blockalign.
    return f.tag == kFormatPcm && (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16) &&
           f.blockalign == f.channels * (f.bits / 8) && f.rate != 0;
}

int32_t SampleAt(const uint8_t *p, uint16_t bits) {
    // 8-bit WAV samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
    // 32512. For 16 bits the cast brings the sign back.
    return bits == 8 ? (int32_t(*p) - 128) * 256 : int16_t(Le16(p));
}

// frames x 2 bytes of mono 16-bit: 8-bit samples widened as (u - 128) x 256, two channels
// mixed as (left + right) >> 1.
uint8_t *ToMono16(const WaveScan &s, uint32_t frames) {
    // The product is 32-bit, so the caller must limit frames. The buffer passes to the caller.
    auto *out = static_cast<uint8_t *>(AllocMem(frames * 2));
    if (out == nullptr) {
        return nullptr;
    }
    const uint32_t width = s.format.bits / 8;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t *frame = s.data + size_t(i) * s.format.blockalign;
        int32_t value = SampleAt(frame, s.format.bits);
        if (s.format.channels == 2) {
            // The sum can need 17 bits, which int32_t holds, and halving brings it back into
            // range. The shift rounds down: -1 and -2 give -2.
            value = (value + SampleAt(frame + width, s.format.bits)) >> 1;
        }
        PutLe16(out + 2 * size_t(i), uint16_t(int16_t(value)));
    }
    return out;
}

// The refusals of a file that was read: last file error 5, one line.
bool Refuse(const char *path, const char *why) {
    _ExecBase.lastfileerror = 5;
    myprintf(0, "ReadWaveFile: %s %s", path, why);
    return false;
}

}  // namespace

// info is filled only on success; its data is then a new buffer that outlives the image.
bool ReadWaveFile(const char *path, T_SOUND_FILE_INFO *info) {
    auto *image = static_cast<uint8_t *>(LoadFile(path, 0));
    if (image == nullptr) {
        _ExecBase.lastfileerror = 1;
        return false;
    }
    // The call names no file, so it is made right after the load it belongs to.
    const uint32_t size = GetLoadFileSize();
    WaveScan found = {};
    scan = &found;
    const bool walked = size >= 4 && Le32(image) == ID_RIFF && ParseIFF(image, size, TakeChunk) != 0;
    // found is a local, so the pointer must not stay behind after the walk.
    scan = nullptr;
    // The tests below depend on their order: the division by blockalign is reached only after
    // IsPlayable has ruled out zero. Each branch ends at the FreeMem below.
    bool ok = false;
    if (!walked) {
        Refuse(path, "is not a whole RIFF WAVE file");
    } else if (!found.hasformat || found.data == nullptr) {
        Refuse(path, "has no format or no data chunk");
    } else if (!IsPlayable(found.format)) {
        Refuse(path, "is not 8- or 16-bit PCM on one or two channels");
    } else if (found.datasize / found.format.blockalign == 0) {
        Refuse(path, "holds no whole frame");
    } else {
        // A partial frame at the end is dropped: 10 bytes of 4-byte frames give 2 frames.
        const uint32_t frames = found.datasize / found.format.blockalign;
        if (found.format.channels == 2) {
            myprintf(1, "Converting %s from stereo to mono", path);
        }
        // 8-bit mono doubles in size, and 0x80000000 frames x 2 would wrap to 0 in 32 bits; the
        // limit keeps the product below that.
        uint8_t *pcm = frames <= 0x7FFFFFF0u ? ToMono16(found, frames) : nullptr;
        if (pcm == nullptr) {
            Refuse(path, "does not fit in memory");
        } else {
            info->kind = SOUND_SAMPLE;
            info->format = platform::audio::FORMAT_MONO16;
            // The rate alone is carried over from the file; the other fields describe the
            // converted samples.
            info->frequency = found.format.rate;
            info->framesize = 2;
            info->bits = 16;
            info->datasize = frames * 2;
            info->data = pcm;
            info->name = path;
            _ExecBase.lastfileerror = 0;
            ok = true;
        }
    }
    FreeMem(image, 0);
    return ok;
}

// Writes the format and data chunks into a stream that the caller has opened and will close. False
// means no samples in memory or a chunk that could not be ended.
bool WriteWaveFile(T_RFILE *stream, T_SOUND_RESOURCE *holder) {
    const cSound *sound = static_cast<const cSound *>(holder->object);
    const uint8_t *pcm = sound->ramblock != nullptr ? sound->ramblock : sound->data;
    if (pcm == nullptr) {
        return false;
    }
    uint8_t format[kFormatSize];
    PutLe16(format, kFormatPcm);
    PutLe16(format + 2, 1);
    PutLe32(format + 4, sound->frequency);
    // Bytes per second: at 2 bytes a frame and 22050 Hz, 44100.
    PutLe32(format + 8, uint32_t(sound->framesize) * sound->frequency);
    PutLe16(format + 12, sound->framesize);
    PutLe16(format + 14, sound->bits);
    BeginIFFChunk(stream, ID_FMT, kFormatSize);
    WriteStruct(stream, format, kFormatSize);
    bool ok = EndIFFChunk(stream);
    BeginIFFChunk(stream, ID_DATA, sound->datasize);
    WriteStruct(stream, pcm, sound->datasize);
    // EndIFFChunk stands first so that the data chunk is ended even when the format chunk failed.
    return EndIFFChunk(stream) && ok;
}

// Gives 1 when the file was written, otherwise 0. The path's extension chooses the format, and one
// other than WAV or RAW writes nothing.
uintptr_t SaveSoundResource(T_SOUND_RESOURCE *holder, const char *path) {
    const cSound *sound = holder != nullptr ? static_cast<const cSound *>(holder->object) : nullptr;
    if (sound == nullptr || sound->kind != SOUND_SAMPLE || path == nullptr) {
        return 0;
    }
    const uint8_t *pcm = sound->ramblock != nullptr ? sound->ramblock : sound->data;
    if (pcm == nullptr) {
        myprintf(0, "SaveSoundResource: %s has no samples in memory", path);
        return 0;
    }
    char extension[4];
    GetSoundFileKind(path, extension);
    if (std::strcmp(extension, "WAV") == 0) {
        // The size counts the contents of the two chunks WriteWaveFile writes, so a chunk added
        // there has to be counted here too.
        T_RFILE *stream = OpenRIFFFile(path, "W", RT_SND, kFormatSize + sound->datasize, 2);
        if (stream == nullptr) {
            return 0;
        }
        const bool written = WriteWaveFile(stream, holder);
        // Closing comes first in the condition, so the stream is closed even when writing failed.
        return CloseIFFFile(stream) && written ? 1 : 0;
    }
    if (std::strcmp(extension, "RAW") == 0) {
        // Bare samples without a header: the rate and width are not stored and must be known to
        // the reader.
        SaveFile(path, pcm, sound->datasize, 0);
        return _ExecBase.lastfileerror == 0 ? 1 : 0;
    }
    return 0;
}
