// Polyglot, the text-extraction and translation tool: a project names a folder of ".cpp"
// sources; their literal texts are collected, merged, given define names, and a build writes
// the header of defines, the language script and its XML text table, an init source, and
// rewrites the sources to look the texts up. Sources and project scripts are outside data:
// every name is checked before a file is opened, every file is bounded in size.
// Sections: records, extraction, define names, the project script, the build.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- records ---------------------------------------------------------------------------------

constexpr uint32_t POLYGLOT_DEFINE_MIN = 16;
constexpr uint32_t POLYGLOT_DEFINE_MAX = 256;
constexpr size_t POLYGLOT_MAX_SOURCE = 64u << 20;       // bytes of the largest source read
constexpr size_t POLYGLOT_MAX_SCRIPT = 16u << 20;       // of the largest project script read
constexpr const char *POLYGLOT_HEADER = "Polyglot.h";
constexpr const char *POLYGLOT_INIT = "PolyglotInit.cpp";
constexpr const char *POLYGLOT_SCRIPT = "Polyglot.ini";

enum : uint8_t {
    POLYGLOT_IN_TEXTS = 0,                               // "TextList"
    POLYGLOT_IN_DUPS = 1,                                // "TextDupList"
    POLYGLOT_IN_DISCARDS = 2,                            // "TextDiscardList"
};

struct T_POLYGLOT_SOURCE {
    std::string name;                                    // a bare ".cpp" name
    std::string contents;                                // as loaded
    bool loaded = false;
    bool binary = false;                                 // a NUL: no texts, never rewritten
    uint64_t size = 0;                                   // what was loaded, to see later edits
    int64_t mtime = 0;                                   // nanoseconds
    uint64_t hash = 0;
    int32_t firsttext = -1;                              // index into the project's texts
};

struct T_POLYGLOT_TEXT {
    std::string text;                                    // as written between the quotes
    int32_t source = -1;
    uint32_t line = 0;                                   // from 0
    uint16_t refs = 1;
    uint8_t bare = 0;                                    // replaced by its define alone
    uint8_t discarded = 0;
    int32_t dupof = -1;                                  // the text it duplicates
    uint8_t list = POLYGLOT_IN_TEXTS;
};

struct T_POLYGLOT_DEFINE {
    std::string name;
    int32_t text = -1;
};

// The texts live in one pool; the three lists hold their indices in list order.
struct T_POLYGLOT_PROJECT {
    std::string sourcepath;                              // host folder of the sources, resolved
    std::string languageroot;                            // host installation root
    std::string prefix, output, varname;
    uint32_t maxlen = POLYGLOT_DEFINE_MAX;
    uint32_t system = 0;
    uint32_t format = 0;
    std::vector<T_POLYGLOT_SOURCE> sources;              // "SourceFiles"
    std::vector<T_POLYGLOT_TEXT> pool;
    std::vector<int32_t> texts;                          // "TextList"
    std::vector<T_POLYGLOT_DEFINE> defines;              // "DefineList"
    std::vector<int32_t> dups;                           // "TextDupList"
    std::vector<int32_t> discards;                       // "TextDiscardList"
    bool changed = false;                                // since the last build
};

// ---- extraction ------------------------------------------------------------------------------

// A line of a text and its own ending ("\n", "\r\n", "\r" or none on the last line).
struct T_POLYGLOT_LINE {
    size_t start, length, ending;
};
std::vector<T_POLYGLOT_LINE> SplitPolyglotLines(const std::string &text);

// The quoted texts of a line that hold a letter (not one consumed by "%" or "\"), the
// escapes kept as written; with the offset of each opening quote.
struct T_POLYGLOT_LITERAL {
    std::string text;
    size_t quote;
};
std::vector<T_POLYGLOT_LITERAL> ScanPolyglotLiterals(const char *line, size_t length);
bool IsIdentChar(char c);
// Behind the character literal at p ('x', '\''), or p + 1 when none starts there.
size_t SkipPolyglotCharLiteral(const char *text, size_t length, size_t p);
bool PolyglotTextCounts(const std::string &text);         // holds a letter not escaped away

