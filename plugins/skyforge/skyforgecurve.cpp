// The world tool's one Bezier curve: made once per process, drawn over every viewport and
// shaped by dragging its user points.
#include <cmath>
#include <cstdint>

#include "application/plugins.h"
#include "geodex/curves.h"
#include "geodex/matrix.h"
#include "geodex/projection.h"
#include "limner/state.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "vision/context.h"
#include "vision/debugdraw.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"

namespace {

constexpr uint32_t kGreen = 0xFF00FF00, kRed = 0xFFFF0000;
constexpr uint32_t kSteps = 50;

// These variables are shared by every function below and by every world tool in the process. The
// index in dragged refers to render.user, with -1 for no point.
PolyBezierCurve curve{};
CurveRender render{};
bool made = false;
uint32_t setups = 0;
int32_t dragged = -1;

void Line(fvector a, fvector b, uint32_t colour)
{
    DrawDebugLine(&a, &b, colour);
}

// Draws a flat cross, 6 units across on x and on y, at the height of the point.
void Cross(const fvector &p, uint32_t colour)
{
    Line({p.x - 3, p.y, p.z}, {p.x + 3, p.y, p.z}, colour);
    Line({p.x, p.y - 3, p.z}, {p.x, p.y + 3, p.z}, colour);
}

float RowSum(const FMATRIX &m, int row)
{
    const fvector r = FMatRow(m, row);
    return r.x + r.y + r.z;
}

}  // namespace

PolyBezierCurve *WorldCurve()
{
    return &curve;
}

CurveRender *WorldCurveRender()
{
    return &render;
}

uint32_t WorldCurveSetups()
{
    return setups;
}

int32_t DraggedCurvePoint()
{
    return dragged;
}

// Builds the curve from the first two vertices of the object. Calls after the first do nothing
// until ReleaseWorldCurve clears the mark, and an object without two vertices leaves things as
// they are, so a later one can still serve.
void SetupBezierCurve(T_WORLD_TOOL *, t_object *object)
{
    const T_VERTICE *first = nullptr, *second = nullptr;
    if (object != nullptr && object->vertices != nullptr && object->vertexcount >= 2) {
        // A head node without a successor is the end marker of an empty list, not a table, and
        // must not be cast to one.
        first = &object->vertices[0], second = &object->vertices[1];
    } else if (object != nullptr && object->vtlist != nullptr && object->vtlist->head->succ != nullptr) {
        // Vertices kept by the tables only: the first table's first two.
        const auto *table = reinterpret_cast<const t_vt *>(object->vtlist->head);
        if (table->vertexdata != nullptr && table->vertexcount >= 2 && table->datastride >= sizeof(T_VERTICE *)) {
            const auto *bytes = static_cast<const uint8_t *>(table->vertexdata);
            first = reinterpret_cast<const T_FACE_CORNER *>(bytes)->vertex;
            second = reinterpret_cast<const T_FACE_CORNER *>(bytes + table->datastride)->vertex;
        }
    }
    if (made || first == nullptr || second == nullptr) {
        return;
    }
    // Any remains are freed before the structures are initialised again. The mark is set
    // afterwards because the release clears it.
    ReleaseWorldCurve();
    made = true;
    // The curve lives to the program's end, which the application system's close marks.
    AddPluginExitHook(ReleaseWorldCurve);
    InitPolyBezierCurve(&curve);
    const fvector a = {first->pos.x, first->pos.y, 0};
    const fvector b = {second->pos.x, second->pos.y, 0};
    fvector d = {b.x - a.x, b.y - a.y, 0};
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // Two vertices at the same x and y give a zero length; skipping the division leaves d at zero
    // instead of making it NaN.
    if (length > 0) {
        d = {d.x / length, d.y / length, 0};
    }
    // Each vertex is followed by a point one unit further along the direction from a to b. For a
    // at (0,0) and b at (10,0) the points are (0,0), (1,0), (10,0) and (11,0).
    fvector points[4] = {a, {a.x + d.x, a.y + d.y, 0}, b, {b.x + d.x, b.y + d.y, 0}};
    setups++;
    if (!InitBCRender(points, 4, kSteps, &curve, &render)) {
        return;
    }
    // The user points are handled in threes, a point and its two handles. The third is pushed away
    // from the second: with p at (0,0,0) and q at (1,0,0) it moves by (-40,0,0). Writing k + 2 <
    // n_user avoids the wrap that n_user - 2 would give for a small unsigned count.
    for (uint32_t k = 0; k + 2 < render.n_user; k += 3) {
        const fvector &p = render.user[k].pos, &q = render.user[k + 1].pos;
        fvector delta = {40 * (p.x - q.x), 40 * (p.y - q.y), 40 * (p.z - q.z)};
        MoveUserPoint(&render, &render.user[k + 2], &delta);
    }
    ReinitBCRender(&curve, &render);
}

