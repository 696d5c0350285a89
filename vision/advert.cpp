// Advert exposure statistics: the stopwatch, the measurement matrix carried down the object
// tree, and the screen share of each front-facing advert triangle.
#include "vision/advert.h"

#include "exec/log.h"
#include "exec/memory.h"
#include "geodex/projection.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"

// A measurement starts in CalcSceneStatistics, which stops the stopwatch, sets the matrix to
// identity and walks the objects below the scene's root. Each object puts its local matrix on
// AdvertMatrix for its subtree and restores it afterwards; its tables then project their triangles
// and add to the advertweight of their material. AdvertTimer and AdvertMatrix are shared globals,
// so a table or object measured outside that walk takes whatever time and matrix they hold.
// PrintSceneStatistics measures nothing: it walks the same tree a second time, gathers the totals
// in a temporary record and logs them.
T_TIMEUNIT AdvertTimer = {};
FMATRIX AdvertMatrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

namespace {

constexpr float kMicroseconds = 0.000001f;

t_object *Child(t_Node *n)
{
    return reinterpret_cast<t_object *>(n);
}

// The world point of a corner record.
fvector WorldPoint(const T_FACE_CORNER *record)
{
    fvector p = record->vertex->pos, out;
    TransformFMatrixFV(&AdvertMatrix, &p, &out);
    return out;
}

const T_FACE_CORNER *Corner(t_vt *table, uint32_t face, uint32_t k)
{
    // Indexed tables look the corner up through the face list; others store three records per face
    // in a row, so corner 1 of face 2 is record 7. The result can be null, which the caller tests.
    if (table->mode & VTM_INDEXED) {
        return GetDeviceVertexRecord(GetVertexTableFace(table, face)->corner[k]);
    }
    return GetVertexRecord(table, 3 * face + k);
}

// Projected to the screen: false behind the camera or off the screen area.
bool OnScreen(const fvector &world, const T_RPOS &screen, float *x, float *y)
{
    T_VERTICE v = {};
    v.pos = world;
    VRotTransPers(&v);
    // The sign of rhw is tested before the screen position is used, and x and y stay unwritten
    // when the point is rejected here.
    if (v.rhw <= 0.0f) {
        return false;
    }
    *x = v.sx;
    *y = v.sy;
    return v.sx >= float(screen.x) && v.sx <= float(screen.w) && v.sy >= float(screen.y) && v.sy <= float(screen.h);
}

void MeasureList(t_List *list)
{
    // The list ends at the node whose succ is null, which is not an object, so an empty list runs
    // no step.
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        MeasureObjectAdverts(Child(n));
    }
}

void AddTreeAdverts(t_List *list, T_ADVERT_STATS *stats)
{
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        AddTreeAdverts(&Child(n)->resource.children, stats);
        AddObjectAdverts(Child(n), stats);
    }
}

}  // namespace

// ---- the measurement ------------------------------------------------------------------------

void CalcSceneStatistics(t_scene *scene)
{
    // Stopping before the walk gives every table the same elapsed time, and starting again after
    // the flush keeps the measurement's own duration out of the next interval.
    StopTimeUnit(&AdvertTimer);
    FMatMakeIdentity(&AdvertMatrix);
    if (scene != nullptr) {
        MeasureList(&scene->root.resource.children);
    }
    Flush3DDrawBuffers();
    StartTimeUnit(&AdvertTimer);
}

void ResetMaterialStatistics(t_scene *scene)
{
    InitTimeUnit(&AdvertTimer);
    if (scene != nullptr) {
        for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
            T_MATERIAL *m = reinterpret_cast<T_MATERIAL *>(n);
            m->words[1] = 0.0f;
            m->advertweight = 0.0f;
        }
    }
    StartTimeUnit(&AdvertTimer);
}

void PrintSceneStatistics(t_scene *scene)
{
    if (scene == nullptr) {
        return;
    }
    // The totals are added up in this record, so it has to start zero-filled.
    T_ADVERT_STATS *stats = static_cast<T_ADVERT_STATS *>(AllocMemC(sizeof(T_ADVERT_STATS)));
    if (stats == nullptr) {
        myprintf(0, "PrintSceneStatistics: No memory");
        return;
    }
    const char *name = scene->resource.resource.node.name;
    myprintf(1, "Scene Statistics ----- %s", name != nullptr ? name : "");
    AddTreeAdverts(&scene->root.resource.children, stats);
    LogAdverts(stats);
    FreeMem(stats, sizeof(T_ADVERT_STATS));
}

// ---- per object and table ---------------------------------------------------------------------

void MeasureObjectAdverts(t_object *object)
{
    // Siblings must not see this object's matrix, so the parent's is kept here and put back at the
    // end.
    const FMATRIX saved = AdvertMatrix;
    if (!(object->flags & OBJF_FROZEN)) {
        ComposeFMatrix(&AdvertMatrix, &object->local, &AdvertMatrix);
    }
    // Children first, each under its parents' matrices.
    MeasureList(&object->resource.children);
    if ((object->flags & OBJF_DRAWN) && object->vtlist != nullptr) {
        for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
            MeasureTableAdverts(reinterpret_cast<t_vt *>(n));
        }
    }
    AdvertMatrix = saved;
}

void MeasureTableAdverts(t_vt *table)
{
    T_MATERIAL *m = table->material;
    const T_DISPLAY *display = _LimnerBase.display;
    if (m == nullptr || m->stages[0] == nullptr || !IsAdvertTexture(m->stages[0]) || display == nullptr ||
        display->screen.w <= 0 || display->screen.h <= 0 || (table->mode & VTM_KIND) < VTM_TRIANGLES) {
        return;
    }
    const T_RPOS &screen = display->screen;
    const float area = 1.0f / (float(screen.w) * float(screen.h));
    const float seconds = float(GetTimeUnit(&AdvertTimer)) * kMicroseconds;
    // Without an index three vertices make a face and a remainder is dropped: 10 vertices give 3
    // faces.
    const uint32_t faces = (table->mode & VTM_INDEXED) ? table->facecount : table->vertexcount / 3;
    if ((table->mode & VTM_INDEXED) && table->facedata == nullptr) {
        return;
    }
    for (uint32_t f = 0; f < faces; f++) {
        fvector world[3];
        float x[3], y[3];
        bool inside = true;
        // One failing corner ends the loop and drops the whole triangle; nothing is clipped to the
        // screen edge.
        for (uint32_t k = 0; k < 3 && inside; k++) {
            const T_FACE_CORNER *record = Corner(table, f, k);
            inside = record != nullptr && record->vertex != nullptr;
            if (inside) {
                world[k] = WorldPoint(record);
                inside = OnScreen(world[k], screen, &x[k], &y[k]);
            }
        }
        if (!inside) {
            continue;
        }
        // The sign of this cross product gives the winding, and only negative values count.
        // Corners (0,0), (0,100), (100,0) give -10000; on a 640 by 480 screen after 0.5 seconds
        // the weight grows by 10000 / 307200 * 0.5, about 0.016.
        const float c = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        if (c >= 0.0f) {
            continue;
        }
        m->advertweight -= c * area * seconds;
        Draw3DTriangle(&world[0].x, &world[1].x, &world[2].x, ADVERT_DEBUG_COLOUR);
    }
}
