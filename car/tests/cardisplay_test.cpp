// The car display over a model built in memory as the car scene "Racer": the part tables
// and their naming rules, the loader's caps and refusals, the scene-name rule, two cars of
// one model and the clone's own body and damage materials, the per-frame update; and the
// front end's race time and rank texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "car_fixture.h"
#include "content/testcar/testcar.h"
#include "object/pointset.h"
#include "vision/surface.h"

namespace {

using namespace cartest;

// The cube's mesh is centred on its own node and "at" goes into the node's local matrix, so At()
// reads the position back after the loader has changed it. In the model frame left is +x, the
// front is -y and up is +z, as the wheel names and positions in StandardModel show.
struct T_PART {
    const char *name;
    fvector at;                      // m, model frame
    float half;                      // m, half extent of its cube
};

// Builds the car scene by hand, then lets the car loader find it by name. A test first hangs its
// parts on the model and only then constructs cars, because the constructor reads the scene. While
// "racer" is set the fixture holds a use of the scene; once HandOver has cleared it the cars hold
// the scene, and "model" stays a plain pointer into it.
class CarDisplayTest : public CarTest {
protected:
    t_scene *racer = nullptr;
    t_object *model = nullptr;
    // Owned by the fixture. A test that deletes a car itself must take it out of here, or TearDown
    // deletes it again.
    std::vector<cCar *> cars;
    // The node is linked into byid and not copied, so both are members that last until the cars
    // have been deleted in TearDown.
    T_KEY_NODE firstcar{};
    t_List byid{};

