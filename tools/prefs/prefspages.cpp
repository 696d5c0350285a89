// The Prefs pages other than the keyboard's: colours (with the import of another session's
// scheme), language, display, frame and fonts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/lists.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "gadget/colour.h"
#include "gadget/dropbox.h"
#include "gadget/listbox.h"
#include "gadget/scrollbar.h"
#include "gadget/slider.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "limner/colour.h"
#include "limner/display.h"
#include "limner/font.h"
#include "limner/state.h"
#include "platform/files.h"
#include "selectors/filesel.h"
#include "selectors/fontsel.h"
#include "session/session.h"
#include "session/sessionfiles.h"
#include "tools/prefs/prefs.h"
#include "tools/prefs/prefsprivate.h"
#ifndef ZVX_PLUGIN_BUILD
#include "vision/programs.h"
#include "vision/visionbase.h"
#endif

namespace prefspage {

namespace {

// Gives the description of the current screen as a reference, so the display page's writes land in
// the live record. A current index of MAX_SCREENS or more falls back to screen 0, which keeps the
// array access in range.
T_SCREEN_DESC &Screen()
{
    return _IntBase.screens[_IntBase.currentscreen < MAX_SCREENS ? _IntBase.currentscreen : 0].desc;
}

// Reads the chosen row of a list box or a drop box, so the message functions can pass whatever
// gadget they were sent. A null gadget, another gadget type or a missing box record gives -1, and
// callers must test for that before they use the row as an index.
int32_t Current(t_gadget *g)
{
    if (g == nullptr) {
        return -1;
    }
    if (g->type == GADGET_TYPE_LIST_BOX) {
        const T_LIST_BOX *lb = GetListBox(g);
        return lb != nullptr ? lb->current : -1;
    }
    if (g->type == GADGET_TYPE_DROP_BOX) {
        const T_DROP_BOX *db = GetDropBox(g);
        return db != nullptr ? db->current : -1;
    }
    return -1;
}

// Builds a horizontal slider that also reports while it is dragged, then looks it up by item code,
// so the code must be unique on the page.
t_gadget *Slider(t_Window *page, int16_t x, int16_t y, uint16_t w, uint32_t item, int32_t min, int32_t max,
                 int32_t value, int32_t step = 1)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_SLIDER;
    g.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_REPORT_DRAG;
    g.x = x, g.y = y, g.base_width = w, g.base_height = 12, g.mark_width = 10, g.mark_height = 8;
    g.item_code = item;
    g.min = min, g.max = max, g.step = step;
    // A stored value outside the range moves the knob, not the preference: a screenshot quality of
    // 5 with a range of 20 to 100 puts the knob at 20, and the stored 5 stays until the slider
    // reports.
    g.init_val = std::clamp(value, min, max);
    g.hover_text = "";
    Make(page, "My slider", g);
    return FindGadgetByItemCode(page, item);
}

// The message data is taken as a gadget and its type is checked before typedata is cast, because
// typedata means something else for other gadgets: a check box keeps its on/off value there.
// Anything but a slider with a record reads as 0.
int32_t SliderValue(const void *data)
{
    const auto *g = static_cast<const t_gadget *>(data);
    return g != nullptr && g->type == GADGET_TYPE_SLIDER && g->typedata != nullptr
               ? static_cast<const T_SLIDER *>(g->typedata)->value
               : 0;
}

// ---- colours ---------------------------------------------------------------------------------------------

constexpr uint32_t kColourCount = 20;
constexpr uint32_t kColourList = 1, kColourGadget = 2, kColourDefaults = 3, kColourImport = 4;
// These two belong to other windows than the page's own gadgets. The import list may share number
// 1 with the colour list because ImportMessage receives its messages; the defaults box answers to
// the page itself, so its 30 must stay clear of the items 1 to 4.
constexpr uint32_t kDefaultsBox = 30, kImportList = 1;
constexpr uint32_t kImportFlags = 0x274;

// State of the open colours page. The colour gadget is given pointers to rgb and hsi, so this
// record must stay in place while the page is open. A selected value of -1 means that no row is
// chosen.
struct ColourPage {
    int32_t selected = -1;
    uint32_t kept = 0;             // the selected colour when it was chosen, for Cancel
    T_RGBA rgb{};
    T_HSIA hsi{};
    t_Window *import = nullptr;   // its list holds the session names read from the folder
} colours;

// Treats the scheme as an array of 32-bit colours that starts at EDGE_HI, so row n of the list is
// the n-th field after it. The fields must stay contiguous and in the order of the list's texts,
// and n must be 0 to 19; callers check this, not the function.
uint32_t &SchemeColour(int32_t n)
{
    return (&_IntBase.prefs.colours.EDGE_HI)[n];
}

// Splits a packed colour into floats from 0 to 255, not 0 to 1: 0xFF804020 gives 128, 64, 32 and
// alpha 255. The HSI form is derived at once because the gadget works on both records and they
// must describe the same colour.
void PointGadgetAt(uint32_t argb)
{
    colours.rgb = T_RGBA{float((argb >> 16) & 0xFF), float((argb >> 8) & 0xFF), float(argb & 0xFF),
                         float(argb >> 24)};
    RGBToHSI(&colours.rgb, &colours.hsi);
}

// Packs the colour the gadget left in colours.rgb into the selected scheme field and tells the
// desktop. With no row chosen it does nothing, so moving the gadget before a selection cannot
// overwrite a scheme colour.
void TakeGadgetColour()
{
    if (colours.selected >= 0 && colours.selected < int32_t(kColourCount)) {
        SchemeColour(colours.selected) = GetConstantTRGBA(&colours.rgb);
        TellDesktop();
    }
}

uint32_t ImportMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (message == ACT_TERMINATE) {
        // The pointer is cleared before the window goes, so a later "Import..." opens a new window
        // rather than activating the removed one.
        colours.import = nullptr;
        RemoveWindow(window);
        return 1;
    }
    if (item == kImportList && message < 0x8000) {
        auto *list = static_cast<t_gadget *>(data);
        const int32_t n = Current(list);
        const T_LISTBOX_ENTRY *e = n >= 0 && list != nullptr ? GetListBoxEntry(GetListBox(list), n) : nullptr;
        // The row's text becomes a session name, so it is checked again here although OpenImport
        // filtered the list by the same rule.
        if (e != nullptr && e->text != nullptr && IsValidUserName(e->text)) {
            // The landed reader leaves the scheme as it was when the section is missing or damaged.
            ReadColourPrefsFromSession(e->text);
            TellDesktop();
            // The import may have changed the selected field as well. Without this step the gadget
            // would still hold the old colour, and its next report would write that back over the
            // imported one.
            if (colours.selected >= 0) {
                PointGadgetAt(SchemeColour(colours.selected));
            }
        }
        return 1;
    }
    return 0;
}

