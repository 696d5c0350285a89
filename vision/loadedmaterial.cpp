// Loaded material finishing: opacity, bump gating, each map slot resolved to a converted,
// stored or freshly converted texture, the white stand-in textures, wrap modes and the
// derived values.
#include "vision/loadedmaterial.h"

#include <cstdio>
#include <cstring>
#include <string>
#include "exec/files.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "vision/programs.h"
#include "limner/texfile.h"
#include "limner/texture.h"
#include "platform/files.h"
#include "platform/overlay.h"
#include "vision/material.h"
#include "vision/scene.h"
#include "vision/sceneload3ds.h"
#include "vision/visionbase.h"

namespace {

// Slot n answers to bit 1 << n of the material's mapmask, so these two are the bits 0x10 and 0x20
// that GateBump tests.
constexpr uint32_t kBumpSlot = 4, kEnvSlot = 5;
constexpr uint32_t kTextureLocked = 0x200;

bool Separator(char c)
{
    return c == '\\' || c == '/';
}

// The relative part normalised into out ("a\b\c"): empty and "." parts dropped; false for
// "..", a drive, or no room.
bool NormaliseRelative(const char *rest, char *out, uint32_t size)
{
    // n is the length written so far, and out stays terminated after each part. "a/./b//c" comes
    // out as "a\b\c", and a doubled separator is just a part of length zero.
    uint32_t n = 0;
    out[0] = 0;
    for (const char *p = rest; *p != 0;) {
        const char *end = p;
        while (*end != 0 && !Separator(*end)) {
            end++;
        }
        const uint32_t length = uint32_t(end - p);
        const bool skip = length == 0 || (length == 1 && p[0] == '.');
        if (!skip) {
            if ((length == 2 && p[0] == '.' && p[1] == '.') || std::memchr(p, ':', length) != nullptr) {
                return false;
            }
            // The 2 leaves room for a separator and the terminator. With size 8, "abc" then "def"
            // gives 3 + 3 + 2 = 8 and fits, while "defg" gives 9 and is refused.
            if (n + length + 2 > size) {
                return false;
            }
            if (n != 0) {
                out[n++] = '\\';
            }
            std::memcpy(out + n, p, length);
            n += length;
            out[n] = 0;
        }
        p = *end != 0 ? end + 1 : end;
    }
    // A path that reduces to nothing, such as "." or an empty rest, counts as a failure, since
    // there is no file to name.
    return n != 0;
}

std::string InstallRoot()
{
    // An unset root gives an empty string, which ReadPlace and WritePlace pass on as it is.
    const char *root = _ResourceBase.rootpath.text;
    return root != nullptr && root[0] != 0 ? platform::HostPath(root) : std::string();
}

// Where a file beside the content is read from: the overlay's copy first.
std::string ReadPlace(const char *path)
{
    const std::string host = platform::HostPath(path);
    return host.empty() ? std::string(path) : platform::SystemPathOf(platform::PlaceReadFile(host, InstallRoot()));
}

// Where it is written: the content folder when writable, else the overlay; empty when neither.
std::string WritePlace(const char *path)
{
    const std::string host = platform::HostPath(path);
    const std::string place = host.empty() ? std::string() : platform::PlaceWrittenFile(host, InstallRoot());
    return place.empty() ? std::string() : platform::SystemPathOf(place);
}

bool Newer(const char *a, const char *b)
{
    // Both times start at zero, so the comparison has defined values even if a read leaves its
    // output alone. Equal times do not count as newer, so a copy as old as its source is kept.
    T_FILETIME ta = {}, tb = {};
    GetFileModifiedData(a, &ta);
    GetFileModifiedData(b, &tb);
    return CompareFileDate(&ta, &tb) > 0;
}

t_List *Textures()
{
    // The texture list belongs to the display, so without one there is none; ResolveMapName and
    // Convert then give up with null.
    return _LimnerBase.display != nullptr ? &_LimnerBase.display->textures : nullptr;
}

const char *Name(const T_RESOURCE *r)
{
    return r->node.name != nullptr ? r->node.name : "";
}

void RecordSource(T_TEXTURE *t, const char *map)
{
    // The old text is freed first, so map must not point into this texture's own name.
    // ResolveMapName compares the recorded name with the wanted map to tell whether a converted
    // copy came from another source.
    FreeString(&t->name);
    AllocString(map, &t->name);
}

// The folder and its missing parents, without touching the current folder.
bool MakeFolders(const std::string &host)
{
    // Works up to the nearest existing parent, then creates downwards: for "/a/b/c" with only "/a"
    // there, "/a/b" is made before "/a/b/c". A slash at index 0 ends the climb, and an empty path
    // fails.
    if (host.empty() || platform::IsFolder(host)) {
        return !host.empty();
    }
    const size_t slash = host.find_last_of('/');
    if (slash != std::string::npos && slash != 0 && !MakeFolders(host.substr(0, slash))) {
        return false;
    }
    return platform::MakeFolder(host);
}

bool Save(T_TEXTURE *t, const char *path)
{
    // The content folder is made where it can be; else the overlay takes the file.
    char folder[MAP_PATH_SIZE];
    XGetPath(folder, path);
    MakeFolders(platform::HostPath(folder));
    // Asked for only after the folders were tried, so the choice between content and overlay sees
    // their final state. A failed save costs only the file: the callers go on with the texture in
    // memory.
    const std::string place = WritePlace(path);
    if (place.empty() || SaveResourceAsSafe(&t->resource, place.c_str()) == 0) {
        myprintf(1, "Could not write to file %s, check Write permissions", path);
        return false;
    }
    return true;
}

// The source opened with conversion in that raster mode and level count.
T_TEXTURE *Convert(const char *source, uint32_t format, uint32_t levels, float bumpscale)
{
    t_List *textures = Textures();
    if (textures == nullptr) {
        return nullptr;
    }
    // These settings are shared state that the open below depends on, so they are set right before
    // it and reset right after, even when it fails. Otherwise a later open could inherit them.
    SetTextureConversionFormat(format);
    SetTextureConversionMipLevel(levels);
    SetTextureConversionBumpScale(bumpscale);
    // Not shared: an open texture of the same bare name is not the conversion asked for.
    T_TEXTURE *t = reinterpret_cast<T_TEXTURE *>(OpenResource(textures, source, TEX_OPEN_CONVERT, 0));
    ResetTextureConversionSettings();
    return t;
}

uint32_t Levels(const T_TEXTURE *t)
{
    // Both ends count: a largelod of 8 with a smalllod of 0 is 9 levels.
    return uint32_t(t->largelod - t->smalllod + 1);
}

// The texture released and made again from its source in its own mode and levels.
T_TEXTURE *Reconvert(T_TEXTURE *t, const char *source, const char *map, const char *savepath)
{
    // Read before the release, because t may be gone afterwards. The caller must replace its
    // pointer with the result, which is null when the source does not convert.
    const uint32_t format = t->format, levels = Levels(t);
    const float bumpscale = t->bumpscale;
    RemoveResource(&t->resource);
    T_TEXTURE *fresh = Convert(source, format, levels, bumpscale);
    if (fresh != nullptr) {
        RecordSource(fresh, map);
        Save(fresh, savepath);
    }
    return fresh;
}

uint32_t ConversionFormat(const T_SCENE_LOAD *load, uint32_t slot)
{
    // Bump maps depend on their partner: with an environment map named they become V8U8 offsets,
    // without one AXYZ_8888, the form for the DOT3 path in GateBump. This reads the name in slot
    // 5, which must still be there when slot 4 is resolved.
    if (slot != kBumpSlot) {
        return RM_DXT5;
    }
    return load->maps[kEnvSlot][0] != 0 ? uint32_t(RM_V8U8) : uint32_t(RM_AXYZ_8888);
}

// The texture of the map name: the converted copy when current, else the stored one, else
// the source converted into format and saved; null when there is none (*unconverted set
// when the source would not convert).
T_TEXTURE *ResolveMapName(const char *map, uint32_t format, float bumpscale, const T_MAP_PATHS &paths,
                          bool *unconverted)
{
    *unconverted = false;
    t_List *textures = Textures();
    if (textures == nullptr) {
        return nullptr;
    }
    const std::string converted = ReadPlace(paths.converted), stored = ReadPlace(paths.stored);
    // Without a source there is nothing to compare with, so an existing converted or stored copy
    // is used whatever its age or recorded name.
    const bool sourceexists = FileExists(paths.source) != 0;
    if (FileExists(converted.c_str())) {
        T_TEXTURE *t = reinterpret_cast<T_TEXTURE *>(OpenResource(textures, converted.c_str(), MAP_OPEN_SHARED, 0));
        if (t == nullptr || !sourceexists) {
            return t;
        }
        const char *recorded = t->name.text != nullptr ? t->name.text : "";
        const bool same = StrEqualNoCase(recorded, map);
        // Someone else already holds this texture and it was made from another map. It is left
        // unchanged for that holder and handed back, with the old source in the log.
        if (t->resource.usecount > 1 && !same) {
            myprintf(1, "Texture %s not loaded", map);
            myprintf(1, "->Old : %s", recorded);
            return t;
        }
        // A locked texture keeps its content. Otherwise a newer source or a different recorded
        // name is enough to convert again, in the copy's own format and levels rather than the
        // format passed in.
        if (!(t->flags & kTextureLocked) && (Newer(paths.source, converted.c_str()) || !same)) {
            t = Reconvert(t, paths.source, map, paths.converted);
            myprintf(1, "Updated %s", paths.converted);
        }
        return t;
    }
    if (FileExists(stored.c_str())) {
        T_TEXTURE *t = reinterpret_cast<T_TEXTURE *>(OpenResource(textures, stored.c_str(), TEX_OPEN_BITMAP, 0));
        // Here only the dates decide; the recorded name is not compared as it is for the converted
        // copy.
        if (t != nullptr && sourceexists && Newer(paths.source, stored.c_str())) {
            t = Reconvert(t, paths.source, map, paths.stored);
            myprintf(1, "Updated %s", paths.relative);
        }
        return t;
    }
    // The fallback beside the scene is taken only when the source is missing and a fallback path
    // exists. If neither file is there, the conversion fails and *unconverted is set.
    const char *source = sourceexists || paths.fallback[0] == 0 ? paths.source : paths.fallback;
    T_TEXTURE *t = Convert(source, format, MAP_LEVELS, bumpscale);
    if (t == nullptr) {
        *unconverted = true;
        return nullptr;
    }
    RecordSource(t, map);
    // The match is case-sensitive and may be anywhere in the name: "X:\Scenes\a.bmp" is saved to
    // the converted path, "X:\Textures\a.bmp" to the stored one.
    const char *target = std::strstr(map, "Scenes\\") != nullptr ? paths.converted : paths.stored;
    if (Save(t, target)) {
        myprintf(1, "Converted %s", target);
    }
    return t;
}

T_TEXTURE *ResolveMap(T_SCENE_LOAD *load, T_MATERIAL *material, uint32_t slot, const T_MAP_PATHS &paths)
{
    float bumpscale = 1.0f;
    const uint32_t format = ConversionFormat(load, slot);
    if (format == RM_AXYZ_8888) {
        // The amount is centred on 100 and divided by ten: 110 gives 1.0, 50 gives -5.0, and 100
        // gives 0, a flat map. The other formats keep 1.0.
        bumpscale = (float(material->amounts[kBumpSlot]) - 100.0f) * 0.1f;
    }
    bool unconverted = false;
    T_TEXTURE *t = ResolveMapName(load->maps[slot], format, bumpscale, paths, &unconverted);
    // A failed conversion in slots 2 and 5 leaves the mode alone; in the other slots it drops the
    // mode bits 0x73.
    if (unconverted && slot != 2 && slot != kEnvSlot) {
        material->mode &= ~0x73u;
    }
    return t;
}

T_TEXTURE *WhiteTex()
{
    t_List *textures = Textures();
    if (textures != nullptr) {
        // Looked up by name first, so that materials share one white texture. The use is counted
        // by hand because the lookup does not go through OpenResource; each caller holds its own
        // use.
        if (T_TEXTURE *t = reinterpret_cast<T_TEXTURE *>(FindNode(textures->head, "WhiteTex"))) {
            t->resource.usecount++;
            return t;
        }
    }
    T_TEXTURE *t = CreateTextureFromColour(RM_RGB_565, 255, 255, 255, 255);
    if (t != nullptr) {
        SetResourceName(&t->resource, "WhiteTex");
    }
    return t;
}

// The file's tiling word tiles by default (0, as the export writes a wrapped map); its
// decal (0x1) and no-tile (0x10) bits clamp, its mirror bit (0x2) mirrors.
void SetWrapModes(T_TEXTURE *t, uint32_t tiling)
{
    // The mirror bit is tested first and wins over the clamp bits: 0x12 gives 2 (mirror), 0x10
    // gives 3 (clamp), 0 gives 1 (tile). Both directions get the same mode.
    const uint8_t mode = (tiling & 0x2) ? 2 : ((tiling & 0x11) ? 3 : 1);
    t->addressu = mode;
    t->addressv = mode;
}

const char *SceneName(const T_SCENE_LOAD *load)
{
    return load->scene != nullptr ? Name(&load->scene->resource.resource) : "";
}

void FinishMap(T_SCENE_LOAD *load, T_MATERIAL *material, uint32_t slot)
{
    const char *map = load->maps[slot];
    T_MAP_PATHS paths;
    uint32_t code = 0;
    // code tells the two refusals apart for the log: 1 for a name not on drive X:, 2 for one that
    // cannot be turned into paths. The material then goes on without this map.
    if (!GetMapPaths(map, load->folder, &paths, &code)) {
        if (code == 1) {
            myprintf(1, "%s : map path should be on drive X:, texture not loaded (Scene : %s, Material : %s)", map,
                     SceneName(load), Name(&material->resource));
        } else {
            myprintf(1, "%s : map path leaves the content folders, texture not loaded (Scene : %s, Material : %s)",
                     map, SceneName(load), Name(&material->resource));
        }
        return;
    }
    // Set only while the map is resolved. It points into the load's name buffer, which is emptied
    // later, so it must not outlive this call.
    _LimnerBase.texturesource = map;
    T_TEXTURE *t = ResolveMap(load, material, slot, paths);
    _LimnerBase.texturesource = nullptr;
    if (t == nullptr) {
        return;
    }
    // A bump or environment map needs a base texture under it. Slots are finished in rising order,
    // so slot 0 has had its turn by now and an empty one gets white.
    if ((slot == kBumpSlot || slot == kEnvSlot) && material->maps[0] == nullptr) {
        if (T_TEXTURE *white = WhiteTex()) {
            material->mapmask |= 0x1;
            SetMaterialMap(material, white, 0);
        }
    }
    RecordSource(t, map);
    // The texture already in the slot is released before its pointer is replaced, or its use would
    // be lost.
    if (material->maps[slot] != nullptr) {
        RemoveResource(&material->maps[slot]->resource);
    }
    SetMaterialMap(material, t, slot);
    SetWrapModes(t, load->tiling[slot]);
}

void GateBump(T_SCENE_LOAD *load, T_MATERIAL *material)
{
    // Must run before the slots are finished: emptying the name is what makes FinishLoadedMaterial
    // skip the bump map.
    if (!(material->mapmask & 0x10)) {
        return;
    }
    const uint32_t caps = GetTextureOpCaps();
    if (material->mapmask & 0x20) {
        if (!(caps & TEXOPCAPS_BUMPENV)) {
            load->maps[kBumpSlot][0] = 0;
        }
    } else if (!(caps & TEXOPCAPS_DOT3) || GetVertexProgramVersion() < 0x100) {
        load->maps[kBumpSlot][0] = 0;
        // The highlight is raised in place of the missing bump map. Testing against 255 less the
        // increment makes the sum stop at 255 instead of wrapping in eight bits.
        material->shininess = uint8_t(material->shininess > 255 - MAP_BUMP_SHININESS ? 255
                                                                                      : material->shininess + MAP_BUMP_SHININESS);
    }
}

}  // namespace

