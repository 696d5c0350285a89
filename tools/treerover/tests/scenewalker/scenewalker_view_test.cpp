// The "Vision Walker" window of the running Treerover, drawn on llvmpipe: its opening, a scene
// drawn whole and lit by the preview model, one object drawn alone at a forced level, picking,
// the view block kept through a close and a reopen, and two golden frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <thread>
#include <vector>

#include "intuition/input.h"
#include "intuition/menu.h"
#include "object/body.h"
#include "object/dynamics.h"
#include "object/dynobject.h"
#include "tools/treerover/tests/scenewalker/scenewalker_fixture.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walkerwindow.h"
#include "vision/colltri.h"
#include "vision/context.h"
#include "vision/octree.h"
#include "vision/vertextable.h"
#include "limner/texture.h"
#include "vision/material.h"

namespace {

using scenewalkertest::SceneWalkerTest;

// Alpha, red, green and blue from the top byte down, all opaque. CountLeading takes the matching
// shift: 16 for red, 8 for green, 0 for blue.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// The twelve faces of a box, four words each, over corners i = x + 2y + 4z.
std::vector<uint16_t> BoxFaces()
{
    // In each quad one bit of the corner number stays fixed: 0, 4, 6, 2 all have bit 0 clear, the
    // side at minus x. The corners run so that the cross product of the first two edges points out
    // of the box; a new order must keep that.
    static const uint16_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    std::vector<uint16_t> faces;
    for (const auto &q : quads) {
        // Each quad is cut along the diagonal from its first to its third corner. Six quads give
        // 12 triangles of three corners and a zero word, 48 words in all, and FillBox counts on
        // exactly 12 faces.
        faces.insert(faces.end(), {q[0], q[1], q[2], 0, q[0], q[2], q[3], 0});
    }
    return faces;
}

// Draws scenes through the walker window and judges the captured pixels. A test builds its scene
// and runs Bound over it, calls OpenView, picks a tree entry with Choose, sets the view's config,
// then calls Frame, which draws and returns the view's pixels. Choose already runs a frame, so
// config set after it needs another one. Pixel counts by colour show what was drawn, while the
// records of the walker and the object show what was given back.
class SceneView : public SceneWalkerTest {
protected:
    void SetUp() override
    {
        // Set before the base class prepares the test, so that its setup already finds the GL
        // backend chosen.
        backend = gpu::Backend::Gl;
        SceneWalkerTest::SetUp();
    }
    // The Treerover opened with its own walker record current, the window shown.
    T_VISION_WALKER *OpenView(int16_t w = 320, int16_t h = 240)
    {
        // Named with its class so that this Open is the one called, whatever Open the nearer
        // fixture class has.
        TreeroverTest::Open(w, h);
        HidePointer();
        Pass();
        T_VISION_WALKER *v = VisionWalker();
        // A fatal assertion cannot be used in a function that returns a value, so a missing walker
        // is reported here and null is handed back for the test to check.
        EXPECT_NE(v, nullptr);
        if (v != nullptr && v->window != nullptr) {
            v->window->state &= ~(WS_MINIMISED | WS_HIDDEN);
            CurrentWindowManager()->flags |= WMF_REBUILD;
        }
        return v;
    }
    // A box of half size `half` at `at` with a colour material.
    t_object *Box(t_scene *scene, t_object *parent, const char *name, fvector at, float half, uint32_t colour,
                  uint32_t flags = 0)
    {
        // The place goes into elements 12 to 14 of an identity matrix, the translation part, so
        // the box is moved but not turned or scaled. Bounding boxes are not worked out here; the
        // caller runs Bound once all children are in.
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        init.flags = flags;
        FMatMakeIdentity(&init.matrix);
        init.matrix.m[12] = at.x;
        init.matrix.m[13] = at.y;
        init.matrix.m[14] = at.z;
        t_object *object = CreateChildObject(parent, name, &init);
        if (object == nullptr) {
            return nullptr;
        }
        FillBox(scene, object, half, colour);
        return object;
    }
    // Gives an existing object its mesh, which lets a test fill bare objects that later become
    // levels of detail as well as those made by Box.
    static void FillBox(t_scene *scene, t_object *object, float half, uint32_t colour)
    {
        std::vector<fvector> points;
        for (uint32_t i = 0; i < 8; i++) {
            // The bits of the corner number choose the signs, matching the numbering in BoxFaces:
            // corner 5 has bits 0 and 2 set and lies at plus x, minus y, plus z.
            points.push_back({(i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half});
        }
        const std::vector<uint16_t> faces = BoxFaces();
        std::vector<uint16_t> indices;
        // The single material group names all twelve faces by index, so the whole box gets one
        // colour.
        for (uint16_t i = 0; i < 12; i++) {
            indices.push_back(i);
        }
        char name[24];
        std::snprintf(name, sizeof(name), "C%08X", colour);
        T_MATERIAL *material = CreateColourMaterial(&scene->materials, name, colour);
        // The group and the mesh record hold pointers into the local vectors, which therefore have
        // to stay unchanged until the tables are built at the end.
        const T_MESH_GROUP group = {material, 12, indices.data()};
        T_OBJECT_MESH mesh = {};
        mesh.mode = 0x140000;
        mesh.vertexcount = 8;
        mesh.positions = points.data();
        mesh.facecount = 12;
        mesh.faces = faces.data();
        mesh.groupcount = 1;
        mesh.groups = &group;
        EXPECT_TRUE(BuildObjectVertexTables(scene, object, &mesh));
    }
    static void Bound(t_object *object)
    {
        // Works from the leaves up: the children's boxes are done before the object's own, so the
        // parent's calculation finds them up to date. The list ends at a node without a successor,
        // which is no entry, so an empty list skips the loop. Other kinds of children are passed
        // over because the cast holds for objects only.
        for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
            if (n->type == RT_3D_OBJECTS) {
                Bound(reinterpret_cast<t_object *>(n));
            }
        }
        CalcObjectBoundingBox(object);
    }
    // The entry chosen as a click does it, then a frame.
    static void Choose(T_TREE_ENTRY *e)
    {
        // A failed assertion leaves this helper only, not the test that called it. That is why
        // several tests check v->current after choosing.
        ASSERT_NE(e, nullptr);
        Select(e);
        SendWindowMessage(TreeroverWindow(), TR_TREE, ACT_LMOUSE_DOWN, nullptr);
        RunFrame();
    }
    // The view gadget's screen rectangle.
    static T_RPOS ViewRect(const T_VISION_WALKER *v)
    {
        // Uses the gadget's place on the screen, so the result holds for the layout at the time of
        // the call.
        const t_gadget *g = v->viewgadget;
        return T_RPOS{g->screen.x, g->screen.y, int16_t(g->width), int16_t(g->height)};
    }
    // A frame with the view captured.
    static std::vector<uint32_t> Frame(const T_VISION_WALKER *v)
    {
        // The drawing callback is empty because only the capture is wanted. The rectangle is
        // worked out before the frame runs, so the window must already have its place.
        RunFrameDrawing([] {}, ViewRect(v));
        return Captured();
    }
    static size_t CountColour(const std::vector<uint32_t> &px, uint32_t colour)
    {
        size_t n = 0;
        for (uint32_t p : px) {
            // Alpha is forced to opaque before comparing, so the colour passed in must have 0xFF
            // in its top byte or nothing matches.
            n += (p | 0xFF000000u) == colour ? 1 : 0;
        }
        return n;
    }
    // Pixels whose channel of the colour (0 blue, 8 green, 16 red) leads the other two.
    static size_t CountLeading(const std::vector<uint32_t> &px, uint32_t shift)
    {
        size_t n = 0;
        for (uint32_t p : px) {
            const int lead = int((p >> shift) & 0xFF);
            int others = 0;
            for (uint32_t s : {0u, 8u, 16u}) {
                others = s != shift ? std::max(others, int((p >> s) & 0xFF)) : others;
            }
            // The margin of 40 keeps greys and faint tints out while shaded faces still count: red
            // 180 over 20 and 20 counts, 60 over 30 and 10 does not, as 60 is below 70.
            n += lead > others + 40 ? 1 : 0;
        }
        return n;
    }
    // A frame with the walker window captured as it stands on the screen.
    static std::vector<uint32_t> WindowFrame(const T_VISION_WALKER *v)
    {
        RunFrameDrawing([] {}, v->window->pos);
        return Captured();
    }
    static size_t CountNot(const std::vector<uint32_t> &px, uint32_t colour)
    {
        return px.size() - CountColour(px, colour);
    }
    // "Ground": a frozen ground of kind 6 over 8 by 8 cells of 1 m with its octree, and a cube
    // standing on it.
    t_scene *GroundScene(t_object **out)
    {
        t_scene *scene = NewScene("Ground");
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        init.flags = OBJF_FROZEN;
        t_object *ground = CreateChildObject(&scene->root, "Ground", &init);
        ground->collisionkind = COLLISION_KIND_MESH;
        std::vector<fvector> points;
        std::vector<uint16_t> faces;
        for (uint16_t y = 0; y <= 8; y++) {
            for (uint16_t x = 0; x <= 8; x++) {
                // Nine points each way make the 81 corners of 64 cells, from -4 to 4 in x and y at
                // height zero, with the origin in the middle.
                points.push_back({float(x) - 4.0f, float(y) - 4.0f, 0.0f});
            }
        }
        for (uint16_t y = 0; y < 8; y++) {
            for (uint16_t x = 0; x < 8; x++) {
                // Rows are nine points long. For x = 2, y = 1 the corners are a = 11, b = 12, c =
                // 20, d = 21, giving triangles 11, 12, 21 and 11, 21, 20, both facing up. The
                // whole ground has 128.
                const uint16_t a = uint16_t(y * 9 + x), b = uint16_t(a + 1), c = uint16_t(a + 9), d = uint16_t(c + 1);
                faces.insert(faces.end(), {a, b, d, 0, a, d, c, 0});
            }
        }
        T_OBJECT_MESH mesh = {};
        mesh.mode = VTM_FACE_OWNERS;
        mesh.vertexcount = uint32_t(points.size());
        mesh.positions = points.data();
        mesh.facecount = uint32_t(faces.size() / 4);
        mesh.faces = faces.data();
        EXPECT_TRUE(BuildObjectVertexTables(scene, ground, &mesh));
        // With its centre at height 0.5 and half size 0.5 the cube's underside lies on the ground,
        // over the one cell from 1 to 2 in x and y.
        t_object *cube = Box(scene, &scene->root, "Cube", {1.5f, 1.5f, 0.5f}, 0.5f, kBlue);
        Bound(&scene->root);
        PrepareSceneCollisionTriangles(scene);
        // Built last, once both objects are in the scene, their boxes are known and the collision
        // triangles are prepared. An object added after this would not be taken into account by
        // the build.
        EXPECT_TRUE(BuildSceneOctree(scene, 10000, 8, 100));
        *out = cube;
        return scene;
    }
    // "Cube": one red cube of half size 1 at the origin, no lights.
    t_scene *OneCube(t_object **cube)
    {
        t_scene *scene = NewScene("Cube");
        *cube = Box(scene, &scene->root, "Cube", {0, 0, 0}, 1.0f, kRed);
        Bound(&scene->root);
        return scene;
    }
};

TEST_F(SceneView, TheWindowOpensWithTheTreeroverAsDesigned)
{
    // OpenView is not used because it runs a Pass, and the check on the viewport's scene below
    // holds only before the tree is first built.
    TreeroverTest::Open(320, 240);
    T_VISION_WALKER *v = VisionWalker();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->preview, nullptr) << "Gremlins\\Sphere";
    EXPECT_EQ(v->viewport->scene, v->preview) << "until the tree's first build forgets the nodes";
    t_Window *w = VisionWalkerWindow();
    ASSERT_EQ(v->window, w);
    EXPECT_STREQ(w->node.name, "Vision Walker");
    EXPECT_EQ(w->parent, TreeroverWindow());
    EXPECT_NE(w->mask & 0x400000u, 0u);
    EXPECT_EQ(IGetActiveWindow(), TreeroverWindow()) << "the Treerover keeps the keyboard";
    T_WALKER_VIEW *view = WalkerViewOf(w);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->handler.node.type, WALKER_VISION);
    EXPECT_EQ(view->viewsize, 180u);
    EXPECT_FLOAT_EQ(v->view->speed, 0.001f);
    const T_VP_CONFIG &c = v->view->config;
    EXPECT_EQ(c.flags & 0x400u, 0x400u);
    EXPECT_EQ(c.clearcolour, _IntBase.prefs.colours.DESKTOP);
    EXPECT_FLOAT_EQ(c.distance, 1000.0f);
    EXPECT_FLOAT_EQ(c.fov, 45.0f);
    EXPECT_EQ(c.viewtype, 7);
    EXPECT_EQ(c.byte, 2);
    EXPECT_EQ(v->viewport->config, &v->view->config);
    EXPECT_EQ(v->viewport->selection, &v->selection);
    ASSERT_NE(v->info, nullptr);
    EXPECT_EQ(v->info->height, 100);
    ASSERT_NE(v->viewgadget, nullptr);
    EXPECT_STREQ(v->viewgadget->node.name, "ViewPort");
    EXPECT_EQ(v->viewgadget->itemcode, 61u);
    EXPECT_EQ(v->viewgadget->action, 0x1373u);
    EXPECT_EQ(v->viewgadget->control, ControlVisionView);
    EXPECT_EQ(v->viewgadget->y, v->info->y + v->info->height + 1) << "kept below the info area";
    EXPECT_EQ(v->info->action, 0u) << "its clicks are no \"Rotate\" pick";
    EXPECT_EQ(view->first, v->info);
    EXPECT_EQ(view->second, v->viewgadget);
    ASSERT_NE(v->modemenu, nullptr);
    EXPECT_EQ(v->modemenu->itemcode, 0xA000u);
    // The menu is turned into a list of strings so that the items, their order and the place of
    // the separator are checked in one comparison.
    std::vector<std::string> items;
    for (t_Node *n = v->modemenu->items.head; n->succ != nullptr; n = n->succ) {
        auto *m = reinterpret_cast<t_Menu *>(n);
        items.push_back(m->type == MENU_SEPARATOR ? "-" : std::to_string(m->itemcode));
    }
    EXPECT_EQ(items, (std::vector<std::string>{"0", "1", "2", "3", "-", "115", "116", "117"}));
    // The mode items check exclusively.
    v->current = v->preview;
    // Sent the way a menu choice arrives. The item codes 0 to 3 are the camera modes themselves,
    // so the loop below can use one number both to find the item and to compare it with the mode.
    SendWindowMessage(w, VISION_WALKER_GO, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(v->view->cameramode, VWC_GO);
    for (uint32_t mode = 0; mode < 4; mode++) {
        EXPECT_EQ((FindMenuByItemCode(v->modemenu, mode)->flags & MENUF_CHECKED) != 0, mode == VWC_GO) << mode;
    }
}

