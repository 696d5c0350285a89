// The launcher dialogs drawn by the windowing module: one window per dialog with a gadget
// per control, kept in step with the model both ways once per pass of the dialog's own
// modal loop; the message boxes of the launcher; and the two dialogs' entry points.
#include <cstring>
#include <string>
#include <vector>

#include "exec/handlers.h"
#include "exec/log.h"
#include "exec/tasks.h"
#include "gadget/gadget.h"
#include "gadget/string.h"
#include "gadget/types.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "launcher/dialogs.h"
#include "platform/events.h"
#include "platform/thread.h"

// Defined below, outside the anonymous namespace, so it has external linkage; a change to these
// parameters must be matched wherever else it is declared.
uint32_t ShowLauncherMessageBox(uintptr_t owner, const char *text, const char *title, uint32_t kind);

namespace {

constexpr uint32_t kPauseMs = 10;      // between two passes of a modal loop
// Both depth buttons are made with this one item code, which makes them a group; each keeps its
// own id in user_data. Its value is the id of a radio control, so a mouse release carrying it is
// not taken for a button in ViewMessage.
constexpr uint16_t kRadioGroup = IDC_DEPTH_16;
// Taken out of the control's width, not added to it: a 190 pixel editable list at x 96 becomes a
// 172 pixel text field at 96 and an 18 pixel drop box at 268.
constexpr uint16_t kArrowWidth = 18;   // pixels of an editable list's drop-down part

// ---- layout ------------------------------------------------------------------------------

struct Place {
    // Matched against the ids of the model's controls by FindPlace. A model control without a
    // place here gets no gadget and no ViewControl.
    uint16_t id;
    int16_t x, y;                  // pixels from the user area
    uint16_t w;                    // pixels; 0: the gadget's own width
};

// A fixed caption beside a field. It belongs to no control, so it is made once by MakeView and
// does not follow the model's enabled state.
struct Label {
    const char *text;
    int16_t x, y;
};

struct Layout {
    int16_t w, h;                  // the window, pixels
    std::vector<Place> places;
    std::vector<Label> labels;
};

// List rows are 22 pixels apart, with each label 2 pixels below the top of its field: Resolution
// has its field at y 28 and its label at y 30. Keep that offset when a row is moved or added.
const Layout kPlayer = {
    300, 240,
    {
        { IDC_ADAPTER, 96, 6, 190 },        { IDC_RESOLUTION, 96, 28, 100 },   { IDC_ANTI_ALIASING, 96, 50, 100 },
        { IDC_SHADER_MODEL, 96, 72, 100 },  { IDC_SOUND_DEVICE, 96, 94, 190 }, { IDC_DEPTH_16, 8, 118, 0 },
        { IDC_DEPTH_32, 96, 118, 0 },       { IDC_FULL_SCREEN, 8, 138, 0 },    { IDC_VSYNC, 124, 138, 0 },
        { IDC_AUTO_UPDATE, 8, 158, 0 },     { IDC_LAUNCH, 8, 186, 84 },        { IDC_CHECK_NOW, 102, 186, 84 },
        { IDC_OK, 196, 186, 84 },
    },
    {
        { "Adapter", 8, 8 }, { "Resolution", 8, 30 }, { "Anti aliasing", 8, 52 },
        { "Shader model", 8, 74 }, { "Sound device", 8, 96 },
    },
};

// Two columns, the right one being the left shifted by 300 pixels: labels at 8 and 308, fields at
// 96 and 396. Check boxes that stand one to a row step by 20 pixels.
const Layout kDeveloper = {
    600, 420,
    {
        { IDC_SYSTEM_PATH, 96, 6, 190 },    { IDC_MAP_FILE, 96, 28, 190 },      { IDC_USER, 96, 50, 190 },
        { IDC_LOG_MODE, 96, 72, 190 },      { IDC_LOG_LEVEL, 96, 94, 190 },     { IDC_MAIN_RAM, 96, 116, 100 },
        { IDC_SOUND_RAM, 96, 138, 100 },    { IDC_DEBUG_RAM, 96, 160, 100 },    { IDC_EXEC_MEMORY, 8, 186, 0 },
        { IDC_SEMAPHORES, 8, 206, 0 },      { IDC_MEMORY_DEBUGGING, 8, 226, 0 }, { IDC_CALL_STACK, 8, 246, 0 },
        { IDC_MEMORY_COLOURING, 8, 266, 0 }, { IDC_TRAP_ALLOCATIONS, 8, 286, 0 }, { IDC_SENTINELS, 8, 306, 0 },
        { IDC_LOCK_SESSIONS, 8, 326, 0 },
        { IDC_ADAPTER, 396, 6, 190 },       { IDC_DEVICE_TYPE, 396, 28, 190 },  { IDC_RESOLUTION, 396, 50, 100 },
        { IDC_ANTI_ALIASING, 396, 72, 100 }, { IDC_SHADER_MODEL, 396, 94, 100 }, { IDC_SOUND_DEVICE, 396, 116, 190 },
        { IDC_DEPTH_16, 308, 140, 0 },      { IDC_DEPTH_32, 396, 140, 0 },      { IDC_FULL_SCREEN, 308, 160, 0 },
        { IDC_VSYNC, 424, 160, 0 },         { IDC_NO_LOGOS, 308, 186, 0 },      { IDC_DEBUG_VERSION, 308, 206, 0 },
        { IDC_MULTI_TASK, 308, 226, 0 },    { IDC_CAPTURE, 308, 246, 0 },
        { IDC_LAUNCH, 308, 366, 84 },       { IDC_OK, 400, 366, 84 },           { IDC_CANCEL, 492, 366, 84 },
    },
    {
        { "System path", 8, 8 }, { "Map file", 8, 30 }, { "User", 8, 52 }, { "Log mode", 8, 74 },
        { "Log level", 8, 96 }, { "Main Ram", 8, 118 }, { "Sound Ram", 8, 140 }, { "Debug Ram", 8, 162 },
        { "Adapter", 308, 8 }, { "Device type", 308, 30 }, { "Resolution", 308, 52 }, { "Anti aliasing", 308, 74 },
        { "Shader model", 308, 96 }, { "Sound device", 308, 118 },
    },
};

// ---- the view ------------------------------------------------------------------------------

// One control's gadgets and what they showed after the last pass.
struct ViewControl {
    uint16_t id;
    ControlKind kind;
    // Stays null for a plain list, which has only the drop box; an editable list has both this and
    // list. Code that handles all kinds must allow for either being null.
    t_gadget *gadget = nullptr;    // button, check box, radio button, or an editable list's text
    t_gadget *list = nullptr;      // the drop box of a list
    T_DROP_BOX *box = nullptr;
    // The string gadget writes here directly while the player types, so this record must keep its
    // address for as long as the window lives. TakeInput finds typing by comparing it with text.
    char buffer[EDIT_TEXT_MAX + 1] = {};
    std::vector<std::string> items;
    // The item last shown from the model: -1 for none, and -2 for a moment inside ShowItems to
    // force a redisplay.
    int32_t selection = -1;
    // The model's state at the last ShowModel, not the gadget's. A gadget that differs from it has
    // been clicked since.
    bool checked = false;
    std::string text;
    // Whether the text field was the current gadget on the last pass; TakeInput reports leaving
    // the field when this goes from true to false.
    bool focused = false;
};

struct View {
    T_LAUNCHER_DIALOG *model = nullptr;
    t_Window *window = nullptr;
    std::vector<ViewControl> controls;
    // Zero means nothing is waiting. There is one slot, so a later click or close request in the
    // same pass replaces an earlier one.
    uint16_t clicked = 0;          // a button released over, or IDC_CANCEL for a close request
};

// The innermost dialog's view, which window messages and host input reach through this pointer.
// RunDialog points it at a local, and puts the former value back before that local goes out of
// scope.
View *gView = nullptr;
t_LauncherLoopHook gHook = nullptr;
void *gHookData = nullptr;
// What a drop box without a selection shows; currenttext is pointed at this array, so it must
// outlive the boxes.
char gEmpty[1] = { 0 };
bool gBoxOpen = false;             // a message box takes the keys

const Place *FindPlace(const Layout &layout, uint16_t id)
{
    for (const Place &p : layout.places) {
        if (p.id == id) {
            return &p;
        }
    }
    return nullptr;
}

// Only records the click in the view. TakeInput applies it on a later pass, so a command that
// opens a message box runs its nested loop from there and not from inside the window's message
// handling.
uint32_t ViewMessage(t_Window *, uint32_t item, uint32_t message, void *data)
{
    if (!gView) {
        return 0;
    }
    if (message == ACT_TERMINATE) {
        // Closing the window is treated as a press of Cancel, also in the player dialog, whose
        // layout has no Cancel button.
        gView->clicked = IDC_CANCEL;
    } else if (message == ACT_LMOUSE_UP && item <= 0xFFFF) {
        // The range was tested first because the id is narrowed to 16 bits here: without that, an
        // item of 0x10005 would be taken for control 5.
        const T_LAUNCHER_CONTROL *c = FindLauncherControl(gView->model, uint16_t(item));
        if (c != nullptr && c->kind == ControlKind::Button) {
            gView->clicked = c->id;
        }
    }
    return 0;
}

// Takes init by value, so a caller can reuse its own record for a second gadget, as MakeControl
// does for an editable list. Type, position and size in that record are overwritten by the
// arguments.
void *Make(t_Gaget_Handler *handler, uint16_t type, const char *name, int16_t x, int16_t y, uint16_t w, uint16_t h,
           T_GADGETOBJECTINIT init = {})
{
    init.type = type;
    init.x = x, init.y = y, init.base_width = w, init.base_height = h;
    return CreateObject(&handler->handler, const_cast<char *>(name), &init);
}

// Reads the tail of the handler's gadget list, so it must be called straight after Make, before
// another gadget is added. It is needed for drop boxes too, where Make's result is kept as the
// T_DROP_BOX and the gadget is a separate pointer.
t_gadget *LastGadget(t_Gaget_Handler *handler)
{
    return reinterpret_cast<t_gadget *>(handler->current->tailpred);
}

// Fills in vc's gadget, list and box pointers according to the control's kind. vc must already be
// in its final place, because the string gadget is handed the address of vc.buffer.
void MakeControl(t_Gaget_Handler *handler, const Place &place, const T_LAUNCHER_CONTROL &c, ViewControl &vc)
{
    T_GADGETOBJECTINIT init{};
    init.user_data = c.id;
    init.item_code = c.id;
    switch (c.kind) {
    case ControlKind::Button:
        Make(handler, GADGET_TYPE_BUTTON, c.label, place.x, place.y, place.w, 18, init);
        vc.gadget = LastGadget(handler);
        break;
    case ControlKind::Check:
        Make(handler, GADGET_TYPE_CHECK_BOX, c.label, place.x, place.y, place.w, 0, init);
        vc.gadget = LastGadget(handler);
        break;
    case ControlKind::Radio:
        init.item_code = kRadioGroup;
        init.init_val = -1;
        Make(handler, GADGET_TYPE_RADIOBUTTON, c.label, place.x, place.y, place.w, 0, init);
        vc.gadget = LastGadget(handler);
        break;
    case ControlKind::EditList: {
        // A copy, so that the buffer settings go to the string gadget only and the drop box made
        // after it starts from the plain record.
        T_GADGETOBJECTINIT text = init;
        text.data = vc.buffer;
        text.max = int32_t(EDIT_TEXT_MAX + 1);
        // The buffer's full size with its terminator, the same number as max above; both follow
        // EDIT_TEXT_MAX.
        text.words[0] = sizeof(vc.buffer);
        Make(handler, GADGET_TYPE_STRING, "", place.x, place.y, uint16_t(place.w - kArrowWidth), 0, text);
        vc.gadget = LastGadget(handler);
        vc.box = static_cast<T_DROP_BOX *>(
            Make(handler, GADGET_TYPE_DROP_BOX, "", int16_t(place.x + place.w - kArrowWidth), place.y, kArrowWidth, 0, init));
        vc.list = LastGadget(handler);
        break;
    }
    case ControlKind::List:
        vc.box = static_cast<T_DROP_BOX *>(Make(handler, GADGET_TYPE_DROP_BOX, "", place.x, place.y, place.w, 0, init));
        vc.list = LastGadget(handler);
        break;
    }
}

// Accepts null, so ShowModel can pass both pointers of a record without asking which kind of
// control it is.
void SetDisabled(t_gadget *g, bool disabled)
{
    if (g) {
        g->flags = disabled ? (g->flags | GADGET_FLAGS_DISABLED) : (g->flags & ~GADGET_FLAGS_DISABLED);
    }
}

// Does nothing for a control without a drop box. The entries are rebuilt only when the model's
// item list changed, and the selection is set only when it differs from the one last shown.
void ShowItems(t_Gaget_Handler *handler, ViewControl &vc, const T_LAUNCHER_CONTROL &c)
{
    if (!vc.box) {
        return;
    }
    if (vc.items != c.items) {
        EmptyList(&vc.box->contents, sizeof(T_DROPBOX_ENTRY));
        // Cleared together with the entries, so the box does not go on naming the text of a
        // removed one while the new entries are made.
        vc.box->currenttext = nullptr;
        for (const std::string &item : c.items) {
            T_GADGETOBJECTINIT entry{};
            entry.type = GADGET_TYPE_DROP_BOX;
            // Naming the box is what makes this object an entry of that box, although its type is
            // that of a drop box itself.
            entry.entry_list = vc.box;
            CreateObject(&handler->handler, const_cast<char *>(item.c_str()), &entry);
        }
        vc.items = c.items;
        // Equal to neither an index nor the -1 for no selection, so the test below succeeds even
        // when the model's selection number is the same as before the rebuild.
        vc.selection = -2;         // shown again below
    }
    if (vc.selection != c.selection) {
        if (c.selection >= 0) {
            UpdateDropBox(vc.list, uint32_t(c.selection));
        } else {
            vc.box->current = -1;
            vc.box->currenttext = gEmpty;
        }
        vc.selection = c.selection;
    }
}

// The model's state onto the gadgets, where it changed.
void ShowModel(View *view)
{
    t_Gaget_Handler *handler = FindGadgetHandler(view->window);
    for (ViewControl &vc : view->controls) {
        const T_LAUNCHER_CONTROL *c = FindLauncherControl(view->model, vc.id);
        if (!c) {
            continue;
        }
        SetDisabled(vc.gadget, !c->enabled);
        SetDisabled(vc.list, !c->enabled);
        if (c->kind == ControlKind::Check) {
            // A check box keeps its state in typedata as null or not null; TakeInput reads it back
            // the same way.
            vc.gadget->typedata = reinterpret_cast<void *>(uintptr_t(c->checked ? 1 : 0));
        } else if (c->kind == ControlKind::Radio) {
            // Only the chosen button of the group is set here; nothing is done for the unchecked
            // one.
            if (c->checked) {
                SelectRadioButton(vc.gadget);
            }
        }
        vc.checked = c->checked;
        ShowItems(handler, vc, *c);
        // Text the player typed is already in vc.text, so when the model keeps it unchanged the
        // buffer and the cursor are left alone. Only a text the model itself set or altered is
        // copied in.
        if (c->kind == ControlKind::EditList && vc.text != c->text) {
            CopyText(vc.buffer, c->text.c_str());
            if (T_STRING_GADGET *s = GetStringGadget(vc.gadget)) {
                // The old positions belong to the old text: a cursor at 8 would lie beyond the end
                // of a new text of 3 characters.
                s->anchor = s->mark = s->first = s->cursor = 0;
            }
            vc.text = c->text;
        }
    }
}

// What the player did to the gadgets since the last pass, as the model's commands. Every
// change is read before any is applied: applying one shows the model on every gadget.
void TakeInput(View *view)
{
    struct Change {
        enum Kind { Click, Select, Type, Leave } kind;
        uint16_t id;
        int32_t item;
        std::string text;
    };
    std::vector<Change> changes;
    const t_gadget *current = GetCurrentGadget(view->window);
    for (ViewControl &vc : view->controls) {
        switch (vc.kind) {
        case ControlKind::Check:
            // Sends a click and not the new state. The record is left as it is; the ShowModel at
            // the end sets both record and gadget to what the model decided.
            if ((vc.gadget->typedata != nullptr) != vc.checked) {
                changes.push_back({ Change::Click, vc.id, 0, {} });
            }
            break;
        case ControlKind::Radio:
            // Only the button that was turned on is reported. The one it replaced needs no change
            // of its own, as the model is told of the new choice.
            if (vc.gadget->typedata != nullptr && !vc.checked) {
                changes.push_back({ Change::Click, vc.id, 0, {} });
            }
            break;
        case ControlKind::List:
        case ControlKind::EditList:
            if (vc.kind == ControlKind::EditList) {
                if (vc.text != vc.buffer) {
                    // Remembered at once, so the same typing is reported once, and ShowModel can
                    // tell whether the model altered it.
                    vc.text = vc.buffer;
                    changes.push_back({ Change::Type, vc.id, 0, vc.buffer });
                }
                const bool focused = current == vc.gadget;
                if (vc.focused && !focused) {
                    changes.push_back({ Change::Leave, vc.id, 0, {} });
                }
                vc.focused = focused;
            }
            // A negative current means that nothing is chosen and is not passed on. With item 0
            // shown and item 2 picked, this gives Select with 2.
            if (vc.box->current != vc.selection && vc.box->current >= 0) {
                changes.push_back({ Change::Select, vc.id, vc.box->current, {} });
            }
            break;
        case ControlKind::Button:
            break;
        }
    }
    if (view->clicked != 0) {
        changes.push_back({ Change::Click, view->clicked, 0, {} });
        // Cleared before the changes are applied: a command may run a message box loop, and a
        // close request recorded during it must stay for the next pass.
        view->clicked = 0;
    }
    T_LAUNCHER_DIALOG *model = view->model;
    for (const Change &c : changes) {
        // A command can end the dialog, and the changes still waiting are then dropped.
        if (model->ended) {
            return;
        }
        switch (c.kind) {
        case Change::Click:
            ClickLauncherControl(model, c.id);
            break;
        case Change::Select:
            SelectLauncherItem(model, c.id, c.item);
            break;
        case Change::Type:
            TypeLauncherText(model, c.id, c.text.c_str());
            break;
        case Change::Leave:
            LeaveLauncherControl(model, c.id);
            break;
        }
    }
    // Once for the whole batch, since one command may change other controls as well. A pass
    // without input leaves the gadgets untouched.
    if (!changes.empty() && !model->ended) {
        ShowModel(view);
    }
}

// Needs the model already built and gView already set, since the new window's messages go to
// ViewMessage. The order matters: window, gadget handler, gadgets, the model's state onto them,
// and only then the layout of all windows and the activation.
bool MakeView(View *view)
{
    // The developer dialog is the one special case; every other resource, whichever locale chose
    // it, uses the player layout.
    const Layout &layout = view->model->resource == IDD_DEVELOPER ? kDeveloper : kPlayer;
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (!manager) {
        return false;
    }
    int16_t screen[2];
    GetScreenSize(screen);
    T_WINDOWOBJINIT init{};
    init.w = layout.w, init.h = layout.h;
    // Centred, or at 0 when the screen is no wider than the window: on a 640 by 480 screen the 300
    // by 240 player dialog goes to 170, 120.
    init.x = int16_t(screen[0] > layout.w ? (screen[0] - layout.w) / 2 : 0);
    init.y = int16_t(screen[1] > layout.h ? (screen[1] - layout.h) / 2 : 0);
    init.flags = WF_TITLE | WF_BORDER | WF_CLOSE | WF_MOVE;
    init.idcmp = ~0u;
    init.message = ViewMessage;
    view->window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(view->model->title), &init));
    if (!view->window || !NewGadgetHandler(view->window)) {
        return false;
    }
    view->window->UserAreaColour = _IntBase.prefs.colours.WORK_AREA;
    t_Gaget_Handler *handler = FindGadgetHandler(view->window);
    for (const Label &label : layout.labels) {
        Make(handler, GADGET_TYPE_TEXT, label.text, label.x, label.y, 0, 0);
    }
    // The string gadgets edit the records' buffers in place: the records never move.
    view->controls.reserve(view->model->controls.size());
    // Records are made in the model's order, which is also the order in which TakeInput reports
    // the changes of one pass.
    for (const T_LAUNCHER_CONTROL &c : view->model->controls) {
        const Place *place = FindPlace(layout, c.id);
        if (!place) {
            continue;
        }
        ViewControl vc{ c.id, c.kind };
        // Stored first, then given its gadgets through back(): the string gadget must get the
        // buffer of the stored record, not that of this local copy.
        view->controls.push_back(vc);
        MakeControl(handler, *place, c, view->controls.back());
    }
    ShowModel(view);
    ReconstructAllWindows(manager);
    ISetActiveWindow(view->window);
    return true;
}