// The current user's sessions, by name: never a typed path.
void OpenImport(t_Window *page)
{
    // One import window at a time: a second request brings the open one forward, and its list is
    // not read again.
    if (IsWindow(colours.import)) {
        ISetActiveWindow(colours.import);
        return;
    }
    const char *sessions = MakeUserPath(_SessionBase.username, "Sessions");
    std::vector<platform::FolderEntry> entries;
    // A missing or unreadable folder is not an error here; the window still opens, with an empty
    // list.
    if (sessions == nullptr || !platform::ListFolder(platform::HostPath(sessions), entries)) {
        entries.clear();
    }
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        return;
    }
    T_WINDOWOBJINIT init{};
    init.x = 8, init.y = 8, init.w = 172, init.h = 256;
    init.flags = kImportFlags;
    init.idcmp = IDCMP_TERMINATE;
    init.icon_bank = page->iconbank;
    init.icon = page->icon;
    init.message = ImportMessage;
    init.parent = page;
    colours.import = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>("Import Colours"),
                                                          &init));
    if (!IsWindow(colours.import) || NewGadgetHandler(colours.import) == nullptr) {
        return;
    }
    t_gadget *list = Gadget(colours.import, GADGET_TYPE_LIST_BOX, 4, 4, 160, 220, kImportList, "List Box");
    for (const platform::FolderEntry &e : entries) {
        // Plain files, links and folders whose names do not pass as user names are left out, so a
        // row stands for a real folder directly below "Sessions".
        if (e.folder && !e.link && IsValidUserName(e.name.c_str())) {
            AddListLine(colours.import, list, e.name.c_str());
        }
    }
}

// ---- language --------------------------------------------------------------------------------------------

constexpr uint32_t kLanguageList = 1;
// Non-null while the reload question is waiting for its answer. LanguageMessage uses it to
// recognise the answer, since it does not test the item code of requester messages.
t_Window *languagebox = nullptr;

// ---- display ---------------------------------------------------------------------------------------------

enum : uint32_t {
    kAdaptors = 1, kDevices = 2, kModes = 3, kDither = 5, kAntiAlias = 6, kWindowed = 7,
    // A slider's number is shown in a text gadget whose code is kValueText plus the slider's own,
    // so kShotQuality (8) has its text at 108. New items must stay clear of 108 to 111.
    kShotQuality = 8, kShotWidth = 9, kThumbQuality = 10, kThumbWidth = 11, kValueText = 100,
    kShaders = 1024, kShotFormat = 2048,
};
constexpr uint32_t kMaxAdaptors = 500, kMaxDevices = 10, kMaxModes = 500;

