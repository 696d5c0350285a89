// The "AppTreerover" block: read through one bounded reader, written field by field, and
// the stored paths turned into the tree's search indexes and back.
#include <cstring>

#include "exec/byteorder.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/tree.h"
#include "tools/treerover/treerover.h"

namespace {

// Converts the Treerover's settings between a T_TREEROVER_CONFIG and a little-endian byte block,
// and converts a path of named records to and from the node list that the tree is searched with.
// Reader and writer share one layout: a fixed header with the counts and the total size, then the
// bookmarks' records, the current path's records and the walker views. No marker separates these
// sections, so a change to the order or to a record head must be made on both sides.
constexpr uint32_t kCountsAt = 420;
constexpr uint32_t kSearchRecordHead = 12;
constexpr uint32_t kViewRecordHead = 8;

// Reads forward; any read past the end fails the whole block.
struct Reader {
    const uint8_t *p;
    uint32_t left;
    bool Take(uint32_t n, const uint8_t **out)
    {
        // Comparing with left before moving p means a huge n cannot wrap the pointer or take left
        // below zero.
        if (n > left) {
            return false;
        }
        *out = p;
        p += n;
        left -= n;
        return true;
    }
};

// A record is a 12-byte head, with the name's length at 4 and its occurrence at 8, then the name
// and its terminator: "Gear" takes 12 + 5 = 17 bytes. On failure out keeps the records read so
// far.
bool ReadSearchRecords(Reader *r, uint32_t count, T_SEARCH_PATH *out)
{
    out->clear();
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *head = nullptr, *name = nullptr;
        if (!r->Take(kSearchRecordHead, &head)) {
            return false;
        }
        const uint32_t n = Le32(head + 4);
        // The name is built below as a C string, so a zero byte must lie within its n bytes or the
        // read would run on past the record.
        if (!r->Take(n, &name) || n == 0 || std::memchr(name, 0, n) == nullptr) {
            return false;
        }
        out->push_back({Le32(head + 8), reinterpret_cast<const char *>(name)});
    }
    return true;
}

void PutSearchRecords(std::vector<uint8_t> *b, const T_SEARCH_PATH &path)
{
    for (const T_SEARCH_RECORD &s : path) {
        const size_t at = b->size();
        const uint32_t n = uint32_t(s.name.size() + 1);
        // Growing may move the buffer, so the record is addressed by offset. The zero fill also
        // settles the head's first four bytes, which nothing sets.
        b->resize(at + kSearchRecordHead + n, 0);
        PutLe32(b->data() + at + 4, n);
        PutLe32(b->data() + at + 8, s.occurrence);
        std::memcpy(b->data() + at + kSearchRecordHead, s.name.c_str(), n);
    }
}

}  // namespace

bool ReadTreeroverBlock(const uint8_t *block, uint32_t size, T_TREEROVER_CONFIG *out)
{
    if (block == nullptr || size < TREEROVER_HEADER_SIZE || Le16(block) != 0 || Le16(block + 2) != TREEROVER_VERSION ||
        Le32(block + 12) != size) {
        return false;
    }
    // Everything is read into a local configuration and moved out at the very end, so a refused
    // block leaves the caller's untouched.
    T_TREEROVER_CONFIG c;
    c.treewidth = Le16(block + 4);
    const uint32_t views = Le16(block + 6);
    c.settings = Le16(block + 8);
    c.debug = Le16(block + 10);
    const uint32_t paths = Le32(block + 16);
    Reader r{block + TREEROVER_HEADER_SIZE, size - TREEROVER_HEADER_SIZE};
    for (uint32_t i = 0; i < TREEROVER_BOOKMARKS; i++) {
        if (!ReadSearchRecords(&r, Le16(block + kCountsAt + 2 * i), &c.bookmarks[i])) {
            return false;
        }
    }
    // A count of records cannot pass the bytes there are: each takes at least its head.
    if (paths > r.left / kSearchRecordHead || !ReadSearchRecords(&r, paths, &c.path)) {
        return false;
    }
    for (uint32_t i = 0; i < views; i++) {
        const uint8_t *head = nullptr, *data = nullptr;
        if (!r.Take(kViewRecordHead, &head)) {
            return false;
        }
        const uint32_t n = Le32(head + 4);
        if (!r.Take(n, &data)) {
            return false;
        }
        c.views.push_back({Le16(head), std::vector<uint8_t>(data, data + n)});
    }
    if (r.left != 0) {
        return false;   // bytes no count accounts for
    }
    *out = std::move(c);
    return true;
}

std::vector<uint8_t> MakeTreeroverBlock(const T_TREEROVER_CONFIG &c)
{
    // The zeroed header already holds the leading 0 word that the reader insists on.
    std::vector<uint8_t> b(TREEROVER_HEADER_SIZE, 0);
    PutLe16(b.data() + 2, TREEROVER_VERSION);
    PutLe16(b.data() + 4, c.treewidth);
    PutLe16(b.data() + 6, uint16_t(c.views.size()));
    PutLe16(b.data() + 8, c.settings);
    PutLe16(b.data() + 10, c.debug);
    PutLe32(b.data() + 16, uint32_t(c.path.size()));
    for (uint32_t i = 0; i < TREEROVER_BOOKMARKS; i++) {
        PutLe16(b.data() + kCountsAt + 2 * i, uint16_t(c.bookmarks[i].size()));
    }
    for (const T_SEARCH_PATH &bookmark : c.bookmarks) {
        PutSearchRecords(&b, bookmark);
    }
    PutSearchRecords(&b, c.path);
    for (const T_WALKER_VIEW_RECORD &v : c.views) {
        const size_t at = b.size();
        b.resize(at + kViewRecordHead + v.data.size(), 0);
        PutLe16(b.data() + at, v.itemcode);
        PutLe32(b.data() + at + 4, uint32_t(v.data.size()));
        if (!v.data.empty()) {
            std::memcpy(b.data() + at + kViewRecordHead, v.data.data(), v.data.size());
        }
    }
    // The size can be written only now that all records are in; the reader refuses a block whose
    // stored size differs from its real one.
    PutLe32(b.data() + 12, uint32_t(b.size()));
    return b;
}

t_List *SearchIndexFromPath(const T_SEARCH_PATH &path)
{
    auto *index = static_cast<t_List *>(AllocMemC(sizeof(t_List)));
    if (index == nullptr) {
        return nullptr;
    }
    InitList(index, "Search index nodes", RemoveTreeSearchIndexNode, 0);
    for (const T_SEARCH_RECORD &s : path) {
        auto *node = static_cast<T_TREE_SEARCH_NODE *>(AllocMemC(sizeof(T_TREE_SEARCH_NODE)));
        if (node == nullptr) {
            // Frees the nodes added so far together with the list, so the caller gets a whole
            // index or null.
            RemoveTreeSearchIndex(index);
            return nullptr;
        }
        AllocString(s.name.c_str(), &node->name);
        node->node.name = node->name.text;
        node->duplicate = s.occurrence;
        AddTail(index, &node->node);
    }
    return index;
}

T_SEARCH_PATH PathFromSearchIndex(const t_List *index)
{
    T_SEARCH_PATH path;
    if (index == nullptr || index->head == nullptr) {
        return path;
    }
    // The last node in the chain, the one without a successor, is the list's end mark and holds no
    // record.
    for (const t_Node *n = index->head; n->succ != nullptr; n = n->succ) {
        const auto *s = reinterpret_cast<const T_TREE_SEARCH_NODE *>(n);
        path.push_back({s->duplicate, s->node.name != nullptr ? s->node.name : ""});
    }
    return path;
}
