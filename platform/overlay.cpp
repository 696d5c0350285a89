// The content overlay: where files written beside the content go and are read from.
#include "platform/overlay.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include "platform/files.h"

namespace platform {

namespace {

std::mutex gLock;
// Folders reported as unwritable whatever their real permissions, stored without trailing slashes.
// Guarded by gLock.
std::set<std::string> gUnwritable;

// Keeps a lone "/" so that the root folder does not become an empty path.
std::string Trimmed(std::string host)
{
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    return host;
}

// "save.dat" gives ".", "/save.dat" gives "/" and "/a/save.dat" gives "/a".
std::string FolderOf(const std::string &host)
{
    const size_t slash = host.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : host.substr(0, slash));
}

// Every folder of the path, made when missing.
bool MakeFolders(const std::string &folder)
{
    // Searching from 1 skips the leading slash. "/a/b/c" makes /a, /a/b and then the whole path,
    // parents first. MakeFolder has to succeed on folders that already exist, or the walk would
    // stop at the first one.
    for (size_t at = folder.find('/', 1); ; at = folder.find('/', at + 1)) {
        if (!MakeFolder(at == std::string::npos ? folder : folder.substr(0, at))) {
            return false;
        }
        if (at == std::string::npos) {
            return true;
        }
    }
}

}  // namespace

// ---- the overlay --------------------------------------------------------------------

std::string OverlayRoot()
{
    // A relative XDG_CACHE_HOME is to be ignored.
    const char *cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') {
        return Trimmed(std::string(cache)) + "/zvx";
    }
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return Trimmed(std::string(home)) + "/.cache/zvx";
    }
    // With neither variable absolute there is no overlay, and callers take the empty path as that.
    return {};
}

std::string OverlayPathOf(const std::string &host, const std::string &installroot)
{
    const std::string overlay = OverlayRoot();
    if (overlay.empty() || host.empty() || host[0] != '/') {
        return {};
    }
    // The added slash makes the match end at a folder border: root /opt/game does not claim
    // /opt/game2/x. A file /opt/game/save/a maps to save/a in the overlay, and /etc/x outside the
    // root to host/etc/x. An empty install root leaves just "/", which the size test excludes.
    const std::string root = Trimmed(installroot) + "/";
    if (root.size() > 1 && host.compare(0, root.size(), root) == 0) {
        return overlay + "/" + host.substr(root.size());
    }
    return overlay + "/host" + host;
}

// ---- writability --------------------------------------------------------------------

bool IsFolderWritable(const std::string &host)
{
    const std::string folder = Trimmed(host);
    {
        std::lock_guard<std::mutex> hold(gLock);
        if (gUnwritable.count(folder) != 0) {
            return false;
        }
    }
    // Creating a file in a folder takes both write and search permission. The lock is already
    // released during these file system calls.
    return IsFolder(folder) && access(folder.c_str(), W_OK | X_OK) == 0;
}

void SetFolderUnwritable(const std::string &host, bool unwritable)
{
    std::lock_guard<std::mutex> hold(gLock);
    if (unwritable) {
        gUnwritable.insert(Trimmed(host));
    } else {
        // Removes only the override; the real permissions decide again.
        gUnwritable.erase(Trimmed(host));
    }
}

// ---- placing ------------------------------------------------------------------------

std::string PlaceWrittenFile(const std::string &host, const std::string &installroot)
{
    if (host.empty()) {
        return {};
    }
    // The folder decides, not the file, which need not exist yet.
    if (IsFolderWritable(FolderOf(host))) {
        return host;
    }
    const std::string mirror = OverlayPathOf(host, installroot);
    // Creates the mirror's folders but not the file. An empty result means there is nowhere to
    // write.
    if (mirror.empty() || !MakeFolders(FolderOf(mirror)) || !IsFolderWritable(FolderOf(mirror))) {
        return {};
    }
    return mirror;
}

std::string PlaceReadFile(const std::string &host, const std::string &installroot)
{
    const std::string mirror = OverlayPathOf(host, installroot);
    // A copy in the overlay hides the original. Without one the host path is returned unchecked,
    // so opening it may still fail.
    return !mirror.empty() && IsReadableFile(mirror) ? mirror : host;
}

}  // namespace platform
