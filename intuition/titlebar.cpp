// Title bars: the handler and its commands, the built-in objects with their drawing and
// actions, the strip, the layout from the right and the drawing of the bar.
#include <algorithm>
#include <string>
#include "exec/memory.h"
#include "exec/resources.h"
#include "gadget/drawhelpers.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menuinternal.h"
#include "intuition/private.h"
#include "intuition/regions.h"
#include "intuition/titlebar.h"
#include "intuition/titlebarinternal.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/state.h"

namespace {

// Builds a window's title bar as a handler in that window's list, served by one command function
// and one display function. Creating it sets up the context menu, the list of objects and a
// rebuild entry that takes the bar's strip off the window's rectangle. The reconstruct command
// works out which part of the bar is visible and places the objects from the right; drawing then
// uses that stored region, the areas and the flags, so layout has to come first. An object's
// action serves two uses: with command 1 it adds its menu item, otherwise it carries out the deed.
// The window's flags and state decide which objects show and how they look.
constexpr uint32_t kTextureDrawingMode = 25;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kInactiveTint = 0xFFA0A0A0u;
constexpr uint16_t kDiscSegments = 8;

// Texts of the "TitleBar" table.
enum : uint32_t { TEXT_TO_BACK, TEXT_IN_FRONT, TEXT_MINIMISE, TEXT_MAXIMISE, TEXT_CLOSE, TEXT_RESTORE };

const char *Text(uint32_t n)
{
    // Before the texts are loaded, or when the field is missing, the result is an empty string, so
    // callers can use it without a null check.
    const char *t = TitleBarTexts.texts.data != nullptr ? GetFieldInMText(&TitleBarTexts, n) : nullptr;
    return t != nullptr ? t : "";
}

const T_WINCOLOURS &Colours()
{
    return _IntBase.prefs.colours;
}

// ---- the built-in objects: drawing ------------------------------------------------------------

int16_t I16(int32_t v)
{
    // Positions are summed in 32 bits and cut to 16 here at the end, so the steps in between can't
    // overflow; a result that doesn't fit is not clamped.
    return int16_t(v);
}

void Box(int32_t x, int32_t y, int32_t w, int32_t h, bool pressed)
{
    const T_WINCOLOURS &c = Colours();
    DrawRectangle(I16(x), I16(y), I16(w), I16(h), c.SYSTEM_AREA);
    if (pressed) {
        DrawInverseWorkBorderA(I16(x), I16(y), I16(w), I16(h), c.EDGE_LO, c.EDGE_HI);
    } else {
        DrawWorkBorder(I16(x), I16(y), I16(w), I16(h), c.EDGE_HI, c.EDGE_LO);
    }
}

bool Pressed(const t_TitleBar_Object *o)
{
    return (o->state & TBO_PRESSED) != 0;
}

void DrawClose(t_Window *, t_TitleBar_Object *o)
{
    const int32_t x = o->area.x, y = o->area.y, aw = o->area.w;
    const int32_t p = Pressed(o) ? 1 : 0;
    const int32_t h2 = aw - 3;
    // With an area 19 wide, h2 is 16 and the box is 17 by 16. Unpressed, the cross starts 4 in
    // from the corner with d = 8. Pressed, it starts at 5 with d = 7, so its start moves by one
    // pixel while its far end stays at 13.
    Box(x, y, aw - 2, h2, p != 0);
    const int32_t q = (h2 / 2) / 2;
    const int32_t d = h2 - h2 / 2 - p;
    const int32_t cx = x + q + p, cy = y + q + p;
    const uint32_t ink = Colours().SYSTEM_TEXT;
    DrawLine(I16(cx), I16(cy), I16(cx + d + 1), I16(cy + d + 1), ink);
    DrawLine(I16(cx + d), I16(cy), I16(cx - 1), I16(cy + d + 1), ink);
    // The same two strokes one pixel further right, which makes the cross two pixels thick.
    DrawLine(I16(cx + 1), I16(cy), I16(cx + d + 2), I16(cy + d + 1), ink);
    DrawLine(I16(cx + d + 1), I16(cy), I16(cx), I16(cy + d + 1), ink);
}

void DrawInFront(t_Window *w, t_TitleBar_Object *o)
{
    const int32_t x = o->area.x, y = o->area.y, s = o->area.w - 3;
    // The button looks pushed in for as long as the window is an in-front one, not just while the
    // mouse holds it.
    const bool raised = (w->flags & WF_IN_FRONT) == 0 && !Pressed(o);
    if (raised) {
        DrawFillBox(I16(x), I16(y), uint16_t(s), uint16_t(s), Colours().SYSTEM_AREA);
    } else {
        Box(x, y, s, s, true);
    }
    // For s = 16 the radius is 3 when raised and 4 when sunk, so the state shows in the dot as
    // well as in the border.
    const int32_t radius = s * (raised ? 20 : 30) / 100;
    DrawDisc(I16(x + s / 2), I16(y + s / 2 + 1), uint16_t(radius), Colours().SYSTEM_TEXT, kDiscSegments);
}

void DrawMinimise(t_Window *, t_TitleBar_Object *o)
{
    const int32_t x = o->area.x, y = o->area.y, s = o->area.w - 3;
    const int32_t p = Pressed(o) ? 1 : 0;
    Box(x, y, s, s, p != 0);
    // The bar is 16 percent of the box but at least 2 pixels: s = 20 gives 3, while s = 10 would
    // give 1 and is raised to 2.
    const int32_t t = std::max(s * 16 / 100, 2);
    DrawRectangle(I16(x + 3 + p), I16(y + s - t - 2 + p), I16(s - 6), I16(t), Colours().SYSTEM_TEXT);
}

// An outlined q by q square, its top doubled when q > 5.
void RestoreSquare(int32_t x, int32_t y, int32_t q, bool fill)
{
    const T_WINCOLOURS &c = Colours();
    if (fill) {
        DrawRectangle(I16(x), I16(y), I16(q), I16(q), c.SYSTEM_AREA);
    }
    DrawOutLineBox(I16(x), I16(y), I16(q - 1), I16(q - 1), c.SYSTEM_TEXT);
    if (q > 5) {
        DrawLine(I16(x), I16(y + 1), I16(x + q), I16(y + 1), c.SYSTEM_TEXT);
    }
}

void DrawMaximise(t_Window *w, t_TitleBar_Object *o)
{
    const int32_t x = o->area.x, y = o->area.y, s = o->area.w - 3;
    const int32_t p = Pressed(o) ? 1 : 0;
    Box(x, y, s, s, p != 0);
    if ((w->state & WS_MAXIMISED) != 0) {
        // For s = 16, q is 6: the rear square lies at (6, 4) in the box and the front one at (3,
        // 7). The front one is drawn second and filled, so it hides the lines of the rear one
        // where they overlap.
        const int32_t q = s * 40 / 100;
        const int32_t fx = x + s / 2 - q / 2 + 1 + p, fy = y + s / 2 - q / 2 - 1 + p;
        RestoreSquare(fx, fy, q, false);
        RestoreSquare(fx - q / 2, fy + q / 2, q, true);
        return;
    }
    // For s = 16 this is a window outline of about 10 by 9, placed at (3, 4), with a title band 2
    // pixels high.
    const int32_t ww = s * 65 / 100, hh = s * 60 / 100;
    const int32_t ox = x + s / 2 - ww / 2 + p, oy = y + s / 2 - hh / 2 + p;
    DrawOutLineBox(I16(ox), I16(oy), I16(ww - 2), I16(hh - 1), Colours().SYSTEM_TEXT);
    DrawRectangle(I16(ox), I16(oy), I16(ww - 1), I16(s * 15 / 100), Colours().SYSTEM_TEXT);
}

// ---- the built-in objects: actions ---------------------------------------------------------------

// Adds one item (or a separator) of the object to the menu being built; items lead back to
// their object through the item's block word.
void AddItem(t_TitleBar_Object *o, uint16_t type, const char *text, uint8_t key, uint16_t flags)
{
    T_TITLE_MENU_BUILDER &b = o->builder;
    // The builder's pointers are set while a menu is being built; without all three there is
    // nowhere to add to and the call does nothing.
    if (b.menus == nullptr || b.menu == nullptr || b.init == nullptr) {
        return;
    }
    T_MENUOBJECTINIT &init = *b.init;
    // The init record is shared by all the items of a build, so it is emptied first; otherwise a
    // key or flag of the item before would carry over.
    init = T_MENUOBJECTINIT{};
    init.menu = b.menu;
    init.type = type;
    init.itemcode = TITLE_ITEM_CODE;
    init.flags = flags;
    init.key = key;
    init.icon = NO_ICON;
    auto *item = static_cast<t_Menu *>(CreateObject(b.menus, const_cast<char *>(text), &init));
    if (item != nullptr && type == MENU_ITEM) {
        // The item now points at the object, so the items must be freed before the objects are.
        // DeleteTitleBar keeps to that order.
        item->block = o;
    }
}

uint16_t Disabled(const t_Window *w, uint32_t flag)
{
    // The item stays in the menu when the window lacks the flag, but is disabled, whereas the
    // button in the bar is not shown at all.
    return (w->flags & flag) != 0 ? 0 : uint16_t(MENUF_DISABLED);
}

uint32_t CloseAction(t_Window *w, t_TitleBar_Object *o, uint32_t command)
{
    if (command == 1) {
        AddItem(o, MENU_SEPARATOR, "", 0, 0);
        AddItem(o, MENU_ITEM, Text(TEXT_CLOSE), 'C', Disabled(w, WF_CLOSE));
        return 0;
    }
    LooseAllContext();
    // Closing is a request: the window's message function decides whether to remove the window. As
    // it may do so during this call, w is not used afterwards.
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    return 0;
}

uint32_t MaximiseAction(t_Window *w, t_TitleBar_Object *o, uint32_t command)
{
    if (command == 1) {
        // Each letter is one its text shows, and no two items of the menu share one.
        const uint8_t key = (w->state & WS_MAXIMISED) != 0 ? 'R' : 'M';
        AddItem(o, MENU_ITEM, TitleObjectText(w, o), key, Disabled(w, WF_MAXIMISE));
        return 0;
    }
    LooseAllContext();
    MaxiFFWindow(w, 0);
    UnLockMouseImage();
    return 0;
}

uint32_t MinimiseAction(t_Window *w, t_TitleBar_Object *o, uint32_t command)
{
    if (command == 1) {
        // A window can be maximised and minimised at once, and both items then read as the restore
        // text. This one uses 's' so that 'R' stays with the maximise item.
        const uint8_t key = (w->state & WS_MINIMISED) != 0 ? 's' : 'i';
        AddItem(o, MENU_ITEM, TitleObjectText(w, o), key, Disabled(w, WF_MINIMISE));
        return 0;
    }
    ToggleWindowMinimised(w);
    return 0;
}

uint32_t InFrontAction(t_Window *w, t_TitleBar_Object *o, uint32_t command)
{
    if (command == 1) {
        const uint16_t checked = (w->flags & WF_IN_FRONT) != 0 ? uint16_t(MENUF_CHECKED) : uint16_t(0);
        AddItem(o, MENU_ITEM, Text(TEXT_IN_FRONT), 'A', uint16_t(checked | Disabled(w, WF_IN_FRONT_MODIFY)));
        return 0;
    }
    // The flag is flipped before the call below, so the window is placed by its new state, both
    // when the flag is set and when it is cleared.
    w->flags ^= WF_IN_FRONT;
    WindowToFront(w);
    return 0;
}

uint32_t ToBackAction(t_Window *w, t_TitleBar_Object *o, uint32_t command)
{
    if (command == 1) {
        // Not 'C': the close item has that letter and the letter pick takes the first.
        AddItem(o, MENU_ITEM, Text(TEXT_TO_BACK), 'B', 0);
        AddItem(o, MENU_SEPARATOR, "", 0, 0);
        return 0;
    }
    WindowToBack(w);
    return 0;
}

struct Builtin {
    uint32_t mask;                 // window flags; 0: no flags word
    uint32_t text;
    t_TitleObjectDraw draw;
    t_TitleObjectAction action;
};

// The order of this table is the order of the objects in the bar, the first one furthest right.
// The last entry has no draw function, so it takes no room in the bar, and no flags word, so no
// window flag can hide it.
constexpr Builtin kBuiltins[] = {
    {WF_CLOSE, TEXT_CLOSE, DrawClose, CloseAction},
    {WF_MAXIMISE, TEXT_MAXIMISE, DrawMaximise, MaximiseAction},
    {WF_MINIMISE, TEXT_MINIMISE, DrawMinimise, MinimiseAction},
    {WF_IN_FRONT_MODIFY, TEXT_IN_FRONT, DrawInFront, InFrontAction},
    {0, TEXT_TO_BACK, nullptr, ToBackAction},
};

// ---- the handler ----------------------------------------------------------------------------------

T_TITLEBAR_HANDLER *AsTitleBar(t_Handler *h)
{
    return reinterpret_cast<T_TITLEBAR_HANDLER *>(h);
}

t_Window *WindowOf(T_TITLEBAR_HANDLER *t)
{
    return reinterpret_cast<t_Window *>(t->handler.data);
}

// The bar's strip of the window's rectangle.
void TitleStrip(t_Window *w, t_Handler *h, T_RPOS *rect)
{
    const T_TITLEBAR_HANDLER *t = AsTitleBar(h);
    // A hidden bar, or a child that is maximised, leaves the rectangle whole. Otherwise a height
    // of 20 turns y 100, h 300 into y 120, h 280, with the bottom edge unmoved.
    if ((t->flags & TBF_HIDDEN) != 0 || IsMaximisedChild(w)) {
        return;
    }
    rect->y = I16(rect->y + t->height);
    rect->h = I16(rect->h - t->height);
}

void FreeContextItems(T_TITLEBAR_HANDLER *t)
{
    // A box still showing the items would outlive them.
    auto *mb = reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler());
    // Other menus may be open in the same box handler, so it is closed only if its root is this
    // bar's menu.
    if (mb != nullptr && (mb->state & MBS_OPEN) != 0 && mb->root == &t->menu) {
        CloseMenuBox(mb);
    }
    // An initialised list has at least its end marker at the head, so null means that the list was
    // never set up.
    if (t->menu.items.head != nullptr) {
        EmptyList(&t->menu.items, sizeof(t_Menu));
    }
}

