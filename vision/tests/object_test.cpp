// Object nodes: the level of detail chosen, levels added and selected, matrices, freezing,
// bounds and boxes, walks, statistics, detaching, and the device buffers across a
// simulated loss.
#include <cmath>
#include <vector>
#include "vision_fixture.h"
#include "exec/log.h"

namespace {

using namespace visiontest;

// Builds small object trees out of a cube under the scene's root and checks what the object
// functions leave in their nodes, vertex tables and handlers. Expected values are mostly worked
// out by hand; the bounds of a deep chain are computed a second time in double by the helpers in
// the middle. Several tests write module state in _VisionBase, such as the bias for levels of
// detail and the clip box for bounds, and put it back because other calls read it. Functions that
// take a plain callback get lambdas without captures, which reach their results through static
// variables.
class ObjectTest : public VisionSceneTest {
protected:
    t_object *NewLodObject(const char *name, uint32_t levels)
    {
        // The record is initialised before its fields are set, so that the fields not named here
        // have their defaults.
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        init.flags = OBJF_LOD;
        init.lodcount = levels;
        return CreateChildObject(&scene->root, name, &init);
    }
    static void ExpectNear(const fvector &a, const fvector &b, float tolerance, const char *why)
    {
        EXPECT_NEAR(a.x, b.x, tolerance) << why;
        EXPECT_NEAR(a.y, b.y, tolerance) << why;
        EXPECT_NEAR(a.z, b.z, tolerance) << why;
    }
};

TEST_F(ObjectTest, LevelOfDetailByProjectedSize)
{
    t_object *object = NewLodObject("Lod", 4);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->draw, DrawObjectLOD);
    T_3D_CONTEXT context = {};
    context.camera.znear = 0.3f;
    context.camera.width = 640.0f;
    proj_mat.m[0] = 1.0f;
    // With radius and projection scale both 1, the projected size depends on depth and bias alone,
    // which keeps the ratios below easy to work out.
    object->radius = 1.0f;
    // ratio = 1 / (depth x factor); thresholds 0.5, 0.25, 0.125.
    struct Case { float depth, rhw; int32_t bias, basebias, nearlevel; int32_t level; const char *why; };
    // Bias 10 makes the factor 2: 1 / (1.5 x 2) = 0.33 lies between 0.5 and 0.25, hence level 1.
    // Bias -200 is held at 0.001: 1 / (10 x 0.001) = 100, hence level 0. At depth 1.2 a radius of
    // 1 reaches to 0.2, in front of the near plane at 0.3, so the near level is taken; at 1.5 it
    // reaches to 0.5, and the near level is just a minimum.
    const Case cases[] = {
        {1.5f, 1 / 1.5f, 0, 0, 0, 0, "ratio 0.67 passes the first threshold"},
        {3.0f, 1 / 3.0f, 0, 0, 0, 1, "ratio 0.33"},
        {6.0f, 1 / 6.0f, 0, 0, 0, 2, "ratio 0.17"},
        {10.0f, 0.1f, 0, 0, 0, 3, "below every threshold: the last level"},
        {1.5f, 1 / 1.5f, 10, 0, 0, 1, "the object's bias doubles the factor"},
        {1.5f, 1 / 1.5f, 5, 5, 0, 1, "the module's bias adds to it"},
        {10.0f, 0.1f, -200, 0, 0, 0, "a factor below 0.001 is 0.001"},
        {10.0f, 0.0f, 0, 0, 0, 3, "a projected size of 0 gives the last level"},
        {1.2f, 1 / 1.2f, 0, 0, 2, 2, "bounds across the near plane: the near level"},
        {1.5f, 1 / 1.5f, 0, 0, 1, 1, "never below the near level"},
    };
    for (const Case &c : cases) {
        // Depth and rhw are written straight into the centre, so no camera transform has to run
        // before the choice.
        object->centre.cam.z = c.depth;
        object->centre.rhw = c.rhw;
        object->lod->bias = c.bias;
        object->lod->nearlevel = c.nearlevel;
        _VisionBase.lodbias = int16_t(c.basebias);
        EXPECT_EQ(ChooseObjectLOD(object, &context), c.level) << c.why;
        EXPECT_EQ(object->lod->current, c.level) << c.why;
    }
    // The module's bias is shared by other objects, so it goes back to 0 before anything else
    // chooses a level.
    _VisionBase.lodbias = 0;

