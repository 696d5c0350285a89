// Environment maps on the recording back-end: which objects get which map in each mode,
// the cube faces' bases, a repeat of the scene's own mode, the first render of a scene
// with dynamic maps only, and the nearest-map switch of mode 3.
#include <cstdio>
#include <vector>
#include "limner/devres.h"
#include "limner/display.h"
#include "vision/internal.h"
#include "gl_scene_fixture.h"

namespace {

using namespace visiontest;

// Checks the bookkeeping of environment maps without looking at pixels: each object's render node,
// the scene list that holds it, the texture flags and the draws recorded.
class EnvMapTest : public VisionSceneTest {
protected:
    T_TEXTURE envmap = {};     // stand for the maps the materials name
    T_TEXTURE bumpmap = {};
    T_MATERIAL *plain = nullptr;
    T_MATERIAL *bumped = nullptr;
    T_3D_CONTEXT *context = nullptr;

    void SetUp() override
    {
        VisionSceneTest::SetUp();
        plain = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, "Chrome", nullptr, 0));
        bumped = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, "Bumped", nullptr, 0));
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(bumped, nullptr);
        // Slot 5 names an environment map and slot 4 a bump map, so the two materials differ only
        // in the bump map that rules out a cube.
        plain->maps[5] = &envmap;
        bumped->maps[5] = &envmap;
        bumped->maps[4] = &bumpmap;
        context = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
        ASSERT_NE(context, nullptr);
        context->flags |= 1;
    }
    void TearDown() override
    {
        // Mode 0 comes first, so the generated maps are gone before the materials and objects are.
        SetSceneEnvMapping(scene, 0, scene->envsize);
        for (T_MATERIAL *m : {plain, bumped}) {
            if (m != nullptr) {
                // The two textures are members of the fixture, not resources of the scene, so the
                // materials must let go of them before the scene is torn down.
                m->maps[4] = m->maps[5] = nullptr;   // the test's own textures
            }
        }
        VisionSceneTest::TearDown();
    }
    // Makes a cube at x on the scene's root. Flags and material are in place before the default
    // functions are set and the buffers built, and the bounds come last.
    t_object *EnvObject(const char *name, uint32_t flags, T_MATERIAL *material, float x = 0)
    {
        const FMATRIX at = Placement(0, x, 0, 0);
        t_object *object = NewMeshObject(scene, &scene->root, name, kCube, 8, &at);
        EXPECT_NE(object, nullptr);
        object->flags |= flags;
        reinterpret_cast<t_vt *>(object->vtlist->head)->material = material;
        SetObjectDefaultFunctions(object);
        ForEachCurrentTable(object, BuildVertexTableBuffers);
        CalcObjectBoundingBox(object);
        return object;
    }
    static bool In(t_List *list, const T_RENDER_NODE *node)
    {
        // The list ends in a node without a successor, which is not an entry, so an empty list
        // gives false at once.
        for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
            if (n == &node->node) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(EnvMapTest, TheModeDecidesTheListAndTheKindOfEveryMap)
{
    // The objects cover the three things that matter: whether the flag asks for a map, whether it
    // is dynamic, and whether the material has a bump map.
    t_object *still = EnvObject("Still", OBJF_ENV_MAPPED, plain);
    t_object *moving = EnvObject("Moving", OBJF_ENV_MAPPED | OBJF_ENV_DYNAMIC, plain);
    t_object *bump = EnvObject("Bump", OBJF_ENV_MAPPED | OBJF_ENV_DYNAMIC, bumped);
    t_object *none = EnvObject("None", 0, plain);
    // Per object: 0 no map, 1 static single, 2 static cube, 3 dynamic single, 4 dynamic cube.
    struct Case { uint32_t mode; uint32_t still, moving, bump; };
    // Mode 4, for example, gives Still a static cube, Moving a dynamic cube, and Bump a dynamic
    // single map because of its bump map. Modes 1 and 2 make even the dynamic objects' maps
    // static.
    const Case cases[] = {
        {1, 1, 1, 1}, {2, 2, 2, 1}, {3, 2, 3, 3}, {4, 2, 4, 3}, {5, 2, 3, 3}, {0, 0, 0, 0},
    };
    // Works out the number used in the table from the node's texture and list. On the way it
    // checks that the static flag agrees with the static list and that the node is in exactly one
    // of the two lists.
    const auto kind = [this](t_object *o) -> uint32_t {
        const T_RENDER_NODE *node = o->envnode;
        if (node == nullptr) {
            return 0;
        }
        EXPECT_NE(node->texture, nullptr) << o->resource.resource.node.name;
        const bool cube = node->texture != nullptr && (node->texture->flags & TEXF_CUBEMAP);
        const bool isstatic = In(&scene->staticenv, node);
        EXPECT_EQ(isstatic, node->texture != nullptr && (node->texture->flags & TEXF_STATIC_ENV) != 0);
        EXPECT_EQ(isstatic, !In(&scene->dynamicenv, node));
        EXPECT_EQ(reinterpret_cast<t_vt *>(o->vtlist->head)->envtexture, node->texture) << "the table shows it";
        // Static starts at 1 and dynamic at 3, and a cube adds 1: a dynamic cube is 4.
        return (isstatic ? 1 : 3) + (cube ? 1 : 0);
    };
    // The modes follow one another on the same objects, so each call must also replace what the
    // mode before it left; 0 comes last to show that everything is taken away.
    for (const Case &c : cases) {
        SetSceneEnvMapping(scene, c.mode, 64);
        EXPECT_EQ(kind(still), c.still) << "mode " << c.mode;
        EXPECT_EQ(kind(moving), c.moving) << "mode " << c.mode;
        EXPECT_EQ(kind(bump), c.bump) << "mode " << c.mode << ": a bump map never gets a cube";
        EXPECT_EQ(none->envnode, nullptr) << "no env flag, no map";
        if (still->envnode != nullptr) {
            EXPECT_EQ(still->envnode->texture->width, 64u);
            EXPECT_STREQ(still->envnode->texture->resource.node.name, "Still_env");
        }
    }
    EXPECT_EQ(reinterpret_cast<t_vt *>(still->vtlist->head)->envtexture, nullptr) << "mode 0 leaves the tables bare";
}

TEST_F(EnvMapTest, ARepeatOfTheScenesModeChangesNothing)
{
    t_object *still = EnvObject("Still", OBJF_ENV_MAPPED, plain);
    SetSceneEnvMapping(scene, 2, 64);
    const T_RENDER_NODE *node = still->envnode;
    ASSERT_NE(node, nullptr);
    // Cleared after the first call, whose renders would otherwise hide whether the second one
    // drew.
    Dev()->ClearLog();
    SetSceneEnvMapping(scene, 2, 64);
    EXPECT_EQ(still->envnode, node) << "the same node";
    EXPECT_TRUE(Dev()->GetLog().empty()) << "nothing rendered again";
    // The mode is the same here, so the size must be part of the comparison too.
    SetSceneEnvMapping(scene, 2, 32);
    ASSERT_NE(still->envnode, nullptr);
    EXPECT_EQ(still->envnode->texture->width, 32u) << "a new size makes the maps anew";
}

TEST_F(EnvMapTest, AScenesOnlyDynamicMapsGetTheirFirstRender)
{
    EnvObject("Moving", OBJF_ENV_MAPPED | OBJF_ENV_DYNAMIC, plain);
    // Has no map of its own; it stands 5 units away to give the dynamic map something to draw.
    EnvObject("Wall", 0, plain, 5);
    Dev()->ClearLog();
    SetSceneEnvMapping(scene, 4, 64);
    // With no static map in the scene, the draws counted below can't come from one.
    ASSERT_TRUE(IsListEmpty(&scene->staticenv));
    ASSERT_FALSE(IsListEmpty(&scene->dynamicenv));
    EXPECT_GT(CountDraws(), 0u) << "the wall is drawn into the dynamic map";
}

TEST_F(EnvMapTest, TheCubeFacesAreOrthonormalWithTheirDesignedHandedness)
{
    for (uint32_t face = 0; face < 6; face++) {
        for (bool mirror : {false, true}) {
            FMATRIX m;
            CubeFaceMatrix(&m, face, mirror);
            // The three axes are the upper left 3 x 3 of the matrix; every fourth element is left
            // out.
            const fvector rows[3] = {{m.m[0], m.m[1], m.m[2]}, {m.m[4], m.m[5], m.m[6]}, {m.m[8], m.m[9], m.m[10]}};
            for (int i = 0; i < 3; i++) {
                for (int j = 0; j < 3; j++) {
                    // A row with itself must give 1, its squared length, and two different rows 0,
                    // since they stand at right angles.
                    EXPECT_NEAR(FVectorDot(rows[i], rows[j]), i == j ? 1.0f : 0.0f, 1e-6f) << face;
                }
            }
            // The triple product of the rows is the determinant: for orthonormal rows it is 1 or
            // -1, and the sign tells the handedness.
            const float det = FVectorDot(rows[0], FVectorCrossed(rows[1], rows[2]));
            EXPECT_FLOAT_EQ(det, mirror ? 1.0f : -1.0f) << "face " << face;
            EXPECT_FLOAT_EQ(m.m[15], 1.0f);
            // The look row is the face's axis, turned over with the mirror.
            const float sign = mirror ? -1.0f : 1.0f;
            // Faces go in pairs, x for 0 and 1, y for 2 and 3, z for 4 and 5, the even one
            // positive. Face 3 thus looks along -y, and along +y when mirrored.
            const float axis = face < 2 ? m.m[8] : face < 4 ? m.m[9] : m.m[10];
            EXPECT_FLOAT_EQ(axis, (face % 2 == 0 ? 1.0f : -1.0f) * sign) << face;
        }
    }
}

TEST_F(EnvMapTest, ModeThreeRefreshesOnlyTheNearestMapAndKeepsTheOldOneStatic)
{
    t_object *near = EnvObject("Near", OBJF_ENV_MAPPED | OBJF_ENV_DYNAMIC, plain, 0);
    t_object *far = EnvObject("Far", OBJF_ENV_MAPPED | OBJF_ENV_DYNAMIC, plain, 600);
    SetSceneEnvMapping(scene, 3, 64);
    // Before the first update both maps are dynamic; the first step below has to move the far one
    // to the static list.
    ASSERT_TRUE(In(&scene->dynamicenv, near->envnode));
    ASSERT_TRUE(In(&scene->dynamicenv, far->envnode));

    struct Step { float eyex; t_object *current; const char *why; };
    // From x -2 and z -30 the first object is about 30 away and the second about 603, so both are
    // in range and the nearer wins. At 598 it is the other way round. At 5000 even the nearer is
    // 4400 away. The steps build on one another: the last keeps the map that the third one chose.
    const Step steps[] = {
        {-2, near, "the camera before the first"},
        {-1, near, "still the first: nothing moves"},
        {598, far, "before the second: it takes over"},
        {5000, far, "nothing within 1000: the last one stays"},
    };
    for (const Step &s : steps) {
        context->camera.camera.m[12] = s.eyex;
        context->camera.camera.m[14] = -30.0f;
        // The camera is moved first and made active after, so that the update works from its new
        // place.
        SetActive3DContext(context, scene);
        Dev()->ClearLog();
        UpdateDynamicEnvMaps(scene);
        EXPECT_EQ(context->envnode, s.current->envnode) << s.why;
        EXPECT_TRUE(In(&scene->dynamicenv, s.current->envnode)) << s.why;
        t_object *other = s.current == near ? far : near;
        // The map that lost its turn keeps its node and texture; its list and its static flag
        // change together.
        EXPECT_TRUE(In(&scene->staticenv, other->envnode)) << s.why << ": the other is static";
        EXPECT_TRUE(other->envnode->texture->flags & TEXF_STATIC_ENV) << s.why;
        EXPECT_FALSE(s.current->envnode->texture->flags & TEXF_STATIC_ENV) << s.why;
    }
}

}  // namespace

