// The level script's "World" and "Cameras" sections: read into the level record and the level
// scene, and written back from them, one section at a time.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "application/apphooks.h"
#include "car/autopilot.h"
#include "car/carobject.h"
#include "exec/log.h"
#include "exec/script.h"
#include "game/cameras/cameras.h"
#include "game/level/level.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/texture.h"
#include "vision/context.h"
#include "vision/fog.h"
#include "vision/scene.h"
#include "vision/sceneload3ds.h"
#include "vision/visionbase.h"
#include "vision/water.h"

namespace {

// Turns the lines of the World section into settings on the open level scene, its fog and sky, and
// the level record, and writes that state back as lines. Reading runs from Game_ReadWorldSection
// through the command table to WorldHandler, which takes one line at a time. The SCENE line has to
// come first, because the others are applied to the scene it opens. Saving reads the same scene
// and record in a fixed order that starts with SCENE, so that the handler can take the result in
// again.
enum : uint16_t {
    WORLD_SCENE, WORLD_SKY, WORLD_FOG_TYPE, WORLD_FOG_DENSITY, WORLD_FOG_COLOUR, WORLD_BACKGROUND_COLOUR,
    WORLD_BACKGROUND_FOG_TYPE, WORLD_BACKGROUND_FOG_DENSITY, WORLD_BACKGROUND_FOG_COLOUR, WORLD_SUN_TEXTURE,
    WORLD_SUN_COLOUR, WORLD_INTRO_MUSIC, WORLD_SKILL,
};

// WorldHandler switches on the codes, and GetScriptCommandName uses the same table to name a
// keyword for the log. The null row ends the table, so a new keyword goes above it.
const T_SCRIPT_COMMAND kWorldCommands[] = {
    {"SCENE", WORLD_SCENE, 1},
    {"SKY", WORLD_SKY, 1},
    {"FOG_TYPE", WORLD_FOG_TYPE, 1},
    {"FOG_DENSITY", WORLD_FOG_DENSITY, 1},
    {"FOG_COLOUR", WORLD_FOG_COLOUR, 1},
    {"BACKGROUND_COLOUR", WORLD_BACKGROUND_COLOUR, 1},
    {"BACKGROUND_FOG_TYPE", WORLD_BACKGROUND_FOG_TYPE, 1},
    {"BACKGROUND_FOG_DENSITY", WORLD_BACKGROUND_FOG_DENSITY, 1},
    {"BACKGROUND_FOG_COLOUR", WORLD_BACKGROUND_FOG_COLOUR, 1},
    {"SUN_TEXTURE", WORLD_SUN_TEXTURE, 1},
    {"SUN_COLOUR", WORLD_SUN_COLOUR, 1},
    {"INTRO_MUSIC", WORLD_INTRO_MUSIC, 1},
    {"SKILL", WORLD_SKILL, 1},
    {nullptr, 0, 0},
};


constexpr uint16_t kSceneOpenFlags = 0x60;          // hierarchical, owned name
constexpr uint32_t kLevelSceneFlags = LOADF_WELD | LOADF_MAPS | LOADF_COLLISION_DB | LOADF_INSTANCES | LOADF_STATIC;
constexpr uint16_t kTextureOpenFlags = 328;
constexpr float kSceneTolerance = 1.0e-6f;
constexpr uint32_t kSceneTextureLevel = 5;
constexpr uint32_t kFogIntensity = 255;

// Whether lines were left out for want of a level scene (said once a section).
bool skipped = false;

T_GAME_LEVEL &Level()
{
    return _GameBase.level;
}

// A world name becomes a file name only when it is a bare name.
bool IsWorldName(const char *name)
{
    return name != nullptr && IsSafeModelName(name);
}

// Null both while no scene is open and for a scene without a sky, so one test by the caller covers
// both.
T_SKY_LIGHT *Sky()
{
    return Level().scene != nullptr ? Level().scene->sky : nullptr;
}

// Makes the scene's fog on first use, so that a fog line also works on a scene loaded without any.
// New fog starts switched off until a FOG_TYPE line gives it a mode. Null without a scene or when
// NewFog fails.
T_FOG *Fog()
{
    t_scene *scene = Level().scene;
    if (scene == nullptr) {
        return nullptr;
    }
    if (scene->fog == nullptr) {
        scene->fog = NewFog();
        if (scene->fog != nullptr) {
            scene->fog->mode = FOG_OFF;
        }
    }
    return scene->fog;
}

// Type 3 is linear: its far distance is one more than the value given.
void SetDensity(T_FOG *fog, float value)
{
    if (fog != nullptr) {
        // With linear fog a script value of 250 is passed on as 251; in the other modes it stays
        // 250.
        SetFogDensity(fog, kFogIntensity, fog->mode == FOG_LINEAR ? value + 1.0f : value);
    }
}

// The inverse of SetDensity: linear fog at 251 is written as 250, which reads back as 251, so the
// value does not creep with each save.
float WrittenDensity(const T_FOG *fog)
{
    return fog->mode == FOG_LINEAR ? fog->density - 1.0f : fog->density;
}

// Opens the world's main scene and moves the contexts of its camera scene into it. WorldHandler
// calls this only while level.scene is null, so after a bad name or a failed open it is still null
// and the section's later lines are left out.
void OpenLevelScene(const char *world)
{
    T_GAME_LEVEL &level = Level();
    if (!IsWorldName(world)) {
        myprintf(0, "Game_ReadWorldSection: %s is not a world name", world != nullptr ? world : "");
        return;
    }
    _VisionBase.loadtolerance = kSceneTolerance;
    _VisionBase.textureload = kSceneTextureLevel;
    char file[512];
    // Folder and file share the name: Desert gives Worlds\Desert\Desert, and below it
    // Worlds\Desert\Desert_Cams.
    std::snprintf(file, sizeof(file), "Worlds\\%s\\%s", world, world);
    // Race option 2 takes out welding alone; the other load flags stay.
    const uint32_t flags = (_GameBase.GameOptions.load() & GAMEOPT_RACE_OPTION_2) != 0 ? kLevelSceneFlags & ~LOADF_WELD
                                                                                          : kLevelSceneFlags;
    level.scene = Game_OpenWorldScene(file, flags);
    if (level.scene == nullptr) {
        myprintf(0, "Game_ReadWorldSection: can't open %s", file);
        return;
    }
    std::snprintf(file, sizeof(file), "Worlds\\%s\\%s_Cams", world, world);
    // The camera scene is optional, so a world without one is not logged. Its contexts are moved
    // out before it is released, so that they no longer hang on a scene that is going away.
    if (t_scene *cams = Game_OpenWorldScene(file, 0)) {
        TransferList(&cams->contexts, &level.scene->contexts);
        RemoveResource(&cams->resource.resource);
    }
}

void WorldHandler(uint32_t code, t_sList *params)
{
    T_GAME_LEVEL &level = Level();
    const char *keyword = GetScriptCommandName(code, kWorldCommands);
    if (CountSListEntries(params) < 1) {
        myprintf(1, "Game_ReadWorldSection: %s without its value", keyword);
        return;
    }
    t_sNode *cursor = params->head;
    // Handled ahead of the scene check below, being the one line that makes the scene.
    if (code == WORLD_SCENE) {
        // The first scene is kept. This also holds for one left in the level record from before
        // this section, as Game_ReadWorldSection does not clear it.
        if (level.scene != nullptr) {
            myprintf(1, "Game_ReadWorldSection: a second SCENE is left out");
            return;
        }
        // The lines left out are not replayed once the scene is open; they have to stand after
        // SCENE to count.
        if (skipped) {
            myprintf(1, "Game_ReadWorldSection: SCENE comes first; the lines before it were left out");
        }
        OpenLevelScene(GetStringParam(&cursor));
        return;
    }
    // INTRO_MUSIC and SKILL do not touch the scene but are left out here too, so without one they
    // keep the defaults.
    if (level.scene == nullptr) {
        if (!skipped) {
            myprintf(1, "Game_ReadWorldSection: %s without a level scene is left out", keyword);
        }
        skipped = true;
        return;
    }
    T_SKY_LIGHT *sky = Sky();
    switch (code) {
    case WORLD_SKY: {
        const char *name = GetStringParam(&cursor);
        // The name is kept as well as applied, because the saver writes SKY from the level record
        // and not from the texture.
        AllocString(name, &level.sky);
        Game_ReplaceWorldTexture("Sky", name);
        break;
    }
    case WORLD_SUN_TEXTURE: {
        const char *name = GetStringParam(&cursor);
        AllocString(name, &level.sun);
        Game_ReplaceWorldTexture("Sun", name);
        break;
    }
    case WORLD_FOG_TYPE:
        if (T_FOG *fog = Fog()) {
            // The mask keeps the mode within 0 to 3: a script value of 5 becomes 1.
            fog->mode = uint32_t(GetIntParam(&cursor)) & 3;
        }
        break;
    case WORLD_FOG_DENSITY:
        // SetDensity looks at the mode the fog has now, so FOG_TYPE has to stand above FOG_DENSITY
        // in the script for the linear offset to be right.
        SetDensity(Fog(), GetFloatParam(&cursor));
        break;
    case WORLD_FOG_COLOUR:
        if (T_FOG *fog = Fog()) {
            fog->colour = uint32_t(GetIntParam(&cursor));
        }
        break;
    case WORLD_BACKGROUND_COLOUR:
        if (sky != nullptr) {
            IntToRGBA(uint32_t(GetIntParam(&cursor)), &sky->background);
        }
        break;
    case WORLD_BACKGROUND_FOG_TYPE:
        if (sky != nullptr) {
            sky->fog.mode = uint32_t(GetIntParam(&cursor)) & 3;
        }
        break;
    case WORLD_BACKGROUND_FOG_DENSITY:
        if (sky != nullptr) {
            SetDensity(&sky->fog, GetFloatParam(&cursor));
        }
        break;
    case WORLD_BACKGROUND_FOG_COLOUR:
        if (sky != nullptr) {
            sky->fog.colour = uint32_t(GetIntParam(&cursor));
        }
        break;
    case WORLD_SUN_COLOUR:
        if (sky != nullptr) {
            IntToRGBA(uint32_t(GetIntParam(&cursor)), &sky->suncolour);
        }
        break;
    case WORLD_INTRO_MUSIC:
        // Kept as a position counted from 1, not as a name, so it holds only while the music list
        // keeps its order.
        _GameBase.levelmusic = Game_FindLevelMusic(GetStringParam(&cursor));
        break;
    case WORLD_SKILL:
        level.skill = GetFloatParam(&cursor);
        break;
    default:
        break;
    }
}

// The level script for a writer; null, logged, when it does not open.
t_Script *OpenForWriting(const char *function, const char *levelname)
{
    t_Script *script = Game_OpenLevelScript(levelname);
    if (script == nullptr) {
        myprintf(0, "%s: no level script for %s", function, levelname != nullptr ? levelname : "");
    }
    return script;
}

// Ends the script's life whether or not the write worked, so the caller must not use it
// afterwards. The path is logged before the release because the text belongs to the script.
bool Finish(const char *function, t_Script *script)
{
    const bool saved = FinishWriteScript(script);
    if (!saved) {
        myprintf(0, "%s: can't write %s", function, script->path.text != nullptr ? script->path.text : "");
    }
    RemoveResource(&script->resource);
    return saved;
}

void WriteText(t_sList *list, const char *keyword, const char *text)
{
    WriteScriptText(WriteScriptCommandByName(list, keyword), text != nullptr ? text : "");
}

void WriteHex(t_sList *list, const char *keyword, uint32_t value)
{
    WriteScriptHexLong(WriteScriptCommandByName(list, keyword), value);
}

void WriteFloat(t_sList *list, const char *keyword, float value)
{
    WriteScriptFloat(WriteScriptCommandByName(list, keyword), value);
}

void WriteNumber(t_sList *list, const char *keyword, uint32_t value)
{
    WriteScriptULong(WriteScriptCommandByName(list, keyword), value);
}

}  // namespace

