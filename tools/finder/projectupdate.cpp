// The project database and the project update: the folder set, the walk, the database file
// and the two commands with their progress window.
#include "tools/finder/projectupdate.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/time.h"
#include "intuition/progress.h"
#include "platform/files.h"
#include "tools/finder/fileops.h"
#include "tools/finder/finderprivate.h"

namespace {

// The folder set below the installation root, in its order: files below "Resources\Scripts"
// are met twice, and "Tarrow" is not recorded, so its files count as changed in every update.
struct T_PROJECT_ROW {
    const char *folder;
    const char *pattern;
    bool database, update;         // walked by the database pass, by the update pass
};
constexpr T_PROJECT_ROW kRows[] = {
    {"Projects", "*.cpp", true, true},   {"Projects", "*.h", true, true},  {"Include", "*.h", true, true},
    {"Resources", "*.*", true, true},    {"Tarrow", "*.*", false, true},   {"ZVX", "*.*", true, true},
    {"Creation", "*.*", true, true},     {"Resources\\Scripts", "*.*", true, true},
    {"Lib", "*.*", true, true},
};

constexpr const char *kUpdateFolder = "Update\\";
constexpr const char *kPreparing = "Preparing update";
constexpr const char *kCopying = "Copying updated files...";
constexpr uint32_t kBoxFlags = 16;

t_List databaselist{};
t_List updatelist{};
bool databasemade = false, updatemade = false;
bool running = false;

void FreeProjectNode(t_Node *node)
{
    auto *file = reinterpret_cast<T_PROJECT_FILE *>(node);
    SubNode(node);
    FreeString(&file->path);
    DelNode(node, sizeof(T_PROJECT_FILE));
}

T_PROJECT_FILE *Append(t_List *list, const char *path, uint32_t size, T_FILETIME time)
{
    auto *file = reinterpret_cast<T_PROJECT_FILE *>(NewTail(list, sizeof(T_PROJECT_FILE), nullptr));
    if (file == nullptr) {
        return nullptr;
    }
    file->node.name = AllocString(path, &file->path);
    file->zero = 0;
    file->size = size;
    file->time = time;
    return file;
}

bool SameNoCase(const std::string &a, const char *b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

std::string Root()
{
    std::string root = _ResourceBase.rootpath.text != nullptr ? _ResourceBase.rootpath.text : "";
    if (!root.empty() && root.back() != '\\') {
        root += '\\';
    }
    return root;
}

std::string DatabasePath()
{
    return Root() + PROJECT_DATABASE;
}

// A file the walk meets: its absolute system path, its host path and its name.
struct T_MET {
    const std::string &system;
    const std::string &host;
    const std::string &name;
    uint64_t size;                 // bytes, from the listing
    uint64_t modified;             // 100 ns units since 1601, from the listing
};

// The files below the folder that match the pattern; links are neither entered nor counted.
// The visit answers false to stop the walk.
template <typename Visit>
bool WalkFolder(const std::string &system, const std::string &host, const char *pattern, Visit &visit)
{
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(host, entries)) {
        return true;
    }
    std::string childsystem, childhost;
    for (const platform::FolderEntry &e : entries) {
        if (e.link || (e.folder ? SameNoCase(e.name, ".svn") : !platform::MatchPattern(pattern, e.name.c_str()))) {
            continue;
        }
        childsystem.assign(system).append(1, '\\').append(e.name);
        childhost.assign(host).append(1, '/').append(e.name);
        if (e.folder ? !WalkFolder(childsystem, childhost, pattern, visit)
                     : !visit(T_MET{childsystem, childhost, e.name, e.size, e.modified})) {
            return false;
        }
    }
    return true;
}

// Every row of the pass, in order; false when the visit stopped it.
template <typename Visit>
bool WalkRows(bool updatepass, Visit visit)
{
    const std::string root = Root();
    if (root.empty()) {
        return true;
    }
    for (const T_PROJECT_ROW &row : kRows) {
        if (!(updatepass ? row.update : row.database)) {
            continue;
        }
        const std::string system = root + row.folder;
        const std::string host = platform::HostPath(system.c_str());
        if (!host.empty() && !WalkFolder(system, host, row.pattern, visit)) {
            return false;
        }
    }
    return true;
}

uint32_t CountFiles(bool updatepass)
{
    uint32_t count = 0;
    WalkRows(updatepass, [&](const T_MET &) {
        count++;
        return true;
    });
    return count;
}

// The facts the walk records, both from the listing: the low 32 bits of the size, the write time.
void Facts(const T_MET &met, uint32_t *size, T_FILETIME *time)
{
    *size = uint32_t(met.size);
    *time = T_FILETIME{uint32_t(met.modified), uint32_t(met.modified >> 32)};
}

// A path of the database names a file below the root, without a step up.
bool BelowRoot(const std::string &path, const std::string &root)
{
    if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0) {
        return false;
    }
    const std::string rest = "\\" + path.substr(root.size()) + "\\";
    return rest.find("\\..\\") == std::string::npos && rest.find("\\.\\") == std::string::npos &&
           rest.find("\\\\") == std::string::npos;
}

