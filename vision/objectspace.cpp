// Object space: absolute matrices, freezing and unfreezing, bounds and the bounding box.
// The walks keep their matrices on the C stack, so trees of any depth work.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "geodex/numbers.h"
#include "geodex/projection.h"
#include "geodex/vector.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

constexpr uint32_t kBoxMode = 0x40008;

t_object *Parent(t_object *object)
{
    return reinterpret_cast<t_object *>(object->resource.parent);
}

// Works in place. The point is copied first so that the call's input and output do not overlap,
// and the const_cast is there because TransformFMatrixFV takes a non-const matrix.
void TransformPoint(const FMATRIX &m, fvector *p)
{
    fvector in = *p;
    TransformFMatrixFV(const_cast<FMATRIX *>(&m), &in, p);
}

void TransformArray(const FMATRIX &m, T_VERTICE *vertices, uint32_t count)
{
    // A null array is skipped whatever its count says, so callers can pass a level or table that
    // has no points of its own.
    for (uint32_t i = 0; vertices != nullptr && i < count; i++) {
        TransformPoint(m, &vertices[i].pos);
    }
}

// The 3x3 part of m (as rows) applied to every normal, then normalised.
void TransformNormals(const FMATRIX &m, t_vt *table)
{
    // Tables without vertex records, or with neither bit of 0x600000 set in their mode, keep their
    // records untouched.
    if (table->vertexdata == nullptr || (table->mode & 0x600000) == 0) {
        return;
    }
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        T_FACE_CORNER *record = GetVertexRecord(table, i);
        fvector out;
        ApplyFMatrixFV(const_cast<FMATRIX *>(&m), &record->normal, &out);
        // The matrix may scale, so the result is brought back to unit length before it is stored.
        FVectorNormal(&out, &out);
        record->normal = out;
    }
}

// Points by `points`, normals by `normals`, for every level; then the buffers again.
void TransformObjectVertices(t_object *object, const FMATRIX &points, const FMATRIX &normals)
{
    // Without a LOD table CountObjectLevels gives 1 and GetObjectLevel gives null, so the single
    // round falls back to the object's own array and count.
    for (uint32_t l = 0; l < CountObjectLevels(object); l++) {
        const T_LOD_ENTRY *level = GetObjectLevel(object, l);
        TransformArray(points, level != nullptr ? level->vertices : object->vertices,
                       level != nullptr ? level->vertexcount : object->vertexcount);
        t_List *list = GetObjectLevelTables(object, l);
        for (t_Node *n = list != nullptr ? list->head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
            t_vt *table = reinterpret_cast<t_vt *>(n);
            TransformArray(points, table->objvertices, table->objvertexcount);
            TransformNormals(normals, table);
            // The buffers were built from the old points and normals, so they are rebuilt once
            // both have been changed.
            BuildVertexTableBuffers(table);
        }
    }
    // The centre and the box corners move with the vertices. The half extents and the radius are
    // not touched and stay measured in the unfrozen object's axes.
    TransformPoint(points, &object->centre.pos);
    if (object->box != nullptr) {
        TransformArray(points, object->box->objvertices, object->box->objvertexcount);
    }
}

// Transposes the upper 3x3 part and leaves the translation at zero. Freezing and unfreezing use it
// to derive the matrix for normals.
void Transpose3(const FMATRIX &in, FMATRIX *out)
{
    FMatMakeIdentity(out);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            out->m[r * 4 + c] = in.m[c * 4 + r];
        }
    }
}

// ---- bounds ---------------------------------------------------------------------------------

struct T_BOUNDS_PASS {
    // Filled by Accumulate in the first pass. They start inverted (1e10 and -1e10), so they mean
    // nothing while count is 0.
    fvector min, max;
    // Points accepted by Accumulate. A vertex shared by several records is counted once per
    // record.
    uint32_t count;
    // Must be set between the passes, because Reach measures its distances from here.
    fvector centre;
    // Largest squared distance found so far; the root is taken once at the end.
    float radius2;
};

