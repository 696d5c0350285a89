// The argument slots and the options over the start record, after the launcher's defaults.
#include <cstring>
#include <string>

#include "launcher/tests/fixture.h"
#include "platform/files.h"

using namespace launchertest;

namespace {

// The start record holds sizes in bytes while the options give them in MiB, so the checks
// multiply: a floor of 32 is compared as 32 * 1048576 = 33554432.
constexpr uint32_t kMiB = 1u << 20;

// Each copy is followed by a space, the last one too, so another option can be joined on directly:
// Repeat("-NOLOGO", 31) + "-LAST" makes 32 arguments.
std::string Repeat(const std::string &word, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += word + " ";
    }
    return text;
}

TEST(ArgumentSlots, SplitKeepsQuotesTogether)
{
    struct Case { const char *line; std::vector<std::string> arguments; const char *why; };
    // In the quoted folder the backslash before the closing quote does not escape it: the argument
    // ends there and keeps its trailing backslash, and -USER starts a new one.
    const Case cases[] = {
        { nullptr, {}, "no command line" },
        { "", {}, "an empty one" },
        { "  -MEM   64 ", { "-MEM", "64" }, "runs of spaces part arguments" },
        { "-PATH \"C:\\My Games\\\" -USER x", { "-PATH", "C:\\My Games\\", "-USER", "x" }, "a quoted folder" },
        { "a\"b c", { "a\"b", "c" }, "a quote inside an argument is a character" },
        { "\"open to the end", { "open to the end" }, "an unclosed quote runs to the end" },
        { "x \"", { "x" }, "a lone quote at the end adds nothing" },
        { "\"\" y", { "", "y" }, "an empty quoted argument" },
    };
    for (const Case &c : cases) {
        uint32_t count = 0;
        char **slots = SplitCommandLine(c.line, &count);
        // The program name takes slot 0, so even a null line counts 1. A wrong count has to end
        // the test here, because the loop below reads as many slots as the case expects.
        ASSERT_EQ(count, c.arguments.size() + 1) << c.why;
        EXPECT_STREQ(slots[0], "WinVantor") << c.why;
        for (size_t i = 0; i < c.arguments.size(); ++i) {
            EXPECT_EQ(slots[i + 1], c.arguments[i]) << c.why;
        }
    }
}

TEST(ArgumentSlots, TextsAndArgumentVectorsKeep31Arguments)
{
    uint32_t count = 0;
    // With the name in slot 0 these 32 arguments would need 33 slots, so -LAST is dropped and slot
    // 31 still holds a -NOLOGO. The joined string dies at the end of this statement, so the slots
    // read below must not point into it.
    char **slots = SplitCommandLine((Repeat("-NOLOGO", 31) + "-LAST").c_str(), &count);
    EXPECT_EQ(count, ARGUMENT_SLOTS);
    EXPECT_STREQ(slots[31], "-NOLOGO");

    // Without a space or a quote the whole text is one argument, so the length of slot 1 shows
    // directly where the line was cut.
    const std::string tooLong(2000, 'x');
    SplitCommandLine(tooLong.c_str(), &count);
    EXPECT_EQ(std::strlen(slots[1]), COMMAND_LINE_SIZE - 2u) << "at most 1022 characters";

    // One program path, 32 times -NOLOGO and -LAST: 33 arguments after the program, two more than
    // are kept.
    std::vector<std::string> words(34, "-NOLOGO");
    words[0] = "/usr/bin/zvx";
    words[33] = "-LAST";
    std::vector<char *> argv;
    // The loop goes by reference because argv takes pointers into the strings themselves; words
    // must not grow or go away while the slots are in use.
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    slots = TakeArguments(int(argv.size()), argv.data(), &count);
    EXPECT_EQ(count, ARGUMENT_SLOTS);
    EXPECT_STREQ(slots[0], "WinVantor");
    // On two char pointers EXPECT_EQ compares addresses, not text, and that is what proves the
    // slot is the caller's own string.
    EXPECT_EQ(slots[1], argv[1]) << "the arguments are not copied";
    EXPECT_STREQ(slots[31], "-NOLOGO");
}

using Options = LauncherRoom;

