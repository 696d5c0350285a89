// Glare, the lens flare editor: documents of glare scripts (".ini" names, read and written
// enciphered as "<name>.ini.crf"), the integer controls over the glare record's fields and
// the set-up "AppGlare" that keeps the open documents; a stored block is outside data and is
// checked before use.
// Sections: the controls, the tool state, stored names.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/lists.h"
#include "exec/strings.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/colour.h"
#include "sfx/glare.h"

struct t_gadget;
struct T_TOOL_SETUP;
struct T_TEXTURE;
struct T_BITMAP;
struct T_RASTER;

// ---- the controls ---------------------------------------------------------------------------

// The element's position control (0 to 255, 128 the view's centre) and the record's fraction.
constexpr int32_t GLARE_POSITION_MAX = 255;
// Scales (0 to 32768, 4096 = 1) and the halo's rotation (0 to 32768, 4096 = 1 radian).
constexpr int32_t GLARE_SCALE_MAX = 32768;
constexpr float GLARE_UNIT = 4096.0f;

float GlarePositionOf(int32_t p);                 // p / 256
float GlareSizeOf(int32_t s);                     // s / 4096
float GlareSpinOf(int32_t r);                     // r / 4096 radians
// The control's value of a field: truncated, held inside the control's range (the field is
// not changed, so a value outside the range survives until the control moves).
int32_t GlarePositionControl(float position);
int32_t GlareSizeControl(float size);
int32_t GlareSpinControl(float spin);
int32_t GlareHaloScaleControl(float haloscale);   // as is
int32_t GlareHaloAlphaControl(uint32_t halocolour);
// The halo colour a halo alpha gives: black with that alpha.
uint32_t GlareHaloColourOf(int32_t alpha);

// A new element's defaults: colour 0xFFFFFF, alpha 128, position 50, scale 4096, image = its
// index, level 3.
T_GLARE_IMAGE NewGlareElement(uint32_t index);

// ---- the tool state ("AppGlare") --------------------------------------------------------------

constexpr const char *GLARE_SETUP_NAME = "AppGlare";
constexpr uint32_t GLARE_STATE_FIXED = 536;
constexpr uint32_t GLARE_ENTRY_HEAD = 40;
constexpr uint32_t GLARE_FOLDER_SIZE = 256;
constexpr uint16_t GLARE_FIRST_ID = 4096;

struct T_GLARE_DOC_ENTRY {
    std::string name;
    std::string background;
    uint32_t colour = 0xFF000000u;
    uint32_t panels = 7;          // 1 halo, 2 element, 4 glare list
    uint16_t half = 0;
    uint16_t view = 0;
    uint16_t current = 0;
    uint16_t lightx = 4, lighty = 4;
    uint8_t editinfo = 1;
    std::vector<uint32_t> selected;
};

struct T_GLARE_TOOL_STATE {
    char scripts[GLARE_FOLDER_SIZE] = {};
    char textures[GLARE_FOLDER_SIZE] = {};
    uint32_t counter = 0;
    uint16_t nextid = GLARE_FIRST_ID;
    std::vector<T_GLARE_DOC_ENTRY> docs;
};

enum : uint32_t {
    GLARE_STATE_READ = 0,
    GLARE_STATE_MARKS = 1,        // other format marks: replaced, as designed
    GLARE_STATE_DAMAGED = 2,      // sizes, lengths or counts that disagree with the bytes
};

// The fixed part plus, per document, 40 + name + background + 4 per selected entry.
uint32_t GlareToolStateSize(const T_GLARE_TOOL_STATE &state);
std::vector<uint8_t> EncodeGlareToolState(const T_GLARE_TOOL_STATE &state);
// GLARE_STATE_READ, or why the block is replaced; the counter and next id take their start
// values either way.
uint32_t ParseGlareToolState(const void *block, uint32_t size, T_GLARE_TOOL_STATE *state);

// ---- stored names -------------------------------------------------------------------------------

// Whether a stored document name may be opened as a script: an existing ".crf" script below
// the scripts folder, with no ".." component. Any other name gives an empty document.
bool GlareStoredNameOpens(const char *name, const char *scriptsfolder);

// ---- the tool --------------------------------------------------------------------------------------

constexpr const char *GLARE_MAIN_NAME = "Glare";
constexpr const char *GLARE_HANDLER = "Glare";
constexpr uint32_t GLARE_NAME_SIZE = 32;

