// Banks and groups on a pool of 4 sources: the cases of voices, priorities, member
// values and slots as one table; members played and stopped together; resources locked
// and copied through the members; a group sound heard on the side of its group.
#include "soundfile_fixture.h"

#include <functional>

using namespace soundtest;

namespace {

// Fixture that starts the sound manager on its 4-source pool and hands out looping tones, banks
// and groups under fresh names. Clear removes what they made, so several cases can run on one
// started manager.
class Bank : public FileTest {
public:
    void SetUp() override {
        FileTest::SetUp();
        Start();
        ASSERT_EQ(_SoundManager.totalsources, 4u);
    }
    // A looping sound does not run out, so it holds its source until something stops it and a case
    // can count on the pool being filled.
    cSound *Looping(uint8_t priority) {
        cSound *s = MakeTone(("tone" + std::to_string(made++)).c_str());
        EXPECT_NE(s, nullptr);
        s->SetLoop(true);
        s->SetPriority(priority);
        return s;
    }
    // The bank is the object hung on the created resource; callers that need the resource itself
    // go through bank->owner. Members are equal 440 Hz tones of a tenth of a second at level 0.8,
    // figures the mix test below counts on.
    cSoundBank *NewBank(uint32_t members) {
        T_RESOURCE *r = CreateResource(&_SoundManager.banks, ("bank" + std::to_string(made++)).c_str(), nullptr, 0);
        EXPECT_NE(r, nullptr);
        auto *bank = static_cast<cSoundBank *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object);
        for (uint32_t i = 0; i < members; ++i) {
            bank->AddSound(MakeTone(("member" + std::to_string(made++)).c_str(), 440.0f, 0.8f, kRate / 10));
        }
        return bank;
    }
    T_SOUND_GROUP *NewGroup(uint32_t slots) {
        // The third argument carries the slot count itself, cast to a pointer: NewGroup(4) passes
        // the value 4, not the address of a 4.
        T_RESOURCE *r = CreateResource(&_SoundManager.groups, ("group" + std::to_string(made++)).c_str(),
                                       reinterpret_cast<void *>(uintptr_t(slots)), 0);
        EXPECT_NE(r, nullptr);
        return static_cast<T_SOUND_GROUP *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object);
    }
    void Clear() {
        // Groups and banks go before the sounds they use. Removing a bank also closes its members,
        // so one removal can take several sounds away; reading the head afresh each turn keeps the
        // loop off nodes already gone.
        for (t_List *list : {&_SoundManager.groups, &_SoundManager.banks, &_SoundManager.snds}) {
            while (!IsListEmpty(list)) {
                RemoveResource(reinterpret_cast<T_RESOURCE *>(list->head));
            }
        }
    }
    uint32_t made = 0;
};

fvector Translation(const FMATRIX &m) { return {m.m[12], m.m[13], m.m[14]}; }

}  // namespace

