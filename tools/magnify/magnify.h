// Magnify: the screen magnifier. Its window shows a zone of the screen enlarged by a whole
// factor from 2 to 20; the zone stays put, follows the pointer, or is dragged with the left
// button held in the window; the copy is taken every frame or only when something changed,
// and a grid can mark the enlarged pixels. The settings live in the 20-byte "AppMagnify"
// block, read through a bounded reader and written back at the close.
// Sections: numbers, the stored block, the handler, the tool, what tests and tools read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "application/application.h"
#include "exec/handlers.h"
#include "limner/raster.h"

struct t_Window;
struct t_TitleBar_Object;

// ---- numbers -------------------------------------------------------------------------------------

constexpr uint32_t MAGNIFY_BLOCK_SIZE = 20;
constexpr uint16_t MAGNIFY_BLOCK_MARK = 2;        // the word at offset 16
constexpr uint32_t MAGNIFY_WINDOW_FLAGS = 0x5517C;
constexpr uint32_t MAGNIFY_MASK = 0x14;           // close request, key not taken
constexpr uint16_t MAGNIFY_MIN = 2, MAGNIFY_MAX = 20;
constexpr uint32_t MAGNIFY_GRID_COLOUR = 0x80000000;
constexpr uint32_t MAGNIFY_OUTLINE_COLOUR = 0xFFFFFFFF;

enum : uint16_t {
    MAGNIFY_ALWAYS_REFRESH = 0x1,
    MAGNIFY_AUTO_FOLLOW = 0x2,
    MAGNIFY_NO_TITLE = 0x4,        // title bar and menu strip hidden
    MAGNIFY_GRID = 0x8,
};

// Item codes: the commands and the menu titles.
enum : uint32_t {
    MAGNIFY_EXIT = 256,
    MAGNIFY_DECREASE = 513,
    MAGNIFY_INCREASE = 514,
    MAGNIFY_REFRESH_ITEM = 515,
    MAGNIFY_FOLLOW_ITEM = 516,
    MAGNIFY_GRID_ITEM = 517,
    MAGNIFY_HIDE_TITLE = 518,
    MAGNIFY_KEYBOARD = 521,
    MAGNIFY_ABOUT = 2816,
    MAGNIFY_FILE_MENU = 0xE000,
    MAGNIFY_VIEW_MENU = 0xE001,
    MAGNIFY_TOOLS_MENU = 0xE002,
    MAGNIFY_HELP_MENU = 0xE003,
};

// ---- the stored block -------------------------------------------------------------------------------

// The block's fields: {u16 x, u16 y, u16 magnification, u16 options, u32 0, u32 0 (run-time
// slots), u16 2, u16 0}.
struct T_MAGNIFY_CONFIG {
    uint16_t x, y;
    uint16_t magnification;        // 2 to 20
    uint16_t options;              // MAGNIFY_
};

T_MAGNIFY_CONFIG DefaultMagnifyConfig();   // 0, 0, x2, always refresh
// False (and the defaults in `out`) unless the block has exactly 20 bytes and its mark; the
// magnification is clamped to 2 to 20 (0 gives 2).
bool ReadMagnifyBlock(const uint8_t *block, size_t size, T_MAGNIFY_CONFIG *out);
void WriteMagnifyBlock(uint8_t block[MAGNIFY_BLOCK_SIZE], const T_MAGNIFY_CONFIG &config);

// ---- the handler ----------------------------------------------------------------------------------------

// The "magnify" handler, priority 0, on the window's handler list.
struct T_MAGNIFY_HANDLER {
    t_Handler handler;             // data: the window
    T_RASTER capture;              // the zone, one pixel per pixel
    T_RASTER enlarged;
    int16_t madew, madeh;          // the user size the rasters were made for; 0 remakes them
    uint16_t magnification;
    int32_t x, y;                  // the zone on the screen
    int32_t previousx, previousy;  // at the previous display pass
    uint16_t options;
    uint8_t captureneeded;
    uint8_t outline;
    char subtitle[8];              // "*%d"
    t_TitleBar_Object *zoomout, *zoomin;
};

// The zone's position kept on the screen: not so far right or down that it leaves it, then
// not below 0 (a zone larger than the screen starts at 0).
void ClampMagnifyZone(int32_t *x, int32_t *y, int32_t zonew, int32_t zoneh, int32_t screenw, int32_t screenh);
// The display pass (the handler's refresh).
void MagnifyRefresh(t_Handler *handler);

// ---- the tool ------------------------------------------------------------------------------------------

t_Window *OpenMagnifyWindow(T_CREATE_APPLICATION *record);
void RegisterMagnify();            // installs OpenMagnifyWindow into "Magnify"
uint32_t MagnifyMessage(t_Window *window, uint32_t item, uint32_t message, void *data);

// ---- what tests and tools read ----------------------------------------------------------------------------

t_Window *MagnifyWindow();                 // null while closed
T_MAGNIFY_HANDLER *MagnifyHandler();       // null while closed
