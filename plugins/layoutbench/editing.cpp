// Mouse editing of a page: the empty spot (handles, the band, creation with the active tool,
// the page menu), the gadgets (select, drag, resize), the drag function, and the marks
// drawn each frame.
#include <cstdio>
#include <cstdlib>

#include "gadget/gadget.h"
#include "gadget/slider.h"
#include "intuition/border.h"
#include "intuition/editaids.h"
#include "intuition/input.h"
#include "intuition/menu.h"
#include "intuition/intuition.h"
#include "intuition/toolbar.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/private.h"

namespace {

// The order in which HandleAt tries the squares: top row, middle, bottom row, each from left to
// right. It matters where squares overlap: on a gadget less than 6 pixels wide the middle square
// reaches into the left corner's, and the corner, tried first, wins.
constexpr uint16_t kHandleOrder[8] = {5, 1, 6, 3, 4, 8, 2, 7};
// Indexed by handle number. Opposite handles share an image, for example 5 and 7 both use 4. Entry
// 0 stands for no handle and holds the image that EndDrag puts back.
constexpr uint16_t kHandleImage[9] = {0, 3, 3, 1, 1, 4, 2, 4, 2};

// The top-left corner of a handle's square, screen pixels.
void HandleCorner(const T_RPOS &s, uint16_t handle, int16_t *x, int16_t *y)
{
    // The squares lie wholly outside the gadget: those on the right begin at s.x + w, the first
    // pixel past it. For a gadget at 100,50 of 40 by 20, handle 4 has its corner at 140, 50 + 10 -
    // 3 = 57. Handle 7 is the default case.
    const int16_t w = s.w, h = s.h, k = PAGE_HANDLE_SIZE;
    switch (handle) {
    case 5: *x = int16_t(s.x - k), *y = int16_t(s.y - k); break;
    case 1: *x = int16_t(s.x + w / 2 - 3), *y = int16_t(s.y - k); break;
    case 6: *x = int16_t(s.x + w), *y = int16_t(s.y - k); break;
    case 3: *x = int16_t(s.x - k), *y = int16_t(s.y + h / 2 - 3); break;
    case 4: *x = int16_t(s.x + w), *y = int16_t(s.y + h / 2 - 3); break;
    case 8: *x = int16_t(s.x - k), *y = int16_t(s.y + h); break;
    case 2: *x = int16_t(s.x + w / 2 - 3), *y = int16_t(s.y + h); break;
    default: *x = int16_t(s.x + w), *y = int16_t(s.y + h); break;
    }
}

T_RPOS ScreenOf(const t_Window *page, const t_gadget *g)
{
    // This takes the laid-out position and size, not the base values, and adds the origin of the
    // user area.
    return {int16_t(page->user.x + g->x), int16_t(page->user.y + g->y), int16_t(g->width), int16_t(g->height)};
}

void ClearMarks(T_PAGE_DOCUMENT *doc)
{
    // An empty page has no first gadget, and then there is nothing to clear.
    if (t_gadget *first = FirstPageGadget(doc->window)) {
        ClearAllMarkedGadgets(first);
    }
}

void SnapshotMarked(T_PAGE_DOCUMENT *doc)
{
    // SnapshotGadgetRect skips unmarked gadgets, so the marks must be settled before this runs.
    for (t_gadget *g = FirstPageGadget(doc->window); g != nullptr; g = NextPageGadget(g)) {
        SnapshotGadgetRect(g);
    }
}

void StartResize(T_PAGE_DOCUMENT *doc, t_gadget *g, uint16_t handle)
{
    // The image is set before it is locked; EndDrag goes the other way, unlocking first and then
    // resetting it.
    SetBorderMouseImage(kHandleImage[handle]);
    LockMouseImage();
    doc->current = g;
    // The gadget becomes the sole marked one before the snapshot, so its old rectangle is the one
    // kept.
    ClearMarks(doc);
    g->flags |= PAGE_GADGET_MARKED;
    // From here on ApplyResize, called by PageRefresh each frame, moves the edges until the handle
    // number is 0 again.
    doc->resizehandle = handle;
    KeepMouseIn(doc->window->user);
    SnapshotMarked(doc);
}

void EndDrag(T_PAGE_DOCUMENT *doc)
{
    // This undoes what a move or a resize set up: the mouse lock, image and limits, the track
    // function, the mode bits and the drag flags. The marks stay, so the selection outlives the
    // gesture. The window must still exist, because its gadgets are walked; EndPageGestures checks
    // that first.
    UnLockMouseImage();
    SetBorderMouseImage(0);
    doc->window->track = nullptr;
    doc->window->trackdata = nullptr;
    doc->mode &= uint16_t(~(PAGE_MODE_MOVING | PAGE_MODE_HELD));
    RecalcUserSize(doc->window);
    for (t_gadget *g = FirstPageGadget(doc->window); g != nullptr; g = NextPageGadget(g)) {
        g->flags &= ~PAGE_GADGET_DRAGGED;
    }
    doc->current = nullptr;
    doc->resizehandle = 0;
    FreeMouse();
}

void RelayoutKnob(t_gadget *g)
{
    if (g->type != GADGET_TYPE_SLIDER || g->typedata == nullptr) {
        return;
    }
    auto *s = static_cast<T_SLIDER *>(g->typedata);
    const uint32_t xy = g->flags & GADGET_FLAGS_XY;
    // The knob is 8 pixels along the slider and 4 less than the gadget across it, so a height of
    // 20 gives 16. A height of 4 or less gives 0, since the subtraction would wrap in 16 bits. A
    // slider with neither or both directions set keeps its knob.
    if (xy == GADGET_FLAGS_HORIZONTAL) {
        s->knobwidth = 8, s->knobheight = uint16_t(g->height > 4 ? g->height - 4 : 0);
    } else if (xy == GADGET_FLAGS_VERTICAL) {
        s->knobwidth = uint16_t(g->width > 4 ? g->width - 4 : 0), s->knobheight = 8;
    }
}

void ApplyResize(T_PAGE_DOCUMENT *doc)
{
    t_gadget *g = doc->current;
    t_Window *page = doc->window;
    // PageRefresh calls this in all visible frames; without a held handle it does nothing.
    if (g == nullptr || doc->resizehandle == 0) {
        return;
    }
    MarkPageModified(doc, true);
    // GenericResize compares with the mouse, so the rectangle goes to screen pixels first and back
    // to page coordinates after. With the user area at 50, a left edge of 80 is stored as 30.
    T_RPOS r = ScreenOf(page, g);
    int16_t mouse[2];
    GetMouseXY(mouse);
    GenericResize(&r, PAGE_MIN_GADGET, PAGE_MIN_GADGET, mouse[0], mouse[1], int16_t(doc->resizehandle));
    g->basex = int16_t(r.x - page->user.x);
    g->basey = int16_t(r.y - page->user.y);
    // The live values are written together with the base ones, so the next frame's ScreenOf starts
    // from the new rectangle.
    g->x = g->basex, g->y = g->basey;
    g->width = g->basewidth = uint16_t(r.w);
    g->height = g->baseheight = uint16_t(r.h);
    RelayoutKnob(g);
    // List boxes and trees hold figures of their own beside the rectangle, and these are reset at
    // each step of the resize.
    if (g->type == GADGET_TYPE_LIST_BOX) {
        if (T_LIST_BOX *box = GetListBox(g)) {
            box->flags |= LISTBOX_RECOUNT;
        }
    } else if (g->type == GADGET_TYPE_TREE && g->typedata != nullptr) {
        static_cast<t_Tree *>(g->typedata)->widest = 0;
    }
    RecalcUserSize(page);
}

bool Inside(const T_RPOS &r, int16_t x, int16_t y)
{
    // The right and bottom edges are excluded: a square at 10 that is 7 wide holds 10 to 16.
    // Neighbouring areas share no pixel, and an area of zero size holds none.
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

void MenuRefresh(T_PAGE_DOCUMENT *doc, uint32_t item)
{
    SendWindowMessage(doc->main, item, ACT_MENU_OPEN, nullptr);
}

void CreateWithTool(T_PAGE_DOCUMENT *doc, T_TOOLBAR_HANDLER *bar, uint16_t tool)
{
    T_RPOS r;
    // The band may have been drawn in any direction, so its corners are put in order first. They
    // are relative to the user area, as the gadget's position has to be.
    NormArea(&r, doc->band[0], doc->band[1], doc->band[2], doc->band[3]);
    T_GADGETOBJECTINIT init{};
    init.x = r.x, init.y = r.y;
    init.base_width = uint16_t(r.w), init.base_height = uint16_t(r.h);
    init.font = "";
    init.hover_text = "";
    init.min = 0, init.max = 100, init.step = 1;
    // The caller has checked that the tool lies between 1 and PAGE_TOOL_COUNT; this index relies
    // on it.
    init.type = PageKinds[tool].type;
    CreateGadgetUndoable(doc, &init, tool);
    MarkPageModified(doc, true);
    // The tool is remembered before the bar goes back to entry 0, no tool. One pick thus makes one
    // gadget, and the next band merely selects.
    doc->lasttool = tool;
    SetActiveToolBarEntry(bar, 0);
    MenuRefresh(doc, 0);
}

uint32_t MarchColour(const t_gadget *g)
{
    // PageRefresh asks for gadgets that are marked, dragged or both, so the last colour is the one
    // for marked but not dragged.
    const bool marked = (g->flags & PAGE_GADGET_MARKED) != 0, dragged = (g->flags & PAGE_GADGET_DRAGGED) != 0;
    return marked && dragged ? 0xffff00ffu : dragged ? 0xffffff00u : 0xffffffffu;
}

void DrawTabLabels(T_PAGE_DOCUMENT *doc)
{
    t_Window *page = doc->window;
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const uint16_t fh = GetActiveFontHeight();
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        const T_PAGE_GADGET *d = PageGadgetOf(g);
        const T_RPOS s = ScreenOf(page, g);
        char text[16];
        // A gadget without an item code shows X in place of a number, and no link can lead to it,
        // since code 0 means no link below.
        if (d != nullptr && d->itemcode != 0) {
            std::snprintf(text, sizeof(text), "%d", d->tabnumber);
        } else {
            std::snprintf(text, sizeof(text), "X");
        }
        const bool next = d != nullptr && d->itemcode != 0 && d->tabnumber == doc->nexttab;
        DrawRectangle(s.x, s.y, int16_t(GetStringWidth(text) + 4), int16_t(fh + 4),
                      next ? c.MENU_HI : c.WORK_AREA);
        SetConsoleColour(next ? c.MENU_TEXTHI : c.WORK_TEXT);
        SetConsoleXY(int16_t(s.x + 1), int16_t(s.y + 1));
        Print("%s", text);
        for (int link = 0; link < 2; link++) {
            // The top bit is masked off before the comparison, so 0x80000005 looks for item code
            // 5. The line goes from corner to corner, to the first gadget that has the code.
            const uint32_t code = (link == 0 ? g->previous : g->next) & 0x7fffffffu;
            for (t_gadget *o = code != 0 ? FirstPageGadget(page) : nullptr; o != nullptr; o = NextPageGadget(o)) {
                const T_PAGE_GADGET *od = PageGadgetOf(o);
                if (od != nullptr && od->itemcode == code) {
                    const T_RPOS t = ScreenOf(page, o);
                    DrawLine(s.x, s.y, t.x, t.y, link == 0 ? 0xff0000ffu : 0xff00ff00u);
                    break;
                }
            }
        }
    }
}

void DrawHandles(T_PAGE_DOCUMENT *doc, const t_gadget *g)
{
    const T_RPOS s = ScreenOf(doc->window, g);
    const uint32_t colour = _IntBase.prefs.colours.TITLE_ACTIVE;
    DrawOutLineBox(s.x, s.y, s.w, s.h, colour);
    for (uint16_t handle = 1; handle <= 8; handle++) {
        int16_t x, y;
        // HandleAt uses the same corners and size, so the squares drawn are the areas that answer
        // to the mouse.
        HandleCorner(s, handle, &x, &y);
        DrawRectangle(x, y, PAGE_HANDLE_SIZE, PAGE_HANDLE_SIZE, colour);
    }
}

}  // namespace

