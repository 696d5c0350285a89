// session.ini's "ISystem", "Colour Scheme", "IntuitionPrefs" and "Desktop" sections, and the
// line helpers every session file reader shares.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "exec/log.h"
#include "intuition/desktop.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/font.h"
#include "session/session.h"
#include "session/sessionfilesint.h"

// Moves four session.ini sections between text lines and the live settings in _IntBase.prefs and
// _SessionBase. Keyword tables turn a line into a code; a reader takes that code with the line's
// parameter list, checks both, and stores the value or acts on it. The writers go the other way
// through the same tables, building a section line by line inside a WriteSection callback. The
// helpers at the top give safe access to parameters and pair the loading of a script with its
// release. The task bar height is the exception to the shared state: it is read into a word the
// parameters point to and written from the live bar.
const T_SCRIPT_COMMAND ISystemCommands[] = {
    {"CONTROL", 0, 1},
    {nullptr, 0, 0},
};

// A row's position must equal its code, because the reader indexes this table by code to find the
// keyword and the writer passes the code as the row index. A new colour also needs the limit in
// ReadColourSchemeCommand, the mapping in ColourOf and kColourOrder extended.
const T_SCRIPT_COMMAND ColourSchemeCommands[] = {
    {"EDGE_HI", 0, 1}, {"EDGE_LO", 1, 1}, {"WORK_AREA", 2, 1}, {"WORK_TEXT", 3, 1},
    {"SYSTEM_AREA", 4, 1}, {"SYSTEM_BACK", 5, 1}, {"SYSTEM_TEXT", 6, 1}, {"TITLE_ACTIVE", 7, 1},
    {"TITLE_INACTIVE", 8, 1}, {"TITLETEXT_ACTIVE", 9, 1}, {"TITLETEXT_INACTIVE", 10, 1}, {"MENU_HI", 11, 1},
    {"MENU_TEXTLO", 12, 1}, {"MENU_TEXTHI", 13, 1}, {"MENU_TEXTDISABLED", 14, 1}, {"MENU_TEXTINACTIVE", 15, 1},
    {"MENU_TEXTAPPLICATIONBACK", 16, 1}, {"DESKTOP", 17, 1}, {"HOVER_BACK", 18, 1}, {"HOVER_TEXT", 19, 1},
    {nullptr, 0, 0},
};

const T_SCRIPT_COMMAND IntuitionPrefsCommands[] = {
    {"MENU_FONT", 0, 1}, {"TITLE_FONT", 1, 1}, {"HOVER_DELAY", 2, 1}, {"BORDER_WIDTH", 3, 1},
    {"TITLEBAR_HEIGHT", 4, 1}, {"GADGET_FONT", 5, 1}, {"KEY_DELAY", 6, 1}, {"KEY_REPEAT", 7, 1},
    {"BLINK_RATE", 8, 1}, {"HOVER_FONT", 9, 1}, {"SCROLLBAR_WIDTH", 10, 1}, {"MENUDRAG_HEIGHT", 11, 1},
    {"TASKBAR", 12, 1}, {"STICKY_DISTANCE", 13, 1}, {"POPUP_MENU_DELAY", 14, 1}, {"INTERNAL_LINK", 15, 1},
    {"VIDEO_SYNC", 16, 1}, {"DBL_CLICK", 17, 1}, {"READING_SPEED", 18, 1}, {"LANGUAGE", 19, 1},
    {"GLOBAL_SCALE", 20, 1}, {"SCREENSHOT_QUALITY", 21, 1}, {"SCREENSHOT_WIDTH", 22, 1},
    {"SCREENSHOT_FORMAT", 23, 1}, {"THUMBNAIL_QUALITY", 24, 1}, {"THUMBNAIL_WIDTH", 25, 1},
    {nullptr, 0, 0},
};

// The last number is the parameter count ReadDesktopCommand insists on. The two effects need 2,
// the effect value and then its colour.
const T_SCRIPT_COMMAND DesktopCommands[] = {
    {"DISPLAY_BACKDROP", 0, 1}, {"OPEN_EFFECT", 1, 2}, {"CLOSE_EFFECT", 2, 2}, {"APPLICATION", 3, 1},
    {"BACKDROP", 4, 1}, {nullptr, 0, 0},
};

