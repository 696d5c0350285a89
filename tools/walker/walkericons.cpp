// The node types' icons and the list adder that uses them, and the page-text helpers the
// walkers print with.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "exec/execbase.h"
#include "exec/resources.h"
#include "geodex/matrix.h"
#include "limner/bank.h"
#include "limner/font.h"
#include "limner/limner.h"
#include "tools/walker/walker.h"

namespace {

// A node of this type is itself a t_List, which is what allows the node to be cast and walked in
// AddListToWalkerTreeWithIcons.
constexpr uint16_t kListNode = 9;
// Goes with a null bank: the entry then shows no icon.
constexpr uint16_t kNoIcon = 0xFFFF;
constexpr uint16_t kBankOpen = 0x1CC;   // shared, owned name, locked: as the tools open theirs
constexpr uint16_t kObject = 262, kContext = 264, kMaterial = 265, kLight = 266;
// Nesting level of AddListToWalkerTreeWithIcons, shared by all its calls. It is raised and lowered
// around each recursive call, so it is back at its old value even when the inner call returns
// early.
uint32_t depth = 0;
// Static and so zeroed at start: the first append finds an empty string.
char ownbuffer[1024];

bool Skipped(uint16_t type)
{
    return type == kObject || type == kContext || type == kMaterial || type == kLight;
}

}  // namespace

// ---- type icons ------------------------------------------------------------------------------

T_RESOURCE_TYPE_ICON ResourceTypeIcons[RESOURCE_ICON_ROWS] = {
    {"IntuitionIcons", 21, nullptr, false},                                       // 256
    {"AppTextureIcons", 0, nullptr, false},  {"AppTextureIcons", 2, nullptr, false},      // 257, 258
    {"AppTextureIcons", 0, nullptr, false},  {"AppTextureIcons", 1, nullptr, false},      // 259, 260
    {"IntuitionIcons", 19, nullptr, false},                                       // 261
    {"AppWorldIcons", 48, nullptr, false},   {"AppWorldIcons", 49, nullptr, false},       // 262, 263
    {"AppWorldIcons", 51, nullptr, false},   {"AppWorldIcons", 4, nullptr, false},        // 264, 265
    {"AppWorldIcons", 50, nullptr, false},   {"AppWorldIcons", 0, nullptr, false},        // 266, 267
    {"AppSoundIcons", 0, nullptr, false},    {"AppSoundIcons", 0, nullptr, false},        // 268, 269
    {"AppSoundIcons", 0, nullptr, false},    {"AppSoundIcons", 0, nullptr, false},        // 270, 271
    {"AppSoundIcons", 0, nullptr, false},    {"AppSoundIcons", 0, nullptr, false},        // 272, 273
    {"AppSoundIcons", 0, nullptr, false},    {"AppSoundIcons", 0, nullptr, false},        // 274, 275
    {"AppFinderIcons", 0, nullptr, false},   {"IntuitionIcons", 19, nullptr, false},      // 276, 277
    {"IntuitionIcons", 11, nullptr, false},  {"AppResourceIcons", 0, nullptr, false},     // 278, 279
    {"AppWorldIcons", 51, nullptr, false},   {"AppTextureIcons", 1, nullptr, false},      // 280, 281
    {"IntuitionIcons", 19, nullptr, false},  {"IntuitionIcons", 19, nullptr, false},      // 282, 283
    {"AppSoundIcons", 0, nullptr, false},    {"AppSoundIcons", 0, nullptr, false},        // 284, 285
    {"AppSoundIcons", 0, nullptr, false},    {"AppSoundIcons", 0, nullptr, false},        // 286, 287
    {"AppSoundIcons", 0, nullptr, false},                                         // 288
};

