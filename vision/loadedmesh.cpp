// The loaded mesh builder: defaults, texture transform and bands, welding by cells, normals
// per smoothing bit, blocks, and the tables of each material group and smoothing bit.
#include "vision/loadedmesh.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>
#include "exec/beep.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/clip.h"
#include "vision/programs.h"
#include "vision/blockgrid.h"
#include "vision/colltri.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/sceneload3ds.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

// Mark of a coordinate used by groups that may not share one. WeldCellVertices joins coordinates
// only for marks up to 0xFFFE, so this value keeps a coordinate out of welding for good.
constexpr uint16_t kNoShare = 0xFFFF;
// Stands for no block, no object vertex and no compacted index. An unsplit mesh relies on it: its
// faces and its target both hold kNone as block, so they match.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr float kRadians = 3.14159265358979f / 180.0f;

// A face corner: its position and its texture coordinate.
struct Corner {
    // Both start as the same index, because the input has one coordinate per point. Weld compacts
    // the two arrays separately, and from then on they may differ.
    uint32_t p, t;
};

// Faces are never erased, since Group::faces holds indices into the face array; a face that must
// not be drawn is only marked as dropped.
struct Face {
    Corner c[3];
    uint32_t flags;                  // the file's flag word: corner bits keep a vertex out
    uint32_t smoothing;
    uint32_t block;                  // kNone when not placed
    bool dropped;
};

struct Group {
    // Points into the load's own list, so it may be used only until FreeLoadedMesh runs.
    const T_MAT_GROUP *source;       // null for the default group
    T_MATERIAL *material;
    std::vector<uint32_t> faces;
};

// The mesh while it is built.
struct Mesh {
    // Borrowed from the object's node, so it must not be used once the object is removed.
    const char *name;
    std::vector<fvector> positions;
    std::vector<float> uvs;          // two per coordinate; empty without coordinates
    std::vector<uint32_t> colours;   // per position; empty without colours
    std::vector<Face> faces;
    std::vector<Group> groups;
    uint32_t smoothingunion = 0;
    // The normal of position p in layer l is at l * positions + p. Layers follow the set bits of
    // smoothingunion from the lowest up.
    std::vector<fvector> normals;    // layers x positions
    uint32_t layers = 0;
    // False makes BuildTargetTables draw the points as one line in their order.
    bool hasfaces = false;
};

const T_LOADED_MATERIAL *FindLoaded(const T_SCENE_LOAD *load, const T_MATERIAL *material)
{
    if (load == nullptr || material == nullptr) {
        return nullptr;
    }
    // The loop ends at the node without a successor, which closes the list and holds no material.
    for (t_Node *n = load->materials.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        const T_LOADED_MATERIAL *m = reinterpret_cast<const T_LOADED_MATERIAL *>(n);
        if (m->material == material) {
            return m;
        }
    }
    return nullptr;
}

// Scales and offsets of one material's map, compared exactly. Even the default values move a
// coordinate, because ApplyTextureTransform adds 0.5 after the transform.
struct Transform {
    float uscale = 1.0f, vscale = 1.0f, uoffset = 0.0f, voffset = 0.0f, angle = 0.0f;
    bool operator==(const Transform &o) const
    {
        return uscale == o.uscale && vscale == o.vscale && uoffset == o.uoffset && voffset == o.voffset &&
               angle == o.angle;
    }
};

Transform TransformOf(const T_MATERIAL *material)
{
    // A null material, or one that this load did not read, gets the default values.
    Transform t;
    if (const T_LOADED_MATERIAL *m = FindLoaded(_SceneLoad, material)) {
        t = {m->uscale, m->vscale, m->uoffset, m->voffset, m->angle};
    }
    return t;
}

// ---- defaults and input ---------------------------------------------------------------------

void TakeInput(const T_SCENE_LOAD *load, Mesh &mesh)
{
    // Without a position array the count is 0, whatever the load says, and the later sizes and
    // index checks all follow from it.
    const uint32_t count = load->positions != nullptr ? load->vertexcount : 0;
    mesh.positions.assign(load->positions, load->positions + count);
    // Arrays shorter than the points read their missing entries as 0.
    if (load->texcoords != nullptr && load->texcount != 0) {
        // Sizing for the longer array first lets the whole input be copied; the resize then leaves
        // two floats per point. With 10 points and 6 coordinates, points 6 to 9 read (0, 0); with
        // 12 coordinates the last two are cut off.
        mesh.uvs.assign(size_t(std::max(count, load->texcount)) * 2, 0.0f);
        std::copy(load->texcoords, load->texcoords + size_t(load->texcount) * 2, mesh.uvs.begin());
        mesh.uvs.resize(size_t(count) * 2);
    }
    if (load->colours != nullptr && load->colourcount != 0 && count != 0) {
        mesh.colours.assign(count, 0);
        std::copy(load->colours, load->colours + std::min(count, load->colourcount), mesh.colours.begin());
    }
    mesh.hasfaces = (load->format & 0x100000) != 0 && load->faces != nullptr;
    const uint32_t facecount = mesh.hasfaces ? load->facecount : 0;
    mesh.faces.resize(facecount);
    for (uint32_t f = 0; f < facecount; f++) {
        // Four words per face: three point indices, then the flag word.
        const uint16_t *src = load->faces + 4 * size_t(f);
        Face &face = mesh.faces[f];
        for (uint32_t k = 0; k < 3; k++) {
            face.c[k] = {src[k], src[k]};
        }
        face.flags = src[3];
        // Without smoothing words each face gets bit 0, which matches the union of 1 set below.
        face.smoothing = load->smoothing != nullptr ? load->smoothing[f] : 1;
        face.block = kNone;
        // An index at or past the points names nothing: the face is always dropped.
        face.dropped = src[0] >= count || src[1] >= count || src[2] >= count;
    }
    mesh.smoothingunion = load->smoothing != nullptr ? load->smoothingunion : (facecount != 0 ? 1u : 0u);
    // A mesh without faces comes here too and gets a union of 1, so it still has one layer of
    // normals and one pass over the bits.
    if (mesh.smoothingunion == 0) {
        // Faces whose words are all 0 still form one group.
        mesh.smoothingunion = 1;
        for (Face &face : mesh.faces) {
            face.smoothing = 1;
        }
    }
    for (t_Node *n = load->matgroups.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        const T_MAT_GROUP *g = reinterpret_cast<const T_MAT_GROUP *>(n);
        Group group = {g, g->material, {}};
        for (uint32_t i = 0; i < g->facecount; i++) {
            // Face numbers past the face array are left out, so each index kept in a group is
            // valid.
            if (g->faces[i] < facecount) {
                group.faces.push_back(g->faces[i]);
            }
        }
        mesh.groups.push_back(std::move(group));
    }
    // The list of groups is never empty after this, which lets BuildTargetTables take its front.
    // The default group has a null source, and Weld checks for that before it asks
    // CanShareTexCoords.
    if (mesh.groups.empty()) {
        Group group = {nullptr, &DefaultMaterial, {}};
        for (uint32_t f = 0; f < facecount; f++) {
            group.faces.push_back(f);
        }
        mesh.groups.push_back(std::move(group));
    }
}