// One host message as the windowing module's input; Escape and a close request cancel.
void TakeHostMessage(const platform::WindowMessage &m)
{
    switch (m.type) {
    case platform::WMSG_BUTTONDOWN:
    case platform::WMSG_BUTTONUP:
        if (m.button == platform::BUTTON_LEFT) {
            PostMouseEvent(m.type == platform::WMSG_BUTTONDOWN ? ACT_LMOUSE_DOWN : ACT_LMOUSE_UP, m.x, m.y, 0);
        }
        break;
    case platform::WMSG_TEXT:
        for (const char *c = m.text; *c; ++c) {
            // Each byte is posted as a whole character, first and last at once. The cast keeps a
            // byte such as 0xE9 at 233 where char is signed.
            PostKeyMessage(uint8_t(*c), QUAL_KEYBOARD | QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST);
        }
        break;
    case platform::WMSG_KEYDOWN:
        // Only these four are taken as keys; printable characters come through WMSG_TEXT, and
        // taking them here too would enter them twice.
        if (m.vkey == platform::VKEY_ESCAPE || m.vkey == platform::VKEY_RETURN || m.vkey == platform::VKEY_BACK ||
            m.vkey == platform::VKEY_TAB) {
            // Escape cancels the dialog only while no message box is open. With a box open, or
            // with no dialog at all, it is posted as a key instead, so that answering a box does
            // not also cancel the dialog behind it.
            if (m.vkey == platform::VKEY_ESCAPE && gView && !gBoxOpen) {
                gView->clicked = IDC_CANCEL;
            } else if (m.vkey == platform::VKEY_ESCAPE) {
                PostKeyMessage(KEYCODE_ESCAPE, QUAL_KEYBOARD);
            } else {
                PostKeyMessage(m.vkey == platform::VKEY_RETURN ? KEYCODE_ENTER
                               : m.vkey == platform::VKEY_BACK ? KEYCODE_BACKSPACE
                                                               : KEYCODE_TAB,
                               QUAL_KEYBOARD);
            }
        }
        break;
    case platform::WMSG_SETFOCUS:
    case platform::WMSG_KILLFOCUS:
        SetMouseActive(m.type == platform::WMSG_SETFOCUS);
        break;
    case platform::WMSG_CLOSE:
        if (gView) {
            // Also noted while a message box is open, but that loop does not run TakeInput, so the
            // dialog acts on it only after the box is gone.
            gView->clicked = IDC_CANCEL;
        }
        break;
    default:
        break;
    }
}

