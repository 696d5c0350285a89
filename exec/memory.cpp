// Typed memory regions, the C-heap switch, the memory primitives and the program's
// global allocation operators.
//
// Every block, from a region or from the C heap, starts with a 16-byte header whose first
// word is the block's total size, so that GetBlockSize holds in both modes. A block is
// freed into the region whose bounds contain it; anything else came from the C heap.
#include "exec/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <new>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/strings.h"
#include "exec/tasks.h"

namespace {

constexpr uint32_t kHeader = 16;         // bytes before the caller's part
constexpr uint32_t kMinRequest = 16;     // smaller requests are raised to this
constexpr uint32_t kSplitMin = 32;       // a split-off rest must hold a free block record
constexpr uint32_t kRegionOverhead = (sizeof(T_MEM_REGION) + 15) & ~15u;
constexpr uint32_t kMaxRequest = 0xFFFFFFFFu - kHeader - 32;
constexpr int64_t kHostStep = 0x2000000;  // 32 MB
constexpr int64_t kHostFloor = 0x800000;  // 8 MB
constexpr uint16_t NT_MEMREGION = 6;

struct T_FREE_BLOCK {
    t_sNode node;
    uint32_t size;  // bytes of the whole free block; repeated in its last 4 bytes
};
static_assert(sizeof(T_FREE_BLOCK) <= kSplitMin - 4);

// Boundary tags. A free block's pred pointer is at least 8-aligned, so bit 0 of the second
// header word tells an allocated block from a free one; bit 1 says the block just below is
// free, and then the 4 bytes before the block are that block's size.
constexpr uint64_t kTagAllocated = 0x1;
constexpr uint64_t kTagLowerFree = 0x2;

// ---- the free-block index --------------------------------------------------------
// Beside the address-ordered free list, each region keeps its free blocks in leaves of up
// to 16, address order, that find the block the designed list walk would find without
// chasing the list. A leaf holds the granule (16 bytes) where each block starts and its
// size, side by side, so that its scans, inserts and removals are a few four-lane steps
// without branches; the region keeps, per leaf in order, its first granule, a bound on its
// largest size (first fit goes to the first leaf that may serve the request) and, while
// best fit is in use, a mask of the size classes it holds, and one for each 16 leaves (best
// fit goes straight to the smallest fitting class, lowest address first). A leaf is found
// by address in halving steps. The leaves are C-heap memory of their own, so the
// regions' bytes and free bytes are as designed; a region whose index cannot grow drops it
// and walks its list from then on.

// The index's small steps run on every allocation and release: kept out of calls.
#define HOT [[gnu::always_inline]] inline

constexpr uint32_t kGranule = 16;
constexpr uint32_t kLeafSize = 16;
constexpr uint32_t kNoGranule = INT32_MAX;  // past a leaf's count; granules fit in 31 bits
constexpr uint32_t kClasses = 64;           // 16 bytes apart; the last holds 1008 and up
constexpr uint32_t kLastClass = kClasses - 1;
constexpr uint32_t kFirstFitsKeepingClasses = 1024;  // then first fit stops counting them

HOT uint32_t ClassOf(uint32_t size) { return size < kLastClass * kGranule ? size / kGranule : kLastClass; }

// Each array is followed by as many lanes of padding, which the shifts move through.
struct alignas(16) T_FREE_LEAF {
    uint32_t at[2 * kLeafSize];    // granules, ascending; kNoGranule past the count
    uint32_t size[2 * kLeafSize];  // bytes; 0 past the count
    uint8_t classes[kClasses];     // blocks of each size class, while counted
    uint32_t count;
};

struct T_FREE_INDEX {
    uint8_t *base;             // granule 0: the first block of the region
    uint32_t leaves;
    uint32_t room;             // leaves the arrays below hold, a multiple of 4
    uint32_t *first;           // each leaf's first granule; kNoGranule past the leaves
    uint32_t *largest;         // at least each leaf's largest size; 0 past the leaves
    uint64_t *masks;           // bit c: the leaf holds a block of class c
    uint64_t *groupmasks;      // at least the masks of each 16 leaves together
    T_FREE_LEAF **leaf;
    T_FREE_LEAF *spare;        // taken when a leaf splits, so that a free cannot fail
    uint32_t classes[kClasses]; // blocks of each size class in all leaves, while counted
    uint64_t present;          // bit c: some leaf holds a block of class c
    bool classed;              // the classes and masks are kept
    uint32_t firstfits;        // since the last best fit
};

HOT uint32_t GranuleOf(const T_FREE_INDEX *ix, const void *block)
{
    return uint32_t((static_cast<const uint8_t *>(block) - ix->base) / kGranule);
}

HOT T_FREE_BLOCK *BlockAt(const T_FREE_INDEX *ix, uint32_t g)
{
    return reinterpret_cast<T_FREE_BLOCK *>(ix->base + size_t(g) * kGranule);
}

// A free block's place in the index.
struct T_FREE_SPOT {
    uint32_t slot;  // leaf, in address order
    uint32_t pos;   // entry within it
};

T_FREE_LEAF *NewLeaf()
{
    auto *leaf = static_cast<T_FREE_LEAF *>(std::aligned_alloc(alignof(T_FREE_LEAF), sizeof(T_FREE_LEAF)));
    if (leaf) {
        std::memset(leaf, 0, sizeof(*leaf));
        std::fill_n(leaf->at, 2 * kLeafSize, kNoGranule);
    }
    return leaf;
}

T_FREE_INDEX *NewFreeIndex(uint8_t *base)
{
    auto *ix = static_cast<T_FREE_INDEX *>(std::calloc(1, sizeof(T_FREE_INDEX)));
    if (ix) {
        ix->base = base;
    }
    return ix;
}

void DeleteFreeIndex(T_FREE_INDEX *ix)
{
    if (!ix) {
        return;
    }
    for (uint32_t i = 0; i < ix->leaves; ++i) {
        std::free(ix->leaf[i]);
    }
    std::free(ix->spare);
    std::free(ix->first);
    std::free(ix->largest);
    std::free(ix->masks);
    std::free(ix->groupmasks);
    std::free(ix->leaf);
    std::free(ix);
}

template <typename T>
bool Regrow(T **array, uint32_t room, uint32_t used, T pad)
{
    auto *grown = static_cast<T *>(std::realloc(*array, size_t(room) * sizeof(T)));
    if (grown) {
        std::fill(grown + used, grown + room, pad);
        *array = grown;
    }
    return grown != nullptr;
}

// Room for one more free block whatever it meets; false when the C heap refuses.
bool GrowIndex(T_FREE_INDEX *ix)
{
    if (!ix->spare && !(ix->spare = NewLeaf())) {
        return false;
    }
    if (ix->leaves + 1 <= ix->room) {
        return true;
    }
    const uint32_t room = ix->room ? ix->room * 2 : 16;
    const uint32_t groups = ix->room ? ix->room / kLeafSize : 0;
    if (!Regrow(&ix->first, room, ix->leaves, kNoGranule) || !Regrow(&ix->largest, room, ix->leaves, 0u) ||
        !Regrow(&ix->groupmasks, room / kLeafSize, groups, uint64_t(0)) ||
        !Regrow(&ix->masks, room, ix->leaves, uint64_t(0)) ||
        !Regrow(&ix->leaf, room, ix->leaves, static_cast<T_FREE_LEAF *>(nullptr))) {
        return false;  // the arrays that grew are only larger than needed
    }
    ix->room = room;
    return true;
}

HOT bool ReserveBlock(T_FREE_INDEX *ix) { return (ix->spare && ix->leaves < ix->room) || GrowIndex(ix); }

HOT __m128i Biased(__m128i v) { return _mm_xor_si128(v, _mm_set1_epi32(INT32_MIN)); }

HOT __m128i Load4U(const uint32_t *four) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(four)); }

