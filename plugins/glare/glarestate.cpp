// The controls' mapping, the set-up block "AppGlare" field by field, and stored names.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "application/blocks.h"
#include "exec/files.h"
#include "plugins/glare/glare.h"

namespace {

int32_t Clamped(double v, int32_t lo, int32_t hi)
{
    // A small margin keeps values written from a control on the same step.
    const double t = v < 0 ? -std::floor(-v + 1e-4) : std::floor(v + 1e-4);
    return int32_t(std::clamp(t, double(lo), double(hi)));
}

}  // namespace

float GlarePositionOf(int32_t p)
{
    return float(p) / 256.0f;
}

float GlareSizeOf(int32_t s)
{
    return float(s) / GLARE_UNIT;
}

float GlareSpinOf(int32_t r)
{
    return float(r) / GLARE_UNIT;
}

// A fraction of 0.5 gives 128. A fraction of 1.0 would give 256 and is held at 255, the last step
// GlarePositionOf can produce from the control.
int32_t GlarePositionControl(float position)
{
    return Clamped(double(position) * 256.0, 0, GLARE_POSITION_MAX);
}

int32_t GlareSizeControl(float size)
{
    return Clamped(double(size) * GLARE_UNIT, 0, GLARE_SCALE_MAX);
}

// The range ends at 32768 / 4096 = 8 radians, a little more than a full turn; a negative spin
// shows as 0.
int32_t GlareSpinControl(float spin)
{
    return Clamped(double(spin) * GLARE_UNIT, 0, GLARE_SCALE_MAX);
}

int32_t GlareHaloScaleControl(float haloscale)
{
    return Clamped(double(haloscale), 0, GLARE_SCALE_MAX);
}

int32_t GlareHaloAlphaControl(uint32_t halocolour)
{
    return int32_t(halocolour >> 24);
}

// The alpha is held to 0 to 255 before the shift: 300 gives 0xFF000000, while an unheld 256 would
// shift out of the word and leave alpha 0.
uint32_t GlareHaloColourOf(int32_t alpha)
{
    return uint32_t(std::clamp(alpha, 0, 255)) << 24;
}

T_GLARE_IMAGE NewGlareElement(uint32_t index)
{
    T_GLARE_IMAGE e{};
    e.colour = 0xFFFFFFu;
    e.alpha = 128;
    // Control position 50 is stored as 50 / 256 = 0.1953125, and scale 4096 below as 1.0.
    e.position = GlarePositionOf(50);
    e.size = GlareSizeOf(4096);
    e.frame = uint16_t(index);
    e.detail = 3;
    return e;
}

// ---- the tool state ----------------------------------------------------------------------------

uint32_t GlareToolStateSize(const T_GLARE_TOOL_STATE &state)
{
    // Must add up exactly what EncodeGlareToolState writes, because the parser refuses a block
    // whose stored size differs. One document with a 5-character name, no background and two
    // selected entries takes 536 + 40 + 6 + 8 = 590 bytes.
    uint32_t size = GLARE_STATE_FIXED;
    for (const T_GLARE_DOC_ENTRY &e : state.docs) {
        size += GLARE_ENTRY_HEAD + uint32_t(e.name.size() + 1) +
                (e.background.empty() ? 0 : uint32_t(e.background.size() + 1)) + 4 * uint32_t(e.selected.size());
    }
    return size;
}

// The order and width of these writes are the stored format, and ParseGlareToolState reads them
// back in the same sequence; a change to one needs the same change in the other. The result is
// empty when the writer failed.
std::vector<uint8_t> EncodeGlareToolState(const T_GLARE_TOOL_STATE &state)
{
    T_BLOCK_WRITER w;
    InitBlockWriter(&w);
    BlockWriteU16(&w, 0);
    BlockWriteU16(&w, 1);
    BlockWriteZeros(&w, 4);   // the set-up resource, a run-time word
    BlockWriteBytes(&w, state.scripts, GLARE_FOLDER_SIZE);
    BlockWriteBytes(&w, state.textures, GLARE_FOLDER_SIZE);
    // The total goes in ahead of the entries, so it is computed beforehand rather than taken from
    // the writer.
    BlockWriteU32(&w, GlareToolStateSize(state));
    BlockWriteU32(&w, state.counter);
    BlockWriteU32(&w, uint32_t(state.docs.size()));
    BlockWriteU16(&w, state.nextid);
    BlockWriteU16(&w, 0);
    for (const T_GLARE_DOC_ENTRY &e : state.docs) {
        const uint32_t l = uint32_t(e.name.size() + 1);
        // Length 0 means no background. A name's length counts its terminator, so it is at least 1
        // even for an empty name.
        const uint32_t b = e.background.empty() ? 0 : uint32_t(e.background.size() + 1);
        BlockWriteU32(&w, 0);
        BlockWriteU32(&w, l);
        BlockWriteU32(&w, 0);
        BlockWriteU32(&w, b);
        BlockWriteU32(&w, e.colour);
        BlockWriteU32(&w, e.panels);
        BlockWriteU16(&w, uint16_t(e.selected.size()));
        BlockWriteU16(&w, e.half);
        BlockWriteU16(&w, e.view);
        BlockWriteU16(&w, e.current);
        BlockWriteU16(&w, e.lightx);
        BlockWriteU16(&w, e.lighty);
        BlockWriteU8(&w, e.editinfo);
        BlockWriteZeros(&w, 3);
        BlockWriteBytes(&w, e.name.c_str(), l);
        if (b != 0) {
            BlockWriteBytes(&w, e.background.c_str(), b);
        }
        for (uint32_t index : e.selected) {
            BlockWriteU32(&w, index);
        }
    }
    std::vector<uint8_t> out;
    // The bytes are copied out first, since the writer's buffer is released just below.
    if (w.failed == 0 && w.data != nullptr) {
        out.assign(w.data, w.data + w.size);
    }
    FreeBlockWriter(&w);
    return out;
}

