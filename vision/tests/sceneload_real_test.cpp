// Debian's 3D Studio models loaded as scenes: each world box against the file's own
// points and against the reference tool's, and the animated nodes at their first, middle
// and last frames against the keys the tool dumps. Skipped, with a message, when the
// files or the tool are absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include "exec/byteorder.h"
#include "geodex/quaternion.h"
#include "model_reference.h"
#include "sceneload_fixture.h"

namespace {

using namespace read3dstest;
using namespace sceneloadtest;
using namespace modelref;

const fs::path kModels = "/usr/share/assimp/models/3DS";

const char *const kFiles[] = {"CameraRollAnim.3ds", "CameraRollAnimWithChildObject.3ds", "RotatingCube.3DS",
                              "TargetCameraAnim.3ds", "cube_with_diffuse_texture.3DS",
                              "cube_with_specular_texture.3DS", "cubes_with_alpha.3DS", "fels.3ds", "test1.3ds",
                              "testFormatDetection"};

struct Box {
    float min[3] = {1e30f, 1e30f, 1e30f}, max[3] = {-1e30f, -1e30f, -1e30f};
    void Widen(const float q[3])
    {
        for (int k = 0; k < 3; k++) {
            min[k] = std::min(min[k], q[k]);
            max[k] = std::max(max[k], q[k]);
        }
    }
};

bool ReferenceBox(const fs::path &file, Box *box)
{
    std::istringstream lines(ToolSummary(file, ""));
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

// The file's own points, which it keeps in the world at the pose its mesh matrices give,
// from a walk of MAIN, EDIT, the named objects and their meshes.
void WidenByFile(const std::vector<uint8_t> &b, uint32_t at, uint32_t end, Box *box)
{
    while (at + 6 <= end) {
        const uint16_t id = Le16(&b[at]);
        const uint32_t size = Le32(&b[at + 2]);
        if (size < 6 || size > end - at) {
            return;
        }
        uint32_t inner = at + 6;
        if (id == 0x4000) {
            while (inner < at + size && b[inner] != 0) {
                inner++;
            }
            inner++;
        }
        if (id == 0x4D4D || id == 0x3D3D || id == 0x4000 || id == 0x4100) {
            WidenByFile(b, inner, at + size, box);
        } else if (id == 0x4110 && size >= 8) {
            const uint32_t count = std::min<uint32_t>(Le16(&b[at + 6]), (size - 8) / 12);
            for (uint32_t i = 0; i < count; i++) {
                float p[3];
                std::memcpy(p, &b[at + 8 + 12 * i], sizeof(p));
                box->Widen(p);
            }
        }
        at += size;
    }
}

// Our world points of a tree.
void WidenByTree(t_object *object, FMATRIX parent, Box *box)
{
    FMATRIX world;
    ComposeFMatrix(&parent, &object->local, &world);
    for (uint32_t i = 0; i < object->vertexcount; i++) {
        fvector p = object->vertices[i].pos, q;
        TransformFMatrixFV(&world, &p, &q);
        const float w[3] = {q.x, q.y, q.z};
        box->Widen(w);
    }
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        WidenByTree(reinterpret_cast<t_object *>(n), world, box);
    }
}

// The tool's frame: z up becomes y up, while each top-level node's translation t stays in
// the file's axes, so that a point q of a tree at t is (q - t) turned, plus t.
void ToolAxes(const Box &world, const fvector &t, Box *out)
{
    for (int corner = 0; corner < 8; corner++) {
        const float q[3] = {(corner & 1) ? world.max[0] : world.min[0], (corner & 2) ? world.max[1] : world.min[1],
                            (corner & 4) ? world.max[2] : world.min[2]};
        const float d[3] = {q[0] - t.x, q[1] - t.y, q[2] - t.z};
        const float turned[3] = {d[0] + t.x, d[2] + t.y, -d[1] + t.z};
        out->Widen(turned);
    }
}

void ExpectSameBox(const Box &ours, const Box &theirs, const char *what)
{
    float scale = 1.0f;
    for (int k = 0; k < 3; k++) {
        scale = std::max({scale, std::fabs(theirs.min[k]), std::fabs(theirs.max[k])});
    }
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(ours.min[k], theirs.min[k], 1e-4f * scale) << what << ", axis " << k;
        EXPECT_NEAR(ours.max[k], theirs.max[k], 1e-4f * scale) << what << ", axis " << k;
    }
}

