// What every document kind shares: the window and its record, activation, saving, closing
// with the save prompt, opening by extension, the selectors and their results.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "application/appcommands.h"
#include "application/asksave.h"
#include "application/toolsetup.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/tables.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "gadget/texture.h"
#include "intuition/titlebar.h"
#include "limner/display.h"
#include "plugins/texelworks/texelworks.h"
#include "selectors/bitmapsel.h"
#include "selectors/fontsel.h"
#include "selectors/texsel.h"

// Gives each document window of the tool a record, kept as a handler on that window, and runs it
// from creation to close. NewDocumentWindow builds window, record and name list entry together,
// and the other functions start from FindTextureDoc, which leads from a window back to its record.
// Opening by path or through a selector ends in a document that owns its resource; closing goes
// through AskCloseDocument, which may save first, then ReleaseAndCloseDocument and
// CloseDocumentWindow. The tool holds the shared state: the active window, the name list and the
// one open selector, which must be forgotten before another can open. The save prompt is called
// through this pointer, so it can be replaced.
t_TexelAsk TexelAskSave = AskSaveChanges;

namespace {

constexpr uint32_t kDocFlags = WF_CLOSE | WF_RESIZE | WF_TITLE | WF_MOVE | WF_BORDER | WF_CHILD | WF_CLIP_PARENT |
                               WF_MAXIMISE;
constexpr uint32_t kDocMask = IDCMP_TERMINATE | IDCMP_GAIN_CONTEXT | IDCMP_KEY | IDCMP_WINDOW_RESIZE |
                              IDCMP_MENU_OPEN | IDCMP_RECEIVE_OBJECT | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                              IDCMP_REQUESTER_ABORT;

// Clean-up for a record whose window is being removed by any route. After an ordinary close the
// resource and display pointers are already null, so those branches do nothing; every command
// other than the delete is ignored.
uintptr_t DocCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *doc = reinterpret_cast<T_TEXTURE_DOC *>(handler);
        if (doc->contextmenu.items.head != nullptr) {
            FreeMenuItem(&doc->contextmenu);
        }
        FreeString(&doc->info);
        FreeSavedCuts(doc);
        // FreeMem needs the size of the block as well as its address, so rawsize has to stay in
        // step with rawdata.
        FreeMem(doc->rawdata, doc->rawsize);
        doc->rawdata = nullptr;
        if (doc->raster.data != nullptr || doc->raster.palette != nullptr) {
            FreeRaster(&doc->raster);
        }
        // A window removed without its close: what the global lists hold for it goes too (the
        // tool's own lists release their textures and banks themselves).
        if (doc->resource != nullptr && (doc->kind == TEXDOC_IMAGE || doc->kind == TEXDOC_FILM || doc->kind == TEXDOC_FONT)) {
            RemoveResource(static_cast<T_RESOURCE *>(doc->resource));
            doc->resource = nullptr;
        }
        // The display bitmap is released here only when the window is not showing it.
        // ReleaseAndCloseDocument clears both pointers beforehand, so this test matters for a
        // window removed without that call.
        if (doc->display != nullptr && doc->window->bitmap != doc->display) {
            RemoveResource(&doc->display->resource);
            doc->display = nullptr;
        }
    }
    return 0;
}

// Walks the name list up to its end marker, the node without a successor, which is not an entry
// and must not be cast. Gives null when the window has no entry.
T_NAME_NODE *NameNodeOf(T_TEXTURE_TOOL *tool, t_Window *window)
{
    for (t_Node *n = tool->namelist.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (NodeWindow(n) == window) {
            return reinterpret_cast<T_NAME_NODE *>(n);
        }
    }
    return nullptr;
}

void SetNodeName(T_NAME_NODE *node, const char *name)
{
    const uint32_t size = uint32_t(std::strlen(name)) + 1;
    // The copy is made before the old name is freed, so a failed allocation leaves the old name in
    // place and the new text may even point into the old one.
    auto *copy = static_cast<char *>(AllocMem(size));
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, name, size);
    FreeMemSafe(node->node.name);
    node->node.name = copy;
    node->namesize = size;
}

