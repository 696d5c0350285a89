// Recent files: per type a list, oldest first, of at most its maximum count of paths.
#include <cstring>
#include <string>

#include "application/private.h"
#include "exec/memory.h"
#include "intuition/menu.h"
#include "intuition/window.h"

namespace {

// Keeps lists of recently used paths inside an application state and shows them as menu items.
// AddRecentFileType has to make the list of a type first; AddRecentFile then moves a known path to
// the end or appends a new one, dropping entries from the head to stay within the maximum.
// AddRecentFilesToMenu rebuilds the items of one item code, each pointing at its entry, and
// PickedRecentFile follows that pointer back to the full path. The pointers hold only while the
// entries stay in the list, so a menu needs a rebuild after a path was dropped.
std::string ShortForm(const char *path)
{
    const char *last = std::strrchr(path, '\\');
    if (last == nullptr) {
        return path;
    }
    // "C:\docs\b.txt" becomes "C:\..\b.txt". The minimum stops the copy from reading past a path
    // of fewer than three characters.
    return std::string(path, std::min<size_t>(3, std::strlen(path))) + "..\\" + (last + 1);
}

}  // namespace

// The node's name came from the AllocString call that filled path, so it is cleared here rather
// than freed.
void FreeRecentFile(t_Node *node)
{
    auto *file = reinterpret_cast<T_RECENT_FILE *>(node);
    FreeString(&file->path);
    FreeString(&file->shortform);
    file->node.name = nullptr;
}

void FreeRecentFileType(t_Node *node)
{
    EmptyList(&reinterpret_cast<T_RECENT_FILE_TYPE *>(node)->files, sizeof(T_RECENT_FILE));
}

T_RECENT_FILE_TYPE *FindRecentFileType(t_List *recentfiles, uint8_t type)
{
    for (t_Node *n = recentfiles->head; n->succ != nullptr; n = n->succ) {
        auto *list = reinterpret_cast<T_RECENT_FILE_TYPE *>(n);
        if (list->type == type) {
            return list;
        }
    }
    return nullptr;
}

// A type that already has a list keeps its entries and gets the new maximum. Lowering it trims
// nothing at once: with five entries and a maximum of 3, the next new path drops three and adds
// itself, which leaves three.
T_RECENT_FILE_TYPE *AddRecentFileType(APPLICATION_STATE *state, uint8_t type, uint8_t maximum)
{
    T_RECENT_FILE_TYPE *list = FindRecentFileType(&state->recentfiles, type);
    if (list == nullptr) {
        list = reinterpret_cast<T_RECENT_FILE_TYPE *>(NewTail(&state->recentfiles, sizeof(T_RECENT_FILE_TYPE),
                                                              const_cast<char *>(RECENT_FILE_TYPE_NAME)));
        if (list == nullptr) {
            return nullptr;
        }
        InitList(&list->files, "Recent Files", FreeRecentFile, 0);
        list->type = type;
    }
    list->maximum = maximum;
    return list;
}

T_RECENT_FILE *AddRecentFile(APPLICATION_STATE *state, const char *path, uint8_t type)
{
    T_RECENT_FILE_TYPE *list = state != nullptr && path != nullptr ? FindRecentFileType(&state->recentfiles, type)
                                                                    : nullptr;
    if (list == nullptr) {
        return nullptr;
    }
    if (t_Node *known = FindNode(list->files.head, path)) {
        SubNode(known);
        AddTail(&list->files, known);
        return reinterpret_cast<T_RECENT_FILE *>(known);
    }
    // Without this test the loop below would hold for an empty list too, since 0 >= 0, and would
    // free its end marker.
    if (list->maximum == 0) {
        return nullptr;
    }
    while (CountListEntries(&list->files) >= list->maximum) {
        t_Node *oldest = list->files.head;
        FreeRecentFile(oldest);
        DelNode(oldest, sizeof(T_RECENT_FILE));
    }
    auto *file = reinterpret_cast<T_RECENT_FILE *>(NewTail(&list->files, sizeof(T_RECENT_FILE), nullptr));
    if (file == nullptr) {
        return nullptr;
    }
    // The full path is the node's name, which FindNode compares, so two files with the same short
    // form stay separate entries.
    file->node.name = AllocString(path, &file->path);
    AllocString(ShortForm(path).c_str(), &file->shortform);
    return file;
}

void AddRecentFilesToMenu(T_MENU_HANDLER *handler, t_Menu *menu, APPLICATION_STATE *state, uint8_t type,
                          uint32_t itemcode)
{
    if (handler == nullptr || menu == nullptr || state == nullptr) {
        return;
    }
    // The entries of an earlier build carry the item code.
    for (t_Node *n = menu->items.head; n->succ != nullptr;) {
        // Read before the item can be deleted.
        t_Node *next = n->succ;
        // The code must belong to recent files alone in this menu, as any item carrying it is
        // deleted.
        if (reinterpret_cast<t_Menu *>(n)->itemcode == itemcode) {
            DeleteMenuItem(reinterpret_cast<t_Menu *>(n));
        }
        n = next;
    }
    T_RECENT_FILE_TYPE *list = FindRecentFileType(&state->recentfiles, type);
    if (list == nullptr) {
        return;
    }
    for (t_Node *n = list->files.head; n->succ != nullptr; n = n->succ) {
        auto *file = reinterpret_cast<T_RECENT_FILE *>(n);
        T_MENUOBJECTINIT init = {};
        init.menu = menu;
        init.itemcode = itemcode;
        init.type = MENU_ITEM;
        init.icon = NO_ICON;
        auto *item = static_cast<t_Menu *>(CreateObject(&handler->handler, file->shortform.text, &init));
        if (item != nullptr) {
            // Not owned (size 0): the pick's item leads to its recent file.
            item->block = file;
            item->blocksize = 0;
        }
    }
}

void RefreshRecentFilesMenu(t_Window *window, t_Menu *menu, APPLICATION_STATE *state, uint8_t type,
                            uint32_t itemcode)
{
    T_MENU_HANDLER *menus = IsWindow(window) ? FindMenuHandler(window) : nullptr;
    if (menus == nullptr || menu == nullptr || state == nullptr) {
        return;
    }
    AddRecentFilesToMenu(menus, menu, state, type, itemcode);
    ReDetachMenu(window, menu);
}

// The result points into the entry, so a caller that needs it after the entry is dropped must copy
// it.
const char *PickedRecentFile(const void *data)
{
    const auto *item = static_cast<const t_Menu *>(data);
    const auto *file = item != nullptr ? static_cast<const T_RECENT_FILE *>(item->block) : nullptr;
    return file != nullptr ? file->path.text : nullptr;
}
