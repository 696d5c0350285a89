// Block grids and the scene's object cell lists.
#include "vision/blockgrid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include "exec/lists.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "geodex/matrix.h"
#include "vision/colltri.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

// Cuts a box into equal cubic cells and files a scene's top-level objects under the cells their
// boxes reach. InitBlockGrid works out the layout, AllocBlockGrid gives it a heap record with
// zeroed slots, and GetSceneBlockGrid keeps one record on the scene root. BuildSceneCellLists then
// walks the objects three times through ForEachObjectCells: to count, to file static objects and
// to file moving ones. Slots are counters in the first walk and list pointers afterwards, so old
// lists are freed before counting and new ones allocated before filling.
static_assert(offsetof(T_BLOCK_GRID, cells) == offsetof(T_SCENE_INDEX_TABLE, lists) &&
                  offsetof(T_BLOCK_GRID, total) == offsetof(T_SCENE_INDEX_TABLE, count),
              "the scene statistics count the grid as an index table");

namespace {

constexpr const char *kTooBig = "Could not allocate collision database : world is too big !";
// 32 MiB of cell slots: a 100 km square of 128 m cells, far past any level, while a damaged
// scene can no longer ask for gigabytes.
constexpr uint64_t kMaxCells = uint64_t(1) << 22;

float Axis(const fvector &v, uint32_t a)
{
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

// Truncation goes toward zero: with origin 0 and cells of 128 a point at 300 gives 2, one at -64
// still gives 0, and -128 is the first to give -1.
int32_t CellCoord(float p, float origin, float cellsize)
{
    const float c = std::trunc((p - origin) / cellsize);
    // NaN fails both comparisons below and would reach the integer cast, which is undefined for
    // it.
    if (std::isnan(c)) {
        return INT32_MIN + 1;
    }
    // Far outside the grid the coordinate saturates instead of overflowing.
    return c >= 2147483520.0f ? INT32_MAX : (c <= -2147483520.0f ? INT32_MIN + 1 : int32_t(c));
}

// The product of the counts, or kMaxCells + 1 when it is larger.
uint64_t CellTotal(const int32_t counts[3])
{
    uint64_t total = 1;
    for (uint32_t a = 0; a < 3; a++) {
        if (counts[a] <= 0) {
            return 0;
        }
        // The limit is tested after each factor: total is at most 2^22 here and a count is below
        // 2^31, so the product stays under 2^53 and cannot wrap.
        total *= uint64_t(counts[a]);
        if (total > kMaxCells) {
            return kMaxCells + 1;
        }
    }
    return total;
}

// x runs fastest, then y, then z: with counts 4, 3, 2 the cell (1, 2, 1) is 1 + (2 + 1 * 3) * 4 =
// 21 of 24. The sum is 64-bit because coordinates can be saturated near the 32-bit limits.
int64_t CellIndex(const T_BLOCK_GRID *grid, const fvector *point)
{
    int32_t ix, iy, iz;
    GetCellCoords(grid, point, &ix, &iy, &iz);
    return int64_t(ix) + (int64_t(iy) + int64_t(iz) * grid->counts[1]) * grid->counts[0];
}

// While counting, a slot holds three 16-bit counters: group 1, static objects, moving objects.
uint16_t *SlotCounters(T_CELL_LIST **slot)
{
    // The counters need 6 bytes, so a build with 4-byte pointers stops here.
    static_assert(sizeof(T_CELL_LIST *) >= 3 * sizeof(uint16_t), "a slot holds the counters");
    return reinterpret_cast<uint16_t *>(slot);
}

void ReleaseGrid(t_object *root, uint32_t command)
{
    FreeBlockGrid(root);
}

}  // namespace

// ---- grids -----------------------------------------------------------------------------

void InitBlockGrid(T_BLOCK_GRID *grid, const fvector *minimum, const fvector *maximum, float cellsize)
{
    std::memset(grid, 0, sizeof(*grid));
    grid->cellsize = cellsize;
    grid->halfcell = cellsize * 0.5f;
    grid->maximum = *maximum;
    // Written as a negated test so that NaN fails it as well.
    if (!(cellsize > 0.0f) || !std::isfinite(cellsize)) {
        myprintf(0, "InitBlockGrid: Bad cell size %g", double(cellsize));
        return;
    }
    // Floor keeps the origin at or below the minimum on the negative side too: with cells of 128 a
    // minimum of -200 gives -256.
    grid->origin = {cellsize * std::floor(minimum->x / cellsize), cellsize * std::floor(minimum->y / cellsize),
                    cellsize * std::floor(minimum->z / cellsize)};
    const fvector span = FVectorSub(*maximum, grid->origin);
    // A box that fits in one cell on every axis gets exactly one, even if it is flat and has a
    // zero span.
    if (span.x <= cellsize && span.y <= cellsize && span.z <= cellsize) {
        grid->counts[0] = grid->counts[1] = grid->counts[2] = 1;
    } else {
        for (uint32_t a = 0; a < 3; a++) {
            const double cells = std::max(0.0, double(Axis(span, a)) / double(cellsize));
            const double whole = std::trunc(cells);
            // A partial cell counts as a whole one: with cells of 128 a span of 300 gives 2.34,
            // hence 3, while 256 gives exactly 2.
            const double count = whole + (cells - whole > 0.0 ? 1.0 : 0.0);
            grid->counts[a] = count >= 2147483647.0 ? INT32_MAX : int32_t(count);
        }
    }
    const uint64_t total = CellTotal(grid->counts);
    // The counts stay as computed, so AllocBlockGrid can still tell a grid that is too big from an
    // empty one.
    grid->total = total <= kMaxCells ? uint32_t(total) : 0;
}

T_BLOCK_GRID *AllocBlockGrid(const T_BLOCK_GRID *grid)
{
    const uint64_t total = CellTotal(grid->counts);
    auto *record = total <= kMaxCells ? static_cast<T_BLOCK_GRID *>(AllocMem(sizeof(T_BLOCK_GRID))) : nullptr;
    T_CELL_LIST **cells = nullptr;
    if (record != nullptr) {
        // An empty grid still asks for one slot, so that a null array can stand for failure alone.
        cells = static_cast<T_CELL_LIST **>(AllocMemC(uint32_t(std::max<uint64_t>(total, 1) * sizeof(T_CELL_LIST *))));
    }
    if (cells == nullptr) {
        FreeMemSafe(record);
        AssertMessage(__FILE__, __LINE__, "FALSE", kTooBig);
        myprintf(0, "%s", kTooBig);
        return nullptr;
    }
    *record = *grid;
    record->cells = cells;
    record->total = uint32_t(total);
    return record;
}

void GetCellCoords(const T_BLOCK_GRID *grid, const fvector *point, int32_t *ix, int32_t *iy, int32_t *iz)
{
    *ix = CellCoord(point->x, grid->origin.x, grid->cellsize);
    *iy = CellCoord(point->y, grid->origin.y, grid->cellsize);
    *iz = CellCoord(point->z, grid->origin.z, grid->cellsize);
}

uint32_t GetCellIndex(const T_BLOCK_GRID *grid, const fvector *point)
{
    return uint32_t(CellIndex(grid, point));
}

T_CELL_LIST **GetCellSlot(const T_BLOCK_GRID *grid, const fvector *point)
{
    const int64_t index = CellIndex(grid, point);
    return grid->cells != nullptr && index >= 0 && index < int64_t(grid->total) ? grid->cells + index : nullptr;
}

// The cell size matters only on the call that makes the grid; later calls get the same grid back,
// whatever size they pass, until FreeBlockGrid clears the user data.
T_BLOCK_GRID *GetSceneBlockGrid(t_scene *scene, float cellsize)
{
    t_object *root = &scene->root;
    if (root->userdata == nullptr) {
        fvector centre, half;
        CalcSceneBounds(scene, &centre, &half);
        const fvector low = FVectorSub(centre, half), high = FVectorAdd(centre, half);
        T_BLOCK_GRID grid;
        InitBlockGrid(&grid, &low, &high, cellsize);
        T_BLOCK_GRID *made = AllocBlockGrid(&grid);
        if (made == nullptr) {
            return nullptr;
        }
        root->userdata = made;
        root->deletecallback = ReleaseGrid;
    }
    return static_cast<T_BLOCK_GRID *>(root->userdata);
}

void FreeBlockGrid(t_object *root)
{
    auto *grid = static_cast<T_BLOCK_GRID *>(root->userdata);
    if (grid == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < grid->total; i++) {
        FreeCellList(grid->cells[i]);
    }
    FreeMemSafe(grid->cells);
    FreeMem(grid, sizeof(T_BLOCK_GRID));
    root->userdata = nullptr;
    if (root->deletecallback == ReleaseGrid) {
        root->deletecallback = nullptr;
    }
}

// ---- cells of objects ------------------------------------------------------------------

void ForObjectCells(T_BLOCK_GRID *grid, t_object *object, t_CellFunc callback)
{
    if (grid == nullptr || grid->cells == nullptr || grid->total == 0) {
        return;
    }
    FMATRIX world;
    CalcAbsoluteMatrix(object, &world);
    int32_t low[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, high[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    for (uint32_t i = 0; i < 8; i++) {
        fvector corner;
        if (object->box != nullptr && object->box->objvertices != nullptr) {
            corner = object->box->objvertices[i].pos;
        } else {
            const fvector &c = object->centre.pos;
            corner = {c.x + ((i & 1) ? object->half[0] : -object->half[0]),
                      c.y + ((i & 2) ? object->half[1] : -object->half[1]),
                      c.z + ((i & 4) ? object->half[2] : -object->half[2])};
        }
        fvector placed;
        FMatrixTransformCoord(&placed, &world, &corner);
        int32_t c[3];
        GetCellCoords(grid, &placed, &c[0], &c[1], &c[2]);
        for (uint32_t a = 0; a < 3; a++) {
            low[a] = std::min(low[a], c[a]);
            high[a] = std::max(high[a], c[a]);
        }
    }
    // Clamps to the count, one past the last cell. With 4 cells along x, corners from -2 to 6
    // become 0 to 4, and layer 4 is skipped by the test below; a box from 6 to 9 becomes 4 to 4
    // and reaches no cell.
    for (uint32_t a = 0; a < 3; a++) {
        low[a] = std::clamp(low[a], 0, grid->counts[a]);
        high[a] = std::clamp(high[a], 0, grid->counts[a]);
    }
    for (int32_t x = low[0]; x <= high[0]; x++) {
        for (int32_t y = low[1]; y <= high[1]; y++) {
            for (int32_t z = low[2]; z <= high[2]; z++) {
                if (x < grid->counts[0] && y < grid->counts[1] && z < grid->counts[2]) {
                    const int64_t index = int64_t(x) + (int64_t(y) + int64_t(z) * grid->counts[1]) * grid->counts[0];
                    callback(grid->cells + index, object);
                }
            }
        }
    }
}

void ForEachObjectCells(t_scene *scene, t_CellFunc callback)
{
    auto *grid = static_cast<T_BLOCK_GRID *>(scene->root.userdata);
    // The successor is read after the callbacks, so a callback must not unlink the object. The
    // list's end marker is known by its null successor.
    for (t_Node *n = scene->root.resource.children.head; grid != nullptr && n->succ != nullptr; n = n->succ) {
        ForObjectCells(grid, reinterpret_cast<t_object *>(n), callback);
    }
}

// ---- the scene's cell lists ------------------------------------------------------------

T_CELL_LIST *NewCellList(uint32_t capacity)
{
    auto *list = capacity <= 0xFFFF ? static_cast<T_CELL_LIST *>(AllocMemC(
                                          uint32_t(sizeof(T_CELL_LIST) + size_t(capacity) * sizeof(t_object *))))
                                    : nullptr;
    if (list == nullptr) {
        myprintf(0, "NewCellList: Could not allocate a cell of %u objects", capacity);
        return nullptr;
    }
    list->capacity = uint16_t(capacity);
    return list;
}

void FreeCellList(T_CELL_LIST *list)
{
    if (list == nullptr) {
        return;
    }
    t_scene *scene = _VisionBase.scene;
    const uint32_t first = list->counts[0], end = first + list->counts[1] + list->counts[2];
    for (uint32_t i = first; scene != nullptr && i < end; i++) {
        t_Node *node = &CellObjects(list)[i]->resource.resource.node;
        // No predecessor means the object is linked nowhere. One listed in several cells is linked
        // by the first list freed and then left alone by the others, as its predecessor is now
        // set.
        if (node->pred == nullptr) {
            AddTail(&scene->root.resource.children, node);
        }
    }
    FreeMem(list, 0);
}

bool AddObjectToCellList(T_CELL_LIST *list, uint32_t group, t_object *object)
{
    const uint32_t used = uint32_t(list->counts[0]) + list->counts[1] + list->counts[2];
    if (group < 1 || group > 3 || used >= list->capacity) {
        myprintf(0, "AddObjectToCellList: No room for %s in group %u", object->resource.resource.node.name, group);
        return false;
    }
    // The groups lie in order: later groups move up by one.
    uint32_t at = 0;
    // Adding up the counts through this group gives the group's end. With counts 0, 2, 1 and group
    // 2, at is 2: the one moving object shifts from 2 to 3 and the new object takes 2.
    for (uint32_t g = 0; g < group; g++) {
        at += list->counts[g];
    }
    t_object **objects = CellObjects(list);
    std::memmove(objects + at + 1, objects + at, (used - at) * sizeof(t_object *));
    objects[at] = object;
    list->counts[group - 1]++;
    return true;
}

void CountObjectInCell(T_CELL_LIST **slot, t_object *object)
{
    // Counted as the two fills below take them, so that every list has room for its objects.
    const bool moving = (object->flags & OBJF_EVENT) != 0;
    const bool still = (object->flags & OBJF_COLLISION_TYPE) && object->collisionkind != COLLISION_KIND_MESH;
    if (!moving && !still) {
        return;
    }
    // An object with both flags counts once, as moving, and AddStaticObjectToCell turns it away in
    // the same manner.
    uint16_t &counter = SlotCounters(slot)[moving ? 2 : 1];
    // Stops at the maximum; wrapping to 0 would leave a crowded cell with a tiny list or none.
    if (counter < 0xFFFF) {
        counter++;
    }
}

void AddStaticObjectToCell(T_CELL_LIST **slot, t_object *object)
{
    if ((object->flags & (OBJF_COLLISION_TYPE | OBJF_EVENT)) == OBJF_COLLISION_TYPE && object->collisionkind != COLLISION_KIND_MESH &&
        *slot != nullptr) {
        AddObjectToCellList(*slot, 2, object);
    }
}

void AddMovingObjectToCell(T_CELL_LIST **slot, t_object *object)
{
    if ((object->flags & OBJF_EVENT) && *slot != nullptr) {
        AddObjectToCellList(*slot, 3, object);
    }
}

void BuildSceneCellLists(t_scene *scene)
{
    auto *grid = static_cast<T_BLOCK_GRID *>(scene->root.userdata);
    if (grid == nullptr) {
        return;
    }
    // Lists of an earlier pass go first: the counters share their slots.
    for (uint32_t i = 0; i < grid->total; i++) {
        FreeCellList(grid->cells[i]);
        grid->cells[i] = nullptr;
    }
    // From here until the loop below has passed a slot, it holds counters and must not be read as
    // a list pointer.
    ForEachObjectCells(scene, CountObjectInCell);
    for (uint32_t i = 0; i < grid->total; i++) {
        const uint16_t *counters = SlotCounters(grid->cells + i);
        const uint32_t sum = uint32_t(counters[0]) + counters[1] + counters[2];
        // Cleared only after the sum is taken, because the counters lie in this very slot.
        grid->cells[i] = nullptr;
        if (sum > 0) {
            grid->cells[i] = NewCellList(std::min<uint32_t>(sum, 0xFFFF));
        }
    }
    // Static objects go first, so each moving object lands at the end and no pointers need
    // shifting.
    ForEachObjectCells(scene, AddStaticObjectToCell);
    ForEachObjectCells(scene, AddMovingObjectToCell);
}
