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
// Beside the address-ordered free list, each region keeps an index of its free blocks by
// address that finds the block the designed list walk would find without chasing the
// list. The region is cut into chunks of 64 granules (16 bytes each): per chunk, one bit
// for each granule where a free block starts, one byte per granule with the size (in
// granules, 255 for 4080 bytes and up) of the block starting there, the exact mask of the
// size classes of its blocks, and its highest class; per 64 chunks, which of them hold
// blocks and, for each class, which of them hold one; per 4096 chunks, which groups of 64
// hold blocks. A block's neighbour in the list is then a few bit scans away, first fit is
// the first chunk whose highest class fits (or that holds the exact size) and in it one
// vector compare of the size bytes, and best fit the first chunk holding the smallest
// fitting class; no block's own memory is read unless its size byte is saturated. The
// index is C-heap memory of its own (about 90 bytes per kilobyte of region, pages never
// touched costing nothing), so the regions' bytes and free bytes are as designed; a
// region whose index cannot be had walks its list.

// The index's small steps run on every allocation and release: kept out of calls.
#define HOT [[gnu::always_inline]] inline
#define HOT_LAMBDA __attribute__((always_inline))

constexpr uint32_t kGranule = 16;
constexpr uint32_t kClasses = 64;  // 16 bytes apart; the last holds 1008 and up
constexpr uint32_t kLastClass = kClasses - 1;
constexpr uint32_t kNone = UINT32_MAX;

HOT uint32_t ClassOf(uint32_t size) { return size < kLastClass * kGranule ? size / kGranule : kLastClass; }


// Bits from bit `from` up (from may be 64: none).
HOT uint64_t BitsFrom(uint32_t from) { return from < 64 ? ~uint64_t(0) << from : 0; }

// A free block's size in granules, as one byte: 255 stands for 4080 bytes and up.
constexpr uint32_t kSaturated = 255;
HOT uint32_t SizeByte(uint32_t size) { return size / kGranule < kSaturated ? size / kGranule : kSaturated; }

// One bit per byte of a 64-byte line that passes `test`, 16 bytes at a time.
template <typename Test>
HOT uint64_t LineMask(const uint8_t *line, Test test)
{
    const auto *q = reinterpret_cast<const __m128i *>(line);
    const auto bits = [&](int i) HOT_LAMBDA { return uint64_t(uint32_t(_mm_movemask_epi8(test(_mm_load_si128(q + i))))); };
    return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
}

// Every byte value repeated 16 times: one load, where SSE2 builds it in four steps.
struct T_SPLATS {
    alignas(16) uint8_t row[256][16];
    constexpr T_SPLATS() : row()
    {
        for (uint32_t v = 0; v < 256; ++v) {
            for (uint8_t &b : row[v]) {
                b = uint8_t(v);
            }
        }
    }
};
constexpr T_SPLATS kSplats;

HOT __m128i Splat(uint32_t v) { return _mm_load_si128(reinterpret_cast<const __m128i *>(kSplats.row[v & 0xFF])); }

// Bytes at least t's (unsigned).
HOT __m128i AtLeast(__m128i x, __m128i t) { return _mm_cmpeq_epi8(_mm_max_epu8(x, t), x); }

// Whether any byte of a 64-byte line passes `test`: one mask for the four parts.
template <typename Test>
HOT bool LineAny(const uint8_t *line, Test test)
{
    const auto *q = reinterpret_cast<const __m128i *>(line);
    const __m128i hits = _mm_or_si128(_mm_or_si128(test(_mm_load_si128(q)), test(_mm_load_si128(q + 1))),
                                      _mm_or_si128(test(_mm_load_si128(q + 2)), test(_mm_load_si128(q + 3))));
    return _mm_movemask_epi8(hits) != 0;
}

// Whether a line still holds a block of class c.
HOT bool HoldsClass(const uint8_t *line, uint32_t c)
{
    const __m128i t = Splat(c);
    if (c < kLastClass) {
        return LineAny(line, [t](__m128i x) HOT_LAMBDA { return _mm_cmpeq_epi8(x, t); });
    }
    return LineAny(line, [t](__m128i x) HOT_LAMBDA { return AtLeast(x, t); });
}

