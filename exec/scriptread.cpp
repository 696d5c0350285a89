// The script reader: open script records, the tokeniser, section markers, the command
// table reader and the parameter getters.
#include "exec/script.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/scriptint.h"

namespace {

constexpr uint32_t kBufferSize = SCRIPT_WORD_MAX + 1;

// Words are built here before they are copied into the script; one per thread, so two
// threads reading two scripts do not mix their words.
thread_local char tWord[kBufferSize];

// Character classes of the scanner: a separator, an end of the text (also a separator), or
// a character that may open a comment or a quoted word.
constexpr uint8_t kSeparator = 1;
constexpr uint8_t kTextEnd = 2;
constexpr uint8_t kOpener = 4;

constexpr auto kClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (const char c : {'\t', '\n', '\r', ' ', '(', ')', ',', '<', '=', '>', '|'}) {
        classes[uint8_t(c)] = kSeparator;
    }
    classes[0] = classes[0x1A] = kSeparator | kTextEnd;
    for (const char c : {'/', '"', '\''}) {
        classes[uint8_t(c)] = kOpener;
    }
    return classes;
}();

uint8_t ClassOf(char c) { return kClasses[uint8_t(c)]; }

// Class 0 as a table of its own: a run then tests each character's entry in memory instead
// of loading its class into a register (one instruction less per character).
constexpr auto kPlain = [] {
    std::array<uint8_t, 256> plain{};
    for (uint32_t c = 0; c < 256; ++c) {
        plain[c] = kClasses[c] == 0;
    }
    return plain;
}();

bool IsTextEnd(const char *p, const char *end)
{
    return p >= end || (ClassOf(*p) & kTextEnd);
}

bool IsSeparatorChar(char c)
{
    return ClassOf(c) & kSeparator;
}

// ---- the tokeniser ---------------------------------------------------------------------

// The scanner below is inlined into the read loop: it runs for every word.

// The length of the run of plain characters at p, at most 16 (p has 16 readable bytes).
// Unrolled: most words are shorter than 16 and end at a data-dependent place.
[[gnu::always_inline]] inline uint32_t PlainRun16(const char *p)
{
#pragma GCC unroll 16
    for (uint32_t i = 0; i < 16; ++i) {
        if (!kPlain[uint8_t(p[i])]) {
            return i;
        }
    }
    return 16;
}

// One bit for each of the 16 bytes at p that ends a quoted run: its quote, a NUL, or for
// single quotes a backslash.
template <char kQuote>
[[gnu::always_inline]] inline uint32_t QuoteStops16(const char *p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kQuote)),
                                _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    if (kQuote == '\'') {
        stop = _mm_or_si128(stop, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    }
    return uint32_t(_mm_movemask_epi8(stop));
}

// The offset of the first of the 16 bytes at p that ends a quoted run; 16 when none does.
template <char kQuote>
[[gnu::always_inline]] inline uint32_t QuotedRun16(const char *p)
{
    const uint32_t mask = QuoteStops16<kQuote>(p);
    return mask ? uint32_t(__builtin_ctz(mask)) : 16;
}

struct Scanned {  // returned in registers
    ScriptToken kind;
    uint32_t length;
};

// One word from cursor (moved behind it) into dest, cut to destsize - 1 characters. While
// the text and the word have room, whole 16-byte blocks are copied and only their run kept.
[[gnu::always_inline]] inline Scanned ScanWord(const char *&cursor, const char *end, char *dest,
                                               uint32_t destsize)
{
    const char *p = cursor;
    while (p < end && ClassOf(*p) == kSeparator) {
        ++p;
    }
    if (IsTextEnd(p, end)) {
        dest[0] = 0;
        cursor = p;
        return {ScriptToken::End, 0};
    }
    const uint32_t limit = destsize - 1;
    uint32_t n = 0;
    ScriptToken kind = ScriptToken::Word;
    for (;;) {
        for (;;) {
            if (end - p < 16 || n + 16 > limit) {
                while (p < end && ClassOf(*p) == 0) {
                    if (n < limit) {
                        dest[n++] = *p;
                    }
                    ++p;
                }
                break;
            }
            std::memcpy(dest + n, p, 16);
            const uint32_t run = PlainRun16(p);
            n += run;
            p += run;
            if (run < 16) {
                break;
            }
        }
        if (p >= end || ClassOf(*p) != kOpener) {
            break;
        }
        const char c = *p;
        if (c == '/') {
            if (!(p + 1 < end && (p[1] == '/' || p[1] == '*'))) {
                if (n < limit) {
                    dest[n++] = c;
                }
                ++p;
                continue;
            }
            if (p[1] == '/') {
                p = SkipToEndOfLine(p, end);
            } else {
                p += 2;
                while (p < end && !(p[0] == '*' && p + 1 < end && p[1] == '/')) {
                    ++p;
                }
                p = p < end ? p + 2 : end;
            }
            if (n == 0) {
                kind = ScriptToken::Comment;
            }
            break;
        }
        ++p;
        if (c == '"') {
            for (;;) {
                if (end - p < 16 || n + 16 > limit) {
                    while (p < end && *p != '"' && *p != 0) {
                        if (n < limit) {
                            dest[n++] = *p;
                        }
                        ++p;
                    }
                    break;
                }
                std::memcpy(dest + n, p, 16);
                const uint32_t run = QuotedRun16<'"'>(p);
                n += run;
                p += run;
                if (run < 16) {
                    break;
                }
            }
            if (p < end && *p == '"') {
                ++p;
            }
            kind = ScriptToken::Quoted;
            break;
        }
        // c == '\'': a backslash makes the next character literal.
        for (;;) {
            if (end - p >= 16 && n + 16 <= limit) {
                std::memcpy(dest + n, p, 16);
                const uint32_t run = QuotedRun16<'\''>(p);
                n += run;
                p += run;
                if (run == 16) {
                    continue;
                }
            }
            if (!(p < end && *p != '\'' && *p != 0)) {
                break;
            }
            if (*p == '\\' && p + 1 < end) {
                ++p;
            }
            if (n < limit) {
                dest[n++] = *p;
            }
            ++p;
        }
        if (p < end && *p == '\'') {
            ++p;
        }
        break;
    }
    dest[n] = 0;
    cursor = p;
    return {kind, n};
}

