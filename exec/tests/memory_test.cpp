// Memory regions: block sizes, fits, coalescing, the by-address release, the C-heap
// switch, host refusal, the global operators and a randomized run against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "exec/tests/testing.h"

namespace {

// The free block as the region lays it out.
struct FreeView {
    // Must stay the first member: the free list hands out node pointers, and the tests cast them
    // straight to FreeView to reach the size.
    t_sNode node;
    uint32_t size;
};

// A copied record of one free block: its start address and its whole size in bytes, header space
// included. Being a copy, it stays valid after the list changes.
struct Hole {
    uintptr_t at;
    uint32_t size;
};

// Follows the list from its head to the closing node, the one whose succ is null and which is no
// block, so an empty list gives an empty vector. The order is that of the list, which the tests
// expect to be by rising address.
std::vector<Hole> FreeBlocks(const T_MEM_REGION *region)
{
    std::vector<Hole> holes;
    for (t_sNode *n = region->freelist.head; n->succ; n = n->succ) {
        holes.push_back({reinterpret_cast<uintptr_t>(n), reinterpret_cast<FreeView *>(n)->size});
    }
    return holes;
}

// Free bytes of a region with nothing allocated: its size less the record at its start, rounded up
// to 16. For 4096 bytes and a 96-byte record that is 4000. Tests compare freebytes with this to
// prove that every block came back.
uint32_t Capacity(const T_MEM_REGION *region)
{
    return uint32_t(region->end - region->start) - ((sizeof(T_MEM_REGION) + 15) & ~15u);
}

bool EnvNoExecMem()
{
    const char *env = std::getenv("ZVX_NO_EXEC_MEM");
    return env && std::strcmp(env, "1") == 0;
}

// The hook takes no context argument, so this points it at the running test's log_. It is null
// outside a Regions test, and Capture then drops the line.
std::vector<std::string> *captured = nullptr;
void Capture(char *text)
{
    if (captured) {
        captured->push_back(text);
    }
}

// Regions over host blocks of the test's own, whatever ZVX_NO_EXEC_MEM says; the global
// operators stay on the C heap (flag bit 0 clear), so only the test's calls touch them.
class Regions : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = _ExecBase;
        // Set up only if nobody has done so yet, since this list may already hold entries. The
        // region list, by contrast, starts afresh for each test.
        if (!_ExecBase.anchor.head) {
            InitList(&_ExecBase.anchor, "Anchor", nullptr, 1);
        }
        InitList(&_ExecBase.memregions, "Memory free list", nullptr, 6);
        _ExecBase.execmemoff = 0;
        _ExecBase.memflags = 0;
        _ExecBase.allocmode = 0;
        _ExecBase.defaultmemtype = MEMTYPE_MAIN;
        _ExecBase.loghook = Capture;
        _ExecBase.loglevel = 0;
        _ExecBase.logtofile = 0;
        captured = &log_;
    }

    void TearDown() override
    {
        // Goes first, so that the regions are given up while the test's own memory settings are
        // still in force.
        _CloseAlloc();
        captured = nullptr;
        _ExecBase.loghook = saved_.loghook;
        _ExecBase.loglevel = saved_.loglevel;
        _ExecBase.logtofile = saved_.logtofile;
        _ExecBase.execmemoff = saved_.execmemoff;
        _ExecBase.memflags = saved_.memflags;
        _ExecBase.allocmode = saved_.allocmode;
        _ExecBase.defaultmemtype = saved_.defaultmemtype;
        // Goes last: blocks obtained through a test's allocator must be released before that
        // allocator is replaced.
        SetHostBlockAllocator(nullptr, nullptr);
    }

    // The region record lies at the start of the malloc'ed block itself, so size covers the record
    // as well as the usable bytes. InitMemRegion links the region into memregions by priority.
    // From then on _CloseAlloc gives the memory back, and a test must not free it.
    T_MEM_REGION *MakeRegion(uint16_t type, uint32_t size, const char *name, int16_t pri)
    {
        auto *region = static_cast<T_MEM_REGION *>(std::malloc(size));
        InitMemRegion(region, type, size, name, pri);
        return region;
    }

    T_EXEC_BASE saved_;
    std::vector<std::string> log_;
};

TEST_F(Regions, BlockSizesRoundToSixteenPastAHeader)
{
    struct Case {
        uint32_t request;
        uint32_t block;
        const char *why;
    };
    const Case cases[] = {
        {0, 32, "a zero request still takes the smallest block"},
        {1, 32, "raised to 16 bytes, plus the 16-byte header"},
        {16, 32, "the largest request of the smallest block"},
        {17, 48, "rounds up to the next 16"},
        {32, 48, "a multiple of 16 is not rounded"},
        {100, 128, "112 bytes of data and the header"},
    };
    T_MEM_REGION *region = MakeRegion(MEMTYPE_MAIN, 1 << 16, "Main ram", 0);
    for (const Case &c : cases) {
        const uint32_t before = region->freebytes;
        void *p = AllocMemType(MEMTYPE_MAIN, c.request);
        ASSERT_NE(p, nullptr) << c.why;
        EXPECT_EQ(GetBlockSize(p), c.block) << c.why;
        // The header is charged to the region too. A request of 17 rounds up to 32 and takes 48
        // bytes off freebytes.
        EXPECT_EQ(before - region->freebytes, c.block) << c.why;
        // This alignment needs each part to be a multiple of 16: the rounded record, the block
        // header and every block size.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.why;
        // Freed before the next row, so that every row is cut from the same single free block.
        FreeMem(p, 0);
        EXPECT_EQ(region->freebytes, before) << c.why;
    }
}

