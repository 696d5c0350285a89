// The page tests' host: the window system on the recording back-end with the pointer and
// the keyboard, a plain main window carrying Layoutbench's main handler (its tool bar of 14
// entries, the shared gadget menu, the Edit menu), a page in it, and mouse and key messages
// posted as the window procedure posts them, one frame each.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/asksave.h"
#include "application/tests/app_fixture.h"
#include "exec/tests/testing.h"
#include "gadget/containers.h"
#include "intuition/editaids.h"
#include "intuition/input.h"
#include "intuition/toolbar.h"
#include "platform/pointer.h"
#include "plugins/layoutbench/layoutbench.h"

namespace lbtest {

// The window is still in the window tree (a removed one's memory is not read).
inline bool Alive(const t_List *windows, const t_Window *window)
{
    for (const t_Node *n = windows->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *w = reinterpret_cast<const t_Window *>(n);
        if (w == window || Alive(&w->children, window)) {
            return true;
        }
    }
    return false;
}
inline bool Alive(const t_Window *window)
{
    return window != nullptr && CurrentWindowManager() != nullptr && Alive(&CurrentWindowManager()->windows, window);
}

// A gadget of the window's combos by item code (the nth of that code), or null.
inline t_gadget *InCombo(t_Window *w, uint32_t item, uint32_t nth = 0)
{
    for (t_Node *n = w != nullptr ? w->gadgets->gadgets.head : nullptr; n != nullptr && n->succ != nullptr;
         n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        if (g->type != GADGET_TYPE_COMBO) {
            continue;
        }
        auto *c = static_cast<T_COMBO *>(g->typedata);
        for (t_Node *k = c->children.head; k->succ != nullptr; k = k->succ) {
            auto *child = reinterpret_cast<t_gadget *>(k);
            if (child->itemcode == item && nth-- == 0) {
                return child;
            }
        }
    }
    return nullptr;
}

class PageTest : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // A modified page closing asks; the host answers No.
        LayoutbenchAskSave = [](t_Window *, const char *, const char *) -> uint32_t { return ASK_SAVE_NO; };
        platform::SetPointerPosition(0, 0);
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, 640, 480), nullptr);
        ASSERT_NE(NewMouseDisplayHandler(_IntBase.displaylist, MOUSE_POINTER_BANK), nullptr);
        if (FindNode(_IntBase.displaylist->head, "Keyboard") == nullptr) {
            ASSERT_NE(NewKeyboardHandler(_IntBase.displaylist), nullptr);
        }
        main = OpenMain();
        ASSERT_NE(main, nullptr);
        lb = AttachLayoutbench(main, nullptr);
        ASSERT_NE(lb, nullptr);
        ASSERT_NE(lb->toolbar, nullptr);
        page = CreatePageWindow(main, "Test page", 0x7C, 20, 40, 420, 340);
        ASSERT_NE(page, nullptr);
        doc = FindPageDocument(page);
        ASSERT_NE(doc, nullptr);
        Frames(2);
    }
    void TearDown() override
    {
        *LayoutbenchConfig() = T_PAGE_TOOL_CONFIG{};
        AppTest::TearDown();
        LayoutbenchAskSave = AskSaveChanges;
    }
    static t_Window *OpenMain()
    {
        T_WINDOWOBJINIT init{};
        init.x = 0, init.y = 0, init.w = 640, init.h = 480;
        init.flags = 0;
        init.idcmp = 0x4594;
        init.message = MainWindowMsg;
        return static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Layoutbench"),
                                                    &init));
    }
    static void Frames(int n)
    {
        for (int i = 0; i < n; i++) {
            RunFrame();
        }
    }
    // Screen pixels of a point of the page's user area.
    int16_t X(int16_t x) const { return int16_t(page->user.x + x); }
    int16_t Y(int16_t y) const { return int16_t(page->user.y + y); }
    static void Move(int16_t x, int16_t y)
    {
        platform::SetPointerPosition(x, y);
        Frames(2);
    }
    static void Post(uint16_t type, int16_t x, int16_t y, uint16_t qualifier = 0)
    {
        platform::SetPointerPosition(x, y);
        RunFrame();
        // The message takes the key qualifier of the moment, as Shift or Ctrl held makes it.
        SetKeyQualifier(qualifier);
        PostMouseEvent(type, x, y, qualifier);
        Frames(2);
        SetKeyQualifier(0);
    }
    static void Key(uint16_t code, uint16_t qualifier = 0)
    {
        PostKeyMessage(code, qualifier);
        Frames(2);
    }
    // A left drag from one screen point to another in steps.
    static void Drag(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t qualifier = 0)
    {
        Post(ACT_LMOUSE_DOWN, x1, y1, qualifier);
        Move(int16_t((x1 + x2) / 2), int16_t((y1 + y2) / 2));
        Move(x2, y2);
        Post(ACT_LMOUSE_UP, x2, y2, qualifier);
    }
    // A gadget of a tool made as the tool bar makes it: the tool picked, a band dragged.
    t_gadget *Draw(uint16_t tool, int16_t x, int16_t y, int16_t w, int16_t h)
    {
        SetActiveToolBarEntry(lb->toolbar, tool);
        Drag(X(x), Y(y), X(int16_t(x + w)), Y(int16_t(y + h)));
        return Last();
    }
    // A gadget made directly (no undo entry), marks left alone.
    t_gadget *Make(uint16_t tool, int16_t x, int16_t y, int16_t w, int16_t h, uint32_t flags = 0)
    {
        T_GADGETOBJECTINIT init{};
        init.x = x, init.y = y, init.base_width = uint16_t(w), init.base_height = uint16_t(h);
        init.min = 0, init.max = 100, init.step = 1;
        init.flags = flags;
        t_gadget *g = CreateGadgetOfKind(page, tool, &init);
        RecalcUserSize(page);
        Frames(1);
        return g;
    }
    t_gadget *Last() const
    {
        t_gadget *last = nullptr;
        for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
            last = g;
        }
        return last;
    }
    uint32_t Count() const
    {
        uint32_t n = 0;
        for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
            n++;
        }
        return n;
    }
    static bool Marked(const t_gadget *g) { return (g->flags & PAGE_GADGET_MARKED) != 0; }
    uint16_t Active() const { return GetActiveToolBarEntry(lb->toolbar); }
    // The centre of a gadget, screen pixels.
    static int16_t CX(const t_gadget *g) { return int16_t(g->screen.x + g->width / 2); }
    static int16_t CY(const t_gadget *g) { return int16_t(g->screen.y + g->height / 2); }

    t_Window *main = nullptr;
    T_LAYOUTBENCH *lb = nullptr;
    t_Window *page = nullptr;
    T_PAGE_DOCUMENT *doc = nullptr;
};

}  // namespace lbtest
