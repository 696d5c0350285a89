// The object handlers of the places and objects the file view does not fill itself: "My
// Computer" (the drive list), "Desktop", files, shortcuts and applications, and the
// commands of drives and folders that act on the files: opening, the parent, the drop
// actions, full paths, the two streams of a copy, copy, move, delete, size and the two
// folder tools. Every operation works on absolute host paths through fileops.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/files.h"
#include "exec/lists.h"
#include "exec/log.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "intuition/divider.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "limner/font.h"
#include "limner/limner.h"
#include "platform/files.h"
#include "session/session.h"
#include "session/sessionfiles.h"
#include "tools/finder/fileops.h"
#include "tools/finder/finder.h"
#include "tools/finder/finderprivate.h"

namespace {

// The places come before the types; a list priority holds 127 at most.
constexpr int8_t kPlacePriority = 127;
constexpr uint32_t kRootBoxFlags = 16;
constexpr uint32_t kFormatBoxFlags = 36;
constexpr uint32_t kToolBoxFlags = 8484;
constexpr uint32_t kRefusedFlags = 16;
constexpr int16_t kNewWidth = 640, kNewHeight = 400;   // pixels of a Finder opened on a parent or a file

// A folder tool's question that waits for its answer. AskTool fills it and FinderOpsConfirmed
// compares the window and item before it runs anything. There is one slot, so a new question
// replaces the one before it.
struct T_PENDING {
    t_Window *window;
    // The host path as it was when the question was asked. The Finder may move to another folder
    // before the answer comes, and the tool still runs on the folder whose files were counted.
    std::string host;
    uint32_t item;                 // FINDER_ITEM_CONFIRM_DATES or _ODD
};
// Made at the first use, so that loading the plug-in runs nothing.
T_PENDING &Pending()
{
    static T_PENDING pending{};
    return pending;
}
// The box opened most recently, kept as a bare pointer that can outlive its window. FinderLastBox
// therefore tests it with IsOpenWindow before handing it out.
t_Window *lastbox = nullptr;

// Stores the result even when it is null, so a box that could not be opened also clears the
// earlier one. An item of 0 is passed where no confirmation is to follow.
t_Window *Box(t_Window *parent, const char *title, const std::string &text, uint32_t flags, uint32_t item)
{
    lastbox = NewMsgBox(parent, title, text.c_str(), flags, item, nullptr);
    return lastbox;
}

// Unlike Box, this keeps the earlier lastbox when no failure box comes back.
void Failures(t_Window *window, const T_FINDER_OPS_REPORT &report)
{
    if (t_Window *box = ShowFinderFailures(window, report)) {
        lastbox = box;
    }
}

// Folds only A to Z, so other letters must match byte for byte. Neither pointer may be null.
bool SameNoCase(const char *a, const char *b)
{
    for (; *a != 0 && *b != 0; a++, b++) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(*a) != fold(*b)) {
            return false;
        }
    }
    // The loop ends at the shorter string. "Desk" against "Desktop" compares the end of the first
    // with 't' here and is unequal.
    return *a == *b;
}

// Joins system paths without doubling the separator: "C:\" and "a.txt" give "C:\a.txt", and so
// does "C:". An empty folder gives the bare name. A null name leaves the folder with its trailing
// separator.
std::string Joined(const std::string &folder, const char *name)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '\\') {
        path += '\\';
    }
    return path + (name != nullptr ? name : "");
}

// The folder a place stands for: the desktop's is the user's desktop folder.
std::string PlaceFolder(const char *path)
{
    // Only the word "Desktop", in either case, is mapped. Other text passes through unchanged and
    // null becomes an empty path.
    if (path != nullptr && SameNoCase(path, "Desktop")) {
        return FinderDesktopFolder();
    }
    return path != nullptr ? path : "";
}

// An empty path stays empty without asking the platform. Callers read an empty result as "no
// place" and stop before they touch a file.
std::string Host(const std::string &system)
{
    return system.empty() ? std::string() : platform::HostPath(system.c_str());
}

uint32_t Out(T_FINDER_TRANSFER *t, const std::string &path)
{
    // The path is written whole or not at all. The terminator needs a byte too, so a buffer of
    // 1024 takes 1023 characters and refuses 1024. On refusal the buffer keeps what it held, which
    // WriteTarget relies on.
    if (t == nullptr || t->path == nullptr || t->pathsize == 0 || path.size() >= t->pathsize) {
        return 0;
    }
    std::memcpy(t->path, path.c_str(), path.size() + 1);
    return 1;
}

// Command 14 of a folder place: the folder (or that and the object's name), then the name.
uint32_t FullPath(const std::string &base, T_FINDER_TRANSFER *t)
{
    if (t == nullptr) {
        return 0;
    }
    // The parts are added in a fixed order: base "C:\work", object "docs" and name "a.txt" give
    // "C:\work\docs\a.txt". A given folder replaces the base. With no folder, object or name the
    // answer is the place itself, which is how TargetFolder asks for it.
    std::string path = t->folder != nullptr ? PlaceFolder(t->folder) : base;
    if (t->object != nullptr && t->object->name.text != nullptr) {
        path = Joined(path, t->object->name.text);
    }
    if (t->name != nullptr) {
        path = Joined(path, t->name);
    }
    return Out(t, path);
}

// The system path of an object through its place's command 14.
std::string ObjectPath(t_Window *window, T_FINDER_OBJECT *object, const char *folder)
{
    T_FINDER *f = FinderOf(window);
    char buffer[1024] = "";
    T_FINDER_TRANSFER t{};
    t.object = object;
    t.folder = folder;
    t.path = buffer;
    t.pathsize = sizeof(buffer);
    // Asking through the window's own handler lets the desktop, the drive list and a folder each
    // apply their own rule. An empty result covers a window without a Finder, a refusal by the
    // place, and a path too long for the buffer.
    if (f == nullptr || CallFinderHandler(f->objects, window, FINDER_CMD_PATH, &t) == 0) {
        return "";
    }
    return buffer;
}

