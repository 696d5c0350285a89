// An icon bank as the tools' generators write theirs: 16 x 16 ARGB pictures, each its own
// texture of the bank, saved through the rendering layer's bank writer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "exec/memory.h"
#include "limner/bank.h"
#include "limner/raster.h"
#include "limner/texture.h"

namespace contentgen {

constexpr uint32_t ICON_SIDE = 16;

// `count` pictures written as a bank at the host path, picture i named prefix + i, its 256
// texels (rows from the top) given by fill(i, texels), which refuses a picture by returning
// false. False when a picture was refused or a step failed. The bank and texture systems are
// the caller's to start.
inline bool WriteIconBank(const std::string &path, const char *prefix, uint32_t count,
                          const std::function<bool(uint32_t, uint32_t *)> &fill)
{
    SetTextureConversionFormat(RM_ARGB_8888);
    SetTextureConversionMipLevel(1);
    auto *bank = static_cast<T_TEXTURE_BANK *>(AllocMemC(sizeof(T_TEXTURE_BANK)));
    if (bank == nullptr) {
        return false;
    }
    const T_TEXTURE_BANK_INIT init = {count + 1, 0};
    InitTextureBank(bank, &init);
    std::string own = path;
    bank->resource.node.name = own.data();
    bool ok = true;
    for (uint32_t i = 0; ok && i < count; i++) {
        uint32_t texels[ICON_SIDE * ICON_SIDE] = {};
        T_RASTER r;
        InitRaster(&r);
        AllocRaster(&r, RM_ARGB_8888, ICON_SIDE, ICON_SIDE);
        ok = r.data != nullptr && fill(i, texels);
        for (uint32_t k = 0; ok && k < ICON_SIDE * ICON_SIDE; k++) {
            WriteRasterPixel(RM_ARGB_8888, r.data + size_t(k) * 4, texels[k]);
        }
        T_TEXTURE *t = ok ? CreateTexture(&r, (prefix + std::to_string(i)).c_str(), 0) : nullptr;
        FreeRaster(&r);
        ok = t != nullptr;
        if (ok) {
            AddTextureToBank(bank, t);
        }
    }
    ok = ok && _SaveTextureBank(bank) != 0;
    bank->resource.node.name = nullptr;
    FreeTextureBank(bank);
    return ok;
}

}  // namespace contentgen
