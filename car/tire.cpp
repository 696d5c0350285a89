// The tyre: its script, its coefficients and its step.
#include "car/tire.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include "car/internal.h"
#include "exec/files.h"
#include "exec/log.h"
#include "object/body.h"
#include "object/dynamics.h"

using namespace carint;

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;
// About -70 degrees; Lateral gives no force below it.
constexpr float kFlatCamber = -1.2217306f;       // rad: the wheel lies nearly flat
// Keeps the slip per newton in Longitudinal and the critical slip in Lateral finite, since both
// divide by the stiffness.
constexpr float kLeastStiffness = 100.0f;        // N

// A row ties a script keyword to a float of cTire by its offset, so one handler and one writer
// serve the whole table. A field of another type must not be listed, because both access it as a
// float.
struct T_TIRE_KEY {
    const char *keyword;
    size_t offset;                   // of the float in cTire
    bool divisor;                    // a value of 0 or less is refused
};

#define TIRE_KEY(k, field, div) {k, offsetof(cTire, field), div}
// In the order of the tyre's settings; the codes are the indices.
const T_TIRE_KEY kTireKeys[] = {
    TIRE_KEY("W", width, true),
    TIRE_KEY("H", sidewall, false),
    TIRE_KEY("RU", unloadedradius, true),
    TIRE_KEY("HS", hs, false),
    TIRE_KEY("P0", nominalpressure, true),
    TIRE_KEY("L0", contactlength, false),
    TIRE_KEY("TD0", td0, false),
    TIRE_KEY("TCP0", tcp0, false),
    TIRE_KEY("KT0", radialstiffness, false),
    TIRE_KEY("KKTV", radialspeedgain, false),
    TIRE_KEY("KKTCY", radialsidereduction, false),
    TIRE_KEY("UR", rolling, false),
    TIRE_KEY("UC0", grip, false),
    TIRE_KEY("PUC", gripexponent, false),
    TIRE_KEY("PTUC", ptuc, false),
    TIRE_KEY("V0", referencespeed, true),
    TIRE_KEY("FV0", gripload, true),
    TIRE_KEY("FV1", stiffnessload, true),
    TIRE_KEY("C0", stiffnesscoefficient, false),
    TIRE_KEY("KCCCS", camberfactor, false),
    TIRE_KEY("MAX_CAMBER", maxcamber, false),
    TIRE_KEY("ROLL_OFF", rolloff, false),
    TIRE_KEY("KCSP", pressuregain, false),
    TIRE_KEY("KCSG", kcsg, false),
    TIRE_KEY("KCSV", speedgain, false),
    TIRE_KEY("KCSFV", loadgain, false),
};
#undef TIRE_KEY
// Index of MAX_CAMBER in kTireKeys, counted from 0. A row inserted above it shifts the index, and
// the degree conversion would then hit another setting.
constexpr uint16_t kMaxCamberCode = 20;

constexpr uint32_t kTireKeyCount = sizeof(kTireKeys) / sizeof(kTireKeys[0]);

struct T_TIRE_TABLE {
    T_SCRIPT_COMMAND commands[kTireKeyCount + 1];
    T_TIRE_TABLE() : commands{}
    {
        for (uint32_t i = 0; i < kTireKeyCount; i++) {
            commands[i] = {kTireKeys[i].keyword, uint16_t(i), 1};
        }
        // The null keyword closes the list, hence the one extra element.
        commands[kTireKeyCount] = {nullptr, 0, 0};
    }
};
const T_TIRE_TABLE kTireTable;

void ReadTireCommand(uint32_t code, t_sList *params)
{
    t_sNode *cursor = params->head;
    if (cursor == nullptr || cursor->succ == nullptr || code >= kTireKeyCount) {
        return;
    }
    // The tyre is the pointer that cTire::ReadScript stored in user1; it is fetched before
    // GetFloatParam is given the cursor to move.
    auto *tire = reinterpret_cast<cTire *>(reinterpret_cast<T_SCRIPT_PARAM *>(cursor)->user1);
    const T_TIRE_KEY &key = kTireKeys[code];
    float value = GetFloatParam(&cursor);
    // NaN and infinity are refused for every key, 0 and negatives only for divisors: RU 0 is
    // refused, while H 0 is taken.
    if (!std::isfinite(value) || (key.divisor && !(value > 0.0f))) {
        myprintf(0, "Tire: %s %g refused: the value must be above 0; %g kept", key.keyword, double(value),
                 double(*reinterpret_cast<float *>(reinterpret_cast<char *>(tire) + key.offset)));
        return;
    }
    if (code == kMaxCamberCode) {
        value *= kDegrees;
    }
    *reinterpret_cast<float *>(reinterpret_cast<char *>(tire) + key.offset) = value;
}

