// The stored block and the rules the window applies: the snap, the filter coefficient, the
// length and memory texts, the New bank fields, the status and effects texts.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "application/blocks.h"
#include "exec/files.h"
#include "exec/memory.h"
#include "plugins/sonobench/sonobench.h"

namespace {

constexpr const char *kSampleFolder = "Resources\\Samples";

// dest must hold SONOBENCH_TEXT bytes. The strict length test leaves room for the NUL, so the
// longest path taken has 127 characters; a null path also leaves the text empty.
void SetDefaultFolder(char *dest)
{
    dest[0] = 0;
    // A cut folder would name another one: one that does not fit stays empty.
    if (const char *made = MakeSystemPath(kSampleFolder); made != nullptr && std::strlen(made) < SONOBENCH_TEXT) {
        std::memcpy(dest, made, std::strlen(made) + 1);
    }
}

// Takes the full 128 bytes whatever the text's length, so the reader ends at the next field. The
// result is false when no NUL lies within them, since later string calls would run past the field.
bool ReadText(T_BLOCK_READER *r, char *dest)
{
    BlockReadBytes(r, dest, SONOBENCH_TEXT);
    return std::memchr(dest, 0, SONOBENCH_TEXT) != nullptr;
}

// Copies at most 127 characters into a zeroed field: the last byte stays 0, which ReadText insists
// on, and the bytes behind a short text are zeros rather than stack leftovers.
void WriteText(T_BLOCK_WRITER *w, const char *text)
{
    char field[SONOBENCH_TEXT] = {};
    std::memcpy(field, text, strnlen(text, SONOBENCH_TEXT - 1));
    BlockWriteBytes(w, field, SONOBENCH_TEXT);
}

}  // namespace

// ---- the stored block --------------------------------------------------------------------------

void DefaultSonobenchConfig(T_SONOBENCH_CONFIG *config)
{
    *config = {};
    SetDefaultFolder(config->samplefolder);
    SetDefaultFolder(config->bankfolder);
    SpuGetReverbModeParam(&config->reverb);
}

// The order and width of the writes are the format, and DecodeSonobenchConfig must read them
// alike. The sum is 4 + 4 + 3 * 128 + 4 = 396 bytes, then 36 of reverb (two of 4, two of 2, six of
// 4), giving 432. A field added here changes the size, and the check at the end then refuses the
// block.
void EncodeSonobenchConfig(const T_SONOBENCH_CONFIG *c, uint8_t out[SONOBENCH_BLOCK_SIZE])
{
    T_BLOCK_WRITER w;
    InitBlockWriter(&w);
    BlockWriteU32(&w, 0);
    BlockWriteU32(&w, c->kind);
    WriteText(&w, c->name);
    WriteText(&w, c->samplefolder);
    WriteText(&w, c->bankfolder);
    BlockWriteU32(&w, c->selectorentry);
    const T_SPU_REVERB_PARAM &r = c->reverb;
    BlockWriteU32(&w, r.mask);
    BlockWriteU32(&w, r.mode);
    // The depths are signed; the cast keeps their bits, so -1 is stored as 0xFFFF and the int16_t
    // cast in the decoder makes it -1 again.
    BlockWriteU16(&w, uint16_t(r.leftdepth));
    BlockWriteU16(&w, uint16_t(r.rightdepth));
    for (uint32_t v : {r.delay, r.feedback, r.time, r.roomsize, r.reverbfilter, r.outputfilter}) {
        BlockWriteU32(&w, v);
    }
    // Cleared first, so that out holds 432 defined bytes even when the writer failed or its size
    // is off.
    std::memset(out, 0, SONOBENCH_BLOCK_SIZE);
    if (w.failed == 0 && w.size == SONOBENCH_BLOCK_SIZE) {
        std::memcpy(out, w.data, SONOBENCH_BLOCK_SIZE);
    }
    FreeBlockWriter(&w);
}

