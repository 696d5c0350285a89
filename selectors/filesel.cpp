// The file selector window: its requester, state handler and gadgets, and its callback.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/requester.h"
#include "selectors/filesel.h"
#include "selectors/texts.h"

namespace {

// Opens a requester window, attaches the selector state to it as a named handler, and fills it
// with gadgets for name, pattern, drive and folder. NewFileSelector enters the start folder, sets
// up the state, builds the bottom gadgets and offers the remaining area to the installed selection
// handler; without a view from it, the drive box and file list are made. FileSelectorMsg then
// finds the state from the window for each message and passes results to the state's callback or
// the requester's owner. Either may close the window, so the state is looked up again after such
// calls before it is used.
constexpr int16_t kX = 320, kY = 32, kWidth = 400, kHeight = 300;   // pixels
constexpr uint32_t kWindowFlags = WF_CLOSE | WF_RESIZE | WF_TITLE | WF_MOVE;
constexpr uint32_t kCallbackMask = IDCMP_KEY | IDCMP_WINDOW_RESIZE | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                                   IDCMP_REQUESTER_PREVIEW | IDCMP_REQUESTER_TERMINATE;
static_assert(kWindowFlags == 0x3C && kCallbackMask == 0x14C050);
// Before the gadget handler in the window's list: the records the state's release frees
// are let go of while their gadgets still exist.
constexpr int16_t kStatePriority = 1;
constexpr int16_t kButtonWidth = 75, kFieldWidth = 160;   // pixels
constexpr uint32_t kOkItem = 0x8001, kCancelItem = 0x8002, kThirdItem = 0x8008;
// Items from here up belong to the selector itself: the tail of FileSelectorMsg keeps them from
// the owner, while lower codes it does not know are sent on.
constexpr uint32_t kOwnItems = 0x9000;

// Acts on deletion alone. The cast holds because the handler is the first member of
// T_FILE_SELECTOR, so both pointers have the same address.
uintptr_t StateCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *state = reinterpret_cast<T_FILE_SELECTOR *>(handler);
        if (state->release != nullptr) {
            // The pointer is cleared before the call, so a release that leads back here finds null
            // and the record is not freed twice.
            const t_FileSelectorRelease release = state->release;
            state->release = nullptr;
            release(state);
        }
        state->list = nullptr;
    }
    return 0;
}

// A gadget, or the type record of the types with contents.
void *MakeAny(t_Window *window, const char *name, T_GADGETOBJECTINIT &init)
{
    return CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init);
}

t_gadget *Make(t_Window *window, const char *name, T_GADGETOBJECTINIT &init)
{
    return static_cast<t_gadget *>(MakeAny(window, name, init));
}

// An entry is made like a gadget, but entry_list names the box record it joins; that record is
// what MakeAny returns for a drop box, not the gadget.
void AddDropBoxEntry(t_Window *window, void *box, const char *text, T_TEXTURE_BANK *bank, uint16_t icon,
                     uint16_t type = GADGET_TYPE_DROP_BOX)
{
    T_GADGETOBJECTINIT init{};
    init.type = type;
    init.entry_list = box;
    init.icon_bank = bank;
    init.icon = icon;
    CreateObject(&window->gadgets->handler, const_cast<char *>(text), &init);
}

// The initial name: its part after the last backslash or slash.
const char *BareName(const char *name)
{
    // Without a separator the whole name is kept. "dir\sub/a.txt" gives "a.txt", and "dir\" gives
    // an empty string. The name must not be null; NewFileSelector checks that.
    const char *bare = name;
    for (const char *p = name; *p != 0; p++) {
        if (*p == '\\' || *p == '/') {
            bare = p + 1;
        }
    }
    return bare;
}

