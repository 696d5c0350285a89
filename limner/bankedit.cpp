// The bank calls an editor needs beyond the game's: an entry replaced in place, an entry's
// texture coordinate extent and the size of a bank grid's cells.
#include <algorithm>
#include <cstring>

#include "exec/memory.h"
#include "limner/bank.h"

bool ReplaceTextureInBank(T_TEXTURE_BANK *b, T_TEXTURE *t, uint32_t index)
{
    if (b == nullptr || t == nullptr) {
        return false;
    }
    if (index >= GetBankTextureCount(b)) {
        const uint32_t before = GetBankTextureCount(b);
        AddTextureToBank(b, t);
        return GetBankTextureCount(b) != before;
    }
    auto *entry = static_cast<T_TEXTURE *>(GetTableEntry(&b->textures, index));
    FreeTextureData(entry);
    if (entry->resource.namesize != 0) {
        FreeMem(entry->resource.node.name, entry->resource.namesize);
    }
    std::memcpy(entry, t, sizeof(T_TEXTURE));
    entry->resource.node.succ = nullptr;
    entry->resource.node.pred = nullptr;
    if ((b->flags & BANKF_OWN_HOTSPOTS) == 0) {
        entry->hotx = b->hotx;
        entry->hoty = b->hoty;
    }
    if (t->resource.node.succ != nullptr && t->resource.node.pred != nullptr) {
        SubNode(&t->resource.node);
    }
    FreeMem(t, sizeof(T_TEXTURE));
    return true;
}

void CalcWHFromAspectRatio(float *width, float *height, int32_t aspect)
{
    // The long side spans the whole texture; ratios past 2^15 are no real texture's.
    const int32_t steps = std::clamp<int32_t>(aspect < 0 ? -aspect : aspect, 0, 15);
    const float share = 1.0f / float(1u << steps);
    *width = aspect >= 0 ? 1.0f : share;
    *height = aspect >= 0 ? share : 1.0f;
}

void CalcTBGadgetWH(int32_t gadgetwidth, uint16_t *cellwidth, uint16_t *cellheight)
{
    const uint16_t side = uint16_t(std::clamp<int32_t>(gadgetwidth, 1, BANK_GRID_CELL));
    *cellwidth = side;
    *cellheight = side;
}