// The limits themselves count as inside. A NaN coordinate fails the comparisons, so such a point
// is left out of the bounds as well.
bool InClipBox(const fvector &p)
{
    const fvector &a = _VisionBase.clipmin, &b = _VisionBase.clipmax;
    return p.x >= a.x && p.y >= a.y && p.z >= a.z && p.x <= b.x && p.y <= b.y && p.z <= b.z;
}

void Accumulate(T_BOUNDS_PASS &pass, const FMATRIX &m, fvector p)
{
    TransformPoint(m, &p);
    // The test comes after the transform, so the clip box applies in the space the bounds are
    // measured in, not in the child's own space.
    if (!InClipBox(p)) {
        return;
    }
    pass.min = {std::fmin(pass.min.x, p.x), std::fmin(pass.min.y, p.y), std::fmin(pass.min.z, p.z)};
    pass.max = {std::fmax(pass.max.x, p.x), std::fmax(pass.max.y, p.y), std::fmax(pass.max.z, p.z)};
    pass.count++;
}

// Second pass, with the same clip test as Accumulate, so that a point left out of the box cannot
// enlarge the radius either.
void Reach(T_BOUNDS_PASS &pass, const FMATRIX &m, fvector p)
{
    TransformPoint(m, &p);
    if (!InClipBox(p)) {
        return;
    }
    const float dx = p.x - pass.centre.x, dy = p.y - pass.centre.y, dz = p.z - pass.centre.z;
    pass.radius2 = std::fmax(pass.radius2, dx * dx + dy * dy + dz * dz);
}

typedef void (*t_PointFunc)(T_BOUNDS_PASS &pass, const FMATRIX &m, fvector p);

void TablePoints(T_BOUNDS_PASS &pass, const FMATRIX &m, t_object *object, t_PointFunc func)
{
    if (object->vtlist == nullptr) {
        return;
    }
    // Lists end in a tail node whose succ is null, so an empty list ends the loop at once.
    for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
        t_vt *table = reinterpret_cast<t_vt *>(n);
        for (uint32_t i = 0; table->vertexdata != nullptr && i < table->vertexcount; i++) {
            // Points are reached through the vertex records, so a vertex in the object's array
            // that no record of the current level refers to does not affect the bounds.
            const T_VERTICE *v = GetVertexRecord(table, i)->vertex;
            if (v != nullptr) {
                func(pass, m, v->pos);
            }
        }
    }
}

// Takes a child's points into the space that m starts from. A frozen child's vertices already
// include its local matrix, and composing it again would apply it twice.
FMATRIX ChildMatrix(t_object *child, const FMATRIX &m)
{
    if (child->flags & OBJF_FROZEN) {
        return m;
    }
    FMATRIX out;
    ComposeFMatrix(const_cast<FMATRIX *>(&m), &child->local, &out);
    return out;
}

typedef void (*t_ChildVisit)(T_BOUNDS_PASS &pass, const FMATRIX &m, t_object *child);

// Every child with its matrix, the children of those with children inside them first.
void WalkChildren(T_BOUNDS_PASS &pass, const FMATRIX &m, t_object *object, t_ChildVisit visit)
{
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        t_object *child = reinterpret_cast<t_object *>(n);
        const FMATRIX cm = ChildMatrix(child, m);
        // Descends only below children marked as having children inside; the subtree of an
        // unmarked child is not visited.
        if (child->flags & OBJF_CHILDREN_INSIDE) {
            WalkChildren(pass, cm, child, visit);
        }
        visit(pass, cm, child);
    }
}

// A child without a box adds nothing, so the children's boxes have to be built before the parent's
// bounds are calculated.
void BoxCorners(T_BOUNDS_PASS &pass, const FMATRIX &m, t_object *child)
{
    for (uint32_t i = 0; child->box != nullptr && i < child->box->objvertexcount; i++) {
        Accumulate(pass, m, child->box->objvertices[i].pos);
    }
}

// The radius uses the children's real vertices instead of their box corners, since a corner can
// lie farther out than any vertex and would make the sphere too large.
void ReachTables(T_BOUNDS_PASS &pass, const FMATRIX &m, t_object *child)
{
    TablePoints(pass, m, child, Reach);
}

void QueueBoundingBox(t_vt *table)
{
    VRotTransPersTable(table->objvertices, table->objvertexcount);
}

}  // namespace

