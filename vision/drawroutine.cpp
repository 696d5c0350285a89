// Draw routines by primitive kind: each issues one draw call from the table's device
// buffers. The routine is chosen once, when the table is registered, from a table indexed
// by kind, indexing, texture-coordinate kind and drawing-mode class. Objects and whole
// scenes can be drawn in wire frame for a while and put back.
#include <algorithm>
#include <array>
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"

// Picks a draw routine for each vertex table from the bits of its mode and holds the routines
// themselves. ChooseDrawRoutine stores the primitive type and a function pointer in the table; the
// routine later reads the buffers and counts from that table and issues its draw, or nothing when
// something needed is absent. Forcing wire frame repeats the choice with a changed kind but leaves
// the stored mode alone, so restoring only has to choose again. The counter below is shared by the
// framed routines, which use it to select a material's texture.
uint32_t CurrentTextureFrame = 0;

namespace {

// The last kind, wire, is a triangle list too; only the fill mode set around its draw differs.
constexpr uint32_t kPrimitiveByKind[4] = {1, 2, 4, 4};   // point, line and triangle lists

gpu::Buffer *Held(const T_SHARED_REF *ref)
{
    return ref != nullptr ? static_cast<gpu::Buffer *>(ref->pointer) : nullptr;
}

// False, nothing bound, for a table without a vertex buffer.
bool BindStream(t_vt *table)
{
    gpu::Buffer *buffer = Held(table->vertexbuffer);
    if (buffer == nullptr) {
        return false;
    }
    SetVertexStream(buffer, table->buffervertexsize);
    return true;
}

void DrawList(t_vt *table, uint32_t verticesPerPrimitive)
{
    // The division drops leftover vertices: 8 vertices make 2 triangles.
    const uint32_t primitives = table->vertexcount / verticesPerPrimitive;
    if (primitives != 0 && BindStream(table)) {
        DrawVertexBufferPrimitive(table->primitive, 0, primitives);
    }
}

void DrawIndexed(t_vt *table)
{
    gpu::Buffer *indices = Held(table->indexbuffer);
    // BindStream comes last because it changes device state; a table without faces or an index
    // buffer leaves the stream untouched.
    if (table->totalfaces != 0 && indices != nullptr && BindStream(table)) {
        SetIndexBuffer(indices);
        DrawIndexedVertexBufferPrimitive(table->primitive, 0, 0, table->vertexcount, 0, table->totalfaces);
    }
}

// Taking the routine as a template argument keeps each wire version a plain function with the
// signature the routine table needs.
template <void (*Draw)(t_vt *)>
void InWireFrame(t_vt *table)
{
    SetWireFrameMode(1);
    Draw(table);
    // The mode goes to 0, not back to an earlier value, so whatever is drawn next is filled.
    SetWireFrameMode(0);
}

// The material's stage texture of the current frame on stage 0.
void BindFrameTexture(t_vt *table)
{
    const T_MATERIAL *material = table->material;
    // The count is limited to the size of the stage array, and a missing material counts as no
    // stages, which also keeps the modulo below from dividing by 0.
    const uint32_t stages = material != nullptr ? std::min<uint32_t>(material->stagecount, MATERIAL_STAGES) : 0;
    if (stages == 0) {
        return;
    }
    // The counter wraps over the stages: frame 7 of 3 stages uses stage 1. An empty stage leaves
    // the texture already bound.
    if (T_TEXTURE *texture = material->stages[CurrentTextureFrame % stages]) {
        SetActiveTexture(0, texture);
    }
}

typedef t_DrawRoutineTable::value_type t_RoutineRow;
typedef t_DrawRoutineTable t_RoutineTable;

constexpr t_RoutineRow Same(t_VertexTableFunc f)
{
    return {f, f, f, f, f, f, f};
}

constexpr t_RoutineRow Framed(t_VertexTableFunc f, t_VertexTableFunc framed)
{
    // Only the last column, 6, gets the routine that binds the frame texture.
    return {f, f, f, f, f, f, framed};
}

// Within each half the rows repeat every six: points, lines, triangles, wire, and the
// translucent triangles and wire.
constexpr t_RoutineTable MakeRoutineTable()
{
    const t_RoutineRow plain[6] = {
        Same(DrawTablePoints),
        Same(DrawTableLines),
        Framed(DrawTableTriangles, DrawTableFrameTriangles),
        Framed(DrawTableTrianglesWire, DrawTableFrameTrianglesWire),
        Framed(DrawTableTriangles, DrawTableFrameTriangles),
        Framed(DrawTableTrianglesWire, DrawTableFrameTrianglesWire),
    };
    const t_RoutineRow indexed[6] = {
        Same(DrawTablePoints),
        Same(DrawTableIndexedLines),
        Framed(DrawTableIndexedTriangles, DrawTableFrameIndexedTriangles),
        Framed(DrawTableIndexedTrianglesWire, DrawTableFrameIndexedTrianglesWire),
        Framed(DrawTableIndexedTriangles, DrawTableFrameIndexedTriangles),
        Framed(DrawTableIndexedTrianglesWire, DrawTableFrameIndexedTrianglesWire),
    };
    t_RoutineTable table = {};
    for (uint32_t row = 0; row < DRAW_ROUTINE_ROWS; row++) {
        // The remainder repeats the six rows within each half, so row 14 takes indexed[2], the
        // indexed triangles. The highest row GetDrawRoutineRow can return is 3 + 2 + 6 + 12 = 23.
        table[row] = row < 12 ? plain[row % 6] : indexed[row % 6];
    }
    return table;
}

void ChooseTriangleWire(t_vt *table)
{
    const uint32_t kind = table->mode & VTM_KIND;
    if (kind == VTM_TRIANGLES || kind == VTM_WIRE) {
        const uint32_t mode = table->mode;
        // The kind is changed only while the routine is chosen, then the mode is put back. That
        // untouched mode is what lets RestoreObjectTriangleModes find the original routine. A
        // locked table keeps its routine throughout.
        table->mode = (mode & ~VTM_KIND) | VTM_WIRE;
        ChooseDrawRoutine(table);
        table->mode = mode;
    }
}

bool FirstObjectForced(t_scene *scene)
{
    const t_List &objects = scene->root.resource.children;
    // In an empty list the head is the end marker, whose succ is null, so it must be tested before
    // the node is read as an object. The first object's flag stands for the whole scene.
    return objects.head->succ != nullptr && (reinterpret_cast<t_object *>(objects.head)->flags & OBJF_WIREFRAME);
}

}  // namespace

