// The dashboard of a car: the HUD command, the car's named values bound through follow
// values to the dashboard of its model and to the dashboard view, the warning lights,
// the damage flashes, the boost hint and the timed messages.
#include <algorithm>
#include <cstring>
#include "car/cardisplay.h"
#include "car/carobject.h"
#include "car/gameservices.h"
#include "car/internal.h"
#include "car/members.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "geodex/numbers.h"
#include "limner/display.h"
#include "sound/sound.h"
#include "track/track.h"
#include "vision/followval.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"

using namespace carint;

namespace {

// Binds live fields of the car by address to two lists of follow values, one for the dashboard of
// the car's model and one for the dashboard view. ReadScript builds both lists and opens the HUD's
// texture bank, and needs the display member's scenes to be open by then. EndStep moves the
// lights, flashes and message timers on, and UpdateDisplay carries the results to the objects. As
// the lists keep addresses, the car and its body must stay in place while they are in use.
const char *const kListNames[HUD_LISTS] = {"Dashboard", "DashboardView"};

// The hook is stored without this type, so nothing checks the cast below: the parameters are those
// of OpenResource with the application in front.
typedef T_RESOURCE *(*t_AppOpen)(APPLICATION_STATE *, t_List *, const char *, uint16_t, uint32_t);

// The HUD is a texture bank of the graphics module's bank list, opened by name with the open
// flags of every bank of the game (460), through the application open hook when installed.
T_RESOURCE *OpenHudBank(const char *name)
{
    // Without a display there is no bank list to open into, and the caller sees the same null as
    // for a bank that was not found.
    if (_LimnerBase.display == nullptr) {
        return nullptr;
    }
    t_List *banks = &_LimnerBase.display->banks;
    auto open = reinterpret_cast<t_AppOpen>(_ExecBase.apphooks[APPHOOK_OPEN]);
    return open != nullptr && _GameDisplayBase.app != nullptr
               ? open(_GameDisplayBase.app, banks, name, uint16_t(HUD_RESOURCE_TYPE), 0)
               : OpenResource(banks, name, uint16_t(HUD_RESOURCE_TYPE), 0);
}

struct T_HUD_VALUE {
    const char *name;
    uint16_t type;                   // FV_
    const void *source;
    float scale;
    float minimum;
    float maximum;
};

// The factors are negative because forward is the body's minus y: at 10 m/s forward
// localvelocity.y is -10, and -10 * -3.6 shows 36 km/h. An unknown unit counts as km/h.
float SpeedFactor(uint32_t unit)
{
    switch (unit) {
    case HUD_UNIT_MPH:
        return -2.2369363f;
    case HUD_UNIT_KNOTS:
        return -1.9438444f;
    default:
        return -3.6f;
    }
}

bool IsLocalHuman(const cCar *car)
{
    return car->input.entity == 1;
}

int32_t FramesOf(float seconds)
{
    // The frame time is in milliseconds, with 16 in its place before it is set. At 16 ms, 2
    // seconds give 125 frames; the result is at least 1, so a very short message still appears.
    const float frame = _GameCarBase.frametime > 0.0f ? _GameCarBase.frametime : 16.0f;
    return std::max(1, SaturateInt(double(seconds) * 1000.0 / double(frame)));
}

// A light that runs falls by a step a frame and starts again at 255 below 0.
int32_t FallLight(int32_t light, int32_t step)
{
    light -= step;
    return light < 0 ? HUD_LIGHT_OFF : light;
}

// While a damage value flashes, the material its value colours shows the flash colour;
// a material whose colour word is the reserved one keeps its colour.
void ShowFlashes(t_List *list, const cCar *car, const int32_t *flashes)
{
    const float *first = car->mechanics.damage;
    // The last node of a list is an end mark with no successor, so an empty list ends the loop at
    // once.
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        const auto *v = reinterpret_cast<const T_FOLLOW_VAL *>(n);
        const auto *source = static_cast<const float *>(v->source);
        // The distance of the source from the start of the damage array is the flash index, so
        // flashes and damage values share one order. Sources outside that range, such as the RPM,
        // are passed over before flashes is indexed.
        if (source < first || source >= first + HUD_FLASHES || flashes[source - first] <= 0) {
            continue;
        }
        auto *material = static_cast<T_MATERIAL *>(v->extra);
        // The type is tested before the material is read, because extra is taken as a material
        // just for a colour follower.
        if (v->followtype != FV_FOLLOW_COLOR || material == nullptr || material->diffuse == HUD_RESERVED_COLOUR) {
            continue;
        }
        // Splits the 0xRRGGBB colour into parts from 0 to 1: a byte of 51 gives 0.2. The diffuse
        // word stays as it is, so the reserved colour can still be recognised next frame.
        material->device[0] = float((HUD_FLASH_COLOUR >> 16) & 0xff) / 255.0f;
        material->device[1] = float((HUD_FLASH_COLOUR >> 8) & 0xff) / 255.0f;
        material->device[2] = float(HUD_FLASH_COLOUR & 0xff) / 255.0f;
    }
}

}  // namespace