void DeleteTitleBar(T_TITLEBAR_HANDLER *t)
{
    t_Window *w = WindowOf(t);
    // The menu items go first because they point at the objects freed next.
    FreeContextItems(t);
    if (t->objects.head != nullptr) {
        EmptyList(&t->objects, sizeof(t_TitleBar_Object));
    }
    EmptyTable(&t->region);
    if (t->texture != nullptr) {
        RemoveResource(&t->texture->resource);
        t->texture = nullptr;
    }
    if (w != nullptr) {
        StopTitleTracking(t);
        w->flags &= ~WF_TITLE;
    }
    // A bar deleted in the middle of a drag has to give back the mouse limits and the lock on the
    // mouse image, or they would outlast the window.
    if ((t->flags & TBF_DRAGGING) != 0) {
        FreeMouseLimits();
        UnLockMouseImage();
    }
    if (t->rebuild != nullptr) {
        // The rebuild entry carries this handler and TitleStrip, which reads the handler's height.
        // It must go with the handler, or the next rebuild would read freed memory.
        DelNode(&t->rebuild->node, sizeof(T_WINDOW_REBUILD));
        t->rebuild = nullptr;
    }
}

// Layout from the right against the title region.
void LayoutTitleBar(T_TITLEBAR_HANDLER *t)
{
    t_Window *w = WindowOf(t);
    if (!IsWindow(w) || (t->flags & TBF_HIDDEN) != 0) {
        return;
    }
    // Marked invisible first and cleared only once some part of the bar proves visible, so the
    // returns in between leave a bar that isn't drawn.
    t->flags |= TBF_INVISIBLE;
    if (IsMaximisedChild(w)) {
        return;
    }
    const T_RPOS bar = TitleBarRect(t);
    WindowVisiblePart(w, &bar, &t->region);
    if (t->region.used == 0) {
        return;
    }
    t->flags &= uint16_t(~TBF_INVISIBLE);
    const int32_t b = w->bordersize;
    // The square starts just past the last slot, at the inner right edge, and moves left before
    // each use. With x 10, width 200, border 2 and height 20 it starts at 208; the first shown
    // object lies at 188 and the second at 168.
    T_RPOS square = {I16(w->pos.x + w->pos.w - b), I16(w->pos.y + b + 1), I16(t->height), I16(t->height)};
    for (t_Node *n = t->objects.head; IsRealNode(n); n = n->succ) {
        auto *o = reinterpret_cast<t_TitleBar_Object *>(n);
        if (o->draw == nullptr) {
            continue;
        }
        o->state &= ~TBO_VISIBLE;
        // An object that isn't shown takes no slot, so those after it move up to the right. One
        // that is merely covered by other windows keeps its slot and just loses the visible bit.
        if (!IsTitleObjectShown(o)) {
            continue;
        }
        square.x = I16(square.x - square.w);
        o->area = square;
        if (RegionOverlapsRect(&t->region, &o->area)) {
            o->state |= TBO_VISIBLE;
        }
    }
    // The left edge of the last object placed, which is where the title text has to end.
    t->objectsleft = uint16_t(square.x);
}

