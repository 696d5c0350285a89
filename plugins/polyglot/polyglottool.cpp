// The tool's main window "Polyglot": its menus, the text table "GrabText", the set-up
// "AppGrabText" holding the open project's script, the "Open project" selector, and the
// project window "Project" with its tree of sources, defines, duplicates and discards.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "application/appcommands.h"
#include "application/application.h"
#include "application/asksave.h"
#include "application/toolsetup.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/memory.h"
#include "exec/mtext.h"
#include "exec/resources.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/tree.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "platform/files.h"
#include "plugins/polyglot/polyglottool.h"
#include "selectors/filesel.h"
#include "session/session.h"

namespace {

// Both windows are created with these flags; they differ in their message masks and in how they
// are made.
constexpr uint32_t kMainFlags = 0x511FC;
// The requester bits matter here because the file selector and the delete confirmation are owned
// by the main window and answer to it. kProjectMask leaves them out, so no answer is expected in
// the project window.
constexpr uint32_t kMainMask = IDCMP_TERMINATE | IDCMP_MENU_OPEN | IDCMP_KEY | IDCMP_REQUESTER_OK |
                               IDCMP_REQUESTER_CANCEL | IDCMP_REQUESTER_TERMINATE;
constexpr uint32_t kProjectMask = IDCMP_TERMINATE | IDCMP_KEY | IDCMP_WINDOW_RESIZE;
constexpr uint32_t kTextCount = 16;
constexpr uint32_t kRecentType = 1, kRecentCount = 4;
constexpr uint32_t kTreeItem = 1, kListItem = 2;
constexpr uint32_t kActionUp = 0x10;

// The one open tool, or null. OpenPolyglotTool sets it once the memory is ready and ToolCmd clears
// it when the handler is deleted. Both window procedures compare their window with the one held
// here and ignore the message when it differs, so a late message from a closed window touches
// nothing.
T_POLYGLOT_TOOL *tool = nullptr;

// The tool record lives in handler memory, which is released without running C++ destructors. What
// it owns is therefore given back by hand here: the text table, the project and the string made in
// place by OpenPolyglotTool. The cast relies on the handler standing at the very start of
// T_POLYGLOT_TOOL.
uintptr_t ToolCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *t = reinterpret_cast<T_POLYGLOT_TOOL *>(handler);
        FreeMText(&t->texts);
        delete t->project;
        t->project = nullptr;
        using std::string;
        t->scriptpath.~string();
        // The global is cleared just when it still names this record, so deleting another record
        // would not drop the live one.
        if (tool == t) {
            tool = nullptr;
        }
    }
    return 0;
}

}  // namespace

// The installation root as a host path without trailing slashes, so that callers can append
// "/name" to it: "/a/b//" gives "/a/b". A lone "/" is kept, because stripping it would leave an
// empty path.
std::string PolyglotRootHostPath()
{
    const char *root = _ResourceBase.rootpath.text;
    std::string host = platform::HostPath(root != nullptr ? root : "");
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    return host;
}

namespace {

// The session's own copy of the set-up is tried first; when there is no path or the resource does
// not open, a fresh one of POLYGLOT_SETUP_SIZE bytes is created. The made path is copied into a
// local buffer before OpenResource is called.
T_TOOL_SETUP *OpenSetup()
{
    char path[512] = "";
    _ExecBase.cipher.mode = 0;
    if (const char *made = MakeSessionConfigPath(POLYGLOT_SETUP_NAME)) {
        std::snprintf(path, sizeof(path), "%s", made);
    }
    auto *setup = path[0] != 0 ? reinterpret_cast<T_TOOL_SETUP *>(OpenResource(&_ApplicationBase.toolsetups, path,
                                                                                uint16_t(RF_SHARE | RF_FULLPATH), 0))
                               : nullptr;
    return setup != nullptr ? setup : CreateToolSetup(POLYGLOT_SETUP_NAME, POLYGLOT_SETUP_SIZE, 0);
}

// Writes the path of the open project into the set-up's block. With no project an empty path is
// stored, whatever scriptpath still holds, so the next start opens nothing. After the main window
// has handed its set-up away the pointer is null and the call does nothing.
void StoreSetup(T_POLYGLOT_TOOL *t)
{
    if (t->setup == nullptr) {
        return;
    }
    const std::string block = EncodePolyglotToolState(t->project != nullptr ? t->scriptpath : std::string());
    // The new block is allocated before the old one is freed; when memory runs out, the set-up
    // keeps its former, still valid block. Afterwards the set-up owns the copy.
    void *copy = AllocMemC(uint32_t(block.size()));
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, block.data(), block.size());
    FreeMem(t->setup->config, t->setup->configsize);
    t->setup->config = copy;
    t->setup->configsize = uint32_t(block.size());
}

}  // namespace

