// The loaded mesh builder through the reader: texture bands, welding across materials,
// blocks, cull kinds by vertex count, short arrays, vertex colours, the 16-bit limit and
// the empty object.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include "platform/beep.h"
#include "read3ds_fixture.h"
#include "vision/programs.h"

namespace {

using namespace read3dstest;

// A 16-bit count followed by u, v pairs. The count is that of the list given, so a test can pass
// fewer pairs than the object has points.
std::vector<uint8_t> TexVerts(const std::vector<std::pair<float, float>> &uvs)
{
    std::vector<uint8_t> b;
    Put16(b, uint16_t(uvs.size()));
    for (const auto &[u, v] : uvs) {
        PutF(b, u);
        PutF(b, v);
    }
    return b;
}

// Laid out like the coordinates: a 16-bit count, then one 32-bit word for each vertex.
std::vector<uint8_t> Colours(const std::vector<uint32_t> &words)
{
    std::vector<uint8_t> b;
    Put16(b, uint16_t(words.size()));
    for (uint32_t w : words) {
        Put32(b, w);
    }
    return b;
}

Chunk Material(const std::string &name, float uscale)
{
    return {0xAFFF, {}, {{0xA000, Name(name), {}}, {0xA354, F32(uscale), {}}}};
}

class LoadedMeshTest : public ReadTest {
protected:
    // The tables of an object, in list order.
    static std::vector<t_vt *> Tables(t_object *object)
    {
        // The list is walked until the end marker, whose succ is null. The cast relies on the node
        // standing at the start of a table.
        std::vector<t_vt *> out;
        for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
            out.push_back(reinterpret_cast<t_vt *>(n));
        }
        return out;
    }
    static bool Logged(const std::string &text)
    {
        return std::find(exectest::gLog.begin(), exectest::gLog.end(), text) != exectest::gLog.end();
    }
};

TEST_F(LoadedMeshTest, FacesAcrossTextureBandsGetTheirOwnVertices)
{
    // The first face lies in bands 0, 1 and 0; the second wholly in band 1.
    Read(Main({Object("Banded", {{0x4110, Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}}), {}},
                                 {0x4120, Faces({{0, 1, 2}, {3, 4, 5}}), {}},
                                 {0x4140, TexVerts({{1.0f, 0.0f}, {32769.0f, 0.0f}, {2.0f, 0.0f},
                                                    {32769.0f, 0.0f}, {32770.0f, 0.0f}, {32771.0f, 0.0f}}), {}}})}));
    t_object *o = Find("Banded");
    ASSERT_NE(o, nullptr);
    // Six points and one copy for each corner of the split face make 9. The table counts only
    // corners in use, 2 x 3 = 6, as the split face no longer uses its original points.
    EXPECT_EQ(o->vertexcount, 9u) << "three vertices added for the split face";
    const std::vector<t_vt *> tables = Tables(o);
    ASSERT_EQ(tables.size(), 1u);
    t_vt *t = tables[0];
    ASSERT_EQ(t->vertexcount, 6u);
    std::vector<float> us;
    for (uint32_t i = 0; i < t->vertexcount; i++) {
        us.push_back(GetVertexRecord(t, i)->u);
    }
    // A band is 32768 wide. The first face moves down by that much, so 1, 32769 and 2 become
    // -32767, 1 and -32766, and their differences, which decide the mapping, stay the same.
    EXPECT_EQ(us, (std::vector<float>{-32767.0f, 1.0f, -32766.0f, 32769.0f, 32770.0f, 32771.0f}))
        << "the band-1 face keeps its coordinates; the other's are moved by one band";
}

TEST_F(LoadedMeshTest, WeldedVerticesShareAPositionButKeepTheirMaterialsCoordinates)
{
    // Two triangles over the same corner points, one per material; the second material
    // scales u by two.
    const std::vector<fvector> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Both triangles carry the same coordinates, so a difference in u between the two tables can
    // only come from the scale of the material.
    const auto uvs = TexVerts({{0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 1.0f}, {0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 1.0f}});
    // The welding distance is far smaller than the triangle's edges of length 1, so only the
    // coincident points join and no corner collapses into another.
    _VisionBase.loadtolerance = 0.001f;
    Read(Main({Material("Plain", 1.0f), Material("Wide", 2.0f),
               Object("Pair", {{0x4110, Points(points), {}},
                               {0x4120, Faces({{0, 1, 2}, {3, 4, 5}}), {{0x4130, Group("Plain", {0}), {}},
                                                                      {0x4130, Group("Wide", {1}), {}}}},
                               {0x4140, uvs, {}}})}),
         LOADF_WELD);
    t_object *o = Find("Pair");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->vertexcount, 3u) << "coincident points welded";
    const std::vector<t_vt *> tables = Tables(o);
    ASSERT_EQ(tables.size(), 2u) << "one table per material group without smoothing groups";
    for (uint32_t i = 0; i < 3; i++) {
        const T_FACE_CORNER *a = GetVertexRecord(tables[0], i), *b = GetVertexRecord(tables[1], i);
        // The position pointers are compared, not the values: after welding, both tables must
        // refer to the same object vertex.
        EXPECT_EQ(a->vertex, b->vertex) << "corner " << i << " shares its position";
        // The scale of two shows as a doubled distance from 0.5, the point about which the loaded
        // coordinates are compared.
        EXPECT_FLOAT_EQ(b->u - 0.5f, 2.0f * (a->u - 0.5f)) << "corner " << i << " keeps its own u";
    }
    EXPECT_STREQ(tables[0]->material->resource.node.name, "Plain");
    EXPECT_STREQ(tables[1]->material->resource.node.name, "Wide");
}

