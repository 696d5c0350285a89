// Texture banks: the bank record, its handler, the ".bnk" file and the frame functions.
#include "limner/bank.h"

#include <algorithm>
#include <cstring>
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/rfile.h"
#include "limner/display.h"
#include "limner/fieldwrite.h"
#include "limner/drawbuffer.h"
#include "limner/texfile.h"

namespace {

// Loads, saves, draws and frees banks of textures and answers the resource system's commands for
// them. A bank's table holds whole T_TEXTURE records by value, and AddTextureToBank moves a
// separate record in, so the bank then owns that texture's data and name. LoadTextureBank reads
// the flags, the count, the records and the hot spot in the order _SaveTextureBank writes them.
// Drawing goes through SetBankActiveTexture, which picks the record and refreshes its hot spot.
// InitTextureBankSystem registers TextureBankCommand, which leads the resource system to these
// functions.
constexpr uint32_t PATH_SIZE = 512;
constexpr uint32_t BANK_MARKER = 0xFFFFFFFF;
// The fewest bytes a texture record of any version takes.
constexpr uint32_t MIN_RECORD_BYTES = 32;

T_RESOURCE_HANDLER *bankhandler;

// False when fewer than 4 bytes are left; then nothing is read and *v keeps its value.
bool GetU32(T_RFILE *f, uint32_t *v)
{
    uint8_t b[4];
    if (RFileRemaining(f) < 4) {
        return false;
    }
    ReadStruct(f, b, 4);
    *v = Le32(b);
    return true;
}

// Points into the table's own storage and checks nothing: b must not be null and n must be below
// GetBankTextureCount.
T_TEXTURE *Entry(const T_TEXTURE_BANK *b, uint32_t n)
{
    return reinterpret_cast<T_TEXTURE *>(b->textures.data + size_t(n) * sizeof(T_TEXTURE));
}

// Frees from the inside out: each texture's data and name, then the table that holds those
// records, then the bank. It does not unlink the bank, so a listed one must leave its list first.
// ownname is false when the name is freed elsewhere, as on RCMD_CLOSE.
void FreeBank(T_TEXTURE_BANK *b, bool ownname)
{
    for (uint32_t i = 0; i < GetBankTextureCount(b); i++) {
        T_TEXTURE *t = Entry(b, i);
        FreeTextureData(t);
        if (t->resource.namesize != 0) {
            FreeMem(t->resource.node.name, t->resource.namesize);
        }
    }
    EmptyTable(&b->textures);
    if (ownname && b->resource.namesize != 0) {
        FreeMem(b->resource.node.name, b->resource.namesize);
    }
    FreeMem(b, sizeof(T_TEXTURE_BANK));
}

}  // namespace

// ---- the bank functions ---------------------------------------------------------------------

void InitTextureBank(T_TEXTURE_BANK *b, const T_TEXTURE_BANK_INIT *init)
{
    // Without a creation record the bank gets no flags and a table of capacity 1.
    b->flags = init != nullptr ? init->flags : 0;
    // A table of capacity n + 1 holds n entries.
    AddTable(&b->textures, sizeof(T_TEXTURE), (init != nullptr ? init->count : 0) + 1);
}

void FreeTextureBank(T_TEXTURE_BANK *b)
{
    if (b != nullptr) {
        FreeBank(b, true);
    }
}

void FreeTextureBankNode(t_Node *node)
{
    // A bank outside any list has null links, and there is nothing to unlink.
    if (node->succ != nullptr && node->pred != nullptr) {
        SubNode(node);
    }
    FreeBank(reinterpret_cast<T_TEXTURE_BANK *>(node), true);
}

uint32_t GetBankTextureCount(const T_TEXTURE_BANK *b)
{
    // A null bank or one without a table counts 0, so loops bounded by this count need no null
    // check of their own.
    return b != nullptr && b->textures.data != nullptr ? b->textures.used : 0;
}

