// Shadow boxes and shadow maps on the recording back-end: box numbers and receivers, the
// box projection, casters' maps and their "Shadow" objects, the scene map of mode 4, the
// shadow camera, the frame's pass with its timer and counter.
#include <cmath>
#include <string>
#include <vector>
#include "exec/execbase.h"
#include "exec/time.h"
#include "vision/internal.h"
#include "gl_scene_fixture.h"
#include "limner/display.h"
#include "limner/tests/golden_fixture.h"

namespace {

using namespace visiontest;

// The three materials stand for the three cases a shadow box can meet: no texture set, an ordinary
// texture, and a render target. The textures are members of the fixture and not resources of the
// scene, so they must be unhooked before the scene is freed.
class ShadowMapTest : public VisionSceneTest {
protected:
    T_TEXTURE blob = {};       // stands for a shadow box's texture
    T_TEXTURE target = {};
    T_MATERIAL *plain = nullptr;
    T_MATERIAL *boxed = nullptr;
    T_MATERIAL *rendered = nullptr;
    T_LIGHT *sun = nullptr;

    void SetUp() override
    {
        VisionSceneTest::SetUp();
        // The test holds one use of each texture itself, as neither was made by the library.
        blob.resource.usecount = 1;
        target.flags = TEXF_RENDERTARGET;
        target.resource.usecount = 1;
        plain = MaterialNamed("Plain");
        boxed = MaterialNamed("Boxed");
        rendered = MaterialNamed("Rendered");
        boxed->maps[0] = &blob;
        rendered->maps[0] = &target;
        // The sun stands 100 above the origin and shines straight down, which gives the shadow
        // camera test its distance.
        T_LIGHT_INIT init = {3, {0.0f, 0.0f, 100.0f}, {0.0f, 0.0f, -1.0f}, {1, 1, 1, 1}, 0, 1.0f};
        sun = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "SunLight", &init, 0));
        ASSERT_NE(sun, nullptr);
    }
    // The order counts: shadow mapping is switched off, the remaining nodes and the materials let
    // go of the fixture's textures, and only then does the base tear down the scene. Otherwise the
    // scene could release textures it does not own.
    void TearDown() override
    {
        SetSceneShadowMapping(scene, 0, scene->shadowsize);
        // The list ends in a tail node whose succ is null, so the loop stops before it treats that
        // node as an entry.
        for (t_Node *n = scene->staticshadows.head; n->succ != nullptr; n = n->succ) {
            reinterpret_cast<T_RENDER_NODE *>(n)->texture = nullptr;
        }
        for (T_MATERIAL *m : {boxed, rendered}) {
            if (m != nullptr) {
                m->maps[0] = nullptr;   // the test's own textures
            }
        }
        VisionSceneTest::TearDown();
    }
    T_MATERIAL *MaterialNamed(const char *name)
    {
        auto *m = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, name, nullptr, 0));
        EXPECT_NE(m, nullptr);
        return m;
    }
    // Scales a copy of the shared cube, so kCube itself stays as it is. The material and the
    // default functions are set before the vertex buffers are built, and the bounds come last.
    t_object *Thing(t_object *parent, const char *name, T_MATERIAL *material, const FMATRIX *at = nullptr,
                    float scale = 1.0f)
    {
        std::vector<fvector> points(kCube, kCube + 8);
        for (fvector &p : points) {
            p = FVectorScale(p, scale);
        }
        t_object *object = NewMeshObject(scene, parent, name, points.data(), 8, at);
        EXPECT_NE(object, nullptr);
        reinterpret_cast<t_vt *>(object->vtlist->head)->material = material;
        SetObjectDefaultFunctions(object);
        ForEachCurrentTable(object, BuildVertexTableBuffers);
        CalcObjectBoundingBox(object);
        return object;
    }
    static uint32_t Count(t_List *list) { return CountListEntries(list); }
};

