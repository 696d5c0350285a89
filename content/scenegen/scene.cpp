/*
 * Builds meshes piece by piece and writes a whole scene as a 3D Studio chunk tree. The mesh
 * helpers append to one Mesh: points and texture coordinates grow in step, and faces refer to
 * points and material groups by 16-bit index. WriteScene turns materials, meshes, lights and
 * cameras into the editor section, adds a keyframe section that holds the hierarchy, and passes
 * the tree to WriteChunkFile. A mesh's place in the scene's list is both its node number and what
 * its children's parent field holds, so the order must not change once parents are set.
 */
#include "content/scenegen/scene.h"

#include <cmath>
#include "content/scenegen/chunks.h"

namespace scenegen {

// Adds the point and its texture coordinates together, because MeshChunk writes the coordinates
// only while both lists have the same length. A mesh can hold at most 65535 points, since its
// count is stored in 16 bits.
uint16_t AddPoint(Mesh &mesh, const fvector &p, float u, float v)
{
    mesh.points.push_back(p);
    mesh.uvs.push_back({u, v});
    return uint16_t(mesh.points.size() - 1);
}

// Returns the existing index when the material already has a group, so repeated calls with one
// name are harmless and a mesh lists each material once.
uint16_t GroupIndex(Mesh &mesh, const std::string &material)
{
    for (size_t i = 0; i < mesh.groups.size(); i++) {
        if (mesh.groups[i] == material) {
            return uint16_t(i);
        }
    }
    mesh.groups.push_back(material);
    return uint16_t(mesh.groups.size() - 1);
}

// The corners go round the edge in order; both triangles share the diagonal a to c and keep the
// winding of the quad.
void AddQuad(Mesh &mesh, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t group)
{
    mesh.faces.push_back({a, b, c, group});
    mesh.faces.push_back({a, c, d, group});
}

Mesh BoxMesh(const std::string &name, const fvector &centre, const fvector &half, const std::string &material,
             bool inside)
{
    Mesh mesh;
    mesh.name = name;
    mesh.origin = centre;
    const uint16_t group = GroupIndex(mesh, material);
    // Four corners per face, so that each face keeps its own texture square.
    struct Side {
        fvector n, u, v;
    };
    // In each row u cross v gives n, which makes the corner order below run counter-clockwise seen
    // from outside. A changed row has to keep this, or its side faces the wrong way.
    const Side sides[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    };
    for (const Side &s : sides) {
        // The normal fixes one coordinate and a and b, each -1 or 1, choose the ends of the other
        // two. With centre.x 2 and half.x 0.5, all four corners of the +x side get x = 2.5.
        auto corner = [&](float a, float b) {
            return fvector{centre.x + half.x * (s.n.x + a * s.u.x + b * s.v.x),
                           centre.y + half.y * (s.n.y + a * s.u.y + b * s.v.y),
                           centre.z + half.z * (s.n.z + a * s.u.z + b * s.v.z)};
        };
        const uint16_t p0 = AddPoint(mesh, corner(-1, -1), 0, 1);
        const uint16_t p1 = AddPoint(mesh, corner(1, -1), 1, 1);
        const uint16_t p2 = AddPoint(mesh, corner(1, 1), 1, 0);
        const uint16_t p3 = AddPoint(mesh, corner(-1, 1), 0, 0);
        // Taking the corners in reverse turns the faces inwards, for a box that is seen from
        // within.
        if (inside) {
            AddQuad(mesh, p0, p3, p2, p1, group);
        } else {
            AddQuad(mesh, p0, p1, p2, p3, group);
        }
    }
    return mesh;
}

// Lays a ribbon between two edge lines, pairing their points by index; surplus points of the
// longer line are ignored. The texture runs 0 to 1 across and by distance along, so vscale is the
// length of one repeat and must not be zero.
void AddStrip(Mesh &mesh, const std::vector<fvector> &left, const std::vector<fvector> &right,
              const std::string &material, float vscale)
{
    const uint16_t group = GroupIndex(mesh, material);
    float along = 0.0f;
    uint16_t previous[2] = {0, 0};
    for (size_t i = 0; i < left.size() && i < right.size(); i++) {
        if (i > 0) {
            // The distance is measured between the midpoints of successive pairs, so both edges
            // get the same value even in a bend. Midpoints 5 apart with a vscale of 10 advance the
            // texture by 0.5.
            fvector step = FVectorSub(FVectorScale(FVectorAdd(left[i], right[i]), 0.5f),
                                      FVectorScale(FVectorAdd(left[i - 1], right[i - 1]), 0.5f));
            along += FVectorNorm(&step) / vscale;
        }
        const uint16_t l = AddPoint(mesh, left[i], 0.0f, along);
        const uint16_t r = AddPoint(mesh, right[i], 1.0f, along);
        if (i > 0) {
            // Seen from above with the strip running forwards: right, next right, next left, left.
            AddQuad(mesh, previous[1], r, l, previous[0], group);
        }
        previous[0] = l;
        previous[1] = r;
    }
}

// Sets the frame only and leaves the points alone. The car's y axis points backwards and its z
// axis straight up, so a slope in forward is dropped; forward must have a horizontal part, or the
// cross product is zero. A forward of (0, 1, 0) gives x = (-1, 0, 0) and y = (0, -1, 0).
void SetCarFrame(Mesh &mesh, const fvector &origin, const fvector &forward)
{
    fvector y = FVectorScale(forward, -1.0f);
    FVectorNormal(&y, &y);
    const fvector z = {0, 0, 1};
    fvector x = FVectorCrossed(y, z);
    FVectorNormal(&x, &x);
    mesh.axes[0] = x;
    // Made again from z and x, so that the three axes are square to each other even when forward
    // was not level.
    mesh.axes[1] = FVectorCrossed(z, x);
    mesh.axes[2] = z;
    mesh.origin = origin;
}

namespace {

// Own chunks: a material drawn times a light map, and the editors' background.
constexpr uint16_t kLightMappedChunk = 0xE200, kBackgroundChunk = 0xE100;

Chunk MaterialChunk(const Material &m)
{
    Chunk c = {0xAFFF, {}, {}};
    c.children.push_back(NameChunk(0xA000, m.name));
    c.children.push_back(ColourChunk(0xA010, m.ambient));
    c.children.push_back(ColourChunk(0xA020, m.diffuse));
    c.children.push_back(ColourChunk(0xA030, m.specular));
    c.children.push_back(PercentChunk(0xA040, 10));
    c.children.push_back(PercentChunk(0xA050, m.transparency));
    std::vector<uint8_t> shading;
    Put16(shading, 3);
    c.children.push_back({0xA100, shading, {}});
    // Two-sidedness is told by the presence of an empty chunk, and so is the light map flag below;
    // a material without the property has no such chunk.
    if (m.twosided) {
        c.children.push_back({0xA081, {}, {}});
    }
    if (!m.map.empty()) {
        std::vector<uint8_t> tiling;
        Put16(tiling, m.clampmap ? 0x11 : 0);   // decal, no tiling
        // Only the inner percentage chunk is taken from PercentChunk, because here it sits
        // directly under the map chunk without a wrapper of its own.
        c.children.push_back({0xA200, {}, {PercentChunk(0x0030, 100).children[0], NameChunk(0xA300, m.map),
                                           {0xA351, tiling, {}}}});
    }
    if (m.lightmapped) {
        c.children.push_back({kLightMappedChunk, {}, {}});
    }
    return c;
}

// The fixed values go into the chunk's own data in this order, and the map names follow as nested
// chunks. Each map has its own id, so an empty name can be left out without shifting the others.
Chunk BackgroundChunk(const Background &b)
{
    Chunk c = {kBackgroundChunk, {}, {}};
    Put32(c.data, b.skymode);
    Put32(c.data, b.groundmode);
    PutF(c.data, b.groundlevel);
    for (const auto &colour : b.colours) {
        for (const float v : colour) {
            PutF(c.data, v);
        }
    }
    const std::pair<uint16_t, const std::string *> maps[] = {{0xE110, &b.sky}, {0xE120, &b.ground}, {0xE130, &b.planet}};
    for (const auto &[id, name] : maps) {
        if (!name->empty()) {
            c.children.push_back(NameChunk(id, *name));
        }
    }
    return c;
}

// Builds the named object with its points, texture coordinates, frame and faces. The points are
// written as they stand in the mesh, not relative to its origin; the matrix chunk carries the axes
// and then the origin.
Chunk MeshChunk(const Mesh &mesh)
{
    Chunk tri = {0x4100, {}, {}};
    std::vector<uint8_t> points;
    Put16(points, uint16_t(mesh.points.size()));
    for (const fvector &p : mesh.points) {
        PutF(points, p.x);
        PutF(points, p.y);
        PutF(points, p.z);
    }
    tri.children.push_back({0x4110, points, {}});
    if (!mesh.faces.empty() && mesh.uvs.size() == mesh.points.size()) {
        std::vector<uint8_t> uvs;
        Put16(uvs, uint16_t(mesh.uvs.size()));
        for (const auto &uv : mesh.uvs) {
            PutF(uvs, uv[0]);
            PutF(uvs, uv[1]);
        }
        tri.children.push_back({0x4140, uvs, {}});
    }
    std::vector<uint8_t> matrix;
    for (const fvector &axis : mesh.axes) {
        PutF(matrix, axis.x);
        PutF(matrix, axis.y);
        PutF(matrix, axis.z);
    }
    PutF(matrix, mesh.origin.x);
    PutF(matrix, mesh.origin.y);
    PutF(matrix, mesh.origin.z);
    tri.children.push_back({0x4160, matrix, {}});
    if (!mesh.faces.empty()) {
        Chunk faces = {0x4120, {}, {}};
        Put16(faces.data, uint16_t(mesh.faces.size()));
        for (const Face &f : mesh.faces) {
            Put16(faces.data, f.a);
            Put16(faces.data, f.b);
            Put16(faces.data, f.c);
            Put16(faces.data, 7);
        }
        // Each material gets a list of face numbers, gathered by a pass over all faces. If faces 0
        // to 11 have group 0 and 12 to 23 group 1, the second chunk holds its name, the count 12
        // and then 12 to 23.
        for (size_t g = 0; g < mesh.groups.size(); g++) {
            Chunk group = NameChunk(0x4130, mesh.groups[g]);
            std::vector<uint16_t> members;
            for (size_t f = 0; f < mesh.faces.size(); f++) {
                if (mesh.faces[f].group == g) {
                    members.push_back(uint16_t(f));
                }
            }
            Put16(group.data, uint16_t(members.size()));
            for (const uint16_t f : members) {
                Put16(group.data, f);
            }
            faces.children.push_back(group);
        }
        std::vector<uint8_t> smoothing;
        // There is no count in this chunk, so it needs exactly one entry per face; equal values
        // put the whole mesh in one smoothing group.
        for (size_t f = 0; f < mesh.faces.size(); f++) {
            Put32(smoothing, 1);
        }
        faces.children.push_back({0x4150, smoothing, {}});
        tri.children.push_back(faces);
    }
    Chunk named = NameChunk(0x4000, mesh.name);
    if (!mesh.props.empty()) {
        std::vector<uint8_t> text;
        // The text is stored with its length in front and no terminating zero, which limits it to
        // 65535 bytes.
        Put16(text, uint16_t(mesh.props.size()));
        text.insert(text.end(), mesh.props.begin(), mesh.props.end());
        named.children.push_back({0xE000, text, {}});
    }
    named.children.push_back(tri);
    return named;
}

// The angle and axis of the rotation whose matrix rows are the mesh's axes.
void AxisAngle(const Mesh &mesh, float *angle, fvector *axis)
{
    // The axes must be unit vectors, square to each other. The trace is then 1 + 2 cos(angle), and
    // the clamp keeps rounding from pushing the argument of acos outside -1 to 1, where it would
    // give NaN.
    const fvector *r = mesh.axes;
    // Row vectors: the matrix maps local x to r[0]; its transpose is the column form.
    const float trace = r[0].x + r[1].y + r[2].z;
    *angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, (trace - 1.0f) * 0.5f)));
    // The differences across the diagonal point along the axis with length 2 sin(angle). For rows
    // (0, 1, 0), (-1, 0, 0), (0, 0, 1) the trace is 1, the angle a quarter turn and this vector
    // (0, 0, 2).
    fvector a = {r[1].z - r[2].y, r[2].x - r[0].z, r[0].y - r[1].x};
    if (FVectorNorm(&a) < 1e-6f) {
        *axis = {0, 0, 1};
        // The vector vanishes both at no turn and at a half turn, and the angle tells them apart.
        // With no turn the z axis stays, as the axis then makes no difference.
        if (*angle > 1.0f) {
            // A half turn: the axis is the column with the largest diagonal.
            const float xx = r[0].x, yy = r[1].y, zz = r[2].z;
            if (xx >= yy && xx >= zz) {
                *axis = {1, 0, 0};
            } else if (yy >= zz) {
                *axis = {0, 1, 0};
            }
        }
        return;
    }
    FVectorNormal(&a, axis);
}

