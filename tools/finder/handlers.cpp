// The Finder's object handlers: the list "finder object handlers" by priority, the handler
// of a place or an object type, and the drive's and the folder's commands that fill and
// describe a view: the fill from the folder (folders first, then the files the filter
// passes), the details columns and rows, the window's icon and the sort. Every other
// command is answered 0 here; the file operations add their handlers to the same list.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exec/files.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "intuition/divider.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/limner.h"
#include "platform/files.h"
#include "session/session.h"
#include "tools/finder/finder.h"
#include "tools/finder/finderprivate.h"

namespace {

constexpr const char *kListName = "finder object handlers";
constexpr uint16_t kIconBankOpen = 0x1CC;      // shared, owned name, locked

t_List handlers;
bool listmade = false;
// The fill's listing of the folder, which both passes of the scan walk, and that folder.
const std::vector<platform::FolderEntry> *listing = nullptr;
const char *listed = nullptr;

struct T_COLUMN {
    uint32_t text;
    uint32_t item;
    uint16_t width;                // pixels
};
// Name, size, type and the fourth column of folders and drives.
const T_COLUMN kFolderColumns[] = {{10, 176, 128}, {14, 180, 64}, {11, 177, 64}, {15, 181, 64}};

// The texts of the type column, by object type.
uint32_t TypeText(uint16_t type)
{
    switch (type) {
    case FINDER_TYPE_DRIVE:
        return 34;
    case FINDER_TYPE_FOLDER:
        return 35;
    case FINDER_TYPE_SHORTCUT:
        return 36;
    case FINDER_TYPE_APPLICATION:
        return 37;
    default:
        return 16;
    }
}

bool SameNoCase(const char *a, const char *b)
{
    for (; *a != 0 && *b != 0; a++, b++) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(*a) != fold(*b)) {
            return false;
        }
    }
    return *a == *b;
}

// The window of a Finder (not a selection window) showing the folder, or null.
t_Window *FinderShowing(const std::string &path, const t_Window *besides)
{
    for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        t_Window *w = reinterpret_cast<APPLICATION_STATE *>(n)->window;
        T_FINDER *f = w != besides ? FinderOf(w) : nullptr;
        if (f != nullptr && f->kind != FINDER_SELECTION && FinderSamePath(f->path.text, path.c_str())) {
            return w;
        }
    }
    return nullptr;
}

std::string Joined(const char *folder, const char *name)
{
    std::string path = folder != nullptr ? folder : "";
    if (!path.empty() && path.back() != '\\') {
        path += '\\';
    }
    return path + (name != nullptr ? name : "");
}

// A shortcut's bank is named by the file: only a bare name of the banks' folder is taken.
bool IsBareName(const char *name)
{
    if (name == nullptr || name[0] == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        return false;
    }
    return std::strpbrk(name, "\\/:") == nullptr;
}

T_TEXTURE_BANK *OpenNamedBank(const char *name)
{
    if (!IsBareName(name) || _LimnerBase.display == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<T_TEXTURE_BANK *>(OpenResource(&_LimnerBase.display->banks, name, kIconBankOpen, 0));
}

// The folders of the view that another Finder shows: flagged, linked both ways, drawn open.
void MarkOpenFolders(T_FINDER *f, const char *folder)
{
    for (t_gadget *g : FinderObjects(f)) {
        T_FINDER_OBJECT *o = FinderObjectOf(g);
        if (o->type != FINDER_TYPE_FOLDER) {
            continue;
        }
        t_Window *shows = FinderShowing(Joined(folder, o->name.text), f->window);
        if (shows != nullptr) {
            o->flags |= FINDER_OBJECT_OPEN;
            o->linked = shows;
            FinderOf(shows)->origin = g;
        }
    }
}

// The columns of one row: the size of a file, the type text.
void DrawRow(T_FINDER *f, t_gadget *g)
{
    T_FINDER_OBJECT *o = FinderObjectOf(g);
    T_FONT *font = _IntBase.prefs.GADGET_FONT;
    if (o == nullptr || f->divider == nullptr || font == nullptr) {
        return;
    }
    char size[64] = "";
    if (o->type == FINDER_TYPE_FILE || o->type == FINDER_TYPE_SHORTCUT || o->type == FINDER_TYPE_APPLICATION) {
        // The unit text counts 32 bits: past 4 GiB the amount is scaled first.
        if (o->size > 0xFFFFFFFFull) {
            ScaleDiskSpace(o->size, size);
        } else {
            MemUnit(uint32_t(o->size), size);
        }
    }
    const int16_t left = f->window->user.x;
    const int16_t y = int16_t(f->window->user.y + g->y + (FinderRowHeight() - font->height) / 2);
    int16_t x = int16_t(left + GetDividerWidth(f->divider, 0));
    const char *texts[2] = {size, FinderText(TypeText(o->type))};
    T_FONT *const saved = _FontBase.active;
    _FontBase.active = font;
    SetConsoleColour(f->labelcolour);
    for (uint32_t i = 0; i < 2; i++) {
        if (texts[i][0] != 0) {
            SetConsoleXY(int16_t(x + 4), y);
            Print("%s", texts[i]);
        }
        x = int16_t(x + GetDividerWidth(f->divider, i + 1));
    }
    _FontBase.active = saved;
}

void MakeColumns(T_FINDER *f)
{
    if (f->divider == nullptr) {
        return;
    }
    EmptyDividerHandler(f->divider);
    for (const T_COLUMN &c : kFolderColumns) {
        T_DIVIDER_INIT init{c.item, c.width};
        CreateObject(f->divider, const_cast<char *>(FinderText(c.text)), &init);
    }
}

}  // namespace

