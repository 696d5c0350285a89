// 3D objects (resource type 262 "3D Objects"): the nodes of a scene's object tree. An
// object has a local matrix, a cached absolute matrix, a vertex array, one or more levels
// of detail each holding a "VTList" of vertex tables, bounds (centre, half extents,
// radius and an 8-corner "BoundingBox" table), and its draw and visibility functions.
// A frozen object's vertices hold its local matrix applied, so drawing skips it.
// Sections: the record and its flags, the resource type, tree building, drawing and
// levels of detail, matrices and freezing, bounds, walks, statistics, mesh building.
#pragma once
#include <cstdint>
#include "exec/resources.h"
#include "exec/tables.h"
#include "geodex/matrix.h"
#include "geodex/projection.h"

struct t_scene;
struct t_vt;
struct T_MATERIAL;
struct T_ANIM_NODE;
struct T_RENDER_NODE;
struct T_TYRE_MARKS;
struct T_3D_CONTEXT;

// ---- the record and its flags -------------------------------------------------------------

enum : uint32_t {
    OBJF_UNCULLED_SKIP = 0x1,
    OBJF_NO_SHADOW_BOX = 0x2,
    OBJF_CULL_KIND = 0xC,            // 0 never, 4 clipped, 8 sphere, 12 projected box
    OBJF_CHILDREN_INSIDE = 0x10,
    OBJF_LOD = 0x20,
    OBJF_FROZEN = 0x40,
    OBJF_HIDDEN = 0x100,
    OBJF_DRAWN = 0x200,
    OBJF_COLLISION_TYPE = 0x400,
    OBJF_EVENT = 0x800,
    OBJF_ENV_MAPPED = 0x2000,
    OBJF_ENV_DYNAMIC = 0x4000,
    OBJF_ENV_RENDERING = 0x8000,
    OBJF_SHADOW_MAP = 0x10000,
    OBJF_DYNAMIC_SHADOW = 0x20000,
    OBJF_PARENT_LOD = 0x80000,
    OBJF_NO_INHERIT_LOD = 0x100000,
    OBJF_SHARED = 0x200000,          // vertex data and user-property text belong to another
    OBJF_KEYFRAME_DUMMY = 0x400000,
    OBJF_OCCLUDER = 0x800000,
    OBJF_VISIBILITY_DONE = 0x2000000,
    OBJF_KILL = 0x4000000,
    OBJF_WIREFRAME = 0x8000000,
    OBJF_BOX_LOCKED = 0x10000000,
    OBJF_LOD_DUMMY = 0x20000000,
};

constexpr uint32_t MAX_OBJECT_LODS = 10;

struct t_object;
typedef void (*t_ObjectFunc)(t_object *object);
typedef void (*t_ObjectDelete)(t_object *object, uint32_t command);
// 1 when the point in the frame's translation row lies inside the object: the frame's first
// three rows then hold the face above it (outward normal third), depth its distance below.
typedef uint32_t (*t_ObjectZoneTest)(t_object *object, FMATRIX *frame, float *depth);
class HullOccluder;
typedef uint32_t (*t_ObjectVisibility)(t_object *object);