Chunk NodeChunk(const Scene &scene, size_t index)
{
    const Mesh &mesh = scene.meshes[index];
    Chunk node = {0xB002, {}, {}};
    std::vector<uint8_t> id;
    Put16(id, uint16_t(index));
    node.children.push_back({0xB030, id, {}});
    Chunk header = NameChunk(0xB010, mesh.name);
    Put16(header.data, 0);
    Put16(header.data, 0);
    // The parent is named by its node number, which is its mesh index; 0xFFFF marks a root.
    Put16(header.data, mesh.parent < 0 ? 0xFFFF : uint16_t(mesh.parent));
    node.children.push_back(header);
    node.children.push_back({0xB013, Floats({0, 0, 0}), {}});
    // Tracks relative to the parent's frame, as the format keeps them.
    fvector position = mesh.origin;
    // A mesh at (5, 2, 0) with its parent at (4, 0, 0) gets the key (1, 2, 0). The parent must be
    // a valid index into the scene's meshes.
    if (mesh.parent >= 0) {
        position = FVectorSub(position, scene.meshes[size_t(mesh.parent)].origin);
    }
    node.children.push_back(PositionTrack(position));
    float angle = 0.0f;
    fvector axis = {0, 0, 1};
    AxisAngle(mesh, &angle, &axis);
    // The format's keys turn the other way round the axis.
    node.children.push_back(RotationTrack(-angle, axis));
    return node;
}

}  // namespace