// Keeps the whole path as hover text and its last component as title: a path ending in
// \walls\brick.tex gives the title brick.tex. Both are cut to the size of their buffers, and
// SaveDocumentByKind later writes images to the hover path.
void SetNames(T_TEXTURE_DOC *doc, const char *path)
{
    std::snprintf(doc->hover, sizeof(doc->hover), "%s", path);
    char copy[sizeof(doc->hover)];
    std::snprintf(copy, sizeof(copy), "%s", path);
    std::snprintf(doc->title, sizeof(doc->title), "%s", GetPathPartial(copy));
    // The window's name points into the record and is not a copy, so the record's title buffer
    // must stay valid for as long as the window uses the name.
    doc->window->node.name = doc->title;
    SetTitleBarHoverTitle(doc->window, doc->hover);
}

void SetMainInfo(T_TEXTURE_TOOL *tool, const char *text)
{
    std::snprintf(tool->infotext, sizeof(tool->infotext), "%s", text != nullptr ? text : "");
    // An empty text is passed on as null, so CloseDocumentWindow takes the subtitle away by
    // sending an empty string.
    SetWindowSubTitle(tool->main, tool->infotext[0] != 0 ? tool->infotext : nullptr);
}

void AddRecent(T_TEXTURE_TOOL *tool, const char *path, uint8_t type)
{
    if (tool->app != nullptr) {
        AddRecentFile(tool->app, path, type);
        RebuildRecentMenus(tool);
    }
}

// Folder := the chosen one.
void SetFolder(STRING *s, const char *folder)
{
    AllocString(folder != nullptr ? folder : "", s);
}

// Gives the active document only if it is of the wanted kind. A selector's answer arrives after
// the user may have switched documents, and the save and mask cases below then do nothing instead
// of handling a resource of the wrong type.
T_TEXTURE_DOC *ActiveOf(T_TEXTURE_TOOL *tool, uint8_t kind)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(tool->active);
    return doc != nullptr && doc->kind == kind ? doc : nullptr;
}

}  // namespace

std::string ApplicationSaveTarget(APPLICATION_STATE *app, T_RESOURCE *resource)
{
    const T_RESOURCE_HANDLER *h = resource != nullptr ? GetResourceHandler(resource->node.type) : nullptr;
    const char *name = resource != nullptr ? resource->node.name : nullptr;
    // The length limit matches the buffer that receives the stripped name, so a name of 512
    // characters or more is refused before it is copied.
    if (h == nullptr || name == nullptr || name[0] == 0 || std::strlen(name) >= 512) {
        return "";
    }
    char bare[512];
    StripPathAndExt(bare, name);
    // A bare name of two dots would point at the parent folder once joined to a path, so it is
    // refused like an empty one.
    if (bare[0] == 0 || std::strcmp(bare, "..") == 0) {
        return "";
    }
    const std::string below = std::string(h->folder.text != nullptr ? h->folder.text : "") + bare +
                              (h->extension != nullptr ? h->extension : "");
    const char *made = app != nullptr ? AppMakePath(app, below.c_str()) : MakePathFromSystem(below.c_str());
    std::string target = made != nullptr ? made : "";
    while (!target.empty() && target.back() == '\\') {
        target.pop_back();
    }
    if (!target.empty()) {
        char folder[1024] = "";
        // The folder is created only when the target fits the buffer. A longer target is still
        // returned, and its folder must then exist already.
        if (target.size() < sizeof(folder)) {
            XGetPath(folder, target.c_str());
            MakeEntireDirectory(folder);
        }
    }
    return target;
}

// Finds the record by the handler's name and returns null for a window that is gone or carries
// none. Callers may therefore pass a stored pointer such as the active window without checking it
// first.
T_TEXTURE_DOC *FindTextureDoc(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    t_Node *n = FindNode(window->handlers.head, TEXDOC_HANDLER);
    // By name: a test binary's copy of the code finds the plug-in's records too.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_TEXTURE_DOC *>(n) : nullptr;
}