    void SetUp() override
    {
        CarTest::SetUp();
        racer = NewScene("Racer");
        ASSERT_NE(racer, nullptr);
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        // Eight vertices, one for each corner that SetCube writes.
        init.vertexcount = 8;
        model = CreateChildObject(&racer->root, "Racer", &init);
        ASSERT_NE(model, nullptr);
        SetCube(model, 1.0f, 2.0f, 0.7f);
        InitList(&byid, "Cars", nullptr, 0);
        _GameDisplayBase.carsbyid = &byid;
    }
    void TearDown() override
    {
        // Newest first, so a clone goes before the first car whose model it was copied from, and
        // while the id list is still in place.
        for (auto it = cars.rbegin(); it != cars.rend(); ++it) {
            delete *it;
        }
        // The global points at a member of this fixture and would dangle in the next test.
        _GameDisplayBase.carsbyid = nullptr;
        _GameCarBase.flags = 0;
        // Still set when no car took the scene over, as in the tests that call FindCarPartNodes
        // directly. After HandOver the cars' own uses release it, and removing it here would be
        // one release too many.
        if (racer != nullptr) {
            RemoveResource(&racer->resource.resource);
        }
        CarTest::TearDown();
    }
    static void SetCube(t_object *o, float hx, float hy, float hz)
    {
        // An object with fewer than eight vertices gets as many corners as it has room for.
        for (uint32_t i = 0; i < 8 && i < o->vertexcount; i++) {
            o->vertices[i].pos = {visiontest::kCube[i].x * hx, visiontest::kCube[i].y * hy, visiontest::kCube[i].z * hz};
        }
        // The box is derived from the vertices, so it has to be worked out again after they move.
        CalcObjectBoundingBox(o);
    }
    t_object *Part(const T_PART &p)
    {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        init.vertexcount = 8;
        // Elements 12 to 14 are the translation of the local matrix, which is relative to the
        // model.
        init.matrix.m[12] = p.at.x;
        init.matrix.m[13] = p.at.y;
        init.matrix.m[14] = p.at.z;
        t_object *o = CreateChildObject(model, p.name, &init);
        EXPECT_NE(o, nullptr) << p.name;
        // The table belongs to the scene that holds the object; once racer has been handed over,
        // the base fixture's scene stands in.
        AddTable(racer != nullptr ? racer : scene, o, 0x640000);
        SetCube(o, p.half, p.half, p.half);
        return o;
    }
    void Parts(const std::vector<T_PART> &parts)
    {
        for (const T_PART &p : parts) {
            Part(p);
        }
    }
    // The usual model: wheels in a scrambled order, a bounding volume.
    void StandardModel()
    {
        // The numbers are uneven on purpose, so that the loader's corrections show. The front
        // wheels stand at x 0.78 and -0.9, which is no mirror image, and the rear ones at z 0.1
        // while the front ones are at 0.0. The equal half extent of 0.32 gives front and rear the
        // same radius, the condition for the rear wheels to take the front left's height.
        Parts({{"BRWheel", {-0.7f, 1.3f, 0.1f}, 0.32f},
               {"FRWheel", {-0.9f, -1.3f, 0.0f}, 0.32f},
               {"BLWheel", {0.8f, 1.3f, 0.1f}, 0.32f},
               {"FLWheel", {0.78f, -1.3f, 0.0f}, 0.32f},
               {"BoundingVolume", {0.0f, 0.0f, 0.35f}, 0.9f}});
    }
    // The cars hold the scene from now on, as though the first of them had loaded it.
    void HandOver()
    {
        // The null check makes this a one-time step: the second NewCar of a test finds racer
        // cleared and does not lower the count again.
        if (racer != nullptr) {
            // The count is lowered directly and not through RemoveResource, so the scene stays in
            // the list for the car about to be built to find. With two cars built afterwards the
            // count is expected to be 2, one for each.
            racer->resource.resource.usecount--;
            racer = nullptr;
        }
    }
    cCar *NewCar(const char *file, bool handover = true)
    {
        // A test whose car opens another scene passes false, which leaves Racer with the fixture
        // for TearDown to remove.
        if (handover) {
            HandOver();
        }
        // The first name is the usual scene; the second is taken when GAME_ALTERNATIVE_CAR is set.
        // The script must be written before the constructor runs, since that is where it is read.
        WriteScript("", file, "DISPLAY=Racer,RacerB\r\n");
        auto *car = new cCar(file, nullptr);
        cars.push_back(car);
        return car;
    }
    // Two racers, the first listed by id 1 as the race's first car.
    std::pair<cCar *, cCar *> TwoRacers()
    {
        // The order matters: the first car is built and listed under id 1 before the second is
        // constructed, so the second one's loader finds a car to clone from. Listed later, it
        // would have no first car to look up.
        cCar *one = NewCar("RacerA");
        firstcar.key = 1;
        firstcar.value = reinterpret_cast<uintptr_t>(one);
        AddTail(&byid, &firstcar.node);
        return {one, NewCar("RacerB")};
    }
    static fvector At(const t_object *o) { return {o->local.m[12], o->local.m[13], o->local.m[14]}; }
};

TEST_F(CarDisplayTest, WheelsInAnyOrderLeftFirstRightMirrored)
{
    StandardModel();
    cCar car("Bare", nullptr);
    t_object *table[4];
    // Called directly, without a DISPLAY script, so the lookup is tested apart from the rest of
    // the loader. Given a car, it also writes the wheel counts into its mechanics.
    EXPECT_EQ(FindCarPartNodes("Wheel", &car, model, table), 4u);
    EXPECT_EQ(car.mechanics.wheelcount, 4u);
    EXPECT_EQ(car.mechanics.frontwheels, 2u);
    const char *order[] = {"FLWheel", "FRWheel", "BLWheel", "BRWheel"};
    for (uint32_t i = 0; i < 4; i++) {
        ASSERT_NE(table[i], nullptr);
        EXPECT_STREQ(table[i]->resource.resource.node.name, order[i]) << "wheel " << i;
    }
    // The node was created at x -0.9; its place now comes from the left wheel, 0.78 with its sign
    // turned.
    EXPECT_FLOAT_EQ(At(table[1]).x, -0.78f) << "the right front is the mirror of the left";
    EXPECT_FLOAT_EQ(At(table[3]).x, -0.8f) << "the right rear is the mirror of the left rear";
    // Both rear wheels were created at z 0.1 and are brought down to the front left's 0.0.
    EXPECT_FLOAT_EQ(At(table[2]).z, 0.0f) << "rear wheels of the front left's radius take its height";
    EXPECT_FLOAT_EQ(At(table[3]).z, 0.0f);
}

TEST_F(CarDisplayTest, PartTablesCapAndBackOnlyParts)
{
    // FXArmH has the front letter but no side, and XLDamperL a side but neither front nor back.
    // They come after the proper pairs, so the cases show that they push nothing out. BRDamperL is
    // listed before BLDamperL to show that left goes first whatever the order of the nodes.
    Parts({{"FLArmH", {0.5f, -1.0f, 0.0f}, 0.1f},
           {"FRArmH", {-0.5f, -1.0f, 0.0f}, 0.1f},
           {"FXArmH", {0.0f, -1.0f, 0.0f}, 0.1f},
           {"BRDamperL", {-0.5f, 1.0f, 0.0f}, 0.1f},
           {"BLDamperL", {0.6f, 1.0f, 0.2f}, 0.1f},
           {"XLDamperL", {0.6f, 1.0f, 0.2f}, 0.1f}});
    struct Case { const char *name; uint32_t filled; const char *first, *second; const char *why; };
    const Case cases[] = {
        {"ArmH", 2, "FLArmH", "FRArmH", "a third front node is dropped, the first two kept"},
        {"DamperL", 2, "BLDamperL", "BRDamperL", "a part only at the back fills entries 0 and 1, left first"},
        {"Axis", 0, nullptr, nullptr, "a missing part leaves the table empty"},
    };
    for (const Case &c : cases) {
        // Left uninitialised: the null checks below hold only if the function clears the entries
        // it does not fill.
        t_object *table[4];
        // No car is passed, so nothing but the table and the returned count comes out.
        EXPECT_EQ(FindCarPartNodes(c.name, nullptr, model, table), c.filled) << c.why;
        if (c.first != nullptr) {
            EXPECT_STREQ(table[0]->resource.resource.node.name, c.first) << c.why;
            EXPECT_STREQ(table[1]->resource.resource.node.name, c.second) << c.why;
        } else {
            EXPECT_EQ(table[0], nullptr) << c.why;
        }
        EXPECT_EQ(table[2], nullptr) << c.why;
    }
}

TEST_F(CarDisplayTest, SceneNamesStayBelowTheSceneFolder)
{
    struct Case { const char *name; bool safe; const char *why; };
    const Case cases[] = {
        {"Vehicules\\Cars\\TestCar\\TestCar", true, "a relative path of plain components"},
        {"Racer-2_b", true, "dashes and underscores"},
        {"..\\..\\etc\\passwd", false, "no parent component"},
        {"\\Racer", false, "no leading separator"},
        {"C:\\Racer", false, "no drive"},
        {"Cars/Racer", false, "no other separator"},
        {"Cars\\\\Racer", false, "no empty component"},
        {"Cars\\", false, "no trailing separator"},
        {"", false, "not empty"},
        {"Racer.vsf", false, "no dot"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsSafeScenePath(c.name), c.safe) << c.why;
    }
    exectest::CatchLog();
    // One bad name spoils the whole line: the second name, Racer, is well formed and its scene
    // exists, yet neither is taken.
    WriteScript("", "Evil", "DISPLAY=..\\Racer,Racer\r\n");
    cCar car("Evil", nullptr);
    EXPECT_FALSE(car.cardisplay.script.read) << "the line is not read";
    EXPECT_EQ(car.cardisplay.carscene, nullptr);
    EXPECT_TRUE(Logged("is not a scene name below the scene folder"));
}

TEST_F(CarDisplayTest, AMissingCarSceneIsReported)
{
    exectest::CatchLog();
    // Neither name has a scene, so the loader has nothing to open. It logs the scene and then the
    // model, and the constructor still finishes, with display left null for the caller to check.
    WriteScript("", "Ghost", "DISPLAY=Phantom,Phantom2\r\n");
    cCar car("Ghost", nullptr);
    EXPECT_EQ(car.display, nullptr);
    EXPECT_TRUE(Logged("Car scene Phantom not found"));
    EXPECT_TRUE(Logged("Could not open car model"));
}

TEST_F(CarDisplayTest, TwoCarsOfOneModel)
{
    StandardModel();
    for (uint32_t i = 0; i < 14; i++) {
        // The temporary string lives until the end of the full expression, so its text is valid
        // during the Part call. The names end in 0 to 13 and the heights run from 0.0 to 1.3,
        // which tells the nozzles apart.
        Part({("PipeParticules" + std::to_string(i)).c_str(), {0.0f, 2.0f, 0.1f * float(i)}, 0.05f});
    }
    // Besides the good parts there are two that the loader must pass over: a Wing name it does not
    // know, and an axis without the arms that go with it.
    Parts({{"WingLeft", {0.5f, 0.0f, 0.5f}, 0.25f}, {"WingMystery", {0.0f, 0.0f, 0.0f}, 0.5f},
           {"Head", {0.3f, 0.2f, 0.8f}, 0.1f}, {"Axis", {0.0f, 0.0f, 0.0f}, 0.1f},
           {"FLAxis", {0.6f, -1.3f, 0.0f}, 0.05f}});
    const auto [one, two] = TwoRacers();

    ASSERT_NE(one->display, nullptr);
    EXPECT_EQ(one->display, model) << "the first car races the scene's own object";
    EXPECT_STREQ(model->resource.resource.node.name, "Racer_01");
    ASSERT_NE(two->display, nullptr);
    EXPECT_NE(two->display, model) << "the second one a clone";
    EXPECT_STREQ(two->display->resource.resource.node.name, "Racer_02");
    // The cars share one scene: the second car adds a use and does not load a copy, although its
    // model is a clone.
    EXPECT_EQ(reinterpret_cast<t_scene *>(one->ownscene)->resource.resource.usecount, 2u);

    const cCarDisplay &d = one->cardisplay;
    EXPECT_EQ(d.nozzlecount, 12u) << "14 nozzles give 12";
    EXPECT_EQ(one->mechanics.nozzlecount, 12u) << "and the force step takes all 12";
    EXPECT_EQ(two->cardisplay.nozzlecount, 12u) << "the clone copies the first car's nozzles";
    // Index 11 is the last of the twelve that were kept, so a copy that stopped short would show
    // here.
    EXPECT_FLOAT_EQ(two->cardisplay.nozzlepositions[11].z, d.nozzlepositions[11].z);
    EXPECT_FLOAT_EQ(one->mechanics.surfaces[2].matrix.m[12], 0.5f) << "WingLeft sets surface 2";
    EXPECT_FLOAT_EQ(one->mechanics.surfaces[2].reference.m[14], 0.5f);
    // Surface 2 is left out because WingLeft set it. The others must have kept a height of zero.
    for (uint32_t i : {0u, 1u, 3u, 4u, 5u}) {
        EXPECT_FLOAT_EQ(one->mechanics.surfaces[i].matrix.m[14], 0.0f) << "an unknown Wing name changes no surface " << i;
    }
    EXPECT_FLOAT_EQ(two->mechanics.surfaces[2].matrix.m[12], 0.5f) << "and the clone copies the wings";
    EXPECT_EQ(one->mechanics.wheelcount, 4u);
    EXPECT_EQ(one->mechanics.frontwheels, 2u);
    EXPECT_EQ(d.parts[CARPART_AXIS][0], nullptr) << "an axis without its arms is ignored";
    EXPECT_NE(d.head, nullptr);
    EXPECT_FLOAT_EQ(d.headrest.z, 0.8f);
    ASSERT_NE(one->geometry, nullptr);
    EXPECT_EQ(one->geometry->type, GEOM_AGGREGATE) << "the bindings went through the rig";
}

// The clone colours apart: its tables in "body", "body1S", "body2S" and "glass", and the
// damage materials on its frame and global damage objects, use copies of their own; the
// first car keeps the scene's materials, and what is not named stays shared.
TEST_F(CarDisplayTest, TheCloneGetsItsOwnBodyAndDamageMaterials)
{
    StandardModel();
    // Creates the material in the racer scene's own list, which is where the loop below looks for
    // one of the same name before it asks for another.
    const auto material = [&](const char *name) {
        T_MATERIAL init = {};
        SetDefaultMaterialParams(&init);
        return reinterpret_cast<T_MATERIAL *>(CreateResource(&racer->materials, name, &init, 0));
    };
    // Differs from Part in that it takes a parent, so objects can hang below the frame, and in
    // that the table is filled in by hand to give it a material.
    const auto part = [&](t_object *parent, const char *name, T_MATERIAL *m) {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        init.vertexcount = 8;
        t_object *o = CreateChildObject(parent, name, &init);
        T_VT_INIT table = {};
        table.mode = 0x640000;
        table.vertexcount = 8;
        table.material = m;
        EXPECT_NE(NewVertexTable(racer, o, &table), nullptr) << name;
        SetCube(o, 0.1f, 0.1f, 0.1f);
        return o;
    };
    // object, its material, whether the clone gets a copy
    const struct {
        // FL_WHEEL is the telling pair: LooseWheel on the model shares it while FrameWheel below
        // DB_Frame_Car gets a copy, so the object's place decides and not the material's name
        // alone. The tyre material stays shared in both places, so being below the frame is not
        // enough either.
        const char *object, *material, *parent;
        bool own;
    } cases[] = {
        {"Shell", "body", nullptr, true},         {"Stripe1", "body1S", nullptr, true},
        {"Stripe2", "body2S", nullptr, true},     {"Cabin", "glass", nullptr, true},
        {"Tyre", "tyre", nullptr, false},         {"LooseWheel", "FL_WHEEL", nullptr, false},
        {"DB_Frame_Car", "CHASSIS", nullptr, true}, {"FrameWheel", "FL_WHEEL", "DB_Frame_Car", true},
        {"FrameMotor", "Motor_damage", "DB_Frame_Car", true}, {"DB_Global_Damage", "Global_damage", nullptr, true},
        {"FrameTyre", "tyre", "DB_Frame_Car", false},
    };
    for (const auto &c : cases) {
        T_MATERIAL *m = reinterpret_cast<T_MATERIAL *>(FindNode(racer->materials.head, c.material));
        // The parent is looked up among the model's direct children, so DB_Frame_Car has to come
        // before the rows that name it as their parent.
        t_object *parent = c.parent != nullptr ? reinterpret_cast<t_object *>(FindNode(model->resource.children.head, c.parent))
                                               : model;
        ASSERT_NE(parent, nullptr);
        part(parent, c.object, m != nullptr ? m : material(c.material));
    }
    CalcObjectBoundingBox(model);
    const auto [one, two] = TwoRacers();
    ASSERT_NE(one->display, nullptr);
    ASSERT_NE(two->display, nullptr);
    ASSERT_NE(two->display, one->display);
    const auto tablematerial = [](t_object *root, const char *name) -> T_MATERIAL * {
        auto *o = reinterpret_cast<t_object *>(FindHResource(root->resource.children.head, name));
        // In these lists the head of an empty list is the end marker, whose succ is null, so that
        // test has to come before the first table is read. A missing object or table gives null,
        // which the ASSERTs below catch.
        return o != nullptr && o->vtlist != nullptr && o->vtlist->head->succ != nullptr
                   ? reinterpret_cast<t_vt *>(o->vtlist->head)->material
                   : nullptr;
    };
    t_scene *shared = reinterpret_cast<t_scene *>(one->ownscene);
    for (const auto &c : cases) {
        T_MATERIAL *first = tablematerial(one->display, c.object);
        T_MATERIAL *clone = tablematerial(two->display, c.object);
        ASSERT_NE(first, nullptr) << c.object;
        ASSERT_NE(clone, nullptr) << c.object;
        // Compared by address with the scene's list, since a copy carries the same name and a
        // comparison of names would not tell them apart.
        EXPECT_EQ(first, reinterpret_cast<T_MATERIAL *>(FindNode(shared->materials.head, c.material)))
            << c.object << ": the first car keeps the scene's " << c.material;
        EXPECT_STREQ(clone->resource.node.name, c.material) << c.object;
        EXPECT_EQ(clone != first, c.own) << c.object << " in " << c.material;
    }
    // A copy colours one car alone.
    T_MATERIAL *body = tablematerial(two->display, "Shell");
    // Written through the clone's table. Were the material still shared, the first car's Shell
    // would show the same value.
    body->alpha = 17;
    EXPECT_NE(tablematerial(one->display, "Shell")->alpha, 17);
}

TEST_F(CarDisplayTest, AModelWithoutBoundingVolumeIsRefused)
{
    // A wheel is there on purpose: haswheels must stay false although one could be found, so the
    // refusal comes before the wheels are taken.
    Parts({{"FLWheel", {0.78f, -1.3f, 0.0f}, 0.32f}});
    exectest::CatchLog();
    cCar *car = NewCar("NoVolume");
    EXPECT_TRUE(Logged("has no BoundingVolume"));
    EXPECT_FALSE(car->cardisplay.haswheels);
}

TEST_F(CarDisplayTest, AlternativeSceneAndDashboardByFlags)
{
    StandardModel();
    t_scene *other = NewScene("RacerB");
    ASSERT_NE(other, nullptr);
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    t_object *m = CreateChildObject(&other->root, "RacerB", &init);
    ASSERT_NE(m, nullptr);
    t_scene *dash = NewScene("Dashboard_No_Damage");
    ASSERT_NE(dash, nullptr);
    // "Other" is created first and the dashboard object sits a level lower, below "Frame". To
    // become the head of the root's children it must be lifted out of its parent and put before a
    // node already there.
    CreateChildObject(&dash->root, "Other", &init);
    t_object *top = CreateChildObject(&dash->root, "Frame", &init);
    CreateChildObject(top, "DB_Dashboard01", &init);
    std::strcpy(_GameDisplayBase.dashboardfolder, "");
    // The flags are read while the car is being built, so they are set first. GAME_DAMAGE is
    // absent, which selects the no-damage dashboard.
    _GameCarBase.flags = GAME_ALTERNATIVE_CAR;
    // This car opens RacerB, so the fixture keeps its own use of Racer.
    cCar *car = NewCar("Alt", false);
    EXPECT_EQ(car->cardisplay.carscene, other) << "bit 16 takes the second DISPLAY name";
    EXPECT_EQ(car->cardisplay.dashscene, dash) << "damage off: the no-damage dashboard";
    EXPECT_STREQ(dash->root.resource.children.head->name, "DB_Dashboard01") << "moved to the head";
    std::strcpy(_GameDisplayBase.dashboardfolder, "Vehicules\\Cars\\TestCar\\");
    // The car goes before the two scenes it uses, and the vector is emptied so that TearDown does
    // not delete it a second time.
    delete car;
    cars.clear();
    RemoveResource(&dash->resource.resource);
    RemoveResource(&other->resource.resource);
}

TEST_F(CarDisplayTest, SettlingHidesOnOddCountsAndBlurFollowsSpeed)
{
    StandardModel();
    cCar *car = NewCar("Settle");
    ASSERT_NE(car->display, nullptr);
    struct Case { uint16_t settling; bool hidden; };
    // The countdown is written by hand before each update, so a case does not depend on the one
    // before. The model is hidden at 3 and 1 and shown at 2 and 0, which ends the countdown with
    // the car visible.
    const Case cases[] = {{3, true}, {2, false}, {1, true}, {0, false}};
    for (const Case &c : cases) {
        car->mechanics.settling = c.settling;
        car->cardisplay.Update(car);
        EXPECT_EQ((model->flags & OBJF_HIDDEN) != 0, c.hidden) << "countdown " << c.settling;
    }
    struct Blur { float speed; uint8_t alpha; const char *why; };
    // The values fit a quarter of the speed's size, capped at 255: 400 / 4 is 100 for a car going
    // backwards, 1020 / 4 is exactly 255, and 5000 would give 1250.
    const Blur blurs[] = {
        {0.0f, 0, "at rest"}, {-400.0f, 100, "the forward speed's size"}, {1020.0f, 255, "1020 m/s"},
        {5000.0f, 255, "and above"},
    };
    for (const Blur &b : blurs) {
        EXPECT_EQ(GetWheelBlurAlpha(b.speed), b.alpha) << b.why;
    }
}

TEST(FrontEnd, RaceTimesRanksAndKeys)
{
    struct Case { int32_t time; const char *text; const char *why; };
    // Times are in milliseconds: 83456 is 1 minute (60000) and 23456 over, so 23 seconds and 456.
    // From 2147483631 up there is no time to show. INT32_MIN needs a case of its own, because
    // negating it overflows a signed 32-bit value.
    const Case cases[] = {
        {0, "--'--\"---", "no time"},
        {2147483631, "--'--\"---", "the no-time mark"},
        {2147483647, "--'--\"---", "above it"},
        {83456, "01'23\"456", "minutes, seconds, milliseconds"},
        {-83456, "01'23\"456", "a negative time is its absolute value"},
        {INT32_MIN, "--'--\"---", "the lowest time has no absolute value in 32 bits"},
    };
    for (const Case &c : cases) {
        char out[RACE_TIME_TEXT];
        EXPECT_STREQ(Game_FormatRaceTime(c.time, out), c.text) << c.why;
    }
    EXPECT_EQ(Game_GetPlayerRankClass(0), 0u);
    EXPECT_EQ(Game_GetPlayerRankClass(50), 0u);
    EXPECT_EQ(Game_GetPlayerRankClass(100), 2u);

    t_List list;
    InitList(&list, "Cars", nullptr, 0);
    T_KEY_NODE a{}, b{};
    a.key = 3;
    a.value = 30;
    b.key = 1;
    b.value = 10;
    // Key 3 goes in before key 1, so the search for 1 has to pass a node that does not match.
    AddTail(&list, &a.node);
    AddTail(&list, &b.node);
    EXPECT_EQ(FindNodeValueByKey(&list, 1), 10u);
    // A missing key and a null list both give 0, so a caller cannot tell them from a stored value
    // of 0.
    EXPECT_EQ(FindNodeValueByKey(&list, 2), 0u);
    EXPECT_EQ(FindNodeValueByKey(nullptr, 1), 0u);
}

}  // namespace

