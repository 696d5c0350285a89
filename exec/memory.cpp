// Typed memory regions, the C-heap switch, the memory primitives and the program's
// global allocation operators.
//
// Every block, from a region or from the C heap, starts with a 16-byte header whose first
// word is the block's total size, so that GetBlockSize holds in both modes. A block is
// freed into the region whose bounds contain it; anything else came from the C heap.
#include "exec/memory.h"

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
// Beside the address-ordered free list, each region keeps its free blocks in one flat
// array, address order, that finds the block the designed list walk would find without
// chasing the list: the granule (16 bytes) where each block starts and its size, scanned
// four at a time. Best fit adds an array of (size, granule) keys in
// ascending order, kept only while best fit is the mode. The arrays are C-heap memory of
// their own, so the regions' bytes and free bytes are as designed; a region whose arrays
// cannot grow drops them and walks its list from then on.

constexpr uint32_t kGranule = 16;
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct T_FREE_ENTRY {
    uint32_t at;            // granule where the free block starts
    uint32_t size;          // its bytes
};

struct T_FREE_INDEX {
    uint8_t *base;          // granule 0: the first block of the region
    T_FREE_ENTRY *entries;  // ascending by granule; zeros past the count up to a multiple of 4
    uint32_t count;
    uint32_t capacity;
};

uint32_t GranuleOf(const T_FREE_INDEX *ix, const void *block)
{
    return uint32_t((static_cast<const uint8_t *>(block) - ix->base) / kGranule);
}

T_FREE_BLOCK *BlockAt(const T_FREE_INDEX *ix, uint32_t g)
{
    return reinterpret_cast<T_FREE_BLOCK *>(ix->base + size_t(g) * kGranule);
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
    if (ix) {
        std::free(ix->entries);
        std::free(ix);
    }
}

// Room for one more block; false when the C heap refuses.
bool ReserveBlock(T_FREE_INDEX *ix)
{
    if (ix->count + 1 <= ix->capacity) {
        return true;
    }
    const uint32_t capacity = ix->capacity ? ix->capacity * 2 : 64;
    auto *entries = static_cast<T_FREE_ENTRY *>(std::realloc(ix->entries, size_t(capacity) * sizeof(T_FREE_ENTRY)));
    if (!entries) {
        return false;
    }
    std::memset(entries + ix->capacity, 0, size_t(capacity - ix->capacity) * sizeof(T_FREE_ENTRY));
    ix->entries = entries;
    ix->capacity = capacity;
    return true;
}

// Four entries' granules (even) or sizes (odd) side by side.
__m128i Lanes(const T_FREE_ENTRY *four, int odd)
{
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float *>(four));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float *>(four + 2));
    return _mm_castps_si128(odd ? _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)) : _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
}

// The position of the first block at granule g or above: a scan four at a time, which at
// these counts beats a binary search's mispredicted steps. Granules fit in 31 bits.
uint32_t PositionOf(const T_FREE_INDEX *ix, uint32_t g)
{
    const __m128i wanted = _mm_set1_epi32(int32_t(g - 1));
    const uint32_t full = ix->count & ~3u;
    for (uint32_t i = 0; i < full; i += 4) {
        const __m128i v = Lanes(ix->entries + i, 0);
        const uint32_t above = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, wanted))));
        if (above) {
            return i + uint32_t(__builtin_ctz(above));
        }
    }
    uint32_t i = full;
    while (i < ix->count && ix->entries[i].at < g) {
        ++i;
    }
    return i;
}

__m128i Biased(__m128i v) { return _mm_xor_si128(v, _mm_set1_epi32(INT32_MIN)); }

// The designed first fit: the first block, by address, of exactly blocksize or at least
// 32 bytes more; kNone when none. Unsigned sizes are compared as signed with their top bit
// flipped (SSE2 has no unsigned compare).
uint32_t FirstFitPosition(const T_FREE_INDEX *ix, uint32_t blocksize)
{
    const __m128i below = Biased(_mm_set1_epi32(int32_t(blocksize)));
    const __m128i skipped = _mm_set1_epi32(int32_t(blocksize + kGranule));
    for (uint32_t i = 0; i < ix->count; i += 4) {
        const __m128i v = Lanes(ix->entries + i, 1);
        const __m128i no = _mm_or_si128(_mm_cmpgt_epi32(below, Biased(v)), _mm_cmpeq_epi32(v, skipped));
        const uint32_t fit = ~uint32_t(_mm_movemask_ps(_mm_castsi128_ps(no))) & 0xFu;
        if (fit) {
            const uint32_t at = i + uint32_t(__builtin_ctz(fit));
            return at < ix->count ? at : kNone;
        }
    }
    return kNone;
}

