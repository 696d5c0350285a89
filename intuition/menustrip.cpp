// The menu strip of a window: its layout in rows, the visibility pass against the windows
// in front, the mouse, the tracking that switches boxes along the strip, and Shift+letter.
#include <algorithm>
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menuinternal.h"
#include "intuition/private.h"
#include "intuition/regions.h"
#include "intuition/window.h"
#include "gadget/gadget.h"

namespace {

// Runs the strip of a window from layout to input. MenuStripLayout places the entries and sets the
// strip's offset and height; MenuStripVisibility then needs those to find which entries can be
// seen, and hidden ones take no mouse input. A press or a key sets the open entry, opens its box
// and installs MenuStripTrack on the window, which switches boxes as the pointer moves along the
// strip. MenuStripLoseContext clears the open entry and takes the tracker off again.
constexpr uint32_t kVisibleGrowth = 16;

t_Menu *AsMenu(t_Node *n)
{
    return reinterpret_cast<t_Menu *>(n);
}

T_RPOS RectOf(const t_Menu *e)
{
    return {e->x, e->y, int16_t(e->w), int16_t(e->h)};
}

bool Contains(const t_Menu *e, int16_t x, int16_t y)
{
    const T_RPOS r = RectOf(e);
    return PointBoxColl(&r, x, y) != 0;
}

// The entry under the point, separators and entries not visible left out.
t_Menu *EntryAt(T_MENU_HANDLER *m, int16_t x, int16_t y)
{
    for (t_Node *n = m->strip.head; IsMenuNode(n); n = n->succ) {
        t_Menu *e = AsMenu(n);
        if (e->type != MENU_SEPARATOR && (e->flags & MENUF_HIDDEN) == 0 && Contains(e, x, y)) {
            return e;
        }
    }
    return nullptr;
}

// The title bar's entries come while the window shows a maximised child's buttons and go
// with it.
void SyncTitleEntries(T_MENU_HANDLER *m)
{
    t_Window *w = m->window;
    // titleentries is used as a yes or no mark, so repeated layouts neither add the entries twice
    // nor search for them again once removed.
    if (w->maximised != nullptr && m->titleentries == 0) {
        t_Menu collected;
        InitContextMenu(&collected, "Title entries");
        AddTitleObjectsToMenu(w->maximised, &collected);
        while (!IsListEmpty(&collected.items)) {
            t_Node *n = collected.items.head;
            // A node can hang in one list only, so it leaves the temporary menu before joining the
            // strip. The loop ends with that menu empty.
            SubNode(n);
            AddTail(&m->strip, n);
        }
        m->titleentries = 1;
    } else if (w->maximised == nullptr && m->titleentries != 0) {
        for (t_Node *n = m->strip.head; IsMenuNode(n);) {
            // Read before DeleteMenuItem, since the entry's links cannot be used afterwards.
            t_Node *next = n->succ;
            t_Menu *e = AsMenu(n);
            if (e->type == MENU_WINDOW || e->type == MENU_TITLEBUTTON) {
                // The open entry may be the one being deleted; without this, later mouse handling
                // would follow a stale pointer.
                if (m->open == e) {
                    m->open = nullptr;
                }
                DeleteMenuItem(e);
            }
            n = next;
        }
        m->titleentries = 0;
    }
}

// Both the function and its data must match, so that StopTracking leaves a tracker installed by
// something else on the same window alone.
bool OwnsTracking(const T_MENU_HANDLER *m)
{
    return IsWindow(m->window) && m->window->track == MenuStripTrack && m->window->trackdata == m;
}

void StopTracking(T_MENU_HANDLER *m)
{
    if (OwnsTracking(m)) {
        m->window->track = nullptr;
        m->window->trackdata = nullptr;
    }
}

void StartTracking(T_MENU_HANDLER *m)
{
    if (IsWindow(m->window)) {
        m->window->track = MenuStripTrack;
        m->window->trackdata = m;
    }
}

// Below the title, or to its right when the title lies in another row than its neighbour.
bool OpensToTheRight(const t_Menu *title)
{
    const t_Node *n = &title->node;
    // Compares with the next entry, or with the previous one for the last title. A lone title has
    // no neighbour and opens below. In a detached menu the items lie in separate rows, so their
    // boxes open to the right.
    const t_Node *other = IsMenuNode(n->succ) ? n->succ : IsMenuNode(n->pred) ? n->pred : nullptr;
    return other != nullptr && reinterpret_cast<const t_Menu *>(other)->y != title->y;
}

void OpenStripBox(T_MENU_HANDLER *m, t_Menu *title)
{
    if (title->type == MENU_WINDOW) {
        OpenTitleMenu(static_cast<t_Window *>(title->block), title->x, int16_t(title->y + title->h));
    } else {
        const bool right = OpensToTheRight(title);
        const int16_t x = right ? int16_t(title->x + title->w) : title->x;
        // A title at 40,10 that is 60 wide and 20 high, with a drag height of 6, asks for 40,36
        // below or 100,10 to the right. GetNewMenuBoxPos then fills in the position that is used.
        const int16_t y = right ? title->y : int16_t(title->y + title->h + _IntBase.prefs.MENUDRAG_HEIGHT);
        int16_t pos[2];
        GetNewMenuBoxPos(title, pos, x, y);
        OpenMenuBox(title, m, nullptr, nullptr, pos[0], pos[1], title->node.name);
    }
    StartTracking(m);
}

T_MENUBOX_HANDLER *Boxes()
{
    return reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler());
}

