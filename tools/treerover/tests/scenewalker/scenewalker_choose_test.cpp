// Choosing and showing scene walker entries through the Treerover's tree: the walker's fields
// for each node type, level entries, the rebuild message, the jump from an object to its
// entry, and the default selection function.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "object/tests/object_fixture.h"
#include "tools/treerover/tests/scenewalker/scenewalker_fixture.h"
#include "tools/treerover/treeroverwalkers.h"
#include "vision/visionbase.h"

namespace {

using scenewalkertest::SceneWalkerTest;

// Each test starts with the fixture scene in an open Treerover whose tree also shows the level
// entries. The tests select entries, let a display pass run and read the walker's fields.
class SceneChoose : public SceneWalkerTest {
protected:
    void SetUp() override
    {
        SceneWalkerTest::SetUp();
        // A skip or a failed assertion in the base class ends only the base's SetUp, so it has to
        // be asked about here before the scene is built on top of it.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        scene = NewFixtureScene();
        ASSERT_NE(scene, nullptr);
        Open(640, 400);
        // The paths through "LOD 2" exist only while the tree shows levels, and the pass lets the
        // command take effect before a test looks for them.
        Command(TR_SHOW_LODS);
        Pass();
    }
    // The entry selected as a click does it, then one display pass.
    void Choose(T_TREE_ENTRY *e)
    {
        // Ends this helper only; the calling test goes on and then fails at its own checks.
        ASSERT_NE(e, nullptr);
        Select(e);
        SendWindowMessage(TreeroverWindow(), TR_TREE, ACT_LMOUSE_DOWN, nullptr);
        Pass();
    }
    void Clear()
    {
        // Forgetting the nodes is followed by resetting the camera and the level by hand, so no
        // case can pass on a value left by the one before.
        ForgetVisionWalkerNodes(walker);
        walker->camera = nullptr;
        walker->level = 0;
    }
    t_object *Object(const char *name) const
    {
        // Searches the scene's top level only, and gives null for a name not there. Deeper objects
        // such as "Wheel" are looked up from their parent's children.
        return reinterpret_cast<t_object *>(FindNode(scene->root.resource.children.head, name));
    }