// ---- the generated test car ----

namespace {

// Runs the loader on the car made by the build and compares the result with the constants and the
// shared rig description it was made from. Cars come from TestCar(), which lists the first one
// under id 1, so a later one in the same test is built as a clone of it.
class GeneratedCarTest : public CarTest {
protected:
    std::vector<cCar *> cars;
    T_KEY_NODE firstcar{};
    t_List byid{};

    void SetUp() override
    {
        CarTest::SetUp();
        if (!UseGeneratedGame()) {
            GTEST_SKIP() << "the build makes the test car first (target content)";
        }
        InitList(&byid, "Cars", nullptr, 0);
        _GameDisplayBase.carsbyid = &byid;
        std::strcpy(_GameDisplayBase.dashboardfolder, "Vehicules\\Cars\\TestCar\\");
    }
    void TearDown() override
    {
        for (auto it = cars.rbegin(); it != cars.rend(); ++it) {
            delete *it;
        }
        // gtest calls TearDown even after SetUp has skipped, so the globals are put back only when
        // the generated game was in use.
        if (rooted) {
            std::strcpy(_GameDisplayBase.dashboardfolder, "Vehicules\\Cars\\TestCar\\");
            _GameDisplayBase.carsbyid = nullptr;
            _GameCarBase.flags = 0;
        }
        CarTest::TearDown();
    }
    cCar *TestCar()
    {
        exectest::CatchLog();
        auto *car = new cCar("TestCar", "Default");
        // The caught log lines become failures, so a car that did not load gives its reason in the
        // test's output. The car is returned all the same, and the callers check display.
        if (car->display == nullptr) {
            for (const std::string &line : exectest::gLog) {
                ADD_FAILURE() << line;
            }
        }
        cars.push_back(car);
        // Listed after its own construction: the first car finds no other under id 1 and takes the
        // scene's object, and the next one finds this car.
        if (cars.size() == 1) {
            firstcar.key = 1;
            firstcar.value = reinterpret_cast<uintptr_t>(car);
            AddTail(&byid, &firstcar.node);
        }
        return car;
    }
};

t_Node *FirstChildOf(t_object *object)
{
    return object->resource.children.head;
}

void ExpectVector(const fvector &a, const fvector &b, const std::string &why)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << why;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << why;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << why;
}

