// Drives, disk space and the standard paths below the installation root.
#include <cstring>
#include <string>

#include "exec/files.h"
#include "exec/lists.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "platform/files.h"

namespace {

// Null counts as empty. Either separator is accepted at the end, so "C:/A/" stays as it is and
// "C:\A" becomes "C:\A\".
std::string WithSeparator(const char *folder)
{
    // An empty base stays empty: it means the current folder, not the file-system root.
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '\\' && path.back() != '/') {
        path += '\\';
    }
    return path;
}

// The four functions that build folder paths all store into basepath and so share one result slot;
// MakeFilename has its own.
char *SetResult(STRING *result, const std::string &text)
{
    return AllocString(text.c_str(), result);
}

const char *TextOf(const STRING &string)
{
    return string.text ? string.text : "";
}

// Returns 0 for a number outside 1 to 26 or a drive that cannot be read, and then leaves text
// unwritten.
uint32_t DiskSpace(uint32_t drive, char *text, bool total)
{
    if (drive < 1 || drive > 26) {
        return 0;
    }
    // Drive 3 gives 64 + 3 = 67, the letter C, hence "C:\".
    const char root[4] = {static_cast<char>(64 + drive), ':', '\\', 0};
    uint64_t freebytes = 0;
    uint64_t totalbytes = 0;
    if (!platform::GetDiskSpace(platform::HostPath(root), freebytes, totalbytes)) {
        return 0;
    }
    return ScaleDiskSpace(total ? totalbytes : freebytes, text);
}

}  // namespace

// ---- disk space -------------------------------------------------------------

uint32_t ScaleDiskSpace(uint64_t bytes, char *text)
{
    // Exactly 2^32 does not fit 32 bits either.
    uint32_t steps = 0;
    // 5 TiB is 5497558138880 bytes: one division leaves 5368709120, still too large, a second
    // leaves 5242880 with steps 2. The returned amount alone does not tell its unit; steps goes
    // only into the text.
    while (bytes >= 0x100000000ull) {
        bytes /= 1024;
        ++steps;
    }
    const uint32_t amount = static_cast<uint32_t>(bytes);
    MemUnitScaled(amount, text, steps);
    return amount;
}

uint32_t GetFreeDiskSpace(uint32_t drive, char *text)
{
    return DiskSpace(drive, text, false);
}

uint32_t GetTotalDiskSpace(uint32_t drive, char *text)
{
    return DiskSpace(drive, text, true);
}

// ---- the drive list ---------------------------------------------------------

void InitDriveList()
{
    InitList(&_ResourceBase.drives, "Drive list", nullptr, 0);
    // The scan leaves the current folder as it found it.
    const std::string current = platform::CurrentFolder();
    // The list must be initialised first, since the scan appends to it. It is not emptied here, so
    // scanning again without FreeDriveList lists the drives twice.
    ScanDrives();
    platform::SetCurrentFolder(current);
}

void ScanDrives()
{
    for (const platform::DriveInfo &d : platform::ListDrives()) {
        if (d.number < 3 || d.number > 25) {
            continue;
        }
        T_DISK_DRIVE *drive = reinterpret_cast<T_DISK_DRIVE *>(NewTail(&_ResourceBase.drives, sizeof(T_DISK_DRIVE), nullptr));
        if (!drive) {
            return;
        }
        std::strncpy(drive->volume, d.volume.c_str(), sizeof drive->volume - 1);
        // The name points into the record itself, so a drive copied by value would still refer to
        // the first record's volume.
        drive->node.name = drive->volume;
        drive->fsflags = d.flags;
        drive->number = d.number;
        drive->type = d.type;
    }
}

void FreeDriveList()
{
    EmptyList(&_ResourceBase.drives, 1);
}

uint32_t CountDrives()
{
    return CountListEntries(&_ResourceBase.drives);
}

T_DISK_DRIVE *GetFirstDrive()
{
    // The cast relies on node being the first member of T_DISK_DRIVE.
    return reinterpret_cast<T_DISK_DRIVE *>(_ResourceBase.drives.head);
}

T_DISK_DRIVE *GetNextDrive(T_DISK_DRIVE *drive)
{
    return reinterpret_cast<T_DISK_DRIVE *>(drive->node.succ);
}

T_DISK_DRIVE *GetDriveByIndex(uint32_t n)
{
    return reinterpret_cast<T_DISK_DRIVE *>(StepListEntries(&_ResourceBase.drives, n));
}

T_DISK_DRIVE *GetDriveByName(const char *name)
{
    // Matches the volume label, which is what node.name points at, not the drive letter.
    return reinterpret_cast<T_DISK_DRIVE *>(FindNode(_ResourceBase.drives.head, name));
}

// ---- standard paths ---------------------------------------------------------

char *MakePathFromBase(const char *base, const char *folder, const char *name)
{
    // Nothing is put between folder and name, so folder brings its own separator: "C:\Game",
    // "Data\" and "Maps" give "C:\Game\Data\Maps\".
    std::string path = WithSeparator(base);
    if (folder) {
        path += folder;
    }
    if (name) {
        path += name;
    }
    return SetResult(&_ResourceBase.basepath, WithSeparator(path.c_str()));
}

char *MakePathFromSystem(const char *name)
{
    return SetResult(&_ResourceBase.basepath, WithSeparator((std::string(TextOf(_ResourceBase.rootpath)) + name).c_str()));
}

char *MakeSystemPath(const char *name)
{
    return SetResult(&_ResourceBase.basepath,
                     WithSeparator((std::string(TextOf(_ResourceBase.rootpath)) + "System\\" + name).c_str()));
}

char *MakeResourcePath(const char *name)
{
    return SetResult(&_ResourceBase.basepath,
                     WithSeparator((std::string(TextOf(_ResourceBase.systempath)) + "Resources\\" + name).c_str()));
}

char *MakeFilename(const char *folder, const char *name)
{
    // Unlike the other paths this gets no trailing separator. The folder may be null, the name may
    // not.
    return SetResult(&_ResourceBase.filename, WithSeparator(folder) + name);
}
