// The project: its checked fields, its sources loaded from below the resolved source folder
// without following a link, and the project script written and read back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "exec/log.h"
#include "exec/script.h"
#include "exec/strings.h"
#include "plugins/polyglot/polyglot.h"

namespace {

// Each byte is xored in before the multiply, so two texts with the same bytes in another order
// give different steps. An empty source gives the start value.
uint64_t Hash(const std::string &data)
{
    uint64_t h = 1469598103934665603ull;
    for (const char c : data) {
        h = (h ^ uint8_t(c)) * 1099511628211ull;
    }
    return h;
}

// Nothing is escaped here: the text must already carry its own backslash escapes, or a quote
// inside it would end the word when Words() reads the line back.
std::string Quote(const std::string &text)
{
    return "\"" + text + "\"";
}

// The words of a script line: bare words, or quoted texts whose backslash escapes stay as
// written (so a text holding \" reads back whole).
std::vector<std::string> Words(std::string_view line)
{
    // Blanks, tabs and commas only separate, so "1,,2" gives two words and no empty one. An empty
    // word can come only from a quoted "".
    std::vector<std::string> out;
    size_t p = 0;
    while (p < line.size()) {
        const char c = line[p];
        if (c == ' ' || c == '\t' || c == ',') {
            ++p;
        } else if (c == '"') {
            size_t q = p + 1;
            while (q < line.size() && line[q] != '"') {
                // A backslash takes the character after it along, so \" does not end the text. At
                // the end of a line this can step past the last character, which is why the cut
                // below is limited to the line's size. A text with no closing quote runs to the
                // end of the line.
                q += line[q] == '\\' ? 2 : 1;
            }
            out.emplace_back(line.substr(p + 1, std::min(q, line.size()) - p - 1));
            p = q + 1;
        } else {
            size_t q = p;
            // A quote in the middle of a bare word is an ordinary character here; it opens a text
            // only at the start of a word.
            while (q < line.size() && line[q] != ' ' && line[q] != '\t' && line[q] != ',') {
                ++q;
            }
            out.emplace_back(line.substr(p, q - p));
            p = q;
        }
    }
    return out;
}

// The whole word has to be a decimal number: "12" is taken, "12x" and "" are not, and *value then
// stays as it was. A number too large for the type comes back as the type's limit, so callers
// check or clamp the range themselves.
bool Number(const std::string &word, int64_t *value)
{
    char *end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    if (word.empty() || end == nullptr || *end != 0) {
        return false;
    }
    *value = v;
    return true;
}

// The cast to unsigned char is needed because toupper() is undefined for negative values, which a
// plain char above 127 can have.
std::string Upper(std::string s)
{
    for (char &c : s) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// Compares the exact spelling, so "menu.cpp" and "Menu.cpp" count as two sources. Callers use -1
// both to find unknown names and to keep a name from being listed twice.
int32_t SourceNamed(const T_POLYGLOT_PROJECT &project, const std::string &name)
{
    for (size_t i = 0; i < project.sources.size(); ++i) {
        if (project.sources[i].name == name) {
            return int32_t(i);
        }
    }
    return -1;
}

// Reads as many bytes as fstat() reported and no more. Directories and devices are refused, as is
// a file above the limit, before any memory is taken for it. After a false return *out may hold a
// partly read file.
bool ReadBounded(int fd, std::string *out, size_t limit)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > limit) {
        return false;
    }
    out->resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out->size()) {
        const ssize_t n = read(fd, out->data() + got, out->size() - got);
        // A zero means the file became shorter after its size was taken, and it counts as a
        // failure so that no padded contents get through.
        if (n <= 0) {
            return false;
        }
        got += size_t(n);
    }
    return true;
}

// A regular file of the folder opened without following a link in its last component.
bool ReadBelow(const std::string &folder, const std::string &name, std::string *out, struct stat *st, size_t limit)
{
    // O_NOFOLLOW covers the last component only. The folder part is expected to be resolved
    // already, as realpath() does for sourcepath.
    const int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The times and size come from the open descriptor, so they belong to the file being read even
    // if its name is given to another file meanwhile.
    const bool ok = fstat(fd, st) == 0 && ReadBounded(fd, out, limit);
    close(fd);
    return ok;
}

}  // namespace