// Picks the document kind from the first two letters of the extension, in either case: .fnt gives
// a font, .bmp an image, .bnk a bank. Everything else is a texture, including a null path, one of
// 1024 characters or more, and a name without an extension.
uint8_t ExtensionKind(const char *path)
{
    char ext[64] = "";
    if (path != nullptr && std::strlen(path) < 1024) {
        char copy[1024];
        std::snprintf(copy, sizeof(copy), "%s", path);
        // Only the last component's extension counts.
        const char *last = GetPathPartial(copy);
        // Looking only behind the last separator keeps a folder such as set.bnk from deciding the
        // kind of a file without an extension. An extension of 64 characters or more is left empty
        // and so ends as a texture.
        if (const char *dot = std::strrchr(last, '.'); dot != nullptr && std::strlen(dot + 1) < sizeof(ext)) {
            for (size_t i = 0; dot[1 + i] != 0; i++) {
                ext[i] = char(std::toupper(static_cast<unsigned char>(dot[1 + i])));
                ext[i + 1] = 0;
            }
        }
    }
    if (ext[0] == 'F' && ext[1] == 'N') {
        return TEXDOC_FONT;
    }
    if ((ext[0] == 'B' || ext[0] == '3') && ext[1] == 'M') {
        return TEXDOC_IMAGE;
    }
    if ((ext[0] == 'B' || ext[0] == '3') && ext[1] == 'N') {
        return TEXDOC_BANK;
    }
    return TEXDOC_TEXTURE;
}

// Creates the window, its record and its name list entry, or nothing at all. The resource is put
// in the record only after all three exist, so on null the caller still owns it and has to release
// it, as OpenDocumentFile does.
t_Window *NewDocumentWindow(T_TEXTURE_TOOL *tool, uint8_t kind, void *resource, const char *name, int16_t w, int16_t h,
                            t_WindowMessage message)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (tool == nullptr || resource == nullptr || manager == nullptr || !IsWindow(tool->main)) {
        return nullptr;
    }
    const uint32_t open = CountListEntries(&tool->namelist);
    T_WINDOWOBJINIT init{};
    // New windows are staggered by the number already open: the first sits at 8, the fourth at 8 +
    // 3 * 24 = 80, the eighth at 176, and the ninth starts again at 8. The count is taken before
    // this document joins the list.
    init.x = int16_t(8 + (open % 8) * 24);
    init.y = int16_t(8 + (open % 8) * 24);
    // The size is limited to the inner area of the main window, but that limit never falls below
    // 60. Asking for 400 in an area 300 wide gives 300; in an area only 40 wide it gives 60.
    init.w = std::min<int16_t>(w, std::max<int16_t>(60, tool->main->user.w));
    init.h = std::min<int16_t>(h, std::max<int16_t>(60, tool->main->user.h));
    init.flags = kDocFlags;
    init.idcmp = kDocMask;
    init.icon_bank = tool->main->iconbank;
    init.message = message;
    init.parent = tool->main;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(TEXDOC_HANDLER), &init));
    auto *doc = window != nullptr && NewGadgetHandler(window) != nullptr
        ? reinterpret_cast<T_TEXTURE_DOC *>(NewHandler(&window->handlers, DocCommand, nullptr, TEXDOC_HANDLER, 0,
                                                       sizeof(T_TEXTURE_DOC), reinterpret_cast<uintptr_t>(window)))
        : nullptr;
    T_NAME_NODE *node = doc != nullptr ? NewNameTail(&tool->namelist, name, window) : nullptr;
    if (node == nullptr) {
        if (window != nullptr) {
            // Removing the window is enough to undo a partial creation, because the record hangs
            // on the window as one of its handlers.
            RemoveWindow(window);
        }
        return nullptr;
    }
    window->appdata = doc;
    doc->window = window;
    doc->tool = tool;
    doc->kind = kind;
    doc->resource = resource;
    doc->zoom = 100.0f;
    doc->cutwidth = doc->cutheight = 16;
    SetNames(doc, name);
    doc->id = tool->nextid++;
    AddToolSetupObject(tool->setup, window, TSK_WINDOW, uint16_t(doc->id));
    return window;
}

