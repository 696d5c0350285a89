// Follow values: binding FOLLOW_VAL sections to the game's values, the copies a second
// object gets, the per-tick read, clamp and mapping, the apply functions of each follow
// type, and the messages of bad sections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include "vision/followval.h"
#include "read3ds_fixture.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

constexpr float kPi = 3.1415927f;

// The tests follow one order: Bind opens the list, AddFollowVal publishes values by name, Follow
// attaches objects to them, and Tick applies each node. An object can only find values published
// before its section is read.
class FollowValTest : public VisionSceneTest {
protected:
    // Both records are plain zeros until Bind has run. The bound flag tells TearDown whether the
    // list was ever set up and may be emptied.
    T_FOLLOW_VAL_CONTEXT context = {};
    t_List list = {};
    bool bound = false;

    void Bind()
    {
        BindFollowVals(&context, scene, &list, "FollowVals");
        bound = true;
    }
    void TearDown() override
    {
        // The values go before the scene whose tables the digit faces point into.
        if (bound) {
            EmptyList(&list, 0);
        }
        VisionSceneTest::TearDown();
    }
    T_MATERIAL *Material(const char *name)
    {
        // Materials are shared by name. Asking again for an existing name returns the same one, so
        // a test can create digit faces beforehand and the tables made later pick them up.
        auto *m = reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, name));
        return m != nullptr ? m : CreateColourMaterial(&scene->materials, name, 0xFF808080);
    }
    // An object under the parent (the root when null) with one table for each material.
    t_object *Object(const char *name, const std::vector<const char *> &materials = {}, t_object *parent = nullptr)
    {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        init.vertexcount = 8;
        t_object *object = CreateChildObject(parent != nullptr ? parent : &scene->root, name, &init);
        // A plain EXPECT is used here because the ASSERT macros return without a value, which a
        // function returning a pointer does not allow.
        EXPECT_NE(object, nullptr);
        for (uint32_t i = 0; i < 8; i++) {
            object->vertices[i].pos = kCube[i];
        }
        // Tables are made in the order of the names, and the tests count on it: Table(object, 1)
        // is the table of the second material.
        for (const char *m : materials) {
            T_VT_INIT vt = {};
            vt.mode = 0x640000;
            vt.vertexcount = object->vertexcount;
            vt.material = Material(m);
            EXPECT_NE(NewVertexTable(scene, object, &vt), nullptr);
        }
        return object;
    }
    // The object with the section as its user properties, read into the list.
    t_object *Follow(const char *name, const std::string &section, const std::vector<const char *> &materials = {},
                     t_object *parent = nullptr)
    {
        // The object gets its tables before the section is read, because FV_MATERIAL and DIGIT
        // look for materials on those tables.
        t_object *object = Object(name, materials, parent);
        const std::string text = "[FOLLOW_VAL]\n" + section;
        EXPECT_TRUE(SetObjectUserProps(scene, object, text.data(), uint32_t(text.size())));
        ReadFollowVals(object, &context);
        return object;
    }
    // Counts from 0 in list order. The cast works because the list node is the start of a
    // T_FOLLOW_VAL.
    T_FOLLOW_VAL *Node(uint32_t i) { return reinterpret_cast<T_FOLLOW_VAL *>(StepListEntries(&list, i)); }
    void Tick() { ApplyFuncToList(&list, UpdateFollowVal); }
    static t_vt *Table(t_object *object, uint32_t i)
    {
        return reinterpret_cast<t_vt *>(StepListEntries(object->vtlist, i));
    }
};

