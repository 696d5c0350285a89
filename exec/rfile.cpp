// Resource file streams over a file image in memory or over the open file.
#include "exec/rfile.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include "exec/byteorder.h"
#include "exec/memory.h"
#include "exec/log.h"
#include "exec/files.h"
#include "exec/resources.h"
#include "exec/execbase.h"
#include "platform/files.h"

namespace {

// A direct write goes to a temporary file beside the target, renamed over it at close;
// the record keeps both host paths behind its public part.
struct T_RFILE_DIRECT {
    // Has to stay the first member: callers hold only a T_RFILE pointer, and CloseDirectWrite
    // casts it back to the whole record.
    T_RFILE stream;
    // Also the start of the one block that holds both texts, so the block is freed through this
    // pointer; temporary points inside it.
    char *target;          // host path of the file to replace
    char *temporary;       // host path being written
    uint32_t textsize;     // bytes allocated for both texts
};

// The defaults describe a plain read of a whole image, which is what a null or empty mode string
// gives.
struct ModeLetters {
    bool write = false, direct = false, header = false, check = false, sizeonly = false;
    uint32_t cipher = 0;
};

ModeLetters ParseMode(const char *mode) {
    ModeLetters m;
    bool k = false, l = false;
    for (const char *p = mode ? mode : ""; *p; ++p) {
        // Setting bit 0x20 turns an upper-case letter into its lower-case one: 'W' (0x57) becomes
        // 'w' (0x77).
        switch (*p | 0x20) {
            case 'w': m.write = true; break;
            case 'p': m.direct = true; break;
            case 'h': m.header = true; break;
            case 'c': m.check = true; break;
            case 's': m.sizeonly = true; break;
            case 'l': l = true; break;
            case 'k': k = true; break;
            default: break;
        }
    }
    // Decided after the loop so that the order of the letters does not matter: "KL" and "LK" both
    // give 2.
    m.cipher = k ? 2 : (l ? 1 : 0);
    return m;
}

// Keeps the cipher mode in the stream's flags from open to close; CipherMode turns it back for
// SaveFile.
uint16_t CipherFlag(uint32_t cipher) {
    return cipher == 2 ? RFF_CIPHER2 : (cipher == 1 ? RFF_CIPHER1 : 0);
}

uint32_t CipherMode(uint16_t flags) {
    return (flags & RFF_CIPHER2) ? 2 : ((flags & RFF_CIPHER1) ? 1 : 0);
}

// Reads field by field from the stored byte order, so neither the host's byte order nor the
// alignment of bytes matters. The bytes 15 01 at offset 4 give type 277.
T_RESOURCE_HEADER DecodeHeader(const uint8_t *bytes) {
    T_RESOURCE_HEADER header;
    header.identifier = Le32(bytes);
    header.type = Le16(bytes + 4);
    header.version = Le16(bytes + 6);
    header.size = Le32(bytes + 8);
    return header;
}

FILE *FileOf(const T_RFILE *stream) { return static_cast<FILE *>(stream->file); }

bool IsDirect(const T_RFILE *stream) { return (stream->flags & RFF_DIRECT) != 0; }

// Header check for a read stream; 0 or the last-file-error code. A type other than the
// one asked for is refused with whatever the check of that header says.
bool HeaderAccepted(const uint8_t *bytes, uint16_t type) {
    const T_RESOURCE_HEADER header = DecodeHeader(bytes);
    const short code = CheckResourceHeader(&header);
    if (header.type != type || code != 0) {
        _ExecBase.lastfileerror = uint32_t(code);
        return false;
    }
    return true;
}

// Loads the whole file and hands the image to the stream, which owns it until RClose. Each failure
// after the load frees the image here.
T_RFILE *OpenMemoryRead(const char *name, const ModeLetters &m, uint16_t type) {
    uint8_t *image = static_cast<uint8_t *>(LoadFile(name, m.cipher));
    if (image == nullptr) {
        // LoadFile tells a damaged packing (5) from an unreadable file.
        if (_ExecBase.lastfileerror == RERR_NONE) {
            _ExecBase.lastfileerror = RERR_READ;
        }
        return nullptr;
    }
    const uint32_t size = GetLoadFileSize();
    // Must come before the header is decoded, and applies without the check letter too: ROpen
    // moves the cursor 12 bytes on, which would leave a shorter image.
    if (m.header && size < RESOURCE_HEADER_SIZE) {
        FreeMem(image, size);
        _ExecBase.lastfileerror = RERR_READ;
        return nullptr;
    }
    // HeaderAccepted has already set the error code, so only the image is left to free.
    if (m.header && m.check && !HeaderAccepted(image, type)) {
        FreeMem(image, size);
        return nullptr;
    }
    T_RFILE *stream = static_cast<T_RFILE *>(AllocMemC(sizeof(T_RFILE)));
    if (stream == nullptr) {
        FreeMem(image, size);
        _ExecBase.lastfileerror = RERR_READ;
        return nullptr;
    }
    stream->buffer = image;
    stream->cursor = reinterpret_cast<uintptr_t>(image);
    stream->size = size;
    stream->flags = uint16_t(RFF_READ | CipherFlag(m.cipher));
    stream->name = name;
    stream->type = type;
    return stream;
}

// Keeps the file open and reads from it on demand. The cipher letters have no effect here: the
// bytes are delivered as they are on disk.
T_RFILE *OpenDirectRead(const char *name, const ModeLetters &m, uint16_t type) {
    const std::string host = platform::HostPath(name);
    uint64_t filesize = 0;
    // A folder opens for reading on this host too: only regular files are streams.
    FILE *file = host.empty() || !platform::IsReadableFile(host) ? nullptr : std::fopen(host.c_str(), "rb");
    // The stream's size has 32 bits; a file of 4294967296 bytes would otherwise be taken as empty.
    if (file == nullptr || !platform::GetFileSize(host, filesize) || filesize > 0xFFFFFFFFu) {
        if (file != nullptr) {
            std::fclose(file);
        }
        _ExecBase.lastfileerror = RERR_READ;
        return nullptr;
    }
    uint8_t *header = nullptr;
    if (m.header) {
        header = static_cast<uint8_t *>(AllocMemC(RESOURCE_HEADER_SIZE));
        // A file shorter than the header fails here, so ROpen can step over 12 bytes without
        // testing again. The position fread leaves behind is of no concern, as ReadStruct seeks
        // before it reads.
        if (header == nullptr || std::fread(header, 1, RESOURCE_HEADER_SIZE, file) != RESOURCE_HEADER_SIZE) {
            FreeMemSafe(header);
            std::fclose(file);
            _ExecBase.lastfileerror = RERR_READ;
            return nullptr;
        }
        if (m.check && !HeaderAccepted(header, type)) {
            FreeMem(header, RESOURCE_HEADER_SIZE);
            std::fclose(file);
            return nullptr;
        }
    }
    T_RFILE *stream = static_cast<T_RFILE *>(AllocMemC(sizeof(T_RFILE)));
    if (stream == nullptr) {
        FreeMemSafe(header);
        std::fclose(file);
        _ExecBase.lastfileerror = RERR_READ;
        return nullptr;
    }
    stream->buffer = header;
    stream->cursor = 0;
    stream->file = file;
    stream->size = uint32_t(filesize);
    stream->flags = RFF_READ | RFF_DIRECT;
    stream->name = name;
    stream->type = type;
    return stream;
}

// The image gets its full size now and never grows: WriteStruct drops what does not fit, and
// RClose saves all of it wherever the cursor ended.
T_RFILE *OpenMemoryWrite(const char *name, const ModeLetters &m, uint16_t type, uint32_t size) {
    // Cannot wrap, because ROpen has refused sizes too large for the header to be added. 100 data
    // bytes with a header make 112.
    const uint32_t total = (m.header ? RESOURCE_HEADER_SIZE : 0) + size;
    T_RFILE *stream = static_cast<T_RFILE *>(AllocMemC(sizeof(T_RFILE)));
    uint8_t *image = stream ? static_cast<uint8_t *>(AllocMemC(total)) : nullptr;
    if (image == nullptr) {
        FreeMemSafe(stream);
        myprintf(0, "ROpen: Could not allocate %u bytes for %s", unsigned(total), name);
        _ExecBase.lastfileerror = RERR_WRITE;
        return nullptr;
    }
    stream->buffer = image;
    stream->cursor = reinterpret_cast<uintptr_t>(image);
    stream->size = total;
    stream->flags = uint16_t(RFF_WRITE | CipherFlag(m.cipher));
    stream->name = name;
    stream->type = type;
    return stream;
}

// Builds the record, the two path texts and the optional header buffer before it creates the
// temporary file, so running out of memory leaves nothing on disk.
T_RFILE *OpenDirectWrite(const char *name, const ModeLetters &m, uint16_t type, uint32_t size) {
    const std::string target = platform::HostPath(name);
    if (target.empty()) {
        _ExecBase.lastfileerror = RERR_WRITE;
        return nullptr;
    }
    const std::string temporary = target + "~";
    // The 2 is for the two NULs: a target "a" with its temporary "a~" takes 1 + 2 + 2 = 5 bytes.
    const uint32_t textsize = uint32_t(target.size() + temporary.size() + 2);
    T_RFILE_DIRECT *record = static_cast<T_RFILE_DIRECT *>(AllocMemC(sizeof(T_RFILE_DIRECT)));
    char *texts = record ? static_cast<char *>(AllocMem(textsize)) : nullptr;
    uint8_t *header = nullptr;
    if (texts != nullptr && m.header) {
        header = static_cast<uint8_t *>(AllocMemC(RESOURCE_HEADER_SIZE));
    }
    FILE *file = nullptr;
    if (texts != nullptr && (header != nullptr || !m.header)) {
        file = std::fopen(temporary.c_str(), "wb");
    }
    // Every failed step above ends here, since the file is opened only when all allocations
    // succeeded. Some of the pointers may still be null.
    if (file == nullptr) {
        FreeMemSafe(header);
        FreeMemSafe(texts);
        FreeMemSafe(record);
        _ExecBase.lastfileerror = RERR_WRITE;
        return nullptr;
    }
    std::memcpy(texts, target.c_str(), target.size() + 1);
    std::memcpy(texts + target.size() + 1, temporary.c_str(), temporary.size() + 1);
    record->target = texts;
    record->temporary = texts + target.size() + 1;
    record->textsize = textsize;
    T_RFILE *stream = &record->stream;
    stream->buffer = header;
    stream->cursor = 0;
    stream->file = file;
    // The announced size only: it goes into the header and into RFileRemaining, but does not limit
    // direct writing.
    stream->size = (m.header ? RESOURCE_HEADER_SIZE : 0) + size;
    stream->flags = uint16_t(RFF_WRITE | RFF_DIRECT | (m.sizeonly ? RFF_SIZEONLY : 0));
    stream->name = name;
    stream->type = type;
    return stream;
}

// Settles whether the temporary file replaces the target or is removed, then frees the stream. On
// failure the old target stays in place.
void CloseDirectWrite(T_RFILE *stream) {
    T_RFILE_DIRECT *record = reinterpret_cast<T_RFILE_DIRECT *>(stream);
    FILE *file = FileOf(stream);
    // The flush comes first so that fsync finds all the bytes in the system's hands. A write that
    // failed earlier in WriteStruct shows through ferror.
    bool ok = std::fflush(file) == 0 && std::ferror(file) == 0;
    // On the disk before it replaces the file: a power loss after the rename must not leave
    // an empty or partial one.
    ok = ok && ((stream->flags & RFF_SIZEONLY) || fsync(fileno(file)) == 0);
    // fclose stands on the left so that it runs even when ok is already false; otherwise the file
    // would stay open.
    ok = std::fclose(file) == 0 && ok;
    // A size-only stream wrote no data, so its temporary file is dropped and the target is not
    // touched.
    if (stream->flags & RFF_SIZEONLY) {
        platform::RemoveFile(record->temporary);
    } else if (!ok || std::rename(record->temporary, record->target) != 0) {
        platform::RemoveFile(record->temporary);
        myprintf(0, "RClose: Could not write %s", stream->name);
        _ExecBase.lastfileerror = RERR_WRITE;
    } else {
        platform::SyncFolderOf(record->target);
        platform::RemoveLeftoverTemporaries(record->target);
    }
    FreeMemSafe(stream->buffer);
    // Needs the record's own fields, so it comes before the record is freed. The stream is part of
    // the record and is not freed separately.
    FreeMem(record->target, record->textsize);
    FreeMem(record, sizeof(T_RFILE_DIRECT));
}

}  // namespace

