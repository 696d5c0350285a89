// Editing a page with posted mouse and key messages: creation with the active tool, the
// selection, drags and their threshold, sizing by the handles, the marks and handles of a
// frame, the keys, and input that must change nothing.
#include <gtest/gtest.h>

#include "gadget/slider.h"
#include "intuition/editaids.h"
#include "plugins/layoutbench/tests/layoutbench_fixture.h"

namespace {

using lbtest::PageTest;

// Drives the page editor mainly through posted messages: a test makes gadgets, posts presses,
// moves, releases or keys, then reads back the gadget, the document and the mouse state. X and Y
// turn a page position into the one to post, and CX and CY give a point on a gadget. Positions on
// screen and the document's single gadget are read after Frames has run, so keep those calls ahead
// of such checks. Marks, the active tool and the modified flag carry over between the steps of a
// test, so their order matters.
class Editing : public PageTest {};

TEST_F(Editing, AClickWithAToolMakesAZeroSizedGadgetAndTheSelectorComesBack)
{
    // Tool 12 makes a button. Press and release fall on the same point, so the position comes from
    // the click and the size stays 0 by 0.
    SetActiveToolBarEntry(lb->toolbar, 12);
    Post(ACT_LMOUSE_DOWN, X(50), Y(60));
    Post(ACT_LMOUSE_UP, X(50), Y(60));
    ASSERT_EQ(Count(), 1u);
    t_gadget *g = Last();
    EXPECT_EQ(g->type, GADGET_TYPE_BUTTON);
    EXPECT_EQ(g->basex, 50);
    EXPECT_EQ(g->basey, 60);
    EXPECT_EQ(g->width, 0);
    EXPECT_EQ(g->height, 0);
    EXPECT_EQ(Active(), 0) << "back to the selector";
    EXPECT_EQ(doc->lasttool, 12);
    EXPECT_TRUE(Marked(g));
    EXPECT_TRUE(IsPageModified(doc));
    Frames(3);   // the marks and handles of a zero-sized gadget draw
    // The key swaps the selector with doc->lasttool, so two presses go from 0 to 12 and back to 0.
    Key(PAGE_KEY_SWAP_TOOL);
    EXPECT_EQ(Active(), 12) << "z brings the last tool back";
    Key(PAGE_KEY_SWAP_TOOL);
    EXPECT_EQ(Active(), 0);
}

TEST_F(Editing, ABandWithAToolMakesTheGadgetOverIt)
{
    // The arguments are the tool, then x, y, width and height on the page. The orientation is
    // checked in designflags, the flags kept for the design, and the tool number decides it: 4
    // gives horizontal, 5 vertical.
    t_gadget *g = Draw(4, 30, 40, 120, 20);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->type, GADGET_TYPE_SLIDER);
    EXPECT_EQ(g->basex, 30);
    EXPECT_EQ(g->basey, 40);
    EXPECT_EQ(g->width, 120);
    EXPECT_EQ(g->height, 20);
    EXPECT_NE(PageGadgetOf(g)->designflags & GADGET_FLAGS_HORIZONTAL, 0u) << "\"Vertical Slider\" is horizontal";
    t_gadget *h = Draw(5, 200, 40, 20, 120);
    EXPECT_NE(PageGadgetOf(h)->designflags & GADGET_FLAGS_VERTICAL, 0u) << "\"Horizontal Slider\" is vertical";
}

