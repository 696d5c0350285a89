// The Finder application: its module-wide opening and closing, its windows of four kinds,
// the display modes, the menus and their commands, the settings window, the selection hook
// of the windowing module and the registration (or, in the plug-in build, the export).
#include "tools/finder/finder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "application/toolsetup.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/mtext.h"
#include "gadget/drawhelpers.h"
#include "gadget/gadget.h"
#include "gadget/string.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/msgbox.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/colour.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/limner.h"
#include "selectors/filesel.h"
#include "session/session.h"
#include "tools/finder/finderprivate.h"
#include "tools/finder/projectupdate.h"
#include "tools/toolshell/toolshell.h"

namespace {

// kName serves as the tool's and the application's name, as the name a window is created with, and
// as the name ForgetWindow puts back when the title buffer goes. FinderOf compares a handler's
// name with kHandlerName, so the string NewHandler gets and the one tested there must stay the
// same.
constexpr const char *kName = "Finder";
constexpr const char *kSetup = "AppFinder";
constexpr const char *kHandlerName = "Finder";
constexpr uint32_t kTexts = 47;
constexpr uint16_t kIconBankOpen = 0x1CC;      // shared, owned name, locked
constexpr int16_t kHeaderPri = -128, kToolBarPri = -48;
// One bit of the configuration's options. The settings window's check box starts from it and
// SettingsMessage writes it back, leaving the other bits alone.
constexpr uint32_t kOptionSameWindow = 1;
constexpr uint32_t kAboutCode = 65280;
constexpr uint32_t kAboutFlags = 64;
// The first three are item codes of gadgets in the settings window. kSettingsConfirm is handed to
// the message box and comes back as the item of ACT_REQUESTER_OK.
constexpr uint32_t kSettingsClose = 2, kSettingsApply = 6, kSettingsCheck = 1, kSettingsConfirm = 0xF100;

// The fixed properties of one kind of window. flags, mask and icon go into the window's creation
// record, while viewflags and state become the starting values of the T_FINDER. mode is not read
// for a normal window, which takes its mode from the configuration.
struct T_KIND {
    uint16_t kind;
    uint32_t flags, mask;
    uint16_t icon;
    uint16_t mode;
    uint16_t viewflags;
    uint32_t state;
};

// By the creation record's start kind.
const T_KIND kKinds[4] = {
    {FINDER_NORMAL, 0x511FC, 0x47D4, 4, 2, FINDER_HEADER_LINE | FINDER_TOOL_BAR, 0},
    {FINDER_DESKTOP, 3, 0x4754, 2, 0, 0, 0x2 | FINDERS_FREE | 0x10 | FINDERS_NEW_WINDOW},
    {FINDER_STRIP, 0xA48, 0x4754, 0, 4, FINDER_AUTO_ARRANGE, 0x10 | FINDERS_NO_BOX | FINDERS_NEW_WINDOW},
    {FINDER_SELECTION, 0xA00, 0x4757, 0, 2, FINDER_AUTO_ARRANGE | FINDER_TOOL_BAR, 0x10 | 0x200 | FINDERS_STAY},
};

// Module-wide: from the first opening to the last closing.
T_TOOL tool{kName, kSetup};
// Raised in one place, at the end of a successful OpenFinderWindow, so a failed opening never has
// to take it back. Close and the handler's HCMD_DELETE lower it, and whichever brings it to zero
// also closes the module.
uint32_t openwindows = 0;
bool moduleopen = false;
T_TEXTURE_BANK *walkericons = nullptr;   // for the inspector's entries of the folder records
t_List contextmenus;               // the free-standing menu handler of the context menus
// True while contextmenus is an initialised list. The functions that build or free context menus
// test it before touching the list.
bool contextmade = false;
t_Window *selectionparent = nullptr;   // the requester a selection window is opened in
// The last item RunItem was given, kept for FinderLastItem even when the item had no case of its
// own.
uint32_t lastitem = 0;
// One settings window serves all Finders. settingsopener is the Finder it was opened from: its
// view becomes the defaults when the settings window ends, and ForgetWindow clears both pointers
// if that Finder goes first.
t_Window *settingswindow = nullptr;
T_FINDER *settingsopener = nullptr;

// text is a number in the tool's text table, and item is the code the column is created with in
// the divider.
struct T_DIVIDER_COLUMN {
    uint32_t text;
    uint32_t item;
};
// A folder's columns until the first fill gives the place's own.
const T_DIVIDER_COLUMN kColumns[] = {{10, FINDER_ITEM_SORT_NAME}, {14, FINDER_ITEM_SORT_SIZE2},
                                     {11, FINDER_ITEM_SORT_OTHER}, {15, 181}};

// The heights of both bands and of the tool bar's gadgets come from here, so they agree with each
// other. Without a gadget font the height is 13, which gives a header band of 17, a tool bar band
// of 25 and tool bar gadgets of 19.
uint16_t FontHeight()
{
    const T_FONT *font = _IntBase.prefs.GADGET_FONT;
    return font != nullptr ? font->height : 13;
}

// The application's definition may name its own icon bank; a null record, state, definition or
// name falls back to the default bank. Each bank opened here is given back with RemoveResource:
// the module's in CloseModule, a window's in ForgetWindow or on the failing paths of
// OpenFinderWindow.
T_TEXTURE_BANK *OpenBank(const T_CREATE_APPLICATION *record)
{
    const APPLICATION_STATE *state = record != nullptr ? record->state : nullptr;
    const T_APPLICATION_DEF *def = state != nullptr ? state->definition : nullptr;
    const char *name = def != nullptr && def->iconbank.text != nullptr ? def->iconbank.text : "AppFinderIcons";
    if (_LimnerBase.display == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<T_TEXTURE_BANK *>(OpenResource(&_LimnerBase.display->banks, name, kIconBankOpen, 0));
}

// ---- the module ------------------------------------------------------------------------------------------

bool OpenModule()
{
    // The set-up comes first because the saved records are read from it. When it fails nothing
    // else has been opened, so the function can return false with nothing to undo.
    tool.setup = OpenToolSetupOf(kSetup, FINDER_CONFIG_SIZE);
    if (tool.setup == nullptr) {
        myprintf(0, "Finder could not open configuration file, finder cannot open");
        return false;
    }
    walkericons = OpenBank(nullptr);
    finderstate::Open(walkericons);
    InstallShortcutType();
    // From here on file requesters can get their view from the Finder. CloseModule takes the hook
    // out again.
    SetIntuitionSelectionHandler(FinderSelectionHook);
    InstallToolTexts(&tool, kName, kTexts);
    RegisterFinderObjectHandlers();
    // Reads back the block that StoreBlock wrote into the set-up at an earlier close.
    finderstate::Load(static_cast<const uint8_t *>(tool.setup->config), tool.setup->configsize);
    if (!contextmade) {
        InitList(&contextmenus, "finder context menus", nullptr, 0);
        contextmade = true;
    }
    // Set last: until now FinderSetup answers null, even though tool.setup is already filled.
    moduleopen = true;
    return true;
}

void FreeContextMenus()
{
    // Without an initialised list there is nothing to walk. Otherwise handlers are taken off the
    // head until the list is empty, and clearing contextmade makes the next OpenModule initialise
    // the list again.
    if (!contextmade) {
        return;
    }
    while (t_Node *n = SubHead(&contextmenus)) {
        DelHandler(reinterpret_cast<t_Handler *>(n));
    }
    contextmade = false;
}

// The serialised records become the set-up's block; the set-up is saved with the window.
void StoreBlock()
{
    // An empty block is not written, so the set-up keeps the block it had. The write changes the
    // set-up's configuration; saving it is left to the caller. This has to run before CloseModule,
    // which closes the state the records are collected from and clears tool.setup.
    const std::vector<uint8_t> block = MakeFinderBlock(CollectFinderState());
    if (!block.empty() && tool.setup != nullptr) {
        WriteToolConfig(tool.setup, block.data(), uint32_t(block.size()));
    }
}

// Undoes OpenModule but does not release the set-up: it merely clears tool.setup. A caller must
// copy that pointer beforehand and then save or remove the resource itself, as Close, HCMD_DELETE
// and the giveup path of OpenFinderWindow do.
void CloseModule()
{
    RemoveFinderObjectHandlers();
    RemoveShortcutType();
    // Another module may have installed its own hook since, and that one must stay.
    if (_IntBase.selection == FinderSelectionHook) {
        SetIntuitionSelectionHandler(nullptr);
    }
    finderstate::Close();
    if (walkericons != nullptr) {
        RemoveResource(&walkericons->resource);
        walkericons = nullptr;
    }
    FreeContextMenus();
    FreeMText(&tool.texts);
    // The freed texts are replaced by an empty record, so the next InstallToolTexts does not start
    // from stale pointers.
    tool.texts = T_MTEXT{};
    tool.setup = nullptr;
    moduleopen = false;
}

// A press on one of the view's objects (the topmost under the point).
bool ObjectAt(T_FINDER *f, int16_t x, int16_t y)
{
    // Objects that are not displayed or lie out of view are passed over, so a press where such an
    // object would be still counts as a press on the background and can start a selection box.
    for (t_gadget *g : FinderObjects(f)) {
        if ((g->flags & (GADGET_FLAGS_NO_DISPLAY | GADGET_FLAGS_OUT_OF_VIEW)) == 0 &&
            GadgetCollisionCheck(f->window, g, x, y, 0) != 0) {
            return true;
        }
    }
    return false;
}

// ---- the window's parts ------------------------------------------------------------------------------------

void HeaderRebuild(t_Window *, t_Handler *handler, T_RPOS *rect)
{
    // A band height of zero marks the band as absent, and drawing tests for it. Otherwise the band
    // is cut from the top of the rectangle: with a font height of 13 the band is 17, so a
    // rectangle with y 20 and h 200 becomes y 37 and h 183. A rectangle lower than the band ends
    // with height 0, not a negative one.
    auto *f = reinterpret_cast<T_FINDER *>(handler);
    f->headerband[3] = 0;
    if ((f->viewflags & FINDER_HEADER_LINE) == 0) {
        return;
    }
    const int16_t band = int16_t(FontHeight() + 4);
    f->headerband[0] = rect->x, f->headerband[1] = rect->y, f->headerband[2] = rect->w, f->headerband[3] = band;
    rect->y = int16_t(rect->y + band);
    rect->h = int16_t(rect->h > band ? rect->h - band : 0);
}

void ToolBarRebuild(t_Window *, t_Handler *handler, T_RPOS *rect)
{
    // Works like HeaderRebuild with a taller band. The gadgets are the font height plus 6 and
    // start 3 below the band's top, so in a band of the font height plus 12 another 3 remain
    // beneath them: 3 + 19 + 3 = 25 for a font height of 13.
    auto *f = reinterpret_cast<T_FINDER *>(handler);
    f->toolbarband[3] = 0;
    if ((f->viewflags & FINDER_TOOL_BAR) == 0) {
        return;
    }
    const int16_t band = int16_t(FontHeight() + 12);
    f->toolbarband[0] = rect->x, f->toolbarband[1] = rect->y, f->toolbarband[2] = rect->w, f->toolbarband[3] = band;
    rect->y = int16_t(rect->y + band);
    rect->h = int16_t(rect->h > band ? rect->h - band : 0);
}

// Setting the current mode again recomputes what depends on the columns: in details mode the label
// width comes from the first column. Without a folder record the list mode, 2, is used.
void DividerChanged(t_Window *window)
{
    if (T_FINDER *f = FinderOf(window)) {
        SetFinderDisplayMode(f, f->dir != nullptr ? f->dir->mode : 2);
    }
}

// The gadget is looked up by its item code after creation, so the code must be unique in the
// window or another gadget could be returned. The window needs its gadget handler first; without
// one the result is null.
t_gadget *MakeGadget(t_Window *window, const char *name, T_GADGETOBJECTINIT &init)
{
    if (window->gadgets == nullptr) {
        return nullptr;
    }
    CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init);
    return FindGadgetByItemCode(window, init.item_code);
}

void MakeToolBar(T_FINDER *f)
{
    std::snprintf(f->pathedit, sizeof(f->pathedit), "%s", f->path.text != nullptr ? f->path.text : "");
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_BUTTON;
    g.item_code = FINDER_ITEM_PARENT;
    g.base_width = 20;
    g.base_height = uint16_t(FontHeight() + 6);
    g.icon = NO_ICON;
    g.text = "..";
    f->parentbutton = MakeGadget(f->window, "Parent", g);
    g = {};
    g.type = GADGET_TYPE_STRING;
    g.item_code = FINDER_ITEM_PATH;
    g.base_height = uint16_t(FontHeight() + 6);
    // The field edits f->pathedit in place, so the buffer has to live as long as the gadget. It is
    // part of the T_FINDER for that reason, and the limit leaves room for the closing zero.
    g.max = FINDER_PATH_CHARS - 1;
    g.data = f->pathedit;
    g.words[0] = sizeof(f->pathedit);
    f->pathfield = MakeGadget(f->window, "Path", g);
    // The tool bar lies above the user area, where the gadget handler lays nothing out: its
    // gadgets live in their own list, drawn, placed and pressed by the Finder.
    for (t_gadget *made : {f->parentbutton, f->pathfield}) {
        if (made != nullptr) {
            // A node can be in one list at a time, so the gadget is unlinked from the gadget
            // handler before it joins the Finder's own list.
            SubNode(&made->node);
            AddTail(&f->toolbar, &made->node);
        }
    }
}

// Back into the gadget handler, which frees them with the window.
void ReturnToolBar(T_FINDER *f)
{
    // ForgetWindow calls this before the window goes. If the window or its gadget handler is no
    // longer there, there is nothing to return the gadgets to.
    if (!IsWindow(f->window) || f->window->gadgets == nullptr) {
        return;
    }
    while (t_Node *n = SubHead(&f->toolbar)) {
        AddTail(&f->window->gadgets->gadgets, n);
    }
    // Layout, drawing and hit testing all check these pointers for null, so after this none of
    // them touches a gadget the gadget handler may free.
    f->parentbutton = f->pathfield = nullptr;
}

// The tool bar's gadget under a press, when the bar is shown.
t_gadget *ToolBarGadgetAt(T_FINDER *f, int16_t x, int16_t y)
{
    // The gadget handler no longer has these gadgets in its list, so the Finder tests their screen
    // rectangles itself. A hidden bar gives no hit, whatever rectangles were left from its last
    // showing.
    if ((f->viewflags & FINDER_TOOL_BAR) == 0 || f->toolbarband[3] == 0) {
        return nullptr;
    }
    for (t_gadget *g : {f->parentbutton, f->pathfield}) {
        if (g != nullptr && PointBoxColl(&g->screen, x, y) != 0) {
            return g;
        }
    }
    return nullptr;
}

// The tool bar's gadgets placed in its band, the path field taking the width right of the
// parent button.
void LayoutToolBar(T_FINDER *f)
{
    // For a band at x 0 with width 300 the parent button covers 2 to 22, and the path field starts
    // at 26 with width 300 - 24 - 6 = 270, ending at 296. In a very narrow window the field keeps
    // a width of 16. When the bar is hidden both gadgets get the no-display flag.
    const bool shown = (f->viewflags & FINDER_TOOL_BAR) != 0 && f->toolbarband[3] != 0;
    const int16_t *b = f->toolbarband;
    const int16_t height = int16_t(FontHeight() + 6);
    if (t_gadget *g = f->parentbutton) {
        g->flags = shown ? g->flags & ~GADGET_FLAGS_NO_DISPLAY : g->flags | GADGET_FLAGS_NO_DISPLAY;
        g->width = 20, g->height = uint16_t(height);
        g->screen = {int16_t(b[0] + 2), int16_t(b[1] + 3), 20, height};
    }
    if (t_gadget *g = f->pathfield) {
        g->flags = shown ? g->flags & ~GADGET_FLAGS_NO_DISPLAY : g->flags | GADGET_FLAGS_NO_DISPLAY;
        const int16_t width = int16_t(b[2] - 24 - 6);
        g->width = uint16_t(width > 16 ? width : 16), g->height = uint16_t(height);
        g->screen = {int16_t(b[0] + 26), int16_t(b[1] + 3), int16_t(g->width), height};
    }
}

// The path field's cursor at the end of its text, nothing selected: after the text was
// replaced under it.
void ResetPathField(T_FINDER *f)
{
    T_STRING_GADGET *r = f->pathfield != nullptr ? GetStringGadget(f->pathfield) : nullptr;
    if (r == nullptr || r->text == nullptr) {
        return;
    }
    // Needed whenever f->pathedit is overwritten: a cursor left from a longer text would lie past
    // the new end. The first visible character goes back to 0 before the field is scrolled to the
    // cursor, so a long path shows its end.
    r->typed = 0;
    r->first = 0;
    r->anchor = r->mark = r->cursor = StringLength(r->text);
    ScrollStringToCursor(f->pathfield, r);
}

// Typing goes to the path field from a press in it until a press elsewhere, Tab or Escape.
void TypeIntoPathField(T_FINDER *f, bool on)
{
    t_gadget *g = f->pathfield;
    // A call that changes nothing returns at once, so the mouse, refresh and context code can call
    // this without checking first, and text being typed is not reset by a second press in the
    // field.
    if (g == nullptr || f->pathtyping == on) {
        return;
    }
    f->pathtyping = on;
    if (on) {
        // The keys come here first, before the menu strip takes Shift and a letter; no
        // gadget of the view keeps them meanwhile.
        SetCurrentGadget(f->window, nullptr);
        g->flags |= GADGET_FLAGS_CURRENT;
        SetKeyFocus(&f->handler);
    } else {
        // Unless Enter took it, what was typed is dropped: the field shows the folder again.
        std::snprintf(f->pathedit, sizeof(f->pathedit), "%s", f->path.text != nullptr ? f->path.text : "");
        ResetPathField(f);
        g->flags &= ~uint32_t(GADGET_FLAGS_CURRENT);
        // The focus is given up only while this handler still holds it; otherwise a menu or window
        // that has taken it meanwhile would lose its keys.
        if (_IntBase.keyfocus == &f->handler) {
            SetKeyFocus(nullptr);
        }
    }
}

bool ToolBarShown(const T_FINDER *f)
{
    return (f->viewflags & FINDER_TOOL_BAR) != 0 && f->toolbarband[3] != 0;
}

// A key while the path field types: edited there; Escape and Tab end the typing.
uint32_t PathFieldKey(T_FINDER *f, const T_KEY_MSG *key)
{
    // Set while a key is passed on through DispatchWindowKey. If that dispatch brings the key back
    // to this handler, the function returns 0 and does not handle it a second time.
    static bool forwarding = false;
    t_gadget *g = f->pathfield;
    if (forwarding || !f->pathtyping || g == nullptr) {
        return 0;
    }
    // Read before anything can end the typing, because TypeIntoPathField gives up the focus and
    // forward would then take the key for an unfocused one.
    const bool focused = _IntBase.keyfocus == &f->handler;
    // What the field does not take goes the window's way, past the field.
    const auto forward = [&]() -> uint32_t {
        // Without the key focus the key came by the window's ordinary way, so answering 0 is
        // enough and dispatching it again would deliver it twice.
        if (!focused) {
            return 0;
        }
        forwarding = true;
        // The dispatcher takes a message it may write to, while the key here is const, so it gets
        // a copy.
        T_KEY_MSG copy = *key;
        const uint32_t taken = DispatchWindowKey(f->window, &copy);
        forwarding = false;
        return taken;
    };
    // The bar may have been switched off while the field was typing. The typing ends, and the key
    // still goes on to the window.
    if (!ToolBarShown(f)) {
        TypeIntoPathField(f, false);
        return forward();
    }
    if (key->code == KEYCODE_ESCAPE || key->code == KEYCODE_TAB) {
        TypeIntoPathField(f, false);
        return 1;
    }
    // A gadget's control function takes mouse messages, so the key is wrapped as one: the key code
    // stands in the type, the position is 0, and QUAL_KEYBOARD marks its origin. The gadget flag
    // says the same and is set just for the length of the call.
    T_MOUSE_MSG message = {0, 0, uint16_t(key->qualifier | QUAL_KEYBOARD), key->code};
    g->flags |= GADGET_FLAGS_FROM_KEYBOARD;
    const uint32_t used = g->control(f->window, g, &message);
    g->flags &= ~uint32_t(GADGET_FLAGS_FROM_KEYBOARD);
    // Up, Down, Alt+F4... are the window's.
    return used != 0 ? used : forward();
}

void MakeDivider(T_FINDER *f)
{
    // The columns start 64 wide; OpenFinderWindow then applies the folder record's widths. If no
    // divider can be made f->divider stays null, and its later users test for that.
    f->divider = NewDividerHandler(f->window, DividerChanged);
    if (f->divider == nullptr) {
        return;
    }
    for (const T_DIVIDER_COLUMN &c : kColumns) {
        T_DIVIDER_INIT init{c.item, 64};
        CreateObject(f->divider, const_cast<char *>(FinderText(c.text)), &init);
    }
}

// The entry's text comes from the tool's text table. The init record is shared by the whole menu
// build, so the key is cleared afterwards; otherwise a following entry that sets no key of its own
// could inherit this one.
void Item(T_TOOL_MENU *m, uint32_t text, uint32_t code, char key)
{
    m->init.type = MENU_ITEM;
    m->init.itemcode = code;
    m->init.key = uint8_t(key);
    CreateObject(&m->menus->handler, const_cast<char *>(FinderText(text)), &m->init);
    m->init.key = 0;
}

// The same as Item for a text given directly and not by number.
void NamedItem(T_TOOL_MENU *m, const char *text, uint32_t code, char key)
{
    m->init.type = MENU_ITEM;
    m->init.itemcode = code;
    m->init.key = uint8_t(key);
    CreateObject(&m->menus->handler, const_cast<char *>(text), &m->init);
    m->init.key = 0;
}

void BuildMenus(T_FINDER *f, APPLICATION_STATE *state)
{
    T_TOOL_MENU m;
    if (!BeginToolMenu(&m, f->window, state)) {
        return;
    }
    ToolMenuTitle(&m, FinderText(16), FINDER_MENU_FILE, 'F');
    NamedItem(&m, "Reset file dates", FINDER_ITEM_RESET_DATES, 'R');
    NamedItem(&m, "Delete Odd Files", FINDER_ITEM_DELETE_ODD, 'D');
    ToolMenuSeparator(&m);
    Item(&m, 17, FINDER_ITEM_CLOSE, 'x');
    ToolMenuTitle(&m, FinderText(18), FINDER_MENU_EDIT, 'E');
    Item(&m, 19, FINDER_ITEM_SELECT_ALL, 'A');
    Item(&m, 20, FINDER_ITEM_INVERT, 'I');
    ToolMenuTitle(&m, FinderText(21), FINDER_MENU_VIEW, 'V');
    Item(&m, 23, FINDER_ITEM_LARGE, 'L');
    Item(&m, 24, FINDER_ITEM_SMALL, 'm');
    Item(&m, 25, FINDER_ITEM_LIST, 'i');
    Item(&m, 26, FINDER_ITEM_DETAILS, 'D');
    ToolMenuSeparator(&m);
    ToolSubMenu(&m, FinderText(27), FINDER_ITEM_SORT_MENU, 'D');
    Item(&m, 28, FINDER_ITEM_SORT_NAME, 0);
    Item(&m, 29, FINDER_ITEM_SORT_OTHER, 0);
    EndToolSubMenu(&m);
    // Detaches the following entries from the sort submenu, so Arrange and the rest are not
    // created inside it.
    m.init.parent = nullptr;
    Item(&m, 30, FINDER_ITEM_ARRANGE, 'A');
    ToolMenuSeparator(&m);
    NamedItem(&m, "Header line", FINDER_ITEM_HEADER, 'H');
    NamedItem(&m, "Tool bar", FINDER_ITEM_TOOL_BAR, 'T');
    ToolMenuSeparator(&m);
    Item(&m, 31, FINDER_ITEM_SETTINGS, 'S');
    // The project commands are offered in normal windows alone; the other kinds have no Tools
    // menu.
    if (f->kind == FINDER_NORMAL) {
        ToolMenuTitle(&m, "Tools", FINDER_MENU_TOOLS, 'T');
        NamedItem(&m, "Update project to database", FINDER_ITEM_PROJECT_DB, 'U');
        NamedItem(&m, "Make update", FINDER_ITEM_PROJECT_UPDATE, 'M');
    }
    ToolMenuTitle(&m, FinderText(32), FINDER_MENU_HELP, 'H');
    Item(&m, 33, FINDER_ITEM_ABOUT, 'A');
    // Only a normal window shows its strip; the others keep it for the keys.
    if (f->kind != FINDER_NORMAL) {
        HideMenuStrip(f->window);
    }
}

// Sets or clears one flag bit and keeps the others. An entry the menu lacks is passed over, so
// callers need not know what was built.
void SetMark(T_MENU_HANDLER *menus, uint32_t code, uint16_t bit, bool on)
{
    if (t_Menu *item = FindMenuInHandler(menus, code)) {
        item->flags = uint16_t(on ? item->flags | bit : item->flags & ~bit);
    }
}

void RefreshMarks(T_FINDER *f)
{
    T_MENU_HANDLER *menus = FindMenuHandler(f->window);
    if (menus == nullptr || f->dir == nullptr) {
        return;
    }
    // Mode 4 has no menu entry, so with it none of the four display entries is checked. Arrange is
    // disabled in modes 2 and 3, the same two in which RunItem refuses to toggle it.
    const uint16_t mode = f->dir->mode;
    const uint32_t modes[4] = {FINDER_ITEM_LARGE, FINDER_ITEM_SMALL, FINDER_ITEM_LIST, FINDER_ITEM_DETAILS};
    for (uint16_t i = 0; i < 4; i++) {
        SetMark(menus, modes[i], MENUF_CHECKED, mode == i);
    }
    SetMark(menus, FINDER_ITEM_ARRANGE, MENUF_CHECKED, (f->viewflags & FINDER_AUTO_ARRANGE) != 0);
    SetMark(menus, FINDER_ITEM_ARRANGE, MENUF_DISABLED, mode == 2 || mode == 3);
    SetMark(menus, FINDER_ITEM_HEADER, MENUF_CHECKED, (f->viewflags & FINDER_HEADER_LINE) != 0);
    SetMark(menus, FINDER_ITEM_TOOL_BAR, MENUF_CHECKED, (f->viewflags & FINDER_TOOL_BAR) != 0);
}

t_Menu *ContextMenu(T_FINDER *f)
{
    // Each call builds a new menu handler on the module's list, and FreeContextMenus deletes those
    // still there when the module closes. The result is null while the module's list is not ready.
    t_Handler *menus = contextmade ? CreateMenuHandler(&contextmenus, f) : nullptr;
    if (menus == nullptr) {
        return nullptr;
    }
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    init.type = MENU_TITLE;
    init.itemcode = 0;
    CreateObject(menus, const_cast<char *>("finder context menu"), &init);
    // The title is taken from init straight after its creation, because the same record is reused
    // for the entries that follow. It is the title that OpenToolContextMenu later needs.
    t_Menu *title = init.menu;
    init.type = MENU_SUBMENU;
    init.itemcode = 0;
    // The submenu's creation returns the list its entries belong in. It stays the parent for the
    // four display modes and is cleared before the separator, which belongs to the top level
    // again.
    init.parent = static_cast<t_List *>(CreateObject(menus, const_cast<char *>("Display"), &init));
    const struct {
        const char *text;
        uint32_t code;
    } modes[] = {{"Large icons", FINDER_ITEM_LARGE}, {"Small icons", FINDER_ITEM_SMALL}, {"List", FINDER_ITEM_LIST},
                 {"Details", FINDER_ITEM_DETAILS}};
    for (const auto &m : modes) {
        init.type = MENU_ITEM;
        init.itemcode = m.code;
        CreateObject(menus, const_cast<char *>(m.text), &init);
    }
    init.parent = nullptr;
    init.type = MENU_SEPARATOR;
    init.itemcode = 0;
    CreateObject(menus, const_cast<char *>(""), &init);
    init.type = MENU_ITEM;
    init.itemcode = FINDER_ITEM_CONTEXT;
    CreateObject(menus, const_cast<char *>(FinderText(9)), &init);
    return title;
}

}  // namespace

