// Skyforge's small windows: an object's "Properties" (shadow flags, frozen state, levels of
// detail), the tool's "Preferences", the current viewport's "Viewport options" and the tool's
// colour selectors.
// Sections: flags and items, object properties, preferences and viewport options.
#pragma once
#include <cstdint>

#include "plugins/skyforge/skyforge.h"

struct t_object;

// ---- flags and items ----------------------------------------------------------------------

enum : uint32_t {
    WTF_FORCE_LOD = 0x200000,                // "Force selected lod"
    WTF_NORMALS_SELECTOR = 0x400000,         // the normals colour selector open
    WTF_PREFERENCES = 0x10000000,            // "Preferences" open
};

// Object flags the properties edit.
enum : uint32_t { OBJECT_NO_CAST = 1, OBJECT_NO_RECEIVE = 2 };

enum : uint32_t {
    PROPS_BIAS = 4, PROPS_LODLIST = 5, PROPS_BAND = 16, PROPS_FROZEN = 33, PROPS_CAST = 34, PROPS_RECEIVE = 35,
    PROPS_FORCE = 36, PROPS_BIAS_FIELD = 260,
};
constexpr uint32_t PROPS_BANDS = 8;
constexpr int32_t PROPS_BIAS_LIMIT = 8;

enum : uint32_t {
    PREFS_NORMALS = 2, PREFS_AXIS = 4, PREFS_NORMALS_TEXT = 6, PREFS_AXIS_TEXT = 7, PREFS_SPEED = 10,
    PREFS_SPEED_TEXT = 11, PREFS_WELD = 17, PREFS_WELD_TEXT = 18, PREFS_COLOUR = 194,
    PREFS_WELD_VERTICES = 0x21, PREFS_INITIAL_LIGHTING = 0x22, PREFS_COLLISION = 0x24, PREFS_FILE_OBJECTS = 0x28,
    PREFS_CUT_BLOCKS = 0x40,
    VPOPT_MODELS_TEXT = 5, VPOPT_BIAS = 256, VPOPT_LIGHTING = 512,
};

struct T_WINDOWOBJINIT;
// A window of the current manager made from init, with its gadget handler and appdata; null
// without manager, when the parent is no window, or when either is refused.
t_Window *NewToolWindow(const char *name, T_WINDOWOBJINIT &init, void *appdata);

// A gadget of one of the tool's small windows at its place, in their colours (a button in
// the push colours); the gadget of that code (the first of a radio group that shares it),
// null for code 0.
t_gadget *MakeWindowGadget(t_Window *window, uint16_t type, const char *name, uint32_t code, int16_t x, int16_t y,
                           uint16_t w, uint16_t h, T_GADGETOBJECTINIT extra = {});

// ---- object properties --------------------------------------------------------------------

// The record of one "Properties" window, freed at its close.
struct T_OBJECT_PROPS {
    T_WORLD_TOOL *tool;
    t_object *object;
    char bands[PROPS_BANDS][4];
    char bias[32];
    uint32_t selected;                       // the level picked in the list
};

// A new window for the object at each call; null without object or main window.
t_Window *OpenObjectProperties(T_WORLD_TOOL *tool, t_object *object);
uint32_t ObjectPropsMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// One entry per level, "%d %s (%lu)" with its memory size; the current level kept.
void RefreshLodList(t_Window *window, t_object *object);
void CloseObjectProps(t_Window *window);
// Before a world goes: every "Properties" window of the tool closes.
void CloseAllObjectProps(T_WORLD_TOOL *tool);
// The distance bands of an object with levels of detail: the level each band uses.
uint8_t *ObjectLodBands(t_object *object);
// A typed number clamped to lo .. hi; letters, a lone sign or nothing read as 0.
int32_t ReadClampedNumber(const char *text, int32_t lo, int32_t hi);

// ---- preferences and viewport options -----------------------------------------------------------

t_Window *OpenPreferencesWindow(T_WORLD_TOOL *tool);
// The current viewport's, found by name among its window's children when open.
t_Window *OpenViewportOptions(T_WORLD_TOOL *tool);
uint32_t PreferencesMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// 0 "Background colour", 1 "Normals colour".
t_Window *OpenToolColourSelector(t_Window *window, T_WORLD_TOOL *tool, uint32_t which);

// ---- smoothing groups ----------------------------------------------------------------------------

enum : uint32_t { SMOOTH_ALL = 0x21, SMOOTH_INVERT = 0x22, SMOOTH_GROUPS = 32 };

// "Select smooth groups": one toggle per group of the configuration's mask.
t_Window *OpenSmoothGroups(T_WORLD_TOOL *tool);
uint32_t SmoothGroupsMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// Around a viewport's pass while "Select smooth groups" is open: the scene's tables of
// smoothing groups outside the mask are left out (a table's group is its owner's first word).
void BeginSmoothGroupFilter(T_WORLD_TOOL *tool, t_scene *scene);
void EndSmoothGroupFilter(t_scene *scene);
// The faces of the tables the filter let through since its last begin.
uint32_t SmoothGroupFacesQueued();

// ---- elasticity ----------------------------------------------------------------------------------

constexpr uint32_t SIM_ROWS = 16, SIM_TEXT = 32;
enum : uint32_t { SIM_MODE = 0x15, SIM_CRASH_TEST = 0x2B };