// On llvmpipe: a static cube map at the middle of six coloured blocks, one on each axis,
// shows each block on its own face.
class EnvMapGlTest : public GlSceneTest {
protected:
    T_TEXTURE envmap = {};
    T_MATERIAL *chrome = nullptr;

    void SetUp() override
    {
        GlSceneTest::SetUp();
        // The base set-up may end without a scene, and returning from it doesn't stop this
        // function, so it has to check for itself.
        if (scene == nullptr) {
            return;
        }
        chrome = Matte("Chrome", 0.5f, 0.5f, 0.5f);
        chrome->maps[5] = &envmap;
        // A point light in the middle of the six blocks, so that it shines on the side each one
        // turns to the ball.
        T_LIGHT_INIT lamp = {1, {0, 0, 0}, {0, 0, 1}, {1, 1, 1, 1}, 0, 1.0f};
        ASSERT_NE(CreateResource(&scene->lights, "Lamp", &lamp, 0), nullptr);
    }
    void TearDown() override
    {
        // Without a scene there are no maps to drop, and chrome was never made.
        if (scene != nullptr) {
            SetSceneEnvMapping(scene, 0, scene->envsize);
            chrome->maps[5] = nullptr;
            GlSceneTest::TearDown();
        }
    }
    // Without highlights, so that a face shows its block's channels only.
    T_MATERIAL *Matte(const char *name, float r, float g, float b)
    {
        T_MATERIAL *m = Material(name, r, g, b, 255);
        // Strength and colour are both zeroed before the colours are updated. A white highlight
        // would add to all three channels and spoil the check that the absent ones stay dark.
        m->specularstrength = 0;
        for (float &c : m->specular) {
            c = 0.0f;
        }
        UpdateMaterialColours(m);
        return m;
    }
};

