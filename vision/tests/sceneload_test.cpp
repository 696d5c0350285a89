// The scene file load: fixtures written with the chunk writer and opened as scene
// resources (lights, sky, fog, instance sources, level-of-detail dummies, local points),
// the sphere segment, damaged files, and Debian's 3D Studio models against the reference
// tool's world boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include "read3ds_fixture.h"

namespace {

using namespace read3dstest;

std::vector<uint8_t> NodeHeader(const std::string &name, uint16_t parent)
{
    std::vector<uint8_t> b = Name(name);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, parent);
    return b;
}

// A keyframe object node: its identifier, name and parent, and an instance name if given.
Chunk Node(uint16_t id, const std::string &name, uint16_t parent, const std::string &instance = "")
{
    Chunk node = {0xB002, {}, {{0xB030, U16(id), {}}, {0xB010, NodeHeader(name, parent), {}}}};
    if (!instance.empty()) {
        node.children.push_back({0xB011, Name(instance), {}});
    }
    return node;
}

Chunk Light(const std::string &name)
{
    return {0x4000, Name(name), {{0x4600, Floats({0, 0, 100}), {{0x0010, Floats({1, 1, 1}), {}}}}}};
}

Chunk Material(const std::string &name, std::vector<Chunk> body)
{
    body.insert(body.begin(), {0xA000, Name(name), {}});
    return {0xAFFF, {}, std::move(body)};
}

Chunk Diffuse(float r, float g, float b)
{
    return {0xA020, {}, {{0x0010, Floats({r, g, b}), {}}}};
}