// The box carries item 0, so its answer matches none of the items PolyglotMainMsg acts on. Without
// an open tool the message is dropped.
void PolyglotMessage(const char *title, const std::string &text, uint32_t flags)
{
    if (tool != nullptr) {
        NewMsgBox(tool->window, title, text.c_str(), flags, 0, nullptr);
    }
}

namespace {

// Creates the gadget through the window's gadget handler and then finds it again by its item code,
// so the code must be unique within the window. Null when the creation fails.
t_gadget *MakeGadget(t_Window *window, uint16_t type, const char *name, uint32_t item, int16_t x, int16_t y,
                     uint16_t w, uint16_t h)
{
    T_GADGETOBJECTINIT init{};
    init.type = type;
    init.x = x;
    init.y = y;
    init.base_width = w;
    init.base_height = h;
    init.item_code = item;
    init.action = kActionUp;
    init.icon = LISTENTRY_NO_ICON;
    init.init_val = -1;
    init.text = name;
    if (CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init) == nullptr) {
        return nullptr;
    }
    return FindGadgetByItemCode(window, item);
}

// A line is created as an object of the window's gadget handler, with entry_list naming the box it
// goes into. Nothing happens when the gadget has no list box.
void AddLine(t_Window *window, t_gadget *list, const std::string &text)
{
    T_LIST_BOX *lb = GetListBox(list);
    if (lb == nullptr) {
        return;
    }
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LIST_BOX;
    init.entry_list = lb;
    init.icon = LISTENTRY_NO_ICON;
    CreateObject(&window->gadgets->handler, const_cast<char *>(text.c_str()), &init);
}

// Accepts a closed or null window and gives null for it, so callers need to test just the result.
t_Tree *TreeOfWindow(t_Window *window)
{
    t_gadget *g = IsWindow(window) ? FindGadgetByItemCode(window, kTreeItem) : nullptr;
    return g != nullptr ? static_cast<t_Tree *>(g->typedata) : nullptr;
}

// Entries carry the text's index + 1 (texts) or the define's index + 1 with bit 30 set.
constexpr uintptr_t kDefineBit = uintptr_t(1) << 30;

std::string Marked(const T_POLYGLOT_TEXT &t)
{
    return t.bare != 0 ? "* " + t.text : t.text;
}