// ---- matrices and freezing ----------------------------------------------------------------

void InvertAffineFMatrix(const FMATRIX *source, FMATRIX *out)
{
    // Rows 0 to 2 hold the axes and m[12] to m[14] the translation. The cofactors are worked out
    // in double to limit the rounding error of the differences.
    const float *m = source->m;
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    // Only an exactly zero determinant counts as singular; a tiny one is still divided by.
    if (det == 0.0) {
        FMatMakeIdentity(out);
        return;
    }
    const double r[9] = {A / det, -(b * i - c * h) / det, (b * f - c * e) / det,
                         B / det, (a * i - c * g) / det,  -(a * f - c * d) / det,
                         C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
    const double t[3] = {m[12], m[13], m[14]};
    FMATRIX result;
    FMatMakeIdentity(&result);
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++) {
            result.m[row * 4 + col] = float(r[row * 3 + col]);
        }
    }
    // The inverse translation is the negated old one taken through the inverted axes. With a scale
    // of 2 and a translation of (6, 0, 0), the inverse scales by 0.5 and translates by (-3, 0, 0).
    for (int col = 0; col < 3; col++) {
        result.m[12 + col] = float(-(t[0] * r[col] + t[1] * r[3 + col] + t[2] * r[6 + col]));
    }
    *out = result;
}

void CalcAbsoluteMatrix(t_object *object, FMATRIX *out)
{
    if (object->flags & OBJF_FROZEN) {
        FMatMakeIdentity(out);
        return;
    }
    FMATRIX m = object->local;
    for (t_object *p = Parent(object); p != nullptr; p = Parent(p)) {
        ComposeFMatrix(&p->local, &m, &m);
    }
    *out = m;
}

void UpdateAbsoluteMatrices(t_object *object)
{
    // Relies on the parent's absolute matrix being current already. When the call starts in the
    // middle of a tree, that matrix is used as it stands.
    t_object *parent = Parent(object);
    if (parent == nullptr) {
        object->absolute = object->local;
    } else if (object->flags & OBJF_FROZEN) {
        // The vertices already carry the local matrix, so only the parent's matrix is left to
        // apply.
        object->absolute = parent->absolute;
    } else {
        ComposeFMatrix(&parent->absolute, &object->local, &object->absolute);
    }
    // The children come after the object's own matrix because they read it as their parent's.
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        UpdateAbsoluteMatrices(reinterpret_cast<t_object *>(n));
    }
}

void GetObjectWorldCentre(t_object *object, fvector *out)
{
    *out = object->centre.pos;
    if (!(object->flags & OBJF_FROZEN)) {
        FMATRIX m;
        CalcAbsoluteMatrix(object, &m);
        TransformPoint(m, out);
    }
}

void FreezeObject(t_object *object)
{
    // Freezing twice would apply the local matrix to the vertices a second time.
    if (object->flags & OBJF_FROZEN) {
        return;
    }
    object->flags |= OBJF_FROZEN;
    FMATRIX inverse, normals;
    InvertAffineFMatrix(&object->local, &inverse);
    // Normals take the inverse transpose so that they stay perpendicular under uneven scale. With
    // x scaled by 2, the normal (1, 1, 0) becomes (0.5, 1, 0) before normalising, still square to
    // the edge (1, -1, 0), which has become (2, -1, 0).
    Transpose3(inverse, &normals);
    TransformObjectVertices(object, object->local, normals);
}

void UnfreezeObject(t_object *object)
{
    // Shared vertices belong to another object, and undoing the matrix here would move that
    // object's points too.
    if (!(object->flags & OBJF_FROZEN) || (object->flags & OBJF_SHARED)) {
        return;
    }
    object->flags &= ~OBJF_FROZEN;
    FMATRIX inverse, normals;
    InvertAffineFMatrix(&object->local, &inverse);
    // The points go through the inverse, whose own inverse transpose is simply the transpose of
    // the local matrix.
    Transpose3(object->local, &normals);
    TransformObjectVertices(object, inverse, normals);
}

