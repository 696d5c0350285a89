// The level's camera table: built from the scene's camera list and the "Cameras" section of
// the level script, its zones assigned from the tracks, the automatic track cameras, and the
// CAM reader and writer.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "car/car.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "exec/tables.h"
#include "game/cameras/cameras.h"
#include "game/gamebase.h"
#include "game/level/level.h"
#include "game/race/race.h"
#include "geodex/numbers.h"
#include "track/track.h"
#include "vision/anim.h"
#include "vision/animinternal.h"
#include "vision/context.h"
#include "vision/scene.h"

namespace {

// Builds the level's camera table from the cameras of the level scene and picks from it the camera
// that covers a car. Building sorts the scene's cameras, joins their animations to the scene's
// clock, makes an entry with default values for each, lays the script's CAM lines over them and
// then finds the nearest track point for each entry. The entries point straight at the scene's
// cameras, so the table has to be made again or cleared when the scene changes. Choosing goes by
// zone, condition and distance to the watched car.
constexpr uint8_t kDefaultType = CAMTYPE_TV;
constexpr uint8_t kDefaultZoom = 2;
constexpr int32_t kDefaultNear = 45000;   // 22.5 degrees x 2000
constexpr int32_t kDefaultFar = 120000;   // 60 degrees x 2000
constexpr float kCameraSpacing = 200.0f;  // m along the track between two automatic cameras
constexpr float kSideShare = 0.8f;        // of the track's width on that side
constexpr float kGroundHeight = 1.0f;
// The name and 13 numbers; CameraLine and Game_SaveLevelCameras must both keep to this count and
// the same order.
constexpr uint32_t kCamValues = 14;
const T_SCRIPT_COMMAND kCameraCommands[] = {{"CAM", 0, kCamValues}, {nullptr, 0, 0}};

T_RANDOM_STREAM camerarandom{};

T_TABLE &Table() { return _GameBase.level.cameras; }

const char *CameraName(const T_3D_CONTEXT *camera)
{
    const char *name = camera != nullptr ? camera->resource.resource.node.name : nullptr;
    return name != nullptr ? name : "";
}

// The keyframe length of a camera's animation, in frames; 0 without one.
uint32_t AnimationLength(T_3D_CONTEXT *camera)
{
    T_ANIM_NODE *anim = camera->animation;
    // The controller's data may be read as keyframe data only once its kind has been tested.
    if (anim == nullptr || anim->controller == nullptr || anim->controller->kind != ANIM_KEYFRAME ||
        anim->controller->data == nullptr) {
        return 0;
    }
    const auto *data = static_cast<const T_KEYFRAME_DATA *>(anim->controller->data);
    uint32_t length = data->position.length;
    // The longest of the three tracks decides: position 100, rotation 120 and roll 0 give 120.
    length = data->rotation.length > length ? data->rotation.length : length;
    return data->roll.length > length ? data->roll.length : length;
}

void SetAnimationLength(T_3D_CONTEXT *camera, uint32_t length)
{
    // A length above 0 also proves that animation, controller and keyframe data are there, which
    // the cast below relies on.
    if (AnimationLength(camera) == 0) {
        return;
    }
    auto *data = static_cast<T_KEYFRAME_DATA *>(camera->animation->controller->data);
    for (T_KEY_TRACK *track : {&data->position, &data->rotation, &data->roll}) {
        // A track without keys keeps its length, so it does not begin to count in AnimationLength.
        if (track->count > 0) {
            track->length = length;
        }
    }
}

fvector Position(const T_3D_CONTEXT *camera)
{
    const FMATRIX &m = camera->camera.camera;
    return {m.m[12], m.m[13], m.m[14]};
}

void ResetEntry(T_LEVEL_CAMERA *entry, T_3D_CONTEXT *camera, uint16_t number)
{
    *entry = {};
    entry->type = kDefaultType;
    entry->zoommode = kDefaultZoom;
    entry->setting = 1;
    entry->number = number;
    entry->nearfov = kDefaultNear;
    entry->farfov = kDefaultFar;
    // Stands for a camera without keyframes; a keyframed one gets its real length below.
    entry->animlength = 1;
    entry->camera = camera;
    // Reads the camera's matrix, so the camera must not be null here.
    entry->position = Position(camera);
    if (const uint32_t length = AnimationLength(camera)) {
        entry->animlength = length;
    }
}

// An entry per camera of the scene's list, in list order.
void MakeEntries(t_scene *scene)
{
    T_TABLE &table = Table();
    EmptyTable(&table);
    InitTable(&table, sizeof(T_LEVEL_CAMERA));
    if (scene == nullptr) {
        return;
    }
    // Numbers begin at 1 and follow the list, which is why Game_BuildCameraTable sorts it first.
    uint16_t number = 1;
    for (t_Node *n = scene->contexts.head; n != nullptr && n->succ != nullptr; n = n->succ, number++) {
        T_LEVEL_CAMERA entry;
        ResetEntry(&entry, reinterpret_cast<T_3D_CONTEXT *>(n), number);
        AddTableEntryResize(&table, &entry, 8);
    }
}

void CameraLine(uint32_t, t_sList *params)
{
    const uint32_t count = CountSListEntries(params);
    // Tested before anything is read, so a short line changes no entry. Values beyond the 14 are
    // ignored.
    if (count < kCamValues) {
        myprintf(1, "Game_ReadLevelCameras: CAM has %u of its %u values", count, kCamValues);
        return;
    }
    t_sNode *cursor = params->head;
    const char *name = GetStringParam(&cursor);
    T_LEVEL_CAMERA *entry = nullptr;
    for (uint32_t i = 0; i < Game_CountTableCameras() && entry == nullptr; i++) {
        T_LEVEL_CAMERA *e = Game_GetTableCamera(i);
        // Names are compared without regard to case and the first match wins. A line can only
        // change a camera that is in the scene, never add one.
        entry = e->camera != nullptr && StrEqualNoCase(CameraName(e->camera), name) ? e : nullptr;
    }
    if (entry == nullptr) {
        myprintf(1, "Game_ReadLevelCameras: the level has no camera %s", name);
        return;
    }
    // Each read moves the cursor on to the next value, so these lines must stay in the order in
    // which Game_SaveLevelCameras writes them.
    entry->type = uint8_t(GetIntParam(&cursor));
    entry->zoommode = uint8_t(GetIntParam(&cursor));
    entry->nearfov = GetIntParam(&cursor);
    entry->farfov = GetIntParam(&cursor);
    // Within Game_BuildCameraTable zone and point are worked out again afterwards when the level
    // has tracks, so the values of the line last only where no nearer track point is found.
    entry->zone = uint32_t(GetIntParam(&cursor));
    entry->zonepoint = uint32_t(GetIntParam(&cursor));
    entry->dolly = uint8_t(GetIntParam(&cursor));
    entry->setting = uint8_t(GetIntParam(&cursor));
    entry->animlength = uint32_t(GetIntParam(&cursor));
    entry->condition = uint8_t(GetIntParam(&cursor));
    entry->position.x = GetFloatParam(&cursor);
    entry->position.y = GetFloatParam(&cursor);
    entry->position.z = GetFloatParam(&cursor);
    SetAnimationLength(entry->camera, entry->animlength);
    // The camera object stands where the line says.
    FMATRIX &m = entry->camera->camera.camera;
    m.m[12] = entry->position.x;
    m.m[13] = entry->position.y;
    m.m[14] = entry->position.z;
    // The local matrix gets the same place, so that the two agree; the rotation of both stays as
    // it was.
    entry->camera->local.m[12] = m.m[12];
    entry->camera->local.m[13] = m.m[13];
    entry->camera->local.m[14] = m.m[14];
}

// A camera brought in from the level's camera scene keeps its animation, but the clock it ran
// on went with that scene: it joins the level scene's clock.
void AdoptAnimations(t_scene *scene)
{
    for (t_Node *n = scene->contexts.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_ANIM_NODE *anim = reinterpret_cast<T_3D_CONTEXT *>(n)->animation;
        // Any link means the animation is already in a clock's list, and adding it to a second one
        // would break the first.
        if (anim == nullptr || anim->node.succ != nullptr || anim->node.pred != nullptr) {
            continue;
        }
        T_SCENE_ANIM *clock = InitSceneAnim(scene);
        if (clock == nullptr) {
            return;
        }
        AddTail(&clock->anims, &anim->node);
        const uint32_t length = AnimationLength(reinterpret_cast<T_3D_CONTEXT *>(n));
        // The clock must run as long as its longest camera: 100 frames and a camera of 150 make it
        // 150. A count of 0 is left alone.
        if (clock->framecount != 0 && clock->framecount < length) {
            clock->framecount = length;
        }
    }
}

T_TABLE *Tracks()
{
    T_TABLE *tracks = &_GameBase.level.tracks;
    // Null stands for both a missing and an empty track table, so callers need only one test.
    return tracks->data != nullptr && tracks->used > 0 ? tracks : nullptr;
}

float SquaredDistance(const fvector &a, const fvector &b)
{
    // No root is taken; the result serves for comparing and is not a length in metres.
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

}  // namespace

// ---- the table -----------------------------------------------------------------------------------

uint32_t Game_CameraRandom()
{
    return uint32_t(GetRandomStream(&camerarandom));
}

uint32_t Game_CountTableCameras()
{
    const T_TABLE &table = Table();
    // Gives 0 until the table holds entries of the right size, so loops over it are harmless
    // before it has been built.
    return table.data != nullptr && table.entrysize == sizeof(T_LEVEL_CAMERA) ? table.used : 0;
}

T_LEVEL_CAMERA *Game_GetTableCamera(uint32_t index)
{
    // An index out of range gives null. The pointer leads into the table itself, so it must not be
    // kept once the table is emptied or made again.
    return index < Game_CountTableCameras() ? static_cast<T_LEVEL_CAMERA *>(GetTableEntry(&Table(), index)) : nullptr;
}

void Game_ReadLevelCameras(t_Script *script)
{
    // Made again each time: a world loaded over another leaves no entry of the freed scene.
    MakeEntries(_GameBase.level.scene);
    // Without a script the entries keep their default values.
    if (script != nullptr) {
        ReadScript(script, "Cameras", kCameraCommands, CameraLine, 1);
    }
}

void Game_BuildCameraTable(const char *levelname)
{
    t_scene *scene = _GameBase.level.scene;
    if (scene != nullptr && scene->contexts.head != nullptr) {
        // Comes before the table is made, so entries and their numbers follow the names;
        // Game_StartCamera thus counts the P cameras in name order.
        SortListByName(scene->contexts.head);
        AdoptAnimations(scene);
    }
    t_Script *script = scene != nullptr && levelname != nullptr ? Game_OpenLevelScript(levelname) : nullptr;
    Game_ReadLevelCameras(script);
    if (script != nullptr) {
        RemoveResource(&script->resource);
    }
    if (scene == nullptr) {
        return;
    }
    for (t_Node *n = scene->contexts.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        ResetCameraAnimation(reinterpret_cast<t_object *>(n));
    }
    // Has to come after the CAM lines, since those move the cameras whose places are measured
    // here.
    Game_AssignCameraZones();
}

void Game_AssignCameraZones()
{
    T_TABLE *tracks = Tracks();
    if (tracks == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < Game_CountTableCameras(); i++) {
        T_LEVEL_CAMERA *entry = Game_GetTableCamera(i);
        T_3D_CONTEXT *camera = entry->camera;
        fvector at = Position(camera);
        // A camera without animation that hangs on a 3D object is placed by that object's position
        // instead of its own matrix.
        if (camera->animation == nullptr && camera->resource.parent != nullptr &&
            camera->resource.parent->resource.node.type == RT_3D_OBJECTS) {
            const FMATRIX &m = reinterpret_cast<t_object *>(camera->resource.parent)->local;
            at = {m.m[12], m.m[13], m.m[14]};
        }
        // Each point of each track is tried, and an entry with none nearer than CAMERA_FAR keeps
        // its zone. The comparison is strict, so of two equally near points the first one stays.
        float best = CAMERA_FAR;
        for (uint32_t z = 0; z < GetTrackCount(tracks); z++) {
            T_TRACK *track = GetTrack(tracks, z);
            for (uint32_t p = 0; p < GetTrackPointCount(track); p++) {
                const float d = std::sqrt(SquaredDistance(GetTrackPoint(track, p)->position, at));
                if (d < best) {
                    best = d;
                    entry->zone = z;
                    entry->zonepoint = p;
                }
            }
        }
    }
}

void Game_InitLevelCameras(const char *levelname)
{
    // The cameras get a random stream of their own, so drawing from Game_CameraRandom does not
    // advance the general one.
    SeedRandomStream(&camerarandom, uint32_t(GetRandom()));
    Game_BuildCameraTable(levelname);
    _InGameBase.cameracallback = Game_DriveRaceCameras;
}

void Game_ClearCameraTable()
{
    EmptyTable(&Table());
    InitTable(&Table(), sizeof(T_LEVEL_CAMERA));
}

void Game_MakeTrackCameras()
{
    // New cameras go into the scene's list only; they have no table entry until the table is built
    // again.
    t_scene *scene = _GameBase.level.scene;
    T_TABLE *tracks = Tracks();
    if (scene == nullptr || tracks == nullptr) {
        return;
    }
    unsigned long number = 1;
    for (uint32_t z = 0; z < GetTrackCount(tracks); z++) {
        T_TRACK *track = GetTrack(tracks, z);
        float last = -kCameraSpacing;
        for (uint32_t p = 0; p < GetTrackPointCount(track); p++) {
            T_TRACK_INFO *point = GetTrackPoint(track, p);
            // The gap must exceed 200 m. With points every 50 m from 0, the start gives exactly
            // 200 and is passed over; cameras then come at 50, 300 and 550.
            if (!(point->distance - last > kCameraSpacing)) {
                continue;
            }
            last = point->distance;
            char name[32];
            std::snprintf(name, sizeof(name), "Camera%02lu", number++);
            // The number and the last distance have already moved on, so a name in use keeps its
            // place along the track and a second run does not double the cameras.
            if (FindNode(scene->contexts.head, name) != nullptr ||
                FindHResource(scene->root.resource.children.head, name) != nullptr) {
                continue;
            }
            auto *camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, name, nullptr, 0));
            if (camera == nullptr) {
                myprintf(0, "Game_MakeTrackCameras: no memory for %s", name);
                // Cameras made up to this point stay in the scene.
                return;
            }
            // To the right on odd points, to the left on even ones.
            const float side = (p & 1) != 0 ? kSideShare * point->rightwidth : -kSideShare * point->leftwidth;
            // A side above 0 is to the right: with 10 m of width on either side, odd points give 8
            // and even ones -8 along the lateral vector.
            fvector at = {point->position.x + point->lateral.x * side, point->position.y + point->lateral.y * side,
                          point->position.z + point->lateral.z * side};
            FMATRIX &m = camera->camera.camera;
            FMatMakeIdentity(&m);
            m.m[12] = at.x;
            m.m[13] = at.y;
            m.m[14] = at.z + kGroundHeight;
            // Where the ground lies below the track point, the camera is lifted back to the
            // point's height: placed at 3 with the point at 5, it ends at 5.
            if (_GameBase.world != nullptr && PlaceContextOnGround(_GameBase.world, camera, &at, kGroundHeight) &&
                m.m[14] < at.z) {
                m.m[14] = at.z;
            }
            camera->target = point->position;
            // Aimed only after the final height is set, as the direction depends on it; the
            // finished matrix is then copied to local.
            AimFTarget(&m, &camera->target);
            camera->local = m;
        }
    }
}