// Reports the first rule that fails, with the type range tested before the handler is looked up.
// Files older than the handler pass: with a handler of version 3, version 2 is accepted and 4
// gives RERR_VERSION. The size field is not examined.
short CheckResourceHeader(const T_RESOURCE_HEADER *header) {
    if (header->type < RT_FIRST || header->type > RT_LAST) {
        return RERR_TYPE;
    }
    const T_RESOURCE_HANDLER *handler = GetResourceHandler(header->type);
    if (handler == nullptr) {
        return RERR_NO_HANDLER;
    }
    if (header->identifier != handler->identifier) {
        return RERR_IDENTIFIER;
    }
    if (header->version > handler->version) {
        return RERR_VERSION;
    }
    return 0;
}

T_RFILE *ROpen(const char *name, const char *mode, uint16_t type, uint32_t size) {
    // Cleared first, so that OpenMemoryRead can tell whether the load left a code of its own.
    _ExecBase.lastfileerror = RERR_NONE;
    if (name == nullptr) {
        _ExecBase.lastfileerror = RERR_READ;
        return nullptr;
    }
    const ModeLetters m = ParseMode(mode);
    T_RFILE *stream = nullptr;
    if (!m.write) {
        stream = m.direct ? OpenDirectRead(name, m, type) : OpenMemoryRead(name, m, type);
        // The open read and checked the header (both kinds hold at least its bytes): skip it.
        if (stream != nullptr && m.header) {
            // Works for both kinds of stream: the cursor is an address in the image or a byte
            // offset, and either moves on by 12.
            stream->cursor += RESOURCE_HEADER_SIZE;
        }
        return stream;
    }
    // The largest size let through is 0xFFFFFFF3; one more, 0xFFFFFFF4, plus 12 would wrap to 0.
    if (m.header && size > 0xFFFFFFFFu - RESOURCE_HEADER_SIZE) {
        myprintf(0, "ROpen: Size %u too large for %s", unsigned(size), name);
        _ExecBase.lastfileerror = RERR_WRITE;
        return nullptr;
    }
    stream = m.direct ? OpenDirectWrite(name, m, type, size) : OpenMemoryWrite(name, m, type, size);
    if (stream != nullptr && m.header) {
        WriteResourceHeader(stream);
    }
    return stream;
}

