// The race game's base records and its small shared services. `_GameBase` lasts from the
// game's start-up to its end; `_InGameBase` holds one race and is cleared at every level
// start. The game module stands above the shell: the application module reaches the game's
// open function only through `SetApplicationOpen` (main's start-up installs it), and the car
// and the dynamics reach the game only through the hook records the game fills while it runs
// (car/gameservices.h, object/gameservices.h).
// Threads: `GameFlags`, the frame counter, the game clock, time left and race over are
// written on the control pass and read by the display pass and the window functions, so
// they are atomics; `GameFlags` changes only through Game_SetFlags and Game_ClearFlags.
// Sections: records of the rooms, the calendar, the start-up record, option bits, list
// nodes, the game base, the in-game base, flags, the game clock and calendar, random picks,
// categories, small services, node free functions, the stand-in record.
#pragma once
#include <atomic>
#include <cstdint>
#include "exec/lists.h"
#include "exec/mtext.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "geodex/matrix.h"
#include "object/gameservices.h"
#include "sound/manager.h"

struct APPLICATION_STATE;
struct T_CREATE_APPLICATION;
struct T_FONT;
struct T_TEXTURE;
struct T_TEXTURE_BANK;
struct t_Handler;
struct t_Replay;
struct t_Window;
struct t_scene;
struct t_object;
struct T_3D_CONTEXT;
struct T_FOG;
struct T_TOOL_SETUP;
class cDynWorld;
class cCar;
class cSound;
struct T_SOUND_RESOURCE;

// ---- records of the rooms ---------------------------------------------------------------------

struct T_PLAYER;            // a player profile (game/players)
struct T_XGAME_HANDLER;     // the handler of one race view (game/race/inrace.h)
struct T_MENU_ITEM;         // the menu item table (game/frontend)
struct T_MENU_TREE;         // the menu structure table
class cOnlineAccount;       // the online account (game/online)
struct T_GAME_TASK;         // a game task with its hooks (game/tasks/tasks.h)

// The description and result of one race (24 bytes where it is stored: the records blob
// writes and reads it field by field, game/records/records.h). Medals: 0 gold, 1 silver,
// 2 bronze, 3 none.
constexpr uint32_t RACE_DESC_BYTES = 24;
struct T_RACE_DESC {
    uint32_t racetime;               // ms
    uint8_t gridslot;
    uint8_t place;                   // 0 first
    uint8_t damage;                  // percent, 0 to 100
    uint8_t fastestlap;              // 1: no car of the race had a better best lap
    uint8_t lapmedal;
    uint8_t racemedal;
    uint8_t rankclass;               // 0 to 2 used
    uint8_t gamemode;
    uint8_t unbeaten;                // 1 when set up; cleared by any race not won
    uint8_t bonuslevel;              // multiplier of the bonus factor
    uint8_t events;                  // of the series; 1 for a single race
    uint8_t laps;                    // the record kind byte of a record entry
    uint32_t score;
    uint32_t bestlap;                // ms
};
static_assert(sizeof(T_RACE_DESC) == RACE_DESC_BYTES, "the race description is 24 bytes");

// The game configuration record (472 bytes in its file, game/players/profile.h reads and
// writes it field by field); image keeps the record as read, so bytes no field names survive.
constexpr uint32_t GAME_CONFIG_SIZE = 472;
constexpr uint32_t GAME_CONFIG_LEVELS = 32;
struct T_GAME_CONFIG {
    T_TOOL_SETUP *setup;     // the tool set-up resource the block belongs to
    uint16_t major, minor;   // version of the block: 1.12
    uint32_t flags;          // 0x40 profiles downloaded once, 0x80 no upload at start-up
    uint16_t windows[6];     // window positions; 2 and 3 the dynamics window's x and y
    uint16_t playercount;    // "Players" records in the players file
    uint16_t computercount;  // "Computer Players" records
    uint16_t introword;      // with GAMEOPT_NO_INTRO: start without the intro
    uint32_t seed;           // of the game's random generator (16 bits drawn)
    uint32_t totalsize;      // of the players file image
    float gamma[3];          // red, green, blue gamma correction
    uint16_t activeindex[4]; // list index in "Players" of the active player of each slot
    uint32_t previewsize;    // skin preview size
    uint32_t rankingsize;    // of the last online score ranking
    uint32_t levelrankings[GAME_CONFIG_LEVELS];
    uint8_t image[GAME_CONFIG_SIZE];
};

