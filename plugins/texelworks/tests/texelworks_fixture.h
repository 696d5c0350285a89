// Texelworks on the recording back-end, registered and its main window loaded as the start
// menu loads it.
#pragma once

#include <gtest/gtest.h>

#include "application/application.h"
#include "application/tests/app_fixture.h"
#include "plugins/texelworks/texelworks.h"

namespace textest {

class ToolTest : public apptest::AppTest {
protected:
    // The tool registered and loaded at 620 x 460, then a frame run.
    void LoadTool()
    {
        Register(TEXELWORKS_NAME)->definition = AddApplication(TEXELWORKS_NAME, OpenTextureToolWindow, "");
        T_CREATE_APPLICATION record{};
        record.width = 620, record.height = 460;
        main = LoadApplication(TEXELWORKS_NAME, &record);
        ASSERT_NE(main, nullptr);
        tool = FindTextureTool(main);
        ASSERT_NE(tool, nullptr);
        RunFrame();
    }

    t_Window *main = nullptr;
    T_TEXTURE_TOOL *tool = nullptr;
};

}  // namespace textest
