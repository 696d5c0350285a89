// Particules, the particle system editor: documents of particle scripts (".ini" names, read
// and written enciphered as "<name>.ini.crf"), each a window with a parameter pane and a live
// preview, inside the main window "Particule systems". The set-up "AppParticule" keeps the
// folders and the open documents; a stored block is outside data and is checked before use.
// Sections: the tool state, the slider table, records, the tool, documents, the clip type.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/lists.h"
#include "exec/strings.h"
#include "exec/tasks.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/colour.h"
#include "sfx/particles.h"
#include "vision/context.h"

struct t_gadget;
struct T_TOOL_SETUP;
struct T_RASTER;
struct T_RESOURCE;
struct T_BITMAP;
struct T_FILE_REQUESTER_INIT;

// ---- the tool state ("AppParticule") -------------------------------------------------------

constexpr const char *PARTICULE_SETUP_NAME = "AppParticule";
constexpr uint32_t PARTICULE_STATE_FIXED = 532;
constexpr uint32_t PARTICULE_ENTRY_HEAD = 32;
constexpr uint32_t PARTICULE_FOLDER_SIZE = 256;
constexpr uint16_t PARTICULE_FIRST_ID = 4096;
constexpr const char *PARTICULE_SCRIPTS_FOLDER = "Resources\\Scripts\\Particules";
constexpr const char *PARTICULE_TEXTURES_FOLDER = "Resources\\Textures";

// One open document as the block stores it.
struct T_PARTICULE_DOC_ENTRY {
    std::string name;              // the name or path
    std::string background;        // the background image's name, empty when none
    uint32_t colour = 0xFF000000;  // ARGB
    uint32_t sections = 31;
    uint16_t pane = 0;
    uint16_t id = 0;
    uint16_t current = 0;
    std::vector<uint32_t> selected;   // ascending list indices
};

struct T_PARTICULE_TOOL_STATE {
    char scripts[PARTICULE_FOLDER_SIZE] = {};
    char textures[PARTICULE_FOLDER_SIZE] = {};
    uint32_t counter = 0;          // new documents of this run
    uint16_t nextid = PARTICULE_FIRST_ID;
    std::vector<T_PARTICULE_DOC_ENTRY> docs;
};

// 532 + for each document 32 + L + B + 4 N.
uint32_t ParticuleToolStateSize(const T_PARTICULE_TOOL_STATE &state);
std::vector<uint8_t> EncodeParticuleToolState(const T_PARTICULE_TOOL_STATE &state);
// False for a block whose size word, lengths or counts do not agree with its bytes; the
// counter and next id are set to their start values either way.
bool ParseParticuleToolState(const void *block, uint32_t size, T_PARTICULE_TOOL_STATE *state);

// ---- the slider table ---------------------------------------------------------------------

enum : uint16_t {
    PSF_U16,                       // a 16-bit field as is
    PSF_FLOAT,                     // field = value x scale
};

// One pane control and its record field.
struct T_PARTICULE_SLIDER {
    uint32_t item;
    uint32_t section;              // bit of the section flags; 0 always shown
    const char *label;
    const char *hover;
    int32_t minimum, maximum, step;
    uint16_t kind;                 // PSF_
    float scale;                   // record units per slider step
    size_t offset;                 // in t_Particule_base
};

extern const T_PARTICULE_SLIDER ParticuleSliders[];
extern const uint32_t ParticuleSliderCount;
const T_PARTICULE_SLIDER *FindParticuleSlider(uint32_t item);
// The field shown on the slider: truncated, held inside the range.
int32_t ParticuleSliderValue(const T_PARTICULE_SLIDER &slider, const t_Particule_base *system);
// The slider's value stored in the field.
void SetParticuleSliderValue(const T_PARTICULE_SLIDER &slider, t_Particule_base *system, int32_t value);

// ---- records -----------------------------------------------------------------------------------

constexpr const char *PARTICULE_MAIN_NAME = "Particule systems";
constexpr const char *PARTICULE_HANDLER = "Particule";
constexpr uint32_t PARTICULE_NAME_SIZE = 32;

enum : uint16_t {
    PARTICULE_PANE_SMALL = 0x1,
    PARTICULE_PANE_RIGHT = 0x2,
};

enum : uint32_t {
    PARTICULE_SECTION_LIFE = 0x1,
    PARTICULE_SECTION_WEIGHT = 0x2,
    PARTICULE_SECTION_EMIT = 0x4,
    PARTICULE_SECTION_SIZE = 0x8,
    PARTICULE_SECTION_BLEND = 0x10,
    PARTICULE_SECTION_ALL = 0x1F,
};

