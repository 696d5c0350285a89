// The tool set-up block: the 84-byte config, the five folder buffers, the documents left
// open. Written and read field by field; a block whose sizes run past its end is refused.
#include <algorithm>
#include <cstring>

#include "application/blocks.h"
#include "application/toolsetup.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "plugins/texelworks/texelworks.h"

namespace {

constexpr uint32_t kMaxName = 4096;    // bytes of a stored document name
// The batch folders follow the documents only when one is set, so a block without them
// keeps the designed layout.
constexpr uint32_t kFoldersTag = 0x444C4642;   // "BFLD"

// A null text and an empty one both count as no text, which lets EncodeTextureToolState treat a
// folder never set and one cleared alike.
bool HasText(const STRING &s)
{
    return s.text != nullptr && s.text[0] != 0;
}

// A NUL-ended text of at most kMaxName bytes at the reader's place.
bool ReadText(T_BLOCK_READER &r, std::string &out)
{
    if (r.failed != 0 || r.at >= r.size) {
        return false;
    }
    const char *p = reinterpret_cast<const char *>(r.data + r.at);
    // The scan stops at the block's end or at kMaxName, whichever is nearer. With 5 bytes left and
    // no NUL among them it returns 5, which the next test refuses; the longest text accepted is
    // 4095 bytes plus its NUL.
    const size_t length = strnlen(p, std::min(r.size - r.at, kMaxName));
    if (length >= r.size - r.at || length >= kMaxName) {
        return false;
    }
    out.assign(p, length);
    BlockSkip(&r, uint32_t(length + 1));
    return true;
}

// The buffers in their stored order (not the fields' order).
STRING *BufferOrder(T_TEXTURE_TOOL_CONFIG &c, int i)
{
    // Encode and decode both take the order from here, so a change to it changes the stored
    // layout. The index must be 0 to 4; nothing checks it.
    STRING *order[5] = {&c.banks, &c.textures, &c.fonts, &c.bitmaps, &c.apppath};
    return order[i];
}

// The const is cast away just to share the one table; the result is const again, so the caller
// gets no way to write through it.
const STRING *BufferOrder(const T_TEXTURE_TOOL_CONFIG &c, int i)
{
    return BufferOrder(const_cast<T_TEXTURE_TOOL_CONFIG &>(c), i);
}

// A path that cannot be made becomes an empty folder instead of a null text. The path is copied to
// a std::string first because its last character may have to go.
void DefaultFolder(STRING *s, const char *folder)
{
    const char *made = MakePathFromSystem(folder);
    std::string text = made != nullptr ? made : "";
    // The selectors take a folder without its ending separator.
    if (!text.empty() && text.back() == '\\') {
        text.pop_back();
    }
    AllocString(text.c_str(), s);
}

}  // namespace

// Frees the old strings first, so the config must be zeroed or hold strings it owns; uninitialised
// memory would be freed as pointers. That call also zeroes the fields not set here.
void SetTextureToolDefaults(T_TEXTURE_TOOL_CONFIG *c)
{
    FreeTextureToolConfig(c);
    c->version = TEXTURE_TOOL_VERSION;
    c->mipcount = 1;
    c->format = RM_RGB_565;
    c->reserved32a = c->reserved32b = 32;
    c->bankmips = 1;
    DefaultFolder(&c->textures, "Resources\\Textures");
    DefaultFolder(&c->banks, "Resources\\TextureBanks");
    DefaultFolder(&c->fonts, "System\\Fonts");
    DefaultFolder(&c->bitmaps, "Resources\\Bitmaps");
    AllocString("", &c->apppath);
    AllocString("", &c->renamefolder);
    AllocString("", &c->batchfolder);
}

// The loop reaches just the five strings BufferOrder knows, so the two batch folders are freed by
// name. The zeroing that follows drops the dead pointers and also clears the version and all other
// settings, which a caller must set again.
void FreeTextureToolConfig(T_TEXTURE_TOOL_CONFIG *c)
{
    for (int i = 0; i < 5; i++) {
        FreeString(BufferOrder(*c, i));
    }
    FreeString(&c->renamefolder);
    FreeString(&c->batchfolder);
    *c = T_TEXTURE_TOOL_CONFIG{};
}

