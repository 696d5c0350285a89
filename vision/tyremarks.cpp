// Tyre marks: requests queue segments on the record of the object under the wheel; the
// upload writes them into the ring of the object's mark table.
#include "vision/tyremarks.h"

#include <algorithm>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/devres.h"
#include "limner/texture.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"

namespace {

// Nothing written here is read back or discarded: the ring keeps the older marks.
constexpr uint32_t kLockFlags = gpu::LOCK_NOOVERWRITE;
constexpr uint32_t kTriangleBytes = 6;               // three 16-bit indices

T_TYRE_MARKS *MarksOf(const t_object *object)
{
    return object != nullptr ? object->tyremarks : nullptr;
}

// A null succ stands for an unlinked record, here and in AddTyreMarkSegment. Clearing both
// pointers lets a second call do nothing.
void Unlink(T_TYRE_MARKS *marks)
{
    if (marks->link.succ != nullptr) {
        SubSNode(&marks->link);
        marks->link.succ = marks->link.pred = nullptr;
    }
}

// The frame rectangle uA, vA, uB, vB of the material's texture; the last frame for one past
// the table, the whole texture without a table.
void GetFrameRect(const t_vt *table, uint8_t frame, float rect[4])
{
    rect[0] = rect[1] = 0.0f;
    rect[2] = rect[3] = 1.0f;
    const T_MATERIAL *material = table->material;
    const T_TEXTURE *texture = material != nullptr && material->stagecount > 0 ? material->stages[0] : nullptr;
    if (texture == nullptr || texture->cuts == nullptr || texture->cuts->used == 0) {
        return;
    }
    // The empty table was turned away above, so used - 1 cannot wrap below zero. With 4 frames in
    // use, frame 2 picks entry 2 and frame 9 picks entry 3.
    const uint32_t entry = std::min<uint32_t>(frame, texture->cuts->used - 1);
    const auto *cut = reinterpret_cast<const T_TEX_CUT *>(texture->cuts->data + size_t(entry) * texture->cuts->entrysize);
    rect[0] = cut->left;
    rect[1] = cut->top;
    rect[2] = cut->right;
    rect[3] = cut->bottom;
}

// The locked spans of one record's buffers: ring positions from `firstvertex` and triangle
// positions from `firstface` map to the locked pointers.
struct T_MARK_WRITER {
    T_TYRE_MARKS *marks;
    uint8_t *vertices;
    uint16_t *indices;
    uint32_t firstvertex;
    uint32_t firstface;
    uint32_t stride;                 // bytes of a buffer vertex

    // Positions may run past the end inside one segment: in a ring of 400 vertices a first quad at
    // 398 puts its last vertex at 401, which becomes 1.
    uint32_t Wrap(uint32_t position) const { return position % marks->vertexcapacity; }

    void Vertex(uint32_t position, const fvector &point, const fvector &normal, uint32_t colour, float u, float v) const
    {
        // The locked pointer stands for ring position firstvertex, so that is subtracted after
        // wrapping. The result stays in the locked range because UploadRecord locks the whole
        // ring, with firstvertex 0, whenever the waiting vertices would pass the end.
        uint8_t *out = vertices + size_t(Wrap(position) - firstvertex) * stride;
        const T_TYRE_MARK_VERTEX vertex = {point, normal, colour, u, v};
        std::memcpy(out, &vertex, sizeof(vertex));
        // A second coordinate set, where the material's mode asks for one, repeats the first.
        for (uint32_t at = sizeof(vertex); at + 8 <= stride; at += 8) {
            std::memcpy(out + at, &vertex.u, 8);
        }
    }

    void Triangle(uint32_t face, uint32_t a, uint32_t b, uint32_t c) const
    {
        // The face position is not wrapped: facepos moves in steps of 2 and the capacity is 2n, so
        // the two triangles of a quad never straddle the end.
        uint16_t *out = indices + size_t(face - firstface) * 3;
        out[0] = uint16_t(Wrap(a));
        out[1] = uint16_t(Wrap(b));
        out[2] = uint16_t(Wrap(c));
    }