// A reward record: the element names it gives, their bitmaps once loaded for display and the
// stored access values. A player's access table and the game's and level's element sets
// take this form.
struct T_REWARD_RECORD {
    t_List elements;                 // "Elements": T_GAME_ELEMENT
    t_List bitmaps;                  // "Bitmaps": item pictures loaded for display
    uint32_t *values;                // at most three; not used for players
    uint32_t count;
};

// A start position of "StartPos": a grid spot object of the world and its placement.
struct T_GAME_START_POSITION {
    t_Node node;                     // name: the object's
    t_object *object;                // the world's "Start%02lu"
    FMATRIX matrix;                  // world, as the world loaded
};

// A node of "Season Textures": a name and its four texture names, all owned.
struct T_GAME_SEASON_TEXTURES {
    t_Node node;                     // name: the first text's
    STRING name;
    STRING textures[4];
};

// A node of "CheckPoints": a checkpoint object of the world.
struct T_GAME_CHECKPOINT {
    t_Node node;                     // name: the object's
    t_object *object;
    uint16_t bit;                    // 1 << its place in name order; 0 from the 17th on
};

// An entry of the level's camera table: one track camera (game/cameras/cameras.h).
struct T_LEVEL_CAMERA {
    uint8_t type;                    // camera type, 7 by default
    uint8_t zoommode;                // 2 by default
    uint8_t dolly;                   // 0 by default; not 0: the dolly of the placement
    uint8_t setting;                 // the second setting, 1 by default
    uint8_t condition;               // when the camera may be chosen, 0 to 6
    uint8_t used;                    // set when shown
    uint16_t number;                 // of its object in the scene's camera list, from 1
    int32_t nearfov, farfov;         // degrees x 2000: 45,000 and 120,000 by default
    uint32_t zone, zonepoint;        // the track zone and point nearest to it
    uint32_t animlength;             // 1, or its animation's
    fvector position;
    T_3D_CONTEXT *camera;            // the scene's camera object
};

// A hook of the world reset with it (a particle system's, an animation's).
struct T_GAME_WORLD_HOOK;
typedef void (*t_GameWorldHookReset)(T_GAME_WORLD_HOOK *hook);
struct T_GAME_WORLD_HOOK {
    t_Node node;
    t_GameWorldHookReset reset;
};

// The loaded level: its scenes, texts, lists, cameras, tracks and element set. InitLevel makes
// it empty and Game_FreeLevel empties it again (game/level/level.h).
struct T_GAME_LEVEL {
    t_scene *scene;                  // the level scene; null while no level is loaded
    t_scene *raceoverscene;          // of the level run
    t_scene *trophyscene;
    STRING name;                     // owned: the level's
    STRING sky;                      // owned: the sky texture named by SKY
    STRING sun;                      // owned: the sun texture named by SUN_TEXTURE
    t_List startpos;                 // "StartPos": T_GAME_START_POSITION in grid order
    t_List seasontextures;           // "Season Textures": T_GAME_SEASON_TEXTURES
    t_List followvals;               // "FollowVals": the level's follow values
    T_TABLE cameras;                 // T_LEVEL_CAMERA, one per camera of the level scene
    t_List checkpoints;              // "CheckPoints": T_GAME_CHECKPOINT, in name order once numbered
    T_REWARD_RECORD elements;        // the level's element set ("Rewards")
    t_List worldhooks;               // "World Hooks": T_GAME_WORLD_HOOK, reset with the world
    T_TABLE tracks;                  // T_TRACK: the world's AI tracks; none without "Path01"
    T_FOG *fog;                      // the level scene's fog record
    float skill;                     // of the level, 1.0 unless SKILL says otherwise
    uint32_t checkpointmask;         // every checkpoint's bit
    uint32_t loaded;                 // 1 while the world is loaded
    uint32_t memory[3];              // bytes in use before the load: main, texture and mesh memory
};

// The rules of the current race (24 bytes in the design); the race run reads the rest.
struct T_LEVEL_RULES {
    uint8_t bytes[20];       // byte 1: laps
    uint32_t timelimit;      // ms; 0 no limit
};

// ---- the calendar -------------------------------------------------------------------------------

// T_DATE {year, month 0 to 11, day from 1} is exec's (exec/strings.h).
struct T_TIME {
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
};

// ---- the start-up record ----------------------------------------------------------------------------

typedef uint32_t (*t_GameWindowMessage)(t_Window *window, uint32_t item, uint32_t message, void *data);
typedef void (*t_GameHomePage)();
typedef void (*t_GamePostRacePage)(t_Window *inracewindow);