TEST_F(Editing, ClicksSelectAndToggle)
{
    t_gadget *a = Make(12, 20, 20, 80, 24);
    t_gadget *b = Make(12, 150, 20, 80, 24);
    struct Case {
        t_gadget *on;
        uint16_t qualifier;
        bool a, b;
        const char *why;
    };
    // The rows run in order on the same two gadgets, and each starts from the marks the row before
    // left. The fifth row, for instance, expects b unmarked only because the fourth toggled it
    // off. Moving or dropping a row changes what the later ones must expect.
    const Case cases[] = {
        {a, 0, true, false, "a click selects its gadget alone"},
        {b, 0, false, true, "and another one alone"},
        {a, PAGE_QUAL_TOGGLE, true, true, "0x8 toggles a mark on"},
        {b, PAGE_QUAL_TOGGLE, true, false, "and off"},
        {b, PAGE_QUAL_ADD, true, false, "0x1 leaves the marks as they are"},
        {b, PAGE_QUAL_TOGGLE, true, true, "toggled on again"},
    };
    for (const Case &c : cases) {
        Post(ACT_LMOUSE_DOWN, CX(c.on), CY(c.on), c.qualifier);
        Post(ACT_LMOUSE_UP, CX(c.on), CY(c.on), c.qualifier);
        EXPECT_EQ(Marked(a), c.a) << c.why;
        EXPECT_EQ(Marked(b), c.b) << c.why;
    }
    // The last row leaves both gadgets marked. Handles belong to a single marked gadget, so
    // doc->single has to be null here and is set again once a plain click leaves a marked alone.
    Frames(2);
    EXPECT_EQ(doc->single, nullptr) << "two marked: no handles";
    Post(ACT_LMOUSE_DOWN, CX(a), CY(a));
    Post(ACT_LMOUSE_UP, CX(a), CY(a));
    Frames(2);
    EXPECT_EQ(doc->single, a) << "one marked: its handles";
}

TEST_F(Editing, ADragMovesOnlyPastItsThreshold)
{
    struct Case {
        int16_t dx, dy;
        int16_t x, y;
        bool modified;
        const char *why;
    };
    // An axis has to pass 4 pixels before the drag counts, and one axis is enough. After that the
    // whole distance applies, with the threshold not taken off: 5 pixels right takes x from 100 to
    // 105, and 7 up takes y from 100 to 93.
    const Case cases[] = {
        {4, 4, 100, 100, false, "4 pixels each way: nothing moves"},
        {5, 0, 105, 100, true, "5 pixels on one axis: the full distance"},
        {0, -7, 100, 93, true, "upward too"},
        {30, 12, 130, 112, true, "a long drag"},
    };
    for (const Case &c : cases) {
        t_gadget *g = Make(12, 100, 100, 60, 20);
        // Making the gadget can itself mark the page modified, so the flag is cleared to let the
        // later check speak for the drag alone.
        MarkPageModified(doc, false);
        Drag(CX(g), CY(g), int16_t(CX(g) + c.dx), int16_t(CY(g) + c.dy));
        EXPECT_EQ(g->basex, c.x) << c.why;
        EXPECT_EQ(g->basey, c.y) << c.why;
        EXPECT_EQ(IsPageModified(doc), c.modified) << c.why;
        // The release has to clear the dragged flag, the held and moving modes, the tracking and
        // the pointer image, also in the first row, where the press never became a move.
        EXPECT_EQ(g->flags & PAGE_GADGET_DRAGGED, 0u) << c.why;
        EXPECT_EQ(doc->mode & (PAGE_MODE_HELD | PAGE_MODE_MOVING), 0) << c.why;
        EXPECT_EQ(page->track, nullptr) << c.why;
        EXPECT_EQ(GetBorderMouseImage(), 0) << c.why;
        RemovePageGadget(doc, g);
    }
}

TEST_F(Editing, AGadgetFromTheRightMovesTheOtherWay)
{
    t_gadget *g = Make(12, 100, 100, 60, 20, GADGET_FLAGS_FROM_RIGHT);
    Frames(2);
    const int16_t before = g->screen.x;
    // basex counts from the right edge here, so moving 20 pixels right lowers it from 100 to 80
    // while the position on screen rises by 20.
    Drag(CX(g), CY(g), int16_t(CX(g) + 20), CY(g));
    EXPECT_EQ(g->basex, 80) << "measured from the right edge";
    Frames(2);
    EXPECT_EQ(g->screen.x, before + 20) << "on screen it followed the mouse";
}