// If low is above high the result is high, where std::clamp would be undefined.
float Clamp(float v, float low, float high)
{
    return std::min(std::max(v, low), high);
}

}  // namespace

bool cTire::ReadScript(const char *path)
{
    t_Script *script = OpenCarScript("Tire", path);
    if (script == nullptr) {
        return false;
    }
    script->user1 = reinterpret_cast<uintptr_t>(this);
    ::ReadScript(script, "Tire", kTireTable.commands, ReadTireCommand, 0);
    RemoveResource(&script->resource);
    // Coefficients divides by setuptemperature, so only an air temperature above 0 replaces the
    // earlier value.
    if (_Dynamics != nullptr && _Dynamics->air.temperature > 0.0f) {
        setuptemperature = _Dynamics->air.temperature;
    }
    // The step works on radius, pressure and temperature, which take up the new settings only
    // here.
    Reset();
    return true;
}

bool cTire::WriteScript(const char *path) const
{
    static const char kEmpty[] = "";
    const bool exists = path != nullptr && FileExists(path);
    // A new file starts as an empty text; an existing one keeps its other sections.
    t_Script *script = path == nullptr ? nullptr : LoadScript(path, 0, exists ? nullptr : kEmpty, 0);
    bool saved = false;
    if (script != nullptr && StartWriteScript(script, "Tire") != nullptr) {
        for (uint32_t i = 0; i < kTireKeyCount; i++) {
            float value = *reinterpret_cast<const float *>(reinterpret_cast<const char *>(this) + kTireKeys[i].offset);
            // Back to the script's degrees, the reverse of the conversion in ReadTireCommand.
            if (i == kMaxCamberCode) {
                value /= kDegrees;
            }
            if (T_SCRIPT_COMMAND_SAVE *line = AddScriptCommand(script, kTireKeys[i].keyword)) {
                WriteScriptFloat(line, value);
            }
        }
        saved = FinishWriteScript(script);
    }
    if (script != nullptr) {
        RemoveResource(&script->resource);
    }
    if (!saved) {
        myprintf(0, "Tire: can't write %s", path != nullptr ? path : "");
    }
    return saved;
}

void cTire::SetWidth(float w)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(w > 0.0f)) {
        myprintf(0, "SetWidth: a tyre width of %g refused; %g kept", double(w), double(width));
        return;
    }
    // The ratio needs the old width, so width is set afterwards. Going from 0.2 to 0.4 m
    // multiplies the coefficient by 2^0.3, about 1.23.
    stiffnesscoefficient *= std::pow(w / width, 0.3f);
    width = w;
}

void cTire::SetRadius(float r)
{
    if (!(r > 0.0f)) {
        myprintf(0, "SetRadius: a tyre radius of %g refused; %g kept", double(r), double(unloadedradius));
        return;
    }
    // From 0.3 to 0.36 m the scale is 1.2: the coefficient grows by about 1.095 and a contact
    // length of 0.15 m becomes 0.18 m. The rolling radius restarts without deflection.
    const float scale = r / unloadedradius;
    stiffnesscoefficient *= std::sqrt(scale);
    contactlength *= scale;
    unloadedradius = radius = r;
}

// Derives the running state from the settings, which stay as they are; the surface factors return
// to neutral.
void cTire::Reset()
{
    radius = unloadedradius;
    slipratio = 0.0f;
    temperature = setuptemperature;
    surface[0] = surface[1] = surface[2] = 1.0f;
    pressure = nominalpressure;
    tread = td0;
    contactpatch = tcp0;
}

T_TIRE_COEFFICIENTS cTire::Coefficients(float load, float speed) const
{
    T_TIRE_COEFFICIENTS c{};
    const float n = load / gripload;
    // Below a tenth of gripload a straight line replaces the power, which would be infinite at no
    // load with a negative exponent. Both forms give the same value at n = 0.1, so the grip does
    // not jump.
    c.mu = n >= 0.1f ? grip * std::pow(n, gripexponent) : grip * (std::pow(0.1f, gripexponent) + 0.1f - n);
    c.mu *= surface[1];
    // Each tenfold of the reference speed adds one speedgain; at or below it the factor stays 1,
    // which keeps the logarithm from going negative.
    const float speedfactor = speed > referencespeed ? 1.0f + speedgain * std::log10(speed / referencespeed) : 1.0f;
    // The pressure rises with absolute temperature: 2 bar set at 293.15 K and heated by 10% counts
    // as 2.2 bar, which adds 0.1 * pressuregain.
    const float pressureterm =
        1.0f + pressuregain * (pressure * temperature / setuptemperature - nominalpressure) / nominalpressure;
    // With the default settings this is 0.5 * 0.15² * 4.0e6 = 45000 N. The load ratio is capped at
    // 8 to bound the exponential.
    const float k = 0.5f * contactlength * contactlength * stiffnesscoefficient * pressureterm * speedfactor *
                    std::exp((1.0f - std::min(load / stiffnessload, 8.0f)) * loadgain) * surface[0];
    c.stiffness = std::max(k, kLeastStiffness);
    c.camberstiffness = camberfactor * c.stiffness;
    return c;
}

