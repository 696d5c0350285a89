// Scripts: the one text format of all configuration. Sections start with "[" NAME "]" and
// hold command lines (a keyword and its parameters); a reader is a table of keywords with
// their parameter counts and one handler that receives each good line. A writer replaces
// one section of a file in place. Scripts are resources (type 277, list "Scripts"), and
// open scripts of the same bare name share one text.
// Sections: records, opening and closing, reading, tokens, parameters, writing.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/resources.h"
#include "exec/strings.h"

// ---- records ------------------------------------------------------------------

constexpr uint16_t SCRIPTF_END = 0x0001;          // end of text, or a new marker while reading commands
constexpr int16_t SCRIPT_ALL_PARAMS = 32767;      // every word up to the end of the line
constexpr uint32_t SCRIPT_WORD_MAX = 1023;        // longer words are cut
constexpr uint32_t SCRIPT_MARKER_MAX = 127;       // section names

// A text shared by the open scripts of one bare name; freed by the last of them.
struct T_SCRIPT_TEXT {
    uint32_t users;
    char *block;               // exec memory, NUL-ended one byte past the text
};

struct t_Script {
    T_RESOURCE resource;       // name: the bare name
    STRING path;               // as opened
    STRING word;               // the last word read
    char *start;
    char *end;                 // start + length; the text need not end with a NUL
    char *cursor;
    uint16_t flags;            // SCRIPTF_
    int32_t sectionoffset;     // of the "[" of the section being written
    uint32_t oldsectionlength; // bytes of the section being replaced, 0 when appended
    t_sList commands;          // T_SCRIPT_COMMAND_SAVE nodes being written
    STRING sectionname;        // of the section being written
    uintptr_t user1;           // copied into every parameter node
    uintptr_t user2;
    T_SCRIPT_TEXT *text;       // null when the text is the caller's own memory
    uint32_t ciphermode;       // what the text was read with; the writer saves with it
};

struct T_SCRIPT_COMMAND {
    const char *keyword;       // upper case; null ends a table
    uint16_t code;             // passed to the handler
    int16_t count;             // parameters; SCRIPT_ALL_PARAMS for the rest of the line
};

// A parameter as the handler receives it; the text lives only during the call.
struct T_SCRIPT_PARAM {
    t_sNode node;
    STRING text;
    uintptr_t user1;
    uintptr_t user2;
};

// A command line being written.
struct T_SCRIPT_COMMAND_SAVE {
    t_sNode node;
    const char *keyword;       // not copied: valid until the section is finished
    t_sList params;            // T_SCRIPT_PARAM nodes with owned texts
};

typedef void (*t_ScriptHandler)(uint32_t code, t_sList *params);

// ---- opening and closing ----------------------------------------------------------

// Sets the current cipher mode; opens through the resource system, or from the buffer
// (copied when it can be) and linked into "Scripts".
t_Script *LoadScript(const char *name, uint32_t ciphermode, const void *buffer, uint32_t size);
t_Script *OpenScript(const char *path, uint32_t ciphermode, const void *buffer, uint32_t size);
// Frees the text when no other open script shares it. A script still linked into a list
// is unlinked and its owned name freed (the list's free function).
void CloseScript(t_Script *script);
uintptr_t ScriptHandlerCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
void AddScriptResourceHandler();

// ---- reading ------------------------------------------------------------------------

void ReadScript(t_Script *script, const char *section, const T_SCRIPT_COMMAND *table,
                t_ScriptHandler handler, uint32_t report);
void ReadScriptSingleCommand(t_Script *script, const char *section, const char *keyword,
                             t_ScriptHandler handler, int16_t count);
bool GenericReadScript(const char *name, const char *section, const T_SCRIPT_COMMAND *table,
                       t_ScriptHandler handler, uint32_t ciphermode, uintptr_t user1, uintptr_t user2);
const T_SCRIPT_COMMAND *FindScriptCommand(const T_SCRIPT_COMMAND *table, const char *word);  // exact case
const char *GetScriptCommandName(uint32_t code, const T_SCRIPT_COMMAND *table);
bool FindMarker(t_Script *script, const char *name);             // the cursor lands behind "]"
bool FindMarkerPoint(t_Script *script, const char *name, const char *from);
// The marker searched from the cursor on, so inside the part an earlier marker selected.
bool FindMarkerCurrent(t_Script *script, const char *name);

// ---- tokens -------------------------------------------------------------------------

uint8_t ReadScriptWord(t_Script *script);       // 1 when the word was double-quoted
bool CheckDeliminator(const char *c);
const char *SkipDeliminators(const char *position, const char *end);
const char *SkipToEndOfLine(const char *position, const char *end);   // at LF, NUL, 0x1A or end
char *GetScriptCommandWord(t_Script *script);   // upper-cased; null at the end or at a marker
bool IsEndOfScriptLine(t_Script *script);
// The next word or quoted text (the script's word), null at the end of the script.
char *GetField(t_Script *script);

// ---- parameters (each advances the cursor by one node when one is there) ----------------

char *GetStringParam(t_sNode **cursor);         // "Missing parameter" when none is left
char *GetUpperStringParam(t_sNode **cursor);
int32_t GetIntParam(t_sNode **cursor);          // "0x" hexadecimal, else AsciiToLong; 0 when none
float GetFloatParam(t_sNode **cursor);

// ---- writing ------------------------------------------------------------------------

t_sList *StartWriteScript(t_Script *script, const char *section);
T_SCRIPT_COMMAND_SAVE *WriteScriptCommand(t_sList *list, const T_SCRIPT_COMMAND *table, uint32_t index);
T_SCRIPT_COMMAND_SAVE *WriteScriptCommandByName(t_sList *list, const char *keyword);
T_SCRIPT_COMMAND_SAVE *AddScriptCommand(t_Script *script, const char *keyword);
void WriteScriptData(T_SCRIPT_COMMAND_SAVE *command, const char *text);
void WriteScriptText(T_SCRIPT_COMMAND_SAVE *command, const char *text);
void WriteScriptULong(T_SCRIPT_COMMAND_SAVE *command, uint32_t value);
void WriteScriptLong(T_SCRIPT_COMMAND_SAVE *command, int32_t value);
void WriteScriptHexLong(T_SCRIPT_COMMAND_SAVE *command, uint32_t value);
void WriteScriptUShort(T_SCRIPT_COMMAND_SAVE *command, uint16_t value);
void WriteScriptShort(T_SCRIPT_COMMAND_SAVE *command, int16_t value);
void WriteScriptHexShort(T_SCRIPT_COMMAND_SAVE *command, uint16_t value);
void WriteScriptByte(T_SCRIPT_COMMAND_SAVE *command, uint8_t value);
void WriteScriptFloat(T_SCRIPT_COMMAND_SAVE *command, float value);
// Rebuilds the text from the script in memory with the new section and saves it with the
// script's cipher mode. False (script unchanged) when the file cannot be written.
bool FinishWriteScript(t_Script *script);
// The same rebuild kept in memory, for a file whose sections are written together and then
// saved once with SaveScriptText. False (script unchanged) when there is no room.
bool FinishWriteScriptInMemory(t_Script *script);
// Saves the script's whole text to its path with its cipher mode; false when it cannot.
bool SaveScriptText(t_Script *script);
void FreeScriptCommand(t_sNode *command);
// Whether the writer puts a parameter text between double quotes.
bool ScriptParamNeedsQuotes(const char *text);
