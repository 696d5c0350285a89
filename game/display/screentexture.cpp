// A full-screen picture as a texture (the loading screen's image and the menu backgrounds):
// opened below the game's folder, one mip level, its sides reduced to powers of two, and one
// cut covering the picture.
#include "application/apphooks.h"
#include "exec/log.h"
#include "game/display/display.h"
#include "game/gamebase.h"
#include "limner/bitmap.h"
#include "limner/display.h"
#include "limner/texfile.h"
#include "limner/texture.h"

namespace {

constexpr uint16_t kLargestSide = 4096;
constexpr uint32_t kScreenOptions = 1 | 2;   // of the display's texture list, power-of-two sides

}  // namespace

T_TEXTURE *Game_LoadScreenTexture(const char *name)
{
    if (name == nullptr || name[0] == 0) {
        myprintf(1, "Game_LoadScreenTexture: no name");
        return nullptr;
    }
    if (_LimnerBase.display == nullptr) {
        myprintf(1, "Game_LoadScreenTexture: no display for %s", name);
        return nullptr;
    }
    APPLICATION_STATE *app = _GameBase.appstate;
    if (ApplicationResourceExists(app, &_BitmapBase.bitmaps, name, 0) == 0) {
        myprintf(1, "Game_LoadScreenTexture: can't open %s", name);
        return nullptr;
    }
    // A damaged picture: its reader says why, once.
    auto *bitmap = reinterpret_cast<T_BITMAP *>(OpenApplicationResource(app, &_BitmapBase.bitmaps, name, RF_SHARE, 0));
    if (bitmap == nullptr) {
        return nullptr;
    }
    const uint16_t w = bitmap->raster.width, h = bitmap->raster.height;
    if (bitmap->raster.data == nullptr || w == 0 || h == 0 || w > kLargestSide || h > kLargestSide) {
        RemoveResource(&bitmap->resource);
        myprintf(1, "Game_LoadScreenTexture: %s is %ux%u, not a usable picture", name, unsigned(w), unsigned(h));
        return nullptr;
    }
    // The shared picture stays as it is: the texture is made of a copy.
    T_RASTER copy;
    InitRaster(&copy);
    ResizeRaster(&bitmap->raster, &copy, int16_t(w), int16_t(h), 0);
    RemoveResource(&bitmap->resource);
    const uint32_t keptlevels = GetTextureConversionLevels(), keptcount = GetTextureConversionMipCount();
    SetTextureConversionMipLevel(1);
    T_TEXTURE *t = copy.data != nullptr ? CreateTexture(&copy, name, kScreenOptions) : nullptr;
    SetTextureConversionMipLevel(keptlevels);
    SetTextureConversionMipCount(keptcount);
    FreeRaster(&copy);
    if (t == nullptr) {
        myprintf(1, "Game_LoadScreenTexture: could not make a texture of %s", name);
        return nullptr;
    }
    const T_TEX_CUT whole = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    AddCutPosToTexture(t, &whole);
    LockResource(&t->resource);
    return t;
}
