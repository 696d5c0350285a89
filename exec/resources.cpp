// Resources and resource handlers: the shared, counted records of the numbered types.
#include "exec/resources.h"

#include <cstdio>
#include <cstring>
#include <string>
#include "exec/memory.h"
#include "exec/log.h"
#include "exec/files.h"
#include "exec/rfile.h"
#include "exec/chunks.h"
#include "exec/execbase.h"
#include "platform/files.h"

// Opens, shares, saves and releases use-counted records, leaving the work of each numbered type to
// its handler, which is reached by commands. This global holds the handlers, the table that finds
// them by type and the system's folders; InitResourceSystem clears it and so must run before
// anything else, then NewResourceHandler enters the handlers and AddResourceList ties lists to a
// type. Create, open and duplicate meet in OpenResourceEx, which builds the path, may reuse a
// shared record, and passes a new one to AddResource. RemoveResource counts down and has the
// handler close the record at zero. Hierarchical resources carry child lists that the walks and
// searches descend into.
T_RESOURCE_BASE _ResourceBase;

namespace {

constexpr uint32_t PATH_SIZE = 512;

// Descriptions only: an entry here does not register a handler. Numbers 263 and 279 have no entry,
// so GetResourceTypeInfo returns null for them.
constexpr T_RESOURCE_TYPE_INFO kTypes[] = {
    {256, "Fonts", "Resources\\Fonts\\", ".fnt", 0x00464E54},
    {257, "Textures", "Resources\\Textures\\", ".tex", 0x00544558},
    {258, "Texture Banks", "Resources\\TextureBanks\\", ".bnk", 0x00424E4B},
    {259, "Bitmap", "Resources\\BitMaps\\", ".bmp", 0},
    {260, "Palettes", "Resources\\Palettes\\", ".pal", 0x0050414C},
    {261, "Tool Setup ResourceH", nullptr, ".icfg", 0x5B53435D},
    {262, "3D Objects", "Resources\\Models\\", ".3ds", 0x33444F42},
    {264, "Contexts", "Resources\\Scenes\\", ".3ds", 0x00004D4D},
    {265, "Materials", "Resources\\Materials\\", ".mat", 0x4D415445},
    {266, "Lights", "Resources\\Scenes\\", ".3ds", 0x00004D4D},
    {267, "Scenes", "Resources\\Scenes\\", ".vsf", 0x00004D4D},
    {268, "Samples", "Resources\\Samples\\", ".wav", 0x45564157},
    {269, "Sample Banks", "Resources\\Samples\\", ".sbk", 0x4B4E4253},
    {270, "Streams", "Resources\\Samples\\", ".wav", 0x45564157},
    {271, "Stream Banks", nullptr, nullptr, 0},
    {272, "Spatial Entries", nullptr, nullptr, 0},
    {273, "Reverb Rooms", nullptr, nullptr, 0},
    {274, "Spatials", nullptr, nullptr, 0},
    {275, "Sources", nullptr, nullptr, 0},
    {276, "Finder Objects", nullptr, ".short", 0x45454545},
    {277, "Scripts", "", ".ini", 0x5B53435D},
    {278, "Sessions", "Sessions\\", ".ini", 0x5B53435D},
    {280, "Replay", "Resources\\Replays", ".replay", 0x59414C50},
    {281, "VehiculeSkin", "", ".skin", 0x534B494E},
    {282, "VertexPrograms", "Resources\\Programs\\vs_1_1\\", ".vsh", 0x56545348},
    {283, "FragmentPrograms", "Resources\\Programs\\ps_1_3\\", ".psh", 0x50585348},
    {284, "Snd", "Resources\\Samples\\", ".wav", 0x45564157},
    {285, "SndsBank", "Resources\\Samples\\", ".wav", 0x45564157},
    {286, "SndListeners", "Resources\\Samples\\", ".wav", 0x45564157},
    {287, "SndAcoustics", nullptr, nullptr, 0},
    {288, "SndGroups", nullptr, nullptr, 0},
};

// Guards each index of the form type - RT_FIRST into the handler table.
bool InRange(uint16_t type) { return type >= RT_FIRST && type <= RT_LAST; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A drive letter, a UNC pair or (on this host) a leading separator.
bool IsAbsolute(const char *path) {
    // path[1] is read only once path[0] is known not to be the terminator.
    return path[0] != 0 && (IsSeparator(path[0]) || path[1] == ':');
}

// A bounded text builder over a caller's buffer; once anything did not fit it stays failed.
struct PathBuilder {
    char *text;
    uint32_t capacity;
    uint32_t length = 0;
    bool ok = true;

    PathBuilder(char *buffer, uint32_t size) : text(buffer), capacity(size) { text[0] = 0; }
    void Add(const char *part) {
        const size_t n = part ? std::strlen(part) : 0;
        // The 1 is for the terminator: with a capacity of 512 and 500 characters held, a part of
        // 11 fits and one of 12 fails. A failed part leaves the text as it was, so callers need to
        // look at ok only once, after the last Add.
        if (!ok || length + n + 1 > capacity) {
            ok = false;
            return;
        }
        std::memcpy(text + length, part, n + 1);
        length += uint32_t(n);
    }
    // Folders stored without their closing separator still join as folders.
    void AddSeparatorIfMissing() {
        // An empty text gets no separator, which would turn a relative path into an absolute one.
        if (length > 0 && !IsSeparator(text[length - 1])) {
            Add("\\");
        }
    }
};

// The last component of a path, without its extension, into dest (PATH_SIZE bytes).
void BareName(char *dest, const char *path) {
    // Emptied first, so that a null or over-long path leaves an empty name instead of an unset
    // buffer.
    dest[0] = 0;
    if (path == nullptr || std::strlen(path) >= PATH_SIZE) {
        return;
    }
    StripPathAndExt(dest, path);
}

// A dot in the last component (after either separator), not at its start.
bool LastComponentHasExtension(const char *path) {
    // Only the part behind the last separator counts: "maps.old\level" has no extension,
    // "level.bnk" has one, and ".ini" alone has none.
    const char *start = path;
    for (const char *p = path; *p; ++p) {
        if (IsSeparator(*p)) {
            start = p + 1;
        }
    }
    const char *dot = std::strrchr(start, '.');
    return dot != nullptr && dot != start;
}

// An application's open stands its folder in for the system folder on its own thread only.
thread_local const char *threadroot = nullptr;

// Folder part of a resource path: absolute or empty folders stand alone, others sit
// below the system folder (or this thread's stand-in for it).
void AddTypeFolder(PathBuilder &path, const T_RESOURCE_HANDLER *handler) {
    const char *folder = handler->folder.text ? handler->folder.text : "";
    // With the system folder "D:\App\System\" the folder "Resources\Fonts\" gives
    // "D:\App\System\Resources\Fonts\". An empty folder adds nothing at all, so the name then
    // stands by itself.
    if (folder[0] != 0 && !IsAbsolute(folder)) {
        path.Add(threadroot != nullptr ? threadroot : _ResourceBase.systempath.text);
        path.AddSeparatorIfMissing();
    }
    path.Add(folder);
    path.AddSeparatorIfMissing();
}

uintptr_t SendCommand(T_RESOURCE_HANDLER *handler, uint32_t command, uintptr_t argument, uintptr_t name = 0) {
    // The block lives on the stack for the length of the call, so a handler must not keep a
    // pointer to it. What the result means depends on the command: open and duplicate give the new
    // record, close gives 0 when it accepted.
    T_HANDLER_BLOCK block = {0, argument, name};
    return handler->handler.command(&handler->handler, command, &block);
}

// Relies on the type AddResource stamped into the node. Null and types out of range both end as a
// null handler, so callers have one test to make.
T_RESOURCE_HANDLER *HandlerOf(const T_RESOURCE *resource) {
    if (resource == nullptr || !InRange(resource->node.type)) {
        return nullptr;
    }
    return GetResourceHandler(resource->node.type);
}

void GiveOwnedName(T_RESOURCE *resource, const char *name) {
    uint32_t size = 0;
    char *text = allocString(name, nullptr, &size);
    resource->node.name = text;
    // A non-zero namesize is what marks the name as owned and makes FreeOwnedName release it; the
    // flag alone does not.
    resource->namesize = uint16_t(text ? size : 0);
    resource->flags |= RF_OWNNAME;
}

void FreeOwnedName(T_RESOURCE *resource) {
    // A name with size 0 belongs to someone else and is only dropped, not freed.
    if (resource->namesize != 0 && resource->node.name != nullptr) {
        FreeMem(resource->node.name, resource->namesize);
    }
    resource->namesize = 0;
    resource->node.name = nullptr;
}

bool PointsInto(const char *pointer, const char *text) {
    if (pointer == nullptr || text == nullptr) {
        return false;
    }
    // The terminator counts as inside, so a pointer to the empty rest of the text is recognised as
    // well.
    const char *end = text + std::strlen(text);
    return pointer >= text && pointer <= end;
}

T_RESOURCE *FindInTree(t_Node *first, const char *name, uint32_t depth) {
    // Bounds the recursion, whatever the nesting of the lists.
    if (depth > 256) {
        return nullptr;
    }
    // The names on this level are tried before any child list, so a match here wins over one
    // deeper down. Below that the first branch holding the name wins.
    t_Node *found = FindNode(first, name);
    if (found != nullptr) {
        return reinterpret_cast<T_RESOURCE *>(found);
    }
    for (t_Node *node = first; node != nullptr && node->succ != nullptr; node = node->succ) {
        T_RESOURCE *resource = reinterpret_cast<T_RESOURCE *>(node);
        // The flag decides the cast, so it may only stand on records that really are a t_hresource
        // with a child list set up.
        if (resource->flags & RF_HIERARCHICAL) {
            t_hresource *h = reinterpret_cast<t_hresource *>(resource);
            T_RESOURCE *inner = FindInTree(h->children.head, name, depth + 1);
            if (inner != nullptr) {
                return inner;
            }
        }
    }
    return nullptr;
}

// Children (of hierarchical resources) before their parent; successors are fetched
// first so the function may free what it is given.
void WalkTree(T_RESOURCE *resource, void (*func)(T_RESOURCE *, void *), void *data);

void WalkChildren(t_List *list, void (*func)(T_RESOURCE *, void *), void *data) {
    // The list must have been initialised: an empty one still has a head node, whose succ is null.
    t_Node *node = list->head;
    while (node->succ != nullptr) {
        t_Node *next = node->succ;
        WalkTree(reinterpret_cast<T_RESOURCE *>(node), func, data);
        node = next;
    }
}

void WalkTree(T_RESOURCE *resource, void (*func)(T_RESOURCE *, void *), void *data) {
    if (resource->flags & RF_HIERARCHICAL) {
        WalkChildren(&reinterpret_cast<t_hresource *>(resource)->children, func, data);
    }
    // Nothing touches the resource after this call, so func may release it.
    func(resource, data);
}

// The plain function travels in the data argument, which lets callbacks with and without data
// share one walk.
void CallPlain(T_RESOURCE *resource, void *func) {
    reinterpret_cast<void (*)(T_RESOURCE *)>(func)(resource);
}

void FreeHandlerNode(t_Node *node) {
    FreeResourceHandler(reinterpret_cast<T_RESOURCE_HANDLER *>(node));
}

// Frees only what the node points to; the size of the record itself is given to EmptyList.
void FreeFormatNode(t_Node *node) {
    FreeString(&reinterpret_cast<T_RESOURCE_FORMAT *>(node)->extension);
}

// The temporary beside a target keeps the target's extension, so a handler that picks
// its writer by extension still finds it: "a\b.tga" -> "a\b~tmp.tga".
bool MakeTemporaryPath(char *dest, const char *path) {
    const size_t n = std::strlen(path);
    // Four characters for "~tmp" and one for the terminator.
    if (n + 5 > PATH_SIZE) {
        return false;
    }
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (IsSeparator(path[i])) {
            start = i + 1;
        }
    }
    size_t dot = n;
    // The search stops short of the name's first character, so a leading dot is not taken for an
    // extension: "a\.cfg" becomes "a\.cfg~tmp".
    for (size_t i = n; i > start + 1; --i) {
        if (path[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    std::memcpy(dest, path, dot);
    std::memcpy(dest + dot, "~tmp", 4);
    // The count includes the terminator. For "a\b.tga" n is 7 and dot is 3: three bytes go first,
    // "~tmp" lands at 3, and the five bytes of ".tga" with its end land at 7.
    std::memcpy(dest + dot + 4, path + dot, n - dot + 1);
    return true;
}

// Only the file itself, not its ".crf" form.
bool PlainFileExists(const char *path) {
    const std::string host = platform::HostPath(path);
    return !host.empty() && platform::IsReadableFile(host);
}

bool RenameOver(const char *from, const char *to) {
    const std::string source = platform::HostPath(from);
    const std::string dest = platform::HostPath(to);
    return !source.empty() && !dest.empty() && std::rename(source.c_str(), dest.c_str()) == 0;
}

}  // namespace

const T_RESOURCE_TYPE_INFO *GetResourceTypeInfo(uint16_t type) {
    for (const T_RESOURCE_TYPE_INFO &info : kTypes) {
        if (info.type == type) {
            return &info;
        }
    }
    return nullptr;
}

// ---- resources --------------------------------------------------------------

T_RESOURCE *CreateResource(t_List *list, const char *name, void *init, uint16_t flags) {
    return OpenResourceEx(list, name, init, flags, RCMD_CREATE);
}

T_RESOURCE *OpenResource(t_List *list, const char *name, uint16_t flags, uint32_t argument) {
    // The argument does not pass through OpenResourceEx; it waits in the global for the handler.
    // CreateResource and ResourceExists do not set it, so the value of the last open or duplicate
    // still stands during them.
    _ResourceBase.openargument = argument;
    return OpenResourceEx(list, name, nullptr, flags, RCMD_OPEN);
}

T_RESOURCE *DuplicateResource(t_List *list, T_RESOURCE *resource, uint16_t flags, uint32_t argument) {
    if (resource == nullptr) {
        return nullptr;
    }
    _ResourceBase.openargument = argument;
    // RF_SHARE is taken out because the lookup by name would otherwise find the original and
    // merely count it up.
    return OpenResourceEx(list, resource->node.name, resource, uint16_t(flags & ~RF_SHARE), RCMD_DUPLICATE);
}

bool ResourceExists(t_List *list, const char *name, uint16_t flags) {
    return OpenResourceEx(list, name, nullptr, flags, RCMD_EXISTS) != nullptr;
}

T_RESOURCE *OpenResourceEx(t_List *list, const char *name, void *data, uint16_t flags, uint32_t command) {
    // The list's entry type chooses the handler, so a list that was not set up with a type cannot
    // be opened into.
    T_RESOURCE_HANDLER *handler = GetResourceHandler(list->entrytype);
    if (handler == nullptr) {
        return nullptr;
    }
    if (name == nullptr) {
        name = "";
    }
    char path[PATH_SIZE];
    PathBuilder builder(path, sizeof(path));
    // Opening and testing need a file, so the path gets folder and extension: "arial" with the
    // folder "Resources\Fonts\" and the extension ".fnt" ends in "Resources\Fonts\arial.fnt".
    // Creating and duplicating only need a name and get it bare, unless RF_FULLPATH asks for the
    // text as given.
    if (command == RCMD_OPEN || command == RCMD_EXISTS) {
        if ((flags & RF_FULLPATH) || IsAbsolute(name)) {
            builder.Add(name);
        } else {
            AddTypeFolder(builder, handler);
            builder.Add(name);
        }
        if (!LastComponentHasExtension(name)) {
            builder.Add(handler->extension);
        }
    } else if (flags & RF_FULLPATH) {
        builder.Add(name);
    } else {
        char bare[PATH_SIZE];
        BareName(bare, name);
        builder.Add(bare);
    }
    if (!builder.ok) {
        myprintf(0, "OpenResourceEx: Path too long for %s", name);
        return nullptr;
    }
    if (command == RCMD_EXISTS) {
        // The handler's address merely stands for yes; it is not a resource, and ResourceExists
        // does no more than compare it with null.
        return PlainFileExists(path) ? reinterpret_cast<T_RESOURCE *>(handler) : nullptr;
    }

    if (flags & RF_SHARE) {
        char bare[PATH_SIZE];
        // Sharing goes by the bare name, without folder and extension, and searches child lists
        // too.
        BareName(bare, path);
        T_RESOURCE *found = FindHResource(list->head, bare);
        if (found != nullptr) {
            // Without one of these flags the caller gets the same record with one more user, and
            // each such open needs its own RemoveResource. With one of them the record found
            // becomes the source of a duplicate, whatever command was asked for.
            if ((flags & (RF_DUPLICATE | RF_KEEPOPTION4 | RF_KEEPOPTION8)) == 0) {
                found->usecount++;
                return found;
            }
            command = RCMD_DUPLICATE;
            data = found;
        }
    }

    T_RESOURCE *resource = nullptr;
    if (command == RCMD_CREATE) {
        resource = static_cast<T_RESOURCE *>(CreateObject(&handler->handler, path, data));
    } else if (command == RCMD_OPEN) {
        resource = reinterpret_cast<T_RESOURCE *>(
            SendCommand(handler, RCMD_OPEN, reinterpret_cast<uintptr_t>(path), reinterpret_cast<uintptr_t>(path)));
    } else if (command == RCMD_DUPLICATE) {
        // Options are dropped from a duplicate unless the matching keep flag came with the
        // request. This also applies when sharing turned an open into a duplicate.
        if (!(flags & RF_KEEPOPTION8)) {
            flags &= uint16_t(~(RF_OPTION8 | RF_OPTION10));
        }
        if (!(flags & RF_KEEPOPTION4)) {
            flags &= uint16_t(~RF_OPTION4);
        }
        if (!(flags & RF_KEEPLOCKONADD)) {
            flags &= uint16_t(~RF_LOCKONADD);
        }
        resource = reinterpret_cast<T_RESOURCE *>(
            SendCommand(handler, RCMD_DUPLICATE, reinterpret_cast<uintptr_t>(data), reinterpret_cast<uintptr_t>(path)));
    }
    if (resource == nullptr) {
        return nullptr;
    }
    // path is a local buffer that ends with this call; AddResource copies the name if the handler
    // left the record pointing into it.
    return AddResource(list, path, resource, flags);
}

T_RESOURCE *AddResource(t_List *list, const char *name, T_RESOURCE *resource, uint16_t flags) {
    T_RESOURCE_HANDLER *handler = GetResourceHandler(list->entrytype);
    if (handler == nullptr || resource == nullptr) {
        return nullptr;
    }
    // A name the resource does not own may be the caller's path buffer: the resource
    // would keep a pointer into it past the open.
    const bool borrowed = resource->namesize == 0 &&
                          (resource->node.name == nullptr || PointsInto(resource->node.name, name));
    AddTail(list, &resource->node);
    resource->usecount = 1;
    // The caller's flags replace whatever the handler had set. GiveOwnedName adds its flag
    // afterwards, so it has to stay below this line.
    resource->flags = flags;
    // From here on HandlerOf can find the handler from the record alone.
    resource->node.type = list->entrytype;
    // A name the handler already allocated, shown by a non-zero namesize, is left in place.
    if (resource->namesize == 0 && ((flags & RF_OWNNAME) || borrowed)) {
        char bare[PATH_SIZE];
        BareName(bare, name);
        GiveOwnedName(resource, bare);
    }
    if ((flags & RF_LOCKONADD) && !(resource->flags & RF_LOCKED)) {
        resource->flags |= RF_LOCKED;
        if (SendCommand(handler, RCMD_LOCK, reinterpret_cast<uintptr_t>(resource)) == 0) {
            return nullptr;
        }
    }
    return resource;
}

bool RemoveResource(T_RESOURCE *resource) {
    T_RESOURCE_HANDLER *handler = HandlerOf(resource);
    if (handler == nullptr) {
        return false;
    }
    // A count of zero must not be lowered again, since it would no longer read as released.
    if (resource->usecount == 0) {
        return true;
    }
    if (--resource->usecount > 0) {
        return true;
    }
    if (resource->flags & RF_HIERARCHICAL) {
        t_List *children = &reinterpret_cast<t_hresource *>(resource)->children;
        // Children lose one use each before the parent is closed. The successor is read first
        // because the child's record may be gone after the call.
        t_Node *node = children->head;
        while (node->succ != nullptr) {
            t_Node *next = node->succ;
            RemoveResource(reinterpret_cast<T_RESOURCE *>(node));
            node = next;
        }
    }
    t_List *list = nullptr;
    // Both links set means the record is on a list. The list has to be looked up before SubNode,
    // as the search starts from the node, and it is kept in case the handler refuses.
    if (resource->node.succ != nullptr && resource->node.pred != nullptr) {
        list = FindListFromNode(&resource->node);
        SubNode(&resource->node);
        // Cleared links mark the record as being on no list, so it will not be unlinked a second
        // time.
        resource->node.succ = nullptr;
        resource->node.pred = nullptr;
    }
    // The handler sees the unlock before the close, and only if the record was locked.
    UnlockResource(resource);
    // The handler frees the record when it accepts: keep what is needed afterwards.
    char *ownedname = resource->namesize != 0 ? resource->node.name : nullptr;
    const uint16_t namesize = resource->namesize;
    // Zero means the handler has closed the resource. The record must not be touched after that,
    // so the name is released through the copies taken above.
    if (SendCommand(handler, RCMD_CLOSE, reinterpret_cast<uintptr_t>(resource)) == 0) {
        if (ownedname != nullptr) {
            FreeMem(ownedname, namesize);
        }
        return true;
    }
    // A refused record goes back to the tail, not to its old place, and has one user again and no
    // lock.
    if (list != nullptr) {
        AddTail(list, &resource->node);
    }
    resource->usecount = 1;
    return false;
}

uintptr_t LockResource(T_RESOURCE *resource) {
    T_RESOURCE_HANDLER *handler = HandlerOf(resource);
    if (handler == nullptr) {
        return 0;
    }
    // Locks are not counted: a second lock sends nothing and returns 1, and a single unlock undoes
    // both.
    if (resource->flags & RF_LOCKED) {
        return 1;
    }
    resource->flags |= RF_LOCKED;
    return SendCommand(handler, RCMD_LOCK, reinterpret_cast<uintptr_t>(resource));
}

uintptr_t UnlockResource(T_RESOURCE *resource) {
    T_RESOURCE_HANDLER *handler = HandlerOf(resource);
    if (handler == nullptr) {
        return 0;
    }
    if (!(resource->flags & RF_LOCKED)) {
        return 1;
    }
    // Cleared before the command goes out, so a nested unlock of the same record ends at the test
    // above.
    resource->flags &= uint16_t(~RF_LOCKED);
    return SendCommand(handler, RCMD_UNLOCK, reinterpret_cast<uintptr_t>(resource));
}

uintptr_t RefreshResource(T_RESOURCE *resource) {
    T_RESOURCE_HANDLER *handler = HandlerOf(resource);
    if (handler == nullptr) {
        return 0;
    }
    return SendCommand(handler, RCMD_REFRESH, reinterpret_cast<uintptr_t>(resource));
}

void SetResourceName(T_RESOURCE *resource, const char *name) {
    if (resource == nullptr) {
        return;
    }
    // The new name may be the old one's text.
    uint32_t size = 0;
    // Copied before the old name is freed, since name may point into it.
    char *copy = allocString(name, nullptr, &size);
    FreeOwnedName(resource);
    resource->node.name = copy;
    resource->namesize = uint16_t(copy ? size : 0);
    resource->flags |= RF_OWNNAME;
}

uintptr_t SaveResource(T_RESOURCE *resource) {
    if (resource == nullptr) {
        return 0;
    }
    // The stored name is normally bare, so the type's folder and extension are put around it.
    return SaveResourceCommand(resource, resource->node.name, 0, RCMD_SAVE);
}

uintptr_t SaveResourceAs(T_RESOURCE *resource, const char *path) {
    // RF_FULLPATH takes the path exactly as given: neither folder nor extension is added.
    return SaveResourceCommand(resource, path, RF_FULLPATH, RCMD_SAVE);
}

uintptr_t SaveResourceAsSafe(T_RESOURCE *resource, const char *path) {
    if (resource == nullptr || path == nullptr) {
        return 0;
    }
    char temporary[PATH_SIZE];
    // Four more bytes for ".crf", so the longest path that fits in PATH_SIZE still gets its
    // ending.
    char temporarycrf[PATH_SIZE + 4];
    char targetcrf[PATH_SIZE + 4];
    if (!MakeTemporaryPath(temporary, path)) {
        myprintf(0, "SaveResourceAsSafe: Path too long %s", path);
        return 0;
    }
    std::snprintf(temporarycrf, sizeof(temporarycrf), "%s.crf", temporary);
    std::snprintf(targetcrf, sizeof(targetcrf), "%s.crf", path);
    // Leftovers of an earlier save would pass the existence tests below for the result of this
    // one.
    RemoveFile(temporary);
    RemoveFile(temporarycrf);

    // Cleared so that a write error found after the command belongs to this save.
    _ExecBase.lastfileerror = RERR_NONE;
    const uintptr_t result = SaveResourceCommand(resource, temporary, RF_FULLPATH, RCMD_SAVE);
    const bool plain = PlainFileExists(temporary);
    const bool ciphered = PlainFileExists(temporarycrf);
    // The handler's result alone is not enough: there must also be no write error and at least one
    // file on disk. Until here the target has not been touched, so a failed save leaves the old
    // file in place.
    if (result == 0 || _ExecBase.lastfileerror == RERR_WRITE || !(plain || ciphered)) {
        RemoveFile(temporary);
        RemoveFile(temporarycrf);
        myprintf(0, "SaveResourceAsSafe: Could not save %s", path);
        return 0;
    }
    // A handler may write the plain or the enciphered form (or both): each replaces its own.
    bool renamed = true;
    if (plain) {
        renamed = RenameOver(temporary, path) && renamed;
    }
    if (ciphered) {
        // The rename stands first in the condition so that it is carried out even when the one
        // before it failed.
        renamed = RenameOver(temporarycrf, targetcrf) && renamed;
    }
    if (!renamed) {
        // A temporary whose rename failed is still there and is cleared away.
        RemoveFile(temporary);
        RemoveFile(temporarycrf);
        myprintf(0, "SaveResourceAsSafe: Could not replace %s", path);
        return 0;
    }
    return result;
}

uintptr_t SaveResourceCommand(T_RESOURCE *resource, const char *name, uint16_t flags, uint32_t command) {
    T_RESOURCE_HANDLER *handler = HandlerOf(resource);
    if (handler == nullptr) {
        return 0;
    }
    if (name == nullptr) {
        name = "";
    }
    char path[PATH_SIZE];
    PathBuilder builder(path, sizeof(path));
    if (flags & RF_FULLPATH) {
        builder.Add(name);
    } else {
        if (IsAbsolute(name)) {
            builder.Add(name);
        } else {
            AddTypeFolder(builder, handler);
            builder.Add(name);
        }
        // Here the built path is tested and not the name, which gives the same answer because only
        // the last component counts.
        if (!LastComponentHasExtension(path)) {
            builder.Add(handler->extension);
        }
    }
    if (!builder.ok) {
        myprintf(0, "SaveResourceCommand: Path too long for %s", name);
        return 0;
    }
    // The handler finds its target in the node's name, so the full path stands in for it during
    // the command. The path is a local buffer: the old pointer must be back before returning, and
    // a handler must neither keep nor free the name.
    char *kept = resource->node.name;
    resource->node.name = path;
    const uintptr_t result = SendCommand(handler, command, reinterpret_cast<uintptr_t>(resource));
    resource->node.name = kept;
    return result;
}

// ---- lists and trees --------------------------------------------------------

void AddResourceList(t_List *list, const char *name, void (*freefunc)(t_Node *), uint16_t type) {
    // Done before the handler is looked up, so without a handler the list is still usable, only
    // not registered.
    InitList(list, name, freefunc, type);
    T_RESOURCE_HANDLER *handler = GetResourceHandler(type);
    if (handler == nullptr) {
        myprintf(0, "AddResourceList: No handler for type %u (%s)", unsigned(type), name ? name : "");
        return;
    }
    list->walker = handler->walker;
    T_TABLE *table = &handler->lists;
    for (uint32_t i = 0; i < table->used; ++i) {
        // The table keeps the list's address, so the list must stay where it is until
        // SubResourceList. Slots emptied there are filled again before the table grows.
        t_List **slot = static_cast<t_List **>(GetTableEntry(table, i));
        if (*slot == nullptr) {
            *slot = list;
            return;
        }
    }
    AddTableEntryResize(table, &list, 16);
}

bool SetResourceTypeWalker(uint16_t type, t_ListWalker walker) {
    T_RESOURCE_HANDLER *handler = GetResourceHandler(type);
    if (handler == nullptr) {
        return false;
    }
    // Kept in the handler for lists added later; the loop brings the lists already registered up
    // to date.
    handler->walker = walker;
    // The table has no data once it was emptied, and a slot is null after its list was taken out.
    for (uint32_t i = 0; handler->lists.data != nullptr && i < handler->lists.used; ++i) {
        if (t_List *list = *static_cast<t_List **>(GetTableEntry(&handler->lists, i))) {
            list->walker = walker;
        }
    }
    return true;
}

void SubResourceList(t_List *list, uint32_t size) {
    // The entries go first, while the list is still registered with its handler.
    EmptyList(list, size);
    T_RESOURCE_HANDLER *handler = GetResourceHandler(list->entrytype);
    if (handler == nullptr || handler->lists.data == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < handler->lists.used; ++i) {
        t_List **slot = static_cast<t_List **>(GetTableEntry(&handler->lists, i));
        if (*slot == list) {
            *slot = nullptr;
        }
    }
}

void AddHResourceChild(t_hresource *parent, t_hresource *child) {
    // A node has one pair of links, so the child must leave its present list before it can join
    // the new one.
    if (child->resource.node.succ != nullptr && child->resource.node.pred != nullptr) {
        SubNode(&child->resource.node);
    }
    AddTail(&parent->children, &child->resource.node);
    // The child is marked as well, so the walks will enter its own child list; that list must be
    // initialised even if it stays empty.
    child->resource.flags |= RF_HIERARCHICAL;
    child->parent = parent;
    // The walks only enter child lists of resources marked hierarchical.
    parent->resource.flags |= RF_HIERARCHICAL;
}

void ApplyFuncToHList(t_List *list, void (*func)(T_RESOURCE *)) {
    WalkChildren(list, CallPlain, reinterpret_cast<void *>(func));
}

void ApplyFuncToHResource(T_RESOURCE *resource, void (*func)(T_RESOURCE *)) {
    if (resource != nullptr) {
        // The resource itself is visited too, after everything below it.
        WalkTree(resource, CallPlain, reinterpret_cast<void *>(func));
    }
}

void ApplyFuncToHResourceData(T_RESOURCE *resource, void (*func)(T_RESOURCE *, void *), void *data) {
    if (resource != nullptr) {
        WalkTree(resource, func, data);
    }
}

void ApplyFuncToHResourceList(t_List *list, void (*func)(T_RESOURCE *)) {
    WalkChildren(list, CallPlain, reinterpret_cast<void *>(func));
}

T_RESOURCE *FindHResource(t_Node *first, const char *name) {
    if (first == nullptr || name == nullptr) {
        return nullptr;
    }
    return FindInTree(first, name, 0);
}

namespace {
void CountOne(T_RESOURCE *, void *data) { ++*static_cast<uint32_t *>(data); }
}  // namespace

uint32_t CountHResources(t_List *list) {
    uint32_t count = 0;
    // Counts whole trees: a resource with two childless children adds 3.
    WalkChildren(list, CountOne, &count);
    return count;
}

// ---- handlers and the system ------------------------------------------------

T_RESOURCE_HANDLER *NewResourceHandler(const T_RESOURCEH_INIT *init) {
    if (init == nullptr || init->name == nullptr || !InRange(init->type)) {
        return nullptr;
    }
    t_Node *same = FindNode(_ResourceBase.handlers.head, init->name);
    // Asking again with the same name and type shares the handler and adds a user. The same name
    // with another type is refused, and so is another name for a type already taken.
    if (same != nullptr) {
        if (same->type == init->type) {
            T_RESOURCE_HANDLER *handler = reinterpret_cast<T_RESOURCE_HANDLER *>(same);
            handler->users++;
            return handler;
        }
        return nullptr;
    }
    if (GetResourceHandler(init->type) != nullptr) {
        return nullptr;
    }
    // A handler may ask for a larger record to keep fields of its own behind the common ones; a
    // smaller size is raised to the common part.
    const uint32_t size = init->size > sizeof(T_RESOURCE_HANDLER) ? init->size : uint32_t(sizeof(T_RESOURCE_HANDLER));
    T_RESOURCE_HANDLER *handler = reinterpret_cast<T_RESOURCE_HANDLER *>(
        NewHandler(&_ResourceBase.handlers, init->command, init->refresh, init->name, init->pri, size, 0));
    if (handler == nullptr) {
        return nullptr;
    }
    AddTable(&handler->lists, sizeof(t_List *), 16);
    InitList(&handler->formats, "formats", FreeFormatNode, 0);
    handler->handler.node.type = init->type;
    handler->walker = nullptr;
    AllocString(init->folder, &handler->folder);
    // Only the pointer is kept, while the folder is copied: the extension's text must live as long
    // as the handler.
    handler->extension = init->extension;
    handler->version = init->version;
    handler->identifier = init->identifier;
    handler->users = 1;
    // From here GetResourceHandler finds it, so this comes after its fields are filled.
    _ResourceBase.types[init->type - RT_FIRST] = handler;
    return handler;
}

bool DelResourceHandler(uint16_t type) {
    T_RESOURCE_HANDLER *handler = GetResourceHandler(type);
    if (handler == nullptr) {
        return false;
    }
    if (handler->users > 0) {
        handler->users--;
    }
    // The handler goes with its last user; until then the call only counts down and still returns
    // true.
    if (handler->users == 0) {
        FreeResourceHandler(handler);
    }
    return true;
}

void FreeResourceHandler(T_RESOURCE_HANDLER *handler) {
    if (handler == nullptr) {
        return;
    }
    // Read now, because the record may be gone after DelHandler.
    const uint16_t type = handler->handler.node.type;
    FreeString(&handler->folder);
    EmptyTable(&handler->lists);
    EmptyList(&handler->formats, sizeof(T_RESOURCE_FORMAT));
    // Command 1 may still release resources of this type through the handler.
    DelHandler(&handler->handler);
    // The slot is cleared only after DelHandler, so releases made during it still find the
    // handler. Just the address is compared, the record is not read any more.
    if (InRange(type) && _ResourceBase.types[type - RT_FIRST] == handler) {
        _ResourceBase.types[type - RT_FIRST] = nullptr;
    }
}

T_RESOURCE_HANDLER *GetResourceHandler(uint16_t type) {
    return InRange(type) ? _ResourceBase.types[type - RT_FIRST] : nullptr;
}

const char *SetThreadResourceRoot(const char *systemfolder) {
    // The former root is returned so the caller can put it back. Only the pointer is stored, so
    // the text must stay valid until then; null brings back the system folder.
    const char *previous = threadroot;
    threadroot = systemfolder;
    return previous;
}

void InitResourceSystem(const char *rootpath) {
    // Whatever the global held is dropped without being freed, so a second start needs
    // CloseResourceSystem before it.
    ZeroMem(&_ResourceBase, sizeof(_ResourceBase));
    InitList(&_ResourceBase.handlers, "Resource Handlers", FreeHandlerNode, 0);
    InitList(&_ResourceBase.scripts, "Scripts", nullptr, RT_SCRIPTS);
    char path[PATH_SIZE];
    // The 8 bytes held back are for "System\" and its terminator, which strcat adds below without
    // a test.
    PathBuilder root(path, sizeof(path) - 8);
    root.Add(rootpath ? rootpath : "");
    root.AddSeparatorIfMissing();
    if (!root.ok) {
        myprintf(0, "InitResourceSystem: Root path too long %s", rootpath);
        // An empty root leaves the system folder as the relative "System\".
        path[0] = 0;
    }
    // The root is copied before the same buffer is extended into the system folder.
    AllocString(path, &_ResourceBase.rootpath);
    std::strcat(path, "System\\");
    AllocString(path, &_ResourceBase.systempath);
    InitDriveList();
}

void CloseResourceSystem() {
    // The handlers go first, while the folders and the type table are still there for anything
    // they release on the way out.
    EmptyList(&_ResourceBase.handlers, 0);
    FreeDriveList();
    FreeString(&_ResourceBase.rootpath);
    FreeString(&_ResourceBase.systempath);
    FreeString(&_ResourceBase.basepath);
    FreeString(&_ResourceBase.filename);
    ZeroMem(_ResourceBase.types, sizeof(_ResourceBase.types));
}
