// The sound selector: the file selector ("FileSel") with a preview row above its list (the
// chosen file's name, rate, channels and length, and a button that keys the preview on and
// off). Its owner hears the file selector's results: selection changed (0x8012), OK
// (0x800E), cancel (0x800F) and closed (0x8014), each with the file selector's state as
// data (SoundSelectorOf finds the record). The record goes with the window; the preview
// goes with the record.
// Sections: lengths, records, functions.
#pragma once
#include <cstdint>

#include "exec/lists.h"
#include "selectors/filesel.h"
#include "spusound/spusound.h"

struct t_gadget;

// ---- lengths --------------------------------------------------------------------------------

// Frames and milliseconds of `size` bytes at the sample's own rate, in 64 bits; 0 for a
// frame size or rate of 0.
uint64_t SampleFrameCount(uint64_t size, uint32_t bytesperframe);
uint64_t SampleLengthMs(uint64_t size, uint32_t bytesperframe, uint32_t rate);

// ---- records ----------------------------------------------------------------------------------

constexpr uint32_t SNDSEL_MAX_TYPES = 8;
constexpr uint32_t SNDSEL_TAG = 0x4C45534E;   // "NSEL"

enum : uint32_t {
    SNDSEL_PLAY_ITEM = 0x320,      // the preview's play / stop button
    SNDSEL_INFO_ITEM = 0x321,      // the preview's text
};

struct T_SNDSEL {
    uint32_t tag;                  // SNDSEL_TAG
    t_Window *window;              // the file selector's
    T_FILE_SELECTOR *state;
    t_Window *owner;
    uint32_t entry;                // the type list's entry, 1-based; what the owner stores
    t_Sample *preview;             // held by the record, or null
    T_SAMPLE_BANK *previewbank;    // the same
    t_gadget *info, *play;
    t_List types;                  // the patterns, nodes below
    t_Node typenodes[SNDSEL_MAX_TYPES];
    char infotext[192];
};

// ---- functions --------------------------------------------------------------------------------

// The selector as a child of the owner: title, OK text, folder (or null), pattern and a
// null-ended type list (or null); entry picks the type list's entry (1-based, 0 the pattern).
// Null (logged) when the window could not be made.
T_SNDSEL *NewSoundSelector(t_Window *owner, const char *title, const char *ok, const char *folder,
                           const char *pattern, const char *const *types, uint32_t entry, uint32_t item);
// The record of a selector window, or of the state an owner's message carries; else null.
T_SNDSEL *GetSoundSelector(t_Window *window);
T_SNDSEL *SoundSelectorOf(void *data);
// The chosen file's path; false when there is none or it does not fit.
bool SoundSelectorPath(const T_SNDSEL *selector, char *out, uint32_t size);
// The chosen file opened in the sample list (OpenResource with the flags and argument): the
// caller's use. Null (logged by the reader) for a file the module refuses.
t_Sample *LoadSampleFromSelector(T_SNDSEL *selector, uint16_t flags, uint32_t extra);
// The chosen file opened as a bank of the module's own format.
T_SAMPLE_BANK *LoadSampleBankFromSelector(T_SNDSEL *selector, uint16_t flags, uint32_t extra);
// The selector's preview: the old one keyed off and released, the new one held (one more
// use) and shown; null releases only.
void SetSoundSelPreviewSample(T_SNDSEL *selector, t_Sample *sample);
void SetSoundSelPreviewBank(T_SNDSEL *selector, T_SAMPLE_BANK *bank);
// The play / stop button's action: the preview keyed on, or off when it plays.
void ToggleSoundSelPreview(T_SNDSEL *selector);
