// Windows and the window manager. A window is a node in the window list of its screen's
// window manager (the "Window" handler of the display list) or in its parent's child list;
// lists run from the front (head, drawn last) to the back (tail). A window owns its handlers
// (title bar, menus, gadgets, border), its children, the rebuild entries that carve its user
// area out of its rectangle and seven region tables that drawing and hit tests read. The
// owner hears of everything through the window's message function; system messages
// (0x8000 to 0x8019) pass only when their bit of the window's mask is set.
// Removal is safe inside a pass: a removed window is unlinked and marked 65535 at once, and
// its record lives until the outermost pass of the window manager (the display pass, a
// command, a message) has ended, so "is it still a window" tests always read a live record.
// Sections: records, flags and states, messages, the window manager, creating and finding,
// messages, order and activation, layout, parents and children, other, geometry, drawing.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/tables.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "intuition/input.h"
#include "limner/bank.h"
#include "limner/bitmap.h"
#include "limner/devres.h"
#include "limner/texture.h"

struct t_Window;
struct t_Gaget_Handler;   // the gadget module's
struct T_MENU_HANDLER;    // the menus'

typedef uint32_t (*t_WindowMessage)(t_Window *window, uint32_t item, uint32_t message, void *data);
typedef void (*t_WindowTrack)(t_Window *window, void *data);
typedef void (*t_WindowRebuild)(t_Window *window, t_Handler *handler, T_RPOS *rect);

// ---- records --------------------------------------------------------------------------------

struct t_Window {
    t_Node node;                   // type 32; 65535 once removal has begun; name not copied
    T_RPOS pos;                    // screen pixels
    T_RPOS restore;                // the position before maximising
    T_RPOS user;                   // what the rebuild entries left of the position
    T_RPOS relative;               // WF_CLIP_PARENT: x, y from the parent's user area; the size
    t_List handlers;               // "Window handlers"
    t_List children;               // "Child windows"
    t_List rebuild;                // "WorkAreaRebuildList", T_WINDOW_REBUILD
    T_TABLE visible;               // T_RPOS entries, on screen
    T_TABLE covered;
    T_TABLE background;            // filled with UserAreaColour
    T_TABLE pictures;              // the bitmap's rectangle, the user area under a texture, solid gadgets
    T_TABLE pointerareas;          // T_POINTER_AREA
    T_TABLE bitmapregion;
    T_TABLE textureregion;
    t_Gaget_Handler *gadgets;
    T_MENU_HANDLER *menus;
    void *appdata;                 // the owner's record
    t_Window *previous;            // the active window when this one was made
    t_Window *parent;              // null for a top-level window
    t_Window *maximised;           // the child maximised inside, or null
    T_TEXTURE_BANK *iconbank;
    T_TEXTURE *texture;            // background, set by the owner, released at removal
    T_BITMAP *bitmap;              // background, opened by name, released at removal
    t_WindowMessage message;       // required
    t_WindowTrack track;           // once per display pass before drawing, or null
    void *trackdata;
    const char *subtitle;          // not copied
    T_TIMEUNIT drawtime;           // µs of this window's drawing in the last frame
    uint32_t words[2];             // the window system uses neither
    uint32_t flags;                // WF_
    uint32_t state;                // WS_
    uint32_t uservalue;
    uint32_t mask;                 // bit n lets system message 0x8000 + n through
    uint32_t UserAreaColour;       // ARGB
    uint16_t bordersize;           // pixels, set by the border handler
    uint16_t childcount;
    uint16_t icon;                 // index in the icon bank
    int16_t mousex, mousey;        // the pointer during the last drawing
    uint8_t spare;
    uint8_t placement;             // of the background bitmap, 0 to 9
    uint16_t minw, minh;           // pixels
    int16_t bitmapx, bitmapy;      // placement 9: from the user area's origin
    t_Window *nextfree;            // removed, waiting for its pass to end
};

// An entry of the rebuild list: takes its part of the rectangle it is given.
struct T_WINDOW_REBUILD {
    t_Node node;                   // "Rebuild"; higher priorities take their part first
    t_Handler *handler;
    t_WindowRebuild function;
};

struct T_POINTER_AREA {
    T_RPOS rect;
    uint32_t image;                // pointer image over the rectangle
};

// The creation record of a window (CreateObject on the window manager).
struct T_WINDOWOBJINIT {
    int16_t x, y, w, h;            // WF_CLIP_PARENT: relative to the parent's user area
    uint32_t flags;                // WF_
    uint32_t idcmp;                // the mask; 0: IDCMP_TERMINATE only
    uint16_t icon;
    uint32_t uservalue;
    T_TEXTURE_BANK *icon_bank;     // null: the system bank with icon 11
    const char *bitmap;            // background bitmap name, or null or empty
    t_WindowMessage message;
    t_Window *parent;              // for WF_CHILD
};