// The dragged object's path: its own Finder's place answers.
std::string SourcePath(const T_FINDER_ACT *act)
{
    T_FINDER_OBJECT *o = FinderObjectOf(act->object);
    if (o != nullptr && FinderOf(act->source) != nullptr) {
        const std::string path = ObjectPath(act->source, o, nullptr);
        if (!path.empty()) {
            return path;
        }
    }
    // The fallback when there is no object, no source Finder, or no answer from its place.
    // ShortcutCommand depends on it: it clears the object so that the stored folder and name are
    // used here.
    return Joined(PlaceFolder(act->file.folder), act->file.name);
}

// Where a drop puts the objects: the folder or drive under the pointer, else the place.
std::string TargetFolder(t_Window *window, const T_FINDER_ACT *act)
{
    T_FINDER_OBJECT *under = FinderObjectOf(act->target);
    if (under != nullptr && (under->type == FINDER_TYPE_FOLDER || under->type == FINDER_TYPE_DRIVE)) {
        return ObjectPath(window, under, nullptr);
    }
    // Without an object a folder place answers with its own folder. The drive list refuses such a
    // request, so the result is empty there and Transfer stops.
    return ObjectPath(window, nullptr, nullptr);
}

// The place the user dropped the object at, kept for the icon modes.
void RememberPlace(t_Window *window, const T_FINDER_ACT *act)
{
    T_FINDER *f = FinderOf(window);
    // Modes above 1 keep no dropped position. A drop onto another object is skipped as well,
    // because the file then goes to that object and not to a spot in this view.
    if (f == nullptr || f->dir == nullptr || f->dir->mode > 1 || act->file.name == nullptr || act->target != nullptr) {
        return;
    }
    T_FINDER_POS *pos = TakeFinderPos(f->dir, act->file.name, act->type);
    if (pos != nullptr) {
        // Turns pointer coordinates into view coordinates that hold while the view scrolls:
        // pointer 300, user area at 100 and scroll 50 give 250. Mode 0 stores the large pair and
        // mode 1 the small pair, so each mode keeps its own layout.
        const int16_t x = int16_t(act->x - window->user.x + f->scrollx);
        const int16_t y = int16_t(act->y - window->user.y + f->scrolly);
        (f->dir->mode == 0 ? pos->largex : pos->smallx) = x;
        (f->dir->mode == 0 ? pos->largey : pos->smally) = y;
    }
}

// Only sets the flag; the source view is not rebuilt here. A source window without a Finder is
// passed over.
void MarkSourceForRescan(const T_FINDER_ACT *act)
{
    if (T_FINDER *source = FinderOf(act->source)) {
        source->state |= FINDERS_RESCAN;
    }
}

// ---- opening folders and the parent ----------------------------------------------------------

// The Finder's rule: a new window (linked to the object), or this one moves there.
void OpenFolder(t_Window *window, t_gadget *object, const std::string &path, int16_t x, int16_t y)
{
    T_FINDER *f = FinderOf(window);
    if (f == nullptr || path.empty()) {
        return;
    }
    // A new window opens when option bit 1 is clear, or when this Finder's state asks for one
    // despite the option. A selection window is excluded from both cases, so it moves to the
    // folder itself.
    const bool fresh = ((FinderConfig()->options & 1) == 0 || (f->state & FINDERS_NEW_WINDOW) != 0) &&
                       f->kind != FINDER_SELECTION;
    if (!fresh) {
        MoveFinderTo(f, path.c_str());
        return;
    }
    T_CREATE_APPLICATION record{};
    record.file = path.c_str();
    record.flags = 1;
    record.x = x;
    record.y = y;
    t_Window *opened = LoadApplication(FinderText(3), &record);
    T_FINDER_OBJECT *o = FinderObjectOf(object);
    // The link goes both ways: the object is flagged and points at the window, and the new Finder
    // points back at the object. MarkOpenFolders sets the same three fields when a view is filled,
    // so a change here belongs there too.
    if (T_FINDER *nf = FinderOf(opened); nf != nullptr && o != nullptr) {
        o->flags |= FINDER_OBJECT_OPEN;
        o->linked = opened;
        nf->origin = object;
    }
}

// A Finder already on the parent is activated, else one opens; or this one moves there.
void GoToParent(T_FINDER *f, const std::string &parent)
{
    // Two things make the Finder move in place instead: option bit 1, or FINDERS_STAY in its own
    // state.
    if ((FinderConfig()->options & 1) == 0 && (f->state & FINDERS_STAY) == 0) {
        // The end node of the list has a null succ and carries no application, so it has to be
        // excluded before the cast. Other applications' windows give no Finder and are skipped
        // below.
        for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            T_FINDER *other = FinderOf(reinterpret_cast<APPLICATION_STATE *>(n)->window);
            if (other != nullptr && other != f && other->kind != FINDER_SELECTION &&
                FinderSamePath(other->path.text, parent.c_str())) {
                ISetActiveWindow(other->window);
                return;
            }
        }
        T_CREATE_APPLICATION record{};
        record.file = parent.c_str();
        record.flags = 1;
        record.width = kNewWidth;
        record.height = kNewHeight;
        LoadApplication(FinderText(3), &record);
        return;
    }
    MoveFinderTo(f, parent.c_str());
}

// A folder's parent from its text: a drive root's is "My Computer".
uint32_t Parent(t_Window *window, char *buffer)
{
    T_FINDER *f = FinderOf(window);
    if (f == nullptr) {
        return 0;
    }
    std::string path = f->path.text != nullptr ? f->path.text : "";
    // Trailing separators go first, so "C:\" becomes "C:" and falls under the two-character case
    // below. Without this the last separator would be found at the end and the folder would be its
    // own parent.
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    std::string parent;
    if (path.size() <= 2) {
        parent = FinderText(2);
    } else {
        const size_t slash = path.find_last_of('\\');
        // Longer text without a separator, such as the name "Desktop", has no parent folder; the
        // command is answered 0 and the window stays where it is.
        if (slash == std::string::npos) {
            return 0;
        }
        // "C:" and the bare root keep their separator.
        parent = path.substr(0, slash);
        // "C:\work\docs" gives "C:\work" as it is. "C:\work" is cut to "C:" and gets its separator
        // back, giving "C:\".
        if (parent.empty() || parent.back() == ':') {
            parent += '\\';
        }
    }
    // The caller's buffer must hold FINDER_PATH_CHARS characters, terminator included. A longer
    // parent is not copied out, but the Finder still goes there.
    if (buffer != nullptr && parent.size() < FINDER_PATH_CHARS) {
        std::memcpy(buffer, parent.c_str(), parent.size() + 1);
    }
    GoToParent(f, parent);
    return 1;
}