// ---- map paths ------------------------------------------------------------------------

bool GetMapPaths(const char *map, const char *scenefolder, T_MAP_PATHS *paths, uint32_t *code)
{
    *code = 1;
    // The tests run left to right and stop at the first failure, so a name shorter than two
    // characters is not read past its end.
    if (map == nullptr || (map[0] != 'X' && map[0] != 'x') || map[1] != ':') {
        return false;
    }
    *code = 2;
    char extension[MAP_PATH_SIZE] = {};
    char relative[MAP_PATH_SIZE];
    // "X:" and its separator; a name that goes on without one is not below the root.
    if (!Separator(map[2]) || Separator(map[3]) || std::strlen(map) >= MAP_PATH_SIZE ||
        !NormaliseRelative(map + 3, relative, sizeof(relative))) {
        return false;
    }
    const char *dot = std::strrchr(relative, '.');
    const char *slash = std::strrchr(relative, '\\');
    // Only a dot in the last part starts an extension: "a.b\c" has none, "a\b.bmp" has ".bmp".
    if (dot != nullptr && (slash == nullptr || dot > slash)) {
        std::snprintf(extension, sizeof(extension), "%s", dot);
    }
    const char *rootpath = _ResourceBase.rootpath.text != nullptr ? _ResourceBase.rootpath.text : "";
    const T_RESOURCE_HANDLER *handler = GetResourceHandler(RT_TEXTURES);
    const char *folder = handler != nullptr && handler->folder.text != nullptr ? handler->folder.text : "Resources\\Textures\\";
    const char *texext = handler != nullptr && handler->extension != nullptr ? handler->extension : ".tex";
    std::memcpy(paths->relative, relative, std::strlen(relative) + 1);
    // The extension is cut off so the texture extension can replace it. A name that is all
    // extension, like ".bmp", leaves nothing and is refused.
    paths->relative[std::strlen(relative) - std::strlen(extension)] = 0;
    if (paths->relative[0] == 0) {
        return false;
    }
    // The part after a "Textures" folder, else the file's own name.
    const char *after = relative;
    for (const char *p = relative; (p = std::strstr(p, "Textures\\")) != nullptr; p++) {
        // The match must be a whole folder name, so "MyTextures\" is passed over and the search
        // goes on. The 9 is the length of "Textures\".
        if (p == relative || p[-1] == '\\') {
            after = p + 9;
            break;
        }
    }
    if (after == relative && slash != nullptr) {
        after = slash + 1;
    }
    // With the default folder and extension, "X:\Scenes\b.bmp" gives "Resources\Scenes\b.tex" as
    // converted, "Resources\Textures\Scenes\b.tex" as stored, both below the root, and
    // "Maps\b.bmp" below the scene folder. The root and the scene folder are joined as they stand,
    // so they must end in a separator.
    const int n[] = {
        std::snprintf(paths->source, MAP_PATH_SIZE, "X:\\%s", relative),
        std::snprintf(paths->converted, MAP_PATH_SIZE, "%sResources\\%s%s", rootpath, paths->relative, texext),
        std::snprintf(paths->stored, MAP_PATH_SIZE, "%s%s%s%s", rootpath, folder, paths->relative, texext),
        scenefolder != nullptr && scenefolder[0] != 0
            ? std::snprintf(paths->fallback, MAP_PATH_SIZE, "%sMaps\\%s", scenefolder, after)
            : std::snprintf(paths->fallback, MAP_PATH_SIZE, "%s", ""),
    };
    for (int k : n) {
        // snprintf returns the length it needed, so a value at or above the size means a cut path.
        // One cut path refuses the whole set.
        if (k < 0 || k >= int(MAP_PATH_SIZE)) {
            return false;
        }
    }
    return true;
}