// ---- shared ---------------------------------------------------------------------------------------

void KeepMouseIn(const T_RPOS &r)
{
    // SetMouseLimits takes a pointer it may write through, so it gets a copy. Each gesture that
    // limits the mouse has to reach FreeMouse when it ends.
    T_RPOS limits = r;
    SetMouseLimits(&limits);
}

void FreeMouse()
{
    int16_t size[2] = {0, 0};
    GetScreenSize(size);
    T_RPOS all = {0, 0, size[0], size[1]};
    SetMouseLimits(&all);
}

T_RPOS FollowBand(int16_t band[4], const T_RPOS &user, uint16_t pattern)
{
    int16_t mouse[2];
    GetMouseXY(mouse);
    // The first two values stay at the press and the last two follow the mouse, all relative to
    // the user area. The box is drawn in screen pixels, but the returned rectangle is still
    // relative, so callers add the origin themselves.
    band[2] = int16_t(mouse[0] - user.x);
    band[3] = int16_t(mouse[1] - user.y);
    T_RPOS r;
    NormArea(&r, band[0], band[1], band[2], band[3]);
    DrawDottedBox(int16_t(user.x + r.x), int16_t(user.y + r.y), r.w, r.h, _IntBase.prefs.colours.MENU_HI, pattern);
    return r;
}

