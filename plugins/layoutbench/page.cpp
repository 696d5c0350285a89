// Pages: the page window, its "WinEdit" document record, the design records of its gadgets,
// the page's key table.
#include <cstdio>
#include <cstring>

#include "exec/memory.h"
#include "gadget/gadget.h"
#include "intuition/editaids.h"
#include "intuition/intuition.h"
#include "intuition/titlebar.h"
#include "intuition/toolbar.h"
#include "intuition/window.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/private.h"

namespace {

// The null head check covers a list InitList hasn't set up: CreatePageWindow removes the window
// when NewGadgetHandler fails, which is before it initialises doc->gadgets. Records are unlinked
// from the head before they are freed, so the loop never reads a freed node.
void FreeDesignRecords(T_PAGE_DOCUMENT *doc)
{
    if (doc->gadgets.head == nullptr) {
        return;
    }
    while (t_Node *n = SubHead(&doc->gadgets)) {
        FreeMem(n, sizeof(T_PAGE_GADGET));
    }
}

// The handler pointer is cast straight to the document, so T_PAGE_DOCUMENT has to begin with its
// t_Handler. CreatePageWindow asks NewHandler for sizeof(T_PAGE_DOCUMENT) bytes for this reason.
uintptr_t PageCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    auto *doc = reinterpret_cast<T_PAGE_DOCUMENT *>(handler);
    switch (command) {
    case HCMD_DELETE:
        // Gestures are ended first, while the document, its gadgets and their records still exist.
        EndPageGestures(doc);
        FreeMem(doc->linemap, doc->linestotal);
        doc->linemap = nullptr;
        // A menu that was never initialised has a null head. That happens when CreatePageWindow
        // gives up before InitContextMenu.
        if (doc->contextmenu.items.head != nullptr) {
            FreeMenuItem(&doc->contextmenu);
        }
        FreeString(&doc->headline);
        FreeString(&doc->path);
        EmptyUndoList(&doc->undo);
        // The gadgets go with the gadget handler; their user words must not outlive them.
        if (IsWindow(doc->window) && doc->window->gadgets != nullptr) {
            for (t_gadget *g = FirstPageGadget(doc->window); g != nullptr; g = NextPageGadget(g)) {
                g->userdata = 0;
            }
        }
        // This has to follow the loop above: once the user words are 0, PageGadgetOf returns null
        // instead of a pointer to a freed record.
        FreeDesignRecords(doc);
        if (T_LAYOUTBENCH *lb = FindLayoutbench(doc->main); lb != nullptr && lb->activepage == doc->window) {
            lb->activepage = nullptr;
        }
        // The main window's title shows the active page's name, which goes with the page.
        if (IsWindow(doc->main) && doc->main->subtitle == doc->name) {
            SetWindowSubTitle(doc->main, nullptr);
        }
        return 0;
    case ICMD_MOUSE:
        return PageMouse(doc, reinterpret_cast<T_MOUSE_MSG *>(block));
    case ICMD_LOOSE_CONTEXT:
        EndPageGestures(doc);
        return 0;
    case ICMD_KEY:
        return PageKey(doc, reinterpret_cast<T_KEY_MSG *>(block)->code) ? 1 : 0;
    default:
        return 0;
    }
}

// A null text makes a separator. CreateObject is then given an empty name rather than a null
// pointer.
void AddMenuItem(T_MENU_HANDLER *menus, t_Menu *root, const char *text, uint32_t code, char key)
{
    T_MENUOBJECTINIT init{};
    init.menu = root;
    init.type = text != nullptr ? MENU_ITEM : MENU_SEPARATOR;
    init.itemcode = code;
    init.icon = NO_ICON;
    init.key = uint8_t(key);
    CreateObject(&menus->handler, const_cast<char *>(text != nullptr ? text : ""), &init);
}

}  // namespace

// ---- the design records ----------------------------------------------------------------------

T_PAGE_GADGET *PageGadgetOf(const t_gadget *gadget)
{
    // The gadget's user word holds the address of its design record, and 0 means it has none.
    // Callers have to test the result, since a gadget on the page may lack a record.
    return gadget != nullptr ? reinterpret_cast<T_PAGE_GADGET *>(gadget->userdata) : nullptr;
}

t_gadget *FirstPageGadget(t_Window *page)
{
    if (!IsWindow(page) || page->gadgets == nullptr) {
        return nullptr;
    }
    t_Node *n = page->gadgets->gadgets.head;
    // The list ends in a sentinel node whose succ is null. An empty list therefore has a non-null
    // head that is not a gadget, and the succ test keeps it from being cast to one.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<t_gadget *>(n) : nullptr;
}

t_gadget *NextPageGadget(t_gadget *gadget)
{
    // This reads the gadget's own link, so a loop that removes the gadget must fetch the next one
    // first.
    t_Node *n = gadget->node.succ;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<t_gadget *>(n) : nullptr;
}

