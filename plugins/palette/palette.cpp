// The tool's main window "Colour Palette": one instance, the palette type registered before
// it opens, the creation record's file opened as a palette.
#include <cstdio>
#include <cstring>
#include <string>

#include "application/drop.h"
#include "exec/files.h"
#include "exec/log.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "plugins/palette/palette.h"
#include "session/session.h"

namespace {

constexpr const char *kMainName = "Colour Palette";
constexpr int16_t kDefaultWidth = 320, kDefaultHeight = 240;
constexpr uint32_t kMainFlags = 0x511FC;
constexpr uint32_t kMainMask = IDCMP_TERMINATE | IDCMP_WINDOW_RESIZE | IDCMP_RECEIVE_OBJECT;

// A creation record's file, unless it is a quoted placeholder ("" ...).
const char *RecordFile(const T_CREATE_APPLICATION *record)
{
    const char *file = record != nullptr ? record->file : nullptr;
    if (file == nullptr || file[0] == 0 || (file[0] == '"' && file[1] == '"')) {
        return nullptr;
    }
    return file;
}

void OpenRecordFile(const T_CREATE_APPLICATION *record)
{
    const char *file = RecordFile(record);
    t_List *list = PaletteList();
    if (file != nullptr && list != nullptr && OpenResource(list, file, RF_SHARE, 0) == nullptr) {
        myprintf(0, "Palette: could not open %s", file);
    }
}

uint32_t PaletteToolMsg(t_Window *window, uint32_t, uint32_t message, void *)
{
    if (message == ACT_TERMINATE) {
        CloseSessionApplication(window);
        return 1;
    }
    return 0;
}

}  // namespace

t_Window *OpenPaletteTool(T_CREATE_APPLICATION *record)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (record == nullptr || manager == nullptr) {
        return nullptr;
    }
    if (t_Window *open = IFindWindow(kMainName)) {
        ISetActiveWindow(open);
        OpenRecordFile(record);
        return nullptr;
    }
    if (!InstallPaletteType()) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = record->x;
    init.y = record->y;
    init.w = record->width > 0 ? record->width : kDefaultWidth;
    init.h = record->height > 0 ? record->height : kDefaultHeight;
    init.flags = kMainFlags;
    init.idcmp = kMainMask;
    init.icon_bank = reinterpret_cast<T_TEXTURE_BANK *>(record->parameter);
    init.message = PaletteToolMsg;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(kMainName), &init));
    if (window == nullptr) {
        return nullptr;
    }
    OpenRecordFile(record);
    return window;
}

// ---- palette windows -------------------------------------------------------------------------

namespace {

constexpr uint32_t kDocFlags = WF_CLOSE | WF_RESIZE | WF_TITLE | WF_MOVE | WF_BORDER | WF_CHILD | WF_CLIP_PARENT;
constexpr uint32_t kDocMask = IDCMP_GAIN_CONTEXT | IDCMP_TERMINATE | IDCMP_WINDOW_MOVE | IDCMP_WINDOW_RESIZE |
                              IDCMP_RECEIVE_OBJECT | IDCMP_TITLEBAR;

uintptr_t PaletteHandlerCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *doc = reinterpret_cast<T_PALETTE_DOC *>(handler);
        // The window borrows its name from the handler: it goes back to a constant first.
        if (IsWindow(doc->window) && doc->window->node.name == doc->title) {
            doc->window->node.name = const_cast<char *>(PALETTE_DOC_HANDLER);
        }
        if (doc->palette != nullptr) {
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
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_PALETTE_DOC *>(n) : nullptr;
}

void FitPaletteWindow(t_Window *window, T_PALETTE_DOC *doc)
{
    if (!IsWindow(window) || doc == nullptr || doc->palette == nullptr) {
        return;
    }
    const T_PALETTE_FIT fit = FitPaletteArea(CountPaletteColours(doc->palette));
    // The frame around the inner area stays as it is.
    const int32_t framew = window->pos.w - window->user.w, frameh = window->pos.h - window->user.h;
    doc->fitting = true;
    SizeWindow(window, int16_t(fit.width + framew), int16_t(fit.height + frameh));
    doc->fitting = false;
}

t_Window *OpenPaletteDocument(t_Window *main, const char *path, uint32_t number)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    t_List *list = PaletteList();
    if (!IsWindow(main) || manager == nullptr || list == nullptr) {
        return nullptr;
    }
    char name[PALETTE_NAME_SIZE + 16];
    if (path != nullptr) {
        std::snprintf(name, sizeof(name), "%s", PaletteNameOf(path).c_str());
        if (t_Window *open = FindChild(main, name)) {
            ISetActiveWindow(open);
            return open;
        }
    } else {
        std::snprintf(name, sizeof(name), "%s-%u", PALETTE_DEFAULT_NAME, unsigned(number));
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
        ? reinterpret_cast<T_PALETTE_DOC *>(NewHandler(&window->handlers, PaletteHandlerCmd, nullptr,
                                                       PALETTE_DOC_HANDLER, 0, sizeof(T_PALETTE_DOC),
                                                       reinterpret_cast<uintptr_t>(window)))
        : nullptr;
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
    window->node.name = doc->title;
    if (path != nullptr) {
        doc->flags |= PALETTE_HAS_FILE;
        if (palette->width > 0 && palette->height > 0) {
            const T_RPOS place{palette->x, palette->y, palette->width, palette->height};
            ResizeWindow(window, &place);
        }
    }
    FitPaletteWindow(window, doc);
    ISetActiveWindow(window);
    return window;
}

bool DeleteCurrentColour(T_PALETTE_DOC *doc)
{
    if (doc == nullptr || doc->current == nullptr || doc->palette == nullptr) {
        return false;
    }
    DeletePaletteColour(doc->palette, doc->current);
    doc->current = nullptr;
    doc->modified = true;
    return true;
}

bool SavePaletteDocument(T_PALETTE_DOC *doc, const char *path)
{
    if (doc == nullptr || doc->palette == nullptr || !IsWindow(doc->window)) {
        return false;
    }
    T_PALETTE *palette = doc->palette;
    const t_Window *w = doc->window;
    palette->x = w->relative.x, palette->y = w->relative.y;
    palette->width = w->pos.w, palette->height = w->pos.h;
    std::string target;
    if (path != nullptr) {
        target = path;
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

uint32_t PaletteDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_PALETTE_DOC *doc = FindPaletteDoc(window);
    if (doc == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        RemoveWindow(window);
        return 1;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_COLOUR && data != nullptr) {
            doc->current = AddPaletteColour(doc->palette, *static_cast<const T_RGBA *>(data), PALETTE_DEFAULT_COLOUR);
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
        if (!doc->fitting) {
            doc->modified = true;
        }
        return 1;
    default:
        if (item == PALETTE_CMD_DELETE) {
            DeleteCurrentColour(doc);
            return 1;
        }
        return 0;
    }
}
