// Typed memory regions. Every record of the system is allocated here; a block knows its
// own size from a 16-byte header (C-heap blocks too), so FreeMem needs none. A start-up
// switch (or ZVX_NO_EXEC_MEM=1) hands every request to the C heap instead. Blocks go back
// to the region that contains them by address, anything else to the C heap. Blocks are
// 16-byte aligned: requests of 0 to 16 bytes take 32, sizes round up to 16, a free block
// is split only when the rest holds at least 32 bytes. Each region keeps, beside its
// address-ordered free list, an index of its free blocks by address (per kilobyte, the
// blocks starting there, their sizes as bytes and their size classes, with summaries over
// 64 and 4096 of them)
// that first fit, best fit and the list's insertion consult in place of walking the
// list, and a freed block finds free neighbours by the tags at its edges; the blocks
// chosen and the list left are the designed walks' own.
// Sections: regions, blocks, set-up, primitives.
#pragma once
#include <cstddef>
#include <cstdint>
#include "exec/lists.h"

constexpr uint16_t MEMTYPE_MAIN = 0;
constexpr uint16_t MEMTYPE_DEBUG = 0xF000;
constexpr uint32_t MEMF_READY = 0x1;      // regions are set up
constexpr uint32_t MEMF_SERIALISE = 0x2;  // every region operation under "Memory manager"

// ---- regions ----------------------------------------------------------------

struct T_MEM_REGION;
typedef void *(*t_RegionAlloc)(T_MEM_REGION *region, uint32_t blocksize);
typedef void (*t_RegionFree)(T_MEM_REGION *region, void *block, uint32_t blocksize);

struct T_MEM_REGION {
    t_Node node;           // type 6, "Main ram" or "Debug (safe) ram"
    t_sList freelist;      // free blocks in address order
    t_RegionAlloc alloc;
    t_RegionFree free;
    uint8_t *start;        // the region record's own address
    uint8_t *end;          // start + size
    uint32_t freebytes;
    uint16_t word;         // 0
    uint16_t type;
};

void InitMemRegion(T_MEM_REGION *region, uint16_t type, uint32_t size, const char *name, int16_t pri);
void *AllocRegionFirstFit(T_MEM_REGION *region, uint32_t blocksize);
void *AllocRegionBestFit(T_MEM_REGION *region, uint32_t blocksize);
void FreeRegionBlock(T_MEM_REGION *region, void *block, uint32_t blocksize);

// ---- blocks -----------------------------------------------------------------

// Null when no region of the type can serve it; the C heap while exec memory is off or
// before any region is set up.
void *AllocMemType(uint16_t type, uint32_t size);
void *AllocMemC(uint32_t size);                      // zeroed, default type
void *AllocMem(uint32_t size);                       // default type, not cleared
void FreeMem(void *block, uint32_t size);            // size unused: the header knows; null ignored
void FreeMemType(uint16_t type, void *block);        // by address as FreeMem; the type is not trusted
void FreeMemSafe(void *block);                       // null is ignored
uint32_t GetBlockSize(void *block);                  // total size, header included
uint32_t AvailableMem(uint16_t type);
uint32_t TotalMem(uint16_t type);
uint32_t GetAllocationCount();

// ---- set-up and modes -------------------------------------------------------

// Undoes itself on failure, so that a retry with a smaller size starts clean.
bool _InitAlloc(uint32_t mainsize, uint32_t debugsize, uint8_t execmemoff);
// Returns the host blocks. A region that still holds blocks keeps its memory, so that a
// later release of one of them is recognised and left alone.
void _CloseAlloc();
void ClearExecMemDebugMode();
uint32_t GetAllocationDebugFlags();
void SetAllocationMode(uint32_t mode);               // 1 best fit, else first fit
void SetDefaultMemType(uint16_t type);
// Where the regions' host blocks come from (null, null: the C heap). For tests of refusal.
void SetHostBlockAllocator(void *(*alloc)(size_t), void (*release)(void *));

// ---- primitives -------------------------------------------------------------

void CopyMem(const void *source, void *dest, uint32_t count);   // overlap-safe
void ZeroMem(void *dest, uint32_t count);
void FillMem(void *dest, uint32_t count, uint8_t value);
