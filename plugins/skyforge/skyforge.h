// Skyforge, the world tool: a main window in which a 3D Studio world is opened, looked at
// through four viewports and saved back. The tool's record begins with its stored part,
// the configuration block of the tool set-up named after the instance, kept field by field
// as 1176 bytes.
// Sections: the stored block, the tool record, the window.
#pragma once
#include <cstdint>
#include <string>

#include "application/application.h"
#include "application/toolsetup.h"
#include "gadget/gadget.h"
#include "intuition/menu.h"
#include "limner/colour.h"
#include "selectors/filesel.h"
#include "vision/picking.h"
#include "vision/viewport.h"

struct t_Window;
struct t_scene;
struct t_Menu;

// ---- the stored block ----------------------------------------------------------------------------

constexpr const char *SKYFORGE_NAME = "Skyforge";
constexpr uint32_t WORLD_TOOL_BLOCK_SIZE = 1176;
constexpr uint32_t WORLD_TOOL_FLAG_MASK = 0x8B2FC0FF;   // clears every window-open bit and the camera icons
constexpr uint32_t WORLD_TOOL_VIEWPORTS = 4;
constexpr uint32_t WORLD_TOOL_PATH = 128;
constexpr uint32_t WORLD_TOOL_MATERIAL_NAMES = 6, WORLD_TOOL_MATERIAL_NAME = 32;

// Tool flags.
enum : uint32_t {
    WTF_SELECT_OBJECTS = 0x800,
    WTF_SELECT_CAMERA = 0x2000,
    WTF_AXIS = 0x10000,
    WTF_NORMALS = 0x20000,
    WTF_SUMMARY = 0x100000,
    WTF_CAMERA_ICONS = 0x800000,
    WTF_WIREFRAME = 0x1000000,
    WTF_DROP_OBJECTS = 0x2000000,
    WTF_ELASTICITY = 0x4000000,
    WTF_SMOOTH_GROUPS = 0x40000000,
    WTF_SUBTREE = 0x80000000,
};

// The creation record's flag of a session restore.
constexpr uint32_t CREATE_RESTORED = 2;

struct T_WORLD_MATERIAL_CONFIG {
    uint32_t flags;
    uint16_t slot;
    uint16_t colour;               // the edited colour
    char names[WORLD_TOOL_MATERIAL_NAMES][WORLD_TOOL_MATERIAL_NAME];
};

struct T_WORLD_TOOL_CONFIG {
    uint32_t flags;                          // WTF_
    T_VP_CONFIG viewports[WORLD_TOOL_VIEWPORTS];
    T_VP_CONFIG defaultviewport;             // SetDefaultVPConfig
    double globe[2];                         // heading and pitch of the chosen place
    fvector placedirection;
    T_WORLD_MATERIAL_CONFIG material;
    uint32_t word728;                        // kept, read by nothing
    uint32_t lightsmask;                     // selected lights
    uint32_t smoothmask;                     // smoothing groups 1 to 32
    uint32_t loadingoptions;                 // to the scene loader; 4 optimises frozen objects
    uint16_t shadowpasses, blurradius;
    uint16_t currentviewport;                // 0 to 3
    int16_t fov;                             // degrees
    uint16_t navigationmode;                 // item code of the current mode button
    uint16_t sparechoice;
    uint16_t coordinatesystem;               // 0 View, 1 Screen, 2 World, 3 Parent, 4 Local
    uint16_t axisconstraint;                 // 0xF500 to 0xF503, or 0
    uint16_t animationspeed;
    int16_t axislength, normalslength;       // tenths of a unit
    float loadingthreshold;                  // squared into the vision module while loading
    char scenesfolder[WORLD_TOOL_PATH];
    char worldname[WORLD_TOOL_PATH];         // full path; "Grid" for the built-in grid
    char texturesfolder[WORLD_TOOL_PATH];
    uint32_t clearcolour;                    // ARGB
    uint32_t normalscolour;                  // ARGB
};

