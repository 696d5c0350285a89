// Sound Ram without the output layer: first fit from the front, the free list ordered by
// address and coalesced, a random sequence against a model, and the lock bits of samples
// with the refusal when the budget is spent.
#include "sound_fixture.h"

#include <map>
#include <random>

using namespace soundtest;

namespace {

// Drives the Sound Ram allocator through its own calls and reads the region's free list back, so
// that both the addresses handed out and the bookkeeping are compared. The allocator tests work on
// one small region of 1000 bytes, made and released by the fixture around each test, which lets
// offsets and sizes be written as plain numbers. The two tests of samples swap it for a region of
// the default size and go through resources and their locks instead. All of them share the global
// _SoundManager, so a region must be released before another is set up.
T_MEM_REGION *Ram() { return &_SoundManager.soundram; }

// The free ranges as (offset, size) from the region's start, in list order.
std::vector<std::pair<uint32_t, uint32_t>> FreeRanges() {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    // The list ends in a tail node whose succ is null; the loop stops before it, so an empty free
    // list gives no ranges.
    for (t_sNode *n = Ram()->freelist.head; n->succ != nullptr; n = n->succ) {
        // The cast relies on the list node lying at the very start of T_SOUNDRAM_BLOCK.
        auto *b = reinterpret_cast<T_SOUNDRAM_BLOCK *>(n);
        ranges.emplace_back(uint32_t(b->address - Ram()->start), b->size);
    }
    return ranges;
}

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// Each test gets a fresh region. A test that needs another size releases this one first and leaves
// its own for TearDown to release.
class SoundRam : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a region
        // that was not made.
        ASSERT_TRUE(InitSoundRam(1000));
    }
    void TearDown() override {
        ReleaseSoundRam();
        SoundTest::TearDown();
    }
    uint32_t Offset(void *p) { return uint32_t(static_cast<uint8_t *>(p) - Ram()->start); }
};

}  // namespace

TEST_F(SoundRam, RegionIsSetUpAsOneFreeBlock) {
    EXPECT_STREQ(Ram()->node.name, "Sound Ram");
    EXPECT_EQ(Ram()->node.type, 6);
    EXPECT_EQ(Ram()->type, MEMTYPE_SOUND);
    EXPECT_EQ(Ram()->freebytes, 1000u);
    EXPECT_EQ(Ram()->end - Ram()->start, 1000);
    EXPECT_EQ(FreeRanges(), (Ranges{{0, 1000}}));
}

// Three cuts of 100 leave 700 bytes at offset 300. The frees then meet each way of joining: a has
// no free neighbour, c touches the free tail at 300, and b closes the hole between 0..100 and
// 200..1000.
TEST_F(SoundRam, CutsFromTheFrontAndCoalescesOnFree) {
    void *a = SoundRamAlloc(Ram(), 100);
    void *b = SoundRamAlloc(Ram(), 100);
    void *c = SoundRamAlloc(Ram(), 100);
    EXPECT_EQ(Offset(a), 0u);
    EXPECT_EQ(Offset(b), 100u);
    EXPECT_EQ(Offset(c), 200u);
    EXPECT_EQ(Ram()->freebytes, 700u);
    // low, high, middle
    SoundRamFree(Ram(), a, 100);
    EXPECT_EQ(FreeRanges(), (Ranges{{0, 100}, {300, 700}}));
    SoundRamFree(Ram(), c, 100);
    EXPECT_EQ(FreeRanges(), (Ranges{{0, 100}, {200, 800}}));
    SoundRamFree(Ram(), b, 100);
    EXPECT_EQ(FreeRanges(), (Ranges{{0, 1000}}));
    EXPECT_EQ(Ram()->freebytes, 1000u);
}

