// 3D animation: the scene clock driven by hand through the platform clock, keyframe
// evaluation (loop modes, the cached key, speed, rotations), the camera and flag
// operations, shared controllers of clones, the particle node and the release of it all.
#include <cmath>
#include <vector>
#include <array>
#include "exec/memory.h"
#include "geodex/quaternion.h"
#include "platform/clock.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

constexpr int64_t kMs = 1000000;   // ns

// What a test controller's update saw.
std::vector<float> gSeen;

// Stands in for a controller's update function. The last entry of gSeen is the newest frame, and
// its size tells how many updates ran.
void RecordFrame(T_RESOURCE *thing, float *frame)
{
    gSeen.push_back(*frame);
}

class AnimTest : public VisionSceneTest {
protected:
    t_object *object = nullptr;

    void SetUp() override
    {
        // The manual clock is set before the scene exists, so no time read during set-up comes
        // from the real clock. TearDown goes the opposite way and releases the scene first.
        platform::SetManualClock(true, 0);
        VisionSceneTest::SetUp();
        object = NewMeshObject(scene, &scene->root, "Mover", kCube, 8);
        ASSERT_NE(object, nullptr);
        // The vector is global and would otherwise carry frames over from the previous test.
        gSeen.clear();
    }
    void TearDown() override
    {
        VisionSceneTest::TearDown();
        platform::SetManualClock(false);
    }
    // A keyframe node on the thing with the given position keys ({frame, x, slope x}) and
    // track length; the node plays.
    T_KEYFRAME_NODE *Track(t_object *thing, std::vector<std::array<float, 3>> keys, uint32_t length,
                           uint32_t loop = ANIMF_WRAP)
    {
        T_ANIM_CONTROLLER *c = AddObjectKeyframeAnim(scene, "Track", thing);
        EXPECT_NE(c, nullptr);
        auto *data = static_cast<T_KEYFRAME_DATA *>(c->data);
        // The tests never free the keys themselves: they belong to the controller's data and go
        // when it is released.
        auto *k = static_cast<T_POS_KEY *>(AllocMemC(uint32_t(sizeof(T_POS_KEY) * keys.size())));
        for (size_t i = 0; i < keys.size(); i++) {
            k[i].frame = uint32_t(keys[i][0]);
            // Y is 5 in every key and has no slope, so a 5 in the matrix shows that the
            // translation came from the track.
            k[i].position = {keys[i][1], 5.0f, 0.0f};
            k[i].slope = {keys[i][2], 0.0f, 0.0f};
        }
        data->position = {uint32_t(keys.size()), length, k};
        // The keys must be in place before the reset. The loop mode and the start follow it and
        // leave the flags at 0x5 with the default mode: wrap (4) and playing (1).
        ResetObjectAnim(thing);
        SetObjectAnimLoop(thing, loop);
        StartCameraAnimation(thing);
        return reinterpret_cast<T_KEYFRAME_NODE *>(GetObjectAnim(thing));
    }
    // Calls the clock's handler directly instead of rendering a frame. RecordingClock must have
    // run earlier in the same test, since it sets scene_anim.
    static void Step(int64_t ms)
    {
        platform::AdvanceManualClock(ms * kMs);
        SceneAnimRefresh(&scene_anim->handler);
    }
    static inline T_SCENE_ANIM *scene_anim = nullptr;
    // A scene clock whose one node records the frames it is given.
    T_SCENE_ANIM *RecordingClock(uint32_t framecount)
    {
        // A second call for the same scene returns the same record, so a loop over cases reuses
        // one clock. The frame count, flags and stopwatch are set anew below; speed and frame are
        // left to the caller.
        scene_anim = InitSceneAnim(scene);
        EXPECT_NE(scene_anim, nullptr);
        T_ANIM_CONTROLLER *c = NewAnimController(ANIM_WATER, 0);
        c->update = RecordFrame;
        // The node is a bare T_ANIM_NODE without the fields of a keyframe node. It hangs on the
        // object, so RemoveObjectAnim can find it, and in the scene's list, so the clock updates
        // it.
        object->animation = static_cast<T_ANIM_NODE *>(AllocMemC(sizeof(T_ANIM_NODE)));
        object->animation->controller = c;
        object->animation->owner = &object->resource.resource;
        AddTail(&scene_anim->anims, &object->animation->node);
        scene_anim->framecount = framecount;
        scene_anim->flags = SCENE_ANIM_RUNNING;
        // Started last, so the first Step measures its own interval and not the time before it.
        StartTimeUnit(&scene_anim->stopwatch);
        return scene_anim;
    }
};