float cTire::Longitudinal(cBody *wheel, float load, float drive, float brake, float stiffness, float mu, float v)
{
    float &w = wheel->localangularvelocity.x;
    const float r = radius;
    const float inverse = wheel->invinertia[0];
    const float h = SubStepTime();
    const float b = brake + rolling * surface[2] * load;
    const float bsigned = w >= 0.0f ? b : -b;
    // Without load the road gives no force, and the slip per newton below would divide by zero;
    // the slip is taken from the spin instead.
    if (load <= 0.0f) {
        const float before = w;
        w += h * inverse * (drive - bsigned);
        if (bsigned > drive && (before == 0.0f || (before > 0.0f) != (w > 0.0f))) {
            w = 0.0f;
        }
        slipratio = Clamp(v != 0.0f ? -1.0f - w * r / v : 0.0f, -1.0f, TIRE_MAX_SLIP);
        return 0.0f;
    }
    // The road force that would balance drive and brake and so leave the spin unchanged.
    const float fn = (bsigned - drive) / r;
    const float g = mu * load;
    // Slip per newton: a stiffness of 45000 and a load of 4000 N give 1/18000, so 1800 N needs a
    // slip of 0.1.
    const float c = 1.0f / (0.0001f * stiffness * load);
    const float d = v < 0.0f ? -1.0f : 1.0f;
    // Free rolling means w = -v / r, so forward travel has a negative spin and a locked wheel a
    // slip of -1. At v = 0 the last slip stands in for the undefined ratio.
    const float s = v != 0.0f ? -1.0f - r * w / v : slipratio;
    const bool overloaded = std::fabs(fn) > g;
    // At low speed, or when the slip is settling within the grip, the balancing force is taken
    // directly and the spin is derived from its slip. Integrating here would divide by a small v.
    if (std::fabs(v) <= 0.5f || (!overloaded && s <= c * g && std::fabs(s) <= std::fabs(slipratio))) {
        const float fx = Clamp(fn, -g, g);
        slipratio = c * fx * d;
        w = -v * (1.0f + slipratio) / r;
        return fx;
    }
    const float f = Clamp(s * d / c, -g, g);
    const float before = w;
    // Only the part of the torque that the road does not balance changes the spin.
    w += (f - fn) * r * inverse * h;
    const bool slowing = (fn > f && before >= 0.0f) || (f > fn && before < 0.0f);
    if (slowing && std::fabs(bsigned) > std::fabs(drive) && (w == 0.0f || (w > 0.0f) != (before > 0.0f))) {
        w = 0.0f;
    }
    float slip = -1.0f - w * r / v;
    // A slip that changes sign within one step has overshot; the balancing slip replaces it so
    // that the force does not swing back and forth.
    if (!overloaded && slip * s <= 0.0f) {
        slip = fn * d * c;
    }
    slipratio = Clamp(slip, -1.0f, TIRE_MAX_SLIP);
    // The spin is rewritten from the clamped slip so that the two agree; a slip of -1 gives a spin
    // of 0.
    w = -v * (1.0f + slipratio) / r;
    return Clamp(d * slipratio / c, -g, g);
}