// Fills the right-hand list for a tree entry's data. A define shows its name, its text and the
// places it is used; a text shows its whole source with the text's line selected. For example 5
// means pool[4], while 0x40000003 means defines[2]. Data of 0, as on the four top branches, leaves
// the list as it was.
void ShowSelection(T_POLYGLOT_TOOL *t, uintptr_t data)
{
    t_gadget *list = FindGadgetByItemCode(t->projectwindow, kListItem);
    T_LIST_BOX *lb = list != nullptr ? GetListBox(list) : nullptr;
    if (lb == nullptr || t->project == nullptr || data == 0) {
        return;
    }
    EmptyList(&lb->contents, sizeof(T_LISTBOX_ENTRY));
    // The old entries are gone, so the selection and scroll position that referred to them are
    // reset before new lines are added.
    lb->current = -1;
    lb->top = 0;
    lb->flags |= LISTBOX_RECOUNT;
    const T_POLYGLOT_PROJECT &p = *t->project;
    char line[1024];
    if ((data & kDefineBit) != 0) {
        // Data holding the define bit alone would give 0 - 1, which wraps to the largest size_t
        // and is caught by the range test below.
        const size_t n = (data & ~kDefineBit) - 1;
        if (n >= p.defines.size()) {
            return;
        }
        const T_POLYGLOT_TEXT &text = p.pool[size_t(p.defines[n].text)];
        std::snprintf(line, sizeof(line), "#define %s\t\t%zu", p.defines[n].name.c_str(), n);
        AddLine(t->projectwindow, list, line);
        std::snprintf(line, sizeof(line), "References text line '%s'", text.text.c_str());
        AddLine(t->projectwindow, list, line);
        const auto where = [&](const T_POLYGLOT_TEXT &x) {
            std::snprintf(line, sizeof(line), "In file %s at line %u",
                          x.source >= 0 ? p.sources[size_t(x.source)].name.c_str() : "", x.line);
            AddLine(t->projectwindow, list, line);
        };
        if (text.refs > 1) {
            std::snprintf(line, sizeof(line), "This line is referenced %u times in the following places :", text.refs);
            AddLine(t->projectwindow, list, line);
            where(text);
            // Duplicates are not linked from their original, so the duplicate list is searched for
            // entries whose dupof names the define's text. With refs at 3, the original is listed
            // first and then its two duplicates.
            for (const int32_t d : p.dups) {
                if (p.pool[size_t(d)].dupof == p.defines[n].text) {
                    where(p.pool[size_t(d)]);
                }
            }
        } else {
            where(text);
        }
        return;
    }
    const size_t n = data - 1;
    if (n >= p.pool.size() || p.pool[n].source < 0) {
        return;
    }
    const T_POLYGLOT_SOURCE &src = p.sources[size_t(p.pool[n].source)];
    // One entry is added per source line, in order and without its ending, so an entry's index
    // equals the line number counted from 0. That is why the stored line can be passed to
    // SetListBoxEntry as it is; skipping blank lines here would shift the selection. The text
    // comes from the loaded contents, and lines are clipped to 1000 bytes.
    for (const T_POLYGLOT_LINE &l : SplitPolyglotLines(src.contents)) {
        AddLine(t->projectwindow, list, src.contents.substr(l.start, std::min<size_t>(l.length, 1000)));
    }
    SetListBoxEntry(list, p.pool[n].line);
}

// Handles the tree and the keys of the project window. Closing this window leaves the project
// itself open in the tool.
uint32_t ProjectMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (tool == nullptr || tool->projectwindow != window) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        // Cleared before the removal, so that a message arriving while the window goes down fails
        // the test at the top.
        tool->projectwindow = nullptr;
        RemoveWindow(window);
        return 1;
    case ACT_KEY: {
        const auto *key = static_cast<const T_KEY_MSG *>(data);
        t_Tree *tree = TreeOfWindow(window);
        T_TREE_ENTRY *entry = tree != nullptr ? GetTreeLineEntry(tree, tree->current) : nullptr;
        // Delete is taken from the key message, not the character one, so that one press does not
        // act twice. The entry's data is passed by value because the call may rebuild the tree and
        // free the entry it came from.
        if (key != nullptr && entry != nullptr && key->code == KEYCODE_DELETE && (key->qualifier & QUAL_CHAR) == 0) {
            return DeletePolyglotEntry(reinterpret_cast<uintptr_t>(entry->data)) ? 1 : 0;
        }
        // The typed character, not the key: one press gives both.
        if (key != nullptr && entry != nullptr && (key->qualifier & QUAL_CHAR) != 0 &&
            (key->code == 'T' || key->code == 't')) {
            return ToggleBareDefine(reinterpret_cast<uintptr_t>(entry->data)) ? 1 : 0;
        }
        return 0;
    }
    default:
        // A tree message below 0x8000 shows the current line's entry; when no line is current it
        // still counts as handled.
        if (item == kTreeItem && message < 0x8000) {
            t_Tree *tree = TreeOfWindow(window);
            T_TREE_ENTRY *entry = tree != nullptr ? GetTreeLineEntry(tree, tree->current) : nullptr;
            if (entry != nullptr) {
                ShowSelection(tool, reinterpret_cast<uintptr_t>(entry->data));
            }
            return 1;
        }
        return 0;
    }
}

