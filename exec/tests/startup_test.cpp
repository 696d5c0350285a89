// InitExec and CloseExec on a temporary installation root with an enciphered system script
// and unit text file; the memory retries against a host that refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/crypto.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/mtext.h"
#include "exec/startup.h"
#include "exec/tests/testing.h"

namespace fs = std::filesystem;
using namespace exectest;

namespace {

// One table row of the spreadsheet XML that the unit text file uses. The cells go in unescaped, so
// they must not contain markup characters such as "<" or "&".
std::string Row(const std::vector<std::string> &cells)
{
    std::string text = "<Row>";
    for (const std::string &c : cells) {
        text += "<Cell><Data>" + c + "</Data></Cell>";
    }
    return text + "</Row>\n";
}

// Prepares a complete installation root and the start-up settings, but leaves InitExec to the
// tests, which change single settings first.
class Startup : public testing::Test {
protected:
    fs::path dir;
    T_EXEC_INIT init{};

    void SetUp() override
    {
        dir = UniqueTempFolder("startup");
        fs::create_directories(dir / "System" / "Resources" / "Scripts");
        init.mainsize = 32u << 20;
        init.memflags = MEMF_SERIALISE;
        init.loglevel = 1;
        // Both paths end in a backslash, since file names are put directly behind them. The copies
        // are not bounded, so the temporary path must fit the arrays.
        std::strcpy(init.rootpath, (Sys(dir) + "\\").c_str());
        std::strcpy(init.logpath, (Sys(dir) + "\\").c_str());
    }
    void TearDown() override { RemoveTempFolder(dir); }
    fs::path Scripts() const { return dir / "System" / "Resources" / "Scripts"; }
    // Keys in the root's "Auth" folder, and the given files saved enciphered with them.
    void MakeEnciphered(const std::vector<std::pair<std::string, std::string>> &files)
    {
        const fs::path auth = dir / "System" / "Resources" / "Auth";
        ASSERT_TRUE(MakeTestKeys(auth));
        // SaveFile enciphers with the global context, so the test keys are put there for the time
        // of the saving. The former context is put back afterwards, and InitExec has to load the
        // keys from the "Auth" folder by itself.
        T_CIPHER_CONTEXT keep = _ExecBase.cipher;
        InitExecCrypto(&_ExecBase.cipher, (Sys(auth) + "\\").c_str());
        for (const auto &[name, text] : files) {
            SaveFile(Sys(Scripts() / name).c_str(), text.data(), uint32_t(text.size()), 1);
            ASSERT_EQ(_ExecBase.lastfileerror, 0u) << name;
        }
        FreeExecCrypto(&_ExecBase.cipher);
        _ExecBase.cipher = keep;
    }
    // The names in list order, English first. The walk stops at the end node, which has no
    // successor.
    std::vector<std::string> Languages()
    {
        std::vector<std::string> names;
        for (t_Node *n = _ExecBase.languages.head; n->succ; n = n->succ) {
            names.emplace_back(n->name);
        }
        return names;
    }
};

// Follows the two files through start-up. The script's languages join the built-in English, with
// "french" dropped as a second "French" in other case, so three remain. The unit file then
// supplies a column for English and one for French.
TEST_F(Startup, BringsUpLanguagesAndTheirUnitTexts)
{
    const std::string system =
        "[Exec]\r\n"
        "// name, native name, ordinal style, number, flag, locale id\r\n"
        "LANG=French,\"Francais\",1,1,0,1036\r\n"
        "LANG=German,Deutsch,0,2,0,1031\r\n"
        "LANG=french,again,0,9,0,1\r\n"
        "[Intuition]\r\n";
    const std::string units = "<Workbook><Table>\n" + Row({"[English]", "[French]"}) + Row({"[Exec]"}) +
                              Row({"bytes", "octets"}) + Row({"KiB", "Ko"}) + Row({"MiB", "Mo"}) +
                              "</Table></Workbook>\n";
    MakeEnciphered({{"system.ini", system}, {"MemUnits.xml", units}});
    // Number 1 is French in the script above, so start-up must end with French unit texts and
    // French's ordinal style.
    init.language = 1;
    ASSERT_TRUE(InitExec(&init));

    EXPECT_EQ(Languages(), (std::vector<std::string>{"English", "French", "German"}));
    EXPECT_EQ(GetLanguageLCID(2), 1031);
    EXPECT_EQ(GetLanguageLCID(0), 1033);
    EXPECT_EQ(GetLanguageLCID(7), 0) << "no language has the number";
    EXPECT_EQ(_ExecBase.ordinalstyle, 1) << "French's ordinal style";
    EXPECT_EQ(_ExecBase.startwords[0], 1);
    EXPECT_EQ(_ExecBase.startwords[1], 0);
    EXPECT_NE(_ExecBase.tempbuffer, nullptr);
    EXPECT_EQ(_ExecBase.tempbuffersize, 1024u);
    EXPECT_NE(_ExecBase.pathbuffer, nullptr);
    EXPECT_EQ(std::string(GetSystemIniPath()), Sys(Scripts() / "system.ini"));

    char text[64];
    EXPECT_STREQ(MemUnit(2048, text), "2 Ko") << "the French column of the unit file";
    // 3u << 30 is 3221225472, which still fits 32 unsigned bits. The file has no row for GB, so
    // the built-in text is used.
    EXPECT_STREQ(MemUnit(3u << 30, text), "3 GB") << "a text the file lacks is the English one";
    SetCurrentLanguage(0);
    EXPECT_STREQ(MemUnit(2048, text), "2 KiB") << "the English column of the unit file";

    // The name matches "German" without case, so the other arguments, number 5 among them, are
    // ignored.
    const T_LANGUAGE *german = AddLanguage("GERMAN", "x", 1, 5, 1, 0);
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(german->number, 2u) << "an existing name is returned unchanged";
    EXPECT_EQ(Languages().size(), 3u);

    SetCurrentLanguage(1);
    // Set to something else first, to show that changing the language puts the comma back. Number
    // 5 belongs to no language, yet it is stored as the current one.
    _ExecBase.thousands = '.';
    SetCurrentLanguage(5);
    EXPECT_EQ(_ExecBase.language, 5);
    EXPECT_EQ(_ExecBase.ordinalstyle, 1) << "an unknown number keeps the ordinal style";
    EXPECT_EQ(_ExecBase.thousands, ',');

    CloseExec();
    EXPECT_EQ(_ExecBase.tempbuffer, nullptr);
    EXPECT_STREQ(MemUnit(2048, text), "2 KB") << "after the tables are gone, the built-in English";
}

// Neither a system script nor keys are made here. Start-up must succeed all the same, with English
// as the one language, and AllocMem must still deliver with the memory regions turned off.
TEST_F(Startup, ExecMemoryOffAndNoSystemScriptLeaveEnglishAlone)
{
    init.execmemoff = 1;
    ASSERT_TRUE(InitExec(&init));
    EXPECT_EQ(_ExecBase.execmemoff, 1);
    EXPECT_EQ(Languages(), (std::vector<std::string>{"English"}));
    void *block = AllocMem(100);
    EXPECT_NE(block, nullptr);
    FreeMem(block, 100);
    CloseExec();
}

std::vector<size_t> gRequests;

// Plays a host without memory: it notes the size asked for and gives nothing.
void *Refuse(size_t size)
{
    gRequests.push_back(size);
    return nullptr;
}

TEST_F(Startup, RefusedMemoryIsTriedAtHalvedSizesThenFatal)
{
    const char *off = std::getenv("ZVX_NO_EXEC_MEM");
    if (off && std::strcmp(off, "1") == 0) {
        GTEST_SKIP() << "exec memory is off in this build";
    }
    init.mainsize = 64u << 20;
    // The failure is looked for in Log.txt, so the log path is set by hand before start-up can
    // fail.
    AllocString(init.logpath, &_ExecBase.logpath);
    _ExecBase.loglevel = 0;
    gRequests.clear();
    SetHostBlockAllocator(Refuse, nullptr);
    EXPECT_FALSE(InitExec(&init));
    // Put back before anything else runs, as the checks below may need memory themselves.
    SetHostBlockAllocator(nullptr, nullptr);
    _ExecBase.logtofile = 0;
    FreeString(&_ExecBase.logpath);
    const size_t mb = 1u << 20;
    // InitExec halves the size from 64 to 32 to 16 MB. Within each try the manager goes down by 32
    // MB as long as at least 8 MB remain: 64 gives 64 and 32, while 32 and 16 are asked for once
    // each. That is why 32 appears twice.
    EXPECT_EQ(gRequests, (std::vector<size_t>{64 * mb, 32 * mb, 32 * mb, 16 * mb}))
        << "64, 32 and 16 MB, each lowered by the manager in 32 MB steps down to 8 MB";
    EXPECT_NE(Read(dir / "Log.txt").find("InitExec: Fatal error. Cannot initialise memory system."),
              std::string::npos);
}

}  // namespace
