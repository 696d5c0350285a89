// Shortcuts: the ".short" resource type (a header, a 64-byte image and four texts) and the
// making of a shortcut to an object, or the copy of a shortcut. A ".short" file is outside
// data: its lengths are checked against its header and its size before any text is taken.
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/byteorder.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/rfile.h"
#include "platform/files.h"
#include "session/session.h"
#include "exec/execbase.h"
#include "tools/finder/finder.h"
#include "tools/finder/finderprivate.h"

namespace {

// Registers a resource type whose command handler creates, loads, saves and frees shortcut
// records, and writes new shortcut files for the Finder. A record is filled from a
// T_SHORTCUT_DATA, which ReadShortcutImage parses from a file's bytes and MakeShortcutImage turns
// back into them, so both must agree on one layout. InstallShortcutType has to succeed before a
// shortcut to an ordinary object can be made, because that path goes through the resource list.
// Copying an existing shortcut bypasses the list and moves checked bytes from file to file.
constexpr const char *kListName = "Finder Objects";
// An object of this type is itself a shortcut, so CreateShortcutFile copies its file instead of
// making a shortcut to a shortcut.
constexpr uint16_t kShortcutType = 5;

t_List shortcuts;
// True between a successful InstallShortcutType and RemoveShortcutType; ShortcutList hands out the
// list by this flag alone.
bool installed = false;

// Releases the four texts before the record that holds them. It is the handler's answer to
// RCMD_CLOSE and accepts null.
void FreeShortcut(T_SHORTCUT *s)
{
    if (s == nullptr) {
        return;
    }
    FreeString(&s->name);
    FreeString(&s->folder);
    FreeString(&s->target);
    FreeString(&s->bank);
    FreeMem(s, sizeof(T_SHORTCUT));
}

// The list's own callback for freeing a node. The cast needs the node to lie at the very start of
// the resource, and the removal goes through RemoveResource rather than straight to FreeShortcut.
void FreeShortcutNode(t_Node *node)
{
    RemoveResource(reinterpret_cast<T_RESOURCE *>(node));
}

// The name of a path without its folder and extension.
std::string BareName(const char *path)
{
    std::string name = path != nullptr ? path : "";
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    // The last dot alone counts, and not when it comes first: "C:\docs\a.b.txt" gives "a.b", while
    // ".profile" stays whole instead of becoming empty.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0) {
        name.erase(dot);
    }
    return name;
}

void Fill(T_SHORTCUT *s, const T_SHORTCUT_DATA &d)
{
    AllocString(d.name.c_str(), &s->name);
    AllocString(d.target.c_str(), &s->target);
    AllocString(d.folder.c_str(), &s->folder);
    AllocString(d.bank.c_str(), &s->bank);
    s->icon = d.icon;
    s->objectflags = d.objectflags;
    s->type = d.type;
}

// The reverse of Fill, used by Save. A text that was not set has a null pointer, from which a
// std::string must not be built, so it becomes "" and takes one byte, its NUL, in the file.
T_SHORTCUT_DATA DataOf(const T_SHORTCUT *s)
{
    const auto text = [](const STRING &t) { return std::string(t.text != nullptr ? t.text : ""); };
    return T_SHORTCUT_DATA{text(s->name), text(s->target), text(s->folder), text(s->bank), s->icon, s->objectflags,
                           s->type};
}

T_SHORTCUT *Load(const char *path)
{
    // No file larger than its header and four longest texts can be one: such a file is
    // never read in (a scan meets whatever a folder holds).
    constexpr uint64_t kLongest = RESOURCE_HEADER_SIZE + SHORTCUT_IMAGE + 4 * uint64_t(SHORTCUT_LONGEST_TEXT);
    const std::string host = path != nullptr ? platform::HostPath(path) : std::string();
    uint64_t bytes = 0;
    // The size is asked for before the load, so an oversized file costs no memory. A path without
    // a host form and a file whose size cannot be read end here too.
    if (host.empty() || !platform::GetFileSize(host, bytes) || bytes > kLongest) {
        return nullptr;
    }
    uint32_t size = 0;
    uint8_t *data = LoadFileRaw(path, &size, 0);
    if (data == nullptr) {
        return nullptr;
    }
    T_SHORTCUT_DATA d;
    // The type's own check first (its handler's identifier and version), then the contents.
    T_RESOURCE_HEADER header{};
    // A file shorter than a header leaves this one zeroed; the size test is repeated below, so the
    // zeroed header is not put to CheckResourceHeader.
    if (size >= RESOURCE_HEADER_SIZE) {
        header = T_RESOURCE_HEADER{Le32(data), Le16(data + 4), Le16(data + 6), Le32(data + 8)};
    }
    const bool read = size >= RESOURCE_HEADER_SIZE && CheckResourceHeader(&header) == 0 &&
                      ReadShortcutImage(data, size, &d);
    // The parsed texts are std::string copies in d, so the raw bytes can go before the result is
    // looked at.
    FreeMem(data, size);
    if (!read) {
        return nullptr;
    }
    auto *s = static_cast<T_SHORTCUT *>(AllocMemC(sizeof(T_SHORTCUT)));
    if (s != nullptr) {
        Fill(s, d);
    }
    return s;
}

