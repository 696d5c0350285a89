// The environment map's "Save resource": its texels as a targa in the content source root's
// "Textures" folder (or the per-user overlay's mirror of it), under one safe file name,
// written to a temporary name and renamed.
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "limner/bitmap.h"
#include "limner/devres.h"
#include "limner/raster.h"
#include "limner/texture.h"
#include "platform/files.h"
#include "platform/overlay.h"
#include "tools/treerover/visionwalker.h"

namespace {

// Set in a texture's flags when its texels hold six faces, one after another in equal shares of
// the data.
constexpr uint32_t kCube = 0x20;

// Parents are made first by recursion, so a path climbs to the nearest folder that exists and is
// created downwards from there. An empty path gives false, an existing folder true, and a slash at
// position 0 ends the climb.
bool MakeFolders(const std::string &host)
{
    if (host.empty() || platform::IsFolder(host)) {
        return !host.empty();
    }
    const size_t slash = host.find_last_of('/');
    if (slash != std::string::npos && slash != 0 && !MakeFolders(host.substr(0, slash))) {
        return false;
    }
    return platform::MakeFolder(host);
}

std::string InstallRoot()
{
    const char *root = _ResourceBase.rootpath.text;
    return root != nullptr && root[0] != 0 ? platform::HostPath(root) : std::string();
}

}  // namespace

// Leaves a bare, terminated file name in out, cut to fit. The text after the last separator is
// kept without its control characters, and "texture" stands in when nothing usable remains: a null
// name, "maps/" and "..." all end that way.
void SafeTextureFileName(const char *name, char *out, uint32_t size)
{
    if (out == nullptr || size == 0) {
        return;
    }
    out[0] = 0;
    const char *start = name != nullptr ? name : "";
    for (const char *p = start; *p != 0; p++) {
        if (*p == '\\' || *p == '/' || *p == ':') {
            start = p + 1;
        }
    }
    std::string safe;
    for (const char *p = start; *p != 0; p++) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7F) {
            safe += char(c);
        }
    }
    // ".." anywhere, and dots that leave a name of dots only, are dropped.
    for (size_t at; (at = safe.find("..")) != std::string::npos;) {
        // The search starts again after a cut, so "a....b" loses two pairs and becomes "ab".
        safe.erase(at, 2);
    }
    if (safe.find_first_not_of(". ") == std::string::npos) {
        safe.clear();
    }
    if (safe.empty()) {
        safe = "texture";
    }
    // A name cut to fit keeps room for ".tga" and the temporary form.
    const size_t most = std::min<size_t>(size - 1, 200);
    std::snprintf(out, size, "%s", safe.substr(0, most).c_str());
}

// True means path holds the place the file was written to; with a usable path buffer, a failure
// leaves it empty. The work is done on a temporary bitmap, so the conversion to full colour does
// not touch the texture's own texels.
bool SaveEnvMapTexture(T_TEXTURE *texture, char *path, uint32_t size)
{
    if (path != nullptr && size != 0) {
        path[0] = 0;
    }
    if (texture == nullptr || path == nullptr || size == 0) {
        return false;
    }
    char name[256];
    SafeTextureFileName(texture->resource.node.name, name, sizeof(name));
    const std::string root = platform::ContentSourceRoot();
    if (root.empty()) {
        myprintf(1, "Save resource: no content source root for %s", name);
        return false;
    }
    const std::string folder = root + "/Textures";
    MakeFolders(folder);
    const std::string place = platform::PlaceWrittenFile(folder + "/" + name + ".tga", InstallRoot());
    if (place.empty()) {
        myprintf(1, "Could not write to file %s.tga, check Write permissions", name);
        return false;
    }
    // Remembers that the texels were not in memory, because only a copy fetched here may be
    // released at the end.
    const bool readback = texture->data == nullptr;
    if (readback) {
        ReadTextureTexels(texture);
    }
    bool saved = false;
    const uint32_t faces = (texture->flags & kCube) != 0 ? 6 : 1;
    T_BITMAP *bitmap = NewBitmapRecord();
    if (texture->data != nullptr && bitmap != nullptr) {
        // The level-0 texels of each face, side by side.
        T_RASTER &r = bitmap->raster;
        InitRaster(&r);
        AllocRaster(&r, uint16_t(texture->format), uint16_t(texture->width * faces), texture->height);
        const uint32_t row = CalcRasterSize(uint16_t(texture->format), texture->width, 1);
        const uint32_t face = CalcRasterSize(uint16_t(texture->format), texture->width, texture->height);
        // A cube's share may be larger than its level 0, as smaller levels can follow in it. With
        // unpadded 32-bit texels, a 64 by 64 face takes 16384 bytes, but 21844 with its whole mip
        // chain, and the next face starts after that.
        const uint32_t perface = faces > 1 ? texture->datasize / faces : face;
        // Keeps the copy below inside the texture's data: level 0 must fit its share, and all
        // shares must fit datasize.
        if (r.data != nullptr && row != 0 && face <= perface && size_t(perface) * faces <= texture->datasize) {
            for (uint32_t f = 0; f < faces; f++) {
                for (uint32_t y = 0; y < texture->height; y++) {
                    // A strip row holds one row of each face. With six faces and 256-byte rows,
                    // row 2 of face 3 lands at 2 * 256 * 6 + 3 * 256 = 3840.
                    std::memcpy(r.data + size_t(y) * row * faces + size_t(f) * row,
                                texture->data + size_t(f) * perface + size_t(y) * row, row);
                }
            }
            if (texture->palette != nullptr) {
                uint32_t argb[256];
                for (uint32_t i = 0; i < 256; i++) {
                    const uint8_t *p = texture->palette + 4 * i;
                    // Palette bytes are red, green, blue, alpha: 10 20 30 FF (hex) becomes
                    // 0xFF102030.
                    argb[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                }
                AllocRasterPalette(&r, argb);
            }
            // The targa writer takes full colour with alpha.
            const bool converted = r.mode == RM_ARGB_8888 || ConvertRaster(&r, nullptr, RM_ARGB_8888) != 0;
            const std::string system = converted ? platform::SystemPathOf(place) : std::string();
            std::string base = std::string(name) + ".tga";
            // The node only borrows the string's buffer for the call; it is unset again before the
            // string goes out of scope.
            bitmap->resource.node.name = base.data();
            saved = converted && SaveResourceAsSafe(&bitmap->resource, system.c_str()) != 0;
            bitmap->resource.node.name = nullptr;
            if (saved) {
                std::snprintf(path, size, "%s", place.c_str());
            }
        }
        FreeRaster(&r);
    }
    if (bitmap != nullptr) {
        FreeMem(bitmap, sizeof(T_BITMAP));
    }
    // Runs after the raster has its own copy. The size given is at least 1, even when datasize is
    // 0.
    if (readback && texture->data != nullptr) {
        FreeMem(texture->data, texture->datasize != 0 ? texture->datasize : 1);
        texture->data = nullptr;
    }
    if (!saved) {
        myprintf(1, "Could not write to file %s.tga, check Write permissions", name);
    }
    return saved;
}
