// The file facts the file operations stand on: the file system of a path, the identity of
// an entry without following a link, a rename within one file system, and links read and made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder with the same four entries: a file of five bytes, an empty folder,
// a link to the file and a link to nothing. Tests may therefore change or remove them freely.
class FileFacts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the six X characters in place with the name
        // it made.
        char pattern[] = "/tmp/zvx_facts_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::ofstream(dir / "file") << "bytes";
        fs::create_directory(dir / "folder");
        // The target is relative and resolves from the link's own folder, whatever the working
        // folder of the test is.
        fs::create_symlink("file", dir / "link");
        fs::create_symlink("nowhere", dir / "dangling");
    }
    // remove_all deletes links themselves and does not follow them.
    void TearDown() override { fs::remove_all(dir); }
    std::string At(const char *name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(FileFacts, IdentityIsTheEntryItselfAndTheFileSystemIsFollowed)
{
    platform::FileIdentity file{}, link{}, again{};
    ASSERT_TRUE(platform::GetFileIdentity(At("file"), file));
    ASSERT_TRUE(platform::GetFileIdentity(At("link"), link));
    ASSERT_TRUE(platform::GetFileIdentity(At("file"), again));
    EXPECT_EQ(file.inode, again.inode);
    // Had the link been followed, both inode numbers would be the same.
    EXPECT_NE(file.inode, link.inode) << "a link is its own entry";
    EXPECT_TRUE(platform::GetFileIdentity(At("dangling"), link)) << "a dangling link still has an identity";
    EXPECT_FALSE(platform::GetFileIdentity(At("missing"), link));

    uint64_t here = 0, folder = 0, other = 0;
    ASSERT_TRUE(platform::GetFileSystemId(At("file"), here));
    ASSERT_TRUE(platform::GetFileSystemId(At("folder"), folder));
    EXPECT_EQ(here, folder);
    // The file system is looked up through the link, so a dangling one fails here although it has
    // an identity above.
    EXPECT_FALSE(platform::GetFileSystemId(At("dangling"), other));
    struct stat st;
    // Checked only where /proc exists, so the test also passes on a system without it.
    if (stat("/proc/self", &st) == 0 && platform::GetFileSystemId("/proc/self", other)) {
        EXPECT_NE(here, other) << "/proc is a file system of its own";
    }
}

TEST_F(FileFacts, AListingNamesEachEntryWithItsKindAndAFilesSize)
{
    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::ListFolder(dir.string(), entries));
    struct Row { const char *name; bool folder; bool link; uint64_t size; const char *why; };
    // The rows stand in name order and are compared by position, so the listing has to come back
    // sorted by name.
    const Row rows[] = {
        {"dangling", false, true, 0, "a dangling link is listed, not followed"},
        {"file", false, false, 5, "a regular file carries its bytes"},
        {"folder", true, false, 0, "a folder has no size"},
        {"link", false, true, 0, "a link to a file is a link, sized 0"},
    };
    // Stops the test on a different count, since the loop below would otherwise index past the
    // rows.
    ASSERT_EQ(entries.size(), std::size(rows));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, rows[i].name) << rows[i].why;
        EXPECT_EQ(entries[i].folder, rows[i].folder) << rows[i].why;
        EXPECT_EQ(entries[i].link, rows[i].link) << rows[i].why;
        EXPECT_EQ(entries[i].size, rows[i].size) << rows[i].why;
    }
    uint64_t written = 0;
    ASSERT_TRUE(platform::GetModifiedTime(At("file"), written));
    // Positions 1 and 3 are "file" and "link" in the row order above.
    EXPECT_EQ(entries[1].modified, written) << "the listing's write time is the file's";
    EXPECT_EQ(entries[3].modified, 0u) << "a link carries none";
    EXPECT_FALSE(platform::ListFolder(At("missing"), entries));
}

TEST_F(FileFacts, RenameMovesWithinAndRefusesAFullFolder)
{
    // The target does not exist yet, so this is a plain move; the moved empty folder is then the
    // source for the refused rename.
    ASSERT_TRUE(platform::RenameWithin(At("folder"), At("moved")));
    EXPECT_TRUE(fs::is_directory(dir / "moved"));
    fs::create_directory(dir / "full");
    std::ofstream(dir / "full" / "kept") << "x";
    EXPECT_FALSE(platform::RenameWithin(At("moved"), At("full"))) << "a folder over a non-empty one";
    // The refusal must leave the target's content in place, not empty it first.
    EXPECT_TRUE(fs::exists(dir / "full" / "kept"));
    EXPECT_FALSE(platform::RenameWithin(At("missing"), At("other")));
}

TEST_F(FileFacts, LinksReadAndMadeAsText)
{
    std::string text;
    ASSERT_TRUE(platform::ReadLink(At("link"), text));
    EXPECT_EQ(text, "file");
    ASSERT_TRUE(platform::ReadLink(At("dangling"), text));
    // The text of a link can be read though its target does not exist.
    EXPECT_EQ(text, "nowhere");
    EXPECT_FALSE(platform::ReadLink(At("file"), text)) << "a file is no link";
    // The target is stored as given, neither resolved nor checked for existence; read_symlink gets
    // the same text back.
    ASSERT_TRUE(platform::MakeLink("../elsewhere", At("made")));
    EXPECT_EQ(fs::read_symlink(dir / "made").string(), "../elsewhere");
    EXPECT_FALSE(platform::MakeLink("x", At("file"))) << "an existing entry is never replaced";
    // Still the five bytes from SetUp, so the refused link did not touch the file.
    EXPECT_EQ(fs::file_size(dir / "file"), 5u);
}

// A secret's file: private whatever the file it replaces, never written or read through a link.
TEST_F(FileFacts, PrivateFilesArePrivateAndRefuseLinks)
{
    const char secret[] = "token";
    // Opens the file to other readers first, so that the 0600 seen below can only come from the
    // replacement.
    chmod(At("file").c_str(), 0644);
    // The length 5 leaves out the array's ending zero, so the file holds just the letters.
    ASSERT_TRUE(platform::ReplacePrivateFile(At("file"), secret, 5));
    struct stat st {};
    ASSERT_EQ(stat(At("file").c_str(), &st), 0);
    // The mask drops the file type from the mode but keeps the special bits, which must be clear
    // as well.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::vector<uint8_t> read;
    ASSERT_TRUE(platform::ReadPrivateFile(At("file"), read, 63));
    EXPECT_EQ(std::string(read.begin(), read.end()), "token");
    // Five bytes against a limit of 4 fail outright instead of being cut to fit.
    EXPECT_FALSE(platform::ReadPrivateFile(At("file"), read, 4)) << "longer than the limit";
    // The vector still held "token" from the read before, so this shows that a failed read clears
    // it.
    EXPECT_TRUE(read.empty());

    EXPECT_FALSE(platform::ReplacePrivateFile(At("link"), secret, 5));
    EXPECT_FALSE(platform::ReplacePrivateFile(At("dangling"), secret, 5));
    EXPECT_FALSE(platform::ReplacePrivateFile(At("folder"), secret, 5));
    // Following the link would have created its target, "nowhere", in the test folder.
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "nothing written through the dangling link";
    EXPECT_FALSE(platform::ReadPrivateFile(At("link"), read, 63));
    EXPECT_FALSE(platform::ReadPrivateFile(At("folder"), read, 63));
}

}  // namespace