HOT void Store4U(uint32_t *four, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(four), v); }

HOT __m128i Select(__m128i mask, __m128i yes, __m128i no) { return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no)); }

// Bit i set where lane i of a leaf's 16 passes a test of four lanes.
template <typename Test>
HOT uint32_t Mask16(const uint32_t *lanes, Test test)
{
    // Lanes of all ones or none stay so when packed down to bytes, in order.
    const __m128i low = _mm_packs_epi32(test(Load4U(lanes)), test(Load4U(lanes + 4)));
    const __m128i high = _mm_packs_epi32(test(Load4U(lanes + 8)), test(Load4U(lanes + 12)));
    return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

// Bit i set where lane i fails the test.
template <typename Test>
HOT uint32_t Unmask16(const uint32_t *lanes, Test test)
{
    return ~Mask16(lanes, test) & 0xFFFFu;
}

// The lanes of 16 below value (granules: signed compare is enough).
HOT uint32_t CountBelow(const uint32_t *lanes, uint32_t value)
{
    const __m128i v = _mm_set1_epi32(int32_t(value));
    const uint32_t below = Mask16(lanes, [v](__m128i x) { return _mm_cmplt_epi32(x, v); });
    return uint32_t(__builtin_ctz(~below));  // ascending: the lanes below come first
}

// Entry pos takes value, the ones above it move up a lane: the 16 lanes from pos are
// copied one up, into the padding at the top.
HOT void ShiftUp(uint32_t *lanes, uint32_t pos, uint32_t value)
{
    const __m128i a = Load4U(lanes + pos);
    const __m128i b = Load4U(lanes + pos + 4);
    const __m128i c = Load4U(lanes + pos + 8);
    const __m128i d = Load4U(lanes + pos + 12);
    Store4U(lanes + pos + 1, a);
    Store4U(lanes + pos + 5, b);
    Store4U(lanes + pos + 9, c);
    Store4U(lanes + pos + 13, d);
    lanes[pos] = value;
}

// Entry pos goes, the ones above it move down a lane, the padding after them too.
HOT void ShiftDown(uint32_t *lanes, uint32_t pos)
{
    const __m128i a = Load4U(lanes + pos + 1);
    const __m128i b = Load4U(lanes + pos + 5);
    const __m128i c = Load4U(lanes + pos + 9);
    const __m128i d = Load4U(lanes + pos + 13);
    Store4U(lanes + pos, a);
    Store4U(lanes + pos + 4, b);
    Store4U(lanes + pos + 8, c);
    Store4U(lanes + pos + 12, d);
}

// A leaf's largest size (sizes past the count are 0).
HOT uint32_t LargestIn(const T_FREE_LEAF *leaf)
{
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    __m128i most = bias;  // biased 0
    for (uint32_t i = 0; i < kLeafSize; i += 4) {
        const __m128i v = _mm_xor_si128(Load4U(leaf->size + i), bias);
        most = Select(_mm_cmpgt_epi32(v, most), v, most);
    }
    const __m128i half = _mm_shuffle_epi32(most, _MM_SHUFFLE(1, 0, 3, 2));
    most = Select(_mm_cmpgt_epi32(half, most), half, most);
    const __m128i quarter = _mm_shuffle_epi32(most, _MM_SHUFFLE(2, 3, 0, 1));
    most = Select(_mm_cmpgt_epi32(quarter, most), quarter, most);
    return uint32_t(_mm_cvtsi128_si32(most)) ^ 0x80000000u;
}

HOT uint64_t GroupMask(const T_FREE_INDEX *ix, uint32_t group)
{
    uint64_t mask = 0;
    for (uint32_t i = 0; i < kLeafSize; ++i) {
        mask |= ix->masks[group * kLeafSize + i];
    }
    return mask;
}

// The groups' masks from the one holding slot on, after leaves moved.
void Regroup(T_FREE_INDEX *ix, uint32_t slot)
{
    const uint32_t end = std::min(ix->leaves / kLeafSize + 1, ix->room / kLeafSize);
    for (uint32_t j = slot / kLeafSize; j < end; ++j) {
        ix->groupmasks[j] = GroupMask(ix, j);
    }
}

uint64_t MaskOf(const T_FREE_LEAF *leaf)
{
    uint64_t mask = 0;
    for (uint32_t c = 0; c < kClasses; ++c) {
        mask |= uint64_t(leaf->classes[c] != 0) << c;
    }
    return mask;
}

// The leaf that holds, or would hold, granule g: the last that starts at or below it. A
// search by halves over the room, a power of two whose lanes past the leaves sort last.
HOT uint32_t SlotFor(const T_FREE_INDEX *ix, uint32_t g)
{
    const uint32_t *first = ix->first;
    uint32_t slot = 0;
    for (uint32_t step = ix->room / 2; step; step /= 2) {
        slot += first[slot + step] <= g ? step : 0;
    }
    return slot;
}

HOT T_FREE_SPOT SpotOf(const T_FREE_INDEX *ix, uint32_t g)
{
    const uint32_t slot = SlotFor(ix, g);
    return {slot, CountBelow(ix->leaf[slot]->at, g)};
}

// The free block after a spot, if any.
HOT bool NextSpot(const T_FREE_INDEX *ix, T_FREE_SPOT *spot)
{
    if (spot->pos + 1 < ix->leaf[spot->slot]->count) {
        spot->pos++;
        return true;
    }
    if (spot->slot + 1 < ix->leaves) {
        *spot = {spot->slot + 1, 0};
        return true;
    }
    return false;
}

HOT uint32_t GranuleAt(const T_FREE_INDEX *ix, T_FREE_SPOT spot) { return ix->leaf[spot.slot]->at[spot.pos]; }

HOT void CountClass(T_FREE_INDEX *ix, uint32_t slot, uint32_t size, int change)
{
    if (!ix->classed) {
        return;
    }
    T_FREE_LEAF *leaf = ix->leaf[slot];
    const uint32_t c = ClassOf(size);
    const uint64_t bit = uint64_t(1) << c;
    leaf->classes[c] = uint8_t(leaf->classes[c] + change);
    ix->masks[slot] = (ix->masks[slot] & ~bit) | uint64_t(leaf->classes[c] != 0) << c;
    ix->groupmasks[slot / kLeafSize] |= ix->masks[slot];
    ix->classes[c] += uint32_t(change);
    ix->present = (ix->present & ~bit) | uint64_t(ix->classes[c] != 0) << c;
}

// Counts the classes anew, for best fit after a stretch of first fits.
void ClassifyAll(T_FREE_INDEX *ix)
{
    std::memset(ix->classes, 0, sizeof(ix->classes));
    ix->present = 0;
    for (uint32_t slot = 0; slot < ix->leaves; ++slot) {
        T_FREE_LEAF *leaf = ix->leaf[slot];
        std::memset(leaf->classes, 0, sizeof(leaf->classes));
        for (uint32_t i = 0; i < leaf->count; ++i) {
            const uint32_t c = ClassOf(leaf->size[i]);
            leaf->classes[c]++;
            ix->classes[c]++;
        }
        ix->masks[slot] = MaskOf(leaf);
        ix->present |= ix->masks[slot];
    }
    for (uint32_t j = 0; j * kLeafSize < ix->leaves; ++j) {
        ix->groupmasks[j] = GroupMask(ix, j);
    }
    ix->classed = true;
}

// The summaries of a leaf after one of its blocks changed to size `now` (0: gone). The
// largest size only rises here; first fit lowers it when a scan finds it too high, which
// costs less than measuring it on every change.
HOT void Summarise(T_FREE_INDEX *ix, uint32_t slot, uint32_t now)
{
    ix->first[slot] = ix->leaf[slot]->at[0];
    ix->largest[slot] = std::max(ix->largest[slot], now);
}

HOT void ChangeSpot(T_FREE_INDEX *ix, T_FREE_SPOT spot, uint32_t g, uint32_t size)
{
    T_FREE_LEAF *leaf = ix->leaf[spot.slot];
    CountClass(ix, spot.slot, leaf->size[spot.pos], -1);
    CountClass(ix, spot.slot, size, +1);
    leaf->at[spot.pos] = g;
    leaf->size[spot.pos] = size;
    Summarise(ix, spot.slot, size);
}

// Leaves in address order; a leaf made or emptied moves the ones after it.
void InsertSlot(T_FREE_INDEX *ix, uint32_t slot, T_FREE_LEAF *leaf)
{
    const size_t after = ix->leaves - slot;
    std::memmove(ix->first + slot + 1, ix->first + slot, after * sizeof(*ix->first));
    std::memmove(ix->largest + slot + 1, ix->largest + slot, after * sizeof(*ix->largest));
    std::memmove(ix->masks + slot + 1, ix->masks + slot, after * sizeof(*ix->masks));
    std::memmove(ix->leaf + slot + 1, ix->leaf + slot, after * sizeof(*ix->leaf));
    ix->leaf[slot] = leaf;
    ix->first[slot] = leaf->at[0];
    ix->largest[slot] = LargestIn(leaf);
    ix->masks[slot] = MaskOf(leaf);
    ix->leaves++;
    Regroup(ix, slot);
}

void RemoveSlot(T_FREE_INDEX *ix, uint32_t slot)
{
    T_FREE_LEAF *leaf = ix->leaf[slot];
    ix->leaves--;
    const size_t after = ix->leaves - slot;
    std::memmove(ix->first + slot, ix->first + slot + 1, after * sizeof(*ix->first));
    std::memmove(ix->largest + slot, ix->largest + slot + 1, after * sizeof(*ix->largest));
    std::memmove(ix->masks + slot, ix->masks + slot + 1, after * sizeof(*ix->masks));
    std::memmove(ix->leaf + slot, ix->leaf + slot + 1, after * sizeof(*ix->leaf));
    ix->first[ix->leaves] = kNoGranule;
    ix->largest[ix->leaves] = 0;
    ix->masks[ix->leaves] = 0;
    Regroup(ix, slot);
    std::memset(leaf->classes, 0, sizeof(leaf->classes));
    if (ix->spare) {
        std::free(leaf);
    } else {
        ix->spare = leaf;
    }
}

// Takes the blocks of the leaf after slot into it (they fit).
void MergeSlot(T_FREE_INDEX *ix, uint32_t slot)
{
    T_FREE_LEAF *leaf = ix->leaf[slot];
    T_FREE_LEAF *next = ix->leaf[slot + 1];
    std::memcpy(leaf->at + leaf->count, next->at, next->count * sizeof(*leaf->at));
    std::memcpy(leaf->size + leaf->count, next->size, next->count * sizeof(*leaf->size));
    leaf->count += next->count;
    std::fill_n(next->at, next->count, kNoGranule);
    std::fill_n(next->size, next->count, 0u);
    next->count = 0;
    for (uint32_t c = 0; ix->classed && c < kClasses; ++c) {
        leaf->classes[c] = uint8_t(leaf->classes[c] + next->classes[c]);
    }
    ix->masks[slot] |= ix->masks[slot + 1];
    ix->groupmasks[slot / kLeafSize] |= ix->masks[slot];
    ix->largest[slot] = std::max(ix->largest[slot], ix->largest[slot + 1]);
    RemoveSlot(ix, slot + 1);
}

// Leaves that run low are merged with a neighbour, so that there are few to look through.
constexpr uint32_t kLeafLow = 4;

HOT void RemoveSpot(T_FREE_INDEX *ix, T_FREE_SPOT spot)
{
    T_FREE_LEAF *leaf = ix->leaf[spot.slot];
    CountClass(ix, spot.slot, leaf->size[spot.pos], -1);
    ShiftDown(leaf->at, spot.pos);
    ShiftDown(leaf->size, spot.pos);
    if (--leaf->count == 0) {
        RemoveSlot(ix, spot.slot);
        return;
    }
    Summarise(ix, spot.slot, 0);
    if (leaf->count < kLeafLow) {
        if (spot.slot + 1 < ix->leaves && leaf->count + ix->leaf[spot.slot + 1]->count <= kLeafSize / 2) {
            MergeSlot(ix, spot.slot);
        } else if (spot.slot > 0 && leaf->count + ix->leaf[spot.slot - 1]->count <= kLeafSize / 2) {
            MergeSlot(ix, spot.slot - 1);
        }
    }
}

// Moves the upper half of a full leaf into the spare, which follows it.
void SplitSlot(T_FREE_INDEX *ix, uint32_t slot)
{
    T_FREE_LEAF *lower = ix->leaf[slot];
    T_FREE_LEAF *upper = ix->spare;
    ix->spare = nullptr;
    constexpr uint32_t half = kLeafSize / 2;
    std::memcpy(upper->at, lower->at + half, half * sizeof(*upper->at));
    std::memcpy(upper->size, lower->size + half, half * sizeof(*upper->size));
    std::fill_n(lower->at + half, half + kLeafSize, kNoGranule);
    std::fill_n(lower->size + half, half + kLeafSize, 0u);
    upper->count = lower->count = half;
    for (uint32_t i = 0; ix->classed && i < half; ++i) {
        upper->classes[ClassOf(upper->size[i])]++;
        lower->classes[ClassOf(upper->size[i])]--;
    }
    InsertSlot(ix, slot + 1, upper);
    ix->largest[slot] = LargestIn(lower);
    ix->masks[slot] = MaskOf(lower);
}

// Enters a free block; the index has room (ReserveBlock). Returns its spot.
HOT T_FREE_SPOT InsertSpot(T_FREE_INDEX *ix, uint32_t g, uint32_t size)
{
    if (ix->leaves == 0) {
        InsertSlot(ix, 0, ix->spare);
        ix->spare = nullptr;
    }
    uint32_t slot = SlotFor(ix, g);
    if (ix->leaf[slot]->count == kLeafSize) {
        SplitSlot(ix, slot);
        if (g >= ix->first[slot + 1]) {
            ++slot;
        }
    }
    T_FREE_LEAF *leaf = ix->leaf[slot];
    const uint32_t pos = CountBelow(leaf->at, g);
    ShiftUp(leaf->at, pos, g);
    ShiftUp(leaf->size, pos, size);
    leaf->count++;
    CountClass(ix, slot, size, +1);
    Summarise(ix, slot, size);
    return {slot, pos};
}

// The designed first fit: the first block, by address, of exactly blocksize or at least
// 32 bytes more, from the first leaf whose largest size allows it that holds one.
// Unsigned sizes are compared as signed with their top bit flipped (SSE2 has no unsigned
// compare).
bool FirstFitSpot(T_FREE_INDEX *ix, uint32_t blocksize, T_FREE_SPOT *spot)
{
    if (ix->classed && ++ix->firstfits > kFirstFitsKeepingClasses) {
        ix->classed = false;
    }
    const __m128i below = Biased(_mm_set1_epi32(int32_t(blocksize)));
    const __m128i skipped = _mm_set1_epi32(int32_t(blocksize + kGranule));
    // The lanes that cannot serve: below the request, or 16 bytes over it.
    const auto unfit = [below, skipped](__m128i v) {
        return _mm_or_si128(_mm_cmpgt_epi32(below, Biased(v)), _mm_cmpeq_epi32(v, skipped));
    };
    const auto toosmall = [below](__m128i v) { return _mm_cmpgt_epi32(below, Biased(v)); };
    // The candidates of 16 leaves at a time (the room is a multiple of 16, and lanes past
    // the leaves hold 0, which never serves), so that the walk branches once per leaf tried.
    for (uint32_t base = 0; base < ix->leaves; base += kLeafSize) {
        for (uint32_t candidates = Unmask16(ix->largest + base, toosmall); candidates; candidates &= candidates - 1) {
            const uint32_t slot = base + uint32_t(__builtin_ctz(candidates));
            if (const uint32_t hit = Unmask16(ix->leaf[slot]->size, unfit)) {
                *spot = {slot, uint32_t(__builtin_ctz(hit))};  // sizes past the count are 0
                return true;
            }
            ix->largest[slot] = LargestIn(ix->leaf[slot]);
        }
    }
    return false;
}

// The designed best fit: the first block of exactly blocksize, else the smallest of at
// least 32 bytes more, the first among equals. That is the smallest fitting size, lowest
// address first; below the last class a class is one size.
bool BestFitSpot(T_FREE_INDEX *ix, uint32_t blocksize, T_FREE_SPOT *spot)
{
    ix->firstfits = 0;
    if (!ix->classed) {
        ClassifyAll(ix);
    }
    uint64_t present = ix->present;
    const uint32_t k = blocksize / kGranule;
    uint64_t fitting = uint64_t(1) << kLastClass;
    if (k < kLastClass) {
        fitting |= uint64_t(1) << k;
    }
    if (k + 2 < kLastClass) {
        fitting |= ~uint64_t(0) << (k + 2);
    }
    present &= fitting;
    if (!present) {
        return false;
    }
    const auto c = uint32_t(__builtin_ctzll(present));
    if (c < kLastClass) {
        // Some leaf holds the class: the first group that may, then its first leaf that
        // does; a group's mask found too wide is narrowed on the way.
        uint32_t slot = 0;
        for (uint32_t group = 0;; ++group) {
            if (!(ix->groupmasks[group] >> c & 1)) {
                continue;
            }
            const uint64_t *masks = ix->masks + group * kLeafSize;
            uint32_t i = 0;
            while (i < kLeafSize && !(masks[i] >> c & 1)) {
                ++i;
            }
            if (i < kLeafSize) {
                slot = group * kLeafSize + i;
                break;
            }
            ix->groupmasks[group] = GroupMask(ix, group);
        }
        const __m128i wanted = _mm_set1_epi32(int32_t(c * kGranule));
        const uint32_t hit = Mask16(ix->leaf[slot]->size, [wanted](__m128i v) { return _mm_cmpeq_epi32(v, wanted); });
        *spot = {slot, uint32_t(__builtin_ctz(hit))};
        return true;
    }
    uint32_t best = 0;
    for (uint32_t slot = 0; slot < ix->leaves; ++slot) {
        if (!(ix->masks[slot] >> kLastClass & 1)) {
            continue;
        }
        const T_FREE_LEAF *leaf = ix->leaf[slot];
        for (uint32_t i = 0; i < leaf->count; ++i) {
            const uint32_t size = leaf->size[i];
            if ((size == blocksize || size >= blocksize + kSplitMin) && (best == 0 || size < best)) {
                best = size;
                *spot = {slot, i};
            }
        }
    }
    return best != 0;
}

std::atomic<uint32_t> allocationcount{0};

void *(*hostalloc)(size_t) = std::malloc;
void (*hostfree)(void *) = std::free;

// Bounds of every region set up, live or closed but kept, for the release paths, which
// must decide without walking the region list.
struct T_REGION_RANGE {
    std::atomic<uintptr_t> low;
    std::atomic<uintptr_t> high;
    std::atomic<T_MEM_REGION *> region;  // null once closed: its blocks are left alone
    T_FREE_INDEX *index;                 // null: the region walks its list
};
constexpr int kMaxRanges = 256;
T_REGION_RANGE ranges[kMaxRanges];
std::atomic<int> rangecount{0};

bool listlinked = false;   // "Memory free list" is in the anchor list
bool semready = false;     // "Memory manager" was made

enum class Owner { Heap, Region, Stale };

HOT Owner FindOwner(const void *p, T_MEM_REGION **region, int *range)
{
    const auto a = reinterpret_cast<uintptr_t>(p);
    const int n = rangecount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        if (a >= ranges[i].low.load(std::memory_order_relaxed) && a < ranges[i].high.load(std::memory_order_relaxed)) {
            *region = ranges[i].region.load(std::memory_order_relaxed);
            *range = i;
            return *region ? Owner::Region : Owner::Stale;
        }
    }
    return Owner::Heap;
}