TEST_F(Editing, SizingByTheHandles)
{
    t_gadget *g = Make(12, 100, 100, 60, 30);
    Post(ACT_LMOUSE_DOWN, CX(g), CY(g));
    Post(ACT_LMOUSE_UP, CX(g), CY(g));
    Frames(2);
    // The press below finds a handle of g only if g is the single marked gadget, so the test stops
    // here if it is not.
    ASSERT_EQ(doc->single, g);
    // The top-left handle dragged past the opposite corner.
    const int16_t hx = int16_t(g->screen.x - 3), hy = int16_t(g->screen.y - 3);
    Post(ACT_LMOUSE_DOWN, hx, hy);
    EXPECT_EQ(doc->resizehandle, 5);
    EXPECT_EQ(GetBorderMouseImage(), 4);
    Move(int16_t(hx + 200), int16_t(hy + 200));
    Post(ACT_LMOUSE_UP, int16_t(hx + 200), int16_t(hy + 200));
    EXPECT_EQ(g->width, PAGE_MIN_GADGET);
    EXPECT_EQ(g->height, PAGE_MIN_GADGET);
    // Dragging the top-left handle moves the left edge and keeps the right one at 100 + 60 = 160.
    // With the width held at its least value, the left edge stops at 160 - 16 = 144 instead of
    // crossing over.
    EXPECT_EQ(g->basex, 100 + 60 - 16) << "the right edge stayed";
    EXPECT_EQ(doc->resizehandle, 0);
    EXPECT_EQ(GetBorderMouseImage(), 0);

    // 6 pixels outside the bottom-right corner of an unmarked gadget.
    t_gadget *other = Make(12, 250, 150, 40, 20);
    ClearAllMarkedGadgets(other);
    Frames(1);
    // The last pixel column of the gadget is at x + width - 1, so x + width + 5 lies 6 pixels
    // beyond it; the same goes for y.
    const int16_t cx = int16_t(other->screen.x + other->width + 5), cy = int16_t(other->screen.y + other->height + 5);
    Post(ACT_LMOUSE_DOWN, cx, cy);
    EXPECT_EQ(doc->resizehandle, 7);
    EXPECT_EQ(doc->current, other);
    EXPECT_TRUE(Marked(other));
    Move(int16_t(cx + 20), int16_t(cy + 10));
    Post(ACT_LMOUSE_UP, int16_t(cx + 20), int16_t(cy + 10));
    // The edge jumps to the mouse and does not keep the offset of the press: 5 pixels outside plus
    // 20 moved adds 25 to the width, and 5 plus 10 adds 15 to the height.
    EXPECT_EQ(other->width, 40 + 25) << "the corner followed the mouse";
    EXPECT_EQ(other->height, 20 + 15);
}

TEST_F(Editing, ASizedSliderLaysItsKnobOutAgain)
{
    t_gadget *g = Make(4, 100, 100, 120, 16);   // GADGET_FLAGS_HORIZONTAL
    Post(ACT_LMOUSE_DOWN, CX(g), CY(g));
    Post(ACT_LMOUSE_UP, CX(g), CY(g));
    Frames(2);
    // The bottom handle dragged 10 pixels down.
    const int16_t hx = CX(g), hy = int16_t(g->screen.y + g->height + 3);
    Post(ACT_LMOUSE_DOWN, hx, hy);
    EXPECT_EQ(doc->resizehandle, 2);
    EXPECT_EQ(GetBorderMouseImage(), 3);
    Move(hx, int16_t(hy + 10));
    Post(ACT_LMOUSE_UP, hx, int16_t(hy + 10));
    const auto *s = static_cast<const T_SLIDER *>(g->typedata);
    EXPECT_EQ(g->height, 16 + 3 + 10) << "the edge goes to the mouse, pressed 3 pixels into the handle";
    // Sizing must lay the knob out anew. A new slider's knob follows its thickness, less 4 and
    // less 2, which for a height of 16 would give 12 by 14; after sizing to a height of 29 it is 8
    // wide and 25 high.
    EXPECT_EQ(s->knobwidth, 8);
    EXPECT_EQ(s->knobheight, 29 - 4);
    EXPECT_TRUE(IsPageModified(doc));
}

