// Geometric queries on track points: distances along the track, positions across it, the
// bend of the ideal line, and the handle search of the debug window's curves.
#include <cmath>
#include "geodex/curves.h"
#include "track/internal.h"

using namespace trackint;

namespace {

// Answers geometric questions about points that InitTrackInfo has already prepared, since
// tangents, distances and the closed flag are read here and not computed. GetTrackInfoLocalPos and
// CalcRealPos convert between world positions and a point's own axes. OptimizeCurve tries handle
// lengths one after another and has EvaluateCurve sample the curve in this many steps, rating it
// by its sharpest bend and by whether it stays on the road.
constexpr uint32_t kCurveSteps = 50;

// The offset runs along (-tangent.y, tangent.x), the side that CalcRealPos scales by the right
// width. Height is dropped, so bends are measured on the ground plane.
fvector IdealPoint(const T_TRACK_INFO &p)
{
    return {p.position.x - p.tangent.y * p.idealoffset, p.position.y + p.tangent.x * p.idealoffset, 0.0f};
}

fvector Horizontal(const fvector &v)
{
    return Normalized({v.x, v.y, 0.0f});
}

// The samples of the two-point curve and its largest bend; false when a sample leaves the
// road of the points from index + 1 on.
bool EvaluateCurve(T_TRACK *track, uint32_t index, fvector *points, const fvector *handles, float *cost)
{
    fvector dirs[2] = {handles[0], handles[1]};
    fvector samples[2 * kCurveSteps];
    if (!CreateBezierCurve(points, dirs, 2, kCurveSteps, samples)) {
        *cost = 1e6f;
        return false;
    }
    const uint32_t count = GetTrackPointCount(track);
    const bool closed = (track->config.flags & TRACKF_CLOSED) != 0;
    uint32_t p = index + 1;
    bool feasible = true;
    fvector u = Horizontal(handles[0]);
    float worst = 0.0f;
    for (uint32_t k = 0; k < kCurveSteps; k++) {
        float local[6];
        // Moves p on to the first point that the sample lies behind. It is kept from sample to
        // sample, so the search goes forward only, and the guard ends it after one lap.
        for (uint32_t guard = 0; guard < count; guard++) {
            if (p >= count) {
                if (!closed) {
                    break;
                }
                p = 0;
            }
            GetTrackInfoLocalPos(GetTrackPoint(track, p), &samples[k], local);
            if (local[3] < 0.0f) {
                break;
            }
            p++;
        }
        // On an open track p can equal count here; the look-up then gives the last point.
        const T_TRACK_INFO *point = GetTrackPoint(track, p);
        GetTrackInfoLocalPos(point, &samples[k], local);
        if (local[0] >= point->rightwidth || local[0] <= -point->leftwidth) {
            feasible = false;
        }
        if (k > 0) {
            const fvector w = Horizontal(FVectorSub(samples[k], samples[k - 1]));
            // Rounding can push the cross term of two unit directions just past 1, where asin
            // gives NaN, hence the clamp.
            worst = std::fmax(worst, std::fabs(std::asin(std::fmax(-1.0f, std::fmin(1.0f, HorizontalCross(u, w))))));
            u = w;
        }
    }
    *cost = worst;
    return feasible;
}

}  // namespace

// On a closed track the shorter way round counts. With four points 50 apart and length 200, points
// 3 and 0 lie at 150 and 0: straight gives 150, across gives |0 + 200 - 150| = 50.
float GetTrackDistance(T_TRACK *track, uint32_t i, uint32_t j)
{
    const T_TRACK_INFO *a = GetTrackPoint(track, i);
    const T_TRACK_INFO *b = GetTrackPoint(track, j);
    if (a == nullptr) {
        return 0.0f;
    }
    const float straight = std::fabs(b->distance - a->distance);
    if (!(track->config.flags & TRACKF_CLOSED)) {
        return straight;
    }
    const float across = i < j ? std::fabs(b->distance - (a->distance + track->length))
                               : std::fabs(b->distance + track->length - a->distance);
    return std::fmin(straight, across);
}

