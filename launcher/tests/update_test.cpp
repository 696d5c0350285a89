// The update check against a loopback HTTP server as the "Update Host": a newer version
// asks and spawns a recording opener with the address as its one argument; addresses that
// are not plain https are refused without a question; an older version answers only when
// not quiet; a failed download and an empty host say nothing.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "exec/startup.h"
#include "online/tests/loopback_service.h"
#include "launcher/dialogs.h"
#include "launcher/tests/fixture.h"
#include "platform/clock.h"

using namespace launchertest;

namespace {

// Sends the update check through a download from a local server and watches what a player would
// notice: the message boxes and the page opener. A test starts a server with a prepared answer,
// makes it the update host, calls CheckForUpdate, then reads the recorded questions and the file
// that the opener script writes. The questions and the reply to them are globals shared by all
// cases, so they are reset before each use. The server has to live until the check returns.
const std::string kOK = "HTTP/1.0 200 OK\r\n\r\n";

// The servers script offering a version with a page below base.
std::string Offer(const char *version, const std::string &base)
{
    // The blank line that ends the header makes the rest the body. The address is given in two
    // pieces, base and page name, which the check joins.
    return kOK + "[Servers]\r\nSERVER=VERSION," + version + "\r\nUPDATE=UPDATE," + version + ",\"" + base +
           "\",setup.html\r\n";
}

struct Asked {
    std::string text, title;
    uint32_t kind;
};
std::vector<Asked> gAsked;
uint32_t gAnswer = IDYES;

// Takes the place of the message box, so no test waits for a click. Only a yes-or-no question gets
// gAnswer; a plain message gets IDOK.
uint32_t Answer(uintptr_t, const char *text, const char *title, uint32_t kind)
{
    gAsked.push_back({ text, title, kind });
    return (kind & MB_YESNO) ? gAnswer : IDOK;
}

class UpdateCheck : public LauncherRoom {
protected:
    void SetUp() override
    {
        // The base goes first: it makes the folder that the opener's paths are built from and the
        // settings that the load fills.
        LauncherRoom::SetUp();
        LoadLauncherSettings(&_LauncherSettings);
        InitLauncherExec(0);
        opener = dir / "opener.sh";
        spawned = dir / "spawned.txt";
        // The script writes the number of its arguments and then each on its own line. An address
        // passed whole gives "1" and the address; one split at a blank would give a higher number.
        exectest::Write(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + spawned.string() + "'\n");
        fs::permissions(opener, fs::perms::owner_all);
        SetUpdateOpener(opener.c_str());
        SetLauncherMessageBox(Answer);
        gAsked.clear();
        gAnswer = IDYES;
    }
    void TearDown() override
    {
        // The hooks are taken out first, and the fixture's folder with the script in it goes last.
        SetLauncherMessageBox(nullptr);
        SetUpdateOpener(nullptr);
        CloseExec();
        LauncherRoom::TearDown();
    }
    // The list is emptied first so that index 0 is the new host.
    void Host(const std::string &host)
    {
        EmptySettingList(&_LauncherSettings.updatehost);
        AppendSettingItem(&_LauncherSettings.updatehost, host.c_str());
        _LauncherSettings.updatehost.index = 0;
    }
    std::string Spawned() const { return fs::exists(spawned) ? exectest::Read(spawned) : ""; }

