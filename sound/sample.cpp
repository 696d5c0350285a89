// Samples: the shared output buffer, and the sounds made from files and from each other.
#include <cstring>
#include <string>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "platform/audio/audio.h"
#include "sound/sample.h"

namespace audio = platform::audio;

namespace {

// Builds sample and stream sounds from a description, which comes either from a file reader or
// from an existing sound. Sample data moves from PCM memory to Sound Ram to an output buffer,
// uploaded once in LoadData and then shared through a counted reference whose pointer word holds
// the buffer's name, not an address. Ownership passes to the sound when NewSoundFromFile succeeds;
// when it returns null, LoadSoundResource and DuplicateSound free what they had gathered.
uint32_t BufferOf(const T_SHARED_REF *ref) { return uint32_t(reinterpret_cast<uintptr_t>(ref->pointer)); }

// Given to ReleaseSharedRef as the clean-up for the shared data; it turns the pointer word back
// into a buffer name.
void DeleteSharedBuffer(void *pointer) {
    const auto buffer = uint32_t(reinterpret_cast<uintptr_t>(pointer));
    audio::DeleteBuffers(1, &buffer);
}

// A copy of the PCM that a sample without an uploaded buffer still needs; the copy owns it.
uint8_t *CopyOfPcm(const cSound *sound) {
    // The decoded copy is preferred, and Sound Ram serves when that is gone. Null comes back for
    // no data, a size of 0 or a failed allocation.
    const uint8_t *pcm = sound->data != nullptr ? sound->data : sound->ramblock;
    if (pcm == nullptr || sound->datasize == 0) {
        return nullptr;
    }
    auto *copy = static_cast<uint8_t *>(AllocMem(sound->datasize));
    if (copy != nullptr) {
        CopyMem(pcm, copy, sound->datasize);
    }
    return copy;
}

}  // namespace

// ---- the sample ----------------------------------------------------------------------------

cSoundSample::cSoundSample(T_SOUND_RESOURCE *holder) : cSound(holder), buffer(0), sharedbuffer(nullptr) {
    kind = SOUND_SAMPLE;
}

// Stopping comes first, because OpenAL refuses to delete a buffer that is still attached to a
// source. Other samples holding the same reference keep the buffer.
cSoundSample::~cSoundSample() {
    Stop();
    sharedbuffer = ReleaseSharedRef(sharedbuffer, DeleteSharedBuffer);
    FreeMemSafe(data);
}

// Needs a Sound Ram block and does nothing without one. The PCM is copied in if there is any, then
// the buffer is taken from the shared reference or, for the first sample of this data, made and
// uploaded.
void cSoundSample::LoadData() {
    if (ramblock == nullptr) {
        return;
    }
    if (data != nullptr) {
        CopyMem(data, ramblock, datasize);
    }
    // Returning here avoids a second upload. A duplicate of an uploaded sample has no PCM of its
    // own and relies on this path.
    if (sharedbuffer != nullptr) {
        buffer = BufferOf(sharedbuffer);
        return;
    }
    audio::GenBuffers(1, &buffer);
    if (buffer == 0) {
        return;
    }
    audio::BufferData(buffer, format, ramblock, datasize, frequency);
    sharedbuffer = NewSharedRef(reinterpret_cast<void *>(uintptr_t(buffer)));
}

// Without a borrowed source there is nothing to bind to. The parameters are applied after the
// buffer is bound.
void cSoundSample::AttachData() {
    if (source != 0) {
        audio::Sourcei(source, audio::BUFFER, int32_t(buffer));
        ApplyParams();
    }
}

// ---- sounds from descriptions ------------------------------------------------------------------

T_SOUND_RESOURCE *NewSoundFromFile(T_SOUND_FILE_INFO *info) {
    // Each null return comes before anything is taken from the description, so on failure the
    // caller still owns its data, decoder and shared reference and must free them.
    if (info == nullptr || (info->kind != SOUND_SAMPLE && info->kind != SOUND_STREAM)) {
        return nullptr;
    }
    T_SOUND_RESOURCE *holder = NewSoundHolder(0);
    if (holder == nullptr) {
        return nullptr;
    }
    cSound *sound = nullptr;
    if (info->kind == SOUND_SAMPLE) {
        auto *sample = new cSoundSample(holder);
        // The reference is taken as it stands, without raising its count, so the caller must have
        // added one for this sample. The buffer name is then known at once, before LoadData runs.
        sample->sharedbuffer = info->sharedbuffer;
        if (sample->sharedbuffer != nullptr) {
            sample->buffer = BufferOf(sample->sharedbuffer);
        }
        sound = sample;
    } else {
        auto *stream = new cSoundStream(holder);
        stream->decoder = info->decoder;
        stream->file = info->file;
        sound = stream;
    }
    sound->datasize = info->datasize;
    sound->data = info->data;
    sound->ramblock = info->ramblock;
    sound->framesize = info->framesize;
    sound->bits = info->bits;
    sound->frequency = info->frequency;
    sound->format = info->format;
    // The name is copied because the description only borrows it.
    sound->name = allocString(info->name, nullptr, nullptr);
    if (info->copyfrom != nullptr) {
        sound->CopyParams(info->copyfrom);
    }
    holder->object = sound;
    return holder;
}