// ---- texture transform and bands --------------------------------------------------------------

void ApplyTextureTransform(Mesh &mesh)
{
    if (mesh.uvs.empty()) {
        return;
    }
    // A coordinate used by several faces or groups must be transformed just once. The first group
    // in list order that uses it decides which transform it gets.
    std::vector<uint8_t> done(mesh.positions.size(), 0);
    for (const Group &group : mesh.groups) {
        const Transform t = TransformOf(group.material);
        const float a = t.angle * kRadians, ca = std::cos(a), sa = std::sin(a);
        for (uint32_t f : group.faces) {
            for (const Corner &c : mesh.faces[f].c) {
                if (done[c.t]) {
                    continue;
                }
                done[c.t] = 1;
                float *uv = &mesh.uvs[2 * size_t(c.t)];
                // Both differences are taken before either value is overwritten, since each result
                // needs both. The offset point lands on (0.5, 0.5) and the rotation turns about
                // it. With a scale of 2, an offset of 0.25 and no angle, u = 0.75 becomes 2 * 0.5
                // + 0.5 = 1.5.
                const float du = uv[0] - t.uoffset, dv = uv[1] - t.voffset;
                uv[0] = ca * t.uscale * du - sa * t.uscale * dv + 0.5f;
                uv[1] = ca * t.vscale * dv + sa * t.vscale * du + 0.5f;
            }
        }
    }
}

float Band(float value)
{
    // Truncation goes towards zero, so band 0 reaches from just above -MESH_BAND to just below
    // +MESH_BAND and is twice as wide as the others.
    return std::trunc(value / MESH_BAND);
}

// A face whose corners lie in different bands gets three own vertices, moved by the
// largest band.
void SplitTextureBands(Mesh &mesh)
{
    if (mesh.uvs.empty()) {
        return;
    }
    for (Face &face : mesh.faces) {
        if (face.dropped) {
            continue;
        }
        float offset[2] = {0.0f, 0.0f};
        for (uint32_t axis = 0; axis < 2; axis++) {
            float b[3];
            for (uint32_t k = 0; k < 3; k++) {
                b[k] = Band(mesh.uvs[2 * size_t(face.c[k].t) + axis]);
            }
            // The offset stays 0 when the corners agree, however far out their band is. Bands 3,
            // 3, 4 give an offset of 4; bands -1, 0, 0 give 0, so that axis is not moved.
            if (!(b[0] == b[1] && b[1] == b[2])) {
                offset[axis] = std::max({b[0], b[1], b[2]});
            }
        }
        if (offset[0] == 0.0f && offset[1] == 0.0f) {
            continue;
        }
        // Positions, colours and coordinate pairs grow in step, so the one new index is valid in
        // all of them. The old vertex stays, because other faces may still use it.
        for (Corner &c : face.c) {
            const uint32_t fresh = uint32_t(mesh.positions.size());
            const fvector p = mesh.positions[c.p];
            const float u = mesh.uvs[2 * size_t(c.t)] - offset[0] * MESH_BAND;
            const float v = mesh.uvs[2 * size_t(c.t) + 1] - offset[1] * MESH_BAND;
            mesh.positions.push_back(p);
            if (!mesh.colours.empty()) {
                const uint32_t colour = mesh.colours[c.p];
                mesh.colours.push_back(colour);
            }
            mesh.uvs.push_back(u);
            mesh.uvs.push_back(v);
            c = {fresh, fresh};
        }
    }
}

// ---- welding ------------------------------------------------------------------------------------

uint32_t Root(uint32_t *remap, uint32_t i)
{
    // Follows the links to the entry that stands for the whole set, shortening the path on the
    // way. With 5 -> 3 -> 1 and 1 its own root, entry 5 is relinked straight to 1, which is
    // returned.
    while (remap[i] != i) {
        remap[i] = remap[remap[i]];
        i = remap[i];
    }
    return i;
}

