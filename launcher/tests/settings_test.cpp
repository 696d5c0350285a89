// The launcher settings against a store in a temporary folder: the first start, the
// round trip of every setting, the start record they give, the list helpers, and files
// that are damaged or cannot be replaced.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exec/memory.h"
#include "launcher/tests/fixture.h"

using namespace launchertest;
using namespace std::string_literals;

namespace {

using T = T_LAUNCHER_SETTINGS;

// Drives loading and saving against a settings file in a temporary folder, and checks both the
// object in memory and the file on disk. A typical test edits the object or the file, loads or
// saves, and calls Restart between the two so that a value can only have come back through the
// file. The start record is then filled from the same global settings object, which the fixture
// builds before a test and frees after it. The tests of the list helpers need no store and build
// their own lists.
std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty: it would be found at every
    // position and the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Copies the joined text before its memory is freed, so callers own nothing; a null result reads
// as an empty text.
std::string Joined(T_LIST_SETTING *list)
{
    char *text = JoinSettingList(list);
    const std::string joined = text ? text : "";
    FreeMemSafe(text);
    return joined;
}

// Emptying first leaves only the new items in the list. The index is stored unchecked, and one
// past the end selects an empty item.
void SetItems(T_LIST_SETTING *list, const char *text, uint32_t index)
{
    EmptySettingList(list);
    SplitSettingList(list, text);
    list->index = index;
}

using Settings = LauncherRoom;

// The load returns 0 when the key was not there and 1 when it was found, which is how the first
// start is told from the later ones.
TEST_F(Settings, FirstLoadWritesEveryDefaultThenFindsTheKey)
{
    EXPECT_EQ(LoadLauncherSettings(&_LauncherSettings), 0);
    const std::string written = exectest::Read(SettingsFile());
    // The current folder differs from run to run, so it is swapped for a fixed mark before the
    // comparison with the stored file.
    const std::string pinned = Replace(written, CurrentFolderText(), "@FOLDER@");
    ASSERT_NE(std::getenv("ZVX_TEST_DATA"), nullptr) << "ctest names the data folder";
    const fs::path golden = fs::path(std::getenv("ZVX_TEST_DATA")) / "first_load.ini";
    // With this variable set the expected file is rewritten from the present output, and the
    // comparison below then passes by itself; the new file has to be read by eye.
    if (std::getenv("ZVX_WRITE_GOLDEN") != nullptr) {
        exectest::Write(golden, pinned);
    }
    EXPECT_EQ(pinned, exectest::Read(golden));

    // The next start finds the key and writes nothing.
    Restart();
    // A rewrite with the same bytes would pass a comparison of the text alone, so the time of the
    // last write is compared too.
    const auto before = fs::last_write_time(SettingsFile());
    EXPECT_EQ(LoadLauncherSettings(&_LauncherSettings), 1);
    EXPECT_EQ(exectest::Read(SettingsFile()), written);
    EXPECT_EQ(fs::last_write_time(SettingsFile()), before);
    // Loading again into the same object replaces the items rather than doubling them.
    EXPECT_EQ(LoadLauncherSettings(&_LauncherSettings), 1);
    EXPECT_EQ(Joined(&_LauncherSettings.mainram), "128 Mb;256 Mb;512 Mb;");
}

TEST_F(Settings, EverySettingComesBackAsSaved)
{
    LoadLauncherSettings(&_LauncherSettings);
    // Pointers to members let one table both set the lists before the save and check them after
    // the restart. Where text is false only the index is set and compared.
    struct ListCase { T_LIST_SETTING T::*list; const char *items; uint32_t index; bool text; };
    // The texts carry what could upset a "name=value" line: equals signs, blanks, a leading double
    // backslash and a backslash right before the ";" that ends an item.
    const ListCase lists[] = {
        { &T::systempath, "C:\\My Games\\ZVX root\\;D:\\a=b\\c\\;", 1, true },
        { &T::logpath, "\\\\server\\logs = here\\;", 0, true },
        { &T::mapfile, "E:\\maps\\x y.map;", 0, true },
        { &T::shadermodel, "None;1.3;2.0;", 2, true },
        { &T::resolution, "1024x768;800x600;", 1, true },
        { &T::antialiasing, "None;2x;", 1, true },
        { &T::mainram, "64 Mb;1024 Mb;", 1, true },
        { &T::soundram, "16 Mb;", 0, true },
        { &T::debugram, "8 Mb;", 0, true },
        { &T::user, "Jean = Luc;", 0, true },
        { &T::adapter, "", 3, false },
        { &T::adapterdevice, "", 2, false },
        { &T::sounddevices, "", 5, false },
        { &T::languages, "", 4, false },
    };
    for (const ListCase &c : lists) {
        if (c.text) {
            SetItems(&(_LauncherSettings.*c.list), c.items, c.index);
        } else {
            (_LauncherSettings.*c.list).index = c.index;
        }
    }
    T_INT_SETTING T::*const numbers[] = { &T::debugflags, &T::renderdepth, &T::renderflags, &T::memoryflags,
                                          &T::launcherflags, &T::language, &T::logmode, &T::logdebuglevel };
    // 4000000000 is above 2147483647, so a value read as a signed 32-bit number would not come
    // back. Adding i gives each setting its own value, so two settings stored under each other's
    // names would show.
    for (size_t i = 0; i < std::size(numbers); ++i) {
        (_LauncherSettings.*numbers[i]).value = 4000000000u + uint32_t(i);
    }
    ASSERT_EQ(SaveLauncherSettings(&_LauncherSettings), 1);

    // Without the restart the object would still hold the edited values, and the checks would pass
    // even if the load read nothing.
    Restart();
    EXPECT_EQ(LoadLauncherSettings(&_LauncherSettings), 1);
    for (const ListCase &c : lists) {
        T_LIST_SETTING *list = &(_LauncherSettings.*c.list);
        EXPECT_EQ(list->index, c.index) << list->name;
        if (c.text) {
            EXPECT_EQ(Joined(list), c.items) << list->name;
        }
    }
    for (size_t i = 0; i < std::size(numbers); ++i) {
        EXPECT_EQ((_LauncherSettings.*numbers[i]).value, 4000000000u + uint32_t(i)) << (_LauncherSettings.*numbers[i]).name;
    }
    // The language list itself is never read from the store.
    EXPECT_EQ(Joined(&_LauncherSettings.languages), "English;Fran\xC3\xA7" "ais;German;Russian;Polish;");
}

TEST_F(Settings, DefaultsFillTheStartRecord)
{
    // FillExecInit is not handed the settings: it reads the global object, so the load has to come
    // before it.
    LoadLauncherSettings(&_LauncherSettings);
    T_EXEC_INIT init;
    FillExecInit(1, nullptr, &init);
    // The digit after the comma is 0 for full screen and 1 for a window, as the table of flag
    // words further down shows.
    EXPECT_STREQ(init.screenmode, "800x600x16x32,0");
    EXPECT_EQ(init.shadermode, 1);
    EXPECT_EQ(init.monotask, 0u) << "the multi-task loop";
    // Sizes are kept as texts in megabytes and reach the record in bytes: 512 << 20 is 536870912.
    EXPECT_EQ(init.mainsize, 512u << 20);
    EXPECT_EQ(init.debugsize, 32u << 20);
    EXPECT_EQ(init.soundmem, 6u << 20);
    EXPECT_EQ(init.logmode, 2);
    EXPECT_EQ(init.loglevel, 2);
    EXPECT_EQ(init.memflags, 3u);
    EXPECT_EQ(init.capture, 0);
    EXPECT_STREQ(init.user, "Default");
    EXPECT_EQ(init.rootpath, CurrentFolderText());
    EXPECT_EQ(init.logpath, CurrentFolderText());
    EXPECT_STREQ(init.mapfile, "T:\\Projects\\Debug\\MainLib\\map_file.map");
    EXPECT_EQ(init.sounddevice, 0u) << "no sound device is known yet";
}

TEST_F(Settings, WithoutAStoreTheDefaultsStay)
{
    // No configuration folder can be named: the key cannot be made.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Both variables have to go, since a home folder alone would still give the store a place.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(LoadLauncherSettings(&_LauncherSettings), 0);
    EXPECT_EQ(SaveLauncherSettings(&_LauncherSettings), 0);
    // The fixture puts back only XDG_CONFIG_HOME, so HOME is restored here, before any check on
    // the record.
    setenv("HOME", home.c_str(), 1);
    T_EXEC_INIT init;
    FillExecInit(1, nullptr, &init);
    EXPECT_EQ(init.mainsize, 512u << 20);
    EXPECT_EQ(init.soundmem, 6u << 20);
    EXPECT_STREQ(init.screenmode, "800x600x16x32,0");
    EXPECT_EQ(init.rootpath, CurrentFolderText());
}

TEST_F(Settings, FlagWordsAndSizesShapeTheStartRecord)
{
    LoadLauncherSettings(&_LauncherSettings);
    struct Case {
        uint32_t debugflags, renderflags;
        const char *mainram, *soundram;
        const char *screenmode;
        uint32_t monotask, capture, displayoption, mainsize, soundmem;
        const char *output;
        const char *why;
    };
    // In the debug flags 8 is the multi-task bit and 16 is capture: 12 holds 8 and runs
    // multi-task, 4 does not, and 28 still goes mono-task and windowed because capture outweighs
    // both the 8 and the full screen bit. In the render flags 1 is full screen and 2 vertical
    // sync. The largest size, 4095 << 20, is 4293918720 and fits 32 bits, while 4096 << 20 would
    // wrap to 0, so it is refused and the sound memory stays at 2 Mb.
    const Case cases[] = {
        { 12, 1, "512 Mb", "6 Mb", "800x600x16x32,0", 0, 0, 0, 512u << 20, 6u << 20, "", "the defaults" },
        { 12 | 16, 1, "512 Mb", "6 Mb", "800x600x16x32,1", 1, 1, 0, 512u << 20, 6u << 20, "",
          "capture: windowed and the mono-task loop" },
        { 4, 1, "512 Mb", "6 Mb", "800x600x16x32,0", 1, 0, 0, 512u << 20, 6u << 20, "", "no multi-task bit" },
        { 12, 0, "512 Mb", "6 Mb", "800x600x16x32,1", 0, 0, 0, 512u << 20, 6u << 20, "", "not full screen" },
        { 12, 3, "512 Mb", "6 Mb", "800x600x16x32,0", 0, 0, 1, 512u << 20, 6u << 20, "", "vertical sync" },
        { 12, 1, "Mb", "4095 Mb", "800x600x16x32,0", 0, 0, 0, 32u << 20, 4095u << 20, "",
          "no digits read 0, raised to the floor; 4095 Mb still fits" },
        { 12, 1, "5000 Mb", "4096 Mb", "800x600x16x32,0", 0, 0, 0, 32u << 20, 2u << 20,
          "Main Ram 5000 Mb refused: sizes run from 0 to 4095 Mb\n"
          "Sound Ram 4096 Mb refused: sizes run from 0 to 4095 Mb\n",
          "sizes past 32 bits keep the first values" },
    };
    // Every row sets all four inputs, so nothing carries over from the row before.
    for (const Case &c : cases) {
        _LauncherSettings.debugflags.value = c.debugflags;
        _LauncherSettings.renderflags.value = c.renderflags;
        SetItems(&_LauncherSettings.mainram, c.mainram, 0);
        SetItems(&_LauncherSettings.soundram, c.soundram, 0);
        T_EXEC_INIT init;
        // The capture spans just this one call, so the expected output is exactly its refusal
        // messages, or nothing. It must be fetched before the next row, since googletest allows
        // one capture of stdout at a time.
        testing::internal::CaptureStdout();
        FillExecInit(1, nullptr, &init);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.why;
        EXPECT_STREQ(init.screenmode, c.screenmode) << c.why;
        EXPECT_EQ(init.monotask, c.monotask) << c.why;
        EXPECT_EQ(init.capture, c.capture) << c.why;
        EXPECT_EQ(init.displayoption, c.displayoption) << c.why;
        EXPECT_EQ(init.mainsize, c.mainsize) << c.why;
        EXPECT_EQ(init.soundmem, c.soundmem) << c.why;
    }
}

TEST(SettingLists, Helpers)
{
    struct Case { const char *text; uint32_t index; uint32_t count; const char *item; int32_t number; const char *why; };
    // The number is not simply the item's leading digits: "1.3" is expected to read 3, while "512
    // Mb" reads 512. A final ";" ends the last item and does not open an empty one, but ";;" does
    // hold an empty item.
    const Case cases[] = {
        { "None;1.3;", 1, 2, "1.3", 3, "two items, the final \";\" adds nothing" },
        { "32 Mb", 0, 1, "32 Mb", 32, "a text without \";\" is one item" },
        { "", 0, 1, "", 0, "an empty text is one empty item" },
        { "128 Mb;256 Mb;512 Mb;", 2, 3, "512 Mb", 512, "the selected item's number" },
        { "Mb", 0, 1, "Mb", 0, "an item without digits reads 0" },
        { "a;;b", 1, 3, "", 0, "an empty item between two" },
        { "2 Mb;4 Mb", 7, 2, "", 0, "an index past the end gives an empty item" },
    };
    for (const Case &c : cases) {
        T_LIST_SETTING list{};
        // The list header is set up before the first item goes in; zeroing the structure does not
        // replace this call.
        InitSList(&list.items);
        SplitSettingList(&list, c.text);
        list.index = c.index;
        EXPECT_EQ(CountSListEntries(&list.items), c.count) << c.why;
        EXPECT_STREQ(GetSelectedSettingItem(&list), c.item) << c.why;
        EXPECT_EQ(GetSettingListNumber(&list), c.number) << c.why;
        EmptySettingList(&list);
    }

    T_LIST_SETTING list{};
    InitSList(&list.items);
    EXPECT_EQ(Joined(&list), "") << "no items";
    // The first item of an empty list can be passed straight to the search, which then finds
    // nothing.
    EXPECT_EQ(FindSettingItem(FirstSettingItem(&list), "x"), nullptr);
    SplitSettingList(&list, "Generic Hardware;Generic Software");
    // Appending after a split puts the item at the end, so "Third" gets index 2.
    T_SETTING_ITEM *added = AppendSettingItem(&list, "Third");
    EXPECT_EQ(Joined(&list), "Generic Hardware;Generic Software;Third;");
    EXPECT_STREQ(GetSettingListItem(&list, 2), "Third");
    EXPECT_EQ(added->flags, SETTING_ITEM_OWNS_TEXT);
    // The search ignores case and returns the item itself, here the second one.
    EXPECT_EQ(FindSettingItem(FirstSettingItem(&list), "generic SOFTWARE"), NextSettingItem(FirstSettingItem(&list)));
    EXPECT_EQ(FindSettingItem(FirstSettingItem(&list), "Generic"), nullptr) << "whole texts only";
    EmptySettingList(&list);
}

TEST(SettingLists, ShortStringsAreCutTo31Characters)
{
    char buffer[40];
    // Filling 40 bytes with a known letter makes a write past the 32nd byte visible. The 40 digits
    // below are cut to 31, and the final zero takes index 31, so index 32 must still hold "z".
    std::memset(buffer, 'z', sizeof(buffer));
    FormatShortString(buffer, "%d", 1234567);
    EXPECT_STREQ(buffer, "1234567");
    FormatShortString(buffer, "%s", "0123456789012345678901234567890123456789");
    EXPECT_STREQ(buffer, "0123456789012345678901234567890");
    EXPECT_EQ(buffer[32], 'z') << "nothing past the 32 bytes";
}

TEST_F(Settings, TheBuildGivesTheProductAndItsVersion)
{
    EXPECT_STREQ(_LauncherSettings.keypath, "Software\\Velmora\\ZVX");
    EXPECT_STREQ(_LauncherSettings.product, "ZVX");
    unsigned parts[4] = {};
    // A result of 4 means that all four parts were read; with fewer, the word below would be built
    // from zeros that were never in the text.
    ASSERT_EQ(std::sscanf(_LauncherSettings.version, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]), 4);
    EXPECT_EQ(_ExecBase.version, (parts[0] & 0xFF) << 24 | (parts[1] & 0xFF) << 16 | (parts[2] & 0xFF) << 8 | (parts[3] & 0xFF));
    EXPECT_NE(_ExecBase.version, 0u) << "a version word of 0 makes every offered version newer";
}