// Built at compile time, so tables registered during static initialisation can already use it.
constinit const t_DrawRoutineTable DrawRoutines = MakeRoutineTable();

// ---- the routines -----------------------------------------------------------------------------

void DrawTablePoints(t_vt *table)
{
    DrawList(table, 1);
}

void DrawTableLines(t_vt *table)
{
    DrawList(table, 2);
}

void DrawTableTriangles(t_vt *table)
{
    DrawList(table, 3);
}

void DrawTableTrianglesWire(t_vt *table)
{
    InWireFrame<DrawTableTriangles>(table);
}

void DrawTableIndexedLines(t_vt *table)
{
    DrawIndexed(table);
}

void DrawTableIndexedTriangles(t_vt *table)
{
    DrawIndexed(table);
}

void DrawTableIndexedTrianglesWire(t_vt *table)
{
    InWireFrame<DrawIndexed>(table);
}

void DrawTableFrameTriangles(t_vt *table)
{
    BindFrameTexture(table);
    DrawTableTriangles(table);
}

void DrawTableFrameTrianglesWire(t_vt *table)
{
    BindFrameTexture(table);
    DrawTableTrianglesWire(table);
}

void DrawTableFrameIndexedTriangles(t_vt *table)
{
    BindFrameTexture(table);
    DrawTableIndexedTriangles(table);
}

void DrawTableFrameIndexedTrianglesWire(t_vt *table)
{
    BindFrameTexture(table);
    DrawTableIndexedTrianglesWire(table);
}

// ---- the choice ---------------------------------------------------------------------------------

uint32_t GetDrawRoutineRow(uint32_t mode)
{
    const uint32_t kind = (mode & VTM_KIND) >> 17;
    uint32_t row = kind;
    // Only triangle kinds move to the translucent rows: a point or line table stays itself.
    if ((mode & VTM_TRANSLUCENCY) && kind >= 2) {
        // Triangles move from row 2 to 4 and wire from 3 to 5.
        row += 2;
    }
    // These six rows hold the same routines as the six before them, so the step changes the row
    // number but not the function drawn.
    if (!(mode & 0x8) && (mode & 0x1FC00) != 0xA400 && !(mode & VTM_ONE_SET)) {
        row += 6;
    }
    if (mode & VTM_INDEXED) {
        // An indexed translucent triangle table lands on row 16, or on 22 when the step of six
        // applies too.
        row += 12;
    }
    return row;
}

uint32_t GetDrawRoutineColumn(uint32_t mode)
{
    uint32_t column = (mode >> 4) & 7;
    if (mode & VTM_ONE_SET) {
        column = 1;
    }
    // This is read when the routine is chosen, so a later change of texturepasses does not reach
    // tables already set up. With several passes, column 6 also becomes 5, and no frame texture is
    // bound.
    if (_LimnerBase.texturepasses > 1 && column >= 3) {
        column = 5;
    }
    // Kind 0x70 names no column of its own; it draws as the untextured one.
    return column < DRAW_ROUTINE_COLUMNS ? column : 0;
}

void ChooseDrawRoutine(t_vt *table)
{
    // A locked table keeps both its primitive type and its routine, including through wire-frame
    // changes.
    if (table->mode & VTM_ROUTINE_LOCKED) {
        return;
    }
    table->primitive = uint16_t(kPrimitiveByKind[(table->mode & VTM_KIND) >> 17]);
    table->draw = DrawRoutines[GetDrawRoutineRow(table->mode)][GetDrawRoutineColumn(table->mode)];
}

// ---- wire frame ---------------------------------------------------------------------------------

void ForceObjectInWireFrame(t_object *object)
{
    // The flag makes a second call do nothing, and it tells RestoreObjectTriangleModes that there
    // is something to undo.
    if (object->flags & OBJF_WIREFRAME) {
        return;
    }
    object->flags |= OBJF_WIREFRAME;
    ApplyFuncToObjectAllLODVTList(object, ChooseTriangleWire);
}

void RestoreObjectTriangleModes(t_object *object)
{
    if (!(object->flags & OBJF_WIREFRAME)) {
        return;
    }
    // Choosing again from the unchanged modes brings back the normal routines; no earlier pointers
    // are stored.
    ApplyFuncToObjectAllLODVTList(object, ChooseDrawRoutine);
    object->flags &= ~OBJF_WIREFRAME;
}

void ForceSceneInWireFrame(t_scene *scene)
{
    if (IsListEmpty(&scene->root.resource.children) || FirstObjectForced(scene)) {
        return;
    }
    ApplyFuncToObjectHListAllLOD(&scene->root.resource.children, ForceObjectInWireFrame);
}

void RestoreSceneTriangleModes(t_scene *scene)
{
    // This is false for an empty scene as well, so no separate test for an empty list is needed.
    if (FirstObjectForced(scene)) {
        ApplyFuncToObjectHListAllLOD(&scene->root.resource.children, RestoreObjectTriangleModes);
    }
}