// The labels, the name field, the pattern box and the buttons, along the bottom.
void AddBottomGadgets(t_Window *window, T_FILE_SELECTOR *state, const T_FILE_REQUESTER_INIT *init,
                      int16_t &secondy)
{
    const int16_t fontheight = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT));
    const int16_t firsty = 4;
    // With the from-bottom flag, y counts upwards from the window's lower edge, so the second row
    // lies above the first. A font height of 12 puts it at 4 + 12 + 6 = 22. The caller needs this
    // value to size the file list.
    secondy = int16_t(firsty + fontheight + 6);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_TEXT;
    g.flags = GADGET_FLAGS_FROM_BOTTOM | GADGET_FLAGS_AUTOSIZE;
    g.x = 4, g.y = firsty;
    // Each label that is made adds its height and a gap to the bottom margin on top of what the
    // caller asked for. Two labels 12 high add 18 and 28, so a margin of 0 becomes 46.
    if (const t_gadget *label = Make(window, SelectorText(&SelectorFileTexts, 0), g)) {
        state->bottommargin = uint16_t(state->bottommargin + label->height + 6);
    }
    g.y = secondy;
    if (const t_gadget *label = Make(window, SelectorText(&SelectorFileTexts, 1), g)) {
        state->bottommargin = uint16_t(state->bottommargin + label->height + 16);
    }

    g = {};
    g.type = GADGET_TYPE_STRING;
    g.flags = GADGET_FLAGS_FROM_BOTTOM;
    g.x = 50, g.y = firsty;
    g.base_width = kFieldWidth;
    g.item_code = FILESEL_ITEM_NAME;
    // The limit here counts characters and the one in words[0] counts bytes: 127 characters of up
    // to four UTF-8 bytes and the terminator make the 509 bytes of the name buffer.
    g.max = FILESEL_NAME_CHARS;
    g.data = state->name;
    g.words[0] = sizeof(state->name);
    Make(window, "Name String", g);

    g = {};
    g.type = GADGET_TYPE_DROP_BOX;
    g.flags = GADGET_FLAGS_FROM_BOTTOM;
    g.x = 50, g.y = secondy;
    g.base_width = kFieldWidth;
    g.item_code = FILESEL_ITEM_PATTERNS;
    // The init record counts patterns from 1 and the box from 0, so index 3 selects entry 2. Index
    // 0 means no choice from the list, and the box then starts at its first entry.
    const bool listed = init->patterns != nullptr && init->patternindex != 0;
    g.init_val = listed ? int32_t(init->patternindex - 1) : 0;
    void *box = MakeAny(window, "Dropbox", g);
    if (box != nullptr) {
        if (init->patterns != nullptr) {
            // The list ends in a node whose succ is null; that node is no entry, so the loop stops
            // on it rather than adding it.
            for (t_Node *n = init->patterns->head; n != nullptr && n->succ != nullptr; n = n->succ) {
                AddDropBoxEntry(window, box, n->name != nullptr ? n->name : "", nullptr, 0);
            }
        } else {
            // The box gets the state's pattern as its one entry, so the pattern must be set before
            // these gadgets are made.
            AddDropBoxEntry(window, box, state->pattern, nullptr, 0);
        }
    }

    g = {};
    g.type = GADGET_TYPE_BUTTON;
    g.flags = GADGET_FLAGS_FROM_BOTTOM | GADGET_FLAGS_FROM_RIGHT | GADGET_FLAGS_AUTOSIZE;
    g.base_width = kButtonWidth;
    g.x = 4, g.y = secondy;
    if (init->ok != nullptr) {
        g.item_code = kOkItem;
        const t_gadget *ok = Make(window, init->ok, g);
        // The third button depends on the OK button's label, because it is placed from that
        // button's right edge. An OK button 75 wide puts it at 4 + 75 + 8 = 87 from the right.
        if (init->third != nullptr) {
            g.item_code = kThirdItem;
            g.x = int16_t(4 + (ok != nullptr ? ok->width : kButtonWidth) + 8);
            Make(window, init->third, g);
        }
    }
    if (init->cancel != nullptr) {
        g.x = 4, g.y = firsty;
        g.item_code = kCancelItem;
        Make(window, init->cancel, g);
    }
}