namespace sessionfiles {

namespace {

// Walks the list counting from 0. The list ends in a node whose succ is null, which is not a
// parameter, so an empty list or an index past the end yields null. The cast relies on the list
// node being at the start of T_SCRIPT_PARAM.
T_SCRIPT_PARAM *NthParam(t_sList *params, uint32_t index)
{
    if (params == nullptr) {
        return nullptr;
    }
    uint32_t i = 0;
    for (t_sNode *n = params->head; n->succ != nullptr; n = n->succ, i++) {
        if (i == index) {
            return reinterpret_cast<T_SCRIPT_PARAM *>(n);
        }
    }
    return nullptr;
}

}  // namespace

uint32_t CountParams(t_sList *params)
{
    return params != nullptr ? CountSListEntries(params) : 0;
}

// Never returns null: a missing list, a missing parameter and a null text all come back as "", so
// callers can parse or print the result without a check.
const char *Param(t_sList *params, uint32_t index)
{
    const T_SCRIPT_PARAM *p = NthParam(params, index);
    return p != nullptr && p->text.text != nullptr ? p->text.text : "";
}

// Takes the word from the first parameter only, so a line without parameters gives 0. A which of 1
// selects user1, and any other value selects user2.
uintptr_t UserWord(t_sList *params, uint32_t which)
{
    const T_SCRIPT_PARAM *p = NthParam(params, 0);
    if (p == nullptr) {
        return 0;
    }
    return which == 1 ? p->user1 : p->user2;
}

// The count is a minimum: surplus parameters pass and are simply not looked at.
bool HasParams(t_sList *params, uint32_t count, const char *keyword)
{
    if (CountParams(params) >= count) {
        return true;
    }
    myprintf(0, "Session files: %s needs %u parameters; line skipped", keyword, unsigned(count));
    return false;
}

// Both bounds are inclusive. On refusal the line is logged and *out is left untouched, so the
// caller must test the result before using it.
bool ParamInRange(t_sList *params, uint32_t index, int32_t low, int32_t high, const char *keyword, int32_t *out)
{
    const char *text = Param(params, index);
    const int32_t value = AsciiToNumber(text);
    if (value < low || value > high) {
        myprintf(0, "Session files: %s value %s outside %d to %d; line skipped", keyword, text, low, high);
        return false;
    }
    *out = value;
    return true;
}

// A null path fails silently, while a file that does not load is logged. A script returned from
// here is the caller's to hand to ReleaseScript.
t_Script *LoadSessionScript(const char *path)
{
    if (path == nullptr) {
        return nullptr;
    }
    t_Script *script = LoadScript(path, 0, nullptr, 0);
    if (script == nullptr) {
        myprintf(0, "can't open %s", path);
    }
    return script;
}

void ReleaseScript(t_Script *script)
{
    if (script != nullptr) {
        RemoveResource(&script->resource);
    }
}

}  // namespace sessionfiles

using namespace sessionfiles;

