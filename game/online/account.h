// The game's online account: its user name and password token, tied to the player active
// when it was made, and one operation per online task. Each operation opens a session when
// none is open, runs its commands (game/online/serviceclient.h), shows a short status and
// closes the session again unless it was open before. Also here: the online status line (the
// "Connexion" handler of the menu pages), the texts of the result codes, the race-end report
// (background task 77) and the profile upload task of the upload page (code 0x3C).
// Threads: an operation runs on its caller's thread, a page's message function or a
// background task; one at a time. The status words are atomics (online/online.h).
// Sections: the account, creation, status and messages, the race end, the upload task.
#pragma once
#include <cstdint>
#include <string>
#include "game/online/serviceclient.h"

struct T_PLAYER;
struct t_Window;

// ---- the account ------------------------------------------------------------------------------

constexpr uint32_t ACCOUNT_TEXT_SIZE = 128;      // bytes of each text, the zero included
constexpr uint32_t ACCOUNT_PROFILES_TAKEN = 4;   // profiles a download of all takes at most

// Status texts of the operations.
constexpr uint32_t TEXT_ONLINE_SENDING = 542;
constexpr uint32_t TEXT_ONLINE_DOWNLOADED = 94;
constexpr uint32_t TEXT_ONLINE_UPLOADED = 96;

class cOnlineAccount {
public:
    cOnlineAccount();
    ~cOnlineAccount();

    bool Init(T_PLAYER *player, const char *user, const char *text3 = nullptr, const char *text4 = nullptr,
              const char *text5 = nullptr);
    int32_t Connect();

    T_PLAYER *DownloadProfile(const char *name, const char *user, const char *token);
    int32_t UploadProfile(T_PLAYER *player, const char *user, const char *token);
    int32_t DeleteProfile(T_PLAYER *player, const char *user, const char *token);
    int32_t RenameProfile(const char *oldname, const char *newname, const char *user, const char *token);
    int32_t GetProfileNames(std::string &names, const char *user, const char *token);
    int32_t DownloadWorldRecords();
    int32_t DownloadLevelWorldRecords(const char *level, int32_t gamemode, int32_t rankclass);
    bool DownloadRecords(T_PLAYER *player, const char *user, const char *token);
    int32_t UploadRecords(T_PLAYER *player, const char *user, const char *token);
    int32_t GetRanking(T_PLAYER *player, uint32_t kind, const char *level, uint32_t gamemode, uint32_t rankclass);
    int32_t UploadChangedProfiles(const char *user, const char *token);   // 1, or -63 when one failed
    int32_t DownloadAllProfiles(const char *user, const char *token);     // profiles taken, or -50
    int32_t UploadAllProfiles(const char *user, const char *token);       // the last step's result, or -50

    const char *UserName() const { return username; }
    const char *Token() const { return client.token.text != nullptr ? client.token.text : ""; }
    bool IsLoggedIn() const { return client.loggedin != 0; }

    T_PLAYER *player;                    // active when the account was made
    uint16_t playerslot;
    char newname[ACCOUNT_TEXT_SIZE];     // filled by the rename page
    char entereduser[ACCOUNT_TEXT_SIZE]; // filled by the download page
    char profilename[ACCOUNT_TEXT_SIZE];
    char username[ACCOUNT_TEXT_SIZE];
    char enteredpassword[ACCOUNT_TEXT_SIZE];   // emptied when the download page closes
    char spare[2][ACCOUNT_TEXT_SIZE];
    cServiceClient client;

private:
    bool Open(bool &wasopen);            // false: no session (ONLINE_NO_SESSION)
    void Close(bool wasopen);
};

// ---- creation ---------------------------------------------------------------------------------

// Made and kept in _GameBase.account, for the active player and the session's user.
void Game_CreateOnlineAccount();
// Destroys and frees _GameBase.account; nothing without one.
void Game_DeleteOnlineAccount();
// True when the account's service client loaded a stored password token.
bool Game_HasOnlineCredentials();

// ---- status and messages --------------------------------------------------------------------

// The text of the code in a game message box over the parent.
void ShowOnlineResultMessage(t_Window *parent, int32_t code);
// A "Connexion" handler on the page window unless it has one: the refresh below.
void Game_AddConnexionHandler(t_Window *page);
// One frame of the status line over the page: the pending alert, the status box, the page
// told (0x8015) when a timed text starts, the time left stepped by the display time (ms).
void Game_RefreshConnexion(t_Window *page, uint32_t step);
// The page's name field (item 198) current, cursor at its end.
void Game_GetEditedName(t_Window *page);

// ---- the race end -----------------------------------------------------------------------------

// With credentials and no task 77 running: task 77 started on a snapshot of the player's
// record and records, the level, game mode and class.
void Game_StartRaceEndReport(T_PLAYER *player);
// The body of task 77 (other ids return at once).
void Game_RaceEndReport(uint32_t id, uint32_t zero, uintptr_t data);
// True while task 77 runs or waits to be reaped.
bool Game_RaceEndReportRuns();

// ---- the upload task ----------------------------------------------------------------------------

constexpr uint32_t GAME_TASK_RACE_END = 77;
constexpr uint32_t GAME_TASK_UPLOAD_PROFILES = 0x3C;

// The body of the upload page's background task: code 0x3C uploads every profile.
void Game_UploadProfilesTask(uint32_t id, uint32_t zero, uintptr_t code);
