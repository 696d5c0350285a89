// The fields of the texture record that the draw buffers and frame-buffer regions read,
// one accessor each: the record has no translucent or filter flag of its own, so queued
// textures are never constant-alpha and always filtered linearly.
#pragma once
#include <cstdint>
#include "limner/texture.h"

namespace drawtex {

// 0 no alpha, 255 alpha only, other values colour with alpha.
inline uint32_t AlphaKind(const T_TEXTURE *t) { return t->alpha; }
inline bool Translucent(const T_TEXTURE *) { return false; }
inline uint32_t Filtered(const T_TEXTURE *) { return 1; }
inline bool CubeMap(const T_TEXTURE *t) { return (t->flags & TEXF_CUBEMAP) != 0; }
inline uint32_t AddressU(const T_TEXTURE *t) { return t->addressu != 0 ? t->addressu : 1; }
inline uint32_t AddressV(const T_TEXTURE *t) { return t->addressv != 0 ? t->addressv : 1; }
inline uint8_t *Texels(T_TEXTURE *t) { return t->data; }
inline uint32_t DataSize(const T_TEXTURE *t) { return t->datasize; }

// The texture's cut when it has exactly one, else null.
inline const T_TEX_CUT *SingleCut(const T_TEXTURE *t)
{
    return t->cuts != nullptr && t->cuts->used == 1 ? reinterpret_cast<const T_TEX_CUT *>(t->cuts->data) : nullptr;
}

}  // namespace drawtex