namespace {

// Reads a text whose length includes its terminator. The first zero must be the last byte: "ab"
// with length 3 passes, while a missing zero or one in the middle is refused. On failure the
// reader does not move.
bool ReadZText(T_BLOCK_READER *r, uint32_t length, std::string *out)
{
    if (length == 0 || length > r->size - r->at) {
        return false;
    }
    const char *p = reinterpret_cast<const char *>(r->data + r->at);
    if (std::memchr(p, 0, length) != p + length - 1) {
        return false;
    }
    out->assign(p, length - 1);
    BlockSkip(r, length);
    return true;
}

}  // namespace

// Starts from a default state and fills it while checking the block. A damaged result can leave
// the folders and the entries read so far in the state, so the caller must go by the return value
// and not by the contents.
uint32_t ParseGlareToolState(const void *block, uint32_t size, T_GLARE_TOOL_STATE *state)
{
    *state = T_GLARE_TOOL_STATE{};
    if (block == nullptr || size < 4) {
        return GLARE_STATE_MARKS;
    }
    T_BLOCK_READER r;
    InitBlockReader(&r, block, size);
    const uint16_t first = BlockReadU16(&r), second = BlockReadU16(&r);
    if (first != 0 || second != 1) {
        return GLARE_STATE_MARKS;
    }
    if (size < GLARE_STATE_FIXED) {
        return GLARE_STATE_DAMAGED;
    }
    BlockSkip(&r, 4);
    BlockReadBytes(&r, state->scripts, GLARE_FOLDER_SIZE);
    BlockReadBytes(&r, state->textures, GLARE_FOLDER_SIZE);
    // The folder bytes are taken as stored, so the last one is forced to zero to make sure each
    // text ends inside its array.
    state->scripts[GLARE_FOLDER_SIZE - 1] = 0;
    state->textures[GLARE_FOLDER_SIZE - 1] = 0;
    const uint32_t stored = BlockReadU32(&r);
    BlockReadU32(&r);   // the counter starts again at every open
    const uint32_t count = BlockReadU32(&r);
    BlockReadU16(&r);   // so does the next id
    BlockReadU16(&r);
    if (stored != size || r.failed != 0) {
        return GLARE_STATE_DAMAGED;
    }
    for (uint32_t i = 0; i < count; i++) {
        // The count comes from the block and is not used to reserve memory. Every entry needs its
        // 40-byte head, so an inflated count fails as soon as the bytes run out.
        if (r.size - r.at < GLARE_ENTRY_HEAD) {
            return GLARE_STATE_DAMAGED;
        }
        T_GLARE_DOC_ENTRY e;
        BlockReadU32(&r);
        const uint32_t l = BlockReadU32(&r);
        BlockReadU32(&r);
        const uint32_t b = BlockReadU32(&r);
        e.colour = BlockReadU32(&r);
        e.panels = BlockReadU32(&r);
        const uint16_t n = BlockReadU16(&r);
        e.half = BlockReadU16(&r);
        e.view = BlockReadU16(&r);
        e.current = BlockReadU16(&r);
        e.lightx = BlockReadU16(&r);
        e.lighty = BlockReadU16(&r);
        e.editinfo = BlockReadU8(&r);
        BlockSkip(&r, 3);
        if (!ReadZText(&r, l, &e.name) || (b != 0 && !ReadZText(&r, b, &e.background))) {
            return GLARE_STATE_DAMAGED;
        }
        // The whole list must fit before any of it is read: n = 3 needs 12 bytes left.
        if (uint64_t(n) * 4 > r.size - r.at) {
            return GLARE_STATE_DAMAGED;
        }
        for (uint32_t k = 0; k < n; k++) {
            e.selected.push_back(BlockReadU32(&r));
        }
        state->docs.push_back(std::move(e));
    }
    return BlockReadComplete(&r) ? GLARE_STATE_READ : GLARE_STATE_DAMAGED;
}

// ---- stored names ----------------------------------------------------------------------------------

bool GlareStoredNameOpens(const char *name, const char *scriptsfolder)
{
    // An empty folder would be a prefix of every name, so it opens nothing.
    if (name == nullptr || scriptsfolder == nullptr || scriptsfolder[0] == 0) {
        return false;
    }
    std::string n = name, top = scriptsfolder;
    // Only these copies are changed, so that case and slash direction do not affect the
    // comparison; the file check at the end gets the name as stored.
    for (std::string *s : {&n, &top}) {
        std::replace(s->begin(), s->end(), '/', '\\');
        for (char &c : *s) {
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    // The closing separator keeps a folder "c:\scripts" from matching "c:\scripts2\a.crf".
    if (!top.empty() && top.back() != '\\') {
        top += '\\';
    }
    if (n.size() <= top.size() || n.compare(0, top.size(), top) != 0) {
        return false;
    }
    // No ".." component anywhere in the rest.
    const std::string rest = "\\" + n.substr(top.size()) + "\\";
    // The separators added at both ends let one search find ".." as the first, a middle or the
    // last component, while a name such as "a..b" still passes.
    if (rest.find("\\..\\") != std::string::npos) {
        return false;
    }
    return FileExists(name) != 0;
}