// ---- drop actions ----------------------------------------------------------------------------

// Folders and files: a move on the same file system, else a copy.
uint32_t MoveOrCopy(const T_FINDER_DRAG *drag, const std::string &target)
{
    const std::string from = Host(PlaceFolder(drag->folder));
    const std::string to = Host(PlaceFolder(target.c_str()));
    // A move needs both paths resolved and on one file system. If either is unknown the answer is
    // a copy, which leaves the source in place.
    return !from.empty() && !to.empty() && SameFinderFileSystem(from, to) ? FINDER_ACT_MOVE : FINDER_ACT_COPY;
}

uint16_t DraggedType(const T_FINDER_DRAG *drag)
{
    // The first dragged object decides for the whole drag. No drag or no object gives 0, which the
    // drop actions answer with FINDER_ACT_NONE.
    const T_FINDER_OBJECT *o = drag != nullptr ? FinderObjectOf(drag->first) : nullptr;
    return o != nullptr ? o->type : 0;
}

uint32_t FolderDropAction(t_Window *window, const T_FINDER_DRAG *drag)
{
    T_FINDER *f = FinderOf(window);
    const uint16_t type = DraggedType(drag);
    if (f == nullptr || type == 0) {
        return FINDER_ACT_NONE;
    }
    if (type == FINDER_TYPE_FOLDER || type == FINDER_TYPE_FILE) {
        return MoveOrCopy(drag, f->path.text != nullptr ? f->path.text : "");
    }
    // Whatever is neither a folder nor a file, such as a drive or an application, is not copied by
    // a drop; it gets a shortcut.
    return FINDER_ACT_SHORTCUT;
}

// ---- copying, moving, deleting ---------------------------------------------------------------

void Failed(T_FINDER_OPS_REPORT &report, const char *what, const std::string &path)
{
    myprintf(0, "Finder: can't %s %s", what, path.c_str());
    // The test sees the count before it is raised, so only the first failure stores its path.
    // Later paths appear in the log alone.
    if (report.failures++ == 0) {
        report.first = path;
    }
}

// Command 15 of the place the file is in, then command 16 of the folder it goes to (the one
// under the pointer, or the target's place); a move then removes the source.
bool StreamFile(t_Window *window, const T_FINDER_ACT *act, const std::string &source, bool move,
                T_FINDER_OPS_REPORT &report)
{
    // One buffer serves both commands. Command 15 leaves the source's host path in it, and command
    // 16 reads the source from it before using it for the target's path. Nothing between the two
    // calls may write to it.
    std::vector<char> path(4096);
    T_FINDER_TRANSFER in{};
    in.object = FinderObjectOf(act->object);
    in.path = path.data();
    in.pathsize = uint32_t(path.size());
    T_FINDER *from = FinderOf(act->source);
    // A place that does not answer command 15, such as the drive list, ends here as a read failure
    // with nothing written.
    if (from == nullptr || in.object == nullptr ||
        CallFinderHandler(from->objects, act->source, FINDER_CMD_SOURCE, &in) == 0) {
        Failed(report, "read", source);
        return false;
    }
    const std::string folder = TargetFolder(window, act);
    T_FINDER_OBJECT *under = FinderObjectOf(act->target);
    // The object under the pointer brings its own handler when it is a folder or a drive.
    // Otherwise the window's place writes the file. The test matches the one in TargetFolder, so
    // the handler and the folder belong together.
    T_FINDER_HANDLER *h = under != nullptr && (under->type == FINDER_TYPE_FOLDER || under->type == FINDER_TYPE_DRIVE)
                              ? under->handler
                              : (FinderOf(window) != nullptr ? FinderOf(window)->objects : nullptr);
    T_FINDER_TRANSFER out{};
    // The object stays null on purpose. The folder already contains the one under the pointer, and
    // FullPath would append its name a second time: "C:\work\docs" must become
    // "C:\work\docs\a.txt", not "C:\work\docs\docs\a.txt".
    out.name = act->file.name;
    out.folder = folder.c_str();
    out.path = path.data();
    out.pathsize = uint32_t(path.size());
    if (CallFinderHandler(h, window, FINDER_CMD_TARGET, &out) == 0) {
        // The target's walk logged it; the report counts it for the box.
        if (report.failures++ == 0) {
            report.first = source;
        }
        return false;
    }
    report.done++;
    // The source goes only after the target's place has reported success. If the removal fails,
    // both files exist: the copy counts as done, the removal as a failure, and the result is
    // false.
    if (move && !platform::RemoveFile(source)) {
        Failed(report, "remove", source);
        return false;
    }
    return true;
}

