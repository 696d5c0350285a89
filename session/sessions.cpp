// Opening, closing and saving sessions: the resource type 278 of "Sessions", the windows of
// a session, its registered applications, its progress bar and the "TaskBar" set-up.
#include <cstdio>
#include <cstring>
#include <vector>

#include "application/application.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "intuition/desktop.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/msgbox.h"
#include "intuition/progress.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "platform/pointer.h"
#include "session/session.h"
#include "session/sessionfilesint.h"
#include "session/startmenu.h"

using namespace sessionfiles;

namespace {

constexpr const char *kTaskBarSetup = "TaskBar";
constexpr const char *kApplicationsGroup = "Applications";
// The head holds two empty pointer slots, the block size at 8, the view count at 12 and the two
// widths at 16 and 18.
constexpr uint32_t kTaskBarBlockHead = 20;   // bytes before the view types
constexpr uint32_t kMsgBoxMissing = 0x1021;
constexpr uint32_t kRefreshLimit = 64;       // display passes waited for closing windows
constexpr uint32_t kWindowNotSaved = 0x200;   // the window's recent files and keys are not kept
constexpr uint32_t kFirstWindowMessage = 0x8000;   // below it: the mouse events of picks
constexpr uint16_t kFontOpen = RF_LOCKONADD | RF_SHARE | RF_OWNNAME | RF_OPTION8 | RF_OPTION4;
constexpr uint16_t kIconOpen = RF_LOCKONADD | RF_SHARE | RF_OWNNAME | RF_OPTION8 | RF_OPTION4;

// The session record: a resource named after the session.
struct T_SESSION {
    T_RESOURCE resource;
};

// The "TaskBar" set-up while a session is open. Its block is stored field by field: the
// two pointer slots of the block are written as 0 and filled here at run time.
struct T_TASKBAR_SETUP {
    T_TOOL_SETUP *setup;
    T_TASKBAR_HANDLER *bar;
};

// There is one set-up at a time. _SessionBase.taskbarsetup points here while it is open and is
// null otherwise, which is what the save and the release test.
T_TASKBAR_SETUP taskbarsetup;

uint32_t FreeExecMemory()
{
    return AvailableMem(_ExecBase.defaultmemtype);
}

// The bare name of a name or path: no folder, no extension; false when it is no usable name.
bool BareSessionName(const char *name, char (&out)[SESSION_NAME_SIZE], const char *caller)
{
    // Ended first, so a refused name leaves an empty text and not stray bytes.
    out[0] = 0;
    // Only the bare name is bounded: a session file deep below a long root is still its session.
    const char *bare = name;
    // Either slash counts as a separator, and the last one wins: "a/b\Work.ini" leaves "Work.ini".
    for (const char *p = name; p != nullptr && *p != 0; ++p) {
        if (*p == '\\' || *p == '/') {
            bare = p + 1;
        }
    }
    // Checked before the copy into the fixed buffer, with the extension still counted; a length
    // equal to the buffer size is refused too, as the ending zero needs a byte.
    if (name == nullptr || std::strlen(bare) >= SESSION_NAME_SIZE) {
        myprintf(0, "%s: Refused session name", caller);
        return false;
    }
    StripPathAndExt(out, bare);
    if (!IsValidUserName(out)) {
        myprintf(0, "%s: Refused session name %s", caller, out);
        return false;
    }
    return true;
}

// The new font is opened before the old one is given back, so a failed open leaves the slot as it
// was and the slot does not point to a released font in between.
void OpenDefaultFont(T_FONT **slot)
{
    if (_FontBase.fonts.head == nullptr) {
        return;
    }
    auto *font = reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, DEFAULT_FONT_NAME, kFontOpen, 0));
    if (font == nullptr) {
        return;
    }
    if (*slot != nullptr) {
        RemoveResource(&(*slot)->resource);
    }
    *slot = font;
}

T_SESSION *NewSessionRecord(const char *name)
{
    auto *record = static_cast<T_SESSION *>(AllocMemC(sizeof(T_SESSION)));
    if (record == nullptr) {
        return nullptr;
    }
    uint32_t size = 0;
    record->resource.node.name = allocString(name, nullptr, &size);
    // The size goes with the allocation and is handed back to FreeMem later. A failed name
    // allocation leaves 0 here, which FreeSessionRecord reads as "no name to free".
    record->resource.namesize = record->resource.node.name != nullptr ? uint16_t(size) : 0;
    return record;
}

// Pass false for `name` when the resource system frees the name itself, as after an accepted
// close; true there would free it twice.
void FreeSessionRecord(T_SESSION *record, bool name)
{
    if (name && record->resource.namesize != 0) {
        FreeMem(record->resource.node.name, record->resource.namesize);
    }
    FreeMem(record, sizeof(T_SESSION));
}

// The current name is the record's own text, not a copy. Clear it here before the record is freed,
// and copy it before a call that may close the session.
void SetCurrentSession(T_SESSION *record)
{
    T_SESSION_BASE &b = _SessionBase;
    b.current = record != nullptr ? &record->resource : nullptr;
    b.currentname = record != nullptr ? record->resource.node.name : nullptr;
}

