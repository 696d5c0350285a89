// The online account and its task operations in their common frame: remember whether a
// session was open, connect, the running status, the commands, the timed status, and the
// session closed again unless it was open before.
#include "game/online/account.h"

#include <cstring>

#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "session/session.h"

namespace {

// UploadProfile refuses a profile of this name before it opens a session.
constexpr const char *kDefaultProfile = "Default";
// UploadChangedProfiles sets this bit before its uploads and clears it on a failure;
// Game_CreateOnlineAccount clears it when a player lacks state bit 2.
constexpr uint32_t kEveryProfileUploaded = 0x80;   // of the game configuration's flags

// The target must hold ACCOUNT_TEXT_SIZE bytes: longer text is cut to one byte less, so the
// terminator always fits. A null source gives an empty text; it is swapped for "" because memcpy
// may not take a null pointer even for length 0.
void CopyText(char *to, const char *from)
{
    const size_t length = from != nullptr ? strnlen(from, ACCOUNT_TEXT_SIZE - 1) : 0;
    std::memcpy(to, from != nullptr ? from : "", length);
    to[length] = 0;
}

void ShowResult(int32_t code)
{
    Game_SetOnlineStatusTimed(GetOnlineResultTextId(code));
}

// The user's "Auth" folder, or "" for a user name that names no folder.
std::string UserAuthFolder(const char *user)
{
    // The path goes back as a string of its own, so callers need not care how long MakeUserPath's
    // result lasts.
    const char *path = user != nullptr && user[0] != 0 ? MakeUserPath(user, "Auth") : nullptr;
    return path != nullptr ? path : "";
}

}  // namespace

// ---- the account ------------------------------------------------------------------------------

cOnlineAccount::cOnlineAccount()
    : player(nullptr), playerslot(0), newname{}, entereduser{}, profilename{}, username{}, enteredpassword{}, spare{}
{
}

cOnlineAccount::~cOnlineAccount()
{
    std::memset(enteredpassword, 0, sizeof enteredpassword);
}

// The user name fills both names first; an active player with a name then replaces only the
// profile name. A null among the last three texts leaves its field as it was, so a second call can
// keep what the first one set.
bool cOnlineAccount::Init(T_PLAYER *active, const char *user, const char *text3, const char *text4, const char *text5)
{
    playerslot = _GameBase.activeplayer;
    player = active;
    CopyText(profilename, user);
    CopyText(username, user);
    if (active != nullptr && active->Name.text != nullptr) {
        CopyText(profilename, active->Name.text);
    }
    char *const further[] = {enteredpassword, spare[0], spare[1]};
    const char *const given[] = {text3, text4, text5};
    for (uint32_t i = 0; i < 3; i++) {
        if (given[i] != nullptr) {
            CopyText(further[i], given[i]);
        }
    }
    const std::string certfolder = MakeResourcePath("Auth");
    return client.Setup(certfolder.c_str(), username, UserAuthFolder(username).c_str());
}

int32_t cOnlineAccount::Connect()
{
    // The client gets the user and its folder again before each login, so the login goes by what
    // username holds now and not by what it held at Init.
    AllocString(username, &client.user);
    AllocString(UserAuthFolder(username).c_str(), &client.accountfolder);
    return client.Login();
}

bool cOnlineAccount::Open(bool &wasopen)
{
    // Read before Connect, whose login can change it. Connect runs even when a session is open,
    // and its result code is ignored: loggedin alone decides. Callers that get false return
    // without Close.
    wasopen = client.loggedin != 0;
    Connect();
    return client.loggedin != 0;
}

void cOnlineAccount::Close(bool wasopen)
{
    // This lets operations nest. UploadAllProfiles may open the session with wasopen false; the
    // UploadProfile it calls then finds it open, gets true and leaves it running, and only the
    // outer Close logs out.
    if (!wasopen) {
        client.Logout();
    }
}

// Null stands for a missing session as well as for a failed download; only the failed download
// shows a result text here.
T_PLAYER *cOnlineAccount::DownloadProfile(const char *name, const char *user, const char *token)
{
    bool wasopen;
    if (!Open(wasopen)) {
        return nullptr;
    }
    Game_SetOnlineStatus(TEXT_ONLINE_FETCHING);
    T_PLAYER *downloaded = client.DownloadProfile(name, user, token);
    if (downloaded != nullptr) {
        Game_SetOnlineStatusTimed(TEXT_ONLINE_DOWNLOADED);
    } else {
        ShowResult(client.lastresult);
    }
    Close(wasopen);
    return downloaded;
}

int32_t cOnlineAccount::UploadProfile(T_PLAYER *profile, const char *user, const char *token)
{
    // Tested before Open, so a refusal costs no login. A null profile and one without a name give
    // the same code as the default profile.
    if (profile == nullptr || profile->Name.text == nullptr || std::strcmp(profile->Name.text, kDefaultProfile) == 0) {
        return ONLINE_DEFAULT_REFUSED;
    }
    bool wasopen;
    if (!Open(wasopen)) {
        return ONLINE_NO_SESSION;
    }
    Game_SetOnlineStatus(TEXT_ONLINE_SENDING);
    const int32_t result = client.UploadProfile(profile, user, token);
    ShowResult(result);
    Close(wasopen);
    return result;
}

