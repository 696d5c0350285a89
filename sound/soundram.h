// Sound Ram: the budget of memory that locked samples keep their PCM data in before it
// goes to the output layer. One C-heap block, entered as an exec memory region of type 2
// (bookkeeping only: the sound code calls the region's own two functions). First fit cut
// from the front; the free list stays ordered by address and coalesces on free. Blocks
// carry no header: the caller gives the size back.
#pragma once
#include <cstdint>
#include "exec/memory.h"

constexpr uint16_t MEMTYPE_SOUND = 2;

// One free range of the region, in the region's free list.
struct T_SOUNDRAM_BLOCK {
    t_sNode node;
    uint8_t *address;
    uint32_t size;          // bytes
};

// Sets up the manager's region: one free block covering size bytes. False (an empty
// region) when the C heap cannot give the block.
bool InitSoundRam(uint32_t size);
void *SoundRamAlloc(T_MEM_REGION *region, uint32_t size);            // null when no block fits
void SoundRamFree(T_MEM_REGION *region, void *address, uint32_t size);
void ReleaseSoundRam();
