// Title bars: the "titlebar" handler of a WF_TITLE window. It takes a strip of the bar
// height from the top of the window (inside the border) through a rebuild entry, draws the
// icon, the name with the subtitle and the modified mark on the bar colour, and a row of
// title bar objects (close, maximise, minimise, keep in front; owners may add their own)
// laid out from the right. Dragging the title moves the window, snapping it to its
// neighbours and the screen edges; the icon and a right click open the context menu of the
// same objects. A maximised child shows no bar: its objects become entries of its parent's
// menu strip.
// Sections: records, the handler, objects, the context menu and the strip entries, shared.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/tables.h"
#include "intuition/menu.h"
#include "limner/texture.h"

struct t_Window;
struct t_TitleBar_Object;
struct T_WINDOW_REBUILD;

// Draws the object into its area, pressed while its state has TBO_PRESSED.
typedef void (*t_TitleObjectDraw)(t_Window *window, t_TitleBar_Object *object);
// Command 0 performs the action; command 1 adds the object's items to the menu being built.
typedef uint32_t (*t_TitleObjectAction)(t_Window *window, t_TitleBar_Object *object, uint32_t command);

// ---- records --------------------------------------------------------------------------------

// What an object's action needs while the context menu is built (command 1).
struct T_TITLE_MENU_BUILDER {
    t_Handler *menus;              // the temporary menu handler
    t_Menu *menu;                  // the root the items go to
    T_MENUOBJECTINIT *init;        // the creation record to fill
};

struct t_TitleBar_Object {
    t_Node node;                   // empty name
    T_RPOS area;                   // screen pixels, set at each layout
    uint32_t *flags;               // shown when all mask bits are set here; null: always shown
    uint32_t mask;
    uint32_t state;                // TBO_
    t_TitleObjectDraw draw;        // null: only offered in the context menu
    t_TitleObjectAction action;
    const char *hover;             // not copied
    T_TITLE_MENU_BUILDER builder;  // set while the context menu is built
};

enum : uint32_t {
    TBO_PRESSED = 0x1,             // the pointer is over it while the left button is held
    TBO_VISIBLE = 0x2,             // laid out and inside the title region
};

struct T_TITLEBAR_HANDLER {
    t_Handler handler;             // "titlebar", priority 10, data the window
    t_Menu menu;                   // "Title Context", no title strip
    t_List objects;                // "Objects", in display order from the right
    T_TABLE region;                // T_RPOS: the visible part of the bar
    T_TEXTURE *texture;            // drawn instead of the bar colour; released with the handler
    T_WINDOW_REBUILD *rebuild;     // priority 16
    t_TitleBar_Object *pressed;    // under the pointer at the last left press
    const char *hovertitle;        // not copied
    uint16_t height;               // pixels
    uint16_t flags;                // TBF_
    int16_t dragx, dragy;          // pixels: window position minus pointer at the press
    int16_t trackx, tracky;        // screen pixels: the pointer at the drag's last move
    uint16_t objectsleft;          // screen x where the objects begin
    uint32_t active;               // ARGB bar colour of the active window
};

enum : uint16_t {
    TBF_USED = 0x1,                // the last mouse message was used
    TBF_DRAGGING = 0x2,
    TBF_INVISIBLE = 0x4,           // nothing of the bar is visible
    TBF_HIDDEN = 0x8,
};

constexpr int16_t PRI_TITLEBAR = 10;
constexpr int16_t PRI_TITLEBAR_REBUILD = 16;
constexpr uint32_t TITLE_ITEM_CODE = 2;   // every item of the context menu
constexpr uint32_t TITLE_HOVER_MS = 1500;
constexpr uint32_t TITLE_HOVER_TITLE_MS = 2000;

// ---- the handler (NewTitleBarHandler is declared with the windows) --------------------------------

// Query arguments: 0 the bar height, 1 the context menu, 2 the pick function. Set argument 0
// opens the context menu at the two i16 the value points to.
T_TITLEBAR_HANDLER *FindTitleBar(t_Window *window);   // null without a title bar
void SetTitleBarHoverTitle(t_Window *window, const char *text);
const char *GetTitleBarHoverTitle(t_Window *window);
void HideTitleBar(t_Window *window);                  // both then RecalcUserSize
void UnHideTitleBar(t_Window *window);

// ---- objects ------------------------------------------------------------------------------------

// Appended after the built-in ones (so laid out left of them); the caller sets the action.
t_TitleBar_Object *NewTitleBarBarObject(t_Handler *titlebar, uint32_t *flags, uint32_t mask, const char *hover,
                                        t_TitleObjectDraw draw);

// ---- the context menu and the strip entries (OpenTitleMenu and the strip's services: menu.h) ------

uint32_t TitleMenuPick(t_Window *window, uint32_t item, uint32_t message, void *data);

// ---- shared with the border -----------------------------------------------------------------------

// The part of r not covered by other windows (r minus the window's covered region).
void WindowVisiblePart(t_Window *window, const T_RPOS *r, T_TABLE *out);
// The pointer kept inside the parent's user area (clipped to the screen) for a WF_CLIP_PARENT
// window, else inside the desktop work area; then free on the whole screen again.
void ConfineMouseForWindow(t_Window *window);
void FreeMouseLimits();
// The handler is still in the live window's list (an action or message may remove either).
bool IsHandlerOfWindow(t_Window *window, const t_Handler *handler);
