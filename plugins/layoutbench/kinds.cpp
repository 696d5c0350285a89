// The gadget kinds a page makes: the kinds table, their creation with the editor's control
// function, design record and example contents, and free item codes.
#include <cstdio>
#include <cstring>

#include "gadget/gadget.h"
#include "intuition/window.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/private.h"

namespace {

// Turns a tool number into a live gadget on a page, tied to a design record owned by the page's
// document. The record is taken first, because the gadget's user word and some of its data point
// into it. The gadget module then makes the gadget, which is looked up at the tail of the page's
// list and recognised by that user word. Only after this is it given the editor's control function
// and any example contents; if it isn't found, the record is freed again.
constexpr uint32_t C = PAGE_GADGET_CREATED;

// Entries are made through the page's gadget handler, with entry_list naming the list they join.
// The format must take exactly one unsigned number.
void AddEntries(t_Window *page, uint16_t type, void *list, uint32_t count, const char *format)
{
    for (uint32_t i = 0; i < count; i++) {
        char text[64];
        std::snprintf(text, sizeof(text), format, i);
        T_GADGETOBJECTINIT entry{};
        entry.type = type;
        entry.entry_list = list;
        entry.icon = LISTENTRY_NO_ICON;
        CreateObject(&page->gadgets->handler, text, &entry);
    }
}

// Builds three levels of eight: 8 branches, 64 leaves and 512 subleaves, 584 entries in all. A
// branch or leaf that can't be made only loses its own children; the loops go on with the next
// one.
void FillTree(t_gadget *gadget)
{
    auto *tree = static_cast<t_Tree *>(gadget->typedata);
    if (tree == nullptr) {
        return;
    }
    char text[64];
    for (int b = 0; b < 8; b++) {
        std::snprintf(text, sizeof(text), "Branch %d", b);
        T_TREE_ENTRY *branch = NewBranch(&tree->contents, nullptr, text, 0);
        for (int l = 0; branch != nullptr && l < 8; l++) {
            std::snprintf(text, sizeof(text), "Leaf %d Entry %d", b, l);
            T_TREE_ENTRY *leaf = NewBranch(&branch->children, nullptr, text, 0);
            for (int s = 0; leaf != nullptr && s < 8; s++) {
                std::snprintf(text, sizeof(text), "Subleaf %d Entry %d", l, s);
                NewBranch(&leaf->children, nullptr, text, 0);
            }
        }
    }
    tree->widest = 0;
}

}  // namespace

// The index is the tool number, which is also kept in each design record, so moving a row changes
// what existing numbers mean. Tools 14 to 17 have no tool bar name.
const T_PAGE_KIND PageKinds[PAGE_TOOL_COUNT + 1] = {
    {0, nullptr, nullptr, false, 0, false},
    {GADGET_TYPE_CHECK_BOX, "Checkbox", "New Checkbox", true, 0, false},
    {GADGET_TYPE_LIST_BOX, "Listbox", "My Listbox", false, C, false},
    {GADGET_TYPE_RADIOBUTTON, "Radio button", "New Radio button", true, C, false},
    // The two slider entries' names are the other way round to their flags, as shipped.
    {GADGET_TYPE_SLIDER, "Vertical Slider", "My slider", false, C | GADGET_FLAGS_HORIZONTAL, false},
    {GADGET_TYPE_SLIDER, "Horizontal Slider", "My slider", false, C | GADGET_FLAGS_VERTICAL, false},
    {GADGET_TYPE_TEXT, "Text", "New Text", true, C | GADGET_FLAGS_NO_BORDER, false},
    {GADGET_TYPE_STRING, "String entry", "My String", false, C, false},
    {GADGET_TYPE_TREE, "Tree", "My Tree", false, C, false},
    {GADGET_TYPE_SCROLLBAR, "Horizontal scrollbar", "My ScrollBar", false, C | GADGET_FLAGS_VERTICAL, false},
    {GADGET_TYPE_SCROLLBAR, "Vertical scrollbar", "My ScrollBar", false, C | GADGET_FLAGS_HORIZONTAL, false},
    {GADGET_TYPE_GROUP, "Group", "New Group", true, C | GADGET_FLAGS_NO_BORDER, true},
    {GADGET_TYPE_BUTTON, "Button", "New Button", true, C, false},
    {GADGET_TYPE_DROP_BOX, "Dropbox", "My DropBox", false, C, false},
    {GADGET_TYPE_COLOUR_FLAT, nullptr, "New Flat Colour", true, C, false},
    {GADGET_TYPE_TEXTURE, nullptr, "New Texture gadget", true, C, false},
    {GADGET_TYPE_SCENE, nullptr, "New Scene gadget", true, C, false},
    {GADGET_TYPE_USER, nullptr, "New User gadget", true, C, false},
};

// Returns the lowest code from 1 up that no gadget from first onwards uses: 1, 2 and 4 give 3, and
// an empty list gives 1. Zero is never returned, as groups carry it.
uint32_t FindFreeItemCode(t_gadget *first)
{
    for (uint32_t code = 1;; code++) {
        bool used = false;
        for (t_gadget *g = first; g != nullptr && !used; g = NextPageGadget(g)) {
            used = g->itemcode == code;
        }
        if (!used) {
            return code;
        }
    }
}

uint16_t ToolOfGadget(const t_gadget *gadget)
{
    const T_PAGE_GADGET *d = PageGadgetOf(gadget);
    return d != nullptr ? d->tool : 0;
}