// The folder below the system root ("System\\" of the installation), without a backslash at its end.
std::string WorldSystemFolder(const char *folder);
// A stored folder as a full path: one kept below the system root (a full path too long for
// its field) is resolved there; empty stays empty.
std::string WorldFolder(const char *stored);
// The defaults: folders below the system root, the screen's window colour as clear colour.
void DefaultWorldToolConfig(T_WORLD_TOOL_CONFIG *config, uint32_t clearcolour);
// Exactly WORLD_TOOL_BLOCK_SIZE bytes into out.
void WriteWorldToolBlock(const T_WORLD_TOOL_CONFIG *config, uint8_t *out);
// False, and the config untouched, unless the block has exactly WORLD_TOOL_BLOCK_SIZE bytes.
// Non-finite floats take the defaults' values; texts end within their fields.
bool ReadWorldToolBlock(T_WORLD_TOOL_CONFIG *config, const uint8_t *block, uint32_t size);
// The block of the set-up when `stored` and it reads, else the defaults; then the flag mask.
// True when the stored block was taken.
bool LoadWorldToolConfig(T_WORLD_TOOL_CONFIG *config, const T_TOOL_SETUP *setup, bool stored, uint32_t clearcolour);
// The config, its flags masked, as the set-up's block; false when memory is short.
bool StoreWorldToolConfig(const T_WORLD_TOOL_CONFIG *config, T_TOOL_SETUP *setup);

// ---- the tool record ------------------------------------------------------------------------------

constexpr const char *SKYFORGE_HANDLER = "skyforge";
constexpr uint32_t WORLD_TOOL_STATUS_FIELDS = 4, WORLD_TOOL_STATUS_TEXT = 160;
constexpr uint32_t WORLD_TOOL_SELECTOR_PATH = 640;   // the selector's folder, a backslash and the name

// A drag on a viewport: measured from the press, the pointer put back there after each step.
struct T_WORLD_DRAG {
    T_VIEWPORT *viewport;                    // null when none runs
    int16_t pressx, pressy;                  // where it began
    int16_t lastx, lasty;                    // the position the next step is measured from
};

// The "skyforge" handler of the main window: the tool's one record.
struct T_WORLD_TOOL {
    t_Handler handler;
    T_WORLD_TOOL_CONFIG config;
    t_Window *window;
    APPLICATION_STATE *state;
    T_TOOL_SETUP *setup;
    T_GADGET_GROUP modes;                    // navigation modes
    T_GADGET_GROUP axes;                     // axis constraint
    uint32_t selectormode;                   // WORLD_SELECTOR_ of the open selector
    uint8_t defaults;                        // the defaults were taken at open
    t_scene *world;                          // the scene resource of the file, or null
    t_Window *progress;                      // "Loading object...", while a world loads
    t_Window *progressfocus;                 // the active window before it, given back after
    char subtitle[WORLD_TOOL_PATH];          // the world's name with its sizes
    char progresstitle[32];
    char progresstext[32];
    uint32_t progressshown;                  // the percentage last drawn
    int64_t progressstart;                   // µs of the steady clock when the load began
    int64_t progressdrawn;                   // µs of the steady clock at that drawing
    double loadtime;                         // seconds of the last load
    uint32_t loads;                          // files read as worlds
    t_Menu *filemenu;                        // the "File" title: its recent entries are rebuilt
    T_TEXTURE_BANK *icons;                   // "AppWorldIcons"
    t_scene *showmaterial;                   // "ShowMaterial", the material preview's scene
    t_List viewports;                        // "Viewports": four T_VIEWPORT
    T_VIEWPORT *viewport;                    // the current one
    t_List active;                           // "Active": the selection, T_VP_SELECTED
    t_List backup;                           // "Backup": the selection while the selector is open
    t_object *object;                        // the current object: last picked or listed
    T_COLSCAN_INFO pick;                     // the picking record
    T_WORLD_DRAG drag;                       // the navigation drag under way
    uint32_t projections;                    // scenes projected by the viewports' renders
    uint32_t projectus, sendus;              // µs of the last render's projection and sending
    uint16_t fontmode;                       // the overlay text's mode while a pick shows
    t_List listed;                           // "Selector": the object list's entries
    t_Window *selectobjects;                 // "Select Objects", or null
    t_Window *selectcamera;                  // "Select Camera", or null
    T_3D_CONTEXT savedcontext;               // the current viewport's, while "Select Camera" is open
    T_VP_CONFIG savedconfig;
    char selectstring[33];                   // "My String"
    t_Menu objectmenu, viewportmenu;         // the context menus "Object" and "Viewport"
    char status[WORLD_TOOL_STATUS_FIELDS][WORLD_TOOL_STATUS_TEXT];   // the first holds 160, the others 32
    // While the file selector is open:
    t_Window *selector;                      // the selector window ("FileSel"), the open marker
    t_scene *keptworld;                      // the world put aside
    t_scene *preview;                        // the world previewed, or null
    uint32_t keptflags;
    char keptsubtitle[WORLD_TOOL_PATH];
    char previewpath[WORLD_TOOL_SELECTOR_PATH];
    t_Window *lighting;                      // "Lighting options", or null
    t_Window *environment;                   // "Environment", or null
    T_HSIA backgndhsi[14];                   // the background colours for the colour selector
    struct T_MATERIAL_EDITOR *materialeditor;   // the open material editor, or null
    char texturefolder[WORLD_TOOL_SELECTOR_PATH];   // the map texture selector's last folder
    uint32_t textureformat, texturemips;        // its conversion options
    float texturebump;
    t_Window *preferences;                   // "Preferences", or null
    T_RGBA toolrgba[2];                      // the background and normals colours while their selector is open
    T_HSIA toolhsi[2];
    char latitude[32], longitude[32];        // the place's texts in "Pos"
    char date[32], localtime[16], universaltime[16];   // the free texts of "Pos"
    struct T_POSITION_WINDOW *position;      // "Pos" while open: its globe, view and markers
};