// The drives, the parent button, the current folder and the file list.
void AddListGadgets(t_Window *window, T_FILE_SELECTOR *state, int16_t secondy)
{
    T_TEXTURE_BANK *icons = _IntBase.prefs.iconbank;
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_BUTTON;
    g.flags = GADGET_FLAGS_ICON;
    g.x = 100, g.y = 5, g.base_width = 24, g.base_height = 18;
    g.item_code = FILESEL_ITEM_PARENT;
    g.icon_bank = icons;
    g.icon = FILESEL_PARENT_ICON;
    g.hover_text = SelectorText(&SelectorFileTexts, 2);
    Make(window, "", g);

    g = {};
    g.type = GADGET_TYPE_STRING;
    g.flags = GADGET_FLAGS_PASSIVE;
    g.x = 5, g.y = 26, g.base_width = kFieldWidth;
    g.max = FILESEL_FOLDER_SIZE - 1;
    g.data = state->folder;
    g.words[0] = sizeof(state->folder);
    Make(window, "", g);

    // Drives are listed in the drive list's order; the current one is found by its number.
    const uint32_t currentdrive = GetCurrentDrive();
    // Counts positions in the same order in which the entries are added below, so the index found
    // here selects the right entry. If no drive matches, it stays at the first.
    int32_t current = 0, index = 0;
    for (T_DISK_DRIVE *d = GetFirstDrive(); d != nullptr && d->node.succ != nullptr; d = GetNextDrive(d), index++) {
        current = d->number == currentdrive ? index : current;
    }
    g = {};
    g.type = GADGET_TYPE_DROP_BOX;
    g.flags = GADGET_FLAGS_ICON;
    g.x = 5, g.y = 5, g.base_width = 80, g.base_height = 16;
    g.item_code = FILESEL_ITEM_DRIVES;
    g.init_val = current;
    if (void *box = MakeAny(window, "Dropbox", g)) {
        for (T_DISK_DRIVE *d = GetFirstDrive(); d != nullptr && d->node.succ != nullptr; d = GetNextDrive(d)) {
            char text[64];
            // Drive numbers start at 1 for A, so number 3 gives 3 + 64 = 67, the letter C. A long
            // drive name is cut to fit the buffer.
            std::snprintf(text, sizeof(text), "%s (%c:)", d->node.name != nullptr ? d->node.name : "",
                          char(d->number + 64));
            AddDropBoxEntry(window, box, text, icons, FILESEL_FOLDER_ICON);
        }
    }

    g = {};
    g.type = GADGET_TYPE_LIST_BOX;
    g.flags = GADGET_FLAGS_ICON;
    g.x = 5, g.y = 50, g.base_width = kFieldWidth;
    // From the user area's height: the window's would reach over the pattern box.
    const int32_t height = window->user.h > 0 ? window->user.h : window->pos.h;
    // Leaves room for the gadgets above the list and the rows below it: a height of 300 and a
    // second row at 22 give 198. The floor of 16 keeps a small window from producing a negative
    // height, which would wrap in the unsigned field.
    g.base_height = uint16_t(std::max(height - secondy - 80, 16));
    g.item_code = FILESEL_ITEM_LIST;
    state->list = static_cast<T_LIST_BOX *>(MakeAny(window, "List Box", g));
    if (state->list != nullptr && (state->flags & FILESEL_MULTIPLE) != 0) {
        SetListBoxFlags(state->list, uint16_t(state->list->flags | LISTBOX_MULTIPLE));
    }
}

// The external view's place in the user area, between the margins: sized from the window's
// outer height it reached over the name field and the OK button.
T_RPOS ViewArea(const t_Window *window, const T_FILE_SELECTOR *state)
{
    // A user area without a size falls back to the window's outer size.
    const int32_t w = window->user.w > 0 ? window->user.w : window->pos.w;
    const int32_t h = window->user.h > 0 ? window->user.h : window->pos.h;
    T_RPOS area{};
    area.x = 4;
    area.y = int16_t(state->topmargin + 4);
    area.w = int16_t(std::max(w - state->rightmargin - 8, 16));
    // With a height of 300, a bottom margin of 46 and no top margin this gives 246, which leaves 4
    // pixels free above and below. The lower bound of 16 covers margins larger than the window.
    area.h = int16_t(std::max(h - state->bottommargin - state->topmargin - 8, 16));
    return area;
}

void *CallSelection(void *record, uint32_t command)
{
    // Without an installed handler the answer is null, which NewFileSelector takes as no external
    // view.
    return _IntBase.selection != nullptr ? _IntBase.selection(record, command) : nullptr;
}

void Callback(t_Window *window, T_FILE_SELECTOR *state, uint32_t item, uint32_t message, void *data)
{
    if (state->callback != nullptr) {
        state->callback(window, item, message, data);
    }
}

t_Window *OwnerOf(t_Window *window)
{
    const T_REQUESTER *r = GetRequester(window);
    // The owner may have been closed while the selector was open, so its pointer is checked
    // against the known windows before each use.
    return r != nullptr && IsWindow(r->owner) ? r->owner : nullptr;
}

void SendToOwner(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (t_Window *owner = OwnerOf(window)) {
        SendWindowMessage(owner, item, message, data);
    }
}