// The common word: plain characters, fewer than 16, ended by a separator, with 16 bytes of
// text at p. Copied to dest and NUL-ended; its length, or 0 when the word is any other (the
// full scan then reads it).
[[gnu::always_inline]] inline uint32_t ScanShortWord(const char *p, const char *end, char *dest)
{
    if (end - p < 16) {
        return 0;
    }
    std::memcpy(dest, p, 16);
    const uint32_t n = PlainRun16(p);
    if (n == 16 || ClassOf(p[n]) != kSeparator) {
        return 0;
    }
    dest[n] = 0;
    return n;
}

// The common quoted word: a double-quoted string of fewer than 32 characters, with 33 bytes
// of text at p (its opening quote). Copied to dest (room for 32 bytes) and NUL-ended, the
// cursor behind the closing quote; false when the word is any other.
[[gnu::always_inline]] inline bool ScanShortQuoted(const char *&p, const char *end, char *dest,
                                                   uint32_t *length)
{
    if (end - p < 33) {
        return false;
    }
    const uint32_t stops = QuoteStops16<'"'>(p + 1) | QuoteStops16<'"'>(p + 17) << 16;
    if (stops == 0) {
        return false;
    }
    const uint32_t n = uint32_t(__builtin_ctz(stops));
    if (p[1 + n] != '"') {
        return false;
    }
    std::memcpy(dest, p + 1, 32);
    dest[n] = 0;
    *length = n;
    p += n + 2;
    return true;
}

// The common single-quoted word: its closing quote among the 32 bytes behind the opening
// one (at p), with 49 bytes of text at p. Backslashes make the next character literal, as
// in the full scan. Copied to dest (room for 48 bytes) and NUL-ended, the cursor behind
// the closing quote; false when the word is any other.
[[gnu::always_inline]] inline bool ScanShortSingleQuoted(const char *&p, const char *end, char *dest,
                                                         uint32_t *length)
{
    if (end - p < 49) {
        return false;
    }
    const char *text = p + 1;
    const uint32_t stops = QuoteStops16<'\''>(text) | QuoteStops16<'\''>(text + 16) << 16;
    uint32_t in = 0;   // in the 32 bytes behind the quote
    uint32_t out = 0;
    for (;;) {
        const uint32_t rest = in < 32 ? stops >> in : 0;
        if (rest == 0) {
            return false;
        }
        const uint32_t run = uint32_t(__builtin_ctz(rest));
        std::memcpy(dest + out, text + in, 16);
        if (run > 16) {
            std::memcpy(dest + out + 16, text + in + 16, 16);
        }
        out += run;
        in += run;
        const char c = text[in];
        if (c == '\'') {
            dest[out] = 0;
            *length = out;
            p = text + in + 1;
            return true;
        }
        if (c == 0 || in + 1 >= 32) {
            return false;
        }
        dest[out++] = text[in + 1];  // behind a backslash
        in += 2;
    }
}

// Words are scanned straight into the script's word, kept as large as the longest word.
char *WordBuffer(t_Script *script)
{
    if (script->word.size < kBufferSize) {
        FreeString(&script->word);
        script->word.text = static_cast<char *>(AllocMem(kBufferSize));
        script->word.size = script->word.text ? kBufferSize : 0;
    }
    return script->word.text;
}

// A token into the script's word.
[[gnu::always_inline]] inline Scanned ReadToken(t_Script *script)
{
    const char *cursor = script->cursor;
    char *word = WordBuffer(script);
    const Scanned token = ScanWord(cursor, script->end, word ? word : tWord, kBufferSize);
    if (!word) {
        AllocString(tWord, &script->word);
    }
    script->cursor = const_cast<char *>(cursor);
    if (token.kind == ScriptToken::End) {
        script->flags |= SCRIPTF_END;
    }
    return token;
}

// What ends a line for AtLineEnd: a line or text end, a blank or "=" that may stand before
// one, or (0) anything else.
constexpr uint8_t kBlank = 1;
constexpr uint8_t kLineEnd = 2;

