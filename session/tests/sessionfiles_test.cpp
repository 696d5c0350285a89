// Session files: the session.ini sections read through their tables (one table of reader
// cases) and written through the section rewrite against a golden text, the applications
// that were open both ways, the recent files, user.ini's "Session" and the ".key" files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "exec/byteorder.h"
#include "gadget/dropbox.h"
#include "intuition/menu.h"
#include "intuition/progress.h"
#include "intuition/window.h"
#include "session/tests/session_fixture.h"

namespace {

using namespace sessiontest;

// Checks the session's text and key files in both directions: a test puts values into the global
// bases, lets a writer rewrite its section, wipes the values and reads the file back through the
// same keyword tables. Readers take their context from a script's two user words, whose meaning
// depends on the section, so these are set before ReadScript. SessionFiles supplies the folder and
// puts the preferences back, SessionApps adds a small "Editor" application that logs how it is
// started, and KeyFiles adds two commands to that application. Since the bases are global, most
// tests first plant stale values, so that a line which was not applied shows up.
fs::path DataFolder()
{
    const char *data = std::getenv("ZVX_TEST_DATA");
    // The fallback is relative, so without the variable the tests must be started from the
    // directory that holds "session".
    return data != nullptr ? fs::path(data) : fs::path("session/tests/data");
}

class SessionFiles : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Taken before a test reads or sets any preference, because _IntBase is global and would
        // carry the changes into the next test.
        kept = _IntBase.prefs;
        folder = UseSessionFolder("Evening");
        ini = folder / "session.ini";
        // Points the global at an array inside this fixture, so the tear-down has to unhook it
        // before the fixture is destroyed.
        _SessionBase.currentname = current;
        _SessionActiveWindow = nullptr;
    }
    void TearDown() override
    {
        // Cleared only while it still points at the fixture's array; a name set by other code is
        // left alone. This runs before the session system is removed.
        if (_SessionBase.currentname == current) {
            _SessionBase.currentname = nullptr;
        }
        // The fonts are the system's; every other preference goes back as it was.
        T_FONT *fonts[] = {_IntBase.prefs.MENU_FONT, _IntBase.prefs.TITLE_FONT, _IntBase.prefs.GADGET_FONT,
                           _IntBase.prefs.HOVER_FONT};
        // The font pointers were read before this assignment because it overwrites them with the
        // set-up's values, while a font line may have replaced them since.
        _IntBase.prefs = kept;
        _IntBase.prefs.MENU_FONT = fonts[0];
        _IntBase.prefs.TITLE_FONT = fonts[1];
        _IntBase.prefs.GADGET_FONT = fonts[2];
        _IntBase.prefs.HOVER_FONT = fonts[3];
        // The font system holds its own copy of the scale, so putting the preferences back would
        // still leave _FontBase at, say, 1.25.
        SetFontScale(1.0f);
        SessionTest::TearDown();
    }
    std::string Ini() const { return inttest::Sys(ini.string()); }
    // Reads the text's sections with the tables that serve them.
    void ReadText(const std::string &text, uint32_t *taskbar = nullptr)
    {
        // Given a text and its size, the script is built from memory and the name is only a label;
        // the tests that load from disk pass a null text and size 0.
        t_Script *script = LoadScript("cases.ini", 0, text.data(), uint32_t(text.size()));
        ASSERT_NE(script, nullptr);
        // The task bar height is no preference: its keyword writes through this address, so the
        // variable must outlive the reads below.
        script->user1 = reinterpret_cast<uintptr_t>(taskbar);
        // The same script is read once per section name. A text that holds just one of the three
        // sections passes through the other two calls without effect.
        ReadScript(script, "ISystem", ISystemCommands, ReadISystemCommand, 0);
        ReadScript(script, "Colour Scheme", ColourSchemeCommands, ReadColourSchemeCommand, 0);
        ReadScript(script, "IntuitionPrefs", IntuitionPrefsCommands, ReadIntuitionPrefsCommand, 0);
        RemoveResource(&script->resource);
    }
    T_INTUITION_PREFS kept{};
    fs::path folder, ini;
    char current[16] = "Evening";
};

// ---- the reader cases ---------------------------------------------------------------------------