// Takes the selector's answer. Added files go to the new-project window, as a folder and a bare
// name, and do not touch the open project. A script to open is joined and turned into a host path
// first. The join is also the check that folder and name fit together, so it is made in both
// cases.
void SelectorOk(uint32_t item, const T_FILE_SELECTOR *state)
{
    char joined[FILESEL_FOLDER_SIZE + FILESEL_NAME_SIZE];
    if (state == nullptr || state->name[0] == 0 || !JoinFileSelectorPath(state, joined, sizeof(joined))) {
        return;
    }
    if (item == POLYGLOT_CMD_ADD) {
        OpenPolyglotNewProject(state->folder);
        AddPolyglotNewProjectFile(state->folder, state->name);
        return;
    }
    OpenPolyglotProjectFile(platform::HostPath(joined));
}

void UpdateRecentProjects(T_POLYGLOT_TOOL *t)
{
    RefreshRecentFilesMenu(t->window, t->projectmenu, t->state, kRecentType, POLYGLOT_RECENT_ITEM);
}

// One selector serves both commands. While it is open, a second request brings it to the front,
// even when it was opened for the other command. The command code travels as the selector's item
// and comes back with the answer, where it decides what the chosen file is for.
void OpenSelector(T_POLYGLOT_TOOL *t, uint32_t item)
{
    if (IsWindow(t->selector)) {
        ISetActiveWindow(t->selector);
        return;
    }
    const std::string folder = MakePathFromSystem(POLYGLOT_PROJECTS_FOLDER);
    T_FILE_REQUESTER_INIT init{};
    init.owner = t->window;
    init.item = item;
    init.title = item == POLYGLOT_CMD_ADD ? "Add source files" : "Open project";
    init.ok = item == POLYGLOT_CMD_ADD ? "Add" : "Open";
    init.cancel = "Cancel";
    init.folder = folder.c_str();
    init.pattern = item == POLYGLOT_CMD_ADD ? "*.cpp" : "*.ini";
    t->selector = NewFileSelector(&init);
}

}  // namespace

T_POLYGLOT_TOOL *PolyglotTool()
{
    return tool;
}

// The block has a fixed size and is zero-filled: byte 2 is 1, bytes 4 and 5 hold the path length
// with the low byte first, and the path follows from byte 6. A length of 300 (0x12C) is stored as
// 0x2C, 0x01. A path longer than the room left is cut to fit, so the length never points past the
// block.
std::string EncodePolyglotToolState(const std::string &script)
{
    std::string block(POLYGLOT_SETUP_SIZE, '\0');
    block[2] = 1;
    const size_t n = std::min<size_t>(script.size(), POLYGLOT_SETUP_SIZE - 6);
    block[4] = char(n & 0xFF);
    block[5] = char(n >> 8);
    std::memcpy(block.data() + 6, script.data(), n);
    return block;
}

// The reverse of EncodePolyglotToolState. A block of another size, or a length reaching past its
// end, gives an empty path, which callers read as no project. The size is compared before any byte
// is read.
std::string ParsePolyglotToolState(const uint8_t *block, uint32_t size)
{
    if (block == nullptr || size != POLYGLOT_SETUP_SIZE) {
        return {};
    }
    const size_t n = size_t(block[4]) | size_t(block[5]) << 8;
    if (n > POLYGLOT_SETUP_SIZE - 6) {
        return {};
    }
    return std::string(reinterpret_cast<const char *>(block + 6), n);
}

// Switches whether a text is replaced by its define alone. The flag belongs to the pool entry
// named by the data, so toggling a duplicate leaves its original alone. Defines are refused. The
// test for 0 comes before data - 1 is used, which would otherwise wrap.
bool ToggleBareDefine(uintptr_t data)
{
    if (tool == nullptr || tool->project == nullptr || data == 0 || (data & kDefineBit) != 0 ||
        data - 1 >= tool->project->pool.size()) {
        return false;
    }
    T_POLYGLOT_TEXT &text = tool->project->pool[data - 1];
    text.bare = text.bare != 0 ? 0 : 1;
    // Marks the project as differing from its last build, which makes Close Project offer to
    // build.
    tool->project->changed = true;
    FillPolyglotTree();
    return true;
}