TEST_F(Settings, DamagedFilesGiveTheDefaultsOfWhatCannotBeRead)
{
    const std::string key = "[Software\\Velmora\\ZVX]\n";
    const std::string longUser(5000, 'u');
    std::string junk = key;
    // 37 and 256 share no factor, so each run of 256 steps gives every byte value once. 600 steps
    // therefore include zeros, line ends and brackets, and the bytes are the same on each run.
    for (int i = 0; i < 600; ++i) {
        junk += static_cast<char>((i * 37 + 11) % 256);
    }
    struct Case {
        bool file;
        std::string content;
        uint8_t existed;
        uint32_t renderdepth;
        std::string user;
        const char *why;
    };
    // The third field is the result of the first load: it is 1 as soon as the key's section line
    // can be read, however bad the values below it are. A long text keeps its first 2047 bytes.
    // The last row needs the "s" suffix, since a plain literal would end at its zero byte.
    const Case cases[] = {
        { false, "", 0, 32, "Default", "no file" },
        { true, "", 0, 32, "Default", "an empty file" },
        { true, key + "Render Depth=16\nUser=Jo\n", 1, 16, "Jo", "a good file" },
        { true, key + "Render Depth\nUser=Jo\n", 1, 32, "Jo", "a value without \"=\"" },
        { true, key + "Render Depth=sixteen\n", 1, 32, "Default", "a number that is not a number" },
        { true, key + "Render Depth=99999999999\n", 1, 32, "Default", "a number past 32 bits" },
        { true, key + "render depth = 16 \nUSER=Jo\n", 1, 16, "Jo", "names without case, blanks around a number" },
        { true, "[Software\\Velmora\\ZVX\nRender Depth=16\n", 0, 32, "Default", "a damaged section line" },
        { true, "Render Depth=16\n[Other]\nUser=Jo\n", 0, 32, "Default", "values outside the key" },
        { true, key + "User=" + longUser + "\n", 1, 32, longUser.substr(0, 2047), "a text of 5000 bytes" },
        { true, junk, 1, 32, "Default", "binary junk" },
        { true, key + "User=Jo\0hidden\nRender Depth=16\r\n"s, 1, 16, "Default",
          "a line with a zero byte is dropped, CR LF ends a line" },
    };
    for (const Case &c : cases) {
        // A new object and a removed store keep the values of one row from passing for those of
        // the next.
        Restart();
        fs::remove_all(config / "zvx");
        if (c.file) {
            exectest::Write(SettingsFile(), c.content);
        }
        EXPECT_EQ(LoadLauncherSettings(&_LauncherSettings), c.existed) << c.why;
        EXPECT_EQ(_LauncherSettings.renderdepth.value, c.renderdepth) << c.why;
        EXPECT_EQ(GetSelectedSettingItem(&_LauncherSettings.user), c.user) << c.why;
        // What could not be read is in the file afterwards, and reads back.
        Restart();
        // This load returns 1 even in the rows that expected 0, since the first one made the key.
        EXPECT_EQ(LoadLauncherSettings(&_LauncherSettings), 1) << c.why;
        EXPECT_EQ(_LauncherSettings.renderdepth.value, c.renderdepth) << c.why;
        EXPECT_EQ(GetSelectedSettingItem(&_LauncherSettings.user), c.user) << c.why;
    }
}

