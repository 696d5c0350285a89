// Diagdeck: the diagnostics tool. A small main window with a menu opens graph windows of the rendering layer's draw
// statistics, of the time spent by windows, handlers and timeable values, and of the values the program publishes, plus
// a memory map, the input devices and a system information list. Its settings and the graphs shown live in the
// "AppDiagdeck" tool set-up, read by one bounded reader. Sections: numbers, the stored record, the tool, graph windows,
// information windows, what tests and tools read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/handlers.h"
#include "intuition/graph.h"

struct t_Window;
struct T_MEM_REGION;
struct DiagLink;

// ---- numbers ------------------------------------------------------------------------------------

constexpr uint32_t DIAG_RECORD_SIZE = 300;  // the fixed part of the stored record
constexpr uint32_t DIAG_OBJECT_HEADER = 24;
constexpr uint32_t DIAG_STATS = 19;  // draw-statistics rows
constexpr uint32_t DIAG_NAME_MAX = 255;
constexpr uint32_t DIAG_HISTORY_MAX = 4096;
constexpr uint32_t DIAG_MAIN_FLAGS = 0x511FC;
constexpr uint32_t DIAG_MAIN_MASK = 0x84;
constexpr uint32_t DIAG_GRAPH_FLAGS = 0x1AFC;
constexpr uint32_t DIAG_GRAPH_MASK = 0x418E;
constexpr uint32_t DIAG_PALETTE_SIZE = 15;
constexpr uint32_t DIAG_CPU_HISTORY = 512;
constexpr uint32_t DIAG_USER_HISTORY = 256;
constexpr uint32_t DIAG_DIVIDER = 5;
constexpr uint32_t DIAG_MAP_BLOCKS = 65536;  // free blocks a memory-map snapshot keeps
constexpr uint32_t DIAG_PLUGIN_RECORD_SIZE = 216;  // the plug-in build's fixed part, and its size word
constexpr uint32_t DIAG_PLUGIN_STATS = 12;         // the plug-in build's draw-statistics rows
constexpr uint32_t DIAG_SOUND_KINDS = 5;           // FFT window kinds of the sound meter
constexpr uint32_t DIAG_SOUND_ALPHA_MAX = 4096;

// The sound meter's settings word (the plug-in build's).
enum : uint32_t {
    DIAG_SOUND_LIVE = 0x1,
    DIAG_SOUND_ANALYSIS = 0x2,
    DIAG_SOUND_TRIGGER = 0x4,  // display bit 0 of the graphs
    DIAG_SOUND_SIGN = 0x8,     // display bit 1
    DIAG_SOUND_FLAGS = 0xF,
};

// Window kinds, the second id of each window in the tool set-up.
enum : uint16_t {
    DIAG_MAIN = 0,
    DIAG_DISPLAY_STATS = 1,
    DIAG_CPU_USAGE = 2,
    DIAG_USER_GRAPHS = 3,
    DIAG_DEVICES = 4,
    DIAG_VERSIONS = 5,
    DIAG_MEMORY = 6,
    DIAG_SOUND = 7,  // the plug-in extras' sound meter; nothing in the program
};

// CPU object kinds.
enum : uint16_t {
    DIAG_CPU_WINDOW_HANDLER = 0,
    DIAG_CPU_DISPLAY_HANDLER = 1,
    DIAG_CPU_USER_TIME = 2,
    DIAG_CPU_WINDOW_TOTAL = 3,
    DIAG_CPU_CONTROL_HANDLER = 4,
    DIAG_CPU_KINDS = 5,
};

// Display flags of a graph window.
enum : uint32_t {
    DIAG_SHOW_GRAPHS = 0x1,  // else meters
    DIAG_SOLID = 0x2,
    DIAG_AVERAGED = 0x4,
};