bool Game_SaveLevelCameras(const char *levelname)
{
    t_Script *script = levelname != nullptr ? Game_OpenLevelScript(levelname) : nullptr;
    if (script == nullptr) {
        myprintf(0, "Game_SaveLevelCameras: no level script for %s", levelname != nullptr ? levelname : "");
        return false;
    }
    t_sList *list = StartWriteScript(script, "Cameras");
    if (list == nullptr) {
        // The opened script is released on each way out from here on, on failure as on success.
        RemoveResource(&script->resource);
        return false;
    }
    for (uint32_t i = 0; i < Game_CountTableCameras(); i++) {
        const T_LEVEL_CAMERA *e = Game_GetTableCamera(i);
        if (e->camera == nullptr) {
            continue;
        }
        T_SCRIPT_COMMAND_SAVE *c = WriteScriptCommand(list, kCameraCommands, 0);
        // Order and count have to match what CameraLine reads, or the next load would put values
        // into the wrong fields.
        WriteScriptText(c, CameraName(e->camera));
        WriteScriptByte(c, e->type);
        WriteScriptByte(c, e->zoommode);
        WriteScriptLong(c, e->nearfov);
        WriteScriptLong(c, e->farfov);
        WriteScriptULong(c, e->zone);
        WriteScriptULong(c, e->zonepoint);
        WriteScriptByte(c, e->dolly);
        WriteScriptByte(c, e->setting);
        WriteScriptULong(c, e->animlength);
        WriteScriptByte(c, e->condition);
        WriteScriptFloat(c, e->position.x);
        WriteScriptFloat(c, e->position.y);
        WriteScriptFloat(c, e->position.z);
    }
    const bool saved = FinishWriteScript(script);
    if (!saved) {
        myprintf(0, "Game_SaveLevelCameras: can't write %s", script->path.text != nullptr ? script->path.text : "");
    }
    RemoveResource(&script->resource);
    return saved;
}