void FontChanged(T_TITLEBAR_HANDLER *t)
{
    const uint16_t font = GetFontHeight(_IntBase.prefs.TITLE_FONT);
    const uint16_t base = _IntBase.prefs.TITLEBAR_HEIGHT;
    // With a base height of 20, a font of 18 keeps 20 and a font of 24 gives 28.
    t->height = font > base ? uint16_t(font + 4) : base;
    // The strip is taken off with the bar's height, so the window's user area has to be worked out
    // again after a change.
    RecalcUserSize(WindowOf(t));
}

uintptr_t Query(T_TITLEBAR_HANDLER *t, uintptr_t what)
{
    // The answers share one integer type: 0 asks for the height, 1 for the menu's address and 2
    // for the pick function's, so the caller must cast by the number it sent. Others give 0.
    switch (what) {
    case 0:
        return t->height;
    case 1:
        return reinterpret_cast<uintptr_t>(&t->menu);
    case 2:
        return reinterpret_cast<uintptr_t>(&TitleMenuPick);
    default:
        return 0;
    }
}

uintptr_t TitleBarCommand(t_Handler *h, uint32_t command, T_HANDLER_BLOCK *block)
{
    T_TITLEBAR_HANDLER *t = AsTitleBar(h);
    switch (command) {
    case HCMD_DELETE:
        DeleteTitleBar(t);
        return 0;
    case HCMD_QUERY:
        return block != nullptr ? Query(t, block->argument) : 0;
    case HCMD_SET:
        // The block's object carries the address of two 16-bit numbers, x then y, where the
        // context menu is to open. A null address is ignored.
        if (block != nullptr && block->argument == 0 && block->object != 0) {
            const auto *at = reinterpret_cast<const int16_t *>(block->object);
            OpenTitleMenu(WindowOf(t), at[0], at[1]);
        }
        return 0;
    case ICMD_MOUSE:
        // For the mouse and hover commands the block is really a mouse message, hence the cast; it
        // must not be read as a handler block.
        return TitleBarMouse(t, reinterpret_cast<T_MOUSE_MSG *>(block));
    case ICMD_LOOSE_CONTEXT:
        StopTitleTracking(t);
        return 0;
    case ICMD_RECONSTRUCT:
        LayoutTitleBar(t);
        return 0;
    case ICMD_HOVER:
        return TitleBarHover(t, reinterpret_cast<T_MOUSE_MSG *>(block));
    case ICMD_FONT_CHANGED:
        FontChanged(t);
        return 0;
    default:
        return 0;
    }
}