int32_t AppendObjectVertices(t_object *object, const fvector *points, uint32_t count)
{
    const char *name = object->resource.resource.node.name != nullptr ? object->resource.resource.node.name : "";
    const uint32_t old = object->vertexcount;
    // The sum is made in 64 bits so that it cannot wrap, and the limit keeps the byte size below 2
    // GB. A shared object is refused because its array is not its own to replace.
    if ((object->flags & OBJF_SHARED) || uint64_t(old) + count > 0x7FFFFFFF / sizeof(T_VERTICE)) {
        myprintf(1, "AppendObjectVertices: Refused for %s", name);
        return -1;
    }
    auto *grown = static_cast<T_VERTICE *>(AllocMemC(uint32_t(sizeof(T_VERTICE) * (old + count))));
    // Nothing has been changed yet, so on failure the object keeps its old array and count.
    if (grown == nullptr) {
        myprintf(0, "AppendObjectVertices: Could not allocate %u vertices for %s", old + count, name);
        return -1;
    }
    T_VERTICE *before = object->vertices;
    if (before != nullptr) {
        std::memcpy(grown, before, sizeof(T_VERTICE) * old);
    }
    for (uint32_t i = 0; i < count; i++) {
        grown[old + i].pos = points[i];
    }
    // Records hold pointers into the vertex array. Those inside the old array move to the same
    // index in the new one; others are left alone. This must happen before the old array is freed.
    for (t_Node *n = object->vtlist != nullptr ? object->vtlist->head : nullptr; n != nullptr && n->succ != nullptr;
         n = n->succ) {
        t_vt *table = reinterpret_cast<t_vt *>(n);
        for (uint32_t i = 0; table->vertexdata != nullptr && i < table->vertexcount; i++) {
            T_FACE_CORNER *record = GetVertexRecord(table, i);
            if (before != nullptr && record->vertex >= before && record->vertex < before + old) {
                record->vertex = grown + (record->vertex - before);
            }
        }
    }
    FreeMemSafe(before);
    object->vertices = grown;
    object->vertexcount = old + count;
    // The current level's entry holds the same pointer and count, and would otherwise keep
    // pointing at the freed array.
    if (object->lod != nullptr) {
        T_LOD_ENTRY *level = GetObjectLevel(object, uint32_t(object->lod->current));
        level->vertices = grown;
        level->vertexcount = old + count;
    }
    // With 100 vertices present and 20 added, the result is 100 and the new vertices are 100 to
    // 119.
    return int32_t(old);
}

// ---- bounds -----------------------------------------------------------------------------------

void CalcObjectBounds(t_object *object, fvector *centre, fvector *half, uint32_t store)
{
    T_BOUNDS_PASS pass = {{1e10f, 1e10f, 1e10f}, {-1e10f, -1e10f, -1e10f}, 0, {}, 0.0f};
    _VisionBase.boundsvertices = 0;
    FMATRIX m;
    // Frozen vertices are taken back through the inverse local matrix, so that the extents are
    // measured along the object's own axes.
    if (object->flags & OBJF_FROZEN) {
        InvertAffineFMatrix(&object->local, &m);
    } else {
        FMatMakeIdentity(&m);
    }
    // The children's boxes go in first, then the object's own tables. The order does not affect
    // the minimum and maximum.
    if (object->flags & OBJF_CHILDREN_INSIDE) {
        WalkChildren(pass, m, object, BoxCorners);
    }
    TablePoints(pass, m, object, Accumulate);
    fvector c = {}, h = {};
    if (pass.count != 0) {
        c = {(pass.min.x + pass.max.x) * 0.5f, (pass.min.y + pass.max.y) * 0.5f, (pass.min.z + pass.max.z) * 0.5f};
        // Takes the larger distance to either side, so that rounding in the centre cannot leave a
        // point outside. A range of -2 to 6 gives centre 2 and half extent 4.
        h = {std::fmax(pass.max.x - c.x, c.x - pass.min.x), std::fmax(pass.max.y - c.y, c.y - pass.min.y),
             std::fmax(pass.max.z - c.z, c.z - pass.min.z)};
        pass.centre = c;
        if (object->flags & OBJF_CHILDREN_INSIDE) {
            WalkChildren(pass, m, object, ReachTables);
        }
        TablePoints(pass, m, object, Reach);
        // The centre goes back to where the frozen vertices are, while the half extents stay in
        // the object's own axes.
        if (object->flags & OBJF_FROZEN) {
            TransformPoint(object->local, &c);
        }
    }
    _VisionBase.boundsvertices = pass.count;
    *centre = c;
    *half = h;
    // Without store, the object's own fields are left alone; only the vertex count in _VisionBase
    // changes.
    if (!store) {
        return;
    }
    object->centre.pos = c;
    object->half[0] = h.x;
    object->half[1] = h.y;
    object->half[2] = h.z;
    // Both sides scaled alike, so that a file's far points keep the angle within int range.
    const float side = std::max(std::fabs(h.x), std::fabs(h.y));
    // A side of 1,000,000 would give 4.096e9, beyond a 32-bit int, so the scale drops to 1000 and
    // the side becomes 1e9.
    const float scale = side * 4096.0f > 1.0e9f ? 1.0e9f / side : 4096.0f;
    object->boxyaw = pass.count != 0 && std::isfinite(side)
                         ? float(FixedATan2(int32_t(h.y * scale), int32_t(h.x * scale)))
                         : 0.0f;
    object->radius = pass.count != 0 ? std::sqrt(pass.radius2) : 0.0f;
}

