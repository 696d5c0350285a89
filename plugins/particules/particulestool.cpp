// The main window "Particule systems": its commands, keys and menus, the set-up
// "AppParticule" with the documents left open, the file selectors and dropped files.
#include <cstdio>
#include <cstring>
#include <string>

#include "application/appcommands.h"
#include "application/drop.h"
#include "application/toolsetup.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "intuition/clipboard.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "plugins/particules/particules.h"
#include "selectors/filesel.h"
#include "session/session.h"

namespace {

constexpr int16_t kDefaultWidth = 760, kDefaultHeight = 560;
constexpr uint32_t kMainFlags = 0x511FC;
constexpr uint32_t kMainMask = IDCMP_TERMINATE | IDCMP_WINDOW_RESIZE | IDCMP_RECEIVE_OBJECT | IDCMP_MENU_OPEN | IDCMP_KEY |
                               IDCMP_FIRSTTIME_RUN | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                               IDCMP_REQUESTER_TERMINATE;
// The type number ties together registering the list, adding a path and refreshing the menu, so
// all three must use the same constant.
constexpr uint8_t kRecentType = 1, kRecentCount = 4;

// The item is the number that RunParticuleCommand switches on; a key of 0 stands where a command
// has no default key.
struct T_PARTICULE_COMMAND {
    const char *group, *name, *description;
    uint32_t item;
    uint16_t key;
};

// A new row also needs a case in RunParticuleCommand and a place in BuildMenus. PCMD_EXIT and
// PCMD_ABOUT have no row here and are put into the menus by hand.
const T_PARTICULE_COMMAND kCommands[] = {
    {"File", "New", "Create a new document", PCMD_NEW, 294},
    {"File", "Open", "Open a document", PCMD_OPEN, 295},
    {"File", "Close", "Close the current document", PCMD_CLOSE, 0},
    {"File", "Save", "Save the current document", PCMD_SAVE, 299},
    {"File", "Save as", "Save the current document with a new name", PCMD_SAVE_AS, 0},
    {"File", "Save all", "Save all open documents", PCMD_SAVE_ALL, 0},
    {"Edit", "Cut", "Cut the selection and move it to the clipboard", PCMD_CUT, 304},
    {"Edit", "Copy", "Copy the selection to the clipboard", PCMD_COPY, 283},
    {"Edit", "Paste", "Insert the contents of the clipboard", PCMD_PASTE, 302},
    {"Edit", "Delete", "Delete the selected particules", PCMD_DELETE, 265},
    {"Edit", "Material", "Select a material for active particule", PCMD_MATERIAL, 293},
    {"Edit", "Texture group", "Edit the texture group for the active particule", PCMD_GROUP, 300},
    {"Edit", "Attach", "Attach particules to this particule", PCMD_ATTACH, 281},
    {"View", "Small pane", "Toggle small control pane", PCMD_SMALL_PANE, 268},
    {"View", "Pane on right", "Toggle control pane position", PCMD_PANE_RIGHT, 269},
    {"Tool", "Keyboard", "Redefine keyboard shortcuts", PCMD_KEYBOARD, 0},
};

// Frees what the tool record owns when its handler is deleted; the other commands need nothing
// done.
uintptr_t ToolCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *t = reinterpret_cast<T_PARTICULE_TOOL *>(handler);
        // The head is null if the handler goes before OpenParticuleTool has reached InitList;
        // there is no list to empty then.
        if (t->docs.head != nullptr) {
            EmptyList(&t->docs, 0);
        }
        // Made with new in OpenParticuleTool, because it holds strings and vectors whose
        // destructors must run.
        delete t->toolstate;
        t->toolstate = nullptr;
    }
    return 0;
}

void FreeDocNode(t_Node *node)
{
    // The node leaves its list while its links are still valid, then the name goes, and the record
    // itself last.
    SubNode(node);
    FreeString(&reinterpret_cast<T_PARTICULE_DOC_NODE *>(node)->name);
    FreeMem(node, sizeof(T_PARTICULE_DOC_NODE));
}

void RegisterCommands(APPLICATION_STATE *state)
{
    if (state == nullptr) {
        return;
    }
    for (const T_PARTICULE_COMMAND &c : kCommands) {
        // The group is set anew before each command, so the rows of the table need not be sorted
        // by group.
        SetAppCommandGroup(state, c.group);
        RegisterAppCommand(state, c.name, c.description, c.item, c.key, 0);
    }
    AddRecentFileType(state, kRecentType, kRecentCount);
}