// ---- flags and states ---------------------------------------------------------------------------

enum : uint32_t {
    WF_BACKDROP = 0x1,             // behind all others of its list; never brought forward
    WF_OPEN_FULLSCREEN = 0x2,
    WF_CLOSE = 0x4,
    WF_RESIZE = 0x8,               // also sized by tiling
    WF_TITLE = 0x10,
    WF_MOVE = 0x20,                // also placed by tiling
    WF_BORDER = 0x40,
    WF_MAXIMISE = 0x80,
    WF_MINIMISE = 0x100,
    WF_CHILD = 0x200,              // made in the child list of the record's parent
    WF_DEPENDANT = 0x400,          // no list messages, no first-display message
    WF_CLIP_PARENT = 0x800,        // placed in and clipped to the parent's user area
    WF_IN_FRONT_MODIFY = 0x1000,
    WF_NO_MOUSE = 0x2000,
    WF_NO_BACK = 0x4000,           // no background drawn
    WF_IN_FRONT = 0x8000,          // in front of all without it; never sent back
    WF_TASKBAR = 0x10000,
    WF_FREE_POINTER = 0x20000,     // the border does not confine the pointer
    WF_ALTF4 = 0x40000,
    WF_CLEAR_ZBUFFER = 0x80000,
    WF_SEETHROUGH = 0x100000,      // hides nothing behind it
    WF_ACTIVATABLE = 0x200000,     // set at initialisation, cleared at removal
    WF_NO_HIT = 0x400000,
    WF_THIN_BORDER = 0x800000,
};

enum : uint32_t {
    WS_MAXIMISED = 0x1,
    WS_MINIMISED = 0x2,            // not drawn, not hit
    WS_BUSY = 0x4,
    WS_HIDDEN = 0x8,               // nothing of it is visible
    WS_MODIFIED = 0x10,
    WS_DOCKED = 0x20,
    WS_SHOWN = 0x40,               // the first-display message went out
    WS_TITLE_ACTIVE = 0x80,
    WS_LAYOUT = 0x100,             // set by RecalcUserSize, cleared by the rebuild
    WS_REQUESTER_CLOSED = 0x200,
    WS_STAY_MINIMISED = 0x400,
};

// ---- messages -------------------------------------------------------------------------------------

enum : uint32_t {
    ACT_LOOSE_CONTEXT = 0x8000,    // data 0
    ACT_GAIN_CONTEXT = 0x8001,     // data the window
    ACT_TERMINATE = 0x8002,        // close request
    ACT_HOVER = 0x8003,
    ACT_KEY = 0x8004,
    ACT_WINDOW_MOVE = 0x8005,
    ACT_WINDOW_RESIZE = 0x8006,
    ACT_MENU_OPEN = 0x8007,
    ACT_RECEIVE_OBJECT = 0x8008,
    ACT_DRAG_OVER = 0x8009,        // an object dragged over the window; the answer is the drop action
    ACT_FIRSTTIME_RUN = 0x800a,    // data the window
    ACT_TITLEBAR = 0x800b,
    ACT_CAPTURED_MOUSE = 0x800c,   // always passes
    ACT_REFRESH_DAMAGED = 0x800d,
    ACT_REQUESTER_OK = 0x800e,
    ACT_REQUESTER_CANCEL = 0x800f,
    ACT_REQUESTER_RETRY = 0x8010,
    ACT_REQUESTER_ABORT = 0x8011,
    ACT_REQUESTER_PREVIEW = 0x8012,
    ACT_REQUESTER_TERMINATE = 0x8014,
    ACT_EXTERNAL_REBUILD = 0x8015,
    ACT_INTERNAL_REBUILD = 0x8016,
    ACT_LAST_SYSTEM = 0x8019,
};

// The mask bit of a system message.
constexpr uint32_t IdcmpOf(uint32_t message) { return 1u << (message - 0x8000); }