// A row is in one of three states: bank set (returned at once), missing set (null at once), or
// neither, when the bank is looked for. Without a display the row stays in the third state, so a
// later call tries again.
T_TEXTURE_BANK *ResourceTypeIconBank(T_RESOURCE_TYPE_ICON *row)
{
    if (row == nullptr || row->bankname == nullptr) {
        return nullptr;
    }
    if (row->bank == nullptr && !row->missing && _LimnerBase.display != nullptr) {
        // Rows naming one bank share the first one opened.
        for (T_RESOURCE_TYPE_ICON &other : ResourceTypeIcons) {
            // For example, once row 256 has opened "IntuitionIcons", row 261 takes the same
            // pointer without a second OpenResource. One open thus serves several rows, and
            // CloseResourceTypeIcons counts on that when it releases each bank once.
            if (other.bank != nullptr && std::strcmp(other.bankname, row->bankname) == 0) {
                row->bank = other.bank;
                return row->bank;
            }
        }
        row->bank = reinterpret_cast<T_TEXTURE_BANK *>(
            OpenResource(&_LimnerBase.display->banks, row->bankname, kBankOpen, 0));
        // Remembered so that a failed open is not repeated for every node of the type at every
        // rebuild.
        row->missing = row->bank == nullptr;
    }
    return row->bank;
}

void CloseResourceTypeIcons(T_RESOURCE_TYPE_ICON *icons, uint32_t rows)
{
    for (uint32_t i = 0; icons != nullptr && i < rows; i++) {
        // Cleared for rows without a bank too, so that a bank that could not be opened gets
        // another try.
        icons[i].missing = false;
        T_TEXTURE_BANK *bank = icons[i].bank;
        if (bank == nullptr) {
            continue;
        }
        // Every row sharing the bank forgets it before the release. "IntuitionIcons" sits in rows
        // 0, 5, 21, 22, 26 and 27 of the table: at i = 0 all six are cleared, and the later ones
        // are then passed over instead of releasing it again. Rows before i cannot hold it, having
        // been cleared in their own turn.
        for (uint32_t k = i; k < rows; k++) {
            if (icons[k].bank == bank) {
                icons[k].bank = nullptr;
            }
        }
        RemoveResource(&bank->resource);
    }
}

void AddListToWalkerTreeWithIcons(T_TREE_ENTRY *entry, t_List *list, T_RESOURCE_TYPE_ICON *icons, bool skip)
{
    if (entry == nullptr || list == nullptr || list->head == nullptr) {
        return;
    }
    for (t_Node *n = list->head; IsWalkerNode(n); n = n->succ) {
        if (n->name == nullptr || (skip && Skipped(n->type))) {
            continue;
        }
        T_TEXTURE_BANK *bank = nullptr;
        uint16_t icon = kNoIcon;
        // The table is indexed by type, so a table passed here needs all RESOURCE_ICON_ROWS rows.
        // Type 262 gives row 6, "AppWorldIcons" icon 48; a list (type 9) lies below the range and
        // gets no icon.
        if (icons != nullptr && n->type >= RESOURCE_ICON_FIRST && n->type <= RESOURCE_ICON_LAST) {
            T_RESOURCE_TYPE_ICON *row = &icons[n->type - RESOURCE_ICON_FIRST];
            bank = ResourceTypeIconBank(row);
            // A row naming an icon its bank lacks gives no icon.
            if (bank != nullptr && row->icon >= GetBankTextureCount(bank)) {
                bank = nullptr;
            }
            icon = bank != nullptr ? row->icon : kNoIcon;
        }
        // A copy of the name: the resource may go before the next rebuild.
        T_TREE_ENTRY *e = AddWalkerTreeEntry(&entry->children, bank, n->name, icon);
        // Without an entry the walk ends here: the entries already added stay, unsorted.
        if (e == nullptr) {
            return;
        }
        // Set before the walker is called, so that it finds owner and data in the entry it is
        // handed.
        e->owner = list;
        e->data = n;
        if (list->walker != nullptr) {
            list->walker(n, WALKER_ADDED, 0, e);
        }
        // A list linked into itself is not entered, and the depth limit ends longer cycles, where
        // lists contain each other, as well as very deep nesting.
        if (n->type == kListNode && reinterpret_cast<t_List *>(n) != list && depth < TREE_BRANCH_LEVELS) {
            depth++;
            AddListToWalkerTreeWithIcons(e, reinterpret_cast<t_List *>(n), icons, false);
            depth--;
        }
    }
    // Sorts all the entry's children, those added before this call included; each sub-list has
    // sorted its own level already. The test is needed because the head of an empty list is its
    // tail marker.
    if (WalkerTreeSorting() && IsWalkerNode(entry->children.head)) {
        SortListByName(entry->children.head);
    }
}