void UpdateRecentFiles(T_PARTICULE_TOOL *t)
{
    RefreshRecentFilesMenu(t->window, t->filemenu, t->state, kRecentType, PCMD_RECENT);
}

std::string GameFolder(const char *folder)
{
    const char *path = MakePathFromSystem((std::string("ZVX\\") + folder).c_str());
    // A path that cannot be made becomes an empty text, which OpenSelector later treats as no
    // folder given.
    return path != nullptr ? path : "";
}

void DefaultFolders(T_PARTICULE_TOOL_STATE *s)
{
    // snprintf cuts a path that is too long and still ends it with a zero, so the fixed arrays
    // stay valid strings.
    std::snprintf(s->scripts, sizeof(s->scripts), "%s", GameFolder(PARTICULE_SCRIPTS_FOLDER).c_str());
    std::snprintf(s->textures, sizeof(s->textures), "%s", GameFolder(PARTICULE_TEXTURES_FOLDER).c_str());
}

T_TOOL_SETUP *OpenSetup()
{
    char path[512] = "";
    _ExecBase.cipher.mode = 0;
    if (const char *made = MakeSessionConfigPath(PARTICULE_SETUP_NAME)) {
        std::snprintf(path, sizeof(path), "%s", made);
    }
    auto *setup = path[0] != 0 ? reinterpret_cast<T_TOOL_SETUP *>(OpenResource(&_ApplicationBase.toolsetups, path,
                                                                                uint16_t(RF_SHARE | RF_FULLPATH), 0))
                               : nullptr;
    // Reached both without a session path and when the stored set-up does not open. The new block
    // has PARTICULE_STATE_FIXED bytes, the least that ParseParticuleToolState will look at.
    return setup != nullptr ? setup : CreateToolSetup(PARTICULE_SETUP_NAME, PARTICULE_STATE_FIXED, 0);
}

// The stored block read; a damaged one gives the defaults and restores nothing.
void ReadToolState(T_PARTICULE_TOOL *t)
{
    T_PARTICULE_TOOL_STATE *s = t->toolstate;
    // A fresh set-up holds a cleared block: only a block with contents is reported.
    const auto *bytes = static_cast<const uint8_t *>(t->setup->config);
    bool stored = false;
    // Stops at the first byte that is not zero. A cleared block is refused by the parser too,
    // since its stored size of 0 does not match, but that is an ordinary first start and goes
    // unreported.
    for (uint32_t i = 0; bytes != nullptr && i < t->setup->configsize && !stored; i++) {
        stored = bytes[i] != 0;
    }
    // An empty scripts folder counts as damage as well. The whole state is then reset, because a
    // refused block may have left some folders and documents behind.
    if (!ParseParticuleToolState(t->setup->config, t->setup->configsize, s) || s->scripts[0] == 0) {
        if (stored) {
            myprintf(1, "Particules: stored AppParticule refused, defaults taken");
        }
        *s = T_PARTICULE_TOOL_STATE{};
        DefaultFolders(s);
    }
    // Both numbers start afresh whether the block was read or refused; the parser drops the stored
    // ones.
    s->counter = 0;
    s->nextid = PARTICULE_FIRST_ID;
}

void WriteBlock(T_TOOL_SETUP *setup, const std::vector<uint8_t> &block)
{
    // The new block is allocated before the old one is freed, so when memory runs out the set-up
    // keeps its former contents.
    void *copy = AllocMem(uint32_t(block.size()));
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, block.data(), block.size());
    // FreeMem needs the old size, so configsize is replaced only after this call.
    FreeMem(setup->config, setup->configsize);
    setup->config = copy;
    setup->configsize = uint32_t(block.size());
}

// Does nothing when the window has no menus or the code is not among them, so callers need not
// check.
void SetItem(t_Window *window, uint32_t code, bool enabled)
{
    T_MENU_HANDLER *menus = FindMenuHandler(window);
    t_Menu *item = menus != nullptr ? FindMenuInHandler(menus, code) : nullptr;
    if (item != nullptr) {
        // The bit operations work on int, hence the casts back to the 16-bit flags.
        item->flags = enabled ? uint16_t(item->flags & ~MENUF_DISABLED) : uint16_t(item->flags | MENUF_DISABLED);
    }
}

void SetChecked(t_Window *window, uint32_t code, bool on)
{
    T_MENU_HANDLER *menus = FindMenuHandler(window);
    t_Menu *item = menus != nullptr ? FindMenuInHandler(menus, code) : nullptr;
    if (item != nullptr) {
        item->flags = on ? uint16_t(item->flags | MENUF_CHECKED) : uint16_t(item->flags & ~MENUF_CHECKED);
    }
}

