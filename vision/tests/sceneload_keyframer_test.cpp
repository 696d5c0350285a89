// Scenes whose keyframer places instances of a unit cube (moved, turned and scaled by one key
// each) and a hierarchy of dummies, each compared with what the model collection's
// command-line tool reads of the same file; and an exported scene that loads as it was.
// Skipped, with a message, without the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "model_reference.h"
#include "sceneload_fixture.h"

namespace {

using namespace read3dstest;
using namespace sceneloadtest;
using namespace modelref;

// The unit cube from (0, 0, 0) to (1, 1, 1), its mesh matrix the identity.
Chunk Cube()
{
    std::vector<fvector> points;
    for (int i = 0; i < 8; i++) {
        points.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    }
    return Object("cube", {{0x4110, Points(points), {}},
                           {0x4120, Faces({{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                           {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}}),
                            {}},
                           {0x4160, Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}), {}}});
}

struct Pose {
    fvector at = {0, 0, 0};
    float angle = 0;
    fvector axis = {0, 0, 0};
    fvector scale = {1, 1, 1};
};

// A keyframe node of one key per track: an instance of the cube, or a dummy when the
// source is "$$$DUMMY".
Chunk Node(uint16_t id, uint16_t parent, const std::string &source, const std::string &instance, const Pose &p)
{
    std::vector<uint8_t> header = Name(source);
    Put16(header, 0);
    Put16(header, 0);
    Put16(header, parent);
    return {0xB002,
            {},
            {{0xB030, U16(id), {}},
             {0xB010, header, {}},
             {0xB011, Name(instance), {}},
             {0xB013, Floats({0, 0, 0}), {}},
             KeyTrack(0xB020, {{0, p.at.x, p.at.y, p.at.z}}),
             KeyTrack(0xB021, {{0, p.angle, p.axis.x, p.axis.y, p.axis.z}}),
             KeyTrack(0xB022, {{0, p.scale.x, p.scale.y, p.scale.z}})}};
}

Chunk Instance(uint16_t id, const std::string &name, const Pose &p, uint16_t parent = 0xFFFF)
{
    return Node(id, parent, "cube", name, p);
}

// What the tool's summary says: its nodes below its root and the box of the scene.
struct ToolScene {
    uint32_t nodes = 0;
    float min[3] = {}, max[3] = {};
};

bool ReadToolScene(const fs::path &file, ToolScene *out)
{
    std::istringstream lines(ToolSummary(file, ""));
    std::string line;
    bool box = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Nodes:", 0) == 0) {
            out->nodes = uint32_t(std::stoul(line.substr(6))) - 1;
        } else if (line.rfind("Minimum point", 0) == 0 || line.rfind("Maximum point", 0) == 0) {
            float *v = line[1] == 'i' ? out->min : out->max;
            box = std::sscanf(line.c_str() + line.find('('), "(%f %f %f)", &v[0], &v[1], &v[2]) == 3;
        }
    }
    return box;
}

void WorldOf(const t_object *object, FMATRIX *out)
{
    *out = object->local;
    for (auto *p = reinterpret_cast<t_object *>(object->resource.parent); p != nullptr && p->resource.parent != nullptr;
         p = reinterpret_cast<t_object *>(p->resource.parent)) {
        FMATRIX next;
        ComposeFMatrix(&p->local, out, &next);
        *out = next;
    }
}

fvector Apply(const FMATRIX &m, const fvector &p)
{
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12], p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

struct Box {
    float min[3] = {1e30f, 1e30f, 1e30f}, max[3] = {-1e30f, -1e30f, -1e30f};
    void Add(const float q[3])
    {
        for (int k = 0; k < 3; k++) {
            min[k] = std::min(min[k], q[k]);
            max[k] = std::max(max[k], q[k]);
        }
    }
};

