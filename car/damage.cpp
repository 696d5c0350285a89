// The car's damage and elimination: the impacts of its body's contacts spread over the
// chassis and the wheels, the eliminations they lead to, and the game's list of
// eliminated players.
#include <algorithm>
#include <cmath>
#include "car/carobject.h"
#include "car/gameservices.h"
#include "car/internal.h"
#include "object/contact.h"

using namespace carint;

namespace {

constexpr uint32_t kSurfaceGameOver = 17;
constexpr uint32_t kGameOverContacts = 11;       // contacts with the surface that end the race
constexpr uint16_t kGameOverSteps = 10;          // sub-steps of a wheel on it
constexpr uint32_t kCodeGameOver = 425;
constexpr uint32_t kCodeEngine = 427;
constexpr uint32_t kCodeChassis = 428;
constexpr uint32_t kCodeFrontWheels = 429;
constexpr uint32_t kCodeSuspensions = 430;

// Caps the value at exactly 1, which is what lets UpdateContactEffects compare with equality.
float Raise(float &value, float by)
{
    value = std::min(1.0f, value + by);
    return value;
}

}  // namespace

void cCar::OnContact(cContact *contact, fvector *velocity, fvector *force, const T_SURFACE_PROPS *surface)
{
    const fvector u = *velocity;
    if (u.z < 0.0f) {
        // Keeps the hardest impact until the sound takes it, in thousandths: a closing speed of
        // 2.5 is stored as 2500.
        sound.impact = std::max(sound.impact, SaturateInt(double(u.z) * -1000.0));
    }
    cCarMechanics &m = mechanics;
    if ((GameFlags() & GAME_DAMAGE) != 0 && !IsFinished() && body != nullptr) {
        fvector wp = FMatRow(contact->frame, 3), wn = FMatRow(contact->frame, 2), p, n;
        // The contact's position and normal are brought into the car's space, where y runs along
        // the car and x across it.
        TransformFMatrixFV(&body->invmatrix, &wp, &p);
        ApplyFMatrixFV(&body->invmatrix, &wn, &n);
        const float uz2 = u.z * u.z;
        // Impacts along the car hurt the chassis with the square of the closing speed: a normal
        // straight along y at 10 m/s adds 0.005. One contact adds at most 0.3.
        const float chassis = std::min(0.3f, n.y * n.y * 5e-5f * uz2);
        if (chassis > 0.0f) {
            hud.FlashDamage(CAR_DAMAGE_CHASSIS, Raise(m.damage[CAR_DAMAGE_CHASSIS], chassis));
        }
        for (uint32_t w = 0; w < std::min<uint32_t>(m.wheelcount, CAR_WHEELS); w++) {
            const fvector at = FMatRow(m.wheels[w].body->matrix, 3);
            if (!(std::fabs(p.x) > at.x && at.x * p.x > 0.0f && at.y * p.y > 0.0f)) {
                continue;
            }
            float &hurt = m.damage[w];
            if (uz2 > 0.0f) {
                hud.FlashDamage(w, Raise(hurt, n.x * n.x * 1e-4f * uz2));
                // The wheel's toe depends on its damage, so it is renewed at once.
                m.UpdateToe(w);
            }
            hud.FlashDamage(w, Raise(hurt, std::sqrt(u.x * u.x + u.y * u.y) * n.x * n.x * 1e-6f));
        }
    }
    effects.ContactParticules(this, contact, force);
    // The sum is made as an int and capped, so the 16-bit counter stops at its top instead of
    // wrapping to 0.
    m.bodycontacts = uint16_t(std::min(m.bodycontacts + 1, 65535));
    if (contact->secondkind == CONTACT_TRIANGLE && GetContactSurface(contact) == kSurfaceGameOver) {
        // Counts contacts in a row, since any contact with something else sets it back to 0.
        if (++gameover >= kGameOverContacts) {
            gameover = 0;
            Eliminate(kCodeGameOver);
            // Eliminate does nothing for a finished car, so the code is checked before the game is
            // told.
            if (elimination != 0) {
                Game_SetCarFinished(this);
            }
        }
    } else {
        gameover = 0;
    }
}

// Turns full damage into an elimination. The first matching case gives the code, so lost front
// wheels outrank suspensions, chassis and engine. Once a code is set, later calls just return it.
uint32_t cCar::UpdateContactEffects()
{
    if (elimination != 0) {
        return elimination;
    }
    const float *d = mechanics.damage;
    uint32_t code = 0;
    if (d[0] == 1.0f && d[1] == 1.0f) {
        code = kCodeFrontWheels;
    } else if (d[CAR_DAMAGE_SUSPENSION] + d[CAR_DAMAGE_SUSPENSION + 1] + d[CAR_DAMAGE_SUSPENSION + 2] +
                   d[CAR_DAMAGE_SUSPENSION + 3] ==
               4.0f) {
        code = kCodeSuspensions;
    } else if (d[CAR_DAMAGE_CHASSIS] == 1.0f) {
        code = kCodeChassis;
    } else if (d[CAR_DAMAGE_ENGINE] == 1.0f) {
        code = kCodeEngine;
    } else if (mechanics.wheelgameover > kGameOverSteps) {
        code = kCodeGameOver;
    }
    if (code != 0) {
        Eliminate(code);
        if (elimination != 0) {
            Game_SetCarFinished(this);
        }
    }
    return elimination;
}

// The first code stands; later calls change nothing. When the game's list is full the player is
// not added, but the car is still eliminated.
void cCar::Eliminate(uint32_t code)
{
    if (IsFinished() || elimination != 0 || code == 0) {
        return;
    }
    T_GAME_CAR_BASE &game = _GameCarBase;
    if (game.eliminatedcount < GAME_ELIMINATED) {
        game.eliminated[game.eliminatedcount++] = player;
    }
    elimination = code;
}
