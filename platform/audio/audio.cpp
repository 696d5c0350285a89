// The sound output layer over OpenAL Soft: the core calls, the reverb and filter entry
// points fetched by name, and the loopback device that writes its mix to a WAV file.
#include "platform/audio/audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

#include "exec/byteorder.h"

namespace platform::audio {

// Wraps OpenAL Soft behind plain ids and opaque handles, forwarding most calls directly and
// turning failed or missing lookups into 0 or null. LoadEfx fills the efx pointers from a name
// table, and effect and filter calls then go through null-checking helpers. In loopback mode
// OpenDevice makes a device that mixes only when RenderLoopback asks; the mix goes to a temporary
// WAV file that CloseDevice completes and renames. The mode must be chosen before the device is
// opened, and its context made current before rendering. Loopback state sits under one mutex, the
// two hidden names under another.
static_assert(SOURCE_RELATIVE == AL_SOURCE_RELATIVE && PITCH == AL_PITCH && POSITION == AL_POSITION);
static_assert(DIRECTION == AL_DIRECTION && VELOCITY == AL_VELOCITY && LOOPING == AL_LOOPING);
static_assert(BUFFER == AL_BUFFER && GAIN == AL_GAIN && MIN_GAIN == AL_MIN_GAIN && MAX_GAIN == AL_MAX_GAIN);
static_assert(ORIENTATION == AL_ORIENTATION && SOURCE_STATE == AL_SOURCE_STATE && INITIAL == AL_INITIAL);
static_assert(PLAYING == AL_PLAYING && PAUSED == AL_PAUSED && STOPPED == AL_STOPPED);
static_assert(BUFFERS_QUEUED == AL_BUFFERS_QUEUED && BUFFERS_PROCESSED == AL_BUFFERS_PROCESSED);
static_assert(REFERENCE_DISTANCE == AL_REFERENCE_DISTANCE && ROLLOFF_FACTOR == AL_ROLLOFF_FACTOR);
static_assert(MAX_DISTANCE == AL_MAX_DISTANCE && FORMAT_MONO8 == AL_FORMAT_MONO8);
static_assert(FORMAT_MONO16 == AL_FORMAT_MONO16 && FORMAT_STEREO8 == AL_FORMAT_STEREO8);
static_assert(FORMAT_STEREO16 == AL_FORMAT_STEREO16 && DEVICE_SPECIFIER == ALC_DEVICE_SPECIFIER);
static_assert(FREQUENCY == ALC_FREQUENCY && MONO_SOURCES == ALC_MONO_SOURCES);
static_assert(MAX_AUXILIARY_SENDS == ALC_MAX_AUXILIARY_SENDS && DIRECT_FILTER == AL_DIRECT_FILTER);
static_assert(AUXILIARY_SEND_FILTER == AL_AUXILIARY_SEND_FILTER && REVERB_GAIN == AL_REVERB_GAIN);
static_assert(REVERB_REFLECTIONS_GAIN == AL_REVERB_REFLECTIONS_GAIN);
static_assert(REVERB_ROOM_ROLLOFF_FACTOR == AL_REVERB_ROOM_ROLLOFF_FACTOR);
static_assert(LOWPASS_GAIN == AL_LOWPASS_GAIN && LOWPASS_GAINHF == AL_LOWPASS_GAINHF);
static_assert(EFFECT_TYPE == AL_EFFECT_TYPE && EFFECT_REVERB == AL_EFFECT_REVERB);
static_assert(FILTER_TYPE == AL_FILTER_TYPE && FILTER_LOWPASS == AL_FILTER_LOWPASS);
static_assert(EFFECTSLOT_EFFECT == AL_EFFECTSLOT_EFFECT && EFFECT_NULL == AL_EFFECT_NULL);

// The 33 entry points, process-wide, under the names the sound system knows them by.
namespace efx {
// These pointers start out null and are written by LoadEfx through the table below. The wrappers
// test a pointer before using it, so a call made before LoadEfx has no effect instead of jumping
// through null.
LPALGENEFFECTS alGenEffects;
LPALDELETEEFFECTS alDeleteEffects;
LPALISEFFECT alIsEffect;
LPALEFFECTI alEffecti;
LPALEFFECTIV alEffectiv;
LPALEFFECTF alEffectf;
LPALEFFECTFV alEffectfv;
LPALGETEFFECTI alGetEffecti;
LPALGETEFFECTIV alGetEffectiv;
LPALGETEFFECTF alGetEffectf;
LPALGETEFFECTFV alGetEffectfv;
LPALGENFILTERS alGenFilters;
LPALDELETEFILTERS alDeleteFilters;
LPALISFILTER alIsFilter;
LPALFILTERI alFilteri;
LPALFILTERIV alFilteriv;
LPALFILTERF alFilterf;
LPALFILTERFV alFilterfv;
LPALGETFILTERI alGetFilteri;
LPALGETFILTERIV alGetFilteriv;
LPALGETFILTERF alGetFilterf;
LPALGETFILTERFV alGetFilterfv;
LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots;
LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots;
LPALISAUXILIARYEFFECTSLOT alIsAuxiliaryEffectSlot;
LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti;
LPALAUXILIARYEFFECTSLOTIV alAuxiliaryEffectSlotiv;
LPALAUXILIARYEFFECTSLOTF alAuxiliaryEffectSlotf;
LPALAUXILIARYEFFECTSLOTFV alAuxiliaryEffectSlotfv;
LPALGETAUXILIARYEFFECTSLOTI alGetAuxiliaryEffectSloti;
LPALGETAUXILIARYEFFECTSLOTIV alGetAuxiliaryEffectSlotiv;
LPALGETAUXILIARYEFFECTSLOTF alGetAuxiliaryEffectSlotf;
LPALGETAUXILIARYEFFECTSLOTFV alGetAuxiliaryEffectSlotfv;
}  // namespace efx

namespace {

// The opaque handles are the library's own pointers under another type. Nothing here reads through
// them; they are cast back just before each library call.
ALCdevice *AL(Device *device) { return reinterpret_cast<ALCdevice *>(device); }
ALCcontext *AL(Context *context) { return reinterpret_cast<ALCcontext *>(context); }

// One row per entry point: its name and where it goes, in the fixed fetch order.
struct EntryPoint {
    const char *name;
    // Address of the efx pointer itself, so LoadEfx can store what it finds without knowing the
    // function's type.
    void **slot;
};

// One spelling gives both the lookup string and the variable, so a pointer in efx must carry
// exactly the library's function name. alGenEffects, for example, becomes the text "alGenEffects"
// paired with the address of efx::alGenEffects.
#define ZVX_EFX(name) {#name, reinterpret_cast<void **>(&efx::name)}
// The row count must equal EFX_ENTRY_POINTS. An extra row fails to compile, but a forgotten one
// would leave a row of nulls at the end, which LoadEfx would still walk into.
const EntryPoint kEntryPoints[EFX_ENTRY_POINTS] = {
    ZVX_EFX(alGenEffects), ZVX_EFX(alDeleteEffects), ZVX_EFX(alIsEffect), ZVX_EFX(alEffecti),
    ZVX_EFX(alEffectiv), ZVX_EFX(alEffectf), ZVX_EFX(alEffectfv), ZVX_EFX(alGetEffecti),
    ZVX_EFX(alGetEffectiv), ZVX_EFX(alGetEffectf), ZVX_EFX(alGetEffectfv), ZVX_EFX(alGenFilters),
    ZVX_EFX(alDeleteFilters), ZVX_EFX(alIsFilter), ZVX_EFX(alFilteri), ZVX_EFX(alFilteriv),
    ZVX_EFX(alFilterf), ZVX_EFX(alFilterfv), ZVX_EFX(alGetFilteri), ZVX_EFX(alGetFilteriv),
    ZVX_EFX(alGetFilterf), ZVX_EFX(alGetFilterfv), ZVX_EFX(alGenAuxiliaryEffectSlots),
    ZVX_EFX(alDeleteAuxiliaryEffectSlots), ZVX_EFX(alIsAuxiliaryEffectSlot),
    ZVX_EFX(alAuxiliaryEffectSloti), ZVX_EFX(alAuxiliaryEffectSlotiv), ZVX_EFX(alAuxiliaryEffectSlotf),
    ZVX_EFX(alAuxiliaryEffectSlotfv), ZVX_EFX(alGetAuxiliaryEffectSloti),
    ZVX_EFX(alGetAuxiliaryEffectSlotiv), ZVX_EFX(alGetAuxiliaryEffectSlotf),
    ZVX_EFX(alGetAuxiliaryEffectSlotfv),
};
#undef ZVX_EFX

// True only while the last LoadEfx found every entry point; a later incomplete load sets it back
// to false.
std::atomic<bool> efxloaded{false};
// Guards the two hidden names below. The counters are atomic and need no lock.
std::mutex seammutex;
std::string hiddenentry;
std::string hiddenextension;
// Running totals that are not reset, so a caller measures a stretch of work by subtracting two
// readings of CountEfxCalls.
std::atomic<uint32_t> effectparameters{0};
std::atomic<uint32_t> slotloads{0};

// ---- loopback state ----

LPALCLOOPBACKOPENDEVICESOFT loopbackOpen;
LPALCRENDERSAMPLESSOFT loopbackRender;

// Mode and format for loopback devices, together with the one WAV file that can be open at a time.
// Every access happens under loopmutex.
struct Loopback {
    bool chosen = false;        // a setting was made (the environment is read otherwise)
    bool on = false;
    std::string path;
    uint32_t rate = 44100;      // Hz
    uint32_t channels = 1;
    // The device whose mix goes to the file, and the file itself (opened at the first render).
    Device *device = nullptr;
    // Non-null only between the first render on a device and FinishWaveFile.
    std::FILE *file = nullptr;
    // Path of the file while it is being written; the target path is touched only by the final
    // rename.
    std::string temporary;
    // Bytes of samples written so far, without the header. Half a second of 44100 Hz mono is 22050
    // frames, or 44100 bytes.
    uint32_t databytes = 0;
    std::vector<Device *> open;  // every loopback device now open
};

// Held through a whole render, so a concurrent CloseDevice cannot take the file away between
// slices. It is not recursive: the helpers below expect it to be held already, and calling a
// public function that locks it, such as IsLoopbackMode, from inside them would deadlock.
std::mutex loopmutex;
Loopback loop;

// Called with loopmutex held. Once both pointers are found they are kept; after a failure the next
// call tries again. The lookups use a null device because they must succeed before any loopback
// device exists.
bool LoadLoopbackFunctions() {
    if (loopbackOpen != nullptr && loopbackRender != nullptr) {
        return true;
    }
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        return false;
    }
    loopbackOpen = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    loopbackRender = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    return loopbackOpen != nullptr && loopbackRender != nullptr;
}

// Reads ZVX_SOUND_LOOPBACK once when no setting was made. Under loopmutex.
void ReadLoopbackEnvironment() {
    if (loop.chosen) {
        return;
    }
    // Set before the variable is examined, so the environment is consulted at most once. If the
    // extension is missing the mode stays off, and OpenDevice goes on to open a real device.
    loop.chosen = true;
    const char *path = std::getenv("ZVX_SOUND_LOOPBACK");
    if (path != nullptr && path[0] != 0 && LoadLoopbackFunctions()) {
        loop.on = true;
        loop.path = path;
    }
}

// Goes by the list of open devices, not by loop.on, so a loopback device keeps being treated as
// one after the mode has been switched off. The caller holds loopmutex.
bool IsLoopbackDevice(Device *device) {
    for (Device *d : loop.open) {
        if (d == device) {
            return true;
        }
    }
    return false;
}

// The 44-byte header of a 16-bit PCM WAV file holding databytes of samples.
void WaveHeader(uint8_t *h, uint32_t rate, uint32_t channels, uint32_t databytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36 header bytes plus the
    // samples. For 44100 sample bytes the field is 44136.
    PutLe32(h + 4, 36 + databytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    // Format tag 1 is uncompressed PCM.
    PutLe16(h + 20, 1);
    PutLe16(h + 22, uint16_t(channels));
    PutLe32(h + 24, rate);
    // Bytes per second at 2 bytes a sample: 44100 Hz mono gives 88200, stereo 176400. The next
    // field is the size of one frame, 2 or 4 bytes.
    PutLe32(h + 28, rate * channels * 2);
    PutLe16(h + 32, uint16_t(channels * 2));
    PutLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, databytes);
}

// Under loopmutex: opens the temporary beside the target for the device's mix.
bool StartWaveFile(Device *device) {
    loop.temporary = loop.path + ".tmp";
    loop.file = std::fopen(loop.temporary.c_str(), "wb");
    if (loop.file == nullptr) {
        std::fprintf(stderr, "RenderLoopback: cannot write %s\n", loop.temporary.c_str());
        return false;
    }
    uint8_t header[44];
    // The length is not known yet, so a header with size 0 holds the first 44 bytes;
    // FinishWaveFile writes the real one over it.
    WaveHeader(header, loop.rate, loop.channels, 0);
    std::fwrite(header, 1, sizeof(header), loop.file);
    // Recorded only once the file is open. After a failed open loop.device stays null, so the next
    // render tries to open the file again.
    loop.device = device;
    loop.databytes = 0;
    return true;
}

// Under loopmutex: the sizes go into the header, then the file replaces the target.
void FinishWaveFile() {
    // With no file open there is nothing to rename, so a device that was never rendered leaves the
    // target untouched.
    if (loop.file == nullptr) {
        loop.device = nullptr;
        return;
    }
    uint8_t header[44];
    WaveHeader(header, loop.rate, loop.channels, loop.databytes);
    // Goes back over the placeholder header. Its size is the same 44 bytes, so the samples after
    // it are not disturbed.
    std::fseek(loop.file, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof(header), loop.file);
    // The stream's error flag stays set after a failed write and fseek does not clear it, so this
    // one test also covers the earlier unchecked writes of the header and samples. It has to come
    // before fclose, after which the stream may not be used.
    const bool written = std::fflush(loop.file) == 0 && !std::ferror(loop.file);
    std::fclose(loop.file);
    loop.file = nullptr;
    loop.device = nullptr;
    if (!written || std::rename(loop.temporary.c_str(), loop.path.c_str()) != 0) {
        // A failed write or rename removes the temporary and leaves whatever was at the target
        // before.
        std::remove(loop.temporary.c_str());
        std::fprintf(stderr, "CloseDevice: cannot write %s\n", loop.path.c_str());
    }
}

// An entry point that was not found does nothing; generators then give 0, readers 0.
template <typename F, typename... Args>
void Call(F function, Args... args) {
    // Arguments are passed by value, but a pointer argument still lets the library write into the
    // caller's variable, which Generate and Read depend on.
    if (function != nullptr) {
        function(args...);
    }
}

// Counts a call for the seam when it will reach the library.
template <typename F>
void Count(F function, std::atomic<uint32_t> &counter) {
    if (function != nullptr) {
        // Relaxed order is enough because the total is only a number; no other data is published
        // through it.
        counter.fetch_add(1, std::memory_order_relaxed);
    }
}

// The 0 set here is what the caller gets when the entry point is missing.
template <typename F>
uint32_t Generate(F function) {
    ALuint name = 0;
    Call(function, 1, &name);
    return name;
}

// T has to be named by the caller, since no argument reveals it, and must match what the entry
// point writes through its last argument: ALfloat for alGetEffectf, ALint for
// alGetAuxiliaryEffectSloti.
template <typename T, typename F>
T Read(F function, uint32_t name, int32_t parameter) {
    T value = 0;
    Call(function, name, parameter, &value);
    return value;
}

}  // namespace

