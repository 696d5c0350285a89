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
    uint32_t size;  // bytes of the whole free block
};
static_assert(sizeof(T_FREE_BLOCK) <= kSplitMin);

std::atomic<uint32_t> allocationcount{0};

void *(*hostalloc)(size_t) = std::malloc;
void (*hostfree)(void *) = std::free;

// Bounds of every region set up, live or closed but kept, for the release paths, which
// must decide without walking the region list.
struct T_REGION_RANGE {
    std::atomic<uintptr_t> low;
    std::atomic<uintptr_t> high;
    std::atomic<T_MEM_REGION *> region;  // null once closed: its blocks are left alone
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

void AddRange(T_MEM_REGION *region)
{
    const int n = rangecount.load(std::memory_order_relaxed);
    if (n >= kMaxRanges) {
        myprintf(0, "InitMemRegion: Too many regions, %s is not tracked", region->node.name ? region->node.name : "");
        return;
    }
    ranges[n].low.store(reinterpret_cast<uintptr_t>(region->start), std::memory_order_relaxed);
    ranges[n].high.store(reinterpret_cast<uintptr_t>(region->end), std::memory_order_relaxed);
    ranges[n].region.store(region, std::memory_order_relaxed);
    rangecount.store(n + 1, std::memory_order_release);
}

// Closed regions that still hold blocks keep their range, marked stale; the others go.
void DropRange(T_MEM_REGION *region, bool keepstale)
{
    const int n = rangecount.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        if (ranges[i].region.load(std::memory_order_relaxed) != region) {
            continue;
        }
        if (keepstale) {
            ranges[i].region.store(nullptr, std::memory_order_relaxed);
            return;
        }
        const int last = n - 1;
        ranges[i].low.store(ranges[last].low.load(std::memory_order_relaxed), std::memory_order_relaxed);
        ranges[i].high.store(ranges[last].high.load(std::memory_order_relaxed), std::memory_order_relaxed);
        ranges[i].region.store(ranges[last].region.load(std::memory_order_relaxed), std::memory_order_relaxed);
        rangecount.store(last, std::memory_order_release);
        return;
    }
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

void TakeBlock(T_MEM_REGION *region, T_FREE_BLOCK *block, uint32_t blocksize)
{
    if (block->size == blocksize) {
        SubSNode(&block->node);
    } else {
        // The rest takes the block's place, so the list stays in address order.
        auto *rest = reinterpret_cast<T_FREE_BLOCK *>(reinterpret_cast<uint8_t *>(block) + blocksize);
        rest->size = block->size - blocksize;
        rest->node.succ = block->node.succ;
        rest->node.pred = block->node.pred;
        rest->node.pred->succ = &rest->node;
        rest->node.succ->pred = &rest->node;
    }
    region->freebytes -= blocksize;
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
    if (size >= kRegionOverhead + kSplitMin) {
        auto *block = reinterpret_cast<T_FREE_BLOCK *>(region->start + kRegionOverhead);
        block->size = size - kRegionOverhead;
        AddSTail(&region->freelist, &block->node);
        region->freebytes = block->size;
    }
    AddQueue(&_ExecBase.memregions, &region->node);
    AddRange(region);
}

void *AllocRegionFirstFit(T_MEM_REGION *region, uint32_t blocksize)
{
    if (_ExecBase.allocmode == 1) {
        return AllocRegionBestFit(region, blocksize);
    }
    if (region->freebytes < blocksize) {
        return nullptr;
    }
    for (t_sNode *n = region->freelist.head; n->succ; n = n->succ) {
        auto *block = reinterpret_cast<T_FREE_BLOCK *>(n);
        if (block->size == blocksize || block->size >= blocksize + kSplitMin) {
            TakeBlock(region, block, blocksize);
            return block;
        }
    }
    return nullptr;
}

void *AllocRegionBestFit(T_MEM_REGION *region, uint32_t blocksize)
{
    if (region->freebytes < blocksize) {
        return nullptr;
    }
    T_FREE_BLOCK *best = nullptr;
    for (t_sNode *n = region->freelist.head; n->succ; n = n->succ) {
        auto *block = reinterpret_cast<T_FREE_BLOCK *>(n);
        if (block->size == blocksize) {
            best = block;
            break;
        }
        if (block->size >= blocksize + kSplitMin && (!best || block->size < best->size)) {
            best = block;
        }
    }
    if (!best) {
        return nullptr;
    }
    TakeBlock(region, best, blocksize);
    return best;
}

void FreeRegionBlock(T_MEM_REGION *region, void *block, uint32_t blocksize)
{
    auto *freed = static_cast<uint8_t *>(block);
    auto *fb = static_cast<T_FREE_BLOCK *>(block);
    T_FREE_BLOCK *holder = nullptr;
    for (t_sNode *n = region->freelist.head; n->succ; n = n->succ) {
        auto *f = reinterpret_cast<T_FREE_BLOCK *>(n);
        auto *at = reinterpret_cast<uint8_t *>(f);
        if (at == freed + blocksize) {
            // The freed block absorbs its upper neighbour and takes its place.
            fb->size = blocksize + f->size;
            fb->node.succ = f->node.succ;
            fb->node.pred = f->node.pred;
            fb->node.pred->succ = &fb->node;
            fb->node.succ->pred = &fb->node;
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
    region->freebytes += blocksize;
    t_sNode *next = holder->node.succ;
    if (next->succ && reinterpret_cast<uint8_t *>(holder) + holder->size == reinterpret_cast<uint8_t *>(next)) {
        holder->size += reinterpret_cast<T_FREE_BLOCK *>(next)->size;
        SubSNode(next);
    }
}

// ---- blocks -----------------------------------------------------------------

void *AllocMemType(uint16_t type, uint32_t size)
{
    if (!RegionsUsable()) {
        return HeapBlock(size);
    }
    allocationcount.fetch_add(1, std::memory_order_relaxed);
    if (size <= kMaxRequest) {
        const uint32_t blocksize = BlockSizeFor(size);
        MemGuard guard;
        for (t_Node *n = _ExecBase.memregions.head; n->succ; n = n->succ) {
            auto *region = reinterpret_cast<T_MEM_REGION *>(n);
            if (region->type != type) {
                continue;
            }
            if (void *block = region->alloc(region, blocksize)) {
                WriteHeader(block, blocksize);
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
