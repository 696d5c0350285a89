// The script reader: open script records, the tokeniser, section markers, the command
// table reader and the parameter getters.
#include "exec/script.h"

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

bool IsTextEnd(const char *p, const char *end)
{
    return p >= end || *p == 0 || *p == 0x1A;
}

bool IsSeparatorChar(char c)
{
    switch (c) {
        case 0: case '\t': case '\n': case '\r': case 0x1A: case ' ':
        case '(': case ')': case ',': case '<': case '=': case '>': case '|':
            return true;
        default:
            return false;
    }
}

void ClearScriptParams(t_sList *list)
{
    EmptySList(list, [](t_sNode *node) { FreeString(&reinterpret_cast<T_SCRIPT_PARAM *>(node)->text); },
               sizeof(T_SCRIPT_PARAM));
}

void AppendParam(t_Script *script, t_sList *list)
{
    auto *param = reinterpret_cast<T_SCRIPT_PARAM *>(NewSTail(list, sizeof(T_SCRIPT_PARAM)));
    if (!param) {
        return;
    }
    AllocString(script->word.text ? script->word.text : "", &param->text);
    param->user1 = script->user1;
    param->user2 = script->user2;
}

void StoreWord(t_Script *script, const char *word)
{
    AllocString(word, &script->word);
}

// Reads words of the current line and drops them.
void DropRestOfLine(t_Script *script)
{
    while (!IsEndOfScriptLine(script)) {
        if (ReadScriptToken(script) == ScriptToken::End) {
            break;
        }
    }
}

const char *ScriptPath(const t_Script *script)
{
    return script->path.text ? script->path.text : "";
}

// The parameters of one command line: all up to the line's end, or the table's count
// (each one missing is reported).
void ReadCommandParams(t_Script *script, const T_SCRIPT_COMMAND *entry, t_sList *params)
{
    if (entry->count == SCRIPT_ALL_PARAMS) {
        while (!IsEndOfScriptLine(script)) {
            const ScriptToken kind = ReadScriptToken(script);
            if (kind == ScriptToken::End) {
                myprintf(0, "ReadScript: Problem with variable number parameter command %s in script %s",
                         entry->keyword, ScriptPath(script));
                return;
            }
            if (kind != ScriptToken::Comment) {
                AppendParam(script, params);
            }
        }
        return;
    }
    // A comment where a parameter is due ends that word: the parameter is empty.
    for (int16_t i = 0; i < entry->count; ++i) {
        const ScriptToken kind = ReadScriptToken(script);
        if (kind == ScriptToken::End) {
            myprintf(0, "ReadScript: Not enough parameters for command %s in script %s", entry->keyword,
                     ScriptPath(script));
            continue;
        }
        AppendParam(script, params);
    }
}

}  // namespace

// ---- the tokeniser --------------------------------------------------------------------

ScriptToken ScanScriptWord(const char *&cursor, const char *end, char *dest, uint32_t destsize)
{
    const char *p = cursor;
    uint32_t n = 0;
    const uint32_t limit = destsize - 1;
    auto put = [&](char c) {
        if (n < limit) {
            dest[n++] = c;
        }
    };
    while (!IsTextEnd(p, end) && IsSeparatorChar(*p)) {
        ++p;
    }
    if (IsTextEnd(p, end)) {
        dest[0] = 0;
        cursor = p;
        return ScriptToken::End;
    }
    ScriptToken kind = ScriptToken::Word;
    while (!IsTextEnd(p, end) && !IsSeparatorChar(*p)) {
        const char c = *p;
        if (c == '/' && p + 1 < end && (p[1] == '/' || p[1] == '*')) {
            if (p[1] == '/') {
                p = SkipToEndOfLine(p, end);
            } else {
                p += 2;
                while (p < end && !(p[0] == '*' && p + 1 < end && p[1] == '/')) {
                    ++p;
                }
                p = p < end ? p + 2 : end;
            }
            if (n == 0 && kind == ScriptToken::Word) {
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
        if (c == '\'') {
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
        put(c);
        ++p;
    }
    dest[n] = 0;
    cursor = p;
    return kind;
}

ScriptToken ReadScriptToken(t_Script *script)
{
    const char *cursor = script->cursor;
    const ScriptToken kind = ScanScriptWord(cursor, script->end, tWord, kBufferSize);
    script->cursor = const_cast<char *>(cursor);
    if (kind == ScriptToken::End) {
        script->flags |= SCRIPTF_END;
    }
    StoreWord(script, tWord);
    return kind;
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

char *GetScriptCommandWord(t_Script *script)
{
    for (;;) {
        const char *start = SkipDeliminators(script->cursor, script->end);
        const bool marker = start < script->end && *start == '[';
        const ScriptToken kind = ReadScriptToken(script);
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
        ToUpper(word);
        return word;
    }
}

bool IsEndOfScriptLine(t_Script *script)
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
    t_sList params;
    InitSList(&params);
    while (!(script->flags & SCRIPTF_END)) {
        char *word = GetScriptCommandWord(script);
        if (!word) {
            break;
        }
        const T_SCRIPT_COMMAND *entry = FindScriptCommand(table, word);
        if (!entry) {
            if (report) {
                myprintf(0, "FindScriptCommand: Cannot find entry %s in command %s in script %s", word,
                         table && table->keyword ? table->keyword : "", ScriptPath(script));
            }
            DropRestOfLine(script);
            continue;
        }
        ReadCommandParams(script, entry, &params);
        if (IsEndOfScriptLine(script)) {
            handler(entry->code, &params);
        } else {
            myprintf(0, "ReadScript: Too many parameters for command %s marker in script %s", entry->keyword,
                     ScriptPath(script));
            DropRestOfLine(script);
        }
        ClearScriptParams(&params);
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