// ---- the world ---------------------------------------------------------------------------------

// The file as the current world (nothing for an empty path): loaded with the progress window,
// its sizes in the sub-title, its environment prepared and its animations started. No world,
// and the sub-title kept, when the file does not load.
void LoadWorldScene(T_WORLD_TOOL *tool, const char *path);
void CloseWorld(T_WORLD_TOOL *tool);
// The previewed world dropped (the current one too when it is the preview).
void ClosePreviewWorld(T_WORLD_TOOL *tool);
// The progress window fed by the vision module's progress hook while a world loads. It opens
// only once a load has run WORLD_PROGRESS_DELAY µs, then shows every change (at most one
// drawing each 40 ms, and the end).
constexpr int64_t WORLD_PROGRESS_DELAY = 200000;
void OpenVisionProgress(T_WORLD_TOOL *tool, const char *title);
uint8_t UpdateVisionProgress(T_WORLD_TOOL *tool, uint32_t percent);
void CloseVisionProgress(T_WORLD_TOOL *tool);
// The built-in world "Grid": 64 x 64 cells of the material "Ground" (0xFF808080, with the
// texture "Paper" when the installation has it), lit once.
bool CreateGridWorld(T_WORLD_TOOL *tool);
// A world just loaded or made: two lights when it has none, the selected lights, the first
// lighting pass and the background (skyforgelight.h).
void PrepareSceneEnvironment(T_WORLD_TOOL *tool);

// ---- commands ----------------------------------------------------------------------------------

enum : uint32_t {
    WTC_RESET = 0x400, WTC_OPEN = 0x401, WTC_SAVE = 0x402, WTC_SAVE_AS = 0x403, WTC_REOPEN = 0x404,
    WTC_EXIT = 0x407, WTC_CREATE_GRID = 0x504, WTC_KEYBOARD = 0x600, WTC_MATERIALS = 0x200,
    WTC_AXIS = 0x208, WTC_NORMALS = 0x209, WTC_WIREFRAME = 0x210, WTC_DROP_OBJECTS = 0x214,
};
constexpr uint8_t WORLD_RECENT_TYPE = 1;
constexpr uint32_t WORLD_RECENT_COUNT = 4;

