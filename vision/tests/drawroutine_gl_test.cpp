// Vertex tables drawn through their routines and handlers on llvmpipe, compared with a
// pinned golden image: one table of each kind, wire frame forced and put back, and the
// same picture after the device's resources were released and restored.
// ZVX_WRITE_GOLDEN=1 writes the image anew.
#include <gtest/gtest.h>

#include "limner/clip.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/state.h"
#include "limner/tests/golden_fixture.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

constexpr uint16_t kW = 96, kH = 64;

class DrawRoutineGlTest : public VisionSceneTest {
protected:
    t_object *object = nullptr;
    T_MATERIAL framed = {};
    T_TEXTURE *texture = nullptr;

    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        backend = gpu::Backend::Gl;
        VisionSceneTest::SetUp();
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        object = CreateChildObject(&scene->root, "Kinds", &init);
        ASSERT_NE(object, nullptr);
        texture = CreateTextureFromColour(10, 255, 255, 0, 255);
        framed.resource.node.name = const_cast<char *>("Framed");
        framed.stagecount = 1;
        framed.stages[0] = texture;
    }
    void TearDown() override
    {
        if (scene != nullptr) {
            if (texture != nullptr) {
                RemoveResource(&texture->resource);
            }
            VisionSceneTest::TearDown();
        }
    }
    // A table of the object, its corners in pixels of the kW x kH view, one colour.
    void Add(uint32_t mode, std::vector<std::pair<int, int>> corners, uint32_t colour, T_MATERIAL *material = nullptr)
    {
        T_VT_INIT init = {};
        init.mode = mode;
        init.owns = VTO_DEVICE_VERTICES;
        init.vertexcount = uint32_t(corners.size());
        init.objvertexcount = init.vertexcount;
        init.material = material;
        init.facecount = (mode & VTM_INDEXED) ? uint16_t(init.vertexcount / 3) : 0;
        t_vt *t = NewVertexTable(scene, object, &init);
        ASSERT_NE(t, nullptr);
        for (uint32_t i = 0; i < 3u * t->facecount; i++) {
            GetVertexTableFace(t, i / 3)->corner[i % 3] = GetDeviceVertex(t, i);
        }
        for (uint32_t i = 0; i < t->vertexcount; i++) {
            // Pixel centres to clip space of the view.
            t->objvertices[i].pos = {(corners[i].first + 0.5f) * 2.0f / kW - 1.0f,
                                     1.0f - (corners[i].second + 0.5f) * 2.0f / kH, 0.5f};
            GetVertexRecord(t, i)->colour = colour;
        }
        BuildVertexTableBuffers(t);
    }
    // Queues the object's tables and runs every handler in list order.
    std::vector<uint32_t> Frame()
    {
        FMATRIX identity;
        FMatMakeIdentity(&identity);
        SetClip(0, 0, kW, kH);
        ClearScreen(0xFF000000);
        EXPECT_EQ(BeginScene(), 1);
        SetViewportRect(0, 0, kW, kH);
        SetWorldMatrix(&identity);
        SetViewMatrix(&identity);
        SetProjectionMatrix(&identity);
        SetLightingMode(0);
        SetDrawingMode(8);
        DrawObject(object);
        for (t_Node *n = scene->vertexhandlers.head; n->succ != nullptr; n = n->succ) {
            reinterpret_cast<T_VERTEX_HANDLER *>(n)->draw(reinterpret_cast<t_Handler *>(n));
        }
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    }
};

TEST_F(DrawRoutineGlTest, EachKindDrawsThroughItsRoutine)
{
    Add(0x000000, {{4, 4}, {8, 4}, {12, 4}, {16, 8}}, 0xFFFFFFFF);                // points
    Add(0x020000, {{4, 14}, {28, 14}, {4, 18}, {28, 26}}, 0xFF00FF00);            // lines
    Add(0x040000, {{36, 4}, {60, 4}, {36, 28}}, 0xFFFF0000);                      // triangles
    Add(0x060000, {{68, 4}, {90, 4}, {68, 28}}, 0xFF00FFFF);                      // wire frame
    Add(0x040060, {{10, 36}, {40, 36}, {10, 60}}, 0xFFFF00FF, &framed);           // frame texture
    Add(0x140000, {{50, 36}, {80, 36}, {50, 60}}, 0xFF8080FF);                    // indexed
    const t_vt *indexed = reinterpret_cast<t_vt *>(object->vtlist->tailpred);
    const std::vector<uint32_t> drawn = Frame();
    goldentest::ExpectGolden("drawroutine_golden.tga", drawn, kW, kH);

    // Wire frame twice and back once: nothing stays in wire frame.
    ForceSceneInWireFrame(scene);
    const std::vector<uint32_t> wire = Frame();
    EXPECT_NE(wire, drawn);
    ForceSceneInWireFrame(scene);
    RestoreSceneTriangleModes(scene);
    EXPECT_EQ(Frame(), drawn);

    // The buffers go with the device's resources and come back with them.
    ASSERT_TRUE(SetAdaptorActive(0, false));
    EXPECT_EQ(indexed->vertexbuffer->pointer, nullptr);
    ASSERT_TRUE(SetAdaptorActive(0, true));
    EXPECT_EQ(Frame(), drawn);
}

}  // namespace
