// Exec start-up and shut-down, and the language list.
#include "exec/startup.h"

#include <cstring>

#include "exec/crypto.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/mtext.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "exec/tasks.h"
#include "exec/time.h"

namespace {

constexpr uint32_t kSharedBufferSize = 1024;
constexpr uint32_t kSmallestMain = 32u << 20;   // bytes; below it a refusal is final

// Frees the two texts of a language, not the node. The node's name points into the first text, so
// the node must not be looked up by name afterwards.
void FreeLanguageNode(t_Node *node)
{
    auto *language = reinterpret_cast<T_LANGUAGE *>(node);
    FreeString(&language->name);
    FreeString(&language->nativename);
}

// Tries the size, then halves it after each refusal; a refused size below 32 MB ends it.
bool StartMemory(const T_EXEC_INIT *init)
{
    uint32_t size = init->mainsize;
    bool first = true;
    while (!_InitAlloc(size, init->debugsize, init->execmemoff)) {
        // 64 MB is tried, then 32, then 16, and a refusal of 16 is final. A first request below 32
        // MB still gets one halving: 16, then 8. The test for less than 2 stops a size of 0 or 1,
        // which halving could not bring further.
        if ((!first && size < kSmallestMain) || size < 2) {
            myprintf(0, "InitExec: Fatal error. Cannot initialise memory system.");
            return false;
        }
        first = false;
        size /= 2;
    }
    return true;
}

}  // namespace

bool InitExec(T_EXEC_INIT *init)
{
    _ExecBase.startwords[0] = 1;
    _ExecBase.startwords[1] = 0;
    _ExecBase.loghook = nullptr;
    _ExecBase.instance = init->instance;
    _ExecBase.memflags = init->memflags & ~uint32_t(0x8);

    InitList(&_ExecBase.anchor, "Anchor", nullptr, 1);
    _ExecBase.anchor.node.type = NT_LIST;
    AddList(&_ExecBase.semaphores, "Semaphore", nullptr, NT_SEMAPHORE);
    AddList(&_ExecBase.usertime, "UserTime", nullptr, 0);
    AddList(&_ExecBase.userdata, "UserData", nullptr, 0);
    AddList(&_ExecBase.languages, "Languages", FreeLanguageNode, 0);

    _ExecBase.execmemoff = init->execmemoff;
    _ExecBase.capture = init->capture;
    if (!StartMemory(init)) {
        // Undoes the AddList calls above in reverse order, so a failed start leaves these lists
        // unlinked.
        SubNode(&_ExecBase.languages.node);
        SubNode(&_ExecBase.userdata.node);
        SubNode(&_ExecBase.usertime.node);
        SubNode(&_ExecBase.semaphores.node);
        return false;
    }
    InitTaskSystem();

    _ExecBase.tempbuffer = static_cast<char *>(AllocMemType(_ExecBase.defaultmemtype, kSharedBufferSize));
    // A missing buffer does not stop the start; its size of 0 tells users that there is no room.
    _ExecBase.tempbuffersize = _ExecBase.tempbuffer ? kSharedBufferSize : 0;
    _ExecBase.pathbuffer = static_cast<char *>(AllocMemType(_ExecBase.defaultmemtype, kSharedBufferSize));
    _ExecBase.pathbuffersize = _ExecBase.pathbuffer ? kSharedBufferSize : 0;

    InitResourceSystem(init->rootpath);
    _ExecBase.logtofile = init->logmode;
    InitLog(init);
    _ExecBase.loglevel = init->loglevel;

    // The record's name is a fixed array that may be filled to its last byte, so a copy is closed
    // with a zero before it is used as a text.
    char mapfile[sizeof(init->mapfile)];
    std::memcpy(mapfile, init->mapfile, sizeof(mapfile));
    mapfile[sizeof(mapfile) - 1] = 0;
    AllocString(mapfile, &_ExecBase.mapfile);
    FreeString(&_ExecBase.apppath);
    // FreeString leaves the pointer alone when the size is 0, so it is cleared here for a text
    // that is not owned.
    _ExecBase.apppath.text = nullptr;

    AddScriptResourceHandler();
    InitExecCrypto(&_ExecBase.cipher, MakeResourcePath("Auth"));

    _ExecBase.language = static_cast<uint8_t>(init->language);
    InitLanguages();
    // The unit tables must be made before SetCurrentLanguage, whose InstallExecUnits passes over
    // tables that are not made.
    InitExecUnits();
    SetCurrentLanguage(init->language);

    InitHighResClock();
    InitSemaphore(&_ExecBase.controlsem);
    return true;
}