TEST_F(SceneView, AOneCubeSceneWithoutLightsIsDrawnLitByThePreviewAndKeepsItsLights)
{
    t_object *cube = nullptr;
    t_scene *scene = OneCube(&cube);
    T_VISION_WALKER *v = OpenView();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->preview, nullptr);
    // Counted before the draw, because the scene has no lights and is lit by those of the preview.
    // Afterwards the preview must have all of them and the scene's list must be empty again.
    const uint32_t lights = CountListEntries(&v->preview->lights);
    Choose(Path({"Scenes", "Cube"}));
    ASSERT_EQ(v->current, scene);
    // At the opening distance of 1000 a cube two units wide would cover hardly any pixels.
    v->view->config.distance = 6.0f;
    const std::vector<uint32_t> px = Frame(v);
    // With this environment variable set the pictures are written out for looking at. The extra
    // frame of the whole window is captured after px was taken, so it does not change the checks
    // that follow.
    if (std::getenv("ZVX_KEEP_VIEWS") != nullptr) {
        goldentest::WriteGolden("/tmp/onecube.tga", px, uint16_t(ViewRect(v).w), uint16_t(ViewRect(v).h));
        RunFrameDrawing([] {}, TreeroverWindow()->pos);
        goldentest::WriteGolden("/tmp/onecube_all.tga", Captured(), uint16_t(TreeroverWindow()->pos.w),
                                uint16_t(TreeroverWindow()->pos.h));
        std::printf("view %d %d %d %d window %d %d %d %d state %x\n", ViewRect(v).x, ViewRect(v).y, ViewRect(v).w,
                    ViewRect(v).h, v->window->pos.x, v->window->pos.y, v->window->pos.w, v->window->pos.h,
                    v->window->state);
    }
    EXPECT_GT(CountLeading(px, 16), px.size() / 20) << "the red cube is drawn";
    EXPECT_TRUE(IsListEmpty(&scene->lights)) << "the scene's own list is given back empty";
    EXPECT_EQ(CountListEntries(&v->preview->lights), lights);
    // The nearest plane is held at 0.1 when the depth range collapses, as the test with the empty
    // scene shows; the bound leaves a little room for rounding.
    EXPECT_GT(v->viewport->context.camera.znear, 0.09f);
    EXPECT_TRUE(std::isfinite(v->viewport->context.camera.zfar));
}

