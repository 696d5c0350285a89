// The launcher dialogs' model driven by control id over a fake adapter list: the fill, the
// lists each choice rebuilds, the enabling rules, the editable lists with their errors, the
// users of a folder tree, and what each closing button leaves in the settings store.
#include <algorithm>
#include <string>
#include <vector>

#include "exec/files.h"
#include "launcher/dialogmodel.h"
#include "launcher/tests/fixture.h"

using namespace launchertest;

namespace {

using Items = std::vector<std::string>;

// Two adapters; the first has 16- and 32-bit modes, some too small, one of level 4.
T_LAUNCHER_HARDWARE FakeHardware()
{
    // A mode is width, height, format and highest anti-aliasing level. At 32 bits the list keeps
    // 800x600, 1024x768 and 1280x1024, at 16 bits only the first two; the sizes that are too small
    // must show up in neither.
    T_LAUNCHER_HARDWARE h;
    h.adapters.push_back({ "Adapter One",
                           { "HAL", "REF" },
                           {
                               { 640, 480, 22, 0 },     // too small
                               { 800, 600, 23, 0 },     // 16 bits
                               { 800, 600, 22, 2 },
                               { 800, 500, 25, 0 },     // too low
                               { 1024, 768, 24, 0 },    // 16 bits
                               { 1024, 768, 21, 4 },
                               { 1280, 1024, 22, 6 },
                           } });
    // One size in both depths, without anti-aliasing: the resolution list looks the same at 16 and
    // 32 bits, so a test has to look at the depth itself.
    h.adapters.push_back({ "Adapter Two", { "HAL" }, { { 1600, 1200, 21, 0 }, { 1600, 1200, 23, 0 } } });
    return h;
}

struct Shown {
    std::string text, title;
};
// Global because the message box hook is a plain function with no room for a pointer to the test.
// It has to be cleared before messages are counted.
std::vector<Shown> gShown;

// Stands in for the message box: it keeps copies of both texts and answers OK at once, so no test
// waits for a click.
uint32_t Record(uintptr_t, const char *text, const char *title, uint32_t)
{
    gShown.push_back({ text, title });
    return IDOK;
}

class DialogModel : public LauncherRoom {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the hook and the loaded settings exist
        // only while the room does.
        LauncherRoom::SetUp();
        LoadLauncherSettings(&_LauncherSettings);
        gShown.clear();
        SetLauncherMessageBox(Record);
    }
    void TearDown() override
    {
        // The hook is shared by the whole program; left in place, Record would go on collecting
        // the messages of later tests.
        SetLauncherMessageBox(nullptr);
        LauncherRoom::TearDown();
    }
    void Open(uint16_t resource)
    {
        // Starts from an empty dialog, so a test can open several in turn without controls or a
        // result left over. The settings are not reset: edits made in an earlier dialog are still
        // there.
        dialog = T_LAUNCHER_DIALOG{};
        dialog.settings = &_LauncherSettings;
        dialog.hardware = &hardware;
        // The settings and the hardware are attached before this. A failed assertion here leaves
        // only Open, not the test that called it.
        ASSERT_TRUE(BuildLauncherDialog(&dialog, resource));
        // The dialog's address takes the place of a window handle, so the procedure runs without a
        // window. This message makes the first fill.
        ASSERT_EQ(LauncherDialogProc(reinterpret_cast<uintptr_t>(&dialog), WM_INITDIALOG, 0, 0), 1u);
    }
    T_LAUNCHER_CONTROL &C(uint16_t id)
    {
        // A missing control is reported as a failure, and the shared empty one is returned so that
        // the test can go on without following a null pointer.
        T_LAUNCHER_CONTROL *c = FindLauncherControl(&dialog, id);
        EXPECT_NE(c, nullptr) << id;
        static T_LAUNCHER_CONTROL none{};
        return c ? *c : none;
    }
    // Returns a copy, so a list kept by a test does not change when a later choice rebuilds the
    // control.
    Items ItemsOf(uint16_t id) { return C(id).items; }

    // The dialog keeps a pointer to this list, so it has to live as long as the dialog.
    T_LAUNCHER_HARDWARE hardware = FakeHardware();
    T_LAUNCHER_DIALOG dialog{};
};

