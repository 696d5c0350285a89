// Definitions, emission and the step of the particle systems on the CPU path: colour
// states, pre-ageing, random lives, attachments, caps, blocks and the kill of a list.
#include "sfx/tests/sfx_fixture.h"

using sfxtest::SfxTest;

namespace {

// Adds nothing to the fixture. The tests put definitions in its list, emit bursts by hand and step
// them with ControlParticuleSystem at 16 ms a frame, reading the results from the bursts and from
// the counters in _ParticuleBase. The fixed random seed makes each run repeat the same draws.
class ParticleSystems : public SfxTest {};

// Takes bits 16 to 23 of a packed colour: 0xFF550000 gives 0x55.
uint32_t Red(uint32_t argb)
{
    return (argb >> 16) & 255;
}

TEST_F(ParticleSystems, DefaultsOfANewDefinition)
{
    t_Particule_base *d = NewParticuleBase(&list, "Smoke");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->node.name, "Smoke");
    EXPECT_EQ(d->packed[0], 0xFFFFFFFFu);
    EXPECT_EQ(d->colours[6].a, 255.0f);
    EXPECT_EQ(d->startsize, 8.0f);
    EXPECT_EQ(d->endsize, 8.0f);
    EXPECT_EQ(d->lifetime, 4.0f);
    EXPECT_EQ(d->states, 1);
    EXPECT_EQ(d->drawmode, 0xB811);
    EXPECT_EQ(d->animspeed, 1);
    EXPECT_EQ(d->chucktime, 1000);
    EXPECT_TRUE(IsListEmpty(&d->bursts));

    struct Case { uint16_t mode; uint16_t code; const char *why; };
    // The order matters: mode 7 comes after mode 1 and must keep 0xD811, which differs from the
    // default code.
    const Case cases[] = {
        {1, 0xD811, "mode 1 adds"},
        {7, 0xD811, "another mode keeps the code"},
        {0, 0xB811, "mode 0 blends by alpha"},
    };
    for (const Case &c : cases) {
        SetParticuleBlendMode(d, c.mode);
        EXPECT_EQ(d->drawmode, c.code) << c.why;
    }
}

TEST_F(ParticleSystems, NoTextureOrABurstLimitEmitsNothing)
{
    t_Particule_base *bare = NewParticuleBase(&list, "Bare");
    bare->count = 4;
    const fvector at = {0, 0, 0};
    EXPECT_EQ(NewParticuleElement(bare, &at, nullptr, 0, 0), nullptr) << "no texture";

    t_Particule_base *d = Definition("Sparks", 4, 1.0f);
    // A burst is refused only when the live ones already exceed the limit. With limit 2, the calls
    // that find 0, 1 and 2 live bursts pass, and the one that finds 3 does not.
    for (int i = 0; i < 3; i++) {
        EXPECT_NE(NewParticuleElement(d, &at, nullptr, 0, 2), nullptr) << "up to the limit, burst " << i;
    }
    EXPECT_EQ(NewParticuleElement(d, &at, nullptr, 0, 2), nullptr) << "more live bursts than the limit";
    EXPECT_EQ(d->livebursts, 3u);
    // Limit 0 means no limit, since three bursts are already alive here. The 99 particles asked
    // for are cut to the definition's 4.
    t_Element *burst = NewParticuleElement(d, &at, nullptr, 99, 0);
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->live, 4) << "a count above the definition's is its own";
}