// The granules of a line whose block's class is c.
HOT uint64_t ClassMask(const uint8_t *line, uint32_t c)
{
    const __m128i t = Splat(c);
    if (c < kLastClass) {
        return LineMask(line, [t](__m128i x) HOT_LAMBDA { return _mm_cmpeq_epi8(x, t); });
    }
    return LineMask(line, [t](__m128i x) HOT_LAMBDA { return AtLeast(x, t); });
}

// A chunk: 64 granules.
struct T_FREE_CHUNK {
    uint64_t starts;  // bit i: a free block starts at its granule i
    uint64_t masks;   // bit c: a block of class c starts in it
};

// 64 chunks; what the searches read of them lies together.
struct T_FREE_GROUP {
    uint8_t top[64];            // each chunk's highest class, 0 when empty
    uint64_t used;              // bit j: chunk j holds a block
    uint64_t inclass[kClasses]; // per class, bit j: chunk j holds a block of it
};

struct T_FREE_INDEX {
    uint8_t *base;        // granule 0: the first block of the region
    uint32_t chunks;
    uint32_t groups;
    uint32_t supers;      // 64 groups each
    T_FREE_CHUNK *chunk;
    T_FREE_GROUP *group;
    uint64_t *superused;  // per super: bit j, its group j holds a block
    uint8_t *sizes;       // per granule, the size byte of the block starting there
    void *sizememory;     // as the C heap gave it
    uint32_t classes[kClasses];  // blocks of each class
    uint64_t present;     // bit c: some block of class c
};

HOT uint32_t GranuleOf(const T_FREE_INDEX *ix, const void *block)
{
    return uint32_t((reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(ix->base)) / kGranule);
}

HOT T_FREE_BLOCK *BlockAt(const T_FREE_INDEX *ix, uint32_t g)
{
    return reinterpret_cast<T_FREE_BLOCK *>(ix->base + size_t(g) * kGranule);
}

HOT uint32_t LowestBit(uint64_t bits) { return uint32_t(__builtin_ctzll(bits)); }

// bits, or none when keep: without a branch, where keep is a coin toss.
HOT uint64_t Unless(bool keep, uint64_t bits) { return (uint64_t(keep) - 1) & bits; }

void DeleteFreeIndex(T_FREE_INDEX *ix)
{
    if (ix) {
        std::free(ix->chunk);
        std::free(ix->group);
        std::free(ix->superused);
        std::free(ix->sizememory);
        std::free(ix);
    }
}

// An empty index for the blocks from base up to end; null when the C heap refuses.
T_FREE_INDEX *NewFreeIndex(uint8_t *base, const uint8_t *end)
{
    auto *ix = static_cast<T_FREE_INDEX *>(std::calloc(1, sizeof(T_FREE_INDEX)));
    if (!ix) {
        return nullptr;
    }
    ix->base = base;
    const size_t granules = size_t(end - base) / kGranule;
    ix->chunks = uint32_t((granules + 63) / 64);
    ix->groups = (ix->chunks + 63) / 64;
    ix->supers = (ix->groups + 63) / 64;
    ix->chunk = static_cast<T_FREE_CHUNK *>(std::calloc(ix->chunks, sizeof(T_FREE_CHUNK)));
    ix->group = static_cast<T_FREE_GROUP *>(std::calloc(ix->groups, sizeof(T_FREE_GROUP)));
    ix->superused = static_cast<uint64_t *>(std::calloc(ix->supers, sizeof(uint64_t)));
    // Untouched pages of the size bytes cost nothing; lines are 64-byte aligned.
    ix->sizememory = std::calloc(size_t(ix->chunks) * 64 + 64, 1);
    ix->sizes = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(ix->sizememory) + 63) & ~uintptr_t(63));
    if (!ix->chunk || !ix->group || !ix->superused || !ix->sizememory) {
        DeleteFreeIndex(ix);
        return nullptr;
    }
    return ix;
}