// ---- devices and contexts -------------------------------------------------------------

const char *DeviceNameList() {
    // Asking with a null device gives the list of names instead of the name of one device. A null
    // answer is replaced by an empty list, so callers can walk the result without testing it.
    const char *list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    return list != nullptr ? list : "\0";
}

Device *OpenDevice(const char *name) {
    std::lock_guard<std::mutex> guard(loopmutex);
    ReadLoopbackEnvironment();
    if (!loop.on) {
        return reinterpret_cast<Device *>(alcOpenDevice(name));
    }
    // The requested name is ignored here, as a loopback device stands for no hardware. Adding the
    // device to loop.open is what later makes CreateContext give it a format and RenderLoopback
    // accept it.
    Device *device = reinterpret_cast<Device *>(loopbackOpen(nullptr));
    if (device != nullptr) {
        loop.open.push_back(device);
    }
    return device;
}

bool CloseDevice(Device *device) {
    if (device == nullptr) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(loopmutex);
        if (device == loop.device) {
            // Completes the file while the device is still open. A loopback device that is not the
            // one being recorded skips this and is only taken off the list.
            FinishWaveFile();
        }
        for (size_t i = 0; i < loop.open.size(); ++i) {
            if (loop.open[i] == device) {
                loop.open.erase(loop.open.begin() + long(i));
                break;
            }
        }
    }
    // Runs after the lock is released, so other loopback calls do not wait for the library to shut
    // the device down.
    return alcCloseDevice(AL(device)) == ALC_TRUE;
}

