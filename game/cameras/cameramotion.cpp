// The motion of the race cameras each frame: the director, the camera hook by group (track
// cameras with the television zoom, look-around, orbit, above the track) and the placement
// by camera type (mirrors, easing, roll, cockpit and pilot, following cameras with the dolly,
// chase, orbit, above).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "car/car.h"
#include "exec/log.h"
#include "game/cameras/cameras.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "game/vehicles/vehicles.h"
#include "geodex/numbers.h"
#include "object/dynamics.h"
#include "sound/manager.h"
#include "track/track.h"
#include "vision/context.h"
#include "vision/object.h"
#include "vision/scene.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kDirectorPeriod = 10000;   // ms on the game clock
constexpr uint32_t kHoldPeriod = 1000;        // ms a television camera is kept at least
constexpr uint32_t kFollowFrames = 50;
// The eases are shares of the remaining gap closed at each call, not per second. This one is about
// 0.195, so a speed of 0 heading for 100 goes to about 19.5, then 35.2.
constexpr float kSpeedEase = 100.0f / 512.0f;
constexpr float kZoomEase = 0.95f;
constexpr float kPositionEase = 0.11f;
constexpr float kRollEase = 0.02f;
constexpr float kRollLimit = 0.2617994f;      // 15 degrees
constexpr float kMirrorFov = 15.0f;
constexpr float kChaseSlerp = 0.05f;
constexpr float kAboveHeight = 10.0f;
constexpr float kAboveCarHeight = 5.0f;
constexpr float kStartRise = 30.0f;
constexpr uint32_t kModelSeen = 0x200;        // model flag: drawn in the last frame
constexpr uint32_t kRaceStage = 4;
constexpr uint32_t kCarFlag8 = 0x08;

void DopplerOff(uint32_t updates)
{
    _SoundManager.SetConfigAttr(2, float(updates));
}

t_object *Model(const cCar *car) { return car != nullptr ? car->display : nullptr; }

// Driving forward is a negative y velocity in the body's own frame, so the sign is turned. Without
// a car or body the result is 0, which callers also use as "not moving forward".
float ForwardSpeed(const cCar *car)
{
    return car != nullptr && car->body != nullptr ? -car->body->localvelocity.y : 0.0f;
}

fvector Translation(const FMATRIX &m) { return {m.m[12], m.m[13], m.m[14]}; }

void SetTranslation(FMATRIX *m, const fvector &p)
{
    m->m[12] = p.x;
    m->m[13] = p.y;
    m->m[14] = p.z;
}

float Wrap(float angle)
{
    // fmod keeps the sign of its input, so a negative remainder is lifted by a full turn: -1
    // becomes about 5.283.
    const float full = 2.0f * kPi;
    angle = std::fmod(angle, full);
    return angle < 0.0f ? angle + full : angle;
}

void LookAround(T_RACE_VIEW_CAMERA *v)
{
    if ((Game_GetFlags() & GAME_PAUSED) == 0) {
        // The step is added once per call, and a pause freezes the angle. The angle itself keeps
        // growing; only the heading is wrapped.
        v->orbitangle += v->orbitspeed;
    }
    v->heading = Wrap(v->orbitangle);
}