void AddTextureToBank(T_TEXTURE_BANK *b, T_TEXTURE *t)
{
    if (b == nullptr || t == nullptr) {
        return;
    }
    auto *copy = static_cast<T_TEXTURE *>(NewTableEntry(&b->textures, std::max<uint32_t>(1, b->textures.capacity)));
    // t is untouched and still belongs to the caller. Nothing is returned, so a caller learns of
    // the failure by comparing the bank's count before and after.
    if (copy == nullptr) {
        myprintf(0, "AddTextureToBank: Could not add a texture to %s",
                 b->resource.node.name ? b->resource.node.name : "");
        return;
    }
    // The byte copy takes over t's name and data pointers. Its list links are cleared because an
    // entry in the table is a member of no list.
    std::memcpy(copy, t, sizeof(T_TEXTURE));
    copy->resource.node.succ = nullptr;
    copy->resource.node.pred = nullptr;
    if ((b->flags & BANKF_OWN_HOTSPOTS) == 0) {
        copy->hotx = b->hotx;
        copy->hoty = b->hoty;
    }
    // t's own links are still intact here, so it can leave its list before its memory goes.
    if (t->resource.node.succ != nullptr && t->resource.node.pred != nullptr) {
        SubNode(&t->resource.node);
    }
    // Just the record is freed: its name and data now belong to the copy, which would be left with
    // dangling pointers if they went too.
    FreeMem(t, sizeof(T_TEXTURE));
}

T_TEXTURE *SetBankActiveTexture(T_TEXTURE_BANK *b, uint32_t n)
{
    const uint32_t count = GetBankTextureCount(b);
    if (count == 0) {
        return nullptr;
    }
    // In a bank of 4, n = 2 gives entry 2 and n = 9 gives entry 3.
    T_TEXTURE *t = Entry(b, n < count ? n : count - 1);
    // The shared hot spot is copied at every use, so a change to the bank's hotx or hoty shows at
    // the next draw.
    if ((b->flags & BANKF_OWN_HOTSPOTS) == 0) {
        t->hotx = b->hotx;
        t->hoty = b->hoty;
    }
    return t;
}

void DrawImage(T_TEXTURE_BANK *b, uint32_t n, float x, float y)
{
    // An empty or null bank gives no texture, and nothing is drawn.
    if (T_TEXTURE *t = SetBankActiveTexture(b, n)) {
        DrawTexture(t, x, y);
    }
}

void DrawBankTextureScaled(T_TEXTURE_BANK *b, uint32_t n, float x, float y, float zoom)
{
    if (T_TEXTURE *t = SetBankActiveTexture(b, n)) {
        DrawTextureZoomed(t, x, y, zoom);
    }
}

// ---- files -------------------------------------------------------------------------------------

uint32_t GetTextureBankFileSize(const T_TEXTURE_BANK *b)
{
    // The 16 bytes are the marker, flags and count at 4 bytes each and the two hot spot values at
    // 2 bytes each.
    uint32_t size = RESOURCE_HEADER_SIZE + 16;
    for (uint32_t i = 0; i < GetBankTextureCount(b); i++) {
        size += GetTextureRecordSize(Entry(b, i));
    }
    return size;
}

