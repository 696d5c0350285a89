// A player's records file and its report: the tool set-up "AppZVXRecords_" + name + ".ini",
// kept enciphered in the session folder, opened on first use; the rename that writes the new
// file before the old one goes; the debug report through the log.
#include <cstdio>
#include <cstring>
#include <string>

#include "application/application.h"
#include "application/toolsetup.h"
#include "car/carobject.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/tasks.h"
#include "game/players/players.h"
#include "game/records/records.h"
#include "game/replays/replays.h"
#include "session/session.h"

namespace {

// Ties each player to a records file: it builds the path from a checked name and opens, writes,
// deletes or renames the tool set-up stored there. Opening leaves the set-up in
// player->RecordsFile, which the other operations reuse or close. The record entries themselves
// are shared game state, looked up by player name, so saving first packs them into a blob, and
// renaming or removing a player changes them under the records semaphore. The last part prints one
// player's state to the log.
constexpr uint32_t kNameSize = 128;
constexpr uint32_t kPathSize = 1024;
constexpr uint32_t kCipherMode = 1;

// "AppZVXRecords_<name>.ini": the set-up's name, which keeps its extension in the session folder.
bool SetupName(const char *name, char (&out)[kNameSize])
{
    if (!Game_IsSafePlayerName(name)) {
        return false;
    }
    const int n = std::snprintf(out, sizeof(out), "%s%s.ini", PLAYER_RECORDS_PREFIX, name);
    // snprintf returns the length it needed, so a cut-off name is refused here. The longest
    // accepted player name gives 14 + 63 + 4 = 81 bytes, which fits in 128.
    return n > 0 && uint32_t(n) < sizeof(out);
}

// A new set-up of the name holding the player's records blob (a new player's: the empty
// records header), saved; null when it cannot be written (nothing is left behind then).
T_TOOL_SETUP *WriteNewSetup(const char *setupname, const char *player, bool empty)
{
    // The caller owns the returned set-up. Unless empty is set, the blob is gathered from the
    // game's entries under the name in player, so those entries must already carry that name when
    // this is called.
    T_TOOL_SETUP *setup = CreateToolSetup(setupname, 0, kCipherMode);
    if (setup == nullptr) {
        return nullptr;
    }
    // The set-up keeps its ".ini", so that the session folder names it as the records file.
    AllocString(setupname, &setup->name);
    // An empty file is a zeroed header with two little-endian fields: the version at offset 6 and
    // the header's own size at offset 8.
    uint8_t header[RECORDS_HEADER] = {};
    PutLe16(header + 6, RECORDS_VERSION);
    PutLe32(header + 8, RECORDS_HEADER);
    uint32_t size = RECORDS_HEADER;
    void *blob = empty ? nullptr : Game_MakeRecordsBlob(player, &size);
    // A blob that could not be made stops here before anything is written, and the failure path
    // below then removes the set-up.
    const bool filled = (empty || blob != nullptr) && WriteToolConfig(setup, empty ? header : blob, size);
    FreeMemSafe(blob);
    if (!filled || SaveResource(&setup->resource) == 0) {
        RemoveResource(&setup->resource);
        return nullptr;
    }
    return setup;
}

// The stored set-up at path, renamed so that saving writes the same file; null when it is
// missing or refused.
T_TOOL_SETUP *OpenSetupFile(const char *path, const char *setupname)
{
    if (FileExists(path) == 0) {
        return nullptr;
    }
    // The cipher mode is global state, so it is set before the open; storagemode then records the
    // same mode on the set-up itself.
    _ExecBase.cipher.mode = kCipherMode;
    auto *setup = reinterpret_cast<T_TOOL_SETUP *>(
        OpenResource(&_ApplicationBase.toolsetups, path, uint16_t(RF_SHARE | RF_FULLPATH), 0));
    if (setup == nullptr) {
        return nullptr;
    }
    setup->storagemode = kCipherMode;
    AllocString(setupname, &setup->name);
    return setup;
}

void RemoveSetupFile(const char *path)
{
    const std::string crf = std::string(path) + ".crf";
    RemoveFile(crf.c_str());
    RemoveFile(path);
}

}  // namespace