// Built on the stack of the open function and read by Game_InitSystem; fields in order.
struct T_GAMEINIT {
    const char *windowname;          // the game window's name
    const char *configname;          // "AppZVXConfig": the game configuration's tool set-up
    const char *recordsname;         // "AppZVXRecords": the best-times configuration's tool set-up
    const char *scriptname;          // "Game.ini": the game resource script
    uint32_t exportrequest;          // non-zero: the creation record named a file to export
    t_GameWindowMessage message;     // of the game window
    t_GameHomePage homepage;         // opens the home page whenever the game returns to the front end
    t_GamePostRacePage postrace;     // called with the in-race window when a race ends
    T_MTEXT *texts;                  // the application's texts ("Game" of "Common", 500 entries)
    uint16_t major, minor;           // version of the game configuration block: 1.12
    uint32_t colour;                 // ARGB of the application
    uint32_t newcategory;            // the car category id new players get
    const T_MENU_ITEM *menuitems;
    const T_MENU_TREE *menutree;
};

// ---- option bits (GameOptions) ---------------------------------------------------------------------

enum : uint32_t {
    GAMEOPT_NO_FADES = 0x1,            // no screen fades; the loading screen drawn once before its fade
    GAMEOPT_CONFIRM_QUIT = 0x4,        // Quit asks for confirmation
    GAMEOPT_NO_INTRO = 0x8,            // with the configuration's intro word: no intro
    GAMEOPT_START_PAUSED = 0x10,       // every race starts paused; animated objects stand still
    GAMEOPT_WIRE_FRAME = 0x20,         // the world drawn in wire frame
    GAMEOPT_NO_COUNTDOWN = 0x80,
    GAMEOPT_REPLAY_LOOP = 0x800,       // the replay of the race just driven starts again at its end
    GAMEOPT_ALT_WINDOWS = 0x1000,      // alternative flags of the game, in-race and menu windows
    GAMEOPT_QUICK_ATTRACT = 0x2000,    // attract replays after 5,000 ms of idle time, not 20,000
    GAMEOPT_KEEP_TITLE_CARS = 0x4000,  // keep the title cars when all menus close
    GAMEOPT_SPLASH = 0x8000,           // splash screens and intro at start, end screens at quit
    GAMEOPT_RACE_OPTION_1 = 0x20000,   // sets GameFlags 0x10000 at each level install
    GAMEOPT_RACE_OPTION_2 = 0x40000,   // sets GameFlags 0x20000 at each level install
    GAMEOPT_SURFACE_EDITOR = 0x80000,  // while the surfaces editor is open
    GAMEOPT_QUIT_WINDOW_ONLY = 0x200000,   // Quit only closes the game window
    GAMEOPT_CAR_VIEW = 0x1000000,      // read by the 3D car view
};

// ---- list nodes ---------------------------------------------------------------------------------------

// A node of a name list of the game resource script ("Attract list", "Music" ...).
struct T_GAME_NAME_NODE {
    t_Node node;                     // name: the text's
    STRING text;                     // owned
};

// A title level entry ("TitleLevels", "TitleChampionship").
struct T_GAME_TITLE_LEVEL {
    t_Node node;                     // name: the first text's
    STRING texts[5];                 // owned: the level name, NAME, LOADING, BITMAP, ENDSCREEN
    uint32_t info[5];                // INFO: the level information page's five values
};

// A car category of "Game Categories".
struct T_GAME_CATEGORY {
    t_Node node;                     // the category's name
    t_List vehicules;                // "Game Vehicules"
    t_List worlds;                   // "Game Worlds": the levels
    t_List championships;            // "Championships"
    t_List modes;                    // "Game Modes": T_GAME_MODE_NODE
    uint32_t id;
};

// A game mode of a category's "Game Modes": named by its keyword (a static text).
struct T_GAME_MODE_NODE {
    t_Node node;
    uint32_t mode;                   // 0 to 8
};

// An element of an element set ("Elements" of the game, a player's access table): the name
// node with its owned text and its state (0 unlocked; the reward value otherwise).
struct T_GAME_ELEMENT {
    t_Node node;                     // name: the text's
    STRING name;                     // owned
    uint32_t state;
};

// The skins of one vehicle ("VehiculeSkins").
struct T_GAME_SKIN_LIST {
    t_Node node;                     // the vehicle's name
    t_List skins;                    // name nodes: one per skin
    STRING texts[2];                 // owned: the vehicle and its folder
};