// ---- the scene clock ------------------------------------------------------------------------

TEST_F(AnimTest, ClockIsMadeOnceAsThePreRenderHandler)
{
    T_SCENE_ANIM *a = InitSceneAnim(scene);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(InitSceneAnim(scene), a) << "one record per scene";
    EXPECT_EQ(scene->animations, a);
    EXPECT_STREQ(a->handler.node.name, "3D Animation");
    EXPECT_EQ(FindNode(scene->prerender.head, "3D Animation"), &a->handler.node);
    // The handler's data field carries the scene as an integer, hence the cast in the comparison.
    EXPECT_EQ(a->handler.data, reinterpret_cast<uintptr_t>(scene));
    EXPECT_STREQ(a->anims.node.name, "Anims");
    EXPECT_FLOAT_EQ(a->fps, 30.0f);
    EXPECT_FLOAT_EQ(a->speed, 1.0f);
    EXPECT_EQ(a->flags, 0u) << "stopped until the game starts it";
}

TEST_F(AnimTest, ClockAdvancesAndStartsOverAtZero)
{
    struct Case {
        uint32_t framecount;
        float speed;
        uint32_t steps;      // of 100 ms
        float frame;         // after the last step
        const char *why;
    };
    // A step of 100 ms is 3 frames at 30 per second. After 33 steps the clock stands at 99; the
    // 34th would give 102, which reaches the count of 100 and so becomes 0, and two more steps
    // give 6. At speed 2 a step is 6 frames, so ten make 60.
    const Case cases[] = {
        {100, 1.0f, 33, 99.0f, "3.3 s at 30 frames per second reach the last frame"},
        {100, 1.0f, 34, 0.0f, "the next step starts over at 0, not at the remainder 2"},
        {100, 1.0f, 36, 6.0f, "and counts on from there"},
        {100, 2.0f, 10, 60.0f, "the clock's speed scales the elapsed time"},
        {0, 1.0f, 50, 150.0f, "a count of 0 never starts over"},
    };
    for (const Case &c : cases) {
        T_SCENE_ANIM *a = RecordingClock(c.framecount);
        // Speed and frame are set after RecordingClock because the shared record still holds those
        // of the previous case.
        a->speed = c.speed;
        a->frame = 0.0f;
        float highest = 0.0f;
        for (uint32_t i = 0; i < c.steps; i++) {
            Step(100);
            // Followed over all steps, since a frame past the end in the middle of the run would
            // not show in the last value.
            highest = std::max(highest, a->frame);
        }
        EXPECT_NEAR(a->frame, c.frame, 1e-3f) << c.why;
        EXPECT_NEAR(gSeen.back(), c.frame, 1e-3f) << c.why << ": the node saw the frame";
        // A count of 0 means no end. Subtracting 1 from it would also wrap round to a huge
        // unsigned number.
        if (c.framecount != 0) {
            EXPECT_LE(highest, float(c.framecount - 1) + 1e-3f) << c.why;
        }
        EXPECT_FALSE(std::isnan(a->frame)) << c.why;
        // Takes the old node off the object and out of the list before the next case hangs a new
        // one in its place.
        RemoveObjectAnim(object);
        gSeen.clear();
    }
}