// Returns 1 when the record was written and 0 when not, as the handler's answer to RCMD_SAVE. A
// text too long for the format gives an empty image and ends the save before the file is opened.
uintptr_t Save(T_SHORTCUT *s)
{
    const std::vector<uint8_t> image = MakeShortcutImage(DataOf(s));
    if (image.empty()) {
        return 0;
    }
    // ROpen receives the type and the length of the body, so the header that MakeShortcutImage put
    // in front is left out of both the count and the bytes written.
    const uint32_t data = uint32_t(image.size() - RESOURCE_HEADER_SIZE);
    T_RFILE *stream = ROpen(s->resource.node.name, "wh", RT_FINDER_OBJECTS, data);
    if (stream == nullptr) {
        return 0;
    }
    WriteStruct(stream, image.data() + RESOURCE_HEADER_SIZE, data);
    RClose(stream);
    return _ExecBase.lastfileerror == RERR_WRITE ? 0 : 1;
}

// The type's single entry point. The block's argument changes its meaning with the command: a
// T_SHORTCUT_CREATE for HCMD_INIT, a record for close and save, a path for open. The result is a
// pointer for create, init and open, and a plain number otherwise.
uintptr_t ShortcutCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block)
{
    switch (command) {
    case HCMD_CREATE:
        return reinterpret_cast<uintptr_t>(AllocMemC(sizeof(T_SHORTCUT)));
    case HCMD_INIT: {
        // The record's texts only: the file is written by the save that follows.
        auto *s = reinterpret_cast<T_SHORTCUT *>(block->object);
        const auto *c = reinterpret_cast<const T_SHORTCUT_CREATE *>(block->argument);
        if (s != nullptr && c != nullptr) {
            Fill(s, T_SHORTCUT_DATA{BareName(c->file), c->target != nullptr ? c->target : "",
                                    c->folder != nullptr ? c->folder : "", c->bank != nullptr ? c->bank : "", c->icon,
                                    c->objectflags, c->type});
        }
        // The object is handed back even when there were no creation data to fill it from.
        return block->object;
    }
    case RCMD_CLOSE:
        FreeShortcut(reinterpret_cast<T_SHORTCUT *>(block->argument));
        return 0;
    case RCMD_SAVE:
        return Save(reinterpret_cast<T_SHORTCUT *>(block->argument));
    case RCMD_OPEN:
        return reinterpret_cast<uintptr_t>(Load(reinterpret_cast<const char *>(block->argument)));
    default:
        return 0;
    }
}

// Written whole beside the target and renamed over it.
bool WriteAtomically(const std::string &path, const uint8_t *data, uint32_t size)
{
    const std::string host = platform::HostPath(path.c_str());
    return !host.empty() && platform::ReplaceFile(host, data, size);
}

// Adds a backslash just where the folder lacks one: "C:\a" and "C:\a\" both give "C:\a\x.short"
// for "x.short". An empty folder leaves the name as it is.
std::string Join(const char *folder, const std::string &name)
{
    std::string path = folder != nullptr ? folder : "";
    if (!path.empty() && path.back() != '\\') {
        path += '\\';
    }
    return path + name;
}

}  // namespace

// ---- the file ------------------------------------------------------------------------------------------