// Called when a menu opens, and works out the states from the present document, so commands need
// not keep the menus up to date themselves.
void UpdateMenuStates(T_PARTICULE_TOOL *t)
{
    T_PARTICULE_DOC *doc = CurrentParticuleDoc(t->window);
    // Save all depends on any document being open, not on one being current, so it can be enabled
    // while Save is not.
    const bool any = !IsListEmpty(&t->docs);
    for (uint32_t item : {PCMD_NEW, PCMD_OPEN, PCMD_EXIT}) {
        SetItem(t->window, item, true);
    }
    for (uint32_t item : {PCMD_CLOSE, PCMD_SAVE, PCMD_SAVE_AS}) {
        SetItem(t->window, item, doc != nullptr);
    }
    SetItem(t->window, PCMD_SAVE_ALL, any);
    // Paste is enabled for any current document, whatever the clip holds; on an empty clip the
    // clip handler answers 0 and nothing changes.
    for (uint32_t item : {PCMD_CUT, PCMD_COPY, PCMD_PASTE, PCMD_DELETE, PCMD_MATERIAL, PCMD_GROUP, PCMD_ATTACH,
                          PCMD_SMALL_PANE, PCMD_PANE_RIGHT}) {
        SetItem(t->window, item, doc != nullptr);
    }
    SetChecked(t->window, PCMD_SMALL_PANE, doc != nullptr && (doc->pane & PARTICULE_PANE_SMALL) != 0);
    SetChecked(t->window, PCMD_PANE_RIGHT, doc != nullptr && (doc->pane & PARTICULE_PANE_RIGHT) != 0);
}

bool BuildMenus(t_Window *window, T_PARTICULE_TOOL *t)
{
    if (NewMenuHandler(window) == nullptr) {
        return false;
    }
    T_MENU_HANDLER *menus = FindMenuHandler(window);
    if (menus == nullptr) {
        return false;
    }
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    // The File menu is kept because UpdateRecentFiles refreshes the recent files in it.
    t->filemenu = AddApplicationMenuTitle(menus, &init, "File", 61440, 'F');
    AddApplicationCmdMenus(t->state, menus, &init,
                           {PCMD_NEW, PCMD_OPEN, PCMD_CLOSE, 0, PCMD_SAVE, PCMD_SAVE_AS, PCMD_SAVE_ALL});
    // Exit has no row in kCommands, so its item is created directly instead of through the command
    // list.
    init.type = MENU_ITEM;
    init.itemcode = PCMD_EXIT;
    CreateObject(&menus->handler, const_cast<char *>("Exit"), &init);
    // Cleared so that the type and item code of Exit do not carry over into the next titles.
    init = T_MENUOBJECTINIT{};
    init.icon = NO_ICON;
    AddApplicationMenuTitle(menus, &init, "Edit", 61442, 'E');
    AddApplicationCmdMenus(t->state, menus, &init,
                           {PCMD_CUT, PCMD_COPY, PCMD_PASTE, 0, PCMD_DELETE, 0, PCMD_MATERIAL, PCMD_GROUP, 0,
                            PCMD_ATTACH});
    AddApplicationMenuTitle(menus, &init, "View", 61443, 'V');
    AddApplicationCmdMenus(t->state, menus, &init, {PCMD_SMALL_PANE, PCMD_PANE_RIGHT});
    AddApplicationMenuTitle(menus, &init, "Tools", 61444, 'T');
    AddApplicationCmdMenus(t->state, menus, &init, {PCMD_KEYBOARD});
    AddApplicationMenuTitle(menus, &init, "Help", 61445, 'H');
    init.type = MENU_ITEM;
    init.itemcode = PCMD_ABOUT;
    CreateObject(&menus->handler, const_cast<char *>("About"), &init);
    return true;
}