// Takes null, so a caller may pass on the result of a failed open. For a memory write this is the
// moment the file is written.
void RClose(T_RFILE *stream) {
    if (stream == nullptr) {
        return;
    }
    if (IsDirect(stream)) {
        if (stream->flags & RFF_WRITE) {
            // Handled apart because the allocation is a T_RFILE_DIRECT, larger than the T_RFILE
            // freed below.
            CloseDirectWrite(stream);
            return;
        }
        std::fclose(FileOf(stream));
        FreeMemSafe(stream->buffer);
        FreeMem(stream, sizeof(T_RFILE));
        return;
    }
    if (stream->flags & RFF_WRITE) {
        SaveFile(stream->name, stream->buffer, stream->size, CipherMode(stream->flags));
    }
    FreeMemSafe(stream->buffer);
    FreeMem(stream, sizeof(T_RFILE));
}

uint32_t RFilePosition(const T_RFILE *stream) {
    if (IsDirect(stream)) {
        return uint32_t(stream->cursor);
    }
    return uint32_t(stream->cursor - reinterpret_cast<uintptr_t>(stream->buffer));
}

uint32_t RFileRemaining(const T_RFILE *stream) {
    const uint32_t position = RFilePosition(stream);
    // Direct writing can carry the position past the size; at 120 of 100 bytes this gives 0
    // instead of a huge wrapped number.
    return position < stream->size ? stream->size - position : 0;
}

