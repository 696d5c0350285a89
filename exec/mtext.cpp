// Multi-language text tables read from XML rows and cells, and the language list start.
#include "exec/mtext.h"

#include <cstdio>
#include <cstring>

#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/startup.h"

namespace {

// Fills a text table from the rows of an XML file, taking from each row the cell of the current
// language, and starts the language list. InstallMText loads the script, and the marker searches
// and the row loop then share its cursor: first the language's marker row, then the section's,
// then the texts, so this order has to stay. ReadXmlRow turns one row into a list of decoded cells
// through FindXmlElement and DecodeXmlText, and both the searches and the install are built on it.
// The language number in _ExecBase picks the column; a missing marker resets it to 0.
constexpr uint32_t kGrowth = 32;

// The range end, a zero byte and the byte 0x1A all end the text. The pointer is compared first, so
// that nothing at or past end is read.
bool IsXmlEnd(const char *p, const char *end)
{
    return p >= end || *p == 0 || *p == 0x1A;
}

// Collects a name up to ">" or (when blankends) a blank into dest, upper-cased; a name
// longer than XML_NAME_MAX is marked by an empty result so that it never matches.
const char *CollectName(const char *p, const char *end, char *dest, bool blankends)
{
    // Characters past XML_NAME_MAX are dropped but still stepped over, so the returned pointer
    // stands on the byte that ended the name, however long it was. dest needs XML_NAME_MAX + 1
    // bytes.
    uint32_t n = 0;
    bool cut = false;
    while (!IsXmlEnd(p, end) && *p != '>' && !(blankends && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))) {
        if (n < XML_NAME_MAX) {
            dest[n++] = ToUpperChar(*p);
        } else {
            cut = true;
        }
        ++p;
    }
    dest[cut ? 0 : n] = 0;
    return p;
}

// The cell list's free function. The text is released through the STRING alone, because the node's
// name is the same pointer.
void FreeCellNode(t_Node *node)
{
    FreeString(&reinterpret_cast<T_XML_CELL *>(node)->text);
}

// True when a cell reads "[name]" in any case. The length is settled first: "English" has 7
// letters, so the cell must have 9 with "]" at index 8, and the letter loop cannot run past either
// text.
bool RowHasMarker(t_List *cells, const char *name)
{
    const size_t namelength = std::strlen(name);
    for (t_Node *node = cells->head; node->succ; node = node->succ) {
        const char *text = node->name;
        if (!text || text[0] != '[' || std::strlen(text) != namelength + 2 || text[namelength + 1] != ']') {
            continue;
        }
        size_t i = 0;
        while (i < namelength && ToUpperChar(text[1 + i]) == ToUpperChar(name[i])) {
            ++i;
        }
        if (i == namelength) {
            return true;
        }
    }
    return false;
}

// The position counts list entries from 0; it is not compared with any number stored in the
// record. A null head means the list was not set up yet.
T_LANGUAGE *LanguageAtPosition(uint32_t position)
{
    t_List *list = &_ExecBase.languages;
    if (!list->head) {
        return nullptr;
    }
    uint32_t i = 0;
    for (t_Node *node = list->head; node->succ; node = node->succ, ++i) {
        if (i == position) {
            return reinterpret_cast<T_LANGUAGE *>(node);
        }
    }
    return nullptr;
}

// Frees the strings but leaves the entries counted, so the caller must empty or rewind the table
// straight afterwards.
void FreeTexts(T_MTEXT *t)
{
    for (uint32_t i = 0; i < t->texts.used; ++i) {
        FreeString(static_cast<STRING *>(GetTableEntry(&t->texts, i)));
    }
}

}  // namespace

// ---- tables -------------------------------------------------------------------------

void InitMText(T_MTEXT *t, uint32_t n)
{
    if (t->made) {
        return;
    }
    // A table holds one entry fewer than its capacity.
    AddTable(&t->texts, sizeof(STRING), (n ? n : 4) + 1);
    t->installed = -1;
    t->made = 1;
}

void FreeMText(T_MTEXT *t)
{
    if (t->made) {
        FreeTexts(t);
        EmptyTable(&t->texts);
    }
    // With made back at 0, InitMText or the next install builds the table anew.
    t->installed = -1;
    t->made = 0;
}

uint32_t CountMTextFields(const T_MTEXT *t)
{
    return t->made ? t->texts.used : 0;
}