void RetitleFinder(T_FINDER *f)
{
    // The last part of the path is found in a local copy, so f->path keeps its full text for the
    // hover title. The window's name then points at f->title, which is part of the handler's
    // memory; that is why ForgetWindow puts a constant name back.
    char copy[sizeof(f->title)];
    std::snprintf(copy, sizeof(copy), "%s", f->path.text != nullptr ? f->path.text : "");
    std::snprintf(f->title, sizeof(f->title), "%s", GetPathPartial(copy));
    f->window->node.name = f->title;
    SetTitleBarHoverTitle(f->window, f->path.text);
}

namespace {

void Retitle(T_FINDER *f)
{
    RetitleFinder(f);
}

}  // namespace

void OpenFinderDropMenu(T_FINDER *f, int16_t x, int16_t y)
{
    t_Handler *menus = contextmade ? CreateMenuHandler(&contextmenus, f) : nullptr;
    if (menus == nullptr) {
        return;
    }
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    init.type = MENU_TITLE;
    CreateObject(menus, const_cast<char *>("finder drop menu"), &init);
    t_Menu *title = init.menu;
    // Over an object that has its own handler, that handler decides what can be done with the
    // drop; elsewhere the handler of the folder shown decides.
    T_FINDER_HANDLER *h = f->droptarget != nullptr && FinderObjectOf(f->droptarget) != nullptr
                              ? FinderObjectOf(f->droptarget)->handler
                              : f->objects;
    // The entry matching the action chosen during the drag. With any other action it is 0, and
    // since entries with item 0 are skipped below, nothing gets marked.
    const uint32_t wanted = f->dropaction == FINDER_ACT_COPY       ? uint32_t(FINDER_ITEM_COPY_HERE)
                            : f->dropaction == FINDER_ACT_MOVE     ? uint32_t(FINDER_ITEM_MOVE_HERE)
                            : f->dropaction == FINDER_ACT_SHORTCUT ? uint32_t(FINDER_ITEM_SHORTCUT_HERE)
                                                                   : 0u;
    // The handler is asked for entries 0 to 7 by index. An index it declines, or answers without
    // an item or text, is skipped and does not end the loop, so entries may have gaps.
    for (uint32_t i = 0; i < 8; i++) {
        T_FINDER_ENTRY entry{0, nullptr, i};
        if (CallFinderHandler(h, f->window, FINDER_CMD_MENU_ENTRY, &entry) == 0 || entry.item == 0 ||
            entry.text == nullptr) {
            continue;
        }
        init.type = MENU_ITEM;
        init.itemcode = entry.item;
        t_Menu *made = static_cast<t_Menu *>(CreateObject(menus, const_cast<char *>(entry.text), &init));
        // The default action's entry is marked.
        if (made != nullptr && entry.item == wanted) {
            made->flags |= MENUF_CHECKED;
        }
    }
    init.type = MENU_SEPARATOR;
    init.itemcode = 0;
    CreateObject(menus, const_cast<char *>(""), &init);
    init.type = MENU_ITEM;
    // Cancel carries the context item code. While f->dropsource is set, FinderMessage passes that
    // code to FinderDropMenuPick along with the copy, move and shortcut picks.
    init.itemcode = FINDER_ITEM_CONTEXT;
    CreateObject(menus, const_cast<char *>("Cancel"), &init);
    OpenToolContextMenu(f->window, title, x, y, "finder drop menu");
}

