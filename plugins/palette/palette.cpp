// The palette windows: one per palette, child of the main window, with the handler "Palette"
// that owns the palette resource; their messages and the save question.
#include <cstdio>
#include <cstring>
#include <string>

#include "application/appcommands.h"
#include "application/asksave.h"
#include "application/drop.h"
#include "exec/files.h"
#include "exec/log.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "plugins/palette/palette.h"
#include "selectors/coloursel.h"
#include "session/session.h"

// ---- palette windows -------------------------------------------------------------------------

namespace {

constexpr uint32_t kDocFlags = WF_CLOSE | WF_RESIZE | WF_TITLE | WF_MOVE | WF_BORDER | WF_CHILD | WF_CLIP_PARENT;
// Each of these classes has its case in PaletteDocMsg. A message added there may need its bit here
// as well.
constexpr uint32_t kDocMask = IDCMP_GAIN_CONTEXT | IDCMP_TERMINATE | IDCMP_WINDOW_MOVE | IDCMP_WINDOW_RESIZE |
                              IDCMP_RECEIVE_OBJECT | IDCMP_TITLEBAR | IDCMP_KEY | IDCMP_REQUESTER_OK |
                              IDCMP_REQUESTER_PREVIEW | IDCMP_REQUESTER_TERMINATE;

// Serves the window's mouse and hover input and cleans up when the handler is deleted. The cast
// works because NewHandler allocated a whole T_PALETTE_DOC with the handler at its start.
uintptr_t PaletteHandlerCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    auto *doc = reinterpret_cast<T_PALETTE_DOC *>(handler);
    if (command == ICMD_MOUSE && block != nullptr) {
        return PaletteMouse(doc, reinterpret_cast<const T_MOUSE_MSG *>(block));
    }
    if (command == ICMD_HOVER && block != nullptr) {
        return ShowColourHint(doc, reinterpret_cast<const T_MOUSE_MSG *>(block));
    }
    if (command == HCMD_DELETE) {
        // A drag still under way holds the mouse display and the lock on the mouse image, and both
        // would stay behind when the window goes.
        if (doc->dragged != nullptr) {
            doc->dragged = nullptr;
            SetMouseDisplayExtra(nullptr, nullptr);
            UnLockMouseImage();
        }
        // The window's own teardown frees the "cancel" handler.
        doc->cancel = nullptr;
        EndPalettePick(doc);
        ForgetPaletteWindow(doc->window);
        // The window borrows its name from the handler: it goes back to a constant first.
        if (IsWindow(doc->window) && doc->window->node.name == doc->title) {
            doc->window->node.name = const_cast<char *>(PALETTE_DOC_HANDLER);
        }
        if (doc->palette != nullptr) {
            // The document owns its palette from the moment OpenPaletteDocument stores it, so this
            // is where it is released, after the pick has ended and the tool has forgotten the
            // window.
            RemoveResource(&doc->palette->resource);
            doc->palette = nullptr;
        }
    }
    return 0;
}