// ---- the task bar set-up ---------------------------------------------------------------------

void TaskBarSetupObject(T_TOOL_SETUP *setup, T_AS_COMMAND *command)
{
    // A command with both values 0 carries no position or size, so MOVE and SIZE ignore it. DETACH
    // needs no values.
    const bool data = command->value1 != 0 || command->value2 != 0;
    switch (command->code) {
    case TSC_DETACH:
        GenericDetachTSObject(setup, command);
        break;
    case TSC_MOVE:
        if (data) {
            GenericMoveTSObject(setup, command);
        }
        break;
    case TSC_SIZE:
        if (data) {
            GenericSizeTSObject(setup, command);
        }
        break;
    default:
        break;
    }
}

// Builds the stored form of the bar. Without a bar it holds no views and gives both widths a
// quarter of the screen.
std::vector<uint8_t> TaskBarBlock(const T_TASKBAR_HANDLER *bar)
{
    std::vector<uint32_t> types;
    if (bar != nullptr) {
        for (t_Node *n = bar->views.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            types.push_back(reinterpret_cast<const T_TASKBAR_VIEW *>(n)->typeindex);
        }
    }
    // Three views make 20 + 4 x 3 = 32 bytes, with 32 stored at offset 8 and 3 at offset 12. The
    // zero fill leaves the pointer slots empty.
    std::vector<uint8_t> block(kTaskBarBlockHead + 4 * types.size(), 0);
    PutLe32(block.data() + 8, uint32_t(block.size()));
    PutLe32(block.data() + 12, uint32_t(types.size()));
    PutLe16(block.data() + 16, bar != nullptr ? bar->quickwidth : uint16_t(ScreenMaxX / 4));
    PutLe16(block.data() + 18, bar != nullptr ? bar->viewswidth : uint16_t(ScreenMaxX / 4));
    for (size_t i = 0; i < types.size(); i++) {
        PutLe32(block.data() + kTaskBarBlockHead + 4 * i, types[i]);
    }
    return block;
}

// The stored views and widths; a count the block cannot hold restores no view.
void RestoreTaskBarViews(T_TOOL_SETUP *setup, t_Window *taskbar)
{
    T_TASKBAR_HANDLER *bar = FindTaskBar(taskbar);
    const uint32_t size = setup != nullptr ? setup->configsize : 0;
    // The fixed offsets read below lie in the first 20 bytes, so a shorter block is not read at
    // all.
    if (bar == nullptr || size < kTaskBarBlockHead) {
        return;
    }
    std::vector<uint8_t> block(size);
    if (!ReadToolConfig(setup, block.data(), size)) {
        return;
    }
    const uint32_t count = Le32(block.data() + 12);
    // Dividing the room avoids an overflow: a stored count of 0x40000000 times 4 would wrap to 0
    // in 32 bits and pass. A block of 32 bytes accepts up to (32 - 20) / 4 = 3 views.
    if (count <= (size - kTaskBarBlockHead) / 4) {
        for (uint32_t i = 0; i < count; i++) {
            T_TASKBAR_VIEW *view = NewTaskBarView(taskbar);
            if (view == nullptr) {
                break;
            }
            SetTaskBarViewType(bar, view, Le32(block.data() + kTaskBarBlockHead + 4 * i));
        }
    } else {
        myprintf(1, "RestoreTaskBarViews: %u views do not fit %u bytes; none restored", unsigned(count),
                 unsigned(size));
    }
    // The widths do not depend on the view list, so they come back even when the count was refused
    // or a view could not be made.
    bar->quickwidth = Le16(block.data() + 16);
    bar->viewswidth = Le16(block.data() + 18);
}

void OpenTaskBarSetup(t_Window *taskbar)
{
    T_TOOL_SETUP *setup = OpenToolSetup(kTaskBarSetup, 0);
    if (setup == nullptr) {
        // On first use the set-up is made and given the bar's present state, so that
        // RestoreTaskBarViews finds a complete block later in the same opening.
        setup = CreateToolSetup(kTaskBarSetup, kTaskBarBlockHead, 0);
        if (setup != nullptr) {
            const std::vector<uint8_t> block = TaskBarBlock(FindTaskBar(taskbar));
            WriteToolConfig(setup, block.data(), uint32_t(block.size()));
        }
    }
    taskbarsetup.setup = setup;
    taskbarsetup.bar = FindTaskBar(taskbar);
    _SessionBase.taskbarsetup = setup != nullptr ? &taskbarsetup : nullptr;
    // The bar joins as object 0 with the set-up, which ExecuteToolSetup later replays through
    // TaskBarSetupObject.
    if (setup != nullptr && taskbar != nullptr) {
        AddToolSetupObject(setup, taskbar, 0, 0);
    }
}

// May be called repeatedly: both pointers are cleared, so a second call finds nothing to remove.
// Opening, closing and saving a session each rely on that.
void ReleaseTaskBarSetup()
{
    if (_SessionBase.taskbarsetup != nullptr && taskbarsetup.setup != nullptr) {
        RemoveResource(&taskbarsetup.setup->resource);
    }
    taskbarsetup = T_TASKBAR_SETUP{};
    _SessionBase.taskbarsetup = nullptr;
}