// Makes the document the active one, shows its title in the main window and lets that window
// refresh its menus. It does not raise the document's window; DocumentKey does that itself.
void ActivateDocument(t_Window *window)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return;
    }
    doc->tool->active = window;
    SetMainInfo(doc->tool, doc->title);
    SendWindowMessage(doc->tool->main, 0, ACT_MENU_OPEN, nullptr);
}

// Takes the window out of the tool's books and removes it. It releases no resource itself, so a
// caller that wants the resource gone does that first, as ReleaseAndCloseDocument does.
void CloseDocumentWindow(t_Window *window)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return;
    }
    // The tool is fetched now because the record goes with the window at the end.
    T_TEXTURE_TOOL *tool = doc->tool;
    // The list entry goes and the active window is cleared before the main window gets its
    // message, so whatever handles it no longer finds the closing document there.
    if (T_NAME_NODE *node = NameNodeOf(tool, window)) {
        DelNameNode(&node->node);
    }
    SetMainInfo(tool, "");
    tool->active = nullptr;
    if (tool->selector != nullptr && tool->selectorkind == SEL_RAW) {
        // The raw data's selector answers to this document only.
        ForgetSelector(tool);
    }
    SendWindowMessage(tool->main, 0, ACT_MENU_OPEN, nullptr);
    RemoveWindow(window);
}

// Releases everything the document holds and then closes it, without asking. Each pointer is
// cleared after its release so that DocCommand, which runs when the window is removed, does not
// release the same object again.
void ReleaseAndCloseDocument(t_Window *window)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return;
    }
    if (doc->resource != nullptr) {
        RemoveResource(static_cast<T_RESOURCE *>(doc->resource));
        doc->resource = nullptr;
    }
    // A film's window shows its last frame, which is its own to release.
    if (window->bitmap != nullptr && window->bitmap != doc->display) {
        RemoveResource(&window->bitmap->resource);
    }
    window->bitmap = nullptr;
    if (doc->display != nullptr) {
        RemoveResource(&doc->display->resource);
        doc->display = nullptr;
    }
    CloseDocumentWindow(window);
}

// Saves by the rule of each kind: an image to its full path, a texture or bank to the place worked
// out by ApplicationSaveTarget, a font through its resource's own save. False means the data is
// not on disk, and AskCloseDocument then keeps the document open.
bool SaveDocumentByKind(t_Window *window)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr || doc->resource == nullptr) {
        return false;
    }
    uintptr_t saved = 0;
    auto *resource = static_cast<T_RESOURCE *>(doc->resource);
    switch (doc->kind) {
    case TEXDOC_IMAGE:
        saved = SaveResourceAsSafe(resource, doc->hover);
        break;
    case TEXDOC_TEXTURE:
    case TEXDOC_BANK: {
        // Below the application path, through a temporary file and a rename.
        const std::string target = ApplicationSaveTarget(doc->tool->app, resource);
        saved = !target.empty() ? SaveResourceAsSafe(resource, target.c_str()) : 0;
        break;
    }
    case TEXDOC_FONT:
        saved = SaveResource(resource);
        break;
    default:
        // Reporting success lets a changed film close after the answer yes; otherwise the prompt
        // could never be satisfied that way.
        return true;   // a film is not saved
    }
    // The mark goes only with a save that happened.
    if (saved != 0) {
        window->state &= ~WS_MODIFIED;
    } else {
        myprintf(0, "Texelworks: could not save %s", doc->hover);
    }
    return saved != 0;
}

