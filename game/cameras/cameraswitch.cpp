// The switches from one camera to another: car cameras by name, track cameras with their
// entry check, start cameras, rear cameras, the cockpit toggle, the watched car, and the cut
// with the sound dip.
#include <cmath>
#include <cstring>

#include "car/car.h"
#include "exec/log.h"
#include "game/cameras/cameras.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "game/sound/gamesound.h"
#include "game/vehicles/vehicles.h"
#include "object/dynamics.h"
#include "sound/manager.h"
#include "track/track.h"
#include "vision/anim.h"
#include "vision/context.h"
#include "vision/scene.h"

namespace {

// Moves a race view from one camera to another and keeps the view's camera state in step with the
// car it shows. A switch records the current camera, its table entry, the type and the objects to
// look at, follow or hide, and often adjusts the watched car's inside flag and detail.
// ApplyViewCamera later runs the camera callback and copies the current camera's matrix and field
// of view into the view's context. Table cameras are picked by Game_FindCoveringCamera;
// Game_SelectCamera delays such a cut until the sound effects have faded out, while the other
// switches act at once.
constexpr uint32_t kCutDoppler = 2;     // sound updates without doppler after a cut
constexpr uint32_t kStartDoppler = 10;
constexpr uint32_t kResetDoppler = 4;
constexpr uint32_t kSilence = 5;

void DopplerOff(uint32_t updates)
{
    _SoundManager.SetConfigAttr(2, float(updates));
}

// Does not return null, so callers may index or compare the result without a check of their own.
const char *Name(const T_3D_CONTEXT *camera)
{
    const char *name = camera != nullptr ? camera->resource.resource.node.name : nullptr;
    return name != nullptr ? name : "";
}

t_object *Model(const cCar *car) { return car != nullptr ? car->display : nullptr; }

t_scene *CarScene(const cCar *car) { return car != nullptr ? car->cardisplay.carscene : nullptr; }

T_3D_CONTEXT *FirstCarCamera(const cCar *car)
{
    t_scene *scene = CarScene(car);
    t_Node *n = scene != nullptr ? scene->contexts.head : nullptr;
    // The list ends in a tail node whose succ is null, so a head without a successor means an
    // empty list and must not be cast to a camera.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_3D_CONTEXT *>(n) : nullptr;
}

T_3D_CONTEXT *FindCarCamera(const cCar *car, const char *name)
{
    t_scene *scene = CarScene(car);
    if (scene == nullptr || name == nullptr || name[0] == 0 || scene->contexts.head == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<T_3D_CONTEXT *>(FindNamedNodeNoCase(scene->contexts.head, name));
}

// Car cameras stand in the car's own frame.
bool InCarScene(const cCar *car, const T_3D_CONTEXT *camera)
{
    t_scene *scene = CarScene(car);
    t_Node *n = scene != nullptr ? scene->contexts.head : nullptr;
    for (; n != nullptr && n->succ != nullptr; n = n->succ) {
        // Compared by address, so a camera of the same name in another car's scene does not count.
        if (reinterpret_cast<const T_3D_CONTEXT *>(n) == camera) {
            return true;
        }
    }
    return false;
}

T_3D_CONTEXT *SceneFirstCamera()
{
    t_scene *scene = _GameBase.level.scene;
    t_Node *n = scene != nullptr ? scene->contexts.head : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_3D_CONTEXT *>(n) : nullptr;
}

fvector CameraPosition(const T_3D_CONTEXT *camera)
{
    // Elements 12 to 14 of the matrix hold the translation.
    const FMATRIX &m = camera->camera.camera;
    return {m.m[12], m.m[13], m.m[14]};
}

void OrientationFromCar(T_RACE_VIEW_CAMERA *v, const cCar *car)
{
    // Without a car or a body the view keeps the orientation it had.
    if (car != nullptr && car->body != nullptr) {
        FMATRIX m = car->body->matrix;
        QuatFromFMatrix(&m, &v->orientation);
    }
}

void NormalDetail(T_RACE_VIEW_CAMERA *v, cCar *car)
{
    // Gives the car the detail for being seen from outside; Game_SwitchToCamera uses ViewDetail
    // instead for the two cockpit cameras.
    if (car != nullptr && v->player != nullptr) {
        Game_SetCarLODBias(car, v->player->fixed.OwnCarDetail);
    }
}

// The entry check: a mark above 1, a field of view of 0 or a camera without a name is reported;
// the switch goes on all the same.
void CheckEntry(const T_LEVEL_CAMERA *entry)
{
    if (entry->used > 1 || entry->nearfov == 0 || entry->farfov == 0 || Name(entry->camera)[0] == 0) {
        AssertMessage(__FILE__, __LINE__, "FALSE", "oops");
        myprintf(0, "oops");
    }
}

void RestartAnimation(T_3D_CONTEXT *camera)
{
    // A start camera that has already played still has its playing flag clear; without this
    // restart ApplyViewCamera would take it for finished and move on at once.
    if (camera != nullptr && camera->animation != nullptr) {
        ResetCameraAnimation(reinterpret_cast<t_object *>(camera));
        StartCameraAnimation(reinterpret_cast<t_object *>(camera));
    }
}

// The camera animation time back to 0, every source pushed again.
void CameraTimeToZero()
{
    _InGameBase.animationtimes[2] = 0.0f;
    Game_PushFollowValues();
}

bool StartsWithP(const T_LEVEL_CAMERA *entry, bool lower)
{
    const char c = Name(entry->camera)[0];
    return c == 'P' || (lower && c == 'p');
}

uint32_t RacerCount()
{
    // Keeps every index into racers below GAME_RACERS, whatever the car count says.
    return _InGameBase.cars < GAME_RACERS ? _InGameBase.cars : GAME_RACERS;
}

void Watch(T_XGAME_HANDLER *view, int32_t step)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    const uint32_t count = RacerCount();
    // Stays -1 when the watched car is not among the racers, so a step of 1 then lands on racer 0
    // and a step of -1 is turned down below.
    int32_t at = -1;
    for (uint32_t i = 0; i < count; i++) {
        at = _InGameBase.racers[i].car == v->watched ? int32_t(i) : at;
    }
    const int32_t next = at + step;
    if (v->watched != nullptr) {
        v->watched->flags &= uint8_t(~CAR_INSIDE);
    }
    // The list does not wrap: with 4 racers, a step of 1 from index 3 gives 4 and the view stays
    // with its car.
    if (next < 0 || next >= int32_t(count) || _InGameBase.racers[next].car == nullptr) {
        return;
    }
    // Must be set before the search, because Game_FindCoveringCamera measures from the watched
    // car.
    v->watched = _InGameBase.racers[next].car;
    v->lookat = Model(v->watched);
    T_LEVEL_CAMERA *covering = Game_FindCoveringCamera(view);
    if (covering != nullptr && covering->camera != v->current) {
        Game_SwitchToTableCamera(view, covering);
    }
    CameraTimeToZero();
    DopplerOff(kCutDoppler);
}

}  // namespace

