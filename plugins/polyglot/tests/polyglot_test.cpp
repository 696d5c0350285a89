// Polyglot's extraction rules, define names, project script and the build over a small tree
// of sources: the generated files, the rewrite and its undoing, refusals and failed writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exec/crypto.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/mtext.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "exec/startup.h"
#include "exec/tests/testing.h"
#include "plugins/polyglot/polyglot.h"
#include "plugins/polyglot/polyglottool.h"

namespace fs = std::filesystem;
using namespace exectest;

namespace {

// Opened in binary so that \r\n and the other bytes come back unchanged, which the byte-for-byte
// comparisons below rely on. A file that cannot be opened reads as an empty string, not as an
// error.
std::string Read(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The temporary stream is closed at the end of the statement, so the
// bytes are on disk before the next call reads them. A failed write is not reported here.
void Write(const fs::path &p, const std::string &s)
{
    std::ofstream(p, std::ios::binary) << s;
}

// The texts one line of a source gives.
std::vector<std::string> TextsOf(const std::string &source)
{
    // Runs a one-file project in a folder of its own, so the cases cannot see each other's
    // sources.
    const fs::path dir = UniqueTempFolder("polyglot-x");
    Write(dir / "a.cpp", source);
    T_POLYGLOT_PROJECT p;
    std::string error;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(CreatePolyglotProject(&p, dir.string(), "T", "Out", "Txt", 256, 0, {"a.cpp"}, &error)) << error;
    std::vector<std::string> out;
    // The project's texts are indices into its pool; the strings themselves lie in the pool
    // entries.
    for (const int32_t i : p.texts) {
        out.push_back(p.pool[size_t(i)].text);
    }
    RemoveTempFolder(dir);
    return out;
}

TEST(PolyglotExtract, TheRulesOfTheScan)
{
    // A text needs more than a lone format or escape: "%d" and "\n" give nothing, "%da" does. A
    // trailing // drops its whole line. Escaped quotes stay as spelled in the source, backslashes
    // included. The quote in '"' opens no string and the mark in 1'000 opens no character, while
    // literals with a prefix or suffix are passed over. The last case mixes \r\n, a lone \r and a
    // missing final line end.
    const struct {
        const char *source;
        std::vector<std::string> texts;
    } cases[] = {
        {"f(\"%d\");\n", {}},
        {"f(\"\\n\");\n", {}},
        {"f(\"%da\");\n", {"%da"}},
        {"f(\"a%db\");\n", {"a%db"}},
        {"f(\"\");\n", {}},
        {"f(\"Skip\"); // note\n", {}},
        {"/* one line */\nf(\"Hidden\");\nend */\nf(\"Seen\");\n", {"Seen"}},
        {"#include \"header.h\"\n", {}},
        {"f(\"a \\\"b\\\" c\");\n", {"a \\\"b\\\" c"}},
        {"f('\"', \"Quote\");\n", {"Quote"}},
        {"f(\"unterminated);\n", {}},
        {"f(L\"Wide\", u8\"Eight\", \"Suffix\"s, 1'000, \"Kept\");\n", {"Kept"}},
        {"a(\"One\"); b(\"Two\");\r\nc(\"Three\");\rd(\"Four\");", {"One", "Two", "Three", "Four"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TextsOf(c.source), c.texts) << c.source;
    }
}

TEST(PolyglotExtract, DuplicatesMergeAndDefinesAreUnique)
{
    const fs::path dir = UniqueTempFolder("polyglot-d");
    // Texts are compared with case, so "Same" and "same" are two texts. With the lap line that
    // makes three texts out of five literals.
    Write(dir / "a.cpp", "f(\"Same\");\nf(\"Same\");\nf(\"same\");\nf(\"Same\");\nf(\"Lap 2 of 3\");\n");
    T_POLYGLOT_PROJECT p;
    std::string error;
    ASSERT_TRUE(CreatePolyglotProject(&p, dir.string(), "Game", "Out", "Txt", 256, 0, {"a.cpp"}, &error));
    ASSERT_EQ(p.texts.size(), 3u);
    // The references count the original as well: one original and two duplicates give 3, while
    // dups holds just the 2.
    EXPECT_EQ(p.pool[size_t(p.texts[0])].refs, 3u);
    EXPECT_EQ(p.dups.size(), 2u);
    ASSERT_EQ(p.defines.size(), 3u);
    // Both spellings become SAME in capitals, so the second takes a number to stay unique. Digits
    // turn into Z, which makes "Lap 2 of 3" LAP_Z_OF_Z.
    EXPECT_EQ(p.defines[0].name, "GAME_SAME");
    EXPECT_EQ(p.defines[1].name, "GAME_SAME1");
    EXPECT_EQ(p.defines[2].name, "GAME_LAP_Z_OF_Z");
    // Deleting a duplicate takes out its original, its define and every duplicate.
    ASSERT_TRUE(DiscardPolyglotText(&p, p.dups[1]));
    EXPECT_EQ(p.texts.size(), 2u);
    EXPECT_EQ(p.dups.size(), 0u);
    EXPECT_EQ(p.discards.size(), 3u);
    // The define that is left moves up to the front but keeps its name; GAME_SAME1 is not renamed
    // although GAME_SAME is now free.
    EXPECT_EQ(p.defines[0].name, "GAME_SAME1");
    EXPECT_EQ(p.pool[size_t(p.discards[0])].discarded, 1u);
    RemoveTempFolder(dir);
}

TEST(PolyglotExtract, DefineLengthCutsFromThePrefix)
{
    T_POLYGLOT_PROJECT p;
    p.prefix = "GAME";
    p.pool.push_back({});
    p.pool[0].text = std::string(400, 'a');
    p.maxlen = 16;
    // The whole name may be as long as the limit less the length of the prefix: 16 - 4 = 12, which
    // is "GAME_" and seven letters. With 256 the same sum gives the 252 below.
    EXPECT_EQ(MakeDefineName(&p, 0), "GAME_AAAAAAA");
    // Emptied so that no earlier name can make the next one take a number.
    p.defines.clear();
    p.maxlen = 256;
    EXPECT_EQ(MakeDefineName(&p, 0).size(), 252u);
    // Limits outside 16 to 256 are brought to the nearer end, negative ones included.
    EXPECT_EQ(ClampDefineLength(0), 16u);
    EXPECT_EQ(ClampDefineLength(-3), 16u);
    EXPECT_EQ(ClampDefineLength(9999), 256u);
}

TEST(PolyglotProject, BadNamesAndIdentifiersAreRefused)
{
    // A source must be a bare file name with a source ending: no parent step, folder, drive or
    // backslash, and no header.
    for (const char *name : {"../x.cpp", "/etc/x.cpp", "a/b.cpp", "x.h", "a\\b.cpp", "c:x.cpp"}) {
        EXPECT_FALSE(IsPolyglotSourceName(name)) << name;
        // The same name is tried through a script, since a script is the other way a name gets
        // into a project. There it fails the whole decode, not just its line.
        const std::string script = std::string("[Project]\nDEFINE_PREFIX P\nOUTPUT_FILE O\nVARNAME V\nFILES \"") + name +
                                   "\"\n";
        T_POLYGLOT_PROJECT p;
        std::string error;
        EXPECT_FALSE(DecodePolyglotScript(&p, script.data(), script.size(), &error)) << name;
    }
    // An identifier ends up in generated C++ code, so a leading digit, punctuation, a space or an
    // empty name would break the files that are written.
    for (const char *bad : {"1x", "a-b", "a b", "x;y", ""}) {
        EXPECT_FALSE(IsPolyglotIdentifier(bad)) << bad;
    }
    EXPECT_FALSE(IsPolyglotOutputName("../x"));
    // Quoting gets "P;" through as one value, yet it is still refused, because the prefix starts
    // the name in each #define line.
    const std::string script = "[Project]\nDEFINE_PREFIX \"P;\"\nOUTPUT_FILE O\nVARNAME V\nFILES a.cpp\n";
    T_POLYGLOT_PROJECT p;
    std::string error;
    EXPECT_FALSE(DecodePolyglotScript(&p, script.data(), script.size(), &error));
}

TEST(PolyglotProject, BadLinesAreDroppedAndTheRestKept)
{
    // The first DISCARD has too few fields and the second names b.cpp, which FILES does not list;
    // both are dropped without failing the decode. The prefix is put in capitals and the length of
    // -5 is raised to 16.
    std::string script = "[Project]\nDEFINE_PREFIX p\nOUTPUT_FILE O\nVARNAME V\nDEFINE_LEN -5\nFILES a.cpp\n"
                         "DISCARD \"x\" a.cpp 1\nDISCARD \"y\" b.cpp 1 1 0\n";
    // Identical entries are not merged: all 100000 must be there afterwards.
    for (int i = 0; i < 100000; ++i) {
        script += "DISCARD \"t\" a.cpp 3 1 0\n";
    }
    T_POLYGLOT_PROJECT p;
    std::string error;
    ASSERT_TRUE(DecodePolyglotScript(&p, script.data(), script.size(), &error)) << error;
    EXPECT_EQ(p.prefix, "P");
    EXPECT_EQ(p.maxlen, 16u);
    EXPECT_EQ(p.discards.size(), 100000u);
}

TEST(PolyglotProject, TheSetupBlockHoldsTheScriptPath)
{
    const std::string block = EncodePolyglotToolState("/x/Projects/Polyglot.ini");
    ASSERT_EQ(block.size(), POLYGLOT_SETUP_SIZE);
    // The length is given because the expected bytes contain zeros, at which a plain literal would
    // end. 0x18 is 24, the length of the path, stored with its low byte first.
    EXPECT_EQ(block.substr(0, 6), std::string("\0\0\1\0\x18\0", 6));
    const auto *p = reinterpret_cast<const uint8_t *>(block.data());
    EXPECT_EQ(ParsePolyglotToolState(p, uint32_t(block.size())), "/x/Projects/Polyglot.ini");
    // A block of the wrong size gives an empty path, even though its leading bytes are intact.
    EXPECT_EQ(ParsePolyglotToolState(p, 100), "");
    std::string damaged = block;
    // Raises the stored length from 0x0018 to 0xFF18, that is from 24 to 65304. The parser must
    // give an empty path and not read that far.
    damaged[5] = char(0xFF);
    EXPECT_EQ(ParsePolyglotToolState(reinterpret_cast<const uint8_t *>(damaged.data()), POLYGLOT_SETUP_SIZE), "");
}

// Gives each test two small sources under src, a resource tree under root and a project already
// created from the sources. The language list, the cipher and the resource system are globals, so
// SetUp builds them anew and TearDown releases them for the next test.
class PolyglotBuild : public testing::Test {
protected:
    fs::path dir, src, root;
    T_POLYGLOT_PROJECT project;
    // Covers the places a literal can stand: a constant table, call arguments, a comment, and a
    // repeat of "First name". One line ends in \r\n and the last has no line end, so a rewrite
    // that evened out line ends would show.
    std::string a = "#include \"Polyglot.h\"\n"
                    "struct T_ROW { int id; unsigned text; };\n"
                    "static const T_ROW kRows[] = {\n"
                    "    {1, \"First name\"},\n"
                    "    {2, \"Second name\"},\n"
                    "};\n"
                    "void Show(const char *, const char *);\n"
                    "void Run()\n{\n"
                    "    Show(\"Hello world\", \"Lap %d\");\r\n"
                    "    Show(\"a \\\"b\\\" c\", \"First name\");\n"
                    "    // Show(\"commented\");\n"
                    "}";
    // Shares "Hello world" and "Lap %d" with a.cpp, so it adds only "Lap" as a new text.
    std::string b = "#include \"Polyglot.h\"\nvoid Show(const char *, const char *);\nvoid Other()\n{\n"
                    "    Show(\"Hello world\", \"Lap %d\");\n"
                    "    Show(\"Lap\", \"Lap %d\");\n}\n";

    void SetUp() override
    {
        dir = UniqueTempFolder("polyglot-b");
        src = dir / "src";
        root = dir / "root";
        fs::create_directories(src);
        fs::create_directories(root / "System" / "Resources");
        // The key file has to exist before InitExecCrypto reads it through the resource path set
        // up in between.
        ASSERT_TRUE(MakeTestKeys(root / "System" / "Resources" / "Auth"));
        InitResourceSystem((Sys(root) + "\\").c_str());
        AddScriptResourceHandler();
        std::memset(&_ExecBase.cipher, 0, sizeof _ExecBase.cipher);
        InitExecCrypto(&_ExecBase.cipher, MakeResourcePath("Auth"));
        InitList(&_ExecBase.languages, "Languages", nullptr, 0);
        AddLanguage("English", "English", 0, 0, 1033, 0);
        _ExecBase.language = 0;
        Write(src / "a.cpp", a);
        Write(src / "b.cpp", b);
        std::string error;
        // a.cpp is listed twice on purpose; the project must still hold two sources.
        ASSERT_TRUE(CreatePolyglotProject(&project, src.string(), "Game", "GameText", "GameTxt", 256, 0,
                                          {"a.cpp", "b.cpp", "a.cpp"}, &error))
            << error;
        // Creating a project takes no language root, unlike opening one, so it is set by hand
        // before a build.
        project.languageroot = root.string();
    }
    void TearDown() override
    {
        // The list ends in a node without a successor, which is no language, so the loop stops
        // before it. The names are freed first, while the nodes that point to them still exist.
        for (t_Node *n = _ExecBase.languages.head; n && n->succ; n = n->succ) {
            FreeString(&reinterpret_cast<T_LANGUAGE *>(n)->name);
            FreeString(&reinterpret_cast<T_LANGUAGE *>(n)->nativename);
        }
        EmptyList(&_ExecBase.languages, sizeof(T_LANGUAGE));
        FreeExecCrypto(&_ExecBase.cipher);
        CloseResourceSystem();
        RemoveTempFolder(dir);
    }
    // Prints what the build reports, so that a failing test shows the reason along with the false
    // result.
    bool Build()
    {
        std::vector<std::string> messages;
        const bool ok = BuildProject(&project, &messages);
        for (const std::string &m : messages) {
            std::printf("%s\n", m.c_str());
        }
        return ok;
    }
};

TEST_F(PolyglotBuild, TheFilesAreWrittenInDefineOrderAndCompile)
{
    ASSERT_EQ(project.sources.size(), 2u);
    ASSERT_TRUE(Build());
    const std::string header = Read(src / "Polyglot.h");
    // Numbers follow first appearance across the sources: a.cpp gives 0 to 4 and b.cpp adds 5. In
    // names a space becomes _, % becomes P, a backslash B and a quote Z, so a \"b\" c turns into
    // A_BZBBZ_C.
    EXPECT_EQ(header, "//Polyglot autogenerated header file\n\n#define GAME_FIRST_NAME\t\t\t0\n"
                      "#define GAME_SECOND_NAME\t\t\t1\n#define GAME_HELLO_WORLD\t\t\t2\n"
                      "#define GAME_LAP_PD\t\t\t3\n#define GAME_A_BZBBZ_C\t\t\t4\n#define GAME_LAP\t\t\t5\nextern T_MTEXT\tGameTxt;\n");
    // The texts stand in the same order as the defines, since a define is nothing but the position
    // of its text in this list.
    EXPECT_EQ(Read(root / "System" / "Resources" / "Scripts" / "GameText.ini"),
              "[ENGLISH]\n[COMMON]\n\"First name\"\n\"Second name\"\n\"Hello world\"\n\"Lap %d\"\n"
              "\"a \\\"b\\\" c\"\n\"Lap\"\n[END]\n");
    const std::string rewritten = Read(src / "a.cpp");
    // A constant table cannot call a function, so it gets the bare number; a literal in a function
    // body becomes a GetFieldInMText call.
    EXPECT_NE(rewritten.find("    {1, GAME_FIRST_NAME},\n    {2, GAME_SECOND_NAME},\n};\n"), std::string::npos) << rewritten;
    EXPECT_NE(rewritten.find("Show(GetFieldInMText(&GameTxt,GAME_HELLO_WORLD), GetFieldInMText(&GameTxt,GAME_LAP_PD));\r\n"),
              std::string::npos);
    EXPECT_NE(rewritten.find("// Show(\"commented\");\n}"), std::string::npos);
    EXPECT_EQ(Read(src / "a.cpp.bak"), a);
    EXPECT_NE(Read(src / "b.cpp").find("Show(GetFieldInMText(&GameTxt,GAME_HELLO_WORLD), GetFieldInMText(&GameTxt,GAME_LAP_PD))"), std::string::npos);
    // The rewritten sources and the init source against the stub of the text functions.
    const std::string stub = std::string(std::getenv("ZVX_TEST_DATA")) + "/mtext_stub.h";
    for (const char *file : {"a.cpp", "b.cpp", "PolyglotInit.cpp"}) {
        // Only the syntax is checked, so nothing has to link. The stub goes before Polyglot.h,
        // whose extern line needs T_MTEXT.
        const std::string cmd = "g++ -fsyntax-only -Werror -include " + stub + " -include " + (src / "Polyglot.h").string() +
                                " " + (src / file).string() + " 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // The generated table loads as the generated init source loads it.
    T_MTEXT table{};
    ASSERT_TRUE(InstallMTextFromScript(&table, "GameText", "Common"));
    ASSERT_EQ(CountMTextFields(&table), 6u);
    EXPECT_STREQ(GetFieldInMText(&table, 5), "Lap");
    EXPECT_STREQ(GetFieldInMText(&table, 2), "Hello world");
    EXPECT_STREQ(GetFieldInMText(&table, 4), "a \\\"b\\\" c");
    FreeMText(&table);
}

TEST_F(PolyglotBuild, MarkupInATextSurvivesTheTextTable)
{
    Write(src / "c.cpp", "void Show(const char *);\nvoid Mark()\n{\n    Show(\"1 < 2 && 'x' > <b>\");\n"
                         "    Show(\"Tom &amp; Jerry\");\n}\n");
    std::string error;
    ASSERT_TRUE(CreatePolyglotProject(&project, src.string(), "Mark", "MarkText", "MarkTxt", 256, 0, {"c.cpp"}, &error));
    project.languageroot = root.string();
    ASSERT_TRUE(Build());
    const std::string xml = PolyglotXmlText(project);
    EXPECT_NE(xml.find(">1 &lt; 2 &amp;&amp; &apos;x&apos; &gt; &lt;b&gt;</Data>"), std::string::npos) << xml;
    T_MTEXT table{};
    ASSERT_TRUE(InstallMTextFromScript(&table, "MarkText", "Common"));
    ASSERT_EQ(CountMTextFields(&table), 2u);
    EXPECT_STREQ(GetFieldInMText(&table, 0), "1 < 2 && 'x' > <b>");
    // The source itself spells out an entity here. Its ampersand must be escaped too, or reading
    // the table would turn the text into "Tom & Jerry".
    EXPECT_STREQ(GetFieldInMText(&table, 1), "Tom &amp; Jerry");
    FreeMText(&table);
    // Every byte but the end survives the escape and the reader's decoding.
    std::string every;
    // Starts at 1 because a zero byte ends a text. The counter is an int, as a char could not
    // reach 256.
    for (int c = 1; c < 256; c++) {
        every += char(c);
    }
    std::string escaped = EscapeXmlText(every + "&#65;&lt;");
    // Decoding works in place and returns the new length, so the string is cut to it. The entities
    // added at the end must come back as written, not as "A<".
    escaped.resize(DecodeXmlText(escaped.data(), uint32_t(escaped.size())));
    EXPECT_EQ(escaped, every + "&#65;&lt;");
}

TEST_F(PolyglotBuild, TheLoadingStagesComeInOrder)
{
    // What the "Loading project" bars show: each source read, then duplicates, then defines.
    std::vector<std::pair<uint32_t, uint32_t>> heard;
    // Captures nothing, so it can be passed as a plain function; the list travels through the data
    // pointer.
    const auto hear = [](uint32_t stage, uint32_t index, void *data) {
        static_cast<std::vector<std::pair<uint32_t, uint32_t>> *>(data)->emplace_back(stage, index);
    };
    std::string error;
    T_POLYGLOT_PROJECT again;
    ASSERT_TRUE(CreatePolyglotProject(&again, src.string(), "Game", "GameText", "GameTxt", 256, 0, {"a.cpp", "b.cpp"},
                                      &error, hear, &heard));
    // Stage 0 is heard once for each source, with its index; stages 1 and 2 are heard once each.
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 1}, {1, 0}, {2, 0}}));
}