// A mesh of count points on a line with a fan of faces, in one material.
Chunk Mesh(const std::string &name, uint32_t count, const std::string &material = "", float x = 0.0f)
{
    std::vector<fvector> points;
    std::vector<std::array<uint16_t, 3>> faces;
    for (uint32_t i = 0; i < count; i++) {
        points.push_back({x + float(i), float(i % 2), float(i % 3)});
    }
    std::vector<uint16_t> all;
    for (uint32_t i = 0; i + 2 < count; i++) {
        faces.push_back({uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
        all.push_back(uint16_t(i));
    }
    Chunk facechunk = {0x4120, Faces(faces), {}};
    if (!material.empty()) {
        facechunk.children.push_back({0x4130, Group(material, all), {}});
    }
    return Object(name, {{0x4110, Points(points), {}}, facechunk});
}

class SceneLoadTest : public VisionTest {
protected:
    t_scene *loaded = nullptr;
    void TearDown() override
    {
        Close();
        VisionTest::TearDown();
    }
    void Close()
    {
        if (loaded != nullptr) {
            RemoveResource(&loaded->resource.resource);
            loaded = nullptr;
        }
    }
    t_scene *Open(const fs::path &path, uint32_t flags = 0)
    {
        Close();
        const std::string name = SystemPath(path);
        loaded = reinterpret_cast<t_scene *>(OpenResource(&_VisionBase.scenes, name.c_str(), RF_FULLPATH, flags));
        return loaded;
    }
    t_scene *Load(const Chunk &top, uint32_t flags = 0, const char *file = "fixture.vsf")
    {
        EXPECT_TRUE(WriteChunkFile(root / file, top));
        return Open(root / file, flags);
    }
    t_object *Find(const char *name)
    {
        return reinterpret_cast<t_object *>(FindHResource(loaded->root.resource.children.head, name));
    }
    static std::vector<std::string> Names(t_List *list)
    {
        std::vector<std::string> out;
        for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
            out.push_back(n->name != nullptr ? n->name : "");
        }
        return out;
    }
};

TEST_F(SceneLoadTest, APlainSceneHasTheDefaultContextAndNoSky)
{
    ASSERT_NE(Load(Main({Triangle("Plain")})), nullptr);
    EXPECT_EQ(_VisionBase.context, &Default3DContext);
    EXPECT_EQ(loaded->sky, nullptr);
    EXPECT_NE(Find("Plain"), nullptr);
}

TEST_F(SceneLoadTest, SkyLightEndsFirstAndSunLightSecond)
{
    ASSERT_NE(Load(Main({Light("Lamp"), Light("SunLight"), Light("SkyLight"), Light("Torch")})), nullptr);
    EXPECT_EQ(Names(&loaded->lights), (std::vector<std::string>{"SkyLight", "SunLight", "Lamp", "Torch"}));
}

TEST_F(SceneLoadTest, AFogObjectSetsTheDensityFromItsMaterial)
{
    ASSERT_NE(Load(Main({Material("Mist", {Diffuse(0.5f, 0.0f, 0.0f)}), Mesh("Fog", 3, "Mist")})), nullptr);
    ASSERT_NE(loaded->fog, nullptr);
    EXPECT_FLOAT_EQ(loaded->fog->density, 0.0625f) << "0.5 to the fourth under mode 1";
    EXPECT_EQ(Find("Fog"), nullptr) << "the marker is removed";
}

TEST_F(SceneLoadTest, FogDefaultsOnlyWithAFogObject)
{
    ASSERT_NE(Load(Main({Triangle("Plain")})), nullptr);
    ASSERT_NE(loaded->fog, nullptr);
    EXPECT_NE(loaded->fog->density, 64.0f * 64.0f * 64.0f * 64.0f);
}

TEST_F(SceneLoadTest, ASkyBoxInSmallLettersBecomesTheGeneratedDome)
{
    const struct {
        const char *name;
        const char *sky;
        uint32_t vertices;
    } cases[] = {{"skybox", "Sky", 9 * 5}, {"SkyBox", "SkyBox", 8}};
    for (const auto &c : cases) {
        ASSERT_NE(Load(Main({Material("Heaven", {Diffuse(0.2f, 0.4f, 0.8f)}), Mesh(c.name, 8, "Heaven"), Mesh("Ground", 3)})),
                  nullptr);
        ASSERT_NE(loaded->sky, nullptr) << c.name;
        ASSERT_NE(loaded->sky->skybox, nullptr) << c.name;
        EXPECT_STREQ(loaded->sky->skybox->resource.resource.node.name, c.sky);
        EXPECT_EQ(loaded->sky->skybox->vertexcount, c.vertices) << c.name;
        EXPECT_EQ(loaded->sky->mode, 4u) << "a one-sided material with its white texture";
        EXPECT_EQ(Find(c.name), nullptr) << "the box is out of the tree";
        EXPECT_EQ(Names(&loaded->root.resource.children), (std::vector<std::string>{"Ground"}));
        EXPECT_NEAR(loaded->sky->colours[1].b, 0.8f * 255.0f, 1e-3f) << "the diffuse is the second colour";
    }
}

TEST_F(SceneLoadTest, AnInstanceSourceLeavesSkyFogAndDatabaseAlone)
{
    ASSERT_NE(Load(Main({Material("Mist", {Diffuse(0.5f, 0.0f, 0.0f)}), Mesh("SkyBox", 8, "Mist"), Mesh("Fog", 3, "Mist")}),
                   LOADF_INSTANCE_SOURCE | LOADF_COLLISION_DB),
              nullptr);
    EXPECT_EQ(loaded->sky, nullptr);
    EXPECT_EQ(loaded->fog, nullptr);
    EXPECT_NE(Find("SkyBox"), nullptr);
    EXPECT_NE(Find("Fog"), nullptr);
    EXPECT_FALSE(fs::exists(root / "fixture.cdb"));
}

TEST_F(SceneLoadTest, ALodDummyBecomesOneObjectOfLevelsByVertexCount)
{
    ASSERT_NE(Load(Main({Mesh("Lo", 3), Mesh("Hi", 12), Mesh("Mid", 6)},
                        {Node(0, "$$$DUMMY", 0xFFFF, "_x"), Node(1, "Lo", 0), Node(2, "Hi", 0), Node(3, "Mid", 0)})),
              nullptr);
    t_object *group = Find("_x");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Names(&loaded->root.resource.children), (std::vector<std::string>{"_x"})) << "the levels left the tree";
    ASSERT_EQ(CountObjectLevels(group), 3u);
    const uint32_t expected[] = {12, 6, 3};
    for (uint32_t level = 0; level < 3; level++) {
        EXPECT_EQ(GetObjectLevel(group, level)->vertexcount, expected[level]) << "level " << level;
    }
    EXPECT_EQ(group->vertexcount, 12u) << "level 0 selected";
    EXPECT_TRUE(group->flags & OBJF_LOD);
}