void OpenSelector(T_PARTICULE_TOOL *t, uint32_t mode)
{
    // One selector at a time: while one is open it is brought to the front, whichever mode was
    // asked for. A window left in t->selector that no longer has a selector does not block a new
    // one.
    if (t->selector != nullptr && GetFileSelector(t->selector) != nullptr) {
        ISetActiveWindow(t->selector);
        return;
    }
    T_PARTICULE_DOC *doc = CurrentParticuleDoc(t->window);
    if (mode == PSEL_SAVE && doc == nullptr) {
        return;
    }
    std::string name;
    if (mode == PSEL_SAVE && doc->name.text != nullptr) {
        // GetPathPartial works on a copy, so the document's stored name stays as it is whatever
        // the call does to its buffer.
        char copy[512];
        std::snprintf(copy, sizeof(copy), "%s", doc->name.text);
        name = GetPathPartial(copy);
    }
    T_FILE_REQUESTER_INIT init{};
    init.owner = t->window;
    // The mode comes back as the item of the requester messages, which is how ParticuleToolMsg
    // tells opening from saving.
    init.item = mode;
    init.title = mode == PSEL_OPEN ? "Open particule script" : "Save particules";
    init.ok = mode == PSEL_OPEN ? "Open" : "Save";
    init.cancel = "Cancel";
    init.folder = t->toolstate->scripts[0] != 0 ? t->toolstate->scripts : nullptr;
    init.name = name.c_str();
    init.flags = FILESEL_HIDE_CRF;
    // The game reads its scripts only enciphered: the selector lists those files.
    t->selector = NewParticuleFileSelector(&init, {"*.ini.crf", "*.par.crf", "*.crf"}, 0);
    t->selectormode = mode;
    if (T_FILE_SELECTOR *state = t->selector != nullptr ? GetFileSelector(t->selector) : nullptr) {
        if (!name.empty()) {
            SetFileSelectorName(state, name.c_str());
        }
    }
}

void RememberFolder(T_PARTICULE_TOOL *t, const T_FILE_SELECTOR *state)
{
    // The folder serves the next selector at once and reaches the set-up when
    // SaveParticuleToolState writes the block.
    CopyWholeString(t->toolstate->scripts, sizeof(t->toolstate->scripts), state->folder);
}

void AddRecent(T_PARTICULE_TOOL *t, const char *path)
{
    if (t->state != nullptr) {
        AddRecentFile(t->state, path, kRecentType);
        UpdateRecentFiles(t);
    }
}

void SelectorOk(T_PARTICULE_TOOL *t, uint32_t mode, T_FILE_SELECTOR *state)
{
    if (state == nullptr) {
        return;
    }
    // Room for the longest folder and the longest name together; a path that cannot be joined, or
    // an empty name, ends the answer without any change.
    char joined[FILESEL_FOLDER_SIZE + FILESEL_NAME_SIZE];
    if (!JoinFileSelectorPath(state, joined, sizeof(joined)) || state->name[0] == 0) {
        return;
    }
    // Documents are known by the name without the enciphered ending, so a picked "fire.ini.crf"
    // goes on as "fire.ini".
    const std::string path = ParticuleScriptName(joined);
    RememberFolder(t, state);
    AddRecent(t, path.c_str());
    if (mode == PSEL_OPEN) {
        OpenParticuleDocument(t->window, path.c_str(), 0, PARTICULE_SECTION_ALL);
        return;
    }
    T_PARTICULE_DOC *doc = CurrentParticuleDoc(t->window);
    // The order of the tests matters: the save runs first, and a document that was being closed
    // goes away only if it succeeded. After a failed save it stays open with its changes.
    if (doc != nullptr && SaveParticuleDocument(doc, path.c_str()) && doc->closeaftersave != 0) {
        CloseParticuleDoc(doc->window, t);
    }
}

void DropFile(T_PARTICULE_TOOL *t, const T_DROPPED_FILE *file)
{
    if (file == nullptr || file->folder == nullptr || file->name == nullptr) {
        return;
    }
    // Goes through the same name rule as the selector, so a dropped file and a picked one give the
    // same document name.
    const std::string path = ParticuleScriptName(MakeFilename(file->folder, file->name));
    OpenParticuleDocument(t->window, path.c_str(), 0, PARTICULE_SECTION_ALL);
}

// The steps depend on each other: the state is stored, then the documents close, then the set-up
// is handed over.
void CloseTool(T_PARTICULE_TOOL *t)
{
    t_Window *window = t->window;
    // Must come before the document windows close, since the entries are gathered from the
    // documents that are still open.
    SaveParticuleToolState(window);
    // If a document stays open, closing is called off and the tool remains usable with its set-up
    // in place.
    if (!WaitForNDependantWindowLeft(window, 0)) {
        return;
    }
    T_TOOL_SETUP *setup = t->setup;
    // Detached before it is handed over, so a later SaveParticuleToolState finds no set-up and
    // returns at once.
    t->setup = nullptr;
    SaveAndCloseSessionApplication(window, setup);
}