void cTire::Lateral(float load, float vlat, float vroll, float stiffness, float mu, float camberstiffness,
                    float camber, float *fy, float *mz) const
{
    *fy = *mz = 0.0f;
    // Both results are already 0 here. Going on with no load would make the critical slip 0 and
    // divide by it below.
    if (load == 0.0f || camber < kFlatCamber) {
        return;
    }
    // Slip along the roll takes away side grip: f is 0.2 at a slip of 1 and 0.4 at -1. Unclamped,
    // a slip of 4 would turn f negative.
    const float s = Clamp(slipratio, -1.0f, 1.0f);
    const float f = s >= 0.0f ? 1.0f - 0.8f * s : 1.0f + 0.6f * s;
    const float k = stiffness * f;
    const float g = mu * f * load;
    // A wheel that does not roll at all slides as if it rolled forward at the least speed.
    float v = vroll;
    if (v == 0.0f) {
        v = 0.5f;
    } else if (std::fabs(v) < 0.5f) {
        v = v > 0.0f ? 0.5f : -0.5f;
    }
    const float t = -vlat / v;
    const float size = std::fabs(t);
    const bool forward = vroll >= 0.0f;
    // t changes sign with the rolling direction, so q is swapped in reverse to keep the side force
    // against the lateral motion.
    const float q = forward ? (t >= 0.0f ? 1.0f : -1.0f) : (t >= 0.0f ? -1.0f : 1.0f);
    // Up to this slip the force is linear, beyond it the force bends towards g. With k = 45000 and
    // g = 4000 it is about 0.044; both branches give g / 2 there, before the camber thrust.
    const float critical = g / (2.0f * k);
    // The camber thrust fades with side slip, to 0.8 at the critical slip, and never below
    // rolloff.
    const float thrust =
        std::max(rolloff, 1.0f - 0.2f * size / critical) * camberstiffness * Clamp(-camber, -maxcamber, maxcamber);
    const float l = contactlength;
    if (size <= critical) {
        *fy = q * k * size + thrust;
        *mz = (40.0f / 6.0f) * q * k * size * l;
        return;
    }
    *fy = q * g * (1.0f - g / (4.0f * k * size)) + thrust;
    *mz = 40.0f * q * (l * g * g * (1.0f / (8.0f * k * size) - g / (24.0f * k * k * size * size)) + l * thrust / 6.0f);
}

// Longitudinal runs before Lateral, which reads the slip it leaves. The radius is updated last, so
// this step's forces use the deflection of the step before.
void cTire::Step(cBody *wheel, float load, float drive, float brake, const T_WHEEL_CONTACT *contact)
{
    const float n = std::max(load, 0.0f);
    const fvector &v = contact->velocity;
    const fvector &normal = contact->normal;
    const T_TIRE_COEFFICIENTS c = Coefficients(n, std::fabs(v.y));
    const fvector axle = FMatRow(wheel->matrix, 0);
    fvector roll = FVectorCrossed(normal, axle);
    float fx = 0.0f, fy = 0.0f, mz = 0.0f;
    normalspeed = FVectorDot(v, normal);
    // An axle along the ground normal leaves no rolling direction; the forces then stay 0, while
    // deflection and heat are still updated.
    if (FVectorNormal(&roll, &roll) > 0.0f) {
        const fvector lateral = FVectorCrossed(roll, normal);
        rollingspeed = FVectorDot(v, roll);
        lateralspeed = FVectorDot(v, lateral);
        // Rounding can push the product just past 1, where asin would return NaN.
        const float camber = std::asin(Clamp(FVectorDot(normal, axle), -1.0f, 1.0f));
        camberdegrees = SaturateInt(camber / kDegrees);
        fx = Longitudinal(wheel, n, drive, brake, c.stiffness, c.mu, rollingspeed);
        Lateral(n, lateralspeed, rollingspeed, c.stiffness, c.mu, c.camberstiffness, camber, &fy, &mz);
        const float limit = c.mu * n;
        const float total = std::sqrt(fx * fx + fy * fy);
        // The friction circle: 3000 N along and 4000 N across make 5000 N, so a limit of 4000 N
        // cuts them to 2400 and 3200 N. The moment mz is not scaled.
        if (total > limit && total > 0.0f) {
            fx *= limit / total;
            fy *= limit / total;
        }
        const fvector force =
            FVectorAdd(FVectorAdd(FVectorScale(roll, fx), FVectorScale(lateral, fy)), FVectorScale(normal, n));
        wheel->force = FVectorAdd(wheel->force, force);
        wheel->torque.z += mz;
    }
    display[0] = SaturateInt(fx);
    display[1] = SaturateInt(fy);
    float k = radialstiffness * (1.0f + radialspeedgain * std::fabs(v.y));
    if (n > 0.0f) {
        k *= 1.0f - radialsidereduction * fy / n;
    }
    // 4000 N on 200000 N/m deflects 0.02 m. A stiffness of 0 or less counts as a fully pressed
    // sidewall.
    const float deflection = k > 0.0f ? Clamp(n / k, 0.0f, sidewall) : sidewall;
    radius = unloadedradius - deflection;
    if (_Dynamics != nullptr) {
        const cGas &air = _Dynamics->air;
        // Both terms are per call, not per second: 5000 N of summed force adds 0.0005 K each step.
        temperature += (air.temperature - temperature) * air.heatexchange * 0.001f +
                       (std::fabs(fx) + std::fabs(fy)) * 1e-7f;
    }
}