// The lateral is a fraction of the width on its side, so 1 is the right edge and -1 the left. With
// tangent (0, 1), right width 6 and lateral 0.5, x moves by -3. The out array needs room for nine
// floats: x, y and z three times over.
void CalcRealPos(const T_TRACK_INFO *point, float lateral, float *out)
{
    const float s = lateral * (lateral >= 0.0f ? point->rightwidth : point->leftwidth);
    const float x = point->position.x - point->tangent.y * s;
    const float y = point->position.y + point->tangent.x * s;
    const float z = point->position.z;
    const float values[9] = {x, x, x, y, y, y, z, z, z};
    for (uint32_t i = 0; i < 9; i++) {
        out[i] = values[i];
    }
}

// Unlike the input of CalcRealPos, the results are plain distances and not fractions of the width.
// Needs room for six floats: the lateral three times, then the distance along the tangent three
// times.
void GetTrackInfoLocalPos(const T_TRACK_INFO *point, const fvector *position, float *out)
{
    const float dx = position->x - point->position.x;
    const float dy = position->y - point->position.y;
    const float lateral = dy * point->tangent.x - dx * point->tangent.y;
    const float along = dx * point->tangent.x + dy * point->tangent.y;
    for (uint32_t i = 0; i < 3; i++) {
        out[i] = lateral;
        out[3 + i] = along;
    }
}

// Compares the tangent with elements 4 and 5 of the matrix; a direction exactly across the track
// gives false.
bool IsAlongTrack(const T_TRACK_INFO *point, const FMATRIX *matrix)
{
    return point->tangent.x * matrix->m[4] + point->tangent.y * matrix->m[5] > 0.0f;
}

// Reads the records just before and after the given one, so the point must be neither the first
// nor the last of its table.
float CalcIdealAngle(const T_TRACK_INFO *point)
{
    const fvector before = IdealPoint(point[-1]);
    const fvector here = IdealPoint(point[0]);
    const fvector after = IdealPoint(point[1]);
    const fvector u = Normalized(FVectorSub(here, before));
    const fvector w = Normalized(FVectorSub(after, here));
    return std::asin(std::fmax(-1.0f, std::fmin(1.0f, HorizontalCross(u, w))));
}

// The incoming handles give directions only; their lengths are replaced by the length found. A
// return of 1e6 means that no tried curve stayed on the road, and the handles then hold the one
// with the smallest bend.
float OptimizeCurve(T_TRACK *track, uint32_t index, fvector *points, fvector *handles, float distance)
{
    (void)distance;
    if (GetTrackPointCount(track) == 0) {
        return 1e6f;
    }
    const fvector directions[2] = {Normalized(handles[0]), Normalized(handles[1])};
    float bestfeasible = 1e6f, bestany = 1e6f;
    float feasiblelength = 0.0f, anylength = 30.0f;
    float length = 30.0f, step = 10.0f;
    bool wasfeasible = false, fine = false, falling = false;
    float lastcost = 1e6f;
    uint32_t feasiblerun = 0;
    while (length >= 30.0f && length <= 1000.0f) {
        const fvector scaled[2] = {FVectorScale(directions[0], length), FVectorScale(directions[1], length)};
        float cost = 0.0f;
        const bool feasible = EvaluateCurve(track, index, points, scaled, &cost);
        if (cost < bestany) {
            bestany = cost;
            anylength = length;
        }
        if (feasible && cost < bestfeasible) {
            bestfeasible = cost;
            feasiblelength = length;
        }
        // If 50 fails and 60 fits, the search goes back to 50 and tries 51, 52 and so on, to find
        // where the curve starts to fit. The fine flag lets this happen once.
        if (feasible && !wasfeasible && !fine && length > 30.0f) {
            // A feasible curve after an infeasible one: one coarse step back, then fine steps.
            fine = true;
            length -= step;
            step = 1.0f;
            wasfeasible = true;
            continue;
        }
        feasiblerun = feasible ? feasiblerun + 1 : 0;
        // Ends the search past a minimum: the bend had been falling, now rises, and at least six
        // curves in a row have fitted.
        if (feasiblerun > 5 && falling && cost > lastcost) {
            break;
        }
        falling = cost < lastcost;
        lastcost = cost;
        wasfeasible = feasible;
        length += step;
    }
    const float chosen = bestfeasible < 1e6f ? feasiblelength : anylength;
    handles[0] = FVectorScale(directions[0], chosen);
    handles[1] = FVectorScale(directions[1], chosen);
    return bestfeasible;
}

void CalcTransitionIdealT(T_TURN *turn)
{
    (void)turn;
}