// The squared distance. WeldCellVertices compares it with the tolerance as it is, so a tolerance
// of 0.01 welds points up to 0.1 apart.
float Distance2(const fvector &a, const fvector &b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

void Weld(Mesh &mesh, float tolerance)
{
    // Points are sorted into grid cells, each cell is compared with itself and its neighbours by
    // WeldCellVertices, and the remap tables that result are used to compact the arrays. On entry
    // a corner's p and t must still be equal, since the marks and cells use one index for both.
    const uint32_t count = uint32_t(mesh.positions.size());
    // Welding remaps what faces refer to: the points of a path or a cross-section, drawn as
    // a line through them in order, stay as they are.
    if (count == 0 || mesh.faces.empty()) {
        return;
    }
    fvector lo = mesh.positions[0], hi = lo;
    for (const fvector &p : mesh.positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    float cell = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    // Larger meshes get smaller cells, so that a cell does not fill with points that must all be
    // compared. 4000 points over an extent of 80 start with cells of 20.
    if (count > 1000) {
        cell = cell * 1000.0f / float(count);
    }
    // Points that all coincide have no extent, and bad coordinates can give one that is not
    // finite. The negated test catches NaN as well.
    if (!(cell > 0.0f) || !std::isfinite(cell)) {
        cell = 1.0f;
    }
    // A cell grid over the points, at most about two cells per point.
    T_BLOCK_GRID grid;
    fvector top = {hi.x + cell * 0.5f, hi.y + cell * 0.5f, hi.z + cell * 0.5f};
    InitBlockGrid(&grid, &lo, &top, cell);
    // Doubling the cell shrinks the grid until it fits the limit: 100 points allow 227 cells. A
    // total of 0 is treated as a grid that does not fit.
    for (uint32_t round = 0; grid.total == 0 || grid.total > 2 * count + 27; round++) {
        if (round == 64) {
            return;   // points too far apart for any grid: nothing is welded
        }
        cell *= 2.0f;
        InitBlockGrid(&grid, &lo, &top, cell);
    }
    // Only cells that hold points get an entry, so empty ones cost nothing and the neighbour
    // search skips them.
    std::unordered_map<uint32_t, uint32_t> slot;      // cell index -> entry of cells
    std::vector<std::vector<uint32_t>> cells;
    std::vector<int32_t> coords;                      // three per entry of cells
    for (uint32_t i = 0; i < count; i++) {
        int32_t x, y, z;
        GetCellCoords(&grid, &mesh.positions[i], &x, &y, &z);
        // Such a point is reported and joins no cell. It stays its own root, so faces that use it
        // keep it unwelded.
        if (x < 0 || y < 0 || z < 0 || x >= grid.counts[0] || y >= grid.counts[1] || z >= grid.counts[2]) {
            AssertMessage("3DS", 999, "cell", "Export problem, try to reexport the scene");
            myprintf(0, "Export problem, try to reexport the scene");
            continue;
        }
        // x runs fastest, then y, then z. The neighbour search below must use the same formula to
        // find the cell again.
        const uint32_t index = uint32_t(x + grid.counts[0] * (y + grid.counts[1] * z));
        auto [at, made] = slot.try_emplace(index, uint32_t(cells.size()));
        if (made) {
            cells.emplace_back();
            coords.insert(coords.end(), {x, y, z});
        }
        cells[at->second].push_back(i);
    }
    // Marks: a coordinate is shared only between groups that may share one.
    std::vector<uint16_t> marks(count, 0);
    std::vector<int32_t> owner(count, -1);
    for (size_t g = 0; g < mesh.groups.size(); g++) {
        // Numbers start at 1 because 0 means unmarked, and stop at 0xFFFE so that none equals
        // kNoShare. The owner array holds the true group index, which stays exact past that limit.
        const uint16_t number = uint16_t(std::min<size_t>(g + 1, 0xFFFE));
        for (uint32_t f : mesh.groups[g].faces) {
            for (const Corner &c : mesh.faces[f].c) {
                if (marks[c.p] == 0) {
                    marks[c.p] = number;
                    owner[c.p] = int32_t(g);
                } else if (marks[c.p] != kNoShare && owner[c.p] != int32_t(g) && mesh.groups[g].source != nullptr &&
                           mesh.groups[size_t(owner[c.p])].source != nullptr &&
                           !CanShareTexCoords(mesh.groups[size_t(owner[c.p])].source, mesh.groups[g].source)) {
                    // Only the coordinate is kept apart; the position can still be welded, so
                    // normals stay smooth across the two materials.
                    marks[c.p] = kNoShare;
                }
            }
        }
    }
    std::vector<uint32_t> premap(count), tremap(count);
    // Each entry starts as its own root, which Root needs in order to stop.
    for (uint32_t i = 0; i < count; i++) {
        premap[i] = tremap[i] = i;
    }
    uint32_t pleft = count, tleft = count;
    const float *uvs = mesh.uvs.empty() ? nullptr : mesh.uvs.data();
    for (size_t e = 0; e < cells.size(); e++) {
        // The cells are complete by now and no longer grow, so the raw pointers into them stay
        // valid during the search.
        const T_WELD_CELL a = {uint32_t(cells[e].size()), cells[e].data()};
        for (int32_t dz = -1; dz <= 1; dz++) {
            for (int32_t dy = -1; dy <= 1; dy++) {
                for (int32_t dx = -1; dx <= 1; dx++) {
                    const int32_t x = coords[3 * e] + dx, y = coords[3 * e + 1] + dy, z = coords[3 * e + 2] + dz;
                    // Without this test an index would wrap into another row. With 4 cells along
                    // x, (-1, 1, 0) would give 3, which is cell (3, 0, 0).
                    if (x < 0 || y < 0 || z < 0 || x >= grid.counts[0] || y >= grid.counts[1] || z >= grid.counts[2]) {
                        continue;
                    }
                    const auto found = slot.find(uint32_t(x + grid.counts[0] * (y + grid.counts[1] * z)));
                    if (found == slot.end()) {
                        continue;
                    }
                    const std::vector<uint32_t> &other = cells[found->second];
                    const T_WELD_CELL b = {uint32_t(other.size()), other.data()};
                    WeldCellVertices(mesh.positions.data(), uvs, &a, &b, marks.data(), premap.data(), tremap.data(),
                                     tolerance, &pleft, &tleft);
                }
            }
        }
    }
    // Compacted arrays; the faces follow their roots.
    std::vector<uint32_t> pnew(count, kNone), tnew(count, kNone);
    std::vector<fvector> positions;
    std::vector<uint32_t> colours;
    std::vector<float> texcoords;
    for (Face &face : mesh.faces) {
        for (Corner &c : face.c) {
            const uint32_t p = Root(premap.data(), c.p), t = Root(tremap.data(), c.t);
            // A root is copied when a face first uses it, so the new order is that of first use
            // and points that no face names disappear. The root's position and colour stand for
            // all points welded to it.
            if (pnew[p] == kNone) {
                pnew[p] = uint32_t(positions.size());
                positions.push_back(mesh.positions[p]);
                if (!mesh.colours.empty()) {
                    colours.push_back(mesh.colours[p]);
                }
            }
            if (uvs != nullptr && tnew[t] == kNone) {
                tnew[t] = uint32_t(texcoords.size() / 2);
                texcoords.push_back(mesh.uvs[2 * size_t(t)]);
                texcoords.push_back(mesh.uvs[2 * size_t(t) + 1]);
            }
            // Without coordinates t simply follows p, so that pairs of (p, t) still name distinct
            // vertices.
            c = {pnew[p], uvs != nullptr ? tnew[t] : pnew[p]};
        }
        // Welding has brought two corners together, so the triangle has no area left.
        if (face.c[0].p == face.c[1].p || face.c[1].p == face.c[2].p || face.c[0].p == face.c[2].p) {
            face.dropped = true;
        }
    }
    mesh.positions = std::move(positions);
    mesh.colours = std::move(colours);
    if (uvs != nullptr) {
        mesh.uvs = std::move(texcoords);
    }
}

// ---- normals ----------------------------------------------------------------------------------

// One layer per smoothing bit present, through the object builder's normal routine.
bool CalcNormals(Mesh &mesh)
{
    const uint32_t count = uint32_t(mesh.positions.size());
    // One layer per set bit: a union of 0x5 gives two, layer 0 for bit 0 and layer 1 for bit 2.
    // BuildTargetTables counts its layers in the same order.
    mesh.layers = uint32_t(std::popcount(mesh.smoothingunion));
    // The upward normal is what remains when there are no faces to calculate from, as for a line.
    mesh.normals.assign(size_t(mesh.layers) * count, fvector{0.0f, 0.0f, 1.0f});
    if (mesh.faces.empty() || count == 0) {
        return true;
    }
    // The routine takes 16-bit indices. With at most 65535 positions the highest index is 65534,
    // which leaves 0xFFFF free to mark dropped faces.
    if (count > 0xFFFF) {
        return false;
    }
    std::vector<uint16_t> faces(mesh.faces.size() * 4);
    std::vector<uint32_t> smoothing(mesh.faces.size());
    for (size_t f = 0; f < mesh.faces.size(); f++) {
        const Face &face = mesh.faces[f];
        for (uint32_t k = 0; k < 3; k++) {
            // A dropped face names no vertex: the routine passes it over.
            faces[4 * f + k] = face.dropped ? uint16_t(0xFFFF) : uint16_t(face.c[k].p);
        }
        faces[4 * f + 3] = 0;
        smoothing[f] = face.smoothing;
    }
    T_OBJECT_MESH in = {};
    in.vertexcount = count;
    in.positions = mesh.positions.data();
    in.facecount = uint32_t(mesh.faces.size());
    in.faces = faces.data();
    in.smoothing = smoothing.data();
    in.smoothingunion = mesh.smoothingunion;
    std::vector<uint8_t> dropped(mesh.faces.size());
    CalcSmoothGroupNormals(mesh.name, &in, mesh.normals.data(), dropped.data());
    return true;
}

// ---- tables -------------------------------------------------------------------------------------

uint32_t VertexColour(const T_SCENE_LOAD *load, const Mesh &mesh, uint32_t p, const fvector &normal)
{
    // White unless the load is static and the mesh has colours. The caller puts the alpha in the
    // top byte.
    if (!(load->flags & LOADF_STATIC) || mesh.colours.empty()) {
        return 0xFFFFFF;
    }
    const uint32_t word = mesh.colours[p];
    const uint32_t r = (word >> 16) & 0xFF, g = (word >> 8) & 0xFF, b = word & 0xFF;
    if (GetShaderModel() != 0) {
        // The programs read the word's bytes in the other order.
        return b << 16 | g << 8 | r;
    }
    // Without programs the light is put into the colour here: full for a normal pointing up, none
    // for one that is level or points down. With normal.z = 0.5, a colour of (200, 100, 50)
    // becomes (100, 50, 25).
    const float shade = std::max(0.0f, normal.z);
    return uint32_t(float(r) * shade) << 16 | uint32_t(float(g) * shade) << 8 | uint32_t(float(b) * shade);
}

// The object that receives the tables and their vertex records.
struct Target {
    // FillTarget must run before any table is built, because the vertex records point into this
    // object's vertices.
    t_object *object;
    std::vector<uint32_t> local;     // mesh position -> object vertex, kNone unused
    uint32_t block;                  // kNone: the whole object
};

t_vt *NewTable(const T_SCENE_LOAD *load, const Mesh &mesh, Target &target, T_MATERIAL *material, uint32_t layer,
               const std::vector<uint32_t> &faces, bool lines)
{
    T_MATERIAL *m = material != nullptr ? material : &DefaultMaterial;
    uint32_t mode = load->format | m->mode;
    if (lines) {
        // The kind bits from the format and the material are cleared first, so that they cannot
        // mix with those of a line.
        mode = (mode & ~uint32_t(VTM_KIND)) | 0x120000;
    } else {
        mode |= VTM_INDEXED | VTM_TRIANGLES;
        // Triangles of a collision mesh carry their owners: they go into the octree. A line
        // entry has no room for them.
        if (target.object->collisionkind == COLLISION_KIND_MESH) {
            mode |= VTM_FACE_OWNERS;
        }
    }
    if (!mesh.uvs.empty() && (mode & VTM_TEXCOORDS) == 0) {
        mode |= 0x10;
    }
    // The table's vertices: distinct (position, coordinate) pairs in order of first use.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> index;
    std::vector<Corner> vertices;
    std::vector<uint32_t> corners;
    // Gives the table index of a pair and adds the pair when it is new. Corners (4,4) (5,5) (6,6)
    // and then (5,5) (4,7) (6,6) give the indices 0 1 2 1 3 2: position 4 with another coordinate
    // becomes a vertex of its own.
    const auto use = [&](const Corner &c) {
        auto [at, made] = index.try_emplace({c.p, c.t}, uint32_t(vertices.size()));
        if (made) {
            vertices.push_back(c);
        }
        return at->second;
    };
    // One index can serve as position and coordinate here because Weld leaves a mesh without faces
    // alone.
    if (lines) {
        for (uint32_t p = 0; p < mesh.positions.size(); p++) {
            use({p, p});
        }
    } else {
        for (uint32_t f : faces) {
            for (const Corner &c : mesh.faces[f].c) {
                corners.push_back(use(c));
            }
        }
    }
    T_VT_INIT init = {};
    init.mode = mode;
    init.owns = VTO_VERTEX_DATA | VTO_DEVICE_VERTICES | VTO_FACES;
    init.vertexcount = uint32_t(vertices.size());
    // A line through n points has n - 1 segments; the test for no points keeps 0 - 1 from
    // wrapping. For triangles, BuildGroupTables keeps the count within MESH_TABLE_LIMIT.
    init.facecount = uint16_t(lines ? (vertices.empty() ? 0 : vertices.size() - 1) : faces.size());
    init.material = material == &DefaultMaterial ? nullptr : material;
    t_vt *table = NewVertexTable(load->scene, target.object, &init);
    if (table == nullptr) {
        return nullptr;
    }
    // A load that builds the collision database keeps the tables in their materials'
    // priority order, higher first.
    if ((load->flags & LOADF_COLLISION_DB) && target.object->vtlist != nullptr) {
        // The node is taken out before its priority changes, because AddQueue uses the priority to
        // find its new place.
        SubNode(&table->node);
        table->node.pri = m->resource.node.pri;
        AddQueue(target.object->vtlist, &table->node);
    }
    const uint32_t sets = GetModeTexCoordSets(table->mode);
    const uint32_t count = uint32_t(mesh.positions.size());
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        const Corner &c = vertices[i];
        T_FACE_CORNER *record = GetVertexRecord(table, i);
        // A pointer into the object's vertex array, found through the mesh position. The position
        // must have been taken by FillTarget, otherwise local holds kNone.
        record->vertex = &target.object->vertices[target.local[c.p]];
        // The layer picks the normal for this smoothing bit: layer 2 of a mesh with 100 positions
        // has the normal of position 7 at 207.
        record->normal = mesh.layers != 0 ? mesh.normals[size_t(layer) * count + c.p] : fvector{0.0f, 0.0f, 1.0f};
        record->colour = uint32_t(m->alpha) << 24 | VertexColour(load, mesh, c.p, record->normal);
        const float u = mesh.uvs.empty() ? 0.0f : mesh.uvs[2 * size_t(c.t)];
        const float v = mesh.uvs.empty() ? 0.0f : mesh.uvs[2 * size_t(c.t) + 1];
        if (sets >= 1) {
            record->u = u;
            record->v = v;
        }
        // There is one coordinate per corner in the input, so both sets start with the same
        // values.
        if (sets == 2) {
            record->u2 = u;
            record->v2 = v;
        }
        // The colour is written to the device vertex directly; the coordinates follow through
        // CopyVertexTableUVs once all records are filled.
        if (table->devicevertices != nullptr) {
            std::memcpy(GetDeviceVertex(table, i) + offsetof(T_CLIP_VERTEX, colour), &record->colour, 4);
        }
    }
    CopyVertexTableUVs(table);
    for (uint32_t i = 0; i < table->facecount; i++) {
        T_VT_FACE *entry = GetVertexTableFace(table, i);
        for (uint32_t k = 0; k < (lines ? 2u : 3u); k++) {
            // Line entry i joins the vertices i and i + 1; a triangle takes its three entries from
            // the corner list.
            entry->corner[k] = GetDeviceVertex(table, lines ? i + k : corners[3 * i + k]);
        }
        if (table->mode & VTM_FACE_OWNERS) {
            entry->material = table->material;
            entry->object = target.object;
        }
    }
    // These two steps come last, when the records, coordinates and face entries they work from are
    // complete.
    LinkDeviceVertices(table);
    BuildVertexTableBuffers(table);
    // One such table is enough to flag the whole object.
    if ((m->mode & VTM_TRANSLUCENCY) != 0 || m->alpha < 255) {
        target.object->flags |= 0x80;
    }
    return table;
}

bool CornerUsed(const Face &face, uint32_t k)
{
    // A set bit in the face's flag word keeps that corner out. BuildGroupTables wants all three
    // corners, so a single set bit leaves the whole face out of the tables.
    return !(face.flags & MESH_SKIP_CORNER[k]);
}

// Faces of one group and bit for the target, cut into tables that 16-bit indices can hold.
void BuildGroupTables(const T_SCENE_LOAD *load, const Mesh &mesh, Target &target, const Group &group,
                      uint32_t bit, uint32_t layer, bool *any)
{
    std::vector<uint32_t> faces;
    // Holds the same pairs that NewTable will index, so its size tells the table's vertex count in
    // advance.
    std::map<std::pair<uint32_t, uint32_t>, uint8_t> seen;
    uint32_t tables = 0;
    // Builds a table from the faces gathered so far and starts afresh. The any flag reports that
    // faces were found, even when the table could not be created.
    const auto flush = [&]() {
        if (!faces.empty()) {
            t_vt *table = NewTable(load, mesh, target, group.material, layer, faces, false);
            // The owner's first word keeps the table's smoothing group (the inspector shows it).
            if (table != nullptr) {
                table->values[0] = bit;
            }
            tables += table != nullptr;
            *any = true;
        }
        faces.clear();
        seen.clear();
    };
    for (uint32_t f : group.faces) {
        const Face &face = mesh.faces[f];
        // A face with several smoothing bits passes once for each of them and so goes into several
        // tables, each with the normals of its own layer.
        if (face.dropped || !(face.smoothing & bit) || face.block != target.block) {
            continue;
        }
        if (!CornerUsed(face, 0) || !CornerUsed(face, 1) || !CornerUsed(face, 2)) {
            continue;
        }
        // Counted before the pairs are added, so the cut falls in front of a face that would not
        // fit and no face is divided. After a cut that face's corners all count as new in the next
        // table.
        uint32_t fresh = 0;
        for (const Corner &c : face.c) {
            fresh += seen.count({c.p, c.t}) == 0;
        }
        if (seen.size() + fresh > MESH_TABLE_LIMIT || faces.size() + 1 > MESH_TABLE_LIMIT) {
            flush();
        }
        for (const Corner &c : face.c) {
            seen[{c.p, c.t}] = 1;
        }
        faces.push_back(f);
    }
    // Builds the faces left since the last cut; with none left it does nothing.
    flush();
    if (tables > 1) {
        myprintf(2, "BuildLoadedMesh: %s cut into %u tables", mesh.name, tables);
    }
}

void ReportEmpty(const char *name)
{
    AssertMessage("3DS", 1617, "empty", "Object is empty");
    myprintf(0, "Object %s is empty ! please remove it from max scene", name);
    PlayBeep(2);
}

// The target's vertex records from the mesh positions that its faces use.
bool FillTarget(const Mesh &mesh, Target &target)
{
    target.local.assign(mesh.positions.size(), kNone);
    std::vector<fvector> points;
    const auto take = [&](uint32_t p) {
        if (target.local[p] == kNone) {
            target.local[p] = uint32_t(points.size());
            points.push_back(mesh.positions[p]);
        }
    };
    // The whole object takes all positions in order, so its local index equals the mesh index. A
    // block takes only what its faces use, and a position on a border between blocks is copied
    // into each of them.
    if (target.block == kNone) {
        for (uint32_t p = 0; p < mesh.positions.size(); p++) {
            take(p);
        }
    } else {
        for (const Face &face : mesh.faces) {
            // Dropped faces keep kNone as block and so match no numbered one.
            if (face.block == target.block) {
                for (const Corner &c : face.c) {
                    take(c.p);
                }
            }
        }
    }
    // A target without points counts as filled; only a failed append stops the tables.
    return points.empty() || AppendObjectVertices(target.object, points.data(), uint32_t(points.size())) >= 0;
}

void BuildTargetTables(T_SCENE_LOAD *load, const Mesh &mesh, Target &target)
{
    t_object *object = target.object;
    object->number = ++load->objectcount;
    if (!FillTarget(mesh, target)) {
        return;
    }
    const bool empty = mesh.positions.empty() && mesh.uvs.empty();
    // Points without faces give a single table, in the first group's material and with normal
    // layer 0.
    if (!mesh.hasfaces && !mesh.positions.empty()) {
        NewTable(load, mesh, target, mesh.groups.front().material, 0, {}, true);
    } else {
        for (const Group &group : mesh.groups) {
            uint32_t layer = 0;
            // The layer advances only on bits present in the union, in step with the layers
            // CalcNormals made. Counting every bit would pick the wrong normals.
            for (uint32_t b = 0; b < 32; b++) {
                const uint32_t bit = 1u << b;
                if (!(mesh.smoothingunion & bit)) {
                    continue;
                }
                bool any = false;
                BuildGroupTables(load, mesh, target, group, bit, layer++, &any);
                // Reported only when the input held neither points nor coordinates; a group that
                // merely has no face for this bit passes silently.
                if (!any && empty) {
                    ReportEmpty(mesh.name);
                }
            }
        }
    }
    object->flags = (object->flags & ~uint32_t(OBJF_CULL_KIND)) | (object->vertexcount <= 16 ? 0x4u : 0x8u);
    T_DOBJECT_INFO info = {};
    // The count is read back after the tables are built, so it reflects what the object really
    // holds.
    GetObjectInfo(object, &info, 0);
    object->facecount = info.triangles;
    SetObjectDefaultFunctions(object);
}

// ---- blocks ---------------------------------------------------------------------------------------

bool ShouldSplit(const T_SCENE_LOAD *load, const t_object *object, const Mesh &mesh, T_BLOCK_GRID *grid)
{
    // The grid is filled in whatever the answer is; BuildBlocks takes its origin from it.
    InitBlockGrid(grid, &load->boundsmin, &load->boundsmax, MESH_BLOCK_SIZE);
    return (load->flags & LOADF_BLOCKS) && !mesh.faces.empty() && !(object->flags & OBJF_LOD_DUMMY) &&
           grid->total > 1;
}

// The block index along one axis; a point off every block counts in the first.
int32_t BlockOf(float value, float origin)
{
    const float cell = std::floor((value - origin) / MESH_BLOCK_SIZE);
    // The range is tested before the cast, since converting a float that does not fit an int is
    // undefined. NaN fails both comparisons and gives 0, as does a point below the origin; 2.5
    // blocks above it gives 2.
    return cell >= 0.0f && cell < 1e6f ? int32_t(cell) : 0;
}

// Each face goes to the first block, x outermost, then y, then z, that holds one of its
// corners; blocks are numbered from 1 in that order.
uint32_t PlaceFaces(Mesh &mesh, const T_BLOCK_GRID &grid, std::vector<std::array<int32_t, 3>> &blocks)
{
    std::map<std::array<int32_t, 3>, uint32_t> order;
    std::vector<std::array<int32_t, 3>> keys(mesh.faces.size());
    for (size_t f = 0; f < mesh.faces.size(); f++) {
        Face &face = mesh.faces[f];
        if (face.dropped) {
            continue;
        }
        std::array<int32_t, 3> best = {INT32_MAX, INT32_MAX, INT32_MAX};
        for (const Corner &c : face.c) {
            const fvector &p = mesh.positions[c.p];
            const std::array<int32_t, 3> key = {BlockOf(p.x, grid.origin.x), BlockOf(p.y, grid.origin.y),
                                                BlockOf(p.z, grid.origin.z)};
            // Arrays compare entry by entry, x first. Corners in (1,0,0), (0,2,0) and (0,1,5) put
            // the face in (0,1,5).
            best = std::min(best, key);
        }
        keys[f] = best;
        order.emplace(best, 0);
    }
    uint32_t number = 0;
    // The map is sorted by key, which gives the order of the blocks. Numbers in the code start at
    // 0; the name of the block adds 1. Only blocks that received a face appear here.
    for (auto &[key, n] : order) {
        n = number++;
        blocks.push_back(key);
    }
    // A second pass is needed because the numbers are known only after every face has given its
    // key.
    for (size_t f = 0; f < mesh.faces.size(); f++) {
        if (!mesh.faces[f].dropped) {
            mesh.faces[f].block = order[keys[f]];
        }
    }
    return number;
}

void BuildBlocks(T_SCENE_LOAD *load, t_object *whole, Mesh &mesh, const T_BLOCK_GRID &grid)
{
    // Each block that holds faces becomes an object of its own below the scene's root. The faces
    // must be placed first, as the targets pick theirs by block number.
    std::vector<std::array<int32_t, 3>> blocks;
    const uint32_t count = PlaceFaces(mesh, grid, blocks);
    const char *name = whole->resource.resource.node.name != nullptr ? whole->resource.resource.node.name : "";
    for (uint32_t b = 0; b < count; b++) {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        init.flags = ((load->flags & LOADF_STATIC) ? 0x58u : 0x18u) | (whole->flags & OBJF_HIDDEN);
        // The block's matrix puts it at the centre of its cell: index 2 lies 2.5 block sizes from
        // the grid's origin.
        init.matrix.m[12] = grid.origin.x + (float(blocks[b][0]) + 0.5f) * MESH_BLOCK_SIZE;
        init.matrix.m[13] = grid.origin.y + (float(blocks[b][1]) + 0.5f) * MESH_BLOCK_SIZE;
        init.matrix.m[14] = grid.origin.z + (float(blocks[b][2]) + 0.5f) * MESH_BLOCK_SIZE;
        char blockname[LOAD_NAME_SIZE + 16];
        // The number has at least two digits: block 1 of \"Wall\" is \"Wall01\" and block 100 is
        // \"Wall100\".
        std::snprintf(blockname, sizeof(blockname), "%s%02lu", name, (unsigned long)(b + 1));
        t_object *object = CreateChildObject(&load->scene->root, blockname, &init);
        // Only this block's faces are lost; the others are still built.
        if (object == nullptr) {
            myprintf(0, "BuildLoadedMesh: Could not create the block %s", blockname);
            continue;
        }
        // The resource layer would take a dot in the name for an extension.
        SetResourceName(&object->resource.resource, blockname);
        // Set before the tables are built, because NewTable reads it to decide whether faces carry
        // their owners.
        object->collisionkind = whole->collisionkind;
        Target target = {object, {}, b};
        BuildTargetTables(load, mesh, target);
    }
}

}  // namespace

