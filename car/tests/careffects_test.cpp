// The car effects: the tyre-mark alpha and the skid threshold as tables, the merge of a
// car's particle definitions into the scene's list by name, the point velocity of a body,
// the particle file names refused, and a frame with particles off; with textured systems
// the dust cloud's speed and wheel thresholds and the game scene's particle limit.
#include "car_fixture.h"

#include <cmath>
#include "car/careffects.h"
#include "limner/texture.h"
#include "object/contact.h"
#include "sfx/particles.h"
#include "vision/surface.h"
#include "vision/colltri.h"
#include "vision/object.h"
#include "vision/scene.h"

namespace {

TEST(CarEffects, TyreMarkAlpha)
{
    const struct {
        float load;
        float slip;
        uint32_t alpha;
        const char *why;
    } cases[] = {
        {2.0f, 1.0f, 255, "256 is limited to 255"},
        {3.0f, 1.0f, 255, "a load of 3.0 counts as 2.0"},
        {1.0f, 0.5f, 64, "load x slip x 128"},
        {-1.0f, 1.0f, 0, "a negative load counts as 0"},
        {1.0f, -0.5f, 64, "the size of a negative slip"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TyreMarkAlpha(c.load, c.slip), c.alpha << 24) << c.why;
    }
}

TEST(CarEffects, SkidThreshold)
{
    const struct {
        float slip;
        float lateral;
        float longitudinal;
        bool skids;
        const char *why;
    } cases[] = {
        {0.5f, 0.0f, 0.0f, false, "0.5 with no lateral term does not skid"},
        {0.51f, 0.0f, 0.0f, true, "0.51 does"},
        {-0.6f, 0.0f, 0.0f, true, "the slip's size counts"},
        {0.0f, 6.0f, 0.0f, true, "a mostly lateral output adds a tenth of it"},
        {0.0f, 6.0f, 100.0f, false, "a mostly longitudinal output adds nothing"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsTyreSkidding(c.slip, c.lateral, c.longitudinal), c.skids) << c.why;
    }
}

TEST(CarEffects, ParticleNames)
{
    const struct {
        const char *name;
        bool safe;
    } cases[] = {
        {"Smoke", true}, {"Car_Jet-2.ini", true}, {"..", false}, {"a\\b", false}, {"a/b", false}, {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsSafeParticleName(c.name), c.safe) << c.name;
    }
}

class CarEffectsTest : public cartest::CarTest {
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        InitList(&scenelist, "Particules", RemoveParticuleBase, 0);
    }
    void TearDown() override
    {
        EmptyList(&scenelist, 0);
        CarTest::TearDown();
    }
    void Load(t_List *list, std::initializer_list<const char *> names)
    {
        for (const char *n : names) {
            ASSERT_NE(NewParticuleBase(list, n), nullptr) << n;
        }
    }
    t_List scenelist{};
};

TEST_F(CarEffectsTest, SecondCarAddsNoDefinitionsAndCoversTheFirstCarsJet)
{
    cCarEffects a;
    cCarEffects b;
    a.particles = b.particles = &scenelist;
    t_List loaded;
    InitList(&loaded, "pbl", RemoveParticuleBase, 0);
    Load(&loaded, {"Dust", "Grass", "Sand", "Sparks", "Water", "Snow", "Smoke"});
    a.MergeDefinitions(&loaded);
    EXPECT_EQ(CountListEntries(&scenelist), 7u);
    EXPECT_TRUE(IsListEmpty(&loaded));
    Load(&scenelist, {"Jet"});   // the first car's second file
    a.jet = reinterpret_cast<t_Particule_base *>(scenelist.tailpred);

    Load(&loaded, {"Dust", "Grass", "Sand", "Sparks", "Water", "Snow", "Smoke"});
    b.MergeDefinitions(&loaded);
    EXPECT_EQ(CountListEntries(&scenelist), 8u) << "the same first file adds no definitions";
    ASSERT_EQ(b.systemcount, 8u);
    EXPECT_EQ(b.systems[7], a.jet) << "the table covers the first car's jet system";
    EXPECT_EQ(b.systems[6], a.systems[6]) << "both cars share entry 6, the engine smoke";
}