Context *CreateContext(Device *device) {
    if (device == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(loopmutex);
    if (!IsLoopbackDevice(device)) {
        return reinterpret_cast<Context *>(alcCreateContext(AL(device), nullptr));
    }
    // A loopback device has no hardware format to fall back on, so channels, sample type and rate
    // must all be given, as key and value pairs ended by 0. ALC_SHORT_SOFT has to stay in step
    // with the int16_t mix buffer in RenderLoopback.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, loop.channels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT, ALC_FREQUENCY, ALCint(loop.rate), 0};
    return reinterpret_cast<Context *>(alcCreateContext(AL(device), attributes));
}

void DestroyContext(Context *context) {
    if (context != nullptr) {
        alcDestroyContext(AL(context));
    }
}

bool MakeContextCurrent(Context *context) { return alcMakeContextCurrent(AL(context)) == ALC_TRUE; }

Context *CurrentContext() { return reinterpret_cast<Context *>(alcGetCurrentContext()); }

Device *ContextDevice(Context *context) {
    return context != nullptr ? reinterpret_cast<Device *>(alcGetContextsDevice(AL(context))) : nullptr;
}

const char *DeviceSpecifier(Device *device) {
    if (device == nullptr) {
        return "";
    }
    const char *name = alcGetString(AL(device), ALC_DEVICE_SPECIFIER);
    return name != nullptr ? name : "";
}

bool DeviceHasExtension(Device *device, const char *name) {
    {
        std::lock_guard<std::mutex> guard(seammutex);
        // The null test comes first because comparing a std::string with a null pointer is
        // undefined. The hidden name wins over whatever the device itself reports.
        if (name != nullptr && hiddenextension == name) {
            return false;
        }
    }
    return device != nullptr && alcIsExtensionPresent(AL(device), name) == ALC_TRUE;
}

int32_t DeviceInt(Device *device, int32_t attribute) {
    // An attribute the device does not know leaves this 0 in place.
    ALCint value = 0;
    if (device != nullptr) {
        alcGetIntegerv(AL(device), attribute, 1, &value);
    }
    return value;
}

// ---- state of the current context -------------------------------------------------------

int32_t GetError() { return alGetError(); }
bool HasExtension(const char *name) { return alIsExtensionPresent(name) == AL_TRUE; }
int32_t EnumValue(const char *name) { return alGetEnumValue(name); }
int32_t GetInteger(int32_t parameter) { return alGetInteger(parameter); }
void DopplerFactor(float factor) { alDopplerFactor(factor); }
void SpeedOfSound(float speed) { alSpeedOfSound(speed); }
float GetDopplerFactor() { return alGetFloat(AL_DOPPLER_FACTOR); }
float GetSpeedOfSound() { return alGetFloat(AL_SPEED_OF_SOUND); }

void DeferUpdates()
{
    // Looked up on the first call and then kept for the life of the process, including a null
    // result. ProcessUpdates does the same with its own pointer.
    static const auto defer = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
    if (defer != nullptr) {
        defer();
    }
}

void ProcessUpdates()
{
    static const auto process = reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
    if (process != nullptr) {
        process();
    }
}

// ---- listener ---------------------------------------------------------------------------

void Listenerf(int32_t parameter, float value) { alListenerf(parameter, value); }
void Listener3f(int32_t parameter, float x, float y, float z) { alListener3f(parameter, x, y, z); }
void Listenerfv(int32_t parameter, const float *values) { alListenerfv(parameter, values); }

float GetListenerf(int32_t parameter) {
    ALfloat value = 0.0f;
    alGetListenerf(parameter, &value);
    return value;
}

void GetListener3f(int32_t parameter, float *x, float *y, float *z) { alGetListener3f(parameter, x, y, z); }

// ---- sources ------------------------------------------------------------------------------

uint32_t GenSource() {
    ALuint source = 0;
    alGenSources(1, &source);
    return source;
}

void DeleteSource(uint32_t source) { alDeleteSources(1, &source); }
void Sourcei(uint32_t source, int32_t parameter, int32_t value) { alSourcei(source, parameter, value); }
void Sourcef(uint32_t source, int32_t parameter, float value) { alSourcef(source, parameter, value); }

void Source3f(uint32_t source, int32_t parameter, float x, float y, float z) {
    alSource3f(source, parameter, x, y, z);
}

void Source3i(uint32_t source, int32_t parameter, int32_t a, int32_t b, int32_t c) {
    alSource3i(source, parameter, a, b, c);
}

int32_t GetSourcei(uint32_t source, int32_t parameter) {
    // A failed query writes nothing, so the caller reads 0 and the error waits for GetError. The
    // same holds for the float readers.
    ALint value = 0;
    alGetSourcei(source, parameter, &value);
    return value;
}

float GetSourcef(uint32_t source, int32_t parameter) {
    ALfloat value = 0.0f;
    alGetSourcef(source, parameter, &value);
    return value;
}

void GetSource3f(uint32_t source, int32_t parameter, float *x, float *y, float *z) {
    alGetSource3f(source, parameter, x, y, z);
}

void SourcePlay(uint32_t source) { alSourcePlay(source); }
void SourcePause(uint32_t source) { alSourcePause(source); }
void SourceStop(uint32_t source) { alSourceStop(source); }
void SourcePlayList(uint32_t count, const uint32_t *sources) { alSourcePlayv(ALsizei(count), sources); }
void SourcePauseList(uint32_t count, const uint32_t *sources) { alSourcePausev(ALsizei(count), sources); }

void SourceQueueBuffers(uint32_t source, uint32_t count, const uint32_t *buffers) {
    alSourceQueueBuffers(source, ALsizei(count), buffers);
}

// Only a buffer the source has finished playing can come off. Otherwise the library takes none, 0
// is returned and an error becomes pending.
uint32_t SourceUnqueueBuffer(uint32_t source) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(source, 1, &buffer);
    return buffer;
}