    fs::path opener, spawned;
};

TEST_F(UpdateCheck, ANewerVersionAsksAndOpensItsPage)
{
    struct Case {
        const char *base;
        uint32_t answer;
        uint32_t result;
        const char *why;
    };
    const Case cases[] = {
        { "https://update.zvx.test/", IDYES, 1, "Yes opens the page" },
        { "https://update.zvx.test/", IDNO, 0, "No opens nothing" },
    };
    for (const Case &c : cases) {
        // Without this the No case would read the file that the Yes case left behind.
        fs::remove(spawned);
        gAsked.clear();
        gAnswer = c.answer;
        onlinetest::HttpService server(Offer("2,0,0,0", c.base));
        Host(server.Host());
        // The check is quiet here and still asks: quiet holds back only the message that nothing
        // newer exists.
        EXPECT_EQ(CheckForUpdate(1, 0), c.result) << c.why;
        const std::string page = std::string(c.base) + "1033/setup.html";
        ASSERT_EQ(gAsked.size(), 1u) << c.why;
        EXPECT_EQ(gAsked[0].title, "Zorvex");
        EXPECT_EQ(gAsked[0].kind, MB_YESNO | MB_ICONQUESTION);
        EXPECT_NE(gAsked[0].text.find(page), std::string::npos) << "the question shows the address";
        EXPECT_EQ(Spawned(), c.result ? "1\n" + page + "\n" : "") << c.why;
    }
}

TEST_F(UpdateCheck, OnlyPlainHttpsAddressesAreOffered)
{
    const char *bases[] = { "http://update.zvx.test/", "file:///tmp/", "", "https://update zvx.test/" };
    for (const char *base : bases) {
        gAsked.clear();
        onlinetest::HttpService server(Offer("2,0,0,0", base));
        Host(server.Host());
        EXPECT_EQ(CheckForUpdate(0, 0), 0u) << base;
        EXPECT_TRUE(gAsked.empty()) << base << ": refused without a question";
        EXPECT_EQ(Spawned(), "") << base;
    }
    struct Case {
        std::string address;
        bool safe;
    };
    const Case cases[] = {
        { "https://a.test/x", true },
        { "https://", false },
        { "HTTPS://a.test/", false },
        { "https://a.test/\nx", false },
        { "https://a.test/ x", false },
        { "https://a.test/\tx", false },
        { "https://a.test/\x7f", false },
        { "https://a.test/" + std::string(1023 - 15, 'p'), true },
        { "https://a.test/" + std::string(1024 - 15, 'p'), false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsSafeUpdateAddress(c.address.c_str()), c.safe) << c.address.substr(0, 40);
    }
}

TEST_F(UpdateCheck, NoNewerVersionSpeaksOnlyWhenAsked)
{
    for (const uint32_t quiet : { 1u, 0u }) {
        gAsked.clear();
        // This offer must not be newer than the build's own version, while the "2,0,0,0" of the
        // other tests must be; a build numbered outside that range would break them.
        onlinetest::HttpService server(Offer("1,0,0,0", "https://update.zvx.test/"));
        Host(server.Host());
        EXPECT_EQ(CheckForUpdate(quiet, 0), 0u);
        if (quiet) {
            EXPECT_TRUE(gAsked.empty());
        } else {
            ASSERT_EQ(gAsked.size(), 1u);
            EXPECT_EQ(gAsked[0].text, "Your version of Zorvex is up to date.") << "text 547";
            EXPECT_EQ(gAsked[0].kind, MB_OK | MB_ICONINFORMATION);
        }
    }
}

TEST_F(UpdateCheck, FailuresAndNoHostAreSilent)
{
    {
        // The server runs although no setting names it, so that its connection count can show that
        // nothing was contacted.
        onlinetest::HttpService server(Offer("2,0,0,0", "https://update.zvx.test/"));
        EXPECT_STREQ(GetSelectedSettingItem(&_LauncherSettings.updatehost), "") << "no host by default";
        EXPECT_EQ(CheckForUpdate(0, 0), 0u);
        EXPECT_TRUE(gAsked.empty());
        EXPECT_EQ(server.record.connections.load(), 0u) << "the empty host contacts nothing";
    }
    // The 404 answer has a body that starts like a real script, so the status has to decide; the
    // second answer is empty.
    for (const std::string &response : { std::string("HTTP/1.0 404 Not Found\r\n\r\n[Servers]\r\n"), std::string() }) {
        gAsked.clear();
        onlinetest::HttpService server(response);
        Host(server.Host());
        onlinetest::ClockPusher pusher;
        EXPECT_EQ(CheckForUpdate(0, 0), 0u);
        EXPECT_TRUE(gAsked.empty()) << "a failed download gives no message: " << response;
    }
}

}  // namespace