    SetLOD(object, 9);
    EXPECT_EQ(object->lod->current, 3) << "a level past the end selects the last";
    // The object's table list points into the entry of the selected level; it is not a list of its
    // own.
    EXPECT_EQ(object->vtlist, &static_cast<T_LOD_ENTRY *>(GetTableEntry(&object->lod->entries, 3))->vtlist);

    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    init.flags = OBJF_LOD | OBJF_PARENT_LOD;
    init.lodcount = 4;
    t_object *child = CreateChildObject(object, "Follows", &init);
    object->lod->current = 2;
    // With a near level of 0 the minimum cannot be what yields 2, so the result has to come from
    // the parent.
    child->lod->nearlevel = 0;
    EXPECT_EQ(ChooseObjectLOD(child, &context), 2) << "the parent's level";
}

TEST_F(ObjectTest, LevelsTakenFromOtherObjects)
{
    // Log output is caught from here on, because the refused tenth object is expected to write a
    // message.
    exectest::CatchLog();
    t_object *object = NewLodObject("Levels", 1);
    // The object starts with one level, so nine additions fill it to ten and the tenth is refused.
    // Face counts of 1 to 9 make the sum show that each accepted object was added exactly once.
    for (uint32_t i = 1; i <= 10; i++) {
        t_object *other = NewMeshObject(scene, &scene->root, "Other", kCube, 8);
        other->facecount = i;
        const bool added = AddObjectAsLOD(object, other);
        if (i < 10) {
            ASSERT_TRUE(added) << i;
        } else {
            EXPECT_FALSE(added) << "there are ten thresholds";
            EXPECT_FALSE(exectest::gLog.empty());
            // A refused object still belongs to the caller. Without this removal the root would
            // keep two children and the count below would fail. An accepted one has been released
            // and must not be touched again.
            RemoveResource(&other->resource.resource);
        }
    }
    EXPECT_EQ(object->lod->entries.used, 10u);
    EXPECT_EQ(object->facecount, 45u) << "1 + ... + 9";
    EXPECT_EQ(CountListEntries(&scene->root.resource.children), 1u) << "the others were released";
    uint32_t visited = 0;
    ApplyFuncToObjectAllLODVTList(object, [](t_vt *table) { EXPECT_NE(table->object, nullptr); });
    SetLOD(object, 4);
    // A lambda that captures cannot become a plain function pointer, so the count is reached
    // through a static pointer.
    static uint32_t *counter;
    counter = &visited;
    ApplyFuncToObjectAllLOD(object, [](t_object *o) { ++*counter; });
    EXPECT_EQ(visited, 10u);
    EXPECT_EQ(object->lod->current, 4) << "the walk restores the current level";
    SetLOD(object, 3);
    ASSERT_EQ(CountListEntries(object->vtlist), 1u);
    // A table taken over has to name its new owner, since the object it came from is gone.
    EXPECT_EQ(reinterpret_cast<t_vt *>(object->vtlist->head)->object, object);
    // Each threshold is half the one before: 0.5, 0.25, 0.125, 0.0625.
    EXPECT_FLOAT_EQ(object->lod->thresholds[3], 0.0625f);
}

