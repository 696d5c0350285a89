// The application file hooks: the application's folder stands in for the system folder of
// the calling thread for one call, restored afterwards even when calls nest.
#include <string>

#include "application/private.h"
#include "exec/execbase.h"
#include "exec/files.h"

namespace {

// Makes resource calls work relative to an application's folder. The folder is built from the
// installation root and the application's resource path, set as the calling thread's resource root
// by a scope object, and put back when that object goes. Opening, saving and existence checks
// share this pattern and fall back to the plain resource call without a state. The path functions
// build text in a per-thread string instead and leave the root alone.
constexpr uint32_t APP_PATH_SIZE = 512;

// "<root><resource path>\"; false when it does not fit.
bool ApplicationFolder(const APPLICATION_STATE *state, char (&folder)[APP_PATH_SIZE])
{
    const char *own = state->resourcepath.text != nullptr ? state->resourcepath.text : "";
    // An absolute resource path stands alone. Otherwise root and path are joined as they are, so
    // the root brings its own separator: "C:\Suite\" and "Paint" give "C:\Suite\Paint\".
    const char *root = _ResourceBase.rootpath.text != nullptr && !IsAbsolutePath(own) ? _ResourceBase.rootpath.text : "";
    std::string path = std::string(root) + own;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') {
        path += '\\';
    }
    // One place is for the closing zero: 511 characters fit, 512 do not.
    if (path.size() + 1 > APP_PATH_SIZE) {
        return false;
    }
    path.copy(folder, path.size());
    folder[path.size()] = 0;
    return true;
}

// The thread's root stands at the application's folder while it lives.
class ApplicationRoot {
public:
    explicit ApplicationRoot(const APPLICATION_STATE *state) : ok(ApplicationFolder(state, folder))
    {
        if (ok) {
            previous = SetThreadResourceRoot(folder);
        }
    }
    ~ApplicationRoot()
    {
        // Without a folder the root was not changed, so there is nothing to restore.
        if (ok) {
            SetThreadResourceRoot(previous);
        }
    }
    // A copy would restore the previous root a second time.
    ApplicationRoot(const ApplicationRoot &) = delete;
    ApplicationRoot &operator=(const ApplicationRoot &) = delete;
    bool ok;

private:
    // Filled while ok is being initialised, which comes first in declaration order. An initialiser
    // here would run afterwards and wipe the path.
    char folder[APP_PATH_SIZE];
    const char *previous = nullptr;
};

// Backs the pointers the two path functions return; the next call on the same thread overwrites
// it.
thread_local std::string pathresult;

}  // namespace

T_RESOURCE *OpenApplicationResource(APPLICATION_STATE *state, t_List *list, const char *name, uint16_t flags,
                                    uint32_t mode)
{
    // Recorded before any early return, so it is set even when the open fails.
    _ExecBase.appopenmode = mode;
    if (state == nullptr) {
        return OpenResource(list, name, flags, mode);
    }
    const ApplicationRoot root(state);
    return root.ok ? OpenResource(list, name, flags, mode) : nullptr;
}

// The result ends in a backslash unless it is empty, so a file name can be appended directly. The
// name must not be an earlier result, since that string is overwritten before the name is read.
char *ApplicationResourcePath(APPLICATION_STATE *state, const char *name)
{
    char folder[APP_PATH_SIZE];
    if (state != nullptr && ApplicationFolder(state, folder)) {
        pathresult = folder;
    } else {
        pathresult = _ResourceBase.rootpath.text != nullptr ? _ResourceBase.rootpath.text : "";
    }
    pathresult += name != nullptr ? name : "";
    if (!pathresult.empty() && pathresult.back() != '\\') {
        pathresult += '\\';
    }
    return pathresult.data();
}

char *AppMakePath(APPLICATION_STATE *state, const char *path)
{
    char *result = ApplicationResourcePath(state, path);
    // A file keeps its own name: only folders end in a backslash.
    if (path != nullptr && *path != 0 && path[std::char_traits<char>::length(path) - 1] != '\\') {
        // Takes off the backslash ApplicationResourcePath has just added: "Maps\a.tga" stays a
        // file, "Maps\" stays a folder.
        pathresult.pop_back();
        result = pathresult.data();
    }
    return result;
}

uintptr_t SaveApplicationResource(APPLICATION_STATE *state, T_RESOURCE *resource)
{
    if (state == nullptr) {
        return SaveResource(resource);
    }
    const ApplicationRoot root(state);
    return root.ok ? SaveResource(resource) : 0;
}

uint8_t ApplicationResourceExists(APPLICATION_STATE *state, t_List *list, const char *name, uint16_t flags)
{
    if (state == nullptr) {
        return ResourceExists(list, name, flags) ? 1 : 0;
    }
    const ApplicationRoot root(state);
    return root.ok && OpenResourceEx(list, name, nullptr, flags, RCMD_EXISTS) != nullptr ? 1 : 0;
}

void InstallApplicationHooks()
{
    // The slots hold untyped pointers, so the compiler will not notice if a signature here stops
    // matching the type a caller casts back to.
    _ExecBase.apphooks[APPHOOK_OPEN] = reinterpret_cast<void *>(&OpenApplicationResource);
    _ExecBase.apphooks[APPHOOK_PATH] = reinterpret_cast<void *>(&ApplicationResourcePath);
    _ExecBase.apphooks[APPHOOK_SAVE] = reinterpret_cast<void *>(&SaveApplicationResource);
    _ExecBase.apphooks[APPHOOK_EXISTS] = reinterpret_cast<void *>(&ApplicationResourceExists);
}
