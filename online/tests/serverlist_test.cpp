// The HTTP client and the server list against a loopback HTTP/1.0 server: the request
// bytes, the script's values and their checks, responses that carry no script, the
// in-memory limit, failures before any thread, replaced transfers and the update texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "exec/lists.h"
#include "exec/startup.h"
#include "exec/tables.h"
#include "online/online.h"
#include "online/tests/loopback_service.h"
#include "online/tests/online_fixture.h"
#include "platform/clock.h"

using namespace onlinetest;

namespace {

// Feeds canned responses from HttpService to cServerList and cHTTPClient and checks the values the
// script sets, the transfer's end state, the status and the request bytes. A response goes from
// the socket into the client's response area, the script is looked for behind the headers, and
// running it fills the list. The last two tests need no connection and call the script and text
// functions directly. The tests share the globals _ExecBase and _OnlineBase, so the fixture fills
// them before each test and clears them after it.
const std::string kOK = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

// Adds three languages to the base fixture. Language 0 carries 1033, the number DownloadTable
// expects back as a folder in the update page's URL.
class ServerListTest : public OnlineTest {
protected:
    T_MTEXT texts{};   // the table the update texts come from
    void SetUp() override
    {
        OnlineTest::SetUp();
        InitList(&_ExecBase.languages, "Languages", nullptr, 0);
        AddLanguage("English", "English", 0, 0, 1033, 0);
        AddLanguage("French", "Francais", 1, 1, 1036, 0);
        AddLanguage("German", "Deutsch", 0, 2, 1031, 0);
        _ExecBase.language = 0;
    }
    void TearDown() override
    {
        // The strings are freed while the nodes can still be walked, so this comes before
        // EmptyList. The loop ends at the node without a successor, which is not read as a
        // T_LANGUAGE.
        for (t_Node *n = _ExecBase.languages.head; n && n->succ; n = n->succ) {
            FreeString(&reinterpret_cast<T_LANGUAGE *>(n)->name);
            FreeString(&reinterpret_cast<T_LANGUAGE *>(n)->nativename);
        }
        EmptyList(&_ExecBase.languages, sizeof(T_LANGUAGE));
        _ExecBase.language = 0;
        FreeMText(&texts);
        // The pointer must not outlive the fixture that holds the table.
        _OnlineBase.texts = nullptr;
        OnlineTest::TearDown();
    }
};

}  // namespace