T_RACE_VIEW_CAMERA *Game_ViewCamera(T_XGAME_HANDLER *view)
{
    return &view->camera;
}

void Game_SwitchToCamera(T_XGAME_HANDLER *view, T_3D_CONTEXT *camera, STRING *name)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    DopplerOff(kCutDoppler);
    // Cleared before the null test: a null camera leaves the view without entry, look-at object or
    // current camera, while type, hidden object and offset keep their old values.
    v->entry = nullptr;
    v->lookat = nullptr;
    v->current = camera;
    if (camera == nullptr) {
        return;
    }
    if (name != nullptr) {
        // Callers pass the player's PilotName here to have the choice remembered, or null to leave
        // the stored name alone.
        AllocString(Name(camera), name);
    }
    cCar *car = v->watched;
    // The length of the camera's offset from the car, and its heading and pitch.
    fvector offset = CameraPosition(camera);
    // A camera of the car's scene already has its position relative to the car. One outside it is
    // in world terms, so the body's position is taken off: camera (90, 0, 3) and car (100, 0, 0)
    // give (-10, 0, 3).
    if (!InCarScene(car, camera) && car != nullptr && car->body != nullptr) {
        offset = FVectorSub(offset, car->body->position);
    }
    v->offset = FVectorNorm(&offset);
    CalcAnglesFromPos(&offset, &v->heading, &v->pitch);
    OrientationFromCar(v, car);
    const char *n = Name(camera);
    t_object *model = Model(car);
    bool inside = true;
    if (std::strcmp(n, "G01Inside") == 0) {
        v->type = CAMTYPE_COCKPIT;
        // The view sits inside the model, so the whole model is hidden from it; the pilot camera
        // below hides only the head and follows that instead.
        v->hidden = model;
        v->follow = model;
    } else if (std::strcmp(n, "G02Pilot") == 0) {
        t_object *head = car != nullptr ? car->cardisplay.head : nullptr;
        v->type = CAMTYPE_PILOT;
        v->hidden = head;
        v->follow = head;
    } else if (std::strlen(n) >= 6 && std::strncmp(n + 3, "fix", 3) == 0) {   // characters 4 to 6
        // Shares the cockpit type and counts as inside, but hides nothing, so the car's own model
        // stays in the picture.
        v->type = CAMTYPE_COCKPIT;
        v->hidden = nullptr;
        v->follow = model;
    } else {
        v->type = CAMTYPE_CHASE;
        v->hidden = nullptr;
        inside = false;
    }
    if (car != nullptr) {
        car->flags = inside ? uint8_t(car->flags | CAR_INSIDE) : uint8_t(car->flags & ~CAR_INSIDE);
        if (v->player != nullptr) {
            // Narrower than the inside flag: a "fix" camera sets CAR_INSIDE yet still gets the
            // outside detail, OwnCarDetail.
            const bool cockpit = std::strcmp(n, "G01Inside") == 0 || std::strcmp(n, "G02Pilot") == 0;
            Game_SetCarLODBias(car, cockpit ? v->player->fixed.ViewDetail : v->player->fixed.OwnCarDetail);
        }
    }
}