TEST_F(ShadowMapTest, ShadowBoxesAreNumberedByTheirNamesAndGiveTheirReceiversANode)
{
    // The names cover the matching rules: text before the word is allowed, upper and lower case
    // are the same, and the digits at the end give the number.
    t_object *three = Thing(&scene->root, "WallShadowBox3", boxed);
    t_object *five = Thing(&scene->root, "shadowbox5", boxed);
    t_object *far = Thing(&scene->root, "ShadowBox200", boxed);
    t_object *targeted = Thing(&scene->root, "ShadowBox7", rendered);
    t_object *ground = Thing(&scene->root, "Ground", plain);
    t_object *kerb = Thing(ground, "Kerb", plain);
    t_object *shy = Thing(&scene->root, "Shy", plain);
    // A receiver picks its box by number. The kerb is a child of the ground but asks for box 3, so
    // it must get its own choice and not its parent's box 5.
    ground->shadowbox = 5;
    kerb->shadowbox = 3;
    shy->shadowbox = 5;
    shy->flags |= OBJF_NO_SHADOW_BOX;
    SetSceneShadowMapping(scene, 1, 64);

    ASSERT_EQ(Count(&scene->staticshadows), 2u) << "boxes 3 and 5; 200 is past the table, 7 is a render target";
    T_RENDER_NODE *first = reinterpret_cast<T_RENDER_NODE *>(scene->staticshadows.head);
    EXPECT_EQ(first->object, three) << "box 3 first";
    EXPECT_EQ(first->index, 0u);
    EXPECT_EQ(first->texture, &blob);
    EXPECT_EQ(scene->root.shadowreceiver, first) << "the first node made";
    EXPECT_EQ(reinterpret_cast<T_RENDER_NODE *>(ground->shadowreceiver)->object, five);
    EXPECT_EQ(kerb->shadowreceiver, first);
    EXPECT_EQ(shy->shadowreceiver, nullptr) << "flag 0x2 receives no box";
    EXPECT_TRUE(three->flags & OBJF_HIDDEN);
    EXPECT_TRUE(targeted->flags & OBJF_HIDDEN) << "a box is hidden even when it makes no node";
    EXPECT_FALSE(far->flags & OBJF_HIDDEN) << "200 is no box";
    EXPECT_TRUE(IsListEmpty(&scene->dynamicshadows)) << "mode 1 makes no map";
    // The log is cleared after the setup, so whatever it holds afterwards comes from the pass
    // alone.
    Dev()->ClearLog();
    RenderShadowMaps(scene);
    EXPECT_TRUE(Dev()->GetLog().empty()) << "and no pass";
}

// Takes points in the box's own space out to the world and through the node's projection. For a
// half-side of 5 the result is u = 0.5 + x / 10 and v = 0.5 - y / 10, so the corner (5, -5) lands
// on (1, 1) and v runs against y.
TEST_F(ShadowMapTest, TheBoxProjectionMapsTheBoxOntoTheTexture)
{
    // The box is turned and moved off the origin, so a projection that left out either part of its
    // matrix would miss the corners.
    const FMATRIX at = Placement(0.7f, 30, -12, 4);
    t_object *box = Thing(&scene->root, "ShadowBox0", boxed, &at, 5.0f);
    SetSceneShadowMapping(scene, 1, 64);
    // The box is itself a receiver of box 0, so its node can be reached through its own
    // shadowreceiver.
    ASSERT_NE(box->shadowreceiver, nullptr);
    FMATRIX projection = reinterpret_cast<T_RENDER_NODE *>(box->shadowreceiver)->projection;
    struct Corner { float x, y, u, v; };
    const Corner corners[] = {{-5, -5, 0, 1}, {5, -5, 1, 1}, {-5, 5, 0, 0}, {5, 5, 1, 0}, {0, 0, 0.5f, 0.5f}};
    for (const Corner &c : corners) {
        fvector world = {c.x, c.y, 0};
        FMATRIX local = at;
        // Transforms in place: the corner goes in as a local point and comes out as a world point,
        // which the projection then takes.
        TransformFMatrixFV(&local, &world, &world);
        fvector uv;
        TransformFMatrixFV(&projection, &world, &uv);
        EXPECT_NEAR(uv.x, c.u, 1e-4f) << c.x << ", " << c.y;
        EXPECT_NEAR(uv.y, c.v, 1e-4f) << c.x << ", " << c.y;
    }
}