TEST_F(DialogModel, EachResourceHasItsControlsAndLabels)
{
    struct Case {
        uint16_t resource;
        const char *title;
        const char *ok;
        bool antialiasing, developer;
        const char *why;
    };
    const Case cases[] = {
        { IDD_CONFIG_ENGLISH, "Zorvex Configuration", "Quit", true, false, "the English player dialog" },
        { IDD_CONFIG_FRENCH, "Zorvex Configuration", "Quit", true, false, "French: English labels for now" },
        { IDD_CONFIG_GERMAN, "Zorvex Configuration", "Quit", false, false, "German: no anti-aliasing list" },
        { IDD_CONFIG_RUSSIAN, "Zorvex Configuration", "Quit", false, false, "Russian: none either" },
        { IDD_CONFIG_POLISH, "Zorvex Configuration", "Quit", false, false, "Polish: none either" },
        { IDD_DEVELOPER, "Zorvex Launcher", "Ok", true, true, "the developer dialog" },
    };
    for (const Case &c : cases) {
        Open(c.resource);
        EXPECT_STREQ(dialog.title, c.title) << c.why;
        EXPECT_STREQ(C(IDC_OK).label, c.ok) << c.why;
        // Presence is asked of FindLauncherControl directly, because C() would count a missing
        // control as a failure.
        EXPECT_EQ(FindLauncherControl(&dialog, IDC_ANTI_ALIASING) != nullptr, c.antialiasing) << c.why;
        EXPECT_EQ(FindLauncherControl(&dialog, IDC_CANCEL) != nullptr, c.developer) << c.why;
        EXPECT_EQ(FindLauncherControl(&dialog, IDC_CHECK_NOW) != nullptr, !c.developer) << c.why;
        EXPECT_EQ(FindLauncherControl(&dialog, IDC_SYSTEM_PATH) != nullptr, c.developer) << c.why;
    }
    // 132 lies in the gap between the dialogs 131 and 133, so the build must refuse it.
    EXPECT_FALSE(BuildLauncherDialog(&dialog, 132));
    // Pairs of locale id and dialog resource; 0 means that the locale has no dialog.
    const uint32_t locales[][2] = { { 1033, 131 }, { 1036, 133 }, { 1031, 134 }, { 1049, 136 }, { 1045, 137 }, { 1034, 0 } };
    for (const auto &l : locales) {
        EXPECT_EQ(ConfigDialogOfLocale(l[0]), l[1]) << l[0];
    }
}

TEST_F(DialogModel, TheFillShowsTheSettingsAndTheHardware)
{
    Open(IDD_DEVELOPER);
    EXPECT_EQ(ItemsOf(IDC_ADAPTER), (Items{ "Adapter One", "Adapter Two" }));
    EXPECT_EQ(ItemsOf(IDC_DEVICE_TYPE), (Items{ "HAL", "REF" }));
    EXPECT_EQ(ItemsOf(IDC_RESOLUTION), (Items{ "800x600", "1024x768", "1280x1024" })) << "32 bits, in mode order";
    EXPECT_EQ(ItemsOf(IDC_ANTI_ALIASING), (Items{ "None", "FSAA x2" })) << "the selected mode 800x600 has level 2";
    EXPECT_EQ(ItemsOf(IDC_SHADER_MODEL), (Items{ "None", "1.3" }));
    EXPECT_EQ(C(IDC_SHADER_MODEL).selection, 1);
    EXPECT_EQ(ItemsOf(IDC_MAIN_RAM), (Items{ "128 Mb", "256 Mb", "512 Mb" }));
    // The memory lists are editable, so what counts is the text shown and not only the selected
    // row.
    EXPECT_EQ(C(IDC_MAIN_RAM).text, "512 Mb");
    EXPECT_EQ(ItemsOf(IDC_LOG_MODE), (Items{ "No Log", "Append to existing Log", "New Log" }));
    EXPECT_EQ(C(IDC_LOG_MODE).selection, 2);
    EXPECT_EQ(C(IDC_LOG_LEVEL).items.size(), 4u);
    EXPECT_TRUE(C(IDC_DEPTH_32).checked);
    EXPECT_FALSE(C(IDC_DEPTH_16).checked);
    EXPECT_TRUE(C(IDC_FULL_SCREEN).checked);
    EXPECT_TRUE(C(IDC_EXEC_MEMORY).checked);
    EXPECT_TRUE(C(IDC_SEMAPHORES).checked);
    EXPECT_FALSE(C(IDC_MEMORY_DEBUGGING).checked);
    EXPECT_TRUE(C(IDC_MULTI_TASK).checked);
    EXPECT_TRUE(C(IDC_NO_LOGOS).checked);
    EXPECT_FALSE(C(IDC_MAP_FILE).enabled) << "Debug Flags bit 1 is clear by default";
}