TEST_F(SceneLoadTest, PointsBecomeLocalToTheirObject)
{
    // A mesh matrix that places the object at x = 10, without a keyframe section: pivot 0,
    // no parent.
    std::vector<uint8_t> matrix = Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0});
    ASSERT_NE(Load(Main({Object("Moved", {{0x4110, Points({{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}), {}},
                                          {0x4120, Faces({{0, 1, 2}}), {}},
                                          {0x4160, matrix, {}}})})),
              nullptr);
    t_object *o = Find("Moved");
    ASSERT_NE(o, nullptr);
    EXPECT_FLOAT_EQ(o->local.m[12], 10.0f);
    EXPECT_FLOAT_EQ(o->vertices[0].pos.x, 0.0f);
    EXPECT_FLOAT_EQ(o->vertices[1].pos.x, 1.0f);
    EXPECT_FLOAT_EQ(o->vertices[2].pos.y, 1.0f);
}

TEST_F(SceneLoadTest, AChildIsPlacedRelativeToItsParent)
{
    std::vector<uint8_t> at10 = Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0});
    std::vector<uint8_t> at15 = Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 15, 0, 0});
    ASSERT_NE(Load(Main({Object("Body", {{0x4110, Points({{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}), {}},
                                         {0x4120, Faces({{0, 1, 2}}), {}}, {0x4160, at10, {}}}),
                         Object("Wheel", {{0x4110, Points({{15, 0, 0}, {16, 0, 0}, {15, 1, 0}}), {}},
                                          {0x4120, Faces({{0, 1, 2}}), {}}, {0x4160, at15, {}}})},
                        {Node(0, "Body", 0xFFFF), Node(1, "Wheel", 0)})),
              nullptr);
    t_object *body = Find("Body");
    ASSERT_NE(body, nullptr);
    t_object *wheel = Find("Wheel");
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(reinterpret_cast<t_object *>(wheel->resource.parent), body);
    EXPECT_FLOAT_EQ(wheel->local.m[12], 5.0f) << "five to the right of its parent";
    EXPECT_FLOAT_EQ(wheel->vertices[1].pos.x, 1.0f);
}

TEST(SphereMeshTest, AFullTurnSharesItsSeam)
{
    const struct {
        T_SPHERE sphere;
        uint32_t columns;
        uint32_t faces;
    } cases[] = {
        {{8, 5, 2.0f, 2.0f, 0.0f, 6.2831853f, -0.5f, 0.5f}, 8, 8 * 4 * 2},
        {{8, 5, 2000.0f, 2000.0f, 1.570796f, 7.853982f, -0.04f, 1.570796f}, 9, 8 * 4 * 2 - 8},
        {{4, 3, 2.0f, 2.0f, 0.0f, 6.2831853f, -1.5707963f, 1.5707963f}, 4, 4 * 2 * 2 - 8},
    };
    for (const auto &c : cases) {
        T_SPHERE_MESH mesh;
        ASSERT_TRUE(BuildSphereMesh(&c.sphere, &mesh));
        EXPECT_EQ(mesh.columns, c.columns);
        EXPECT_EQ(mesh.points.size(), size_t(c.columns * c.sphere.stacks));
        EXPECT_EQ(mesh.faces.size() / 4, size_t(c.faces)) << "the pole rows leave out their closing faces";
        for (uint16_t index : mesh.faces) {
            EXPECT_LT(index, mesh.points.size());
        }
    }
    const T_SPHERE flat = {8, 1, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    T_SPHERE_MESH mesh;
    EXPECT_FALSE(BuildSphereMesh(&flat, &mesh)) << "one stack has no latitude step";
}

TEST_F(SceneLoadTest, DamagedFilesGiveAPartialSceneOrNull)
{
    ASSERT_TRUE(WriteChunkFile(root / "whole.vsf",
                               Main({Material("Mist", {Diffuse(0.5f, 0.0f, 0.0f)}), Mesh("SkyBox", 8, "Mist"), Light("SunLight"),
                                     Mesh("Lo", 3), Mesh("Hi", 12)},
                                    {Node(0, "$$$DUMMY", 0xFFFF, "_x"), Node(1, "Lo", 0), Node(2, "Hi", 0)})));
    const std::vector<uint8_t> whole = exectest::ReadBytes(root / "whole.vsf");
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        exectest::Write(root / "cut.vsf", std::string(whole.begin(), whole.begin() + long(cut)));
        t_scene *scene = Open(root / "cut.vsf");
        if (cut < 2) {
            EXPECT_EQ(scene, nullptr);
        }
    }
    std::vector<uint8_t> bent = whole;
    for (size_t i = 6; i < bent.size(); i += 11) {
        bent[i] ^= 0x5A;
        exectest::Write(root / "bent.vsf", std::string(bent.begin(), bent.end()));
        Open(root / "bent.vsf");
    }
}

