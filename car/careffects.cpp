// The car effects member: the EFFECTS command, the particle reservation, the reset and
// the per-frame bursts, tyre marks, dust cloud, jet exhaust and engine smoke.
#include "car/careffects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "car/cardisplay.h"
#include "car/careffectsemit.h"
#include "car/carobject.h"
#include "exec/files.h"
#include "exec/lists.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/script.h"
#include "object/body.h"
#include "object/contact.h"
#include "vision/colltri.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"

// Loads the particle definitions named by a script command and turns the state of the wheels, jet
// and engine into particle bursts and tyre marks. RegisterScriptCommands fetches the scene's
// particle list, and ReadCommand adds the definitions to it and builds the index array that the
// bursts select from. ReserveParticules needs that array and the jet, so it belongs after the
// reading. Reset attaches the jet to the model and clears the strips and burst positions, which
// Update then carries from frame to frame. The particle limit and the tyre mark switch are global
// and independent of each other.
T_GAME_EFFECTS_BASE _GameEffectsBase = {0, 0};

namespace {

constexpr const char *kParticleFolder = "Resources\\Scripts\\Particules";
// Both constants are white with a zero alpha byte. kOpaque is combined with the result of
// TyreMarkAlpha, which fills that byte; kTransparent is used as it is.
constexpr uint32_t kOpaque = 0xFFFFFF;
constexpr uint32_t kTransparent = 0x00FFFFFF;

fvector Row(const FMATRIX &m, uint32_t row)
{
    // Rows 0 to 2 are the axes and row 3 is the position.
    return {m.m[4 * row], m.m[4 * row + 1], m.m[4 * row + 2]};
}

fvector Cross(const fvector &a, const fvector &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const fvector &a, const fvector &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Distance2(const fvector &a, const fvector &b)
{
    const fvector d = {a.x - b.x, a.y - b.y, a.z - b.z};
    return Dot(d, d);
}

// A file of the particle folder in the game's data folder; null when the name may not be one.
const char *ParticlePath(const char *name)
{
    // An empty name is refused as well, so a command with one file logs a line for the second.
    if (!IsSafeParticleName(name)) {
        myprintf(0, "cCarEffects: particle file %s refused: not a name in the particle folder", name);
        return nullptr;
    }
    char folder[512];
    if (GetDataFolder(folder, sizeof(folder), kParticleFolder) == nullptr) {
        return nullptr;
    }
    return MakeFilename(folder, name);
}

void ReadEffectsParams(uint32_t, t_sList *params)
{
    const char *texts[2] = {"", ""};
    cCarEffects *self = nullptr;
    uint32_t n = 0;
    for (t_sNode *c = params->head; c != nullptr && c->succ != nullptr && n < 2; c = c->succ) {
        auto *p = reinterpret_cast<T_SCRIPT_PARAM *>(c);
        // The member travels in the user word that RegisterScriptCommands sets. Without parameters
        // it stays null and nothing is read; a missing second text is passed as an empty one.
        self = reinterpret_cast<cCarEffects *>(p->user2);
        texts[n++] = p->text.text != nullptr ? p->text.text : "";
    }
    if (self != nullptr) {
        self->ReadCommand(texts[0], texts[1]);
    }
}

// The mark's two sides across the sliding direction at the probe point.
void BuildTyreMarkSegment(T_TYRE_MARK_REQUEST *r, const T_POINT_RECORD *point, const T_WHEEL_GROUND *c,
                          cBody *body, float w, const fvector &a)
{
    fvector p = point->world;
    // Raises the point to 1 cm above the surface: a wheel 0.02 deep has separation -0.02, so z
    // grows by 0.03.
    p.z += 0.01f - c->separation;
    const fvector n = Row(c->frame, 2);
    r->normal = n;
    fvector u = GetBodyPointVelocity(body, &point->local);
    const float length = std::sqrt(Dot(u, u));
    // A point at rest keeps a zero direction, which avoids the division and lets both sides fall
    // together on p.
    if (length > 0.0f) {
        u = {u.x / length, u.y / length, u.z / length};
    }
    // The mark has the full half width w when sliding along a and half of it when sliding across:
    // w = 0.15 gives 0.15 down to 0.075.
    const float k = (std::fabs(Dot(a, u)) * 0.5f + 0.5f) * w;
    // The order of the product decides the sides: sliding along +y on level ground puts left on
    // +x.
    const fvector t = Cross(u, n);
    r->left = {p.x + k * t.x, p.y + k * t.y, p.z + k * t.z};
    r->right = {p.x - k * t.x, p.y - k * t.y, p.z - k * t.z};
}

}  // namespace

// ---- helpers ----

uint32_t TyreMarkAlpha(float load, float slip)
{
    const float l = std::clamp(load, 0.0f, 2.0f);
    // Load 1 with slip 0.5 gives 64, returned as 0x40000000; load 2 with slip 1 gives 256 and is
    // held at 255.
    const float a = std::fabs(l * slip * 128.0f);
    // NaN differs from itself and becomes 0. The conversion is reached only for values below 255,
    // so it cannot overflow.
    const uint32_t alpha = a >= 255.0f || !(a == a) ? (a == a ? 255u : 0u) : uint32_t(a);
    return alpha << 24;
}

fvector GetBodyPointVelocity(cBody *body, const fvector *point)
{
    // The angular velocity and the point are both in the body's frame, so the product is formed
    // there and turned to the world before the world velocity is added. A spin of 2 about z at
    // point (1, 0, 0) adds 2 along the body's y.
    fvector spin = Cross(body->localangularvelocity, *point);
    RotateByMatrix(&body->matrix, &spin);
    return {body->velocity.x + spin.x, body->velocity.y + spin.y, body->velocity.z + spin.z};
}

bool IsTyreSkidding(float slipratio, float lateral, float longitudinal)
{
    // The angle is measured from the lateral axis, so the two ranges below mean that the lateral
    // value outweighs the longitudinal one. Slip ratio 0.2 with lateral 4 and longitudinal 1 gives
    // 0.2 + 0.4, a skid; with longitudinal 5 the side part drops out and 0.2 is none.
    const float alpha = std::fabs(std::atan2(longitudinal, lateral));
    const float side = alpha < 0.7853982f || alpha > 2.3561945f ? std::fabs(lateral * 0.1f) : 0.0f;
    return std::fabs(slipratio) + side > 0.5f;
}

bool IsSafeParticleName(const char *name)
{
    if (name == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    // A single dot is allowed for the extension, two in a row are not. The length must leave room
    // for the terminating zero within CAREFFECTS_NAME.
    if (length == 0 || length >= CAREFFECTS_NAME || std::strstr(name, "..") != nullptr) {
        return false;
    }
    for (size_t i = 0; i < length; i++) {
        const char c = name[i];
        // Separators and colons are not in the set, so the name stays a single component. The
        // explicit ranges do not depend on the locale.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-' || c == '.';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// ---- the member ----

cCarEffects::~cCarEffects()
{
    // Only the array of pointers is the member's own; the definitions belong to the scene's list.
    FreeMemSafe(systems);
}

void cCarEffects::RegisterScriptCommands(t_Script *script)
{
    // Must be set before the command is read, because the handler leads to ReadCommand, which
    // needs the list.
    particles = _GameDisplayBase.scene != nullptr ? GetSceneParticleList(_GameDisplayBase.scene) : nullptr;
    const uintptr_t kept = script->user2;
    script->user2 = reinterpret_cast<uintptr_t>(this);
    ReadScriptSingleCommand(script, "Handlers", "EFFECTS", ReadEffectsParams, 2);
    // Put back so that commands read later from this script find the user word they had.
    script->user2 = kept;
}

void cCarEffects::ContactParticules(cCar *car, const cContact *contact, const fvector *force)
{
    if (contact == nullptr || force == nullptr) {
        return;
    }
    EmitContactBurst(systems, systemcount, _GameEffectsBase.particlelimit, contact->frame.m, GetHitSurface(contact),
                     GetContactSurface(contact), force);
}

// Moves definitions with new names to the end of the scene's list, then rebuilds the index array.
// Needs particles to be set, which ReadCommand checks. Because additions go to the tail, entries
// already in the list keep their index.
void cCarEffects::MergeDefinitions(t_List *loaded)
{
    // What stays behind is already in the list by name and goes with the loaded list.
    for (t_Node *node = loaded != nullptr ? loaded->head : nullptr; node != nullptr && node->succ != nullptr;) {
        // Saved before the move, since AddTail links the node into the other list. Of two loaded
        // nodes with one name the second finds the first already moved and stays behind.
        t_Node *next = node->succ;
        if (FindNode(particles->head, node->name) == nullptr) {
            SubNode(node);
            AddTail(particles, node);
        }
        node = next;
    }
    if (loaded != nullptr) {
        EmptyList(loaded, 0);
    }
    FreeMemSafe(systems);
    systems = nullptr;
    systemcount = CountListEntries(particles);
    if (systemcount == 0) {
        return;
    }
    systems = static_cast<t_Particule_base **>(AllocMem(systemcount * sizeof(t_Particule_base *)));
    if (systems == nullptr) {
        // Count and array must agree, so a failed allocation looks the same as having no
        // definitions.
        systemcount = 0;
        return;
    }
    uint32_t i = 0;
    for (t_Node *node = particles->head; node->succ != nullptr && i < systemcount; node = node->succ, i++) {
        // The lookup is by name, so entries that share a name all lead to the first of them.
        systems[i] = reinterpret_cast<t_Particule_base *>(FindNode(particles->head, node->name));
    }
}

void cCarEffects::ReadCommand(const char *firstfile, const char *secondfile)
{
    // The names are stored before the test for a list, so WriteScript can save them even when no
    // scene was there to load into.
    std::snprintf(first, sizeof(first), "%s", firstfile);
    std::snprintf(second, sizeof(second), "%s", secondfile);
    if (particles == nullptr) {
        return;
    }
    t_List loaded;
    InitParticleList(&loaded);
    // Textures open from the game's own texture folder, whatever level is loaded.
    if (const char *path = ParticlePath(first)) {
        LoadParticleFile(nullptr, path, &loaded);
    }
    // Runs even when the first file was refused: the loaded list is then empty, but the array
    // still has to be built from what the scene holds.
    MergeDefinitions(&loaded);
    if (const char *path = ParticlePath(second)) {
        const uint32_t before = CountListEntries(particles);
        LoadParticleFile(nullptr, path, particles);
        // The jet's file is read after the array was built, so this read gives it no index. A
        // grown count shows that something was added, and the tail is the newest entry; otherwise
        // jet keeps its former value.
        if (CountListEntries(particles) > before) {
            jet = reinterpret_cast<t_Particule_base *>(particles->tailpred);
        }
    }
}

void cCarEffects::WriteScript(t_Script *script) const
{
    if (first[0] == 0 && second[0] == 0) {
        return;
    }
    if (T_SCRIPT_COMMAND_SAVE *c = AddScriptCommand(script, "EFFECTS")) {
        WriteScriptData(c, first);
        // Both texts are written even when one is empty, so that the second file keeps its place.
        WriteScriptData(c, second);
    }
}

void cCarEffects::ReserveParticules(cCar *car)
{
    const uint32_t limit = _GameEffectsBase.particlelimit;
    if (limit == 0) {
        return;
    }
    // Counts one emitter per wheel, one more, and one for a jet: four wheels with a jet make 6,
    // and a limit of 100 reserves 600 elements, each sized for the largest burst.
    const uint32_t n = car->mechanics.wheelcount + 1u + (jet != nullptr ? 1u : 0u);
    uint32_t size = ParticlesPerBurst(jet);
    for (uint32_t i = 0; i < systemcount; i++) {
        size = std::max<uint32_t>(size, ParticlesPerBurst(systems[i]));
    }
    ReserveParticleElements(n * limit, size);
}

void cCarEffects::Reset(cCar *car)
{
    AttachParticleSystem(jet, car != nullptr ? car->cardisplay.model : nullptr);
    // Clears the started and pair flags, so the next mark does not join on to one from before the
    // reset.
    std::memset(strips, 0, sizeof(strips));
    std::memset(lastburst, 0, sizeof(lastburst));
    lastcloud = {};
}

void cCarEffects::Update(cCar *car)
{
    cBody *body = car->body;
    if (body == nullptr) {
        return;
    }
    const uint32_t limit = _GameEffectsBase.particlelimit;
    const bool marks = _GameEffectsBase.tyremarks != 0;
    // Truncated to whole km/h, so the test for more than 20 below passes from 21 on: 5.7 m/s gives
    // 20 and fails, 5.9 m/s gives 21.
    const float speed = std::trunc(-body->localvelocity.y * 3.6f);   // km/h
    float clouds = 0.0f;
    float cloudheight = 0.0f;
    t_Particule_base *cloud = nullptr;
    // Shared by the wheels: after the loop it holds the result of the last wheel that tried a
    // burst.
    T_EFFECTS_BURST last = {false, 0, 0};
    cCarMechanics &m = car->mechanics;
    for (uint32_t i = 0; i < m.wheelcount && i < CAREFFECTS_WHEELS; i++) {
        const T_WHEEL_GROUND &c = m.grounds[i];
        cWheel &wheel = m.wheels[i];
        T_TYRE_MARK_REQUEST r = {};
        r.strip = &strips[i];
        fvector a = wheel.body != nullptr ? Row(wheel.body->matrix, 1) : fvector{0.0f, 1.0f, 0.0f};
        // The wheel's y axis is in the car's frame and is turned to the world here, where
        // BuildTyreMarkSegment compares it with the sliding direction.
        RotateByMatrix(&body->matrix, &a);
        const float lateral = float(wheel.tire.display[1]);
        const float longitudinal = float(wheel.tire.display[0]);
        const float slip = std::fabs(wheel.tire.slipratio);
        const float w = car->cardisplay.wheels[i].halfwidth;
        const bool touching = c.kind == CONTACT_TRIANGLE && c.separation < 0.0f;
        const float load = wheel.body != nullptr ? wheel.body->force.z * 0.1f : 0.0f;
        if (touching) {
            const fvector p = Row(c.frame, 3);
            const uint32_t surface =
                c.triangle != nullptr && c.triangle->material != nullptr ? c.triangle->material->surface : 0;
            // Compares squares, so a wheel bursts again only more than 1 m from its last burst.
            // The position is stored only when something was emitted, so a failed try is repeated
            // next frame.
            if (Distance2(p, lastburst[i]) > 1.0f) {
                const float slips[3] = {slip, wheel.tire.slipratio, wheel.tire.lateralspeed};
                last = EmitWheelBurst(systems, systemcount, limit, slips, &body->velocity, surface, &p);
                if (last.emitted) {
                    lastburst[i] = p;
                    if ((last.flags & 1) != 0) {
                        clouds += 1.0f;
                        cloud = last.system < systemcount ? systems[last.system] : nullptr;
                        cloudheight += p.z;
                    }
                }
            }
            r.object = c.triangle != nullptr ? c.triangle->object : nullptr;
            r.frame = c.triangle != nullptr && c.triangle->material != nullptr
                          ? uint8_t(c.triangle->material->surface - 1)
                          : 0;
            if (IsTyreSkidding(wheel.tire.slipratio, lateral, longitudinal)) {
                if (marks) {
                    const uint32_t alpha = TyreMarkAlpha(load, slip);
                    r.colour = alpha | kOpaque;
                    // A strip without a pair yet starts transparent and fades in; a running one
                    // goes on at the present strength.
                    r.firstcolour = (strips[i].flags & TYRE_STRIP_PAIR) != 0 ? alpha | kOpaque : kTransparent;
                    BuildTyreMarkSegment(&r, &m.points[i], &c, body, w, a);
                    ContinueTyreMark(&r);
                }
                // Leaves out EndTyreMark below, so the strip stays open while the wheel skids.
                continue;
            }
        }
        if (marks) {
            // A started strip whose wheel still touches gets one last segment that fades to
            // transparent. A wheel off the ground has no place for one, and its strip ends as it
            // is.
            if ((strips[i].flags & TYRE_STRIP_STARTED) != 0 && touching) {
                r.firstcolour = TyreMarkAlpha(load, slip) | kOpaque;
                r.colour = kTransparent;
                BuildTyreMarkSegment(&r, &m.points[i], &c, body, w, a);
            }
            EndTyreMark(&r);
        }
    }
    // Needs at least two wheels with a cloud burst in this frame, since clouds must exceed 1, and
    // the last burst tried must be one of that kind.
    if (cloud != nullptr && clouds > 1.0f && last.emitted && (last.flags & 1) != 0 && std::fabs(speed) > 20.0f) {
        const FMATRIX &mm = body->matrix;
        const float hy = car->cardisplay.model != nullptr ? car->cardisplay.model->half[1] : 0.0f;
        // The end of the car on its +y side, which is the rear, as speed counts -y as forward. The
        // height is the mean of the contacts plus 0.1: contacts at 0.1 and 0.3 give 0.3.
        const fvector p = {mm.m[4] * hy + mm.m[12], mm.m[5] * hy + mm.m[13], cloudheight / clouds + 0.1f};
        if (Distance2(p, lastcloud) > 1.0f) {
            const fvector up = Row(mm, 1);
            EmitBurst(cloud, &p, &up, 0, limit);
        }
        lastcloud = p;
    }
    // The return stands after the wheel loop because tyre marks are still drawn with a particle
    // limit of zero.
    if (limit == 0) {
        return;
    }
    if (jet != nullptr && car->jet.rpm > 0 && car->jet.maxrpm > 0) {
        const float perburst = float(ParticlesPerBurst(jet));
        // Half a burst at full rpm without boost, plus one: 20 particles per burst give 11, and a
        // boost level of 1 gives 21. The test above keeps the divisor from being zero.
        const double n = (double(car->jet.boostlevel) + 1.0) * (perburst * float(car->jet.rpm)) /
                             (2.0 * double(car->jet.maxrpm)) + 1.0;
        // Clamped before the conversion, because a double outside the range of uint16_t has no
        // defined result.
        const uint16_t count = uint16_t(std::clamp(n, 0.0, 65535.0));
        for (uint32_t k = 0; k < car->cardisplay.nozzlecount && k < CAR_DISPLAY_NOZZLES; k++) {
            EmitBurst(jet, &car->cardisplay.nozzlepositions[k], EmitVelocity(jet), count, limit);
        }
    }
    // Fewer than seven definitions bring no engine smoke.
    if (m.damage[CAR_DAMAGE_ENGINE] == 1.0f && systemcount > CAREFFECTS_SMOKE) {
        fvector p;
        // The smoke point is fixed in the car's frame, so it is taken to the world anew each
        // frame; the upward velocity is in world axes and does not tilt with the car.
        FMatrixTransformCoord(&p, &body->matrix, &car->cardisplay.smoke);
        const fvector up = {0.0f, 0.0f, 2.0f};
        EmitBurst(systems[CAREFFECTS_SMOKE], &p, &up, 0, limit);
    }
}
