// The block windows: one per block, child of the main window, with the handler "block" that
// owns the block resource; the tree, the fill from a dropped folder, deleting and closing.
#include <cstdio>
#include <cstring>
#include <string>

#include "application/appcommands.h"
#include "application/asksave.h"
#include "application/drop.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "gadget/tree.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/progress.h"
#include "intuition/window.h"
#include "platform/files.h"
#include "plugins/stockroom/stockroom.h"
#include "session/session.h"

namespace {

// Ties each block to one child window through a T_BLOCK_WINDOW handler, which owns the block
// resource and is looked up again from the window whenever it is needed. OpenBlockWindow creates
// window, resource, handler and tree in that order, and BlockWindowMsg then routes drops, keys,
// resizing and closing to the functions here. Tree branches point straight at the block's entries,
// so a change to the entries has to be followed by a matching change to the tree.
// STOCKROOM_UNSAVED in the window state is set by changes, cleared by a successful save and read
// on closing.
constexpr uint32_t kBlockFlags = WF_CLOSE | WF_RESIZE | WF_TITLE | WF_MOVE | WF_BORDER | WF_CHILD | WF_CLIP_PARENT;
constexpr uint32_t kBlockMask = IDCMP_GAIN_CONTEXT | IDCMP_TERMINATE | IDCMP_WINDOW_RESIZE | IDCMP_RECEIVE_OBJECT |
                                IDCMP_KEY | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL | IDCMP_REQUESTER_TERMINATE;

// Keeps the tool from holding a pointer to a window that is going away. If another window is
// current, nothing changes.
void Forget(t_Window *window)
{
    T_STOCKROOM_TOOL *t = StockroomTool();
    if (t != nullptr && t->current == window) {
        t->current = nullptr;
        if (IsWindow(t->window)) {
            SetWindowSubTitle(t->window, "");
        }
    }
}

// The cast works because NewHandler is given the size of T_BLOCK_WINDOW, whose handler part comes
// first. On deletion this releases what the handler owns, the block and the path string.
uintptr_t BlockHandlerCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    auto *bw = reinterpret_cast<T_BLOCK_WINDOW *>(handler);
    if (command == HCMD_DELETE) {
        Forget(bw->window);
        // The window's name points into the title buffer inside this handler, so it is switched to
        // a constant before that buffer disappears. A name that has since been set to something
        // else is left alone.
        if (IsWindow(bw->window) && bw->window->node.name == bw->title) {
            bw->window->node.name = const_cast<char *>(STOCKROOM_BLOCK_HANDLER);
        }
        if (bw->block != nullptr) {
            RemoveResource(&bw->block->resource);
            bw->block = nullptr;
        }
        delete bw->path;
        bw->path = nullptr;
    }
    return 0;
}

// Gives the form in which paths are stored and compared. Both sides of the comparison in
// FindFileWindow must come from here, or one file could open twice.
std::string FullPath(const char *path)
{
    return path != nullptr ? platform::SystemPathOf(platform::HostPath(path)) : std::string();
}

// The block window showing the file, found by its full path.
t_Window *FindFileWindow(t_Window *main, const std::string &full)
{
    for (t_Node *n = main->children.head; n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        T_BLOCK_WINDOW *bw = FindBlockWindow(w);
        // A new block that was never saved has an empty path, so it does not match the full path
        // of a file.
        if (bw != nullptr && bw->path != nullptr && *bw->path == full) {
            return w;
        }
    }
    return nullptr;
}

// Does nothing when the tool is absent or the window is not a block window, so callers need not
// check first.
void MakeCurrent(t_Window *window)
{
    T_STOCKROOM_TOOL *t = StockroomTool();
    T_BLOCK_WINDOW *bw = FindBlockWindow(window);
    if (t == nullptr || bw == nullptr) {
        return;
    }
    t->current = window;
    SetWindowSubTitle(t->window, bw->block->name);
}

struct Building {
    // May be null, in which case the tree is built without reporting progress.
    t_Window *progress;
    T_TEXTURE_BANK *folders;
};