namespace {

// Keeps the copies of the path in step: f->path, the tool bar's edit buffer and, when a state is
// given, the application's command line. Retitle comes last because it reads f->path. The path
// must not point into f->pathedit, which is written here.
void SetPath(T_FINDER *f, const char *path, APPLICATION_STATE *state)
{
    AllocString(path, &f->path);
    std::snprintf(f->pathedit, sizeof(f->pathedit), "%s", path != nullptr ? path : "");
    if (state != nullptr) {
        SetApplicationCommandLine(state, f->path.text);
    }
    Retitle(f);
}

APPLICATION_STATE *StateOf(t_Window *window)
{
    // The list ends with a node whose succ is null; it is not a state and must not be read as one.
    // The result is null when no state holds the window, which SetPath accepts.
    for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *state = reinterpret_cast<APPLICATION_STATE *>(n);
        if (state->window == window) {
            return state;
        }
    }
    return nullptr;
}

// The window showing the folder, when a Finder of the application shows it.
t_Window *ShowingFolder(const char *name, const char *path)
{
    for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *state = reinterpret_cast<APPLICATION_STATE *>(n);
        if (n->name == nullptr || name == nullptr || std::strcmp(n->name, name) != 0) {
            continue;
        }
        // A state can outlive its window: a new session's window manager freed the old windows.
        T_FINDER *f = IsOpenWindow(state->window) ? FinderOf(state->window) : nullptr;
        // Selection windows are left out, so a requester's view never stands in for a normal
        // window. States under a different application name are skipped above, so the search stays
        // within one named application.
        if (f != nullptr && f->kind != FINDER_SELECTION && FinderSamePath(f->path.text, path)) {
            return state->window;
        }
    }
    return nullptr;
}