enum : uint32_t {
    IDCMP_LOOSE_CONTEXT = IdcmpOf(ACT_LOOSE_CONTEXT),
    IDCMP_GAIN_CONTEXT = IdcmpOf(ACT_GAIN_CONTEXT),
    IDCMP_TERMINATE = IdcmpOf(ACT_TERMINATE),
    IDCMP_HOVER = IdcmpOf(ACT_HOVER),
    IDCMP_KEY = IdcmpOf(ACT_KEY),
    IDCMP_WINDOW_MOVE = IdcmpOf(ACT_WINDOW_MOVE),
    IDCMP_WINDOW_RESIZE = IdcmpOf(ACT_WINDOW_RESIZE),
    IDCMP_MENU_OPEN = IdcmpOf(ACT_MENU_OPEN),
    IDCMP_RECEIVE_OBJECT = IdcmpOf(ACT_RECEIVE_OBJECT),
    IDCMP_DRAG_OVER = IdcmpOf(ACT_DRAG_OVER),
    IDCMP_FIRSTTIME_RUN = IdcmpOf(ACT_FIRSTTIME_RUN),
    IDCMP_TITLEBAR = IdcmpOf(ACT_TITLEBAR),
    IDCMP_REFRESH_DAMAGED = IdcmpOf(ACT_REFRESH_DAMAGED),
    IDCMP_REQUESTER_OK = IdcmpOf(ACT_REQUESTER_OK),
    IDCMP_REQUESTER_CANCEL = IdcmpOf(ACT_REQUESTER_CANCEL),
    IDCMP_REQUESTER_RETRY = IdcmpOf(ACT_REQUESTER_RETRY),
    IDCMP_REQUESTER_ABORT = IdcmpOf(ACT_REQUESTER_ABORT),
    IDCMP_REQUESTER_PREVIEW = IdcmpOf(ACT_REQUESTER_PREVIEW),
    IDCMP_REQUESTER_TERMINATE = IdcmpOf(ACT_REQUESTER_TERMINATE),
    IDCMP_EXTERNAL_REBUILD = IdcmpOf(ACT_EXTERNAL_REBUILD),
    IDCMP_INTERNAL_REBUILD = IdcmpOf(ACT_INTERNAL_REBUILD),
};

constexpr uint16_t NT_WINDOW = 32;
constexpr uint8_t HIERARCHY_SEPARATOR = 0xAC;   // between the names of a hierarchy path

// ---- the window manager ------------------------------------------------------------------------

typedef uintptr_t (*t_WindowListHook)(t_List *windows, void *parameter);
typedef uintptr_t (*t_GadgetListHook)(t_List *gadgets, void *parameter);

enum : uint16_t {
    WMF_REBUILD = 0x1,             // rebuild the regions before the next window is drawn
    WMF_CHANGED = 0x2,             // windows came or went: ACT_EXTERNAL_REBUILD next pass
};

struct T_WINDOW_MANAGER {
    t_Handler handler;             // "Window", priority 0
    uint32_t words[10];            // not used by the window manager
    t_List windows;                // "Window", front to back
    t_List *displaylist;           // the list that holds the manager
    t_Semaphore lock;              // "Window"
    t_Window *last;                // last created or last deactivated
    t_Window *taskbar;             // its docking side decides the desktop work area
    t_Window *under;               // under the pointer, found at each display pass
    t_Window *capture;             // holds the pointer capture
    t_WindowListHook windowlisthook;
    t_GadgetListHook gadgetlisthook;
    uint16_t flags;                // WMF_
    uint16_t deleting;             // the manager is being deleted: no more passes
    uint32_t depth;                // passes under way
    t_Window *pending;             // removed windows to free when the outermost pass ends
};

// The current screen's window manager, or null.
T_WINDOW_MANAGER *CurrentWindowManager();

// The drawing statistics of the last frame, copied from the rendering layer's counters at the
// end of each display pass, in the order the diagnostics show them. Pixels in, the chroma,
// depth and alpha fails and pixels out have no source under GL and stay 0.
enum : uint32_t {
    DRAWSTAT_PIXELS_IN = 0,
    DRAWSTAT_CHROMA_FAIL = 1,
    DRAWSTAT_Z_FAIL = 2,
    DRAWSTAT_ALPHA_FAIL = 3,
    DRAWSTAT_PIXELS_OUT = 4,
    DRAWSTAT_PIXELS_WRITTEN = 5,
    DRAWSTAT_PIXELS_READ = 6,
    DRAWSTAT_POINTS = 7,
    DRAWSTAT_LINES = 8,
    DRAWSTAT_TRIANGLES_PROCESSED = 9,
    DRAWSTAT_TRIANGLES_DRAWN = 10,
    DRAWSTAT_SWAPS = 11,
    DRAWSTAT_VB_DISPLAYED = 12,
    DRAWSTAT_VB_TOTAL = 13,
    DRAWSTAT_VB_WEIGHT = 14,
    DRAWSTAT_TEXTURES_VRAM = 15,
    DRAWSTAT_TEXTURES_TOTAL = 16,
    DRAWSTAT_TEXTURE_BYTES = 17,
    DRAWSTAT_IB_WEIGHT = 18,
    DRAWSTAT_COUNT = 19,
};
struct T_GPU_PERF_STATS {
    uint32_t counters[DRAWSTAT_COUNT];
};
// The rendering layer's counters in the record's order.
void CopyDrawStats(T_GPU_PERF_STATS *out, const T_GPU_PERF_STATS_PIXELS &from);
extern T_GPU_PERF_STATS DrawStats;
extern T_TIMEUNIT ReconstructTimer;   // around each full rebuild, "Window reconstruct"