namespace {

// One byte of the field is held back for the terminating zero, so a buffer of kLinkMax + 1 has
// exactly the size of the field.
constexpr uint32_t kLinkMax = sizeof(T_INTUITION_PREFS::INTERNAL_LINK) - 1;
constexpr uint16_t kFontOpen = RF_LOCKONADD | RF_SHARE | RF_OWNNAME | RF_OPTION8 | RF_OPTION4;

// The colour of a code: codes 0 to 16 in their order, then HOVER_BACK, HOVER_TEXT, DESKTOP.
uint32_t &ColourOf(uint32_t code)
{
    // Treats the colour struct as an array starting at its first field. The assert below stops the
    // build if the struct is no longer exactly 20 words. The code itself is not checked here, so
    // callers must keep it within 0 to 19.
    uint32_t *colours = &_IntBase.prefs.colours.EDGE_HI;
    static_assert(sizeof(T_WINCOLOURS) == 20 * sizeof(uint32_t));
    switch (code) {
    case 17:
        return colours[19];
    case 18:
        return colours[17];
    case 19:
        return colours[18];
    default:
        return colours[code];
    }
}

// The 16-bit preference of a code, or null for the codes read otherwise.
uint16_t *Pref16(uint32_t code)
{
    T_INTUITION_PREFS &p = _IntBase.prefs;
    switch (code) {
    case PREFS_HOVER_DELAY: return &p.HOVER_DELAY;
    case PREFS_BORDER_WIDTH: return &p.BORDER_WIDTH;
    case PREFS_TITLEBAR_HEIGHT: return &p.TITLEBAR_HEIGHT;
    case PREFS_KEY_DELAY: return &p.KEY_DELAY;
    case PREFS_KEY_REPEAT: return &p.KEY_REPEAT;
    case PREFS_BLINK_RATE: return &p.BLINK_RATE;
    case PREFS_SCROLLBAR_WIDTH: return &p.SCROLLBAR_WIDTH;
    case PREFS_MENUDRAG_HEIGHT: return &p.MENUDRAG_HEIGHT;
    case PREFS_STICKY_DISTANCE: return &p.STICKY_DISTANCE;
    case PREFS_POPUP_MENU_DELAY: return &p.POPUP_MENU_DELAY;
    case PREFS_VIDEO_SYNC: return &p.VIDEO_SYNC;
    case PREFS_DBL_CLICK: return &p.DBL_CLICK;
    case PREFS_READING_SPEED: return &p.READING_SPEED;
    case PREFS_LANGUAGE: return &p.LANGUAGE;
    case PREFS_SCREENSHOT_QUALITY: return &p.SCREENSHOT_QUALITY;
    case PREFS_SCREENSHOT_WIDTH: return &p.SCREENSHOT_WIDTH;
    case PREFS_SCREENSHOT_FORMAT: return &p.SCREENSHOT_FORMAT;
    case PREFS_THUMBNAIL_QUALITY: return &p.THUMBNAIL_QUALITY;
    case PREFS_THUMBNAIL_WIDTH: return &p.THUMBNAIL_WIDTH;
    default: return nullptr;
    }
}

// A non-null result is also how ReadIntuitionPrefsCommand recognises a font line, so a new font
// preference must be added here or it will be parsed as a number.
T_FONT **FontOf(uint32_t code)
{
    T_INTUITION_PREFS &p = _IntBase.prefs;
    switch (code) {
    case PREFS_MENU_FONT: return &p.MENU_FONT;
    case PREFS_TITLE_FONT: return &p.TITLE_FONT;
    case PREFS_GADGET_FONT: return &p.GADGET_FONT;
    case PREFS_HOVER_FONT: return &p.HOVER_FONT;
    default: return nullptr;
    }
}

// Returns null for an empty name or when the font list has no head yet, which SetPrefsFont answers
// by trying the default font.
T_FONT *OpenFontNamed(const char *name)
{
    if (name == nullptr || name[0] == 0 || _FontBase.fonts.head == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, name, kFontOpen, 0));
}

// The named font, else the default one; the old font is released once the new one is held,
// and kept when neither opens.
void SetPrefsFont(T_FONT **slot, const char *name)
{
    T_FONT *font = OpenFontNamed(name);
    if (font == nullptr) {
        font = OpenFontNamed(DEFAULT_FONT_NAME);
    }
    if (font == nullptr) {
        myprintf(0, "ReadIntuitionPrefsCommand: neither %s nor %s opens; font kept", name, DEFAULT_FONT_NAME);
        return;
    }
    if (*slot != nullptr) {
        RemoveResource(&(*slot)->resource);
    }
    *slot = font;
}

// Asks the current window manager's task bar for its thickness, and falls back to the default
// height when there is no manager or no bar.
uint16_t TaskBarHeight()
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    T_TASKBAR_HANDLER *bar = manager != nullptr ? FindTaskBar(manager->taskbar) : nullptr;
    return bar != nullptr ? bar->thickness : TASKBAR_DEFAULT_HEIGHT;
}

// Falls back to the default font's name, so a font line is written with a usable name even when
// the slot is empty.
const char *FontName(T_FONT *font)
{
    const char *name = font != nullptr ? GetFontName(font) : nullptr;
    return name != nullptr ? name : DEFAULT_FONT_NAME;
}

}  // namespace

// ---- readers -------------------------------------------------------------------------------------

