/*
 * Turns beep requests into 16-bit sine samples and plays them on one background thread through
 * SDL. PlayBeepTones updates the atomic recorder, copies the tones into a job and hands it to the
 * single Player, whose thread starts with the first job, makes the samples, sounds them and then
 * counts the job. The queue, the flags and the counts are shared under one mutex; one condition
 * variable wakes the thread, another wakes callers waiting for idle. The recorder lives outside
 * the player, so it also counts beeps that a full queue turns away.
 */
#include "platform/beep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <SDL.h>

namespace platform {

namespace {

constexpr uint32_t kTonesMax = 20;
constexpr size_t kQueueMax = 16;                  // beeps waiting; more are recorded only
constexpr double kAmplitude = 0.3 * 32767.0;
// In whole numbers 512 * 1000 / 44100 is 11, so the closing wait in Sound comes to 16 ms.
constexpr uint32_t kDeviceSamples = 512;          // per device buffer
constexpr BeepTone kMessageChime[] = {{880, 70}, {660, 110}};

std::atomic<uint32_t> gBeepCount{0};
std::atomic<uint32_t> gLastBeep{0};

struct Job {
    BeepTone tones[kTonesMax];
    uint32_t count;
};

// Whether the host is meant to have sound: an SDL driver named in the environment wins;
// without one, OpenAL's null driver says the machine is silent.
bool AudioWanted()
{
    const char *sdl = std::getenv("SDL_AUDIODRIVER");
    // An empty value counts as no driver named, so ALSOFT_DRIVERS then decides.
    if (sdl != nullptr && sdl[0] != 0) {
        return std::strcmp(sdl, "dummy") != 0;
    }
    const char *openal = std::getenv("ALSOFT_DRIVERS");
    return openal == nullptr || std::strcmp(openal, "null") != 0;
}

class Player {
public:
    ~Player()
    {
        {
            // Setting stop under the mutex keeps the thread from missing it between testing its
            // condition and falling asleep. The join has to come before audio is read, as the
            // thread writes that flag without a lock.
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            held = false;
        }
        wake.notify_all();
        if (thread.joinable()) {
            thread.join();
        }
        if (audio) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }

    void Queue(const Job &job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Only waiting jobs count here: the one being played is already off the queue, so 17
            // can be in hand at once.
            if (stop || queue.size() >= kQueueMax) {
                return;
            }
            queue.push_back(job);
            // The thread starts with the first job. Doing this under the mutex keeps two callers
            // from both starting it.
            if (!thread.joinable()) {
                thread = std::thread([this] { Run(); });
            }
        }
        wake.notify_all();
    }

    void Hold(bool on)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = on;
        }
        wake.notify_all();
    }

    void WaitIdle()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // An empty queue is not enough, since Run takes a job off before playing it; busy covers
        // that gap.
        done.wait(lock, [&] { return (queue.empty() && !busy) || stop; });
    }

    uint32_t Played()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return played;
    }

    uint32_t Sounded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sounded;
    }

private:
    std::mutex mutex;
    std::condition_variable wake;   // a job, a release or the stop
    std::condition_variable done;   // a job played
    std::deque<Job> queue;          // under mutex
    std::thread thread;
    bool held = false;              // under mutex
    bool stop = false;              // under mutex
    bool busy = false;              // a job is off the queue and not played yet; under mutex
    uint32_t played = 0;            // under mutex
    uint32_t sounded = 0;           // under mutex
    bool audio = false;             // the audio subsystem is up; player thread only
    bool audiofailed = false;       // it would not start; player thread only

    bool Stopping()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stop;
    }

    void Run()
    {
        std::vector<int16_t> samples(BEEP_SAMPLES_MAX);
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // stop is tested apart from held, so a held player can still be shut down. Jobs
                // left in the queue at that point are dropped.
                wake.wait(lock, [&] { return stop || (!held && !queue.empty()); });
                if (stop) {
                    return;
                }
                job = queue.front();
                queue.pop_front();
                busy = true;
            }
            // Samples are made and played without the mutex, so callers can queue, hold or read
            // counts while a tone sounds.
            const uint32_t n = MakeBeepSamples(job.tones, job.count, BEEP_RATE, samples.data(), BEEP_SAMPLES_MAX);
            const bool heard = n > 0 && Sound(samples.data(), n);
            {
                std::lock_guard<std::mutex> lock(mutex);
                // A job counts as played even when it gave no samples or found no output; sounded
                // tells the two apart.
                played++;
                sounded += heard ? 1 : 0;
                busy = false;
            }
            done.notify_all();
        }
    }

    // Plays the samples to the default output and waits until they have gone out; false
    // when there is no output to play them on.
    bool Sound(const int16_t *samples, uint32_t n)
    {
        // A failed start of the subsystem is remembered and not tried again, while a device that
        // fails to open is tried afresh with the next job.
        if (audiofailed || !AudioWanted()) {
            return false;
        }
        if (!audio) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                audiofailed = true;
                return false;
            }
            audio = true;
        }
        SDL_AudioSpec want = {};
        want.freq = int(BEEP_RATE);
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = kDeviceSamples;
        // With no callback in want, the device takes its data from SDL_QueueAudio. No format
        // changes are allowed, so SDL converts if the hardware differs.
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device == 0) {
            return false;
        }
        const bool queued = SDL_QueueAudio(device, samples, n * sizeof(int16_t)) == 0;
        if (queued) {
            // A device opens paused, so the samples are queued in full before it starts.
            SDL_PauseAudioDevice(device, 0);
            // Polling every 5 ms lets the destructor cut a long tone short through stop.
            while (SDL_GetQueuedAudioSize(device) > 0 && !Stopping()) {
                SDL_Delay(5);
            }
            // The device's last buffer is still playing when the queue runs dry.
            SDL_Delay(kDeviceSamples * 1000 / BEEP_RATE + 5);
        }
        SDL_CloseAudioDevice(device);
        return queued;
    }
};

