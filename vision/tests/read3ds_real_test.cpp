// The reader over the 3D Studio files that Debian's model collection ships, compared with
// what that collection's command-line tool reads from the same files: object names,
// face totals, cameras and lights, material and map names, and the bounds of the
// points. Skipped, with a message, when the files or the tool are absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include "geodex/quaternion.h"
#include "model_reference.h"
#include "read3ds_fixture.h"

namespace {

using namespace read3dstest;
using namespace modelref;

const fs::path kModels = "/usr/share/assimp/models";

const char *const kFiles[] = {"CameraRollAnim.3ds", "CameraRollAnimWithChildObject.3ds", "RotatingCube.3DS",
                              "TargetCameraAnim.3ds", "cube_with_diffuse_texture.3DS",
                              "cube_with_specular_texture.3DS", "cubes_with_alpha.3DS", "fels.3ds", "test1.3ds",
                              "testFormatDetection"};

// What the tool's verbose summary says of a file.
struct Reference {
    uint32_t faces = 0, cameras = 0, lights = 0, animations = 0;
    bool placed = false;             // some node has a placement of its own
    float min[3] = {}, max[3] = {};
    std::set<std::string> nodes, materials, textures;
    std::vector<uint32_t> meshfaces;  // by mesh index
    uint32_t nodefaces = 0;          // the faces of every node's meshes
};

std::string Upper(std::string s)
{
    for (char &c : s) {
        c = char(std::toupper(uint8_t(c)));
    }
    return s;
}

std::string Quoted(const std::string &line)
{
    const size_t a = line.find('\''), b = line.rfind('\'');
    return a != std::string::npos && b > a ? line.substr(a + 1, b - a - 1) : "";
}

bool ReadReference(const fs::path &file, Reference *r)
{
    std::istringstream lines(ToolSummary(file, " -v"));
    std::string line, section;
    bool any = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Faces:", 0) == 0) {
            r->faces = uint32_t(std::stoul(line.substr(6)));
            any = true;
        } else if (line.rfind("Animations:", 0) == 0) {
            r->animations = uint32_t(std::stoul(line.substr(11)));
        } else if (line.rfind("Cameras:", 0) == 0) {
            r->cameras = uint32_t(std::stoul(line.substr(8)));
        } else if (line.rfind("Lights:", 0) == 0) {
            r->lights = uint32_t(std::stoul(line.substr(7)));
        } else if (line.rfind("Minimum point", 0) == 0 || line.rfind("Maximum point", 0) == 0) {
            float *v = line[1] == 'i' ? r->min : r->max;
            std::sscanf(line.c_str() + line.find('('), "(%f %f %f)", &v[0], &v[1], &v[2]);
        } else if (line.rfind("Meshes:  (name)", 0) == 0) {
            section = "Meshe";
        } else if (line.rfind("Named Materials", 0) == 0 || line.rfind("Texture Refs", 0) == 0 ||
                   line.rfind("Node hierarchy", 0) == 0) {
            section = line.substr(0, 5);
        } else if (section == "Named" && line.rfind("    '", 0) == 0) {
            r->materials.insert(Quoted(line));
        } else if (section == "Textu" && line.rfind("    '", 0) == 0) {
            r->textures.insert(Upper(Quoted(line)));
        } else if (section == "Node " && (line.find("\xe2\x94\x9c\xe2\x95\xb4") != std::string::npos ||
                                          line.find("\xe2\x94\x94\xe2\x95\xb4") != std::string::npos)) {
            std::string name = line.substr(line.find("\xe2\x95\xb4") + 3);
            name = name.substr(0, name.find(" (mesh"));
            r->nodes.insert(name);
            const size_t mesh = line.find("(mesh ");
            for (size_t at = mesh == std::string::npos ? line.size() : mesh + 6; at < line.size();) {
                const uint32_t index = uint32_t(std::strtoul(line.c_str() + at, nullptr, 10));
                r->nodefaces += index < r->meshfaces.size() ? r->meshfaces[index] : 0;
                const size_t comma = line.find(',', at);
                at = comma == std::string::npos ? line.size() : comma + 1;
            }
        } else if (section == "Meshe" && line.find("]: [") == std::string::npos && line.find("): [") != std::string::npos) {
            unsigned index = 0, vertices = 0, bones = 0, faces = 0;
            if (std::sscanf(line.c_str(), " %u", &index) == 1 &&
                std::sscanf(line.c_str() + line.find("): [") + 4, "%u / %u / %u", &vertices, &bones, &faces) == 3) {
                r->meshfaces.resize(std::max<size_t>(r->meshfaces.size(), index + 1));
                r->meshfaces[index] = faces;
            }
        } else if (section == "Node " && !r->nodes.empty() && line.find(":[") != std::string::npos) {
            r->placed = true;
        }
    }
    return any;
}