// Item codes of the main window.
enum : uint32_t {
    DIAG_EXIT = 256,
    DIAG_MEMORY_ITEM = 513,
    DIAG_DEVICES_ITEM = 514,
    DIAG_DISPLAY_ITEM = 515,
    DIAG_SOUND_ITEM = 516,
    DIAG_CPU_ITEM = 517,
    DIAG_USER_ITEM = 518,
    DIAG_VERSIONS_ITEM = 769,
    DIAG_SHOW_AS_GRAPHS = 1024,
    DIAG_SHOW_AS_METERS = 1025,
    DIAG_SOLID_ITEM = 1026,
    DIAG_AVERAGE_ITEM = 1027,
    DIAG_ADD_ITEM = 1028,
    DIAG_REMOVE_ITEM = 1029,
    DIAG_RESET_ITEM = 1030,
    DIAG_ABOUT_ITEM = 2816,
    DIAG_GRAPHS_MENU = 0xE005,
};

// ---- the stored record --------------------------------------------------------------------------

struct T_DIAG_STAT_ENTRY {
    uint32_t colour;  // bytes lowest first: the three components
    uint32_t divider;
    uint16_t shown;
    uint16_t history;
};

// A stored CPU or user object.
struct T_DIAG_OBJECT {
    uint32_t colour;
    uint32_t divider;
    uint16_t history;
    uint16_t kind;             // CPU objects: DIAG_CPU_
    int32_t minimum, maximum;  // user objects: the fixed scale, 0 and 0 none
    std::string name;
    std::string item;  // CPU objects only
};

struct T_DIAGDECK_CONFIG {
    uint32_t flags[3];     // display flags of the windows of kinds 1, 2, 3
    uint32_t reserved[3];  // the word after each, kept as read
    T_DIAG_STAT_ENTRY stats[DIAG_STATS];
    uint32_t region, block, scroll;  // the memory window's
    uint32_t spare[2];               // words 70 and 71, kept as read
    uint32_t soundflags;             // the plug-in build's: DIAG_SOUND_
    uint32_t soundwindow;            // the plug-in build's: the window kind << 16 | "Alpha" (1/4096)
    std::vector<T_DIAG_OBJECT> cpu;
    std::vector<T_DIAG_OBJECT> user;
};

T_DIAGDECK_CONFIG DefaultDiagdeckConfig();
// False, with the record untouched, for a block shorter than 300 bytes, a total size word other than the block's, sizes
// that do not add up, an object running past its part, counts that do not fill the sizes, a name of 0 or above 255
// bytes, a text above 255 bytes or a history of 0 or above 4096. A CPU object of an unknown kind is dropped.
bool ReadDiagdeckBlock(const uint8_t *block, uint32_t size, T_DIAGDECK_CONFIG *out);
std::vector<uint8_t> MakeDiagdeckBlock(const T_DIAGDECK_CONFIG &config);
// The plug-in build's record ("AppDiagdeckPlugin"): a 216-byte fixed part whose last word is 216, twelve statistics
// entries, the sound meter's two words (a kind above 4 or a parameter above 4096 held to the range), then the objects
// as above with a user object's history in the low half of its third word. False, untouched, as above.
bool ReadDiagdeckPluginBlock(const uint8_t *block, uint32_t size, T_DIAGDECK_CONFIG *out);
std::vector<uint8_t> MakeDiagdeckPluginBlock(const T_DIAGDECK_CONFIG &config);

// ---- the tool -----------------------------------------------------------------------------------

t_Window *OpenDiagdeckWindow(T_CREATE_APPLICATION *record);
void RegisterDiagdeck();  // installs OpenDiagdeckWindow into "Diagdeck"
uint32_t DiagdeckMessage(t_Window *window, uint32_t item, uint32_t message, void *data);

// ---- graph windows ------------------------------------------------------------------------------

// A graph of a Diagdeck window: the graph with the copy its value points at, and what finds the source again each tick.
struct T_DIAG_GRAPH {
    T_GRAPH graph;
    int32_t copy;   // the source's value of this tick
    uint16_t kind;  // CPU objects: DIAG_CPU_; draw statistics: the row
    uint16_t gone;  // the source was not found at the last tick
    // The label's widths in the font they were measured in (pixels; the texts never change).
    const void *measured;
    uint32_t measuredkey;                      // the font's style and height then
    uint16_t namewidth, itemwidth, bothwidth;  // bothwidth: "name:item"
};