// A folder or a file (a link as itself) copied or moved into the drop's target.
uint32_t Transfer(t_Window *window, const T_FINDER_ACT *act, bool move)
{
    if (act == nullptr || act->file.name == nullptr) {
        return 0;
    }
    const std::string source = Host(SourcePath(act));
    const std::string folder = Host(TargetFolder(window, act));
    if (source.empty() || folder.empty()) {
        myprintf(0, "Finder: no place to %s %s", move ? "move" : "copy", act->file.name);
        return 0;
    }
    // Host paths are joined with '/', while Joined adds the backslash of system paths. The two
    // kinds must not be mixed.
    const std::string target = folder + "/" + act->file.name;
    if (SameFinderEntry(source, target)) {
        // Moving an entry onto itself changes nothing, so it ends quietly; only the copy gets a
        // box.
        if (!move) {
            // A copy onto itself would truncate it: refused, nothing written.
            Box(window, FinderText(3), std::string("Cannot copy ") + act->file.name + " onto itself.", kRefusedFlags,
                0);
        }
        return 0;
    }
    // Copying "/a" to "/a/b/a" would make the walk meet its own output. A link is exempt because
    // it is transferred as a link, without entering the folder it points at.
    if (platform::IsFolder(source) && !platform::IsLink(source) && IsInsideFinderFolder(target, source)) {
        Box(window, FinderText(3), std::string("Cannot put ") + act->file.name + " inside itself.", kRefusedFlags, 0);
        return 0;
    }
    T_FINDER_OPS_REPORT report{};
    // A file that is copied (a move across file systems too) goes from the source place's
    // stream to the target's; a same-system move is a rename, folders and links are walked.
    const bool file = !platform::IsFolder(source) && !platform::IsLink(source);
    // The file system is compared with the folder and not with the target, which may not exist
    // yet. For a file moved to another file system, StreamFile also removes the source.
    const bool ok = file && (!move || !SameFinderFileSystem(source, folder))
                        ? StreamFile(window, act, source, move, report)
                        : (move ? MoveFinderEntry(source, target, report) : CopyFinderEntry(source, target, report));
    RememberPlace(window, act);
    // Set whatever the result, since a move that stopped part way can also have changed the source
    // folder.
    if (move) {
        MarkSourceForRescan(act);
    }
    Failures(window, report);
    return ok ? 1 : 0;
}

uint32_t Delete(t_Window *window, const T_FINDER_ACT *act)
{
    if (act == nullptr) {
        return 0;
    }
    const std::string host = Host(SourcePath(act));
    T_FINDER_OPS_REPORT report{};
    // An unresolved path deletes nothing and leaves the report empty, so the caller learns of it
    // only from the 0.
    const bool ok = !host.empty() && DeleteFinderEntry(host, report);
    Failures(window, report);
    // The rescan is requested after a failure too, because part of a folder's tree may already be
    // gone.
    if (T_FINDER *f = FinderOf(window)) {
        f->state |= FINDERS_RESCAN;
    }
    return ok ? 1 : 0;
}

// Command 15: the source file checked readable, its host path handed on.
uint32_t OpenSource(const std::string &base, T_FINDER_TRANSFER *t)
{
    // FullPath also rejects a null block, so the uses of t below rely on this test coming first.
    // The buffer holds the system path now and the host path at the end.
    if (FullPath(base, t) == 0) {
        return 0;
    }
    const std::string host = Host(t->path);
    // A link skips the readable test because it is copied as a link, even when its target is
    // missing. The host path can be longer than the system path, so its size is checked again with
    // room for the terminator.
    if (host.empty() || (!platform::IsLink(host) && !platform::IsReadableFile(host)) || host.size() >= t->pathsize) {
        return 0;
    }
    std::memcpy(t->path, host.c_str(), host.size() + 1);
    return 1;
}

// Command 16: the target written from the source through a temporary renamed over it.
uint32_t WriteTarget(const std::string &base, T_FINDER_TRANSFER *t)
{
    if (t == nullptr || t->path == nullptr) {
        return 0;
    }
    // Copied out first, because FullPath writes the target's path into the same buffer.
    const std::string source = t->path;
    if (FullPath(base, t) == 0) {
        return 0;
    }
    std::string target = Host(t->path);
    // This report is dropped on return. StreamFile sees only the 0 or 1 and counts one failure in
    // its own report.
    T_FINDER_OPS_REPORT report{};
    const bool ok = !target.empty() && CopyFinderEntry(source, target, report);
    // Puts the source path back, so the block looks to the caller as it did before the call. It
    // came from this buffer and therefore fits.
    std::snprintf(t->path, t->pathsize, "%s", source.c_str());
    return ok ? 1 : 0;
}

// ---- the tools --------------------------------------------------------------------------------

uint32_t AskTool(t_Window *window, uint32_t item)
{
    T_FINDER *f = FinderOf(window);
    const std::string host = f != nullptr ? Host(f->path.text != nullptr ? f->path.text : "") : "";
    if (host.empty() || !platform::IsFolder(host)) {
        return 0;
    }
    const bool odd = item == FINDER_ITEM_CONFIRM_ODD;
    // The number is for the question only. The tree is walked again after the answer, so files
    // that come or go in between can make the real number differ.
    const uint32_t count = CountFinderFiles(host, odd);
    // Stored before the box opens, so that an answer finds it. The 1 returned below means that the
    // question was asked, not that the tool has run.
    Pending() = {window, host, item};
    const std::string text = odd ? "Delete the " + std::to_string(count) + " files with an odd number below " +
                                       f->path.text + "?"
                                 : "Reset the dates of the " + std::to_string(count) + " files below " +
                                       f->path.text + "?";
    Box(window, odd ? "Delete Odd Files" : "Reset file dates", text, kToolBoxFlags, item);
    return 1;
}

// ---- the handlers ------------------------------------------------------------------------------

uint32_t MyComputerRowsAndColumns(T_FINDER *f, uint32_t command, t_gadget *g);

// Reads the letter back from the label that FillMyComputer writes: "Data (D:)" gives 'D'. A null
// name, or one without a bracket, gives 'C'.
char DriveLetter(const char *name)
{
    const char *open = name != nullptr ? std::strchr(name, '(') : nullptr;
    return open != nullptr && open[1] >= 'A' && open[1] <= 'Z' ? open[1] : 'C';
}

uint16_t DriveIcon(uint32_t type)
{
    switch (type) {
    case 2:
    case 5:
        return FINDER_ICON_OPTICAL_DRIVE;
    case 3:
        return FINDER_ICON_FIXED_DRIVE;
    case 4:
        return FINDER_ICON_REMOTE_DRIVE;
    default:
        return FINDER_ICON_FILE;
    }
}