// A window the windowing module may have removed and freed after its pass: found by name
// among the open ones, never read through the old pointer.
bool StillOpen(const t_Window *window, const char *name)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    return manager != nullptr && window != nullptr && FindWindowInTree(&manager->windows, name) == window;
}

// One pass of the control handlers, then of the display handlers. The display list must exist;
// both callers check displaylist before they come here.
void RunFrame()
{
    if (_IntBase.controllist.head != nullptr) {
        RefreshHandlers(reinterpret_cast<t_Handler *>(_IntBase.controllist.head));
    }
    // Held for the whole pass over the display handlers and released before the modal loop goes on
    // to the next host input.
    ObtainSemaphore(&_ExecBase.tasksem);
    RefreshHandlers(reinterpret_cast<t_Handler *>(_IntBase.displaylist->head));
    XReleaseSemaphore(&_ExecBase.tasksem);
}

// Passes until done: the host's input, the pass's own work, the test hook, one frame.
template <typename Done, typename Work>
void RunModalLoop(Done done, Work work)
{
    for (uint32_t pass = 1; !done(); ++pass) {
        platform::WindowMessage m{};
        while (platform::NextWindowMessage(&m)) {
            TakeHostMessage(m);
        }
        if (gHook) {
            gHook(gHookData, pass);
        }
        work();
        if (done()) {
            break;
        }
        RunFrame();
        // With a hook set the passes follow each other without a pause.
        if (!gHook) {
            platform::Sleep(kPauseMs);
        }
    }
}

