// From a mesh to an object's vertex tables: smoothing-group normals, then one indexed
// triangle table per material group and smoothing bit over the vertices its faces use.
#include <bit>
#include <cmath>
#include <vector>
#include "exec/log.h"
#include "geodex/vector.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

constexpr uint16_t kNoIndex = 65535;         // a face left out by its writer
// Cannot clash with a real table vertex number: BuildObjectVertexTables refuses meshes of more
// than 65536 vertices, so the numbers end at 65535.
constexpr uint32_t kUnused = 0xFFFFFFFF;

// A face takes four 16-bit words: three corner indices, then the word whose bits PickFaces tests
// against MESH_SKIP_CORNER. Face 2 therefore starts at word 8.
const uint16_t *FaceAt(const T_OBJECT_MESH *mesh, uint32_t face)
{
    return mesh->faces + size_t(face) * 4;
}

// Without smoothing data every face is in bit 0, which agrees with the 1 that SmoothingUnion
// returns, so such a mesh gets a single layer of normals.
uint32_t SmoothingOf(const T_OBJECT_MESH *mesh, uint32_t face)
{
    return mesh->smoothing != nullptr ? mesh->smoothing[face] : 1;
}

// Each set bit stands for one layer of normals, in rising bit order. A face whose bits are all
// missing from this union gets neither normals nor a table.
uint32_t SmoothingUnion(const T_OBJECT_MESH *mesh)
{
    return mesh->smoothing != nullptr ? mesh->smoothingunion : 1;
}

// Faces that name no vertex, or one past the end, are left out of everything after.
void MarkBadFaces(const char *name, const T_OBJECT_MESH *mesh, uint8_t *dropped)
{
    for (uint32_t f = 0; f < mesh->facecount; f++) {
        const uint16_t *face = FaceAt(mesh, f);
        dropped[f] = 0;
        // The mark is tested before the range, so these faces are dropped without a log line. In a
        // mesh of 65536 vertices it also means that no face can name the last one.
        if (face[0] == kNoIndex || face[1] == kNoIndex || face[2] == kNoIndex) {
            dropped[f] = 1;
        } else if (face[0] >= mesh->vertexcount || face[1] >= mesh->vertexcount || face[2] >= mesh->vertexcount) {
            myprintf(1, "Problem in normals calculations for object %s", name);
            dropped[f] = 1;
        }
    }
}

// One layer: face normals of the group's faces summed on their vertices; the degenerate
// faces of the group.
uint32_t CalcLayer(const T_OBJECT_MESH *mesh, uint32_t bit, const uint8_t *dropped, fvector *layer,
                   std::vector<uint8_t> &used)
{
    uint32_t degenerate = 0;
    // The buffer is shared by successive layers, so the marks of the previous one must be cleared
    // here.
    used.assign(mesh->vertexcount, 0);
    for (uint32_t v = 0; v < mesh->vertexcount; v++) {
        layer[v] = {0.0f, 0.0f, 0.0f};
    }
    for (uint32_t f = 0; f < mesh->facecount; f++) {
        if (dropped[f] || !(SmoothingOf(mesh, f) & bit)) {
            continue;
        }
        const uint16_t *face = FaceAt(mesh, f);
        const fvector &a = mesh->positions[face[0]], &b = mesh->positions[face[1]], &c = mesh->positions[face[2]];
        fvector e1 = {b.x - a.x, b.y - a.y, b.z - a.z}, e2 = {c.x - a.x, c.y - a.y, c.z - a.z}, n;
        FVectorCross(&e1, &e2, &n);
        // Normals are brought to unit length before they are summed, so a large face weighs no
        // more than a small one. A degenerate face is counted but not marked in dropped, so
        // PickFaces may still choose it.
        if (FVectorNormal(&n, &n) == 0.0f) {
            degenerate++;
            continue;
        }
        for (uint32_t k = 0; k < 3; k++) {
            fvector &sum = layer[face[k]];
            sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
            used[face[k]] = 1;
        }
    }
    for (uint32_t v = 0; v < mesh->vertexcount; v++) {
        // Vertices that no usable face of this layer touches keep the zero normal.
        if (used[v]) {
            FVectorNormal(&layer[v], &layer[v]);
        }
    }
    return degenerate;
}