// Mirrors the entry list into tree branches, depth first and in the same order.
void AddBranches(Building *b, t_List *tree, const t_List *entries)
{
    for (const t_Node *n = entries->head; n->succ != nullptr; n = n->succ) {
        const auto *e = reinterpret_cast<const T_BLOCK_ENTRY *>(n);
        // Files with no extension, or with one that has no icons, keep a null bank and icon 0.
        T_TEXTURE_BANK *bank = nullptr;
        uint16_t icon = 0;
        if ((e->flags & BLOCK_ENTRY_FOLDER) != 0) {
            bank = b->folders;
            icon = STOCKROOM_FOLDER_ICON;
        } else if (const char *dot = std::strrchr(e->name.text, '.'); dot != nullptr && dot[1] != 0) {
            // Only the part after the last dot is looked up: "stock.tar.gz" asks for "gz", while
            // "readme" and "readme." ask for nothing.
            const T_EXTENSION *x = FindExtension(dot + 1);
            if (x != nullptr && x->icons != nullptr) {
                bank = x->icons;
                icon = uint16_t(x->words[0]);
            }
        }
        T_TREE_ENTRY *branch = NewBranch(tree, bank, e->name.text, icon);
        if (branch == nullptr) {
            return;
        }
        // A borrowed pointer to the entry, not a copy. DeleteSelectedEntry uses it to find what to
        // delete, so the branch must not outlive the entry in use.
        branch->data = const_cast<T_BLOCK_ENTRY *>(e);
        if (e->children.head->succ != nullptr) {
            if (b->progress != nullptr) {
                UpdateExtendProgressBar(b->progress, 0xFFFFFFFF, StockroomText(STOCKROOM_TEXT_BUILDING, "Building"), 2);
            }
            AddBranches(b, &branch->children, &e->children);
        }
    }
}

// Replaces the whole tree, so open branches and the selection are lost. DeleteSelectedEntry
// therefore removes its one branch by hand instead of calling this.
void BuildTree(T_BLOCK_WINDOW *bw, t_Window *progress)
{
    auto *tree = bw->tree != nullptr ? static_cast<t_Tree *>(bw->tree->typedata) : nullptr;
    if (tree == nullptr) {
        return;
    }
    EmptyList(&tree->contents, sizeof(T_TREE_ENTRY));
    // Selection and scroll position are line numbers in the old tree and mean nothing in the new
    // one.
    tree->current = 0;
    tree->top = 0;
    Building b{progress, _IntBase.prefs.iconbank};
    AddBranches(&b, &tree->contents, &bw->block->entries);
    tree->widest = 0;
    tree->flags |= TREE_MEASURE;
}

// Called by the walk for each folder. A nonzero answer from the progress bar becomes true and
// cancels the walk; without a bar the walk runs to its end.
bool WalkedFolder(void *data, const char *name)
{
    auto *progress = static_cast<t_Window *>(data);
    return progress != nullptr && UpdateExtendProgressBar(progress, 0xFFFFFFFF, name, 1) != 0;
}

// Takes the margin off both sides but never goes below 1, so a tiny window cannot produce a
// negative size that wraps as unsigned. If the margin were 4, a size of 100 would give 92 and a
// size of 8 would give 1.
uint16_t Inner(int16_t size)
{
    return uint16_t(size > 2 * STOCKROOM_MARGIN ? size - 2 * STOCKROOM_MARGIN : 1);
}

void FitTree(T_BLOCK_WINDOW *bw)
{
    if (bw->tree == nullptr) {
        return;
    }
    bw->tree->width = bw->tree->basewidth = Inner(bw->window->user.w);
    bw->tree->height = bw->tree->baseheight = Inner(bw->window->user.h);
    ReconstructWindow(bw->window, bw->window->parent);
}

// True once the window or its parent is marked deleted, when there is no point in asking about
// unsaved changes.
bool Going(const t_Window *window)
{
    return window->node.type == NT_DELETED || (window->parent != nullptr && window->parent->node.type == NT_DELETED);
}

// Removes the window at once if nothing is unsaved, and otherwise asks first. Any answer other
// than no or yes leaves it open. The handler may be gone on return, so callers must not use bw
// afterwards.
void CloseBlockWindow(T_BLOCK_WINDOW *bw)
{
    t_Window *window = bw->window;
    if ((window->state & STOCKROOM_UNSAVED) == 0 || Going(window)) {
        RemoveWindow(window);
        return;
    }
    // The table's text with the title put in its one "%s", never used as a format.
    std::string text = StockroomText(STOCKROOM_TEXT_QUESTION, "Save the changes of %s?");
    if (const size_t at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, bw->title);
    }
    const uint32_t answer =
        StockroomAskSave(window, StockroomText(STOCKROOM_TEXT_QUESTION_TITLE, "Stockroom"), text.c_str());
    // The window can disappear while the question is showing, so both window and handler are
    // checked again before bw is touched.
    if (!IsWindow(window) || FindBlockWindow(window) != bw) {
        return;
    }
    if (answer == ASK_SAVE_NO) {
        RemoveWindow(window);
    } else if (answer == ASK_SAVE_YES) {
        if ((bw->flags & STOCKROOM_HAS_FILE) != 0) {
            // A failed save keeps the window open with its changes.
            if (SaveBlockWindow(bw, nullptr)) {
                RemoveWindow(window);
            }
        } else if (OpenStockroomSelector(STOCKROOM_CMD_SAVE_AS, window) != nullptr) {
            // A block without a file needs a path first, so the window stays and only the wish to
            // close is recorded while the selector is open.
            bw->closing = true;
        }
    }
}

}  // namespace