cCarHud::cCarHud()
{
    for (uint32_t i = 0; i < HUD_LISTS; i++) {
        // Giving each list FreeFollowVal here lets EmptyList release the nodes later without
        // knowing their type.
        InitList(&lists[i], kListNames[i], FreeFollowVal, 0);
    }
}

cCarHud::~cCarHud()
{
    FreeLists();
    if (resource != nullptr) {
        RemoveResource(resource);
        resource = nullptr;
    }
}

void cCarHud::FreeLists()
{
    for (t_List &list : lists) {
        EmptyList(&list, 0);
    }
}

void cCarHud::ReadScript(t_Script *file, cCar *car)
{
    // The line is read into a local and replaces the stored one after the name check, so a refused
    // line leaves the earlier HUD and its text in force.
    T_CAR_COMMAND_TEXT read{};
    read.Read(file, "HUD");
    if (!read.read) {
        return;
    }
    if (read.count == 0 || !IsSafeScenePath(read.text[0])) {
        myprintf(0, "HUD: %s is not a resource name: the line is not read", read.count > 0 ? read.text[0] : "");
        return;
    }
    script = read;

    // The values first, on the trees the display member opened.
    FreeLists();
    // The lists were emptied just before, so a second HUD line replaces the values instead of
    // adding duplicates.
    const float *damage = car->mechanics.damage;
    const cMotor &motor = car->motor, &jet = car->jet;
    // Sources are addresses read later, but ranges are numbers taken now, so the engine's limits
    // must be known when the line is read. The lights run from 255 to 0 because 255 is their unlit
    // end. GLOBAL_DAMAGE_PERC maps the range 0 to 4 onto 0 to 100: a damage of 3 shows 75. Without
    // a body SPEED gets no source.
    const T_HUD_VALUE values[HUD_VALUES] = {
        {"RPM", FV_LONG, &motor.rpm, 1.0f, 0.0f, float(motor.maxrpm)},
        {"GEAR", FV_WORD, &car->gearbox.gear, 1.0f, 0.0f, 9.0f},
        {"SPEED", car->body != nullptr ? FV_FLOAT : FV_NONE2, car->body != nullptr ? &car->body->localvelocity.y : nullptr,
         speedscale, 0.0f, 999.0f},
        {"WATER_TEMP", FV_FLOAT, &jet.water, 1.0f, 273.0f, 403.0f},
        {"WATER_TEMP_LIGHT", FV_LONG, &overheat, 1.0f, 255.0f, 0.0f},
        {"FUEL", FV_LONG, &motor.fuel.amount, 1.0f, 0.0f, float(motor.fuel.capacity)},
        {"BOOST", FV_LONG, &jet.rpm, 1.0f, 0.0f, float(jet.maxrpm)},
        {"BOOST_LEFT", FV_LONG, &motor.reserve.amount, 1.0f, 0.0f, float(motor.reserve.capacity)},
        {"TURN", FV_BYTE, &car->input.steering, 1.0f, -127.0f, 127.0f},
        {"ACCEL", FV_UBYTE, &car->input.accelerator, 1.0f, 0.0f, 127.0f},
        {"BRAKE", FV_UBYTE, &car->input.brake, 1.0f, 0.0f, 127.0f},
        {"CLUTCH", FV_UBYTE, &car->input.clutch, 1.0f, 0.0f, 127.0f},
        // No source: for the objects that only keep their place in the world (ALIGN).
        {"WORLD", FV_NONE2, nullptr, 1.0f, 0.0f, 0.0f},
        {"FL_WHEEL_DAMAGE", FV_FLOAT, &damage[0], 1.0f, 0.0f, 1.0f},
        {"FR_WHEEL_DAMAGE", FV_FLOAT, &damage[1], 1.0f, 0.0f, 1.0f},
        {"BL_WHEEL_DAMAGE", FV_FLOAT, &damage[2], 1.0f, 0.0f, 1.0f},
        {"BR_WHEEL_DAMAGE", FV_FLOAT, &damage[3], 1.0f, 0.0f, 1.0f},
        {"FL_SUSP_DAMAGE", FV_FLOAT, &damage[4], 1.0f, 0.0f, 1.0f},
        {"FR_SUSP_DAMAGE", FV_FLOAT, &damage[5], 1.0f, 0.0f, 1.0f},
        {"BL_SUSP_DAMAGE", FV_FLOAT, &damage[6], 1.0f, 0.0f, 1.0f},
        {"BR_SUSP_DAMAGE", FV_FLOAT, &damage[7], 1.0f, 0.0f, 1.0f},
        {"CHASSIS_DAMAGE", FV_FLOAT, &damage[CAR_DAMAGE_CHASSIS], 1.0f, 0.0f, 1.0f},
        {"MOTOR_DAMAGE", FV_FLOAT, &damage[CAR_DAMAGE_ENGINE], 1.0f, 0.0f, 1.0f},
        {"GLOBAL_DAMAGE", FV_FLOAT, &damage[CAR_DAMAGE_GLOBAL], 1.0f, 0.0f, 4.0f},
        {"GLOBAL_DAMAGE_PERC", FV_FLOAT, &damage[CAR_DAMAGE_GLOBAL], 25.0f, 0.0f, 100.0f},
        {"DAMAGE_LIGHT", FV_LONG, &damagelight, 1.0f, 255.0f, 0.0f},
        {"ABS", FV_UBYTE, &car->aids[0], 1.0f, 0.0f, 1.0f},
        {"ASR", FV_UBYTE, &car->aids[1], 1.0f, 0.0f, 1.0f},
        {"ESP", FV_UBYTE, &car->aids[2], 1.0f, 0.0f, 1.0f},
        {"HLS", FV_UBYTE, &car->aids[3], 1.0f, 0.0f, 1.0f},
        {"AGB", FV_FLAGS, &car->gearbox.flags, 1.0f, 0.0f, float(GEARBOX_AUTOMATIC)},
    };
    const cCarDisplay &d = car->cardisplay;
    for (uint32_t i = 0; i < HUD_LISTS; i++) {
        t_scene *scene = i == 0 ? d.carscene : d.dashscene;
        T_FOLLOW_VAL_CONTEXT context;
        BindFollowVals(&context, scene, &lists[i], kListNames[i]);
        // Both lists receive the full table, even when no model or scene is there to be read
        // below.
        for (const T_HUD_VALUE &v : values) {
            AddFollowVal(&lists[i], v.name, v.type, v.source, v.minimum, v.maximum, v.scale);
        }
        if (i == 0 && d.model != nullptr) {
            t_Node *first = d.model->resource.children.head;
            // In the car's model just the child whose name matches is searched for followers; in
            // the dashboard's own scene every top-level object is read.
            if (auto *dash = reinterpret_cast<t_object *>(FindNodePartial(first, "DB_Dashboard"))) {
                ReadFollowVals(dash, &context);
            }
        } else if (i == 1 && scene != nullptr) {
            for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
                ReadFollowVals(reinterpret_cast<t_object *>(n), &context);
            }
        }
        UnbindFollowVals(&context);
    }

    // The old bank goes before the new one is opened. If the opening fails, resource is null and
    // the follow values stay bound.
    if (resource != nullptr) {
        RemoveResource(resource);
    }
    resource = OpenHudBank(script.text[0]);
    if (resource == nullptr) {
        myprintf(1, "Car HUD %s not found", script.text[0]);   // the log ends the line
    }
}

