// The Prefs application: its open and close, its set-up handler, the main window's
// messages and menus, the pages as child windows, and its registration (or, in the plug-in
// build, its export).
#include "tools/prefs/prefs.h"

#include <algorithm>
#include <cstring>

#include "application/toolsetup.h"
#include "exec/log.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "gadget/slider.h"
#include "exec/mtext.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/msgbox.h"
#include "intuition/input.h"
#include "intuition/window.h"
#include "tools/prefs/prefsprivate.h"
#include "tools/toolshell/toolshell.h"
#include "gadget/dropbox.h"
#include "gadget/listbox.h"

namespace {

// Used both as the application's name and as the script its texts come from, so changing it
// affects both. kSetup names the stored set-up.
constexpr const char *kName = "Prefs";
constexpr const char *kSetup = "AppPrefs";
constexpr uint32_t kCommonTexts = 19;   // the menus use texts 0 to 18 of "Common"
constexpr uint32_t kBoxAsk = 33, kAboutBox = 0;

using prefspage::Table;
using prefspage::kColour;
using prefspage::kFont;
using prefspage::kFrame;
using prefspage::kRes;
using prefspage::kKeyboard;
using prefspage::kTables;
using prefspage::Text;
// The same index picks the section here and the table that Text reads, so the order must be that
// of the Table constants.
constexpr const char *kSections[kTables] = {"Colour", "Font", "Frame", "Res", "Keyboard"};

// The one state of the application, shared by the functions below; there is a single Prefs window
// at a time, and a second open only activates it.
T_TOOL tool{kName, kSetup};
T_MTEXT tables[kTables];
// Indexed by page id, with nullptr for a closed page. Slot 0 belongs to no page, which lets PageOf
// return 0 for "none".
t_Window *pages[PREFS_PAGE_SOUND + 1];
// In the order KEY_DELAY, KEY_REPEAT, BLINK_RATE; OpenPrefsPage fills it and Cancel reads it back
// by the same indices.
uint16_t keptkeys[3];              // the keyboard page's values at its open, for Cancel

// Must run before the set-up is replayed: reopened pages take their titles and labels from these
// tables.
void InstallTables()
{
    for (int t = 0; t < kTables; t++) {
        InitMText(&tables[t], 24);
        InstallMTextFromScript(&tables[t], kName, kSections[t]);
    }
}

void FreeTables()
{
    for (T_MTEXT &t : tables) {
        FreeMText(&t);
        // Leaves an empty table behind, so that a later Text gives "" and does not read freed
        // fields. The next open fills the slot again.
        t = T_MTEXT{};
    }
}

// ---- the pages ------------------------------------------------------------------------------------------

struct PageShape {
    uint16_t id;
    int16_t x, y, w, h;
    uint32_t mask;
};

// Places and sizes of the pages (the display and fonts pages are sized to their font).
constexpr PageShape kPages[] = {
    {PREFS_PAGE_FONTS, 16, 16, 220, 240, IDCMP_TERMINATE | IdcmpOf(ACT_REQUESTER_OK)},
    {PREFS_PAGE_DISPLAY, 24, 24, 200, 320, IDCMP_TERMINATE | IdcmpOf(0x8018)},
    {PREFS_PAGE_FRAME, 320, 205, 200, 80, IDCMP_TERMINATE | IDCMP_FIRSTTIME_RUN},
    {PREFS_PAGE_COLOURS, 8, 8, 172, 256,
     IDCMP_TERMINATE | IdcmpOf(ACT_REQUESTER_OK) | IdcmpOf(ACT_REQUESTER_CANCEL) | IdcmpOf(ACT_REQUESTER_PREVIEW)},
    {PREFS_PAGE_KEYBOARD, 24, 24, 320, 256, IDCMP_TERMINATE},
    {PREFS_PAGE_LANGUAGE, 8, 8, 172, 240, IDCMP_TERMINATE | IdcmpOf(ACT_REQUESTER_OK) | IdcmpOf(ACT_REQUESTER_CANCEL)},
    {PREFS_PAGE_SOUND, 10, 10, 240, 200, IDCMP_TERMINATE},
};

// Most titles come from the section tables and are empty if those are not installed. The language
// and sound titles are fixed here.
const char *PageTitle(uint16_t id)
{
    switch (id) {
    case PREFS_PAGE_FONTS:
        return Text(kFont, 3);
    case PREFS_PAGE_DISPLAY:
        return Text(kRes, 1);
    case PREFS_PAGE_FRAME:
        return Text(kFrame, 0);
    case PREFS_PAGE_COLOURS:
        return Text(kColour, 23);
    case PREFS_PAGE_KEYBOARD:
        return Text(kKeyboard, 0);
    case PREFS_PAGE_LANGUAGE:
        return "Lang";
    default:
        return "Sound options";
    }
}

uint16_t PageOf(const t_Window *window)
{
    for (uint16_t id = 1; id <= PREFS_PAGE_SOUND; id++) {
        // The test for nullptr keeps a null window from matching the slot of a closed page.
        if (pages[id] != nullptr && pages[id] == window) {
            return id;
        }
    }
    return 0;
}

// Writes the live preferences at once, but only these three; the Defaults item of the main menu
// resets the whole structure.
void KeyboardDefaults()
{
    _IntBase.prefs.KEY_DELAY = PREFS_DEFAULT_KEY_DELAY;
    _IntBase.prefs.KEY_REPEAT = PREFS_DEFAULT_KEY_REPEAT;   // below its slider's 200, as designed
    _IntBase.prefs.BLINK_RATE = PREFS_DEFAULT_BLINK_RATE;
}

// Looks up the id first, then forgets the page everywhere, and removes the window last. A message
// reaching the page during its removal finds no slot, and PageMessage answers 0 instead of closing
// it again.
void ClosePage(t_Window *page)
{
    const uint16_t id = PageOf(page);
    if (id != 0) {
        pages[id] = nullptr;
        prefspage::PageClosed(id);
        // A closed page is not saved as open, and the set-up never reads its removed window.
        if (T_TOOL_SETUP_OBJECT *object = tool.setup != nullptr ? FindToolSetupObject(tool.setup, TSK_WINDOW, id)
                                                                : nullptr) {
            object->object = nullptr;
        }
    }
    if (IsWindow(page)) {
        RemoveWindow(page);
    }
}

// ---- the keyboard page ------------------------------------------------------------------------------------

constexpr uint32_t kTimeText = 100;   // + the slider's item: the text showing its value

// Returns a reference into the live preferences, so assigning to it changes the setting. Anything
// other than the delay and repeat items means the blink rate; callers pass only the three slider
// items.
uint16_t &KeyField(uint32_t item)
{
    return item == PREFS_KEYS_DELAY ? _IntBase.prefs.KEY_DELAY
           : item == PREFS_KEYS_REPEAT ? _IntBase.prefs.KEY_REPEAT
                                      : _IntBase.prefs.BLINK_RATE;
}

void *MakeGadget(t_Window *page, const char *name, T_GADGETOBJECTINIT &init)
{
    return prefspage::Make(page, name, init);
}

// The time text beside a slider shows the preference's value.
void ShowKeyTime(t_Window *page, uint32_t item)
{
    char buffer[64] = {};
    // A stored 500 is passed on as 500000. Even the largest 16-bit value, 65535, gives 65535000,
    // which fits the 32 bits.
    TimeUnit(uint32_t(KeyField(item)) * 1000u, buffer);
    prefspage::SetText(page, kTimeText + item, buffer);
}

// Brings slider and text in line with the preference after it was changed from outside the slider.
// Only the slider is clamped: a repeat value below 200 puts it at 200, while the text shows the
// real value.
void SetKeySlider(t_Window *page, uint32_t item)
{
    // The type is checked before the cast, as typedata is a T_SLIDER only for slider gadgets.
    if (t_gadget *g = FindGadgetByItemCode(page, item); g != nullptr && g->type == GADGET_TYPE_SLIDER) {
        auto *slider = static_cast<T_SLIDER *>(g->typedata);
        slider->value = std::clamp<int32_t>(KeyField(item), slider->minimum, slider->maximum);
    }
    ShowKeyTime(page, item);
}

void BuildKeyboardPage(t_Window *page)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_GROUP;
    g.x = 8, g.y = 8, g.base_width = 296, g.base_height = 98;
    MakeGadget(page, Text(kKeyboard, 4), g);
    g = {};
    g.type = GADGET_TYPE_GROUP;
    g.x = 8, g.y = 112, g.base_width = 296, g.base_height = 54;
    MakeGadget(page, Text(kKeyboard, 7), g);
    // One row for each preference: y is the slider's top, its label stands 16 above it, and min is
    // the lowest value the slider can set.
    const struct {
        uint32_t item;
        int16_t y;
        int32_t min;
        const char *label;
    } sliders[] = {
        {PREFS_KEYS_DELAY, 42, 200, Text(kKeyboard, 5)},
        {PREFS_KEYS_REPEAT, 84, 200, Text(kKeyboard, 6)},
        {PREFS_KEYS_BLINK, 146, 50, Text(kKeyboard, 8)},
    };
    for (const auto &row : sliders) {
        // Cleared before each gadget, so that no item code, flag or range of the last one carries
        // over.
        g = {};
        g.type = GADGET_TYPE_TEXT;
        g.x = 16, g.y = int16_t(row.y - 16), g.base_width = 120;
        MakeGadget(page, row.label, g);
        g = {};
        g.type = GADGET_TYPE_SLIDER;
        g.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_REPORT_DRAG;
        g.x = 16, g.y = row.y, g.base_width = 180, g.base_height = 12, g.mark_width = 10, g.mark_height = 8;
        g.item_code = row.item;
        g.min = row.min, g.max = 2000, g.step = 50;
        // Clamped for the slider only. Building the page leaves the preference as it is, even if
        // it lies outside the slider's range.
        g.init_val = std::clamp<int32_t>(KeyField(row.item), row.min, 2000);
        g.hover_text = "";
        MakeGadget(page, "My slider", g);
        g = {};
        g.type = GADGET_TYPE_TEXT;
        g.x = 208, g.y = row.y, g.base_width = 90;
        // The text gadget gets its slider's item plus 100, by which ShowKeyTime finds it. It has
        // to be made before the call below can fill it.
        g.item_code = kTimeText + row.item;
        MakeGadget(page, "", g);
        ShowKeyTime(page, row.item);
    }
    // Buttons 88 wide at steps of 104 leave gaps of 16, and the last ends at 216 + 88 = 304, the
    // right edge of the groups above.
    const struct {
        uint32_t item;
        int16_t x;
        const char *text;
    } buttons[] = {
        {PREFS_KEYS_OK, 8, Text(kKeyboard, 1)},
        {PREFS_KEYS_CANCEL, 112, Text(kKeyboard, 2)},
        {PREFS_KEYS_DEFAULTS, 216, Text(kKeyboard, 3)},
    };
    for (const auto &b : buttons) {
        g = {};
        g.type = GADGET_TYPE_BUTTON;
        g.x = b.x, g.y = 176, g.base_width = 88, g.base_height = 20;
        g.item_code = b.item;
        MakeGadget(page, b.text, g);
    }
}

