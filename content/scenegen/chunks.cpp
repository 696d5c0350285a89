/*
 * Turns a tree of chunks into a file and supplies the byte writers that fill the chunks' data, low
 * byte first. The Put functions append to a caller's buffer, the chunk builders wrap such buffers,
 * and WriteChunkFile walks the finished tree twice through the chunk writer, handing the size
 * found by the first pass to the second.
 */
#include "content/scenegen/chunks.h"

#include <cstring>
#include "exec/rfile.h"
#include "vision/chunkwriter.h"

namespace scenegen {

void Put16(std::vector<uint8_t> &b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// The low half goes first, so 0x12345678 becomes the bytes 78 56 34 12.
void Put32(std::vector<uint8_t> &b, uint32_t v)
{
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}

void PutF(std::vector<uint8_t> &b, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(b, bits);
}

void PutName(std::vector<uint8_t> &b, const std::string &s)
{
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

std::vector<uint8_t> Floats(std::initializer_list<float> values)
{
    std::vector<uint8_t> b;
    for (const float f : values) {
        PutF(b, f);
    }
    return b;
}

Chunk ColourChunk(uint16_t id, const fvector &rgb)
{
    return {id, {}, {{0x0010, Floats({rgb.x, rgb.y, rgb.z}), {}}}};
}

Chunk PercentChunk(uint16_t id, uint16_t percent)
{
    std::vector<uint8_t> b;
    Put16(b, percent);
    return {id, {}, {{0x0030, b, {}}}};
}

Chunk NameChunk(uint16_t id, const std::string &name)
{
    std::vector<uint8_t> b;
    PutName(b, name);
    return {id, b, {}};
}

namespace {

// Flags, two reserved words and the key count, then the one key's frame and flags.
std::vector<uint8_t> OneKeyHeader()
{
    // Comes to 20 bytes; the position track adds 12 straight after them and the rotation track 16.
    std::vector<uint8_t> b;
    Put16(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 1);
    Put32(b, 0);
    Put16(b, 0);
    return b;
}

bool Emit(T_RFILE *file, const Chunk &c)
{
    BeginChunk(file, c.id);
    if (!c.data.empty()) {
        WriteStruct(file, c.data.data(), uint32_t(c.data.size()));
    }
    bool sound = true;
    for (const Chunk &child : c.children) {
        // The child is written before sound is tested, so a failure does not skip the chunks that
        // follow and both passes walk the same tree.
        sound = Emit(file, child) && sound;
    }
    return EndChunk(file) != 0 && sound;
}

}  // namespace

Chunk PositionTrack(const fvector &position)
{
    std::vector<uint8_t> b = OneKeyHeader();
    PutF(b, position.x);
    PutF(b, position.y);
    PutF(b, position.z);
    return {0xB020, b, {}};
}

Chunk RotationTrack(float angle, const fvector &axis)
{
    std::vector<uint8_t> b = OneKeyHeader();
    PutF(b, angle);
    PutF(b, axis.x);
    PutF(b, axis.y);
    PutF(b, axis.z);
    return {0xB021, b, {}};
}

bool WriteChunkFile(const std::string &path, const Chunk &top)
{
    T_RFILE *file = OpenChunkFile(path.c_str(), "wps", 0);
    if (file == nullptr) {
        return false;
    }
    bool sound = Emit(file, top);
    CloseChunkFile(file);
    // The first file has to be closed by now: the same path is opened again, this time with the
    // size the first pass left.
    file = OpenChunkFile(path.c_str(), "wp", GetFirstChunkSize());
    if (file == nullptr) {
        return false;
    }
    sound = Emit(file, top) && sound;
    CloseChunkFile(file);
    return sound;
}

}  // namespace scenegen
