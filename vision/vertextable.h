// Vertex tables (node type 263): the unit of drawing. One material, one drawing mode, one
// primitive kind; per-vertex records that link to the object's vertices; device-format
// vertices, optional indexed faces, and the device buffers made from them. Each level of
// detail of an object holds its tables in a "VTList". Tables with one drawing-mode key share
// a vertex handler of the scene; the handler list's order is the draw order, and each
// handler keeps the state changes from the handler before it. Every table carries the draw
// routine of its primitive kind.
// Sections: the records, sizes by mode, making and freeing, vertex data, device buffers,
// vertex handlers, queueing, draw routines, wire frame.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "exec/chunks.h"
#include "exec/handlers.h"
#include "exec/lists.h"
#include "geodex/projection.h"
#include "limner/clip.h"
#include "limner/state.h"

struct t_scene;
struct t_object;
struct t_Handler;
struct T_MATERIAL;
struct T_TEXTURE;

// ---- the records ------------------------------------------------------------------------

constexpr uint16_t NT_VERTEX_TABLE = 263;

// Mode bits. The low 17 bits are a drawing mode of the rendering layer.
constexpr uint32_t VTM_TEXCOORDS = 0x70;      // 0x10, 0x20, 0x40, 0x50 one set; 0x30 two
constexpr uint32_t VTM_ONE_SET = 0x1000;      // one set for the kinds that have none
constexpr uint32_t VTM_KIND = 0x60000;        // 0 points, 0x20000 lines, 0x40000 triangles, 0x60000 wire
constexpr uint32_t VTM_POINTS = 0, VTM_LINES = 0x20000, VTM_TRIANGLES = 0x40000, VTM_WIRE = 0x60000;
constexpr uint32_t VTM_INDEXED = 0x100000;
constexpr uint32_t VTM_NORMALS = 0x600000;    // any bit: per-vertex normals
constexpr uint32_t VTM_DYNAMIC = 0x800000;    // dynamic vertex buffer
constexpr uint32_t VTM_DYNAMIC_INDICES = 0x1000000;
constexpr uint32_t VTM_FACE_OWNERS = 0x4000000;   // each face carries its material and object
constexpr uint32_t VTM_ROUTINE_LOCKED = 0x8000000;
constexpr uint32_t VTM_TRANSLUCENCY = 0x60000000;
constexpr uint32_t VTM_KEY = 0x1FFFB;         // a handler's key: bit 0x4 does not part tables

// Ownership flags.
constexpr uint32_t VTO_OBJECT_VERTICES = 1;
constexpr uint32_t VTO_VERTEX_DATA = 2;
constexpr uint32_t VTO_DEVICE_VERTICES = 4;
constexpr uint32_t VTO_FACES = 8;

struct t_vt;
typedef void (*t_VertexTableFunc)(t_vt *table);

struct t_vt {
    t_Node node;                  // name: the material's, or "VT"; type 263
    uint32_t mode;
    uint32_t owns;                // VTO_
    uint32_t recordsize;          // bytes
    uint32_t values[3];           // kept for the owner
    uint32_t objvertexcount;
    T_VERTICE *objvertices;       // its own array (bounding boxes), else none
    t_VertexTableFunc queue;
    t_Handler *handler;           // the scene's vertex handler of the table's key
    t_sNode queuelink;
    uint16_t queuestate;          // 0x8000 while queued in the current frame
    uint16_t primitive;
    uint32_t vertexcount;
    uint32_t capacity;
    uint16_t devicestride;        // bytes
    uint8_t faceentrysize;        // bytes
    uint8_t buffervertexsize;     // bytes
    t_VertexTableFunc draw;
    void *devicevertices;         // T_CLIP_VERTEX layout, devicestride bytes each
    T_MATERIAL *material;
    uint32_t vertexformat;
    void *vertexdata;             // records starting with a T_VERTICE pointer (T_FACE_CORNER)
    uint32_t datastride;          // bytes
    T_SHARED_REF *vertexbuffer;   // holds a gpu::Buffer
    t_object *object;
    uint16_t clipmask;
    uint16_t facecount;
    T_TEXTURE *envtexture;
    T_TEXTURE *shadowtexture;
    uint8_t shadowprogram;        // which shadow-projection pair shows it: 0, 1 or 2
    uint8_t indicesperface;
    uint16_t totalfaces;
    void *facedata;               // T_VT_FACE entries of faceentrysize bytes
    T_SHARED_REF *indexbuffer;
    uint16_t *indices;
};