// Where the entry of a block at granule g of `size` bytes lies.
struct T_ENTRY_PLACE {
    uint32_t n;          // its chunk
    uint32_t c;          // its class
    uint64_t chunkbit;   // the chunk's bit in its group
    T_FREE_CHUNK *chunk;
    T_FREE_GROUP *group;
};

HOT T_ENTRY_PLACE PlaceOf(const T_FREE_INDEX *ix, uint32_t g, uint32_t size)
{
    const uint32_t n = g / 64;
    const uint32_t c = ClassOf(size);
    return {n, c, uint64_t(1) << (n % 64), ix->chunk + n, ix->group + n / 64};
}

// A block of class c now starts in chunk n (of group `group`).
HOT void ClassEntered(T_FREE_INDEX *ix, T_FREE_CHUNK &chunk, T_FREE_GROUP &group, uint32_t n, uint32_t c)
{
    const uint64_t bit = uint64_t(1) << c;
    chunk.masks |= bit;
    group.inclass[c] |= uint64_t(1) << (n % 64);
    uint8_t &top = group.top[n % 64];
    top = uint8_t(std::max<uint32_t>(top, c));
    ix->classes[c]++;
    ix->present |= bit;
}

// A block of class c has left chunk n, its size byte cleared: the class leaves the chunk's
// marks unless another block of it is left there.
HOT void ClassLeft(T_FREE_INDEX *ix, T_FREE_CHUNK &chunk, T_FREE_GROUP &group, uint32_t n, uint32_t c)
{
    const uint64_t bit = uint64_t(1) << c;
    const bool kept = HoldsClass(ix->sizes + size_t(n) * 64, c);
    chunk.masks &= ~Unless(kept, bit);
    group.inclass[c] &= ~Unless(kept, uint64_t(1) << (n % 64));
    group.top[n % 64] = uint8_t(63 - __builtin_clzll(chunk.masks | 1));  // 0 when empty
    ix->present &= ~Unless(--ix->classes[c] != 0, bit);
}

// Enters the free block at granule g. Every block entered has its size field written.
HOT void AddEntry(T_FREE_INDEX *ix, uint32_t g, uint32_t size)
{
    const T_ENTRY_PLACE at = PlaceOf(ix, g, size);
    ix->sizes[g] = uint8_t(SizeByte(size));
    at.chunk->starts |= uint64_t(1) << (g % 64);
    if (!at.group->used) {
        ix->superused[at.n / 4096] |= uint64_t(1) << (at.n / 64 % 64);
    }
    at.group->used |= at.chunkbit;
    ClassEntered(ix, *at.chunk, *at.group, at.n, at.c);
}

// Takes out the block at granule g, of the size it was entered with. Whether its chunk
// still holds its class is read from the chunk's size bytes. Without branches where the
// outcome is a coin toss.
HOT void RemoveEntry(T_FREE_INDEX *ix, uint32_t g, uint32_t size)
{
    const T_ENTRY_PLACE at = PlaceOf(ix, g, size);
    const uint64_t rest = at.chunk->starts & ~(uint64_t(1) << (g % 64));
    at.chunk->starts = rest;
    // Whether the chunk empties is a coin toss; whether its group does is rare.
    const uint64_t used = at.group->used & ~Unless(rest != 0, at.chunkbit);
    at.group->used = used;
    if (!used) {
        ix->superused[at.n / 4096] &= ~(uint64_t(1) << (at.n / 64 % 64));
    }
    ix->sizes[g] = 0;
    ClassLeft(ix, *at.chunk, *at.group, at.n, at.c);
}

// The block at granule `from` of `before` bytes is now one at `to` of `after` bytes: a
// split's rest or a merge. Within one chunk only what changes is touched.
HOT void MoveEntry(T_FREE_INDEX *ix, uint32_t from, uint32_t to, uint32_t before, uint32_t after)
{
    const uint32_t n = from / 64;
    if (to / 64 != n) {
        RemoveEntry(ix, from, before);
        AddEntry(ix, to, after);
        return;
    }
    T_FREE_CHUNK &chunk = ix->chunk[n];
    ix->sizes[from] = 0;
    ix->sizes[to] = uint8_t(SizeByte(after));
    chunk.starts = (chunk.starts & ~(uint64_t(1) << (from % 64))) | uint64_t(1) << (to % 64);
    const uint32_t cb = ClassOf(before);
    const uint32_t ca = ClassOf(after);
    if (cb == ca) {
        return;
    }
    T_FREE_GROUP &group = ix->group[n / 64];
    ClassEntered(ix, chunk, group, n, ca);
    ClassLeft(ix, chunk, group, n, cb);
}