// ---- buffers ------------------------------------------------------------------------------

void GenBuffers(uint32_t count, uint32_t *buffers) {
    // The library writes no names when it fails, so clearing the array first keeps old values from
    // being mistaken for new buffers.
    for (uint32_t i = 0; i < count; ++i) {
        buffers[i] = 0;
    }
    alGenBuffers(ALsizei(count), buffers);
}

void DeleteBuffers(uint32_t count, const uint32_t *buffers) { alDeleteBuffers(ALsizei(count), buffers); }

void BufferData(uint32_t buffer, int32_t format, const void *data, uint32_t size, uint32_t frequency) {
    alBufferData(buffer, format, data, ALsizei(size), ALsizei(frequency));
}

// ---- effects and filters --------------------------------------------------------------------

bool LoadEfx() {
    // A copy is taken so that the lock is not held during the lookups. A name hidden or restored
    // by HideEfxEntryPoint takes effect only at the next LoadEfx.
    std::string hidden;
    {
        std::lock_guard<std::mutex> guard(seammutex);
        hidden = hiddenentry;
    }
    bool all = true;
    for (const EntryPoint &entry : kEntryPoints) {
        void *address = hidden == entry.name ? nullptr : alGetProcAddress(entry.name);
        *entry.slot = address;
        // The loop goes on after a miss, so every pointer is refreshed on each load. Only the
        // missing one becomes null; the others remain callable, and EfxLoaded is what tells
        // whether the set is complete.
        all = all && address != nullptr;
    }
    efxloaded.store(all);
    return all;
}