// A controller's name texts ("Controller Text").
struct T_GAME_CONTROLLER_TEXT {
    t_Node node;                     // the controller's name
    STRING name;                     // owned
    T_MTEXT texts;
};

// ---- the game base ---------------------------------------------------------------------------------------

constexpr uint32_t GAME_MENU_DEPTH = 16;
constexpr uint32_t GAME_FONTS = 6;
constexpr uint32_t GAME_ACTIVE_PLAYERS = 4;
constexpr uint32_t GAME_WINDOW_NAMES = 4;
constexpr uint32_t GAME_TYPED_CODE = 18;        // characters the typed-code buffer holds
constexpr uint32_t GAME_INTERFACE_IMAGES = 5;
constexpr uint32_t GAME_INTERFACE_BANKS = 7;
constexpr uint32_t GAME_TICK_TIME = 16;        // ms each unpaused "main game" tick adds to the game clock
constexpr uint32_t GAME_BANK_OPEN = 460;       // open flags of every texture bank and font the game opens
constexpr uint32_t GAME_COLOUR = 0xFFD8E4D0;   // 216, 228, 208, 255: the application colour

// Fonts of the game (the game resource script names them).
enum : uint32_t {
    GAME_MENU_FONT = 0, GAME_TITLE_FONT = 1, GAME_DETAIL_FONT = 2, GAME_PAGE_FONT = 3, GAME_BUTTON_FONT = 4,
    GAME_SMALL_FONT = 5,
};

// The 14 interface textures of the front end, in the order OpenZVX_MenuResources loads them.
struct T_GAME_INTERFACE {
    T_TEXTURE *images[GAME_INTERFACE_IMAGES];      // SliderBack, SliderBackHilight, MainMenuBack, ResourceLock, MainMenuShadow
    T_TEXTURE_BANK *banks[GAME_INTERFACE_BANKS];   // AlphaShadow, AlphaShadow32, NewInterface16/32/64, Flags, League
    T_TEXTURE *spare;                              // always null
    T_TEXTURE *colour;                             // one texel of the application colour
};

// The front end's and the in-race display's layout of the game resource script: positions and
// sizes in screen pixels (design pixels times the scales, truncated), the front-end car view's
// camera and the colours.
struct T_GAME_LAYOUT {
    uint16_t menupos[2], menusize[2], menuspace[2];
    uint16_t pagepos[2], pagesize[2], pagestep[2];
    uint16_t pagetitlepos[2], pagetitlesize[2];
    uint16_t tabstep[2];
    uint16_t playerinfopos[2];
    uint16_t pausepos[2], pausesize[2];
    uint16_t prevbuttonpos[2], nextbuttonpos[2], backbuttonpos[2];
    uint16_t radarpos[2], radarsize[2];
    float camanglez, camangley;      // radians
    float camdist, camminzoom, cammaxzoom;
    uint32_t menutextcolour[3];      // normal, highlighted, disabled
    uint32_t radarcolour;
    uint32_t dotcolour[3];           // player, opponents, dead
    uint16_t dotsize[3];             // screen pixels
};

// Made zero by its static construction (the menus closed, the race descriptions clear, the
// semaphores not yet made) and by Game_ClearGameBase.
struct T_GAME_BASE {
    // -- lists (in their designed order; "Players", "Computer Players", "Network Players" also in the list of all lists)
    t_List players;                  // "Players": T_PLAYER
    t_List computerplayers;          // "Computer Players"
    t_List networkplayers;           // "Network Players"
    t_List saveplayers;              // "Save players"
    t_List categories;               // "Game Categories": T_GAME_CATEGORY
    t_List titlevehicules;           // "Title Vehicules"
    t_List attractlist, attractfiles, splashscreens, endscreens, creditfiles, attract, credit;   // T_GAME_NAME_NODE
    t_List titlelevels, titlechampionship;   // T_GAME_TITLE_LEVEL
    t_List music, sounds;            // T_GAME_NAME_NODE
    t_List levelrecords;             // "Level Records": "BestTimes" and "BestScores" per level
    t_List vehiculeskins;            // "VehiculeSkins": T_GAME_SKIN_LIST
    t_List skinresources;            // "VehiculeSkin Resource"
    t_List controllertext;           // "Controller Text": T_GAME_CONTROLLER_TEXT
    t_List elements, bitmaps;        // the game's element set: "Elements" and "Bitmaps"
    t_List messages;                 // "Messages", the game's message list: T_GAME_NAME_NODE (the tutorial's)