TEST_F(Bank, Cases) {
    struct Case {
        const char *why;
        std::function<void(Bank &)> run;
    };
    const Case cases[] = {
        {"60 one-voice members: the first 50 kept",
         [](Bank &t) {
             cSoundBank *bank = t.NewBank(60);
             EXPECT_EQ(bank->voices, 50u);
             EXPECT_EQ(CountListEntries(&bank->members), 50u);
         }},
        {"3 members, 2 free sources, only priority 255 playing: no play, nothing stopped",
         [](Bank &t) {
             // Two held sources leave 2 of 4 free, one short of the 3 voices needed. The bank gets
             // all its voices or none: a free count still at 2 shows that no source was lent to
             // part of it.
             cSound *a = t.Looping(255);
             cSound *b = t.Looping(255);
             ASSERT_TRUE(a->Play() && b->Play());
             cSoundBank *bank = t.NewBank(3);
             EXPECT_FALSE(bank->Play());
             EXPECT_TRUE(a->IsPlaying() && b->IsPlaying());
             EXPECT_EQ(_SoundManager.freecount, 2u);
             EXPECT_EQ(bank->Member(0)->source, 0u) << "no member plays";
         }},
        {"priority 100, 2 voices, no free source: the 10 and the 20 stop, the 100 plays on",
         [](Bank &t) {
             // Start order and priority differ, so the choice is seen to go by priority: two
             // sources are needed, 10 and 20 are the lowest, and the 100 stays although an equal
             // priority could be taken.
             std::vector<cSound *> held = {t.Looping(20), t.Looping(100), t.Looping(10), t.Looping(255)};
             for (cSound *s : held) {
                 ASSERT_TRUE(s->Play());
             }
             cSoundBank *bank = t.NewBank(2);
             bank->SetPriority(100);
             EXPECT_TRUE(bank->Play());
             EXPECT_FALSE(held[0]->IsPlaying());
             EXPECT_TRUE(held[1]->IsPlaying());
             EXPECT_FALSE(held[2]->IsPlaying());
             EXPECT_TRUE(held[3]->IsPlaying());
         }},
        {"member gains with 2 values on 3 members set the first two",
         [](Bank &t) {
             cSoundBank *bank = t.NewBank(3);
             const float gains[] = {0.2f, 0.3f};
             bank->SetMemberGains(gains, 2);
             EXPECT_FLOAT_EQ(bank->Member(0)->gain, 0.2f);
             EXPECT_FLOAT_EQ(bank->Member(1)->gain, 0.3f);
             EXPECT_FLOAT_EQ(bank->Member(2)->gain, 1.0f);
             const float pitches[] = {0.5f, 2.0f, 1.5f, 9.0f};
             bank->SetMemberPitches(pitches, 4);
             EXPECT_FLOAT_EQ(bank->Member(2)->pitch, 1.5f) << "a count past the members stops at the last";
         }},
        {"the bank's minimum gain reaches every member; the bank keeps it unclamped",
         [](Bank &t) {
             cSoundBank *bank = t.NewBank(3);
             bank->SetMinGain(0.3f);
             for (uint32_t i = 0; i < 3; ++i) {
                 EXPECT_FLOAT_EQ(bank->Member(i)->mingain, 0.3f);
             }
             // The clamp happens in the member, not in the bank: 1.5 stays 1.5 in the bank and
             // becomes 1.0 in member 1. A reader of the bank's own mingain cannot assume a value
             // up to 1.
             bank->SetMinGain(1.5f);
             EXPECT_FLOAT_EQ(bank->mingain, 1.5f);
             EXPECT_FLOAT_EQ(bank->Member(1)->mingain, 1.0f);
         }},
        {"a bank is refused as a member",
         [](Bank &t) {
             cSoundBank *outer = t.NewBank(1);
             outer->AddSound(t.NewBank(2));
             EXPECT_EQ(outer->voices, 1u);
         }},
        {"slot 9 of a 4-slot group plays the default slot",
         [](Bank &t) {
             T_SOUND_GROUP *group = t.NewGroup(4);
             cSound *s = t.Looping(255);
             SetGroupSound(group, s, 2, true, false);
             // Slot 9 lies past the 4 slots and falls back to this index. Slot 1 exists but is
             // empty, and that gets no fallback: the play returns false.
             group->defaultslot = 2;
             EXPECT_TRUE(PlayGroupSound(group, 9));
             EXPECT_TRUE(s->IsPlaying());
             EXPECT_FALSE(PlayGroupSound(group, 1)) << "an empty slot plays nothing";
         }},
        {"the group moves to the stopped list only after its second slot stops",
         [](Bank &t) {
             T_SOUND_GROUP *group = t.NewGroup(2);
             SetGroupSound(group, t.Looping(255), 0, true, false);
             SetGroupSound(group, t.Looping(255), 1, true, false);
             EXPECT_EQ(GetNodePosition(&_SoundManager.stoppedgroups, &group->node.node), 0);
             ASSERT_TRUE(PlayGroupSound(group, 0) && PlayGroupSound(group, 1));
             // Two slots are sounding, yet the value is 1: playing is a yes-or-no mark for the
             // group, not a count of slots. It drops to 0 with the last slot to stop, and the
             // group changes lists then.
             EXPECT_EQ(group->playing, 1u);
             EXPECT_GE(GetNodePosition(&_SoundManager.playinggroups, &group->node.node), 0);
             StopGroupSound(group, 0);
             EXPECT_EQ(group->playing, 1u);
             EXPECT_FALSE(AllGroupSoundsStopped(group));
             StopGroupSound(group, 1);
             EXPECT_EQ(group->playing, 0u);
             EXPECT_TRUE(AllGroupSoundsStopped(group));
             EXPECT_GE(GetNodePosition(&_SoundManager.stoppedgroups, &group->node.node), 0);
         }},
        {"a slot offset in a turned group lands at the group's position plus the offset turned",
         [](Bank &t) {
             T_SOUND_GROUP *group = t.NewGroup(1);
             cSound *s = t.Looping(255);
             // Placed before SetGroupSound, which takes the sound's matrix into the slot at that
             // moment; from then on this position serves as the offset within the group.
             s->SetPosition3f(0.0f, 0.0f, 2.0f);
             SetGroupSound(group, s, 0, true, false);
             EXPECT_EQ(Translation(group->slots[0].matrix).z, 2.0f) << "the slot took the sound's matrix";
             FMatMakeYRot(&group->matrix, 3.14159265f / 2.0f);
             group->matrix.m[12] = 5.0f;
             fvector offset = {0.0f, 0.0f, 2.0f};
             fvector turned;
             // The offset is turned here but not moved: the checks add the group's 5 themselves,
             // and the length of 2 asked for below would not hold with the translation in it. The
             // sign of x is left open, so the sound lands near x = 7 or x = 3.
             ApplyFMatrixFV(&group->matrix, &offset, &turned);
             ASSERT_TRUE(PlayGroupSound(group, 0));
             const fvector p = Translation(s->matrix);
             EXPECT_NEAR(p.x, 5.0f + turned.x, 1e-5);
             EXPECT_NEAR(p.y, turned.y, 1e-5);
             EXPECT_NEAR(p.z, turned.z, 1e-5);
             EXPECT_NEAR(std::fabs(turned.x), 2.0f, 1e-5) << "a quarter turn about y takes z to x";
             // Velocity comes from the distance to the last position. That has to match the new
             // place after a play, or the jump into the group would count as movement.
             EXPECT_EQ(s->lastposition.x, p.x) << "no velocity at the first update";
             group->matrix.m[13] = 3.0f;
             _SoundManager.Update();
             EXPECT_NEAR(Translation(s->matrix).y, 3.0f, 1e-5) << "the update pass moves it with the group";
         }},
    };
    // A fatal assertion inside a lambda leaves just that lambda, so Clear still runs for the next
    // case. The checks after it report a source that was not given back under the case that kept
    // it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        c.run(*this);
        Clear();
        EXPECT_EQ(_SoundManager.freecount, 4u);
        EXPECT_TRUE(IsListEmpty(&_SoundManager.playing));
    }
}