struct T_WORLD_TOOL_COMMAND {
    const char *group;
    const char *name;
    const char *description;
    uint32_t itemcode;
    uint16_t key;                  // the key name table's code, 0 none
    uint16_t flags;                // APPCMD_LOCAL: the focused viewport's
};
constexpr uint32_t WORLD_TOOL_COMMAND_COUNT = 46;
extern const T_WORLD_TOOL_COMMAND WorldToolCommands[WORLD_TOOL_COMMAND_COUNT];

void RegisterWorldToolCommands(APPLICATION_STATE *state);
// True when the main window's item code was one the tool acts on.
bool RunWorldToolCommand(T_WORLD_TOOL *tool, uint32_t code, t_gadget *gadget);
// A name whose extension is "3DS" in any case.
bool IsWorldFile(const char *name);
// The current world dropped and the file opened in its place, added to the recent files.
void OpenWorld(T_WORLD_TOOL *tool, const char *path);
// The world's file; a path too long for the stored name leaves it empty (Save then asks for
// a name) rather than naming another file.
void SetWorldName(T_WORLD_TOOL *tool, const char *path);
// The world written to its file (temporary file, then rename): true when written. A world
// without a file of its own opens Save As; a refused save is reported in a message box
// "Skyforge".
bool SaveWorld(T_WORLD_TOOL *tool);
// After every change of world: 0x8016 to the main window's children, then 0x8015 to every
// window of the screen.
void BroadcastWorldChange(T_WORLD_TOOL *tool);
void BroadcastSceneChange();
// The button's pressed state and the tool flag toggled (the button found by its code when null).
void ToggleDisplayFlag(T_WORLD_TOOL *tool, t_gadget *gadget, uint32_t itemcode, uint32_t bit);

constexpr uint32_t WORLD_RECENT_ITEM = 0x1002;
// The strip: "File" (0xE000), "Edit" (0xFF01), "Tools" (0xFF02), "Help" (0xFF03); items made
// from the commands so they show their keys.
bool BuildWorldToolMenus(T_WORLD_TOOL *tool);
// The File menu's recent worlds rebuilt and its detached copy refreshed.
void UpdateWorldRecentFiles(T_WORLD_TOOL *tool);

// The stored set-up commands run at open: 2, 4, 5, 7 and 8 by the generic functions; 0
// reopens a sub-window by its object code once that window exists (none yet).
void WorldToolSetupHandler(T_TOOL_SETUP *setup, T_AS_COMMAND *command);

// ---- the file selector -----------------------------------------------------------------------

enum : uint32_t { WORLD_SELECTOR_OPEN = 0, WORLD_SELECTOR_SAVE = 5 };   // the selector's modes (item codes)

// Open (each selected file previewed at once) or Save As (only with a world); false while
// a selector is open or when none could be made.
bool OpenWorldSelector(T_WORLD_TOOL *tool, uint32_t mode);
bool WorldSelectorOpen(const T_WORLD_TOOL *tool);
// The selector's results: preview, OK, cancel and closed.
void WorldSelectorMessage(T_WORLD_TOOL *tool, uint32_t mode, uint32_t message, T_FILE_SELECTOR *state);
// The selector's initial name: the world file's base name with ".3ds".
std::string WorldSelectorName(const char *worldname);

// ---- the tool bar, the status line and the context menus --------------------------------------

enum : uint32_t {
    WORLD_STATUS_ITEM = 0xABCD,              // to 0xABD0
    WORLD_DROPBOX_ITEM = 0xDB01,
    WORLD_AXIS_ITEM = 0xF500,                // to 0xF503
};
constexpr uint32_t WORLD_TOOL_BAR_HEIGHT = 20, WORLD_STATUS_HEIGHT = 20;   // pixels
constexpr uint32_t WORLD_TOOL_ICONS = 65;    // entries of "AppWorldIcons"

// The buttons, the "Dropbox" of coordinate systems, the axis buttons and the status fields;
// the stored navigation mode and axis constraint made current.
bool BuildWorldToolBar(T_WORLD_TOOL *tool);
// The status fields side by side on the window's width.
void LayoutWorldStatus(T_WORLD_TOOL *tool);
void SetWorldStatus(T_WORLD_TOOL *tool, uint32_t field, const char *text);
// "Object" and "Viewport", built once.
void BuildWorldContextMenus(T_WORLD_TOOL *tool);
void FreeWorldContextMenus(T_WORLD_TOOL *tool);
// The first six mode buttons show the camera icons (camera view) or the others.
void ShowCameraIcons(T_WORLD_TOOL *tool, bool camera);
// The pressed state of the Normals, Axis, WireFrame and Drop obj buttons from the flags.
void SetDisplayButtons(T_WORLD_TOOL *tool);

