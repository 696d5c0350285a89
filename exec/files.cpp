// Whole files and file facts.
#include "exec/files.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "compression/compression.h"
#include "exec/crypto.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "platform/files.h"

namespace {

// Stored only when LoadFileEx succeeds, so after a failed load it still holds the size of the
// earlier one. It is shared by all threads: another load in between replaces it.
std::atomic<uint32_t> gLastSize{0};
// Counts mode 0 loads only, by their stored size before unpacking plus an added NUL; it wraps at
// 2^32.
std::atomic<uint32_t> gTotal{0};

// Keeps the 32-bit sum in LoadFileRaw from wrapping: file and extra together reach at most
// 0xFFFFFFF0, and the spare byte makes that 0xFFFFFFF1.
constexpr uint32_t kLargestFile = 0xFFFFFFF0u;   // leaves room for an added NUL

std::string CrfPath(const char *path)
{
    return std::string(path) + ".crf";
}

// Replaces a packed block by its unpacked form; null (block freed) when it cannot be.
uint8_t *UnpackLoaded(const char *path, uint8_t *data, uint32_t size, uint8_t addnul, uint32_t &outsize)
{
    const uint32_t unpacked = GetRNCUnpackedSize(data, size);
    uint8_t *out = nullptr;
    if (size >= RNC_HEADER_SIZE && unpacked <= RNC_MAX_UNPACKED) {
        // Not cleared: the unpacker writes every byte it reports, and a damaged header may
        // claim far more than it holds.
        out = static_cast<uint8_t *>(AllocMem(unpacked + addnul + 1));
    }
    // A short header, an excessive size and a failed allocation all leave out null and end here
    // with the unpacker's own errors. The function owns data from the call on and frees it on both
    // paths.
    if (!out || UnpackRNC(data, out, size, unpacked) != RNC_OK) {
        myprintf(0, "LoadFile: Could not unpack %s", path);
        FreeMemSafe(out);
        FreeMem(data, 0);
        _ExecBase.lastfileerror = 5;
        return nullptr;
    }
    FreeMem(data, 0);
    // With 100 unpacked bytes and addnul 1 the block has 102 bytes: bytes 100 and 101 are cleared
    // and 101 is reported. The last byte is spare.
    ZeroMem(out + unpacked, uint32_t(addnul) + 1);
    outsize = unpacked + addnul;
    return out;
}

}  // namespace

// ---- whole files ------------------------------------------------------------

uint8_t *LoadFileRaw(const char *path, uint32_t *size, uint32_t extra)
{
    const std::string host = platform::HostPath(path);
    uint64_t length = 0;
    // Compared in 64 bits, before the length is narrowed below.
    if (!platform::GetFileSize(host, length) || length > kLargestFile - extra) {
        return nullptr;
    }
    FILE *file = std::fopen(host.c_str(), "rb");
    if (!file) {
        return nullptr;
    }
    const uint32_t bytes = static_cast<uint32_t>(length);
    // One byte more than needed, so an empty file still gets a block.
    uint8_t *data = static_cast<uint8_t *>(AllocMem(bytes + extra + 1));
    // A short read counts as failure, so the caller never gets a partly filled block.
    const bool ok = data && std::fread(data, 1, bytes, file) == bytes;
    std::fclose(file);
    if (!ok) {
        FreeMemSafe(data);
        return nullptr;
    }
    std::memset(data + bytes, 0, extra + 1);
    if (size) {
        *size = bytes;
    }
    return data;
}

void *LoadFileEx(const char *path, uint8_t addnul, uint32_t ciphermode)
{
    // Reduced to 0 or 1 because it is added to sizes below.
    addnul = addnul ? 1 : 0;
    uint8_t *data = nullptr;
    uint32_t size = 0;
    if (ciphermode != 0) {
        uint32_t stored = 0;
        uint8_t *enciphered = LoadFileRaw(CrfPath(path).c_str(), &stored, 0);
        if (!enciphered) {
            _ExecBase.lastfileerror = 1;
            return nullptr;
        }
        T_CIPHER_CONTEXT *cipher = &_ExecBase.cipher;
        // DecipheredSize is the room needed, not the final length. The extra byte keeps the write
        // at data[plain] inside the block even when all of that room is used.
        data = static_cast<uint8_t *>(AllocMem(DecipheredSize(cipher, stored, ciphermode) + addnul + 1));
        // Has to start at 0, as DecipherBlock adds to it.
        uint32_t plain = 0;
        const bool ok = data && DecipherBlock(cipher, enciphered, stored, data, &plain, ciphermode);
        FreeMem(enciphered, 0);
        if (!ok) {
            myprintf(0, "Could not decrypt the file : %s", path);
            FreeMemSafe(data);
            _ExecBase.lastfileerror = 1;
            return nullptr;
        }
        data[plain] = 0;
        size = plain;
    } else {
        data = LoadFileRaw(path, &size, addnul);
        if (!data) {
            _ExecBase.lastfileerror = 1;
            return nullptr;
        }
        gTotal += size + addnul;
    }
    // The text NUL stays behind the data on every path; it is not part of the packing.
    uint32_t loaded = size + addnul;
    // Tested after deciphering, so a file may be packed and then enciphered. A packed text of 1000
    // bytes that unpacks to 4000 changes loaded from 1001 to 4001. On failure UnpackLoaded has
    // already freed data and set the error.
    if (IsDataCompressed(data, size)) {
        data = UnpackLoaded(path, data, size, addnul, loaded);
        if (!data) {
            return nullptr;
        }
    }
    // The last file error is not reset on success, so callers must judge by the returned pointer.
    gLastSize = loaded;
    return data;
}