TEST_F(Regions, RegionRecordAndFirstFreeBlock)
{
    T_MEM_REGION *region = MakeRegion(MEMTYPE_MAIN, 4096, "Main ram", 0);
    EXPECT_EQ(region->start, reinterpret_cast<uint8_t *>(region));
    EXPECT_EQ(region->end, region->start + 4096);
    // The same number as the type given to InitList for memregions in SetUp.
    EXPECT_EQ(region->node.type, 6);
    // The record takes sizeof(T_MEM_REGION) rounded up to 16 (96 bytes on x86-64).
    EXPECT_EQ(region->freebytes, 4096u - 96u);
    const auto holes = FreeBlocks(region);
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0].at, reinterpret_cast<uintptr_t>(region) + 96);
    // TotalMem counts the region's record, while AvailableMem counts only the free blocks.
    EXPECT_EQ(TotalMem(MEMTYPE_MAIN), 4096u);
    EXPECT_EQ(AvailableMem(MEMTYPE_MAIN), 4096u - 96u);
}

// A hole of 96 bytes below a guard block, then requests of various block sizes.
TEST_F(Regions, HolesSixteenLargerAreSkippedThirtyTwoLargerAreSplit)
{
    struct Case {
        uint32_t mode;
        uint32_t request;  // block size = request + 16 here
        bool inhole;
        uint32_t left;     // bytes left in the hole
        const char *why;
    };
    const Case cases[] = {
        {0, 64, false, 96, "first fit: 16 bytes to spare cannot hold a free block"},
        {0, 48, true, 32, "first fit: 32 bytes to spare are split off"},
        {0, 80, true, 0, "first fit: an exact fit is taken whole"},
        {1, 64, false, 96, "best fit skips it too"},
        {1, 48, true, 32, "best fit splits it"},
        {1, 80, true, 0, "best fit takes it whole"},
    };
    for (const Case &c : cases) {
        T_MEM_REGION *region = MakeRegion(MEMTYPE_MAIN, 4096, "Main ram", 0);
        SetAllocationMode(c.mode);
        void *hole = AllocMemType(MEMTYPE_MAIN, 80);   // a 96-byte block
        // Sits directly above the hole and keeps it from merging with the free rest of the region
        // when it is freed.
        void *guard = AllocMemType(MEMTYPE_MAIN, 16);
        FreeMem(hole, 0);
        void *p = AllocMemType(MEMTYPE_MAIN, c.request);
        ASSERT_NE(p, nullptr) << c.why;
        // A split hands out the low end of the hole, so the block has the hole's old address
        // whether the fit is exact or not.
        EXPECT_EQ(p == hole, c.inhole) << c.why;
        const auto holes = FreeBlocks(region);
        // The list is in address order, so a remainder of the hole comes first and lies below the
        // guard. If the first entry is above the guard, the hole was used up and 0 is compared.
        // For a request of 48 the block is 64 bytes, and 96 - 64 leaves 32.
        const bool holeleft = !holes.empty() && holes[0].at < reinterpret_cast<uintptr_t>(guard);
        EXPECT_EQ(holeleft ? holes[0].size : 0u, c.left) << c.why;
        FreeMem(p, 0);
        FreeMem(guard, 0);
        EXPECT_EQ(FreeBlocks(region).size(), 1u) << c.why;
        // The next row needs a region list holding only its own region, so this one is closed and
        // the list set up again.
        _CloseAlloc();
        InitList(&_ExecBase.memregions, "Memory free list", nullptr, 6);
    }
}

