// Scene files as trees of chunks in the 3D Studio chunk format, written through the
// project's chunk writer in its two passes. Builders for the chunks the scene reader
// takes: names, points, faces, material groups, texture coordinates, mesh matrices,
// materials, lights, cameras, keyframe nodes and user-property texts.
// Sections: the tree, data, chunks, writing.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>
#include "geodex/vector.h"

namespace scenegen {

// ---- the tree ----------------------------------------------------------------------------------

struct Chunk {
    uint16_t id;
    std::vector<uint8_t> data;       // the chunk's own data, before its nested chunks
    std::vector<Chunk> children;
};

// ---- data --------------------------------------------------------------------------------------

void Put16(std::vector<uint8_t> &b, uint16_t v);
void Put32(std::vector<uint8_t> &b, uint32_t v);
void PutF(std::vector<uint8_t> &b, float f);
void PutName(std::vector<uint8_t> &b, const std::string &s);   // with its terminating zero
std::vector<uint8_t> Floats(std::initializer_list<float> values);

// ---- chunks ------------------------------------------------------------------------------------

Chunk ColourChunk(uint16_t id, const fvector &rgb);         // id holding a COLOR_F (0x0010)
Chunk PercentChunk(uint16_t id, uint16_t percent);          // id holding an INT_PERCENTAGE
Chunk NameChunk(uint16_t id, const std::string &name);
// A keyframe track (0xB020 position, 0xB021 rotation) of one key at frame 0.
Chunk PositionTrack(const fvector &position);
Chunk RotationTrack(float angle, const fvector &axis);      // radians about the axis

// ---- writing -----------------------------------------------------------------------------------

// The tree in both passes of the chunk writer; false when the file does not open or a
// chunk's size differs between the passes.
bool WriteChunkFile(const std::string &path, const Chunk &top);

}  // namespace scenegen
