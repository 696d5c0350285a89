// Game_InitSystem in its thirty steps, the start-up's profile download and the configuration
// backup. Each step's quoted name is logged at level 3 before it runs; no step stops the
// start-up but the game window itself.
#include <cstdio>
#include <cstring>
#include <string>

#include "application/application.h"
#include "application/toolsetup.h"
#include "car/cardevice.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "game/cameras/cameras.h"
#include "game/editors/editors.h"
#include "game/frontend/frontend.h"
#include "game/level/level.h"
#include "game/online/account.h"
#include "game/players/players.h"
#include "game/players/profile.h"
#include "game/race/progress.h"
#include "game/records/records.h"
#include "game/script/gamescript.h"
#include "game/sound/gamesound.h"
#include "game/system/system.h"
#include "game/system/systemlists.h"
#include "game/tasks/tasks.h"
#include "intuition/desktop.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/texture.h"
#include "platform/files.h"
#include "replay/replay.h"
#include "session/session.h"

namespace {

// Builds the game's state in _GameBase and ends with a running window. Saved data comes first:
// best times, configuration, then players, and a block that cannot be used as it stands is copied
// to a backup before it is lost. Resource handlers, scripts and the online profiles follow, with a
// default player made if none turns up. The window, key hook and running flag come late, so that
// what they reach already exists. The steps share _GameBase and depend on their order; if the
// window cannot be made, Game_KillSystem undoes the work and the caller gets null.
constexpr float kDesignHeight = 1200.0f;
constexpr float kPageHeight = 600.0f;
constexpr float kScaleValue = 128.0f;
constexpr uint32_t kWindowFlags = 0x50006;
constexpr uint32_t kAltWindowFlags = 0x501FC;
constexpr uint32_t kWindowMask = 0x1004416;
constexpr uint32_t kWindowColour = 0xFF1E1E1E;
constexpr uint32_t kGameTexts = 10;
constexpr uint32_t kCountries = 64;
constexpr uint32_t kPathSize = 512;
// Both bits live in the configuration's flags: this one is set by the first profile download that
// gets past its checks, the next one suppresses the upload of step 17.
constexpr uint32_t kDownloadedOnce = 0x40;
constexpr uint32_t kNoUploadAtStart = 0x80;
constexpr uint32_t kRecordsMode = 1;            // the game's records file: entries of no local player
constexpr uint32_t kBestTimesStorage = 1;       // enciphered, as every records file
constexpr uint32_t kRecordsClearFlags = 1;
constexpr const char *kDefaultPlayer = "Default";

// The best-times block's header words (the first word is the resource's slot, 0 in the file).
constexpr uint32_t kBestVersionAt = 6;
// The version fills bytes 6 and 7 and the size bytes 8 to 11, both little-endian, so the block's
// length must be checked before either is touched.
constexpr uint32_t kBestSizeAt = 8;

// ---- step 3 -----------------------------------------------------------------------------------

T_TOOL_SETUP *OpenBestTimes(const char *name)
{
    myprintf(3, "Opening Best Times config file");
    // A null name neither opens nor creates anything, and the result is null; later steps and the
    // shutdown test for that.
    T_TOOL_SETUP *setup = name != nullptr ? OpenToolSetup(name, kBestTimesStorage) : nullptr;
    if (setup != nullptr && (setup->config == nullptr || setup->configsize < GAME_BEST_TIMES_SIZE)) {
        // Too short to hold its header: the records start empty, the file's bytes kept aside.
        myprintf(1, "Game_InitSystem: %s holds no records header; its records start empty", name);
        // The copy must come before RemoveResource, because the bytes still belong to the set-up
        // being released.
        Game_BackUpConfig(name, setup->config, setup->config != nullptr ? setup->configsize : 0);
        RemoveResource(&setup->resource);
        setup = nullptr;
    }
    // Reached both when no file could be opened and when a short one was just dropped; either way
    // a new block of exactly GAME_BEST_TIMES_SIZE bytes is made.
    if (setup == nullptr && name != nullptr) {
        setup = CreateToolSetup(name, GAME_BEST_TIMES_SIZE, kBestTimesStorage);
        if (setup != nullptr && setup->config != nullptr) {
            auto *block = static_cast<uint8_t *>(setup->config);
            // Stamping the version here lets step 22 accept the new block when it compares
            // versions.
            PutLe16(block + kBestVersionAt, GAME_BEST_TIMES_VERSION);
            PutLe32(block + kBestSizeAt, GAME_BEST_TIMES_SIZE);
        }
    }
    return setup;
}

uint16_t BestTimesVersion(const T_TOOL_SETUP *setup)
{
    // Returns 0 for a missing set-up or a block too short for its header, so the version bytes are
    // never read out of range.
    if (setup == nullptr || setup->config == nullptr || setup->configsize < GAME_BEST_TIMES_SIZE) {
        return 0;
    }
    return Le16(static_cast<const uint8_t *>(setup->config) + kBestVersionAt);
}

// ---- step 4 -----------------------------------------------------------------------------------

// Before the configuration reader replaces a block it cannot use, its bytes go to the backup.
void KeepUnusableConfig(const char *name, uint16_t major, uint16_t minor)
{
    const char *path = MakeSessionConfigPath(name);
    if (path == nullptr) {
        return;
    }
    const std::string host = platform::HostPath(path);
    T_TOOL_SETUP *setup = OpenToolSetup(name, 0);
    if (setup == nullptr) {
        // The file exists but does not open as a set-up, so its raw contents are copied. If there
        // is no readable file either, there is nothing to keep.
        if (platform::IsReadableFile(host)) {
            char backup[kPathSize];
            if (Game_GetConfigBackupPath(name, backup, sizeof(backup)) &&
                platform::CopyFileContents(host, platform::HostPath(backup))) {
                myprintf(1, "Game_InitSystem: %s cannot be read; it is kept as %s", name, backup);
            }
        }
        return;
    }
    const auto *bytes = static_cast<const uint8_t *>(setup->config);
    // A null block counts as 0 bytes and so as short, which keeps the two Le16 reads below away
    // from it.
    const uint32_t size = bytes != nullptr ? setup->configsize : 0;
    const bool shortblock = size < GAME_CONFIG_SIZE;
    const uint16_t oldmajor = shortblock ? 0 : Le16(bytes + 4);
    const uint16_t oldminor = shortblock ? 0 : Le16(bytes + 6);
    // Any difference counts, newer or older: a 2.1 block is backed up when 2.2 is wanted, while a
    // 2.2 block is left alone.
    if (shortblock || oldmajor != major || oldminor != minor) {
        if (Game_BackUpConfig(name, bytes, size)) {
            if (shortblock) {
                myprintf(1, "Game_InitSystem: %s is %u bytes, shorter than a configuration; defaults of %u.%u, "
                            "the old block kept", name, unsigned(size), unsigned(major), unsigned(minor));
            } else {
                myprintf(1, "Game_InitSystem: %s is of version %u.%u; defaults of %u.%u, the old block kept", name,
                         unsigned(oldmajor), unsigned(oldminor), unsigned(major), unsigned(minor));
            }
        }
    }
    // Released before step 4 goes on to open the same name through Game_OpenGameConfig.
    RemoveResource(&setup->resource);
}

// ---- step 13: a players file whose records cannot all be read ------------------------------------

void RestorePlayersKeepingTheFile(const char *name)
{
    T_GAME_CONFIG *config = _GameBase.config;
    // The counts are taken before the restore, since they are read again after it to see how many
    // players came through. With 3 local and 1 computer player claimed, 4 is the mark.
    const uint32_t claimed = config != nullptr ? uint32_t(config->playercount) + config->computercount : 0;
    std::string image;
    if (config != nullptr && config->setup != nullptr && config->setup->config != nullptr) {
        // A private copy of the block, because the backup is decided only after the restore has
        // run and must hold the bytes from before it.
        image.assign(static_cast<const char *>(config->setup->config), config->setup->configsize);
    }
    RestorePlayersFromConfig();
    const uint32_t read = config != nullptr ? uint32_t(config->playercount) + config->computercount : 0;
    // If 4 were claimed and 3 read, the old block is kept. Equal counts, or no configuration (0
    // and 0), write nothing.
    if (read < claimed && Game_BackUpConfig(name, image.data(), uint32_t(image.size()))) {
        myprintf(1, "Game_InitSystem: %u of %u players of %s could be read; the old block kept", unsigned(read),
                 unsigned(claimed), name);
    }
}

// ---- step 24 ----------------------------------------------------------------------------------

t_Window *MakeGameWindow(const T_CREATE_APPLICATION *record, const T_GAMEINIT *init)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        myprintf(1, "Game_InitSystem: no window manager for the game window");
        return nullptr;
    }
    T_WINDOWOBJINIT window{};
    window.x = record->x;
    window.y = record->y;
    window.w = record->width;
    window.h = record->height;
    // GameOptions is zeroed in step 1, so the alternative flags apply only if a step in between
    // has set the bit.
    window.flags = (_GameBase.GameOptions.load() & GAMEOPT_ALT_WINDOWS) != 0 ? kAltWindowFlags : kWindowFlags;
    window.idcmp = kWindowMask;
    window.message = init->message;
    auto *made = static_cast<t_Window *>(
        CreateObject(&manager->handler, const_cast<char *>(init->windowname), &window));
    // The one failure that ends the start-up: the null travels back to step 24, which shuts down
    // what was built.
    if (made == nullptr) {
        myprintf(1, "Game_InitSystem: could not make the game window");
        return nullptr;
    }
    made->UserAreaColour = kWindowColour;
    return made;
}

