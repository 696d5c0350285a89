// The Finder's file operations over absolute host paths (see fileops.h).
#include "tools/finder/fileops.h"

#include <filesystem>
#include <string>
#include <vector>

#include "exec/log.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "platform/files.h"

namespace {

constexpr uint32_t kFailureFlags = 16;
constexpr const char *kFailureTitle = "Finder";

// Null means the platform is asked. A function set here answers for every file system id that
// SameFinderFileSystem looks up.
t_FinderFileSystem seam = nullptr;

// Adds a slash only where one is needed: "/" and "a" give "/a", "/x" and "a" give "/x/a", and an
// empty folder gives the bare name.
std::string Child(const std::string &folder, const std::string &name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b". "/a" and "/" both give "/", and
// a name without a slash gives ".".
std::string FolderOf(const std::string &host)
{
    std::string path = host;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Every failure is logged and counted, but only the first path is kept, which is the one
// ShowFinderFailures names.
void Failed(T_FINDER_OPS_REPORT &report, const char *what, const std::string &host)
{
    myprintf(0, "Finder: can't %s %s", what, host.c_str());
    if (report.failures++ == 0) {
        report.first = host;
    }
}

// "file" covers whatever exists and is neither link nor folder, so a pipe or device lands there
// too; CopyFile sorts those out.
enum class Kind { missing, file, folder, link };

Kind KindOf(const std::string &host)
{
    // The link test must come first: a link to a folder then counts as a link, and the recursive
    // walks never go through it.
    if (platform::IsLink(host)) {
        return Kind::link;
    }
    if (platform::IsFolder(host)) {
        return Kind::folder;
    }
    platform::FileIdentity id{};
    return platform::GetFileIdentity(host, id) ? Kind::file : Kind::missing;
}

// A link written as a new link with the same text, renamed over the target.
bool CopyLink(const std::string &source, const std::string &target)
{
    std::string text;
    if (!platform::ReadLink(source, text)) {
        return false;
    }
    // The temporary name sits beside the target, so the rename stays within one folder. One left
    // by an earlier run is removed first, since it would be in the way of the new link.
    const std::string temp = target + ".link~";
    platform::RemoveFile(temp);
    if (!platform::MakeLink(text, temp)) {
        return false;
    }
    // A link may replace a file or another link but never a folder. On either failure the
    // temporary link is taken away again and the target stays as it was.
    if (KindOf(target) == Kind::folder || !platform::RenameWithin(temp, target)) {
        platform::RemoveFile(temp);
        return false;
    }
    return true;
}

// Flushed before the rename when it replaces a file or its source goes away afterwards.
bool CopyFile(const std::string &source, const std::string &target, T_FINDER_OPS_REPORT &report, bool moving)
{
    // Device and inode are compared, not the text of the paths, so two hard links to one file are
    // caught as well.
    if (SameFinderEntry(source, target)) {
        Failed(report, "copy a file onto itself:", source);
        return false;
    }
    // Only a regular file is opened: a pipe or a device would hold the walk.
    const Kind there = KindOf(target);
    if (!platform::IsReadableFile(source) || there == Kind::folder ||
        !platform::CopyFileContents(source, target, moving || there != Kind::missing)) {
        Failed(report, "copy", source);
        return false;
    }
    report.done++;
    return true;
}

}  // namespace

// ---- the report ------------------------------------------------------------------------------

t_Window *ShowFinderFailures(t_Window *window, const T_FINDER_OPS_REPORT &report)
{
    if (report.failures == 0) {
        return nullptr;
    }
    // The first path stands for one failure, so three failures read as that path "and 2 other
    // entries".
    const std::string text = report.failures == 1
                                 ? "Could not complete the operation on " + report.first + "."
                                 : "Could not complete the operation on " + report.first + " and " +
                                       std::to_string(report.failures - 1) + " other entries.";
    // The window may have closed while the operation ran, so it is checked before use. A null
    // result therefore does not prove that nothing failed; report.failures does.
    return IsWindow(window) ? NewMsgBox(window, kFailureTitle, text.c_str(), kFailureFlags, 0, nullptr) : nullptr;
}

// ---- file systems ----------------------------------------------------------------------------

void SetFinderFileSystemSeam(t_FinderFileSystem s)
{
    seam = s;
}

bool SameFinderFileSystem(const std::string &a, const std::string &b)
{
    const auto id = [](const std::string &host, uint64_t &out) {
        // A missing entry is asked of its folder (a target not made yet).
        std::string at = host;
        // Climbs from the entry to its parents until one has an id. The limit matters for relative
        // paths, where FolderOf(".") stays "." and the root test never ends the loop.
        for (int depth = 0; depth < 64 && !at.empty(); depth++) {
            if (seam != nullptr ? seam(at, out) : platform::GetFileSystemId(at, out)) {
                return true;
            }
            if (at == "/") {
                break;
            }
            at = FolderOf(at);
        }
        return false;
    };
    uint64_t x = 0, y = 0;
    // If no id is found for either path the answer is false, which sends MoveFinderEntry down its
    // copy and remove route.
    return id(a, x) && id(b, y) && x == y;
}

// A folder counts as inside itself, and a path that cannot be resolved gives false.
bool IsInsideFinderFolder(const std::string &inner, const std::string &outer)
{
    std::error_code e1, e2;
    // weakly_canonical resolves links in the part that exists and keeps the rest, so a target not
    // made yet can be compared too.
    std::string in = std::filesystem::weakly_canonical(inner, e1).string();
    std::string out = std::filesystem::weakly_canonical(outer, e2).string();
    if (e1 || e2 || in.empty() || out.empty()) {
        return false;
    }
    if (in.back() != '/') {
        in += '/';
    }
    // The closing slashes make the prefix test stop at whole names: "/a/bc/" does not begin with
    // "/a/b/", while "/a/b/c/" does.
    if (out.back() != '/') {
        out += '/';
    }
    return in.compare(0, out.size(), out) == 0;
}

bool SameFinderEntry(const std::string &a, const std::string &b)
{
    platform::FileIdentity x{}, y{};
    return platform::GetFileIdentity(a, x) && platform::GetFileIdentity(b, y) && x.device == y.device &&
           x.inode == y.inode;
}

// ---- the operations --------------------------------------------------------------------------

namespace {

// Makes the folder's copy at target and takes each of its entries across with step; a folder that cannot be read or
// made fails whole, else it holds when every step did.
template <typename Step>
bool EachChild(const std::string &source, const std::string &target, T_FINDER_OPS_REPORT &report, Step step)
{
    std::vector<platform::FolderEntry> entries;
    // The list is complete before the target is made or a step runs, so an unreadable source
    // leaves no empty folder behind, and steps may move entries away during the loop.
    if (!platform::ListFolder(source, entries)) {
        Failed(report, "read", source);
        return false;
    }
    // The second test refuses a link standing at the target, so entries are not written through it
    // into another folder.
    if (!platform::MakeFolder(target) || KindOf(target) != Kind::folder) {
        Failed(report, "make", target);
        return false;
    }
    bool ok = true;
    for (const platform::FolderEntry &e : entries) {
        // The step stands before "&& ok" so that it still runs after an earlier failure; the other
        // way round, one bad entry would stop its siblings.
        ok = step(Child(source, e.name), Child(target, e.name)) && ok;
    }
    return ok;
}

bool CopyEntry(const std::string &source, const std::string &target, T_FINDER_OPS_REPORT &report, bool moving)
{
    switch (KindOf(source)) {
    case Kind::link:
        if (!CopyLink(source, target)) {
            Failed(report, "copy the link", source);
            return false;
        }
        report.done++;
        return true;
    case Kind::file:
        return CopyFile(source, target, report, moving);
    case Kind::missing:
        Failed(report, "read", source);
        return false;
    case Kind::folder:
        break;
    }
    // Without this test the walk could keep finding the copies it has just made, as when "/a" is
    // copied to an existing "/a/b".
    if (IsInsideFinderFolder(target, source)) {
        Failed(report, "copy a folder into itself:", source);
        return false;
    }
    return EachChild(source, target, report, [&](const std::string &from, const std::string &to) {
        return CopyEntry(from, to, report, moving);
    });
}

}  // namespace

// Existing files at the target are replaced and existing folders merged. False means at least one
// entry failed; the others may still have been copied.
bool CopyFinderEntry(const std::string &source, const std::string &target, T_FINDER_OPS_REPORT &report)
{
    return CopyEntry(source, target, report, false);
}

// Tries a rename first, then falls back to copying and removing the source, entry by entry for a
// folder. A rename adds one to done even for a whole folder, while a folder taken entry by entry
// adds only what its entries add.
bool MoveFinderEntry(const std::string &source, const std::string &target, T_FINDER_OPS_REPORT &report)
{
    const Kind kind = KindOf(source);
    if (kind == Kind::missing) {
        Failed(report, "read", source);
        return false;
    }
    if (SameFinderEntry(source, target)) {
        return true;                   // onto itself: nothing to do
    }
    if (kind == Kind::folder && IsInsideFinderFolder(target, source)) {
        Failed(report, "move a folder into itself:", source);
        return false;
    }
    // A folder over an existing folder skips the rename and is merged below. A rename that fails
    // is not reported; control goes on to the copy route.
    const Kind there = KindOf(target);
    // One file system: a rename, a folder whole, when nothing has to be merged.
    if (SameFinderFileSystem(source, FolderOf(target)) && (there == Kind::missing || (kind != Kind::folder && there != Kind::folder)) &&
        platform::RenameWithin(source, target)) {
        report.done++;
        return true;
    }
    if (kind != Kind::folder) {
        if (!CopyEntry(source, target, report, true)) {
            return false;
        }
        // The source goes only after its copy has succeeded, so a failed copy never costs the
        // original.
        if (!platform::RemoveFile(source)) {
            Failed(report, "remove", source);
            return false;
        }
        return true;
    }
    // Each entry goes through the whole move again, so files in a merge on one file system can
    // still be renamed without copying their contents.
    bool ok = EachChild(source, target, report, [&](const std::string &from, const std::string &to) {
        return MoveFinderEntry(from, to, report);
    });
    // A folder that kept a file whose copy failed stays.
    if (ok && !platform::RemoveFolder(source)) {
        Failed(report, "remove", source);
        ok = false;
    }
    return ok;
}

// Works from the bottom up, as a folder is removed after its entries. Unlike copy and move it
// stops at the first failure, and what was deleted before that stays deleted. Folders are not
// added to done.
bool DeleteFinderEntry(const std::string &host, T_FINDER_OPS_REPORT &report)
{
    const Kind kind = KindOf(host);
    if (kind == Kind::missing) {
        Failed(report, "remove", host);
        return false;
    }
    if (kind != Kind::folder) {
        if (!platform::RemoveFile(host)) {
            Failed(report, "remove", host);
            return false;
        }
        report.done++;
        return true;
    }
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(host, entries)) {
        Failed(report, "read", host);
        return false;
    }
    for (const platform::FolderEntry &e : entries) {
        if (!DeleteFinderEntry(Child(host, e.name), report)) {
            return false;
        }
    }
    if (!platform::RemoveFolder(host)) {
        Failed(report, "remove", host);
        return false;
    }
    return true;
}

// Adds up file sizes below the entry. Links, missing entries and whatever cannot be read count as
// 0, without a report, so the total can be lower than the real one.
uint64_t FinderEntrySize(const std::string &host)
{
    const Kind kind = KindOf(host);
    if (kind == Kind::file) {
        uint64_t size = 0;
        return platform::GetFileSize(host, size) ? size : 0;
    }
    if (kind != Kind::folder) {
        return 0;
    }
    std::vector<platform::FolderEntry> entries;
    uint64_t total = 0;
    if (platform::ListFolder(host, entries)) {
        for (const platform::FolderEntry &e : entries) {
            total += e.link ? 0 : FinderEntrySize(Child(host, e.name));
        }
    }
    return total;
}

// ---- the folder tools ------------------------------------------------------------------------

bool IsOddFinderName(const char *name)
{
    // The last digit of the last run decides: no number is read, so no run is too long.
    char last = 0;
    for (const char *p = name; p != nullptr && *p != 0; p++) {
        if (*p >= '0' && *p <= '9') {
            last = *p;
        }
    }
    // "a2b13" ends on 3 and is odd; "take7.mp4" is even, because the digit in the extension comes
    // last. A null name or one without digits is not odd.
    return last != 0 && (last - '0') % 2 == 1;
}

namespace {

// Calls the function for each file below the folder; links and their targets are skipped.
template <typename Visit>
void EachFile(const std::string &host, Visit visit)
{
    // The listing is taken before any visit, so a visitor may delete the file it is given. A
    // folder that cannot be read is passed over without a report.
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(host, entries)) {
        return;
    }
    for (const platform::FolderEntry &e : entries) {
        if (e.link) {
            continue;
        }
        const std::string path = Child(host, e.name);
        if (e.folder) {
            EachFile(path, visit);
        } else {
            visit(path, e.name);
        }
    }
}

}  // namespace

// With oddonly set it applies the same walk and name test as DeleteOddFinderFiles, so it tells
// beforehand how many files that would try to remove.
uint32_t CountFinderFiles(const std::string &host, bool oddonly)
{
    uint32_t count = 0;
    EachFile(host, [&](const std::string &, const std::string &name) {
        // The condition groups as (!oddonly || odd), so without oddonly each visited file counts
        // and its name is not examined.
        count += !oddonly || IsOddFinderName(name.c_str()) ? 1 : 0;
    });
    return count;
}

void ResetFinderDates(const std::string &host, T_FINDER_OPS_REPORT &report)
{
    EachFile(host, [&](const std::string &path, const std::string &) {
        if (platform::TouchFile(path)) {
            report.done++;
        } else {
            Failed(report, "reset the dates of", path);
        }
    });
}

// Goes on after a failed removal, and leaves folders in place even when they end up empty.
void DeleteOddFinderFiles(const std::string &host, T_FINDER_OPS_REPORT &report)
{
    EachFile(host, [&](const std::string &path, const std::string &name) {
        if (!IsOddFinderName(name.c_str())) {
            return;
        }
        if (platform::RemoveFile(path)) {
            report.done++;
        } else {
            Failed(report, "remove", path);
        }
    });
}
