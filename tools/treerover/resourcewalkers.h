// The resource walkers of the Treerover: the "Resources" root (every resource type with its
// loaded resources and its description), the palette walker, the "Limner Walker" window
// (fonts, textures, texture banks and bitmaps with a page and a picture, and the GPU
// programs' pages) and the "Sound Walker" window (the sound manager's sounds, banks,
// listeners and groups; a double click plays or stops a sound).
// Sections: the resources root, the icon banks, the palette, the limner walker, the sound walker.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gadget/tree.h"
#include "tools/walker/walkerwindow.h"

struct t_gadget;
struct t_Menu;
struct t_Window;
class cSound;

// ---- the resources root ------------------------------------------------------------------------

uint16_t ResourcesWalkerCallback(void *handler, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);
// The graphics types' memory page and the scenes' (with the vision module's LOD bias).
void PrintTextureMemoryTotals();
void PrintVideoMemoryTotals();
// The plug-in build's close: every walker word this file's installers set, cleared.
void CloseResourcesWalker();

// ---- the icon banks ---------------------------------------------------------------------------------

constexpr uint16_t TREEROVER_ICON_BANK_OPEN = 0x1CC;
// The banks OpenTreeroverIconBanks holds, one per row of ResourceTypeIcons (null where the row
// names none, or its bank was opened by an earlier row, or could not be opened).
T_TEXTURE_BANK *TreeroverIconBank(uint32_t row);

// ---- the walker windows' children -------------------------------------------------------------------

// The walker host's child window of the name (the Treerover's without a host), or null.
t_Window *WalkerChildNamed(const char *name);
// A minimised or hidden walker window shown again, the window manager told to rebuild.
void ShowWalkerChild(t_Window *window);
// The active window and its current gadget, kept while a walker window opens: a new window
// takes the keyboard and the activation, but the window being opened keeps both and the child
// opens hidden behind it.
struct T_WALKER_FOCUS {
    t_Window *window;
    t_gadget *gadget;
};
T_WALKER_FOCUS KeepWalkerFocus();
void RestoreWalkerFocus(const T_WALKER_FOCUS &kept);
// An info gadget's sunken border (the alpha one for the sound walkers), its clip (its left and
// top edges `clipinset` pixels in) and the page colour set: the gadget's top-left on the
// screen, where its page is placed from.
struct T_WALKER_ORIGIN {
    int16_t x, y;                  // pixels
};
T_WALKER_ORIGIN FrameWalkerInfo(const t_Window *window, const t_gadget *gadget, bool alphaborder, int16_t clipinset);

// ---- the palette -----------------------------------------------------------------------------------

constexpr int16_t PALETTE_WALKER_SQUARE = 16;   // pixels
constexpr int16_t PALETTE_WALKER_STEP = 18;     // pixels from one square to the next
uint16_t PaletteWalkerCallback(void *palette, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);

// ---- the limner walker -------------------------------------------------------------------------------

enum : uint32_t {
    LIMNER_BILINEAR = 0x1,
    LIMNER_REAL_SIZE = 0x2,
    LIMNER_CREATED = 0x8,          // the texture gadget's flags at creation
    LIMNER_ALPHA = 0x800,          // the alpha values shown
    LIMNER_RGB = 0x1000,           // the colour without alpha
};
enum : uint32_t {
    LIMNER_ITEM_VIEW = 61,
    LIMNER_ITEM_TOGGLE_ALPHA = 120,
    LIMNER_MENU = 0x1000,
    LIMNER_ITEM_REAL_SIZE = 0x607,
    LIMNER_ITEM_BILINEAR = 0x608,
    LIMNER_ITEM_ALPHA = 0x609,
    LIMNER_ITEM_RGB = 0x60A,
};
constexpr uint16_t LIMNER_INFO_HEIGHT = 100;   // pixels
constexpr uint32_t LIMNER_VIEW_ACTIONS = 0x73;
constexpr const char *LIMNER_WALKER_NAME = "Limner Walker";
constexpr const char *LIMNER_EDITOR = "Texelworks";

// The walker data of the "Limner Walker" window, its tool record.
struct T_LIMNER_WALKER {
    T_WALKER_VIEW view;            // first: info gadget, second: the texture gadget
    uint32_t *viewword;            // the saved view word, or null
    t_gadget *info;
    t_gadget *texture;             // item 61, type 17
    t_Menu *menu;                  // "Texture"
    void *current;                 // the node shown: font, texture, bank or bitmap
};

// The open Treerover's "Limner Walker" window and its record; null while it is closed.
t_Window *LimnerWalkerWindow();
T_LIMNER_WALKER *LimnerWalker();
uint16_t LimnerWalkerCallback(void *node, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);
uint16_t GpuProgramWalkerCallback(void *program, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);
void DrawLimnerWalkerInfo(t_Window *window, t_gadget *gadget);
// The page of the current node printed from the console position given.
void PrintLimnerWalkerPage(T_LIMNER_WALKER *walker, int16_t x0, int16_t y0);
uint32_t LimnerWalkerMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
uint32_t LimnerWalkerFlags(const T_LIMNER_WALKER *walker);   // the texture gadget's display flags

// ---- the sound walker -----------------------------------------------------------------------------------

