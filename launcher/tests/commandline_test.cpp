// The argument slots and the options over the start record, after the launcher's defaults.
#include <cstring>
#include <string>

#include "launcher/tests/fixture.h"
#include "platform/files.h"

using namespace launchertest;

namespace {

constexpr uint32_t kMiB = 1u << 20;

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
    char **slots = SplitCommandLine((Repeat("-NOLOGO", 31) + "-LAST").c_str(), &count);
    EXPECT_EQ(count, ARGUMENT_SLOTS);
    EXPECT_STREQ(slots[31], "-NOLOGO");

    const std::string tooLong(2000, 'x');
    SplitCommandLine(tooLong.c_str(), &count);
    EXPECT_EQ(std::strlen(slots[1]), COMMAND_LINE_SIZE - 2u) << "at most 1022 characters";

    std::vector<std::string> words(34, "-NOLOGO");
    words[0] = "/usr/bin/zvx";
    words[33] = "-LAST";
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    slots = TakeArguments(int(argv.size()), argv.data(), &count);
    EXPECT_EQ(count, ARGUMENT_SLOTS);
    EXPECT_STREQ(slots[0], "WinVantor");
    EXPECT_EQ(slots[1], argv[1]) << "the arguments are not copied";
    EXPECT_STREQ(slots[31], "-NOLOGO");
}

using Options = LauncherRoom;

TEST_F(Options, ApplyOverTheLauncherSettings)
{
    LoadLauncherSettings(&_LauncherSettings);
    const fs::path spaced = current / "a folder with spaces";
    fs::create_directories(spaced);
    using Check = void (*)(const T_EXEC_INIT &init, const std::string &folder);
    struct Case { std::string line; std::string output; Check check; const char *why; };
    const Case cases[] = {
        { "-lang 2", "", [](const T_EXEC_INIT &i, const std::string &) { EXPECT_EQ(i.language, 2); },
          "names without case, the value read" },
        { "-USER", "", [](const T_EXEC_INIT &i, const std::string &) { EXPECT_STREQ(i.user, "Default"); },
          "a value option as the last argument does nothing" },
        { "-USER -CAPTURE", "",
          [](const T_EXEC_INIT &i, const std::string &) {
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
              EXPECT_EQ(i.mainsize, 32 * kMiB);
              EXPECT_EQ(i.soundmem, 8 * kMiB);
          },
          "16 MiB is raised to the floor of 32" },
        { "-MEM 5000 -SOUND_MEM -1", "-MEM 5000 Mb refused: sizes run from 0 to 4095 Mb\n"
                                    "-SOUND_MEM -1 Mb refused: sizes run from 0 to 4095 Mb\n",
          [](const T_EXEC_INIT &i, const std::string &) {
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
        ASSERT_TRUE(SetCurrentPath(current.c_str()));
        std::string line = c.line;
        if (const size_t at = line.find("@DIR@"); at != std::string::npos) {
            line.replace(at, 5, spaced.string());
        }
        uint32_t count = 0;
        char **arguments = SplitCommandLine(line.c_str(), &count);
        T_EXEC_INIT init;
        testing::internal::CaptureStdout();
        FillExecInit(count, arguments, &init);
        const std::string output = testing::internal::GetCapturedStdout();
        if (c.line.rfind("-H", 0) == 0) {
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 17) << c.why;
            EXPECT_EQ(output.substr(0, 4), "Vant") << c.why;
            EXPECT_NE(output.find("-MONOTASK\t\t\t\tDisable multitask\n"), std::string::npos) << c.why;
        } else {
            EXPECT_EQ(output, c.output) << c.why;
        }
        c.check(init, spaced.string());
    }
}

}  // namespace