class SceneLoadRealTest : public SceneLoadTest {
protected:
    void SetUp() override
    {
        SceneLoadTest::SetUp();
        if (!fs::exists(kModels) || !fs::exists(kTool)) {
            GTEST_SKIP() << "install assimp-testmodels and assimp-utils for the real 3D Studio files";
        }
    }
    // The file of the collection loaded; the resource layer takes a format from the extension.
    t_scene *OpenModel(const char *file)
    {
        const fs::path copy = root / (fs::path(file).has_extension() ? std::string(file) : std::string(file) + ".3ds");
        fs::copy_file(kModels / file, copy, fs::copy_options::overwrite_existing);
        return Open(copy, LOADF_MAPS);
    }
    // Our world box, in the file's axes or in the tool's.
    Box WorldBox(bool toolaxes)
    {
        Box box;
        FMATRIX identity;
        FMatMakeIdentity(&identity);
        for (t_Node *n = loaded->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            t_object *o = reinterpret_cast<t_object *>(n);
            Box tree;
            WidenByTree(o, identity, &tree);
            if (tree.min[0] > tree.max[0]) {
                continue;
            }
            if (!toolaxes) {
                box.Widen(tree.min);
                box.Widen(tree.max);
            } else {
                ToolAxes(tree, {o->local.m[12], o->local.m[13], o->local.m[14]}, &box);
            }
        }
        return box;
    }
    // Every object and camera of the scene that has keys, at the frame.
    void PlayAt(float frame)
    {
        for (t_Node *n = loaded->animations->anims.head; n->succ != nullptr; n = n->succ) {
            t_object *owner = reinterpret_cast<t_object *>(reinterpret_cast<T_ANIM_NODE *>(n)->owner);
            SetObjectAnimFlags(owner, ANIMF_PLAYING);
            UpdateObjectAnim(owner, &frame);
        }
    }
};

// The files keep their points in the world, at the pose of their mesh matrices: a still
// file's world box is its points' box. The rotating cube's file keeps it at its last frame,
// where the chain of its turn keys, taken in the sense of the quaternion's matrix for row
// vectors, brings it back. The tool agrees where no node is turned and at the cube's first
// frame; its boxes of the turned still files are not their points.
TEST_F(SceneLoadRealTest, WorldBoxesAreTheFilesPoints)
{
    uint32_t own = 0, tools = 0, turned = 0;
    for (const char *file : kFiles) {
        SCOPED_TRACE(file);
        ASSERT_NE(OpenModel(file), nullptr);
        Box points, theirs;
        WidenByFile(exectest::ReadBytes(kModels / file), 0, uint32_t(fs::file_size(kModels / file)), &points);
        ASSERT_TRUE(ReferenceBox(kModels / file, &theirs));
        bool turning = false, rotated = false;
        for (t_Node *n = loaded->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            const t_object *o = reinterpret_cast<const t_object *>(n);
            const T_ANIM_NODE *anim = o->animation;
            turning = turning || (anim != nullptr && static_cast<const T_KEYFRAME_DATA *>(anim->controller->data)->rotation.count > 1);
            for (int k = 0; k < 12; k++) {
                rotated = rotated || (k % 4 != 3 && std::fabs(o->local.m[k] - (k % 5 == 0 ? 1.0f : 0.0f)) > 1e-5f);
            }
        }
        // The camera's child keeps its stored pose: contexts carry no children.
        const bool childofcamera = std::string(file) == "CameraRollAnimWithChildObject.3ds";
        if (turning && !childofcamera) {
            // Saved at its last frame: the points are where the whole track brings the cube.
            // At the first frame the tool places it as we do, in our sense, though its own
            // rotation keys begin with no turn.
            ExpectSameBox(WorldBox(true), theirs, "the tool's box at the first frame");
            PlayAt(float(loaded->animations->framecount - 1));
            ExpectSameBox(WorldBox(false), points, "the file's points at the last frame");
            turned++;
            continue;
        }
        ExpectSameBox(WorldBox(false), points, "the file's points at load");
        own++;
        // The tool's boxes of turned still files are not the files' points: compared where
        // no node is turned.
        if (!childofcamera && !rotated) {
            ExpectSameBox(WorldBox(true), theirs, "the tool's box");
            tools++;
        }
        turned += rotated;
    }
    EXPECT_EQ(own, 9u);
    EXPECT_EQ(tools, 4u) << "the two camera files, the rock and the file without extension";
    EXPECT_EQ(turned, 6u) << "the two textured cubes, the cubes with alpha, test1, the rotating cube and the camera's child";
}