TEST_F(SessionFiles, ReaderCases)
{
    // One row is a script text, the name of the value to look at afterwards, and that value
    // printed as text. "unchanged" stands for a line that was refused.
    struct Case {
        const char *text;
        const char *probe;   // link, scale, taskbar, menufont, language, hover, red
        const char *expect;
        const char *why;
    };
    // In CONTROL each group of four digits is one character in base 4, lowest digit first: 1001 is
    // 1 + 0 + 0 + 64 = 65, "A", and 2001 is 66, "B". The 9 in 2009 is no base 4 digit, so the text
    // ends after "A". A bad number skips its own line and leaves the preference as it was.
    const Case cases[] = {
        {"[ISystem]\nCONTROL=10012001\n", "link", "AB", "groups of four digits, first digit lowest"},
        {"[ISystem]\nCONTROL=\"\"\n", "link", "", "an empty parameter gives an empty link"},
        {"[ISystem]\nCONTROL=1001100110011001100110011001100110011001100110011001100110011001\n", "link",
         "AAAAAAAAAAAAAAA", "16 groups keep 15 bytes and the terminator"},
        {"[ISystem]\nCONTROL=10012009\n", "link", "A", "a group with another digit ends the text"},
        {"[ISystem]\nCONTROL=100120\n", "link", "A", "a partial group is dropped"},
        {"[ISystem]\nCONTROL=10011001,1\n", "link", "unchanged", "an extra parameter refuses the line"},
        {"[IntuitionPrefs]\nGLOBAL_SCALE=0\n", "scale", "1.00", "a zero scale reads as 1.0"},
        {"[IntuitionPrefs]\nGLOBAL_SCALE=1.25\n", "scale", "1.25", "the scale reaches the font system"},
        {"[IntuitionPrefs]\nTASKBAR=0\n", "taskbar", "16", "a zero task bar is 16 high"},
        {"[IntuitionPrefs]\nTASKBAR=24\n", "taskbar", "24", "the task bar word takes the height"},
        {"[IntuitionPrefs]\nMENU_FONT=\"No Such Font\"\n", "menufont", "MS Sans Serif8", "unknown font: default"},
        {"[IntuitionPrefs]\nLANGUAGE=7\n", "language", "unchanged", "LANGUAGE is read and ignored"},
        {"[IntuitionPrefs]\nHOVER_DELAY=321\n", "hover", "321", "a 16-bit preference"},
        {"[IntuitionPrefs]\nHOVER_DELAY=0x20\n", "hover", "32", "hexadecimal after 0x"},
        {"[IntuitionPrefs]\nHOVER_DELAY=70000\n", "hover", "unchanged", "past 16 bits: skipped"},
        {"[IntuitionPrefs]\nHOVER_DELAY=-1\n", "hover", "unchanged", "negative: skipped"},
        {"[IntuitionPrefs]\nHOVER_DELAY=\n", "hover", "unchanged", "a missing parameter: skipped"},
        {"[IntuitionPrefs]\nNO_SUCH_KEY=1\nHOVER_DELAY=99\n", "hover", "99", "an unknown keyword; the rest applies"},
        {"[IntuitionPrefs]\nINTERNAL_LINK=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", "link", "ABCDEFGHIJKLMNO",
         "an overlong link keeps 15 characters"},
        {"[Colour Scheme]\nDESKTOP=0xFF102030\n", "desktop", "ff102030", "DESKTOP is the last colour"},
        {"[Colour Scheme]\nMENU_TEXTAPPLICATIONBACK=16\n", "appback", "00000010", "decimal colours"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Planted again for each row, since a refused line leaves the old value standing and the
        // row before may have changed it. The hover value 500 appears in no row, so finding it
        // means nothing was written.
        std::snprintf(_IntBase.prefs.INTERNAL_LINK, 16, "%s", "unchanged");
        _IntBase.prefs.LANGUAGE = 5;
        _IntBase.prefs.HOVER_DELAY = 500;
        // Starts at 0 so that the 16 expected for TASKBAR=0 can only come from the reader.
        uint32_t taskbar = 0;
        ReadText(c.text, &taskbar);
        const std::string probe = c.probe;
        char got[64] = {};
        if (probe == "link") {
            std::snprintf(got, sizeof(got), "%s", _IntBase.prefs.INTERNAL_LINK);
        } else if (probe == "scale") {
            std::snprintf(got, sizeof(got), "%.2f", double(_IntBase.prefs.GLOBAL_SCALE));
            // Checked for both scale rows, so the replacement of a zero scale by 1.0 has to reach
            // the font system as well as the preference.
            EXPECT_FLOAT_EQ(_FontBase.scale, _IntBase.prefs.GLOBAL_SCALE);
        } else if (probe == "taskbar") {
            std::snprintf(got, sizeof(got), "%u", taskbar);
        } else if (probe == "menufont") {
            ASSERT_NE(_IntBase.prefs.MENU_FONT, nullptr);
            std::snprintf(got, sizeof(got), "%s", GetFontName(_IntBase.prefs.MENU_FONT));
        } else if (probe == "language") {
            std::snprintf(got, sizeof(got), "%s", _IntBase.prefs.LANGUAGE == 5 ? "unchanged" : "changed");
        } else if (probe == "hover") {
            if (_IntBase.prefs.HOVER_DELAY == 500) {
                std::snprintf(got, sizeof(got), "unchanged");
            } else {
                std::snprintf(got, sizeof(got), "%u", _IntBase.prefs.HOVER_DELAY);
            }
        } else if (probe == "desktop") {
            std::snprintf(got, sizeof(got), "%08x", _IntBase.prefs.colours.DESKTOP);
        } else if (probe == "appback") {
            std::snprintf(got, sizeof(got), "%08x", _IntBase.prefs.colours.MENU_TEXTAPPLICATIONBACK);
        }
        EXPECT_STREQ(got, c.expect);
    }
}

TEST_F(SessionFiles, LinkTextWritesDigitsAndEmptyParameter)
{
    WriteFile(ini, "");
    std::snprintf(_IntBase.prefs.INTERNAL_LINK, 16, "AB");
    ASSERT_TRUE(WriteISystemSection(Ini().c_str()));
    EXPECT_EQ(ReadFile(ini), "[ISystem]\r\nCONTROL=10012001\r\n\r\n");
    _IntBase.prefs.INTERNAL_LINK[0] = 0;
    // The second write replaces the section instead of adding another. An empty link is written as
    // a quoted empty parameter, which ReaderCases shows is read back as an empty link.
    ASSERT_TRUE(WriteISystemSection(Ini().c_str()));
    EXPECT_EQ(ReadFile(ini), "[ISystem]\r\nCONTROL=\"\"\r\n\r\n");
    EXPECT_TRUE(WriteISystemSection(inttest::Sys((folder / "new.ini").string()).c_str()));
    EXPECT_EQ(ReadFile(folder / "new.ini"), "[ISystem]\r\nCONTROL=\"\"\r\n\r\n") << "a missing file starts empty";
    // The folder "none" does not exist: the writer has to return false and must not create the
    // folder on the way.
    EXPECT_FALSE(WriteISystemSection(inttest::Sys((folder / "none" / "x.ini").string()).c_str()))
        << "a script that cannot be saved reports it";
    EXPECT_FALSE(fs::exists(folder / "none"));
}

// ---- colours and preferences: the golden text ----------------------------------------------------

TEST_F(SessionFiles, ColourAndPrefsMatchGoldenAndReadBack)
{
    // Uneven spacing, comments and, in the section after, bare line feeds: a writer that parsed
    // and reprinted foreign sections instead of copying them would change these bytes.
    const std::string before = "; kept as it stands\r\n[Before]\r\nA = 1 , \"two words\"\r\n\r\n";
    const std::string after = "[After]\nB=2 // a comment\n";
    WriteFile(ini, before + "[Colour Scheme]\r\nEDGE_HI=0x1\r\n\r\n" + after);
    T_INTUITION_PREFS &p = _IntBase.prefs;
    // Walks the colour structure as an array of 20 adjacent 32-bit values starting at EDGE_HI, so
    // a colour added, removed or moved there has to be matched here.
    uint32_t *colours = &p.colours.EDGE_HI;
    for (uint32_t i = 0; i < 20; i++) {
        // Gives each channel its own step, so swapped colours or channels are noticed. The last
        // one, i = 19, is 0xFFBED1E4: the channels reach 190, 209 and 228, and none carries into
        // the next.
        colours[i] = 0xFF000000u | (i * 0x0A0B0Cu);
    }
    uint16_t *numbers[] = {&p.HOVER_DELAY, &p.TITLEBAR_HEIGHT, &p.BORDER_WIDTH, &p.KEY_DELAY, &p.KEY_REPEAT,
                           &p.BLINK_RATE, &p.SCROLLBAR_WIDTH, &p.MENUDRAG_HEIGHT, &p.STICKY_DISTANCE,
                           &p.POPUP_MENU_DELAY, &p.VIDEO_SYNC, &p.DBL_CLICK, &p.READING_SPEED, &p.LANGUAGE,
                           &p.SCREENSHOT_QUALITY, &p.SCREENSHOT_WIDTH, &p.SCREENSHOT_FORMAT,
                           &p.THUMBNAIL_QUALITY, &p.THUMBNAIL_WIDTH};
    // The values run from 100 to 118, all different, so two keywords that write or read each
    // other's field cannot pass.
    for (uint32_t i = 0; i < std::size(numbers); i++) {
        *numbers[i] = uint16_t(100 + i);
    }
    // The largest value a 16-bit preference can hold has to survive the round trip; anything above
    // it is skipped by the reader.
    p.SCREENSHOT_WIDTH = 65535;
    // Quotation marks inside the value test the writer's quoting. The text is 13 characters long
    // and fits the 15 that a link keeps.
    std::snprintf(p.INTERNAL_LINK, 16, "\"quoted\" link");
    p.GLOBAL_SCALE = 1.5f;
    ASSERT_TRUE(WriteColourAndIntuitionPrefs(Ini().c_str()));

    const std::string text = ReadFile(ini);
    const fs::path golden = DataFolder() / "colour_prefs_golden.ini";
    // With this variable set the golden file is overwritten with the current output, so the
    // comparison below passes by itself. Set it only for an intended change of format, and read
    // the difference.
    if (std::getenv("ZVX_WRITE_GOLDEN") != nullptr) {
        WriteFile(golden, text);
    }
    EXPECT_EQ(text, ReadFile(golden)) << "section order, key order and the hexadecimal form";
    EXPECT_EQ(text.substr(0, before.size()), before) << "the section before is kept byte for byte";
    EXPECT_NE(text.find(after), std::string::npos) << "the section after is kept byte for byte";

    // A full copy of what was written, taken before the live preferences are wiped; the values
    // read back are compared with it.
    const T_INTUITION_PREFS written = p;
    std::memset(&p.colours, 0, sizeof(p.colours));
    for (uint16_t *n : numbers) {
        *n = 0;
    }
    p.INTERNAL_LINK[0] = 0;
    p.GLOBAL_SCALE = 0.0f;
    uint32_t taskbar = 0;
    ReadText(text, &taskbar);
    EXPECT_EQ(std::memcmp(&p.colours, &written.colours, sizeof(p.colours)), 0);
    for (uint32_t i = 0; i < std::size(numbers); i++) {
        // The field's distance from the start of the live preferences finds the same field in the
        // copy. LANGUAGE is the exception: the reader ignores it, so it keeps the 0 planted above.
        const uint16_t expected = numbers[i] == &p.LANGUAGE ? 0 : *reinterpret_cast<const uint16_t *>(
            reinterpret_cast<const char *>(&written) + (reinterpret_cast<char *>(numbers[i]) - reinterpret_cast<char *>(&p)));
        EXPECT_EQ(*numbers[i], expected) << "preference " << i;
    }
    EXPECT_STREQ(p.INTERNAL_LINK, written.INTERNAL_LINK);
    EXPECT_FLOAT_EQ(p.GLOBAL_SCALE, 1.5f);
    EXPECT_EQ(taskbar, 16u) << "no task bar: 16";
}

// The "Race" session the installation ships holds every section the opening reads, and each
// reads back to what a new session starts from: the windowing defaults, an empty link text,
// a 16-pixel task bar, no fades or backdrop, the light desktop, the game's RUN line.
TEST_F(SessionFiles, TheShippedSessionReadsBackToTheDefaults)
{
    // Reads the generated root that other tests share, not the temporary one, and only for
    // reading.
    const fs::path race = fs::path(inttest::TestRoot()) / "System" / "Users" / "Default" / "Sessions" / "Race" /
                          "session.ini";
    const std::string text = ReadFile(race);
    ASSERT_FALSE(text.empty()) << race;
    T_INTUITION_PREFS defaults{};
    InitDefaultIntuitionPrefs(&defaults);
    T_INTUITION_PREFS &p = _IntBase.prefs;
    // Colours, numbers, link and scale are filled with values that are not the defaults, so a
    // keyword absent from the shipped file leaves its mark and fails the comparison.
    std::memset(&p.colours, 0x5A, sizeof(p.colours));
    // LANGUAGE is left out on purpose: the reader ignores it, so it would keep 4321 and never
    // match the default.
    uint16_t *numbers[] = {&p.HOVER_DELAY, &p.TITLEBAR_HEIGHT, &p.BORDER_WIDTH, &p.KEY_DELAY, &p.KEY_REPEAT,
                           &p.BLINK_RATE, &p.SCROLLBAR_WIDTH, &p.MENUDRAG_HEIGHT, &p.STICKY_DISTANCE,
                           &p.POPUP_MENU_DELAY, &p.VIDEO_SYNC, &p.DBL_CLICK, &p.READING_SPEED,
                           &p.SCREENSHOT_QUALITY, &p.SCREENSHOT_WIDTH, &p.SCREENSHOT_FORMAT,
                           &p.THUMBNAIL_QUALITY, &p.THUMBNAIL_WIDTH};
    for (uint16_t *n : numbers) {
        *n = 4321;
    }
    std::snprintf(p.INTERNAL_LINK, 16, "stale");
    p.GLOBAL_SCALE = 2.5f;
    uint32_t taskbar = 0;
    ReadText(text, &taskbar);
    EXPECT_EQ(std::memcmp(&p.colours, &defaults.colours, sizeof(p.colours)), 0) << "the default colour scheme";
    for (uint16_t *n : numbers) {
        // The byte offset serves twice: it finds the same field in the defaults, and it names the
        // field in a failure message.
        const size_t at = size_t(reinterpret_cast<char *>(n) - reinterpret_cast<char *>(&p));
        EXPECT_EQ(*n, *reinterpret_cast<const uint16_t *>(reinterpret_cast<const char *>(&defaults) + at))
            << "the preference at byte " << at;
    }
    EXPECT_STREQ(p.INTERNAL_LINK, "") << "no link text";
    EXPECT_FLOAT_EQ(p.GLOBAL_SCALE, 1.0f);
    EXPECT_EQ(taskbar, 16u);
    for (T_FONT *font : {p.MENU_FONT, p.TITLE_FONT, p.GADGET_FONT, p.HOVER_FONT}) {
        ASSERT_NE(font, nullptr);
        EXPECT_STREQ(GetFontName(font), "MS Sans Serif8");
    }

    T_SESSION_BASE &b = _SessionBase;
    // The expected values are 0, so 7 is planted to prove that the file supplied them.
    b.displaybackdrop = b.openeffect = b.closeeffect = 7;
    b.openeffectcolour = b.closeeffectcolour = 7;
    std::snprintf(b.desktopapp, sizeof(b.desktopapp), "stale");
    t_Script *script = LoadScript("race.ini", 0, text.data(), uint32_t(text.size()));
    ASSERT_NE(script, nullptr);
    uint32_t runs = 0;
    // A non-zero first user word asks only for a count of the RUN lines, stored through the second
    // word; no application is started.
    script->user1 = 1;
    script->user2 = reinterpret_cast<uintptr_t>(&runs);
    ReadScript(script, "Applications", ApplicationsCommands, ReadApplicationsCommand, 0);
    // The script is read again for another section, and the counter's address must not be passed
    // on as that section's context.
    script->user1 = script->user2 = 0;
    ReadScript(script, "Desktop", DesktopCommands, ReadDesktopCommand, 0);
    RemoveResource(&script->resource);
    EXPECT_EQ(runs, 1u) << "the game's RUN line";
    EXPECT_NE(text.find("RUN=ZVX,0,0,800,600,1,"), std::string::npos);
    EXPECT_EQ(b.displaybackdrop, 0u);
    EXPECT_EQ(b.openeffect, 0u);
    EXPECT_EQ(b.openeffectcolour, 0u);
    EXPECT_EQ(b.closeeffect, 0u);
    EXPECT_EQ(b.closeeffectcolour, 0u);
    EXPECT_STREQ(b.desktopapp, "") << "the light desktop";
    // Reading the section with an empty application name is what opened this window, so the test
    // closes it again below.
    EXPECT_TRUE(IsWindow(IFindWindow(LIGHT_DESKTOP_NAME)));
    CloseDesktopWindow();

    // The user file: its one section with every keyword.
    const std::string user = ReadFile(race.parent_path().parent_path().parent_path() / "user.ini");
    // The leading line feed ties each keyword to the start of a line. DEBUG_SESSIONS has no value
    // in the list, so whatever follows it is accepted.
    for (const char *line : {"RECENT_SESSIONS=Race", "AUTOLAUNCH=0", "DEBUG_SESSIONS=", "DEBUG_FLAGS=0",
                             "RECENT_USERS=Default", "LOCK_SESSIONS=0"}) {
        EXPECT_NE(user.find(std::string("\n") + line), std::string::npos) << line << " in\n" << user;
    }
}

// ---- applications ---------------------------------------------------------------------------------

class SessionApps : public SessionFiles {
protected:
    void SetUp() override
    {
        SessionFiles::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The log is static and would otherwise still hold the starts of an earlier test.
        opened.clear();
        T_APPLICATION_DEF *def = AddApplication("Editor", OpenEditor, "");
        // A definition alone is not enough: a RUN line is followed only for a name in the
        // registered list, so the entry is added and tied to the definition.
        auto *entry = reinterpret_cast<T_REGISTERED_APPLICATION *>(
            NewTail(&_ApplicationBase.registered, sizeof(T_REGISTERED_APPLICATION), const_cast<char *>("Editor")));
        entry->definition = def;
    }
    // What one start was asked for, copied from the record, so the checks do not depend on the
    // record after the call.
    struct Opened {
        std::string file;
        int16_t x, y, w, h;
        uint32_t id, flags;
    };
    // The open function of the test's "Editor". It is static because the application system calls
    // it through a plain function pointer, and therefore the containers it fills are static too.
    // It logs the request and then opens a window with the requested place and size, which the
    // write tests later read back.
    static t_Window *OpenEditor(T_CREATE_APPLICATION *record)
    {
        opened.push_back({record->file != nullptr ? record->file : "(none)", record->x, record->y, record->width,
                          record->height, record->id, record->flags});
        names.push_back(record->instancename);
        T_WINDOWOBJINIT init{};
        init.x = record->x, init.y = record->y, init.w = record->width, init.h = record->height;
        init.idcmp = ~0u;
        init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
        auto *window = static_cast<t_Window *>(
            CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(names.back().c_str()), &init));
        // Only a start with a file gets a command line. A state without one has a null pointer,
        // which the comparison in RunLinesWrittenReadBackToTheSameStates turns into an empty text.
        if (record->file != nullptr) {
            files.push_back(record->file);
            SetApplicationCommandLine(record->state, files.back().c_str());
        }
        return window;
    }
    uint32_t ReadApplications(const std::string &text, uintptr_t counting)
    {
        WriteFile(ini, text);
        t_Script *script = LoadScript(Ini().c_str(), 0, nullptr, 0);
        EXPECT_NE(script, nullptr);
        uint32_t count = 0;
        script->user1 = counting;
        // The second word is the counter's address only while counting. When starting, the reader
        // takes it for a progress bar, so it must be 0 here if there is none.
        script->user2 = counting != 0 ? reinterpret_cast<uintptr_t>(&count) : 0;
        ReadScript(script, "Applications", ApplicationsCommands, ReadApplicationsCommand, 0);
        RemoveResource(&script->resource);
        return count;
    }
    static inline std::vector<Opened> opened;
    // These are deques because push_back leaves existing elements where they are: the c_str()
    // pointers handed to windows and states stay valid. In a vector, growth would move the strings
    // and leave those pointers dangling.
    static inline std::deque<std::string> names, files;
};

