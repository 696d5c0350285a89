// The 3D scene gadget over a real scene of the vision module: its viewport, the context
// menu of modes, the wheel, drags in each navigation mode and for each kind of selected
// node, one object drawn alone with its lists swapped and put back, and a frame of a small
// scene on llvmpipe against a golden image.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "gadget/scenegadget.h"
#include "intuition/menu.h"
#include "intuition/menubox.h"
#include "colour_fixture.h"
#include "vision/vision.h"

namespace {


// The gadget is 200 by 150 pixels from (20, 20), so the point (60, 60) lies 40 pixels inside its
// corner. The drags below move at most 20 pixels from there and so stay on the gadget.
constexpr uint32_t kCode = 21;
constexpr int16_t kX = 20, kY = 20, kIn = 60;   // the gadget's corner; a point on it

// A scene with a cube object, a material and a light, the pointer and menu handlers.
class SceneGadgetTest : public gadgettest::PointerTypesTest {
protected:
    void SetUp() override
    {
        PointerTypesTest::SetUp();
        // GoogleTest's skip and fatal assertions return only from the function they stand in, so a
        // base SetUp that gave up still comes back here. Leaving now keeps vision false, and
        // TearDown then skips the scene and the vision module.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NE(NewMenuBoxHandlers(_IntBase.displaylist), nullptr);
        InitVision();
        // Set as soon as InitVision has run, because the assertions below may return early and
        // TearDown uses this flag to decide whether CloseVision is owed.
        vision = true;
        scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Scene", nullptr, 0));
        ASSERT_NE(scene, nullptr);
        cube = Object(&scene->root, "Cube");
        T_MATERIAL init = {};
        SetDefaultMaterialParams(&init);
        material = reinterpret_cast<t_Node *>(CreateResource(&scene->materials, "Paint", &init, 0));
        T_LIGHT_INIT sun = {3, {0, 0, 0}, {-0.5f, 0.6f, 0.62f}, {1, 1, 1, 1}, 0, 1.0f};
        light = reinterpret_cast<t_Node *>(CreateResource(&scene->lights, "Sun", &sun, 0));
        ASSERT_NE(material, nullptr);
        ASSERT_NE(light, nullptr);
        T_VIEWPORT_INIT vp = {nullptr, scene, nullptr, nullptr, 0};
        shown = NewViewPort(&vp);
        ASSERT_NE(shown, nullptr);
    }
    // Users go before what they use: the gadgets, whose viewports show the scene, then the owner's
    // viewport, then the scene, and the vision module last. Tests that have already called
    // EmptyAll reach it a second time here, so it has to cope with having nothing left to close.
    void TearDown() override
    {
        if (vision) {
            EmptyAll();
            DelViewPort(shown);
            RemoveResource(&scene->resource.resource);
            CloseVision();
        }
        PointerTypesTest::TearDown();
    }
    // An object of eight corners with one vertex table over them.
    t_object *Object(t_object *parent, const char *name)
    {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        // The object and its table both get eight vertices and must be changed together. The table
        // also gives each object a non-empty vtlist, from which the swapping test borrows a node.
        init.vertexcount = 8;
        t_object *o = CreateChildObject(parent, name, &init);
        // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return without a value and
        // do not compile in a function that returns a pointer.
        EXPECT_NE(o, nullptr);
        T_VT_INIT table = {};
        table.mode = 0x640000;
        table.vertexcount = 8;
        EXPECT_NE(NewVertexTable(scene, o, &table), nullptr);
        return o;
    }
    // Builds a scene gadget that shows the owner's viewport. The record is a local and ends with
    // this call, so it only carries the creation data; tests reach the gadget's lasting state
    // through SceneOf.
    t_gadget *MakeScene(uint32_t flags = 0, t_Menu *menu = nullptr)
    {
        T_SCENE_GADGET record = {};
        record.viewport = shown;
        T_GADGETOBJECTINIT init{};
        init.data = &record;
        init.item_code = kCode;
        init.flags = flags;
        init.context_menu = menu;
        return Make(GADGET_TYPE_SCENE, "Scene", kX, kY, 200, 150, init);
    }
    static T_SCENE_GADGET *SceneOf(t_gadget *g) { return static_cast<T_SCENE_GADGET *>(g->typedata); }
    static bool PointerHidden() { return (PointerDisplay()->flags & MDF_HIDDEN) != 0; }