// For rows of unit length this is the cosine of the angle between them: 1 for the same direction,
// 0 after a quarter turn, -1 after a half turn.
float Dot(const fvector &a, const fvector &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

TEST_F(FollowValTest, ObjectsBindTheirOwnNodesAndUnboundValuesGo)
{
    Bind();
    float speed = 1.0f;
    float rpm = 0.0f;
    uint32_t unused = 0;
    // The node keeps the address and not the number, so a later write to speed takes effect at the
    // next Tick without another call.
    AddFollowVal(&list, "SPEED", FV_FLOAT, &speed, 0.0f, 2.0f);
    AddFollowVal(&list, "RPM", FV_FLOAT, &rpm, 0.0f, 8000.0f);
    AddFollowVal(&list, "UNUSED", FV_ULONG, &unused, 0.0f, 1.0f);
    // The section says speed in small letters and still finds SPEED: names match whatever their
    // case.
    t_object *first = Follow("Needle", "FV_DATA=speed\nFV_TYPE=ROT\nFV_AXIS=Z\nFV_MIN_ANGLE=0\nFV_MAX_ANGLE=180\n");
    // No angles are given here on purpose. SPEED already belongs to Needle, so this object gets a
    // copy and the 0..180 range has to come from the node it was copied from.
    t_object *second = Follow("Copy", "FV_DATA=SPEED\nFV_TYPE=ROT\nFV_AXIS=Y\n");
    t_object *third = Follow("Rev", "FV_DATA=RPM\n");
    // Drops the nodes that no object took. It comes after the last Follow, since a value dropped
    // here can no longer be found by name.
    UnbindFollowVals(&context);

    // Three values were added and one copy made, which gives four; losing UNUSED leaves SPEED, RPM
    // and the copy, in that order.
    ASSERT_EQ(CountListEntries(&list), 3u) << "UNUSED is gone, the copy appended";
    EXPECT_EQ(Node(0)->object, first);
    EXPECT_EQ(Node(1)->object, third);
    T_FOLLOW_VAL *copy = Node(2);
    EXPECT_EQ(copy->object, second);
    EXPECT_STREQ(copy->node.name, "SPEED");
    EXPECT_EQ(copy->source, &speed) << "the copy reads the game's own variable";
    // FV_MAX_ANGLE is written in degrees and stored in radians, so 180 is held as pi.
    EXPECT_FLOAT_EQ(copy->targetmax, 180.0f * kPi / 180.0f) << "the copy starts from the found node's ranges";
    EXPECT_EQ(copy->axis, 1) << "and keeps its own axis";
    EXPECT_EQ(Node(1)->apply, nullptr) << "a node without FV_TYPE applies nothing";

    // Source 1 of 0..2 onto 0..180 degrees turns by a quarter turn about the object's z.
    Tick();
    const fvector x = FMatRow(first->local, 0);
    EXPECT_NEAR(Dot(x, {1, 0, 0}), 0.0f, 1e-6f);
    // The absolute value accepts a turn either way round; only the size of the turn is checked
    // here.
    EXPECT_NEAR(std::fabs(Dot(x, {0, 1, 0})), 1.0f, 1e-6f);
    EXPECT_NEAR(Dot(FMatRow(first->local, 2), {0, 0, 1}), 1.0f, 1e-6f) << "the axis stays";
    EXPECT_NEAR(std::fabs(Dot(FMatRow(second->local, 0), {0, 0, 1})), 1.0f, 1e-6f)
        << "the copy turns its own object about y by the same source";
    // The turn is always taken from the starting matrix. If ticks added up, the earlier 90 degrees
    // and this 180 would make 270, and the dot product below would be 0 instead of -1.
    speed = 5.0f;   // clamped to 2: a half turn
    Tick();
    EXPECT_NEAR(Dot(FMatRow(first->local, 0), {1, 0, 0}), -1.0f, 1e-5f);
}

TEST_F(FollowValTest, SourcesReadByTypeThenScaleClampAndMap)
{
    // The low byte is 0xF6, which is 246 unsigned and 246 - 256 = -10 signed. The low 16 bits are
    // 0xFFF6, or 65526. The short types read these through the same address because the low byte
    // comes first on a little-endian machine.
    const uint32_t word = 0xFFFFFFF6;   // bits 1 and 2 set, bit 0 clear
    const uint32_t four = 4;
    const float half = 0.5f;
    struct Case {
        uint16_t type;
        const void *source;
        // For FV_FLAGS this field carries the bit mask instead of an upper bound; the other types
        // in the table leave it 0.
        float sourcemax;
        float read;
        const char *why;
    };
    const Case cases[] = {
        {FV_UBYTE, &word, 0, 246, "the low byte, unsigned"},
        {FV_BYTE, &word, 0, -10, "the low byte, signed"},
        {FV_UWORD, &word, 0, 65526, "16 bits, unsigned"},
        {FV_WORD, &word, 0, -10, "16 bits, signed"},
        {FV_LONG, &word, 0, -10, "32 bits, signed"},
        {FV_FLOAT, &half, 0, 0.5f, "a float"},
        {FV_NONE, &word, 0, 0, "type 7 reads nothing"},
        {FV_NONE2, &word, 0, 0, "nor does 8"},
        {FV_FLAGS, &word, 6, 1, "mask 6: bits 1 and 2 both set"},
        {FV_FLAGS, &four, 6, 0, "mask 6 with only bit 2"},
        {FV_FLAGS, &word, 7, 0, "mask 7 wants bit 0 too"},
        {12, &word, 0, 0, "an unknown type reads nothing"},
    };
    for (const Case &c : cases) {
        // The node stands alone, in no list and with no object: reading a source needs just the
        // type, the address and, for flags, the mask.
        T_FOLLOW_VAL node = {};
        node.valuetype = c.type;
        node.source = c.source;
        node.sourcemax = c.sourcemax;
        EXPECT_FLOAT_EQ(ReadFollowSource(&node), c.read) << c.why;
    }

    // POS along the object's x: translation = base + row x map(clamp(v x scale)).
    Bind();
    float v = 0.0f;
    // The last argument is the scale, applied before the clamp, so the bounds 10 and 20 are
    // compared with v * 2. The returned node is the one Slider binds, as nothing has claimed it
    // yet.
    T_FOLLOW_VAL *pos = AddFollowVal(&list, "POS", FV_FLOAT, &v, 10.0f, 20.0f, 2.0f);
    t_object *object = Object("Slider");
    // Set before the section is read, because that is when the starting position is taken. This is
    // why the object is built by hand here and not through Follow.
    object->local.m[12] = 100.0f;
    const std::string text = "[FOLLOW_VAL]\nFV_DATA=POS\nFV_TYPE=POS\nFV_AXIS=x\nFV_MIN_POS=1\nFV_MAX_POS=3\n";
    ASSERT_TRUE(SetObjectUserProps(scene, object, text.data(), uint32_t(text.size())));
    ReadFollowVals(object, &context);
    struct Step {
        float sourcemin, sourcemax, v, x;
        const char *why;
    };
    // Traced for the first row: 7.5 * 2 = 15, which is (15 - 10) / (20 - 10) = 0.5 of the way, so
    // 1 + 0.5 * (3 - 1) = 2 is added to the base 100. With equal bounds the scaled value is added
    // as it is: 50 * 2 gives 200, and -1 * 2 gives 98.
    const Step steps[] = {
        {10, 20, 7.5f, 102, "15 is the middle of 10..20: the middle of 1..3"},
        {10, 20, 1, 101, "2 is clamped to 10"},
        {10, 20, 50, 103, "100 is clamped to 20"},
        {5, 5, 50, 200, "equal bounds: 100 neither clamped nor mapped"},
        {5, 5, -1, 98, "nor -2"},
    };
    for (const Step &s : steps) {
        // The bounds are rewritten in the bound node itself, so one object serves all the steps.
        // Each result counts from 100 and not from the step before.
        pos->sourcemin = s.sourcemin;
        pos->sourcemax = s.sourcemax;
        v = s.v;
        UpdateFollowVal(&pos->node);
        EXPECT_FLOAT_EQ(object->local.m[12], s.x) << s.why;
        EXPECT_FLOAT_EQ(object->local.m[13], 0.0f) << s.why;
    }
}

TEST_F(FollowValTest, DigitsShowTheNumberFromTheUnitsUp)
{
    Bind();
    uint32_t value = 0;
    // Equal bounds switch off both clamp and mapping, so the digits get the number itself.
    AddFollowVal(&list, "LAP", FV_ULONG, &value, 0.0f, 0.0f);
    // These faces have to exist before the section is read. Together with Dig0, Dig1 and Dig2,
    // which the object's own tables create, they make the eleven counted below; Dig10 is the sign
    // for a number that does not fit.
    for (const char *name : {"Dig3", "Dig4", "Dig5", "Dig6", "Dig7", "Dig8", "Dig9", "Dig10"}) {
        Material(name);
    }
    exectest::CatchLog();
    // The number in a material's name gives its place, whatever the table order: Dig0 on table 1
    // shows units, Dig1 on table 0 tens, Dig2 on table 2 hundreds. Dig9 would be a tenth place,
    // and the last allowed is 7.
    t_object *object = Follow("Counter", "FV_DATA=LAP\nFV_TYPE=DIGIT\n", {"Dig1", "Dig0", "Dig2", "Dig9", "Frame"});
    EXPECT_TRUE(Logged("FV_TYPE: digit position 9 of material Dig9 is past the last (7) on object Counter"));
    const auto *digits = static_cast<const T_FOLLOW_DIGITS *>(Node(0)->extra);
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(digits->positioncount, 3u) << "Frame has no number and 9 has no place";
    EXPECT_EQ(digits->materialcount, 11u);

    struct Case {
        uint32_t value;
        const char *units, *tens, *hundreds;
        const char *why;
    };
    // Leading places show a zero and not a blank, as 42 does in the hundreds. 999 comes after 1234
    // on purpose: it shows that the faces recover from the overflow sign.
    const Case cases[] = {
        {42, "Dig2", "Dig4", "Dig0", "42 shows 2, 4, 0"},
        {1234, "Dig10", "Dig10", "Dig10", "four digits in three places: the overflow sign everywhere"},
        {999, "Dig9", "Dig9", "Dig9", "the largest that fits"},
    };
    for (const Case &c : cases) {
        value = c.value;
        Tick();
        // A digit is shown by pointing the table at another material, so the name of the current
        // material tells which face is up.
        EXPECT_STREQ(Table(object, 1)->material->resource.node.name, c.units) << c.why;
        EXPECT_STREQ(Table(object, 0)->material->resource.node.name, c.tens) << c.why;
        EXPECT_STREQ(Table(object, 2)->material->resource.node.name, c.hundreds) << c.why;
        EXPECT_STREQ(Table(object, 4)->material->resource.node.name, "Frame") << c.why;
    }
    // Freeing the value gives each position back its own digit.
    EmptyList(&list, 0);
    // Without this step the tables would keep the faces of the last number shown, here Dig9 in all
    // three places. TearDown empties the list once more and finds it empty.
    EXPECT_STREQ(Table(object, 0)->material->resource.node.name, "Dig1");
    EXPECT_STREQ(Table(object, 1)->material->resource.node.name, "Dig0");
    EXPECT_STREQ(Table(object, 2)->material->resource.node.name, "Dig2");
}

TEST_F(FollowValTest, HideColourScaleAndAlignApplyToTheirObjects)
{
    Bind();
    float fuel = 0.0f;
    float heat = 0.0f;
    float flat = 3.0f;
    float one = 1.0f;
    AddFollowVal(&list, "FUEL", FV_FLOAT, &fuel, 0.0f, 10.0f);
    // Both bounds are 3, so the width of the source range is zero and a share of it cannot be
    // worked out.
    AddFollowVal(&list, "FLAT", FV_FLOAT, &flat, 3.0f, 3.0f);
    AddFollowVal(&list, "HEAT", FV_FLOAT, &heat, 0.0f, 1.0f);
    AddFollowVal(&list, "ONE", FV_FLOAT, &one, 0.0f, 1.0f);
    // FV_MIN and FV_MAX are percentages of the source range here: 50 to 100 of 0..10 makes a
    // visible band from 5 to 10.
    t_object *lamp = Follow("Lamp", "FV_DATA=FUEL\nFV_TYPE=HIDE\nFV_MIN=50\nFV_MAX=100\n");
    // A band of 0 to 100 would show the object for any value in a normal range, so the hidden flag
    // checked below can only come from the equal bounds.
    t_object *still = Follow("Still", "FV_DATA=FLAT\nFV_TYPE=HIDE\nFV_MIN=0\nFV_MAX=100\n");
    // The section names the second of the two materials, so a colour written to the first table by
    // mistake would show up in the Body check.
    t_object *gauge = Follow("Gauge", "FV_DATA=HEAT\nFV_MATERIAL=Glow\nFV_TYPE=COLOR\nFV_MIN_HUE=0\nFV_MAX_HUE=240\n",
                             {"Body", "Glow"});
    const float body = Table(gauge, 0)->material->device[2];
    // ONE stays at the top of its range, so the factor is 4 at every tick.
    t_object *bar = Follow("Bar", "FV_DATA=ONE\nFV_TYPE=SCALE\nFV_AXIS=Y\nFV_MIN=0\nFV_MAX=4\n");
    FMATRIX turned = Placement(kPi / 2, 1, 2, 3);
    t_object *arm = Object("Arm");
    // Level hangs under a turned parent. With an upright one, ALIGN would have nothing to undo and
    // the test would pass without it.
    arm->local = turned;
    t_object *level = Follow("Level", "FV_DATA=ONE\nFV_TYPE=ALIGN\n", {}, arm);
    // ALIGN takes the translation that is there at the tick, so setting it after the section was
    // read is fine, unlike the base position of a POS object.
    level->local.m[12] = 7.0f;

    struct Step {
        float fuel;
        bool hidden;
        const char *why;
    };
    const Step steps[] = {
        {4.9f, true, "below the upper half"},
        {5.0f, false, "the band is inclusive"},
        {10.0f, false, "the top"},
        {0.0f, true, "and back down"},
    };
    for (const Step &s : steps) {
        fuel = s.fuel;
        Tick();
        EXPECT_EQ((lamp->flags & OBJF_HIDDEN) != 0, s.hidden) << s.why;
    }
    EXPECT_NE(still->flags & OBJF_HIDDEN, 0u) << "equal source bounds: no band test, no division";

    const T_MATERIAL *glow = Table(gauge, 1)->material;
    EXPECT_NEAR(glow->device[0], 1.0f, 1e-3f) << "hue 0 is red";
    EXPECT_NEAR(glow->device[1], 0.0f, 1e-3f);
    heat = 1.0f;   // hue 240
    Tick();
    EXPECT_NEAR(glow->device[0], 0.0f, 1e-3f);
    EXPECT_NEAR(glow->device[2], 1.0f, 1e-3f) << "hue 240 is blue";
    EXPECT_EQ(Table(gauge, 0)->material->device[2], body) << "the other material is untouched";

    // Five ticks have run by now. The scale starts from the base row each time; multiplying the
    // current row would have given 4 to the fifth power, 1024.
    EXPECT_FLOAT_EQ(bar->local.m[5], 4.0f) << "the y row, four times its base";
    EXPECT_FLOAT_EQ(bar->local.m[0], 1.0f) << "the x row stays";

    FMATRIX world;
    CalcAbsoluteMatrix(level, &world);
    // Only the 3 by 3 turning part is compared, because the parent's placement and the object's
    // own offset still move it in the world.
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(world.m[4 * r + c], r == c ? 1.0f : 0.0f, 1e-6f) << "ALIGN keeps the world upright";
        }
    }
    EXPECT_FLOAT_EQ(level->local.m[12], 7.0f) << "and its own translation";
}