// Runs the track camera according to its entry's type. A follow camera is kept until the car has
// been out of sight for a while, a television camera is reconsidered after its hold time and
// zoomed, and other types are left as they are.
void DriveTrackCameras(T_XGAME_HANDLER *view, T_RACE_VIEW_CAMERA *v)
{
    cCar *car = v->watched;
    T_LEVEL_CAMERA *entry = v->entry != nullptr ? v->entry : Game_SelectCamera(view, 1);
    if (entry == nullptr) {
        return;
    }
    if (entry->type == CAMTYPE_FOLLOW) {
        v->hidden = nullptr;
        t_object *model = Model(car);
        // One frame with the model drawn resets the count, so only unseen frames in a row add up.
        // The 51st is the first to pass the limit, and selection then runs on each call until the
        // model is seen again.
        v->followframes = model != nullptr && (model->flags & kModelSeen) != 0 ? 0 : v->followframes + 1;
        if (v->followframes > kFollowFrames) {
            entry = Game_SelectCamera(view, 0);
            v->lookat = model;
        } else {
            v->lookat = nullptr;
        }
        if (entry != nullptr && entry->camera != v->current) {
            Game_SwitchToTableCameraChecked(view, entry);
            Game_StartFTimeUnit(&v->watches[0]);
        }
        return;
    }
    if (entry->type != CAMTYPE_TV) {
        return;
    }
    v->lookat = Model(car);
    // Stopping does not restart the watch, so it measures the time since the last cut. Past the
    // hold period a better camera is looked for on each call, and only a real cut starts the
    // period again.
    if (Game_StopFTimeUnit(&v->watches[0]) > kHoldPeriod) {
        T_LEVEL_CAMERA *chosen = Game_SelectCamera(view, 1);
        if (chosen != nullptr && chosen->camera != v->current) {
            Game_SwitchToTableCameraChecked(view, chosen);
            Game_StartFTimeUnit(&v->watches[0]);
            entry = chosen;
        }
    }
    // The factor 3.6 turns metres per second into km/h.
    v->speed += (ForwardSpeed(car) * 3.6f - v->speed) * kSpeedEase;
    T_3D_CONTEXT *camera = v->current != nullptr ? v->current : entry->camera;
    if (camera == nullptr || car == nullptr || car->body == nullptr) {
        return;
    }
    fvector d = FVectorSub(car->body->position, entry->position);
    const float fov = Game_TelevisionFieldOfView(entry, camera->camera.fov, FVectorNorm(&d));
    // The zoom closes 95 percent of the gap per call, so it follows its goal almost at once.
    camera->camera.fov += (fov - camera->camera.fov) * kZoomEase;
}

// The frame a following camera is placed from: the car's matrix, then once for each ancestor
// of the follow object's parent below the model's root.
void FollowFrame(const cCar *car, t_object *follow, t_object *frame)
{
    // The car's body and the follow object are read without a test; PlaceByType checks both before
    // calling.
    frame->local = car->body->matrix;
    const auto parent = [](t_object *o) { return reinterpret_cast<t_object *>(o->resource.parent); };
    for (t_object *p = parent(follow); p != nullptr && parent(p) != nullptr && p != Model(car); p = parent(p)) {
        ComposeFMatrix(&frame->local, &follow->local, &frame->local);
    }
}

