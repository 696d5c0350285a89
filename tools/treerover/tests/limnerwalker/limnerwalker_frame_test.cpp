// The "Limner Walker" window on llvmpipe: a texture chosen under "Resources", its page above its
// picture, pinned as a golden frame of the Treerover window.
#include <gtest/gtest.h>

#include "intuition/tests/harness.h"
#include "exec/memory.h"
#include "limner/raster.h"
#include "limner/texture.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/tests/treerover_fixture.h"

namespace {

// Checks the texture page as it is drawn, against a stored image. The fixture starts on the GL
// backend; QuadrantTexture fills a raster, makes a texture of it and moves its texels to the
// device; the test then finds that texture in the tree, selects it, and compares the window's
// rectangle with the golden picture. The tree's width is stored before the window is opened.
class LimnerWalkerFrame : public treerovertest::TreeroverTest {
protected:
    void SetUp() override { Begin(gpu::Backend::Gl); }
};

// Four quadrants: red, green, blue and white, 32 by 32 each.
T_TEXTURE *QuadrantTexture()
{
    SetTextureConversionFormat(RM_ARGB_8888);
    SetTextureConversionMipLevel(1);
    T_RASTER r;
    InitRaster(&r);
    AllocRaster(&r, RM_ARGB_8888, 64, 64);
    const uint32_t colours[4] = {0xFFD02020, 0xFF20B040, 0xFF2040D0, 0xFFFFFFFF};
    auto *px = reinterpret_cast<uint32_t *>(r.data);
    for (uint32_t y = 0; px != nullptr && y < 64; y++) {
        for (uint32_t x = 0; x < 64; x++) {
            // Integer division gives the quadrant: x = 40, y = 10 is 0 * 2 + 1 = 1, the second
            // colour.
            px[y * 64 + x] = colours[(y / 32) * 2 + x / 32];
        }
    }
    T_TEXTURE *t = r.data != nullptr ? CreateTexture(&r, "Quadrants", 1) : nullptr;
    FreeRaster(&r);
    ResetTextureConversionSettings();
    // On the device, its texels dropped from memory after the upload: the page's address is 0.
    if (t != nullptr) {
        t->resource.flags |= RF_OPTION8;
        // A result of 0 leaves the texels in memory and still returns the texture; the test's
        // check of its device decides later.
        if (LockResource(&t->resource) == 0) {
            return t;
        }
        FreeMemSafe(t->data);
        // The page prints this pointer, and a heap address could differ between runs and spoil the
        // golden picture.
        t->data = nullptr;
    }
    return t;
}

TEST_F(LimnerWalkerFrame, ATextureWithItsPage)
{
    HidePointer();
    T_TEXTURE *t = QuadrantTexture();
    ASSERT_NE(t, nullptr);
    T_TREEROVER_CONFIG c;
    c.treewidth = 90;
    Store(MakeTreeroverBlock(c));
    t_Window *w = Open(320, 240);
    ASSERT_NE(w, nullptr);
    RunFrame();
    T_TREE_ENTRY *textures = nullptr;
    T_TREE_ENTRY *resources = Child(TreeroverRoot(), "Resources");
    ASSERT_NE(resources, nullptr);
    // The last node, whose succ is null, only ends the list and is not an entry. The type is
    // recognised by its handler, not its name.
    for (t_Node *n = resources->children.head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_TREE_ENTRY *>(n)->data == GetResourceHandler(RT_TEXTURES)) {
            textures = reinterpret_cast<T_TREE_ENTRY *>(n);
        }
    }
    ASSERT_NE(textures, nullptr);
    T_TREE_ENTRY *entry = Child(textures, "Quadrants");
    ASSERT_NE(entry, nullptr);
    Select(entry);
    TreeroverTree()->flags |= TREE_MEASURE;
    RunFrame();
    RunFrame();
    t_Window *limner = LimnerWalkerWindow();
    ASSERT_NE(limner, nullptr);
    EXPECT_EQ(limner->state & (WS_HIDDEN | WS_MINIMISED), 0u) << "shown for the texture";
    EXPECT_EQ(LimnerWalker()->current, t);
    ASSERT_NE(t->device, NO_DEVICE_TEXTURE);
    const T_RPOS p = w->pos;
    ASSERT_LE(p.w, 320);
    ASSERT_LE(p.h, 240);
    RunFrameDrawing([] {}, p);
    inttest::ExpectGolden("limnerwalker_golden.tga", Captured(), p.w, p.h);
    RemoveResource(&t->resource);
}

}  // namespace