TEST_F(ObjectTest, MatricesAndFreezing)
{
    const FMATRIX outer = Placement(0.5f, 10, 0, 0);
    FMATRIX inner = Placement(-1.0f, 0, 3, 1);
    // Elements 0 and 1 belong to the row that the x coordinate multiplies, so doubling them
    // stretches x before the rotation. The scale makes the test cover more than rigid matrices.
    inner.m[0] *= 2.0f;   // a scale on x as well
    inner.m[1] *= 2.0f;
    t_object *parent = NewMeshObject(scene, &scene->root, "Parent", kCube, 8, &outer);
    t_object *child = NewMeshObject(scene, parent, "Child", kCube, 8, &inner);
    CalcObjectBoundingBox(child);

    FMATRIX absolute;
    CalcAbsoluteMatrix(child, &absolute);
    FMATRIX expected;
    // The parent's matrix is the first argument and the local one the second; swapping them would
    // give another result, since both rotate and translate.
    ComposeFMatrix(const_cast<FMATRIX *>(&outer), &inner, &expected);
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(absolute.m[i], expected.m[i], 1e-6f) << i;
    }
    UpdateAbsoluteMatrices(parent);
    EXPECT_NEAR(child->absolute.m[13], expected.m[13], 1e-6f);
    // The cube is centred on its own origin, so its world centre is just the translation, elements
    // 12 to 14.
    fvector world;
    GetObjectWorldCentre(child, &world);
    ExpectNear(world, {expected.m[12], expected.m[13], expected.m[14]}, 1e-5f, "the centre is the origin");

    std::vector<fvector> before;
    // Freezing rewrites the vertices in place, so copies are taken first to compare with after
    // unfreezing.
    for (uint32_t i = 0; i < 8; i++) {
        before.push_back(child->vertices[i].pos);
    }
    const fvector centre = child->centre.pos;
    const fvector corner = child->box->objvertices[7].pos;
    FreezeObject(child);
    CalcAbsoluteMatrix(child, &absolute);
    for (int i = 0; i < 16; i++) {
        // Indices 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
        EXPECT_EQ(absolute.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << "a frozen object's absolute matrix is the identity";
    }
    fvector moved = kCube[7];
    TransformFMatrixFV(&inner, &moved, &moved);
    ExpectNear(child->vertices[7].pos, moved, 1e-5f, "frozen vertices hold the local matrix");
    // The second call has to see that the object is already frozen; applying the local matrix
    // again would move and stretch the vertices twice.
    FreezeObject(child);
    ExpectNear(child->vertices[7].pos, moved, 1e-5f, "freezing twice changes nothing");

    // The clone uses the same vertex array as the child, so unfreezing through it would change the
    // child's vertices while the child still counts as frozen.
    t_object *clone = CloneObject(child, "Clone", 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->flags & OBJF_SHARED);
    UnfreezeObject(clone);
    EXPECT_TRUE(clone->flags & OBJF_FROZEN) << "a clone does not unfreeze";
    ExpectNear(child->vertices[7].pos, moved, 1e-5f, "nor does it touch the shared vertices");

    UnfreezeObject(child);
    EXPECT_FALSE(child->flags & OBJF_FROZEN);
    for (uint32_t i = 0; i < 8; i++) {
        ExpectNear(child->vertices[i].pos, before[i], 1e-5f, "unfreezing restores every vertex");
    }
    ExpectNear(child->centre.pos, centre, 1e-5f, "and the centre");
    ExpectNear(child->box->objvertices[7].pos, corner, 1e-5f, "and the box");
    const fvector normal = GetVertexRecord(reinterpret_cast<t_vt *>(child->vtlist->head), 0)->normal;
    ExpectNear(normal, {0, 0, 1}, 1e-5f, "and the normals");
}