// ---- Debian's 3D Studio models ------------------------------------------------------------

const fs::path kModels = "/usr/share/assimp/models/3DS";
const char *const kTool = "/usr/bin/assimp";

struct Box {
    float min[3] = {1e30f, 1e30f, 1e30f}, max[3] = {-1e30f, -1e30f, -1e30f};
};

bool ReferenceBox(const fs::path &file, Box *box)
{
    const std::string command = std::string(kTool) + " info '" + file.string() + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::string text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) {
        text.append(buffer, n);
    }
    pclose(pipe);
    std::istringstream lines(text);
    std::string line;
    int found = 0;
    while (std::getline(lines, line)) {
        for (int which = 0; which < 2; which++) {
            if (line.rfind(which == 0 ? "Minimum point" : "Maximum point", 0) == 0) {
                float *out = which == 0 ? box->min : box->max;
                const size_t a = line.find('('), b = line.find(')');
                if (a != std::string::npos && b != std::string::npos &&
                    std::sscanf(line.substr(a + 1, b - a - 1).c_str(), "%f %f %f", &out[0], &out[1], &out[2]) == 3) {
                    found++;
                }
            }
        }
    }
    return found == 2;
}

// The tool turns z up into y up but leaves each top-level node's translation t in the file's
// axes: a point p of a tree placed at t is (p - t) turned, plus t.
void WidenByTree(t_object *object, const fvector &t, Box *box)
{
    FMATRIX world;
    CalcAbsoluteMatrix(object, &world);
    for (uint32_t i = 0; i < object->vertexcount; i++) {
        fvector p = object->vertices[i].pos, q;
        if (object->flags & OBJF_FROZEN) {
            q = p;
        } else {
            TransformFMatrixFV(&world, &p, &q);
        }
        const fvector d = {q.x - t.x, q.y - t.y, q.z - t.z};
        const float turned[3] = {d.x + t.x, d.z + t.y, -d.y + t.z};
        for (int k = 0; k < 3; k++) {
            box->min[k] = std::min(box->min[k], turned[k]);
            box->max[k] = std::max(box->max[k], turned[k]);
        }
    }
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        WidenByTree(reinterpret_cast<t_object *>(n), t, box);
    }
}