constexpr auto kLineClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (const char c : {' ', '\t', '='}) {
        classes[uint8_t(c)] = kBlank;
    }
    for (const char c : {'\r', '\n', '\0', '\x1A'}) {
        classes[uint8_t(c)] = kLineEnd;
    }
    return classes;
}();

// Only blanks and "=" up to the line's end (or the text's).
[[gnu::always_inline]] inline bool AtLineEnd(const char *p, const char *end)
{
    for (; p < end; ++p) {
        const uint8_t c = kLineClasses[uint8_t(*p)];
        if (c != kBlank) {
            return c == kLineEnd;
        }
    }
    return true;
}

[[gnu::always_inline]] inline bool AtLineEnd(const t_Script *script)
{
    return AtLineEnd(script->cursor, script->end);
}

}  // namespace

ScriptToken ScanScriptWord(const char *&cursor, const char *end, char *dest, uint32_t destsize)
{
    return ScanWord(cursor, end, dest, destsize).kind;
}

ScriptToken ReadScriptToken(t_Script *script)
{
    return ReadToken(script).kind;
}

uint8_t ReadScriptWord(t_Script *script)
{
    return ReadScriptToken(script) == ScriptToken::Quoted ? 1 : 0;
}

bool CheckDeliminator(const char *c)
{
    return c && IsSeparatorChar(*c);
}

const char *SkipDeliminators(const char *position, const char *end)
{
    while (position < end && IsSeparatorChar(*position)) {
        ++position;
    }
    return position;
}

const char *SkipToEndOfLine(const char *position, const char *end)
{
    // Comments are skipped 16 bytes at a time.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i eof = _mm_set1_epi8(0x1A);
    const __m128i zero = _mm_setzero_si128();
    while (end - position >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(position));
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, eof)),
                                          _mm_cmpeq_epi8(bytes, zero));
        if (const uint32_t mask = uint32_t(_mm_movemask_epi8(stop))) {
            return position + __builtin_ctz(mask);
        }
        position += 16;
    }
    while (position < end && *position != '\n' && *position != 0 && *position != 0x1A) {
        ++position;
    }
    return position;
}

bool IsEndOfScriptLine(t_Script *script)
{
    return AtLineEnd(script);
}

namespace {

// ---- command lines ---------------------------------------------------------------------

// The texts of one line's parameters: copied into fixed chunks, reset per line. A chunk
// that fills is kept until the line ends (its texts are in use) and the next is larger.
class LineArena {
public:
    LineArena() = default;
    LineArena(const LineArena &) = delete;
    LineArena &operator=(const LineArena &) = delete;
    ~LineArena()
    {
        Reset();
        if (chunk_ != first_) {
            FreeMem(chunk_, 0);
        }
    }

    // Room for bytes more at the end of the texts, kept by Commit; null when memory is short.
    char *Room(uint32_t bytes)
    {
        if (uint32_t(limit_ - at_) < bytes && !Grow(bytes)) {
            return nullptr;
        }
        return at_;
    }

    void Commit(uint32_t bytes) { at_ += bytes; }

    void Reset()
    {
        while (retired_) {
            Chunk *next = retired_->next;
            FreeMem(retired_, 0);
            retired_ = next;
        }
        at_ = Data();
    }

private:
    struct Chunk {
        Chunk *next;
    };

    char *Data() { return reinterpret_cast<char *>(chunk_ + 1); }

    bool Grow(uint32_t least)
    {
        const uint32_t size = std::max(uint32_t(limit_ - Data()) * 2, least);
        auto *chunk = static_cast<Chunk *>(AllocMem(uint32_t(sizeof(Chunk)) + size));
        if (!chunk) {
            return false;
        }
        if (chunk_ != first_) {
            chunk_->next = retired_;
            retired_ = chunk_;
        }
        chunk_ = chunk;
        at_ = Data();
        limit_ = at_ + size;
        return true;
    }

    static constexpr uint32_t kFirst = 2048;
    alignas(Chunk) char firstbytes_[sizeof(Chunk) + kFirst];
    Chunk *const first_ = reinterpret_cast<Chunk *>(firstbytes_);
    Chunk *chunk_ = first_;
    Chunk *retired_ = nullptr;
    char *at_ = Data();                // where the next text goes
    char *limit_ = at_ + kFirst;       // the end of the chunk
};

// Parameter nodes of one read, reused from line to line: the spare ones are chained
// through succ.
class ParamPool {
public:
    ParamPool() = default;
    ParamPool(const ParamPool &) = delete;
    ParamPool &operator=(const ParamPool &) = delete;
    ~ParamPool()
    {
        while (spare_) {
            t_sNode *next = spare_->succ;
            FreeMem(spare_, sizeof(T_SCRIPT_PARAM));
            spare_ = next;
        }
    }

    T_SCRIPT_PARAM *Take()
    {
        if (t_sNode *node = spare_) {
            spare_ = node->succ;
            return reinterpret_cast<T_SCRIPT_PARAM *>(node);
        }
        return static_cast<T_SCRIPT_PARAM *>(AllocMemC(sizeof(T_SCRIPT_PARAM)));
    }