T_TOOLBAR_HANDLER *PageToolBar(T_PAGE_DOCUMENT *doc)
{
    T_LAYOUTBENCH *lb = FindLayoutbench(doc->main);
    return lb != nullptr ? lb->toolbar : nullptr;
}

t_Menu *GadgetContextMenu(T_PAGE_DOCUMENT *doc)
{
    T_LAYOUTBENCH *lb = FindLayoutbench(doc->main);
    // A null head means that the menu has not been set up, and the result is null as if there were
    // no main window data.
    return lb != nullptr && lb->gadgetmenu.items.head != nullptr ? &lb->gadgetmenu : nullptr;
}

void RefreshGadgetMenu(T_LAYOUTBENCH *lb, T_PAGE_DOCUMENT *doc)
{
    if (lb == nullptr || lb->gadgetmenu.items.head == nullptr) {
        return;
    }
    // All pages share this menu, so its items show the state of the page it was last refreshed
    // for. No document, an empty page and a page without marks all disable the items.
    t_gadget *first = doc != nullptr ? FirstPageGadget(doc->window) : nullptr;
    const bool marked = first != nullptr && CountMarkedGadgets(first) != 0;
    // Cut, Copy and Paste have no action yet.
    FindModMenuFlags(&lb->gadgetmenu, 0xE001, MENUF_DISABLED, 1, 1);
    FindModMenuFlags(&lb->gadgetmenu, 0xE005, MENUF_DISABLED, marked ? 0 : 1, 1);
    FindModMenuFlags(&lb->gadgetmenu, 0xE006, MENUF_DISABLED, marked ? 0 : 1, 1);
}