// Brings the list entry, the titles and the resource's name in line after a save under a new name.
// It clears the modified mark without saving anything, so it may be called only once the file has
// been written.
void RenameDocument(t_Window *window, const char *path)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return;
    }
    if (T_NAME_NODE *node = NameNodeOf(doc->tool, window)) {
        SetNodeName(node, path);
    }
    SetNames(doc, path);
    // The next Ctrl+S writes under the new name, not the old one.
    if (doc->resource != nullptr && (doc->kind == TEXDOC_TEXTURE || doc->kind == TEXDOC_BANK)) {
        SetResourceName(static_cast<T_RESOURCE *>(doc->resource), path);
    }
    SetMainInfo(doc->tool, doc->title);
    window->state &= ~WS_MODIFIED;
}

// Returns 0 when the window is closed or already gone and 1 when it must stay. An unchanged
// document closes without a question.
uint32_t AskCloseDocument(t_Window *window)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return 0;
    }
    // A parent being removed takes its children whatever the answer.
    const bool going = window->parent != nullptr && window->parent->node.type == NT_DELETED;
    if ((window->state & WS_MODIFIED) == 0 || going) {
        ReleaseAndCloseDocument(window);
        return 0;
    }
    std::string text = TexelText(0x2D, "The document %s has changed. Save it?");
    // The title is put in by replacement and not through a format call, so a translated text
    // without the placeholder, or a title containing a percent sign, does no harm.
    if (const size_t at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, doc->title);
    }
    const uint32_t answer = TexelAskSave(window, TexelText(0x2E, "Unsaved document"), text.c_str());
    // The window may have gone while the question was open. Comparing the record as well catches a
    // new window that has taken the old address.
    if (!IsWindow(window) || FindTextureDoc(window) != doc) {
        return 0;
    }
    T_TEXTURE_TOOL *tool = doc->tool;
    if (answer == ASK_SAVE_CANCEL) {
        return 1;
    }
    if (answer == ASK_SAVE_YES) {
        // Only the first eight characters are compared, so Untitled2 counts as untitled as well.
        // Such a texture or bank has no proper file name yet and needs the selector.
        const bool untitled = std::strncmp(doc->title, "Untitled", 8) == 0;
        if (untitled && doc->kind == TEXDOC_TEXTURE) {
            OpenTextureSelector(tool->main, TexelText(4, "Save texture as"), TexelText(5, "Save"), TexelText(3, "Cancel"),
                                tool->config.textures.text, doc->title, SEL_TEXTURE_SAVE_AS, tool, 0);
            // The document stays open because the selector answers later, through
            // HandleSelectorResult. That saves and renames it but does not close it, so the user
            // closes it again afterwards, now without a question.
            return 1;
        }
        if (untitled && doc->kind == TEXDOC_BANK) {
            OpenTextureSelector(tool->main, TexelText(6, "Save bank as"), TexelText(5, "Save"), TexelText(3, "Cancel"),
                                tool->config.banks.text, doc->title, SEL_BANK_SAVE_AS, tool, 1);
            return 1;
        }
        if (!SaveDocumentByKind(window)) {
            return 1;   // nothing lost: the document stays
        }
    }
    ReleaseAndCloseDocument(window);
    if (IsWindow(tool->main)) {
        ISetActiveWindow(tool->main);
    }
    return 0;
}

// Handles the keys common to all documents and returns true when the key was used, even if the
// save behind it failed.
bool DocumentKey(t_Window *window, uint16_t key)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return false;
    }
    if (key == KEYCODE_CTRL_A + ('S' - 'A')) {
        SaveDocumentByKind(window);
        return true;
    }
    if (key == 0x10F) {
        T_TEXTURE_TOOL *tool = doc->tool;
        T_NAME_NODE *node = NameNodeOf(tool, tool->active);
        // Steps to the next document in list order. With A, B and C open, C is followed by the end
        // marker, which has no successor, so the step wraps to A. Without an active entry it
        // starts at the head, and in an empty list the second test finds only the marker and
        // activates nothing.
        t_Node *next = node != nullptr ? node->node.succ : tool->namelist.head;
        if (next == nullptr || next->succ == nullptr) {
            next = tool->namelist.head;
        }
        if (next != nullptr && next->succ != nullptr) {
            ActivateDocument(NodeWindow(next));
        }
        if (IsWindow(tool->active)) {
            WindowToFront(tool->active);
        }
        return true;
    }
    return false;
}

