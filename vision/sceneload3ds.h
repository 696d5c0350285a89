// The 3D Studio chunk reader: walks a scene file held whole in memory and turns its
// chunks into records of the scene being loaded (materials, objects with their raw mesh,
// lights, cameras, fog, keyframe nodes with their tracks, user-property texts). The mesh
// builder finishes each object when its chunk ends, the material finisher each material.
// Every walk is bounded by the nearer of its parent's end and the buffer's end; a chunk
// whose size is below 6 or reaches past that bound stops its parent's walk.
// Sections: load flags, records, the load context, the walk, finishing steps.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "geodex/vector.h"
#include "vision/object.h"

struct t_scene;
struct T_MATERIAL;
struct T_LIGHT;
struct T_3D_CONTEXT;

// ---- load flags (OpenResource's argument for a scene) ---------------------------------

enum : uint32_t {
    LOADF_WELD = 0x1,
    LOADF_MAPS = 0x2,
    LOADF_COLLISION_DB = 0x4,
    LOADF_INSTANCES = 0x8,           // read the instance library of the scene's folder
    LOADF_STATIC = 0x10,             // objects static in world space, with vertex colours
    LOADF_BLOCKS = 0x20,
    LOADF_INSTANCE_SOURCE = 0x8000,  // loaded for another scene: no scene post-processing
};

constexpr uint32_t LOAD_NAME_SIZE = 256;
constexpr uint32_t LOAD_NODE_NAME_SIZE = 64;
constexpr uint32_t LOAD_MAP_SLOTS = 6;

// ---- records --------------------------------------------------------------------------------

// The faces of an object that use one material.
struct T_MAT_GROUP {
    t_Node node;                     // name: the own buffer
    char name[LOAD_NAME_SIZE];
    T_MATERIAL *material;            // "Default" when no material has the name
    uint32_t facecount;
    uint16_t faces[1];               // facecount entries
};

// A node of the file's keyframe section, in file order ("info").
struct T_KEYFRAME_INFO {
    t_Node node;                     // name: the own buffer; pri: the node identifier
    char name[LOAD_NODE_NAME_SIZE];
    uint16_t id;
    uint16_t parent;                 // 0xFFFF for none
    float pivot[3];
    T_RESOURCE *item;                // the bound object, light or camera
    t_object *source;                // an instance's source object
    // An object's pose at the first key, in its parent's frame; the loader places it
    // there once its points are local (they are stored at the mesh matrix's pose).
    uint32_t keyed;                  // KEYED_
    fvector firstposition;
    FMATRIX firstturn;               // the first rotation key's whole turn
    fvector scale;                   // a placed object's first scale key; 0s: none read
};

enum : uint32_t {
    KEYED_POSITION = 0x1,
    KEYED_TURN = 0x2,
};

// What the file says of a material that the material record has no field for.
struct T_LOADED_MATERIAL {
    t_Node node;
    T_MATERIAL *material;
    uint8_t transparency;            // 0-255 as read; the finisher makes it the opacity
    uint8_t falloff;
    int8_t falloffbias;              // the finisher's: half the falloff, negated unless it falls inward
    uint8_t wirewidth, wirewidth2;   // pixels
    uint8_t selfillummap;
    float blur[LOAD_MAP_SLOTS];
    float uscale, vscale, uoffset, voffset;
    float angle;                     // degrees
    uint32_t tiling[LOAD_MAP_SLOTS];
    char maps[LOAD_MAP_SLOTS][LOAD_NAME_SIZE];   // as the finisher found them
    uint8_t lightmapped;             // chunk 0xE200: drawn times a light map through a second set
};

// The editors' background as the file gives it (chunk 0xE100), made once the lights are in.
constexpr uint32_t LOAD_BACKGND_COLOURS = 14;
constexpr uint32_t LOAD_BACKGND_MAPS = 3;         // sky, ground, planet
struct T_LOADED_BACKGND {
    bool read;
    uint32_t skymode, groundmode;
    float groundlevel;               // z of the ground plane
    float colours[LOAD_BACKGND_COLOURS][4];   // r, g, b, a, 0-255
    char maps[LOAD_BACKGND_MAPS][LOAD_NAME_SIZE];   // map names, empty: none
};