// Works on the live preferences: a slider's move is written straight away, so OK has nothing left
// to store and just closes, while Cancel puts back the values kept at the open. Returns 1 for a
// message it used and 0 for the rest.
uint32_t KeyboardMessage(t_Window *page, uint32_t item, uint32_t message, void *data)
{
    // Messages of 0x8000 and above are ignored, apart from the menu message.
    if (message == APP_MENU_MESSAGE || message < 0x8000) {
        switch (item) {
        case PREFS_KEYS_OK:
            ClosePage(page);
            return 1;
        case PREFS_KEYS_CANCEL:
            _IntBase.prefs.KEY_DELAY = keptkeys[0];
            _IntBase.prefs.KEY_REPEAT = keptkeys[1];
            _IntBase.prefs.BLINK_RATE = keptkeys[2];
            ClosePage(page);
            return 1;
        case PREFS_KEYS_DEFAULTS:
            // The page stays open and keptkeys is not touched, so Cancel can still undo the
            // defaults.
            KeyboardDefaults();
            for (uint32_t slider : {PREFS_KEYS_DELAY, PREFS_KEYS_REPEAT, PREFS_KEYS_BLINK}) {
                SetKeySlider(page, slider);
            }
            return 1;
        case PREFS_KEYS_DELAY:
        case PREFS_KEYS_REPEAT:
        case PREFS_KEYS_BLINK: {
            // A slider's move: its value written at once.
            const auto *g = static_cast<const t_gadget *>(data);
            // data is used as a gadget here, so a missing one, another type or a slider without
            // its own data is turned away before the cast.
            if (g == nullptr || g->type != GADGET_TYPE_SLIDER || g->typedata == nullptr) {
                return 0;
            }
            // The sliders end at 2000, so the value fits the 16-bit field.
            KeyField(item) = uint16_t(static_cast<const T_SLIDER *>(g->typedata)->value);
            ShowKeyTime(page, item);
            return 1;
        }
        default:
            return 0;
        }
    }
    return 0;
}