uint32_t FillMyComputer(T_FINDER *f)
{
    const uint16_t mode = f->dir != nullptr ? f->dir->mode : 2;
    for (T_DISK_DRIVE *d = GetFirstDrive(); d != nullptr && d->node.succ != nullptr; d = GetNextDrive(d)) {
        // Drive numbers count from 1: 1 + 64 is 'A' and 3 + 64 is 'C'.
        const char letter = char(d->number + 64);
        char name[64];
        // DriveLetter parses this label to find the drive again, so the bracket and the capital
        // letter must keep their places.
        std::snprintf(name, sizeof(name), "%s (%c:)", d->volume, letter);
        t_gadget *g = AddFinderObject(f, name, FINDER_TYPE_DRIVE, f->iconbank, DriveIcon(d->type));
        if (g == nullptr) {
            continue;
        }
        T_FINDER_OBJECT *o = FinderObjectOf(g);
        const char root[4] = {letter, ':', '\\', 0};
        uint64_t freebytes = 0, total = 0;
        // A drive that cannot report its space stays in the list, and its two sizes keep the
        // values the object was created with.
        if (platform::GetDiskSpace(Host(root), freebytes, total)) {
            o->size = total;
            o->freespace = freebytes;
        }
        if (mode == 4) {
            AllocString(name, &g->hover);
        }
    }
    return 1;
}

uint32_t MyComputerCommand(t_Window *window, uint32_t command, void *block)
{
    T_FINDER *f = FinderOf(window);
    if (f == nullptr) {
        return 0;
    }
    switch (command) {
    case FINDER_CMD_OPEN: {
        // The desktop's object: a Finder on the drive list at the pointer.
        const auto *act = static_cast<const T_FINDER_ACT *>(block);
        T_CREATE_APPLICATION record{};
        record.file = FinderText(2);
        record.flags = 1;
        record.x = act != nullptr ? act->x : 0;
        record.y = act != nullptr ? act->y : 0;
        record.width = kNewWidth;
        record.height = kNewHeight;
        LoadApplication(FinderText(3), &record);
        return 1;
    }
    case FINDER_CMD_PARENT:
        Box(window, FinderText(2),
            "You are at the root of your machine. To see the desktop, minimise all open windows.", kRootBoxFlags, 0);
        // The empty text tells the caller that there is no parent path, although the command
        // itself was handled.
        if (block != nullptr) {
            static_cast<char *>(block)[0] = 0;
        }
        return 1;
    case FINDER_CMD_FILL:
        return FillMyComputer(f);
    case FINDER_CMD_COLUMNS:
    case FINDER_CMD_ROW:
        return MyComputerRowsAndColumns(f, command, static_cast<t_gadget *>(block));
    case FINDER_CMD_DECORATE:
        // No block means the window itself is being decorated. Otherwise the block is the object's
        // gadget, as DesktopCommand sends it for the icon on the desktop.
        if (block == nullptr) {
            window->icon = FINDER_ICON_COMPUTER;
        } else {
            auto *g = static_cast<t_gadget *>(block);
            g->icon = FINDER_ICON_COMPUTER;
            g->iconbank = f->iconbank;
        }
        return 1;
    case FINDER_CMD_SORT: {
        const uint16_t sort = f->dir != nullptr ? f->dir->sort : 0;
        // The drive list sorts its key 4 by size. The key is exchanged for the length of the sort,
        // with the direction bit kept, and then put back so that the view still remembers the
        // user's choice.
        if ((sort & 0x7FFF) == 4 && f->dir != nullptr) {
            f->dir->sort = uint16_t((sort & FINDER_REVERSED) | FINDER_BY_SIZE);
            SortFinderObjects(f, window->gadgets != nullptr ? &window->gadgets->gadgets : nullptr);
            f->dir->sort = sort;
        } else {
            SortFinderObjects(f, window->gadgets != nullptr ? &window->gadgets->gadgets : nullptr);
        }
        return 1;
    }
    case FINDER_CMD_PATH: {
        auto *t = static_cast<T_FINDER_TRANSFER *>(block);
        if (t == nullptr || t->object == nullptr || t->object->type != FINDER_TYPE_DRIVE) {
            return 0;
        }
        // The root ends in a separator, so the name can follow directly: "Data (D:)" with "a.txt"
        // gives "D:\a.txt". Objects other than drives were refused above.
        std::string root = {DriveLetter(t->object->name.text), ':', '\\'};
        if (t->name != nullptr) {
            root += t->name;
        }
        return Out(t, root);
    }
    default:
        return 0;
    }
}

uint32_t MyComputerRowsAndColumns(T_FINDER *f, uint32_t command, t_gadget *g)
{
    if (f->divider == nullptr) {
        return 0;
    }
    if (command == FINDER_CMD_COLUMNS) {
        // Emptied first, or asking for the columns a second time would add all four again.
        EmptyDividerHandler(f->divider);
        const struct {
            uint32_t text, item;
            uint16_t width;
        } columns[] = {{10, 176, 128}, {11, 177, 64}, {12, 178, 64}, {13, 179, 64}};
        for (const auto &c : columns) {
            T_DIVIDER_INIT init{c.item, c.width};
            CreateObject(f->divider, const_cast<char *>(FinderText(c.text)), &init);
        }
        return 1;
    }
    T_FINDER_OBJECT *o = FinderObjectOf(g);
    T_FONT *font = _IntBase.prefs.GADGET_FONT;
    if (o == nullptr || font == nullptr) {
        return 0;
    }
    char total[64] = "", freetext[64] = "";
    // The cast below keeps 32 bits: exactly 4 GiB, 4294967296 bytes, would turn into 0 and be
    // shown as an empty drive.
    const auto unit = [](uint64_t bytes, char *text) {
        // The unit text counts 32 bits: past 4 GiB the amount is scaled first.
        if (bytes > 0xFFFFFFFFull) {
            ScaleDiskSpace(bytes, text);
        } else {
            MemUnit(uint32_t(bytes), text);
        }
    };
    unit(o->size, total);
    unit(o->freespace, freetext);
    // The order must follow the columns created above, from the second one on; the first column
    // holds the name and is not drawn here.
    const char *texts[3] = {FinderText(34), total, freetext};
    const int16_t y = int16_t(f->window->user.y + g->y + (FinderRowHeight() - font->height) / 2);
    // Starts after the name column. With the initial widths 128, 64 and 64, the texts begin 132,
    // 196 and 260 pixels from the left edge, each including the 4 pixel margin.
    int16_t x = int16_t(f->window->user.x + GetDividerWidth(f->divider, 0));
    // The active font is shared by the whole console output, so it is put back after the row;
    // otherwise later text would be printed in the gadget font.
    T_FONT *const saved = _FontBase.active;
    _FontBase.active = font;
    SetConsoleColour(f->labelcolour);
    for (uint32_t i = 0; i < 3; i++) {
        SetConsoleXY(int16_t(x + 4), y);
        Print("%s", texts[i]);
        x = int16_t(x + GetDividerWidth(f->divider, i + 1));
    }
    _FontBase.active = saved;
    return 1;
}