t_gadget *FindPageGadgetById(T_PAGE_DOCUMENT *doc, uint32_t id)
{
    for (t_gadget *g = FirstPageGadget(doc->window); g != nullptr; g = NextPageGadget(g)) {
        const T_PAGE_GADGET *d = PageGadgetOf(g);
        if (d != nullptr && d->id == id) {
            return g;
        }
    }
    return nullptr;
}

// The record is linked into the document but not yet tied to a gadget; the caller has to store it
// in the gadget's userdata. Returns null when memory runs out, with no id used up.
T_PAGE_GADGET *NewDesignRecord(T_PAGE_DOCUMENT *doc)
{
    auto *d = static_cast<T_PAGE_GADGET *>(AllocMemC(sizeof(T_PAGE_GADGET)));
    if (d == nullptr) {
        return nullptr;
    }
    // nextid holds the last id given out, so the increment comes first: with nextid at 4 the new
    // record gets 5.
    d->id = ++doc->nextid;
    AddTail(&doc->gadgets, &d->node);
    return d;
}

void FreeDesignRecord(T_PAGE_GADGET *d)
{
    if (d != nullptr) {
        SubNode(&d->node);
        FreeMem(d, sizeof(T_PAGE_GADGET));
    }
}

void RemovePageGadget(T_PAGE_DOCUMENT *doc, t_gadget *gadget)
{
    if (gadget == nullptr || !IsWindow(doc->window) || doc->window->gadgets == nullptr) {
        return;
    }
    // The document's pointers to this gadget are dropped before it is destroyed, so later mouse or
    // key handling can't follow them. The resize handle belongs to the current gadget and is
    // cleared with it.
    if (doc->current == gadget) {
        doc->current = nullptr;
        doc->resizehandle = 0;
    }
    if (doc->single == gadget) {
        doc->single = nullptr;
    }
    // The record is looked up before RemoveObject, because its address is stored in the gadget
    // itself. It is freed last, so the gadget's user word stays valid while the gadget is being
    // removed.
    T_PAGE_GADGET *d = PageGadgetOf(gadget);
    RemoveObject(&doc->window->gadgets->handler, gadget);
    FreeDesignRecord(d);
}

// ---- pages ---------------------------------------------------------------------------------------

T_PAGE_DOCUMENT *FindPageDocument(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    // A search that runs off the end may give null or the list's sentinel, whose succ is null.
    // Both mean that the window has no such handler.
    t_Node *n = FindNode(window->handlers.head, PAGE_HANDLER);
    if (n == nullptr || n->succ == nullptr) {
        return nullptr;
    }
    auto *doc = reinterpret_cast<T_PAGE_DOCUMENT *>(n);
    // The four bytes compared include the terminating zero of "WEH". A handler that merely has the
    // same name is rejected here, before anyone uses it as a document.
    return std::memcmp(doc->tag, "WEH", 4) == 0 ? doc : nullptr;
}

// The window must carry the document and also point back to it through appdata. Dependent windows
// are turned down before the handler search.
bool IsPageWindow(const t_Window *window)
{
    if (!IsWindow(window) || (window->flags & WF_DEPENDANT) != 0) {
        return false;
    }
    T_PAGE_DOCUMENT *doc = FindPageDocument(const_cast<t_Window *>(window));
    return doc != nullptr && window->appdata == doc;
}

void MarkPageModified(T_PAGE_DOCUMENT *doc, bool modified)
{
    if (doc != nullptr && IsWindow(doc->window)) {
        doc->window->state = modified ? doc->window->state | WS_MODIFIED : doc->window->state & ~WS_MODIFIED;
    }
}

bool IsPageModified(const T_PAGE_DOCUMENT *doc)
{
    return doc != nullptr && IsWindow(doc->window) && (doc->window->state & WS_MODIFIED) != 0;
}

