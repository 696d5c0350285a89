// "World.ini": a scene's lens flare, surface and water settings, read after the scene file
// and written by the world editor.
#include <cstdio>
#include <cstring>
#include "exec/files.h"
#include "exec/log.h"
#include "exec/script.h"
#include "limner/colour.h"
#include "vision/context.h"
#include "vision/internal.h"
#include "vision/material.h"
#include "vision/scene.h"
#include "vision/visionbase.h"
#include "vision/water.h"

namespace {

// WorldIniPath takes this as the size of its out buffer, so a caller must pass one at least this
// long.
constexpr uint32_t kPathSize = 512;

// The null entry ends the table. FlareLine and SurfaceLine act only on code 0.
const T_SCRIPT_COMMAND kFlareCommands[] = {{"LENS_FLARE", 0, 2}, {nullptr, 0, 0}};
const T_SCRIPT_COMMAND kSurfaceCommands[] = {{"MAT_PROP_ID", 0, 2}, {nullptr, 0, 0}};

// ReadSceneWorldIni stores the scene in the script's user1, and the handlers get it back through
// the first parameter. The list must not be empty, which both handlers check before calling.
t_scene *SceneOfParams(t_sList *params)
{
    return reinterpret_cast<t_scene *>(reinterpret_cast<T_SCRIPT_PARAM *>(params->head)->user1);
}

// Makes the sky light if the scene has none, then fills the sun's glare control. The control
// points at sunscreen inside the sky record, so it must not be used after that record is gone. A
// flare name not found in the scene's list leaves control.glare null, and WriteSceneWorldIni then
// writes no flare line.
void SetSunFlare(t_scene *scene, const char *flarename)
{
    T_LIGHT *sky = reinterpret_cast<T_LIGHT *>(FindNode(scene->lights.head, "SkyLight"));
    T_LIGHT *sun = reinterpret_cast<T_LIGHT *>(FindNode(scene->lights.head, "SunLight"));
    if (scene->sky == nullptr) {
        scene->sky = NewSkyLight(scene, sky, sun);
    }
    if (scene->sky == nullptr || scene->sky->sun == nullptr) {
        return;
    }
    T_GLARE_CONTROL &control = scene->sky->sun->glare;
    control.point = &scene->sky->sunscreen;
    control.colour = GetConstantTRGBA(&scene->sky->suncolour);
    control.glare = reinterpret_cast<T_GLARE *>(FindNode(scene->flares.head, flarename));
    control.level = 1.0f;
    control.samplesize = 4;
    control.update = 8;
    control.images = 0;
    control.detail = 1;
}

// The parameters are read in order through one cursor: the glare script's file, then the flare's
// name. The script is loaded before SetSunFlare runs, because that looks the name up in
// scene->flares.
void FlareLine(uint32_t code, t_sList *params)
{
    if (code != 0 || params->head->succ == nullptr) {
        return;
    }
    t_scene *scene = SceneOfParams(params);
    t_sNode *cursor = params->head;
    const char *file = GetStringParam(&cursor);
    const char *flarename = GetStringParam(&cursor);
    // The name is joined to the Scripts\Glares folder, so one that could lead out of it is logged
    // and the line is dropped.
    if (!IsPlainFileName(file)) {
        myprintf(1, "ReadSceneWorldIni: Refused lens flare file %s", file);
        return;
    }
    char path[kPathSize];
    std::snprintf(path, sizeof(path), "%s", MakeFilename(MakeResourcePath("Scripts\\Glares"), file));
    // Kept so that WriteSceneWorldIni can write the same file name back.
    AllocString(file, &scene->flarefile);
    LoadSceneGlares(scene, path, &scene->flares);
    SetSunFlare(scene, flarename);
}

void SurfaceLine(uint32_t code, t_sList *params)
{
    if (code != 0 || params->head->succ == nullptr) {
        return;
    }
    t_scene *scene = SceneOfParams(params);
    t_sNode *cursor = params->head;
    const char *text = GetStringParam(&cursor);
    int32_t id = GetIntParam(&cursor);
    // A code outside 0 to SURFACE_CODES - 1 does not drop the line: the materials it names are set
    // to 0.
    if (id < 0 || id >= int32_t(SURFACE_CODES)) {
        myprintf(1, "ReadSceneWorldIni: Surface %d of %s is not a surface code, 0 used", id, text);
        id = 0;
    }
    // The search resumes behind each match, so one line can set several materials, and a later
    // line overrides an earlier one. The succ test stops at the list's end node, which is no
    // material.
    for (t_Node *n = FindNodePartial(scene->materials.head, text); n != nullptr && n->succ != nullptr;
         n = FindNodePartial(n->succ, text)) {
        reinterpret_cast<T_MATERIAL *>(n)->surface = uint8_t(id);
    }
}

bool WorldIniPath(const char *folder, char *out)
{
    // snprintf returns the length it wanted to write, so 512 or more means the path was cut.
    // "\World.ini" adds 10 characters: a folder of 501 still fits, one of 502 fails.
    const int n = std::snprintf(out, kPathSize, "%s\\World.ini", folder);
    return n > 0 && uint32_t(n) < kPathSize;
}

// The script of the scene file's folder, or null when there is none.
t_Script *LoadWorldIni(const char *scenefile)
{
    // XGetPath is given no buffer size, so the length is tested before the call.
    if (scenefile == nullptr || std::strlen(scenefile) >= kPathSize) {
        return nullptr;
    }
    char folder[kPathSize];
    XGetPath(folder, scenefile);
    char path[kPathSize];
    if (!WorldIniPath(folder, path) || !FileExists(path)) {
        return nullptr;
    }
    return LoadScript(path, 0, nullptr, 0);
}

}  // namespace