// ---- drawing ----------------------------------------------------------------------------------------

bool ActiveLook(t_Window *w)
{
    if (w == _IntBase.activewindow || (w->state & WS_TITLE_ACTIVE) != 0) {
        return true;
    }
    // A docked first child gives its parent's bar the active look even while neither of them is
    // the active window.
    t_Node *first = w->children.head;
    return IsRealNode(first) && (reinterpret_cast<t_Window *>(first)->state & WS_DOCKED) != 0;
}

// The window whose icon and name the bar shows: a docked first child's, else its own.
t_Window *Shown(t_Window *w)
{
    t_Node *first = w->children.head;
    if (IsRealNode(first) && (reinterpret_cast<t_Window *>(first)->state & WS_DOCKED) != 0) {
        return reinterpret_cast<t_Window *>(first);
    }
    return w;
}

void DrawBarBack(T_TITLEBAR_HANDLER *t, const T_RPOS &bar, uint32_t colour)
{
    if (t->texture == nullptr) {
        FillRegion(&t->region, colour);
        return;
    }
    SetDrawingMode(kTextureDrawingMode);
    SetConstantColour(colour);
    SetActiveTexture(0, t->texture);
    DrawTextureRegions(t->texture, &t->region, &bar);
    // Constant colour and drawing mode are global state. They are put back so that the bar's tint
    // doesn't reach whatever is drawn next.
    SetConstantColour(0xFF000000u);
    SetDefaultDrawingMode();
}

