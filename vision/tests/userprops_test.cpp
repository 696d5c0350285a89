// User properties: the DISPLAY and COLLISION keywords on objects, the messages of bad
// texts, OCCLUSION, events, killed objects and the zone tests of boxes and planes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// Base of the tests below. It adds two helpers that hang objects under the scene's root or a given
// parent, so a test needs no more than a name and a property text to get an object whose fields it
// can inspect.
class UserPropsTest : public VisionSceneTest {
protected:
    t_object *Object(const char *name, t_object *parent = nullptr)
    {
        T_OBJECT_INIT init;
        // The record is filled with its defaults first, so the object carries no flags or levels
        // of its own and what a test finds later comes from the property text.
        InitObjectInitRecord(&init);
        return CreateChildObject(parent != nullptr ? parent : &scene->root, name, &init);
    }
    // Creates the object and applies the text at once, so its keywords have run before the caller
    // sees the pointer. The length is passed explicitly. A failed call is reported without ending
    // the test, and the object is still returned.
    t_object *WithProps(const char *name, const std::string &text, t_object *parent = nullptr)
    {
        t_object *object = Object(name, parent);
        EXPECT_TRUE(SetObjectUserProps(scene, object, text.data(), uint32_t(text.size())));
        return object;
    }
};

TEST_F(UserPropsTest, TheTextIsKeptWithLineFeedAndCarriageReturn)
{
    const std::string text = "[DISPLAY]\r\nHIDE=1";
    t_object *object = WithProps("Kept", text);
    // Two characters are added to the given text: 17 characters here make a stored length of 19.
    // They are a line feed and then a carriage return, the reverse of the usual order.
    ASSERT_EQ(object->userpropslength, text.size() + 2);
    // Compared by length, so the check does not rely on a terminating zero after the stored text.
    EXPECT_EQ(std::string(object->userprops, text.size()), text);
    EXPECT_EQ(object->userprops[text.size()], '\n');
    EXPECT_EQ(object->userprops[text.size() + 1], '\r');
    // A second text replaces the first (ASan sees the first freed).
    EXPECT_TRUE(SetObjectUserProps(scene, object, "", 0));
    // An empty text is stored too: what remains is the added pair alone, hence 2 and not 0.
    EXPECT_EQ(object->userpropslength, 2u);
}