// Backspace and the parent button.
void GoToParent(t_Window *window, T_FILE_SELECTOR *state)
{
    // With an external view the folder change is left to the handler that drew it; the state's own
    // folder routine is not called.
    if (state->external != 0) {
        T_SELECTION_VIEW_PARENT record{state->view};
        CallSelection(&record, SELECTION_PARENT);
        return;
    }
    EnterFileSelectorFolder(state, "..");
}

// As a click on OK, then the callback hears OK while the window is still there.
void ChooseAsOk(t_Window *window, uint32_t item)
{
    SendWindowMessage(window, kOkItem, ACT_LMOUSE_UP, nullptr);
    // The OK item makes FileSelectorMsg close the window, and the state goes with it. The old
    // pointer can't be relied on after the message, so the state is fetched anew and the callback
    // is skipped when it is gone.
    if (T_FILE_SELECTOR *state = GetFileSelector(window)) {
        Callback(window, state, item, ACT_REQUESTER_OK, state);
    }
}

void ListMessage(t_Window *window, T_FILE_SELECTOR *state, uint32_t item, uint32_t message)
{
    // The message carries no entry, so the one under the list's cursor is taken. An empty list or
    // an entry without text ends here.
    T_LISTBOX_ENTRY *e = state->list != nullptr ? GetListBoxEntry(state->list, state->list->current) : nullptr;
    if (e == nullptr || e->text == nullptr) {
        return;
    }
    const bool folder = (e->flags & LISTENTRY_FOLDER) != 0;
    // A single click on a file takes its name and lets the owner preview it. A single click on a
    // folder does nothing; it takes a double click to enter one.
    if (message == ACT_LMOUSE_DOWN && !folder) {
        // A name that does not fit leaves the state unchanged, and no preview is sent for it.
        if (SetFileSelectorName(state, e->text)) {
            SendToOwner(window, state->item, ACT_REQUESTER_PREVIEW, state);
        }
    } else if (message == ACT_LMOUSE_DBL && folder) {
        // The entry goes with the refresh: the name is copied first.
        char name[FILESEL_NAME_SIZE];
        std::snprintf(name, sizeof(name), "%s", e->text);
        EnterFileSelectorFolder(state, name);
    } else if (message == ACT_LMOUSE_DBL && SetFileSelectorName(state, e->text)) {
        ChooseAsOk(window, item);
    }
}

void PatternMessage(t_Window *window, T_FILE_SELECTOR *state, t_gadget *box)
{
    // The box is searched for by its item code when the message carries no gadget.
    const T_DROP_BOX *db = GetDropBox(box != nullptr ? box : FindGadgetByItemCode(window, FILESEL_ITEM_PATTERNS));
    if (db == nullptr) {
        return;
    }
    auto *entry = reinterpret_cast<T_DROPBOX_ENTRY *>(StepListEntries(const_cast<t_List *>(&db->contents), uint32_t(db->current)));
    if (entry == nullptr || entry->node.succ == nullptr || entry->text.text == nullptr) {
        return;
    }
    // Back to counting from 1, as in the init record: the box's entry 0 is stored as 1.
    state->patternindex = uint32_t(db->current + 1);
    // An external view gets the pattern text directly and state->pattern stays as it was. For the
    // built-in list the state's pattern is changed first, because the refresh lists by it; a
    // pattern that does not fit leaves the list alone.
    if (state->external != 0) {
        RefreshSelectionView(window, state, entry->text.text);
    } else if (SetFileSelectorPattern(state, entry->text.text)) {
        RefreshFileList(state);
    }
}

void DriveMessage(T_FILE_SELECTOR *state, t_gadget *box)
{
    const T_DROP_BOX *db = GetDropBox(box);
    // The box position serves as the index into the drive list, which works because AddListGadgets
    // added the entries in that list's order.
    const T_DISK_DRIVE *d = db != nullptr ? GetDriveByIndex(uint32_t(db->current)) : nullptr;
    if (d != nullptr && d->node.succ != nullptr) {
        EnterFileSelectorDrive(state, d->number);
    }
}

const char *CurrentPatternText(t_Window *window, const T_FILE_SELECTOR *state)
{
    const T_DROP_BOX *db = GetDropBox(FindGadgetByItemCode(window, FILESEL_ITEM_PATTERNS));
    // The box's text comes first because with an external view a newly picked pattern is not
    // copied to the state.
    if (db != nullptr && db->currenttext != nullptr) {
        return db->currenttext;
    }
    return state->pattern;
}

}  // namespace

// ---- the window ----------------------------------------------------------------------------