// Returns the model's result, or 0 when the dialog could not be built or shown; in those cases
// settings->dialogresult is left as it was. The hardware, model and view are locals here, so
// pointers to them are good only until the return.
uint32_t RunDialog(T_LAUNCHER_SETTINGS *settings, uint16_t resource, const char *caller)
{
    T_LAUNCHER_HARDWARE hardware;
    ReadLauncherHardware(&hardware);
    T_LAUNCHER_DIALOG model{};
    model.settings = settings;
    model.hardware = &hardware;
    model.owner = settings->window;
    if (!BuildLauncherDialog(&model, resource)) {
        return 0;
    }
    // The model's address stands in for a window handle. This comes before MakeView, so the first
    // ShowModel already shows what the initialisation set up.
    LauncherDialogProc(reinterpret_cast<uintptr_t>(&model), WM_INITDIALOG, 0, 0);
    View view;
    view.model = &model;
    // Kept so that a dialog opened while another runs gives the input back to the outer one on
    // every way out.
    View *outer = gView;
    gView = &view;
    if (_IntBase.displaylist == nullptr || !MakeView(&view)) {
        myprintf(0, "%s: the dialog window could not be made", caller);
        gView = outer;
        return 0;
    }
    // The second condition covers a window that was removed without the model having ended;
    // without it the loop would go on with nothing to show.
    RunModalLoop([&] { return model.ended || !StillOpen(view.window, model.title); }, [&] { TakeInput(&view); });
    if (StillOpen(view.window, model.title)) {
        RemoveWindow(view.window);
        RunFrame();                // the removal completes at the end of a pass
    }
    gView = outer;
    settings->dialogresult = model.result;
    return model.result;
}

}  // namespace