void SnapshotGadgetRect(t_gadget *gadget)
{
    T_PAGE_GADGET *d = PageGadgetOf(gadget);
    // The base rectangle is kept, the one that moves and resizes write. An unmarked gadget keeps
    // its earlier snapshot.
    if (d != nullptr && (gadget->flags & PAGE_GADGET_MARKED) != 0) {
        d->snapshot = {gadget->basex, gadget->basey, int16_t(gadget->basewidth), int16_t(gadget->baseheight)};
    }
}

namespace {

uint16_t HandleAt(const t_Window *page, const t_gadget *g, int16_t x, int16_t y)
{
    const T_RPOS s = ScreenOf(page, g);
    // Handles are numbered from 1, so 0 is free to mean none and callers can test the result
    // directly.
    for (uint16_t handle : kHandleOrder) {
        int16_t hx, hy;
        HandleCorner(s, handle, &hx, &hy);
        if (Inside({hx, hy, PAGE_HANDLE_SIZE, PAGE_HANDLE_SIZE}, x, y)) {
            return handle;
        }
    }
    return 0;
}

}  // namespace

void EndPageGestures(T_PAGE_DOCUMENT *doc)
{
    // This ends a gesture that gets no mouse release. The state is read before bandactive is
    // cleared, because a band also limits the mouse and has to count as held.
    const bool held = doc->bandactive != 0 || doc->resizehandle != 0 || (doc->mode & PAGE_MODE_HELD) != 0;
    doc->bandactive = 0;
    if (!held) {
        return;
    }
    // EndDrag writes to the window and walks its gadgets. Once the window is gone, only the
    // mouse's own lock, image and limits are left to undo.
    if (IsWindow(doc->window)) {
        EndDrag(doc);
    } else {
        UnLockMouseImage();
        SetBorderMouseImage(0);
        FreeMouse();
    }
}

// ---- the empty spot -----------------------------------------------------------------------------

