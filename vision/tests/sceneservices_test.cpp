// Scene services of the editors on the recording back-end: the grid world picked at its
// centre, viewport lists, lighting modes and cameras from a context list, frozen objects,
// the animation calls, levels of detail and index walks, and a few landed names held
// against what the tools rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include "vision/internal.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// Each test works in the scene that the base fixture sets up. The two helpers add to it what the
// tests share. Viewports made here are not tied to the fixture, so every test deletes its own
// before it ends.
class SceneServicesTest : public VisionSceneTest {
protected:
    // The rectangle goes into the context through Set3DContextFromRpos, and the camera's width and
    // height are then written by hand to the same size. The caller must delete the viewport.
    T_VIEWPORT *View(t_scene *s, uint16_t w = 320, uint16_t h = 240)
    {
        T_VIEWPORT_INIT init = {nullptr, s, nullptr, nullptr, 0};
        T_VIEWPORT *v = NewViewPort(&init);
        EXPECT_NE(v, nullptr);
        const T_RPOS rect = {0, 0, int16_t(w), int16_t(h)};
        Set3DContextFromRpos(&rect, &v->context);
        v->context.camera.width = w;
        v->context.camera.height = h;
        return v;
    }
    // Places the eight-vertex cube under the root without turning it. The object's bounds are
    // calculated before the root's, so the root is recalculated with its new child already
    // bounded.
    t_object *Cube(const char *name, float x, float y, float z)
    {
        const FMATRIX at = Placement(0.0f, x, y, z);
        t_object *object = NewMeshObject(scene, &scene->root, name, kCube, 8, &at);
        EXPECT_NE(object, nullptr);
        CalcObjectBoundingBox(object);
        CalcObjectBoundingBox(&scene->root);
        return object;
    }
};

TEST_F(SceneServicesTest, TheGridWorldIsOneObjectPickedAtItsCentre)
{
    t_List temporary;
    InitList(&temporary, "Temporary", nullptr, RT_MATERIALS);
    T_MATERIAL *ground = CreateColourMaterial(&temporary, "Ground", 0xFF808080);
    ASSERT_NE(ground, nullptr);
    ground->mode &= ~0x100u;   // as the world tool makes it: seen from both sides
    t_scene *grid = CreateGridScene(ground, 64, 64, 0);
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(IsListEmpty(&temporary)) << "the material moved into the scene";
    EXPECT_EQ(grid->materials.head, &ground->resource.node);
    EXPECT_NE(grid->octree, nullptr) << "an octree, as a loaded scene has";
    ASSERT_EQ(CountListEntries(&grid->root.resource.children), 1u);
    t_object *object = reinterpret_cast<t_object *>(grid->root.resource.children.head);
    EXPECT_STREQ(object->resource.resource.node.name, "Grid");
    // A row of 64 cells needs 65 vertices, since neighbouring cells share their edges. The grid
    // has 65 * 65 = 4225 vertices, and its 64 * 64 cells of two triangles each give 8192
    // triangles.
    EXPECT_EQ(object->vertexcount, 65u * 65u);
    T_DOBJECT_INFO info = {};
    GetObjectInfo(object, &info, 0);
    EXPECT_EQ(info.triangles, 2u * 64u * 64u);
    // The radius is half the diagonal of the square: 32 cells to each side of the centre, times
    // the square root of two, or about 45 cells.
    EXPECT_NEAR(object->radius, std::sqrt(2.0f) * 32.0f * GRID_CELL, 1.0f);

    T_VIEWPORT *v = View(grid);
    // The angles must be set before the fit, which places the camera for the direction held in the
    // config.
    v->config->pitch = -1.3f;   // from high above
    v->config->yaw = 0.4f;
    FitViewPort(v, 0);
    // The pick is given only a scene and a screen point, so the viewport's context has to be made
    // the active one first.
    SetActive3DContext(&v->context, grid);
    T_COLSCAN_INFO pick = {};
    pick.x = v->context.camera.centrex;
    pick.y = v->context.camera.centrey;
    pick.mode = COLSCAN_TRIANGLES;
    ASSERT_TRUE(GetObjectUnderPoint(grid, &pick));
    EXPECT_EQ(pick.object, object);
    // The middle pixel need not fall exactly on the origin, so x and y may be off by up to one
    // cell. The grid is flat, so the height is held much closer.
    EXPECT_NEAR(pick.hit[0], 0.0f, GRID_CELL);
    EXPECT_NEAR(pick.hit[1], 0.0f, GRID_CELL);
    EXPECT_NEAR(pick.hit[2], 0.0f, 1e-3f);
    // The viewport refers to the grid scene, so it goes before the scene does. The grid is a scene
    // of its own beside the fixture's, and the test has to remove it.
    DelViewPort(v);
    RemoveResource(&grid->resource.resource);

    struct Case { uint32_t columns, rows; const char *why; };
    // In the last case 201 * 201 = 40401 vertices would still fit 16-bit indices, so it is the
    // 80000 triangles that get it refused. A refusal returns null and leaves the caller nothing to
    // remove.
    const Case refused[] = {{0, 64, "no columns"}, {256, 1, "past 16-bit vertex indices"}, {200, 200, "too many faces"}};
    for (const Case &c : refused) {
        EXPECT_EQ(CreateGridScene(nullptr, c.columns, c.rows, 0), nullptr) << c.why;
    }
}