void SendToDoc(T_PARTICULE_DOC *doc, uint32_t item)
{
    // A missing document is ignored here, so RunParticuleCommand can pass on what it has without
    // testing.
    if (doc != nullptr) {
        SendWindowMessage(doc->window, item, APP_MENU_MESSAGE, nullptr);
    }
}

void Clip(T_PARTICULE_DOC *doc, uint32_t action)
{
    // Cut and copy need a current system, while paste needs just a document to paste into.
    if (doc == nullptr || (action != CLIP_PASTE && doc->current == nullptr)) {
        return;
    }
    // The semaphore is passed along because the clip handler changes the list itself; without a
    // control it is null and the handler takes no lock.
    T_PARTICULE_CLIP_PARAM p{&doc->particules, action == CLIP_PASTE ? nullptr : doc->current,
                             doc->control != nullptr ? &doc->control->sem : nullptr};
    if (action == CLIP_CUT) {
        // Taken while the list still contains the system; after the action its record is gone.
        SaveListSelection(doc->window);
    }
    if (ClipBoardAction(action, &p, PARTICULE_CLIP_TYPE) == 0) {
        return;
    }
    // Copying leaves the document as it was, so it is neither redrawn nor marked as changed.
    if (action == CLIP_COPY) {
        return;
    }
    if (action == CLIP_CUT) {
        // The handler has freed this record, so the pointer is dropped before the list and the
        // pane are refreshed.
        doc->current = nullptr;
    }
    RefreshParticuleList(doc->window, action == CLIP_CUT);
    RefreshParticulePane(doc->window);
    MarkParticuleDoc(doc);
}

}  // namespace

// ---- shared with the documents -----------------------------------------------------------------

T_PARTICULE_TOOL *FindParticuleTool(t_Window *main)
{
    // Accepts any window pointer and answers null unless it is the tool's live main window. The
    // name is tested before the handler is looked up and cast.
    if (!IsWindow(main) || main->node.name == nullptr || std::strcmp(main->node.name, PARTICULE_MAIN_NAME) != 0) {
        return nullptr;
    }
    t_Node *n = FindNode(main->handlers.head, PARTICULE_HANDLER);
    auto *t = reinterpret_cast<T_PARTICULE_TOOL *>(n);
    // The record must also point back at this window, which holds only once OpenParticuleTool has
    // filled in the field.
    return t != nullptr && t->window == main ? t : nullptr;
}

T_PARTICULE_DOC *CurrentParticuleDoc(t_Window *main)
{
    T_PARTICULE_TOOL *t = FindParticuleTool(main);
    // The document is looked up from its window at each call instead of being kept as a pointer,
    // and the answer can be null, so callers must test it.
    return t != nullptr ? FindParticuleDoc(t->currentdoc) : nullptr;
}

std::string ParticuleScriptName(const char *chosen)
{
    std::string path = chosen != nullptr ? chosen : "";
    // Takes off one ending, written wholly in small or wholly in capital letters. The length test
    // keeps a name that is nothing but ".crf" from becoming empty.
    if (path.size() > 4 && (path.compare(path.size() - 4, 4, ".crf") == 0 || path.compare(path.size() - 4, 4, ".CRF") == 0)) {
        path.erase(path.size() - 4);
    }
    return path;
}

void SaveParticuleToolState(t_Window *main)
{
    T_PARTICULE_TOOL *t = FindParticuleTool(main);
    // The set-up is null once CloseTool has given it away, and there is nothing left to write
    // into.
    if (t == nullptr || t->setup == nullptr) {
        return;
    }
    T_PARTICULE_TOOL_STATE &s = *t->toolstate;
    // The entries are rebuilt from the open documents on every call, so closed ones drop out by
    // themselves.
    s.docs.clear();
    for (t_Node *n = t->docs.head; n->succ != nullptr; n = n->succ) {
        T_PARTICULE_DOC *doc = FindParticuleDoc(reinterpret_cast<T_PARTICULE_DOC_NODE *>(n)->window);
        if (doc == nullptr) {
            continue;
        }
        T_PARTICULE_DOC_ENTRY e;
        e.name = doc->name.text != nullptr ? doc->name.text : "";
        e.background = doc->backgroundname.text != nullptr ? doc->backgroundname.text : "";
        e.colour = doc->colour;
        e.sections = doc->sections;
        e.pane = doc->pane;
        e.id = doc->id;
        uint32_t index = 0;
        // The current system is stored by its position, counted from 0, because a pointer has no
        // meaning at the next start. With no current system the entry keeps its default.
        for (t_Node *p = doc->particules.head; p->succ != nullptr; p = p->succ, index++) {
            if (reinterpret_cast<t_Particule_base *>(p) == doc->current) {
                e.current = uint16_t(index);
            }
        }
        // Called just before doc->saved is read, so that the entry gets the selection as it stands
        // now.
        SaveListSelection(doc->window);
        if (doc->saved != nullptr) {
            e.selected = *doc->saved;
        }
        s.docs.push_back(std::move(e));
    }
    WriteBlock(t->setup, EncodeParticuleToolState(s));
}