// A folder below "Update" that exists already as a link (or below one): nothing is made or
// written through it, so that no link leads the copy out of the installation.
bool LinkOnTheWay(const std::string &root, const std::string &folder)
{
    for (size_t at = folder.find('\\', root.size()); at != std::string::npos; at = folder.find('\\', at + 1)) {
        const std::string host = platform::HostPath(folder.substr(0, at).c_str());
        if (host.empty()) {
            return true;
        }
        if (platform::IsLink(host)) {
            return true;
        }
        if (!platform::IsFolder(host)) {
            return false;
        }
    }
    return false;
}

constexpr uint32_t kRedraw = 50000;   // µs between two drawings of the progress window: 20 a second
uint32_t redraw = kRedraw;

// The progress window of a command, with the bar's counter and the text it shows. Every
// update draws and presents the window and takes a host message: a file at a time that would
// cost more than the walk, so the window is brought up to date at most every `redraw` µs.
struct T_PROJECT_PROGRESS {
    t_Window *window;
    uint32_t counter;
    std::string text;              // the bar keeps a pointer to it
    bool cancelled;
    T_TIMEUNIT clock;

    explicit T_PROJECT_PROGRESS(const char *title)
        : window(NewProgressBar(title, 1)), counter(0), cancelled(false), clock{}
    {
        UpdateProgressBar(window, 0, kPreparing);
        StartTimeUnit(&clock);
    }
    ~T_PROJECT_PROGRESS() { KillProgressBar(window); }
    T_PROJECT_PROGRESS(const T_PROJECT_PROGRESS &) = delete;
    T_PROJECT_PROGRESS &operator=(const T_PROJECT_PROGRESS &) = delete;

    void Max(uint32_t max)
    {
        if (window != nullptr) {
            SetProgressBarMax(window, 0, max);
        }
    }
    // Shows the text with the counter's value, then counts on; false once cancelled.
    bool Show(const std::string &shown)
    {
        if (!cancelled && StopTimeUnit(&clock) >= redraw) {
            text = shown;
            cancelled = UpdateProgressBar(window, counter, text.c_str()) != 0;
            StartTimeUnit(&clock);
        }
        counter++;
        return !cancelled;
    }
};