// Closed regions that still hold blocks keep their range, marked stale; the others go.
void DropRange(T_MEM_REGION *region, bool keepstale)
{
    const int n = rangecount.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        if (ranges[i].region.load(std::memory_order_relaxed) != region) {
            continue;
        }
        DeleteFreeIndex(ranges[i].index);
        ranges[i].index = nullptr;
        if (keepstale) {
            ranges[i].region.store(nullptr, std::memory_order_relaxed);
            return;
        }
        const int last = n - 1;
        ranges[i].low.store(ranges[last].low.load(std::memory_order_relaxed), std::memory_order_relaxed);
        ranges[i].high.store(ranges[last].high.load(std::memory_order_relaxed), std::memory_order_relaxed);
        ranges[i].region.store(ranges[last].region.load(std::memory_order_relaxed), std::memory_order_relaxed);
        ranges[i].index = ranges[last].index;
        ranges[last].index = nullptr;
        rangecount.store(last, std::memory_order_release);
        return;
    }
}

void AddRange(T_MEM_REGION *region, T_FREE_INDEX *index)
{
    DropRange(region, false);  // a record made anew over the same memory
    const int n = rangecount.load(std::memory_order_relaxed);
    if (n >= kMaxRanges) {
        myprintf(0, "InitMemRegion: Too many regions, %s is not tracked", region->node.name ? region->node.name : "");
        DeleteFreeIndex(index);
        return;
    }
    ranges[n].low.store(reinterpret_cast<uintptr_t>(region->start), std::memory_order_relaxed);
    ranges[n].high.store(reinterpret_cast<uintptr_t>(region->end), std::memory_order_relaxed);
    ranges[n].region.store(region, std::memory_order_relaxed);
    ranges[n].index = index;
    rangecount.store(n + 1, std::memory_order_release);
}

