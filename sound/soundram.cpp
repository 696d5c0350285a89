// Sound Ram: first-fit blocks cut from one C-heap block, free ranges coalesced by address.
#include "sound/soundram.h"

#include <cstdlib>
#include "exec/execbase.h"
#include "exec/log.h"
#include "sound/manager.h"

namespace {

// The cast relies on node being the first member of T_SOUNDRAM_BLOCK. On an empty list this gives
// the end marker, not null, so callers test the result with IsReal.
T_SOUNDRAM_BLOCK *First(T_MEM_REGION *region) { return reinterpret_cast<T_SOUNDRAM_BLOCK *>(region->freelist.head); }
T_SOUNDRAM_BLOCK *Next(T_SOUNDRAM_BLOCK *block) { return reinterpret_cast<T_SOUNDRAM_BLOCK *>(block->node.succ); }
bool IsReal(const T_SOUNDRAM_BLOCK *block) { return block->node.succ != nullptr; }

// The record lives outside the range it describes, so Sound Ram itself holds no bookkeeping. The
// caller links it into the list.
T_SOUNDRAM_BLOCK *NewRange(uint8_t *address, uint32_t size) {
    auto *record = static_cast<T_SOUNDRAM_BLOCK *>(AllocMemC(sizeof(T_SOUNDRAM_BLOCK)));
    if (record != nullptr) {
        record->address = address;
        record->size = size;
    }
    return record;
}

// Gives back the record only; the bytes it described stay part of the region.
void DropRange(T_SOUNDRAM_BLOCK *block) {
    SubSNode(&block->node);
    FreeMem(block, sizeof(*block));
}

// A range that now ends where its successor begins swallows the successor.
void MergeWithNext(T_SOUNDRAM_BLOCK *block) {
    T_SOUNDRAM_BLOCK *next = Next(block);
    if (IsReal(next) && block->address + block->size == next->address) {
        block->size += next->size;
        DropRange(next);
    }
}

// The region's entry in the exec's region list is bookkeeping only; never start that list.
void LinkRegion(T_MEM_REGION *region) {
    // A null head means the list was never set up. The region then stays out of it and works all
    // the same.
    if (_ExecBase.memregions.head != nullptr) {
        AddQueue(&_ExecBase.memregions, &region->node);
    }
}

void UnlinkRegion(T_MEM_REGION *region) {
    if (region->node.succ != nullptr && region->node.pred != nullptr) {
        SubNode(&region->node);
    }
    // Null links mark the region as not entered, so a second unlink does nothing.
    region->node.succ = region->node.pred = nullptr;
}

}  // namespace

bool InitSoundRam(uint32_t size) {
    T_MEM_REGION *region = &_SoundManager.soundram;
    // This must come before ZeroMem, which would wipe the pointers needed to free the former
    // block.
    ReleaseSoundRam();
    ZeroMem(region, sizeof(*region));
    region->node.name = const_cast<char *>("Sound Ram");
    region->node.type = 6;
    region->type = MEMTYPE_SOUND;
    region->alloc = SoundRamAlloc;
    region->free = SoundRamFree;
    InitSList(&region->freelist);
    auto *memory = static_cast<uint8_t *>(size != 0 ? std::malloc(size) : nullptr);
    T_SOUNDRAM_BLOCK *all = memory != nullptr ? NewRange(memory, size) : nullptr;
    if (all == nullptr) {
        // The memory may be there while its record is not. Freeing a null pointer does no harm.
        std::free(memory);
        if (size != 0) {
            myprintf(0, "InitSoundRam: Could not allocate %u bytes", unsigned(size));
        }
        // A size of 0 is a valid request: the region is empty, and the result is still true.
        return size == 0;
    }
    AddSTail(&region->freelist, &all->node);
    region->start = memory;
    region->end = memory + size;
    region->freebytes = size;
    LinkRegion(region);
    return true;
}

void *SoundRamAlloc(T_MEM_REGION *region, uint32_t size) {
    // freebytes is the sum over all free ranges, so passing this test does not mean that one range
    // is large enough. With two free ranges of 100, a request for 150 passes here and still ends
    // in null after the loop.
    if (region->freebytes < size || region->freelist.head == nullptr) {
        return nullptr;
    }
    for (T_SOUNDRAM_BLOCK *block = First(region); IsReal(block); block = Next(block)) {
        if (block->size < size) {
            continue;
        }
        uint8_t *result = block->address;
        // A request of 300 from a free range of 1000 at offset 0 returns offset 0 and leaves 700
        // at offset 300. The range's address only moves up, so the list keeps its order.
        block->address += size;
        block->size -= size;
        region->freebytes -= size;
        // A used-up range leaves the list at once, so no range of size 0 stays in it. The block
        // must not be touched after this.
        if (block->size == 0) {
            DropRange(block);
        }
        return result;
    }
    return nullptr;
}

void SoundRamFree(T_MEM_REGION *region, void *address, uint32_t size) {
    auto *start = static_cast<uint8_t *>(address);
    // The size must be the one given to SoundRamAlloc, since nothing in the region records it.
    if (start == nullptr || size == 0 || region->freelist.head == nullptr) {
        return;
    }
    T_SOUNDRAM_BLOCK *taker = nullptr;
    T_SOUNDRAM_BLOCK *block = First(region);
    for (; IsReal(block); block = Next(block)) {
        // By address order, a range ending at start comes before one beginning at start + size, so
        // reaching this match means there was no lower neighbour to join.
        if (block->address == start + size) {
            block->address = start;
            block->size += size;
            taker = block;
            break;
        }
        // The upper neighbour may touch too, which MergeWithNext settles at the end. With 0 to 100
        // and 200 to 300 free, freeing 100 to 200 grows the first range to 200 and then to 300.
        if (block->address + block->size == start) {
            block->size += size;
            taker = block;
            break;
        }
        // The first range above the freed one marks where a new record goes. If there is none,
        // block ends as the end marker and the record is added at the tail.
        if (block->address > start) {
            break;
        }
    }
    if (taker == nullptr) {
        taker = NewRange(start, size);
        if (taker == nullptr) {
            return;
        }
        if (IsReal(block)) {
            // Before `block`: take its predecessor's place in the chain.
            t_sNode *pred = block->node.pred;
            taker->node.succ = &block->node;
            taker->node.pred = pred;
            pred->succ = &taker->node;
            block->node.pred = &taker->node;
        } else {
            AddSTail(&region->freelist, &taker->node);
        }
    }
    // Counted once, whether the range was joined or new. Merging only moves bytes between records
    // and leaves the total alone.
    region->freebytes += size;
    MergeWithNext(taker);
}

void ReleaseSoundRam() {
    T_MEM_REGION *region = &_SoundManager.soundram;
    UnlinkRegion(region);
    // A region that was never set up has a null head, and the list functions must not walk it.
    if (region->freelist.head != nullptr) {
        while (!IsSListEmpty(&region->freelist)) {
            DropRange(First(region));
        }
    }
    std::free(region->start);
    // With start null and freebytes 0, a repeated release or a late allocation finds nothing to
    // use.
    region->start = region->end = nullptr;
    region->freebytes = 0;
}