    t_scene *scene = nullptr;
};

TEST_F(SceneChoose, EachTypeSetsTheWalkersFields)
{
    t_object *body = Object("Body");
    Choose(Path({"Scenes", "Fixture", "Objects", "Body"}));
    // An object is both the node shown and the object selected; the cases below pull the two
    // apart.
    EXPECT_EQ(walker->current, body);
    EXPECT_EQ(walker->selected, body);
    EXPECT_EQ(walker->viewport->scene, scene);
    EXPECT_EQ(walker->camera, nullptr);

    Clear();
    T_TREE_ENTRY *table = Path({"Scenes", "Fixture", "Objects", "Body", "VT"});
    Choose(table);
    EXPECT_EQ(walker->current, table->data);
    // A vertex table is the node shown, while the selected object has to be found one entry
    // further up the tree.
    EXPECT_EQ(walker->table, table->data);
    EXPECT_EQ(walker->selected, body) << "the object of the parent entry";
    EXPECT_EQ(walker->level, 0u) << "below the object: its current level";

    Clear();
    t_object *lod = Object("Lod3");
    // The object is put at level 0 first, so that a choice which forced level 2 on it would be
    // seen.
    SetLOD(lod, 0);
    Choose(Path({"Scenes", "Fixture", "Objects", "Lod3", "LOD 2", "VT"}));
    // Storing the level plus one keeps 0 free to mean the object's current level: 2 becomes 3, and
    // a plain table entry gives 0.
    EXPECT_EQ(walker->level, 3u) << "below \"LOD 2\": level 2, stored plus one";
    EXPECT_EQ(walker->selected, lod) << "the object of the level entry";
    EXPECT_EQ(lod->lod->current, 0) << "choosing forces no level on the object";

    Clear();
    auto *cam = reinterpret_cast<T_3D_CONTEXT *>(scene->contexts.head);
    // A place other than the origin, so the checks can follow it from the local matrix to the
    // context's camera and on into the viewport's context.
    cam->local.m[12] = 4.0f;
    Choose(Path({"Scenes", "Fixture", "Contexts", "Cam"}));
    EXPECT_EQ(walker->current, cam);
    EXPECT_EQ(walker->camera, cam);
    EXPECT_FLOAT_EQ(cam->camera.camera.m[12], 4.0f) << "placed from its parent (none: its local matrix)";
    EXPECT_FLOAT_EQ(walker->viewport->context.camera.camera.m[12], 4.0f) << "copied into the viewport's context";
    EXPECT_EQ(walker->viewport->scene, scene) << "no parent object: the scene of the entry";

    Clear();
    auto *sun = reinterpret_cast<T_LIGHT *>(scene->lights.head);
    Choose(Path({"Scenes", "Fixture", "Lights", "Sun"}));
    EXPECT_EQ(walker->current, sun);
    // A light has no camera of its own to look through, so the walker uses the viewport's context
    // and a later change to that context is seen at once.
    EXPECT_EQ(walker->camera, &walker->viewport->context) << "the viewport's own context, at the light";
    EXPECT_EQ(walker->viewport->scene, scene);

    Clear();
    Choose(Path({"Scenes", "Fixture"}));
    EXPECT_EQ(walker->current, scene);
    EXPECT_EQ(walker->viewport->scene, scene);
    EXPECT_EQ(walker->camera, nullptr) << "camera mode 0";
    // Changed directly in the view with no new click: the pass alone has to settle which camera is
    // used, so the choice is not made only when an entry is picked.
    walker->view->cameramode = VWC_LOOK;
    Pass();
    EXPECT_EQ(walker->camera, &walker->viewport->context) << "look mode: the viewport's context";
    // Back to rotate, so the material case that follows is not affected by the look mode.
    walker->view->cameramode = VWC_ROTATE;

    // Without a preview model a material is the current node, and nothing else changes.
    Clear();
    auto *red = reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, "Red"));
    Choose(Path({"Scenes", "Fixture", "Materials", "Red"}));
    EXPECT_EQ(walker->current, red);
    // Still null from Clear: with no model to show it on, a material brings no scene with it.
    EXPECT_EQ(walker->viewport->scene, nullptr);

    // The rebuild message forgets the nodes.
    walker->octree = reinterpret_cast<T_OCTREE_NODE *>(scene);
    // The scene's address serves only as something other than null. No pass runs before the nodes
    // are forgotten, so nothing uses these pointers as a table or an octree node.
    walker->table = reinterpret_cast<t_vt *>(scene);
    ForgetVisionWalkerNodes(walker);
    EXPECT_EQ(walker->current, nullptr);
    EXPECT_EQ(walker->viewport->scene, nullptr);
    EXPECT_EQ(walker->selected, nullptr);
    EXPECT_EQ(walker->table, nullptr);
    EXPECT_EQ(walker->octree, nullptr);
}

TEST_F(SceneChoose, AMaterialIsShownOnThePreviewModel)
{
    t_scene *preview = NewScene("Preview");
    ASSERT_NE(preview, nullptr);
    t_object *ball = NewMesh(preview, &preview->root, "Ball", 3);
    // The object stands at z = 5 and the model's camera at z = 2, which gives the distance of 3
    // expected below.
    ball->local.m[14] = 5.0f;
    CreateResource(&preview->contexts, "Eye", nullptr, 0);
    reinterpret_cast<T_3D_CONTEXT *>(preview->contexts.head)->camera.camera.m[14] = 2.0f;
    walker->preview = preview;
    // The preview scene was added after the tree had been built, so the tree is brought up to date
    // before an entry is looked up in it.
    Rebuild();
    auto *blue = reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, "Blue"));
    Choose(Path({"Scenes", "Fixture", "Materials", "Blue"}));
    // The material is put on the model's first table, so choosing a material changes the preview
    // scene itself.
    EXPECT_EQ(reinterpret_cast<t_vt *>(ball->vtlist->head)->material, blue);
    EXPECT_EQ(walker->viewport->scene, preview);
    EXPECT_FLOAT_EQ(walker->viewport->config->distance, 3.0f) << "from the model's camera to its object";
    EXPECT_FLOAT_EQ(walker->viewport->config->position.x, 0.0f);
    // The test lent the scene to the walker and takes the pointer back before the teardown.
    walker->preview = nullptr;
}

