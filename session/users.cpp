// User names, the path builders of user and session files, and the user folder trees.
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "intuition/window.h"
#include "session/session.h"

namespace {

// Builds paths below the system path of the resource base and uses them to set up a user's folder
// tree. MakeUserPath checks the names it joins, so neither a separator nor ".." gets through as
// part of a component. Its result lies in one buffer per thread that the next successful call
// overwrites, so code that needs two such paths at once copies them with Keep. Session folders
// hang below the name in _SessionBase, which InitUserFolders stores before it completes the
// folders and reopens the desktop.
constexpr uint32_t kPathSize = 512;
constexpr uint32_t kLocalSize = 256;   // the bounded copies of names

// The six sub-folders of a user, in the order they are made.
constexpr const char *kUserFolders[] = {"AppData", "Auth", "Desktop", "QuickLaunch", "Sessions", "StartMenu"};
// Holds the user's sealed online token and certificate: never copied from "Default".
constexpr const char *kPrivateFolder = "Auth";

// The shared result of MakeUserPath, one per thread: the game's passes call it too.
thread_local char userpath[kPathSize];

bool IsBadChar(unsigned char c)
{
    // The parameter is unsigned so that bytes from 0x80 up compare as large values and pass; as
    // negative chars they would fall below 0x20 and be refused.
    return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':';
}

// Every component of a sub-folder path ("AppData\Tool\") is a plain name.
bool IsValidSubPath(const char *sub)
{
    const char *start = sub;
    // The loop also runs on the terminator, so the last part is checked like the others.
    // "AppData\Tool\" gives "AppData", "Tool" and an empty last part and passes; "AppData\\Tool"
    // with two separators has an empty part in the middle and fails.
    for (const char *p = sub;; ++p) {
        if (*p == '\\' || *p == 0) {
            const std::string part(start, size_t(p - start));
            const bool last = *p == 0;
            // An empty part only at the end: a trailing backslash, or no folder at all.
            if (!(part.empty() && last) && !IsValidUserName(part.c_str())) {
                return false;
            }
            if (last) {
                return true;
            }
            start = p + 1;
        } else if (*p == '/' || *p == ':') {
            return false;
        }
    }
}

bool IsInList(t_List *list, const char *name)
{
    // A node without a successor is the list's end marker, not an entry, so a search that stops
    // there counts as not found.
    t_Node *n = FindNode(list->head, name);
    return n != nullptr && n->succ != nullptr;
}

// A copy of a shared result into a local buffer; false when it does not fit.
bool Keep(char (&dest)[kPathSize], const char *path)
{
    // A length equal to kPathSize is refused too, because the terminator needs the last byte. Null
    // passes through as false, so a failed path builder can be handed in directly.
    if (path == nullptr || std::strlen(path) >= kPathSize) {
        return false;
    }
    std::strcpy(dest, path);
    return true;
}

}  // namespace

// ---- names and paths ---------------------------------------------------------------------------