// ---- opening by kind --------------------------------------------------------------------------------

t_Window *OpenDocumentFile(T_TEXTURE_TOOL *tool, const char *path)
{
    if (tool == nullptr || path == nullptr || path[0] == 0) {
        return nullptr;
    }
    const uint8_t kind = ExtensionKind(path);
    t_Window *window = nullptr;
    if (kind == TEXDOC_FONT) {
        auto *f = reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, path, TEXTURE_FONT_OPEN, 1));
        window = OpenFontDocument(tool, f, path);
        if (window != nullptr) {
            AddRecent(tool, path, RECENT_FONTS);
        } else if (f != nullptr) {
            RemoveResource(&f->resource);
        }
    } else if (kind == TEXDOC_IMAGE) {
        auto *b = reinterpret_cast<T_BITMAP *>(OpenResource(&_BitmapBase.bitmaps, path, TEXTURE_BITMAP_OPEN, 0));
        window = OpenImageDocument(tool, b, path);
        if (window == nullptr && b != nullptr) {
            RemoveResource(&b->resource);
        }
    } else if (kind == TEXDOC_BANK) {
        auto *b = reinterpret_cast<T_TEXTURE_BANK *>(OpenResource(&tool->banklist, path, TEXTURE_BANK_OPEN, 0));
        window = OpenBankDocument(tool, b, path, TEXTURE_NEW_VIEW_FLAGS);
        if (window != nullptr) {
            AddRecent(tool, path, RECENT_BANKS);
        } else if (b != nullptr) {
            RemoveResource(&b->resource);
        }
    }
    // Reached by plain textures and also after a failed attempt as another kind: a .bmp that
    // cannot be opened as an image is tried once more as a texture before null is returned.
    if (window == nullptr) {
        auto *t = reinterpret_cast<T_TEXTURE *>(OpenResource(&tool->texturelist, path, TEXTURE_OPEN, 0));
        window = OpenTextureDocument(tool, t, path, TEXTURE_NEW_VIEW_FLAGS);
        if (window != nullptr) {
            AddRecent(tool, path, RECENT_TEXTURES);
        } else if (t != nullptr) {
            RemoveResource(&t->resource);
        }
    }
    if (window != nullptr) {
        ActivateDocument(window);
    }
    return window;
}

// ---- selectors ------------------------------------------------------------------------------------------

void ForgetSelector(T_TEXTURE_TOOL *tool)
{
    tool->selector = nullptr;
    tool->fontselector = nullptr;
}

namespace {

// The pattern sets of the texture selector.
t_List *PatternList(uint32_t set)
{
    static t_List lists[3];
    static bool made = false;
    if (!made) {
        const std::vector<const char *> sets[3] = {{"*.tex", "*.*"}, {"*.bnk"}, {"*.tex", "*.bnk", "*.*"}};
        for (int i = 0; i < 3; i++) {
            InitList(&lists[i], "patterns", nullptr, 0);
            for (const char *p : sets[i]) {
                NewTail(&lists[i], sizeof(t_Node), const_cast<char *>(p));
            }
        }
        made = true;
    }
    return &lists[std::min<uint32_t>(set, 2)];
}

}  // namespace