// Builds two matching pairs of viewports, fits one pair through the list and the other one by one,
// and compares the results. The pairs differ in size and pitch, so a value carried over from one
// list entry to the next would show.
TEST_F(SceneServicesTest, FittingAListEqualsFittingEachViewport)
{
    Cube("A", 0.0f, 0.0f, 0.0f);
    Cube("B", 6.0f, 2.0f, 1.0f);
    T_VIEWPORT *listed[2] = {View(scene), View(scene, 200, 100)};
    T_VIEWPORT *alone[2] = {View(scene), View(scene, 200, 100)};
    t_List list;
    InitList(&list, "Viewports", nullptr, 0);
    for (int i = 0; i < 2; i++) {
        for (T_VIEWPORT *v : {listed[i], alone[i]}) {
            v->config->pitch = 0.3f + 0.2f * float(i);
            v->config->yaw = 0.8f;
        }
        AddTail(&list, &listed[i]->node);
    }
    FitViewPortList(&list, 0);
    FitViewPort(alone[0], 0);
    FitViewPort(alone[1], 0);
    for (int i = 0; i < 2; i++) {
        // The comparison is exact, down to the bytes of the camera matrix: both ways must run the
        // same calculation on the same input, so no rounding difference is allowed for.
        EXPECT_EQ(listed[i]->config->distance, alone[i]->config->distance) << "viewport " << i;
        EXPECT_EQ(std::memcmp(&listed[i]->context.camera.camera, &alone[i]->context.camera.camera, sizeof(FMATRIX)), 0);
        DelViewPort(listed[i]);
        DelViewPort(alone[i]);
    }
    // A null list must be accepted and do nothing; the check is simply that the call returns.
    FitViewPortList(nullptr, 0);
}

TEST_F(SceneServicesTest, ACameraFromAContextListOrNoneWhenPastIt)
{
    Cube("A", 0.0f, 0.0f, 0.0f);
    T_3D_CONTEXT *cameras[2];
    for (int i = 0; i < 2; i++) {
        cameras[i] = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, i ? "Two" : "One", nullptr, 0));
        ASSERT_NE(cameras[i], nullptr);
        // The two cameras get different values, x 10 and 20 and field of view 30 and 31, so the
        // checks below can tell which entry was taken.
        cameras[i]->camera.camera.m[12] = 10.0f * float(i + 1);
        cameras[i]->camera.fov = 30.0f + float(i);
    }
    T_VIEWPORT *v = View(scene, 120, 90);
    // Gives the viewport a complete camera of its own first, so the later checks show values being
    // replaced and not merely filled in.
    CalcViewPortCamera(v);
    EXPECT_EQ(SetViewPortFrom3DContextList(v, &scene->contexts, 1), cameras[1]);
    EXPECT_FLOAT_EQ(v->context.camera.camera.m[12], 20.0f);
    // The listed camera is only moved, not turned, so its inverse simply negates the position: x
    // 20 becomes -20.
    EXPECT_FLOAT_EQ(v->context.camera.view.m[12], -20.0f) << "the view matrix follows";
    EXPECT_FLOAT_EQ(v->config->fov, 31.0f);
    EXPECT_EQ(v->context.camera.x2, 120) << "the viewport keeps its own rectangle";

    // Copies by value, because the calls below get the same viewport and could change it in place.
    const T_3D_CONTEXT before = v->context;
    const T_VP_CONFIG config = *v->config;
    // The list has two entries, so 2 is the first index past the end and 100 lies far beyond it.
    // Both must return null and must not settle for the last entry.
    for (uint32_t index : {2u, 100u}) {
        EXPECT_EQ(SetViewPortFrom3DContextList(v, &scene->contexts, index), nullptr) << index;
        EXPECT_EQ(std::memcmp(&v->context.camera, &before.camera, sizeof(t_camera)), 0) << "unchanged";
        EXPECT_EQ(v->config->fov, config.fov);
    }
    t_List empty;
    InitList(&empty, "Contexts", nullptr, RT_CONTEXTS);
    EXPECT_EQ(SetViewPortFrom3DContextList(v, &empty, 0), nullptr);
    DelViewPort(v);
}