// Chooses the user point nearest to x, y on the screen for MoveCurvePoint to move. There is no
// limit on the distance, so a curve with points always yields one.
void PickCurvePoint(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, int16_t x, int16_t y)
{
    dragged = render.n_user > 0 ? 0 : -1;
    if (render.n_user == 0) {
        return;
    }
    // Must come before the loop, because VRotTransPers takes only the vertex and projects it
    // through the active context.
    SetActive3DContext(&viewport->context, tool->world);
    float best = -1;
    for (uint32_t k = 0; k < render.n_user; k++) {
        T_VERTICE v{};
        v.pos = render.user[k].pos;
        VRotTransPers(&v);
        const float ex = v.sx - float(x), ey = v.sy - float(y), d = ex * ex + ey * ey;
        // Squared distances are enough for comparing, and best starts at -1 so that the first
        // point is always taken. On equal distances the later point wins.
        if (best < 0 || d <= best) {
            best = d;
            dragged = int32_t(k);
        }
    }
}

void MoveCurvePoint(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, int32_t dx, int32_t dy)
{
    // The index is checked again because the curve may have changed since the pick.
    if (dragged < 0 || uint32_t(dragged) >= render.n_user) {
        return;
    }
    const FMATRIX &m = viewport->context.camera.camera;
    // The mouse steps are scaled by a quarter and by the sum of a camera row: 8 steps with a row
    // of (1,0,0) move the point by 2. The z component stays 0, so dragging never changes the
    // height.
    fvector delta = {0.25f * float(dx) * RowSum(m, 0), 0.25f * float(dy) * RowSum(m, 1), 0};
    MoveUserPoint(&render, &render.user[dragged], &delta);
    // The drawn points must be worked out again after a user point has moved, before the viewports
    // are refreshed.
    ReinitBCRender(&curve, &render);
    RefreshAllViewports(tool);
}

void DrawWorldCurve()
{
    if (render.render == nullptr || render.n_render == 0 || (curve.n_segments == 0 && render.n_render <= 4)) {
        return;
    }
    SetDrawingMode(8);
    for (uint32_t i = 0; i + 1 < render.n_render; i++) {
        Line(render.render[i].pos, render.render[i + 1].pos, kGreen);
    }
    const bool triples = (render.flags & CURVE_HANDLES_FOLLOW) != 0;
    if (triples && render.n_user >= 3) {
        // Joins the end of the drawn curve to the main point of the last group of three; the test
        // for at least 3 points keeps the unsigned index from wrapping.
        Line(render.render[render.n_render - 1].pos, render.user[render.n_user - 3].pos, kGreen);
    }
    if (render.user == nullptr || render.n_user == 0) {
        return;
    }
    if (triples) {
        for (uint32_t k = 0; k + 2 < render.n_user; k += 3) {
            Line(render.user[k].pos, render.user[k + 1].pos, kRed);
            Line(render.user[k].pos, render.user[k + 2].pos, kRed);
            Cross(render.user[k + 1].pos, kRed);
            Cross(render.user[k + 2].pos, kRed);
        }
    } else if (render.flags & CURVE_FREE_POINTS) {
        for (uint32_t k = 0; k + 1 < render.n_user; k++) {
            Line(render.user[k].pos, render.user[k + 1].pos, kRed);
            Cross(render.user[k].pos, kRed);
        }
    }
}

// Runs both as the exit hook and at the start of SetupBezierCurve, so it has to work when nothing
// has been made yet.
void ReleaseWorldCurve()
{
    made = false;
    setups = 0;
    dragged = -1;
    KillCurveRender(&render);
    // The list has no head until InitPolyBezierCurve has run, so a curve that was never
    // initialised is not handed over for freeing.
    if (curve.list.head != nullptr) {
        KillPolyBezierCurve(&curve);
    }
}
