// The generated content copied from the build's installation root into a fresh one, with
// the vision module up over it and the content source root at the generated source maps.
// Helpers open scenes as resources, find objects and walk a file's chunks.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "exec/tests/testing.h"
#include "limner/imagefile.h"
#include "platform/files.h"
#include "vision/cdb.h"
#include "vision/octree.h"
#include "vision/sceneload.h"
#include "vision/surface.h"
#include "vision/tests/read3ds_fixture.h"
#include "vision/tests/vision_fixture.h"

namespace contenttest {

namespace fs = std::filesystem;

// Runs each content test on its own copy of the generated tree: SetUp copies it below the test
// root, points the content source root at the source maps and reads the surface properties.
// GeneratedRoot names the tree to copy from, or gives an empty path when ZVX_TEST_ROOT is unset.
// Scenes opened through Open are kept in a list, from which Close or TearDown releases them. The
// other helpers read objects of an open scene or scan the captured log, while WalkChunks needs
// only a file's bytes.
inline fs::path GeneratedRoot()
{
    const char *root = std::getenv("ZVX_TEST_ROOT");
    return root != nullptr ? fs::path(root) : fs::path();
}

// Every chunk identifier of a file, depth first; false when a size runs past its parent.
inline bool WalkChunks(const std::vector<uint8_t> &b, size_t from, size_t to, std::vector<uint16_t> *ids,
                       const std::set<uint16_t> &containers)
{
    size_t at = from;
    while (at + 6 <= to) {
        // The header is little-endian, two bytes of identifier and four of size: 4D 4D 10 00 00 00
        // reads as chunk 0x4D4D of 16 bytes.
        const uint16_t id = uint16_t(b[at] | (b[at + 1] << 8));
        const uint32_t size = uint32_t(b[at + 2] | (b[at + 3] << 8) | (b[at + 4] << 16) | (uint32_t(b[at + 5]) << 24));
        // The size counts the six header bytes too. A smaller one is malformed, and a size of zero
        // would keep the loop on the same chunk for ever.
        if (size < 6 || at + size > to) {
            return false;
        }
        ids->push_back(id);
        if (containers.count(id) != 0) {
            // The fixed data before a container's nested chunks.
            size_t skip = 0;
            // A zero-terminated name comes first: "Road" skips five bytes, the four letters and
            // the terminator.
            if (id == 0x4000 || id == 0x4130) {
                while (at + 6 + skip < to && b[at + 6 + skip] != 0) {
                    skip++;
                }
                skip++;
            } else if (id == 0x4120) {
                // A 16-bit count and then eight bytes per entry: a count of 3 skips 2 + 24 = 26
                // bytes.
                skip = 2 + 8 * size_t(b[at + 6] | (b[at + 7] << 8));
            } else if (id == 0x4600) {
                skip = 12;
            }
            // The nested chunks must fill the rest of this one exactly. If the skip runs past the
            // chunk's end, the inner walk starts beyond its limit and returns false.
            if (!WalkChunks(b, at + 6 + skip, at + size, ids, containers)) {
                return false;
            }
        }
        at += size;
    }
    // One to five bytes left over cannot hold a header, so they end the loop short of the limit
    // and count as a failure. An empty range passes.
    return at == to;
}

class ContentTest : public visiontest::VisionTest {
protected:
    // Scenes that TearDown still has to release; a failed Open adds nothing.
    std::vector<t_scene *> opened;
    // The content source root found at SetUp, put back by TearDown for the tests that follow in
    // the same process.
    std::string source;