bool WriteScene(const std::string &path, const Scene &scene)
{
    Chunk edit = {0x3D3D, {}, {}};
    std::vector<uint8_t> version;
    Put32(version, 3);
    edit.children.push_back({0x3D3E, version, {}});
    for (const Material &m : scene.materials) {
        edit.children.push_back(MaterialChunk(m));
    }
    edit.children.push_back({0x0100, Floats({1.0f}), {}});
    for (const Mesh &mesh : scene.meshes) {
        edit.children.push_back(MeshChunk(mesh));
    }
    for (const Light &light : scene.lights) {
        Chunk named = NameChunk(0x4000, light.name);
        named.children.push_back({0x4600, Floats({light.position.x, light.position.y, light.position.z}),
                                  {{0x0010, Floats({light.colour.x, light.colour.y, light.colour.z}), {}}}});
        edit.children.push_back(named);
    }
    for (const Camera &camera : scene.cameras) {
        Chunk named = NameChunk(0x4000, camera.name);
        named.children.push_back({0x4700,
                                  Floats({camera.position.x, camera.position.y, camera.position.z, camera.target.x,
                                          camera.target.y, camera.target.z, 0.0f, camera.lens}),
                                  {}});
        edit.children.push_back(named);
    }
    if (scene.hasbackground) {
        edit.children.push_back(BackgroundChunk(scene.background));
    }
    Chunk keyframes = {0xB000, {}, {}};
    // Goes through the meshes in list order, so that node numbers and parent values agree.
    for (size_t i = 0; i < scene.meshes.size(); i++) {
        keyframes.children.push_back(NodeChunk(scene, i));
    }
    // Cameras and lights get plain nodes, so that a reader that builds its hierarchy from
    // the nodes finds them; they carry no tracks.
    uint16_t id = uint16_t(scene.meshes.size());
    // Numbers continue after the meshes and rise with each call: with 12 meshes the first camera
    // is node 12, and the lights follow the cameras. These nodes are all roots.
    auto plain = [&](uint16_t tag, const std::string &name) {
        Chunk node = {tag, {}, {}};
        std::vector<uint8_t> number;
        Put16(number, id++);
        node.children.push_back({0xB030, number, {}});
        Chunk header = NameChunk(0xB010, name);
        Put16(header.data, 0);
        Put16(header.data, 0);
        Put16(header.data, 0xFFFF);
        node.children.push_back(header);
        keyframes.children.push_back(node);
    };
    for (const Camera &camera : scene.cameras) {
        plain(0xB003, camera.name);
    }
    for (const Light &light : scene.lights) {
        plain(0xB005, light.name);
    }
    std::vector<uint8_t> fileversion;
    Put32(fileversion, 3);
    // Both sections are copied into the tree here, so anything added to them has to be added
    // before this.
    const Chunk main = {0x4D4D, {}, {{0x0002, fileversion, {}}, edit, keyframes}};
    return WriteChunkFile(path, main);
}

}  // namespace scenegen