TEST_F(PolyglotBuild, SingleLanguageGivesBackTheBytesAndASecondBuildTheSameNumbers)
{
    ASSERT_TRUE(Build());
    const std::string header = Read(src / "Polyglot.h"), language = Read(root / "System" / "Resources" / "Scripts" / "GameText.ini");
    std::vector<std::string> messages;
    ASSERT_TRUE(MakeSingleLanguage(&project, &messages));
    EXPECT_EQ(Read(src / "a.cpp"), a);
    EXPECT_EQ(Read(src / "b.cpp"), b);
    ASSERT_TRUE(Build());
    EXPECT_EQ(Read(src / "Polyglot.h"), header);
    EXPECT_EQ(Read(root / "System" / "Resources" / "Scripts" / "GameText.ini"), language);
    // The second build must leave a backup of the original source, not of a rewritten one.
    EXPECT_EQ(Read(src / "a.cpp.bak"), a);
}

TEST_F(PolyglotBuild, TheProjectScriptReopensTheSameProject)
{
    ASSERT_TRUE(Build());
    T_POLYGLOT_PROJECT again;
    std::string error;
    // The sources now hold defines in place of their literals, yet the project must come back with
    // the same texts and names.
    ASSERT_TRUE(OpenPolyglotProject(&again, (src / "Polyglot.ini").string(), root.string(), &error)) << error;
    EXPECT_EQ(EncodePolyglotScript(again), EncodePolyglotScript(project));
    ASSERT_EQ(again.defines.size(), project.defines.size());
    for (size_t i = 0; i < again.defines.size(); ++i) {
        EXPECT_EQ(again.defines[i].name, project.defines[i].name);
        // Compared by string and not by index, since a text may sit elsewhere in the reopened
        // pool.
        EXPECT_EQ(again.pool[size_t(again.defines[i].text)].text, project.pool[size_t(project.defines[i].text)].text);
    }
}