// A check box keeps its state in the typedata pointer itself: 1 for on, null for off. It points at
// nothing and must not be dereferenced. Checked() reads it back the same way.
void Check(t_Window *page, uint32_t item, bool on)
{
    if (t_gadget *g = FindGadgetByItemCode(page, item)) {
        g->typedata = reinterpret_cast<void *>(uintptr_t(on ? 1 : 0));
    }
}

bool Checked(const void *data)
{
    const auto *g = static_cast<const t_gadget *>(data);
    return g != nullptr && g->typedata != nullptr;
}

// Sets the three drop boxes from the indices the display module reports, not from the numbers
// asked for in the screen description, so after a mode change the boxes follow what is in use.
// BuildDisplay calls it last, once the lines exist, and DisplayMessage calls it again on 0x8018.
void FillDisplayBoxes(t_Window *page)
{
    for (uint32_t item : {kAdaptors, kDevices, kModes}) {
        t_gadget *g = FindGadgetByItemCode(page, item);
        if (T_DROP_BOX *db = GetDropBox(g)) {
            const int32_t current = item == kAdaptors ? int32_t(GetActiveAdaptorIndex())
                                    : item == kDevices ? int32_t(GetActiveAdaptorDeviceIndex())
                                                       : int32_t(GetDeviceModeIndex());
            // A negative index would turn into a huge row number in the unsigned cast, so it
            // selects row 0 instead.
            UpdateDropBox(g, uint32_t(std::max(current, 0)));
            (void)db;
        }
    }
    Check(page, kWindowed, Screen().windowed != 0);
}

void ShowValue(t_Window *page, uint32_t item, int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(value));
    SetText(page, kValueText + item, text);
}

// ---- frame -----------------------------------------------------------------------------------------------

constexpr uint32_t kSwapBar = 1, kSwapText = 2;

// Passes the new value to the "screenswap" handler of the display list. CreateObject serves as the
// call: the number itself travels in the init pointer, so the handler must read it as a value and
// not follow it. Without a list or such a handler nothing is sent, but FrameMessage has already
// stored the preference.
void SendSwap(uint32_t value)
{
    // The handler is named "ScreenSwap"; names are found without regard to case.
    t_List *list = _IntBase.displaylist;
    if (t_Node *n = list != nullptr ? FindNode(list->head, "screenswap") : nullptr) {
        CreateObject(reinterpret_cast<t_Handler *>(n), nullptr, reinterpret_cast<void *>(uintptr_t(value)));
    }
}

// ---- fonts -----------------------------------------------------------------------------------------------

constexpr uint32_t kFontList = 1, kScaleBox = 2, kFontRequester = 3;
// The factors and the names below are matched by position: row 3 shows "200%" and sets 2.0. Add or
// remove entries in both arrays together.
constexpr float kScales[] = {1.0f, 1.25f, 1.5f, 2.0f, 2.25f, 2.5f, 3.0f};
constexpr const char *kScaleNames[] = {"100%", "125%", "150%", "200%", "225%", "250%", "300%"};
constexpr uint16_t kFontFlags = 0x1CC;

// State of the fonts page. The pattern list links to the nodes inside this same record, so the
// record must not be copied or cleared as a whole once the list is built; closing the page resets
// the slot alone. The label and folder buffers are here because the requester is given pointers to
// them.
struct FontPage {
    int32_t slot = -1;
    t_Node patternnodes[2];
    t_List patterns;
    char label[96];
    char folder[512];
} fonts{};   // constant-initialised: the plug-in runs nothing at load

// Maps a row of the font list to the preference that holds its font, in the order of the texts 6
// to 9. It returns the address of the pointer so that TakeFont can replace the font; any other
// number, including -1 for no choice, gives null.
T_FONT **Slot(int32_t n)
{
    switch (n) {
    case 0:
        return &_IntBase.prefs.TITLE_FONT;
    case 1:
        return &_IntBase.prefs.MENU_FONT;
    case 2:
        return &_IntBase.prefs.GADGET_FONT;
    case 3:
        return &_IntBase.prefs.HOVER_FONT;
    default:
        return nullptr;
    }
}

