// Stored configuration blocks read and written field by field: little-endian u8, u16, u32
// and f32, fixed byte fields and counted texts (a u16 byte count, then the bytes). Every read
// is checked against the bytes left; a read past the end, or a text that does not fit the
// caller's buffer, marks the reader failed, and every later read gives zeros. A tool then
// discards the block and takes its defaults, as for a block of another version.
// Sections: reading, writing.
#pragma once
#include <cstdint>

// ---- reading -------------------------------------------------------------------------------------

struct T_BLOCK_READER {
    const uint8_t *data;           // not owned
    uint32_t size;                 // bytes
    uint32_t at;                   // bytes read
    uint32_t failed;               // non-zero once a read did not fit
};

void InitBlockReader(T_BLOCK_READER *reader, const void *data, uint32_t size);   // null data: size 0
uint8_t BlockReadU8(T_BLOCK_READER *reader);
uint16_t BlockReadU16(T_BLOCK_READER *reader);
uint32_t BlockReadU32(T_BLOCK_READER *reader);
float BlockReadF32(T_BLOCK_READER *reader);
// `size` bytes into dest (zeros when they are not there).
void BlockReadBytes(T_BLOCK_READER *reader, void *dest, uint32_t size);
// A counted text into dest, NUL-ended; it must fit in destsize - 1 bytes. Empty on failure.
void BlockReadText(T_BLOCK_READER *reader, char *dest, uint32_t destsize);
// The bytes of a stored pointer slot, skipped: a run-time value is never read back.
void BlockSkip(T_BLOCK_READER *reader, uint32_t size);
// Every read fitted and the block held nothing more: the only block a tool keeps.
bool BlockReadComplete(const T_BLOCK_READER *reader);

// ---- writing -------------------------------------------------------------------------------------

struct T_BLOCK_WRITER {
    uint8_t *data;                 // exec memory, owned; null until the first write
    uint32_t size;                 // bytes written
    uint32_t capacity;             // bytes allocated
    uint32_t failed;               // non-zero once memory ran short or a text was too long
};

void InitBlockWriter(T_BLOCK_WRITER *writer);
void FreeBlockWriter(T_BLOCK_WRITER *writer);
void BlockWriteU8(T_BLOCK_WRITER *writer, uint8_t value);
void BlockWriteU16(T_BLOCK_WRITER *writer, uint16_t value);
void BlockWriteU32(T_BLOCK_WRITER *writer, uint32_t value);
void BlockWriteF32(T_BLOCK_WRITER *writer, float value);
void BlockWriteBytes(T_BLOCK_WRITER *writer, const void *data, uint32_t size);
// The count and the bytes; a null text is empty, one above 65535 bytes fails the writer.
void BlockWriteText(T_BLOCK_WRITER *writer, const char *text);
// A stored pointer slot: `size` zero bytes.
void BlockWriteZeros(T_BLOCK_WRITER *writer, uint32_t size);
