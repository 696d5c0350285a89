// Resource file streams. A T_RFILE runs over a whole file image in memory (loaded,
// deciphered and unpacked at open, written back at close) or over the open file itself
// (direct mode, for large files). A stream may start with the 12-byte resource header
// naming the type, its identifier and version. Open failures leave a code in the exec
// base's last-file-error field (RERR_).
// Sections: header, streams, strings, helpers.
#pragma once
#include <cstdint>
#include "exec/strings.h"

// ---- header -----------------------------------------------------------------

// The 12 bytes at offset 0 of a resource file, least significant byte first on disk.
struct T_RESOURCE_HEADER {
    uint32_t identifier;
    uint16_t type;
    uint16_t version;
    uint32_t size;           // bytes of the stream, header included
};
constexpr uint32_t RESOURCE_HEADER_SIZE = 12;

// Last-file-error codes.
enum : uint32_t {
    RERR_NONE = 0,
    RERR_READ = 1,           // cannot be opened or read (or is shorter than its header)
    RERR_WRITE = 2,
    RERR_UNPACK = 5,
    RERR_IDENTIFIER = 6,
    RERR_VERSION = 8,        // newer than the handler's
    RERR_TYPE = 9,           // outside 256 to 288
    RERR_NO_HANDLER = 10,
};

short CheckResourceHeader(const T_RESOURCE_HEADER *header);   // 0 or the RERR_ code

// ---- streams ----------------------------------------------------------------

enum : uint16_t {
    RFF_READ = 0x0001,
    RFF_WRITE = 0x0002,
    RFF_DIRECT = 0x0004,
    RFF_SIZEONLY = 0x0008,   // direct writing that only advances the cursor
    RFF_CIPHER1 = 0x0010,
    RFF_CIPHER2 = 0x0020,
};

struct T_RFILE {
    uint8_t *buffer;         // the image; direct mode: the 12-byte header buffer or null
    uintptr_t cursor;        // memory mode: an address inside buffer; direct mode: byte offset
    const char *name;        // the caller's text, not copied: it must outlive the stream
    void *file;              // the C library's FILE in direct mode
    uint32_t size;           // bytes of the image, or of the file when reading directly
    uint16_t flags;          // RFF_
    uint16_t type;           // resource type
};

// Mode letters, any case: W write, P direct, H header, C check header, L cipher 1,
// K cipher 2 (wins over L), S size only. size is the data size for writing, header excluded.
T_RFILE *ROpen(const char *name, const char *mode, uint16_t type, uint32_t size);
void RClose(T_RFILE *stream);
// Reads and writes move whole counts or nothing: a count past the end of the data is
// dropped and the cursor stays (direct writing may grow the file).
void ReadStruct(T_RFILE *stream, void *dest, uint32_t count);
void WriteStruct(T_RFILE *stream, const void *source, uint32_t count);
uint32_t RFilePosition(const T_RFILE *stream);   // bytes from the start
uint32_t RFileRemaining(const T_RFILE *stream);  // bytes left to read

// ---- strings ----------------------------------------------------------------

// On a stream a STRING is its size as a u32 (NUL included, 0 for no text), then the bytes.
void WriteStrStruct(T_RFILE *stream, const STRING *string);
// False when the size word or the text runs past the data; what is there is kept,
// terminated. The text is always NUL-ended.
bool ReadStrStruct(T_RFILE *stream, STRING *string);
void WriteStrText(T_RFILE *stream, const STRING *string);

// ---- helpers ----------------------------------------------------------------

void WriteResourceHeader(T_RFILE *stream);
uint16_t GetResourceFileVersion(const char *path);    // 0 with last error 1 when unreadable
void GenericResourceTransfer(T_RFILE *source, T_RFILE *dest);  // the source's remaining bytes