void OpenFontRequester(t_Window *page, int32_t slot)
{
    // A null head means the list has not been built yet. It is built once and reused for later
    // requesters, since adding the same two nodes again would corrupt the links.
    if (fonts.patterns.head == nullptr) {
        InitList(&fonts.patterns, "Font patterns", nullptr, 0);
        fonts.patternnodes[0].name = const_cast<char *>("*.fnt");
        fonts.patternnodes[1].name = const_cast<char *>("*.*");
        AddTail(&fonts.patterns, &fonts.patternnodes[0]);
        AddTail(&fonts.patterns, &fonts.patternnodes[1]);
    }
    // Remembered because the answer comes later as a message that carries the chosen file but not
    // the slot. The texts run from 6, so slot 2 is labelled with text 8.
    fonts.slot = slot;
    std::snprintf(fonts.label, sizeof(fonts.label), "Choose %s", Text(kFont, uint32_t(6 + slot)));
#ifdef ZVX_PLUGIN_BUILD
    // The plug-in's fonts folder, below the installation root.
    std::snprintf(fonts.folder, sizeof(fonts.folder), "%sSystem\\Fonts\\",
                  _ResourceBase.rootpath.text != nullptr ? _ResourceBase.rootpath.text : "");
#else
    std::snprintf(fonts.folder, sizeof(fonts.folder), "%s", MakeResourcePath("Fonts"));
#endif
    T_FONTSEL_INIT init{};
    init.owner = page;
    init.item = kFontRequester;
    init.title = fonts.label;
    init.folder = fonts.folder;
    init.pattern = "*.*";
    init.ok = "Open";
    init.patterns = &fonts.patterns;
    init.patternindex = 2;
    NewFontSelector(&init);
}

// The requester's choice replaces the slot's font; one that does not load leaves it.
void TakeFont(void *data)
{
    auto *state = static_cast<T_FILE_SELECTOR *>(data);
    auto *record = state != nullptr ? static_cast<T_FONTSEL *>(state->userdata) : nullptr;
    T_FONT **slot = Slot(fonts.slot);
    if (record == nullptr || slot == nullptr) {
        return;
    }
    T_FONT *loaded = LoadFontFromSelector(record, 0);
    const char *name = loaded != nullptr ? GetFontName(loaded) : nullptr;
    // The slot takes the font as opened by name from the font resources, not the pointer the
    // selector returned. This happens before the old font is released, so a failure at any step
    // leaves the slot with a usable font.
    auto *font = name != nullptr ? reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, name, kFontFlags, 0))
                                 : nullptr;
    if (font == nullptr) {
        myprintf(1, "Prefs: the chosen font did not load, the slot keeps its font");
        return;
    }
    if (*slot != nullptr) {
        RemoveResource(&(*slot)->resource);
    }
    *slot = font;
    SendFontChangedMessage(_IntBase.displaylist);
}

// The "fontprefs" handler: under the list, the chosen slot's font name, height and style.
void FontPrefsRefresh(t_Handler *handler)
{
    auto *page = reinterpret_cast<t_Window *>(handler->data);
    t_gadget *list = IsWindow(page) ? FindGadgetByItemCode(page, kFontList) : nullptr;
    // The slot last sent to the requester wins over the list's current row; the row counts while
    // no requester has been opened since the page was built.
    const int32_t n = fonts.slot >= 0 ? fonts.slot : Current(list);
    T_FONT **slot = Slot(n);
    T_FONT *font = slot != nullptr ? *slot : nullptr;
    T_FONT *system = _IntBase.prefs.GADGET_FONT;
    if (font == nullptr || system == nullptr) {
        return;
    }
    const char *name = GetFontName(font);
    // One word is shown, and bold is tested first, so a font that is both bold and slanted reads
    // "Bold".
    const char *style = (font->style & FONT_STYLE_BOLD) != 0      ? "Bold"
                        : (font->style & FONT_STYLE_SLANTED) != 0 ? "Slanted"
                                                                   : "Normal";
    // Printing uses the shared active font, so it is switched to the gadget font for these three
    // lines and put back at the end. A return added in between must restore it too, or later
    // drawing would use the wrong font.
    T_FONT *kept = _FontBase.active;
    _FontBase.active = system;
    SetConsoleColour(_IntBase.prefs.colours.WORK_TEXT);
    const int16_t x = int16_t(page->user.x + 8), line = int16_t(GetFontHeight(system) + 2);
    // The list box ends at 84 (4 plus 80), so the text starts just below it. Each line is the
    // gadget font's height plus 2: with a height of 12 the lines fall at 90, 104 and 118, above
    // the group frame at 150.
    int16_t y = int16_t(page->user.y + 90);
    SetConsoleXY(x, y);
    Print("%s %s", Text(kFont, 0), name != nullptr ? name : "");
    y = int16_t(y + line);
    SetConsoleXY(x, y);
    Print("%s %d", Text(kFont, 1), int(GetFontHeight(font)));
    y = int16_t(y + line);
    SetConsoleXY(x, y);
    Print("%s %s", Text(kFont, 2), style);
    _FontBase.active = kept;
}

}  // namespace