TEST_F(UserPropsTest, DisplayKeywordsSetTheObjectsState)
{
    // One text and the state it must leave on a fresh object. The flags are compared through
    // masks, so bits named in neither are ignored, while kind and zone are compared exactly: 0 and
    // nullptr are real expectations there.
    struct Case {
        const char *text;
        uint32_t set, clear;        // flags that must be set and clear
        uint32_t kind;
        t_ObjectZoneTest zone;
        const char *why;
    };
    // Keywords of one section act in the order of the text, so the pairs show what a later line
    // undoes. INHERIT_LOD=0 swaps the two flags back, HIDE=0 undoes nothing, MESH clears the zone
    // test left by BOX, and HULL changes the kind but leaves the zone test set by RECTANGLE.
    const Case cases[] = {
        {"[DISPLAY]\nHIDE=1\nHIDE=0", OBJF_HIDDEN, 0, 0, nullptr, "HIDE 0 does not show what HIDE 1 hid"},
        {"[DISPLAY]\nHIDE=0", 0, OBJF_HIDDEN, 0, nullptr, "HIDE 0 alone changes nothing"},
        {"[DISPLAY]\nENV_MAP=Static", OBJF_ENV_MAPPED, OBJF_ENV_DYNAMIC, 0, nullptr, "a static env map"},
        {"[DISPLAY]\nENV_MAP=dynamic", OBJF_ENV_MAPPED | OBJF_ENV_DYNAMIC, 0, 0, nullptr, "dynamic in any case"},
        {"[DISPLAY]\nSHADOW_MAP=Dynamic", OBJF_SHADOW_MAP | OBJF_DYNAMIC_SHADOW, 0, 0, nullptr, "a dynamic shadow map"},
        {"[DISPLAY]\nKILL=anything", OBJF_KILL, 0, 0, nullptr, "KILL does not read its parameter"},
        {"[DISPLAY]\nINHERIT_LOD=1", OBJF_PARENT_LOD, OBJF_NO_INHERIT_LOD, 0, nullptr, "inherits"},
        {"[DISPLAY]\nINHERIT_LOD=1\nINHERIT_LOD=0", OBJF_NO_INHERIT_LOD, OBJF_PARENT_LOD, 0, nullptr, "and back"},
        {"[DISPLAY]\nTYPE=box", OBJF_COLLISION_TYPE, 0, COLLISION_BOX, BoxZoneTest, "a box, in any case"},
        {"[DISPLAY]\nTYPE=BOX\nTYPE=MESH", OBJF_COLLISION_TYPE, 0, COLLISION_MESH, nullptr, "MESH after BOX: no zone test"},
        {"[DISPLAY]\nTYPE=SPHERE", OBJF_COLLISION_TYPE, 0, 0, nullptr, "SPHERE keeps the fresh kind 0"},
        {"[DISPLAY]\nTYPE=PLANE", OBJF_COLLISION_TYPE, 0, COLLISION_PLANE, PlaneZoneTest, "a plane"},
        {"[DISPLAY]\nTYPE=RECTANGLE\nTYPE=HULL", OBJF_COLLISION_TYPE, 0, COLLISION_HULL, BoxZoneTest,
         "HULL keeps the rectangle's zone test"},
        {"[DISPLAY]\nTYPE=BOX\n[COLLISION]\nTYPE=MESH", OBJF_COLLISION_TYPE, 0, COLLISION_MESH, nullptr,
         "the same keyword in both sections: DISPLAY first, then COLLISION"},
        {"[COLLISION]\nTYPE=MESH\n[DISPLAY]\nTYPE=BOX", OBJF_COLLISION_TYPE, 0, COLLISION_MESH, nullptr,
         "COLLISION runs second wherever it stands"},
        {"[OTHER]\nHIDE=1", 0, OBJF_HIDDEN, 0, nullptr, "another section is not read"},
    };
    for (const Case &c : cases) {
        t_object *object = WithProps("Case", c.text);
        // Compared with the whole mask and not just with zero, so a case naming two flags fails if
        // one of them is missing. With an empty mask the check holds by itself.
        EXPECT_EQ(object->flags & c.set, c.set) << c.why;
        EXPECT_EQ(object->flags & c.clear, 0u) << c.why;
        EXPECT_EQ(object->collisionkind, c.kind) << c.why;
        EXPECT_EQ(object->zonetest, c.zone) << c.why;
        // The object goes before the next case, so two objects named Case do not stand under the
        // root together.
        RemoveResource(&object->resource.resource);
    }
}

TEST_F(UserPropsTest, NumbersGoToTheirOwnFields)
{
    struct Case {
        const char *text;
        uint32_t time;              // ms
        uint16_t shadowbox;
        const char *why;
    };
    // TIME counts from zero in whole seconds, so the field gets (n + 1) * 1000: 4 gives 5000.
    // SHADOW_MAP_ID accepts hexadecimal and is cut to 16 bits, 0x12345 & 0xFFFF = 0x2345. A text
    // without TIME leaves the event time at 0.
    const Case cases[] = {
        {"[DISPLAY]\nTIME=0", 1000, 0, "TIME 0 is one second"},
        {"[DISPLAY]\nTIME=4", 5000, 0, "TIME 4 is five"},
        {"[DISPLAY]\nSHADOW_MAP_ID=0x12345", 0, 0x2345, "the low 16 bits of the shadow box"},
        {"[DISPLAY]\nMESH_ANIM=Water\nTIME=2", 3000, 0, "TIME after the water keeps the user data and callback"},
    };
    for (const Case &c : cases) {
        t_object *object = WithProps("Numbers", c.text);
        EXPECT_EQ(object->eventtime, c.time) << c.why;
        EXPECT_EQ(object->shadowbox, c.shadowbox) << c.why;
        EXPECT_EQ(object->userdata, nullptr) << c.why;
        EXPECT_EQ(object->deletecallback, nullptr) << c.why;
        RemoveResource(&object->resource.resource);
    }
}

