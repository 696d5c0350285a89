// The tab gadget: the row of tabs, the page shown, and the routing to the page's gadgets
// with the page's message function in place.
#include <algorithm>
#include "exec/memory.h"
#include "gadget/private.h"
#include "gadget/simpletrack.h"
#include "gadget/tab.h"
#include "gadget/types.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

constexpr int16_t kPageTop = -4;        // pixels between the tab row and the page's origin
// The tabs' outline: black drawn opaque (a zero alpha would blend the outline away).
constexpr uint32_t kOutline = 0xFF000000u;
// With a slant of 16 this comes to 24, so a title 40 pixels wide gets a tab of 64.
constexpr int16_t kTitlePad = TAB_SLANT + 8;   // pixels of a default tab beside its title

// The list's free function receives only the node, so RemoveTabGadget passes the window through
// this variable for the length of its EmptyList call.
t_Window *RemovingWindow = nullptr;     // the window whose tab's pages FreeTabPage empties

T_TAB *TabOf(t_gadget *g)
{
    return static_cast<T_TAB *>(g->typedata);
}

T_TAB_PAGE *AsPage(t_Node *n)
{
    // The cast relies on the node lying at the very start of the page record.
    return reinterpret_cast<T_TAB_PAGE *>(n);
}

bool IsPage(const t_Node *n)
{
    // A node with either link null is taken as the end of the list, so the walks stop there and
    // never read it as a page.
    return n != nullptr && n->succ != nullptr && n->pred != nullptr;
}

void LayOutPage(t_Gaget_Handler *h, t_gadget *g, T_TAB_PAGE *page)
{
    // The tab's position and the row's height go in as negative offsets: a tab height of 16 and a
    // gadget y of 10 give -4 - 16 - 10 = -30.
    LayOutContainer(h, &page->gadgets, &g->screen, int16_t(0 - g->x), int16_t(kPageTop - page->tabheight - g->y));
}

T_TAB_PAGE *TabAt(T_TAB *tab, int16_t x, int16_t y)
{
    // The boxes are those DisplayTabGadget last stored. Neighbours share 8 pixels and the walk
    // runs in list order, so the earlier tab wins there: with tabs at 0 (64 wide) and 56, a press
    // at x 60 goes to the first, whichever is shown on top.
    for (t_Node *n = tab->pages.head; IsPage(n); n = n->succ) {
        const T_TAB_PAGE *p = AsPage(n);
        const T_RPOS box = {p->tabx, p->taby, int16_t(p->tabwidth), int16_t(p->tabheight)};
        if (PointBoxColl(&box, x, y) != 0) {
            return AsPage(n);
        }
    }
    return nullptr;
}

// Runs the call with the page's gadgets as the handler's list and the page's message
// function in the window; both are put back afterwards.
template <typename F>
uint32_t OnPage(t_Window *w, t_Gaget_Handler *h, T_TAB_PAGE *page, F call)
{
    // A page without a message function leaves the window's own in force. Window and handler are
    // both written again after the call, so they must still exist when it returns.
    const t_WindowMessage own = w->message;
    if (page->message != nullptr) {
        w->message = page->message;
    }
    SaveSetGadgetList(h, &page->gadgets);
    const uint32_t result = call();
    RestoreGadgetList(h);
    w->message = own;
    return result;
}

uint32_t ToPageGadgets(t_Window *w, t_gadget *g, T_TAB *tab, T_MOUSE_MSG *m)
{
    t_Gaget_Handler *h = FindGadgetHandler(w);
    T_TAB_PAGE *page = tab->currentpage;
    if (h == nullptr || page == nullptr) {
        return 0;
    }
    return OnPage(w, h, page, [&]() -> uint32_t {
        const bool release = m->type == ACT_LMOUSE_UP;
        t_gadget *previous = tab->currentchild;
        // A release starts with the child that took the press as the current gadget; any other
        // message starts with none, so the collision pass finds its target afresh.
        h->currentgadget = release ? previous : nullptr;
        // The tab took the press; the page's gadget that it passed on to holds it.
        h->pressed = release && previous != nullptr ? 1 : 0;
        const int16_t offset = h->offsety;
        // The handler's vertical offset is shared with the outer list, so it is replaced for this
        // pass only. A tab height of 16 makes it -20.
        h->offsety = int16_t(kPageTop - page->tabheight);
        const uint32_t result = GadgetCollision(h, m);
        h->offsety = offset;
        // Only one child of the page keeps the current flag: the previous one loses it when the
        // pass ends on another gadget or on none.
        if (previous != nullptr && previous != h->currentgadget) {
            previous->flags &= ~GADGET_FLAGS_CURRENT;
        }
        tab->currentchild = h->currentgadget;
        if (tab->currentchild != nullptr) {
            tab->currentchild->flags |= GADGET_FLAGS_CURRENT;
        }
        // In the handler's outer list the tab itself is the current gadget. Keys therefore arrive
        // at ControlTabGadget, which hands them to the remembered child.
        h->currentgadget = g;
        return result;
    });
}

