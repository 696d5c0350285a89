// Folders, the current folder, tree walks, copies and removal.
#include <cstring>
#include <string>
#include <vector>

#include "exec/files.h"
#include "exec/log.h"
#include "exec/strings.h"
#include "platform/files.h"

namespace {

// A drive prefix is enough without a separator, so "C:Data" counts as absolute. An empty path is
// not absolute, and path[1] is read only after a letter.
bool IsAbsolute(const char *path)
{
    const bool drive = ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) && path[1] == ':';
    return path[0] == '\\' || path[0] == '/' || drive;
}

// The folder as an absolute system path without a trailing separator (a drive root keeps its own).
std::string AbsoluteFolder(const char *folder)
{
    std::string path;
    if (IsAbsolute(folder)) {
        path = folder;
    } else {
        // With "C:\Game" current, "Data" becomes "C:\Game\Data" and an empty folder becomes
        // "C:\Game".
        path = platform::SystemPathOf(platform::CurrentFolder());
        if (folder[0]) {
            if (path.back() != '\\') {
                path += '\\';
            }
            path += folder;
        }
    }
    // The limit of 3 characters keeps "C:\" whole, while "C:\A\" loses its separator.
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) {
        path.pop_back();
    }
    return path;
}

// One separator between folder and name; Joined(folder, "") gives the folder with its separator.
std::string Joined(const std::string &folder, const std::string &name)
{
    return (folder.empty() || folder.back() == '\\' || folder.back() == '/') ? folder + name : folder + "\\" + name;
}

// Both paths are in host form. The character after the prefix must be a separator, so "/data/abc"
// is not inside "/data/ab". The root needs its own case because it already ends in one. A folder
// counts as inside itself.
bool Inside(const std::string &host, const std::string &folder)
{
    return host == folder || (host.size() > folder.size() && host.compare(0, folder.size(), folder) == 0 &&
                              (folder == "/" || host[folder.size()] == '/'));
}

// Lives on the stack of one XCopyDirectory call and reaches the callbacks as the walk's data
// pointer. Nested copies have their own, so their depth starts at 0 again.
struct CopyContext {
    std::string source;        // both with a trailing backslash
    std::string destination;
    int depth;                 // of the walk that reports sub-folders
};

bool AddSeparator(char *path, uint32_t size, const char *what)
{
    const size_t length = std::strlen(path);
    if (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/')) {
        return true;
    }
    // Room for the backslash and the NUL: "C:\A" has 4 characters and needs a buffer of 6.
    if (length + 2 > size) {
        myprintf(0, "XCopyDirectory: No room for the %s path %s", what, path);
        return false;
    }
    AddBackSlashToPath(path);
    return true;
}

}  // namespace

// ---- folders ----------------------------------------------------------------

uint8_t DirectoryExists(const char *path)
{
    return platform::IsFolder(platform::HostPath(path));
}

uint8_t XRemoveDirectory(const char *path)
{
    return platform::RemoveFolder(platform::HostPath(path));
}

uint8_t SetCurrentPath(const char *path)
{
    return platform::SetCurrentFolder(platform::HostPath(path));
}