enum : uint32_t {
    SOUND_ZOOM_IN = 0x1001,
    SOUND_ZOOM_OUT = 0x1002,
    SOUND_FULL_VIEW = 0x1003,
    SOUND_MENU = 0x1000,
};
constexpr uint32_t SOUND_WALKER_VIEW_BYTES = 48;   // twelve words of the graph gadget's settings
constexpr uint16_t SOUND_INFO_HEIGHT = 500;        // pixels
constexpr int16_t SOUND_STOPPED_COLUMN = 300;      // pixels right of the played sounds
constexpr int32_t SOUND_DEVICE_FREQUENCY = 0x1007;
constexpr const char *SOUND_WALKER_NAME = "Sound Walker";

struct T_SOUND_WALKER {
    T_WALKER_VIEW view;            // first: the info gadget
    uint32_t *viewblock;           // 48 bytes, or null
    t_gadget *info;
    t_gadget *graph;               // none in the built-in window
    t_Menu *menu;                  // "Context"
    void *current;                 // the node shown
};

t_Window *SoundWalkerWindow();
T_SOUND_WALKER *SoundWalker();
uint16_t SoundWalkerCallback(void *node, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);
void DrawSoundWalkerInfo(t_Window *window, t_gadget *gadget);
void PrintSoundWalkerPage(T_SOUND_WALKER *walker, int16_t x0, int16_t y0);
uint32_t SoundWalkerMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
void PrintSoundVoices();
void CloseSoundWalker();          // the walker words of the four lists cleared
// The sound's length in µs from its data size, its own rate (else the device's) and its frame
// size; false when a rate or the frame size is 0, or the length does not fit 32 bits.
bool SoundLength(const cSound *sound, uint32_t devicerate, uint32_t *microseconds);

// ---- the plug-in build's sample and spatial walkers ------------------------------------------------
// Defined in the plug-in build only; its tests reach them through the loaded library.

struct T_GRAPH_GADGET;

constexpr uint32_t WALKER_INFO_ITEM = 16;
constexpr uint16_t WALKER_INFO_HEIGHT = 100;       // pixels
constexpr uint32_t WALKER_INFO_FLAGS = 0x21040;
constexpr uint32_t WALKER_VIEW_ITEM = 61;
constexpr int16_t WALKER_VIEW_TOP = 104;           // pixels
constexpr uint32_t SAMPLE_GRAPH_FLAGS = 0x90020020;
constexpr uint32_t SAMPLE_GRAPH_ACTIONS = 0x71;
constexpr uint32_t SPATIAL_VIEW_FLAGS = 0x20008;
constexpr uint32_t SPATIAL_VIEW_ACTIONS = 0x73;
constexpr uint32_t SPATIAL_ITEM1 = 0x1001;
constexpr const char *SPATIAL_WALKER_NAME = "Spatial Walker";

// The two walkers' "Walker Info" user gadget across the window's top, drawn by `draw` with the
// record as its data: the gadget, or null.
t_gadget *AddWalkerInfoGadget(t_Window *window, void *record, void (*draw)(t_Window *, t_gadget *));
// The two walkers' lower gadget of the type: item 61, below the info gadget to the window's
// foot, the context menu its own.
T_GADGETOBJECTINIT WalkerViewInit(const t_Window *window, uint16_t type, t_Menu *menu);
// The name of every row whose bits are all set, each with its own blank, in the shared text
// buffer (which it returns).
struct T_FLAG_NAME;
char *JoinFlagNames(const T_FLAG_NAME *table, size_t count, uint32_t flags);

// The walker data of the plug-in's "Sound Walker" window.
struct T_SAMPLE_WALKER {
    T_WALKER_VIEW view;            // first: the info gadget, second: the graph
    uint32_t *viewblock;           // 48 bytes, or null
    t_gadget *info;                // "Walker Info", item 16
    t_gadget *graph;               // "Walker View", item 61, type 20
    t_Menu *menu;                  // "Context"
    void *current;                 // the node shown
};

T_SAMPLE_WALKER *SampleWalker();   // null while the window is closed
void CloseSampleWalker();          // the four lists' walker words cleared
uint16_t SampleWalkerCallback(void *node, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);
void DrawSampleWalkerInfo(t_Window *window, t_gadget *gadget);
void PrintSampleWalkerPage(T_SAMPLE_WALKER *walker, int16_t x0, int16_t y0);
void UpdateSampleGraphCursor(T_GRAPH_GADGET *graph);   // the graph's refresh; no redraw
uint32_t SampleWalkerMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
// The effect names of a sample's flags, in the shared text buffer (which it returns).
char *FormatSampleEffects(uint32_t flags);
void PrintSpuVoices();

// The walker data of the "Spatial Walker" window.
struct T_SPATIAL_WALKER {
    T_WALKER_VIEW view;            // first: the info gadget, second: the plan
    t_gadget *info;
    t_gadget *plan;                // "Walker View", item 61, a user gadget
    t_Menu *menu;                  // "Context"
    void *current;
};

T_SPATIAL_WALKER *SpatialWalker();
void CloseSpatialWalker();         // the four types' walkers cleared
uint16_t SpatialWalkerCallback(void *node, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);
void DrawSpatialWalkerInfo(t_Window *window, t_gadget *gadget);
void PrintSpatialWalkerPage(T_SPATIAL_WALKER *walker, int16_t x0, int16_t y0);
void DrawSpatialWalkerView(t_Window *window, t_gadget *gadget);
uint32_t SpatialWalkerMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
// The texts of a spatial flags word, in the shared text buffer (which it returns).
char *FormatSpatialFlags(uint32_t flags);