// A camera and its target object, for the loader's camera-target pass.
struct T_TARGET_LINK {
    t_Node node;
    T_3D_CONTEXT *context;
    t_object *target;
};

// ---- the load context -----------------------------------------------------------------------

struct T_SCENE_LOAD {
    // the mesh of the object being read
    uint32_t format;                 // 0x40000 point array, +0x100000 face array, +0x200 fog
    uint32_t vertexcount, texcount, groupcount, facecount, normallayers;
    fvector *positions;
    float *texcoords;                // two per entry, (u - 0.5, 0.5 - v)
    uint16_t *faces;                 // four per face, the fourth 0
    uint16_t *facemap;               // file face -> kept face, 0xFFFF dropped
    uint32_t filefaces;              // faces the file's array held
    uint32_t *smoothing;             // one per kept face
    uint32_t smoothingunion;
    uint32_t *colours;               // ARGB per vertex
    uint32_t colourcount;
    fvector boundsmin, boundsmax;    // of the last point array, widened by 1
    // lists
    t_List info;                     // T_KEYFRAME_INFO
    T_KEYFRAME_INFO *node;
    t_List matgroups;                // "mat_groups": T_MAT_GROUP of the object being read
    t_List objectfiles;              // "ObjectFileList": the instance library
    t_List materials;                // T_LOADED_MATERIAL
    t_List targets;                  // T_TARGET_LINK
    uint32_t instancemode;           // 0 none, 1 library, 2 the current object is an instance
    uint32_t flags;                  // LOADF_
    // names
    char name[LOAD_NAME_SIZE];
    char instancename[LOAD_NAME_SIZE];
    char stripped[LOAD_NAME_SIZE];
    char folder[LOAD_NAME_SIZE];     // of the file, with its separator
    char instancepath[LOAD_NAME_SIZE];
    char maps[LOAD_MAP_SLOTS][LOAD_NAME_SIZE];
    uint32_t slot;                   // current map slot
    uint32_t tiling[LOAD_MAP_SLOTS];
    // targets armed by parent chunks
    float *colour;
    uint32_t colourfloats;           // 3 or 4
    uint8_t *scaled;
    uint8_t *rawbyte;
    uint16_t *word;
    char *mapname;
    // what is being built
    T_OBJECT_INIT create;
    T_RESOURCE *object;              // 3D object, or the camera or light a node bound
    T_LIGHT *light;
    T_3D_CONTEXT *camera;
    fvector cameratarget;
    float cameraroll;
    T_MATERIAL *material;
    T_LOADED_MATERIAL *loaded;
    uint16_t objectcount;
    uint32_t nodekind;               // 0 object, 1 target
    float framecount;                // chunk 0xB00B
    bool propspending;
    const char *props;               // into the file buffer
    uint32_t propslength;
    t_scene *scene;
    t_scene *source;                 // the instance source scene
    float meshscale;
    float fogcolour[3];
    T_LOADED_BACKGND backgnd;
    float innerrange, outerrange, multiplier;
    float vertexscale;
    uint32_t filesize;
    uint32_t progress;               // file offset reached
    uint32_t depth;                  // nesting of the walk
    void (*progresshook)(uintptr_t data, uint32_t percent);   // after each object, or null
    uintptr_t progressdata;
};

extern T_SCENE_LOAD *_SceneLoad;     // the current context; a nested load saves and restores it

// Zeroed, lists made, flags from OpenResource's argument; null when memory is short.
T_SCENE_LOAD *NewSceneLoadContext();
void FreeSceneLoadContext(T_SCENE_LOAD *load);   // its lists and arrays; not what it built
void FreeLoadedMesh(T_SCENE_LOAD *load);         // the mesh arrays and groups

// ---- the walk -----------------------------------------------------------------------------

// Reads the chunk at *offset of the size-byte buffer into the current context and moves
// *offset past it (to size when the chunk's size is damaged).
void ReadSceneChunk(const uint8_t *buffer, uint32_t size, uint32_t *offset);
void SetObjectTreeFlags(t_object *object, uint32_t flags);

// ---- finishing steps ------------------------------------------------------------------------

void FinishLoadedLight();            // a black light gets type flag 4
void BuildLoadedMesh();              // the current object's mesh
void FinishLoadedMaterial();         // the current material
