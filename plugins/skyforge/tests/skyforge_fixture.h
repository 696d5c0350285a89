// Skyforge's main window open on the GPU, headless, with vision and the application system
// it needs; all of it closed again after the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "application/application.h"
#include "exec/lists.h"
#include "exec/tests/testing.h"
#include "gadget/types.h"
#include "intuition/menubox.h"
#include "intuition/tests/windows_fixture.h"
#include "plugins/skyforge/skyforge.h"
#include "vision/visionbase.h"

namespace skyforgetest {

class ToolWindowTest : public inttest::WindowTest {
protected:
    // The tool opened as the instance name at 0, 0 on a display of w x h; registered as an
    // application of that name first where registered is set.
    ToolWindowTest(const char *name, int16_t w, int16_t h, bool registered)
        : instance(name), width(w), height(h), registered(registered)
    {
    }
    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        StartWindows(gpu::Backend::Gl, width, height);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NE(NewMenuBoxHandlers(_IntBase.displaylist), nullptr);
        InitGadgetSystem();
        _InitApplicationSystem();
        InitApplications();
        InitVision();
        vision = true;
        if (registered) {
            AddApplication(instance, OpenWorldToolWindow, nullptr);
        }
        T_CREATE_APPLICATION record{};
        record.x = 0, record.y = 0, record.width = width, record.height = height;
        record.instancename = instance;
        window = OpenWorldToolWindow(&record);
        ASSERT_NE(window, nullptr);
        tool = FindWorldTool(window);
        ASSERT_NE(tool, nullptr);
    }
    void TearDown() override
    {
        if (IsWindow(window)) {
            SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
            RunFrame();
        }
        if (vision) {
            CloseVision();
        }
        if (_ApplicationBase.states.node.name != nullptr) {
            RemoveApplicationSystem();
        }
        if (!folder.empty()) {
            exectest::RemoveTempFolder(folder);
        }
        WindowTest::TearDown();
    }

    // The main window's children of that name, in their order.
    std::vector<t_Window *> Children(const char *name) const
    {
        std::vector<t_Window *> found;
        for (t_Node *n = window->children.head; n->succ != nullptr; n = n->succ) {
            if (n->name != nullptr && std::strcmp(n->name, name) == 0) {
                found.push_back(reinterpret_cast<t_Window *>(n));
            }
        }
        return found;
    }
    // The window's radio buttons of the item, in their making order.
    static std::vector<t_gadget *> Radios(t_Window *w, uint32_t item)
    {
        std::vector<t_gadget *> found;
        for (t_Node *n = w->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
            auto *g = reinterpret_cast<t_gadget *>(n);
            if (g->type == GADGET_TYPE_RADIOBUTTON && g->itemcode == item) {
                found.push_back(g);
            }
        }
        return found;
    }

    t_Window *window = nullptr;
    T_WORLD_TOOL *tool = nullptr;
    bool vision = false;
    std::filesystem::path folder;   // removed after the test where set

private:
    const char *instance;
    int16_t width, height;
    bool registered;
};

}  // namespace skyforgetest