void SetLauncherLoopHook(t_LauncherLoopHook hook, void *data)
{
    gHook = hook;
    gHookData = data;
}

T_LAUNCHER_DIALOG *CurrentLauncherDialog()
{
    return gView ? gView->model : nullptr;
}

t_Window *CurrentLauncherWindow()
{
    return gView ? gView->window : nullptr;
}

// Gives x, y, width and height in out, which is left untouched on false. For an editable list it
// is the text field's rectangle, without the drop-down part.
bool GetLauncherControlRect(uint16_t id, int16_t out[4])
{
    if (!gView) {
        return false;
    }
    for (const ViewControl &vc : gView->controls) {
        const t_gadget *g = vc.gadget ? vc.gadget : vc.list;
        if (vc.id == id && g) {
            out[0] = g->screen.x, out[1] = g->screen.y, out[2] = g->screen.w, out[3] = g->screen.h;
            return true;
        }
    }
    return false;
}

// The first parameter is not used: the parent is the open dialog's window or a backdrop. Blocks in
// its own modal loop until answered, and returns IDYES or IDNO for a question, IDOK otherwise.
uint32_t ShowLauncherMessageBox(uintptr_t, const char *text, const char *title, uint32_t kind)
{
    const bool question = (kind & MB_YESNO) != 0;
    // The answer when no box can be shown and for every outcome other than OK, so a question that
    // is closed or never seen counts as No.
    const uint32_t refused = question ? IDNO : IDOK;
    T_WINDOW_MANAGER *manager = _IntBase.displaylist != nullptr ? CurrentWindowManager() : nullptr;
    if (!manager) {
        return refused;
    }
    // A box needs a window to belong to: the dialog's, else a backdrop of its own.
    t_Window *parent = gView ? gView->window : nullptr;
    t_Window *backdrop = nullptr;
    if (!parent) {
        int16_t screen[2];
        GetScreenSize(screen);
        T_WINDOWOBJINIT init{};
        init.w = screen[0], init.h = screen[1];
        init.flags = WF_BACKDROP | WF_NO_BACK;
        init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
        backdrop = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>("Launcher"), &init));
        parent = backdrop;
    }
    const uint32_t icon = (kind & MB_ICONQUESTION) ? 0x30 : (kind & MB_ICONERROR) ? 0x40 : 0x10;
    // Shared by all message boxes and polled by the loop below: an answer left from the last box
    // would end this one at once.
    MsgBoxResult = 0;
    t_Window *box = parent ? NewMsgBox(parent, title, text, (question ? 4u : 0u) | icon | MSGBOX_MODAL | MSGBOX_WIDE, 0,
                                       nullptr)
                           : nullptr;
    if (box) {
        ReconstructAllWindows(manager);
        ISetActiveWindow(box);
        // Saved and restored instead of set to false, so that a box opened over another leaves the
        // outer one still taking the keys.
        const bool outer = gBoxOpen;
        gBoxOpen = true;
        // The work is empty, so the dialog behind receives no commands while the box is open.
        RunModalLoop([&] { return MsgBoxResult != 0 || !StillOpen(box, title); }, [] {});
        gBoxOpen = outer;
    }
    // Copied before the windows are removed, so nothing done during the removal can change the
    // answer.
    const uint32_t result = MsgBoxResult;
    if (box && StillOpen(box, title)) {
        RemoveWindow(box);
    }
    if (backdrop && StillOpen(backdrop, "Launcher")) {
        RemoveWindow(backdrop);
    }
    RunFrame();
    if (result != ACT_REQUESTER_OK) {
        return refused;
    }
    return question ? IDYES : IDOK;
}

// Returns 0 without showing a dialog when the update check gives 1 or the locale has no dialog.
// The services start first because the update check and the dialog both run on them, and each way
// out stops them again.
uint32_t OpenConfigDialog(T_LAUNCHER_SETTINGS *settings)
{
    StartLauncherServices(settings, settings->window);
    if ((settings->launcherflags.value & LAUNCHERF_UPDATE) != 0 && CheckForUpdate(1, settings->window) == 1) {
        StopLauncherServices();
        return 0;
    }
    settings->dialogmode = 1;
    const uint16_t resource = ConfigDialogOfLocale(settings->language.value);
    const uint32_t result = resource != 0 ? RunDialog(settings, resource, "OpenConfigDialog") : 0;
    StopLauncherServices();
    return result;
}

// Differs from OpenConfigDialog in that it makes no update check and shows the same dialog for
// every locale; dialogmode is 2 here and 1 there.
uint32_t OpenDeveloperConfigDialog(T_LAUNCHER_SETTINGS *settings)
{
    StartLauncherServices(settings, settings->window);
    settings->dialogmode = 2;
    const uint32_t result = RunDialog(settings, IDD_DEVELOPER, "OpenDeveloperConfigDialog");
    StopLauncherServices();
    return result;
}
