// The tree's display: the scroll bars it needs, then the lines from the first one shown,
// each with its connectors, box, icon and name.
#include <algorithm>
#include "gadget/combobars.h"
#include "gadget/drawhelpers.h"
#include "gadget/simpletrack.h"
#include "gadget/treeprivate.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

constexpr int16_t kLevelIndent = 16;        // pixels per level
// Offsets from a level's x, left to right: the box covers 17 to 25 across the vertical line at 20,
// the stub runs from 20 to 26, the icon from 28 to 40, and the name starts at 42.
constexpr int16_t kConnector = 20;          // pixels from a level's x to its vertical line
constexpr int16_t kStubEnd = 26;
constexpr int16_t kBoxX = 17, kBoxSize = 8;
constexpr int16_t kIconX = 28, kIconSize = 12;
constexpr int16_t kTextX = 42;
constexpr int16_t kWidthExtra = 32;         // pixels of box and icon before the widest name
constexpr uint32_t kBoxColour = 0xFE000000u;   // alpha 254: drawn with the boxes' translucent fill

uint32_t Bit(uint32_t level)
{
    // The mask has one bit for each of the 32 levels; a shift by 32 or more would be undefined, so
    // such levels give no bit.
    return level < 32 ? 1u << level : 0;
}

uint16_t StyleOf(const T_TREE_ENTRY *e)
{
    // Bold gives 1, italic 2, both 3.
    return uint16_t(((e->flags & TREE_ENTRY_BOLD) != 0 ? 1 : 0) | ((e->flags & TREE_ENTRY_ITALIC) != 0 ? 2 : 0));
}

void DrawConnectors(const T_TREE_ENTRY *e, int16_t x, int16_t y, uint32_t depth, uint32_t mask, int16_t height)
{
    const uint32_t colour = Scheme().EDGE_LO;
    // A set bit below depth means that ancestor's list goes on further down, so its line passes
    // through this row. At depth 2 with x 50 the ancestors' lines are at 38 and 54 and the entry's
    // own is at 70.
    for (uint32_t k = 0; k < depth; k++) {
        if ((mask & Bit(k)) != 0) {
            const int16_t lx = int16_t(x - kLevelIndent * int32_t(depth) + kConnector + kLevelIndent * int32_t(k));
            DrawLine(lx, y, lx, int16_t(y + height), colour);
        }
    }
    const int16_t middle = int16_t(y + height / 2);
    // At the entry's own level the bit means something lies above to join. In a row from 100 to
    // 120 the line starts at 100 with the bit and at 110 without it, and ends at 120 if a sibling
    // follows, else at 110. A lone root entry gets just the stub.
    const int16_t from = (mask & Bit(depth)) != 0 ? y : middle;
    const int16_t to = IsTreeEntry(e->node.succ) ? int16_t(y + height) : middle;
    if (to > from) {
        DrawLine(int16_t(x + kConnector), from, int16_t(x + kConnector), to, colour);
    }
    DrawLine(int16_t(x + kConnector), middle, int16_t(x + kStubEnd), middle, colour);
}

void DrawName(T_TREE_ENTRY *e, int16_t x, int16_t y, int16_t width, int16_t height)
{
    const T_WINCOLOURS &c = Scheme();
    SetFontStyle(StyleOf(e));
    uint32_t text = c.WORK_TEXT;
    if ((e->flags & TREE_ENTRY_SELECTED) != 0) {
        // Drawn first so that icon and name lie on top. The width is the same at every level, so
        // on deeper ones the bar runs past the right edge and relies on the caller's clipping.
        DrawRectangle(int16_t(x + kIconX), y, int16_t(width - kIconX), height, c.MENU_HI);
        text = c.MENU_TEXTHI;
    }
    if (e->bank != nullptr) {
        DrawIconResize(e->bank, e->icon, int16_t(x + kIconX), int16_t(y + height / 2 - kIconSize / 2), kIconSize);
    }
    SetConsoleColour(text);
    SetConsoleXY(int16_t(x + kTextX), y);
    // The name goes in as an argument, so a percent sign in it is printed and not taken as a
    // format.
    Print("%s", e->node.name != nullptr ? e->node.name : "");
}

}  // namespace

int16_t TreeLineHeight()
{
    return int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 4);
}

int16_t DrawTreeLevel(T_TREE_ENTRY *first, int16_t x, int16_t y, int16_t bottom, int16_t width, uint32_t depth,
                      uint32_t mask, int16_t height)
{
    for (t_Node *n = first != nullptr ? &first->node : nullptr; IsTreeEntry(n) && y < bottom; n = n->succ) {
        T_TREE_ENTRY *e = AsTreeEntry(n);
        const bool more = IsTreeEntry(n->succ);
        // Must come before the mask changes: here the bit for depth still says whether a line
        // comes from above. Afterwards it says whether this list goes on, which is what the
        // children need to draw it as an ancestor's line.
        DrawConnectors(e, x, y, depth, mask, height);
        mask = more ? mask | Bit(depth) : mask & ~Bit(depth);
        DrawName(e, x, y, width, height);
        // Kept before y moves to the next row, because the box is drawn after that and belongs to
        // this one.
        const int16_t middle = int16_t(y + height / 2);
        y = int16_t(y + height);
        if (!HasTreeChildren(e)) {
            continue;
        }
        const int16_t boxy = int16_t(middle - kBoxSize / 2);
        if ((e->flags & TREE_ENTRY_OPEN) == 0) {
            DrawPlus(int16_t(x + kBoxX), boxy, kBoxSize, kBoxSize, kBoxColour, 1);
            continue;
        }
        // Levels past the last slot of a path are not shown.
        if (depth + 1 < TREE_BRANCH_LEVELS) {
            // The first child always joins upward to its parent, hence the extra bit. The returned
            // y is where the next sibling goes.
            y = DrawTreeLevel(AsTreeEntry(e->children.head), int16_t(x + kLevelIndent), y, bottom, width, depth + 1,
                              mask | Bit(depth + 1), height);
        }
        DrawMinus(int16_t(x + kBoxX), boxy, kBoxSize, kBoxSize, kBoxColour, 1);
    }
    return y;
}

