// The generated scenes read by the reference tool of Debian's model collection: the same
// objects, face counts and world boxes as the scene load gives them. An independent check
// of the scene writer. Skipped, with a message, when the tool is absent.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include "content/tests/content_fixture.h"

namespace {

using namespace contenttest;

// Runs the external tool on four generated scenes and compares its text dump with the tree our
// loader builds. ReadDump parses the dump and Collect walks the loaded tree; both fill a map from
// object name to face count and world box, which the test then compares entry by entry. The name
// is the only link between the two sides, so objects need distinct names within a scene.
const char *const kTool = "/usr/bin/assimp";

struct Box {
    // Starts inside out, so that the first point added sets both corners. Without points, low
    // stays above high.
    fvector low = {1e30f, 1e30f, 1e30f}, high = {-1e30f, -1e30f, -1e30f};
    void Add(const fvector &p)
    {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
};

// What the tool's dump says of each node that has meshes: its faces and its world box
// (the tool's own root turn to y-up left out).
struct Reference {
    uint32_t faces = 0;
    Box box;
};

using Matrix = std::array<float, 16>;   // row-major, column vectors: translation in the last column

// For column vectors the parent's world matrix goes on the left and the child's own on the right.
// The result starts at zero because the loop adds into it.
Matrix Multiply(const Matrix &a, const Matrix &b)
{
    Matrix m{};
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            for (int k = 0; k < 4; k++) {
                m[4 * r + c] += a[4 * r + k] * b[4 * k + c];
            }
        }
    }
    return m;
}

std::map<std::string, Reference> ReadDump(const fs::path &file, const fs::path &dump)
{
    // The quotes keep paths with spaces in one piece for the shell; the tool's own output is
    // dropped.
    const std::string command = std::string(kTool) + " dump '" + file.string() + "' '" + dump.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        // An empty map stands for a failed run; the test asserts against it.
        return {};
    }
    std::istringstream lines(exectest::Read(dump));
    struct Node {
        std::string name;
        Matrix world;
        std::vector<uint32_t> meshes;
    };
    // The stack holds the open nodes from the root down to the current one. A node moves to done
    // when its end tag comes, children before their parent.
    std::vector<Node> stack, done;
    // Runs in step with meshpoints: the position in both is the mesh number that the nodes refer
    // to.
    std::vector<uint32_t> meshfaces;
    std::vector<std::vector<fvector>> meshpoints;
    std::string line;
    // Skips the five characters of num=" and reads up to the closing quote: num="12" gives 12.
    const auto number = [](const std::string &s) { return uint32_t(std::stoul(s.substr(s.find("num=\"") + 5))); };
    while (std::getline(lines, line)) {
        if (line.find("<Node name=\"") != std::string::npos) {
            const size_t a = line.find('"') + 1;
            Matrix identity{};
            identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
            // The name lies between the first two quotes of the line. The identity stays in place
            // for the root, whose matrix is read but not used.
            stack.push_back({line.substr(a, line.find('"', a) - a), identity, {}});
        } else if (line.find("<Matrix4>") != std::string::npos && !stack.empty()) {
            Matrix m{};
            for (int r = 0; r < 4 && std::getline(lines, line); r++) {
                std::sscanf(line.c_str(), " %f %f %f %f", &m[4 * r], &m[4 * r + 1], &m[4 * r + 2], &m[4 * r + 3]);
            }
            // The tool's root only turns the file to y-up.
            if (stack.size() > 1) {
                // A node right below the root takes its matrix as it is; deeper ones are
                // multiplied onto their parent's world. This needs a node's matrix to come before
                // its children in the dump.
                stack.back().world = stack.size() > 2 ? Multiply(stack[stack.size() - 2].world, m) : m;
            }
        } else if (line.find("<MeshRefs") != std::string::npos && !stack.empty()) {
            // The mesh numbers stand on the line after the tag; reading stops at the first thing
            // that is no number.
            std::getline(lines, line);
            std::istringstream in(line);
            for (uint32_t i; in >> i;) {
                stack.back().meshes.push_back(i);
            }
        } else if (line.find("</Node>") != std::string::npos && !stack.empty()) {
            done.push_back(stack.back());
            stack.pop_back();
        } else if (line.find("<FaceList num=") != std::string::npos) {
            // A face list opens a new mesh, and the positions that follow go to the latest one.
            // Faces therefore have to come before positions within a mesh.
            meshfaces.push_back(number(line));
            meshpoints.emplace_back();
        } else if (line.find("<Positions num=") != std::string::npos && !meshpoints.empty()) {
            // Takes one point per line for as many lines as announced, or fewer if the dump ends
            // early.
            for (uint32_t i = number(line); i > 0 && std::getline(lines, line); i--) {
                fvector p = {};
                std::sscanf(line.c_str(), " %f %f %f", &p.x, &p.y, &p.z);
                meshpoints.back().push_back(p);
            }
        }
    }
    std::map<std::string, Reference> out;
    for (const Node &n : done) {
        if (n.meshes.empty()) {
            continue;
        }
        // Joining waits until the whole dump is read, since the nodes name meshes by number. Nodes
        // of the same name add up in one entry.
        Reference &r = out[n.name];
        for (const uint32_t m : n.meshes) {
            if (m >= meshfaces.size()) {
                continue;
            }
            r.faces += meshfaces[m];
            for (const fvector &p : meshpoints[m]) {
                const Matrix &w = n.world;
                // Each row's fourth value, w[3], w[7] and w[11], is the translation.
                r.box.Add({w[0] * p.x + w[1] * p.y + w[2] * p.z + w[3], w[4] * p.x + w[5] * p.y + w[6] * p.z + w[7],
                           w[8] * p.x + w[9] * p.y + w[10] * p.z + w[11]});
            }
        }
    }
    return out;
}

