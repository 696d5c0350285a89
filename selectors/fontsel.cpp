// The font selector: the record, the preview list and the loading of the chosen font.
#include <cstring>
#include <string>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "gadget/listbox.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "selectors/fontsel.h"
#include "selectors/private.h"
#include "selectors/texts.h"

namespace {

// Builds a font chooser on top of the file selector by tying a record to its window and adding a
// list that shows sample text. LoadFontFromSelector opens the font named by the selector's state,
// keeps it in the record and makes the preview draw with it. The record owns that font, while the
// preview gadget merely borrows it, so the borrowed pointer is cleared before the font is let go.
// FreeFontSelector ends the record and is reached either from the window's terminate message or
// from the release of the selector state.
constexpr uint16_t kRightMargin = 132;            // pixels
constexpr int16_t kWidth = 440, kHeight = 300;    // pixels
constexpr uint32_t kErrorBoxFlags = 0x10;         // an OK button, icon 0

const char *Text(uint32_t n)
{
    return SelectorText(&SelectorFontTexts, n);
}

void Release(T_FILE_SELECTOR *state)
{
    // The state's user data is the font record; a null one is accepted by FreeFontSelector.
    FreeFontSelector(static_cast<T_FONTSEL *>(state->userdata));
}

// The preview's sample lines after the table's first one.
std::string SampleLine(int n)
{
    std::string s;
    switch (n) {
    case 0:
        for (char c = 'A'; c <= 'Z'; c++) {
            s += c;
            // Lower-case letters lie 32 above the capitals in ASCII, so the line runs AaBbCc up to
            // Zz.
            s += char(c + 32);
        }
        break;
    case 1:
        for (char c = 'A'; c <= 'Z'; c++) {
            s += c;
        }
        break;
    case 2:
        for (char c = 'a'; c <= 'z'; c++) {
            s += c;
        }
        break;
    case 3:
        s = "01234567890!@#$%^&*()_+|?<>,.=-";
        break;
    default:
        // The characters U+0080 to U+00FE, each as its two UTF-8 bytes.
        for (uint32_t c = 0x80; c <= 0xFE; c++) {
            // U+00E9 becomes 0xC0 | 3 = 0xC3 here and 0x80 | 0x29 = 0xA9 below.
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        }
        break;
    }
    return s;
}

void AddLine(t_Window *window, T_LIST_BOX *list, const char *text)
{
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LIST_BOX;
    init.entry_list = list;
    init.icon = LISTENTRY_NO_ICON;
    CreateObject(&window->gadgets->handler, const_cast<char *>(text), &init);
}

void DropFont(T_FONTSEL *record)
{
    // The gadget lets go of the font first, so it never points at a font already released. With
    // both pointers null, a second call does nothing.
    if (record->preview != nullptr) {
        record->preview->font = nullptr;
    }
    if (record->font != nullptr) {
        RemoveResource(&record->font->resource);
        record->font = nullptr;
    }
}

}  // namespace

T_FONTSEL *NewFontSelector(T_FONTSEL_INIT *init)
{
    if (init == nullptr) {
        return nullptr;
    }
    auto *record = static_cast<T_FONTSEL *>(AllocMemC(sizeof(T_FONTSEL)));
    if (record == nullptr) {
        myprintf(0, "NewFontSelector: out of memory");
        return nullptr;
    }
    T_FILE_REQUESTER_INIT file = FileRequesterOf(init, FontSelectorMsg);
    file.cancel = Text(3);
    T_FILE_SELECTOR *state = nullptr;
    t_Window *window = OpenRecordFileSelector(&file, record, Release, &state);
    if (window == nullptr) {
        // At this point the record holds no font or string, so giving back its memory is enough.
        FreeMem(record, sizeof(T_FONTSEL));
        return nullptr;
    }
    // State and window must be set before CreateFontPreview, which returns without a list when
    // either is missing.
    record->state = state;
    record->window = window;
    record->user = init->user;
    AllocString(init->fontname != nullptr ? init->fontname : "", &record->fontname);
    CreateFontPreview(record);
    // Set before the resize, so that an area computed for the new size leaves the preview's column
    // free: a user width of 440 gives 440 - 132 - 8 = 300.
    state->rightmargin = kRightMargin;
    SizeWindow(window, kWidth, kHeight);
    return record;
}