TEST_F(EnvMapGlTest, ACubeMapShowsEachSidesBlockOnItsFace)
{
    struct Side { fvector at; float r, g, b; };
    // The order +x, -x, +y, -y, +z, -z is that of the cube faces, so one index serves for both the
    // block and the face that must show it. The six colours all differ.
    const Side sides[6] = {
        {{8, 0, 0}, 1, 0, 0}, {{-8, 0, 0}, 0, 1, 0}, {{0, 8, 0}, 0, 0, 1},
        {{0, -8, 0}, 1, 1, 0}, {{0, 0, 8}, 1, 0, 1}, {{0, 0, -8}, 0, 1, 1},
    };
    for (uint32_t i = 0; i < 6; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "Side%u", i);
        t_object *block = Cube(&scene->root, name, sides[i].at.x, sides[i].at.y, sides[i].at.z, 4.0f,
                               Matte(name, sides[i].r, sides[i].g, sides[i].b));
        CalcObjectBoundingBox(block);
    }
    t_object *ball = Cube(&scene->root, "Ball", 0, 0, 0, 0.5f, chrome);
    // Only the mapped flag, not the dynamic one, so mode 2 gives the ball a static cube.
    ball->flags |= OBJF_ENV_MAPPED;
    CalcObjectBoundingBox(ball);
    // Set before the maps are made; the pixels are read as 32-bit words below, and the format
    // check guards that.
    _LimnerBase.display->screenmode = RM_ARGB_8888;
    SetSceneEnvMapping(scene, 2, 32);
    ASSERT_NE(ball->envnode, nullptr);
    T_TEXTURE *map = ball->envnode->texture;
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->flags & TEXF_CUBEMAP);
    ASSERT_EQ(map->format, RM_ARGB_8888);
    ReadBackTexture(map);   // the faces side by side, a row of each at a time
    ASSERT_NE(map->data, nullptr);
    const uint32_t side = map->width;
    for (uint32_t face = 0; face < 6; face++) {
        // The middle half of the face sees only the block.
        double sum[3] = {0, 0, 0};
        uint32_t count = 0;
        for (uint32_t y = side / 4; y < 3 * side / 4; y++) {
            for (uint32_t x = side / 4; x < 3 * side / 4; x++) {
                // Row y of the picture holds that row of all six faces one after another. With a
                // side of 32, pixel (8, 8) of face 2 is at (8 x 6 + 2) x 32 + 8 = 1608.
                const uint32_t px = reinterpret_cast<const uint32_t *>(map->data)[(y * 6 + face) * side + x];
                sum[0] += (px >> 16) & 0xFF;
                sum[1] += (px >> 8) & 0xFF;
                sum[2] += px & 0xFF;
                // With a side of 32 both loops run from 8 to 23, so 256 pixels enter the mean.
                count++;
            }
        }
        const float want[3] = {sides[face].r, sides[face].g, sides[face].b};
        for (int c = 0; c < 3; c++) {
            const double mean = sum[c] / count;
            // The gap between 40 and 10 leaves room for shading: a lit channel needn't reach 255,
            // but must stand clear of an absent one. Face 0 needs red above 40, and green and blue
            // below 10.
            if (want[c] > 0) {
                EXPECT_GT(mean, 40.0) << "face " << face << ", channel " << c;
            } else {
                EXPECT_LT(mean, 10.0) << "face " << face << ", channel " << c;
            }
        }
    }
}