// The record brought up to date at the close (or the session's close).
void UpdateRecord(T_FINDER *f)
{
    if (f->dir == nullptr) {
        return;
    }
    // True while the window still shows the folder it was opened with. A window that has moved
    // elsewhere leaves the records alone at an ordinary close and writes one only when the session
    // closes.
    const bool first = FinderSamePath(f->path.text, f->initialpath.text);
    if (!first && _SessionBase.state != SESSION_CLOSING) {
        return;
    }
    T_FINDER_DIR *dir = f->dir;
    if (!first) {
        // For a moved window the record of the folder now shown is fetched and gets the view's
        // sort and mode, since f->dir still belongs to another folder.
        T_FINDER_DIR *fresh = TakeFinderDir(f->path.text);
        if (fresh != nullptr && fresh != dir) {
            fresh->sort = dir->sort;
            fresh->mode = dir->mode;
            dir = fresh;
        }
    }
    // Position, size and background colour are remembered for normal windows only; view flags and
    // column widths are stored for every kind.
    if (f->kind == FINDER_NORMAL) {
        dir->rect[0] = f->window->pos.x;
        dir->rect[1] = f->window->pos.y;
        dir->rect[2] = f->window->pos.w;
        dir->rect[3] = f->window->pos.h;
        dir->colour = f->window->UserAreaColour;
    }
    dir->viewflags = f->viewflags;
    if (f->divider != nullptr) {
        WriteDividerPosToTable(f->divider, dir->columns, FINDER_COLUMNS);
    }
    StoreFinderPlaces(f);
}

// Shared by Close and by a deletion without a close. It releases what the Finder holds but leaves
// the window itself, so the tool bar's gadgets can go back to a gadget handler that still exists.
void ForgetWindow(T_FINDER *f)
{
    ReturnToolBar(f);
    FreeFinderObjects(f);
    FreeString(&f->path);
    FreeString(&f->initialpath);
    if (f->iconbank != nullptr) {
        RemoveResource(&f->iconbank->resource);
        f->iconbank = nullptr;
    }
    if (settingsopener == f) {
        // Cleared before the settings window is removed, so that a terminate message arriving
        // there would find no opener whose view could be made the defaults.
        settingsopener = nullptr;
        if (IsWindow(settingswindow)) {
            RemoveWindow(settingswindow);
        }
        settingswindow = nullptr;
    }
    if (IsWindow(f->window)) {
        f->window->node.name = const_cast<char *>(kName);
    }
    // Marks the T_FINDER as finished. FinderOf and FinderRefresh ignore it from now on, and the
    // later HCMD_DELETE does not count the window down a second time.
    f->identifier = 0;
}

// The record is updated first because that needs the path, divider and window position that
// ForgetWindow lets go. With windows 3 to 2 the records are stored and the set-up saved while the
// module stays open; with 1 to 0 the module closes too.
void Close(t_Window *window, T_FINDER *f)
{
    UpdateRecord(f);
    ForgetWindow(f);
    window->appdata = nullptr;
    if (openwindows > 0) {
        openwindows--;
    }
    if (openwindows > 0) {
        // The desktop and the icon strip outlive every other Finder, often to the program's
        // end: the records are written at each close, not only at the last one.
        StoreBlock();
        if (tool.setup != nullptr) {
            SaveResource(&tool.setup->resource);
        }
        CloseSessionApplication(window);
        return;
    }
    StoreBlock();
    // CloseModule clears tool.setup, so the pointer is kept here for the save that follows.
    T_TOOL_SETUP *setup = tool.setup;
    CloseModule();
    SaveAndCloseSessionApplication(window, setup);
}

// ---- settings -------------------------------------------------------------------------------------------------

uint32_t SettingsMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    (void)data;
    switch (message) {
    case ACT_TERMINATE:
        // Ending the settings window turns the opener's current view into the defaults for
        // folders. If the opener has closed already, nothing is changed.
        if (settingsopener != nullptr) {
            MakeFinderDefaults(settingsopener);
        }
        settingsopener = nullptr;
        settingswindow = nullptr;
        RemoveWindow(window);
        return 1;
    case ACT_REQUESTER_OK:
        if (item == kSettingsConfirm && settingsopener != nullptr) {
            ApplyFinderSettingsToAll(settingsopener);
        }
        return 1;
    default:
        break;
    }
    // High message numbers are turned away before the item is looked at, so such a message cannot
    // be taken for a press on a gadget with the same item code.
    if (message >= 0x8000) {
        return 0;
    }
    switch (item) {
    case kSettingsClose:
        // The button goes through the terminate message, so it takes over the defaults just as any
        // other way of closing the window does.
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
        return 1;
    case kSettingsApply:
        NewMsgBox(window, FinderText(38), FinderText(40), 0, kSettingsConfirm, nullptr);
        return 1;
    case kSettingsCheck:
        if (t_gadget *check = FindGadgetByItemCode(window, kSettingsCheck)) {
            // The check box is on when its typedata is not null. Only this bit is exchanged:
            // options of 6 become 7 when checked and stay 6 when not.
            const uint32_t on = check->typedata != nullptr ? kOptionSameWindow : 0;
            FinderConfig()->options = uint16_t((FinderConfig()->options & ~kOptionSameWindow) | on);
        }
        return 1;
    default:
        return 0;
    }
}

void OpenSettings(T_FINDER *f)
{
    // A second request brings the open settings window forward. Its opener stays the Finder that
    // opened it first, even when the request comes from another.
    if (IsWindow(settingswindow)) {
        ISetActiveWindow(settingswindow);
        return;
    }
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        return;
    }
    T_WINDOWOBJINIT init{};
    init.x = int16_t(f->window->pos.x + 24);
    init.y = int16_t(f->window->pos.y + 24);
    init.w = 240;
    init.h = 110;
    init.flags = 0x1FC & ~uint32_t(WF_RESIZE | WF_MAXIMISE | WF_MINIMISE);
    init.idcmp = 0x4004 | 0x4000;
    init.icon = 0;
    init.icon_bank = f->iconbank;
    init.message = SettingsMessage;
    settingswindow =
        static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(FinderText(41)), &init));
    if (!IsWindow(settingswindow)) {
        settingswindow = nullptr;
        return;
    }
    settingsopener = f;
    NewGadgetHandler(settingswindow);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_CHECK_BOX;
    g.x = 8, g.y = 8;
    g.item_code = kSettingsCheck;
    g.init_val = (FinderConfig()->options & kOptionSameWindow) != 0 ? 1 : 0;
    g.text = FinderText(42);
    g.icon = NO_ICON;
    MakeGadget(settingswindow, FinderText(42), g);
#ifndef ZVX_PLUGIN_BUILD
    // This button, and with it the way to ApplyFinderSettingsToAll, is left out of the plug-in
    // build.
    g = {};
    g.type = GADGET_TYPE_BUTTON;
    g.x = 8, g.y = 40;
    g.base_width = 150;
    g.item_code = kSettingsApply;
    g.icon = NO_ICON;
    g.text = "Apply to all finders";
    g.hover_text = "Apply these settings to all finders";
    MakeGadget(settingswindow, "Apply to all finders", g);
#endif
    g = {};
    g.type = GADGET_TYPE_BUTTON;
    g.x = 8, g.y = 70;
    g.base_width = 80;
    g.item_code = kSettingsClose;
    g.icon = NO_ICON;
    g.text = FinderText(46);
    MakeGadget(settingswindow, FinderText(46), g);
}

// ---- commands -------------------------------------------------------------------------------------------------

}  // namespace