// The shared message function of the pages: the window's slot in pages decides which page's own
// function gets the message. A window without a slot gets 0, and this includes a page still being
// created, as its slot is filled only afterwards.
uint32_t PageMessage(t_Window *page, uint32_t item, uint32_t message, void *data)
{
    const uint16_t id = PageOf(page);
    if (id == 0) {
        return 0;
    }
    // Closing is the same for every page and is handled here, so the pages' own functions do not
    // see this message.
    if (message == ACT_TERMINATE) {
        ClosePage(page);
        return 1;
    }
    switch (id) {
    case PREFS_PAGE_KEYBOARD:
        return KeyboardMessage(page, item, message, data);
    case PREFS_PAGE_COLOURS:
        return prefspage::ColoursMessage(page, item, message, data);
    case PREFS_PAGE_LANGUAGE:
        return prefspage::LanguageMessage(page, item, message, data);
    case PREFS_PAGE_DISPLAY:
        return prefspage::DisplayMessage(page, item, message, data);
    case PREFS_PAGE_FRAME:
        return prefspage::FrameMessage(page, item, message, data);
    case PREFS_PAGE_FONTS:
        return prefspage::FontsMessage(page, item, message, data);
    default:
        return prefspage::SoundMessage(page, item, message, data);
    }
}