bool InsideBox(const t_Menu *menu, int16_t x, int16_t y)
{
    const T_RPOS r = {menu->boxx, menu->boxy, int16_t(menu->boxw), int16_t(menu->boxh)};
    return PointBoxColl(&r, x, y) != 0;
}

uint32_t Released(T_MENU_HANDLER *m, t_Menu *under)
{
    t_Window *w = m->window;
    // No entry under the pointer is treated like a separator, so both end in the default case.
    switch (under != nullptr ? under->type : uint16_t(MENU_SEPARATOR)) {
    case MENU_ITEM: {
        ApplyMenuRadio(&m->strip, under);
        LooseAllContext();
        // A copy's disabled state is read from its original, and the original is what the window
        // receives. The context is dropped first, so the window handles the pick with the menus
        // already let go.
        t_Menu *target = MenuTarget(under);
        if ((target->flags & MENUF_DISABLED) == 0 && IsWindow(w)) {
            SendWindowMessage(w, under->itemcode, ACT_LMOUSE_UP, target);
        }
        return 1;
    }
    case MENU_TITLEBUTTON:
        // Tracking ends before the button's action runs on the window, so the tracker is not left
        // installed while that action changes things.
        StopTracking(m);
        RunTitleObjectItem(w, under);
        LooseAllContext();
        return 1;
    case MENU_TITLE:
    case MENU_SUBMENU:
    case MENU_WINDOW:
        // Opens the box of the open entry rather than of the one under the pointer; MenuStripMouse
        // has already made sure that m->open is not null.
        OpenStripBox(m, m->open);
        return 1;
    default:
        // A release beside the entries leaves the box as it is.
        return 0;
    }
}

}  // namespace

// ---- layout -------------------------------------------------------------------------------------

void MenuStripLayout(t_Window *w, t_Handler *handler, T_RPOS *rect)
{
    auto *m = reinterpret_cast<T_MENU_HANDLER *>(handler);
    // Runs before the rows are counted, so that added or removed title entries are part of this
    // layout.
    SyncTitleEntries(m);
    // The offset is taken first, so that the first layout already places the rows right.
    m->offset = uint16_t(rect->y - w->pos.y);
    const int32_t border = w->bordersize;
    const int32_t start = w->pos.x + border;
    const int32_t end = w->pos.x + w->pos.w - 2 * border;
    int32_t top = w->pos.y + m->offset;
    // Ordinary entries grow from left and title buttons from right until the two would meet. row
    // is the greatest height met so far and is not reset, so a tall entry also sets the height of
    // the rows after it.
    int32_t row = 0, advance = 0, left = start, right = end;
    auto newrow = [&] {
        top += row;
        advance += row;
        left = start;
        right = end;
    };
    for (t_Node *n = m->strip.head; IsMenuNode(n); n = n->succ) {
        t_Menu *e = AsMenu(n);
        row = std::max<int32_t>(row, e->h);
        switch (e->type) {
        case MENU_SEPARATOR:
            // A row is ended on both sides, which leaves the separator alone in its own.
            newrow();
            e->x = int16_t(left);
            e->y = int16_t(top);
            newrow();
            break;
        case MENU_TITLEBUTTON:
            // Buttons are packed from the right end inwards: with end at 200 and two buttons of
            // 20, they land at 180 and 160. An ordinary entry of 30 at left 150 would then reach
            // 180, past 160, and so starts a new row.
            right -= e->w;
            if (right < left) {
                newrow();
                right = end - e->w;
            }
            e->x = int16_t(right);
            e->y = int16_t(top);
            break;
        default:
            // An entry wider than the strip keeps its own row rather than leaving one empty.
            if (left + e->w > right && left > start) {
                newrow();
            }
            e->x = int16_t(left);
            e->y = int16_t(top);
            left += e->w;
            break;
        }
    }
    // advance holds the finished rows and row the last one: three rows of 20 give 40 + 20 + 2 =
    // 62.
    m->height = uint16_t(row + advance + 2);
    // A hidden strip is still laid out but takes no space, so rect keeps its full height for what
    // is laid out after it.
    if ((m->flags & MHF_HIDDEN) == 0) {
        rect->y = int16_t(rect->y + m->height);
        rect->h = int16_t(rect->h - m->height);
    }
}