    // Takes back the nodes the handler left in the list (those it took out are its own) and
    // empties the list.
    void Recycle(t_sList *list)
    {
        t_sNode *first = list->head;
        if (!first->succ) {
            return;
        }
        t_sNode *last = first;
        for (t_sNode *n = first; n->succ; n = n->succ) {
            auto *param = reinterpret_cast<T_SCRIPT_PARAM *>(n);
            if (param->text.size != 0) {
                FreeString(&param->text);  // one a handler made its own
            }
            last = n;
        }
        last->succ = spare_;
        spare_ = first;
        list->head = reinterpret_cast<t_sNode *>(&list->tail);
        list->tailpred = reinterpret_cast<t_sNode *>(&list->head);
    }

private:
    t_sNode *spare_ = nullptr;
};

struct LineParams {
    t_sList list;
    ParamPool pool;
    LineArena arena;
    LineParams() { InitSList(&list); }
};

[[gnu::always_inline]] inline void AppendParam(t_Script *script, LineParams *line, char *text,
                                              uint32_t length)
{
    T_SCRIPT_PARAM *param = line->pool.Take();
    if (!param) {
        return;
    }
    line->arena.Commit(length + 1);
    // Not owned (size 0): the text is the line's, gone when the next line is read.
    param->text.text = text;
    param->text.size = 0;
    param->user1 = script->user1;
    param->user2 = script->user2;
    // AddSTail, inline: this runs for every parameter. The last node's succ is set once
    // the line's parameters are read (CloseParams).
    t_sNode *last = line->list.tailpred;
    param->node.pred = last;
    last->succ = &param->node;
    line->list.tailpred = &param->node;
}

[[gnu::always_inline]] inline void CloseParams(LineParams *line)
{
    line->list.tailpred->succ = reinterpret_cast<t_sNode *>(&line->list.tail);
}

const char *ScriptPath(const t_Script *script)
{
    return script->path.text ? script->path.text : "";
}

// Reads words of the current line and drops them.
void DropRestOfLine(t_Script *script)
{
    while (!AtLineEnd(script)) {
        if (ReadScriptToken(script) == ScriptToken::End) {
            break;
        }
    }
}

// A parameter's word, scanned straight to the end of the line's texts; the script's word
// is set from the last of them once the line's parameters are read.
struct ParamToken {  // 16 bytes: returned in registers
    char *text;
    uint32_t length;
    ScriptToken kind;
};

[[gnu::always_inline]] inline ParamToken ReadParamToken(t_Script *script, LineParams *line)
{
    char *room = line->arena.Room(kBufferSize);
    if (!room) {
        ReadToken(script);
        return {nullptr, 0, ScriptToken::End};
    }
    const char *cursor = script->cursor;
    const char *end = script->end;
    while (cursor < end && ClassOf(*cursor) == kSeparator) {
        ++cursor;
    }
    if (const uint32_t n = ScanShortWord(cursor, end, room)) {
        script->cursor = const_cast<char *>(cursor + n);
        return {room, n, ScriptToken::Word};
    }
    uint32_t quoted;
    if (cursor < end && *cursor == '"' && ScanShortQuoted(cursor, end, room, &quoted)) {
        script->cursor = const_cast<char *>(cursor);
        return {room, quoted, ScriptToken::Quoted};
    }
    if (cursor < end && *cursor == '\'' && ScanShortSingleQuoted(cursor, end, room, &quoted)) {
        script->cursor = const_cast<char *>(cursor);
        return {room, quoted, ScriptToken::Word};
    }
    const Scanned token = ScanWord(cursor, end, room, kBufferSize);
    script->cursor = const_cast<char *>(cursor);
    if (token.kind == ScriptToken::End) {
        script->flags |= SCRIPTF_END;
    }
    return {room, token.length, token.kind};
}

[[gnu::always_inline]] inline void KeepLastWord(t_Script *script, const ParamToken &last)
{
    if (!last.text) {
        return;
    }
    if (char *word = WordBuffer(script)) {
        // A short word as one fixed copy (no call): both buffers hold kBufferSize bytes.
        if (last.length < 32) {
            std::memcpy(word, last.text, 32);
        } else {
            std::memcpy(word, last.text, last.length + 1);
        }
    } else {
        AllocString(last.text, &script->word);
    }
}

// The parameters of one command line: all up to the line's end, or the table's count
// (each one missing is reported).
[[gnu::always_inline]] inline void ReadCommandParams(t_Script *script, const T_SCRIPT_COMMAND *entry,
                                                    LineParams *params)
{
    ParamToken token{nullptr, 0, ScriptToken::End};
    const int16_t count = entry->count;
    if (count == SCRIPT_ALL_PARAMS) {
        while (!AtLineEnd(script)) {
            token = ReadParamToken(script, params);
            if (token.kind == ScriptToken::End) {
                myprintf(0, "ReadScript: Problem with variable number parameter command %s in script %s",
                         entry->keyword, ScriptPath(script));
                break;
            }
            if (token.kind != ScriptToken::Comment) {
                AppendParam(script, params, token.text, token.length);
            }
        }
        CloseParams(params);
        KeepLastWord(script, token);
        return;
    }
    // A comment where a parameter is due ends that word: the parameter is empty.
    for (int16_t i = 0; i < count; ++i) {
        token = ReadParamToken(script, params);
        if (token.kind == ScriptToken::End) {
            if (token.text) {
                myprintf(0, "ReadScript: Not enough parameters for command %s in script %s", entry->keyword,
                         ScriptPath(script));
            }
            continue;
        }
        AppendParam(script, params, token.text, token.length);
    }
    CloseParams(params);
    KeepLastWord(script, token);
}

// The next command word as written; null at the end or at a marker. Its length and where it
// was scanned (kBufferSize bytes) go to the lookup.
[[gnu::always_inline]] inline char *ReadCommandWord(t_Script *script, uint32_t *length, const char **scanned)
{
    for (;;) {
        // Past the separators the scan would skip (a text end stops both).
        const char *start = script->cursor;
        while (start < script->end && ClassOf(*start) == kSeparator) {
            ++start;
        }
        const bool marker = start < script->end && *start == '[' && ClosedOnLine(start, script->end);
        if (!marker && script->word.size >= kBufferSize) {
            if (const uint32_t n = ScanShortWord(start, script->end, script->word.text)) {
                script->cursor = const_cast<char *>(start + n);
                *length = n;
                *scanned = script->word.text;
                return script->word.text;
            }
        }
        script->cursor = const_cast<char *>(start);
        const Scanned token = ReadToken(script);
        if (token.kind == ScriptToken::End) {
            return nullptr;
        }
        char *word = script->word.text;
        if (!word || word[0] == 0) {
            continue;
        }
        if (marker) {
            script->flags |= SCRIPTF_END;
            return nullptr;
        }
        *length = token.length;
        *scanned = script->word.size >= kBufferSize ? word : tWord;
        return word;
    }
}

// ToUpperChar on eight characters at once: a to z lose bit 5, every other byte stays.
constexpr uint64_t UpperAscii8(uint64_t x)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t low7 = x & (0x7F * kOnes);
    const uint64_t fromA = low7 + (0x80 - 'a') * kOnes;      // high bit: at least 'a'
    const uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kOnes;  // high bit: past 'z'
    const uint64_t lower = fromA & ~pastZ & ~x & (0x80 * kOnes);
    return x ^ (lower >> 2);
}

