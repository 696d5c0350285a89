// session.ini's "Applications" section (the applications that were open, restored by a
// session) and the per-application FILES sections of their recent files.
#include <cstdio>
#include <cstring>

#include "application/application.h"
#include "exec/log.h"
#include "intuition/desktop.h"
#include "intuition/intuition.h"
#include "intuition/progress.h"
#include "intuition/window.h"
#include "session/session.h"
#include "session/sessionfilesint.h"

using namespace sessionfiles;

// A command's position here is its code: ReadApplicationsCommand acts on code 1 and
// WriteSessionApplications writes index 1, so RUN has to stay second. The row with a null name
// ends the table.
const T_SCRIPT_COMMAND ApplicationsCommands[] = {
    {"ADD", 0, 3},
    {"RUN", 1, 9},
    {nullptr, 0, 0},
};

// FILES takes an open number of parameters: the type number first, then the paths of that type.
const T_SCRIPT_COMMAND FilesCommands[] = {
    {"FILES", 0, SCRIPT_ALL_PARAMS},
    {nullptr, 0, 0},
};

t_Window *_SessionActiveWindow = nullptr;

namespace {

// Stands for "no file" in a RUN line, so that the priority and the id behind it keep their places.
constexpr const char *kNoFile = "''";
constexpr uint32_t kRunParams = 9;

// A RUN line's numbers, each checked against its width.
struct RunLine {
    int32_t x, y, w, h, flags, priority;
    uint32_t id;
};

// Parameters 1 to 4 are the placement, 5 the flags, 7 the priority and 8 the id; 0 and 6 are the
// texts the caller reads. The ranges match the 16-bit fields the values end up in, so an x of
// 40000 refuses the line instead of wrapping to a negative position.
bool ReadRunNumbers(t_sList *params, RunLine *run)
{
    int32_t *placement[] = {&run->x, &run->y, &run->w, &run->h};
    for (uint32_t i = 0; i < 4; i++) {
        if (!ParamInRange(params, 1 + i, INT16_MIN, INT16_MAX, "RUN", placement[i])) {
            return false;
        }
    }
    if (!ParamInRange(params, 5, 0, UINT16_MAX, "RUN", &run->flags) ||
        !ParamInRange(params, 7, INT16_MIN, INT16_MAX, "RUN", &run->priority)) {
        return false;
    }
    // The id is a full 32-bit word, which the signed bounds of ParamInRange could not cover.
    run->id = uint32_t(AsciiToNumber(Param(params, 8)));
    return true;
}

// Undoes RunFlags on a window that has just opened. The active flag is merely recorded:
// OpenSession activates the window at its end, because applications started by later lines would
// otherwise take the activation away.
void RestoreWindow(t_Window *window, const RunLine &run)
{
    window->node.pri = int16_t(run.priority);
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager != nullptr && window->parent == nullptr) {
        // The window was queued under its old priority, so it is taken out and queued again after
        // the change. A child window is not in the manager's list and just gets the new value.
        SubNode(&window->node);
        AddQueue(&manager->windows, &window->node);
    }
    if (run.flags & RUNF_MAXIMISED) {
        MaxiFFWindow(window, 1);
    }
    if (run.flags & RUNF_MINIMISED) {
        // This is a toggle, not a setter: it relies on the window having opened unminimised.
        ToggleWindowMinimised(window);
    }
    if (run.flags & RUNF_IN_FRONT) {
        window->flags |= WF_IN_FRONT;
        WindowToFront(window);
    }
    if (run.flags & RUNF_ACTIVE) {
        _SessionActiveWindow = window;
    }
}

// OpenSession fills the registered list before it reads the RUN lines; a name missing there makes
// the reader skip the line.
bool IsRegistered(const char *name)
{
    return _ApplicationBase.registered.head != nullptr && FindNode(_ApplicationBase.registered.head, name) != nullptr;
}

// The bits add up: a maximised window that is also the active one gives 0x1 + 0x8 = 9.
uint16_t RunFlags(const t_Window *window)
{
    uint16_t flags = 0;
    flags |= (window->state & WS_MAXIMISED) ? RUNF_MAXIMISED : 0;
    flags |= (window->state & WS_MINIMISED) ? RUNF_MINIMISED : 0;
    flags |= (window->flags & WF_IN_FRONT) ? RUNF_IN_FRONT : 0;
    flags |= IGetActiveWindow() == window ? RUNF_ACTIVE : 0;
    return flags;
}

// Null while no session is current. OpenSession therefore sets the current session before it
// starts applications, whose recent files are looked up through this path.
const char *CurrentSessionIni()
{
    const char *name = _SessionBase.currentname;
    return name != nullptr ? MakeSessionIniPath(name) : nullptr;
}

}  // namespace