// ---- welding ------------------------------------------------------------------------------

void WeldCellVertices(const fvector *positions, const float *texcoords, const T_WELD_CELL *a,
                      const T_WELD_CELL *b, const uint16_t *marks, uint32_t *positionRemap,
                      uint32_t *texcoordRemap, float tolerance, uint32_t *positionsLeft, uint32_t *texcoordsLeft)
{
    // Weld passes two separate records even for a cell and itself, so the vertex array tells them
    // apart, not the record's address. Within one cell the inner loop starts after i and meets
    // each pair once.
    const bool same = a == b || a->vertices == b->vertices;
    for (uint32_t ia = 0; ia < a->count; ia++) {
        const uint32_t i = a->vertices[ia];
        // Point i joins its position to the first near point only. The search goes on past that
        // one until a coordinate matches too, and then stops.
        bool placed = false;
        for (uint32_t jb = same ? ia + 1 : 0; jb < b->count; jb++) {
            const uint32_t j = b->vertices[jb];
            if (i == j || Distance2(positions[i], positions[j]) > tolerance) {
                continue;
            }
            bool ends = false;
            // Coordinates are compared only for points that lie close together, and only when
            // neither is marked as not to be shared.
            if (texcoords != nullptr && marks[i] <= 0xFFFE && marks[j] <= 0xFFFE) {
                const float du = texcoords[2 * size_t(i)] - texcoords[2 * size_t(j)];
                const float dv = texcoords[2 * size_t(i) + 1] - texcoords[2 * size_t(j) + 1];
                // Strictly less, unlike the test for positions: with a tolerance of 0, coinciding
                // points are welded but their coordinates stay apart.
                if (du * du + dv * dv < tolerance) {
                    const uint32_t ri = Root(texcoordRemap, i), rj = Root(texcoordRemap, j);
                    if (ri != rj) {
                        texcoordRemap[ri] = rj;
                        (*texcoordsLeft)--;
                    }
                    ends = true;
                }
            }
            if (!placed) {
                placed = true;
                const uint32_t ri = Root(positionRemap, i), rj = Root(positionRemap, j);
                // Sets that are already joined must not be counted again; neighbouring cells meet
                // twice, once from each side.
                if (ri != rj) {
                    positionRemap[ri] = rj;
                    (*positionsLeft)--;
                }
            }
            if (ends) {
                break;
            }
        }
    }
}

