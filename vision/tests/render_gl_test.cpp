// A small fixture scene drawn through a viewport on llvmpipe, on the fixed-function path
// and through the scene's GPU programs, compared with pinned golden images: an opaque, a
// blended and a frozen cube, a two-level object showing its far level, a hidden parent
// whose child stays unseen, and two lights. ZVX_WRITE_GOLDEN=1 writes the images anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/programs.h"
#include "limner/tests/golden_fixture.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

constexpr uint16_t kW = 160, kH = 120;

// The twelve faces of a cube on the corners of kCube, four words each.
std::vector<uint16_t> CubeFaces()
{
    static const uint16_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    std::vector<uint16_t> faces;
    for (const auto &q : quads) {
        faces.insert(faces.end(), {q[0], q[1], q[2], 0, q[0], q[2], q[3], 0});
    }
    return faces;
}

// Against the pinned image with a per-channel tolerance and a small budget of pixels
// beyond it; ZVX_WRITE_GOLDEN=1 writes the image through the rendering layer's fixture.
void ExpectNearGolden(const std::string &name, const std::vector<uint32_t> &px, uint16_t w, uint16_t h)
{
    constexpr int kTolerance = 6;
    const size_t budget = size_t(w) * h / 200;
    if (std::getenv("ZVX_WRITE_GOLDEN") != nullptr) {
        goldentest::ExpectGolden(name, px, w, h);
        return;
    }
    const std::string path = goldentest::GoldenPath(name);
    T_BITMAP *golden = ReadTga(path.c_str());
    ASSERT_NE(golden, nullptr) << "no golden image at " << path;
    const bool sized = golden->raster.width == w && golden->raster.height == h && golden->raster.mode == RM_ARGB_8888;
    size_t bad = 0;
    for (size_t i = 0; sized && i < px.size(); i++) {
        const uint32_t want = ReadRasterPixel(RM_ARGB_8888, golden->raster.data + 4 * i);
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(int((px[i] >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > kTolerance) {
                bad++;
                break;
            }
        }
    }
    FreeBitmapRecord(golden);
    EXPECT_TRUE(sized) << path << " is not " << w << " x " << h;
    EXPECT_LE(bad, budget) << name << ": pixels beyond the tolerance";
}

class RenderGlTest : public VisionSceneTest {
protected:
    T_VIEWPORT *viewport = nullptr;
    t_object *hiddenchild = nullptr;

    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        backend = gpu::Backend::Gl;
        VisionSceneTest::SetUp();
        CopyPrograms();
        _VisionBase.scene = scene;
        T_MATERIAL *red = Material("Red", 0.9f, 0.15f, 0.1f, 255);
        T_MATERIAL *glass = Material("Glass", 0.2f, 0.4f, 1.0f, 128);
        T_MATERIAL *green = Material("Green", 0.2f, 0.85f, 0.2f, 255);
        T_MATERIAL *white = Material("White", 0.9f, 0.9f, 0.9f, 255);
        T_MATERIAL *yellow = Material("Yellow", 0.95f, 0.85f, 0.1f, 255);
        ASSERT_NE(yellow, nullptr);
        Cube(&scene->root, "Opaque", -2.2f, 0.0f, 0.0f, 1.0f, red);
        Cube(&scene->root, "Blended", 0.0f, 0.0f, -1.6f, 1.0f, glass);
        FreezeObject(Cube(&scene->root, "Frozen", 2.2f, 0.0f, 0.0f, 1.0f, green));
        // Two levels: the near one white and large, the far one yellow and small.
        t_object *lod = Cube(&scene->root, "Levels", 0.0f, 2.4f, 0.0f, 1.0f, white, OBJF_LOD);
        t_object *far = Cube(&scene->root, "Far", 0.0f, 0.0f, 0.0f, 0.5f, yellow);
        ASSERT_TRUE(AddObjectAsLOD(lod, far));
        lod->lod->thresholds[0] = 100.0f;
        t_object *parent = Cube(&scene->root, "Hidden", 0.0f, -2.4f, 0.0f, 1.0f, red);
        hiddenchild = Cube(parent, "Unseen", 0.0f, 0.0f, 0.0f, 0.6f, green);
        HideObject(parent);
        for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            Bound(reinterpret_cast<t_object *>(n));
        }
        CalcObjectBoundingBox(&scene->root);
        T_LIGHT_INIT key = {3, {0, 0, 0}, {-0.5f, 0.6f, 0.62f}, {1.0f, 0.95f, 0.9f, 1.0f}, 0, 1.0f};
        T_LIGHT_INIT fill = {3, {0, 0, 0}, {0.7f, -0.3f, 0.64f}, {0.25f, 0.3f, 0.6f, 1.0f}, 0, 1.0f};
        ASSERT_NE(CreateResource(&scene->lights, "Key", &key, 0), nullptr);
        ASSERT_NE(CreateResource(&scene->lights, "Fill", &fill, 0), nullptr);

        T_VIEWPORT_INIT init = {nullptr, scene, nullptr, nullptr, 0};
        viewport = NewViewPort(&init);
        ASSERT_NE(viewport, nullptr);
        const T_RPOS rect = {0, 0, int16_t(kW), int16_t(kH)};
        Set3DContextFromRpos(&rect, &viewport->context);
        viewport->context.camera.width = kW;
        viewport->context.camera.height = kH;
        viewport->config->clearcolour = 0xFF202830;
        viewport->config->pitch = 0.45f;
        viewport->config->yaw = 2.2f;
        viewport->config->distance = 11.0f;
        CalcViewPortCamera(viewport);
    }
    void TearDown() override
    {
        if (scene != nullptr) {
            DelViewPort(viewport);
            SetShaderModel(0);
            VisionSceneTest::TearDown();
        }
    }
    // The installation's programs into the test root.
    void CopyPrograms()
    {
        const char *installed = std::getenv("ZVX_TEST_ROOT");
        if (installed == nullptr) {
            return;
        }
        const fs::path from = fs::path(installed) / "System" / "Resources" / "Programs";
        const fs::path to = root / "System" / "Resources" / "Programs";
        std::error_code e;
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, e);
    }
    T_MATERIAL *Material(const char *name, float r, float g, float b, uint8_t alpha)
    {
        T_MATERIAL init = {};
        SetDefaultMaterialParams(&init);
        const float colour[3] = {r, g, b};
        for (int i = 0; i < 3; i++) {
            init.device[i] = colour[i];
            init.ambient[i] = 0.25f * colour[i];
            init.specular[i] = 1.0f;
        }
        init.alpha = alpha;
        init.specularstrength = 40;
        init.shininess = 30;
        return reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, name, &init, 0));
    }
    t_object *Cube(t_object *parent, const char *name, float x, float y, float z, float half, T_MATERIAL *material,
                   uint32_t flags = 0)
    {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        init.matrix = Placement(0.0f, x, y, z);
        init.flags = flags;
        t_object *object = CreateChildObject(parent, name, &init);
        EXPECT_NE(object, nullptr);
        std::vector<fvector> points(kCube, kCube + 8);
        for (fvector &p : points) {
            p = {p.x * half, p.y * half, p.z * half};
        }
        const std::vector<uint16_t> faces = CubeFaces();
        std::vector<uint16_t> indices;
        for (uint16_t i = 0; i < 12; i++) {
            indices.push_back(i);
        }
        const T_MESH_GROUP group = {material, 12, indices.data()};
        T_OBJECT_MESH mesh = {};
        mesh.mode = 0x140000;
        mesh.vertexcount = 8;
        mesh.positions = points.data();
        mesh.facecount = 12;
        mesh.faces = faces.data();
        mesh.groupcount = 1;
        mesh.groups = &group;
        EXPECT_TRUE(BuildObjectVertexTables(scene, object, &mesh)) << name;
        return object;
    }
    static void Bound(t_object *object)
    {
        for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
            Bound(reinterpret_cast<t_object *>(n));
        }
        CalcObjectBoundingBox(object);
    }
    std::vector<uint32_t> Frame()
    {
        EXPECT_EQ(BeginScene(), 1);
        RenderViewPort(viewport);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    }
};