// Gives the position, from 1, of the first entry that matches without regard to case. An unknown
// or null name and an empty list also give 1, so a miss looks the same as a match on the first
// entry.
uint32_t Game_FindLevelMusic(const char *name)
{
    uint32_t position = 1;
    // The list closes with a node whose succ is null; the loop stops there and does not compare
    // its name.
    for (t_Node *n = _GameBase.music.head; name != nullptr && n != nullptr && n->succ != nullptr; n = n->succ, position++) {
        if (StrEqualNoCase(n->name, name)) {
            return position;
        }
    }
    return 1;
}

t_scene *Game_OpenWorldScene(const char *file, uint32_t loadflags)
{
    APPLICATION_STATE *app = _GameBase.appstate;
    if (ApplicationResourceExists(app, &_VisionBase.scenes, file, 0) == 0) {
        return nullptr;
    }
    return reinterpret_cast<t_scene *>(OpenApplicationResource(app, &_VisionBase.scenes, file, kSceneOpenFlags, loadflags));
}

// The defaults are set before the read, so that a section without SKILL or INTRO_MUSIC does not
// keep the values of the level before. The flag is cleared so that each section gives its own
// warning.
void Game_ReadWorldSection(t_Script *script)
{
    Level().skill = 1.0f;
    _GameBase.levelmusic = 1;
    skipped = false;
    ReadScript(script, "World", kWorldCommands, WorldHandler, 1);
    skipped = false;
}