TEST_F(SceneServicesTest, TheLightingModeHoldsOnlyWhileTheViewportRenders)
{
    Cube("A", 0.0f, 0.0f, 0.0f);
    T_VIEWPORT *v = View(scene);
    struct Case { int32_t mode; int8_t stored; const char *why; };
    // The modes run from 0 to 4, and any value outside that range is stored as automatic. It is
    // not clamped to the nearest mode, or -1 would become none.
    const Case cases[] = {
        {0, VPL_NONE, "none"}, {3, VPL_DIFFUSE_SPECULAR, "both"}, {4, VPL_AUTOMATIC, "automatic"},
        {-1, VPL_AUTOMATIC, "below the modes: automatic"}, {9, VPL_AUTOMATIC, "above them"},
    };
    EXPECT_EQ(_VisionBase.lightingmode, VPL_AUTOMATIC) << "the module starts automatic";
    for (const Case &c : cases) {
        SetViewPortLightingMode(v, c.mode);
        EXPECT_EQ(v->config->lightingmode, c.stored) << c.why;
    }
    SetViewPortLightingMode(v, VPL_SPECULAR);
    // The module's mode is set to something other than both the viewport's mode and the automatic
    // default. The check after the render can then pass only if the earlier value was put back.
    _VisionBase.lightingmode = VPL_DIFFUSE;
    ASSERT_EQ(BeginScene(), 1);
    RenderViewPort(v);
    EndScene();
    EXPECT_EQ(_VisionBase.lightingmode, VPL_DIFFUSE) << "restored after the render";
    // The module's mode is global and outlives this test's scene, and the check above expects to
    // find it automatic at the start.
    _VisionBase.lightingmode = VPL_AUTOMATIC;
    DelViewPort(v);
}

// Freezing writes world positions into the vertices. The parent stands at x 5 and the child 3
// above it, so a child vertex must move by 5 in x and 3 in z.
TEST_F(SceneServicesTest, FrozenObjectsTakeTheirWorldPlaceOnce)
{
    t_object *parent = Cube("Parent", 5.0f, 0.0f, 0.0f);
    const FMATRIX up = Placement(0.0f, 0.0f, 0.0f, 3.0f);
    t_object *child = NewMeshObject(scene, parent, "Child", kCube, 8, &up);
    t_object *mover = Cube("Mover", -5.0f, 0.0f, 0.0f);
    AddObjectKeyframeAnim(scene, "Track", mover);
    fvector before;
    GetObjectWorldCentre(child, &before);
    // Copied by value, since freezing overwrites the vertex itself.
    const fvector corner = child->vertices[0].pos;
    EXPECT_EQ(OptimizeSceneFrozenObjects(scene), 2u) << "the still tree, not the animated one";
    EXPECT_TRUE(parent->flags & OBJF_FROZEN);
    EXPECT_TRUE(child->flags & OBJF_FROZEN);
    EXPECT_FALSE(mover->flags & OBJF_FROZEN);
    EXPECT_FLOAT_EQ(child->vertices[0].pos.x, corner.x + 5.0f) << "parent and child matrices both applied";
    EXPECT_FLOAT_EQ(child->vertices[0].pos.z, corner.z + 3.0f);
    FMATRIX world;
    CalcAbsoluteMatrix(child, &world);
    // The vertices now hold world positions, so a matrix that still carried the placement would
    // apply it a second time.
    EXPECT_FLOAT_EQ(world.m[12], 0.0f) << "drawn with the identity";
    // The second call must skip objects already frozen; converting them again could shift vertices
    // that are already in world space.
    EXPECT_EQ(OptimizeSceneFrozenObjects(scene), 0u) << "once";
    EXPECT_FLOAT_EQ(child->vertices[0].pos.x, corner.x + 5.0f);
}