std::string BaseName(const char *map)
{
    std::string s = map;
    const size_t cut = s.find_last_of("\\/:");
    return Upper(cut == std::string::npos ? s : s.substr(cut + 1));
}

// Each camera's horizontal field of view in degrees, as the tool exports it for an
// interchange format that keeps cameras (its dump leaves them out).
std::vector<std::pair<std::string, float>> ReadCameraFovs(const fs::path &file, const fs::path &out)
{
    std::vector<std::pair<std::string, float>> cameras;
    std::istringstream lines(RunTool("export '" + file.string() + "' '" + out.string() + "' -fcollada", out));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("<camera ") != std::string::npos && line.find("name=\"") != std::string::npos) {
            const size_t a = line.find("name=\"") + 6;
            cameras.push_back({line.substr(a, line.find('"', a) - a), 0.0f});
        } else if (line.find("<xfov") != std::string::npos && !cameras.empty()) {
            cameras.back().second = std::stof(line.substr(line.find('>') + 1));
        }
    }
    return cameras;
}

void Widen(float lo[3], float hi[3], const float q[3])
{
    for (int k = 0; k < 3; k++) {
        lo[k] = std::min(lo[k], q[k]);
        hi[k] = std::max(hi[k], q[k]);
    }
}

// Bounds within 1e-4 of the larger magnitude on each axis.
void ExpectBounds(const float lo[3], const float hi[3], const Reference &ref)
{
    for (int k = 0; k < 3; k++) {
        const float scale = std::max({1.0f, std::fabs(ref.min[k]), std::fabs(ref.max[k])});
        EXPECT_NEAR(lo[k], ref.min[k], 1e-4f * scale) << "axis " << k;
        EXPECT_NEAR(hi[k], ref.max[k], 1e-4f * scale) << "axis " << k;
    }
}

class ReadRealTest : public ReadTest {
protected:
    void SetUp() override
    {
        ReadTest::SetUp();
        if (!fs::exists(kModels / "3DS") || !fs::exists(kTool)) {
            GTEST_SKIP() << "install assimp-testmodels and assimp-utils for the real 3D Studio files";
        }
    }
    void ClearScene()
    {
        RemoveResource(&scene->resource.resource);
        scene = NewScene("Scene");
    }
    // The file of the collection read into a fresh scene; its path.
    fs::path ReadFile(const char *name)
    {
        ClearScene();
        const fs::path path = kModels / "3DS" / name;
        ReadBytes(exectest::ReadBytes(path));
        return path;
    }
};