t_gadget *CreateGadgetOfKind(t_Window *page, uint16_t tool, T_GADGETOBJECTINIT *init)
{
    T_PAGE_DOCUMENT *doc = FindPageDocument(page);
    // Everything is checked before a design record is taken, so this return has nothing to free.
    if (tool < 1 || tool > PAGE_TOOL_COUNT || doc == nullptr || init == nullptr || page->gadgets == nullptr) {
        return nullptr;
    }
    const T_PAGE_KIND &kind = PageKinds[tool];
    T_PAGE_GADGET *d = NewDesignRecord(doc);
    if (d == nullptr) {
        return nullptr;
    }
    // The code is picked before the gadget exists, so the new gadget can't count as a user of it.
    // Groups all share 0.
    const uint32_t itemcode = kind.group ? 0 : FindFreeItemCode(FirstPageGadget(page));
    const uint32_t flags = init->flags | kind.flags;
    // The name is copied into the record, cut to fit, and the gadget is given that copy, so it
    // doesn't depend on the caller's string.
    if (init->font != nullptr) {
        std::snprintf(d->font, sizeof(d->font), "%s", init->font);
    }
    T_GADGETOBJECTINIT g{};
    g.type = kind.type;
    g.x = init->x, g.y = init->y;
    g.base_width = init->base_width, g.base_height = init->base_height;
    g.font = d->font[0] != 0 ? d->font : nullptr;
    g.flags = flags;
    g.cursor = init->cursor;
    g.hover_text = init->hover_text != nullptr && init->hover_text[0] != 0 ? init->hover_text : nullptr;
    g.min = init->min, g.max = init->max, g.step = init->step;
    g.tab[0] = init->tab[0], g.tab[1] = init->tab[1];
    g.action = PAGE_EDIT_ACTION;
    g.context_menu = GadgetContextMenu(doc);
    g.item_code = itemcode;
    g.user_data = reinterpret_cast<uintptr_t>(d);
    // Declared outside the switch because g.data may point to it until CreateObject has run; its
    // own pointers lead into the record, which lives on.
    T_COLOUR_GADGET colour{&d->rgba, &d->hsi, 0, 0};
    switch (kind.type) {
    case GADGET_TYPE_SLIDER:
        g.init_val = (init->max - init->min) / 2;
        // The mark is sized from the gadget's thickness: the width when the vertical flag is set,
        // otherwise the height. A thickness of 20 gives a mark of 16 by 18. The flag may come from
        // the caller or from the kind.
        if ((flags & GADGET_FLAGS_VERTICAL) != 0) {
            g.mark_width = uint16_t(init->base_width - 4), g.mark_height = uint16_t(init->base_width - 2);
        } else {
            g.mark_width = uint16_t(init->base_height - 4), g.mark_height = uint16_t(init->base_height - 2);
        }
        break;
    case GADGET_TYPE_SCROLLBAR:
        // A scroll bar gets this fixed range in place of the one copied from init above.
        g.min = 0, g.max = 64, g.step = 1, g.init_val = 0;
        g.mark_width = 4;
        break;
    case GADGET_TYPE_STRING:
        std::snprintf(d->text, sizeof(d->text), "%s", "String Gadget");
        g.data = d->text;
        // The limit of 250 characters stays below the 256 bytes of the record's buffer, leaving
        // room for the terminator.
        g.max = PAGE_STRING_MAX;
        g.words[0] = sizeof(d->text);
        break;
    case GADGET_TYPE_COLOUR_FLAT:
        d->rgba = {128, 128, 128, 255};
        g.data = &colour;
        break;
    default:
        break;
    }
    t_List &list = page->gadgets->gadgets;
    CreateObject(&page->gadgets->handler, const_cast<char *>(kind.nodename), &g);
    t_Node *last = list.tailpred;
    // CreateObject's result isn't used here; success is read from the list's tail. An empty list
    // has no real last node, and after a refusal the tail is an older gadget, whose user word
    // points to another record.
    if (last == nullptr || last->pred == nullptr || last->type != NT_GADGET ||
        reinterpret_cast<t_gadget *>(last)->userdata != reinterpret_cast<uintptr_t>(d)) {
        FreeDesignRecord(d);
        return nullptr;
    }
    auto *gadget = reinterpret_cast<t_gadget *>(last);
    gadget->control = EditGadgetControl;
    gadget->itemcode = itemcode;
    gadget->previous = init->tab[0];
    gadget->next = init->tab[1];
    // From here the link runs both ways: the gadget's user word leads to the record, and the
    // record to the gadget.
    d->gadget = gadget;
    d->tool = tool;
    d->itemcode = itemcode;
    d->designaction = kind.group ? 0 : PAGE_DESIGN_ACTION;
    // The created bit belongs to the editor and must stay out of the design flags, which are
    // saved: a text's kind flags leave only the no-border flag.
    d->designflags = flags & ~PAGE_GADGET_CREATED;
    if (kind.labelled) {
        std::snprintf(d->label, sizeof(d->label), "%s", kind.nodename);
    }
    // Example contents wait until now because they need the finished gadget's own list or tree.
    switch (kind.type) {
    case GADGET_TYPE_LIST_BOX:
        AddEntries(page, GADGET_TYPE_LIST_BOX, GetListBox(gadget), 16, "Example List box entry %u");
        break;
    case GADGET_TYPE_DROP_BOX:
        AddEntries(page, GADGET_TYPE_DROP_BOX, GetDropBox(gadget), 10, "Example Drop box entry %u");
        break;
    case GADGET_TYPE_TREE:
        FillTree(gadget);
        break;
    default:
        break;
    }
    return gadget;
}