TEST_F(SceneServicesTest, AnimationSpeedAndStart)
{
    t_object *mover = Cube("Mover", 0.0f, 0.0f, 0.0f);
    SetSceneAnimSpeed(scene, 2.5f);
    ASSERT_NE(scene->animations, nullptr) << "the clock is made";
    EXPECT_FLOAT_EQ(scene->animations->speed, 2.5f);
    StartObjectAnimation(mover);   // no track: nothing
    ASSERT_NE(AddObjectKeyframeAnim(scene, "Track", mover), nullptr);
    auto *node = reinterpret_cast<T_KEYFRAME_NODE *>(GetObjectAnim(mover));
    // Puts the track in a stopped state at key 3, so the start has to do both things: set the
    // playing flag and rewind the two key positions.
    node->flags &= ~ANIMF_PLAYING;
    node->poskey = node->rotkey = 3;
    StartObjectAnimation(mover);
    EXPECT_TRUE(node->flags & ANIMF_PLAYING);
    EXPECT_EQ(node->poskey, 0u) << "from the first key";
    EXPECT_EQ(node->rotkey, 0u);
}

TEST_F(SceneServicesTest, ALevelMadeCurrentIsTheOneReported)
{
    // The levels are told apart by their vertex counts: level 0 is the object's own mesh with 8,
    // level 1 the added one with 4.
    t_object *lod = NewMeshObject(scene, &scene->root, "Levels", kCube, 8, nullptr, OBJF_LOD);
    t_object *far = NewMeshObject(scene, &scene->root, "Far", kCube, 4);
    ASSERT_TRUE(AddObjectAsLOD(lod, far));
    T_DOBJECT_INFO info = {};
    SetObjectLOD(lod, 1);
    GetObjectInfo(lod, &info, 0);
    EXPECT_EQ(info.vertices, 4u);
    EXPECT_EQ(lod->lod->current, 1);
    // The record is cleared before each query, so counts left by the previous one cannot satisfy
    // the check.
    info = {};
    SetObjectLOD(lod, 7);
    GetObjectInfo(lod, &info, 0);
    EXPECT_EQ(info.vertices, 4u) << "past the end: the last level";
    info = {};
    SetObjectLOD(lod, 0);
    GetObjectInfo(lod, &info, 0);
    EXPECT_EQ(info.vertices, 8u);
}

TEST_F(SceneServicesTest, AnIndexWalkEndsAtTheCount)
{
    t_scene *grid = CreateGridScene(nullptr, 2, 3, 0);
    ASSERT_NE(grid, nullptr);
    t_object *object = reinterpret_cast<t_object *>(grid->root.resource.children.head);
    t_vt *table = reinterpret_cast<t_vt *>(object->vtlist->head);
    T_VT_FACE *entry = nullptr;
    // Starts at a value the table cannot give, so the check on 12 proves that the call wrote it: 2
    // * 3 cells of two triangles each.
    uint32_t count = 99;
    const uint32_t stride = InitIndexDBLoopVars(table, &entry, &count);
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(entry, table->facedata);
    EXPECT_EQ(stride, table->faceentrysize);
    uint32_t walked = 0;
    // The stride is in bytes and comes from the table, so the walk steps a byte pointer and casts
    // at each entry. Stepping a T_VT_FACE pointer would be right only if the entry size equalled
    // the size of that type.
    for (uint8_t *p = reinterpret_cast<uint8_t *>(entry); walked < count; walked++, p += stride) {
        EXPECT_NE(reinterpret_cast<T_VT_FACE *>(p)->corner[2], nullptr);
    }
    EXPECT_EQ(walked, 12u);
    RemoveResource(&grid->resource.resource);

    t_object *cube = NewMeshObject(scene, &scene->root, "Plain", kCube, 8);   // triangles, not indexed
    ASSERT_NE(cube, nullptr);
    t_vt *plain = reinterpret_cast<t_vt *>(cube->vtlist->head);
    // The entry and count still hold the first walk's values here, so the call has to clear both.
    // A loop run to the count then does nothing.
    EXPECT_EQ(InitIndexDBLoopVars(plain, &entry, &count), 0u);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(count, 0u);
}