bool DecodeSonobenchConfig(const uint8_t *block, uint32_t size, T_SONOBENCH_CONFIG *config)
{
    if (block == nullptr || size != SONOBENCH_BLOCK_SIZE) {
        return false;
    }
    T_BLOCK_READER r;
    InitBlockReader(&r, block, size);
    // Filled apart from *config and copied over only after the checks, which is how a refused
    // block leaves the caller's values alone.
    T_SONOBENCH_CONFIG c{};
    c.zero = BlockReadU32(&r);
    c.kind = BlockReadU32(&r);
    bool texts = ReadText(&r, c.name);
    // ReadText stands left of && so that it runs even after a bad text; the other way round it
    // would be skipped and the fields behind it read from the wrong offset.
    texts = ReadText(&r, c.samplefolder) && texts;
    texts = ReadText(&r, c.bankfolder) && texts;
    c.selectorentry = BlockReadU32(&r);
    T_SPU_REVERB_PARAM &v = c.reverb;
    v.mask = BlockReadU32(&r);
    v.mode = BlockReadU32(&r);
    v.leftdepth = int16_t(BlockReadU16(&r));
    v.rightdepth = int16_t(BlockReadU16(&r));
    v.delay = BlockReadU32(&r);
    v.feedback = BlockReadU32(&r);
    v.time = BlockReadU32(&r);
    v.roomsize = BlockReadU32(&r);
    v.reverbfilter = BlockReadU32(&r);
    v.outputfilter = BlockReadU32(&r);
    if (!BlockReadComplete(&r) || !texts || c.kind > SONO_KIND_VOICE || v.mode >= SPU_REVERB_MODES) {
        return false;
    }
    c.zero = 0;
    *config = c;
    return true;
}

// ---- pure rules ------------------------------------------------------------------------------------

int32_t SnapVolume(T_SONOBENCH_SNAP *snap, uint32_t item, int32_t value)
{
    // Compared before lastitem is overwritten. A fresh record holds item 0, which matches no
    // slider, so the first move does not snap.
    const bool again = snap->lastitem == item;
    const int32_t previous = snap->lastvalue;
    snap->lastitem = item;
    if (again && std::abs(previous) <= int32_t(SONOBENCH_SNAP_FROM) && std::abs(value) <= int32_t(SONOBENCH_SNAP_TO)) {
        value = 0;
    }
    // The snapped value is what gets remembered, so a slider at 0 stays there until it moves
    // beyond 2047. Previous 400 and new 1500 give 0, another 1500 gives 0 again, 2048 passes.
    // Previous 600 and new 100 give 100, as 600 lies outside 511.
    snap->lastvalue = value;
    return value;
}

int32_t FilterCoefficient(uint32_t hz)
{
    // The feedback factor of a one-pole low-pass whose -3 dB point is at hz. The cosine never
    // exceeds 1, so t is at least 1 and the root is real. 0 Hz gives 16384, a quarter of SPU_RATE
    // gives t = 2 and 4390, half of it t = 3 and 2811.
    const double t = 2.0 - std::cos(2.0 * M_PI * double(hz) / double(SPU_RATE));
    const double c = t - std::sqrt(t * t - 1.0);
    return int32_t(c * 16384.0);
}

