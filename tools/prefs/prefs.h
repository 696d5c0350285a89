// Prefs: the desktop preferences edited while the system runs. Every page writes straight
// into the windowing module's preference record (or the screen's settings) and tells the
// desktop at once; the session saves the record. Prefs keeps no block of its own: its
// "AppPrefs" set-up remembers which pages were open and where.
// Sections: numbers, the tool, the pages, what tests and tools read.
#pragma once
#include <cstdint>

#include "application/application.h"

struct t_Window;

// ---- numbers -------------------------------------------------------------------------------------

constexpr uint32_t PREFS_WINDOW_FLAGS = 0x511FC;
constexpr uint32_t PREFS_MASK = 0x4004;           // close request, requester OK
constexpr uint32_t PREFS_PAGE_FLAGS = 0xA74;
constexpr uint32_t PREFS_SOUND_PAGE_FLAGS = 0x40A74;

// The pages' ids in the set-up's object list.
enum : uint16_t {
    PREFS_PAGE_FONTS = 1,
    PREFS_PAGE_DISPLAY = 2,
    PREFS_PAGE_FRAME = 3,
    PREFS_PAGE_COLOURS = 4,
    PREFS_PAGE_KEYBOARD = 5,
    PREFS_PAGE_LANGUAGE = 6,
    PREFS_PAGE_SOUND = 7,
};

// Item codes of the main window's menus.
enum : uint32_t {
    PREFS_EXIT = 256,
    PREFS_DEFAULTS = 258,
    PREFS_OPEN_KEYBOARD = 512,
    PREFS_OPEN_DISPLAY = 513,
    PREFS_OPEN_COLOURS = 514,
    PREFS_OPEN_FONTS = 515,
    PREFS_OPEN_FRAME = 516,
    PREFS_OPEN_LANGUAGE = 517,
    PREFS_OPEN_SOUND = 518,
    PREFS_MOUSE = 519,             // offered, without an action
    PREFS_ABOUT = 768,
    PREFS_FILE_MENU = 0xC000,
    PREFS_PAGES_MENU = 0xC001,
    PREFS_HELP_MENU = 0xC002,
};

// The keyboard page's items.
enum : uint32_t {
    PREFS_KEYS_OK = 1,
    PREFS_KEYS_CANCEL = 2,
    PREFS_KEYS_DELAY = 3,
    PREFS_KEYS_REPEAT = 4,
    PREFS_KEYS_DEFAULTS = 5,
    PREFS_KEYS_BLINK = 6,
};
// The sound page's items: volume (1, label 7), balance (2), the compressor's "Enable" (8),
// its four curve points (16 to 19, labels 32 to 35), "Flat" (14), the output mode (20,
// label 36) and the framed curve box (6).
enum : uint32_t {
    PREFS_SOUND_VOLUME = 1,
    PREFS_SOUND_BALANCE = 2,
    PREFS_SOUND_CURVE_BOX = 6,
    PREFS_SOUND_VOLUME_LABEL = 7,
    PREFS_SOUND_ENABLE = 8,
    PREFS_SOUND_FLAT = 14,
    PREFS_SOUND_POINT = 16,
    PREFS_SOUND_MODE = 20,
    PREFS_SOUND_POINT_LABEL = 32,
    PREFS_SOUND_MODE_LABEL = 36,
};

constexpr uint16_t PREFS_DEFAULT_KEY_DELAY = 250, PREFS_DEFAULT_KEY_REPEAT = 50, PREFS_DEFAULT_BLINK_RATE = 500;

// ---- the tool ------------------------------------------------------------------------------------------

t_Window *OpenPrefsWindow(T_CREATE_APPLICATION *record);
void RegisterPrefs();              // installs OpenPrefsWindow into "Prefs"
uint32_t PrefsMessage(t_Window *window, uint32_t item, uint32_t message, void *data);

// ---- the pages ------------------------------------------------------------------------------------------

// Opens the page of the id, or activates it when it is open; null for an unknown id.
t_Window *OpenPrefsPage(uint16_t id);

// ---- what tests and tools read ----------------------------------------------------------------------------

t_Window *PrefsWindow();                   // null while closed
t_Window *PrefsPage(uint16_t id);          // null while that page is closed

// The sound page's state while it is open (cleared at its close).
constexpr uint32_t kSoundCurvePoints = 4;
struct T_SOUND_PAGE {
    uint32_t record[4] = {};       // volume, balance, second volume, its balance
    int32_t db = 0;                // the volume slider: dB below full
    int32_t cut[kSoundCurvePoints] = {};   // each curve point's output below its input, 0 to 99
    int32_t enabled = 0;           // the curve applies
    int32_t mode = 0;              // 0 stereo, 1 mono, 2 swapped
};
namespace prefspage {
const T_SOUND_PAGE &SoundPage();
int32_t SoundCurveOut(uint32_t point);     // the point's output level, 0 to 99
}  // namespace prefspage
