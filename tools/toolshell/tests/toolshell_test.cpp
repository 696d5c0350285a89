// The tool shell through a fake tool in a temporary session folder: one instance, the
// defaults without a set-up file, placement and settings across a close, damaged blocks, and
// the same tool as a plug-in made by the build's plug-in function, opened by a host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "exec/byteorder.h"
#include "intuition/msgbox.h"
#include "platform/library.h"
#include "tools/toolshell/tests/faketool.h"
#include "tools/toolshell/tests/tool_fixture.h"

namespace {

using namespace tooltest;

// Fixture that registers the fake tool under its own name. The tests drive it from outside through
// Start and window messages, and read its global state directly.
class Shell : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Added before RegisterAll, which walks the application list as it stands at that moment.
        ASSERT_NE(AddApplication("FakeTool", faketool::Open, "AppConsoleIcons"), nullptr);
        RegisterAll();
    }
    // Goes through the tool's own Message, so each close also stores the settings block.
    static void Close(t_Window *window) { SendWindowMessage(window, 0, ACT_TERMINATE, nullptr); }
    // The stored block replaced by these bytes, as a damaged or older file would hold it.
    static void StoreBlock(const std::vector<uint8_t> &bytes)
    {
        T_TOOL_SETUP *setup = OpenToolSetup("AppFakeTool", 0);
        // The set-up must exist already: unlike the base fixture's StoreSetup, this helper creates
        // none.
        ASSERT_NE(setup, nullptr);
        ASSERT_TRUE(WriteToolConfig(setup, bytes.data(), uint32_t(bytes.size())));
        ASSERT_NE(SaveResource(&setup->resource), 0u);
        RemoveResource(&setup->resource);
    }
    // Builds a block of any size and fills only the fields that fit. Size 2 stays all zero, while
    // 15 still gets colour and options because both end at byte 12.
    static std::vector<uint8_t> Block(uint16_t zero, uint16_t version, uint32_t size, uint32_t options)
    {
        std::vector<uint8_t> b(size, 0);
        if (size >= 4) {
            PutLe16(b.data(), zero);
            PutLe16(b.data() + 2, version);
        }
        if (size >= 12) {
            PutLe32(b.data() + 4, 0xFF102030);
            PutLe32(b.data() + 8, options);
        }
        return b;
    }
};

TEST_F(Shell, ASecondOpenActivatesTheWindowAndLeavesOneState)
{
    t_Window *first = Start("FakeTool");
    ASSERT_TRUE(IsWindow(first));
    EXPECT_EQ(first->flags & TOOL_WINDOW_FLAGS, TOOL_WINDOW_FLAGS);
    EXPECT_EQ(first->mask, faketool::kMask);
    EXPECT_EQ(first->icon, 0);
    EXPECT_NE(first->iconbank, nullptr) << "the definition's bank, opened by name";
    EXPECT_EQ(first->appdata, FindNode(first->handlers.head, "fake")) << "the handler in the user data";
    const t_Menu *title = FindMenuInHandler(first->menus, TOOL_FIRST_TITLE);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->key, 'T');
    const t_Menu *toggle = FindMenuByItemCode(const_cast<t_Menu *>(title), faketool::kToggle);
    ASSERT_NE(toggle, nullptr) << "the command's item";
    EXPECT_STREQ(toggle->text.text, "Toggle");
    EXPECT_STREQ(toggle->shortcut.text, "F3") << "the key's name beside it";
    // "About": a message box showing the window's icon.
    SendWindowMessage(first, faketool::kAbout, APP_MENU_MESSAGE, nullptr);
    // The box is looked for among the window's children first, then by name, so the test does not
    // depend on where it is attached.
    t_Window *about = FindWindowInTree(&first->children, "About FakeTool");
    if (about == nullptr) {
        about = IFindWindow("About FakeTool");
    }
    ASSERT_NE(about, nullptr);
    ASSERT_NE(FindMsgBoxHandler(about), nullptr);
    EXPECT_EQ(FindMsgBoxHandler(about)->iconbank, first->iconbank);
    EXPECT_EQ(FindMsgBoxHandler(about)->icon, uint32_t(first->icon));
    // Another window takes the activation first; otherwise the tool would still be active and the
    // check after the second start would prove nothing.
    Open("Other", {300, 200, 100, 80});
    ISetActiveWindow(IFindWindow("Other"));
    // Open returns null for a second start although the tool is running, so the null here means
    // activated, not failed.
    EXPECT_EQ(Start("FakeTool"), nullptr);
    EXPECT_EQ(IGetActiveWindow(), first);
    EXPECT_EQ(States("FakeTool"), 1u);
    Close(first);
    EXPECT_EQ(States("FakeTool"), 0u);
    EXPECT_TRUE(fs::exists(SetupFile("AppFakeTool")));
}