TEST_F(SoundRam, WholeRegionAndTheEdges) {
    void *all = SoundRamAlloc(Ram(), 1000);
    ASSERT_NE(all, nullptr);
    // An exact fit must take the block off the list, not leave one of size 0 behind.
    EXPECT_TRUE(FreeRanges().empty());
    EXPECT_EQ(SoundRamAlloc(Ram(), 1), nullptr) << "a failure is an empty result";
    SoundRamFree(Ram(), all, 1000);
    EXPECT_EQ(FreeRanges(), (Ranges{{0, 1000}}));

    // 400 + 400 + 200 fill the region again, and mid stays held so that the two ranges freed next
    // cannot join.
    void *low = SoundRamAlloc(Ram(), 400);
    void *mid = SoundRamAlloc(Ram(), 400);
    void *top = SoundRamAlloc(Ram(), 200);
    SoundRamFree(Ram(), low, 400);
    SoundRamFree(Ram(), top, 200);
    EXPECT_EQ(FreeRanges(), (Ranges{{0, 400}, {800, 200}})) << "a block above every free block goes last";
    EXPECT_EQ(SoundRamAlloc(Ram(), 500), nullptr) << "enough bytes in all, no block large enough";
    // The 300 bytes come off the front of 0..400. The next request of 150 does not fit in the 100
    // left there and goes to 800, leaving 50 at 950.
    EXPECT_EQ(Offset(SoundRamAlloc(Ram(), 300)), 0u) << "first fit";
    EXPECT_EQ(Offset(SoundRamAlloc(Ram(), 150)), 800u);
    // mid covers 400..800. It joins the 100 bytes free at 300, but not the range at 950, because
    // 800..950 is still held.
    SoundRamFree(Ram(), mid, 400);
    EXPECT_EQ(FreeRanges(), (Ranges{{300, 500}, {950, 50}}));
}

TEST_F(SoundRam, RandomSequenceMatchesAModel) {
    // The fixed seed repeats the same sequence in each run, so a failing step number can be
    // reproduced.
    std::mt19937 random(71);
    std::map<uint32_t, uint32_t> held;   // offset -> size
    for (int step = 0; step < 3000; ++step) {
        // An empty model forces an allocation, which also keeps the modulo by held.size() below
        // from dividing by zero.
        if (held.empty() || random() % 2 == 0) {
            const uint32_t size = 1 + random() % 120;
            void *p = SoundRamAlloc(Ram(), size);
            // The model: the lowest gap that fits.
            uint32_t expected = UINT32_MAX, at = 0;
            // The map is ordered by offset, so at is the end of the block before and offset - at
            // the gap between. With 0..100 and 150..200 held, a size of 60 passes over the gap of
            // 50 and is expected at 200.
            for (const auto &[offset, length] : held) {
                if (offset - at >= size) {
                    expected = at;
                    break;
                }
                at = offset + length;
            }
            // The space behind the last held block is no gap between two blocks, so it is tried
            // separately, and only when no lower gap was found.
            if (expected == UINT32_MAX && 1000 - at >= size) {
                expected = at;
            }
            if (expected == UINT32_MAX) {
                ASSERT_EQ(p, nullptr);
                // A refusal changes nothing in the model, and the comparison of the free list is
                // skipped for this step.
                continue;
            }
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(Offset(p), expected);
            held[expected] = size;
        } else {
            auto it = held.begin();
            std::advance(it, random() % held.size());
            // The allocator is told the size by its caller, so the model has to remember it along
            // with the offset.
            SoundRamFree(Ram(), Ram()->start + it->first, it->second);
            held.erase(it);
        }
        // Free ranges: ordered, coalesced, the gaps of the model, bytes conserved.
        Ranges gaps;
        uint32_t at = 0, used = 0;
        for (const auto &[offset, length] : held) {
            // Held blocks that touch give no gap, and freed neighbours come out as one gap, so a
            // list that was not coalesced fails the comparison.
            if (offset > at) {
                gaps.emplace_back(at, offset - at);
            }
            at = offset + length;
            used += length;
        }
        if (at < 1000) {
            gaps.emplace_back(at, 1000 - at);
        }
        ASSERT_EQ(FreeRanges(), gaps) << "step " << step;
        ASSERT_EQ(Ram()->freebytes + used, 1000u);
    }
}