void ReadStruct(T_RFILE *stream, void *dest, uint32_t count) {
    // Leaves dest untouched, so a caller that depends on the bytes tests RFileRemaining first, as
    // ReadStrStruct does.
    if (count > RFileRemaining(stream)) {
        return;
    }
    if (IsDirect(stream)) {
        FILE *file = FileOf(stream);
        // Seeks on every read: the stream's cursor alone decides the place, and code may move it
        // without touching the FILE.
        if (std::fseek(file, long(stream->cursor), SEEK_SET) == 0) {
            std::fread(dest, 1, count, file);
        }
        stream->cursor += count;
        return;
    }
    CopyMem(reinterpret_cast<const void *>(stream->cursor), dest, count);
    stream->cursor += count;
}

void WriteStruct(T_RFILE *stream, const void *source, uint32_t count) {
    if (IsDirect(stream)) {
        // With size-only the cursor still advances below, so RFilePosition tells how many bytes a
        // real write would have taken.
        if (!(stream->flags & RFF_SIZEONLY)) {
            FILE *file = FileOf(stream);
            if (std::fseek(file, long(stream->cursor), SEEK_SET) == 0) {
                std::fwrite(source, 1, count, file);
            }
        }
        stream->cursor += count;
        return;
    }
    if (count > RFileRemaining(stream)) {
        return;
    }
    CopyMem(source, reinterpret_cast<void *>(stream->cursor), count);
    stream->cursor += count;
}

