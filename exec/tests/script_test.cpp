// The script reader over fixture files (LF and CR LF) and over texts that end without a
// terminator, the parameter getters, shared texts and buffer ownership, and the writer:
// sections replaced in place, appended, quoted so that every text reads back as itself.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "exec/tests/testing.h"

namespace fs = std::filesystem;
using namespace exectest;

namespace {

// One handler call as the tests compare it. The parameter texts are copied, and the defaulted
// equality lets EXPECT_EQ match whole lists of calls, code and texts together.
struct Call {
    uint32_t code;
    std::vector<std::string> params;
    bool operator==(const Call &) const = default;
};

// A handler is handed nothing but the code and the parameter list, so Record leaves what it saw in
// this global. SetUp empties it, and a test that reads several times has to clear it before each
// read it compares.
std::vector<Call> gCalls;

// Copies the texts instead of keeping the pointers, because the reader uses its nodes and text
// buffer again for the next line.
void Record(uint32_t code, t_sList *params)
{
    Call call{code, {}};
    // The list ends with a node that has no successor and holds no parameter, so the loop stops in
    // front of it. A command without parameters therefore records an empty list.
    for (t_sNode *n = params->head; n->succ; n = n->succ) {
        call.params.emplace_back(reinterpret_cast<T_SCRIPT_PARAM *>(n)->text.text);
    }
    gCalls.push_back(call);
}

// Puts a CR in front of each LF. The input must have plain LF ends, since a text that is already
// CR LF would get a second CR.
std::string ToCRLF(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// The search goes on behind the inserted text, so a replacement that itself contains the pattern
// is not replaced again. The pattern must not be empty: an empty one is found at any position and
// the loop would not end.
std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The columns are keyword, code passed to the handler, and number of parameters. K takes exactly
// two, ONE exactly one and V whatever its line holds, so the expected calls below carry the codes
// 1, 2 and 3. The row with the null name ends the table.
const T_SCRIPT_COMMAND kTable[] = {
    {"K", 1, 2},
    {"ONE", 2, 1},
    {"V", 3, SCRIPT_ALL_PARAMS},
    {nullptr, 0, 0},
};

// Gives each test its own folder, a fresh resource system that knows scripts, and a caught log.
// Scripts that a test leaves open are closed with the resource system.
class Script : public testing::Test {
protected:
    fs::path dir;

    // The folder has to exist first because the resource system is given its path, and the script
    // handler can be added only to a system that is up. The log is caught last, so tests start
    // behind whatever the set-up itself logs.
    void SetUp() override
    {
        dir = UniqueTempFolder("script");
        InitResourceSystem(Sys(dir).c_str());
        AddScriptResourceHandler();
        gCalls.clear();
        CatchLog();
    }
    // The resource system goes before the folder, so scripts still open are closed while their
    // files exist.
    void TearDown() override
    {
        SetPrintfPipe(nullptr);
        CloseResourceSystem();
        RemoveTempFolder(dir);
    }
    // Reads the section of the file through the command table; the log lines of the read.
    std::vector<std::string> ReadFile(const std::string &name, const std::string &text, const char *section)
    {
        Write(dir / name, text);
        t_Script *s = LoadScript(Sys(dir / name).c_str(), 0, nullptr, 0);
        EXPECT_NE(s, nullptr);
        if (!s) {
            return {};
        }
        // Loading may log too. Clearing here leaves just the lines of the read in the result.
        gLog.clear();
        ReadScript(s, section, kTable, Record, 1);
        // Copied before the script is removed, so that nothing logged while closing it can get in.
        std::vector<std::string> log = gLog;
        RemoveResource(&s->resource);
        return log;
    }
};

// One row of the reader's table test: a text, the section asked for, and the exact calls and log
// lines the read must give. A null section reads from the start of the text up to the first
// marker.
struct ReadCase {
    const char *text;                 // "\n" becomes CR LF in the second run
    const char *section;
    std::vector<Call> calls;
    std::vector<std::string> log;     // {path} stands for the script's path
    const char *why;
};

// Two rows show how a stray "[" acts. Looking for B in "[A] X=1 [junk [B]", the search passes
// "[junk", warns that it has no "]" on its line and goes on to find B. Looking for A in a similar
// text, the marker is found before the search gets to "[junk", so nothing is logged, and the
// reader hands "[junk" to V as an ordinary word. Calls and log are compared whole, so an extra
// call or line fails a row as surely as a missing one.
const ReadCase kReadCases[] = {
    {"[S]\nK=1,2\nK 1 2\n", "S", {{1, {"1", "2"}}, {1, {"1", "2"}}}, {}, "an equals sign and commas read as blanks do"},
    {"[S]\nK=\"a b\",c\n", "S", {{1, {"a b", "c"}}}, {}, "a double-quoted blank stays in its one parameter"},
    {"[S]\nK='it\\'s',x\n", "S", {{1, {"it's", "x"}}}, {}, "a backslash in single quotes makes the quote literal"},
    {"[S]\nK=ab\"c d\",\"\"\n", "S", {{1, {"abc d", ""}}}, {}, "a quoted part joins the word before it; \"\" is empty"},
    {"[S]\nK=1,2,3\nONE=x\n", "S", {{2, {"x"}}},
     {"ReadScript: Too many parameters for command K marker in script {path}"}, "too many: the handler is not called"},
    {"[S]\nK=1", "S", {{1, {"1"}}},
     {"ReadScript: Not enough parameters for command K in script {path}"}, "not enough: logged once, called with one"},
    {"[Exec]\nk=5,6\n", "EXEC", {{1, {"5", "6"}}}, {}, "marker and keyword matched without case"},
    {"[Exec]\nK=5,6\n", "exec", {{1, {"5", "6"}}}, {}, "lower-case section name"},
    {"[S]\nONE=\n[T]\nK=1,2\n", "S", {{2, {"[T]"}}, {1, {"1", "2"}}}, {},
     "a parameter is taken from the next line, even a marker, and the reading goes on behind it"},
    {"[S]\nK=1,2", "S", {{1, {"1", "2"}}}, {}, "the last word without a line break"},
    {"[S]\nV\nV=a,b,c\n", "S", {{3, {}}, {3, {"a", "b", "c"}}}, {}, "a variable count takes the rest of the line"},
    {"[S]\n// note [X]\n/* two\nlines */\nK=1,2\n// last", "S", {{1, {"1", "2"}}}, {},
     "comments on lines of their own, the last without a line break"},
    {"[S]\nK=1 // two\nONE=x\n", "S", {{1, {"1", ""}}, {2, {"x"}}}, {},
     "a comment where a parameter is due gives an empty one, not the next line's word"},
    {"[S]\nX=1\nK=1,2\n", "S", {{1, {"1", "2"}}},
     {"FindScriptCommand: Cannot find entry X in command K in script {path}"}, "an unknown keyword is reported and its line dropped"},
    {"[S]\nK=1,2\n", "Q", {}, {"ReadScript: Could not find section Q in script {path}"}, "a missing section is a warning"},
    {"[S]\nK=1,2\n[T]\nK=3,4\n", "S", {{1, {"1", "2"}}}, {}, "the next marker ends the section"},
    {"[A]\nX=1 [junk\n[B]\nK=1,2\n", "B", {{1, {"1", "2"}}},
     {"FindMarkerPoint: Unclosed marker junk in script {path}"}, "a \"[\" without its \"]\" on its line is no marker"},
    {"[A]\nX=1 [junk\nRUN=1\n\n[Desktop]\nONE=0\n", "Desktop", {{2, {"0"}}},
     {"FindMarkerPoint: Unclosed marker junk in script {path}"}, "a stray \"[\" hides no later section"},
    {"[A]\nV=a [junk\nONE=x\n[B]\nK=3,4\n", "A", {{3, {"a", "[junk"}}, {2, {"x"}}}, {},
     "nor the lines of its own section behind it: it is a word of its line"},
    {"K=0,0\n[S]\nK=1,2\n", nullptr, {{1, {"0", "0"}}}, {}, "no section: from the start to the first marker"},
    {"[S]\nK=\"abc", "S", {{1, {"abc"}}},
     {"ReadScript: Not enough parameters for command K in script {path}"}, "an open quote ends at the end of the text"},
    {"[S]\nV=x", "S", {{3, {"x"}}}, {}, "a variable count at the end of the text"},
    {"[S]\nV=x,", "S", {{3, {"x"}}},
     {"ReadScript: Problem with variable number parameter command V in script {path}"}, "the text ends inside the line"},
};

// Each row runs twice, once with LF and once with CR LF ends, and must give the same calls and log
// both times.
TEST_F(Script, ReadsFixtureFilesWithBothLineEnds)
{
    int n = 0;
    for (const ReadCase &c : kReadCases) {
        for (bool crlf : {false, true}) {
            // The counter goes up with each run, not with each row, so the LF and CR LF texts of a
            // row never share a file name.
            const std::string name = "case" + std::to_string(n++) + ".ini";
            gCalls.clear();
            const std::vector<std::string> log = ReadFile(name, crlf ? ToCRLF(c.text) : c.text, c.section);
            std::vector<std::string> expected;
            for (const std::string &line : c.log) {
                // The temporary folder is known only at run time, so the path goes into the
                // expected line here.
                expected.push_back(Replace(line, "{path}", Sys(dir / name)));
            }
            EXPECT_EQ(gCalls, c.calls) << c.why << (crlf ? " (CR LF)" : " (LF)");
            EXPECT_EQ(log, expected) << c.why << (crlf ? " (CR LF)" : " (LF)");
        }
    }
}

// Most words are read by short cuts that need text behind them (16 to 49 bytes); the same
// line must read alike with a long comment behind it and as the last bytes of the file.
struct WordCase {
    // Just the command line. The test puts the "[S]" line in front, and the line must not end with
    // a break, because one of the two runs needs its last byte to be the last of the file.
    const char *line;
    Call call;
    const char *why;
};

// The lengths sit on block borders. The plain words have 15, 16 and 17 characters, the quoted ones
// 31 and 32. In the single-quoted text 31 characters stand before the backslash, so the escape
// starts at the 32nd byte and its quote falls behind a 32-byte block. Changing a word's length
// loses the case it stands for.
const WordCase kWordCases[] = {
    {"V=plain,fifteen_chars__,sixteen_chars___,seventeen_chars__",
     {3, {"plain", "fifteen_chars__", "sixteen_chars___", "seventeen_chars__"}}, "plain words around the 16-byte block"},
    {"V=\"a b\",\"\",\"thirty-one characters in quotes\",\"thirty-two characters in quotes!\"",
     {3, {"a b", "", "thirty-one characters in quotes", "thirty-two characters in quotes!"}},
     "double quotes: blanks, empty, and either side of 32 characters"},
    {"V='it\\'s','a\\\\b','','thirty characters then escaped \\'','x'",
     {3, {"it's", "a\\b", "", "thirty characters then escaped '", "x"}},
     "single quotes: escapes, empty, and an escape at the 32nd byte"},
    {"V=ab//a comment", {3, {"ab"}}, "a comment ends the word before it"},
    {"V=a\"b c\"d,'e'f", {3, {"ab c", "d", "e", "f"}}, "a quoted part joins the word before it and ends it"},
    {"k=x,y", {1, {"x", "y"}}, "a lower-case keyword"},
};

// The first text behind the line is 85 bytes long (a break, "// ", 80 dashes, a break), more than
// the 49 the longest short cut needs. The empty one leaves the line at the end of the file, where
// the short cuts have no room. Both runs must give the same single call and no log line.
TEST_F(Script, WordsReadAlikeWithTextBehindThemAndAtTheEnd)
{
    int n = 0;
    for (const WordCase &c : kWordCases) {
        for (const std::string &behind : {"\n// " + std::string(80, '-') + "\n", std::string()}) {
            gCalls.clear();
            const std::vector<std::string> log = ReadFile("word" + std::to_string(n++) + ".ini",
                                                          "[S]\n" + std::string(c.line) + behind, "S");
            EXPECT_TRUE(log.empty()) << c.why;
            EXPECT_EQ(gCalls, std::vector<Call>{c.call}) << c.why << (behind.empty() ? " (at the end)" : " (text behind)");
        }
    }
}

// A script over exactly the visible text: the bytes behind its end must never be read.
// Parameter texts live in one buffer per line and nodes are reused from line to line: long
// lines must not lose a text when the buffer grows, and what a handler did to one line's
// parameters must not reach the next.
TEST_F(Script, LongLinesAndReusedParametersKeepEveryText)
{
    std::vector<std::string> words;
    // Six words of 1023 letters, "aaa..." to "fff...". Different letters make a lost or swapped
    // text visible in the comparison.
    for (char c = 'a'; c < 'a' + 6; ++c) {
        words.emplace_back(1023, c);  // the longest word a parameter holds
    }
    std::string text = "[S]\nV=";
    for (const std::string &w : words) {
        text += w + ",";
    }
    // With the cut "z" word the line holds seven texts of 1023 characters, 7161 in all, which
    // makes the line's buffer grow while earlier texts are already in it. The three short lines
    // behind it then reuse what the long one left.
    text += std::string(1500, 'z') + "\nV=p,q\nK=lower,x\nK=next,y\n";
    const std::vector<std::string> log = ReadFile("long.ini", text, "S");
    EXPECT_TRUE(log.empty());
    std::vector<std::string> expected = words;
    expected.emplace_back(1023, 'z');  // longer words are cut
    // An assertion that ends the test, since the lines below index the four calls.
    ASSERT_EQ(gCalls.size(), 4u);
    EXPECT_EQ(gCalls[0].params, expected);
    EXPECT_EQ(gCalls[1].params, (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(gCalls[2].params, (std::vector<std::string>{"lower", "x"}));
    EXPECT_EQ(gCalls[3].params, (std::vector<std::string>{"next", "y"}));

    // A handler that raises a text in place and takes a node out of the list.
    static std::vector<std::string> seen;
    // The handler is passed as a plain function, so its lambda cannot capture anything; a static
    // is reachable without that. It keeps its content from one run to the next, hence the clear.
    seen.clear();
    const T_SCRIPT_COMMAND table[] = {{"K", 1, 2}, {nullptr, 0, 0}};
    Write(dir / "take.ini", "[S]\nK=ab,cd\nK=ef,gh\n");
    t_Script *script = LoadScript(Sys(dir / "take.ini").c_str(), 0, nullptr, 0);
    ASSERT_NE(script, nullptr);
    // For "K=ab,cd" the handler raises "ab" to "AB" in place and takes the "cd" node away. The
    // second line must still arrive as "ef" and "gh", which it can only if the reader fills its
    // texts anew and no longer counts on the node it lost.
    ReadScript(script, "S", table, [](uint32_t, t_sList *params) {
        t_sNode *cursor = params->head;
        seen.emplace_back(GetUpperStringParam(&cursor));
        // The list's tailpred is its last real node, here the second parameter.
        t_sNode *second = params->tailpred;
        // Once unlinked the node belongs to the handler: the reader can no longer reach it through
        // the list, so the handler has to free it. Its text is read before that.
        SubSNode(second);
        seen.emplace_back(reinterpret_cast<T_SCRIPT_PARAM *>(second)->text.text);
        FreeMem(second, sizeof(T_SCRIPT_PARAM));
    }, 1);
    RemoveResource(&script->resource);
    EXPECT_EQ(seen, (std::vector<std::string>{"AB", "cd", "EF", "gh"}));
}

// A script built by hand over a piece of memory, without a file or a resource. The bytes of
// "behind" follow the end of the script in the same allocation, so a reader that runs too far
// picks up real characters and gives wrong calls, not a crash that may or may not happen. The
// script points into this object's own string, so a Bounded must not be copied or moved.
struct Bounded {
    std::string memory;
    t_Script script{};

    Bounded(const std::string &visible, const std::string &behind) : memory(visible + behind)
    {
        // The end points at the first byte that is not part of the script. No terminator stands
        // there unless "behind" is empty.
        script.start = script.cursor = memory.data();
        script.end = memory.data() + visible.size();
        // LoadScript is not involved here, so the list of commands has to be made valid by hand.
        InitSList(&script.commands);
    }
    // The word buffer is what reading may have allocated. The text belongs to the string member
    // and goes with it.
    ~Bounded()
    {
        FreeString(&script.word);
    }
};

// The bytes behind the end are chosen to show an overrun. Past "K=1,2" the last word would become
// "29", past "[S" the search would meet a complete "[S]" with K=7,7, and the quotes at the very
// end would close an open one.
TEST_F(Script, NeverReadsPastATextWithoutTerminator)
{
    struct Case {
        std::string visible;
        std::vector<Call> calls;
        const char *why;
    };
    // Both texts are far longer than the buffers they go through. The word must come out cut to
    // SCRIPT_WORD_MAX with the parameter behind it intact, and the marker must be passed over
    // without harm to the search for "[S]".
    const std::string longword(3000, 'w');
    const std::string longmarker = "[" + std::string(3000, 'm') + "]\n";
    // In the row with the open single quote the backslash is the last byte and has nothing to
    // escape, so it stays in the text and the parameter is "2" followed by a backslash.
    const Case cases[] = {
        {"[S]\nK=1,2\n// c", {{1, {"1", "2"}}}, "a comment on the last line"},
        {"[S]\nK=1,2", {{1, {"1", "2"}}}, "a word at the very end"},
        {"[S]\nK=1,\"2", {{1, {"1", "2"}}}, "an open double quote"},
        {"[S]\nK=1,'2\\", {{1, {"1", "2\\"}}}, "an open single quote ending in a backslash"},
        {"[S]\nK=1,2 /* open", {}, "an open block comment behind the parameters: too many, and no overrun"},
        {longmarker + "[S]\nK=1,2", {{1, {"1", "2"}}}, "a marker longer than the shared buffer"},
        {"[S]\nK=" + longword + ",2", {{1, {std::string(SCRIPT_WORD_MAX, 'w'), "2"}}}, "a long word is cut"},
        {"[S", {}, "a marker without its bracket"},
    };
    for (const Case &c : cases) {
        Bounded b(c.visible, "9,9 [S]\nK=7,7\n\"'");
        gCalls.clear();
        ReadScript(&b.script, "S", kTable, Record, 0);
        EXPECT_EQ(gCalls, c.calls) << c.why;
    }
}

// Unlike an unclosed marker, which is passed over with a warning, one of these two bytes inside a
// marker ends the search with a failure.
TEST_F(Script, MarkerWithAnEndOfTextByteOrANulIsASyntaxError)
{
    for (const char stop : {'\x1A', '\0'}) {
        gLog.clear();
        // The stop byte is added as a single char, so a NUL becomes part of the string and of its
        // size. Built from one literal, the text would end at it.
        Bounded b(std::string("[S") + stop + "]\nK=1,2\n", "");
        // The message names the script, so it needs a path. This one points at a literal, which
        // must be neither written to nor freed.
        b.script.path.text = const_cast<char *>("x.ini");
        EXPECT_FALSE(FindMarker(&b.script, "S"));
        // Has to hold before the first line is looked at, as an empty log has none.
        ASSERT_EQ(gLog.size(), 1u);
        EXPECT_EQ(gLog[0], "FindMarkerPoint: Syntax error reading marker S in script x.ini");
        b.script.path.text = nullptr;
    }
}

// An unclosed marker is a warning of level 1: not logged below it, logged once at it.
TEST_F(Script, UnclosedMarkerIsLoggedAtLevelOne)
{
    for (const int32_t level : {0, 1}) {
        gLog.clear();
        // The level decides only about the log line: the section is found at either level.
        _ExecBase.loglevel = level;
        Bounded b("[A]\nX=1 [junk\n[B]\nK=1,2\n", "");
        b.script.path.text = const_cast<char *>("x.ini");
        EXPECT_TRUE(FindMarker(&b.script, "B"));
        EXPECT_EQ(gLog, level == 0 ? std::vector<std::string>{}
                                   : std::vector<std::string>{"FindMarkerPoint: Unclosed marker junk in script x.ini"});
        b.script.path.text = nullptr;
    }
}

// A null handler is refused with a log line, not called. Bounded gives the script no path, so the
// message ends right behind "script ".
TEST_F(Script, NoHandlerIsReported)
{
    Bounded b("[S]\nK=1,2\n", "");
    ReadScript(&b.script, "S", kTable, nullptr, 1);
    ASSERT_EQ(gLog.size(), 1u);
    EXPECT_EQ(gLog[0], "ReadScript: No Command handler (NULL pointer), script ");
}

// The results are kept as text, so that integers, floats and strings fit into one list.
std::vector<std::string> gGot;

// Each getter takes the address of the cursor and moves it on to the next parameter. The line has
// four parameters and seven values are asked for, so the last three calls start at the end of the
// list and must give their stand-by values: "Missing parameter", 0 and 0.0.
void Getters(uint32_t code, t_sList *params)
{
    t_sNode *p = params->head;
    gGot.push_back(std::to_string(GetIntParam(&p)));
    gGot.push_back(std::to_string(GetIntParam(&p)));
    gGot.push_back(std::to_string(GetFloatParam(&p)));
    gGot.push_back(GetUpperStringParam(&p));
    gGot.push_back(GetStringParam(&p));
    gGot.push_back(std::to_string(GetIntParam(&p)));
    gGot.push_back(std::to_string(GetFloatParam(&p)));
}

TEST_F(Script, ParameterGetters)
{
    // V is used because it accepts any number of parameters; K would refuse four.
    Bounded b("[S]\nV=0x1F,-12,1.5,abc\n", "");
    gGot.clear();
    ReadScript(&b.script, "S", kTable, Getters, 1);
    const std::vector<std::string> expected = {"31", "-12", "1.500000", "ABC", "Missing parameter", "0", "0.000000"};
    EXPECT_EQ(gGot, expected);
}

// Opening a path that is already open gives a second script over the same text. The text counts
// its users, 2 here and 1 after the first script is removed, and must stay readable until the last
// one goes.
TEST_F(Script, OpenTwiceSharesOneTextThatOutlivesTheFirst)
{
    Write(dir / "shared.ini", "[S]\nK=1,2\n");
    const std::string path = Sys(dir / "shared.ini");
    t_Script *a = LoadScript(path.c_str(), 0, nullptr, 0);
    t_Script *b = LoadScript(path.c_str(), 0, nullptr, 0);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->start, b->start);
    // Ends the test on a mismatch, since the user count is then read through this pointer.
    ASSERT_EQ(a->text, b->text);
    EXPECT_EQ(a->text->users, 2u);
    RemoveResource(&a->resource);
    ReadScript(b, "S", kTable, Record, 1);
    EXPECT_EQ(gCalls, (std::vector<Call>{{1, {"1", "2"}}}));
    EXPECT_EQ(b->text->users, 1u);
    RemoveResource(&b->resource);
}

// Passing an open script as the data of CreateResource shares its text in the same way as opening
// the file again.
TEST_F(Script, CreateFromAnOpenScriptSharesItAndTheHandlerClosesWhatIsLeft)
{
    Write(dir / "orig.ini", "[S]\nK=1,2\n");
    t_Script *a = LoadScript(Sys(dir / "orig.ini").c_str(), 0, nullptr, 0);
    ASSERT_NE(a, nullptr);
    // The call gives back the resource, and the cast to the script around it relies on the
    // resource standing at the start of t_Script.
    auto *b = reinterpret_cast<t_Script *>(CreateResource(&_ResourceBase.scripts, "copy", a, RF_OWNNAME));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->start, a->start);
    // The new script reads from the start of the text, with a cursor of its own.
    EXPECT_EQ(b->cursor, b->start);
    EXPECT_EQ(a->text->users, 2u);
    RemoveResource(&a->resource);
    ReadScript(b, "S", kTable, Record, 1);
    EXPECT_EQ(gCalls, (std::vector<Call>{{1, {"1", "2"}}}));
    // b stays open: removing the handler at tear-down closes it through the list.
}

// A missing file in an existing folder counts as an empty script and is created on disk. When the
// folder is missing too, opening fails, the creation that follows fails, and the caller gets null.
TEST_F(Script, MissingPlainFileIsCreatedEmptyAndMissingFolderFails)
{
    const std::string made = Sys(dir / "new.ini");
    t_Script *s = LoadScript(made.c_str(), 0, nullptr, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->end, s->start);
    EXPECT_TRUE(fs::exists(dir / "new.ini"));
    RemoveResource(&s->resource);

    // The first half may have logged that the file was missing, and the comparison below covers
    // the whole log.
    gLog.clear();
    const std::string bad = Sys(dir / "none" / "x.ini");
    EXPECT_EQ(LoadScript(bad.c_str(), 0, nullptr, 0), nullptr);
    const std::vector<std::string> expected = {
        "OpenScript: Could not open file " + bad,
        "XR_CreateFile: Could not create file " + bad,
        "OpenScript: Could not create file " + bad,
    };
    EXPECT_EQ(gLog, expected);
}

// A script normally works on its own copy of a caller's buffer. If no memory can be had for the
// copy it reads the buffer itself: start is then the caller's address, text is null, and the
// buffer must outlive the script.
TEST_F(Script, BufferThatCannotBeCopiedIsUsedAndNeverFreed)
{
    // Without memory regions there is no fixed limit that would refuse the copy, so the case
    // cannot be set up.
    if (!_InitAlloc(8u << 20, 0, 0) || _ExecBase.execmemoff) {
        _CloseAlloc();
        GTEST_SKIP() << "needs exec memory regions";
    }
    // Larger than the whole region, so the copy is refused.
    std::string buffer = "[S]\nK=1,2\n" + std::string(9u << 20, ' ');
    t_Script *s = LoadScript("big", 0, buffer.data(), uint32_t(buffer.size()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->start, buffer.data());
    EXPECT_EQ(s->text, nullptr);
    ReadScript(s, "S", kTable, Record, 1);
    EXPECT_EQ(gCalls, (std::vector<Call>{{1, {"1", "2"}}}));
    // Removing the script must leave the buffer alone, which belongs to the test; its first ten
    // bytes are compared afterwards.
    EXPECT_TRUE(RemoveResource(&s->resource));
    EXPECT_EQ(buffer.substr(0, 10), "[S]\nK=1,2\n");
    _CloseAlloc();
}

// One call that opens, reads and closes. The name is passed without its extension and still finds
// "g.ini", the two user words reach the handler in the parameter node, and the list of open
// scripts is empty afterwards.
TEST_F(Script, GenericReadCarriesTheUserWords)
{
    Write(dir / "g.ini", "[S]\nK=1,2\n");
    // Static, because the handler's lambda must not capture if it is to pass as a plain function.
    static uintptr_t seen[2];
    auto handler = [](uint32_t, t_sList *params) {
        auto *p = reinterpret_cast<T_SCRIPT_PARAM *>(params->head);
        seen[0] = p->user1;
        seen[1] = p->user2;
    };
    EXPECT_TRUE(GenericReadScript(Sys(dir / "g").c_str(), "S", kTable, handler, 0, 11, 22));
    EXPECT_EQ(seen[0], 11u);
    EXPECT_EQ(seen[1], 22u);
    EXPECT_TRUE(IsListEmpty(&_ResourceBase.scripts));
}

// ---- the writer -----------------------------------------------------------------------

class Writer : public Script {
protected:
    t_Script *Open(const std::string &name)
    {
        return LoadScript(Sys(dir / name).c_str(), 0, nullptr, 0);
    }
};

// Only the bytes of the section itself may change. "b" matches "[B]" without case and is written
// as it was given, and the new lines end in CR LF even in an LF file, while the head and tail keep
// the ends they had. The comment and the blank line inside the old section go with it.
TEST_F(Writer, ReplacingASectionKeepsEveryOtherByte)
{
    for (bool crlf : {false, true}) {
        const std::string before = "; head\n[A]\nX=1\n\n", after = "[C]\nZ=3";
        const std::string old = "[B]\nY=2\n// gone\n\n";
        const std::string head = crlf ? ToCRLF(before) : before, tail = crlf ? ToCRLF(after) : after;
        const std::string name = crlf ? "crlf.ini" : "lf.ini";
        Write(dir / name, head + (crlf ? ToCRLF(old) : old) + tail);
        t_Script *s = Open(name);
        ASSERT_NE(s, nullptr);
        StartWriteScript(s, "b");
        T_SCRIPT_COMMAND_SAVE *c = AddScriptCommand(s, "Y");
        WriteScriptULong(c, 5);
        WriteScriptText(c, "a b");
        ASSERT_TRUE(FinishWriteScript(s));
        const std::string expected = head + "[b]\r\nY=5,\"a b\"\r\n\r\n" + tail;
        EXPECT_EQ(Read(dir / name), expected);
        // After a successful write the script stands over the new text, so it can be read or
        // written again without opening it anew.
        EXPECT_EQ(std::string(s->start, s->end), expected) << "the new text is the script's";
        RemoveResource(&s->resource);
    }
}

// A stray "[" stays where it is when another section is rewritten, and goes with its own.
TEST_F(Writer, AStrayBracketIsKeptOrReplacedWithItsSection)
{
    const std::string a = "[A]\nX=1 [junk\n";
    const struct {
        const char *section;
        std::string expected;
    } cases[] = {
        {"B", a + "[B]\r\nY=2\r\n\r\n"},
        {"A", "[A]\r\nY=2\r\n\r\n[B]\nY=1\n"},
    };
    // With B rewritten, "[junk" lies in front of the section and stays. With A rewritten, it lies
    // inside the section and goes, which shows that the section's end is taken from "[B]" and not
    // from the stray bracket.
    for (const auto &c : cases) {
        Write(dir / "stray.ini", a + "[B]\nY=1\n");
        t_Script *s = Open("stray.ini");
        ASSERT_NE(s, nullptr);
        StartWriteScript(s, c.section);
        WriteScriptULong(AddScriptCommand(s, "Y"), 2);
        ASSERT_TRUE(FinishWriteScript(s));
        EXPECT_EQ(Read(dir / "stray.ini"), c.expected) << c.section;
        RemoveResource(&s->resource);
    }
}

// The file does not end with a line break, so the append has to put a CR LF in front of the new
// marker. The second pass finds the section it wrote before and replaces it, so the file must come
// out the same and not grow.
TEST_F(Writer, AppendsThenReplacesAndStartsEmptyFiles)
{
    Write(dir / "a.ini", "[A]\nK=1,2");
    t_Script *s = Open("a.ini");
    ASSERT_NE(s, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        // The last argument picks the row of the table, not the code: 0 is the row of K, whose
        // code is 1.
        T_SCRIPT_COMMAND_SAVE *c = WriteScriptCommand(StartWriteScript(s, "New"), kTable, 0);
        WriteScriptText(c, "x");
        // An empty text has to be written as a pair of quotes. Written as nothing, it would be
        // lost when the line is read back.
        WriteScriptText(c, "");
        ASSERT_TRUE(FinishWriteScript(s));
        EXPECT_EQ(Read(dir / "a.ini"), "[A]\nK=1,2\r\n[New]\r\nK=x,\"\"\r\n\r\n") << "pass " << pass;
    }
    gCalls.clear();
    ReadScript(s, "A", kTable, Record, 1);
    ReadScript(s, "New", kTable, Record, 1);
    EXPECT_EQ(gCalls, (std::vector<Call>{{1, {"1", "2"}}, {1, {"x", ""}}}));
    RemoveResource(&s->resource);

    // In an empty file there is no line to end, so the section starts at the first byte.
    Write(dir / "e.ini", "");
    s = Open("e.ini");
    ASSERT_NE(s, nullptr);
    StartWriteScript(s, "S");
    WriteScriptHexShort(AddScriptCommand(s, "H"), 255);
    ASSERT_TRUE(FinishWriteScript(s));
    EXPECT_EQ(Read(dir / "e.ini"), "[S]\r\nH=0xff\r\n\r\n");
    RemoveResource(&s->resource);
}

TEST_F(Writer, ParameterForms)
{
    struct Case {
        void (*write)(T_SCRIPT_COMMAND_SAVE *);
        const char *written;
        const char *why;
    };
    const Case cases[] = {
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptText(c, "ab"); }, "ab", "a plain word as it stands"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptText(c, "a b"); }, "\"a b\"", "a blank is quoted"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptData(c, nullptr); }, "\"\"", "null data is empty"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptData(c, "\"pre\""); }, "\"pre\"", "data already quoted is kept"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptData(c, "it's"); }, "\"it's\"", "an apostrophe is quoted"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptText(c, "a,b"); }, "\"a,b\"", "a separator is quoted"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptText(c, "x//y"); }, "\"x//y\"", "a comment opener is quoted"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptText(c, "[T]"); }, "\"[T]\"", "a bracket is quoted"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptText(c, "say \"hi\"\\"); }, "'say \"hi\"\\\\'",
         "a double quote goes in single quotes"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptHexLong(c, 0xABCDEF01u); }, "0xabcdef01", "hex long"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptLong(c, -7); }, "-7", "signed long"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptShort(c, -32768); }, "-32768", "signed short"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptByte(c, 200); }, "200", "byte"},
        {[](T_SCRIPT_COMMAND_SAVE *c) { WriteScriptFloat(c, 1.5f); }, "1.500000", "six decimals"},
    };
    for (const Case &c : cases) {
        Write(dir / "p.ini", "");
        t_Script *s = Open("p.ini");
        ASSERT_NE(s, nullptr);
        StartWriteScript(s, "S");
        c.write(AddScriptCommand(s, "P"));
        ASSERT_TRUE(FinishWriteScript(s));
        EXPECT_EQ(Read(dir / "p.ini"), std::string("[S]\r\nP=") + c.written + "\r\n\r\n") << c.why;
        // Closed before the next round writes the file again, because opening a path that is still
        // open shares the text already loaded.
        RemoveResource(&s->resource);
    }
}

