// The game resource script: fixture scripts as one table (scales and positions, the font
// search, game modes, text cells, rewards, a design size of 0), the font search's order, and
// damaged scripts that read what they can. The shipped script's road is in startup_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "exec/tests/testing.h"
#include "game/script/gamescript.h"
#include "game/tests/game_fixture.h"
#include "intuition/intuition.h"

namespace {

namespace fs = std::filesystem;
using gametest::GameAppTest;

// Runs the game script reader over scripts written to a temporary folder and checks what it leaves
// in the global _GameBase. SetUp points an application state at that folder and prepares the
// lists, Read sets the screen size, writes Game.ini and opens it, and the static helpers turn the
// lists into vectors that can be compared. Because the results are global, a test that reads
// several scripts calls TearDown and SetUp between them, so that each script starts from empty
// lists and a new folder.
class GameScript : public GameAppTest {
protected:
    void SetUp() override
    {
        GameAppTest::SetUp();
        // A skip or a fatal failure in the base only returns from the base's own SetUp, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        folder = exectest::UniqueTempFolder("game-script");
        fs::create_directories(Scripts());
        state = APPLICATION_STATE{};
        SetApplicationResourcePath(&state, (exectest::Sys(folder) + "\\").c_str());
        // Also the mark TearDown goes by: it empties the lists only while appstate still points at
        // this fixture's state.
        _GameBase.appstate = &state;
        T_GAME_BASE &g = _GameBase;
        InitList(&g.categories, "Game Categories", Game_FreeCategoryNode, 0);
        for (t_List *list : NameLists()) {
            InitList(list, "names", Game_FreeNameNode, 0);
        }
        InitList(&g.elements, "Elements", Game_FreeElementNode, 0);
        // Read overwrites the current screen's width and height, so the description is kept here
        // and put back by TearDown.
        screen = _IntBase.screens[_IntBase.currentscreen].desc;
    }
    void TearDown() override
    {
        _IntBase.screens[_IntBase.currentscreen].desc = screen;
        if (_GameBase.appstate == &state) {
            T_GAME_BASE &g = _GameBase;
            EmptyList(&g.categories, sizeof(T_GAME_CATEGORY));
            for (t_List *list : NameLists()) {
                EmptyList(list, sizeof(T_GAME_NAME_NODE));
            }
            EmptyList(&g.elements, sizeof(T_GAME_ELEMENT));
            // The font names are strings of _GameBase itself and in none of the lists, so emptying
            // the lists does not release them.
            for (STRING &name : g.fontnames) {
                FreeString(&name);
            }
            // Cleared before the resource path is freed and before the base's tear-down closes the
            // game, so _GameBase no longer points into this fixture by then.
            _GameBase.appstate = nullptr;
        }
        FreeString(&state.resourcepath);
        exectest::RemoveTempFolder(folder);
        GameAppTest::TearDown();
    }
    // The nine lists that share Game_FreeNameNode. SetUp and TearDown both walk this one set, so a
    // list added here is both prepared and emptied.
    static std::vector<t_List *> NameLists()
    {
        T_GAME_BASE &g = _GameBase;
        return {&g.attractlist, &g.attractfiles, &g.attract, &g.creditfiles, &g.credit, &g.music, &g.sounds,
                &g.splashscreens, &g.endscreens};
    }
    fs::path Scripts() const { return folder / "Resources" / "Scripts"; }
    // The screen size has to be in place before the script is opened, since the scales come from
    // it: a width of 1024 against a design width of 1600 gives 0.64.
    void Read(const std::string &script, uint16_t width, uint16_t height)
    {
        T_SCREEN_DESC &desc = _IntBase.screens[_IntBase.currentscreen].desc;
        desc.width = width;
        desc.height = height;
        exectest::Write(Scripts() / "Game.ini", script);
        OpenGameScript("Game.ini");
    }
    // Builds a one-column worksheet with one row per string. The strings go in unescaped, so a row
    // must not hold markup characters such as & or <.
    static std::string Cells(const std::vector<std::string> &rows)
    {
        std::string xml = "<?xml version=\"1.0\"?>\n<Workbook><Worksheet ss:Name=\"T\"><Table>\n";
        for (const std::string &row : rows) {
            xml += "<Row><Cell><Data ss:Type=\"String\">" + row + "</Data></Cell></Row>\n";
        }
        return xml + "</Table></Worksheet></Workbook>\n";
    }
    // The walk stops at the node without a successor, which is the list's end marker and not an
    // entry; an empty list gives an empty vector. The list must have been initialised. A null name
    // is replaced, as a std::string cannot be built from one.
    static std::vector<std::string> Names(t_List *list)
    {
        std::vector<std::string> names;
        for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
            names.emplace_back(n->name != nullptr ? n->name : "(null)");
        }
        return names;
    }
    // Gives the mode numbers in list order. The cast relies on the list node standing at the start
    // of T_GAME_MODE_NODE.
    static std::vector<uint32_t> Modes(const T_GAME_CATEGORY *category)
    {
        std::vector<uint32_t> modes;
        for (t_Node *n = category->modes.head; n->succ != nullptr; n = n->succ) {
            modes.push_back(reinterpret_cast<T_GAME_MODE_NODE *>(n)->mode);
        }
        return modes;
    }
    // Null when no reward of that name was read. The pointer is good only until TearDown empties
    // the element list.
    static const T_GAME_ELEMENT *Element(const char *name)
    {
        return reinterpret_cast<const T_GAME_ELEMENT *>(FindNode(_GameBase.elements.head, name));
    }