TEST_F(LoadedMeshTest, ALongMeshIsCutIntoBlockObjects)
{
    std::vector<fvector> points;
    std::vector<std::array<uint16_t, 3>> faces;
    // With blocks 128 wide, the triangles span 0 to 10, 140 to 150 and 290 to 300 and fall into
    // the first, second and third block. None crosses a block's edge.
    for (float x : {0.0f, 140.0f, 290.0f}) {
        // The index of the first new point is taken before the points are added, so each face
        // refers to its own three.
        const uint16_t at = uint16_t(points.size());
        points.insert(points.end(), {{x, 0, 0}, {x + 10, 0, 0}, {x, 10, 0}});
        faces.push_back({at, uint16_t(at + 1), uint16_t(at + 2)});
    }
    Read(Main({Object("Wall", {{0x4110, Points(points), {}}, {0x4120, Faces(faces), {}}})}), LOADF_BLOCKS);
    EXPECT_EQ(Find("Wall"), nullptr) << "only the blocks remain";
    std::vector<std::string> names;
    // Only the direct children of the root are listed, so the blocks have to hang there and in the
    // order in which they were numbered.
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        names.push_back(n->name);
        const t_object *block = reinterpret_cast<const t_object *>(n);
        EXPECT_EQ(block->vertexcount, 3u) << n->name << " holds the points its faces use";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Wall01", "Wall02", "Wall03"}));
    t_object *first = Find("Wall01");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Triangles(first), 1u);
    // Element 12 of the matrix is the x translation: the first block runs from 0 to 128, so its
    // centre is at 64.
    EXPECT_FLOAT_EQ(first->local.m[12], 64.0f) << "placed at its block's centre";
    EXPECT_NE(first->number, Find("Wall02")->number);
}