T_3D_CONTEXT *Game_SwitchToTableCamera(T_XGAME_HANDLER *view, T_LEVEL_CAMERA *entry)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    if (entry == nullptr) {
        return v->current;
    }
    // Comes before the entry is recorded, so an animated camera runs from its beginning on each
    // switch, even when it is the current one.
    RestartAnimation(entry->camera);
    CheckEntry(entry);
    cCar *car = v->watched;
    if (car != nullptr) {
        car->flags &= uint8_t(~CAR_INSIDE);
    }
    DopplerOff(kCutDoppler);
    v->entry = entry;
    v->type = entry->type;
    v->current = entry->camera;
    v->lookat = Model(car);
    v->hidden = nullptr;
    OrientationFromCar(v, car);
    NormalDetail(v, car);
    // Marks the entry as shown; from then on condition 4 in Game_CameraAllowed rejects it. A mark
    // that is already set is kept as it is.
    entry->used = entry->used == 0 ? 1 : entry->used;
    return v->current;
}

T_3D_CONTEXT *Game_SwitchToTableCameraChecked(T_XGAME_HANDLER *view, T_LEVEL_CAMERA *entry)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    if (entry == nullptr) {
        return v->current;
    }
    // An animated camera gets its place from its animation, so only the time is rewound. A still
    // one is put back on the entry's position, with its rotation left alone.
    if (entry->camera != nullptr && entry->camera->animation != nullptr) {
        CameraTimeToZero();
    } else if (entry->camera != nullptr) {
        FMATRIX &m = entry->camera->camera.camera;
        m.m[12] = entry->position.x;
        m.m[13] = entry->position.y;
        m.m[14] = entry->position.z;
    }
    v->followframes = 0;
    CheckEntry(entry);
    return Game_SwitchToTableCamera(view, entry);
}

T_3D_CONTEXT *Game_SwitchToStartCamera(T_XGAME_HANDLER *view, T_LEVEL_CAMERA *entry)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    // Unlike the table switch, an entry without a camera is refused, and the result is null rather
    // than the current camera. The car's inside flag, its detail and the view's orientation are
    // not touched here.
    if (entry == nullptr || entry->camera == nullptr) {
        return nullptr;
    }
    RestartAnimation(entry->camera);
    CameraTimeToZero();
    Game_RestartFrameTimer();
    _GameSkipAnimationAdvance = 1;
    DopplerOff(kStartDoppler);
    v->entry = entry;
    v->type = entry->type;
    entry->used = entry->used == 0 ? 1 : entry->used;
    v->current = entry->camera;
    v->lookat = nullptr;
    v->hidden = nullptr;
    return v->current;
}