// LOD_SIZE takes a level and a percentage and writes into levels that the object already has. A
// bad level is logged and skipped without making the whole text fail.
TEST_F(UserPropsTest, LodSizesGoToTheLevelsOfDetail)
{
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    // The levels have to be asked for when the object is created, since the keyword does not add
    // them. With a count of 2 the valid levels are 0 and 1, so 10 and -1 fall outside on either
    // side.
    init.flags = OBJF_LOD;
    init.lodcount = 2;
    t_object *object = CreateChildObject(&scene->root, "Levels", &init);
    // The log is caught before the text is set, because the keywords run, and complain, inside
    // that call.
    exectest::CatchLog();
    const std::string text = "[DISPLAY]\nLOD_SIZE=1,50\nLOD_SIZE=10,20\nLOD_SIZE=-1,20";
    ASSERT_TRUE(SetObjectUserProps(scene, object, text.data(), uint32_t(text.size())));
    // The percentage is stored as a fraction: 50 / 100 = 0.5 in the slot of level 1.
    EXPECT_FLOAT_EQ(object->lod->thresholds[1], 0.5f) << "50 percent";
    EXPECT_TRUE(Logged("LOD_SIZE level 10 of object Levels ignored"));
    EXPECT_TRUE(Logged("LOD_SIZE level -1 of object Levels ignored"));
    t_object *flat = WithProps("Flat", "[DISPLAY]\nLOD_SIZE=1,50");
    EXPECT_EQ(flat->lod, nullptr) << "an object without levels gets none";
    EXPECT_TRUE(Logged("LOD_SIZE ignored, object Flat has no levels of detail"));
}

TEST_F(UserPropsTest, BadTextsGiveTheDesignedMessages)
{
    // A null message means that nothing is looked up in the log. Such a case still checks that
    // SetObjectUserProps returns true for the text, through the expectation in WithProps.
    struct Case {
        const char *text;
        const char *message;        // null: no message of this Part's own
        const char *why;
    };
    // Parameter counts are checked for each keyword: HIDE takes one, so none is too few and two
    // are too many, while LOD_SIZE needs two. The message for an unknown TYPE repeats the word
    // from the text and names the object.
    const Case cases[] = {
        {"[DISPLAY]\nTYPE=FOO", "Collision type FOO not implemented yet ! Object Bad", "an unknown kind"},
        {"[DISPLAY]\nTYPE=grid", nullptr, "GRID is one of the shared kinds"},
        {"[DISPLAY]\nBOGUS=1", "Cannot find entry BOGUS", "a keyword not in the table"},
        {"[DISPLAY]\nHIDE", "Not enough parameters for command HIDE", "a missing parameter"},
        {"[DISPLAY]\nHIDE=1,2", "Too many parameters for command HIDE", "a surplus parameter"},
        {"[DISPLAY]\nLOD_SIZE=3", "Not enough parameters for command LOD_SIZE", "half a LOD_SIZE"},
        {"[DISPLAY", nullptr, "a marker cut short"},
        {"[DISPLAY]\nTYPE=\"BO", nullptr, "a quoted word cut short"},
        {"[DISPLAY]\nEVENT", "Not enough parameters for command EVENT", "an event without a name"},
    };
    for (const Case &c : cases) {
        exectest::CatchLog();
        t_object *object = WithProps("Bad", c.text);
        if (c.message != nullptr) {
            EXPECT_TRUE(Logged(c.message)) << c.why;
        }
        RemoveResource(&object->resource.resource);
    }
    // Every prefix of a text, cut anywhere, runs without harm.
    const std::string whole = "[DISPLAY]\nTYPE=BOX\nEVENT=\"Start Line\"\nHIDE_OBJ=Bad\nTIME=3\n[COLLISION]\nLOD_SIZE=1,5";
    // The bound is inclusive, so the run goes from the empty text at n = 0 to the whole one. At n
    // = 8 it gives "[DISPLAY", a section marker without its bracket; later cuts end inside a
    // quoted word or between the two numbers of LOD_SIZE.
    for (size_t n = 0; n <= whole.size(); n++) {
        t_object *object = WithProps("Cut", whole.substr(0, n));
        RemoveResource(&object->resource.resource);
    }
}

