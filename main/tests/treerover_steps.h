// Driving the Treerover of a whole-program run with the pointer: its menu strip's titles and
// boxes, the lines of its tree, and the steps that open a path of entries and select the last.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "gadget/gadget.h"
#include "gadget/tree.h"
#include "intuition/tests/harness.h"
#include "intuition/menu.h"
#include "intuition/menubox.h"
#include "limner/font.h"
#include "main/tests/desktop_steps.h"
#include "platform/events.h"
#include "tools/treerover/treerover.h"

namespace treeroversteps {

using desktopsteps::Step;

// The title of the Treerover's menu strip with that text, or null.
inline t_Menu *StripTitle(const char *text)
{
    t_Window *w = TreeroverWindow();
    t_List *strip = w != nullptr && w->menus != nullptr ? &w->menus->strip : nullptr;
    for (t_Node *n = strip != nullptr ? strip->head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *title = reinterpret_cast<t_Menu *>(n);
        if (title->text.text != nullptr && std::string(title->text.text) == text) {
            return title;
        }
    }
    return nullptr;
}

// The menu's box is the open one.
inline bool BoxOpen(const t_Menu *menu)
{
    const auto *boxes = reinterpret_cast<const T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler());
    return menu != nullptr && boxes != nullptr && (boxes->state & MBS_OPEN) != 0 && boxes->current == menu;
}

// A left click at the point, the pointer moved there first; two clicks make a double click.
inline void Click(int32_t x, int32_t y, uint8_t clicks = 1)
{
    platform::PushMotionEvent(x, y);
    for (uint8_t c = 1; c <= clicks; c++) {
        platform::PushButtonEvent(platform::BUTTON_LEFT, true, c, x, y);
        platform::PushButtonEvent(platform::BUTTON_LEFT, false, c, x, y);
    }
}

// The text a print gives in font mode 0, recorded rather than drawn.
inline std::string PrintedText(const std::function<void()> &print)
{
    const uint32_t mode = _FontBase.mode;
    SetFontMode(0);
    PrepareTextBuffer();
    print();
    SetFontMode(mode);
    std::string all;
    for (const inttest::Recorded &r : inttest::RecordQueued()) {
        if (r.kind == inttest::Recorded::Text) {
            all += r.text;
        }
    }
    PrepareTextBuffer();
    return all;
}

inline t_gadget *TreeGadget()
{
    return TreeroverWindow() != nullptr ? FindGadgetByItemCode(TreeroverWindow(), 1) : nullptr;
}

// The line of the entry counted from the tree's first shown line; false when it is in no open
// branch.
inline bool TreeLineIndex(const T_TREE_ENTRY *e, int32_t &line)
{
    t_Tree *tree = TreeroverTree();
    if (tree == nullptr || e == nullptr || IsListEmpty(&tree->contents)) {
        return false;
    }
    uint32_t found = 0;
    line = int32_t(GetBranchOffset(reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head),
                                   const_cast<T_TREE_ENTRY *>(e), &found)) -
           tree->top;
    return found != 0;
}

// The screen point of the entry's line; false when the line is not shown.
inline bool TreeLine(const T_TREE_ENTRY *e, int32_t &x, int32_t &y)
{
    int32_t line = 0;
    t_gadget *g = TreeGadget();
    if (g == nullptr || !TreeLineIndex(e, line) || line < 0 || line >= TreeroverTree()->visible) {
        return false;
    }
    x = g->screen.x + g->screen.w / 2;
    y = g->screen.y + line * TreeLineHeight() + TreeLineHeight() / 2;
    // The last line may lie partly under the horizontal bar.
    const t_Tree *tree = TreeroverTree();
    const int32_t bottom =
        (tree->flags & TREE_HORIZONTAL_SHOWN) != 0 ? tree->horizontal.screen.y : g->screen.y + g->screen.h;
    return y + TreeLineHeight() / 2 <= bottom;
}

// The entry's line is shown; when it is in an open branch but scrolled away, one wheel notch
// over the tree towards it (a step's readiness, looked at once a pass).
inline bool ScrolledTo(const T_TREE_ENTRY *e)
{
    int32_t x = 0, y = 0, line = 0;
    if (TreeLine(e, x, y)) {
        return true;
    }
    t_gadget *g = TreeGadget();
    if (g != nullptr && TreeLineIndex(e, line)) {
        platform::PushMotionEvent(g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2);
        platform::PushWheelEvent(line < 0 ? 1 : -1);
    }
    return false;
}

// "Title", "Item" picked from the Treerover's strip with the pointer.
inline std::vector<Step> PickFromStrip(const char *title, const char *item)
{
    return {
        {[title] {
             const t_Menu *t = StripTitle(title);
             return TreeroverRoot() != nullptr && t != nullptr && t->w != 0;
         },
         [title] {
             const t_Menu *t = StripTitle(title);
             platform::PushMotionEvent(t->x + t->w / 2, t->y + t->h / 2);
         }},
        {[] { return CurrentWindowManager()->under == TreeroverWindow(); },
         [title] {
             const t_Menu *t = StripTitle(title);
             Click(t->x + t->w / 2, t->y + t->h / 2);
         }},
        {[title, item] {
             t_Menu *box = StripTitle(title);
             return BoxOpen(box) && desktopsteps::Placed(box, desktopsteps::ItemOf(box, item));
         },
         [title, item] {
             t_Menu *box = StripTitle(title);
             const t_Menu *i = desktopsteps::ItemOf(box, item);
             Click(box->boxx + box->boxw / 2, i->y + i->h / 2);
         }},
    };
}

// Each entry that `path` gives in turn opened by a double click on its line (scrolled to
// first), and the last selected by a click: the entries a user follows to a page.
inline std::vector<Step> FollowTree(std::vector<std::function<T_TREE_ENTRY *()>> path)
{
    std::vector<Step> steps;
    for (size_t i = 0; i < path.size(); i++) {
        const auto entry = path[i];
        const bool last = i + 1 == path.size();
        // The pointer onto the line first: a press goes to the window the last display pass
        // found under the pointer.
        steps.push_back({[entry] { return entry() != nullptr && ScrolledTo(entry()); },
                         [entry] {
                             int32_t x = 0, y = 0;
                             TreeLine(entry(), x, y);
                             platform::PushMotionEvent(x, y);
                         }});
        steps.push_back({[entry] {
                             return entry() != nullptr && ScrolledTo(entry()) &&
                                    CurrentWindowManager()->under == TreeroverWindow();
                         },
                         [entry, last] {
                             int32_t x = 0, y = 0;
                             TreeLine(entry(), x, y);
                             Click(x, y, last || (entry()->flags & TREE_ENTRY_OPEN) != 0 ? 1 : 2);
                         }});
        // An opened branch can scroll the tree: the next line is found once it has settled.
        if (!last) {
            steps.push_back({[entry] { return entry() != nullptr && (entry()->flags & TREE_ENTRY_OPEN) != 0; }, [] {}});
            steps.push_back({[] { return true; }, [] {}});
        }
    }
    return steps;
}

}  // namespace treeroversteps
