// Listeners: the reset values and the listener update in its order, the doppler heard as a
// source passes the listener, and which listener is current once one is deleted.
#include "soundfile_fixture.h"

using namespace soundtest;

namespace {

class Listeners : public FileTest {};

// Gives null when the resource cannot be made, so the tests assert the result before use. Making a
// listener does not make it current; a test assigns _SoundManager.listener itself.
T_SOUND_LISTENER *MakeListener(const char *name) {
    T_RESOURCE *r = CreateResource(&_SoundManager.listeners, name, nullptr, 0);
    return r != nullptr ? static_cast<T_SOUND_LISTENER *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object) : nullptr;
}

T_RESOURCE *ResourceOf(T_SOUND_LISTENER *listener) { return &listener->owner->resource; }

void PlaceListener(T_SOUND_LISTENER *listener, float x, float y, float z) {
    listener->matrix.m[12] = x;
    listener->matrix.m[13] = y;
    listener->matrix.m[14] = z;
}

// The callback of a camera listener: copies the frame its owner object holds.
void CopyOwnerFrame(T_SOUND_LISTENER *listener) {
    listener->matrix = *static_cast<const FMATRIX *>(GetListenerOwner(listener));
}

void ExpectVector(const fvector &v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

}  // namespace

TEST_F(Listeners, ResetThenUpdateTakesTheFrameOfItsCallback) {
    Start();
    T_SOUND_LISTENER *camera = MakeListener("Camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->owner->object, camera);
    ExpectVector(camera->at, 0.0f, 0.0f, 1.0f);
    ExpectVector(camera->up, 0.0f, -1.0f, 0.0f);
    ExpectVector(*GetListenerPosition(camera), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(camera->mode, 2u);
    EXPECT_FLOAT_EQ(camera->gain, _SoundManager.fader.target);

    // Rows: side, down, view, position.
    const FMATRIX frame = {{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 3.0f, 4.0f,
                            5.0f, 1.0f}};
    // The callback reads the matrix through this pointer during the pass, so the frame has to
    // outlive the updates. The cast only drops const for the setter; CopyOwnerFrame does not write
    // through it.
    SetListenerOwner(camera, const_cast<FMATRIX *>(&frame));
    camera->callback = CopyOwnerFrame;
    _SoundManager.listener = camera;
    _SoundManager.Update();
    ExpectVector(*GetListenerPosition(camera), 3.0f, 4.0f, 5.0f);
    fvector direction;
    // Direction is the view row as it stands. Up is the down row reversed: (0, -1, 0) in the frame
    // becomes (0, 1, 0).
    GetListenerDirection(camera, &direction);
    ExpectVector(direction, 1.0f, 0.0f, 0.0f);
    ExpectVector(camera->up, 0.0f, 1.0f, 0.0f);
    // From the origin to (3, 4, 5) in one pass, at 60 passes a second: 3 * 60 = 180, then 240 and
    // 300. The next pass finds the same place, so the velocity falls to 0.
    ExpectVector(*GetListenerVelocity(camera), 180.0f, 240.0f, 300.0f);
    fvector heard;
    audio::GetListener3f(audio::POSITION, &heard.x, &heard.y, &heard.z);
    ExpectVector(heard, 3.0f, 4.0f, 5.0f);
    audio::GetListener3f(audio::VELOCITY, &heard.x, &heard.y, &heard.z);
    ExpectVector(heard, 180.0f, 240.0f, 300.0f);
    _SoundManager.Update();
    ExpectVector(*GetListenerVelocity(camera), 0.0f, 0.0f, 0.0f);

    SetListenerGain(camera, 0.25f);
    EXPECT_FLOAT_EQ(audio::GetListenerf(audio::GAIN), 0.25f);
}

TEST_F(Listeners, CountdownsHoldDopplerAndVolumeForTheirPasses) {
    Start();
    // Attribute 2 counts doppler-off passes. All three values are 2, so two passes run with
    // doppler and fader target at 0, and the world scale of 2 gives 1 / 2 = 0.5 in the third.
    _SoundManager.SetConfigAttr(1, 2.0f);
    _SoundManager.SetConfigAttr(2, 2.0f);
    _SoundManager.SetConfigAttr(3, 2.0f);
    _SoundManager.mastergain = 0.8f;
    struct Pass {
        float doppler;   // factor handed over in the pass
        float target;    // of the master fader
        const char *why;
    };
    const Pass passes[] = {
        {0.0f, 0.0f, "first pass of the countdowns"},
        {0.0f, 0.0f, "second pass"},
        {0.5f, 0.8f, "run out: 1 / world scale and the master gain"},
    };
    for (const Pass &p : passes) {
        SCOPED_TRACE(p.why);
        _SoundManager.Update();
        EXPECT_FLOAT_EQ(_SoundManager.dopplerfactor, p.doppler);
        EXPECT_FLOAT_EQ(audio::GetDopplerFactor(), p.doppler);
        EXPECT_FLOAT_EQ(_SoundManager.fader.target, p.target);
    }
}

// A 1 kHz source passes the listener at 20 m/s, 2 m to its side; 100 ms windows while it
// approaches (15 m before) and recedes (15 m after).
TEST_F(Listeners, DopplerIsHeardAsASourcePasses) {
    struct Case {
        uint32_t countdown;   // doppler-off passes set before the pass
        double approach, recede;   // Hz
        const char *why;
    };
    // Coming, 1000 * 343.3 / (343.3 - 20) is about 1062 Hz; going, 1000 * 343.3 / (343.3 + 20) is
    // about 945 Hz. The 1 % tolerance is about 10 Hz, well under either shift. A countdown of 1000
    // outlasts the 120 passes of 2 seconds.
    const Case cases[] = {
        {0, 1000.0 * 343.3 / 323.3, 1000.0 * 343.3 / 363.3, "about 6 % higher, then 5.5 % lower"},
        {1000, 1000.0, 1000.0, "a doppler-off countdown over the pass: no shift"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Start();
        cSound *tone = MakeTone("tone", 1000.0f, 0.8f, kRate);
        ASSERT_NE(tone, nullptr);
        tone->SetLoop(true);
        tone->SetPositionMode(2);
        // x runs from -20 at pass 0 through 0 at pass 60 to 20 at pass 120. The windows at 0.2 and
        // 1.7 seconds cover -16 to -14 and 14 to 16.
        const auto x = [](uint32_t pass) { return -20.0f + 20.0f * float(pass) / 60.0f; };
        tone->SetPosition3f(x(0), 2.0f, 0.0f);
        // Keeps the placing of the sound from counting as movement: 20 units from the origin
        // within one pass would be 1200 a second.
        tone->SetLastPosition({x(0), 2.0f, 0.0f});
        _SoundManager.SetConfigAttr(2, float(c.countdown));
        ASSERT_TRUE(tone->Play());
        RenderPasses(2.0, [&](uint32_t pass) { tone->SetPosition3f(x(pass), 2.0f, 0.0f); });
        // The manager is released before the file is measured, and the fixture's flag is cleared
        // because this went past the fixture.
        _SoundManager.Release();
        started = false;
        EXPECT_NEAR(SoxStat(wav, "Rough   frequency", "trim 0.2 0.1"), c.approach, c.approach * 0.01);
        EXPECT_NEAR(SoxStat(wav, "Rough   frequency", "trim 1.7 0.1"), c.recede, c.recede * 0.01);
    }
}

// Listed in the order Default, A, B. A directional sound ahead of B, at the side of Default,
// shows by its cone which listener it was last evaluated for.
TEST_F(Listeners, DeletingListenersLeavesOneBeforeOrNone) {
    Start();
    T_SOUND_LISTENER *first = _SoundManager.listener;
    ASSERT_NE(first, nullptr);
    T_SOUND_LISTENER *a = MakeListener("A");
    T_SOUND_LISTENER *b = MakeListener("B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Seen from the horn, which faces +z, this is 90 degrees to the side, past the outer angle of
    // 1.0 radian. B stays at the origin, straight ahead.
    PlaceListener(first, 20.0f, 0.0f, -10.0f);
    cSound *horn = MakeTone("horn");
    ASSERT_NE(horn, nullptr);
    horn->SetLoop(true);
    horn->SetPositionMode(2);
    horn->SetPosition3f(0.0f, 0.0f, -10.0f);
    horn->SetDirection3f(0.0f, 0.0f, 1.0f);
    horn->SetConeInnerAngle(0.5f);
    horn->SetConeOuterAngle(1.0f);
    horn->SetConeOuterGain(0.25f);
    ASSERT_TRUE(horn->Play());
    _SoundManager.listener = b;
    _SoundManager.Update();
    EXPECT_FLOAT_EQ(horn->conegain, 1.0f) << "B is ahead of it";

    _SoundManager.fader.current = 0.7f;
    // B is current and stays in the list, yet removing A switches to Default, the entry before A,
    // which takes its gain from the fader's current value.
    ASSERT_TRUE(RemoveResource(ResourceOf(a)));
    EXPECT_EQ(_SoundManager.listener, first) << "the one before a listener that was not current";
    EXPECT_FLOAT_EQ(first->gain, 0.7f);
    EXPECT_FLOAT_EQ(audio::GetListenerf(audio::GAIN), 0.7f);
    _SoundManager.Update();
    EXPECT_FLOAT_EQ(horn->conegain, 0.25f) << "Default is at its side";

    // Default heads the list, so nothing comes before it and the current listener becomes null
    // although B is still there.
    ASSERT_TRUE(RemoveResource(ResourceOf(first)));
    EXPECT_EQ(_SoundManager.listener, nullptr) << "the current one with none before it";
    _SoundManager.Update();
    EXPECT_TRUE(horn->IsPlaying());
    EXPECT_FLOAT_EQ(horn->conegain, 0.25f) << "no listener: the cone keeps its last factors";

    ASSERT_TRUE(RemoveResource(ResourceOf(b)));
    EXPECT_EQ(_SoundManager.listener, nullptr);
    ASSERT_NE(MakeListener("C"), nullptr);
    EXPECT_EQ(_SoundManager.listener, nullptr) << "a new listener is not made current by itself";
    // C exists but is not current, so the pass and the render have to work with a null listener.
    _SoundManager.Update();
    Render(kPass);
    EXPECT_TRUE(horn->IsPlaying());
}