// ---- the set-up and the main window -------------------------------------------------------------------------

// Command 0 of a stored page reopens it; the window commands then place it.
void PrefsSetupHandler(T_TOOL_SETUP *setup, T_AS_COMMAND *command)
{
    switch (command->code) {
    case TSC_WINDOW_STATE:
        // The range leaves out id 0: the main window is already open when the replay starts.
        if (command->kind == TSK_WINDOW && command->b >= PREFS_PAGE_FONTS && command->b <= PREFS_PAGE_SOUND) {
            if (IsWindow(tool.window)) {
                ISetActiveWindow(tool.window);
            }
            OpenPrefsPage(uint16_t(command->b));
        }
        return;
    case TSC_DETACH:
        GenericDetachTSObject(setup, command);
        return;
    case TSC_MOVE:
        GenericMoveTSObject(setup, command);
        return;
    case TSC_SIZE:
        // The fonts and display pages keep the size their font gives them.
        if (command->b != PREFS_PAGE_FONTS && command->b != PREFS_PAGE_DISPLAY) {
            GenericSizeTSObject(setup, command);
        }
        return;
    case TSC_PRIORITY:
        GenericPriorityTSObject(setup, command);
        return;
    default:
        return;
    }
}

// An icon of 0xFFFF means none, and then no icon bank is given either. Key and icon are reset
// after the item is made, because titles and separators use the same init and would otherwise take
// them over.
void MenuItem(T_TOOL_MENU *m, const char *text, uint32_t item, char key, uint16_t icon)
{
    m->init.type = MENU_ITEM;
    m->init.itemcode = item;
    m->init.key = uint8_t(key);
    m->init.iconbank = icon != 0xFFFF ? tool.iconbank : nullptr;
    m->init.icon = icon;
    CreateObject(&m->menus->handler, const_cast<char *>(text), &m->init);
    m->init.key = 0;
    m->init.iconbank = nullptr;
    m->init.icon = 0xFFFF;
}