// Common builder for gadgets that need no range or data of their own. Item 0 is for labels and
// frames that are not addressed later: they are made, but null is returned, because a lookup by 0
// could not tell them apart.
t_gadget *Gadget(t_Window *page, uint16_t type, int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t item,
                 const char *name)
{
    T_GADGETOBJECTINIT g{};
    g.type = type;
    g.x = x, g.y = y, g.base_width = w, g.base_height = h;
    g.item_code = item;
    g.icon = LISTENTRY_NO_ICON;
    g.init_val = -1;
    Make(page, name, g);
    return item != 0 ? FindGadgetByItemCode(page, item) : nullptr;
}

// Replaces a gadget's text by item code; a code that is not on the page is ignored. Both the
// gadget's own name field and the name in its list node are updated, so the two stay in step.
void SetText(t_Window *page, uint32_t item, const char *text)
{
    if (t_gadget *g = FindGadgetByItemCode(page, item)) {
        g->node.name = AllocString(text, &g->name);
    }
}

// ---- colours ---------------------------------------------------------------------------------------------

void BuildColours(t_Window *page)
{
    colours.selected = -1;
    // Gives the gadget a defined colour before it is created, as no row is chosen yet.
    PointGadgetAt(0);
    t_gadget *list = Gadget(page, GADGET_TYPE_LIST_BOX, 4, 4, 160, 120, kColourList, "List Box");
    // Texts 1 to 20 name the colours in field order, so text n becomes row n - 1 and matches
    // SchemeColour(n - 1). Text 0 is the defaults button, 21 and 22 the question it asks.
    for (uint32_t n = 1; n <= kColourCount; n++) {
        AddListLine(page, list, Text(kColour, n));
    }
    T_COLOUR_GADGET record{&colours.rgb, &colours.hsi, COLOUR_CHANNEL_HUE, 0};
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_COLOUR_BOX;
    g.x = 4, g.y = 128, g.base_width = 160, g.base_height = 62;
    g.item_code = kColourGadget;
    g.data = &record;
    g.flags = GADGET_FLAGS_REPORT_DRAG;
    Make(page, "Colour", g);
    Gadget(page, GADGET_TYPE_BUTTON, 4, 196, 78, 18, kColourDefaults, Text(kColour, 0));
    Gadget(page, GADGET_TYPE_BUTTON, 86, 196, 78, 18, kColourImport, "Import...");
}

// Requester answers are sorted out first, by message code and then by item; what remains below
// 0x8000 is an ordinary gadget report. Every change goes into the scheme at once, so OK writes the
// colour once more and Cancel has to undo what the drags and previews already wrote.
uint32_t ColoursMessage(t_Window *page, uint32_t item, uint32_t message, void *data)
{
    switch (message) {
    case ACT_REQUESTER_OK:
        if (item == kDefaultsBox) {
            InitDefaultColourScheme(&_IntBase.prefs.colours);
            TellDesktop();
            if (colours.selected >= 0) {
                PointGadgetAt(SchemeColour(colours.selected));
            }
            return 1;
        }
        if (item == kColourGadget) {
            TakeGadgetColour();
            return 1;
        }
        return 0;
    case ACT_REQUESTER_PREVIEW:
        if (item == kColourGadget) {
            TakeGadgetColour();
            return 1;
        }
        return 0;
    case ACT_REQUESTER_CANCEL:
        if (item == kColourGadget && colours.selected >= 0) {
            // Puts back the value noted when the row was chosen. A field that was 0xFF808080 at
            // selection returns to that, however many previews were written since, and the gadget
            // is set to match.
            SchemeColour(colours.selected) = colours.kept;
            PointGadgetAt(colours.kept);
            TellDesktop();
            return 1;
        }
        return 0;
    default:
        break;
    }
    if (message >= 0x8000) {
        return 0;
    }
    switch (item) {
    case kColourList: {
        const int32_t n = Current(static_cast<t_gadget *>(data));
        if (n >= 0 && n < int32_t(kColourCount)) {
            colours.selected = n;
            // The undo value is taken here, at selection, and not at each change; noting it later
            // would make Cancel return to a half-finished drag.
            colours.kept = SchemeColour(n);
            PointGadgetAt(colours.kept);
        }
        return 1;
    }
    case kColourGadget:
        TakeGadgetColour();
        return 1;
    case kColourDefaults:
        NewMsgBox(page, Text(kColour, 21), Text(kColour, 22), 36, kDefaultsBox, nullptr);
        return 1;
    case kColourImport:
        OpenImport(page);
        return 1;
    default:
        return 0;
    }
}

// ---- language --------------------------------------------------------------------------------------------