// ---- choosing ------------------------------------------------------------------------------------

bool Game_GetCarZone(const cCar *car, uint32_t *zone, uint32_t *point)
{
    // On false neither output is written, so callers set both to 0 beforehand.
    T_TABLE *tracks = Tracks();
    if (car == nullptr || tracks == nullptr || car->driver.track == nullptr) {
        return false;
    }
    *zone = car->driver.track->index;
    *point = car->driver.pointindex;
    return true;
}

bool Game_CameraAllowed(const T_LEVEL_CAMERA *entry, const cCar *car)
{
    const uint32_t laps = Tracks() != nullptr && car != nullptr ? car->racestate.laps : 0;
    // Condition 1 holds up to lap 1, 2 on odd laps, 3 on even ones, 4 until the entry has been
    // shown, and 6 from lap 1 on. Without tracks or a car laps is 0, so 3 passes and 2 fails. Any
    // other value, 5 included, shuts the camera out.
    switch (entry->condition) {
    case 0: return true;
    case 1: return laps <= 1;
    case 2: return (laps & 1) != 0;
    case 3: return (laps & 1) == 0;
    case 4: return entry->used == 0;
    case 6: return laps != 0;
    default: return false;
    }
}

float Game_CameraDistance(const T_LEVEL_CAMERA *entry, const cCar *car)
{
    uint32_t zone = 0, point = 0;
    // A car on a track gives a distance along it, any other a squared straight-line distance. The
    // two scales must not be compared, and for one car in one search they do not meet.
    if (Game_GetCarZone(car, &zone, &point)) {
        if (entry->zone != zone) {
            return CAMERA_FAR;
        }
        return GetTrackDistance(car->driver.track, entry->zonepoint, point);
    }
    const fvector at = entry->camera != nullptr ? Position(entry->camera) : entry->position;
    return car != nullptr && car->body != nullptr ? SquaredDistance(at, car->body->position) : CAMERA_FAR;
}

