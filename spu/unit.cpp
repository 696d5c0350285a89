// The unit's life and its output: one source reserved from the sound system with four
// buffers taking turns in its queue, or a null sink that takes the blocks at the same pace.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "exec/log.h"
#include "platform/audio/audio.h"
#include "sound/manager.h"
#include "spu/mixing.h"

namespace audio = platform::audio;

namespace {

struct Output {
    uint32_t source;                    // only the mixing side changes it
    uint32_t buffers[SPU_QUEUED_BLOCKS];
    uint32_t idle[SPU_QUEUED_BLOCKS];   // buffers not in the queue
    uint32_t idlecount;
};

Output gOutput;
std::atomic<uint32_t> gPublishedSource{0};   // what SpuOutputSource tells other threads
std::atomic<bool> gAvailable{false};
std::atomic<bool> gRunning{false};
std::atomic<bool> gPumpMode{false};
bool gExitHooked = false;
std::thread gThread;
std::mutex gLifeLock;

void OpenOutput() {
    gOutput = {};
    const uint32_t source = ReserveSoundSource();
    if (source == 0) {
        return;
    }
    ObtainSoundSemaphore();
    audio::GenBuffers(SPU_QUEUED_BLOCKS, gOutput.buffers);
    bool made = audio::GetError() == audio::NO_ERROR;
    for (uint32_t b : gOutput.buffers) {
        made = made && b != 0;
    }
    if (made) {
        audio::Sourcei(source, audio::LOOPING, 0);
        audio::Sourcei(source, audio::SOURCE_RELATIVE, 1);
        audio::Source3f(source, audio::POSITION, 0.0f, 0.0f, 0.0f);
        audio::Sourcef(source, audio::GAIN, 1.0f);
        gOutput.source = source;
        std::memcpy(gOutput.idle, gOutput.buffers, sizeof(gOutput.idle));
        gOutput.idlecount = SPU_QUEUED_BLOCKS;
        gPublishedSource = source;
    } else {
        audio::DeleteBuffers(SPU_QUEUED_BLOCKS, gOutput.buffers);
        gOutput = {};
    }
    ReleaseSoundSemaphore();
    if (!made) {
        ReleaseSoundSource(source);
        myprintf(1, "InitSpu: no output buffers, mixing into the null sink");
    }
}

void CloseOutput() {
    if (gOutput.source == 0) {
        return;
    }
    ObtainSoundSemaphore();
    audio::SourceStop(gOutput.source);
    audio::Sourcei(gOutput.source, audio::BUFFER, 0);
    audio::DeleteBuffers(SPU_QUEUED_BLOCKS, gOutput.buffers);
    ReleaseSoundSemaphore();
    ReleaseSoundSource(gOutput.source);
    gOutput = {};
    gPublishedSource = 0;
}

// Buffers the source has played come back; true when one is free for a block.
bool ReclaimBuffers() {
    const int32_t processed = audio::GetSourcei(gOutput.source, audio::BUFFERS_PROCESSED);
    for (int32_t i = 0; i < processed && gOutput.idlecount < SPU_QUEUED_BLOCKS; ++i) {
        const uint32_t b = audio::SourceUnqueueBuffer(gOutput.source);
        if (b == 0) {
            break;
        }
        gOutput.idle[gOutput.idlecount++] = b;
    }
    return gOutput.idlecount > 0;
}

void QueueBlock(const int16_t *block) {
    const uint32_t b = gOutput.idle[--gOutput.idlecount];
    audio::BufferData(b, audio::FORMAT_STEREO16, block, SPU_BLOCK_BYTES, SPU_RATE);
    audio::SourceQueueBuffers(gOutput.source, 1, &b);
    if (audio::GetSourcei(gOutput.source, audio::SOURCE_STATE) != audio::PLAYING) {
        audio::SourcePlay(gOutput.source);
    }
}

void MixOne(int16_t *block) {
    std::lock_guard guard(spu::TheUnit().lock);
    spu::MixBlock(block);
}

// One block to the output when it has room: true when it took one.
bool FeedOutput() {
    ObtainSoundSemaphore();
    bool fed = false;
    if (_SoundManager.totalsources == 0) {
        // The sound system went down under us: its context, the source and the buffers
        // are gone; the null sink takes over.
        gOutput = {};
        gPublishedSource = 0;
    } else if (ReclaimBuffers()) {
        int16_t block[SPU_BLOCK_FRAMES * 2];
        MixOne(block);
        QueueBlock(block);
        fed = true;
    }
    ReleaseSoundSemaphore();
    return fed;
}

void Run() {
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1'000'000'000ull * SPU_BLOCK_FRAMES / SPU_RATE);
    auto deadline = clock::now();
    while (gRunning.load()) {
        if (gOutput.source != 0) {
            if (!FeedOutput()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
            deadline = clock::now();
            continue;
        }
        int16_t block[SPU_BLOCK_FRAMES * 2];
        MixOne(block);
        // After a stall the pace starts again from now rather than catching up in a burst.
        deadline = std::max(deadline + period, clock::now() - 4 * period);
        std::this_thread::sleep_until(deadline);
    }
}

void MakeDefaults() {
    _SpuBase.mastervolume[0] = _SpuBase.mastervolume[1] = SPU_FULL_VOLUME;
    _SpuBase.secondvolume[0] = _SpuBase.secondvolume[1] = SPU_FULL_VOLUME;
    _SpuBase.outputmode = 0;
    _SpuBase.leftsaturated = _SpuBase.rightsaturated = 0;
    _SpuBase.voices = VoiceTab;
}

// Once, before anything reads or sets them: a volume set before the first key on stays.
void EnsureDefaults() {
    static bool made = false;
    std::lock_guard guard(spu::TheUnit().lock);
    if (!made) {
        made = true;
        MakeDefaults();
        spu::ResetReverb();
    }
}

void Start() {
    if (gAvailable.load()) {
        return;
    }
    EnsureDefaults();
    OpenOutput();
    if (!gExitHooked) {
        gExitHooked = true;
        std::atexit(ShutdownSpu);
    }
    gAvailable = true;
}

}  // namespace

void InitSpu() {
    // Started already: no life lock, so a caller may hold the unit's lock.
    if (gAvailable.load() && (gPumpMode || gRunning.load())) {
        return;
    }
    std::lock_guard life(gLifeLock);
    Start();
    if (!gPumpMode && !gRunning.load()) {
        gRunning = true;
        gThread = std::thread(Run);
    }
}

bool IsSpuAvailable() { return gAvailable.load(); }

uint32_t SpuOutputSource() { return gPublishedSource.load(); }

void ShutdownSpu() {
    std::lock_guard life(gLifeLock);
    if (gRunning.exchange(false) && gThread.joinable()) {
        gThread.join();
    }
    CloseOutput();
    gAvailable = false;
}

void SpuPumpBlocks(uint32_t n) {
    {
        std::lock_guard life(gLifeLock);
        gPumpMode = true;
        Start();
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (gOutput.source == 0 || !FeedOutput()) {
            int16_t block[SPU_BLOCK_FRAMES * 2];
            MixOne(block);
        }
    }
}

void SpuReset() {
    spu::Unit &u = spu::TheUnit();
    std::lock_guard guard(u.lock);
    // Owners hear of it as of any other end, so that none keeps a voice it lost.
    for (uint32_t i = 0; i < SPU_VOICES; ++i) {
        if (u.voices[i].active) {
            void *owner = u.voices[i].owner;
            spu::StopVoice(u, i, false, false);
            if (u.endhook != nullptr) {
                u.endhook(i, owner, false);
            }
        }
        u.voices[i] = {};
    }
    u.playlist = {};
    u.playmask = u.keyonmask = u.keyoffmask = 0;
    MakeDefaults();
    spu::ResetReverb();
    SetCompressorFlat();
    spu::Publish();
}

void SpuSetMasterVolume(uint32_t pair, int16_t left, int16_t right) {
    EnsureDefaults();
    std::lock_guard guard(spu::TheUnit().lock);
    int16_t *v = pair == 0 ? _SpuBase.mastervolume : _SpuBase.secondvolume;
    v[0] = int16_t(std::clamp<int32_t>(left, -SPU_FULL_VOLUME, SPU_FULL_VOLUME));
    v[1] = int16_t(std::clamp<int32_t>(right, -SPU_FULL_VOLUME, SPU_FULL_VOLUME));
}

void SpuSetOutputMode(uint32_t mode) {
    EnsureDefaults();
    std::lock_guard guard(spu::TheUnit().lock);
    _SpuBase.outputmode = mode <= 2 ? mode : 0;
}