void MoveFinderTo(T_FINDER *f, const char *path)
{
    if (f == nullptr || path == nullptr) {
        return;
    }
    // The view keeps its folder record, as the parent button always did.
    StoreFinderPlaces(f);
    SetPath(f, path, StateOf(f->window));
    f->scrollx = f->scrolly = 0;
    FillFinderView(f);
}

namespace {

// A place that cannot be entered shows nothing, in the empty view's colour.
void Rescan(T_FINDER *f)
{
    FillFinderView(f);
}

// The order matters: RecalcUserSize lets the rebuild callbacks cut the bands anew, LayoutToolBar
// then places the gadgets in the new band, and the resize message asks for a new layout of the
// objects at the next refresh.
void ToggleViewFlag(T_FINDER *f, uint16_t bit)
{
    f->viewflags ^= bit;
    RefreshMarks(f);
    RecalcUserSize(f->window);
    LayoutToolBar(f);
    SendWindowMessage(f->window, 0, ACT_WINDOW_RESIZE, nullptr);
}

// The progress window pumps host messages while a project command walks: a close request to
// a Finder meanwhile is served once the command has ended.
void RunProjectCommand(t_Window *window, uint32_t item)
{
    if (item == FINDER_ITEM_PROJECT_DB) {
        UpdateProjectDatabase();
    } else {
        MakeProjectUpdate(window);
    }
    // Still running means this call came in while another command was walking. The waiting closes
    // are left to the call that ends that command.
    if (ProjectCommandRunning()) {
        return;
    }
    // Closing a window removes its state from the list being walked, so the walk starts again from
    // the head after each one. The flag is cleared before the message is sent, so the same window
    // is not found again. With two windows waiting there are three passes, the last finding none.
    for (bool again = true; again;) {
        again = false;
        for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            T_FINDER *f = FinderOf(reinterpret_cast<APPLICATION_STATE *>(n)->window);
            if (f != nullptr && (f->state & FINDERS_CLOSE_AFTER) != 0) {
                f->state &= ~uint32_t(FINDERS_CLOSE_AFTER);
                SendWindowMessage(f->window, 0, ACT_TERMINATE, nullptr);
                again = true;
                break;
            }
        }
    }
}

void RunItem(t_Window *window, T_FINDER *f, uint32_t item)
{
    // Kept before the switch, since some commands close the window and f must not be used after
    // them.
    lastitem = item;
    switch (item) {
    case FINDER_ITEM_RESET_DATES:
        SendFinderObjectCommand(f, 21);
        break;
    case FINDER_ITEM_DELETE_ODD:
        SendFinderObjectCommand(f, 22);
        break;
    case FINDER_ITEM_CLOSE:
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
        break;
    case FINDER_ITEM_SELECT_ALL:
    case FINDER_ITEM_INVERT:
        SelectFinderObjects(f, item == FINDER_ITEM_INVERT);
        break;
    case FINDER_ITEM_LARGE:
    case FINDER_ITEM_SMALL:
    case FINDER_ITEM_LIST:
    case FINDER_ITEM_DETAILS:
        // The places are saved while they are still those of the old mode. The subtraction turns
        // an item code into a mode from 0 to 3, so the four display item codes must stay
        // consecutive and in this order.
        StoreFinderPlaces(f);
        SetFinderDisplayMode(f, uint16_t(item - FINDER_ITEM_LARGE));
        break;
    case FINDER_ITEM_ARRANGE:
        // Free arranging has no meaning in the list and details modes, so the flag is left alone
        // there. The marks are refreshed either way.
        if (f->dir != nullptr && f->dir->mode != 2 && f->dir->mode != 3) {
            f->viewflags ^= FINDER_AUTO_ARRANGE;
            RelayoutFinder(f);
        }
        RefreshMarks(f);
        break;
    case FINDER_ITEM_HEADER:
        ToggleViewFlag(f, FINDER_HEADER_LINE);
        break;
    case FINDER_ITEM_TOOL_BAR:
        ToggleViewFlag(f, FINDER_TOOL_BAR);
        break;
    case FINDER_ITEM_SETTINGS:
        OpenSettings(f);
        break;
    case FINDER_ITEM_SORT_NAME:
    case FINDER_ITEM_SORT_SIZE:
    case FINDER_ITEM_SORT_SIZE2:
        SetFinderSort(f, item);
        break;
    case FINDER_ITEM_PARENT: {
        // Before the first fill the place's handler is found by the path.
        char parent[FINDER_PATH_CHARS] = "";
        T_FINDER_HANDLER *h = f->objects != nullptr ? f->objects : FinderPlaceHandler(f->path.text);
        CallFinderHandler(h, window, FINDER_CMD_PARENT, parent);
        break;
    }
    case FINDER_ITEM_PATH: {
        // The typed text names the place; the field keeps the keys.
        const std::string typed = f->pathedit;
        SetPath(f, typed.c_str(), StateOf(window));
        ResetPathField(f);
        Rescan(f);
        break;
    }
    case FINDER_ITEM_PROJECT_DB:
    case FINDER_ITEM_PROJECT_UPDATE:
        // The window may have been closed before this returns, so neither f nor window is used
        // afterwards.
        RunProjectCommand(window, item);
        break;
    case FINDER_ITEM_ABOUT: {
        t_Window *box = NewMsgBox(window, FinderText(7), FinderText(8), kAboutFlags, kAboutCode, nullptr);
        if (box != nullptr) {
            SetMessageBoxIcon(box, window->iconbank, 0);
        }
        break;
    }
    default:
        break;
    }
}

// The selection box from the press to the pointer, dotted in the focus colour; its pattern
// walks with a counter that runs 0 to 32 once a frame.
void DrawSelectionBox(T_FINDER *f)
{
    // box[0] and box[1] hold the press, box[2] and box[3] the pointer, which can lie on either
    // side of it. A press at 100,80 with the pointer at 40,120 gives x 40, y 80, w 60 and h 40.
    int16_t at[2] = {f->box[2], f->box[3]};
    GetMouseXY(at);
    f->box[2] = at[0];
    f->box[3] = at[1];
    // Divided by 8 the counter gives the pattern steps 0 to 4: 0 to 7 give 0, 8 to 15 give 1, and
    // 32 alone gives 4 before it starts over.
    f->boxcounter = (f->boxcounter + 1) % 33;
    const T_RPOS &user = f->window->user;
    const int16_t x = std::min(f->box[0], f->box[2]), y = std::min(f->box[1], f->box[3]);
    const int16_t w = int16_t(std::abs(f->box[2] - f->box[0])), h = int16_t(std::abs(f->box[3] - f->box[1]));
    SaveWindowClip();
    // The pointer can leave the user area during the drag, so the box is clipped to it and does
    // not run over the bands or the frame.
    ClipWindow(user.x, user.y, int16_t(user.x + user.w), int16_t(user.y + user.h));
    DrawDottedBox(x, y, w, h, f->focuscolour, uint16_t(f->boxcounter / 8));
    RestoreWindowClip();
}

void FinderRefresh(t_Handler *handler)
{
    auto *f = reinterpret_cast<T_FINDER *>(handler);
    if (f->identifier != FINDER_ID) {
        return;
    }
    // The work other methods asked for through the state flags is done here, so several requests
    // between two refreshes cost one pass. Filling comes before laying out, and a layout is put
    // off while a drag runs so that objects do not move under it.
    if ((f->state & FINDERS_RESCAN) != 0) {
        Rescan(f);
    }
    if ((f->state & FINDERS_RELAYOUT) != 0 && (f->state & FINDERS_DRAG) == 0) {
        RelayoutFinder(f);
    }
    // The two bands lie outside the user area: each is drawn inside its own clip.
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const auto band = [](const int16_t *b) {
        SaveWindowClip();
        ClipWindow(b[0], b[1], int16_t(b[0] + b[2]), int16_t(b[1] + b[3]));
    };
    if (f->toolbarband[3] != 0 && (f->viewflags & FINDER_TOOL_BAR) != 0) {
        band(f->toolbarband);
        DrawRectangle(f->toolbarband[0], f->toolbarband[1], f->toolbarband[2], f->toolbarband[3], c.SYSTEM_AREA);
        // The gadget handler does not know these two, so they are drawn here, after the band's
        // background, which would otherwise cover them.
        for (t_gadget *g : {f->parentbutton, f->pathfield}) {
            if (g != nullptr && g->display != nullptr && (g->flags & GADGET_FLAGS_NO_DISPLAY) == 0) {
                g->display(f->window, g);
            }
        }
        RestoreWindowClip();
    }
    T_FONT *font = _IntBase.prefs.GADGET_FONT;
    if (f->headerband[3] != 0 && (f->viewflags & FINDER_HEADER_LINE) != 0 && font != nullptr) {
        band(f->headerband);
        DrawRectangle(f->headerband[0], f->headerband[1], f->headerband[2], f->headerband[3], c.SYSTEM_AREA);
        // The active font is shared by all drawing, so it is put back once the header text is
        // printed.
        T_FONT *const saved = _FontBase.active;
        _FontBase.active = font;
        SetConsoleColour(c.SYSTEM_TEXT);
        SetConsoleXY(int16_t(f->headerband[0] + 4), int16_t(f->headerband[1] + 2));
        Print("%s", FinderHeaderText(f).c_str());
        _FontBase.active = saved;
        RestoreWindowClip();
    }
    if ((f->state & FINDERS_BOX) != 0) {
        // Drawing reads the current pointer into f->box, so the update of the selection that
        // follows works from the same corner as the box on screen.
        DrawSelectionBox(f);
        UpdateFinderBox(f);
    }
    DrawFinderDrag(f);
    // Whatever took the keys meanwhile (a menu opened, another window) ended the typing.
    if (f->pathtyping && _IntBase.keyfocus != &f->handler) {
        TypeIntoPathField(f, false);
    }
}

}  // namespace

// ---- the display modes -----------------------------------------------------------------------------------------

const T_FINDER_MODE FinderModes[5] = {
    {32, -1, 34, 1, 64, 64, 64},
    {16, 18, 0, 2, 2048, 64, 16},
    {16, 18, 0, 2, 2048, 8, 16},
    {16, 18, 0, 0, 0, 8, 16},
    {16, 0, 0, 3, 4, 8, 16},
};

