// Loaded material finishing: when the 3D Studio reader leaves a material chunk, its raw
// values become a usable material. Transparency turns into opacity, bump maps the device
// cannot show are dropped, and each map name ("X:\..." on the artist's machine; X: is the
// content source root) resolves to a texture of the resource tree: the converted ".tex"
// when it is current, else the stored one, else the source image converted and saved. A
// map name's relative part is normalised; other drives, absolute parts and ".." are
// refused, so every read stays below the content source root and the scene's folder, and
// every write below the resource root (or its per-user overlay).
// Sections: the finisher, map paths.
#pragma once
#include <cstdint>

struct T_TEXTURE;

// ---- the finisher ---------------------------------------------------------------------

// The finishing step of a material chunk: the current load context's material.
void FinishLoadedMaterial();

// A map of the scene being loaded that no material holds (the background's): resolved and
// converted as a texture map; null, logged, when the name is refused or nothing is there,
// and without the load's maps flag.
T_TEXTURE *OpenLoadedMap(const char *map);

constexpr uint16_t MAP_OPEN_SHARED = 0x3CC;       // a converted texture, shared by name
constexpr uint32_t MAP_LEVELS = 8;                // levels a fresh conversion makes
constexpr uint8_t MAP_BUMP_SHININESS = 20;        // added when a bump map is dropped

// ---- map paths ------------------------------------------------------------------------

constexpr uint32_t MAP_PATH_SIZE = 512;

struct T_MAP_PATHS {
    char relative[MAP_PATH_SIZE];   // below X:, normalised, without extension
    char source[MAP_PATH_SIZE];     // "X:\" + relative + the map's extension
    char converted[MAP_PATH_SIZE];  // root "Resources\" relative ".tex"
    char stored[MAP_PATH_SIZE];     // root, the texture folder, relative, ".tex"
    char fallback[MAP_PATH_SIZE];   // the scene folder's "Maps\" + the part after "Textures\"
};

// False, nothing filled, for a name off drive X: (code 1) or one whose relative part is
// absolute, holds a drive or "..", or is too long (code 2).
bool GetMapPaths(const char *map, const char *scenefolder, T_MAP_PATHS *paths, uint32_t *code);