TEST_F(ShadowMapTest, CastersGetAMapTheirShadowObjectShows)
{
    // The timers' registry, as the program's start-up makes it.
    const bool registry = _ExecBase.usertime.head == nullptr;
    // The registry is global. It is made only if nobody has made it yet, and the flag remembers
    // this so that the end of the test undoes only its own work.
    if (registry) {
        InitList(&_ExecBase.usertime, "UserTime", nullptr, 0);
    }
    t_object *car = Thing(&scene->root, "Car", plain);
    car->flags |= OBJF_DYNAMIC_SHADOW;
    t_object *decal = Thing(car, "Shadow", plain);
    t_object *rock = Thing(&scene->root, "Rock", plain);
    struct Case { uint32_t mode, size, levels; };
    // Mode 2 keeps a single level at 256, while mode 3 makes three levels at 256 but only one at
    // 32, so the level count depends on both mode and size.
    const Case cases[] = {{2, 256, 1}, {3, 256, 3}, {3, 32, 1}};
    for (const Case &c : cases) {
        // Each case is set over the one before without switching off in between. A count that
        // stays at 1 shows that the old map is replaced and not added to.
        SetSceneShadowMapping(scene, c.mode, c.size);
        ASSERT_EQ(Count(&scene->dynamicshadows), 1u) << c.mode;
        T_RENDER_NODE *node = car->shadownode;
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->texture, nullptr);
        EXPECT_STREQ(node->texture->resource.node.name, "Car_shadow");
        EXPECT_STREQ(node->node.name, "Car_shadow") << "the node takes its texture's name";
        EXPECT_EQ(node->texture->width, c.size);
        EXPECT_EQ(node->texture->mipcount, c.levels) << "mode " << c.mode << ", " << c.size;
        EXPECT_TRUE(node->texture->flags & TEXF_RENDERTARGET);
        EXPECT_EQ(rock->shadownode, nullptr) << "no caster flag, no map";
        const t_vt *shown = reinterpret_cast<t_vt *>(decal->vtlist->head);
        EXPECT_EQ(shown->shadowtexture, node->texture) << "the Shadow child shows the caster's map";
        EXPECT_EQ(shown->shadowprogram, 2u);
    }
    // Mode 1 keeps no caster maps, so the caster must lose its node and its Shadow child must stop
    // using the shadow program.
    SetSceneShadowMapping(scene, 1, 256);
    EXPECT_EQ(car->shadownode, nullptr);
    const t_vt *shown = reinterpret_cast<t_vt *>(decal->vtlist->head);
    EXPECT_EQ(shown->shadowprogram, 0u) << "without a map its own texture, through program 0";
    EXPECT_NE(FindNode(_ExecBase.usertime.head, "Shadow Map Render Time"), nullptr);
    if (registry) {
        EmptyList(&_ExecBase.usertime, sizeof(T_USERTIME_OBJECT));
        // Zeroing the list makes its head null again, which is how the check at the start
        // recognises a registry that has not been made.
        _ExecBase.usertime = {};
    }
}

TEST_F(ShadowMapTest, ModeFourMakesOneMapForTheWholeScene)
{
    Thing(&scene->root, "Car", plain)->flags |= OBJF_DYNAMIC_SHADOW;
    // The map's name comes from the scene's resource name without its folder and extension, so
    // Tracks\Oval.3ds gives Oval_shadow.
    SetResourceName(&scene->resource.resource, "Tracks\\Oval.3ds");
    SetSceneShadowMapping(scene, 4, 128);
    ASSERT_EQ(Count(&scene->dynamicshadows), 1u) << "no per-caster maps";
    ASSERT_NE(scene->root.shadownode, nullptr);
    EXPECT_STREQ(scene->root.shadownode->node.name, "Oval_shadow");
    EXPECT_EQ(scene->root.shadownode->texture->mipcount, 1u);
}