void RestoreParticuleDocuments(t_Window *main)
{
    T_PARTICULE_TOOL *t = FindParticuleTool(main);
    if (t == nullptr) {
        return;
    }
    // A copy, because SaveParticuleToolState clears and refills the original list; a save while
    // documents are being opened would otherwise pull the entries from under this loop.
    const std::vector<T_PARTICULE_DOC_ENTRY> docs = t->toolstate->docs;
    for (const T_PARTICULE_DOC_ENTRY &e : docs) {
        t_Window *window = OpenParticuleDocument(main, e.name.c_str(), e.pane, e.sections);
        T_PARTICULE_DOC *doc = FindParticuleDoc(window);
        // A document that cannot be opened is passed over, and the remaining ones are still
        // restored.
        if (doc == nullptr) {
            continue;
        }
        doc->colour = e.colour;
        if (!e.background.empty()) {
            // Sent to the document as its own preview command with the path as data, so the window
            // does the loading.
            SendWindowMessage(window, PITEM_PREVIEW, APP_MENU_MESSAGE, const_cast<char *>(e.background.c_str()));
        }
        // Stored positions count from 0 and this lookup from 1, so a stored 0 asks for 1. The cast
        // widens before the addition, so 65535 becomes 65536 and not 0.
        doc->current = GetParticuleBase(&doc->particules, uint32_t(e.current) + 1);
        if (doc->current != nullptr) {
            std::snprintf(doc->namefield, sizeof(doc->namefield), "%s", doc->current->node.name);
        }
        const uint32_t count = CountListEntries(&doc->particules);
        doc->saved->clear();
        for (uint32_t index : e.selected) {
            // The script may have changed since the state was stored: with 3 systems now in the
            // list, a stored selection of 1 and 5 keeps only 1.
            if (index < count) {
                doc->saved->push_back(index);
            }
        }
        // Both refreshes come last, once the current system, the name field and the selection are
        // in place.
        RefreshParticuleList(window, true);
        RefreshParticulePane(window);
    }
}

// A null path saves under the document's own name; any other path also becomes its new name, but
// only after the write has succeeded.
bool SaveParticuleDocument(T_PARTICULE_DOC *doc, const char *path)
{
    if (doc == nullptr) {
        return false;
    }
    const char *target = path != nullptr ? path : doc->name.text;
    if (target == nullptr || target[0] == 0) {
        return false;
    }
    // Kept as a separate string because the target may be the document's own name, which is
    // replaced further down.
    const std::string keep = target;
    // Held just for the write, so the list cannot change under it, and released before the result
    // is tested so that a failure does not leave it locked.
    if (doc->control != nullptr) {
        ObtainSemaphore(&doc->control->sem);
    }
    const bool saved = SaveParticules(keep.c_str(), &doc->particules);
    if (doc->control != nullptr) {
        XReleaseSemaphore(&doc->control->sem);
    }
    // A failed save leaves the name, the title and the changed mark as they were.
    if (!saved) {
        return false;
    }
    if (path != nullptr) {
        AllocString(keep.c_str(), &doc->name);
        if (doc->docnode != nullptr) {
            // The node's name points at the string owned by the record, so the two have to be
            // renewed together.
            doc->docnode->node.name = AllocString(keep.c_str(), &doc->docnode->name);
        }
        char copy[512];
        std::snprintf(copy, sizeof(copy), "%s", keep.c_str());
        std::snprintf(doc->title, sizeof(doc->title), "%s", GetPathPartial(copy));
        // The window name points at the title buffer inside the document, so that buffer must live
        // as long as the window uses it.
        doc->window->node.name = doc->title;
        if (T_PARTICULE_TOOL *t = FindParticuleTool(doc->main)) {
            std::snprintf(t->hover, sizeof(t->hover), "%s", keep.c_str());
        }
    }
    doc->hasfile = 1;
    doc->modified = 0;
    // The document's own mark and the window's flag say the same thing and are cleared together.
    doc->window->state &= ~WS_MODIFIED;
    return true;
}