TEST_F(Regions, BestFitTakesTheSmallestOrAnExactHole)
{
    struct Case {
        uint32_t mode;
        int expected;  // index of the hole that serves a 64-byte block
        const char *why;
    };
    // Holes of 160, 112 and 96 bytes, each followed by a guard block.
    const Case cases[] = {
        {0, 0, "first fit takes the first hole that fits"},
        {1, 2, "best fit takes the smallest that can be split"},
    };
    for (const Case &c : cases) {
        T_MEM_REGION *region = MakeRegion(MEMTYPE_MAIN, 4096, "Main ram", 0);
        SetAllocationMode(c.mode);
        void *holes[3];
        void *guards[3];
        // Requests, not block sizes: each gains a 16-byte header, which gives blocks of 160, 112
        // and 96.
        const uint32_t sizes[3] = {144, 96, 80};
        for (int i = 0; i < 3; ++i) {
            holes[i] = AllocMemType(MEMTYPE_MAIN, sizes[i]);
            guards[i] = AllocMemType(MEMTYPE_MAIN, 16);
        }
        for (void *h : holes) {
            FreeMem(h, 0);
        }
        // Needs a 64-byte block. All three holes can be split for it, the last one just barely, as
        // 96 is exactly 64 + 32. First fit therefore stops at 160, while best fit goes on to 96.
        void *p = AllocMemType(MEMTYPE_MAIN, 48);
        EXPECT_EQ(p, holes[c.expected]) << c.why;
        FreeMem(p, 0);
        for (void *g : guards) {
            FreeMem(g, 0);
        }
        EXPECT_EQ(region->freebytes, Capacity(region)) << c.why;
        _CloseAlloc();
        InitList(&_ExecBase.memregions, "Memory free list", nullptr, 6);
    }
    // An exact hole wins even after a smaller splittable one was seen.
    T_MEM_REGION *region = MakeRegion(MEMTYPE_MAIN, 4096, "Main ram", 0);
    SetAllocationMode(1);
    void *big = AllocMemType(MEMTYPE_MAIN, 112);   // 128
    void *g1 = AllocMemType(MEMTYPE_MAIN, 16);
    void *exact = AllocMemType(MEMTYPE_MAIN, 48);  // 64
    void *g2 = AllocMemType(MEMTYPE_MAIN, 16);
    FreeMem(big, 0);
    FreeMem(exact, 0);
    // The 128-byte hole comes first in the list and can be split, so the search has a candidate
    // before it sees the 64-byte hole. It must go on and let the exact size replace that
    // candidate.
    void *p = AllocMemType(MEMTYPE_MAIN, 48);
    EXPECT_EQ(p, exact);
    for (void *q : {p, g1, g2}) {
        FreeMem(q, 0);
    }
    EXPECT_EQ(FreeBlocks(region).size(), 1u);
}

TEST_F(Regions, ThreeAdjacentBlocksFreedInAnyOrderLeaveOneBlock)
{
    // Has to start sorted: next_permutation returns false after the highest order, so the loop
    // covers all six only when it begins at the lowest.
    int order[3] = {0, 1, 2};
    do {
        T_MEM_REGION *region = MakeRegion(MEMTYPE_MAIN, 4096, "Main ram", 0);
        const uint32_t before = region->freebytes;
        void *blocks[3];
        for (void *&b : blocks) {
            // A request of 40 rounds to 48 and makes a 64-byte block. The third block borders on
            // the free rest of the region, so one remaining block means that the rest was merged
            // in as well.
            b = AllocMemType(MEMTYPE_MAIN, 40);
        }
        for (int i : order) {
            FreeMem(blocks[i], 0);
        }
        const std::string why = "order " + std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]);
        EXPECT_EQ(region->freebytes, before) << why;
        EXPECT_EQ(FreeBlocks(region).size(), 1u) << why;
        _CloseAlloc();
        InitList(&_ExecBase.memregions, "Memory free list", nullptr, 6);
    } while (std::next_permutation(order, order + 3));
}

TEST_F(Regions, BlockFreedAboveTheHighestFreeBlockGoesLast)
{
    // Exactly three 64-byte blocks fit, so the list is empty once they are taken.
    T_MEM_REGION *region = MakeRegion(MEMTYPE_MAIN, 96 + 3 * 64, "Main ram", 0);
    void *a = AllocMemType(MEMTYPE_MAIN, 48);
    void *b = AllocMemType(MEMTYPE_MAIN, 48);
    void *c = AllocMemType(MEMTYPE_MAIN, 48);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(region->freebytes, 0u);
    EXPECT_TRUE(FreeBlocks(region).empty());
    // Even the smallest block is refused when the list is empty. The refusal writes one line,
    // which the hook collects.
    EXPECT_EQ(AllocMemType(MEMTYPE_MAIN, 1), nullptr);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].rfind("AllocMem: Could not allocate ", 0), 0u) << log_[0];

    FreeMem(a, 0);
    // Block a is the only entry at this point, so c lies above the highest free block and has to
    // be appended, not merged, as b still separates them.
    FreeMem(c, 0);
    auto holes = FreeBlocks(region);
    ASSERT_EQ(holes.size(), 2u);
    // The caller's pointer is 16 bytes past the block's start, while the free list records the
    // start.
    EXPECT_EQ(holes[0].at, reinterpret_cast<uintptr_t>(a) - 16);
    EXPECT_EQ(holes[1].at, reinterpret_cast<uintptr_t>(c) - 16);
    // Block b touches both neighbours, so one release must join three blocks: 64 + 64 + 64 = 192
    // bytes.
    FreeMem(b, 0);
    holes = FreeBlocks(region);
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0].size, 3u * 64u);
}

