// The log-in window: who works, in which session. Its answers never open a session from
// inside the window's own message function (that would delete the window manager while the
// display pass walks it): they ask "Session Control" through the session switch request.
#include <cstdio>
#include <cstring>

#include "exec/files.h"
#include "exec/log.h"
#include "gadget/dropbox.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "limner/mainthread.h"
#include "session/dialogs.h"
#include "session/session.h"
#include "session/sessionfilesint.h"

namespace {

using namespace sessiondialogs;

constexpr int16_t kWidth = 320, kHeight = 200;
constexpr uint32_t kWindowFlags = 0x70;
constexpr uint32_t kWindowMask = 0xC414;
// Passed as the character limit of both name fields, while SESSION_NAME_SIZE is passed as the size
// of their buffers.
constexpr uint32_t kNameChars = 32;          // 31 characters and the terminator
constexpr uint32_t kFieldFlags = 0x8;
// The two events a name field reports: kTyped 0x20 plus kEntered 0x40 gives 0x60.
// LoginWindowMessage tells them apart, so the three values must change together.
constexpr uint32_t kFieldActions = 0x60;
constexpr uint32_t kTyped = 0x20, kEntered = 0x40, kChosen = 0x10;
constexpr const char *kMissingNames = "You must specify a session name and a user.";

char loginuser[SESSION_NAME_SIZE];           // the user name field's text

// The groups start at y 4 and 84. With a height of 70 the first ends at 74, which leaves 10
// between the two.
void Group(t_Window *window, const char *title, int16_t y)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_GROUP;
    g.x = 4, g.y = y, g.base_width = 302, g.base_height = 70;
    MakeGadget(window, title, g);
}

// The gadget keeps working on the caller's buffer, which must hold SESSION_NAME_SIZE bytes and
// stay alive as long as the window.
t_gadget *Field(t_Window *window, char *buffer, int16_t y, uint32_t item)
{
    return StringField(window, {"", buffer, SESSION_NAME_SIZE, kNameChars, item, 119, y, 179, kFieldFlags,
                                kFieldActions, nullptr});
}

void RowLabel(t_Window *window, const char *text, int16_t y, uint32_t flags)
{
    sessiondialogs::Label(window, text, 20, y, flags);
}

T_DROP_BOX *Box(t_Window *window, int16_t y, uint32_t item)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_DROP_BOX;
    g.x = 120, g.y = y, g.base_width = 177, g.base_height = 17;
    g.item_code = item;
    g.action = kChosen;
    g.flags = GADGET_FLAGS_ICON;
    g.icon_bank = _SessionBase.iconbank;
    return static_cast<T_DROP_BOX *>(MakeObject(window, "Dropbox", g));
}

// Tests for empty text only. Whether the names are acceptable is decided in LogIn, so OK can be
// enabled for a name that is then refused.
bool BothNames()
{
    return _SessionBase.sessionname[0] != 0 && loginuser[0] != 0;
}

// Changes the one disabled bit and keeps the gadget's other flags. Without an OK button in the
// window nothing happens.
void EnableOk(t_Window *window, bool enabled)
{
    if (t_gadget *ok = FindGadgetByItemCode(window, LOGIN_OK)) {
        ok->flags = enabled ? ok->flags & ~GADGET_FLAGS_DISABLED : ok->flags | GADGET_FLAGS_DISABLED;
    }
}

// Turns the gadget sent with a drop box message into the chosen text, or null when nothing valid
// is chosen. With three entries, current 2 gives the last one, while 3 or a negative value gives
// null. The text belongs to the list entry, so callers copy it at once.
const char *ChosenEntry(void *data)
{
    T_DROP_BOX *box = GetDropBox(static_cast<t_gadget *>(data));
    if (box == nullptr || box->current < 0 || uint32_t(box->current) >= CountListEntries(&box->contents)) {
        return nullptr;
    }
    const auto *entry = reinterpret_cast<const T_DROPBOX_ENTRY *>(StepListEntries(&box->contents, uint32_t(box->current)));
    return entry != nullptr ? entry->text.text : nullptr;
}