// The first free block from group `group` on, or kNone.
uint32_t NextEntryBeyond(const T_FREE_INDEX *ix, uint32_t group)
{
    uint32_t super = group / 64;
    if (super >= ix->supers) {
        return kNone;
    }
    uint64_t groups = ix->superused[super] & BitsFrom(group % 64);
    while (!groups) {
        if (++super >= ix->supers) {
            return kNone;
        }
        groups = ix->superused[super];
    }
    group = super * 64 + LowestBit(groups);
    const uint32_t n = group * 64 + LowestBit(ix->group[group].used);
    return n * 64 + LowestBit(ix->chunk[n].starts);
}

// The first free block above granule g, or kNone. Whether it lies in g's own chunk is a
// coin toss, so both answers within the group are worked out and one is chosen.
HOT uint32_t NextEntry(const T_FREE_INDEX *ix, uint32_t g)
{
    const uint32_t n = g / 64;
    const uint64_t here = ix->chunk[n].starts & (~uint64_t(1) << (g % 64));
    const uint64_t later = ix->group[n / 64].used & (~uint64_t(1) << (n % 64));
    if (!(here | later)) [[unlikely]] {
        return NextEntryBeyond(ix, n / 64 + 1);
    }
    // All ones when the block lies in a later chunk; selects by masks, as a compiler
    // would branch on `here`.
    const uint64_t away = uint64_t(0) - uint64_t(here == 0);
    const uint32_t beyond = n / 64 * 64 + LowestBit(later | uint64_t(1) << 63);
    const uint32_t m = n ^ ((n ^ beyond) & uint32_t(away));
    return m * 64 + LowestBit(here | (ix->chunk[m].starts & away));
}

// The chunks of a group whose highest class is at least c.
HOT uint64_t TopAtLeast(const T_FREE_GROUP &group, uint32_t c)
{
    const auto *top = reinterpret_cast<const __m128i *>(group.top);
    const __m128i below = Splat(c - 1);  // classes fit signed bytes
    const auto quarter = [top, below](uint32_t i) {
        return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_loadu_si128(top + i), below)))) << (16 * i);
    };
    return quarter(0) | quarter(1) | quarter(2) | quarter(3);
}

// The first chunk from `from` on that may serve: the first that `candidates`(group)
// names. kNone when there is none.
template <typename Candidates>
HOT uint32_t NextChunkOf(const T_FREE_INDEX *ix, uint32_t from, Candidates candidates)
{
    uint32_t group = from / 64;
    uint64_t within = BitsFrom(from % 64);
    while (group < ix->groups) {
        if (group % 64 == 0 && !ix->superused[group / 64]) {
            group += 64;
            within = ~uint64_t(0);
            continue;
        }
        if (const uint64_t chunks = candidates(ix->group[group]) & within) {
            return group * 64 + LowestBit(chunks);
        }
        ++group;
        within = ~uint64_t(0);
    }
    return kNone;
}

// The classes that can serve blocksize: its own and those 32 bytes and more above it. The
// last class holds 1008 bytes and up, which serves every request of 976 and less.
HOT uint64_t FittingClasses(uint32_t blocksize)
{
    const uint32_t k = blocksize / kGranule;
    uint64_t fitting = uint64_t(1) << kLastClass;
    if (k < kLastClass) {
        fitting |= uint64_t(1) << k;
    }
    if (k + 2 < kLastClass) {
        fitting |= ~uint64_t(0) << (k + 2);
    }
    return fitting;
}

// The chunks of a group holding a block of class c.
HOT auto InClass(uint32_t c)
{
    return [c](const T_FREE_GROUP &group) { return group.inclass[c]; };
}

