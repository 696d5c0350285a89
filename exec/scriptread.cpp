// The script reader: open script records, the tokeniser, section markers, the command
// table reader and the parameter getters.
#include "exec/script.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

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

bool IsTextEnd(const char *p, const char *end)
{
    return p >= end || (ClassOf(*p) & kTextEnd);
}

bool IsSeparatorChar(char c)
{
    return ClassOf(c) & kSeparator;
}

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
        if (size_ - used_ < bytes && !Grow(bytes)) {
            return nullptr;
        }
        return Data() + used_;
    }

    void Commit(uint32_t bytes) { used_ += bytes; }

    void Reset()
    {
        while (retired_) {
            Chunk *next = retired_->next;
            FreeMem(retired_, 0);
            retired_ = next;
        }
        used_ = 0;
    }

private:
    struct Chunk {
        Chunk *next;
    };

    char *Data() { return reinterpret_cast<char *>(chunk_ + 1); }

    bool Grow(uint32_t least)
    {
        const uint32_t size = std::max(size_ * 2, least);
        auto *chunk = static_cast<Chunk *>(AllocMem(uint32_t(sizeof(Chunk)) + size));
        if (!chunk) {
            return false;
        }
        if (chunk_ != first_) {
            chunk_->next = retired_;
            retired_ = chunk_;
        }
        chunk_ = chunk;
        size_ = size;
        used_ = 0;
        return true;
    }

    static constexpr uint32_t kFirst = 2048;
    alignas(Chunk) char firstbytes_[sizeof(Chunk) + kFirst];
    Chunk *const first_ = reinterpret_cast<Chunk *>(firstbytes_);
    Chunk *chunk_ = first_;
    Chunk *retired_ = nullptr;
    uint32_t size_ = kFirst;
    uint32_t used_ = 0;
};

// Parameter nodes of one read: reused from line to line behind the same list.
class ParamPool {
public:
    ParamPool() { InitSList(&spare_); }
    ParamPool(const ParamPool &) = delete;
    ParamPool &operator=(const ParamPool &) = delete;
    ~ParamPool() { EmptySList(&spare_, nullptr, sizeof(T_SCRIPT_PARAM)); }

    // The first spare node, unlinked here: this runs for every parameter.
    T_SCRIPT_PARAM *Take()
    {
        t_sNode *node = spare_.head;
        if (node->succ) {
            spare_.head = node->succ;
            node->succ->pred = node->pred;
            return reinterpret_cast<T_SCRIPT_PARAM *>(node);
        }
        return static_cast<T_SCRIPT_PARAM *>(AllocMemC(sizeof(T_SCRIPT_PARAM)));
    }

    // Takes back, in one splice, the nodes the handler left in the list (those it took out
    // are its own).
    void Recycle(t_sList *list)
    {
        t_sNode *first = list->head;
        if (!first->succ) {
            return;
        }
        t_sNode *last = list->tailpred;
        for (t_sNode *n = first; n->succ; n = n->succ) {
            auto *param = reinterpret_cast<T_SCRIPT_PARAM *>(n);
            if (param->text.size != 0) {
                FreeString(&param->text);  // one a handler made its own
            }
        }
        t_sNode *sparelast = spare_.tailpred;
        t_sNode *tail = sparelast->succ;  // the list's tail pseudo-node
        sparelast->succ = first;
        first->pred = sparelast;
        last->succ = tail;
        spare_.tailpred = last;
        InitSList(list);
    }

private:
    t_sList spare_;
};

struct LineParams {
    t_sList list;
    ParamPool pool;
    LineArena arena;
    LineParams() { InitSList(&list); }
};

// The helpers below run per line or per parameter: inlined into the read loop.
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
    // AddSTail, inline: this runs for every parameter.
    t_sNode *last = line->list.tailpred;
    param->node.succ = last->succ;
    param->node.pred = last;
    last->succ = &param->node;
    line->list.tailpred = &param->node;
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