void *LoadFile(const char *path, uint32_t ciphermode)
{
    return LoadFileEx(path, 0, ciphermode);
}

void *LoadTextFile(const char *path, uint32_t ciphermode)
{
    return LoadFileEx(path, 1, ciphermode);
}

uint32_t GetLoadFileSize()
{
    return gLastSize;
}

uint32_t GetLoadFileTotal()
{
    return gTotal;
}

void SaveFile(const char *path, const void *data, uint32_t size, uint32_t ciphermode)
{
    // Set to failure first, so each early return reports it; only a completed replacement clears
    // it.
    _ExecBase.lastfileerror = 2;
    if (ciphermode == 0) {
        if (platform::ReplaceFile(platform::HostPath(path), data, size)) {
            _ExecBase.lastfileerror = 0;
        }
        return;
    }
    T_CIPHER_CONTEXT *cipher = &_ExecBase.cipher;
    const uint32_t capacity = EncipheredSize(cipher, size, ciphermode);
    if (capacity == 0) {
        return;
    }
    uint8_t *block = static_cast<uint8_t *>(AllocMem(capacity));
    uint32_t written = 0;
    // The file is touched only once the whole block is enciphered, so a failure before that leaves
    // an earlier file as it was.
    if (block && EncipherBlock(cipher, static_cast<const uint8_t *>(data), size, block, &written, ciphermode) &&
        platform::ReplaceFile(platform::HostPath(CrfPath(path).c_str()), block, written)) {
        _ExecBase.lastfileerror = 0;
    }
    FreeMemSafe(block);
}

// ---- file facts -------------------------------------------------------------

uint8_t FileExists(const char *path)
{
    // True for a ".crf" form alone, yet LoadFile with mode 0 reads only the plain path: the caller
    // still has to choose the mode.
    return platform::IsReadableFile(platform::HostPath(path)) ||
           platform::IsReadableFile(platform::HostPath(CrfPath(path).c_str()));
}

uint8_t XR_CreateFile(const char *path)
{
    if (!platform::CreateEmptyFile(platform::HostPath(path))) {
        myprintf(0, "XR_CreateFile: Could not create file %s", path);
        return 0;
    }
    return 1;
}

uint8_t RemoveFile(const char *path)
{
    // Removes only the path as given; a ".crf" form stays, and FileExists then still finds it.
    return platform::RemoveFile(platform::HostPath(path));
}

uint32_t XGetFileSize(const char *path)
{
    uint64_t size = 0;
    if (!platform::GetFileSize(platform::HostPath(path), size)) {
        return 0;
    }
    // Capped rather than cut off: a 5 GiB file would otherwise be reported as 1 GiB. A result of 0
    // may also mean an empty file.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

uint8_t XCopyFile(const char *source, const char *destination, uint8_t nooverwrite)
{
    const std::string from = platform::HostPath(source);
    const std::string to = platform::HostPath(destination);
    if (!platform::IsReadableFile(from) || to.empty()) {
        return 0;
    }
    if (nooverwrite && platform::IsReadableFile(to)) {
        return 0;
    }
    return platform::CopyFileContents(from, to);
}

void ResetFileDate(const char *path)
{
    platform::TouchFile(platform::HostPath(path));
}

void GetFileModifiedData(const char *path, T_FILETIME *time)
{
    uint64_t value = 0;
    if (platform::GetModifiedTime(platform::HostPath(path), value)) {
        time->low = static_cast<uint32_t>(value);
        time->high = static_cast<uint32_t>(value >> 32);
    }
}

int32_t CompareFileDate(const T_FILETIME *a, const T_FILETIME *b)
{
    // The halves are joined because high decides first: high 2, low 5 is later than high 1, low 9.
    const uint64_t x = (uint64_t(a->high) << 32) | a->low;
    const uint64_t y = (uint64_t(b->high) << 32) | b->low;
    return x < y ? -1 : (x > y ? 1 : 0);
}
