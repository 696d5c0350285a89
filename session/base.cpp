// The session module's base record, its texts, its start and its end.
#include <cstdio>
#include <cstring>

#include "application/application.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "intuition/input.h"
#include "limner/bank.h"
#include "selectors/texts.h"
#include "session/session.h"

// Keeps the session module's global record and takes it from start to end. _InitSessionSystem
// registers the resource handler, resets the record, makes its lists, sets hooks in other modules
// and loads the texts. RemoveSessionSystem withdraws hooks, saves the user's settings and then
// frees lists, strings and texts. The text functions treat the session's own tables and the
// selectors' tables as one set. The named-node helpers keep lists of names in which the latest one
// used comes first.
T_SESSION_BASE _SessionBase;

T_MTEXT SessionCommonTexts, SessionQuitTexts, SessionNewTexts, SessionPasswordTexts, SessionViewsTexts,
    SessionDebugTexts, SessionErrorTexts;

namespace {

constexpr const char *kTextScript = "SessionSys";
constexpr uint32_t kTextEntries = 16;

struct Table {
    T_MTEXT *texts;
    const char *section;
};

const Table kTables[] = {
    {&SessionCommonTexts, "Common"}, {&SessionQuitTexts, "Quit"},   {&SessionNewTexts, "New"},
    {&SessionPasswordTexts, "Password"}, {&SessionViewsTexts, "Views"}, {&SessionDebugTexts, "Debug"},
    {&SessionErrorTexts, "Error"},
};

uint32_t FreeExecMemory()
{
    return AvailableMem(_ExecBase.defaultmemtype);
}


void InstallOwnTexts()
{
    for (const Table &t : kTables) {
        InstallMTextFromScript(t.texts, kTextScript, t.section);
    }
}

}  // namespace

// ---- texts -----------------------------------------------------------------------------------------

// The selectors' set-up installs their tables already: the start reads each script once.
void InitSessionTexts()
{
    // The tables are made before any text is installed into them.
    for (const Table &t : kTables) {
        InitMText(t.texts, kTextEntries);
    }
    InitSelectorTexts();
    InstallOwnTexts();
}

void InstallSessionTexts()
{
    // The tables exist already at this point, so only their contents are read again.
    InstallOwnTexts();
    InstallSelectorTexts();
}

void FreeSessionTexts()
{
    for (const Table &t : kTables) {
        FreeMText(t.texts);
    }
    FreeSelectorTexts();
}

// ---- start and end ---------------------------------------------------------------------------------

void FreeNamedNode(t_Node *node)
{
    auto *named = reinterpret_cast<T_NAME_NODE *>(node);
    // The name is freed only when a size was recorded with it, because FreeMem needs that size.
    if (named->node.name != nullptr && named->namesize != 0) {
        FreeMem(named->node.name, named->namesize);
    }
    named->node.name = nullptr;
    named->namesize = 0;
}

T_NAME_NODE *AddNamedNodeHead(t_List *list, const char *name)
{
    auto *node = reinterpret_cast<T_NAME_NODE *>(NewHead(list, sizeof(T_NAME_NODE), nullptr));
    if (node != nullptr) {
        uint32_t size = 0;
        node->node.name = allocString(name, nullptr, &size);
        // A failed name copy records size 0, so FreeNamedNode has nothing to free; the node stays
        // in the list without a name.
        node->namesize = node->node.name != nullptr ? size : 0;
    }
    return node;
}

// Moves a known name instead of adding it twice: with A, B, C in the list, C gives C, A, B, while
// a new D goes in front of them all. A null list head means that the list was never set up.
void MoveNameToHead(t_List *list, const char *name)
{
    if (list->head == nullptr || name == nullptr || name[0] == 0) {
        return;
    }
    t_Node *n = FindNode(list->head, name);
    // A node without a successor is the list's end marker, not an entry.
    if (n != nullptr && n->succ != nullptr) {
        SubNode(n);
        AddHead(list, n);
        return;
    }
    AddNamedNodeHead(list, name);
}