// CloseBlockWindow asks through this pointer, so the question can be replaced without changing the
// closing logic.
uint32_t (*StockroomAskSave)(t_Window *, const char *, const char *) = AskSaveChanges;

// Returns null for anything that is not a live block window, which lets callers use it as a test
// as well as a lookup.
T_BLOCK_WINDOW *FindBlockWindow(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    t_Node *n = FindNode(window->handlers.head, STOCKROOM_BLOCK_HANDLER);
    // A node without a successor is the end of the list and not a handler, so it counts as not
    // found.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_BLOCK_WINDOW *>(n) : nullptr;
}

void BuildBlockTree(T_BLOCK_WINDOW *bw)
{
    if (bw != nullptr && bw->block != nullptr) {
        BuildTree(bw, nullptr);
    }
}

// Returns the window already showing the file if there is one, otherwise a new window, or null on
// failure. A null path creates an empty block named from number, such as "Block-3"; with a path,
// number is not used.
t_Window *OpenBlockWindow(t_Window *main, const char *path, uint32_t number)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    t_List *list = BlockList();
    if (!IsWindow(main) || manager == nullptr || list == nullptr) {
        return nullptr;
    }
    char name[BLOCK_NAME_MAX + 16];
    std::string full;
    if (path != nullptr) {
        full = FullPath(path);
        if (t_Window *open = FindFileWindow(main, full)) {
            ISetActiveWindow(open);
            MakeCurrent(open);
            return open;
        }
        std::snprintf(name, sizeof(name), "%s", BlockNameOf(path).c_str());
    } else {
        std::snprintf(name, sizeof(name), "%s-%u", StockroomText(STOCKROOM_TEXT_BLOCK, "Block"), unsigned(number));
    }
    T_WINDOWOBJINIT init{};
    init.x = STOCKROOM_BLOCK_X;
    init.y = STOCKROOM_BLOCK_Y;
    init.w = init.h = STOCKROOM_BLOCK_SIZE;
    init.flags = kBlockFlags;
    init.idcmp = kBlockMask;
    init.icon_bank = main->iconbank;
    // Messages that arrive before the handler is attached find no T_BLOCK_WINDOW and are answered
    // with 0.
    init.message = BlockWindowMsg;
    init.parent = main;
    auto *window =
        static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(STOCKROOM_BLOCK_HANDLER), &init));
    if (window == nullptr) {
        return nullptr;
    }
    // A file is opened by its own path, unshared: two of one name from two folders both open.
    auto *block = reinterpret_cast<T_BLOCK *>(path != nullptr ? OpenResource(list, path, RF_FULLPATH, 0)
                                                               : CreateResource(list, name, nullptr, 0));
    auto *bw = block != nullptr
        ? reinterpret_cast<T_BLOCK_WINDOW *>(NewHandler(&window->handlers, BlockHandlerCmd, nullptr,
                                                        STOCKROOM_BLOCK_HANDLER, 0, sizeof(T_BLOCK_WINDOW),
                                                        reinterpret_cast<uintptr_t>(window)))
        : nullptr;
    if (bw == nullptr) {
        // No handler owns the block yet, so it is removed here. Once bw->block is set,
        // BlockHandlerCmd does this when the handler is deleted.
        if (block != nullptr) {
            RemoveResource(&block->resource);
        }
        RemoveWindow(window);
        return nullptr;
    }
    bw->window = window;
    bw->block = block;
    // Allocated for new blocks too, with empty text, because SaveBlockWindow assigns through this
    // pointer.
    bw->path = new std::string(full);
    std::snprintf(bw->title, sizeof(bw->title), "%s", path != nullptr ? block->name : name);
    if (path == nullptr) {
        // The local buffer is 16 characters longer than a block name may be, so the copy is
        // limited to BLOCK_NAME_MAX.
        std::snprintf(block->name, sizeof(block->name), "%.*s", int(BLOCK_NAME_MAX), name);
    }
    window->node.name = bw->title;
    if (path != nullptr) {
        bw->flags |= STOCKROOM_HAS_FILE;
    }
    window->appdata = bw;
    // If no gadget handler can be made, the window still opens, just without a tree; BuildTree and
    // FitTree return early in that case.
    if (NewGadgetHandler(window) != nullptr) {
        T_GADGETOBJECTINIT tree{};
        tree.type = GADGET_TYPE_TREE;
        tree.x = STOCKROOM_MARGIN;
        tree.y = STOCKROOM_MARGIN;
        // Falls back to the outer size while the inner one is still 0.
        tree.base_width = Inner(window->user.w > 0 ? window->user.w : window->pos.w);
        tree.base_height = Inner(window->user.h > 0 ? window->user.h : window->pos.h);
        tree.item_code = STOCKROOM_TREE_ITEM;
        tree.icon = LISTENTRY_NO_ICON;
        tree.init_val = -1;
        tree.text = STOCKROOM_TREE_NAME;
        CreateObject(&window->gadgets->handler, const_cast<char *>(STOCKROOM_TREE_NAME), &tree);
        bw->tree = FindGadgetByItemCode(window, STOCKROOM_TREE_ITEM);
    }
    BuildTree(bw, nullptr);
    ISetActiveWindow(window);
    MakeCurrent(window);
    return window;
}

