// The tree walk and its visibility tests on the recording back-end: clip masks of the
// sphere and box tests, hidden and bounded parents, frozen objects, a chain deeper than
// the matrix stack, and the draw calls of a frame.
#include <vector>
#include "vision/internal.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// Each test gets its own scene and a camera context. Cube builds objects that are ready to draw,
// and Frame turns one rendering of the scene into a number of draw calls, which the tests compare
// with hand-counted totals.
class RenderTest : public VisionSceneTest {
protected:
    T_3D_CONTEXT *context = nullptr;

    void SetUp() override
    {
        VisionSceneTest::SetUp();
        context = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
        ASSERT_NE(context, nullptr);
        // 10 in front of the origin, looking along +z.
        context->camera.camera.m[14] = -10.0f;
    }
    // A unit cube (corners at +-1) with its bounds and box, culled by `cull`.
    t_object *Cube(t_object *parent, const char *name, float x, float y, float z, uint32_t cull = 8)
    {
        const FMATRIX at = Placement(0.0f, x, y, z);
        t_object *object = NewMeshObject(scene, parent, name, kCube, 8, &at);
        EXPECT_NE(object, nullptr);
        // The old cull kind is masked out first; setting the new bits on top of it would mix two
        // kinds.
        object->flags = (object->flags & ~OBJF_CULL_KIND) | cull;
        SetObjectDefaultFunctions(object);
        ForEachCurrentTable(object, BuildVertexTableBuffers);
        Bound(object);
        return object;
    }
    // Bounds from the leaves up, so a parent's box holds its children.
    static void Bound(t_object *object)
    {
        // The walk climbs through the parents and stops below the object that has no parent, so
        // the scene root's own box is not recomputed. Adding a child through Cube therefore also
        // renews its parent's bounds.
        t_object *parent = reinterpret_cast<t_object *>(object->resource.parent);
        CalcObjectBoundingBox(object);
        if (parent != nullptr && parent->resource.parent != nullptr) {
            Bound(parent);
        }
    }
    uint32_t Frame()
    {
        // The log is emptied first so that the count covers this frame alone.
        Dev()->ClearLog();
        RenderScene(scene, context);
        return CountDraws();
    }
};

uint32_t gTests = 0;
// Counts the call and passes on the real sphere result, so counting does not change what is drawn.
uint32_t CountingVisibility(t_object *object)
{
    gTests++;
    return SphereVisibility(object);
}

uint32_t gHooks = 0;
void CountingHook(t_object *object)
{
    gHooks++;
}

TEST_F(RenderTest, ClipMasksOfTheSphereAndBoxTests)
{
    // Expected masks are sums of plane bits: 1 left, 2 right, 4 top, 8 bottom, while 64 stands
    // alone for wholly outside. The corner case gives 2 + 8 = 10, and around the eye 47 is the
    // four sides (15) plus 32, to which the box test adds 16.
    struct Case { fvector at; uint32_t sphere, box; const char *why; };
    const Case cases[] = {
        {{0, 0, 0}, 0, 0, "wholly inside"},
        {{5, 0, 0}, 2, 2, "crossing the right side"},
        {{-5, 0, 0}, 1, 1, "crossing the left side"},
        {{0, 4, 0}, 8, 8, "crossing the bottom"},
        {{0, -4, 0}, 4, 4, "crossing the top"},
        {{5, 4, 0}, 10, 10, "a corner: the union of two codes"},
        {{100, 0, 0}, 64, 2, "off to the right: the box culls by depth only"},
        {{0, 0, -10}, 47, 63, "around the eye: the near plane and the four sides through it"},
        {{0, 0, -20}, 64, 64, "behind the eye"},
        {{0, 0, 9000}, 64, 64, "beyond the far plane"},
    };
    SetActive3DContext(context, scene);
    for (const Case &c : cases) {
        t_object *object = Cube(&scene->root, "Probe", c.at.x, c.at.y, c.at.z);
        ASSERT_NE(object, nullptr);
        // No frame is rendered here, so the absolute matrix has to be computed before the
        // visibility tests are called directly.
        CalcAbsoluteMatrix(object, &object->absolute);
        EXPECT_EQ(SphereVisibility(object), c.sphere) << c.why;
        // Read before the next call, because IsObjectVisible leaves its own result in the same
        // variable.
        EXPECT_EQ(clip_mask, c.sphere) << c.why << ": left in the module's clip mask";
        // Only 64 counts as unseen. The probe at x = 100 has a box mask of 2 and so passes as
        // visible, though the sphere test rejects it.
        EXPECT_EQ(IsObjectVisible(object), c.box != 64) << c.why;
        EXPECT_EQ(clip_mask, c.box) << c.why;
        RemoveResource(&object->resource.resource);
    }
    EXPECT_EQ(VisibleNoClip(nullptr), 0u);
    EXPECT_EQ(VisibleClipAll(nullptr), 63u);
}