// The user becomes current (its tree completed) and "Session Control" opens the session.
void LogIn(t_Window *window)
{
    // Both names are checked before anything is changed, so a refused session name does not leave
    // folders behind for the user. A refusal is only logged and the window stays open.
    if (!IsValidUserName(loginuser)) {
        myprintf(0, "LoginWindowMessage: Refused user name %s", loginuser);
        return;
    }
    if (!IsValidUserName(_SessionBase.sessionname)) {
        myprintf(0, "LoginWindowMessage: Refused session name %s", _SessionBase.sessionname);
        return;
    }
    (void)window;
    InitUserFolders(loginuser);
    RequestSessionSwitch(_SessionBase.sessionname);
}

// Null selects the built-in way of quitting in SessionRequestQuit.
t_SessionQuitHook quithook = nullptr;

}  // namespace

// There is one slot: a new hook replaces the old one, and null brings back the built-in quit.
void SetSessionQuitHook(t_SessionQuitHook hook)
{
    quithook = hook;
}

// An installed hook takes over completely: the running flag and the main thread requests are then
// left to it. Without one, the flag is set to 0 with release order, so a thread that reads the 0
// with acquire order also sees the writes made before it.
void SessionRequestQuit()
{
    if (quithook != nullptr) {
        quithook();
        return;
    }
    if (_SessionBase.running != nullptr) {
        _SessionBase.running->store(0, std::memory_order_release);
    }
    EndMainThreadRequests();
}

// Null does not always mean failure: it is also returned whenever b.autolaunch is nonzero, whether
// or not the named session exists. A caller gets the window only for an interactive log-in.
t_Window *OpenLoginWindow()
{
    T_SESSION_BASE &b = _SessionBase;
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        myprintf(0, "OpenLoginWindow: No window manager");
        return nullptr;
    }
    t_Script *script = nullptr;
    // The script stays null when the user has no path or no file yet. The window still opens then,
    // but the recent lists are not read.
    if (const char *ini = MakeUserIniPath(b.username)) {
        if (FileExists(ini) != 0) {
            script = sessionfiles::LoadSessionScript(ini);
        }
    }
    T_WINDOWOBJINIT init = sessiondialogs::CentredWindow(kWidth, kHeight);
    init.flags = kWindowFlags;
    init.idcmp = kWindowMask;
    init.message = LoginWindowMessage;
    auto *window = static_cast<t_Window *>(
        CreateObject(&manager->handler, GetFieldInMText(&SessionCommonTexts, 7), &init));
    // The order matters: a gadget handler is tried only on a real window, and the gadgets made
    // below need that handler.
    if (!IsWindow(window) || NewGadgetHandler(window) == nullptr) {
        sessionfiles::ReleaseScript(script);
        myprintf(0, "OpenLoginWindow: Could not open the window");
        return nullptr;
    }
    Group(window, GetFieldInMText(&SessionCommonTexts, 8), 4);
    Field(window, b.sessionname, 21, LOGIN_SESSION);
    RowLabel(window, GetFieldInMText(&SessionCommonTexts, 9), 21, GADGET_FLAGS_AUTOSIZE);
    RowLabel(window, GetFieldInMText(&SessionCommonTexts, 10), 46, 0);
    // Lives on the stack and is lent to the script through user2, so it may be used only while
    // ReadScript runs.
    T_LOGIN_BOXES boxes{};
    boxes.sessions = Box(window, 45, LOGIN_RECENT_SESSIONS);
    Group(window, "Users", 84);
    t_gadget *user = Field(window, loginuser, 101, LOGIN_USER);
    RowLabel(window, "User", 101, 0);
    RowLabel(window, "Recent users", 126, 0);
    boxes.users = Box(window, 125, LOGIN_RECENT_USERS);
    Button(window, GetFieldInMText(&SessionCommonTexts, 11), LOGIN_OK, 0x4000001, kChosen);
    Button(window, GetFieldInMText(&SessionCommonTexts, 12), LOGIN_QUIT, 0x6000000, 0);
    if (script != nullptr) {
        // A log-in after a log-off reads the lists afresh: the file holds them all.
        EmptyList(&b.recentsessions, sizeof(T_NAME_NODE));
        EmptyList(&b.debugsessions, sizeof(T_NAME_NODE));
        EmptyList(&b.users, sizeof(T_NAME_NODE));
        // Both addresses travel as plain integers for the script's commands and must be set before
        // ReadScript starts.
        script->user1 = reinterpret_cast<uintptr_t>(&window->gadgets->handler);
        script->user2 = reinterpret_cast<uintptr_t>(&boxes);
        ReadScript(script, "Session", UserSessionCommands, ReadUserSessionCommand, 0);
        sessionfiles::ReleaseScript(script);
    }
    // Filled after the script has been read, so the field starts with what b.username holds at
    // that point.
    sessionfiles::CopyBounded(loginuser, b.username);
    ISetActiveWindow(window);
    if (user != nullptr) {
        SetCurrentGadget(window, user);
    }
    InstallSessionTasks();
    if (b.autolaunch == 0) {
        return window;
    }
    // Before the loop: no pass walks the windows yet, so the session opens at once.
    if (IsValidUserName(b.sessionname) && SessionExists(b.sessionname)) {
        // A local copy keeps the name steady if opening the session writes to b.sessionname.
        char name[SESSION_NAME_SIZE];
        sessionfiles::CopyBounded(name, b.sessionname);
        OpenResource(&b.sessions, name, 0, 0);
    }
    return nullptr;
}