    // -- windows and menus
    t_Window *OtherGameWindow;       // the game window: the application's main window
    t_Window *GameWindow;            // the window the menu pages open over
    t_Window *CurrentMenuWindow;     // the page that receives the menu's item messages
    t_Window *inracemenu;            // the menu page over a running race; null none
    t_Window *loadingwindow;         // the loading screen
    t_Window *loadingbar;            // its "Progress" bar
    t_Window *TopMenuWindow;         // the menu on top of the stack; null when the stack is empty
    t_Window *MenuStack[GAME_MENU_DEPTH];
    uint32_t CurrentMenuId;          // depth of the menu stack
    uint32_t MenuItemCodes[GAME_MENU_DEPTH];   // the item code current on each level

    // -- fonts, players, tasks
    STRING fontnames[GAME_FONTS];
    T_FONT *fonts[GAME_FONTS];       // null when the name opens nothing
    T_PLAYER *activeplayers[GAME_ACTIVE_PLAYERS];
    uint32_t playervalues[GAME_ACTIVE_PLAYERS];
    cOnlineAccount *account;
    T_GAME_TASK *maintask;           // "main game"
    T_GAME_TASK *pretask;            // "pre main game"
    t_Handler *displayhandler;       // "Game Display"
    T_MTEXT *apptexts;               // T_GAMEINIT field 9
    T_MTEXT gametexts;               // the game text table (10 entries)
    T_MTEXT countries;               // the "Countries" table (64 entries)
    T_TIMEUNIT idlewatch;            // ms of the game clock; restarted when the game window is activated
    T_GAME_CATEGORY *activecategory; // of the active player
    t_GameHomePage homepage;         // T_GAMEINIT field 7
    t_GamePostRacePage postrace;     // T_GAMEINIT field 8
    APPLICATION_STATE *appstate;     // of the game application
    const T_MENU_ITEM *MenuItems;    // T_GAMEINIT field 14
    const T_MENU_TREE *MenuTree;     // T_GAMEINIT field 15
    void *PageSequence;              // the running page sequence node, or null
    t_Semaphore profiles;            // "Profiles": the player lists
    t_Semaphore records;             // "Records": the records and best times
    T_RACE_DESC racedescs[2];        // the last race result, the current race description
    // The medal thresholds of the level (ms): gold, silver, bronze; made by Game_LoadReferenceTimes.
    uint32_t lapmedals[3];
    uint32_t racemedals[3];
    uint32_t racereferences[3];      // REF_RACE as read: game modes 1 to 3
    t_List championshiplevels;       // "Levels": of the current championship, in order
    T_REWARD_RECORD championshiprewards;   // of the current championship
    uint16_t championshipevents;     // events of the current championship: its levels
    T_GAME_CONFIG *config;           // the game configuration block; null before the start-up opens it

