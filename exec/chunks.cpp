// Format loaders, IFF/RIFF chunk reading and writing, shared blocks.
#include "exec/chunks.h"

#include <cstring>
#include "exec/byteorder.h"
#include "exec/memory.h"
#include "exec/log.h"

namespace {

// Keeps lists of file formats per resource type, reads nested chunks from memory, writes chunks to
// a stream and counts the users of shared pointers. The reader recurses: WalkChunk checks a
// header, hands the data to the handler in chunkhandler, then walks the sub-chunks behind the
// bytes consumed. The writer needs its calls in order: OpenRIFFFile, then paired BeginIFFChunk and
// EndIFFChunk, then CloseIFFFile. Between them writestack holds the start and size of the open
// chunks, so that the end can compare them with the stream position.
t_ChunkHandler chunkhandler = nullptr;

// Nesting deeper than this is a damaged file, not a real one.
constexpr uint32_t MAX_CHUNK_DEPTH = 64;

// Walks the chunk at p, which must lie within [0, limit): limit is the end of the
// enclosing chunk's data, or of the image.
uint32_t WalkChunk(const uint8_t *image, uint32_t limit, uint32_t p, uint32_t depth) {
    // p > limit is tested before limit - p, which would otherwise wrap to a huge value and let a
    // header behind the end be read.
    if (chunkhandler == nullptr || depth > MAX_CHUNK_DEPTH || p > limit || limit - p < 8) {
        return 0;
    }
    const uint32_t identifier = Le32(image + p);
    const uint32_t size = Le32(image + p + 4);
    // Compared by subtraction, because p + 8 + size could wrap in 32 bits: a size of 0xFFFFFFF8 at
    // p = 0 would give end = 0.
    if (size > limit - p - 8) {
        return 0;
    }
    const uint32_t end = p + 8 + size;
    const uint32_t consumed = chunkhandler(identifier, size, image + p + 8);
    if (consumed == 0 || consumed > size) {
        return 0;
    }
    uint32_t q = p + 8 + consumed;
    // The comparison counts the chunk's own 8 header bytes: fewer than 9 bytes left
    // cannot hold a sub-chunk.
    while (q - p < size) {
        q = WalkChunk(image, end, q, depth + 1);
        if (q == 0) {
            return 0;
        }
    }
    // A size of 5 at p = 12 ends at 25, and the pad byte moves q to 26. With q already at limit
    // there is no pad byte to skip.
    if ((size & 1) && q == end && q < limit) {
        ++q;
    }
    return q;
}

struct StackEntry {
    uint32_t start;     // stream position where the chunk's counted bytes begin
    uint32_t size;      // declared bytes
};

constexpr uint32_t MAX_WRITE_DEPTH = 8;
// Entry 0 is the whole file and entry 1 the RIFF chunk, which leaves six levels for the caller's
// chunks.
StackEntry writestack[MAX_WRITE_DEPTH];
uint32_t writedepth = 0;

bool Push(uint32_t start, uint32_t size) {
    if (writedepth >= MAX_WRITE_DEPTH) {
        return false;
    }
    writestack[writedepth++] = {start, size};
    return true;
}

void WriteLe32(T_RFILE *stream, uint32_t value) {
    uint8_t bytes[4];
    PutLe32(bytes, value);
    WriteStruct(stream, bytes, 4);
}

}  // namespace

// ---- loader registry --------------------------------------------------------

void AddResourceFormat(uint16_t type, const char *extension, t_ResourceLoader loader) {
    T_RESOURCE_HANDLER *handler = GetResourceHandler(type);
    if (handler == nullptr || extension == nullptr) {
        return;
    }
    T_RESOURCE_FORMAT *format =
        reinterpret_cast<T_RESOURCE_FORMAT *>(NewTail(&handler->formats, sizeof(T_RESOURCE_FORMAT), nullptr));
    if (format == nullptr) {
        myprintf(0, "AddResourceFormat: Could not allocate the format %s", extension);
        return;
    }
    // The text has to be allocated before the node borrows it as its name.
    AllocString(extension, &format->extension);
    format->node.name = format->extension.text;
    format->loader = loader;
}

T_RESOURCE_FORMAT *FindResourceFormat(const char *name, uint16_t type) {
    T_RESOURCE_HANDLER *handler = GetResourceHandler(type);
    if (handler == nullptr || name == nullptr) {
        return nullptr;
    }
    const size_t length = std::strlen(name);
    char *extension = static_cast<char *>(AllocMem(uint32_t(length + 1)));
    if (extension == nullptr) {
        return nullptr;
    }
    GetExtension(extension, name);
    const char *wanted = extension;
    // A name without an extension falls back to the type's default one, stripped of its dot
    // because formats are looked up without it.
    if (wanted[0] == 0 && handler->extension != nullptr) {
        wanted = handler->extension[0] == '.' ? handler->extension + 1 : handler->extension;
    }
    T_RESOURCE_FORMAT *format =
        wanted[0] != 0 ? reinterpret_cast<T_RESOURCE_FORMAT *>(FindNode(handler->formats.head, wanted)) : nullptr;
    // wanted may point into this buffer, so it is freed only after the search.
    FreeMem(extension, uint32_t(length + 1));
    return format;
}

uintptr_t LoadResourceFormat(const char *name, uint16_t type) {
    T_RESOURCE_FORMAT *format = FindResourceFormat(name, type);
    if (format == nullptr || format->loader == nullptr) {
        return 0;
    }
    return format->loader(name, RCMD_OPEN, 0);
}