TEST_F(FollowValTest, BadSectionsGiveTheDesignedMessagesAndBindNothing)
{
    Bind();
    float speed = 1.0f;
    AddFollowVal(&list, "SPEED", FV_FLOAT, &speed, 0.0f, 2.0f);
    exectest::CatchLog();
    t_object *good = Follow("Good", "FV_DATA=SPEED\nFV_TYPE=POS\nFV_AXIS=Z\nFV_MIN=0\nFV_MAX=1\n");
    // The known keywords after BOOST must not land on the node bound last. Good's node would
    // otherwise show ROT, axis X and 99, which the checks below rule out.
    Follow("Bad", "FV_DATA=BOOST\nFV_TYPE=ROT\nFV_AXIS=X\nFV_MAX=99\nFV_SPEED=7\n");
    EXPECT_TRUE(Logged("Could not find element BOOST attached to object Bad"));
    T_FOLLOW_VAL *node = Node(0);
    EXPECT_EQ(node->object, good);
    EXPECT_EQ(node->followtype, FV_FOLLOW_POS) << "keywords after an unknown name change no other value";
    EXPECT_EQ(node->axis, 2);
    EXPECT_FLOAT_EQ(node->targetmax, 1.0f);
    EXPECT_FLOAT_EQ(node->scale, 1.0f);

    // SPEED is taken by Good, so Odd gets a copy that starts with Good's values, axis Z among
    // them. Each bad entry is reported and passed over while ROT between them still counts.
    t_object *odd = Follow("Odd", "FV_DATA=SPEED\nFV_MATERIAL=Chrome\nFV_TYPE=ROT\nFV_AXIS=W\nFV_TYPE=SPIN\n");
    EXPECT_TRUE(Logged("Could not find material Chrome attached to object Odd"));
    EXPECT_TRUE(Logged("FV_AXIS: W is not an axis (X, Y or Z) on object Odd"));
    T_FOLLOW_VAL *copy = Node(1);
    // Stops the test if the copy is missing, since the next lines read its fields.
    ASSERT_EQ(copy->object, odd);
    EXPECT_EQ(copy->extra, nullptr);
    EXPECT_EQ(copy->axis, 2) << "a bad axis keeps the one copied";
    EXPECT_EQ(copy->followtype, FV_FOLLOW_ROT) << "an unknown type leaves the node as it was";

    // A camera turns with a value but has no digit faces to show one on.
    auto *camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Chase", nullptr, 0));
    ASSERT_NE(camera, nullptr);
    // Gives the camera a known starting matrix before the section is read, so the turn below is
    // measured from the plain axes.
    FMatMakeIdentity(&camera->local);
    // The refused DIGIT does not end the section: the ROT and the axis after it are still applied.
    const std::string text = "[FOLLOW_VAL]\nFV_DATA=SPEED\nFV_TYPE=DIGIT\nFV_MATERIAL=Dig0\nFV_TYPE=ROT\nFV_AXIS=Z\n";
    ASSERT_TRUE(SetObjectUserProps(scene, reinterpret_cast<t_object *>(camera), text.data(), uint32_t(text.size())));
    ReadFollowVals(reinterpret_cast<t_object *>(camera), &context);
    EXPECT_TRUE(Logged("FV_TYPE: DIGIT needs an object; Chase is not one"));
    EXPECT_TRUE(Logged("Could not find material Dig0 attached to object Chase"));
    T_FOLLOW_VAL *turning = Node(2);
    ASSERT_EQ(turning->object, reinterpret_cast<t_object *>(camera));
    EXPECT_EQ(turning->followtype, FV_FOLLOW_ROT);
    // The copy inherits the 0..1 range that Good's plain FV_MAX set. No degrees are converted for
    // it, so ROT takes the 1 as one radian and the x row gets a y part of sin(1), about 0.841.
    speed = 2.0f;   // 0..2 onto 0..1 radian: the top
    UpdateFollowVal(&turning->node);
    EXPECT_NEAR(std::fabs(FMatRow(camera->local, 0).y), std::sin(1.0f), 1e-5f) << "the camera's own matrix turns";

    // Missing numbers and texts cut anywhere run without harm and bind nothing new.
    const std::string whole = "FV_DATA=SPEED\nFV_TYPE=DIGIT\nFV_AXIS=Y\nFV_MIN_ANGLE=\nFV_MAX\nFV_MATERIAL=\"Gl";
    // The count runs up to and including the full length, so the cuts go from an empty section to
    // the whole text, whose last name has an opening quote and no closing one.
    for (size_t n = 0; n <= whole.size(); n++) {
        Follow("Cut", whole.substr(0, n), {"Glow0"});
    }
    UnbindFollowVals(&context);
    // Checks ownership and not the number of nodes: whatever the cut sections added, a node that
    // stays after the unbinding must have an object.
    for (t_Node *n = list.head; n->succ != nullptr; n = n->succ) {
        EXPECT_NE(reinterpret_cast<T_FOLLOW_VAL *>(n)->object, nullptr);
    }
    Tick();   // every node left is bound and safe to apply
}