TEST_F(PolyglotBuild, ADiscardedTextStaysOutWhenTheProjectIsOpenedAgain)
{
    ASSERT_TRUE(DiscardPolyglotText(&project, project.texts[1]));          // "Second name"
    const std::string script = EncodePolyglotScript(project);
    // The 4 is the line counted from 0: "Second name" stands on the fifth line of a.cpp.
    EXPECT_NE(script.find("DISCARD \"Second name\" \"a.cpp\" 4 1 1"), std::string::npos) << script;
    // No build runs in this test, so the script is put on disk by hand.
    Write(src / "Polyglot.ini", script);
    T_POLYGLOT_PROJECT again;
    std::string error;
    ASSERT_TRUE(OpenPolyglotProject(&again, (src / "Polyglot.ini").string(), root.string(), &error)) << error;
    EXPECT_EQ(again.defines.size(), project.defines.size());
    ASSERT_EQ(again.discards.size(), 1u);
    for (const T_POLYGLOT_DEFINE &d : again.defines) {
        EXPECT_NE(d.name, "GAME_SECOND_NAME");
    }
}

TEST_F(PolyglotBuild, AFileChangedOnDiskIsRefused)
{
    // Edited after SetUp created the project, so the file no longer matches what was scanned.
    Write(src / "b.cpp", b + "// edited\n");
    EXPECT_FALSE(Build());
    EXPECT_EQ(Read(src / "b.cpp"), b + "// edited\n");
    EXPECT_FALSE(fs::exists(src / "b.cpp.bak"));
    // Sources are handled in order: a.cpp had its backup before b.cpp was refused.
    EXPECT_TRUE(fs::exists(src / "a.cpp.bak"));
}

