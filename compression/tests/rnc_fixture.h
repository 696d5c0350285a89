// Packs data that repeats itself (a block of at most 4096 bytes, over and over) in RNC's
// method 2: literals, and long matches one block back. Big test files
// stay small on disk and go through the loaders' unpacking path.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

namespace rnctest {

typedef std::vector<uint8_t> Bytes;

// Bits most significant first, each group of eight in a byte of its own among the data.
struct BitWriter {
    Bytes out;
    size_t at = 0;
    int used = 8;

    void Bit(uint32_t b)
    {
        if (used == 8) {
            at = out.size();
            out.push_back(0);
            used = 0;
        }
        if (b & 1) {
            out[at] |= uint8_t(0x80 >> used);
        }
        ++used;
    }
    void Byte(uint32_t b) { out.push_back(uint8_t(b)); }
    void Literal(uint8_t b) { Bit(0), Byte(b); }
    // The distance code of a match 1 to 4096 back.
    void Distance(uint32_t distance)
    {
        const uint32_t d = distance - 1, h = d >> 8;
        if (h == 0) {
            Bit(0);
        } else if (h == 1) {
            Bit(1), Bit(1), Bit(0);
        } else if (h < 4) {
            Bit(1), Bit(0), Bit(0), Bit(h - 2);
        } else if (h < 8) {
            Bit(1), Bit((h - 4) >> 1), Bit(1), Bit(h - 4), Bit(1);
        } else {
            const uint32_t half = h >> 1;
            Bit(1), Bit((half - 4) >> 1), Bit(1), Bit(half - 4), Bit(0), Bit(h);
        }
        Byte(d & 0xFF);
    }
    // A match of 9 to 263 bytes, 1 to 4096 back.
    void Match(uint32_t length, uint32_t distance)
    {
        Bit(1), Bit(1), Bit(1), Bit(1), Byte(length - 8);
        Distance(distance);
    }
    void End() { Bit(1), Bit(1), Bit(1), Bit(1), Byte(0), Bit(0); }
};

// Wherever data repeats what lies `period` bytes before (1 to 4096), it is matched in
// runs of up to 263 bytes; every other byte is a literal.
inline Bytes PackRepeating(const Bytes &data, uint32_t period)
{
    BitWriter w;
    w.Bit(0), w.Bit(0);
    for (size_t i = 0; i < data.size();) {
        size_t n = 0;
        while (i >= period && n < 263 && i + n < data.size() && data[i + n] == data[i + n - period]) {
            n++;
        }
        if (n >= 9) {
            w.Match(uint32_t(n), period);
            i += n;
        } else {
            w.Literal(data[i++]);
        }
    }
    w.End();
    Bytes packed = {'R', 'N', 'C', 2};
    for (uint32_t v : {uint32_t(data.size()), uint32_t(w.out.size())}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            packed.push_back(uint8_t(v >> shift));
        }
    }
    packed.insert(packed.end(), {0, 0, 0, 0, 0, 1});   // CRCs the reader does not check, leeway, chunks
    packed.insert(packed.end(), w.out.begin(), w.out.end());
    return packed;
}

}  // namespace rnctest