void DrawTitleText(T_TITLEBAR_HANDLER *t, const T_RPOS &bar, uint32_t colour, uint32_t tint)
{
    t_Window *w = WindowOf(t);
    t_Window *shown = Shown(w);
    const int32_t b = w->bordersize, h = t->height;
    // The clip ends where the objects begin, so a long title can't run over the buttons.
    ClipInsideWindow(bar.x, bar.y, I16(t->objectsleft), I16(bar.y + bar.h));
    int32_t tx = bar.x + 2;
    // With x 10, border 2 and objects from 168 on, 154 pixels are left for the text. An icon in a
    // bar 20 high takes 22 of them, leaving 132, and moves the text's start by 20.
    int32_t width = t->objectsleft - w->pos.x - 2 * b;
    if (HasTitleIcon(shown)) {
        const uint32_t saved = _LimnerBase.textureconstantcolour;
        SetTextureConstantColour(tint);
        DrawIconResize(shown->iconbank, shown->icon, I16(bar.x + 2), I16(w->pos.y + b + 1), I16(h - 2));
        SetTextureConstantColour(saved);
        tx = bar.x + h + 2;
        width -= h + 2;
    }
    // The parts are joined in a fixed order: name, then the subtitle after a dash, then a star for
    // a modified window, as in "Editor - notes *".
    std::string text = shown->node.name != nullptr ? shown->node.name : "";
    if (shown->subtitle != nullptr && shown->subtitle[0] != 0) {
        text += " - ";
        text += shown->subtitle;
    }
    if ((shown->state & WS_MODIFIED) != 0) {
        text += " *";
    }
    const int32_t ty = w->pos.y + b + h / 2 - GetFontHeight(_FontBase.active) / 2;
    SetConsoleColour(colour);
    SetConsoleXY(I16(tx), I16(ty));
    // In a narrow window the width can fall below zero; cast as it is, -10 would become 65526 and
    // lift the limit.
    DisplayDDText(text.c_str(), uint16_t(std::max(width, 0)));
}

