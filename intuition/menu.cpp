// Menus: the menu handler and its commands, making and freeing menu nodes, their widths,
// the searches and flag setters, context menus and the mode word.
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "intuition/intuition.h"
#include "intuition/menuinternal.h"
#include "intuition/private.h"
#include "intuition/window.h"
#include "limner/font.h"

// Builds, searches, measures and frees the menu trees used by window strips, boxes and context
// menus. Commands arrive at MenuHandlerCreate: create links an empty node into a list, and init
// must follow to fill it in and measure it, both reading the same creation record. Pointer, key
// and visibility commands are passed on to the strip functions. Freeing recurses through the
// lists' free function, so releasing an item releases its whole subtree. Measuring borrows the
// shared menu font and puts its style and the active font back afterwards.
uint16_t IntuitionModeWord;

namespace {

T_MENU_HANDLER *AsMenuHandler(t_Handler *h)
{
    return reinterpret_cast<T_MENU_HANDLER *>(h);
}

t_Menu *AsMenu(t_Node *n)
{
    return reinterpret_cast<t_Menu *>(n);
}

// Adapter for the list code: the strip and the item lists carry it as their free function, so
// emptying one list also releases the trees below its entries.
void FreeMenuItemNode(t_Node *node)
{
    FreeMenuItem(AsMenu(node));
}

void InitStrip(T_MENU_HANDLER *m)
{
    InitList(&m->strip, "menu", FreeMenuItemNode, NT_MENU);
    InitTable(&m->visible, sizeof(T_RPOS));
}

t_Handler *MakeHandler(t_List *list, uintptr_t data)
{
    t_Handler *h = NewHandler(list, MenuHandlerCreate, MenuHandlerDisplay, "menu", PRI_MENU,
                              sizeof(T_MENU_HANDLER), data);
    if (h != nullptr) {
        // The strip list and the table of visible parts must exist before the first title is
        // created.
        InitStrip(AsMenuHandler(h));
    }
    return h;
}

// Measuring in the menu font in an item's style; the active font and its style come back.
class MenuMeasure {
public:
    // Style is a field of the shared font, so it is changed on the menu font itself and saved
    // first. With no menu font, the active font is null until the destructor runs.
    explicit MenuMeasure(uint16_t style) : font(_IntBase.prefs.MENU_FONT), active(_FontBase.active)
    {
        if (font != nullptr) {
            saved = font->style;
            font->style = style;
        }
        _FontBase.active = font;
    }
    ~MenuMeasure()
    {
        if (font != nullptr) {
            font->style = saved;
        }
        _FontBase.active = active;
    }
    // A copy would put the style and the active font back a second time, perhaps in the middle of
    // another measurement.
    MenuMeasure(const MenuMeasure &) = delete;
    MenuMeasure &operator=(const MenuMeasure &) = delete;

private:
    T_FONT *font;
    T_FONT *active;
    uint16_t saved = 0;
};

bool InList(t_List *list, const t_Menu *item)
{
    for (t_Node *n = list->head; IsMenuNode(n); n = n->succ) {
        if (n == &item->node) {
            return true;
        }
    }
    return false;
}

// The key letter's byte position and its distance from the text's start in the menu font.
void FindKeyLetter(t_Menu *item)
{
    // These defaults stand for each early return below: no key, no text, or a letter that is
    // absent or too far along.
    item->keyindex = -1;
    item->keyoffset = 0;
    const char *text = item->text.text;
    // A zero key has to stop here, because strchr would find the text's terminator and report it
    // as the key letter.
    if (item->key == 0 || text == nullptr) {
        return;
    }
    const char *at = std::strchr(text, char(item->key));
    // keyindex is a signed byte, so 127 is the last position it can hold; a letter beyond that
    // counts as absent.
    if (at == nullptr || at - text > 127) {
        return;
    }
    item->keyindex = int8_t(at - text);
    const MenuMeasure measure(MenuStyle(item));
    uint16_t offset = 0;
    // Widths are added per decoded character, while the index counts bytes. For "Save As" with key
    // A, the index is 5 and the offset is the width of the first five characters. With key a, the
    // index is 1: the match is exact in case and takes the first hit.
    for (const auto *p = reinterpret_cast<const unsigned char *>(text); p < reinterpret_cast<const unsigned char *>(at);) {
        uint16_t code = 0;
        p = DecodeUTF8Char(p, &code);
        offset = uint16_t(offset + GetCharWidth(code));
    }
    item->keyoffset = offset;
}

void Fail(const char *command, uint16_t type)
{
    AssertMessage("Menu", __LINE__, "type <= MENU_SEPARATOR", "MenuHandlerCreate");
    myprintf(0, "MenuHandlerCreate: cmd %s failed type %d", command, int(type));
}

// The block's record, or null when there is none or its type is above MENU_SEPARATOR.
T_MENUOBJECTINIT *RecordOf(T_HANDLER_BLOCK *block, const char *command)
{
    auto *init = reinterpret_cast<T_MENUOBJECTINIT *>(block->argument);
    // A missing record returns null without a log line; only a type above 3 is logged. Window
    // entries and title-bar buttons, types 4 and 5, therefore cannot be made by this route.
    if (init != nullptr && init->type > MENU_SEPARATOR) {
        Fail(command, init->type);
        return nullptr;
    }
    return init;
}

uintptr_t CreateNode(T_MENU_HANDLER *m, T_HANDLER_BLOCK *block)
{
    T_MENUOBJECTINIT *init = RecordOf(block, "CREATE");
    if (init == nullptr) {
        return 0;
    }
    char *name = reinterpret_cast<char *>(block->name);
    t_Menu *node = nullptr;
    if (init->type == MENU_TITLE) {
        node = AsMenu(NewTail(&m->strip, sizeof(t_Menu), name));
        if (node != nullptr) {
            // The record now names this title, and the cleared parent makes the next item made
            // with it land in the title's own list instead of an earlier sub-menu.
            init->menu = node;
            init->parent = nullptr;
        }
    } else {
        // An explicit parent list wins over the menu's own list. With neither, the call ends
        // before anything is allocated.
        t_List *list = init->parent != nullptr ? init->parent : init->menu != nullptr ? &init->menu->items : nullptr;
        if (list == nullptr) {
            return 0;
        }
        node = AsMenu((init->flags & MENUF_HEAD) != 0 ? NewHead(list, sizeof(t_Menu), name)
                                                       : NewTail(list, sizeof(t_Menu), name));
        // Only an item of the same list can be the place: another list's would move the node there.
        if (node != nullptr && (init->flags & MENUF_INSERT) != 0 && init->before != nullptr &&
            init->before != node && InList(list, init->before)) {
            // The node is already linked at one end, so it must come out before it is placed.
            // Inserting N before B in the list A, B gives A, B, N first and then A, N, B.
            SubNode(&node->node);
            InsertNode(&node->node, &init->before->node);
        }
    }
    if (node == nullptr) {
        return 0;
    }
    node->node.type = NT_MENU;
    node->iconbank = init->iconbank;
    node->icon = init->icon;
    node->itemcode = init->itemcode;
    node->key = init->type == MENU_ITEM ? init->key : 0;
    return reinterpret_cast<uintptr_t>(node);
}

void InitNode(t_Menu *node, const T_MENUOBJECTINIT *init, const char *name)
{
    node->node.type = NT_MENU;
    node->node.pri = 0;
    node->itemcode = init->itemcode;
    node->type = init->type;
    node->flags = init->flags;
    node->radio = init->radio;
    node->icon = init->icon;
    node->key = init->key;
    node->ownerbyte = init->ownerbyte;
    node->h = MenuFontHeight();
    node->w = 0;
    node->boxw = node->boxh = 0;
    node->highlighted = nullptr;
    node->source = nullptr;
    AllocString(name != nullptr ? name : "", &node->text);
    // The name points into the item's own text, so the two must change together, as they do in
    // RefreshMenuCopy and FreeMenuItem.
    node->node.name = node->text.text;
    if (init->shortcut != nullptr) {
        AllocString(init->shortcut, &node->shortcut);
    }
    // Key, style flags, text and shortcut must be in place by now, since the key offset and the
    // width are measured from them.
    FindKeyLetter(node);
    CalcMenuItemWidth(node);
    InitMenuItemList(node);
}

uintptr_t InitCreated(T_MENU_HANDLER *m, T_HANDLER_BLOCK *block)
{
    const T_MENUOBJECTINIT *init = RecordOf(block, "INIT");
    auto *node = reinterpret_cast<t_Menu *>(block->object);
    if (init == nullptr || node == nullptr) {
        return 0;
    }
    InitNode(node, init, reinterpret_cast<const char *>(block->name));
    switch (init->type) {
    case MENU_TITLE:
        if (m->window != nullptr) {
            // A new title can change the room the strip needs, so the user area is worked out
            // again. A free-standing handler has no window to adjust.
            RecalcUserSize(m->window);
        }
        return reinterpret_cast<uintptr_t>(node);
    case MENU_ITEM:
        return reinterpret_cast<uintptr_t>(node);
    case MENU_SUBMENU:
        return reinterpret_cast<uintptr_t>(&node->items);
    // A separator gives 0 just as a failure does, although its node is linked and filled in.
    default:
        return 0;
    }
}

void DeleteStrip(T_MENU_HANDLER *m)
{
    // A box still showing one of these titles would outlive them.
    if (auto *mb = reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler()); mb != nullptr && mb->menus == m) {
        CloseMenuBox(mb);
    }
    if (m->strip.head != nullptr) {
        EmptyList(&m->strip, sizeof(t_Menu));
    }
    // The entry this pointed at went with the strip.
    m->open = nullptr;
    EmptyTable(&m->visible);
    if (m->rebuild != nullptr) {
        DelNode(&m->rebuild->node, sizeof(T_WINDOW_REBUILD));
        m->rebuild = nullptr;
    }
    // The window's pointer is cleared only while it still names this handler, so one attached
    // later is not lost.
    if (m->window != nullptr && m->window->menus == m) {
        m->window->menus = nullptr;
    }
}