TEST_F(SceneView, OneObjectAloneAtLevelTwoIsDrawnAndLeftAsItWas)
{
    t_scene *scene = NewScene("Levels");
    // Three levels of one size, red, green and blue: the colour drawn tells the level.
    t_object *object = Box(scene, &scene->root, "Lod3", {0, 0, 0}, 1.0f, kRed, OBJF_LOD);
    for (uint32_t colour : {kGreen, kBlue}) {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        t_object *other = CreateChildObject(&scene->root, "Level", &init);
        // Each pass adds one level, green as 1 and blue as 2, behind the red mesh the object was
        // made with. Blue pixels therefore prove that level 2 was drawn.
        FillBox(scene, other, 1.0f, colour);
        ASSERT_TRUE(AddObjectAsLOD(object, other));
    }
    // A child beside the object, from 2.5 to 3.5 in x and clear of the box. The number of children
    // taken below shows whether drawing the object alone gave it back.
    Box(scene, object, "Child", {3, 0, 0}, 0.5f, kGreen);
    Bound(&scene->root);
    T_VISION_WALKER *v = OpenView();
    Command(TR_SHOW_LODS);
    Pass();
    T_TREE_ENTRY *level2 = Path({"Scenes", "Levels", "Objects", "Lod3", "LOD 2"});
    ASSERT_NE(level2, nullptr);
    ASSERT_FALSE(IsListEmpty(&level2->children)) << "the level's table\n" << Dump(Path({"Scenes", "Levels"}));
    const int32_t before = object->lod->current;
    t_List *tables = object->vtlist;
    const uint32_t children = CountListEntries(&object->resource.children);
    // The nodes themselves are noted in order, so a table that came back at another place in its
    // list, or not at all, is noticed as well.
    const std::vector<t_Node *> level2tables = [&] {
        std::vector<t_Node *> out;
        for (t_Node *n = GetObjectLevelTables(object, 2)->head; n->succ != nullptr; n = n->succ) {
            out.push_back(n);
        }
        return out;
    }();
    // The entry chosen is the table below "LOD 2", not the level's own entry, so a single table
    // has to be drawn alone and put back.
    Choose(reinterpret_cast<T_TREE_ENTRY *>(level2->children.head));
    v->view->config.distance = 6.0f;
    // The solid picture is the measure for the wireframe one taken next from the same distance,
    // whose lines must cover less than half as many pixels.
    const size_t solid = CountLeading(Frame(v), 0);
    // Looked up again, since frames have run since the first lookup and the tree may have been
    // built anew.
    level2 = Path({"Scenes", "Levels", "Objects", "Lod3", "LOD 2"});
    ASSERT_NE(level2, nullptr);
    Choose(reinterpret_cast<T_TREE_ENTRY *>(level2->children.head));
    v->view->config.flags |= 0x2000;   // wireframe: undone after the draw
    const std::vector<uint32_t> px = Frame(v);
    EXPECT_LT(CountLeading(px, 0), solid / 2) << "drawn in wireframe";
    if (std::getenv("ZVX_KEEP_VIEWS") != nullptr) {
        goldentest::WriteGolden("/tmp/level2.tga", px, uint16_t(ViewRect(v).w), uint16_t(ViewRect(v).h));
    }
    EXPECT_GT(CountLeading(px, 0), 20u) << "level 2 is drawn";
    // Level 0 is the only red mesh in the scene, so a single red pixel would mean that the forced
    // level was not used.
    EXPECT_EQ(CountLeading(px, 16), 0u) << "not level 0";
    EXPECT_EQ(object->lod->current, before) << "the level is given back";
    EXPECT_EQ(object->vtlist, tables);
    EXPECT_EQ(CountListEntries(&object->resource.children), children);
    std::vector<t_Node *> after;
    for (t_Node *n = GetObjectLevelTables(object, 2)->head; n->succ != nullptr; n = n->succ) {
        after.push_back(n);
    }
    EXPECT_EQ(after, level2tables) << "the lone table is back in its list";
    EXPECT_EQ(object->flags & OBJF_WIREFRAME, 0u) << "wireframe undone";
    for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
        EXPECT_EQ(reinterpret_cast<t_vt *>(n)->primitive, 4u) << "triangles again";
    }
    // The choice lasts for one draw only. Tests that need these fields after a frame set them
    // again by hand.
    EXPECT_EQ(v->selected, nullptr) << "the selection fields are cleared after each draw";
    EXPECT_EQ(v->level, 0u);
}