void TitleBarDisplay(t_Handler *h)
{
    T_TITLEBAR_HANDLER *t = AsTitleBar(h);
    t_Window *w = WindowOf(t);
    if (!IsWindow(w) || (w->flags & WF_TITLE) == 0 || (t->flags & (TBF_HIDDEN | TBF_INVISIBLE)) != 0 ||
        IsMaximisedChild(w)) {
        return;
    }
    const T_WINCOLOURS &c = Colours();
    // Set before anything is drawn, because the title text is measured and centred by the active
    // font.
    _FontBase.active = _IntBase.prefs.TITLE_FONT;
    if (_FontBase.active != nullptr) {
        SetFontStyle(0);
    }
    const T_RPOS bar = TitleBarRect(t);
    SaveWindowClip();
    ClipWindow(bar.x, bar.y, I16(bar.x + bar.w), I16(bar.y + bar.h));
    const bool active = ActiveLook(w);
    DrawBarBack(t, bar, active ? t->active : c.TITLE_INACTIVE);
    // The objects go on top of the background just painted, and those the layout found fully
    // covered or not shown are passed over.
    for (t_Node *n = t->objects.head; IsRealNode(n); n = n->succ) {
        auto *o = reinterpret_cast<t_TitleBar_Object *>(n);
        if (o->draw != nullptr && (o->state & TBO_VISIBLE) != 0) {
            o->draw(w, o);
        }
    }
    DrawTitleText(t, bar, active ? c.TITLETEXT_ACTIVE : c.TITLETEXT_INACTIVE, active ? kWhite : kInactiveTint);
    RestoreWindowClip();
    const T_RECT &saved = _WindowClips.window;
    // DrawTitleText narrowed the clip to the space left of the objects. It is set again from the
    // restored window clip, so that later drawing isn't cut off there.
    ClipInsideWindow(saved.x1, saved.y1, saved.x2, saved.y2);
}

}  // namespace

