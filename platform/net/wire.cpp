/*
 * Turns session records into bytes and back. Encoders append fields to a Writer in a fixed order,
 * and the matching decoder must read them in that same order through a bounds-checked Reader. A
 * failed read is remembered instead of reported at once, so decoders read straight through and ask
 * for the verdict at the end. Control, query and response messages begin with magic, version and a
 * 16-bit word, while game data has just its two ids before the payload. Output records are
 * meaningful only when the decoder returns true.
 */
#include "platform/net/wire.h"

#include <cstring>

#include "exec/byteorder.h"

namespace platform::net {

namespace {

class Writer {
public:
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v)
    {
        uint8_t b[2];
        PutLe16(b, v);
        Raw(b, sizeof(b));
    }
    void U32(uint32_t v)
    {
        uint8_t b[4];
        PutLe32(b, v);
        Raw(b, sizeof(b));
    }
    void Raw(const void *p, size_t n)
    {
        const auto *b = static_cast<const uint8_t *>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    // Written as a length byte and the bytes, without a terminator: "Ann" becomes 3, A, n, n. The
    // cut at MAX_NAME keeps the length within one byte.
    void Name(const char *name)
    {
        const size_t n = strnlen(name, MAX_NAME);
        U8(uint8_t(n));
        Raw(name, n);
    }
    std::vector<uint8_t> bytes;
};

// Every read is checked against what is left; one failed read fails the whole message.
class Reader {
public:
    Reader(const uint8_t *p, size_t n) : at(p), left(n) {}
    // On failure the pointer is left unset, so callers must test the result before using it.
    // Comparing n with what is left, rather than adding it to the position, cannot overflow. Once
    // a read has failed, all later ones fail too.
    bool Take(size_t n, const uint8_t **p)
    {
        if (!ok || n > left) {
            ok = false;
            return false;
        }
        *p = at;
        at += n;
        left -= n;
        return true;
    }
    // A failed read gives 0, which looks like a real zero; only ok or Done() tells them apart.
    uint32_t U32()
    {
        const uint8_t *p;
        return Take(4, &p) ? Le32(p) : 0;
    }
    uint16_t U16()
    {
        const uint8_t *p;
        return Take(2, &p) ? Le16(p) : 0;
    }
    void GuidInto(Guid *g)
    {
        const uint8_t *p;
        if (Take(16, &p)) {
            std::memcpy(g->bytes, p, 16);
        }
    }
    // A name has 0 to MAX_NAME bytes and no zero byte.
    void NameInto(char *out)
    {
        const uint8_t *p;
        out[0] = 0;
        if (!Take(1, &p)) {
            return;
        }
        // The length is copied out first because the next Take reuses p for the name's bytes.
        const size_t n = *p;
        // The limit leaves room for the terminator in an array of MAX_NAME + 1. A zero byte is
        // refused because the string would then end before its stated length.
        if (n > MAX_NAME || !Take(n, &p) || std::memchr(p, 0, n) != nullptr) {
            ok = false;
            return;
        }
        std::memcpy(out, p, n);
        out[n] = 0;
    }
    // Bytes left over are as wrong as missing ones.
    bool Done() const { return ok && left == 0; }
    bool ok = true;

private:
    const uint8_t *at;
    size_t left;
};

// Eight bytes in all. The last word is the message kind for control messages and a reserved 0 for
// queries and responses.
void Header(Writer &w, uint32_t magic, uint16_t word)
{
    w.U32(magic);
    w.U16(WIRE_VERSION);
    w.U16(word);
}

bool HeaderOk(Reader &r, uint32_t magic, uint16_t *word)
{
    const uint32_t m = r.U32();
    const uint16_t v = r.U16();
    *word = r.U16();
    return r.ok && m == magic && v == WIRE_VERSION;
}

}  // namespace

bool SameGuid(const Guid &a, const Guid &b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

std::vector<uint8_t> EncodeControl(const Control &c)
{
    Writer w;
    Header(w, CONTROL_MAGIC, c.kind);
    switch (c.kind) {
    case CONTROL_HELLO:
        w.Raw(c.guid.bytes, 16);
        w.Name(c.name);
        break;
    case CONTROL_WELCOME:
        w.U32(c.id);
        w.U32(c.hostid);
        w.Raw(c.guid.bytes, 16);
        w.U32(c.maxplayers);
        w.U32(c.count);
        // The second bound keeps the loop inside the players array whatever count says.
        for (uint32_t i = 0; i < c.count && i < MAX_PLAYERS; i++) {
            w.U32(c.players[i].id);
            w.Name(c.players[i].name);
        }
        break;
    case CONTROL_REFUSE:
    case CONTROL_LEFT:
        w.U32(c.id);
        break;
    case CONTROL_JOINED:
        w.U32(c.id);
        w.Name(c.name);
        break;
    case CONTROL_TERMINATE:
        break;
    }
    return w.bytes;
}

bool DecodeControl(const uint8_t *bytes, size_t size, Control *out)
{
    Reader r(bytes, size);
    uint16_t kind = 0;
    if (!HeaderOk(r, CONTROL_MAGIC, &kind)) {
        return false;
    }
    // Clears fields that this kind does not carry, so they read as zero. A bad header returns
    // earlier and leaves the record untouched.
    std::memset(out, 0, sizeof(*out));
    out->kind = ControlKind(kind);
    switch (kind) {
    case CONTROL_HELLO:
        r.GuidInto(&out->guid);
        r.NameInto(out->name);
        break;
    case CONTROL_WELCOME:
        out->id = r.U32();
        out->hostid = r.U32();
        r.GuidInto(&out->guid);
        out->maxplayers = r.U32();
        out->count = r.U32();
        // Must come before the loop, which writes into an array of MAX_PLAYERS entries.
        if (out->count > MAX_PLAYERS) {
            return false;
        }
        // Stops at the first failed read. With a count of 3 but two players sent, the third id
        // fails; with a count of 1, the second player is left over and Done() refuses it.
        for (uint32_t i = 0; i < out->count && r.ok; i++) {
            out->players[i].id = r.U32();
            r.NameInto(out->players[i].name);
        }
        break;
    case CONTROL_REFUSE:
    case CONTROL_LEFT:
        out->id = r.U32();
        break;
    case CONTROL_JOINED:
        out->id = r.U32();
        r.NameInto(out->name);
        break;
    case CONTROL_TERMINATE:
        break;
    default:
        return false;
    }
    return r.Done();
}

std::vector<uint8_t> EncodeData(uint32_t from, uint32_t to, const void *payload, uint32_t size)
{
    Writer w;
    w.U32(from);
    w.U32(to);
    w.Raw(payload, size);
    return w.bytes;
}

bool DecodeData(const uint8_t *bytes, size_t size, Data *out)
{
    // The minimum is tested first because a size below 8 would wrap in the subtraction. Accepted
    // sizes run from 8, an empty payload, to 8 + 65536.
    if (size < DATA_HEADER || size - DATA_HEADER > MAX_PAYLOAD) {
        return false;
    }
    out->from = Le32(bytes);
    out->to = Le32(bytes + 4);
    // Not a copy: the payload is valid only as long as the caller's buffer.
    out->payload = bytes + DATA_HEADER;
    out->size = uint32_t(size - DATA_HEADER);
    return true;
}

std::vector<uint8_t> EncodeQuery(const Query &q)
{
    Writer w;
    Header(w, QUERY_MAGIC, 0);
    w.Raw(q.application.bytes, 16);
    w.U32(q.token);
    return w.bytes;
}

bool DecodeQuery(const uint8_t *bytes, size_t size, Query *out)
{
    Reader r(bytes, size);
    uint16_t reserved = 0;
    // The fixed size is 8 for the header, 16 for the application and 4 for the token.
    if (size != QUERY_SIZE || !HeaderOk(r, QUERY_MAGIC, &reserved) || reserved != 0) {
        return false;
    }
    r.GuidInto(&out->application);
    out->token = r.U32();
    return r.Done();
}

std::vector<uint8_t> EncodeResponse(const Response &p)
{
    Writer w;
    Header(w, RESPONSE_MAGIC, 0);
    w.U32(p.token);
    w.Raw(p.instance.bytes, 16);
    w.U32(p.players);
    w.U32(p.maxplayers);
    w.U32(p.flags);
    w.Name(p.name);
    return w.bytes;
}

bool DecodeResponse(const uint8_t *bytes, size_t size, Response *out)
{
    Reader r(bytes, size);
    uint16_t reserved = 0;
    if (!HeaderOk(r, RESPONSE_MAGIC, &reserved) || reserved != 0) {
        return false;
    }
    std::memset(out, 0, sizeof(*out));
    out->token = r.U32();
    r.GuidInto(&out->instance);
    out->players = r.U32();
    out->maxplayers = r.U32();
    out->flags = r.U32();
    r.NameInto(out->name);
    // Each number is limited on its own. They are not compared with each other, since a maxplayers
    // of 0 means no limit.
    return r.Done() && out->players <= MAX_PLAYERS && out->maxplayers <= MAX_PLAYERS;
}

}  // namespace platform::net