// Discards a text together with its duplicates. True tells the caller that the key was used, also
// when the question is still open or DiscardPolyglotText refuses because the text has left the
// text list.
bool DeletePolyglotEntry(uintptr_t data)
{
    if (tool == nullptr || tool->project == nullptr || data == 0 || (data & kDefineBit) != 0 ||
        data - 1 >= tool->project->pool.size()) {
        return false;
    }
    const T_POLYGLOT_TEXT &text = tool->project->pool[data - 1];
    // A duplicate stands for its original: if pool[7] has dupof 2, deleting it deletes text 2 and
    // with it the other duplicates of 2.
    const int32_t original = text.dupof >= 0 ? text.dupof : int32_t(data - 1);
    if (tool->project->pool[size_t(original)].refs > 1) {
        // Asked first; the answer comes to the main window.
        tool->pending = original + 1;
        NewMsgBox(tool->window, "Delete confirmation",
                  "You are about to delete a line which has multiple references. All references will be deleted, ok ?",
                  36, POLYGLOT_DELETE_ITEM, nullptr);
        return true;
    }
    if (DiscardPolyglotText(tool->project, original)) {
        FillPolyglotTree();
    }
    return true;
}

// Rebuilds the whole tree from the project. It must follow a change to the lists or the bare
// flags, since entries hold copied names and plain indices that are not updated on their own.
void FillPolyglotTree()
{
    t_Tree *tree = tool != nullptr ? TreeOfWindow(tool->projectwindow) : nullptr;
    if (tree == nullptr || tool->project == nullptr) {
        return;
    }
    // Open branches stay open across the rebuild.
    bool open[4] = {true, false, false, false};
    int32_t b = 0;
    // The list ends in a node whose succ is null; that node is not an entry, so the loop stops
    // before it. On the first fill there are no branches and the defaults above hold, with just
    // the source files open.
    for (t_Node *n = tree->contents.head; n != nullptr && n->succ != nullptr && b < 4; n = n->succ, ++b) {
        open[b] = (reinterpret_cast<T_TREE_ENTRY *>(n)->flags & TREE_ENTRY_OPEN) != 0;
    }
    EmptyList(&tree->contents, sizeof(T_TREE_ENTRY));
    tree->current = 0;
    tree->top = 0;
    const T_POLYGLOT_PROJECT &p = *tool->project;
    T_TREE_ENTRY *branches[4];
    const char *names[4] = {"Source files", "Defines", "Duplicate lines", "Discarded lines"};
    for (int i = 0; i < 4; ++i) {
        branches[i] = NewBranch(&tree->contents, nullptr, names[i], 0);
        if (branches[i] == nullptr) {
            return;
        }
    }
    for (size_t s = 0; s < p.sources.size(); ++s) {
        T_TREE_ENTRY *file = NewBranch(&branches[0]->children, nullptr, p.sources[s].name.c_str(), 0);
        // Walks the text list, not the pool, so duplicates and discarded texts do not appear under
        // their source but in their own branches below.
        for (const int32_t i : p.texts) {
            if (file != nullptr && p.pool[size_t(i)].source == int32_t(s)) {
                if (T_TREE_ENTRY *e = NewBranch(&file->children, nullptr, Marked(p.pool[size_t(i)]).c_str(), 0)) {
                    e->data = reinterpret_cast<void *>(uintptr_t(i) + 1);
                }
            }
        }
        if (file != nullptr) {
            file->flags |= TREE_ENTRY_OPEN;
            // A source's own entry carries its first text, so selecting the file shows its
            // contents at that text. A source without texts keeps null data and shows nothing.
            if (p.sources[s].firsttext >= 0) {
                file->data = reinterpret_cast<void *>(uintptr_t(p.sources[s].firsttext) + 1);
            }
        }
    }
    for (size_t d = 0; d < p.defines.size(); ++d) {
        if (T_TREE_ENTRY *e = NewBranch(&branches[1]->children, nullptr, p.defines[d].name.c_str(), 0)) {
            // Index and bit share one value: define 0 becomes 0x40000001. The bit keeps it apart
            // from text 0, which is stored as 1.
            e->data = reinterpret_cast<void *>((uintptr_t(d) + 1) | kDefineBit);
        }
    }
    for (int list = 2; list < 4; ++list) {
        for (const int32_t i : list == 2 ? p.dups : p.discards) {
            if (T_TREE_ENTRY *e = NewBranch(&branches[list]->children, nullptr, Marked(p.pool[size_t(i)]).c_str(), 0)) {
                e->data = reinterpret_cast<void *>(uintptr_t(i) + 1);
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (open[i]) {
            branches[i]->flags |= TREE_ENTRY_OPEN;
        }
    }
    // The former width belonged to the removed entries, so it is cleared and the tree is asked to
    // measure again.
    tree->widest = 0;
    tree->flags |= TREE_MEASURE;
}

// Opens the project window, or refills it when it is already open, so a second call after a
// project change is enough to show the new state.
t_Window *OpenPolyglotProjectWindow()
{
    if (tool == nullptr || tool->project == nullptr || CurrentWindowManager() == nullptr) {
        return nullptr;
    }
    if (IsWindow(tool->projectwindow)) {
        FillPolyglotTree();
        return tool->projectwindow;
    }
    T_WINDOWOBJINIT init{};
    init.x = 40;
    init.y = 40;
    init.w = POLYGLOT_PROJECT_WIDTH;
    init.h = POLYGLOT_PROJECT_HEIGHT;
    init.flags = kMainFlags;
    init.idcmp = kProjectMask;
    init.message = ProjectMsg;
    init.parent = tool->window;
    auto *window = static_cast<t_Window *>(
        CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(POLYGLOT_PROJECT_NAME), &init));
    if (!IsWindow(window) || NewGadgetHandler(window) == nullptr) {
        if (IsWindow(window)) {
            RemoveWindow(window);
        }
        return nullptr;
    }
    // Set before the gadgets are filled, because FillPolyglotTree finds its tree through this
    // pointer.
    tool->projectwindow = window;
    const T_RPOS &u = window->user;
    // The tree takes a quarter of the inner width and the list the remainder, so rounding leaves
    // no gap: a width of 803 gives 200 and 603.
    const auto quarter = uint16_t(u.w / 4);
    MakeGadget(window, GADGET_TYPE_TREE, "Project tree", kTreeItem, 0, 0, quarter, uint16_t(u.h));
    MakeGadget(window, GADGET_TYPE_LIST_BOX, "Project lines", kListItem, int16_t(quarter), 0, uint16_t(u.w - quarter),
               uint16_t(u.h));
    FillPolyglotTree();
    return window;
}

// The script is read into a new project first. When it is refused, that one is deleted and the
// reason shown, while the project already open stays untouched. Just a script that opened enters
// the recent list.
bool OpenPolyglotProjectFile(const std::string &script)
{
    if (tool == nullptr) {
        return false;
    }
    auto *project = new T_POLYGLOT_PROJECT;
    std::string error;
    if (!OpenPolyglotProject(project, script, PolyglotRootHostPath(), &error)) {
        delete project;
        PolyglotMessage("Polyglot", error, 16);
        return false;
    }
    AdoptPolyglotProject(project, script);
    if (tool->state != nullptr) {
        AddRecentFile(tool->state, script.c_str(), kRecentType);
        UpdateRecentProjects(tool);
    }
    return true;
}

// Takes ownership of the project in every case, deleting it at once when no tool is open. The
// former project is deleted first, so the one passed in must not be the one the tool already
// holds.
void AdoptPolyglotProject(T_POLYGLOT_PROJECT *project, const std::string &script)
{
    if (tool == nullptr) {
        delete project;
        return;
    }
    delete tool->project;
    tool->project = project;
    tool->scriptpath = script;
    // Comes after both project and path are set, since StoreSetup writes the path just when there
    // is a project.
    StoreSetup(tool);
    OpenPolyglotProjectWindow();
}

// Carries out a menu command. True means that the command is known, not that it succeeded;
// building without a project, for instance, does nothing and still returns true.
bool RunPolyglotCommand(uint32_t item)
{
    if (tool == nullptr) {
        return false;
    }
    std::vector<std::string> messages;
    switch (item) {
    case POLYGLOT_CMD_OPEN:
    case POLYGLOT_CMD_ADD:
        OpenSelector(tool, item);
        return true;
    case POLYGLOT_CMD_NEW:
        OpenPolyglotNewProject(MakePathFromSystem(POLYGLOT_PROJECTS_FOLDER));
        return true;
    case POLYGLOT_CMD_CLOSE:
        if (tool->project != nullptr && tool->project->changed) {
            const uint32_t answer = AskSaveChanges(tool->window, "Close Project", "The project has changed since its last build. Build it now?");
            // Cancel leaves the project open. No goes straight on to closing, and Yes builds
            // first; a build that fails with a message keeps the project open so that the changes
            // are not lost.
            if (answer == ASK_SAVE_CANCEL) {
                return true;
            }
            if (answer == ASK_SAVE_YES) {
                tool->project->languageroot = PolyglotRootHostPath();
                if (!BuildProject(tool->project, &messages) && !messages.empty()) {
                    PolyglotMessage("Polyglot", messages.front(), 16);
                    return true;
                }
            }
        }
        if (IsWindow(tool->projectwindow)) {
            RemoveWindow(tool->projectwindow);
        }
        tool->projectwindow = nullptr;
        delete tool->project;
        tool->project = nullptr;
        StoreSetup(tool);
        return true;
    case POLYGLOT_CMD_BUILD:
    case POLYGLOT_CMD_SINGLE:
        if (tool->project != nullptr) {
            // The root is filled in just before building, because CreatePolyglotProject is not
            // given one and a new project would otherwise have none.
            tool->project->languageroot = PolyglotRootHostPath();
            const bool ok = item == POLYGLOT_CMD_BUILD ? BuildProject(tool->project, &messages)
                                                       : MakeSingleLanguage(tool->project, &messages);
            if (!ok && !messages.empty()) {
                PolyglotMessage("Polyglot", messages.front(), 16);
            }
        }
        return true;
    case POLYGLOT_CMD_ABOUT:
        NewMsgBox(tool->window, "About Polyglot", "Polyglot version 0.1", 64, POLYGLOT_CMD_ABOUT, nullptr);
        return true;
    default:
        return false;
    }
}

// Besides menu commands, the main window receives the answers of the selector and of the delete
// confirmation, told apart by their item codes.
uint32_t PolyglotMainMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (tool == nullptr || tool->window != window) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE: {
        // Must run while the project and the set-up are still attached; it is what lets the next
        // start reopen the same project.
        StoreSetup(tool);
        if (IsWindow(tool->newproject)) {
            RemoveWindow(tool->newproject);
        }
        tool->newproject = nullptr;
        if (IsWindow(tool->projectwindow)) {
            RemoveWindow(tool->projectwindow);
            tool->projectwindow = nullptr;
        }
        // The set-up is moved out of the tool and passed to the closing call. Closing the window
        // can delete the tool through ToolCmd, so nothing reads the tool afterwards.
        T_TOOL_SETUP *setup = tool->setup;
        tool->setup = nullptr;
        SaveAndCloseSessionApplication(window, setup);
        return 1;
    }
    case ACT_REQUESTER_OK:
        if (item == POLYGLOT_DELETE_ITEM) {
            // pending holds the text's index + 1, so that 0 can mean no question is open; text 0
            // waits as 1. The project is tested again because it may have been closed while the
            // box was up.
            if (tool->project != nullptr && tool->pending > 0 && DiscardPolyglotText(tool->project, tool->pending - 1)) {
                FillPolyglotTree();
            }
            tool->pending = 0;
            return 1;
        }
        if (item == POLYGLOT_CMD_OPEN || item == POLYGLOT_CMD_ADD) {
            // The selector is finished once it answers, so its pointer is dropped before the
            // answer is used and the next request opens a new one.
            tool->selector = nullptr;
            SelectorOk(item, static_cast<const T_FILE_SELECTOR *>(data));
            return 1;
        }
        return 0;
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_TERMINATE:
        if (item == POLYGLOT_CMD_OPEN || item == POLYGLOT_CMD_ADD) {
            tool->selector = nullptr;
        }
        return 0;
    case APP_MENU_MESSAGE:
        if (item == POLYGLOT_RECENT_ITEM) {
            if (const char *picked = PickedRecentFile(data)) {
                OpenPolyglotProjectFile(picked);
            }
            return 1;
        }
        return RunPolyglotCommand(item) ? 1 : 0;
    default:
        return 0;
    }
}

