// The gadget walker: gadget lists into the tree, and the gadget page.
#include "tools/walker/gadgetwalker.h"

#include "exec/resources.h"
#include "gadget/containers.h"
#include "gadget/gadget.h"
#include "gadget/string.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/font.h"
#include "tools/walker/walker.h"

namespace {

constexpr uint16_t kGadgetEntryIcon = 11;
constexpr int16_t kDrawRight = 24, kDrawBelow = 8;
constexpr uint32_t kSamples = 4;

t_List *ComboList(t_gadget *g)
{
    auto *combo = static_cast<T_COMBO *>(g->typedata);
    return g->type == GADGET_TYPE_COMBO && combo != nullptr ? &combo->children : nullptr;
}

void AddGadgetList(T_TREE_ENTRY *entry, t_List *gadgets, uint32_t depth)
{
    if (gadgets == nullptr || gadgets->head == nullptr || depth > TREE_BRANCH_LEVELS) {
        return;
    }
    gadgets->walker = GadgetWalkerInfo;
    for (t_Node *n = gadgets->head; IsWalkerNode(n); n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        // A copy of the name: the window and its gadgets may go (Delete on its entry) while
        // the tree still draws their lines until the next rebuild.
        T_TREE_ENTRY *e = AddWalkerTreeEntry(&entry->children, g->iconbank, g->node.name, g->icon);
        if (e == nullptr) {
            return;
        }
        e->owner = gadgets;
        e->data = g;
        if (t_List *own = ComboList(g)) {
            AddGadgetList(e, own, depth + 1);
        }
    }
}

// Whether the list is one of the gadget list or a combo's below it.
bool HoldsList(t_List *gadgets, const t_List *list, uint32_t depth)
{
    if (gadgets == list) {
        return true;
    }
    if (gadgets == nullptr || gadgets->head == nullptr || depth > TREE_BRANCH_LEVELS) {
        return false;
    }
    for (t_Node *n = gadgets->head; IsWalkerNode(n); n = n->succ) {
        t_List *own = ComboList(reinterpret_cast<t_gadget *>(n));
        if (own != nullptr && HoldsList(own, list, depth + 1)) {
            return true;
        }
    }
    return false;
}

// The window whose gadget handler's list, or a combo's list inside it, is the list. Found
// by walking the windows, never by reading around the list: a tab page's list has the
// window list's type, and nothing but a handler's list is known to sit in a handler.
t_Window *FindOwningWindow(t_List *windows, const t_List *list, uint32_t depth)
{
    if (windows == nullptr || windows->head == nullptr || depth > TREE_BRANCH_LEVELS) {
        return nullptr;
    }
    for (t_Node *n = windows->head; IsWalkerNode(n); n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if (!IsWindow(w)) {
            continue;
        }
        if (t_Gaget_Handler *h = FindGadgetHandler(w); h != nullptr && HoldsList(&h->gadgets, list, 0)) {
            return w;
        }
        if (t_Window *child = FindOwningWindow(&w->children, list, depth + 1)) {
            return child;
        }
    }
    return nullptr;
}

const char *TypeName(uint16_t type)
{
    for (const T_VAL2STRING *v = GadgetTypeNames; v->text != nullptr; v++) {
        if (v->code == type) {
            return v->text;
        }
    }
    return "?";
}

void PrintRect(const char *label, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Print("%s%d,%d,%d,%d\n", label, int(x), int(y), int(w), int(h));
}

void PrintPage(const t_gadget *g)
{
    PrintRect("Position\t\t\t", g->x, g->y, g->width, g->height);
    PrintRect("Base Pos\t\t\t", g->basex, g->basey, g->basewidth, g->baseheight);
    PrintRect("Abs\tPos\t\t\t", g->screen.x, g->screen.y, g->screen.w, g->screen.h);
    // The position the drawing below saves and puts back.
    PrintRect("Save\tPos\t\t", g->x, g->y, g->width, g->height);
    Print("ItemCode\t\t\t0x%x\n", unsigned(g->itemcode));
    Print("Type\t\t\t\t%s\n", TypeName(g->type));
    Print("Action\t\t\t\t0x%x\n", unsigned(g->action));
    Print("Nb Collision\t\t%d\n", int(g->collision.used));
    if (g->hover.text != nullptr && g->hover.text[0] != 0) {
        Print("Hover Text\t\t%s\n", g->hover.text);
    }
    if (g->iconbank != nullptr && g->iconbank->resource.node.name != nullptr) {
        Print("Bank\t\t\t\t\t%s\n", g->iconbank->resource.node.name);
    }
    if (g->font != nullptr && g->font->resource.node.name != nullptr) {
        Print("Font\t\t\t\t\t%s\n", g->font->resource.node.name);
    }
    Print("Tabs\t\t\t\t%d,%d\n", int(g->previous), int(g->next));
    if (g->soundbank != nullptr) {
        // The bank holder begins with its resource.
        const auto *bank = reinterpret_cast<const T_RESOURCE *>(g->soundbank);
        Print("Sample\t\t\t%s\n", bank->node.name != nullptr ? bank->node.name : "");
        for (uint32_t i = 0; i < kSamples; i++) {
            Print("Sample %d = %d\n", int(i), int(g->soundbyte));
        }
    }
    if (g->type == GADGET_TYPE_STRING && g->typedata != nullptr) {
        const auto *s = static_cast<const T_STRING_GADGET *>(g->typedata);
        Print("Text: %s\n", s->text != nullptr ? s->text : "");
        Print("Mark %d - %d Mode %d\n", int(s->anchor), int(s->mark), int(s->state));
        Print("Display Pos %d\n", int(s->first));
        Print("Cursor Pos %d\n", int(s->cursor));
        Print("Max %d\n", int(s->maximum));
    }
}

// The gadget at the console position and back where it was, whatever the display did.
void DrawBorrowed(t_gadget *g, t_Window *window)
{
    const int16_t x = g->x, y = g->y;
    const T_RPOS screen = g->screen;
    T_FONT *const font = _FontBase.active;
    _FontBase.active = g->font != nullptr ? g->font : _IntBase.prefs.GADGET_FONT;
    const uint16_t style = _FontBase.active != nullptr ? _FontBase.active->style : 0;
    int16_t at[2] = {0, 0};
    GetConsoleXY(at);
    g->screen.x = int16_t(at[0] + kDrawRight);
    g->screen.y = int16_t(at[1] + kDrawBelow);
    g->x = int16_t(g->screen.x - window->user.x);
    g->y = int16_t(g->screen.y - window->user.y);
    SetFontStyle(GadgetFontStyle(g));
    if (g->display != nullptr) {
        g->display(window, g);
    }
    g->x = x;
    g->y = y;
    g->screen = screen;
    SetFontStyle(style);
    _FontBase.active = font;
}

}  // namespace