TEST_F(ReadRealTest, EveryFileReadsAsTheReferenceToolReadsIt)
{
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        const fs::path path = ReadFile(name);
        Reference ref;
        ASSERT_TRUE(ReadReference(path, &ref));
        uint32_t faces = 0;
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        std::set<std::string> names;
        for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            t_object *o = reinterpret_cast<t_object *>(n);
            if (o->vertexcount == 0) {
                continue;
            }
            names.insert(n->name);
            faces += Triangles(o);
            for (uint32_t i = 0; i < o->vertexcount; i++) {
                const fvector p = o->vertices[i].pos;
                // The tool turns z up into y up: (x, y, z) becomes (x, z, -y).
                const float q[3] = {p.x, p.z, -p.y};
                Widen(lo, hi, q);
            }
        }
        EXPECT_GT(ref.nodefaces, 0u);
        EXPECT_EQ(faces, ref.nodefaces) << "every node's faces: an instance counts its source's";
        EXPECT_EQ(CountListEntries(&scene->contexts), ref.cameras);
        EXPECT_EQ(CountListEntries(&scene->lights), ref.lights);
        for (const std::string &object : names) {
            if (ref.nodes.count("3DSMesh_0") == 0) {
                EXPECT_EQ(ref.nodes.count(object), 1u) << object;
            }
        }
        std::set<std::string> materials, maps;
        for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
            materials.insert(n->name);
            EXPECT_EQ(ref.materials.count(n->name), 1u) << n->name;
        }
        EXPECT_LE(ref.materials.size(), materials.size() + 1) << "the tool adds at most its default";
        for (t_Node *n = load->materials.head; n->succ != nullptr; n = n->succ) {
            const T_LOADED_MATERIAL *m = reinterpret_cast<const T_LOADED_MATERIAL *>(n);
            for (const auto &map : m->maps) {
                if (map[0] != 0) {
                    maps.insert(BaseName(map));
                }
            }
        }
        EXPECT_EQ(maps, ref.textures);
        // The tool places the points by pivots and keys, which the scene loader applies
        // after the walk: the raw points are compared where no node is placed.
        if (!ref.placed) {
            ExpectBounds(lo, hi, ref);
        }
    }
}

// The turn of a key as a quaternion.
quaternion KeyTurn(const T_ROT_KEY &key)
{
    fvector axis = key.axis;
    quaternion q;
    QuatFromAxisAngle(&axis, &q, key.angle);
    return q;
}

quaternion QuatProduct(const quaternion &a, const quaternion &b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

TEST_F(ReadRealTest, KeysAreTheOnesTheReferenceToolDumps)
{
    uint32_t positions = 0, rotations = 0, rolls = 0;
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        const fs::path path = ReadFile(name);
        for (const DumpTrack &track : ReadDump(path, root / "dump.xml").tracks) {
            const std::string &node = track.node;
            t_Node *thing = FindNode(scene->root.resource.children.head, node.c_str());
            // A camera's turns are its roll track.
            const bool turns = thing != nullptr && track.rotations.size() >= 2;
            const bool rolled = thing == nullptr && track.rotations.size() >= 2;
            if (thing == nullptr) {
                thing = FindNode(scene->contexts.head, node.c_str());
            }
            ASSERT_NE(thing, nullptr) << node;
            if (track.positions.size() < 2 && !turns && !rolled) {
                continue;
            }
            T_ANIM_NODE *anim = GetObjectAnim(reinterpret_cast<t_object *>(thing));
            ASSERT_NE(anim, nullptr) << node;
            const auto *data = static_cast<const T_KEYFRAME_DATA *>(anim->controller->data);
            if (rolled) {
                // The tool gives each roll as a turn about its x axis and chains the keys as
                // it chains turns; the file's rolls are whole angles, ours.
                ASSERT_EQ(data->roll.count, track.rotations.size()) << node;
                const auto *mine = static_cast<const T_ROLL_KEY *>(data->roll.keys);
                float chained = 0.0f;
                for (size_t i = 0; i < track.rotations.size(); i++) {
                    const DumpKey &key = track.rotations[i];
                    EXPECT_EQ(float(mine[i].frame), key.time) << node << " key " << i;
                    EXPECT_NEAR(key.p[1], 0.0f, 1e-6f);
                    EXPECT_NEAR(key.p[2], 0.0f, 1e-6f);
                    chained += mine[i].angle;
                    EXPECT_NEAR(chained, 2.0f * std::atan2(key.p[0], key.p[3]), 1e-5f) << node << " key " << i;
                }
                rolls++;
            }
            if (track.positions.size() >= 2) {
                ASSERT_EQ(data->position.count, track.positions.size()) << node;
                const auto *mine = static_cast<const T_POS_KEY *>(data->position.keys);
                for (size_t i = 0; i < track.positions.size(); i++) {
                    const DumpKey &key = track.positions[i];
                    EXPECT_EQ(float(mine[i].frame), key.time) << node << " key " << i;
                    const float p[3] = {mine[i].position.x, mine[i].position.y, mine[i].position.z};
                    for (int k = 0; k < 3; k++) {
                        EXPECT_NEAR(p[k], key.p[k], 1e-4f * std::max(1.0f, std::fabs(key.p[k]))) << node << " key " << i;
                    }
                }
                positions++;
            }
            if (turns) {
                // Each of ours is the turn towards the next key (the first orientation is the
                // object's own); the tool's keys are whole, turn the other way (its points are
                // columns), and q and -q are one turn. Ours are chained from the tool's first.
                ASSERT_EQ(data->rotation.count, track.rotations.size()) << node;
                const auto *mine = static_cast<const T_ROT_KEY *>(data->rotation.keys);
                const auto ours = [](const DumpKey &key) { return quaternion{key.p[3], -key.p[0], -key.p[1], -key.p[2]}; };
                quaternion whole = ours(track.rotations[0]);
                for (size_t i = 0; i < track.rotations.size(); i++) {
                    EXPECT_EQ(float(mine[i].frame), track.rotations[i].time) << node << " key " << i;
                    if (i > 0) {
                        whole = QuatProduct(KeyTurn(mine[i - 1]), whole);
                        quaternion ref = ours(track.rotations[i]);
                        EXPECT_NEAR(std::fabs(QuatDot(&whole, &ref)), 1.0f, 1e-5f) << node << " key " << i;
                    }
                }
                rotations++;
            }
        }
    }
    EXPECT_GT(positions, 0u) << "the animated files have position tracks";
    EXPECT_GT(rotations, 0u) << "the rotating cube has a rotation track";
    EXPECT_EQ(rolls, 2u) << "the two rolling cameras";
}

