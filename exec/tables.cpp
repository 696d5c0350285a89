// Growable tables, rings of entries and the GPU program profile versions.
#include "exec/tables.h"

#include <cstring>

#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"

namespace {

// A byte count for the failure lines, saturated at 32 bits.
uint32_t Saturated(uint64_t entries, uint32_t entrysize)
{
    const uint64_t bytes = entries * entrysize;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
}

// The size_t cast makes the product size_t wide instead of 32-bit. The index is not checked here;
// callers keep it in range.
uint8_t *Entry(T_TABLE *table, uint32_t index) { return table->data + size_t(table->entrysize) * index; }

// Bytes for a number of entries; false when they do not fit one block.
bool TableBytes(uint64_t entries, uint32_t entrysize, uint32_t *bytes)
{
    const uint64_t total = entries * entrysize;
    // On failure *bytes stays as it was, which is why callers preset it to 0.
    if (total > 0xFFFFFF00u) {
        return false;
    }
    *bytes = uint32_t(total);
    return true;
}

// The caller must have made sure of a free slot and counts it in used itself. A null entry still
// takes up its slot, whose bytes are left as they are.
void StoreEntry(T_TABLE *table, const void *entry)
{
    if (entry) {
        std::memcpy(table->cursor, entry, table->entrysize);
    }
    table->cursor += table->entrysize;
}

}  // namespace

// ---- tables ------------------------------------------------------------------

void InitTable(T_TABLE *table, uint32_t entrysize)
{
    std::memset(table, 0, sizeof(*table));
    table->entrysize = entrysize;
}

// The old data pointer is overwritten without being freed, so a table that holds storage must go
// through EmptyTable first.
void AddTable(T_TABLE *table, uint32_t entrysize, uint32_t entries)
{
    uint32_t bytes = 0;
    table->data = TableBytes(entries, entrysize, &bytes) ? static_cast<uint8_t *>(AllocMem(bytes)) : nullptr;
    table->entrysize = entrysize;
    table->used = 0;
    table->cursor = table->data;
    if (!table->data) {
        char unit[64];
        myprintf(0, "%s", FormatTempString("AddTable error: No table (could not allocate %s)",
                                           MemUnit(Saturated(entries, entrysize), unit)));
        // With capacity 0 AddTableEntry refuses every entry, but entrysize is kept, so a later
        // ResizeTable can still give the table storage.
        table->capacity = 0;
        table->bytes = 0;
        return;
    }
    table->capacity = entries;
    table->bytes = bytes;
}

void EmptyTable(T_TABLE *table)
{
    FreeMemSafe(table->data);
    table->data = nullptr;
    table->cursor = nullptr;
    table->capacity = 0;
    table->used = 0;
    table->bytes = 0;
}

// The storage stays allocated; the next entries overwrite the old ones from slot 0 on.
void RewindTable(T_TABLE *table)
{
    table->cursor = table->data;
    table->used = 0;
}

// Grows by moving to a new block, so pointers to entries taken earlier are invalid after a
// success. On failure the table is unchanged and still usable.
bool ResizeTable(T_TABLE *table, uint32_t more)
{
    const uint64_t capacity = uint64_t(table->capacity) + more;
    uint32_t bytes = 0;
    // The capacity test comes first: with both factors below 2^32, the product in TableBytes
    // cannot overflow 64 bits.
    const bool fits = capacity <= 0xFFFFFFFFu && TableBytes(capacity, table->entrysize, &bytes);
    auto *data = fits ? static_cast<uint8_t *>(AllocMem(bytes)) : nullptr;
    if (!data) {
        char unit[64];
        myprintf(0, "%s", FormatTempString("ResizeTable: Could not allocate %s",
                                           MemUnit(Saturated(capacity, table->entrysize), unit)));
        return false;
    }
    table->capacity = uint32_t(capacity);
    table->bytes = bytes;
    if (table->used >= table->capacity) {
        table->used = table->capacity ? table->capacity - 1 : 0;
    }
    if (table->data) {
        CopyMem(table->data, data, table->used * table->entrysize);
        FreeMem(table->data, 0);
    }
    table->data = data;
    // The old cursor pointed into the freed block, so it is worked out again from used.
    table->cursor = Entry(table, table->used);
    return true;
}