// Only blanks and "=" up to the line's end (or the text's).
[[gnu::always_inline]] inline bool AtLineEnd(const t_Script *script)
{
    for (const char *p = script->cursor; !IsTextEnd(p, script->end); ++p) {
        const char c = *p;
        if (c == '\r' || c == '\n') {
            return true;
        }
        if (c != ' ' && c != '\t' && c != '=') {
            return false;
        }
    }
    return true;
}

inline ScriptToken ReadToken(t_Script *script, uint32_t *length);
[[gnu::always_inline]] inline ScriptToken ScanWord(const char *&cursor, const char *end, char *dest,
                                                   uint32_t destsize, uint32_t *length);

// Reads words of the current line and drops them.
void DropRestOfLine(t_Script *script)
{
    while (!AtLineEnd(script)) {
        if (ReadScriptToken(script) == ScriptToken::End) {
            break;
        }
    }
}

const char *ScriptPath(const t_Script *script)
{
    return script->path.text ? script->path.text : "";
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
        uint32_t length;
        ReadToken(script, &length);
        return {nullptr, 0, ScriptToken::End};
    }
    ParamToken token{room, 0, ScriptToken::End};
    const char *cursor = script->cursor;
    token.kind = ScanWord(cursor, script->end, room, kBufferSize, &token.length);
    script->cursor = const_cast<char *>(cursor);
    if (token.kind == ScriptToken::End) {
        script->flags |= SCRIPTF_END;
    }
    return token;
}

