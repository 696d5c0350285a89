// The argument slots and the command-line options.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "exec/files.h"
#include "exec/strings.h"
#include "launcher/commandline.h"
#include "launcher/settings.h"
#include "platform/files.h"

namespace {

char gProgramName[] = "WinVantor";
char gCommandLine[COMMAND_LINE_SIZE];   // the arguments point into it for the whole run
char *gSlots[ARGUMENT_SLOTS];

const char *const kUsage[] = {
    "Vantor\t1.0",
    "",
    "Usage :",
    "-PATH yourpath  \t\tsystem path\t\t\t\t\tex -PATH c:\\vantor",
    "-MEM memory\t\t\tsystem mem in Mb\t\t\tex -MEM 64, This allocates 64Meg for the system",
    "-SOUND_MEM memory\t\tsound mem in Mb\t\t\t\tex -SOUND_MEM 6, allocates 6 Meg for the sound",
    "-LANG language\t\t\t0=English,1=French\t\t\tex -LANG 0",
    "-LOGMODE \t0,1,2\t\t0=no log,1=append,2=Create",
    "-DEBUG_LEVEL\t0,1,2\t0=CRITICAL,1=NORMAL,2=DEBUG,3=INFO",
    "-MAP_FILE file",
    "-USER user name",
    "-SESSION\tsession_name\t\tex : -SESSION scene test.vsf\tlaunch scene tool and load test scene",
    "-SCREEN_MODE\tres,windowed\tex : -SCREEN_MODE 800x600x16,0\tlaunch in 800x600, 16 bit colors, Fullscreen",
    "\t\t\t\t\t\t\t\tex : -SCREEN_MODE 1024x768x32,1\tlaunch in 1024x768, 32 bit colors, Windowed",
    "-SHADER_MODE\t0,1,2\t0=No shaders, 1 = vs_1_1/ps_1_3, 2 = vs_2_0/ps_2_0",
    "-CAPTURE\t\t\t\tCapture the game",
    "-MONOTASK\t\t\t\tDisable multitask",
    nullptr,
};

void PrintUsage(T_EXEC_INIT *, char *)
{
    for (const char *const *line = kUsage; *line; ++line) {
        std::printf("%s\n", *line);
    }
}

// The system folder -PATH asked for, as given, until the start checks it.
std::string gAskedFolder;
bool gFolderAsked = false;

// A text option's value goes into its field whole or not at all: a cut folder or name would
// point at another folder, file, user or session than the one asked for.
template <size_t N>
void TakeWhole(char (&field)[N], const char *value, const char *option)
{
    const size_t length = std::strlen(value);
    if (length >= N) {
        std::printf("%s: value too long (%zu characters, at most %zu)\n", option, length, N - 1);
        return;
    }
    CopyText(field, value);
}

// The folder becomes the current one. A relative folder is kept as the absolute folder it
// named: read from inside itself it would name a folder below it. One that does not fit is
// left for the start to refuse.
void SetSystemFolder(T_EXEC_INIT *init, char *folder)
{
    gAskedFolder = folder;
    gFolderAsked = true;
    if (std::strlen(folder) >= sizeof(init->rootpath)) {
        return;
    }
    CopyText(init->rootpath, folder);
    char current[sizeof(init->rootpath)];
    if (SetCurrentPath(folder) && GetCurrentFolder(current, sizeof(current))) {
        CopyText(init->rootpath, current);
    }
}

struct Option {
    const char *name;
    bool value;                                  // takes the next argument
    void (*apply)(T_EXEC_INIT *init, char *value);
};

// In the order of comparison: a value is compared with the rows below its option.
const Option kOptions[] = {
    { "-LANG", true, [](T_EXEC_INIT *i, char *v) { i->language = AsciiToUShort(v); } },
    { "-NOLOGO", false, [](T_EXEC_INIT *i, char *) { i->logo = 0; } },
    { "-NO_EXEC_MEM", false, [](T_EXEC_INIT *i, char *) { i->execmemoff = 1; } },
    { "-MEM", true, [](T_EXEC_INIT *i, char *v) { SetMegabytes(&i->mainsize, AsciiToLong(v), "-MEM"); } },
    { "-SOUND_MEM", true, [](T_EXEC_INIT *i, char *v) { SetMegabytes(&i->soundmem, AsciiToLong(v), "-SOUND_MEM"); } },
    { "-LOGMODE", true, [](T_EXEC_INIT *i, char *v) { i->logmode = AsciiToUShort(v); } },
    { "-LOGPATH", true, [](T_EXEC_INIT *i, char *v) { TakeWhole(i->logpath, v, "-LOGPATH"); } },
    { "-PATH", true, SetSystemFolder },
    { "-DEBUG_LEVEL", true, [](T_EXEC_INIT *i, char *v) { i->loglevel = AsciiToLong(v); } },
    { "-MAP_FILE", true, [](T_EXEC_INIT *i, char *v) { TakeWhole(i->mapfile, v, "-MAP_FILE"); } },
    { "-SCREEN_MODE", true, [](T_EXEC_INIT *i, char *v) { TakeWhole(i->screenmode, v, "-SCREEN_MODE"); } },
    { "-USER", true, [](T_EXEC_INIT *i, char *v) { TakeWhole(i->user, v, "-USER"); } },
    { "-CAPTURE", false, [](T_EXEC_INIT *i, char *) { i->capture = 1; } },
    { "-MONOTASK", false, [](T_EXEC_INIT *i, char *) { i->monotask = 1; } },
    { "-SHADER_MODE", true, [](T_EXEC_INIT *i, char *v) { i->shadermode = AsciiToLong(v); } },
    { "-H", false, PrintUsage },
    { "?", false, PrintUsage },
    { "-SESSION", true, [](T_EXEC_INIT *i, char *v) { TakeWhole(i->session, v, "-SESSION"); } },
    { "-DEBUG_APPS", true, [](T_EXEC_INIT *, char *) { _ApplicationBase_debugapps = 1; } },
    { "-FILE", true, [](T_EXEC_INIT *i, char *v) { i->file = v; } },
    // The launcher's switches: the entry ran their dialog before the start.
    { "-CONFIG", false, [](T_EXEC_INIT *, char *) {} },
    { "-CONFIGDEV", false, [](T_EXEC_INIT *, char *) {} },
};

}  // namespace