uintptr_t PageMouse(T_PAGE_DOCUMENT *doc, T_MOUSE_MSG *m)
{
    t_Window *page = doc->window;
    // Handles come before the user-area test because they stick out of their gadgets: for a gadget
    // at page position 0 the left ones lie outside the user area. The handles of all the page's
    // gadgets answer here, drawn or not.
    if (m->type == ACT_LMOUSE_DOWN) {
        for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
            if (const uint16_t handle = HandleAt(page, g, m->x, m->y)) {
                StartResize(doc, g, handle);
                return 1;
            }
        }
    }
    // A release has to pass this test too. The mouse limits set at the press keep the pointer
    // inside until then.
    if (!Inside(page->user, m->x, m->y)) {
        return 0;
    }
    switch (m->type) {
    case ACT_LMOUSE_DOWN:
        if ((m->qualifier & (PAGE_QUAL_ADD | PAGE_QUAL_TOGGLE)) == 0) {
            ClearMarks(doc);
        }
        doc->current = nullptr;
        // Both corners start at the press; PageRefresh moves the second one each frame. Clearing
        // the started bit tells its first marking pass that this is a new band.
        doc->band[0] = doc->band[2] = int16_t(m->x - page->user.x);
        doc->band[1] = doc->band[3] = int16_t(m->y - page->user.y);
        doc->mode &= uint16_t(~PAGE_MODE_BAND_STARTED);
        doc->bandactive = 1;
        KeepMouseIn(page->user);
        return 1;
    case ACT_LMOUSE_UP: {
        FreeMouse();
        doc->bandactive = 0;
        // A band's press sets current to null and StartResize sets it, so a value here means that
        // a handle was held. The resize ends without looking at the toolbar.
        if (doc->current != nullptr) {
            RecordGadgetMoves(doc, FirstPageGadget(page));
            doc->current = nullptr;
            doc->resizehandle = 0;
            UnLockMouseImage();
            SetBorderMouseImage(0);
            MenuRefresh(doc, 0);
            return 1;
        }
        T_TOOLBAR_HANDLER *bar = PageToolBar(doc);
        const uint16_t tool = GetActiveToolBarEntry(bar);
        if (tool != 0 && tool <= PAGE_TOOL_COUNT) {
            // The end point comes from the release itself, since the band may not have been
            // followed since the last frame.
            doc->band[2] = int16_t(m->x - page->user.x);
            doc->band[3] = int16_t(m->y - page->user.y);
            CreateWithTool(doc, bar, tool);
        }
        return 1;
    }
    case ACT_RMOUSE_UP:
        // The menu's list may not be set up at all, with a null head, or set up but empty; neither
        // opens.
        if (doc->contextmenu.items.head != nullptr && !IsListEmpty(&doc->contextmenu.items)) {
            OpenContextMenu(&doc->contextmenu, m->x, m->y, nullptr, nullptr);
        }
        return 1;
    default:
        return 0;
    }
}

// ---- the gadgets ------------------------------------------------------------------------------------

