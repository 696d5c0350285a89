// Brings the rendering layer up on the recording (or GL) back-end over a fresh installation root,
// then the vision module; records every create, open, duplicate and close of the
// module's resource types so a test can show that each resource was closed as often as
// it was opened. Helpers build objects with vertex tables.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include "exec/tests/testing.h"
#include "limner/tests/device_fixture.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "geodex/geodex.h"
#include "limner/limner.h"
#include "vision/vision.h"

namespace visiontest {

namespace fs = std::filesystem;

// Per resource type: how often a record came to be and how often one was closed.
struct T_TYPE_RECORD {
    t_HandlerCommand original;
    uint32_t made;
    uint32_t closed;
};

inline constexpr uint16_t kTypes[] = {RT_3D_OBJECTS, RT_CONTEXTS, RT_MATERIALS, RT_LIGHTS, RT_SCENES};
inline T_TYPE_RECORD gRecords[5];

inline uint32_t TypeIndex(uint16_t type)
{
    for (uint32_t i = 0; i < 5; i++) {
        if (kTypes[i] == type) {
            return i;
        }
    }
    return 0;
}

inline uintptr_t RecordingCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    T_TYPE_RECORD &r = gRecords[TypeIndex(handler->node.type)];
    const uintptr_t result = r.original(handler, command, block);
    if ((command == RCMD_CREATE || command == RCMD_OPEN || command == RCMD_DUPLICATE) && result != 0) {
        r.made++;
    } else if (command == RCMD_CLOSE && result == 0) {
        r.closed++;
    }
    return result;
}

class VisionTest : public devicetest::DeviceTest {
protected:
    fs::path root;
    gpu::FakeSystem system;
    gpu::Backend backend = gpu::Backend::Recording;     // set before SetUp runs

    void SetUp() override
    {
        InitGeodex();
        root = exectest::UniqueTempFolder("vision");
        fs::create_directories(root / "System" / "Resources");
        InitResourceSystem(root.string().c_str());
        AddScriptResourceHandler();
        system.adapters = {devicetest::SmallAdapter(640, 480)};
        system.backend = backend;
        gpu::UseFakeAdapters(&system);
        ASSERT_EQ(InitLimner(nullptr), 1u);
        Open();
        InitVision();
        for (uint32_t i = 0; i < 5; i++) {
            T_RESOURCE_HANDLER *h = GetResourceHandler(kTypes[i]);
            ASSERT_NE(h, nullptr);
            gRecords[i] = {h->handler.command, 0, 0};
            h->handler.command = RecordingCommand;
        }
    }
    void TearDown() override
    {
        CloseVision();
        RemoveLimner();
        devicetest::DeviceTest::TearDown();
        SetPrintfPipe(nullptr);
        CloseResourceSystem();
        exectest::RemoveTempFolder(root);
    }
    // Every record of the type closed as often as one was made.
    static void ExpectBalanced(const char *why)
    {
        for (uint32_t i = 0; i < 5; i++) {
            EXPECT_EQ(gRecords[i].made, gRecords[i].closed) << why << ", type " << kTypes[i];
        }
    }
    static t_scene *NewScene(const char *name)
    {
        return reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, name, nullptr, 0));
    }
    // An object under parent with the given points as its vertices and one table over them.
    static t_object *NewMeshObject(t_scene *scene, t_object *parent, const char *name, const fvector *points,
                                   uint32_t count, const FMATRIX *matrix = nullptr, uint32_t flags = 0)
    {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        if (matrix != nullptr) {
            init.matrix = *matrix;
        }
        init.flags = flags;
        init.vertexcount = count;
        t_object *object = CreateChildObject(parent, name, &init);
        if (object == nullptr) {
            return nullptr;
        }
        for (uint32_t i = 0; i < count; i++) {
            object->vertices[i].pos = points[i];
        }
        AddTable(scene, object, 0x640000);
        return object;
    }
    // A table over the current level's vertices, normals along +z.
    static t_vt *AddTable(t_scene *scene, t_object *object, uint32_t mode)
    {
        T_VT_INIT init = {};
        init.mode = mode;
        init.vertexcount = object->vertexcount;
        t_vt *table = NewVertexTable(scene, object, &init);
        for (uint32_t i = 0; table != nullptr && i < table->vertexcount; i++) {
            T_FACE_CORNER *record = GetVertexRecord(table, i);
            record->vertex = &object->vertices[i];
            record->normal = {0.0f, 0.0f, 1.0f};
        }
        return table;
    }
    static uint32_t CountHandlers(t_scene *scene) { return CountListEntries(&scene->vertexhandlers); }
    // Draw calls the recording device logged since its log was last cleared.
    uint32_t CountDraws()
    {
        uint32_t draws = 0;
        for (const gpu::Call &c : Dev()->GetLog()) {
            draws += c.kind == gpu::CallKind::Draw ? 1 : 0;
        }
        return draws;
    }
    // True when a log line caught since CatchLog holds the text.
    static bool Logged(const std::string &text)
    {
        for (const std::string &line : exectest::gLog) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// With one scene made before the test and removed after it, every resource balanced.
class VisionSceneTest : public VisionTest {
protected:
    t_scene *scene = nullptr;
    void SetUp() override
    {
        VisionTest::SetUp();
        scene = NewScene("Scene");
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override
    {
        if (scene != nullptr) {
            RemoveResource(&scene->resource.resource);
        }
        ExpectBalanced("every resource of the test");
        VisionTest::TearDown();
    }
};

inline const fvector kCube[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                 {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};

// Rotation about z by `angle` radians, then the translation.
inline FMATRIX Placement(float angle, float x, float y, float z)
{
    FMATRIX m;
    FMatMakeIdentity(&m);
    FMatMakeZRot(&m, angle);
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

}  // namespace visiontest