TEST_F(UserPropsTest, AnUnknownCodeIsASyntaxError)
{
    t_object *object = Object("Coded");
    exectest::CatchLog();
    // The handlers are called directly here, with a parameter built by hand: user1 carries the
    // object and user2 the scene. The other fields stay zero, so there is no command name and the
    // message prints (null).
    T_SCRIPT_PARAM param = {};
    param.user1 = reinterpret_cast<uintptr_t>(object);
    param.user2 = reinterpret_cast<uintptr_t>(scene);
    t_sList list;
    InitSList(&list);
    // The list links to the node inside param, so param has to live as long as the list is used.
    AddSTail(&list, &param.node);
    const uint32_t before = object->flags;
    UserPropHandler(1, &list);   // HIDE with an empty text: 0
    UserPropHandler(99, &list);
    OcclusionPropHandler(5, &list);
    EXPECT_TRUE(Logged("Syntax error in parameters for command (null) ! Object Coded"));
    EXPECT_EQ(object->flags, before);
    UserPropHandler(USERPROP_START, &list);
    UserPropHandler(USERPROP_END, &list);
    // The two entries are those of codes 99 and 5, one from each handler. HIDE with its empty text
    // and the start and end codes add nothing.
    EXPECT_EQ(exectest::gLog.size(), 2u) << "start and end codes return at once";
}

TEST_F(UserPropsTest, ChildrenRunFirstAndCamerasTakeTheirFields)
{
    // HIDE_OBJ looks its object up while the text runs and leaves a null pointer when there is
    // none. Names match in any case: "child" finds Child once it exists.
    t_object *parent = WithProps("Parent", "[DISPLAY]\nHIDE_OBJ=child");
    EXPECT_EQ(parent->hideobject, nullptr) << "no such object yet";
    t_object *child = WithProps("Child", "[DISPLAY]\nHIDE_OBJ=parent", parent);
    EXPECT_EQ(child->hideobject, parent) << "found anywhere under the root";
    // Runs the DISPLAY section from the text kept on the object, so no text is passed again. The
    // lookup that failed before now succeeds; creating the child did not fill the pointer by
    // itself.
    RunUserPropSection(parent, "DISPLAY", UserPropCommands, UserPropHandler, reinterpret_cast<uintptr_t>(scene));
    EXPECT_EQ(parent->hideobject, child) << "run again, the child is there";

    // A camera lives in the scene's list of contexts and goes through the same call as an object,
    // under a cast. FOV, ZNEAR and ZFAR must reach its camera fields, while HIDE and TYPE must not
    // write object state into it.
    auto *camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
    ASSERT_NE(camera, nullptr);
    const uint32_t flags = camera->flags;
    const std::string text = "[DISPLAY]\nFOV=55.5\nZNEAR=0.25\nZFAR=9000\nHIDE=1\nTYPE=BOX";
    ASSERT_TRUE(SetObjectUserProps(scene, reinterpret_cast<t_object *>(camera), text.data(), uint32_t(text.size())));
    EXPECT_FLOAT_EQ(camera->camera.fov, 55.5f);
    EXPECT_FLOAT_EQ(camera->camera.znear, 0.25f);
    EXPECT_FLOAT_EQ(camera->camera.zfar, 9000.0f);
    EXPECT_EQ(camera->flags, flags) << "object keywords leave a camera alone";
    EXPECT_EQ(camera->userpropslength, text.size() + 2);
}

