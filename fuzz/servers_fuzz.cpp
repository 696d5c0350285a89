// Random HTTP responses through the server list's checks and its script run, as the
// receive thread would leave them in the response area.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

#include "exec/log.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "online/online.h"

namespace {

void Quiet(char *) {}

bool Ready()
{
    const std::string root = std::filesystem::temp_directory_path().string() + "/";
    InitResourceSystem(root.c_str());
    AddScriptResourceHandler();
    SetPrintfPipe(Quiet);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Ready();
    static char area[HTTP_AREA_SIZE];
    const uint32_t held = size < HTTP_AREA_SIZE ? static_cast<uint32_t>(size) : HTTP_AREA_SIZE;
    std::memcpy(area, data, held);
    uint32_t length = 0;
    const char *script = FindServersScript(area, held, &length);
    if (ready && script) {
        auto list = std::make_unique<cServerList>();
        RunServersScript(list.get(), "servers.ini", script, length);
    }
    return 0;
}