class KeyframerTest : public SceneLoadTest {
protected:
    void SetUp() override
    {
        SceneLoadTest::SetUp();
        if (!fs::exists(kTool)) {
            GTEST_SKIP() << "install assimp-utils for the reference tool";
        }
    }
    // Every object of the scene with points, by name, and its world matrix.
    std::map<std::string, FMATRIX> Placed(t_List *list, std::map<std::string, FMATRIX> out = {})
    {
        for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
            const t_object *o = reinterpret_cast<const t_object *>(n);
            if (o->vertexcount != 0) {
                WorldOf(o, &out[n->name]);
            }
            out = Placed(&reinterpret_cast<t_object *>(n)->resource.children, out);
        }
        return out;
    }
    // The points of the whole scene in the tool's frame: each object's points turned from
    // z up to y up about its own world position, which stays in the file's axes.
    Box ToolFrameBox(t_List *list, Box box = {})
    {
        for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
            const t_object *o = reinterpret_cast<const t_object *>(n);
            FMATRIX world;
            WorldOf(o, &world);
            const fvector at = {world.m[12], world.m[13], world.m[14]};
            for (uint32_t i = 0; i < o->vertexcount; i++) {
                const fvector p = Apply(world, o->vertices[i].pos);
                const float q[3] = {p.x, at.y + (p.z - at.z), at.z - (p.y - at.y)};
                box.Add(q);
            }
            box = ToolFrameBox(&reinterpret_cast<t_object *>(n)->resource.children, box);
        }
        return box;
    }
    // The file loaded, its box compared with the tool's; the tool's node count.
    uint32_t LoadAndCompare(const Chunk &top, const char *file)
    {
        if (Load(top, 0, file) == nullptr) {
            ADD_FAILURE() << "no scene";
            return 0;
        }
        ToolScene tool;
        EXPECT_TRUE(ReadToolScene(root / file, &tool)) << "the tool reads " << file;
        const Box ours = ToolFrameBox(&loaded->root.resource.children);
        for (int k = 0; k < 3; k++) {
            const float scale = std::max({1.0f, std::fabs(tool.min[k]), std::fabs(tool.max[k])});
            EXPECT_NEAR(ours.min[k], tool.min[k], 1e-4f * scale) << file << " axis " << k;
            EXPECT_NEAR(ours.max[k], tool.max[k], 1e-4f * scale) << file << " axis " << k;
        }
        return tool.nodes;
    }
};