// Whether text with its letters raised is `raised` (upper case already).
bool SameRaised(const char *raised, const char *text)
{
    while (*raised && *raised == ToUpperChar(*text)) {
        ++raised;
        ++text;
    }
    return *raised == 0 && *text == 0;
}

static_assert(std::endian::native == std::endian::little, "word prefixes are packed low byte first");

// Keywords are upper case: a word matches one when its letters raised equal it. The table's
// keywords are kept as 16-byte prefixes with their lengths, so that a line's lookup compares
// a few words per entry in place of a loop over characters.
class CommandIndex {
public:
    explicit CommandIndex(const T_SCRIPT_COMMAND *table) : table_(table)
    {
        uint32_t count = 0;
        for (; table && table[count].keyword && count < kKeys; ++count) {
            const char *k = table[count].keyword;
            char bytes[16] = {};
            uint32_t n = 0;
            bool lower = false;
            for (; k[n]; ++n) {
                if (n < 16) {
                    bytes[n] = k[n];
                }
                lower |= k[n] >= 'a' && k[n] <= 'z';
            }
            Key &key = keys_[count];
            std::memcpy(&key.lo, bytes, 8);
            std::memcpy(&key.hi, bytes + 8, 8);
            // A keyword with a small letter never equals a raised word: it is left out, so
            // that a word that equals a key as it stands is a match.
            key.length = lower ? kNever : n;
        }
        count_ = count;
    }

    // word: NUL-ended at length, with 16 bytes readable.
    [[gnu::always_inline]] const T_SCRIPT_COMMAND *Find(const char *word, uint32_t length) const
    {
        uint64_t lo;
        std::memcpy(&lo, word, 8);
        if (length <= 8) {
            // Most keywords: one word to compare (the high half is zero). Most files write
            // them as the table does, so the word is first tried as it stands.
            lo &= kLowMask[length];
            for (uint32_t i = 0; i < count_; ++i) {
                if (keys_[i].lo == lo && keys_[i].length == length) {
                    return table_ + i;
                }
            }
            const uint64_t raised = UpperAscii8(lo);
            if (raised == lo) {
                return count_ < kKeys ? nullptr : FindRest(word);
            }
            for (uint32_t i = 0; i < count_; ++i) {
                if (keys_[i].lo == raised && keys_[i].length == length) {
                    return table_ + i;
                }
            }
        } else {
            uint64_t hi;
            std::memcpy(&hi, word + 8, 8);
            const uint32_t kept = std::min(length, 16u);
            lo = UpperAscii8(lo);
            hi = UpperAscii8(hi) & kHighMask[kept];
            for (uint32_t i = 0; i < count_; ++i) {
                const Key &key = keys_[i];
                if (key.lo == lo && key.length == length && key.hi == hi &&
                    (length <= 16 || SameRaised(table_[i].keyword + 16, word + 16))) {
                    return table_ + i;
                }
            }
        }
        return count_ < kKeys ? nullptr : FindRest(word);
    }

private:
    struct Key {
        uint64_t lo;
        uint64_t hi;
        uint32_t length;
    };

