// Block grids: an axis-aligned box cut into cubic cells of one size, a flat array of
// cell slots with x fastest. The scene keeps one on its root object (user data, freed by
// the root's delete callback) whose cells list the static and the moving objects that
// reach into them; the mesh builder lays short-lived ones over meshes; the car code turns
// positions into cell indices.
// Sections: the records, grids, cells of objects, the scene's cell lists.
#pragma once
#include <cstdint>
#include "geodex/vector.h"

struct t_scene;
struct t_object;

// ---- the records -----------------------------------------------------------------------

// An object cell list, allocated zeroed with room for its capacity; the object pointers of
// the three groups follow the record in group order.
struct T_CELL_LIST {
    uint16_t capacity;               // object pointers
    uint16_t counts[3];              // group 1 (unused), 2 static objects, 3 moving objects
};

inline t_object **CellObjects(T_CELL_LIST *list)
{
    return reinterpret_cast<t_object **>(list + 1);
}

// The scene statistics read the first two fields as a table of index lists.
struct T_BLOCK_GRID {
    T_CELL_LIST **cells;             // total slots, zeroed; while counting, byte counters
    uint32_t total;                  // nx ny nz; 0 when the grid has no cell (or is too big)
    fvector origin;                  // m, the minimum corner, a multiple of the cell size
    fvector maximum;                 // m, as given
    int32_t counts[3];               // cells along x, y and z
    float cellsize;                  // m, edge of a cell
    float halfcell;                  // m
};

typedef void (*t_CellFunc)(T_CELL_LIST **slot, t_object *object);

// ---- grids -----------------------------------------------------------------------------

// A template: no cell array.
void InitBlockGrid(T_BLOCK_GRID *grid, const fvector *minimum, const fvector *maximum, float cellsize);
// A record copying the template with its zeroed cell array; null, reported, when the cells
// do not fit in memory.
T_BLOCK_GRID *AllocBlockGrid(const T_BLOCK_GRID *grid);
uint32_t GetCellIndex(const T_BLOCK_GRID *grid, const fvector *point);   // unchecked
// Null when the index falls outside 0 to total - 1.
T_CELL_LIST **GetCellSlot(const T_BLOCK_GRID *grid, const fvector *point);
void GetCellCoords(const T_BLOCK_GRID *grid, const fvector *point, int32_t *ix, int32_t *iy, int32_t *iz);
// The scene root's grid over the scene's bounds, made on first use; null when too big.
T_BLOCK_GRID *GetSceneBlockGrid(t_scene *scene, float cellsize);
// The root's release of its grid: every cell list, the cells, the record.
void FreeBlockGrid(t_object *root);

// ---- cells of objects ------------------------------------------------------------------

void ForObjectCells(T_BLOCK_GRID *grid, t_object *object, t_CellFunc callback);
// For every top-level object, with the scene's grid (nothing without one).
void ForEachObjectCells(t_scene *scene, t_CellFunc callback);

// ---- the scene's cell lists ------------------------------------------------------------

T_CELL_LIST *NewCellList(uint32_t capacity);    // null, logged, past 65535 or short of memory
// Objects of groups 2 and 3 that are in no list go back to the current scene's "Objects".
void FreeCellList(T_CELL_LIST *list);
// False, logged, when the group is full.
bool AddObjectToCellList(T_CELL_LIST *list, uint32_t group, t_object *object);
void CountObjectInCell(T_CELL_LIST **slot, t_object *object);
void AddStaticObjectToCell(T_CELL_LIST **slot, t_object *object);
void AddMovingObjectToCell(T_CELL_LIST **slot, t_object *object);
// Counts, lists and fills the cells of the scene's grid.
void BuildSceneCellLists(t_scene *scene);
