// The Jotpad window: made from the creation record, its handler and list box, and its
// messages.
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/files.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "limner/colour.h"
#include "plugins/jotpad/jotpad.h"
#include "session/session.h"

namespace {

// Opens a window with one list box filling its user area, and attaches a handler record that the
// other functions find again through FindJotpad. Messages arrive in JotpadMessage, which closes
// the session application, refits the list or takes a dropped colour or file. A file reaches the
// list through LoadJotpadFile, both at opening and on a drop, and the title is updated only after
// a successful load. The handler must exist before messages have any effect, because a window
// without it is ignored.
constexpr int16_t kListInset = 2;            // pixels around the list box
constexpr int16_t kDefaultWidth = 320, kDefaultHeight = 240;

// The cast works because t_Handler is the first member of T_JOTPAD. Commands other than delete
// need nothing done.
uintptr_t JotpadCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        FreeString(&reinterpret_cast<T_JOTPAD *>(handler)->name);
    }
    return 0;
}

uint16_t Inner(int16_t size)
{
    // A width of 320 gives 316. Sizes of 4 or less give 1, as 3 - 4 would otherwise wrap to 65535
    // in the unsigned result.
    return uint16_t(size > 2 * kListInset ? size - 2 * kListInset : 1);
}

// The title extension and the hover title from the handler's name.
void ShowName(T_JOTPAD *jotpad)
{
    // Cleared first, so a missing or empty name leaves no old title behind.
    jotpad->title[0] = 0;
    if (jotpad->name.text != nullptr && jotpad->name.text[0] != 0) {
        // GetPathPartial is handed a writable buffer, and the copy lives until its result has been
        // printed into the title. The handler's own name stays untouched.
        std::string copy = jotpad->name.text;
        std::snprintf(jotpad->title, sizeof(jotpad->title), "%s", GetPathPartial(copy.data()));
    }
    SetWindowSubTitle(jotpad->window, jotpad->title);
    SetTitleBarHoverTitle(jotpad->window, jotpad->name.text);
}

void FitList(T_JOTPAD *jotpad)
{
    t_Window *window = jotpad->window;
    t_gadget *list = jotpad->list;
    if (list == nullptr) {
        return;
    }
    // The base size is set along with the current one, before the window is rebuilt from them.
    list->width = list->basewidth = Inner(window->user.w);
    list->height = list->baseheight = Inner(window->user.h);
    ReconstructWindow(window, window->parent);
}

void DropFile(T_JOTPAD *jotpad, const T_DROPPED_FILE *file)
{
    if (file == nullptr || file->folder == nullptr || file->name == nullptr) {
        return;
    }
    // MakeFilename's buffer is shared: the path is copied before anything else runs.
    const std::string path = MakeFilename(file->folder, file->name);
    // Loading comes first: if it fails, the old name, title and command line still match the list
    // on show.
    if (!LoadJotpadFile(jotpad, path.c_str())) {
        return;
    }
    AllocString(path.c_str(), &jotpad->name);
    ShowName(jotpad);
    // The restored session opens the file shown last.
    if (jotpad->state != nullptr) {
        SetApplicationCommandLine(jotpad->state, jotpad->name.text);
    }
}

}  // namespace

T_JOTPAD *FindJotpad(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    t_Node *n = FindNode(window->handlers.head, JOTPAD_HANDLER);
    // A node with a null succ is the end of the handler list and not a handler.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_JOTPAD *>(n) : nullptr;
}

// Returns 1 for a message dealt with here and 0 for the rest.
uint32_t JotpadMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_JOTPAD *jotpad = FindJotpad(window);
    if (jotpad == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        CloseSessionApplication(window);
        return 1;
    case ACT_WINDOW_RESIZE:
        FitList(jotpad);
        return 1;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_COLOUR && data != nullptr) {
            window->UserAreaColour = GetConstantTRGBA(static_cast<const T_RGBA *>(data));
            return 1;
        }
        if (item == DROP_FILE) {
            // The drop counts as handled even when the file could not be loaded.
            DropFile(jotpad, static_cast<const T_DROPPED_FILE *>(data));
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

t_Window *OpenJotpadWindow(T_CREATE_APPLICATION *record)
{
    t_Window *window = OpenApplicationWindow(record, JOTPAD_NAME, kDefaultWidth, kDefaultHeight, JOTPAD_WINDOW_FLAGS,
                                             JOTPAD_WINDOW_MASK, JotpadMessage);
    if (window == nullptr) {
        return nullptr;
    }
    // The gadget handler has to be there first, since the list box is created on it. If either
    // handler fails, the result is null and the window is removed below.
    auto *jotpad = reinterpret_cast<T_JOTPAD *>(NewGadgetHandler(window) != nullptr
        ? NewHandler(&window->handlers, JotpadCommand, nullptr, JOTPAD_HANDLER, 0, sizeof(T_JOTPAD),
                     reinterpret_cast<uintptr_t>(window))
        : nullptr);
    if (jotpad == nullptr) {
        RemoveWindow(window);
        return nullptr;
    }
    jotpad->window = window;
    jotpad->state = record->state;
    window->appdata = jotpad;

    T_GADGETOBJECTINIT list{};
    list.type = GADGET_TYPE_LIST_BOX;
    list.x = kListInset;
    list.y = kListInset;
    // Falls back on the window's outer size while the user area is still zero.
    list.base_width = Inner(window->user.w > 0 ? window->user.w : window->pos.w);
    list.base_height = Inner(window->user.h > 0 ? window->user.h : window->pos.h);
    list.item_code = JOTPAD_LIST_ITEM;
    list.icon_bank = _IntBase.prefs.iconbank;
    jotpad->box = static_cast<T_LIST_BOX *>(
        CreateObject(&window->gadgets->handler, const_cast<char *>("Listbox"), &list));
    jotpad->list = FindGadgetByItemCode(window, JOTPAD_LIST_ITEM);

    // A record without a file gives an empty name, which LoadJotpadFile turns down before it
    // touches the list.
    AllocString(record->file != nullptr ? record->file : "", &jotpad->name);
    if (LoadJotpadFile(jotpad, jotpad->name.text)) {
        ShowName(jotpad);
    }
    if (record->state != nullptr) {
        // Unlike a drop, this also happens when the load failed, so the session keeps the name it
        // was asked for.
        SetApplicationCommandLine(record->state, jotpad->name.text);
    }
    return window;
}