TEST_F(RenderGlTest, FixedFunctionPathMatchesItsGolden)
{
    const std::vector<uint32_t> drawn = Frame();
    EXPECT_FALSE(hiddenchild->flags & OBJF_DRAWN);
    ExpectNearGolden("render_fixed_golden.tga", drawn, kW, kH);
    EXPECT_EQ(Frame(), drawn) << "a second frame draws the same: the handlers start from their mode";
}

TEST_F(RenderGlTest, ProgrammablePathMatchesItsGolden)
{
    SetShaderModel(1);
    ASSERT_EQ(GetShaderModel(), 1u);
    ASSERT_NE(_ScenePrograms.slots[0], nullptr) << "VP_tad and FP_tad built";
    ASSERT_NE(_ScenePrograms.slots[2], nullptr) << "VP_tads and FP_tads built";
    for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
        UpdateMaterialColours(reinterpret_cast<T_MATERIAL *>(n));
    }
    const std::vector<uint32_t> drawn = Frame();
    EXPECT_FALSE(hiddenchild->flags & OBJF_DRAWN);
    ExpectNearGolden("render_programs_golden.tga", drawn, kW, kH);
    EXPECT_EQ(Frame(), drawn);
}

TEST_F(RenderGlTest, AViewportWithoutSceneOnlyClears)
{
    viewport->scene = nullptr;
    const std::vector<uint32_t> drawn = Frame();
    for (uint32_t p : drawn) {
        ASSERT_EQ(p, 0xFF202830u);
    }
}

}  // namespace