// ---- opening ---------------------------------------------------------------------------------

t_Window *ScreenTaskBar()
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    return manager != nullptr ? manager->taskbar : nullptr;
}

void ShowMissingSession(const char *name)
{
    char text[512];
    std::snprintf(text, sizeof(text), GetFieldInMText(&SessionCommonTexts, 3), name);
    t_Window *owner = IGetActiveWindow();
    // The box needs an owner window. Without an active window the same text goes to the log.
    if (owner != nullptr) {
        NewMsgBox(owner, GetFieldInMText(&SessionCommonTexts, 4), text, kMsgBoxMissing, 0, nullptr);
    } else {
        myprintf(1, "OpenSession: %s", text);
    }
}

// Reads the section twice with the same handler, the script's user words telling it which pass it
// is in: first count the RUN lines, then start the applications under a bar sized by that count.
void StartApplications(t_Script *script)
{
    T_SESSION_BASE &b = _SessionBase;
    // Cleared first, or a window marked active by the previous session could be activated at the
    // end of this opening.
    _SessionActiveWindow = nullptr;
    uint32_t count = 0;
    script->user1 = 1;
    script->user2 = reinterpret_cast<uintptr_t>(&count);
    ReadScript(script, "Applications", ApplicationsCommands, ReadApplicationsCommand, 0);
    t_Window *bar = nullptr;
    // Bit 1 of the session flags opens the session without a bar; the reader then gets 0 as user
    // word 2 and shows no names.
    if ((b.sessionflags & 1) == 0) {
        bar = NewSessionProgressBar(b.iconbank, count);
    }
    b.progressbar = bar;
    // A zero here switches the reader from counting to starting, and user word 2 changes from the
    // counter to the bar.
    script->user1 = 0;
    script->user2 = reinterpret_cast<uintptr_t>(bar);
    ReadScript(script, "Applications", ApplicationsCommands, ReadApplicationsCommand, 0);
    if (bar != nullptr) {
        KillProgressBar(bar);
    }
    b.progressbar = nullptr;
}