TEST_F(Bank, MembersPlayAndStopTogether) {
    cSoundBank *bank = NewBank(3);
    bank->SetLoop(true);
    bank->SetGain(0.25f);
    ASSERT_TRUE(bank->Play());
    EXPECT_EQ(_SoundManager.freecount, 1u);
    EXPECT_EQ(CountListEntries(&_SoundManager.playing), 1u) << "the members play through the bank";
    for (uint32_t i = 0; i < 3; ++i) {
        const cSound *m = bank->Member(i);
        EXPECT_EQ(bank->sourcenames[i], m->source);
        EXPECT_EQ(audio::GetSourcei(m->source, audio::SOURCE_STATE), audio::PLAYING);
    }
    bank->Pause();
    EXPECT_EQ(audio::GetSourcei(bank->sourcenames[2], audio::SOURCE_STATE), audio::PAUSED);
    bank->Resume();
    EXPECT_EQ(audio::GetSourcei(bank->sourcenames[2], audio::SOURCE_STATE), audio::PLAYING);
    // Equal tones in phase add by amplitude: the peak is 3 * 0.8 * 0.25 = 0.6, which over the
    // square root of 2 is an RMS of 0.424. The bank gain also keeps the sum below full scale; at
    // gain 1 the peak would be 2.4.
    const std::vector<int16_t> mix = Render(kRate / 10);
    EXPECT_NEAR(Rms(mix), 3 * 0.8 * 0.25 / std::sqrt(2.0), 0.03) << "three tones in phase";
    bank->Stop();
    EXPECT_EQ(_SoundManager.freecount, 4u);
    EXPECT_EQ(bank->sourcenode, nullptr);

    bank->SetLoop(false);
    ASSERT_TRUE(bank->Play());
    RenderUntilStopped(bank, 2.0);
    EXPECT_FALSE(bank->IsPlaying()) << "a one-shot bank stops when every member has ended";
    EXPECT_EQ(_SoundManager.freecount, 4u);
}

