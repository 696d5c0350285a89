// The objects of a generated scene file read straight from its chunks (name, user-property
// text, points, faces, frame), for tests that build their own collision world from it.
#pragma once
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "exec/tests/testing.h"
#include "geodex/vector.h"

namespace contenttest {

struct T_FILE_OBJECT {
    std::string name, props;
    std::vector<fvector> points;     // m, world
    std::vector<uint16_t> faces;     // three per face
    fvector rows[4] = {};            // the frame's axes, then its origin
};

inline std::vector<T_FILE_OBJECT> ReadFileObjects(const std::filesystem::path &file)
{
    const std::vector<uint8_t> b = exectest::ReadBytes(file);
    const auto u16 = [&](size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); };
    const auto u32 = [&](size_t at) { return uint32_t(u16(at) | (uint32_t(u16(at + 2)) << 16)); };
    const auto f32 = [&](size_t at) {
        const uint32_t bits = u32(at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    std::vector<T_FILE_OBJECT> out;
    // Walks the chunks of [from, to); the containers on the way to an object's data.
    std::function<void(size_t, size_t)> walk = [&](size_t from, size_t to) {
        for (size_t at = from; at + 6 <= to;) {
            const uint16_t id = u16(at);
            const size_t size = u32(at + 2), data = at + 6, end = at + size;
            if (size < 6 || end > to) {
                return;
            }
            if (id == 0x4D4D || id == 0x3D3D || id == 0x4100) {
                walk(data, end);
            } else if (id == 0x4000) {
                out.push_back({});
                out.back().name = reinterpret_cast<const char *>(&b[data]);
                walk(data + out.back().name.size() + 1, end);
            } else if (id == 0xE000 && !out.empty()) {
                out.back().props.assign(reinterpret_cast<const char *>(&b[data + 2]), u16(data));
            } else if (id == 0x4110 && !out.empty()) {
                for (uint32_t i = 0; i < u16(data); i++) {
                    out.back().points.push_back({f32(data + 2 + 12 * i), f32(data + 6 + 12 * i), f32(data + 10 + 12 * i)});
                }
            } else if (id == 0x4120 && !out.empty()) {
                for (uint32_t i = 0; i < u16(data); i++) {
                    for (uint32_t k = 0; k < 3; k++) {
                        out.back().faces.push_back(u16(data + 2 + 8 * i + 2 * k));
                    }
                }
            } else if (id == 0x4160 && !out.empty()) {
                for (uint32_t r = 0; r < 4; r++) {
                    out.back().rows[r] = {f32(data + 12 * r), f32(data + 12 * r + 4), f32(data + 12 * r + 8)};
                }
            }
            at = end;
        }
    };
    walk(0, b.size());
    return out;
}

}  // namespace contenttest