TEST_F(SceneChoose, LevelNamesAreCheckedAgainstTheObjectsLevels)
{
    // The number is what counts: "7" gives 7 without the prefix, while a name with no digits, or a
    // number far too large for a level, gives -1.
    struct Case {
        const char *name;
        int32_t level;
    } const cases[] = {{"LOD 0", 0}, {"LOD 12", 12}, {"LOD", -1}, {"", -1}, {"LOD 99999999", -1}, {"7", 7}};
    for (const Case &c : cases) {
        // Everything except the name is zero, which shows that the level is read from the text
        // alone.
        T_TREE_ENTRY e{};
        e.node.name = const_cast<char *>(c.name);
        EXPECT_EQ(WalkerEntryLevel(&e), c.level) << c.name;
    }
    // A level entry naming a level the object lacks draws with its current one.
    T_TREE_ENTRY *level = Path({"Scenes", "Fixture", "Objects", "Lod3", "LOD 2"});
    ASSERT_NE(level, nullptr);
    AllocString("LOD 9", &level->name);
    // The node keeps its own pointer to the text, so it has to be set again after the string is
    // allocated anew.
    level->node.name = level->name.text;
    Choose(Child(level, "VT"));
    // Level 9 does not exist on this object, so 0 is stored and not 10. The table below the entry
    // and the entry itself are treated alike.
    EXPECT_EQ(walker->level, 0u);
    Choose(level);
    EXPECT_EQ(walker->level, 0u);
    EXPECT_EQ(walker->selected, Object("Lod3"));
}

TEST_F(SceneChoose, ShowObjectOpensTheTreeAtTheObject)
{
    // A name no entry bears: only the camera position changes.
    t_object *stranger = NewMesh(scene, &scene->root, "Stranger", 0);
    // Added without a rebuild, so the tree has no entry for it. The camera still goes to its x of
    // 7, since the place comes from the object and not from the tree.
    stranger->local.m[12] = 7.0f;
    T_TREE_ENTRY *before = TreeroverCurrentEntry();
    ShowObjectInVisionWalker(stranger);
    EXPECT_FLOAT_EQ(walker->viewport->config->position.x, 7.0f);
    EXPECT_EQ(TreeroverCurrentEntry(), before);
    EXPECT_EQ(walker->jump, nullptr);
    EXPECT_EQ(walker->selected, nullptr);

    // A child: "Scenes", the scene, "Objects" and its ancestors open, the child selected.
    t_object *body = Object("Body");
    auto *wheel = reinterpret_cast<t_object *>(FindNode(body->resource.children.head, "Wheel"));
    auto *hub = reinterpret_cast<t_object *>(FindNode(wheel->resource.children.head, "Hub"));
    // No click and no pass follows in the test: the call itself opens the branches, selects the
    // entry and sets the walker's fields.
    ShowObjectInVisionWalker(hub);
    T_TREE_ENTRY *entry = Path({"Scenes", "Fixture", "Objects", "Body", "Wheel", "Hub"});
    EXPECT_EQ(TreeroverCurrentEntry(), entry);
    EXPECT_EQ(walker->jump, entry);
    // Lists the ancestors only; "Hub" is selected but is not required to be open.
    for (const char *open : {"Scenes", "Fixture", "Objects", "Body", "Wheel"}) {
        T_TREE_ENTRY *e = FindTreeBranch(TreeroverRoot(), open);
        ASSERT_NE(e, nullptr) << open;
        EXPECT_NE(e->flags & TREE_ENTRY_OPEN, 0) << open;
    }
    EXPECT_EQ(walker->current, hub);
    EXPECT_EQ(walker->selected, hub);
    EXPECT_EQ(walker->viewport->scene, scene);

    // A top-level object.
    ShowObjectInVisionWalker(Object("Empty"));
    EXPECT_EQ(TreeroverCurrentEntry(), Path({"Scenes", "Fixture", "Objects", "Empty"}));
}

// The hook is a plain function without arguments, so the world it returns has to be reached
// through a variable at file level.
cDynWorld *vehicleworld = nullptr;
cDynWorld *VehicleWorld() { return vehicleworld; }

