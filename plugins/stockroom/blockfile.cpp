// The block resource type, the ".blk" reader and writer, and the folder walk.
#include <cstdio>
#include <cstring>

#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/rfile.h"
#include "platform/files.h"
#include "plugins/stockroom/stockroom.h"

namespace {

// Converts between a tree of T_BLOCK_ENTRY nodes held in memory and one flat, little-endian image,
// and fills such a tree from a folder on disk. BlockResourceCmd is the entry point for the
// resource system: opening runs ReadBlockFile into DecodeBlockImage, and saving runs
// WriteBlockFile, which stores the result of EncodeBlockImage. WalkBlockFolder builds the same
// kind of entry list with AddBlockEntry, under the name, count and depth limits the decoder
// applies. The list and the installed flag are shared state, so InstallBlockType has to succeed
// before BlockList returns a list.
t_List blocks;
bool installed = false;

// The cast needs the list node to be the first part of T_RESOURCE. InstallBlockType hands this
// function to AddResourceList.
void FreeBlockNode(t_Node *node)
{
    RemoveResource(reinterpret_cast<T_RESOURCE *>(node));
}

// Low byte first whatever the host's byte order: 0x0102 is stored as 02 01 followed by six zero
// bytes.
void PutLe64(std::vector<uint8_t> *out, uint64_t v)
{
    for (int i = 0; i < 8; i++) {
        out->push_back(uint8_t(v >> (8 * i)));
    }
}

void Put32(std::vector<uint8_t> *out, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        out->push_back(uint8_t(v >> (8 * i)));
    }
}

uint64_t Le64(const uint8_t *p)
{
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

// Writes the entries in pre-order: a folder's record ends with its direct child count, and its
// children follow at once. DecodeBlockImage rebuilds the nesting from that order alone, so the
// record layout and the recursion must change together with it.
void EncodeList(const t_List *list, std::vector<uint8_t> *out)
{
    // The end of a list is a node without a successor, so an empty list gives no turns and no
    // bytes.
    for (const t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        const auto *e = reinterpret_cast<const T_BLOCK_ENTRY *>(n);
        const char *name = e->name.text != nullptr ? e->name.text : "";
        const size_t length = strnlen(name, BLOCK_NAME_MAX);
        out->push_back(uint8_t(e->flags & BLOCK_ENTRY_FOLDER));
        out->push_back(uint8_t(length));
        out->insert(out->end(), name, name + length);
        // A folder gets size 0 here because the decoder refuses a folder with any other size.
        PutLe64(out, (e->flags & BLOCK_ENTRY_FOLDER) != 0 ? 0 : e->size);
        uint32_t children = 0;
        // Counts direct children only, unlike CountBlockEntries, which also counts everything
        // beneath them.
        for (const t_Node *c = e->children.head; c->succ != nullptr; c = c->succ) {
            children++;
        }
        Put32(out, children);
        EncodeList(&e->children, out);
    }
}

}  // namespace

// ---- the block type --------------------------------------------------------------------------

void InitBlockEntries(t_List *list)
{
    InitList(list, "block entries", nullptr, 0);
}

// A null name leaves the block unnamed, which is what HCMD_CREATE asks for; HCMD_INIT fills the
// name in later. The caller owns the result and gives it back through FreeBlock.
T_BLOCK *NewBlock(const char *name)
{
    auto *block = static_cast<T_BLOCK *>(AllocMemC(sizeof(T_BLOCK)));
    if (block == nullptr) {
        return nullptr;
    }
    InitBlockEntries(&block->entries);
    if (name != nullptr) {
        std::snprintf(block->name, sizeof(block->name), "%s", name);
    }
    return block;
}

// Empties the list from its head, freeing the children of each entry before the entry itself. The
// list header is not freed and takes new entries afterwards, as FillBlockFromFolder does with the
// block's own list.
void FreeBlockEntries(t_List *list)
{
    while (t_Node *n = SubHead(list)) {
        auto *e = reinterpret_cast<T_BLOCK_ENTRY *>(n);
        FreeBlockEntries(&e->children);
        FreeString(&e->name);
        FreeMem(e, sizeof(T_BLOCK_ENTRY));
    }
}