void ReadApplicationsCommand(uint32_t code, t_sList *params)
{
    if (code != 1 || !HasParams(params, kRunParams, "RUN")) {
        return;
    }
    const char *name = Param(params, 0);
    // StartApplications reads the section twice. In this first pass a complete RUN line is counted
    // and nothing is opened; the total then sizes the progress bar.
    if (UserWord(params, 1) != 0) {
        if (auto *counter = reinterpret_cast<uint32_t *>(UserWord(params, 2))) {
            (*counter)++;
        }
        return;
    }
    RunLine run{};
    if (!IsRegistered(name) || !ReadRunNumbers(params, &run)) {
        return;
    }
    if (auto *bar = reinterpret_cast<t_Window *>(UserWord(params, 2))) {
        // The bar keeps the text it is given, drawn again after this line's parameters go.
        static char shown[SESSION_NAME_SIZE];
        CopyBounded(shown, name);
        UpdateProgressBar(bar, uint32_t(-1), shown);
    }
    const char *file = Param(params, 6);
    // The casts below lose nothing, since ReadRunNumbers has already refused values outside 16
    // bits. The state starts as null and is looked at again after the load.
    T_CREATE_APPLICATION record{};
    record.x = int16_t(run.x);
    record.y = int16_t(run.y);
    record.width = int16_t(run.w);
    record.height = int16_t(run.h);
    record.file = std::strcmp(file, kNoFile) == 0 || file[0] == 0 ? nullptr : file;
    record.id = run.id;
    record.flags = 2;
    t_Window *window = LoadApplication(name, &record);
    // An application that does not start costs its own line; the reader carries on with the next
    // one.
    if (window == nullptr) {
        return;
    }
    RestoreWindow(window, run);
    if (record.state != nullptr) {
        ReadAppliRecentFiles(record.state);
        ReadKeyBindings(record.state);
    }
}

namespace {

// The desktop and the quick launch bar are the session's own: it opens them itself, so a
// RUN line for them would open them twice. Every other window, picked from the start menu
// or restored, is one the user expects back.
bool IsSessionOwnWindow(const t_Window *window)
{
    // Both windows are recognised by address. Without a task bar the desktop is the one window
    // left out.
    if (window == _SessionBase.desktop) {
        return true;
    }
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    const T_TASKBAR_HANDLER *bar = manager != nullptr ? FindTaskBar(manager->taskbar) : nullptr;
    return bar != nullptr && window == bar->quicklaunch;
}

}  // namespace

// Inside SaveSession the section goes into the open batch, otherwise straight to the file. The
// order of the writes below is the parameter order ReadRunNumbers expects.
bool WriteSessionApplications(const char *path)
{
    return WriteSection(path, "Applications", [](t_sList *list) {
        for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            const auto *state = reinterpret_cast<const APPLICATION_STATE *>(n);
            const t_Window *window = state->window;
            if (window == nullptr || IsSessionOwnWindow(window)) {
                continue;
            }
            // A maximised window stores the rectangle it returns to; its present one would make
            // the full-screen size its normal size after the next restore.
            const T_RPOS &pos = (window->state & WS_MAXIMISED) ? window->restore : window->pos;
            T_SCRIPT_COMMAND_SAVE *line = WriteScriptCommand(list, ApplicationsCommands, 1);
            WriteScriptData(line, state->node.name);
            WriteScriptShort(line, pos.x);
            WriteScriptShort(line, pos.y);
            WriteScriptShort(line, pos.w);
            WriteScriptShort(line, pos.h);
            WriteScriptUShort(line, RunFlags(window));
            const char *file = state->commandline;
            WriteScriptData(line, file != nullptr && file[0] != 0 ? file : kNoFile);
            WriteScriptShort(line, window->node.pri);
            WriteScriptULong(line, state->id);
        }
    });
}

// ---- recent files -------------------------------------------------------------------------------

void ReadFilesCommand(uint32_t code, t_sList *params)
{
    // With the parameters 3, a and b, type 3 is made if the state lacks it and then receives the
    // paths a and b. Parameter 0 must fit a byte, or the line is dropped.
    auto *state = reinterpret_cast<APPLICATION_STATE *>(UserWord(params, 1));
    if (code != 0 || state == nullptr || !HasParams(params, 1, "FILES")) {
        return;
    }
    int32_t type = 0;
    if (!ParamInRange(params, 0, 0, UINT8_MAX, "FILES", &type)) {
        return;
    }
    if (FindRecentFileType(&state->recentfiles, uint8_t(type)) == nullptr) {
        AddRecentFileType(state, uint8_t(type), RECENT_FILES_ROOM);
    }
    const uint32_t count = CountParams(params);
    for (uint32_t i = 1; i < count; i++) {
        AddRecentFile(state, Param(params, i), uint8_t(type));
    }
}

void ReadAppliRecentFiles(APPLICATION_STATE *state)
{
    const char *path = state != nullptr ? CurrentSessionIni() : nullptr;
    t_Script *script = path != nullptr ? LoadSessionScript(path) : nullptr;
    if (script == nullptr) {
        return;
    }
    // ReadFilesCommand finds the state to fill through this word; the section carries the
    // application's name.
    script->user1 = reinterpret_cast<uintptr_t>(state);
    script->user2 = 0;
    ReadScript(script, state->node.name, FilesCommands, ReadFilesCommand, 0);
    ReleaseScript(script);
}

bool WriteAppliRecentFiles(APPLICATION_STATE *state)
{
    const char *ini = state != nullptr && state->node.name != nullptr ? CurrentSessionIni() : nullptr;
    if (ini == nullptr) {
        return false;
    }
    char path[512];
    std::snprintf(path, sizeof(path), "%s", ini);
    return WriteSection(path, state->node.name, [state](t_sList *list) {
        // One FILES line per type. A type without files still gets its line, so it exists again
        // after reading. The list must have been initialised, as its head is followed unchecked.
        for (t_Node *t = state->recentfiles.head; t->succ != nullptr; t = t->succ) {
            const auto *type = reinterpret_cast<const T_RECENT_FILE_TYPE *>(t);
            T_SCRIPT_COMMAND_SAVE *line = WriteScriptCommand(list, FilesCommands, 0);
            WriteScriptByte(line, type->type);
            for (t_Node *f = type->files.head; f->succ != nullptr; f = f->succ) {
                const auto *file = reinterpret_cast<const T_RECENT_FILE *>(f);
                WriteScriptData(line, file->path.text);
            }
        }
    });
}