char *GetFieldInMText(T_MTEXT *t, uint32_t n)
{
    static char invalid[] = "Invalid Multi Lang Table";
    if (!t || !t->made || t->texts.used == 0) {
        return invalid;
    }
    // An index past the end is held at the last text: with 3 texts, 7 reads entry 2. The result is
    // never null, and the placeholder is one static buffer shared by all tables.
    const uint32_t index = n < t->texts.used ? n : t->texts.used - 1;
    const STRING *text = static_cast<const STRING *>(GetTableEntry(&t->texts, index));
    return text->text ? text->text : invalid;
}

bool InstallMText(T_MTEXT *t, const char *path, const char *section)
{
    if (!t->made) {
        InitMText(t, 0);
    }
    const uint32_t language = _ExecBase.language;
    // Only the language is compared, not the path or the section: a table filled for this language
    // keeps its texts until FreeMText or a change of language.
    if (t->installed == static_cast<int16_t>(language)) {
        return true;
    }
    t_Script *s = LoadScript(path, 1, nullptr, 0);
    if (!s) {
        myprintf(1, "InstallMText: Could not open %s", path);
        return false;
    }
    s->cursor = s->start;
    // Both searches move the cursor forward only, so the section is looked for behind the
    // language's marker row.
    if (!FindScriptLanguageMarker(s) || !FindXmlSection(s, section)) {
        RemoveResource(&s->resource);
        return false;
    }
    // The fallback may have changed the language while the marker was looked for.
    const uint32_t column = _ExecBase.language;
    // The old texts go only now, when the new section has been found; each failure above leaves
    // the table readable as it was.
    if (t->installed != -1) {
        FreeTexts(t);
        RewindTable(&t->texts);
    }
    t->installed = static_cast<int16_t>(column);
    t_List cells;
    InitXmlCellList(&cells);
    while (ReadXmlRow(s, &cells)) {
        if (IsListEmpty(&cells)) {
            continue;
        }
        t_Node *node = StepListEntries(&cells, column);
        auto *cell = reinterpret_cast<T_XML_CELL *>(node);
        const char *text = cell->text.text;
        // The next marker row, such as "[Menu]", ends the section, and so does an empty cell. A
        // text of the table therefore cannot begin with "[".
        if (!text || text[0] == 0 || text[0] == '[') {
            break;
        }
        const uint32_t before = t->texts.used;
        AddTableEntryResize(&t->texts, &cell->text, kGrowth);
        // The count tells whether the entry went in. If it did not, the cell keeps its text and
        // FreeXmlCells releases it.
        if (t->texts.used != before) {
            // The table owns the text now.
            cell->text.text = nullptr;
            cell->text.size = 0;
            // The name aliases the text that was just handed over, so it is cleared with it.
            cell->node.name = nullptr;
        }
        FreeXmlCells(&cells);
    }
    // Leaving the loop by break still holds the last row's cells.
    FreeXmlCells(&cells);
    RemoveResource(&s->resource);
    return true;
}

bool InstallMTextFromScript(T_MTEXT *t, const char *name, const char *section)
{
    char path[1024];
    const int n = std::snprintf(path, sizeof(path), "%s%s.xml", MakeResourcePath("Scripts"), name ? name : "");
    // snprintf returns the length it needed, so a value of 1024 or more means the path was cut; it
    // is refused rather than opened.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) {
        myprintf(1, "InstallMText: Could not open %s", name ? name : "");
        return false;
    }
    return InstallMText(t, path, section);
}

// ---- the XML reader ------------------------------------------------------------------

const char *FindXmlElement(T_XML_RANGE *out, const char *from, const char *end, const char *tag)
{
    char wanted[XML_NAME_MAX + 1];
    uint32_t n = 0;
    for (; tag && tag[n] && n < XML_NAME_MAX; ++n) {
        wanted[n] = ToUpperChar(tag[n]);
    }
    wanted[n] = 0;
    char name[XML_NAME_MAX + 1];
    const char *p = from;
    const char *content = nullptr;
    // Looks for the opening tag. A closing tag met here collects as "/ROW" and so cannot match
    // "ROW", and attributes are left out because the name ends at a blank.
    while (!IsXmlEnd(p, end)) {
        if (*p != '<') {
            ++p;
            continue;
        }
        p = CollectName(p + 1, end, name, true);
        const char *close = p;
        while (!IsXmlEnd(close, end) && *close != '>') {
            ++close;
        }
        if (IsXmlEnd(close, end)) {
            return nullptr;
        }
        const bool selfclosing = close > from && close[-1] == '/';
        p = close + 1;
        const size_t length = std::strlen(name);
        // "<Cell/>" names itself with the slash when nothing stands between.
        if (length > 0 && name[length - 1] == '/') {
            name[length - 1] = 0;
        }
        // The test for an empty name keeps over-long names, which CollectName empties, from
        // matching an empty tag.
        if (name[0] && std::strcmp(name, wanted) == 0) {
            if (selfclosing) {
                out->start = p;
                out->length = 0;
                return p;
            }
            content = p;
            break;
        }
    }
    if (!content) {
        return nullptr;
    }
    // Looks for the closing tag. Nesting is not counted: the first closing tag of that name ends
    // the content, which stops just before its "<".
    while (!IsXmlEnd(p, end)) {
        if (*p != '<' || p + 1 >= end || p[1] != '/') {
            ++p;
            continue;
        }
        const char *lt = p;
        p = CollectName(p + 2, end, name, false);
        if (IsXmlEnd(p, end)) {
            return nullptr;
        }
        ++p;
        if (name[0] && std::strcmp(name, wanted) == 0) {
            out->start = content;
            out->length = static_cast<uint32_t>(lt - content);
            return p;
        }
    }
    return nullptr;
}