TEST_F(SceneView, TheDrawRunsCleanBesideAControlThreadSteppingTheObjectsWorld)
{
    t_object *cube = nullptr;
    t_scene *scene = OneCube(&cube);
    auto *world = new cDynWorld(scene);   // the scene's: freed with it
    auto *body = new cBody;
    world->AddObject(new cObject("Cube", body, nullptr, cube, nullptr));
    T_VISION_WALKER *v = OpenView();
    Choose(Path({"Scenes", "Cube", "Objects", "Cube"}));
    std::atomic<bool> stop{false};
    // The lock is taken anew on each round and given up at its end, so the drawing thread gets its
    // turns. Step and UpdateDisplay share one hold, which keeps a draw from falling between the
    // two.
    std::thread control([&] {
        while (!stop.load()) {
            cDynamicsLock lock;
            world->Step();
            world->UpdateDisplay();
        }
    });
    // Each call chooses the cube and runs a frame, so it is drawn alone again and again while the
    // other thread moves its world.
    for (int i = 0; i < 6; i++) {
        Choose(Path({"Scenes", "Cube", "Objects", "Cube"}));
    }
    stop = true;
    // The thread has to end before the cube is read and before the scene frees the world. A thread
    // object destroyed while still joinable would also end the whole program; a failed assertion
    // inside Choose does not skip this line.
    control.join();
    EXPECT_EQ(CountListEntries(&cube->resource.children), 0u);
    EXPECT_NE(cube->vtlist, nullptr);
    (void)v;   // the scene frees its world
}

