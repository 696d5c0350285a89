// libFuzzer target over Layoutbench's page source reader: the window system on the recording
// back-end over the generated root, a main window with Layoutbench's handler and tool bar,
// and each input written to a file and opened as a page, which is then removed. Any bytes
// give a page or none, and nothing is read past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/startup.h"
#include "exec/tests/testing.h"
#include "fuzz/fuzzing.h"
#include "fuzz/recording.h"
#include "fuzz/windowing.h"
#include "gadget/types.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/imagefile.h"
#include "limner/limner.h"
#include "platform/clock.h"
#include "plugins/layoutbench/layoutbench.h"

namespace {

constexpr size_t kMaxInput = 1u << 20;

t_Window *main = nullptr;
std::string host, path;
std::string folder;

void RemoveTemp()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

uint32_t MainMessage(t_Window *, uint32_t, uint32_t, void *)
{
    return 0;
}

bool Start()
{
    if (!fuzzing::StartWindowing(0) || NewWindowManager(_IntBase.displaylist) == nullptr) {
        return false;
    }
    InitGadgetSystem();
    T_WINDOWOBJINIT w{};
    w.w = 640, w.h = 480;
    w.idcmp = ~0u;
    w.message = MainMessage;
    main = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Layoutbench"), &w));
    if (main == nullptr || AttachLayoutbench(main, nullptr) == nullptr) {
        return false;
    }
    std::string where = (std::filesystem::temp_directory_path() / "zvx_fuzz_layoutbench.XXXXXX").string();
    if (mkdtemp(where.data()) == nullptr) {
        return false;
    }
    folder = where;
    std::atexit(RemoveTemp);
    host = folder + "/page.cpp";
    path = exectest::Sys(host);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Start();
    if (!ready || size > kMaxInput) {
        return 0;
    }
    fuzzing::WriteFile(host, data, size);
    if (t_Window *page = OpenPage(main, path.c_str())) {
        for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
            if (g->name.text != nullptr && std::strlen(g->name.text) > 127) {
                __builtin_trap();
            }
        }
        RemoveWindow(page);
    }
    return 0;
}
