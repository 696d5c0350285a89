// The Finder's file operations on host paths: one walk over absolute paths (the current
// folder never moves), links never entered (a link is copied, moved or removed as itself),
// every written file a temporary beside it renamed over the target once whole. What
// failed is logged with its path and counted; the caller ends with one box.
// Sections: the report, file systems, the operations, the folder tools.
#pragma once
#include <cstdint>
#include <string>

struct t_Window;

// ---- the report ------------------------------------------------------------------------------

struct T_FINDER_OPS_REPORT {
    uint32_t failures;             // entries that could not be done
    std::string first;             // the host path of the first of them
    uint32_t done;                 // files (and links) copied, moved, removed or touched
};

// One box naming the first failed entry and the count (the box, or null when all went well).
t_Window *ShowFinderFailures(t_Window *window, const T_FINDER_OPS_REPORT &report);

// ---- file systems ----------------------------------------------------------------------------

// The file system of a host path; a test seam may answer in its place (null restores).
typedef bool (*t_FinderFileSystem)(const std::string &host, uint64_t &id);
void SetFinderFileSystemSeam(t_FinderFileSystem seam);
// Both on one file system (the folder of a missing entry is asked); false when unknown.
bool SameFinderFileSystem(const std::string &a, const std::string &b);
// The inner path lies in the outer folder or is it (both resolved, compared separator-ended).
bool IsInsideFinderFolder(const std::string &inner, const std::string &outer);
bool SameFinderEntry(const std::string &a, const std::string &b);   // one device and inode, links not followed

// ---- the operations --------------------------------------------------------------------------

// A file or a link copied to the target path (a link as a link with the same text); a
// folder merged into the target, same-named files replaced. False when anything failed.
bool CopyFinderEntry(const std::string &source, const std::string &target, T_FINDER_OPS_REPORT &report);
// Renamed on one file system; else copied, each source file removed only after its copy
// was written and closed (a failed one stays, and so do its folders).
bool MoveFinderEntry(const std::string &source, const std::string &target, T_FINDER_OPS_REPORT &report);
// A file or link removed; a folder emptied and removed. Stops at the first failure.
bool DeleteFinderEntry(const std::string &host, T_FINDER_OPS_REPORT &report);
uint64_t FinderEntrySize(const std::string &host);   // bytes of the files below; links count 0

// ---- the folder tools ------------------------------------------------------------------------

// The name's last run of digits ends in an odd digit (any length of run).
bool IsOddFinderName(const char *name);
// Files below the folder (links skipped) that the tool would touch: every one, or the odd.
uint32_t CountFinderFiles(const std::string &host, bool oddonly);
void ResetFinderDates(const std::string &host, T_FINDER_OPS_REPORT &report);
void DeleteOddFinderFiles(const std::string &host, T_FINDER_OPS_REPORT &report);