// The steps depend on each other. Name, file and script are checked while the old window manager
// still stands. Then the old screen goes, colours and preferences are read, and a new manager and
// task bar are made from them. Registration and the current session come before the applications,
// the desktop section before the fade, and the activation last. Null means that the session did
// not open.
T_SESSION *OpenSession(const char *given)
{
    T_SESSION_BASE &b = _SessionBase;
    T_TIMEUNIT watch{};
    InitTimeUnit(&watch);
    StartTimeUnit(&watch);
    const uint32_t before = FreeExecMemory();
    char name[SESSION_NAME_SIZE];
    if (!BareSessionName(given, name, "OpenSession")) {
        return nullptr;
    }
    myprintf(3, "Opening session %s [%d]", name, int(b.opencount));
    const char *folder = MakeSessionFolderPath(name);
    if (folder == nullptr) {
        return nullptr;
    }
    AllocString(folder, &b.sessionfolder);
    char ini[512];
    const char *path = MakeSessionIniPath(name);
    // The path must fit with its ending zero, as strcpy below does not check.
    if (path == nullptr || std::strlen(path) >= sizeof(ini)) {
        return nullptr;
    }
    std::strcpy(ini, path);
    if (FileExists(ini) == 0) {
        ShowMissingSession(name);
        return nullptr;
    }
    b.state = SESSION_OPENING;
    t_Script *script = LoadSessionScript(ini);
    if (script == nullptr) {
        // Nothing has been taken down yet, so the state returns to what it was: open when a
        // session is current, otherwise 0.
        b.state = b.current != nullptr ? uint32_t(SESSION_OPEN) : 0u;
        return nullptr;
    }
    // Reset before reading, so that a session without a link line does not inherit the link of the
    // one before.
    std::snprintf(_IntBase.prefs.INTERNAL_LINK, sizeof(_IntBase.prefs.INTERNAL_LINK), "\"\"");
    ReadScript(script, "ISystem", ISystemCommands, ReadISystemCommand, 0);

    T_INTUITION_SCREEN &screen = _IntBase.screens[_IntBase.currentscreen];
    // The set-up refers to the old task bar, so it is let go before the manager that owns the bar
    // is deleted.
    ReleaseTaskBarSetup();
    if (screen.windowmanager != nullptr) {
        DelHandler(screen.windowmanager);
        screen.windowmanager = nullptr;
    }
    // The desktop window went with its manager; IsSessionOwnWindow and others must not compare
    // against the old address.
    b.desktop = nullptr;

    // Measured with the old windows gone and the new ones not yet made, so openings can be
    // compared. With 900 free last time and 850 now the difference is 50; a gain counts as 0.
    const uint32_t now = FreeExecMemory();
    if (b.memlastopen != 0) {
        b.memdifference = b.memlastopen > now ? b.memlastopen - now : 0;
    }
    if (b.memfirstopen == 0) {
        b.memfirstopen = now;
    }
    b.memlastopen = now;

    T_SESSION *record = NewSessionRecord(name);
    if (record == nullptr) {
        ReleaseScript(script);
        b.state = 0;
        return nullptr;
    }
    uint32_t taskbarword = 0;
    ReadScript(script, "Colour Scheme", ColourSchemeCommands, ReadColourSchemeCommand, 0);
    // The preferences reader stores the task bar word through this pointer. It stays 0 when the
    // section has no such line, and the default height is used below.
    script->user1 = reinterpret_cast<uintptr_t>(&taskbarword);
    script->user2 = 0;
    ReadScript(script, "IntuitionPrefs", IntuitionPrefsCommands, ReadIntuitionPrefsCommand, 0);
    script->user1 = 0;
    InstallSessionTexts();

    t_List *display = _IntBase.displaylist;
    if (display != nullptr && display->head != nullptr) {
        t_Node *swap = FindNode(display->head, "screenswap");
        if (swap != nullptr && swap->succ != nullptr) {
            // The swap handler is told the sync setting here because the preferences have just
            // been read.
            CreateObject(reinterpret_cast<t_Handler *>(swap), nullptr,
                         reinterpret_cast<void *>(uintptr_t(_IntBase.prefs.VIDEO_SYNC)));
        }
        t_Node *saver = FindNode(display->head, "Screen Saver");
        if (saver != nullptr && saver->succ != nullptr) {
            ResetScreenSaverTimer(reinterpret_cast<t_Handler *>(saver));
        }
    }
    t_Handler *manager = display != nullptr ? NewWindowManager(display) : nullptr;
    t_Window *taskbar = nullptr;
    if (manager != nullptr) {
        const uint32_t docking = taskbarword != 0 ? taskbarword : uint32_t(TASKBAR_DEFAULT_HEIGHT);
        taskbar = NewTaskBar(manager, SessionTaskBarMessage, docking, 1);
        if (taskbar != nullptr) {
            InstallSessionViews(taskbar);
        }
    }

    // The list is rebuilt from the known applications for this session. It must be complete before
    // StartApplications, since a RUN line for an unregistered name is skipped.
    EmptyList(&_ApplicationBase.registered, 0);
    for (t_Node *n = _ApplicationBase.applications.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        RegisterSessionApplication(reinterpret_cast<T_APPLICATION_DEF *>(n));
    }
    ScanUserStartMenu(b.username);
    // Must precede StartApplications: the recent files of a restored application are read from the
    // current session's file.
    SetCurrentSession(record);
    sessionfiles::CopyBounded(b.sessionname, name);

    OpenTaskBarSetup(taskbar);
    StartApplications(script);
    ReadScript(script, "Desktop", DesktopCommands, ReadDesktopCommand, 0);
    MoveNameToHead(&b.recentsessions, name);
    // Tested after the desktop section has been read, as that section sets the effect and its
    // colour.
    if (b.openeffect != 0) {
        StartFadeIn(b.openeffectcolour);
    } else {
        StopFade();
    }
    ReleaseScript(script);
    // Both lists have their new first entry before WriteUserSessionSection stores them further
    // down.
    MoveNameToHead(&b.users, b.username);
    // The bar is the fallback for the activation; a window that a RUN line marked active replaces
    // it at the end. The check is needed because the bar may not have been made.
    if (IsWindow(taskbar)) {
        ISetActiveWindow(taskbar);
    }
    if (taskbarsetup.setup != nullptr) {
        // The stored placement is replayed first, then the views and widths are restored from the
        // block.
        ExecuteToolSetup(taskbarsetup.setup, TaskBarSetupObject);
        RestoreTaskBarViews(taskbarsetup.setup, taskbar);
    }
    char user[SESSION_NAME_SIZE];
    sessionfiles::CopyBounded(user, b.username);
    if (const char *userini = MakeUserIniPath(user)) {
        char copy[512];
        sessionfiles::CopyBounded(copy, userini);
        WriteUserSessionSection(copy);
    }
    InitUserFolders(user);
    RebuildSessionMenu();

    b.state = SESSION_OPEN;
    char elapsed[64], taken[64];
    const uint32_t after = FreeExecMemory();
    // Closing old windows can free more than the new session takes, so the difference is held at 0
    // and does not wrap.
    myprintf(3, "Opened session %s [%d] in %s using %s", name, int(b.opencount), TimeUnit(StopTimeUnit(&watch), elapsed),
             MemUnitExact(before > after ? before - after : 0, taken));
    if ((b.debugflags & SESSION_TEST_RUNNING) != 0) {
        char count[64];
        myprintf(3, "Session Test count %s", DecimalUnit(b.opencount, count));
        if ((b.debugflags & SESSION_TEST_SEED) != 0) {
            myprintf(3, "Session Test seed %d", int(b.testseed));
        }
        if ((GetKeyboardFlags() & 1) != 0) {
            // Clears the running flag alone; the seed flag keeps its value.
            b.debugflags &= ~SESSION_TEST_RUNNING;
            myprintf(3, "Session Testing cancelled by user");
        }
    }
    // Left to the end so that no window opened on the way takes the activation. The window may
    // have closed since its line was read, hence the check.
    if (_SessionActiveWindow != nullptr && IsWindow(_SessionActiveWindow)) {
        ISetActiveWindow(_SessionActiveWindow);
    }
    return record;
}

