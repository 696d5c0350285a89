// The race-end report (background task 77) and the upload page's task (code 0x3C). The
// report works on a snapshot taken when it starts, on the control thread: the player's
// packed record and records, the level, game mode, class and category. It writes back
// under the "Profiles" and "Records" semaphores, and only into a player still in the list.
#include <cstring>
#include <string>
#include <vector>

#include "car/frontend.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "game/gamebase.h"
#include "game/online/account.h"
#include "game/online/frontend.h"
#include "game/players/players.h"
#include "game/players/profile.h"
#include "game/race/progress.h"
#include "game/records/records.h"

namespace {

// Sends a finished race to the service from a background task and brings back the rankings and
// world records it affects. The starter copies what the report needs into a snapshot and hands it
// to the task, whose body runs the report and deletes the snapshot. The report connects, uploads
// the profile if it is due, then the records, and fetches rankings only after the records were
// accepted. Semaphores are held for packing and writing back, not across a request, so the player
// is looked up again before each write.
constexpr uint16_t kUploadedBit = 2;
constexpr uint16_t kChampionship = 4;

// Made by Game_StartRaceEndReport and deleted by the task body, or by the starter when no task
// could be started. The player pointer may outlive its player: use it only after InPlayers has
// found it, under the same hold of the "Profiles" semaphore.
struct T_RACE_END_SNAPSHOT {
    T_PLAYER *player;
    std::string name;
    std::vector<uint8_t> record;     // packed profile; empty when it was uploaded already
    std::vector<uint8_t> records;    // packed for upload
    std::string level;
    std::string category;            // of the player's current category
    uint16_t gamemode;
    uint32_t rankclass;
    bool lastofseries;
    std::string user;
    std::string token;
    ~T_RACE_END_SNAPSHOT() { std::fill(token.begin(), token.end(), '\0'); }
};

// Compares addresses without reading through the pointer, so a player deleted since the snapshot
// can be asked for. The last node, whose succ is null, is the list's end and not a player.
bool InPlayers(const T_PLAYER *player)
{
    for (t_Node *n = _GameBase.players.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_PLAYER *>(n) == player) {
            return true;
        }
    }
    return false;
}

// The ranking's fields into the player and the configuration, when the player is still there.
void KeepRanking(const T_RACE_END_SNAPSHOT &s, uint32_t kind, const char *level, int32_t rank, int32_t count)
{
    GameSemaphoreHold hold(&_GameBase.profiles);
    if (!InPlayers(s.player)) {
        return;
    }
    T_GAME_CONFIG *config = _GameBase.config;
    if (kind == 0) {
        s.player->fixed.ScoreRank = uint32_t(rank);
        if (config != nullptr) {
            config->rankingsize = uint32_t(count);
        }
        return;
    }
    // The index counts within the category active now, not the snapshot's. A name that is not in
    // it, or lies beyond the rank array, is dropped.
    const int32_t slot = Game_GetLevelIndex(level);
    if (slot >= 0 && uint32_t(slot) < PLAYER_LEVEL_RANKS) {
        s.player->fixed.LevelRanks[slot] = uint32_t(rank);
        if (config != nullptr) {
            config->levelrankings[slot] = uint32_t(count);
        }
    }
}

void LevelRanking(cServiceClient &client, const T_RACE_END_SNAPSHOT &s, const char *level, uint32_t gamemode)
{
    // The stored values go in first because FetchRanking leaves a number untouched when the reply
    // lacks it; KeepRanking then writes the old value back. The hold ends before the request, so
    // nobody waits for the network.
    int32_t rank = 0, count = 0;
    {
        GameSemaphoreHold hold(&_GameBase.profiles);
        const int32_t slot = Game_GetLevelIndex(level);
        if (InPlayers(s.player) && slot >= 0 && uint32_t(slot) < PLAYER_LEVEL_RANKS) {
            rank = int32_t(s.player->fixed.LevelRanks[slot]);
            count = _GameBase.config != nullptr ? int32_t(_GameBase.config->levelrankings[slot]) : 0;
        }
    }
    if (client.FetchRanking(1, s.name.c_str(), level, gamemode, s.rankclass, &rank, &count) == 1) {
        KeepRanking(s, 1, level, rank, count);
    }
}

