// The settings store over a file in a temporary configuration folder: what a key holds,
// how names match, what is refused, and when the file is written.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the settings store in a folder of its own by pointing XDG_CONFIG_HOME at it, so the user's
// real settings are not touched. Tests go through the platform calls and use Read and Write to see
// or prepare the raw file behind the store's back. TearDown puts the environment back before it
// removes the folder.
class Store : public testing::Test {
protected:
    fs::path config;
    std::string keptConfig, keptHome;

    void SetUp() override
    {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        // The clock's count is added to the test's name so that a repeated run does not meet an
        // earlier run's files.
        config = fs::path(testing::TempDir()) / ("zvx_store_" + std::string(info->name()) + "_" +
                                                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(config);
        keptConfig = Get("XDG_CONFIG_HOME");
        // HOME is kept as well, because the folder test changes and removes it.
        keptHome = Get("HOME");
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    void TearDown() override
    {
        Restore("XDG_CONFIG_HOME", keptConfig);
        Restore("HOME", keptHome);
        std::error_code ignored;
        // With an error code passed in, a folder that cannot be removed does not throw out of
        // TearDown.
        fs::remove_all(config, ignored);
    }
    static std::string Get(const char *name)
    {
        const char *value = std::getenv(name);
        // A marker stands for an unset variable, since an empty value is a different state:
        // Restore unsets the one and sets the other.
        return value ? value : "\x01";
    }
    static void Restore(const char *name, const std::string &value)
    {
        if (value == "\x01") {
            unsetenv(name);
        } else {
            setenv(name, value.c_str(), 1);
        }
    }
    fs::path File() const { return config / "zvx" / "test.ini"; }
    std::string Read() const
    {
        std::ifstream in(File(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::string &text) const
    {
        // SetUp makes only the configuration folder, so the store's own folder inside it may not
        // exist yet.
        fs::create_directories(File().parent_path());
        std::ofstream(File(), std::ios::binary) << text;
    }
};

TEST_F(Store, WritesTextsAndNumbersAndReadsThemWithoutCase)
{
    EXPECT_FALSE(platform::SettingsKeyExists("test.ini", "Software\\Maker\\Game"));
    platform::SettingsKey *key = platform::CreateSettingsKey("test.ini", "Software\\Maker\\Game");
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(platform::WriteSettingText(key, "System Path", "C:\\My Games\\a=b\\;"));
    EXPECT_TRUE(platform::WriteSettingNumber(key, "Active System Path", 4294967295u));
    // The same name in another case replaces the first value, which keeps its place and its
    // spelling in the file.
    EXPECT_TRUE(platform::WriteSettingText(key, "system path", "D:\\x\\"));
    ASSERT_TRUE(platform::CloseSettingsKey(key));
    // The raw file is compared only after the key is closed, which is when the changes must be
    // there.
    EXPECT_EQ(Read(), "[Software\\Maker\\Game]\nSystem Path=D:\\x\\\nActive System Path=4294967295\n")
        << "one value per name, the first spelling kept";

    EXPECT_TRUE(platform::SettingsKeyExists("test.ini", "SOFTWARE\\maker\\game"));
    key = platform::CreateSettingsKey("test.ini", "software\\MAKER\\Game");
    // Five characters and the terminator fill these six bytes exactly.
    char text[6];
    EXPECT_TRUE(platform::ReadSettingText(key, "SYSTEM PATH", text, sizeof(text)));
    EXPECT_STREQ(text, "D:\\x\\") << "cut to the buffer";
    uint32_t number = 0;
    EXPECT_TRUE(platform::ReadSettingNumber(key, "active system path", &number));
    EXPECT_EQ(number, 4294967295u);
    EXPECT_FALSE(platform::ReadSettingText(key, "Missing", text, sizeof(text)));
    EXPECT_FALSE(platform::ReadSettingNumber(key, "System Path", &number)) << "a text is not a number";
    EXPECT_TRUE(platform::CloseSettingsKey(key));
}

TEST_F(Store, NumbersAreDecimal32BitWords)
{
    struct Case { const char *text; bool ok; uint32_t value; };
    // 4294967295 is the largest 32-bit value and one more is refused, not wrapped. Blanks around
    // the digits are accepted, blanks between them are not, and neither a sign nor a hex prefix
    // is.
    const Case cases[] = {
        { "12", true, 12 },          { " 12\t", true, 12 },     { "0", true, 0 },
        { "4294967295", true, 4294967295u },                     { "4294967296", false, 0 },
        { "-1", false, 0 },          { "0x10", false, 0 },      { "", false, 0 },
        { "12345678901", false, 0 }, { "1 2", false, 0 },
    };
    for (const Case &c : cases) {
        Write(std::string("[K]\nn=") + c.text + "\n");
        platform::SettingsKey *key = platform::CreateSettingsKey("test.ini", "K");
        // No case holds 7, so finding it afterwards proves that a refused number leaves the
        // caller's variable alone.
        uint32_t value = 7;
        EXPECT_EQ(platform::ReadSettingNumber(key, "n", &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 7u) << c.text;
        platform::CloseSettingsKey(key);
    }
}

TEST_F(Store, RefusesWhatWouldNotReadBack)
{
    // The bracket would end the section's header line early.
    EXPECT_EQ(platform::CreateSettingsKey("test.ini", "a]b"), nullptr);
    EXPECT_EQ(platform::CreateSettingsKey("test.ini", ""), nullptr);
    platform::SettingsKey *key = platform::CreateSettingsKey("test.ini", "K");
    ASSERT_NE(key, nullptr);
    // Each name would come back as something else: cut at the equals sign, split over two lines,
    // stripped of its blank, or taken for a header or a comment.
    const char *names[] = { "", "a=b", "two\nlines", " padded", "[section", ";comment", "#comment" };
    for (const char *name : names) {
        EXPECT_FALSE(platform::WriteSettingText(key, name, "x")) << name;
    }
    EXPECT_FALSE(platform::WriteSettingText(key, "Text", "two\r\nlines"));
    // After the first equals sign these characters have no special meaning, and the blanks at both
    // ends belong to the text.
    EXPECT_TRUE(platform::WriteSettingText(key, "Text", "  kept as it is [=] ; "));
    EXPECT_TRUE(platform::CloseSettingsKey(key));
    // Closing and opening again makes the text come from the file.
    key = platform::CreateSettingsKey("test.ini", "K");
    char text[64];
    EXPECT_TRUE(platform::ReadSettingText(key, "text", text, sizeof(text)));
    EXPECT_STREQ(text, "  kept as it is [=] ; ");
    platform::CloseSettingsKey(key);
}

TEST_F(Store, WritesOnlyWhatChangedAndKeepsOtherKeys)
{
    // The comment line and the section repeated in another case would not survive a rewrite, so
    // they show whether one took place.
    Write("; a comment\n[Other]\nA=1\n\n[K]\nB=2\n[other]\nC=3\n");
    platform::SettingsKey *key = platform::CreateSettingsKey("test.ini", "K");
    // B already holds 2, so this write succeeds without counting as a change.
    EXPECT_TRUE(platform::WriteSettingNumber(key, "B", 2));
    EXPECT_TRUE(platform::CloseSettingsKey(key));
    EXPECT_EQ(Read(), "; a comment\n[Other]\nA=1\n\n[K]\nB=2\n[other]\nC=3\n") << "nothing changed, nothing written";

    key = platform::CreateSettingsKey("test.ini", "K");
    EXPECT_TRUE(platform::WriteSettingNumber(key, "B", 5));
    EXPECT_TRUE(platform::CloseSettingsKey(key));
    // A real change rewrites the whole file: the comment goes, and C=3 moves up under the first
    // spelling of its section.
    EXPECT_EQ(Read(), "[Other]\nA=1\nC=3\n\n[K]\nB=5\n") << "a repeated key joins the first";
    size_t files = 0;
    for (const auto &entry : fs::directory_iterator(File().parent_path())) {
        files += entry.is_regular_file();
    }
    EXPECT_EQ(files, 1u) << "no temporary file left";
}

TEST_F(Store, FolderFollowsTheEnvironment)
{
    EXPECT_EQ(platform::SettingsFolder(), (config / "zvx").string());
    setenv("XDG_CONFIG_HOME", "relative/folder", 1);
    // HOME points into the test's folder before the store falls back to it, so the real home is
    // not written to.
    setenv("HOME", config.c_str(), 1);
    EXPECT_EQ(platform::SettingsFolder(), (config / ".config" / "zvx").string()) << "a relative folder is ignored";
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::SettingsFilePath("a.ini"), (config / ".config" / "zvx" / "a.ini").string());
    platform::SettingsKey *key = platform::CreateSettingsKey("a.ini", "K");
    ASSERT_NE(key, nullptr) << "the folders are made";
    EXPECT_TRUE(platform::CloseSettingsKey(key));
    // The key was closed without a value being written, and the file must exist all the same.
    EXPECT_TRUE(fs::is_regular_file(config / ".config" / "zvx" / "a.ini"));
    unsetenv("HOME");
    // With neither variable set there is no folder to use: the path is empty and no key can be
    // created.
    EXPECT_EQ(platform::SettingsFolder(), "");
    EXPECT_EQ(platform::CreateSettingsKey("a.ini", "K"), nullptr);
}

}  // namespace