// The drop-menu entries of files and the desktop.
uint32_t MenuEntry(T_FINDER_ENTRY *entry)
{
    // The table is static and its texts are literals, so the pointers handed out stay valid after
    // the call. Index 0 to 2 gives an entry and anything higher is answered 0.
    static const struct {
        uint32_t item;
        const char *text;
    } entries[] = {{FINDER_ITEM_MOVE_HERE, "Move here"}, {FINDER_ITEM_COPY_HERE, "Copy here"},
                   {FINDER_ITEM_SHORTCUT_HERE, "Create a shortcut"}};
    if (entry == nullptr || entry->index >= 3) {
        return 0;
    }
    entry->item = entries[entry->index].item;
    entry->text = entries[entry->index].text;
    return 1;
}

uint32_t DesktopCommand(t_Window *window, uint32_t command, void *block)
{
    T_FINDER *f = FinderOf(window);
    if (f == nullptr) {
        return 0;
    }
    const std::string desktop = FinderDesktopFolder();
    switch (command) {
    case FINDER_CMD_FILL: {
        T_FINDER_HANDLER *computer = FinderPlaceHandler(FinderText(2));
        if (t_gadget *g = AddFinderObject(f, FinderText(2), FINDER_TYPE_COMPUTER, f->iconbank, FINDER_ICON_COMPUTER)) {
            // The registrations below include no handler for FINDER_TYPE_COMPUTER, so the object
            // is given the place's handler directly. Opening it then reaches MyComputerCommand.
            FinderObjectOf(g)->handler = computer;
            if (f->dir != nullptr && f->dir->mode == 4) {
                AllocString(FinderText(2), &g->hover);
            }
            CallFinderHandler(computer, window, FINDER_CMD_DECORATE, g);
        }
        if (!desktop.empty()) {
            // The folder is passed explicitly and not taken from the Finder's path;
            // FillFinderFolder hands it on to both passes of the scan. My Computer was added
            // before and remains when this fails.
            FillFinderFolder(f, desktop.c_str());
        }
        return 1;
    }
    case FINDER_CMD_DECORATE:
        if (block == nullptr) {
            // The desktop folder could not be read: the view shows that, My Computer stays.
            const std::string host = Host(desktop);
            if (host.empty() || !platform::IsFolder(host)) {
                // The old colour is saved only once. A second decoration would otherwise save the
                // background colour set below as if it were the original.
                if (!f->emptied) {
                    f->emptycolour = window->UserAreaColour;
                    f->emptied = true;
                }
                window->UserAreaColour = _IntBase.prefs.colours.SYSTEM_BACK;
            }
        }
        return 1;
    case FINDER_CMD_SORT:
        SortFinderObjects(f, window->gadgets != nullptr ? &window->gadgets->gadgets : nullptr);
        return 1;
    case FINDER_CMD_DROP_ACTION: {
        const auto *drag = static_cast<const T_FINDER_DRAG *>(block);
        const uint16_t type = DraggedType(drag);
        if (type == FINDER_TYPE_COMPUTER) {
            return FINDER_ACT_MOVE;
        }
        if (type == FINDER_TYPE_FOLDER || type == FINDER_TYPE_FILE) {
            return MoveOrCopy(drag, _ResourceBase.rootpath.text != nullptr ? _ResourceBase.rootpath.text : "");
        }
        return type != 0 ? FINDER_ACT_SHORTCUT : FINDER_ACT_NONE;
    }
    case FINDER_CMD_PATH:
        // Refused when the desktop folder is unknown, because FullPath on an empty base would
        // return a bare name with no folder. The source and target commands follow the same rule.
        return desktop.empty() ? 0 : FullPath(desktop, static_cast<T_FINDER_TRANSFER *>(block));
    case FINDER_CMD_SOURCE:
        return desktop.empty() ? 0 : OpenSource(desktop, static_cast<T_FINDER_TRANSFER *>(block));
    case FINDER_CMD_TARGET:
        return desktop.empty() ? 0 : WriteTarget(desktop, static_cast<T_FINDER_TRANSFER *>(block));
    case FINDER_CMD_MENU_ENTRY:
        return MenuEntry(static_cast<T_FINDER_ENTRY *>(block));
    case FINDER_CMD_RESET: {
        window->UserAreaColour = _IntBase.prefs.colours.DESKTOP;
        int16_t x = 0, y = 0, w = 0, h = 0;
        GetDesktopWorkArea(nullptr, &x, &y, &w, &h);
        window->pos = {x, y, w, h};
        // Must come after the position is set, since the user area depends on the window's new
        // size.
        RecalcUserSize(window);
        return 1;
    }
    case FINDER_CMD_STORE_COLOUR:
        _IntBase.prefs.colours.DESKTOP = window->UserAreaColour;
        return 1;
    default:
        return 0;
    }
}