TEST_F(Bank, ResourcesGoThroughTheMembers) {
    cSoundBank *bank = NewBank(2);
    auto *holder = bank->owner;
    const T_RESOURCE *member = &bank->Member(0)->owner->resource;
    EXPECT_NE(LockResource(&holder->resource), 0u);
    UnlockResource(&holder->resource);
    EXPECT_FALSE(member->flags & RF_LOCKED);
    EXPECT_EQ(bank->Member(0)->ramblock, nullptr) << "unlocking the bank gave the members' Sound Ram back";
    // The second lock leaves the members locked while the bank is copied.
    EXPECT_NE(LockResource(&holder->resource), 0u);
    EXPECT_TRUE(member->flags & RF_LOCKED);
    bank->SetGain(0.5f);
    T_RESOURCE *r = DuplicateResource(&_SoundManager.banks, &holder->resource, 0, 0);
    ASSERT_NE(r, nullptr);
    auto *copy = static_cast<cSoundBank *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object);
    EXPECT_EQ(copy->voices, 2u);
    EXPECT_NE(copy->Member(0), bank->Member(0));
    EXPECT_FLOAT_EQ(copy->Member(1)->gain, 0.5f);
    EXPECT_EQ(CountListEntries(&_SoundManager.snds), 4u) << "the copies are sounds of their own";
    RemoveResource(r);
    EXPECT_EQ(CountListEntries(&_SoundManager.snds), 2u) << "a bank closes its members";
    // The member is removed directly, not through its bank, so it has to come off the bank's list
    // too, or the bank would keep a pointer to a closed sound.
    RemoveResource(bank->Member(0) != nullptr ? &bank->Member(0)->owner->resource : nullptr);
    EXPECT_EQ(bank->voices, 1u) << "a member that goes first leaves the bank";
}

TEST_F(Bank, GroupSoundIsHeardOnTheSideOfItsGroup) {
    // The output is chosen between Release and Init, so the manager that SetUp started goes down
    // before the two-channel file takes over.
    _SoundManager.Release();
    wav = root / "stereo.wav";
    ASSERT_TRUE(audio::SetLoopbackMode(wav.c_str(), kRate, 2));
    _SoundManager.Init(SOUND_RAM_DEFAULT, 0);
    T_SOUND_GROUP *group = NewGroup(1);
    cSound *s = Looping(255);
    SetGroupSound(group, s, 0, true, false);
    // Results leave through pointers because ASSERT_TRUE returns without a value and needs a void
    // function. The mix is interleaved: even samples are left, odd ones right.
    const auto energy = [this](double *left, double *right) {
        std::vector<int16_t> mix(kRate / 4 * 2);
        ASSERT_TRUE(audio::RenderLoopback(kRate / 4, mix.data()));
        *left = *right = 0.0;
        for (size_t i = 0; i + 1 < mix.size(); i += 2) {
            *left += double(mix[i]) * mix[i];
            *right += double(mix[i + 1]) * mix[i + 1];
        }
    };
    group->matrix.m[12] = 10.0f;
    ASSERT_TRUE(PlayGroupSound(group, 0));
    _SoundManager.Update();
    double left = 0.0;
    double right = 0.0;
    energy(&left, &right);
    // More than 6 dB means about four times the energy on the group's side.
    EXPECT_GT(10.0 * std::log10(right / left), 6.0);
    group->matrix.m[12] = -10.0f;
    _SoundManager.Update();
    energy(&left, &right);
    EXPECT_GT(10.0 * std::log10(left / right), 6.0) << "the sound follows its group";
}