// Lays the block out as fixed fields, string sizes, string bytes, documents and then the optional
// folders. DecodeTextureToolState reads in exactly this order, so the two must change together. An
// empty result means the writer failed.
std::vector<uint8_t> EncodeTextureToolState(const T_TEXTURE_TOOL_CONFIG &c, const std::vector<T_TEXTURE_DOC_RECORD> &docs)
{
    T_BLOCK_WRITER w;
    InitBlockWriter(&w);
    // The leading zero and the version are written as constants, not from the config, because the
    // decoder refuses a block with other values there.
    BlockWriteU16(&w, 0);
    BlockWriteU16(&w, TEXTURE_TOOL_VERSION);
    BlockWriteU32(&w, c.reserved0);
    BlockWriteU32(&w, c.mipcount);
    BlockWriteU32(&w, c.format);
    BlockWriteU32(&w, c.selectorword);
    BlockWriteU32(&w, c.bankflags);
    BlockWriteU32(&w, c.banktextureflags);
    BlockWriteU32(&w, c.reserved1);
    BlockWriteU16(&w, 32);
    BlockWriteU16(&w, 32);
    BlockWriteU16(&w, uint16_t(c.bankhotx));
    BlockWriteU16(&w, uint16_t(c.bankhoty));
    BlockWriteU16(&w, c.bankmips);
    BlockWriteU16(&w, c.filetype);
    // The STRING fields as {0, size}: no pointer is stored.
    for (const STRING *s : {&c.textures, &c.banks, &c.fonts, &c.bitmaps, &c.apppath}) {
        BlockWriteU32(&w, 0);
        BlockWriteU32(&w, s->text != nullptr ? s->size : 0);
    }
    // The fixed part ends here: 4 bytes of zero and version, seven words (28), six half words (12)
    // and five string pairs (40) make 84. From here the strings go in buffer order, which swaps
    // the first two of the sizes above.
    for (int i = 0; i < 5; i++) {
        const STRING *s = BufferOrder(c, i);
        // A null text had size 0 written for it, so skipping its bytes keeps sizes and data in
        // step.
        if (s->text != nullptr) {
            BlockWriteBytes(&w, s->text, s->size);
        }
    }
    BlockWriteU32(&w, uint32_t(docs.size()));
    for (const T_TEXTURE_DOC_RECORD &d : docs) {
        BlockWriteU32(&w, d.viewflags);
        BlockWriteU32(&w, d.id);
        BlockWriteU8(&w, d.kind);
        for (uint32_t word : d.words) {
            BlockWriteU32(&w, word);
        }
        BlockWriteBytes(&w, d.name.c_str(), uint32_t(d.name.size() + 1));
    }
    // One folder set is enough to write both, the other as a lone NUL, since the decoder expects
    // two texts after the tag.
    if (HasText(c.renamefolder) || HasText(c.batchfolder)) {
        BlockWriteU32(&w, kFoldersTag);
        for (const STRING *s : {&c.renamefolder, &c.batchfolder}) {
            const char *text = s->text != nullptr ? s->text : "";
            BlockWriteBytes(&w, text, uint32_t(strlen(text) + 1));
        }
    }
    std::vector<uint8_t> out;
    if (w.failed == 0 && w.data != nullptr) {
        out.assign(w.data, w.data + w.size);
    }
    FreeBlockWriter(&w);
    return out;
}