TEST_F(SceneView, DoubleClicksPickTheCubeAndEmptySpaceShowsTheTopObjectAgain)
{
    t_object *cube = nullptr;
    OneCube(&cube);
    T_VISION_WALKER *v = OpenView();
    Choose(Path({"Scenes", "Cube"}));
    v->view->config.distance = 6.0f;
    // The pixels are not needed; the frame brings the camera to the new distance before the pick
    // works from it.
    Frame(v);
    const T_RPOS r = ViewRect(v);
    // The pick takes screen coordinates, so the view's own corner is added to half its size. The
    // cube sits at the origin, in the middle of the view.
    const int16_t cx = int16_t(r.x + r.w / 2), cy = int16_t(r.y + r.h / 2);
    EXPECT_TRUE(PickInVisionWalker(v, cx, cy)) << "the cube at the view's centre";
    EXPECT_EQ(v->selected, cube);
    ASSERT_NE(TreeroverCurrentEntry(), nullptr);
    EXPECT_EQ(TreeroverCurrentEntry()->data, cube);
    // Shown alone, a double click on empty space shows it again.
    Choose(Path({"Scenes", "Cube", "Objects", "Cube"}));
    ASSERT_EQ(v->current, cube);
    // Set by hand because the draw in Choose has cleared the field. The scene is set for the same
    // pick on the next line.
    v->selected = cube;
    v->viewport->scene = GetSceneFromDObject(cube);
    // Two pixels inside the view's corner, well away from the cube in the middle, so the click
    // meets nothing.
    VisionWalkerMouse(v, ACT_LMOUSE_DBL, int16_t(r.x + 2), int16_t(r.y + 2), 0, 0);
    EXPECT_EQ(v->selected, cube);
    EXPECT_EQ(TreeroverCurrentEntry()->data, cube);
}

