// The script writer: one section of a script rebuilt in place, every other byte kept.
#include "exec/script.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/scriptint.h"

namespace {

// Set in a writer's parameter node when its text is written as the caller formed it.
constexpr uintptr_t kVerbatim = 1;

// Links a parameter to the tail of the command's list first and gives it its text second, so a
// failed text has to undo the link. The flags travel in user2 until AppendEncoded reads them
// during the rebuild.
T_SCRIPT_PARAM *AppendText(T_SCRIPT_COMMAND_SAVE *command, const char *text, uintptr_t flags)
{
    if (!command) {
        return nullptr;
    }
    auto *param = reinterpret_cast<T_SCRIPT_PARAM *>(NewSTail(&command->params, sizeof(T_SCRIPT_PARAM)));
    if (!param) {
        return nullptr;
    }
    // Null is turned into an empty text because AllocString answers null for a null text, which
    // would be taken here for a failed allocation and drop the parameter.
    if (!AllocString(text ? text : "", &param->text)) {
        // The node must leave the list before its memory goes, or the rebuild would walk through
        // freed memory.
        SubSNode(&param->node);
        FreeMem(param, sizeof(T_SCRIPT_PARAM));
        return nullptr;
    }
    param->user2 = flags;
    return param;
}

// The format attribute sits on a separate declaration because GCC does not accept it behind the
// declarator of a definition.
void AppendNumber(T_SCRIPT_COMMAND_SAVE *command, const char *format, ...) __attribute__((format(printf, 2, 3)));

void AppendNumber(T_SCRIPT_COMMAND_SAVE *command, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts at 255 characters and answers a negative count on failure; such a failure
    // still adds an empty parameter, so the parameters behind it keep their positions.
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    AppendText(command, n > 0 ? text : "", 0);
}

// Keeps the keyword pointer itself, not a copy, so the keyword must stay valid until the section
// has been rebuilt.
T_SCRIPT_COMMAND_SAVE *NewCommand(t_sList *list, const char *keyword)
{
    if (!list || !keyword) {
        return nullptr;
    }
    auto *command = reinterpret_cast<T_SCRIPT_COMMAND_SAVE *>(NewSTail(list, sizeof(T_SCRIPT_COMMAND_SAVE)));
    if (command) {
        command->keyword = keyword;
        // The parameter list needs its end marker even when no parameter follows, since the
        // rebuild walks it until a node has no successor.
        InitSList(&command->params);
    }
    return command;
}

// How a parameter is written so that the reader gives back exactly its text as one word:
// plain, between double quotes (taken as they stand), or between single quotes with
// backslashes before the quotes and backslashes inside.
void AppendEncoded(std::string &out, const T_SCRIPT_PARAM *param)
{
    const char *text = param->text.text ? param->text.text : "";
    // A verbatim text goes out unchanged; its caller has already placed the quotes.
    if (param->user2 & kVerbatim) {
        out += text;
        return;
    }
    if (!ScriptParamNeedsQuotes(text)) {
        out += text;
        return;
    }
    // Double quotes have no escape inside them, so they serve just the texts without one: a b\c
    // becomes "a b\c", its backslash left single.
    if (!std::strchr(text, '"')) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    // Reached when the text holds a double quote: say "it's" becomes 'say "it\'s"'. A backslash is
    // doubled here, or it would be read as the escape of the character behind it.
    out += '\'';
    for (const char *p = text; *p; ++p) {
        if (*p == '\'' || *p == '\\') {
            out += '\\';
        }
        out += *p;
    }
    out += '\'';
}

// Where the section whose marker is at `bracket` ends: at the next "[" that starts a word
// outside quotes and comments and closes on its line, as the reader sees a marker, or at
// the end of the text.
const char *FindSectionEnd(const t_Script *script, const char *behind)
{
    // The words themselves are of no interest; the scanner just needs somewhere to put them while
    // it steps over quotes and comments.
    char scratch[SCRIPT_WORD_MAX + 1];
    const char *p = behind;
    for (;;) {
        const char *start = SkipDeliminators(p, script->end);
        // An opening bracket that does not close on its line is no marker and is passed over as an
        // ordinary word.
        if (start < script->end && *start == '[' && ClosedOnLine(start, script->end)) {
            return start;
        }
        const char *cursor = start;
        if (ScanScriptWord(cursor, script->end, scratch, sizeof(scratch)) == ScriptToken::End) {
            return script->end;
        }
        p = cursor;
    }
}

}  // namespace