    bool vision = false;
    t_scene *scene = nullptr;
    t_object *cube = nullptr;
    t_Node *material = nullptr, *light = nullptr;
    T_VIEWPORT *shown = nullptr;   // the owner's viewport, whose scene the gadget shows
};

TEST_F(SceneGadgetTest, TheGadgetHasAViewportOfItsOwnOnTheOwnersScene)
{
    t_gadget *g = MakeScene();
    T_SCENE_GADGET *s = SceneOf(g);
    ASSERT_NE(s->viewport, nullptr);
    EXPECT_NE(s->viewport, shown) << "its own, not the owner's";
    EXPECT_EQ(s->viewport->scene, scene);
    // Compared by address: the viewport points at the list inside the gadget's own data, so an
    // entry added to activeobjects below is at once part of the viewport's selection.
    EXPECT_EQ(s->viewport->selection, &s->activeobjects);
    EXPECT_STREQ(s->activeobjects.node.name, "active objects");
    EXPECT_EQ(s->viewport->config->distance, 1000.0f) << "the viewport's default configuration";
    EXPECT_NE(g->flags & GADGET_FLAGS_SOLID, 0u) << "the window's queued background leaves it out";
    auto *entry = static_cast<T_VP_SELECTED *>(AllocMemC(sizeof(T_VP_SELECTED)));
    entry->object = cube;
    AddTail(&s->activeobjects, &entry->node);
    EmptyAll();   // the viewport, its configuration and the list's entry go with it
    T_SCENE_GADGET none = {};
    T_GADGETOBJECTINIT init{};
    init.data = &none;
    t_gadget *empty = Make(GADGET_TYPE_SCENE, "Empty", kX, kY, 100, 100, init);
    EXPECT_EQ(SceneOf(empty)->viewport->scene, nullptr) << "without a viewport in the record: no scene";
    // The test only asks for some line, not for a number of them, so a change in the border's
    // style does not break it. What matters is that a gadget with a null scene gets through its
    // drawing.
    const auto drawn = RunFrameDrawing([&] { Draw(empty); });
    EXPECT_GT(inttest::CountKind(drawn, inttest::Recorded::Line), 0u) << "it still draws its border";
}

TEST_F(SceneGadgetTest, ARightClickOpensTheModesWithTheCurrentOneCheckedAndARightDragZooms)
{
    t_Menu menu;
    InitContextMenu(&menu, "Navigation");
    t_List builders;
    InitList(&builders, "Builders", nullptr, 0);
    // This handler serves only to build the items. They hang in the menu given by rec.menu and are
    // used after DelHandler, so they have to outlive it; FreeMenuItem releases them at the end.
    auto *free = reinterpret_cast<T_MENU_HANDLER *>(CreateMenuHandler(&builders, nullptr));
    T_MENUOBJECTINIT rec{};
    rec.menu = &menu;
    t_Menu *items[3];
    // The item codes are the navigation constants themselves, so an item can be matched to
    // config->navigation without looking at its name.
    const uint32_t codes[3] = {SCENE_NAVIGATE_ORBIT, SCENE_NAVIGATE_LOOK, SCENE_NAVIGATE_FLY};
    const char *names[3] = {"Orbit", "Look", "Fly"};
    for (int i = 0; i < 3; i++) {
        rec.type = MENU_ITEM;
        rec.itemcode = codes[i];
        rec.icon = NO_ICON;
        items[i] = static_cast<t_Menu *>(CreateObject(&free->handler, const_cast<char *>(names[i]), &rec));
    }
    DelHandler(&free->handler);
    // Orbit starts out checked although the mode is set to Look below. Opening the menu must
    // therefore clear the stale mark as well as set the new one; with no mark to begin with, a
    // missing clear would go unnoticed.
    items[0]->flags |= MENUF_CHECKED;
    t_gadget *g = MakeScene(0, &menu);
    T_SCENE_GADGET *s = SceneOf(g);
    s->selected = &cube->resource.resource.node;
    s->viewport->config->navigation = SCENE_NAVIGATE_LOOK;

    ScreenPointer(kIn, kIn);
    Mouse(ACT_RMOUSE_DOWN, kIn, kIn);
    // One frame with the button down and the pointer still. It gives the gadget the chance to take
    // the press for a drag, which it must not do without movement.
    Hold();
    Mouse(ACT_RMOUSE_UP, kIn, kIn);
    T_MENUBOX_HANDLER *boxes = reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler());
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(boxes->current, &menu) << "a right release without movement opens the menu";
    EXPECT_EQ(items[0]->flags & MENUF_CHECKED, 0u);
    EXPECT_NE(items[1]->flags & MENUF_CHECKED, 0u) << "the current mode is checked";
    EXPECT_EQ(items[2]->flags & MENUF_CHECKED, 0u);
    EXPECT_EQ(g->contextmenu, &menu) << "the gadget keeps its menu";
    LooseAllContext();
    // Cleared by hand so that the null check after the drag proves that the drag opened nothing;
    // otherwise the pointer left by the click would still be there.
    boxes->current = nullptr;

