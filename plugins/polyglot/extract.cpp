// Extraction: the lines of a source, its quoted texts by the comment, include and letter rules,
// duplicate merging and define names.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "plugins/polyglot/polyglot.h"

namespace {

// Turns a loaded source into texts and gives each text a define name. ExtractSourceTexts walks the
// lines from SplitPolyglotLines, passes over comments and includes, and puts the literals that
// ScanPolyglotLiterals finds into the project's pool. RemoveDuplicateTexts then leaves one entry
// per distinct text, and GenerateDefines names what remains, so they are meant to run in that
// order. The project's lists and defines refer to texts by pool index; nothing here removes a pool
// entry, so those indices stay valid.
bool Holds(std::string_view line, const char *what)
{
    return line.find(what) != std::string_view::npos;
}

// Set when a "}" comes before any ";" from the end; with neither, when the line is at most five
// characters longer than the text.
uint8_t BareDefine(std::string_view line, size_t textlength)
{
    // The table row {1, "Quit"}, meets its brace first and gives 1; the statement Print("Quit");
    // meets the semicolon first and gives 0.
    for (size_t i = line.size(); i-- > 0;) {
        if (line[i] == '}') {
            return 1;
        }
        if (line[i] == ';') {
            return 0;
        }
    }
    // The quotes take two of the five characters, leaving three for things like indentation and a
    // comma: "Quit", is 7 long against 4 + 5, so it gives 1.
    return line.size() <= textlength + 5 ? 1 : 0;
}

char MapDefineChar(char c)
{
    switch (c) {
    case ' ': return '_';
    case '%': return 'P';
    case '(': return 'Z';
    case ')': return 'Y';
    case '*': return 'S';
    case '.': return 'D';
    case '/': return 'F';
    case ':': return 'C';
    case '\\': return 'B';
    default: break;
    }
    // MakeDefineName passes upper-case text, so what falls through to Z is mainly digits and other
    // punctuation: "GO 2!" becomes "GO_ZZ".
    return (c >= 'A' && c <= 'Z') || c == '_' ? c : 'Z';
}

}  // namespace

bool IsIdentChar(char c)
{
    // The cast is needed because isalnum is undefined for negative values, which a plain char
    // above 127 may have.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

size_t SkipPolyglotCharLiteral(const char *text, size_t length, size_t p)
{
    // A quote after a digit is a digit separator (1'000), not a character literal.
    if (p > 0 && IsIdentChar(text[p - 1])) {
        return p + 1;
    }
    // Steps over one character, or two after a backslash, and then wants the closing quote. For
    // '"' this returns 3 positions on, so the inner double quote does not open a text. Without a
    // closing quote there, the scan moves on by one.
    size_t q = p + 1;
    q += q < length && text[q] == '\\' ? 2 : 1;
    return q < length && text[q] == '\'' ? q + 1 : p + 1;
}

std::vector<T_POLYGLOT_LINE> SplitPolyglotLines(const std::string &text)
{
    std::vector<T_POLYGLOT_LINE> lines;
    size_t start = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            // A carriage return followed by a line feed is one ending of length 2: "a\r\nb" gives
            // {0, 1, 2} and {3, 1, 0}. The step on i below keeps the line feed from making an
            // empty line.
            const size_t ending = text[i] == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
            lines.push_back({start, i - start, ending});
            i += ending - 1;
            start = i + 1;
        }
    }
    // A last line without an ending gets length 0 for it; text that ends in a newline adds no
    // empty line.
    if (start < n) {
        lines.push_back({start, n - start, 0});
    }
    return lines;
}

bool PolyglotTextCounts(const std::string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' || c == '\\') {
            // Skips the character after a percent sign or backslash, so "%d\n" has no letter of
            // its own and does not count, while "Laps: %d" does.
            ++i;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            return true;
        }
    }
    return false;
}

std::vector<T_POLYGLOT_LITERAL> ScanPolyglotLiterals(const char *line, size_t length)
{
    std::vector<T_POLYGLOT_LITERAL> out;
    size_t p = 0;
    while (p < length) {
        const char c = line[p];
        if (c == '"') {
            size_t q = p + 1;
            while (q < length && line[q] != '"') {
                // An escape moves two characters, so \" does not close the text. The step may pass
                // the end of the line, which the check below catches.
                q += line[q] == '\\' ? 2 : 1;
            }
            if (q >= length) {
                break;                       // runs past the line: no text
            }
            // A literal with an encoding prefix or a suffix (L"", u8"", ""s) is not replaced:
            // a define in its place would change the token.
            const bool affixed = (p > 0 && IsIdentChar(line[p - 1])) || (q + 1 < length && IsIdentChar(line[q + 1]));
            // Empty literals are dropped. The text is stored as spelled in the source, escapes
            // included, with the column of its opening quote.
            if (q > p + 1 && !affixed) {
                out.push_back({std::string(line + p + 1, q - p - 1), p});
            }
            p = q + 1;
        } else if (c == '\'') {
            p = SkipPolyglotCharLiteral(line, length, p);
        } else {
            ++p;
        }
    }
    return out;
}