bool AddTableEntry(T_TABLE *table, const void *entry)
{
    // One slot stays free, so the cursor stays inside the block: capacity 4 takes entries at used
    // 0, 1 and 2, and refuses at 3.
    if (table->used + 1 >= table->capacity) {
        return false;
    }
    ++table->used;
    StoreEntry(table, entry);
    return true;
}

void AddTableEntryResize(T_TABLE *table, const void *entry, uint32_t growth)
{
    if (table->used + 1 >= table->capacity) {
        // Growth can succeed and still leave no room: from capacity 0, a growth of 1 gives
        // capacity 1, and 0 + 1 >= 1 is still full. An empty table therefore needs a growth of at
        // least 2.
        if (!ResizeTable(table, growth) || table->used + 1 >= table->capacity) {
            return;
        }
    }
    ++table->used;
    StoreEntry(table, entry);
}

// Reserves a slot for the caller to fill in place; it counts as used at once and is not cleared
// here. The pointer holds only until the next resize.
void *NewTableEntry(T_TABLE *table, uint32_t growth)
{
    if (table->used + 1 >= table->capacity) {
        if (!ResizeTable(table, growth) || table->used + 1 >= table->capacity) {
            return nullptr;
        }
    }
    void *entry = table->cursor;
    ++table->used;
    table->cursor += table->entrysize;
    return entry;
}

void *GetTableEntry(T_TABLE *table, uint32_t index)
{
    // The clamp is against capacity, not used, so an index past the filled entries returns a slot
    // with no entry in it.
    if (index >= table->capacity) {
        index = table->capacity ? table->capacity - 1 : 0;
    }
    return Entry(table, index);
}

bool RemoveTableEntry(T_TABLE *table, void *entry, int32_t index)
{
    if (table->used == 0 || !table->entrysize) {
        return false;
    }
    if (index == -1) {
        const auto offset = static_cast<uint8_t *>(entry) - table->data;
        // The pointer must be at the start of an entry: with entrysize 12, offset 24 is index 2,
        // while offset 30 is refused.
        if (offset < 0 || offset % table->entrysize) {
            return false;
        }
        index = int32_t(offset / table->entrysize);
    }
    if (index < 0 || uint32_t(index) >= table->used) {
        return false;
    }
    // Later entries move down one slot, which keeps the order but shifts their indices and
    // addresses. With used 5 and index 1, 5 - 1 - 1 = 3 entries move, from slots 2 to 4 into 1 to
    // 3; these ranges overlap.
    const uint32_t after = table->used - uint32_t(index) - 1;
    CopyMem(Entry(table, uint32_t(index) + 1), Entry(table, uint32_t(index)), after * table->entrysize);
    --table->used;
    table->cursor -= table->entrysize;
    return true;
}

void CopyTable(T_TABLE *source, T_TABLE *dest)
{
    if (source->entrysize != dest->entrysize) {
        myprintf(0, "CopyTable: Source and dest entry sizes are different. Copy failed");
        return;
    }
    if (source->used >= dest->capacity) {
        // Leaves room for further entries: 10 used entries into capacity 4 add 10 - 4 + 5 = 11,
        // giving 15.
        if (!ResizeTable(dest, source->used - dest->capacity + 5)) {
            return;
        }
    }
    CopyMem(source->data, dest->data, source->used * source->entrysize);
    dest->used = source->used;
    dest->cursor = Entry(dest, dest->used);
}

void SubTable(T_TABLE *table)
{
    if (table == nullptr) {
        return;
    }
    // Storage goes first, because the only pointer to it is in the record freed next.
    EmptyTable(table);
    FreeMem(table, sizeof(T_TABLE));
}

