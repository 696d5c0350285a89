/*
 * Holds the collision shapes, the box tests that choose their neighbour triangles, and the contact
 * of a sphere with a box. A shape takes its size from an object or another shape, and its Collide
 * hands the pair to CollideByTable under a fixed row code. The aggregate owns its children, shares
 * its owner and matrix with them and passes the calls on; its PrepareCollision gathers triangles
 * once for the whole and then deals them out to the children. Boxes are kept as half sizes in the
 * shape's own frame and turned into axis-aligned world boxes for the sweep tests.
 */
#include <cmath>
#include <utility>
#include "exec/lists.h"
#include "exec/log.h"
#include "vision/colltri.h"
#include "object/contact.h"
#include "object/dynamics.h"
#include "object/geom.h"
#include "object/internal.h"
#include "vision/object.h"

using namespace dyn;

namespace {

// A geometry without a matrix counts as standing unrotated at the origin.
FMATRIX MatrixOf(const cGeom *geometry)
{
    FMATRIX m;
    if (geometry->matrix != nullptr) {
        m = *geometry->matrix;
    } else {
        FMatMakeIdentity(&m);
    }
    return m;
}

fvector HalfOf(const t_object *object)
{
    return {object->half[0], object->half[1], object->half[2]};
}

// Shapes that are not boxes, such as cylinders, cones and meshes, give zero here. For spheres,
// cylinders and cones that has no effect, because GetGeometryWorldBox does not read the half sizes
// of those types.
fvector HalfOf(cGeom *geometry)
{
    const auto *box = dynamic_cast<const cGeomOOBB *>(geometry);
    return box != nullptr ? box->half : fvector{};
}

// Each child geometry of the aggregate in slot order; empty slots are passed over.
template <typename F>
void ForEachChild(const cGeomAggregate *aggregate, F f)
{
    for (uint32_t i = 0; i < aggregate->childcount; i++) {
        if (aggregate->children[i] != nullptr) {
            f(aggregate->children[i]);
        }
    }
}

}  // namespace

// ---- boxes ------------------------------------------------------------------------------------

cGeomOOBB::cGeomOOBB()
{
    type = GEOM_OOBB;
}

cGeomOOBB::cGeomOOBB(const cGeomOOBB &other, uint32_t capacity) : cGeom(other, capacity), half(other.half) {}

cGeomOOBB::cGeomOOBB(t_object *object, uint32_t capacity) : cGeom(object, capacity), half(HalfOf(object))
{
    type = GEOM_OOBB;
}

cGeom *cGeomOOBB::Clone()
{
    // The copy belongs to the caller and is made with the same neighbour capacity.
    return new cGeomOOBB(*this, neighbourcapacity);
}

uint32_t cGeomOOBB::Collide(uint32_t othertype, cGeom *other)
{
    return CollideByTable(GEOM_OOBB, this, othertype, other);
}

void cGeomOOBB::SetFromObject(t_object *object)
{
    cGeom::SetFromObject(object);
    // The base class does not know the half sizes, so they have to be renewed here whenever the
    // object changes.
    half = HalfOf(object);
}

// ---- cylinders, cones and meshes ---------------------------------------------------------------------

cGeomCylinder::cGeomCylinder()
{
    type = GEOM_CYLINDER;
}

cGeomCylinder::cGeomCylinder(const cGeomCylinder &other, uint32_t capacity) : cGeom(other, capacity), height(other.height)
{
}

cGeomCylinder::cGeomCylinder(t_object *object, uint32_t capacity) : cGeom(object, capacity), height(object->half[2]) {}

cGeom *cGeomCylinder::Clone()
{
    return new cGeomCylinder(*this, neighbourcapacity);
}

uint32_t cGeomCylinder::Collide(uint32_t othertype, cGeom *other)
{
    return CollideByTable(GEOM_CYLINDER, this, othertype, other);
}

void cGeomCylinder::SetFromObject(t_object *object)
{
    cGeom::SetFromObject(object);
    // The same value that serves a box as half.z, so it measures from the middle of the object.
    height = object->half[2];
}

cGeomCone::cGeomCone(const cGeomCone &other, uint32_t capacity) : cGeom(other, capacity), height(other.height) {}

cGeomCone::cGeomCone(t_object *object, uint32_t capacity) : cGeom(object, capacity), height(object->half[2]) {}