T_FILE_SELECTOR *GetFileSelector(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    t_Node *n = FindNode(window->handlers.head, FILESEL_HANDLER_NAME);
    // The search can end on the list's closing node, whose succ is null; that counts as not found.
    // The cast relies on the handler, and its node, standing first in the state.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_FILE_SELECTOR *>(n) : nullptr;
}

t_Window *NewFileSelector(T_FILE_REQUESTER_INIT *init)
{
    if (init == nullptr) {
        return nullptr;
    }
    T_REQUESTER_INIT r{};
    r.owner = init->owner;
    r.x = kX, r.y = kY, r.w = kWidth, r.h = kHeight;
    r.flags = kWindowFlags;
    r.item = uint32_t(init->item);
    r.name = init->title;
    r.callback = FileSelectorMsg;
    r.mask = kCallbackMask;
    r.options = init->reqflags;
    T_REQUESTER *requester = NewRequester(&r);
    if (requester == nullptr) {
        return nullptr;
    }
    t_Window *window = requester->window;
    if (init->folder != nullptr) {
        const char *folder = init->folder;
        // A drive letter switches the drive before the path is entered. Clearing bit 0x20 makes
        // the letter upper case: 'c' (0x63) becomes 'C' (0x43), and 67 - 64 gives drive 3.
        if (folder[0] != 0 && folder[1] == ':') {
            const char letter = char(folder[0] & ~0x20);
            SetCurrentDrive(uint32_t(letter - 64));
        }
        // A folder that can't be entered is only logged; the selector then opens on whatever
        // folder is current.
        if (!SetCurrentPath(folder)) {
            myprintf(1, "NewFileSelector: can't enter %s", folder);
        }
    }
    auto *state = reinterpret_cast<T_FILE_SELECTOR *>(NewHandler(&window->handlers, StateCommand, nullptr,
                                                                   FILESEL_HANDLER_NAME, kStatePriority,
                                                                   sizeof(T_FILE_SELECTOR),
                                                                   reinterpret_cast<uintptr_t>(window)));
    // From here on a failure has to close the requester, since the window is already open.
    if (state == nullptr || window->gadgets == nullptr) {
        myprintf(0, "NewFileSelector: out of memory");
        CloseRequester(window);
        return nullptr;
    }
    if (!GetCurrentPath(state->folder, sizeof(state->folder))) {
        // A current folder too long for the state: the root of its drive serves instead.
        SetCurrentDrive(GetCurrentDrive() != 0 ? GetCurrentDrive() : 3);
        GetCurrentPath(state->folder, sizeof(state->folder));
        myprintf(1, "NewFileSelector: the current folder is too long; %s instead", state->folder);
    }
    // The results the owner hears (OK, cancel) carry the state, as the previews do.
    requester->data = state;
    state->flags = uint32_t(init->flags);
    state->item = uint32_t(init->item);
    state->callback = init->callback;
    state->userdata = init->userdata;
    state->patternindex = uint32_t(init->patternindex);
    state->topmargin = init->topmargin;
    state->bottommargin = init->bottommargin;
    if (init->name != nullptr) {
        SetFileSelectorName(state, BareName(init->name));
    }
    const char *pattern = init->pattern != nullptr ? init->pattern : "*.*";
    // The indexed pattern wins over the pattern text. An index past the end of the list, or a node
    // without a name, falls back to that text or to "*.*".
    if (init->patterns != nullptr && init->patternindex != 0) {
        const t_Node *n = StepListEntries(init->patterns, uint32_t(init->patternindex - 1));
        pattern = n != nullptr && n->succ != nullptr && n->name != nullptr ? n->name : pattern;
    }
    // A pattern longer than the state's buffer is refused, and the catch-all takes its place.
    if (!SetFileSelectorPattern(state, pattern)) {
        SetFileSelectorPattern(state, "*.*");
    }

    int16_t secondy = 0;
    // Must come before ViewArea, because the labels enlarge the bottom margin that ViewArea
    // subtracts.
    AddBottomGadgets(window, state, init, secondy);
    const T_RPOS area = ViewArea(window, state);
    T_SELECTION_VIEW_INIT view{window, state->folder, area.x, area.y, area.w, area.h, state->name, 128, 256, state->flags};
    state->view = CallSelection(&view, SELECTION_CREATE);
    // The handle decides who shows the files for the life of the window: the refresh, parent and
    // pattern paths all test this field.
    state->external = state->view != nullptr ? 1 : 0;
    if (state->external == 0) {
        AddListGadgets(window, state, secondy);
        RefreshFileList(state);
    }
    SizeWindow(window, window->pos.w, window->pos.h);
    // The opening size becomes the minimum, so the gadgets placed for it are not squeezed
    // together.
    window->minw = uint16_t(window->pos.w);
    window->minh = uint16_t(window->pos.h);
    return window;
}