HOT bool Fits(uint32_t size, uint32_t blocksize) { return size == blocksize || size >= blocksize + kSplitMin; }

// The designed first fit: the first block, by address, of exactly blocksize or at least
// 32 bytes more: the first that fits in the first chunk holding a fitting class (below
// the last class, the chunk's mask says that it holds one).
HOT uint32_t FirstFitEntry(T_FREE_INDEX *ix, uint32_t blocksize)
{
    const uint32_t k = blocksize / kGranule;
    const auto candidates = [k](const T_FREE_GROUP &group) {
        uint64_t chunks = k + 2 <= kLastClass ? TopAtLeast(group, k + 2) : group.inclass[kLastClass];
        if (k < kLastClass) {
            chunks |= group.inclass[k];
        }
        return chunks;
    };
    // Below 4064 bytes the size bytes alone say which blocks fit.
    const __m128i exact = Splat(std::min(k, kSaturated));
    const __m128i more = Splat(std::min(k + 2, kSaturated));
    const bool sure = k + 2 <= kSaturated;
    for (uint32_t chunk = NextChunkOf(ix, 0, candidates); chunk != kNone;
         chunk = NextChunkOf(ix, chunk + 1, candidates)) {
        uint64_t fits = LineMask(ix->sizes + size_t(chunk) * 64, [exact, more](__m128i x) HOT_LAMBDA {
            return _mm_or_si128(_mm_cmpeq_epi8(x, exact), AtLeast(x, more));
        });
        if (sure) {
            if (fits) {
                return chunk * 64 + LowestBit(fits);
            }
            continue;
        }
        for (; fits; fits &= fits - 1) {
            const uint32_t g = chunk * 64 + LowestBit(fits);
            if (Fits(BlockAt(ix, g)->size, blocksize)) {
                return g;
            }
        }
    }
    return kNone;
}

