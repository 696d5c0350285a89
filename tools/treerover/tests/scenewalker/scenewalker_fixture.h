// The scene walker's tests: the Treerover's fixture with the vision module up, a scene built
// in memory (no GL: the recording device) with objects, children, levels of detail, a
// nameless node, materials sharing one texture, a light, a camera and an octree, and the
// "Scenes" list under the tree's root, as the resources walker will put it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/memory.h"
#include "exec/resources.h"
#include "intuition/tests/harness.h"
#include "limner/clip.h"
#include "limner/font.h"
#include "limner/limner.h"
#include "limner/raster.h"
#include "limner/texture.h"
#include "tools/treerover/tests/treerover_fixture.h"
#include "tools/treerover/visionwalker.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/octree.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace scenewalkertest {

inline void AddScenesRoot(T_TREE_ENTRY *root)
{
    AddNamedListToWalkerTree(root, "Scenes", &_VisionBase.scenes);
}

class SceneWalkerTest : public treerovertest::TreeroverTest {
protected:
    void SetUp() override
    {
        // The Treerover's "Vision Walker" holds its preview model, whose bumped material holds
        // the vision module's normalisation cube (3 MB): room for it beside the tests' scenes
        // (48 MiB held 40,662 of the crowd test's 50,000 entries with it).
        mainsize = 64u << 20;
        Begin(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitVision();
        static bool added = false;
        if (!added) {
            AddTreeroverWalker({nullptr, AddScenesRoot, nullptr});
            added = true;
        }
        walker = NewVisionWalker();
        ASSERT_NE(walker, nullptr);
        SetVisionWalker(walker);
    }
    void TearDown() override
    {
        if (TreeroverWindow() != nullptr) {
            Close();
        }
        FreeVisionWalker(walker);
        if (unnamed != nullptr) {
            unnamed->resource.resource.node.name = unnamedname;
        }
        for (T_TEXTURE *t : textures) {
            RemoveResource(&t->resource);
        }
        textures.clear();
        CloseVision();
        TreeroverTest::TearDown();
    }

    // The Treerover's own "Vision Walker" makes its record current: the tests' one is made
    // current again.
    t_Window *Open(int16_t w = 480, int16_t h = 300)
    {
        t_Window *window = TreeroverTest::Open(w, h);
        SetVisionWalker(walker);
        return window;
    }

    static t_scene *NewScene(const char *name)
    {
        return reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, name, nullptr, 0));
    }
    // An object of `count` vertices (a table over them) below the parent.
    static t_object *NewMesh(t_scene *scene, t_object *parent, const char *name, uint32_t count, uint32_t flags = 0)
    {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        init.flags = flags;
        init.vertexcount = count;
        init.lodcount = (flags & OBJF_LOD) != 0 ? 1 : 0;
        t_object *object = CreateChildObject(parent, name, &init);
        if (object != nullptr && count != 0) {
            AddTable(scene, object, 0x640000);
        }
        return object;
    }
    static t_vt *AddTable(t_scene *scene, t_object *object, uint32_t mode)
    {
        T_VT_INIT init = {};
        init.mode = mode;
        init.vertexcount = object->vertexcount;
        t_vt *table = NewVertexTable(scene, object, &init);
        for (uint32_t i = 0; table != nullptr && i < table->vertexcount; i++) {
            GetVertexRecord(table, i)->vertex = &object->vertices[i];
        }
        return table;
    }
    // An object of three levels, each with one table: 8, 6 and 4 vertices.
    static t_object *NewThreeLevels(t_scene *scene, const char *name)
    {
        t_object *object = NewMesh(scene, &scene->root, name, 8, OBJF_LOD);
        for (uint32_t count : {6u, 4u}) {
            t_object *other = NewMesh(scene, &scene->root, "Level", count);
            EXPECT_TRUE(AddObjectAsLOD(object, other));
        }
        return object;
    }
    T_TEXTURE *NewTexture(const char *name, uint16_t side = 8)
    {
        T_RASTER r;
        InitRaster(&r);
        AllocRaster(&r, RM_ARGB_8888, side, side);
        T_TEXTURE *t = r.data != nullptr ? CreateTexture(&r, name, 0) : nullptr;
        FreeRaster(&r);
        if (t != nullptr) {
            textures.push_back(t);
        }
        return t;
    }
    // The texture with one more reference, for a record that releases it when it is freed.
    static T_TEXTURE *Held(T_TEXTURE *t)
    {
        if (t != nullptr) {
            t->resource.usecount++;
        }
        return t;
    }
    // "Fixture": "Body" with the child "Wheel" and its child "Hub", "Lod3" of three levels,
    // "Empty" without vertices, a nameless object with a named child; materials "Red" and
    // "Blue" sharing one texture; the light "Sun"; the camera "Cam".
    t_scene *NewFixtureScene()
    {
        t_scene *scene = NewScene("Fixture");
        if (scene == nullptr) {
            return nullptr;
        }
        t_object *body = NewMesh(scene, &scene->root, "Body", 8);
        t_object *wheel = NewMesh(scene, body, "Wheel", 4);
        NewMesh(scene, wheel, "Hub", 3);
        NewThreeLevels(scene, "Lod3");
        NewMesh(scene, &scene->root, "Empty", 0);
        t_object *nameless = NewMesh(scene, &scene->root, "Nameless", 3);
        NewMesh(scene, nameless, "Hidden child", 3);
        unnamed = nameless;
        unnamedname = nameless->resource.resource.node.name;
        nameless->resource.resource.node.name = nullptr;
        T_TEXTURE *shared = NewTexture("Shared");
        T_MATERIAL *red = CreateColourMaterial(&scene->materials, "Red", 0xFFFF0000u);
        T_MATERIAL *blue = CreateColourMaterial(&scene->materials, "Blue", 0xFF0000FFu);
        if (red != nullptr && blue != nullptr && shared != nullptr) {
            // Each map holds a reference, which the material releases when it is freed.
            red->maps[0] = Held(shared);
            blue->maps[0] = Held(shared);
            blue->maps[2] = Held(shared);
        }
        T_LIGHT_INIT light = {};
        light.type = 1;
        light.position[0] = 10.7f;
        light.position[1] = -3.2f;
        light.position[2] = 2.0f;
        light.colour[0] = 1.0f;
        light.colour[1] = 0.5f;
        light.colour[3] = 1.0f;
        CreateResource(&scene->lights, "Sun", &light, 0);
        CreateResource(&scene->contexts, "Cam", nullptr, 0);
        return scene;
    }
    // The entry's tree below it: "name[icon]" a line, two blanks a level.
    static std::string Dump(const T_TREE_ENTRY *e, int level = 0)
    {
        std::string out;
        for (const t_Node *n = e->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            const auto *c = reinterpret_cast<const T_TREE_ENTRY *>(n);
            out += std::string(size_t(level) * 2, ' ') + (c->node.name != nullptr ? c->node.name : "?");
            if (c->bank != nullptr) {
                out += "[" + std::to_string(c->icon) + "]";
            }
            out += "\n" + Dump(c, level + 1);
        }
        return out;
    }
    // From the root; a path from "Scenes" starts at the branch the jump to an object finds
    // (the resources walker's, where it lists the scenes, else the one added here).
    static T_TREE_ENTRY *Path(std::initializer_list<const char *> names)
    {
        T_TREE_ENTRY *e = TreeroverRoot();
        bool first = true;
        for (const char *name : names) {
            e = first && std::string(name) == "Scenes" ? FindTreeBranch(e, name) : Child(e, name);
            first = false;
            if (e == nullptr) {
                ADD_FAILURE() << "no entry " << name;
                return nullptr;
            }
        }
        return e;
    }
    static void Rebuild()
    {
        Command(TR_REBUILD);
        Pass();
    }
    // The text of the walker's info page printed from (0, 0), its pieces in order.
    std::string Page()
    {
        const uint32_t mode = _FontBase.mode;
        SetFontMode(0);
        PrepareTextBuffer();
        SetClip(0, 0, 640, 480);
        PrintVisionWalkerPage(walker, 0, 0);
        SetFontMode(mode);
        return Texts();
    }
    // The text of one Treerover display pass (the entries' own pages).
    static std::string PassText()
    {
        const uint32_t mode = _FontBase.mode;
        SetFontMode(0);
        PrepareTextBuffer();
        Pass();
        SetFontMode(mode);
        return Texts();
    }
    static std::string Texts()
    {
        std::string all;
        for (const inttest::Recorded &r : inttest::RecordQueued()) {
            if (r.kind == inttest::Recorded::Text) {
                all += r.text;
            }
        }
        return all;
    }

    gpu::Backend backend = gpu::Backend::Recording;   // GL for the tests that look at pictures
    T_VISION_WALKER *walker = nullptr;
    std::vector<T_TEXTURE *> textures;
    t_object *unnamed = nullptr;
    char *unnamedname = nullptr;
};

}  // namespace scenewalkertest