T_3D_CONTEXT *Game_StartCamera(T_XGAME_HANDLER *view, uint32_t n)
{
    for (uint32_t i = 0; i < Game_CountTableCameras(); i++) {
        T_LEVEL_CAMERA *e = Game_GetTableCamera(i);
        // The countdown runs only for names with a capital P, because the second test is skipped
        // for others. With A, P1, B, P2 and n = 1, P1 lowers n to 0 and P2 is chosen.
        if (StartsWithP(e, false) && n-- == 0) {
            return Game_SwitchToStartCamera(view, e);
        }
    }
    return nullptr;
}

T_3D_CONTEXT *Game_NextStartCamera(T_XGAME_HANDLER *view)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    const uint32_t count = Game_CountTableCameras();
    uint32_t from = 0;
    for (uint32_t i = 0; i < count; i++) {
        // Ends up one past the current entry, or 0 when that entry is not in the table.
        from = Game_GetTableCamera(i) == v->entry ? i + 1 : from;
    }
    // Without a current entry this pass is skipped and the one below starts from the top.
    for (uint32_t i = v->entry != nullptr ? from : count; i < count; i++) {
        if (StartsWithP(Game_GetTableCamera(i), false)) {
            return Game_SwitchToStartCamera(view, Game_GetTableCamera(i));
        }
    }
    // Wraps round, and only here does a small p count too. With P1, P2, p3 and P2 current, the
    // first pass passes over p3 and this one returns to P1.
    for (uint32_t i = 0; i < count; i++) {
        if (StartsWithP(Game_GetTableCamera(i), true)) {
            return Game_SwitchToStartCamera(view, Game_GetTableCamera(i));
        }
    }
    return nullptr;
}

T_3D_CONTEXT *Game_NextRearCamera(T_XGAME_HANDLER *view)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    // Works on the view's own car, not the watched one.
    t_scene *scene = CarScene(v->car);
    if (scene == nullptr || scene->contexts.head == nullptr) {
        return v->current;
    }
    T_3D_CONTEXT *rears[64];
    uint32_t count = 0;
    // At most 64 rear cameras are collected, the size of the array; further ones are left out of
    // the cycle.
    for (t_Node *n = scene->contexts.head; n->succ != nullptr && count < 64; n = n->succ) {
        if (n->name != nullptr && n->name[0] == 'R') {
            rears[count++] = reinterpret_cast<T_3D_CONTEXT *>(n);
        }
    }
    if (count == 0) {
        return v->current;
    }
    // Advances before use, so with 3 rear cameras an index of 0 gives 1, then 2, then 0. The
    // remainder also brings an index left from a car with more cameras back into range.
    v->rearindex = (v->rearindex + 1) % count;
    v->current = rears[v->rearindex];
    v->follow = Model(v->car);
    v->type = CAMTYPE_REAR;
    v->entry = nullptr;
    v->lookat = nullptr;
    v->hidden = nullptr;
    NormalDetail(v, v->car);
    return v->current;
}

namespace {

void ApplyViewCamera(T_XGAME_HANDLER *view)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    if (_GameBase.level.scene == nullptr) {
        return;
    }
    // Runs before the copy, since it may move or replace the current camera; Game_InitLevelCameras
    // installs Game_DriveRaceCameras here.
    if (_InGameBase.cameracallback != nullptr) {
        _InGameBase.cameracallback(view);
    }
    if (v->current != nullptr && v->context != nullptr) {
        v->context->camera.camera = v->current->camera.camera;
        v->context->camera.fov = v->current->camera.fov;
    }
    // Read again after the callback. When its keyframe animation has stopped playing, the next
    // start camera takes over, and its picture reaches the context on the following call.
    T_3D_CONTEXT *c = v->current;
    if (c != nullptr && c->animation != nullptr && c->animation->controller != nullptr &&
        c->animation->controller->kind == ANIM_KEYFRAME &&
        (reinterpret_cast<T_KEYFRAME_NODE *>(c->animation)->flags & ANIMF_PLAYING) == 0) {
        Game_NextStartCamera(view);
    }
}

}  // namespace

