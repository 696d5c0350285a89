// The new-session dialog. Its answers never close or open a session from inside its own
// message function (that would delete the window manager while a pass walks it): the new
// session is kept as pending and "Session Control" makes and opens it through the session
// switch request, after the current session has closed.
#include <cstdio>
#include <cstring>

#include "application/application.h"
#include "exec/exec.h"
#include "gadget/combo.h"
#include "gadget/containers.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "session/dialogs.h"
#include "session/newsession.h"
#include "session/session.h"
#include "session/sessionfilesint.h"

namespace {

using namespace sessiondialogs;

constexpr int16_t kWidth = 320, kHeight = 200;
// The same flags but for one bit: 0x74 plus 0x200 gives 0x274, used when the dialog has a parent
// window.
constexpr uint32_t kChildFlags = 0x274, kTopFlags = 0x74;
constexpr uint32_t kMask = 0x4414;
constexpr uint32_t kLinkChars = 16;           // 15 characters and the terminator
constexpr uint32_t kNameChars = 128;          // 127 characters and the terminator
constexpr uint32_t kLinkFlags = 0x120;        // shown as typed: a link name, not a secret
constexpr uint32_t kEntered = 0x40;
constexpr uint32_t kMaxApplications = 64;
constexpr const char *kLinkHint = "The session's link name, kept in its session file as typed (not a password).";

// The check boxes of the applications are numbered from 0x100 upwards, clear of the fixed items 1
// to 7. Clicks on them need no case in the message function, as their state is read from the
// gadgets when the session is asked for.
enum : uint32_t {
    ITEM_CREATE = 1, ITEM_CANCEL = 2, ITEM_NAME = 3, ITEM_LINK = 4, ITEM_REPEAT = 5, ITEM_APPLICATIONS = 6,
    ITEM_SAVE = 7, ITEM_FIRST_APPLICATION = 0x100,
};

// Numbers given to the message boxes, which come back as the item of ACT_REQUESTER_OK. Only
// BOX_EXISTS leads to an action, so the others must differ from it.
enum : uint32_t { BOX_EXISTS = 0, BOX_DIFFER = 1, BOX_REFUSED = 3 };

// The dialog's user data.
struct T_NEW_SESSION {
    t_gadget *applications;       // the combo of check boxes
    t_gadget *save;               // "save the current session first"
    // Both texts are edited in place by their fields, so the record must live as long as the
    // window. The fields are limited to kLinkChars, well below the 34 bytes here.
    char link[34];                // the first text: the session's link text
    char repeat[34];              // its repetition
};

// What the dialog asked for, made by SwitchToSession once the current session is closed.
struct PendingSession {
    // True from AskForNewSession until CreatePendingSession takes the request.
    bool pending;
    char name[SESSION_NAME_SIZE];
    char link[kLinkChars];
    // Borrowed pointers to the nodes of the application list, which must still exist when the
    // session is made.
    T_APPLICATION_DEF *applications[kMaxApplications];
    uint32_t count;
};

// Holds one request; a later one replaces it.
PendingSession pendingsession;

// A missing text becomes an empty string, so callers can pass the result on without a test.
const char *NewText(uint32_t n)
{
    const char *text = GetFieldInMText(&SessionNewTexts, n);
    return text != nullptr ? text : "";
}

t_gadget *Field(t_Window *window, char *buffer, uint32_t size, uint32_t max, uint32_t item, int16_t y,
                uint32_t flags, uint32_t action, const char *hover)
{
    return StringField(window, {"My String", buffer, size, max, item, 130, y, 180, flags, action, hover});
}

t_gadget *CheckBox(t_Window *window, const char *text, uint32_t item, int16_t x, int16_t y, const char *hover,
                   uintptr_t user)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_CHECK_BOX;
    g.x = x, g.y = y;
    g.item_code = item;
    g.hover_text = hover;
    g.user_data = user;
    return MakeGadget(window, text, g);
}

// The typedata pointer is itself the tick state, not an address to follow: zero is unticked. A
// gadget that could not be made counts as unticked.
bool Ticked(const t_gadget *g)
{
    return g != nullptr && reinterpret_cast<uintptr_t>(g->typedata) != 0;
}

// Null once ACT_TERMINATE has detached the record, so callers test it before use.
T_NEW_SESSION *RecordOf(t_Window *window)
{
    return static_cast<T_NEW_SESSION *>(window->appdata);
}

