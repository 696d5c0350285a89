// The gadget tests' fixture: the window system on the recording back-end with the type
// table built, one window with a gadget handler, and a test gadget type whose control and
// display functions record what reaches them (the control function reports the event and
// returns the fixture's result). The test type stands in table entries the tests choose.
#pragma once
#include <string>
#include <vector>
#include "gadget/gadget.h"
#include "gadget/types.h"
#include "intuition/tests/windows_fixture.h"

namespace gadgettest {

struct Call {
    std::string gadget;
    uint32_t event;
    bool fromkeyboard;
    bool operator==(const Call &) const = default;
};

inline std::ostream &operator<<(std::ostream &o, const Call &c)
{
    return o << c.gadget << ":" << std::hex << c.event << std::dec << (c.fromkeyboard ? " (keys)" : "");
}

class GadgetTest : public inttest::WindowTest {
protected:
    static constexpr uint16_t kTestType = GADGET_TYPE_BUTTON;   // the entry the test type fills

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitGadgetSystem();
        Install(kTestType);
        Install(GADGET_TYPE_GROUP);
        window = Open("Page", {50, 40, 400, 300});
        ASSERT_NE(window, nullptr);
        ASSERT_NE(NewGadgetHandler(window), nullptr);
        handler = FindGadgetHandler(window);
        ASSERT_NE(handler, nullptr);
        Rebuild();
        calls.clear();
        displays.clear();
        result = 1;
    }
    void TearDown() override
    {
        calls.clear();
        displays.clear();
        WindowTest::TearDown();
    }

    // The test type's functions in a table entry.
    static void Install(uint16_t type)
    {
        auto *e = static_cast<T_GADGET_TYPE *>(GetTableEntry(&_IntBase.gadgettypes, type));
        e->init = InitTest;
    }
    // A gadget of the test type at (x, y) from the user area.
    t_gadget *Add(const char *name, int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t flags = 0,
                  uint32_t code = 0, uint16_t type = kTestType)
    {
        T_GADGETOBJECTINIT init{};
        init.x = x, init.y = y, init.base_width = w, init.base_height = h;
        init.flags = flags;
        init.item_code = code;
        init.type = type;
        return static_cast<t_gadget *>(CreateObject(&handler->handler, const_cast<char *>(name), &init));
    }
    t_gadget *Add(const char *name, int16_t x, int16_t y, uint16_t w, uint16_t h, T_GADGETOBJECTINIT init)
    {
        init.x = x, init.y = y, init.base_width = w, init.base_height = h;
        init.type = init.type != 0 ? init.type : kTestType;
        return static_cast<t_gadget *>(CreateObject(&handler->handler, const_cast<char *>(name), &init));
    }
    // A mouse message at (x, y) from the user area's corner.
    uint8_t Mouse(uint16_t type, int16_t x, int16_t y)
    {
        T_MOUSE_MSG m = {int16_t(window->user.x + x), int16_t(window->user.y + y), 0, type};
        return uint8_t(GadgetHandlerControl(&handler->handler, ICMD_MOUSE, reinterpret_cast<T_HANDLER_BLOCK *>(&m)));
    }
    uint32_t Key(uint16_t code, uint16_t qualifier = 0)
    {
        T_KEY_MSG k = {code, uint16_t(qualifier | QUAL_KEYBOARD)};
        return uint32_t(GadgetHandlerControl(&handler->handler, ICMD_KEY, reinterpret_cast<T_HANDLER_BLOCK *>(&k)));
    }
    void Rebuild() { ReconstructAllWindows(manager); }
    void EmptyAll()
    {
        while (!IsListEmpty(&handler->gadgets)) {
            RemoveObject(&handler->handler, handler->gadgets.head);
        }
    }
    static std::string Name(const t_gadget *g) { return g != nullptr && g->node.name != nullptr ? g->node.name : "(none)"; }
    std::vector<std::string> Listed(t_List *list = nullptr)
    {
        std::vector<std::string> names;
        for (t_Node *n = (list != nullptr ? list : &handler->gadgets)->head; n->succ != nullptr; n = n->succ) {
            names.emplace_back(n->name != nullptr ? n->name : "");
        }
        return names;
    }
    // What the window heard from its gadgets (messages below the system range).
    std::vector<uint32_t> Reported()
    {
        std::vector<uint32_t> events;
        for (const inttest::Heard &h : heard) {
            if (h.message < 0x8000) {
                events.push_back(h.message);
            }
        }
        return events;
    }

    t_Window *window = nullptr;
    t_Gaget_Handler *handler = nullptr;
    static inline std::vector<Call> calls;
    static inline std::vector<std::string> displays;
    static inline uint32_t result = 1;
    static inline size_t linesbefore = 0;   // lines queued when the first display ran

private:
    static uintptr_t InitTest(t_gadget *g, T_GADGETOBJECTINIT *init)
    {
        g->x = init->x;
        g->y = init->y;
        g->width = init->base_width;
        g->height = init->base_height;
        g->type = init->type;
        g->display = Display;
        g->control = Control;
        SetGadgetActionMask(g, init, 0x50);
        return 0;
    }
    static uint32_t Control(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
    {
        calls.push_back({Name(g), m->type, (g->flags & GADGET_FLAGS_FROM_KEYBOARD) != 0});
        ReportGadgetEvent(w, g, m);
        return result;
    }
    static void Display(t_Window *, t_gadget *g)
    {
        if (displays.empty()) {
            linesbefore = inttest::CountKind(inttest::RecordQueued(), inttest::Recorded::Line);
        }
        displays.push_back(Name(g));
    }
};

}  // namespace gadgettest
