// The fixture of the requester, message box and progress tests: the windows with the input
// handlers and the real gadget types, a click on a gadget as the window procedure posts it,
// and a test of a window among its parent's children.
#pragma once
#include "gadget/gadget.h"
#include "gadget/types.h"
#include "menu_fixture.h"

namespace inttest {

class RequesterTest : public MenuTest {
protected:
    void StartRequesters(gpu::Backend backend, uint16_t width = 640, uint16_t height = 480)
    {
        StartMenus(backend, width, height);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitGadgetSystem();
    }
    void SetUp() override { StartRequesters(gpu::Backend::Recording); }

    // A left click in the middle of the gadget, the pointer moved there first.
    static void Press(const t_gadget *g)
    {
        const int16_t x = int16_t(g->screen.x + g->width / 2), y = int16_t(g->screen.y + g->height / 2);
        MoveTo(x, y);
        Click(ACT_LMOUSE_DOWN, x, y);
        Click(ACT_LMOUSE_UP, x, y);
    }
    static bool IsChildOf(const t_Window *parent, const t_Window *w)
    {
        for (t_Node *n = parent->children.head; n->succ != nullptr; n = n->succ) {
            if (reinterpret_cast<const t_Window *>(n) == w) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace inttest