bool IsValidUserName(const char *name)
{
    if (name == nullptr) {
        return false;
    }
    const size_t n = std::strlen(name);
    if (n == 0 || n > USER_NAME_MAX) {
        return false;
    }
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        return false;
    }
    // Windows drops trailing dots and spaces from a path component, so "Bob." would open the same
    // folder as "Bob" under a second name.
    if (name[0] == '.' || name[0] == ' ' || name[n - 1] == '.' || name[n - 1] == ' ') {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (IsBadChar(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

// Joins system path, "Users", user and sub-folder, and ends the result with a backslash. With
// "C:\Game", "Bob" and "Auth" it gives "C:\Game\Users\Bob\Auth\". A null or empty sub gives the
// user's own folder. Nothing is created on disk, and a refusal returns null, which callers must
// test.
char *MakeUserPath(const char *user, const char *sub)
{
    if (!IsValidUserName(user)) {
        myprintf(0, "MakeUserPath: Refused user name %s", user != nullptr ? user : "(null)");
        return nullptr;
    }
    if (sub != nullptr && !IsValidSubPath(sub)) {
        myprintf(0, "MakeUserPath: Refused folder %s", sub);
        return nullptr;
    }
    std::string path = _ResourceBase.systempath.text != nullptr ? _ResourceBase.systempath.text : "";
    if (!path.empty() && path.back() != '\\') {
        path += '\\';
    }
    path += "Users\\";
    path += user;
    path += '\\';
    if (sub != nullptr && sub[0] != 0) {
        path += sub;
        if (path.back() != '\\') {
            path += '\\';
        }
    }
    // The length is checked before the copy, so a path that is too long leaves the previous
    // contents of the shared buffer as they were.
    if (path.size() >= kPathSize) {
        myprintf(0, "MakeUserPath: Path too long for %s", user);
        return nullptr;
    }
    std::memcpy(userpath, path.c_str(), path.size() + 1);
    return userpath;
}

char *MakeUserStartMenuPath(const char *user)
{
    return MakeUserPath(user, "StartMenu");
}

char *MakeUserIniPath(const char *user)
{
    const char *folder = MakeUserPath(user, nullptr);
    return folder != nullptr ? MakeFilename(folder, USER_INI) : nullptr;
}

// The ini file marks a user as existing; a folder without it does not count.
bool UserExists(const char *user)
{
    const char *path = MakeUserIniPath(user);
    return path != nullptr && FileExists(path) != 0;
}

// Joins the names first and leaves checking them to MakeUserPath, which looks at each part between
// backslashes. Unlike the plain path builders it also creates the folder when that is missing, so
// a caller can write into it at once.
char *MakeUserAppDataPath(const char *application, const char *sub, const char *user)
{
    if (application == nullptr) {
        return nullptr;
    }
    char folder[kLocalSize];
    const int n = sub != nullptr ? std::snprintf(folder, sizeof(folder), "AppData\\%s\\%s\\", application, sub)
                                 : std::snprintf(folder, sizeof(folder), "AppData\\%s\\", application);
    // snprintf returns the length it wanted to write, so a value of 256 or more means the folder
    // was cut short. It is refused, since a shortened name could point to another folder.
    if (n < 0 || size_t(n) >= sizeof(folder)) {
        myprintf(0, "MakeUserAppDataPath: Name too long %s", application);
        return nullptr;
    }
    char *path = MakeUserPath(user, folder);
    if (path != nullptr && DirectoryExists(path) == 0) {
        MakeEntireDirectory(path);
    }
    return path;
}

// Despite its name this creates the application's folder when it is missing, as the function it
// calls does.
char *GetUserAppDataPath(const char *application, const char *user)
{
    return MakeUserAppDataPath(application, nullptr, user);
}

char *MakeSessionFolderPath(const char *name)
{
    if (!IsValidUserName(name)) {
        myprintf(0, "MakeSessionFolderPath: Refused session name %s", name != nullptr ? name : "(null)");
        return nullptr;
    }
    // The current user is taken from _SessionBase, so a user must have been set before; an empty
    // username is refused by MakeUserPath and ends in null here.
    const char *sessions = MakeUserPath(_SessionBase.username, "Sessions");
    if (sessions == nullptr) {
        return nullptr;
    }
    char folder[kPathSize];
    const int n = std::snprintf(folder, sizeof(folder), "%s%s", sessions, name);
    if (n < 0 || size_t(n) >= sizeof(folder)) {
        return nullptr;
    }
    return MakeFilename(folder, "");
}

char *MakeSessionIniPath(const char *name)
{
    char folder[kPathSize];
    // Keep handles both a refused name and a path that does not fit, and gives MakeFilename a
    // local source instead of a result that a later call might overwrite.
    if (!Keep(folder, MakeSessionFolderPath(name))) {
        return nullptr;
    }
    return MakeFilename(folder, "session.ini");
}

bool SessionExists(const char *name)
{
    const char *path = MakeSessionIniPath(name);
    return path != nullptr && FileExists(path) != 0;
}

char *MakeSessionConfigPath(const char *name)
{
    // Works on the folder of the session that is open now, not on the user's "Sessions" folder, so
    // it fails while no session folder is set.
    const char *folder = _SessionBase.sessionfolder.text;
    if (name == nullptr || folder == nullptr || folder[0] == 0) {
        myprintf(1, "MakeSessionConfigPath: No session folder for %s", name != nullptr ? name : "(null)");
        return nullptr;
    }
    // The name is cut to 255 characters; the six extra bytes leave room for the five of ".icfg"
    // and the terminator.
    char file[kLocalSize + 6];
    std::snprintf(file, kLocalSize, "%s", name);
    if (ExtensionExists(file) == 0) {
        std::strcat(file, ".icfg");
    }
    return MakeFilename(folder, file);
}

// ---- user folders ----------------------------------------------------------------------------------

char *CopyDefaultUserFolder(const char *user, const char *sub)
{
    char destination[kPathSize];
    if (!Keep(destination, MakeUserPath(user, sub))) {
        return nullptr;
    }
    MakeEntireDirectory(destination);
    char source[kPathSize];
    // A missing default folder leaves the new folder empty. For the default user itself both paths
    // are equal, and the comparison prevents copying a folder onto itself.
    if (Keep(source, MakeUserPath(DEFAULT_USER, sub)) && DirectoryExists(source) != 0 &&
        std::strcmp(source, destination) != 0) {
        XCopyDirectory(source, destination, "*.*", kPathSize, kPathSize);
    }
    // The path is built again because the shared buffer was last used for the default user's
    // folder.
    return MakeUserPath(user, sub);
}

void InitUserFolders(const char *user)
{
    if (!IsValidUserName(user)) {
        myprintf(0, "InitUserFolders: Refused user name %s", user != nullptr ? user : "(null)");
        return;
    }
    std::snprintf(_SessionBase.username, sizeof(_SessionBase.username), "%s", user);
    char folder[kPathSize];
    if (!Keep(folder, MakeUserPath(user, nullptr))) {
        return;
    }
    // Each missing part is made, so a half-made user is completed; present parts stay.
    if (DirectoryExists(folder) == 0) {
        MakeEntireDirectory(folder);
    }
    const char *ini = MakeFilename(folder, USER_INI);
    if (FileExists(ini) == 0) {
        XR_CreateFile(ini);
    }
    for (const char *sub : kUserFolders) {
        const char *path = MakeUserPath(user, sub);
        if (path == nullptr || DirectoryExists(path) != 0) {
            continue;
        }
        // CopyDefaultUserFolder overwrites the buffer that path points to, so path must not be
        // used after that branch.
        if (std::strcmp(sub, kPrivateFolder) == 0) {
            MakeEntireDirectory(path);
        } else {
            CopyDefaultUserFolder(user, sub);
        }
    }
    // A null head means the user list has not been set up, so nothing is added; the search keeps a
    // repeated call from listing the user twice.
    if (_SessionBase.users.head != nullptr && !IsInList(&_SessionBase.users, user)) {
        AddNamedNodeHead(&_SessionBase.users, user);
    }
    // The user's view of the desktop.
    RemoveStartMenuApplications();
    ScanUserStartMenu(user);
    CloseQuickLaunch();
    OpenQuickLaunch();
    // The new desktop does not take the keys from the window that had them.
    t_Window *active = IGetActiveWindow();
    if (active == _SessionBase.desktop) {
        active = nullptr;
    }
    CloseDesktopWindow();
    OpenDesktopApplication(_SessionBase.desktopapp[0] != 0 ? _SessionBase.desktopapp : nullptr);
    if (active != nullptr && IsWindow(active)) {
        ISetActiveWindow(active);
    }
    ReadAllKeyBindings();
}