struct T_VT_INIT {
    uint32_t mode;
    uint32_t owns;
    uint32_t vertexcount;
    uint32_t datastride;          // 0: by mode
    uint32_t devicestride;        // 0: by mode
    uint16_t facecount;
    uint32_t values[3];
    uint32_t objvertexcount;
    T_VERTICE *objvertices;       // null with a count: allocated
    T_MATERIAL *material;         // null: the default material
    void *vertexdata;             // null: allocated
    void *facedata;               // null: allocated
};

// A face of an indexed table: two (lines) or three device-vertex pointers; the material
// and object only with VTM_FACE_OWNERS.
struct T_VT_FACE {
    void *corner[3];
    T_MATERIAL *material;
    t_object *object;
};

// The record of vertex i (a T_FACE_CORNER cut to the table's stride), device vertex i and
// face i.
inline T_FACE_CORNER *GetVertexRecord(t_vt *table, uint32_t i)
{
    return reinterpret_cast<T_FACE_CORNER *>(static_cast<uint8_t *>(table->vertexdata) + size_t(i) * table->datastride);
}
inline uint8_t *GetDeviceVertex(t_vt *table, uint32_t i)
{
    return static_cast<uint8_t *>(table->devicevertices) + size_t(i) * table->devicestride;
}
inline T_VT_FACE *GetVertexTableFace(t_vt *table, uint32_t i)
{
    return reinterpret_cast<T_VT_FACE *>(static_cast<uint8_t *>(table->facedata) + size_t(i) * table->faceentrysize);
}

// ---- sizes by mode ----------------------------------------------------------------------

// 0, 1 or 2 texture-coordinate sets.
uint32_t GetModeTexCoordSets(uint32_t mode);
uint32_t GetModeVertexDataStride(uint32_t mode);    // bytes of a T_FACE_CORNER with the sets
uint32_t GetModeDeviceStride(uint32_t mode);        // 32, 52 or 72
uint32_t GetModeBufferVertexSize(uint32_t mode);    // 36 or 44
uint32_t GetModeFaceEntrySize(uint32_t mode);       // indexed tables; 0 for points
uint32_t GetModeIndicesPerFace(uint32_t mode);      // 2 lines, 3 triangles, 0 points

// ---- making and freeing -----------------------------------------------------------------

// Appended to the object's current "VTList" when an object is given.
t_vt *NewVertexTable(t_scene *scene, t_object *object, T_VT_INIT *init);
// Queue function, draw routine, the scene's handler of the key (scene given), buffer vertex
// size and format; a buffer of another format is made again.
void RegisterVertexTable(t_scene *scene, t_vt *table);
void FreeVertexTableData(t_vt *table);
void FreeVertexTableNode(t_Node *node);       // the free function of every "VTList"
// Flags: 1 copies the object vertices, 2 the vertex data; else the copy shares them (and
// the vertex buffer). Device vertices and faces are always the copy's own.
t_vt *CopyVertexTable(t_vt *table, uint32_t flags);
void CopyVertexTableList(t_List *from, t_List *to, t_object *owner, uint32_t flags);
// Every table of every level of the source into the clone's matching level.
void CopyObjectVertexTables(t_object *source, t_object *clone, uint32_t flags);
// Appends a to b when mode and material match; a is freed then. False, nothing changed,
// otherwise or when the faces would not fit 16-bit indices.
bool MergeVertexTables(t_vt *a, t_vt *b);

// ---- vertex data ----------------------------------------------------------------------------

void GetVertexTableData(t_vt *table, void **data, uint32_t *entrysize);    // the faces
// A walk over the table's index database: its first face entry and the number of entries
// (null and 0 for a table without faces); the bytes from one entry to the next.
uint32_t InitIndexDBLoopVars(t_vt *table, T_VT_FACE **entry, uint32_t *count);
void SetVertexTableColour(t_vt *table, float r, float g, float b, float a);   // 0-255
void CopyVertexTableUVs(t_vt *table);
void LinkDeviceVertices(t_vt *table);
// The vertex record a device vertex links to (in its word0 and word1). Inline: the
// physics reads three of them for every collision triangle it tests.
inline T_FACE_CORNER *GetDeviceVertexRecord(const void *devicevertex)
{
    T_FACE_CORNER *record;
    std::memcpy(&record, static_cast<const uint8_t *>(devicevertex) + offsetof(T_CLIP_VERTEX, word0), sizeof(record));
    return record;
}
// Tangents into the records' colour words, while a shader model that reads them is set.
void CalcVertexTableTangents(t_vt *table);

