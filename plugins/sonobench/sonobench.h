// Sonobench, the sound sample tool: the voices, samples, sample banks, streams and stream
// banks of the sample sound module in a tree; the chosen one's figures and waveform; play,
// stop and live changes of its volumes, pitch and effects; WAV samples opened and banks made
// through the sound selector; the unit's reverb in a window of its own. Its 432-byte block is
// kept in the tool set-up "AppSonobench", written and read field by field.
// Sections: numbers, the stored block, the tool record, pure rules, the tool, the windows.
#pragma once
#include <cstdint>
#include <string>

#include "application/application.h"
#include "exec/resources.h"
#include "intuition/menu.h"
#include "spu/spu.h"
#include "spusound/soundsel.h"
#include "spusound/spusound.h"

struct t_Window;
struct t_gadget;
struct T_GADGETOBJECTINIT;
struct T_TOOL_SETUP;

// ---- numbers ------------------------------------------------------------------------------

constexpr const char *SONOBENCH_NAME = "Sonobench";
constexpr const char *SONOBENCH_HANDLER = "Sonobench";
constexpr const char *SONOBENCH_ICON_BANK = "AppSonobenchIcons";   // the application icon, the buttons' 2 to 10
constexpr uint32_t SONOBENCH_BLOCK_SIZE = 432;
constexpr uint32_t SONOBENCH_TEXT = 128;              // bytes of each text field, NUL included
constexpr uint32_t SONOBENCH_VALUES = 20;             // value texts
constexpr uint32_t SONOBENCH_MAX_BANK_COUNT = 256;
constexpr uint32_t SONOBENCH_MAX_OPENED = 256;          // resources the tool keeps open
constexpr uint32_t SONOBENCH_SNAP_FROM = 511;         // the previous value within this ...
constexpr uint32_t SONOBENCH_SNAP_TO = 2047;          // ... and the new within this: 0
constexpr uint32_t SONOBENCH_WAVE_COLOUR = 0xff10407f;
constexpr uint16_t SONOBENCH_OPEN_FLAGS = 844;        // shared, owned name, full path, locked

enum : uint32_t {
    SONO_KIND_NONE = 0,
    SONO_KIND_SAMPLE = 1,
    SONO_KIND_BANK = 2,
    SONO_KIND_STREAM = 3,
    SONO_KIND_STREAM_BANK = 4,
    SONO_KIND_VOICE = 5,
};

// Item codes: menus, gadgets, the New bank and reverb windows.
enum : uint32_t {
    SONO_MENU_MAIN = 0xE000,
    SONO_MENU_SAMPLE = 0xE001,
    SONO_MENU_BANK = 0xE002,
    SONO_CMD_MAIN_SETTINGS = 768,
    SONO_CMD_REVERB = 769,
    SONO_CMD_EXIT = 848,
    SONO_CMD_OPEN_SAMPLE = 1024,
    SONO_CMD_NEW_BANK = 1280,
    SONO_CMD_OPEN_BANK = 1281,
    SONO_CMD_SAVE_BANK = 1282,
    SONO_CMD_SAVE_BANK_AS = 1283,
    SONO_CMD_ADD_SAMPLE = 1284,
    SONO_CMD_REPLACE_SAMPLE = 1285,
    SONO_ITEM_TREE = 1,
    SONO_ITEM_LVOL = 24,
    SONO_ITEM_RVOL = 25,
    SONO_ITEM_PITCH = 26,
    SONO_ITEM_REVERB = 27,
    SONO_ITEM_DELAY = 28,
    SONO_ITEM_FILTER = 29,
    SONO_ITEM_WAVE = 30,
    SONO_ITEM_REVERB_MODE = 31,
    SONO_ITEM_LOOP = 32,
    SONO_ITEM_ONCE = 33,
    SONO_ITEM_ONCE_TOGGLE = 34,
    SONO_ITEM_STOP = 36,
    SONO_ITEM_ZOOM_IN = 41,
    SONO_ITEM_ZOOM_OUT = 42,
    SONO_ITEM_SELECTOR = 0x100,
    SONO_NEWBANK_NAME = 3,
    SONO_NEWBANK_COUNT = 4,
    SONO_NEWBANK_CREATE = 5,
    SONO_NEWBANK_CANCEL = 6,
    SONO_REV_TIME = 64,
    SONO_REV_SIZE = 65,
    SONO_REV_DELAY = 66,
    SONO_REV_FILTER = 67,
    SONO_REV_OUT_FILTER = 68,
    SONO_REV_VOLUME = 69,
};

// Tool set-up object ids: the main window, the reverb window.
enum : uint16_t {
    SONO_OBJECT_MAIN = 0,
    SONO_OBJECT_REVERB = 1,
};

// ---- the stored block --------------------------------------------------------------------------

struct T_SONOBENCH_CONFIG {
    uint32_t zero;                          // 0
    uint32_t kind;                          // SONO_KIND_
    char name[SONOBENCH_TEXT];              // of the current object; a voice's number
    char samplefolder[SONOBENCH_TEXT];      // of the last sample chosen
    char bankfolder[SONOBENCH_TEXT];        // of the last bank chosen
    uint32_t selectorentry;                 // the sound selector's type entry, 1-based
    T_SPU_REVERB_PARAM reverb;
};

// The defaults: kind 0, empty name, both folders "Resources\Samples\" of the system folder
// (empty when that path does not fit), the unit's reverb as it stands.
void DefaultSonobenchConfig(T_SONOBENCH_CONFIG *config);
// The 432 bytes, little-endian, field by field.
void EncodeSonobenchConfig(const T_SONOBENCH_CONFIG *config, uint8_t out[SONOBENCH_BLOCK_SIZE]);
// False, config untouched, for a block of another size, a kind above 5, a text without its
// NUL or a reverb mode above 9.
bool DecodeSonobenchConfig(const uint8_t *block, uint32_t size, T_SONOBENCH_CONFIG *config);