// ---- records files ------------------------------------------------------------------------------------

bool Game_GetPlayerRecordsPath(const char *name, char *out, uint32_t size)
{
    char setupname[kNameSize];
    if (out == nullptr || size == 0 || !SetupName(name, setupname)) {
        return false;
    }
    const char *path = MakeSessionConfigPath(setupname);
    // The terminator must fit too: with a buffer of 1024 bytes a path of 1023 is accepted and one
    // of 1024 is refused.
    if (path == nullptr || std::strlen(path) >= size) {
        return false;
    }
    std::memcpy(out, path, std::strlen(path) + 1);
    return true;
}

bool Game_OpenPlayerRecords(T_PLAYER *player)
{
    if (player == nullptr) {
        return false;
    }
    // An open set-up is kept as it is, so callers may call this before each use without restoring
    // the records twice.
    if (player->RecordsFile != nullptr) {
        return true;
    }
    char setupname[kNameSize];
    char path[kPathSize];
    if (!SetupName(player->Name.text, setupname) || !Game_GetPlayerRecordsPath(player->Name.text, path, sizeof(path))) {
        myprintf(1, "Game_OpenPlayerRecords: No records file can be named (no session folder, or a name that "
                    "cannot name a file)");
        return false;
    }
    T_TOOL_SETUP *setup = OpenSetupFile(path, setupname);
    if (setup != nullptr) {
        // Restoring puts the stored entries into the game's records. If that fails the set-up is
        // closed and the pointer cleared, which leads into the branch below that makes a new one.
        if (!RestoreRecordsFromConfig(setup->config, setup->configsize, RECORDS_MODE_FILE, player, 0)) {
            myprintf(1, "Game_OpenPlayerRecords: %s is damaged; a new one replaces it", path);
            RemoveResource(&setup->resource);
            setup = nullptr;
        }
    } else if (FileExists(path) != 0) {
        myprintf(1, "Game_OpenPlayerRecords: Could not read %s; a new one replaces it", path);
    }
    // Null here means that the file was missing, could not be opened or held damaged records. All
    // three cases end with a new, empty set-up of the same name.
    if (setup == nullptr) {
        setup = WriteNewSetup(setupname, player->Name.text, true);
    }
    if (setup == nullptr) {
        myprintf(1, "Game_OpenPlayerRecords: Could not write %s", path);
        return false;
    }
    player->RecordsFile = setup;
    return true;
}

bool Game_WritePlayerRecords(T_PLAYER *player)
{
    // Makes sure the target set-up is open: the player's own file, or without a player the game's
    // records file, which is opened if bestsetup is still null.
    if (player != nullptr ? !Game_OpenPlayerRecords(player)
                          : _GameBase.bestsetup == nullptr && !Game_OpenGameRecords(GAME_RECORDS_NAME)) {
        return false;
    }
    T_TOOL_SETUP *file = player != nullptr ? player->RecordsFile : _GameBase.bestsetup;
    uint32_t size = 0;
    // Without a player: every entry of no local player, the game's records file.
    void *blob = Game_MakeRecordsBlob(player != nullptr ? player->Name.text : nullptr, &size);
    const bool filled = blob != nullptr && WriteToolConfig(file, blob, size);
    FreeMemSafe(blob);
    // True needs all three steps: a blob, its transfer into the set-up and a successful save.
    return filled && SaveResource(&file->resource) != 0;
}