    s->viewport->config->navigation = SCENE_NAVIGATE_ORBIT;
    const float before = s->viewport->config->distance;
    Mouse(ACT_RMOUSE_DOWN, kIn, kIn);
    EXPECT_EQ(g->contextmenu, nullptr) << "held from the handler during the drag";
    ScreenPointer(kIn, kIn + 10);
    Hold();
    // Each pixel counts for half a per cent, so from the default distance of 1000 the ten pixels
    // lead to 1050.
    EXPECT_FLOAT_EQ(s->viewport->config->distance, before * 1.05f) << "ten pixels down: 5 per cent farther";
    Mouse(ACT_RMOUSE_UP, kIn, kIn);
    EXPECT_EQ(boxes->current, nullptr) << "a right drag does not open the menu";
    EXPECT_EQ(g->contextmenu, &menu);
    // The gadget still points at the menu, which is a local of this test. It has to be closed
    // before the items are freed, and TearDown's own EmptyAll would come only after the menu had
    // gone out of scope.
    EmptyAll();
    FreeMenuItem(&menu);
}

// The step is a tenth of the distance cut to a whole number, with a minimum of one on the way out.
// From 10.5 the step is 1, which would give 9.5, so the limit of 10 applies; from 5 outwards the
// tenth is cut to 0 and the minimum makes it 6.
TEST_F(SceneGadgetTest, TheWheelZoomsByWholeTenths)
{
    struct Case { uint16_t event; float from, to; const char *why; };
    const Case cases[] = {
        {ACT_WHEEL_FORWARD, 15.0f, 14.0f, "15 less 1.5 truncated to 1"},
        {ACT_WHEEL_FORWARD, 10.5f, 10.0f, "not below 10"},
        {ACT_WHEEL_FORWARD, 5.0f, 5.0f, "nearer than 10 already: it stays, never pushed out"},
        {ACT_WHEEL_BACKWARD, 100.0f, 110.0f, "out by a tenth"},
        {ACT_WHEEL_BACKWARD, 5.0f, 6.0f, "at least a unit, where the truncated tenth is nothing"},
    };
    t_gadget *g = MakeScene();
    T_SCENE_GADGET *s = SceneOf(g);
    for (const Case &c : cases) {
        s->viewport->config->distance = c.from;
        // The cases share one gadget, so the flag is cleared each time. Otherwise the first event
        // would leave it set and the later cases would pass without asking for the camera.
        s->viewport->config->flags &= ~VPF_CAMERA;
        EXPECT_EQ(Mouse(c.event, kIn, kIn), 1) << c.why;
        EXPECT_FLOAT_EQ(s->viewport->config->distance, c.to) << c.why;
        EXPECT_NE(s->viewport->config->flags & VPF_CAMERA, 0u) << c.why << ": the camera is computed";
    }
}

