// The points of a track from its path object: positions from the path's vertices, the
// ideal line from its "Ideal" child, widths and banking from its cross-section shapes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include "exec/log.h"
#include "geodex/matrix.h"
#include "track/internal.h"
#include "vision/object.h"
#include "vision/userprops.h"

using namespace trackint;

namespace {

// Turns the vertices of a path object into the points of a track, with tangent, axis across the
// road, widths and ideal-line offset. BuildTrackPoints first stores the positions, because
// cross-sections are placed by their nearest point and the tangent there. A second walk then takes
// the points in order, gets each frame from CalcTrackPointFrame, tilts it in CalcLateralAxis and
// hands its direction on as the next point's previous one. Coordinates are brought into world
// space before they are compared.
struct T_CROSS_SECTION {
    fvector centre;                  // m
    fvector axis;                    // unit, across the road
    float bank;                      // rad
    float left, right;               // m, signed along the axis from the centre
    uint32_t point;                  // the nearest track point
};

const char *ObjectName(const t_object *object)
{
    const char *name = object->resource.resource.node.name;
    return name != nullptr ? name : "";
}

bool ContainsNoCase(const char *text, const char *part)
{
    for (const char *t = text; *t != 0; t++) {
        const char *a = t, *b = part;
        while (*a != 0 && *b != 0 && ToUpperChar(*a) == ToUpperChar(*b)) {
            a++;
            b++;
        }
        if (*b == 0) {
            return true;
        }
    }
    return false;
}

t_object *FindChild(t_object *parent, bool (*match)(const char *, const char *), const char *text)
{
    t_List *children = &parent->resource.children;
    if (children->head == nullptr) {
        return nullptr;
    }
    // The list ends in a node without a successor that is no child, so the loop stops before
    // casting it. The first match in list order wins.
    for (t_Node *n = children->head; n->succ != nullptr; n = n->succ) {
        t_object *child = reinterpret_cast<t_object *>(n);
        if (match(ObjectName(child), text)) {
            return child;
        }
    }
    return nullptr;
}

uint32_t NearestPoint(T_TRACK *track, const fvector &centre)
{
    const uint32_t count = GetTrackPointCount(track);
    uint32_t best = 0;
    float bestd = 0.0f;
    for (uint32_t i = 0; i < count; i++) {
        const float d = SquaredDistance(GetTrackPoint(track, i)->position, centre);
        // The strict comparison keeps the lower index when two points are equally near.
        if (i == 0 || d < bestd) {
            best = i;
            bestd = d;
        }
    }
    return best;
}

// The tangent at point i as the walk over the points would leave it.
fvector FrameTangent(T_TRACK *track, uint32_t i)
{
    fvector previous = {}, direction = {}, tangent = {};
    // CalcTrackPointFrame sets the previous direction itself at point 0 alone, so for a later
    // point the segment arriving there is supplied here.
    if (i > 0) {
        previous = Normalized(FVectorSub(GetTrackPoint(track, i)->position, GetTrackPoint(track, i - 1)->position));
    }
    CalcTrackPointFrame(track, i, &tangent, &previous, &direction);
    return tangent;
}

// Two passes over the vertices: the first picks the axis, from the centre to the vertex furthest
// on the right, and the second measures the extents along that axis.
bool ReadShape(T_TRACK *track, t_object *shape, T_CROSS_SECTION *out)
{
    out->centre = ObjectWorldPosition(shape);
    out->point = NearestPoint(track, out->centre);
    const fvector t = FrameTangent(track, out->point);
    // The tangent turned a quarter to the right in the horizontal plane: heading (0, 1, 0) gives
    // (1, 0, 0). On a slope it is shorter than 1, which does not matter for comparing vertices.
    const fvector s = {t.y, -t.x, 0.0f};
    float most = 0.0f;
    // Kept when no vertex lies to the right of the centre.
    out->axis = Normalized(s);
    for (uint32_t v = 0; v < shape->vertexcount; v++) {
        const fvector d = FVectorSub(ObjectWorldVertex(shape, v), out->centre);
        const float along = FVectorDot(s, d);
        if (along > most) {
            most = along;
            out->axis = Normalized(d);
        }
    }
    out->left = 0.0f;
    out->right = 0.0f;
    for (uint32_t v = 0; v < shape->vertexcount; v++) {
        const float along = FVectorDot(out->axis, FVectorSub(ObjectWorldVertex(shape, v), out->centre));
        // Both extents start from the first vertex. Vertices at -6 and 8 m give left -6 and right
        // 8, which BuildTrackPoints stores as widths 6 and 8.
        out->left = v == 0 ? along : std::fmin(out->left, along);
        out->right = v == 0 ? along : std::fmax(out->right, along);
    }
    // The axis rises by the sine of the tilt, and CalcLateralAxis lowers it for a positive bank,
    // hence the minus: a right end that is higher gives a negative bank. The clamp keeps rounding
    // from pushing asin out of its domain.
    out->bank = -std::asin(std::fmax(-1.0f, std::fmin(1.0f, out->axis.z)));
    return true;
}

// The bank at point i between the governing shape and the next, across the track's end.
float InterpolatedBank(const std::vector<T_CROSS_SECTION> &shapes, uint32_t k, uint32_t i, uint32_t count)
{
    const T_CROSS_SECTION &a = shapes[k];
    const T_CROSS_SECTION &b = shapes[(k + 1) % shapes.size()];
    // Signed, because the next shape or the point itself can lie behind shape a in index order;
    // adding the point count carries the distance over the track's end. A lone shape is its own
    // successor and gives a constant bank.
    int64_t span = int64_t(b.point) - int64_t(a.point);
    int64_t offset = int64_t(i) - int64_t(a.point);
    span += span <= 0 ? count : 0;
    offset += offset < 0 ? count : 0;
    const float f = span > 0 ? float(offset) / float(span) : 0.0f;
    return a.bank + (b.bank - a.bank) * f;
}

}  // namespace

