// A full-screen picture as a texture (the loading screen's image and the menu backgrounds):
// opened below the game's folder, one mip level, its sides reduced to powers of two, and one
// cut covering the picture. The picture as the texture takes it (decoded, 32-bit, resized) is
// kept for the next texture of the same file, as a level install shows it every time.
#include "application/apphooks.h"
#include "exec/log.h"
#include "game/display/display.h"
#include "game/gamebase.h"
#include "limner/bitmap.h"
#include "limner/display.h"
#include "limner/raster.h"
#include "limner/texfile.h"
#include "limner/texture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kLargestSide = 4096;
constexpr uint32_t kScreenOptions = 1 | 2;   // of the display's texture list, power-of-two sides
constexpr size_t kKeptPictures = 4;

// A picture file, by the game's folder and its name, at the texture's sides.
struct KeptPicture {
    std::string key;
    uint16_t filewidth, fileheight;  // the picture's own sides
    uint16_t width, height;          // the sides the texture takes
    std::vector<uint8_t> pixels;     // ARGB 8888, rows top to bottom
};
std::vector<KeptPicture> kept;       // the most recent last

std::string KeyOf(APPLICATION_STATE *app, const char *name)
{
    const char *folder = app != nullptr ? ApplicationResourcePath(app, "") : nullptr;
    return std::string(folder != nullptr ? folder : "") + '\n' + name;
}

// The kept picture at the sides the texture would take now (they follow the display's largest
// side); another size is dropped, to be made again.
const KeptPicture *FindKept(const std::string &key)
{
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->key != key) {
            continue;
        }
        uint16_t tw = it->filewidth, th = it->fileheight;
        MakeTextureSize(&tw, &th);
        if (tw != it->width || th != it->height) {
            kept.erase(it);
            return nullptr;
        }
        std::rotate(it, it + 1, kept.end());
        return &kept.back();
    }
    return nullptr;
}

// The picture decoded and resized to the texture's sides, kept; null with one log line when
// it is damaged or too large.
const KeptPicture *ReadPicture(APPLICATION_STATE *app, const char *name, const std::string &key)
{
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
    // The shared picture stays as it is: the texture's is a copy, 32-bit, then at the texture's sides.
    T_RASTER copy;
    InitRaster(&copy);
    AllocRaster(&copy, RM_ARGB_8888, w, h);
    if (copy.data != nullptr) {
        ResizeRaster(&bitmap->raster, &copy, int16_t(w), int16_t(h), 0);
    }
    RemoveResource(&bitmap->resource);
    uint16_t tw = w, th = h;
    MakeTextureSize(&tw, &th);
    if (copy.data != nullptr && (tw != w || th != h)) {
        ResizeRaster(&copy, nullptr, int16_t(tw), int16_t(th), 2);
    }
    if (copy.data == nullptr) {
        return nullptr;
    }
    if (kept.size() == kKeptPictures) {
        kept.erase(kept.begin());
    }
    kept.push_back(KeptPicture{key, w, h, tw, th, std::vector<uint8_t>(copy.data, copy.data + copy.size)});
    FreeRaster(&copy);
    return &kept.back();
}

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
    const std::string key = KeyOf(app, name);
    const KeptPicture *picture = FindKept(key);
    if (picture == nullptr) {
        picture = ReadPicture(app, name, key);
    }
    if (picture == nullptr) {
        return nullptr;
    }
    T_RASTER raster;
    InitRaster(&raster);
    AllocRaster(&raster, RM_ARGB_8888, picture->width, picture->height);
    if (raster.data == nullptr) {
        myprintf(1, "Game_LoadScreenTexture: no memory for %s", name);
        return nullptr;
    }
    std::memcpy(raster.data, picture->pixels.data(), std::min<size_t>(raster.size, picture->pixels.size()));
    const uint32_t keptlevels = GetTextureConversionLevels(), keptcount = GetTextureConversionMipCount();
    SetTextureConversionMipLevel(1);
    T_TEXTURE *t = CreateTexture(&raster, name, kScreenOptions);
    SetTextureConversionMipLevel(keptlevels);
    SetTextureConversionMipCount(keptcount);
    FreeRaster(&raster);
    if (t == nullptr) {
        myprintf(1, "Game_LoadScreenTexture: could not make a texture of %s", name);
        return nullptr;
    }
    const T_TEX_CUT whole = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    AddCutPosToTexture(t, &whole);
    LockResource(&t->resource);
    return t;
}