// Every change of mode goes through here, as does a change of the column widths. It copies the
// mode's measures, works out the label's width and place, and then measures the objects. The
// layout itself waits for the next refresh. A mode above 4 becomes the list mode, 2.
void SetFinderDisplayMode(T_FINDER *f, uint16_t mode)
{
    if (f == nullptr) {
        return;
    }
    if (mode > 4) {
        mode = 2;
    }
    if (f->dir != nullptr) {
        f->dir->mode = mode;
    }
    const T_FINDER_MODE &m = FinderModes[mode];
    f->iconsize = m.iconsize;
    f->labely = m.labely;
    f->style = m.style;
    f->stephx = m.stephx;
    f->stephv = m.stephv;
    if (mode == 0) {
        int16_t wh[2] = {m.labelwidth, 0};
        AdjustSizeFromFont(wh, _IntBase.prefs.GADGET_FONT);
        f->labelwidth = wh[0];
    } else if (mode == 3) {
        // In details mode the label fills the first column less 32, but never falls below 4: a
        // column of 120 gives 88, one of 30 gives 4. Without a divider the width is 4.
        const int width = f->divider != nullptr ? int(GetDividerWidth(f->divider, 0)) - 16 - 16 : 4;
        f->labelwidth = int16_t(width < 4 ? 4 : width);
    } else {
        f->labelwidth = m.labelwidth;
    }
    // A negative labelx in the table asks for a label centred on x 16, the middle of a 32 wide
    // icon. A width of 64 gives -16, so the label runs from -16 to 48.
    f->labelx = m.labelx < 0 ? int16_t(16 - f->labelwidth / 2) : m.labelx;
    if (mode <= 1) {
        f->state |= FINDERS_FREE;
    } else {
        f->state &= ~uint32_t(FINDERS_FREE);
    }
    if (f->divider != nullptr) {
        const bool shown = reinterpret_cast<T_DIVIDER_HANDLER *>(f->divider)->visible != 0;
        // The divider is shown in details mode alone. Its change callback leads back into this
        // function, so it is touched only when its visibility has to change.
        if (shown != (mode == 3)) {
            SetDividerVisible(f->divider, mode == 3 ? 1 : 0);
        }
    }
    MeasureFinderObjects(f);
    if (IsWindow(f->window)) {
        RecalcUserSize(f->window);
    }
    f->viewflags |= FINDER_RELAYOUT;
    f->state |= FINDERS_RELAYOUT;
    RefreshMarks(f);
}

void SetFinderSort(T_FINDER *f, uint32_t item)
{
    if (f == nullptr || f->dir == nullptr) {
        return;
    }
    // Choosing the order already in force reverses it and choosing it again turns it back: by
    // name, by name reversed, by name. Coming from another order always starts with the plain
    // direction. An item that is neither name nor size changes nothing.
    uint16_t &sort = f->dir->sort;
    if (item == FINDER_ITEM_SORT_NAME) {
        sort = sort == FINDER_BY_NAME ? uint16_t(FINDER_BY_NAME | FINDER_REVERSED) : uint16_t(FINDER_BY_NAME);
    } else if (item == FINDER_ITEM_SORT_SIZE || item == FINDER_ITEM_SORT_SIZE2) {
        sort = sort == FINDER_BY_SIZE ? uint16_t(FINDER_BY_SIZE | FINDER_REVERSED) : uint16_t(FINDER_BY_SIZE);
    } else {
        return;
    }
    // The objects are sorted first, so the places stored and the layout made afterwards follow the
    // new order.
    SendFinderObjectCommand(f, FINDER_CMD_SORT);
    StoreFinderPlaces(f);
    RelayoutFinder(f);
}

void ComputeFinderColours(T_FINDER *f)
{
    const uint32_t colour = IsWindow(f->window) ? f->window->UserAreaColour : _IntBase.prefs.colours.WORK_AREA;
    T_RGBA rgb;
    IntToRGBA(colour, &rgb);
    T_HSIA hsi;
    RGBToHSI(&rgb, &hsi);
    // The tint keeps the hue of the window's background and takes full saturation and intensity,
    // so it stands out against the background it is made from.
    hsi.s = 255;
    hsi.i = 255;
    HSIToRGB(&hsi, &rgb);
    const auto channel = [](float v) {
        // Rounds to the nearest whole number and clamps to 0 to 255: 200.4 gives 200 and 300 gives
        // 255. A channel that comes out as 0 is lifted to 128, so the tint has no channel that is
        // quite dark.
        const uint32_t c = v <= 0.5f ? 0 : v >= 255.0f ? 255 : uint32_t(v + 0.5f);
        return c == 0 ? 128u : c;
    };
    f->tint = 0xFF000000u | channel(rgb.r) << 16 | channel(rgb.g) << 8 | channel(rgb.b);
    // Opaque: the contrast of white inverts its alpha too.
    f->labelcolour = ContrastColourI(0xFFFFFFFF, colour) | 0xFF000000u;
    // The contrast inverts the alpha too: an opaque window would get an unseen focus.
    f->focuscolour = ContrastColourH(colour) | 0xFF000000u;
}

std::string FinderHeaderText(T_FINDER *f)
{
    // The table is data: its "%d" is replaced here, never handed to a format.
    std::string text = FinderText(f->selected == 0 ? 0 : 1);
    const std::string count = std::to_string(f->selected == 0 ? f->objectcount : f->selected);
    const size_t at = text.find("%d");
    if (at != std::string::npos) {
        text.replace(at, 2, count);
    }
    return text;
}

// Joins the names with commas and writes them, with the folder, into the requester's buffers. The
// names a.txt and b.txt give a.txt,b.txt, which needs 12 bytes with the closing zero.
bool WriteSelectionResult(T_FINDER *f, const std::vector<std::string> &names)
{
    std::string joined;
    for (const std::string &n : names) {
        joined += joined.empty() ? n : "," + n;
    }
    const std::string folder = f->path.text != nullptr ? f->path.text : "";
    // Both lengths are checked before either buffer is written, so the requester never gets new
    // names with an old folder. A buffer that was not given counts as fitting. On failure the name
    // buffer is emptied and nothing is cut short.
    const bool namefits = f->resultbuffer == nullptr || joined.size() + 1 <= f->resultsize;
    const bool folderfits = f->folderbuffer == nullptr || folder.size() + 1 <= f->foldersize;
    if (!namefits || !folderfits) {
        if (f->resultbuffer != nullptr && f->resultsize != 0) {
            f->resultbuffer[0] = 0;
        }
        myprintf(1, "Finder: the selection does not fit the requester's %s", !namefits ? "name" : "folder");
        return false;
    }
    if (f->resultbuffer != nullptr && f->resultsize != 0) {
        std::memcpy(f->resultbuffer, joined.c_str(), joined.size() + 1);
    }
    if (f->folderbuffer != nullptr && f->foldersize != 0) {
        std::memcpy(f->folderbuffer, folder.c_str(), folder.size() + 1);
    }
    // With exactly one name the requester is told at once; with several it has just the buffers.
    if (names.size() == 1 && IsWindow(f->window) && IsWindow(f->window->parent)) {
        SendWindowMessage(f->window->parent, 0, FINDER_SELECTED_ONE, nullptr);
    }
    return true;
}

void MakeFinderDefaults(T_FINDER *f)
{
    if (f == nullptr || f->dir == nullptr) {
        return;
    }
    T_FINDER_CONFIG *c = FinderConfig();
    c->mode = f->dir->mode;
    c->sort = f->dir->sort;
    // The relayout bit marks work still to do in this one window, so it is kept out of the
    // defaults.
    c->viewflags = uint16_t(f->viewflags & ~FINDER_RELAYOUT);
    // The divider holds the widths as the user last dragged them. Without one the folder record's
    // widths are the best known.
    if (f->divider != nullptr) {
        WriteDividerPosToTable(f->divider, c->columns, FINDER_COLUMNS);
    } else {
        std::memcpy(c->columns, f->dir->columns, sizeof(c->columns));
    }
}

// The defaults are set first, then the folder records are freed and each normal or selection
// window takes a record anew. Records used by the desktop and the icon strip are kept, because
// those windows go on using them.
void ApplyFinderSettingsToAll(T_FINDER *opener)
{
    MakeFinderDefaults(opener);
    std::vector<T_FINDER *> finders;
    std::vector<T_FINDER_DIR *> kept;
    for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_FINDER *f = FinderOf(reinterpret_cast<APPLICATION_STATE *>(n)->window);
        if (f == nullptr) {
            continue;
        }
        if (f->kind == FINDER_DESKTOP || f->kind == FINDER_STRIP) {
            kept.push_back(f->dir);
        } else {
            finders.push_back(f);
        }
    }
    if (t_List *list = FinderDirList()) {
        for (t_Node *n = list->head, *next = nullptr; n->succ != nullptr; n = next) {
            // The successor is read before the record is freed, since the node goes with it.
            next = n->succ;
            auto *dir = reinterpret_cast<T_FINDER_DIR *>(n);
            bool keep = false;
            for (T_FINDER_DIR *k : kept) {
                keep = keep || k == dir;
            }
            if (!keep) {
                FreeFinderDir(dir);
            }
        }
    }
    for (T_FINDER *f : finders) {
        // The old f->dir may have been freed just above, so each window must get a new record
        // before anything reads its mode or columns. The view itself is filled again at the next
        // refresh.
        f->dir = TakeFinderDir(f->path.text);
        if (f->dir != nullptr && f->divider != nullptr) {
            SetDividerSizeFromTable(f->divider, f->dir->columns, FINDER_COLUMNS);
        }
        SetFinderDisplayMode(f, f->dir != nullptr ? f->dir->mode : 2);
        f->state |= FINDERS_RESCAN;
    }
}

std::string FinderDesktopFolder()
{
#ifdef ZVX_PLUGIN_BUILD
    // The folder lies under the current session's name, which has to be a valid user name before
    // it becomes part of a path. Otherwise the result is empty.
    const char *session = _SessionBase.currentname;
    if (session == nullptr || !IsValidUserName(session)) {
        return "";
    }
    char path[512];
    std::snprintf(path, sizeof(path), "%sSessions\\%s\\Desktop",
                  _ResourceBase.systempath.text != nullptr ? _ResourceBase.systempath.text : "", session);
    return path;
#else
    // Without a user name, or when no path can be made for it, the result is an empty string.
    const char *user = _SessionBase.username[0] != 0 ? _SessionBase.username : nullptr;
    const char *path = user != nullptr ? MakeUserPath(user, "Desktop") : nullptr;
    return path != nullptr ? path : "";
#endif
}