TEST_F(Shell, PlacementAndSettingsComeBackAndADeletedFileGivesTheDefaults)
{
    t_Window *w = Start("FakeTool");
    ASSERT_TRUE(IsWindow(w));
    EXPECT_TRUE(faketool::fake.defaults) << "no set-up file yet";
    // The key runs the command, as a key not taken by the window does.
    T_KEY_MSG key{ToolKeyF(3), 0};
    // Message hands the key to RunToolKey, which finds F3 in kCommands and runs the toggle, taking
    // options from 0 to 1.
    EXPECT_EQ(SendWindowMessage(w, 0, ACT_KEY, &key), 1u);
    EXPECT_EQ(faketool::fake.options, 1u);
    SetWindowRect(w, 120, 90, 260, 170, true, true);
    // The position is read back from the window, so the later comparison holds even if the window
    // system adjusted the requested rectangle.
    const T_RPOS placed = w->pos;
    Close(w);

    w = Start("FakeTool");
    ASSERT_TRUE(IsWindow(w));
    EXPECT_FALSE(faketool::fake.defaults);
    EXPECT_EQ(faketool::fake.options, 1u);
    EXPECT_EQ(w->pos.x, placed.x);
    EXPECT_EQ(w->pos.y, placed.y);
    EXPECT_EQ(w->pos.w, placed.w);
    EXPECT_EQ(w->pos.h, placed.h);
    Close(w);

    // Removed after the close, since closing writes the file again.
    fs::remove(SetupFile("AppFakeTool"));
    w = Start("FakeTool");
    ASSERT_TRUE(IsWindow(w));
    EXPECT_TRUE(faketool::fake.defaults);
    EXPECT_EQ(faketool::fake.options, 0u);
    EXPECT_EQ(faketool::fake.colour, faketool::kDefaultColour);
    EXPECT_EQ(w->pos.x, 40) << "the record's placement";
    Close(w);
}

// One stored block and whether the tool should take it; why labels a failing case.
struct BlockCase {
    uint16_t zero, version;
    uint32_t size;
    bool kept;
    const char *why;
};

TEST_F(Shell, OnlyABlockOfTheVersionAndSizeIsRead)
{
    // Each refused case breaks the header or the size, with sizes 15 and 17 on either side of the
    // valid 16. The last, of 2 bytes, cannot even hold the version word.
    const BlockCase cases[] = {
        {0, faketool::kVersion, faketool::kBlockSize, true, "the tool's own block"},
        {0, faketool::kVersion + 1, faketool::kBlockSize, false, "another version"},
        {1, faketool::kVersion, faketool::kBlockSize, false, "a first word that is not 0"},
        {0, faketool::kVersion, faketool::kBlockSize - 1, false, "one byte short"},
        {0, faketool::kVersion, faketool::kBlockSize + 1, false, "one byte long"},
        {0, 0, 2, false, "too short for the version words"},
    };
    // Counts the message over the whole log so far, so the loop below compares the count before
    // and after each start.
    const auto said = [] {
        const std::string all = AllLogged();
        size_t n = 0;
        for (size_t at = all.find("FakeTool: stored settings of another version"); at != std::string::npos;
             at = all.find("FakeTool: stored settings of another version", at + 1)) {
            n++;
        }
        return n;
    };
    // This first open and close leaves the set-up file that StoreBlock needs to find.
    Close(Start("FakeTool"));
    EXPECT_EQ(said(), 0u) << "a new set-up is no other version";
    for (const BlockCase &c : cases) {
        // Options is 1 in the stored block and 0 in the defaults, so its value after the start
        // shows which was used.
        StoreBlock(Block(c.zero, c.version, c.size, 1));
        const size_t before = said();
        t_Window *w = Start("FakeTool");
        ASSERT_TRUE(IsWindow(w)) << c.why;
        EXPECT_EQ(said() - before, c.kept ? 0u : 1u) << c.why << ": one line for a block not taken";
        EXPECT_EQ(faketool::fake.defaults, !c.kept) << c.why;
        EXPECT_EQ(faketool::fake.options, c.kept ? 1u : 0u) << c.why;
        // Refused blocks of 2, 15 or 17 bytes have been replaced by a fresh one of 16 by the time
        // the window is open.
        EXPECT_EQ(faketool::fake.tool.setup->configsize, faketool::kBlockSize) << c.why;
        Close(w);
    }
}