bool EfxLoaded() { return efxloaded.load(); }

uint32_t GenEffect() { return Generate(efx::alGenEffects); }
void DeleteEffect(uint32_t effect) { Call(efx::alDeleteEffects, 1, &effect); }
void Effecti(uint32_t effect, int32_t parameter, int32_t value) {
    // Count and Call must be given the same pointer, so that the counter rises exactly when the
    // library is called.
    Count(efx::alEffecti, effectparameters);
    Call(efx::alEffecti, effect, parameter, value);
}

void Effectf(uint32_t effect, int32_t parameter, float value) {
    Count(efx::alEffectf, effectparameters);
    Call(efx::alEffectf, effect, parameter, value);
}

float GetEffectf(uint32_t effect, int32_t parameter) { return Read<ALfloat>(efx::alGetEffectf, effect, parameter); }
uint32_t GenFilter() { return Generate(efx::alGenFilters); }
void DeleteFilter(uint32_t filter) { Call(efx::alDeleteFilters, 1, &filter); }
// Tests the pointer itself because Call discards the function's result. A missing entry point
// reads as "not a filter".
bool IsFilter(uint32_t filter) { return efx::alIsFilter != nullptr && efx::alIsFilter(filter) == AL_TRUE; }
void Filteri(uint32_t filter, int32_t parameter, int32_t value) { Call(efx::alFilteri, filter, parameter, value); }
void Filterf(uint32_t filter, int32_t parameter, float value) { Call(efx::alFilterf, filter, parameter, value); }
float GetFilterf(uint32_t filter, int32_t parameter) { return Read<ALfloat>(efx::alGetFilterf, filter, parameter); }
uint32_t GenEffectSlot() { return Generate(efx::alGenAuxiliaryEffectSlots); }
void DeleteEffectSlot(uint32_t slot) { Call(efx::alDeleteAuxiliaryEffectSlots, 1, &slot); }