// Item codes of the main window's commands and the document window's gadgets.
enum : uint32_t {
    PCMD_NEW = 1, PCMD_OPEN = 2, PCMD_CLOSE = 3, PCMD_SAVE = 4, PCMD_SAVE_AS = 5, PCMD_SAVE_ALL = 6, PCMD_EXIT = 7,
    PCMD_ABOUT = 22,
    PCMD_CUT = 512, PCMD_COPY = 513, PCMD_PASTE = 514, PCMD_DELETE = 515, PCMD_MATERIAL = 516, PCMD_GROUP = 517,
    PCMD_ATTACH = 518,
    PCMD_SMALL_PANE = 768, PCMD_PANE_RIGHT = 769,
    PCMD_KEYBOARD = 1024,
    PCMD_RECENT = 0x7F00,
};

enum : uint32_t {
    PITEM_NAME = 1, PITEM_PANE = 2, PITEM_SMALL = 12, PITEM_RIGHT = 13, PITEM_MATERIAL = 19, PITEM_BLEND = 22,
    PITEM_CHUCK = 23, PITEM_COLOUR = 34,   // to 39
    PITEM_LIST = 52, PITEM_PREVIEW = 53, PITEM_GROUP = 305,
    PITEM_SECTION = 0xB000,               // to 0xB004
};

enum : uint32_t {
    PSEL_OPEN = 1,                 // "Open particule script"
    PSEL_SAVE = 2,                 // "Save particules"
    PSEL_COLOUR = 3,               // "Choose state colour"
};

// The control handler "particule base" on the control list.
struct T_PARTICULE_DOC;
struct T_PARTICULE_CHUCKS;
struct T_PARTICULE_CONTROL {
    t_Handler handler;
    t_Semaphore sem;
    t_List *list;
    T_PARTICULE_DOC *owner;        // told when the handler goes (the program's end empties the list first)
};

// A node of the tool's "docs": the document's name and its window.
struct T_PARTICULE_DOC_NODE {
    t_Node node;
    STRING name;
    t_Window *window;
};

// The document window's handler "Particule".
struct T_PARTICULE_DOC {
    t_Handler handler;
    t_Window *window;
    t_Window *main;
    T_PARTICULE_CONTROL *control;
    STRING name;                   // the name or path
    T_PARTICULE_DOC_NODE *docnode; // in the tool's "docs"
    T_BITMAP *background;          // the image (bitmap resource), or null
    STRING backgroundname;
    T_RASTER *backraster;          // the image at the preview's size, or null (owned)
    char namefield[PARTICULE_NAME_SIZE];
    char title[256];               // the window's name while the handler lives
    t_List particules;             // "Particules", RemoveParticuleBase
    T_3D_CONTEXT context;
    t_Particule_base *current;
    t_gadget *list, *combo, *preview;
    uint16_t pane;
    uint16_t id;
    uint32_t colour;               // the preview's background, ARGB
    std::vector<uint32_t> *saved;  // the saved list selection
    uint32_t sections;
    T_RGBA rgba[6];
    T_HSIA hsi[6];
    uint32_t colourslot;           // the state colour the selector edits
    t_Window *attach, *group, *popup;
    uint8_t hasfile;
    uint8_t closeaftersave;
    uint8_t modified;
    uint8_t rebuild;               // the pane is rebuilt on the next pass
    uint8_t closing;
    uint32_t popupslot;
    T_PARTICULE_CHUCKS *chucks;    // the preview's launch clocks
};

// The main window's handler "Particule".
struct T_PARTICULE_TOOL {
    t_Handler handler;
    t_Window *window;
    APPLICATION_STATE *state;
    T_TOOL_SETUP *setup;
    T_PARTICULE_TOOL_STATE *toolstate;
    t_List docs;                   // "docs": name nodes of the documents
    t_Window *currentdoc;
    t_Menu *filemenu;
    t_Window *selector;
    uint32_t selectormode;
    char hover[512];
};

// ---- the tool ----------------------------------------------------------------------------------

t_Window *OpenParticuleTool(T_CREATE_APPLICATION *record);
uint32_t ParticuleToolMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
T_PARTICULE_TOOL *FindParticuleTool(t_Window *main);   // null for another window
void SaveParticuleToolState(t_Window *main);
void RestoreParticuleDocuments(t_Window *main);
// The command of the main window's item (menu pick or key); false for another item.
bool RunParticuleCommand(t_Window *main, uint32_t item);
// Saves the document to its file, or to `path`; the modified mark cleared. False when not
// written (marks kept).
bool SaveParticuleDocument(T_PARTICULE_DOC *doc, const char *path);
// A selector's chosen ".ini.crf" name as the ".ini" name the user works with.
std::string ParticuleScriptName(const char *chosen);
// The file selector with a list of patterns in its pattern box, `index` (0-based) applied.
t_Window *NewParticuleFileSelector(T_FILE_REQUESTER_INIT *init, const std::vector<const char *> &patterns,
                                   uint32_t index);