void BuildMenus(t_Window *window)
{
    T_TOOL_MENU m;
    if (!BeginToolMenu(&m, window, tool.state)) {
        return;
    }
    // MenuItem resets the icon only after its own item, so the first title needs it set here.
    m.init.icon = 0xFFFF;
    ToolMenuTitle(&m, ToolText(&tool, 4), PREFS_FILE_MENU, 'F');
    MenuItem(&m, ToolText(&tool, 5), PREFS_DEFAULTS, 'D', 0xFFFF);
    ToolMenuSeparator(&m);
    MenuItem(&m, ToolText(&tool, 6), PREFS_EXIT, 'x', 0xFFFF);
    ToolMenuTitle(&m, ToolText(&tool, 7), PREFS_PAGES_MENU, 'P');
    MenuItem(&m, ToolText(&tool, 9), PREFS_OPEN_KEYBOARD, 'K', 6);
    MenuItem(&m, ToolText(&tool, 10), PREFS_MOUSE, 'M', 3);
    MenuItem(&m, "Sound", PREFS_OPEN_SOUND, 'S', 0);
    MenuItem(&m, ToolText(&tool, 12), PREFS_OPEN_DISPLAY, 'D', 5);
    MenuItem(&m, ToolText(&tool, 13), PREFS_OPEN_COLOURS, 'C', 1);
    MenuItem(&m, ToolText(&tool, 14), PREFS_OPEN_FONTS, 'F', 2);
    MenuItem(&m, ToolText(&tool, 15), PREFS_OPEN_FRAME, 'F', 0xFFFF);
    MenuItem(&m, ToolText(&tool, 18), PREFS_OPEN_LANGUAGE, 'L', 0xFFFF);
    ToolMenuTitle(&m, ToolText(&tool, 16), PREFS_HELP_MENU, 'H');
    MenuItem(&m, ToolText(&tool, 17), PREFS_ABOUT, 'A', 0xFFFF);
}

// Empties the slots first, so that pages removed along with the main window get 0 from PageMessage
// and are not closed one by one. Unlike ClosePage it leaves their set-up objects alone: pages
// still open stay recorded as open when CloseTool runs. The tables go last, after the windows.
void Close()
{
    for (t_Window *&page : pages) {
        page = nullptr;   // removed with their parent
    }
    prefspage::ForgetPages();
    CloseTool(&tool);
    FreeTables();
}

// Set when the defaults question opens and cleared by its OK. PrefsMessage looks at it before it
// resets anything.
t_Window *defaultsbox = nullptr;

}  // namespace

// ---- what the pages share ------------------------------------------------------------------------------------

namespace prefspage {

// Does not return nullptr: a table not installed or a field not found gives "", so callers can
// pass the result straight on as a title or label.
const char *Text(Table t, uint32_t n)
{
    const char *text = tables[t].made != 0 ? GetFieldInMText(&tables[t], n) : nullptr;
    return text != nullptr ? text : "";
}

const char *CommonText(uint32_t n)
{
    return ToolText(&tool, n);
}

// Returns nullptr if the page has no gadget handler, so a caller that uses the new gadget must
// check it.
void *Make(t_Window *page, const char *name, T_GADGETOBJECTINIT &init)
{
    return page->gadgets != nullptr ? CreateObject(&page->gadgets->handler, const_cast<char *>(name), &init) : nullptr;
}

// A line is made as an object of the list box type whose entry_list names the list it belongs to.
// If the gadget has no list, nothing is added.
void AddListLine(t_Window *page, t_gadget *box, const char *text)
{
    T_LIST_BOX *list = GetListBox(box);
    if (list == nullptr) {
        return;
    }
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LIST_BOX;
    init.entry_list = list;
    init.icon = LISTENTRY_NO_ICON;
    Make(page, text, init);
}

// Works as AddListLine does, but entry_list holds the drop box here, so the type must be the drop
// box type to match.
void AddDropLine(t_Window *page, t_gadget *box, const char *text)
{
    T_DROP_BOX *drop = GetDropBox(box);
    if (drop == nullptr) {
        return;
    }
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_DROP_BOX;
    init.entry_list = drop;
    init.icon = LISTENTRY_NO_ICON;
    Make(page, text, init);
}

// To be called after the preferences have changed, so that whoever gets the message reads the new
// values.
void TellDesktop()
{
    SendPrefsChangedMessage(_IntBase.displaylist);
}

}  // namespace prefspage

