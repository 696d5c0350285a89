// The bounded block reader and the growing block writer.
#include <cstring>

#include "application/blocks.h"
#include "exec/memory.h"

namespace {

constexpr uint32_t kFirstCapacity = 64;
constexpr uint32_t kMaxBlock = 64u << 20;   // bytes a stored block may reach
constexpr uint32_t kMaxText = 0xFFFF;

// The next `size` bytes, or null (and the reader failed) when fewer are left.
const uint8_t *Take(T_BLOCK_READER *r, uint32_t size)
{
    // Compared with the bytes left, since at + size could wrap for a huge size read from a block;
    // at never passes size, so the subtraction cannot. With size 10 and at 8, a request for 4
    // fails (4 > 2) and at stays 8.
    if (r->failed != 0 || size > r->size - r->at) {
        r->failed = 1;
        return nullptr;
    }
    const uint8_t *p = r->data + r->at;
    r->at += size;
    return p;
}

// Reserves size bytes at the end and returns their start, already counted as written, so the
// caller must fill them. The pointer holds only until the next call, which may move the block.
uint8_t *Room(T_BLOCK_WRITER *w, uint32_t size)
{
    // This bound also keeps the 32-bit sums below from wrapping, and a failed writer takes nothing
    // more.
    if (w->failed != 0 || size > kMaxBlock - w->size) {
        w->failed = 1;
        return nullptr;
    }
    if (w->size + size > w->capacity) {
        uint32_t capacity = w->capacity != 0 ? w->capacity : kFirstCapacity;
        while (capacity < w->size + size) {
            // Doubles until the data fits: from 64, a need of 200 goes 128, then 256. Above half
            // the limit it jumps to the limit, which the check above made sufficient, so the loop
            // ends.
            capacity = capacity > kMaxBlock / 2 ? kMaxBlock : capacity * 2;
        }
        auto *grown = static_cast<uint8_t *>(AllocMem(capacity));
        if (grown == nullptr) {
            // The old block stays in the writer, for FreeBlockWriter to release.
            w->failed = 1;
            return nullptr;
        }
        if (w->data != nullptr) {
            std::memcpy(grown, w->data, w->size);
            FreeMem(w->data, 0);
        }
        w->data = grown;
        w->capacity = capacity;
    }
    uint8_t *p = w->data + w->size;
    w->size += size;
    return p;
}

}  // namespace

// ---- reading -------------------------------------------------------------------------------------

void InitBlockReader(T_BLOCK_READER *reader, const void *data, uint32_t size)
{
    reader->data = static_cast<const uint8_t *>(data);
    reader->size = data != nullptr ? size : 0;
    reader->at = 0;
    reader->failed = 0;
}

uint8_t BlockReadU8(T_BLOCK_READER *reader)
{
    const uint8_t *p = Take(reader, 1);
    return p != nullptr ? p[0] : 0;
}

uint16_t BlockReadU16(T_BLOCK_READER *reader)
{
    const uint8_t *p = Take(reader, 2);
    return p != nullptr ? uint16_t(p[0] | p[1] << 8) : 0;
}

uint32_t BlockReadU32(T_BLOCK_READER *reader)
{
    const uint8_t *p = Take(reader, 4);
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
    // reach the sign bit.
    return p != nullptr ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
}

float BlockReadF32(T_BLOCK_READER *reader)
{
    const uint32_t bits = BlockReadU32(reader);
    float value;
    // The bit pattern is copied, not converted; a failed read has bits 0 and so gives 0.0.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void BlockReadBytes(T_BLOCK_READER *reader, void *dest, uint32_t size)
{
    const uint8_t *p = Take(reader, size);
    if (p != nullptr) {
        std::memcpy(dest, p, size);
    } else if (size > 0) {
        std::memset(dest, 0, size);
    }
}

void BlockReadText(T_BLOCK_READER *reader, char *dest, uint32_t destsize)
{
    const uint16_t count = BlockReadU16(reader);
    // One byte is kept for the NUL: a destsize of 8 takes a count up to 7. Zero is tested first
    // because destsize - 1 would wrap. Failing here makes the Take below return null without
    // consuming the text.
    if (reader->failed == 0 && (destsize == 0 || count > destsize - 1)) {
        reader->failed = 1;
    }
    const uint8_t *p = Take(reader, count);
    if (destsize == 0) {
        return;
    }
    if (p == nullptr) {
        dest[0] = 0;
        return;
    }
    std::memcpy(dest, p, count);
    dest[count] = 0;
}

void BlockSkip(T_BLOCK_READER *reader, uint32_t size)
{
    Take(reader, size);
}

bool BlockReadComplete(const T_BLOCK_READER *reader)
{
    // Left-over bytes count against the block too, so one with a longer layout is refused even
    // though each read fitted.
    return reader->failed == 0 && reader->at == reader->size;
}

// ---- writing -------------------------------------------------------------------------------------

void InitBlockWriter(T_BLOCK_WRITER *writer)
{
    *writer = T_BLOCK_WRITER{};
}

void FreeBlockWriter(T_BLOCK_WRITER *writer)
{
    FreeMem(writer->data, 0);
    *writer = T_BLOCK_WRITER{};
}

void BlockWriteU8(T_BLOCK_WRITER *writer, uint8_t value)
{
    if (uint8_t *p = Room(writer, 1)) {
        p[0] = value;
    }
}

void BlockWriteU16(T_BLOCK_WRITER *writer, uint16_t value)
{
    // Room is asked for the whole field at once, so a field is stored complete or not at all.
    if (uint8_t *p = Room(writer, 2)) {
        p[0] = uint8_t(value);
        p[1] = uint8_t(value >> 8);
    }
}

void BlockWriteU32(T_BLOCK_WRITER *writer, uint32_t value)
{
    if (uint8_t *p = Room(writer, 4)) {
        for (int i = 0; i < 4; i++) {
            // Lowest byte first whatever the host's order: 0x11223344 is stored as 44 33 22 11.
            p[i] = uint8_t(value >> (8 * i));
        }
    }
}

void BlockWriteF32(T_BLOCK_WRITER *writer, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    BlockWriteU32(writer, bits);
}

void BlockWriteBytes(T_BLOCK_WRITER *writer, const void *data, uint32_t size)
{
    if (uint8_t *p = Room(writer, size)) {
        std::memcpy(p, data, size);
    }
}

void BlockWriteText(T_BLOCK_WRITER *writer, const char *text)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // Tested before the count is written, as the cast would turn 65536 into 0.
    if (length > kMaxText) {
        writer->failed = 1;
        return;
    }
    // The count may fit and the bytes then fail, so the data is usable only while failed is 0.
    BlockWriteU16(writer, uint16_t(length));
    if (length > 0) {
        BlockWriteBytes(writer, text, uint32_t(length));
    }
}

void BlockWriteZeros(T_BLOCK_WRITER *writer, uint32_t size)
{
    if (uint8_t *p = Room(writer, size)) {
        std::memset(p, 0, size);
    }
}