uintptr_t CallResourceFormat(const char *name, uint16_t type, uintptr_t argument) {
    T_RESOURCE_FORMAT *format = FindResourceFormat(name, type);
    if (format == nullptr || format->loader == nullptr) {
        return 0;
    }
    return format->loader(name, RCMD_SAVE, argument);
}

// ---- chunk reader -----------------------------------------------------------

uint32_t ParseIFF(const uint8_t *image, uint32_t imagesize, t_ChunkHandler handler) {
    // The handler stays set after the call, so WalkIFFChunks can go on from a returned position
    // with the same one.
    chunkhandler = handler;
    return WalkIFFChunks(image, imagesize, 0);
}

uint32_t WalkIFFChunks(const uint8_t *image, uint32_t imagesize, uint32_t position) {
    if (image == nullptr) {
        return 0;
    }
    return WalkChunk(image, imagesize, position, 0);
}

// ---- chunk writer -----------------------------------------------------------

T_RFILE *OpenRIFFFile(const char *name, const char *mode, uint16_t type, uint32_t size, uint32_t chunks) {
    const T_RESOURCE_HANDLER *handler = GetResourceHandler(type);
    if (handler == nullptr) {
        myprintf(0, "OpenRIFFFile: No handler for type %u (%s)", unsigned(type), name ? name : "");
        return nullptr;
    }
    // Summed in 64 bits so that the check sees totals that would wrap. Two chunks of 16 and 100
    // bytes give 116 + 16 + 12 = 144.
    const uint64_t total = uint64_t(size) + uint64_t(chunks) * 8 + 12;
    if (total > 0xFFFFFFF0u) {
        myprintf(0, "OpenRIFFFile: Size too large for %s", name ? name : "");
        return nullptr;
    }
    T_RFILE *stream = ROpen(name, mode, type, uint32_t(total));
    if (stream == nullptr) {
        return nullptr;
    }
    writedepth = 0;
    Push(RFilePosition(stream), uint32_t(total));
    WriteLe32(stream, ID_RIFF);
    WriteLe32(stream, uint32_t(total) - 8);
    writestack[0].size += 8;
    // Covers the form type and the data; BeginIFFChunk adds 8 for the header of a chunk directly
    // inside. With 144 bytes in all, 120 grows to 136, the size written above.
    Push(RFilePosition(stream), size + 4);
    WriteLe32(stream, handler->identifier);
    return stream;
}

uint32_t BeginIFFChunk(T_RFILE *stream, uint32_t identifier, uint32_t size) {
    WriteLe32(stream, identifier);
    WriteLe32(stream, size);
    const uint32_t position = RFilePosition(stream);
    if (writedepth > 0) {
        writestack[writedepth - 1].size += 8;
    }
    if (!Push(position, size)) {
        myprintf(0, "BeginIFFChunk: Chunks nested too deep in %s", stream->name ? stream->name : "");
    }
    return position;
}

bool EndIFFChunk(T_RFILE *stream) {
    if (writedepth == 0) {
        return false;
    }
    // Popped before the checks, so a wrong size still closes the level.
    const StackEntry entry = writestack[--writedepth];
    const uint32_t written = RFilePosition(stream) - entry.start;
    const char *name = stream->name ? stream->name : "";
    if (written > entry.size) {
        myprintf(0, "IFF Chunck size superseded : %s", name);
        return false;
    }
    if (written < entry.size) {
        myprintf(0, "IFF Chunck size not reached : %s", name);
        return false;
    }
    return true;
}

bool CloseIFFFile(T_RFILE *stream) {
    if (stream == nullptr) {
        return false;
    }
    // The RIFF chunk is the second level; chunks left open are ended with it.
    bool ok = true;
    while (writedepth > 2) {
        // EndIFFChunk stands before && ok so that it runs, and pops, even after an earlier
        // failure.
        ok = EndIFFChunk(stream) && ok;
    }
    ok = EndIFFChunk(stream) && ok;
    writedepth = 0;
    RClose(stream);
    return ok;
}

// ---- shared blocks ----------------------------------------------------------

T_SHARED_REF *NewSharedRef(void *pointer) {
    T_SHARED_REF *ref = static_cast<T_SHARED_REF *>(AllocMemC(sizeof(T_SHARED_REF)));
    if (ref == nullptr) {
        myprintf(0, "NewSharedRef: Could not allocate a shared block");
        return nullptr;
    }
    // The creator counts as the first user, so it has to release the block too.
    ref->count = 1;
    ref->pointer = pointer;
    return ref;
}

T_SHARED_REF *AddSharedRef(T_SHARED_REF *ref) {
    if (ref != nullptr) {
        ref->count++;
    }
    return ref;
}

// Callers should keep the returned pointer in place of their own: it is null once the block is
// gone. With a null freefunc the memory behind pointer is left alone.
T_SHARED_REF *ReleaseSharedRef(T_SHARED_REF *ref, void (*freefunc)(void *)) {
    if (ref == nullptr) {
        return nullptr;
    }
    if (ref->count > 0) {
        ref->count--;
    }
    if (ref->count > 0) {
        return ref;
    }
    if (ref->pointer != nullptr && freefunc != nullptr) {
        freefunc(ref->pointer);
    }
    FreeMem(ref, sizeof(T_SHARED_REF));
    return nullptr;
}