// Puts another file's texels into the existing texture, so that whatever points at that texture
// needs no change. The file is opened as a second texture, copied over and released. A missing
// display, texture or file, or a mismatch in size or format, leaves the picture as it was without
// a log line.
void Game_ReplaceWorldTexture(const char *worldtexture, const char *filename)
{
    T_DISPLAY *display = _LimnerBase.display;
    if (display == nullptr || worldtexture == nullptr || filename == nullptr || StrEqualNoCase(worldtexture, filename)) {
        return;
    }
    auto *texture = reinterpret_cast<T_TEXTURE *>(FindNode(display->textures.head, worldtexture));
    if (texture == nullptr) {
        return;
    }
    // The texture already shows that file.
    char bare[512];
    StripPathAndExt(bare, filename);
    if (texture->name.text != nullptr) {
        char current[512];
        StripPathAndExt(current, texture->name.text);
        if (StrEqualNoCase(current, bare)) {
            return;
        }
    }
    // The file converted as the world texture was, so that like sizes give like texels.
    const uint32_t format = GetTextureConversionFormat(), levels = GetTextureConversionLevels(),
                   mipcount = GetTextureConversionMipCount();
    SetTextureConversionFormat(texture->format);
    // Counts the levels from smalllod to largelod with both ends, and at least one: 0 to 7 gives
    // 8.
    SetTextureConversionMipLevel(uint32_t(std::max(texture->largelod - texture->smalllod + 1, 1)));
    SetTextureConversionMipCount(texture->mipcount);
    auto *opened = reinterpret_cast<T_TEXTURE *>(
        OpenApplicationResource(_GameBase.appstate, &display->textures, filename, kTextureOpenFlags, 0));
    // These settings are global, so they are put back before the result is tested; a failed open
    // then leaves them as they were too.
    SetTextureConversionFormat(format);
    SetTextureConversionMipLevel(levels);
    SetTextureConversionMipCount(mipcount);
    if (opened == nullptr) {
        return;
    }
    // The open may hand back the very texture being changed, and then there is nothing to copy.
    // Otherwise the byte counts must agree, since the copy takes texture->datasize bytes from the
    // other buffer.
    if (opened != texture && opened->width == texture->width && opened->height == texture->height &&
        opened->format == texture->format && opened->datasize == texture->datasize && opened->data != nullptr &&
        texture->data != nullptr) {
        std::memcpy(texture->data, opened->data, texture->datasize);
        if (texture->device != NO_DEVICE_TEXTURE && texture->device != nullptr) {
            DownloadTexture(texture);
        }
    }
    RemoveResource(&opened->resource);
}