TEST_F(SceneView, TheViewBlockSavedAtCloseGivesTheSameCameraAtTheNextOpen)
{
    T_VISION_WALKER *v = OpenView();
    ASSERT_NE(v, nullptr);
    v->view->config.pitch = 0.4f;
    v->view->config.yaw = 1.1f;
    v->view->config.distance = 12.0f;
    v->view->cameramode = VWC_STRAFE;
    // Works the camera out from the new values at once, without a frame, so there is a matrix to
    // compare with later.
    CalcViewPortCamera(v->viewport);
    // A copy, because the walker is closed on the next line and v is fetched again after the
    // reopening.
    const FMATRIX camera = v->viewport->context.camera.camera;
    Close();
    v = OpenView();
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < 16; i++) {
        EXPECT_FLOAT_EQ(v->viewport->context.camera.camera.m[i], camera.m[i]) << i;
        EXPECT_FLOAT_EQ(v->view->matrix.m[i], camera.m[i]) << i;
    }
    EXPECT_EQ(v->view->cameramode, VWC_STRAFE);
    EXPECT_FLOAT_EQ(v->view->config.distance, 12.0f);
    EXPECT_EQ(v->view->flags & VWV_CENTRE_PARENT, 0);
}

TEST_F(SceneView, AFieldOfViewOfZeroIsStoredAndProjectedAtOneDegree)
{
    t_object *cube = nullptr;
    OneCube(&cube);
    T_VISION_WALKER *v = OpenView();
    Choose(Path({"Scenes", "Cube"}));
    v->view->config.fov = 1.0f;
    // One step narrower takes one degree off, from 1 to 0. The block keeps the 0 while the camera
    // is given 1, which keeps its planes finite.
    SendWindowMessage(v->window, VISION_WALKER_NARROWER, APP_MENU_MESSAGE, nullptr);
    EXPECT_FLOAT_EQ(v->view->config.fov, 0.0f) << "no lower limit in the block";
    Frame(v);
    EXPECT_FLOAT_EQ(v->viewport->context.camera.fov, 1.0f);
    for (float f : v->viewport->context.camera.planes[0]) {
        EXPECT_TRUE(std::isfinite(f));
    }
}

