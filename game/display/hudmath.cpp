// The display's pure rules: standings from track progress, the arcade seconds, the flash and
// the gap colour, and the design offsets.
#include "game/display/display.h"
#include "game/gamebase.h"

#include <cmath>

// Turns race figures into pixels, standings, alphas and colours without drawing anything itself.
// Design offsets are multiplied by the scales in _GameBase and rounded to the nearest pixel. The
// gap colour needs three calls in order: Game_GapTarget picks a target, Game_EaseGapColour moves
// the kept colour towards it, and Game_GapColourARGB packs the result.
int16_t Game_HudX(float k)
{
    return int16_t(std::lround(k * _GameBase.hscale));
}

int16_t Game_HudY(float k)
{
    return int16_t(std::lround(k * _GameBase.vscale));
}

// The output gets its defaults even when false is returned. Cars put out can still take a leader
// slot, but count in neither field nor position. With progress 300, 250, 400 and self 0, leaders
// end as {2, 0, 1}, position 2, field 3, ahead 100, behind -50 and carbehind 1.
bool Game_ComputeStanding(const T_HUD_RACER *racers, uint32_t count, uint32_t self, uint32_t lapscounted,
                          T_HUD_STANDING *out)
{
    *out = T_HUD_STANDING{1, 0, 1000000.0f, -1000000.0f, -1, {-1, -1, -1}};
    if (lapscounted == 0 || racers == nullptr || self >= count) {
        return false;
    }
    const float mine = racers[self].progress;
    for (uint32_t i = 0; i < count; ++i) {
        // The leaders: the greatest progress first, the earlier car first on a tie.
        const int32_t car = int32_t(i);
        for (int32_t slot = 0; slot < 3; ++slot) {
            const int32_t held = out->leaders[slot];
            if (held < 0 || racers[i].progress > racers[held].progress) {
                for (int32_t s = 2; s > slot; --s) {
                    out->leaders[s] = out->leaders[s - 1];
                }
                out->leaders[slot] = car;
                break;
            }
        }
        if (racers[i].putout) {
            continue;
        }
        ++out->field;
        if (i == self) {
            continue;
        }
        const float d = racers[i].progress - mine;
        if (d > 0.0f) {
            ++out->position;
            if (d < out->ahead) {
                out->ahead = d;
            }
        } else if (d > out->behind) {
            // A car level with self lands here too, as behind with a gap of 0.
            out->behind = d;
            out->carbehind = car;
        }
    }
    return true;
}

uint32_t Game_ArcadeSeconds(uint32_t msleft, uint32_t *colour)
{
    *colour = (msleft < 5000 && (msleft & 0x200) != 0) ? 0xFFFF0000u : 0xFFFFFFFFu;
    return msleft / 1000;
}

int32_t Game_FlashAlpha(uint32_t t)
{
    if (t >= 3000) {
        return -1;
    }
    // Alpha is 155 at 500 ms and reaches 0 at 1275 ms; -1 follows only from 3000 ms and tells the
    // caller to end the flash.
    const int32_t alpha = 255 - int32_t(t / 5);
    return alpha > 0 ? alpha : 0;
}

void Game_GapTarget(float d, float target[3])
{
    static constexpr float targets[4][3] = {
        {0, 255, 0}, {243, 255, 5}, {255, 255, 255}, {255, 0, 0}};
    // The bounds are lopsided: -100 is already green, 0 is white and 100 is red.
    const int which = d <= -100.0f ? 0 : d < 0.0f ? 1 : d < 100.0f ? 2 : 3;
    for (int c = 0; c < 3; ++c) {
        target[c] = targets[which][c];
    }
}

void Game_EaseGapColour(float colour[3], const float target[3])
{
    for (int c = 0; c < 3; ++c) {
        // Each call covers an eighth of the remaining distance, so 255 heading for 0 becomes
        // 223.125; the pace follows the number of calls, not the clock.
        colour[c] += (target[c] - colour[c]) * 16.0f * 0.0078125f;
    }
}

uint32_t Game_GapColourARGB(const float colour[3])
{
    uint32_t argb = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const long v = std::lround(colour[c]);
        argb |= uint32_t(v < 0 ? 0 : v > 255 ? 255 : v) << (16 - 8 * c);
    }
    return argb;
}