// ---- the pages ------------------------------------------------------------------------------------------

t_Window *OpenPrefsPage(uint16_t id)
{
    if (id < PREFS_PAGE_FONTS || id > PREFS_PAGE_SOUND || !IsWindow(tool.window)) {
        return nullptr;
    }
    if (IsWindow(pages[id])) {
        ISetActiveWindow(pages[id]);
        return pages[id];
    }
    const PageShape *shape = nullptr;
    for (const PageShape &s : kPages) {
        shape = s.id == id ? &s : shape;
    }
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr || shape == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = shape->x;
    init.y = shape->y;
    init.w = shape->w;
    init.h = shape->h;
    init.flags = id == PREFS_PAGE_SOUND ? PREFS_SOUND_PAGE_FLAGS : PREFS_PAGE_FLAGS;
    init.idcmp = shape->mask;
    init.icon_bank = tool.window->iconbank;
    init.icon = tool.window->icon;
    init.message = PageMessage;
    init.parent = tool.window;
    auto *page = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(PageTitle(id)), &init));
    if (!IsWindow(page)) {
        return nullptr;
    }
    pages[id] = page;
    if (id == PREFS_PAGE_KEYBOARD) {
        // Taken once for each real open: asking again for an open page returned earlier, so values
        // already changed on it cannot replace the ones Cancel needs.
        keptkeys[0] = _IntBase.prefs.KEY_DELAY;
        keptkeys[1] = _IntBase.prefs.KEY_REPEAT;
        keptkeys[2] = _IntBase.prefs.BLINK_RATE;
    }
    // If no gadget handler can be made, the page stays open but empty, and is still recorded in
    // the set-up.
    if (NewGadgetHandler(page) != nullptr) {
        switch (id) {
        case PREFS_PAGE_KEYBOARD:
            BuildKeyboardPage(page);
            break;
        case PREFS_PAGE_COLOURS:
            prefspage::BuildColours(page);
            break;
        case PREFS_PAGE_LANGUAGE:
            prefspage::BuildLanguage(page);
            break;
        case PREFS_PAGE_DISPLAY:
            prefspage::BuildDisplay(page);
            break;
        case PREFS_PAGE_FRAME:
            prefspage::BuildFrame(page);
            break;
        case PREFS_PAGE_FONTS:
            prefspage::BuildFonts(page);
            break;
        default:
            prefspage::BuildSound(page);
            break;
        }
    }
    // Recorded under the page's id, which ClosePage uses to find the object again and the replay
    // to reopen the page.
    AddToolSetupObject(tool.setup, page, TSK_WINDOW, id);
    return page;
}

// ---- the tool ------------------------------------------------------------------------------------------

t_Window *OpenPrefsWindow(T_CREATE_APPLICATION *record)
{
    const char *name = record != nullptr && record->name != nullptr ? record->name : kName;
    if (record == nullptr || ActivateOpenTool(name)) {
        return nullptr;
    }
    // Set only after the check for a running tool, whose state must not be overwritten.
    tool.name = name;
    // No block of its own: only the pages' places.
    tool.setup = OpenToolSetupOf(kSetup, 0);
    if (tool.setup == nullptr) {
        return nullptr;
    }
    tool.state = record->state;
    InstallToolTexts(&tool, kName, kCommonTexts);
    InstallTables();
    t_Window *window = CreateToolWindow(&tool, record, PREFS_MASK, PrefsMessage, PREFS_WINDOW_FLAGS);
    if (window == nullptr) {
        // The window is the last thing that can fail, so the set-up and the texts obtained before
        // it are given up here.
        ForgetTool(&tool);
        FreeTables();
        return nullptr;
    }
    window->UserAreaColour = _IntBase.prefs.colours.MENU_TEXTAPPLICATIONBACK;
    AddToolSetupObject(tool.setup, window, TSK_WINDOW, 0);
    BuildMenus(window);
    // Needs the main window in place, as OpenPrefsPage refuses to open a page without it.
    ExecuteToolSetup(tool.setup, PrefsSetupHandler);
    // Comes after the replay, so that the main window ends up active and not a page that was just
    // reopened.
    ISetActiveWindow(window);
    return window;
}