void GenerateRequesterPreview(t_Window *window)
{
    if (T_FILE_SELECTOR *state = GetFileSelector(window)) {
        SendToOwner(window, state->item, ACT_REQUESTER_PREVIEW, state);
    }
}

void RefreshSelectionView(t_Window *window, T_FILE_SELECTOR *state, const char *pattern)
{
    if (!IsWindow(window) || state == nullptr || state->external == 0) {
        return;
    }
    const T_RPOS place = ViewArea(window, state);
    T_SELECTION_VIEW_AREA area{state->view, window, place.x, place.y, place.w, place.h, pattern};
    CallSelection(&area, SELECTION_AREA);
}

// ---- the callback ----------------------------------------------------------------------------

uint32_t FileSelectorMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    // No state means the window is not, or not yet, a complete selector, as with messages sent
    // while the requester is still being made; these are ignored.
    T_FILE_SELECTOR *state = GetFileSelector(window);
    if (state == nullptr) {
        return 0;
    }
    // These messages are settled by their kind before the item is looked at, since for a key the
    // item is a key code and could be mistaken for a gadget's.
    switch (message) {
    case ACT_KEY:
        if (item == KEYCODE_BACKSPACE) {
            GoToParent(window, state);
        } else if (item == KEYCODE_ESCAPE) {
            // The owner is told before the window closes, because the message carries the state
            // and the state ends with the window.
            SendToOwner(window, state->item, ACT_REQUESTER_CANCEL, state);
            CloseRequester(window);
        }
        return 0;
    case ACT_WINDOW_RESIZE:
        RefreshSelectionView(window, state, CurrentPatternText(window, state));
        return 0;
    case ACT_REQUESTER_OK:
    case ACT_REQUESTER_CANCEL:
        Callback(window, state, item, message, data);
        return 0;
    case ACT_REQUESTER_TERMINATE:
        if (state->external != 0 && window->gadgets != nullptr) {
            RestoreGadgetList(window->gadgets);
        }
        Callback(window, state, item, message, data);
        return 0;
    default:
        break;
    }
    // Used by the pattern and drive cases alone, where the data is the gadget or null; for results
    // it can be the selector state.
    auto *gadget = static_cast<t_gadget *>(data);
    switch (item) {
    case FILESEL_ITEM_NAME:
        if (message == ACT_LMOUSE_DBL) {
            ChooseAsOk(window, state->item);
        }
        return 0;
    case FILESEL_ITEM_PATTERNS:
        if (message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DOWN || message == ACT_LMOUSE_DBL) {
            PatternMessage(window, state, gadget);
        }
        return 0;
    case FILESEL_ITEM_PARENT:
        GoToParent(window, state);
        return 0;
    case FILESEL_ITEM_LIST:
        ListMessage(window, state, state->item, message);
        return 0;
    case FILESEL_ITEM_DRIVES:
        DriveMessage(state, gadget != nullptr ? gadget : FindGadgetByItemCode(window, FILESEL_ITEM_DRIVES));
        return 0;
    case FILESEL_ITEM_CALLBACK:
        Callback(window, state, item, message, data);
        return 0;
    case kOkItem:
    case kCancelItem:
        // The callback runs first, while the window and the state it may read still exist. Nothing
        // may touch the state after the close.
        Callback(window, state, item, message, data);
        CloseRequester(window);
        return 0;
    case kThirdItem: {
        // The item code is copied out first because the callback may close the window and take the
        // state with it. Unlike OK and cancel, this button does not close the window here.
        const uint32_t result = state->item;
        Callback(window, state, item, message, data);
        if (T_FILE_SELECTOR *still = GetFileSelector(window)) {
            SendToOwner(window, result, FILESEL_RESULT_THIRD, still);
        }
        return 0;
    }
    default:
        break;
    }
    // The gadgets of the selectors built on this one report to their callback.
    if (item < kOwnItems) {
        SendToOwner(window, item, message, data);
    }
    // The owner may have closed the window on that message, so the state is looked up again.
    if (T_FILE_SELECTOR *still = GetFileSelector(window)) {
        Callback(window, still, item, message, data);
    }
    return 0;
}