void EnableCreate(t_Window *window)
{
    if (t_gadget *create = FindGadgetByItemCode(window, ITEM_CREATE)) {
        create->flags = _SessionBase.requested[0] != 0 ? create->flags & ~GADGET_FLAGS_DISABLED
                                                         : create->flags | GADGET_FLAGS_DISABLED;
    }
}

// Reads the check box through the record, so it has to run before CloseDialog and while the old
// session is still the current one.
void SaveCurrentSessionWhenAsked(const T_NEW_SESSION *record)
{
    if (Ticked(record->save) && _SessionBase.current != nullptr) {
        SaveResource(_SessionBase.current);
    }
}

// ACT_TERMINATE frees the record and removes the window. Callers must take what they need from
// both beforehand and touch neither afterwards.
void CloseDialog(t_Window *window)
{
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
}

// The checked applications, the link text and the name wait for "Session Control".
void AskForNewSession(t_Window *window, T_NEW_SESSION *record, const char *name)
{
    PendingSession &p = pendingsession;
    // Starts from an empty request, so no applications from an earlier one stay in the list.
    p = PendingSession{};
    sessionfiles::CopyBounded(p.name, name);
    // Cut to 15 characters, as the field takes no more.
    const size_t length = strnlen(record->link, sizeof(p.link) - 1);
    // A text of 20 characters gives length 15: bytes 0 to 14 are copied and the terminator goes to
    // link[15], the last byte.
    std::memcpy(p.link, record->link, length);
    p.link[length] = 0;
    if (record->applications != nullptr) {
        t_List *children = GadgetChildList(record->applications);
        // The list ends in a node without a successor that is no gadget; testing succ stops the
        // walk before it. An absent combo or list gives no applications, which is allowed.
        for (t_Node *n = children != nullptr ? children->head : nullptr; n != nullptr && n->succ != nullptr;
             n = n->succ) {
            auto *box = reinterpret_cast<t_gadget *>(n);
            // Ticks beyond the first 64 applications are ignored, which keeps the index inside the
            // array.
            if (Ticked(box) && box->userdata != 0 && p.count < kMaxApplications) {
                p.applications[p.count++] = reinterpret_cast<T_APPLICATION_DEF *>(box->userdata);
            }
        }
    }
    // Set once the request is complete and before the switch is asked for, so IsNewSessionPending
    // never matches a half-filled request.
    p.pending = true;
    SaveCurrentSessionWhenAsked(record);
    CloseDialog(window);
    // Uses the name in the static request, since the dialog and its record are given up by now.
    RequestSessionSwitch(p.name);
}

void Create(t_Window *window)
{
    T_NEW_SESSION *record = RecordOf(window);
    char name[SESSION_NAME_SIZE];
    // All checks and the request work on this copy, not on the buffer the name field edits.
    sessionfiles::CopyBounded(name, _SessionBase.requested);
    if (record == nullptr || name[0] == 0) {
        return;
    }
    if (!IsValidUserName(name)) {
        myprintf(1, "NewSessionWindowMessage: Refused session name %s", name);
        NewMsgBox(window, NewText(0), NewText(9), 0x30, BOX_REFUSED, nullptr);
        return;
    }
    // Comes before the test for an existing session, so two different link texts are reported
    // first and the dialog stays open for correction.
    if (std::strcmp(record->link, record->repeat) != 0) {
        NewMsgBox(window, NewText(0), NewText(7), 0x30, BOX_DIFFER, nullptr);
        return;
    }
    // An existing name is not an error: the box offers to open that session, and the answer
    // arrives as ACT_REQUESTER_OK in NewSessionWindowMessage.
    if (SessionExists(name)) {
        char text[256];
        std::snprintf(text, sizeof(text), NewText(8), name);
        NewMsgBox(window, NewText(0), text, 0x24, BOX_EXISTS, nullptr);
        return;
    }
    AskForNewSession(window, record, name);
}

}  // namespace

// ---- the dialog -------------------------------------------------------------------------------------