// ---- pure rules ------------------------------------------------------------------------------------

// The volume sliders' snap: the same slider twice in a row, its previous value within
// +-511 and the new one within +-2047, gives 0.
struct T_SONOBENCH_SNAP {
    uint32_t lastitem;                      // 0: none yet
    int32_t lastvalue;
};
int32_t SnapVolume(T_SONOBENCH_SNAP *snap, uint32_t item, int32_t value);
// The filter slider's cut-off (Hz) as the IIR coefficient (Q14, truncated).
int32_t FilterCoefficient(uint32_t hz);
// A memory unit text: bytes, KB, MB or GB.
std::string MemoryUnitText(uint64_t bytes);
// The length text "%lu (%s)": frames, and the time at the sample's own rate.
std::string SampleLengthText(uint64_t size, uint32_t bytesperframe, uint32_t rate);
// "New bank": a count 1 to 256 as whole decimal text; a name one file-name component of 1
// to 127 characters.
bool ParseBankCount(const char *text, uint32_t *count);
bool IsBankName(const char *text);
// The status and effects texts of a sample's flags.
std::string SampleStatusText(uint32_t flags);
std::string SampleEffectsText(uint32_t flags);

// ---- the tool record ---------------------------------------------------------------------------------

struct T_SONOBENCH {
    t_Handler handler;                      // "Sonobench" of the main window
    T_SONOBENCH_CONFIG config;
    t_Window *window;
    APPLICATION_STATE *state;
    T_TOOL_SETUP *setup;
    t_Sample *sample;                       // the current objects (each held by one use)
    T_SAMPLE_BANK *bank;
    T_STREAM *stream;
    T_STREAM_BANK *streambank;
    int32_t voice;                          // -1 none
    t_Sample *keptsample;                   // while a selector is open
    T_SAMPLE_BANK *keptbank;
    t_Window *selector;                     // the open sound selector's window, or null
    uint32_t selectormode;                  // 0 open sample, 1 add sample, 2 open bank
    t_gadget *tree, *wave;
    t_gadget *values[SONOBENCH_VALUES];
    t_gadget *sliders[6];                   // items 24 to 29
    t_Window *newbank, *reverb;
    char newbankname[SONOBENCH_TEXT];
    char newbankcount[SONOBENCH_TEXT];
    T_SONOBENCH_SNAP snap;
    uint32_t zoom;                          // waveform values per column, 1 at least
    uint32_t wavesize;                      // bytes the waveform shows
    t_Menu wavemenu;                        // the waveform's context menu
    T_RESOURCE *opened[SONOBENCH_MAX_OPENED];   // what the user opened or made, one use each
    uint32_t openedcount;
};

// ---- the tool -----------------------------------------------------------------------------------------

// The slot holds one use of the resource: the new one taken, the old one let go.
template <typename T>
void SonobenchHold(T **slot, T *object)
{
    if (*slot == object) {
        return;
    }
    if (object != nullptr) {
        object->resource.usecount++;
    }
    if (T *old = *slot) {
        *slot = nullptr;
        RemoveResource(&old->resource);
    }
    *slot = object;
}

t_Window *OpenSonobench(T_CREATE_APPLICATION *record);
// The tool of a window (its own or a child's), or null.
T_SONOBENCH *FindSonobench(t_Window *window);
uint32_t SonobenchMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// The caller's use of a resource the user opened or made, kept until the tool closes (so it
// stays in the tree when another object becomes current); let go at once when the table is full.
void KeepSonobenchResource(T_SONOBENCH *tool, T_RESOURCE *resource);
// The current object: one of them (others cleared), shown; a null sample or bank is none.
void SetSonobenchSample(T_SONOBENCH *tool, t_Sample *sample);
void SetSonobenchBank(T_SONOBENCH *tool, T_SAMPLE_BANK *bank);
void SetSonobenchVoice(T_SONOBENCH *tool, int32_t voice);
void ShowSonobenchObject(T_SONOBENCH *tool);
void RebuildSonobenchTree(T_SONOBENCH *tool);
// A slider's value as the user set it: the setter of the object's kind.
void ApplySonobenchSlider(T_SONOBENCH *tool, uint32_t item, int32_t value);
void RunSonobenchButton(T_SONOBENCH *tool, uint32_t item);

// A text gadget's label: the node's name follows the label's buffer.
void SetSonobenchLabel(t_gadget *gadget, const char *text);

// ---- the windows ---------------------------------------------------------------------------------------

// The sound selector of the mode (0 "Open sample", 1 "Add sample", 2 the bank mode); false
// when one is open or "Add sample" has no bank.
bool OpenSonobenchSelector(T_SONOBENCH *tool, uint32_t mode);
uint32_t SonobenchSelectorMessage(T_SONOBENCH *tool, uint32_t message, void *data);
void OpenSonobenchNewBank(T_SONOBENCH *tool);
// Create: false (the field marked, the window open) for a bad name or count.
bool CreateSonobenchBank(T_SONOBENCH *tool);
void OpenSonobenchReverb(T_SONOBENCH *tool);
void ShowSonobenchReverb(T_SONOBENCH *tool);
void ApplySonobenchReverb(T_SONOBENCH *tool, uint32_t item, int32_t value);
// Save and Save as of the bank menu: the current bank written atomically; false without one.
bool SaveSonobenchBank(T_SONOBENCH *tool, const char *path);