void CreateFontPreview(T_FONTSEL *record)
{
    if (record == nullptr || record->state == nullptr || !IsWindow(record->window) ||
        record->window->gadgets == nullptr) {
        return;
    }
    t_Window *window = record->window;
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LIST_BOX;
    init.flags = GADGET_FLAGS_FROM_RIGHT;
    init.x = 4;
    init.y = int16_t(record->state->topmargin + 8);
    init.base_width = FONTSEL_PREVIEW_WIDTH;
    // The bottom margin already includes the label rows: with 300 and 46 the list is 251 high. The
    // result never drops below 16.
    init.base_height = uint16_t(std::max(int32_t(window->pos.h) - record->state->bottommargin - 3, 16));
    init.item_code = FONTSEL_PREVIEW_ITEM;
    auto *list = static_cast<T_LIST_BOX *>(CreateObject(&window->gadgets->handler, const_cast<char *>("font example lb"), &init));
    // Creating a list box yields its contents record, so the gadget that holds the font is found
    // by its item code.
    record->preview = FindGadgetByItemCode(window, FONTSEL_PREVIEW_ITEM);
    if (list == nullptr || record->preview == nullptr) {
        return;
    }
    // The list draws in the record's font, which it never releases itself.
    if (record->preview->font != nullptr) {
        // The font the gadget received on creation is released before the pointer is replaced, or
        // that use of it would never be given back.
        RemoveResource(&record->preview->font->resource);
    }
    record->preview->font = _IntBase.prefs.GADGET_FONT;
    AddLine(window, list, Text(0));
    for (int n = 0; n < 5; n++) {
        AddLine(window, list, SampleLine(n).c_str());
    }
}

T_FONT *LoadFontFromSelector(T_FONTSEL *record, uint16_t bypath)
{
    if (record == nullptr || record->state == nullptr) {
        return nullptr;
    }
    char path[FILESEL_FOLDER_SIZE + FILESEL_NAME_SIZE + 1];
    const bool joined = JoinFileSelectorPath(record->state, path, sizeof(path));
    // The old font goes before the new one is opened, so a failed load leaves the record and the
    // preview without a font.
    DropFont(record);
    T_FONT *font = nullptr;
    if (joined) {
        // By path, the joined folder and name are opened; otherwise the bare name is looked up. A
        // path that could not be joined skips both ways and ends in the error box.
        font = reinterpret_cast<T_FONT *>(bypath != 0 ? OpenResource(&_FontBase.fonts, path, FONTSEL_BY_PATH, 1)
                                                      : OpenResource(&_FontBase.fonts, record->state->name,
                                                                     FONTSEL_BY_NAME, 0));
    }
    if (font == nullptr) {
        NewMsgBox(record->window, Text(1), Text(2), kErrorBoxFlags, FONTSEL_ERROR_ITEM, nullptr);
        return nullptr;
    }
    record->font = font;
    if (record->preview != nullptr) {
        record->preview->font = font;
        // The widths measured with the previous font no longer apply to the lines.
        ResetListBoxTextWidth(record->preview);
    }
    if (T_WINDOW_MANAGER *m = CurrentWindowManager()) {
        m->flags |= WMF_CHANGED;
    }
    // The record keeps ownership: the font is let go at the next load or when the selector is
    // freed, so the caller must not release it.
    return font;
}

void FreeFontSelector(T_FONTSEL *record)
{
    if (record == nullptr) {
        return;
    }
    // Comes first, while the record is still intact, because the state's release and the terminate
    // message both lead to this function.
    UnlinkSelectorRecord(record->state, record);
    // Writes through the preview pointer, so the gadget must still exist; the state handler's
    // place ahead of the gadget handler provides for that.
    DropFont(record);
    FreeString(&record->fontname);
    FreeMem(record, sizeof(T_FONTSEL));
}

uint32_t FontSelectorMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (message == ACT_REQUESTER_TERMINATE) {
        FreeFontSelector(static_cast<T_FONTSEL *>(GetSelectorRecord(window)));
    }
    return 0;
}