t_Window *OpenNewSessionWindow(t_Window *parent)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        myprintf(0, "OpenNewSessionWindow: No window manager");
        return nullptr;
    }
    auto *record = static_cast<T_NEW_SESSION *>(AllocMemC(sizeof(T_NEW_SESSION)));
    if (record == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init = sessiondialogs::CentredWindow(kWidth, kHeight);
    init.flags = parent != nullptr ? kChildFlags : kTopFlags;
    init.idcmp = kMask;
    init.icon_bank = _SessionBase.iconbank;
    init.message = NewSessionWindowMessage;
    init.parent = parent;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(NewText(0)), &init));
    // The window may exist without its gadget handler, so it is removed when real. The record is
    // not attached yet and must be freed here.
    if (!IsWindow(window) || NewGadgetHandler(window) == nullptr) {
        if (IsWindow(window)) {
            RemoveWindow(window);
        }
        FreeMem(record, 0);
        myprintf(0, "OpenNewSessionWindow: Could not open the window");
        return nullptr;
    }
    // From here on the window owns the record, and ACT_TERMINATE frees it.
    window->appdata = record;
    Button(window, NewText(4), ITEM_CREATE, 0x4000001, 0, "Create and open the new session.");
    Button(window, NewText(5), ITEM_CANCEL, 0x6000000, 0, "Cancel, and continue in the current session.");
    Label(window, NewText(2), 8, 8);
    // Edits the shared requested name directly, so a name put there before the dialog opens is
    // already in the field.
    t_gadget *name = Field(window, _SessionBase.requested, sizeof(_SessionBase.requested), kNameChars,
                           ITEM_NAME, 6, 0x8, 0x60, "Enter the name of the new session.");
    Label(window, NewText(3), 8, 32);
    Field(window, record->link, sizeof(record->link), kLinkChars, ITEM_LINK, 30, kLinkFlags, kEntered, kLinkHint);
    Label(window, NewText(10), 8, 56);
    Field(window, record->repeat, sizeof(record->repeat), kLinkChars, ITEM_REPEAT, 54, kLinkFlags, kEntered,
          kLinkHint);
    Label(window, NewText(11), 8, 80);
    T_GADGETOBJECTINIT combo{};
    combo.type = GADGET_TYPE_COMBO;
    combo.x = 130, combo.y = 78, combo.base_width = 180, combo.base_height = 48;
    combo.item_code = ITEM_APPLICATIONS;
    combo.flags = GADGET_FLAGS_VERTICAL;
    combo.hover_text = "Check the applications you want the session to see.";
    auto *box = static_cast<T_COMBO *>(CreateObject(&window->gadgets->handler, const_cast<char *>("Combo"), &combo));
    record->applications = box != nullptr ? box->owner : nullptr;
    if (box != nullptr) {
        t_Gaget_Handler *handler = window->gadgets;
        // Gadgets made from here until RestoreGadgetList go into the combo's own child list.
        // AskForNewSession looks for the check boxes there, so the two calls must stay paired
        // around the loop.
        SaveSetGadgetList(handler, &box->children);
        int16_t y = 2;
        uint32_t item = ITEM_FIRST_APPLICATION;
        for (t_Node *n = _ApplicationBase.applications.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            CheckBox(window, n->name != nullptr ? n->name : "", item++, 2, y, nullptr, reinterpret_cast<uintptr_t>(n));
            // Rows start at 2, 18, 34 and 50, so the fourth already begins below the combo's base
            // height of 48. The user area is therefore updated once all rows exist.
            y = int16_t(y + 16);
        }
        UpdateComboUserArea(box->owner);
        RestoreGadgetList(handler);
    }
    // Made after the gadget list is restored, so it belongs to the window and is not taken for an
    // application.
    record->save = CheckBox(window, NewText(6), ITEM_SAVE, 8, 132,
                            "Check this if you want the current session to be saved before creating a new one.", 0);
    ISetActiveWindow(window);
    if (name != nullptr) {
        SetCurrentGadget(window, name);
    }
    return window;
}