TEST_F(Regions, FailedRequestLeavesTheRegionAlone)
{
    T_MEM_REGION *region = MakeRegion(MEMTYPE_MAIN, 4096, "Main ram", 0);
    const uint32_t before = region->freebytes;
    EXPECT_EQ(AllocMemType(MEMTYPE_MAIN, 8192), nullptr);
    EXPECT_EQ(AllocMemType(MEMTYPE_DEBUG, 16), nullptr);   // no region of the type
    // Adding the 16-byte header to this size in 32 bits gives exactly 0, which would look like a
    // tiny request if the sum were not guarded.
    EXPECT_EQ(AllocMemType(MEMTYPE_MAIN, 0xFFFFFFF0u), nullptr);  // no wrap-around
    EXPECT_EQ(region->freebytes, before);
    EXPECT_EQ(FreeBlocks(region).size(), 1u);
    ASSERT_EQ(log_.size(), 3u);
    for (const std::string &line : log_) {
        EXPECT_EQ(line.rfind("AllocMem: Could not allocate ", 0), 0u) << line;
    }
}

// Blocks go home by address, whatever the default type says.
TEST_F(Regions, FreeGoesToTheRegionThatHoldsTheBlock)
{
    T_MEM_REGION *mainr = MakeRegion(MEMTYPE_MAIN, 8192, "Main ram", 0);
    T_MEM_REGION *debug = MakeRegion(MEMTYPE_DEBUG, 8192, "Debug (safe) ram", -5);
    // Priority 0 goes before -5 in the region list.
    EXPECT_EQ(_ExecBase.memregions.head, &mainr->node);  // higher priority first

    SetDefaultMemType(MEMTYPE_DEBUG);
    void *d = AllocMemC(100);
    SetDefaultMemType(MEMTYPE_MAIN);
    void *m = AllocMemC(100);
    // 100 bytes round up to 112, and the header makes it 128. Only the region that was the default
    // at the time of the call may shrink.
    EXPECT_EQ(debug->freebytes, Capacity(debug) - 128);
    EXPECT_EQ(mainr->freebytes, Capacity(mainr) - 128);

    FreeMem(d, 0);  // default type is main, block is debug
    EXPECT_EQ(debug->freebytes, Capacity(debug));
    EXPECT_EQ(mainr->freebytes, Capacity(mainr) - 128);
    FreeMemType(MEMTYPE_DEBUG, m);  // the wrong type is not trusted either
    EXPECT_EQ(mainr->freebytes, Capacity(mainr));
    EXPECT_EQ(debug->freebytes, Capacity(debug));

    // A C-heap block made while exec memory was off goes back to the C heap.
    _ExecBase.execmemoff = 1;
    void *h = AllocMem(64);
    _ExecBase.execmemoff = 0;
    FreeMem(h, 0);
    EXPECT_EQ(mainr->freebytes, Capacity(mainr));
    EXPECT_EQ(debug->freebytes, Capacity(debug));
    FreeMemSafe(nullptr);
}

TEST_F(Regions, ExecMemoryOffUsesTheCHeap)
{
    _ExecBase.execmemoff = 1;
    const uint32_t count = GetAllocationCount();
    auto *p = static_cast<uint8_t *>(AllocMemC(1000));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 1000; ++i) {
        // AllocMemC hands out cleared memory on the C heap path too.
        ASSERT_EQ(p[i], 0) << i;
    }
    // At least, not exactly: the C heap may set aside more than was asked for.
    EXPECT_GE(GetBlockSize(p), 1000u);
    EXPECT_EQ(GetAllocationCount(), count);  // only region allocations are counted
    EXPECT_EQ(AvailableMem(MEMTYPE_MAIN), 0u);
    FreeMem(p, 0);
}

TEST_F(Regions, CopyMemIsOverlapSafe)
{
    struct Case {
        int srcoffset;
        int dstoffset;
        uint32_t count;
        const char *why;
    };
    const Case cases[] = {
        {0, 1, 7, "destination one byte after the source, odd count"},
        {0, 1, 8, "destination one byte after the source, word count"},
        {1, 0, 7, "destination before the source"},
        {0, 8, 8, "destination right at the source's end"},
        {0, 0, 0, "nothing to copy"},
    };
    for (const Case &c : cases) {
        uint8_t buffer[32];
        for (int i = 0; i < 32; ++i) {
            buffer[i] = uint8_t(i + 1);
        }
        uint8_t expect[32];
        std::memcpy(expect, buffer, 32);
        std::memmove(expect + c.dstoffset, buffer + c.srcoffset, c.count);
        // CopyMem takes the source first, the reverse of memmove above. All 32 bytes are compared,
        // so a write outside the destination shows up as well as a wrong copy.
        CopyMem(buffer + c.srcoffset, buffer + c.dstoffset, c.count);
        EXPECT_EQ(std::memcmp(buffer, expect, 32), 0) << c.why;
    }
    uint8_t fill[16];
    std::memset(fill, 0xEE, sizeof(fill));
    FillMem(fill + 1, 7, 0x5A);
    ZeroMem(fill + 9, 5);
    // Bytes 0, 8, 14 and 15 keep 0xEE, which proves that neither call writes beyond its range: the
    // fill covers 1 to 7 and the clearing 9 to 13.
    const uint8_t expect[16] = {0xEE, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0xEE, 0, 0, 0, 0, 0, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(fill, expect, 16), 0);
}

