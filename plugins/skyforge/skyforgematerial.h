// Skyforge's material editor: eight slots of the world's materials, each previewed on the
// "ShowMaterial" sphere, edited in "Material Editor" and its two panels "Basic Params" and
// "Maps Params", and "Get Material", which puts one of the world's materials into a slot.
// Sections: the record, the editor, the browser, spinners, map textures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "limner/colour.h"
#include "plugins/skyforge/skyforge.h"
#include "selectors/texsel.h"
#include "vision/material.h"

// ---- the record --------------------------------------------------------------------------------

constexpr uint32_t WTF_MATERIAL_EDITOR = 0x1000;
constexpr uint32_t MATERIAL_SLOTS = 8;
constexpr uint32_t MATERIAL_NAME_BUFFER = 64;
constexpr uint32_t MATERIAL_FIELD = 32;
constexpr uint32_t MATERIAL_PREVIEW_SIZE = 64;

// The stored flags.
enum : uint32_t {
    MEF_COLOUR_SELECTOR = 0x1,     // << k: the selector of colour k is open
    MEF_BASIC = 0x8,               // "Basic Params" unrolled
    MEF_MAPS = 0x20,               // "Maps Params" unrolled
    MEF_GET_MATERIAL = 0x40,       // "Get Material" open
    MEF_OPEN_WINDOWS = 0x47,       // cleared at each opening
};

enum : uint32_t {
    MATERIAL_ITEM_SLOT = 0xaa00,   // + slot
    MATERIAL_ITEM_GET = 0xbb00,
    MATERIAL_ITEM_RESET = 0xbb03,
    MATERIAL_ITEM_NAME = 39,
    MATERIAL_ITEM_BASIC_ROLL = 0xeb00,
    MATERIAL_ITEM_MAPS_ROLL = 0xeb02,
    MATERIAL_ITEM_SHADING = 38,
    MATERIAL_ITEM_TWO_SIDED = 0xcb00,
    MATERIAL_ITEM_WIRE = 0xcb01,
    MATERIAL_ITEM_FACE_MAP = 0xcb02,
    MATERIAL_ITEM_COLOUR = 0xca00,         // + colour
    MATERIAL_ITEM_LINK_AD = 14,
    MATERIAL_ITEM_LINK_DS = 15,
    MATERIAL_ITEM_EDITED = 0xcc00,
    MATERIAL_ITEM_FIELD = 0xcf00,          // + R, G, B, H, S, I
    MATERIAL_ITEM_FIELD_SPINNER = 0xc0,    // + R ... I
    MATERIAL_ITEM_CURVE = 22,
    MATERIAL_ITEM_SOFTEN = 0xd000,
    MATERIAL_ITEM_PARAM = 0xd010,          // + shininess, strength, self-illumination, opacity, depth bias
    MATERIAL_ITEM_PARAM_SPINNER = 16,      // + the same
    MATERIAL_ITEM_MAP = 0x100,             // + 16 m + column
};

// The map rows shown: their map slots in order, and the map names of the six slots.
constexpr uint32_t MATERIAL_MAP_ROWS = 4;
extern const uint32_t MaterialMapRows[MATERIAL_MAP_ROWS];
extern const char *const MaterialMapNames[MATERIAL_MAPS];

struct T_MATERIAL_EDITOR {
    T_WORLD_MATERIAL_CONFIG *config;
    T_WORLD_TOOL *tool;
    t_Window *window, *basic, *maps;
    t_Window *browser;                     // "Get Material", or null
    T_MATERIAL *slots[MATERIAL_SLOTS];
    T_MATERIAL *saved[MATERIAL_SLOTS];     // while "Get Material" is open
    T_MATERIAL defaults[MATERIAL_SLOTS];   // the editor's own, named in `names`
    char *names[MATERIAL_SLOTS];           // MATERIAL_NAME_BUFFER bytes each
    T_TEXTURE *curve;                      // "MatCurve"
    T_TEXTURE *previews[MATERIAL_SLOTS];   // "MatMap"
    uint8_t dragging;                      // a spinner drag runs
    int16_t dragx, dragy;                  // the pointer at its press
    int32_t dragvalue;                     // the value at the press
    t_scene *scene;                        // "ShowMaterial"
    t_Window *colours[3];                  // the open colour selectors
    T_RGBA rgba[3];                        // ambient, diffuse, specular
    T_HSIA hsi[3];
    char name[MATERIAL_FIELD];
    char fields[6][MATERIAL_FIELD];        // R, G, B, H, S, I
    char params[5][MATERIAL_FIELD];
    char amounts[MATERIAL_MAPS][MATERIAL_FIELD];
    char mapnames[MATERIAL_MAPS][MATERIAL_FIELD];
    T_TEXSEL *texsel;                      // the open texture selector
    T_TEXTURE *shownbefore;                // the map's texture when it opened, held
    uint32_t map;                          // the map slot being chosen
    t_List listed;                         // "MaterialList": the browser's entries, named after the materials
};

