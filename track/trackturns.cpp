// The turns of a track: from its section boxes, or detected from its bends.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include "exec/log.h"
#include "geodex/curves.h"
#include "geodex/matrix.h"
#include "geodex/numbers.h"
#include "track/internal.h"
#include "vision/object.h"

using namespace trackint;

namespace {

// Gives a track its turns in one of two ways: BuildTrackTurns places the section boxes over the
// points, while DetectTrackTurns looks for bends in the points' turn angles and leaves a track
// alone that already has turns. Both derive first, entry, apex, exit and last as point indices,
// mark points on the way and refill the track's turn table. Overlaps between neighbours are split,
// which relies on the turns being in track order. AssignTurnPoints comes last, when the ranges are
// final.
constexpr float kDetectedMinimum = 0.08726647f;   // rad: five degrees over the whole bend
constexpr uint32_t kTransitionSteps = 50;
// Handle lengths tried by OptimizeTransitionCurve, from 1 to 300 times the original.
constexpr uint32_t kTransitionScales = 300;

// The member pointer selects which mark is set. An index past the last point is ignored, which
// CalcSectionRange relies on: its entry can lie beyond the end of the track.
void MarkPoint(T_TRACK *track, uint32_t index, uint8_t T_TRACK_INFO::*mark)
{
    if (index < GetTrackPointCount(track)) {
        GetTrackPoint(track, index)->*mark = 1;
    }
}

// Neighbouring ranges that overlap meet at the middle of the overlap.
void SplitOverlaps(T_TURN *turns, uint32_t count)
{
    for (uint32_t i = 0; i + 1 < count; i++) {
        T_TURN &a = turns[i];
        T_TURN &b = turns[i + 1];
        // Ranges that merely share a border point do not count as overlapping.
        if (b.first >= a.last) {
            continue;
        }
        // Ranges 10 to 30 and 24 to 40 meet at 27, and both keep that point. An entry or exit on
        // the wrong side of it is moved onto it; the apex stays where it was.
        const uint32_t m = (b.first + a.last) / 2;
        b.first = m;
        if (b.entry < m) {
            b.entry = m;
        }
        a.last = m;
        if (a.exit > m) {
            a.exit = m;
        }
    }
}

// A box over both ends of a closed track with points outside it between them: its range
// would otherwise cover the whole track.
bool CrossesOrigin(t_object *box, T_TRACK *track, uint32_t first, uint32_t last)
{
    // Only a range from the very first to the very last point of a closed track can be a box lying
    // across the origin.
    if (!(track->config.flags & TRACKF_CLOSED) || first != 0 || last + 1 != GetTrackPointCount(track)) {
        return false;
    }
    // One point outside the box is proof enough. If all are inside, the box really does cover the
    // track and the range is right.
    for (uint32_t i = first; i <= last; i++) {
        if (!PointInObjectBox(box, &GetTrackPoint(track, i)->position)) {
            return true;
        }
    }
    return false;
}

struct T_BEND {
    uint32_t start, end;
};

// The bends of the walk over the points: runs of points bending more than a degree.
std::vector<T_BEND> FindBends(T_TRACK *track)
{
    const uint32_t count = GetTrackPointCount(track);
    std::vector<T_BEND> bends;
    // Falling is set once the bend has dropped more than a degree below its peak.
    bool inside = false, falling = false;
    uint32_t start = 0;
    float sign = 0.0f, peak = 0.0f;
    auto close = [&](uint32_t end) {
        bends.push_back({start, end});
        inside = false;
    };
    auto open = [&](uint32_t i, float angle) {
        inside = true;
        start = i;
        sign = angle < 0.0f ? -1.0f : 1.0f;
        peak = std::fabs(angle);
        falling = false;
    };
    for (uint32_t i = 0; i + 1 < count; i++) {
        const float angle = GetTrackPoint(track, i)->turnangle;
        const float a = std::fabs(angle);
        const float b = std::fabs(GetTrackPoint(track, i + 1)->turnangle);
        // A bend needs this point and the next above one degree, so a single sharp point does not
        // open one. Angles of 0, 2, 3, 2, 0, 0 degrees give a bend from point 1 to point 3. The
        // last but one point closes an open bend, so none runs over the track's end.
        if (a <= kOneDegree || b <= kOneDegree || i + 2 == count) {
            if (inside) {
                close(i);
            }
            continue;
        }
        if (!inside) {
            open(i, angle);
            continue;
        }
        // A change from left to right ends one bend and starts the next at the same point.
        if ((angle < 0.0f ? -1.0f : 1.0f) != sign) {
            close(i);
            open(i, angle);
            continue;
        }
        if (a > peak) {
            // A rise past the peak after a fall of more than a degree is a second bend.
            if (falling) {
                close(i);
                open(i, angle);
                continue;
            }
            peak = a;
        } else if (a < peak - kOneDegree) {
            // Not enough to split by itself: degrees 5, 3, 4 stay one bend, while 5, 3, 6 become
            // two, the second starting at the 6.
            falling = true;
        }
    }
    if (inside) {
        close(count >= 2 ? count - 2 : 0);
    }
    return bends;
}

// The largest bend of the sampled curve between consecutive horizontal directions.
float CurveCost(const fvector *samples, uint32_t count, const fvector &start)
{
    // Starting from the handle's direction counts a kink at the very start of the curve too.
    // Height is left out throughout.
    fvector u = Normalized({start.x, start.y, 0.0f});
    float worst = 0.0f;
    for (uint32_t k = 1; k < count; k++) {
        const fvector w = Normalized({samples[k].x - samples[k - 1].x, samples[k].y - samples[k - 1].y, 0.0f});
        worst = std::fmax(worst, std::fabs(std::asin(std::fmax(-1.0f, std::fmin(1.0f, HorizontalCross(u, w))))));
        u = w;
    }
    return worst;
}

}  // namespace