uint32_t ToCurrentChild(t_Window *w, T_TAB *tab, T_MOUSE_MSG *m)
{
    t_gadget *child = tab->currentchild;
    t_Gaget_Handler *h = FindGadgetHandler(w);
    if (child == nullptr || h == nullptr || tab->currentpage == nullptr) {
        return 0;
    }
    // Keys have no position to hit-test, so the child's control function is called directly, still
    // with the page's list and message function in place.
    return OnPage(w, h, tab->currentpage, [&]() { return child->control(w, child, m); });
}

}  // namespace

uintptr_t InitTabGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    g->control = ControlTabGadget;
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    g->height = init->base_height;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_TAB]);
    auto *tab = static_cast<T_TAB *>(AllocMemC(sizeof(T_TAB)));
    g->typedata = tab;
    g->display = DisplayTabGadget;
    g->type = GADGET_TYPE_TAB;
    g->remove = RemoveTabGadget;
    // If the allocation failed the functions are already set and typedata is null, which the
    // control, display and remove functions each check; the caller sees 0.
    if (tab != nullptr) {
        InitList(&tab->pages, "Tabs", FreeTabPage, 0);
    }
    return reinterpret_cast<uintptr_t>(tab);
}

T_TAB_PAGE *AddTabPage(T_TAB *tab, const char *title, t_WindowMessage message)
{
    auto *page = static_cast<T_TAB_PAGE *>(AllocMemC(sizeof(T_TAB_PAGE)));
    if (page == nullptr) {
        return nullptr;
    }
    AllocString(title, &page->title);
    // The node's name borrows the title's storage, so it is valid only until FreeTabPage frees the
    // title.
    page->node.name = page->title.text;
    InitList(&page->gadgets, "Tab page", nullptr, GADGET_LIST_TYPE);
    T_FONT *const active = _FontBase.active;
    // The title is measured in the gadget font when one is set. Width and height must both be read
    // before the active font is put back, because they depend on it.
    _FontBase.active = _IntBase.prefs.GADGET_FONT != nullptr ? _IntBase.prefs.GADGET_FONT : active;
    SetFontStyle(1);   // the current tab's title is bold
    page->tabwidth = uint16_t(GetStringWidth(title != nullptr ? title : "") + kTitlePad);
    page->tabheight = GetActiveFontHeight();
    SetFontStyle(0);
    _FontBase.active = active;
    page->message = message;
    AddTail(&tab->pages, &page->node);
    return page;
}

void DrawTab(int16_t x, int16_t y, int16_t w, int16_t h, const char *title, bool current)
{
    const T_WINCOLOURS &c = Scheme();
    const uint32_t fill = current ? c.WORK_AREA : c.SYSTEM_AREA;
    // The slanted edge takes the last 16 pixels: a tab at x 0 with width 64 is a rectangle up to
    // 48 and a triangle from there to 64. The fills come first so that title and outline stay
    // visible on top.
    const int16_t slant = int16_t(x + w - TAB_SLANT), bottom = int16_t(y + h);
    DrawRectangle(x, y, int16_t(w - TAB_SLANT), h, fill);
    DrawTriangle(slant, y, slant, bottom, int16_t(x + w), bottom, fill);
    SetFontStyle(current ? 1 : 0);
    SetConsoleColour(c.SYSTEM_TEXT);
    SetConsoleXY(int16_t(x + 2), y);
    Print("%s", title != nullptr ? title : "");
    DrawLine(x, y, slant, y, kOutline);
    DrawLine(slant, y, int16_t(x + w), bottom, kOutline);
    DrawLine(x, y, x, bottom, kOutline);
    DrawLine(x, bottom, int16_t(x + w), bottom, kOutline);
    SetFontStyle(0);
}