void LogDegenerate(const char *name, const std::vector<uint32_t> &groups, const std::vector<uint32_t> &counts)
{
    uint32_t total = 0, concerned = 0, only = 0;
    // The total is summed over groups, so a degenerate face in two smoothing groups counts twice.
    // With groups {1, 2, 5} and counts {0, 3, 0}, a single line reports 3 triangles in group 2.
    for (size_t i = 0; i < counts.size(); i++) {
        total += counts[i];
        if (counts[i] != 0) {
            concerned++;
            only = groups[i];
        }
    }
    if (total == 0) {
        return;
    }
    if (concerned == 1) {
        myprintf(2, "--%lu Degenerated triangles in object %s, smooth group %lu", (unsigned long)total, name,
                 (unsigned long)only);
        return;
    }
    myprintf(2, "--%lu Degenerated triangles in object %s", (unsigned long)total, name);
    for (size_t i = 0; i < counts.size(); i++) {
        if (counts[i] != 0) {
            myprintf(2, "----in smooth group %lu", (unsigned long)groups[i]);
        }
    }
}

// What one table is made of: its faces and the mesh vertices they use, numbered compactly.
struct T_TABLE_PICK {
    std::vector<uint32_t> faces;
    std::vector<uint32_t> vertices;           // mesh vertex of each table vertex
    // The inverse of vertices: number[vertices[i]] is i for every table vertex.
    std::vector<uint32_t> number;             // table vertex of each mesh vertex, or kUnused
};

void PickFaces(const T_OBJECT_MESH *mesh, const T_MESH_GROUP &group, uint32_t bit, const uint8_t *dropped,
               T_TABLE_PICK &pick)
{
    pick.faces.clear();
    pick.vertices.clear();
    pick.number.assign(mesh->vertexcount, kUnused);
    std::vector<uint32_t> chosen;
    for (uint32_t i = 0; i < group.facecount; i++) {
        const uint32_t f = group.faces[i];
        // The range test must come first, since f indexes both the dropped flags and the smoothing
        // data.
        if (f >= mesh->facecount || dropped[f] || !(SmoothingOf(mesh, f) & bit)) {
            continue;
        }
        chosen.push_back(f);
        const uint16_t *face = FaceAt(mesh, f);
        for (uint32_t k = 0; k < 3; k++) {
            // A flagged corner does not bring its vertex in, though another face may. Faces (5, 9,
            // 2) and (9, 5, 4) without flags number the vertices 5, 9, 2, 4 as 0 to 3, and the
            // shared ones are stored once.
            if (!(face[3] & MESH_SKIP_CORNER[k]) && pick.number[face[k]] == kUnused) {
                pick.number[face[k]] = uint32_t(pick.vertices.size());
                pick.vertices.push_back(face[k]);
            }
        }
    }
    // A face keeps a place only when all its corners have a vertex of the table.
    for (uint32_t f : chosen) {
        const uint16_t *face = FaceAt(mesh, f);
        // This needs a second pass because a corner skipped by an early face may get its vertex
        // from a later one. Vertices brought in by a face that is then left out stay in the table.
        if (pick.number[face[0]] != kUnused && pick.number[face[1]] != kUnused && pick.number[face[2]] != kUnused) {
            pick.faces.push_back(f);
        }
    }
}