t_Window *CreatePageWindow(t_Window *main, const char *title, uint32_t flags, int16_t x1, int16_t y1, int16_t x2,
                           int16_t y2)
{
    T_RPOS r;
    // The corners may come in any order, as when a drag runs up or to the left. The minimum size
    // is therefore tested on the normalised area.
    NormArea(&r, x1, y1, x2, y2);
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (r.w < PAGE_MIN_WIDTH || r.h < PAGE_MIN_HEIGHT || !IsWindow(main) || manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = r.x, init.y = r.y, init.w = r.w, init.h = r.h;
    // WF_CHILD and WF_CLIP_PARENT are added whatever the caller asks for. WriteWindow later sees
    // WF_CLIP_PARENT and saves the position relative to the parent.
    init.flags = flags | WF_CHILD | WF_CLIP_PARENT;
    init.idcmp = PAGE_EDITOR_MASK;
    init.icon_bank = main->iconbank;
    init.message = PageWindowMsg;
    init.parent = main;
    char name[PAGE_NAME_SIZE];
    // A longer title is cut to PAGE_NAME_SIZE - 1 characters, and a null one becomes empty. The
    // whole buffer is copied to doc->name below, which must be at least as large.
    std::snprintf(name, sizeof(name), "%s", title != nullptr ? title : "");
    auto *page = static_cast<t_Window *>(CreateObject(&manager->handler, name, &init));
    if (page == nullptr) {
        return nullptr;
    }
    auto *doc = reinterpret_cast<T_PAGE_DOCUMENT *>(NewHandler(&page->handlers, PageCommand, PageRefresh, PAGE_HANDLER,
                                                               PAGE_HANDLER_PRI, sizeof(T_PAGE_DOCUMENT),
                                                               reinterpret_cast<uintptr_t>(page)));
    if (doc == nullptr || NewGadgetHandler(page) == nullptr) {
        // Removing the window also disposes of a document handler that was already attached, so
        // PageCommand has to cope with a half-built document.
        RemoveWindow(page);
        return nullptr;
    }
    std::memcpy(doc->tag, "WEH", 4);
    doc->window = page;
    doc->main = main;
    // The page's own mask, saved to its file; the editor's is the window's.
    doc->pagemask = IDCMP_TERMINATE;
    InitList(&doc->gadgets, "Page gadgets", nullptr, 0);
    page->appdata = doc;
    doc->border = reinterpret_cast<t_Handler *>(FindNode(page->handlers.head, "border"));
    doc->titlebar = reinterpret_cast<t_Handler *>(FindNode(page->handlers.head, "titlebar"));
    InitUndoList(&doc->undo, doc->name);
    std::memcpy(doc->name, name, sizeof(name));
    // The window now uses the document's buffer as its name, so the two can't differ. The delete
    // branch of PageCommand relies on this one address when it compares the main window's subtitle
    // with doc->name.
    page->node.name = doc->name;
    RecalcUserSize(page);
    InitContextMenu(&doc->contextmenu, "WindowBase");
    if (T_MENU_HANDLER *menus = FindMenuHandler(main)) {
        AddMenuItem(menus, &doc->contextmenu, "Resize to contents", PAGE_MENU_RESIZE, 'R');
        AddMenuItem(menus, &doc->contextmenu, "Delete", PAGE_MENU_DELETE, 'D');
        AddMenuItem(menus, &doc->contextmenu, nullptr, 0, 0);
        AddMenuItem(menus, &doc->contextmenu, "Window Properties", PAGE_MENU_PROPERTIES, 'W');
    }
    return page;
}

// The page is recorded as active before the main window gets its message, so a handler that looks
// up activepage already finds the new one. A window without a page document is ignored.
void ActivatePage(t_Window *page)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    if (doc == nullptr) {
        return;
    }
    if (T_LAYOUTBENCH *lb = FindLayoutbench(doc->main)) {
        lb->activepage = page;
    }
    ISetActiveWindow(page);
    SendWindowMessage(doc->main, LB_MENU_EDIT, ACT_MENU_OPEN, nullptr);
}

// ---- keys -----------------------------------------------------------------------------------------

bool PageKey(T_PAGE_DOCUMENT *doc, uint16_t code)
{
    switch (code) {
    case PAGE_KEY_BOLD:
        ToggleMarkedFlag(doc->window, GADGET_FLAGS_BOLD);
        return true;
    case PAGE_KEY_ITALICS:
        ToggleMarkedFlag(doc->window, GADGET_FLAGS_ITALICS);
        return true;
    case PAGE_KEY_DELETE:
        DeleteMarkedGadgets(doc->window);
        SendWindowMessage(doc->main, 0, ACT_MENU_OPEN, nullptr);
        return true;
    case PAGE_KEY_ESCAPE:
        // Outside tab order mode Escape is reported as unused. Inside it, leaving the mode turns
        // the tab numbers into links through SetTabLinks.
        if ((doc->mode & PAGE_MODE_TAB_ORDER) == 0) {
            return false;
        }
        doc->mode &= uint16_t(~PAGE_MODE_TAB_ORDER);
        SetTabLinks(doc->window);
        return true;
    case PAGE_KEY_SWAP_TOOL: {
        T_TOOLBAR_HANDLER *bar = PageToolBar(doc);
        if (bar == nullptr) {
            return false;
        }
        // The active tool is read before it is replaced, so the two change places: with tool 3
        // active and 5 remembered, one press gives 5 and 3, and a second press restores them.
        const uint16_t active = GetActiveToolBarEntry(bar);
        SetActiveToolBarEntry(bar, doc->lasttool);
        doc->lasttool = active;
        return true;
    }
    default:
        return false;
    }
}