TEST_F(ObjectTest, BoundsOfChildrenAndPoints)
{
    // A cube turned 45 degrees about z, 5 along x, under an object of its own.
    const FMATRIX turned = Placement(float(M_PI / 4), 5, 0, 0);
    // The holder has no vertices, so its bounds can come from its child alone.
    t_object *parent = NewMeshObject(scene, &scene->root, "Holder", kCube, 0);
    t_object *child = NewMeshObject(scene, parent, "Turned", kCube, 8, &turned);
    CalcObjectBoundingBox(child);
    // The radius is in the object's own space: the cube runs from -1 to 1, so a corner is sqrt(3)
    // from the centre, whatever the matrix.
    EXPECT_NEAR(child->radius, std::sqrt(3.0f), 1e-5f);
    EXPECT_EQ(_VisionBase.boundsvertices, 8u);
    // The child's box has to be computed first, because the parent's bounds are built from it.
    // Turned by 45 degrees, a half width of 1 reaches sqrt(2) in x and y and stays 1 in z.
    CalcObjectBoundingBox(parent);
    const float s = std::sqrt(2.0f);
    ExpectNear(parent->centre.pos, {5, 0, 0}, 1e-5f, "the rotated child box's centre");
    ExpectNear({parent->half[0], parent->half[1], parent->half[2]}, {s, s, 1}, 1e-5f, "its corners' extents");
    EXPECT_TRUE(parent->flags & OBJF_CHILDREN_INSIDE);
    // An eighth of a turn being 512, a full turn is 4096 units.
    EXPECT_NEAR(parent->boxyaw, 512.0f, 1.0f) << "equal x and y extents: an eighth of a turn";

    struct Case { fvector p; bool inside; const char *why; };
    // Turned back by 45 degrees about (5, 0, 0), the second point is (1, 0, 1), exactly on the
    // border in x and z. The third is 1.5 out along x, past the edge at sqrt(2) = 1.414.
    const Case cases[] = {
        {{5, 0, 0}, true, "the centre"},
        {{5 + s / 2, s / 2, 1}, true, "a corner, borders included"},
        {{6.5f, 0, 0}, false, "beyond the turned box's x"},
        {{5, 0, 1.01f}, false, "above it"},
    };
    for (const Case &c : cases) {
        fvector p = c.p;
        EXPECT_EQ(PointInObjectBox(child, &p), c.inside) << c.why;
    }

    // Of the cube's corners at x = -1 and x = 1, the four at -1 pass a limit of 0.5.
    _VisionBase.clipmax = {0.5f, 1e9f, 1e9f};
    fvector centre, half;
    CalcObjectBounds(child, &centre, &half, 0);
    EXPECT_EQ(_VisionBase.boundsvertices, 4u) << "only points inside the clip box count";
    // A z limit far below the cube shuts out every point. The bounds must then be 0 and not the
    // inverted extremes that a search for minimum and maximum starts from.
    _VisionBase.clipmax = {1e9f, 1e9f, -1e9f};
    CalcObjectBounds(child, &centre, &half, 1);
    EXPECT_EQ(child->radius, 0.0f) << "no point counted: all bounds 0";
    // The clip box is module state, so it is opened wide again; otherwise later bounds would go on
    // skipping points.
    _VisionBase.clipmax = {2147483648.0f, 2147483648.0f, 2147483648.0f};

    CalcSceneBounds(scene, &centre, &half);
    ExpectNear(centre, {5, 0, 0}, 1e-4f, "the scene's bounds hold the turned cube");
}

// The same bounds in double: boxes from the deepest object up, each object's bounds
// holding every descendant's box through the chain of matrices.
struct DoubleBox { double c[3], h[3]; };

// A point is a row vector: the translation sits in elements 12 to 14. in and out must be different
// arrays, since out is written while in is still being read.
void DoubleTransform(const double m[16], const double in[3], double out[3])
{
    for (int k = 0; k < 3; k++) {
        out[k] = in[0] * m[k] + in[1] * m[4 + k] + in[2] * m[8 + k] + m[12 + k];
    }
}

// With row vectors the product applies a first and then b. It is built in a local array, so out
// may be the same array as a or b, which the chain walk below relies on.
void DoubleCompose(const double a[16], const double b[16], double out[16])  // out = a x b
{
    double r[16];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r[i * 4 + j] = 0;
            for (int k = 0; k < 4; k++) {
                r[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
            }
        }
    }
    std::memcpy(out, r, sizeof(r));
}