TEST_F(GeneratedCarTest, TwoCarsOfTheModelAndTheirBindings)
{
    cCar *one = TestCar();
    cCar *two = TestCar();
    ASSERT_NE(one->display, nullptr);
    ASSERT_NE(two->display, nullptr);
    EXPECT_STREQ(one->display->resource.resource.node.name, "TestCar_01");
    EXPECT_STREQ(two->display->resource.resource.node.name, "TestCar_02");
    EXPECT_NE(one->cardisplay.dashscene, nullptr) << "the dashboard opens once per car";
    EXPECT_EQ(one->mechanics.wheelcount, 4u);
    EXPECT_EQ(one->mechanics.frontwheels, 2u);
    EXPECT_EQ(two->cardisplay.nozzlecount, one->cardisplay.nozzlecount) << "the clone copies the nozzles";
    const char *order[] = {"FLWheel", "FRWheel", "BLWheel", "BRWheel"};
    for (uint32_t w = 0; w < 4; w++) {
        ASSERT_NE(one->cardisplay.parts[CARPART_WHEEL][w], nullptr);
        EXPECT_STREQ(one->cardisplay.parts[CARPART_WHEEL][w]->resource.resource.node.name, order[w]);
    }

    // The shadow: its own dynamic table of 1536 vertices, its material at depth bias 1.
    const t_object *shadow = one->cardisplay.shadow;
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->draw, DrawCarShadow);
    EXPECT_NE(one->display->flags & OBJF_DYNAMIC_SHADOW, 0u);
    ASSERT_NE(shadow->vtlist, nullptr);
    ASSERT_EQ(CountListEntries(shadow->vtlist), 1u);
    const t_vt *table = reinterpret_cast<const t_vt *>(shadow->vtlist->head);
    EXPECT_EQ(table->capacity, CAR_SHADOW_VERTICES);
    EXPECT_EQ(table->vertexcount, 0u) << "nothing drawn before the first frame";
    EXPECT_NE(table->mode & VTM_DYNAMIC, 0u);
    ASSERT_NE(table->material, nullptr);
    EXPECT_EQ(table->material->depthbias, 1u);
    EXPECT_EQ(one->display->resource.children.head, &shadow->resource.resource.node) << "the shadow leads the model's children";
    EXPECT_EQ(one->display->predraw, CarBodyPreRender);
    // The volume's shapes have gone into the collision geometry checked below, so its node is no
    // longer needed among the model's children.
    EXPECT_EQ(FindNode(FirstChildOf(one->display), "BoundingVolume"), nullptr) << "the killed volume is gone";

    // The rig the loader handed over is the shared description's.
    const T_CAR_RIG &rig = *GetTestCarRig();
    const cCarMechanics &m = one->mechanics;
    EXPECT_EQ(m.wheelcount, rig.wheelcount);
    EXPECT_EQ(m.frontwheels, rig.frontwheels);
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        const std::string at = "wheel " + std::to_string(w);
        // The probe and the anchor follow the loader's rule, from the suspension's lower
        // travel limit; the shared rig puts them at the tyre's bottom and above the wheel.
        const float lower = m.suspensions[w].lower;
        ExpectVector(m.points[w].local, {rig.probes[w].x, rig.probes[w].y, lower - rig.wheels[w].radius}, at + ": probe");
        ExpectVector(m.anchors[w], {rig.anchors[w].x, rig.anchors[w].y, -rig.wheels[w].radius}, at + ": anchor");
        EXPECT_NEAR(one->cardisplay.wheels[w].radius, rig.wheels[w].radius, 1e-4f) << at;
        EXPECT_NEAR(one->cardisplay.wheels[w].halfwidth, rig.wheels[w].halfwidth, 1e-4f) << at;
        EXPECT_NEAR(one->cardisplay.wheels[w].boundingradius, rig.wheels[w].boundingradius, 1e-3f) << at;
    }
    EXPECT_EQ(m.nozzlecount, rig.nozzlecount);
    ExpectVector(m.nozzles[0].position, rig.nozzles[0].position, "nozzle");
    ExpectVector(m.nozzles[0].direction, rig.nozzles[0].direction, "nozzle direction");
    // The body's surfaces from "WingBody": the flow along the car lies in their x-z plane.
    for (uint32_t i = 0; i < 2; i++) {
        const std::string at = "surface " + std::to_string(i);
        EXPECT_NEAR(m.surfaces[i].area, rig.surfaces[i].area, 1e-4f) << at;
        for (uint32_t k = 0; k < 16; k++) {
            EXPECT_NEAR(m.surfaces[i].matrix.m[k], rig.surfaces[i].matrix.m[k], 1e-5f) << at << " [" << k << "]";
        }
        // Element 1 is the y part of the matrix's first axis, and y runs along the car. The
        // absolute value lets the axis point forwards or backwards.
        EXPECT_NEAR(std::fabs(m.surfaces[i].matrix.m[1]), 1.0f, 1e-5f) << at << ": x along the car";
    }

    // The collision is the model's volume: the lower body and the cabin as hulls, then the
    // wheels as spheres, the neighbour room of its MAX_TRIANGLE; the second car's is a
    // separate clone of the same shape.
    const auto shapes = [](cCar *car, const std::string &who) {
        // An ASSERT inside a lambda leaves the lambda and not the test, so a failure for one car
        // still lets the other be examined. The null check after the EXPECT returns by hand,
        // because EXPECT goes on.
        auto *aggregate = dynamic_cast<cGeomAggregate *>(car->geometry);
        EXPECT_NE(aggregate, nullptr) << who;
        if (aggregate == nullptr) {
            return;
        }
        EXPECT_EQ(aggregate->neighbourcapacity, 200u) << who;
        ExpectVector(aggregate->half, {testcar::kBoxHalf.x, testcar::kBoxHalf.y, testcar::kBoxHalf.z}, who + ": box half");
        ASSERT_EQ(aggregate->childcount, 6u) << who;
        // The order is that of the aggregate's children: 0 is the lower body and 1 the cabin. The
        // four wheels follow as 2 to 5, which makes the six counted above.
        const struct { const char *surface; testcar::T_TESTCAR_POINT centre, half; } hulls[] = {
            {"Bumper", testcar::kBoxCentre, testcar::kBoxHalf}, {"Metal", testcar::kCabinCentre, testcar::kCabinHalf}};
        for (uint32_t i = 0; i < 2; i++) {
            auto *hull = dynamic_cast<cGeomHull *>(aggregate->children[i]);
            ASSERT_NE(hull, nullptr) << who << ": hull " << i;
            EXPECT_EQ(hull->surface, GetSurfaceTypeCode(hulls[i].surface)) << who << ": hull " << i;
            EXPECT_EQ(hull->owner, car) << who;
            // The hull points at the matrix of its car's body, so it moves with the body without
            // being updated. For the clone this must be its own body, or its shape would follow
            // the first car.
            EXPECT_EQ(hull->matrix, &car->body->matrix) << who;
            ASSERT_GE(hull->pointcount, 8u) << who;
            EXPECT_GT(hull->trianglecount, 0u) << who;
            // The cabin keeps its points in the car's frame; the lower body's four corners
            // farthest from the centre of mass are spread past the wheels by the settings.
            fvector low = {1e9f, 1e9f, 1e9f}, high = {-1e9f, -1e9f, -1e9f};
            for (uint32_t k = 0; k < hull->pointcount; k++) {
                const fvector &p = hull->points[k].local;
                low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            }
            const auto &c = hulls[i].centre;
            const auto &h = hulls[i].half;
            // For the lower body the bottom is the one side still compared, as its spread corners
            // no longer match the box in x and y. The cabin is compared on all six sides.
            EXPECT_NEAR(low.z, c.z - h.z, 1e-4f) << who << ": hull " << i << " bottom";
            if (i == 1) {
                ExpectVector(low, {c.x - h.x, c.y - h.y, c.z - h.z}, who + ": cabin low");
                ExpectVector(high, {c.x + h.x, c.y + h.y, c.z + h.z}, who + ": cabin high");
            }
        }
        for (uint32_t w = 0; w < 4; w++) {
            cGeom *sphere = aggregate->children[2 + w];
            ASSERT_NE(sphere, nullptr) << who;
            EXPECT_EQ(sphere->type, GEOM_SPHERE) << who << ": wheel " << w;
            EXPECT_EQ(sphere->surface, GetSurfaceTypeCode("Rubber")) << who << ": wheel " << w;
            EXPECT_NEAR(sphere->centre.x, testcar::kWheelCentres[w].x, 1e-4f) << who << ": wheel " << w;
            EXPECT_NEAR(sphere->centre.y, testcar::kWheelCentres[w].y, 1e-4f) << who << ": wheel " << w;
        }
    };
    shapes(one, "first car");
    shapes(two, "second car");
    ASSERT_NE(two->geometry, one->geometry);
    auto *first = static_cast<cGeomAggregate *>(one->geometry);
    auto *second = static_cast<cGeomAggregate *>(two->geometry);
    for (uint32_t i = 0; i < first->childcount && i < second->childcount; i++) {
        EXPECT_NE(second->children[i], first->children[i]) << "child " << i << " is the clone's own";
    }

    // Freeing the first car leaves the second one's shapes to it: it still stands on them.
    FlatGround();
    // Taken out of the vector before it is deleted, so that TearDown does not meet it again. The
    // second car is then the only one left there.
    cars.erase(cars.begin());
    delete one;
    world->ResetObjects();
    FMATRIX at;
    FMatMakeIdentity(&at);
    at.m[14] = 1.0f;
    // Starts the car level and 1 m up, so that it has to land. If its shapes had gone with the
    // first car, nothing would stop it and its height would fall below zero within the 120 steps.
    two->body->ResetToMatrix(&at);
    for (uint32_t t = 0; t < 120; t++) {
        world->Step();
    }
    EXPECT_GT(two->body->position.z, 0.0f) << "on the ground, not through it";
    EXPECT_EQ(second->childcount, 6u);
}