void CloseExec()
{
    FreeString(&_ExecBase.apppath);
    CloseHighResClock();
    FreeExecCrypto(&_ExecBase.cipher);
    CloseResourceSystem();
    CloseTaskSystem();
    SubList(&_ExecBase.usertime, sizeof(T_USERTIME_OBJECT));
    SubList(&_ExecBase.userdata, sizeof(T_USERDATA_OBJECT));
    SubList(&_ExecBase.languages, sizeof(T_LANGUAGE));
    FreeExecUnits();
    FreeSemaphore(&_ExecBase.controlsem);
    FreeMemSafe(_ExecBase.tempbuffer);
    _ExecBase.tempbuffer = nullptr;
    _ExecBase.tempbuffersize = 0;
    FreeMemSafe(_ExecBase.pathbuffer);
    _ExecBase.pathbuffer = nullptr;
    _ExecBase.pathbuffersize = 0;
    FreeString(&_ExecBase.mapfile);
    // The log closes after the other systems, so what they report while closing still finds it.
    // The allocator goes last because the frees above need it.
    CloseLog();
    _CloseAlloc();
}

// ---- languages ------------------------------------------------------------------------

T_LANGUAGE *AddLanguage(const char *name, const char *nativename, uint8_t ordinalstyle, uint32_t number,
                        uint16_t lcid, uint8_t flag)
{
    t_List *list = &_ExecBase.languages;
    // Before InitExec has set up the list its head is null, and no language can be added.
    if (!list->head || !name) {
        return nullptr;
    }
    if (t_Node *found = FindNode(list->head, name)) {
        // A node without a successor is the list's end marker, which means the name was not found.
        if (found->succ) {
            return reinterpret_cast<T_LANGUAGE *>(found);
        }
    }
    // AllocString looks at the old size and text of a STRING before it fills it, so both must
    // start out as zero.
    auto *language = reinterpret_cast<T_LANGUAGE *>(AllocMemC(sizeof(T_LANGUAGE)));
    if (!language) {
        myprintf(0, "AddLanguage: Could not allocate language %s", name);
        return nullptr;
    }
    AllocString(name, &language->name);
    AllocString(nativename ? nativename : name, &language->nativename);
    // The node shares the text of name, which FindNode compares; replacing name later would also
    // require setting this pointer again.
    language->node.name = language->name.text;
    language->number = number;
    language->ordinalstyle = ordinalstyle;
    language->flag = flag;
    language->lcid = lcid;
    AddTail(list, &language->node);
    return language;
}

// Goes by the number field, not by the place in the list; of two languages with the same number
// the first one wins.
static T_LANGUAGE *FindLanguageNumber(uint32_t number)
{
    t_List *list = &_ExecBase.languages;
    if (!list->head) {
        return nullptr;
    }
    for (t_Node *node = list->head; node->succ; node = node->succ) {
        auto *language = reinterpret_cast<T_LANGUAGE *>(node);
        if (language->number == number) {
            return language;
        }
    }
    return nullptr;
}

// An unknown number is still stored, but the ordinal style then stays that of the language before.
void SetCurrentLanguage(uint32_t number)
{
    _ExecBase.language = static_cast<uint8_t>(number);
    _ExecBase.thousands = ',';
    if (const T_LANGUAGE *language = FindLanguageNumber(number)) {
        _ExecBase.ordinalstyle = language->ordinalstyle;
    }
    // Comes after the language is stored, because the unit texts are read from the file named
    // after the current language.
    InstallExecUnits();
}

uint16_t GetLanguageLCID(uint32_t number)
{
    const T_LANGUAGE *language = FindLanguageNumber(number);
    return language ? language->lcid : 0;
}

char *GetSystemIniPath()
{
    return MakeFilename(MakeResourcePath("Scripts"), "system.ini");
}