TEST_F(SessionApps, RunLinesStartRestoreAndSkip)
{
    // After the name come x, y, width, height, flags, file, priority and id. The second line's
    // flags 12 are 4 (in front) plus 8 (active). 40000 does not fit a signed 16-bit width, 70000
    // does not fit 16-bit flags, and the last line lacks its id.
    const std::string text =
        "[Applications]\n"
        "ADD=Editor,1,2\n"
        "RUN=Editor,10,20,300,200,0,'',0,7\n"
        "RUN=Editor,30,40,320,240,12,\"C:\\a b.txt\",5,9\n"
        "RUN=Missing,0,0,10,10,0,'',0,1\n"
        "RUN=Editor,0,0,40000,10,0,'',0,3\n"
        "RUN=Editor,0,0,10,10,70000,'',0,3\n"
        "RUN=Editor,0,0,10,10,0,''\n";
    // Counted are the two good lines, "Missing" and the two out-of-range ones; the short line and
    // ADD are not. Neither registration nor ranges are looked at here, so the count can exceed the
    // number of starts.
    EXPECT_EQ(ReadApplications(text, 1), 5u) << "the counting pass counts every whole RUN line";
    EXPECT_TRUE(opened.empty()) << "and starts nothing";

    ReadApplications(text, 0);
    ASSERT_EQ(opened.size(), 2u) << "unregistered, short and out-of-range lines are skipped";
    EXPECT_EQ(opened[0].file, "(none)") << "'' starts with no file";
    EXPECT_EQ(opened[0].id, 7u);
    EXPECT_EQ(opened[0].flags, 2u) << "restored by a session";
    EXPECT_EQ(opened[1].file, "C:\\a b.txt");
    EXPECT_EQ((std::vector<int16_t>{opened[1].x, opened[1].y, opened[1].w, opened[1].h}),
              (std::vector<int16_t>{30, 40, 320, 240}));
    t_Window *second = FindWindowByHierarchy(names[1].c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->flags & WF_IN_FRONT) << "flag 4: in front";
    // The head of the window list is the frontmost window.
    EXPECT_EQ(reinterpret_cast<t_Window *>(CurrentWindowManager()->windows.head), second) << "brought to the front";
    EXPECT_EQ(_SessionActiveWindow, second) << "flag 8: the active window";
    EXPECT_EQ(second->node.pri, 5);
}

