// Window and menu helpers of applications.
#include "application/application.h"

#include "exec/handlers.h"
#include "intuition/menu.h"
#include "intuition/window.h"

// Opens application windows and fills their menus through CreateObject, and changes the state of
// windows and menus that already exist. A T_CREATE_APPLICATION record supplies position, size and
// icon bank; OpenApplicationToolWindow goes through OpenApplicationWindow first and then attaches
// a handler to the result. The menu helpers pass one caller-owned T_MENUOBJECTINIT from call to
// call, so a field left set carries over into the next object.
t_Window *OpenApplicationWindow(const T_CREATE_APPLICATION *record, const char *name, int16_t width,
                                int16_t height, uint32_t flags, uint32_t idcmp,
                                uint32_t (*message)(t_Window *, uint32_t, uint32_t, void *))
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (record == nullptr || manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = record->x;
    init.y = record->y;
    // Width and height fall back separately: a record of 0 by 300 with defaults of 400 by 200
    // opens at 400 by 300. The position has no fallback.
    init.w = record->width > 0 ? record->width : width;
    init.h = record->height > 0 ? record->height : height;
    init.flags = flags;
    init.idcmp = idcmp;
    // The registered entry's resource is the application's icon bank.
    init.icon_bank = reinterpret_cast<T_TEXTURE_BANK *>(record->parameter);
    init.message = message;
    return static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(name), &init));
}

// The new title is read back from init->menu, not from CreateObject's return value, so the caller
// can use it as the parent of later items.
t_Menu *AddApplicationMenuTitle(T_MENU_HANDLER *menus, T_MENUOBJECTINIT *init, const char *text, uint32_t itemcode,
                                char key)
{
    init->type = MENU_TITLE;
    init->parent = nullptr;
    init->itemcode = itemcode;
    init->key = uint8_t(key);
    CreateObject(&menus->handler, const_cast<char *>(text), init);
    // Cleared so that items made next with the same init don't inherit the title's key.
    init->key = 0;
    return init->menu;
}

// Works through the codes in order, with 0 standing for a separator: {5, 0, 9} gives an item, a
// separator and an item.
void AddApplicationCmdMenus(APPLICATION_STATE *state, T_MENU_HANDLER *menus, T_MENUOBJECTINIT *init,
                            std::initializer_list<uint32_t> itemcodes)
{
    for (uint32_t code : itemcodes) {
        if (code == 0) {
            init->type = MENU_SEPARATOR;
            init->itemcode = 0;
            CreateObject(&menus->handler, const_cast<char *>(""), init);
        } else {
            AddApplicationCmdMenu(state, menus, init, code);
        }
    }
}

void HideChildren(t_Window *window)
{
    if (window == nullptr) {
        return;
    }
    bool changed = false;
    // The list ends in a tail node whose succ is null, so an empty list runs no pass.
    for (t_Node *n = window->children.head; n->succ != nullptr; n = n->succ) {
        auto *child = reinterpret_cast<t_Window *>(n);
        if ((child->flags & (WF_DEPENDANT | WF_TITLE)) == 0) {
            const uint32_t state = child->state | WS_HIDDEN | WS_MINIMISED;   // 0xA, as the window system reads it
            // Only a real change of state counts, so hiding children that are already hidden asks
            // for no rebuild.
            changed = changed || state != child->state;
            child->state = state;
        }
    }
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (changed && manager != nullptr) {
        manager->flags |= WMF_REBUILD;
    }
}

// Pairs masks[i] with the i-th item from first, so masks needs an entry for each item visited; the
// walk stops at count or at the end of the list, whichever comes first.
void CheckMenuListFromFlags(t_Menu *first, const uint32_t *masks, uint32_t flags, uint32_t count)
{
    t_Node *n = first != nullptr ? &first->node : nullptr;
    for (uint32_t i = 0; i < count && n != nullptr && n->succ != nullptr; ++i, n = n->succ) {
        auto *item = reinterpret_cast<t_Menu *>(n);
        // Every bit of the mask must be set: mask 6 is checked for flags 7 but not for flags 2,
        // and a mask of 0 is checked whatever the flags.
        if ((masks[i] & flags) == masks[i]) {
            item->flags |= MENUF_CHECKED;
        } else {
            item->flags &= uint16_t(~MENUF_CHECKED);
        }
    }
}

// Gives null for a missing or empty name and for one that begins with two quotes; otherwise the
// pointer is the record's own string, not a copy.
const char *CreateRecordFile(const T_CREATE_APPLICATION *record)
{
    const char *file = record != nullptr ? record->file : nullptr;
    if (file == nullptr || file[0] == 0 || (file[0] == '"' && file[1] == '"')) {
        return nullptr;
    }
    return file;
}

void *OpenApplicationToolWindow(const T_CREATE_APPLICATION *record, const char *name, int16_t width, int16_t height,
                                uint32_t flags, uint32_t idcmp, uint32_t (*message)(t_Window *, uint32_t, uint32_t, void *),
                                t_HandlerCommand command, const char *handler, uint32_t size, t_Window **window)
{
    *window = OpenApplicationWindow(record, name, width, height, flags, idcmp, message);
    if (*window == nullptr) {
        return nullptr;
    }
    t_Handler *made = NewHandler(&(*window)->handlers, command, nullptr, handler, 0, size,
                                 reinterpret_cast<uintptr_t>(*window));
    // Without its handler the window is taken down again, so the caller gets both or neither, and
    // *window is null on each failure.
    if (made == nullptr) {
        RemoveWindow(*window);
        *window = nullptr;
    }
    return made;
}