TEST_F(DialogModel, DepthAndAdapterRebuildTheResolutions)
{
    Open(IDD_CONFIG_ENGLISH);
    ClickLauncherControl(&dialog, IDC_DEPTH_16);
    EXPECT_EQ(_LauncherSettings.renderdepth.value, 16u);
    EXPECT_EQ(ItemsOf(IDC_RESOLUTION), (Items{ "800x600", "1024x768" })) << "only 16-bit modes of 800 by 600 or more";
    // At this point the settings say 16 bits. Adapter Two has 1600x1200 in both depths, so the
    // list alone would not show that the depth went back to 32; the value checked below does.
    SelectLauncherItem(&dialog, IDC_ADAPTER, 1);
    EXPECT_EQ(_LauncherSettings.adapter.index, 1u);
    EXPECT_EQ(ItemsOf(IDC_RESOLUTION), (Items{ "1600x1200" })) << "another adapter lists its 32-bit modes";
    EXPECT_EQ(_LauncherSettings.renderdepth.value, 32u) << "and the depth shown is what the settings hold";
    EXPECT_TRUE(C(IDC_DEPTH_32).checked);
    SelectLauncherItem(&dialog, IDC_ADAPTER, 0);
    // Back on the first adapter at 32 bits, item 1 of the three is 1024x768.
    SelectLauncherItem(&dialog, IDC_RESOLUTION, 1);
    EXPECT_EQ(_LauncherSettings.resolution.index, 1u);
    EXPECT_EQ(ItemsOf(IDC_ANTI_ALIASING), (Items{ "None", "FSAA x2", "FSAA x4" })) << "1024x768 goes up to level 4";
    // Item 2 exists only because the mode goes up to level 4; with 800x600 the list ends at item
    // 1.
    SelectLauncherItem(&dialog, IDC_ANTI_ALIASING, 2);
    EXPECT_EQ(_LauncherSettings.antialiasing.index, 2u);
    EXPECT_EQ(C(IDC_ANTI_ALIASING).selection, 2) << "the rebuild keeps the choice";
    EXPECT_STREQ(GetSelectedSettingItem(&_LauncherSettings.resolution), "1024x768");
}

TEST_F(DialogModel, EnablingRulesFollowTheirBits)
{
    Open(IDD_DEVELOPER);
    const uint16_t memory[] = { IDC_MAIN_RAM, IDC_SOUND_RAM, IDC_DEBUG_RAM, IDC_SEMAPHORES, IDC_MEMORY_DEBUGGING,
                                IDC_CALL_STACK, IDC_MEMORY_COLOURING };
    // The box starts checked, so the first click clears bit 0 and disables the whole group, and
    // the second brings it back.
    ClickLauncherControl(&dialog, IDC_EXEC_MEMORY);
    EXPECT_EQ(_LauncherSettings.memoryflags.value & 1u, 0u);
    for (uint16_t id : memory) {
        EXPECT_FALSE(C(id).enabled) << id;
    }
    ClickLauncherControl(&dialog, IDC_EXEC_MEMORY);
    for (uint16_t id : memory) {
        EXPECT_TRUE(C(id).enabled) << id;
    }
    SelectLauncherItem(&dialog, IDC_LOG_MODE, 0);
    EXPECT_EQ(_LauncherSettings.logmode.value, 0u);
    EXPECT_FALSE(C(IDC_LOG_LEVEL).enabled);
    SelectLauncherItem(&dialog, IDC_LOG_MODE, 1);
    EXPECT_TRUE(C(IDC_LOG_LEVEL).enabled);
    ClickLauncherControl(&dialog, IDC_DEBUG_VERSION);
    EXPECT_EQ(_LauncherSettings.debugflags.value & 2u, 2u);
    EXPECT_TRUE(C(IDC_MAP_FILE).enabled);
    ClickLauncherControl(&dialog, IDC_MEMORY_DEBUGGING);
    // One box drives three bits: 4 + 32 + 64 = 0x64. The mask is compared whole, so a single
    // missing bit fails.
    EXPECT_EQ(_LauncherSettings.memoryflags.value & 0x64u, 0x64u) << "bits 2, 5 and 6 together";
    ClickLauncherControl(&dialog, IDC_CAPTURE);
    EXPECT_EQ(_LauncherSettings.debugflags.value & DEBUGF_CAPTURE, DEBUGF_CAPTURE);
    for (uint16_t id : { IDC_FULL_SCREEN, IDC_MULTI_TASK, IDC_ANTI_ALIASING }) {
        EXPECT_FALSE(C(id).enabled) << id;
    }
    // The dead check boxes change nothing.
    const T_LAUNCHER_SETTINGS before = _LauncherSettings;
    for (uint16_t id : { IDC_TRAP_ALLOCATIONS, IDC_SENTINELS, IDC_LOCK_SESSIONS }) {
        ClickLauncherControl(&dialog, id);
        // The boxes still take their check mark; what must not move are the two flag values
        // compared below.
        EXPECT_TRUE(C(id).checked);
    }
    EXPECT_EQ(_LauncherSettings.memoryflags.value, before.memoryflags.value);
    EXPECT_EQ(_LauncherSettings.debugflags.value, before.debugflags.value);
}