uint32_t EditGadgetControl(t_Window *page, t_gadget *g, T_MOUSE_MSG *m)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    T_PAGE_GADGET *d = PageGadgetOf(g);
    if (doc == nullptr || d == nullptr) {
        return 0;
    }
    if ((g->flags & GADGET_FLAGS_FROM_KEYBOARD) != 0) {
        // When a key has moved the current gadget, the marks follow it: a plain move marks the new
        // gadget alone, the add qualifier keeps the others marked as well, and the toggle
        // qualifier moves without changing a mark.
        if (DoDefaultGadgetKeys(page, g, m) != 0) {
            t_gadget *now = GetCurrentGadget(page);
            const bool add = (m->qualifier & PAGE_QUAL_ADD) != 0, keep = (m->qualifier & PAGE_QUAL_TOGGLE) != 0;
            if (!keep && !add) {
                ClearMarks(doc);
            }
            if (now != nullptr && !keep) {
                now->flags |= PAGE_GADGET_MARKED;
            }
            return 1;
        }
        if (m->type == PAGE_KEY_DELETE) {
            // Taken here, so the page's key table runs it.
            PageKey(doc, m->type);
            return 1;
        }
        return 0;
    }
    // In this mode clicks number the gadgets and neither select nor drag. With nexttab at 3, left
    // presses on two gadgets give them 3 and 4; a right press on the first sets nexttab back to 3,
    // to count on from there.
    if ((doc->mode & PAGE_MODE_TAB_ORDER) != 0) {
        if (m->type == ACT_LMOUSE_DOWN) {
            d->tabnumber = doc->nexttab++;
        } else if (m->type == ACT_RMOUSE_DOWN) {
            doc->nexttab = d->tabnumber;
        }
        return 0;
    }
    const bool add = (m->qualifier & PAGE_QUAL_ADD) != 0, toggle = (m->qualifier & PAGE_QUAL_TOGGLE) != 0;
    switch (m->type) {
    case ACT_LMOUSE_DOWN: {
        doc->mode |= PAGE_MODE_HELD;
        // A handle of the selected gadget can lie over a neighbour, which then gets the press, so
        // the handles are tried before the gadget that was hit. PageRefresh set single in the last
        // frame.
        if (doc->single != nullptr) {
            if (const uint16_t handle = HandleAt(page, doc->single, m->x, m->y)) {
                StartResize(doc, doc->single, handle);
                SetCurrentGadget(page, doc->single);
                return 0;
            }
        }
        const uint32_t marked = CountMarkedGadgets(FirstPageGadget(page));
        const bool mine = (g->flags & PAGE_GADGET_MARKED) != 0;
        // A plain press on one of several marked gadgets leaves the group alone, so that it can be
        // dragged together. If no move follows, the release narrows the selection to this gadget.
        if (!add && !toggle && (!mine || marked == 1)) {
            ClearMarks(doc);
            g->flags |= PAGE_GADGET_MARKED;
        }
        // The first pair keeps the press point for the threshold; the second is the last point the
        // drag has dealt with.
        doc->drag[0] = doc->drag[2] = m->x;
        doc->drag[1] = doc->drag[3] = m->y;
        doc->mode &= uint16_t(~PAGE_MODE_MOVING);
        for (t_gadget *o = FirstPageGadget(page); o != nullptr; o = NextPageGadget(o)) {
            if ((o->flags & PAGE_GADGET_MARKED) != 0) {
                o->flags |= PAGE_GADGET_DRAGGED;
            }
        }
        // DragMarkedGadgets does the moving until EndDrag clears the pointer. It works from the
        // marks and makes no use of the track data.
        page->track = DragMarkedGadgets;
        page->trackdata = g;
        SetBorderMouseImage(BORDER_IMAGE_DRAG);
        LockMouseImage();
        SnapshotMarked(doc);
        return 1;
    }
    case ACT_LMOUSE_UP: {
        // The gesture may have been ended already, by EndPageGestures for instance; such a release
        // changes nothing.
        if ((doc->mode & PAGE_MODE_HELD) == 0) {
            return 1;
        }
        // Read now, because EndDrag clears the bit. The moves are recorded before the marks change
        // below, while they are still those of the snapshot.
        const bool moved = (doc->mode & PAGE_MODE_MOVING) != 0;
        RecordGadgetMoves(doc, FirstPageGadget(page));
        if (moved) {
            MarkPageModified(doc, true);
        }
        MenuRefresh(doc, LB_MENU_EDIT);
        doc->mode &= uint16_t(~PAGE_MODE_HELD);
        if (toggle && !add) {
            g->flags ^= PAGE_GADGET_MARKED;
        } else if (!add && !toggle && !moved) {
            ClearMarks(doc);
            g->flags |= PAGE_GADGET_MARKED;
        }
        EndDrag(doc);
        return 1;
    }
    case ACT_LMOUSE_DBL:
        OpenGadgetProperties(page, g);
        return 1;
    case ACT_RMOUSE_DOWN:
        // The shared menu opens on the release: its items are set for this page now.
        RefreshGadgetMenu(FindLayoutbench(doc->main), doc);
        return 1;
    default:
        return 1;
    }
}

void DragMarkedGadgets(t_Window *page, void *)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr) {
        return;
    }
    int16_t mouse[2];
    GetMouseXY(mouse);
    // Until the mouse has gone PAGE_DRAG_THRESHOLD pixels on either axis, the press still counts
    // as a click. On passing it the pointer is put back to the press point, so the first step is 0
    // and the gadgets do not jump by the threshold. If the pointer then goes 3 pixels right, they
    // move by 3.
    if ((doc->mode & PAGE_MODE_MOVING) == 0) {
        if (std::abs(mouse[0] - doc->drag[0]) < PAGE_DRAG_THRESHOLD &&
            std::abs(mouse[1] - doc->drag[1]) < PAGE_DRAG_THRESHOLD) {
            return;
        }
        doc->mode |= PAGE_MODE_MOVING;
        SetMouseXY(doc->drag[0], doc->drag[1]);
        mouse[0] = doc->drag[0], mouse[1] = doc->drag[1];
    }
    const int16_t dx = int16_t(mouse[0] - doc->drag[2]), dy = int16_t(mouse[1] - doc->drag[3]);
    // Steps are measured from the last point handled, so each movement is added to the positions
    // once.
    doc->drag[2] = mouse[0], doc->drag[3] = mouse[1];
    if (dx == 0 && dy == 0) {
        return;
    }
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        if ((g->flags & PAGE_GADGET_MARKED) == 0) {
            continue;
        }
        // A gadget placed from the right or bottom counts its distance from that edge, so the step
        // is subtracted: 5 pixels to the right turn 20 into 15. The live position is then worked
        // out from the base values.
        g->basex = int16_t(g->basex + ((g->flags & GADGET_FLAGS_FROM_RIGHT) != 0 ? -dx : dx));
        g->basey = int16_t(g->basey + ((g->flags & GADGET_FLAGS_FROM_BOTTOM) != 0 ? -dy : dy));
        RecalcGadgetPosition(g, g->flags);
    }
    RecalcUserSize(page);
}

