// A scene drawn on llvmpipe through the GL back-end, with the installation's GPU programs
// copied into the test root, and helpers that make coloured materials and boxes with real
// vertex tables, and the comparison with a golden image. Tests skip where there is no video.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>
#include "limner/bitmap.h"
#include "limner/imagefile.h"
#include "limner/raster.h"
#include "limner/tests/golden_fixture.h"
#include "vision/viewport.h"
#include "vision_fixture.h"

namespace visiontest {

// The twelve faces of a cube on the corners of kCube, four words each.
inline std::vector<uint16_t> CubeFaces()
{
    static const uint16_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    std::vector<uint16_t> faces;
    for (const auto &q : quads) {
        faces.insert(faces.end(), {q[0], q[1], q[2], 0, q[0], q[2], q[3], 0});
    }
    return faces;
}

// A golden scene that means to look down has its eye above its target: a positive pitch
// puts the viewport's eye below it.
inline void ExpectEyeAbove(const T_VIEWPORT *viewport)
{
    EXPECT_GT(viewport->position.z, viewport->config->target.z + 0.1f * viewport->config->distance)
        << "the eye looks at the scene from below (pitch " << viewport->config->pitch << ")";
}

// Against the pinned image with a per-channel tolerance and a small budget of pixels
// beyond it; ZVX_WRITE_GOLDEN=1 writes the image through the rendering layer's fixture.
inline void ExpectNearGolden(const std::string &name, const std::vector<uint32_t> &px, uint16_t w, uint16_t h)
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

class GlSceneTest : public VisionSceneTest {
protected:
    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        backend = gpu::Backend::Gl;
        VisionSceneTest::SetUp();
        CopyPrograms();
        _VisionBase.scene = scene;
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
    // A box of the given half extents at (x, y, z) under parent; mode: its table's drawing
    // mode (0x200 fogged).
    t_object *Box(t_object *parent, const char *name, fvector at, fvector half, T_MATERIAL *material,
                  uint32_t flags = 0, uint32_t mode = 0x140000)
    {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        init.matrix = Placement(0.0f, at.x, at.y, at.z);
        init.flags = flags;
        t_object *object = CreateChildObject(parent, name, &init);
        EXPECT_NE(object, nullptr);
        std::vector<fvector> points(kCube, kCube + 8);
        for (fvector &p : points) {
            p = {p.x * half.x, p.y * half.y, p.z * half.z};
        }
        const std::vector<uint16_t> faces = CubeFaces();
        std::vector<uint16_t> indices;
        for (uint16_t i = 0; i < 12; i++) {
            indices.push_back(i);
        }
        const T_MESH_GROUP group = {material, 12, indices.data()};
        T_OBJECT_MESH mesh = {};
        mesh.mode = mode;
        mesh.vertexcount = 8;
        mesh.positions = points.data();
        mesh.facecount = 12;
        mesh.faces = faces.data();
        mesh.groupcount = 1;
        mesh.groups = &group;
        EXPECT_TRUE(BuildObjectVertexTables(scene, object, &mesh)) << name;
        return object;
    }
    t_object *Cube(t_object *parent, const char *name, float x, float y, float z, float half, T_MATERIAL *material,
                   uint32_t flags = 0)
    {
        return Box(parent, name, {x, y, z}, {half, half, half}, material, flags);
    }
    // Bounds from the leaves up, so a parent's box holds its children.
    static void Bound(t_object *object)
    {
        for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
            Bound(reinterpret_cast<t_object *>(n));
        }
        CalcObjectBoundingBox(object);
    }
};

}  // namespace visiontest
