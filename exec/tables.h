// Growable tables of fixed-size entries and fixed rings of entries. Both hold plain bytes;
// neither owns what its entries point to. A table of capacity N holds at most N - 1 entries.
#pragma once
#include <cstdint>

struct T_TABLE {
    uint8_t *data;
    uint8_t *cursor;     // data + entrysize * used
    uint32_t capacity;   // entries
    uint32_t used;       // entries
    uint32_t bytes;      // capacity in bytes
    uint32_t entrysize;  // bytes
};

struct T_RBUFFER {
    uint32_t write;      // index of the next write
    uint32_t read;
    uint32_t count;      // entries
    uint32_t entrysize;  // bytes; 1, 2 and 4 are copied as one value
    uint8_t *data;
};

// ---- tables ------------------------------------------------------------------

void InitTable(T_TABLE *table, uint32_t entrysize);
void AddTable(T_TABLE *table, uint32_t entrysize, uint32_t entries);
void EmptyTable(T_TABLE *table);
void RewindTable(T_TABLE *table);
bool ResizeTable(T_TABLE *table, uint32_t more);
bool AddTableEntry(T_TABLE *table, const void *entry);             // false when full
void AddTableEntryResize(T_TABLE *table, const void *entry, uint32_t growth);
void *NewTableEntry(T_TABLE *table, uint32_t growth);
void *GetTableEntry(T_TABLE *table, uint32_t index);                // clamped to the last slot
bool RemoveTableEntry(T_TABLE *table, void *entry, int32_t index);  // index -1: by pointer
void CopyTable(T_TABLE *source, T_TABLE *dest);
// A table record made with AllocMem freed whole: its entries' storage, then the record.
void SubTable(T_TABLE *table);
void ApplyFuncToTable(T_TABLE *table, void (*func)(void *));
void ApplyFuncToTableData(T_TABLE *table, void (*func)(void *, void *), void *data);

// ---- ring buffers ------------------------------------------------------------

void InitRBuffer(T_RBUFFER *ring, uint32_t count, uint32_t entrysize);
void ClearRBuffer(T_RBUFFER *ring);
uint32_t RBufferNextFrom(T_RBUFFER *ring, uint32_t index);
int32_t RBufferPrevFrom(T_RBUFFER *ring, int32_t index);
uint32_t WriteToRBuffer(T_RBUFFER *ring, const void *entry);        // returns the new write index
void ReadFromRBuffer(T_RBUFFER *ring, void *dest, int32_t index);

// ---- GPU program profiles ----------------------------------------------------

uint16_t GetVertexProfileVersion(uint32_t code);    // major * 256 + minor; 0x101 when unknown
uint16_t GetFragmentProfileVersion(uint32_t code);

// ---- records -----------------------------------------------------------------

// The second 32-bit word of a record (the count of records that begin {kind, count}).
uint32_t GetCountField(const void *record);