uint8_t GetCurrentPath(char *buffer, uint32_t size)
{
    const std::string path = platform::SystemPathOf(platform::CurrentFolder());
    // The size includes the NUL. When the path does not fit, the buffer is left untouched instead
    // of holding a cut path.
    if (path.size() + 1 > size) {
        return 0;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 1;
}

uint8_t SetCurrentDrive(uint32_t drive)
{
    if (drive < 1 || drive > 26) {
        return 0;
    }
    const char root[4] = {static_cast<char>('A' + drive - 1), ':', '\\', 0};
    return SetCurrentPath(root);
}

uint32_t GetCurrentDrive()
{
    const std::string current = platform::CurrentFolder();
    uint32_t best = 0;
    size_t longest = 0;
    for (const platform::DriveInfo &d : platform::ListDrives()) {
        // Drives may be nested in the host's tree, so the longest match wins: with drives at "/"
        // and "/mnt/d", the folder "/mnt/d/x" belongs to the second. The result is 0 when no drive
        // matches.
        if (Inside(current, d.host) && (best == 0 || d.host.size() > longest)) {
            best = d.number;
            longest = d.host.size();
        }
    }
    return best;
}

uint8_t MakeEntireDirectory(const char *path)
{
    const std::string host = platform::HostPath(path);
    if (host.empty()) {
        return 0;
    }
    // For "/a/b" the loop makes "/a", then "/a/b". A failure returns at once and leaves the
    // folders made so far.
    std::string reached = "/";
    size_t at = 1;
    while (at < host.size()) {
        size_t end = host.find('/', at);
        if (end == std::string::npos) {
            end = host.size();
        }
        const std::string next = (reached == "/" ? "" : reached) + "/" + host.substr(at, end - at);
        at = end + 1;
        // The current folder stays where it was: the next relative path must not land below.
        if (!platform::MakeFolder(next)) {
            return 0;
        }
        reached = next;
    }
    return 1;
}

// ---- walks ------------------------------------------------------------------

void ApplyFuncToDirectory(const char *folder, const char *pattern, t_DirFunc func, uint8_t flags, void *data)
{
    // Made absolute once: the walk changes the current folder as it goes.
    const std::string path = AbsoluteFolder(folder);
    const std::string host = platform::HostPath(path.c_str());
    // The folder is made current so that callbacks can work with bare names. It is not set back at
    // the end: a caller that needs its old current folder must save it.
    if (!platform::SetCurrentFolder(host)) {
        return;
    }
    std::vector<platform::FolderEntry> entries;
    if (flags != 0 && platform::ListFolder(host, entries)) {
        for (const platform::FolderEntry &e : entries) {
            // Skipping links keeps the walk inside the tree and out of cycles.
            if (!e.folder || e.link || e.name == ".svn") {
                continue;
            }
            func(e.name.c_str(), 1, data);
            // Each level has its own entries, so the nested walk cannot disturb this loop. It
            // leaves the sub-folder current, and the kind 2 call below runs there, not in the
            // parent; RemoveDirectoryEntry depends on that.
            ApplyFuncToDirectory(Joined(path, e.name).c_str(), pattern, func, flags, data);
            func(e.name.c_str(), 2, data);
            // The next sub-folder's bare name has to resolve against this folder again.
            platform::SetCurrentFolder(host);
        }
    }
    // Listed anew: with flags 0 nothing has been listed yet, and otherwise the callbacks may have
    // changed the folder.
    if (!platform::ListFolder(host, entries)) {
        return;
    }
    platform::SetCurrentFolder(host);
    for (const platform::FolderEntry &e : entries) {
        // The pattern filters files only; sub-folders are walked whatever their names.
        if (e.folder || !platform::MatchPattern(pattern, e.name.c_str())) {
            continue;
        }
        if (flags & DIRF_FULLPATH) {
            func(Joined(path, e.name).c_str(), 0, data);
        } else {
            // A bare name is good only while this folder is current. Nothing restores it between
            // files, so a kind 0 callback must not change the current folder.
            func(e.name.c_str(), 0, data);
        }
    }
}

char *FindFirstDirectory(const char *folder, uintptr_t *search, char *name, uint32_t namesize)
{
    *search = 0;
    // The folder stays current afterwards, which lets the caller open the returned bare names. On
    // failure the search stays 0, and FindNextDirectory answers that with null.
    if (!SetCurrentPath(folder)) {
        return nullptr;
    }
    *search = platform::OpenSearch(platform::CurrentFolder());
    return FindNextDirectory(*search, name, namesize);
}

char *FindNextDirectory(uintptr_t search, char *name, uint32_t namesize)
{
    if (search == 0 || namesize == 0) {
        return nullptr;
    }
    platform::FolderEntry e;
    while (platform::NextSearchEntry(search, e)) {
        if (!e.folder) {
            // Longer names are cut to fit: with namesize 8, "readme.txt" comes back as "readme."
            // and its NUL.
            const size_t count = e.name.size() < namesize - 1 ? e.name.size() : namesize - 1;
            std::memcpy(name, e.name.c_str(), count);
            name[count] = 0;
            return name;
        }
    }
    return nullptr;
}

// ---- removal ----------------------------------------------------------------

void RemoveDirectoryEntry(const char *name, uint8_t kind, void *data)
{
    switch (kind) {
    case 0:
        RemoveFile(name);
        break;
    case 1:
        // On entering, only the folder's own files go; flags 0 keeps this walk flat, and the outer
        // walk then reaches the deeper levels.
        ApplyFuncToDirectory(name, "*.*", RemoveDirectoryEntry, 0, data);
        break;
    case 2:
        // For the top folder, given as an absolute path, this walk empties the tree. For a
        // sub-folder the kind 1 call and the nested walk have already done so.
        ApplyFuncToDirectory(name, "*.*", RemoveDirectoryEntry, DIRF_RECURSE, data);
        // The folder being removed is current at this point. Stepping to its parent leaves it and
        // makes a bare name resolve correctly in the removal below.
        SetCurrentPath("..");
        XRemoveDirectory(name);
        break;
    default:
        break;
    }
}

void RemoveDirectoryTree(const char *path)
{
    const std::string folder = AbsoluteFolder(path);
    const std::string host = platform::HostPath(folder.c_str());
    // A link in place of the folder goes, not what it points at.
    if (platform::IsLink(host)) {
        platform::RemoveFile(host);
        return;
    }
    // Starts as if a walk were leaving the folder, since kind 2 both empties and removes it.
    RemoveDirectoryEntry(folder.c_str(), 2, nullptr);
}

// ---- copies -----------------------------------------------------------------

void CopyFileEntry(const char *name, uint8_t kind, void *data)
{
    const CopyContext *copy = static_cast<const CopyContext *>(data);
    if (kind != 0) {
        return;
    }
    // The prefix already ends in a separator and the name must be bare, so this callback cannot be
    // used with DIRF_FULLPATH.
    const std::string from = copy->source + name;
    // A link may point out of the tree: it is not copied.
    if (platform::IsLink(platform::HostPath(from.c_str()))) {
        return;
    }
    // Existing files are replaced. The result is not passed on: XCopyDirectory returns 1 even if a
    // single file could not be copied.
    XCopyFile(from.c_str(), (copy->destination + name).c_str(), 0);
}

void CopyDirectoryEntry(const char *name, uint8_t kind, void *data)
{
    CopyContext *copy = static_cast<CopyContext *>(data);
    if (kind == 1) {
        // Only the top level's sub-folders: each copy below reaches its own.
        if (copy->depth++ == 0) {
            std::string source = copy->source + name;
            std::string destination = copy->destination + name;
            std::vector<char> s(source.begin(), source.end()), d(destination.begin(), destination.end());
            // XCopyDirectory appends to its buffers, and AddSeparator asks for exactly these two
            // bytes more than the text.
            s.resize(s.size() + 2, 0);
            d.resize(d.size() + 2, 0);
            XCopyDirectory(s.data(), d.data(), "*.*", static_cast<uint32_t>(s.size()),
                           static_cast<uint32_t>(d.size()));
        }
    } else if (kind == 2) {
        --copy->depth;
    }
}

uint8_t XCopyDirectory(char *source, char *destination, const char *pattern, uint32_t sourcesize,
                       uint32_t destinationsize)
{
    // Made absolute before anything changes the current folder.
    const std::string sourcefolder = AbsoluteFolder(source);
    const std::string destinationfolder = AbsoluteFolder(destination);
    if (!DirectoryExists(sourcefolder.c_str())) {
        return 0;
    }
    if (!DirectoryExists(destinationfolder.c_str()) && !MakeEntireDirectory(destinationfolder.c_str())) {
        return 0;
    }
    if (!AddSeparator(source, sourcesize, "source") || !AddSeparator(destination, destinationsize, "destination")) {
        return 0;
    }
    // Otherwise the walk would meet its own output and copy it again at each level. Copying a
    // folder onto itself is refused as well.
    if (Inside(platform::HostPath(destinationfolder.c_str()), platform::HostPath(sourcefolder.c_str()))) {
        myprintf(0, "XCopyDirectory: %s lies inside %s", destination, source);
        return 0;
    }
    CopyContext copy{Joined(sourcefolder, ""), Joined(destinationfolder, ""), 0};
    // Copies the top folder's own files. The pattern applies only here, as nested copies are given
    // "*.*".
    ApplyFuncToDirectory(copy.source.c_str(), pattern, CopyFileEntry, 0, &copy);
    // Copies the sub-folders; CopyDirectoryEntry ignores kind 0, so the files reported again here
    // are not copied twice.
    ApplyFuncToDirectory(copy.source.c_str(), "", CopyDirectoryEntry, DIRF_RECURSE, &copy);
    return 1;
}