std::string MemoryUnitText(uint64_t bytes)
{
    char text[32];
    // The unit is chosen from the exact byte count, before rounding: 1023 gives "1023 bytes", 1024
    // "1.0 KB", 1536 "1.5 KB".
    if (bytes < 1024) {
        std::snprintf(text, sizeof(text), "%llu bytes", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1024ull * 1024) {
        std::snprintf(text, sizeof(text), "%.1f KB", double(bytes) / 1024.0);
    } else if (bytes < 1024ull * 1024 * 1024) {
        std::snprintf(text, sizeof(text), "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof(text), "%.1f GB", double(bytes) / (1024.0 * 1024.0 * 1024.0));
    }
    return text;
}

std::string SampleLengthText(uint64_t size, uint32_t bytesperframe, uint32_t rate)
{
    const uint64_t frames = SampleFrameCount(size, bytesperframe);
    const uint64_t ms = SampleLengthMs(size, bytesperframe, rate);
    char time[32];
    // Seconds appear only when nothing is lost: 2000 gives "2 s", 2500 stays "2500 ms". The lower
    // bound keeps a length of 0 at "0 ms".
    if (ms >= 1000 && ms % 1000 == 0) {
        std::snprintf(time, sizeof(time), "%llu s", static_cast<unsigned long long>(ms / 1000));
    } else {
        std::snprintf(time, sizeof(time), "%llu ms", static_cast<unsigned long long>(ms));
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%lu (%s)", static_cast<unsigned long>(frames), time);
    return text;
}

bool ParseBankCount(const char *text, uint32_t *count)
{
    // Three digits are enough for 256 and hold n to 999, so the sum below cannot overflow. Leading
    // zeros count as digits: "007" is 7, "0256" is refused.
    if (text == nullptr || text[0] == 0 || std::strlen(text) > 3) {
        return false;
    }
    uint32_t n = 0;
    for (const char *p = text; *p != 0; p++) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        n = n * 10 + uint32_t(*p - '0');
    }
    if (n < 1 || n > SONOBENCH_MAX_BANK_COUNT) {
        return false;
    }
    *count = n;
    return true;
}

bool IsBankName(const char *text)
{
    // A null text counts as empty. The scan stops at 128, so a result of 128 means too long, and
    // longer texts are not read further.
    const size_t n = text != nullptr ? strnlen(text, SONOBENCH_TEXT) : 0;
    if (n == 0 || n >= SONOBENCH_TEXT || std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        // Unsigned, because bytes from 128 up would be negative in a signed char and fall under
        // the control character test; as it is they are accepted.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 32 || std::strchr("\\/:*?\"<>|", c) != nullptr) {
            return false;
        }
    }
    return true;
}

std::string SampleStatusText(uint32_t flags)
{
    std::string s;
    if ((flags & SMP_MUTED) != 0) {
        s += "Mute ";
    }
    if ((flags & SMP_PAUSED) != 0) {
        s += "Pause ";
    }
    if ((flags & SMP_PLAYING) != 0) {
        s += "Play ";
    }
    if ((flags & SMP_ENVELOPE) != 0) {
        s += "Env On";
    }
    return s;
}

std::string SampleEffectsText(uint32_t flags)
{
    struct Bit {
        uint32_t mask;
        const char *text;
    };
    // The SFX_ values are bit numbers and need the shift, while the SFXF_ ones further down are
    // masks already. The table's order is the order of the words in the text.
    static const Bit kBits[] = {
        {1u << SFX_ADSR, "ADSR "},
        {1u << SFX_BINAURAL_REVERB, "Rev_bin "},
        {1u << SFX_RELATIVE_REVERB, "Rev_rel "},
        {1u << SFX_INDEPENDENT_REVERB, "Rev_ind "},
        {1u << SFX_FIR, "FIR "},
        {1u << SFX_IIR, "IIR "},
    };
    std::string s;
    for (const Bit &b : kBits) {
        if ((flags & b.mask) != 0) {
            s += b.text;
        }
    }
    // Bits 6 and 7 together are the frame effect; 6 alone the delay.
    if ((flags & SFXF_FRAME) == SFXF_FRAME) {
        s += "Frame";
    } else if ((flags & (1u << SFX_DELAY)) != 0) {
        // Bit 7 without bit 6 meets neither test and adds no word: 0xC0 gives "Frame", 0x40 "Delay
        // ", 0x80 nothing.
        s += "Delay ";
    }
    if ((flags & (1u << SFX_AUTOSTOP)) != 0) {
        s += "Autostop ";
    }
    if ((flags & (1u << SFX_FADE)) != 0) {
        s += "Volfade ";
    }
    if ((flags & SFXF_LOOP) != 0) {
        s += "Loop ";
    }
    return s;
}
