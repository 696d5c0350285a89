// Multi-language texts: a table of the texts of one section of an XML text file, in the
// current language (a column per language, a row per text). The languages are the exec
// list "Languages"; a file without the current language switches the program to English.
// Sections: tables, the XML reader, languages.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/script.h"
#include "exec/strings.h"
#include "exec/tables.h"

constexpr uint32_t XML_NAME_MAX = 127;     // element names; longer ones never match
constexpr uint32_t XML_CELL_MAX = 4095;    // cell texts are cut to this many bytes

// ---- tables -------------------------------------------------------------------------

struct T_MTEXT {
    T_TABLE texts;         // STRING entries in row order
    int16_t installed;     // the language number of the texts; -1 none
    uint16_t made;         // non-zero once InitMText made the table
};

void InitMText(T_MTEXT *t, uint32_t n);             // room for n texts (4 when 0); once
void FreeMText(T_MTEXT *t);
bool InstallMText(T_MTEXT *t, const char *path, const char *section);   // enciphered, mode 1
bool InstallMTextFromScript(T_MTEXT *t, const char *name, const char *section);  // "Scripts" folder, ".xml"
char *GetFieldInMText(T_MTEXT *t, uint32_t n);       // the last text past the end
uint32_t CountMTextFields(const T_MTEXT *t);

// ---- the XML reader ------------------------------------------------------------------

struct T_XML_RANGE {
    const char *start;
    uint32_t length;
};

// A cell of a row: the node's name is the text (owned by the STRING).
struct T_XML_CELL {
    t_Node node;
    STRING text;
};

// The content of the first element named tag (any case) in [from, end); returns the
// position behind its closing tag, null when there is none.
const char *FindXmlElement(T_XML_RANGE *out, const char *from, const char *end, const char *tag);
// The next row's cells into the list (emptied first; free function set here); false at the
// end of the rows or at a cell without data.
bool ReadXmlRow(t_Script *s, t_List *cells);
// Decodes the five named entities (&lt; &gt; &amp; &quot; &apos;) and numeric ones (&#65;
// &#x41;, as UTF-8) in place and returns the new length; an unknown or malformed entity, or
// one naming 0, a surrogate or a code past U+10FFFF, stays as written. Cell texts pass here.
uint32_t DecodeXmlText(char *text, uint32_t length);
void InitXmlCellList(t_List *cells);
void FreeXmlCells(t_List *cells);
bool FindXmlSection(t_Script *s, const char *name);
bool FindScriptLanguageMarker(t_Script *s);

// ---- languages ------------------------------------------------------------------------

void InitLanguages();      // English, then the "LANG" lines of the system script's "Exec"