// A refresh repeats part of the DISPLAY section: the environment map and shadow box come back, but
// hiding, killing and events do not.
TEST_F(UserPropsTest, TheDeviceRestoreRunsTheDisplayKeywordsAgain)
{
    t_object *object = WithProps("Shown", "[DISPLAY]\nENV_MAP=Dynamic\nSHADOW_MAP_ID=4\nHIDE=1\nKILL=1\nEVENT=Go");
    // What the first run set is cleared by hand, so a flag or shadow box found after the refresh
    // can have come from nowhere else.
    object->flags &= ~(OBJF_ENV_MAPPED | OBJF_ENV_DYNAMIC | OBJF_HIDDEN | OBJF_KILL);
    object->shadowbox = 0;
    exectest::CatchLog();
    // RefreshObjectUserDisplay takes no scene argument, so the current scene is set in the global
    // before the call.
    _VisionBase.scene = scene;
    RefreshObjectUserDisplay(object);
    EXPECT_EQ(object->flags & (OBJF_ENV_MAPPED | OBJF_ENV_DYNAMIC), OBJF_ENV_MAPPED | OBJF_ENV_DYNAMIC);
    EXPECT_EQ(object->shadowbox, 4u);
    EXPECT_EQ(object->flags & (OBJF_HIDDEN | OBJF_KILL), 0u) << "what the game changed since stays";
    // EVENT=Go made its one handler when the text was set, and the count is the same after the
    // refresh.
    EXPECT_EQ(CountListEntries(&scene->eventhandlers), 1u);
    EXPECT_TRUE(exectest::gLog.empty()) << "the other keywords are passed over silently";
}

// RunOcclusionProps starts at the root and reaches objects further down. A non-zero TYPE under
// OCCLUSION moves the object out of its parent's children into the scene's list of occluders. The
// TYPE under DISPLAY is a separate keyword that sets the collision kind.
TEST_F(UserPropsTest, OcclusionMakesOccludersOnlyForNonZeroTypes)
{
    t_object *parent = Object("Parent");
    t_object *kept = WithProps("Kept", "[DISPLAY]\nTYPE=BOX\n[OCCLUSION]\nTYPE=0", parent);
    t_object *wall = WithProps("Wall", "[DISPLAY]\nTYPE=BOX\n[OCCLUSION]\nTYPE=1", parent);
    RunOcclusionProps(&scene->root, scene);
    // The neighbour's link must still lead back to Kept after Wall has been taken out of the same
    // list of children.
    EXPECT_EQ(kept->resource.resource.node.pred->succ, &kept->resource.resource.node);
    EXPECT_EQ(FindNode(parent->resource.children.head, "Kept"), &kept->resource.resource.node)
        << "TYPE 0 leaves the object with its parent";
    EXPECT_EQ(kept->occluder, nullptr);
    EXPECT_EQ(FindNode(parent->resource.children.head, "Wall"), nullptr);
    EXPECT_EQ(FindNode(scene->occluders.head, "Wall"), &wall->resource.resource.node);
    EXPECT_NE(wall->occluder, nullptr);
    // Both flags are in the mask but one is expected: becoming an occluder also clears the
    // collision flag that TYPE=BOX had set.
    EXPECT_EQ(wall->flags & (OBJF_OCCLUDER | OBJF_COLLISION_TYPE), OBJF_OCCLUDER);
    EXPECT_NE(wall->deletecallback, nullptr);
    RunOcclusionProps(&scene->root, scene);
    EXPECT_EQ(CountListEntries(&scene->occluders), 1u) << "an occluder is made once";
    // The scene frees the occluder through the object's delete callback (ASan checks).
}

// Counters at namespace scope, because the event function is a plain function pointer and cannot
// capture locals. They keep their values between calls, so a test has to reset them before it
// counts.
uintptr_t gQueried, gPrepared;
const char *gServes = "LAP";

// Answers HCMD_QUERY with the name of the event it serves, as a pointer cast to an integer, and
// counts the queries and the HCMD_INIT calls. Other commands return 0.
uintptr_t EventFunction(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    if (command == HCMD_QUERY) {
        gQueried++;
        return reinterpret_cast<uintptr_t>(gServes);
    }
    if (command == HCMD_INIT) {
        gPrepared++;
    }
    return 0;
}