// The block's argument selects the field: 0 stores object as the open entry, 1 clears the flag
// bits given in object. Flags 0x6 with object 0x2 become 0x4. This command cannot set flag bits,
// and another argument returns 0.
uintptr_t SetValue(T_MENU_HANDLER *m, T_HANDLER_BLOCK *block)
{
    switch (block->argument) {
    case 0:
        m->open = reinterpret_cast<t_Menu *>(block->object);
        return 1;
    case 1:
        m->flags = uint16_t(m->flags & ~block->object);
        return 1;
    default:
        return 0;
    }
}

uintptr_t NthTitle(T_MENU_HANDLER *m, T_HANDLER_BLOCK *block)
{
    if (IsListEmpty(&m->strip)) {
        return 0;
    }
    // Only the low 16 bits form the index, so 0x10002 asks for the same title as 2.
    return reinterpret_cast<uintptr_t>(StepListEntries(&m->strip, uint32_t(block->object & 0xFFFF)));
}

// The first match in depth-first order wins. If A holds a sub-item with code 7 and A's next
// sibling also has code 7, the sub-item is returned.
t_Menu *FindInList(t_List *list, uint32_t code)
{
    for (t_Node *n = list->head; IsMenuNode(n); n = n->succ) {
        t_Menu *item = AsMenu(n);
        if (item->itemcode == code) {
            return item;
        }
        if (t_Menu *found = FindInList(&item->items, code)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

// ---- the shared helpers --------------------------------------------------------------------------

void InitMenuItemList(t_Menu *menu)
{
    InitList(&menu->items, "ItemList", FreeMenuItemNode, NT_MENU);
}

uint16_t MenuFontHeight()
{
    return GetFontHeight(_IntBase.prefs.MENU_FONT);
}

// Unlike MenuMeasure, this leaves the menu font active and styled; the caller gets nothing put
// back.
void UseMenuFont(uint16_t style)
{
    _FontBase.active = _IntBase.prefs.MENU_FONT;
    if (_FontBase.active != nullptr) {
        SetFontStyle(style);
    }
}

uint16_t MenuStyle(const t_Menu *item)
{
    return uint16_t(((item->flags & MENUF_BOLD) != 0 ? FONT_STYLE_BOLD : 0) |
                    ((item->flags & MENUF_ITALIC) != 0 ? FONT_STYLE_SLANTED : 0));
}

// Picking the second of three items with groups 1, 1 and 2 clears the first and leaves the third
// alone. Flags are written through MenuTarget instead of directly on the list's entry.
void ApplyMenuRadio(t_List *list, t_Menu *item)
{
    if (item->radio == 0) {
        return;
    }
    for (t_Node *n = list->head; IsMenuNode(n); n = n->succ) {
        t_Menu *other = AsMenu(n);
        if (other != item && other->radio == item->radio) {
            MenuTarget(other)->flags &= uint16_t(~MENUF_RADIO);
        }
    }
    MenuTarget(item)->flags |= MENUF_RADIO;
}

// Closes what is open below the menu. The menu's own open flag and highlight are left to the
// caller; only its open pointer is reset. Recursion follows open items only, so an open box under
// a closed item would not be reached.
void CloseMenuTree(t_Menu *menu)
{
    if (menu == nullptr || menu->items.head == nullptr) {
        return;
    }
    for (t_Node *n = menu->items.head; IsMenuNode(n); n = n->succ) {
        t_Menu *item = AsMenu(n);
        if ((item->flags & MENUF_OPEN) != 0) {
            item->flags &= uint16_t(~MENUF_OPEN);
            item->highlighted = nullptr;
            CloseMenuTree(item);
        }
    }
    menu->open = nullptr;
}

// Disabled items count; only separators are skipped. The result is null when nothing else is in
// the list.
t_Menu *FirstMenuItem(t_Menu *menu)
{
    for (t_Node *n = menu->items.head; IsMenuNode(n); n = n->succ) {
        if (AsMenu(n)->type != MENU_SEPARATOR) {
            return AsMenu(n);
        }
    }
    return nullptr;
}

// Looks at the menu itself and then down through open sub-items only.
bool IsMenuTreeDragged(const t_Menu *menu)
{
    if ((menu->flags & MENUF_DRAGGED) != 0) {
        return true;
    }
    for (t_Node *n = menu->items.head; IsMenuNode(n); n = n->succ) {
        if ((AsMenu(n)->flags & MENUF_OPEN) != 0 && IsMenuTreeDragged(AsMenu(n))) {
            return true;
        }
    }
    return false;
}

void RefreshMenuCopy(t_Menu *item)
{
    t_Menu *source = item->source;
    if ((item->flags & MENUF_COPY) == 0 || source == nullptr) {
        return;
    }
    // The drag and copy bits belong to the copy, and the other bits follow the source. A copy with
    // 0x800 whose source has 0x5 ends up with 0x805.
    constexpr uint16_t kOwn = MENUF_DRAGGED | MENUF_COPY;
    item->flags = uint16_t((source->flags & ~kOwn) | (item->flags & kOwn));
    item->text.text = source->text.text;
    // The text is borrowed from the source, so the copy records no size of its own, and
    // FreeMenuItem skips the strings of a copy.
    item->text.size = 0;
    item->node.name = source->text.text;
}

// ---- handlers and menus ----------------------------------------------------------------------------

t_Handler *NewMenuHandler(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    t_Handler *h = MakeHandler(&window->handlers, reinterpret_cast<uintptr_t>(window));
    if (h == nullptr) {
        return nullptr;
    }
    T_MENU_HANDLER *m = AsMenuHandler(h);
    m->window = window;
    window->menus = m;
    // The result is not checked: the handler is returned even if this is null, which DeleteStrip
    // allows for.
    m->rebuild = NewWindowRebuild(window, h, PRI_MENU_REBUILD, MenuStripLayout);
    return h;
}

// No window is attached and no rebuild is made, so adding titles here adjusts no user area and
// FindMenuHandler does not return this handler.
t_Handler *CreateMenuHandler(t_List *list, void *data)
{
    return MakeHandler(list, reinterpret_cast<uintptr_t>(data));
}

T_MENU_HANDLER *FindMenuHandler(t_Window *window)
{
    return IsWindow(window) ? window->menus : nullptr;
}

// For the object commands block is a real handler block and may be null, giving 0. For the mouse
// and key commands the same pointer is the message itself, hence the casts.
uintptr_t MenuHandlerCreate(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    T_MENU_HANDLER *m = AsMenuHandler(handler);
    switch (command) {
    case HCMD_CREATE:
        return block != nullptr ? CreateNode(m, block) : 0;
    case HCMD_DELETE:
        DeleteStrip(m);
        return 0;
    case HCMD_INIT:
        return block != nullptr ? InitCreated(m, block) : 0;
    case HCMD_SET:
        return block != nullptr ? SetValue(m, block) : 0;
    case 6:
        return block != nullptr ? NthTitle(m, block) : 0;
    case ICMD_MOUSE:
        return MenuStripMouse(m, reinterpret_cast<T_MOUSE_MSG *>(block));
    case ICMD_LOOSE_CONTEXT:
        MenuStripLoseContext(m);
        return 0;
    case ICMD_RECONSTRUCT:
        MenuStripVisibility(m);
        return 0;
    case ICMD_KEY:
        return MenuStripKey(m, reinterpret_cast<T_KEY_MSG *>(block));
    default:
        return 0;
    }
}

// Zeroes the whole node, so a root already in use must be emptied with FreeMenuItem first or its
// sub-items and owned memory are lost. Icon and key index are then set explicitly because 0 is a
// valid value for both.
t_Menu *InitContextMenu(t_Menu *menu, const char *name)
{
    std::memset(menu, 0, sizeof(*menu));
    menu->node.name = const_cast<char *>(name);
    menu->node.type = NT_MENU;
    menu->type = MENU_TITLE;
    menu->icon = NO_ICON;
    menu->keyindex = -1;
    menu->h = MenuFontHeight();
    InitMenuItemList(menu);
    return menu;
}

void OpenContextMenu(t_Menu *menu, int16_t x, int16_t y, const char *title, t_MenuPick pick)
{
    if (menu == nullptr) {
        return;
    }
    // The root is the item the box opens from: near the bottom it opens above the point.
    menu->x = x;
    menu->y = y;
    int16_t pos[2];
    GetNewMenuBoxPos(menu, pos, x, y);
    OpenMenuBox(menu, nullptr, nullptr, pick, pos[0], pos[1], title);
}

// Sub-items go first, then whatever the item owns. Released fields are reset, so a second call on
// the same node frees nothing twice.
void FreeMenuItem(t_Menu *item)
{
    if (item->items.head != nullptr) {
        EmptyList(&item->items, sizeof(t_Menu));
    }
    if ((item->flags & MENUF_COPY) == 0) {
        FreeString(&item->text);
        FreeString(&item->shortcut);
    }
    item->text = STRING{};
    item->shortcut = STRING{};
    item->node.name = nullptr;
    // A zero size marks a block the item does not own, such as the window of a window entry; it is
    // only forgotten.
    if (item->blocksize != 0 && item->block != nullptr) {
        FreeMem(item->block, item->blocksize);
    }
    item->block = nullptr;
    item->blocksize = 0;
    // The reference is given back only if the item took one, and before the pointer is dropped.
    if ((item->flags & MENUF_BANK_REF) != 0 && item->iconbank != nullptr) {
        RemoveResource(&item->iconbank->resource);
    }
    item->iconbank = nullptr;
    item->flags &= uint16_t(~MENUF_BANK_REF);
}

void DeleteMenuItem(t_Menu *item)
{
    if (item == nullptr) {
        return;
    }
    FreeMenuItem(item);
    DelNode(&item->node, sizeof(t_Menu));
}

// Must run again after a change of text, shortcut, bold or italic, since the width is stored. With
// a font height of 13, a text of 40 and a shortcut of 30 pixels, the width is 40 + 30 + 26 + 8 =
// 104.
void CalcMenuItemWidth(t_Menu *item)
{
    const MenuMeasure measure(MenuStyle(item));
    const uint16_t text = GetStringWidth(item->text.text);
    const uint16_t shortcut = GetStringWidth(item->shortcut.text);
    item->w = uint16_t(text + shortcut + 2 * MenuFontHeight() + 8);
}

void HideMenuStrip(t_Window *window)
{
    if (T_MENU_HANDLER *m = FindMenuHandler(window)) {
        m->flags |= MHF_HIDDEN;
    }
}

void ShowMenuStrip(t_Window *window)
{
    if (T_MENU_HANDLER *m = FindMenuHandler(window)) {
        m->flags &= uint16_t(~MHF_HIDDEN);
    }
}

// ---- search and flags --------------------------------------------------------------------------------

t_Menu *FindMenuByItemCode(t_Menu *menu, uint32_t code)
{
    return menu != nullptr && menu->items.head != nullptr ? FindInList(&menu->items, code) : nullptr;
}

// All titles are compared before any sub-item. If the first title holds an item with code 20 and
// the second title itself has code 20, the second title is returned.
t_Menu *FindMenuInHandler(T_MENU_HANDLER *handler, uint32_t code)
{
    if (handler == nullptr || handler->strip.head == nullptr) {
        return nullptr;
    }
    for (t_Node *n = handler->strip.head; IsMenuNode(n); n = n->succ) {
        if (AsMenu(n)->itemcode == code) {
            return AsMenu(n);
        }
    }
    for (t_Node *n = handler->strip.head; IsMenuNode(n); n = n->succ) {
        if (t_Menu *found = FindMenuByItemCode(AsMenu(n), code)) {
            return found;
        }
    }
    return nullptr;
}

// With bits 0x4 and mask 0x2, a value of 0x6 sets the bit and returns 1, while a value of 0x5
// clears it and returns 0. The missing-item test comes first, so no flags are touched then.
uint32_t FindModMenuFlags(t_Menu *menu, uint32_t code, uint16_t bits, uint32_t value, uint32_t mask)
{
    t_Menu *item = FindMenuByItemCode(menu, code);
    return item != nullptr && SetFlagFromMask(&item->flags, bits, value, mask) ? 1 : 0;
}

// Changes the entries below the menu, not the menu itself, and descends only into items of the
// sub-menu type. Flags are 16 bits wide, so higher bits of the argument have no effect.
void SetAllMenuItemFlags(t_Menu *menu, uint32_t bits, uint8_t set)
{
    if (menu == nullptr || menu->items.head == nullptr) {
        return;
    }
    for (t_Node *n = menu->items.head; IsMenuNode(n); n = n->succ) {
        t_Menu *item = AsMenu(n);
        item->flags = set != 0 ? uint16_t(item->flags | bits) : uint16_t(item->flags & ~bits);
        if (item->type == MENU_SUBMENU) {
            SetAllMenuItemFlags(item, bits, set);
        }
    }
}

// ---- the mode word ---------------------------------------------------------------------------------------

void SetIntuitionModeFlag()
{
    IntuitionModeWord = 2;
}

void ClearIntuitionModeFlag()
{
    IntuitionModeWord = 0;
}