void MenuStripVisibility(T_MENU_HANDLER *m)
{
    t_Window *w = m->window;
    if (!IsWindow(w) || (m->flags & MHF_HIDDEN) != 0) {
        return;
    }
    // The border width counts only while the window has a border flag, unlike in the layout.
    const int32_t border = (w->flags & WF_BORDER) != 0 ? w->bordersize : 0;
    T_RPOS strip = {int16_t(w->pos.x + border), int16_t(w->pos.y + m->offset), int16_t(w->pos.w - 2 * border),
                    int16_t(m->height + border)};
    const int32_t bottom = w->pos.y + w->pos.h;
    if (strip.y + strip.h > bottom) {
        // A strip that starts below the window's end gets height 0, not a negative one.
        strip.h = int16_t(std::max<int32_t>(bottom - strip.y, 0));
    }
    T_RECT cut;
    RposToRect(&strip, &cut);
    RewindTable(&m->visible);
    // Cuts each visible part of the window down to the strip and keeps the pieces that are not
    // empty. MenuHandlerDisplay fills exactly these.
    for (uint32_t i = 0; i < w->visible.used; i++) {
        T_RPOS part;
        ReduceRectangleClip(reinterpret_cast<const T_RPOS *>(w->visible.data) + i, &cut, &part);
        if (part.w > 0 && part.h > 0) {
            AddTableEntryResize(&m->visible, &part, kVisibleGrowth);
        }
    }
    // With no piece left the whole strip is marked invisible, and MenuHandlerDisplay returns at
    // once.
    m->flags = m->visible.used == 0 ? uint16_t(m->flags | MHF_INVISIBLE) : uint16_t(m->flags & ~MHF_INVISIBLE);
    for (t_Node *n = m->strip.head; IsMenuNode(n); n = n->succ) {
        t_Menu *e = AsMenu(n);
        const T_RPOS r = RectOf(e);
        // Recomputed for every entry in both directions, so an entry that comes back into view
        // loses its hidden flag. EntryAt and the drawing both depend on it.
        e->flags = RegionOverlapsRect(&m->visible, &r) ? uint16_t(e->flags & ~MENUF_HIDDEN)
                                                       : uint16_t(e->flags | MENUF_HIDDEN);
    }
}

// ---- mouse and tracking ------------------------------------------------------------------------------

uint32_t MenuStripMouse(T_MENU_HANDLER *m, T_MOUSE_MSG *message)
{
    if (!IsWindow(m->window) || message == nullptr || (m->flags & MHF_HIDDEN) != 0) {
        return 0;
    }
    const int16_t x = message->x, y = message->y;
    if (message->type == ACT_LMOUSE_DOWN) {
        // A second press on the open entry closes the menus. This is tested before EntryAt, which
        // would find the same entry and open it again.
        if (m->open != nullptr && Contains(m->open, x, y)) {
            LooseAllContext();
            return 0;
        }
        t_Menu *e = EntryAt(m, x, y);
        if (e == nullptr) {
            LooseAllContext();
            StopTracking(m);
            return 0;
        }
        // Set before the switch below, which opens the box of m->open. Other message types get no
        // further unless an earlier press or key has left an entry open.
        m->open = e;
        e->highlighted = nullptr;
        ApplyMenuRadio(&m->strip, e);
    }
    if (m->open == nullptr) {
        return 0;
    }
    t_Menu *under = EntryAt(m, x, y);
    switch (message->type) {
    case ACT_LMOUSE_DOWN:
        OpenStripBox(m, m->open);
        return 1;
    case ACT_LMOUSE_UP:
        return Released(m, under);
    case ACT_RMOUSE_DOWN:
        return 1;
    case ACT_LMOUSE_DBL:
    case ACT_RMOUSE_DBL:
        // A double click on a window's entry asks that window to terminate; other double clicks
        // are swallowed while an entry is open.
        if (message->type == ACT_LMOUSE_DBL && under != nullptr && under->type == MENU_WINDOW) {
            SendWindowMessage(static_cast<t_Window *>(under->block), 0, ACT_TERMINATE, nullptr);
        }
        return 1;
    default:
        return 0;
    }
}

