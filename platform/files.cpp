/*
 * Turns system-style names into host paths and works on files, folders, links and drives through
 * POSIX calls. HostPath does the translation; the functions that take a host path use it as given
 * and do not repeat the caseless lookup. The current folder, cached listings, drive table and open
 * searches are shared under gLock, which is not recursive, so the helpers that touch them expect
 * the caller to hold it already. Saves and copies run through ReplaceWith, which fills a temporary
 * neighbour and renames it into place, while gWriting records such temporaries under a lock of its
 * own.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace platform {

namespace {

std::mutex gLock;                 // the current folder, the caches, the searches
// Empty until EnsureCurrent fills it on first use, so an empty string means "not asked yet" and
// must not be stored as a real folder.
std::string gCurrent;             // absolute, no trailing slash except for "/"
std::map<std::string, std::vector<std::string>> gNames;  // folder -> its names
std::vector<DriveInfo> gDrives;
bool gDrivesKnown = false;
// Each search id maps to a snapshot of the folder's entries and the index of the next one to hand
// out.
std::map<uintptr_t, std::pair<std::vector<FolderEntry>, size_t>> gSearches;
uintptr_t gNextSearch = 1;

// When this many listings are held, FindNoCase drops them all before it stores another; a dropped
// listing only costs a new read.
constexpr size_t kCachedFolders = 256;

// "X:" names the content source root: set, else $ZVX_CONTENT_SOURCE, else the build's
// generated-content source folder.
std::string gContentSource;
bool gContentSourceSet = false;

std::string ContentSourceDefault()
{
    // A variable that is set but empty counts as unset, so the build's folder still applies.
    if (const char *env = std::getenv("ZVX_CONTENT_SOURCE"); env != nullptr && env[0] != 0) {
        return env;
    }
#ifdef ZVX_CONTENT_SOURCE_DIR
    return ZVX_CONTENT_SOURCE_DIR;
#else
    return {};
#endif
}

char Lower(char c)
{
    // Works on plain bytes and ignores the locale: only A-Z change, and the bytes of a multi-byte
    // UTF-8 character stay as they are.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool Exists(const std::string &host)
{
    struct stat st;
    // lstat looks at the entry itself, so a link whose target is gone still counts as existing.
    return lstat(host.c_str(), &st) == 0;
}

std::string Join(const std::string &folder, const std::string &name)
{
    // The root already ends in a slash; without this case "/" and "usr" would give "//usr".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentOf(const std::string &folder)
{
    const size_t slash = folder.rfind('/');
    // "/a/b" gives "/a", while "/a" and "/" both give "/", so climbing stops at the root.
    return (slash == 0 || slash == std::string::npos) ? "/" : folder.substr(0, slash);
}

std::vector<std::string> ReadNames(const std::string &folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same result as an empty folder.
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                names.emplace_back(e->d_name);
            }
        }
        closedir(dir);
    }
    // Sorting makes the choice repeatable when names differ only in case: of "README" and
    // "Readme", FindNoCase meets "README" first, since 'E' sorts before 'e'.
    std::sort(names.begin(), names.end());
    return names;
}

// The existing name of folder that equals name without regard to case; empty when none.
// A cached listing is trusted only for names that still exist.
std::string FindNoCase(const std::string &folder, const std::string &name)
{
    // The first pass may use a cached listing; the second reads the folder again, so a name
    // created since then is found. A name that is truly missing therefore costs at least one read
    // on each call. The caller holds gLock.
    for (int pass = 0; pass < 2; ++pass) {
        auto it = gNames.find(folder);
        if (it == gNames.end() || pass == 1) {
            if (gNames.size() >= kCachedFolders) {
                gNames.clear();
            }
            // Clearing the map invalidates the iterator, so it is taken again from the insertion,
            // which also replaces a stale listing.
            it = gNames.insert_or_assign(folder, ReadNames(folder)).first;
        }
        for (const std::string &candidate : it->second) {
            if (SameNoCase(candidate, name) && Exists(Join(folder, candidate))) {
                return candidate;
            }
        }
    }
    return {};
}

void EnsureCurrent()
{
    // Asks the process for its folder once; later calls keep what SetCurrentFolder stored. If
    // getcwd fails, for example because the path does not fit the buffer, "/" is used. The caller
    // holds gLock.
    if (gCurrent.empty()) {
        char buffer[4096];
        gCurrent = getcwd(buffer, sizeof buffer) ? buffer : "/";
    }
}

std::string HomeFolder()
{
    const char *home = std::getenv("HOME");
    // A relative HOME is treated like a missing one, because a drive's folder has to be absolute.
    return (home && home[0] == '/') ? std::string(home) : std::string();
}

std::string Trimmed(std::string host)
{
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    return host;
}

void ScanDriveList()
{
    // Rebuilds the table from nothing; the caller holds gLock. Pointers that FindDrive returned
    // earlier are invalid afterwards.
    gDrives.clear();
    gDrives.push_back({3, "/", "System", 3, 3});
    const std::string home = Trimmed(HomeFolder());
    // With no usable home, or a home that is the root itself, no separate Home entry is made.
    if (!home.empty() && home != "/") {
        gDrives.push_back({4, home, "Home", 3, 3});
    }
    // Mounted media: the mount points below the usual media folders.
    if (FILE *mounts = std::fopen("/proc/self/mounts", "r")) {
        char line[1024];
        // The bound of 23 entries keeps the numbers within the alphabet: the last one is added
        // when 22 are present and gets 3 + 22 = 25, which is Y:.
        while (std::fgets(line, sizeof line, mounts) && gDrives.size() < 23) {
            char device[512], point[512];
            if (std::sscanf(line, "%511s %511s", device, point) != 2) {
                continue;
            }
            const std::string p = point;
            // rfind with position 0 can match only at the start, which makes it a prefix test
            // without a search through the whole text.
            if (p.rfind("/media/", 0) == 0 || p.rfind("/mnt/", 0) == 0 || p.rfind("/run/media/", 0) == 0) {
                // Numbers follow the order of the mount list: with C: and D: present the size is
                // 2, so the first medium gets 5, E:. A mount that goes away can shift the letters
                // after it at the next scan.
                const uint32_t number = 3 + static_cast<uint32_t>(gDrives.size());
                gDrives.push_back({number, p, p.substr(p.rfind('/') + 1).substr(0, 31), 2, 3});
            }
        }
        std::fclose(mounts);
    }
    gDrivesKnown = true;
}

const DriveInfo *FindDrive(char letter)
{
    // The table is scanned on first need and then kept, so a medium mounted later gets a letter
    // only after ListDrives scans again. The returned pointer points into gDrives and holds only
    // while gLock is held.
    if (!gDrivesKnown) {
        ScanDriveList();
    }
    // 'c' and 'C' both give 2 + 1 = 3, the number of the root entry.
    const uint32_t number = static_cast<uint32_t>(Lower(letter) - 'a') + 1;
    for (const DriveInfo &d : gDrives) {
        if (d.number == number) {
            return &d;
        }
    }
    return nullptr;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "*" any run, "?" one character; a-z without regard to case.
bool Glob(const char *p, const char *n)
{
    // Remembers the latest star and the place in the name where its run began. On a mismatch the
    // star takes one more character and matching resumes behind it. With "a*c" and "abcbc" the
    // first 'c' matches but text remains, so the star grows until the last 'c' ends both. Only the
    // latest star needs retrying, which avoids recursion.
    const char *star = nullptr;
    const char *mark = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            mark = n;
        } else if (*p && (*p == '?' || Lower(*p) == Lower(*n))) {
            ++p;
            ++n;
        } else if (star) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up; stars left in the pattern can match an empty run, anything else means
    // no match.
    while (*p == '*') {
        ++p;
    }
    return *p == 0;
}

uint64_t ToFileTime(const timespec &t)
{
    // 1601-01-01 to 1970-01-01 in seconds.
    constexpr uint64_t kEpochGap = 11644473600ull;
    // The gap is added before scaling, so times before 1970 also come out right: the unsigned sum
    // wraps back for a negative tv_sec from 1601 on. 0 s and 250 ns give 116444736000000000 + 2.
    return (static_cast<uint64_t>(t.tv_sec) + kEpochGap) * 10000000ull + static_cast<uint64_t>(t.tv_nsec) / 100;
}

std::string TempNameBeside(const std::string &host)
{
    // The generator is shared by all threads, so it has its own lock; gLock is not needed here.
    static std::mutex lock;
    static std::mt19937_64 random;
    static pid_t seeded = 0;
    std::lock_guard<std::mutex> guard(lock);
    // Seeded again in a forked copy, whose names would otherwise be its parent's.
    if (seeded != getpid()) {
        seeded = getpid();
        random.seed(std::random_device{}());
    }
    char suffix[32];
    // The zero-padded 16 lower-case digits are the form IsTemporaryOf recognises; changing one
    // without the other would leave leftovers behind. The name stays in the folder of host, so the
    // later rename does not cross file systems.
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    return host + suffix;
}

bool WriteAll(int fd, const void *data, size_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop moves on by what was taken; an
        // interrupted call is simply repeated. A size of 0 succeeds without a write.
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The temporaries this process is writing: a cleanup of another save never takes them.
std::mutex gWritingLock;
std::set<std::string> gWriting;

// Registers a temporary for as long as the object lives. The lock is held only inside the
// constructor and destructor, so RemoveLeftoverTemporaries can take it while a Writing exists.
struct Writing {
    explicit Writing(const std::string &name) : name(name)
    {
        std::lock_guard<std::mutex> guard(gWritingLock);
        gWriting.insert(name);
    }
    ~Writing()
    {
        std::lock_guard<std::mutex> guard(gWritingLock);
        gWriting.erase(name);
    }
    // A reference, not a copy: the string must outlive this object and stay unchanged, or the
    // destructor would erase the wrong name.
    const std::string &name;
};

// "<base>~" or "<base>.<16 lower-case hex digits>.tmp".
bool IsTemporaryOf(const std::string &name, const std::string &base)
{
    if (name.size() < base.size() || name.compare(0, base.size(), base) != 0) {
        return false;
    }
    const std::string rest = name.substr(base.size());
    if (rest == "~") {
        return true;
    }
    // 21 is the dot, 16 digits and the four characters of ".tmp"; the digits take positions 1 to
    // 16, so ".tmp" starts at 17.
    if (rest.size() != 21 || rest[0] != '.' || rest.compare(17, 4, ".tmp") != 0) {
        return false;
    }
    return std::all_of(rest.begin() + 1, rest.begin() + 17,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Writes a temporary file beside host with fill(), flushes it and renames it over host.
template <typename Fill>
// A mode of 0 keeps the mode of the file replaced.
bool ReplaceWith(const std::string &host, Fill fill, bool flush = true, mode_t mode = 0)
{
    if (host.empty()) {
        return false;
    }
    // A name left by a killed save (or drawn again by a forked copy of this process) is
    // taken by another one.
    std::string temp;
    int fd = -1;
    for (int tries = 0; tries < 8 && fd < 0; tries++) {
        temp = TempNameBeside(host);
        // O_EXCL makes open fail on an existing name instead of writing into it; only that failure
        // draws a new name, up to eight times, and other errors end the save at once.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode != 0 ? mode : 0644);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    // Declared after temp and so destroyed before it, which keeps the reference valid. It stays
    // registered until the rename or unlink is done.
    const Writing writing(temp);
    // The replacement keeps the permissions of the file it replaces (a 0600 file stays private).
    struct stat st;
    // fchmod is needed because the umask trims the mode given to open. With mode 0 and no file to
    // replace, stat fails and the new file keeps 0644 less the umask. The mask 07777 leaves the
    // permission bits and drops the file type.
    bool ok = mode != 0 ? fchmod(fd, mode) == 0 : stat(host.c_str(), &st) != 0 || fchmod(fd, st.st_mode & 07777) == 0;
    // The order matters: the data is complete and flushed before the rename, so the name does not
    // come to point at contents still waiting to reach the disk.
    ok = ok && fill(fd) && (!flush || fsync(fd) == 0);
    // close stands first so that the descriptor is released even after a failure, and an error it
    // reports also fails the save.
    ok = (close(fd) == 0) && ok;
    if (ok && rename(temp.c_str(), host.c_str()) == 0) {
        // An unflushed copy leaves older temporaries of the name to the next flushed save.
        if (flush) {
            SyncFolderOf(host);
            RemoveLeftoverTemporaries(host);
        }
        return true;
    }
    // Reached when a step before the rename or the rename itself failed; the file at host is still
    // the old one.
    unlink(temp.c_str());
    return false;
}

}  // namespace

// ---- paths and the current folder -------------------------------------------

std::string HostPath(const char *path)
{
    if (!path || !path[0]) {
        return {};
    }
    std::string text = path;
    std::replace(text.begin(), text.end(), '\\', '/');
    // Held through the whole resolution, since it reads the current folder and may change the
    // drive table and the listings.
    std::lock_guard<std::mutex> guard(gLock);
    std::string base;
    size_t at = 0;
    // Tested before the drive table, so X: means the content source even if a drive carries that
    // number.
    if (text.size() >= 2 && (text[0] == 'x' || text[0] == 'X') && text[1] == ':') {
        base = gContentSourceSet ? gContentSource : ContentSourceDefault();
        while (base.size() > 1 && base.back() == '/') {
            base.pop_back();
        }
        if (base.empty() || base[0] != '/') {
            return {};
        }
        // Skips the prefix and also marks the drive case for the choice of root below; the other
        // branches leave it at 0. "C:a" and "C:\a" both start at the drive's folder, since no
        // current folder is kept per drive.
        at = 2;
    } else if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':') {
        const DriveInfo *drive = FindDrive(text[0]);
        if (!drive) {
            return {};
        }
        base = drive->host;
        at = 2;
    } else if (text[0] == '/') {
        base = "/";
    } else {
        EnsureCurrent();
        base = gCurrent;
    }
    // ".." stops at a drive's folder; a relative path may climb to "/".
    const std::string root = at == 2 ? base : std::string("/");
    std::string result = base;
    bool resolving = true;
    // With /home/u current and /home/docs on disk, "..\Docs\New\A.txt" goes to /home, then finds
    // /home/docs; if New is missing there, the rest is appended as written: /home/docs/New/A.txt.
    // The empty parts from doubled or trailing slashes are skipped.
    while (at <= text.size()) {
        size_t end = text.find('/', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string part = text.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // Works on the text alone: behind a link, ".." leads to the folder that holds the
            // link, not to the parent of its target.
            if (result != root) {
                result = ParentOf(result);
            }
            continue;
        }
        std::string name = part;
        // The exact spelling is tried first, which avoids a folder listing in the common case and
        // prefers it over a name that differs only in case.
        if (resolving && !Exists(Join(result, part))) {
            const std::string found = FindNoCase(result, part);
            if (found.empty()) {
                resolving = false;   // below a missing name nothing can be found
            } else {
                name = found;
            }
        }
        result = Join(result, name);
    }
    return result;
}

void SetContentSourceRoot(const std::string &host)
{
    std::lock_guard<std::mutex> guard(gLock);
    gContentSource = host;
    // A flag of its own, so that an empty root set on purpose still overrides the environment and
    // the build's default.
    gContentSourceSet = true;
}

std::string ContentSourceRoot()
{
    std::lock_guard<std::mutex> guard(gLock);
    return gContentSourceSet ? gContentSource : ContentSourceDefault();
}

std::string SystemPathOf(const std::string &host)
{
    // C: stands for "/", so the whole host path can follow the prefix.
    std::string text = "C:" + host;
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

bool SetCurrentFolder(const std::string &host)
{
    // Checked before the lock is taken. It also refuses an empty string, which in gCurrent would
    // mean "not asked yet". The path should be absolute, as HostPath returns it, because it is
    // stored without being resolved.
    if (!IsFolder(host)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(gLock);
    gCurrent = Trimmed(host);
    return true;
}

std::string CurrentFolder()
{
    std::lock_guard<std::mutex> guard(gLock);
    EnsureCurrent();
    return gCurrent;
}

void ForgetFolderNames()
{
    std::lock_guard<std::mutex> guard(gLock);
    gNames.clear();
}

// ---- entries and searches ---------------------------------------------------

bool ListFolder(const std::string &host, std::vector<FolderEntry> &entries)
{
    entries.clear();
    DIR *dir = opendir(host.c_str());
    if (!dir) {
        return false;
    }
    while (const dirent *e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        // Relative to the open folder: no path walk per entry.
        struct stat st;
        // An entry deleted between readdir and this call fails here and is left out; the listing
        // still succeeds.
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        entries.push_back({e->d_name, S_ISDIR(st.st_mode), S_ISLNK(st.st_mode),
                           S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0,
                           S_ISLNK(st.st_mode) ? 0 : ToFileTime(st.st_mtim)});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    return true;
}

bool MatchPattern(const char *pattern, const char *name)
{
    if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0) {
        return true;
    }
    if (Glob(pattern, name)) {
        return true;
    }
    // "name.*" also matches the bare name, as "*.*" matches names without a dot.
    const size_t length = std::strlen(pattern);
    // Covers what Glob alone misses: "read*.*" needs a dot, so for "readme" the last two
    // characters are cut and "read*" is tried. Names that contain a dot were already decided by
    // Glob.
    if (length >= 2 && std::strcmp(pattern + length - 2, ".*") == 0 && !std::strchr(name, '.')) {
        return Glob(std::string(pattern, length - 2).c_str(), name);
    }
    return false;
}

uintptr_t OpenSearch(const std::string &host)
{
    std::vector<FolderEntry> entries;
    // The folder is read in full before gLock is taken, so a slow disk does not hold up other
    // callers, and later changes to the folder do not alter a running search.
    if (!ListFolder(host, entries)) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(gLock);
    // Ids start at 1, which leaves 0 free to report failure.
    const uintptr_t id = gNextSearch++;
    gSearches[id] = {std::move(entries), 0};
    return id;
}

bool NextSearchEntry(uintptr_t search, FolderEntry &entry)
{
    std::lock_guard<std::mutex> guard(gLock);
    auto it = gSearches.find(search);
    if (it == gSearches.end()) {
        return false;
    }
    auto &[entries, next] = it->second;
    if (next >= entries.size()) {
        // A search that runs to its end frees itself, so CloseSearch matters for one given up
        // early and does nothing after the end. The names bound above refer into the erased
        // element and must not be used after this.
        gSearches.erase(it);
        return false;
    }
    entry = entries[next++];
    return true;
}

void CloseSearch(uintptr_t search)
{
    std::lock_guard<std::mutex> guard(gLock);
    gSearches.erase(search);
}

// ---- files and folders ------------------------------------------------------

bool IsFolder(const std::string &host)
{
    struct stat st;
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLink(const std::string &host)
{
    struct stat st;
    return !host.empty() && lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsReadableFile(const std::string &host)
{
    if (host.empty()) {
        return false;
    }
    // Opening is the test for read permission. O_NONBLOCK keeps the call from waiting on a named
    // pipe that has no writer; fstat then rejects it as not regular.
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

bool GetFileSize(const std::string &host, uint64_t &size)
{
    struct stat st;
    // Follows links; size is left as it was when the result is false.
    if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool MakeFolder(const std::string &host)
{
    if (host.empty()) {
        return false;
    }
    if (mkdir(host.c_str(), 0755) == 0) {
        std::lock_guard<std::mutex> guard(gLock);
        // Drops the parent's cached listing, which does not hold the new name yet.
        gNames.erase(ParentOf(host));
        return true;
    }
    // mkdir also fails when the folder is already there, which counts as success. Missing parents
    // are not created, so that case gives false.
    return IsFolder(host);
}

bool RemoveFolder(const std::string &host)
{
    return !host.empty() && rmdir(host.c_str()) == 0;
}

bool RemoveFile(const std::string &host)
{
    struct stat st;
    // lstat judges the link itself, so a link to a folder can be removed while a real folder is
    // refused. The cached listing may keep the name, which does no harm because FindNoCase checks
    // that a candidate exists.
    if (host.empty() || lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    return unlink(host.c_str()) == 0;
}

bool CreateEmptyFile(const std::string &host)
{
    if (host.empty()) {
        return false;
    }
    // O_TRUNC empties an existing file in place, without the temporary and rename that ReplaceFile
    // uses.
    const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool SyncFolderOf(const std::string &host)
{
    const size_t slash = host.rfind('/');
    // "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

void RemoveLeftoverTemporaries(const std::string &host)
{
    const size_t slash = host.rfind('/');
    // Without a slash, or with nothing after the last one, there is no folder and base name to
    // compare with, so nothing is removed.
    if (host.empty() || slash == std::string::npos || slash + 1 == host.size()) {
        return;
    }
    const std::string folder = slash == 0 ? "/" : host.substr(0, slash);
    const std::string base = host.substr(slash + 1);
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> found;
    while (const dirent *e = readdir(dir)) {
        if (IsTemporaryOf(e->d_name, base)) {
            // Rebuilt in the form TempNameBeside produces, host plus suffix, because gWriting is
            // searched by the text of the path.
            found.push_back(folder == "/" ? "/" + std::string(e->d_name) : folder + "/" + e->d_name);
        }
    }
    closedir(dir);
    // Held over both the check and the unlink, so the set cannot change between them. The names
    // were collected first, so the folder is not altered while it is being read.
    std::lock_guard<std::mutex> guard(gWritingLock);
    for (const std::string &path : found) {
        struct stat st;
        if (gWriting.count(path) == 0 && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            unlink(path.c_str());
        }
    }
}

bool ReplaceFile(const std::string &host, const void *data, size_t size)
{
    return ReplaceWith(host, [&](int fd) { return WriteAll(fd, data, size); });
}

bool ReplacePrivateFile(const std::string &host, const void *data, size_t size)
{
    struct stat st;
    // lstat sees a link as a link, so it is refused here; a host that does not exist yet is
    // accepted.
    if (host.empty() || (lstat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
        return false;
    }
    // The mode also goes to open, so the temporary is never more widely readable than 0600, even
    // before the secret is written.
    return ReplaceWith(host, [&](int fd) { return WriteAll(fd, data, size); }, true, 0600);
}

bool ReadPrivateFile(const std::string &host, std::vector<uint8_t> &out, size_t limit)
{
    out.clear();
    // O_NOFOLLOW makes open fail if the last component is a link, and O_NONBLOCK avoids waiting on
    // a pipe.
    const int fd = host.empty() ? -1 : open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    // Checks the open descriptor, so the file tested is the one read. A file of exactly limit
    // bytes is accepted.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit;
    if (ok) {
        out.resize(size_t(st.st_size));
        size_t got = 0;
        while (ok && got < out.size()) {
            const ssize_t n = read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A read of 0 before the expected size means the file shrank meanwhile; that counts as
            // failure, and the partial data is cleared below.
            ok = n > 0;
            got += ok ? size_t(n) : 0;
        }
    }
    close(fd);
    if (!ok) {
        out.clear();
    }
    return ok;
}

bool CopyFileContents(const std::string &source, const std::string &dest, bool flush)
{
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    // The permissions come from the file at dest or, for a new one, from ReplaceWith's default;
    // those of the source are not carried over. A read error makes the fill fail, so the temporary
    // is removed and dest stays as it was.
    const bool ok = ReplaceWith(dest, [&](int out) {
        std::vector<uint8_t> piece(64 * 1024);
        for (;;) {
            const ssize_t n = read(in, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return false;
            }
            if (n == 0) {
                return true;
            }
            if (!WriteAll(out, piece.data(), static_cast<size_t>(n))) {
                return false;
            }
        }
    }, flush);
    close(in);
    return ok;
}

// ---- identity and links -----------------------------------------------------

bool GetFileSystemId(const std::string &host, uint64_t &id)
{
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0) {
        return false;
    }
    // Two paths with equal ids lie on the same file system, which RenameWithin needs.
    id = static_cast<uint64_t>(st.st_dev);
    return true;
}

bool GetFileIdentity(const std::string &host, FileIdentity &identity)
{
    struct stat st;
    if (host.empty() || lstat(host.c_str(), &st) != 0) {
        return false;
    }
    identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool RenameWithin(const std::string &from, const std::string &to)
{
    // An existing file at the target is replaced without notice. Nothing is flushed here;
    // SyncFolderOf does that for a caller who needs the rename to last.
    return !from.empty() && !to.empty() && rename(from.c_str(), to.c_str()) == 0;
}

bool ReadLink(const std::string &host, std::string &target)
{
    struct stat st;
    if (host.empty() || lstat(host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return false;
    }
    // The size lstat gives may be 0 (some file systems): grow until the text fits.
    std::vector<char> text(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256);
    for (;;) {
        const ssize_t n = readlink(host.c_str(), text.data(), text.size());
        if (n < 0) {
            return false;
        }
        // readlink cuts a long text without an error and adds no terminator, so a completely
        // filled buffer may hold only a part. A 5-character target gets a 6-byte buffer, and 5 < 6
        // shows that it is whole. Otherwise the buffer doubles, and the call gives up once a
        // filled one has reached 65536 bytes.
        if (static_cast<size_t>(n) < text.size()) {
            target.assign(text.data(), static_cast<size_t>(n));
            return true;
        }
        if (text.size() >= 65536) {
            return false;
        }
        text.resize(text.size() * 2);
    }
}

bool MakeLink(const std::string &target, const std::string &host)
{
    // The target is stored as text and not checked, so the link may point at nothing; a relative
    // one is read from the link's own folder.
    return !target.empty() && !host.empty() && symlink(target.c_str(), host.c_str()) == 0;
}

// ---- dates ------------------------------------------------------------------

bool GetModifiedTime(const std::string &host, uint64_t &filetime)
{
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0) {
        return false;
    }
    // For a link this is the time of its target, while ListFolder reports 0 for the link.
    filetime = ToFileTime(st.st_mtim);
    return true;
}

bool TouchFile(const std::string &host)
{
    // The null times pointer means "now" for both stamps. A missing file is not created, and a
    // link is followed.
    return !host.empty() && utimensat(AT_FDCWD, host.c_str(), nullptr, 0) == 0;
}

// ---- drives -----------------------------------------------------------------

std::vector<DriveInfo> ListDrives()
{
    std::lock_guard<std::mutex> guard(gLock);
    // Scans on every call, which also refreshes the table HostPath uses, so drive letters can
    // change here.
    ScanDriveList();
    return gDrives;
}

bool GetDiskSpace(const std::string &host, uint64_t &freebytes, uint64_t &totalbytes)
{
    struct statvfs vfs;
    if (host.empty() || statvfs(host.c_str(), &vfs) != 0) {
        return false;
    }
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, and
    // f_frsize is the unit of both counts. The cast comes before the product to keep it in 64
    // bits: 1000 blocks of 4096 give 4096000 bytes.
    freebytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    totalbytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    return true;
}

}  // namespace platform