// ---- argument slots -----------------------------------------------------------------

char **SplitCommandLine(const char *commandline, uint32_t *count)
{
    gSlots[0] = gProgramName;
    uint32_t n = 1;
    gCommandLine[0] = 0;
    if (commandline) {
        std::snprintf(gCommandLine, COMMAND_LINE_SIZE - 1, "%s", commandline);
    }
    char *at = gCommandLine;
    for (;;) {
        while (*at == ' ') {
            ++at;
        }
        const bool quoted = *at == '"';
        at += quoted ? 1 : 0;
        if (!*at || n == ARGUMENT_SLOTS) {
            break;
        }
        gSlots[n++] = at;
        char *end = std::strchr(at, quoted ? '"' : ' ');
        if (!end) {
            break;
        }
        *end = 0;
        at = end + 1;
    }
    *count = n;
    return gSlots;
}

char **TakeArguments(int argc, char **argv, uint32_t *count)
{
    gSlots[0] = gProgramName;
    uint32_t n = 1;
    for (int i = 1; i < argc && n < ARGUMENT_SLOTS; ++i) {
        gSlots[n++] = argv[i];
    }
    *count = n;
    return gSlots;
}

// ---- options --------------------------------------------------------------------------

void ParseCommandLineOptions(uint32_t count, char **arguments, T_EXEC_INIT *init)
{
    gFolderAsked = false;
    for (uint32_t position = 1; position < count; ++position) {
        ToUpper(arguments[position]);
        bool recognised = false;
        for (const Option &option : kOptions) {
            if (std::strcmp(arguments[position], option.name) != 0) {
                continue;
            }
            recognised = true;
            if (!option.value) {
                option.apply(init, nullptr);
            } else if (position + 1 < count) {
                ++position;
                option.apply(init, arguments[position]);
            }
        }
        if (!recognised) {
            std::printf("Wrong Option %s\n", arguments[position]);
        }
    }
}

// ---- the system folder ------------------------------------------------------------------

bool CheckSystemFolder(const T_EXEC_INIT *init)
{
    const std::string asked = gFolderAsked ? gAskedFolder : GetSelectedSettingItem(&_LauncherSettings.systempath);
    gFolderAsked = false;
    char reason[96] = {};
    if (asked.size() >= sizeof(init->rootpath)) {
        std::snprintf(reason, sizeof(reason), "too long (%zu characters, at most %zu)", asked.size(),
                      sizeof(init->rootpath) - 1);
    } else if (init->rootpath[0] != 0) {
        const std::string host = platform::HostPath(init->rootpath);
        struct stat st;
        if (host.empty() || stat(host.c_str(), &st) != 0) {
            std::snprintf(reason, sizeof(reason), "does not exist");
        } else if (!S_ISDIR(st.st_mode)) {
            std::snprintf(reason, sizeof(reason), "is not a folder");
        }
    }
    if (reason[0] == 0) {
        return true;
    }
    // The path may be long: printed whole, not through a bounded log line.
    std::printf("System folder %s %s\n", asked.c_str(), reason);
    return false;
}
