// The chunk file writer: scene files in the 3D Studio chunk format are trees of chunks,
// each a 6-byte header (u16 identifier, u32 size counting the header, little-endian)
// before its data and nested chunks. The writer never seeks back to patch a size: a
// file is written twice, a measuring pass ("wps") that records every chunk's size in a
// tree of chunk records, then a writing pass ("wp") that takes each header's size from
// that tree. Both passes must issue the same sequence of chunks and writes. One file at
// a time, from one thread. Sections: records, files, chunks.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/rfile.h"

// ---- records ----------------------------------------------------------------------------

struct T_CHUNK {
    t_Node node;
    t_List children;              // "Chunk" (256), free function FreeChunkNode
    T_CHUNK *parent;
    t_Node *cursor;               // the child revisited next in the writing pass
    uint32_t start;               // stream position of the header, bytes
    uint32_t size;                // bytes, header included; 0 until measured
};

constexpr uint32_t CHUNK_HEADER_SIZE = 6;

// ---- files ---------------------------------------------------------------------------------

// ROpen(name, mode, 0, size). Null (logged) when the stream does not open: the caller
// writes nothing. A measuring pass ("wps") starts a new chunk tree.
T_RFILE *OpenChunkFile(const char *name, const char *mode, uint32_t size);
// After a writing pass the chunk tree is freed; after a measuring pass it stays.
void CloseChunkFile(T_RFILE *file);
uint32_t GetFirstChunkSize();     // after a measuring pass: the whole file's bytes

// ---- chunks -------------------------------------------------------------------------------

uint32_t BeginChunk(T_RFILE *file, uint16_t id);   // the stream position after the header
uint8_t EndChunk(T_RFILE *file);                   // 1, or 0 after a size error (logged)
void WriteEmptyChunk(T_RFILE *file, uint16_t id);  // a 6-byte chunk; no record
T_CHUNK *NewChunkNode(T_CHUNK *parent, uint32_t position);   // null when memory is short
void FreeChunkNode(t_Node *node);