// Landed names against what the tools' calls rely on, once each.
TEST_F(SceneServicesTest, LandedNamesKeepWhatTheToolsRelyOn)
{
    t_object *a = Cube("A", 0.0f, 0.0f, 0.0f);
    Cube("Axis", 3.0f, 0.0f, 0.0f);
    T_VIEWPORT *v = View(scene);
    struct Case { const char *name; bool held; };
    // The limit is in radians and is about 89.5 degrees, just short of looking straight down. A
    // pitch of 2.0 lies past it and must come back as exactly the limit.
    v->config->pitch = 2.0f;
    CalcViewPortCamera(v);
    const bool clamped = v->config->pitch == 1.5620697f;
    v->config->fitlock = VIEWPORT_FIT_LOCKED;
    v->config->distance = 77.0f;
    FitViewPort(v, 0);
    const bool locked = v->config->distance == 77.0f;
    T_SCENE_INFO info = {};
    GetSceneInfo(scene, &info);
    const uint32_t all = info.objects, tables = info.tables;
    T_SCENE_INFO skipping = {};
    // Slot 1 stays null between the two names, so the name in slot 2 is found only if an empty
    // slot does not end the search.
    skipping.skip[0] = "Normals";
    skipping.skip[2] = reinterpret_cast<t_vt *>(a->vtlist->head)->node.name;   // both cubes' tables
    GetSceneInfo(scene, &skipping);
    T_DOBJECT_INFO one = {};
    GetObjectInfo(a, &one, 0);
    const Case cases[] = {
        {"CalcViewPortCamera keeps the pitch within 1.5620697", clamped},
        {"FitViewPort (viewport, 0) leaves a fit-locked distance", locked},
        {"GetSceneInfo counts the objects", all == 2},
        {"GetSceneInfo leaves out the vertex tables the record names", tables == 2 && skipping.tables == 0},
        {"GetObjectInfo counts an object's vertices and triangles", one.vertices == 8 && one.tables == 1},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(c.held) << c.name;
    }
    KillViewPort(v);
}

}  // namespace

namespace {

TEST_F(SceneServicesTest, PreparingAnObjectQueuesItsTablesForTheCurrentMatrix)
{
    t_object *a = Cube("A", 0.0f, 0.0f, 5.0f);
    T_VIEWPORT *v = View(scene);
    CalcViewPortCamera(v);
    // The order matters: the camera is calculated, made active and the scene walk begun before an
    // object is prepared, since preparing it projects its bounds and queues its tables.
    SetActive3DContext(&v->context, scene);
    BeginSceneWalk(scene);
    t_vt *table = reinterpret_cast<t_vt *>(a->vtlist->head);
    // The hidden case comes first, while the table has not yet been queued; after the visible one
    // the bit would already be set.
    HideObject(a);
    PrepareObjectRender(a);
    EXPECT_FALSE(table->queuestate & 0x8000) << "a hidden object: nothing";
    ShowObject(a);
    PrepareObjectRender(a);
    EXPECT_TRUE(table->queuestate & 0x8000) << "queued in its handler";
    EXPECT_TRUE(a->flags & OBJF_DRAWN);
    EXPECT_EQ(a->centre.transformed, 1) << "its bounds projected";
    // Takes the table off its handler's queue again, as no render follows here that would empty
    // it.
    EmptyVertexHandlerQueue(table->handler);
    DelViewPort(v);
}

}  // namespace