struct t_object {
    t_hresource resource;             // type 262; "Children" of type 262; parent
    char *userprops;                  // user-property text
    uint32_t userpropslength;         // bytes
    T_ANIM_NODE *animation;
    FMATRIX local;                    // relative to the parent
    FMATRIX absolute;                 // local x the parent's absolute, as last drawn
    uint32_t word0;
    uint32_t collisionkind;
    void *userdata;
    t_ObjectFunc draw;
    t_ObjectDelete deletecallback;    // command 3 when closed
    t_ObjectZoneTest zonetest;
    uint32_t flags;                   // OBJF_
    uint32_t word1;
    uint16_t surface;
    uint16_t shadowbox;
    uint32_t visibility;              // 64 not visible, else the clip mask
    uint32_t facecount;
    uint32_t vertexcount;             // of the current level
    T_VERTICE *vertices;              // of the current level
    t_List *vtlist;                   // "VTList" of the current level
    struct T_LOD_TABLE *lod;
    T_VERTICE centre;                 // bounds centre, object space (frozen: absolute)
    t_vt *box;                        // "BoundingBox", 8 corners, in no list
    float half[3];                    // half extents along x, y, z
    T_RENDER_NODE *envnode;
    T_RENDER_NODE *shadownode;
    T_RENDER_NODE *shadowreceiver;
    T_TYRE_MARKS *tyremarks;
    float boxyaw;                     // 1/4096 turn
    float word2;
    float radius;                     // around the centre
    t_ObjectVisibility visible;
    t_ObjectFunc predraw;
    t_ObjectFunc postdraw;
    t_Handler *userhandler;           // command 3 when the object is freed; the EVENT handler
    // What the user properties keep, one field per owner (userdata: the collision geometry).
    t_object *hideobject;             // HIDE_OBJ
    HullOccluder *occluder;           // OCCLUSION; released by the delete callback
    uint32_t eventtime;               // ms, from TIME
    uint32_t lightmask;               // bit i: the scene's light i is off for this object
    uint16_t number;                  // given in load order by the scene load; ".cdb" references use it
    void *elasticity;                 // the object module's soft-body record, freed through _SceneHooks
};

struct T_OBJECT_INIT {
    FMATRIX matrix;
    uint32_t flags;
    uint32_t vertexcount;
    T_VERTICE *vertices;              // null with a count: allocated
    uint32_t lodcount;                // with OBJF_LOD
    void *userdata;
    t_ObjectDelete deletecallback;
};

struct T_LOD_ENTRY {
    uint32_t vertexcount;
    uint32_t facecount;
    T_VERTICE *vertices;
    t_List vtlist;                    // "VTList" (263); never moved once made
};

struct T_LOD_TABLE {
    T_TABLE entries;                  // T_LOD_ENTRY, room for all ten levels
    int32_t current;
    int32_t bias;                     // tenths
    int32_t nearlevel;                // lowest level allowed when the bounds cross the near plane
    float thresholds[MAX_OBJECT_LODS];
};

struct T_DOBJECT_INFO {
    uint32_t memory;                  // bytes
    uint32_t vertices;
    uint32_t triangles;
    uint32_t tables;
    uint32_t devicebytes;
    uint32_t indexbytes;
    const char *skip[3];              // names of tables to leave out, or null
};

// ---- the resource type (262) -------------------------------------------------------------

uintptr_t ObjectResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
void InitObjectInitRecord(T_OBJECT_INIT *init);
void InitObject(t_object *object, T_OBJECT_INIT *init);
void FreeObject(t_object *object);
void SetObjectDefaultFunctions(t_object *object);

// ---- tree building ---------------------------------------------------------------------

t_object *CreateChildObject(t_object *parent, const char *name, T_OBJECT_INIT *init);
void AddChildObject(t_object *parent, t_object *child);
t_object *CloneObject(t_object *object, const char *name, uint32_t flags);
// Moves the other object's current level over as a new level of this one and releases
// the other. False, logged, past the tenth level.
bool AddObjectAsLOD(t_object *object, t_object *other);
void DetachObject(t_object *object);
void RegisterObjectVertexTables(t_scene *scene, t_object *object);
// Appends points to the current level's vertex array; the level's tables are re-pointed
// at the grown array. The index of the first new vertex, or -1 (logged) when refused.
int32_t AppendObjectVertices(t_object *object, const fvector *points, uint32_t count);

// ---- drawing and levels of detail ---------------------------------------------------------