// Replaces the block's content with that of a dropped folder and marks it unsaved. A dropped file,
// a link or a source path longer than BLOCK_PATH_MAX is refused without a message, and
// EncodeBlockImage would cut such a path.
bool FillBlockFromFolder(T_BLOCK_WINDOW *bw, const char *folder, const char *name)
{
    if (bw == nullptr || bw->block == nullptr || folder == nullptr || name == nullptr) {
        return false;
    }
    // MakeFilename's buffer is shared: the path is copied before anything else runs.
    const std::string source = MakeFilename(folder, name);
    const std::string host = platform::HostPath(source.c_str());
    if (host.empty() || platform::IsLink(host) || !platform::IsFolder(host) || source.size() > BLOCK_PATH_MAX) {
        return false;
    }
    t_Window *progress = NewProgressBar(StockroomText(STOCKROOM_TEXT_PROGRESS, "Stockroom"), 1);
    if (progress != nullptr) {
        // Three bars: the reading text uses index 0, WalkedFolder index 1 and AddBranches index 2.
        const uint32_t maxima[] = {0, 0x7FFFFFFF, 0x7FFFFFFF};
        ExtendProgressBar(progress, 3, maxima);
        UpdateExtendProgressBar(progress, 0, StockroomText(STOCKROOM_TEXT_READING, "Reading"), 0);
    }
    // The new tree is made aside: a failed walk leaves the block as it was.
    t_List walked;
    InitBlockEntries(&walked);
    const uint32_t result = WalkBlockFolder(host, &walked, WalkedFolder, progress);
    if (result != BLOCK_WALK_OK) {
        FreeBlockEntries(&walked);
        if (progress != nullptr) {
            KillProgressBar(progress);
        }
        const std::string text = result == BLOCK_WALK_TOO_LARGE
            ? std::string("The folder holds more than Stockroom can index")
            : "The folder could not be read: " + source;
        myprintf(0, "Stockroom: %s (%s)", text.c_str(), source.c_str());
        // A cancelled walk is logged but raises no message box, since the user already knows about
        // it.
        if (result != BLOCK_WALK_CANCELLED) {
            NewMsgBox(bw->window, StockroomText(STOCKROOM_TEXT_PROGRESS, "Stockroom"), text.c_str(), 64, 0, nullptr);
        }
        return false;
    }
    // From here until BuildTree, the old branches point at freed entries, so nothing may read the
    // tree in between.
    FreeBlockEntries(&bw->block->entries);
    MoveBlockEntries(&walked, &bw->block->entries);
    AllocString(source.c_str(), &bw->block->source);
    BuildTree(bw, progress);
    if (progress != nullptr) {
        KillProgressBar(progress);
    }
    bw->window->state |= STOCKROOM_UNSAVED;
    return true;
}