t_vt *MakeTable(t_scene *scene, t_object *object, const T_OBJECT_MESH *mesh, T_MATERIAL *material,
                const fvector *layer, uint32_t base, const T_TABLE_PICK &pick)
{
    // A null material borrows the default's mode, alpha and diffuse colour here, while the table
    // itself is still created with the null.
    T_MATERIAL *m = material != nullptr ? material : &DefaultMaterial;
    T_VT_INIT init = {};
    init.mode = m->mode | mesh->mode | VTM_INDEXED | VTM_TRIANGLES;
    init.owns = VTO_VERTEX_DATA | VTO_DEVICE_VERTICES | VTO_FACES;
    init.vertexcount = uint32_t(pick.vertices.size());
    // The caller turns away picks of more than 65535 faces, so the cast loses nothing.
    init.facecount = uint16_t(pick.faces.size());
    init.material = material;
    t_vt *table = NewVertexTable(scene, object, &init);
    if (table == nullptr) {
        return nullptr;
    }
    const bool lit = (table->mode & VTM_NORMALS) != 0;
    // Tables with normals start white and take only the alpha from the material; the others carry
    // the diffuse colour. Alpha 255 with diffuse 0x336699 gives 0xFFFFFFFF when lit and 0xFF336699
    // when not.
    const uint32_t colour = (uint32_t(m->alpha) << 24) | (lit ? 0xFFFFFFu : (m->diffuse & 0xFFFFFFu));
    const uint32_t sets = GetModeTexCoordSets(table->mode);
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        const uint32_t v = pick.vertices[i];
        T_FACE_CORNER *record = GetVertexRecord(table, i);
        // The record points into the object's own vertex array, so that array must not move while
        // the table refers to it.
        record->vertex = &object->vertices[base + v];
        record->normal = layer[v];
        record->colour = colour;
        if (sets >= 1) {
            record->u = mesh->uvs != nullptr ? mesh->uvs[2 * v] : 0.0f;
            record->v = mesh->uvs != nullptr ? mesh->uvs[2 * v + 1] : 0.0f;
        }
        if (sets == 2) {
            record->u2 = record->u;
            record->v2 = record->v;
        }
    }
    SetVertexTableColour(table, float((colour >> 16) & 0xFF), float((colour >> 8) & 0xFF), float(colour & 0xFF),
                         float(colour >> 24));
    CopyVertexTableUVs(table);
    for (uint32_t i = 0; i < table->facecount; i++) {
        const uint16_t *face = FaceAt(mesh, pick.faces[i]);
        T_VT_FACE *entry = GetVertexTableFace(table, i);
        for (uint32_t k = 0; k < 3; k++) {
            // Corners go through the compact numbering, not the mesh index. PickFaces kept only
            // faces whose three corners have a number, so kUnused cannot turn up here.
            entry->corner[k] = GetDeviceVertex(table, pick.number[face[k]]);
        }
        if (table->mode & VTM_FACE_OWNERS) {
            entry->material = table->material;
            entry->object = object;
        }
    }
    // Comes last, once the vertex records, colours and face entries are filled in.
    BuildVertexTableBuffers(table);
    return table;
}

}  // namespace

// The caller provides room in normals for one vector per vertex and set smoothing bit. A null
// dropped is replaced by a local array; otherwise it needs one byte per face and returns the faces
// left out. The result is the number of layers written.
uint32_t CalcSmoothGroupNormals(const char *name, const T_OBJECT_MESH *mesh, fvector *normals, uint8_t *dropped)
{
    std::vector<uint8_t> own;
    if (dropped == nullptr) {
        own.resize(mesh->facecount);
        dropped = own.data();
    }
    MarkBadFaces(name, mesh, dropped);
    std::vector<uint32_t> groups, counts;
    std::vector<uint8_t> used;
    const uint32_t bits = SmoothingUnion(mesh);
    uint32_t layer = 0;
    for (uint32_t b = 0; b < 32; b++) {
        if (bits & (1u << b)) {
            groups.push_back(b + 1);
            // Layers are packed by set bit, not by bit number: a union of 0b1010 writes bit 1 to
            // layer 0 and bit 3 to layer 1, logged as groups 2 and 4.
            counts.push_back(CalcLayer(mesh, 1u << b, dropped, normals + size_t(layer) * mesh->vertexcount, used));
            layer++;
        }
    }
    LogDegenerate(name, groups, counts);
    return layer;
}