bool ScriptParamNeedsQuotes(const char *text)
{
    // An empty text needs quotes, or nothing would stand between the commas and the reader would
    // have no word to give back.
    if (!text || !text[0]) {
        return true;
    }
    for (const char *p = text; *p; ++p) {
        const char c = *p;
        if (CheckDeliminator(p) || c == '"' || c == '\'' || c == '[' || c == ']' || c == 0x1A) {
            return true;
        }
        // Two characters that would open a comment. A single slash is harmless, and at the last
        // character p[1] is the terminating zero, so the look ahead stays inside the text.
        if (c == '/' && (p[1] == '/' || p[1] == '*')) {
            return true;
        }
    }
    return false;
}

// Measures which bytes the new section will replace and hands out the empty command list to fill.
// The text itself stays as it is until one of the finish calls. With the marker at offset 120 and
// the next section at 200, sectionoffset is 120 and oldsectionlength is 80.
t_sList *StartWriteScript(t_Script *script, const char *section)
{
    if (!script) {
        return nullptr;
    }
    // Commands of an earlier write are still in the list, since finishing does not remove them;
    // they would be written again into this section.
    EmptySList(&script->commands, FreeScriptCommand, sizeof(T_SCRIPT_COMMAND_SAVE));
    AllocString(section ? section : "", &script->sectionname);
    // Zero means that nothing is replaced, which holds for an empty script and for a section that
    // is not found.
    script->oldsectionlength = 0;
    const uint32_t length = script->start ? static_cast<uint32_t>(script->end - script->start) : 0;
    if (length == 0) {
        script->sectionoffset = 0;
    } else {
        // The marker search moves the cursor, so the reader's place is saved here and put back
        // below.
        char *kept = script->cursor;
        const char *bracket = FindScriptMarker(script, section, script->start);
        if (bracket) {
            // The search for the end starts behind the marker, where the cursor now stands; from
            // the bracket itself it would find the same marker at once.
            const char *sectionend = FindSectionEnd(script, script->cursor);
            script->sectionoffset = static_cast<int32_t>(bracket - script->start);
            script->oldsectionlength = static_cast<uint32_t>(sectionend - bracket);
        } else {
            // A section that does not exist yet goes to the end of the text.
            script->sectionoffset = static_cast<int32_t>(length);
        }
        script->cursor = kept;
    }
    InitSList(&script->commands);
    return &script->commands;
}

// The index is not checked against the table, and the command borrows the table's keyword, so the
// table must outlive the rebuild.
T_SCRIPT_COMMAND_SAVE *WriteScriptCommand(t_sList *list, const T_SCRIPT_COMMAND *table, uint32_t index)
{
    return table ? NewCommand(list, table[index].keyword) : nullptr;
}

T_SCRIPT_COMMAND_SAVE *WriteScriptCommandByName(t_sList *list, const char *keyword)
{
    return NewCommand(list, keyword);
}

// Adds to the same list that StartWriteScript returns, for callers that hold just the script.
T_SCRIPT_COMMAND_SAVE *AddScriptCommand(t_Script *script, const char *keyword)
{
    return script ? NewCommand(&script->commands, keyword) : nullptr;
}

void WriteScriptData(T_SCRIPT_COMMAND_SAVE *command, const char *text)
{
    // A leading double quote marks a text that is already formed: "a","b" goes out with its quotes
    // and comma as one parameter. The caller answers for the closing quote.
    if (text && text[0] == '"') {
        AppendText(command, text, kVerbatim);
    } else {
        AppendText(command, text ? text : "", 0);
    }
}

// Unlike WriteScriptData, a leading quote is content here, so "x" is written as '"x"' and read
// back with its quotes.
void WriteScriptText(T_SCRIPT_COMMAND_SAVE *command, const char *text)
{
    AppendText(command, text ? text : "", 0);
}

void WriteScriptULong(T_SCRIPT_COMMAND_SAVE *command, uint32_t value) { AppendNumber(command, "%u", value); }
void WriteScriptLong(T_SCRIPT_COMMAND_SAVE *command, int32_t value) { AppendNumber(command, "%d", value); }
// The 0x prefix is what AsciiToNumber looks for to read the digits as hexadecimal.
void WriteScriptHexLong(T_SCRIPT_COMMAND_SAVE *command, uint32_t value) { AppendNumber(command, "0x%x", value); }
// The argument is promoted to int, which holds 0 to 65535, so %d prints the value without a sign.
void WriteScriptUShort(T_SCRIPT_COMMAND_SAVE *command, uint16_t value) { AppendNumber(command, "%d", value); }
void WriteScriptShort(T_SCRIPT_COMMAND_SAVE *command, int16_t value) { AppendNumber(command, "%d", value); }
void WriteScriptHexShort(T_SCRIPT_COMMAND_SAVE *command, uint16_t value) { AppendNumber(command, "0x%x", value); }
void WriteScriptByte(T_SCRIPT_COMMAND_SAVE *command, uint8_t value) { AppendNumber(command, "%d", value); }
void WriteScriptFloat(T_SCRIPT_COMMAND_SAVE *command, float value) { AppendNumber(command, "%f", double(value)); }