TEST_F(Editing, TheBandMarksWhatItTouches)
{
    t_gadget *a = Make(12, 20, 20, 40, 20);
    t_gadget *b = Make(12, 100, 20, 40, 20);
    t_gadget *c = Make(12, 20, 150, 40, 20);
    ClearAllMarkedGadgets(a);
    // The drag starts on bare page with the selector active, so it draws a band instead of moving
    // a gadget. The band covers 10 to 150 across and 10 to 60 down: a and b lie inside it, and c
    // starts at y 150, below it.
    Drag(X(10), Y(10), X(150), Y(60));
    EXPECT_TRUE(Marked(a));
    EXPECT_TRUE(Marked(b));
    EXPECT_FALSE(Marked(c));
    EXPECT_EQ(doc->bandactive, 0);
    EXPECT_EQ(Count(), 3u) << "the selector makes nothing";
}

TEST_F(Editing, TheKeysOfThePage)
{
    t_gadget *a = Make(12, 20, 20, 40, 20);
    t_gadget *b = Make(12, 100, 20, 40, 20);
    ClearAllMarkedGadgets(a);
    // The mark is set by hand so that only a carries it. PageKey then acts on the marked gadgets
    // and returns whether it took the key.
    a->flags |= PAGE_GADGET_MARKED;
    EXPECT_TRUE(PageKey(doc, PAGE_KEY_BOLD));
    EXPECT_NE(PageGadgetOf(a)->designflags & GADGET_FLAGS_BOLD, 0u);
    EXPECT_EQ(PageGadgetOf(b)->designflags & GADGET_FLAGS_BOLD, 0u);
    EXPECT_TRUE(PageKey(doc, PAGE_KEY_ITALICS));
    EXPECT_NE(a->flags & GADGET_FLAGS_ITALICS, 0u);
    EXPECT_TRUE(PageKey(doc, PAGE_KEY_BOLD));
    EXPECT_EQ(PageGadgetOf(a)->designflags & GADGET_FLAGS_BOLD, 0u) << "a toggle";
    EXPECT_FALSE(PageKey(doc, PAGE_KEY_ESCAPE)) << "not in tab-order mode";
    // Escape is taken only while this mode is on, and taking it ends the mode. The bit is set
    // directly here to reach that case.
    doc->mode |= PAGE_MODE_TAB_ORDER;
    EXPECT_TRUE(PageKey(doc, PAGE_KEY_ESCAPE));
    EXPECT_EQ(doc->mode & PAGE_MODE_TAB_ORDER, 0);
    Post(ACT_LMOUSE_DOWN, CX(a), CY(a));
    Post(ACT_LMOUSE_UP, CX(a), CY(a));
    Key(PAGE_KEY_DELETE);
    EXPECT_EQ(Count(), 1u) << "Delete posted on the page";
    EXPECT_EQ(FirstPageGadget(page), b);
}

