// Walking a window's page of gadgets, a combo's own gadgets in its place.
#include "gadget/containers.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"

// Calls the function for the gadgets of a window's page in list order; where a combo has a child
// list, its children are passed instead of the combo itself. Each successor is read before the
// call, so the function may unlink the gadget it is given.
void InitPage(t_Window *window, t_PageFunction function)
{
    t_Gaget_Handler *h = FindGadgetHandler(window);
    if (h == nullptr || function == nullptr || h->gadgets.head == nullptr) {
        return;
    }
    for (t_Node *n = h->gadgets.head; n->succ != nullptr;) {
        t_Node *next = n->succ;
        auto *g = reinterpret_cast<t_gadget *>(n);
        t_List *children = g->type == GADGET_TYPE_COMBO ? GadgetChildList(g) : nullptr;
        if (children == nullptr) {
            function(window, g);
        } else {
            // Paired with RestoreGadgetList below: a return between the two would leave the
            // handler on the children.
            SaveSetGadgetList(h, children);
            for (t_Node *c = children->head; c->succ != nullptr;) {
                t_Node *after = c->succ;
                function(window, reinterpret_cast<t_gadget *>(c));
                c = after;
            }
            RestoreGadgetList(h);
        }
        n = next;
    }
}
