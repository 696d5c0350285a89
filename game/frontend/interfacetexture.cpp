// The front end's interface pictures as textures: opened below the game's folder, scaled by
// the game's two scale factors, with their mip levels and one cut covering the picture.
#include <cmath>
#include <cstring>

#include "application/apphooks.h"
#include "exec/log.h"
#include "game/frontend/frontend.h"
#include "limner/bitmap.h"
#include "limner/display.h"
#include "limner/texfile.h"
#include "limner/texture.h"

namespace {

// Game_LoadInterfaceTexture refuses names of this length or longer before it calls FindOpen, so
// the stripped name fits the buffer there with its terminator.
constexpr uint32_t kNameSize = 512;

// A factor that was never set leaves the side as it is.
uint16_t Scaled(uint16_t side, float factor)
{
    // Written as a negated test so that a NaN factor, like zero or a negative one, also returns
    // the side unscaled.
    if (!(factor > 0.0f) || factor == 1.0f) {
        return side;
    }
    // Rounds to the nearest texel: side 333 at factor 1.5 gives 499.5, so 500. The result is then
    // held between 1 and GAME_INTERFACE_SIDE: 3000 at factor 2 gives 4096, not 6000.
    const float scaled = std::floor(float(side) * factor + 0.5f);
    return uint16_t(scaled < 1.0f ? 1.0f : (scaled > float(GAME_INTERFACE_SIDE) ? float(GAME_INTERFACE_SIDE) : scaled));
}

// The texture of that full name already open: counted once more.
T_TEXTURE *FindOpen(T_DISPLAY *display, const char *name)
{
    char bare[kNameSize];
    StripPathAndExt(bare, name);
    for (t_Node *n = display->textures.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *t = reinterpret_cast<T_TEXTURE *>(n);
        // The node carries the bare name, which pictures in different folders can share, so the
        // full name must match too.
        if (StrEqualNoCase(n->name, bare) && StrEqualNoCase(t->name.text, name)) {
            t->resource.usecount++;
            return t;
        }
    }
    return nullptr;
}

}  // namespace

// Each successful call takes one use of the texture, which the caller gives back with
// RemoveResource, as Game_SetMenuBack does. A texture already open is returned as it was made:
// levels and the current scale factors are then ignored.
T_TEXTURE *Game_LoadInterfaceTexture(const char *name, uint32_t levels)
{
    T_DISPLAY *display = _LimnerBase.display;
    if (name == nullptr || name[0] == 0 || std::strlen(name) >= kNameSize) {
        myprintf(1, "Game_LoadInterfaceTexture: no usable name");
        return nullptr;
    }
    if (display == nullptr) {
        myprintf(1, "Game_LoadInterfaceTexture: no display for %s", name);
        return nullptr;
    }
    if (T_TEXTURE *open = FindOpen(display, name)) {
        return open;
    }
    APPLICATION_STATE *app = _GameBase.appstate;
    if (ApplicationResourceExists(app, &_BitmapBase.bitmaps, name, 0) == 0) {
        myprintf(1, "Game_LoadInterfaceTexture: can't open %s", name);
        return nullptr;
    }
    // A damaged picture: its reader says why, once.
    auto *bitmap = reinterpret_cast<T_BITMAP *>(OpenApplicationResource(app, &_BitmapBase.bitmaps, name, RF_SHARE, 0));
    if (bitmap == nullptr) {
        return nullptr;
    }
    const uint16_t w = bitmap->raster.width, h = bitmap->raster.height;
    if (bitmap->raster.data == nullptr || w == 0 || h == 0 || w > GAME_INTERFACE_SIDE || h > GAME_INTERFACE_SIDE) {
        // The message below needs only the copied w and h, so the bitmap can go first.
        RemoveResource(&bitmap->resource);
        myprintf(1, "Game_LoadInterfaceTexture: %s is %ux%u, not a usable picture", name, unsigned(w), unsigned(h));
        return nullptr;
    }
    T_RASTER copy;
    InitRaster(&copy);
    const uint16_t sw = Scaled(w, _GameBase.hscale), sh = Scaled(h, _GameBase.vscale);
    ResizeRaster(&bitmap->raster, &copy, int16_t(sw), int16_t(sh), sw == w && sh == h ? 0 : 2);
    RemoveResource(&bitmap->resource);
    // These settings outlast the call, so both are put back after CreateTexture, even when it
    // fails; otherwise later conversions would inherit this picture's levels.
    const uint32_t keptlevels = GetTextureConversionLevels(), keptcount = GetTextureConversionMipCount();
    SetTextureConversionMipLevel(levels != 0 ? levels : 1);
    T_TEXTURE *t = copy.data != nullptr ? CreateTexture(&copy, name, 5) : nullptr;
    SetTextureConversionMipLevel(keptlevels);
    SetTextureConversionMipCount(keptcount);
    FreeRaster(&copy);
    if (t == nullptr) {
        myprintf(1, "Game_LoadInterfaceTexture: could not make a texture of %s", name);
        return nullptr;
    }
    // The cut ends where the picture does: 600 texels in a 1024 wide texture end at about 0.586.
    const T_TEX_CUT whole = {0.0f, 0.0f, t->width ? float(sw) / float(t->width) : 0.0f,
                             t->height ? float(sh) / float(t->height) : 0.0f, 0.0f, 0.0f};
    AddCutPosToTexture(t, &whole);
    LockResource(&t->resource);
    return t;
}