// ---- device buffers --------------------------------------------------------------------------

void BuildVertexTableBuffers(t_vt *table);
void CreateVertexTableVertexBuffer(t_vt *table);
void CreateVertexTableIndexBuffer(t_vt *table);
// The buffers themselves go with their last reference.
void ReleaseVertexTableBufferRefs(t_vt *table);

// ---- vertex handlers -------------------------------------------------------------------------

constexpr uint32_t MAX_STATE_CHANGES = 9;

// One drawing-mode group to change: the rendering layer's applier and its arguments.
struct T_STATE_CHANGE {
    t_ModeApplier apply;          // null ends the list
    uint32_t args[3];
};

typedef void (*t_VertexConvert)(T_FACE_CORNER *corner, T_TEX_VERTEX *out);

// A t_Handler of the scene's "Vertex Handlers" list, priority -(key & 0x7FFF): ascending
// keys, so opaque modes come before blended ones.
struct T_VERTEX_HANDLER {
    t_Handler handler;            // "Vertex handler"; refresh: the programmable pass
    uint32_t key;                 // mode & VTM_KEY
    uint32_t users;               // tables
    t_VertexConvert convert;      // by the key's texture-coordinate sets
    t_HandlerRefresh draw;        // the fixed-function pass
    t_sList queue;                // t_vt queue links of this frame
    T_STATE_CHANGE changes[MAX_STATE_CHANGES + 1];
    t_scene *scene;
};

t_Handler *GetVertexHandler(t_scene *scene, uint32_t mode);
void ReleaseVertexHandler(t_Handler *handler);
// From the key of the handler before (8 for the first) to this handler's key.
void BuildHandlerStateChanges(t_Handler *handler);
void RunHandlerStateChanges(t_Handler *handler);
uint32_t GetModeGroupMask(uint32_t group);          // the nine groups, in order
// The programmable and fixed-function passes of one handler.
void DrawVertexHandlerProgrammable(t_Handler *handler);
void DrawVertexHandlerFixed(t_Handler *handler);

// ---- queueing -------------------------------------------------------------------------------------

void QueueVertexTable(t_vt *table);
void DrawObjectVertexTables(t_object *object);
inline constexpr void (&UpdateObjectVertexTables)(t_object *object) = DrawObjectVertexTables;
inline t_vt *GetQueuedTable(t_sNode *link)
{
    return reinterpret_cast<t_vt *>(reinterpret_cast<uint8_t *>(link) - offsetof(t_vt, queuelink));
}
// Unlinks every queued table and clears its queued bit.
void EmptyVertexHandlerQueue(t_Handler *handler);

// ---- draw routines ---------------------------------------------------------------------------------

constexpr uint32_t DRAW_ROUTINE_ROWS = 24, DRAW_ROUTINE_COLUMNS = 7;
typedef std::array<std::array<t_VertexTableFunc, DRAW_ROUTINE_COLUMNS>, DRAW_ROUTINE_ROWS> t_DrawRoutineTable;
// Rows: kind (points, lines, triangles, wire) + 2 translucent triangles + 6 by the
// drawing-mode class + 12 indexed; columns: the texture-coordinate kind.
extern const t_DrawRoutineTable DrawRoutines;
// The frame whose stage texture the frame-textured tables (coordinate kind 0x60) show.
extern uint32_t CurrentTextureFrame;

void DrawTablePoints(t_vt *table);
void DrawTableLines(t_vt *table);
void DrawTableTriangles(t_vt *table);
void DrawTableTrianglesWire(t_vt *table);
void DrawTableIndexedLines(t_vt *table);
void DrawTableIndexedTriangles(t_vt *table);
void DrawTableIndexedTrianglesWire(t_vt *table);
void DrawTableFrameTriangles(t_vt *table);
void DrawTableFrameTrianglesWire(t_vt *table);
void DrawTableFrameIndexedTriangles(t_vt *table);
void DrawTableFrameIndexedTrianglesWire(t_vt *table);
// Row and column of the routine table for a mode.
uint32_t GetDrawRoutineRow(uint32_t mode);
uint32_t GetDrawRoutineColumn(uint32_t mode);
// Primitive type and routine from the mode, unless VTM_ROUTINE_LOCKED.
void ChooseDrawRoutine(t_vt *table);

// ---- wire frame -----------------------------------------------------------------------------------

void ForceObjectInWireFrame(t_object *object);
void RestoreObjectTriangleModes(t_object *object);
void ForceSceneInWireFrame(t_scene *scene);
void RestoreSceneTriangleModes(t_scene *scene);