TEST_F(PolyglotBuild, AFailedWriteStopsTheBuildAndLeavesNoHalfFile)
{
    // A file where the language folder should be: its script cannot be written.
    fs::create_directories(root / "System");
    // A plain file under the folder's name makes every path below it impossible to create.
    Write(root / "System" / "Resources" / "Scripts", "in the way");
    std::vector<std::string> messages;
    EXPECT_FALSE(BuildProject(&project, &messages));
    // One message means the build stopped at the first failure and did not go on to the sources.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("GameText.ini"), std::string::npos);
    // Written before the failure and whole; the sources not touched.
    EXPECT_EQ(Read(src / "Polyglot.h"), PolyglotHeaderText(project));
    EXPECT_EQ(Read(src / "a.cpp"), a);
    // Any other name in the folder would be a leftover, such as a temporary file or a backup of a
    // source that was never rewritten.
    for (const auto &e : fs::directory_iterator(src)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "a.cpp" || name == "b.cpp" || name == "Polyglot.ini" || name == "Polyglot.h") << name;
    }
}

TEST_F(PolyglotBuild, LinksBinaryFilesAndRealSourcesNoOneHereWrote)
{
    // A link out of the folder and a binary file give no texts and are never written.
    Write(dir / "outside.cpp", "f(\"Outside\");\n");
    fs::create_symlink(dir / "outside.cpp", src / "link.cpp");
    // The length of 14 takes in the zero byte, which marks the file as binary; without it the
    // string would end before that byte.
    Write(src / "bin.cpp", std::string("f(\"Binary\");\0\n", 14));
    // Present only where the ALSA development files are installed. Without it the link and binary
    // checks still run and the test ends early.
    const fs::path sample = "/usr/share/doc/libasound2-dev/examples/latency.c";
    const bool real = fs::exists(sample);
    if (real) {
        fs::copy_file(sample, src / "latency.cpp");
    }
    std::string error;
    // The last number selects the output: with 1 the table goes to Resources/Scripts as .xml.crf,
    // with 0, as in SetUp, to System/Resources/Scripts as .ini.
    ASSERT_TRUE(CreatePolyglotProject(&project, src.string(), "Alsa", "AlsaText", "AlsaTxt", 64, 1,
                                      {"link.cpp", "bin.cpp", "latency.cpp"}, &error));
    project.languageroot = root.string();
    for (const int32_t i : project.texts) {
        EXPECT_NE(project.pool[size_t(i)].text, "Outside");
        EXPECT_NE(project.pool[size_t(i)].text, "Binary");
    }
    std::vector<std::string> messages;
    EXPECT_TRUE(BuildProject(&project, &messages)) << (messages.empty() ? "" : messages[0]);
    EXPECT_EQ(Read(dir / "outside.cpp"), "f(\"Outside\");\n");
    // The link must also stay a link; writing a new file over its name would have replaced it.
    EXPECT_TRUE(fs::is_symlink(src / "link.cpp"));
    EXPECT_FALSE(fs::exists(src / "bin.cpp.bak"));
    if (!real) {
        return;
    }
    EXPECT_GT(project.defines.size(), 20u);
    EXPECT_TRUE(fs::exists(root / "Resources" / "Scripts" / "AlsaText.xml.crf"));
    EXPECT_NE(Read(src / "latency.cpp").find("GetFieldInMText(&AlsaTxt,ALSA_"), std::string::npos);
    ASSERT_TRUE(MakeSingleLanguage(&project, &messages));
    // Undoing the build must restore a real source to the byte, not just the small ones made for
    // these tests.
    EXPECT_EQ(Read(src / "latency.cpp"), Read(sample));
}

}  // namespace