void Game_ApplyRaceCamera(uint32_t view)
{
    if (view < GAME_VIEWS && _InGameBase.handlers[view] != nullptr) {
        ApplyViewCamera(_InGameBase.handlers[view]);
    }
}

void Game_ResetRaceCameras()
{
    for (uint32_t i = 0; i < GAME_VIEWS; i++) {
        T_XGAME_HANDLER *view = _InGameBase.handlers[i];
        if (view == nullptr) {
            continue;
        }
        T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
        DopplerOff(kResetDoppler);
        Game_SilenceEffects(kSilence);
        // Looks for the camera the player last chose by name; a car without it falls back to its
        // first camera.
        T_3D_CONTEXT *camera = v->player != nullptr ? FindCarCamera(v->car, v->player->PilotName.text) : nullptr;
        camera = camera != nullptr ? camera : FirstCarCamera(v->car);
        Game_SwitchToCamera(view, camera, nullptr);
        if (camera != nullptr) {
            v->position = CameraPosition(camera);
        }
        v->mode = 0;
        v->group = CAMGROUP_START;
        // Has to follow the switch, which works out heading and pitch from the camera's offset;
        // the offset's length is kept.
        v->heading = v->pitch = v->roll = 0.0f;
    }
    _GameBase.substate = 7;
}

T_3D_CONTEXT *Game_NextCarCamera(T_XGAME_HANDLER *view, T_PLAYER *player)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    t_scene *scene = CarScene(v->watched);
    if (scene == nullptr) {
        return v->current;
    }
    t_Node *next = nullptr;
    for (t_Node *n = scene->contexts.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_3D_CONTEXT *>(n) == v->current) {
            // A successor without a successor of its own is the tail node, so the last camera has
            // no next one.
            next = n->succ->succ != nullptr ? n->succ : nullptr;
        }
    }
    // Only names with a leading G take part in the cycle. With G01Inside, G02Pilot, R01 the step
    // from G02Pilot meets R01 and goes back to the first camera, as it does when the current
    // camera is not in this list.
    T_3D_CONTEXT *camera = next != nullptr && next->name != nullptr && next->name[0] == 'G'
                               ? reinterpret_cast<T_3D_CONTEXT *>(next)
                               : FirstCarCamera(v->watched);
    Game_SwitchToCamera(view, camera, player != nullptr ? &player->PilotName : nullptr);
    return v->current;
}

void Game_ToggleCockpitCamera(T_XGAME_HANDLER *view, T_PLAYER *player, uint32_t on)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    cCar *car = v->car;
    if (car == nullptr) {
        return;
    }
    // CAR_FORCED_COCKPIT remembers the state, so repeating the same request falls through to the
    // return and causes no new cut.
    if (on != 0 && (car->flags & CAR_FORCED_COCKPIT) == 0) {
        if (T_3D_CONTEXT *inside = FindCarCamera(car, "G01Inside")) {
            Game_SwitchToCamera(view, inside, nullptr);
        }
        car->flags |= CAR_FORCED_COCKPIT;
    } else if (on == 0 && (car->flags & CAR_FORCED_COCKPIT) != 0) {
        car->flags &= uint8_t(~CAR_FORCED_COCKPIT);
        // Set before the switch, because Game_SwitchToCamera takes offset, inside flag and detail
        // from the watched car.
        v->watched = car;
        T_3D_CONTEXT *camera = player != nullptr ? FindCarCamera(car, player->PilotName.text) : nullptr;
        // No name is stored, so the player's own choice survives the forced cockpit and can be
        // found again.
        Game_SwitchToCamera(view, camera != nullptr ? camera : FirstCarCamera(car), nullptr);
    } else {
        return;
    }
    if (v->current != nullptr) {
        v->position = CameraPosition(v->current);
    }
}