fvector trackint::ObjectWorldVertex(t_object *object, uint32_t index)
{
    fvector p = object->vertices[index].pos;
    // The vertices of a frozen object are already in world space; transforming them again would
    // move them twice. For other objects the matrix is computed anew on each call.
    if (!(object->flags & OBJF_FROZEN)) {
        FMATRIX m;
        CalcAbsoluteMatrix(object, &m);
        fvector out;
        TransformFMatrixFV(&m, &p, &out);
        p = out;
    }
    return p;
}

fvector trackint::ObjectWorldPosition(t_object *object)
{
    FMATRIX m = object->local;
    if (!(object->flags & OBJF_FROZEN)) {
        CalcAbsoluteMatrix(object, &m);
    }
    return {m.m[12], m.m[13], m.m[14]};
}

void BuildTrackPoints(T_TRACK *track, t_object *path)
{
    t_object *ideal = FindChild(path, ContainsNoCase, "Ideal");
    // The two lines are paired vertex by vertex, so with unequal counts the ideal line is dropped.
    if (ideal != nullptr && ideal->vertexcount != path->vertexcount) {
        ReportUserPropError("Track",
                            "Error : Path and ideal path's number of points are different. Do not optimize the spline");
        ideal = nullptr;
    }
    // One record is reused for all the points. Without an ideal line its lateral vector stays
    // zero, and so does the ideal offset computed from it later.
    T_TRACK_INFO point = {};
    point.leftwidth = TRACK_DEFAULT_WIDTH;
    point.rightwidth = TRACK_DEFAULT_WIDTH;
    // The vector from the path to the ideal line waits in the lateral field of each point.
    fvector first = {}, kept = {};
    for (uint32_t v = 0; v < path->vertexcount; v++) {
        const fvector p = ObjectWorldVertex(path, v);
        if (v == 0) {
            first = p;
        } else if (v + 1 == path->vertexcount && FDist(const_cast<fvector *>(&p), &first) < 1.0f) {
            // A last vertex less than 1 m from the first closes the track and is not stored, so
            // the start does not appear twice.
            track->config.flags |= TRACKF_CLOSED;
            continue;
        } else if (FDist(const_cast<fvector *>(&p), &kept) < 5.0f) {
            // Measured from the last vertex kept, not the one before: vertices at 0, 3, 6, 9 and
            // 12 m leave points at 0, 6 and 12 m. From here on point indices and vertex indices
            // differ.
            continue;
        }
        kept = p;
        point.position = p;
        if (ideal != nullptr) {
            const fvector q = ObjectWorldVertex(ideal, v);
            point.lateral = FVectorSub(q, p);
            point.idealheight = q.z;
        }
        auto *slot = static_cast<T_TRACK_INFO *>(NewTableEntry(&track->points, 64));
        // Points stored before the failure stay and are still given their frames below.
        if (slot == nullptr) {
            myprintf(0, "BuildTrackPoints: No room for the points of %s", ObjectName(path));
            break;
        }
        *slot = point;
    }
    const uint32_t count = GetTrackPointCount(track);
    if (count == 0) {
        return;
    }
    std::vector<T_CROSS_SECTION> shapes;
    for (uint32_t n = 1; n <= TRACK_MAX_SHAPES; n++) {
        char name[300];
        std::snprintf(name, sizeof(name), "%sShape%02lu", ObjectName(path), static_cast<unsigned long>(n));
        T_CROSS_SECTION shape;
        t_object *object = FindChild(path, [](const char *a, const char *b) { return StrEqualNoCase(a, b); }, name);
        if (object != nullptr && ReadShape(track, object, &shape)) {
            shapes.push_back(shape);
        }
    }
    // The walk below moves forward through the shapes, so they must be in point order. Shapes at
    // the same point keep the order of their numbers.
    std::stable_sort(shapes.begin(), shapes.end(),
                     [](const T_CROSS_SECTION &a, const T_CROSS_SECTION &b) { return a.point < b.point; });
    fvector previous = {}, direction = {}, tangent = {};
    uint32_t k = 0;
    for (uint32_t i = 0; i < count; i++) {
        CalcTrackPointFrame(track, i, &tangent, &previous, &direction);
        T_TRACK_INFO *p = GetTrackPoint(track, i);
        float bank = 0.0f;
        if (!shapes.empty()) {
            // Moves on to the last shape at or before point i; a loop, since several shapes can
            // share a point.
            while (k + 1 < shapes.size() && i >= shapes[k + 1].point) {
                k++;
            }
            // Before the first shape the widths are the first's, the bank comes from the last.
            const bool before = i < shapes[0].point;
            // Widths change in a step at each shape, while the bank is blended between shapes.
            p->rightwidth = shapes[k].right;
            p->leftwidth = -shapes[k].left;
            // With 100 points and shapes at 20 and 80, point 10 lies 30 points past the last shape
            // in a span of 40, so its bank is three quarters of the way to the first shape's.
            bank = InterpolatedBank(shapes, before ? uint32_t(shapes.size() - 1) : k, i, count);
        }
        fvector axis;
        CalcLateralAxis(&axis, &previous, &direction, &tangent, bank);
        p->tangent = tangent;
        // Must come before the next line, which replaces the waiting vector to the ideal line with
        // the axis.
        p->idealoffset = FVectorDot(p->lateral, axis);
        p->lateral = axis;
        previous = direction;
    }
    InitTrackInfo(track);
}