t_Handler *AddDisplayHandler(t_HandlerRefresh refresh, const char *name, int16_t priority)
{
    t_List *list = _IntBase.displaylist;
    // Without a display list there is nothing to join, and null is returned; RemoveDisplayHandler
    // accepts that at shutdown.
    if (list == nullptr || list->head == nullptr) {
        return nullptr;
    }
    // The same semaphore guards the walk over this list, so a handler is never linked in halfway
    // through a pass.
    ObtainSemaphore(&_ExecBase.tasksem);
    t_Handler *handler = NewHandler(list, nullptr, refresh, name, priority, sizeof(t_Handler), 0);
    XReleaseSemaphore(&_ExecBase.tasksem);
    return handler;
}

bool HasLocalPlayer()
{
    // The head is tested first so that a list not yet set up counts as empty.
    return _GameBase.players.head != nullptr && !IsListEmpty(&_GameBase.players);
}

}  // namespace

// ---- the configuration backup -------------------------------------------------------------------

bool Game_GetConfigBackupPath(const char *name, char *out, uint32_t size)
{
    if (name == nullptr || out == nullptr || size == 0) {
        return false;
    }
    char file[kPathSize];
    std::snprintf(file, sizeof(file), "%s.bak", name);
    const char *path = MakeSessionConfigPath(file);
    // The path needs room for its terminator: with a size of 512, 511 characters fit and 512 do
    // not. A longer path is refused, as a cut one would name another file.
    if (path == nullptr || std::strlen(path) >= size) {
        return false;
    }
    std::snprintf(out, size, "%s", path);
    return true;
}