[[gnu::always_inline]] inline void KeepLastWord(t_Script *script, const ParamToken &last)
{
    if (!last.text) {
        return;
    }
    if (char *word = WordBuffer(script)) {
        // A short word as one fixed copy (no call): both buffers hold kBufferSize bytes.
        if (last.length < 16) {
            std::memcpy(word, last.text, 16);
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
    if (entry->count == SCRIPT_ALL_PARAMS) {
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
        KeepLastWord(script, token);
        return;
    }
    // A comment where a parameter is due ends that word: the parameter is empty.
    for (int16_t i = 0; i < entry->count; ++i) {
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
    KeepLastWord(script, token);
}

}  // namespace

// ---- the tokeniser --------------------------------------------------------------------

namespace {

// Inlined into its callers: it runs once per word of every script read.
[[gnu::always_inline]] inline ScriptToken ScanWord(const char *&cursor, const char *end, char *dest,
                                                   uint32_t destsize, uint32_t *length)
{
    const char *p = cursor;
    uint32_t n = 0;
    const uint32_t limit = destsize - 1;
    auto put = [&](char c) {
        if (n < limit) {
            dest[n++] = c;
        }
    };
    while (p < end && ClassOf(*p) == kSeparator) {
        ++p;
    }
    if (IsTextEnd(p, end)) {
        dest[0] = 0;
        cursor = p;
        *length = 0;
        return ScriptToken::End;
    }
    ScriptToken kind = ScriptToken::Word;
    for (;;) {
        // Plain characters 16 at a time while the text and the word have room: copied
        // whole, counted by class.
        uint32_t run = 16;
        while (run == 16 && end - p >= 16 && n + 16 <= limit) {
            std::memcpy(dest + n, p, 16);
            run = 0;
            while (run < 16 && ClassOf(p[run]) == 0) {
                ++run;
            }
            n += run;
            p += run;
        }
        while (run == 16 && p < end && ClassOf(*p) == 0) {
            put(*p++);
        }
        if (p >= end || ClassOf(*p) != kOpener) {
            break;
        }
        const char c = *p;
        if (c == '/') {
            if (!(p + 1 < end && (p[1] == '/' || p[1] == '*'))) {
                put(c);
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
        if (c == '"') {
            ++p;
            while (p < end && *p != '"' && *p != 0) {
                put(*p++);
            }
            if (p < end && *p == '"') {
                ++p;
            }
            kind = ScriptToken::Quoted;
            break;
        }
        // c == '\''
        ++p;
        while (p < end && *p != '\'' && *p != 0) {
            if (*p == '\\' && p + 1 < end) {
                ++p;
            }
            put(*p++);
        }
        if (p < end && *p == '\'') {
            ++p;
        }
        break;
    }
    dest[n] = 0;
    cursor = p;
    *length = n;
    return kind;
}

// A token into the script's word, with its length.
[[gnu::always_inline]] inline ScriptToken ReadToken(t_Script *script, uint32_t *length)
{
    const char *cursor = script->cursor;
    char *word = WordBuffer(script);
    const ScriptToken kind = ScanWord(cursor, script->end, word ? word : tWord, kBufferSize, length);
    if (!word) {
        AllocString(tWord, &script->word);
    }
    script->cursor = const_cast<char *>(cursor);
    if (kind == ScriptToken::End) {
        script->flags |= SCRIPTF_END;
    }
    return kind;
}

}  // namespace

ScriptToken ScanScriptWord(const char *&cursor, const char *end, char *dest, uint32_t destsize)
{
    uint32_t length;
    return ScanWord(cursor, end, dest, destsize, &length);
}

ScriptToken ReadScriptToken(t_Script *script)
{
    uint32_t length;
    return ReadToken(script, &length);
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
    while (position < end && *position != '\n' && *position != 0 && *position != 0x1A) {
        ++position;
    }
    return position;
}

namespace {

// The next command word as written; null at the end or at a marker.
[[gnu::always_inline]] inline char *ReadCommandWord(t_Script *script)
{
    for (;;) {
        // Past the separators the scan would skip (a text end stops both).
        const char *start = script->cursor;
        while (start < script->end && ClassOf(*start) == kSeparator) {
            ++start;
        }
        script->cursor = const_cast<char *>(start);
        const bool marker = start < script->end && *start == '[';
        uint32_t length;
        const ScriptToken kind = ReadToken(script, &length);
        if (kind == ScriptToken::End) {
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
        return word;
    }
}

// Keywords are upper case: compared with the word's letters raised, in place of raising it.
const T_SCRIPT_COMMAND *FindCommandAnyCase(const T_SCRIPT_COMMAND *table, const char *word)
{
    for (; table && table->keyword; ++table) {
        const char *k = table->keyword;
        const char *w = word;
        // ToUpperChar's rule, inline: this runs for every character of every command.
        while (*k && *k == ((*w >= 'a' && *w <= 'z') ? char(*w - 'a' + 'A') : *w)) {
            ++k;
            ++w;
        }
        if (*k == 0 && *w == 0) {
            return table;
        }
    }
    return nullptr;
}

}  // namespace

char *GetScriptCommandWord(t_Script *script)
{
    char *word = ReadCommandWord(script);
    if (word) {
        ToUpper(word);
    }
    return word;
}

bool IsEndOfScriptLine(t_Script *script)
{
    return AtLineEnd(script);
}

// ---- markers --------------------------------------------------------------------------

const char *FindScriptMarker(t_Script *script, const char *name, const char *from)
{
    char wanted[kBufferSize];
    std::strncpy(wanted, name ? name : "", SCRIPT_WORD_MAX);
    wanted[SCRIPT_WORD_MAX] = 0;
    ToUpper(wanted);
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
        while (p < end && *p != ']') {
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
        if (p >= end) {
            return nullptr;
        }
        marker[n] = 0;
        ++p;
        ToUpper(marker);
        if (!cut && std::strcmp(marker, wanted) == 0) {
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
    LineParams params;
    while (!(script->flags & SCRIPTF_END)) {
        char *word = ReadCommandWord(script);
        if (!word) {
            break;
        }
        const T_SCRIPT_COMMAND *entry = FindCommandAnyCase(table, word);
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