TEST_F(Options, ApplyOverTheLauncherSettings)
{
    // Loaded once for the whole table: an option that is refused or cut off must leave the value
    // from these settings, such as the user "Default" or 512 MiB of main memory.
    LoadLauncherSettings(&_LauncherSettings);
    // It lies below the current folder so that the cases can name it both in full and relatively.
    const fs::path spaced = current / "a folder with spaces";
    fs::create_directories(spaced);
    using Check = void (*)(const T_EXEC_INIT &init, const std::string &folder);
    // The checks are lambdas without captures, since only those convert to a plain function
    // pointer; the folder is therefore handed in as an argument.
    struct Case { std::string line; std::string output; Check check; const char *why; };
    // The case with 30 times -MONOTASK has 33 arguments. The 31 kept end with -USER itself, so its
    // value is gone and the option does nothing.
    const Case cases[] = {
        { "-lang 2", "", [](const T_EXEC_INIT &i, const std::string &) { EXPECT_EQ(i.language, 2); },
          "names without case, the value read" },
        { "-USER", "", [](const T_EXEC_INIT &i, const std::string &) { EXPECT_STREQ(i.user, "Default"); },
          "a value option as the last argument does nothing" },
        { "-USER -CAPTURE", "",
          [](const T_EXEC_INIT &i, const std::string &) {
              // -USER reads the next argument as its value but does not consume it. The parse then
              // meets -CAPTURE again as an option, so one word sets both fields.
              EXPECT_STREQ(i.user, "-CAPTURE");
              EXPECT_EQ(i.capture, 1);
          },
          "the value is compared with the options further down" },
        { "-CAPTURE -USER x", "",
          [](const T_EXEC_INIT &i, const std::string &) {
              EXPECT_EQ(i.capture, 1);
              EXPECT_STREQ(i.user, "x");
          },
          "an option further up is its own argument" },
        { "-DEBUG_APPS -FILE x", "",
          [](const T_EXEC_INIT &i, const std::string &) {
              // This flag is a global and not part of the record, which is why the loop clears it
              // before each case.
              EXPECT_EQ(_ApplicationBase_debugapps, 1u);
              ASSERT_NE(i.file, nullptr);
              EXPECT_STREQ(i.file, "x");
          },
          "the argument after -DEBUG_APPS is still an option" },
        { "-PATH \"@DIR@\" -user MixedCase", "",
          [](const T_EXEC_INIT &i, const std::string &folder) {
              EXPECT_EQ(i.rootpath, platform::SystemPathOf(folder) + "\\");
              EXPECT_EQ(platform::CurrentFolder(), folder) << "the system's current folder";
              EXPECT_STREQ(i.user, "MixedCase") << "values keep their case";
          },
          "a quoted folder with spaces" },
        { "-PATH \"a folder with spaces\"", "",
          [](const T_EXEC_INIT &i, const std::string &folder) {
              // The full path is expected although a relative one was given. The current folder
              // has moved there by now, so the name as typed would be looked up below itself.
              EXPECT_EQ(i.rootpath, platform::SystemPathOf(folder) + "\\");
              EXPECT_EQ(platform::CurrentFolder(), folder);
          },
          "a relative folder is kept as the folder it named" },
        { "-PATH \"no such folder\"", "",
          [](const T_EXEC_INIT &i, const std::string &) { EXPECT_STREQ(i.rootpath, "no such folder"); },
          "a missing folder is kept as given" },
        { Repeat("-MONOTASK", 30) + "-USER lost extra", "",
          [](const T_EXEC_INIT &i, const std::string &) { EXPECT_STREQ(i.user, "Default"); },
          "of 33 arguments the 32nd and 33rd are dropped" },
        { "-DEBUG_LEVEL 12345678901 -LANG 3", "",
          [](const T_EXEC_INIT &i, const std::string &) {
              // The number is past 32 bits as well. It gives 0 without a message, and the option
              // behind it is still parsed.
              EXPECT_EQ(i.loglevel, 0);
              EXPECT_EQ(i.language, 3);
          },
          "an 11-digit number reads 0" },
        { "-BOGUS -nologo", "Wrong Option -BOGUS\n", [](const T_EXEC_INIT &, const std::string &) {},
          "an unknown option is said and skipped" },
        { "-config -CONFIGDEV", "", [](const T_EXEC_INIT &, const std::string &) {},
          "the launcher's switches pass quietly once their dialog ran" },
        { "-H -SESSION s", "", [](const T_EXEC_INIT &i, const std::string &) { EXPECT_STREQ(i.session, "s"); },
          "the usage table does not stop the parse" },
        { "-MEM 16 -SOUND_MEM 8", "",
          [](const T_EXEC_INIT &i, const std::string &) {
              // Only the main size is lifted here; the 8 MiB for sound are taken as given.
              EXPECT_EQ(i.mainsize, 32 * kMiB);
              EXPECT_EQ(i.soundmem, 8 * kMiB);
          },
          "16 MiB is raised to the floor of 32" },
        { "-MEM 5000 -SOUND_MEM -1", "-MEM 5000 Mb refused: sizes run from 0 to 4095 Mb\n"
                                    "-SOUND_MEM -1 Mb refused: sizes run from 0 to 4095 Mb\n",
          [](const T_EXEC_INIT &i, const std::string &) {
              // 5000 MiB are 5242880000 bytes, more than 32 bits can hold, while 4095 MiB are
              // 4293918720 and still fit. Both options are refused, so the sizes come from the
              // settings.
              EXPECT_EQ(i.mainsize, 512 * kMiB);
              EXPECT_EQ(i.soundmem, 6 * kMiB);
          },
          "sizes past 32 bits or below 0 keep the launcher's" },
        { "-NO_EXEC_MEM -MONOTASK -SHADER_MODE 2 -SCREEN_MODE 1024x768x32,1 -LOGMODE 1 -LOGPATH L -MAP_FILE M", "",
          [](const T_EXEC_INIT &i, const std::string &) {
              EXPECT_EQ(i.execmemoff, 1);
              EXPECT_EQ(i.monotask, 1u);
              EXPECT_EQ(i.shadermode, 2);
              EXPECT_STREQ(i.screenmode, "1024x768x32,1");
              EXPECT_EQ(i.logmode, 1);
              EXPECT_STREQ(i.logpath, "L");
              EXPECT_STREQ(i.mapfile, "M");
          },
          "the other options" },
    };
    for (const Case &c : cases) {
        _ApplicationBase_debugapps = 0;
        // A -PATH case moves the system's current folder. Without this reset the relative case
        // would look for its folder inside the one the case before it had entered.
        ASSERT_TRUE(SetCurrentPath(current.c_str()));
        std::string line = c.line;
        if (const size_t at = line.find("@DIR@"); at != std::string::npos) {
            // The 5 is the length of "@DIR@". The quotes around the mark stay in the line and hold
            // the path together at its spaces.
            line.replace(at, 5, spaced.string());
        }
        uint32_t count = 0;
        char **arguments = SplitCommandLine(line.c_str(), &count);
        T_EXEC_INIT init;
        testing::internal::CaptureStdout();
        FillExecInit(count, arguments, &init);
        const std::string output = testing::internal::GetCapturedStdout();
        // The usage table is checked by its line count, its first letters and one full row, so its
        // other rows can be reworded without touching this test.
        if (c.line.rfind("-H", 0) == 0) {
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 17) << c.why;
            EXPECT_EQ(output.substr(0, 4), "Vant") << c.why;
            EXPECT_NE(output.find("-MONOTASK\t\t\t\tDisable multitask\n"), std::string::npos) << c.why;
        } else {
            EXPECT_EQ(output, c.output) << c.why;
        }
        // The check runs after the capture has ended; a failure reported during it would land in
        // the captured text instead of the test's output.
        c.check(init, spaced.string());
    }
}

}  // namespace