// The designed best fit: the first block of exactly blocksize, else the smallest of at
// least 32 bytes more, the first among equals. That is the smallest fitting size, lowest
// address first; below the last class a class is one size.
HOT uint32_t BestFitEntry(T_FREE_INDEX *ix, uint32_t blocksize)
{
    const uint64_t present = ix->present & FittingClasses(blocksize);
    if (!present) {
        return kNone;
    }
    const uint32_t c = LowestBit(present);
    if (c < kLastClass) {
        const uint32_t chunk = NextChunkOf(ix, 0, InClass(c));  // there is one
        return chunk * 64 + LowestBit(ClassMask(ix->sizes + size_t(chunk) * 64, c));
    }
    uint32_t best = kNone;
    uint32_t bestsize = 0;
    for (uint32_t chunk = NextChunkOf(ix, 0, InClass(kLastClass)); chunk != kNone;
         chunk = NextChunkOf(ix, chunk + 1, InClass(kLastClass))) {
        for (uint64_t starts = ix->chunk[chunk].starts; starts; starts &= starts - 1) {
            const uint32_t g = chunk * 64 + LowestBit(starts);
            const uint32_t size = BlockAt(ix, g)->size;
            if (size == blocksize) {
                return g;
            }
            if (Fits(size, blocksize) && (best == kNone || size < bestsize)) {
                best = g;
                bestsize = size;
            }
        }
    }
    return best;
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
    // Most programs have one region of each type, the main one first.
    if (n > 0 && ranges[0].region.load(std::memory_order_relaxed) == region) {
        return ranges[0].index;
    }
    for (int i = 1; i < n; ++i) {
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

[[gnu::noinline]] void *HeapBlock(size_t size)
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

// Serves blocksize bytes from the start of a free block (at granule g of the index, if
// the region has one): the whole of it, or the part below a rest that takes the block's
// place in the list (so the list stays in address order). Writes the block's header.
HOT void TakeBlock(T_MEM_REGION *region, T_FREE_INDEX *ix, uint32_t g, T_FREE_BLOCK *block, uint32_t blocksize)
{
    auto *at = reinterpret_cast<uint8_t *>(block);
    const uint32_t size = block->size;
    if (size == blocksize) {
        if (ix) {
            RemoveEntry(ix, g, size);
        }
        UnlinkFree(&block->node);
        MarkLower(region, at + blocksize, false);
    } else {
        auto *rest = reinterpret_cast<T_FREE_BLOCK *>(at + blocksize);
        rest->size = size - blocksize;
        ReplaceNode(&block->node, &rest->node);
        WriteFooter(rest);
        if (ix) {
            MoveEntry(ix, g, g + blocksize / kGranule, size, rest->size);
        }
    }
    region->freebytes -= blocksize;
    WriteHeader(block, blocksize);
    SetTag(at, kTagAllocated);  // below a free block there is never another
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
        ix = NewFreeIndex(region->start + kRegionOverhead, region->end);
        if (ix) {
            AddEntry(ix, 0, block->size);
        }
    }
    AddQueue(&_ExecBase.memregions, &region->node);
    AddRange(region, ix);
}

namespace {

// The designed walks, for a region without an index: kept out of the indexed paths.
#define COLD [[gnu::noinline, gnu::cold]]
COLD T_FREE_BLOCK *WalkFirstFit(const T_MEM_REGION *region, uint32_t blocksize)
{
    for (t_sNode *n = region->freelist.head; n->succ; n = n->succ) {
        auto *block = reinterpret_cast<T_FREE_BLOCK *>(n);
        if (block->size == blocksize || block->size >= blocksize + kSplitMin) {
            return block;
        }
    }
    return nullptr;
}

COLD T_FREE_BLOCK *WalkBestFit(const T_MEM_REGION *region, uint32_t blocksize)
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
COLD void WalkFree(T_MEM_REGION *region, uint8_t *freed, uint32_t blocksize)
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
        uint32_t size = lowersize + blocksize;
        if (upper) {
            RemoveEntry(ix, GranuleOf(ix, upper), upper->size);
            UnlinkFree(&upper->node);
            size += upper->size;
        }
        const uint32_t g = GranuleOf(ix, holder);
        holder->size = size;
        MoveEntry(ix, g, g, lowersize, size);
    } else if (upper) {
        const uint32_t uppersize = upper->size;
        fb->size = blocksize + uppersize;
        ReplaceNode(&upper->node, &fb->node);
        MoveEntry(ix, GranuleOf(ix, upper), GranuleOf(ix, fb), uppersize, fb->size);
        holder = fb;
    } else {
        const uint32_t g = GranuleOf(ix, fb);
        fb->size = blocksize;
        const uint32_t next = NextEntry(ix, g);
        AddEntry(ix, g, blocksize);
        if (next == kNone) {
            AddSTail(&region->freelist, &fb->node);
        } else {
            t_sNode *n = &BlockAt(ix, next)->node;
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
    uint32_t g = 0;
    if (ix) {
        g = indexfit(ix, blocksize);
        block = g != kNone ? BlockAt(ix, g) : nullptr;
    } else {
        block = walkfit(region, blocksize);
    }
    if (!block) {
        return nullptr;
    }
    TakeBlock(region, ix, g, block, blocksize);
    return block;
}

HOT void *BestFitIn(T_MEM_REGION *region, uint32_t blocksize)
{
    return AllocFitting(
        region, blocksize, [](T_FREE_INDEX *ix, uint32_t size) HOT_LAMBDA { return BestFitEntry(ix, size); },
        [](const T_MEM_REGION *r, uint32_t size) { return WalkBestFit(r, size); });
}

HOT void *RegionFit(T_MEM_REGION *region, uint32_t blocksize)
{
    if (_ExecBase.allocmode == 1) {
        return BestFitIn(region, blocksize);
    }
    // As lambdas, so that the fits are inlined rather than called through pointers.
    return AllocFitting(
        region, blocksize, [](T_FREE_INDEX *ix, uint32_t size) HOT_LAMBDA { return FirstFitEntry(ix, size); },
        [](const T_MEM_REGION *r, uint32_t size) { return WalkFirstFit(r, size); });
}

// ix: the region's index, or null.
HOT void RegionFree(T_MEM_REGION *region, T_FREE_INDEX *ix, void *block, uint32_t blocksize)
{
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
