// Undo and redo: the undo list itself, the tool bar's active entry, and the page's history
// of creations and moves driven by posted mouse messages, with the Edit menu's texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intuition/toolbar.h"
#include "intuition/undo.h"
#include "plugins/layoutbench/tests/layoutbench_fixture.h"

namespace {

using lbtest::PageTest;

// Collects what the callbacks did, in order: n for a redo of step n, -n for an undo.
std::vector<int> done;

void RedoStep(void *data)
{
    done.push_back(*static_cast<int *>(data));
}

void UndoStep(void *data)
{
    done.push_back(-*static_cast<int *>(data));
}

// The list hands back a node with room for one int, and the step number is written into it
// afterwards. Adding runs neither callback, so done stays untouched until the first undo or redo.
int Add(T_UNDO_LIST *list, int n)
{
    T_UNDO_NODE *node = AddUndoNode(list, RedoStep, UndoStep, nullptr, sizeof(int), ("step " + std::to_string(n)).c_str());
    EXPECT_NE(node, nullptr);
    *static_cast<int *>(node->data) = n;
    return n;
}

std::string Name(T_UNDO_NODE *node)
{
    return node != nullptr ? node->name : "-";
}

TEST(UndoList, ACursorBetweenDoneAndUndone)
{
    T_UNDO_LIST list{};
    InitUndoList(&list, "page");
    EXPECT_FALSE(CanUndo(&list));
    EXPECT_FALSE(CanRedo(&list));
    EXPECT_FALSE(Undo(&list));
    Add(&list, 1);
    Add(&list, 2);
    Add(&list, 3);
    // Each row applies one operation and gives the names then on either side of the cursor, with
    // "-" for no node on that side. After the three adds the cursor stands behind step 3, so the
    // first undo leaves step 2 to undo and step 3 to redo.
    struct Case {
        char op;       // u undo, r redo, a add (4, 5, ...)
        bool result;
        const char *undo, *redo;
        const char *why;
    };
    const Case cases[] = {
        {'u', true, "step 2", "step 3", "the last step undone"},
        {'u', true, "step 1", "step 2", ""},
        {'r', true, "step 2", "step 3", "redone"},
        {'u', true, "step 1", "step 2", ""},
        {'u', true, "-", "step 1", "everything undone"},
        {'u', false, "-", "step 1", "nothing more to undo"},
        {'r', true, "step 1", "step 2", ""},
        {'a', true, "step 4", "-", "an add drops the redo tail"},
        {'r', false, "step 4", "-", "nothing to redo"},
        {'u', true, "step 1", "step 4", ""},
    };
    int next = 4;
    for (const Case &c : cases) {
        // An add has no result of its own, so its row expects the true set here.
        bool result = true;
        if (c.op == 'u') {
            result = Undo(&list);
        } else if (c.op == 'r') {
            result = Redo(&list);
        } else {
            Add(&list, next++);
        }
        EXPECT_EQ(result, c.result) << c.why;
        EXPECT_EQ(Name(GetCurrentUndoNode(&list)), c.undo) << c.why;
        EXPECT_EQ(Name(GetCurrentRedoNode(&list)), c.redo) << c.why;
    }
    // The two rows that return false and the add leave no trace: -3, -2, then 2 redone, -2, -1,
    // then 1 redone, and -4 for the step that replaced the tail.
    EXPECT_EQ(done, (std::vector<int>{-3, -2, 2, -2, -1, 1, -4}));
    // An undone step still counts. Steps 2 and 3 went when step 4 was added, which leaves step 1
    // and the undone step 4.
    EXPECT_EQ(list.count, 2u);
    EmptyUndoList(&list);
    EXPECT_FALSE(CanUndo(&list));
    EXPECT_FALSE(CanRedo(&list));
}

TEST(UndoList, TheHistoryKeepsTheLast256)
{
    T_UNDO_LIST list{};
    InitUndoList(&list, "page");
    // 300 adds against a limit of 256 push out steps 1 to 44, so step 45 is the oldest left and
    // the one to redo once everything is undone.
    for (int i = 1; i <= 300; i++) {
        Add(&list, i);
    }
    EXPECT_EQ(list.count, UNDO_LIST_LIMIT);
    int undone = 0;
    while (Undo(&list)) {
        undone++;
    }
    EXPECT_EQ(undone, 256);
    EXPECT_EQ(Name(GetCurrentRedoNode(&list)), "step 45") << "the oldest were dropped first";
    EmptyUndoList(&list);
}

class Undoing : public PageTest {
protected:
    // The string copies the character array before the temporary T_UNDO_TEXTS is destroyed, so the
    // result may outlive the call.
    std::string UndoText() { return GetUndoTexts(doc).undo; }
    std::string RedoText() { return GetUndoTexts(doc).redo; }
};

TEST_F(Undoing, TheToolBarsActiveEntry)
{
    ASSERT_EQ(lb->toolbar->count, PAGE_TOOLBAR_ENTRIES);
    EXPECT_EQ(Active(), 0);
    EXPECT_STREQ(GetToolBarEntry(lb->toolbar, 0)->name, "Selector");
    EXPECT_STREQ(GetToolBarEntry(lb->toolbar, 13)->name, "Dropbox");
    EXPECT_EQ(GetToolBarEntry(lb->toolbar, 5)->itemcode, 0xF00Du);
    SetActiveToolBarEntry(lb->toolbar, 7);
    EXPECT_EQ(Active(), 7);
    // The entries are numbered from 0 and "Dropbox" at 13 is the last, so 14 is the first index
    // out of range.
    SetActiveToolBarEntry(lb->toolbar, 14);
    EXPECT_EQ(Active(), 7) << "past the end: nothing";
    // A click on entry 12 ("Button").
    t_gadget *button = GetToolBarEntry(lb->toolbar, 12)->gadget;
    Post(ACT_LMOUSE_DOWN, CX(button), CY(button));
    Post(ACT_LMOUSE_UP, CX(button), CY(button));
    EXPECT_EQ(Active(), 12);
    EXPECT_NE(button->flags & GADGET_FLAGS_PRESSED, 0u) << "shown pressed";
    // Entry 7 was made active by the call above, so this shows that activating 12 also releases
    // the entry active before.
    EXPECT_EQ(GetToolBarEntry(lb->toolbar, 7)->gadget->flags & GADGET_FLAGS_PRESSED, 0u);
}

TEST_F(Undoing, CreateMoveAndUndoTwice)
{
    t_gadget *g = Draw(12, 40, 40, 80, 24);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(UndoText(), "Undo Create gadget");
    // The drag takes basex from 40 to 70. The move entry holds both positions, and the first undo
    // brings back 40.
    Drag(CX(g), CY(g), int16_t(CX(g) + 30), int16_t(CY(g) + 10));
    EXPECT_EQ(g->basex, 70);
    EXPECT_EQ(UndoText(), "Undo Move gadget");
    EXPECT_TRUE(IsPageModified(doc));
    PageUndo(page);
    EXPECT_EQ(g->basex, 40) << "the move undone";
    EXPECT_EQ(RedoText(), "Redo Move gadget");
    // This undo removes the gadget itself, so g must not be read from here on.
    PageUndo(page);
    EXPECT_EQ(Count(), 0u) << "the button is gone";
    const T_UNDO_TEXTS t = GetUndoTexts(doc);
    EXPECT_STREQ(t.undo, "Undo");
    EXPECT_FALSE(t.canundo);
    EXPECT_FALSE(IsPageModified(doc)) << "an emptied history clears the mark";
    // The Edit menu's items get the same texts and states: undo falls back to the bare word and is
    // disabled, while redo names the creation.
    UpdateUndoMenuItems(lb->undoitem, lb->redoitem, doc);
    ASSERT_NE(lb->undoitem, nullptr);
    EXPECT_STREQ(lb->undoitem->text.text, "Undo");
    EXPECT_NE(lb->undoitem->flags & MENUF_DISABLED, 0);
    EXPECT_STREQ(lb->redoitem->text.text, "Redo Create gadget");
    EXPECT_EQ(lb->redoitem->flags & MENUF_DISABLED, 0);

    // Redo brings the button back with its kind's name and label, at its place.
    PageRedo(page);
    ASSERT_EQ(Count(), 1u);
    // The redo builds a new gadget, which has to be fetched again because g points to the removed
    // one.
    t_gadget *back = Last();
    EXPECT_STREQ(back->name.text, "New Button");
    EXPECT_STREQ(PageGadgetOf(back)->label, "New Button");
    EXPECT_EQ(back->basex, 40);
    EXPECT_EQ(back->width, 80);
    EXPECT_TRUE(IsPageModified(doc));
}

TEST_F(Undoing, ThreeMarkedGadgetsMovedAreThreeEntries)
{
    t_gadget *a = Make(12, 20, 20, 40, 20);
    t_gadget *b = Make(12, 100, 20, 40, 20);
    t_gadget *c = Make(12, 180, 20, 40, 20);
    // The marks are set by hand so that all three gadgets count as selected, whatever Make left
    // marked.
    ClearAllMarkedGadgets(a);
    for (t_gadget *g : {a, b, c}) {
        g->flags |= PAGE_GADGET_MARKED;
    }
    // Only b is dragged, by 40 downwards, yet a and c follow from 20 to 60 because they are marked
    // too.
    Drag(CX(b), CY(b), CX(b), int16_t(CY(b) + 40));
    EXPECT_EQ(a->basey, 60);
    EXPECT_EQ(c->basey, 60);
    EXPECT_EQ(doc->undo.count, 3u);
    // A group move has no common entry, so it takes one undo per gadget to bring all three back.
    // The count of 3 above also shows that Make records nothing.
    for (int i = 0; i < 3; i++) {
        PageUndo(page);
    }
    EXPECT_EQ(a->basey, 20);
    EXPECT_EQ(b->basey, 20);
    EXPECT_EQ(c->basey, 20);
    EXPECT_FALSE(CanUndo(&doc->undo));
}

TEST_F(Undoing, AResizeIsAMove)
{
    t_gadget *g = Make(12, 100, 100, 60, 30);
    Post(ACT_LMOUSE_DOWN, CX(g), CY(g));
    Post(ACT_LMOUSE_UP, CX(g), CY(g));
    Frames(2);
    // Whatever the click recorded is undone first. With the undo side empty, the "Undo Move
    // gadget" text below can come only from the resize.
    while (CanUndo(&doc->undo)) {
        PageUndo(page);
    }
    // The point lies 3 pixels beyond the lower right corner, outside the gadget, where the drag
    // changes the size and not the position.
    const int16_t hx = int16_t(g->screen.x + g->width + 3), hy = int16_t(g->screen.y + g->height + 3);
    Post(ACT_LMOUSE_DOWN, hx, hy);
    Move(int16_t(hx + 20), int16_t(hy + 20));
    Post(ACT_LMOUSE_UP, int16_t(hx + 20), int16_t(hy + 20));
    EXPECT_EQ(UndoText(), "Undo Move gadget");
    PageUndo(page);
    // A move entry holds width and height beside the position, so its undo restores 60 by 30.
    EXPECT_EQ(g->width, 60);
    EXPECT_EQ(g->height, 30);
}

TEST_F(Undoing, EntriesOfAGadgetThatIsGoneDoNothing)
{
    t_gadget *g = Draw(12, 40, 40, 80, 24);
    Drag(CX(g), CY(g), int16_t(CX(g) + 30), CY(g));
    // The count is taken before the delete, which must neither add an entry nor drop one.
    const uint32_t entries = doc->undo.count;
    Key(PAGE_KEY_DELETE);
    ASSERT_EQ(Count(), 0u);
    EXPECT_EQ(doc->undo.count, entries) << "a delete drops no history";
    PageUndo(page);   // the move of the deleted gadget
    // The creation's undo finds no gadget with its id, so it does not note a removal, and the redo
    // below therefore makes nothing.
    PageUndo(page);
    EXPECT_EQ(Count(), 0u) << "nothing touched";
    PageRedo(page);
    PageRedo(page);
    EXPECT_EQ(Count(), 0u) << "a deleted gadget is not made again";
}

TEST_F(Undoing, ARedoneCreationTakesBackItsEntries)
{
    t_gadget *g = Draw(12, 40, 40, 80, 24);
    Drag(CX(g), CY(g), int16_t(CX(g) + 30), CY(g));
    ASSERT_EQ(g->basex, 70);
    // Undo the move and the creation, redo the creation: the older move acts on the new one.
    PageUndo(page);
    // Undoing goes on until the gadget is gone, so the test does not depend on how many entries
    // the drawing and the drag left.
    while (Count() > 0) {
        PageUndo(page);
    }
    PageRedo(page);
    t_gadget *again = Last();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->basex, 40);
    // The remaining redo is the move recorded for the first gadget. It reaches the new one because
    // the redone creation gave it the old id, and its stored x of 70 is applied.
    while (CanRedo(&doc->undo)) {
        PageRedo(page);
    }
    EXPECT_EQ(again->basex, 70) << "the move recorded before acted on the new gadget";
    PageUndo(page);
    EXPECT_EQ(again->basex, 40);
}

}  // namespace