// The Material selector's patterns: the texture banks first, then the images the texture
// list opens; the one applied is that of the current texture's extension, else the first.
std::vector<const char *> ParticuleTexturePatterns();
uint32_t ParticuleTexturePattern(const char *texturename);

// ---- documents ---------------------------------------------------------------------------------

t_Window *OpenParticuleDocument(t_Window *main, const char *path, uint16_t pane, uint32_t sections);
t_Window *CreateParticuleDocWindow(t_Window *main);
T_PARTICULE_DOC *NewParticuleDocRecord(t_Window *window, const char *path);
T_PARTICULE_DOC *FindParticuleDoc(t_Window *window);   // null for another window
T_PARTICULE_DOC *CurrentParticuleDoc(t_Window *main);
void BuildParticulePane(t_Window *window);
void SetParticulePaneFlags(t_Window *window, uint16_t pane);
void RefreshParticulePane(t_Window *window);
void RefreshParticuleList(t_Window *window, bool keep);
void SaveListSelection(t_Window *window);
void RestoreListSelection(t_Window *window);
uint32_t ParticuleDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
void CloseParticuleDoc(t_Window *window, T_PARTICULE_TOOL *tool);
void DeleteCurrentParticule(t_Window *window);
T_PARTICULE_CONTROL *NewParticuleControl(t_List *list);
void DrawParticulePreview(t_Window *window, t_gadget *gadget);
// The editor's own launch clocks, one per system: the definition's stopwatch is the particle
// step's. True (and the clock restarted) when the system's chuck time has passed since its
// last launch, or it never launched.
T_PARTICULE_CHUCKS *NewParticuleChucks();
void FreeParticuleChucks(T_PARTICULE_CHUCKS *chucks);
bool ParticuleChuckDue(T_PARTICULE_CHUCKS *chucks, const t_Particule_base *system);
// The preview's emission step: an element at the origin for every selected system whose
// chuck time has passed, under the document's semaphore.
void EmitParticulePreview(T_PARTICULE_DOC *doc);
t_Window *OpenAttachWindow(t_Window *window);
t_Window *OpenImageGroupWindow(t_Window *window);
t_Window *OpenAlphaPopup(t_Window *window, t_gadget *gadget, int16_t width, int32_t value, int32_t minimum,
                         int32_t maximum, int32_t step, int16_t height);
// The image file as the preview's background, scaled to the preview; false (one log line,
// the previous background kept) when it does not open as an image.
bool SetParticuleBackground(T_PARTICULE_DOC *doc, const char *path);
// Marks the document changed (window flag and the record's byte).
void MarkParticuleDoc(T_PARTICULE_DOC *doc);
// The systems whose list entries are selected, in list order.
std::vector<t_Particule_base *> SelectedParticules(T_PARTICULE_DOC *doc);
// A name typed into the name field: with Shift the current system is renamed, else the
// system of that name becomes current, made when there is none.
void TakeParticuleName(T_PARTICULE_DOC *doc, bool shift);
// Every attachment to `gone` in the list (and in its bursts) cleared, before it is freed.
void ForgetParticuleTarget(t_List *list, t_Particule_base *gone);

// The preview's camera: that far from the origin, a little above it, looking at it. The
// landed record is in world units, so the camera stands where a few units fill the view.
constexpr float PARTICULE_CAMERA_DISTANCE = 20.0f;
constexpr float PARTICULE_CLIP_DISTANCE = 20.0f;
void AimParticuleCamera(T_3D_CONTEXT *context, float distance);

// ---- the clip type "Particule" --------------------------------------------------------------------

constexpr uint32_t PARTICULE_CLIP_TYPE = 4096;

struct T_PARTICULE_CLIP {
    t_List list;                   // copies, RemoveParticuleBase
    T_3D_CONTEXT context;
    uint32_t made;
};

// The clip actions' parameter.
struct T_PARTICULE_CLIP_PARAM {
    t_List *list;                  // the document's
    t_Particule_base *system;      // cut and copy; null for paste
    t_Semaphore *sem;              // the document's, taken around list changes
};

uint32_t ParticuleClipHandler(uint32_t command, void *clip, void *parameter);
// The definition's parameters onto the destination: texture reopened by name, colours,
// flags, the floats, the 16-bit values and the chuck time; attachments left empty.
void CopyParticuleBase(t_Particule_base *destination, const t_Particule_base *source);
