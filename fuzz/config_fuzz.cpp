// libFuzzer target over the small configuration files read at start, with their own tables
// and handlers; the first input byte picks the loader and the rest is the file:
//   0  the system script, enciphered with the installation's key as it is stored (at most
//      2 KB): the languages of "Exec" (LANG), then the displays of "Intuition"
//      (VIDEO_DEVICE) resolved against the recording back-end's modes
//   1  the launcher settings ("launcher.ini" of the settings folder), loaded and saved back
//   2  a secret settings file, read for the pass phrases and for the TLS client's settings
//   3  a GPU program source, as ".vsh", ".psh" or ".c" by the next byte's value
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "exec/crypto.h"
#include "exec/files.h"
#include "exec/gpubuild.h"
#include "exec/memory.h"
#include "exec/mtext.h"
#include "exec/script.h"
#include "exec/startup.h"
#include "fuzz/keys.h"
#include "fuzz/recording.h"
#include "launcher/settings.h"
#include "main/program.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxSystemScript = 2048;   // each enciphered block is a private-key operation

std::string config;     // the settings folder

bool Ready()
{
    if (!fuzzing::RecordingReady()) {
        return false;
    }
    fuzzing::UseInstallationKeys("config_fuzz");
    fs::create_directories(fs::path(platform::HostPath(GetSystemIniPath())).parent_path());
    const std::string home = fuzzing::Folder() + "/config";
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    config = home + "/zvx";
    fs::create_directories(config);
    return true;
}

void ResetLanguages()
{
    t_List *list = &_ExecBase.languages;
    if (list->head != nullptr) {
        while (list->head->succ != nullptr) {
            auto *language = reinterpret_cast<T_LANGUAGE *>(list->head);
            SubHead(list);
            FreeString(&language->name);
            FreeString(&language->nativename);
            FreeMem(language, sizeof(T_LANGUAGE));
        }
    }
    InitList(list, "Languages", nullptr, 0);
}

void SystemScript(const uint8_t *data, size_t size)
{
    std::remove((platform::HostPath(GetSystemIniPath()) + ".crf").c_str());
    SaveFile(GetSystemIniPath(), data, uint32_t(size < kMaxSystemScript ? size : kMaxSystemScript),
             SYSTEM_SCRIPT_CIPHER);
    ResetLanguages();
    InitLanguages();
    t_Script *script = LoadScript(GetSystemIniPath(), SYSTEM_SCRIPT_CIPHER, nullptr, 0);
    T_INTUITION_INIT init;
    FillIntuitionInit(&init, script, &_ExecInit);
    if (script != nullptr) {
        RemoveResource(&script->resource);
    }
}

void LauncherSettings(const uint8_t *data, size_t size)
{
    fuzzing::WriteFile(config + "/" + LAUNCHER_SETTINGS_FILE, data, size);
    T_LAUNCHER_SETTINGS settings;
    InitLauncherSettings(&settings);
    FindInstallationAndVersion(&settings);
    LoadLauncherSettings(&settings);
    FreeLauncherSettings(&settings);
}

void SecretSettings(const uint8_t *data, size_t size)
{
    const std::string path = fuzzing::Folder() + "/Secret.cfg";
    fuzzing::WriteFile(path, data, size);
    chmod(path.c_str(), 0600);
    const char *const names[][2] = {{"PEM_PASSPHRASE", "P12_PASSPHRASE"}, {"P12_PASSPHRASE", "SERVICE_HOST"}};
    const std::string system = exectest::Sys(path);
    for (const auto &set : names) {
        STRING values[2] = {};
        ReadSecretSettings(system.c_str(), set, values, 2);
        WipeString(&values[0]);
        WipeString(&values[1]);
    }
}

void GpuSource(const uint8_t *data, size_t size)
{
    static const char *const kNames[] = {"fuzz.vsh", "fuzz.psh", "fuzz.c"};
    const char *name = kNames[size != 0 ? data[0] % 3 : 0];
    const std::string path = fuzzing::Folder() + "/" + name;
    fuzzing::WriteFile(path, data + (size != 0 ? 1 : 0), size != 0 ? size - 1 : 0);
    if (T_GPU_PROGRAM_SOURCE *s = LoadGpuProgramSource(nullptr, exectest::Sys(path).c_str())) {
        FreeGpuProgramSource(s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Ready();
    if (!ready || size == 0 || size > fuzzing::kMaxInput) {
        return 0;
    }
    switch (data[0] % 4) {
        case 0: SystemScript(data + 1, size - 1); break;
        case 1: LauncherSettings(data + 1, size - 1); break;
        case 2: SecretSettings(data + 1, size - 1); break;
        default: GpuSource(data + 1, size - 1); break;
    }
    return 0;
}