bool IsEffectSlot(uint32_t slot) {
    return efx::alIsAuxiliaryEffectSlot != nullptr && efx::alIsAuxiliaryEffectSlot(slot) == AL_TRUE;
}

void EffectSloti(uint32_t slot, int32_t parameter, int32_t value) {
    // Other slot parameters are passed on without being counted.
    if (parameter == EFFECTSLOT_EFFECT) {
        Count(efx::alAuxiliaryEffectSloti, slotloads);
    }
    Call(efx::alAuxiliaryEffectSloti, slot, parameter, value);
}

int32_t GetEffectSloti(uint32_t slot, int32_t parameter) {
    return Read<ALint>(efx::alGetAuxiliaryEffectSloti, slot, parameter);
}

// ---- loopback -------------------------------------------------------------------------------

bool SetLoopbackMode(const char *wavpath, uint32_t rate, uint32_t channels) {
    std::lock_guard<std::mutex> guard(loopmutex);
    // Set even when the mode is switched off or the extension is missing, so an explicit setting
    // always keeps the environment variable from being read later.
    loop.chosen = true;
    if (wavpath == nullptr) {
        loop.on = false;
        return true;
    }
    if (!LoadLoopbackFunctions()) {
        loop.on = false;
        return false;
    }
    loop.on = true;
    loop.path = wavpath;
    // Rate 0 falls back to 44100, and every channel count other than 2 becomes mono: 0, 1 and 6
    // all give 1. Nothing is written yet; the file is opened at the first render.
    loop.rate = rate != 0 ? rate : 44100;
    loop.channels = channels == 2 ? 2 : 1;
    return true;
}

