// Streams: Ogg Vorbis files decoded while they play, four blocks of 8192 bytes at most.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "platform/audio/audio.h"
#include "platform/files.h"
#include "sound/sample.h"

namespace audio = platform::audio;

namespace {

OggVorbis_File *Decoder(void *decoder) { return static_cast<OggVorbis_File *>(decoder); }

bool IsSourceState(uint32_t source, int32_t state) {
    return audio::GetSourcei(source, audio::SOURCE_STATE) == state;
}

}  // namespace

// ---- opening -----------------------------------------------------------------------------

// A decoder refuses a file that is not Ogg Vorbis, and one of more than two channels: a
// frame of the output layer holds one or two samples.
bool OpenOggFile(const char *path, T_SOUND_FILE_INFO *info) {
    std::FILE *file = std::fopen(platform::HostPath(path).c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    auto *decoder = static_cast<OggVorbis_File *>(AllocMemC(sizeof(OggVorbis_File)));
    if (decoder == nullptr) {
        std::fclose(file);
        return false;
    }
    // When ov_open fails, the file still belongs to the caller and is closed here. Once it
    // succeeds, ov_clear closes the file, so the later error path calls CloseOggDecoder and no
    // fclose.
    if (ov_open(file, decoder, nullptr, 0) < 0) {
        myprintf(0, "Input does not appear to be an Ogg bitstream.");
        FreeMem(decoder, sizeof(OggVorbis_File));
        std::fclose(file);
        return false;
    }
    const vorbis_info *vi = ov_info(decoder, -1);
    if (vi == nullptr || vi->channels < 1 || vi->channels > 2 || vi->rate <= 0) {
        myprintf(0, "OpenOggFile: %s has %d channels; one or two are played", path, vi != nullptr ? vi->channels : 0);
        CloseOggDecoder(decoder);
        return false;
    }
    info->kind = SOUND_STREAM;
    // The format is 16 bits whatever the file holds, because FillBuffer asks the decoder for
    // two-byte samples. A frame is then 2 bytes in mono and 4 in stereo.
    info->format = vi->channels == 1 ? audio::FORMAT_MONO16 : audio::FORMAT_STEREO16;
    info->frequency = uint32_t(vi->rate);
    info->framesize = uint8_t(vi->channels * 2);
    info->bits = 16;
    info->decoder = decoder;
    info->file = file;
    info->name = path;
    return true;
}

// Accepts null, so a stream that never got a decoder can be destroyed.
void CloseOggDecoder(void *decoder) {
    if (decoder != nullptr) {
        ov_clear(Decoder(decoder));
        FreeMem(decoder, sizeof(OggVorbis_File));
    }
}

// ---- the stream ------------------------------------------------------------------------------

cSoundStream::cSoundStream(T_SOUND_RESOURCE *holder)
    : cSound(holder), buffers{}, decoder(nullptr), file(nullptr), ended(0) {
    kind = SOUND_STREAM;
    flags &= uint8_t(~SF_ONESHOT);
    audio::GenBuffers(STREAM_BUFFERS, buffers);
}

// The decoder closes the file it was opened on.
cSoundStream::~cSoundStream() {
    // Playback stops first, since the buffers may still be queued on the source when they are to
    // be deleted.
    Stop();
    audio::DeleteBuffers(STREAM_BUFFERS, buffers);
    CloseOggDecoder(decoder);
    decoder = nullptr;
    file = nullptr;
}

bool cSoundStream::FillBuffer(uint32_t name) {
    if (decoder == nullptr) {
        return false;
    }
    char block[STREAM_BLOCK];
    uint32_t filled = 0;
    uint32_t errors = 0;
    // One ov_read often gives less than asked for, so reading goes on until the block is full. The
    // error count is of failures in a row: a damaged stretch is skipped, while a file that gives
    // nothing but errors still ends the loop.
    while (filled < STREAM_BLOCK && errors < STREAM_MAX_ERRORS) {
        int section = 0;
        // The arguments after the length ask for little-endian, two-byte, signed samples.
        const long got = ov_read(Decoder(decoder), block + filled, int(STREAM_BLOCK - filled), 0, 2, 1, &section);
        // The end of the file. What was decoded before it is still used as a shorter block.
        if (got == 0) {
            break;
        }
        if (got < 0) {
            ++errors;
            continue;
        }
        errors = 0;
        filled += uint32_t(got);
    }
    // Cuts the block to whole frames: with 4-byte frames, 8190 bytes become 8188. A framesize of 0
    // skips the division.
    filled -= framesize != 0 ? filled % framesize : 0;
    if (filled == 0) {
        return false;
    }
    audio::BufferData(name, format, block, filled, frequency);
    return true;
}

// Only buffers that got data are queued: a queue may not hold a buffer never filled.
void cSoundStream::AttachData() {
    if (source == 0) {
        return;
    }
    ended = 0;
    uint32_t queue[STREAM_BUFFERS];
    uint32_t count = 0;
    for (uint32_t name : buffers) {
        if (FillBuffer(name)) {
            queue[count++] = name;
        } else {
            // No data for this buffer means none for the next ones. A file of 20000 decoded bytes
            // fills 8192, 8192 and 3616, so three buffers are queued.
            break;
        }
    }
    if (count == 0) {
        ReportSoundFailure("Could not open Ogg file");
        ended = 1;
    } else {
        audio::SourceQueueBuffers(source, count, queue);
    }
    // Looping by the source would repeat the queued blocks, not the file. Update does the looping
    // by seeking the decoder.
    audio::Sourcei(source, audio::LOOPING, 0);
    ApplyParams();
}

// A looping stream that reaches its end goes on from the start in the same buffer; one
// that does not loop lets its queue play out and then stops.
void cSoundStream::Update() {
    cSound::Update();
    if (source == 0 || !(flags & SF_PLAYING)) {
        return;
    }
    const int32_t processed = audio::GetSourcei(source, audio::BUFFERS_PROCESSED);
    for (int32_t i = 0; i < processed; ++i) {
        const uint32_t name = audio::SourceUnqueueBuffer(source);
        // Once the end is reached, buffers are still taken off the queue but not refilled, so that
        // the queue runs empty.
        if (name == 0 || ended) {
            continue;
        }
        bool filled = FillBuffer(name);
        if (!filled && (flags & SF_LOOPING)) {
            ov_time_seek(Decoder(decoder), 0.0);
            filled = FillBuffer(name);
        }
        if (filled) {
            audio::SourceQueueBuffers(source, 1, &name);
        } else {
            ended = 1;
        }
    }
    // A source also stops when it runs dry between two updates. If the queue is empty after the
    // end, the stream is over; if buffers were processed in this call, it is started again.
    if (IsSourceState(source, audio::STOPPED)) {
        if (ended && audio::GetSourcei(source, audio::BUFFERS_QUEUED) == 0) {
            Stop();
        } else if (processed > 0) {
            audio::SourcePlay(source);
        }
    }
}

void cSoundStream::ReleaseSource() {
    SoundLock lock;
    if (source != 0 && decoder != nullptr) {
        audio::SourceStop(source);
        // The decoder keeps its own position, apart from the source. Without the seek, the next
        // start would go on from where this one broke off.
        ov_time_seek(Decoder(decoder), 0.0);
    }
    ended = 0;
    cSound::ReleaseSource();
}

void cSoundStream::SetLoop(bool loop) {
    // SF_ONESHOT is cleared in both cases, as in the constructor: a stream does not become a
    // one-shot by having its loop turned off.
    flags &= uint8_t(~(SF_LOOPING | SF_ONESHOT));
    if (loop) {
        flags |= SF_LOOPING;
    }
}

void cSoundStream::Rewind() {
    if ((flags & SF_PLAYING) && decoder != nullptr) {
        // Only the decoder moves. Blocks already queued play out first, so the start of the file
        // is heard after them.
        ov_time_seek(Decoder(decoder), 0.0);
    }
}