Player &ThePlayer()
{
    // Built on first use and destroyed at exit, which joins the player thread.
    static Player player;
    return player;
}

}  // namespace

// ---- tones ---------------------------------------------------------------------------------

uint32_t MakeBeepSamples(const BeepTone *tones, uint32_t count, uint32_t rate, int16_t *out, uint32_t room)
{
    // Each tone is rounded down on its own, as in the loop below. At 44100 the message chime gives
    // 3087 + 4851 = 7938 samples. The 64-bit product keeps long tones from overflowing.
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        total += uint64_t(rate) * tones[i].ms / 1000;
    }
    const uint32_t n = uint32_t(std::min<uint64_t>(total, BEEP_SAMPLES_MAX));
    if (out == nullptr) {
        return n;
    }
    // 44 samples at 44100; at least 1, so that a rate below 1000 does not divide by zero.
    const uint32_t fade = std::max(1u, rate / 1000);
    double phase = 0.0;   // radians
    uint32_t at = 0;
    for (uint32_t i = 0; i < count && at < n; ++i) {
        const double step = 2.0 * M_PI * tones[i].hz / rate;
        const uint32_t end = uint32_t(std::min<uint64_t>(at + uint64_t(rate) * tones[i].ms / 1000, n));
        for (; at < end; ++at) {
            // The fade is measured from the ends of the whole sequence after the cut, so joins
            // between tones keep full level. Sample 0 is silent and sample 22 is at half level.
            const double edge = std::min({1.0, double(at) / fade, double(n - at) / fade});
            // Samples past room are dropped, but the count returned stays that of the whole
            // sequence.
            if (at < room) {
                out[at] = int16_t(std::lrint(kAmplitude * edge * std::sin(phase)));
            }
            phase = std::fmod(phase + step, 2.0 * M_PI);
        }
    }
    return n;
}

// ---- playing ---------------------------------------------------------------------------------

void PlayBeepTones(uint32_t type, const BeepTone *tones, uint32_t count)
{
    RecordBeep(type);
    Job job = {};
    job.count = std::min(count, kTonesMax);
    // The job owns its copy, so the caller's array may go as soon as this returns.
    std::copy(tones, tones + job.count, job.tones);
    ThePlayer().Queue(job);
}

void PlayMessageBeep(uint32_t type)
{
    PlayBeepTones(type, kMessageChime, uint32_t(std::size(kMessageChime)));
}

// ---- recorder --------------------------------------------------------------------------------

void RecordBeep(uint32_t type)
{
    // The type is stored before the count is raised, so a reader that sees the new count also sees
    // this type or a later one.
    gLastBeep.store(type, std::memory_order_relaxed);
    gBeepCount.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t GetBeepCount()
{
    return gBeepCount.load(std::memory_order_acquire);
}

uint32_t GetLastBeep()
{
    return gLastBeep.load(std::memory_order_relaxed);
}

void ClearBeeps()
{
    // Only the recorder is reset; the player's own counts run on.
    gBeepCount.store(0, std::memory_order_release);
    gLastBeep.store(0, std::memory_order_relaxed);
}

// ---- test seams ------------------------------------------------------------------------------

void HoldBeepPlayer(bool hold)
{
    ThePlayer().Hold(hold);
}

uint32_t GetBeepsPlayed()
{
    return ThePlayer().Played();
}

uint32_t GetBeepsSounded()
{
    return ThePlayer().Sounded();
}

void WaitForBeepPlayer()
{
    ThePlayer().WaitIdle();
}

}  // namespace platform