void ApplyFuncToTable(T_TABLE *table, void (*func)(void *))
{
    // used and data are read anew each round, so entries that func appends are visited too. If
    // func removes the current entry, its successor drops into slot i and is skipped.
    for (uint32_t i = 0; i < table->used; ++i) {
        func(Entry(table, i));
    }
}

void ApplyFuncToTableData(T_TABLE *table, void (*func)(void *, void *), void *data)
{
    for (uint32_t i = 0; i < table->used; ++i) {
        func(Entry(table, i), data);
    }
}

// ---- ring buffers ------------------------------------------------------------

void InitRBuffer(T_RBUFFER *ring, uint32_t count, uint32_t entrysize)
{
    uint32_t bytes = 0;
    ring->data = TableBytes(count, entrysize, &bytes) ? static_cast<uint8_t *>(AllocMemC(bytes)) : nullptr;
    // A count of 0 marks a ring without storage; writes and reads test it before taking an index
    // modulo count.
    ring->count = ring->data ? count : 0;
    ring->entrysize = entrysize;
    ring->write = 0;
    ring->read = 0;
}

void ClearRBuffer(T_RBUFFER *ring)
{
    if (ring->data) {
        ZeroMem(ring->data, ring->count * ring->entrysize);
    }
    ring->write = 0;
    ring->read = 0;
}

uint32_t RBufferNextFrom(T_RBUFFER *ring, uint32_t index) { return index + 1 >= ring->count ? 0 : index + 1; }

int32_t RBufferPrevFrom(T_RBUFFER *ring, int32_t index)
{
    return index <= 0 ? int32_t(ring->count) - 1 : index - 1;
}

// Nothing compares write with read, so a full ring overwrites its oldest entry.
uint32_t WriteToRBuffer(T_RBUFFER *ring, const void *entry)
{
    if (!ring->data || !ring->count) {
        return ring->write;
    }
    uint8_t *slot = ring->data + size_t(ring->write % ring->count) * ring->entrysize;
    std::memcpy(slot, entry, ring->entrysize);
    ring->write = RBufferNextFrom(ring, ring->write % ring->count);
    return ring->write;
}

// The slot comes from index, not from ring->read, which merely steps on by one per call, even when
// there is no storage and dest stays untouched. In a ring of 8, index 10 reads slot 2.
void ReadFromRBuffer(T_RBUFFER *ring, void *dest, int32_t index)
{
    if (ring->data && ring->count) {
        const uint32_t at = uint32_t(index) % ring->count;
        std::memcpy(dest, ring->data + size_t(at) * ring->entrysize, ring->entrysize);
    }
    ring->read = RBufferNextFrom(ring, ring->read);
}

// ---- GPU program profiles ----------------------------------------------------

uint16_t GetVertexProfileVersion(uint32_t code)
{
    // Codes 0x80 apart share a version. Fragment codes are not known here: 0x47 gives 0x101, but
    // 0x200 from GetFragmentProfileVersion, so the caller must pick the function that fits the
    // code.
    switch (code) {
    case 0x40: case 0xC0: return 0x101;
    case 0x41: case 0xC1: return 0x200;
    case 0x42: case 0xC2: return 0x300;
    default: return 0x101;
    }
}

uint16_t GetFragmentProfileVersion(uint32_t code)
{
    switch (code) {
    case 0x43: case 0xC3: return 0x101;
    case 0x44: case 0xC4: return 0x102;
    case 0x45: case 0xC5: return 0x103;
    case 0x46: case 0xC6: return 0x104;
    case 0x47: case 0xC7: return 0x200;
    case 0x48: case 0xC8: return 0x300;
    default: return 0x101;
    }
}

// ---- records -----------------------------------------------------------------

uint32_t GetCountField(const void *record)
{
    uint32_t count = 0;
    // Copies bytes 4 to 7, so the record needs no alignment but must have at least 8 readable
    // bytes.
    std::memcpy(&count, static_cast<const uint8_t *>(record) + sizeof(uint32_t), sizeof(count));
    return count;
}