uint32_t FileCommand(t_Window *window, uint32_t command, void *block)
{
    // What the block really is depends on the command. This view of it is used for open, delete,
    // move and copy; the other commands cast the block to their own type.
    auto *act = static_cast<T_FINDER_ACT *>(block);
    switch (command) {
    case FINDER_CMD_OPEN: {
        if (act == nullptr || act->file.name == nullptr) {
            return 0;
        }
        const std::string path = SourcePath(act);
        // The last dot counts and the letters are raised before the lookup: "notes.txt" asks for
        // "TXT". A name without a dot has no extension, finds no application and is answered 0.
        const char *dot = std::strrchr(act->file.name, '.');
        std::string extension = dot != nullptr ? dot + 1 : "";
        for (char &c : extension) {
            c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        }
        const T_EXTENSION *e = extension.empty() ? nullptr : FindExtension(extension.c_str());
        // The extension's owner is the application definition, and its node name is what
        // LoadApplication is asked for. Without an owner nothing is opened.
        const auto *def = e != nullptr ? static_cast<const T_APPLICATION_DEF *>(e->owner) : nullptr;
        if (def == nullptr || def->node.name == nullptr) {
            return 0;
        }
        T_CREATE_APPLICATION record{};
        record.file = path.c_str();
        record.flags = 1;
        record.x = act->x;
        record.y = act->y;
        record.width = kNewWidth;
        record.height = kNewHeight;
        t_Window *opened = LoadApplication(def->node.name, &record);
        if (IsWindow(opened)) {
            WindowToFront(opened);
        }
        return opened != nullptr ? 1 : 0;
    }
    case FINDER_CMD_DELETE:
        return Delete(window, act);
    case FINDER_CMD_MOVE:
    case FINDER_CMD_COPY:
        return Transfer(window, act, command == FINDER_CMD_MOVE);
    case FINDER_CMD_COLUMNS:
        return 1;
    case FINDER_CMD_DROP_ACTION:
        return DraggedType(static_cast<const T_FINDER_DRAG *>(block)) != 0 ? FINDER_ACT_OPEN : FINDER_ACT_NONE;
    case FINDER_CMD_MENU_ENTRY:
        return MenuEntry(static_cast<T_FINDER_ENTRY *>(block));
    case FINDER_CMD_SIZE: {
        auto *t = static_cast<T_FINDER_TRANSFER *>(block);
        if (t == nullptr) {
            return 0;
        }
        // Uses the size stored by the scan, so the disk is not read. A link counts 0, the same
        // rule the folder's size command follows.
        t->size = t->object != nullptr && !t->object->link ? t->object->size : 0;
        return 1;
    }
    default:
        return 0;
    }
}

uint32_t ShortcutCommand(t_Window *window, uint32_t command, void *block)
{
    auto *act = static_cast<T_FINDER_ACT *>(block);
    T_FINDER_OBJECT *o = act != nullptr ? FinderObjectOf(act->object) : nullptr;
    switch (command) {
    case FINDER_CMD_OPEN: {
        const T_SHORTCUT *s = o != nullptr ? o->shortcut : nullptr;
        // A shortcut that leads to another shortcut is refused, so no chain is followed.
        if (s == nullptr || s->target.text == nullptr || s->type == FINDER_TYPE_SHORTCUT) {
            return 0;
        }
        // The stored target name, never the shortcut's own.
        T_FINDER_ACT target = *act;
        // With the object left in place, SourcePath would resolve the shortcut's own file.
        // Cleared, it joins the stored folder and name, and OpenFolder does not link the shortcut
        // to the new window. The pointer position is kept from the original request.
        target.object = nullptr;
        target.file.folder = s->folder.text != nullptr ? s->folder.text : "";
        target.file.name = s->target.text;
        target.type = s->type;
        return CallFinderHandler(FindFinderHandler(s->type), window, FINDER_CMD_OPEN, &target);
    }
    case FINDER_CMD_DELETE: {
        // The file the object was scanned from, nothing named by its contents.
        if (o == nullptr || o->name.text == nullptr) {
            return 0;
        }
        const std::string host = Host(SourcePath(act));
        // Removes this one file directly, without the tree deletion that Delete uses. The view is
        // marked for a rescan only when the removal worked.
        if (host.empty() || !platform::RemoveFile(host)) {
            myprintf(0, "Finder: can't remove %s", o->name.text);
            return 0;
        }
        if (T_FINDER *f = FinderOf(window)) {
            f->state |= FINDERS_RESCAN;
        }
        return 1;
    }
    case FINDER_CMD_COLUMNS:
        return 1;
    default:
        return 0;
    }
}

uint32_t ApplicationCommand(t_Window *window, uint32_t command, void *block)
{
    auto *act = static_cast<T_FINDER_ACT *>(block);
    if (act == nullptr || act->file.name == nullptr) {
        return 0;
    }
    // The registered application named by the file, without folder and extension.
    std::string name = act->file.name;
    // Cuts at the first dot: "editor.vap" gives "editor", and so does "editor.old.vap".
    if (const size_t dot = name.find('.'); dot != std::string::npos) {
        name.erase(dot);
    }
    switch (command) {
    case FINDER_CMD_OPEN: {
        T_CREATE_APPLICATION record{};
        record.width = kNewWidth;
        record.height = kNewHeight;
        record.flags = 1;
        t_Window *opened = LoadApplication(name.c_str(), &record);
        if (opened == nullptr) {
            return 0;
        }
        // The record began zeroed, so a state here was set by the load. The recent files are read
        // into it only in that case.
        if (record.state != nullptr) {
            ReadAppliRecentFiles(record.state);
        }
        if (IsWindow(opened)) {
            WindowToFront(opened);
        }
        return 1;
    }
    case FINDER_CMD_SHORTCUT: {
        t_Node *found = FindNodePartial(_ApplicationBase.registered.head, name.c_str());
        const auto *app = reinterpret_cast<const T_REGISTERED_APPLICATION *>(found);
        T_FINDER *target = FinderOf(window);
        if (app == nullptr || target == nullptr) {
            myprintf(0, "Finder: no application %s", name.c_str());
            return 0;
        }
        const std::string folder = PlaceFolder(act->file.folder);
        // The reference only borrows its texts, so the folder string must stay alive until the
        // shortcut file has been written.
        T_FINDER_OBJECT_REF ref{act->file.name, folder.c_str(), FINDER_TYPE_APPLICATION, act->flags};
        const char *bank = app->definition != nullptr ? app->definition->iconbank.text : nullptr;
        return CreateShortcutFile(&ref, target, bank, 0) ? 1 : 0;
    }
    default:
        return 0;
    }
}

}  // namespace

// ---- what the drive's and the folder's handlers leave to this file ----------------------------