class AssimpTest : public ContentTest {
protected:
    // Every object of the loaded tree with its triangles and world box.
    void Collect(t_object *object, std::map<std::string, Reference> *out)
    {
        for (t_object *child : Children(object)) {
            // Every child gets an entry, even one without triangles, whereas ReadDump drops nodes
            // without meshes. The size check in the test thus also asks that each loaded object
            // has a mesh in the dump. The scene's root itself is not entered.
            Reference &r = (*out)[Name(child)];
            T_DOBJECT_INFO info = {};
            GetObjectInfo(child, &info, 0);
            r.faces = info.triangles;
            for (const fvector &p : WorldPoints(child)) {
                r.box.Add(p);
            }
            Collect(child, out);
        }
    }
};

TEST_F(AssimpTest, TheReferenceToolReadsEverySceneAsOurLoaderDoes)
{
    if (!fs::exists(kTool)) {
        GTEST_SKIP() << "install assimp-utils for the reference tool";
    }
    // The track AI scene holds paths without faces, which the tool refuses to read.
    const char *const files[] = {"Worlds/TestRing/TestRing.vsf", "Worlds/TestLoop/TestLoop.vsf",
                                 "Vehicules/Cars/TestCar/TestCar.vsf", "Vehicules/Cars/TestCar/Dashboard.vsf"};
    for (const char *file : files) {
        // One dump path serves all the scenes, as ReadDump has finished with the file when it
        // returns.
        const std::map<std::string, Reference> reference = ReadDump(Scenes() / file, root / "dump.xml");
        ASSERT_FALSE(reference.empty()) << file << ": the tool read it";
        t_scene *scene = Open(Scenes() / file, 0);
        ASSERT_NE(scene, nullptr) << file;
        std::map<std::string, Reference> mine;
        Collect(&scene->root, &mine);
        // The sky box becomes the scene's sky, out of the object tree.
        std::map<std::string, Reference> theirs = reference;
        theirs.erase("SkyBox");
        // Equal sizes, together with finding each of their names among ours below, prove that both
        // sides hold the same names.
        ASSERT_EQ(mine.size(), theirs.size()) << file;
        for (const auto &[name, r] : theirs) {
            // Has to come before mine[name], which would quietly insert an empty entry for a
            // missing name.
            ASSERT_EQ(mine.count(name), 1u) << file << ": " << name;
            const Reference &m = mine[name];
            EXPECT_EQ(m.faces, r.faces) << file << ": " << name;
            // Absolute, in scene units: it absorbs the rounding of the text dump and of the matrix
            // products.
            const float tolerance = 1e-3f;
            EXPECT_NEAR(m.box.low.x, r.box.low.x, tolerance) << file << ": " << name;
            EXPECT_NEAR(m.box.low.y, r.box.low.y, tolerance) << file << ": " << name;
            EXPECT_NEAR(m.box.low.z, r.box.low.z, tolerance) << file << ": " << name;
            EXPECT_NEAR(m.box.high.x, r.box.high.x, tolerance) << file << ": " << name;
            EXPECT_NEAR(m.box.high.y, r.box.high.y, tolerance) << file << ": " << name;
            EXPECT_NEAR(m.box.high.z, r.box.high.z, tolerance) << file << ": " << name;
        }
        Close(scene);
    }
}

}  // namespace