// ---- strings ----------------------------------------------------------------

void WriteStrStruct(T_RFILE *stream, const STRING *string) {
    // A text that is not owned (a constant) still has its bytes written.
    uint32_t size = string->size;
    // The length is counted with its NUL: "abc" with size 0 is written as the word 4 and then 4
    // bytes, 8 in all.
    if (size == 0 && string->text != nullptr) {
        size = uint32_t(std::strlen(string->text)) + 1;
    }
    uint8_t word[4];
    PutLe32(word, size);
    WriteStruct(stream, word, 4);
    if (size != 0) {
        WriteStruct(stream, string->text, size);
    }
}

bool ReadStrStruct(T_RFILE *stream, STRING *string) {
    // The old text is released first, so string must hold a valid or empty STRING on entry.
    // Resetting both fields leaves it empty on the early returns below.
    FreeString(string);
    string->text = nullptr;
    string->size = 0;
    if (RFileRemaining(stream) < 4) {
        myprintf(0, "ReadStrStruct: No size word left in %s", stream->name ? stream->name : "");
        return false;
    }
    uint8_t word[4];
    ReadStruct(stream, word, 4);
    const uint32_t size = Le32(word);
    if (size == 0) {
        return true;
    }
    const uint32_t remaining = RFileRemaining(stream);
    const bool complete = size <= remaining;
    // A size past the data is capped to what is there, plus room for the end.
    const uint32_t count = complete ? size : remaining;
    // With 10 bytes left and a size word of 100, 10 bytes are read into 11 and the NUL goes to
    // index 10. With nothing left the result is an empty text of size 1.
    const uint32_t allocated = complete ? size : remaining + 1;
    char *text = static_cast<char *>(AllocMem(allocated));
    if (text == nullptr) {
        myprintf(0, "ReadStrStruct: Could not allocate %u bytes", unsigned(allocated));
        return false;
    }
    ReadStruct(stream, text, count);
    // In a complete text this overwrites the last byte, which is already the NUL if WriteStrStruct
    // wrote a terminated text.
    text[allocated - 1] = 0;
    string->text = text;
    string->size = allocated;
    if (!complete) {
        myprintf(0, "ReadStrStruct: Text of %u bytes runs past the end of %s", unsigned(size),
                 stream->name ? stream->name : "");
    }
    return complete;
}