    const T_SCRIPT_COMMAND *FindRest(const char *word) const
    {
        for (const T_SCRIPT_COMMAND *entry = table_ + count_; entry->keyword; ++entry) {
            if (SameRaised(entry->keyword, word)) {
                return entry;
            }
        }
        return nullptr;
    }

    // The bytes of a word of 0 to 16 characters, in the low and the high half of its prefix.
    static constexpr auto kLowMask = [] {
        std::array<uint64_t, 17> masks{};
        for (uint32_t n = 0; n <= 16; ++n) {
            masks[n] = n >= 8 ? ~0ull : (1ull << (8 * n)) - 1;
        }
        return masks;
    }();
    static constexpr auto kHighMask = [] {
        std::array<uint64_t, 17> masks{};
        for (uint32_t n = 0; n <= 16; ++n) {
            masks[n] = n <= 8 ? 0 : n >= 16 ? ~0ull : (1ull << (8 * (n - 8))) - 1;
        }
        return masks;
    }();
    static constexpr uint32_t kNever = ~0u;  // a length no word has
    static constexpr uint32_t kKeys = 32;  // the entries of a longer table past these are matched one by one

    const T_SCRIPT_COMMAND *table_;
    uint32_t count_;
    Key keys_[kKeys];
};

}  // namespace

char *GetScriptCommandWord(t_Script *script)
{
    uint32_t length;
    const char *scanned;
    char *word = ReadCommandWord(script, &length, &scanned);
    if (word) {
        ToUpper(word);
    }
    return word;
}

// ---- markers --------------------------------------------------------------------------

bool ClosedOnLine(const char *p, const char *end)
{
    for (++p; p < end && *p != '\n' && *p != '\r'; ++p) {
        if (*p == ']') {
            return true;
        }
    }
    return false;
}

const char *FindScriptMarker(t_Script *script, const char *name, const char *from)
{
    char wanted[kBufferSize];
    uint32_t length = 0;
    for (; name && name[length] && length < SCRIPT_WORD_MAX; ++length) {
        wanted[length] = ToUpperChar(name[length]);
    }
    wanted[length] = 0;
    char marker[kBufferSize];
    const char *p = from ? from : script->start;
    const char *end = script->end;
    while (p < end) {
        while (p < end && *p != '[') {
            ++p;
        }
        if (p >= end) {
            return nullptr;
        }
        const char *bracket = p++;
        uint32_t n = 0;
        bool cut = false;
        // A marker ends on its own line: one stray "[" must not swallow the sections below it.
        while (p < end && *p != ']' && *p != '\n' && *p != '\r') {
            if (*p == 0 || *p == 0x1A) {
                marker[n] = 0;
                myprintf(0, "FindMarkerPoint: Syntax error reading marker %s in script %s", marker,
                         ScriptPath(script));
                return nullptr;
            }
            if (n < SCRIPT_WORD_MAX) {
                marker[n++] = *p;
            } else {
                cut = true;
            }
            ++p;
        }
        marker[n] = 0;
        if (p >= end || *p != ']') {
            myprintf(1, "FindMarkerPoint: Unclosed marker %s in script %s", marker, ScriptPath(script));
            continue;
        }
        ++p;
        if (!cut && SameRaised(wanted, marker)) {
            script->cursor = const_cast<char *>(p);
            return bracket;
        }
    }
    return nullptr;
}

bool FindMarkerPoint(t_Script *script, const char *name, const char *from)
{
    return FindScriptMarker(script, name, from) != nullptr;
}

bool FindMarker(t_Script *script, const char *name)
{
    return FindMarkerPoint(script, name, script->start);
}

// ---- opening and closing ----------------------------------------------------------------

void ReleaseScriptText(t_Script *script)
{
    if (script->text) {
        if (--script->text->users == 0) {
            FreeMemSafe(script->text->block);
            FreeMem(script->text, sizeof(T_SCRIPT_TEXT));
        }
    }
    script->text = nullptr;
    script->start = script->end = script->cursor = nullptr;
}

bool AdoptScriptText(t_Script *script, char *block, uint32_t size)
{
    auto *text = static_cast<T_SCRIPT_TEXT *>(AllocMemC(sizeof(T_SCRIPT_TEXT)));
    if (!text) {
        return false;
    }
    text->users = 1;
    text->block = block;
    script->text = text;
    script->start = script->cursor = block;
    script->end = block + size;
    return true;
}

void ShareScriptText(t_Script *script, const t_Script *from)
{
    script->text = from->text;
    if (script->text) {
        script->text->users++;
    }
    script->start = script->cursor = from->start;
    script->end = from->end;
}

static bool SameName(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        if (ToUpperChar(*a) != ToUpperChar(*b)) {
            return false;
        }
    }
    return *a == *b;
}

static t_Script *FindOpenScript(const char *bare)
{
    t_List *list = &_ResourceBase.scripts;
    if (!list->head || !bare[0]) {
        return nullptr;
    }
    for (t_Node *node = list->head; node->succ; node = node->succ) {
        auto *other = reinterpret_cast<t_Script *>(node);
        if (node->name && other->start && SameName(node->name, bare)) {
            return other;
        }
    }
    return nullptr;
}