TEST_F(ShadowMapTest, TheShadowCameraHoldsTheCasterAndNeverTurnsOrthographic)
{
    const FMATRIX at = Placement(0, 0, 0, 0);
    t_object *car = Thing(&scene->root, "Car", plain, &at, 2.0f);
    T_3D_CONTEXT context = {};
    CalcShadowCamera(&context, car, sun);
    const float r = car->radius;
    // The camera stands 30 radii away but no farther than the sun. A radius of 2 would give a
    // distance of 60, planes at 58 and 62, and a field of view of about 4.01 degrees; the factor
    // 2.1 in place of 2 leaves a 5 % margin around the caster.
    const float distance = std::min(30.0f * r, 100.0f);
    EXPECT_NEAR(context.camera.camera.m[14], distance, 1e-3f) << "on the sun's side";
    EXPECT_NEAR(context.camera.fov, 2.1f * std::atan(r / distance) * 57.29578f, 1e-3f);
    EXPECT_NEAR(context.camera.znear, distance - r, 1e-3f);
    EXPECT_NEAR(context.camera.zfar, distance + r, 1e-3f);

    sun->light.position = {0.0f, 0.0f, 1.0f};   // nearer than the radius
    CalcShadowCamera(&context, car, sun);
    // With the sun closer than the radius, distance minus radius is negative, so the near plane is
    // held at 0.01.
    EXPECT_FLOAT_EQ(context.camera.znear, 0.01f);

    // A zero radius makes the angle atan(0) = 0, so the field of view needs a floor of its own to
    // stay above zero.
    car->radius = 0.0f;
    CalcShadowCamera(&context, car, sun);
    EXPECT_GT(context.camera.fov, 0.0f) << "a point-sized caster keeps a perspective";
}

TEST_F(ShadowMapTest, ThePassRendersVisibleCastersAndAdvancesItsCounter)
{
    t_object *a = Thing(&scene->root, "A", plain);
    t_object *b = Thing(&scene->root, "B", plain);
    a->flags |= OBJF_DYNAMIC_SHADOW;
    b->flags |= OBJF_DYNAMIC_SHADOW;
    SetSceneShadowMapping(scene, 2, 64);
    ASSERT_EQ(Count(&scene->dynamicshadows), 2u);
    Dev()->ClearLog();
    RenderShadowMaps(scene);
    EXPECT_TRUE(Dev()->GetLog().empty()) << "no sky, no sun: nothing drawn";
    EXPECT_EQ(_VisionBase.shadowstats, 1u) << "the counter goes on all the same";
    // Puts the global counter back to 0, the value from which the steps below are worked out.
    _VisionBase.shadowstats = 0;

    const T_SKY_LIGHT_INIT init = {nullptr, 0x5A, sun};
    ASSERT_NE(NewSkyLight(scene, &init), nullptr);
    SetShaderModel(0);
    struct Step { uint32_t period; uint32_t counter; };
    // The steps share one running counter, so their order matters. Period 0 alternates between 1
    // and 0, period 3 counts 1, 2 and back to 0, and a period with all bits set leaves it at 0.
    const Step steps[] = {{0, 1}, {0, 0}, {3, 1}, {3, 2}, {3, 0}, {0xFFFFFFFF, 0}};
    for (const Step &s : steps) {
        scene->shadowperiod = s.period;
        Dev()->ClearLog();
        RenderShadowMaps(scene);
        // Both casters are drawn in every pass; the counter's value does not make any of them
        // wait.
        EXPECT_EQ(CountDraws(), 2u) << "each caster into its own map";
        EXPECT_EQ(_VisionBase.shadowstats, s.counter) << "period " << s.period;
    }
}

}  // namespace

// On llvmpipe: a caster above the ground under a slanting sun darkens its "Shadow" object
// where the map holds it, and only there.
class ShadowMapGlTest : public GlSceneTest {
protected:
    T_3D_CONTEXT *camera = nullptr;
    static constexpr uint16_t kW = 160, kH = 120;

    void SetUp() override
    {
        GlSceneTest::SetUp();
        // Without a scene there is nothing to prepare. TearDown makes the same check before it
        // touches the scene.
        if (scene == nullptr) {
            return;
        }
        // A half-bright sun: its ambient adds to the device's white one, and a full one
        // would wash the ground out.
        T_LIGHT_INIT init = {3, {0.0f, 0.0f, 50.0f}, {0.45f, 0.0f, -0.89f}, {0.5f, 0.5f, 0.5f, 1}, 0, 1.0f};
        T_LIGHT *sun = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "SunLight", &init, 0));
        ASSERT_NE(sun, nullptr);
        const T_SKY_LIGHT_INIT sky = {nullptr, 0x5A, sun};
        ASSERT_NE(NewSkyLight(scene, &sky), nullptr);
        camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
        ASSERT_NE(camera, nullptr);
        const T_RPOS rect = {0, 0, int16_t(kW), int16_t(kH)};
        Set3DContextFromRpos(&rect, camera);
        camera->flags |= 1;
        // The camera stands 14 back and 14 up and is aimed at the origin, so it looks down on the
        // ground at 45 degrees.
        camera->camera.camera.m[12] = 0.0f;
        camera->camera.camera.m[13] = -14.0f;
        camera->camera.camera.m[14] = 14.0f;
        fvector target = {0.0f, 0.0f, 0.0f};
        AimFTarget(&camera->camera.camera, &target);
    }
    void TearDown() override
    {
        if (scene != nullptr) {
            // The maps go while the scene still exists, and the shader model is put back to 0, as
            // the tests on this fixture raise it.
            SetSceneShadowMapping(scene, 0, scene->shadowsize);
            SetShaderModel(0);
            GlSceneTest::TearDown();
        }
    }
    // Draws one whole frame and reads its pixels back after EndScene. Each call clears the screen
    // first, so two frames can be compared pixel by pixel.
    std::vector<uint32_t> Frame()
    {
        EXPECT_EQ(BeginScene(), 1);
        ClearScreen(0xFF203040);
        RenderScene(scene, camera);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    }
};