t_Window *FindChild(t_Window *main, const char *name)
{
    for (t_Node *n = main->children.head; n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        // The name alone is not enough: other children, such as colour selectors, can carry the
        // same one, so the window must also have a palette handler.
        if (w->node.name != nullptr && std::strcmp(w->node.name, name) == 0 && FindPaletteDoc(w) != nullptr) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace

T_PALETTE_DOC *FindPaletteDoc(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    t_Node *n = FindNode(window->handlers.head, PALETTE_DOC_HANDLER);
    // A failed search may end in null or in the list's end node, which has no successor. Both
    // count as not found.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_PALETTE_DOC *>(n) : nullptr;
}

// Sizes the window to its number of colours. With an outer width of 210 and an inner one of 200
// the frame takes 10, so a fitted width of 160 makes the window 170 wide.
void FitPaletteWindow(t_Window *window, T_PALETTE_DOC *doc)
{
    if (!IsWindow(window) || doc == nullptr || doc->palette == nullptr) {
        return;
    }
    const T_PALETTE_FIT fit = FitPaletteArea(CountPaletteColours(doc->palette));
    // The frame around the inner area stays as it is.
    const int32_t framew = window->pos.w - window->user.w, frameh = window->pos.h - window->user.h;
    // Resize messages that arrive while this is set do not mark the palette as changed, so fitting
    // never leads to a save question by itself.
    doc->fitting = true;
    SizeWindow(window, int16_t(fit.width + framew), int16_t(fit.height + frameh));
    doc->fitting = false;
}

// Opens a palette from a path, or a new one called by the default name and the number when path is
// null. A path whose name is already open brings that window to the front and loads nothing.
// Returns null on failure, with everything made so far released.
t_Window *OpenPaletteDocument(t_Window *main, const char *path, uint32_t number)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    t_List *list = PaletteList();
    if (!IsWindow(main) || manager == nullptr || list == nullptr) {
        return nullptr;
    }
    // The 16 extra bytes hold the dash, the longest 32-bit number with its 10 digits, and the
    // terminator, 12 in all.
    char name[PALETTE_NAME_SIZE + 16];
    if (path != nullptr) {
        std::snprintf(name, sizeof(name), "%s", PaletteNameOf(path).c_str());
        if (t_Window *open = FindChild(main, name)) {
            ISetActiveWindow(open);
            return open;
        }
    } else {
        std::snprintf(name, sizeof(name), "%s-%u", PaletteToolText(PALETTE_TEXT_PALETTE, PALETTE_DEFAULT_NAME),
                      unsigned(number));
    }
    auto *palette = reinterpret_cast<T_PALETTE *>(path != nullptr ? OpenResource(list, path, RF_SHARE, 0)
                                                                   : CreateResource(list, name, nullptr, 0));
    if (palette == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = PALETTE_DOC_X;
    init.y = PALETTE_DOC_Y;
    init.w = init.h = PALETTE_DOC_SIZE;
    init.flags = kDocFlags;
    init.idcmp = kDocMask;
    init.icon_bank = main->iconbank;
    init.message = PaletteDocMsg;
    init.parent = main;
    auto *window =
        static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(PALETTE_DOC_HANDLER), &init));
    auto *doc = window != nullptr
        ? reinterpret_cast<T_PALETTE_DOC *>(NewHandler(&window->handlers, PaletteHandlerCmd, DrawPaletteSwatches,
                                                       PALETTE_DOC_HANDLER, 0, sizeof(T_PALETTE_DOC),
                                                       reinterpret_cast<uintptr_t>(window)))
        : nullptr;
    // The palette does not belong to a handler yet, so removing the window would not release it.
    // It has to be given back here.
    if (doc == nullptr) {
        if (window != nullptr) {
            RemoveWindow(window);
        }
        RemoveResource(&palette->resource);
        return nullptr;
    }
    doc->window = window;
    doc->palette = palette;
    std::snprintf(doc->title, sizeof(doc->title), "%s", name);
    // The title lives in the handler, so later changes to it show in the window without setting
    // the name again.
    window->node.name = doc->title;
    if (path != nullptr) {
        doc->flags |= PALETTE_HAS_FILE;
        // A width or height of 0 means that no placement was stored, and the window keeps its
        // default position.
        if (palette->width > 0 && palette->height > 0) {
            // Stored relative to the main window's inner area; taking it changes nothing.
            doc->fitting = true;
            IMoveWindow(window, palette->x, palette->y, 1);
            SizeWindow(window, palette->width, palette->height);
            doc->fitting = false;
        }
    }
    // Runs after the stored placement, so the position comes from the file but the final size from
    // the number of colours.
    FitPaletteWindow(window, doc);
    ISetActiveWindow(window);
    SetCurrentPaletteDoc(window);
    return window;
}

bool DeleteCurrentColour(T_PALETTE_DOC *doc)
{
    if (doc == nullptr || doc->current == nullptr || doc->palette == nullptr) {
        return false;
    }
    // Open selectors point into the colour, so they have to close before it is freed.
    ClosePaletteColourSelectors(doc, doc->current);
    DeletePaletteColour(doc->palette, doc->current);
    doc->current = nullptr;
    doc->modified = true;
    return true;
}

// Saves to the given path, or to the palette folder under the palette's own name when path is
// null. The document counts as unchanged only after the write has succeeded. A failed save returns
// false and keeps the old name and the modified mark.
bool SavePaletteDocument(T_PALETTE_DOC *doc, const char *path)
{
    if (doc == nullptr || doc->palette == nullptr || !IsWindow(doc->window)) {
        return false;
    }
    T_PALETTE *palette = doc->palette;
    const t_Window *w = doc->window;
    // The position relative to the parent and the outer size are stored, which are the values
    // OpenPaletteDocument hands back to IMoveWindow and SizeWindow.
    palette->x = w->relative.x, palette->y = w->relative.y;
    palette->width = w->pos.w, palette->height = w->pos.h;
    std::string target;
    if (path != nullptr) {
        target = path;
        // A path that yields no name is refused before anything is written, since the palette
        // would be left nameless.
        if (PaletteNameOf(path).empty()) {
            return false;
        }
    } else {
        // The shared path buffer is copied before anything else runs.
        target = MakeSystemPath(PALETTE_FOLDER);
        MakeEntireDirectory(target.c_str());
        target += std::string(palette->name) + PALETTE_EXTENSION;
    }
    if (SaveResourceAsSafe(&palette->resource, target.c_str()) == 0) {
        return false;
    }
    // Palette, resource and window take the new name only now, so a failed save under another name
    // changes none of them.
    if (path != nullptr) {
        const std::string name = PaletteNameOf(path);
        std::snprintf(palette->name, sizeof(palette->name), "%s", name.c_str());
        SetResourceName(&palette->resource, name.c_str());
        std::snprintf(doc->title, sizeof(doc->title), "%s", name.c_str());
    }
    doc->flags |= PALETTE_HAS_FILE;
    doc->modified = false;
    return true;
}