// ---- the editor --------------------------------------------------------------------------------

// Nothing while the editor is open (tool flag WTF_MATERIAL_EDITOR); null when it could not open.
T_MATERIAL_EDITOR *OpenMaterialEditor(T_WORLD_TOOL *tool);
T_MATERIAL_EDITOR *FindMaterialEditor(const T_WORLD_TOOL *tool);
uint32_t MaterialEditorMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
void CloseMaterialEditor(t_Window *window);
// The tool's record goes first: the editor forgets it.
void DetachMaterialEditor(T_WORLD_TOOL *tool);
// Defaults with the colour of the hue at saturation 109 and intensity 255.
void ResetSlotMaterial(T_MATERIAL *material, float hue);
void InitMaterialSlots(T_MATERIAL_EDITOR *editor);
void RenderMaterialPreview(T_MATERIAL_EDITOR *editor, uint32_t slot);
void RenderAllPreviews(T_MATERIAL_EDITOR *editor);
void DrawSpecularCurve(T_MATERIAL_EDITOR *editor);
// The curve's heights in a view of w x h: the centre's, then one per column out to each side.
std::vector<int16_t> SpecularCurve(const T_MATERIAL *material, int16_t w, int16_t h);
void RefreshMaterialFields(T_MATERIAL_EDITOR *editor);
void LayoutMaterialPanels(T_MATERIAL_EDITOR *editor);
void ApplyEditedMaterial(T_WORLD_TOOL *tool);
T_MATERIAL *CurrentSlotMaterial(const T_MATERIAL_EDITOR *editor);
// A field's text as a number: letters end it, signs count, too many digits give the clamp.
int32_t ReadMaterialNumber(const char *text, int32_t maximum);

// ---- the browser -------------------------------------------------------------------------------

enum : uint32_t { GET_MATERIAL_LIST = 40960, GET_MATERIAL_OK = 61440, GET_MATERIAL_CANCEL = 61441 };
t_Window *OpenGetMaterialWindow(T_MATERIAL_EDITOR *editor);
uint32_t GetMaterialMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
void FillGetMaterialList(T_MATERIAL_EDITOR *editor);

// ---- spinners ---------------------------------------------------------------------------------

constexpr uint32_t SPINNER_HORIZONTAL = GADGET_FLAGS_HORIZONTAL;   // 0x400: left and right arrows
constexpr uint32_t SPINNER_PRESSED = GADGET_FLAGS_CURRENT;         // 4
// The value at the press less the pointer's rise since, within 0 and the gadget's maximum
// (its userdata); the pointer held at the press point.
int32_t DragSpinnerValue(t_Window *window, const T_MOUSE_MSG *event, T_MATERIAL_EDITOR *editor, t_gadget *gadget,
                         int32_t value);
void DrawSpinnerArrows(t_Window *window, t_gadget *gadget);

// ---- map textures ------------------------------------------------------------------------------

// The format list: position -> raster mode, only modes the rendering layer writes.
constexpr uint32_t MATERIAL_FORMATS = 9;
extern const uint32_t MaterialFormatModes[MATERIAL_FORMATS];
// The entry of a mode, -1 when it is not offered.
int32_t MaterialFormatEntry(uint32_t mode);
// The save name of a reconverted texture, below the textures folder: the source path's part
// after "Textures\\" without its extension when that is a plain relative path, else the base
// name alone.
std::string ReconvertedTextureName(const char *source);
// Map slot `map` of the current material opened again from its source in the mode and
// levels, then saved as a ".tex" below the tool's textures folder; false (the map kept)
// when it does not reopen.
bool ReconvertMapTexture(T_MATERIAL_EDITOR *editor, uint32_t map, uint32_t mode, uint32_t levels);
// The file the texture selector chose, opened as a texture with its format options; the
// selector's previous preview released. Null when it does not load.
T_TEXTURE *LoadTextureFromSelector(T_TEXSEL *selector);
