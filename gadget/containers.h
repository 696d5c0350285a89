// The records of the two containers whose children the handler lays out, searches and
// draws through its list stack: the combo (a scrolling area) and the tab (pages). Their
// behaviour is their types' own; the handler reads only the child lists, the view and
// the offsets kept here.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "gadget/gadget.h"

constexpr uint16_t COMBO_LIST_TYPE = 32769;

struct T_COMBO {
    t_List children;               // "Combo gadget list": a gadget list like the window's
    t_gadget horizontal;           // scroll bar, in no list; screen pixels
    t_gadget vertical;
    t_gadget *currentchild;        // took the last message; keys go to it
    t_gadget *owner;               // the combo's own gadget
    T_RPOS view;                   // screen pixels in which the children show
    int32_t scrollx, scrolly;      // pixels the contents are scrolled
    int32_t minx, miny, maxx, maxy;   // the children's extent from the combo's corner
    uint16_t flags;                // 0x1 horizontal bar needed, 0x2 vertical
    int16_t dragx, dragy;          // last pointer position while the background is dragged
    t_gadget *shown;               // the current child last brought into view
};

struct T_TAB_PAGE {
    t_Node node;                   // name: the tab's title
    STRING title;
    t_List gadgets;                // the page's gadgets
    int16_t tabx, taby;            // the tab's box, written by the display
    uint16_t tabwidth, tabheight;  // pixels
    t_WindowMessage message;       // the page's message function
};

struct T_TAB {
    t_List pages;                  // "Tabs", T_TAB_PAGE
    t_gadget *currentchild;        // took the last message; keys go to it
    T_TAB_PAGE *currentpage;       // shown; null: the first page
};

// The page a tab shows: its current page, else its first; null without pages.
T_TAB_PAGE *ShownTabPage(T_TAB *tab);
// The child list of a combo, or of a tab's page shown; null for other gadgets.
t_List *GadgetChildList(t_gadget *gadget);
