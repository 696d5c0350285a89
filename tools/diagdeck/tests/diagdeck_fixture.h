// The Diagdeck tests' fixture: the tool fixture's system with Diagdeck registered and started through LoadApplication,
// its windows opened by menu picks, the control tick of a graph window run by hand (its "GraphData" handler) and
// display passes as whole frames.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "exec/execbase.h"
#include "exec/handlers.h"
#include "exec/memory.h"
#include "exec/tables.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "tools/diagdeck/diagdeck.h"
#include "tools/toolshell/tests/tool_fixture.h"
#include "tools/toolshell/toolshell.h"

namespace diagtest {

// A region record of its own over a buffer of the test, with three free blocks in address order. It is made by hand,
// not by the allocator, so that exec never hands out or takes back its memory; it refuses every allocation.
struct TestRegion {
    static constexpr uint32_t kSize = 64 * 1024;
    struct FreeBlock {
        t_sNode node;
        uint32_t size;
    };
    alignas(16) static inline uint8_t memory[kSize];
    T_MEM_REGION record{};
    T_MEM_REGION *region = &record;
    bool listed = false;
    TestRegion(uint16_t type, bool list)
    {
        char name[] = "Test region";
        static char kept[sizeof(name)];
        std::memcpy(kept, name, sizeof(name));
        record.node.name = kept;
        record.node.type = 6;
        record.node.pri = -100;
        record.alloc = [](T_MEM_REGION *, uint32_t) -> void * { return nullptr; };
        record.start = memory;
        record.end = memory + kSize;
        record.type = type;
        InitSList(&record.freelist);
        const uint32_t blocks[3][2] = {{1024, 1024}, {4000, 1040}, {60000, 4096}};
        for (const auto &b : blocks) {
            auto *f = reinterpret_cast<FreeBlock *>(memory + b[0]);
            f->size = b[1];
            AddSTail(&record.freelist, &f->node);
            record.freebytes += b[1];
        }
        if (list) {
            AddTail(&_ExecBase.memregions, &record.node);
            listed = true;
        }
    }
    ~TestRegion()
    {
        if (listed) {
            SubNode(&record.node);
        }
    }
    uint32_t Index() const
    {
        uint32_t i = 0;
        for (t_Node *n = _ExecBase.memregions.head; n->succ != nullptr && n != &record.node; n = n->succ) {
            i++;
        }
        return i;
    }
};

class DiagdeckTest : public tooltest::ToolTest {
protected:
    void SetUp() override { Begin(gpu::Backend::Recording); }
    void Begin(gpu::Backend backend)
    {
        StartTools(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        RegisterDiagdeck();
        RegisterAll();
    }
    void TearDown() override
    {
        if (DiagdeckWindow() != nullptr) {
            CloseDiagdeck();
        }
        tooltest::ToolTest::TearDown();
    }
    t_Window *OpenDiagdeck()
    {
        t_Window *window = Start("Diagdeck", 400, 20, 200, 60);
        EXPECT_TRUE(IsWindow(window));
        return window;
    }
    static void CloseDiagdeck() { SendWindowMessage(DiagdeckWindow(), 0, ACT_TERMINATE, nullptr); }
    static void Pick(uint32_t item) { SendWindowMessage(DiagdeckWindow(), item, APP_MENU_MESSAGE, nullptr); }
    // The graph window of the kind, opened by its menu item.
    static T_DIAG_GRAPH_WINDOW *Graphs(uint16_t kind)
    {
        const uint32_t items[] = {0, DIAG_DISPLAY_ITEM, DIAG_CPU_ITEM, DIAG_USER_ITEM};
        if (DiagWindowOfKind(kind) == nullptr) {
            Pick(items[kind]);
        }
        return DiagGraphWindow(DiagWindowOfKind(kind));
    }
    // One control tick of the window: its own "GraphData" handler's refresh.
    static void Tick(T_DIAG_GRAPH_WINDOW *w) { TimedRefresh(w->sampler); }
    static std::vector<T_DIAG_GRAPH *> Objects(T_DIAG_GRAPH_WINDOW *w)
    {
        std::vector<T_DIAG_GRAPH *> out;
        for (t_Node *n = w->objects.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            out.push_back(reinterpret_cast<T_DIAG_GRAPH *>(n));
        }
        return out;
    }
    // Samples taken so far (the history's write index; the histories are longer than the tests run).
    static uint32_t Samples(const T_DIAG_GRAPH *g) { return g->graph.history->write; }
    static int32_t Last(const T_DIAG_GRAPH *g)
    {
        const T_RBUFFER *r = g->graph.history;
        int32_t v = 0;
        std::memcpy(&v, r->data + size_t((r->write + r->count - 1) % r->count) * r->entrysize, sizeof(v));
        return v;
    }
    static uint32_t WindowsTitled(const char *title) { return CountTitled(&CurrentWindowManager()->windows, title); }
    static uint32_t CountTitled(t_List *list, const char *title)
    {
        uint32_t n = 0;
        for (t_Node *node = list->head; node != nullptr && node->succ != nullptr; node = node->succ) {
            n += node->name != nullptr && std::strcmp(node->name, title) == 0 ? 1 : 0;
            n += CountTitled(&reinterpret_cast<t_Window *>(node)->children, title);
        }
        return n;
    }
    static t_Window *Titled(const char *title) { return FindWindowInTree(&CurrentWindowManager()->windows, title); }
};

}  // namespace diagtest