// Once the script is open, each way out releases it, here or in Finish. Lines whose source is
// absent, such as a sky name or the fog, are left out rather than written empty.
bool Game_SaveWorldScript(const char *levelname)
{
    T_GAME_LEVEL &level = Level();
    if (level.scene == nullptr) {
        myprintf(0, "Game_SaveWorldScript: no world is loaded");
        return false;
    }
    t_Script *script = OpenForWriting("Game_SaveWorldScript", levelname);
    if (script == nullptr) {
        return false;
    }
    t_sList *list = StartWriteScript(script, "World");
    if (list == nullptr) {
        RemoveResource(&script->resource);
        return false;
    }
    // Has to be the first line, as WorldHandler drops those that come before it.
    WriteText(list, "SCENE", level.scene->resource.resource.node.name);
    if (level.sky.text != nullptr) {
        WriteText(list, "SKY", level.sky.text);
    }
    if (const T_FOG *fog = level.scene->fog) {
        WriteNumber(list, "FOG_TYPE", fog->mode);
        WriteFloat(list, "FOG_DENSITY", WrittenDensity(fog));
        WriteHex(list, "FOG_COLOUR", fog->colour);
    }
    if (const T_SKY_LIGHT *sky = level.scene->sky) {
        WriteHex(list, "BACKGROUND_COLOUR", GetConstantTRGBA(&sky->background));
        WriteNumber(list, "BACKGROUND_FOG_TYPE", sky->fog.mode);
        WriteFloat(list, "BACKGROUND_FOG_DENSITY", WrittenDensity(&sky->fog));
        WriteHex(list, "BACKGROUND_FOG_COLOUR", sky->fog.colour);
    }
    if (level.sun.text != nullptr) {
        WriteText(list, "SUN_TEXTURE", level.sun.text);
    }
    if (const T_SKY_LIGHT *sky = level.scene->sky) {
        WriteHex(list, "SUN_COLOUR", GetConstantTRGBA(&sky->suncolour));
    }
    if (_GameBase.levelmusic >= 1 && _GameBase.music.head != nullptr &&
        _GameBase.levelmusic <= CountListEntries(&_GameBase.music)) {
        // The position counts from 1 and the steps from the head, so position 3 is two steps on. A
        // position outside the list writes no line, and reading then falls back to 1.
        WriteText(list, "INTRO_MUSIC", StepListEntries(&_GameBase.music, _GameBase.levelmusic - 1)->name);
    }
    WriteFloat(list, "SKILL", level.skill);
    // The sea writes its own section; the file is saved once, with both.
    const T_ANIM_WATER *sun = GetSceneSunObject(level.scene);
    if (sun == nullptr) {
        return Finish("Game_SaveWorldScript", script);
    }
    // The World section has to be finished in memory before WriteWaterScript adds to the same
    // script; if that fails, the water is not tried.
    if (!FinishWriteScriptInMemory(script) || !WriteWaterScript(sun, script)) {
        myprintf(0, "Game_SaveWorldScript: can't write %s", script->path.text != nullptr ? script->path.text : "");
        RemoveResource(&script->resource);
        return false;
    }
    RemoveResource(&script->resource);
    return true;
}