TEST_F(Settings, ASaveThatCannotWriteLeavesTheOldFile)
{
    // A folder so deep that the file's own path fits but no temporary name beside it does:
    // the replacement fails as it would on a full disk, whoever runs the test.
    const fs::path deep = [&] {
        fs::path p = dir;
        const size_t tail = std::strlen("/zvx/launcher.ini");
        // Each step adds a slash and 200 letters, below the usual limit of 255 for one name. The
        // spare 50 makes sure that the last name, which fills the rest, is neither empty nor too
        // long: it comes out between 50 and 250 letters.
        while (p.string().size() + 201 + tail + 50 < 4080) {
            p /= std::string(200, 'd');
        }
        // Brings the settings file's path to exactly 4080 characters: the folder takes 4063 and
        // the tail 17. Linux allows 4095, so 15 are left for anything added to the name. A shorter
        // temporary name would fit and the save would succeed.
        return p / std::string(4080 - p.string().size() - 1 - tail, 'e');
    }();
    fs::create_directories(deep);
    setenv("XDG_CONFIG_HOME", deep.c_str(), 1);
    // The fixture's SettingsFile() still names the short folder, so the path is built here.
    const fs::path file = deep / "zvx" / LAUNCHER_SETTINGS_FILE;
    const std::string old = "[Software\\Velmora\\ZVX]\nUser=Old One\n";
    exectest::Write(file, old);
    // Makes sure that the path itself can be written and read, so that the failures below come
    // from the replacement alone.
    ASSERT_EQ(exectest::Read(file), old);
    // The load can read the file but not write its missing defaults back.
    EXPECT_EQ(LoadLauncherSettings(&_LauncherSettings), 1);
    EXPECT_STREQ(GetSelectedSettingItem(&_LauncherSettings.user), "Old One");
    EXPECT_EQ(_LauncherSettings.renderdepth.value, 32u);
    SetItems(&_LauncherSettings.user, "Somebody Else", 0);
    // Both halves matter: the save reports 0, and the old bytes are still there, so a failed save
    // costs only the new edit.
    EXPECT_EQ(SaveLauncherSettings(&_LauncherSettings), 0);
    EXPECT_EQ(exectest::Read(file), old);
    size_t others = 0;
    for (const auto &entry : fs::directory_iterator(deep / "zvx")) {
        others += entry.path().filename() != LAUNCHER_SETTINGS_FILE;
    }
    EXPECT_EQ(others, 0u) << "no temporary file is left behind";
}

}  // namespace
