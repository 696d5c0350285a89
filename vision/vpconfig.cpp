// The stored form of a viewport configuration: 96 bytes, little-endian, field by field in
// the record's order; the tool blocks that keep viewports hold it.
#include <cmath>
#include <cstring>
#include "exec/byteorder.h"
#include "vision/viewport.h"

namespace {

// Byte offsets of the stored fields.
enum : uint32_t {
    // Offsets follow each field's width: the three-float target at 8 ends at 20, where the 16-bit
    // index starts. Bytes 82 to 93 belong to no field, and the last byte, 95, ends the block at
    // 96. Moving an offset breaks every block already stored.
    kFlags = 0, kClear = 4, kTarget = 8, kIndex = 20, kViewType = 22, kRoll = 24, kPitch = 28, kYaw = 32,
    kPosition = 36, kSpeeds = 48, kDistance = 64, kNavigation = 68, kFitLock = 70, kWord = 72, kFov = 76,
    kByte = 80, kLodBias = 81, kLighting = 94, kRealTime = 95,
};

uint32_t Bits(float f)
{
    uint32_t u;
    // The copy moves the bit pattern unchanged; reading the float through an integer pointer would
    // break the aliasing rules.
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

float Float(const uint8_t *p)
{
    const uint32_t u = Le32(p);
    float f;
    std::memcpy(&f, &u, sizeof(f));
    return f;
}

void PutFloat(uint8_t *p, float f)
{
    PutLe32(p, Bits(f));
}

void PutVector(uint8_t *p, const fvector &v)
{
    PutFloat(p, v.x);
    PutFloat(p + 4, v.y);
    PutFloat(p + 8, v.z);
}

// A damaged block must not put NaN into the camera: the default's value stands instead.
float Finite(const uint8_t *p, float fallback)
{
    const float f = Float(p);
    return std::isfinite(f) ? f : fallback;
}

fvector FiniteVector(const uint8_t *p, const fvector &fallback)
{
    // Each component falls back by itself, so one bad float leaves the other two as stored.
    return {Finite(p, fallback.x), Finite(p + 4, fallback.y), Finite(p + 8, fallback.z)};
}

}  // namespace

void WriteVPConfig(const T_VP_CONFIG *config, uint8_t *out)
{
    // Clearing first gives the unassigned bytes a fixed zero, so equal configurations give equal
    // blocks. The caller provides room for VP_CONFIG_BYTES.
    std::memset(out, 0, VP_CONFIG_BYTES);
    // Who frees the record is decided where it lives, never by a stored block.
    PutLe32(out + kFlags, config->flags & ~uint32_t(VPF_OWNED));
    PutLe32(out + kClear, config->clearcolour);
    PutVector(out + kTarget, config->target);
    PutLe16(out + kIndex, config->index);
    PutLe16(out + kViewType, config->viewtype);
    PutFloat(out + kRoll, config->roll);
    PutFloat(out + kPitch, config->pitch);
    PutFloat(out + kYaw, config->yaw);
    PutVector(out + kPosition, config->position);
    for (uint32_t i = 0; i < 4; i++) {
        PutFloat(out + kSpeeds + 4 * i, config->speeds[i]);
    }
    PutFloat(out + kDistance, config->distance);
    PutLe16(out + kNavigation, uint16_t(config->navigation));
    PutLe16(out + kFitLock, config->fitlock);
    PutLe32(out + kWord, config->word);
    PutFloat(out + kFov, config->fov);
    out[kByte] = config->byte;
    out[kLodBias] = uint8_t(config->lodbias);
    out[kLighting] = uint8_t(config->lightingmode);
    out[kRealTime] = config->realtimelighting;
}

bool ReadVPConfig(T_VP_CONFIG *config, const uint8_t *bytes, uint32_t size)
{
    // A longer block is accepted and its tail ignored. On refusal the caller's record is left
    // untouched.
    if (config == nullptr || bytes == nullptr || size < VP_CONFIG_BYTES) {
        return false;
    }
    T_VP_CONFIG d;
    SetDefaultViewPortConfig(&d);
    T_VP_CONFIG c = d;
    // The ownership bit comes from the record being filled, so its flags must be set before the
    // call; the other flag bits come from the block.
    c.flags = (Le32(bytes + kFlags) & ~uint32_t(VPF_OWNED)) | (config->flags & VPF_OWNED);
    c.clearcolour = Le32(bytes + kClear);
    c.target = FiniteVector(bytes + kTarget, d.target);
    c.index = Le16(bytes + kIndex);
    c.viewtype = Le16(bytes + kViewType);
    c.roll = Finite(bytes + kRoll, d.roll);
    c.pitch = Finite(bytes + kPitch, d.pitch);
    c.yaw = Finite(bytes + kYaw, d.yaw);
    c.position = FiniteVector(bytes + kPosition, d.position);
    for (uint32_t i = 0; i < 4; i++) {
        c.speeds[i] = Finite(bytes + kSpeeds + 4 * i, d.speeds[i]);
    }
    c.distance = Finite(bytes + kDistance, d.distance);
    // The cast brings the sign back: a stored 0xFFFF reads as -1. Integers have no invalid pattern
    // to catch, so they are taken without a check.
    c.navigation = int16_t(Le16(bytes + kNavigation));
    c.fitlock = Le16(bytes + kFitLock);
    c.word = Le32(bytes + kWord);
    c.fov = Finite(bytes + kFov, d.fov);
    c.byte = bytes[kByte];
    c.lodbias = int8_t(bytes[kLodBias]);
    c.lightingmode = int8_t(bytes[kLighting]);
    c.realtimelighting = bytes[kRealTime];
    *config = c;
    return true;
}