// ---- closing and saving ----------------------------------------------------------------------

// 0 closed and freed, 1 refused.
uintptr_t CloseSession(T_SESSION *record)
{
    T_SESSION_BASE &b = _SessionBase;
    T_TIMEUNIT watch{};
    InitTimeUnit(&watch);
    StartTimeUnit(&watch);
    b.state = SESSION_CLOSING;
    const char *name = record->resource.node.name != nullptr ? record->resource.node.name : "";
    // Kept as a copy, since the record and its name do not outlive the close.
    sessionfiles::CopyBounded(b.closing, name);
    myprintf(3, "Closing session %s [%d]", name, int(b.opencount));
    // The screen is covered before the windows go, so their closing is not seen.
    if (b.closeeffect != 0) {
        FadeOutAndWait();
    }
    CloseQuickLaunch();
    // On a refusal the record stays valid and current, and 1 tells the resource system to keep it.
    // The clean-up below runs after the windows have agreed.
    if (CloseAllSessionWindows() == 0) {
        b.state = SESSION_OPEN;
        myprintf(3, "Closing session %s [%d] canceled, not all windows could be closed", name, int(b.opencount));
        return 1;
    }
    FlushDrawBuffers();
    EmptyList(&_ApplicationBase.registered, 0);
    // The session has to stay current until here: a closing application writes its recent files to
    // the current session's file. A record that is not current leaves the current one alone.
    if (b.current == &record->resource) {
        SetCurrentSession(nullptr);
    }
    FreeExtensionIcons();
    ReleaseTaskBarSetup();
    // The bar can still be reached, because the window manager is not deleted here but by the next
    // OpenSession or by LogOffSession.
    RemoveSessionViews(ScreenTaskBar());
    char elapsed[64];
    myprintf(3, "Closed session %s [%d] in %s", name, int(b.opencount), TimeUnit(StopTimeUnit(&watch), elapsed));
    // The resource system frees the owned name once the close is accepted.
    FreeSessionRecord(record, false);
    return 0;
}

uintptr_t SaveSession(T_SESSION *record)
{
    char name[SESSION_NAME_SIZE];
    if (!BareSessionName(record->resource.node.name, name, "SaveSession")) {
        return 0;
    }
    const char *ini = MakeSessionIniPath(name);
    if (ini == nullptr) {
        return 0;
    }
    // The writers join the batch by comparing paths, so they are all handed this one copy.
    char path[512];
    sessionfiles::CopyBounded(path, ini);
    // The sections are gathered in memory and the file replaced once.
    const bool saved = WriteSectionsOnce(path, [&] {
        // The first section that fails stops the others, and the file then stays as it was.
        return WriteDesktopSection(path) && WriteISystemSection(path) && WriteColourAndIntuitionPrefs(path) &&
               WriteSessionApplications(path);
    });
    // This also releases the set-up, so a CloseSession that follows finds none open.
    SaveTaskBarSetup();
    _SessionBase.state = SESSION_SAVED;
    return saved ? 1 : 0;
}

// Fills a record the caller has allocated. On null the caller frees it along with its name, which
// is why the name and its size are set before the steps that can fail.
T_SESSION *NewSession(T_SESSION *record, const char *given)
{
    char name[SESSION_NAME_SIZE];
    if (record == nullptr || !BareSessionName(given, name, "NewSession")) {
        return nullptr;
    }
    uint32_t size = 0;
    record->resource.node.name = allocString(name, nullptr, &size);
    record->resource.namesize = record->resource.node.name != nullptr ? uint16_t(size) : 0;
    const char *folder = MakeSessionFolderPath(name);
    if (folder == nullptr) {
        return nullptr;
    }
    char copy[512];
    sessionfiles::CopyBounded(copy, folder);
    if (DirectoryExists(copy) == 0) {
        MakeEntireDirectory(copy);
    }
    AllocString(copy, &_SessionBase.sessionfolder);
    const char *ini = MakeFilename(copy, SESSION_INI);
    if (ini != nullptr && FileExists(ini) == 0) {
        // An empty file is enough: OpenSession asks that it exists, and the sections are added by
        // the first save. A file already there is kept.
        XR_CreateFile(ini);
    }
    SetCurrentSession(record);
    std::snprintf(_SessionBase.desktopapp, sizeof(_SessionBase.desktopapp), "Finder");
    T_INTUITION_PREFS &p = _IntBase.prefs;
    // No preferences have been read for a new session, so the four fonts start from the default
    // one.
    OpenDefaultFont(&p.MENU_FONT);
    OpenDefaultFont(&p.TITLE_FONT);
    OpenDefaultFont(&p.GADGET_FONT);
    OpenDefaultFont(&p.HOVER_FONT);
    return record;
}