    // -- the level and the race
    T_GAME_LEVEL level;
    T_LEVEL_RULES rules;
    t_Replay *replay;                // given to Game_RunLevel
    uint32_t bestlapreference;       // 0xFFFFFFFF none
    uint32_t levelmusic;
    t_GameWindowMessage levelmessage;   // given to Game_RunLevel
    cDynWorld *world;                // the level's physics world; created at each level start
    cDynWorld *holdingworld;         // the cars not in the scene's world wait here (game/vehicles)
    t_object *lastcarobject;         // the display object of the last vehicle loaded
    t_List carsbyid;                 // "Cars": T_KEY_NODE, the cars loaded, by id from 1 (the display's)
    std::atomic<uint32_t> framecounter;   // unpaused "main game" ticks since the objects were set up
    std::atomic<uint32_t> GameFlags;      // GAME_ (object/gameservices.h): only through Game_SetFlags and Game_ClearFlags
    std::atomic<uint32_t> GameOptions;    // GAMEOPT_: the active player's option word
    uint32_t activations;            // Game_HPRefresh calls
    void *previouskeyhook;           // the global key hook before the game's
    uint16_t activeplayer;           // the local player whose profile shows, 0 to 3
    uint16_t playersinrace;          // local players and in-race views
    uint16_t computerplayercount;    // asked for
    uint16_t networkgame;            // non-zero in a network session
    uint16_t racewords[2];           // cleared by the post-install step
    uint16_t laps;                   // rules byte 1
    uint16_t GameMode;               // 0 to 11
    uint16_t substate;               // 1 after the object set-up of run mode 0, 2 after run mode 1
    uint16_t duelround, duelrounds;
    uint16_t championshipevent;
    uint16_t rounds;                 // 1, or 2 in game mode 3
    uint16_t newcategory;            // T_GAMEINIT field 13
    uint16_t tiremarks;              // the active player's tire-mark level
    uint16_t networkrace;            // 1 in a network race
    uint16_t racevalue;              // 100, or the difficulty or category value
    float scale[2];                  // 128.0 and the design height (1200.0)
    float hscale, vscale;            // screen width and height over the design's
    T_GAME_LAYOUT layout;            // of the game resource script's "SCREEN_RES"
    T_TIMEUNIT startwatch;           // ms of the game clock since start-up
    uint32_t introskip;
    uint32_t texturelimit;           // the graphics module's texture size limit at start-up
    const char *CurrentInfoText;     // of the gadget under the pointer; cleared at each level install
    T_GAME_INTERFACE interface;      // the 14 interface textures
    void *skinhandler;               // the skin resource handler
    T_TIMEUNIT secondwatch;          // ms of the game clock since start-up
    uint32_t BuildMenuId;            // the option page Game_BuildMenuPage builds next
    uint32_t selection[2];           // front-end selection values: 0 and 0xFFFFFFFF when the game opens
    uint32_t colour;                 // ARGB, T_GAMEINIT field 12
    uint32_t menutint;               // ARGB of the menu buttons
    uint32_t CurrentItemCode;
    uint32_t MenuClosing;            // 1 while a close request waits for its answer
    uint32_t stepspertick;           // physics frames run by one "main game" tick; 1
    // -- the start-up's own
    T_TOOL_SETUP *bestsetup;         // "AppZVXRecords", the best-times set-up: its block is the records blob of the
                                     // entries of no local player; null until opened
    STRING windownames[GAME_WINDOW_NAMES];   // "Game Window 0" to "Game Window 3"
    t_Handler *animationhandler;     // "GameAnimation" on the display list; null none
    char typedcode[GAME_TYPED_CODE + 1];     // what was typed outside a race, for the code word
    uint32_t typedcount;             // characters in typedcode
    // -- follow values (game/cameras)
    t_List followsources;            // "GameFV": the sources of the follow values
    uint32_t camerareset;            // set when the camera animations are rewound
    void *animhook;                  // "Anim hook" (T_Hook); null none
    // The online status words live in the transport's _OnlineBase (online/online.h).
    // -- game sounds and music (game/sound)
    T_SOUND_RESOURCE *menusounds;    // "MenuSounds" bank, or null
    T_SOUND_RESOURCE *musics;        // "Musics" bank, or null
    T_SOUND_RESOURCE *hitbank;       // "Hit", or null
    T_SOUND_RESOURCE *rollbank;      // "Roll": looping, or null
    T_SOUND_RESOURCE *slipbank;      // "Slip": looping, or null
    cSound *currentmusic;            // the member of "Musics" last started, or null
    T_SOUND_FADER effectsfader;      // gain of the game's effects: step 0.2, smoothing on after set-up
    float effectsvolume;             // the gain the effects level asks for
    uint32_t silencecount;           // ticks left with the effects faded out
    uint32_t videodump;              // not 0: the race view is dumped (setting "VideoDump")
    uint32_t videonumber;            // of the dump folder "Videos\Video%02lu" (setting "VideoNumber")
    // -- the network game (game/network); the number of its players is networkgame
    uint8_t localstartnumber;        // the local active player's start number in a network race
};

extern T_GAME_BASE _GameBase;

// ---- the in-game base ------------------------------------------------------------------------------------------

constexpr uint32_t GAME_VIEWS = 4;
constexpr uint32_t GAME_RACERS = 16;

// One car of the race and whose it is; the vehicle loading fills the table.
struct T_GAME_RACER {
    T_PLAYER *player;                // null for a car of no player
    T_PLAYER *replayrecord;          // the record a replay drives the car with (a replay's), or null
    cCar *car;                       // null: no car
    int16_t opponentsdetail;         // the detail bias a car gets when its race is over
};

// The level map frame the world's "MapBox" object gives the in-race display.
struct T_GAME_MAP_BOX {
    T_TEXTURE *texture;              // the box's map; the scene's material keeps it
    float position[3];               // m, world: the box's centre
    uint32_t size[3];                // m: the box's sides
};

