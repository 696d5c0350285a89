// The child lists of the containers.
#include "gadget/containers.h"

// Finds the page a tab shows and, building on that, the list of children a container currently
// shows; a gadget without one gives null.
T_TAB_PAGE *ShownTabPage(T_TAB *tab)
{
    if (tab->currentpage != nullptr) {
        return tab->currentpage;
    }
    const bool empty = tab->pages.head == nullptr || IsListEmpty(&tab->pages);
    // The cast holds because node is the first member of T_TAB_PAGE.
    return empty ? nullptr : reinterpret_cast<T_TAB_PAGE *>(tab->pages.head);
}

t_List *GadgetChildList(t_gadget *gadget)
{
    if (gadget == nullptr || gadget->typedata == nullptr) {
        return nullptr;
    }
    if (gadget->type == GADGET_TYPE_COMBO) {
        return &static_cast<T_COMBO *>(gadget->typedata)->children;
    }
    if (gadget->type == GADGET_TYPE_TAB) {
        T_TAB_PAGE *page = ShownTabPage(static_cast<T_TAB *>(gadget->typedata));
        return page != nullptr ? &page->gadgets : nullptr;
    }
    return nullptr;
}
