// What the menu, strip and box files share inside the module.
#pragma once
#include <cstdint>
#include "intuition/menu.h"
#include "intuition/menubox.h"

struct T_MOUSE_MSG;
struct T_KEY_MSG;

// The menu font's height in pixels (4 without a font, as the font code measures).
uint16_t MenuFontHeight();
void UseMenuFont(uint16_t style);                    // FONT_STYLE_ bits
uint16_t MenuStyle(const t_Menu *item);              // from MENUF_BOLD and MENUF_ITALIC

void InitMenuItemList(t_Menu *menu);                  // empty, freeing through FreeMenuItem

// What a pick, a radio mark or a check acts on: a copy's original, else the item.
inline t_Menu *MenuTarget(t_Menu *item)
{
    return item->source != nullptr ? item->source : item;
}
inline bool IsMenuNode(const t_Node *n)
{
    return n != nullptr && n->succ != nullptr && n->pred != nullptr;
}
// Picking item of a radio group marks it and clears the mark of the rest of its group in list.
void ApplyMenuRadio(t_List *list, t_Menu *item);
// The open flag and the highlight leave every item under menu.
void CloseMenuTree(t_Menu *menu);
t_Menu *FirstMenuItem(t_Menu *menu);                 // separators left out; null when none
// The box of menu or of an open sub-menu under it is dragged by its title strip.
bool IsMenuTreeDragged(const t_Menu *menu);
// A copy takes its original's flags (keeping its own dragged and copy bits) and text.
void RefreshMenuCopy(t_Menu *item);

// One strip entry or box item at its rectangle; width is the row's width (the item's in a
// strip, the box's in a box), span the separator's reach.
void DrawMenuEntry(t_Menu *item, uint32_t colour, uint16_t width, bool inbox, int16_t span);

// The strip's parts (menustrip.cpp) that the handler's commands call.
void MenuStripLayout(t_Window *window, t_Handler *handler, T_RPOS *rect);
void MenuStripVisibility(T_MENU_HANDLER *m);
uint32_t MenuStripMouse(T_MENU_HANDLER *m, T_MOUSE_MSG *message);
uint32_t MenuStripKey(T_MENU_HANDLER *m, T_KEY_MSG *key);
void MenuStripTrack(t_Window *window, void *data);
void MenuStripLoseContext(T_MENU_HANDLER *m);

// The open box tree, queued (in a scene, with the clip set); flushed between levels.
void DrawMenuBoxes(T_MENUBOX_HANDLER *mb);

// The box's input (menuboxinput.cpp).
void MenuBoxTrack(t_Handler *handler);
uint32_t MenuBoxMouse(T_MENUBOX_HANDLER *mb, T_MOUSE_MSG *message);
uint32_t MenuBoxKey(T_MENUBOX_HANDLER *mb, T_KEY_MSG *key);
void CloseMenuBox(T_MENUBOX_HANDLER *mb);
// A sub-menu item's box beside it, kept on the screen; row is the parent box's width.
void PlaceSubMenuBox(t_Menu *item, uint16_t row);
// Every item under the pointer counts as rested until the pointer moves.
void MarkMenuBoxRested(T_MENUBOX_HANDLER *mb);