TEST_F(SceneView, GoldenAMaterialOnThePreviewSphere)
{
    t_scene *scene = NewFixtureScene();
    ASSERT_NE(scene, nullptr);
    // The stored picture belongs to a window opened at this size; another size gives a capture
    // that no longer fits it.
    T_VISION_WALKER *v = OpenView(300, 220);
    ASSERT_NE(v->preview, nullptr);
    Choose(Path({"Scenes", "Fixture", "Materials", "Red"}));
    ASSERT_EQ(v->current, FindNode(scene->materials.head, "Red"));
    Frame(v);
    const std::vector<uint32_t> px = WindowFrame(v);
    // Checked ahead of the golden comparison, so a view with no sphere at all is reported as such
    // and not just as a differing picture.
    EXPECT_GT(CountLeading(px, 16), 500u) << "a red sphere";
    inttest::ExpectGolden("visionwalker_material_golden.tga", px, uint16_t(v->window->pos.w),
                          uint16_t(v->window->pos.h));
}

TEST_F(SceneView, GoldenTheCollisionTrianglesNearTheObjectAndTheOctreeLeafOfItsPlace)
{
    t_object *cube = nullptr;
    t_scene *scene = GroundScene(&cube);
    ASSERT_NE(scene, nullptr);
    // Static so that the hook's lambda, which captures nothing, can still reach it. The world is
    // assigned on a line of its own because a static's initialiser would run only once, even if
    // the test is repeated in one process.
    static cDynWorld *world = nullptr;
    world = new cDynWorld(scene);   // the scene's: freed with it
    world->AddObject(new cObject("Cube", nullptr, nullptr, cube, nullptr));
    SetTreeroverGameWorldHook([] { return world; });
    T_VISION_WALKER *v = OpenView(300, 220);
    Choose(Path({"Scenes", "Ground", "Objects", "Cube"}));
    ASSERT_EQ(v->current, cube);
    // The three flags together show the rest of the scene, the collision triangles near the cube
    // and the octree leaf at its place, which supply the green and red pixels counted below.
    v->view->flags |= VWV_SHOW_ALL | VWV_COLLISION | VWV_OCTREE_LEAF;
    v->view->config.distance = 5.0f;
    v->view->config.pitch = -0.9f;   // the eye above
    v->view->config.yaw = 0.6f;
    // A dark grey with equal channels, so the background never counts for CountLeading.
    v->view->config.clearcolour = 0xFF202020u;
    Frame(v);
    const std::vector<uint32_t> px = WindowFrame(v);
    EXPECT_GT(CountLeading(px, 8), 50u) << "green triangles and the leaf's cell";
    EXPECT_GT(CountLeading(px, 16), 50u) << "the sphere and the leaf's triangles in red";
    inttest::ExpectGolden("visionwalker_collision_golden.tga", px, uint16_t(v->window->pos.w),
                          uint16_t(v->window->pos.h));
}

TEST_F(SceneView, AnEmptySceneAndOneOfNoSizeDrawWithAFiniteDepthRange)
{
    NewScene("Empty");
    t_scene *point = NewScene("Point");
    // With half size 0 all eight corners fall on the origin, so the object has a mesh but its
    // bounding box has no extent.
    Box(point, &point->root, "Dot", {0, 0, 0}, 0.0f, kRed);
    Bound(&point->root);
    T_VISION_WALKER *v = OpenView();
    for (const char *name : {"Empty", "Point"}) {
        Choose(Path({"Scenes", name}));
        ASSERT_NE(v->current, nullptr) << name;
        Frame(v);
        const t_camera &c = v->viewport->context.camera;
        // With nothing to measure, the range falls back to 0.1 and 0.2. Far must stay beyond near,
        // or the projection would divide by zero.
        EXPECT_FLOAT_EQ(c.znear, 0.1f) << name;
        EXPECT_FLOAT_EQ(c.zfar, 0.2f) << name;
        for (const auto &plane : c.planes) {
            for (float f : plane) {
                EXPECT_TRUE(std::isfinite(f)) << name;
            }
        }
    }
}

