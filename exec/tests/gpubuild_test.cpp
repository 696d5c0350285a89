/*
 * Exercises the building of GPU programs from source text to finished record, and the process
 * runner beneath it. Two table tests check pure functions: the kind number taken from a file name
 * and its profile line, and the profile name taken from a kind. The fixture gives each remaining
 * test a temporary folder as its resource root, in which sources are written, loaded, compiled or
 * built. In those tests the target's kind goes in as the profile asked for, and the target record
 * must stay untouched when a build fails. Strings filled by the calls belong to the test, which
 * frees them itself. Tests that need a real glslangValidator are skipped where none is installed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/gpubuild.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "exec/tests/testing.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

using exectest::CatchLog;
using exectest::gLog;
using exectest::Read;
using exectest::Write;

// A record that was not filled has a null text and reads as an empty string here. The copy stops
// at the first NUL, so the terminator counted in STRING's size is not part of the result.
std::string Text(const STRING &s) { return s.text != nullptr ? std::string(s.text) : std::string(); }

// Writes to the varying on its third line. That is legal in a vertex program but not in a fragment
// program, where a varying is read only, so the stage test compiles this same text as kind 71 and
// expects an error at program:3.
const char *const GOOD_VERTEX =
    "#version 120\n"
    "varying vec4 colour;\n"
    "void main() { colour = gl_Color; gl_Position = ftransform(); }\n";

const char *const GOOD_FRAGMENT =
    "#version 120\n"
    "varying vec4 colour;\n"
    "void main() { gl_FragColor = colour * 0.5; }\n";

// The undeclared name stands on the second line, and the tests look for "program:2:" in the
// messages. Adding a line above it breaks them.
const char *const BROKEN_FRAGMENT =
    "#version 120\n"
    "void main() { gl_FragColor = vec4(undeclaredthing); }\n";

// ---- kinds and profile names ---------------------------------------------------------

TEST(GpuProgramKind, ByExtensionAndProfileLine)
{
    struct Case { const char *name; const char *text; uint32_t kind; const char *why; };
    // The answer depends on the extension first and the profile line second. With no profile line
    // the lowest kind of the stage is given (64 or 67), but a profile line that is unknown or
    // belongs to the other stage gives 0 instead of falling back to that default.
    const Case cases[] = {
        {"a.VSH", nullptr, 64, "vertex source without text"},
        {"a.psh", "void main(){}", 67, "fragment text without a profile line"},
        {"a.vsh", "//profile vs_1_1\nvoid main(){}", 64, "vs_1_1"},
        {"a.vsh", "#version 120\n//profile vs_2_0\n", 65, "the profile line need not be first"},
        {"a.vsh", "//profile vs_3_0", 66, "vs_3_0, the text ending right behind it"},
        {"a.vsh", "//profile vs_4_0", 0, "an unknown vertex profile"},
        {"a.vsh", "//profile ps_2_0", 0, "a fragment profile in a vertex source"},
        {"a.psh", "//profile ps_1_2", 68, "ps_1_2"},
        {"a.psh", "//profile ps_1_3", 69, "ps_1_3"},
        {"a.psh", "//profile ps_1_4", 0, "ps_1_4 has no kind"},
        {"a.psh", "//profile ps_2_0", 71, "ps_2_0"},
        {"a.psh", "//profile ps_3_0", 72, "ps_3_0"},
        {"a.psh", "//profile ps_", 0, "a profile line cut short"},
        {"x.cg", nullptr, 2, "cg"},
        {"x.c", nullptr, 2, "c"},
        {"x.CG", nullptr, 2, "case of the extension ignored"},
        {"x.cgx", nullptr, 0, "cgx"},
        {"x.cpp", nullptr, 1, "cpp"},
        {"x.a", nullptr, 16, "a"},
        {"x.vp", nullptr, 192, "vertex code"},
        {"x.fp", nullptr, 195, "fragment code"},
        {"dir.vsh\\name", nullptr, 0, "a dot in a folder is no extension"},
        {"Resources\\Programs\\vs_1_1\\water.vsh", nullptr, 64, "a full path"},
    };
    for (const Case &c : cases) {
        // The size leaves out the NUL, so in the vs_3_0 case the text ends with the last character
        // of the profile name and the parser has to accept a name with nothing behind it.
        const uint32_t size = c.text != nullptr ? uint32_t(std::strlen(c.text)) : 0;
        EXPECT_EQ(GetGpuProgramKind(c.name, c.text, size), c.kind) << c.why;
    }
}

TEST(GpuProgramKind, ProfileNames)
{
    struct Case { uint32_t code; const char *name; };
    // Compiled kinds lie 128 above their source kinds and share the profile name: 194 is 66 + 128
    // and gives vs_3_0, 199 is 71 + 128 and gives ps_2_0. The gap at 70 therefore shows up again
    // at 198.
    const Case cases[] = {
        {64, "vs_1_1"}, {65, "vs_2_0"}, {66, "vs_3_0"}, {194, "vs_3_0"},
        {67, "ps_1_1"}, {69, "ps_1_3"}, {71, "ps_2_0"}, {72, "ps_3_0"}, {199, "ps_2_0"},
        {70, "unchanged"}, {198, "unchanged"}, {2, "unchanged"}, {0, "unchanged"},
    };
    for (const Case &c : cases) {
        // Filled afresh for each case, so that a code without a name can be told from one that
        // wrote something: the function must leave the buffer alone.
        char out[16] = "unchanged";
        EXPECT_STREQ(MakeProfileName(c.code, out), c.name) << c.code;
    }
}

// ---- a system folder of the test's own --------------------------------------------------

class GpuBuild : public testing::Test {
protected:
    // A folder for this one test, which also serves as the resource system's root. Temporary and
    // output files of a build are looked for under System/Resources inside it.
    fs::path root;

    void SetUp() override
    {
        // The folders have to exist before the resource system is started on them.
        root = exectest::UniqueTempFolder("gpubuild");
        fs::create_directories(root / "System" / "Resources");
        InitResourceSystem(root.string().c_str());
        SetGpuBuildSettings(nullptr);
        // _ExecBase is shared by the whole process, so an error recorded by an earlier test would
        // otherwise still be there.
        _ExecBase.lastfileerror = 0;
    }
    void TearDown() override
    {
        // Some tests install a compiler path that does not exist. The settings outlive the
        // fixture, so they are dropped here before another test can build with them.
        SetGpuBuildSettings(nullptr);
        CloseResourceSystem();
        exectest::RemoveTempFolder(root);
    }
    static bool HaveCompiler() { return !platform::FindExecutable("glslangValidator").empty(); }
    // Fills a source record without going through a file, which lets a test pair any text with any
    // kind. The string is allocated, so the test has to hand data to FreeString afterwards.
    static void Keep(T_GPU_PROGRAM_SOURCE *s, uint32_t kind, const char *text)
    {
        s->kind = kind;
        AllocString(text, &s->data);
    }
};

TEST_F(GpuBuild, LoadReplacesTheDataAndFindsTheKind)
{
    Write(root / "a.psh", "//profile ps_2_0\nvoid main(){}\n");
    // With no record passed in, a file that cannot be read gives null and leaves nothing to free.
    EXPECT_EQ(LoadGpuProgramSource(nullptr, (root / "missing.psh").string().c_str()), nullptr);

    T_GPU_PROGRAM_SOURCE *s = LoadGpuProgramSource(nullptr, (root / "a.psh").string().c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 71u);
    EXPECT_EQ(Text(s->data), "//profile ps_2_0\nvoid main(){}\n");
    // The text has 31 characters, so the size is 32.
    EXPECT_EQ(s->data.size, Text(s->data).size() + 1) << "the size holds the added NUL";

    Write(root / "b.vsh", "void main(){}");
    // Passing an existing record reuses it: the same pointer comes back, and both text and kind
    // are replaced. The new file has no profile line, so the kind falls from 71 to the vertex
    // default 64.
    ASSERT_EQ(LoadGpuProgramSource(s, (root / "b.vsh").string().c_str()), s);
    EXPECT_EQ(s->kind, 64u);
    EXPECT_EQ(Text(s->data), "void main(){}");
    // Null here reports the failure only. The record still exists and belongs to the caller, so
    // assigning this result to s would lose it.
    ASSERT_EQ(LoadGpuProgramSource(s, (root / "gone.vsh").string().c_str()), nullptr);
    EXPECT_EQ(Text(s->data), "void main(){}") << "a failed load keeps the record as it was";
    FreeGpuProgramSource(s);
}

TEST_F(GpuBuild, AssemblyBecomesCodeOfThatProfile)
{
    T_GPU_PROGRAM_SOURCE source = {}, target = {};
    Keep(&source, 64, GOOD_VERTEX);
    target.kind = 0;
    STRING report = {nullptr, 0};
    // For a source of kind 64 the result is a size, not a status: the length of the text plus its
    // NUL. The code is the unchanged source text, and the kind becomes 64 + 128 = 192.
    const int32_t size = CompileGpuProgram(&source, &target, &report);
    EXPECT_EQ(size, int32_t(std::strlen(GOOD_VERTEX) + 1));
    EXPECT_EQ(target.kind, 192u);
    EXPECT_EQ(Text(target.data), GOOD_VERTEX);
    EXPECT_EQ(Text(report), "0 error(s), code size : " + std::to_string(size) + " Bytes");

    T_GPU_PROGRAM_SOURCE other = {};
    Keep(&other, 16, "void main(){}");
    EXPECT_EQ(CompileGpuProgram(&other, &target, &report), -1) << "a kind nothing builds";
    for (STRING *s : {&source.data, &target.data, &other.data, &report}) {
        FreeString(s);
    }
}

TEST_F(GpuBuild, TheCompilerChecksEachProgramForItsStage)
{
    struct Case {
        uint32_t kind;
        const char *text;
        // Each entry has to occur somewhere in the report. An empty vector is what marks a case as
        // one that must succeed.
        std::vector<std::string> said;   // in the report; empty: it compiles
        const char *why;
    };
    const Case cases[] = {
        {64, GOOD_VERTEX, {}, "a vertex program"},
        {71, GOOD_FRAGMENT, {}, "a fragment program"},
        {72, "void main() { gl_FragColor = vec4(1.0); }\n", {}, "no #version line"},
        {71, BROKEN_FRAGMENT, {"program:2:", "'undeclaredthing' : undeclared identifier"}, "an undeclared name"},
        {67, "#version 120\n\nvoid main() { gl_FragColor = vec4(1.0) }\n", {"ERROR: program:3:", "syntax error"},
         "a syntax error, on the line it stands"},
        {71, GOOD_VERTEX, {"program:3:", "l-value required \"colour\""},
         "the stage comes from the kind: a vertex program is no fragment program"},
        {64, "", {"Missing entry point"}, "an empty text"},
        {65, "#version 120\nvarying vec4 colour;\n", {"Missing entry point"}, "no entry point"},
        {66, "#version 120\nvoid mainly() { gl_Position = ftransform(); }\n", {"Missing entry point"},
         "\"main\" inside another name is no entry point"},
    };
    for (const Case &c : cases) {
        T_GPU_PROGRAM_SOURCE source = {}, target = {};
        Keep(&source, c.kind, c.text);
        // Kind 7 and the text "kept" are markers. A failed compile must leave both in place, while
        // a successful one replaces them.
        Keep(&target, 7, "kept");
        STRING report = {nullptr, 0};
        const int32_t result = CompileGpuProgram(&source, &target, &report);
        if (c.said.empty()) {
            EXPECT_EQ(result, int32_t(std::strlen(c.text) + 1)) << c.why;
            // For example a source of kind 71 gives code of kind 199.
            EXPECT_EQ(target.kind, c.kind + 128) << c.why;
            EXPECT_EQ(Text(report), "0 error(s), code size : " + std::to_string(result) + " Bytes") << c.why;
        } else {
            // As a signed 32-bit number this is negative, so a caller can tell failure from a code
            // size by its sign alone. The log test below does just that.
            EXPECT_EQ(result, int32_t(0x80004005)) << c.why;
            EXPECT_EQ(target.kind, 7u) << c.why << ": the target stays as it was";
            EXPECT_EQ(Text(target.data), "kept") << c.why;
            for (const std::string &part : c.said) {
                EXPECT_NE(Text(report).find(part), std::string::npos) << c.why << "\n" << Text(report);
            }
        }
        for (STRING *s : {&source.data, &target.data, &report}) {
            FreeString(s);
        }
    }
}

TEST_F(GpuBuild, AFailedCheckIsLoggedWithTheCompilersMessages)
{
    CatchLog();
    T_GPU_PROGRAM_SOURCE source = {}, target = {};
    Keep(&source, 71, BROKEN_FRAGMENT);
    // The report is optional. With null in its place the messages still reach the log.
    EXPECT_LT(CompileGpuProgram(&source, &target, nullptr), 0);
    // Detached before the ASSERT, because a failing ASSERT leaves the function at once and later
    // tests would go on writing into gLog.
    SetPrintfPipe(nullptr);
    ASSERT_EQ(gLog.size(), 2u);
    EXPECT_EQ(gLog[0], "-------------------- Program Error !!! --------------------");
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // entry begins with the message.
    EXPECT_EQ(gLog[1].rfind("ERROR: program:2: 'undeclaredthing' : undeclared identifier", 0), 0u) << gLog[1];
    EXPECT_NE(gLog[1].back(), '\n') << "the log adds the line end";
    FreeString(&source.data);
}

TEST_F(GpuBuild, ReportOfAFailureWithoutMessages)
{
    STRING report = {nullptr, 0};
    // The code passed in comes back unchanged, which lets a caller report and return in one
    // statement. Without messages the report holds the headline alone.
    EXPECT_EQ(ReportGpuProgramBuild(-5, &report, nullptr, nullptr), -5);
    EXPECT_EQ(Text(report), "-------------------- Program Error !!! --------------------\n");
    EXPECT_EQ(ReportGpuProgramBuild(-5, nullptr, "said", nullptr), -5) << "no report to fill";
    FreeString(&report);
}

TEST_F(GpuBuild, SourceToCodeInProcess)
{
    // The run-time path (a ".cg" program locked for the device) needs no compiler.
    T_GPU_BUILD_SETTINGS s = *GetGpuBuildSettings();
    // A path that cannot be started: if this route tried to run the external compiler, the build
    // would fail.
    std::snprintf(s.compiler, sizeof(s.compiler), "/nonexistent/glslangValidator");
    SetGpuBuildSettings(&s);
    T_GPU_PROGRAM_SOURCE source = {}, target = {};
    // Kind 2 takes the other route through CompileGpuProgram. The target's kind is then an input
    // naming what to make, and success is 0, not the code size returned for kind 64.
    Keep(&source, 2, GOOD_VERTEX);
    target.kind = 192;
    STRING report = {nullptr, 0};
    EXPECT_EQ(CompileGpuProgram(&source, &target, &report), 0);
    EXPECT_EQ(Text(target.data), GOOD_VERTEX);
    EXPECT_EQ(target.kind, 192u);
    EXPECT_FALSE(fs::exists(root / "System" / "Resources" / "temp.c")) << "the temporary source is removed";
    EXPECT_EQ(BuildGpuProgram((root / "x.vsh").string().c_str(), &target, &report), -1)
        << "only a source of kind 2 is built";
    for (STRING *str : {&source.data, &target.data, &report}) {
        FreeString(str);
    }
}

TEST_F(GpuBuild, NoCompilerFailsWithTheTargetUnchanged)
{
    // Works on a copy, so that only the compiler path differs from the settings in force.
    T_GPU_BUILD_SETTINGS s = *GetGpuBuildSettings();
    std::snprintf(s.compiler, sizeof(s.compiler), "/nonexistent/glslangValidator");
    SetGpuBuildSettings(&s);
    Write(root / "v.cg", GOOD_VERTEX);
    T_GPU_PROGRAM_SOURCE target = {};
    // Names the profile wanted, and has to be set before the call. It must read the same after the
    // failure.
    target.kind = 65;
    STRING report = {nullptr, 0};
    EXPECT_EQ(BuildGpuProgram((root / "v.cg").string().c_str(), &target, &report), -1);
    EXPECT_EQ(target.kind, 65u);
    EXPECT_EQ(target.data.text, nullptr);
    EXPECT_NE(Text(report).find("Program Error"), std::string::npos);
    // The report names the program that could not be started, so a wrong setting can be found from
    // the message.
    EXPECT_NE(Text(report).find("/nonexistent/glslangValidator"), std::string::npos);
    FreeString(&report);
}

TEST_F(GpuBuild, OfflineBuildPassesAPathWithShellCharactersLiterally)
{
    if (!HaveCompiler()) {
        GTEST_SKIP() << "glslangValidator is not installed";
    }
    // One folder name holding a space, both kinds of quotes, a semicolon, a command substitution
    // and an ampersand. Pasted into a shell command line it would break apart and run touch, while
    // as a single process argument it is just a path.
    const fs::path folder = root / "we ird;touch PWNED;$(touch PWNED2) 'q' \"d\"&";
    Write(folder / "v.cg", std::string("//profile vs_2_0\n") + GOOD_VERTEX);
    T_GPU_PROGRAM_SOURCE target = {};
    target.kind = 65;
    STRING report = {nullptr, 0};
    EXPECT_EQ(BuildGpuProgram((folder / "v.cg").string().c_str(), &target, &report), 0) << Text(report);
    EXPECT_EQ(target.kind, 65u) << "the output carries the profile asked for";
    // The profile line has to stay first in the output, ahead of the #version line that follows it
    // in the source.
    EXPECT_EQ(Text(target.data).rfind("//profile vs_2_0\n", 0), 0u);
    EXPECT_NE(Text(target.data).find("ftransform"), std::string::npos);
    EXPECT_NE(Text(report).find("v.cg"), std::string::npos) << "the listing names the source";
    // A touch with a relative name creates its file in the working directory of whoever ran it, so
    // more than one folder is searched.
    for (const char *name : {"PWNED", "PWNED2"}) {
        EXPECT_FALSE(fs::exists(root / name) || fs::exists(fs::current_path() / name) ||
                     fs::exists(folder.parent_path() / name))
            << "no shell ran the path";
    }
    EXPECT_FALSE(fs::exists(root / "System" / "Resources" / "gpubuild_out.vsh")) << "the output is removed";
    FreeString(&target.data);
    FreeString(&report);
}

TEST_F(GpuBuild, BrokenSourceGivesTheListing)
{
    if (!HaveCompiler()) {
        GTEST_SKIP() << "glslangValidator is not installed";
    }
    Write(root / "f.cg", BROKEN_FRAGMENT);
    T_GPU_PROGRAM_SOURCE target = {};
    Keep(&target, 71, "kept");
    STRING report = {nullptr, 0};
    // A positive result means the compiler ran and refused the source. A compiler that could not
    // be started gives -1, as in the test above, and success gives 0.
    EXPECT_GT(BuildGpuProgram((root / "f.cg").string().c_str(), &target, &report), 0);
    EXPECT_EQ(target.kind, 71u);
    EXPECT_EQ(Text(target.data), "kept");
    EXPECT_NE(Text(report).find("ERROR"), std::string::npos) << Text(report);
    EXPECT_NE(Text(report).find("undeclaredthing"), std::string::npos) << Text(report);
    FreeString(&target.data);
    FreeString(&report);
}

TEST_F(GpuBuild, FragmentIncludesAreExpandedForTheDriver)
{
    if (!HaveCompiler()) {
        GTEST_SKIP() << "glslangValidator is not installed";
    }
    // The header lies in the Programs/include folder of the resources and not beside f.cg, so the
    // build has to supply that folder as a search path.
    Write(root / "System" / "Resources" / "Programs" / "include" / "tint.h",
          "vec4 tint(vec4 c) { return c * 0.5; }\n");
    Write(root / "f.cg",
          "#version 120\n"
          "#extension GL_GOOGLE_include_directive : enable\n"
          "#include \"tint.h\"\n"
          "varying vec4 colour;\n"
          "void main() { gl_FragColor = tint(colour); }\n");
    T_GPU_PROGRAM_SOURCE target = {};
    target.kind = 72;
    STRING report = {nullptr, 0};
    ASSERT_EQ(BuildGpuProgram((root / "f.cg").string().c_str(), &target, &report), 0) << Text(report);
    // The target has to be self-contained, since the driver gets only this text. GLSL's #line
    // takes numbers and no file name, hence the check for leftover quotes after the include and
    // its extension line are gone.
    const std::string text = Text(target.data);
    EXPECT_EQ(target.kind, 72u);
    EXPECT_NE(text.find("vec4 tint"), std::string::npos) << text;
    EXPECT_EQ(text.find("#include"), std::string::npos) << text;
    EXPECT_EQ(text.find("GL_GOOGLE_include_directive"), std::string::npos) << text;
    EXPECT_EQ(text.find('"'), std::string::npos) << "no file names left in #line" << text;
    FreeString(&target.data);
    FreeString(&report);
}

// ---- the process runner ------------------------------------------------------------------

TEST_F(GpuBuild, ProcessArgumentsReachTheProgramAsTheyAre)
{
    const std::string out = (root / "out.txt").string();
    // Every special character here would be changed or acted on by a shell. The output must equal
    // the word byte for byte.
    const std::string word = "a b;$(echo no) `x` 'q' \"d\" | > *";
    // printf repeats its format while arguments remain, so each argument is printed with a bar
    // behind it. A word split at its blanks would show up as extra bars.
    EXPECT_EQ(platform::RunProcess({"printf", "%s|", word, "two"}, {out, out}), 0);
    EXPECT_EQ(Read(out), word + "|two|");
    EXPECT_EQ(platform::RunProcess({"false"}, {}), 1) << "the exit status";
    // Three ways of not starting: a full path that does not exist, a bare name that no search
    // finds, and an empty argument list. They share one result, which the caller can compare with
    // the named constant.
    EXPECT_EQ(platform::RunProcess({"/nonexistent/program"}, {out, out}), platform::PROCESS_NOT_STARTED);
    EXPECT_EQ(platform::RunProcess({"no-such-program-here"}, {}), platform::PROCESS_NOT_STARTED);
    EXPECT_EQ(platform::RunProcess({}, {}), platform::PROCESS_NOT_STARTED);
}

}  // namespace