cGeom *cGeomCone::Clone()
{
    return new cGeomCone(*this, neighbourcapacity);
}

uint32_t cGeomCone::Collide(uint32_t othertype, cGeom *other)
{
    return CollideByTable(GEOM_CONE_ROW, this, othertype, other);
}

void cGeomCone::SetFromObject(t_object *object)
{
    cGeom::SetFromObject(object);
    height = object->half[2];
}

cGeomMesh::cGeomMesh()
{
    type = GEOM_MESH;
}

cGeomMesh::cGeomMesh(const cGeomMesh &other, uint32_t capacity) : cGeom(other, capacity) {}

cGeomMesh::cGeomMesh(t_object *object, uint32_t capacity) : cGeom(object, capacity)
{
    type = GEOM_MESH;
}

cGeom *cGeomMesh::Clone()
{
    return new cGeomMesh(*this, neighbourcapacity);
}

uint32_t cGeomMesh::Collide(uint32_t othertype, cGeom *other)
{
    return CollideByTable(GEOM_MESH, this, othertype, other);
}

// ---- the aggregate ------------------------------------------------------------------------------------

cGeomAggregate::cGeomAggregate(uint32_t count, uint32_t capacity) : childcount(count), children(new cGeom *[count]{})
{
    type = GEOM_AGGREGATE;
    SetNeighbourCapacity(capacity);
}

cGeomAggregate::cGeomAggregate(const cGeomAggregate &other, uint32_t capacity)
    : cGeomOOBB(other, capacity), childcount(other.childcount), children(new cGeom *[other.childcount]{})
{
    // The children are cloned and not shared, since each aggregate deletes its own. An empty slot
    // stays empty, so slot numbers mean the same in both.
    for (uint32_t i = 0; i < childcount; i++) {
        if (other.children[i] != nullptr) {
            children[i] = other.children[i]->Clone();
        }
    }
}

cGeomAggregate::cGeomAggregate(t_object *object, uint32_t capacity) : cGeomOOBB(object, capacity)
{
    type = GEOM_AGGREGATE;
    t_List *list = &object->resource.children;
    childcount = CountListEntries(list);
    children = new cGeom *[childcount]{};
    uint32_t i = 0;
    // The list ends at a node without a successor, which is not an entry itself. The index
    // advances for a child without a geometry too, so slot numbers follow the object list and such
    // a child leaves an empty slot.
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ, i++) {
        auto *child = reinterpret_cast<t_object *>(n);
        auto *geometry = static_cast<cGeom *>(child->userdata);
        if (geometry == nullptr) {
            continue;
        }
        // Into the frame the aggregate's own object sits in; a child with points takes
        // them along, or its hull would lie where its own frame's origin is.
        FMATRIX m;
        MultiplyMatrix44(&child->local, &object->local, &m);
        // This rewrites the child's own shape, so it must happen once per child. From here on the
        // aggregate owns the geometry, and its destructor deletes it.
        geometry->MoveShape(&m);
        children[i] = geometry;
    }
}

cGeomAggregate::~cGeomAggregate()
{
    for (uint32_t i = 0; i < childcount; i++) {
        delete children[i];
    }
    delete[] children;
}

cGeom *cGeomAggregate::Clone()
{
    return new cGeomAggregate(*this, neighbourcapacity);
}

void cGeomAggregate::Reset()
{
    ForEachChild(this, [](cGeom *child) { child->Reset(); });
}

void cGeomAggregate::UpdateStep()
{
    // each child's own: a point set or hull child must move its points with the aggregate
    ForEachChild(this, [](cGeom *child) { child->UpdateStep(); });
}

// Both levels have to be emptied, because PrepareCollision adds to the aggregate's list and then
// to those of the children.
void cGeomAggregate::ClearNeighbours()
{
    neighbourcount = 0;
    ForEachChild(this, [](cGeom *child) { child->neighbourcount = 0; });
}

uint32_t cGeomAggregate::Collide(uint32_t othertype, cGeom *other)
{
    return CollideByTable(GEOM_AGGREGATE, this, othertype, other);
}

uint32_t CollideChildren(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other)
{
    uint32_t made = 0;
    // The call stands on the right of |=, so a child is still tested after an earlier one has made
    // a contact; a short-circuiting "or" would skip it.
    ForEachChild(static_cast<cGeomAggregate *>(self), [&](cGeom *child) { made |= child->Collide(othertype, other); });
    return made;
}