    fs::path folder;
    APPLICATION_STATE state{};
    T_SCREEN_DESC screen{};
};

TEST_F(GameScript, FixtureScriptsAsATable)
{
    struct Row {
        const char *why;
        std::string script;
        uint16_t width, height;
        std::function<void(GameScript &)> check;
    };
    const std::string design = "[SCREEN_RES]\nDESIGN_INTERFACE_SIZE 1600 1200\n";
    const Row rows[] = {
        {"1600 x 1200 on 1024 x 768", design + "MENU_POS 100 50\nRADAR_PLAYER_COLOR 0xFF00FF00 10\n", 1024, 768,
         [](GameScript &) {
             EXPECT_FLOAT_EQ(_GameBase.hscale, 0.64f);
             EXPECT_FLOAT_EQ(_GameBase.vscale, 0.64f);
             EXPECT_FLOAT_EQ(_GameBase.scale[1], 1200.0f) << "the design height";
             // 100 x 0.64 = 64 across and 50 x 0.64 = 32 down.
             EXPECT_EQ(_GameBase.layout.menupos[0], 64);
             EXPECT_EQ(_GameBase.layout.menupos[1], 32);
             EXPECT_EQ(_GameBase.layout.dotcolour[0], 0xFF00FF00u);
             EXPECT_EQ(_GameBase.layout.dotsize[0], 6) << "10 x 0.64, truncated";
         }},
        {"camera angles in radians", "[SCREEN_RES]\nFJET_CAM_ANGLE_Z 180\nFJET_CAM_ANGLE_Y 90\nFJET_CAM_DIST 6.5\n",
         800, 600,
         [](GameScript &) {
             EXPECT_NEAR(_GameBase.layout.camanglez, 3.14159265f, 1e-5f);
             EXPECT_NEAR(_GameBase.layout.camangley, 1.57079633f, 1e-5f);
             EXPECT_FLOAT_EQ(_GameBase.layout.camdist, 6.5f);
         }},
        {"a face of the generated root at 0.64", design + "MENU_FONT GameMenu24\n", 1024, 768,
         [](GameScript &t) {
             // 24 x 0.64 = 15.36, so size 15 is the first one asked for, and the generated root
             // has that face.
             EXPECT_STREQ(_GameBase.fontnames[0].text, "GameMenu15");
             EXPECT_EQ(t.CountLogged("Could not find font"), 0u);
         }},
        {"a face found nowhere keeps its name", design + "BIG_FONT NoSuchFace24\n", 1024, 768,
         [](GameScript &t) {
             // The name is kept with its design size 24, not the scaled 15.
             EXPECT_STREQ(_GameBase.fontnames[5].text, "NoSuchFace24");
             EXPECT_EQ(t.CountLogged("Could not find font of correct size : NoSuchFace24"), 1u);
         }},
        {"GAMEMODES RACE DUEL in the current category",
         "[Game Resources]\nCATEGORY 1\nCATEGORY 2\nGAMEMODES RACE DUEL\nVEHICULES A B\nWORLDS W\n", 800, 600,
         [](GameScript &) {
             ASSERT_EQ(CountListEntries(&_GameBase.categories), 2u);
             T_GAME_CATEGORY *second = Game_FindCategoryById(2);
             ASSERT_NE(second, nullptr);
             EXPECT_EQ(_GameBase.activecategory, second) << "the last CATEGORY stays active";
             EXPECT_EQ(Modes(second), (std::vector<uint32_t>{1, 3}));
             EXPECT_EQ(Names(&second->modes), (std::vector<std::string>{"RACE", "DUEL"}));
             EXPECT_EQ(Names(&second->vehicules), (std::vector<std::string>{"A", "B"}));
             EXPECT_EQ(Names(&second->worlds), (std::vector<std::string>{"W"}));
             // GAMEMODES followed CATEGORY 2, so category 1 gets no modes.
             EXPECT_TRUE(Modes(Game_FindCategoryById(1)).empty());
         }},
        {"an unknown keyword is TRAINING", "[Game Resources]\nCATEGORY 2\nGAMEMODES FLYING CHASE\n", 800, 600,
         [](GameScript &) {
             // FLYING still makes a node, with mode 0 and the name TRAINING in place of the word
             // in the script.
             EXPECT_EQ(Modes(_GameBase.activecategory), (std::vector<uint32_t>{0, 8}));
             EXPECT_EQ(Names(&_GameBase.activecategory->modes), (std::vector<std::string>{"TRAINING", "CHASE"}));
         }},
        {"a text file whose third row is [END]", "[Game Resources]\nATTRACT_TEXT A.xml\nCREDIT_TEXT C.xml\n", 800,
         600,
         [](GameScript &) {
             EXPECT_EQ(Names(&_GameBase.attractfiles), (std::vector<std::string>{"A.xml"}));
             // The texts are the cells after the [English] marker; [END] stops the reading, so
             // "Never" is not among them.
             EXPECT_EQ(Names(&_GameBase.attract), (std::vector<std::string>{"One", "Two"}));
             EXPECT_EQ(Names(&_GameBase.creditfiles), (std::vector<std::string>{"C.xml"}));
             EXPECT_EQ(Names(&_GameBase.credit), (std::vector<std::string>{"Only"})) << "an empty cell ends it";
         }},
        {"a reward present keeps its value; 1 is stored as 0",
         "[Rewards]\nREWARD X 1\nREWARD X 5\nREWARD Y 5\nREWARD Z 0\n", 800, 600,
         [](GameScript &) {
             // The second REWARD X neither changes the state nor adds an element, so the four
             // lines leave three elements.
             ASSERT_NE(Element("X"), nullptr);
             EXPECT_EQ(Element("X")->state, 0u);
             EXPECT_EQ(Element("Y")->state, 5u);
             EXPECT_EQ(Element("Z")->state, 0u);
             EXPECT_EQ(CountListEntries(&_GameBase.elements), 3u);
         }},
        {"a design size of 0 leaves the scales at 1.0", "[SCREEN_RES]\nDESIGN_INTERFACE_SIZE 0 0\nMENU_POS 100 50\n",
         1024, 768,
         [](GameScript &) {
             // Dividing the screen size by 0 would give no usable scale; at 1.0 the positions stay
             // as written.
             EXPECT_FLOAT_EQ(_GameBase.hscale, 1.0f);
             EXPECT_FLOAT_EQ(_GameBase.vscale, 1.0f);
             EXPECT_EQ(_GameBase.layout.menupos[0], 100);
             EXPECT_EQ(_GameBase.layout.menupos[1], 50);
         }},
        {"a negative design size too", "[SCREEN_RES]\nDESIGN_INTERFACE_SIZE -1600 1200\n", 1024, 768,
         [](GameScript &) {
             // One bad value discards the pair: the height alone would have given 768 / 1200 =
             // 0.64.
             EXPECT_FLOAT_EQ(_GameBase.hscale, 1.0f);
             EXPECT_FLOAT_EQ(_GameBase.vscale, 1.0f);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // Written before Read, because the texts are loaded while the script is read, and again
        // for each row, because TearDown removes the folder.
        exectest::Write(Scripts() / "A.xml", Cells({"[English]", "One", "Two", "[END]", "Never"}));
        exectest::Write(Scripts() / "C.xml", Cells({"[English]", "Only", "", "Never"}));
        log.clear();
        Read(row.script, row.width, row.height);
        row.check(*this);
        // The last SetUp leaves a fixture standing for the tear-down that the test framework runs
        // itself.
        TearDown();
        SetUp();
    }
}

TEST_F(GameScript, FontSearchGoesDownThenUpByTen)
{
    // Static, so that the recording lambda can use them without a capture; they are cleared by
    // hand because they outlive a run of the test.
    static std::vector<std::string> asked;
    static std::string wanted;
    asked.clear();
    const auto record = [](const char *name) {
        asked.emplace_back(name);
        return wanted == name;
    };
    char out[64] = "untouched";
    wanted = "";
    EXPECT_FALSE(Game_FindScaledFont("Menu24", 0.64f, out, sizeof(out), record));
    std::vector<std::string> expected;
    // 24 x 0.64 gives 15: the search asks for 15 down to 1, then 16 up to 25, which is ten above
    // the start.
    for (int s = 15; s >= 1; s--) {
        expected.push_back("Menu" + std::to_string(s));
    }
    for (int s = 16; s <= 25; s++) {
        expected.push_back("Menu" + std::to_string(s));
    }
    EXPECT_EQ(asked, expected);
    EXPECT_STREQ(out, "untouched");
    asked.clear();
    wanted = "Menu18";
    EXPECT_TRUE(Game_FindScaledFont("Menu24", 0.64f, out, sizeof(out), record));
    EXPECT_STREQ(out, "Menu18") << "none from 15 down, the first one up";
    asked.clear();
    wanted = "Big3";
    EXPECT_TRUE(Game_FindScaledFont("Big", 1.0f, out, sizeof(out), record)) << "no digits: size 0, then up";
    EXPECT_EQ(asked, (std::vector<std::string>{"Big1", "Big2", "Big3"}));
}

// The loop only asks that each script is read to its end and leaves usable scales; the exact
// results for the long and the damaged script are checked after it.
TEST_F(GameScript, DamagedScriptsReadWhatTheyCan)
{
    std::string many = "[Game Resources]\nCATEGORY 2\nVEHICULES";
    for (int i = 0; i < 10000; i++) {
        many += " V" + std::to_string(i);
    }
    many += "\n";
    // The reader takes a fixed count's missing words from the next line, so the short commands
    // stand before a section marker or at the end.
    const std::string whole =
        "[Game Resources]\nVEHICULES Early\nCATEGORY 2 3\nCATEGORY 4\nBOGUS 1 2\nVEHICULES Car\n"
        "ATTRACT_TEXT Missing.xml Broken.xml\n[SCREEN_RES]\nMENU_FONT Digitless\n"
        "SMALL_FONT Face99999999999\nMENU_SIZE 1e30 -5\n[Rewards]\nREWARD X\n";
    std::vector<std::string> scripts = {many, whole, "", "[Game Resources", "\x01\x02\xff[SCREEN_RES]\n\n\n"};
    // Cuts after 1, 8, 15 and so on characters, so that scripts end inside words, numbers and
    // section markers.
    for (size_t cut = 1; cut < whole.size(); cut += 7) {
        scripts.push_back(whole.substr(0, cut));
    }
    for (const std::string &script : scripts) {
        SCOPED_TRACE(script.substr(0, 60));
        // Breaks off inside its first cell. Missing.xml is deliberately not written, so both kinds
        // of bad text file are met.
        exectest::Write(Scripts() / "Broken.xml", "<?xml version=\"1.0\"?><Workbook><Row><Cell><Data>[English");
        Read(script, 1024, 768);
        // None of these scripts sets a design size, and positions and font sizes are multiplied by
        // the scales.
        EXPECT_TRUE(std::isfinite(_GameBase.hscale) && _GameBase.hscale > 0.0f);
        EXPECT_TRUE(std::isfinite(_GameBase.vscale) && _GameBase.vscale > 0.0f);
        TearDown();
        SetUp();
    }
    Read(many, 1024, 768);
    ASSERT_NE(_GameBase.activecategory, nullptr);
    EXPECT_EQ(CountListEntries(&_GameBase.activecategory->vehicules), 10000u);
    TearDown();
    SetUp();
    // The loop has already read this script once; the counts below are for a single reading.
    log.clear();
    Read(whole, 1024, 768);
    EXPECT_EQ(CountLogged("VEHICULES before any CATEGORY"), 1u);
    EXPECT_EQ(CountLogged("Cannot find entry BOGUS"), 1u);
    EXPECT_EQ(CountLogged("Too many parameters for command CATEGORY"), 1u);
    EXPECT_EQ(CountLogged("Missing parameter for REWARD"), 1u);
    EXPECT_EQ(Element("X"), nullptr);
    // Car lands in category 4, the last one opened before it, so the unknown BOGUS line between
    // them does not upset the commands that follow. Early, which came before any category, is not
    // there.
    EXPECT_EQ(Names(&Game_FindCategoryById(4)->vehicules), (std::vector<std::string>{"Car"}));
    EXPECT_EQ(Names(&_GameBase.attractfiles), (std::vector<std::string>{"Missing.xml", "Broken.xml"}));
    // Both file names are kept although neither file yields a text.
    EXPECT_TRUE(IsListEmpty(&_GameBase.attract));
    // Converting a float outside the target's range to an integer is undefined in C++, so 1e30 and
    // -5 must be limited first; they end at 65535 and 0.
    EXPECT_EQ(_GameBase.layout.menusize[0], 65535) << "out of range ends at the u16 range";
    EXPECT_EQ(_GameBase.layout.menusize[1], 0);
    EXPECT_STREQ(_GameBase.fontnames[0].text, "Digitless");
    EXPECT_EQ(CountLogged("Could not find font of correct size : Digitless"), 1u);
    TearDown();
    SetUp();
    // The command stands last, so there is no next line from which the missing height could be
    // taken.
    Read("[SCREEN_RES]\nDESIGN_INTERFACE_SIZE 1600\n", 1024, 768);
    EXPECT_EQ(CountLogged("Missing parameter for DESIGN_INTERFACE_SIZE"), 1u);
    EXPECT_FLOAT_EQ(_GameBase.vscale, 1.0f);
}

}  // namespace