// A session that was open before the report stays open; one opened here is closed on each way out
// after the connection.
void Report(cOnlineAccount &account, const T_RACE_END_SNAPSHOT &s)
{
    cServiceClient &client = account.client;
    const bool wasopen = client.loggedin != 0;
    account.Connect();
    // The login flag decides, not the result of Connect, so a session that was already open counts
    // as well.
    if (client.loggedin == 0) {
        return;
    }
    const char *user = s.user.c_str();
    const char *token = s.token.c_str();
    int32_t r;
    if (!s.record.empty()) {
        Game_SetOnlineStatus(TEXT_ONLINE_SENDING);
        // The "Default" profile is refused without a request, and the refusal ends the report
        // before the records are sent.
        r = s.name == "Default" ? ONLINE_DEFAULT_REFUSED
                                : client.UploadProfileRecord(s.name.c_str(), s.record.data(), uint32_t(s.record.size()),
                                                             user, token);
        Game_SetOnlineStatusTimed(GetOnlineResultTextId(r));
        if (r != ONLINE_DONE) {
            if (!wasopen) {
                client.Logout();
            }
            return;
        }
        GameSemaphoreHold hold(&_GameBase.profiles);
        if (InPlayers(s.player)) {
            // The value 3 includes kUploadedBit, so a later report packs no profile while that bit
            // stays set. The hold ends with this block, before the records go out.
            s.player->fixed.StateBits |= 3;
        }
    }
    Game_SetOnlineStatus(TEXT_ONLINE_SENDING);
    r = client.UploadRecordsBlob(s.name.c_str(), s.records.data(), uint32_t(s.records.size()), user, token);
    if (r == ONLINE_DONE) {
        int32_t rank = 0, count = 0;
        if (client.FetchRanking(0, s.name.c_str(), nullptr, 0, 0, &rank, &count) == 1) {
            KeepRanking(s, 0, nullptr, rank, count);
        }
        const char *level = s.level.c_str();
        if (s.gamemode != kChampionship) {
            LevelRanking(client, s, level, s.gamemode);
            // The result of this download replaces that of the upload and becomes the final
            // status; a ranking that fails does not show.
            r = client.DownloadLevelWorldRecords(level, s.gamemode, int32_t(s.rankclass));
        } else {
            // After the last race of a championship the category is ranked and downloaded under
            // mode 4, then the level under mode 1; after the earlier races only the level is.
            if (s.lastofseries) {
                LevelRanking(client, s, s.category.c_str(), kChampionship);
                client.DownloadLevelWorldRecords(s.category.c_str(), kChampionship, int32_t(s.rankclass));
            }
            LevelRanking(client, s, level, 1);
            r = client.DownloadLevelWorldRecords(level, 1, int32_t(s.rankclass));
        }
    }
    Game_SetOnlineStatusTimed(GetOnlineResultTextId(r));
    if (!wasopen) {
        client.Logout();
    }
}

}  // namespace

// ---- the race end -----------------------------------------------------------------------------

void Game_StartRaceEndReport(T_PLAYER *player)
{
    // The old status goes even when no report starts.
    Game_SetOnlineStatus(0);
    T_GAME_BASE &g = _GameBase;
    if (!Game_HasOnlineCredentials() || player == nullptr || player->Name.text == nullptr) {
        return;
    }
    if (T_BACKGROUND_TASK *running = FindBackgroundTask(GAME_TASK_RACE_END)) {
        // A report still running is left alone and this race gets none of its own; a finished one
        // is removed to make room for the new task.
        if (running->state != BGTASK_DONE) {
            return;
        }
        DelBackgroundTask(running);
    }
    auto *s = new T_RACE_END_SNAPSHOT{};
    s->player = player;
    s->name = player->Name.text;
    {
        GameSemaphoreHold hold(&g.profiles);
        // Without a packed record the report skips the profile and goes straight to the records.
        if ((player->fixed.StateBits & kUploadedBit) == 0) {
            s->record.resize(Game_GetPlayerRecordSize(player));
            Game_PackPlayer(player, s->record.data());
        }
        s->rankclass = Game_GetPlayerRankClass(player->fixed.Difficulty);
        const T_CATEGORY_CONFIG *category = player->CurrentCategory;
        s->category = category != nullptr && category->node.name != nullptr ? category->node.name : "";
    }
    {
        GameSemaphoreHold hold(&g.records);
        uint32_t size = 0;
        if (void *blob = Game_PackRecordsForUpload(player, true, &size)) {
            // Copied into the vector so that the blob can be freed here with its own size and the
            // snapshot frees itself.
            s->records.assign(static_cast<uint8_t *>(blob), static_cast<uint8_t *>(blob) + size);
            FreeMem(blob, size);
        }
    }
    s->level = g.level.name.text != nullptr ? g.level.name.text : "";
    s->gamemode = g.GameMode;
    s->lastofseries = Game_IsLastRaceOfSeries();
    s->user = g.account->UserName();
    s->token = g.account->Token();
    auto *task = new T_BACKGROUND_TASK{};
    // A null result means that the body will not run, so both the task and the snapshot are still
    // owned here.
    if (StartBackgroundTask(task, GAME_TASK_RACE_END, reinterpret_cast<uintptr_t>(s), Game_RaceEndReport) == nullptr) {
        delete task;
        delete s;
    }
}

void Game_RaceEndReport(uint32_t id, uint32_t, uintptr_t data)
{
    // The id is checked before data is taken for a snapshot.
    if (id != GAME_TASK_RACE_END) {
        return;
    }
    auto *s = reinterpret_cast<T_RACE_END_SNAPSHOT *>(data);
    if (_GameBase.account != nullptr && s != nullptr) {
        Report(*_GameBase.account, *s);
    }
    delete s;
}

bool Game_RaceEndReportRuns()
{
    const T_BACKGROUND_TASK *task = FindBackgroundTask(GAME_TASK_RACE_END);
    // A finished task that is still listed gives false, by the same test that lets
    // Game_StartRaceEndReport begin a new one.
    return task != nullptr && task->state != BGTASK_DONE;
}