void ReadISystemCommand(uint32_t code, t_sList *params)
{
    if (code != 0 || !HasParams(params, 1, "CONTROL")) {
        return;
    }
    const char *text = Param(params, 0);
    char link[kLinkMax + 1] = {};
    uint32_t n = 0;
    // Four characters make one byte, each a base-4 digit with the lowest two bits first: "2001" is
    // 2 + 0 + 0 + 64 = 66, the letter B. Decoding ends when the link is full, when fewer than four
    // characters remain, or at a group with a character outside 0 to 3. The length test also keeps
    // g[i] inside the string.
    for (const char *g = text; n < kLinkMax && std::strlen(g) >= 4; g += 4) {
        uint32_t byte = 0;
        bool digits = true;
        for (uint32_t i = 0; i < 4; i++) {
            if (g[i] < '0' || g[i] > '3') {
                digits = false;
                break;
            }
            byte |= uint32_t(g[i] - '0') << (2 * i);
        }
        // A bad group is dropped whole, but the bytes decoded before it are kept.
        if (!digits) {
            break;
        }
        link[n++] = char(byte);
    }
    // Copies the whole zero-filled buffer, so a shorter link leaves nothing of the old one and
    // stays terminated. The INTERNAL_LINK line of IntuitionPrefs fills the same field, so
    // whichever line is read later wins.
    std::memcpy(_IntBase.prefs.INTERNAL_LINK, link, sizeof(link));
}

void ReadColourSchemeCommand(uint32_t code, t_sList *params)
{
    // The range test must come first, as the keyword lookup after it indexes the table with the
    // code. It also provides the bound that ColourOf relies on.
    if (code > 19 || !HasParams(params, 1, ColourSchemeCommands[code].keyword)) {
        return;
    }
    ColourOf(code) = uint32_t(AsciiToNumber(Param(params, 0)));
}

// Sorts codes in stages: fonts first, then the settings that are not plain numbers, and last the
// numbers from 0 to 65535, which go to the word Pref16 finds. The task bar height shares the
// number check but has its own destination.
void ReadIntuitionPrefsCommand(uint32_t code, t_sList *params)
{
    if (code > PREFS_THUMBNAIL_WIDTH || !HasParams(params, 1, IntuitionPrefsCommands[code].keyword)) {
        return;
    }
    const char *keyword = IntuitionPrefsCommands[code].keyword;
    const char *text = Param(params, 0);
    T_INTUITION_PREFS &p = _IntBase.prefs;
    if (T_FONT **slot = FontOf(code)) {
        SetPrefsFont(slot, text);
        return;
    }
    switch (code) {
    // A LANGUAGE line is passed over without a message, so the value already in the preferences
    // stands.
    case PREFS_LANGUAGE:
        return;
    case PREFS_INTERNAL_LINK:
        std::snprintf(p.INTERNAL_LINK, sizeof(p.INTERNAL_LINK), "%s", text);
        return;
    case PREFS_GLOBAL_SCALE: {
        float scale = AsciiToFloat(text);
        // Infinity, NaN and negative scales leave the old scale in place. Zero is accepted and
        // means 1.0.
        if (!std::isfinite(scale) || scale < 0.0f) {
            myprintf(0, "Session files: %s value %s refused; line skipped", keyword, text);
            return;
        }
        if (scale == 0.0f) {
            scale = 1.0f;
        }
        p.GLOBAL_SCALE = scale;
        // The font scale is set along with the stored preference so that the two agree.
        SetFontScale(scale);
        return;
    }
    default:
        break;
    }
    // The upper bound makes the later narrowing to 16 bits lossless: 70000 is refused instead of
    // wrapping to 4464.
    int32_t value = 0;
    if (!ParamInRange(params, 0, 0, 0xFFFF, keyword, &value)) {
        return;
    }
    if (code == PREFS_TASKBAR) {
        // The height is not kept in the preferences. It goes to the uint32_t whose address is user
        // word 1 of the first parameter, and a value of 0 stores the default height. If that word
        // is 0, the line has no effect.
        if (auto *word = reinterpret_cast<uint32_t *>(UserWord(params, 1))) {
            *word = value != 0 ? uint32_t(value) : TASKBAR_DEFAULT_HEIGHT;
        }
        return;
    }
    if (uint16_t *slot = Pref16(code)) {
        *slot = uint16_t(value);
    }
}