// Step 6 of the update: every changed file copied below "Update" at its path relative to the
// root, its folders made; a file that cannot be copied is skipped. False when cancelled.
bool CopyChanged(t_List *changed, const std::vector<std::string> &hosts, T_PROJECT_PROGRESS &progress)
{
    const std::string root = Root();
    const std::string roothost = platform::HostPath(root.c_str());
    progress.Max(uint32_t(hosts.size()) + 1);
    progress.counter = 0;
    uint32_t copied = 0, index = 0;
    for (t_Node *n = changed->head; n->succ != nullptr; n = n->succ, index++) {
        if (!progress.Show(kCopying)) {
            myprintf(0, "MakeProjectUpdate: cancelled after %u of %u files copied", unsigned(copied),
                     unsigned(hosts.size()));
            return false;
        }
        const std::string source = n->name != nullptr ? n->name : "";
        // The destination comes from the walked path, checked to lie below the root.
        if (!BelowRoot(source, root) || !IsInsideFinderFolder(hosts[index], roothost)) {
            myprintf(0, "MakeProjectUpdate: %s is not below the installation, skipped", source.c_str());
            continue;
        }
        const std::string target = root + kUpdateFolder + source.substr(root.size());
        const std::string folder = target.substr(0, target.rfind('\\') + 1);
        if (LinkOnTheWay(root, folder)) {
            myprintf(0, "MakeProjectUpdate: %s passes a link, skipped", folder.c_str());
            continue;
        }
        if (!DirectoryExists(folder.c_str())) {
            MakeEntireDirectory(folder.c_str());
        }
        if (XCopyFile(source.c_str(), target.c_str(), 0) == 0) {
            myprintf(0, "MakeProjectUpdate: can't copy %s", source.c_str());
            continue;
        }
        copied++;
    }
    myprintf(0, "MakeProjectUpdate: %u of %u changed files copied", unsigned(copied), unsigned(hosts.size()));
    return true;
}

// The module's one command at a time: a second start is refused.
struct T_RUNNING {
    bool refused;
    explicit T_RUNNING(const char *command) : refused(running)
    {
        if (refused) {
            myprintf(0, "%s: another project command is running", command);
        }
        running = true;
    }
    ~T_RUNNING()
    {
        if (!refused) {
            running = false;
        }
    }
    T_RUNNING(const T_RUNNING &) = delete;
    T_RUNNING &operator=(const T_RUNNING &) = delete;
};

}  // namespace

// ---- records ---------------------------------------------------------------------------------------

t_List *ProjectDatabaseList()
{
    if (!databasemade) {
        AddList(&databaselist, "Program DataBase objects", FreeProjectNode, 0);
        databasemade = true;
    }
    return &databaselist;
}

t_List *ProjectUpdateList()
{
    if (!updatemade) {
        AddList(&updatelist, "Program Update objects", FreeProjectNode, 0);
        updatemade = true;
    }
    return &updatelist;
}

void FreeProjectLists()
{
    if (databasemade) {
        SubList(&databaselist, 0);
        databasemade = false;
    }
    if (updatemade) {
        SubList(&updatelist, 0);
        updatemade = false;
    }
}

// ---- the database file ---------------------------------------------------------------------------

bool ReadProjectDatabaseImage(const uint8_t *data, size_t size, std::vector<T_PROJECT_ENTRY> *out)
{
    out->clear();
    if (data == nullptr || size < 4) {
        return false;
    }
    const uint32_t count = Le32(data);
    // Each entry takes its image and at least one byte of path.
    if (uint64_t(count) * (PROJECT_IMAGE + 1) > size - 4) {
        return false;
    }
    std::vector<T_PROJECT_ENTRY> entries;
    entries.reserve(count);
    size_t at = 4;
    for (uint32_t i = 0; i < count; i++) {
        if (size - at < PROJECT_IMAGE) {
            return false;
        }
        const uint8_t *image = data + at;
        const uint32_t length = Le32(image + 20);
        at += PROJECT_IMAGE;
        if (length == 0 || length > PROJECT_LONGEST_PATH || length > size - at || data[at + length - 1] != 0 ||
            std::memchr(data + at, 0, length - 1) != nullptr) {
            return false;
        }
        T_PROJECT_ENTRY e;
        e.path.assign(reinterpret_cast<const char *>(data + at), length - 1);
        e.size = Le32(image + 28);
        e.time = T_FILETIME{Le32(image + 32), Le32(image + 36)};
        entries.push_back(std::move(e));
        at += length;
    }
    if (at != size) {
        return false;
    }
    *out = std::move(entries);
    return true;
}