// 100,000 random allocations and frees in both fits against a model of the live blocks.
TEST_F(Regions, RandomizedRunKeepsTheFreeListSound)
{
    constexpr uint32_t kRegion = 1u << 20;
    T_MEM_REGION *region = MakeRegion(MEMTYPE_MAIN, kRegion, "Main ram", 0);
    const uint32_t capacity = Capacity(region);
    // A fixed seed repeats the same sequence, so an operation number in a failure message can be
    // reached again.
    std::mt19937 rng(20261216);
    struct Live {
        uint8_t *p;
        uint32_t size;  // block size
        uint8_t tag;
    };
    std::vector<Live> live;
    uint64_t used = 0;
    uint32_t failures = 0;

    // Walks the whole free list after a step and checks it against the region's bounds, the
    // 32-byte minimum, the 16-byte grid and the model's byte count. An ASSERT here leaves only the
    // lambda, so the loop has to ask for fatal failures itself.
    auto check = [&](int op) {
        uint64_t sum = 0;
        uintptr_t lastend = 0;
        for (t_sNode *n = region->freelist.head; n->succ; n = n->succ) {
            const auto at = reinterpret_cast<uintptr_t>(n);
            const uint32_t size = reinterpret_cast<FreeView *>(n)->size;
            ASSERT_GE(at, reinterpret_cast<uintptr_t>(region->start) + 96) << "op " << op;
            ASSERT_LE(at + size, reinterpret_cast<uintptr_t>(region->end)) << "op " << op;
            ASSERT_GE(size, 32u) << "op " << op;
            ASSERT_EQ(size % 16, 0u) << "op " << op;
            // Strictly greater: a block that starts exactly where the previous one ends should
            // have been merged with it.
            ASSERT_GT(at, lastend) << "op " << op << ": out of order or not coalesced";
            lastend = at + size;
            sum += size;
        }
        ASSERT_EQ(sum, region->freebytes) << "op " << op;
        ASSERT_EQ(uint64_t(region->freebytes), capacity - used) << "op " << op;
    };

    for (int op = 0; op < 100000; ++op) {
        if (op % 10000 == 0) {
            // The fit changes while blocks are live, so each mode also has to work on a free list
            // shaped by the other.
            SetAllocationMode((op / 10000) % 2);
        }
        // Below 400 live blocks 60 of 100 steps allocate, from there on only 40, so the count
        // hovers around 400. That keeps the 1 MB region from filling up, and the end of the test
        // expects no refusal at all.
        const bool alloc = live.empty() || (rng() % 100) < (live.size() < 400 ? 60u : 40u);
        if (alloc) {
            const uint32_t request = (rng() % 8 == 0) ? rng() % 4000 : rng() % 200;
            auto *p = static_cast<uint8_t *>(AllocMemType(MEMTYPE_MAIN, request));
            if (!p) {
                ++failures;
                continue;
            }
            const uint32_t size = GetBlockSize(p);
            ASSERT_GE(size, request + 16);
            const uint8_t tag = uint8_t(rng());
            // Fills everything behind the header, rounding included, so that any overlap between
            // blocks destroys a tag.
            std::memset(p, tag, size - 16);
            live.push_back({p, size, tag});
            used += size;
        } else {
            const size_t i = rng() % live.size();
            const Live victim = live[i];
            // Checked before the release, because a freed block is reused for the list node and
            // its size.
            for (uint32_t k = 0; k < victim.size - 16; ++k) {
                ASSERT_EQ(victim.p[k], victim.tag) << "op " << op << ": a block was overwritten";
            }
            ASSERT_EQ(GetBlockSize(victim.p), victim.size);
            // The last entry moves into the gap, which removes an entry without shifting the
            // others; their order does not matter.
            live[i] = live.back();
            live.pop_back();
            FreeMem(victim.p, 0);
            used -= victim.size;
        }
        check(op);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
    for (const Live &l : live) {
        FreeMem(l.p, 0);
    }
    EXPECT_EQ(region->freebytes, capacity);
    EXPECT_EQ(FreeBlocks(region).size(), 1u);
    EXPECT_EQ(failures, 0u);
    log_.clear();
}

// The designed walks over a plain model of the free list (offsets into the region), for
// the allocator to be held against step by step.
class ReferenceRegion {
public:
    // Starts from the region's present free list, so it can take over after blocks have been laid
    // out. From then on each allocation and release must be made on both sides.
    explicit ReferenceRegion(const T_MEM_REGION *region) : holes_(FreeBlocks(region)), freebytes_(region->freebytes) {}

    // The address the designed fit takes for a block size, or 0 when none can serve it.
    uintptr_t Allocate(uint32_t mode, uint32_t blocksize)
    {
        if (freebytes_ < blocksize) {
            return 0;
        }
        // The size of the vector stands for no candidate yet.
        size_t pick = holes_.size();
        for (size_t i = 0; i < holes_.size(); ++i) {
            const uint32_t size = holes_[i].size;
            // An exact size ends the search in either mode, even if best fit already holds a
            // splittable candidate.
            if (size == blocksize) {
                pick = i;
                break;
            }
            // A split must leave at least 32 bytes, the smallest free block. Mode 1 keeps looking
            // and replaces its candidate only by a strictly smaller one, so the lowest address
            // wins among equals. For 64 bytes and holes of 160, 112 and 96, mode 0 takes the first
            // and mode 1 the last.
            if (size >= blocksize + 32 && (mode != 1 || pick == holes_.size() || size < holes_[pick].size)) {
                pick = i;
                if (mode != 1) {
                    break;
                }
            }
        }
        if (pick == holes_.size()) {
            return 0;
        }
        Hole &hole = holes_[pick];
        const uintptr_t at = hole.at;
        if (hole.size == blocksize) {
            holes_.erase(holes_.begin() + std::ptrdiff_t(pick));
        } else {
            // The low end is handed out and the rest keeps its place in the address order. Taking
            // 64 from a 96-byte hole moves its start up by 64 and leaves 32.
            hole.at += blocksize;
            hole.size -= blocksize;
        }
        freebytes_ -= blocksize;
        return at;
    }

    // Finds the first hole above the block, then grows a touching neighbour or inserts a new hole
    // there, so the list stays in address order with no two holes touching.
    void Free(uintptr_t at, uint32_t blocksize)
    {
        size_t i = 0;
        while (i < holes_.size() && holes_[i].at < at) {
            ++i;
        }
        // The designed walk meets the lower neighbour first, then the upper one.
        if (i > 0 && holes_[i - 1].at + holes_[i - 1].size == at) {
            // Steps back to the hole that grew, so that the check below compares that hole with
            // the upper neighbour and can close the gap completely.
            --i;
            holes_[i].size += blocksize;
        } else if (i < holes_.size() && holes_[i].at == at + blocksize) {
            holes_[i].at = at;
            holes_[i].size += blocksize;
        } else {
            holes_.insert(holes_.begin() + std::ptrdiff_t(i), Hole{at, blocksize});
        }
        if (i + 1 < holes_.size() && holes_[i].at + holes_[i].size == holes_[i + 1].at) {
            holes_[i].size += holes_[i + 1].size;
            holes_.erase(holes_.begin() + std::ptrdiff_t(i + 1));
        }
        freebytes_ += blocksize;
    }

    const std::vector<Hole> &Holes() const { return holes_; }
    uint32_t FreeBytes() const { return freebytes_; }

private:
    std::vector<Hole> holes_;
    uint32_t freebytes_;
};

// Compares in place, without building a vector, as it runs after every step. The index is tested
// before use in case the region has more holes than the model; the final comparison catches one
// with fewer.
bool SameHoles(const T_MEM_REGION *region, const std::vector<Hole> &expected)
{
    size_t i = 0;
    for (t_sNode *n = region->freelist.head; n->succ; n = n->succ, ++i) {
        if (i == expected.size() || reinterpret_cast<uintptr_t>(n) != expected[i].at ||
            reinterpret_cast<FreeView *>(n)->size != expected[i].size) {
            return false;
        }
    }
    return i == expected.size();
}

// Random steps in both fits, the allocator beside the designed walks: the same block every
// time, the same free bytes and the same free list. Each row is a region shape; the
// sanitizers make each step far slower, so they run fewer.
struct LockStepCase {
    uint32_t regionsize;  // bytes
    int ops;
    int sanitizedops;
    uint32_t scattered;   // small blocks laid down first, every other one then freed
    size_t fewer;         // live blocks aimed at in the emptier stretches
    size_t more;          // and in the fuller ones
    uint32_t large;       // bound of the occasional large request, bytes
    const char *why;
};

TEST_F(Regions, LockStepWithTheDesignedWalks)
{
    const LockStepCase cases[] = {
        {1u << 19, 1000000, 200000, 0, 300, 2000, 6000, "a million steps through a full and an emptier region"},
        {1u << 22, 100000, 30000, 12000, 4000, 9000, 6000, "thousands of holes in thousands of index chunks"},
        {1u << 24, 60000, 15000, 0, 5000, 6000, 240000, "blocks over four 4 MB spans: searches cross them"},
    };
    for (const LockStepCase &c : cases) {
        SCOPED_TRACE(c.why);
#ifdef ZVX_SANITIZED
        const int ops = c.sanitizedops;
#else
        const int ops = c.ops;
#endif
        T_MEM_REGION *region = MakeRegion(MEMTYPE_MAIN, c.regionsize, "Main ram", 0);
        std::vector<std::pair<uint8_t *, uint32_t>> live;
        std::vector<std::pair<uint8_t *, uint32_t>> scattered;
        // Requests run through 16, 32, 48, 64 and 80 bytes, giving blocks of 32 to 96. Odd ones
        // stay live and separate the even ones, so 12000 blocks leave 6000 separate holes of mixed
        // sizes.
        for (uint32_t i = 0; i < c.scattered; ++i) {
            auto *p = static_cast<uint8_t *>(AllocMemType(MEMTYPE_MAIN, 16 + i % 5 * 16));
            ASSERT_NE(p, nullptr);
            (i % 2 ? live : scattered).emplace_back(p, GetBlockSize(p));
        }
        // Freed only after all are laid down; otherwise later small blocks would fill the holes
        // again.
        for (const auto &[p, blocksize] : scattered) {
            FreeMem(p, 0);
        }
        // Created after the scattering, so the model takes those holes over as its starting state.
        ReferenceRegion reference(region);
        std::mt19937 rng(22);
        uint32_t refused = 0;
        for (int op = 0; op < ops; ++op) {
            const uint32_t mode = uint32_t(op / 50000) % 2;
            SetAllocationMode(mode);
            // The target changes every 100,000 steps and the fit every 50,000, so each full
            // stretch sees both fits. A run of 100,000 steps or fewer stays with the smaller
            // target.
            const size_t target = (op / 100000) % 2 ? c.more : c.fewer;
            const bool alloc = live.empty() || rng() % 100 < (live.size() < target ? 60u : 40u);
            if (alloc) {
                const uint32_t request = rng() % 16 == 0 ? rng() % c.large : rng() % 240;
                // Repeats the allocator's rounding: at least 16, up to a multiple of 16, plus the
                // header. A request of 100 becomes 112 + 16 = 128.
                const uint32_t blocksize = ((std::max(request, 16u) + 15) & ~15u) + 16;
                const uintptr_t expected = reference.Allocate(mode, blocksize);
                auto *p = static_cast<uint8_t *>(AllocMemType(MEMTYPE_MAIN, request));
                // A refusal becomes 0, the value the model returns for it, so both sides must also
                // agree on when nothing fits.
                const uintptr_t got = p ? reinterpret_cast<uintptr_t>(p) - 16 : 0;
                ASSERT_EQ(got, expected) << "op " << op << ": a different block for " << blocksize << " bytes";
                if (p) {
                    ASSERT_EQ(GetBlockSize(p), blocksize) << "op " << op;
                    live.emplace_back(p, blocksize);
                } else {
                    ++refused;
                }
            } else {
                const size_t i = rng() % live.size();
                const auto [p, blocksize] = live[i];
                live[i] = live.back();
                live.pop_back();
                reference.Free(reinterpret_cast<uintptr_t>(p) - 16, blocksize);
                FreeMem(p, 0);
            }
            ASSERT_EQ(region->freebytes, reference.FreeBytes()) << "op " << op;
            ASSERT_TRUE(SameHoles(region, reference.Holes())) << "op " << op << ": the free lists differ";
        }
        for (const auto &[p, blocksize] : live) {
            FreeMem(p, 0);
        }
        EXPECT_EQ(region->freebytes, Capacity(region));
        EXPECT_EQ(FreeBlocks(region).size(), 1u);
        // Only rows without scattered blocks are required to hit a refusal; the scattered row is
        // there for its many holes.
        if (c.scattered == 0) {
            EXPECT_GT(refused, 0u) << "the run should also meet a full region";
        }
        _CloseAlloc();  // returns the region's memory: the next row starts alone
        InitList(&_ExecBase.memregions, "Memory free list", nullptr, 6);
    }
    log_.clear();
}

TEST_F(Regions, SerialisedRegionsServeManyThreads)
{
    if (EnvNoExecMem()) {
        GTEST_SKIP() << "needs exec memory";
    }
    if (!_ExecBase.semaphores.head) {
        InitList(&_ExecBase.semaphores, "Semaphore", nullptr, 7);
    }
    // Set before _InitAlloc, so that the set-up already sees it. The semaphore's name below
    // confirms that the lock was prepared.
    _ExecBase.memflags = MEMF_SERIALISE;
    ASSERT_TRUE(_InitAlloc(1u << 20, 0, 0));
    _ExecBase.memflags &= ~MEMF_READY;  // keep the operators on the C heap
    auto *region = reinterpret_cast<T_MEM_REGION *>(_ExecBase.memregions.head);
    EXPECT_STREQ(_ExecBase.memsem.node.name, "Memory manager");
    // The threads only count refusals here, and the test judges the total after joining them.
    std::atomic<int> lost{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &lost] {
            std::mt19937 rng(t);
            std::vector<void *> mine;
            for (int i = 0; i < 5000; ++i) {
                // Each thread holds at most 50 blocks, and the largest request of 299 makes a
                // 320-byte block. Four threads thus need 64,000 bytes at most, so a refusal in the
                // 1 MB region would mean a damaged free list and not a full one.
                if (mine.size() < 50 && (rng() % 2 || mine.empty())) {
                    void *p = AllocMem(rng() % 300);
                    if (p) {
                        mine.push_back(p);
                    } else {
                        ++lost;
                    }
                } else {
                    FreeMem(mine.back(), 0);
                    mine.pop_back();
                }
            }
            for (void *p : mine) {
                FreeMem(p, 0);
            }
        });
    }
    for (std::thread &th : threads) {
        // The region is inspected without its lock below, which is valid only once all threads
        // have ended.
        th.join();
    }
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(region->freebytes, Capacity(region));
    EXPECT_EQ(FreeBlocks(region).size(), 1u);
}