// Everything is parsed into locals, and the outputs are touched only once the whole block has
// passed, so a refused block leaves config and docs as they were. The config passed in must be
// zeroed or own its strings, as they are freed on success.
bool DecodeTextureToolState(const uint8_t *data, uint32_t size, T_TEXTURE_TOOL_CONFIG *config,
                            std::vector<T_TEXTURE_DOC_RECORD> *docs)
{
    T_BLOCK_READER r;
    InitBlockReader(&r, data, size);
    T_TEXTURE_TOOL_CONFIG c{};
    c.zero = BlockReadU16(&r);
    c.version = BlockReadU16(&r);
    if (r.failed != 0 || c.zero != 0 || c.version != TEXTURE_TOOL_VERSION) {
        return false;
    }
    c.reserved0 = BlockReadU32(&r);
    c.mipcount = BlockReadU32(&r);
    c.format = BlockReadU32(&r);
    c.selectorword = BlockReadU32(&r);
    c.bankflags = BlockReadU32(&r);
    c.banktextureflags = BlockReadU32(&r);
    c.reserved1 = BlockReadU32(&r);
    c.reserved32a = BlockReadU16(&r);
    c.reserved32b = BlockReadU16(&r);
    // The cast brings back the sign lost in the unsigned store: -3 is written as 65533 and read as
    // -3.
    c.bankhotx = int16_t(BlockReadU16(&r));
    c.bankhoty = int16_t(BlockReadU16(&r));
    c.bankmips = BlockReadU16(&r);
    c.filetype = BlockReadU16(&r);
    uint32_t sizes[5];   // in the fields' order
    for (uint32_t &s : sizes) {
        // The first word of each pair is the pointer's place and is passed over unread.
        BlockSkip(&r, 4);
        s = BlockReadU32(&r);
    }
    if (r.failed != 0) {
        return false;
    }
    // Fields' order textures, banks, fonts, bitmaps, path; buffers' order banks, textures, ...
    const uint32_t bufsizes[5] = {sizes[1], sizes[0], sizes[2], sizes[3], sizes[4]};
    std::string texts[5];
    for (int i = 0; i < 5; i++) {
        const uint32_t n = bufsizes[i];
        // Comparing with the bytes left avoids the sum r.at + n, which a huge stored size could
        // wrap round to a small number.
        if (n > r.size - r.at) {
            return false;
        }
        const char *p = reinterpret_cast<const char *>(r.data + r.at);
        // A size of 0 gives an empty text without looking at p, which may already be the end of
        // the block.
        const size_t length = n > 0 ? strnlen(p, n) : 0;
        if (n > 0 && length == n) {
            return false;   // no NUL inside its buffer
        }
        texts[i].assign(p, length);
        BlockSkip(&r, n);
    }
    const uint32_t count = BlockReadU32(&r);
    // A record needs at least its fixed bytes and the NUL of an empty name, so a count larger than
    // the rest could hold is refused before the loop starts.
    if (r.failed != 0 || count > (r.size - r.at) / (TEXTURE_DOC_RECORD_BYTES + 1)) {
        return false;
    }
    std::vector<T_TEXTURE_DOC_RECORD> list;
    for (uint32_t i = 0; i < count; i++) {
        T_TEXTURE_DOC_RECORD d;
        d.viewflags = BlockReadU32(&r);
        d.id = BlockReadU32(&r);
        d.kind = BlockReadU8(&r);
        for (uint32_t &word : d.words) {
            word = BlockReadU32(&r);
        }
        if (r.failed != 0 || r.at >= r.size) {
            return false;
        }
        const char *p = reinterpret_cast<const char *>(r.data + r.at);
        const size_t length = strnlen(p, std::min(r.size - r.at, kMaxName));
        if (length >= r.size - r.at || length >= kMaxName) {
            return false;
        }
        d.name.assign(p, length);
        BlockSkip(&r, uint32_t(length + 1));
        list.push_back(std::move(d));
    }
    std::string folders[2];
    // A block that ends after the documents is valid and leaves both folders empty. If bytes
    // remain, they must be the tag and two texts, read in that order by the short-circuit.
    if (r.failed == 0 && r.at < r.size &&
        (BlockReadU32(&r) != kFoldersTag || !ReadText(r, folders[0]) || !ReadText(r, folders[1]))) {
        return false;
    }
    if (!BlockReadComplete(&r)) {
        return false;
    }
    // The old strings must be freed before the assignment below overwrites the pointers to them.
    FreeTextureToolConfig(config);
    *config = c;
    config->textures = config->banks = config->fonts = config->bitmaps = config->apppath = STRING{};
    config->renamefolder = config->batchfolder = STRING{};
    for (int i = 0; i < 5; i++) {
        AllocString(texts[i].c_str(), BufferOrder(*config, i));
    }
    AllocString(folders[0].c_str(), &config->renamefolder);
    AllocString(folders[1].c_str(), &config->batchfolder);
    // The mip count is brought into 1 to 9 instead of the block being refused: a stored 0 becomes
    // 1 and 200 becomes 9.
    config->mipcount = std::clamp<uint32_t>(config->mipcount, 1, 9);
    *docs = std::move(list);
    return true;
}