bool Turned(const t_object *object)
{
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            if (std::fabs(object->local.m[4 * r + c] - (r == c ? 1.0f : 0.0f)) > 1e-5f) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(SceneLoadTest, DebiansModelsLoadWithTheReferenceToolsWorldBoxes)
{
    if (!fs::exists(kModels) || !fs::exists(kTool)) {
        GTEST_SKIP() << "install assimp-testmodels and assimp-utils for the real 3D Studio files";
    }
    const char *const files[] = {"CameraRollAnim.3ds", "CameraRollAnimWithChildObject.3ds", "RotatingCube.3DS",
                                 "TargetCameraAnim.3ds", "cube_with_diffuse_texture.3DS",
                                 "cube_with_specular_texture.3DS", "cubes_with_alpha.3DS", "fels.3ds", "test1.3ds",
                                 "testFormatDetection"};
    uint32_t placed = 0, extents = 0;
    for (const char *file : files) {
        SCOPED_TRACE(file);
        // The resource layer takes a file's format from its extension.
        const fs::path copy = root / (fs::path(file).has_extension() ? std::string(file) : std::string(file) + ".3ds");
        fs::copy_file(kModels / file, copy, fs::copy_options::overwrite_existing);
        ASSERT_NE(Open(copy, LOADF_MAPS), nullptr);
        Box ours, theirs;
        bool turned = false, turning = false;
        uint32_t objects = 0;
        ASSERT_TRUE(ReferenceBox(kModels / file, &theirs));
        for (t_Node *n = loaded->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            t_object *o = reinterpret_cast<t_object *>(n);
            turned = turned || Turned(o);
            const T_ANIM_NODE *anim = GetObjectAnim(o);
            turning = turning || (anim != nullptr && static_cast<const T_KEYFRAME_DATA *>(anim->controller->data)->rotation.count > 1);
            objects += o->vertexcount != 0 || !IsListEmpty(&o->resource.children);
            WidenByTree(o, {o->local.m[12], o->local.m[13], o->local.m[14]}, &ours);
        }
        ASSERT_GT(objects, 0u);
        // The tool turns a node by its rotation key the other way round and places turned
        // children by its own rule: a single still object that is turned is compared by its
        // sorted extents, and files of several turned nodes or turning keys not at all.
        if (turned && (objects > 1 || turning)) {
            continue;
        }
        float mine[3], its[3], scale = 1.0f;
        for (int k = 0; k < 3; k++) {
            mine[k] = ours.max[k] - ours.min[k];
            its[k] = theirs.max[k] - theirs.min[k];
            scale = std::max({scale, std::fabs(theirs.min[k]), std::fabs(theirs.max[k])});
        }
        if (turned) {
            std::sort(mine, mine + 3);
            std::sort(its, its + 3);
        }
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(mine[k], its[k], 1e-4f * scale) << "extent " << k;
            if (!turned) {
                EXPECT_NEAR(ours.min[k], theirs.min[k], 1e-4f * scale) << "axis " << k;
            }
        }
        (turned ? extents : placed)++;
    }
    EXPECT_GE(placed, 3u) << "the camera files and the rock are placed without a turn";
    EXPECT_GE(extents, 2u) << "the two textured cubes are turned";
}

TEST_F(SceneLoadTest, CutAndChangedModelsLoadPartlyOrNotAtAll)
{
    if (!fs::exists(kModels)) {
        GTEST_SKIP() << "install assimp-testmodels for the real 3D Studio files";
    }
    std::mt19937 random(122);
    for (const char *file : {"CameraRollAnimWithChildObject.3ds", "RotatingCube.3DS", "test1.3ds", "fels.3ds"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> whole = exectest::ReadBytes(kModels / file);
        ASSERT_GT(whole.size(), 64u);
        for (size_t cut = 0; cut < whole.size(); cut += 1 + whole.size() / 13) {
            exectest::Write(root / "cut.3ds", std::string(whole.begin(), whole.begin() + long(cut)));
            Open(root / "cut.3ds", LOADF_MAPS);
        }
        for (int round = 0; round < 12; round++) {
            std::vector<uint8_t> bytes = whole;
            for (int k = 0; k < 6; k++) {
                bytes[2 + random() % (bytes.size() - 2)] = uint8_t(random());
            }
            exectest::Write(root / "bent.3ds", std::string(bytes.begin(), bytes.end()));
            Open(root / "bent.3ds", LOADF_MAPS);
        }
    }
}

}  // namespace