TEST_F(SessionApps, RunLinesWrittenReadBackToTheSameStates)
{
    // The first line has a negative priority and the second a quoted file name with a space and
    // the in-front flag, so the round trip covers signs, quoting and flags.
    const std::string text =
        "[Other]\r\nX=1\r\n\r\n[Applications]\n"
        "RUN=Editor,10,20,300,200,0,'',-3,7\n"
        "RUN=Editor,30,40,320,240,4,\"C:\\a b.txt\",5,9\n";
    ReadApplications(text, 0);
    ASSERT_EQ(CountListEntries(&_ApplicationBase.states), 2u);
    // The session's desktop is its own and is left out; a window picked from the start menu
    // (started on request) is written like a restored one, so the next log-in brings it back.
    T_CREATE_APPLICATION desktop{};
    desktop.startkind = 1;
    desktop.flags = 1;
    // The writer tells the session's desktop by this pointer, not by its name: it is an "Editor"
    // like the windows that must be written.
    _SessionBase.desktop = LoadApplication("Editor", &desktop);
    ASSERT_NE(_SessionBase.desktop, nullptr);
    T_CREATE_APPLICATION pick{};
    pick.flags = 1;
    pick.x = 50;
    pick.y = 60;
    pick.width = 200;
    pick.height = 100;
    ASSERT_NE(LoadApplication("Editor", &pick), nullptr);
    ISetActiveWindow(nullptr);

    // The values that have to survive being written and read. Of the window flags only the
    // in-front bit is kept, so other bits may differ between the two runs.
    struct State {
        std::string name, file;
        int16_t x, y, w, h, pri;
        uint32_t flags, id;
        bool operator==(const State &) const = default;
    };
    // Collects the states in list order, so comparing two results also checks that the
    // applications come back in their old order.
    const auto states = [] {
        std::vector<State> out;
        for (t_Node *n = _ApplicationBase.states.head; n->succ != nullptr; n = n->succ) {
            auto *s = reinterpret_cast<APPLICATION_STATE *>(n);
            if (s->window == _SessionBase.desktop) {
                continue;
            }
            const t_Window *w = s->window;
            out.push_back({s->node.name, s->commandline != nullptr ? s->commandline : "", w->pos.x, w->pos.y,
                           w->pos.w, w->pos.h, w->node.pri, w->flags & WF_IN_FRONT, s->id});
        }
        return out;
    };
    const std::vector<State> before = states();
    ASSERT_TRUE(WriteSessionApplications(Ini().c_str()));
    const std::string written = ReadFile(ini);
    EXPECT_EQ(written.substr(0, 18), "[Other]\r\nX=1\r\n\r\n[A");
    // The desktop was opened with a zeroed record, so its line would begin with 0,0. The other
    // windows stand at 10,20 and 30,40 and 50,60 and cannot match.
    EXPECT_EQ(written.find("RUN=Editor,0,0"), std::string::npos) << "the desktop is left out";
    EXPECT_NE(written.find("RUN=Editor,50,60,200,100"), std::string::npos) << "the start menu's pick is kept";
    // Cleared before the windows go, so the pointer does not outlive its window and the second
    // collection leaves nothing out on its account.
    _SessionBase.desktop = nullptr;

    // Each turn takes the head anew, because closing an application is what removes its state from
    // the list. The window is removed first, while the state still points to it.
    while (!IsListEmpty(&_ApplicationBase.states)) {
        auto *s = reinterpret_cast<APPLICATION_STATE *>(_ApplicationBase.states.head);
        RemoveWindow(s->window);
        CloseApplication(s);
    }
    opened.clear();
    // Starts from the text the writer produced, not from the test's own lines, so a difference in
    // the states below is a loss in writing or reading.
    ReadApplications(written, 0);
    EXPECT_EQ(states(), before) << written;
}