// ---- the window ------------------------------------------------------------------------------------------------

uint32_t FinderLastItem()
{
    return lastitem;
}

T_FINDER *FinderOf(t_Window *window)
{
    // A window's appdata can belong to any application, so the handler's name is compared before
    // the memory is treated as a T_FINDER. The identifier then rules out a Finder that
    // ForgetWindow has already finished with.
    if (!IsWindow(window) || window->appdata == nullptr) {
        return nullptr;
    }
    auto *handler = static_cast<t_Handler *>(window->appdata);
    if (handler->node.name == nullptr || std::strcmp(handler->node.name, kHandlerName) != 0) {
        return nullptr;
    }
    auto *f = reinterpret_cast<T_FINDER *>(handler);
    return f->identifier == FINDER_ID ? f : nullptr;
}

uint32_t OpenFinderCount()
{
    return openwindows;
}

T_TOOL_SETUP *FinderSetup()
{
    // Null before the module has finished opening and after it has closed, so callers must be
    // ready for that.
    return moduleopen ? tool.setup : nullptr;
}

const char *FinderText(uint32_t n)
{
    return ToolText(&tool, n);
}

// Returns the new window, or null when the opening fails or when a window already shows the
// folder, which is then brought forward. The first opening opens the module as well. The view is
// not filled here: FINDERS_RESCAN leaves that to the first refresh.
t_Window *OpenFinderWindow(T_CREATE_APPLICATION *record)
{
    if (record == nullptr) {
        return nullptr;
    }
    const char *name = record->name != nullptr ? record->name : kName;
    if (openwindows == 0 && !moduleopen && !OpenModule()) {
        return nullptr;
    }
    // A start kind above 3 is treated as 0, a normal window.
    const T_KIND &k = kKinds[record->startkind <= 3 ? record->startkind : 0];
    std::string path;
    if (k.kind == FINDER_DESKTOP) {
        path = "Desktop";
    } else if (record->file != nullptr && record->file[0] != 0) {
        path = record->file;
    } else {
        path = _ResourceBase.rootpath.text != nullptr ? _ResourceBase.rootpath.text : "";
        while (!path.empty() && path.back() == '\\') {
            path.pop_back();
        }
    }
    // Each failing return after the module check goes through here. With no window open the module
    // is closed again and its set-up released without a save; while other Finders are open nothing
    // happens.
    const auto giveup = [] {
        if (openwindows == 0 && moduleopen) {
            T_TOOL_SETUP *setup = tool.setup;
            CloseModule();
            if (setup != nullptr) {
                RemoveResource(&setup->resource);
            }
        }
    };
    if (k.kind != FINDER_SELECTION) {
        if (t_Window *open = ShowingFolder(name, path.c_str())) {
            ISetActiveWindow(open);
            giveup();
            return nullptr;
        }
    }
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        giveup();
        return nullptr;
    }
    if (k.kind == FINDER_NORMAL) {
        FinderConfig()->options = 1;
        FinderConfig()->mode = 2;
    }
    T_TEXTURE_BANK *bank = OpenBank(record);
    T_WINDOWOBJINIT init{};
    init.x = record->x;
    init.y = record->y;
    init.w = record->width;
    init.h = record->height;
    init.flags = k.flags;
    init.idcmp = k.mask;
    init.icon = k.icon;
    init.icon_bank = bank;
    init.message = FinderMessage;
    if (k.kind == FINDER_STRIP || k.kind == FINDER_SELECTION) {
        // For a requester the parent is the window the selection hook noted. At any other time
        // selectionparent is null and the active window is taken.
        init.parent = selectionparent != nullptr ? selectionparent : IGetActiveWindow();
    }
    if (k.kind == FINDER_STRIP && (record->width <= 0 || record->height <= 0)) {
        init.x = 16, init.y = 1, init.w = 160, init.h = 20;
    }
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(kName), &init));
    if (!IsWindow(window) || NewGadgetHandler(window) == nullptr) {
        if (IsWindow(window)) {
            RemoveWindow(window);
        }
        if (bank != nullptr) {
            RemoveResource(&bank->resource);
        }
        giveup();
        return nullptr;
    }
    // The handler is allocated with the size of a T_FINDER and cast to it, so the handler must
    // stay the structure's first member. Its memory belongs to the window's handler list and goes
    // with the window.
    auto *f = reinterpret_cast<T_FINDER *>(NewHandler(&window->handlers, FinderCommand, FinderRefresh, kHandlerName,
                                                      0, sizeof(T_FINDER), reinterpret_cast<uintptr_t>(window)));
    if (f == nullptr) {
        RemoveWindow(window);
        if (bank != nullptr) {
            RemoveResource(&bank->resource);
        }
        giveup();
        return nullptr;
    }
    // Both appdata and the identifier are needed for FinderOf to recognise the window, so they are
    // set before the divider and menus are made, whose callbacks rely on it.
    window->appdata = f;
    f->identifier = FINDER_ID;
    f->window = window;
    f->iconbank = bank;
    f->kind = k.kind;
    f->viewflags = k.viewflags;
    f->state = k.state;
    std::snprintf(f->filter, sizeof(f->filter), "*.*");
    AllocString(path.c_str(), &f->initialpath);
    NewWindowRebuild(window, &f->handler, kHeaderPri, HeaderRebuild);
    NewWindowRebuild(window, &f->handler, kToolBarPri, ToolBarRebuild);
    MakeDivider(f);
    SetPath(f, path.c_str(), record->state);
    // The list is initialised for every kind, because ReturnToolBar walks it at each close even
    // where no tool bar was made.
    InitList(&f->toolbar, "Toolbar gadgets", nullptr, 0);
    // The desktop and the icon strip never show a tool bar.
    if (k.kind == FINDER_NORMAL || k.kind == FINDER_SELECTION) {
        MakeToolBar(f);
    }
    BuildMenus(f, record->state);
    f->dir = TakeFinderDir(path.c_str());
    if (f->dir != nullptr && f->divider != nullptr) {
        SetDividerSizeFromTable(f->divider, f->dir->columns, FINDER_COLUMNS);
    }
    if (k.kind == FINDER_NORMAL) {
        window->UserAreaColour = _IntBase.prefs.colours.WORK_AREA;
        // A placed opening keeps its place; a restored one, or one that gives no size, takes the
        // folder's.
        const bool nosize = record->width <= 0 || record->height <= 0;
        if (f->dir != nullptr && ((record->flags & 2) != 0 || nosize) && f->dir->rect[2] > 0 && f->dir->rect[3] > 0) {
            window->pos.x = f->dir->rect[0];
            window->pos.y = f->dir->rect[1];
            window->pos.w = f->dir->rect[2];
            window->pos.h = f->dir->rect[3];
        }
        // A stored colour of 0 means none was kept, and the preferences' work area colour stays.
        if (f->dir != nullptr && f->dir->colour != 0) {
            window->UserAreaColour = f->dir->colour;
        }
    } else if (k.kind == FINDER_DESKTOP) {
        window->UserAreaColour = _IntBase.prefs.colours.DESKTOP;
    } else {
        window->UserAreaColour = _IntBase.prefs.colours.WORK_AREA;
    }
    const uint16_t mode = k.kind == FINDER_NORMAL ? FinderConfig()->mode : k.mode;
    SetFinderDisplayMode(f, mode);
    // Comes after UserAreaColour is settled, since the tint, label and focus colours are all
    // worked out from it.
    ComputeFinderColours(f);
    InitTimeUnit(&f->typeclock);
    StartTimeUnit(&f->typeclock);
    f->state |= FINDERS_RESCAN;
    // The window counts as open only now that nothing more can fail. The user area is computed
    // next, so LayoutToolBar finds its band already set.
    openwindows++;
    RecalcUserSize(window);
    LayoutToolBar(f);
    return window;
}

// Ties the name to its opening function; the selection hook later loads the application under this
// same name.
void RegisterFinder()
{
    SetApplicationOpen(kName, OpenFinderWindow);
}