TEST_F(ObjectTest, DeepTreeBoundsMatchDouble)
{
    constexpr int kDepth = 40;
    std::vector<t_object *> chain;
    std::vector<FMATRIX> locals;
    t_object *parent = &scene->root;
    for (int i = 0; i < kDepth; i++) {
        // The turns alternate between -0.04 and 0.05, a net 0.01 for two links and 0.2 over forty,
        // so the chain keeps running roughly along x instead of curling up.
        const FMATRIX m = Placement((i % 2 ? 0.05f : -0.04f), 0.5f, 0.25f, 0.1f);
        // The last link alone has vertices; every other link gets its bounds from its descendants.
        const uint32_t count = i == kDepth - 1 ? 8 : 0;
        parent = NewMeshObject(scene, parent, "Link", kCube, count, &m);
        chain.push_back(parent);
        locals.push_back(m);
    }
    // Deepest first, because the bounds of a link read the boxes of those below it.
    for (int i = kDepth - 1; i >= 0; i--) {
        CalcObjectBoundingBox(chain[size_t(i)]);
    }

    std::vector<DoubleBox> boxes(kDepth);
    // The reference runs in the same order: boxes[j] for j > i must be filled before link i uses
    // them.
    for (int i = kDepth - 1; i >= 0; i--) {
        // The extremes start inverted, so the first point taken sets both.
        double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
        auto take = [&](const double p[3]) {
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        };
        if (i == kDepth - 1) {
            for (const fvector &v : kCube) {
                const double p[3] = {v.x, v.y, v.z};
                take(p);
            }
        }
        double m[16];
        for (int k = 0; k < 16; k++) {
            m[k] = k % 5 == 0 ? 1.0 : 0.0;
        }
        for (int j = i + 1; j < kDepth; j++) {
            double local[16];
            for (int k = 0; k < 16; k++) {
                local[k] = locals[size_t(j)].m[k];
            }
            // After this step m takes points from link j's space to link i's. The local matrix of
            // j goes on the left because it applies first, before those of the links between.
            DoubleCompose(local, m, m);
            for (int corner = 0; corner < 8; corner++) {
                const DoubleBox &b = boxes[size_t(j)];
                // Bits 0, 1 and 2 of corner pick the sign in x, y and z: corner 5 is +x, -y, +z.
                const double p[3] = {b.c[0] + ((corner & 1) ? b.h[0] : -b.h[0]),
                                     b.c[1] + ((corner & 2) ? b.h[1] : -b.h[1]),
                                     b.c[2] + ((corner & 4) ? b.h[2] : -b.h[2])};
                double q[3];
                DoubleTransform(m, p, q);
                take(q);
            }
        }
        DoubleBox &b = boxes[size_t(i)];
        for (int k = 0; k < 3; k++) {
            b.c[k] = (lo[k] + hi[k]) / 2;
            // The rounded centre may lie slightly nearer one side, so the larger distance is kept
            // and the box still holds both extremes.
            b.h[k] = std::max(hi[k] - b.c[k], b.c[k] - lo[k]);
        }
    }
    const t_object *top = chain[0];
    for (int k = 0; k < 3; k++) {
        // The tolerance grows with the extent but is not less than 1e-4, so float error over the
        // long chain is judged relative to size.
        const double scale = std::max(1.0, std::fabs(boxes[0].h[k]));
        EXPECT_NEAR(top->half[k], boxes[0].h[k], 1e-4 * scale) << "half extent " << k;
    }
    for (int k = 0; k < 3; k++) {
        // Indexing from x relies on x, y and z lying next to each other as floats.
        EXPECT_NEAR((&top->centre.pos.x)[k], boxes[0].c[k], 1e-4) << "centre " << k;
    }
    EXPECT_GT(boxes[0].c[0], 15.0) << "the chain reaches far out";
    // The counter holds the last calculation, that of the top link, which has no vertices of its
    // own: 8 corners x 39 descendants = 312.
    EXPECT_EQ(_VisionBase.boundsvertices, 8u * (kDepth - 1)) << "every descendant's box counted";
}