uint32_t DecodeXmlText(char *text, uint32_t length)
{
    static constexpr struct {
        const char *name;
        char c;
    } kNamed[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
    // out never passes in, which is what lets one buffer serve for both. "a&amp;b" goes in with 7
    // bytes and returns 3; no terminator is written, that is left to the caller.
    uint32_t out = 0;
    for (uint32_t in = 0; in < length;) {
        if (text[in] != '&') {
            text[out++] = text[in++];
            continue;
        }
        const uint32_t left = length - in - 1;
        const char *p = text + in + 1;
        uint32_t used = 0;
        uint32_t code = 0;
        for (const auto &n : kNamed) {
            const uint32_t size = uint32_t(std::strlen(n.name));
            if (size <= left && std::memcmp(p, n.name, size) == 0) {
                used = size;
                code = uint8_t(n.c);
                break;
            }
        }
        // Three bytes behind the "&" are the least a numeric entity can have: "#", one digit and
        // ";". For "&#x41;" the digits start at index 2, value becomes 65, the ";" stands at 4,
        // used is 5 and in moves on by 6.
        if (used == 0 && left >= 3 && p[0] == '#') {
            const bool hex = p[1] == 'x' || p[1] == 'X';
            uint32_t i = hex ? 2 : 1;
            const uint32_t first = i;
            uint32_t value = 0;
            // Eight digits fit in 32 bits in either base, so value cannot wrap. A ninth digit
            // stands where ";" is expected and the entity stays as written.
            for (; i < left && i < first + 8; i++) {
                const char c = p[i];
                const int digit = c >= '0' && c <= '9'               ? c - '0'
                                  : hex && c >= 'a' && c <= 'f'      ? c - 'a' + 10
                                  : hex && c >= 'A' && c <= 'F'      ? c - 'A' + 10
                                                                     : -1;
                if (digit < 0) {
                    break;
                }
                value = value * (hex ? 16 : 10) + uint32_t(digit);
            }
            const bool sound = i > first && i < left && p[i] == ';' && value != 0 && value <= 0x10FFFF &&
                               (value < 0xD800 || value > 0xDFFF);
            if (sound) {
                used = i + 1;
                code = value;
            }
        }
        // Only the "&" itself is copied, and the scan goes on right behind it: "&&lt;" becomes
        // "&<".
        if (used == 0) {
            text[out++] = text[in++];
            continue;
        }
        // Every entity is longer than the bytes it stands for: the text only shrinks.
        in += 1 + used;
        // UTF-8 in one to four bytes by the size of the code; 0x20AC, for one, takes the third
        // branch and gives E2 82 AC.
        if (code < 0x80) {
            text[out++] = char(code);
        } else if (code < 0x800) {
            text[out++] = char(0xC0 | code >> 6);
            text[out++] = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text[out++] = char(0xE0 | code >> 12);
            text[out++] = char(0x80 | (code >> 6 & 0x3F));
            text[out++] = char(0x80 | (code & 0x3F));
        } else {
            text[out++] = char(0xF0 | code >> 18);
            text[out++] = char(0x80 | (code >> 12 & 0x3F));
            text[out++] = char(0x80 | (code >> 6 & 0x3F));
            text[out++] = char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

void InitXmlCellList(t_List *cells)
{
    InitList(cells, "cells", FreeCellNode, 0);
}

void FreeXmlCells(t_List *cells)
{
    EmptyList(cells, sizeof(T_XML_CELL));
}

bool ReadXmlRow(t_Script *s, t_List *cells)
{
    if (!cells->head) {
        InitXmlCellList(cells);
    }
    FreeXmlCells(cells);
    T_XML_RANGE row;
    // The cursor moves only when a whole row was found; at the end of the rows it stays where it
    // was.
    const char *behind = FindXmlElement(&row, s->cursor, s->end, "Row");
    if (!behind) {
        return false;
    }
    const char *p = row.start;
    // The cell search is held to this row, so it cannot run on into the next one.
    const char *rowend = row.start + row.length;
    T_XML_RANGE cell;
    while (const char *next = FindXmlElement(&cell, p, rowend, "Cell")) {
        T_XML_RANGE data;
        // An empty "<Cell/>" counts as a cell without data too. The cursor still passes the row,
        // so another call goes on with the row behind it.
        if (!FindXmlElement(&data, cell.start, cell.start + cell.length, "Data")) {
            FreeXmlCells(cells);
            s->cursor = const_cast<char *>(behind);
            return false;
        }
        // The cut counts the bytes as they stand in the file, before entities are decoded.
        const uint32_t length = data.length < XML_CELL_MAX ? data.length : XML_CELL_MAX;
        auto *node = reinterpret_cast<T_XML_CELL *>(AllocMemC(sizeof(T_XML_CELL)));
        char *text = node ? static_cast<char *>(AllocMem(length + 1)) : nullptr;
        // When memory runs out the half-made cell is released and the row ends with the cells read
        // so far.
        if (!text) {
            FreeMemSafe(node);
            break;
        }
        std::memcpy(text, data.start, length);
        const uint32_t decoded = DecodeXmlText(text, length);
        text[decoded] = 0;
        node->text.text = text;
        node->text.size = decoded + 1;
        // RowHasMarker reads the text through the node's name, so both pointers must change
        // together.
        node->node.name = text;
        AddTail(cells, &node->node);
        p = next;
    }
    s->cursor = const_cast<char *>(behind);
    return true;
}

bool FindXmlSection(t_Script *s, const char *name)
{
    // The two brackets of a marker count towards XML_NAME_MAX, which leaves 125 characters for the
    // name.
    if (!name || std::strlen(name) > XML_NAME_MAX - 2) {
        return false;
    }
    t_List cells;
    InitXmlCellList(&cells);
    bool found = false;
    // On success the cursor stands behind the marker's row, so the next ReadXmlRow gives the first
    // row of the section.
    while (!found && ReadXmlRow(s, &cells)) {
        found = RowHasMarker(&cells, name);
    }
    FreeXmlCells(&cells);
    return found;
}

bool FindScriptLanguageMarker(t_Script *s)
{
    const T_LANGUAGE *language = LanguageAtPosition(_ExecBase.language);
    if (!language) {
        myprintf(0, "FindScriptLanguageMarker: Could not find installed language %d", int(_ExecBase.language));
        return false;
    }
    const char *name = language->name.text ? language->name.text : "";
    if (FindXmlSection(s, name)) {
        return true;
    }
    myprintf(1, "FindScriptLanguageMarker: Could not find language %s in script %s", name,
             s->resource.node.name ? s->resource.node.name : (s->path.text ? s->path.text : ""));
    myprintf(1, "Defaulting to English.");
    // The switch holds for the whole program, yet this call still reports failure; a later install
    // starts with language 0.
    _ExecBase.language = 0;
    return false;
}

// ---- languages ------------------------------------------------------------------------

namespace {

void LangCommand(uint32_t code, t_sList *params)
{
    // Each getter moves p on, so the parameters are fetched in separate statements in the order of
    // the line: the evaluation order of call arguments is not fixed. The line has the flag before
    // the lcid, AddLanguage takes them the other way round.
    t_sNode *p = params->head;
    char *name = GetStringParam(&p);
    char *native = GetStringParam(&p);
    const int32_t ordinal = GetIntParam(&p);
    const int32_t number = GetIntParam(&p);
    const int32_t flag = GetIntParam(&p);
    const int32_t lcid = GetIntParam(&p);
    AddLanguage(name, native, static_cast<uint8_t>(ordinal), static_cast<uint32_t>(number),
                static_cast<uint16_t>(lcid), static_cast<uint8_t>(flag));
}

const T_SCRIPT_COMMAND kLangCommands[] = {
    {"LANG", 0, 6},
    {nullptr, 0, 0},
};

}  // namespace

void InitLanguages()
{
    // Added before the script is read, so English is there even when the system script cannot be
    // loaded.
    AddLanguage("English", "English", 0, 0, 1033, 0);
    t_Script *s = LoadScript(GetSystemIniPath(), SYSTEM_SCRIPT_CIPHER, nullptr, 0);
    if (!s) {
        return;
    }
    ReadScript(s, "Exec", kLangCommands, LangCommand, 1);
    RemoveResource(&s->resource);
}