// ---- the list --------------------------------------------------------------------------------------------

void RegisterFinderObjectHandlers()
{
    if (!listmade) {
        InitList(&handlers, kListName, nullptr, 0);
        listmade = true;
    }
    AddFinderHandler("", 0, FINDER_TYPE_DRIVE, FinderDriveCommand);
    AddFinderHandler("", 0, FINDER_TYPE_FOLDER, FinderFolderCommand);
    RegisterFinderOperationHandlers();
}

void RemoveFinderObjectHandlers()
{
    if (!listmade) {
        return;
    }
    while (t_Node *n = SubHead(&handlers)) {
        FreeMem(n, sizeof(T_FINDER_HANDLER));
    }
    listmade = false;
}

t_List *FinderHandlerList()
{
    return listmade ? &handlers : nullptr;
}

T_FINDER_HANDLER *AddFinderHandler(const char *name, int8_t priority, uint16_t type, t_FinderCommand command)
{
    if (!listmade || command == nullptr) {
        return nullptr;
    }
    auto *h = static_cast<T_FINDER_HANDLER *>(AllocMemC(sizeof(T_FINDER_HANDLER)));
    if (h == nullptr) {
        return nullptr;
    }
    h->node.name = const_cast<char *>(name != nullptr ? name : "");
    h->node.pri = priority;
    h->command = command;
    h->type = type;
    AddQueue(&handlers, &h->node);
    return h;
}

void RemoveFinderHandler(T_FINDER_HANDLER *h)
{
    if (h == nullptr) {
        return;
    }
    SubNode(&h->node);
    FreeMem(h, sizeof(T_FINDER_HANDLER));
}

T_FINDER_HANDLER *FindFinderHandler(uint16_t type)
{
    if (!listmade) {
        return nullptr;
    }
    for (t_Node *n = handlers.head; n->succ != nullptr; n = n->succ) {
        auto *h = reinterpret_cast<T_FINDER_HANDLER *>(n);
        if (h->type == type && (type == FINDER_TYPE_PLACE || n->name == nullptr || n->name[0] == 0)) {
            return h;
        }
    }
    // A type served only by a named handler ("My Computer" objects).
    for (t_Node *n = handlers.head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_FINDER_HANDLER *>(n)->type == type) {
            return reinterpret_cast<T_FINDER_HANDLER *>(n);
        }
    }
    return nullptr;
}

T_FINDER_HANDLER *FinderPlaceHandler(const char *path)
{
    if (!listmade || path == nullptr) {
        return nullptr;
    }
    for (t_Node *n = handlers.head; n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr && n->name[0] != 0 && SameNoCase(n->name, path)) {
            return reinterpret_cast<T_FINDER_HANDLER *>(n);
        }
    }
    const size_t length = std::strlen(path);
    return FindFinderHandler(length == 2 || length == 3 ? FINDER_TYPE_DRIVE : FINDER_TYPE_FOLDER);
}

uint32_t CallFinderHandler(T_FINDER_HANDLER *h, t_Window *window, uint32_t command, void *block)
{
    return h != nullptr && h->command != nullptr ? h->command(window, command, block) : 0;
}

uint32_t SendFinderObjectCommand(T_FINDER *finder, uint32_t command, void *block)
{
    return CallFinderHandler(finder->objects, finder->window, command, block);
}

// ---- the scan ----------------------------------------------------------------------------------------------

