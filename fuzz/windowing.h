// Shared by the targets that drive a desktop tool: exec, the recording back-end and the
// windowing system, started as the program starts them.
#pragma once
#include <cstring>
#include <string>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/startup.h"
#include "exec/tests/testing.h"
#include "fuzz/recording.h"
#include "intuition/intuition.h"
#include "platform/clock.h"

namespace fuzzing {

// Exec on the fuzz root, quiet, on the manual clock, then the rendering layer on the recording
// back-end, the image loaders and the windowing system with one windowed screen: what a
// desktop tool stands on. The display list's handlers and the gadget system are the caller's.
// False when a step failed.
inline bool StartWindowing(uint32_t loglevel)
{
    T_EXEC_INIT init{};
    init.mainsize = 48u << 20;
    init.memflags = MEMF_SERIALISE;
    init.loglevel = loglevel;
    const std::string root = exectest::Sys(std::string(ZVX_FUZZ_ROOT) + "/");
    if (root.size() >= sizeof(init.rootpath)) {
        return false;
    }
    std::strcpy(init.rootpath, root.c_str());
    std::strcpy(init.logpath, root.c_str());
    if (!InitExec(&init)) {
        return false;
    }
    SetPrintfPipe([](char *) {});
    platform::SetManualClock(true, 0);
    UseRecordingAdapter();
    if (InitLimner(nullptr) != 1) {
        return false;
    }
    InitImageFormats();
    T_INTUITION_INIT start{};
    start.screens[0].windowed = 1;
    start.menufont = start.titlefont = start.gadgetfont = start.hoverfont = "MS Sans Serif8";
    start.iconbank = "IntuitionIcons";
    start.screencount = 1;
    return InitIntuition(&start) != 0;
}

}  // namespace fuzzing