void CalcSectionBoxExtents(t_object *box)
{
    if (box->vertexcount == 0 || box->vertices == nullptr) {
        return;
    }
    // A frozen box's vertices are in world space: its matrix takes them into its frame.
    FMATRIX inverse;
    if (box->flags & OBJF_FROZEN) {
        InvertAffineFMatrix(&box->local, &inverse);
    } else {
        FMatMakeIdentity(&inverse);
    }
    // Both corners start from the first vertex, not from zero, so a box away from its origin is
    // not stretched to it.
    fvector lo = {}, hi = {};
    for (uint32_t v = 0; v < box->vertexcount; v++) {
        fvector p;
        TransformFMatrixFV(&inverse, &box->vertices[v].pos, &p);
        lo = v == 0 ? p : fvector{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = v == 0 ? p : fvector{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    // x from 2 to 10 gives centre 6 and half extent 4.
    const fvector c = FVectorScale(FVectorAdd(lo, hi), 0.5f);
    box->centre.pos = c;
    box->half[0] = std::fmax(hi.x - c.x, c.x - lo.x);
    box->half[1] = std::fmax(hi.y - c.y, c.y - lo.y);
    box->half[2] = std::fmax(hi.z - c.z, c.z - lo.z);
    // Derived from the two horizontal half extents, not from the object's rotation. The factor
    // 4096 keeps fractions of a metre through the conversion to integers: 2.5 becomes 10240.
    box->boxyaw = float(FixedATan2(int32_t(4096.0f * box->half[1]), int32_t(4096.0f * box->half[0])));
}

bool CalcSectionRange(T_TRACK_SECTION *section, T_TRACK *track)
{
    T_TURN *turn = section->turn;
    const uint32_t count = GetTrackPointCount(track);
    bool found = false;
    for (uint32_t i = 0; i < count; i++) {
        if (PointInObjectBox(section->box, &GetTrackPoint(track, i)->position)) {
            // Points between the first and last hit belong to the range even when they lie outside
            // the box.
            turn->first = found ? std::min(turn->first, i) : i;
            turn->last = found ? std::max(turn->last, i) : i;
            found = true;
        }
    }
    if (!found) {
        myprintf(1, "BuildTrackTurns: Section %s holds no point of track %s, skipped", NameOf(turn->name),
                 NameOf(track->name));
        return false;
    }
    if (CrossesOrigin(section->box, track, turn->first, turn->last)) {
        const char *message =
            FormatTempString("Object %s is crossing the track origin, please split in 2 boxes", NameOf(turn->name));
        AssertMessage(__FILE__, __LINE__, "FALSE", message);
        myprintf(0, "%s", message);
        return false;
    }
    // A range from 10 to 30 gives apex 20, entry 12 and exit 28.
    turn->apex = (turn->first + turn->last) / 2;
    turn->entry = turn->first + 2;
    // As designed, a short range moves its first point, not its entry, towards the apex.
    if (turn->entry >= turn->apex) {
        turn->first = (turn->apex + turn->first) / 2;
    }
    // The test keeps the unsigned subtraction from wrapping when the range ends at point 0 or 1.
    turn->exit = turn->last >= 2 ? turn->last - 2 : 0;
    if (turn->exit <= turn->apex) {
        turn->exit = (turn->exit + turn->apex) / 2;
    }
    MarkPoint(track, turn->entry, &T_TRACK_INFO::turnstart);
    MarkPoint(track, turn->apex, &T_TRACK_INFO::turnapex);
    MarkPoint(track, turn->exit, &T_TRACK_INFO::turnend);
    return true;
}

void BuildTrackTurns(T_TRACK_SECTION *sections, uint32_t count, T_TRACK *track)
{
    std::vector<T_TRACK_SECTION *> placed;
    for (uint32_t i = 0; i < count; i++) {
        // Sections without a usable range are left out here and get no turn; the others now have
        // the apex the sort needs.
        if (CalcSectionRange(&sections[i], track)) {
            placed.push_back(&sections[i]);
        }
    }
    EmptyTable(&track->turns);
    // A table of capacity n holds n - 1 entries.
    AddTable(&track->turns, sizeof(T_TURN), uint32_t(placed.size()) + 1);
    // Turn indices and the split of overlaps both depend on neighbours in the table being
    // neighbours on the track.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const T_TRACK_SECTION *a, const T_TRACK_SECTION *b) { return a->turn->apex < b->turn->apex; });
    for (uint32_t i = 0; i < placed.size(); i++) {
        T_TURN copy = *placed[i]->turn;
        copy.index = i;
        // The copied struct still refers to the section's text. It is cleared first so that the
        // turn gets a string of its own and the section keeps its own.
        copy.name = {};
        AllocString(NameOf(placed[i]->turn->name), &copy.name);
        if (!AddTrackTurn(track, &copy)) {
            // An entry the table refused has no owner for its new name.
            FreeString(&copy.name);
        }
    }
    SplitOverlappingTurns(track);
    AssignTurnPoints(track);
}

void SplitOverlappingTurns(T_TRACK *track)
{
    const uint32_t count = GetTrackTurnCount(track);
    if (count > 1) {
        // Passes the first entry as an array, so the turns must lie one after another in the
        // table.
        SplitOverlaps(GetTrackTurn(track, 0), count);
    }
}

void DetectTrackTurns(T_TRACK *track)
{
    const uint32_t count = GetTrackPointCount(track);
    if (count == 0 || GetTrackTurnCount(track) != 0) {
        return;
    }
    const std::vector<T_BEND> bends = FindBends(track);
    std::vector<T_TURN> candidates;
    for (const T_BEND &b : bends) {
        // Set for every bend found, including those dropped below as too weak.
        MarkPoint(track, b.start, &T_TRACK_INFO::turnstart);
        MarkPoint(track, b.end, &T_TRACK_INFO::turnend);
        T_TURN turn;
        InitTurn(&turn);
        turn.entry = b.start;
        // The range reaches two points beyond the bend on each side, held within the track: a bend
        // from 1 to 3 gives a range from 0 to 5.
        turn.first = b.start >= 2 ? b.start - 2 : 0;
        turn.exit = b.end;
        turn.last = std::min(b.end + 2, count - 1);
        candidates.push_back(turn);
    }
    // Done before the weak bends are dropped, so these still trim their neighbours.
    if (candidates.size() > 1) {
        SplitOverlaps(candidates.data(), uint32_t(candidates.size()));
    }
    std::vector<T_TURN> kept;
    for (T_TURN &turn : candidates) {
        // Summed over the trimmed range, so a long gentle bend can pass where a short one of the
        // same sharpness fails.
        if (std::fabs(CalcTurnAngle(track, &turn)) < kDetectedMinimum || turn.exit == 0) {
            continue;
        }
        turn.config = track->config;
        turn.config.flags |= TRACKF_DETECTED;
        // Counted over the kept turns, so indices have no gaps.
        turn.index = uint32_t(kept.size());
        turn.apex = (turn.entry + turn.exit) / 2;
        MarkPoint(track, turn.apex, &T_TRACK_INFO::turnapex);
        kept.push_back(turn);
    }
    if (kept.empty()) {
        return;
    }
    for (size_t i = 0; i + 1 < kept.size(); i++) {
        OptimizeTransitionCurve(&kept[i], &kept[i + 1]);
    }
    // On a closed track the last turn leads into the first; with a single turn both are the same
    // one.
    if (track->config.flags & TRACKF_CLOSED) {
        OptimizeTransitionCurve(&kept.back(), &kept.front());
    }
    EmptyTable(&track->turns);
    AddTable(&track->turns, sizeof(T_TURN), uint32_t(kept.size()) + 1);
    for (size_t i = 0; i < kept.size(); i++) {
        char name[32];
        // Names count from 1, so index 0 becomes Turn_01. They are made only now, for turns that
        // are kept.
        std::snprintf(name, sizeof(name), "Turn_%02d", int(i + 1));
        AllocString(name, &kept[i].name);
        if (!AddTrackTurn(track, &kept[i])) {
            FreeString(&kept[i].name);
        }
    }
    AssignTurnPoints(track);
}

// Tries one common scale for both handles and keeps the one whose curve has the mildest worst
// bend. The turns are written only at the end, so a failed curve leaves both unchanged.
void OptimizeTransitionCurve(T_TURN *a, T_TURN *b)
{
    fvector points[2] = {a->curvepoints[2], b->curvepoints[0]};
    const fvector handles[2] = {a->transitionout, b->transitionin};
    fvector samples[2 * kTransitionSteps];
    float best = 0.0f;
    uint32_t bestk = 1;
    for (uint32_t k = 1; k <= kTransitionScales; k++) {
        // Scaled from the saved handles, not from the previous try, so the factors do not multiply
        // up.
        fvector dirs[2] = {FVectorScale(handles[0], float(k)), FVectorScale(handles[1], float(k))};
        if (!CreateBezierCurve(points, dirs, 2, kTransitionSteps, samples)) {
            return;
        }
        // The curve's own samples and its end; the rest of the array repeats the end.
        const float cost = CurveCost(samples, kTransitionSteps + 1, dirs[0]);
        // The first scale seeds the comparison; on a tie the shorter handles win.
        if (k == 1 || cost < best) {
            best = cost;
            bestk = k;
        }
    }
    a->transitionout = FVectorScale(handles[0], float(bestk));
    b->transitionin = FVectorScale(handles[1], float(bestk));
}
