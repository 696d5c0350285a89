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
#include "read3ds_fixture.h"

namespace {

using namespace read3dstest;

const fs::path kModels = "/usr/share/assimp/models";
const char *const kTool = "/usr/bin/assimp";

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
    const std::string command = std::string(kTool) + " info '" + file.string() + "' -v 2>/dev/null";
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

// The position keys the tool's dump writes for each animated node: name, then frame and point.
struct DumpKey {
    float time;
    float p[3];
};
std::vector<std::pair<std::string, std::vector<DumpKey>>> ReadDumpKeys(const fs::path &file, const fs::path &out)
{
    std::vector<std::pair<std::string, std::vector<DumpKey>>> tracks;
    const std::string command = std::string(kTool) + " dump '" + file.string() + "' '" + out.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return tracks;
    }
    std::istringstream lines(exectest::Read(out));
    std::string line;
    bool positions = false;
    while (std::getline(lines, line)) {
        if (line.find("<NodeAnim node=\"") != std::string::npos) {
            const size_t a = line.find('"') + 1;
            tracks.push_back({line.substr(a, line.find('"', a) - a), {}});
        } else if (line.find("<PositionKeyList") != std::string::npos) {
            positions = true;
        } else if (line.find("</PositionKeyList") != std::string::npos) {
            positions = false;
        } else if (positions && !tracks.empty() && line.find("<PositionKey time=\"") != std::string::npos) {
            DumpKey k = {};
            k.time = std::stof(line.substr(line.find('"') + 1));
            std::string point;
            std::getline(lines, point);
            std::sscanf(point.c_str(), " %f %f %f", &k.p[0], &k.p[1], &k.p[2]);
            tracks.back().second.push_back(k);
        }
    }
    return tracks;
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
};

TEST_F(ReadRealTest, EveryFileReadsAsTheReferenceToolReadsIt)
{
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        ClearScene();
        const fs::path path = kModels / "3DS" / name;
        Reference ref;
        ASSERT_TRUE(ReadReference(path, &ref));
        ReadBytes(exectest::ReadBytes(path));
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
                for (int k = 0; k < 3; k++) {
                    lo[k] = std::min(lo[k], q[k]);
                    hi[k] = std::max(hi[k], q[k]);
                }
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
        for (int k = 0; k < 3 && !ref.placed; k++) {
            const float scale = std::max({1.0f, std::fabs(ref.min[k]), std::fabs(ref.max[k])});
            EXPECT_NEAR(lo[k], ref.min[k], 1e-4f * scale) << "axis " << k;
            EXPECT_NEAR(hi[k], ref.max[k], 1e-4f * scale) << "axis " << k;
        }
    }
}

TEST_F(ReadRealTest, PositionKeysAreTheOnesTheReferenceToolDumps)
{
    uint32_t compared = 0;
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        ClearScene();
        const fs::path path = kModels / "3DS" / name;
        ReadBytes(exectest::ReadBytes(path));
        for (const auto &[node, keys] : ReadDumpKeys(path, root / "dump.xml")) {
            t_Node *thing = FindNode(scene->root.resource.children.head, node.c_str());
            if (thing == nullptr) {
                thing = FindNode(scene->contexts.head, node.c_str());
            }
            ASSERT_NE(thing, nullptr) << node;
            if (keys.size() < 2) {
                continue;
            }
            T_ANIM_NODE *anim = GetObjectAnim(reinterpret_cast<t_object *>(thing));
            ASSERT_NE(anim, nullptr) << node;
            const auto *data = static_cast<const T_KEYFRAME_DATA *>(anim->controller->data);
            ASSERT_EQ(data->position.count, keys.size()) << node;
            const auto *mine = static_cast<const T_POS_KEY *>(data->position.keys);
            for (size_t i = 0; i < keys.size(); i++) {
                EXPECT_EQ(float(mine[i].frame), keys[i].time) << node << " key " << i;
                const float p[3] = {mine[i].position.x, mine[i].position.y, mine[i].position.z};
                for (int k = 0; k < 3; k++) {
                    EXPECT_NEAR(p[k], keys[i].p[k], 1e-4f * std::max(1.0f, std::fabs(keys[i].p[k]))) << node << " key " << i;
                }
            }
            compared++;
        }
    }
    EXPECT_GT(compared, 0u) << "the animated files have position tracks";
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
