// Three small facilities other modules build on: format loaders picked by a file's
// extension for a resource type; IFF/RIFF chunks read from a memory image and written to
// a stream (WAV sounds are RIFF files whose form type is the sound type's identifier);
// and shared blocks that give any pointer a use count.
// The chunk reader's handler and the chunk writer's stack are module-wide: one chunked
// file is read or written at a time.
// Sections: loader registry, chunk reader, chunk writer, shared blocks.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "exec/resources.h"
#include "exec/rfile.h"

// ---- loader registry --------------------------------------------------------

struct T_RESOURCE_FORMAT {
    t_Node node;             // name = extension.text
    STRING extension;        // owned, without the dot ("tga")
    t_ResourceLoader loader; // (path, 13, 0) opens; (path, 9, resource) saves
};

void AddResourceFormat(uint16_t type, const char *extension, t_ResourceLoader loader);
T_RESOURCE_FORMAT *FindResourceFormat(const char *name, uint16_t type);  // by extension, case ignored
uintptr_t LoadResourceFormat(const char *name, uint16_t type);           // 0 when no loader matches
uintptr_t CallResourceFormat(const char *name, uint16_t type, uintptr_t argument);

// ---- chunk reader -----------------------------------------------------------

constexpr uint32_t MakeChunkId(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t ID_RIFF = MakeChunkId('R', 'I', 'F', 'F');

// Gets (identifier, size, data) and returns the data bytes it consumed: a container
// the bytes before its sub-chunks (4 for a form type), a leaf its size; 0 stops the walk.
// size bytes at data are always inside the image.
typedef uint32_t (*t_ChunkHandler)(uint32_t identifier, uint32_t size, const uint8_t *data);

// Both return the position behind the chunk walked, or 0 when the handler stopped or a
// size does not fit the image (or its enclosing chunk). A pad byte behind an odd-sized
// chunk is skipped.
uint32_t ParseIFF(const uint8_t *image, uint32_t imagesize, t_ChunkHandler handler);
uint32_t WalkIFFChunks(const uint8_t *image, uint32_t imagesize, uint32_t position);

// ---- chunk writer -----------------------------------------------------------

// A stream of size + 8 * chunks + 12 bytes with "RIFF", its size and the type's
// identifier as form type written; null when the type has no handler or ROpen fails.
T_RFILE *OpenRIFFFile(const char *name, const char *mode, uint16_t type, uint32_t size, uint32_t chunks);
uint32_t BeginIFFChunk(T_RFILE *stream, uint32_t identifier, uint32_t size);  // the data's position
bool EndIFFChunk(T_RFILE *stream);      // false, logged, when the bytes written differ from the size
bool CloseIFFFile(T_RFILE *stream);     // ends the RIFF chunk, then RClose

// ---- shared blocks ----------------------------------------------------------

struct T_SHARED_REF {
    uint32_t count;
    void *pointer;
};

T_SHARED_REF *NewSharedRef(void *pointer);
T_SHARED_REF *AddSharedRef(T_SHARED_REF *ref);
// Null once the last use is gone (the free function has had the pointer).
T_SHARED_REF *ReleaseSharedRef(T_SHARED_REF *ref, void (*freefunc)(void *));
