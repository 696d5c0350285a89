// The exec module's designed failure texts, one trigger each, as a hook and "Log.txt" see
// them: each arrives as it stands, and the log adds the only line end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "exec/chunks.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/mtext.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "exec/startup.h"
#include "exec/tables.h"
#include "exec/tests/testing.h"

namespace fs = std::filesystem;
using namespace exectest;

namespace {

// The last number of a row is its parameter count: K takes exactly two, so the cases below give it
// three and one to provoke the two complaints, while V takes any number. The row with the null
// name closes the table.
const T_SCRIPT_COMMAND kTable[] = {
    {"K", 1, 2},
    {"V", 2, SCRIPT_ALL_PARAMS},
    {nullptr, 0, 0},
};

// Does nothing with a command, so a case that uses it gets its log lines from the reader alone.
void Ignore(uint32_t, t_sList *) {}

class Messages : public testing::Test {
public:
    fs::path dir;
    // A copy of the whole base as it was before the test. Only the two log settings are put back
    // from it; the language number simply returns to 0.
    T_EXEC_BASE saved;

    void SetUp() override
    {
        dir = UniqueTempFolder("messages");
        saved = _ExecBase;
        InitResourceSystem(Sys(dir).c_str());
        AddScriptResourceHandler();
        const T_RESOURCEH_INIT sound = HandlerInitFor(RT_SND, 1);
        ASSERT_NE(NewResourceHandler(&sound), nullptr);
        // The list must be initialised before AddLanguage puts entries into it. English gets
        // number 0 and French number 1, so 7 in the language case below belongs to no entry.
        InitList(&_ExecBase.languages, "Languages", nullptr, 0);
        AddLanguage("English", "English", 0, 0, 1033, 0);
        AddLanguage("French", "Francais", 1, 1, 1036, 0);
        CatchLog();
        AllocString((Sys(dir) + "\\").c_str(), &_ExecBase.logpath);
        _ExecBase.logtofile = 1;
    }
    void TearDown() override
    {
        // Taken off first, so that messages from the closing steps below no longer reach the hook.
        SetPrintfPipe(nullptr);
        _ExecBase.logtofile = saved.logtofile;
        _ExecBase.loglevel = saved.loglevel;
        _ExecBase.language = 0;
        // The log file lies in the test's folder, so it is closed before RemoveTempFolder deletes
        // that folder.
        CloseLog();
        // The succ test stops at the list's end node, which carries no language; the null test
        // covers a list that was never initialised. Both strings are freed while the entries still
        // exist, since EmptyList then releases the nodes that point to them.
        for (t_Node *n = _ExecBase.languages.head; n && n->succ; n = n->succ) {
            FreeString(&reinterpret_cast<T_LANGUAGE *>(n)->name);
            FreeString(&reinterpret_cast<T_LANGUAGE *>(n)->nativename);
        }
        EmptyList(&_ExecBase.languages, sizeof(T_LANGUAGE));
        CloseResourceSystem();
        RemoveTempFolder(dir);
    }
    std::string Path(const char *name) const { return Sys(dir / name); }
    // A RIFF file of one chunk declared with size bytes that gets the bytes of data.
    void WriteChunk(const char *name, const char *mode, uint32_t size, const std::string &data) const
    {
        const std::string path = Path(name);   // the stream keeps the name's pointer
        // The same size is declared for the file and for the chunk inside it, so data of another
        // length misses both. Ten bytes against a declared 12 therefore make the case expect its
        // message twice.
        T_RFILE *out = OpenRIFFFile(path.c_str(), mode, RT_SND, size, 1);
        ASSERT_NE(out, nullptr);
        BeginIFFChunk(out, MakeChunkId('d', 'a', 't', 'a'), size);
        WriteStruct(out, data.data(), uint32_t(data.size()));
        // False is the right answer here, because each caller passes data that does not fill the
        // declared size exactly.
        EXPECT_FALSE(EndIFFChunk(out));
        CloseIFFFile(out);
    }

protected:

    // Reads the section of a script held in memory under the name "cases".
    static void ReadText(const char *text, const char *section, t_ScriptHandler handler = Ignore)
    {
        // The length leaves out the terminating zero, so the text ends right after its last
        // visible character. The cases "K=1" and "V=x," need this: the reader meets the end in the
        // middle of a command.
        t_Script *s = LoadScript("cases", 0, text, uint32_t(std::strlen(text)));
        ASSERT_NE(s, nullptr);
        ReadScript(s, section, kTable, handler, 1);
        RemoveResource(&s->resource);
    }
};

TEST_F(Messages, EachArrivesAsItStandsAndTakesOneLineOfTheLog)
{
    struct Case {
        const char *what;
        std::function<void(Messages &)> trigger;
        std::vector<std::string> lines;   // {dir} stands for the test's folder
    };
    // The rows run one after another in one fixture, so each trigger has to release what it opens.
    // Lines are listed in the order they must arrive; the missing script gives three because its
    // folder does not exist, and both the opening and the attempt to create the file fail.
    const Case cases[] = {
        {"a missing section", [](Messages &) { ReadText("[S]\nK=1,2\n", "Q"); },
         {"ReadScript: Could not find section Q in script cases"}},
        {"a missing script",
         [](Messages &m) { EXPECT_EQ(OpenScript(m.Path("none/x.ini").c_str(), 0, nullptr, 0), nullptr); },
         {"OpenScript: Could not open file {dir}\\none\\x.ini", "XR_CreateFile: Could not create file {dir}\\none\\x.ini",
          "OpenScript: Could not create file {dir}\\none\\x.ini"}},
        {"an unknown command", [](Messages &) { ReadText("[S]\nX=1\n", "S"); },
         {"FindScriptCommand: Cannot find entry X in command K in script cases"}},
        {"too many parameters", [](Messages &) { ReadText("[S]\nK=1,2,3\n", "S"); },
         {"ReadScript: Too many parameters for command K marker in script cases"}},
        {"too few parameters", [](Messages &) { ReadText("[S]\nK=1", "S"); },
         {"ReadScript: Not enough parameters for command K in script cases"}},
        {"a variable count cut by the end", [](Messages &) { ReadText("[S]\nV=x,", "S"); },
         {"ReadScript: Problem with variable number parameter command V in script cases"}},
        {"no handler", [](Messages &) { ReadText("[S]\n", "S", nullptr); },
         {"ReadScript: No Command handler (NULL pointer), script cases"}},
        {"a damaged marker", [](Messages &) { ReadText("[S\x1A]\n", "S"); },
         {"FindMarkerPoint: Syntax error reading marker S in script cases",
          "ReadScript: Could not find section S in script cases"}},
        {"a file that will not decipher",
         [](Messages &m) {
             // The text goes under the name with ".crf", where LoadFile looks when its second
             // argument is 1. The message still names the path the caller asked for, without that
             // ending.
             Write(m.dir / "x.txt.crf", "not enciphered at all");
             EXPECT_EQ(LoadFile(m.Path("x.txt").c_str(), 1), nullptr);
         },
         {"Could not decrypt the file : {dir}\\x.txt"}},
        {"a chunk written short, so its file's chunk too",
         [](Messages &m) { m.WriteChunk("short.wav", "W", 12, "0123456789"); },
         {"IFF Chunck size not reached : {dir}\\short.wav", "IFF Chunck size not reached : {dir}\\short.wav"}},
        {"a chunk written long, so its file's chunk too", [](Messages &m) { m.WriteChunk("long.wav", "WP", 2, "abc"); },
         {"IFF Chunck size superseded : {dir}\\long.wav", "IFF Chunck size superseded : {dir}\\long.wav"}},
        {"a text file without the language",
         [](Messages &) {
             const char *xml = "<Row><Cell><Data>[English]</Data></Cell></Row>";
             t_Script *s = LoadScript("Menus", 0, xml, uint32_t(std::strlen(xml)));
             ASSERT_NE(s, nullptr);
             // French is installed but has no column in this text, so the message can give its
             // name, and the line about English follows.
             _ExecBase.language = 1;
             EXPECT_FALSE(FindScriptLanguageMarker(s));
             // No installed language has the number 7, so the message can only show the number,
             // and no fallback line follows.
             _ExecBase.language = 7;
             // The first search read from the cursor, so it goes back to the start to give the
             // second one the same text.
             s->cursor = s->start;
             EXPECT_FALSE(FindScriptLanguageMarker(s));
             RemoveResource(&s->resource);
         },
         {"FindScriptLanguageMarker: Could not find language French in script Menus", "Defaulting to English.",
          "FindScriptLanguageMarker: Could not find installed language 7"}},
        {"tables of two entry sizes",
         [](Messages &) {
             // The entry sizes are 4 and 8, which is what makes CopyTable refuse. Both tables are
             // still emptied afterwards, since the refusal leaves them in the test's hands.
             T_TABLE a, b;
             AddTable(&a, 4, 4);
             AddTable(&b, 8, 4);
             CopyTable(&a, &b);
             EmptyTable(&a);
             EmptyTable(&b);
         },
         {"CopyTable: Source and dest entry sizes are different. Copy failed"}},
    };
    std::vector<std::string> all;
    for (const Case &c : cases) {
        // Emptied for each case, so that the comparison sees only this trigger's lines.
        gLog.clear();
        c.trigger(*this);
        std::vector<std::string> wanted;
        for (std::string line : c.lines) {
            const size_t at = line.find("{dir}");
            // Five is the length of the placeholder. The loop works on a copy of the line, so the
            // table itself keeps its placeholders.
            if (at != std::string::npos) {
                line.replace(at, 5, Sys(dir));
            }
            wanted.push_back(line);
        }
        EXPECT_EQ(gLog, wanted) << c.what;
        // Gathered over all the cases, because the log file is compared once, as a whole.
        all.insert(all.end(), gLog.begin(), gLog.end());
    }
    std::vector<std::string> file;
    // The log is still open here, as CloseLog runs only in TearDown, so the lines must already
    // have reached the file.
    std::istringstream in(Read(dir / "Log.txt"));
    for (std::string line; std::getline(in, line);) {
        file.push_back(line);
    }
    // Reading by lines drops one line end from each. A message that brought its own would leave an
    // empty line behind it and the two lists would differ.
    EXPECT_EQ(file, all) << "one line each in the file, and no empty ones";
}

}  // namespace