// ---- shared inside the title bar's files --------------------------------------------------------------

bool IsMaximisedChild(const t_Window *w)
{
    // Such a child has no bar of its own: the strip, the layout and the drawing all ask here and
    // skip it, so the three must agree.
    return (w->flags & WF_CHILD) != 0 && (w->state & WS_MAXIMISED) != 0;
}

bool HasTitleIcon(const t_Window *w)
{
    return w->iconbank != nullptr && w->icon != NO_ICON;
}

bool IsTitleObjectShown(const t_TitleBar_Object *o)
{
    // Every bit of the mask has to be set in the flags word, not just one of them. An object
    // without a flags word is shown regardless.
    return o->flags == nullptr || (*o->flags & o->mask) == o->mask;
}

T_RPOS TitleBarRect(const T_TITLEBAR_HANDLER *t)
{
    const auto *w = reinterpret_cast<const t_Window *>(t->handler.data);
    const int32_t b = w->bordersize;
    return {I16(w->pos.x + b), I16(w->pos.y + b), I16(w->pos.w - 2 * b), I16(t->height)};
}

const char *TitleObjectText(const t_Window *w, const t_TitleBar_Object *o)
{
    // The built-in objects are recognised by their action function, so an object with another
    // action keeps its own hover text whatever the window's state.
    if (o->action == MaximiseAction && (w->state & WS_MAXIMISED) != 0) {
        return Text(TEXT_RESTORE);
    }
    if (o->action == MinimiseAction && (w->state & WS_MINIMISED) != 0) {
        return Text(TEXT_RESTORE);
    }
    return o->hover;
}

void WindowVisiblePart(t_Window *window, const T_RPOS *r, T_TABLE *out)
{
    // Emptied before the first return, so a bar wholly off the screen yields an empty region,
    // which LayoutTitleBar takes as invisible.
    RewindTable(out);
    T_RPOS on;
    ClipRposToScreen(r, &on);
    if (on.w <= 0 || on.h <= 0) {
        return;
    }
    AddRectToRegion(out, &on);
    const auto *covered = reinterpret_cast<const T_RPOS *>(window->covered.data);
    // Starts from the on-screen rectangle and cuts away each covering one; the loop ends early
    // once nothing is left to cut from.
    for (uint32_t i = 0; i < window->covered.used && out->used != 0; i++) {
        SubtractRect(covered + i, out);
    }
}

// ---- the handler -------------------------------------------------------------------------------------

