// Users: the name rule, the path builders and their per-thread result, and the user folder
// trees made from "Default" on a temporary installation root.
#include <gtest/gtest.h>

#include <thread>

#include "exec/files.h"
#include "session/tests/session_fixture.h"

namespace {

using namespace sessiontest;

class UserFolders : public SessionTest {
protected:
    // A "Default" tree: a file in every sub-folder but "Auth" holding a token of its own,
    // and one nested folder.
    void MakeDefaultTree()
    {
        const fs::path d = Users() / "Default";
        WriteFile(d / "user.ini", "[Session]\nRECENT_USERS=Default\n");
        WriteFile(d / "AppData" / "Console" / "Console.key", std::string(12, '\x01'));
        WriteFile(d / "Auth" / "token.bin", "sealed");
        WriteFile(d / "Desktop" / "readme.txt", "desk");
        WriteFile(d / "QuickLaunch" / "Finder.short", "q");
        WriteFile(d / "Sessions" / "Finder" / "session.ini", "[Desktop]\n");
        WriteFile(d / "StartMenu" / "Tools" / "Console.short", "s");
    }
};

struct NameCase {
    const char *name;
    bool valid;
    const char *why;
};

const NameCase kNames[] = {
    {"Ada", true, "a plain name"},
    {"Ada Lovelace", true, "inner spaces"},
    {"ada.old", true, "an inner dot"},
    {"\xC3\x89lodie", true, "UTF-8 bytes"},
    {"123456789012345678901234567890123456789012345678901234567890123", true, "63 bytes"},
    {"1234567890123456789012345678901234567890123456789012345678901234", false, "64 bytes"},
    {"", false, "empty"},
    {".", false, "the folder itself"},
    {"..", false, "the parent"},
    {"..\\..\\x", false, "a climb with backslashes"},
    {"../x", false, "a climb with slashes"},
    {"a\\b", false, "two components"},
    {"C:x", false, "a drive"},
    {".hidden", false, "a leading dot"},
    {"trail.", false, "a trailing dot"},
    {" lead", false, "a leading space"},
    {"trail ", false, "a trailing space"},
    {"tab\there", false, "a control character"},
    {"del\x7F", false, "the delete character"},
};

TEST(UserNames, FollowTheOneComponentRule)
{
    for (const NameCase &c : kNames) {
        EXPECT_EQ(IsValidUserName(c.name), c.valid) << c.why;
    }
    EXPECT_FALSE(IsValidUserName(nullptr));
}

// Refused names build no path, make no folder and never become the current user; nothing
// appears anywhere on the root.
TEST_F(UserFolders, BadNamesAreRefusedAndMakeNothing)
{
    const fs::path root = UseTemporaryRoot();
    MakeDefaultTree();
    const Tree before = Snapshot(root);
    for (const NameCase &c : kNames) {
        if (c.valid) {
            continue;
        }
        EXPECT_EQ(MakeUserPath(c.name, nullptr), nullptr) << c.why;
        EXPECT_EQ(MakeUserIniPath(c.name), nullptr) << c.why;
        EXPECT_EQ(MakeSessionFolderPath(c.name), nullptr) << c.why << " as a session";
        InitUserFolders(c.name);
        EXPECT_STREQ(_SessionBase.username, "Default") << c.why;
    }
    EXPECT_EQ(MakeUserPath("Ada", "..\\..\\x"), nullptr) << "a sub-folder that climbs";
    EXPECT_EQ(MakeUserAppDataPath("..", nullptr, "Ada"), nullptr) << "an application name that climbs";
    EXPECT_TRUE(Logged("InitUserFolders: Refused user name ..\\..\\x"));
    EXPECT_EQ(Snapshot(root), before);
    EXPECT_FALSE(fs::exists(root / "x"));
}

// A new user: the folder, an empty "user.ini", the six sub-folders filled from "Default"
// and "Auth" empty; the name at the head of "Users"; a second call changes nothing on disk.
TEST_F(UserFolders, NewUserGetsTheDefaultTreeOnce)
{
    UseTemporaryRoot();
    MakeDefaultTree();
    InitUserFolders("Ada");
    const fs::path ada = Users() / "Ada";
    EXPECT_STREQ(_SessionBase.username, "Ada");
    ASSERT_TRUE(fs::is_regular_file(ada / "user.ini"));
    EXPECT_EQ(fs::file_size(ada / "user.ini"), 0u);
    for (const char *sub : {"AppData", "Auth", "Desktop", "QuickLaunch", "Sessions", "StartMenu"}) {
        EXPECT_TRUE(fs::is_directory(ada / sub)) << sub;
    }
    EXPECT_EQ(ReadFile(ada / "AppData" / "Console" / "Console.key"), std::string(12, '\x01'));
    EXPECT_EQ(ReadFile(ada / "Sessions" / "Finder" / "session.ini"), "[Desktop]\n");
    EXPECT_EQ(ReadFile(ada / "StartMenu" / "Tools" / "Console.short"), "s");
    EXPECT_TRUE(fs::is_empty(ada / "Auth")) << "a token never reaches another user";
    ASSERT_NE(_SessionBase.users.head->succ, nullptr);
    EXPECT_STREQ(_SessionBase.users.head->name, "Ada");
    EXPECT_TRUE(UserExists("Ada"));

    const Tree first = Snapshot(Users());
    InitUserFolders("Ada");
    EXPECT_EQ(Snapshot(Users()), first) << "names, sizes and times stay";
    EXPECT_EQ(CountListEntries(&_SessionBase.users), 1u);
}

// A half-made user: the missing parts are made, the present ones (a changed file, an own
// session) stay as they are.
TEST_F(UserFolders, HalfMadeUserIsCompleted)
{
    UseTemporaryRoot();
    MakeDefaultTree();
    const fs::path bea = Users() / "Bea";
    WriteFile(bea / "Desktop" / "readme.txt", "mine");
    WriteFile(bea / "Sessions" / "Night" / "session.ini", "[Night]\n");
    InitUserFolders("Bea");
    EXPECT_TRUE(fs::is_regular_file(bea / "user.ini"));
    EXPECT_EQ(ReadFile(bea / "Desktop" / "readme.txt"), "mine");
    EXPECT_FALSE(fs::exists(bea / "Sessions" / "Finder")) << "a present folder is not refilled";
    EXPECT_EQ(ReadFile(bea / "QuickLaunch" / "Finder.short"), "q") << "a missing one is copied";
    EXPECT_TRUE(fs::is_directory(bea / "Auth"));
    EXPECT_TRUE(fs::is_empty(bea / "Auth"));
}

// Without a "Default" tree the sub-folders are made empty; "Default" itself completes.
TEST_F(UserFolders, MissingDefaultLeavesEmptyFolders)
{
    UseTemporaryRoot();
    InitUserFolders("Default");
    InitUserFolders("Cy");
    for (const char *user : {"Default", "Cy"}) {
        EXPECT_TRUE(fs::is_regular_file(Users() / user / "user.ini")) << user;
        EXPECT_TRUE(fs::is_empty(Users() / user / "StartMenu")) << user;
    }
}

TEST_F(UserFolders, PathBuildersNameTheTree)
{
    UseTemporaryRoot();
    const std::string system = inttest::Sys(temp.string()) + "\\System\\";
    EXPECT_EQ(std::string(MakeUserPath("Ada", nullptr)), system + "Users\\Ada\\");
    EXPECT_EQ(std::string(MakeUserStartMenuPath("Ada")), system + "Users\\Ada\\StartMenu\\");
    EXPECT_EQ(std::string(MakeUserIniPath("Ada")), system + "Users\\Ada\\user.ini");
    EXPECT_EQ(std::string(MakeSessionFolderPath("Evening")), system + "Users\\Default\\Sessions\\Evening\\");
    EXPECT_EQ(std::string(MakeSessionIniPath("Evening")), system + "Users\\Default\\Sessions\\Evening\\session.ini");
    EXPECT_FALSE(SessionExists("Evening"));
    EXPECT_EQ(std::string(MakeUserAppDataPath("Console", "Keys", "Ada")), system + "Users\\Ada\\AppData\\Console\\Keys\\");
    EXPECT_TRUE(fs::is_directory(Users() / "Ada" / "AppData" / "Console" / "Keys")) << "made when missing";
    EXPECT_EQ(std::string(GetUserAppDataPath("Console", "Ada")), system + "Users\\Ada\\AppData\\Console\\");

    EXPECT_EQ(MakeSessionConfigPath("TaskBar"), nullptr) << "no session is open";
    const fs::path folder = UseSessionFolder("Evening");
    const std::string session = inttest::Sys(folder.string()) + "\\";
    EXPECT_EQ(std::string(MakeSessionConfigPath("TaskBar")), session + "TaskBar.icfg");
    EXPECT_EQ(std::string(MakeSessionConfigPath("Notes.cfg")), session + "Notes.cfg") << "an extension is kept";
}

// The result of MakeUserPath is one text per thread: the next call on the thread overwrites
// it, a call on another thread does not.
TEST_F(UserFolders, UserPathResultIsPerThread)
{
    UseTemporaryRoot();
    char *first = MakeUserPath("Ada", nullptr);
    const std::string ada = first;
    char *second = MakeUserPath("Bea", nullptr);
    EXPECT_EQ(first, second) << "one buffer on one thread";
    EXPECT_NE(std::string(first).find("Bea"), std::string::npos);

    MakeUserPath("Ada", nullptr);
    std::string other;
    std::thread([&] {
        other = MakeUserPath("Cy", "Desktop");
        MakeUserPath("Dee", nullptr);
    }).join();
    EXPECT_EQ(std::string(first), ada) << "another thread's calls leave this one's text";
    EXPECT_NE(other.find("Cy\\Desktop\\"), std::string::npos);
}

}  // namespace
