// The host side of files and folders. The system names files in its own form
// (backslash separators, "C:" style drive prefixes, names matched without regard to the
// case of a-z); HostPath turns such a name into a host path at this boundary. The
// system's current folder is kept here and never changes the process's own.
// Sections: paths and the current folder, entries and searches, files, identity and links,
// dates, drives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// ---- paths and the current folder -------------------------------------------

// The host path of a system path: backslashes become slashes, a drive prefix or a leading
// separator makes it absolute, else it is taken from the current folder; each existing
// component is found without regard to case. Empty for an unknown drive or an empty path.
std::string HostPath(const char *path);
std::string SystemPathOf(const std::string &host);      // "C:\a\b" for "/a/b"
// "X:" stands for the content source root, the one place source maps are read from (a
// host folder; empty leaves X: unknown). Default: $ZVX_CONTENT_SOURCE, else the build's.
void SetContentSourceRoot(const std::string &host);
std::string ContentSourceRoot();
bool SetCurrentFolder(const std::string &host);         // false when it is not a folder
std::string CurrentFolder();                            // absolute host folder
void ForgetFolderNames();                               // drops the cached folder listings

// ---- entries and searches ---------------------------------------------------

struct FolderEntry {
    std::string name;
    bool folder;        // a real folder; a link to one is not
    bool link;          // a symbolic link (never followed by the walks)
    uint64_t size = 0;  // bytes of a regular file; 0 for folders and links
    uint64_t modified = 0;  // last write, 100 ns units since 1601 (as GetModifiedTime); 0 for links
};

// The entries of a folder, "." and ".." left out, in name order.
bool ListFolder(const std::string &host, std::vector<FolderEntry> &entries);
// The wildcard rules of the system: "*" any run, "?" one character, "*.*" also matches
// names without a dot; a-z matched without regard to case.
bool MatchPattern(const char *pattern, const char *name);
uintptr_t OpenSearch(const std::string &host);          // 0 when the folder cannot be read
bool NextSearchEntry(uintptr_t search, FolderEntry &entry);  // false at the end or for a closed search
void CloseSearch(uintptr_t search);

// ---- files and folders ------------------------------------------------------

bool IsFolder(const std::string &host);                 // follows links
bool IsLink(const std::string &host);                   // a symbolic link itself
bool IsReadableFile(const std::string &host);           // a regular file that opens for reading
bool GetFileSize(const std::string &host, uint64_t &size);
bool MakeFolder(const std::string &host);               // true when it exists afterwards
bool RemoveFolder(const std::string &host);             // an empty folder
bool RemoveFile(const std::string &host);               // a file or a link itself
bool CreateEmptyFile(const std::string &host);
// Replaces the file as one step: a temporary file in the same folder, flushed, renamed over it.
// Leftover temporaries of interrupted saves of the same file are removed after the rename.
bool ReplaceFile(const std::string &host, const void *data, size_t size);
// As ReplaceFile, for a secret: the new file is 0600 whatever the old one's mode, and a host
// that is a symbolic link or not a regular file is refused, nothing written.
bool ReplacePrivateFile(const std::string &host, const void *data, size_t size);
// The whole regular file, opened without following a symbolic link and at most limit bytes
// long; false for a link, another kind of file or a longer one.
bool ReadPrivateFile(const std::string &host, std::vector<uint8_t> &out, size_t limit);
// Flushes the folder that holds the file, so that a rename into it survives a power loss.
bool SyncFolderOf(const std::string &host);
// Removes what interrupted saves of the file left beside it: "<name>~" and
// "<name>.<16 hex digits>.tmp", no other name, and no temporary this process is still writing.
void RemoveLeftoverTemporaries(const std::string &host);
// Copies in 64 KB pieces into a temporary file beside the destination, then renames it.
// Without flush the copy is not forced to the disk before the rename, and leftover
// temporaries of the name stay: for a copy whose source stays, onto a new name, where a
// power loss can lose the copy but never the source or an older file.
bool CopyFileContents(const std::string &source, const std::string &dest, bool flush = true);

// ---- identity and links -------------------------------------------------------

// The file system holding the path (its device number), the path followed if a link.
bool GetFileSystemId(const std::string &host, uint64_t &id);
// Device and inode of the entry itself: a link is not followed.
struct FileIdentity {
    uint64_t device;
    uint64_t inode;
};
bool GetFileIdentity(const std::string &host, FileIdentity &identity);
// A rename on one file system (a folder whole); false, nothing moved, across file systems
// or when the target is a folder that is not empty.
bool RenameWithin(const std::string &from, const std::string &to);
bool ReadLink(const std::string &host, std::string &target);   // a symbolic link's own text
bool MakeLink(const std::string &target, const std::string &host);   // false when host exists

// ---- dates: 100 ns units since 1601-01-01 UTC --------------------------------

bool GetModifiedTime(const std::string &host, uint64_t &filetime);
bool TouchFile(const std::string &host);                // access and write times to now

// ---- drives -----------------------------------------------------------------

struct DriveInfo {
    uint32_t number;        // 3 = C:
    std::string host;       // the folder the letter stands for
    std::string volume;
    uint32_t type;          // 2 removable, 3 fixed
    uint32_t flags;         // file system flags
};

// The file-system root (C:), the home folder (D:) and mounted media (E: on), at most Y:.
std::vector<DriveInfo> ListDrives();
// Free and total bytes of the file system holding the folder.
bool GetDiskSpace(const std::string &host, uint64_t &freebytes, uint64_t &totalbytes);

}  // namespace platform
