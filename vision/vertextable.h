// Vertex tables (node type 263): the unit of drawing. One material, one drawing mode, one
// primitive kind; per-vertex records that link to the object's vertices; device-format
// vertices, optional indexed faces, and the device buffers made from them. Each level of
// detail of an object holds its tables in a "VTList".
// Sections: the records, making and freeing, device buffers, queueing.
#pragma once
#include <cstdint>
#include "exec/chunks.h"
#include "exec/lists.h"
#include "geodex/projection.h"

struct t_scene;
struct t_object;
struct t_Handler;
struct T_MATERIAL;
struct T_TEXTURE;

// ---- the records ------------------------------------------------------------------------

constexpr uint16_t NT_VERTEX_TABLE = 263;

// Mode bits the scene core reads.
constexpr uint32_t VTM_KIND = 0x60000;        // 0 points, 0x20000 lines, 0x40000 triangles, 0x60000 wire
constexpr uint32_t VTM_INDEXED = 0x100000;
constexpr uint32_t VTM_DYNAMIC = 0x800000;    // dynamic vertex buffer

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
    void *devicevertices;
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
    uint8_t indicesperface;
    uint16_t totalfaces;
    void *facedata;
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

// The record of vertex i.
inline T_FACE_CORNER *GetVertexRecord(t_vt *table, uint32_t i)
{
    return reinterpret_cast<T_FACE_CORNER *>(static_cast<uint8_t *>(table->vertexdata) + size_t(i) * table->datastride);
}

// ---- making and freeing -----------------------------------------------------------------

// Appended to the object's current "VTList" when an object is given.
t_vt *NewVertexTable(t_scene *scene, t_object *object, T_VT_INIT *init);
void RegisterVertexTable(t_scene *scene, t_vt *table);
void ReleaseVertexHandler(t_Handler *handler);
void FreeVertexTableData(t_vt *table);
void FreeVertexTableNode(t_Node *node);       // the free function of every "VTList"
t_vt *CopyVertexTable(t_vt *table, uint32_t flags);
// Every table of every level of the source into the clone's matching level.
void CopyObjectVertexTables(t_object *source, t_object *clone, uint32_t flags);

// ---- device buffers --------------------------------------------------------------------------

void BuildVertexTableBuffers(t_vt *table);
void ReleaseVertexTableBufferRefs(t_vt *table);

// ---- queueing -------------------------------------------------------------------------------------

void QueueVertexTable(t_vt *table);
void DrawObjectVertexTables(t_object *object);