void BuildLanguage(t_Window *page)
{
    t_gadget *list = Gadget(page, GADGET_TYPE_LIST_BOX, 4, 4, 160, 200, kLanguageList, "List Box");
    // The list ends in a tail node whose succ is null, which is not a language. A language without
    // a name still gets an empty row, because the row number is what LanguageMessage stores, and
    // skipping one would shift all rows after it.
    for (t_Node *n = _ExecBase.languages.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        AddListLine(page, list, n->name != nullptr ? n->name : "");
    }
}

uint32_t LanguageMessage(t_Window *page, uint32_t item, uint32_t message, void *data)
{
    if (message == ACT_REQUESTER_OK && languagebox != nullptr) {
        languagebox = nullptr;
        // The reload is requested through a flag and not carried out here, inside the message of a
        // window that belongs to the session.
        _SessionBase.reloadrequest.store(1);
        return 1;
    }
    if (message == ACT_REQUESTER_CANCEL && languagebox != nullptr) {
        languagebox = nullptr;   // the number stays, without a reload
        return 1;
    }
    if (item == kLanguageList && message < 0x8000) {
        const int32_t n = Current(static_cast<t_gadget *>(data));
        if (n >= 0) {
            // The number is stored before the question is answered, so either answer keeps the
            // choice; OK adds the reload.
            _IntBase.prefs.LANGUAGE = uint16_t(n);
            languagebox = NewMsgBox(page, "System alert",
                                    "For the new language to take effect immediately, the session must be reloaded. "
                                    "Select Ok to reload.",
                                    33, 0, nullptr);
        }
        return 1;
    }
    return 0;
}

// ---- display ---------------------------------------------------------------------------------------------

void BuildDisplay(t_Window *page)
{
    t_gadget *adaptors = Gadget(page, GADGET_TYPE_DROP_BOX, 4, 4, 190, 16, kAdaptors, "Adapter");
    // The first missing name ends the list, and the limit stops the loop if none is missing. No
    // index is skipped, so a row number is the adaptor's index and DisplayMessage can store it as
    // it is. Devices and modes follow the same rule.
    for (uint32_t i = 0; i < kMaxAdaptors; i++) {
        const char *name = GetAdaptorName(i);
        if (name == nullptr) {
            break;
        }
        AddDropLine(page, adaptors, name);
    }
    t_gadget *devices = Gadget(page, GADGET_TYPE_DROP_BOX, 4, 24, 190, 16, kDevices, "Device");
    for (uint32_t i = 0; i < kMaxDevices; i++) {
        const char *name = GetAdaptorDeviceName(i);
        if (name == nullptr) {
            break;
        }
        AddDropLine(page, devices, name);
    }
    t_gadget *modes = Gadget(page, GADGET_TYPE_DROP_BOX, 4, 44, 190, 16, kModes, "Mode");
    for (uint32_t i = 0; i < kMaxModes; i++) {
        char name[128] = {};
        if (GetDeviceModeName(i, name) == 0) {
            break;
        }
        AddDropLine(page, modes, name);
    }
#ifndef ZVX_PLUGIN_BUILD
    Gadget(page, GADGET_TYPE_TEXT, 4, 66, 100, 0, 0, "Shaders Version :");
    t_gadget *shaders = Gadget(page, GADGET_TYPE_DROP_BOX, 110, 64, 84, 16, kShaders, "Shaders Version");
    for (const char *s : {"None", "1_x", "2_x"}) {
        AddDropLine(page, shaders, s);
    }
#endif
    Gadget(page, GADGET_TYPE_CHECK_BOX, 4, 86, 16, 16, kDither, "Dithering");
    Gadget(page, GADGET_TYPE_CHECK_BOX, 4, 104, 16, 16, kAntiAlias, "Anti Aliasing");
    Gadget(page, GADGET_TYPE_CHECK_BOX, 4, 122, 16, 16, kWindowed, "Windowed");
    Check(page, kDither, (Screen().flags & SCREENF_DITHER) != 0);
    Check(page, kAntiAlias, (Screen().flags & SCREENF_VISION) != 0);
    const struct {
        uint32_t item;
        int32_t min, max;
        uint16_t value;
        uint32_t label;
    } sliders[] = {
        {kShotQuality, 20, 100, _IntBase.prefs.SCREENSHOT_QUALITY, 2},
        {kShotWidth, 0, 2048, _IntBase.prefs.SCREENSHOT_WIDTH, 3},
        {kThumbQuality, 20, 100, _IntBase.prefs.THUMBNAIL_QUALITY, 4},
        {kThumbWidth, 0, 640, _IntBase.prefs.THUMBNAIL_WIDTH, 5},
    };
    // Each slider takes 36 units: its label at y, the slider and its number at y + 16. The four
    // start at 146, 182, 218 and 254, which leaves y at 290 for what follows.
    int16_t y = 146;
    for (const auto &s : sliders) {
        Gadget(page, GADGET_TYPE_TEXT, 4, y, 150, 0, 0, Text(kRes, s.label));
        Slider(page, 4, int16_t(y + 16), 150, s.item, s.min, s.max, s.value);
        Gadget(page, GADGET_TYPE_TEXT, 160, int16_t(y + 16), 36, 0, kValueText + s.item, "");
        ShowValue(page, s.item, s.value);
        y = int16_t(y + 36);
    }
#ifndef ZVX_PLUGIN_BUILD
    t_gadget *format = Gadget(page, GADGET_TYPE_DROP_BOX, 4, y, 100, 16, kShotFormat, "Screenshot Format");
    for (const char *s : {"jpg", "bmp", "tga"}) {
        AddDropLine(page, format, s);
    }
    // A stored format above 2 has no row, so the last one, "tga", is shown; the preference itself
    // is not changed.
    UpdateDropBox(format, std::min<uint32_t>(_IntBase.prefs.SCREENSHOT_FORMAT, 2));
#endif
    FillDisplayBoxes(page);
}