    void SetUp() override
    {
        // Goes first, since the copies below are made under the base fixture's root.
        VisionTest::SetUp();
        const fs::path generated = GeneratedRoot();
        ASSERT_TRUE(fs::exists(generated / "ZVX" / "Resources")) << "the build makes the content first";
        fs::copy(generated / "ZVX", root / "ZVX", fs::copy_options::recursive);
        // copy_file does not make missing folders, so the target's parents are created here.
        fs::create_directories(root / "System" / "Resources" / "Scripts");
        fs::copy_file(generated / "System" / "Resources" / "Scripts" / "Material_Props.ini",
                      root / "System" / "Resources" / "Scripts" / "Material_Props.ini");
        // The program registers the image loaders at start; the materials' maps need them.
        if (FindResourceFormat("x.tga", RT_TEXTURES) == nullptr) {
            InitImageFormats();
        }
        source = platform::ContentSourceRoot();
        // The build's content source folder, beside the folder of the test programs.
        platform::SetContentSourceRoot((fs::path(exectest::BesideThisProgram("..")).lexically_normal() / "contentsource").string());
        // Comes after the copy of the script, so that the file is in place when the properties are
        // read.
        ReadSurfaceProps();
    }
    void TearDown() override
    {
        // The scenes are released before the base TearDown, while the module that loaded them is
        // still up.
        for (t_scene *scene : opened) {
            RemoveResource(&scene->resource.resource);
        }
        opened.clear();
        platform::SetContentSourceRoot(source);
        ResetSurfaceProps();
        VisionTest::TearDown();
    }
    fs::path Scenes() const { return root / "ZVX" / "Resources" / "Scenes"; }
    fs::path Ring() const { return Scenes() / "Worlds" / "TestRing"; }
    // Takes a full host path and the LOADF_ flags of the load. A failed load comes back as null,
    // which the caller has to check.
    t_scene *Open(const fs::path &file, uint32_t flags)
    {
        auto *scene = reinterpret_cast<t_scene *>(
            OpenResource(&_VisionBase.scenes, read3dstest::SystemPath(file).c_str(), RF_FULLPATH, flags));
        if (scene != nullptr) {
            opened.push_back(scene);
        }
        return scene;
    }
    // Judges by the x extent of the octree's box, not by a count: a missing octree, or a box with
    // no width, reads as no triangles.
    static bool HasTriangles(const t_scene *scene)
    {
        const T_OCTREE *t = scene->octree;
        return t != nullptr && t->maximum.x > t->minimum.x;
    }
    // Takes the scene off the list first, so that TearDown does not release it again.
    void Close(t_scene *scene)
    {
        std::erase(opened, scene);
        RemoveResource(&scene->resource.resource);
    }
    // Searches from the root's first child and also reaches deeper objects: "Turn01", a child of
    // "Path01", is found from the scene. Gives null when the name is absent.
    static t_object *Find(t_scene *scene, const char *name)
    {
        return reinterpret_cast<t_object *>(FindHResource(scene->root.resource.children.head, name));
    }
    // Lists direct children only. The list ends in a node whose succ is null, so the loop tests
    // succ and an empty list gives an empty vector.
    static std::vector<t_object *> Children(t_object *object)
    {
        std::vector<t_object *> out;
        for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
            out.push_back(reinterpret_cast<t_object *>(n));
        }
        return out;
    }
    static std::string Name(const void *resource)
    {
        const char *n = reinterpret_cast<const t_Node *>(resource)->name;
        return n != nullptr ? n : "";
    }
    static std::string Props(const t_object *object)
    {
        return object->userprops != nullptr ? std::string(object->userprops, object->userpropslength) : "";
    }
    // The object's points in world space.
    static std::vector<fvector> WorldPoints(t_object *object)
    {
        FMATRIX world;
        CalcAbsoluteMatrix(object, &world);
        std::vector<fvector> out;
        for (uint32_t i = 0; i < object->vertexcount; i++) {
            fvector p = object->vertices[i].pos, q;
            TransformFMatrixFV(&world, &p, &q);
            // A frozen object's vertices are in world space already; the matrix would move them a
            // second time.
            out.push_back((object->flags & OBJF_FROZEN) != 0 ? object->vertices[i].pos : q);
        }
        return out;
    }
    static t_object *Parent(t_object *object)
    {
        auto *parent = reinterpret_cast<t_object *>(object->resource.parent);
        // The scene's root has no parent of its own, so an object directly below it gives null
        // here, not the root.
        return parent != nullptr && parent->resource.parent != nullptr ? parent : nullptr;
    }
    // Log lines that say a chunk, keyword or parameter of the content was not understood.
    static std::vector<std::string> Complaints(const std::vector<std::string> &allowed = {})
    {
        static const char *const kWords[] = {"Cannot find entry", "Syntax error", "not implemented",
                                             "Not enough parameters", "Too many parameters", "Missing parameter",
                                             "Problem with", "Could not", "can't", "not found"};
        std::vector<std::string> out;
        for (const std::string &line : exectest::gLog) {
            bool bad = false;
            for (const char *w : kWords) {
                bad = bad || line.find(w) != std::string::npos;
            }
            for (const std::string &a : allowed) {
                // One allowed fragment anywhere in the line clears it, whichever words it matched.
                bad = bad && line.find(a) == std::string::npos;
            }
            if (bad) {
                out.push_back(line);
            }
        }
        return out;
    }
};

}  // namespace contenttest