t_Handler *NewTitleBarHandler(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    t_Handler *h = NewHandler(&window->handlers, TitleBarCommand, TitleBarDisplay, "titlebar", PRI_TITLEBAR,
                              sizeof(T_TITLEBAR_HANDLER), reinterpret_cast<uintptr_t>(window));
    if (h == nullptr) {
        return nullptr;
    }
    T_TITLEBAR_HANDLER *t = AsTitleBar(h);
    t->active = _IntBase.prefs.colours.TITLE_ACTIVE;
    t->rebuild = NewWindowRebuild(window, h, PRI_TITLEBAR_REBUILD, TitleStrip);
    InitTable(&t->region, sizeof(T_RPOS));
    t->height = std::max(_IntBase.prefs.TITLEBAR_HEIGHT, GetFontHeight(_IntBase.prefs.TITLE_FONT));
    InitContextMenu(&t->menu, "Title Context");
    t->menu.flags |= MENUF_NO_DRAG;
    InitList(&t->objects, "Objects", nullptr, 0);
    for (const Builtin &b : kBuiltins) {
        // The object keeps a pointer to the window's flags rather than a copy, so a change of
        // flags shows up at the next layout. The window must therefore live as long as the object.
        t_TitleBar_Object *o = NewTitleBarBarObject(h, b.mask != 0 ? &window->flags : nullptr, b.mask, Text(b.text),
                                                    b.draw);
        // An object that could not be made is left out and the bar is still created with the
        // others.
        if (o != nullptr) {
            o->action = b.action;
        }
    }
    // Comes last because the strip depends on the rebuild entry and the height set above.
    RecalcUserSize(window);
    return h;
}

T_TITLEBAR_HANDLER *FindTitleBar(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    for (t_Node *n = window->handlers.head; IsRealNode(n); n = n->succ) {
        auto *h = reinterpret_cast<t_Handler *>(n);
        // The command function identifies the bar, not the handler's name, so the cast below is
        // made only for a handler of the right type.
        if (h->command == TitleBarCommand) {
            return AsTitleBar(h);
        }
    }
    return nullptr;
}

void SetTitleBarHoverTitle(t_Window *window, const char *text)
{
    if (T_TITLEBAR_HANDLER *t = FindTitleBar(window)) {
        // The pointer is stored, not the text, so the caller's string has to stay alive while the
        // bar holds it.
        t->hovertitle = text;
    }
}

const char *GetTitleBarHoverTitle(t_Window *window)
{
    T_TITLEBAR_HANDLER *t = FindTitleBar(window);
    return t != nullptr ? t->hovertitle : nullptr;
}

void HideTitleBar(t_Window *window)
{
    if (T_TITLEBAR_HANDLER *t = FindTitleBar(window)) {
        // The bar stays in the handler list with its objects and menu intact; the flag alone takes
        // it out of layout and drawing, and recalculating the user size gives its strip back to
        // the window.
        t->flags |= TBF_HIDDEN;
    }
    RecalcUserSize(window);
}

void UnHideTitleBar(t_Window *window)
{
    if (T_TITLEBAR_HANDLER *t = FindTitleBar(window)) {
        t->flags &= uint16_t(~TBF_HIDDEN);
    }
    RecalcUserSize(window);
}

t_TitleBar_Object *NewTitleBarBarObject(t_Handler *titlebar, uint32_t *flags, uint32_t mask, const char *hover,
                                        t_TitleObjectDraw draw)
{
    // Guards the cast below: a handler of another kind is smaller or laid out differently and has
    // no objects list to append to.
    if (titlebar == nullptr || titlebar->command != TitleBarCommand) {
        return nullptr;
    }
    T_TITLEBAR_HANDLER *t = AsTitleBar(titlebar);
    // Added at the tail, so a new object is placed to the left of those already in the bar.
    auto *o = reinterpret_cast<t_TitleBar_Object *>(NewTail(&t->objects, sizeof(t_TitleBar_Object),
                                                            const_cast<char *>("")));
    if (o == nullptr) {
        return nullptr;
    }
    o->flags = flags;
    o->mask = mask;
    // Hover text is kept by pointer, so it must outlive the object.
    o->hover = hover;
    o->draw = draw;
    return o;
}

void ResetTitleContextMenu(T_TITLEBAR_HANDLER *t)
{
    // The items are freed before the menu is initialised again, since a fresh list would lose
    // track of them. The flag against dragging is then set anew, as it is on creation.
    FreeContextItems(t);
    InitContextMenu(&t->menu, "Title Context");
    t->menu.flags |= MENUF_NO_DRAG;
}