// The windows of the manager's list, in order.
std::vector<t_Window *> WindowsOf(T_WINDOW_MANAGER *manager)
{
    // A snapshot, so callers can send messages that change the list while they loop. Entries may
    // be gone by then: ask InList before using one.
    std::vector<t_Window *> windows;
    for (t_Node *n = manager->windows.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        windows.push_back(reinterpret_cast<t_Window *>(n));
    }
    return windows;
}

// Compares addresses without reading the window, so it can be asked about one that has already
// been freed.
bool InList(T_WINDOW_MANAGER *manager, const t_Window *window)
{
    for (t_Node *n = manager->windows.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n == &window->node) {
            return true;
        }
    }
    return false;
}

uint32_t CountWindows(T_WINDOW_MANAGER *manager)
{
    return manager != nullptr ? uint32_t(WindowsOf(manager).size()) : 0;
}

// Runs the display handlers once, for callers that wait outside the main loop. A head without a
// successor is an empty list.
void RefreshScreen()
{
    t_List *list = _IntBase.displaylist;
    if (list != nullptr && list->head != nullptr && list->head->succ != nullptr) {
        RefreshHandlers(reinterpret_cast<t_Handler *>(list->head));
    }
}

}  // namespace

// ---- the resource type -------------------------------------------------------------------------

uintptr_t SessionResourceCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block)
{
    switch (command) {
    case RCMD_CREATE:
        return reinterpret_cast<uintptr_t>(AllocMemC(sizeof(T_SESSION)));
    case 1:
        SubResourceList(&_SessionBase.sessions, 0);
        return 0;
    case 2: {
        auto *record = reinterpret_cast<T_SESSION *>(block->object);
        T_SESSION *made = NewSession(record, reinterpret_cast<const char *>(block->name));
        if (made == nullptr && record != nullptr) {
            // NewSession may have failed after allocating the name, so the name is freed with the
            // record; a size of 0 skips it.
            FreeSessionRecord(record, true);
        }
        return reinterpret_cast<uintptr_t>(made);
    }
    case RCMD_CLOSE:
        // For closing and saving the argument is the record, for opening it is the name.
        return CloseSession(reinterpret_cast<T_SESSION *>(block->argument));
    case RCMD_SAVE:
        return SaveSession(reinterpret_cast<T_SESSION *>(block->argument));
    case RCMD_OPEN:
        return reinterpret_cast<uintptr_t>(OpenSession(reinterpret_cast<const char *>(block->argument)));
    default:
        return 0;
    }
}

void FreeSessionRecords()
{
    // Frees the records without closing or saving their sessions. The node is unlinked first,
    // since the loop goes on from the list's head.
    t_List *list = &_SessionBase.sessions;
    while (list->head != nullptr && list->head->succ != nullptr) {
        auto *record = reinterpret_cast<T_SESSION *>(list->head);
        SubNode(&record->resource.node);
        FreeSessionRecord(record, true);
    }
    SetCurrentSession(nullptr);
    taskbarsetup = T_TASKBAR_SETUP{};
    _SessionBase.taskbarsetup = nullptr;
}

uint32_t SessionTaskBarMessage(t_Window *, uint32_t item, uint32_t message, void *data)
{
    // Picks come with the mouse event that made them; the window messages (0x8000 on),
    // among them the keys the bar passes on, keep their meaning elsewhere.
    if (message == 0 || message >= kFirstWindowMessage) {
        return 0;
    }
    T_SESSION_BASE &b = _SessionBase;
    switch (item) {
    case SESSION_MENU_NEW: {
        // One dialog at a time: both would edit the one requested name.
        t_Window *open = IFindWindow(GetFieldInMText(&SessionNewTexts, 0));
        if (IsWindow(open)) {
            ISetActiveWindow(open);
        } else if (b.switchrequest.load(std::memory_order_acquire) == 0) {
            // The requested name is shared with a pending switch, so it is emptied only when no
            // switch is waiting.
            b.requested[0] = 0;
            OpenNewSessionWindow(nullptr);
        }
        return 0;
    }
    case SESSION_MENU_EXIT:
        SessionRequestQuit();
        return 0;
    case SESSION_MENU_LOG_OFF:
        RequestLogOff();
        return 0;
    case SESSION_MENU_RECENT: {
        const auto *entry = static_cast<const t_Menu *>(data);
        const char *name = entry != nullptr ? entry->text.text : nullptr;
        if (name != nullptr && IsValidUserName(name) && b.switchrequest.load(std::memory_order_acquire) == 0) {
            // Set before the request, as SwitchToSession reads it when the request is served. A
            // pick made while another switch waits is ignored.
            b.switchsaves = 1;
            RequestSessionSwitch(name);
        }
        return 0;
    }
    default:
        // The "Applications" branch starts what its items name; nothing else here acts.
        if (IsStartMenuApplication(static_cast<const t_Menu *>(data))) {
            int16_t x = 0, y = 0;
            platform::GetPointerPosition(&x, &y);
            StartMenuApplication(static_cast<const t_Menu *>(data), x, y);
        }
        return 0;
    }
}