// The progress bar in the script's second user word steps once per started application,
// showing its name; the skipped lines do not step it.
TEST_F(SessionApps, RunLinesStepTheProgressBar)
{
    t_Window *bar = NewSessionProgressBar(nullptr, 3);
    ASSERT_NE(GetProgress(bar), nullptr);
    WriteFile(ini, "[Applications]\nRUN=Editor,0,0,50,50,0,'',0,1\nRUN=Missing,0,0,10,10,0,'',0,2\n"
                   "RUN=Editor,0,0,60,60,0,'',0,3\n");
    t_Script *script = LoadScript(Ini().c_str(), 0, nullptr, 0);
    ASSERT_NE(script, nullptr);
    script->user1 = 0;
    // Outside the counting pass this word is the progress bar. The first word decides which of the
    // two it is, so it has to be 0 here.
    script->user2 = reinterpret_cast<uintptr_t>(bar);
    ReadScript(script, "Applications", ApplicationsCommands, ReadApplicationsCommand, 0);
    RemoveResource(&script->resource);
    EXPECT_EQ(opened.size(), 2u);
    // The bar was made for 3 lines but stops at 2, because "Missing" was never started.
    EXPECT_EQ(GetProgress(bar)->value[0], 2u) << "one step per started application";
    ASSERT_NE(GetProgress(bar)->text, nullptr);
    EXPECT_STREQ(GetProgress(bar)->text, "Editor");
    KillProgressBar(bar);
}