// Accepts null, which the refusals in DecodeBlockImage depend on while no block has been made yet.
void FreeBlock(T_BLOCK *block)
{
    if (block == nullptr) {
        return;
    }
    FreeBlockEntries(&block->entries);
    FreeString(&block->source);
    FreeMem(block, sizeof(T_BLOCK));
}

// Appends an entry, or returns null with the list unchanged when memory runs out. Flag bits other
// than BLOCK_ENTRY_FOLDER are dropped, and a folder's size is forced to 0, so AddBlockEntry(list,
// "a", BLOCK_ENTRY_FOLDER, 500) stores size 0.
T_BLOCK_ENTRY *AddBlockEntry(t_List *list, const char *name, uint32_t flags, uint64_t size)
{
    auto *e = static_cast<T_BLOCK_ENTRY *>(AllocMemC(sizeof(T_BLOCK_ENTRY)));
    if (e == nullptr) {
        return nullptr;
    }
    if (AllocString(name, &e->name) == nullptr) {
        FreeMem(e, sizeof(T_BLOCK_ENTRY));
        return nullptr;
    }
    // The node borrows the text of the entry's own string, so the string must be replaced or freed
    // together with this pointer.
    e->node.name = e->name.text;
    InitBlockEntries(&e->children);
    e->flags = flags & BLOCK_ENTRY_FOLDER;
    e->size = e->flags != 0 ? 0 : size;
    AddTail(list, &e->node);
    return e;
}

void DeleteBlockEntry(T_BLOCK_ENTRY *entry)
{
    if (entry == nullptr) {
        return;
    }
    // Unlinked before anything is freed, so the list never runs through released memory. The entry
    // must be in a list when this is called.
    SubNode(&entry->node);
    FreeBlockEntries(&entry->children);
    FreeString(&entry->name);
    FreeMem(entry, sizeof(T_BLOCK_ENTRY));
}

// Counts entries at every depth: a folder holding two files gives 3. This total is what the image
// stores ahead of its first entry.
uint32_t CountBlockEntries(const t_List *list)
{
    uint32_t n = 0;
    for (const t_Node *node = list->head; node->succ != nullptr; node = node->succ) {
        n += 1 + CountBlockEntries(&reinterpret_cast<const T_BLOCK_ENTRY *>(node)->children);
    }
    return n;
}

// Relinks the nodes without copying them, keeps their order and leaves the source list empty.
// Entries already in the destination stay in front, so a caller that wants a replacement empties
// it first.
void MoveBlockEntries(t_List *from, t_List *to)
{
    while (t_Node *n = SubHead(from)) {
        AddTail(to, n);
    }
}

uintptr_t BlockResourceCmd(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block)
{
    switch (command) {
    case HCMD_CREATE:
        return reinterpret_cast<uintptr_t>(NewBlock(nullptr));
    case HCMD_INIT: {
        auto *b = reinterpret_cast<T_BLOCK *>(block->object);
        if (b != nullptr) {
            // Cuts the name given by the caller, which may be a full path, down to its base name
            // without extension.
            const std::string name = BlockNameOf(reinterpret_cast<const char *>(block->name));
            std::snprintf(b->name, sizeof(b->name), "%s", name.c_str());
        }
        return block->object;
    }
    case RCMD_CLOSE:
        FreeBlock(reinterpret_cast<T_BLOCK *>(block->argument));
        return 0;
    case RCMD_SAVE:
        return WriteBlockFile(reinterpret_cast<T_BLOCK *>(block->argument)) ? 1 : 0;
    case RCMD_OPEN:
        return reinterpret_cast<uintptr_t>(ReadBlockFile(reinterpret_cast<const char *>(block->argument)));
    default:
        return 0;
    }
}

// Calling this again after success changes nothing. A failed registration leaves the flag false,
// so a later call tries again.
bool InstallBlockType()
{
    if (installed) {
        return true;
    }
    T_RESOURCEH_INIT init{};
    init.type = RT_BLOCKS;
    init.version = BLOCK_VERSION;
    init.identifier = BLOCK_IDENTIFIER;
    init.size = sizeof(T_RESOURCE_HANDLER);
    init.command = BlockResourceCmd;
    init.name = BLOCK_LIST_NAME;
    init.folder = BLOCK_FOLDER;
    init.extension = BLOCK_EXTENSION;
    init.pri = -10;
    if (NewResourceHandler(&init) == nullptr) {
        myprintf(0, "Stockroom: could not register the block type");
        return false;
    }
    AddResourceList(&blocks, BLOCK_LIST_NAME, FreeBlockNode, RT_BLOCKS);
    installed = true;
    return true;
}