uintptr_t AddGadgetsToWalkerTree(t_List *gadgets, void *parameter)
{
    auto *entry = static_cast<T_TREE_ENTRY *>(parameter);
    if (entry == nullptr || gadgets == nullptr) {
        return 0;
    }
    entry->bank = _IntBase.prefs.iconbank;
    entry->icon = kGadgetEntryIcon;
    AddGadgetList(entry, gadgets, 0);
    return 0;
}

uint16_t GadgetWalkerInfo(void *data, uint32_t mode, int16_t, T_TREE_ENTRY *entry)
{
    if (mode != WALKER_SHOW || entry == nullptr || data == nullptr) {
        return 0;
    }
    auto *list = static_cast<t_List *>(entry->owner);
    auto *g = static_cast<t_gadget *>(data);
    // The gadget may have gone with its window since the tree was built.
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    t_Window *window = m != nullptr && list != nullptr ? FindOwningWindow(&m->windows, list, 0) : nullptr;
    bool listed = false;
    if (window != nullptr) {
        for (t_Node *n = list->head; IsWalkerNode(n) && !listed; n = n->succ) {
            listed = n == &g->node;
        }
    }
    if (window != nullptr && !listed) {
        return 0;
    }
    if (g->node.type != NT_GADGET) {
        return 0;
    }
    PrintPage(g);
    if (window != nullptr) {
        DrawBorrowed(g, window);
    }
    return 0;
}
