// The network players' tests: a light game (its player lists, one local player and a
// configuration with a seed) over the network layer brought up on 127.0.0.1 with short
// time-outs, and the other side of the two-process tests: this test binary started again,
// its peer test told by ZVX_NETPLAY_PEER what to do, its lines read as they come.
// Sections: the light game, the other process.
#pragma once
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/tests/testing.h"
#include "game/gamebase.h"
#include "game/network/netplayers.h"
#include "game/players/players.h"
#include "network/network.h"
#include "platform/net/tests/child_fixture.h"
#include "platform/net/testseam.h"

extern char **environ;

namespace netplaytest {

constexpr uint32_t kDeadline = 20000;   // ms; only a hung run reaches it

inline bool WaitUntil(const std::function<bool()> &done, uint32_t ms = kDeadline)
{
    return childtest::WaitUntil(done, ms);
}

// ---- the light game ------------------------------------------------------------------------

// The game's lists, one local player of the name active in slot 0, the seed in a
// configuration record, and the layer's settings for loopback with short time-outs.
inline void StartLightGame(const char *name, uint32_t seed, T_GAME_CONFIG *config, uint32_t timeout)
{
    T_GAME_BASE &g = _GameBase;
    InitList(&g.players, "Players", Game_FreePlayerNode, 0);
    InitList(&g.computerplayers, "Computer Players", Game_FreePlayerNode, 0);
    InitList(&g.networkplayers, "Network Players", Game_FreePlayerNode, 0);
    InitList(&g.categories, "Game Categories", nullptr, 0);
    InitList(&g.elements, "Elements", nullptr, 0);
    *config = T_GAME_CONFIG{};
    config->seed = seed;
    g.config = config;
    g.activeplayers[0] = Game_CreateNewPlayer(&g.players, name, 0, 0);
    _NetBase.settings = DefaultNetSettings();
    _NetBase.settings.port = 0;
    _NetBase.settings.peertimeout = 500;
    _NetBase.settings.handshaketimeout = timeout;
    std::strcpy(_NetBase.settings.defaultaddress, "127.0.0.1");
}

inline void StopLightGame()
{
    Game_RemoveNetwork();
    RemoveNetwork();
    SetNetMessageHook(nullptr);
    T_GAME_BASE &g = _GameBase;
    for (t_List *list : {&g.players, &g.computerplayers, &g.networkplayers}) {
        while (!IsListEmpty(list)) {
            Game_DeletePlayer(reinterpret_cast<T_PLAYER *>(list->head));
        }
    }
    Game_ClearGameBase();
}

inline std::vector<std::string> &Lines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline std::mutex &LinesLock()
{
    static std::mutex lock;
    return lock;
}

inline void CatchLine(char *text)
{
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    std::lock_guard<std::mutex> guard(LinesLock());
    Lines().push_back(line);
}

inline size_t CountLogged(const std::string &part)
{
    std::lock_guard<std::mutex> guard(LinesLock());
    size_t n = 0;
    for (const std::string &line : Lines()) {
        n += line.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
}

class NetplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> guard(LinesLock());
            Lines().clear();
        }
        _ExecBase.logtofile = 0;
        _ExecBase.loglevel = 5;
        SetPrintfPipe(CatchLine);
        StartLightGame("Hostess", kSeed, &config, timeout);
        ASSERT_EQ(InitNetwork(), 1);
    }
    void TearDown() override
    {
        StopLightGame();
        SetPrintfPipe(nullptr);
    }
    bool Host()
    {
        const T_NET_SESSION_BLOCK block = {"Netplay", nullptr};
        return NewNetworkSession("Hostess", &block, 0) != 0;
    }
    std::string HostAddress() const { return "127.0.0.1:" + std::to_string(_NetBase.deviceaddress.port); }
    static uint32_t SessionPlayers()
    {
        return NetWorkPlayers.head != nullptr ? CountListEntries(&NetWorkPlayers) : 0;
    }

    static constexpr uint32_t kSeed = 0x1357;
    uint32_t timeout = 5000;
    T_GAME_CONFIG config{};
};

// ---- the other process ---------------------------------------------------------------------

// This binary again, running only the test of the filter, with ZVX_NETPLAY_PEER set to the
// task; its output and errors into a file of its own.
class Peer : public childtest::ChildProcess {
public:
    Peer(const std::string &filter, const std::string &task)
        : ChildProcess("netplay", {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + filter},
                       kDeadline, "ZVX_NETPLAY_PEER", task)
    {
    }
};

}  // namespace netplaytest