// Dropped on its roof on flat ground, the car comes to rest on the cabin's hull: the cabin's
// top on the ground, the lower body held off it by the cabin's height.
TEST_F(GeneratedCarTest, OnItsRoofItRestsOnTheCabin)
{
    FlatGround();
    cCar *car = TestCar();
    ASSERT_NE(car->display, nullptr);
    world->ResetObjects();
    FMATRIX m;
    FMatMakeIdentity(&m);
    // A half turn about y, the car's length, puts it upside down without swapping front and back.
    // The height is written after the rotation is made, so that the call cannot overwrite it.
    FMatMakeYRot(&m, 3.14159265f);
    m.m[14] = 1.6f;
    car->body->ResetToMatrix(&m);
    for (uint32_t t = 0; t < 60 * 4; t++) {
        world->Step();
    }
    auto *aggregate = dynamic_cast<cGeomAggregate *>(car->geometry);
    ASSERT_NE(aggregate, nullptr);
    const auto lowest = [&](uint32_t child) {
        auto *hull = dynamic_cast<cGeomHull *>(aggregate->children[child]);
        float z = 1e9f;
        for (uint32_t k = 0; hull != nullptr && k < hull->pointcount; k++) {
            fvector p;
            // Hull points are kept in the car's frame, so they go through the body's matrix before
            // their heights can be compared with the ground at z 0.
            TransformFMatrixFV(&car->body->matrix, &hull->points[k].local, &p);
            z = std::min(z, p.z);
        }
        return z;
    };
    // Row 2 is the car's up axis in the world. A z of -1 is exactly upside down, and -0.99 allows
    // a lean of about 8 degrees.
    EXPECT_LT(FMatRow(car->body->matrix, 2).z, -0.99f) << "on its roof";
    EXPECT_NEAR(lowest(1), 0.0f, 0.05f) << "the cabin's top on the ground";
    // Upside down, the lower body's nearest side to the ground is its top, where the cabin begins.
    // That leaves the cabin's full height, twice its half extent, less the same 5 cm of tolerance.
    EXPECT_GT(lowest(0), 2.0f * testcar::kCabinHalf.z - 0.05f) << "the lower body off it by the cabin's height";
    fvector v = car->body->velocity;
    EXPECT_LT(FVectorNorm(&v), 0.05f) << "at rest";
}