// The designed best fit: the first block of exactly blocksize, else the smallest of at
// least 32 bytes more, the first among equals; kNone when none. One pass finds an exact
// block or the smallest fitting size, a second the first block of that size.
uint32_t BestFitPosition(const T_FREE_INDEX *ix, uint32_t blocksize)
{
    const __m128i exact = _mm_set1_epi32(int32_t(blocksize));
    const __m128i below = Biased(_mm_set1_epi32(int32_t(blocksize + kSplitMin)));
    __m128i smallest = _mm_set1_epi32(INT32_MAX);  // biased: no fit yet
    const uint32_t n = ix->count;
    for (uint32_t i = 0; i < n; i += 4) {
        const __m128i v = Lanes(ix->entries + i, 1);
        const uint32_t hit = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, exact))));
        if (hit && i + uint32_t(__builtin_ctz(hit)) < n) {
            return i + uint32_t(__builtin_ctz(hit));
        }
        // Lanes past the count hold zeros, which never fit.
        const __m128i b = Biased(v);
        const __m128i fits = _mm_andnot_si128(_mm_cmpgt_epi32(below, b), _mm_cmplt_epi32(b, smallest));
        smallest = _mm_or_si128(_mm_and_si128(fits, b), _mm_andnot_si128(fits, smallest));
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), smallest);
    int32_t least = lanes[0];
    for (int i = 1; i < 4; ++i) {
        least = lanes[i] < least ? lanes[i] : least;
    }
    if (least == INT32_MAX) {
        return kNone;
    }
    const uint32_t size = uint32_t(least) ^ 0x80000000u;
    for (uint32_t i = 0; i < n; ++i) {
        if (ix->entries[i].size == size) {
            return i;
        }
    }
    return kNone;
}

// The changes a free block goes through, by its position in the arrays.
void IndexInsert(T_FREE_INDEX *ix, uint32_t pos, uint32_t g, uint32_t size)
{
    std::memmove(ix->entries + pos + 1, ix->entries + pos, size_t(ix->count - pos) * sizeof(T_FREE_ENTRY));
    ix->entries[pos] = {g, size};
    ix->count++;
}

void IndexRemove(T_FREE_INDEX *ix, uint32_t pos)
{
    ix->count--;
    std::memmove(ix->entries + pos, ix->entries + pos + 1, size_t(ix->count - pos) * sizeof(T_FREE_ENTRY));
    ix->entries[ix->count] = {0, 0};
}