TEST_F(CarEffectsTest, PointVelocityAddsTheTurnedSpin)
{
    cCar *car = RigCar();
    cBody *body = car->body;
    body->velocity = {1.0f, 0.0f, 0.0f};
    body->localangularvelocity = {0.0f, 0.0f, 2.0f};   // rad/s about z
    const fvector point = {1.0f, 0.0f, 0.0f};
    const fvector v = GetBodyPointVelocity(body, &point);
    fvector spin = {0.0f, 2.0f, 0.0f};
    RotateByMatrix(&body->matrix, &spin);
    EXPECT_NEAR(v.x, 1.0f + spin.x, 1e-5f);
    EXPECT_NEAR(v.y, spin.y, 1e-5f);
    EXPECT_NEAR(v.z, spin.z, 1e-5f);
}

TEST_F(CarEffectsTest, ParticlesOffEmitNothingAndMarksOffLeaveStrips)
{
    cCar *car = RigCar();
    _GameEffectsBase = {0, 0};
    car->effects.Reset(car);
    car->mechanics.damage[CAR_DAMAGE_ENGINE] = 1.0f;
    car->jet.rpm = 5000;
    car->body->localvelocity = {0.0f, -10.0f, 0.0f};
    car->effects.strips[0].flags = TYRE_STRIP_STARTED;
    car->effects.Update(car);
    car->effects.ReserveParticules(car);
    EXPECT_EQ(car->effects.strips[0].flags, TYRE_STRIP_STARTED) << "marks off: strips are left alone";
    EXPECT_EQ(car->effects.lastcloud.x, 0.0f);
}

// A wheel on the ground that skids for three frames and then grips: its strip starts
// transparent, turns opaque and ends with a transparent pair; one that leaves the ground
// ends without a last pair.
TEST_F(CarEffectsTest, SkidThenGripLeavesAFadingStrip)
{
    FlatGround();
    cCar *car = RigCar();
    world->ResetObjects();
    for (int i = 0; i < 100; i++) {
        world->Step();
    }
    T_WHEEL_GROUND &ground = car->mechanics.grounds[0];
    ASSERT_EQ(ground.kind, CONTACT_TRIANGLE) << "the wheel stands on the ground";
    ASSERT_LT(ground.separation, 0.0f);
    t_object *object = ground.triangle->object;
    if (scene->tyremarks == nullptr) {
        InitSceneTyreMarks(scene);
    }
    T_TYRE_MARKS *marks = NewObjectTyreMarks(scene, object, nullptr, 100);
    ASSERT_NE(marks, nullptr);
    _GameEffectsBase = {0, 1};
    car->effects.Reset(car);
    cWheel &wheel = car->mechanics.wheels[0];
    wheel.body->force.z = 20.0f;   // load 2.0: alpha 255 at slip 1.0
    for (int frame = 0; frame < 4; frame++) {
        wheel.tire.slipratio = frame < 3 ? 1.0f : 0.0f;
        car->effects.Update(car);
    }
    // The first skidding frame only starts the strip; each later one adds a quad.
    const auto *segments = reinterpret_cast<const T_TYRE_MARK_SEGMENT *>(marks->segments.data);
    ASSERT_EQ(marks->segments.used, 3u);
    const uint32_t opaque = 0xFFFFFFFFu;
    const uint32_t clear = 0x00FFFFFFu;
    EXPECT_EQ(segments[0].kind, TYRE_MARK_FIRST);
    EXPECT_EQ(segments[0].colours[0], clear) << "the strip starts transparent";
    EXPECT_EQ(segments[0].colours[2], opaque) << "and turns opaque";
    EXPECT_EQ(segments[1].colours[0], opaque);
    EXPECT_EQ(segments[2].colours[0], clear) << "the grip ends it with a transparent pair";
    EXPECT_EQ(car->effects.strips[0].flags, 0u) << "the strip is idle";

    const uint32_t before = marks->segments.used;
    wheel.tire.slipratio = 1.0f;
    car->effects.Update(car);
    ground.kind = 0;   // off the ground
    car->effects.Update(car);
    EXPECT_EQ(marks->segments.used, before) << "leaving the ground adds no last pair";
    EXPECT_EQ(car->effects.strips[0].flags, 0u);
    _GameEffectsBase = {0, 0};
    FreeObjectTyreMarks(object);
}

// A car standing on the flat ground with the seven surface systems and a jet, each with a
// texture so that it emits; the ground's cell (rubber on surface 0) throws the dust
// system above 20 km/h whatever the slip.
class CarDustTest : public CarEffectsTest {
protected:
    static constexpr uint32_t kRubber = 16, kDust = 1;
    T_SURFACE_PROPS kept{};
    cCar *car = nullptr;

