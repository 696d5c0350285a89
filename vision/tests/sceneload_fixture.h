// A scene test that opens scene files as scene resources and closes them again.
#pragma once
#include <string>
#include <vector>
#include "read3ds_fixture.h"

namespace sceneloadtest {

using namespace read3dstest;

// Keeps at most one scene open, in loaded. Load writes the chunks under root and hands the path to
// Open, which closes the previous scene first; TearDown closes the last one before the base class
// cleans up. Find reads loaded without a check, so a successful Open must come before it.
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
        // The node whose succ is null is the list's tail, not an entry, so an empty list gives an
        // empty vector.
        for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
            out.push_back(n->name != nullptr ? n->name : "");
        }
        return out;
    }
};

}  // namespace sceneloadtest
