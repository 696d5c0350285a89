// The sound output layer: devices and contexts, sources, buffers and the listener, the
// reverb effects and low-pass filters (fetched by name, all or nothing), and a loopback
// mode that renders on demand into a WAV file. Calls are not checked one by one: errors
// stay pending until GetError reads them, as the sound system expects. Numbers keep the
// values the sound code and its files use.
// Sections: numbers, devices and contexts, state, listener, sources, buffers, effects and
// filters, loopback, test seams.
#pragma once
#include <cstdint>

namespace platform::audio {

struct Device;    // an open output device (opaque)
struct Context;   // a mixing context on a device (opaque)

// ---- numbers ------------------------------------------------------------------------

enum : int32_t {
    NO_ERROR = 0,
    SOURCE_RELATIVE = 0x202,
    PITCH = 0x1003,
    POSITION = 0x1004,
    DIRECTION = 0x1005,
    VELOCITY = 0x1006,
    LOOPING = 0x1007,
    BUFFER = 0x1009,
    GAIN = 0x100A,
    MIN_GAIN = 0x100D,
    MAX_GAIN = 0x100E,
    ORIENTATION = 0x100F,
    SOURCE_STATE = 0x1010,
    INITIAL = 0x1011,
    PLAYING = 0x1012,
    PAUSED = 0x1013,
    STOPPED = 0x1014,
    BUFFERS_QUEUED = 0x1015,
    BUFFERS_PROCESSED = 0x1016,
    REFERENCE_DISTANCE = 0x1020,
    ROLLOFF_FACTOR = 0x1021,
    MAX_DISTANCE = 0x1023,
    FORMAT_MONO8 = 0x1100,
    FORMAT_MONO16 = 0x1101,
    FORMAT_STEREO8 = 0x1102,
    FORMAT_STEREO16 = 0x1103,
    DEVICE_SPECIFIER = 0x1005,       // device attribute
    FREQUENCY = 0x1007,              // device attribute, Hz
    MONO_SOURCES = 0x1010,           // device attribute
    MAX_AUXILIARY_SENDS = 0x20003,   // device attribute
    DIRECT_FILTER = 0x20005,
    AUXILIARY_SEND_FILTER = 0x20006,
    REVERB_DENSITY = 0x0001,
    REVERB_DIFFUSION = 0x0002,
    REVERB_GAIN = 0x0003,
    REVERB_GAINHF = 0x0004,
    REVERB_DECAY_TIME = 0x0005,
    REVERB_DECAY_HFRATIO = 0x0006,
    REVERB_REFLECTIONS_GAIN = 0x0007,
    REVERB_REFLECTIONS_DELAY = 0x0008,
    REVERB_LATE_REVERB_GAIN = 0x0009,
    REVERB_LATE_REVERB_DELAY = 0x000A,
    REVERB_AIR_ABSORPTION_GAINHF = 0x000B,
    REVERB_ROOM_ROLLOFF_FACTOR = 0x000C,
    LOWPASS_GAIN = 0x0001,
    LOWPASS_GAINHF = 0x0002,
    EFFECT_TYPE = 0x8001,
    EFFECT_NULL = 0x0000,
    EFFECT_REVERB = 0x0001,
    FILTER_TYPE = 0x8001,
    FILTER_NULL = 0x0000,
    FILTER_LOWPASS = 0x0001,
    EFFECTSLOT_EFFECT = 0x0001,
};

constexpr uint32_t EFX_ENTRY_POINTS = 33;

// ---- devices and contexts -------------------------------------------------------------

// Every output device name, each ended by a NUL, the list by an empty name.
const char *DeviceNameList();
Device *OpenDevice(const char *name);       // null name: the default; a loopback one in loopback mode
bool CloseDevice(Device *device);           // finishes its WAV file in loopback mode
Context *CreateContext(Device *device);     // no attributes (the loopback format in loopback mode)
void DestroyContext(Context *context);
bool MakeContextCurrent(Context *context);  // null: none
Context *CurrentContext();
Device *ContextDevice(Context *context);
const char *DeviceSpecifier(Device *device);             // "" when unknown
bool DeviceHasExtension(Device *device, const char *name);
int32_t DeviceInt(Device *device, int32_t attribute);    // 0 when the device does not say

// ---- state of the current context -------------------------------------------------------

int32_t GetError();                         // the first pending error, then none
bool HasExtension(const char *name);
int32_t EnumValue(const char *name);
int32_t GetInteger(int32_t parameter);
void DopplerFactor(float factor);
void SpeedOfSound(float speed);             // world units per second
float GetDopplerFactor();
float GetSpeedOfSound();
// Property changes between the two reach the mixer together; without the extension both do
// nothing.
void DeferUpdates();
void ProcessUpdates();

// ---- listener ---------------------------------------------------------------------------

void Listenerf(int32_t parameter, float value);
void Listener3f(int32_t parameter, float x, float y, float z);
void Listenerfv(int32_t parameter, const float *values);
float GetListenerf(int32_t parameter);
void GetListener3f(int32_t parameter, float *x, float *y, float *z);

// ---- sources ------------------------------------------------------------------------------

uint32_t GenSource();                       // 0 when no source can be had (the error stays pending)
void DeleteSource(uint32_t source);
void Sourcei(uint32_t source, int32_t parameter, int32_t value);
void Sourcef(uint32_t source, int32_t parameter, float value);
void Source3f(uint32_t source, int32_t parameter, float x, float y, float z);
void Source3i(uint32_t source, int32_t parameter, int32_t a, int32_t b, int32_t c);
int32_t GetSourcei(uint32_t source, int32_t parameter);
float GetSourcef(uint32_t source, int32_t parameter);
void GetSource3f(uint32_t source, int32_t parameter, float *x, float *y, float *z);
void SourcePlay(uint32_t source);
void SourcePause(uint32_t source);
void SourceStop(uint32_t source);
void SourcePlayList(uint32_t count, const uint32_t *sources);
void SourcePauseList(uint32_t count, const uint32_t *sources);
void SourceQueueBuffers(uint32_t source, uint32_t count, const uint32_t *buffers);
uint32_t SourceUnqueueBuffer(uint32_t source);   // the buffer taken off, 0 when none

// ---- buffers ------------------------------------------------------------------------------

void GenBuffers(uint32_t count, uint32_t *buffers);      // names 0 where none could be made
void DeleteBuffers(uint32_t count, const uint32_t *buffers);
void BufferData(uint32_t buffer, int32_t format, const void *data, uint32_t size, uint32_t frequency);

// ---- effects and filters --------------------------------------------------------------------

// Fetches the 33 reverb and filter entry points by name, in their fixed order, into
// process-wide pointers; true only when every one was found. Without them every call
// below does nothing and the generators give 0.
bool LoadEfx();
bool EfxLoaded();
uint32_t GenEffect();
void DeleteEffect(uint32_t effect);
void Effecti(uint32_t effect, int32_t parameter, int32_t value);
void Effectf(uint32_t effect, int32_t parameter, float value);
float GetEffectf(uint32_t effect, int32_t parameter);
uint32_t GenFilter();
void DeleteFilter(uint32_t filter);
bool IsFilter(uint32_t filter);
void Filteri(uint32_t filter, int32_t parameter, int32_t value);
void Filterf(uint32_t filter, int32_t parameter, float value);
float GetFilterf(uint32_t filter, int32_t parameter);
uint32_t GenEffectSlot();
void DeleteEffectSlot(uint32_t slot);
bool IsEffectSlot(uint32_t slot);
void EffectSloti(uint32_t slot, int32_t parameter, int32_t value);
int32_t GetEffectSloti(uint32_t slot, int32_t parameter);

// ---- loopback -------------------------------------------------------------------------------

// The setting: with a path, every device opened from now on is a loopback device that mixes
// only when asked, 16-bit at the rate and channel count given, and writes what it mixed
// to the WAV file at that path (kept under a temporary name until the device closes).
// Null path: real devices again. Also read once from ZVX_SOUND_LOOPBACK (a path; 44100 Hz
// mono) when no setting was made. False when the loopback extension is missing.
bool SetLoopbackMode(const char *wavpath, uint32_t rate = 44100, uint32_t channels = 1);
bool IsLoopbackMode();
// Mixes frames on the device of the current context and appends them to its WAV file;
// out, when given, receives frames x channels samples. False without a loopback device.
bool RenderLoopback(uint32_t frames, int16_t *out = nullptr);

// ---- test seams -------------------------------------------------------------------------------

// The named entry point is reported missing by LoadEfx from now on; null hides none.
void HideEfxEntryPoint(const char *name);
// The named device extension is reported missing by DeviceHasExtension from now on; null
// hides none.
void HideDeviceExtension(const char *name);
// The reverb and filter calls that reached the library since the process began: effect
// parameters set (Effecti, Effectf) and effects put into a slot (EffectSloti with
// EFFECTSLOT_EFFECT, the null effect included).
struct EfxCalls {
    uint32_t effectparameters;
    uint32_t slotloads;
};
EfxCalls CountEfxCalls();
// Writes the text as the library's own configuration file ("[general]" keys such as
// "sources = 4" or "sends = 0") and points the library at it. It takes effect only before
// the first call into the library in this process. False when the file cannot be written.
bool UseConfigText(const char *text);

}  // namespace platform::audio
