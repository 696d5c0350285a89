// Drawing menus: one strip entry or box item, and the strip of a window.
#include <algorithm>
#include "gadget/drawhelpers.h"
#include "intuition/intuition.h"
#include "intuition/menuinternal.h"
#include "intuition/regions.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Paints menu entries for strips and boxes. MenuHandlerDisplay clips to the window, fills the
// visible parts of the strip, draws the open entry highlighted and then the others, and ends with
// the border. DrawMenuEntry does one entry: text, shortcut, marks and key underline, unless the
// entry has its own draw function. Clip, font style and highlight flag are shared state, so each
// is put back after use.
constexpr uint16_t kRadioSegments = 12;

void PrintAt(int16_t x, int16_t y, uint32_t colour, const char *text)
{
    SetConsoleColour(colour);
    SetConsoleXY(x, y);
    Print("%s", text);
}

// The marks fill a column as wide as the font is high, left of the text. For a font height of 16
// the tick is 12 pixels square, the disc has radius 5 and the icon is 14. The sub-menu triangle is
// instead placed from the right end of the row and sized by the item's height.
void DrawMarks(const t_Menu *item, uint32_t colour, uint16_t width, uint16_t fh)
{
    const int16_t x = item->x, y = item->y;
    if ((item->flags & MENUF_CHECKED) != 0) {
        DrawTick(x, int16_t(y + 2), int16_t(fh - 4), int16_t(fh - 4), colour);
    }
    if ((item->flags & MENUF_RADIO) != 0) {
        DrawDisc(int16_t(x + fh / 2), int16_t(y + fh / 2), uint16_t((fh - 1) / 3), colour, kRadioSegments);
    }
    if (item->iconbank != nullptr && item->icon != NO_ICON) {
        DrawIconResize(item->iconbank, item->icon, int16_t(x + 2), int16_t(y + 1), int16_t(fh - 2));
    }
    if (item->type == MENU_SUBMENU) {
        DrawPlayTriangle(int16_t(x + width - item->h / 2 - 2), int16_t(y + 2), uint16_t(item->h - 4), colour);
    }
}

void UnderlineKey(const t_Menu *item, uint32_t colour, bool engraved, uint16_t fh)
{
    if (item->keyindex < 0) {
        return;
    }
    // The same indent of fh + 4 as the text in DrawMenuEntry; the two must change together or the
    // line misses its letter.
    const int16_t x = int16_t(item->x + item->keyoffset + fh + 4);
    const int16_t y = int16_t(item->y + fh - 1);
    const int16_t end = int16_t(x + GetCharWidth(item->key));
    if (engraved) {
        DrawLine(x, int16_t(y + 1), end, int16_t(y + 1), _IntBase.prefs.colours.MENU_TEXTHI);
    }
    DrawLine(x, y, end, y, colour);
}

}  // namespace

void DrawMenuEntry(t_Menu *item, uint32_t colour, uint16_t width, bool inbox, int16_t span)
{
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    // Such an entry gets only itself and the colour: no copy refresh, disabled colour or marks are
    // applied for it.
    if (item->draw != nullptr) {
        item->draw(item, colour);
        return;
    }
    // Must come before the flags and text are read, so that a copy in a detached window shows its
    // original's present state.
    RefreshMenuCopy(item);
    if (item->type == MENU_SEPARATOR) {
        const int16_t y = int16_t(item->y + item->h / 2);
        const int16_t x = inbox ? item->x : int16_t(item->x + 2);
        DrawWorkLine(x, y, int16_t(item->x + span - 4), y, c.EDGE_HI, c.EDGE_LO);
        return;
    }
    const uint16_t fh = MenuFontHeight();
    UseMenuFont(MenuStyle(item));
    const bool disabled = (item->flags & MENUF_DISABLED) != 0;
    // Disabled text gets a light copy one pixel down and right, drawn first so the real text lies
    // on top. A highlighted entry goes without it.
    const bool engraved = disabled && (item->flags & MENUF_HIGHLIGHTED) == 0;
    const uint32_t text = disabled ? c.MENU_TEXTDISABLED : colour;
    const int16_t x = int16_t(item->x + fh + 4);
    if (item->text.text != nullptr) {
        if (engraved) {
            PrintAt(int16_t(x + 1), int16_t(item->y + 1), c.MENU_TEXTHI, item->text.text);
        }
        PrintAt(x, item->y, text, item->text.text);
    }
    if (item->shortcut.text != nullptr) {
        // Aligned to the right with one font height kept free: at width 200, text 40 and font
        // height 16 it starts 144 pixels into the row.
        const int16_t sx = int16_t(item->x + width - GetStringWidth(item->shortcut.text) - fh);
        PrintAt(sx, item->y, text, item->shortcut.text);
    }
    DrawMarks(item, text, width, fh);
    UnderlineKey(item, text, engraved, fh);
    UseMenuFont(0);
}

void MenuHandlerDisplay(t_Handler *handler)
{
    auto *m = reinterpret_cast<T_MENU_HANDLER *>(handler);
    t_Window *w = m->window;
    if (!IsWindow(w) || (m->flags & (MHF_HIDDEN | MHF_INVISIBLE)) != 0) {
        return;
    }
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    UseMenuFont(0);
    const int16_t border = int16_t(w->bordersize);
    const int16_t top = int16_t(w->pos.y + m->offset);
    // The strip may reach beyond the user area or the window's lower border, so the clip takes the
    // smallest of the three limits.
    const int32_t bottom = std::min({int32_t(top + m->height), int32_t(w->user.y + w->user.h),
                                     int32_t(w->pos.y + w->pos.h - border)});
    const T_RECT saved = _WindowClips.current;
    ClipInsideWindow(w->pos.x, w->pos.y, int16_t(w->pos.x + w->pos.w - border), int16_t(bottom));
    FillRegion(&m->visible, c.SYSTEM_AREA);
    const uint32_t colour = w == _IntBase.activewindow ? c.MENU_TEXTLO : c.MENU_TEXTINACTIVE;
    t_Menu *open = m->open;
    if (open != nullptr && (open->flags & MENUF_HIDDEN) == 0) {
        if (open->draw == nullptr) {
            DrawRectangle(open->x, open->y, int16_t(open->w), int16_t(open->h), c.MENU_HI);
        }
        // Set only around this call, so that DrawMenuEntry leaves out the engraving; the flag does
        // not outlive the drawing.
        open->flags |= MENUF_HIGHLIGHTED;
        DrawMenuEntry(open, c.MENU_TEXTHI, open->w, false, w->pos.w);
        open->flags &= uint16_t(~MENUF_HIGHLIGHTED);
    }
    for (t_Node *n = m->strip.head; IsMenuNode(n); n = n->succ) {
        auto *e = reinterpret_cast<t_Menu *>(n);
        if (e != open && (e->flags & MENUF_HIDDEN) == 0) {
            DrawMenuEntry(e, colour, e->w, false, w->pos.w);
        }
    }
    DrawInverseWorkBorder(int16_t(w->pos.x + border), top, int16_t(w->pos.w - 2 * border), int16_t(m->height),
                          c.EDGE_HI, c.EDGE_LO);
    // Puts back the clip that was current on entry, so later drawing is not cut to the strip.
    ClipInsideWindow(saved.x1, saved.y1, saved.x2, saved.y2);
}
