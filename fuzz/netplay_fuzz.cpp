// libFuzzer target over the game's receive hook: the messages of network peers are outside
// data. The first byte picks the stage the messages meet (set up and idle, a profile asked
// for, numbers and seed awaited from a host, a race with network cars); the rest is a run of
// messages, each a sender byte, a 16-bit length and its bytes. After each message that the
// hook dropped, nothing it guards may have changed: players, numbers, seed, counters or the
// car states (controls and motion) waiting for the cars.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "car/cardevice.h"
#include "exec/startup.h"
#include "fuzzing.h"
#include "game/gamebase.h"
#include "game/network/netplayers.h"
#include "game/players/profile.h"
#include "game/script/gamescript.h"

namespace {

constexpr char kScript[] = "[Game Resources]\nCATEGORY 2\nVEHICULES TestCar Other\nWORLDS TestRing\nGAMEMODES RACE\n";
constexpr uint32_t kSelf = 1;
constexpr uint32_t kHost = 2;
constexpr uint32_t kSenders[] = {0, kSelf, kHost, 3, 4, 77};

void SetUpGame()
{
    fuzzing::SetUp();
    AddScriptResourceHandler();
    InitList(&_ExecBase.languages, "Languages", nullptr, 0);
    AddLanguage("English", "English", 0, 0, 1033, 0);
    const std::string folder = fuzzing::Folder() + "/Resources/Scripts";
    std::filesystem::create_directories(folder);
    fuzzing::WriteFile(folder + "/Game.ini", kScript, sizeof(kScript) - 1);
    T_GAME_BASE &g = _GameBase;
    InitList(&g.players, "Players", Game_FreePlayerNode, 0);
    InitList(&g.computerplayers, "Computer Players", Game_FreePlayerNode, 0);
    InitList(&g.networkplayers, "Network Players", Game_FreePlayerNode, 0);
    InitList(&g.categories, "Game Categories", Game_FreeCategoryNode, 0);
    InitList(&g.elements, "Elements", Game_FreeElementNode, 0);
    InitSemaphore(&g.profiles, "Profiles");
    for (t_List *list : {&g.attractlist, &g.attractfiles, &g.attract, &g.creditfiles, &g.credit, &g.music,
                         &g.sounds, &g.splashscreens, &g.endscreens}) {
        InitList(list, "names", Game_FreeNameNode, 0);
    }
    _ExecBase.language = 0;
    OpenGameScript("Game.ini");
    g.newcategory = 2;
    g.activeplayers[0] = Game_CreateNewPlayer(&g.players, "Local", 2, 0);
    // A session as the layer keeps it, without the transport: sends fail and are reported.
    if (InitNetwork() != 1) {
        std::abort();
    }
}

// What the hook guards, as text.
std::string Guarded()
{
    std::string s;
    for (t_Node *n = _GameBase.networkplayers.head; n->succ != nullptr; n = n->succ) {
        const auto *p = reinterpret_cast<T_PLAYER *>(n);
        s += std::string(p->Name.text != nullptr ? p->Name.text : "") + "/" + std::to_string(p->fixed.NetworkId) + "/" +
             std::to_string(p->GridSlot) + ";";
    }
    s += std::to_string(Game_GetActivePlayer()->GridSlot) + " " + std::to_string(_GameBase.localstartnumber) + " " +
         std::to_string(_NetGame.seed) + " " + std::to_string(_NetGame.seeded) + " " + std::to_string(NetPlayersReady) +
         " " + std::to_string(NetPlayersReceived) + " " + std::to_string(uintptr_t(NetPlayer.load()));
    for (uint32_t id : kSenders) {
        T_CONTROL_RECORD r{};
        T_CAR_MOTION m{};
        if (Game_PeekNetworkCarState(id, &r, &m)) {
            s += " car" + std::to_string(id) + ":" + std::to_string(r.buttons) + "," + std::to_string(r.accelerator) + "," +
                 std::to_string(r.steering) + "," + std::to_string(m.sequence) + "," + std::to_string(m.racetime) + "," +
                 std::to_string(m.position.x) + "," + std::to_string(m.velocity.y) + "," + std::to_string(m.xaxis.z);
        }
    }
    return s;
}

// The stage: 0 idle, 1 the profile of player 3 asked for, 2 numbers and seed from the host,
// 3 a race with players 3 and 4 in network cars.
void EnterStage(uint32_t stage)
{
    _NetBase.sessionflag = 1;
    _NetBase.hostflag = 0;
    _NetBase.localplayer = kSelf;
    Game_SetupNetworkGame(3);
    _NetGame.hostid = kHost;
    if (stage == 1) {
        T_PLAYER *waiting = Game_CreateNewPlayer(&_GameBase.networkplayers, "Network3", 2, 0);
        waiting->fixed.NetworkId = 3;
        _NetGame.asked = 3;
        NetPlayer = waiting;
    }
    if (stage >= 2) {
        for (uint32_t id : {3u, 4u}) {
            Game_CreateNewPlayer(&_GameBase.networkplayers, ("Network" + std::to_string(id)).c_str(), 2, 0)->fixed.NetworkId = id;
        }
    }
    if (stage == 3) {
        const uint32_t racing[] = {3, 4};
        Game_SetNetworkRacers(racing, 2);
    }
}

void LeaveStage()
{
    NetPlayer = nullptr;
    _NetBase.sessionflag = 0;   // no transport session to end
    Game_LeaveNetworkSession();
    while (!IsListEmpty(&_GameBase.networkplayers)) {
        Game_DeletePlayer(reinterpret_cast<T_PLAYER *>(_GameBase.networkplayers.head));
    }
    Game_GetActivePlayer()->GridSlot = 0;
    _GameBase.localstartnumber = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (SetUpGame(), true);
    (void)ready;
    if (size < 1 || size > fuzzing::kMaxInput) {
        return 0;
    }
    EnterStage(data[0] % 4);
    size_t at = 1;
    while (at + 3 <= size) {
        const uint32_t sender = kSenders[data[at] % (sizeof(kSenders) / sizeof(kSenders[0]))];
        const size_t length = std::min<size_t>(data[at + 1] | size_t(data[at + 2]) << 8, size - at - 3);
        // A copy of exactly the message's size: a read past it is caught.
        std::vector<uint8_t> message(data + at + 3, data + at + 3 + length);
        at += 3 + length;
        const std::string before = Guarded();
        const uint32_t dropped = _NetGame.dropped;
        Game_ReceiveNetMessage(message.data(), uint32_t(message.size()), sender);
        if (_NetGame.dropped != dropped && Guarded() != before) {
            std::fprintf(stderr, "a dropped message changed the game:\n%s\n%s\n", before.c_str(), Guarded().c_str());
            std::abort();
        }
    }
    LeaveStage();
    return 0;
}