void Game_SetViewFromPlayer(T_XGAME_HANDLER *view, T_PLAYER *player)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    if (_GameBase.level.scene == nullptr) {
        return;
    }
    if (v->car == nullptr) {
        v->lookat = nullptr;
        v->current = SceneFirstCamera();
        return;
    }
    cCar *watched = nullptr;
    const char *named = player != nullptr ? player->PilotExtra.text : nullptr;
    // Stops at the first racer whose name matches PilotExtra; with no such name or no match the
    // view watches its own car.
    for (uint32_t i = 0; named != nullptr && named[0] != 0 && i < RacerCount() && watched == nullptr; i++) {
        cCar *c = _InGameBase.racers[i].car;
        watched = c != nullptr && StrEqualNoCase(c->name.text, named) ? c : nullptr;
    }
    v->watched = watched != nullptr ? watched : v->car;
    v->lookat = Model(v->watched);
    v->current = SceneFirstCamera();
    const char *preferred = player != nullptr ? player->PilotName.text : nullptr;
    if (preferred != nullptr && preferred[0] != 0) {
        T_3D_CONTEXT *camera = FindCarCamera(v->watched, preferred);
        camera = camera != nullptr ? camera : FirstCarCamera(v->watched);
        Game_SwitchToCamera(view, camera, nullptr);
        if (camera != nullptr) {
            if (v->context != nullptr) {
                v->context->camera.camera = camera->camera.camera;
            }
            v->position = CameraPosition(camera);
        }
    } else if (t_object *model = Model(v->watched)) {
        if (v->context != nullptr) {
            v->context->camera.camera = model->local;
        }
        v->position = {model->local.m[12], model->local.m[13], model->local.m[14]};
    }
    OrientationFromCar(v, v->watched);
}

void Game_WatchNextCar(T_XGAME_HANDLER *view) { Watch(view, 1); }

void Game_WatchPreviousCar(T_XGAME_HANDLER *view) { Watch(view, -1); }

void Game_StepViewCamera(uint32_t view, int32_t step)
{
    if (view < GAME_VIEWS && _InGameBase.handlers[view] != nullptr) {
        // Reduces the step to one car either way; 0 counts as forward.
        Watch(_InGameBase.handlers[view], step < 0 ? -1 : 1);
    }
}

void Game_SetRaceOverCamera(uint32_t)
{
}

// The dynamics' snapshot reaches every race view's and mirror's camera copy.
void Game_SnapshotRaceCameras()
{
    _GameDynamicsBase.snapshots++;
    Game_SnapshotViewCameras();
}

// ---- choosing: the cut ----------------------------------------------------------------------

T_LEVEL_CAMERA *Game_SelectCamera(T_XGAME_HANDLER *view, uint32_t hysteresis)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    // While the dynamics are paused no cut is made: an entry already chosen is kept, and a search
    // is made only when there is none.
    if (_Dynamics != nullptr && (_Dynamics->flags.load() & DYNAMICS_PAUSE) != 0) {
        v->entry = v->entry != nullptr ? v->entry : Game_FindCoveringCamera(view);
        if (v->entry != nullptr) {
            v->type = v->entry->type;
        }
        return v->entry;
    }
    T_LEVEL_CAMERA *covering = Game_FindCoveringCamera(view);
    if (covering != nullptr && covering != v->entry) {
        if (hysteresis == 0) {
            v->pending = covering;
        } else {
            // With hysteresis the new camera must be strictly nearer than the present one: 39
            // against 40 cuts, 40 against 40 does not. A view without an entry counts as
            // CAMERA_FAR.
            const float now = v->entry != nullptr ? Game_CameraDistance(v->entry, v->watched) : CAMERA_FAR;
            if (Game_CameraDistance(covering, v->watched) < now) {
                v->pending = covering;
            }
        }
    }
    // The cut takes several calls. The pending entry is kept while the effects are silenced, and
    // the old entry is returned until their fader reaches 0.
    if (v->pending != nullptr) {
        Game_SilenceEffects(kSilence);
        if (_GameBase.effectsfader.current > 0.0f) {
            return v->entry;
        }
        DopplerOff(kCutDoppler);
        // Only entry and type change here; the current camera is not touched.
        v->entry = v->pending;
        v->type = v->entry->type;
        v->pending = nullptr;
    }
    return v->entry;
}

T_3D_CONTEXT *Game_UpdateCameraSelection(T_XGAME_HANDLER *view)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    T_LEVEL_CAMERA *covering = Game_FindCoveringCamera(view);
    // Switches at once, without waiting for the fader. The animation time below goes back to 0 on
    // each call, whether or not the camera changed.
    if (covering != nullptr && covering->camera != v->current) {
        Game_SwitchToTableCamera(view, covering);
    }
    CameraTimeToZero();
    return v->current;
}