// Handles the codes that only store values and returns true for them. False tells
// ReadDesktopCommand that the code calls for an action instead. Parameter counts are not checked
// here; a missing one is parsed as "".
bool ReadDesktopValue(uint32_t code, t_sList *params)
{
    T_SESSION_BASE &b = _SessionBase;
    switch (code) {
    case 0:
        b.displaybackdrop = uint32_t(AsciiToLong(Param(params, 0)));
        return true;
    case 1:
        b.openeffect = uint32_t(AsciiToLong(Param(params, 0)));
        b.openeffectcolour = uint32_t(AsciiToLong(Param(params, 1)));
        return true;
    case 2:
        b.closeeffect = uint32_t(AsciiToLong(Param(params, 0)));
        b.closeeffectcolour = uint32_t(AsciiToLong(Param(params, 1)));
        return true;
    default:
        return false;
    }
}

void ReadDesktopCommand(uint32_t code, t_sList *params)
{
    if (code > 4 || !HasParams(params, DesktopCommands[code].count, DesktopCommands[code].keyword)) {
        return;
    }
    if (ReadDesktopValue(code, params)) {
        return;
    }
    T_SESSION_BASE &b = _SessionBase;
    switch (code) {
    case 3: {
        // A name too long for the buffer is cut to DESKTOP_APP_SIZE - 1 characters, and the same
        // cut name is both opened and remembered.
        char name[DESKTOP_APP_SIZE];
        std::snprintf(name, sizeof(name), "%s", Param(params, 0));
        OpenDesktopApplication(name);
        // The name is stored whether or not the application opened, since no result is checked,
        // and WriteDesktopSection later writes it back.
        std::memcpy(b.desktopapp, name, sizeof(name));
        break;
    }
    // Only code 4 gets here: codes 0 to 2 were stored above, and larger ones were refused at the
    // start.
    default:
        SetDesktopBackdrop(Param(params, 0));
        break;
    }
}

// ---- writers ---------------------------------------------------------------------------------------

void WriteScriptNumber(const T_SCRIPT_COMMAND *table, t_sList *section, uint32_t index, uint32_t value,
                       uint32_t hex)
{
    // The longest results are "-2147483648" and "0x" with eight digits, so 16 bytes suffice. In
    // decimal the value is taken as signed, so 0xFFFFFFFF is written as -1; in hex, 255 becomes
    // 0x000000ff.
    char text[16];
    if (hex != 0) {
        std::snprintf(text, sizeof(text), "0x%08x", value);
    } else {
        std::snprintf(text, sizeof(text), "%d", int32_t(value));
    }
    WriteScriptText(WriteScriptCommand(section, table, index), text);
}

// Takes only the colours from the named session and writes them straight into the live
// preferences. Colours the file does not mention keep their values, and without a path or a
// loadable file nothing changes.
void ReadColourPrefsFromSession(const char *name)
{
    const char *path = MakeSessionIniPath(name);
    t_Script *script = path != nullptr ? LoadSessionScript(path) : nullptr;
    if (script == nullptr) {
        return;
    }
    ReadScript(script, "Colour Scheme", ColourSchemeCommands, ReadColourSchemeCommand, 0);
    ReleaseScript(script);
}

bool WriteDesktopSection(const char *path)
{
    const T_SESSION_BASE &b = _SessionBase;
    return WriteSection(path, "Desktop", [&](t_sList *list) {
        T_SCRIPT_COMMAND_SAVE *line = WriteScriptCommand(list, DesktopCommands, 1);
        // The two calls on one line must stay in this order, as the reader takes parameter 0 as
        // the effect and parameter 1 as the colour. An effect value is reduced to a flag, so 3 in
        // memory is saved as 1.
        WriteScriptULong(line, b.openeffect != 0 ? 1 : 0);
        WriteScriptULong(line, b.openeffectcolour);
        line = WriteScriptCommand(list, DesktopCommands, 2);
        WriteScriptULong(line, b.closeeffect != 0 ? 1 : 0);
        WriteScriptULong(line, b.closeeffectcolour);
        WriteScriptULong(WriteScriptCommand(list, DesktopCommands, 0), b.displaybackdrop != 0 ? 1 : 0);
        WriteScriptData(WriteScriptCommand(list, DesktopCommands, 3), b.desktopapp);
        const char *backdrop = GetDesktopBackdrop();
        WriteScriptData(WriteScriptCommand(list, DesktopCommands, 4), backdrop != nullptr ? backdrop : "");
    });
}