// Zero when made and when cleared (Game_ClearInGameBase).
struct T_INGAME_BASE {
    T_GAME_RACER racers[GAME_RACERS];   // the first `cars` are in the race
    uint16_t countdownstep;
    uint16_t countdownvisible;       // 1 while the lamps show
    uint32_t countdowntime;          // ms since the last step
    uint16_t countdownlamps[5];      // 0 off, 1 red, 2 green
    T_XGAME_HANDLER *handlers[GAME_VIEWS];   // one per view; null none
    int16_t mapbox[7];               // the level map frame
    T_GAME_MAP_BOX map;              // of the world's "MapBox"
    void (*cameracallback)(T_XGAME_HANDLER *view);
    t_GameWindowMessage levelmessage;   // of the running level
    void (*customlevelinit)(uint32_t stage);   // null: the game leaves it so
    void *rollinghook;               // "Rolling hook" while a rolling start runs (T_Hook)
    uint32_t laptable[16];        
    uint32_t pointstable[16];
    uint32_t raceticks;              // ticks since the race ended
    uint32_t framestats;          
    uint16_t inracewindows;
    int16_t scenedetail;
    uint16_t computercars;           // on the grid
    uint16_t cars;                   // computer cars plus local players: racers in use
    uint32_t finished;               // 1 when a race is closed by its window
    uint32_t networkready;        
    uint8_t options[8];           
    std::atomic<uint32_t> gameclock;    // ms of unpaused "main game" ticks
    std::atomic<uint32_t> timeleft;     // ms under the race time limit
    std::atomic<uint32_t> raceover;     // 0 while the race runs; the reason, or 1 when the time ran out
    uint32_t raceoverhold;           // non-zero: the time limit does not end the race
    uint32_t racecounters[2];
    float animationtimes[3];         // s: saved global, global, camera
    uint32_t runmode;                // of the running level
    T_PLAYER *ghostplayer;           // the ghost's player while a ghost race runs; owned (Game_RemoveGhostPlayer)
    uint32_t endframe;               // the end sequence's frame from 1; 0 while none runs
    uint32_t distancepoint;          // the track point the distance panel measures to
    float gapcolour[3] = {255.0f, 255.0f, 255.0f};   // the gap panel's colour of the last frame
};

extern T_INGAME_BASE _InGameBase;

// Both records back to their constructed state (the semaphores are left to their owner).
void Game_ClearGameBase();
void Game_ClearInGameBase();

// ---- flags ------------------------------------------------------------------------------------------------------

// Each publishes the new word to _GameCarBase.flags and _GameDynamicsBase.flags before it
// returns; the world takes the bits its steps read between two steps of the control pass.
uint32_t Game_SetFlags(uint32_t bits);     // the word after
uint32_t Game_ClearFlags(uint32_t bits);   // the word after
inline uint32_t Game_GetFlags() { return _GameBase.GameFlags.load(std::memory_order_acquire); }
inline bool Game_RaceRuns() { return (Game_GetFlags() & GAME_IN_RACE) != 0; }
// The bits of GameFlags that the car's and the dynamics' steps read.
constexpr uint32_t GAME_STEP_FLAGS = GAME_LAPS_NOT_COUNTED | GAME_COUNTDOWN | GAME_ALTERNATIVE_CAR | GAME_OPEN_MODE_2 |
                                     GAME_SHADOW_ZONES | GAME_JET_ALLOWED | GAME_CONTROLS_LIVE | GAME_DAMAGE |
                                     GAME_SETTLING;
// Between two steps: the world takes the step bits of GameFlags (a no-op when it has them).
void Game_PublishFlagsToWorld(cDynWorld *world);
// The physics frames of one "main game" tick, also published as _GameCarBase.takeover (the
// car gives its driving to the computer above 1).
void Game_SetStepsPerTick(uint32_t steps);

// ---- the game clock and the calendar ------------------------------------------------------------------------------

void Game_StartFTimeUnit(T_TIMEUNIT *unit);    // start := the game clock
uint32_t Game_StopFTimeUnit(T_TIMEUNIT *unit);  // ms since the start
void Game_SetDate(T_DATE *date, uint16_t year, uint8_t month, uint8_t day);
void Game_SetTime(T_TIME *time, uint8_t hours, uint8_t minutes, uint8_t seconds);
// One day on: 31 days in odd months, month 2 has 29 in years that are multiples of 4 and 28
// else, 30 the others; after month 11 month 0 of the next year. Stored dates rely on it.
void Game_NextDay(T_DATE *date);
// Seconds, then minutes, then hours, each carrying into the next; each 24 hours a day.
void Game_IncTime(T_DATE *date, T_TIME *time, uint8_t hours, uint8_t minutes, uint8_t seconds);