uint32_t LoginWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_SESSION_BASE &b = _SessionBase;
    // Messages for the whole window are handled first and return. What is left comes from a
    // gadget, and there the message holds the action code, such as kTyped or kEntered.
    switch (message) {
    case ACT_TERMINATE:
        RemoveWindow(window);
        return 0;
    case ACT_KEY:
        if (item == KEYCODE_ESCAPE) {
            // For a key message, item is the key code. Terminating the listed windows can remove
            // this one too, so window is not used after the call.
            if (T_WINDOW_MANAGER *manager = CurrentWindowManager()) {
                SendMessageToWindowList(&manager->windows, 0, ACT_TERMINATE, nullptr);
            }
            SessionRequestQuit();
        }
        return 0;
    case ACT_FIRSTTIME_RUN:
        // Only the session name counts at the start. With an empty user name OK may be enabled,
        // but its branch below tests BothNames again and does nothing.
        EnableOk(window, b.sessionname[0] != 0);
        return 0;
    case ACT_REQUESTER_OK:
        // Item is the number of the answered box. The missing-names notice is opened as box 1 and
        // needs no action here. For 0 the name is copied to b.requested first, because the new
        // dialog's name field edits that buffer and so starts with it.
        if (item == 0) {
            sessionfiles::CopyBounded(b.requested, b.sessionname);
            OpenNewSessionWindow(window);
        }
        return 0;
    default:
        break;
    }
    switch (item) {
    case LOGIN_SESSION:
    case LOGIN_USER:
        if (message == kTyped) {
            EnableOk(window, BothNames());
        } else if (message == kEntered) {
            if (BothNames()) {
                LogIn(window);
            } else {
                NewMsgBox(window, GetFieldInMText(&SessionCommonTexts, 5), kMissingNames, 64, 1, nullptr);
            }
        }
        return 0;
    case LOGIN_RECENT_SESSIONS:
        if (const char *name = ChosenEntry(data)) {
            // Written into the buffer that the session field edits, so a choice from the list
            // counts as if it had been typed; the OK button is then brought up to date here.
            sessionfiles::CopyBounded(b.sessionname, name);
            EnableOk(window, BothNames());
        }
        return 0;
    case LOGIN_RECENT_USERS:
        if (const char *name = ChosenEntry(data)) {
            sessionfiles::CopyBounded(loginuser, name);
            EnableOk(window, BothNames());
        }
        return 0;
    case LOGIN_OK:
        // As Enter: the user's tree first, so a new user gets its "user.ini".
        if (BothNames()) {
            LogIn(window);
        }
        return 0;
    case LOGIN_QUIT:
        SessionRequestQuit();
        return 0;
    default:
        return 0;
    }
}
