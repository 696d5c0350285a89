// The layout commands the page's keys call: the flag toggle and the delete of the marked
// gadgets. Delete records nothing and drops no history: the entries of a deleted gadget
// find no gadget and do nothing.
#include "gadget/gadget.h"
#include "intuition/window.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/private.h"

void ToggleMarkedFlag(t_Window *page, uint32_t flag)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr) {
        return;
    }
    bool any = false;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        T_PAGE_GADGET *d = PageGadgetOf(g);
        if (d == nullptr || (g->flags & PAGE_GADGET_MARKED) == 0) {
            continue;
        }
        g->flags ^= flag;
        d->designflags ^= flag;
        any = true;
    }
    if (any) {
        MarkPageModified(doc, true);
        RecalcUserSize(page);
    }
}

void DeleteMarkedGadgets(t_Window *page)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr) {
        return;
    }
    bool any = false;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr;) {
        t_gadget *next = NextPageGadget(g);
        if ((g->flags & PAGE_GADGET_MARKED) != 0) {
            RemovePageGadget(doc, g);
            any = true;
        }
        g = next;
    }
    if (any) {
        SetCurrentGadget(page, nullptr);
        MarkPageModified(doc, true);
        RecalcUserSize(page);
    }
}