void IndexChange(T_FREE_INDEX *ix, uint32_t pos, uint32_t g, uint32_t size)
{
    ix->entries[pos] = {g, size};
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

Owner FindOwner(const void *p, T_MEM_REGION **region)
{
    const auto a = reinterpret_cast<uintptr_t>(p);
    const int n = rangecount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        if (a >= ranges[i].low.load(std::memory_order_relaxed) && a < ranges[i].high.load(std::memory_order_relaxed)) {
            *region = ranges[i].region.load(std::memory_order_relaxed);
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

T_FREE_INDEX *IndexOf(const T_MEM_REGION *region)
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

// Frees a caller's block wherever it came from.
void ReleaseBlock(void *userblock)
{
    if (!userblock) {
        return;
    }
    auto *block = static_cast<uint8_t *>(userblock) - kHeader;
    T_MEM_REGION *region = nullptr;
    switch (FindOwner(block, &region)) {
    case Owner::Stale:
        return;  // its region is gone: leaked on purpose
    case Owner::Region: {
        MemGuard guard;
        region->free(region, block, ReadHeader(userblock));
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

// The new node takes the old one's place in the list.
void ReplaceNode(t_sNode *old, t_sNode *with)
{
    with->succ = old->succ;
    with->pred = old->pred;
    with->pred->succ = with;
    with->succ->pred = with;
}

// Serves blocksize bytes from the start of a free block (at position pos of the index, if
// the region has one): the whole of it, or the part below a rest that takes the block's
// place in the list (so the list stays in address order). Writes the block's header.
void TakeBlock(T_MEM_REGION *region, T_FREE_INDEX *ix, uint32_t pos, T_FREE_BLOCK *block, uint32_t blocksize)
{
    auto *at = reinterpret_cast<uint8_t *>(block);
    if (block->size == blocksize) {
        SubSNode(&block->node);
        MarkLower(region, at + blocksize, false);
        if (ix) {
            IndexRemove(ix, pos);
        }
    } else {
        auto *rest = reinterpret_cast<T_FREE_BLOCK *>(at + blocksize);
        rest->size = block->size - blocksize;
        ReplaceNode(&block->node, &rest->node);
        WriteFooter(rest);
        if (ix) {
            IndexChange(ix, pos, GranuleOf(ix, rest), rest->size);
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
            IndexInsert(ix, 0, 0, block->size);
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
// no free neighbour is inserted by its position. The list comes out as the designed walk
// leaves it.
void TagFree(T_MEM_REGION *region, T_FREE_INDEX *ix, uint8_t *freed, uint32_t blocksize)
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
        const uint32_t pos = PositionOf(ix, g);
        uint32_t size = lowersize + blocksize;
        if (upper) {
            size += upper->size;
            SubSNode(&upper->node);
            IndexRemove(ix, pos + 1);
        }
        holder->size = size;
        IndexChange(ix, pos, g, size);
    } else if (upper) {
        const uint32_t pos = PositionOf(ix, GranuleOf(ix, upper));
        fb->size = blocksize + upper->size;
        ReplaceNode(&upper->node, &fb->node);
        IndexChange(ix, pos, GranuleOf(ix, fb), fb->size);
        holder = fb;
    } else {
        const uint32_t g = GranuleOf(ix, fb);
        const uint32_t pos = PositionOf(ix, g);
        fb->size = blocksize;
        if (pos == ix->count) {
            AddSTail(&region->freelist, &fb->node);
        } else {
            t_sNode *n = &BlockAt(ix, ix->entries[pos].at)->node;
            fb->node.succ = n;
            fb->node.pred = n->pred;
            n->pred->succ = &fb->node;
            n->pred = &fb->node;
        }
        IndexInsert(ix, pos, g, blocksize);
        holder = fb;
    }
    WriteFooter(holder);
    MarkLower(region, reinterpret_cast<uint8_t *>(holder) + holder->size, true);
}

// One fit: by the index when the region has one, else by the designed walk.
template <typename IndexFit, typename WalkFit>
void *AllocFitting(T_MEM_REGION *region, uint32_t blocksize, IndexFit indexfit, WalkFit walkfit)
{
    if (region->freebytes < blocksize) {
        return nullptr;
    }
    T_FREE_INDEX *ix = IndexOf(region);
    T_FREE_BLOCK *block;
    uint32_t pos = 0;
    if (ix) {
        pos = indexfit(ix, blocksize);
        block = pos == kNone ? nullptr : BlockAt(ix, ix->entries[pos].at);
    } else {
        block = walkfit(region, blocksize);
    }
    if (!block) {
        return nullptr;
    }
    TakeBlock(region, ix, pos, block, blocksize);
    return block;
}

}  // namespace

void *AllocRegionFirstFit(T_MEM_REGION *region, uint32_t blocksize)
{
    if (_ExecBase.allocmode == 1) {
        return AllocRegionBestFit(region, blocksize);
    }
    return AllocFitting(region, blocksize, FirstFitPosition, WalkFirstFit);
}

void *AllocRegionBestFit(T_MEM_REGION *region, uint32_t blocksize)
{
    return AllocFitting(region, blocksize, BestFitPosition, WalkBestFit);
}

void FreeRegionBlock(T_MEM_REGION *region, void *block, uint32_t blocksize)
{
    T_FREE_INDEX *ix = IndexOf(region);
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
            if (void *block = region->alloc(region, blocksize)) {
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