// Works on the viewport context that Game_UpdateRaceCamera has just filled from the current
// camera, and overwrites its matrix where the type needs a placement of its own. A case that lacks
// its car or zone leaves the copied camera in place.
void PlaceByType(T_RACE_VIEW_CAMERA *v)
{
    cCar *car = v->watched;
    T_3D_CONTEXT *context = v->context;
    if (context == nullptr || v->current == nullptr) {
        return;
    }
    FMATRIX &camera = context->camera.camera;
    switch (v->type) {
    case CAMTYPE_COCKPIT:
    case CAMTYPE_PILOT: {
        FMATRIX turn;
        FMatMakeIdentity(&turn);
        // The first angle is the track roll less a fixed tilt: 90 degrees for the cockpit, about
        // 98 for the pilot. Only the three rotation rows are replaced below, so the camera keeps
        // its offset.
        FMatMakeXYZRot(&turn, v->roll - (v->type == CAMTYPE_COCKPIT ? kPi * 0.5f : 1.7104228f), kPi, 0.0f);
        for (int r = 0; r < 3; r++) {
            SetFMatRow(&context->local, r, FMatRow(turn, r));
        }
        // The camera is then moved against its third axis by the distance stored in the current
        // camera's word.
        const fvector back = FMatRow(context->local, 2);
        const float k = v->current->word;
        context->local.m[12] -= back.x * k;
        context->local.m[13] -= back.y * k;
        context->local.m[14] -= back.z * k;
        [[fallthrough]];
    }
    case CAMTYPE_REAR:
    case CAMTYPE_TV: {
        if (car != nullptr && car->body != nullptr && v->follow != nullptr) {
            // The cockpit and pilot cases fall through to here with a local matrix already turned
            // and moved; copying the camera's own again would undo that.
            if (v->type != CAMTYPE_COCKPIT && v->type != CAMTYPE_PILOT) {
                context->local = v->current->local;
            }
            context->target = v->current->target;
            // A temporary object carries the car part's matrix so that the context can be placed
            // relative to it.
            t_object frame{};
            FollowFrame(car, v->follow, &frame);
            CalcContextPos(context, &frame, v->lookat);
            // Reversing the first and third rows turns the camera half a turn about its second
            // axis. Two rows are reversed, not one, so the picture is not mirrored.
            if ((car->flags & CAR_FORCED_COCKPIT) != 0) {
                for (int i = 0; i < 3; i++) {
                    camera.m[i] = -camera.m[i];
                    camera.m[8 + i] = -camera.m[8 + i];
                }
            }
        } else if (v->lookat != nullptr && car != nullptr && car->body != nullptr) {
            // A camera that rides on no car part stays at its place beside the track and is only
            // aimed at the car.
            fvector at = Translation(camera);
            fvector target = car->body->position;
            if (_InGameBase.countdownstep == 0) {
                if (v->entry != nullptr && v->entry->dolly != 0) {
                    // The nearest distance grows with the size of the model and the camera's word,
                    // so the dolly stops short of the car.
                    const float least = v->lookat->radius + 8.0f * v->current->word;
                    Game_DollyCamera(&at, &target, v->dollyratio * (1.0f / 4096.0f), least);
                }
            } else {
                // While the countdown step is not 0 the camera is raised instead of dollied: step
                // 100 gives about 19 units, and large steps approach the limit of 30.
                at.z += (1.0f - std::exp(-0.01f * float(_InGameBase.countdownstep))) * kStartRise;
            }
            SetTranslation(&camera, at);
            AimFTarget(&camera, &target);
        }
        break;
    }
    case CAMTYPE_CHASE: {
        if (car == nullptr || car->body == nullptr) {
            break;
        }
        FMATRIX m = car->body->matrix;
        quaternion q;
        QuatFromFMatrix(&m, &q);
        if (QuatDot(&q, &v->orientation) < 0.5f) {
            q = {-q.x, -q.y, -q.z, -q.w};
        }
        // The stored orientation moves 5 percent of the way to the car's on each call, so the
        // camera swings round behind a turning car with a delay. The position below is taken from
        // the body directly and does not lag.
        QuatSlerp(&v->orientation, &q, kChaseSlerp, &v->orientation);
        FMATRIX turn, frame;
        FMatMakeIdentity(&turn);
        // The fixed tilt here is about 87 degrees, again combined with the track roll.
        FMatMakeXYZRot(&turn, v->roll - 1.5184366f, kPi, 0.0f);
        QuatToFMatrix(&v->orientation, &frame);
        SetTranslation(&frame, car->body->position);
        FMATRIX local = v->current->local;
        for (int r = 0; r < 3; r++) {
            SetFMatRow(&local, r, FMatRow(turn, r));
        }
        // Height follows the roll in proportion to the y offset: a roll of -0.1 at an offset of 10
        // lowers the camera by 0.7.
        local.m[14] += 0.7f * v->roll * local.m[13];
        ComposeFMatrix(&frame, &local, &camera);
        break;
    }
    case CAMTYPE_ORBIT: {
        if (car == nullptr || car->body == nullptr) {
            break;
        }
        FMATRIX turn;
        // The orientation was set from the heading by Game_DriveRaceCameras when the group is the
        // orbit.
        QuatToFMatrix(&v->orientation, &turn);
        fvector offset;
        TransformFMatrixFV(&turn, &v->orbitoffset, &offset);
        fvector target = car->body->position;
        // Taking the matrix's translation off again leaves the offset purely rotated before the
        // car's position is added.
        SetTranslation(&camera, FVectorAdd(target, FVectorSub(offset, Translation(turn))));
        AimFTarget(&camera, &target);
        break;
    }
    case CAMTYPE_ABOVE: {
        uint32_t zone = 0, point = 0;
        if (car == nullptr || car->body == nullptr || !Game_GetCarZone(car, &zone, &point)) {
            break;
        }
        T_TRACK *track = car->driver.track;
        const T_TRACK_INFO *a = GetTrackPoint(track, 0);
        const T_TRACK_INFO *b = GetTrackPoint(track, 1);
        // The share of the track already driven, held within 0 to 1, and 0 for a track without
        // length. At 50 of 200 units t is 0.25, so the camera stands a quarter of the way from a
        // to b, above the car's height.
        const float t = std::clamp(track->length > 0.0f ? car->driver.distance / track->length : 0.0f, 0.0f, 1.0f);
        fvector target = car->body->position;
        SetTranslation(&camera, {a->position.x + (b->position.x - a->position.x) * t,
                                 a->position.y + (b->position.y - a->position.y) * t, target.z + kAboveCarHeight});
        AimFTarget(&camera, &target);
        break;
    }
    default:
        break;
    }
}

}  // namespace

