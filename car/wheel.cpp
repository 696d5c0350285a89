// The wheel: its object, its rim script, its torques and its contact step.
#include "car/wheel.h"

#include <algorithm>
#include <cmath>
#include "car/internal.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/time.h"
#include "object/body.h"
#include "object/geom.h"

using namespace carint;

namespace {

constexpr uint32_t kSurfaceRubber = 16;

enum : uint16_t { RIM_W, RIM_R, RIM_MASS };

const T_SCRIPT_COMMAND kRimCommands[] = {
    {"W", RIM_W, 1},
    {"R", RIM_R, 1},
    {"MASS", RIM_MASS, 1},
    {nullptr, 0, 0},
};

// Where a tunable points once its wheel is gone.
float gRetiredSlip = 0.0f;

// Called by ReadScript for each [Rim] command. A refused value is logged and leaves the wheel as
// it was.
void ReadRimCommand(uint32_t code, t_sList *params)
{
    t_sNode *cursor = params->head;
    // A head without a successor ends the list, so there is no parameter to read.
    if (cursor == nullptr || cursor->succ == nullptr) {
        return;
    }
    // RegisterScriptCommands stored a cObject pointer, so the way back goes through cObject before
    // the cast down to cWheel.
    auto *object = reinterpret_cast<cObject *>(reinterpret_cast<T_SCRIPT_PARAM *>(cursor)->user1);
    auto *wheel = static_cast<cWheel *>(object);
    const float value = GetFloatParam(&cursor);
    // The negated comparison refuses NaN as well as zero and negatives; infinity is left to
    // isfinite.
    if (!(value > 0.0f) || !std::isfinite(value)) {
        myprintf(0, "Rim: %s %g refused: the value must be above 0", GetScriptCommandName(code, kRimCommands),
                 double(value));
        return;
    }
    switch (code) {
    case RIM_W:
        wheel->SetWidth(value);
        break;
    case RIM_R:
        wheel->SetRadius(value);
        break;
    case RIM_MASS:
        wheel->body->SetMass(value);
        break;
    default:
        break;
    }
}

}  // namespace

cWheel::cWheel() : cObject("Wheel", new cBody, new cGeomCylinder, nullptr, nullptr)
{
    geometry->SetSurface(kSurfaceRubber);
    geometry->SetRadius(radius);
    static_cast<cGeomCylinder *>(geometry)->height = 0.5f * width;
}

cWheel::~cWheel()
{
    if (published != nullptr && _ExecBase.userdata.head != nullptr) {
        // The diagnostics keep the entry: it must not point into a freed car.
        T_USERDATA_OBJECT *entry = reinterpret_cast<T_USERDATA_OBJECT *>(FindNode(_ExecBase.userdata.head, published));
        // The entry is redirected only while it still points at this wheel, so one that has since
        // been given another value under the same name is left alone.
        if (entry != nullptr && entry->value == &tire.slipratio) {
            AddUserDataFloatObject(&gRetiredSlip, published, entry->flow, entry->fhigh);
        }
    }
}

// Clears the motion and torques but keeps width, radius and the last contact. The brake torque is
// 0 until the next SetTorques adds the base resistance again.
void cWheel::Reset()
{
    cObject::Reset();
    tire.Reset();
    rollingangle = 0.0f;
    rollingspeed = 0.0f;
    drivetorque = braketorque = 0.0f;
    baseresistance = WHEEL_BASE_RESISTANCE;
}

void cWheel::RegisterScriptCommands(t_Script *script)
{
    const uintptr_t user = script->user1;
    // ReadRimCommand finds its wheel through user1. The earlier value goes back after reading, so
    // the script's other users see their own.
    script->user1 = reinterpret_cast<uintptr_t>(static_cast<cObject *>(this));
    ReadScript(script, "Rim", kRimCommands, ReadRimCommand, 0);
    script->user1 = user;
}

bool cWheel::ReadRimScript(const char *path)
{
    t_Script *script = OpenCarScript("Rim", path);
    if (script == nullptr) {
        return false;
    }
    RegisterScriptCommands(script);
    RemoveResource(&script->resource);
    return true;
}

// The radius lives here, in the tyre and in the geometry, so all three change together or, on
// refusal, none.
void cWheel::SetRadius(float r)
{
    if (!(r > 0.0f)) {
        myprintf(0, "SetRadius: a wheel radius of %g refused; %g kept", double(r), double(radius));
        return;
    }
    radius = r;
    tire.SetRadius(r);
    geometry->SetRadius(r);
}

void cWheel::SetWidth(float w)
{
    if (!(w > 0.0f)) {
        myprintf(0, "SetWidth: a wheel width of %g refused; %g kept", double(w), double(width));
        return;
    }
    width = w;
    tire.SetWidth(w);
    static_cast<cGeomCylinder *>(geometry)->height = 0.5f * w;
}

// The base resistance acts even with the brake released: with the 10 N·m set at reset, a brake of
// 50 gives 60 and a brake of 0 gives 10.
void cWheel::SetTorques(float drive, float brake)
{
    drivetorque = drive;
    braketorque = brake + baseresistance;
}

// The tyre steps first with the torques from SetTorques; its result is then limited, and the angle
// advances with the limited spin. The angular limits must not be negative, or std::clamp gets a
// reversed range.
void cWheel::ContactStep(const T_WHEEL_CONTACT *ground, float load)
{
    contact = *ground;
    tire.Step(body, load, drivetorque, braketorque, ground);
    rollingspeed = tire.rollingspeed;
    fvector &w = body->localangularvelocity;
    const fvector &limit = body->angularlimit;
    w.x = std::clamp(w.x, -limit.x, limit.x);
    w.y = std::clamp(w.y, -limit.y, limit.y);
    w.z = std::clamp(w.z, -limit.z, limit.z);
    // fmod keeps the sign, so a wheel rolling backwards has an angle between minus one turn and 0.
    rollingangle = std::fmod(rollingangle + SubStepTime() * w.x, WHEEL_TURN);
}

void cWheel::PublishSlip(const char *name)
{
    // Only the pointer is kept, and the destructor looks the entry up by it, so the name must
    // outlive the wheel.
    published = name;
    AddUserDataFloatObject(&tire.slipratio, name, -100.0f, 800.0f);
}