// Carries out a command from a menu or a key. True means the number is known, even when no
// document was there to act on; false is left for unknown numbers and for windows that are not the
// tool.
bool RunParticuleCommand(t_Window *main, uint32_t item)
{
    T_PARTICULE_TOOL *t = FindParticuleTool(main);
    if (t == nullptr) {
        return false;
    }
    T_PARTICULE_DOC *doc = CurrentParticuleDoc(main);
    switch (item) {
    case PCMD_NEW:
        OpenParticuleDocument(main, nullptr, 0, PARTICULE_SECTION_ALL);
        return true;
    case PCMD_OPEN:
        OpenSelector(t, PSEL_OPEN);
        return true;
    case PCMD_CLOSE:
        if (doc != nullptr) {
            // The document is asked to close by message, so its own window handles the closing,
            // including what must happen to unsaved changes.
            SendWindowMessage(doc->window, 0, ACT_TERMINATE, nullptr);
        }
        return true;
    case PCMD_SAVE:
        if (doc != nullptr) {
            // A document that has no file yet needs a name first, so it takes the way of Save as.
            if (doc->hasfile != 0) {
                SaveParticuleDocument(doc, nullptr);
            } else {
                OpenSelector(t, PSEL_SAVE);
            }
        }
        return true;
    case PCMD_SAVE_AS:
        OpenSelector(t, PSEL_SAVE);
        return true;
    case PCMD_SAVE_ALL:
        for (t_Node *n = t->docs.head; n->succ != nullptr; n = n->succ) {
            T_PARTICULE_DOC *d = FindParticuleDoc(reinterpret_cast<T_PARTICULE_DOC_NODE *>(n)->window);
            // Documents without a file are passed over; no selector is opened for them.
            if (d != nullptr && d->hasfile != 0) {
                SaveParticuleDocument(d, nullptr);
            }
        }
        return true;
    case PCMD_EXIT:
        SendWindowMessage(main, 0, ACT_TERMINATE, nullptr);
        return true;
    case PCMD_ABOUT:
        if (t_Window *box = NewMsgBox(main, "About Particule Systems", "Particule systems version 0.1", 64, PCMD_ABOUT,
                                      nullptr)) {
            SetMessageBoxIcon(box, main->iconbank, main->icon);
        }
        return true;
    case PCMD_CUT:
        Clip(doc, CLIP_CUT);
        return true;
    case PCMD_COPY:
        Clip(doc, CLIP_COPY);
        return true;
    case PCMD_PASTE:
        Clip(doc, CLIP_PASTE);
        return true;
    case PCMD_DELETE:
        if (doc != nullptr) {
            DeleteCurrentParticule(doc->window);
        }
        return true;
    case PCMD_MATERIAL:
        SendToDoc(doc, PITEM_MATERIAL);
        return true;
    case PCMD_GROUP:
        SendToDoc(doc, PITEM_GROUP);
        return true;
    case PCMD_ATTACH:
        if (doc != nullptr) {
            OpenAttachWindow(doc->window);
        }
        return true;
    case PCMD_SMALL_PANE:
        SendToDoc(doc, PITEM_SMALL);
        return true;
    case PCMD_PANE_RIGHT:
        SendToDoc(doc, PITEM_RIGHT);
        return true;
    case PCMD_KEYBOARD:
        OpenApplicationCmdEditWindow(main, t->state);
        return true;
    default:
        return false;
    }
}

