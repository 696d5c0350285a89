// Stand-ins for the game system's start-up and shut-down until the real ones replace them; each
// keeps the name of the real one and records its call. The start-up does the steps of the
// design that are built (the record cleared and filled, the semaphores, the lists, the
// game tasks, a plain game window, the running flag); the shut-down undoes them.
#include "application/application.h"
#include "exec/log.h"
#include "gadget/gadget.h"
#include "game/players/players.h"
#include "game/players/profile.h"
#include "game/script/gamescript.h"
#include "game/system/system.h"
#include "game/tasks/tasks.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "session/session.h"

namespace {

// Brings the game up and takes it down again around the shared record _GameBase. The start-up
// clears that record, fills it from the caller's two structures, and then opens configuration,
// texts, lists, tasks, script and players in that order, with the game window last. The shut-down
// saves the players before it empties the lists and closes the configuration. Both directions walk
// the same table of lists, so a list that is made is also considered for emptying. A start-up that
// gets no window runs the shut-down itself and returns null.
constexpr float kDesignHeight = 1200.0f;
constexpr float kScaleValue = 128.0f;
constexpr uint32_t kWindowFlags = 0x50006;
constexpr uint32_t kAltWindowFlags = 0x501FC;
constexpr uint32_t kWindowMask = 0x1004416;
constexpr uint32_t kWindowColour = 0xFF1E1E1E;
constexpr uint32_t kGameTexts = 10;
constexpr uint32_t kCountries = 64;

// One row describes a list for both directions: InitGameLists uses the name, free function and
// anchoring, EmptyGameLists the size and anchoring.
struct GameList {
    t_List *list;
    const char *name;
    void (*free)(t_Node *);
    uint32_t size;       // of a node, for EmptyList; 0: the free function unlinks
    bool anchored;       // also in the list of all lists
};

// The rows hold addresses of _GameBase members, which stay fixed for the whole run, so the table
// is built once and remains valid after the record is cleared. The count comes from the array's
// size, so a new row needs no other change here.
const GameList *Lists(uint32_t *count)
{
    T_GAME_BASE &g = _GameBase;
    static GameList lists[] = {
        {&g.players, "Players", Game_FreePlayerNode, sizeof(T_PLAYER), true},
        {&g.computerplayers, "Computer Players", Game_FreePlayerNode, sizeof(T_PLAYER), true},
        {&g.networkplayers, "Network Players", Game_FreePlayerNode, sizeof(T_PLAYER), true},
        {&g.saveplayers, "Save players", nullptr, 0, false},
        {&g.categories, "Game Categories", Game_FreeCategoryNode, sizeof(T_GAME_CATEGORY), false},
        {&g.titlevehicules, "Title Vehicules", nullptr, 0, false},
        {&g.attractlist, "Attract list", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.attractfiles, "Attract files", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.splashscreens, "Splash Screens", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.endscreens, "End Screens", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.creditfiles, "CreditFiles", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.attract, "Attract", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.credit, "Credit", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.music, "Music", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.titlelevels, "TitleLevels", Game_FreeTitleLevelNode, sizeof(T_GAME_TITLE_LEVEL), false},
        {&g.titlechampionship, "TitleChampionship", Game_FreeTitleLevelNode, sizeof(T_GAME_TITLE_LEVEL), false},
        {&g.levelrecords, "Level Records", nullptr, 0, false},
        {&g.vehiculeskins, "VehiculeSkins", Game_FreeSkinListNode, sizeof(T_GAME_SKIN_LIST), false},
        {&g.sounds, "Sounds", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.controllertext, "Controller Text", Game_FreeControllerTextNode, sizeof(T_GAME_CONTROLLER_TEXT), false},
        {&g.elements, "Elements", Game_FreeElementNode, sizeof(T_GAME_ELEMENT), false},
        {&g.bitmaps, "Bitmaps", nullptr, 0, false},
        {&g.skinresources, "VehiculeSkin Resource", nullptr, 0, false},
    };
    *count = sizeof(lists) / sizeof(lists[0]);
    return lists;
}

void InitGameLists()
{
    uint32_t count = 0;
    const GameList *lists = Lists(&count);
    for (uint32_t i = 0; i < count; i++) {
        // The three player lists go through AddList, which also enters them in the list of all
        // lists. They must leave through SubList, so the flag has to mean the same in both loops.
        if (lists[i].anchored) {
            AddList(lists[i].list, lists[i].name, lists[i].free, 0);
        } else {
            InitList(lists[i].list, lists[i].name, lists[i].free, 0);
        }
    }
}

void EmptyGameLists()
{
    uint32_t count = 0;
    const GameList *lists = Lists(&count);
    for (uint32_t i = 0; i < count; i++) {
        // A list with a null head is passed over, so neither SubList nor EmptyList is called on
        // it.
        if (lists[i].list->head == nullptr) {
            continue;
        }
        if (lists[i].anchored) {
            SubList(lists[i].list, lists[i].size);
        } else {
            EmptyList(lists[i].list, lists[i].size);
        }
    }
}

// Returns null, after a log line, when there is no window manager or the object cannot be created.
// Nothing is undone here; Game_InitSystem does that.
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
    // The options are read at this late point, after the configuration, script and players have
    // been handled, so a change any of those steps makes to them decides the window's flags.
    window.flags = (_GameBase.GameOptions.load() & GAMEOPT_ALT_WINDOWS) != 0 ? kAltWindowFlags : kWindowFlags;
    window.idcmp = kWindowMask;
    window.message = init->message;
    auto *made = static_cast<t_Window *>(
        CreateObject(&manager->handler, const_cast<char *>(init->windowname), &window));
    if (made == nullptr) {
        myprintf(1, "Game_InitSystem: could not make the game window");
        return nullptr;
    }
    made->UserAreaColour = kWindowColour;
    // The window needs its gadget handler before gadgets can be put in it; the table gadgets, for
    // instance, refuse a window without one.
    NewGadgetHandler(made);
    return made;
}

}  // namespace