TEST_F(ReadRealTest, CameraFieldsOfViewAreTheReferenceTools)
{
    uint32_t compared = 0;
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        const fs::path path = ReadFile(name);
        for (const auto &[camera, fov] : ReadCameraFovs(path, root / "cameras.dae")) {
            const T_3D_CONTEXT *context = reinterpret_cast<const T_3D_CONTEXT *>(FindNode(scene->contexts.head, camera.c_str()));
            ASSERT_NE(context, nullptr) << camera;
            // The tool passes the file's lens through as its field of view; ours is 2400 / lens.
            EXPECT_NEAR(context->camera.fov, 2400.0f / fov, 1e-4f * context->camera.fov) << camera;
            compared++;
        }
    }
    EXPECT_EQ(compared, 3u) << "three of the files have a camera";
}

// The points of a list that differ by more than a relative 1e-4 on some axis.
std::vector<fvector> Distinct(const std::vector<fvector> &points)
{
    const auto same = [](float a, float b) { return std::fabs(a - b) <= 1e-4f * std::max({1.0f, std::fabs(a), std::fabs(b)}); };
    std::vector<fvector> out;
    for (const fvector &p : points) {
        if (std::none_of(out.begin(), out.end(), [&](const fvector &q) { return same(p.x, q.x) && same(p.y, q.y) && same(p.z, q.z); })) {
            out.push_back(p);
        }
    }
    return out;
}

TEST_F(ReadRealTest, EachObjectHasTheReferenceToolsDistinctPoints)
{
    uint32_t compared = 0, same = 0;
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        const fs::path path = ReadFile(name);
        Reference ref;
        ASSERT_TRUE(ReadReference(path, &ref));
        const Dump dump = ReadDump(path, root / "dump.xml");
        // The tool splits the points per face and an object per material; its nodes are
        // ours by name, or in file order where it names them itself.
        std::vector<std::vector<fvector>> theirs;
        std::vector<std::string> names;
        for (const auto &[node, meshes] : dump.nodes) {
            if (meshes.empty()) {
                continue;
            }
            std::vector<fvector> points;
            for (uint32_t m : meshes) {
                ASSERT_LT(m, dump.meshes.size()) << node;
                points.insert(points.end(), dump.meshes[m].begin(), dump.meshes[m].end());
            }
            theirs.push_back(Distinct(points));
            names.push_back(node);
        }
        const bool named = ref.nodes.count("3DSMesh_0") == 0;
        size_t index = 0;
        for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            const t_object *o = reinterpret_cast<const t_object *>(n);
            if (o->vertexcount == 0) {
                continue;
            }
            SCOPED_TRACE(n->name);
            const size_t at = named ? size_t(std::find(names.begin(), names.end(), n->name) - names.begin()) : index++;
            ASSERT_LT(at, theirs.size());
            std::vector<fvector> points;
            for (uint32_t i = 0; i < o->vertexcount; i++) {
                points.push_back(o->vertices[i].pos);
            }
            const std::vector<fvector> mine = Distinct(points);
            EXPECT_EQ(mine.size(), theirs[at].size());
            compared++;
            // The tool keeps an object's points in the object's own frame, which is ours
            // where no node places it: then, as the counts agree, each of ours is one of its.
            for (size_t i = 0; i < mine.size() && !ref.placed; i++) {
                std::vector<fvector> both = theirs[at];
                both.push_back(mine[i]);
                EXPECT_EQ(Distinct(both).size(), theirs[at].size()) << "point " << i << " is not the tool's";
                same += i == 0;
            }
        }
    }
    EXPECT_GE(compared, 20u);
    EXPECT_GE(same, 2u) << "objects compared point by point";
}