HOT T_FREE_INDEX *IndexOf(const T_MEM_REGION *region)
{
    const int n = rangecount.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        if (ranges[i].region.load(std::memory_order_relaxed) == region) {
            return ranges[i].index;
        }
    }
    return nullptr;
}

uint32_t BlockSizeFor(uint32_t size)
{
    const uint32_t data = size < kMinRequest ? kMinRequest : size;
    return ((data + 15) & ~15u) + kHeader;
}

void WriteHeader(void *block, uint32_t blocksize)
{
    std::memset(block, 0, kHeader);
    std::memcpy(block, &blocksize, sizeof(blocksize));
}

uint32_t ReadHeader(const void *userblock)
{
    uint32_t size;
    std::memcpy(&size, static_cast<const uint8_t *>(userblock) - kHeader, sizeof(size));
    return size;
}

void *HeapBlock(size_t size)
{
    if (size > SIZE_MAX - kHeader) {
        return nullptr;
    }
    auto *p = static_cast<uint8_t *>(std::malloc(size + kHeader));
    if (!p) {
        return nullptr;
    }
    // A size past 32 bits is noted as the largest that fits, never as more than it is.
    WriteHeader(p, size > 0xFFFFFFFFu - kHeader ? 0xFFFFFFFFu : uint32_t(size + kHeader));
    return p + kHeader;
}

