// The Finder's project database and project update, a developer's tool: the size and last
// write time of every file of the project's folders below the installation root recorded in
// "ProjectDataBase.database", and later every file changed since then copied, with its folders,
// into "Update" below the root. Each command walks its folder set twice (a counting pass for
// its progress bar first), over absolute paths joined from the root; links are neither entered
// nor counted, ".svn" folders are skipped. One command runs at a time.
// Sections: records, the database file, the commands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exec/files.h"
#include "exec/lists.h"
#include "exec/strings.h"

struct t_Window;

// ---- records ----------------------------------------------------------------------------------

// A node of "Program DataBase objects" or "Program Update objects".
struct T_PROJECT_FILE {
    t_Node node;                   // name: the absolute path (owned by `path`)
    STRING path;
    uint32_t zero;                 // stays 0
    uint32_t size;                 // bytes, the low 32 bits
    T_FILETIME time;               // last write
};

// One entry of the database file, read without the lists.
struct T_PROJECT_ENTRY {
    std::string path;              // absolute, system form
    uint32_t size;                 // bytes, the low 32 bits
    T_FILETIME time;
};

t_List *ProjectDatabaseList();     // "Program DataBase objects", made at the first call
t_List *ProjectUpdateList();       // "Program Update objects", made at the first call
void FreeProjectLists();           // both emptied and unlinked

// ---- the database file --------------------------------------------------------------------------

constexpr const char *PROJECT_DATABASE = "ProjectDataBase.database";   // in the installation root
constexpr uint32_t PROJECT_IMAGE = 40;            // an entry's bytes before its path
constexpr uint32_t PROJECT_LONGEST_PATH = 512;    // a path's bytes, NUL included

// The bounded reader of a whole file: false for any damage (a count the file cannot hold, a
// path length of 0 or above 512, a path without its NUL last or with one inside, bytes after
// the last entry).
bool ReadProjectDatabaseImage(const uint8_t *data, size_t size, std::vector<T_PROJECT_ENTRY> *out);
// Empty when an entry's path is too long for the format.
std::vector<uint8_t> MakeProjectDatabaseImage(const std::vector<T_PROJECT_ENTRY> &entries);

enum : int { PROJECT_READ = 0, PROJECT_MISSING = 1, PROJECT_DAMAGED = 2 };
// The root's database into "Program DataBase objects" (emptied first). A damaged file, or one
// naming a path outside the root, leaves the list empty and logs one line.
int ReadProjectDatabase();
// "Program DataBase objects" into the root's database, whole or not at all (a temporary file
// renamed over the old one); false, logged, when it cannot be written.
bool WriteProjectDatabase();

// ---- the commands -----------------------------------------------------------------------------

// Item 61440: the database rebuilt from the folders and written. Item 61441: the folders
// compared with the database and the changed files copied to "Update"; the box of a damaged
// database opens on the owner. False when refused because a command is running (logged) or
// when it did not run to its end (cancelled, no database, damaged, not written).
bool UpdateProjectDatabase();
bool MakeProjectUpdate(t_Window *owner = nullptr);
bool ProjectCommandRunning();
// µs between two drawings of a command's progress window (each takes one host message and
// checks for Escape); 50,000 unless set. Tests set 0: every file draws.
void SetProjectProgressInterval(uint32_t us);