// The generated test car: its dashboard view's needles and the needles of the dashboard on
// its model bind to the car's published "SPEED" and "RPM" and turn as the car speeds up.
class GeneratedDashboardTest : public VisionTest {
protected:
    t_scene *scene = nullptr;
    T_FOLLOW_VAL_CONTEXT context = {};
    t_List list = {};
    float velocity = 0.0f;          // m/s along the car's y (forwards is -y)
    int32_t rpm = 0;

    void TearDown() override
    {
        // The scene pointer also stands for the list: Load sets the list up only when the scene
        // opened. The nodes go first, while the scene whose objects they refer to still exists.
        if (scene != nullptr) {
            EmptyList(&list, 0);
            RemoveResource(&scene->resource.resource);
        }
        VisionTest::TearDown();
    }
    // The scene copied from the installation the build made; null (skipped) without one.
    t_scene *Load(const char *file)
    {
        const char *installed = std::getenv("ZVX_TEST_ROOT");
        // The path is built only when the variable is set, because a path cannot be made from a
        // null pointer.
        const fs::path from = installed != nullptr
                                  ? fs::path(installed) / "ZVX" / "Resources" / "Scenes" / "Vehicules" / "Cars" / "TestCar" / file
                                  : fs::path();
        if (installed == nullptr || !fs::exists(from)) {
            return nullptr;
        }
        // The test opens a copy in its own directory, so the installed scene is left alone.
        fs::copy_file(from, root / file);
        scene = reinterpret_cast<t_scene *>(OpenResource(&_VisionBase.scenes,
                                                         read3dstest::SystemPath(root / file).c_str(), RF_FULLPATH, 3));
        EXPECT_NE(scene, nullptr) << file;
        if (scene != nullptr) {
            BindFollowVals(&context, scene, &list, "Dashboard");
            // The scale turns metres per second into kilometres per hour and flips the sign: 20
            // m/s forwards is -20 here, and -20 * -3.6 = 72.
            AddFollowVal(&list, "SPEED", FV_FLOAT, &velocity, 0.0f, 999.0f, -3.6f);
            AddFollowVal(&list, "RPM", FV_LONG, &rpm, 0.0f, 7500.0f);
            // GEAR has no source to read. That works because ExpectNeedles drops the unused node
            // before the first tick; an object bound to it would need a real address.
            AddFollowVal(&list, "GEAR", FV_WORD, nullptr, 0.0f, 9.0f);
        }
        return scene;
    }
    t_object *Find(const char *name)
    {
        return reinterpret_cast<t_object *>(FindHResource(scene->root.resource.children.head, name));
    }
    // The turn of the needle's up row from straight up, in degrees about the panel's normal.
    static float Angle(t_object *needle)
    {
        // Row 2 is the needle's up direction. The angle is 0 when it points along z and lies
        // between -180 and 180, so larger turns come back folded into that range.
        const fvector up = FMatRow(needle->local, 2);
        return std::atan2(up.x, up.z) * 180.0f / kPi;
    }
    void ExpectNeedles(t_object *speed, t_object *rev, const char *why)
    {
        ASSERT_NE(speed, nullptr) << why;
        ASSERT_NE(rev, nullptr) << why;
        // Call this after the sections have been read. It drops the values no needle took, and two
        // nodes must be left, one for each needle.
        UnbindFollowVals(&context);
        ASSERT_EQ(CountListEntries(&list), 2u) << why << ": both needles bound, GEAR unused";
        // Taken before the first tick, so it holds the position the scene was saved with.
        const fvector pivot = FMatRow(speed->local, 3);
        struct Step {
            float kmh;
            int32_t rpm;
            const char *why;
        };
        const Step steps[] = {{0, 0, "at rest"}, {50, 2500, "speeding up"}, {100, 3750, "faster"}, {120, 7500, "flat out"}};
        float last = 0.0f;
        for (const Step &s : steps) {
            // The minus sign and the division cancel the -3.6 of the published value: 100 km/h
            // becomes about -27.78, which is read back as 100.
            velocity = -s.kmh / 3.6f;
            rpm = s.rpm;
            ApplyFuncToList(&list, UpdateFollowVal);
            EXPECT_NEAR(std::fabs(Angle(speed)), s.kmh, 0.05f) << why << ", " << s.why << ": a degree a km/h";
            const float turn = 270.0f * float(s.rpm) / 7500.0f;   // three quarters at the top
            // The expected turn is folded the same way as the measured one. At 7500 it is 270
            // degrees, which folds to -90; at 3750 it is 135 and stays as it is.
            EXPECT_NEAR(std::fabs(Angle(rev)), std::fabs(std::remainder(turn, 360.0f)), 0.05f) << why << ", " << s.why;
            // Only the speed needle is checked for rising: it ends at 120 degrees, short of the
            // fold at 180. The rev needle's measured angle drops from 135 to 90 at the last step
            // although it turned further.
            EXPECT_GE(std::fabs(Angle(speed)), last) << why << ", " << s.why << ": the needle moves on";
            last = std::fabs(Angle(speed));
            EXPECT_NEAR(std::fabs(Dot(FMatRow(speed->local, 1), {0, 1, 0})), 1.0f, 1e-5f) << why << ": turned in its panel";
            const fvector at = FMatRow(speed->local, 3);
            // The position has to match bit for bit, with no tolerance, so even a tiny drift of
            // the pivot from tick to tick fails.
            EXPECT_EQ(std::memcmp(&at, &pivot, sizeof(at)), 0) << why << ": about its pivot";
        }
    }
};