void cGeomAggregate::SetOwner(cObject *object)
{
    owner = object;
    ForEachChild(this, [object](cGeom *child) { child->SetOwner(object); });
}

void cGeomAggregate::SetMatrix(FMATRIX *m)
{
    matrix = m;
    // Children use the very matrix of the aggregate and have none of their own. This is why their
    // shapes are moved into its frame when the aggregate is built.
    ForEachChild(this, [m](cGeom *child) { child->SetMatrix(m); });
}

// Puts a geometry into a slot and takes ownership of it; null empties the slot. On a bad index the
// result is false and the geometry stays with the caller.
bool cGeomAggregate::SetChild(uint32_t index, cGeom *geometry)
{
    if (index >= childcount) {
        myprintf(0, "SetChild: No slot %u among the %u children of the aggregate", index, childcount);
        return false;
    }
    for (uint32_t i = 0; i < childcount; i++) {
        if (geometry != nullptr && i != index && children[i] == geometry) {
            // A geometry that already sits in another slot changes places, so that no pointer is
            // in two slots and deleted twice. With A and B in slots 0 and 1, putting B into slot 0
            // leaves B, A.
            std::swap(children[i], children[index]);
            return true;
        }
    }
    // Setting a slot to what it already holds must not delete it.
    if (children[index] != geometry) {
        delete children[index];
        children[index] = geometry;
    }
    return true;
}

// The static world's triangles near the box, then for each child those its swept box meets.
void cGeomAggregate::PrepareCollision(cGeom *other)
{
    auto *octree = other->type == GEOM_OCTREE ? dynamic_cast<cGeomOctree *>(other) : nullptr;
    if (octree == nullptr) {
        return;
    }
    fvector h = half, c, worldhalf;
    // One metre more at either end of the box's own z axis, added before the rotation, so that
    // triangles a little above and below are gathered too. The children's boxes are not enlarged.
    h.z += 1.0f;
    GetGeometryWorldBox(this, &h, &c, &worldhalf);
    cGeomOctree::FindBox(octree, &c, &worldhalf, this);
    fvector sweep{};
    if (owner != nullptr && owner->body != nullptr) {
        const float t = float(_Dynamics->substeps) * _Dynamics->substeptime;
        // Reversed because the sweep is applied to the triangle's box. There is no extra tenth as
        // in FindBox, so the children are dealt from a list gathered with a wider sweep.
        sweep = FVectorScale(owner->body->velocity, -t);
    }
    ForEachChild(this, [this, &sweep](cGeom *child) {
        const fvector childhalf = HalfOf(child);
        fvector cc, ch;
        GetGeometryWorldBox(child, &childhalf, &cc, &ch);
        for (uint32_t k = 0; k < neighbourcount; k++) {
            const auto *triangle = static_cast<const T_COLLISION_TRIANGLE *>(neighbours[k]);
            // A false from AddNeighbour ends the loop for this child alone; the next child starts
            // again from the first triangle.
            if (!SweptBoxesApart(cc, ch, triangle->boxcentre, triangle->boxhalf, sweep) &&
                SweptBoxSlabTest(cc, ch, triangle->boxcentre, triangle->boxhalf, sweep) && !child->AddNeighbour(neighbours[k])) {
                break;
            }
        }
    });
}

// ---- box helpers -------------------------------------------------------------------------------------------

namespace {

// std::fmax where a is never a NaN (inline: the library call was a hot spot).
float Larger(float a, float b)
{
    return b > a ? b : a;
}

}  // namespace

void GetGeometryWorldBox(const cGeom *geometry, const fvector *half, fvector *centre, fvector *worldhalf)
{
    geometry->GetWorldCentre(centre);
    const uint32_t type = geometry->type;
    if (type == GEOM_SPHERE || type == GEOM_CYLINDER || type == GEOM_CONE_ROW) {
        *worldhalf = {0.5f, 0.5f, 0.5f};
        return;
    }
    FMATRIX m = MatrixOf(geometry);
    fvector out{};
    for (int corner = 0; corner < 8; corner++) {
        // The three bits of corner choose the signs, and the largest size of each rotated
        // component bounds the box. Half sizes of (2, 1, 1) turned by 90 degrees about z become
        // (1, 2, 1).
        fvector v = {corner & 1 ? half->x : -half->x, corner & 2 ? half->y : -half->y, corner & 4 ? half->z : -half->z};
        RotateByMatrix(&m, &v);
        out = {Larger(out.x, std::fabs(v.x)), Larger(out.y, std::fabs(v.y)), Larger(out.z, std::fabs(v.z))};
    }
    *worldhalf = out;
}