void RegisterPrefs()
{
    SetApplicationOpen(kName, OpenPrefsWindow);
}

// Handles the main window only; the pages have PageMessage. Returns 1 for a message it used, and 0
// otherwise or for a window that is not the tool's.
uint32_t PrefsMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    (void)data;
    if (window != tool.window || !IsWindow(window)) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        Close();
        return 1;
    case ACT_REQUESTER_OK:
        // The defaults box's OK.
        if (item == 0 && defaultsbox != nullptr) {
            defaultsbox = nullptr;
            // The whole structure is reset first and the desktop told afterwards, so the message
            // finds the defaults in place.
            InitDefaultIntuitionPrefs(&_IntBase.prefs);
            prefspage::TellDesktop();
            return 1;
        }
        return 0;
    case APP_MENU_MESSAGE:
        switch (item) {
        case PREFS_EXIT:
            // Exit goes through the same message as closing the window, so there is one way to
            // shut down.
            SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
            return 1;
        case PREFS_DEFAULTS:
            // Only asks the question. The reset waits for the box's OK, which comes back above as
            // a message with item 0.
            defaultsbox = NewMsgBox(window, ToolText(&tool, 0), ToolText(&tool, 1), kBoxAsk, 0, nullptr);
            if (defaultsbox != nullptr) {
                SetMessageBoxIcon(defaultsbox, window->iconbank, window->icon);
            }
            return 1;
        case PREFS_ABOUT:
            if (t_Window *box = NewMsgBox(window, ToolText(&tool, 2), ToolText(&tool, 3), kAboutBox, 1, nullptr)) {
                SetMessageBoxIcon(box, window->iconbank, window->icon);
            }
            return 1;
        case PREFS_OPEN_KEYBOARD:
            OpenPrefsPage(PREFS_PAGE_KEYBOARD);
            return 1;
        case PREFS_OPEN_DISPLAY:
            OpenPrefsPage(PREFS_PAGE_DISPLAY);
            return 1;
        case PREFS_OPEN_COLOURS:
            OpenPrefsPage(PREFS_PAGE_COLOURS);
            return 1;
        case PREFS_OPEN_FONTS:
            OpenPrefsPage(PREFS_PAGE_FONTS);
            return 1;
        case PREFS_OPEN_FRAME:
            OpenPrefsPage(PREFS_PAGE_FRAME);
            return 1;
        case PREFS_OPEN_LANGUAGE:
            OpenPrefsPage(PREFS_PAGE_LANGUAGE);
            return 1;
        case PREFS_OPEN_SOUND:
            OpenPrefsPage(PREFS_PAGE_SOUND);
            return 1;
        default:
            return 0;   // 519 stays inert
        }
    default:
        return 0;
    }
}

// ---- what tests and tools read ----------------------------------------------------------------------------

t_Window *PrefsWindow()
{
    return IsWindow(tool.window) ? tool.window : nullptr;
}

t_Window *PrefsPage(uint16_t id)
{
    // The range is tested before the index is used, so any id may be passed; a closed page gives
    // nullptr.
    return id >= PREFS_PAGE_FONTS && id <= PREFS_PAGE_SOUND && IsWindow(pages[id]) ? pages[id] : nullptr;
}

#ifdef ZVX_PLUGIN_BUILD
// A plug-in's function is looked up by its name as a string, so this spelling is part of the
// interface and has to stay as it is.
ZVX_PLUGIN_EXPORT t_Window *Dll_OpenPrefrencesWindow(T_CREATE_APPLICATION *record)
{
    return OpenPrefsWindow(record);
}
#endif
