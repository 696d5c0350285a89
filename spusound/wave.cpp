// The strict WAV reader. Files come from anywhere the user picks, so every size is held
// against the file before anything is read or allocated, and anything outside plain PCM
// of one form is refused with one line naming the file and the rule.
#include <cstring>
#include <string>

#include "exec/log.h"
#include "exec/memory.h"
#include "platform/files.h"
#include "spusound/spusound.h"

namespace {

// Walks the chunks of a RIFF WAVE file through a read callback, so that the same checks serve a
// block in memory and an open file. The walk takes one fmt chunk followed by one data chunk, steps
// over other kinds, and stops with a logged line at the first broken rule. It hands back the
// format and where the sample data lies, not the data itself. For files, OpenWaveFile comes first,
// because the size it gives bounds the walk; ReadWaveFrames later fetches data by its offset from
// the start of the file.
uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

bool Refuse(const char *name, const char *rule) {
    myprintf(0, "ReadWaveHeader: %s: %s", name != nullptr ? name : "", rule);
    return false;
}

struct Memory {
    const uint8_t *bytes;
    uint64_t size;
};

bool ReadFromMemory(void *source, uint64_t offset, void *to, uint32_t size) {
    const auto *m = static_cast<const Memory *>(source);
    // Written without adding offset and size, which could wrap. With 100 bytes held, offset 96 and
    // 8 bytes asked, 8 > 4 refuses the read.
    if (offset > m->size || size > m->size - offset) {
        return false;
    }
    std::memcpy(to, m->bytes + offset, size);
    return true;
}

bool ReadFromFile(void *source, uint64_t offset, void *to, uint32_t size) {
    auto *file = static_cast<std::FILE *>(source);
    // Seeks before each read, so the result does not depend on where the last read left the file.
    // A short read counts as a failure.
    return std::fseek(file, long(offset), SEEK_SET) == 0 && std::fread(to, 1, size, file) == size;
}

}  // namespace

bool ReadWaveHeader(const char *name, t_WaveRead read, void *source, uint64_t filesize, T_WAVE_INFO *info) {
    uint8_t head[12];
    if (filesize < sizeof(head) || !read(source, 0, head, sizeof(head))) {
        return Refuse(name, "shorter than a RIFF header");
    }
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        return Refuse(name, "not a RIFF WAVE file");
    }
    // The stored size leaves out the 8 bytes of tag and size. Widening comes before the addition,
    // so 0xFFFFFFFF gives 4294967303 and fails the next test instead of wrapping to 7.
    const uint64_t end = uint64_t(Le32(head + 4)) + 8;
    if (end > filesize) {
        return Refuse(name, "RIFF size past the end of the file");
    }
    bool hasformat = false;
    bool hasdata = false;
    // Filled in place of *info, so a refused file leaves the caller's record untouched.
    T_WAVE_INFO found = {};
    uint64_t at = 12;
    // A RIFF size of 4 or less skips the loop and is reported as a missing fmt chunk. An odd last
    // chunk without its pad byte leaves at one past end, which also ends the walk.
    while (at < end) {
        uint8_t chunk[8];
        if (end - at < 8 || !read(source, at, chunk, 8)) {
            return Refuse(name, "chunk header past the end of the file");
        }
        const uint64_t size = Le32(chunk + 4);
        const uint64_t body = at + 8;
        // The header test above left at least 8 bytes, so body is not beyond end and the
        // subtraction cannot wrap.
        if (size > end - body) {
            return Refuse(name, "chunk size past the end of the file");
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (hasformat) {
                return Refuse(name, "more than one fmt chunk");
            }
            if (hasdata) {
                return Refuse(name, "data chunk before the fmt chunk");
            }
            uint8_t format[16];
            // A longer fmt chunk is accepted: its first 16 bytes are read and the rest is stepped
            // over with the chunk.
            if (size < sizeof(format) || !read(source, body, format, sizeof(format))) {
                return Refuse(name, "fmt chunk shorter than 16 bytes");
            }
            if (Le16(format) != 1) {
                return Refuse(name, "not PCM format 1");
            }
            found.channels = Le16(format + 2);
            found.rate = Le32(format + 4);
            found.bytesperframe = Le16(format + 12);
            found.bits = Le16(format + 14);
            if (found.channels != 1 && found.channels != 2) {
                return Refuse(name, "not 1 or 2 channels");
            }
            if (found.bits != 8 && found.bits != 16) {
                return Refuse(name, "not 8 or 16 bits");
            }
            if (found.rate < WAVE_MIN_RATE || found.rate > WAVE_MAX_RATE) {
                return Refuse(name, "rate outside 4000 to 192000 Hz");
            }
            // 16-bit stereo must give 2 * (16 / 8) = 4. Passing this also proves bytesperframe is
            // not zero, which the remainder taken for the data chunk depends on.
            if (found.bytesperframe != found.channels * (found.bits / 8)) {
                return Refuse(name, "block align not channels times bytes");
            }
            hasformat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!hasformat) {
                return Refuse(name, "data chunk before the fmt chunk");
            }
            if (hasdata) {
                return Refuse(name, "more than one data chunk");
            }
            if (size > WAVE_MAX_DATA) {
                return Refuse(name, "data larger than 512 MiB");
            }
            if (size == 0 || size % found.bytesperframe != 0) {
                return Refuse(name, "data not a whole number of frames");
            }
            found.dataoffset = body;
            found.datasize = size;
            hasdata = true;
        }
        // Odd chunks are padded to even; a missing pad byte is tolerated only at the end.
        at = body + size + (size & 1);
    }
    if (!hasformat) {
        return Refuse(name, "no fmt chunk");
    }
    if (!hasdata) {
        return Refuse(name, "no data chunk");
    }
    *info = found;
    return true;
}

bool ReadWaveMemory(const char *name, const uint8_t *bytes, uint64_t size, T_WAVE_INFO *info) {
    Memory m = {bytes, size};
    return ReadWaveHeader(name, ReadFromMemory, &m, size, info);
}

// Opens a file given as a host path or in the system's form.
std::FILE *OpenWaveFile(const char *path, uint64_t *size) {
    const std::string host = platform::HostPath(path);
    if (!platform::GetFileSize(host, *size)) {
        return nullptr;
    }
    // The size may already be set when this fails, so success shows in the returned pointer alone.
    return std::fopen(host.c_str(), "rb");
}

bool ReadWaveFileHeader(const char *path, std::FILE *file, uint64_t size, T_WAVE_INFO *info) {
    return ReadWaveHeader(path, ReadFromFile, file, size, info);
}

bool ReadWaveFrames(std::FILE *file, uint64_t offset, void *to, uint32_t size) {
    return ReadFromFile(file, offset, to, size);
}