bool BuildObjectVertexTables(t_scene *scene, t_object *object, const T_OBJECT_MESH *mesh)
{
    const char *name = object->resource.resource.node.name != nullptr ? object->resource.resource.node.name : "";
    if (mesh->vertexcount == 0 || mesh->positions == nullptr || mesh->vertexcount > 65536 ||
        (mesh->facecount != 0 && mesh->faces == nullptr)) {
        myprintf(0, "BuildObjectVertexTables: No usable mesh for object %s", name);
        return false;
    }
    // Without groups: one of the default material holding every face.
    std::vector<uint16_t> every;
    T_MESH_GROUP whole = {nullptr, mesh->facecount, nullptr};
    const T_MESH_GROUP *groups = mesh->groups;
    uint32_t groupcount = mesh->groupcount;
    if (groups == nullptr || groupcount == 0) {
        every.resize(mesh->facecount);
        for (uint32_t f = 0; f < mesh->facecount; f++) {
            every[f] = uint16_t(f);
        }
        whole.faces = every.data();
        groups = &whole;
        groupcount = 1;
    }
    // Must match the number of layers CalcSmoothGroupNormals writes, as it fills this buffer
    // without knowing its size.
    const uint32_t layers = uint32_t(std::popcount(SmoothingUnion(mesh)));
    std::vector<fvector> normals(size_t(layers) * mesh->vertexcount);
    std::vector<uint8_t> dropped(mesh->facecount);
    CalcSmoothGroupNormals(name, mesh, normals.data(), dropped.data());
    // The vertices are appended before any table is made, because the table records point at them;
    // mesh vertex v becomes object vertex base + v.
    const int32_t base = AppendObjectVertices(object, mesh->positions, mesh->vertexcount);
    if (base < 0) {
        return false;
    }
    T_TABLE_PICK pick;
    bool complete = true;
    for (uint32_t g = 0; g < groupcount; g++) {
        uint32_t layer = 0;
        for (uint32_t b = 0; b < 32; b++) {
            const uint32_t bit = 1u << b;
            if (!(SmoothingUnion(mesh) & bit)) {
                continue;
            }
            PickFaces(mesh, groups[g], bit, dropped.data(), pick);
            // The layer advances before the empty test below, so a bit for which this group has no
            // faces does not shift the normals of later bits.
            const fvector *normal = normals.data() + size_t(layer++) * mesh->vertexcount;
            if (pick.faces.empty()) {
                continue;
            }
            // An oversized pick is skipped but the remaining tables are still built, so a false
            // result can leave an object that is partly filled.
            if (pick.faces.size() > 0xFFFF) {
                myprintf(0, "BuildObjectVertexTables: Too many faces in object %s", name);
                complete = false;
                continue;
            }
            t_vt *table = MakeTable(scene, object, mesh, groups[g].material, normal, uint32_t(base), pick);
            // The owner's first word keeps the table's smoothing group (the inspector shows it).
            if (table != nullptr) {
                table->values[0] = bit;
            }
            complete = table != nullptr && complete;
        }
    }
    // Culling goes by the object's total vertex count: below 17 the value 4 selects
    // VisibleClipAll, otherwise 8 selects SphereVisibility.
    object->flags = (object->flags & ~OBJF_CULL_KIND) | (object->vertexcount < 17 ? 4u : 8u);
    // Must follow the flag change, since it derives the visibility function from those bits. It
    // also replaces any draw hooks set earlier.
    SetObjectDefaultFunctions(object);
    // Added rather than assigned, so several meshes can go into one object. Dropped faces are
    // included in the count.
    object->facecount += mesh->facecount;
    return complete;
}