TEST_F(RenderTest, HiddenAndBoundedParentsDecideForTheirChildren)
{
    struct Case { fvector at; uint32_t parentflags; uint32_t tests; uint32_t draws; const char *why; };
    const Case cases[] = {
        {{0, 0, 0}, OBJF_HIDDEN, 0, 0, "a hidden parent hides its subtree"},
        {{100, 0, 0}, 0, 0, 0, "bounded and outside: the children are not tested"},
        {{0, 0, 0}, 0, 0, 2, "bounded and wholly inside: the children are drawn untested"},
        {{5, 0, 0}, 0, 1, 2, "bounded and crossing a side: the children are tested"},
    };
    for (const Case &c : cases) {
        t_object *parent = Cube(&scene->root, "Parent", c.at.x, c.at.y, c.at.z);
        t_object *child = Cube(parent, "Child", 0.0f, 0.0f, 0.5f);
        ASSERT_NE(child, nullptr);
        // A precondition of the table: the expected test counts hold only while the parent's
        // bounds are known to enclose the child.
        ASSERT_TRUE(parent->flags & OBJF_CHILDREN_INSIDE) << c.why;
        parent->flags |= c.parentflags;
        // Set after Cube, which installs the default functions. Only the child counts, so the
        // parent's own test never shows in gTests.
        child->visible = CountingVisibility;
        gTests = 0;
        EXPECT_EQ(Frame(), c.draws) << c.why;
        EXPECT_EQ(gTests, c.tests) << c.why;
        EXPECT_EQ((child->flags & OBJF_DRAWN) != 0, c.draws != 0) << c.why;
        RemoveResource(&parent->resource.resource);
    }
    // Without the bounded flag, a hidden parent still hides its children.
    t_object *parent = Cube(&scene->root, "Open", 0.0f, 0.0f, 0.0f);
    t_object *child = Cube(parent, "Child", 0.0f, 0.0f, 0.5f);
    parent->flags = (parent->flags & ~OBJF_CHILDREN_INSIDE) | OBJF_HIDDEN;
    EXPECT_EQ(Frame(), 0u);
    EXPECT_FALSE(child->flags & OBJF_DRAWN);
}

TEST_F(RenderTest, FrozenObjectsCallNoHooks)
{
    t_object *placed = Cube(&scene->root, "Placed", -2.0f, 0.0f, 0.0f);
    t_object *frozen = Cube(&scene->root, "Frozen", 2.0f, 0.0f, 0.0f);
    FreezeObject(frozen);
    // The bounds taken in Cube date from before the freeze, so they are computed again.
    Bound(frozen);
    for (t_object *o : {placed, frozen}) {
        o->predraw = CountingHook;
        o->postdraw = CountingHook;
    }
    gHooks = 0;
    EXPECT_EQ(Frame(), 2u) << "both drawn";
    EXPECT_EQ(gHooks, 2u) << "the placed object's pre- and post-draw hooks only";
    EXPECT_EQ(frozen->visibility, 0u) << "its world-space bounds wholly inside";
}

TEST_F(RenderTest, AChainDeeperThanTheMatrixStackDrawsItsLastObject)
{
    t_object *link = &scene->root;
    // Each link moves 0.05 along x from its parent, so the last of the 40 ends at 40 * 0.05 = 2.0,
    // the value expected in m[12] below.
    for (int i = 0; i < 40; i++) {
        const FMATRIX step = Placement(0.0f, 0.05f, 0.0f, 0.0f);
        link = NewMeshObject(scene, link, "Link", kCube, 8, &step);
        ASSERT_NE(link, nullptr);
        link->flags = (link->flags & ~OBJF_CULL_KIND) | 4;
        SetObjectDefaultFunctions(link);
        ForEachCurrentTable(link, BuildVertexTableBuffers);
    }
    EXPECT_EQ(Frame(), 40u);
    FMATRIX expected;
    // Computed apart from the frame, as a check on the matrix that the tree walk left in the last
    // link.
    CalcAbsoluteMatrix(link, &expected);
    EXPECT_NEAR(link->absolute.m[12], 2.0f, 1e-4f);
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(link->absolute.m[i], expected.m[i], 1e-5f) << i;
    }
    // Pushes and pops must balance even when the chain outgrows the stack.
    EXPECT_EQ(GetFMatrixStackDepth(), 0u);
    EXPECT_TRUE(link->flags & OBJF_DRAWN);
}

TEST_F(RenderTest, DrawCallsEqualTheNonEmptyQueuedTables)
{
    t_object *a = Cube(&scene->root, "A", -2.0f, 0.0f, 0.0f);
    t_object *b = Cube(&scene->root, "B", 2.0f, 0.0f, 0.0f);
    // Lies behind the eye, which is at z = -10, so it adds nothing to the count: two tables of A
    // and one of B make 3.
    Cube(&scene->root, "Away", 0.0f, 0.0f, -30.0f);
    AddTable(scene, a, 0x640000 | 0x8000);          // a second, blended table
    t_vt *empty = AddTable(scene, b, 0x640000);
    ASSERT_NE(empty, nullptr);
    empty->vertexcount = 0;
    // Cube built A's buffers before the second table existed, so they are built again to include
    // it.
    ForEachCurrentTable(a, BuildVertexTableBuffers);
    EXPECT_EQ(Frame(), 3u) << "three tables with vertices in sight";
    EXPECT_EQ(empty->queuestate & 0x8000, 0) << "the empty table was queued and let go";
    for (t_Node *n = scene->vertexhandlers.head; n->succ != nullptr; n = n->succ) {
        // A list is empty when its head is already the end node, the one without a successor.
        EXPECT_EQ(reinterpret_cast<T_VERTEX_HANDLER *>(n)->queue.head->succ, nullptr) << "queues emptied";
    }
    // A lost device draws nothing and still empties the queues.
    _LimnerBase.display->lost = 1;
    EXPECT_EQ(Frame(), 0u);
    _LimnerBase.display->lost = 0;
    // The count returns to exactly 3, so the lost frame left nothing behind that would be drawn
    // twice.
    EXPECT_EQ(Frame(), 3u);
}

}  // namespace