bool IsLoopbackMode() {
    std::lock_guard<std::mutex> guard(loopmutex);
    // The first question about the mode may be the one that reads the environment, so the answer
    // agrees with what OpenDevice would do next.
    ReadLoopbackEnvironment();
    return loop.on;
}

bool RenderLoopback(uint32_t frames, int16_t *out) {
    Device *device = ContextDevice(CurrentContext());
    std::lock_guard<std::mutex> guard(loopmutex);
    if (device == nullptr || !IsLoopbackDevice(device)) {
        return false;
    }
    // First render on this device, or a switch from another one. Only one file is open at a time,
    // so the previous device's file is completed before a new one is started.
    if (loop.device != device) {
        FinishWaveFile();
        if (!StartWaveFile(device)) {
            return false;
        }
    }
    // In slices, so a long render needs no large block.
    constexpr uint32_t kSlice = 4096;
    // Room for 4096 stereo frames, 16 KiB on the stack. A render of 22050 frames runs as five full
    // slices (20480 frames) and a last one of 1570.
    int16_t mix[kSlice * 2];
    while (frames > 0) {
        const uint32_t n = frames < kSlice ? frames : kSlice;
        loopbackRender(AL(device), mix, ALCsizei(n));
        const size_t samples = size_t(n) * loop.channels;
        uint8_t bytes[kSlice * 2 * 2];
        for (size_t i = 0; i < samples; ++i) {
            // WAV samples are little-endian whatever the host, so each is stored byte by byte; -1
            // goes out as FF FF. The caller's copy below keeps the host's own order.
            PutLe16(bytes + 2 * i, uint16_t(mix[i]));
        }
        std::fwrite(bytes, 2, samples, loop.file);
        loop.databytes += uint32_t(samples * 2);
        if (out != nullptr) {
            std::memcpy(out, mix, samples * sizeof(int16_t));
            out += samples;
        }
        frames -= n;
    }
    return true;
}