// ---- the viewports ------------------------------------------------------------------------------

// Config flags the tool keeps beside the vision module's.
enum : uint32_t {
    WVF_MAXIMISED = 0x10,
    WVF_RECREATED = 0x40,                    // cleared when a stored viewport is made again
    WVF_FIT_SELECTION = VPF_SELECTION,
    WVF_COVERED = 0x10000000,                // cached while partly covered: drawn again on the title bar
    WVF_REDRAW = VPF_CAMERA,                 // must be drawn (a new camera is one reason)
    WVF_DRAWN = 0x80000000,                  // drawn since the request: the next pass caches
};

enum : uint16_t {
    VIEW_FRONT = 0, VIEW_LEFT, VIEW_RIGHT, VIEW_TOP, VIEW_BOTTOM, VIEW_BEHIND, VIEW_PERSPECTIVE, VIEW_USER,
    VIEW_CAMERA, VIEW_TYPES,
};
constexpr uint32_t WORLD_VIEW_ITEM = 0x3D;         // the "World" gadget
constexpr uint32_t WORLD_VIEW_ACTIONS = 0x371;
constexpr float WORLD_RESET_DISTANCE = 4096.0f;

// "Front" ... "Camera"; "?" out of range.
const char *ViewTypeName(uint16_t type);
// The type stored, its angles taken ("User" and "Camera" keep them), the camera computed.
void SetViewportType(T_VIEWPORT *viewport, uint16_t type);
// The rectangle of viewport `index` in a main window's user area (screen pixels).
T_RPOS WorldViewportRect(const T_RPOS &user, uint32_t index, bool maximised);
// The "View" window "View" 20 pixels below the main window's user top and 40 shorter, its
// "World" gadget, the config given its lighting mode, flags and screen colour; null when it
// could not be made.
T_VIEWPORT *NewWorldViewport(T_WORLD_TOOL *tool, uint32_t index);
void LayoutViewport(T_WORLD_TOOL *tool, T_VIEWPORT *viewport);
void LayoutWorldViewports(T_WORLD_TOOL *tool);
T_VIEWPORT *WorldViewportAt(T_WORLD_TOOL *tool, uint32_t index);
// The world as every viewport's scene, the sub-title shown, the rectangles read again and
// every view drawn again.
void RefreshAllViewports(T_WORLD_TOOL *tool);
// Top, Front, Perspective, Left at distance 4096 with the tool's field of view, fitted;
// viewport 3 maximised.
void ResetViewports(T_WORLD_TOOL *tool);
// Refresh, fit every viewport, reset them and give the current one its lighting mode.
void ResetWorldView(T_WORLD_TOOL *tool);
void UpdateSelectionCentres(T_WORLD_TOOL *tool);
// Before a world goes: no viewport keeps showing it.
void ForgetViewportScene(T_WORLD_TOOL *tool, const t_scene *scene);
void CloseWorldViewports(T_WORLD_TOOL *tool);
// The window "View" of a viewport.
t_Window *WorldViewWindow(const T_VIEWPORT *viewport);
// A viewport's camera view of entry `index` of the world's contexts, its rectangle read
// again and the camera icons shown; false without such a camera.
bool ShowWorldCamera(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, uint32_t index);

