// Network cars: the car state message with the sender's motion, its bounded reader, and the
// pull of a copy onto its sender's line.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "car/car.h"
#include "game/network/netplayers.h"
#include "game/players/players.h"
#include "object/body.h"

namespace {

constexpr float kReach = 100000.0f;    // m from the world's origin
constexpr float kMaxSpeed = 1000.0f;   // m/s: a body's own linear limit
constexpr float kMaxSpin = 10000.0f;   // rad/s: its angular limit
constexpr float kAxisSlack = 0.02f;    // of unit length and of squareness
constexpr int32_t kMaxLead = 500;      // ms a sent pose is carried on or back
constexpr float kSnapGap = 4.0f;       // m: a wider gap is closed at once
constexpr float kSnapTurn = 0.7f;      // cosine between an axis and the sent one: below, at once
constexpr float kPull = 0.3f;          // of the gap closed per state

std::atomic<uint32_t> gSent{0};

void PutLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

uint8_t *PutVector(uint8_t *p, const fvector &v)
{
    for (float f : {v.x, v.y, v.z}) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutLe32(p, bits);
        p += 4;
    }
    return p;
}

const uint8_t *GetVector(const uint8_t *p, fvector *v)
{
    float f[3];
    for (float &x : f) {
        const uint32_t bits = Le32(p);
        std::memcpy(&x, &bits, 4);
        p += 4;
    }
    *v = {f[0], f[1], f[2]};
    return p;
}

bool Within(const fvector &v, float limit)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && FVectorDot(v, v) <= limit * limit;
}

bool Unit(const fvector &v) { return std::fabs(FVectorDot(v, v) - 1.0f) <= kAxisSlack; }

fvector Lerp(const fvector &a, const fvector &b, float k) { return FVectorAdd(a, FVectorScale(FVectorSub(b, a), k)); }

}  // namespace

uint32_t Game_BuildCarStateMessage(cCar *car, const T_PLAYER *player, uint8_t *out)
{
    if (car == nullptr || car->body == nullptr || car->input.GetStateSize() != NETMSG_CAR_MOTION_AT - NETMSG_CAR_STATE_AT - 4) {
        return 0;
    }
    Game_WriteNetMessage(T_NET_GAME_MESSAGE{{NETMSG_CAR_STATE, 0, player != nullptr ? player->fixed.NetworkId : 0, 0, 0}}, out);
    car->input.SaveState(out + NETMSG_CAR_STATE_AT);
    PutLe32(out + NETMSG_CAR_MOTION_AT - 4, 0);
    const cBody &b = *car->body;
    uint8_t *p = out + NETMSG_CAR_MOTION_AT;
    PutLe32(p, gSent.fetch_add(1, std::memory_order_relaxed) + 1);
    PutLe32(p + 4, car->racestate.GetRaceTime());
    p += 8;
    for (const fvector &v : {b.position, b.xaxis, b.yaxis, b.velocity, b.angularvelocity}) {
        p = PutVector(p, v);
    }
    return NETMSG_CAR_STATE_SIZE;
}

bool Game_ReadCarMotion(const uint8_t *bytes, T_CAR_MOTION *motion)
{
    const uint8_t *p = bytes + NETMSG_CAR_MOTION_AT;
    T_CAR_MOTION m{};
    m.sequence = Le32(p);
    m.racetime = Le32(p + 4);
    p += 8;
    for (fvector *v : {&m.position, &m.xaxis, &m.yaxis, &m.velocity, &m.angularvelocity}) {
        p = GetVector(p, v);
    }
    const bool ok = Within(m.position, kReach) && Within(m.xaxis, 2.0f) && Within(m.yaxis, 2.0f) && Unit(m.xaxis) &&
                    Unit(m.yaxis) && std::fabs(FVectorDot(m.xaxis, m.yaxis)) <= kAxisSlack &&
                    Within(m.velocity, kMaxSpeed) && Within(m.angularvelocity, kMaxSpin);
    if (ok) {
        *motion = m;
    }
    return ok;
}

void Game_CorrectNetworkCar(cCar *car, const T_CAR_MOTION &motion)
{
    cBody *b = car != nullptr ? car->body : nullptr;
    if (b == nullptr) {
        return;
    }
    // Where the sender's car was at the copy's race time: the sides step apart by a few ticks.
    const int32_t lead = std::clamp(int32_t(car->racestate.GetRaceTime() - motion.racetime), -kMaxLead, kMaxLead);
    const fvector target = FVectorAdd(motion.position, FVectorScale(motion.velocity, float(lead) / 1000.0f));
    const fvector gap = FVectorSub(target, b->position);
    const bool snap = FVectorDot(gap, gap) > kSnapGap * kSnapGap || FVectorDot(b->xaxis, motion.xaxis) < kSnapTurn ||
                      FVectorDot(b->yaxis, motion.yaxis) < kSnapTurn;
    const float k = snap ? 1.0f : kPull;
    fvector x = Lerp(b->xaxis, motion.xaxis, k);
    fvector y = Lerp(b->yaxis, motion.yaxis, k);
    if (FVectorNormal(&x, &x) <= 0.0f) {
        x = motion.xaxis;
    }
    y = FVectorSub(y, FVectorScale(x, FVectorDot(x, y)));
    if (FVectorNormal(&y, &y) <= 0.0f) {
        y = motion.yaxis;
    }
    FMATRIX m = b->matrix;
    SetFMatRow(&m, 0, x);
    SetFMatRow(&m, 1, y);
    SetFMatRow(&m, 3, Lerp(b->position, target, k));
    b->SetMatrix(&m);
    b->velocity = motion.velocity;
    if ((b->flags & BODY_MAY_WAKE) != 0) {
        b->flags |= BODY_AWAKE;
    }
    // The body integrates its spin in its own frame, whose rows are its axes.
    const fvector z = FMatRow(b->matrix, 2);
    const fvector &w = motion.angularvelocity;
    b->localangularvelocity = {FVectorDot(w, b->xaxis), FVectorDot(w, b->yaxis), FVectorDot(w, z)};
    b->UpdateMatrix();
}