TEST_F(GeneratedDashboardTest, TheDashboardViewsNeedlesFollowSpeedAndRevs)
{
    if (Load("Dashboard.vsf") == nullptr) {
        GTEST_SKIP() << "the content generator makes the dashboard";
    }
    exectest::CatchLog();
    // Each object directly under the root is read in turn. The log is caught before the loop so
    // that a name missing from any of them is noticed.
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        ReadFollowVals(reinterpret_cast<t_object *>(n), &context);
    }
    EXPECT_FALSE(Logged("Could not find")) << "every name the scene binds is published";
    ExpectNeedles(Find("DB_Needle01"), Find("DB_Needle02"), "the dashboard view");
}

TEST_F(GeneratedDashboardTest, TheCarModelsDashboardNeedlesFollowSpeedAndRevs)
{
    if (Load("TestCar.vsf") == nullptr) {
        GTEST_SKIP() << "the content generator makes the car";
    }
    auto *model = reinterpret_cast<t_object *>(scene->root.resource.children.head);
    // The head of an empty list is its end marker, whose succ is null, so this makes sure there is
    // a real model before its children are searched.
    ASSERT_NE(model->resource.resource.node.succ, nullptr);
    auto *dash = reinterpret_cast<t_object *>(FindNodePartial(model->resource.children.head, "DB_Dashboard"));
    ASSERT_NE(dash, nullptr);
    exectest::CatchLog();
    // This one call has to bind both needles, so it relies on ReadFollowVals reaching the objects
    // below the dashboard. The dashboard view's test reads each top object instead.
    ReadFollowVals(dash, &context);
    EXPECT_FALSE(Logged("Could not find"));
    ExpectNeedles(Find("DB_SpeedNeedle"), Find("DB_RpmNeedle"), "the model's dashboard");
}

}  // namespace
