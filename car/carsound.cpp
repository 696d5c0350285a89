// The car sound member: the SOUND command, the reset, the per-frame engine and surface
// updates and the release.
#include "car/carsound.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include "car/cardisplay.h"
#include "car/carobject.h"
#include "car/internal.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/script.h"
#include "exec/strings.h"
#include "geodex/numbers.h"
#include "object/contact.h"
#include "sound/sound.h"
#include "vision/colltri.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/surface.h"

using carint::SaturateInt;

T_GAME_SOUND_BASE _GameSoundBase = {1.0f, nullptr, nullptr, nullptr, 1};

namespace {

constexpr uint32_t kSurfaceRubber = 16;
constexpr uint16_t kSampleFlags = SND_RAM_AT_LOCK | SND_FREE_PCM | SND_RAM_FREE_AT_UNLOCK | RF_LOCKONADD | RF_SHARE;
// Folder and name are each shorter than CARSOUND_NAME once checked, so both and the terminator
// fit.
constexpr uint32_t kPathSize = 2 * CARSOUND_NAME + 2;

typedef T_RESOURCE *(*t_AppOpen)(APPLICATION_STATE *, t_List *, const char *, uint16_t, uint32_t);

// Null passes through, so a failed open or create ends up as a null sound that callers test for.
cSound *SoundOfResource(T_RESOURCE *r)
{
    return r != nullptr ? static_cast<cSound *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object) : nullptr;
}

T_RESOURCE *ResourceOf(cSound *sound)
{
    return sound != nullptr ? &sound->owner->resource : nullptr;
}

// A sound is released through the resource that owns it and is not deleted directly.
void Remove(cSound *sound)
{
    if (sound != nullptr) {
        RemoveResource(ResourceOf(sound));
    }
}

bool Playing(cSound *sound)
{
    return sound != nullptr && sound->IsPlaying();
}

// Slot operations that leave an empty slot silent.
void PlaySlot(T_SOUND_GROUP *group, uint32_t slot)
{
    if (group->slots[slot].sound != nullptr) {
        PlayGroupSound(group, slot);
    }
}

void StopSlotIfPlaying(T_SOUND_GROUP *group, uint32_t slot)
{
    if (Playing(group->slots[slot].sound)) {
        StopGroupSound(group, slot);
    }
}

// A member of a bank taking over the parameters of the sound now in the slot.
void ExchangeSlot(T_SOUND_GROUP *group, uint32_t slot, cSound *member)
{
    cSound *now = group->slots[slot].sound;
    // Pitch, gain, send gain and priority carry over, so changing the sample does not jump in
    // loudness or pitch. A member already in the slot has nothing to copy.
    if (now != nullptr && now != member) {
        member->SetPriority(now->priority);
        member->SetPitch(now->pitch);
        member->SetGain(now->gain);
        member->SetSendGain(now->sendgain);
    }
    SetGroupSound(group, member, slot, false, false);
}

float Clamp(float v, float low, float high)
{
    return std::min(std::max(v, low), high);
}

// The body's matrix comes first and the display's is the substitute. Reset hands this address to
// the sound group, which keeps reading through it, so it is a live pointer and not a snapshot.
const FMATRIX *CarMatrix(cCar *car)
{
    if (car->body != nullptr) {
        return &car->body->matrix;
    }
    return car->display != nullptr ? &car->display->absolute : nullptr;
}

}  // namespace

// ---- names ----