// The bounds the tool gives a file whose nodes are placed: it takes each object's points
// into the object's frame (its mesh matrix undone, less the pivot), turns them z up into
// y up and then moves them by the first position key, which it leaves in the file's axes.
// Ours from the walk's records: the mesh matrix's rows and translation, where the one key of
// each still node agrees.
TEST_F(ReadRealTest, PlacedFilesHaveTheReferenceToolsBounds)
{
    uint32_t compared = 0;
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        const fs::path path = ReadFile(name);
        Reference ref;
        ASSERT_TRUE(ReadReference(path, &ref));
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        bool turned = false;
        for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            const t_object *o = reinterpret_cast<const t_object *>(n);
            const float *m = o->local.m;
            const float pivot[3] = {0, 0, 0};
            const float *at = pivot;
            for (t_Node *i = load->info.head; i->succ != nullptr; i = i->succ) {
                const T_KEYFRAME_INFO *info = reinterpret_cast<const T_KEYFRAME_INFO *>(i);
                at = info->item == &o->resource.resource ? info->pivot : at;
            }
            for (int r = 0; r < 3; r++) {
                for (int c = 0; c < 3; c++) {
                    turned = turned || std::fabs(m[4 * r + c] - (r == c ? 1.0f : 0.0f)) > 1e-6f;
                }
            }
            for (uint32_t i = 0; i < o->vertexcount; i++) {
                const fvector p = o->vertices[i].pos;
                const float d[3] = {p.x - m[12], p.y - m[13], p.z - m[14]};
                float l[3];
                for (int r = 0; r < 3; r++) {
                    l[r] = d[0] * m[4 * r] + d[1] * m[4 * r + 1] + d[2] * m[4 * r + 2] - at[r];
                }
                const float q[3] = {l[0] + m[12], l[2] + m[13], -l[1] + m[14]};
                Widen(lo, hi, q);
            }
        }
        // Where a first rotation key turns a node the tool's placement is not this one.
        if (!ref.placed || turned) {
            continue;
        }
        ExpectBounds(lo, hi, ref);
        compared++;
    }
    EXPECT_EQ(compared, 2u) << "the two camera files whose box is placed without a turn";
}

TEST_F(ReadRealTest, AnEmptyFileIsRefused)
{
    const std::string path = SystemPath(kModels / "invalid" / "empty.3ds");
    EXPECT_EQ(OpenResource(&_VisionBase.scenes, path.c_str(), RF_FULLPATH, 0), nullptr);
}

TEST_F(ReadRealTest, CutAndChangedRealFilesNeverCrash)
{
    std::mt19937 random(121);
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> whole = exectest::ReadBytes(kModels / "3DS" / name);
        ASSERT_GT(whole.size(), 6u);
        for (size_t cut = 0; cut < whole.size(); cut += 1 + whole.size() / 97) {
            ClearScene();
            ReadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
        }
        for (int round = 0; round < 40; round++) {
            ClearScene();
            std::vector<uint8_t> bytes = whole;
            for (int k = 0; k < 6; k++) {
                bytes[random() % bytes.size()] = uint8_t(random());
            }
            ReadBytes(bytes);
        }
    }
}

}  // namespace