// Each case presses, moves the pointer within one frame and compares the angles. Orbit turns by
// 0.005 a pixel on both axes, with the yaw running against the pointer. Look keeps that pitch but
// doubles the yaw, so ten pixels right give -0.1, and fly uses 0.0005, so the same ten give
// -0.005.
TEST_F(SceneGadgetTest, DragsMoveTheCameraByModeAndSelectedNode)
{
    struct Case {
        int16_t mode;
        int which;           // selected: 0 none, 1 object, 2 material, 3 light, 4 context
        int16_t dx, dy;      // pointer pixels of the one frame
        float pitch, yaw;    // afterwards, from 0
        const char *why;
    };
    const Case cases[] = {
        {SCENE_NAVIGATE_ORBIT, 1, 0, -10, 0.05f, 0.0f, "ten pixels up at speed 1 adds 0.05 to the pitch"},
        {SCENE_NAVIGATE_ORBIT, 1, 20, 0, 0.0f, -0.1f, "twenty right turns the yaw back by 0.1"},
        {SCENE_NAVIGATE_LOOK, 1, 10, -10, 0.05f, -0.1f, "look: the yaw turns twice as fast"},
        {SCENE_NAVIGATE_FLY, 1, 10, -10, 0.005f, -0.005f, "fly: a tenth of the turn"},
        {SCENE_NAVIGATE_LOOK, 2, 0, -10, 0.05f, 0.0f, "a selected material orbits whatever the mode"},
        {SCENE_NAVIGATE_FLY, 2, 20, 0, 0.0f, -0.1f, "in fly mode too"},
        {SCENE_NAVIGATE_ORBIT, 3, 0, -10, 0.0f, 0.0f, "a selected light blocks navigation"},
        {SCENE_NAVIGATE_ORBIT, 4, 0, -10, 0.0f, 0.0f, "so does a 3D context"},
        {SCENE_NAVIGATE_ORBIT, 0, 0, -10, 0.0f, 0.0f, "nothing selected: the camera stays"},
    };
    for (const Case &c : cases) {
        // A new gadget for every case, closed again at the end of the loop, so the angles start
        // from 0 and no camera position or pointer state is carried over.
        t_gadget *g = MakeScene();
        T_SCENE_GADGET *s = SceneOf(g);
        T_VP_CONFIG *config = s->viewport->config;
        config->navigation = c.mode;
        s->viewport->velocity = {1.0f, 2.0f, 3.0f};
        // Indexed by the case's selection number. The last entry lies inside this gadget's own
        // viewport, so the table has to be built again for each gadget.
        t_Node *nodes[5] = {nullptr, &cube->resource.resource.node, material, light,
                            &s->viewport->context.resource.resource.node};
        s->selected = nodes[c.which];
        // The pointer is placed on the press point beforehand, so that the movement found by the
        // next frame is exactly the one the case names.
        ScreenPointer(kIn, kIn);
        Mouse(ACT_LMOUSE_DOWN, kIn, kIn);
        EXPECT_TRUE(PointerHidden()) << c.why << ": a left drag hides the pointer";
        ScreenPointer(int16_t(kIn + c.dx), int16_t(kIn + c.dy));
        Hold();
        EXPECT_NEAR(config->pitch, c.pitch, 1e-6f) << c.why;
        EXPECT_NEAR(config->yaw, c.yaw, 1e-6f) << c.why;
        if (c.which == 1 || c.which == 2) {
            int16_t at[2];
            GetMouseXY(at);
            t_Handler *reader = _IntBase.screens[_IntBase.currentscreen].mouseread;
            reader->refresh(reader);
            GetMouseXY(at);
            // The pointer is read in screen coordinates while kIn counts from the window's user
            // area, hence the added offset.
            EXPECT_EQ(at[0], window->user.x + kIn) << c.why << ": the pointer is put back";
            // A second frame without any pointer movement by the test. If the put-back were taken
            // for a drag, ten pixels up would be followed by ten down and a pitch of 0.05 would
            // fall back to 0.
            Hold();
            EXPECT_NEAR(config->pitch, c.pitch, 1e-6f) << c.why << ": putting it back is no movement";
        }
        if (c.mode == SCENE_NAVIGATE_FLY && c.which == 1) {
            // Two frames have run by now, the drag's and the one after the put-back. The velocity
            // of 3 along this axis is added in each, which gives 6.
            EXPECT_FLOAT_EQ(config->position.z, 6.0f) << c.why << ": the camera flies every frame";
            EXPECT_FLOAT_EQ(s->viewport->position.z, 6.0f) << c.why;
        }
        if (c.mode == SCENE_NAVIGATE_LOOK && c.which == 1) {
            // The length is measured from the origin, so the check also relies on the camera still
            // standing there: the velocity set above must not move it in look mode.
            const float d = std::hypot(config->target.x, config->target.y, config->target.z);
            EXPECT_NEAR(d, 4096.0f, 0.5f) << c.why << ": the target lies ahead of the camera";
        }
        Mouse(ACT_LMOUSE_UP, kIn, kIn);
        EXPECT_FALSE(PointerHidden()) << c.why << ": shown again";
        EXPECT_EQ(window->track, nullptr) << c.why;
        EmptyAll();
    }
    // Look mode keeps the pitch within its limit.
    t_gadget *g = MakeScene();
    T_VIEWPORT *v = SceneOf(g)->viewport;
    // The start value has to lie beyond the limit for the clamp to show. The camera update is
    // called directly, so no pointer movement adds to the angle.
    v->config->pitch = 3.0f;
    UpdateSceneLookCamera(v);
    EXPECT_FLOAT_EQ(v->config->pitch, SCENE_LOOK_PITCH_LIMIT);
}