TEST_F(DialogModel, TypedMemoryIsAppendedButNotChosen)
{
    Open(IDD_DEVELOPER);
    // The bare number gets its unit and becomes a fourth item, "300 Mb". The chosen index stays at
    // 2, so the text goes back to "512 Mb".
    TypeLauncherText(&dialog, IDC_MAIN_RAM, "300");
    LeaveLauncherControl(&dialog, IDC_MAIN_RAM);
    EXPECT_EQ(ItemsOf(IDC_MAIN_RAM), (Items{ "128 Mb", "256 Mb", "512 Mb", "300 Mb" }));
    EXPECT_EQ(_LauncherSettings.mainram.index, 2u);
    EXPECT_EQ(C(IDC_MAIN_RAM).text, "512 Mb");
    // A choice typed out is the choice; an empty text brings the choice back.
    TypeLauncherText(&dialog, IDC_SOUND_RAM, "8 mb");
    // "8 mb" is matched with an existing item regardless of case, and here the index does move,
    // unlike with a new value.
    LeaveLauncherControl(&dialog, IDC_SOUND_RAM);
    EXPECT_EQ(_LauncherSettings.soundram.index, 3u);
    TypeLauncherText(&dialog, IDC_USER, "");
    LeaveLauncherControl(&dialog, IDC_USER);
    EXPECT_EQ(C(IDC_USER).text, "Default");
    // Leaving without typing takes nothing.
    C(IDC_DEBUG_RAM).text = "99";
    // The text was set on the control directly and not through TypeLauncherText, so the dialog
    // does not take it as typed and adds no "99 Mb".
    LeaveLauncherControl(&dialog, IDC_DEBUG_RAM);
    EXPECT_EQ(ItemsOf(IDC_DEBUG_RAM), (Items{ "32 Mb" }));
}

TEST_F(DialogModel, SystemPathMustHoldTheSystem)
{
    const fs::path good = dir / "good root";
    fs::create_directories(good / "System" / "Resources" / "Scripts");
    // Only the enciphered form of the script is created, so a check that looked for the plain name
    // alone would refuse this folder.
    exectest::Write(good / "System" / "Resources" / "Scripts" / "system.ini.crf", "x");
    fs::create_directories(dir / "empty root");
    // "zvx\" below the current folder, with the script; "bare\" without it.
    fs::create_directories(current / "zvx" / "System" / "Resources" / "Scripts");
    exectest::Write(current / "zvx" / "System" / "Resources" / "Scripts" / "system.ini.crf", "x");
    fs::create_directories(current / "bare" / "System");
    // The system's current folder is kept apart from the process's; this one is compared at the
    // end to show that no case moved it.
    const fs::path process = fs::current_path();
    Open(IDD_DEVELOPER);
    const std::string old = C(IDC_SYSTEM_PATH).text;
    struct Case {
        std::string typed;
        const char *message;       // null: taken
        // A missing folder leaves it at the start. A folder without the script is entered all the
        // same, although its path is refused.
        fs::path folder;           // where the system's current folder is then
        const char *why;
    };
    const Case cases[] = {
        { exectest::Sys(dir / "missing"), "Path does not exist", current, "a folder that is not there" },
        { exectest::Sys(dir / "empty root"), "System cannot be found at this path", dir / "empty root",
          "a folder without the script" },
        { "bare\\", "System cannot be found at this path", current / "bare", "a relative folder without the script" },
        { "zvx\\", nullptr, current / "zvx", "a relative folder is resolved once, from the current folder" },
        { exectest::Sys(good), nullptr, good, "the script ships enciphered only; the backslash is added" },
    };
    // Accepted paths stay in the list from case to case, so the expected items grow along with it,
    // starting from the one shown at first.
    std::vector<std::string> taken = { old };
    for (const Case &c : cases) {
        // Each case starts from the same folder; otherwise "zvx\" would be looked up inside
        // "bare", which the case before it entered.
        ASSERT_TRUE(SetCurrentPath(current.c_str()));
        gShown.clear();
        TypeLauncherText(&dialog, IDC_SYSTEM_PATH, c.typed.c_str());
        LeaveLauncherControl(&dialog, IDC_SYSTEM_PATH);
        if (c.message) {
            // Has to stop the test when no message came, because the next lines read the first
            // one.
            ASSERT_EQ(gShown.size(), 1u) << c.why;
            EXPECT_EQ(gShown[0].text, c.message) << c.why;
            EXPECT_EQ(gShown[0].title, "Launcher Error") << c.why;
        } else {
            EXPECT_TRUE(gShown.empty()) << c.why;
            // A path is stored with a closing backslash, added when the typed text lacks one, as
            // in the last case.
            const std::string item = c.typed.back() == '\\' ? c.typed : c.typed + "\\";
            if (std::find(taken.begin(), taken.end(), item) == taken.end()) {
                taken.push_back(item);
            }
        }
        EXPECT_EQ(ItemsOf(IDC_SYSTEM_PATH), Items(taken.begin(), taken.end())) << c.why;
        EXPECT_EQ(C(IDC_SYSTEM_PATH).text, old) << c.why << ": the choice stays";
        // The system's own current folder moved there; the process's did not.
        const std::string moved = CurrentFolderText(), wanted = exectest::Sys(c.folder) + "\\";
        // Only the end is compared, so whatever the system puts in front of the path does not
        // matter. The size is checked first because the subtraction is unsigned and would wrap on
        // a shorter text.
        EXPECT_TRUE(moved.size() >= wanted.size() &&
                    moved.compare(moved.size() - wanted.size(), wanted.size(), wanted) == 0)
            << c.why << ": " << moved;
    }
    EXPECT_EQ(fs::current_path(), process);
}