// ---- each frame ----------------------------------------------------------------------------------------

void PageRefresh(t_Handler *handler)
{
    // The cast needs the handler to be the first member of the document.
    auto *doc = reinterpret_cast<T_PAGE_DOCUMENT *>(handler);
    t_Window *page = doc->window;
    if (!IsWindow(page) || (page->state & (WS_HIDDEN | WS_MINIMISED)) != 0) {
        return;
    }
    // Text waiting in the buffer is put out before the clip area changes; the same pair at the end
    // does this for the tab labels.
    FlushTextBuffer();
    PrepareTextBuffer();
    const T_RPOS &u = page->user;
    ClipInsideWindow(u.x, u.y, int16_t(u.x + u.w), int16_t(u.y + u.h));
    // The phase runs from 0 to 31, which gives patterns 0 to 3 for 8 frames each. The band and the
    // marks share the pattern and so march in step.
    const uint16_t pattern = uint16_t(doc->phase / 8);
    if (doc->bandactive != 0) {
        const T_RPOS r = FollowBand(doc->band, u, pattern);
        if (t_gadget *first = FirstPageGadget(page)) {
            T_RPOS area = {int16_t(u.x + r.x), int16_t(u.y + r.y), r.w, r.h};
            // The last argument is 1 in the band's first frame and 0 afterwards, when the started
            // bit has been set. The band is relative to the page, so the area is moved to screen
            // pixels.
            MarkGadgetsInArea(first, &area, (doc->mode & PAGE_MODE_BAND_STARTED) == 0 ? 1 : 0);
        }
        doc->mode |= PAGE_MODE_BAND_STARTED;
    }
    doc->phase = uint16_t((doc->phase + 1) % 32);
    // Worked out anew each frame and left null unless one gadget alone is marked, outside
    // tab-order mode, with a current gadget on the page. The next press reads it.
    doc->single = nullptr;
    uint32_t marked = 0;
    t_gadget *last = nullptr;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        if ((g->flags & (PAGE_GADGET_MARKED | PAGE_GADGET_DRAGGED)) != 0) {
            const T_RPOS s = ScreenOf(page, g);
            DrawDottedBox(int16_t(s.x - 1), int16_t(s.y - 1), int16_t(s.w + 2), int16_t(s.h + 2), MarchColour(g),
                          pattern);
        }
        if ((g->flags & PAGE_GADGET_MARKED) != 0) {
            marked++;
            last = g;
        }
    }
    if ((doc->mode & PAGE_MODE_TAB_ORDER) != 0) {
        DrawTabLabels(doc);
    } else if (marked == 1 && GetCurrentGadget(page) != nullptr) {
        doc->single = last;
        DrawHandles(doc, last);
        T_WINDOW_MANAGER *manager = CurrentWindowManager();
        // The hover image is left alone during a gesture, which has set its own, and while another
        // window is under the mouse.
        if (doc->resizehandle == 0 && (doc->mode & PAGE_MODE_HELD) == 0 && manager != nullptr &&
            manager->under == page) {
            int16_t mouse[2];
            GetMouseXY(mouse);
            if (const uint16_t handle = HandleAt(page, last, mouse[0], mouse[1])) {
                SetBorderMouseImage(kHandleImage[handle]);
            }
        }
    }
    // The resize comes after the drawing, so the new rectangle gets its marks and handles in the
    // next frame.
    ApplyResize(doc);
    FlushTextBuffer();
    PrepareTextBuffer();
}