// Collects the open documents in list order and hands the encoded block to the set-up. If encoding
// fails, nothing is written.
void WriteTextureToolState(T_TEXTURE_TOOL *tool)
{
    if (tool == nullptr || tool->setup == nullptr) {
        return;
    }
    std::vector<T_TEXTURE_DOC_RECORD> docs;
    // The walk stops at the node without a successor, which is the list's end mark and not a
    // document.
    for (t_Node *n = tool->namelist.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_TEXTURE_DOC *doc = FindTextureDoc(NodeWindow(n));
        if (doc == nullptr) {
            continue;
        }
        // Zeroed first, so kinds that use no words store 0 in them.
        T_TEXTURE_DOC_RECORD d{};
        d.viewflags = doc->viewflags;
        d.id = doc->id;
        d.kind = doc->kind;
        if (doc->kind == TEXDOC_TEXTURE) {
            d.words[0] = doc->mipcount;
            d.words[1] = doc->format;
        } else if (doc->kind == TEXDOC_BANK && doc->resource != nullptr) {
            d.words[0] = doc->mipcount;   // the bank's active texture index
        }
        d.name = n->name != nullptr ? n->name : "";
        docs.push_back(std::move(d));
    }
    const std::vector<uint8_t> block = EncodeTextureToolState(tool->config, docs);
    if (block.empty()) {
        myprintf(0, "Texelworks: the state block could not be made");
        return;
    }
    WriteToolConfig(tool->setup, block.data(), uint32_t(block.size()));
}

// Opens each stored document again through the opener for its kind. One that cannot be opened is
// passed over and the rest still come back.
void RestoreTextureDocuments(T_TEXTURE_TOOL *tool, const std::vector<T_TEXTURE_DOC_RECORD> &docs)
{
    // nextid is borrowed below to hand out stored ids, so the value to leave behind is kept here.
    // Starting at 300 with stored ids 305 and 302, next goes to 306 and stays there, clear of
    // both.
    uint32_t next = tool->nextid;
    for (const T_TEXTURE_DOC_RECORD &d : docs) {
        if (d.id < TEXTURE_FIRST_DOC_ID || d.id > 0xFFFF) {
            continue;   // not an id a document takes
        }
        const char *name = d.name.c_str();
        // The document takes its stored id, so the set-up puts it back at its place.
        tool->nextid = d.id;
        t_Window *window = nullptr;
        switch (d.kind) {
        case TEXDOC_IMAGE:
        case TEXDOC_FILM: {
            auto *b = reinterpret_cast<T_BITMAP *>(OpenResource(&_BitmapBase.bitmaps, name, TEXTURE_BITMAP_OPEN, 0));
            window = d.kind == TEXDOC_IMAGE ? OpenImageDocument(tool, b, name) : OpenFilmDocument(tool, b, name);
            // Without a window no document holds the resource, so it is let go here; the other
            // kinds follow the same rule.
            if (window == nullptr && b != nullptr) {
                RemoveResource(&b->resource);
            }
            break;
        }
        case TEXDOC_TEXTURE: {
            // A stored format nobody can write converts to the default instead.
            const std::vector<uint32_t> formats = ConversionFormats();
            const bool known = std::find(formats.begin(), formats.end(), d.words[1]) != formats.end();
            // The format and mip level are shared conversion settings and must be set before the
            // texture is opened.
            SetTextureConversionFormat(known ? d.words[1] : uint32_t(RM_RGB_565));
            SetTextureConversionMipLevel(std::clamp<uint32_t>(d.words[0], 1, 9));
            auto *t = reinterpret_cast<T_TEXTURE *>(OpenResource(&tool->texturelist, name, TEXTURE_OPEN, 0));
            window = OpenTextureDocument(tool, t, name, d.viewflags);
            if (window == nullptr && t != nullptr) {
                RemoveResource(&t->resource);
            }
            break;
        }
        case TEXDOC_BANK: {
            auto *b = reinterpret_cast<T_TEXTURE_BANK *>(OpenResource(&tool->banklist, name, TEXTURE_BANK_OPEN, 0));
            window = OpenBankDocument(tool, b, name, d.viewflags);
            if (window == nullptr && b != nullptr) {
                RemoveResource(&b->resource);
            } else if (T_TEXTURE_DOC *doc = FindTextureDoc(window)) {
                // The bank may hold fewer textures than when the state was stored, so an index
                // past its end falls back to the first.
                doc->mipcount = d.words[0] < GetBankTextureCount(b) ? d.words[0] : 0;
                RefreshBankDocument(window, doc);
            }
            break;
        }
        case TEXDOC_FONT: {
            auto *f = reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, name, TEXTURE_FONT_OPEN, 1));
            window = OpenFontDocument(tool, f, name);
            if (window == nullptr && f != nullptr) {
                RemoveResource(&f->resource);
            }
            break;
        }
        default:
            break;
        }
        if (FindTextureDoc(window) != nullptr && d.id >= next) {
            next = d.id + 1;   // a file gone or damaged is skipped
        }
    }
    tool->nextid = next;
}
