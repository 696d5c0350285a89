// Stand-ins for the online account until it is built; each keeps the name of the real one and
// records its call. The account exists but has no credentials: every operation fails with
// "no session" (-50) without touching the network.
#include "game/gamebase.h"
#include "game/online/account.h"

namespace {

constexpr int32_t kNoSession = -50;

}  // namespace

int32_t cOnlineAccount::DownloadAllProfiles(const char *, const char *)
{
    Game_RecordStandIn("DownloadAllProfiles");
    return kNoSession;
}

int32_t cOnlineAccount::UploadChangedProfiles(const char *, const char *)
{
    Game_RecordStandIn("UploadChangedProfiles");
    return kNoSession;
}

int32_t cOnlineAccount::UploadAllProfiles(const char *, const char *)
{
    Game_RecordStandIn("UploadAllProfiles");
    return kNoSession;
}

void Game_CreateOnlineAccount()
{
    Game_RecordStandIn("Game_CreateOnlineAccount");
    if (_GameBase.account == nullptr) {
        _GameBase.account = new cOnlineAccount;
    }
}

bool Game_HasOnlineCredentials()
{
    return false;
}

void Game_RemoveNetwork()
{
    Game_RecordStandIn("Game_RemoveNetwork");
    delete _GameBase.account;
    _GameBase.account = nullptr;
}