void cCarHud::WriteScript(t_Script *file) const
{
    script.Write(file, "HUD");
}

void cCarHud::SetSpeedGaugeUnit(uint32_t unit)
{
    // The factor is stored for lists built later and written into those that exist, so the unit
    // can change before or after the HUD line. The search goes on behind each hit, which covers
    // repeated SPEED nodes.
    speedscale = SpeedFactor(unit);
    for (t_List &list : lists) {
        for (t_Node *n = FindNode(list.head, "SPEED"); n != nullptr; n = FindNode(n->succ, "SPEED")) {
            reinterpret_cast<T_FOLLOW_VAL *>(n)->scale = speedscale;
        }
    }
}

void cCarHud::Flash(uint32_t index, float amount)
{
    // A new hit restarts the count at full length instead of adding to it, and amounts up to
    // 0.0001 cause no flash.
    if (index < HUD_FLASHES && amount > 0.0001f) {
        flashes[index] = HUD_FLASH_FRAMES;
    }
}

void cCarHud::ShowMessage(uint32_t number, float seconds)
{
    if (seconds > 0.0f) {
        // A running message gives way to the same or a higher number: while 2 shows, 1 is ignored,
        // 2 starts its time again and 3 takes over.
        if (messagetimer <= 0 || number >= message) {
            message = number;
            messagetimer = FramesOf(seconds);
        }
    } else if (messagetimer > 0 && number == message) {
        message = 0;
        messagetimer = 0;
        messageblink = 0;
    }
}