TEST_F(AnimTest, StoppedClockCountsNoTimeWhenStartedAgain)
{
    T_SCENE_ANIM *a = RecordingClock(1000);
    Step(100);
    EXPECT_NEAR(a->frame, 3.0f, 1e-4f);
    a->flags &= ~SCENE_ANIM_RUNNING;
    // This second would be worth 30 frames if the stopped clock counted it.
    Step(1000);
    EXPECT_NEAR(a->frame, 3.0f, 1e-4f) << "stopped: nothing moves";
    EXPECT_EQ(gSeen.size(), 1u) << "and no node is updated";
    // The refresh of a stopped clock leaves this mark; the first refresh after the start uses it
    // to begin timing afresh and clears it.
    EXPECT_TRUE(a->flags & SCENE_ANIM_RESTART);
    a->flags |= SCENE_ANIM_RUNNING;
    // Counted in full, these 5 seconds would move the clock by 150 frames.
    Step(5000);
    EXPECT_NEAR(a->frame, 3.0f, 1e-4f) << "the first step after a start counts no time";
    EXPECT_FALSE(a->flags & SCENE_ANIM_RESTART);
    Step(100);
    EXPECT_NEAR(a->frame, 6.0f, 1e-4f) << "then the clock counts from that step";
}

TEST_F(AnimTest, CommandsAnswerZeroAndCommandThreeCalls)
{
    T_SCENE_ANIM *a = InitSceneAnim(scene);
    // Static, because a lambda that becomes a plain function pointer cannot capture a local
    // variable.
    static int calls = 0;
    T_SCENE_ANIM_CALL call = {};
    call.call = [](T_SCENE_ANIM_CALL *) { calls++; };
    EXPECT_EQ(SceneAnimCommand(&a->handler, HCMD_REMOVE, &call.block), 0u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(SceneAnimCommand(&a->handler, HCMD_QUERY, &call.block), 0u);
    EXPECT_EQ(calls, 1) << "only command 3 calls";
}

// ---- keyframe evaluation --------------------------------------------------------------------

TEST_F(AnimTest, PositionTrackByLoopModeSpeedAndKey)
{
    // x = key x + slope x (u - key frame); the key at frame 10 is told apart by its x.
    const std::vector<std::array<float, 3>> keys = {{0, 0, 1}, {10, 1000, 2}, {20, 2000, 1}, {40, 4000, 1}};
    struct Case {
        uint32_t loop;
        float speed;
        float frame;
        float x;             // translation after evaluation
        uint32_t key;        // cached index
        bool playing;
        const char *why;
    };
    // The length is 50 frames. Clamping holds u at 49, where key 3 gives 4000 + 1 x (49 - 40) =
    // 4009; wrapping turns 70 into 20 and 75.5 into 25.5. At u = 15 key 1 gives 1000 + 2 x 5 =
    // 1010, and 7.5 at speed 2 reaches the same point.
    const Case cases[] = {
        {0, 1.0f, 70.0f, 4009.0f, 3, false, "clamped: t 70 of 50 holds u = 49 and stops playing"},
        {12, 1.0f, 70.0f, 4009.0f, 3, false, "mode 12 clamps too"},
        {4, 1.0f, 70.0f, 2000.0f, 2, true, "wrapping: t 70 of 50 plays u = 20"},
        {8, 1.0f, 75.5f, 2005.5f, 2, true, "mode 8 wraps too, fractions kept"},
        {4, 1.0f, 10.0f, 1000.0f, 1, true, "f = 10 takes the key at frame 10 with u - 10 = 0"},
        {4, 1.0f, 15.0f, 1010.0f, 1, true, "between keys: the key before, its slope"},
        {4, 2.0f, 7.5f, 1010.0f, 1, true, "speed 2 plays twice as fast as the clock"},
        {4, 1.0f, 3.0f, 3.0f, 0, true, "before the second key: the first"},
    };
    for (const Case &c : cases) {
        T_KEYFRAME_NODE *node = Track(object, keys, 50, c.loop);
        // The value passed here is the node's speed, not a frame: the track is played at the
        // clock's frame times this number.
        SetObjectAnimFrame(object, c.speed);
        float frame = c.frame;
        UpdateObjectAnim(object, &frame);
        EXPECT_FLOAT_EQ(object->local.m[12], c.x) << c.why;
        EXPECT_FLOAT_EQ(object->local.m[13], 5.0f) << c.why;
        EXPECT_EQ(node->poskey, c.key) << c.why;
        EXPECT_EQ((node->flags & ANIMF_PLAYING) != 0, c.playing) << c.why;
        EXPECT_EQ(node->flags & ANIMF_LOOP, c.loop) << c.why << ": the loop mode stays";
        // An object keeps one keyframe node, and adding another returns the existing controller.
        // Without the removal the next case would start on the old node.
        RemoveObjectAnim(object);
    }
}

TEST_F(AnimTest, KeySearchGoesOnFromTheLastKeyAndRestartsAfterTheWrap)
{
    T_KEYFRAME_NODE *node = Track(object, {{0, 0, 1}, {10, 1000, 1}, {20, 2000, 1}, {40, 4000, 1}}, 50);
    // Frame 45 lies past the key at frame 40, so the cached index becomes 3, the last one. That
    // sets up the step back below.
    float frame = 45.0f;
    UpdateObjectAnim(object, &frame);
    EXPECT_EQ(node->poskey, 3u);
    frame = 55.0f;
    UpdateObjectAnim(object, &frame);
    EXPECT_EQ(node->poskey, 0u) << "u = 5 lies before the cached key: the search starts at key 0";
    EXPECT_FLOAT_EQ(object->local.m[12], 5.0f);
    // A wrong cached index past the keys is not trusted either.
    node->poskey = 99;
    frame = 12.0f;
    UpdateObjectAnim(object, &frame);
    EXPECT_EQ(node->poskey, 1u);
    EXPECT_FLOAT_EQ(object->local.m[12], 1002.0f);
}

TEST_F(AnimTest, OneKeyTracksAndNoKeysEvaluateWithoutNaN)
{
    // Mode 0 clamps and mode 4 wraps; both have to cope with a length of 0 without dividing by it.
    for (uint32_t loop : {0u, 4u}) {
        T_KEYFRAME_NODE *node = Track(object, {{0, 7, 1}}, 0, loop);
        float frame = 12.5f;
        UpdateObjectAnim(object, &frame);
        EXPECT_FALSE(std::isnan(object->local.m[12])) << "loop " << loop;
        // Length 0 is one frame long: clamped u = 0, wrapped u = 12.5 mod 1.
        EXPECT_FLOAT_EQ(object->local.m[12], loop != 0 ? 7.5f : 7.0f) << "loop " << loop;
        EXPECT_EQ((node->flags & ANIMF_PLAYING) != 0, loop != 0) << "a clamped one stops, loop " << loop;
        RemoveObjectAnim(object);
    }
    // A controller without keys leaves the object where it is.
    object->local.m[12] = 3.0f;
    AddObjectKeyframeAnim(scene, "Empty", object);
    // Without the playing bit the update would do nothing, and the check would say nothing about
    // the missing keys.
    SetObjectAnimFlags(object, ANIMF_PLAYING);
    float frame = 4.0f;
    UpdateObjectAnim(object, &frame);
    EXPECT_FLOAT_EQ(object->local.m[12], 3.0f);
}

TEST_F(AnimTest, NothingMovesWhileTheNodeIsNotPlaying)
{
    Track(object, {{0, 0, 1}}, 50);
    ClearObjectAnimFlags(object, ANIMF_PLAYING);
    // The track would give 20 at frame 20, so an untouched -1 proves that nothing was evaluated.
    object->local.m[12] = -1.0f;
    float frame = 20.0f;
    UpdateObjectAnim(object, &frame);
    EXPECT_FLOAT_EQ(object->local.m[12], -1.0f);
}

TEST_F(AnimTest, RotationTrackTurnsAfterTheBaseRotation)
{
    // The object stands turned about x; the keys turn about z: 0.5 rad by key 1, then
    // 0.1 rad per frame after it.
    FMatMakeXRot(&object->local, 0.4f);
    object->local.m[12] = 9.0f;
    T_ANIM_CONTROLLER *c = AddObjectKeyframeAnim(scene, "Turn", object);
    auto *data = static_cast<T_KEYFRAME_DATA *>(c->data);
    auto *keys = static_cast<T_ROT_KEY *>(AllocMemC(2 * sizeof(T_ROT_KEY)));
    // The base matrices are left empty here; they are worked out from the turns of the keys before
    // them, which the end of the test checks.
    keys[0] = {0, 0, 0.5f, 0.0f, {}, {0, 0, 1}};
    keys[1] = {10, 0, 0.3f, 0.1f, {}, {0, 0, 1}};
    data->rotation = {2, 40, keys};
    ResetObjectAnim(object);
    SetObjectAnimFlags(object, ANIMF_PLAYING);
    // Copied before the update, which overwrites the object's matrix with the turned one.
    FMATRIX base = object->local;
    // Three frames past key 1: its base holds the 0.5 rad of key 0, and 0.1 x 3 adds 0.3, which
    // makes 0.8. Key 1's own third number, 0.3, is not added on top, or the angle would be 1.1.
    float frame = 13.0f;
    UpdateObjectAnim(object, &frame);

    // Expected: base x turn(0.5 + 0.1 x 3) about z, the base acting first.
    quaternion q;
    fvector z = {0, 0, 1};
    QuatFromAxisAngle(&z, &q, 0.5f + 0.3f);
    FMATRIX turn, want = base;
    QuatToFMatrix(&q, &turn);
    MulFMatrix(&turn, &base, &want);
    // The first twelve elements hold the rotation. The translation starts at element 12 and is
    // checked separately.
    for (int i = 0; i < 12; i++) {
        EXPECT_NEAR(object->local.m[i], want.m[i], 1e-5f) << "element " << i;
    }
    EXPECT_FLOAT_EQ(object->local.m[12], 9.0f) << "a rotation track keeps the translation";
    EXPECT_EQ(reinterpret_cast<T_KEYFRAME_NODE *>(object->animation)->rotkey, 1u);
    // The keys' bases are the turns before them.
    for (int i = 0; i < 16; i++) {
        // In a 4 x 4 matrix stored as 16 floats the diagonal is at 0, 5, 10 and 15, the multiples
        // of 5.
        const float id = (i % 5 == 0) ? 1.0f : 0.0f;
        EXPECT_NEAR(keys[0].base.m[i], id, 1e-6f) << "the first key's base is the identity";
    }
    QuatFromAxisAngle(&z, &q, 0.5f);
    QuatToFMatrix(&q, &turn);
    for (int i = 0; i < 12; i++) {
        EXPECT_NEAR(keys[1].base.m[i], turn.m[i], 1e-6f) << "key 1 starts from key 0's turn, element " << i;
    }
}

// ---- cameras and flags ------------------------------------------------------------------

TEST_F(AnimTest, CameraFollowsItsTrackAndResetKeepsTheTranslation)
{
    T_3D_CONTEXT *camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera01", nullptr, 0));
    ASSERT_NE(camera, nullptr);
    // The animation functions take a t_object pointer for cameras as well and have to tell the two
    // kinds apart, since a camera stores its node in another field.
    t_object *asobject = reinterpret_cast<t_object *>(camera);
    // The camera starts out turned, so the check after the reset can tell its own rotation from
    // the identity.
    FMatMakeYRot(&camera->local, 0.25f);
    const FMATRIX start = camera->local;
    T_KEYFRAME_NODE *node = Track(asobject, {{0, 0, 2}}, 100);
    ASSERT_EQ(camera->animation, &node->anim) << "a camera keeps its node in its own field";
    auto *data = static_cast<T_KEYFRAME_DATA *>(node->anim.controller->data);
    auto *keys = static_cast<T_ROT_KEY *>(AllocMemC(sizeof(T_ROT_KEY)));
    keys[0] = {0, 0, 0.0f, 0.03f, {}, {0, 1, 0}};
    data->rotation = {1, 100, keys};
    // Track already reset the node, but the rotation key was added after that, so a second reset
    // is needed to take it in.
    ResetObjectAnim(asobject);

    float frame = 10.0f;
    // Ten frames move x by 2 x 10 = 20 and turn the camera by 0.03 x 10 = 0.3 rad about y.
    SetObjectTreeAnimFrame(asobject, frame);
    EXPECT_FLOAT_EQ(camera->local.m[12], 20.0f);
    EXPECT_FLOAT_EQ(camera->camera.camera.m[12], 20.0f) << "the point is the camera's position too";
    EXPECT_GT(std::fabs(camera->local.m[0] - start.m[0]), 1e-3f) << "and it turned";
    EXPECT_NEAR(camera->camera.camera.m[0], camera->local.m[0], 1e-6f) << "the camera follows the turn";

    ResetCameraAnimation(asobject);
    for (int i = 0; i < 12; i++) {
        EXPECT_NEAR(camera->local.m[i], start.m[i], 1e-6f) << "the rotation is back, element " << i;
    }
    EXPECT_FLOAT_EQ(camera->local.m[12], 20.0f) << "the last translation stays";
    EXPECT_EQ(node->poskey, 0u);
    EXPECT_EQ(node->rotkey, 0u);
    RemoveResource(&camera->resource.resource);
    EXPECT_EQ(CountListEntries(&scene->animations->anims), 0u) << "closing the camera frees its node";
}

TEST_F(AnimTest, FlagOperationsTouchOnlyTheirBits)
{
    struct Case {
        void (*op)(t_object *);
        uint32_t flags;
        const char *why;
    };
    // Each case starts from 0x5, playing (1) plus wrap (4). The loop mode occupies the bits 0xC,
    // so setting 8 gives 0x9, and 0x1F is cut to 0xC, which gives 0xD with the playing bit.
    // Setting 0x30 adds to the old bits and makes 0x35.
    const Case cases[] = {
        {[](t_object *o) { ClearObjectAnimFlags(o, ANIMF_PLAYING); }, 0x4, "clear 1 keeps the loop mode"},
        {[](t_object *o) { SetObjectAnimLoop(o, 8); }, 0x9, "a loop mode keeps the playing bit"},
        {[](t_object *o) { SetObjectAnimLoop(o, 0x1F); }, 0xD, "only the loop bits are taken"},
        {[](t_object *o) { SetObjectAnimFlags(o, 0x30); }, 0x35, "set ORs"},
        {[](t_object *o) { ClearObjectAnimFlags(o, 255); }, 0x0, "the release clears all"},
    };
    for (const Case &c : cases) {
        T_KEYFRAME_NODE *node = Track(object, {{0, 0, 1}}, 10);
        ASSERT_EQ(node->flags, 0x5u);
        c.op(object);
        EXPECT_EQ(node->flags, c.flags) << c.why;
        RemoveObjectAnim(object);
    }
    // Without a node, or on a node of another kind, nothing happens.
    for (const Case &c : cases) {
        c.op(object);
    }
    // This node is allocated without keyframe fields, so an operation that skipped the check of
    // the controller's kind would write past its end.
    RecordingClock(10);
    ClearObjectAnimFlags(object, 255);
    SetObjectAnimFrame(object, 3.0f);
    ResetCameraAnimation(object);
    EXPECT_EQ(object->animation->controller->kind, ANIM_WATER);
}

// ---- nodes, clones and release ----------------------------------------------------------

TEST_F(AnimTest, ClonesShareTheDataUntilTheLastGoes)
{
    T_KEYFRAME_NODE *node = Track(object, {{0, 0, 1}, {10, 10, 1}}, 50);
    // Frame 12 brings the cached key to 1, and the speed is changed below, so the clone's copies
    // can be told from the values of a new node.
    float frame = 12.0f;
    UpdateObjectAnim(object, &frame);
    SetObjectAnimFrame(object, 0.5f);
    EXPECT_EQ(AddObjectKeyframeAnim(scene, "Again", object), node->anim.controller) << "one node per object";
    EXPECT_EQ(CountListEntries(&scene->animations->anims), 1u);
    t_object *clone = CloneObject(object, "Mover2", 0);
    ASSERT_NE(clone, nullptr);
    auto *copy = reinterpret_cast<T_KEYFRAME_NODE *>(GetObjectAnim(clone));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, node);
    EXPECT_EQ(copy->anim.controller, node->anim.controller);
    // Two nodes now share one controller, and the count keeps its keys alive until the second node
    // goes.
    EXPECT_EQ(node->anim.controller->usecount, 2u);
    EXPECT_STREQ(copy->anim.node.name, "Track");
    EXPECT_EQ(copy->anim.owner, &clone->resource.resource);
    EXPECT_EQ(copy->poskey, 1u);
    EXPECT_EQ(copy->flags, node->flags);
    EXPECT_FLOAT_EQ(copy->speed, 0.5f);
    EXPECT_EQ(CountListEntries(&scene->animations->anims), 2u);

    RemoveResource(&object->resource.resource);
    EXPECT_EQ(copy->anim.controller->usecount, 1u) << "the original's going leaves the clone's data";
    // At speed 0.5 the clock's 40 is the track's 20, and key 1 gives 10 + 1 x (20 - 10) = 20.
    frame = 40.0f;
    UpdateObjectAnim(clone, &frame);
    EXPECT_FLOAT_EQ(clone->local.m[12], 20.0f) << "the clone plays on at its own speed";

    RenameObjectAnim(clone);
    EXPECT_STREQ(copy->anim.node.name, "Mover2");
    // The object was released above, so the fixture's pointer to it is dropped.
    object = nullptr;
}