void DisplayTreeGadget(t_Window *w, t_gadget *g)
{
    t_Tree *tree = TreeOf(g);
    if (tree == nullptr) {
        return;
    }
    const int16_t x = g->screen.x, y = g->screen.y, width = int16_t(g->width), h = int16_t(g->height);
    const int16_t line = TreeLineHeight(), bar = int16_t(_IntBase.prefs.SCROLLBAR_WIDTH);
    if ((tree->flags & TREE_MEASURE) != 0) {
        // Counts whole lines only: 210 pixels at 20 a line give 10. Clearing widest makes the
        // width be measured again below.
        tree->visible = uint16_t(h / line);
        tree->widest = 0;
        tree->flags &= ~TREE_MEASURE;
    }
    DrawFillBox(x, y, uint16_t(width), uint16_t(h), Scheme().WORK_AREA);
    const int32_t count = CountVisibleTreeEntries(&tree->contents);
    const int32_t visible = tree->visible;
    tree->flags &= ~(TREE_HORIZONTAL_SHOWN | TREE_VERTICAL_SHOWN);
    int16_t tw = width;
    if (count > visible) {
        tw = int16_t(tw - bar);
        tree->flags |= TREE_VERTICAL_SHOWN;
    }
    if (tree->widest == 0) {
        tree->widest = GetTreeWidth(&tree->contents, 0);
    }
    if (tree->widest + kWidthExtra > tw) {
        tree->flags |= TREE_HORIZONTAL_SHOWN;
        // The horizontal bar costs one line. With 10 lines and room for 10 no vertical bar was
        // needed, but now only 9 fit, so it is added and narrows the text area as well.
        if (count > visible - 1 && (tree->flags & TREE_VERTICAL_SHOWN) == 0) {
            tw = int16_t(tw - bar);
            tree->flags |= TREE_VERTICAL_SHOWN;
        }
    }
    const bool across = (tree->flags & TREE_HORIZONTAL_SHOWN) != 0;
    const int16_t under = across ? bar : 0;
    if (across) {
        PlaceEmbeddedBar(&tree->horizontal, {x, int16_t(y + h - bar), tw, bar}, tree->widest + bar, tw);
        DisplayScrollBar(w, &tree->horizontal);
    }
    if ((tree->flags & TREE_VERTICAL_SHOWN) != 0) {
        PlaceEmbeddedBar(&tree->vertical, {int16_t(x + tw), y, bar, int16_t(h - under)}, count, visible - (across ? 1 : 0));
        DisplayScrollBar(w, &tree->vertical);
        // The bar's position replaces top only while it has this flag; otherwise a top set
        // elsewhere, as by SetTreeFromSearchIndex, stands. It has to be settled before the path is
        // looked up.
        if ((tree->vertical.flags & GADGET_FLAGS_CURRENT) != 0) {
            tree->top = EmbeddedBarPosition(&tree->vertical);
        }
    }
    const int16_t bottom = int16_t(y + h - 2 - under);
    ClipInsideWindow(int16_t(x + 2), int16_t(y + 2), int16_t(x + tw), bottom);
    T_BRANCHINFO path{};
    // A negative top would turn into a huge line number and lead past the end.
    GetBranchEntry(AsTreeEntry(tree->contents.head), uint32_t(std::max(tree->top, 0)), &path);
    uint32_t depth = path.depth;
    // Depth is made signed because depth - 1 is -1 at the root. Root lines thus start at x - 14,
    // which puts their boxes at x + 3 and their names at x + 28 when not scrolled sideways.
    int16_t lx = int16_t(x + 2 + kLevelIndent * (int32_t(depth) - 1) - (across ? EmbeddedBarPosition(&tree->horizontal) : 0));
    int16_t ly = int16_t(y + 2);
    T_TREE_ENTRY *from = path.entries[depth];
    // Draws the rest of the deepest list, then climbs one level at a time and goes on with the
    // node after each ancestor. With A open over A1 and A2, then B, and top 2, it draws A2 at
    // depth 1 and then B at depth 0.
    for (;;) {
        uint32_t mask = 0;
        for (uint32_t k = 0; k < depth; k++) {
            // A slot at the tail pseudo-node means the ancestor was the last of its list, so no
            // line passes at that level.
            mask |= IsTreeEntry(&path.entries[k]->node) ? Bit(k) : 0;
        }
        // A list shown from its middle continues upward; so does every list below the root.
        const bool real = from != nullptr && IsTreeEntry(&from->node);
        // Only the root list's first entry has nothing above it: its predecessor is the head
        // pseudo-node, which has none itself.
        if (real && (depth > 0 || from->node.pred->pred != nullptr)) {
            mask |= Bit(depth);
        }
        // A slot at the tail draws nothing and returns ly unchanged, so the climb leaves no gap.
        ly = DrawTreeLevel(from, lx, ly, bottom, tw, depth, mask, line);
        if (ly >= bottom || depth == 0) {
            break;
        }
        depth--;
        lx = int16_t(lx - kLevelIndent);
        from = path.entries[depth];
    }
}