// The source's texts appended to "TextList" (nothing for a binary file or once the format
// flag is 1).
void ExtractSourceTexts(T_POLYGLOT_PROJECT *project, int32_t source);
// Later equal texts moved to "TextDupList", linked to the first, its count raised.
void RemoveDuplicateTexts(T_POLYGLOT_PROJECT *project);

// ---- define names ----------------------------------------------------------------------------

// The unique define of the text, appended to "DefineList".
std::string MakeDefineName(T_POLYGLOT_PROJECT *project, int32_t text);
void GenerateDefines(T_POLYGLOT_PROJECT *project);
// A text of "TextList" (or a duplicate: its original) taken out: its define removed, it and every
// duplicate of it moved to "TextDiscardList". False for a text not in "TextList".
bool DiscardPolyglotText(T_POLYGLOT_PROJECT *project, int32_t text);

// ---- the project script ----------------------------------------------------------------------

bool IsPolyglotIdentifier(const std::string &name);
bool IsPolyglotOutputName(const std::string &name);
bool IsPolyglotSourceName(const std::string &name);      // a bare name ending in ".cpp"
uint32_t ClampDefineLength(int64_t length);              // into 16..256

// A new project over the folder (resolved once) with the named sources loaded, extracted,
// merged and named; false, with the reason, when a field or a name is refused.
// `stage`, when given, hears each stage start: 0 reading (once per source, with its index),
// 1 removing duplicates, 2 generating defines.
typedef void (*t_PolyglotStage)(uint32_t stage, uint32_t index, void *data);
bool CreatePolyglotProject(T_POLYGLOT_PROJECT *project, const std::string &folder, const std::string &prefix,
                           const std::string &output, const std::string &varname, uint32_t maxlen,
                           uint32_t system, const std::vector<std::string> &files, std::string *error,
                           t_PolyglotStage stage = nullptr, void *data = nullptr);
// Loads (or reloads) the source from below the source folder, never through a link.
bool LoadPolyglotSource(T_POLYGLOT_PROJECT *project, int32_t source);
// The script's "Project" section as text.
std::string EncodePolyglotScript(const T_POLYGLOT_PROJECT &project);
// A project from a script's text; false, with the reason, when it is refused whole.
bool DecodePolyglotScript(T_POLYGLOT_PROJECT *project, const char *data, size_t size, std::string *error);
// Opens the script file: the fields, the sources, the header's defines and the language
// script's texts paired in order.
bool OpenPolyglotProject(T_POLYGLOT_PROJECT *project, const std::string &script, const std::string &languageroot,
                         std::string *error);

// ---- the build -------------------------------------------------------------------------------

std::string PolyglotHeaderText(const T_POLYGLOT_PROJECT &project);
std::string PolyglotLanguageText(const T_POLYGLOT_PROJECT &project);   // the ".ini"
std::string PolyglotXmlText(const T_POLYGLOT_PROJECT &project);        // the text table
std::string EscapeXmlText(const std::string &text);                    // < > & " ' as entities
std::string PolyglotInitText(const T_POLYGLOT_PROJECT &project);
std::string PolyglotLanguageFolder(const T_POLYGLOT_PROJECT &project); // host, with "/"
// The source rewritten from its loaded contents, each line keeping its ending.
std::string RewritePolyglotSource(const T_POLYGLOT_PROJECT &project, int32_t source);
// The source's defines turned back into literals, whole identifiers only.
std::string RestorePolyglotSource(const T_POLYGLOT_PROJECT &project, const std::string &text);

// The five steps; a failed write stops with the message naming the file. A source changed on
// disk since loading is refused (nothing written for it). False when anything failed.
bool BuildProject(T_POLYGLOT_PROJECT *project, std::vector<std::string> *messages);
bool MakeSingleLanguage(T_POLYGLOT_PROJECT *project, std::vector<std::string> *messages);