// ---- the plug-in build --------------------------------------------------------------------------

std::string RunCommand(const std::string &command)
{
    std::string out;
    // The pointer closes the pipe on every return path. A failed popen gives null, for which the
    // deleter is not called, and the result is an empty string.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (pipe == nullptr) {
        return out;
    }
    char buffer[512];
    // A line longer than 511 characters arrives in pieces, which the appending joins again.
    while (std::fgets(buffer, sizeof(buffer), pipe.get()) != nullptr) {
        out += buffer;
    }
    return out;
}

// Checks the exports twice, with nm and with the platform's own listing, so a helper that leaks
// out of the plug-in fails the test.
TEST(ShellPlugin, ExportsExactlyOneFunction)
{
    // In nm's output T marks a global symbol in the code section, so exported data would not show
    // up here.
    const std::string text = RunCommand(std::string("nm -D --defined-only '") + ZVX_FAKE_TOOL_PLUGIN + "' | grep ' T '");
    // The name follows the last space of the line. With no output, find_last_of gives npos, and
    // adding 1 wraps to 0, so the comparison fails on empty text instead of throwing.
    EXPECT_EQ(text.substr(text.find_last_of(' ') + 1), "Dll_OpenFakeToolWindow\n") << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(platform::ListLibraryFunctions(ZVX_FAKE_TOOL_PLUGIN, &names, &error)) << error;
    EXPECT_EQ(names, std::vector<std::string>{"Dll_OpenFakeToolWindow"});
}

// Runs the plug-in's copy of the tool through open, second start, close and reopen, in the way a
// built-in application is started.
TEST_F(Shell, AHostOpensThePluginThroughLoadApplication)
{
    std::string error;
    platform::Library *library = platform::OpenLibrary(ZVX_FAKE_TOOL_PLUGIN, &error);
    ASSERT_NE(library, nullptr) << error;
    auto open = reinterpret_cast<t_ApplicationOpen>(platform::LibraryFunction(library, "Dll_OpenFakeToolWindow"));
    ASSERT_NE(open, nullptr);
    // Another name than the built-in FakeTool, which SetUp has already registered in the same
    // session.
    T_APPLICATION_DEF *def = AddApplication("FakeTool Test", open, "AppConsoleIcons");
    ASSERT_NE(def, nullptr);
    // RegisterAll ran in SetUp, before this definition existed, so it is registered singly.
    RegisterSessionApplication(def);
    t_Window *w = Start("FakeTool Test");
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(FindAppWindow("FakeTool Test"), w);
    EXPECT_EQ(std::string(w->node.name), "FakeTool Test");
    EXPECT_EQ(faketool::fake.tool.window, nullptr) << "the plug-in's globals are its own";
    EXPECT_EQ(Start("FakeTool Test"), nullptr) << "one instance in the plug-in too";
    EXPECT_EQ(States("FakeTool Test"), 1u);
    SetWindowRect(w, 150, 110, 250, 150, true, true);
    Close(w);
    EXPECT_EQ(States("FakeTool Test"), 0u);
    // The file carries the set-up name, not the application name FakeTool Test.
    EXPECT_TRUE(fs::exists(SetupFile("AppFakeTool"))) << "the set-up saved at the close";
    w = Start("FakeTool Test");
    ASSERT_TRUE(IsWindow(w));
    // Start passes x 40 and y 30 again, so 150 and 110 can only come from the stored placement.
    EXPECT_EQ(w->pos.x, 150) << "the plug-in read its set-up back";
    EXPECT_EQ(w->pos.y, 110);
    Close(w);
}

}  // namespace
