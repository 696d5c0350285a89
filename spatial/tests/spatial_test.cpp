// Spatial sounds and sources heard from the listener of the current 3D context.
#include "spatial/spatial.h"
#include "spusound/tests/sample_fixture.h"

namespace {

using namespace sampletest;

class SpatialTest : public SampleTest {
protected:
    void SetUp() override {
        SampleTest::SetUp();
        ASSERT_TRUE(InitSpatial());
    }
    void TearDown() override {
        CloseSpatial();
        SampleTest::TearDown();
    }
    t_Sound *NewSound(const char *name, float x, float y, float z) {
        t_Sample *sample = Open("Sine1k");
        auto *s = reinterpret_cast<t_Sound *>(CreateResource(&_SpatialBase.sounds, name, sample, 0));
        if (s != nullptr) {
            s->x = x;
            s->y = y;
            s->z = z;
        }
        return s;
    }
    // Left and right RMS of a few blocks of the sound alone.
    std::pair<double, double> Hear(t_Sound *s) {
        EXPECT_EQ(KeyOnSound(s), 1u);
        std::vector<float> l;
        std::vector<float> r;
        for (uint32_t b = 0; b < 4; ++b) {
            SpuPumpBlocks(1);
            for (uint32_t i = 0; i < SPU_BLOCK_FRAMES; ++i) {
                l.push_back(_SpuBase.buffer[2 * i] / 32768.0f);
                r.push_back(_SpuBase.buffer[2 * i + 1] / 32768.0f);
            }
        }
        KeyOffSound(s);
        return {Rms(l), Rms(r)};
    }
};

TEST_F(SpatialTest, ASoundToTheLeftIsLouderOnTheLeft) {
    t_Sound *left = NewSound("left", -3.0f, 0.0f, 1.0f);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->resource.node.type, RT_SPATIAL_SOUNDS);
    const auto [l, r] = Hear(left);
    EXPECT_GT(l, 2.0 * r);
    EXPECT_EQ(left->flags & SPAT_PLAYING, 0u);
    EXPECT_LT(left->position.azimuth, 0.0f);

    // Ahead, both sides alike; farther, quieter.
    t_Sound *ahead = NewSound("ahead", 0.0f, 0.0f, 1.0f);
    const auto [al, ar] = Hear(ahead);
    EXPECT_NEAR(al, ar, al * 0.01);
    ahead->z = 4.0f;
    const auto [fl, fr] = Hear(ahead);
    EXPECT_NEAR(fl / al, 0.25, 0.01) << "inverse distance";

    // The listener turned about: the same sound is now on the right.
    T_SPATIAL_CONTEXT turned = {};
    FMatMakeIdentity(&turned.listener);
    turned.listener.m[0] = -1.0f;
    turned.listener.m[10] = -1.0f;
    SetSpatialContext(&turned);
    const auto [tl, tr] = Hear(left);
    EXPECT_GT(tr, 2.0 * tl);
    SetSpatialContext(nullptr);
}

TEST_F(SpatialTest, ASourceKeysAllItsSoundsOnAndOff) {
    auto *source = reinterpret_cast<t_Source *>(CreateResource(&_SpatialBase.sources, "engine", nullptr, 0));
    ASSERT_NE(source, nullptr);
    for (const char *name : {"a", "b", "c"}) {
        ASSERT_TRUE(AddSoundToSource(source, NewSound(name, 1.0f, 0.0f, 2.0f)));
    }
    EXPECT_EQ(KeyOnSource(source, 0), 3u);
    EXPECT_EQ(PlayList.count, 3u);
    EXPECT_NE(source->flags & SPAT_PLAYING, 0u);
    for (uint32_t i = 0; i < source->count; ++i) {
        EXPECT_NE(source->sounds[i]->flags & SPAT_PLAYING, 0u);
    }
    KeyOffSource(source, 0);
    EXPECT_EQ(PlayList.count, 0u);
    EXPECT_EQ(source->flags & SPAT_PLAYING, 0u);
    // Entries and rooms are records in memory of their types.
    auto *entry = reinterpret_cast<T_SPATIAL_ENTRY *>(CreateResource(&_SpatialBase.entries, "scene", nullptr, 0));
    auto *room = reinterpret_cast<T_SPATIAL_ROOM *>(CreateResource(&_SpatialBase.rooms, "hall", nullptr, 0));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(entry->resource.node.type, RT_SPATIAL_ENTRIES);
    EXPECT_EQ(room->resource.node.type, RT_SPATIAL_ROOMS);
    EXPECT_EQ(spat_handler[1][0], 2) << "the first word is the parameter count";
}

}  // namespace