TEST_F(SoundRam, LockBitsOfASample) {
    // The tone has 1000 samples of two bytes, more than the fixture's region holds.
    ReleaseSoundRam();
    ASSERT_TRUE(AddSoundResourceTypes());
    ASSERT_TRUE(InitSoundRam(SOUND_RAM_DEFAULT));
    // The flags a resource is created with, then what must exist: block and decoded copy while
    // locked, and the block again after the unlock.
    struct Case {
        uint16_t flags;
        bool ramatlock, pcmkept, ramafterunlock;
        const char *why;
    };
    const Case cases[] = {
        {SND_RAM_AT_LOCK, true, true, true, "a block at lock, kept at unlock"},
        {SND_RAM_AT_LOCK | SND_FREE_PCM, true, false, true, "the decoded copy dropped after the upload"},
        {SND_RAM_AT_LOCK | SND_RAM_FREE_AT_UNLOCK, true, true, false, "the block given back at unlock"},
        {0, false, true, false, "no block: it would play silence"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        T_SOUND_FILE_INFO info = ToneInfo(440.0f, 0.5f, 1000);
        T_RESOURCE *r = CreateResource(&_SoundManager.snds, "tone", &info, c.flags);
        ASSERT_NE(r, nullptr);
        auto *sound = static_cast<cSound *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object);
        // The flags have no RF_LOCKONADD, so the lock happens here. It succeeds even in the case
        // that takes no block.
        EXPECT_EQ(LockResource(r), 1u);
        EXPECT_EQ(sound->ramblock != nullptr, c.ramatlock);
        EXPECT_EQ(sound->data != nullptr, c.pcmkept);
        UnlockResource(r);
        EXPECT_EQ(sound->ramblock != nullptr, c.ramafterunlock);
        RemoveResource(r);
    }
    RemoveSoundResourceTypes();
}

TEST_F(SoundRam, ExhaustedRamRefusesTheLock) {
    ReleaseSoundRam();
    ASSERT_TRUE(AddSoundResourceTypes());
    ASSERT_TRUE(InitSoundRam(SOUND_RAM_DEFAULT));
    // RF_LOCKONADD makes CreateResource lock at once, so a refused lock fails the whole creation.
    const uint16_t open = SND_RAM_AT_LOCK | RF_LOCKONADD;
    // 1.5 MiB must fit and 0.6 MiB more must not, so both sizes depend on SOUND_RAM_DEFAULT and
    // have to move with it.
    T_SOUND_FILE_INFO big = ToneInfo(440.0f, 0.5f, 786432);   // 1.5 MiB
    ASSERT_NE(CreateResource(&_SoundManager.snds, "big", &big, open), nullptr);

    // A lock that comes with the open closes what it opened.
    T_SOUND_FILE_INFO more = ToneInfo(440.0f, 0.5f, 314573);   // 0.6 MiB
    EXPECT_EQ(CreateResource(&_SoundManager.snds, "more", &more, open), nullptr);
    EXPECT_TRUE(HasLine("No more Sound Ram for more !!"));
    EXPECT_EQ(_ExecBase.lastfileerror, RERR_NO_SOUND_RAM);
    EXPECT_EQ(CountListEntries(&_SoundManager.snds), 1u) << "nothing half-made stays in the list";

    // A lock of a resource someone holds leaves it open and unlocked to the holder.
    exectest::gLog.clear();
    // Cleared so that the code checked below can only come from the second refusal.
    _ExecBase.lastfileerror = 0;
    T_SOUND_FILE_INFO held = ToneInfo(440.0f, 0.5f, 314573);
    T_RESOURCE *r = CreateResource(&_SoundManager.snds, "held", &held, SND_RAM_AT_LOCK);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(LockResource(r), 0u);
    EXPECT_TRUE(HasLine("No more Sound Ram for held !!"));
    EXPECT_EQ(_ExecBase.lastfileerror, RERR_NO_SOUND_RAM);
    EXPECT_EQ(CountListEntries(&_SoundManager.snds), 2u);
    EXPECT_FALSE(r->flags & RF_LOCKED);
    EXPECT_EQ(r->usecount, 1u);

    // A stream takes no Sound Ram.
    auto *sound = static_cast<cSound *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object);
    // Changing the kind by hand reaches the stream case without a file. It is set back before the
    // types are removed, so the object goes as the sample it was made as.
    sound->kind = SOUND_STREAM;
    EXPECT_EQ(LockResource(r), 1u);
    EXPECT_EQ(sound->ramblock, nullptr);
    sound->kind = SOUND_SAMPLE;
    RemoveSoundResourceTypes();
    // Neither resource was unlocked or removed by hand; removing the types has to empty the list.
    EXPECT_TRUE(IsListEmpty(&_SoundManager.snds));
}