// Deletes the selected entry with everything under it, from both the block and the tree. Returns
// false if there is no tree or no selected line.
bool DeleteSelectedEntry(T_BLOCK_WINDOW *bw)
{
    auto *tree = bw != nullptr && bw->tree != nullptr ? static_cast<t_Tree *>(bw->tree->typedata) : nullptr;
    T_TREE_ENTRY *selected = tree != nullptr ? GetTreeLineEntry(tree, tree->current) : nullptr;
    if (selected == nullptr || selected->data == nullptr) {
        return false;
    }
    const int32_t line = tree->current;
    DeleteBlockEntry(static_cast<T_BLOCK_ENTRY *>(selected->data));
    // Only the selected branch goes: the open branches around it stay open.
    SubNode(&selected->node);
    // Frees the branches below the selected one, which would be lost once it is freed itself.
    RemoveTreeContents(&selected->node);
    FreeMem(selected, sizeof(T_TREE_ENTRY));
    tree->current = line > 0 ? line - 1 : 0;
    tree->widest = 0;
    tree->flags |= TREE_MEASURE;
    bw->window->state |= STOCKROOM_UNSAVED;
    return true;
}

// Saves to the given path, else to the block's own file, else to the default folder under the
// block's name. Title, path and flags change only after the save has succeeded, so a failure
// leaves the window unsaved under its old name.
bool SaveBlockWindow(T_BLOCK_WINDOW *bw, const char *path)
{
    if (bw == nullptr || bw->block == nullptr) {
        return false;
    }
    std::string target;
    if (path != nullptr) {
        target = path;
        if (BlockNameOf(path).empty()) {
            return false;
        }
    } else if (bw->path != nullptr && !bw->path->empty()) {
        target = *bw->path;
    } else {
        target = MakeSystemPath(BLOCK_FOLDER);
        MakeEntireDirectory(target.c_str());
        target += std::string(bw->block->name) + BLOCK_EXTENSION;
    }
    if (SaveResourceAsSafe(&bw->block->resource, target.c_str()) == 0) {
        return false;
    }
    // Only an explicit path renames the block; saving to its own or the default file keeps the
    // name.
    if (path != nullptr) {
        const std::string name = BlockNameOf(path);
        std::snprintf(bw->block->name, sizeof(bw->block->name), "%s", name.c_str());
        std::snprintf(bw->title, sizeof(bw->title), "%s", name.c_str());
        bw->window->node.name = bw->title;
    }
    *bw->path = FullPath(target.c_str());
    bw->flags |= STOCKROOM_HAS_FILE;
    bw->window->state &= ~STOCKROOM_UNSAVED;
    // The tool shows the name of the current block, which may just have changed.
    if (T_STOCKROOM_TOOL *t = StockroomTool(); t != nullptr && t->current == bw->window) {
        SetWindowSubTitle(t->window, bw->block->name);
    }
    return true;
}

// Answers 1 for messages it has dealt with and 0 for the rest. The handler is looked up anew for
// each message, so one arriving after its deletion is ignored.
uint32_t BlockWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_BLOCK_WINDOW *bw = FindBlockWindow(window);
    if (bw == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_GAIN_CONTEXT:
        MakeCurrent(window);
        return 0;
    case ACT_TERMINATE:
        // Must be the last use of bw in this case, as the call can delete it.
        CloseBlockWindow(bw);
        return 1;
    case ACT_WINDOW_RESIZE:
        FitTree(bw);
        return 1;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_FILE && data != nullptr) {
            const auto *file = static_cast<const T_DROPPED_FILE *>(data);
            FillBlockFromFolder(bw, file->folder, file->name);
            // The drop counts as handled even when FillBlockFromFolder refuses it.
            return 1;
        }
        return 0;
    case ACT_KEY:
        if (data != nullptr && static_cast<const T_KEY_MSG *>(data)->code == KEYCODE_DELETE) {
            DeleteSelectedEntry(bw);
            return 1;
        }
        // Keys other than delete are passed on as application commands, as long as the tool
        // exists.
        return StockroomTool() != nullptr
            ? ExecuteAppCommand(StockroomTool()->state, window, static_cast<T_KEY_MSG *>(data))
            : 0;
    case ACT_REQUESTER_OK:
        // A requester of the block answering OK with item code 0 has changed it.
        if (item == 0) {
            window->state |= STOCKROOM_UNSAVED;
            return 1;
        }
        return 0;
    case APP_MENU_MESSAGE:
        return RunStockroomCommand(item) ? 1 : 0;
    default:
        return 0;
    }
}