uint32_t ControlTabGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_TAB *tab = TabOf(g);
    if (tab == nullptr) {
        return 0;
    }
    // A tab that has not been pressed yet has no current page, so the one that is shown is adopted
    // before any message is routed.
    if (tab->currentpage == nullptr) {
        tab->currentpage = ShownTabPage(tab);
    }
    if (IsGadgetKey(m)) {
        return ToCurrentChild(w, tab, m);
    }
    if (m->type == ACT_LMOUSE_DOWN) {
        if (T_TAB_PAGE *page = TabAt(tab, m->x, m->y)) {
            // The child is dropped only when the page really changes; pressing the tab already
            // shown keeps the page's current gadget.
            if (page != tab->currentpage && tab->currentchild != nullptr) {
                tab->currentchild->flags &= ~GADGET_FLAGS_CURRENT;
                tab->currentchild = nullptr;
            }
            tab->currentpage = page;
            if (t_Gaget_Handler *h = FindGadgetHandler(w)) {
                // The page is laid out on each press of its tab, so that its gadgets' positions
                // follow the tab gadget before they are drawn or hit.
                LayOutPage(h, g, page);
            }
            return 1;
        }
    }
    if ((g->flags & GADGET_FLAGS_REPORT_DRAG) != 0 && (m->type & ACT_LMOUSE_UP) != 0) {
        UnLockMouseImage();
    }
    return ToPageGadgets(w, g, tab, m);
}

void DisplayTabGadget(t_Window *w, t_gadget *g)
{
    T_TAB *tab = TabOf(g);
    if (tab == nullptr) {
        return;
    }
    const T_RECT &area = _WindowClips.window;
    ClipInsideWindow(area.x1, area.y1, area.x2, area.y2);
    SetFontStyle(0);
    T_TAB_PAGE *current = ShownTabPage(tab);
    const int16_t fh = int16_t(GetActiveFontHeight());
    int16_t x = g->screen.x;
    for (t_Node *n = tab->pages.head; IsPage(n); n = n->succ) {
        T_TAB_PAGE *p = AsPage(n);
        // These positions are what TabAt tests later, so presses match the row as last drawn. With
        // widths 64 and 50 from x 0, the tabs start at 0 and 56, and a third at 98.
        p->tabx = x;
        p->taby = g->screen.y;
        x = int16_t(x + p->tabwidth - TAB_OVERLAP);
        if (p != current) {
            DrawTab(p->tabx, p->taby, int16_t(p->tabwidth), fh, p->title.text, false);
        }
    }
    if (current == nullptr) {
        return;
    }
    // Drawn after all the others so that it lies over both neighbours in the shared strips.
    DrawTab(current->tabx, current->taby, int16_t(current->tabwidth), fh, current->title.text, true);
    const int16_t line = int16_t(g->screen.y + current->tabheight);
    DrawLine(g->screen.x, line, int16_t(g->screen.x + g->width), line, kOutline);
    if (t_Gaget_Handler *h = FindGadgetHandler(w)) {
        // Only the shown page's list is put into the handler, so the gadgets of the other pages
        // are not drawn.
        SaveSetGadgetList(h, &current->gadgets);
        GadgetHandlerDisplay(&h->handler);
        RestoreGadgetList(h);
    }
    ClipInsideWindow(area.x1, area.y1, area.x2, area.y2);
}

void FreeTabPage(t_Node *node)
{
    T_TAB_PAGE *page = AsPage(node);
    FreeString(&page->title);
    // The name pointed into the title just freed, so it must not be left behind.
    page->node.name = nullptr;
    t_Gaget_Handler *h = FindGadgetHandler(RemovingWindow);
    if (h == nullptr || page->gadgets.head == nullptr) {
        return;
    }
    SaveSetGadgetList(h, &page->gadgets);
    // The head is taken anew each time because removal changes the list; the loop ends only
    // because RemoveObject unlinks the gadget. The page's list has to be the handler's current one
    // meanwhile.
    while (!IsListEmpty(&page->gadgets)) {
        RemoveObject(&h->handler, page->gadgets.head);
    }
    RestoreGadgetList(h);
}

void RemoveTabGadget(t_Window *w, t_gadget *g)
{
    T_TAB *tab = TabOf(g);
    if (tab == nullptr) {
        return;
    }
    RemovingWindow = w;
    // The pages go before the tab, whose record holds their list, and while the window is set,
    // since FreeTabPage needs it to find the gadget handler.
    EmptyList(&tab->pages, sizeof(T_TAB_PAGE));
    RemovingWindow = nullptr;
    FreeMem(tab, sizeof(T_TAB));
    g->typedata = nullptr;
}