// Writes the bytes and the NUL without a size word, so ReadStrStruct cannot read them back.
void WriteStrText(T_RFILE *stream, const STRING *string) {
    if (string->text == nullptr) {
        return;
    }
    const uint32_t size = string->size != 0 ? string->size : uint32_t(std::strlen(string->text)) + 1;
    WriteStruct(stream, string->text, size);
}

// ---- helpers ----------------------------------------------------------------

void WriteResourceHeader(T_RFILE *stream) {
    const T_RESOURCE_HANDLER *handler = GetResourceHandler(stream->type);
    uint8_t bytes[RESOURCE_HEADER_SIZE];
    // A type without a handler still gets a header, with identifier and version 0.
    PutLe32(bytes, handler ? handler->identifier : 0);
    PutLe16(bytes + 4, stream->type);
    PutLe16(bytes + 6, handler ? handler->version : 0);
    PutLe32(bytes + 8, stream->size);
    if (stream->buffer != nullptr) {
        CopyMem(bytes, stream->buffer, RESOURCE_HEADER_SIZE);
    }
    if (IsDirect(stream)) {
        // Direct streams take the header at offset 0 wherever the cursor stands.
        const uintptr_t kept = stream->cursor;
        stream->cursor = 0;
        WriteStruct(stream, bytes, RESOURCE_HEADER_SIZE);
        // Goes back to where the writer was if that lay behind the header: from 500 it returns to
        // 500, from 0 it stays at 12.
        if (kept > stream->cursor) {
            stream->cursor = kept;
        }
        return;
    }
    // A memory stream takes these bytes at its cursor, so the call belongs at the start of the
    // image, as in ROpen; it leaves the cursor at 12.
    WriteStruct(stream, bytes, RESOURCE_HEADER_SIZE);
}

uint16_t GetResourceFileVersion(const char *path) {
    // Direct mode avoids loading the whole file. Without the header letter the cursor stays at 0,
    // so the header can be read as plain data, and its type and identifier are not checked.
    T_RFILE *stream = ROpen(path, "P", 0, 0);
    if (stream == nullptr || stream->size < RESOURCE_HEADER_SIZE) {
        RClose(stream);
        // Set after the close, and also for a file that opened but is too short, where ROpen
        // itself reported no error.
        _ExecBase.lastfileerror = RERR_READ;
        return 0;
    }
    uint8_t bytes[RESOURCE_HEADER_SIZE];
    ReadStruct(stream, bytes, RESOURCE_HEADER_SIZE);
    RClose(stream);
    return DecodeHeader(bytes).version;
}

// Copies from the source's cursor to its end and writes at the destination's cursor, so headers
// already passed on either side are left alone. A destination in memory needs room for everything,
// as a piece that does not fit is dropped whole.
void GenericResourceTransfer(T_RFILE *source, T_RFILE *dest) {
    constexpr uint32_t PIECE = 65536;
    uint8_t *piece = static_cast<uint8_t *>(AllocMem(PIECE));
    if (piece == nullptr) {
        myprintf(0, "GenericResourceTransfer: Could not allocate %u bytes", unsigned(PIECE));
        return;
    }
    uint32_t left = RFileRemaining(source);
    while (left > 0) {
        // 150000 bytes go as 65536, 65536 and 18928.
        const uint32_t count = left < PIECE ? left : PIECE;
        ReadStruct(source, piece, count);
        WriteStruct(dest, piece, count);
        left -= count;
    }
    FreeMem(piece, PIECE);
}