TEST_F(DialogModel, UsersAreTheFoldersButRoot)
{
    for (const char *user : { "Ada", "root", "Zed" }) {
        fs::create_directories(current / "System" / "Users" / user);
    }
    // A plain file among the folders must not turn into a user.
    exectest::Write(current / "System" / "Users" / "notes.txt", "not a user");
    Open(IDD_DEVELOPER);
    // "Default" has no folder here and is listed only because the settings have it chosen, so it
    // follows the two found and is item 2.
    EXPECT_EQ(ItemsOf(IDC_USER), (Items{ "Ada", "Zed", "Default" })) << "the chosen user stays, last";
    EXPECT_EQ(C(IDC_USER).selection, 2);
    SelectLauncherItem(&dialog, IDC_USER, 1);
    EXPECT_STREQ(GetSelectedSettingItem(&_LauncherSettings.user), "Zed");
}

TEST_F(DialogModel, ClosingButtonsSaveOrLeaveTheStore)
{
    // Writes the store once so that there is a file to compare with byte for byte and to put back
    // before each case.
    ASSERT_EQ(SaveLauncherSettings(&_LauncherSettings), 1);   // as the services' start does
    const std::string saved = exectest::Read(SettingsFile());
    struct Case {
        uint16_t resource, button;
        uint32_t result;
        bool saves;
        const char *why;
    };
    const Case cases[] = {
        { IDD_DEVELOPER, IDC_CANCEL, 0, false, "Cancel leaves the store byte for byte" },
        { IDD_CONFIG_ENGLISH, IDC_CANCEL, 0, false, "Escape on a player dialog likewise" },
        { IDD_CONFIG_ENGLISH, IDC_OK, 0, true, "Quit saves and does not start" },
        { IDD_DEVELOPER, IDC_LAUNCH, 1, true, "Launch saves and starts" },
    };
    for (const Case &c : cases) {
        // A case that saves changes the file, so the next one gets the first contents back. The
        // restart and load after it then take the settings from that file.
        exectest::Write(SettingsFile(), saved);
        Restart();
        LoadLauncherSettings(&_LauncherSettings);
        Open(c.resource);
        // Gives every case an unsaved change; without it, saving and leaving the store alone would
        // look the same.
        ClickLauncherControl(&dialog, IDC_VSYNC);
        // The player dialogs have no Cancel control, yet its id still closes them, which is how
        // Escape gets there.
        ClickLauncherControl(&dialog, c.button);
        EXPECT_TRUE(dialog.ended) << c.why;
        EXPECT_EQ(dialog.result, c.result) << c.why;
        if (!c.saves) {
            EXPECT_EQ(exectest::Read(SettingsFile()), saved) << c.why;
            continue;
        }
        // Restarting and loading again shows that the flag came from the file and not from the
        // settings still in memory.
        Restart();
        LoadLauncherSettings(&_LauncherSettings);
        EXPECT_EQ(_LauncherSettings.renderflags.value & RENDERF_VSYNC, RENDERF_VSYNC) << c.why;
    }
}

}  // namespace