void MenuStripTrack(t_Window *w, void *data)
{
    auto *m = static_cast<T_MENU_HANDLER *>(data);
    T_MENUBOX_HANDLER *mb = Boxes();
    if (m == nullptr || mb == nullptr || (mb->state & MBS_OPEN) == 0 || mb->current == nullptr) {
        return;
    }
    int16_t at[2] = {m->trackx, m->tracky};
    GetMouseXY(at);
    const bool moved = at[0] != m->trackx || at[1] != m->tracky;
    // Stored before the drag test, so movement during a drag is not taken for fresh movement when
    // the drag ends.
    m->trackx = at[0];
    m->tracky = at[1];
    if ((mb->state & MBS_DRAGGING) != 0 || IsMenuTreeDragged(mb->current)) {
        return;
    }
    // A box opened by key stays while the pointer rests, even if it rests on another entry. The
    // first movement clears the flag and gives control back to the mouse.
    if (!moved && (m->flags & MHF_KEYBOARD) != 0) {
        return;
    }
    m->flags &= uint16_t(~MHF_KEYBOARD);
    // Tested before the entries, because an open box can cover part of the strip.
    if (InsideBox(mb->current, at[0], at[1])) {
        return;
    }
    t_Menu *e = EntryAt(m, at[0], at[1]);
    if (e == nullptr) {
        // In a dependent window, leaving the entries forgets the open one, so coming back to it
        // opens its box again. An ordinary strip remembers it.
        if ((w->flags & WF_DEPENDANT) != 0) {
            m->open = nullptr;
        }
        return;
    }
    // Without this test the box would be opened again on each tracking call while the pointer
    // stays on its entry.
    if (e != m->open) {
        m->open = e;
        OpenStripBox(m, e);
    }
}

void MenuStripLoseContext(T_MENU_HANDLER *m)
{
    m->open = nullptr;
    StopTracking(m);
}

// ---- keys -------------------------------------------------------------------------------------------------

uint32_t MenuStripKey(T_MENU_HANDLER *m, T_KEY_MSG *key)
{
    t_Window *w = m->window;
    if (!IsWindow(w) || key == nullptr) {
        return 0;
    }
    constexpr uint16_t kShifted = QUAL_PRESSED | QUAL_SHIFT;
    // An ordinary window needs both the pressed and the shift bit; a dependent one takes the
    // letter with any qualifier.
    if ((w->flags & WF_DEPENDANT) == 0 && (key->qualifier & kShifted) != kShifted) {
        return 0;
    }
    for (t_Node *n = m->strip.head; IsMenuNode(n); n = n->succ) {
        t_Menu *e = AsMenu(n);
        // Key letters are single bytes.
        if (e->key == 0 || key->code != e->key) {
            continue;
        }
        int16_t pos[2];
        GetNewMenuBoxPos(e, pos, e->x, int16_t(e->y + e->h + 2));
        m->open = e;
        OpenMenuBox(e, m, nullptr, nullptr, pos[0], pos[1], e->node.name);
        // Set after the box is opened, so the keyboard starts at the first item that is not a
        // separator.
        e->highlighted = FirstMenuItem(e);
        StartTracking(m);
        // Keeps MenuStripTrack from switching to whatever entry the resting pointer happens to be
        // on.
        m->flags |= MHF_KEYBOARD;
        if (T_MENUBOX_HANDLER *mb = Boxes()) {
            SetHandlerValue(&mb->handler, 0, MBS_KEYBOARD);
        }
        return 1;
    }
    return 0;
}