int32_t cOnlineAccount::DeleteProfile(T_PLAYER *profile, const char *user, const char *token)
{
    bool wasopen;
    if (!Open(wasopen)) {
        return ONLINE_NO_SESSION;
    }
    Game_SetOnlineStatus(TEXT_ONLINE_SENDING);
    const int32_t result = client.DeleteProfile(profile, user, token);
    ShowResult(result);
    Close(wasopen);
    return result;
}

// Sets no status text, unlike its neighbours; the caller has only the returned code to go by.
int32_t cOnlineAccount::RenameProfile(const char *oldname, const char *name, const char *user, const char *token)
{
    bool wasopen;
    if (!Open(wasopen)) {
        return ONLINE_NO_SESSION;
    }
    const int32_t result = client.RenameProfile(oldname, name, user, token);
    Close(wasopen);
    return result;
}

int32_t cOnlineAccount::GetProfileNames(std::string &names, const char *user, const char *token)
{
    // Cleared before Open, so the caller never reads old names after ONLINE_NO_SESSION.
    names.clear();
    bool wasopen;
    if (!Open(wasopen)) {
        return ONLINE_NO_SESSION;
    }
    Game_SetOnlineStatus(TEXT_ONLINE_FETCHING);
    const int32_t result = client.GetProfileNames(names, user, token);
    Close(wasopen);
    return result;
}

int32_t cOnlineAccount::DownloadWorldRecords()
{
    bool wasopen;
    if (!Open(wasopen)) {
        return ONLINE_NO_SESSION;
    }
    Game_SetOnlineStatus(TEXT_ONLINE_FETCHING);
    const int32_t result = client.DownloadWorldRecords();
    ShowResult(result);
    Close(wasopen);
    return result;
}

int32_t cOnlineAccount::DownloadLevelWorldRecords(const char *level, int32_t gamemode, int32_t rankclass)
{
    bool wasopen;
    if (!Open(wasopen)) {
        return ONLINE_NO_SESSION;
    }
    Game_SetOnlineStatus(TEXT_ONLINE_FETCHING);
    const int32_t result = client.DownloadLevelWorldRecords(level, gamemode, rankclass);
    ShowResult(result);
    Close(wasopen);
    return result;
}

bool cOnlineAccount::DownloadRecords(T_PLAYER *profile, const char *user, const char *token)
{
    bool wasopen;
    if (!Open(wasopen)) {
        return false;
    }
    Game_SetOnlineStatus(TEXT_ONLINE_FETCHING);
    const bool restored = client.DownloadRecords(profile, user, token);
    // The client answers with a bool here, so the text is looked up by code 1 or 0.
    ShowResult(restored ? 1 : 0);
    Close(wasopen);
    return restored;
}

int32_t cOnlineAccount::UploadRecords(T_PLAYER *profile, const char *user, const char *token)
{
    bool wasopen;
    if (!Open(wasopen)) {
        return ONLINE_NO_SESSION;
    }
    Game_SetOnlineStatus(TEXT_ONLINE_SENDING);
    const int32_t result = client.UploadRecords(profile, user, token);
    // The ranking is asked for again only after a successful upload, and before Close because it
    // uses the same session. Its own result is dropped: the upload's code is what is shown and
    // returned.
    if (result == ONLINE_DONE) {
        client.GetRanking(profile, 0, nullptr, 0, 0);
    }
    ShowResult(result);
    Close(wasopen);
    return result;
}

int32_t cOnlineAccount::GetRanking(T_PLAYER *profile, uint32_t kind, const char *level, uint32_t gamemode,
                                   uint32_t rankclass)
{
    bool wasopen;
    if (!Open(wasopen)) {
        return ONLINE_NO_SESSION;
    }
    Game_SetOnlineStatus(TEXT_ONLINE_FETCHING);
    const int32_t result = client.GetRanking(profile, kind, level, gamemode, rankclass);
    ShowResult(result);
    Close(wasopen);
    return result;
}