// The angle falls from farfov at distance 1 towards nearfov far away. With 10 and 50 degrees and d
// = 4 it is 20; mode 2 doubles that to 40, and mode 1 gives 80, clamped to 50. The entry's nearfov
// must not exceed its farfov, since std::clamp requires ordered limits.
float Game_TelevisionFieldOfView(const T_LEVEL_CAMERA *entry, float present, float d)
{
    const float nearfov = float(entry->nearfov) / 2000.0f, farfov = float(entry->farfov) / 2000.0f;
    const float fov = d > 0.0f ? nearfov + (farfov - nearfov) / d : farfov;
    float chosen = fov;
    switch (entry->zoommode) {
    case 0: chosen = present; break;
    case 1: chosen = fov * 4.0f; break;
    case 2: chosen = fov * 2.0f; break;
    case 3: chosen = fov; break;
    default: chosen = nearfov; break;
    }
    return std::clamp(chosen, nearfov, farfov);
}

void Game_DollyCamera(fvector *camera, const fvector *car, float ratio, float least)
{
    const fvector d = FVectorSub(*car, *camera);
    float h = std::sqrt(d.x * d.x + d.y * d.y);
    // A camera straight above or below the car has no horizontal distance; 1 avoids dividing by
    // zero.
    h = h == 0.0f ? 1.0f : h;
    // f is the share of the way to the car. At h = 100, ratio 0.2 and least 10 it is 0.8, leaving
    // 20; with least 30 it is 0.7, leaving 30. A camera already nearer than least gets a negative
    // f and backs away. The height changes by the same share.
    const float f = ratio * h < least ? 1.0f - least / h : 1.0f - ratio;
    *camera = FVectorAdd(*camera, FVectorScale(d, f));
}