uint32_t FinderFolderOperation(t_Window *window, uint32_t command, void *block)
{
    T_FINDER *f = FinderOf(window);
    if (f == nullptr) {
        return 0;
    }
    const std::string base = f->path.text != nullptr ? f->path.text : "";
    auto *act = static_cast<T_FINDER_ACT *>(block);
    switch (command) {
    case FINDER_CMD_OPEN: {
        if (act == nullptr) {
            return 0;
        }
        const std::string path = SourcePath(act);
        OpenFolder(window, act->object, path, act->x, act->y);
        return 1;
    }
    case FINDER_CMD_DELETE:
        return Delete(window, act);
    case FINDER_CMD_MOVE:
    case FINDER_CMD_COPY:
        return Transfer(window, act, command == FINDER_CMD_MOVE);
    case FINDER_CMD_PARENT:
        return Parent(window, static_cast<char *>(block));
    case FINDER_CMD_DROP_ACTION:
        return FolderDropAction(window, static_cast<const T_FINDER_DRAG *>(block));
    case FINDER_CMD_PATH:
        return FullPath(base, static_cast<T_FINDER_TRANSFER *>(block));
    case FINDER_CMD_SOURCE:
        return OpenSource(base, static_cast<T_FINDER_TRANSFER *>(block));
    case FINDER_CMD_TARGET:
        return WriteTarget(base, static_cast<T_FINDER_TRANSFER *>(block));
    case FINDER_CMD_SIZE: {
        auto *t = static_cast<T_FINDER_TRANSFER *>(block);
        if (t == nullptr) {
            return 0;
        }
        // A link counts nothing: its tree is not this folder's.
        const bool link = t->object != nullptr && t->object->link;
        // Path and size are taken in two steps. Without an object or a folder the window's own
        // folder is measured. A path that cannot be resolved counts 0, yet the command still
        // answers 1.
        const std::string host = link ? "" : Host(ObjectPath(window, t->object, t->folder));
        t->size = host.empty() ? 0 : FinderEntrySize(host);
        return 1;
    }
    case FINDER_CMD_MENU_ENTRY:
        // Without them a right-button drag onto a folder's window would offer only "Cancel".
        return MenuEntry(static_cast<T_FINDER_ENTRY *>(block));
    case FINDER_CMD_RESET_DATES:
        // This only asks. The work is done by FinderOpsConfirmed once the same window confirms the
        // same item.
        return AskTool(window, FINDER_ITEM_CONFIRM_DATES);
    case FINDER_CMD_DELETE_ODD:
        return AskTool(window, FINDER_ITEM_CONFIRM_ODD);
    default:
        return 0;
    }
}

uint32_t FinderDriveOperation(t_Window *window, uint32_t command, void *block)
{
    auto *act = static_cast<T_FINDER_ACT *>(block);
    switch (command) {
    case FINDER_CMD_OPEN: {
        if (act == nullptr) {
            return 0;
        }
        // The letter comes from the label in the request, so a drive opens without its object
        // being consulted: "Data (D:)" gives "D:\".
        const std::string root = {DriveLetter(act->file.name), ':', '\\'};
        OpenFolder(window, act->object, root, act->x, act->y);
        return 1;
    }
    case FINDER_CMD_DELETE:
        // Nothing is ever formatted: the question is all there is.
        Box(window, "Drive deletion", "Do you really want to format this drive?", kFormatBoxFlags, 0);
        return 1;
    case FINDER_CMD_DROP_ACTION: {
        const auto *drag = static_cast<const T_FINDER_DRAG *>(block);
        const uint16_t type = DraggedType(drag);
        T_FINDER *f = FinderOf(window);
        if ((type == FINDER_TYPE_FOLDER || type == FINDER_TYPE_FILE) && f != nullptr) {
            return MoveOrCopy(drag, f->path.text != nullptr ? f->path.text : "");
        }
        return type != 0 ? FINDER_ACT_SHORTCUT : FINDER_ACT_NONE;
    }
    // A drive's window has its root as its path, so the folder versions of these commands apply
    // unchanged. Copy, move and size are not passed on and are answered 0.
    case FINDER_CMD_PARENT:
    case FINDER_CMD_PATH:
    case FINDER_CMD_SOURCE:
    case FINDER_CMD_TARGET:
        return FinderFolderOperation(window, command, block);
    default:
        return 0;
    }
}

// The list must exist already, because AddFinderHandler refuses without it;
// RegisterFinderObjectHandlers makes it before calling here. The handlers keep the name pointers,
// so the names must outlive the list.
void RegisterFinderOperationHandlers()
{
    AddFinderHandler("My Computer", kPlacePriority, FINDER_TYPE_PLACE, MyComputerCommand);
    AddFinderHandler("Desktop", kPlacePriority, FINDER_TYPE_PLACE, DesktopCommand);
    AddFinderHandler("", 0, FINDER_TYPE_FILE, FileCommand);
    AddFinderHandler("", 0, FINDER_TYPE_SHORTCUT, ShortcutCommand);
    AddFinderHandler("", 0, FINDER_TYPE_APPLICATION, ApplicationCommand);
}

uint32_t FinderOpsConfirmed(T_FINDER *f, uint32_t item)
{
    // An answer counts only if both window and item match the stored question. Once the item is
    // known to be one of the two, the Finder is read and must not be null.
    if ((item != FINDER_ITEM_CONFIRM_DATES && item != FINDER_ITEM_CONFIRM_ODD) || Pending().window != f->window ||
        Pending().item != item) {
        return 0;
    }
    // Taken and cleared before the tool runs, so a repeated answer finds no question and cannot
    // start the tool a second time.
    const T_PENDING run = Pending();
    Pending() = {};
    T_FINDER_OPS_REPORT report{};
    if (item == FINDER_ITEM_CONFIRM_ODD) {
        DeleteOddFinderFiles(run.host, report);
        // Only the deletion removes entries that the view may be showing; resetting dates leaves
        // the list as it is.
        f->state |= FINDERS_RESCAN;
    } else {
        ResetFinderDates(run.host, report);
    }
    Failures(f->window, report);
    return 1;
}

// Goes through Box so that FinderLastBox can also find boxes opened from elsewhere.
t_Window *OpenFinderBox(t_Window *parent, const char *title, const char *text, uint32_t flags)
{
    return Box(parent, title, text, flags, 0);
}

t_Window *FinderLastBox()
{
    // Looked for among the open windows: a closed box is never read.
    return IsOpenWindow(lastbox) ? lastbox : nullptr;
}