namespace {

// The start record from an argument vector, with what the parse printed.
std::string FillFrom(std::vector<std::string> words, T_EXEC_INIT &init)
{
    // The name must go in before the pointers are taken, because an insert moves the strings.
    // Callers list only the options.
    words.insert(words.begin(), "zvx");
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    uint32_t count = 0;
    char **arguments = TakeArguments(int(argv.size()), argv.data(), &count);
    testing::internal::CaptureStdout();
    FillExecInit(count, arguments, &init);
    return testing::internal::GetCapturedStdout();
}

// A text option longer than its field is refused with a line and the field keeps what it
// had; one that just fits is taken whole.
TEST_F(Options, OverlongTextsAreRefusedNotCut)
{
    LoadLauncherSettings(&_LauncherSettings);
    // The record without any option: what a refused option must leave in its field.
    T_EXEC_INIT before;
    FillFrom({}, before);
    struct Case {
        const char *option;
        size_t room;   // characters that fit
        // A function that returns the text's start gives fields of different lengths one type, so
        // they can share the table.
        char *(*field)(T_EXEC_INIT &);
    };
    const Case cases[] = {
        {"-LOGPATH", 511, [](T_EXEC_INIT &i) { return i.logpath; }},
        {"-MAP_FILE", 511, [](T_EXEC_INIT &i) { return i.mapfile; }},
        {"-SCREEN_MODE", 63, [](T_EXEC_INIT &i) { return i.screenmode; }},
        {"-USER", 63, [](T_EXEC_INIT &i) { return i.user; }},
        {"-SESSION", 63, [](T_EXEC_INIT &i) { return i.session; }},
    };
    for (const Case &c : cases) {
        // The last length that fits, the first that does not, and one far beyond: for -USER 63, 64
        // and 10000.
        for (const size_t length : {c.room, c.room + 1, size_t(10000)}) {
            // The value goes in as an argument vector. Through SplitCommandLine the line would be
            // cut at 1022 characters, and the message could not report 10000.
            const std::string value(length, 'v');
            T_EXEC_INIT init;
            const std::string output = FillFrom({c.option, value}, init);
            if (length <= c.room) {
                EXPECT_EQ(output, "") << c.option << " " << length;
                EXPECT_EQ(c.field(init), value) << c.option << " " << length << ": taken whole";
            } else {
                EXPECT_EQ(output, std::string(c.option) + ": value too long (" + std::to_string(length) +
                                      " characters, at most " + std::to_string(c.room) + ")\n")
                    << c.option << " " << length;
                EXPECT_STREQ(c.field(init), c.field(before)) << c.option << " " << length << ": the field kept";
            }
        }
    }
}

// The system folder a start may use: one that exists and is a folder, asked for by -PATH or
// by the setting; a missing one, a file or one too long for its field is refused with a
// line, and the current folder stays where it was.
TEST_F(Options, SystemFolderIsCheckedBeforeTheStart)
{
    LoadLauncherSettings(&_LauncherSettings);
    exectest::Write(dir / "a file", "x");
    fs::create_directories(dir / "root");
    struct Case {
        std::string path;
        bool usable;
        // The end of the expected line after the path; empty for a usable folder, which prints
        // nothing.
        std::string reason;
    };
    // The name of 600 characters is over the limit of 511 by itself, so the case does not depend
    // on how long the test folder's path is. The 1 added counts the closing slash.
    const Case cases[] = {
        {(dir / "root").string() + "/", true, ""},
        {(dir / "missing" / "zvx").string() + "/", false, "does not exist"},
        {(dir / "a file").string(), false, "is not a folder"},
        {(dir / std::string(600, 'p')).string() + "/", false,
         "too long (" + std::to_string((dir / std::string(600, 'p')).string().size() + 1) +
             " characters, at most 511)"},
    };
    // The same cases run twice, first through -PATH and then through the setting, and must be
    // judged alike.
    for (const bool setting : {false, true}) {
        for (const Case &c : cases) {
            ASSERT_TRUE(SetCurrentPath(current.c_str()));
            T_EXEC_INIT init;
            if (setting) {
                // The list is cut down to the one path and index 0 chosen; an index left over from
                // the old list could point past the single item.
                EmptySettingList(&_LauncherSettings.systempath);
                AppendSettingItem(&_LauncherSettings.systempath, c.path.c_str());
                _LauncherSettings.systempath.index = 0;
                FillFrom({}, init);
            } else {
                FillFrom({"-PATH", c.path}, init);
            }
            // Only the check's own line is compared. What the fill printed was returned by
            // FillFrom and is dropped.
            testing::internal::CaptureStdout();
            EXPECT_EQ(CheckSystemFolder(&init), c.usable) << c.path;
            const std::string output = testing::internal::GetCapturedStdout();
            EXPECT_EQ(output, c.usable ? "" : "System folder " + c.path + " " + c.reason + "\n") << setting;
            if (!c.usable) {
                EXPECT_EQ(platform::CurrentFolder(), current.string()) << c.path;
            }
        }
    }
}

}  // namespace