TEST_F(KeyframerTest, FourInstancesAreCopiesAtTheirKeys)
{
    const fvector at[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    std::vector<Chunk> nodes;
    for (uint16_t i = 0; i < 4; i++) {
        Pose p;
        p.at = at[i];
        nodes.push_back(Instance(i, "0" + std::to_string(i + 1), p));
    }
    EXPECT_EQ(LoadAndCompare(Main({Cube()}, nodes), "four.vsf"), 4u) << "the tool's nodes";
    const std::map<std::string, FMATRIX> placed = Placed(&loaded->root.resource.children);
    EXPECT_EQ(placed.size(), 5u) << "the mesh and its four copies";
    ASSERT_EQ(placed.count("cube"), 1u);
    EXPECT_EQ(placed.at("cube").m[12], 0.0f) << "the source at its own pose";
    for (int i = 0; i < 4; i++) {
        const std::string name = "0" + std::to_string(i + 1);
        ASSERT_EQ(placed.count(name), 1u) << name;
        const FMATRIX &m = placed.at(name);
        EXPECT_FLOAT_EQ(m.m[12], at[i].x) << name;
        EXPECT_FLOAT_EQ(m.m[13], at[i].y) << name;
        EXPECT_FLOAT_EQ(m.m[14], at[i].z) << name;
        EXPECT_FLOAT_EQ(m.m[0], 1.0f) << name << ": not turned, not scaled";
    }
}

TEST_F(KeyframerTest, ScaleKeysScaleInstancesAlongTheirOwnAxes)
{
    const float quarter = 1.5707963f;
    struct Case {
        const char *file;
        Pose pose;
        float lo[3], hi[3];   // our frame, from the keys: the cube scaled, then turned
    };
    Pose bigger, turned;
    bigger.scale = {1.2f, 1.2f, 1.2f};
    turned.at = {4, 0, 0};
    turned.angle = quarter;
    turned.axis = {1, 0, 0};
    turned.scale = {2, 2, 2};
    const Case cases[] = {
        {"scaled.vsf", bigger, {0, 0, 0}, {1.2f, 1.2f, 1.2f}},
        // A quarter turn about x takes z to y and y down.
        {"turned.vsf", turned, {4, 0, -2}, {6, 2, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // A copy at the source's place, so that both boxes hold the source.
        const Chunk top = Main({Cube()}, {Instance(0, "00", {}), Instance(1, "01", c.pose)});
        EXPECT_EQ(LoadAndCompare(top, c.file), 2u);
        t_object *copy = Find("01");
        ASSERT_NE(copy, nullptr);
        Box box;
        for (uint32_t i = 0; i < copy->vertexcount; i++) {
            const fvector p = Apply(copy->local, copy->vertices[i].pos);
            const float q[3] = {p.x, p.y, p.z};
            box.Add(q);
        }
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(std::min(box.min[k], box.max[k]), std::min(c.lo[k], c.hi[k]), 1e-5f) << "axis " << k;
            EXPECT_NEAR(std::max(box.min[k], box.max[k]), std::max(c.lo[k], c.hi[k]), 1e-5f) << "axis " << k;
            EXPECT_NEAR(box.max[k] - box.min[k], c.hi[k] - c.lo[k], 1e-5f) << "axis " << k;
        }
    }
}

// 1 rad about (1, 1, 1) is 1 rad about its unit axis: the rows of Rodrigues' matrix. (The
// tool turns about an axis off x in its own frame: its box is not ours to compare.)
TEST_F(KeyframerTest, ATurnAboutALongAxisTurnsByItsAngle)
{
    Pose p;
    p.angle = 1.0f;
    p.axis = {1, 1, 1};
    ASSERT_NE(Load(Main({Cube()}, {Instance(0, "01", p)}), 0, "axis.vsf"), nullptr);
    t_object *copy = Find("01");
    ASSERT_NE(copy, nullptr);
    const double c = std::cos(1.0), s = std::sin(1.0), u = 1.0 / std::sqrt(3.0);
    const double k = (1.0 - c) * u * u;
    const double turn[3][3] = {{c + k, k - s * u, k + s * u}, {k + s * u, c + k, k - s * u}, {k - s * u, k + s * u, c + k}};
    for (int r = 0; r < 3; r++) {
        for (int col = 0; col < 3; col++) {
            EXPECT_NEAR(copy->local.m[4 * r + col], turn[r][col], 1e-5) << "row " << r << " column " << col;
        }
    }
    EXPECT_NEAR(copy->local.m[0], 0.694f, 1e-3f);
}

TEST_F(KeyframerTest, AThreeLevelHierarchyAddsItsKeys)
{
    Pose a, b, c;
    a.at = {1, 0, 0};
    b.at = {0, 2, 0};
    c.at = {0, 0, 3};
    const Chunk top = Main({Cube()}, {Node(0, 0xFFFF, "$$$DUMMY", "A", a), Node(1, 0, "$$$DUMMY", "B", b),
                                      Instance(2, "C", c, 1), Instance(3, "00", {})});
    EXPECT_EQ(LoadAndCompare(top, "levels.vsf"), 4u) << "A, B below it, C below B, and the copy at the source";
    t_object *grandchild = Find("C");
    ASSERT_NE(grandchild, nullptr);
    ASSERT_NE(grandchild->resource.parent, nullptr);
    EXPECT_STREQ(grandchild->resource.parent->resource.node.name, "B");
    FMATRIX world;
    WorldOf(grandchild, &world);
    EXPECT_FLOAT_EQ(world.m[12], 1.0f) << "the sum of the three keys";
    EXPECT_FLOAT_EQ(world.m[13], 2.0f);
    EXPECT_FLOAT_EQ(world.m[14], 3.0f);
    EXPECT_FLOAT_EQ(grandchild->local.m[14], 3.0f) << "its own key, in its parent's frame";
}

// The export writes a scale of 0 and a turn about no axis for every node: they change
// nothing. (A copy's own scale has no place in the export's chunks.)
TEST_F(KeyframerTest, AnExportedSceneLoadsAgainWithItsMatrices)
{
    Pose a, b, c;
    a.at = {1, 0, 0};
    b.at = {0, 2, 0};
    b.angle = 0.5f;
    b.axis = {0, 0, 2};
    c.at = {0, 0, 3};
    ASSERT_NE(Load(Main({Cube(), Triangle("Plate")}, {Node(0, 0xFFFF, "$$$DUMMY", "A", a), Node(1, 0, "$$$DUMMY", "B", b),
                                                    Instance(2, "C", c, 1)}),
                   0, "first.vsf"),
              nullptr);
    const std::map<std::string, FMATRIX> before = Placed(&loaded->root.resource.children);
    ASSERT_GE(before.size(), 3u);
    SetResourceName(&loaded->resource.resource, SystemPath(root / "again.vsf").c_str());
    ASSERT_EQ(ExportSceneFile(loaded), 1u);
    ASSERT_NE(Open(root / "again.vsf"), nullptr);
    const std::map<std::string, FMATRIX> after = Placed(&loaded->root.resource.children);
    for (const auto &[name, m] : before) {
        SCOPED_TRACE(name);
        ASSERT_EQ(after.count(name), 1u);
        for (int i = 0; i < 16; i++) {
            EXPECT_NEAR(after.at(name).m[i], m.m[i], 1e-5f) << "entry " << i;
        }
    }
}

}  // namespace