namespace {

// One entry at p: its image (links, name, type, priority and text reference stay 0: they mean
// nothing on disk), then the path with its NUL. The bytes it took.
size_t PutEntry(uint8_t *p, const char *path, size_t length, uint32_t size, T_FILETIME time)
{
    PutLe32(p + 20, uint32_t(length + 1));
    PutLe32(p + 28, size);
    PutLe32(p + 32, time.low);
    PutLe32(p + 36, time.high);
    std::memcpy(p + PROJECT_IMAGE, path, length);
    p[PROJECT_IMAGE + length] = 0;
    return PROJECT_IMAGE + length + 1;
}

bool Storable(const char *path, size_t length)
{
    return length + 1 <= PROJECT_LONGEST_PATH && std::memchr(path, 0, length) == nullptr;
}

}  // namespace

std::vector<uint8_t> MakeProjectDatabaseImage(const std::vector<T_PROJECT_ENTRY> &entries)
{
    size_t total = 4;
    for (const T_PROJECT_ENTRY &e : entries) {
        if (!Storable(e.path.data(), e.path.size())) {
            return {};
        }
        total += PROJECT_IMAGE + e.path.size() + 1;
    }
    std::vector<uint8_t> image(total, 0);
    PutLe32(image.data(), uint32_t(entries.size()));
    size_t at = 4;
    for (const T_PROJECT_ENTRY &e : entries) {
        at += PutEntry(image.data() + at, e.path.data(), e.path.size(), e.size, e.time);
    }
    return image;
}

int ReadProjectDatabase()
{
    t_List *list = ProjectDatabaseList();
    EmptyList(list, 0);
    const std::string path = DatabasePath();
    const std::string host = platform::HostPath(path.c_str());
    if (host.empty() || !platform::IsReadableFile(host)) {
        return PROJECT_MISSING;
    }
    uint32_t size = 0;
    uint8_t *data = LoadFileRaw(path.c_str(), &size, 0);
    if (data == nullptr) {
        return PROJECT_MISSING;
    }
    std::vector<T_PROJECT_ENTRY> entries;
    const bool whole = ReadProjectDatabaseImage(data, size, &entries);
    FreeMemSafe(data);
    const std::string root = Root();
    for (const T_PROJECT_ENTRY &e : entries) {
        if (!BelowRoot(e.path, root)) {
            myprintf(0, "ReadProjectDatabase: %s names a file outside the installation", path.c_str());
            return PROJECT_DAMAGED;
        }
    }
    if (!whole) {
        myprintf(0, "ReadProjectDatabase: %s is damaged", path.c_str());
        return PROJECT_DAMAGED;
    }
    for (const T_PROJECT_ENTRY &e : entries) {
        Append(list, e.path.c_str(), e.size, e.time);
    }
    return PROJECT_READ;
}

bool WriteProjectDatabase()
{
    const std::string path = DatabasePath();
    t_List *list = ProjectDatabaseList();
    // Straight from the list: one image, no copy of the paths on the way.
    size_t total = 4;
    uint32_t count = 0;
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ, count++) {
        const auto *file = reinterpret_cast<const T_PROJECT_FILE *>(n);
        const char *text = file->path.text != nullptr ? file->path.text : "";
        const size_t length = std::strlen(text);
        if (!Storable(text, length) || total > 0xFFFFFFFFu - PROJECT_IMAGE - length - 1) {
            myprintf(0, "WriteProjectDatabase: %s does not fit %s", text, path.c_str());
            return false;
        }
        total += PROJECT_IMAGE + length + 1;
    }
    std::vector<uint8_t> image(total, 0);
    PutLe32(image.data(), count);
    size_t at = 4;
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        const auto *file = reinterpret_cast<const T_PROJECT_FILE *>(n);
        const char *text = file->path.text != nullptr ? file->path.text : "";
        at += PutEntry(image.data() + at, text, std::strlen(text), file->size, file->time);
    }
    SaveFile(path.c_str(), image.data(), uint32_t(image.size()), 0);
    if (_ExecBase.lastfileerror != 0) {
        myprintf(0, "WriteProjectDatabase: can't create %s", path.c_str());
        return false;
    }
    return true;
}