uint32_t DisplayMessage(t_Window *page, uint32_t item, uint32_t message, void *data)
{
    if (message == 0x8018) {
        FillDisplayBoxes(page);
        return 1;
    }
    if (message >= 0x8000) {
        return 0;
    }
    T_SCREEN_DESC &screen = Screen();
    // Computed for every item, but it is -1 for check boxes and sliders, so their cases read the
    // gadget in their own way.
    const int32_t n = Current(static_cast<t_gadget *>(data));
    switch (item) {
    case kAdaptors:
    case kDevices:
    case kModes:
        if (n < 0) {
            return 1;
        }
        (item == kAdaptors ? screen.adaptor : item == kDevices ? screen.device : screen.mode) = uint16_t(n);
        // The new number is already in the screen description; this flag asks for the mode to be
        // set later, outside the message. The windowed box works the same way, while dithering
        // takes effect through a direct call.
        _SessionBase.screenmoderequest.store(1);
        return 1;
    case kDither: {
        const bool on = Checked(data);
        screen.flags = on ? screen.flags | SCREENF_DITHER : screen.flags & ~SCREENF_DITHER;
        SetDitherMode(on ? 2 : 0);
        return 1;
    }
    case kAntiAlias: {
        const bool on = Checked(data);
        screen.flags = on ? screen.flags | SCREENF_VISION : screen.flags & ~SCREENF_VISION;
#ifndef ZVX_PLUGIN_BUILD
        SetVisionScreenFlag(on ? 2 : 0);
#endif
        return 1;
    }
    case kWindowed:
        screen.windowed = Checked(data) ? 1 : 0;
        _SessionBase.screenmoderequest.store(1);
        return 1;
    case kShotQuality:
    case kShotWidth:
    case kThumbQuality:
    case kThumbWidth: {
        const int32_t value = SliderValue(data);
        // The reference picks the preference that belongs to the slider, so one store serves all
        // four. The item must be one of these four, because the last branch catches whatever is
        // left.
        uint16_t &field = item == kShotQuality   ? _IntBase.prefs.SCREENSHOT_QUALITY
                          : item == kShotWidth   ? _IntBase.prefs.SCREENSHOT_WIDTH
                          : item == kThumbQuality ? _IntBase.prefs.THUMBNAIL_QUALITY
                                                  : _IntBase.prefs.THUMBNAIL_WIDTH;
        field = uint16_t(value);
        ShowValue(page, item, value);
        return 1;
    }
#ifndef ZVX_PLUGIN_BUILD
    case kShotFormat:
        if (n >= 0 && n <= 2) {
            _IntBase.prefs.SCREENSHOT_FORMAT = uint16_t(n);
        }
        return 1;
    case kShaders:
        if (n >= 0 && n <= 2) {
            SetShaderModel(uint32_t(n));
        }
        return 1;
#endif
    default:
        return 0;
    }
}

// ---- frame -----------------------------------------------------------------------------------------------

void BuildFrame(t_Window *page)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_SCROLLBAR;
    g.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_REPORT_DRAG;
    g.x = 4, g.y = 8, g.base_width = 150, g.base_height = 14;
    g.item_code = kSwapBar;
    g.min = 0, g.max = 10, g.step = 1;
    g.mark_width = 1;
    g.init_val = _IntBase.prefs.VIDEO_SYNC;
    Make(page, "My ScrollBar", g);
    // The text stands in until FrameMessage receives ACT_FIRSTTIME_RUN and writes the stored value
    // over it.
    Gadget(page, GADGET_TYPE_TEXT, 160, 8, 36, 0, kSwapText, "9999");
}

