// The exec start record: its first values, what the launcher settings put in, and the
// megabyte sizes that must fit 32 bits.
#include <cstdio>
#include <cstring>

#include "exec/log.h"
#include "launcher/commandline.h"
#include "launcher/settings.h"

namespace {

// Builds the exec start record in layers: FillExecInit writes first values, lays the launcher
// settings over them, then lets the command line change the result. Later layers win, so the order
// is the precedence. Sizes go through SetMegabytes, which leaves the field alone when it refuses
// one, so the value of the layer before stays in force.
constexpr uint32_t kMegabyte = 1u << 20;   // bytes

// The whole part of the first number in the text: "1.3" gives 1, "None" 0.
int32_t WholePartOf(const char *text)
{
    while (*text && (*text < '0' || *text > '9')) {
        ++text;
    }
    int32_t value = 0;
    // The bound stops after nine digits, so the value is at most 999999999 and cannot overflow.
    for (; *text >= '0' && *text <= '9' && value < 100000000; ++text) {
        value = value * 10 + (*text - '0');
    }
    return value;
}

}  // namespace

bool SetMegabytes(uint32_t *field, int32_t megabytes, const char *what)
{
    // The product is taken in 64 bits, since in 32 it would wrap: 4095 Mb gives 4293918720 and
    // fits, 4096 Mb gives 4294967296 and is refused.
    if (megabytes < 0 || uint64_t(megabytes) * kMegabyte > UINT32_MAX) {
        std::printf("%s %d Mb refused: sizes run from 0 to 4095 Mb\n", what, megabytes);
        return false;
    }
    *field = uint32_t(megabytes) * kMegabyte;
    return true;
}

void CopyLauncherSettingsToExecInit(T_EXEC_INIT *init)
{
    T_LAUNCHER_SETTINGS *s = &_LauncherSettings;
    // Capture overrides two other choices below: it forces a window even with the fullscreen bit
    // set, and the mono-task loop even with the multitask bit set.
    const bool capture = (s->debugflags.value & DEBUGF_CAPTURE) != 0;
    SetMegabytes(&init->mainsize, GetSettingListNumber(&s->mainram), "Main Ram");
    SetMegabytes(&init->debugsize, GetSettingListNumber(&s->debugram), "Debug Ram");
    init->loglevel = static_cast<int32_t>(s->logdebuglevel.value);
    init->memflags = s->memoryflags.value;
    init->language = static_cast<uint16_t>(s->languages.index);
    init->logmode = static_cast<uint16_t>(s->logmode.value);
    init->capture = capture ? 1 : 0;
    CopyText(init->logpath, GetSelectedSettingItem(&s->logpath));
    CopyText(init->rootpath, GetSelectedSettingItem(&s->systempath));
    CopyText(init->mapfile, GetSelectedSettingItem(&s->mapfile));
    SetMegabytes(&init->soundmem, GetSettingListNumber(&s->soundram), "Sound Ram");
    const bool fullscreen = (s->renderflags.value & RENDERF_FULLSCREEN) != 0 && !capture;
    std::snprintf(init->screenmode, sizeof(init->screenmode), "%sx%u,%c", GetSelectedSettingItem(&s->resolution),
                  s->renderdepth.value, fullscreen ? '0' : '1');
    CopyText(init->user, GetSelectedSettingItem(&s->user));
    init->shadermode = WholePartOf(GetSelectedSettingItem(&s->shadermodel));
    init->monotask = (s->debugflags.value & DEBUGF_MULTITASK) != 0 && !capture ? 0 : 1;
    init->displayoption = (s->renderflags.value & RENDERF_VSYNC) != 0 ? 1 : 0;
    init->adapter = static_cast<uint16_t>(s->adapter.index);
    init->devicetype = static_cast<uint16_t>(s->adapterdevice.index);
    init->sounddevice = s->sounddevices.index;
}

void FillExecInit(uint32_t count, char **arguments, T_EXEC_INIT *init)
{
    *init = T_EXEC_INIT{};
    // The three sizes last only where the matching setting is refused.
    init->mainsize = SMALLEST_MAIN_MEMORY;
    init->debugsize = 256;
    init->memflags = 2;
    init->soundmem = 2 * kMegabyte;
    init->monotask = 1;
    if (!GetCurrentFolder(init->logpath, sizeof(init->logpath))) {
        myprintf(0, "Could not get current path ! (it's probably too long)");
    }
    CopyText(init->rootpath, init->logpath);
    CopyLauncherSettingsToExecInit(init);
    // The first argument is the program itself, so a count of 1 carries no options.
    if (count > 1) {
        ParseCommandLineOptions(count, arguments, init);
    }
    // Checked last, because a setting or an option may have put in a smaller size.
    if (init->mainsize < SMALLEST_MAIN_MEMORY) {
        init->mainsize = SMALLEST_MAIN_MEMORY;
    }
}