// Objects whose EVENT names differ in case alone share one handler. BindSceneEvent finds that
// handler by name, gives it the priority and function, and then prepares the objects that belong
// to the event.
TEST_F(UserPropsTest, BindSceneEventServesEveryObjectOfTheEvent)
{
    t_object *a = WithProps("A", "[DISPLAY]\nEVENT=lap");
    t_object *b = WithProps("B", "[DISPLAY]\nEVENT=Lap");
    t_object *c = WithProps("C", "[DISPLAY]\nEVENT=Start");
    t_object *plain = Object("Plain");
    ASSERT_NE(a->userhandler, nullptr);
    EXPECT_EQ(a->userhandler, b->userhandler) << "two objects share one handler";
    EXPECT_NE(a->userhandler, c->userhandler);
    EXPECT_EQ(a->flags & OBJF_EVENT, OBJF_EVENT);
    EXPECT_EQ(plain->flags & OBJF_EVENT, 0u);
    // Three objects but two handlers: A and B share the one for lap, and C has its own for Start.
    EXPECT_EQ(CountListEntries(&scene->eventhandlers), 2u);
    EXPECT_EQ(a->userhandler->data, reinterpret_cast<uintptr_t>(scene));

    gQueried = gPrepared = 0;
    BindSceneEvent(scene, "Nothing", 3, EventFunction);
    EXPECT_EQ(gQueried, 0u) << "no handler of that name: nothing happens";
    BindSceneEvent(scene, "lap", 7, EventFunction);
    EXPECT_EQ(a->userhandler->node.pri, 7);
    // A, B and C are asked and Plain, which has no event, is not. The answer "LAP" matches lap and
    // Lap but not Start, so two of the three are prepared.
    EXPECT_EQ(gQueried, 3u) << "every object with a link is asked";
    EXPECT_EQ(gPrepared, 2u) << "command 2 once for each object of the event";
    EXPECT_EQ(a->userhandler->command, EventFunction);
    EXPECT_NE(c->userhandler->command, EventFunction);
}

// KILL merely marks an object; it stays in the tree until RemoveKilledObjects is called on its
// parent. The call does not descend, so a marked grandchild such as DeepGone needs a call on its
// own parent.
TEST_F(UserPropsTest, RemoveKilledObjectsReleasesTheMarkedChildren)
{
    t_object *parent = Object("Parent");
    WithProps("Gone", "[DISPLAY]\nKILL=1", parent);
    WithProps("Stays", "[DISPLAY]\nHIDE=1", parent);
    t_object *deep = WithProps("Deep", "", parent);
    WithProps("DeepGone", "[DISPLAY]\nKILL=1", deep);
    RemoveKilledObjects(parent);
    EXPECT_EQ(FindNode(parent->resource.children.head, "Gone"), nullptr);
    EXPECT_NE(FindNode(parent->resource.children.head, "Stays"), nullptr);
    EXPECT_NE(FindNode(deep->resource.children.head, "DeepGone"), nullptr) << "direct children only";
}

// ---- zone tests ------------------------------------------------------------------------------

class ZoneTest : public UserPropsTest {
protected:
    // A 2 x 2 x 1 box (half extents 1, 1, 0.5) turned by angle about z at (10, 20, 0).
    t_object *Box(float angle, float d)
    {
        const FMATRIX m = Placement(angle, 10.0f, 20.0f, 0.0f);
        const fvector corners[8] = {{-1, -1, -0.5f}, {1, -1, -0.5f}, {-1, 1, -0.5f}, {1, 1, -0.5f},
                                    {-1, -1, 0.5f},  {1, -1, 0.5f},  {-1, 1, 0.5f},  {1, 1, 0.5f}};
        t_object *box = NewMeshObject(scene, &scene->root, "Box", corners, 8, &m);
        fvector centre, half;
        // The bounds have to be computed before a zone test, which works with the half extents
        // kept on the object. The two output vectors are not needed here.
        CalcObjectBounds(box, &centre, &half, 1);
        box->boxyaw = d;
        return box;
    }
    // A frame without rotation at a world position, which is held in floats 12 to 14. The zone
    // tests take the point from there and, on a hit, overwrite the axes in the rows before it.
    static FMATRIX At(float x, float y, float z)
    {
        FMATRIX f;
        FMatMakeIdentity(&f);
        f.m[12] = x;
        f.m[13] = y;
        f.m[14] = z;
        return f;
    }
};