TEST_F(LoadedMeshTest, CullKindFollowsSixteenVertices)
{
    // The two counts lie on either side of the limit: 16 vertices still get kind 0x4, and one more
    // gives 0x8.
    const struct {
        uint32_t count;
        uint32_t kind;
    } cases[] = {{16, 0x4}, {17, 0x8}};
    for (const auto &c : cases) {
        std::vector<fvector> points;
        std::vector<std::array<uint16_t, 3>> faces;
        for (uint32_t i = 0; i < c.count; i++) {
            // The x values keep all points distinct, and y alternates between 0 and 1, so no three
            // neighbours lie on one line and no face is degenerate.
            points.push_back({float(i), float(i % 2), float(i % 3)});
        }
        // Written as i + 2 < count, which avoids a subtraction on the unsigned count. Each point
        // is used by at least one face, so the vertex count is exactly the one asked for.
        for (uint32_t i = 0; i + 2 < c.count; i++) {
            faces.push_back({uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
        }
        // The count goes into the name so that Find cannot return the object of the other case.
        const std::string name = "Fan" + std::to_string(c.count);
        Read(Main({Object(name, {{0x4110, Points(points), {}}, {0x4120, Faces(faces), {}}})}));
        t_object *o = Find(name.c_str());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->flags & OBJF_CULL_KIND, c.kind) << c.count << " vertices";
    }
}

TEST_F(LoadedMeshTest, ShortCoordinateAndColourArraysReadZeros)
{
    // The shader model is a global setting. It is put back straight after the read, before the
    // first ASSERT, since a failing ASSERT leaves the test at once.
    const uint32_t model = GetShaderModel();
    SetShaderModel(0);
    // Three vertices get two coordinates and one colour, so the third vertex has neither and the
    // reader must not run past the end of the arrays.
    Read(Main({Triangle("Short", {{0x4140, TexVerts({{0.25f, 0.5f}, {0.75f, 0.5f}}), {}},
                                  {0x4165, Colours({0x00FF8040}), {}}})}),
         LOADF_STATIC);
    SetShaderModel(model);
    t_object *o = Find("Short");
    ASSERT_NE(o, nullptr);
    t_vt *t = Tables(o).at(0);
    ASSERT_EQ(t->vertexcount, 3u);
    const T_FACE_CORNER *third = GetVertexRecord(t, 2);
    EXPECT_FLOAT_EQ(third->u, 0.5f) << "a missing coordinate is 0 before the transform";
    EXPECT_FLOAT_EQ(third->v, 0.5f);
    // The mask leaves out the alpha byte. 0x00FF8040 comes through in the same byte order, unlike
    // with shader model 1.
    EXPECT_EQ(GetVertexRecord(t, 0)->colour & 0xFFFFFF, 0xFF8040u) << "shader model 0: ARGB, lit by +z";
    EXPECT_EQ(third->colour & 0xFFFFFF, 0u) << "a missing colour is 0";
}

TEST_F(LoadedMeshTest, ProgramsTakeVertexColoursWithRedAndBlueSwapped)
{
    const uint32_t model = GetShaderModel();
    SetShaderModel(1);
    Read(Main({Triangle("Tinted", {{0x4165, Colours({0x00FF8040, 0x00FF8040, 0x00FF8040}), {}}})}), LOADF_STATIC);
    SetShaderModel(model);
    t_object *o = Find("Tinted");
    ASSERT_NE(o, nullptr);
    // Red 0xFF and blue 0x40 change places and green 0x80 stays, so 0xFF8040 becomes 0x4080FF.
    EXPECT_EQ(GetVertexRecord(Tables(o).at(0), 0)->colour & 0xFFFFFF, 0x4080FFu);
}

TEST_F(LoadedMeshTest, AnObjectPastSixteenBitIndicesIsRefusedWithALine)
{
    exectest::CatchLog();
    // 65535 points are just within the limit. The split below adds three vertices, and 65538 is
    // too many, so the check has to count after the split and not before.
    std::vector<fvector> points(65535);
    for (uint32_t i = 0; i < points.size(); i++) {
        // A grid 256 wide keeps the points distinct; indices 0, 1 and 256 form a proper triangle
        // at its corner.
        points[i] = {float(i % 256), float(i / 256), 0.0f};
    }
    std::vector<std::pair<float, float>> uvs(points.size(), {0.0f, 0.0f});
    // Only this coordinate lies beyond 32768, in band 1, while the other two corners of the face
    // are in band 0. That forces the split.
    uvs[1].first = 40000.0f;
    Read(Main({Object("Huge", {{0x4110, Points(points), {}}, {0x4120, Faces({{0, 1, 256}}), {}},
                               {0x4140, TexVerts(uvs), {}}})}));
    t_object *o = Find("Huge");
    ASSERT_NE(o, nullptr);
    // The object itself stays in the scene; only its list of vertex tables is empty.
    EXPECT_TRUE(IsListEmpty(o->vtlist)) << "no table wraps its indices";
    EXPECT_TRUE(Logged("BuildLoadedMesh: Object Huge keeps no mesh: 65538 vertices are more than 65535"));
}

TEST_F(LoadedMeshTest, PointsOffEveryGridAreNeitherWeldedNorSplit)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Points 1 and 3 coincide and would weld to leave 3 vertices, but the infinite y of point 0
    // fits no grid. A count of 4 shows that the whole object was left unwelded, and finding it as
    // "Far" that it was not cut into blocks.
    Read(Main({Object("Far", {{0x4110, Points({{0, inf, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}}), {}},
                              {0x4120, Faces({{0, 1, 2}, {1, 3, 2}}), {}}})}),
         LOADF_WELD | LOADF_BLOCKS);
    t_object *o = Find("Far");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->vertexcount, 4u);
}

TEST_F(LoadedMeshTest, AnEmptyObjectIsReportedWithABeep)
{
    exectest::QuietBeeps();
    exectest::CatchLog();
    // Earlier beeps are forgotten before the read, so the count of 1 belongs to this object.
    platform::ClearBeeps();
    // The object has a face chunk with no faces and no point chunk at all. It is reported but
    // still made, with an empty table list.
    Read(Main({Object("Nothing", {{0x4120, Faces({}), {}}})}));
    EXPECT_TRUE(Logged("Object Nothing is empty ! please remove it from max scene"));
    EXPECT_EQ(platform::GetBeepCount(), 1u);
    EXPECT_EQ(platform::GetLastBeep(), 2u);
    t_object *o = Find("Nothing");
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(IsListEmpty(o->vtlist));
}

}  // namespace