// Refuses an empty name, a separator, a colon and two dots in a row: "Sun.txt" passes, "a\Sun.txt"
// and also "a..txt" do not. The name must not be null.
bool IsPlainFileName(const char *name)
{
    return name[0] != 0 && std::strpbrk(name, "\\/:") == nullptr && std::strstr(name, "..") == nullptr;
}

void ReadSceneWorldIni(t_scene *scene, const char *scenefile)
{
    // Set before the script is looked for, so the scene becomes the current one even when its
    // folder has no World.ini.
    _VisionBase.scene = scene;
    t_Script *script = LoadWorldIni(scenefile);
    if (script == nullptr) {
        return;
    }
    // Must be set before ReadScript, whose handlers take the scene from it.
    script->user1 = reinterpret_cast<uintptr_t>(scene);
    ReadScript(script, "Lens_Flare", kFlareCommands, FlareLine, 0);
    ReadScript(script, "Surface", kSurfaceCommands, SurfaceLine, 0);
    if (T_ANIM_WATER *water = GetSceneSunObject(scene)) {
        ReadWaterScript(water, script);
    }
    RemoveResource(&script->resource);
}

void ReadSceneWaterIni(t_scene *scene, const char *scenefile)
{
    // Asked first, so that no script is loaded for a scene without water.
    T_ANIM_WATER *water = GetSceneSunObject(scene);
    if (water == nullptr) {
        return;
    }
    if (t_Script *script = LoadWorldIni(scenefile)) {
        ReadWaterScript(water, script);
        RemoveResource(&script->resource);
    }
}

bool WriteSceneWorldIni(t_scene *scene)
{
    char path[kPathSize];
    if (!WorldIniPath(scene->folder.text != nullptr ? scene->folder.text : "", path)) {
        return false;
    }
    static const char empty[] = "\r\n";
    // A missing file is started from a two-byte text, one line break, handed to LoadScript in
    // place of the file's contents.
    t_Script *script = FileExists(path) ? LoadScript(path, 0, nullptr, 0) : LoadScript(path, 0, empty, 2);
    if (script == nullptr) {
        myprintf(0, "WriteSceneWorldIni: Could not open %s", path);
        return false;
    }
    bool saved = true;
    const T_SKY_LIGHT *sky = scene->sky;
    if (sky != nullptr && sky->sun != nullptr && sky->sun->glare.glare != nullptr) {
        t_sList *lines = StartWriteScript(script, "Lens_Flare");
        T_SCRIPT_COMMAND_SAVE *line = WriteScriptCommandByName(lines, "LENS_FLARE");
        WriteScriptData(line, scene->flarefile.text != nullptr ? scene->flarefile.text : "NewFlare");
        WriteScriptData(line, sky->sun->glare.glare->node.name);
        // FinishWriteScript stands left of && here and below, so an earlier failure does not skip
        // writing a later section; saved still remembers that failure.
        saved = FinishWriteScript(script) && saved;
    }
    t_sList *lines = StartWriteScript(script, "Surface");
    for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
        const T_MATERIAL *material = reinterpret_cast<const T_MATERIAL *>(n);
        // Materials with code 0, the value SurfaceLine falls back to, get no line.
        if (material->surface != 0) {
            T_SCRIPT_COMMAND_SAVE *line = WriteScriptCommandByName(lines, "MAT_PROP_ID");
            WriteScriptData(line, n->name != nullptr ? n->name : "");
            WriteScriptULong(line, material->surface);
        }
    }
    saved = FinishWriteScript(script) && saved;
    if (const T_ANIM_WATER *water = GetSceneSunObject(scene)) {
        saved = WriteWaterScript(water, script) && saved;
    }
    RemoveResource(&script->resource);
    return saved;
}
