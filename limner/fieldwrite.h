// Inside limner: little-endian fields written one by one to a resource file being saved.
#pragma once
#include <cstdint>
#include "exec/byteorder.h"
#include "exec/rfile.h"

// Each source keeps its own copy: the names stay out of the library's exports.
namespace {

inline void PutU32(T_RFILE *f, uint32_t v)
{
    uint8_t b[4];
    PutLe32(b, v);
    WriteStruct(f, b, 4);
}

inline void PutI16(T_RFILE *f, int16_t v)
{
    uint8_t b[2];
    PutLe16(b, uint16_t(v));
    WriteStruct(f, b, 2);
}

}  // namespace