// ---- the finisher ---------------------------------------------------------------------

T_TEXTURE *OpenLoadedMap(const char *map)
{
    T_SCENE_LOAD *load = _SceneLoad;
    T_MAP_PATHS paths;
    uint32_t code = 0;
    // Works only while a scene load is active with map loading on. The result is tied to no
    // material slot, so the caller has to keep and release it.
    if (load == nullptr || map == nullptr || map[0] == 0 || !(load->flags & LOADF_MAPS)) {
        return nullptr;
    }
    if (!GetMapPaths(map, load->folder, &paths, &code)) {
        myprintf(1, "%s : map path %s, texture not loaded (Scene : %s)", map,
                 code == 1 ? "should be on drive X:" : "leaves the content folders", SceneName(load));
        return nullptr;
    }
    bool unconverted = false;
    _LimnerBase.texturesource = map;
    T_TEXTURE *t = ResolveMapName(map, RM_DXT5, 1.0f, paths, &unconverted);
    _LimnerBase.texturesource = nullptr;
    if (t != nullptr) {
        RecordSource(t, map);
    }
    return t;
}

void FinishLoadedMaterial()
{
    T_SCENE_LOAD *load = _SceneLoad;
    // Both pointers are cleared at the end, so a second call for the same material does nothing.
    if (load == nullptr || load->material == nullptr || load->loaded == nullptr) {
        return;
    }
    T_MATERIAL *material = load->material;
    T_LOADED_MATERIAL *loaded = load->loaded;
    // Transparency is turned into opacity: 0 gives 255, 55 gives 200.
    material->alpha = uint8_t(255 - loaded->transparency);
    UpdateMaterialColours(material);
    GateBump(load, material);
    for (uint32_t slot = 0; slot < LOAD_MAP_SLOTS; slot++) {
        // The record keeps the names as the file gave them.
        std::memcpy(loaded->maps[slot], load->maps[slot], LOAD_NAME_SIZE);
        loaded->tiling[slot] = load->tiling[slot];
        // A bump map also needs a shader model; without one its name is recorded but no texture is
        // opened.
        const bool wanted = load->maps[slot][0] != 0 && (slot != kBumpSlot || GetShaderModel() != 0);
        if ((load->flags & LOADF_MAPS) && wanted) {
            FinishMap(load, material, slot);
        }
    }
    for (uint32_t slot = 0; slot < LOAD_MAP_SLOTS; slot++) {
        // Emptied so that the next material does not inherit these names; the record keeps its own
        // copy.
        load->maps[slot][0] = 0;
    }
    if (material->mode & 0x80) {
        material->device[0] = material->device[1] = material->device[2] = 1.0f;
    }
    bool textured = false;
    for (const T_TEXTURE *t : material->maps) {
        textured = textured || t != nullptr;
    }
    // A material left without a texture in any slot, whether none was named or none loaded, gets
    // white in slot 0.
    if (!textured) {
        if (T_TEXTURE *white = WhiteTex()) {
            SetMaterialMap(material, white, 0);
        }
    }
    // Comes after the maps are settled. If bits 0x20000 and 0x40000 are both set afterwards, only
    // 0x20000 stays.
    CalcMaterialMode(material);
    if ((material->mode & 0x60000) == 0x60000) {
        material->mode &= ~0x40000u;
    }
    if (loaded->lightmapped) {
        // The file's map of slot 1 when it gave one, else white until the light mapper makes one.
        TakeLightMappedForm(material, loaded->maps[1][0] != 0 ? material->maps[1] : nullptr);
    }
    // Half the falloff, rounded towards zero, with its sign taken from the top mode bit: 25 gives
    // 12 when the bit is set and -12 when it is clear. It therefore has to follow the mode
    // calculation.
    const int half = loaded->falloff / 2;
    loaded->falloffbias = int8_t((material->mode & 0x80000000u) ? half : -half);
    SetMatMixFactor(material);
    // Repeated because the mode, the maps and possibly the device values have changed since the
    // first call.
    UpdateMaterialColours(material);
    load->material = nullptr;
    load->loaded = nullptr;
}