// Writes 1000 texts as 100 commands of ten, reads them back and expects the same list. The
// characters 32 to 126 include blanks, commas, both quotes, backslashes, slashes and brackets, so
// the quoting rules meet in mixtures the table above does not list. The seed is fixed, so a
// failure can be repeated.
TEST_F(Writer, RandomPrintableParametersRoundTrip)
{
    std::mt19937 random(6);
    std::uniform_int_distribution<int> length(0, 12), printable(32, 126);
    // The count of 10 must match the ten texts written per command, or the reader would report too
    // many or not enough parameters.
    const T_SCRIPT_COMMAND table[] = {{"P", 0, 10}, {nullptr, 0, 0}};
    std::vector<std::string> written;
    for (int i = 0; i < 1000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += char(printable(random));
        }
        written.push_back(text);
    }
    Write(dir / "r.ini", "[Before]\nK=1,2\n[R]\nold\n[After]\nK=3,4\n");
    t_Script *s = Open("r.ini");
    ASSERT_NE(s, nullptr);
    // The second pass has to find the section as the first one wrote it, quoted brackets included.
    // If a "[" inside a text were taken for a marker, the old section would be cut short and
    // remains of it would be left in the file.
    for (int pass = 0; pass < 2; ++pass) {
        t_sList *list = StartWriteScript(s, "R");
        for (size_t i = 0; i < written.size(); i += 10) {
            T_SCRIPT_COMMAND_SAVE *c = WriteScriptCommandByName(list, "P");
            for (size_t j = i; j < i + 10; ++j) {
                WriteScriptText(c, written[j].c_str());
            }
        }
        ASSERT_TRUE(FinishWriteScript(s));
        gCalls.clear();
        gLog.clear();
        ReadScript(s, "R", table, Record, 1);
        std::vector<std::string> read;
        for (const Call &c : gCalls) {
            read.insert(read.end(), c.params.begin(), c.params.end());
        }
        EXPECT_EQ(read, written) << "pass " << pass;
        // The message is built only when the expectation fails, so front() is not called on an
        // empty log.
        EXPECT_TRUE(gLog.empty()) << gLog.front();
    }
    const std::string text = Read(dir / "r.ini");
    EXPECT_EQ(text.substr(0, 17), "[Before]\nK=1,2\n[R");
    EXPECT_EQ(text.substr(text.size() - 14), "[After]\nK=3,4\n") << "the rewrite found the old end again";
    RemoveResource(&s->resource);
}

// The script comes from a ten-byte buffer, so it loads although its folder does not exist; only
// the write needs the file. The failed write must leave both the address and the content of the
// text unchanged.
TEST_F(Writer, UnwritableFileLeavesTheScriptAsItWas)
{
    t_Script *s = LoadScript(Sys(dir / "gone" / "m.ini").c_str(), 0, "[S]\nK=1,2\n", 10);
    ASSERT_NE(s, nullptr);
    const char *text = s->start;
    StartWriteScript(s, "S");
    WriteScriptText(AddScriptCommand(s, "K"), "9");
    gLog.clear();
    EXPECT_FALSE(FinishWriteScript(s));
    ASSERT_EQ(gLog.size(), 1u);
    EXPECT_EQ(gLog[0], "FinishWriteScript: Could not open file " + Sys(dir / "gone" / "m.ini"));
    EXPECT_EQ(s->start, text);
    EXPECT_EQ(std::string(s->start, s->end), "[S]\nK=1,2\n");
    RemoveResource(&s->resource);
}

}  // namespace