TEST_F(ObjectTest, FlagsWalksAndStatistics)
{
    t_object *a = NewMeshObject(scene, &scene->root, "A", kCube, 8);
    t_object *b = NewMeshObject(scene, a, "B", kCube, 6);
    struct Mode { uint32_t value, flags; };
    // The mode occupies the two low bits of the flags, so 7 is cut down to 3.
    for (const Mode &m : {Mode{0, 0}, Mode{1, 1}, Mode{2, 2}, Mode{7, 3}}) {
        SetObjectMode(a, m.value);
        EXPECT_EQ(a->flags & 3, m.flags) << m.value;
    }
    HideObject(a);
    EXPECT_TRUE(a->flags & OBJF_HIDDEN);
    ShowObject(a);
    EXPECT_FALSE(a->flags & OBJF_HIDDEN);

    static std::vector<std::string> order;
    // The static list outlives the test, so a repeated run has to start by emptying it.
    order.clear();
    ApplyFuncToObjectHListAllLOD(&scene->root.resource.children,
                                 [](t_object *o) { order.push_back(o->resource.resource.node.name); });
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A"})) << "children first";

    T_DOBJECT_INFO info = {};
    const uint32_t memory = GetObjectInfo(a, &info, 0);
    EXPECT_EQ(info.vertices, 8u);
    EXPECT_EQ(info.tables, 1u);
    // The division drops the remainder: 8 / 3 = 2.
    EXPECT_EQ(info.triangles, 2u) << "a non-indexed triangle table counts a third of its vertices";
    EXPECT_EQ(memory, info.memory);
    GetObjectInfo(a, &info, 1);
    EXPECT_EQ(info.vertices, 14u) << "the whole tree";
    // The same function accepts a vertex table in place of an object and then counts that table's
    // vertices alone.
    GetObjectInfo(b->vtlist->head, &info, 0);
    EXPECT_EQ(info.vertices, 6u) << "a table alone";
    // The record also carries input, the names to leave out, so it is cleared before one is set.
    info = {};
    info.skip[1] = "VT";
    GetObjectInfo(a, &info, 0);
    EXPECT_EQ(info.tables, 0u) << "a table named to leave out";

    T_SCENE_INFO sinfo = {};
    GetSceneInfo(scene, &sinfo);
    EXPECT_EQ(sinfo.objects, 2u);
    EXPECT_EQ(sinfo.objectvertices, 14u);
    EXPECT_EQ(sinfo.tables, 2u);

    DrawObject(b);
    EXPECT_TRUE(b->flags & OBJF_DRAWN);
    EXPECT_EQ(_VisionBase.object, b);
    EXPECT_TRUE(reinterpret_cast<t_vt *>(b->vtlist->head)->queuestate & 0x8000);

    // The tables of A and B share one handler, so detaching B releases B's hold on it while the
    // scene's count stays the same.
    const uint32_t handlers = CountHandlers(scene);
    DetachObject(b);
    EXPECT_EQ(CountListEntries(&a->resource.children), 0u);
    EXPECT_EQ(reinterpret_cast<t_vt *>(b->vtlist->head)->handler, nullptr);
    EXPECT_EQ(CountHandlers(scene), handlers) << "A's table still holds the shared handler";
    // Once detached, B is in no list of the scene's tree, so it is removed here by hand.
    RemoveResource(&b->resource.resource);
}