// ---- the commands ---------------------------------------------------------------------------------

bool UpdateProjectDatabase()
{
    const T_RUNNING guard("UpdateProjectDatabase");
    if (guard.refused) {
        return false;
    }
    t_List *list = ProjectDatabaseList();
    EmptyList(list, 0);
    bool written = false;
    {
        T_PROJECT_PROGRESS progress("Updating project to database");
        // The counting pass keeps what the listing told, so the recording pass walks no folder again.
        struct T_SEEN {
            std::string system, host, name;
            uint64_t size, modified;
        };
        std::vector<T_SEEN> seen;
        WalkRows(false, [&](const T_MET &met) {
            seen.push_back({met.system, met.host, met.name, met.size, met.modified});
            return true;
        });
        progress.Max(uint32_t(seen.size()) + 1);
        progress.counter = 1;
        bool whole = true;
        for (const T_SEEN &file : seen) {
            const T_MET met{file.system, file.host, file.name, file.size, file.modified};
            uint32_t size = 0;
            T_FILETIME time{};
            Facts(met, &size, &time);
            Append(list, met.system.c_str(), size, time);
            if (!progress.Show(met.name)) {
                whole = false;
                break;
            }
        }
        if (!whole) {
            myprintf(0, "UpdateProjectDatabase: cancelled, nothing written");
        } else {
            written = WriteProjectDatabase();
        }
    }
    FreeProjectLists();
    return written;
}

bool MakeProjectUpdate(t_Window *owner)
{
    const T_RUNNING guard("MakeProjectUpdate");
    if (guard.refused) {
        return false;
    }
    bool done = false;
    {
        T_PROJECT_PROGRESS progress("Making project update");
        t_List *database = ProjectDatabaseList();
        t_List *changed = ProjectUpdateList();
        const int read = ReadProjectDatabase();
        if (read == PROJECT_DAMAGED) {
            OpenFinderBox(owner, "Make update", "The project database is damaged: no update was made.", kBoxFlags);
        }
        if (read == PROJECT_READ) {
            // The database by path, for the comparing pass.
            std::unordered_map<std::string, const T_PROJECT_FILE *> recorded;
            recorded.reserve(CountListEntries(database));
            for (t_Node *n = database->head; n->succ != nullptr; n = n->succ) {
                recorded.emplace(n->name != nullptr ? n->name : "", reinterpret_cast<const T_PROJECT_FILE *>(n));
            }
            // Counted over the set the pass walks, so that the bar never runs past its end.
            progress.Max(CountFiles(true) + 1);
            progress.counter = 1;
            std::vector<std::string> hosts;   // of the changed files, in the list's order
            const bool compared = WalkRows(true, [&](const T_MET &met) {
                uint32_t size = 0;
                T_FILETIME time{};
                Facts(met, &size, &time);
                const auto found = recorded.find(met.system);
                const T_PROJECT_FILE *was = found != recorded.end() ? found->second : nullptr;
                if (was == nullptr || was->size != size || was->time.low != time.low || was->time.high != time.high) {
                    if (Append(changed, met.system.c_str(), size, time) != nullptr) {
                        hosts.push_back(met.host);
                    }
                }
                return progress.Show(met.name);
            });
            if (!compared) {
                myprintf(0, "MakeProjectUpdate: cancelled, nothing copied");
            } else {
                done = CopyChanged(changed, hosts, progress);
            }
        }
        EmptyList(database, 0);
        EmptyList(changed, 0);
    }
    FreeProjectLists();
    return done;
}

bool ProjectCommandRunning()
{
    return running;
}

void SetProjectProgressInterval(uint32_t us)
{
    redraw = us;
}