    void SetUp() override
    {
        CarEffectsTest::SetUp();
        ASSERT_EQ(InitParticules(), 1u);
        const char *names[] = {"Sparks", "Dust", "Grass", "Sand", "Water", "Snow", "Smoke"};
        t_List loaded;
        InitList(&loaded, "pbl", RemoveParticuleBase, 0);
        for (const char *n : names) {
            Textured(&loaded, n);
        }
        FlatGround();
        car = RigCar();
        world->ResetObjects();
        for (int i = 0; i < 100; i++) {
            world->Step();
        }
        car->effects.particles = &scenelist;
        car->effects.MergeDefinitions(&loaded);
        car->effects.jet = Textured(&scenelist, "Jet");
        car->effects.Reset(car);
        T_SURFACE_PROPS *cell = GetSurfacePairPropsForEdit(kRubber, 0);
        kept = *cell;
        cell->particles = kDust;
        cell->particleflags = 1;
    }
    void TearDown() override
    {
        if (_ParticuleBase.started) {
            *GetSurfacePairPropsForEdit(kRubber, 0) = kept;
            _GameEffectsBase = {0, 0};
            EmptyList(&scenelist, 0);
            CloseParticules();
        }
        CarEffectsTest::TearDown();
    }
    static t_Particule_base *Textured(t_List *list, const char *name)
    {
        t_Particule_base *d = NewParticuleBase(list, name);
        d->texture = CreateTextureFromColour(RM_ARGB_8888, 255, 255, 255, 255);
        d->count = 4;
        d->lifetime = 10.0f;
        return d;
    }
    // Forwards at v km/h along the car's axis (its y axis points backwards).
    void Drive(float kmh)
    {
        const fvector v = {0.0f, -kmh / 3.6f, 0.0f};
        car->body->velocity = car->body->localvelocity = v;
        car->body->localangularvelocity = {};
    }
    uint32_t Live(const char *name) const
    {
        return reinterpret_cast<const t_Particule_base *>(FindNode(scenelist.head, name))->livebursts;
    }
};

// Each wheel on dust throws a burst; the cloud follows only above 20 km/h and with two
// dust wheels or more, behind the car at the dust wheels' mean height.
TEST_F(CarDustTest, TheDustCloudNeedsSpeedAndTwoDustWheels)
{
    ASSERT_EQ(car->mechanics.wheelcount, 4u);
    for (uint32_t w = 0; w < 4; w++) {
        ASSERT_EQ(car->mechanics.grounds[w].kind, CONTACT_TRIANGLE) << "wheel " << w << " stands on the ground";
    }
    const struct {
        float kmh;
        float slip;                  // of every tyre
        uint32_t touching;           // wheels left on the ground
        uint32_t bursts;             // of the dust system, the cloud's included
        bool cloud;
        const char *why;
    } cases[] = {
        {25.0f, 0.0f, 4, 5, true, "above 20 km/h the wheels and the cloud throw dust without slip"},
        {15.0f, 1.0f, 4, 4, false, "skidding wheels throw dust at 15 km/h, the cloud needs 20"},
        {15.0f, 0.4f, 4, 0, false, "no burst at 15 km/h with a slip of 0.4"},
        {25.0f, 0.0f, 1, 1, false, "one dust wheel makes no cloud"},
        {25.0f, 0.0f, 2, 3, true, "two do"},
    };
    for (const auto &c : cases) {
        _GameEffectsBase = {0, 0};
        world->ResetObjects();
        for (int i = 0; i < 100; i++) {
            world->Step();
        }
        KillAllParticules(&scenelist);
        _GameEffectsBase = {10, 0};
        car->effects.Reset(car);
        const fvector far = {100.0f, 100.0f, 100.0f};   // the last cloud, more than 1 m away
        car->effects.lastcloud = far;
        Drive(c.kmh);
        float height = 0.0f;
        for (uint32_t w = 0; w < 4; w++) {
            car->mechanics.wheels[w].tire.slipratio = c.slip;
            car->mechanics.wheels[w].tire.display[0] = car->mechanics.wheels[w].tire.display[1] = 0;
            if (w >= c.touching) {
                car->mechanics.grounds[w].kind = 0;
            } else {
                height += car->mechanics.grounds[w].frame.m[14];
            }
        }
        car->effects.Update(car);
        EXPECT_EQ(Live("Dust"), c.bursts) << c.why;
        const fvector cloud = car->effects.lastcloud;
        EXPECT_EQ(cloud.x != far.x, c.cloud) << c.why;
        if (c.cloud) {
            const FMATRIX &m = car->body->matrix;
            const float hy = car->cardisplay.model != nullptr ? car->cardisplay.model->half[1] : 0.0f;
            EXPECT_NEAR(cloud.x, m.m[4] * hy + m.m[12], 1e-4f) << c.why;
            EXPECT_NEAR(cloud.y, m.m[5] * hy + m.m[13], 1e-4f) << c.why;
            EXPECT_NEAR(cloud.z, height / float(c.touching) + 0.1f, 1e-4f) << c.why << ": the dust wheels' mean + 0.1";
        }
    }
}