// Opens the file selector and notes its window and purpose in the tool. Null means that one is
// already open or that creation failed; in both cases the tool's state is unchanged.
t_Window *OpenTextureSelector(t_Window *window, const char *title, const char *ok, const char *cancel,
                              const char *folder, const char *name, uint32_t kind, T_TEXTURE_TOOL *tool,
                              uint32_t patternset)
{
    if (tool == nullptr || tool->selector != nullptr) {
        return nullptr;
    }
    T_TEXSEL_INIT init{};
    init.owner = window;
    init.item = kind;
    init.title = title;
    init.folder = folder;
    init.name = name;
    init.ok = ok;
    init.cancel = cancel;
    init.patterns = PatternList(patternset);
    init.pattern = patternset == 1 ? "*.bnk" : "*.bmp";
    init.patternindex = patternset == 1 ? 1 : 0;
    // A configured count above 9 is cut to 9 for the selector only; the configuration keeps its
    // value.
    init.mipcount = std::min<uint32_t>(tool->config.mipcount, 9);
    init.format = tool->config.format;
    init.word14 = tool->config.selectorword;
    T_TEXSEL *sel = NewTextureSelector(&init);
    if (sel == nullptr) {
        return nullptr;
    }
    tool->selector = sel->window;
    tool->selectorkind = kind;
    return sel->window;
}

t_Window *OpenToolBitmapSelector(T_TEXTURE_TOOL *tool, const char *title, uint32_t kind, const char *folder,
                                 const char *ok, const char *pattern)
{
    if (tool == nullptr || tool->selector != nullptr) {
        return nullptr;
    }
    T_BITMAPSEL_INIT init{};
    init.owner = tool->main;
    init.item = kind;
    init.title = title;
    init.folder = folder;
    init.ok = ok;
    init.pattern = pattern;
    init.kind = kind;
    // Several files can be picked only for opening, which is why the result may arrive as one
    // string of names separated by commas.
    init.multiple = kind == SEL_OPEN ? 1 : 0;
    T_BITMAPSEL *sel = NewBitmapSelector(&init);
    if (sel == nullptr) {
        return nullptr;
    }
    tool->selector = sel->window;
    tool->selectorkind = kind;
    return sel->window;
}

// Splits the names at commas, but only when more than one was picked, so a single file called
// a,b.bmp stays whole. The count only makes that choice and does not limit the result: a comma at
// the end adds an empty last entry.
std::vector<std::string> SplitSelectorNames(const char *names, uint32_t count)
{
    std::vector<std::string> out;
    if (names == nullptr || names[0] == 0 || count == 0) {
        return out;
    }
    if (count == 1) {
        out.emplace_back(names);
        return out;
    }
    std::string one;
    for (const char *p = names;; p++) {
        if (*p == ',' || *p == 0) {
            out.push_back(one);
            one.clear();
            if (*p == 0) {
                break;
            }
        } else {
            one += *p;
        }
    }
    return out;
}