static bool LoadScriptFile(t_Script *script, const char *path, uint32_t ciphermode)
{
    char *data = static_cast<char *>(LoadFile(path, ciphermode));
    if (!data) {
        return false;
    }
    if (!AdoptScriptText(script, data, GetLoadFileSize())) {
        FreeMem(data, 0);
        return false;
    }
    return true;
}

t_Script *OpenScript(const char *path, uint32_t ciphermode, const void *buffer, uint32_t size)
{
    if (!path) {
        path = "";
    }
    auto *script = static_cast<t_Script *>(AllocMemC(sizeof(t_Script)));
    if (!script) {
        myprintf(0, "OpenScript: Could not allocate script %s", path);
        return nullptr;
    }
    InitSList(&script->commands);
    AllocString(path, &script->path);
    script->ciphermode = ciphermode;

    char bare[512] = "";
    if (std::strlen(path) < sizeof(bare)) {
        StripPathAndExt(bare, path);
    }
    if (const t_Script *open = FindOpenScript(bare)) {
        ShareScriptText(script, open);
        return script;
    }
    if (buffer) {
        char *copy = static_cast<char *>(AllocMemType(_ExecBase.defaultmemtype, size + 1));
        if (copy) {
            std::memcpy(copy, buffer, size);
            copy[size] = 0;
            if (!AdoptScriptText(script, copy, size)) {
                FreeMem(copy, 0);
                copy = nullptr;
            }
        }
        if (!copy) {
            // The caller's memory, used as it is: never freed here.
            script->start = script->cursor = static_cast<char *>(const_cast<void *>(buffer));
            script->end = script->start + size;
        }
        return script;
    }
    if (!LoadScriptFile(script, path, ciphermode)) {
        myprintf(0, "OpenScript: Could not open file %s", path);
        bool made = false;
        if (ciphermode == 0 && XR_CreateFile(path)) {
            made = LoadScriptFile(script, path, 0);
        }
        if (!made) {
            if (ciphermode == 0) {
                myprintf(0, "OpenScript: Could not create file %s", path);
            }
            FreeString(&script->path);
            FreeMem(script, sizeof(t_Script));
            return nullptr;
        }
    }
    return script;
}

void CloseScript(t_Script *script)
{
    if (!script) {
        return;
    }
    if (script->resource.node.succ && script->resource.node.pred) {
        SubNode(&script->resource.node);
        if (script->resource.namesize != 0) {
            FreeMem(script->resource.node.name, script->resource.namesize);
        }
    }
    ReleaseScriptText(script);
    EmptySList(&script->commands, FreeScriptCommand, sizeof(T_SCRIPT_COMMAND_SAVE));
    FreeString(&script->path);
    FreeString(&script->word);
    FreeString(&script->sectionname);
    script->resource.node.type = NT_DELETED;
    FreeMem(script, sizeof(t_Script));
}

t_Script *LoadScript(const char *name, uint32_t ciphermode, const void *buffer, uint32_t size)
{
    _ExecBase.cipher.mode = ciphermode;
    if (!buffer) {
        return reinterpret_cast<t_Script *>(OpenResource(&_ResourceBase.scripts, name, RF_OWNNAME, 0));
    }
    t_Script *script = OpenScript(name, ciphermode, buffer, size);
    if (!script) {
        return nullptr;
    }
    if (!AddResource(&_ResourceBase.scripts, name, &script->resource, RF_OWNNAME)) {
        myprintf(0, "LoadScript: Could not add script %s", name ? name : "");
        CloseScript(script);
        return nullptr;
    }
    return script;
}

uintptr_t ScriptHandlerCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    switch (command) {
        case HCMD_CREATE: {
            auto *script = static_cast<t_Script *>(AllocMemC(sizeof(t_Script)));
            if (script) {
                InitSList(&script->commands);
            }
            return reinterpret_cast<uintptr_t>(script);
        }
        case HCMD_DELETE:
            EmptyList(&_ResourceBase.scripts, 0);
            return 0;
        case HCMD_INIT: {
            auto *script = reinterpret_cast<t_Script *>(block->object);
            const auto *old = reinterpret_cast<const t_Script *>(block->argument);
            if (script && old) {
                ShareScriptText(script, old);
                AllocString(old->path.text, &script->path);
                script->ciphermode = old->ciphermode;
            }
            return block->object;
        }
        case RCMD_CLOSE:
            CloseScript(reinterpret_cast<t_Script *>(block->argument));
            return 0;
        case RCMD_OPEN:
            return reinterpret_cast<uintptr_t>(
                OpenScript(reinterpret_cast<const char *>(block->argument), _ExecBase.cipher.mode, nullptr, 0));
        default:
            return 0;
    }
}