// ---- random picks ---------------------------------------------------------------------------------------------------

void Game_SetSeed(uint16_t seed);             // the game's generator (SeedRandom)
void Game_SetSeedFromConfig();                // with the configuration's seed; nothing without one
// Null for an empty list; else draws until it draws a node whose counter is no greater than
// any other, counts it and returns it. One counter per node.
t_Node *Game_PickRandomNodeWithEqualise(t_List *list, uint32_t *counters);

// What the computer players' maker asks of a new player (the computer players page, issue
// 10.105, adds to it).
constexpr uint32_t GAME_SKIN_NAME = 64;
struct T_AUTO_PLAYER_CREATE {
    char skin[GAME_SKIN_NAME];       // the skin picked
};
// The vehicle's skin list of "VehiculeSkins" by the counters of that vehicle (one array of
// counters per vehicle, by its position in the list); "Black" when it has none.
void Game_PickRandomSkin(T_PLAYER *player, uint32_t **counters, T_AUTO_PLAYER_CREATE *create);
// The same for a vehicle given by name: the core of Game_PickRandomSkin.
void Game_PickRandomSkinOf(const char *vehicle, uint32_t **counters, T_AUTO_PLAYER_CREATE *create);

// ---- categories ---------------------------------------------------------------------------------------------------

const char *Game_GetCountryText(uint32_t id);
T_GAME_CATEGORY *Game_GetActiveCategory();
t_List *Game_GetCategoryCarList();                 // of the active category; null without one
T_GAME_CATEGORY *Game_FindCategoryById(uint32_t id);
t_List *Game_GetCategoryCarListById(uint32_t id);  // null when no category has the id
t_List *Game_GetCategoryLevelListById(uint32_t id);
t_List *Game_GetCategoryModeListById(uint32_t id);

// ---- small services -----------------------------------------------------------------------------------------------

// Sets the bits when not all of them are set (1), else clears them (0).
uint8_t Game_ChangeAndSet(uint32_t *word, uint32_t bits);
void Game_SetGamma();                      // from the configuration's three floats
void Game_HideTaskBar(uint32_t keep);      // unless keep
void Game_HPRefresh(t_Handler *handler);   // "hprefresh": TopMenuWindow active while the count is below 5
// Packs the players into the game configuration and saves its tool set-up resource.
void Game_SavePlayerInfo();
// Holds one of the game's semaphores ("Profiles", "Records") for a scope; nothing while the
// semaphore is not made (before the start-up, in tests of one room).
class GameSemaphoreHold {
public:
    explicit GameSemaphoreHold(t_Semaphore *s) : semaphore(s->mutex != nullptr ? s : nullptr)
    {
        if (semaphore != nullptr) {
            ObtainSemaphore(semaphore);
        }
    }
    ~GameSemaphoreHold()
    {
        if (semaphore != nullptr) {
            XReleaseSemaphore(semaphore);
        }
    }
    GameSemaphoreHold(const GameSemaphoreHold &) = delete;
    GameSemaphoreHold &operator=(const GameSemaphoreHold &) = delete;

private:
    t_Semaphore *semaphore;
};

// ---- node free functions (called by EmptyList) -------------------------------------------------------------------

void Game_FreeNameNode(t_Node *node);
void Game_FreeTitleLevelNode(t_Node *node);
void Game_FreeCategoryNode(t_Node *node);
void Game_FreeSkinListNode(t_Node *node);
void Game_FreeControllerTextNode(t_Node *node);
void Game_FreeElementNode(t_Node *node);

// ---- the game's message list ---------------------------------------------------------------------------------------

// The messages the tutorial (game mode 11) shows one after the other, in the order added; a
// copy of the text is kept. Code that runs the tutorial fills the list; it lasts until emptied.
void Game_AddMessage(const char *text);
void Game_EmptyMessages();
uint32_t Game_CountMessages();

// ---- the stand-in record -----------------------------------------------------------------------------------------

// The stand-ins of the rooms that were called, in call order (once the record is full, only
// the count grows); tests read it. Cleared by Game_ClearStandIns.
constexpr uint32_t GAME_STANDIN_CALLS = 256;
struct T_GAME_STANDIN_RECORD {
    const char *calls[GAME_STANDIN_CALLS];
    std::atomic<uint32_t> count;
};
extern T_GAME_STANDIN_RECORD _GameStandIns;
void Game_RecordStandIn(const char *name);
void Game_ClearStandIns();
uint32_t Game_CountStandIn(const char *name);   // calls of that name kept