// The point is compared with the box's extents, and a hit yields the normal of one side face in
// row 2 and a depth that is zero or negative. The height decides between inside and outside but
// does not supply the normal in these cases.
TEST_F(ZoneTest, BoxFacesByTheDiagonalAngle)
{
    t_object *box = Box(0.0f, 512.0f);
    ASSERT_FLOAT_EQ(box->half[0], 1.0f);
    struct Case {
        float x, y, z;              // local point
        uint32_t inside;
        fvector normal;
        float depth;
        const char *why;
    };
    // The depth is the distance past the chosen face, negative inside: x = 0.9 against a half
    // extent of 1 gives -0.1, and y = -0.7 gives -0.3 under the -Y face. The limits are inclusive,
    // so 1.0 is a hit and 1.01 a miss.
    const Case cases[] = {
        {0.9f, 0.1f, 0.0f, 1, {1, 0, 0}, -0.1f, "a square box: under the +X face, 0.1 hx deep"},
        {-0.9f, 0.1f, 0.0f, 1, {-1, 0, 0}, -0.1f, "the -X face"},
        {0.1f, 0.8f, 0.0f, 1, {0, 1, 0}, -0.2f, "the +Y face"},
        {0.1f, -0.7f, 0.0f, 1, {0, -1, 0}, -0.3f, "the -Y face"},
        {1.0f, 0.0f, 0.0f, 1, {1, 0, 0}, 0.0f, "exactly on the +X face counts as inside"},
        {1.0f, 1.0f, 0.5f, 1, {1, 0, 0}, 0.0f, "a corner: the diagonal falls to +X"},
        {-1.0f, -1.0f, -0.5f, 1, {-1, 0, 0}, 0.0f, "the opposite corner: the -X face is tried first"},
        {1.01f, 0.0f, 0.0f, 0, {}, 0.0f, "just past the face"},
        {0.0f, 0.0f, 0.6f, 0, {}, 0.0f, "above the box: the z extent decides"},
    };
    for (const Case &c : cases) {
        FMATRIX frame = At(10.0f + c.x, 20.0f + c.y, c.z);
        // A marker in the fourth float of row 0, which is not part of the axis. It must survive a
        // hit, although the three floats before it are rewritten.
        frame.m[3] = 123.0f;
        const FMATRIX before = frame;
        // A value that no case expects as a depth, so a write on a miss would show.
        float depth = 99.0f;
        ASSERT_EQ(BoxZoneTest(box, &frame, &depth), c.inside) << c.why;
        if (!c.inside) {
            EXPECT_EQ(std::memcmp(&frame, &before, sizeof(frame)), 0) << c.why << ": nothing written";
            EXPECT_EQ(depth, 99.0f) << c.why;
            continue;
        }
        const fvector n = FMatRow(frame, 2);
        EXPECT_NEAR(n.x, c.normal.x, 1e-5f) << c.why;
        EXPECT_NEAR(n.y, c.normal.y, 1e-5f) << c.why;
        EXPECT_NEAR(n.z, c.normal.z, 1e-5f) << c.why;
        EXPECT_NEAR(depth, c.depth, 1e-5f) << c.why;
        EXPECT_EQ(frame.m[3], 123.0f) << c.why << ": the fourth float of a row is not written";
        // Rows 0 and 1 must both be perpendicular to the normal. Their direction within the face
        // is left open.
        const fvector a = FMatRow(frame, 0), b = FMatRow(frame, 1);
        EXPECT_NEAR(a.x * n.x + a.y * n.y + a.z * n.z, 0.0f, 1e-5f) << c.why << ": an orthogonal frame";
        EXPECT_NEAR(b.x * n.x + b.y * n.y + b.z * n.z, 0.0f, 1e-5f) << c.why;
    }
}