// Only the part after the last slash of either sort is searched, so a dot in a folder name does
// not count: "snd.dir/boom" gives "". At most three letters are taken, which with the NUL fill
// kind: "boom.wave" gives "WAV".
void GetSoundFileKind(const char *path, char kind[4]) {
    const char *last = path;
    for (const char *p = path; *p != 0; ++p) {
        if (*p == '\\' || *p == '/') {
            last = p + 1;
        }
    }
    const char *dot = std::strrchr(last, '.');
    uint32_t n = 0;
    for (const char *p = dot != nullptr ? dot + 1 : ""; *p != 0 && n < 3; ++p) {
        kind[n++] = ToUpperChar(*p);
    }
    kind[n] = 0;
}

T_SOUND_RESOURCE *LoadSoundResource(const char *path) {
    if (path == nullptr) {
        return nullptr;
    }
    T_SOUND_FILE_INFO info = {};
    char kind[4];
    GetSoundFileKind(path, kind);
    std::string name = path;
    // A path without an extension is taken as a WAV file: "boom" is read as "boom.wav".
    if (kind[0] == 0) {
        name += ".wav";
        std::strcpy(kind, "WAV");
    }
    // The error is set before the attempt, so an extension that matches no reader fails with 5. It
    // goes to 0 only once the resource exists.
    _ExecBase.lastfileerror = 5;
    bool read = false;
    if (std::strcmp(kind, "OGG") == 0) {
        read = OpenOggFile(name.c_str(), &info);
    } else if (std::strcmp(kind, "WAV") == 0) {
        read = ReadWaveFile(name.c_str(), &info);
    }
    if (!read) {
        return nullptr;
    }
    info.sharedbuffer = nullptr;
    info.copyfrom = nullptr;
    T_SOUND_RESOURCE *holder = NewSoundFromFile(&info);
    if (holder == nullptr) {
        FreeMemSafe(info.data);
        CloseOggDecoder(info.decoder);
        return nullptr;
    }
    _ExecBase.lastfileerror = 0;
    return holder;
}

// A copy owns nothing of the original's memory: a sample shares the uploaded buffer (or
// takes its own copy of the PCM while there is none yet), a stream opens its file again.
T_SOUND_RESOURCE *DuplicateSound(T_SOUND_RESOURCE *holder) {
    auto *original = holder != nullptr ? static_cast<cSound *>(holder->object) : nullptr;
    if (original == nullptr || (original->kind != SOUND_SAMPLE && original->kind != SOUND_STREAM)) {
        return nullptr;
    }
    T_SOUND_FILE_INFO info = {};
    // A stream needs its own decoder and file, since the reading position cannot be shared.
    // Without a name there is nothing to reopen, so the copy fails.
    if (original->kind == SOUND_STREAM) {
        if (original->name == nullptr || !OpenOggFile(original->name, &info)) {
            return nullptr;
        }
    } else {
        auto *sample = static_cast<cSoundSample *>(original);
        info.kind = SOUND_SAMPLE;
        // The added reference belongs to the copy. PCM is duplicated only when there is no
        // uploaded buffer to share.
        info.sharedbuffer = AddSharedRef(sample->sharedbuffer);
        info.data = info.sharedbuffer == nullptr ? CopyOfPcm(sample) : nullptr;
        info.name = original->name;
    }
    info.format = original->format;
    info.frequency = original->frequency;
    info.framesize = original->framesize;
    info.bits = original->bits;
    info.datasize = original->datasize;
    info.copyfrom = original;
    T_SOUND_RESOURCE *copy = NewSoundFromFile(&info);
    // Undoes the gathering above. The description began zeroed, so the fields that the sound's
    // kind did not fill are null here.
    if (copy == nullptr) {
        ReleaseSharedRef(info.sharedbuffer, DeleteSharedBuffer);
        FreeMemSafe(info.data);
        CloseOggDecoder(info.decoder);
    }
    return copy;
}