// What a drawing hook sees of the object being drawn.
struct T_SEEN {
    bool called;
    bool childless;
    uint32_t tables;
    t_Node *first;
};
T_SEEN seen;

// The drawing is asked for through renderobject and extranode. While it runs, the object's
// children and tables are swapped out, which only a hook called in the middle can see; afterwards
// every list and link must be as before.
TEST_F(SceneGadgetTest, OneObjectIsDrawnAloneWithItsListsSwappedAndPutBack)
{
    t_object *child = Object(cube, "Child");
    t_object *other = Object(&scene->root, "Other");
    // The extra node already belongs to another object's list. Attaching it elsewhere overwrites
    // its succ and pred, so unless both are put back that other list is broken; they are kept here
    // for the comparison.
    t_Node *extra = other->vtlist->head;
    t_List *tables = cube->vtlist;
    t_Node *extrasucc = extra->succ, *extrapred = extra->pred;
    cube->predraw = [](t_object *o) {
        // Only the first call is recorded, so that a further drawing of the cube cannot overwrite
        // what was seen.
        if (!seen.called) {
            seen = {true, IsListEmpty(&o->resource.children), CountListEntries(o->vtlist), o->vtlist->head};
        }
    };
    t_gadget *g = MakeScene();
    T_SCENE_GADGET *s = SceneOf(g);
    s->renderobject = cube;
    s->extranode = extra;
    s->cameraset = 1;
    seen = {};
    Draw(g);
    EXPECT_TRUE(seen.called) << "RenderObject drew the object";
    EXPECT_TRUE(seen.childless) << "without its children";
    EXPECT_EQ(seen.tables, 1u) << "with only the extra node attached";
    EXPECT_EQ(seen.first, extra);
    EXPECT_EQ(_VisionBase.scene, scene) << "the scene's render setting was taken";
    EXPECT_EQ(cube->vtlist, tables) << "the tables come back";
    EXPECT_EQ(cube->resource.children.head, &child->resource.resource.node) << "and the children";
    // In these lists the first node's pred is the address of the list's head field, taken as a
    // node. Together with the check above this covers both directions of the link; putting back
    // the head alone would not be enough.
    EXPECT_EQ(child->resource.resource.node.pred, reinterpret_cast<t_Node *>(&cube->resource.children.head));
    EXPECT_EQ(extra->succ, extrasucc) << "the extra node's own links are put back";
    EXPECT_EQ(extra->pred, extrapred);
    // The request holds for one drawing. All three fields are cleared, so a later Draw does not
    // repeat it.
    EXPECT_EQ(s->renderobject, nullptr);
    EXPECT_EQ(s->extranode, nullptr);
    EXPECT_EQ(s->cameraset, 0u);
    cube->predraw = nullptr;
}

}  // namespace