void ExtractSourceTexts(T_POLYGLOT_PROJECT *project, int32_t source)
{
    T_POLYGLOT_SOURCE &src = project->sources[size_t(source)];
    if (!src.loaded || src.binary || project->format != 0) {
        return;
    }
    bool block = false;
    uint32_t number = 0;
    for (const T_POLYGLOT_LINE &l : SplitPolyglotLines(src.contents)) {
        const std::string_view line(src.contents.data() + l.start, l.length);
        // Counted for skipped lines too, so it stays the line's zero-based position in the source.
        const uint32_t at = number++;
        if (block) {
            block = !Holds(line, "*/");
            continue;
        }
        if (Holds(line, "//")) {
            continue;
        }
        if (Holds(line, "/*")) {
            block = true;
            continue;
        }
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && line.substr(first).starts_with("#include")) {
            continue;
        }
        for (T_POLYGLOT_LITERAL &lit : ScanPolyglotLiterals(line.data(), line.size())) {
            if (!PolyglotTextCounts(lit.text)) {
                continue;
            }
            T_POLYGLOT_TEXT text;
            // Must come before the move below, which leaves the literal's length unspecified.
            text.bare = BareDefine(line, lit.text.size());
            text.text = std::move(lit.text);
            text.source = source;
            text.line = at;
            const auto index = int32_t(project->pool.size());
            project->pool.push_back(std::move(text));
            project->texts.push_back(index);
            if (src.firsttext < 0) {
                src.firsttext = index;
            }
        }
    }
}

void RemoveDuplicateTexts(T_POLYGLOT_PROJECT *project)
{
    // The keys are views into the pool's strings; they hold because the pool does not grow or
    // shrink in this function. Comparison is exact, so "Options" and "options" stay separate.
    std::unordered_map<std::string_view, int32_t> first;
    std::vector<int32_t> kept;
    for (const int32_t i : project->texts) {
        T_POLYGLOT_TEXT &t = project->pool[size_t(i)];
        const auto [it, fresh] = first.emplace(t.text, i);
        if (fresh) {
            kept.push_back(i);
            continue;
        }
        T_POLYGLOT_TEXT &original = project->pool[size_t(it->second)];
        // The count stops at 65535 instead of wrapping to zero.
        original.refs = uint16_t(original.refs < 0xFFFF ? original.refs + 1 : original.refs);
        t.dupof = it->second;
        t.list = POLYGLOT_IN_DUPS;
        project->dups.push_back(i);
    }
    project->texts = std::move(kept);
}

std::string MakeDefineName(T_POLYGLOT_PROJECT *project, int32_t text)
{
    std::string upper = project->prefix + "_" + project->pool[size_t(text)].text;
    for (char &c : upper) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    // The cut counts from the prefix's length; a prefix as long as the cut keeps "_" and one
    // character, so the name stays an identifier.
    const size_t limit = std::max<size_t>(project->maxlen, project->prefix.size() + 2);
    std::string name;
    // Starting at the prefix's length while the prefix is also copied makes the cut count it
    // twice. With prefix "GAME" and limit 16, twelve characters are kept: "GAME_START RACE"
    // becomes "GAME_START_R".
    size_t counter = project->prefix.size();
    for (const char c : upper) {
        if (counter >= limit) {
            break;
        }
        name.push_back(MapDefineChar(c));
        ++counter;
    }
    std::string unique = name;
    // A name already taken gets 1, 2 and so on appended to the cut name, so the result can run
    // past the maximum length.
    for (uint32_t n = 1;; ++n) {
        bool taken = false;
        for (const T_POLYGLOT_DEFINE &d : project->defines) {
            if (d.name == unique) {
                taken = true;
                break;
            }
        }
        if (!taken) {
            break;
        }
        unique = name + std::to_string(n);
    }
    // Recorded at once, so the next call sees the name as taken.
    project->defines.push_back({unique, text});
    return unique;
}

void GenerateDefines(T_POLYGLOT_PROJECT *project)
{
    project->defines.clear();
    for (const int32_t i : project->texts) {
        MakeDefineName(project, i);
    }
}

bool DiscardPolyglotText(T_POLYGLOT_PROJECT *project, int32_t text)
{
    if (text < 0 || size_t(text) >= project->pool.size()) {
        return false;
    }
    // A duplicate stands for its original, so discarding either one discards the whole group.
    const int32_t original = project->pool[size_t(text)].dupof >= 0 ? project->pool[size_t(text)].dupof : text;
    // An original that has already left the list makes the call return false with nothing changed.
    const auto at = std::find(project->texts.begin(), project->texts.end(), original);
    if (at == project->texts.end()) {
        return false;
    }
    project->texts.erase(at);
    std::erase_if(project->defines, [&](const T_POLYGLOT_DEFINE &d) { return d.text == original; });
    const auto discard = [&](int32_t i) {
        project->pool[size_t(i)].discarded = 1;
        project->pool[size_t(i)].list = POLYGLOT_IN_DISCARDS;
        project->discards.push_back(i);
    };
    discard(original);
    // The duplicates' define went with the original, so they move to the discards together with
    // it.
    std::erase_if(project->dups, [&](int32_t i) {
        if (project->pool[size_t(i)].dupof != original) {
            return false;
        }
        discard(i);
        return true;
    });
    project->changed = true;
    return true;
}