bool IsSafeSampleName(const char *name, bool folder)
{
    if (name == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    // An empty text is accepted for a folder, meaning the samples folder itself, but not for a
    // sample.
    if (length == 0) {
        return folder;
    }
    if (length >= CARSOUND_NAME) {
        return false;
    }
    // Counts the characters since the last separator, which is how a doubled or leading separator
    // is noticed.
    size_t component = 0;
    for (size_t i = 0; i < length; i++) {
        const char c = name[i];
        if (c == '\\') {
            if (component == 0) {
                return false;   // a leading separator or an empty component
            }
            component = 0;
            continue;
        }
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
        component++;
    }
    // The text may end in a separator only if it is a folder: "Cars\" passes as a folder and fails
    // as a name.
    return component > 0 || folder;
}

// ---- reading and writing ----

namespace {

// Collects the parameter texts and passes them on in one call. The sound object travels in user2
// of the parameters, so a command without parameters finds no object and changes nothing.
void ReadSoundParams(uint32_t, t_sList *params)
{
    t_sNode *cursor = params->head;
    const char *texts[CARSOUND_PARAMS]{};
    uint32_t count = 0;
    cCarSound *self = nullptr;
    for (; cursor != nullptr && cursor->succ != nullptr && count < CARSOUND_PARAMS; cursor = cursor->succ) {
        auto *p = reinterpret_cast<T_SCRIPT_PARAM *>(cursor);
        self = reinterpret_cast<cCarSound *>(p->user2);
        texts[count++] = p->text.text != nullptr ? p->text.text : "";
    }
    if (self != nullptr) {
        self->ReadSoundCommand(self->owner, texts, count);
    }
}

uint32_t ULong(const char *const *params, uint32_t count, uint32_t index)
{
    if (index >= count) {
        return 0;
    }
    const double v = std::strtod(params[index], nullptr);
    // Converting a double outside the range of uint32_t is undefined, so the value is limited
    // first. "-3" and a NaN give 0, "5000000000" gives 4294967295 and "12.7" gives 12.
    return v <= 0.0 || !(v == v) ? 0u : v >= 4294967295.0 ? 0xffffffffu : uint32_t(v);
}

float Float(const char *const *params, uint32_t count, uint32_t index)
{
    const float v = index < count ? float(std::atof(params[index])) : 0.0f;
    // Text such as "inf" or "nan" is a number to atof, and must not reach a gain or a pitch.
    return std::isfinite(v) ? v : 0.0f;
}

void CopyName(char *out, const char *const *params, uint32_t count, uint32_t index)
{
    std::snprintf(out, CARSOUND_NAME, "%s", index < count ? params[index] : "");
}

}  // namespace

void cCarSound::ReadScript(t_Script *script)
{
    // The car stores itself in user1 as a cObject, so the pointer is read as that type and then
    // cast down. An owner that is already known is kept.
    if (owner == nullptr) {
        owner = dynamic_cast<cCar *>(reinterpret_cast<cObject *>(script->user1));
    }
    // user2 is put back afterwards, so a value the caller had there survives this command.
    const uintptr_t kept = script->user2;
    script->user2 = reinterpret_cast<uintptr_t>(this);
    ReadScriptSingleCommand(script, "Handlers", "SOUND", ReadSoundParams, CARSOUND_PARAMS);
    script->user2 = kept;
}

// Through the application open hook with the game's state when it is installed.
static cSound *OpenSample(const char *folder, const char *name)
{
    if (!IsSafeSampleName(folder, true) || !IsSafeSampleName(name, false)) {
        myprintf(0, "cCarSound: sample %s%s refused: not a name below the samples folder", folder, name);
        return nullptr;
    }
    char path[kPathSize];
    std::snprintf(path, sizeof(path), "%s%s", folder, name);
    // The hook is used when both it and the game state exist. Otherwise the sample is opened
    // directly with the same list, path and flags.
    auto open = reinterpret_cast<t_AppOpen>(_ExecBase.apphooks[APPHOOK_OPEN]);
    T_RESOURCE *r = open != nullptr && _GameDisplayBase.app != nullptr
                        ? open(_GameDisplayBase.app, &_SoundManager.snds, path, kSampleFlags, 0)
                        : OpenResource(&_SoundManager.snds, path, kSampleFlags, 0);
    return SoundOfResource(r);
}

void cCarSound::ReadSoundCommand(cCar *car, const char *const *params, uint32_t count)
{
    // One SOUND command counts per object. A second one would create the group, the banks and the
    // samples again over the pointers held here.
    if (read) {
        return;
    }
    read = true;
    pitchscale = ULong(params, count, 0);
    jittershift = ULong(params, count, 1);
    owner = car;
    layercount = ULong(params, count, 2);
    for (uint32_t i = 0; i < CARSOUND_LAYERS; i++) {
        // Layer i takes parameters 3 + 4i to 6 + 4i, so layer 0 reads 3 to 6 and layer 1 reads 7
        // to 10. Missing parameters read as 0 or as empty names.
        layers[i].pitch = Float(params, count, 3 + 4 * i);
        layers[i].gain = Float(params, count, 4 + 4 * i);
        // Limited to the largest signed value, since a bigger one would turn negative in the cast.
        layers[i].lowrpm = int32_t(std::min(ULong(params, count, 5 + 4 * i), 0x7fffffffu));
        layers[i].highrpm = int32_t(std::min(ULong(params, count, 6 + 4 * i), 0x7fffffffu));
    }
    CopyName(names[CARNAME_FOLDER], params, count, 19);
    CopyName(names[CARNAME_BASE], params, count, 20);
    CopyName(names[CARNAME_JET], params, count, 21);
    CopyName(names[CARNAME_STARTER], params, count, 22);
    CopyName(names[CARNAME_FIFTH], params, count, 23);
    CopyName(names[CARNAME_WARNING], params, count, 24);
    auto *g = reinterpret_cast<T_SOUND_RESOURCE *>(CreateResource(
        &_SoundManager.groups, "Car", reinterpret_cast<void *>(uintptr_t(CARSOUND_SLOTS)), 0));
    // Without a group no sample is opened and Update returns at once. The parameters are already
    // stored, so WriteScript can still save them.
    if (g == nullptr) {
        myprintf(0, "cCarSound::ReadSoundCommand: no sound group");
        return;
    }
    group = static_cast<T_SOUND_GROUP *>(g->object);
    group->callback = CarSoundGroupCallback;
    mix = static_cast<cSoundBank *>(SoundOfResource(CreateResource(&_SoundManager.banks, "Motor_mix", nullptr, 0)));
    bank = static_cast<cSoundBank *>(SoundOfResource(CreateResource(&_SoundManager.banks, "Motor_bank", nullptr, 0)));
    char folder[CARSOUND_NAME + 1];
    std::snprintf(folder, sizeof(folder), "%s", names[CARNAME_FOLDER]);
    // An empty folder must stay empty, because a lone separator would be refused as a leading one.
    if (folder[0] != 0) {
        AddBackSlashToPath(folder);
    }
    const float v = _GameSoundBase.wavevolume;
    if (bank != nullptr && mix != nullptr) {
        for (uint32_t i = 0; i < layercount && i < CARSOUND_LAYERS; i++) {
            char layer[CARSOUND_NAME + 3];
            // Layer files are numbered from 1, so a base name of "V8" opens "V8_1" and "V8_2".
            std::snprintf(layer, sizeof(layer), "%s_%u", names[CARNAME_BASE], i + 1);
            if (cSound *s = OpenSample(folder, layer)) {
                s->SetLoop(true);
                bank->AddSound(s);
            }
        }
        bank->SetPriority(202);
        bank->SetRolloffFactor(2.0f);
        // The mix plays the bank's first two members, which the bank keeps owning. Release depends
        // on this when it orders its steps.
        mix->AddSound(bank->Member(0));
        mix->AddSound(bank->Member(1));
        SetGroupSound(group, mix, CARSLOT_MIX, true, false);
    }
    // One looped sample that stands in for the layered mix when the car is far away. It uses the
    // pitch and gain of layer 1, here and in UpdateEngine.
    if ((base = OpenSample(folder, names[CARNAME_BASE])) != nullptr) {
        base->SetLoop(true);
        base->SetPitch(layers[1].pitch / 4096.0f);
        base->SetRolloffFactor(2.0f);
        SetGroupSound(group, base, CARSLOT_BASE, true, false);
    }
    if ((jetsample = OpenSample(folder, names[CARNAME_JET])) != nullptr) {
        jetsample->SetLoop(true);
        // The car drives towards negative y, so this direction points out of its rear.
        jetsample->SetDirection3f(0.0f, 1.0f, 0.0f);
        jetsample->SetConeInnerAngle(1.0472f);
        jetsample->SetConeOuterAngle(2.0944f);
        jetsample->SetConeOuterGain(0.8f);
        jetsample->SetConeOuterGainHF(0.4f);
        jetsample->SetRolloffFactor(2.0f);
        SetGroupSound(group, jetsample, CARSLOT_JET, true, false);
    }
    if ((starter = OpenSample(folder, names[CARNAME_STARTER])) != nullptr) {
        starter->SetLoop(false);
        starter->SetRolloffFactor(2.0f);
        starter->SetGain(v);
        SetGroupSound(group, starter, CARSLOT_STARTER, true, false);
    }
    if ((fifth = OpenSample(folder, names[CARNAME_FIFTH])) != nullptr) {
        fifth->SetLoop(true);
        fifth->SetRolloffFactor(2.0f);
        SetGroupSound(group, fifth, CARSLOT_FIFTH, true, false);
    }
    struct Copy {
        T_RESOURCE *from;
        cSoundBank **to;
        cSound **sample;
        uint32_t slot;
    };
    // Each car duplicates the shared banks, so that one car's gains and pitches do not change
    // another's. The slot starts with member 0, and UpdateSurfaces exchanges it later.
    const Copy copies[] = {
        {_GameSoundBase.slip, &slipbank, &slipsample, CARSLOT_SLIP},
        {_GameSoundBase.hit, &impactbank, &impactsample, CARSLOT_IMPACT},
        {_GameSoundBase.roll, &rollbank, &rollsample, CARSLOT_ROLL},
    };
    for (const Copy &c : copies) {
        if (c.from == nullptr) {
            continue;
        }
        *c.to = static_cast<cSoundBank *>(
            SoundOfResource(DuplicateResource(&_SoundManager.banks, c.from, c.from->flags, 0)));
        if (*c.to != nullptr && (*c.sample = (*c.to)->Member(0)) != nullptr) {
            (*c.sample)->SetRolloffFactor(2.0f);
            SetGroupSound(group, *c.sample, c.slot, true, false);
        }
    }
    // The warning is held outside the group's slots, so it needs its own gain here and its own
    // release.
    if ((warning = OpenSample(folder, names[CARNAME_WARNING])) != nullptr) {
        warning->SetGain(v * 0.8f);
    }
}

void cCarSound::WriteScript(t_Script *script) const
{
    if (!read) {
        return;
    }
    T_SCRIPT_COMMAND_SAVE *c = AddScriptCommand(script, "SOUND");
    if (c == nullptr) {
        return;
    }
    WriteScriptULong(c, pitchscale);
    WriteScriptULong(c, jittershift);
    WriteScriptULong(c, layercount);
    // A layer without a member in the bank is written with pitch 0, while its gain and its rpm
    // limits are kept.
    const uint32_t members = bank != nullptr ? CountListEntries(&bank->members) : 0;
    for (uint32_t i = 0; i < CARSOUND_LAYERS; i++) {
        WriteScriptFloat(c, i < members ? layers[i].pitch : 0.0f);
        WriteScriptFloat(c, layers[i].gain);
        WriteScriptULong(c, uint32_t(layers[i].lowrpm));
        WriteScriptULong(c, uint32_t(layers[i].highrpm));
    }
    for (uint32_t i = 0; i < CARSOUND_NAMES; i++) {
        WriteScriptData(c, names[i]);
    }
}

// ---- reset and release ----

void cCarSound::Reset(cCar *car)
{
    load = 0;
    jetlevel = 0;
    if (car != nullptr) {
        owner = car;
    }
    if (group != nullptr && owner != nullptr) {
        // The group gets the matrix's address, and CarSoundGroupCallback copies the matrix from
        // there.
        SetGroupUserData(group, reinterpret_cast<uintptr_t>(CarMatrix(owner)));
    }
    struct Priority {
        cSound *sound;
        uint8_t local;
        uint8_t other;
    };
    // The first number is for the car whose input entity is 1 and the second for the others. For
    // other cars the tyre, impact, roll and warning sounds drop to 0, while the engine and jet
    // sounds stay above 200.
    const Priority priorities[] = {
        {mix, 255, 206},        {jetsample, 254, 205},    {base, 253, 204}, {slipsample, 252, 0},
        {impactsample, 251, 0}, {rollsample, 250, 0},     {warning, 249, 0}, {bank, 255, 206},
    };
    const bool local = owner != nullptr && owner->input.entity == 1;
    for (const Priority &p : priorities) {
        if (p.sound != nullptr) {
            p.sound->SetPriority(local ? p.local : p.other);
        }
    }
    if (local) {
        // The engine and jet loops of this car start silent, and UpdateEngine raises them from
        // there.
        for (cSound *s : {static_cast<cSound *>(mix), base, jetsample}) {
            if (s != nullptr) {
                s->SetGain(0.0f);
            }
        }
    }
    skid = 0;
    impact = 0;
    largestslip = 0;
    if (owner != nullptr) {
        // These slip values live in the mechanics, but UpdateSurfaces would turn old ones into a
        // skid right after the reset.
        std::fill(std::begin(owner->mechanics.slipvalue), std::end(owner->mechanics.slipvalue), 0);
    }
    slipindex = 0;
    distance = 0.0f;
}

void cCarSound::Release()
{
    // The pointers are cleared at the end, so a second call returns here.
    if (bank == nullptr) {
        return;
    }
    // The mix borrows the bank's members: it lets them go before the bank closes them.
    if (mix != nullptr) {
        mix->RemoveAllSounds();
    }
    // The group goes before the sounds that sit in its slots.
    if (group != nullptr) {
        RemoveResource(&group->owner->resource);
    }
    for (cSound *s : {warning, starter, fifth}) {
        Remove(s);
    }
    // Removing these banks also covers the slip, impact and roll samples, which are their members.
    // The sample pointers are therefore cleared below and not removed one by one.
    for (cSoundBank *b : {rollbank, impactbank, slipbank}) {
        Remove(b);
    }
    Remove(jetsample);
    Remove(bank);
    Remove(mix);
    Remove(base);
    group = nullptr;
    starter = jetsample = base = fifth = warning = impactsample = rollsample = slipsample = nullptr;
    mix = bank = rollbank = slipbank = impactbank = nullptr;
}

// ---- the update ----

int32_t cCarSound::CrossfadeWeight(int32_t rpm) const
{
    // The fade runs from layer 1's low limit to layer 0's high limit. With 3000 and 4000, 3250 rpm
    // gives 750 * 16383 / 1000 = 12287, 3000 or less gives 16383 and 4000 or more gives 0. The
    // 64-bit type keeps the product from overflowing.
    const int64_t span = int64_t(layers[0].highrpm) - layers[1].lowrpm;
    // With fewer than two voices there is nothing to fade, and an empty span would divide by zero.
    if (mix == nullptr || mix->voices < 2 || span == 0) {
        return 16383;
    }
    const int64_t w = (int64_t(layers[0].highrpm) - rpm) * 16383 / span;
    return int32_t(std::clamp<int64_t>(w, 0, 16383));
}

void cCarSound::Update(cCar *car)
{
    // Does nothing without a group or a listener, in a world flagged DYNAMICS_RACE, or when a
    // frame runs more than one step. Sounds that are playing are then left as they are.
    if (group == nullptr || (_Dynamics != nullptr && (_Dynamics->flags & DYNAMICS_RACE) != 0) ||
        _GameSoundBase.stepsperframe > 1 || _SoundManager.listener == nullptr) {
        return;
    }
    const FMATRIX *m = CarMatrix(car);
    const fvector *ear = GetListenerPosition(_SoundManager.listener);
    // Without a matrix or a listener position the last distance stays in use.
    if (m != nullptr && ear != nullptr) {
        const float dx = m->m[12] - ear->x;
        const float dy = m->m[13] - ear->y;
        const float dz = m->m[14] - ear->z;
        distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    UpdateEngine(car);
    UpdateSurfaces(car);
}

// Computes gains and pitches first and then decides which slots play. Levels are integers in which
// 16384 stands for 1.0, so 16383 is the ceiling.
void cCarSound::UpdateEngine(cCar *car)
{
    const float v = _GameSoundBase.wavevolume;
    if (warning != nullptr) {
        warning->SetGain(v * 0.8f);
    }
    const cMotor &engine = car->motor;
    if (engine.state == MOTOR_RUNNING) {
        const int32_t w = CrossfadeWeight(engine.rpm);
        const float g1 = layers[0].gain * float(w) / 16384.0f;
        const float g2 = layers[1].gain * float(16383 - w) / 16384.0f;
        if (engine.cutcounter != 0) {
            // While the cut lasts the load loses a quarter per update: 8000 becomes 6000, then
            // 4500.
            load -= load >> 2;
        } else {
            // In reverse the brake pedal drives the car, so it supplies the load.
            const int32_t t = car->gearbox.IsReversing() ? car->input.brake : car->input.accelerator;
            // Moves a quarter of the way to 256 times the pedal. A pedal of 64 aims at 16384, so
            // from rest the first update gives 4096. Higher pedal values pass the ceiling and are
            // cut below.
            load += (t * 256 - load) >> 2;
        }
        load = std::min(load, 16383);
        // A light load takes away high frequencies, down to a factor of 0.4, so a closed throttle
        // sounds duller than an open one.
        const float hf = Clamp(float(load) / 16384.0f, 0.4f, 1.0f);
        // A larger shift means less jitter. It is limited to 31 because shifting a 32-bit value by
        // its full width is undefined.
        const int32_t j = GetRandom() >> std::min(jittershift, 31u);
        // With a pitchscale of 1024 the shift cancels the scale: 4000 rpm stays 4000 and gives a
        // pitch of 4000 / 4096 = 0.98 before the layer's own factor.
        const uint32_t q = (uint32_t(engine.rpm + j) * pitchscale) >> 10;
        const float p = float(q) / 4096.0f;
        const float pitches[2] = {p * layers[0].pitch, p * layers[1].pitch};
        // An engine without load keeps a good part of its level: load 0 gives 3200 / 16384 = 0.20,
        // and full load gives 6476 / 16384 = 0.40, both times the volume.
        const float k = float(std::min(SaturateInt((double(load) + 16000.0) * 0.2), 16383)) * v / 16384.0f;
        const float gains[2] = {k * g1, k * g2};
        if (mix != nullptr) {
            mix->SetDirectGainHF(hf);
            mix->SetMemberPitches(pitches, 2);
            mix->SetMemberGains(gains, 2);
        }
        if (base != nullptr) {
            base->SetDirectGainHF(hf);
            base->SetPitch(pitches[1]);
            base->SetGain(gains[1]);
        }
    }
    const cMotor &jet = car->jet;
    if (jet.state == MOTOR_STARTING || jet.state == MOTOR_RUNNING) {
        // A throttle of 255 gives 255 * 32 = 8160 at boost level 0 and twice that, 16320, at level
        // 1.
        const int32_t t = SaturateInt(double(car->jetthrottle) * (double(jet.boostlevel) + 1.0)) << 5;
        if (jet.cutcounter > 0) {
            // The jet swells slowly and fades faster: it rises by 1/32 of the gap per update and
            // falls by 1/8. A cut lowers it by 1/32 of its level.
            jetlevel -= jetlevel >> 5;
        } else if (t > jetlevel) {
            jetlevel += (t - jetlevel) >> 5;
        } else {
            jetlevel += (t - jetlevel) >> 3;
        }
        jetlevel = std::min(jetlevel, 16383);
        if (jetsample != nullptr) {
            // The jet plays at pitch 0.5 at 0 rpm and reaches 1.0 at 8192 rpm.
            jetsample->SetPitch(float((jet.rpm >> 2) + 2048) / 4096.0f);
            jetsample->SetGain(std::min(float(jetlevel) * v / 16384.0f * 0.7f, 1.0f));
        }
    }
    const bool baseplays = Playing(base);
    // The limit depends on whether the distant sample already plays, so the changeover in one
    // direction is tested against another distance than the way back.
    const float threshold = baseplays ? CARSOUND_NEAR : CARSOUND_FAR;
    // The car with input entity 1 does not take this branch, whatever its distance. For the others
    // the single base sample replaces the mix, and the starter and the jet fall silent.
    if (distance > threshold && car->input.entity != 1) {
        if (engine.state == MOTOR_RUNNING) {
            StopSlotIfPlaying(group, CARSLOT_MIX);
            StopSlotIfPlaying(group, CARSLOT_STARTER);
            if (!baseplays) {
                PlaySlot(group, CARSLOT_BASE);
            }
        } else if (engine.state == MOTOR_OFF) {
            for (uint32_t slot : {CARSLOT_MIX, CARSLOT_STARTER, CARSLOT_BASE}) {
                StopSlotIfPlaying(group, slot);
            }
        }
        StopSlotIfPlaying(group, CARSLOT_JET);
        return;
    }
    if (engine.state == MOTOR_RUNNING) {
        // The mix starts before the base stops, which leaves no gap between them.
        if (!Playing(mix)) {
            PlaySlot(group, CARSLOT_MIX);
            StopSlotIfPlaying(group, CARSLOT_BASE);
        }
        StopSlotIfPlaying(group, CARSLOT_STARTER);
    } else if (engine.state == MOTOR_STARTING) {
        if (!Playing(starter)) {
            PlaySlot(group, CARSLOT_STARTER);
        }
    } else {
        for (uint32_t slot : {CARSLOT_MIX, CARSLOT_STARTER, CARSLOT_BASE}) {
            StopSlotIfPlaying(group, slot);
        }
    }
    if (jet.state == MOTOR_OFF) {
        // Any jet state other than off keeps the loop in its slot playing; the level set above
        // decides how loud it is.
        StopSlotIfPlaying(group, CARSLOT_JET);
    } else if (!Playing(jetsample)) {
        PlaySlot(group, CARSLOT_JET);
    }
}

void cCarSound::UpdateSurfaces(cCar *car)
{
    const float v = _GameSoundBase.wavevolume;
    StopSlotIfPlaying(group, CARSLOT_FIFTH);
    const int32_t s = car->body != nullptr ? std::abs(SaturateInt(car->body->localvelocity.y)) : 0;
    // Being out of earshot prevents a start below, but does not stop a loop that already plays.
    const bool heard = distance < CARSOUND_TYRES || car->input.entity == 1;
    // A fixed share plus four times the vibration values of each touching wheel's surface. Four
    // wheels on a surface whose values add up to 10 give 200 + 4 * 40 = 360.
    int32_t roll = 200;
    uint32_t newroll = 0;
    uint32_t chosen = slipindex;
    bool slipping = false;
    bool touching = false;
    int32_t largest = 0;
    cCarMechanics &m = car->mechanics;
    for (uint32_t i = 0; i < m.wheelcount && i < CAR_WHEELS; i++) {
        const T_WHEEL_GROUND &g = m.grounds[i];
        if (g.kind != CONTACT_TRIANGLE) {
            continue;
        }
        touching = true;
        // A triangle without a material counts as surface 0, so the pair lookup below still has an
        // index.
        const uint32_t surface =
            g.triangle != nullptr && g.triangle->material != nullptr ? g.triangle->material->surface : 0;
        const T_SURFACE_PROPS *cell = GetSurfacePairProps(kSurfaceRubber, surface);
        roll += 4 * SaturateInt(double(cell->vib_ampl) + double(cell->vib_freq));
        newroll = std::max(newroll, cell->rollsample);
        if (m.slipvalue[i] > 0) {
            slipping = true;
            // The wheel that slips most decides the sample. If none slips, the current one stays
            // chosen.
            if (m.slipvalue[i] > largest) {
                largest = m.slipvalue[i];
                chosen = cell->slipsample;
            }
        }
    }
    // Moves a tenth of the way towards twice the largest slip. A steady slip of 1000 takes it from
    // 0 to 200, then to 380, and on towards 2000.
    skid += SaturateInt(0.1 * (2.0 * double(largest) - double(skid)));
    largestslip = largest;
    if (slipping) {
        if (skid > 8192) {
            // Above 8192 the loudness climbs three times as steeply, and it meets the lower part
            // without a jump: 8192 stays 8192, and 10000 becomes 13616.
            skid = 3 * skid - 16384;
        }
        skid = std::min(skid, 16383);
        if (slipsample != nullptr) {
            slipsample->SetGain(float(skid) * v / 16384.0f);
        }
        // Takes the steep part back after the gain is set, so that it does not feed into the next
        // update.
        skid = std::min(skid, 8192);
        if (slipsample != nullptr) {
            // A skid of 8192 gives 1024 + 256 = 1280, a pitch of 0.31. Values up to 6144 stay at
            // the lower limit of 0.25.
            slipsample->SetPitch(float(std::clamp((skid >> 3) + 256, 1024, 2048)) / 4096.0f);
        }
    }
    if (skid > 100) {
        if (chosen != slipindex) {
            StopSlotIfPlaying(group, CARSLOT_SLIP);
            cSound *member = slipbank != nullptr ? slipbank->Member(chosen) : nullptr;
            if (member != nullptr) {
                ExchangeSlot(group, CARSLOT_SLIP, member);
                slipsample = member;
            }
        }
        if (!Playing(slipsample) && heard) {
            PlaySlot(group, CARSLOT_SLIP);
        }
    } else {
        StopSlotIfPlaying(group, CARSLOT_SLIP);
    }
    slipindex = chosen;
    if (impact > 500) {
        impact = std::min(impact, 16383);
        uint32_t member = 1;
        // A light hit uses member 0 at four times its strength, a heavy one member 1 unscaled. An
        // impact of 1000 plays member 0 at 4000 / 16384 = 0.24, and 5000 plays member 1 at 0.31.
        if (impact < 4096) {
            impact *= 4;
            member = 0;
        }
        cSound *sample = impactbank != nullptr ? impactbank->Member(member) : nullptr;
        if (sample != nullptr) {
            // The gain goes to the sound now in the slot, because ExchangeSlot copies it from
            // there to the new member and would overwrite a gain set on the member itself.
            cSound *now = group->slots[CARSLOT_IMPACT].sound;
            (now != nullptr ? now : sample)->SetGain(float(impact) * v / 16384.0f);
            ExchangeSlot(group, CARSLOT_IMPACT, sample);
            impactsample = sample;
            if (!Playing(sample) && heard) {
                PlaySlot(group, CARSLOT_IMPACT);
            }
        }
        // Cleared so that one hit is not sounded again on the next update.
        impact = 0;
    }
    // Loudness grows with speed: a roll of 360 at 20 m/s gives 7200, a gain of 0.44 times the
    // volume.
    const int32_t r = roll * s;
    const uint32_t members = rollbank != nullptr ? CountListEntries(&rollbank->members) : 0;
    const uint32_t index = touching ? newroll : members;
    // The slot is stopped and refilled only when the index changes; doing so on each update would
    // restart the loop.
    if (index != rollindex) {
        StopSlotIfPlaying(group, CARSLOT_ROLL);
        if (index < members) {
            cSound *member = rollbank->Member(index);
            ExchangeSlot(group, CARSLOT_ROLL, member);
            rollsample = member;
        }
        rollindex = index;
    }
    if (r > 1000) {
        if (rollsample != nullptr) {
            rollsample->SetGain(float(std::min(r, 16383)) * v / 16384.0f);
            // Speed raises the pitch very little: 40 m/s gives 4136 / 4096, about 1.01.
            rollsample->SetPitch(float(s + 4096) / 4096.0f);
        }
        if (!Playing(rollsample) && heard) {
            PlaySlot(group, CARSLOT_ROLL);
        }
    } else {
        StopSlotIfPlaying(group, CARSLOT_ROLL);
    }
}

// ---- the group callback ----

void CarSoundGroupCallback(T_SOUND_GROUP *group)
{
    const auto *follow = reinterpret_cast<const FMATRIX *>(group->userdata);
    // Before Reset has run there is no address, and the group keeps its own matrix. The second
    // test avoids copying that matrix onto itself.
    if (follow != nullptr && follow != &group->matrix) {
        group->matrix = *follow;
    }
}
