// Collision databases: the scene's triangle octree saved beside the scene file as
// "<scene>.cdb" and read back while it is newer than the scene file and was written under
// the same load flags. Version 10, little-endian, no resource header: the version, the
// load flags, the depth, the cube and the leaf half size, then the nodes depth first. A
// triangle is stored as a reference (object number, table index, triangle index) into the
// scene's collision objects (colltri.h). The file goes to the content folder, or to the
// user's overlay when that cannot be written (platform/overlay.h), and is read from the
// overlay first.
// Sections: the database, the stream form, triangle references.
#pragma once
#include <cstdint>

struct t_scene;
struct t_object;
struct t_vt;
struct T_RFILE;
struct T_COLLISION_TRIANGLE;

// ---- the database ----------------------------------------------------------------------

constexpr uint32_t CDB_VERSION = 10;
constexpr float CDB_CELL_SIZE = 128.0f;          // m, the scene load's block grid
constexpr uint32_t CDB_MAX_DEPTH = 32;           // nesting a file may have, whatever it says

// The block grid and its cell lists, the octree (read, else built and written), then the
// collision triangles prepared.
void UpdateCollisionDatabase(t_scene *scene, float cellsize);
// The number of collision objects; with none nothing is written. The last file error
// tells whether the file was written (0) or not (2, reported).
uint32_t WriteCollisionDatabase(t_scene *scene);
uint8_t ReadCollisionDatabase(t_scene *scene);   // 1 when the octree was read
// 1 when the database exists and the scene file was last written before it.
uint8_t IsCollisionDatabaseCurrent(t_scene *scene);
// The content path: the scene's file name with ".cdb" for its extension. False when too long.
bool GetCollisionDatabaseName(t_scene *scene, char *out, uint32_t size);

// ---- the stream form -------------------------------------------------------------------

// 0, logged, when a triangle has no reference; nothing is written then.
uint8_t WriteOctree(T_RFILE *stream, t_scene *scene);
// 0 for another version or other load flags (nothing allocated), or a damaged file: a
// reference that resolves to nothing, a count or nesting past what the scene can hold, a
// short read, or bytes after the last node.
uint8_t ReadOctree(T_RFILE *stream, t_scene *scene);

// ---- triangle references ---------------------------------------------------------------

bool FindTriangleReference(t_scene *scene, const T_COLLISION_TRIANGLE *triangle, uint16_t *objectnumber,
                           uint16_t *tableindex, uint16_t *triangleindex);
// Null when the number names no collision object, the index no collision table of it, or
// the triangle index is past its count.
T_COLLISION_TRIANGLE *ResolveTriangleReference(t_scene *scene, uint16_t objectnumber, uint16_t tableindex,
                                               uint16_t triangleindex);
uint32_t GetTriangleIndex(const t_vt *table, const T_COLLISION_TRIANGLE *triangle);   // ~0u when not in it
T_COLLISION_TRIANGLE *GetTrianglePointer(t_vt *table, uint32_t index);                // null past the count
t_object *FindObjectByNumber(t_scene *scene, uint32_t number);                        // the first top-level one