// The handler's side of the window: deletion, mouse, keys and changes of context, layout or
// preferences. For mouse and keys a result of 0 lets the event go on to others and 1 ends it here.
uintptr_t FinderCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    auto *f = reinterpret_cast<T_FINDER *>(handler);
    switch (command) {
    case HCMD_DELETE:
        // A window removed without its close: nothing is stored.
        if (f->identifier == FINDER_ID) {
            ForgetWindow(f);
            if (openwindows > 0 && --openwindows == 0 && moduleopen) {
                T_TOOL_SETUP *setup = tool.setup;
                CloseModule();
                if (setup != nullptr) {
                    RemoveResource(&setup->resource);
                }
            }
        }
        return 0;
    case ICMD_MOUSE: {
        const auto *mouse = reinterpret_cast<const T_MOUSE_MSG *>(block);
        // During a drag the mouse is left to the captured mouse messages, which FinderMessage
        // hands to FinderCapturedMouse.
        if (mouse == nullptr || f->identifier != FINDER_ID || !IsWindow(f->window) ||
            (f->state & FINDERS_DRAG) != 0) {
            return 0;
        }
        if ((mouse->type == ACT_WHEEL_FORWARD || mouse->type == ACT_WHEEL_BACKWARD) &&
            PointBoxColl(&f->window->user, mouse->x, mouse->y) != 0) {
            // The wheel scrolls by the mode's step: down the rows, or across the columns of the list.
            const int32_t step = mouse->type == ACT_WHEEL_FORWARD ? -1 : 1;
            const bool across = f->dir != nullptr && f->dir->mode == 2;
            ScrollFinderView(f, across ? step * int32_t(f->stephx) : 0,
                             across ? 0 : step * int32_t(f->stephv));
            return 1;
        }
        const bool press = mouse->type == ACT_LMOUSE_DOWN || mouse->type == ACT_LMOUSE_DBL ||
                           mouse->type == ACT_RMOUSE_DOWN || mouse->type == ACT_MMOUSE_DOWN;
        t_gadget *g = ToolBarGadgetAt(f, mouse->x, mouse->y);
        // A release after a press on a tool bar gadget is that gadget's wherever the pointer is.
        if (g == nullptr && mouse->type == ACT_LMOUSE_UP && f->window->trackdata != nullptr &&
            (f->window->trackdata == f->pathfield || f->window->trackdata == f->parentbutton)) {
            g = static_cast<t_gadget *>(f->window->trackdata);
        }
        // Any press decides where typing goes: in the path field it starts, anywhere else it ends.
        // This comes before the gadget's own control, so the field already has the keys when it
        // places its cursor.
        if (press) {
            TypeIntoPathField(f, g != nullptr && g == f->pathfield);
        }
        if (g != nullptr && g->control != nullptr) {
            return g->control(f->window, g, const_cast<T_MOUSE_MSG *>(mouse));
        }
        if (PointBoxColl(&f->window->user, mouse->x, mouse->y) == 0) {
            return 0;
        }
        // Presses on objects and their releases are the objects' own.
        if ((f->state & FINDERS_OBJECT_PRESS) != 0 || (press && ObjectAt(f, mouse->x, mouse->y))) {
            return 0;
        }
        if (mouse->type == ACT_RMOUSE_UP) {
            f->state &= ~uint32_t(FINDERS_BOX | FINDERS_RIGHT);
            if (t_Menu *menu = ContextMenu(f)) {
                OpenToolContextMenu(f->window, menu, mouse->x, mouse->y, "finder context menu");
            }
            return 1;
        }
        if ((f->state & FINDERS_NO_BOX) != 0) {
            return 0;
        }
        if (mouse->type == ACT_LMOUSE_DOWN || mouse->type == ACT_MMOUSE_DOWN || mouse->type == ACT_LMOUSE_DBL) {
            f->state |= FINDERS_BOX;
            // Both corners start at the press, so the box has no size until the pointer moves.
            f->box[0] = f->box[2] = mouse->x;
            f->box[1] = f->box[3] = mouse->y;
            StartFinderBox(f, mouse->qualifier);
            return 1;
        }
        if (mouse->type == ACT_LMOUSE_UP && (f->state & FINDERS_BOX) != 0) {
            // The release point is taken from the message and the selection brought up to date
            // once more, since the pointer may have moved after the last refresh.
            f->box[2] = mouse->x;
            f->box[3] = mouse->y;
            UpdateFinderBox(f);
            f->state &= ~uint32_t(FINDERS_BOX);
            f->state |= FINDERS_BOX_ONCE;
            return 1;
        }
        return 0;
    }
    case ICMD_LOOSE_CONTEXT:
        f->state &= ~uint32_t(FINDERS_BOX);
        if (f->identifier == FINDER_ID) {
            TypeIntoPathField(f, false);
            EndFinderDrag(f);
        }
        return 0;
    case ICMD_KEY: {
        const auto *key = reinterpret_cast<const T_KEY_MSG *>(block);
        if (key == nullptr || f->identifier != FINDER_ID || !IsWindow(f->window)) {
            return 0;
        }
        return PathFieldKey(f, key);
    }
    case ICMD_RECONSTRUCT:
        if (f->identifier == FINDER_ID && IsWindow(f->window)) {
            LayoutToolBar(f);
        }
        return 0;
    case ICMD_PREFS_CHANGED:
        if (f->identifier == FINDER_ID) {
            // The desktop follows the scheme live, as the light desktop does.
            if (f->kind == FINDER_DESKTOP && IsWindow(f->window)) {
                // Set before ComputeFinderColours below, which derives the label and focus colours
                // from this background.
                f->window->UserAreaColour = _IntBase.prefs.colours.DESKTOP;
            }
            SendFinderObjectCommand(f, 18);
            ComputeFinderColours(f);
        }
        return 0;
    default:
        return 0;
    }
}

uint32_t FinderMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_FINDER *f = FinderOf(window);
    if (f == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        // The project command is still using its windows, so the request is noted in the state.
        // RunProjectCommand sends the terminate message again once the command has ended.
        if (ProjectCommandRunning()) {
            f->state |= FINDERS_CLOSE_AFTER;
            return 1;
        }
        Close(window, f);
        return 1;
    case ACT_KEY: {
        const auto *key = static_cast<const T_KEY_MSG *>(data);
        // Key code 8 goes to the parent folder in windows with FINDERS_STAY, which selection
        // windows have from the start. The selection hook's parent request relies on this. Other
        // keys are offered to the menus first and then to the view.
        if (key != nullptr && key->code == 8 && (f->state & FINDERS_STAY) != 0) {
            RunItem(window, f, FINDER_ITEM_PARENT);
            return 1;
        }
        APPLICATION_STATE *state = StateOf(window);
        if (state != nullptr && RunToolKey(state, data) != 0) {
            return 1;
        }
        return key != nullptr ? FinderViewKey(f, key) : 0;
    }
    case ACT_CAPTURED_MOUSE:
        return FinderCapturedMouse(f, static_cast<T_MOUSE_MSG *>(data));
    case ACT_DRAG_OVER:
        return item == 2 ? FinderDragOver(f, static_cast<T_FINDER_DRAG *>(data)) : 0;
    case ACT_RECEIVE_OBJECT:
        return FinderReceive(f, item, data);
    case ACT_REQUESTER_OK:
        // Both the delete and the other file operations can be waiting for an answer; the second
        // is asked only when the first does not recognise the item.
        return FinderDeleteConfirmed(f, item) != 0 ? 1 : FinderOpsConfirmed(f, item);
    case ACT_WINDOW_RESIZE:
        LayoutToolBar(f);
        f->state |= FINDERS_RELAYOUT;
        return 1;
    case ACT_GAIN_CONTEXT:
    case ACT_LOOSE_CONTEXT:
        // A flag in the requester's state follows the selection window inside it: set while that
        // window has the context and cleared when it loses it.
        if (f->kind == FINDER_SELECTION && IsWindow(window->parent)) {
            window->parent->state = message == ACT_GAIN_CONTEXT ? window->parent->state | 0x80u
                                                                 : window->parent->state & ~0x80u;
        }
        return 0;
    case APP_MENU_MESSAGE:
        // A release in the path field only places its cursor; Enter takes the text.
        if (item == FINDER_ITEM_PATH && data != nullptr && data == f->pathfield) {
            return 1;
        }
        // Drop menu picks are sorted out before RunItem, which has no case for them. The context
        // code belongs here only while a drop is pending.
        if (item == FINDER_ITEM_MOVE_HERE || item == FINDER_ITEM_COPY_HERE || item == FINDER_ITEM_SHORTCUT_HERE ||
            (item == FINDER_ITEM_CONTEXT && f->dropsource != nullptr)) {
            FinderDropMenuPick(f, item);
            return 1;
        }
        // Menu picks, the tool bar's gadgets and the column heads alike.
        RunItem(window, f, item);
        return 1;
    case ACT_LMOUSE_DBL:
        if (item == FINDER_ITEM_PATH && data == f->pathfield) {
            RunItem(window, f, item);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// ---- the selection hook ---------------------------------------------------------------------------------------

void *FinderSelectionHook(void *record, uint32_t request)
{
    switch (request) {
    case SELECTION_CREATE: {
        const auto *init = static_cast<const T_SELECTION_VIEW_INIT *>(record);
        if (init == nullptr) {
            return nullptr;
        }
        T_CREATE_APPLICATION create{};
        // The requester's folder buffer serves twice: here it names the folder to open, and below
        // it is noted as the place where the chosen folder is written.
        create.file = init->folder;
        create.x = init->x;
        create.y = init->y;
        create.width = init->w;
        create.height = init->h;
        create.startkind = 3;
        create.flags = 1;
        // Set only around the loading, since OpenFinderWindow has no other way to learn the
        // parent. Clearing it keeps later windows from being opened in this requester.
        selectionparent = init->window;
        t_Window *window = LoadApplication(kName, &create);
        selectionparent = nullptr;
        T_FINDER *f = FinderOf(window);
        if (f == nullptr) {
            return nullptr;
        }
        // The buffers stay the requester's own and must remain valid while the view can still
        // write to them through WriteSelectionResult. A missing buffer or a size of 0 leaves that
        // result out.
        if (init->name != nullptr && init->namechars != 0) {
            f->resultbuffer = init->name;
            f->resultsize = init->namechars;
        }
        if (init->folder != nullptr && init->foldersize != 0) {
            f->folderbuffer = init->folder;
            f->foldersize = init->foldersize;
        }
        f->hidecrf = (init->flags & FILESEL_HIDE_CRF) != 0;
        return window;
    }
    case SELECTION_AREA: {
        const auto *area = static_cast<const T_SELECTION_VIEW_AREA *>(record);
        T_FINDER *f = area != nullptr ? FinderOf(static_cast<t_Window *>(area->handle)) : nullptr;
        if (f == nullptr) {
            return nullptr;
        }
        f->window->relative.x = area->x;
        f->window->relative.y = area->y;
        // A width or height that is not positive changes the position alone and keeps the size.
        if (area->w > 0 && area->h > 0) {
            f->window->relative.w = area->w;
            f->window->relative.h = area->h;
        }
        // A pattern that is unchanged causes no new fill, and one too long for the filter is
        // ignored as a whole, since a cut pattern would match other files.
        if (area->pattern != nullptr && std::strcmp(area->pattern, f->filter) != 0 &&
            std::strlen(area->pattern) < sizeof(f->filter)) {
            std::snprintf(f->filter, sizeof(f->filter), "%s", area->pattern);
            f->state |= FINDERS_RESCAN;
        }
        RecalcUserSize(f->window);
        return f->window;
    }
    case SELECTION_PARENT: {
        const auto *parent = static_cast<const T_SELECTION_VIEW_PARENT *>(record);
        T_FINDER *f = parent != nullptr ? FinderOf(static_cast<t_Window *>(parent->handle)) : nullptr;
        if (f == nullptr) {
            return nullptr;
        }
        // The request is sent as key code 8, so it takes the same path as the key pressed in the
        // view.
        T_KEY_MSG key{8, 0};
        SendWindowMessage(f->window, 0, ACT_KEY, &key);
        return f->window;
    }
    default:
        return nullptr;
    }
}

#ifdef ZVX_PLUGIN_BUILD
// The plug-in build exports the same opening function for its host to call by name.
ZVX_PLUGIN_EXPORT t_Window *Dll_OpenFinderWindow(T_CREATE_APPLICATION *record)
{
    return OpenFinderWindow(record);
}
#endif