// "Vehicule n" with a game world running: the n-th car's display object is shown, never its
// physics record; a car without one, or a number past the cars, shows nothing.
TEST_F(SceneChoose, VehiculeShowsTheNthCarsDisplayObject)
{
    cDynWorld world(nullptr);
    cObject *box = objecttest::AddBall(&world, "Box", 1.0f, {0, 0, 0});
    cObject *first = objecttest::AddBall(&world, "Car one", 1.0f, {4, 0, 0});
    cObject *second = objecttest::AddBall(&world, "Car two", 1.0f, {8, 0, 0});
    // The type of the physics node is what makes an object a car. The box comes first and has a
    // display object, so counting it as a car would make number 1 show "Empty".
    first->node->node.type = PTRNODE_VEHICLE;
    second->node->node.type = PTRNODE_VEHICLE;
    box->display = Object("Empty");
    second->display = Object("Body");
    vehicleworld = &world;
    SetTreeroverGameWorldHook(VehicleWorld);
    // The world counts as running only with this flag, so it is set before the first command.
    world.settings.gameflags = GAMEF_WORLD_RUNS;
    T_TREE_ENTRY *before = TreeroverCurrentEntry();
    Command(TR_VEHICULE_1);
    EXPECT_EQ(TreeroverCurrentEntry(), before) << "the first car has no display object";
    Command(TR_VEHICULE_1 + 2);
    EXPECT_EQ(TreeroverCurrentEntry(), before) << "no third car";
    // Commands count from TR_VEHICULE_1, so + 1 is the second car. The car without a display
    // object still keeps its number: "Car two" does not move up to first.
    Command(TR_VEHICULE_1 + 1);
    EXPECT_EQ(TreeroverCurrentEntry(), Path({"Scenes", "Fixture", "Objects", "Body"}));
    EXPECT_EQ(walker->selected, Object("Body"));
    world.settings.gameflags = 0;
    Command(TR_VEHICULE_1);
    // The world is local to this test, so the hook and the variable are cleared before it is
    // destroyed and no later command can reach it.
    SetTreeroverGameWorldHook(nullptr);
    vehicleworld = nullptr;
}

TEST_F(SceneChoose, SelectWalkerObjectIsTheDefaultSelection)
{
    // Equal addresses mean two names for one function, so an object set up with either name is
    // drawn by the same code.
    EXPECT_EQ(&SelectWalkerObject, &DrawObject);
    EXPECT_EQ(&UpdateObjectVertexTables, &DrawObjectVertexTables);
    t_object *body = Object("Body");
    EXPECT_EQ(body->draw, SelectWalkerObject) << "objects without levels take it";

    // A level without tables: only the current object and the drawn flag.
    t_object *bare = NewMesh(scene, &scene->root, "Bare", 0, OBJF_LOD);
    // An object may have no list at all or an empty one; both count as being without tables.
    ASSERT_TRUE(bare->vtlist == nullptr || CountListEntries(bare->vtlist) == 0);
    _VisionBase.object = nullptr;
    // The flag and the current object are cleared first, so that finding them set afterwards is
    // the work of the call.
    bare->flags &= ~OBJF_DRAWN;
    const int32_t level = bare->lod->current;
    SelectWalkerObject(bare);
    EXPECT_EQ(_VisionBase.object, bare);
    EXPECT_NE(bare->flags & OBJF_DRAWN, 0u);
    EXPECT_EQ(bare->lod->current, level);

    // With tables: each table's object link is set and it is queued.
    auto *table = reinterpret_cast<t_vt *>(body->vtlist->head);
    // Link and queue state are wiped for the same reason: an earlier draw could have left them
    // set.
    table->object = nullptr;
    table->queuestate = 0;
    SelectWalkerObject(body);
    EXPECT_EQ(table->object, body);
    EXPECT_NE(table->queuestate & 0x8000, 0) << "queued";
    if (table->handler != nullptr) {
        // The queue now refers to a table of this scene, so it is emptied before the scene goes
        // away.
        EmptyVertexHandlerQueue(table->handler);
    }
}

}  // namespace