// The order matters: later steps read what earlier ones left in _GameBase. The window comes last,
// so a failure there has a single way out, through Game_KillSystem.
t_Window *Game_InitSystem(T_CREATE_APPLICATION *record, T_GAMEINIT *init)
{
    Game_RecordStandIn("Game_InitSystem");
    T_GAME_BASE &g = _GameBase;
    // Clearing has to come before everything else, since all the following lines write into this
    // record.
    Game_ClearGameBase();
    const T_SCREEN_DESC &screen = _IntBase.screens[_IntBase.currentscreen].desc;
    g.scale[0] = kScaleValue;
    g.scale[1] = kDesignHeight;
    // Ratio of the real screen height to the design height of 1200: a screen 900 pixels high gives
    // 0.75, one 1200 high gives 1.0. The division is done in floating point.
    g.vscale = float(screen.height) / kDesignHeight;
    g.colour = init->colour;
    g.apptexts = init->texts;
    g.MenuItems = init->menuitems;
    g.MenuTree = init->menutree;
    g.GameOptions.store(0);
    g.stepspertick = 1;
    InitSemaphore(&g.records, "Records");
    InitSemaphore(&g.profiles, "Profiles");
    g.homepage = init->homepage;
    g.postrace = init->postrace;
    g.appstate = record->state;
    myprintf(3, "Opening Game config file");
    Game_OpenGameConfig(init->configname, init->major, init->minor);
    // The seed is taken from the configuration, so this has to follow its opening.
    Game_SetSeedFromConfig();
    myprintf(3, "Opening Game text ");
    InitMText(&g.gametexts, kGameTexts);
    AppInstallMTextFromScript(record->state, &g.gametexts, "Game", "Common");
    InitMText(&g.countries, kCountries);
    AppInstallMTextFromScript(record->state, &g.countries, "Countries", "Common");
    // The lists must be made before the script is opened and the players restored, because the
    // test for an empty player list below relies on g.players being initialised.
    InitGameLists();
    Game_CreateGameTasks();
    myprintf(3, "OpenGameScript");
    OpenGameScript(init->scriptname);
    // Narrowed to 16 bits, and set before the fallback player is created, which takes its category
    // from here.
    g.newcategory = uint16_t(init->newcategory);
    myprintf(3, "RestorePlayersFromConfig");
    RestorePlayersFromConfig();
    // When no player came back, one named "Default" is made and put in slot 0. If even that fails,
    // the start-up goes on with no active player set here.
    if (IsListEmpty(&g.players)) {
        myprintf(3, "Game_CreateNewLocalPlayer");
        if (T_PLAYER *player = Game_CreateNewLocalPlayer("Default", g.newcategory, 0)) {
            Game_SetActivePlayer(player, 0);
        }
    }
    Game_ClearInGameBase();
    t_Window *window = MakeGameWindow(record, init);
    // The shut-down accepts null: it skips the steps that need a window and undoes the rest.
    if (window == nullptr) {
        Game_KillSystem(nullptr);
        return nullptr;
    }
    g.OtherGameWindow = window;
    g.GameWindow = window;
    // The running flag goes up once the window is recorded, so a start-up that failed has not set
    // it.
    Game_SetFlags(GAME_RUNNING);
    Game_StartFTimeUnit(&g.idlewatch);
    Game_StartFTimeUnit(&g.startwatch);
    Game_StartFTimeUnit(&g.secondwatch);
    return window;
}

// Accepts null or a window that is already gone; the two window steps are then skipped and the
// rest still runs.
void Game_KillSystem(t_Window *gamewindow)
{
    Game_RecordStandIn("Game_KillSystem");
    T_GAME_BASE &g = _GameBase;
    Game_ClearFlags(GAME_RUNNING);
    if (gamewindow != nullptr && IsWindow(gamewindow)) {
        // The child windows are told to terminate while the lists, texts and players still exist,
        // so their handling of the message can still use them.
        SendMessageToWindowList(&gamewindow->children, 0, ACT_TERMINATE, nullptr);
    }
    // The tasks are deleted ahead of the saving and the emptying, so those steps work on data the
    // game tasks no longer change.
    Game_DeleteGameTasks();
    myprintf(3, "Saving new configs and best times");
    // Saving has to come before EmptyGameLists frees the players and before the configuration is
    // closed.
    Game_SavePlayerInfo();
    // The slots point at players owned by the lists, so they are cleared before those nodes are
    // freed and left dangling.
    for (auto &slot : g.activeplayers) {
        slot = nullptr;
    }
    EmptyGameLists();
    Game_CloseGameConfig();
    FreeMText(&g.gametexts);
    FreeMText(&g.countries);
    for (STRING &name : g.fontnames) {
        FreeString(&name);
    }
    // A semaphore without a mutex is skipped, so one that was not set up is not freed.
    if (g.records.mutex != nullptr) {
        FreeSemaphore(&g.records);
    }
    if (g.profiles.mutex != nullptr) {
        FreeSemaphore(&g.profiles);
    }
    g.OtherGameWindow = nullptr;
    g.GameWindow = nullptr;
    // The window is checked again, since the steps in between include messages to its children. It
    // is closed after the record has let go of its pointers.
    if (gamewindow != nullptr && IsWindow(gamewindow)) {
        CloseSessionApplication(gamewindow);
    }
    myprintf(3, "Game has terminated successfully");
    Game_ClearFlags(GAME_RUNNING);
}