namespace {

// Builds the new section, joins it with the kept bytes before and behind it, and swaps the result
// in. Each way out after the null check frees the section name, so another write has to begin with
// StartWriteScript.
bool RebuildScriptText(t_Script *script, bool save)
{
    if (!script) {
        return false;
    }
    const char *path = script->path.text ? script->path.text : "";
    const uint32_t length = script->start ? static_cast<uint32_t>(script->end - script->start) : 0;
    uint32_t offset = static_cast<uint32_t>(script->sectionoffset);
    // The offsets date from StartWriteScript; they are cut to the present length so that the
    // copies below stay inside the text and length - offset cannot wrap.
    if (offset > length) {
        offset = length;
    }
    uint32_t old = script->oldsectionlength;
    if (old > length - offset) {
        old = length - offset;
    }

    std::string section = "[";
    section += script->sectionname.text ? script->sectionname.text : "";
    section += "]\r\n";
    for (t_sNode *n = script->commands.head; n->succ; n = n->succ) {
        const auto *command = reinterpret_cast<const T_SCRIPT_COMMAND_SAVE *>(n);
        section += command->keyword ? command->keyword : "";
        section += '=';
        for (t_sNode *p = command->params.head; p->succ; p = p->succ) {
            // Commas go between parameters: keyword Size with 10 and 20 gives Size=10,20.
            if (p != command->params.head) {
                section += ',';
            }
            AppendEncoded(section, reinterpret_cast<const T_SCRIPT_PARAM *>(p));
        }
        section += "\r\n";
    }
    // This blank line lies before the next marker, so FindSectionEnd counts it to the section and
    // a later rewrite replaces it instead of adding another.
    section += "\r\n";
    // An appended section starts on a line of its own, or its marker would join the last word.
    const bool breakline = old == 0 && offset == length && offset > 0 && script->start[offset - 1] != '\n';

    // With 500 bytes of text, 80 replaced and a new section of 95, the size is 515. The
    // terminating zero is extra and is not saved.
    const uint32_t size = length - old + static_cast<uint32_t>(section.size()) + (breakline ? 2 : 0);
    char *text = static_cast<char *>(AllocMemType(_ExecBase.defaultmemtype, size + 1));
    if (!text) {
        myprintf(0, "FinishWriteScript: Could not allocate %u bytes for %s", size, path);
        FreeString(&script->sectionname);
        return false;
    }
    char *out = text;
    std::memcpy(out, script->start, offset);
    out += offset;
    if (breakline) {
        std::memcpy(out, "\r\n", 2);
        out += 2;
    }
    std::memcpy(out, section.data(), section.size());
    out += section.size();
    std::memcpy(out, script->start + offset + old, length - offset - old);
    text[size] = 0;

    // Saving comes before the swap, so a script whose file cannot be written keeps its old text.
    // The result is read from lastfileerror.
    if (save) {
        SaveFile(path, text, size, script->ciphermode);
    }
    if (save && _ExecBase.lastfileerror != 0) {
        myprintf(0, "FinishWriteScript: Could not open file %s", path);
        FreeMem(text, 0);
        FreeString(&script->sectionname);
        return false;
    }
    // The old text may go just now, because the kept bytes were copied out of it above.
    ReleaseScriptText(script);
    if (!AdoptScriptText(script, text, size)) {
        // Still readable: the text is used without being shared or freed by the script.
        script->start = script->cursor = text;
        script->end = text + size;
    }
    FreeString(&script->sectionname);
    return true;
}

}  // namespace

bool FinishWriteScript(t_Script *script)
{
    return RebuildScriptText(script, true);
}

// The file keeps its old content until SaveScriptText or a later FinishWriteScript writes it.
bool FinishWriteScriptInMemory(t_Script *script)
{
    return RebuildScriptText(script, false);
}

// Writes the text as it stands; commands that were added but not yet finished are not part of it.
bool SaveScriptText(t_Script *script)
{
    if (!script) {
        return false;
    }
    const char *path = script->path.text ? script->path.text : "";
    const uint32_t length = script->start ? static_cast<uint32_t>(script->end - script->start) : 0;
    SaveFile(path, script->start ? script->start : "", length, script->ciphermode);
    if (_ExecBase.lastfileerror != 0) {
        myprintf(0, "SaveScriptText: Could not open file %s", path);
        return false;
    }
    return true;
}

// Frees the parameters and their texts. The keyword is left alone because the command merely
// borrows it.
void FreeScriptCommand(t_sNode *command)
{
    auto *save = reinterpret_cast<T_SCRIPT_COMMAND_SAVE *>(command);
    EmptySList(&save->params, [](t_sNode *node) { FreeString(&reinterpret_cast<T_SCRIPT_PARAM *>(node)->text); },
               sizeof(T_SCRIPT_PARAM));
}