// Carries out what the selector was opened for, once for each picked name, and then forgets the
// selector so that the next can open. Folders are remembered in the configuration, in most cases
// only after the action succeeded.
void HandleSelectorResult(T_TEXTURE_TOOL *tool, uint32_t kind, const char *folder, const char *names, uint32_t count,
                          uint32_t filetype)
{
    T_TEXTURE_TOOL_CONFIG &c = tool->config;
    c.filetype = uint16_t(filetype);
    t_Window *selector = tool->selector;
    for (const std::string &name : SplitSelectorNames(names, count)) {
        // An empty or one-character name ends the whole loop, not just its own turn, so names
        // behind it are not handled.
        if (name.size() <= 1) {
            break;
        }
        const std::string path = MakeFilename(folder != nullptr ? folder : "", name.c_str());
        switch (kind) {
        case SEL_OPEN:
            if (filetype == 4) {
                T_TEXTURE_BANK *bank = LoadTextureBankFromSelector(GetFileSelector(selector), TEXTURE_BANK_OPEN);
                if (OpenBankDocument(tool, bank, path.c_str(), TEXTURE_NEW_VIEW_FLAGS) != nullptr) {
                    AddRecent(tool, path.c_str(), RECENT_BANKS);
                    SetFolder(&c.banks, folder);
                } else if (bank != nullptr) {
                    RemoveResource(&bank->resource);
                }
            } else {
                auto *b = reinterpret_cast<T_BITMAP *>(
                    OpenResource(&_BitmapBase.bitmaps, path.c_str(), TEXTURE_BITMAP_OPEN, 0));
                if (t_Window *w = OpenImageDocument(tool, b, path.c_str())) {
                    AddRecent(tool, path.c_str(), RECENT_TEXTURES);
                    SetFolder(&c.bitmaps, folder);
                    ActivateDocument(w);
                } else if (b != nullptr) {
                    RemoveResource(&b->resource);
                }
            }
            break;
        case SEL_FONT: {
            auto *f = reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, path.c_str(), TEXTURE_FONT_OPEN, 1));
            if (OpenFontDocument(tool, f, path.c_str()) != nullptr) {
                AddRecent(tool, path.c_str(), RECENT_FONTS);
                SetFolder(&c.fonts, folder);
            } else if (f != nullptr) {
                RemoveResource(&f->resource);
            }
            break;
        }
        case SEL_BANK_SAVE_AS:
            if (T_TEXTURE_DOC *doc = ActiveOf(tool, TEXDOC_BANK)) {
                std::string target = path;
                // The extension is added only when the name has no dot at all: walls becomes
                // walls.bnk, while walls.old is kept as typed.
                if (std::strchr(name.c_str(), '.') == nullptr) {
                    target += ".bnk";
                }
                // Folder, names and modified mark change only after a successful save, so a
                // failure leaves the document under its old name and still marked as changed.
                if (SaveResourceAsSafe(static_cast<T_RESOURCE *>(doc->resource), target.c_str()) != 0) {
                    SetFolder(&c.banks, folder);
                    RenameDocument(doc->window, target.c_str());
                }
            }
            break;
        case SEL_TEXTURE_SAVE_AS:
            if (T_TEXTURE_DOC *doc = ActiveOf(tool, TEXDOC_TEXTURE)) {
                if (SaveResourceAsSafe(static_cast<T_RESOURCE *>(doc->resource), path.c_str()) != 0) {
                    SetFolder(&c.textures, folder);
                    RenameDocument(doc->window, path.c_str());
                }
            }
            break;
        case SEL_MIP_SAVE:
            if (T_TEXTURE_DOC *doc = ActiveOf(tool, TEXDOC_TEXTURE)) {
                SaveMipLevels(doc->window, path.c_str());
                SetFolder(&c.textures, folder);
            }
            break;
        case SEL_ALPHA: {
            auto *b = reinterpret_cast<T_BITMAP *>(OpenResource(&_BitmapBase.bitmaps, path.c_str(), TEXTURE_BITMAP_OPEN, 0));
            if (b != nullptr) {
                if (T_TEXTURE_DOC *doc = ActiveOf(tool, TEXDOC_TEXTURE)) {
                    ApplyAlphaMask(doc->window, b);
                }
                // The mask bitmap is needed only during the call above and is released whether or
                // not a texture was active.
                RemoveResource(&b->resource);
                SetFolder(&c.bitmaps, folder);
            }
            break;
        }
        case SEL_FILM: {
            auto *b = reinterpret_cast<T_BITMAP *>(OpenResource(&_BitmapBase.bitmaps, path.c_str(), TEXTURE_BITMAP_OPEN, 0));
            if (OpenFilmDocument(tool, b, path.c_str()) != nullptr) {
                SetFolder(&c.bitmaps, folder);
            } else if (b != nullptr) {
                RemoveResource(&b->resource);
            }
            break;
        }
        case SEL_RAW:
            if (T_TEXTURE_DOC *doc = ActiveOf(tool, TEXDOC_TEXTURE)) {
                LoadRawData(doc, path.c_str());
                OpenRawSearchWindow(doc->window);
            }
            break;
        default:
            break;
        }
    }
    // This has to wait until the loop is done, because opening a bank reads from the selector
    // window on the way.
    ForgetSelector(tool);
}