// The "Graph" handler's record.
struct T_DIAG_GRAPH_WINDOW {
    t_Handler handler;   // data: the window
    t_List objects;      // "Objects", T_DIAG_GRAPH
    DiagLink *link;      // its mutex guards the object list; shared with the sampler
    t_Handler *sampler;  // "GraphData" on the control list
    T_DIAG_GRAPH *selected;
    uint32_t average;    // samples averaged by meters
    uint16_t kind;       // DIAG_DISPLAY_STATS, DIAG_CPU_USAGE, DIAG_USER_GRAPHS
    uint16_t graphtype;  // 120, 136, 128
    uint32_t *flags;     // the display-flags word of the configuration
    int16_t footer;      // line height of the footer
    T_RPOS footerrect;   // where the rebuild put it
    // The footer's text, made again only when the selected graph or its figures change.
    const T_DIAG_GRAPH *footergraph;  // null: not made
    int32_t footerlast, footerpeak;
    char footertext[512];
};

t_Window *OpenDiagGraphWindow(uint16_t kind);
// A graph of the source, unless the window shows it already (null then).
T_DIAG_GRAPH *AddDiagStat(T_DIAG_GRAPH_WINDOW *w, uint32_t row);
T_DIAG_GRAPH *AddDiagCpu(T_DIAG_GRAPH_WINDOW *w, uint16_t kind, const char *name, const char *item, uint32_t colour,
                         bool usepalette);
T_DIAG_GRAPH *AddDiagUser(T_DIAG_GRAPH_WINDOW *w, const char *name, int32_t minimum, int32_t maximum, uint32_t colour,
                          bool usepalette);
void RemoveDiagGraph(T_DIAG_GRAPH_WINDOW *w, T_DIAG_GRAPH *g);
// The control tick of one window: every source found again, then one forced sample a graph.
void SampleDiagWindow(T_DIAG_GRAPH_WINDOW *w);
// The footer's text for the selected graph; empty for an empty window.
std::string DiagFooter(T_DIAG_GRAPH_WINDOW *w);
extern const uint32_t DiagPalette[DIAG_PALETTE_SIZE];
struct T_DIAG_STAT_ROW {
    const char *name;
    const char *shortname;
};
extern const T_DIAG_STAT_ROW DiagStatRows[DIAG_STATS];
int32_t *DiagStatCounter(uint32_t row);  // the field of DrawStats the row shows

// ---- information windows ------------------------------------------------------------------------

t_Window *OpenDiagMemoryWindow();
t_Window *OpenDiagDevicesWindow();
t_Window *OpenDiagVersionsWindow();

// A copy of a region's free list taken under "Memory manager", at most DIAG_MAP_BLOCKS.
struct T_DIAG_FREE_BLOCK {
    uintptr_t address;
    uint32_t size;
};
struct T_DIAG_MAP {
    uintptr_t start, end;
    uint32_t freebytes;
    uint16_t type;
    uint32_t count;                         // free blocks in the region
    std::vector<T_DIAG_FREE_BLOCK> blocks;  // the first of them
};
T_DIAG_MAP SnapshotRegion(T_MEM_REGION *region);
// A map line: row, first and last pixel (inclusive), colour ARGB.
struct T_DIAG_MAP_SEGMENT {
    uint32_t row;
    uint32_t x0, x1;
    uint32_t colour;
};
// The map of the snapshot in a frame of that width: a background segment per row, then the free blocks black and the
// current one white; nothing when the frame is 40 pixels or less.
std::vector<T_DIAG_MAP_SEGMENT> DiagMapSegments(const T_DIAG_MAP &map, uint32_t framewidth, uint32_t current,
                                                uint32_t firstrow, uint32_t rows);
// The system information list's lines, in order.
std::vector<std::string> DiagVersionLines();
// The devices window's lines for a device record (the exec "Devices" list's).
std::vector<std::string> DiagDeviceLines(const void *device);

// ---- what tests and tools read ------------------------------------------------------------------

t_Window *DiagdeckWindow();                 // null while closed
t_Window *DiagWindowOfKind(uint16_t kind);  // an open Diagdeck window of that kind
T_DIAG_GRAPH_WINDOW *DiagGraphWindow(t_Window *window);
t_Window *DiagActiveGraphWindow();
T_DIAGDECK_CONFIG *DiagdeckConfig();  // the live record; null while closed
const char *DiagText(uint32_t section,
                     uint32_t n);  // 0 Common, 1 Device, 2 Memory, 3 Sound, 4 SysInfo
