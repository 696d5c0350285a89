// The Finder's stored state: the folder records with their object places, and the
// "AppFinder" block they are serialised into at the last close and rebuilt from at the first
// opening. The block is outside data: one bounded reader checks every count and length
// against what is there before it reads.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "exec/byteorder.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/tree.h"
#include "intuition/intuition.h"
#include "limner/font.h"
#include "tools/finder/finder.h"
#include "tools/finder/finderprivate.h"
#include "tools/walker/walker.h"

namespace {

// Keeps one live config and one list of folder records, each with its own list of object
// positions. Bytes come in through Load, which has ReadFinderBlock turn them into plain stored
// structures and RestoreFinderState turn those into list nodes; on the way out CollectFinderState
// copies the nodes back and MakeFinderBlock writes the bytes. The list exists only between Open
// and Close, so state has to be collected before Close, and lookups outside that span give null.
// Records are found by path and made on demand, taking their first settings from the config.
constexpr uint16_t kDefaultColumns[FINDER_COLUMNS] = {128, 64, 64, 64, 128, 128, 128, 128};
// Set in the viewflags of a record TakeFinderDir makes; RestoreFinderState then overwrites it with
// the stored flags.
constexpr uint16_t kNewRecordFlag = FINDER_RELAYOUT;

t_List dirs;                       // "finder dir list"
// Guards every walk of dirs: while it is false the list must not be touched.
bool listmade = false;
// Borrowed from Open's caller and only dropped in Close; nothing here frees it.
T_TEXTURE_BANK *walkericons = nullptr;   // "AppFinderIcons", the inspector's entries of the records

constexpr T_FINDER_CONFIG MakeDefaults()
{
    T_FINDER_CONFIG c{};
    for (uint32_t i = 0; i < FINDER_COLUMNS; i++) {
        c.columns[i] = kDefaultColumns[i];
    }
    c.mode = 2;
    c.size = FINDER_CONFIG_SIZE;
    return c;
}
// Built at compile time, so the config holds usable defaults even before Open runs.
constinit T_FINDER_CONFIG config = MakeDefaults();

// Keeps a mode within 0 to 4, the indexes of FinderModeNames; a stored 7 becomes 2, the same mode
// MakeDefaults gives.
uint16_t SaneMode(uint16_t mode)
{
    return mode <= 4 ? mode : 2;
}

// Accepts 0 or 2, each with or without the top bit 0x8000; any other value falls back to 0.
uint16_t SaneSort(uint16_t sort)
{
    return sort == 0 || sort == 2 || sort == 0x8000 || sort == 0x8002 ? sort : 0;
}

// "C:\a\" and "c:\A" are one folder.
bool SamePath(const char *a, const char *b)
{
    // A null path matches nothing, not even another null, so a record without a name is never
    // found.
    if (a == nullptr || b == nullptr) {
        return false;
    }
    size_t la = std::strlen(a), lb = std::strlen(b);
    // Trailing backslashes are dropped by length only, the text stays as it is: "C:\a\" goes from
    // 5 characters to 4, and "C:\" equals "C:".
    while (la > 0 && a[la - 1] == '\\') {
        la--;
    }
    while (lb > 0 && b[lb - 1] == '\\') {
        lb--;
    }
    if (la != lb) {
        return false;
    }
    for (size_t i = 0; i < la; i++) {
        // Folds the letters A to Z only; other bytes, accented letters among them, must match
        // exactly.
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Frees one position. The cast needs the node at the very start of T_FINDER_POS, and the text goes
// before the memory that holds its pointer.
void FreePosNode(t_Node *node)
{
    auto *pos = reinterpret_cast<T_FINDER_POS *>(node);
    SubNode(node);
    FreeString(&pos->name);
    DelNode(node, sizeof(T_FINDER_POS));
}

// Frees one folder record. Its positions list lives inside the record, so it is emptied before
// DelNode gives the memory back.
void FreeDirNode(t_Node *node)
{
    auto *dir = reinterpret_cast<T_FINDER_DIR *>(node);
    SubNode(node);
    EmptyList(&dir->positions, 0);
    FreeString(&dir->path);
    DelNode(node, sizeof(T_FINDER_DIR));
}

// A text of `length` bytes (NUL included) at `at`, its NUL last and none before.
bool TakeText(const uint8_t *block, uint64_t size, uint64_t at, uint32_t length, std::string *out)
{
    // The order matters: at is checked against size before the subtraction, which could otherwise
    // wrap, and both bounds come before block is read. A length of 1 is a valid empty text, while
    // 0 fails because even that needs its NUL.
    if (length == 0 || at > size || length > size - at || block[at + length - 1] != 0 ||
        std::memchr(block + at, 0, length - 1) != nullptr) {
        return false;
    }
    out->assign(reinterpret_cast<const char *>(block + at), length - 1);
    return true;
}

// Writes the block's head. Size and count come from the arguments, not from c, whose own fields
// may date from an earlier load.
void PutConfig(uint8_t *b, const T_FINDER_CONFIG &c, uint32_t size, uint32_t count)
{
    PutLe32(b, 0);
    for (uint32_t i = 0; i < FINDER_COLUMNS; i++) {
        PutLe16(b + 4 + 2 * i, c.columns[i]);
    }
    PutLe16(b + 20, c.options);
    PutLe16(b + 22, c.viewflags);
    PutLe16(b + 24, c.mode);
    PutLe16(b + 26, c.sort);
    PutLe32(b + 28, size);
    PutLe32(b + 32, count);
}

}  // namespace

// ---- the block -------------------------------------------------------------------------------------

T_FINDER_CONFIG DefaultFinderConfig()
{
    return MakeDefaults();
}

// Returns 0 when everything was read, 1 when the config is kept but the records are dropped, and 2
// when the block is null or too short and the defaults stand. The out structure is valid in all
// three cases.
int ReadFinderBlock(const uint8_t *block, uint32_t size, T_FINDER_STORED *out)
{
    out->config = DefaultFinderConfig();
    out->dirs.clear();
    if (block == nullptr || size < FINDER_CONFIG_SIZE) {
        return 2;
    }
    T_FINDER_CONFIG &c = out->config;
    for (uint32_t i = 0; i < FINDER_COLUMNS; i++) {
        c.columns[i] = Le16(block + 4 + 2 * i);
    }
    c.options = Le16(block + 20);
    c.viewflags = Le16(block + 22);
    c.mode = SaneMode(Le16(block + 24));
    c.sort = SaneSort(Le16(block + 26));
    // The real size is kept, not the one the block claims.
    c.size = size;
    const uint32_t count = Le32(block + 32);
    // Stays 0 until all records are read, so every early return leaves a count that agrees with
    // the empty dirs.
    c.count = 0;
    // The block names its own length; a mismatch means the records can't be relied on, but the
    // config fields above are already taken.
    if (Le32(block + 28) != size) {
        return 1;
    }
    // Records gather here and move to out only at the end, so a failure halfway leaves no partial
    // list behind.
    std::vector<T_FINDER_STORED_DIR> read;
    // From here on at never passes size, since each step is checked before it is added; that keeps
    // size - at from wrapping below zero.
    uint64_t at = FINDER_CONFIG_SIZE;
    for (uint32_t n = 0; n < count; n++) {
        // Each record needs its image at least: a count past the end stops here.
        if (size - at < FINDER_DIR_IMAGE) {
            return 1;
        }
        const uint8_t *r = block + at;
        T_FINDER_STORED_DIR d{};
        for (int i = 0; i < 4; i++) {
            // Coordinates are signed 16-bit words: a stored 0xFFFF comes back as -1.
            d.rect[i] = int16_t(Le16(r + 56 + 2 * i));
        }
        const uint32_t pathlength = Le32(r + 68);
        for (uint32_t i = 0; i < FINDER_COLUMNS; i++) {
            d.columns[i] = Le16(r + 72 + 2 * i);
        }
        d.colour = Le32(r + 88);
        d.viewflags = Le16(r + 92);
        const uint16_t positions = Le16(r + 94);
        d.sort = SaneSort(Le16(r + 96));
        d.mode = SaneMode(Le16(r + 98));
        at += FINDER_DIR_IMAGE;
        if (!TakeText(block, size, at, pathlength, &d.path)) {
            return 1;
        }
        at += pathlength;
        for (uint32_t p = 0; p < positions; p++) {
            if (size - at < FINDER_POS_IMAGE) {
                return 1;
            }
            const uint8_t *q = block + at;
            T_FINDER_STORED_POS pos{};
            const uint32_t namelength = Le32(q + 4);
            pos.largex = int16_t(Le16(q + 8));
            pos.largey = int16_t(Le16(q + 10));
            pos.smallx = int16_t(Le16(q + 12));
            pos.smally = int16_t(Le16(q + 14));
            pos.type = Le32(q + 16);
            at += FINDER_POS_IMAGE;
            if (!TakeText(block, size, at, namelength, &pos.name)) {
                return 1;
            }
            at += namelength;
            d.positions.push_back(std::move(pos));
        }
        read.push_back(std::move(d));
    }
    // Bytes left over after the last record count as damage too.
    if (at != size) {
        return 1;
    }
    c.count = count;
    out->dirs = std::move(read);
    return 0;
}

// Sums the exact size first, then fills the same layout ReadFinderBlock reads. Each folder may
// hold at most 65535 positions, the limit CollectFinderState applies, because their count is
// written as 16 bits.
std::vector<uint8_t> MakeFinderBlock(const T_FINDER_STORED &stored)
{
    uint64_t size = FINDER_CONFIG_SIZE;
    for (const T_FINDER_STORED_DIR &d : stored.dirs) {
        size += FINDER_DIR_IMAGE + d.path.size() + 1;
        for (const T_FINDER_STORED_POS &p : d.positions) {
            size += FINDER_POS_IMAGE + p.name.size() + 1;
        }
    }
    // Past 2147483647 bytes the result is an empty vector, which callers must tell from a real
    // block; a real one has at least the config's head.
    if (size > 0x7FFFFFFF) {
        return {};
    }
    // Zero-filled, so the image bytes no field is written to, such as the first 56 of a folder's,
    // are stored as 0.
    std::vector<uint8_t> block(size, 0);
    PutConfig(block.data(), stored.config, uint32_t(size), uint32_t(stored.dirs.size()));
    size_t at = FINDER_CONFIG_SIZE;
    for (const T_FINDER_STORED_DIR &d : stored.dirs) {
        uint8_t *r = block.data() + at;
        for (int i = 0; i < 4; i++) {
            PutLe16(r + 56 + 2 * i, uint16_t(d.rect[i]));
        }
        // Lengths include the NUL, as TakeText expects: "C:\a" is stored with length 5.
        PutLe32(r + 68, uint32_t(d.path.size() + 1));
        for (uint32_t i = 0; i < FINDER_COLUMNS; i++) {
            PutLe16(r + 72 + 2 * i, d.columns[i]);
        }
        PutLe32(r + 88, d.colour);
        PutLe16(r + 92, d.viewflags);
        PutLe16(r + 94, uint16_t(d.positions.size()));
        PutLe16(r + 96, d.sort);
        PutLe16(r + 98, d.mode);
        at += FINDER_DIR_IMAGE;
        std::memcpy(block.data() + at, d.path.c_str(), d.path.size() + 1);
        at += d.path.size() + 1;
        for (const T_FINDER_STORED_POS &p : d.positions) {
            uint8_t *q = block.data() + at;
            PutLe32(q + 4, uint32_t(p.name.size() + 1));
            PutLe16(q + 8, uint16_t(p.largex));
            PutLe16(q + 10, uint16_t(p.largey));
            PutLe16(q + 12, uint16_t(p.smallx));
            PutLe16(q + 14, uint16_t(p.smally));
            PutLe32(q + 16, p.type);
            at += FINDER_POS_IMAGE;
            std::memcpy(block.data() + at, p.name.c_str(), p.name.size() + 1);
            at += p.name.size() + 1;
        }
    }
    return block;
}

// ---- the records ---------------------------------------------------------------------------------------

namespace finderstate {

// Makes the list on the first call only; a repeated call keeps the records and the first icons but
// still resets the config to its defaults.
void Open(T_TEXTURE_BANK *icons)
{
    if (!listmade) {
        AddList(&dirs, "finder dir list", FreeDirNode, 0);
        dirs.word = 0;
        dirs.walker = FinderDirWalker;
        walkericons = icons;
        listmade = true;
    }
    config = DefaultFinderConfig();
}

void Close()
{
    // A second Close does nothing. The records are emptied out before the list itself is unlinked,
    // and clearing the flag turns later lookups into null results.
    if (listmade) {
        EmptyList(&dirs, 0);
        SubList(&dirs, 0);
        dirs.walker = nullptr;
        walkericons = nullptr;
        listmade = false;
    }
}

// The stored block of the set-up: the records rebuilt; one log line when it was damaged.
void Load(const uint8_t *block, uint32_t size)
{
    T_FINDER_STORED stored;
    const int result = ReadFinderBlock(block, size, &stored);
    // A set-up just made holds a cleared block: no stored one was damaged.
    bool cleared = true;
    for (uint32_t i = 0; block != nullptr && i < size && cleared; i++) {
        cleared = block[i] == 0;
    }
    if (cleared) {
        // Without this a cleared block would be read as a config with every column 0 and mode 0. A
        // null or empty block also ends here, with no log line.
        stored = T_FINDER_STORED{DefaultFinderConfig(), {}};
    } else if (result != 0) {
        myprintf(1, "Finder: stored folder records damaged, %s", result == 1 ? "records dropped" : "defaults taken");
    }
    RestoreFinderState(stored);
}

}  // namespace finderstate

t_List *FinderDirList()
{
    return listmade ? &dirs : nullptr;
}

// Gives the live config, not a copy: a change reaches the records made afterwards and the next
// CollectFinderState.
T_FINDER_CONFIG *FinderConfig()
{
    return &config;
}

bool FinderSamePath(const char *a, const char *b)
{
    return SamePath(a, b);
}

T_FINDER_DIR *FindFinderDir(const char *path)
{
    if (!listmade || path == nullptr) {
        return nullptr;
    }
    // The walk stops at the node whose succ is null, which is the list's end and not a record.
    for (t_Node *n = dirs.head; n->succ != nullptr; n = n->succ) {
        if (SamePath(n->name, path)) {
            return reinterpret_cast<T_FINDER_DIR *>(n);
        }
    }
    return nullptr;
}

// Finds the folder's record or appends a new one, so one folder has one record however its path is
// spelled. Null means a closed list, a null path or no memory.
T_FINDER_DIR *TakeFinderDir(const char *path)
{
    if (T_FINDER_DIR *dir = FindFinderDir(path)) {
        return dir;
    }
    // FindFinderDir gives null for these cases as well as for an unknown folder; only the unknown
    // folder may go on to be created.
    if (!listmade || path == nullptr) {
        return nullptr;
    }
    auto *dir = reinterpret_cast<T_FINDER_DIR *>(NewTail(&dirs, sizeof(T_FINDER_DIR), nullptr));
    if (dir == nullptr) {
        return nullptr;
    }
    dir->node.name = AllocString(path, &dir->path);
    InitList(&dir->positions, "Object positions", FreePosNode, 0);
    // Without a usable screen size 640 by 480 is assumed, which gives 640 / 3 = 213 and 480 / 2 =
    // 240 below.
    const uint32_t w = ScreenMaxX > ScreenMinX ? uint32_t(ScreenMaxX - ScreenMinX) : 640;
    const uint32_t h = ScreenMaxY > ScreenMinY ? uint32_t(ScreenMaxY - ScreenMinY) : 480;
    dir->rect[2] = int16_t(w / 3);
    dir->rect[3] = int16_t(h / 2);
    std::memcpy(dir->columns, config.columns, sizeof(dir->columns));
    dir->viewflags = uint16_t(config.viewflags | kNewRecordFlag);
    dir->sort = config.sort;
    dir->mode = SaneMode(config.mode);
    dir->colour = _IntBase.prefs.colours.WORK_AREA;
    return dir;
}

// Unlinks and frees the record with its positions; pointers to either are dead afterwards.
void FreeFinderDir(T_FINDER_DIR *dir)
{
    if (dir != nullptr) {
        FreeDirNode(&dir->node);
    }
}

// Name and type must both match, and the name exactly, upper and lower case included, unlike
// folder paths.
T_FINDER_POS *FindFinderPos(T_FINDER_DIR *dir, const char *name, uint32_t type)
{
    if (dir == nullptr || name == nullptr) {
        return nullptr;
    }
    for (t_Node *n = dir->positions.head; n->succ != nullptr; n = n->succ) {
        auto *pos = reinterpret_cast<T_FINDER_POS *>(n);
        if (pos->type == type && n->name != nullptr && std::strcmp(n->name, name) == 0) {
            return pos;
        }
    }
    return nullptr;
}

T_FINDER_POS *TakeFinderPos(T_FINDER_DIR *dir, const char *name, uint32_t type)
{
    if (T_FINDER_POS *pos = FindFinderPos(dir, name, type)) {
        return pos;
    }
    if (dir == nullptr || name == nullptr) {
        return nullptr;
    }
    auto *pos = reinterpret_cast<T_FINDER_POS *>(NewTail(&dir->positions, sizeof(T_FINDER_POS), nullptr));
    if (pos == nullptr) {
        return nullptr;
    }
    pos->node.name = AllocString(name, &pos->name);
    // All four coordinates start as "no place", so a new entry can be told from one really placed
    // at 0, 0.
    pos->largex = pos->largey = pos->smallx = pos->smally = FINDER_NO_PLACE;
    pos->type = type;
    return pos;
}

void EmptyFinderPositions(T_FINDER_DIR *dir)
{
    if (dir != nullptr) {
        EmptyList(&dir->positions, 0);
    }
}

// Copies config and records into plain structures that own their texts, so the result outlives
// Close. With the list closed it holds the config alone.
T_FINDER_STORED CollectFinderState()
{
    T_FINDER_STORED stored;
    stored.config = config;
    if (!listmade) {
        return stored;
    }
    for (t_Node *n = dirs.head; n->succ != nullptr; n = n->succ) {
        auto *dir = reinterpret_cast<T_FINDER_DIR *>(n);
        T_FINDER_STORED_DIR d{};
        d.path = dir->path.text != nullptr ? dir->path.text : "";
        std::memcpy(d.rect, dir->rect, sizeof(d.rect));
        std::memcpy(d.columns, dir->columns, sizeof(d.columns));
        d.colour = dir->colour;
        d.viewflags = dir->viewflags;
        d.sort = dir->sort;
        d.mode = dir->mode;
        for (t_Node *p = dir->positions.head; p->succ != nullptr; p = p->succ) {
            const auto *pos = reinterpret_cast<const T_FINDER_POS *>(p);
            d.positions.push_back({p->name != nullptr ? p->name : "", pos->largex, pos->largey, pos->smallx,
                                   pos->smally, pos->type});
        }
        // The count is a 16-bit word on disk: what is past it is not remembered.
        if (d.positions.size() > 0xFFFF) {
            d.positions.resize(0xFFFF);
        }
        // Brings the live record's count in line with what is being stored, after the trimming.
        dir->poscount = uint16_t(d.positions.size());
        stored.dirs.push_back(std::move(d));
    }
    stored.config.count = uint32_t(stored.dirs.size());
    return stored;
}

// Replaces the config and, with the list open, every record; pointers to earlier records are dead
// after this. With the list closed only the config is taken.
void RestoreFinderState(const T_FINDER_STORED &stored)
{
    config = stored.config;
    if (!listmade) {
        return;
    }
    EmptyList(&dirs, 0);
    for (const T_FINDER_STORED_DIR &d : stored.dirs) {
        // Two stored paths that name one folder meet in one record: the later settings win and the
        // positions are added to those already there.
        T_FINDER_DIR *dir = TakeFinderDir(d.path.c_str());
        if (dir == nullptr) {
            continue;
        }
        std::memcpy(dir->rect, d.rect, sizeof(dir->rect));
        std::memcpy(dir->columns, d.columns, sizeof(dir->columns));
        dir->colour = d.colour;
        dir->viewflags = d.viewflags;
        dir->sort = d.sort;
        dir->mode = d.mode;
        dir->poscount = uint16_t(d.positions.size());
        for (const T_FINDER_STORED_POS &p : d.positions) {
            // Appended directly, without TakeFinderPos's search; should a name and type repeat,
            // FindFinderPos gives the first.
            auto *pos = reinterpret_cast<T_FINDER_POS *>(NewTail(&dir->positions, sizeof(T_FINDER_POS), nullptr));
            if (pos == nullptr) {
                break;
            }
            pos->node.name = AllocString(p.name.c_str(), &pos->name);
            pos->largex = p.largex;
            pos->largey = p.largey;
            pos->smallx = p.smallx;
            pos->smally = p.smally;
            pos->type = p.type;
        }
    }
}

// ---- the walker ---------------------------------------------------------------------------------------------

const char *const FinderModeNames[5] = {"large icons", "small icons", "a list", "Details", "tiny icons"};

std::string FinderDirText(const T_FINDER_DIR *dir)
{
    char line[600];
    std::string text;
    std::snprintf(line, sizeof(line), "In Directory %s are %d files\n", dir->node.name != nullptr ? dir->node.name : "",
                  int(CountListEntries(const_cast<t_List *>(&dir->positions))));
    text = line;
    // The mode is limited again here because a live record can be changed through its pointer, and
    // it indexes a table of five names.
    std::snprintf(line, sizeof(line), "Which are displayed as %s\n", FinderModeNames[SaneMode(dir->mode)]);
    return text + line;
}

// Serves the walker's calls for one record; the result is 1 for a mode handled and 0 for a null
// record or another mode.
uint16_t FinderDirWalker(void *data, uint32_t mode, int16_t, T_TREE_ENTRY *entry)
{
    auto *dir = static_cast<T_FINDER_DIR *>(data);
    if (dir == nullptr) {
        return 0;
    }
    switch (mode) {
    case WALKER_ADDED:
        if (entry != nullptr) {
            entry->bank = walkericons;
            entry->icon = FINDER_ICON_FILE;
            // The entry of the list itself: the records' branch.
            if (entry->parent != nullptr) {
                // The parent pointer leads to the children member inside the branch's entry, so
                // taking off that member's offset gives the entry itself: with children 40 bytes
                // in, it starts 40 bytes earlier.
                auto *branch = reinterpret_cast<T_TREE_ENTRY *>(reinterpret_cast<char *>(entry->parent) -
                                                                offsetof(T_TREE_ENTRY, children));
                branch->bank = walkericons;
                branch->icon = FINDER_ICON_FOLDER;
            }
        }
        return 1;
    case WALKER_SHOW: {
        const std::string text = FinderDirText(dir);
        // The cut falls just after the first line break, so each Print gets one line. The "%s"
        // keeps a percent sign in a path from being read as a format.
        const size_t cut = text.find('\n') + 1;
        Print("%s", text.substr(0, cut).c_str());
        Print("%s", text.substr(cut).c_str());
        return 1;
    }
    case WALKER_DELETE:
        // Only the remembered positions go; the folder's record stays in the list with its
        // settings.
        EmptyFinderPositions(dir);
        return 1;
    default:
        return 0;
    }
}