// What the desktop writer puts down, "Desktop" read back restores: both fades with their
// colours, the backdrop flag, the backdrop (a BMP Debian ships) and the desktop application.
TEST_F(SessionApps, DesktopWrittenThenReadRestoresEveryValue)
{
    const fs::path sample = "/usr/share/assimp/models/MD2/faerie2.bmp";
    if (!fs::exists(sample)) {
        GTEST_SKIP() << sample << " is missing (assimp-testmodels)";
    }
    // The backdrop is set by its bare name, "faerie2", so the picture is first put into the bitmap
    // folder of the temporary root.
    fs::create_directories(temp / "System" / "Resources" / "BitMaps");
    fs::copy_file(sample, temp / "System" / "Resources" / "BitMaps" / "faerie2.bmp");
    T_SESSION_BASE &b = _SessionBase;
    T_WINDOWOBJINIT init{};
    init.w = 640, init.h = 480;
    init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
    t_Window *desktop = static_cast<t_Window *>(
        CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Desktop"), &init));
    ASSERT_TRUE(IsWindow(desktop));
    b.displaybackdrop = 1;
    SetDesktopBackdrop("faerie2");
    ASSERT_NE(GetDesktopBackdrop(), nullptr) << "the sample loads";
    // Copied into a string because the picture is taken off the window before the two names are
    // compared.
    const std::string backdrop = GetDesktopBackdrop();
    b.openeffect = 1, b.openeffectcolour = 0x102030;
    b.closeeffect = 1, b.closeeffectcolour = 0xFFEEDD;
    std::snprintf(b.desktopapp, sizeof(b.desktopapp), "Editor");
    WriteFile(ini, "");
    ASSERT_TRUE(WriteDesktopSection(Ini().c_str()));
    const std::string written = ReadFile(ini);
    std::string keywords;
    // Joins the keywords in file order. Each turn stands on a line end and takes the next line up
    // to and including "=", if one comes before the following line end. After "[Desktop]", at is 9
    // and "=" is at 22, so 22 - 9 - 1 = 12 characters from 11 on give "OPEN_EFFECT=".
    for (size_t at = 0; (at = written.find("\r\n", at)) != std::string::npos; at += 2) {
        const size_t eq = written.find('=', at);
        keywords += eq != std::string::npos && written.find("\r\n", at + 2) > eq ? written.substr(at + 2, eq - at - 1) : "";
    }
    EXPECT_EQ(keywords, "OPEN_EFFECT=CLOSE_EFFECT=DISPLAY_BACKDROP=APPLICATION=BACKDROP=") << "in this order:\n" << written;
    // Here the colours are written in decimal, unlike the colour scheme: 0x102030 is 1056816 and
    // 0xFFEEDD is 16772829.
    EXPECT_NE(written.find("OPEN_EFFECT=1,1056816\r\nCLOSE_EFFECT=1,16772829\r\n"), std::string::npos) << written;

    // The backdrop, both effects, the flag and the application name are wiped, so what the checks
    // find afterwards was restored from the file.
    SetWindowBitmap(desktop, nullptr);
    b.displaybackdrop = b.openeffect = b.openeffectcolour = b.closeeffect = b.closeeffectcolour = 0;
    b.desktopapp[0] = 0;
    b.desktop = nullptr;
    // The backdrop is read before the application opens over the "Desktop" window here.
    t_Script *script = LoadScript(Ini().c_str(), 0, nullptr, 0);
    ASSERT_NE(script, nullptr);
    ReadScript(script, "Desktop", DesktopCommands, ReadDesktopCommand, 0);
    RemoveResource(&script->resource);
    EXPECT_EQ(b.openeffect, 1u);
    EXPECT_EQ(b.openeffectcolour, 0x102030u);
    EXPECT_EQ(b.closeeffect, 1u);
    EXPECT_EQ(b.closeeffectcolour, 0xFFEEDDu);
    EXPECT_EQ(b.displaybackdrop, 1u);
    ASSERT_NE(GetDesktopBackdrop(), nullptr);
    EXPECT_EQ(GetDesktopBackdrop(), backdrop);
    EXPECT_STREQ(b.desktopapp, "Editor");
    ASSERT_EQ(opened.size(), 1u) << "the desktop application started";
    // The APPLICATION line both starts the program and records its window as the session's
    // desktop.
    EXPECT_EQ(b.desktop, FindWindowByHierarchy(names.back().c_str()));
}

// ---- recent files ----------------------------------------------------------------------------------

TEST_F(SessionApps, FilesRestoreEachTypeAndRoundTrip)
{
    // Two lines of type 1 are merged into one list: a, b, d, e, f is five names for four places,
    // so "a.txt" falls out. Type 300 does not fit a byte and its line is skipped.
    WriteFile(ini, "[Editor]\nFILES=1,a.txt,b.txt\nFILES=2,c.scn\nFILES=300,x\nFILES=1,d.txt,e.txt,f.txt\n");
    T_CREATE_APPLICATION record{};
    ASSERT_NE(LoadApplication("Editor", &record), nullptr);
    APPLICATION_STATE *state = record.state;
    ReadAppliRecentFiles(state);
    const auto lists = [&] {
        std::vector<std::string> out;
        // Prints each type as type/maximum followed by its files in list order, so one comparison
        // covers grouping, limit and order.
        for (t_Node *t = state->recentfiles.head; t->succ != nullptr; t = t->succ) {
            auto *type = reinterpret_cast<T_RECENT_FILE_TYPE *>(t);
            std::string line = std::to_string(type->type) + "/" + std::to_string(type->maximum) + ":";
            for (t_Node *f = type->files.head; f->succ != nullptr; f = f->succ) {
                line += std::string(" ") + f->name;
            }
            out.push_back(line);
        }
        return out;
    };
    const std::vector<std::string> expected = {"1/4: b.txt d.txt e.txt f.txt", "2/4: c.scn"};
    EXPECT_EQ(lists(), expected) << "room for 4, the oldest dropped; a type past a byte is skipped";

    ASSERT_TRUE(WriteAppliRecentFiles(state));
    // Emptied before reading again; otherwise the old entries could hide a file that the writer
    // left out.
    EmptyList(&state->recentfiles, 0);
    ReadAppliRecentFiles(state);
    EXPECT_EQ(lists(), expected);
}

// ---- user.ini ---------------------------------------------------------------------------------------

TEST_F(SessionFiles, UserSessionWrittenThenRead)
{
    // Prepares both outcomes of the reader's check: Morning and Evening have a session.ini and Ada
    // a user.ini, while "Gone" and "Nobody" have nothing on disk.
    fs::create_directories(Users() / "Default" / "Sessions" / "Morning");
    WriteFile(Users() / "Default" / "Sessions" / "Morning" / "session.ini", "");
    WriteFile(Users() / "Default" / "Sessions" / "Evening" / "session.ini", "");
    WriteFile(Users() / "Ada" / "user.ini", "");
    WriteFile(Users() / "Default" / "user.ini", "[Other]\r\nZ=9\r\n\r\n");
    T_SESSION_BASE &b = _SessionBase;
    for (const char *s : {"Gone", "Morning", "Evening"}) {
        AddNamedNodeHead(&b.recentsessions, s);   // most recent first: Evening, Morning, Gone
    }
    AddNamedNodeHead(&b.debugsessions, "Morning");
    AddNamedNodeHead(&b.users, "Nobody");
    AddNamedNodeHead(&b.users, "Ada");
    b.autolaunch = 1;
    // Written as 5. Reading clears bit 0 and keeps the seed flag, so a test marked as running is
    // not taken up again from the file.
    b.debugflags = SESSION_TEST_RUNNING | SESSION_TEST_SEED;
    b.sessionslocked = 1;
    const std::string path = inttest::Sys((Users() / "Default" / "user.ini").string());
    WriteUserSessionSection(path.c_str());
    std::string text = ReadFile(Users() / "Default" / "user.ini");
    EXPECT_EQ(text.substr(0, 16), "[Other]\r\nZ=9\r\n\r\n");
    // The writer puts the lists down as they are, "Gone" and "Nobody" included; names without
    // files are dropped only when reading.
    EXPECT_NE(text.find("RECENT_SESSIONS=Evening,Morning,Gone\r\nAUTOLAUNCH=1\r\nDEBUG_SESSIONS=Morning\r\n"
                        "DEBUG_FLAGS=5\r\nRECENT_USERS=Ada,Nobody\r\nLOCK_SESSIONS=1\r\n"),
              std::string::npos)
        << text;

    EmptyList(&b.recentsessions, sizeof(T_NAME_NODE));
    EmptyList(&b.debugsessions, sizeof(T_NAME_NODE));
    EmptyList(&b.users, sizeof(T_NAME_NODE));
    b.autolaunch = b.debugflags = b.sessionslocked = 0;
    // The application system has its own copy of the lock. Both are cleared, because one
    // LOCK_SESSIONS line has to set both.
    _ApplicationBase.sessionslocked = 0;
    b.sessionname[0] = 0;

    t_Script *script = LoadScript(path.c_str(), 0, nullptr, 0);
    ASSERT_NE(script, nullptr);
    ReadScript(script, "Session", UserSessionCommands, ReadUserSessionCommand, 0);
    RemoveResource(&script->resource);
    const auto names = [](t_List *list) {
        std::string out;
        for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
            out += std::string(n->name) + ";";
        }
        return out;
    };
    EXPECT_EQ(names(&b.recentsessions), "Evening;Morning;") << "a session that does not exist is left out";
    // The first recent session that exists becomes the current name, and in the same way the first
    // existing user becomes the user name below.
    EXPECT_STREQ(b.sessionname, "Evening");
    EXPECT_EQ(names(&b.debugsessions), "Morning;");
    EXPECT_EQ(names(&b.users), "Ada;") << "a user without user.ini is left out";
    EXPECT_STREQ(b.username, "Ada");
    EXPECT_EQ(b.autolaunch, 1u);
    EXPECT_EQ(b.debugflags, uint32_t(SESSION_TEST_SEED)) << "bit 0 cleared";
    EXPECT_EQ(b.sessionslocked, 1u);
    EXPECT_EQ(_ApplicationBase.sessionslocked, 1u);
    // Reading switched the global user to "Ada"; it is put back so that the tear-down and later
    // tests work as the default user.
    std::snprintf(b.username, sizeof(b.username), "%s", DEFAULT_USER);
}