TEST_F(SceneView, TheStatisticsFitAndEnvMapCommandsActOnTheShownScene)
{
    t_object *cube = nullptr;
    t_scene *scene = OneCube(&cube);
    T_VISION_WALKER *v = OpenView();
    Choose(Path({"Scenes", "Cube"}));
    ASSERT_EQ(v->current, scene);
    Frame(v);
    auto *material = reinterpret_cast<T_MATERIAL *>(scene->materials.head);
    // Any value but zero would do: it lets the check below see that the command really cleared it.
    material->advertweight = 5.0f;
    SendWindowMessage(v->window, VISION_WALKER_INIT_STATISTICS, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(material->advertweight, 0.0f) << "\"Init Statistics\"";
    // Emptied so that the search below finds only lines written by the dump command.
    log.clear();
    SendWindowMessage(v->window, VISION_WALKER_DUMP_STATISTICS, APP_MENU_MESSAGE, nullptr);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const std::string &l) { return l.find("Scene Statistics ----- ") != std::string::npos; }))
        << "\"Dump Statistics in log\"";
    // "Fit object or scene" from the far opening distance.
    ASSERT_FLOAT_EQ(v->view->config.distance, 1000.0f);
    // This one goes to the Treerover's window, not the walker's, and must still move the walker's
    // camera.
    SendWindowMessage(TreeroverWindow(), VISION_WALKER_FIT, APP_MENU_MESSAGE, nullptr);
    // The bounds are wide on purpose: from 1000 the camera must come close to a cube of half size
    // 1, yet stay outside it.
    EXPECT_LT(v->view->config.distance, 50.0f);
    EXPECT_GT(v->view->config.distance, 1.0f);
    EXPECT_TRUE(IsListEmpty(&v->selection)) << "the node leaves the selection list";
    // "Refresh Env Maps" and the screenshot message render the static maps again: none here,
    // and a scene without any draws on.
    SendWindowMessage(v->window, VISION_WALKER_ENV_MAPS, APP_MENU_MESSAGE, nullptr);
    SendWindowMessage(v->window, 0x8019, 0x8019, nullptr);
    // A last frame shows that the commands above left the scene in a state that still draws.
    EXPECT_GT(CountLeading(Frame(v), 16), 100u);
}

TEST_F(SceneView, AnAdvertTextureIsConvertedAgainAndTheModuleKeepsItsSettings)
{
    // The two names differ in the "Adverts" folder, and the two assertions below make sure that
    // only the first counts as an advert before the command is sent.
    T_TEXTURE *advert = NewTexture("X:\\Textures\\Adverts\\Sign.tga");
    T_TEXTURE *plain = NewTexture("X:\\Textures\\Road.tga");
    ASSERT_NE(advert, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(IsAdvertTexture(advert));
    ASSERT_FALSE(IsAdvertTexture(plain));
    // Noted beforehand, because converting again works through the module's shared format, level
    // and mip settings, which must read the same afterwards.
    const uint32_t format = GetTextureConversionFormat(), levels = GetTextureConversionLevels(),
                   count = GetTextureConversionMipCount();
    T_VISION_WALKER *v = OpenView();
    v->current = v->preview;
    SendWindowMessage(v->window, VISION_WALKER_RECONVERT_ADVERTS, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(GetTextureConversionFormat(), format);
    EXPECT_EQ(GetTextureConversionLevels(), levels);
    EXPECT_EQ(GetTextureConversionMipCount(), count);
    EXPECT_TRUE(IsAdvertTexture(advert)) << "still listed and named as it was";
}

TEST_F(SceneView, ADoubleClickOnTheOctreeShowsTheLeafOfTheHitAndOpensTheTreeThere)
{
    t_object *cube = nullptr;
    t_scene *scene = GroundScene(&cube);
    ASSERT_NE(scene->octree, nullptr);
    T_VISION_WALKER *v = OpenView();
    Command(TR_SHOW_OCTREE);
    Pass();
    Choose(Path({"Scenes", "Ground", "Octree"}));
    ASSERT_NE(v->octree, nullptr);
    v->view->config.distance = 8.0f;
    v->view->config.pitch = -1.2f;   // the eye above
    // The view looks at a point on the ground away from the cube, which stands from 1 to 2 in x
    // and y, so the middle of the view meets the ground.
    v->view->config.target = {-2.0f, -2.0f, 0.0f};
    Frame(v);
    const T_RPOS r = ViewRect(v);
    ASSERT_TRUE(PickInVisionWalker(v, int16_t(r.x + r.w / 2), int16_t(r.y + r.h / 2)));
    ASSERT_NE(v->octree, nullptr);
    // Before the pick the octree's top entry was chosen; now the field must hold a leaf, the one
    // at the point that was hit.
    EXPECT_EQ(v->octree->kind, OCTREE_LEAF);
    T_TREE_ENTRY *e = TreeroverCurrentEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->node.name, "Leaf");
    EXPECT_EQ(e->data, v->octree) << "the tree opened at the leaf of the hit";
}

}  // namespace