void Game_UpdateRaceDirector(T_XGAME_HANDLER *view)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    // The first call only picks table camera 0 and starts the hold watch; the director's choices
    // begin with a later call.
    if (v->current == nullptr) {
        Game_SwitchToTableCamera(view, Game_GetTableCamera(0));
        if (v->mode == 1) {
            v->group = CAMGROUP_TRACK2;
        }
        Game_StartFTimeUnit(&v->watches[0]);
        return;
    }
    if ((Game_GetFlags() & GAME_PAUSED) != 0) {
        // Restarting the watches throughout a pause keeps paused time out of them, and also drops
        // what had run before, so a full period follows the pause.
        Game_StartFTimeUnit(&v->watches[1]);
        Game_StartFTimeUnit(&v->watches[2]);
        return;
    }
    cCar *car = v->watched;
    if (v->mode != CAMMODE_DIRECTOR || Game_StopFTimeUnit(&v->watches[1]) <= kDirectorPeriod ||
        (car != nullptr && car->IsFinished())) {
        return;
    }
    // Track group 2 alternates with a draw from groups 0 to 4. The draw can give 2 again, in which
    // case the group stays for another period.
    v->group = v->group == CAMGROUP_TRACK2 ? Game_CameraRandom() % 5 : CAMGROUP_TRACK2;
    Game_StartFTimeUnit(&v->watches[1]);
    Game_StartFTimeUnit(&v->watches[0]);
    DopplerOff(10);
    if (car != nullptr && v->player != nullptr) {
        Game_SetCarLODBias(car, v->player->fixed.OwnCarDetail);
    }
    switch (v->group) {
    case CAMGROUP_TRACK0:
    case CAMGROUP_TRACK1:
    case CAMGROUP_TRACK2:
        Game_UpdateCameraSelection(view);
        break;
    case CAMGROUP_PILOT:
        if (car != nullptr && car->cardisplay.carscene != nullptr) {
            t_Node *cameras = car->cardisplay.carscene->contexts.head;
            auto *pilot = reinterpret_cast<T_3D_CONTEXT *>(FindNode(cameras, "G02Pilot"));
            if (pilot != nullptr) {
                Game_SwitchToCamera(view, pilot, nullptr);
                // The eased position jumps to the new camera, otherwise Game_UpdateRaceCamera
                // would glide there from the old one.
                v->position = Translation(pilot->camera.camera);
            }
        }
        break;
    case CAMGROUP_LOOK:
        if (T_3D_CONTEXT *rear = Game_NextRearCamera(view)) {
            v->position = Translation(rear->camera.camera);
        }
        break;
    default:
        break;
    }
}

void Game_DriveRaceCameras(T_XGAME_HANDLER *view)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    t_scene *scene = _GameBase.level.scene;
    cCar *car = v->watched;
    if (scene == nullptr) {
        return;
    }
    // Held: the world before its race stage, the car not yet going, outside a replay and in sub-state 7.
    const uint32_t stage = Game_RaceRuns() && (Game_GetFlags() & GAME_COUNTDOWN) == 0 ? kRaceStage : 0;
    if (stage != kRaceStage && car != nullptr && (car->flags & kCarFlag8) == 0 && _GameBase.GameMode != 11 &&
        _GameBase.substate == 7) {
        return;
    }
    // The director goes first, so that a group it changes is already driven by the switch below in
    // the same call.
    Game_UpdateRaceDirector(view);
    switch (v->group) {
    case CAMGROUP_TRACK0:
    case CAMGROUP_TRACK1:
    case CAMGROUP_TRACK2:
        DriveTrackCameras(view, v);
        break;
    case CAMGROUP_LOOK:
        if (v->type == CAMTYPE_COCKPIT || v->type == CAMTYPE_PILOT) {
            LookAround(v);
        }
        break;
    case CAMGROUP_ORBIT: {
        v->type = CAMTYPE_ORBIT;
        LookAround(v);
        fvector z = {0.0f, 0.0f, 1.0f};
        // The orbit is a turn about the vertical axis; PlaceByType applies this orientation to the
        // orbit offset.
        QuatFromAxisAngle(&z, &v->orientation, v->heading);
        v->hidden = nullptr;
        break;
    }
    case CAMGROUP_ABOVE: {
        uint32_t zone = 0, point = 0;
        // Without a zone the type and position stay as they were, and the car's track is not read.
        if (Game_GetCarZone(car, &zone, &point)) {
            v->type = CAMTYPE_ABOVE;
            const fvector p = GetTrackPoint(car->driver.track, point)->position;
            v->position = {p.x, p.y, p.z + kAboveHeight};
        }
        break;
    }
    default:
        break;
    }
}

// Places a mirror's camera: the context takes the current camera's matrices and a fixed field of
// view, then is moved into the watched car's frame. Without a car body it keeps the plain camera.
void Game_PlaceViewCamera(T_XGAME_HANDLER *view)
{
    T_RACE_VIEW_CAMERA *m = Game_ViewCamera(view);
    if (m->context == nullptr || m->current == nullptr) {
        return;
    }
    m->context->camera.camera = m->current->camera.camera;
    m->context->local = m->current->local;
    m->context->target = m->current->target;
    Set3DContextFieldOfView(m->context, kMirrorFov);
    t_object frame{};
    if (m->watched != nullptr && m->watched->body != nullptr) {
        frame.local = m->watched->body->matrix;
        CalcContextPos(m->context, &frame, m->lookat);
    }
}