TEST_F(SessionFiles, UserNamesFillTheDropBoxesAndBrokenOnesAreSkipped)
{
    WriteFile(Users() / "Default" / "Sessions" / "Morning" / "session.ini", "");
    WriteFile(Users() / "Ada" / "user.ini", "");
    // Parent steps, a backslash inside a name and an empty name must not become parts of a path.
    // Each list also has one good name, which shows that a refused entry does not end its line.
    const std::string text = "[Session]\nRECENT_SESSIONS=\"..\\..\",Morning,\"a\\b\"\nDEBUG_SESSIONS=\"\",Morning\n"
                             "LOCK_SESSIONS=0\nRECENT_USERS=\"..\",Ada\n";
    t_Window *login = Open("Login", {10, 10, 320, 200});
    ASSERT_NE(login, nullptr);
    t_Handler *gadgets = NewGadgetHandler(login);
    ASSERT_NE(gadgets, nullptr);
    T_LOGIN_BOXES boxes{};
    // Goes through pointers to the two members, so one loop both creates the drop boxes and stores
    // them where the reader will look.
    for (T_DROP_BOX **box : {&boxes.sessions, &boxes.users}) {
        T_GADGETOBJECTINIT init{};
        init.type = GADGET_TYPE_DROP_BOX;
        init.base_width = 177;
        init.base_height = 17;
        *box = static_cast<T_DROP_BOX *>(CreateObject(gadgets, const_cast<char *>("Drop"), &init));
        ASSERT_NE(*box, nullptr);
    }
    t_Script *script = LoadScript("user.ini", 0, text.data(), uint32_t(text.size()));
    ASSERT_NE(script, nullptr);
    // With the gadget handler and the boxes in the user words, each accepted name goes into its
    // drop box as well as into the session's list.
    script->user1 = reinterpret_cast<uintptr_t>(gadgets);
    script->user2 = reinterpret_cast<uintptr_t>(&boxes);
    ReadScript(script, "Session", UserSessionCommands, ReadUserSessionCommand, 0);
    RemoveResource(&script->resource);
    ASSERT_EQ(CountListEntries(&_SessionBase.recentsessions), 1u);
    EXPECT_STREQ(_SessionBase.recentsessions.head->name, "Morning");
    EXPECT_EQ(CountListEntries(&_SessionBase.users), 1u);
    EXPECT_EQ(CountListEntries(&_SessionBase.debugsessions), 1u);
    EXPECT_STREQ(_SessionBase.username, "Ada");
    ASSERT_EQ(CountListEntries(&boxes.sessions->contents), 1u) << "one entry per existing session";
    EXPECT_STREQ(boxes.sessions->contents.head->name, "Morning");
    ASSERT_EQ(CountListEntries(&boxes.users->contents), 1u);
    EXPECT_STREQ(boxes.users->contents.head->name, "Ada");
    std::snprintf(_SessionBase.username, sizeof(_SessionBase.username), "%s", DEFAULT_USER);
}

// ---- key binding files --------------------------------------------------------------------------------