bool WriteISystemSection(const char *path)
{
    const char *link = _IntBase.prefs.INTERNAL_LINK;
    // Four digits per link byte plus the terminator; the zero fill is what ends the string after
    // the last digit.
    char text[4 * kLinkMax + 1] = {};
    char *out = text;
    for (uint32_t i = 0; i < kLinkMax && link[i] != 0; i++) {
        const auto byte = uint8_t(link[i]);
        // Emits the lowest two bits first, the reverse of ReadISystemCommand: 66 is binary 01 00
        // 00 10 and becomes "2001".
        for (uint32_t d = 0; d < 4; d++) {
            *out++ = char('0' + ((byte >> (2 * d)) & 3));
        }
    }
    return WriteSection(path, "ISystem",
                        [&](t_sList *list) { WriteScriptData(WriteScriptCommand(list, ISystemCommands, 0), text); });
}

bool WriteColourAndIntuitionPrefs(const char *path)
{
    // Sets the order of the lines in the file, with code 16 placed right after 10. Reading goes by
    // keyword, so the order does not matter there, but a code left out would not be saved.
    static constexpr uint8_t kColourOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 11, 12, 13, 14, 15, 17, 18, 19};
    const bool colours = WriteSection(path, "Colour Scheme", [](t_sList *list) {
        for (const uint8_t code : kColourOrder) {
            WriteScriptNumber(ColourSchemeCommands, list, code, ColourOf(code), 1);
        }
    });
    // If the colours cannot be written, the second section is not attempted. If the second one
    // fails, the colours have already been written.
    if (!colours) {
        return false;
    }
    // A code listed here must have a slot in Pref16, because the loop below dereferences its
    // result without a null test. Fonts, the link, the task bar and the scale are therefore
    // written separately.
    static constexpr uint8_t kNumberOrder[] = {
        PREFS_HOVER_DELAY, PREFS_TITLEBAR_HEIGHT, PREFS_BORDER_WIDTH, PREFS_KEY_DELAY, PREFS_KEY_REPEAT,
        PREFS_BLINK_RATE, PREFS_SCROLLBAR_WIDTH, PREFS_MENUDRAG_HEIGHT, PREFS_STICKY_DISTANCE,
        PREFS_POPUP_MENU_DELAY, PREFS_VIDEO_SYNC, PREFS_DBL_CLICK, PREFS_READING_SPEED, PREFS_LANGUAGE,
        PREFS_SCREENSHOT_QUALITY, PREFS_SCREENSHOT_WIDTH, PREFS_SCREENSHOT_FORMAT, PREFS_THUMBNAIL_QUALITY,
        PREFS_THUMBNAIL_WIDTH,
    };
    const T_INTUITION_PREFS &p = _IntBase.prefs;
    return WriteSection(path, "IntuitionPrefs", [&](t_sList *list) {
        for (const uint8_t code : kNumberOrder) {
            WriteScriptNumber(IntuitionPrefsCommands, list, code, *Pref16(code), 0);
        }
        const auto font = [&](uint32_t code, T_FONT *f) {
            WriteScriptData(WriteScriptCommand(list, IntuitionPrefsCommands, code), FontName(f));
        };
        font(PREFS_MENU_FONT, p.MENU_FONT);
        font(PREFS_TITLE_FONT, p.TITLE_FONT);
        char link[kLinkMax + 1];
        std::snprintf(link, sizeof(link), "%s", p.INTERNAL_LINK);
        // Quoted as it stands: a link text that starts with a quote must not be taken raw.
        WriteScriptText(WriteScriptCommand(list, IntuitionPrefsCommands, PREFS_INTERNAL_LINK), link);
        font(PREFS_GADGET_FONT, p.GADGET_FONT);
        font(PREFS_HOVER_FONT, p.HOVER_FONT);
        // Saves the height of the bar as it is now, since the preferences hold no copy of it.
        WriteScriptNumber(IntuitionPrefsCommands, list, PREFS_TASKBAR, TaskBarHeight(), 0);
        WriteScriptFloat(WriteScriptCommand(list, IntuitionPrefsCommands, PREFS_GLOBAL_SCALE), p.GLOBAL_SCALE);
    });
}