uint32_t FrameMessage(t_Window *page, uint32_t item, uint32_t message, void *data)
{
    if (message == ACT_FIRSTTIME_RUN) {
        char text[16];
        std::snprintf(text, sizeof(text), "%d", int(_IntBase.prefs.VIDEO_SYNC));
        SetText(page, kSwapText, text);
        return 1;
    }
    if (item != kSwapBar || message >= 0x8000) {
        return 0;
    }
    const auto *g = static_cast<const t_gadget *>(data);
    if (g == nullptr || g->type != GADGET_TYPE_SCROLLBAR || g->typedata == nullptr) {
        return 0;
    }
    // A negative position is raised to 0 before the 16-bit store, where -1 would become 65535.
    const int32_t value = std::max(static_cast<const T_SCROLLBAR *>(g->typedata)->position, 0);
    _IntBase.prefs.VIDEO_SYNC = uint16_t(value);
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(value));
    SetText(page, kSwapText, text);
    SendSwap(uint32_t(value));
    return 1;
}

// ---- fonts -----------------------------------------------------------------------------------------------

void BuildFonts(t_Window *page)
{
    fonts.slot = -1;
    t_gadget *list = Gadget(page, GADGET_TYPE_LIST_BOX, 4, 4, 200, 80, kFontList, "My Listbox");
    for (uint32_t n = 6; n <= 9; n++) {
        AddListLine(page, list, Text(kFont, n));
    }
    Gadget(page, GADGET_TYPE_GROUP, 4, 150, 200, 40, 0, Text(kFont, 4));
    t_gadget *scales = Gadget(page, GADGET_TYPE_DROP_BOX, 12, 166, 100, 16, kScaleBox, "DropBox");
    uint32_t current = 0;
    for (uint32_t i = 0; i < std::size(kScales); i++) {
        AddDropLine(page, scales, kScaleNames[i]);
        // Scales are compared with a tolerance of 0.01 because they are floats. A stored scale
        // that is not in the table, such as 1.75, shows as row 0, "100%", and stays in force until
        // a row is picked.
        current = std::fabs(kScales[i] - _IntBase.prefs.GLOBAL_SCALE) < 0.01f ? i : current;
    }
    UpdateDropBox(scales, current);
    // Hooks the font description into the page's own handler list and passes the page as data,
    // which FontPrefsRefresh casts back. The handler's pointer is therefore good only as long as
    // the page.
    NewHandler(&page->handlers, nullptr, FontPrefsRefresh, "fontprefs", 0, sizeof(t_Handler),
               reinterpret_cast<uintptr_t>(page));
}

uint32_t FontsMessage(t_Window *page, uint32_t item, uint32_t message, void *data)
{
    if ((message == ACT_REQUESTER_OK) && item == kFontRequester) {
        TakeFont(data);
        return 1;
    }
    if (message >= 0x8000) {
        return 0;
    }
    const int32_t n = Current(static_cast<t_gadget *>(data));
    // Choosing a row opens the requester straight away; the font changes later, when the OK
    // message reaches TakeFont.
    if (item == kFontList && n >= 0 && n < 4) {
        OpenFontRequester(page, n);
        return 1;
    }
    if (item == kScaleBox && n >= 0 && size_t(n) < std::size(kScales)) {
        _IntBase.prefs.GLOBAL_SCALE = kScales[n];
        // The preference is what gets saved and this call changes the scale in use; the message
        // that follows tells the desktop its fonts have a new size.
        SetFontScale(kScales[n]);
        SendFontChangedMessage(_IntBase.displaylist);
        return 1;
    }
    return 0;
}

// Clears what a page kept, so that reopening it starts without a selection or a pending question.
// The display, frame and keyboard pages have no entry because nothing is reset for them here.
void PageClosed(uint16_t id)
{
    switch (id) {
    case PREFS_PAGE_COLOURS:
        colours = ColourPage{};
        return;
    case PREFS_PAGE_LANGUAGE:
        languagebox = nullptr;
        return;
    case PREFS_PAGE_FONTS:
        fonts.slot = -1;
        return;
    case PREFS_PAGE_SOUND:
        SoundClosed();
        return;
    default:
        return;
    }
}

// Does the work of PageClosed for all the pages that keep state, without needing their ids. A page
// that gains state must be added in both places. No window is removed here.
void ForgetPages()
{
    colours = ColourPage{};
    languagebox = nullptr;
    fonts.slot = -1;
    SoundClosed();
}

}  // namespace prefspage
