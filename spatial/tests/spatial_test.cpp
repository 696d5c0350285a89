// Spatial sounds and sources heard from the listener of the current 3D context, on the
// pumped blocks of the mixer: panning, the ears' delay, splits, Doppler, surround, rooms.
#include "exec/script.h"
#include "geodex/geodex.h"
#include "limner/tests/device_fixture.h"
#include "spatial/spatial.h"
#include "spusound/tests/sample_fixture.h"
#include "vision/vision.h"

namespace {

using namespace sampletest;

struct Heard {
    std::vector<float> left;
    std::vector<float> right;
};

// Both channels of n blocks pumped now.
Heard PumpBoth(uint32_t blocks) {
    Heard h;
    for (uint32_t b = 0; b < blocks; ++b) {
        SpuPumpBlocks(1);
        for (uint32_t i = 0; i < SPU_BLOCK_FRAMES; ++i) {
            h.left.push_back(_SpuBase.buffer[2 * i] / 32768.0f);
            h.right.push_back(_SpuBase.buffer[2 * i + 1] / 32768.0f);
        }
    }
    return h;
}

double Correlation(const Heard &h, int32_t lag = 0, size_t from = 64) {
    double lr = 0.0;
    double ll = 0.0;
    double rr = 0.0;
    for (size_t i = from; i + 64 < h.left.size(); ++i) {
        const double l = h.left[i];
        const double r = h.right[size_t(int64_t(i) + lag)];
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    return ll > 0.0 && rr > 0.0 ? lr / std::sqrt(ll * rr) : 0.0;
}

// How many samples the right channel runs behind the left.
int32_t RightLag(const Heard &h) {
    int32_t best = 0;
    double peak = -2.0;
    for (int32_t lag = -40; lag <= 40; ++lag) {
        const double c = Correlation(h, lag);
        if (c > peak) {
            peak = c;
            best = lag;
        }
    }
    return best;
}

// A 3D context whose camera is turned about y by the given part of a turn, at a place.
T_3D_CONTEXT Camera(float turn, float x = 0.0f, float z = 0.0f) {
    T_3D_CONTEXT c = {};
    FMatMakeIdentity(&c.camera.camera);
    FMatMakeYRot(&c.camera.camera, turn * float(2.0 * M_PI));
    c.camera.camera.m[12] = x;
    c.camera.camera.m[14] = z;
    return c;
}

class SpatialTest : public SampleTest {
protected:
    void SetUp() override {
        SampleTest::SetUp();
        ASSERT_TRUE(InitSpatial());
    }
    void TearDown() override {
        SetSpatialContext(nullptr);
        _VisionBase.context = nullptr;
        CloseSpatial();
        SampleTest::TearDown();
    }
    t_Sound *NewSound(const char *name, float x, float y, float z, const char *sample = "Sine1k") {
        auto *s = reinterpret_cast<t_Sound *>(CreateResource(&_SpatialBase.sounds, name, Open(sample), 0));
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
        const Heard h = PumpBoth(4);
        KeyOffSound(s);
        return {Rms(h.left), Rms(h.right)};
    }
};

TEST_F(SpatialTest, ASoundIsPlacedAgainstTheCurrentContextsCamera) {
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

    // The program's active 3D context turned about: the same sound is now on the right.
    T_3D_CONTEXT turned = Camera(0.5f);
    _VisionBase.context = &turned;
    const auto [tl, tr] = Hear(left);
    EXPECT_GT(tr, 2.0 * tl);
    // The camera turns while the sound plays: it follows at the next update.
    ASSERT_EQ(KeyOnSound(left), 1u);
    PumpBoth(1);
    turned = Camera(0.0f);
    UpdateSound(left);
    const Heard back = PumpBoth(2);
    EXPECT_GT(Rms(back.left), 2.0 * Rms(back.right));
    KeyOffSound(left);

    // A pinned context wins over the active one, and a sound's own context over both.
    T_3D_CONTEXT pinned = Camera(0.5f);
    SetSpatialContext(&pinned);
    const auto [pl, pr] = Hear(left);
    EXPECT_GT(pr, 2.0 * pl);
    T_3D_CONTEXT own = Camera(0.0f);
    left->context = &own;
    const auto [ol, orr] = Hear(left);
    EXPECT_GT(ol, 2.0 * orr);
    left->context = nullptr;
    SetSpatialContext(nullptr);
    _VisionBase.context = nullptr;
    const auto [nl, nr] = Hear(left);
    EXPECT_GT(nl, 2.0 * nr) << "no context: the listener at the origin";
}

TEST_F(SpatialTest, AnEntryDelaysTheFarEarAndSplitsToOneChannel) {
    struct Case {
        int32_t interaural;   // mm
        uint32_t split;
        float x;              // the sound's side; z is 2
        const char *why;
    };
    const Case cases[] = {
        {180, SPLIT_NONE, -2.0f, "on the left: the right ear hears it later"},
        {180, SPLIT_NONE, 2.0f, "on the right: the left ear later"},
        {400, SPLIT_NONE, -2.0f, "a wider head, a longer delay"},
        {0, SPLIT_NONE, -2.0f, "no distance: both at once"},
        {180, SPLIT_RIGHT, -2.0f, "split right: all of it on the right"},
        {180, SPLIT_LEFT, 2.0f, "split left: all of it on the left"},
    };
    auto *entry = reinterpret_cast<T_SPATIAL_ENTRY *>(CreateResource(&_SpatialBase.entries, "scene", nullptr, 0));
    ASSERT_NE(entry, nullptr);
    t_Sound *s = NewSound("noise", 0.0f, 0.0f, 2.0f, "NoiseBurst");
    ASSERT_NE(s, nullptr);
    // Alone, no entry: the ears hear it at once.
    s->x = -2.0f;
    ASSERT_EQ(KeyOnSound(s), 1u);
    EXPECT_EQ(RightLag(PumpBoth(3)), 0);
    KeyOffSound(s);
    ASSERT_TRUE(AddEntryMember(entry, s));
    EXPECT_EQ(FindSoundEntry(s), entry);
    for (const Case &c : cases) {
        entry->interaural = c.interaural;
        entry->splitmode = c.split;
        s->x = c.x;
        ASSERT_EQ(KeyOnSound(s), 1u) << c.why;
        const Heard h = PumpBoth(3);
        KeyOffSound(s);
        if (c.split != SPLIT_NONE) {
            const std::vector<float> &silent = c.split == SPLIT_RIGHT ? h.left : h.right;
            const std::vector<float> &heard = c.split == SPLIT_RIGHT ? h.right : h.left;
            EXPECT_EQ(Peak(silent), 0.0f) << c.why;
            EXPECT_GT(Rms(heard), 0.05) << c.why;
            continue;
        }
        const double pan = std::fabs(c.x) / std::sqrt(c.x * c.x + 4.0);
        const auto expected = int32_t(std::lround(c.interaural / 1000.0 * pan / 343.0 * SPU_RATE));
        EXPECT_EQ(RightLag(h), c.x < 0.0f ? expected : -expected) << c.why;
    }
    // A sound of a source that is a member belongs to the entry too.
    t_Sound *other = NewSound("other", -2.0f, 0.0f, 2.0f, "NoiseBurst");
    auto *source = reinterpret_cast<t_Source *>(CreateResource(&_SpatialBase.sources, "engine", nullptr, 0));
    ASSERT_TRUE(AddSoundToSource(source, other));
    EXPECT_EQ(FindSoundEntry(other), nullptr);
    ASSERT_TRUE(AddEntryMember(entry, source));
    EXPECT_EQ(FindSoundEntry(other), entry);
    // A member going away leaves the entry.
    source->resource.usecount = 1;
    RemoveResource(&source->resource);
    EXPECT_EQ(other->source, nullptr);
    s->resource.usecount = 1;
    RemoveResource(&s->resource);
    EXPECT_TRUE(IsListEmpty(&entry->members));
}

TEST_F(SpatialTest, DopplerShiftsThePitchOfAMovingSoundOrListener) {
    constexpr float kSpeed = 34.3f;   // m/s, a tenth of the speed of sound
    struct Case {
        float sound;       // m/s along z, towards the listener when negative
        float listener;    // m/s along z
        int32_t factor;    // Q14
        double hz;
        const char *why;
    };
    const Case cases[] = {
        {-kSpeed, 0.0f, 0x4000, 1000.0 / 0.9, "coming closer: higher"},
        {kSpeed, 0.0f, 0x4000, 1000.0 / 1.1, "going away: lower"},
        {0.0f, kSpeed, 0x4000, 1000.0 * 1.1, "the listener coming closer: higher"},
        {-kSpeed, 0.0f, 0, 1000.0, "a factor of 0: no shift"},
        {0.0f, 0.0f, 0x4000, 1000.0, "standing still: no shift"},
    };
    t_Sound *s = NewSound("car", 0.0f, 0.0f, 100.0f);
    ASSERT_NE(s, nullptr);
    s->flags = SPAT_STEREO | SPAT_DOPPLER;   // no distance loss: the level stays
    T_3D_CONTEXT camera = Camera(0.0f);
    SetSpatialContext(&camera);
    const float step = float(SPU_BLOCK_FRAMES) / float(SPU_RATE);   // s a block
    for (const Case &c : cases) {
        s->z = 100.0f;
        camera.camera.camera.m[14] = 0.0f;
        s->params[2][0] = c.factor;
        ASSERT_EQ(KeyOnSound(s), 1u) << c.why;
        std::vector<float> heard;
        for (uint32_t b = 0; b < 8; ++b) {
            SpuPumpBlocks(1);
            if (b >= 2) {
                for (uint32_t i = 0; i < SPU_BLOCK_FRAMES; ++i) {
                    heard.push_back(_SpuBase.buffer[2 * i] / 32768.0f);
                }
            }
            s->z += c.sound * step;
            camera.camera.camera.m[14] += c.listener * step;
            UpdateSound(s);
        }
        KeyOffSound(s);
        EXPECT_NEAR(PeakFrequency(heard, 4410, SPU_RATE), c.hz, 10.0) << c.why;
    }
    // Switching to another camera far off is no motion of the listener.
    T_3D_CONTEXT far = Camera(0.0f, 0.0f, -100.0f);
    s->z = 100.0f;
    camera.camera.camera.m[14] = 0.0f;
    s->params[2][0] = 0x4000;
    ASSERT_EQ(KeyOnSound(s), 1u);
    Pump(2);
    UpdateSound(s);
    SetSpatialContext(&far);
    for (uint32_t b = 0; b < 4; ++b) {
        UpdateSound(s);
        // One block: bins of 43 Hz.
        EXPECT_NEAR(PeakFrequency(Pump(1), SPU_BLOCK_FRAMES, SPU_RATE), 1000.0, 30.0) << "block " << b;
    }
    KeyOffSound(s);
}

TEST_F(SpatialTest, SurroundPutsWhatIsBehindInOppositePhase) {
    struct Case {
        uint32_t flags;
        float z;
        double sign;   // of the channels' correlation
        const char *why;
    };
    const Case cases[] = {
        {SPAT_STEREO | SPAT_SURROUND, -2.0f, -1.0, "behind, surround: opposite phase"},
        {SPAT_STEREO | SPAT_SUPER_SURROUND, -2.0f, -1.0, "behind, super surround too"},
        {SPAT_STEREO, -2.0f, 1.0, "behind without surround: in phase"},
        {SPAT_STEREO | SPAT_SURROUND, 2.0f, 1.0, "ahead, surround: in phase"},
    };
    t_Sound *s = NewSound("behind", 0.0f, 0.0f, -2.0f);
    ASSERT_NE(s, nullptr);
    for (const Case &c : cases) {
        s->flags = c.flags;
        s->z = c.z;
        ASSERT_EQ(KeyOnSound(s), 1u) << c.why;
        const Heard h = PumpBoth(2);
        KeyOffSound(s);
        EXPECT_NEAR(Correlation(h), c.sign, 0.01) << c.why;
        EXPECT_NEAR(Rms(h.left), Rms(h.right), 0.01 * Rms(h.left)) << c.why;
    }
    // Half behind: super surround takes more of it to the rear (the channels' difference)
    // than surround.
    auto rear = [&](uint32_t flags) {
        s->flags = flags;
        EXPECT_EQ(KeyOnSound(s), 1u);
        const Heard h = PumpBoth(2);
        KeyOffSound(s);
        std::vector<float> sum;
        std::vector<float> difference;
        for (size_t i = 0; i < h.left.size(); ++i) {
            sum.push_back(h.left[i] + h.right[i]);
            difference.push_back(h.left[i] - h.right[i]);
        }
        return Rms(difference) / Rms(sum);
    };
    s->x = 2.0f;
    s->z = -2.0f;
    EXPECT_GT(rear(SPAT_STEREO | SPAT_SUPER_SURROUND), 2.0 * rear(SPAT_STEREO | SPAT_SURROUND));
    EXPECT_GT(rear(SPAT_STEREO | SPAT_SURROUND), 1.5 * rear(SPAT_STEREO));
}

TEST_F(SpatialTest, TheListenersRoomSetsTheReverbAndItsWallsMuffle) {
    auto *hall = reinterpret_cast<T_SPATIAL_ROOM *>(CreateResource(&_SpatialBase.rooms, "hall", nullptr, 0));
    ASSERT_NE(hall, nullptr);
    hall->reverbmode = 6;
    hall->dimensions[0] = hall->dimensions[1] = hall->dimensions[2] = 20;
    hall->obstructiondepth = 0x2000;
    t_Sound *s = NewSound("burst", 0.0f, 0.0f, 1.0f, "NoiseBurst");
    ASSERT_NE(s, nullptr);
    // The tail after the burst (21.5 blocks) ends.
    auto tail = [&](uint32_t flags, float z) {
        SpuClearReverbWorkArea(6);
        s->params[4][0] = 0x800;
        s->flags = SPAT_DIST | SPAT_STEREO | flags;
        s->z = z;
        EXPECT_EQ(KeyOnSound(s), 1u);
        PumpBoth(23);
        EXPECT_EQ(s->sample->flags & SMP_PLAYING, 0u);
        return Rms(PumpBoth(8).left);
    };
    T_3D_CONTEXT camera = Camera(0.0f, 50.0f, 0.0f);
    SetSpatialContext(&camera);
    s->x = 50.0f;
    T_SPU_REVERB_PARAM p = {};
    EXPECT_EQ(tail(SPAT_REV, 1.0f), 0.0) << "outside every room: no reverb";
    SpuGetReverbModeParam(&p);
    EXPECT_EQ(p.mode, 0u);

    // The listener walks into the hall: it takes the hall's reverb from the next placement on.
    camera.camera.camera.m[12] = 0.0f;
    s->x = 0.0f;
    const double near = tail(SPAT_REV, 1.0f);
    SpuGetReverbModeParam(&p);
    EXPECT_EQ(p.mode, 6u);
    EXPECT_GT(near, 0.001);
    EXPECT_EQ(tail(0, 1.0f), 0.0) << "a sound without a send";
    // Four times as far: the relative send falls with the sound, the independent one not.
    EXPECT_NEAR(tail(SPAT_REV, 4.0f) / near, 0.25, 0.02);
    const double independent = tail(SPAT_REVIND, 1.0f);
    EXPECT_NEAR(tail(SPAT_REVIND, 4.0f) / independent, 1.0, 0.05);

    // A sound outside the hall is heard through its wall.
    SpuClearReverbWorkArea(6);
    s->flags = SPAT_STEREO;
    s->z = 5.0f;
    ASSERT_EQ(KeyOnSound(s), 1u);
    const double inside = Rms(PumpBoth(4).left);
    KeyOffSound(s);
    s->z = 15.0f;
    SpuClearReverbWorkArea(6);
    ASSERT_EQ(KeyOnSound(s), 1u);
    const double outside = Rms(PumpBoth(4).left);
    KeyOffSound(s);
    EXPECT_NEAR(outside / inside, 1.0 - double(0x2000) / SPU_FULL_VOLUME, 0.01);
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

    // Auto-stop: a sound whose sample ended stops, and a source whose sounds all did.
    t_Sound *burst = NewSound("burst", 0.0f, 0.0f, 1.0f, "NoiseBurst");
    ASSERT_TRUE(AddSoundToSource(source, burst));
    for (uint32_t flags : {0u, uint32_t(SPAT_AUTOSTOP)}) {
        for (uint32_t i = 0; i < source->count; ++i) {
            source->sounds[i]->flags = (source->sounds[i]->flags & ~SPAT_AUTOSTOP) | flags;
        }
        source->flags = flags;
        EXPECT_EQ(KeyOnSource(source, 0), 4u);
        Pump(23);   // the burst and the sine (43 blocks) keep on: the sine is still heard
        UpdateSource(source);
        EXPECT_EQ((burst->flags & SPAT_PLAYING) != 0, flags == 0);
        EXPECT_NE(source->flags & SPAT_PLAYING, 0u);
        Pump(22);
        UpdateSource(source);
        EXPECT_EQ((source->flags & SPAT_PLAYING) != 0, flags == 0);
        KeyOffSource(source, 0);
    }

    // Entries and rooms are records in memory of their types; removing a sound takes it
    // out of its source.
    auto *entry = reinterpret_cast<T_SPATIAL_ENTRY *>(CreateResource(&_SpatialBase.entries, "scene", nullptr, 0));
    auto *room = reinterpret_cast<T_SPATIAL_ROOM *>(CreateResource(&_SpatialBase.rooms, "hall", nullptr, 0));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(entry->resource.node.type, RT_SPATIAL_ENTRIES);
    EXPECT_EQ(room->resource.node.type, RT_SPATIAL_ROOMS);
    EXPECT_EQ(spat_handler[1][0], 2) << "the first word is the parameter count";
    burst->resource.usecount = 1;
    RemoveResource(&burst->resource);
    EXPECT_EQ(source->count, 3u);
}

// The program's road: a renderer makes its 3D context active on the device, and a
// sound placed after that is heard from that context's camera.
class SpatialSceneTest : public devicetest::DeviceTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(SamplesFolder() / "Sine1k.wav")) << "the content samples are not generated";
        InitGeodex();
        InitResourceSystem((Installation().string() + "/").c_str());
        AddScriptResourceHandler();
        exectest::CatchLog();
        system.adapters = {devicetest::SmallAdapter(640, 480)};
        system.backend = gpu::Backend::Recording;
        gpu::UseFakeAdapters(&system);
        ASSERT_EQ(InitLimner(nullptr), 1u);
        Open();
        InitVision();
        SpuPumpBlocks(0);
        SpuReset();
        ASSERT_TRUE(InitSpatial());
    }
    void TearDown() override {
        CloseSpatial();
        CloseSpuSound();
        SpuReset();
        CloseVision();
        RemoveLimner();
        devicetest::DeviceTest::TearDown();
        SetPrintfPipe(nullptr);
        CloseResourceSystem();
    }
    gpu::FakeSystem system;
};

TEST_F(SpatialSceneTest, ASoundFollowsTheContextTheRendererMadeActive) {
    auto *s = reinterpret_cast<t_Sound *>(CreateResource(
        &_SpatialBase.sounds, "left", OpenResource(&_SoundBase.samples.list, "Sine1k", 0, 0), 0));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->sample, nullptr);
    s->x = -3.0f;
    s->z = 1.0f;
    T_3D_CONTEXT ahead = {};
    T_3D_CONTEXT turned = {};
    SetDefault3DContext(&ahead);
    SetDefault3DContext(&turned);
    FMatMakeYRot(&turned.camera.camera, float(M_PI));
    SetActive3DContext(&turned, nullptr);
    ASSERT_EQ(KeyOnSound(s), 1u);
    const Heard before = PumpBoth(2);
    EXPECT_GT(Rms(before.right), 2.0 * Rms(before.left)) << "the turned camera has it on its right";
    SetActive3DContext(&ahead, nullptr);
    UpdateSound(s);
    const Heard after = PumpBoth(2);
    EXPECT_GT(Rms(after.left), 2.0 * Rms(after.right));
    KeyOffSound(s);
}

}  // namespace