// ---- page text ---------------------------------------------------------------------------------

char *WalkerTextBuffer()
{
    return _ExecBase.tempbuffer != nullptr && _ExecBase.tempbuffersize > 0 ? _ExecBase.tempbuffer : ownbuffer;
}

// Makes the same test as WalkerTextBuffer: the two must agree, or the size would belong to the
// other buffer.
uint32_t WalkerTextSize()
{
    return _ExecBase.tempbuffer != nullptr && _ExecBase.tempbuffersize > 0 ? _ExecBase.tempbuffersize
                                                                             : uint32_t(sizeof(ownbuffer));
}

bool AppendWalkerText(const char *format, ...)
{
    char *buffer = WalkerTextBuffer();
    const size_t size = WalkerTextSize();
    // Bounded by size - 1, so at least one byte is left for the terminator even when the buffer
    // holds no zero.
    const size_t used = strnlen(buffer, size - 1);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer + used, size - used, format, args);
    va_end(args);
    buffer[size - 1] = 0;
    // vsnprintf returns the length the whole text needs, not what it wrote. With 1020 of 1024
    // bytes used, "abc" returns 3, below the 4 left, and fits; "abcd" returns 4, is cut to "abc"
    // and gives false.
    return n >= 0 && size_t(n) < size - used;
}

// The result is the shared buffer itself, so it has to be used before the next append or call
// changes it.
char *FormatFlagNames(const T_FLAG_NAME *table, uint32_t flags)
{
    char *buffer = WalkerTextBuffer();
    buffer[0] = 0;
    for (const T_FLAG_NAME *row = table; row != nullptr && row->name != nullptr; row++) {
        // A row of several bits needs them all: value 3 is named for flags 3 but not for flags 1.
        // A row of value 0 is named for any flags.
        if ((flags & row->value) == row->value) {
            AppendWalkerText(" %s", row->name);
        }
    }
    return buffer;
}

void PrintFlagNames(uint32_t flags, const char *const *names)
{
    Print("0x%lx", static_cast<unsigned long>(flags));
    bool any = false;
    // The names stop at the null or after bit 31, the last a 32-bit shift can reach; set bits
    // beyond the names show only in the hex number. Flags 5 with the names a, b, c print "0x5 (a
    // c)".
    for (uint32_t bit = 0; names != nullptr && bit < 32 && names[bit] != nullptr; bit++) {
        if ((flags & (1u << bit)) != 0) {
            Print("%s%s", any ? " " : " (", names[bit]);
            any = true;
        }
    }
    if (any) {
        Print(")");
    }
}

namespace {
// Read at each print, so a change applies from the next PrintMatrixPosition on.
bool wholepositions = false;
}

void SetMatrixPositionWhole(bool whole)
{
    wholepositions = whole;
}

void PrintMatrixPosition(const char *label, const FMATRIX *matrix)
{
    // Elements 12 to 14 hold the translation. The matrix must not be null.
    const double x = double(matrix->m[12]), y = double(matrix->m[13]), z = double(matrix->m[14]);
    if (wholepositions) {
        Print("%s(%1.0f,%1.0f,%1.0f)\n", label, x, y, z);
    } else {
        Print("%s(%3.1f,%3.1f,%3.1f)\n", label, x, y, z);
    }
}