// Closes the window, asking first if there are changes. RemoveWindow also ends the document, so a
// caller must not use doc afterwards unless it finds it again through the window.
uint32_t ClosePaletteDocument(T_PALETTE_DOC *doc)
{
    t_Window *window = doc->window;
    // A parent already being removed takes its children whatever the answer.
    const bool going = window->parent != nullptr && window->parent->node.type == NT_DELETED;
    if (!doc->modified || going) {
        RemoveWindow(window);
        return ASK_SAVE_NO;
    }
    // The text is the table's with the name put in its one "%s", never used as a format.
    std::string text = PaletteToolText(PALETTE_TEXT_QUESTION, "Save the palette %s?");
    if (const size_t at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, doc->palette->name);
    }
    const uint32_t answer =
        AskSaveChanges(window, PaletteToolText(PALETTE_TEXT_QUESTION_TITLE, "Palette"), text.c_str());
    // Other messages can run while the question is open and may close this window. The document is
    // touched again only if the window still exists and still carries the same one.
    if (!IsWindow(window) || FindPaletteDoc(window) != doc) {
        return answer;
    }
    if (answer == ASK_SAVE_YES) {
        // A failed save leaves the window open, so the changes are not lost.
        if (SavePaletteDocument(doc, nullptr)) {
            RemoveWindow(window);
        }
    } else if (answer == ASK_SAVE_NO) {
        // Any answer other than yes or no leaves the window as it is.
        RemoveWindow(window);
    }
    return answer;
}

// Returns 1 for a message it has dealt with and 0 for others. Messages sent while the window is
// being created arrive before its handler exists, find no document and return 0.
uint32_t PaletteDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_PALETTE_DOC *doc = FindPaletteDoc(window);
    if (doc == nullptr) {
        return 0;
    }
    // Tested before the switch because here the item decides: the same mouse messages from other
    // items fall through to the default case.
    if (item == PALETTE_NAME_ITEM && (message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DBL)) {
        // The selector's name field edits the colour's name in place.
        doc->modified = true;
        return 1;
    }
    switch (message) {
    case ACT_GAIN_CONTEXT:
        SetCurrentPaletteDoc(window);
        return 0;
    case ACT_TERMINATE:
        // The window and doc may be gone after this call, so nothing follows but the return.
        ClosePaletteDocument(doc);
        return 1;
    case ACT_CAPTURED_MOUSE:
        if (data != nullptr) {
            PalettePickAt(doc, static_cast<const T_MOUSE_MSG *>(data));
        }
        return 1;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_COLOUR && data != nullptr) {
            // The dropped colour becomes the current one, so the next delete or selector acts on
            // it. The window is fitted afterwards because the number of colours has grown.
            doc->current = AddPaletteColour(doc->palette, *static_cast<const T_RGBA *>(data),
                                            PaletteToolText(PALETTE_TEXT_COLOUR, PALETTE_DEFAULT_COLOUR));
            doc->modified = true;
            FitPaletteWindow(window, doc);
            return 1;
        }
        return 0;
    case ACT_TITLEBAR:
        FitPaletteWindow(window, doc);
        return 1;
    case ACT_WINDOW_MOVE:
    case ACT_WINDOW_RESIZE:
        // Moves and resizes by the user count as changes because the placement is saved with the
        // palette.
        if (!doc->fitting) {
            doc->modified = true;
        }
        return 1;
    case ACT_REQUESTER_PREVIEW:
    case ACT_REQUESTER_OK:
        // The selector edits the current colour in place.
        doc->modified = true;
        return 1;
    case ACT_REQUESTER_TERMINATE:
        // Closed by its close button: a name typed in it stays.
        if (item == PALETTE_SELECTOR_ITEM && data != nullptr) {
            const auto *h = static_cast<const T_COLOUR_HANDLER *>(data);
            // The label is compared with the text kept in labelbackup, so closing a selector
            // without touching the name does not mark the palette as changed.
            if (h->label != nullptr && std::strcmp(h->label, h->labelbackup) != 0) {
                doc->modified = true;
            }
        }
        return 1;
    case ACT_KEY:
        return PaletteTool() != nullptr ? ExecuteAppCommand(PaletteTool()->state, window, static_cast<T_KEY_MSG *>(data))
                                        : 0;
    case APP_MENU_MESSAGE:
        // Delete and pick need this window's document and are handled here, before the rest goes
        // to the tool's common commands.
        if (item == PALETTE_CMD_DELETE) {
            DeleteCurrentColour(doc);
            return 1;
        }
        if (item == PALETTE_CMD_PICK) {
            StartPalettePick(doc);
            return 1;
        }
        // The main window's commands from the keys while a palette window is active.
        return RunPaletteCommand(item) ? 1 : 0;
    default:
        return 0;
    }
}
