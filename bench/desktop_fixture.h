// What the windowing benchmarks share: exec over the generated installation root
// (ZVX_TEST_ROOT, for the fonts and icon banks), the rendering layer on a bench adapter,
// and the windowing module with one windowed screen and its window manager.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/fixture.h"
#include "exec/execbase.h"
#include "exec/startup.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/limner.h"

// Once per process; false when any layer did not start.
inline bool StartBenchDesktop(int16_t width, int16_t height)
{
    static bool started = false, ok = false;
    if (started) {
        return ok;
    }
    started = true;
    T_EXEC_INIT init{};
    init.mainsize = 48u << 20;
    init.loglevel = 0;
    const char *root = std::getenv("ZVX_TEST_ROOT");
    std::string path = root != nullptr ? root : "/tmp";
    for (char &c : path) {
        c = c == '/' ? '\\' : c;
    }
    path += "\\";
    std::strncpy(init.rootpath, path.c_str(), sizeof(init.rootpath) - 1);
    std::strncpy(init.logpath, "\\tmp\\", sizeof(init.logpath) - 1);
    if (!InitExec(&init)) {
        return false;
    }
    UseBenchAdapter(uint32_t(width), uint32_t(height));
    if (InitLimner(nullptr) != 1) {
        return false;
    }
    T_INTUITION_INIT start{};
    start.screens[0].windowed = 1;
    start.menufont = start.titlefont = start.gadgetfont = start.hoverfont = "MS Sans Serif8";
    start.iconbank = "IntuitionIcons";
    start.screencount = 1;
    ok = InitIntuition(&start) && NewWindowManager(_IntBase.displaylist) != nullptr && _PillState.device != nullptr;
    return ok;
}