    // Writes one segment at the record's current positions, which UploadRecord advances
    // afterwards. Both branches wind their triangles the same way round.
    void Segment(const T_TYRE_MARK_SEGMENT &s) const
    {
        float rect[4];
        GetFrameRect(marks->table, s.frame, rect);
        const uint32_t at = marks->vertexpos, face = marks->facepos;
        if (s.kind == TYRE_MARK_FIRST) {
            Vertex(at, s.points[0], s.normal, s.colours[0], rect[0], rect[3]);
            Vertex(at + 1, s.points[1], s.normal, s.colours[1], rect[2], rect[3]);
            Vertex(at + 2, s.points[2], s.normal, s.colours[2], rect[0], rect[1]);
            Vertex(at + 3, s.points[3], s.normal, s.colours[3], rect[2], rect[1]);
            Triangle(face, at + 1, at, at + 2);
            Triangle(face + 1, at + 1, at + 2, at + 3);
        } else {
            // Only the current pair is written; the other two corners are vertices already in the
            // ring. Those were given the top edge's v as well, so with an unchanged frame a joined
            // quad has the same v at both ends, and only a first quad spans the frame's height.
            Vertex(at, s.points[0], s.normal, s.colours[0], rect[0], rect[1]);
            Vertex(at + 1, s.points[1], s.normal, s.colours[1], rect[2], rect[1]);
            // With previous 12 and at 14 the triangles are 12, 15, 13 and 12, 14, 15.
            const uint32_t a = s.previous;
            Triangle(face, a, at + 1, a + 1);
            Triangle(face + 1, a, at, at + 1);
        }
    }
};

// Writes one record's waiting segments; false when a buffer would not lock.
bool UploadRecord(T_TYRE_MARKS *marks)
{
    t_vt *table = marks->table;
    gpu::Buffer *vb = static_cast<gpu::Buffer *>(table->vertexbuffer != nullptr ? table->vertexbuffer->pointer : nullptr);
    gpu::Buffer *ib = static_cast<gpu::Buffer *>(table->indexbuffer != nullptr ? table->indexbuffer->pointer : nullptr);
    // The short lock covers only the waiting positions. If vertices or triangles would pass their
    // end, both buffers are locked in full: with 400 vertices, vertexpos 396 and 8 waiting give
    // 404, so the lock starts at 0. Ending exactly at 400 still fits the short lock.
    const bool whole = marks->vertexpos + marks->pendingvertices > marks->vertexcapacity ||
                       marks->facepos + marks->pendingfaces > marks->facecapacity;
    T_MARK_WRITER w{marks, nullptr, nullptr, whole ? 0 : marks->vertexpos, whole ? 0 : marks->facepos,
                    table->buffervertexsize};
    void *vdata = nullptr, *idata = nullptr;
    const uint32_t vcount = whole ? marks->vertexcapacity : marks->pendingvertices;
    const uint32_t fcount = whole ? marks->facecapacity : marks->pendingfaces;
    // Nothing in the record has changed yet, so a failed lock leaves segments and counters ready
    // for another try.
    if (vb == nullptr || !LockVertexBuffer(vb, &vdata, w.firstvertex, vcount, w.stride, kLockFlags)) {
        return false;
    }
    if (ib == nullptr || !LockIndexBuffer(ib, &idata, w.firstface * kTriangleBytes, fcount * kTriangleBytes, kLockFlags)) {
        UnlockVertexBuffer(vb);
        return false;
    }
    w.vertices = static_cast<uint8_t *>(vdata);
    w.indices = static_cast<uint16_t *>(idata);
    for (uint32_t i = 0; i < marks->segments.used; i++) {
        const auto *s = reinterpret_cast<const T_TYRE_MARK_SEGMENT *>(marks->segments.data + size_t(i) * marks->segments.entrysize);
        // A range lock never wraps, so the segment's positions stay inside it.
        w.Segment(*s);
        // The kind's value doubles as a count: TYRE_MARK_FIRST is 2 and gives 4 vertices,
        // TYRE_MARK_CONTINUE is 0 and gives 2.
        const uint32_t added = s->kind + 2u;
        marks->vertexpos = (marks->vertexpos + added) % marks->vertexcapacity;
        table->vertexcount = std::min(table->vertexcount + added, marks->vertexcapacity);
        table->totalfaces = uint16_t(std::min<uint32_t>(table->totalfaces + 2u, marks->facecapacity));
        marks->facepos += 2;
        if (marks->facepos >= marks->facecapacity) {
            marks->facepos = 0;
        }
    }
    RewindTable(&marks->segments);
    UnlockVertexBuffer(vb);
    UnlockVertexBuffer(ib);
    // Cleared together with the segments: AddTyreMarkSegment adds pendingvertices to vertexpos, so
    // a leftover count would shift the positions of later strips.
    marks->pendingvertices = marks->pendingfaces = 0;
    return true;
}

}  // namespace

// ---- the scene's list ----