TEST_F(ParticleSystems, OneStateKeepsColourZeroAndThreeStatesWalkTheColours)
{
    const uint32_t colours[7] = {0xFF000000u, 0xFF550000u, 0xFFAA0000u, 0xFFFF0000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    struct Case { uint16_t states; uint32_t frames; uint32_t red; const char *why; };
    // A life of 1.2 s is 75 frames of 16 ms, and three states split it into parts of 25 frames,
    // each running from one colour to the next. Frame 74 is 0.96 of the way from 0xAA to 0xFF,
    // about 252, which the tolerance of 6 accepts as 0xFF.
    const Case cases[] = {
        {1, 30, 0x00, "one state: colour 0 all life long"},
        {3, 25, 0x55, "a third of the life: colour 1"},
        {3, 50, 0xAA, "two thirds: colour 2"},
        {3, 74, 0xFF, "near the end: colour 3"},
    };
    for (const Case &c : cases) {
        t_Particule_base *d = Definition("Fade", 1, 1.2f);
        d->states = c.states;
        for (uint32_t i = 0; i < 7; i++) {
            d->packed[i] = colours[i];
            IntToRGBA(colours[i], &d->colours[i]);
        }
        const fvector at = {0, 0, 0};
        t_Element *burst = NewParticuleElement(d, &at, nullptr, 1, 0);
        ASSERT_NE(burst, nullptr);
        EXPECT_EQ(Red(Particles(burst)[0].colour), 0u) << "starts at colour 0";
        Frames(&list, c.frames);
        EXPECT_NEAR(double(Red(Particles(burst)[0].colour)), double(c.red), 6.0) << c.why;
        // Empties the list so that the next case steps its own definition alone; the burst must
        // not be read after this.
        EmptyList(&list, 0);
    }
}

TEST_F(ParticleSystems, ABurstIsPreAgedAcrossTheFrame)
{
    // The base TearDown restores the period, so changing it here does not reach other tests.
    _ExecBase.controlperiod = 20;
    t_Particule_base *d = Definition("Stream", 10, 1.0f);
    const fvector at = {0, 0, 0};
    // A count of 0 asks for the definition's own count, here 10.
    t_Element *burst = NewParticuleElement(d, &at, nullptr, 0, 0);
    ASSERT_NE(burst, nullptr);
    for (uint32_t i = 0; i < 10; i++) {
        // Ten particles spread over a 20 ms frame are born 2 ms apart, so particle 3 starts with
        // 0.994 s left.
        EXPECT_NEAR(Particles(burst)[i].life, 1.0f - 0.002f * float(i), 1e-5f) << "particle " << i << " is " << 2 * i << " ms old";
    }
}

TEST_F(ParticleSystems, ARandomLifeAboveTheLifetimeGivesSomeTheShortestLife)
{
    t_Particule_base *d = Definition("Flicker", 200, 0.5f);
    // A random part of 2.0 on a lifetime of 0.5 reaches up to 2.5 s and can also take the sum
    // below zero. Such particles get the floor of 0.001 s, so that no lifetime is zero or
    // negative.
    d->rlifetime = 2.0f;
    const fvector at = {0, 0, 0};
    const fvector still = {0, 0, 0};
    t_Element *burst = NewParticuleElement(d, &at, &still, 0, 0);
    ASSERT_NE(burst, nullptr);
    uint32_t shortest = 0;
    for (uint32_t i = 0; i < 200; i++) {
        const t_Particule &p = Particles(burst)[i];
        EXPECT_GE(p.lifetime, 0.001f);
        EXPECT_LE(p.lifetime, 2.5f);
        shortest += p.lifetime == 0.001f ? 1 : 0;
    }
    EXPECT_GT(shortest, 0u);
}

TEST_F(ParticleSystems, TheStepMovesAgesAndFreesBursts)
{
    t_Particule_base *d = Definition("Drop", 1, 0.1f);
    d->weight = -10.0f;
    d->startsize = 2.0f;
    d->endsize = 4.0f;
    const fvector at = {0, 0, 10};
    const fvector up = {0, 0, 0.5f};
    t_Element *burst = NewParticuleElement(d, &at, &up, 1, 0);
    ASSERT_NE(burst, nullptr);
    ControlParticuleSystem(&list);
    const t_Particule &p = Particles(burst)[0];
    EXPECT_NEAR(p.vz, 0.5f - 10.0f * 0.016f, 1e-5f);
    // The position moves with the velocity already updated in this step: vz becomes 0.5 - 0.16 =
    // 0.34, and z becomes 10 + 0.34 × 0.016 = 10.00544.
    EXPECT_NEAR(p.z, 10.0f + p.vz * 0.016f, 1e-5f);
    // From 2 to 4 over 0.1 s is 20 per second, so one step gives 2.32.
    EXPECT_NEAR(p.size, 2.0f + 20.0f * 0.016f, 1e-4f) << "the size runs from start to end over the life";
    const uint32_t free = CountListEntries(&_ParticuleBase.freeelements);
    // Eight steps in all make 128 ms, past the life of 100 ms. The burst is then back in the free
    // list, and neither it nor its particle may be read any more.
    Frames(&list, 7);
    EXPECT_EQ(d->livebursts, 0u) << "the life is over";
    EXPECT_TRUE(IsListEmpty(&d->bursts));
    EXPECT_EQ(CountListEntries(&_ParticuleBase.freeelements), free + 1);
}

TEST_F(ParticleSystems, DeathBurstsAndTrailsOfAttachedDefinitions)
{
    t_Particule_base *rocket = Definition("Rocket", 1, 0.05f);
    t_Particule_base *smoke = Definition("Smoke", 2, 1.0f);
    t_Particule_base *bang = Definition("Bang", 3, 1.0f);
    // Slot 0 is the trail, emitted while the particle lives; slot 1 is the burst at its death. The
    // third value is the period, the number of frames skipped between two trail bursts.
    rocket->attach[0] = {2, smoke, 1, 0};
    rocket->attach[1] = {3, bang, 0, 0};
    const fvector at = {0, 0, 0};
    ASSERT_NE(NewParticuleElement(rocket, &at, nullptr, 0, 0), nullptr);
    ControlParticuleSystem(&list);
    EXPECT_EQ(smoke->livebursts, 1u) << "the trail fires on the first frame";
    ControlParticuleSystem(&list);
    EXPECT_EQ(smoke->livebursts, 1u) << "period 1: every second frame";
    // The rocket lives 50 ms. Frame 3, at 48 ms, fires the second trail burst, and frame 4, at 64
    // ms, ends the rocket and sets off the bang.
    Frames(&list, 2);
    EXPECT_EQ(smoke->livebursts, 2u);
    EXPECT_EQ(rocket->livebursts, 0u);
    EXPECT_EQ(bang->livebursts, 1u) << "one death burst where the particle died";
}

TEST_F(ParticleSystems, ASelfAttachedTrailStaysUnderItsCap)
{
    t_Particule_base *d = Definition("Loop", 2, 1.0f);
    // With period 0, each live particle emits a burst of its own definition on each frame, so the
    // number would grow without end if there were no cap.
    d->attach[0] = {1, d, 0, 0};
    const fvector at = {0, 0, 0};
    ASSERT_NE(NewParticuleElement(d, &at, nullptr, 0, 0), nullptr);
    uint32_t most = 0;
    for (uint32_t frame = 0; frame < 625; frame++) {   // 10 s of 16 ms frames
        ControlParticuleSystem(&list);
        most = std::max(most, d->livebursts);
        ASSERT_LE(d->livebursts, PARTICULE_DEFINITION_CAP);
        ASSERT_LE(_ParticuleBase.livebursts, PARTICULE_MODULE_CAP);
    }
    // Equality shows that the growth really met the cap; the checks in the loop would also pass if
    // the trail had died out.
    EXPECT_EQ(most, PARTICULE_DEFINITION_CAP) << "it grew to the cap and no further";
}

TEST_F(ParticleSystems, BurstsComeInBlocksAndAKillReturnsThemAll)
{
    t_Particule_base *d = Definition("Many", 3, 5.0f);
    const fvector at = {0, 0, 0};
    ASSERT_NE(NewParticuleElement(d, &at, nullptr, 0, 0), nullptr);
    EXPECT_EQ(CountListEntries(&_ParticuleBase.elementblocks), 1u);
    EXPECT_EQ(CountListEntries(&_ParticuleBase.freeelements), PARTICULE_BLOCK - 1);
    // Brings the total to 1001 bursts, one more than the first block holds, which forces the
    // second block.
    for (uint32_t i = 1; i < PARTICULE_BLOCK + 1; i++) {
        ASSERT_NE(NewParticuleElement(d, &at, nullptr, 0, 0), nullptr);
    }
    EXPECT_EQ(CountListEntries(&_ParticuleBase.elementblocks), 2u) << "1000 more when none is free";
    KillAllParticules(&list);
    EXPECT_EQ(d->livebursts, 0u);
    EXPECT_EQ(_ParticuleBase.livebursts, 0u);
    // The elements of both blocks are free again, 2000 in all: a kill recycles the elements for
    // later bursts.
    EXPECT_EQ(CountListEntries(&_ParticuleBase.freeelements), 2 * PARTICULE_BLOCK);
}

TEST_F(ParticleSystems, FastParticlesDrawMorePointsBehindThem)
{
    struct Case { float speed2; uint32_t points; const char *why; };
    const Case cases[] = {
        {0.0f, 1, "at rest, one point"},
        {4.5f, 4, "the table by the integer part"},
        {20.9f, 8, "the table's last entry"},
        {25.0f, 8, "fast: eight points"},
    };
    // The argument is the squared speed. Its integer part picks the table entry, so 20.9 reads
    // entry 20, and larger values bypass the table.
    for (const Case &c : cases) {
        EXPECT_EQ(CountTrailPoints(c.speed2), c.points) << c.why;
    }
}

}  // namespace
