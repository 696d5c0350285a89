// The game's online account: its user name and password token, tied to the active player, and
// one operation per online task. Until it is built these are the stand-ins of
// game/online/account_standin.cpp, named as the real ones: the account holds no stored
// credentials, so the start-up's online steps are skipped and nothing goes on the network.
#pragma once
#include <cstdint>

class cOnlineAccount {
public:
    const char *UserName() const { return ""; }
    const char *Token() const { return ""; }
    bool IsLoggedIn() const { return false; }
    // The number of profiles taken, or a negative result code.
    int32_t DownloadAllProfiles(const char *user, const char *token);
    int32_t UploadChangedProfiles(const char *user, const char *token);   // 1, or a negative code
    int32_t UploadAllProfiles(const char *user, const char *token);       // the last step's result
};

// Made and kept in _GameBase.account, for the active player and the session's user.
void Game_CreateOnlineAccount();
// True when the account's service client loaded a stored password token.
bool Game_HasOnlineCredentials();
// The network session left and the account freed (_GameBase.account cleared).
void Game_RemoveNetwork();