bool SweptBoxTest(const fvector &ca, const fvector &ha, const fvector &cb, const fvector &hb, const fvector &d)
{
    // Most pairs are far apart on an axis even with the whole sweep: no division for them.
    return !SweptBoxesApart(ca, ha, cb, hb, d) && SweptBoxSlabTest(ca, ha, cb, hb, d);
}

// Box a stands still and box b moves by d. Entry is the latest fraction of d at which an axis
// begins to overlap and exit the earliest at which one ceases to, so a meeting needs entry no
// later than exit.
bool SweptBoxSlabTest(const fvector &ca, const fvector &ha, const fvector &cb, const fvector &hb, const fvector &d)
{
    const float a[3] = {ca.x, ca.y, ca.z}, sa[3] = {ha.x, ha.y, ha.z};
    const float b[3] = {cb.x, cb.y, cb.z}, sb[3] = {hb.x, hb.y, hb.z};
    const float v[3] = {d.x, d.y, d.z};
    bool overlap = true;
    for (int i = 0; i < 3; i++) {
        // Boxes that overlap or touch at the start count as meeting, whatever the motion.
        overlap = overlap && std::fabs(a[i] - b[i]) <= sa[i] + sb[i];
    }
    if (overlap) {
        return true;
    }
    float entry = 0.0f, exit = 1.0f;
    for (int i = 0; i < 3; i++) {
        const float amin = a[i] - sa[i], amax = a[i] + sa[i], bmin = b[i] - sb[i], bmax = b[i] + sb[i];
        if (v[i] == 0.0f || (v[i] > 0.0f && bmin >= amax) || (v[i] < 0.0f && bmax <= amin)) {
            return false;
        }
        const bool slabs = bmax >= amin && bmin <= amax;
        // Take a at the origin, b at (4, 0, 0), all half sizes 1 and d = (-4, 1, 1). On x, in is
        // (1 - 3) / -4 = 0.5 and out is 1.5; y and z overlap from the start, with in = 0 and out =
        // 2. Entry is then 0.5 and exit stays 1, so they meet halfway.
        const float in = slabs ? 0.0f : (v[i] > 0.0f ? amin - bmax : amax - bmin) / v[i];
        const float out = (v[i] > 0.0f ? amax - bmin : amin - bmax) / v[i];
        entry = Larger(entry, in);
        exit = out < exit ? out : exit;
    }
    return entry <= exit && entry <= 1.0f;
}

// ---- sphere against box ------------------------------------------------------------------------------------