uint8_t CanShareTexCoords(const T_MAT_GROUP *a, const T_MAT_GROUP *b)
{
    // The same material always shares. Two different first maps never do; when either is missing,
    // only the transforms decide.
    if (a->material == b->material) {
        return 1;
    }
    const T_TEXTURE *ta = a->material != nullptr ? a->material->maps[0] : nullptr;
    const T_TEXTURE *tb = b->material != nullptr ? b->material->maps[0] : nullptr;
    if (ta != nullptr && tb != nullptr && ta != tb) {
        return 0;
    }
    return TransformOf(a->material) == TransformOf(b->material) ? 1 : 0;
}

// ---- the builder ------------------------------------------------------------------------

void BuildLoadedMesh()
{
    // Turns the raw arrays of the current load into tables on its object, or on block objects that
    // replace it. The input is copied into a Mesh, its coordinates are transformed and split into
    // bands, points are welded if asked, normals are calculated and the tables built. The raw
    // arrays are released on every path that has a load.
    T_SCENE_LOAD *load = _SceneLoad;
    // The type is checked before the cast, since the load's current resource need not be a 3D
    // object.
    t_object *object = load != nullptr && load->object != nullptr && load->object->node.type == RT_3D_OBJECTS
                           ? reinterpret_cast<t_object *>(load->object)
                           : nullptr;
    if (object == nullptr || load->scene == nullptr) {
        if (load != nullptr) {
            FreeLoadedMesh(load);
        }
        return;
    }
    Mesh mesh;
    mesh.name = object->resource.resource.node.name != nullptr ? object->resource.resource.node.name : "";
    TakeInput(load, mesh);
    T_BLOCK_GRID grid;
    const bool split = ShouldSplit(load, object, mesh, &grid);
    // The order matters: bands are measured on transformed coordinates, welding must see the
    // vertices that the split added, and normals are indexed by welded positions.
    ApplyTextureTransform(mesh);
    SplitTextureBands(mesh);
    if (load->flags & LOADF_WELD) {
        Weld(mesh, _VisionBase.loadtolerance);
    }
    // The object itself stays in the scene, without tables, and is not split.
    if (!CalcNormals(mesh)) {
        myprintf(0, "BuildLoadedMesh: Object %s keeps no mesh: %u vertices are more than 65535", mesh.name,
                 unsigned(mesh.positions.size()));
        FreeLoadedMesh(load);
        return;
    }
    load->normallayers = mesh.layers;
    if (split) {
        BuildBlocks(load, object, mesh, grid);
    } else {
        Target target = {object, {}, kNone};
        BuildTargetTables(load, mesh, target);
    }
    if (load->filesize != 0 && load->progresshook != nullptr) {
        // The product is widened to 64 bits, since 50000000 * 100 no longer fits 32. A position
        // past the file size is shown as 100.
        const uint64_t percent = uint64_t(load->progress) * 100 / load->filesize;
        load->progresshook(load->progressdata, uint32_t(percent < 100 ? percent : 100));
    }
    FreeLoadedMesh(load);
    // The blocks have taken the object's place. The load's pointer is cleared before the removal
    // so that it does not refer to an object that is gone.
    if (split) {
        load->object = nullptr;
        RemoveResource(&object->resource.resource);
    }
}