uint32_t NewSessionWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_NEW_SESSION *record = RecordOf(window);
    switch (message) {
    case ACT_FIRSTTIME_RUN:
        // The parent is marked busy while the dialog is open; ACT_TERMINATE clears the mark, so
        // each way out has to pass through it.
        if (window->parent != nullptr) {
            window->parent->state |= WS_BUSY;
        }
        EnableCreate(window);
        if (record != nullptr) {
            UpdateComboUserArea(record->applications);
        }
        return 0;
    case ACT_KEY:
        if (item == KEYCODE_ESCAPE) {
            CloseDialog(window);
        }
        return 0;
    case ACT_TERMINATE:
        if (window->parent != nullptr) {
            window->parent->state &= ~WS_BUSY;
        }
        // Detached before it is freed, so a later message finds null instead of freed memory.
        // RemoveWindow comes last because the steps above still use the window.
        window->appdata = nullptr;
        FreeMem(record, 0);
        RemoveWindow(window);
        return 0;
    case ACT_REQUESTER_OK:
        // The box offering to open the existing session.
        if (item == BOX_EXISTS && record != nullptr) {
            // The name is copied and the save done before CloseDialog frees the record. No pending
            // request is filled in, since the session already exists and only has to be opened.
            char name[SESSION_NAME_SIZE];
            sessionfiles::CopyBounded(name, _SessionBase.requested);
            SaveCurrentSessionWhenAsked(record);
            CloseDialog(window);
            RequestSessionSwitch(name);
        }
        return 0;
    default:
        break;
    }
    // Enter in the name field works like the Create button. The two link fields have no case, so
    // Enter there does nothing.
    switch (item) {
    case ITEM_NAME:
        EnableCreate(window);
        if (message == kEntered && _SessionBase.requested[0] != 0) {
            Create(window);
        }
        return 0;
    case ITEM_CREATE:
        Create(window);
        return 0;
    case ITEM_CANCEL:
        CloseDialog(window);
        return 0;
    default:
        return 0;
    }
}

// ---- the registered applications and the pending session ------------------------------------------

T_REGISTERED_APPLICATION *AddRegisteredApplication(T_APPLICATION_DEF *definition)
{
    return RegisterSessionApplication(definition);
}

void FreeRegisteredApplication(T_REGISTERED_APPLICATION *entry)
{
    // Frees the text only; the entry's own memory is left to the caller.
    if (entry != nullptr) {
        FreeString(&entry->text);
    }
}

bool IsNewSessionPending(const char *name)
{
    // The match is exact, including case, and fails again once CreatePendingSession has emptied
    // the request.
    return pendingsession.pending && name != nullptr && std::strcmp(pendingsession.name, name) == 0;
}

bool CreatePendingSession()
{
    // The request is taken and cleared before anything can fail, so each one is tried only once
    // and a failure is not repeated at the next switch.
    PendingSession p = pendingsession;
    pendingsession = PendingSession{};
    if (!p.pending || !IsValidUserName(p.name)) {
        return false;
    }
    T_SESSION_BASE &b = _SessionBase;
    T_RESOURCE *session = CreateResource(&b.sessions, p.name, nullptr, 0);
    if (session == nullptr) {
        myprintf(0, "CreatePendingSession: Could not create the session %s", p.name);
        return false;
    }
    for (uint32_t i = 0; i < p.count; i++) {
        AddRegisteredApplication(p.applications[i]);
    }
    // The defaults, keeping the fonts and the icon bank the preferences hold references on.
    T_INTUITION_PREFS &prefs = _IntBase.prefs;
    // Kept aside because setting the defaults would overwrite these pointers; they are put back
    // right after.
    T_FONT *fonts[4] = {prefs.MENU_FONT, prefs.TITLE_FONT, prefs.GADGET_FONT, prefs.HOVER_FONT};
    T_TEXTURE_BANK *iconbank = prefs.iconbank;
    InitDefaultIntuitionPrefs(&prefs);
    prefs.MENU_FONT = fonts[0], prefs.TITLE_FONT = fonts[1], prefs.GADGET_FONT = fonts[2], prefs.HOVER_FONT = fonts[3];
    prefs.iconbank = iconbank;
    // Written after the defaults, which would otherwise replace it, and before the save that
    // stores it. The "%s" keeps percent signs in the typed text as they are.
    std::snprintf(prefs.INTERNAL_LINK, sizeof(prefs.INTERNAL_LINK), "%s", p.link);
    const bool saved = SaveResource(session) != 0;
    // Removed whether or not the save worked: the session is made here only to be written out, and
    // opening it is a separate step.
    RemoveResource(session);
    if (!saved) {
        myprintf(0, "CreatePendingSession: Could not save the session %s", p.name);
    }
    return saved;
}
