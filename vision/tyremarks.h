// Tyre marks: a ring of quads in a dynamic, indexed vertex table of a marked object. A
// wheel's requests become segments queued on the object's record (at most 99 waiting);
// once per frame UploadTyreMarks writes every waiting segment of the scene into the
// vertex and index buffers, overwriting the oldest marks when the ring is full. Marks
// never allocate after the record is made.
// Sections: the records, the scene's list, marked objects, requests, the upload.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/tables.h"
#include "geodex/matrix.h"

struct t_scene;
struct t_object;
struct t_vt;
struct T_MATERIAL;

// ---- the records ------------------------------------------------------------------------------

constexpr uint32_t TYRE_MARK_SEGMENTS = 100;         // table entries; one fewer may wait
constexpr uint32_t TYRE_MARK_MAX_QUADS = 16383;      // 4n ring positions fit 16-bit indices
constexpr uint8_t TYRE_MARK_FIRST = 2;               // segment kind: a strip's first quad
constexpr uint8_t TYRE_MARK_CONTINUE = 0;            // segment kind: a quad joined to the last pair
constexpr uint16_t TYRE_STRIP_STARTED = 0x1;
constexpr uint16_t TYRE_STRIP_PAIR = 0x2;            // a previous pair was written

// One marked object's ring and its waiting segments.
struct T_TYRE_MARKS {
    t_sNode link;                    // in the scene's list while segments wait; succ null: not linked
    t_vt *table;                     // the object's mark table, none when it could not be made
    T_TABLE segments;                // T_TYRE_MARK_SEGMENT, TYRE_MARK_SEGMENTS entries
    uint32_t vertexpos;              // ring position of the next uploaded vertex
    uint32_t pendingvertices;        // of the waiting segments
    uint32_t facepos;                // ring position of the next uploaded triangle
    uint32_t pendingfaces;           // triangles of the waiting segments
    uint32_t vertexcapacity;         // 4n
    uint32_t facecapacity;           // 2n
    t_scene *scene;                  // whose tyre-mark list takes the record
};

struct T_TYRE_MARK_SEGMENT {
    uint8_t kind;                    // TYRE_MARK_FIRST (four points) or TYRE_MARK_CONTINUE (two)
    uint8_t frame;                   // entry of the material texture's frame table
    uint16_t previous;               // ring position of the pair a continuation joins
    uint32_t colours[4];             // ARGB, one per point
    fvector points[4];               // object space: previous left, right, current left, right
    fvector normal;
};

// One wheel's strip, kept by the car's effects.
struct T_TYRE_MARK_STRIP {
    uint16_t flags;                  // TYRE_STRIP_
    uint16_t next;                   // ring position of the last pair written
    fvector previousleft;            // object space
    fvector previousright;
    T_TYRE_MARKS *marks;             // record last written, none
};

// One wheel's mark in one frame.
struct T_TYRE_MARK_REQUEST {
    T_TYRE_MARK_STRIP *strip;
    uint32_t unused;
    t_object *object;                // under the wheel, or none
    fvector left;                    // object space
    fvector right;
    fvector normal;
    uint32_t firstcolour;            // ARGB of a strip's first pair
    uint32_t colour;                 // ARGB of the current pair
    uint8_t frame;                   // texture frame
};

// The device vertex of a mark: 36 bytes.
struct T_TYRE_MARK_VERTEX {
    fvector position;
    fvector normal;
    uint32_t colour;                 // ARGB
    float u, v;
};
static_assert(sizeof(T_TYRE_MARK_VERTEX) == 36, "a mark vertex is 36 bytes");

// ---- the scene's list ---------------------------------------------------------------------------

void InitSceneTyreMarks(t_scene *scene);
// Frees the list header; the records belong to their objects and are unlinked.
void FreeSceneTyreMarks(t_scene *scene);
void FreeTyreMarkList(t_sList *list);

// ---- marked objects ---------------------------------------------------------------------------------

// A record for n quads (1 to TYRE_MARK_MAX_QUADS) in the object's link; null, logged, when
// the scene has no list, n is out of range or memory is short.
T_TYRE_MARKS *NewObjectTyreMarks(t_scene *scene, t_object *object, T_MATERIAL *material, uint32_t n);
// The record and its segments; the vertex table stays with the object's other tables.
void FreeObjectTyreMarks(t_object *object);
// Every mark vanishes and the next quad starts at ring position 0.
void RewindObjectTyreMarks(t_object *object);

// ---- requests -------------------------------------------------------------------------------------

void AppendTyreMark(const T_TYRE_MARK_REQUEST *request);
// AppendTyreMark, then the request's points become the strip's previous ones.
void ContinueTyreMark(const T_TYRE_MARK_REQUEST *request);
// The last quad when the request names an object; the strip goes idle.
void EndTyreMark(const T_TYRE_MARK_REQUEST *request);
// The new segment (kind and previous vertex set), or none when the record has no table or
// 99 segments wait.
T_TYRE_MARK_SEGMENT *AddTyreMarkSegment(T_TYRE_MARKS *marks, T_TYRE_MARK_STRIP *strip, uint8_t kind);

// ---- the upload ---------------------------------------------------------------------------------------

// Once per frame, before drawing: every waiting segment of the scene into its buffers. A
// buffer that cannot be locked stops the upload; what waits stays for the next frame.
void UploadTyreMarks(t_scene *scene);