uint32_t ScanFinderFolder(const char *pattern, uint32_t attributes, uint32_t pass, T_FINDER *f)
{
    (void)attributes;
    const std::string folder = listed != nullptr ? listed : (f->path.text != nullptr ? f->path.text : "");
    const std::string host = platform::HostPath(folder.c_str());
    std::vector<platform::FolderEntry> own;
    const std::vector<platform::FolderEntry> *entries = listing;
    if (entries == nullptr) {
        if (host.empty() || !platform::ListFolder(host, own)) {
            return 0;
        }
        entries = &own;
    }
    const uint16_t mode = f->dir != nullptr ? f->dir->mode : 2;
    uint32_t added = 0;
    for (const platform::FolderEntry &entry : *entries) {
        const char *name = entry.name.c_str();
        if (entry.name == "." || entry.name == ".." || entry.name == ".svn" ||
            !platform::MatchPattern(pattern, name)) {
            continue;
        }
        // A link shows as what it points at; a dangling one (or a loop) is a file.
        const std::string full = entry.link ? host + "/" + entry.name : std::string();
        const bool isfolder = entry.folder || (entry.link && platform::IsFolder(full));
        if (isfolder != (pass == 1)) {
            continue;
        }
        uint16_t type = FINDER_TYPE_FILE;
        uint16_t icon = FINDER_ICON_FILE;
        T_TEXTURE_BANK *bank = f->iconbank;
        T_TEXTURE_BANK *ownbank = nullptr;
        T_SHORTCUT *shortcut = nullptr;
        const char *dot = std::strchr(name, '.');
        const char *extension = dot != nullptr ? dot + 1 : "";
        if (!isfolder && SameNoCase(extension, "short") && ShortcutList() != nullptr) {
            const std::string system = Joined(folder.c_str(), name);
            shortcut = reinterpret_cast<T_SHORTCUT *>(OpenResource(ShortcutList(), system.c_str(), RF_FULLPATH, 0));
            if (shortcut != nullptr) {
                type = FINDER_TYPE_SHORTCUT;
                icon = shortcut->icon;
                ownbank = OpenNamedBank(shortcut->bank.text);
                if (ownbank != nullptr) {
                    bank = ownbank;
                }
            }
        }
        if (shortcut == nullptr && !isfolder && extension[0] != 0) {
            const T_EXTENSION *e = FindExtension(extension);
            if (e != nullptr && e->icons != nullptr) {
                bank = e->icons;
                icon = uint16_t(e->words[0]);
            }
        }
        if (isfolder) {
            type = FINDER_TYPE_FOLDER;
            icon = FINDER_ICON_FOLDER;
            bank = f->iconbank;
        } else if (shortcut == nullptr && SameNoCase(extension, "vap")) {
            type = FINDER_TYPE_APPLICATION;
        }
        const char *shown = shortcut != nullptr && shortcut->name.text != nullptr ? shortcut->name.text : name;
        t_gadget *g = AddFinderObject(f, shown, type, bank, icon);
        if (g == nullptr) {
            if (shortcut != nullptr) {
                RemoveResource(&shortcut->resource);
            }
            if (ownbank != nullptr) {
                RemoveResource(&ownbank->resource);
            }
            continue;
        }
        T_FINDER_OBJECT *o = FinderObjectOf(g);
        AllocString(name, &o->name);
        o->shortcut = shortcut;
        o->ownbank = ownbank;
        o->link = entry.link;
        // The listing has the size of a file; a link's is its target's.
        uint64_t size = entry.size;
        if (!isfolder && (!entry.link || platform::GetFileSize(full, size))) {
            o->size = size;
        }
        if (mode == 4) {
            AllocString(shown, &g->hover);
        }
        CallFinderHandler(f->objects, f->window, FINDER_CMD_DECORATE, g);
        added++;
    }
    return added;
}

// ---- the drive's and the folder's commands -------------------------------------------------------------------

uint32_t FinderFolderCommand(t_Window *window, uint32_t command, void *block)
{
    T_FINDER *f = FinderOf(window);
    if (f == nullptr) {
        return 0;
    }
    switch (command) {
    case FINDER_CMD_FILL:
        return FillFinderFolder(f, f->path.text) ? 1 : 0;
    case FINDER_CMD_COLUMNS:
        MakeColumns(f);
        return 1;
    case FINDER_CMD_DECORATE:
        if (block == nullptr) {
            window->icon = FINDER_ICON_OPEN_FOLDER;
        }
        return 1;
    case FINDER_CMD_ROW:
        DrawRow(f, static_cast<t_gadget *>(block));
        return 1;
    case FINDER_CMD_SORT:
        SortFinderObjects(f, window->gadgets != nullptr ? &window->gadgets->gadgets : nullptr);
        return 1;
    default:
        return FinderFolderOperation(window, command, block);
    }
}

uint32_t FinderDriveCommand(t_Window *window, uint32_t command, void *block)
{
    if (command == FINDER_CMD_DECORATE) {
        if (block == nullptr && IsWindow(window)) {
            window->icon = FINDER_ICON_FIXED_DRIVE;
        }
        return 1;
    }
    switch (command) {
    case FINDER_CMD_FILL:
    case FINDER_CMD_COLUMNS:
    case FINDER_CMD_ROW:
    case FINDER_CMD_SORT:
        return FinderFolderCommand(window, command, block);
    default:
        return FinderDriveOperation(window, command, block);
    }
}

bool FillFinderFolder(T_FINDER *f, const char *folder)
{
    // The folder by its absolute path: no current folder is moved.
    const std::string host = platform::HostPath(folder != nullptr ? folder : "");
    if (host.empty() || !platform::IsFolder(host)) {
        return false;
    }
    // One listing serves both passes: a folder changing between them cannot show an
    // entry twice or lose one.
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(host, entries)) {
        return false;
    }
    listing = &entries;
    listed = folder;
    ScanFinderFolder("*.*", 0x10, 1, f);
    MarkOpenFolders(f, folder);
    ScanFinderFolder(f->filter, 0, 2, f);
    listing = nullptr;
    listed = nullptr;
    return true;
}
