// The RNC unpacker and the method-2 packer the tools use. Packed data carries an 18-byte
// big-endian header ("RNC", method, unpacked size, packed size, two CRCs, leeway, chunk
// count) and then the packed bytes. Every decoder is bounded: it never reads past the
// packed bytes it is given nor writes past the destination's size, and reports damaged data.
#pragma once
#include <cstdint>

constexpr uint32_t RNC_HEADER_SIZE = 18;
constexpr uint32_t RNC_MAX_UNPACKED = 256u << 20;  // larger headers are refused as damaged

constexpr uint16_t RNC_OK = 0;
constexpr uint16_t RNC_NO_SIGNATURE = 0xFFFF;
constexpr uint16_t RNC_UNKNOWN_METHOD = 0xFFFE;
constexpr uint16_t RNC_DAMAGED = 0xFFFD;           // truncated, inconsistent or overrunning data

// Whether the size bytes at data start with "RNC".
uint8_t IsDataCompressed(const uint8_t *data, uint32_t size);
// The unpacked size of the header (0 when there is no whole header).
uint32_t GetRNCUnpackedSize(const uint8_t *data, uint32_t size);
// Unpacks packedsize bytes (header included) into dest, which holds destsize bytes;
// the header's unpacked size must fit. 0 on success, else one of the codes above.
uint16_t UnpackRNC(const uint8_t *packed, uint8_t *dest, uint32_t packedsize, uint32_t destsize);
uint16_t UnpackRNCMethod1(const uint8_t *packed, uint8_t *dest, uint32_t packedsize, uint32_t destsize);
uint16_t UnpackRNCMethod2(const uint8_t *packed, uint8_t *dest, uint32_t packedsize, uint32_t destsize);

// ---- the packer ----------------------------------------------------------------------------------

constexpr uint32_t RNC_PACK_SLACK = 20000;   // the destination holds the size plus this

// Called with the data word and the source bytes done so far, growing to the size.
typedef void (*t_CompressionProgress)(void *data, uint32_t done);
// One progress function per process; null removes it.
void SetCompressionProgress(t_CompressionProgress function, void *data);
// Packs size bytes with method 2 (the only one) into destination, which holds size +
// RNC_PACK_SLACK bytes; data that does not shrink is stored in literal runs. The packed
// size, header included; 0 for another method or when the result would not fit.
uint32_t PackRNC(const uint8_t *source, uint8_t *destination, uint32_t size, uint32_t method);