// One step of a drag or the wheel in navigation mode `mode` (0x100 to 0x110).
void NavigateViewport(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, uint32_t mode, int32_t dx, int32_t dy);
// A wheel step: Zoom by -50 (forward) or +50; the mode is kept.
void WheelViewport(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, bool forward);
// The selection moved or turned by the coordinate system and the axis constraint.
void MoveWorldSelection(T_WORLD_TOOL *tool, const T_VIEWPORT *viewport, float sx, float sy);
void RotateWorldSelection(T_WORLD_TOOL *tool, const T_VIEWPORT *viewport, float rx, float ry);
// A mouse event on a viewport's "World" gadget at a screen point; true when used.
bool WorldViewportMouse(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, uint16_t type, int16_t x, int16_t y);
// The viewport's commands and menu picks; true when taken.
bool RunViewportCommand(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, uint32_t code);
// Fit selection (0x201), Fit Viewport (0x202), Fit sel all (0x203), Fit all (0x204), Maximize (0x205).
bool RunFitCommand(T_WORLD_TOOL *tool, uint32_t code);
// Select Triangle's press: the texel under the point painted white in the hit triangle's
// texture, which is sent to the device again; false without a textured hit.
bool PaintTexelUnder(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, int16_t x, int16_t y);
// A current object and a world, not a camera view: that object alone fitted, then no selection.
void FitOnCurrentObject(T_WORLD_TOOL *tool, T_VIEWPORT *viewport);
// One pass of a viewport's display: rendered when asked or once more to cache, else its
// cached image put back over the window's visible parts.
void DrawWorldViewport(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, const T_RPOS &rect);
// Millimetres "%3.2f mm", above 1000 "m", above 1000 more "km"; negatives "-%3.2f %s".
std::string FormatWorldDistance(double value);
// The world point under a screen point of the viewport from the depth read back there.
fvector WorldPointUnder(T_VIEWPORT *viewport, int16_t x, int16_t y);

// ---- picking and the selection -----------------------------------------------------------------

// What lies under a screen point of the viewport in pick mode 0 (object), 1 (triangle) or
// 2 (point); true on a hit, the results in tool->pick.
bool PickWorld(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, int16_t x, int16_t y, int32_t mode);
// A node of the object's name appended unless one is there; refresh.
void SelectObject(T_WORLD_TOOL *tool, t_object *object);
void ToggleObjectSelection(T_WORLD_TOOL *tool, t_object *object);
void SelectToolObject(T_WORLD_TOOL *tool, t_object *object);
bool IsObjectSelected(const T_WORLD_TOOL *tool, const t_object *object);
void ClearWorldSelection(T_WORLD_TOOL *tool);
// Select All (0x500), None (0x501), Invert (0x502) over the world's top-level objects.
bool RunSelectCommand(T_WORLD_TOOL *tool, uint32_t code);
void BackupSelection(T_WORLD_TOOL *tool);
void RestoreSelection(T_WORLD_TOOL *tool);
// Gadgets 9 to 15 of the window: mode 0 checks all, 1 clears all, 2 inverts each.
void SetCheckGadgets(t_Window *window, uint32_t mode);

enum : uint32_t {
    SELECT_OBJECTS_LIST = 2, SELECT_OBJECTS_SUBTREE = 0x14, SELECT_OBJECTS_OK = 0x16, SELECT_OBJECTS_CANCEL = 0x17,
    SELECT_CAMERA_LIST = 0xCACA, SELECT_CAMERA_OK = 0xCACB, SELECT_CAMERA_CANCEL = 0xCACC,
};
// "Select Objects": the selection backed up and cleared, the world's objects listed.
t_Window *OpenSelectObjects(T_WORLD_TOOL *tool);
void FillSelectObjects(T_WORLD_TOOL *tool);
// "Select Camera" for the current viewport: its context kept to give back on Cancel.
t_Window *OpenSelectCamera(T_WORLD_TOOL *tool);
void FillSelectCamera(T_WORLD_TOOL *tool);

// ---- the window --------------------------------------------------------------------------------

// The main window "Skyforge" at the record's placement; null when none could be made.
t_Window *OpenWorldToolWindow(T_CREATE_APPLICATION *record);
uint32_t WorldToolMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
// The tool of a main window, found through its handler; null for another window.
T_WORLD_TOOL *FindWorldTool(t_Window *window);
// The module-level cache of the tool last acted on (callbacks without a window use it).
T_WORLD_TOOL *CurrentWorldTool();
// Writes the block back, saves the session entry and closes the window.
void CloseWorldTool(T_WORLD_TOOL *tool);