void DrawObject(t_object *object);
// The inspector's name of the default selection function: the same function.
inline constexpr void (&SelectWalkerObject)(t_object *object) = DrawObject;
void DrawObjectLOD(t_object *object);
void SetLOD(t_object *object, uint32_t level);     // past the end: the last level
// The level made current for good: SetLOD, and the level GetObjectInfo then reports.
void SetObjectLOD(t_object *object, uint32_t level);
uint32_t CountObjectLevels(const t_object *object); // 1 without a LOD table
T_LOD_ENTRY *GetObjectLevel(t_object *object, uint32_t level);   // null without a LOD table
t_List *GetObjectLevelTables(t_object *object, uint32_t level);  // the current list without one
// The level for the current context from the projected size of the bounds; stored as the
// current level.
int32_t ChooseObjectLOD(t_object *object, const T_3D_CONTEXT *context);
void SetObjectMode(t_object *object, uint32_t value);
void HideObject(t_object *object);
void ShowObject(t_object *object);

// ---- matrices and freezing ----------------------------------------------------------------

void CalcAbsoluteMatrix(t_object *object, FMATRIX *out);
// Every object's absolute matrix, from the object's own down its whole tree.
void UpdateAbsoluteMatrices(t_object *object);
void GetObjectWorldCentre(t_object *object, fvector *out);
void FreezeObject(t_object *object);
void UnfreezeObject(t_object *object);
// The full inverse of an affine matrix (scale and shear included); identity when singular.
void InvertAffineFMatrix(const FMATRIX *source, FMATRIX *out);

// ---- bounds -----------------------------------------------------------------------------------

// With store set, the object keeps the centre, half extents, yaw and radius.
void CalcObjectBounds(t_object *object, fvector *centre, fvector *half, uint32_t store);
void CalcSceneBounds(t_scene *scene, fvector *centre, fvector *half);
void CalcObjectBoundingBox(t_object *object);
void FreeObjectBoundingBox(t_object *object);
bool PointInObjectBox(t_object *object, fvector *point);

// ---- walks --------------------------------------------------------------------------------------

void ApplyFuncToObjectAllLOD(t_object *object, t_ObjectFunc func);
void ApplyFuncToObjectAllLODVTList(t_object *object, void (*func)(t_vt *table));
void ApplyFuncToObjectHListAllLOD(t_List *list, t_ObjectFunc func);   // children first
// Every table of every level of the object and all its descendants.
void ApplyFuncToObjectTreeVTList(t_object *object, void (*func)(t_vt *table, void *data), void *data);

// ---- statistics -----------------------------------------------------------------------------------

// Of one object, or of a vertex table (node type 263), or with tree set of the whole tree.
uint32_t GetObjectInfo(void *objectOrTable, T_DOBJECT_INFO *info, uint32_t tree);

// ---- mesh building ----------------------------------------------------------------------------------

// Faces of one material.
struct T_MESH_GROUP {
    T_MATERIAL *material;             // null: the default material
    uint32_t facecount;
    const uint16_t *faces;            // face indices
};

// A mesh as a reader hands it over.
struct T_OBJECT_MESH {
    uint32_t mode;                    // base mode of the tables: indexed triangles at least
    uint32_t vertexcount;
    const fvector *positions;
    uint32_t facecount;
    const uint16_t *faces;            // four per face: three vertex indices, a flag word
    const float *uvs;                 // two per vertex, or null
    const uint32_t *smoothing;        // one word per face, or null: all in group 1
    uint32_t smoothingunion;          // OR of the words
    uint32_t groupcount;              // 0: one group, the default material, every face
    const T_MESH_GROUP *groups;
};

// Flag-word bits that keep a face's first, second or third vertex out of the used set.
constexpr uint16_t MESH_SKIP_CORNER[3] = {0x2000, 0x4000, 0x8000};

// One normal layer per smoothing bit present (bit order), vertexcount normals each, into
// normals (layers x vertexcount). Faces with a bad index are marked in dropped (one byte
// per face) and logged; degenerate faces are logged after the pass. The layer count.
uint32_t CalcSmoothGroupNormals(const char *name, const T_OBJECT_MESH *mesh, fvector *normals, uint8_t *dropped);
// Appends the mesh to the object: its vertices, then one indexed table per material group
// and smoothing bit, registered with the scene's handlers and with device buffers. False,
// logged, when memory is short or the mesh has no vertices.
bool BuildObjectVertexTables(t_scene *scene, t_object *object, const T_OBJECT_MESH *mesh);