// ---- set-up against the host ------------------------------------------------------

size_t hostlimit = 0;
// Plays a host that refuses any single block above hostlimit. The limit is a global because the
// allocator is a plain function without a context argument.
void *LimitedHost(size_t size) { return size <= hostlimit ? std::malloc(size) : nullptr; }

TEST_F(Regions, HostRefusalLowersTheMainRequestIn32MBSteps)
{
    if (EnvNoExecMem()) {
        GTEST_SKIP() << "needs exec memory";
    }
    hostlimit = 64u << 20;
    SetHostBlockAllocator(LimitedHost, std::free);
    // 96 MB is refused, and one step of 32 MB down gives 64 MB, which the limit just allows.
    ASSERT_TRUE(_InitAlloc(96u << 20, 0, 0));
    _ExecBase.memflags &= ~MEMF_READY;
    EXPECT_EQ(TotalMem(MEMTYPE_MAIN), 64u << 20);
    EXPECT_EQ(_ExecBase.debugregion, 0);
    _CloseAlloc();

    // A refused debug block is no error; a main request that falls below 8 MB is.
    hostlimit = 1u << 20;
    const std::string folder = exectest::UniqueTempFolder("memory").string() + "/";
    char *oldpath = _ExecBase.logpath.text;
    // The failing set-up turns on file logging, so the log is sent to a temporary folder. The
    // field only borrows the local string's buffer and must get its old pointer back before that
    // string is gone.
    _ExecBase.logpath.text = const_cast<char *>(folder.c_str());
    EXPECT_FALSE(_InitAlloc(16u << 20, 4u << 20, 0));
    _ExecBase.logpath.text = oldpath;
    EXPECT_EQ(_ExecBase.logtofile, 1u);
    bool said = false;
    for (const std::string &line : log_) {
        // The message names the size first asked for, 16 << 20 = 16777216. Other lines may come
        // with it, so the whole log is searched.
        said |= line == "_InitAlloc: Could not allocate 16777216 bytes from host.";
    }
    EXPECT_TRUE(said);
    EXPECT_EQ(_ExecBase.debugregion, 0);
    exectest::RemoveTempFolder(folder);

    // The failed set-up was undone, so a retry starts clean.
    hostlimit = 8u << 20;
    // 8 MB is the lowest main size still accepted, and this time the debug block fits under the
    // limit too.
    ASSERT_TRUE(_InitAlloc(8u << 20, 1u << 20, 0));
    _ExecBase.memflags &= ~MEMF_READY;
    EXPECT_EQ(TotalMem(MEMTYPE_MAIN), 8u << 20);
    EXPECT_EQ(TotalMem(MEMTYPE_DEBUG), 1u << 20);
    EXPECT_EQ(CountListEntries(&_ExecBase.memregions), 2u);
    EXPECT_TRUE(TestListIntegrity(&_ExecBase.anchor));
}