void AddScriptResourceHandler()
{
    T_RESOURCEH_INIT init = {};
    init.type = RT_SCRIPTS;
    init.version = 2;
    init.identifier = 0x5B53435D;
    init.size = sizeof(T_RESOURCE_HANDLER);
    init.command = ScriptHandlerCommand;
    init.name = "Scripts";
    init.folder = "";
    init.extension = ".ini";
    if (!NewResourceHandler(&init)) {
        myprintf(0, "AddScriptResourceHandler: Could not register the script type");
        return;
    }
    AddResourceList(&_ResourceBase.scripts, "Scripts",
                    [](t_Node *node) { CloseScript(reinterpret_cast<t_Script *>(node)); }, RT_SCRIPTS);
}

// ---- reading ----------------------------------------------------------------------------

const T_SCRIPT_COMMAND *FindScriptCommand(const T_SCRIPT_COMMAND *table, const char *word)
{
    for (; table && table->keyword; ++table) {
        if (std::strcmp(table->keyword, word) == 0) {
            return table;
        }
    }
    return nullptr;
}

const char *GetScriptCommandName(uint32_t code, const T_SCRIPT_COMMAND *table)
{
    for (; table && table->keyword; ++table) {
        if (table->code == code) {
            return table->keyword;
        }
    }
    return nullptr;
}

void ReadScript(t_Script *script, const char *section, const T_SCRIPT_COMMAND *table,
                t_ScriptHandler handler, uint32_t report)
{
    if (!script) {
        return;
    }
    if (!handler) {
        myprintf(0, "ReadScript: No Command handler (NULL pointer), script %s", ScriptPath(script));
        return;
    }
    script->flags &= uint16_t(~SCRIPTF_END);
    if (section) {
        if (!FindMarker(script, section)) {
            myprintf(1, "ReadScript: Could not find section %s in script %s", section, ScriptPath(script));
            return;
        }
    } else {
        script->cursor = script->start;
    }
    const CommandIndex index(table);
    LineParams params;
    while (!(script->flags & SCRIPTF_END)) {
        uint32_t length;
        const char *scanned;
        char *word = ReadCommandWord(script, &length, &scanned);
        if (!word) {
            break;
        }
        const T_SCRIPT_COMMAND *entry = index.Find(scanned, length);
        if (!entry) {
            if (report) {
                ToUpper(word);
                myprintf(0, "FindScriptCommand: Cannot find entry %s in command %s in script %s", word,
                         table && table->keyword ? table->keyword : "", ScriptPath(script));
            }
            DropRestOfLine(script);
            continue;
        }
        ReadCommandParams(script, entry, &params);
        if (AtLineEnd(script)) {
            handler(entry->code, &params.list);
        } else {
            myprintf(0, "ReadScript: Too many parameters for command %s marker in script %s", entry->keyword,
                     ScriptPath(script));
            DropRestOfLine(script);
        }
        params.pool.Recycle(&params.list);
        params.arena.Reset();
    }
    // A read that ran to the end of the text leaves the end flag for the caller to see.
}

void ReadScriptSingleCommand(t_Script *script, const char *section, const char *keyword,
                             t_ScriptHandler handler, int16_t count)
{
    const T_SCRIPT_COMMAND table[2] = {{keyword, 0, count}, {nullptr, 0, 0}};
    ReadScript(script, section, table, handler, 0);
}

bool GenericReadScript(const char *name, const char *section, const T_SCRIPT_COMMAND *table,
                       t_ScriptHandler handler, uint32_t ciphermode, uintptr_t user1, uintptr_t user2)
{
    _ExecBase.cipher.mode = ciphermode;
    auto *script = reinterpret_cast<t_Script *>(OpenResource(&_ResourceBase.scripts, name, RF_OWNNAME, 0));
    if (!script) {
        return false;
    }
    script->user1 = user1;
    script->user2 = user2;
    ReadScript(script, section, table, handler, 1);
    return RemoveResource(&script->resource);
}

// ---- parameters -------------------------------------------------------------------------

static T_SCRIPT_PARAM *TakeParam(t_sNode **cursor)
{
    if (!cursor || !*cursor || !(*cursor)->succ) {
        return nullptr;
    }
    auto *param = reinterpret_cast<T_SCRIPT_PARAM *>(*cursor);
    *cursor = (*cursor)->succ;
    return param;
}

char *GetStringParam(t_sNode **cursor)
{
    static char missing[] = "Missing parameter";
    T_SCRIPT_PARAM *param = TakeParam(cursor);
    return param && param->text.text ? param->text.text : missing;
}

char *GetUpperStringParam(t_sNode **cursor)
{
    T_SCRIPT_PARAM *param = TakeParam(cursor);
    if (!param || !param->text.text) {
        static char missing[] = "Missing parameter";
        return missing;
    }
    ToUpper(param->text.text);
    return param->text.text;
}

int32_t GetIntParam(t_sNode **cursor)
{
    T_SCRIPT_PARAM *param = TakeParam(cursor);
    if (!param || !param->text.text) {
        return 0;
    }
    const char *text = param->text.text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return static_cast<int32_t>(CalcHexNumber(text + 2));
    }
    return AsciiToLong(text);
}

float GetFloatParam(t_sNode **cursor)
{
    T_SCRIPT_PARAM *param = TakeParam(cursor);
    if (!param || !param->text.text) {
        return 0.0f;
    }
    return static_cast<float>(std::strtod(param->text.text, nullptr));
}