// Opens the tool once. When its window already exists, that window is activated and null is
// returned, so null does not always mean a failure.
t_Window *OpenPolyglotTool(T_CREATE_APPLICATION *record)
{
    if (record == nullptr || CurrentWindowManager() == nullptr) {
        return nullptr;
    }
    if (t_Window *open = IFindWindow(POLYGLOT_MAIN_NAME)) {
        ISetActiveWindow(open);
        return nullptr;
    }
    T_TOOL_SETUP *setup = OpenSetup();
    if (setup == nullptr) {
        return nullptr;
    }
    t_Window *window = nullptr;
    auto *t = static_cast<T_POLYGLOT_TOOL *>(OpenApplicationToolWindow(record, POLYGLOT_MAIN_NAME, 320, 48,
                                                                       kMainFlags, kMainMask, PolyglotMainMsg,
                                                                       ToolCmd, POLYGLOT_MAIN_HANDLER,
                                                                       sizeof(T_POLYGLOT_TOOL), &window));
    if (t == nullptr) {
        // No tool has taken over the set-up at this point, so it is released here.
        RemoveResource(&setup->resource);
        return nullptr;
    }
    // The handler's memory is zeroed exec memory: the string is made in place.
    new (&t->scriptpath) std::string();
    // Set after the string has been made, because messages and ToolCmd may use scriptpath. Until
    // this line PolyglotMainMsg turns away messages for the new window.
    tool = t;
    t->window = window;
    t->state = record->state;
    t->setup = setup;
    window->appdata = t;
    InitMText(&t->texts, kTextCount);
    InstallMTextFromScript(&t->texts, POLYGLOT_TEXT_TABLE, "Common");
    if (record->state != nullptr) {
        AddRecentFileType(record->state, kRecentType, kRecentCount);
    }
    if (NewMenuHandler(window) != nullptr) {
        if (T_MENU_HANDLER *menus = FindMenuHandler(window)) {
            T_MENUOBJECTINIT init{};
            init.icon = NO_ICON;
            // Kept in the tool because UpdateRecentProjects later puts the recent scripts into
            // this menu.
            t->projectmenu = AddApplicationMenuTitle(menus, &init, "Project", 61440, 'P');
            // Item code 0 is a separator.
            const struct {
                const char *text;
                uint32_t item;
                uint8_t key;
            } items[] = {{"New...", POLYGLOT_CMD_NEW, 'N'},
                         {"Open Project", POLYGLOT_CMD_OPEN, 'P'},
                         {"Close Project", POLYGLOT_CMD_CLOSE, 'O'},
                         {nullptr, 0, 0},
                         {"Add files to project", POLYGLOT_CMD_ADD, 'R'},
                         {nullptr, 0, 0},
                         {"Build project", POLYGLOT_CMD_BUILD, 'b'},
                         {"Make single language", POLYGLOT_CMD_SINGLE, 'b'}};
            for (const auto &i : items) {
                init.type = i.text != nullptr ? MENU_ITEM : MENU_SEPARATOR;
                init.itemcode = i.item;
                init.key = i.key;
                CreateObject(&menus->handler, const_cast<char *>(i.text != nullptr ? i.text : ""), &init);
            }
            // The same init record served the items above and still holds the last one's key, so
            // it is cleared before the next title is made.
            init.key = 0;
            AddApplicationMenuTitle(menus, &init, "Help", 61442, 'P');
            init.type = MENU_ITEM;
            init.itemcode = POLYGLOT_CMD_ABOUT;
            init.key = 'A';
            CreateObject(&menus->handler, const_cast<char *>("About"), &init);
        }
    }
    AddToolSetupObject(setup, window, 0, 0);
    // Copied into a string here, because opening a project runs StoreSetup, which frees the block
    // the path was read from.
    const std::string stored =
        ParsePolyglotToolState(static_cast<const uint8_t *>(setup->config), setup->configsize);
    ExecuteToolSetup(setup, GenericToolSetupHandler);
    UpdateRecentProjects(t);
    // A new project has no script until its first build.
    std::error_code ignored;
    // The error_code form does not throw; a path that cannot be examined counts as absent, and the
    // tool then starts without a project.
    if (!stored.empty() && std::filesystem::exists(stored, ignored)) {
        OpenPolyglotProjectFile(stored);
    }
    return window;
}