// Messages for a window that FindParticuleTool does not accept are answered with 0, which also
// covers those that arrive before the tool record is filled in.
uint32_t ParticuleToolMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_PARTICULE_TOOL *t = FindParticuleTool(window);
    if (t == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        // Closing may take the window and its record away, so t must not be used after this call.
        CloseTool(t);
        return 1;
    case ACT_KEY:
        // Keys go through the application's command table, so shortcuts redefined by the user work
        // without a change here.
        return ExecuteAppCommand(t->state, nullptr, static_cast<T_KEY_MSG *>(data));
    case ACT_FIRSTTIME_RUN:
        UpdateRecentFiles(t);
        return 0;
    case ACT_MENU_OPEN:
        UpdateMenuStates(t);
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_FILE) {
            DropFile(t, static_cast<const T_DROPPED_FILE *>(data));
            return 1;
        }
        return 0;
    case ACT_REQUESTER_OK:
        if ((item == PSEL_OPEN || item == PSEL_SAVE) && t->selector != nullptr) {
            // The selector's state is read through its window, so the pointer is cleared only
            // after the answer has been used.
            SelectorOk(t, item, GetFileSelector(t->selector));
            // The selector closes after its answer: its window is not kept.
            t->selector = nullptr;
            return 1;
        }
        return 0;
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_TERMINATE:
        if (item == PSEL_OPEN || item == PSEL_SAVE) {
            // Forgotten here as well, so the next OpenSelector makes a new one.
            t->selector = nullptr;
        }
        if (item == PSEL_SAVE) {
            if (T_PARTICULE_DOC *doc = CurrentParticuleDoc(window)) {
                // Giving up the save also gives up the closing that asked for it; otherwise the
                // next save through the selector would close the document.
                doc->closeaftersave = 0;
            }
        }
        return 0;
    case APP_MENU_MESSAGE:
        if (item == PCMD_RECENT && PickedRecentFile(data) != nullptr) {
            const char *text = PickedRecentFile(data);
            // Held as a string of its own, so the path does not depend on the memory of the recent
            // list while the document opens.
            const std::string path = text != nullptr ? text : "";
            std::string folder = path;
            // The folder keeps its last slash: "fx\fire.ini" gives "fx\". A path without any slash
            // leaves the remembered folder as it is.
            const size_t slash = folder.find_last_of("\\/");
            if (slash != std::string::npos) {
                folder.erase(slash + 1);
                std::snprintf(t->toolstate->scripts, sizeof(t->toolstate->scripts), "%s", folder.c_str());
            }
            OpenParticuleDocument(window, path.c_str(), 0, PARTICULE_SECTION_ALL);
            return 1;
        }
        return RunParticuleCommand(window, item) ? 1 : 0;
    default:
        return 0;
    }
}

t_Window *OpenParticuleTool(T_CREATE_APPLICATION *record)
{
    if (record == nullptr || CurrentWindowManager() == nullptr) {
        return nullptr;
    }
    // The tool has one main window. A second start brings it forward and returns null, because no
    // new window was made.
    if (t_Window *open = IFindWindow(PARTICULE_MAIN_NAME)) {
        ISetActiveWindow(open);
        return nullptr;
    }
    // Opened before the window, so a failure here leaves nothing to undo.
    T_TOOL_SETUP *setup = OpenSetup();
    if (setup == nullptr) {
        return nullptr;
    }
    t_Window *window = nullptr;
    auto *t = static_cast<T_PARTICULE_TOOL *>(OpenApplicationToolWindow(record, PARTICULE_MAIN_NAME, kDefaultWidth,
                                                                        kDefaultHeight, kMainFlags, kMainMask,
                                                                        ParticuleToolMsg, ToolCmd, PARTICULE_HANDLER,
                                                                        sizeof(T_PARTICULE_TOOL), &window));
    if (t == nullptr) {
        // The set-up has no owner yet when the window fails, so it is released here.
        RemoveResource(&setup->resource);
        return nullptr;
    }
    // From here on FindParticuleTool accepts the window; the restoring below and ParticuleToolMsg
    // depend on it.
    t->window = window;
    t->state = record->state;
    t->setup = setup;
    t->toolstate = new T_PARTICULE_TOOL_STATE();
    window->appdata = t;
    ReadToolState(t);
    AddToolSetupObject(setup, window, 0, 0);
    NewGadgetHandler(window);
    // The commands must be registered first, since BuildMenus makes its items from the
    // application's command list.
    RegisterCommands(record->state);
    BuildMenus(window, t);
    // Has to precede the restoring, as the list must be ready before any document opens.
    InitList(&t->docs, "docs", FreeDocNode, 0);
    RestoreParticuleDocuments(window);
    ExecuteToolSetup(setup, GenericToolSetupHandler);
    // Registered once; opening the tool again finds the type and leaves it alone.
    if (FindClipType(PARTICULE_CLIP_TYPE) == nullptr) {
        RegisterClipType("Particule", ParticuleClipHandler, PARTICULE_CLIP_TYPE, sizeof(T_PARTICULE_CLIP));
    }
    // A file named at the start is opened after the restored documents, under its name without the
    // enciphered ending.
    if (const char *file = CreateRecordFile(record)) {
        OpenParticuleDocument(window, ParticuleScriptName(file).c_str(), 0, PARTICULE_SECTION_ALL);
    }
    return window;
}