int32_t cOnlineAccount::UploadChangedProfiles(const char *user, const char *token)
{
    bool wasopen;
    if (!Open(wasopen)) {
        return ONLINE_NO_SESSION;
    }
    T_GAME_BASE &g = _GameBase;
    if (g.config != nullptr) {
        // Set first and taken back at a failed upload, so it stays set only when each profile
        // tried went through. Without a session the function has already returned and the flag
        // keeps its old value.
        g.config->flags |= kEveryProfileUploaded;
    }
    int32_t result = ONLINE_DONE;
    // The node without a successor ends the list and is not a player, so the loop stops before it.
    // The cast needs the list node to stay at the start of T_PLAYER.
    for (t_Node *n = g.players.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *profile = reinterpret_cast<T_PLAYER *>(n);
        // Players with this bit need no upload; Game_CreateOnlineAccount tests the same bit.
        if ((profile->fixed.StateBits & 2) != 0) {
            continue;
        }
        if (UploadProfile(profile, user, token) != ONLINE_DONE) {
            if (g.config != nullptr) {
                g.config->flags &= ~kEveryProfileUploaded;
            }
            // One failure settles the result, but the loop goes on so that the remaining profiles
            // are still tried.
            result = ONLINE_UPLOAD_FAILED;
        }
    }
    Close(wasopen);
    return result;
}

// The user argument is ignored: names, profiles and records are all fetched for username.
int32_t cOnlineAccount::DownloadAllProfiles(const char *, const char *token)
{
    bool wasopen;
    if (!Open(wasopen)) {
        return ONLINE_NO_SESSION;
    }
    std::string names;
    const int32_t count = GetProfileNames(names, username, token);
    // A count of 0 or below gives 0 and the loop is skipped; a count above ACCOUNT_PROFILES_TAKEN
    // is cut to it.
    const int32_t taken = count <= 0 ? 0 : count < int32_t(ACCOUNT_PROFILES_TAKEN) ? count : ACCOUNT_PROFILES_TAKEN;
    std::string name;
    for (int32_t i = 0; i < taken; i++) {
        if (!SplitServiceField(name, names)) {
            continue;
        }
        T_PLAYER *downloaded = DownloadProfile(name.c_str(), username, token);
        // The first failed download ends the batch, after closing the session; profiles fetched
        // before it are kept.
        if (downloaded == nullptr) {
            Close(wasopen);
            return ONLINE_NO_SESSION;
        }
        // Needs the player just downloaded, so it comes second. Its result is ignored: missing
        // records do not stop the batch.
        DownloadRecords(downloaded, username, token);
    }
    Close(wasopen);
    return taken;
}

int32_t cOnlineAccount::UploadAllProfiles(const char *user, const char *token)
{
    bool wasopen;
    if (!Open(wasopen)) {
        return ONLINE_NO_SESSION;
    }
    int32_t result = 0;
    uint32_t done = 0;
    // The limit counts players visited, not uploads that worked, so a failed one uses up a place
    // too.
    for (t_Node *n = _GameBase.players.head; n != nullptr && n->succ != nullptr && done < ACCOUNT_PROFILES_TAKEN;
         n = n->succ, done++) {
        auto *profile = reinterpret_cast<T_PLAYER *>(n);
        result = UploadProfile(profile, user, token);
        // Records are sent only once their profile has been accepted.
        if (result == ONLINE_DONE) {
            result = UploadRecords(profile, user, token);
        }
    }
    Close(wasopen);
    return result;
}

// ---- creation ---------------------------------------------------------------------------------

void Game_CreateOnlineAccount()
{
    T_GAME_BASE &g = _GameBase;
    // A second call changes nothing, neither the account nor the configuration flag.
    if (g.account != nullptr) {
        return;
    }
    g.account = new cOnlineAccount;
    g.account->Init(Game_GetActivePlayer(), _SessionBase.username);
    // "Every profile uploaded" read afresh: a profile changed since the last upload clears it,
    // so that the start-up uploads the changed ones again.
    if (g.config != nullptr) {
        for (t_Node *n = g.players.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            if ((reinterpret_cast<T_PLAYER *>(n)->fixed.StateBits & 2) == 0) {
                // A single player without the bit is enough. The loop only ever clears the flag;
                // setting it is left to UploadChangedProfiles.
                g.config->flags &= ~kEveryProfileUploaded;
            }
        }
    }
}

void Game_DeleteOnlineAccount()
{
    delete _GameBase.account;
    // Nulled because the upload task and Game_HasOnlineCredentials test the pointer, and
    // Game_CreateOnlineAccount makes a new account only when it is null.
    _GameBase.account = nullptr;
}

bool Game_HasOnlineCredentials()
{
    const cOnlineAccount *account = _GameBase.account;
    // Without an account the answer is false, so callers need no test of their own.
    return account != nullptr && (account->client.options & 1) != 0;
}

// ---- the upload task ----------------------------------------------------------------------------

void Game_UploadProfilesTask(uint32_t, uint32_t, uintptr_t code)
{
    cOnlineAccount *account = _GameBase.account;
    // The account can be gone by the time the task runs, and other task codes are ignored.
    if (code != GAME_TASK_UPLOAD_PROFILES || account == nullptr) {
        return;
    }
    const int32_t result = account->UploadAllProfiles(account->UserName(), account->Token());
    // Replaces the texts the single uploads showed with one for the whole batch.
    Game_SetOnlineStatusTimed(result == ONLINE_DONE ? TEXT_ONLINE_UPLOADED : GetOnlineResultTextId(result));
}