// 3 x 3 rotations, row-major, for row vectors: p x (a x b) turns by a first.
struct Turn {
    float m[3][3];
};

Turn Product(const Turn &a, const Turn &b)
{
    Turn out = {};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            for (int k = 0; k < 3; k++) {
                out.m[r][c] += a.m[r][k] * b.m[k][c];
            }
        }
    }
    return out;
}

Turn Transposed(const Turn &a)
{
    Turn out;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            out.m[r][c] = a.m[c][r];
        }
    }
    return out;
}

// The tool's whole turn of a key as its quaternion's matrix.
Turn ToolWhole(const DumpKey &key)
{
    quaternion q = {key.p[3], key.p[0], key.p[1], key.p[2]};
    FMATRIX m;
    QuatToFMatrix(&q, &m);
    Turn t;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            t.m[r][c] = m.m[4 * r + c];
        }
    }
    return t;
}

// The whole turn at each of the tool's keys, rebuilt from its key-to-key turns: the tool
// takes each key's turn the other way round (the transpose), so its whole turns chain the
// transposed turns; ours chain the turns themselves, in the same order.
std::vector<Turn> ChainedTurns(const std::vector<DumpKey> &keys)
{
    std::vector<Turn> out;
    for (size_t i = 0; i < keys.size(); i++) {
        const Turn whole = ToolWhole(keys[i]);
        const Turn step = i == 0 ? whole : Product(Transposed(ToolWhole(keys[i - 1])), whole);
        const Turn turn = Transposed(step);
        out.push_back(i == 0 ? turn : Product(out.back(), turn));
    }
    return out;
}

// The key at a time, or the last before it.
const DumpKey &KeyAt(const std::vector<DumpKey> &keys, float time)
{
    size_t i = 0;
    while (i + 1 < keys.size() && keys[i + 1].time <= time) {
        i++;
    }
    return keys[i];
}

TEST_F(SceneLoadRealTest, AnimatedNodesAreWhereTheToolsKeysPutThemAtThreeFrames)
{
    const struct {
        const char *file, *node;
        bool camera;
        bool turns;                  // the turn is compared; the camera's child turns in its frame
    } cases[] = {
        {"CameraRollAnimWithChildObject.3ds", "Box02", false, false},
        {"RotatingCube.3DS", "Box01", false, true},
        {"TargetCameraAnim.3ds", "Camera01", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_NE(OpenModel(c.file), nullptr);
        const Dump dump = ReadDump(kModels / c.file, root / "dump.xml");
        const auto track = std::find_if(dump.tracks.begin(), dump.tracks.end(), [&](const DumpTrack &t) { return t.node == c.node; });
        ASSERT_NE(track, dump.tracks.end());
        const std::vector<DumpKey> &keys = c.turns ? track->rotations : track->positions;
        ASSERT_GT(keys.size(), 2u);
        const FMATRIX *m = nullptr;
        if (c.camera) {
            auto *context = reinterpret_cast<T_3D_CONTEXT *>(FindNode(loaded->contexts.head, c.node));
            ASSERT_NE(context, nullptr);
            m = &context->camera.camera;
        } else {
            t_object *object = Find(c.node);
            ASSERT_NE(object, nullptr);
            m = &object->local;
        }
        const std::vector<Turn> chained = ChainedTurns(track->rotations);
        for (float frame : {keys.front().time, keys[keys.size() / 2].time, keys.back().time}) {
            SCOPED_TRACE(frame);
            PlayAt(frame);
            const DumpKey &at = KeyAt(track->positions, frame);
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(m->m[12 + k], at.p[k], 1e-4f * std::max(1.0f, std::fabs(at.p[k]))) << "position " << k;
            }
            if (c.turns) {
                const size_t at = size_t(std::find_if(keys.begin(), keys.end(), [&](const DumpKey &k) { return k.time == frame; }) - keys.begin());
                ASSERT_LT(at, chained.size());
                for (int r = 0; r < 3; r++) {
                    for (int k = 0; k < 3; k++) {
                        EXPECT_NEAR(m->m[4 * r + k], chained[at].m[r][k], 2e-4f) << "rotation row " << r << " element " << k;
                    }
                }
            }
        }
    }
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