#ifndef ZVX_SANITIZED
// Aligned beyond the 16 bytes that every block has, so that new must place it on a 64-byte
// boundary inside the region.
struct alignas(64) Wide {
    uint8_t bytes[64];
};

// The operators before the regions, with them, and after they are gone.
TEST_F(Regions, GlobalOperatorsRouteByAddressAcrossTheLifecycle)
{
    if (EnvNoExecMem()) {
        GTEST_SKIP() << "needs exec memory";
    }
    auto *early = new std::string(100, 'e');   // C heap
    // From here on the global operators draw on the region, until MEMF_READY is cleared near the
    // end.
    ASSERT_TRUE(_InitAlloc(1u << 20, 0, 0));
    auto *region = reinterpret_cast<T_MEM_REGION *>(_ExecBase.memregions.head);
    const auto inregion = [region](const void *p) {
        return p >= region->start && p < region->end;
    };
    EXPECT_FALSE(inregion(early));
    auto *block = new int[10];
    auto *wide = new Wide;
    EXPECT_TRUE(inregion(block));
    EXPECT_TRUE(inregion(wide));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
    auto *huge = new char[2u << 20];  // more than the region: the C heap serves it
    EXPECT_FALSE(inregion(huge));
    delete[] huge;
    delete wide;
    delete early;                      // a C-heap block freed while the regions live
    // 200 characters are too long for a string's internal buffer, so the text is a region block of
    // its own besides the string object.
    auto *stale = new std::string(200, 's');
    EXPECT_TRUE(inregion(stale->data()));
    delete[] block;
    // Cleared before the region goes, so that no allocation after this point can land in memory
    // about to be given back.
    _ExecBase.memflags &= ~MEMF_READY;  // gtest's own strings stay on the C heap from here
    _CloseAlloc();
    delete stale;                       // its region is gone: left alone, no crash
    // With the region gone, new and delete have to work as a plain pair on the C heap again.
    auto *late = new std::string(100, 'l');
    delete late;
}
#endif

}  // namespace