TEST_F(ServerListTest, DownloadTable)
{
    // The entry lies within the first 80,000-byte piece; about 119,000 bytes of filler follow on a
    // line that sets nothing.
    const std::string big = kOK + "[Servers]\r\nSERVER=ADRESS,10.9.8.7,PORT,4500\r\n//" + std::string(119000, 'x');
    struct Case {
        const char *why;
        std::string response;
        size_t chunk;
        // Also selects the expected end: 1 stands for HTTP_DONE and the received text, 0 for
        // HTTP_TIMEDOUT and the failed text.
        uint32_t result;
        const char *address;
        uint32_t port;
        uint32_t version;
        const char *page;
    };
    // A version packs four numbers into one word, the first in the highest byte: 1,2,3,4 gives
    // 0x01020304. With two numbers it stays 0. Values set before a bad name are kept, so
    // PORT,4401,COLOUR,red leaves port 4401 while the address behind it is not reached.
    const Case cases[] = {
        {"the script sets address, port, version and page",
         kOK + "[Servers]\r\nSERVER=ADRESS,10.0.0.7,PORT,4400,VERSION,1,2,3,4\r\n"
               "UPDATE=UPDATE,1,0,0,0,\"http://update.zvx.test/\",setup.html\r\n",
         16384, 1, "10.0.0.7", 4400, 0x01020304, "http://update.zvx.test/1033/setup.html"},
        {"HTTP/1.1 counts too; only UPDATE lines leave the defaults",
         "HTTP/1.1 200 OK\r\n\r\n[Servers]\r\nUPDATE=VERSION,2,0,0,1\r\n", 16384, 1, "127.0.0.1", 4307, 0x02000001, ""},
        {"a name is no address and 70000 no port: the defaults stay",
         kOK + "[Servers]\r\nSERVER=ADRESS,evil.example,PORT,70000\r\n", 16384, 1, "127.0.0.1", 4307, 0, ""},
        {"an unknown name ends its line; what came before stays",
         kOK + "[Servers]\r\nSERVER=PORT,4401,COLOUR,red,ADRESS,10.0.0.8\r\nSERVER=VERSION,1,2\r\n", 16384, 1,
         "127.0.0.1", 4401, 0, ""},
        {"120,000 bytes with the script in the first 80,000", big, 80000, 1, "10.9.8.7", 4500, 0, ""},
        {"a 404 page holding \"[\" is no list", "HTTP/1.0 404 Not Found\r\n\r\n[Servers]\r\nSERVER=PORT,1\r\n", 16384,
         0, "127.0.0.1", 4307, 0, ""},
        {"no \"[\" after the headers", kOK + "Servers: none\r\n", 16384, 0, "127.0.0.1", 4307, 0, ""},
        {"no end of the headers", "HTTP/1.0 200 OK\r\nX: [Servers]", 16384, 0, "127.0.0.1", 4307, 0, ""},
        {"no status line", "[Servers]\r\nSERVER=PORT,1\r\n", 16384, 0, "127.0.0.1", 4307, 0, ""},
        {"100 KB without \"[\"", kOK + std::string(100000, 'y'), 16384, 0, "127.0.0.1", 4307, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        HttpService server(c.response, c.chunk);
        auto list = std::make_unique<cServerList>();
        uint32_t result;
        if (c.result) {
            result = list->Download(server.Host().c_str(), "servers.ini");
        } else {
            // A response without a usable script ends by time-out, so the hand clock has to run
            // before Download starts. At 50 ms a real ms, a wait of 10 s takes about 0.2 s. The
            // block's end brings back the normal clock.
            ClockPusher pusher;
            result = list->Download(server.Host().c_str(), "servers.ini");
        }
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(list->address.text, c.address);
        EXPECT_EQ(list->port, c.port);
        EXPECT_EQ(list->version, c.version);
        EXPECT_STREQ(list->updatepage.text ? list->updatepage.text : "", c.page);
        EXPECT_EQ(_OnlineBase.status.load(), c.result ? TEXT_ONLINE_RECEIVED : TEXT_ONLINE_FAILED);
        EXPECT_EQ(list->http.state.load(), c.result ? uint32_t(HTTP_DONE) : uint32_t(HTTP_TIMEDOUT));
        // The service's thread fills the record, hence the lock. It is declared after server and
        // so is released before server is destroyed.
        std::lock_guard<std::mutex> hold(server.record.lock);
        ASSERT_EQ(server.record.requests.size(), 1u);
        EXPECT_EQ(server.record.requests[0],
                  "GET http://" + server.Host() + "/servers.ini HTTP/1.0\r\nUser-Agent:CustomClient/1.0\r\n\r\n");
    }
}

TEST_F(ServerListTest, HeldBytesStopAtTheArea)
{
    // 45 header bytes, 11 of the section line and 150,000 of filler make 150,056 bytes, more than
    // the area holds. The count of received bytes goes on past the area, while resultlength covers
    // what is held from the "[" at offset 45.
    const std::string response = kOK + "[Servers]\r\n" + std::string(150000, 'z');
    HttpService server(response, 80000);
    auto client = std::make_unique<cHTTPClient>();
    const char *script = client->Fetch(server.Host().c_str(), "servers.ini");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(client->received.load(), response.size()) << "every byte is counted";
    EXPECT_EQ(script - client->response, static_cast<ptrdiff_t>(kOK.size()));
    EXPECT_EQ(client->resultlength, HTTP_AREA_SIZE - kOK.size()) << "only bytes held in memory";
}

TEST_F(ServerListTest, FailuresBeforeAnyThread)
{
    struct Case { const char *why; std::string host; std::string path; const char *message; };
    const Case cases[] = {
        {"an unknown host", "zvx-update.invalid", "servers.ini", "Host was not found."},
        {"a port that is no port", "127.0.0.1:0", "servers.ini", "Host was not found."},
        {"a URL past 256 characters", "127.0.0.1", std::string(250, 'p'), "Host or URL string is too long."},
        {"nobody listens", "127.0.0.1:1", "servers.ini", "Could not connect to server"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        auto client = std::make_unique<cHTTPClient>();
        EXPECT_EQ(client->Fetch(c.host.c_str(), c.path.c_str()), nullptr);
        EXPECT_EQ(client->state.load(), uint32_t(HTTP_FAILED));
        EXPECT_EQ(client->thread, nullptr);
        EXPECT_STREQ(client->message, c.message);
        EXPECT_EQ(_OnlineBase.status.load(), TEXT_ONLINE_FAILED);
    }
}

TEST_F(ServerListTest, ANewRequestReplacesARunningOne)
{
    // About 200 KB in pieces of 1,000 bytes keep this transfer busy while the next request starts
    // on the same client. Its script names no port, so 4999 can come from the second service
    // alone.
    HttpService first(kOK + "[Servers]\r\n" + std::string(200000, 'a'), 1000);
    HttpService second(kOK + "[Servers]\r\nSERVER=PORT,4999\r\n");
    auto list = std::make_unique<cServerList>();
    list->http.Get(first.Host().c_str(), "servers.ini");
    EXPECT_EQ(list->Download(second.Host().c_str(), "servers.ini"), 1u);
    EXPECT_EQ(list->port, 4999u);
    EXPECT_EQ(list->http.thread, nullptr) << "the finished transfer joined its thread";
}

TEST_F(ServerListTest, ScriptsFromABuffer)
{
    auto list = std::make_unique<cServerList>();
    // The first line breaks off after PORT: the address before it is kept, the port stays at its
    // default and the next line still runs.
    const std::string text = "[Servers]\r\nSERVER=ADRESS,192.168.1.2,PORT\r\nSERVER=VERSION,3,2,1,0\r\n";
    EXPECT_TRUE(RunServersScript(list.get(), "servers.ini", text.data(), static_cast<uint32_t>(text.size())));
    EXPECT_STREQ(list->address.text, "192.168.1.2");
    EXPECT_EQ(list->port, 4307u) << "PORT without its value";
    EXPECT_TRUE(Logged("Missing values of PORT in SERVER"));
    EXPECT_EQ(list->version, 0x03020100u);
    uint32_t length = 0;
    // The status line has 15 characters and the two line feeds end at 17, which leaves the 3 bytes
    // "[S]" of the 20.
    const char *response = "HTTP/1.0 200 OK\n\n[S]";
    EXPECT_EQ(FindServersScript(response, 20, &length), response + 17) << "bare line feeds end the headers too";
    EXPECT_EQ(length, 3u);
}

TEST_F(ServerListTest, UpdateTexts)
{
    InitMText(&texts, 600);
    _OnlineBase.texts = &texts;
    // Fills ids 0 to 547, so each entry's text names its own id and shows that the table answered.
    for (uint32_t id = 0; id < 548; ++id) {
        STRING text = {};
        AllocString(("table " + std::to_string(id)).c_str(), &text);
        AddTableEntryResize(&texts.texts, &text, 64);
    }
    struct Case { uint32_t language; uint32_t id; uint32_t fromfile; const char *text; const char *why; };
    // Languages 3 to 5 are not in the fixture's list, so the number alone picks the built-in text.
    // The table answers for language 0, for 5, for id 545 and when the flag is set.
    const Case cases[] = {
        {2, 546, 0, "Ein Update steht zur Verfügung, möchten Sie es herunterladen ?", "German, built in"},
        {1, 547, 0, "Pas de mise à jour disponible.", "French, built in"},
        {3, 547, 0, "Обновлений нет.", "Russian in UTF-8"},
        {4, 546, 0, "Aktualizacje dostępne, czy chcesz je pobrać ?", "Polish in UTF-8"},
        {0, 546, 0, "table 546", "English comes from the table"},
        {5, 546, 0, "table 546", "a language without built-in texts"},
        {2, 546, 1, "table 546", "the flag asks for the table"},
        {2, 545, 0, "table 545", "another id"},
    };
    for (const Case &c : cases) {
        _ExecBase.language = static_cast<uint8_t>(c.language);
        EXPECT_STREQ(GetOnlineUpdateText(c.id, c.fromfile), c.text) << c.why;
    }
}