TEST_F(Editing, TheGadgetMenuIsSetEachTimeItOpens)
{
    t_gadget *g = Make(12, 100, 100, 60, 20);
    // The item found is dereferenced at once, so pass only codes that the gadget menu holds.
    const auto disabled = [&](uint32_t code) {
        return (FindMenuByItemCode(&lb->gadgetmenu, code)->flags & MENUF_DISABLED) != 0;
    };
    ClearAllMarkedGadgets(g);
    FindModMenuFlags(&lb->gadgetmenu, 0xE001, MENUF_DISABLED, 0, 1);
    Post(ACT_RMOUSE_DOWN, CX(g), CY(g));
    EXPECT_TRUE(disabled(0xE001)) << "Cut";
    EXPECT_TRUE(disabled(0xE005)) << "no mark: no align";
    EXPECT_TRUE(disabled(0xE006));
    EXPECT_FALSE(disabled(0xE002)) << "Copy";
    Post(ACT_RMOUSE_UP, CX(g), CY(g));
    // Drops the context left by the first opening, so that the second press opens the menu afresh
    // and its items are set again, now with a mark present.
    LooseAllContext();
    g->flags |= PAGE_GADGET_MARKED;
    Post(ACT_RMOUSE_DOWN, CX(g), CY(g));
    EXPECT_FALSE(disabled(0xE005));
    EXPECT_FALSE(disabled(0xE006));
    Post(ACT_RMOUSE_UP, CX(g), CY(g));
}

TEST_F(Editing, InputThatChangesNothing)
{
    struct Case {
        uint16_t type;
        int16_t x, y;
        const char *why;
    };
    const Case cases[] = {
        {ACT_LMOUSE_DOWN, -30000, -30000, "far outside"},
        {ACT_LMOUSE_UP, 32000, 32000, "far outside"},
        {ACT_RMOUSE_DOWN, -1, 479, "the screen's edge"},
        {ACT_LMOUSE_DBL, 600, 5, "the main window"},
        {ACT_WHEEL_FORWARD, 100, 100, "the wheel"},
    };
    for (const Case &c : cases) {
        Post(c.type, c.x, c.y);
    }
    // Each code goes both ways, as a posted key and straight to PageKey. Delete, bold and Escape
    // are real page keys, but with no gadget marked and tab-order mode off they have nothing to
    // act on.
    for (uint16_t code : {uint16_t(1), uint16_t(500), uint16_t(0xFFFF), uint16_t(PAGE_KEY_DELETE),
                          uint16_t(PAGE_KEY_BOLD), uint16_t(PAGE_KEY_ESCAPE)}) {
        Key(code);
        PageKey(doc, code);
    }
    // The page is still empty, so these calls meet no gadgets, no marks and no earlier edits. They
    // must return without making a gadget or setting the modified flag.
    PageUndo(page);
    PageRedo(page);
    DeleteMarkedGadgets(page);
    ToggleMarkedFlag(page, GADGET_FLAGS_BOLD);
    SetTabLinks(page);
    SetTabOrderFromLinks(page);
    EXPECT_EQ(Count(), 0u);
    EXPECT_FALSE(IsPageModified(doc));
}

TEST_F(Editing, ContextLossFreesTheMouse)
{
    t_gadget *g = Make(12, 100, 100, 60, 20);
    Post(ACT_LMOUSE_DOWN, CX(g), CY(g));
    EXPECT_NE(doc->mode & PAGE_MODE_HELD, 0);
    // The button is still down at this point: losing the context has to undo the hold by itself,
    // without waiting for a release.
    LooseAllContext();
    EXPECT_EQ(doc->mode & PAGE_MODE_HELD, 0);
    EXPECT_EQ(page->track, nullptr);
    EXPECT_EQ(GetBorderMouseImage(), 0);
    Post(ACT_LMOUSE_DOWN, X(300), Y(200));
    EXPECT_EQ(doc->bandactive, 1);
    // The window goes while the band is active, so page and doc must not be used after this line;
    // the rest looks only at the mouse handler.
    RemoveWindow(page);
    Frames(2);
    // The cast relies on the list node being at the start of the handler. Limits of 0 to 639 span
    // the full width, so no narrower range from the band remains; if no such handler is listed,
    // the check is skipped.
    const T_MOUSEREAD_HANDLER *read = reinterpret_cast<T_MOUSEREAD_HANDLER *>(FindNode(_IntBase.controllist.head, "mouseread"));
    if (read != nullptr) {
        EXPECT_EQ(read->minx, 0);
        EXPECT_EQ(read->maxx, 639) << "a page closed during a band leaves the mouse free";
    }
}

}  // namespace