T_TEXTURE_BANK *LoadTextureBank(const char *path)
{
    T_RFILE *f = ROpen(path, "rh", RT_TEXTURE_BANKS, 0);
    if (f == nullptr) {
        return nullptr;
    }
    const uint16_t version = Le16(f->buffer + 6);
    uint16_t recordversion = 0;
    // Older banks carry texture records with a version number of their own: bank 3 holds records
    // of version 4. A recordversion left at 0 marks a bank that is refused below.
    switch (version) {
    case 3: recordversion = 4; break;
    case 4: recordversion = 5; break;
    case 8: recordversion = 8; break;
    case 9: recordversion = 9; break;
    default: break;
    }
    uint32_t marker = 0, flags = 0, count = 0;
    // The tests run left to right, so count is checked only after it has been read. With 100 bytes
    // left at most 100 / 32 = 3 records can follow, and a larger count is refused before a table
    // is sized from it.
    if (recordversion == 0 || !GetU32(f, &marker) || !GetU32(f, &flags) || !GetU32(f, &count) ||
        count > RFileRemaining(f) / MIN_RECORD_BYTES) {
        myprintf(0, "LoadTextureBank: %s is not a bank of a version read here (%u)", path, unsigned(version));
        RClose(f);
        return nullptr;
    }
    auto *b = static_cast<T_TEXTURE_BANK *>(AllocMemC(sizeof(T_TEXTURE_BANK)));
    if (b == nullptr) {
        _ExecBase.lastfileerror = 3;
        RClose(f);
        return nullptr;
    }
    b->resource.node.type = RT_TEXTURE_BANKS;
    b->resource.usecount = 1;
    char bare[PATH_SIZE];
    bare[0] = 0;
    // bare has room for 511 characters and the ending zero; a longer path leaves it empty and
    // loading goes on.
    if (std::strlen(path) < PATH_SIZE) {
        StripPathAndExt(bare, path);
    }
    uint32_t namesize = 0;
    b->resource.node.name = allocString(bare, nullptr, &namesize);
    b->resource.namesize = uint16_t(b->resource.node.name != nullptr ? namesize : 0);
    const T_TEXTURE_BANK_INIT init = {count, flags};
    InitTextureBank(b, &init);
    // From here on a failure clears ok and falls through to one exit, which closes the file and
    // frees the half-built bank with its name.
    bool ok = b->textures.data != nullptr;
    T_DISPLAY *d = _LimnerBase.display;
    for (uint32_t i = 0; ok && i < count; i++) {
        T_TEXTURE *t = ReadTextureRecord(f, "bt", recordversion);
        if (t == nullptr) {
            ok = false;
            break;
        }
        // The stay in the display's list is short: AddTextureToBank unlinks the record when it
        // takes it.
        if (d != nullptr && d->textures.head != nullptr) {
            AddTail(&d->textures, &t->resource.node);
        }
        const uint32_t before = GetBankTextureCount(b);
        AddTextureToBank(b, t);
        if (GetBankTextureCount(b) == before) {
            // Not taken: the record is still the caller's.
            FreeTexture(t);
            ok = false;
        }
    }
    uint8_t hot[4];
    // The hot spot is required: a file that ends right after its last record counts as damaged.
    if (ok && RFileRemaining(f) >= 4) {
        ReadStruct(f, hot, 4);
        // Hot spots are signed: the bytes FE FF read as 0xFFFE and become -2.
        b->hotx = int16_t(Le16(hot));
        b->hoty = int16_t(Le16(hot + 2));
        // The hot spot comes last in the file: the textures take it now.
        for (uint32_t i = 0; (b->flags & BANKF_OWN_HOTSPOTS) == 0 && i < GetBankTextureCount(b); i++) {
            Entry(b, i)->hotx = b->hotx;
            Entry(b, i)->hoty = b->hoty;
        }
    } else {
        ok = false;
    }
    RClose(f);
    if (!ok) {
        myprintf(0, "LoadTextureBank: %s is damaged or short", path);
        FreeBank(b, true);
        return nullptr;
    }
    return b;
}

uintptr_t _SaveTextureBank(T_TEXTURE_BANK *b)
{
    if (b == nullptr || b->resource.node.name == nullptr) {
        return 0;
    }
    const char *path = b->resource.node.name;
    // Sized to the byte: a short image would drop the records past its end.
    const uint32_t size = GetTextureBankFileSize(b) - RESOURCE_HEADER_SIZE;
    T_RFILE *f = ROpen(path, "wh", RT_TEXTURE_BANKS, size);
    if (f == nullptr) {
        myprintf(0, "_SaveTextureBank: Could not open file for saving %s", path);
        return 0;
    }
    const uint32_t count = GetBankTextureCount(b);
    PutU32(f, BANK_MARKER);
    PutU32(f, b->flags);
    PutU32(f, count);
    for (uint32_t i = 0; i < count; i++) {
        // The saved flags go to the file; the texture in memory keeps its own.
        T_TEXTURE *t = Entry(b, i);
        const uint32_t kept = t->flags;
        t->flags = b->savedflags;
        WriteTextureRecord(f, t);
        t->flags = kept;
    }
    PutI16(f, b->hotx);
    PutI16(f, b->hoty);
    // The writes must fill the image exactly; bytes left over mean the computed size and the
    // written records disagree.
    const bool whole = RFileRemaining(f) == 0;
    // Closed before the error is tested, so that a failure while closing counts as well.
    RClose(f);
    if (!whole || _ExecBase.lastfileerror != RERR_NONE) {
        myprintf(0, "_SaveTextureBank: Could not save %s", path);
        return 0;
    }
    return 1;
}

