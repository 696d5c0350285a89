// Files, folders and drives. Paths are in the system's own form (backslash separators,
// folders ending in a backslash, relative to the current folder unless they start with a
// separator or a drive prefix); names are found without regard to case. Whole files load
// into exec memory, enciphered (".crf") and RNC-packed forms transparently; saves replace
// a file in one step. The current folder is the system's own: changing it never changes
// the process's. Sections: whole files, file facts, folders, walks, drives, standard paths.
#pragma once
#include <cstdint>
#include "exec/lists.h"

struct T_DISK_DRIVE {
    t_Node node;            // name points at volume
    uint32_t fsflags;       // file system flags
    uint32_t number;        // 3 = C:
    uint32_t type;          // 2 removable, 3 fixed
    char volume[32];
};

struct T_FILETIME {         // 100 ns units since 1601-01-01 UTC
    uint32_t low;
    uint32_t high;
};

// A walk callback: kind 0 a file, 1 entering a sub-folder, 2 leaving it.
typedef void (*t_DirFunc)(const char *name, uint8_t kind, void *data);

constexpr uint8_t DIRF_RECURSE = 0x01;     // any non-zero flags walk the sub-folders
constexpr uint8_t DIRF_FULLPATH = 0x04;    // files are given with their full path

// ---- whole files ------------------------------------------------------------

// Cipher mode 0 reads the file itself; 1 or 2 the deciphered "<path>.crf". RNC-packed data
// comes back unpacked. Null on failure (last file error 1 unreadable, 5 bad packing).
void *LoadFile(const char *path, uint32_t ciphermode);
void *LoadTextFile(const char *path, uint32_t ciphermode);   // always NUL-ended
void *LoadFileEx(const char *path, uint8_t addnul, uint32_t ciphermode);
// The bytes as stored: no deciphering, no unpacking; extra zero bytes added behind them.
uint8_t *LoadFileRaw(const char *path, uint32_t *size, uint32_t extra);
uint32_t GetLoadFileSize();                 // of the last block loaded, an added NUL included
uint32_t GetLoadFileTotal();                // bytes read by LoadFile so far
// Last file error 0 when saved, 2 when not; "<path>.crf" for cipher modes 1 and 2.
void SaveFile(const char *path, const void *data, uint32_t size, uint32_t ciphermode);

// ---- file facts -------------------------------------------------------------

uint8_t FileExists(const char *path);       // the file or its ".crf" form
uint8_t XR_CreateFile(const char *path);    // creates or empties it
uint8_t RemoveFile(const char *path);
uint32_t XGetFileSize(const char *path);    // 0 when it cannot be opened
uint8_t XCopyFile(const char *source, const char *destination, uint8_t nooverwrite);
void ResetFileDate(const char *path);       // access and write times to now
void GetFileModifiedData(const char *path, T_FILETIME *time);  // unchanged when it cannot be read
int32_t CompareFileDate(const T_FILETIME *a, const T_FILETIME *b);

// ---- folders ----------------------------------------------------------------

uint8_t DirectoryExists(const char *path);
uint8_t XRemoveDirectory(const char *path); // an empty folder
uint8_t SetCurrentPath(const char *path);
uint8_t GetCurrentPath(char *buffer, uint32_t size = 512);
uint8_t SetCurrentDrive(uint32_t drive);    // 1 = A:
uint32_t GetCurrentDrive();
uint8_t MakeEntireDirectory(const char *path);  // every missing folder of the path; the current folder stays
void RemoveDirectoryTree(const char *path);     // links inside are removed, never followed
void RemoveDirectoryEntry(const char *name, uint8_t kind, void *data);
// Copies the files matching pattern and every sub-folder (links are not copied). Both
// paths get a trailing backslash, so their buffers hold sourcesize / destinationsize bytes.
uint8_t XCopyDirectory(char *source, char *destination, const char *pattern,
                       uint32_t sourcesize, uint32_t destinationsize);
void CopyFileEntry(const char *name, uint8_t kind, void *data);
void CopyDirectoryEntry(const char *name, uint8_t kind, void *data);

// ---- walks ------------------------------------------------------------------

// Calls func for the files of folder matching pattern, and with flags for every sub-folder
// (entering, walking, leaving; ".svn" and links to folders are not entered).
void ApplyFuncToDirectory(const char *folder, const char *pattern, t_DirFunc func, uint8_t flags, void *data);
// The first / next entry that is not a folder; FindFirstDirectory makes folder current.
char *FindFirstDirectory(const char *folder, uintptr_t *search, char *name, uint32_t namesize = 128);
char *FindNextDirectory(uintptr_t search, char *name, uint32_t namesize = 128);

// ---- drives -----------------------------------------------------------------

uint32_t GetFreeDiskSpace(uint32_t drive, char *text);   // scaled amount; text by MemUnitScaled
uint32_t GetTotalDiskSpace(uint32_t drive, char *text);
// The amount scaled down by 1024 while above 2^32, written with MemUnitScaled.
uint32_t ScaleDiskSpace(uint64_t bytes, char *text);
void InitDriveList();
void ScanDrives();
void FreeDriveList();
uint32_t CountDrives();
T_DISK_DRIVE *GetFirstDrive();
T_DISK_DRIVE *GetNextDrive(T_DISK_DRIVE *drive);
T_DISK_DRIVE *GetDriveByIndex(uint32_t n);
T_DISK_DRIVE *GetDriveByName(const char *name);

// ---- standard paths (shared results, valid until the next call of the same function) ----

char *MakePathFromBase(const char *base, const char *folder, const char *name);
char *MakePathFromSystem(const char *name); // root + name + "\"
char *MakeSystemPath(const char *name);     // root + "System\" + name + "\"
char *MakeResourcePath(const char *name);   // root + "System\Resources\" + name + "\"
char *MakeFilename(const char *folder, const char *name);