enum : uint32_t {
    GCMD_NEW = 1, GCMD_OPEN = 2, GCMD_CLOSE = 3, GCMD_SAVE = 4, GCMD_SAVE_AS = 5, GCMD_SAVE_ALL = 6, GCMD_EXIT = 7,
    GCMD_ABOUT = 22, GCMD_LOW = 0x301, GCMD_MEDIUM = 0x302, GCMD_HIGH = 0x303, GCMD_EDIT_INFO = 0x304,
    GCMD_KEYBOARD = 0x400, GCMD_RECENT = 0x1002,
};

enum : uint32_t {
    GITEM_NAME = 1, GITEM_LIST = 52, GITEM_PREVIEW = 53, GITEM_ELEMENT = 16,   // to 47
    GITEM_HALO = 64, GITEM_HALO_SCALE = 65, GITEM_HALO_ALPHA = 66, GITEM_FLARE = 67, GITEM_HALO_SPIN = 68,
    GITEM_COLOUR = 80, GITEM_ALPHA = 81, GITEM_SCALE = 82, GITEM_POSITION = 83, GITEM_IMAGE = 84, GITEM_DETAIL = 85,
    GITEM_PANEL = 0xB000,                                                       // to 0xB002
};

enum : uint32_t {
    GSEL_OPEN = 1, GSEL_SAVE = 2, GSEL_HALO = 3, GSEL_FLARE = 4, GSEL_COLOUR = 5,
};

enum : uint32_t {
    GLARE_PANEL_HALO = 1, GLARE_PANEL_ELEMENT = 2, GLARE_PANEL_LIST = 4,
};

struct T_GLARE_DOC_NODE {
    t_Node node;
    STRING name;
    t_Window *window;
};

// The document window's handler "Glare".
struct T_GLARE_DOC {
    t_Handler handler;
    t_Window *window;
    t_Window *main;
    STRING name;
    T_GLARE_DOC_NODE *docnode;
    t_List flares;                 // "Flares", RemoveGlare
    T_GLARE *current;
    uint32_t element;              // 0 to 31
    uint16_t detail;               // 1 to 3
    uint16_t half, view;
    uint8_t hasfile, closeaftersave, modified, editinfo, rebuild, dragging, closing;
    uint32_t panels;
    float lightx, lighty;          // pixels from the preview's corner
    uint32_t colour;               // background, ARGB
    T_BITMAP *background;          // the background image, or null
    STRING backgroundname;         // its path
    T_RASTER *backraster;          // the image at the preview's size, owned
    uint16_t id;
    char namefield[GLARE_NAME_SIZE];
    char title[256];
    t_gadget *list, *combo, *preview;
    T_RGBA rgba;
    T_HSIA hsi;
    std::vector<uint32_t> *saved;
};

// The main window's handler (named "Glare").
struct T_GLARE_TOOL {
    t_Handler handler;
    t_Window *window;
    APPLICATION_STATE *state;
    T_TOOL_SETUP *setup;
    T_GLARE_TOOL_STATE *toolstate;
    t_List docs;
    t_Window *currentdoc;
    t_Menu *filemenu;
    t_Window *selector;
    T_TEXTURE *sun;
    char hover[512];
};

t_Window *OpenGlareTool(T_CREATE_APPLICATION *record);
T_GLARE_TOOL *FindGlareTool(t_Window *main);
T_GLARE_DOC *FindGlareDoc(t_Window *window);
T_GLARE_DOC *CurrentGlareDoc(t_Window *main);
t_Window *OpenGlareDocument(t_Window *main, const char *path, uint32_t panels);
bool SaveGlareDocument(T_GLARE_DOC *doc, const char *path);
// The image file at path as the preview's background, scaled to the preview. False, with the
// previous background kept, when it does not open as an image.
bool SetGlareBackground(T_GLARE_DOC *doc, const char *path);
// A click on element button n (0-based): the free slot makes a new element, an Off element is
// raised to level 3; the clicked element becomes current. False when nothing changed.
bool ClickGlareElement(T_GLARE_DOC *doc, uint32_t n);
// Delete on element button n: the free slot shortens the count, a used slot turns Off.
bool DeleteGlareElement(T_GLARE_DOC *doc, uint32_t n);
void TakeGlareName(T_GLARE_DOC *doc, bool shift);
void SaveGlareToolState(t_Window *main);
uint32_t GlareToolMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
uint32_t GlareDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
void DrawGlarePreview(t_Window *window, t_gadget *gadget);