TEST_F(ObjectTest, DeviceBuffersSurviveASimulatedLoss)
{
    t_object *object = NewMeshObject(scene, &scene->root, "Buffered", kCube, 8);
    t_vt *table = reinterpret_cast<t_vt *>(object->vtlist->head);
    BuildVertexTableBuffers(table);
    // The buffer is looked up through the table on each call, because switching the adaptor off
    // and on replaces it. EXPECT is used since ASSERT cannot leave a function that returns a
    // value; a lock that gives no data yields zeros.
    auto read = [&]() {
        std::vector<uint8_t> bytes(size_t(table->vertexcount) * table->buffervertexsize);
        void *data = nullptr;
        gpu::Buffer *buffer = static_cast<gpu::Buffer *>(table->vertexbuffer->pointer);
        EXPECT_TRUE(LockVertexBuffer(buffer, &data, 0, table->vertexcount, table->buffervertexsize, 0));
        if (data != nullptr) {
            std::memcpy(bytes.data(), data, bytes.size());
        }
        UnlockVertexBuffer(buffer);
        return bytes;
    };
    ASSERT_NE(table->vertexbuffer, nullptr);
    ASSERT_NE(table->vertexbuffer->pointer, nullptr);
    const std::vector<uint8_t> before = read();
    ASSERT_TRUE(SetAdaptorActive(0, false));
    EXPECT_EQ(table->vertexbuffer->pointer, nullptr) << "released with the device";
    ASSERT_TRUE(SetAdaptorActive(0, true));
    ASSERT_NE(table->vertexbuffer->pointer, nullptr) << "made again";
    // Equal bytes show that the new buffer was also filled again, not just allocated.
    EXPECT_EQ(read(), before);
}

}  // namespace

namespace {

using namespace visiontest;

// The table's records point straight at elements of the object's vertex array. When the array
// grows it may move, so every record has to be set to the new address or it would refer to freed
// memory.
TEST_F(ObjectTest, AGrownVertexArrayRepointsItsTables)
{
    t_object *object = NewMeshObject(scene, &scene->root, "Growing", kCube, 4);
    const fvector more[4] = {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}, {6, 6, 6}};
    EXPECT_EQ(AppendObjectVertices(object, more, 4), 4);
    EXPECT_EQ(object->vertexcount, 8u);
    t_vt *table = reinterpret_cast<t_vt *>(object->vtlist->head);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(GetVertexRecord(table, i)->vertex, &object->vertices[i]) << i;
        EXPECT_EQ(GetVertexRecord(table, i)->vertex->pos.x, kCube[i].x);
    }
    // Index 6 is the third of the appended points, 6 - 4 = 2, which is (7, 7, 7).
    EXPECT_EQ(object->vertices[6].pos.y, 7.0f);
    t_object *clone = CloneObject(object, "Shared", 0);
    EXPECT_EQ(AppendObjectVertices(clone, more, 1), -1) << "a clone's vertices are another's";
}

}  // namespace

namespace {

using namespace visiontest;

TEST_F(ObjectTest, DuplicatedThroughTheResourceLayer)
{
    t_object *car = NewMeshObject(scene, &scene->root, "Car", kCube, 8);
    NewMeshObject(scene, car, "Wheel", kCube, 8);
    t_List *objects = &scene->root.resource.children;
    // The cast back to an object relies on the resource being the first thing in it.
    t_object *dup = reinterpret_cast<t_object *>(DuplicateResource(objects, &car->resource.resource, RF_HIERARCHICAL, 0));
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup->resource.resource.node.name, "Car");
    EXPECT_EQ(CountListEntries(&dup->resource.children), 1u) << "its child cloned under it";
    // Equal pointers mean that the copy shares the car's vertex array and holds no second set.
    EXPECT_EQ(dup->vertices, car->vertices);
    AddChildObject(&scene->root, dup);
    EXPECT_EQ(CountListEntries(objects), 2u);

    t_scene *other = NewScene("Other");
    // The scene's handlers are counted before the copy's tables leave, to compare with once they
    // are back.
    const uint32_t handlers = CountHandlers(scene);
    // Registering moves the tables of the copy and of its child to the other scene. Both have the
    // same key, so they end up under one handler.
    RegisterObjectVertexTables(other, dup);
    EXPECT_EQ(CountHandlers(other), 1u) << "one key, one handler";
    RegisterObjectVertexTables(scene, dup);
    EXPECT_EQ(CountHandlers(other), 0u) << "the last table of the key left it";
    EXPECT_EQ(CountHandlers(scene), handlers);
    // The other scene is removed after the copy's tables have moved back, so none of them is still
    // registered with it.
    RemoveResource(&other->resource.resource);
}

}  // namespace