// The order of the steps matters. The hook may cut to another camera or change its type, so it
// runs before the current camera is copied; the easing works on that copy, and the placement comes
// last because it uses the new roll and may replace the eased position.
void Game_UpdateRaceCamera(T_XGAME_HANDLER *view)
{
    T_RACE_VIEW_CAMERA *v = Game_ViewCamera(view);
    if (_GameBase.level.scene == nullptr || !Game_RaceRuns()) {
        return;
    }
    // 1. The mirrors.
    for (T_XGAME_HANDLER *mirror : v->mirrors) {
        if (mirror != nullptr) {
            Game_PlaceViewCamera(mirror);
        }
    }
    // 2. The hook.
    if (_InGameBase.cameracallback != nullptr) {
        _InGameBase.cameracallback(view);
    }
    if (v->type == CAMTYPE_TV) {
        v->dollyratio = CAMERA_DOLLY_RATIO;
    }
    // Read after the hook, so a change of watched car takes effect in this call.
    cCar *car = v->watched;
    // 3. The camera eased towards its object.
    if (v->current != nullptr && v->context != nullptr) {
        v->context->camera.camera = v->current->camera.camera;
        // The hook zooms the current camera itself, so copying its angle here brings the zoom into
        // the view at once.
        v->context->camera.fov = v->current->camera.fov;
        v->context->local = v->current->local;
        v->context->target = v->current->target;
        const fvector to = Translation(v->current->camera.camera);
        // A factor of 1 removes the lag for the forced cockpit. Otherwise 11 percent of the gap is
        // closed per call: 10 units shrink to 8.9.
        const float k = car != nullptr && (car->flags & CAR_FORCED_COCKPIT) != 0 ? 1.0f : kPositionEase;
        v->position = FVectorAdd(v->position, FVectorScale(FVectorSub(to, v->position), k));
        // The lagging position serves only cameras not attached to the car; one that rides on it
        // would trail behind.
        if (v->type != CAMTYPE_COCKPIT && v->type != CAMTYPE_PILOT && v->follow == nullptr) {
            SetTranslation(&v->context->camera.camera, v->position);
        }
    }
    // 4. The roll with the track's banking.
    float t = 0.0f;
    uint32_t zone = 0, point = 0;
    const float s = ForwardSpeed(car);
    // A speed above 0 also proves that the car has a body, as ForwardSpeed gives 0 without one, so
    // the body's matrix can be read below.
    if (Game_GetCarZone(car, &zone, &point) && s > 0.0f) {
        const T_TRACK_INFO *p = GetTrackPoint(car->driver.track, point);
        if (p->type == SECTION_LOOP) {
            const fvector row = FMatRow(car->body->matrix, 1);
            const float d = p->lateral.x * row.x + p->lateral.y * row.y + p->lateral.z * row.z;
            // Only a negative d leans the camera: speed 20 and d = -0.3 give 0.6, a goal of 9
            // degrees. A positive d gives 0.
            t = std::clamp(-0.1f * s * d, 0.0f, 1.0f);
        }
    }
    // The roll stands still while the dynamics are paused. Elsewhere it closes 2 percent of the
    // gap per call, and off the loop t is 0, so it settles back to level.
    if (_Dynamics == nullptr || (_Dynamics->flags.load() & DYNAMICS_PAUSE) == 0) {
        v->roll += (-kRollLimit * t - v->roll) * kRollEase;
    }
    // 5. By camera type.
    PlaceByType(v);
}

// Finds the view by the address of the race camera record embedded in it. The update is counted
// even when no view holds the record.
void Game_UpdateCarRaceCamera(T_RACE_CAMERA *camera)
{
    camera->updates++;
    for (T_XGAME_HANDLER *view : _InGameBase.handlers) {
        if (view != nullptr && &view->camera.race == camera) {
            Game_UpdateRaceCamera(view);
            return;
        }
    }
}