bool ReadShortcutImage(const uint8_t *data, size_t size, T_SHORTCUT_DATA *out)
{
    // With this size assured, the fixed fields below can be read without further checks; the texts
    // need their own.
    if (data == nullptr || size < RESOURCE_HEADER_SIZE + SHORTCUT_IMAGE) {
        return false;
    }
    T_RESOURCE_HEADER header{Le32(data), Le16(data + 4), Le16(data + 6), Le32(data + 8)};
    if (header.identifier != SHORTCUT_IDENTIFIER || header.type != RT_FINDER_OBJECTS ||
        header.version != SHORTCUT_VERSION) {
        return false;
    }
    const uint8_t *image = data + RESOURCE_HEADER_SIZE;
    // The slots do not follow the order of the texts: the target's length is at 44 and the
    // folder's at 36, but the target's text comes before the folder's. The array is in text order,
    // and MakeShortcutImage must keep the same pairing.
    const uint32_t lengths[4] = {Le32(image + 28), Le32(image + 44), Le32(image + 36), Le32(image + 52)};
    uint64_t sum = SHORTCUT_IMAGE;
    for (uint32_t length : lengths) {
        // A length counts the NUL, so 1 is the shortest and stands for an empty text. Refusing 0
        // also keeps the look at the last byte below from reaching in front of the text.
        if (length == 0 || length > SHORTCUT_LONGEST_TEXT) {
            return false;
        }
        sum += length;
    }
    // The header's size counts the image and texts (its own 12 bytes too in some writers).
    const uint64_t available = size - RESOURCE_HEADER_SIZE;
    // With texts "a", "a.txt", "C:\" and "" the lengths are 2, 6, 4 and 1, so sum is 64 + 13 = 77.
    // The header may then say 77 or 89, and at least 77 bytes must follow it; further bytes after
    // the texts are tolerated.
    if ((header.size != sum && header.size != sum + RESOURCE_HEADER_SIZE) || sum > available) {
        return false;
    }
    std::string texts[4];
    uint64_t at = SHORTCUT_IMAGE;
    for (int i = 0; i < 4; i++) {
        const char *t = reinterpret_cast<const char *>(image + at);
        // The NUL must be the last byte and the sole one, otherwise the text would be shorter as a
        // C string than its length says.
        if (t[lengths[i] - 1] != 0 || std::memchr(t, 0, lengths[i] - 1) != nullptr) {
            return false;
        }
        texts[i].assign(t, lengths[i] - 1);
        at += lengths[i];
    }
    // The result is written after the last check, so a refused file leaves *out untouched.
    out->name = texts[0];
    out->target = texts[1];
    out->folder = texts[2];
    out->bank = texts[3];
    out->icon = Le16(image + 56);
    out->objectflags = Le16(image + 58);
    out->type = Le16(image + 60);
    return true;
}

// Builds the whole file, header included, with sum in the header's size field, the first of the
// two forms ReadShortcutImage accepts. An empty vector means that a text with its NUL exceeds
// SHORTCUT_LONGEST_TEXT.
std::vector<uint8_t> MakeShortcutImage(const T_SHORTCUT_DATA &s)
{
    const std::string *texts[4] = {&s.name, &s.target, &s.folder, &s.bank};
    uint32_t sum = SHORTCUT_IMAGE;
    for (const std::string *t : texts) {
        if (t->size() + 1 > SHORTCUT_LONGEST_TEXT) {
            return {};
        }
        sum += uint32_t(t->size() + 1);
    }
    std::vector<uint8_t> file(RESOURCE_HEADER_SIZE + sum, 0);
    uint8_t *b = file.data();
    PutLe32(b, SHORTCUT_IDENTIFIER);
    PutLe16(b + 4, RT_FINDER_OBJECTS);
    PutLe16(b + 6, SHORTCUT_VERSION);
    PutLe32(b + 8, sum);
    uint8_t *image = b + RESOURCE_HEADER_SIZE;
    // The reference slots stay 0; the lengths follow each.
    PutLe32(image + 28, uint32_t(s.name.size() + 1));
    PutLe32(image + 36, uint32_t(s.folder.size() + 1));
    PutLe32(image + 44, uint32_t(s.target.size() + 1));
    PutLe32(image + 52, uint32_t(s.bank.size() + 1));
    PutLe16(image + 56, s.icon);
    PutLe16(image + 58, s.objectflags);
    PutLe16(image + 60, s.type);
    size_t at = SHORTCUT_IMAGE;
    for (const std::string *t : texts) {
        std::memcpy(image + at, t->c_str(), t->size() + 1);
        at += t->size() + 1;
    }
    return file;
}

// ---- the type -----------------------------------------------------------------------------------------------

t_List *ShortcutList()
{
    return installed ? &shortcuts : nullptr;
}