struct T_ELASTICITY;
// The window record of "Sim".
struct T_SIM_WINDOW {
    char texts[SIM_ROWS][SIM_TEXT];
    t_object *object;
    T_ELASTICITY *record;
    T_WORLD_TOOL *tool;
};
// One row of "Sim": its slider and string items, and the field a slider position p sets to
// p x scale + offset.
struct T_SIM_ROW {
    const char *label, *tip;
    uint32_t slider, string;
    float scale, offset;
    float T_ELASTICITY::*field;
};
extern const T_SIM_ROW SimRows[SIM_ROWS];

// The object "Sim" edits: the world's first, or the next when the first is of kind 2.
t_object *SimObject(T_WORLD_TOOL *tool);
// "Sim" (tool flag WTF_ELASTICITY); without an object in the world a message box instead.
t_Window *OpenSimWindow(T_WORLD_TOOL *tool);
uint32_t SimWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// The curve set-up of the Bezier editing, run on an object before its elasticity record is
// made.
void SetupBezierCurve(T_WORLD_TOOL *tool, t_object *object);

// ---- summary -------------------------------------------------------------------------------------

constexpr uint32_t SUMMARY_LIST = 0x11;
// The values' text items, in the order objects, materials, lights, cameras, totals,
// vertices, faces, vertex tables, scene memory, free memory.
constexpr uint32_t SUMMARY_VALUE = 0x40, SUMMARY_VALUES = 10;

// "Summary Informations" (tool flag WTF_SUMMARY).
t_Window *OpenSummaryWindow(T_WORLD_TOOL *tool);
uint32_t SummaryWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// The list's lines: header, rule, the 3D objects in reverse walking order, the other nodes in
// walking order with their vertex lines, then the materials, lights and contexts.
void BuildSummaryLines(t_scene *scene, t_List *lines);

// A window of this file's kinds: kept over a maximised view.
bool IsSmallToolWindow(const t_Window *window);

// ---- the position window -------------------------------------------------------------------------

// The latitude ("%3.1f ° N" / "° S") and longitude ("° O" / "° E", 24.5 degrees off the map's
// meridian) of a place into the tool's texts; angles in radians.
void FormatLatLong(T_WORLD_TOOL *tool, double heading, double pitch);
// The place's marker on the 256 x 128 map.
void PositionMapMarker(double heading, double pitch, int32_t *x, int32_t *y);

constexpr uint32_t WTF_POSITION = 0x300;       // "Pos" open
enum : uint32_t {
    POS_DATE = 10, POS_LOCAL_TIME = 37, POS_UNIVERSAL_TIME = 38, POS_LATITUDE = 44, POS_LONGITUDE = 45,
    POS_ZOOM = 64, POS_GLOBE = 46, POS_MAP = 13, POS_MAP_NAME = 12,
};
constexpr uint16_t POS_MARKER_IMAGE = 7;       // of "MousePointers"
constexpr const char *POS_GLOBE_SCENE = "Planets\\Earth";
constexpr int32_t POS_ZOOM_STEP = 100;
constexpr float POS_MARKER_DISTANCE = 10000;   // world units: nearer, the globe shows the marker

// The open "Pos" window's own record, freed at its close.
struct T_POSITION_WINDOW {
    t_Window *window;
    t_scene *globe;                          // "Planets\\Earth", shared; null when not installed
    T_TEXTURE_BANK *markers;                 // "MousePointers", opened shared, or null
    fvector marker;                          // world units: the place on the globe
    int32_t mapx, mapy;                      // texels of the 256 x 128 map
    bool globemarker;                        // the globe shows the marker (the camera near enough)
};

// "Pos" (tool flags WTF_POSITION); null without a world or when open.
t_Window *OpenPositionWindow(T_WORLD_TOOL *tool);
uint32_t PositionWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// The tool's values into the gadgets: the globe turned to the place, the map marker, the zoom.
void RefreshPositionWindow(t_Window *window, T_WORLD_TOOL *tool);
// The buffers bound, the globe opened into the view, the marker drawing installed.
void SetupPositionGadgets(t_Window *window, T_WORLD_TOOL *tool);
// The gadgets' extra display: image 7 of "MousePointers" on the map and on the globe.
void DrawPlaceMarker(t_Window *window, t_gadget *gadget);
// The globe view's viewport, or null.
T_VIEWPORT *PositionGlobeView(T_WORLD_TOOL *tool);
// Before the tool goes: the record freed and the globe released; the window stays for the
// session to store.
void ReleasePositionWindow(T_WORLD_TOOL *tool);

// ---- the curve -----------------------------------------------------------------------------------

struct PolyBezierCurve;
struct CurveRender;
// The tool's one curve of the process, built once from an object's first two vertices.
PolyBezierCurve *WorldCurve();
CurveRender *WorldCurveRender();
// Runs of the set-up that built a curve since the last release (at most one per process).
uint32_t WorldCurveSetups();
// The press of a Select Point drag: the user point nearest the screen point (the later of
// equal ones) becomes the dragged one.
void PickCurvePoint(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, int16_t x, int16_t y);
int32_t DraggedCurvePoint();
// A drag step: the dragged point moved along the view's first two matrix rows.
void MoveCurvePoint(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, int32_t dx, int32_t dy);
// The curve over a viewport: its path in green, the tangents and crosses in red.
void DrawWorldCurve();
// The curve's memory given back: the plug-in's exit hook at the program's end.
void ReleaseWorldCurve();