// Holds "Memory manager" for a scope when serialising is on.
class MemGuard {
public:
    MemGuard() : held_(semready && (_ExecBase.memflags & MEMF_SERIALISE))
    {
        if (held_) {
            ObtainSemaphore(&_ExecBase.memsem);
        }
    }
    ~MemGuard()
    {
        if (held_) {
            XReleaseSemaphore(&_ExecBase.memsem);
        }
    }
    MemGuard(const MemGuard &) = delete;
    MemGuard &operator=(const MemGuard &) = delete;

private:
    bool held_;
};

bool RegionsUsable() { return !_ExecBase.execmemoff && _ExecBase.memregions.head != nullptr; }

// The regions' own fit and release, called directly where the region's pointers are
// known to be them (the public names may be called through a region, or interposed).
HOT void *RegionFit(T_MEM_REGION *region, uint32_t blocksize);
HOT void RegionFree(T_MEM_REGION *region, T_FREE_INDEX *ix, void *block, uint32_t blocksize);

// Frees a caller's block wherever it came from.
void ReleaseBlock(void *userblock)
{
    if (!userblock) {
        return;
    }
    auto *block = static_cast<uint8_t *>(userblock) - kHeader;
    T_MEM_REGION *region = nullptr;
    int range = 0;
    switch (FindOwner(block, &region, &range)) {
    case Owner::Stale:
        return;  // its region is gone: leaked on purpose
    case Owner::Region: {
        MemGuard guard;
        if (region->free == FreeRegionBlock) {
            // Read under the lock: a region whose index could not grow drops it.
            RegionFree(region, ranges[range].index, block, ReadHeader(userblock));
        } else {
            region->free(region, block, ReadHeader(userblock));
        }
        return;
    }
    case Owner::Heap:
        std::free(block);
        return;
    }
}

uint64_t TagOf(const uint8_t *block)
{
    uint64_t tag;
    std::memcpy(&tag, block + 8, sizeof(tag));
    return tag;
}

void SetTag(uint8_t *block, uint64_t tag) { std::memcpy(block + 8, &tag, sizeof(tag)); }

// Tells the allocated block at `at` (if any: the region may end there) what lies below it.
void MarkLower(const T_MEM_REGION *region, uint8_t *at, bool lowerfree)
{
    if (at < region->end) {
        SetTag(at, lowerfree ? kTagAllocated | kTagLowerFree : kTagAllocated);
    }
}

void WriteFooter(T_FREE_BLOCK *block)
{
    std::memcpy(reinterpret_cast<uint8_t *>(block) + block->size - 4, &block->size, sizeof(block->size));
}

// SubSNode, inline on the hot paths.
HOT void UnlinkFree(t_sNode *node)
{
    node->pred->succ = node->succ;
    node->succ->pred = node->pred;
}

// The new node takes the old one's place in the list.
void ReplaceNode(t_sNode *old, t_sNode *with)
{
    with->succ = old->succ;
    with->pred = old->pred;
    with->pred->succ = with;
    with->succ->pred = with;
}

// Serves blocksize bytes from the start of a free block (at its spot in the index, if the
// region has one): the whole of it, or the part below a rest that takes the block's place
// in the list (so the list stays in address order). Writes the block's header.
HOT void TakeBlock(T_MEM_REGION *region, T_FREE_INDEX *ix, T_FREE_SPOT spot, T_FREE_BLOCK *block, uint32_t blocksize)
{
    auto *at = reinterpret_cast<uint8_t *>(block);
    if (block->size == blocksize) {
        UnlinkFree(&block->node);
        MarkLower(region, at + blocksize, false);
        if (ix) {
            RemoveSpot(ix, spot);
        }
    } else {
        auto *rest = reinterpret_cast<T_FREE_BLOCK *>(at + blocksize);
        rest->size = block->size - blocksize;
        ReplaceNode(&block->node, &rest->node);
        WriteFooter(rest);
        if (ix) {
            ChangeSpot(ix, spot, GranuleOf(ix, rest), rest->size);
        }
    }
    region->freebytes -= blocksize;
    WriteHeader(block, blocksize);
    SetTag(at, kTagAllocated);  // below a free block there is never another
}

// The region walks its list from now on.
void DropIndex(const T_MEM_REGION *region)
{
    const int n = rangecount.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        if (ranges[i].region.load(std::memory_order_relaxed) == region) {
            DeleteFreeIndex(ranges[i].index);
            ranges[i].index = nullptr;
        }
    }
}

void EnsureAnchor()
{
    if (!_ExecBase.anchor.head) {
        InitList(&_ExecBase.anchor, "Anchor", nullptr, 1);
        _ExecBase.anchor.node.type = NT_LIST;
    }
}