void RemoveBlockType()
{
    if (!installed) {
        return;
    }
    // Teardown runs in the reverse of the order in InstallBlockType: the list goes first, while
    // the handler is still registered.
    SubResourceList(&blocks, 0);
    DelResourceHandler(RT_BLOCKS);
    installed = false;
}

t_List *BlockList()
{
    return installed ? &blocks : nullptr;
}

// ---- the file --------------------------------------------------------------------------------

std::string BlockNameOf(const char *path)
{
    std::string name = path != nullptr ? path : "";
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const size_t dot = name.find_last_of('.');
    // A dot in first place is kept, so ".blk" stays ".blk" and does not become empty.
    if (dot != std::string::npos && dot != 0) {
        name.erase(dot);
    }
    if (name.size() > BLOCK_NAME_MAX) {
        name.resize(BLOCK_NAME_MAX);
    }
    return name;
}

// Takes a length because the decoder passes bytes straight from the image, with no NUL after them.
// The folder walk applies the same test, so a name it stores passes again when the file is read
// back.
bool IsBlockEntryName(const char *name, size_t length)
{
    if (length == 0 || length > BLOCK_NAME_MAX) {
        return false;
    }
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) {
        return false;
    }
    for (size_t i = 0; i < length; i++) {
        if (name[i] == 0 || name[i] == '/' || name[i] == '\\') {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> EncodeBlockImage(const T_BLOCK *block)
{
    std::vector<uint8_t> out;
    Put32(&out, BLOCK_IDENTIFIER);
    out.push_back(uint8_t(RT_BLOCKS));
    out.push_back(uint8_t(RT_BLOCKS >> 8));
    out.push_back(uint8_t(BLOCK_VERSION));
    out.push_back(uint8_t(BLOCK_VERSION >> 8));
    // Holds the place at offset 8, after 4 bytes of identifier, 2 of type and 2 of version. It is
    // filled in once the image is complete.
    Put32(&out, 0);                                 // the size, below
    const char *source = block->source.text != nullptr ? block->source.text : "";
    const size_t length = strnlen(source, BLOCK_PATH_MAX);
    Put32(&out, uint32_t(length));
    out.insert(out.end(), source, source + length);
    Put32(&out, CountBlockEntries(&block->entries));
    EncodeList(&block->entries, &out);
    PutLe32(out.data() + 8, uint32_t(out.size()));
    return out;
}

// Builds a block from an untrusted image, or returns null and puts the broken rule in why if that
// is not null. Throughout, at stays no larger than size, so size - at cannot wrap, and each length
// is compared with it before the bytes are used.
T_BLOCK *DecodeBlockImage(const uint8_t *data, size_t size, const char *name, std::string *why)
{
    T_BLOCK *block = nullptr;
    // Captures block by reference, so a refusal late in the loop also frees the entries added so
    // far.
    const auto refuse = [&](const char *rule) -> T_BLOCK * {
        if (why != nullptr) {
            *why = rule;
        }
        FreeBlock(block);
        return nullptr;
    };
    // The extra 8 bytes are the source length and the entry count, the two fields present even in
    // an empty block.
    if (data == nullptr || size < RESOURCE_HEADER_SIZE + 8) {
        return refuse("too short for its header");
    }
    if (Le32(data) != BLOCK_IDENTIFIER) {
        return refuse("a bad identifier");
    }
    if (Le16(data + 4) != RT_BLOCKS) {
        return refuse("a bad type");
    }
    if (Le16(data + 6) != BLOCK_VERSION) {
        return refuse("an unknown version");
    }
    if (Le32(data + 8) != size) {
        return refuse("a size field that differs from the file's");
    }
    size_t at = RESOURCE_HEADER_SIZE;
    const uint32_t length = Le32(data + at);
    at += 4;
    if (length > BLOCK_PATH_MAX || length > size - at) {
        return refuse("a source path past its bounds");
    }
    // A NUL inside the path would cut it short when it is passed on as a C string.
    if (std::memchr(data + at, 0, length) != nullptr) {
        return refuse("a source path holding NUL");
    }
    const std::string source(reinterpret_cast<const char *>(data + at), length);
    at += length;
    if (size - at < 4) {
        return refuse("no entry count");
    }
    const uint32_t count = Le32(data + at);
    at += 4;
    if (count > BLOCK_ENTRIES_MAX) {
        return refuse("more than 1,000,000 entries");
    }
    // Rejects a count that the remaining bytes cannot hold before any entry is allocated. Dividing
    // avoids the overflow that multiplying the count could cause.
    if (count > (size - at) / BLOCK_ENTRY_MIN) {
        return refuse("a count past the end");
    }
    block = NewBlock(BlockNameOf(name).c_str());
    if (block == nullptr || AllocString(source.c_str(), &block->source) == nullptr) {
        return refuse("out of memory");
    }
    // The open folders: each one's list and the children it still waits for.
    struct Level {
        t_List *list;
        uint32_t left;
    };
    Level levels[BLOCK_DEPTH_MAX + 1];
    uint32_t depth = 0;
    // The root level starts with the count of all entries, nested ones included, so its remainder
    // may stay above 0 at the end and is not checked there.
    levels[0] = {&block->entries, count};
    for (uint32_t i = 0; i < count; i++) {
        // A loop, since one entry can complete several folders at once, such as the last file of a
        // folder that is itself the last child.
        while (depth > 0 && levels[depth].left == 0) {
            depth--;
        }
        if (size - at < BLOCK_ENTRY_MIN) {
            return refuse("cut in an entry");
        }
        const uint8_t flags = data[at];
        const uint8_t namelength = data[at + 1];
        at += 2;
        if ((flags & ~BLOCK_ENTRY_FOLDER) != 0) {
            return refuse("unknown entry flags");
        }
        // The 12 bytes after the name are the 8-byte size and the 4-byte child count.
        if (size - at < size_t(namelength) + 12) {
            return refuse("cut in an entry");
        }
        const char *text = reinterpret_cast<const char *>(data + at);
        if (!IsBlockEntryName(text, namelength)) {
            return refuse("a name of 0 bytes, past 255 or holding a separator, NUL, \".\" or \"..\"");
        }
        const std::string entryname(text, namelength);
        at += namelength;
        const uint64_t bytes = Le64(data + at);
        const uint32_t children = Le32(data + at + 8);
        at += 12;
        const bool folder = (flags & BLOCK_ENTRY_FOLDER) != 0;
        // Keeps ++depth below within the levels array. An empty folder at that depth is refused
        // too, just as in WalkLevel.
        if (folder && depth + 1 > BLOCK_DEPTH_MAX) {
            return refuse("a depth beyond 64");
        }
        if ((!folder && children != 0) || (folder && bytes != 0)) {
            return refuse("a file with children or a folder with a size");
        }
        if (children > count - i - 1) {
            return refuse("a child count that runs past the entries");
        }
        T_BLOCK_ENTRY *e = AddBlockEntry(levels[depth].list, entryname.c_str(), flags, bytes);
        if (e == nullptr) {
            return refuse("out of memory");
        }
        levels[depth].left--;
        if (children > 0) {
            levels[++depth] = {&e->children, children};
        }
    }
    // Catches folders still waiting for children. With 3 entries, a folder of 2 whose first child
    // is a folder of 1 passes each check in the loop, yet the third entry goes to the inner folder
    // and the outer one still lacks a child.
    for (uint32_t d = 1; d <= depth; d++) {
        if (levels[d].left != 0) {
            return refuse("a child count that runs past the entries");
        }
    }
    if (at != size) {
        return refuse("bytes left over");
    }
    return block;
}

T_BLOCK *ReadBlockFile(const char *path)
{
    const char *shown = path != nullptr ? path : "";
    const std::string host = path != nullptr ? platform::HostPath(path) : std::string();
    uint64_t bytes = 0;
    if (host.empty() || !platform::GetFileSize(host, bytes)) {
        myprintf(0, "ReadBlockFile: Could not open %s", shown);
        return nullptr;
    }
    // The size is tested before loading, so an oversized file is never read into memory.
    if (bytes > BLOCK_MAX_FILE) {
        myprintf(0, "ReadBlockFile: Refused %s: larger than any block", shown);
        return nullptr;
    }
    uint32_t size = 0;
    uint8_t *data = LoadFileRaw(path, &size, 0);
    if (data == nullptr) {
        myprintf(0, "ReadBlockFile: Could not read %s", shown);
        return nullptr;
    }
    std::string why;
    T_BLOCK *block = DecodeBlockImage(data, size, path, &why);
    FreeMem(data, size);
    if (block == nullptr) {
        myprintf(0, "ReadBlockFile: Refused %s: %s", shown, why.c_str());
    }
    return block;
}

// The target is the resource's own node name, so the resource must carry a path before the save
// command arrives.
bool WriteBlockFile(T_BLOCK *block)
{
    if (block == nullptr || block->resource.node.name == nullptr) {
        return false;
    }
    const std::vector<uint8_t> image = EncodeBlockImage(block);
    const char *path = block->resource.node.name;
    T_RFILE *stream = ROpen(path, "w", RT_BLOCKS, uint32_t(image.size()));
    if (stream == nullptr) {
        myprintf(0, "WriteBlockFile: Could not open %s", path);
        return false;
    }
    WriteStruct(stream, image.data(), uint32_t(image.size()));
    RClose(stream);
    // Success is judged after the stream is closed, from the shared error field, and not from the
    // result of WriteStruct.
    if (_ExecBase.lastfileerror == RERR_WRITE) {
        myprintf(0, "WriteBlockFile: Could not write %s", path);
        return false;
    }
    return true;
}

// ---- the walk --------------------------------------------------------------------------------

namespace {

struct Walk {
    t_BlockWalkFolder folder;
    void *data;
    // Runs across the whole walk, not per folder, so the limit applies to the total that the file
    // will hold.
    uint32_t entries;
};

// Adds one folder's content to the list and recurses into its subfolders. The first failure ends
// the whole walk, an unreadable subfolder included, and entries already added stay in the list for
// the caller to free.
uint32_t WalkLevel(Walk *walk, const std::string &host, t_List *list, uint32_t depth)
{
    std::vector<platform::FolderEntry> found;
    if (!platform::ListFolder(host, found)) {
        myprintf(0, "Stockroom: Could not read the folder %s", host.c_str());
        return BLOCK_WALK_UNREADABLE;
    }
    for (const platform::FolderEntry &f : found) {
        if (f.name == ".svn") {
            continue;
        }
        const std::string path = host + "/" + f.name;
        // Links are skipped, files and folders alike, so the walk cannot be led out of the tree or
        // round in a circle by one.
        if (f.link || platform::IsLink(path)) {
            myprintf(0, "Stockroom: Left out the link %s", path.c_str());
            continue;
        }
        if (!IsBlockEntryName(f.name.c_str(), f.name.size())) {
            myprintf(0, "Stockroom: Left out the name %s", path.c_str());
            continue;
        }
        if (++walk->entries > BLOCK_ENTRIES_MAX) {
            return BLOCK_WALK_TOO_LARGE;
        }
        if (!f.folder) {
            if (AddBlockEntry(list, f.name.c_str(), 0, f.size) == nullptr) {
                return BLOCK_WALK_TOO_LARGE;
            }
            continue;
        }
        if (depth + 1 > BLOCK_DEPTH_MAX) {
            return BLOCK_WALK_TOO_LARGE;
        }
        T_BLOCK_ENTRY *e = AddBlockEntry(list, f.name.c_str(), BLOCK_ENTRY_FOLDER, 0);
        if (e == nullptr) {
            return BLOCK_WALK_TOO_LARGE;
        }
        // The callback hears of a folder before its content is read, and a true result cancels the
        // walk.
        if (walk->folder != nullptr && walk->folder(walk->data, f.name.c_str())) {
            return BLOCK_WALK_CANCELLED;
        }
        if (const uint32_t r = WalkLevel(walk, path, &e->children, depth + 1); r != BLOCK_WALK_OK) {
            return r;
        }
    }
    return BLOCK_WALK_OK;
}

}  // namespace

// The start folder gets no entry of its own: its content lands directly in the list at depth 0.
// The list must be initialised by the caller, who also frees it on any result but BLOCK_WALK_OK.
uint32_t WalkBlockFolder(const std::string &host, t_List *list, t_BlockWalkFolder folder, void *data)
{
    if (host.empty() || platform::IsLink(host) || !platform::IsFolder(host)) {
        return BLOCK_WALK_UNREADABLE;
    }
    Walk walk{folder, data, 0};
    return WalkLevel(&walk, host, list, 0);
}