void cCarHud::Reset()
{
    // Only the running counters return to rest; the lists, the bank and the gauge unit outlast a
    // race reset.
    std::fill(std::begin(flashes), std::end(flashes), 0);
    blink = 0;
    overheat = damagelight = HUD_LIGHT_OFF;
    boosthint = 0;
    message = 0;
    messagetimer = 0;
    messageblink = 0;
}

void cCarHud::UpdateDisplay(cCar *car)
{
    const bool view = IsLocalHuman(car);
    ApplyFuncToList(&lists[0], UpdateFollowVal);
    if (view) {
        ApplyFuncToList(&lists[1], UpdateFollowVal);
    }
    // Flashes show in the lower half of the blink cycle, and after the follow values were updated,
    // so that the flash colour is the last one written.
    if (blink < 128) {
        ShowFlashes(&lists[0], car, flashes);
        if (view) {
            ShowFlashes(&lists[1], car, flashes);
        }
    }
    const bool showing = messagetimer > 0;
    if (car->driver.backwardstime > 1000) {
        // Asks again only once the message has lapsed or another is showing, so the timer isn't
        // restarted every frame. When the car turns round, the branch below withdraws it at once.
        if (!showing || message != HUD_MESSAGE_DRIVER) {
            ShowMessage(HUD_MESSAGE_DRIVER, 1.0f);
        }
    } else if (showing && message == HUD_MESSAGE_DRIVER) {
        ShowMessage(HUD_MESSAGE_DRIVER, 0.0f);
    }
    // Reads the timer afresh instead of using showing, because the lines above may just have
    // started or ended a message.
    if (boosthint > 1200 && messagetimer <= 0) {
        ShowMessage(HUD_MESSAGE_BOOST, 1.0f);
    }
}

void cCarHud::EndStep(cCar *car)
{
    const uint32_t flags = car->GameFlags();
    // During the countdown everything below stands still, the message timer included.
    if ((flags & GAME_COUNTDOWN) != 0) {
        return;
    }
    if ((flags & GAME_DAMAGE) != 0 && !car->IsFinished()) {
        const float global = car->mechanics.damage[CAR_DAMAGE_GLOBAL];
        // The step grows with the damage, so the light runs faster: 12 a frame at 3.0, 16 at 4.0.
        // At 12 it falls from 255 to 3 in 21 frames and starts again on the next.
        damagelight = global >= 3.0f ? FallLight(damagelight, SaturateInt(4.0 * double(global))) : HUD_LIGHT_OFF;
        if (car->jet.water > 373.0f) {
            // The light's flicker is the presentation stream's: the simulation never reads it.
            if (overheat == HUD_LIGHT_OFF && car->input.controltype < CONTROL_NONE && _GameCarBase.takeover <= 1 &&
                car->sound.warning != nullptr) {
                car->sound.warning->Play();
            }
            overheat = FallLight(overheat, 5 + GetRandom() % 5);
        } else {
            overheat = HUD_LIGHT_OFF;
        }
        // The mask wraps the count: 240 + 40 = 280 becomes 24.
        blink = (blink + 40) & 255;
        for (int32_t &f : flashes) {
            f = std::max(f - 1, 0);
        }
    }
    if (messagetimer > 0) {
        if (--messagetimer == 0) {
            message = 0;
            messageblink = 0;
        } else {
            messageblink = (messageblink + 10) & 255;
        }
    }
    const cMotor &jet = car->jet;
    const T_TRACK_INFO *point = car->driver.point;
    // The hint needs an idle jet, more than 100 km/h (about 27.8 m/s), at least 21% of the reserve
    // and a track point marked for boost. The point is tested for null before its flags are read.
    const bool hint = car->jetthrottlevalue < 0.01f && car->ForwardSpeed() * 3.6f > 100.0f &&
                      double(jet.reserve.amount) >= 0.21 * double(jet.reserve.capacity) && point != nullptr &&
                      (point->flags & TRACKF_USE_BOOST) != 0;
    // One frame without the conditions starts the count again, so UpdateDisplay's threshold asks
    // for an unbroken run of frames.
    boosthint = hint ? boosthint + 1 : 0;
}