// ---- the resource handler (type 258) -----------------------------------------------------------

uintptr_t TextureBankCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    switch (command) {
    case HCMD_CREATE:
        return reinterpret_cast<uintptr_t>(AllocMemC(sizeof(T_TEXTURE_BANK)));
    case HCMD_DELETE:
        if (T_DISPLAY *d = _LimnerBase.display; d != nullptr && d->banks.head != nullptr) {
            SubResourceList(&d->banks, 0);
        }
        return 0;
    case HCMD_INIT: {
        auto *b = reinterpret_cast<T_TEXTURE_BANK *>(block->object);
        if (b == nullptr) {
            return 0;
        }
        InitTextureBank(b, reinterpret_cast<const T_TEXTURE_BANK_INIT *>(block->argument));
        return reinterpret_cast<uintptr_t>(b);
    }
    case RCMD_CLOSE: {
        // The owned name is the resource system's to free.
        if (auto *b = reinterpret_cast<T_TEXTURE_BANK *>(block->argument)) {
            FreeBank(b, false);
        }
        return 0;
    }
    case RCMD_SAVE:
        return _SaveTextureBank(reinterpret_cast<T_TEXTURE_BANK *>(block->argument));
    case RCMD_LOCK: {
        auto *b = reinterpret_cast<T_TEXTURE_BANK *>(block->argument);
        for (uint32_t i = 0; i < GetBankTextureCount(b); i++) {
            T_TEXTURE *t = Entry(b, i);
            // The texture takes the bank's flags except RF_LOCKED, which stays its own, so
            // LockResource sees this texture's lock state and not the bank's.
            t->resource.flags = uint16_t((b->resource.flags & ~RF_LOCKED) | (t->resource.flags & RF_LOCKED));
            LockResource(&t->resource);
        }
        return 1;
    }
    case RCMD_UNLOCK: {
        auto *b = reinterpret_cast<T_TEXTURE_BANK *>(block->argument);
        for (uint32_t i = 0; i < GetBankTextureCount(b); i++) {
            UnlockResource(&Entry(b, i)->resource);
        }
        return 1;
    }
    case RCMD_OPEN:
        return reinterpret_cast<uintptr_t>(LoadTextureBank(reinterpret_cast<const char *>(block->argument)));
    default:
        return 0;
    }
}

void InitTextureBankSystem()
{
    const T_RESOURCEH_INIT init = {RT_TEXTURE_BANKS, BANK_FILE_VERSION, BANK_FILE_IDENTIFIER,
                                   sizeof(T_RESOURCE_HANDLER), TextureBankCommand, nullptr, "Texture Banks",
                                   "Resources\\TextureBanks\\", ".bnk", -15};
    bankhandler = NewResourceHandler(&init);
    if (bankhandler == nullptr) {
        myprintf(0, "InitTextureBankSystem: Could not register the texture bank handler");
        return;
    }
    if (T_DISPLAY *d = _LimnerBase.display) {
        // A head that is null, or whose succ is null, means the list is not set up or is empty. A
        // list that already holds banks is kept and only gets the free function.
        if (d->banks.head == nullptr || d->banks.head->succ == nullptr) {
            AddResourceList(&d->banks, "Texture banks", FreeTextureBankNode, RT_TEXTURE_BANKS);
        } else {
            d->banks.freefunc = FreeTextureBankNode;
        }
    }
}

void RemoveTextureBankSystem()
{
    DelResourceHandler(RT_TEXTURE_BANKS);
    bankhandler = nullptr;
}