bool Game_BackUpConfig(const char *name, const void *bytes, uint32_t size)
{
    char path[kPathSize];
    if (!Game_GetConfigBackupPath(name, path, sizeof(path))) {
        return false;
    }
    // Each name has one backup, so a new copy takes the place of the older one. Null bytes give an
    // empty file, whatever size was passed.
    if (!platform::ReplaceFile(platform::HostPath(path), bytes != nullptr ? bytes : "", bytes != nullptr ? size : 0)) {
        myprintf(1, "Game_BackUpConfig: could not write %s", path);
        return false;
    }
    return true;
}

// ---- start ----------------------------------------------------------------------------------------

t_Window *Game_InitSystem(T_CREATE_APPLICATION *record, T_GAMEINIT *init)
{
    T_GAME_BASE &g = _GameBase;
    // 1. Until step 22 the fade waits (the splash screens') pump the messages themselves.
    Game_ClearGameBase();
    _GameFadeSkipped = 0;
    const T_SCREEN_DESC &screen = _IntBase.screens[_IntBase.currentscreen].desc;
    g.scale[1] = kDesignHeight;
    // On a screen 900 high the scale is 900 / 1200 = 0.75, and the page height below becomes 0.75
    // * 600 = 450.
    g.vscale = float(screen.height) / kDesignHeight;
    g.layout.pagesize[1] = uint16_t(g.vscale * kPageHeight);
    g.colour = init->colour;
    g.apptexts = init->texts;
    g.CurrentMenuWindow = nullptr;
    g.TopMenuWindow = nullptr;
    g.CurrentMenuId = 0;
    g.MenuItems = init->menuitems;
    g.MenuTree = init->menutree;
    g.GameOptions.store(0);
    Game_SetStepsPerTick(1);
    // 2.
    InitSemaphore(&g.records, "Records");
    InitSemaphore(&g.profiles, "Profiles");
    Game_ClearFlags(GAME_RUNNING);
    // 3.
    g.bestsetup = OpenBestTimes(init->recordsname);
    // 4.
    myprintf(3, "Opening Game config file");
    KeepUnusableConfig(init->configname, init->major, init->minor);
    Game_OpenGameConfig(init->configname, init->major, init->minor);
    Game_SetSeedFromConfig();
    // 5. The online status words live in the transport's record and start cleared.
    g.homepage = init->homepage;
    g.postrace = init->postrace;
    // 6.
    myprintf(3, "Opening Game text ");
    InitMText(&g.gametexts, kGameTexts);
    AppInstallMTextFromScript(record->state, &g.gametexts, "Game", "Common");
    InitMText(&g.countries, kCountries);
    AppInstallMTextFromScript(record->state, &g.countries, "Countries", "Common");
    // 7.
    Game_SetGamma();
    // The splash screens of step 21 look up their pictures through this state, so it has to be set
    // before them.
    g.appstate = record->state;
    // Kept so that shutdown can restore the display's limit; 0 records that there was no display.
    g.texturelimit = _LimnerBase.display != nullptr ? _LimnerBase.display->maxtexturesize : 0;
    // 8.
    myprintf(3, "Creating game resources");
    Game_InitGameLists();
    // 9.
    Game_CreateGameTasks();
    // 10.
    g.displayhandler = AddDisplayHandler(Game_DisplayRefresh, "Game Display", GAME_DISPLAY_PRIORITY);
    // 11.
    myprintf(3, "Creating Device mapper");
    AddCarDeviceMapper();
    myprintf(3, "AddReplayResourceHandler");
    AddReplayResourceHandler();
    myprintf(3, "InitVehiculeSkinResource");
    InitVehiculeSkinResource();
    // 12.
    g.scale[0] = kScaleValue;
    g.activations = 0;
    for (T_PLAYER *&slot : g.activeplayers) {
        slot = nullptr;
    }
    // 13.
    myprintf(3, "OpenGameScript");
    OpenGameScript(init->scriptname);
    myprintf(3, "Game_OpenControllerScript");
    Game_OpenControllerScript();
    myprintf(3, "RestorePlayersFromConfig");
    RestorePlayersKeepingTheFile(init->configname);
    myprintf(3, "CreateAllVehiculeSkins");
    CreateAllVehiculeSkins();
    // 14.
    for (t_Node *c = g.categories.head; c != nullptr && c->succ != nullptr; c = c->succ) {
        auto *category = reinterpret_cast<T_GAME_CATEGORY *>(c);
        // One loop serves both lists of a category. A list never set up is skipped by its null
        // head, and an empty one ends at once on its end node.
        for (t_List *list : {&category->worlds, &category->championships}) {
            for (t_Node *n = list->head; n != nullptr && n->succ != nullptr; n = n->succ) {
                Game_GetLevelRecords(n->name);
            }
        }
    }
    // 15.
    g.newcategory = uint16_t(init->newcategory);
    // The account must exist before step 16, since the download returns at once without one.
    Game_CreateOnlineAccount();
    // 16.
    myprintf(3, "DownloadUserProfiles");
    Game_DownloadUserProfiles();
    // 17.
    if (g.config != nullptr && (g.config->flags & kNoUploadAtStart) == 0 && g.account != nullptr &&
        Game_HasOnlineCredentials()) {
        g.account->UploadChangedProfiles(g.account->UserName(), g.account->Token());
    }
    // 18.
    const uint32_t players = HasLocalPlayer() ? CountListEntries(&g.players) : 0;
    // Only a player list that is empty, or holds just the default player, takes this path; a
    // single player of another name does not.
    if (players == 0 || (players == 1 && Game_FindPlayer(&g.players, kDefaultPlayer) != nullptr)) {
        // Does nothing if step 16 already set the downloaded-once bit; it matters when that call
        // stopped at one of its checks.
        Game_DownloadUserProfiles();
        if (!HasLocalPlayer()) {
            myprintf(3, "Game_CreateNewLocalPlayer");
            // The new player is uploaded only when it was really made and the account is logged
            // in; otherwise it stays local.
            if (Game_CreateNewLocalPlayer(kDefaultPlayer, g.newcategory, 0) != nullptr && g.account != nullptr &&
                g.account->IsLoggedIn()) {
                myprintf(3, "UploadAllProfiles");
                g.account->UploadAllProfiles(g.account->UserName(), g.account->Token());
            }
        }
        if (g.config != nullptr) {
            g.config->activeindex[0] = 0;
        }
        // A player already in slot 0 is preferred, then the first in the list. If there is
        // neither, null is passed on.
        T_PLAYER *first = g.activeplayers[0];
        if (first == nullptr && HasLocalPlayer()) {
            first = reinterpret_cast<T_PLAYER *>(g.players.head);
        }
        Game_SetActivePlayer(first, 0);
    }
    // 19.
    for (t_Node *n = g.players.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        // Placed after restore, download and creation, so that players from all three sources are
        // given their elements.
        Game_GiveUnlockedElements(&g.elements, reinterpret_cast<T_PLAYER *>(n));
    }
    // 20.
    Game_ClearInGameBase();
    HideTaskBar();
    // 21.
    const uint32_t options = g.GameOptions.load();
    if ((options & GAMEOPT_SPLASH) != 0 && g.introskip == 0) {
        myprintf(3, "Game_DoSplashScreen");
        Game_DoSplashScreen(&g.splashscreens, 0);
    }
    // 22. From here the fade waits leave the operating system's messages to the main loop.
    _GameFadeSkipped = 1;
    myprintf(3, "RestoreRecordsFromConfig");
    // Records are restored only on an exact version match; a missing or short block reports 0.
    if (BestTimesVersion(g.bestsetup) == GAME_BEST_TIMES_VERSION) {
        RestoreRecordsFromConfig(g.bestsetup->config, g.bestsetup->configsize, kRecordsMode, nullptr,
                                 kRecordsClearFlags);
    }
    Game_CountPlayers();
    // 23.
    myprintf(3, "Game_InitSoundSystem");
    Game_InitSoundSystem();
    // 24.
    t_Window *window = MakeGameWindow(record, init);
    if (window == nullptr) {
        // Null tells the shutdown that no window exists, so it saves and releases the
        // configuration's set-up itself.
        Game_KillSystem(nullptr);
        return nullptr;
    }
    g.OtherGameWindow = window;
    g.GameWindow = window;
    // 25.
    myprintf(3, "InstallEventsDescription");
    InstallEventsDescription();
    NewGadgetHandler(window);
    SetIntuitionModeFlag();
    // 26.
    for (uint32_t i = 0; i < GAME_WINDOW_NAMES; i++) {
        // Large enough for any index: 12 characters of text, at most 10 digits and the terminator
        // make 23.
        char name[32];
        std::snprintf(name, sizeof(name), "Game Window %u", unsigned(i));
        AllocString(name, &g.windownames[i]);
    }
    // The old hook must be read before the next line replaces it; shutdown puts it back from here.
    g.previouskeyhook = reinterpret_cast<void *>(GetGlobalKeyHook());
    SetGlobalKeyHook(Game_GameKeyHook);
    Game_InstallPlayerInputPoll();
    // 27.
    Game_SetFlags(GAME_RUNNING);
    // Clears the two lowest session bits and leaves the others as they are.
    _SessionBase.sessionflags &= ~uint32_t(0x3);
    Game_StartFTimeUnit(&g.idlewatch);
    Game_StartFTimeUnit(&g.startwatch);
    Game_StartFTimeUnit(&g.secondwatch);
    // 28.
    myprintf(3, "InitLevel");
    InitLevel(&g.level);
    // 29.
    const uint16_t introword = g.config != nullptr ? g.config->introword : 0;
    // Here only the volumes are set: there is no intro, no fade-in and no animation handler, so
    // animationhandler is not assigned.
    if (g.introskip == 0 && (g.GameOptions.load() & GAMEOPT_NO_INTRO) != 0 && introword != 0) {
        Game_SetAllVolumes();
    } else {
        if ((g.GameOptions.load() & GAMEOPT_SPLASH) != 0 && g.introskip == 0) {
            myprintf(3, "Game_DoIntroSeq");
            Game_DoIntroSeq();
            UnHideMouse(window);
        } else {
            Game_FadeIn(0);
        }
        // The skip request is used up here, after the tests in steps 21 and 29 have read it.
        g.introskip = 0;
        myprintf(3, "Game_SetAllVolumes");
        Game_SetAllVolumes();
        // Added last, so this handler does not advance the animation time during the intro or the
        // fade-in.
        g.animationhandler = AddDisplayHandler(Game_AnimationRefresh, "GameAnimation", GAME_ANIMATION_PRIORITY);
    }
    // 30.
    return window;
}

void Game_DownloadUserProfiles()
{
    T_GAME_BASE &g = _GameBase;
    if (g.config == nullptr || (g.config->flags & kDownloadedOnce) != 0 || g.account == nullptr ||
        !Game_HasOnlineCredentials()) {
        return;
    }
    // Set before the download and whatever its result, so a failed attempt is not repeated while
    // the bit stays in the configuration.
    g.config->flags |= kDownloadedOnce;
    const int32_t taken = g.account->DownloadAllProfiles(g.account->UserName(), g.account->Token());
    // With nothing taken, the players and the active slot stay as they were.
    if (taken <= 0) {
        return;
    }
    // Slot 0 may point at the default player deleted just below, so it is cleared first.
    g.activeplayers[0] = nullptr;
    if (T_PLAYER *fallback = Game_FindPlayer(&g.players, kDefaultPlayer)) {
        Game_DeletePlayer(fallback);
    }
    // The first player left becomes active: with the default and two downloaded ones, the default
    // goes and the first of the two takes slot 0. With none left, the slot stays null.
    if (HasLocalPlayer()) {
        Game_SetActivePlayer(reinterpret_cast<T_PLAYER *>(g.players.head), 0);
    }
}