t_Handler *NewWindowManager(t_List *displaylist);   // null when memory is short
uintptr_t WindowManagerCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);

// ---- creating and finding -------------------------------------------------------------------------

// Windows are made with CreateObject(window manager, name, T_WINDOWOBJINIT *).
void RemoveWindow(t_Window *window);               // refused for what is not a window
bool IsWindow(const t_Window *window);             // a live window record (type 32)
// Among the current manager's windows, found by address: never reads through the pointer, so
// it is safe on a window that may have been removed.
bool IsOpenWindow(const t_Window *window);
t_Window *IFindWindow(const char *name);           // a top-level window, case-blind
t_Window *FindWindowInTree(t_List *list, const char *name);
// The ancestors' names from the top down, each followed by 0xAC, then the window's own; false
// when it did not fit in size bytes (the text is cut and always ended).
bool MakeWindowHierarchyName(t_Window *window, char *out, uint32_t size);
t_Window *FindWindowByHierarchy(const char *path);

// ---- messages -----------------------------------------------------------------------------------

uint32_t SendWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
uint32_t SendWindowMessageVia(t_Window *window, uint32_t item, uint32_t message, void *data,
                              t_WindowMessage function);
void SendMessageToWindowList(t_List *list, uint32_t item, uint32_t message, void *data);   // no children
void SendMessageToAllWindowList(t_List *list, uint32_t message);                           // depth first
void SendPrefsChangedToWindows(t_List *list);
void LooseAllContext();                            // command 33 along the display list
void LooseWindowContext(t_Window *window);         // children first, then its handlers

// ---- order and activation ---------------------------------------------------------------------------

void WindowToFront(t_Window *window);
void WindowToBack(t_Window *window);
bool ISetActiveWindow(t_Window *window);           // null: no active window
bool SetActiveWindowRaw(t_Window *window);         // the old loses its context first
t_Window *IGetActiveWindow();

// ---- layout ------------------------------------------------------------------------------------------

T_WINDOW_REBUILD *NewWindowRebuild(t_Window *window, t_Handler *handler, int16_t pri, t_WindowRebuild function);
void RecalcUserSize(t_Window *window);

// ---- parents and children ------------------------------------------------------------------------------

void AttachWindow(t_Window *child, t_Window *parent);
void UnattachWindow(t_Window *window);             // then in no list
void DetachChildWindow(t_Window *window);          // stays linked
void CloseChildWindows(t_List *children);          // ACT_TERMINATE to each

// ---- other ---------------------------------------------------------------------------------------------

void SetWindowBitmap(t_Window *window, const char *name);
T_BITMAP *GetWindowBitmap(t_Window *window);
void SetWindowSubTitle(t_Window *window, const char *subtitle);
void AddWindowPointerArea(t_Window *window, const T_POINTER_AREA *area);

// ---- geometry (all messages through the mask, item 0, no data) --------------------------------------------

void IMoveWindow(t_Window *window, int16_t x, int16_t y, uint8_t absolute);
void SizeWindow(t_Window *window, int16_t w, int16_t h);      // no minimum applied
void ResizeWindow(t_Window *window, const T_RPOS *rect);
void SetWindowRect(t_Window *window, int16_t x, int16_t y, int16_t w, int16_t h, bool size, bool place);
void MaxiFFWindow(t_Window *window, uint8_t maximise_only);   // toggles
void ToggleWindowMinimised(t_Window *window);
void RelayoutMaximisedChildren(t_Window *window);
// Mode 0 columns, 1 rows, 2 cascade; every window stays inside the area in modes 0 and 1.
void TileAllWindows(t_List *list, const T_RPOS *area, uint16_t mode);
void GetDesktopWorkArea(t_Window *taskbar, int16_t *x, int16_t *y, int16_t *w, int16_t *h);
void RelayoutDesktop();   // the task bar's regions, then every maximised window into the work area

// ---- drawing ------------------------------------------------------------------------------------------------

void WindowManagerDisplay(t_Handler *handler);     // the display pass
void ReconstructAllWindows(T_WINDOW_MANAGER *manager);
void ReconstructWindow(t_Window *window, t_Window *parent);
t_Window *WindowAtPoint(t_List *list, int16_t x, int16_t y);
void DrawWindowList(T_WINDOW_MANAGER *manager, t_List *list, int16_t x, int16_t y);
void DrawWindowBody(t_Window *window);
void GetBitmapPosition(t_Window *window, int16_t out[2]);

// ---- the neighbours' services the windows call ---------------------------------------------------------------

t_Handler *NewTitleBarHandler(t_Window *window);   // window chrome
t_Handler *NewBorderHandler(t_Window *window);
void UndockWindow(t_Window *window);               // the desktop's docks