TEST_F(AnimTest, ParticleNodeAnimatesTheRootAndGoesWithTheScene)
{
    // Asking for the list is enough to make the particle node and hang it on the scene's root;
    // nothing else here creates it.
    t_List *list = GetSceneParticleList(scene);
    ASSERT_NE(list, nullptr);
    T_ANIM_NODE *node = scene->root.animation;
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->node.name, "Particules");
    EXPECT_EQ(node->controller->kind, ANIM_PARTICLES);
    EXPECT_EQ(node->owner, &scene->root.resource.resource);
    EXPECT_EQ(GetNodePosition(&scene->animations->anims, &node->node), 0);
    UpdateSceneAnims(scene, 4.0f);
    UpdateSceneParticles(scene);
    EXPECT_FLOAT_EQ(scene->animations->frame, 4.0f);
    // What the scene animated goes with it (the sanitizer build sees any leak).
    RemoveResource(&scene->resource.resource);
    // The scene is already released, and the base class's tear-down must not find a pointer to it.
    scene = nullptr;
}

TEST_F(AnimTest, SceneReleaseFreesEveryNodeAndController)
{
    // The child hangs below the object, while the camera made later is in the scene's list of
    // contexts. The three nodes thus have owners in different places, and releasing the scene has
    // to reach them all.
    t_object *child = NewMeshObject(scene, object, "Child", kCube, 8);
    Track(object, {{0, 0, 1}}, 10);
    Track(child, {{0, 0, 1}}, 10);
    T_3D_CONTEXT *camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera01", nullptr, 0));
    Track(reinterpret_cast<t_object *>(camera), {{0, 0, 1}}, 10);
    EXPECT_EQ(CountListEntries(&scene->animations->anims), 3u);
    // Called for the parent alone; the child's x of 4 comes from its own track at frame 4.
    SetObjectTreeAnimFrame(object, 4.0f);
    EXPECT_FLOAT_EQ(child->local.m[12], 4.0f) << "the tree walk reaches the child";
    RemoveResource(&scene->resource.resource);
    scene = nullptr;
}

}  // namespace