void CalcSceneBounds(t_scene *scene, fvector *centre, fvector *half)
{
    // The root is measured like any other object, but with store at 0 it keeps its own bounds.
    CalcObjectBounds(&scene->root, centre, half, 0);
}

void CalcObjectBoundingBox(t_object *object)
{
    // A locked box also keeps the stored centre, half extents and radius, because the calculation
    // below is skipped.
    if (object->flags & OBJF_BOX_LOCKED) {
        return;
    }
    FreeObjectBoundingBox(object);
    // Set before the bounds are calculated, since CalcObjectBounds reads this flag to decide
    // whether the children count.
    if (IsListEmpty(&object->resource.children)) {
        object->flags &= ~OBJF_CHILDREN_INSIDE;
    } else {
        object->flags |= OBJF_CHILDREN_INSIDE;
    }
    fvector centre, half;
    CalcObjectBounds(object, &centre, &half, 1);
    T_VT_INIT init = {};
    init.mode = kBoxMode;
    init.owns = VTO_OBJECT_VERTICES | VTO_VERTEX_DATA | VTO_DEVICE_VERTICES | VTO_FACES;
    init.vertexcount = 8;
    init.objvertexcount = 8;
    // Made with no list and no object, so nothing but the object's box pointer leads to it;
    // FreeObjectBoundingBox releases it.
    t_vt *box = NewVertexTable(nullptr, nullptr, &init);
    if (box != nullptr) {
        box->node.name = const_cast<char *>("BoundingBox");
        box->queue = QueueBoundingBox;
        for (uint32_t i = 0; i < 8; i++) {
            // Bits 0, 1 and 2 of the index choose the positive side of x, y and z. Corner 5 is
            // (+x, -y, +z).
            fvector corner = {(i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z};
            // CalcObjectBounds has already moved the centre, so the offset is only turned and
            // scaled here, without the translation.
            if (object->flags & OBJF_FROZEN) {
                fvector turned;
                ApplyFMatrixFV(&object->local, &corner, &turned);
                corner = turned;
            }
            box->objvertices[i].pos = {corner.x + centre.x, corner.y + centre.y, corner.z + centre.z};
        }
    }
    // Null when the table could not be made; the stored bounds are valid even then.
    object->box = box;
    SetObjectDefaultFunctions(object);
}

void FreeObjectBoundingBox(t_object *object)
{
    if (object->box != nullptr) {
        // The table's data goes first, because the record that points to it is freed next.
        FreeVertexTableData(object->box);
        FreeMem(object->box, 0);
        object->box = nullptr;
    }
}

bool PointInObjectBox(t_object *object, fvector *point)
{
    FMATRIX inverse;
    InvertAffineFMatrix(&object->local, &inverse);
    fvector p = *point;
    TransformPoint(inverse, &p);
    const fvector &c = object->centre.pos;
    return std::fabs(p.x - c.x) <= object->half[0] && std::fabs(p.y - c.y) <= object->half[1] &&
           std::fabs(p.z - c.z) <= object->half[2];
}