T_LEVEL_CAMERA *Game_FindCoveringCamera(T_XGAME_HANDLER *view)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    const cCar *car = v->watched;
    if (car == nullptr) {
        // With no car to cover, the view keeps the entry it has.
        return v->entry;
    }
    T_LEVEL_CAMERA *first = Game_GetTableCamera(0);
    uint32_t zone = 0, point = 0;
    const bool zoned = Game_GetCarZone(car, &zone, &point);
    // The first entry also serves when the level has tracks but the car is on none; with an empty
    // table the result is null.
    if (first == nullptr || (Tracks() != nullptr && !zoned)) {
        return first;
    }
    // Entry 0 is the starting point, so a table with entries always yields a camera, even when the
    // loop accepts none.
    T_LEVEL_CAMERA *best = first;
    float bestdistance = Game_CameraDistance(first, car);
    for (uint32_t i = 0; i < Game_CountTableCameras(); i++) {
        T_LEVEL_CAMERA *e = Game_GetTableCamera(i);
        const char *name = CameraName(e->camera);
        // Names with a capital P belong to the start cameras and are not offered during the race.
        if (!Game_CameraAllowed(e, car) || (zoned && e->zone != zone) || name[0] == 'P') {
            continue;
        }
        const float d = Game_CameraDistance(e, car);
        // Strictly nearer, so of two equally distant cameras the earlier one in the table is kept
        // and the choice does not flicker between them.
        if (d < bestdistance) {
            best = e;
            bestdistance = d;
        }
    }
    return best;
}