// Saves and closes the session, stores the user's lists, then goes back to the log-in screen.
// False means that the close was refused and the session is still open.
bool LogOffSession()
{
    T_SESSION_BASE &b = _SessionBase;
    if (b.current != nullptr) {
        // The current name belongs to the record, which the removal frees, so the message below
        // works on a copy.
        char name[SESSION_NAME_SIZE];
        sessionfiles::CopyBounded(name, b.currentname);
        SaveResource(b.current);
        if (!RemoveResource(b.current)) {
            myprintf(1, "LogOffSession: %s stays open", name);
            return false;
        }
    }
    // The log-in reads the user's lists back from the file.
    if (IsValidUserName(b.username)) {
        MoveNameToHead(&b.users, b.username);
        if (const char *ini = MakeUserIniPath(b.username)) {
            char path[512];
            sessionfiles::CopyBounded(path, ini);
            WriteUserSessionSection(path);
        }
    }
    // As at start-up: the light desktop on a window manager of its own, without a task bar.
    T_INTUITION_SCREEN &screen = _IntBase.screens[_IntBase.currentscreen];
    if (screen.windowmanager != nullptr) {
        DelHandler(screen.windowmanager);
        screen.windowmanager = nullptr;
    }
    b.desktop = nullptr;
    if (_IntBase.displaylist != nullptr) {
        // The desktop and the log-in window need a manager to open on, so the new one comes first.
        NewWindowManager(_IntBase.displaylist);
        OpenDesktopApplication(nullptr);
    }
    OpenLoginWindow();
    return true;
}

// Returns 0 when a window refused and 1 otherwise, even if windows remain after the waiting at the
// end. CloseSession goes on or stops by this value.
uint32_t CloseAllSessionWindows()
{
    T_SESSION_BASE &b = _SessionBase;
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        return 1;
    }
    // A closing window may open another, so several passes are made. Three windows at the start
    // allow four passes, and the bound keeps windows that stay from holding the loop forever.
    const uint32_t passes = CountWindows(manager) + 1;
    for (uint32_t pass = 0; pass < passes; pass++) {
        bool refused = false;
        for (t_Window *window : WindowsOf(manager)) {
            // A close may take other windows with it: only those still listed are asked.
            if (!InList(manager, window)) {
                continue;
            }
            if (!IsWindow(window)) {
                break;
            }
            SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
            // With bit 2 of the session flags set, the screen is redrawn after a window has gone
            // and the remaining ones are told to rebuild.
            if (!InList(manager, window) && (b.sessionflags & 2) != 0) {
                RefreshScreen();
                for (t_Window *other : WindowsOf(manager)) {
                    SendWindowMessage(other, 0, ACT_EXTERNAL_REBUILD, nullptr);
                }
            }
            // The other windows still close in this pass; the refusal ends the closing after it.
            refused = refused || b.state == SESSION_CLOSE_REFUSED;
        }
        if (refused) {
            return 0;
        }
    }
    t_Window *taskbar = manager->taskbar;
    T_TASKBAR_HANDLER *bar = FindTaskBar(taskbar);
    if (bar != nullptr) {
        for (t_Node *n = bar->windows.head; n != nullptr && n->succ != nullptr;) {
            // Taken before the message, since closing the window can remove this entry from the
            // bar's list.
            t_Node *next = n->succ;
            t_Window *window = reinterpret_cast<T_TASKBAR_WINDOW *>(n)->window;
            if (InList(manager, window)) {
                SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
            }
            n = next;
        }
    }
    // The task bar is a window of the manager too and may stay, so with a bar one window left
    // counts as done.
    const uint32_t left = bar != nullptr ? 1 : 0;
    // Windows can leave the list during display passes, so up to 64 are run; past that the closing
    // goes on with what is left.
    for (uint32_t i = 0; i < kRefreshLimit && CountWindows(CurrentWindowManager()) > left; i++) {
        RefreshScreen();
    }
    return 1;
}

void ReloadCurrentSession()
{
    T_SESSION_BASE &b = _SessionBase;
    // Held from the save to the reopening, so two reloads cannot interleave.
    ObtainSemaphore(&b.reload);
    if (b.current != nullptr && b.currentname != nullptr) {
        char name[SESSION_NAME_SIZE];
        // Copied, because the removal frees the name that the reopening needs. When the close is
        // refused, the session simply stays open.
        sessionfiles::CopyBounded(name, b.currentname);
        sessionfiles::CopyBounded(b.sessionname, name);
        SaveResource(b.current);
        if (RemoveResource(b.current)) {
            OpenResource(&b.sessions, name, 0, 0);
        }
    }
    b.opencount++;
    XReleaseSemaphore(&b.reload);
}