void UnlinkRegionList()
{
    if (listlinked) {
        SubNode(&_ExecBase.memregions.node);
        listlinked = false;
    }
    std::memset(&_ExecBase.memregions, 0, sizeof(_ExecBase.memregions));
}

void FreeMemSemaphore()
{
    if (semready) {
        FreeSemaphore(&_ExecBase.memsem);
        semready = false;
    }
}

// Returns the regions of the list to the host (at most 128, as designed).
void CloseRegions()
{
    T_MEM_REGION *found[128];
    int n = 0;
    for (t_Node *node = _ExecBase.memregions.head; node && node->succ && n < 128; node = node->succ) {
        found[n++] = reinterpret_cast<T_MEM_REGION *>(node);
    }
    for (int i = 0; i < n; ++i) {
        T_MEM_REGION *region = found[i];
        const bool ours = region->type == MEMTYPE_MAIN || region->type == MEMTYPE_DEBUG;
        const auto size = uint32_t(region->end - region->start);
        const uint32_t capacity = size >= kRegionOverhead + kSplitMin ? size - kRegionOverhead : 0;
        const bool inuse = region->freebytes != capacity;
        if (ours && inuse) {
            // Blocks of it are still out there: keep the memory so that their release
            // finds a stale range rather than freed or reused memory.
            DropRange(region, true);
        } else {
            DropRange(region, false);
            if (ours) {
                hostfree(region->start);
            }
        }
    }
}

}  // namespace

// ---- regions ----------------------------------------------------------------

void InitMemRegion(T_MEM_REGION *region, uint16_t type, uint32_t size, const char *name, int16_t pri)
{
    size &= ~15u;
    std::memset(region, 0, sizeof(*region));
    region->node.type = NT_MEMREGION;
    region->node.name = const_cast<char *>(name);
    region->node.pri = pri;
    InitSList(&region->freelist);
    region->alloc = AllocRegionFirstFit;
    region->free = FreeRegionBlock;
    region->start = reinterpret_cast<uint8_t *>(region);
    region->end = region->start + size;
    region->word = 0;
    region->type = type;
    T_FREE_INDEX *ix = nullptr;
    if (size >= kRegionOverhead + kSplitMin) {
        auto *block = reinterpret_cast<T_FREE_BLOCK *>(region->start + kRegionOverhead);
        block->size = size - kRegionOverhead;
        WriteFooter(block);
        AddSTail(&region->freelist, &block->node);
        region->freebytes = block->size;
        ix = NewFreeIndex(region->start + kRegionOverhead);
        if (ix && !ReserveBlock(ix)) {
            DeleteFreeIndex(ix);
            ix = nullptr;
        }
        if (ix) {
            InsertSpot(ix, 0, block->size);
        }
    }
    AddQueue(&_ExecBase.memregions, &region->node);
    AddRange(region, ix);
}

namespace {

// The designed walks, for a region without an index.
T_FREE_BLOCK *WalkFirstFit(const T_MEM_REGION *region, uint32_t blocksize)
{
    for (t_sNode *n = region->freelist.head; n->succ; n = n->succ) {
        auto *block = reinterpret_cast<T_FREE_BLOCK *>(n);
        if (block->size == blocksize || block->size >= blocksize + kSplitMin) {
            return block;
        }
    }
    return nullptr;
}

T_FREE_BLOCK *WalkBestFit(const T_MEM_REGION *region, uint32_t blocksize)
{
    T_FREE_BLOCK *best = nullptr;
    for (t_sNode *n = region->freelist.head; n->succ; n = n->succ) {
        auto *block = reinterpret_cast<T_FREE_BLOCK *>(n);
        if (block->size == blocksize) {
            return block;
        }
        if (block->size >= blocksize + kSplitMin && (!best || block->size < best->size)) {
            best = block;
        }
    }
    return best;
}

// Frees into a region without an index: the designed walk.
void WalkFree(T_MEM_REGION *region, uint8_t *freed, uint32_t blocksize)
{
    auto *fb = reinterpret_cast<T_FREE_BLOCK *>(freed);
    T_FREE_BLOCK *holder = nullptr;
    for (t_sNode *n = region->freelist.head; n->succ; n = n->succ) {
        auto *f = reinterpret_cast<T_FREE_BLOCK *>(n);
        auto *at = reinterpret_cast<uint8_t *>(f);
        if (at == freed + blocksize) {
            fb->size = blocksize + f->size;
            ReplaceNode(n, &fb->node);
            holder = fb;
            break;
        }
        if (at + f->size == freed) {
            f->size += blocksize;
            holder = f;
            break;
        }
        if (at > freed) {
            fb->size = blocksize;
            fb->node.succ = n;
            fb->node.pred = n->pred;
            n->pred->succ = &fb->node;
            n->pred = &fb->node;
            holder = fb;
            break;
        }
    }
    if (!holder) {
        fb->size = blocksize;
        AddSTail(&region->freelist, &fb->node);
        holder = fb;
    }
    t_sNode *next = holder->node.succ;
    if (next->succ && reinterpret_cast<uint8_t *>(holder) + holder->size == reinterpret_cast<uint8_t *>(next)) {
        holder->size += reinterpret_cast<T_FREE_BLOCK *>(next)->size;
        SubSNode(next);
    }
    WriteFooter(holder);
    MarkLower(region, reinterpret_cast<uint8_t *>(holder) + holder->size, true);
}

// Frees with the boundary tags: the neighbours are found in place, and only a block with
// no free neighbour is entered by its position. The list comes out as the designed walk
// leaves it.
HOT void TagFree(T_MEM_REGION *region, T_FREE_INDEX *ix, uint8_t *freed, uint32_t blocksize)
{
    auto *fb = reinterpret_cast<T_FREE_BLOCK *>(freed);
    uint8_t *above = freed + blocksize;
    T_FREE_BLOCK *upper = nullptr;
    if (above < region->end && !(TagOf(above) & kTagAllocated)) {
        upper = reinterpret_cast<T_FREE_BLOCK *>(above);
    }
    T_FREE_BLOCK *holder;
    if (TagOf(freed) & kTagLowerFree) {
        uint32_t lowersize;
        std::memcpy(&lowersize, freed - 4, sizeof(lowersize));
        holder = reinterpret_cast<T_FREE_BLOCK *>(freed - lowersize);
        const uint32_t g = GranuleOf(ix, holder);
        const T_FREE_SPOT spot = SpotOf(ix, g);
        holder->size = lowersize + blocksize + (upper ? upper->size : 0);
        if (upper) {
            UnlinkFree(&upper->node);
            T_FREE_SPOT next = spot;
            NextSpot(ix, &next);
            ChangeSpot(ix, spot, g, holder->size);
            RemoveSpot(ix, next);  // last: it may merge leaves and move the lower spot
        } else {
            ChangeSpot(ix, spot, g, holder->size);
        }
    } else if (upper) {
        fb->size = blocksize + upper->size;
        ReplaceNode(&upper->node, &fb->node);
        ChangeSpot(ix, SpotOf(ix, GranuleOf(ix, upper)), GranuleOf(ix, fb), fb->size);
        holder = fb;
    } else {
        fb->size = blocksize;
        T_FREE_SPOT spot = InsertSpot(ix, GranuleOf(ix, fb), blocksize);
        if (!NextSpot(ix, &spot)) {
            AddSTail(&region->freelist, &fb->node);
        } else {
            t_sNode *n = &BlockAt(ix, GranuleAt(ix, spot))->node;
            fb->node.succ = n;
            fb->node.pred = n->pred;
            n->pred->succ = &fb->node;
            n->pred = &fb->node;
        }
        holder = fb;
    }
    WriteFooter(holder);
    MarkLower(region, reinterpret_cast<uint8_t *>(holder) + holder->size, true);
}

// One fit: by the index when the region has one, else by the designed walk.
template <typename IndexFit, typename WalkFit>
HOT void *AllocFitting(T_MEM_REGION *region, uint32_t blocksize, IndexFit indexfit, WalkFit walkfit)
{
    if (region->freebytes < blocksize) {
        return nullptr;
    }
    T_FREE_INDEX *ix = IndexOf(region);
    T_FREE_BLOCK *block;
    T_FREE_SPOT spot{};
    if (ix) {
        block = indexfit(ix, blocksize, &spot) ? BlockAt(ix, GranuleAt(ix, spot)) : nullptr;
    } else {
        block = walkfit(region, blocksize);
    }
    if (!block) {
        return nullptr;
    }
    TakeBlock(region, ix, spot, block, blocksize);
    return block;
}

HOT void *BestFitIn(T_MEM_REGION *region, uint32_t blocksize)
{
    return AllocFitting(
        region, blocksize, [](T_FREE_INDEX *ix, uint32_t size, T_FREE_SPOT *spot) { return BestFitSpot(ix, size, spot); },
        [](const T_MEM_REGION *r, uint32_t size) { return WalkBestFit(r, size); });
}

HOT void *RegionFit(T_MEM_REGION *region, uint32_t blocksize)
{
    if (_ExecBase.allocmode == 1) {
        return BestFitIn(region, blocksize);
    }
    // As lambdas, so that the fits are inlined rather than called through pointers.
    return AllocFitting(
        region, blocksize, [](T_FREE_INDEX *ix, uint32_t size, T_FREE_SPOT *spot) { return FirstFitSpot(ix, size, spot); },
        [](const T_MEM_REGION *r, uint32_t size) { return WalkFirstFit(r, size); });
}

// ix: the region's index, or null.
HOT void RegionFree(T_MEM_REGION *region, T_FREE_INDEX *ix, void *block, uint32_t blocksize)
{
    if (ix && !ReserveBlock(ix)) {
        DropIndex(region);
        ix = nullptr;
    }
    if (ix) {
        TagFree(region, ix, static_cast<uint8_t *>(block), blocksize);
    } else {
        WalkFree(region, static_cast<uint8_t *>(block), blocksize);
    }
    region->freebytes += blocksize;
}

}  // namespace

