// The window tests' fixture: the system with a window manager in the display list, windows
// opened by one call, a message function that records every message it hears and runs the
// test's action for its window, and a window handler that counts its refreshes and rebuilds.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "harness.h"
#include "intuition/window.h"

namespace inttest {

struct Heard {
    std::string window;
    uint32_t message;
    bool operator==(const Heard &) const = default;
};

inline std::ostream &operator<<(std::ostream &o, const Heard &h)
{
    return o << h.window << ":" << std::hex << h.message << std::dec;
}

class WindowTest : public SystemTest {
protected:
    void StartWindows(gpu::Backend backend, uint16_t width = 640, uint16_t height = 480)
    {
        Start(backend, width, height);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NE(NewWindowManager(_IntBase.displaylist), nullptr);
        manager = CurrentWindowManager();
        heard.clear();
        actions.clear();
        counts.clear();
        drawn.clear();
    }
    void SetUp() override { StartWindows(gpu::Backend::Recording); }
    void TearDown() override
    {
        actions.clear();
        SystemTest::TearDown();
    }

public:
    // A window of the current manager; the name must outlive it.
    static t_Window *Open(const char *name, T_RPOS r, uint32_t flags = 0, uint32_t mask = ~0u,
                          t_Window *parent = nullptr)
    {
        T_WINDOWOBJINIT init{};
        init.x = r.x, init.y = r.y, init.w = r.w, init.h = r.h;
        init.flags = flags | (parent != nullptr ? uint32_t(WF_CHILD) : 0u);
        init.idcmp = mask;
        init.message = Record;
        init.parent = parent;
        return static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(name), &init));
    }
    // A handler in the window's list that counts what it is asked and notes its drawing.
    static t_Handler *Watch(t_Window *w)
    {
        return NewHandler(&w->handlers, WatchCommand, WatchRefresh, w->node.name, 0, sizeof(t_Handler),
                          reinterpret_cast<uintptr_t>(w));
    }
protected:
    static std::vector<std::string> Order(t_List *list)
    {
        std::vector<std::string> names;
        for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
            names.emplace_back(n->name);
        }
        return names;
    }
    static std::vector<std::string> Order() { return Order(&CurrentWindowManager()->windows); }
    void CloseAll()
    {
        while (!IsListEmpty(&manager->windows)) {
            RemoveWindow(reinterpret_cast<t_Window *>(manager->windows.head));
        }
        heard.clear();
        actions.clear();
    }

    struct Counts {
        int refreshes = 0, rebuilds = 0, lostcontext = 0;
    };
    static Counts &CountsOf(const std::string &name) { return counts[name]; }

    T_WINDOW_MANAGER *manager = nullptr;
    static inline std::vector<Heard> heard;
    static inline std::map<const t_Window *, std::function<void(t_Window *, uint32_t)>> actions;
    static inline std::map<std::string, Counts> counts;
    static inline std::vector<std::string> drawn;   // names of the watched windows, in drawing order

private:
    static uint32_t Record(t_Window *w, uint32_t, uint32_t message, void *)
    {
        heard.push_back({w->node.name != nullptr ? w->node.name : "", message});
        if (auto it = actions.find(w); it != actions.end()) {
            auto action = it->second;
            action(w, message);
        }
        return 0;
    }
    static uintptr_t WatchCommand(t_Handler *h, uint32_t command, T_HANDLER_BLOCK *)
    {
        Counts &c = counts[h->node.name];
        c.rebuilds += command == ICMD_RECONSTRUCT ? 1 : 0;
        c.lostcontext += command == ICMD_LOOSE_CONTEXT ? 1 : 0;
        return 0;
    }
    static void WatchRefresh(t_Handler *h)
    {
        counts[h->node.name].refreshes++;
        drawn.emplace_back(h->node.name);
    }
};

}  // namespace inttest