// A frozen object (a static world's) has its points placed and its matrix drawn as the
// identity, but it is tested along its own axes all the same.
TEST_F(ZoneTest, ATurnedBoxAndAPlaneUseTheirOwnAxes)
{
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen" : "placed");
        // Box computes the bounds from points that are not yet placed. Freezing moves the points,
        // so the bounds are computed again before the object is tested.
        auto made = [&](float angle) {
            t_object *o = Box(angle, 512.0f);
            if (frozen) {
                FreezeObject(o);
                fvector centre, half;
                CalcObjectBounds(o, &centre, &half, 1);
            }
            return o;
        };
        // After a quarter turn the world offset (0, 0.9) is local (0.9, 0), which lies 0.1 under
        // the +X face: depth 0.9 - 1 = -0.1.
        t_object *box = made(float(M_PI / 2));
        // Local +X now points along world +Y.
        FMATRIX frame = At(10.0f, 20.9f, 0.0f);
        float depth = 0.0f;
        ASSERT_EQ(BoxZoneTest(box, &frame, &depth), 1u);
        EXPECT_NEAR(frame.m[9], 1.0f, 1e-5f) << "the outward normal is the turned +X";
        EXPECT_NEAR(depth, -0.1f, 1e-5f);

        box->zonetest = PlaneZoneTest;
        // Local +Y points along world -X, so the offset of 0.5 in x becomes local y = -0.5. The
        // plane lies at the +Y extent, which gives -0.5 - 1 = -1.5. Unlike the box test, this one
        // measures from that side wherever the point is.
        frame = At(10.5f, 20.0f, 0.2f);   // local (0, -0.5, 0.2)
        ASSERT_EQ(PlaneZoneTest(box, &frame, &depth), 1u);
        EXPECT_NEAR(depth, -1.5f, 1e-5f) << "below the plane's +Y side";
        EXPECT_NEAR(frame.m[8], -1.0f, 1e-5f) << "the plane's normal is its +Y axis, turned to world -X";
        // An offset of 3 in x is local y = -3, beyond the half extent of 1, so the plane's zone is
        // bounded and does not reach on without end below it.
        frame = At(13.0f, 20.0f, 0.0f);
        EXPECT_EQ(PlaneZoneTest(box, &frame, &depth), 0u);

        // Turned by an eighth: local (0.95, 0.6) lies 1.1 along world +Y, past the unturned extent.
        t_object *gate = made(float(M_PI / 4));
        const float r = std::sqrt(0.5f);
        // The offset (0.35r, 1.55r) with r * r = 0.5 turns back to local x = 0.5 * (0.35 + 1.55) =
        // 0.95 and y = 0.5 * (1.55 - 0.35) = 0.6. The depth under +X is then 0.95 - 1 = -0.05.
        frame = At(10.0f + 0.35f * r, 20.0f + 1.55f * r, 0.0f);
        ASSERT_EQ(BoxZoneTest(gate, &frame, &depth), 1u) << "inside the turned box";
        EXPECT_NEAR(frame.m[8], r, 1e-5f) << "under its turned +X face";
        EXPECT_NEAR(frame.m[9], r, 1e-5f);
        EXPECT_NEAR(depth, -0.05f, 1e-4f);
        // The world offset of 1.2 exceeds the half extent of 1, so a test along the world axes
        // would miss this point.
        frame = At(11.2f, 20.0f, 0.0f);   // local (0.85, -0.85): inside
        EXPECT_EQ(BoxZoneTest(gate, &frame, &depth), 1u);
        frame = At(10.9f, 20.9f, 0.0f);   // local (1.27, 0): past the face, inside the unturned box
        EXPECT_EQ(BoxZoneTest(gate, &frame, &depth), 0u);
        // Both boxes go before the second pass, which builds its own pair and freezes it.
        RemoveResource(&gate->resource.resource);
        RemoveResource(&box->resource.resource);
    }
}

}  // namespace