bool SwitchToSession(const char *name)
{
    T_SESSION_BASE &b = _SessionBase;
    // A pick of a recent session keeps what the open one holds; the log-in has none open.
    const bool save = b.switchsaves != 0;
    // Used up at once, before the early returns, so that a refused switch does not pass the wish
    // to save on to the next one.
    b.switchsaves = 0;
    char bare[SESSION_NAME_SIZE];
    if (!BareSessionName(name, bare, "SwitchToSession")) {
        return false;
    }
    // A session the new-session dialog asked for is made once the current one has closed.
    const bool create = IsNewSessionPending(bare) && !SessionExists(bare);
    if (!create && !SessionExists(bare)) {
        // The missing-session message with the new-session dialog behind it.
        return OpenResource(&b.sessions, bare, 0, 0) != nullptr;
    }
    // Picking "Work" while "Home" is open saves Home, closes it and then opens Work. A refused
    // close ends the switch with Home still open.
    if (b.current != nullptr && save) {
        SaveResource(b.current);
    }
    if (b.current != nullptr && !RemoveResource(b.current)) {
        myprintf(1, "SwitchToSession: %s stays open", b.currentname != nullptr ? b.currentname : "");
        return false;
    }
    // Comes after the close because NewSession makes its record current and replaces the
    // preference fonts, which the old session still needs while it closes.
    if (create && !CreatePendingSession()) {
        return false;
    }
    return OpenResource(&b.sessions, bare, 0, 0) != nullptr;
}

// Adds one entry to the list that IsRegistered searches. Null when the definition has no name or
// memory runs out; the entry points to the definition, which must outlive it.
T_REGISTERED_APPLICATION *RegisterSessionApplication(T_APPLICATION_DEF *definition)
{
    if (definition == nullptr || definition->node.name == nullptr) {
        return nullptr;
    }
    auto *entry = reinterpret_cast<T_REGISTERED_APPLICATION *>(
        NewTail(&_ApplicationBase.registered, sizeof(T_REGISTERED_APPLICATION), definition->node.name));
    if (entry == nullptr) {
        return nullptr;
    }
    entry->definition = definition;
    const char *bank = definition->iconbank.text;
    // The icon bank is optional: without a bank name or a display the application is registered
    // without one.
    if (bank != nullptr && bank[0] != 0 && _LimnerBase.display != nullptr) {
        // Opened as the system opens its icons: shared alone, the bank's textures never reach
        // the device and every window of the application shows a black icon.
        entry->resource = OpenResource(&_LimnerBase.display->banks, bank, kIconOpen, 0);
    }
    AllocString(kApplicationsGroup, &entry->text);
    return entry;
}

t_Window *NewSessionProgressBar(T_TEXTURE_BANK *iconbank, uint32_t count)
{
    t_Window *window = NewProgressBar(GetFieldInMText(&SessionCommonTexts, 0), count);
    if (window == nullptr) {
        return nullptr;
    }
    const int16_t font = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT));
    int16_t size[2] = {};
    GetScreenSize(size);
    // Bottom left, half the screen wide and one text line plus 8 pixels high. On 1920 x 1080 with
    // a 12 pixel font that is y = 1060, width 960, height 20.
    SetWindowRect(window, 0, int16_t(size[1] - font - 8), int16_t(size[0] / 2), int16_t(font + 8), true, true);
    window->flags &= ~uint32_t(0x78);
    if (iconbank != nullptr) {
        window->iconbank = iconbank;
        window->icon = 1;
    }
    // Needs the final rectangle and flags, so it comes last.
    RecalcUserSize(window);
    return window;
}

// Does nothing unless a set-up is open, and leaves it closed: to save again, it must be opened
// again.
void SaveTaskBarSetup()
{
    if (_SessionBase.taskbarsetup == nullptr || taskbarsetup.setup == nullptr) {
        return;
    }
    T_TASKBAR_HANDLER *bar = FindTaskBar(ScreenTaskBar());
    // The bar on the screen is preferred; the one remembered at opening serves when the screen has
    // none.
    const std::vector<uint8_t> block = TaskBarBlock(bar != nullptr ? bar : taskbarsetup.bar);
    WriteToolConfig(taskbarsetup.setup, block.data(), uint32_t(block.size()));
    SaveResource(&taskbarsetup.setup->resource);
    ReleaseTaskBarSetup();
}

// Returns 1 when the window belonged to an application and 0 when it was a plain window, which is
// just removed.
uint32_t CloseSessionApplication(t_Window *window)
{
    APPLICATION_STATE *state = nullptr;
    for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<APPLICATION_STATE *>(n)->window == window) {
            state = reinterpret_cast<APPLICATION_STATE *>(n);
            break;
        }
    }
    if (state == nullptr) {
        RemoveWindow(window);
        return 0;
    }
    if ((window->flags & kWindowNotSaved) == 0) {
        // Written while the state and the window still exist and the session is still current, as
        // the path comes from the current session.
        WriteAppliRecentFiles(state);
        WriteKeyBindings(state);
    }
    // The window goes before the state, which is not touched after CloseApplication.
    RemoveWindow(window);
    CloseApplication(state);
    return 1;
}

uint32_t SaveAndCloseSessionApplication(t_Window *window, T_TOOL_SETUP *setup)
{
    // The set-up is optional. It is saved and given back before the window goes.
    if (setup != nullptr) {
        SaveResource(&setup->resource);
        RemoveResource(&setup->resource);
    }
    return CloseSessionApplication(window);
}