void _InitSessionSystem(std::atomic<uint32_t> *running)
{
    // Taken first so that the difference at the end covers everything set up below.
    const uint32_t before = FreeExecMemory();
    T_SESSION_BASE &b = _SessionBase;
    T_RESOURCEH_INIT init{};
    init.type = RT_SESSIONS;
    init.version = 0;
    init.identifier = 0x5B53435D;   // "]CS[" in memory order
    // The handler gets at least 124 bytes, and more if its structure is larger.
    init.size = 124 > sizeof(T_RESOURCE_HANDLER) ? 124 : sizeof(T_RESOURCE_HANDLER);
    init.command = SessionResourceCommand;
    init.refresh = nullptr;
    init.name = "Sessions";
    init.folder = "Sessions\\";
    init.extension = ".ini";
    init.pri = 0;
    b.handler = NewResourceHandler(&init);
    b.current = nullptr;
    b.currentname = nullptr;
    b.desktop = nullptr;
    b.desktopapp[0] = 0;
    b.sessionslocked = 0;
    b.state = 0;
    b.taskbarsetup = nullptr;
    b.progressbar = nullptr;
    b.reloadrequest = 0;
    b.screenmoderequest = 0;
    b.switchrequest = 0;
    b.logoffrequest = 0;
    b.switchsaves = 0;
    b.opencount = 0;
    b.sessionname[0] = b.requested[0] = b.closing[0] = 0;
    b.memlastopen = b.memfirstopen = b.memdifference = 0;
    b.running = running;
    b.autolaunch = b.displaybackdrop = 0;
    b.openeffect = b.closeeffect = 0;
    b.openeffectcolour = b.closeeffectcolour = 0;
    AddList(&b.recentsessions, "Recent Sessions", FreeNamedNode, 0);
    AddList(&b.startmenu, "Startmenu", nullptr, 0);
    InitList(&b.debugsessions, "Debug Sessions", FreeNamedNode, 0);
    InitList(&b.users, "Users", FreeNamedNode, 0);
    AddResourceList(&b.sessions, "Sessions", nullptr, RT_SESSIONS);
    InitSemaphore(&b.reload, "ReLoadCurrentSession");
    SetListErrorHook(ListErrorHook);
    SetGlobalKeyHook(ScreenshotKeyHook);
    SetToolSetupPathHook(MakeSessionConfigPath);
    SetCloseRefusalHook(RefuseSessionClose);
    SetAskSaveRunningFlag(running);
    SetKeyBindingWriter(WriteKeyBindings);
    InitSessionTexts();
    b.sessionfolder = STRING{};
    b.pathbuffer = STRING{};
    std::snprintf(b.username, sizeof(b.username), "%s", DEFAULT_USER);
    const uint32_t after = FreeExecMemory();
    char amount[64];
    // If more memory is free than before, the unsigned difference would wrap, so 0 is shown
    // instead.
    myprintf(3, "_InitSessionSystem Allocated %s", MemUnitExact(before > after ? before - after : 0, amount));
}

void RemoveSessionSystem()
{
    T_SESSION_BASE &b = _SessionBase;
    myprintf(3, "Session: Removing...");
    // These hooks are withdrawn before the data behind them is freed.
    SetListErrorHook(nullptr);
    SetToolSetupPathHook(nullptr);
    SetCloseRefusalHook(nullptr);
    SetAskSaveRunningFlag(nullptr);
    SetKeyBindingWriter(nullptr);
    // Done while the users list still exists. With sessions locked or an invalid user name nothing
    // is written.
    if (b.sessionslocked == 0 && IsValidUserName(b.username)) {
        MoveNameToHead(&b.users, b.username);
        const char *ini = MakeUserIniPath(b.username);
        if (ini != nullptr) {
            char path[512];
            // Copied so that the write does not depend on the buffer MakeUserIniPath returned.
            std::snprintf(path, sizeof(path), "%s", ini);
            WriteUserSessionSection(path);
        }
    }
    FreeSessionRecords();
    // The two lists made with AddList end with SubList, the two made with InitList with EmptyList.
    SubList(&b.startmenu, 0);
    SubList(&b.recentsessions, sizeof(T_NAME_NODE));
    EmptyList(&b.debugsessions, sizeof(T_NAME_NODE));
    EmptyList(&b.users, sizeof(T_NAME_NODE));
    if (b.iconbank != nullptr) {
        RemoveResource(&b.iconbank->resource);
        b.iconbank = nullptr;
    }
    FreeString(&b.sessionfolder);
    FreeString(&b.pathbuffer);
    FreeSessionTexts();
    FreeSemaphore(&b.reload);
    b.desktop = nullptr;
    b.running = nullptr;
}