// The game scene's particle limit: a definition takes a new burst while it has at most
// that many, 0 switches every emitter off but leaves the tyre marks, and the reservation
// is (wheels + 1, + 1 with a jet) bursts per unit of the limit.
TEST_F(CarDustTest, TheParticleLimitCapsBurstsAndZeroSwitchesThemOff)
{
    car->cardisplay.nozzlecount = 1;
    car->cardisplay.nozzlepositions[0] = {0.0f, 2.0f, 0.3f};
    car->jet.rpm = car->jet.maxrpm = 10000;
    car->mechanics.damage[CAR_DAMAGE_ENGINE] = 1.0f;
    const struct {
        uint32_t limit;
        uint32_t jet, smoke;         // bursts after ten frames
    } cases[] = {{2, 3, 3}, {0, 0, 0}};
    for (const auto &c : cases) {
        KillAllParticules(&scenelist);
        car->effects.Reset(car);
        _GameEffectsBase = {c.limit, 0};
        Drive(30.0f);
        for (int frame = 0; frame < 10; frame++) {
            car->effects.lastcloud = {};
            for (fvector &p : car->effects.lastburst) {
                p = {};
            }
            car->effects.Update(car);
        }
        EXPECT_EQ(Live("Jet"), c.jet) << "limit " << c.limit;
        EXPECT_EQ(Live("Smoke"), c.smoke) << "limit " << c.limit;
        EXPECT_EQ(Live("Dust"), c.limit == 0 ? 0u : c.limit + 1) << "limit " << c.limit;
    }
    const auto freebursts = [] { return CountListEntries(&_ParticuleBase.freeelements); };
    _GameEffectsBase = {0, 1};
    uint32_t before = freebursts();
    car->effects.ReserveParticules(car);
    EXPECT_EQ(freebursts(), before) << "limit 0 reserves nothing";
    _GameEffectsBase = {3, 1};
    car->effects.ReserveParticules(car);
    EXPECT_EQ(freebursts(), before + (4 + 1 + 1) * 3) << "six bursts per unit of the limit with a jet";
}

// A body contact throws the burst of its surface pair's cell by its impulse: the car
// dropped on its roof on the ground hits it with its box points (Metal on the ground's
// surface) and throws sparks; the same contact's impulse below 5 throws none.
TEST_F(CarDustTest, ABodyContactThrowsTheBurstOfItsSurfacePair)
{
    constexpr uint32_t kMetal = 13, kSparks = 0;
    T_SURFACE_PROPS *cell = GetSurfacePairPropsForEdit(kMetal, 0);
    const T_SURFACE_PROPS before = *cell;
    cell->particles = kSparks;
    _GameEffectsBase = {8, 0};
    KillAllParticules(&scenelist);
    FMATRIX m;
    FMatMakeIdentity(&m);
    FMatMakeYRot(&m, 3.14159265f);
    m.m[14] = 2.0f;
    car->body->ResetToMatrix(&m);
    for (int i = 0; i < 60 && Live("Sparks") == 0; i++) {
        world->Step();
    }
    EXPECT_GT(Live("Sparks"), 0u) << "the roof's impact";

    KillAllParticules(&scenelist);
    auto *aggregate = static_cast<cGeomAggregate *>(car->geometry);
    cContact contact;
    contact.firstkind = contact.secondkind = CONTACT_GEOMETRY;
    contact.first = contact.second = aggregate->children[0];
    FMatMakeIdentity(&contact.frame);
    const fvector weak = {0.0f, 3.0f, 3.9f}, strong = {0.0f, 3.0f, 4.0f};
    car->effects.ContactParticules(car, &contact, &weak);
    EXPECT_EQ(Live("Sparks"), 0u) << "an impulse of 4.92";
    car->effects.ContactParticules(car, &contact, &strong);
    EXPECT_EQ(Live("Sparks"), 1u) << "an impulse of 5";
    *cell = before;
}

}  // namespace
