// Skyforge's main window open on the GPU, headless, with vision and the application system
// it needs; all of it closed again after the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "application/application.h"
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