void CalcTrackPointFrame(T_TRACK *track, uint32_t i, fvector *tangent, fvector *previous, fvector *direction)
{
    const uint32_t count = GetTrackPointCount(track);
    if (count == 0) {
        return;
    }
    const fvector here = GetTrackPoint(track, i)->position;
    // The last point takes the direction of the segment arriving at it, on a closed track too.
    if (i + 1 < count) {
        *direction = Normalized(FVectorSub(GetTrackPoint(track, i + 1)->position, here));
    } else {
        *direction = Normalized(FVectorSub(here, GetTrackPoint(track, i > 0 ? i - 1 : 0)->position));
    }
    if (i == 0) {
        // On an open track the start has no arriving segment, so its tangent is simply its
        // direction.
        const bool closed = (track->config.flags & TRACKF_CLOSED) != 0;
        *previous = closed ? Normalized(FVectorSub(here, GetTrackPoint(track, count - 1)->position)) : *direction;
    }
    *tangent = Normalized(FVectorScale(FVectorAdd(*previous, *direction), 0.5f));
}

void CalcLateralAxis(fvector *axis, const fvector *previous, const fvector *direction, fvector *tangent, float bank)
{
    // The normal of the plane the road bends in. Turning it upwards keeps the axis on the same
    // side in left and right bends.
    fvector n = FVectorCrossed(*direction, *previous);
    if (n.z < 0.0f) {
        n = FVectorScale(n, -1.0f);
    }
    // Taken before normalizing: for unit directions it is the sine of the bend angle.
    const float l = Length(n);
    n = Normalized(n);
    *tangent = Normalized(*tangent);
    const fvector up = {0.0f, 0.0f, 1.0f};
    // The bend's normal serves only when the bend is clear, from a sine of 0.1 or about 6 degrees,
    // and the normal points well upwards. Otherwise world up is used, as the normal of a nearly
    // straight piece is mostly rounding.
    fvector a = n.z < 0.3f || l < 0.1f ? FVectorCrossed(*tangent, up) : FVectorCrossed(*tangent, n);
    // A nearly vertical tangent is parallel to world up and leaves no usable cross product, so the
    // x axis stands in.
    if (Length(a) < 0.01f) {
        a = FVectorCrossed(*tangent, {1.0f, 0.0f, 0.0f});
    }
    a = Normalized(a);
    const fvector side = FVectorCrossed(a, *tangent);
    *axis = FVectorSub(FVectorScale(a, std::cos(bank)), FVectorScale(side, std::sin(bank)));
}