namespace {

// The first six values index the faces table in CollideSphereBox, so both must keep the same
// order. FACE_EDGE has no entry there and must not be used as an index.
enum eFace { FACE_PX, FACE_NX, FACE_PY, FACE_NY, FACE_PZ, FACE_NZ, FACE_EDGE };

// Picks the face along whose axis the scaled offset n is largest; a tie between z and a side goes
// to the side.
eFace ChooseFace(const fvector &n, const fvector &d, const fvector &h)
{
    if (n.z > n.x && n.z > -n.x && n.z > n.y && n.z > -n.y) {
        return FACE_PZ;
    }
    if (n.z < n.x && n.z < -n.x && n.z < n.y && n.z < -n.y) {
        return FACE_NZ;
    }
    // The two diagonals of the xy plane part the four sides: a means x + y >= 0, b means y >= x.
    // With n = (0.2, 0.9, 0.1) both hold, which gives the +y face, unless the centre lies beyond
    // the box in x; then it is an upright edge.
    const bool a = -n.x <= n.y, b = n.x <= n.y;
    const bool yface = (a && b) || (!a && n.y <= n.x);
    if (yface) {
        return std::fabs(d.x) < h.x ? (a ? FACE_PY : FACE_NY) : FACE_EDGE;
    }
    return std::fabs(d.y) < h.y ? (a ? FACE_PX : FACE_NX) : FACE_EDGE;
}

float Component(const fvector &v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

}  // namespace

// Works in the box's frame, where the test is against an upright box, and builds the contact frame
// in world axes. The normal points from the box towards the sphere.
uint32_t CollideSphereBox(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other)
{
    auto *box = static_cast<cGeomOOBB *>(other);
    fvector s;
    self->GetWorldCentre(&s);
    const float r = self->radius;
    FMATRIX m = MatrixOf(box), inverse = m;
    InvertRigidMatrix(&inverse);
    fvector local;
    TransformFMatrixFV(&inverse, &s, &local);
    const fvector d = FVectorSub(local, box->centre), h = box->half;
    const fvector g = {h.x + r, h.y + r, h.z + r};
    // The offset is measured in units of the box grown by the radius, so a value beyond 1 on any
    // axis means out of reach. With h.x = 1 and r = 0.5, an offset of 1.2 gives 0.8. A grown size
    // of zero is not divided by.
    const fvector n = {g.x != 0.0f ? d.x / g.x : d.x, g.y != 0.0f ? d.y / g.y : d.y, g.z != 0.0f ? d.z / g.z : d.z};
    if (std::fabs(n.x) > 1.0f || std::fabs(n.y) > 1.0f || std::fabs(n.z) > 1.0f) {
        return 0;
    }
    const fvector x = FMatRow(m, 0), y = FMatRow(m, 1), z = FMatRow(m, 2);
    const fvector nx = FVectorScale(x, -1.0f), ny = FVectorScale(y, -1.0f), nz = FVectorScale(z, -1.0f);
    struct Face {
        fvector r0, r1, r2;
        int axis;
        bool positive;
    };
    // Listed in the order of eFace. In each entry r2 is the outward normal and r0 x r1 = r2, so
    // the rows stay right-handed.
    const Face faces[6] = {{nz, y, x, 0, true}, {z, y, nx, 0, false}, {x, nz, y, 1, true},
                           {x, z, ny, 1, false}, {x, y, z, 2, true}, {y, x, nz, 2, false}};
    FMATRIX frame;
    FMatMakeIdentity(&frame);
    float separation;
    const eFace choice = ChooseFace(n, d, h);
    if (choice != FACE_EDGE) {
        const Face &f = faces[choice];
        SetFMatRow(&frame, 0, f.r0);
        SetFMatRow(&frame, 1, f.r1);
        SetFMatRow(&frame, 2, f.r2);
        // The contact point is the sphere's deepest point, one radius from its centre against the
        // normal.
        SetFMatRow(&frame, 3, FVectorSub(s, FVectorScale(f.r2, r)));
        const float na = Component(n, f.axis), ga = Component(g, f.axis);
        // Undoes the scaling, which leaves offset - half size - radius: (0.8 - 1) * 1.5 = -0.3,
        // the same as 1.2 - 1 - 0.5.
        separation = f.positive ? (na - 1.0f) * ga : (-1.0f - na) * ga;
    } else {
        // The sign of the offset chooses the nearest of the four edges along z. With h = 1 in x
        // and y, an offset of (1.3, 1.4) lies (0.3, 0.4) past the edge, at a distance of 0.5; a
        // radius of 0.6 gives a separation of -0.1.
        const float ex = d.x > 0.0f ? d.x - h.x : d.x + h.x;
        const float ey = d.y > 0.0f ? d.y - h.y : d.y + h.y;
        const float e2 = ex * ex + ey * ey;
        // The grown box has square corners but the sphere's reach round an edge is circular, so a
        // centre that passed the first test can still be too far away here.
        if (!(e2 < r * r)) {
            return 0;
        }
        fvector normal = Normalised({ex, ey, 0.0f});
        // The normal was found in the box's frame and has to be in world axes like the other rows.
        RotateByMatrix(&m, &normal);
        SetFMatRow(&frame, 0, z);
        SetFMatRow(&frame, 1, FVectorCrossed(z, normal));
        SetFMatRow(&frame, 2, normal);
        SetFMatRow(&frame, 3, FVectorSub(s, FVectorScale(normal, r)));
        separation = std::sqrt(e2) - r;
    }
    return NewContact(self, box, &frame, separation) != nullptr ? 1 : 0;
}