namespace {

// Two lit cubes shown by a scene gadget on the GPU.
class SceneFrame : public gadgettest::GadgetFrameTest {
protected:
    void SetUp() override
    {
        StartFrame("Scene", 200, 150);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitVision();
        vision = true;
        scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Scene", nullptr, 0));
        ASSERT_NE(scene, nullptr);
        _VisionBase.scene = scene;   // materials are made for the current scene
        // The corners lie one unit either side of each centre, so red spans -2.3 to -0.3 across
        // and green 0.3 to 2.3. The gap of 0.6 keeps them apart, and green is also shifted in
        // depth.
        Cube("Red", -1.3f, 0.0f, {0.9f, 0.15f, 0.1f});
        Cube("Green", 1.3f, 0.6f, {0.2f, 0.8f, 0.25f});
        // Runs after both cubes exist, since Cube has by then worked out the box of each child.
        CalcObjectBoundingBox(&scene->root);
        T_LIGHT_INIT key = {3, {0, 0, 0}, {-0.5f, 0.6f, 0.62f}, {1.0f, 0.95f, 0.9f, 1.0f}, 0, 1.0f};
        ASSERT_NE(CreateResource(&scene->lights, "Key", &key, 0), nullptr);
        T_VIEWPORT_INIT vp = {nullptr, scene, nullptr, nullptr, 0};
        shown = NewViewPort(&vp);
    }
    void TearDown() override
    {
        if (vision) {
            CloseFrame();
            DelViewPort(shown);
            RemoveResource(&scene->resource.resource);
            CloseVision();
        }
        WindowTest::TearDown();
    }
    void Cube(const char *name, float x, float z, fvector colour)
    {
        T_MATERIAL paint = {};
        SetDefaultMaterialParams(&paint);
        const float rgb[3] = {colour.x, colour.y, colour.z};
        for (int i = 0; i < 3; i++) {
            paint.device[i] = rgb[i];
            // Ambient is 30 per cent of the main colour, so red's 0.9 becomes 0.27 and sides
            // turned away from the light keep their hue.
            paint.ambient[i] = 0.3f * rgb[i];
        }
        paint.alpha = 255;
        auto *material = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, name, &paint, 0));
        ASSERT_NE(material, nullptr);
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        FMatMakeIdentity(&init.matrix);
        init.matrix.m[12] = x;
        init.matrix.m[14] = z;
        t_object *object = CreateChildObject(&scene->root, name, &init);
        ASSERT_NE(object, nullptr);
        // The corner's index is its position in bits: bit 0 picks the side in x, bit 1 in y and
        // bit 2 in z. Corner 5, binary 101, is thus (1, -1, 1).
        const fvector corners[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                    {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
        // Each row is one side of the cube, with its corners ordered so that the right-hand normal
        // points outwards. A reordered row would turn that side inside out.
        static const uint16_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                             {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        std::vector<uint16_t> faces, indices;
        for (const auto &q : quads) {
            // Each side is split along the diagonal from its first to its third corner. A face
            // takes four values, three corners and a 0, so {0, 4, 6, 2} becomes 0, 4, 6, 0 and 0,
            // 6, 2, 0.
            faces.insert(faces.end(), {q[0], q[1], q[2], 0, q[0], q[2], q[3], 0});
        }
        for (uint16_t i = 0; i < 12; i++) {
            indices.push_back(i);
        }
        // The group takes in all twelve faces, two for each of six sides. Group and mesh only
        // point into the local arrays, so these must stay unchanged until BuildObjectVertexTables
        // returns.
        const T_MESH_GROUP group = {material, 12, indices.data()};
        T_OBJECT_MESH mesh = {};
        mesh.mode = 0x140000;
        mesh.vertexcount = 8;
        mesh.positions = corners;
        mesh.facecount = 12;
        mesh.faces = faces.data();
        mesh.groupcount = 1;
        mesh.groups = &group;
        ASSERT_TRUE(BuildObjectVertexTables(scene, object, &mesh));
        CalcObjectBoundingBox(object);
    }
    bool vision = false;
    t_scene *scene = nullptr;
    T_VIEWPORT *shown = nullptr;
};

TEST_F(SceneFrame, ASmallSceneMatchesTheGoldenImage)
{
    T_SCENE_GADGET record = {};
    record.viewport = shown;
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_SCENE;
    init.x = 10, init.y = 10, init.base_width = 160, init.base_height = 120;
    init.data = &record;
    auto *g = static_cast<t_gadget *>(Make("3D", init));
    ASSERT_NE(g, nullptr);
    // The camera is set on the gadget's own viewport, because the owner's is a separate one and
    // its settings would not show in the picture.
    T_VP_CONFIG *config = static_cast<T_SCENE_GADGET *>(g->typedata)->viewport->config;
    config->clearcolour = 0xFF203040;
    config->pitch = 0.5f;
    config->yaw = 2.3f;
    // Close enough for cubes two units wide to fill the view; at the default distance of 1000 they
    // would be specks.
    config->distance = 7.5f;
    ReconstructAllWindows(manager);
    // The drawing function is empty, so the picture holds only what the windows themselves draw.
    // The area must agree with the size given to StartFrame and to the golden comparison.
    RunFrameDrawing([] {}, {0, 0, 200, 150});
    inttest::ExpectGolden("scene_golden.tga", Captured(), 200, 150);
}

}  // namespace