void InitSceneTyreMarks(t_scene *scene)
{
    if (scene->tyremarks == nullptr) {
        scene->tyremarks = static_cast<t_sList *>(AllocMemC(sizeof(t_sList)));
        if (scene->tyremarks == nullptr) {
            myprintf(0, "InitSceneTyreMarks: Could not allocate the tyre-mark list");
            return;
        }
    }
    InitSList(scene->tyremarks);
}

void FreeTyreMarkList(t_sList *list)
{
    if (list == nullptr) {
        return;
    }
    // The records outlive the header: none may point into it afterwards.
    while (!IsSListEmpty(list)) {
        t_sNode *node = list->head;
        SubSNode(node);
        node->succ = node->pred = nullptr;
    }
    FreeMem(list, sizeof(t_sList));
}

void FreeSceneTyreMarks(t_scene *scene)
{
    FreeTyreMarkList(scene->tyremarks);
    scene->tyremarks = nullptr;
}

// ---- marked objects ----

T_TYRE_MARKS *NewObjectTyreMarks(t_scene *scene, t_object *object, T_MATERIAL *material, uint32_t n)
{
    if (scene == nullptr || scene->tyremarks == nullptr || object == nullptr || object->vtlist == nullptr || n == 0 ||
        n > TYRE_MARK_MAX_QUADS) {
        myprintf(0, "NewObjectTyreMarks: No marks of %u quads (at most %u) without a scene list or a table list", n,
                 TYRE_MARK_MAX_QUADS);
        return nullptr;
    }
    // An object holds one record. The old one goes first, so a failed allocation below leaves the
    // object without marks.
    FreeObjectTyreMarks(object);
    auto *marks = static_cast<T_TYRE_MARKS *>(AllocMemC(sizeof(T_TYRE_MARKS)));
    if (marks == nullptr) {
        myprintf(0, "NewObjectTyreMarks: Could not allocate the tyre marks of %s", object->resource.resource.node.name);
        return nullptr;
    }
    AddTable(&marks->segments, sizeof(T_TYRE_MARK_SEGMENT), TYRE_MARK_SEGMENTS);
    marks->scene = scene;
    // Attached before the table is made, so FreeObjectTyreMarks can release the record even when
    // the table fails.
    object->tyremarks = marks;
    T_VT_INIT init{};
    const uint32_t mode = material != nullptr ? material->mode : 0;
    init.mode = (mode & ~VTM_KIND) | VTM_TRIANGLES | VTM_INDEXED | VTM_DYNAMIC | VTM_DYNAMIC_INDICES;
    init.owns = 0;
    // At the limit of 16383 quads this gives 65532 vertices, numbered up to 65531, and 32766
    // triangles, so both fit 16 bits.
    init.vertexcount = 4 * n;
    init.facecount = uint16_t(2 * n);
    init.material = material;
    t_vt *table = marks->segments.data != nullptr ? NewVertexTable(scene, object, &init) : nullptr;
    if (table == nullptr) {
        return marks;                // a record without a table marks nothing
    }
    // The ring lives in the device buffers only: the blocks the table made for itself go.
    if (table->owns & VTO_VERTEX_DATA) {
        FreeMemSafe(table->vertexdata);
    }
    if (table->owns & VTO_FACES) {
        FreeMemSafe(table->facedata);
    }
    table->owns &= ~(VTO_VERTEX_DATA | VTO_DEVICE_VERTICES | VTO_FACES);
    table->vertexdata = table->devicevertices = table->facedata = nullptr;
    BuildVertexTableBuffers(table);
    marks->table = table;
    // The capacities are taken from the full counts before these drop to zero; from then on the
    // counts tell how much of the ring is filled.
    marks->vertexcapacity = table->vertexcount;
    marks->facecapacity = table->facecount;
    table->vertexcount = 0;
    table->totalfaces = 0;
    return marks;
}

void FreeObjectTyreMarks(t_object *object)
{
    T_TYRE_MARKS *marks = MarksOf(object);
    if (marks == nullptr) {
        return;
    }
    // The scene's list must let go first, or it would keep a node in freed memory.
    Unlink(marks);
    EmptyTable(&marks->segments);
    FreeMem(marks, sizeof(T_TYRE_MARKS));
    object->tyremarks = nullptr;
}

void RewindObjectTyreMarks(t_object *object)
{
    T_TYRE_MARKS *marks = MarksOf(object);
    if (marks == nullptr) {
        return;
    }
    RewindTable(&marks->segments);
    Unlink(marks);
    if (marks->table != nullptr) {
        marks->table->vertexcount = 0;
        marks->table->totalfaces = 0;
    }
    marks->vertexpos = marks->pendingvertices = marks->facepos = marks->pendingfaces = 0;
}

// ---- requests ----