TEST_F(GeneratedCarTest, FlagsChooseTheDashboard)
{
    struct Case { uint32_t flags; const char *dashboard; const char *why; };
    const Case cases[] = {
        {GAME_ALTERNATIVE_CAR, "Dashboard_No_Damage", "damage off; the second name (the same scene here)"},
        {GAME_DAMAGE, "Dashboard", "damage on"},
    };
    for (const Case &c : cases) {
        // Set before the car is built, since the dashboard is chosen during loading. The first
        // pass's car lives on until TearDown, so the second pass also shows that a clone chooses
        // by the flags of its own time.
        _GameCarBase.flags = c.flags;
        cCar *car = TestCar();
        ASSERT_NE(car->display, nullptr) << c.why;
        ASSERT_NE(car->cardisplay.dashscene, nullptr) << c.why;
        EXPECT_STREQ(car->cardisplay.dashscene->resource.resource.node.name, c.dashboard) << c.why;
        EXPECT_STREQ(car->cardisplay.dashscene->root.resource.children.head->name, "DB_Dashboard01") << c.why;
    }
}

}  // namespace

namespace {

// The dashboard on the model draws at the LOD bias its car's flag word asks for.
TEST_F(GeneratedCarTest, TheDashboardsLodBiasFollowsTheCarsFlag)
{
    cCar *car = TestCar();
    ASSERT_NE(car->display, nullptr);
    // Matched by the start of the name, since the object carries a number after it, as in
    // DB_Dashboard01.
    auto *dash = reinterpret_cast<t_object *>(FindNodePartial(FirstChildOf(car->display), "DB_Dashboard"));
    ASSERT_NE(dash, nullptr);
    ASSERT_EQ(dash->draw, DrawDashboardObject);
    // A local table stands in for the object's own so that the bias can be read back. The loop
    // uses EXPECT, which does not leave the test, so the line that restores the pointer is reached
    // even after a failure. Otherwise the object would keep pointing at a local that is gone when
    // TearDown frees the car.
    T_LOD_TABLE lod{};
    T_LOD_TABLE *kept = dash->lod;
    dash->lod = &lod;
    for (const bool detail : {true, false}) {
        car->carflags = detail ? CAR_FLAG_DASHBOARD_DETAIL : 0;
        // 7 is neither of the expected results, so a draw that left the bias alone would fail in
        // both passes.
        lod.bias = 7;
        DrawDashboardObject(dash);
        EXPECT_EQ(lod.bias, detail ? -100 : 0) << (detail ? "bit 20 set" : "bit 20 clear");
    }
    dash->lod = kept;
}

}  // namespace