// ---- test seams -------------------------------------------------------------------------------

// One file per text, shared by every process that asks for it: written beside its name
// and renamed over it, so that parallel test processes never read half of it.
bool UseConfigText(const char *text) {
    const char *folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder != nullptr && folder[0] != 0 ? folder : "/tmp") + "/zvx_audio_" +
                             std::to_string(std::hash<std::string>()(text)) + ".conf";
    // The process id keeps two processes that write the same text at once from sharing a
    // temporary. Both then rename onto the same final name with the same contents.
    const std::string temporary = path + "." + std::to_string(long(getpid()));
    std::FILE *file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const size_t length = std::strlen(text);
    const bool written = std::fwrite(text, 1, length, file) == length;
    // fclose stands first in the condition so that the file is closed even when the write fell
    // short, and so that errors found while flushing count as well.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return setenv("ALSOFT_CONF", path.c_str(), 1) == 0;
}

void HideEfxEntryPoint(const char *name) {
    std::lock_guard<std::mutex> guard(seammutex);
    hiddenentry = name != nullptr ? name : "";
}

void HideDeviceExtension(const char *name) {
    std::lock_guard<std::mutex> guard(seammutex);
    hiddenextension = name != nullptr ? name : "";
}

EfxCalls CountEfxCalls() { return {effectparameters.load(), slotloads.load()}; }

}  // namespace platform::audio