TEST_F(ShadowMapGlTest, ACasterDarkensTheGroundUnderItsShadowOnly)
{
    T_MATERIAL *grey = Material("Grey", 0.8f, 0.8f, 0.8f, 255);
    T_MATERIAL *red = Material("Red", 0.9f, 0.2f, 0.1f, 255);
    T_MATERIAL *shade = Material("Shade", 0.0f, 0.0f, 0.0f, 254);
    Box(&scene->root, "Ground", {0, 0, 0}, {8, 8, 0.1f}, grey);
    t_object *caster = Cube(&scene->root, "Caster", 0, 0, 3, 1, red);
    caster->flags |= OBJF_DYNAMIC_SHADOW;
    // The position is relative to the caster at height 3, so the sheet lies at 3 - 2.85 = 0.15,
    // just above the ground slab.
    Box(caster, "Shadow", {0, 0, -2.85f}, {7, 7, 0.01f}, shade);   // on the ground
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        Bound(reinterpret_cast<t_object *>(n));
    }
    SetShaderModel(1);
    ASSERT_NE(_ScenePrograms.shadowvertex[0], nullptr) << "VP_shadow_map built";
    ASSERT_NE(_ScenePrograms.shadowvertex[3], nullptr) << "VP_shadow_sky2_sun_proj built";
    // The materials above were made before the shader model changed, so their colours are brought
    // up to date for the new programs.
    for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
        UpdateMaterialColours(reinterpret_cast<T_MATERIAL *>(n));
    }

    // This cube has no caster flag, so it is in both frames without a map of its own.
    Cube(&scene->root, "East", 6, 0, 0.6f, 0.5f, Material("Green", 0.2f, 0.8f, 0.2f, 255));
    SetSceneShadowMapping(scene, 2, 128);
    ASSERT_NE(caster->shadownode, nullptr);
    t_object *shows = reinterpret_cast<t_object *>(FindNode(caster->resource.children.head, "Shadow"));
    // The first frame leaves out only the Shadow object. Everything else is the same in both, so
    // any difference between them is the work of that object.
    shows->flags |= OBJF_HIDDEN;
    const std::vector<uint32_t> lit = Frame();
    shows->flags &= ~OBJF_HIDDEN;
    const std::vector<uint32_t> shadowed = Frame();
    goldentest::ExpectGolden("shadowmap_golden.tga", shadowed, kW, kH);

    // Despite its name this is the sum of the three channels, from 0 to 765. The limits below are
    // on that sum: -60 is about 20 a channel and 30 about 10.
    const auto grey8 = [](uint32_t p) { return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF); };
    size_t darker = 0;
    size_t lighter = 0;
    for (size_t i = 0; i < lit.size(); i++) {
        const int change = grey8(shadowed[i]) - grey8(lit[i]);
        darker += change < -60 ? 1 : 0;
        lighter += change > 30 ? 1 : 0;
    }
    // The picture has 160 * 120 = 19200 pixels, so the darkened part must lie between 150 and 4800
    // of them: enough to be a shadow, too few to be the whole sheet.
    EXPECT_GT(darker, 150u) << "the shadow on the ground";
    EXPECT_LT(darker, lit.size() / 4) << "and not the whole of the shadow object";
    EXPECT_EQ(lighter, 0u);
}
