// The exec base: all exec state in one global record that other modules read directly,
// and the start-up record the program fills from its defaults, the launcher and the
// command line.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "exec/tasks.h"
#include "exec/crypto.h"

struct T_EXEC_INIT {
    uint32_t mainsize;         // bytes of the main region
    uint32_t debugsize;        // bytes of the debug region; 0 none
    int32_t loglevel;
    uint32_t memflags;         // initial memory flag word; the start-up gives 2
    uint16_t language;
    uint16_t logmode;          // 0 no log file, 1 append, 2 new log
    uint8_t execmemoff;        // 1: every allocation from the C heap
    uint8_t capture;
    char logpath[512];         // folder of "Log.txt", with a trailing backslash
    char rootpath[512];        // installation root, with a trailing backslash
    char mapfile[512];
    uint32_t instance;
    uint32_t soundmem;         // bytes for the sound module
    uint32_t logo;             // 0 suppresses the start-up logo
    char screenmode[64];
    char user[64];
    char session[64];
    char *file;                // a file to open after start
    int32_t shadermode;
    uint32_t monotask;         // 1: mono-task main loop
    uint32_t displayoption;    // 1: vertical synchronisation ("Render Flags" bit 1)
    uint16_t adapter;          // display adapter index
    uint16_t devicetype;       // device type index of the adapter
    uint32_t sounddevice;      // sound output device index
};

typedef void (*t_ExecHook)();

// The slots of the application file hooks (the application module's apphooks.h).
constexpr uint32_t APPHOOK_OPEN = 0;
constexpr uint32_t APPHOOK_PATH = 1;
constexpr uint32_t APPHOOK_SAVE = 2;
constexpr uint32_t APPHOOK_EXISTS = 3;

struct T_EXEC_BASE {
    uint8_t language;
    char thousands;            // thousands separator
    uint8_t unused0;
    uint8_t dateorder;         // 0, 1 or 2
    uint8_t ordinalstyle;      // 0 or 1
    t_List anchor;             // "Anchor": every list made with AddList
    t_List taskwait;           // "TaskWait"
    t_List taskready;          // "TaskReady"
    t_List semaphores;         // "Semaphore"
    t_List memregions;         // "Memory free list"
    t_List unusedlist;
    t_List usertime;           // "UserTime"
    t_List userdata;           // "UserData"
    t_List languages;          // "Languages"
    t_List unusedlist2;
    t_Semaphore unusedsem;
    t_Semaphore memsem;        // "Memory manager"
    t_Semaphore tasksem;       // "Tasks"
    t_Semaphore controlsem;    // unnamed, taken by the control pass
    t_Task systemtask;         // "System Base"
    t_Task *currenttask;
    t_List backgroundtasks;    // "BackgroundTask"
    void (*listerrorhook)(uint32_t code, uint32_t value, void *node);
    t_List *brokenlist;        // the last list found broken
    uint32_t lastfileerror;    // 0 none, 1 cannot read, 2 cannot write, 5 unpacking, 6, 8, 9, 10 header
    uint32_t appopenmode;      // the mode word of the last application open
    uint32_t otherword;        // used by other modules
    uint16_t startwords[2];    // 1 and 0 after InitExec
    uint16_t defaultmemtype;
    uint8_t debugregion;       // 1 when a debug region exists
    uint8_t execmemoff;        // 1: the C heap serves every allocation
    uint32_t capture;
    void (*loghook)(char *text);
    char *tempbuffer;          // the shared 1024-byte text buffer
    uint32_t tempbuffersize;
    uint32_t instance;
    STRING logpath;            // folder of "Log.txt", ends with a separator
    uint32_t logtofile;        // the start-up record's log mode
    char *pathbuffer;          // the second shared buffer, used by MakeFilename
    uint32_t pathbuffersize;
    uint32_t controlperiod;    // ms; the program sets 16
    uint32_t version;          // program version: major, minor, build, revision bytes, high to low
    void *apphooks[4];         // installed by the application module, slots APPHOOK_
    uint32_t memflags;         // MEMF_ bits
    STRING mapfile;
    STRING apppath;            // the path hook keeps its results per thread; cleared at start
    uint32_t allocmode;        // 1 best fit, else first fit
    uint32_t startword;
    int32_t loglevel;
    uint32_t unusedword;
    T_CIPHER_CONTEXT cipher;   // its mode leads
};

extern T_EXEC_BASE _ExecBase;