namespace {

TEST(SceneWalkerView, TheStoredImageFieldByFieldAndDamagedFieldsRefused)
{
    T_VISION_WALKER_VIEW view{};
    // The two flags together make the 6 found in byte 0, and the go mode is the 3 in byte 2.
    view.flags = VWV_LINK_CAMERA | VWV_WIREFRAME;
    view.cameramode = VWC_GO;
    view.speed = 0.25f;
    view.target = {1.0f, 2.0f, 3.0f};
    FMatMakeIdentity(&view.matrix);
    view.matrix.m[12] = 9.0f;
    SetDefaultViewPortConfig(&view.config);
    view.config.distance = 42.0f;
    uint8_t image[VISION_WALKER_VIEW_BYTES];
    WriteVisionWalkerView(&view, image);
    EXPECT_EQ(image[0], 6);
    EXPECT_EQ(image[2], 3);
    float f;
    std::memcpy(&f, image + 4, 4);
    EXPECT_FLOAT_EQ(f, 0.25f);
    // The matrix takes 64 bytes from offset 20, so element 12 lies at 68 and the config follows at
    // 84.
    std::memcpy(&f, image + 20 + 12 * 4, 4);
    EXPECT_FLOAT_EQ(f, 9.0f) << "the matrix from offset 20";
    uint8_t config[VP_CONFIG_BYTES];
    // The config is written a second time by its own function, which proves that the view's image
    // embeds that format unchanged.
    WriteVPConfig(&view.config, config);
    EXPECT_EQ(std::memcmp(image + VISION_WALKER_VIEW_CONFIG, config, VP_CONFIG_BYTES), 0) << "the viewport's from 84";

    T_VISION_WALKER_VIEW back{};
    ASSERT_TRUE(ReadVisionWalkerView(&back, image, sizeof(image)));
    EXPECT_EQ(back.flags, view.flags);
    EXPECT_EQ(back.cameramode, view.cameramode);
    EXPECT_FLOAT_EQ(back.config.distance, 42.0f);
    // One byte too few is enough to refuse the whole block, unlike damaged fields, which are
    // replaced one at a time.
    EXPECT_FALSE(ReadVisionWalkerView(&back, image, sizeof(image) - 1)) << "a short block";

    const float nan = std::nanf("");
    // Four fields are damaged at once, and each gets its own replacement: the opening speed, 0 for
    // the target, the identity's 1 for the matrix and rotate for the mode.
    std::memcpy(image + 4, &nan, 4);
    std::memcpy(image + 8, &nan, 4);
    std::memcpy(image + 20, &nan, 4);
    image[2] = 9;
    ASSERT_TRUE(ReadVisionWalkerView(&back, image, sizeof(image)));
    EXPECT_FLOAT_EQ(back.speed, VISION_WALKER_SPEED);
    EXPECT_FLOAT_EQ(back.target.x, 0.0f);
    EXPECT_FLOAT_EQ(back.matrix.m[0], 1.0f);
    EXPECT_EQ(back.cameramode, VWC_ROTATE);
}

}  // namespace

namespace {

// Built directly on the base fixture, because the preview model has to be given to the walker
// before the Treerover opens.
class ScenePreview : public SceneWalkerTest {};

// The installation's preview model, through the Treerover's tree: a material chosen is shown
// on its sphere, the camera at the distance of the model's camera.
TEST_F(ScenePreview, TheInstalledSphereShowsAChosenMaterial)
{
    t_scene *preview = OpenVisionWalkerPreview();
    ASSERT_NE(preview, nullptr) << "Gremlins\\Sphere of the installation";
    // The material test relies on these counts: the first object is taken as the sphere, without a
    // search by name.
    EXPECT_EQ(CountListEntries(&preview->root.resource.children), 1u);
    EXPECT_EQ(CountListEntries(&preview->contexts), 1u);
    EXPECT_EQ(CountListEntries(&preview->lights), 1u);
    EXPECT_EQ(CountListEntries(&preview->materials), 1u);
    walker->preview = preview;
    t_scene *scene = NewFixtureScene();
    ASSERT_NE(scene, nullptr);
    Open(640, 400);
    Pass();
    T_TREE_ENTRY *red = Path({"Scenes", "Fixture", "Materials", "Red"});
    ASSERT_NE(red, nullptr);
    Select(red);
    Pass();
    auto *sphere = reinterpret_cast<t_object *>(preview->root.resource.children.head);
    EXPECT_EQ(reinterpret_cast<t_vt *>(sphere->vtlist->head)->material, red->data);
    EXPECT_EQ(walker->viewport->scene, preview);
    EXPECT_NEAR(walker->viewport->config->distance, 4.0f, 1e-3f);
    // The walker lets go of the model before it is removed, otherwise it would keep a pointer to a
    // scene that no longer exists. The test opened the model, so the test removes it.
    walker->preview = nullptr;
    RemoveResource(&preview->resource.resource);
}

}  // namespace