T_TYRE_MARK_SEGMENT *AddTyreMarkSegment(T_TYRE_MARKS *marks, T_TYRE_MARK_STRIP *strip, uint8_t kind)
{
    // The limit is tested before an entry is taken, so the 100th is never handed out. A record
    // whose segment table did not get its full size takes nothing.
    if (marks == nullptr || marks->table == nullptr || marks->vertexcapacity == 0 ||
        marks->segments.used + 1 >= TYRE_MARK_SEGMENTS || marks->segments.capacity < TYRE_MARK_SEGMENTS) {
        return nullptr;
    }
    auto *segment = static_cast<T_TYRE_MARK_SEGMENT *>(NewTableEntry(&marks->segments, 0));
    if (segment == nullptr) {
        return nullptr;
    }
    if (marks->link.succ == nullptr && marks->scene->tyremarks != nullptr) {
        AddSTail(marks->scene->tyremarks, &marks->link);
    }
    std::memset(segment, 0, sizeof(*segment));
    segment->kind = kind;
    segment->previous = strip->next;
    strip->marks = marks;
    // Position of the segment's current pair, counted past the vertices still waiting. With
    // vertexpos 10, nothing waiting and 400 vertices, a first quad takes 10 to 13 and next becomes
    // 12; the continuation after it starts at 14 with previous 12. The waiting count must
    // therefore be raised only afterwards.
    strip->next = uint16_t((marks->vertexpos + kind + marks->pendingvertices) % marks->vertexcapacity);
    marks->pendingvertices += kind + 2u;
    marks->pendingfaces += 2;
    return segment;
}

void AppendTyreMark(const T_TYRE_MARK_REQUEST *request)
{
    T_TYRE_MARK_STRIP *strip = request->strip;
    T_TYRE_MARKS *marks = MarksOf(request->object);
    if (marks == nullptr) {
        // Forgetting the record makes the next request on a marked object begin with a first quad,
        // even if it is the same object as before.
        strip->marks = nullptr;
        return;
    }
    // A strip's first request only marks it started, as there is no earlier pair to join;
    // ContinueTyreMark stores its points for the next one.
    if (strip->flags & TYRE_STRIP_STARTED) {
        T_TYRE_MARK_SEGMENT *s = nullptr;
        // A pair can be joined only inside the ring that holds it, so a change of record forces a
        // first quad from the stored previous points.
        if (!(strip->flags & TYRE_STRIP_PAIR) || strip->marks != marks) {
            const fvector left = strip->previousleft, right = strip->previousright;
            s = AddTyreMarkSegment(marks, strip, TYRE_MARK_FIRST);
            if (s != nullptr) {
                s->points[0] = left;
                s->points[1] = right;
                s->points[2] = request->left;
                s->points[3] = request->right;
                s->colours[0] = s->colours[1] = request->firstcolour;
                s->colours[2] = s->colours[3] = request->colour;
            }
        } else if ((s = AddTyreMarkSegment(marks, strip, TYRE_MARK_CONTINUE)) != nullptr) {
            s->points[0] = request->left;
            s->points[1] = request->right;
            s->colours[0] = s->colours[1] = request->colour;
        }
        if (s != nullptr) {
            s->frame = request->frame;
            s->normal = request->normal;
            // Set only when a segment was taken: a fresh strip whose first quad was refused tries
            // a first quad again.
            strip->flags |= TYRE_STRIP_PAIR;
        }
    }
    strip->flags |= TYRE_STRIP_STARTED;
    strip->marks = marks;
}

void ContinueTyreMark(const T_TYRE_MARK_REQUEST *request)
{
    // The quad is built first, because it still needs the points of the request before this one.
    AppendTyreMark(request);
    request->strip->previousleft = request->left;
    request->strip->previousright = request->right;
}

void EndTyreMark(const T_TYRE_MARK_REQUEST *request)
{
    if (request->object != nullptr) {
        AppendTyreMark(request);
    }
    request->strip->flags = 0;
    request->strip->marks = nullptr;
}

// ---- the upload ----

void UploadTyreMarks(t_scene *scene)
{
    t_sList *list = scene != nullptr ? scene->tyremarks : nullptr;
    if (list == nullptr) {
        return;
    }
    while (!IsSListEmpty(list)) {
        // The link is the record's first member, so the node's address is the record's.
        auto *marks = reinterpret_cast<T_TYRE_MARKS *>(list->head);
        // Records already written have left the list and the failed one stays at its head, so the
        // next call resumes there.
        if (!UploadRecord(marks)) {
            return;
        }
        Unlink(marks);
    }
    InitSList(list);
}