bool Game_DeletePlayerRecordsFile(T_PLAYER *player)
{
    char path[kPathSize];
    if (player == nullptr || !Game_GetPlayerRecordsPath(player->Name.text, path, sizeof(path))) {
        return false;
    }
    // The set-up is closed before its file is deleted, and the pointer is cleared so that freeing
    // the player later does not remove the same resource again.
    if (player->RecordsFile != nullptr) {
        RemoveResource(&player->RecordsFile->resource);
        player->RecordsFile = nullptr;
    }
    RemoveSetupFile(path);
    // Success is judged by the file being gone, so a player whose file did not exist also gets
    // true.
    return FileExists(path) == 0;
}

void Game_RemovePlayerRecords(T_PLAYER *player)
{
    if (player == nullptr) {
        return;
    }
    {
        // The inner block limits the semaphore to the change of the entries; it is released before
        // the file work starts.
        GameSemaphoreHold hold(&_GameBase.records);
        Game_RemoveRecordEntries(player->Name.text);
    }
    Game_DeletePlayerRecordsFile(player);
}

void Game_MarkPlayerRecords(const char *name)
{
    if (name != nullptr) {
        Game_MarkRecordEntries(name);
    }
}

void *Game_FindPlayerBestRecord(T_PLAYER *player)
{
    return player != nullptr ? Game_FindBestRecordEntry(nullptr, nullptr, player->Name.text) : nullptr;
}

bool Game_PlayerHasReplay(T_PLAYER *player)
{
    return player != nullptr && player->Car != nullptr && Game_CarHasReplayFrames(player->Car);
}

// ---- rename -----------------------------------------------------------------------------------------

bool Game_RenamePlayer(T_PLAYER *player, const char *newname)
{
    if (player == nullptr) {
        return false;
    }
    char setupname[kNameSize];
    char oldpath[kPathSize];
    char newpath[kPathSize];
    if (!SetupName(newname, setupname) || !Game_GetPlayerRecordsPath(newname, newpath, sizeof(newpath))) {
        myprintf(1, "Game_RenamePlayer: A name of %u bytes cannot name a file",
                 unsigned(newname != nullptr ? std::strlen(newname) : 0));
        return false;
    }
    // An unchanged name must leave here: the old and new paths would be equal, and the removal of
    // the old file further down would delete the one just written.
    if (std::strcmp(newname, player->Name.text != nullptr ? player->Name.text : "") == 0) {
        return true;
    }
    t_List *owner = FindListFromNode(&player->node);
    T_PLAYER *other = owner != nullptr ? Game_FindPlayer(owner, newname) : nullptr;
    // A search that finds the player itself is no clash.
    if (other != nullptr && other != player) {
        myprintf(1, "Game_RenamePlayer: A player named %s exists", newname);
        return false;
    }
    const bool hadfile = Game_GetPlayerRecordsPath(player->Name.text, oldpath, sizeof(oldpath));
    if (hadfile) {
        // Opening the old file restores its stored entries into the game's records, so that they
        // are renamed and packed with the rest. A failure here does not stop the rename.
        Game_OpenPlayerRecords(player);
    }
    // The new file first: when it cannot be written the player keeps its name, entries and file.
    T_TOOL_SETUP *setup = nullptr;
    {
        GameSemaphoreHold hold(&_GameBase.records);
        // The entries change name before the new file is written because the blob is collected by
        // name. Both steps, and the change back after a failed write, happen under one hold of the
        // semaphore.
        Game_RenameRecordEntries(player->Name.text, newname);
        setup = WriteNewSetup(setupname, newname, false);
        if (setup == nullptr) {
            Game_RenameRecordEntries(newname, player->Name.text);
        }
    }
    if (setup == nullptr) {
        myprintf(1, "Game_RenamePlayer: Could not write %s; %s keeps its name", newpath,
                 player->Name.text != nullptr ? player->Name.text : "");
        return false;
    }
    // From here on the new file exists, so the old set-up can be closed and its file removed.
    if (player->RecordsFile != nullptr) {
        RemoveResource(&player->RecordsFile->resource);
        player->RecordsFile = nullptr;
    }
    if (hadfile) {
        RemoveSetupFile(oldpath);
    }
    {
        GameSemaphoreHold hold(&_GameBase.profiles);
        // node.name points at the text of Name, so both have to change together; keeping the old
        // pointer would leave the list searching a replaced string.
        player->node.name = AllocString(newname, &player->Name);
        player->fixed.StateBits &= uint16_t(~2u);   // the service knows the old name only
    }
    player->RecordsFile = setup;
    return true;
}

