// user.ini's "Session" section: the user's recent sessions and users, autolaunch, the session
// test's sessions and flags, and the lock. Names become folder names: each is checked.
#include <cstdio>

#include "application/application.h"
#include "exec/log.h"
#include "gadget/dropbox.h"
#include "gadget/gadget.h"
#include "session/session.h"
#include "session/sessionfilesint.h"

using namespace sessionfiles;

// One table serves both directions: ReadUserSessionCommand gets a row's code, and
// WriteUserSessionSection picks rows by index. The code is also used as an index to find the
// keyword for log lines, so each row must stay at the position equal to its code.
const T_SCRIPT_COMMAND UserSessionCommands[] = {
    {"RECENT_SESSIONS", 0, SCRIPT_ALL_PARAMS},
    {"AUTOLAUNCH", 1, 1},
    {"DEBUG_SESSIONS", 2, SCRIPT_ALL_PARAMS},
    {"DEBUG_FLAGS", 3, 1},
    {"RECENT_USERS", 4, SCRIPT_ALL_PARAMS},
    {"LOCK_SESSIONS", 5, 1},
    {nullptr, 0, 0},
};

namespace {

// The node owns a copy of the name made by allocString, and namesize keeps the size reported for
// it, or 0 when no copy was made. If the node itself can't be allocated, the name is left out.
void AddNamedNodeTail(t_List *list, const char *name)
{
    auto *node = reinterpret_cast<T_NAME_NODE *>(NewTail(list, sizeof(T_NAME_NODE), nullptr));
    if (node != nullptr) {
        uint32_t size = 0;
        node->node.name = allocString(name, nullptr, &size);
        node->namesize = node->node.name != nullptr ? size : 0;
    }
}

// User word 1 carries the handler that receives the entry. When it or the box is null nothing is
// shown, and the caller still fills its lists, so the section can be read without a login window.
void AddDropBoxEntry(t_sList *params, T_DROP_BOX *box, const char *name)
{
    auto *handler = reinterpret_cast<t_Handler *>(UserWord(params, 1));
    if (handler == nullptr || box == nullptr) {
        return;
    }
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_DROP_BOX;
    init.entry_list = box;
    init.icon_bank = _SessionBase.iconbank;
    CreateObject(handler, const_cast<char *>(name), &init);
}

// User word 2 holds the pair of boxes; a null word gives a null box, which AddDropBoxEntry
// ignores.
T_DROP_BOX *Box(t_sList *params, bool users)
{
    const auto *boxes = reinterpret_cast<const T_LOGIN_BOXES *>(UserWord(params, 2));
    return boxes == nullptr ? nullptr : users ? boxes->users : boxes->sessions;
}

// A name the folder rule refuses is skipped with one line; then it must exist.
bool Usable(const char *keyword, const char *name, bool (*exists)(const char *))
{
    if (!IsValidUserName(name)) {
        myprintf(0, "ReadUserSessionCommand: %s entry %s refused; skipped", keyword, name);
        return false;
    }
    // A valid name whose folder is gone is dropped without a log line.
    return exists(name);
}

// The command is written even for an empty list, then without names. The test for a null n covers
// a list whose head was never set.
void WriteNames(t_sList *list, uint32_t index, const t_List *names)
{
    T_SCRIPT_COMMAND_SAVE *line = WriteScriptCommand(list, UserSessionCommands, index);
    for (t_Node *n = names->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        WriteScriptData(line, n->name);
    }
}

}  // namespace

// Handles one command of the section. Names are appended to the lists in file order and nothing is
// cleared here, so a second reading adds to the first.
void ReadUserSessionCommand(uint32_t code, t_sList *params)
{
    T_SESSION_BASE &b = _SessionBase;
    const uint32_t count = CountParams(params);
    // Codes above 5 get an empty keyword, which keeps the lookup inside the table's named rows.
    const char *keyword = code <= 5 ? UserSessionCommands[code].keyword : "";
    switch (code) {
    case 0:
    case 2:
        for (uint32_t i = 0; i < count; i++) {
            const char *name = Param(params, i);
            if (!Usable(keyword, name, SessionExists)) {
                continue;
            }
            // Sessions of the test go into their own list only; they get no drop box entry and
            // never become the current session.
            if (code == 2) {
                AddNamedNodeTail(&b.debugsessions, name);
                continue;
            }
            AddNamedNodeTail(&b.recentsessions, name);
            AddDropBoxEntry(params, Box(params, false), name);
            // Only an empty sessionname is filled. For "Gone Night Day" with no folder for Gone,
            // Night becomes current, while a name set earlier stays.
            if (b.sessionname[0] == 0) {
                std::snprintf(b.sessionname, sizeof(b.sessionname), "%s", name);
            }
        }
        break;
    case 4: {
        bool first = true;
        for (uint32_t i = 0; i < count; i++) {
            const char *name = Param(params, i);
            if (!Usable(keyword, name, UserExists)) {
                continue;
            }
            AddNamedNodeTail(&b.users, name);
            AddDropBoxEntry(params, Box(params, true), name);
            // Unlike the session name, the first usable user replaces whatever username held
            // before.
            if (first) {
                std::snprintf(b.username, sizeof(b.username), "%s", name);
                first = false;
            }
        }
        break;
    }
    case 1:
        if (HasParams(params, 1, keyword)) {
            b.autolaunch = uint32_t(AsciiToLong(Param(params, 0)));
        }
        break;
    case 3:
        if (HasParams(params, 1, keyword)) {
            // The running bit is masked out, so a stored value can't make a session test look as
            // if it were under way.
            b.debugflags = uint32_t(AsciiToNumber(Param(params, 0))) & ~SESSION_TEST_RUNNING;
        }
        break;
    case 5:
        if (HasParams(params, 1, keyword)) {
            b.sessionslocked = uint32_t(AsciiToLong(Param(params, 0)));
            // The application base keeps its own copy of the lock, so both have to be set
            // together.
            _ApplicationBase.sessionslocked = b.sessionslocked;
            if (b.sessionslocked != 0) {
                myprintf(1, "Sessions are locked, no session or application information will be saved.");
            }
        }
        break;
    default:
        break;
    }
}

void WriteUserSessionSection(const char *path)
{
    const T_SESSION_BASE &b = _SessionBase;
    WriteSection(path, "Session", [&](t_sList *list) {
        WriteNames(list, 0, &b.recentsessions);
        WriteScriptULong(WriteScriptCommand(list, UserSessionCommands, 1), b.autolaunch);
        WriteNames(list, 2, &b.debugsessions);
        WriteScriptULong(WriteScriptCommand(list, UserSessionCommands, 3), b.debugflags);
        // The order of the list is kept in the file, and the first usable name becomes the
        // username when the section is next read.
        WriteNames(list, 4, &b.users);
        WriteScriptULong(WriteScriptCommand(list, UserSessionCommands, 5), b.sessionslocked);
    });
}