class KeyFiles : public SessionApps {
protected:
    void SetUp() override
    {
        SessionApps::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Loading fills in record.state. The commands are registered on that state, and the key
        // files are written from it and read into it.
        T_CREATE_APPLICATION record{};
        ASSERT_NE(LoadApplication("Editor", &record), nullptr);
        state = record.state;
        RegisterAppCommand(state, "Open", "Opens", 101, 'O', 0);
        RegisterAppCommand(state, "Save", "Saves", 102, 'S', APPCMD_LOCAL);
        char buffer[KEY_BINDING_PATH_SIZE];
        ASSERT_NE(MakeKeyBindingPath(state, buffer), nullptr);
        keyfile = Users() / "Default" / "AppData" / "Editor" / "Editor.key";
    }
    // The commands as "item:key/flags " in decimal, so one text comparison shows a change to any
    // of them; 'O' without flags on item 101 gives "101:79/0 ".
    std::string Keys() const
    {
        std::string out;
        for (t_Node *n = state->commands.head; n->succ != nullptr; n = n->succ) {
            auto *c = reinterpret_cast<t_App_Command *>(n);
            out += std::to_string(c->itemcode) + ":" + std::to_string(c->key) + "/" + std::to_string(c->flags) + " ";
        }
        return out;
    }
    // Builds a record by hand, so the tests fix the file format independently of the writer. Item
    // 101 with key 'Q' and flags 1 becomes the bytes 65 00 00 00 51 00 01 00.
    static std::string Record(uint32_t code, uint16_t key, uint16_t flags)
    {
        uint8_t r[8];
        PutLe32(r, code);
        PutLe16(r + 4, key);
        PutLe16(r + 6, flags);
        return std::string(reinterpret_cast<char *>(r), 8);
    }
    static std::string Count(uint32_t n)
    {
        uint8_t r[4];
        PutLe32(r, n);
        return std::string(reinterpret_cast<char *>(r), 4);
    }
    APPLICATION_STATE *state = nullptr;
    fs::path keyfile;
};

TEST_F(KeyFiles, WriteThenReadRestoresKeysAndFlags)
{
    char buffer[KEY_BINDING_PATH_SIZE];
    const std::string path = MakeKeyBindingPath(state, buffer);
    EXPECT_EQ(path.substr(path.size() - 25), "AppData\\Editor\\Editor.key");
    WriteKeyBindings(state);
    // Two commands make 4 + 2 * 8 = 20 bytes; comparing the whole file also excludes padding or a
    // trailer.
    EXPECT_EQ(ReadFile(keyfile), Count(2) + Record(101, 'O', 0) + Record(102, 'S', APPCMD_LOCAL))
        << "count, then item code, key and flags, little-endian";
    const std::string written = Keys();
    // Keys and flags are zeroed in memory only, so the old text can come back from the file alone.
    for (t_Node *n = state->commands.head; n->succ != nullptr; n = n->succ) {
        reinterpret_cast<t_App_Command *>(n)->key = 0;
        reinterpret_cast<t_App_Command *>(n)->flags = 0;
    }
    ReadAllKeyBindings();
    EXPECT_EQ(Keys(), written);
}

// A file that changes a command's key refreshes the shortcut of its item in the menus of the
// application's window; one whose records match no command leaves the menus alone.
TEST_F(KeyFiles, AMatchingRecordRefreshesTheWindowsMenuShortcuts)
{
    ASSERT_NE(NewMenuHandler(state->window), nullptr);
    T_MENU_HANDLER *menus = FindMenuHandler(state->window);
    T_MENUOBJECTINIT title{};
    title.type = MENU_TITLE;
    title.icon = NO_ICON;
    T_MENUOBJECTINIT init{};
    init.menu = static_cast<t_Menu *>(CreateObject(&menus->handler, const_cast<char *>("File"), &title));
    init.icon = NO_ICON;
    AddApplicationCmdMenu(state, menus, &init, 101);
    t_Menu *item = FindMenuInHandler(menus, 101);
    ASSERT_NE(item, nullptr);
    ASSERT_STREQ(item->shortcut.text, "O");
    // With the command already at 'P' and the item still showing "O", a refresh without a matching
    // record would show up as "P" in the first case below.
    FindAppCommand(state, 101)->key = 'P';   // not shown until a refresh
    struct Case {
        std::string bytes;
        const char *shortcut, *why;
    };
    const Case cases[] = {
        {Count(1) + Record(999, 'Q', 0), "O", "no record matches: nothing refreshed"},
        {Count(2) + Record(999, 'Z', 0) + Record(101, 'Q', 0), "Q", "a matching record: the item shows the new key"},
    };
    for (const Case &c : cases) {
        WriteFile(keyfile, c.bytes);
        ReadKeyBindings(state);
        ASSERT_NE(item->shortcut.text, nullptr) << c.why;
        EXPECT_STREQ(item->shortcut.text, c.shortcut) << c.why;
    }
}

TEST_F(KeyFiles, DamagedFilesChangeNothing)
{
    const std::string before = Keys();
    // Twelve bytes, 4 of count and 8 of record, so the cuts to 3 and 11 below end inside the count
    // and inside the record.
    const std::string good = Count(1) + Record(101, 'Q', 1);
    struct Case {
        std::string bytes;
        const char *why;
    };
    // A count larger than the data refuses the whole file, including the complete records before
    // the end: no key changes. 0xFFFFFFFF times 8 no longer fits 32 bits, so a size check computed
    // in that width would wrap.
    const Case cases[] = {
        {"", "empty"},
        {good.substr(0, 3), "a short count"},
        {good.substr(0, 11), "a truncated record"},
        {Count(0xFFFFFFFFu) + Record(101, 'Q', 1), "a huge count"},
        {Count(3) + Record(101, 'Q', 1) + Record(102, 'R', 0), "a count past the records"},
        {Count(1) + Record(999, 'Q', 1), "an unknown item code"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        WriteFile(keyfile, c.bytes);
        ReadKeyBindings(state);
        EXPECT_EQ(Keys(), before);
    }
    // Only the counted record is applied: item 101 moves to 'Q', which is 81, and item 102 keeps
    // its 'S', 83.
    WriteFile(keyfile, good + "xyz");
    ReadKeyBindings(state);
    EXPECT_EQ(Keys(), "101:81/1 102:83/1 ") << "trailing bytes past the count are ignored";
    fs::remove(keyfile);
    // Without a file the keys read last stay in force; they are not reset to those given at
    // registration.
    ReadKeyBindings(state);
    EXPECT_EQ(Keys(), "101:81/1 102:83/1 ") << "a missing file changes nothing";
}

}  // namespace