void *AllocRegionFirstFit(T_MEM_REGION *region, uint32_t blocksize) { return RegionFit(region, blocksize); }

void *AllocRegionBestFit(T_MEM_REGION *region, uint32_t blocksize) { return BestFitIn(region, blocksize); }

void FreeRegionBlock(T_MEM_REGION *region, void *block, uint32_t blocksize)
{
    RegionFree(region, IndexOf(region), block, blocksize);
}

// ---- blocks -----------------------------------------------------------------

void *AllocMemType(uint16_t type, uint32_t size)
{
    if (!RegionsUsable()) {
        return HeapBlock(size);
    }
    // Counted without a lock, as designed: a racing pair may count once, for no locked
    // instruction on every allocation.
    allocationcount.store(allocationcount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (size <= kMaxRequest) {
        const uint32_t blocksize = BlockSizeFor(size);
        MemGuard guard;
        for (t_Node *n = _ExecBase.memregions.head; n->succ; n = n->succ) {
            auto *region = reinterpret_cast<T_MEM_REGION *>(n);
            if (region->type != type) {
                continue;
            }
            // The designed fit is called directly, so that it is inlined here.
            void *block = region->alloc == AllocRegionFirstFit ? RegionFit(region, blocksize)
                                                                : region->alloc(region, blocksize);
            if (block) {
                return static_cast<uint8_t *>(block) + kHeader;
            }
        }
    }
    // A log hook that allocates must not bring us back here without end.
    thread_local bool reporting = false;
    if (!reporting) {
        reporting = true;
        char unit[64];
        myprintf(0, "%s", FormatTempString("AllocMem: Could not allocate %s\n",
                                           MemUnit(size <= kMaxRequest ? BlockSizeFor(size) : size, unit)));
        reporting = false;
    }
    return nullptr;
}

void *AllocMemC(uint32_t size)
{
    void *block = AllocMemType(_ExecBase.defaultmemtype, size);
    if (block) {
        std::memset(block, 0, GetBlockSize(block) - kHeader);
    }
    return block;
}

void *AllocMem(uint32_t size) { return AllocMemType(_ExecBase.defaultmemtype, size); }

void FreeMem(void *block, uint32_t size) { ReleaseBlock(block); }

// By address like FreeMem: a type that is not the block's own would corrupt a region.
void FreeMemType(uint16_t type, void *block) { ReleaseBlock(block); }

void FreeMemSafe(void *block) { ReleaseBlock(block); }

uint32_t GetBlockSize(void *block) { return ReadHeader(block); }

namespace {

// The sum of one measure over the regions of a type.
template <typename Measure>
uint32_t SumRegions(uint16_t type, Measure measure)
{
    if (!RegionsUsable()) {
        return 0;
    }
    MemGuard guard;
    uint32_t total = 0;
    for (t_Node *n = _ExecBase.memregions.head; n->succ; n = n->succ) {
        const auto *region = reinterpret_cast<const T_MEM_REGION *>(n);
        if (region->type == type) {
            total += measure(*region);
        }
    }
    return total;
}

}  // namespace

uint32_t AvailableMem(uint16_t type)
{
    return SumRegions(type, [](const T_MEM_REGION &r) { return r.freebytes; });
}

uint32_t TotalMem(uint16_t type)
{
    return SumRegions(type, [](const T_MEM_REGION &r) { return uint32_t(r.end - r.start); });
}

uint32_t GetAllocationCount() { return allocationcount.load(std::memory_order_relaxed); }

// ---- set-up and modes -------------------------------------------------------

bool _InitAlloc(uint32_t mainsize, uint32_t debugsize, uint8_t execmemoff)
{
    const char *env = std::getenv("ZVX_NO_EXEC_MEM");
    if (env && std::strcmp(env, "1") == 0) {
        execmemoff = 1;
    }
    EnsureAnchor();
    if (listlinked) {
        UnlinkRegionList();
    }
    AddList(&_ExecBase.memregions, "Memory free list", nullptr, NT_MEMREGION);
    listlinked = true;
    _ExecBase.debugregion = 0;
    if ((_ExecBase.memflags & MEMF_SERIALISE) && !semready) {
        InitSemaphore(&_ExecBase.memsem, "Memory manager");
        semready = true;
    }
    _ExecBase.execmemoff = execmemoff ? 1 : 0;
    if (execmemoff) {
        _ExecBase.memflags |= MEMF_READY;
        return true;
    }

    void *debugblock = nullptr;
    if (debugsize) {
        debugblock = hostalloc(debugsize);
        if (debugblock) {
            auto *region = static_cast<T_MEM_REGION *>(debugblock);
            InitMemRegion(region, MEMTYPE_DEBUG, debugsize, "Debug (safe) ram", -5);
            region->alloc = AllocRegionFirstFit;
            region->free = FreeRegionBlock;
            _ExecBase.debugregion = 1;
        }
    }

    int64_t request = mainsize;
    void *mainblock = hostalloc(size_t(request));
    while (!mainblock) {
        const int64_t refused = request;
        request -= kHostStep;
        if (request < kHostFloor) {
            _ExecBase.logtofile = 1;
            myprintf(0, "_InitAlloc: Could not allocate %lu bytes from host.", static_cast<unsigned long>(refused));
            // Undo the set-up so that a retry starts clean.
            if (debugblock) {
                DropRange(static_cast<T_MEM_REGION *>(debugblock), false);
                hostfree(debugblock);
                _ExecBase.debugregion = 0;
            }
            UnlinkRegionList();
            FreeMemSemaphore();
            return false;
        }
        mainblock = hostalloc(size_t(request));
    }
    auto *region = static_cast<T_MEM_REGION *>(mainblock);
    InitMemRegion(region, MEMTYPE_MAIN, uint32_t(request), "Main ram", 0);
    region->alloc = AllocRegionFirstFit;
    region->free = FreeRegionBlock;
    _ExecBase.memflags |= MEMF_READY;
    return true;
}

void _CloseAlloc()
{
    if (_ExecBase.execmemoff) {
        _ExecBase.memflags &= ~MEMF_READY;
        UnlinkRegionList();
        FreeMemSemaphore();
        return;
    }
    FreeMemSemaphore();
    CloseRegions();
    UnlinkRegionList();
    _ExecBase.debugregion = 0;
    _ExecBase.memflags &= ~MEMF_READY;
}

void ClearExecMemDebugMode() { _ExecBase.debugregion = 0; }

uint32_t GetAllocationDebugFlags() { return _ExecBase.memflags; }

void SetAllocationMode(uint32_t mode) { _ExecBase.allocmode = mode; }

void SetDefaultMemType(uint16_t type) { _ExecBase.defaultmemtype = type; }

void SetHostBlockAllocator(void *(*alloc)(size_t), void (*release)(void *))
{
    hostalloc = alloc ? alloc : std::malloc;
    hostfree = release ? release : std::free;
}

// ---- primitives -------------------------------------------------------------

void CopyMem(const void *source, void *dest, uint32_t count)
{
    if (count) {
        std::memmove(dest, source, count);
    }
}

void ZeroMem(void *dest, uint32_t count)
{
    if (count) {
        std::memset(dest, 0, count);
    }
}

void FillMem(void *dest, uint32_t count, uint8_t value)
{
    if (count) {
        std::memset(dest, value, count);
    }
}

// ---- the program's global allocation operators ---------------------------------
// Sanitizer builds keep the C library's, so that every block is seen.

#ifndef ZVX_SANITIZED

namespace {

void *GlobalAlloc(size_t size)
{
    if ((_ExecBase.memflags & MEMF_READY) && RegionsUsable() && size <= kMaxRequest) {
        if (void *p = AllocMemType(_ExecBase.defaultmemtype, uint32_t(size))) {
            return p;
        }
    }
    // A full region must not make operator new return null.
    return HeapBlock(size);
}

// Over-aligned blocks: a normal block with the start of it stored just below the
// aligned address.
void *GlobalAllocAligned(size_t size, size_t align)
{
    if (align <= kHeader) {
        return GlobalAlloc(size);
    }
    if (size > SIZE_MAX - align) {
        return nullptr;
    }
    auto *base = static_cast<uint8_t *>(GlobalAlloc(size + align));
    if (!base) {
        return nullptr;
    }
    const uintptr_t at = (reinterpret_cast<uintptr_t>(base) + kHeader + align - 1) & ~(uintptr_t(align) - 1);
    auto *p = reinterpret_cast<uint8_t *>(at);
    std::memcpy(p - sizeof(void *), &base, sizeof(base));
    return p;
}

void GlobalFreeAligned(void *p, size_t align)
{
    if (!p) {
        return;
    }
    if (align <= kHeader) {
        ReleaseBlock(p);
        return;
    }
    void *base;
    std::memcpy(&base, static_cast<uint8_t *>(p) - sizeof(void *), sizeof(base));
    ReleaseBlock(base);
}

void *GlobalAllocOrThrow(size_t size)
{
    if (void *p = GlobalAlloc(size)) {
        return p;
    }
    throw std::bad_alloc();
}

void *GlobalAllocAlignedOrThrow(size_t size, size_t align)
{
    if (void *p = GlobalAllocAligned(size, align)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

void *operator new(size_t size) { return GlobalAllocOrThrow(size); }
void *operator new[](size_t size) { return GlobalAllocOrThrow(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return GlobalAlloc(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return GlobalAlloc(size); }
void *operator new(size_t size, std::align_val_t align) { return GlobalAllocAlignedOrThrow(size, size_t(align)); }
void *operator new[](size_t size, std::align_val_t align) { return GlobalAllocAlignedOrThrow(size, size_t(align)); }
void *operator new(size_t size, std::align_val_t align, const std::nothrow_t &) noexcept
{
    return GlobalAllocAligned(size, size_t(align));
}
void *operator new[](size_t size, std::align_val_t align, const std::nothrow_t &) noexcept
{
    return GlobalAllocAligned(size, size_t(align));
}

void operator delete(void *p) noexcept { ReleaseBlock(p); }
void operator delete[](void *p) noexcept { ReleaseBlock(p); }
void operator delete(void *p, size_t) noexcept { ReleaseBlock(p); }
void operator delete[](void *p, size_t) noexcept { ReleaseBlock(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { ReleaseBlock(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { ReleaseBlock(p); }
void operator delete(void *p, std::align_val_t align) noexcept { GlobalFreeAligned(p, size_t(align)); }
void operator delete[](void *p, std::align_val_t align) noexcept { GlobalFreeAligned(p, size_t(align)); }
void operator delete(void *p, size_t, std::align_val_t align) noexcept { GlobalFreeAligned(p, size_t(align)); }
void operator delete[](void *p, size_t, std::align_val_t align) noexcept { GlobalFreeAligned(p, size_t(align)); }
void operator delete(void *p, std::align_val_t align, const std::nothrow_t &) noexcept
{
    GlobalFreeAligned(p, size_t(align));
}
void operator delete[](void *p, std::align_val_t align, const std::nothrow_t &) noexcept
{
    GlobalFreeAligned(p, size_t(align));
}

#endif  // ZVX_SANITIZED
