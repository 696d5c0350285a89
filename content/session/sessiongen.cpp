// sessiongen SESSION_SOURCE SESSION_OUT [SESSION_SOURCE SESSION_OUT...] USER_SOURCE USER_OUT:
// the "Default" user's files as the program writes them, one pair per session. The session file gets every section its opening reads, from the
// windowing defaults and the source's own desktop settings, through the session module's
// writers; the source's "Applications" section (the game's RUN line) is kept as it stands,
// since no application runs here to be written. The user file gets its "Session" section
// from the source's recent sessions and users.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "exec/strings.h"
#include "intuition/intuition.h"
#include "session/session.h"
#include "session/sessionfilesint.h"

namespace {

namespace fs = std::filesystem;

using sessionfiles::CountParams;
using sessionfiles::Param;

// Desktop: DISPLAY_BACKDROP, OPEN_EFFECT, CLOSE_EFFECT, APPLICATION (a backdrop needs the
// desktop window, which a fresh session does not have yet).
void DesktopSetting(uint32_t code, t_sList *params)
{
    if (ReadDesktopValue(code, params)) {
        return;
    }
    switch (code) {
    case 3:
        std::snprintf(_SessionBase.desktopapp, sizeof(_SessionBase.desktopapp), "%s", Param(params, 0));
        break;
    default:
        break;
    }
}

void AppendNames(t_List *list, t_sList *params)
{
    for (uint32_t i = 0; i < CountParams(params); i++) {
        const char *name = Param(params, i);
        if (!IsValidUserName(name)) {
            continue;
        }
        if (T_NAME_NODE *node = AddNamedNodeHead(list, name)) {
            SubNode(&node->node);
            AddTail(list, &node->node);
        }
    }
}

// The user file's "Session" as the log-in reads it, without looking for the folders.
void UserSetting(uint32_t code, t_sList *params)
{
    T_SESSION_BASE &b = _SessionBase;
    const uint32_t value = uint32_t(AsciiToNumber(Param(params, 0)));
    switch (code) {
    case 0:
        AppendNames(&b.recentsessions, params);
        break;
    case 1:
        b.autolaunch = value;
        break;
    case 2:
        AppendNames(&b.debugsessions, params);
        break;
    case 3:
        b.debugflags = value & ~SESSION_TEST_RUNNING;
        break;
    case 4:
        AppendNames(&b.users, params);
        break;
    case 5:
        b.sessionslocked = value;
        break;
    default:
        break;
    }
}

bool ReadSection(const std::string &path, const char *section, const T_SCRIPT_COMMAND *table,
                 void (*handler)(uint32_t, t_sList *))
{
    t_Script *script = LoadScript(path.c_str(), 0, nullptr, 0);
    if (script == nullptr) {
        return false;
    }
    ReadScript(script, section, table, handler, 0);
    RemoveResource(&script->resource);
    return true;
}

bool CopyFile(const char *from, const char *to)
{
    std::error_code error;
    fs::create_directories(fs::path(to).parent_path(), error);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) {
        std::fprintf(stderr, "sessiongen: cannot copy %s to %s: %s\n", from, to, error.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 5 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: sessiongen SESSION_SOURCE SESSION_OUT [SESSION_SOURCE SESSION_OUT...] USER_SOURCE "
                             "USER_OUT\n");
        return 2;
    }
    const int users = argc - 2;
    const std::string user = argv[users + 1];
    for (int i = 1; i < argc; i += 2) {
        if (!CopyFile(argv[i], argv[i + 1])) {
            return 1;
        }
    }
    InitResourceSystem("");
    AddScriptResourceHandler();
    T_SESSION_BASE &b = _SessionBase;
    InitList(&b.recentsessions, "Recent Sessions", FreeNamedNode, 0);
    InitList(&b.debugsessions, "Debug Sessions", FreeNamedNode, 0);
    InitList(&b.users, "Users", FreeNamedNode, 0);

    bool done = true;
    for (int i = 1; i < users && done; i += 2) {
        const std::string session = argv[i + 1];
        // What a new session starts from: the windowing defaults, no link text, no desktop
        // application but its own.
        InitDefaultIntuitionPrefs(&_IntBase.prefs);
        b.desktopapp[0] = 0;
        done = ReadSection(session, "Desktop", DesktopCommands, DesktopSetting) &&
               WriteDesktopSection(session.c_str()) && WriteISystemSection(session.c_str()) &&
               WriteColourAndIntuitionPrefs(session.c_str());
        if (!done) {
            std::fprintf(stderr, "sessiongen: could not write %s\n", session.c_str());
        }
    }
    done = done && ReadSection(user, "Session", UserSessionCommands, UserSetting);
    if (done) {
        WriteUserSessionSection(user.c_str());
    }
    EmptyList(&b.recentsessions, sizeof(T_NAME_NODE));
    EmptyList(&b.debugsessions, sizeof(T_NAME_NODE));
    EmptyList(&b.users, sizeof(T_NAME_NODE));
    CloseResourceSystem();
    if (!done) {
        std::fprintf(stderr, "sessiongen: could not write the sessions or %s\n", user.c_str());
        return 1;
    }
    return 0;
}