// Repeated calls are harmless and answer true. After a failed registration the flag stays false
// and no list was added, so a later call tries again.
bool InstallShortcutType()
{
    if (installed) {
        return true;
    }
    T_RESOURCEH_INIT init{};
    init.type = RT_FINDER_OBJECTS;
    init.version = SHORTCUT_VERSION;
    init.identifier = SHORTCUT_IDENTIFIER;
    init.size = sizeof(T_RESOURCE_HANDLER);
    init.command = ShortcutCommand;
    init.name = kListName;
    init.folder = "Sessions";
    init.extension = ".short";
    if (NewResourceHandler(&init) == nullptr) {
        myprintf(0, "Finder: could not register the shortcut type");
        return false;
    }
    AddResourceList(&shortcuts, kListName, FreeShortcutNode, RT_FINDER_OBJECTS);
    installed = true;
    return true;
}

void RemoveShortcutType()
{
    if (!installed) {
        return;
    }
    // The reverse of the order in InstallShortcutType: the list goes while the handler is still
    // registered, because FreeShortcutNode hands its nodes to RemoveResource.
    SubResourceList(&shortcuts, 0);
    DelResourceHandler(RT_FINDER_OBJECTS);
    installed = false;
}

// ---- making shortcuts -------------------------------------------------------------------------------------

bool CreateShortcutFile(const T_FINDER_OBJECT_REF *object, const char *targetfolder, bool targetdesktop,
                        const char *iconbank, uint16_t iconindex)
{
    if (object == nullptr || object->name == nullptr || object->folder == nullptr) {
        return false;
    }
    std::string folder = targetfolder != nullptr ? targetfolder : "";
    if (object->type == kShortcutType) {
        // The copy is named after the source file itself, never after the name stored in it.
        if (targetdesktop) {
            folder = FinderDesktopFolder();
        }
        std::string name = object->name;
        const size_t slash = name.find_last_of("\\/");
        if (slash != std::string::npos) {
            name.erase(0, slash + 1);
        }
        // object->name may carry folders of its own: they stay in the source path, while the copy
        // takes just the part after the last separator.
        const std::string source = Join(object->folder, object->name);
        const std::string target = Join(folder.c_str(), name);
        uint32_t size = 0;
        uint8_t *data = folder.empty() ? nullptr : LoadFileRaw(source.c_str(), &size, 0);
        T_SHORTCUT_DATA check;
        // The bytes must parse as a shortcut, and source and target must differ, before anything
        // is written. They are then copied unchanged, so the name stored inside remains the
        // source's.
        const bool sound = data != nullptr && ReadShortcutImage(data, size, &check) && !FinderSamePath(source.c_str(),
                                                                                                        target.c_str());
        const bool written = sound && WriteAtomically(target, data, size);
        FreeMem(data, size);
        if (!written) {
            myprintf(0, "Could not create shortcut %s", target.c_str());
        }
        return written;
    }
    if (folder.empty() || ShortcutList() == nullptr) {
        myprintf(0, "Could not create shortcut %s", object->name);
        return false;
    }
    std::string file = BareName(object->name) + ".short";
    // The limit applies to the file name with its extension. The cut keeps SHORTCUT_LONGEST_NAME -
    // 6 characters, six being the length of ".short", so a cut name comes out at exactly the
    // limit.
    const bool cut = file.size() > SHORTCUT_LONGEST_NAME;
    if (cut) {
        file = BareName(object->name).substr(0, SHORTCUT_LONGEST_NAME - 6) + ".short";
    }
    const std::string path = Join(folder.c_str(), file);
    // Two long names cut alike would replace each other.
    if (cut && FileExists(path.c_str()) != 0) {
        myprintf(0, "Could not create shortcut %s", path.c_str());
        return false;
    }
    T_SHORTCUT_CREATE create{path.c_str(), object->folder, object->name, iconbank != nullptr ? iconbank : "",
                             iconindex, object->objectflags, object->type};
    // The resource exists just to be saved: CreateResource makes and fills the record, the save
    // writes it to path, and it is removed again whether or not the save succeeded.
    auto *s = reinterpret_cast<T_SHORTCUT *>(CreateResource(&shortcuts, BareName(file.c_str()).c_str(), &create, 0));
    const bool saved = s != nullptr && SaveResourceAsSafe(&s->resource, path.c_str()) != 0;
    if (s != nullptr) {
        RemoveResource(&s->resource);
    }
    if (!saved) {
        myprintf(0, "Could not create shortcut %s", path.c_str());
    }
    return saved;
}

// Takes the folder from a Finder view. An unset path arrives as null and is treated by the other
// overload as an empty folder.
bool CreateShortcutFile(const T_FINDER_OBJECT_REF *object, T_FINDER *target, const char *iconbank,
                        uint16_t iconindex)
{
    if (target == nullptr) {
        return false;
    }
    return CreateShortcutFile(object, target->path.text, target->kind == FINDER_DESKTOP, iconbank, iconindex);
}