bool IsPolyglotIdentifier(const std::string &name)
{
    // The empty test must come first, as name[0] is read in the same condition.
    if (name.empty() || name.size() > 255 || std::isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

// Unlike an identifier it may start with a digit and hold a hyphen, so "menu-2" passes. Dots and
// slashes are refused because the name becomes part of a file name: OpenPolyglotProject() appends
// ".ini" to it.
bool IsPolyglotOutputName(const std::string &name)
{
    if (name.empty() || name.size() > 200) {
        return false;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

// At least one character must stand before the extension, so "a.cpp" passes and ".cpp" does not.
// Separators are refused to keep the file directly in the project's folder. An embedded zero is
// refused because open() would see only the part of the name before it.
bool IsPolyglotSourceName(const std::string &name)
{
    if (name.size() <= 4 || name.size() > 255 || name.find_first_of("/\\:") != std::string::npos || name == ".." ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    return Upper(name.substr(name.size() - 4)) == ".CPP";
}

// Takes a signed 64-bit value so that a negative length from a script ends at POLYGLOT_DEFINE_MIN
// instead of wrapping to a huge unsigned one.
uint32_t ClampDefineLength(int64_t length)
{
    return uint32_t(std::clamp<int64_t>(length, POLYGLOT_DEFINE_MIN, POLYGLOT_DEFINE_MAX));
}

// A source that cannot be read stays in the project with empty contents and loaded off.
// CreatePolyglotProject() and OpenPolyglotProject() ignore the result and go on, so one missing
// file does not refuse the project.
bool LoadPolyglotSource(T_POLYGLOT_PROJECT *project, int32_t source)
{
    T_POLYGLOT_SOURCE &src = project->sources[size_t(source)];
    struct stat st {};
    src.loaded = ReadBelow(project->sourcepath, src.name, &src.contents, &st, POLYGLOT_MAX_SOURCE);
    if (!src.loaded) {
        // A failed read can leave part of the file behind, and that must not reach the extraction.
        src.contents.clear();
        myprintf(1, "Polyglot: could not load %s", src.name.c_str());
        return false;
    }
    // One zero byte anywhere marks the source as binary.
    src.binary = std::memchr(src.contents.data(), 0, src.contents.size()) != nullptr;
    src.size = src.contents.size();
    // Nanoseconds in one number: 2 seconds and 5 nanoseconds become 2000000005.
    src.mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    src.hash = Hash(src.contents);
    return true;
}

bool CreatePolyglotProject(T_POLYGLOT_PROJECT *project, const std::string &folder, const std::string &prefix,
                           const std::string &output, const std::string &varname, uint32_t maxlen,
                           uint32_t system, const std::vector<std::string> &files, std::string *error,
                           t_PolyglotStage stage, void *data)
{
    *project = T_POLYGLOT_PROJECT{};
    if (!IsPolyglotIdentifier(prefix) || !IsPolyglotIdentifier(varname) || !IsPolyglotOutputName(output)) {
        *error = "The prefix and the variable must be C identifiers, the output file a plain name";
        // The project was already reset above, so a refusal leaves the caller with an empty or
        // partly filled one and the reason in *error.
        return false;
    }
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr) {
        *error = "The folder " + folder + " cannot be found";
        return false;
    }
    // The resolved path is kept, so links in the given folder are followed once, here, and not
    // again at each read.
    project->sourcepath = resolved;
    // The prefix is stored in capitals, "sample" as "SAMPLE", while the variable keeps its case.
    project->prefix = Upper(prefix);
    project->output = output;
    project->varname = varname;
    project->maxlen = ClampDefineLength(maxlen);
    project->system = system;
    for (const std::string &name : files) {
        if (!IsPolyglotSourceName(name)) {
            *error = "The project names a file outside its folder: " + name;
            return false;
        }
        // A name given twice is listed once, at its first place.
        if (SourceNamed(*project, name) < 0) {
            project->sources.push_back({});
            project->sources.back().name = name;
        }
    }
    // Sources are loaded and extracted one by one before the next two passes, since duplicates can
    // lie in different files. The stage callback gets 0 with the source's index, then 1 before
    // duplicates are removed and 2 before the defines are made.
    for (size_t i = 0; i < project->sources.size(); ++i) {
        if (stage != nullptr) {
            stage(0, uint32_t(i), data);
        }
        LoadPolyglotSource(project, int32_t(i));
        ExtractSourceTexts(project, int32_t(i));
    }
    if (stage != nullptr) {
        stage(1, 0, data);
    }
    RemoveDuplicateTexts(project);
    if (stage != nullptr) {
        stage(2, 0, data);
    }
    // Runs after the duplicates are gone, so that a repeated text does not get a define of its
    // own.
    GenerateDefines(project);
    // A new project has no saved script yet, so it starts as changed.
    project->changed = true;
    return true;
}

// Writes what DecodePolyglotScript() reads. FILES must come before the DISCARD lines, because
// those name their source and the reader looks it up in the list read so far. The language root is
// not written; OpenPolyglotProject() gets it from its caller.
std::string EncodePolyglotScript(const T_POLYGLOT_PROJECT &project)
{
    std::string s = "[Project]\n";
    s += "DEFINE_PREFIX " + Quote(project.prefix) + "\n";
    s += "OUTPUT_FILE " + Quote(project.output) + "\n";
    s += "VARNAME " + Quote(project.varname) + "\n";
    s += "DEFINE_LEN " + std::to_string(project.maxlen) + "\n";
    s += "SYSTEM " + std::to_string(project.system) + "\n";
    s += "FORMAT " + std::to_string(project.format) + "\n";
    s += "FILES";
    for (const T_POLYGLOT_SOURCE &src : project.sources) {
        s += " " + Quote(src.name);
    }
    s += "\n";
    for (const int32_t i : project.discards) {
        const T_POLYGLOT_TEXT &t = project.pool[size_t(i)];
        const std::string file = t.source >= 0 ? project.sources[size_t(t.source)].name : std::string();
        s += "DISCARD " + Quote(t.text) + " " + Quote(file) + " " + std::to_string(t.line) + " " +
             std::to_string(t.refs) + " " + std::to_string(t.bare) + "\n";
    }
    return s;
}

// Adds to the project it is given, so the caller resets it first. A bad name or file refuses the
// script, while a bad number, a bad DISCARD line or an unknown command is logged and dropped.
bool DecodePolyglotScript(T_POLYGLOT_PROJECT *project, const char *data, size_t size, std::string *error)
{
    // The line views below point into this copy, so it has to live as long as the loop.
    const std::string text(data, size);
    bool inside = false;
    bool sawfiles = false;
    for (const T_POLYGLOT_LINE &l : SplitPolyglotLines(text)) {
        std::string_view line(text.data() + l.start, l.length);
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == ';') {
            continue;
        }
        line = line.substr(first);
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // For "[Project]" the bracket closes at 8 and the seven characters from 1 are compared
            // without regard to case. Another section, or a bracket left open, turns reading off
            // until the next "[Project]".
            inside = close != std::string_view::npos && Upper(std::string(line.substr(1, close - 1))) == "PROJECT";
            continue;
        }
        if (!inside) {
            continue;
        }
        std::vector<std::string> w = Words(line);
        // A line of commas alone has no words, and w[0] below needs one.
        if (w.empty()) {
            continue;
        }
        const std::string key = Upper(w[0]);
        int64_t n = 0;
        if (key == "DEFINE_PREFIX" || key == "VARNAME") {
            if (w.size() < 2 || !IsPolyglotIdentifier(w[1])) {
                *error = "The project's " + key + " is not a C identifier";
                return false;
            }
            (key == "VARNAME" ? project->varname : project->prefix) = key == "VARNAME" ? w[1] : Upper(w[1]);
        } else if (key == "OUTPUT_FILE") {
            if (w.size() < 2 || !IsPolyglotOutputName(w[1])) {
                *error = "The project's OUTPUT_FILE is not a plain name";
                return false;
            }
            project->output = w[1];
        } else if (key == "DEFINE_LEN" || key == "SYSTEM" || key == "FORMAT") {
            if (w.size() < 2 || !Number(w[1], &n)) {
                // The value set before, or the default, stays in force.
                myprintf(1, "Polyglot: %s without a number dropped", key.c_str());
                continue;
            }
            if (key == "DEFINE_LEN") {
                project->maxlen = ClampDefineLength(n);
            } else {
                (key == "SYSTEM" ? project->system : project->format) = n != 0 ? 1u : 0u;
            }
        } else if (key == "FILES") {
            // Noted apart from the list itself, so a FILES line without names still counts as
            // present.
            sawfiles = true;
            for (size_t i = 1; i < w.size(); ++i) {
                if (!IsPolyglotSourceName(w[i])) {
                    *error = "The project names a file outside its folder: " + w[i];
                    return false;
                }
                if (SourceNamed(*project, w[i]) < 0) {
                    project->sources.push_back({});
                    project->sources.back().name = w[i];
                }
            }
        } else if (key == "DISCARD") {
            int64_t line = 0, refs = 0, bare = 0;
            // An unknown file name gives -1 and the line is dropped below, so DISCARD works only
            // after the FILES line that names its source.
            const int32_t source = w.size() >= 3 ? SourceNamed(*project, w[2]) : -1;
            // The word count is tested first, which keeps w[3] to w[5] in range. The limits on
            // line and refs make the narrowing casts below exact; refs has to fit 16 bits.
            if (w.size() < 6 || source < 0 || !Number(w[3], &line) || !Number(w[4], &refs) || !Number(w[5], &bare) ||
                line < 0 || line > INT32_MAX || refs < 1 || refs > 0xFFFF || w[1].empty()) {
                myprintf(1, "Polyglot: a DISCARD line dropped");
                continue;
            }
            T_POLYGLOT_TEXT t;
            t.text = w[1];
            t.source = source;
            t.line = uint32_t(line);
            t.refs = uint16_t(refs);
            t.bare = bare != 0;
            t.discarded = 1;
            t.list = POLYGLOT_IN_DISCARDS;
            // The pool's size before the push is the index the text is about to get, so these two
            // lines must keep their order.
            project->discards.push_back(int32_t(project->pool.size()));
            project->pool.push_back(std::move(t));
        } else {
            myprintf(1, "Polyglot: unknown project command %s dropped", key.c_str());
        }
    }
    // DEFINE_LEN, SYSTEM and FORMAT may be missing and keep their defaults.
    if (project->prefix.empty() || project->varname.empty() || project->output.empty() || !sawfiles) {
        *error = "The project script lacks DEFINE_PREFIX, OUTPUT_FILE, VARNAME or FILES";
        return false;
    }
    return true;
}

// The project's folder is the one its script lies in. With format 0 the texts are extracted from
// the sources again, otherwise they are rebuilt from the header and the language script.
bool OpenPolyglotProject(T_POLYGLOT_PROJECT *project, const std::string &script, const std::string &languageroot,
                         std::string *error)
{
    *project = T_POLYGLOT_PROJECT{};
    char resolved[PATH_MAX];
    if (realpath(script.c_str(), resolved) == nullptr) {
        *error = "The project " + script + " cannot be found";
        return false;
    }
    std::string path = resolved;
    // realpath() gives an absolute path, so a slash is found: "/work/Polyglot.ini" splits into
    // "/work" and "Polyglot.ini". For a linked script this is the folder of the link's target.
    const size_t slash = path.rfind('/');
    project->sourcepath = path.substr(0, slash);
    project->languageroot = languageroot;
    std::string text;
    struct stat st {};
    if (!ReadBelow(project->sourcepath, path.substr(slash + 1), &text, &st, POLYGLOT_MAX_SCRIPT)) {
        *error = "The project " + script + " cannot be read";
        return false;
    }
    if (!DecodePolyglotScript(project, text.data(), text.size(), error)) {
        *error = "The project " + script + ": " + *error;
        return false;
    }
    for (size_t i = 0; i < project->sources.size(); ++i) {
        LoadPolyglotSource(project, int32_t(i));
        ExtractSourceTexts(project, int32_t(i));
    }
    if (project->format == 0) {
        // A text the user discarded stays out when its source is extracted again.
        std::erase_if(project->texts, [&](int32_t i) {
            const T_POLYGLOT_TEXT &t = project->pool[size_t(i)];
            for (const int32_t d : project->discards) {
                // Source, line and text must all agree, so the same words on another line stay.
                // Only the index leaves the list; the pool entry remains, which keeps the other
                // indices valid.
                const T_POLYGLOT_TEXT &x = project->pool[size_t(d)];
                if (x.source == t.source && x.line == t.line && x.text == t.text) {
                    return true;
                }
            }
            return false;
        });
        RemoveDuplicateTexts(project);
        GenerateDefines(project);
        return true;
    }
    // Built sources hold defines: the names from the header, the texts from the language script.
    std::string header;
    std::vector<std::string> names;
    // A missing header is not an error: the project opens with no names and so no texts.
    if (ReadBelow(project->sourcepath, POLYGLOT_HEADER, &header, &st, POLYGLOT_MAX_SOURCE)) {
        for (const T_POLYGLOT_LINE &l : SplitPolyglotLines(header)) {
            const std::string_view line(header.data() + l.start, l.length);
            const size_t at = line.find("#define ");
            if (at == std::string_view::npos) {
                continue;
            }
            // 8 is the length of "#define ". From "#define SAMPLE_START_RACE" followed by tabs and
            // 0, the name ends at the first tab. A macro with parameters fails the identifier test
            // because of its bracket.
            size_t p = at + 8, q = p;
            while (q < line.size() && line[q] != ' ' && line[q] != '\t') {
                ++q;
            }
            if (IsPolyglotIdentifier(std::string(line.substr(p, q - p)))) {
                names.emplace_back(line.substr(p, q - p));
            }
        }
    }
    std::vector<std::string> texts;
    std::string language;
    const std::string folder = PolyglotLanguageFolder(*project);
    if (ReadBelow(folder, project->output + ".ini", &language, &st, POLYGLOT_MAX_SCRIPT)) {
        t_Script *s = OpenScript("Polyglot language", 0, language.data(), uint32_t(language.size()));
        if (s != nullptr) {
            s->cursor = s->start;
            if (FindMarker(s, "English") && FindMarkerCurrent(s, "Common")) {
                // The fields are read with their escapes kept, as they were written.
                const std::string rest(s->cursor, size_t(s->end - s->cursor));
                for (const T_POLYGLOT_LINE &l : SplitPolyglotLines(rest)) {
                    const std::vector<std::string> w = Words(std::string_view(rest.data() + l.start, l.length));
                    if (w.empty()) {
                        continue;
                    }
                    // The next section's header ends the texts, as does a line whose first word is
                    // empty.
                    if (w[0].empty() || w[0][0] == '[') {
                        break;
                    }
                    // A line may hold several texts; they join in reading order, which the pairing
                    // by position below relies on.
                    texts.insert(texts.end(), w.begin(), w.end());
                }
            }
            CloseScript(s);
        }
    }
    if (texts.size() < names.size()) {
        myprintf(1, "Polyglot: %zu defines have no text", names.size() - texts.size());
    }
    // Name and text belong together by position: define 0 takes text 0. A name beyond the last
    // text gets an empty one, so the defines keep their numbers.
    for (size_t i = 0; i < names.size(); ++i) {
        T_POLYGLOT_TEXT t;
        t.text = i < texts.size() ? texts[i] : std::string();
        // Both lists take the index the text gets from the push below, so the push has to come
        // last.
        project->texts.push_back(int32_t(project->pool.size()));
        project->defines.push_back({names[i], int32_t(project->pool.size())});
        project->pool.push_back(std::move(t));
    }
    return true;
}
