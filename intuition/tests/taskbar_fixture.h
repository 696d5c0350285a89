// The task bar tests' fixture: the menus' fixture with the gadget types, a bar on the
// current window manager whose owner function notes every message it hears, and the
// bar's buttons by window.
#pragma once
#include <string>
#include <vector>
#include "gadget/gadget.h"
#include "gadget/types.h"
#include "intuition/desktop.h"
#include "menu_fixture.h"

namespace inttest {

struct Owned {
    uint32_t item, message;
    bool operator==(const Owned &) const = default;
};

inline std::ostream &operator<<(std::ostream &o, const Owned &h)
{
    return o << std::hex << h.item << ":" << h.message << std::dec;
}

class TaskBarTest : public MenuTest {
protected:
    void SetUp() override { StartBar(gpu::Backend::Recording, 1024, 768); }
    void StartBar(gpu::Backend backend, uint16_t width, uint16_t height)
    {
        StartMenus(backend, width, height);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitGadgetSystem();
        owner.clear();
    }
    void TearDown() override
    {
        owner.clear();
        MenuTest::TearDown();
    }
    // The bar of the current window manager, laid out by one frame.
    t_Window *NewBar(uint16_t docking = TBDOCK_BOTTOM)
    {
        bar = NewTaskBar(&manager->handler, Owner, docking, 0);
        record = FindTaskBar(bar);
        RunFrame();
        return bar;
    }
    // The buttons' texts in list order.
    std::vector<std::string> Buttons() const
    {
        std::vector<std::string> names;
        for (t_Node *n = bar->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
            names.emplace_back(n->name);
        }
        return names;
    }
    t_gadget *ButtonOf(const t_Window *w) const
    {
        for (t_Node *n = bar->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
            auto *g = reinterpret_cast<t_gadget *>(n);
            if (reinterpret_cast<T_TASKBAR_WINDOW *>(g->userdata)->window == w) {
                return g;
            }
        }
        return nullptr;
    }
    // A press and a release, one frame each, inside the gadget.
    static void ClickButton(const t_gadget *g, uint16_t down = ACT_LMOUSE_DOWN, uint16_t up = ACT_LMOUSE_UP)
    {
        const int16_t x = int16_t(g->screen.x + 4), y = int16_t(g->screen.y + 4);
        Click(down, x, y);
        Click(up, x, y);
    }
    static t_Menu *OpenRoot() { return GetMenuBoxRoot(Boxes()); }

    static uint32_t Owner(t_Window *, uint32_t item, uint32_t message, void *)
    {
        owner.push_back({item, message});
        return 0;
    }

    t_Window *bar = nullptr;
    T_TASKBAR_HANDLER *record = nullptr;
    static inline std::vector<Owned> owner;
};

}  // namespace inttest