// ---- the report -------------------------------------------------------------------------------------

void Game_ReportPlayer(T_PLAYER *player, uint32_t mode)
{
    if (player == nullptr || mode != 1) {
        return;
    }
    const T_PLAYER_FIXED &f = player->fixed;
    char text[256];
    myprintf(0, "Name: %s\n", player->Name.text != nullptr ? player->Name.text : "");
    if (player->Car != nullptr) {
        myprintf(0, "Dynamic Object : %s\n", player->Car->name.text != nullptr ? player->Car->name.text : "");
    }
    // The plate is a fixed field of 16 bytes that may fill up without a terminator, so it is
    // copied into 17 bytes and ended there.
    char plate[sizeof(f.LicensePlate) + 1];
    std::memcpy(plate, f.LicensePlate, sizeof(f.LicensePlate));
    plate[sizeof(f.LicensePlate)] = 0;
    myprintf(0, "License Plate: %s\n", plate);
    myprintf(0, "Country %s\n", Game_GetCountryText(f.Country));
    myprintf(0, "Date %s\n", DateUnit(&f.Date, text, 0));
    myprintf(0, "Time %d:%d.%d\n", int(f.Time.hours), int(f.Time.minutes), int(f.Time.seconds));
    T_GAME_CATEGORY *active = _GameBase.activecategory;
    myprintf(0, "Active Category: %s\n", active != nullptr && active->node.name != nullptr ? active->node.name : "");
    if (const T_CATEGORY_CONFIG *c = player->CurrentCategory) {
        myprintf(0, "\nCatgory id:%d\n", int(c->CategoryId));
        myprintf(0, "  Event : %s\n", c->EventName.text != nullptr ? c->EventName.text : "");
        if (const T_OBJCONFIG *o = player->CurrentObjConfig) {
            myprintf(0, "  Car %s with skin %s\n", o->VehicleName.text != nullptr ? o->VehicleName.text : "",
                     o->SkinName.text != nullptr ? o->SkinName.text : "");
        } else {
            myprintf(0, " Car %s\n", c->VehicleName.text != nullptr ? c->VehicleName.text : "");
        }
        // Two buffers are needed because both numbers must exist as text when the one line is
        // formatted.
        char entered[64];
        char won[64];
        myprintf(0, "  Races entered/won %s,%s\n", DecimalUnit(c->RacesEntered, entered), DecimalUnit(c->RacesWon, won));
        myprintf(0, "Trophies:\n");
        myprintf(0, "Arcade  Duel  Race  Championship\n");
        for (uint32_t place = 0; place < 4; place++) {
            char row[128];
            // The columns follow the heading, not the mode numbers: they read modes 2, 3, 1 and 4,
            // and each row is one place, 0 to 3.
            std::snprintf(row, sizeof(row), "     %d        %d       %d              %d", int(c->podium[2][place]),
                          int(c->podium[3][place]), int(c->podium[1][place]), int(c->podium[4][place]));
            myprintf(0, "%s\n", row);
        }
    }
    myprintf(0, "Total points %lu\n", static_cast<unsigned long>(player->TotalPoints));
    myprintf(0, "Event points %lu\n", static_cast<unsigned long>(player->EventPoints));
    myprintf(0, "Active Device: %s\n", player->DeviceName.text != nullptr ? player->DeviceName.text : "");
    // The car snapshot picture comes with the loading screen's snapshots.
    if (player->ControllerText.text != nullptr && player->ControllerText.text[0] != 0) {
        // The text is passed as an argument, so a percent sign in it is not read as a format.
        myprintf(0, "%s", player->ControllerText.text);
    }
}
