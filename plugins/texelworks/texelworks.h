// Texelworks, the texture tool: one main window per instance in which images, textures,
// texture banks, fonts and films open as document windows. The tool converts images into
// textures of a chosen texel format and mip count, sets hot spots, builds alpha masks and
// saves below an application path. Its state block is outside data: every size in it is
// checked against the block before it is read.
// Sections: records, the stored block, the tool, documents, selectors, texture documents,
// image, film and font documents, the raw search.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/mtext.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/bitmap.h"
#include "limner/font.h"
#include "limner/texture.h"

struct T_TOOL_SETUP;
struct t_gadget;

// ---- records ---------------------------------------------------------------------------------

constexpr const char *TEXELWORKS_NAME = "Texelworks";          // the main window
constexpr const char *TEXELWORKS_HANDLER = "Texelworks";
constexpr const char *TEXDOC_HANDLER = "TexDoc";
constexpr const char *TEXELWORKS_TEXTS = "Texture";
constexpr uint32_t TEXELWORKS_TEXT_COUNT = 0x37;               // texts 0 to 0x36
constexpr uint16_t TEXTURE_TOOL_VERSION = 6;
constexpr uint32_t TEXTURE_TOOL_CONFIG_BYTES = 84;
constexpr uint32_t TEXTURE_DOC_RECORD_BYTES = 21;
constexpr uint32_t TEXTURE_FIRST_DOC_ID = 0x1000;
constexpr uint32_t TEXTURE_NEW_VIEW_FLAGS = 0x1E0;
constexpr uint16_t TEXTURE_OPEN = 0x034C;      // the texture list's converting open (full path, owned name)
constexpr uint16_t TEXTURE_BANK_OPEN = 0x0348;
constexpr uint16_t TEXTURE_FONT_OPEN = 0x03CC;
constexpr uint16_t TEXTURE_BITMAP_OPEN = 0x0200;

enum : uint8_t {
    TEXDOC_IMAGE = 0,
    TEXDOC_TEXTURE = 1,
    TEXDOC_BANK = 2,
    TEXDOC_FONT = 3,
    TEXDOC_FILM = 4,
    TEXDOC_KINDS = 5,
};

// The stored part of the tool; the folders are owned texts.
struct T_TEXTURE_TOOL_CONFIG {
    uint16_t zero;
    uint16_t version;                  // 6
    uint32_t reserved0;
    uint32_t mipcount;                 // of conversions, 1 to 9
    uint32_t format;                   // texel format of conversions
    uint32_t selectorword;             // the texture selector's third setting word
    uint32_t bankflags;                // BANKF_ of new banks
    uint32_t banktextureflags;         // 1: texture filtering
    uint32_t reserved1;
    uint16_t reserved32a, reserved32b; // written as 32 and 32
    int16_t bankhotx, bankhoty;
    uint16_t bankmips;
    uint16_t filetype;                 // file-type index last chosen in a selector
    STRING textures, banks, fonts, bitmaps, apppath;
    // The batch jobs' folders: absolute, chosen in the settings window; empty: unset.
    STRING renamefolder, batchfolder;
};

// One stored document.
struct T_TEXTURE_DOC_RECORD {
    uint32_t viewflags;
    uint32_t id;
    uint8_t kind;
    uint32_t words[3];                 // texture: mip count, format, 0; bank: active index, 0, 0
    std::string name;
};

enum : uint32_t {
    RECENT_TEXTURES = 1,
    RECENT_BANKS = 2,
    RECENT_FONTS = 3,
    RECENT_COUNT = 4,
    RECENT_ITEM = 0x1002,
};

// Commands.
enum : uint32_t {
    TWC_NEW = 0x400, TWC_OPEN = 0x401, TWC_OPEN_FONT = 0x402, TWC_CLOSE = 0x403, TWC_SAVE = 0x404,
    TWC_SAVE_AS = 0x405, TWC_SAVE_ALL = 0x406, TWC_EXIT = 0x407, TWC_OPEN_FILM = 0x408, TWC_SET_APP = 0x409,
    TWC_GREY = 0x500, TWC_INDEXED = 0x501, TWC_RGB16 = 0x502, TWC_RGB32 = 0x503,
    TWC_CUT = 0x510, TWC_GEN_ALPHA = 0x511, TWC_OPEN_ALPHA = 0x512,
    TWC_CLOSE_ALL = 0x602, TWC_CASCADE = 0x603, TWC_TILE_H = 0x604, TWC_TILE_V = 0x605, TWC_WINDOWS = 0x606,
    TWC_KEYBOARD = 0x700, TWC_COMPRESS = 0x701, TWC_EXTENSIONS = 0x702, TWC_ROTATE = 0x703, TWC_FILTER = 0x704,
    TWC_BATCH = 0x705, TWC_SETTINGS = 0x706, TWC_ABOUT = 0x999,
    TWC_FORMAT = 0x800,                // + format
    TWC_MIPS = 0x900,                  // + count
    TWC_ABOUT_BOX = 0xC000,
};

// Menu codes.
enum : uint32_t {
    TWM_FILE = 0xA000, TWM_EDIT = 0xA002, TWM_IMAGE = 0xA004, TWM_WINDOW = 0xA006, TWM_TOOLS = 0xA007,
    TWM_HELP = 0xA008, TWM_CONVERSION = 0xA041, TWM_MODE = 0xA042, TWM_CONTEXT = 0xA009,
    TWM_FORMATS = 0xD002, TWM_MIPCOUNTS = 0xD003,
};

// What a selector was opened for.
enum : uint32_t {
    SEL_OPEN = 0, SEL_FONT = 1, SEL_BANK_SAVE_AS = 2, SEL_MIP_SAVE = 4, SEL_TEXTURE_SAVE_AS = 5, SEL_ALPHA = 6,
    SEL_FILM = 7, SEL_RAW = 8,
};

// The texel formats offered for conversion: those the graphics module has a name and a
// writer for, in number order (16BIT and AP_88 have no writer).
std::vector<uint32_t> ConversionFormats();

// ---- the tool ------------------------------------------------------------------------------------

struct T_TEXTURE_TOOL {
    t_Handler handler;                 // "Texelworks" on the main window
    T_TEXTURE_TOOL_CONFIG config;
    t_Window *selector;                // the open selector's window, or null
    uint32_t selectorkind;             // SEL_ of the open selector
    void *fontselector;                // the open font selector's record (T_FONTSEL), or null
    t_List texturelist;                // "tool tex list" (257)
    t_List banklist;                   // "tool bank list" (258)
    t_List namelist;                   // "name list": T_NAME_NODE, name = full file name, data = window
    t_Window *main;
    t_Window *active;                  // the active document window, or null
    t_gadget *windowslist;             // the "Windows" window's list box, or null
    T_TOOL_SETUP *setup;
    uint32_t nextid;
    APPLICATION_STATE *app;
    T_TEXTURE_BANK *pointers;          // "MousePointers", or null
    t_Menu *filemenu;
    char infotext[256];                // the main window's info text
    bool rebuildsuspended;
};

t_Window *OpenTextureToolWindow(T_CREATE_APPLICATION *record);
uint32_t TextureToolMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
T_TEXTURE_TOOL *FindTextureTool(t_Window *main);               // null for another window
void CloseTextureTool(T_TEXTURE_TOOL *tool);
void SetTextureToolDefaults(T_TEXTURE_TOOL_CONFIG *config);
void FreeTextureToolConfig(T_TEXTURE_TOOL_CONFIG *config);
void RegisterTextureToolCommands(APPLICATION_STATE *app);
void AddTextureToolMenus(T_TEXTURE_TOOL *tool);
// The two conversion sub-menus into the list (a menu's items): formats and mip counts.
void AddConversionMenus(T_MENU_HANDLER *menus, T_MENUOBJECTINIT *init, t_List *parent, const char *formats,
                        const char *mips);
// Check marks of the format and count items below the menu.
void CheckConversionMenus(t_Menu *menu, uint32_t format, uint32_t mipcount);
void UpdateTextureToolMenus(t_Window *main);
bool RunTextureToolCommand(T_TEXTURE_TOOL *tool, uint32_t item);
void RebuildRecentMenus(T_TEXTURE_TOOL *tool);
// The text of the table "Texture", or the fallback when it has none.
const char *TexelText(uint32_t n, const char *fallback);
// The application path a name gives: a single folder directly below the root, not one of
// the excluded names; false for anything else.
bool IsApplicationFolderName(const char *name);
bool SetTextureApplicationPath(T_TEXTURE_TOOL *tool, const char *name);
t_Window *OpenWindowsWindow(T_TEXTURE_TOOL *tool);
t_Window *OpenAppPathWindow(T_TEXTURE_TOOL *tool);
// The document window of a name-list node.
inline t_Window *NodeWindow(t_Node *node)
{
    return static_cast<t_Window *>(reinterpret_cast<T_NAME_NODE *>(node)->data);
}

// ---- the stored block --------------------------------------------------------------------------------

// The whole block as laid out: the config, the five buffers, the count, the records.
std::vector<uint8_t> EncodeTextureToolState(const T_TEXTURE_TOOL_CONFIG &config,
                                            const std::vector<T_TEXTURE_DOC_RECORD> &docs);
// The block read back field by field; false (nothing set) for another version or a block
// whose sizes do not agree with its length. The config's texts are made here.
bool DecodeTextureToolState(const uint8_t *data, uint32_t size, T_TEXTURE_TOOL_CONFIG *config,
                            std::vector<T_TEXTURE_DOC_RECORD> *docs);
void WriteTextureToolState(T_TEXTURE_TOOL *tool);
void RestoreTextureDocuments(T_TEXTURE_TOOL *tool, const std::vector<T_TEXTURE_DOC_RECORD> &docs);

// ---- documents -------------------------------------------------------------------------------------------

constexpr uint32_t RAW_TEXT_SIZE = 16;

struct T_TEXTURE_DOC {
    t_Handler handler;                 // "TexDoc" on the document window
    uint32_t id;
    uint32_t viewflags;
    uint32_t mipcount, format;
    // The raw search (texture documents).
    bool rawpresent;
    uint8_t *rawdata;
    uint32_t rawsize;
    int32_t paletteoffset;
    uint32_t offset;
    uint16_t modulo, bytesperpixel, swizzle;
    uint16_t rawwidth, rawheight;      // the picture looked for, 1 to 4096 each
    char rawtexts[4][RAW_TEXT_SIZE];   // width, height, bytes per pixel, step
    T_TEXTURE_TOOL *tool;
    t_Window *window;
    STRING info;
    void *resource;                    // T_BITMAP, T_TEXTURE, T_TEXTURE_BANK or T_FONT by kind
    t_Menu contextmenu;
    t_gadget *rightclicked;
    t_gadget *infogadget;
    t_gadget *view;
    T_RASTER raster;                   // font documents: what "Char display" writes; nothing fills it
    uint8_t kind;
    float zoom;
    char infotext[128];
    char entrytext[128];
    bool appending;                    // banks: set by the first drop, later drops append
    uint16_t cutwidth, cutheight;
    T_TABLE *savedcuts;                // the cut window's "Get" copy while it is open, or null
    t_Window *cutwindow;               // the open cut window, or null
    char title[128];                   // the window's name: the last path component
    char hover[512];                   // the full name
    T_BITMAP *display;                 // image and film: the display copy "Edit"
    uint32_t filmframe;
    double filmlast;                   // seconds: the last frame read
    char filmbase[128], filmext[16], filmfolder[512];
};

T_TEXTURE_DOC *FindTextureDoc(t_Window *window);              // null for another window
// Opens by the upper-cased extension; null (and no message) when nothing opened.
t_Window *OpenDocumentFile(T_TEXTURE_TOOL *tool, const char *path);
// The document window made for a resource: record, name node, set-up object, activation.
// The kind's own parts are added by the callers.
t_Window *NewDocumentWindow(T_TEXTURE_TOOL *tool, uint8_t kind, void *resource, const char *name, int16_t w,
                            int16_t h, t_WindowMessage message);
void ActivateDocument(t_Window *window);
void CloseDocumentWindow(t_Window *window);
// The resource of the document released (and its raw data), then CloseDocumentWindow.
void ReleaseAndCloseDocument(t_Window *window);
bool SaveDocumentByKind(t_Window *window);
// Where a texture or bank saves: its type's folder below the application path, its bare
// name and the type's extension; empty when it has no name to save under.
std::string ApplicationSaveTarget(APPLICATION_STATE *app, T_RESOURCE *resource);
void RenameDocument(t_Window *window, const char *path);
// The close request of a modified document: the save prompt. Returns 1 when the close is
// refused.
uint32_t AskCloseDocument(t_Window *window);
// The prompt the documents ask; a test may replace it.
typedef uint32_t (*t_TexelAsk)(t_Window *window, const char *title, const char *text);
extern t_TexelAsk TexelAskSave;
void HandleSelectorResult(T_TEXTURE_TOOL *tool, uint32_t kind, const char *folder, const char *names,
                          uint32_t count, uint32_t filetype);
// The comma-separated names a selector gives: split only when it joined several.
std::vector<std::string> SplitSelectorNames(const char *names, uint32_t count);
// Font and bank windows' own keys: Ctrl+S and F6; true when taken.
bool DocumentKey(t_Window *window, uint16_t key);
uint8_t ExtensionKind(const char *path);                      // the kind OpenDocumentFile tries first

// ---- selectors ---------------------------------------------------------------------------------------------

t_Window *OpenTextureSelector(t_Window *window, const char *title, const char *ok, const char *cancel,
                              const char *folder, const char *name, uint32_t kind, T_TEXTURE_TOOL *tool,
                              uint32_t patternset);
t_Window *OpenToolBitmapSelector(T_TEXTURE_TOOL *tool, const char *title, uint32_t kind, const char *folder,
                                 const char *ok, const char *pattern);
void ForgetSelector(T_TEXTURE_TOOL *tool);

// ---- texture documents -----------------------------------------------------------------------------------------

t_Window *OpenTextureDocument(T_TEXTURE_TOOL *tool, T_TEXTURE *texture, const char *name, uint32_t viewflags);
uint32_t TextureDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
void RefreshTextureDocument(t_Window *window, T_TEXTURE_DOC *doc);
void FitMipView(t_Window *window);
// False, the document unchanged, when the file could not be converted again.
bool ReconvertTexture(t_Window *window, uint32_t format, uint32_t count);
void GenerateTextureAlpha(t_Window *window);
void ApplyAlphaMask(t_Window *window, T_BITMAP *mask);
void PatchMipLevel(t_Window *window, const char *file, int32_t x, int32_t y);
// Every level under "<base>_<level>.<ext>"; false when one could not be written.
bool SaveMipLevels(t_Window *window, const char *path);
void DrawHotSpotMarker(t_Window *window, t_gadget *gadget);
// The texture view's own drawing: the cuts over the texture, then the hot spot marker when shown.
void DrawTextureView(t_Window *window, t_gadget *gadget);
uint32_t ChannelMask(uint32_t viewflags);
void SetHotSpotAt(t_Window *window, int32_t mx, int32_t my);  // view pixels

// ---- image, film and font documents ------------------------------------------------------------------------------

t_Window *OpenImageDocument(T_TEXTURE_TOOL *tool, T_BITMAP *bitmap, const char *name);
uint32_t ImageDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
void SetImageInfoText(t_Window *window);
const char *ColourTypeName(uint16_t mode);
void ConvertImageMode(t_Window *window, uint16_t mode);
void RotateImage(t_Window *window);
void FilterImage(t_Window *window);
t_Window *OpenFilmDocument(T_TEXTURE_TOOL *tool, T_BITMAP *bitmap, const char *name);
uint32_t FilmDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// The next frame read (at most 25 a second); true when a frame was shown.
bool AdvanceFilmFrame(t_Window *window, double now);
// The "Anim" handler's command function.
uintptr_t AnimHandlerCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
std::string FilmBaseName(const char *name);                   // no folder, extension or trailing digits
t_Window *OpenFontDocument(T_TEXTURE_TOOL *tool, T_FONT *font, const char *name);
uint32_t FontDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// The check box "Display character boundaries" (inert, as designed) and the glyph texture's view.
void AddFontDocGadgets(t_Window *window, T_TEXTURE_DOC *doc);
// "Char display"'s display function: the document raster at the gadget's place.
void DrawFontDocRaster(t_Window *window, t_gadget *gadget);

// ---- banks ---------------------------------------------------------------------------------------------------

// The New bank window's working copies: flags from the configuration, the three field texts.
struct T_NEW_BANK_WINDOW {
    t_Handler handler;
    T_TEXTURE_TOOL *tool;
    uint32_t bankflags, entryflags;
    char mips[96];
    char hotx[32], hoty[32];
};
constexpr const char *NEW_BANK_TITLE = "New bank";
constexpr const char *NEW_BANK_HANDLER = "TexNewBank";
T_NEW_BANK_WINDOW *NewBankOf(t_Window *window);               // null for another window
// The drop box's entries in order: each entry's texel format (those of 0 to 13 with a writer).
const std::vector<uint32_t> &NewBankFormats();
t_Window *OpenNewBankWindow(t_Window *main, T_TEXTURE_TOOL *tool);
void AddNewBankGadgets(t_Window *window);
uint32_t NewBankMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// Null for a null bank. The active entry is kept in the document's mip count word.
t_Window *OpenBankDocument(T_TEXTURE_TOOL *tool, T_TEXTURE_BANK *bank, const char *name, uint32_t viewflags);
uint32_t BankDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
void RefreshBankInfo(T_TEXTURE_DOC *doc);
void RefreshBankPreview(t_gadget *preview, T_TEXTURE_DOC *doc);
void LayoutBankDocument(t_Window *window);
// The info and entry lines and the preview made anew.
void RefreshBankDocument(t_Window *window, T_TEXTURE_DOC *doc);
// The entry under the pointer made active and returned; the entry count when none is.
uint32_t PickBankEntry(t_Window *window, t_gadget *grid);

// ---- cuts and hot spots ---------------------------------------------------------------------------------------

// A cut as the tool edits it: texels of the largest level, x2 and y2 the last column and row
// (or the width and height when clipped at the edge); the hot spot from the cut's top-left.
struct T_TEXEL_CUT {
    int16_t x1, y1, x2, y2;
    int16_t hx, hy;
    bool operator==(const T_TEXEL_CUT &) const = default;
};
inline bool IsEmptyCut(const T_TEXEL_CUT &c)
{
    return c.x1 == 0 && c.x2 == 0;
}
uint32_t TexelCutCount(const T_TEXTURE *t);
T_TEXEL_CUT GetTexelCut(const T_TEXTURE *t, uint32_t n);       // a zero cut past the count
void SetTexelCut(T_TEXTURE *t, uint32_t n, const T_TEXEL_CUT &cut);
void AddTexelCut(T_TEXTURE *t, const T_TEXEL_CUT &cut);
std::vector<T_TEXEL_CUT> TexelCuts(const T_TEXTURE *t);

t_Window *OpenCutWindow(t_Window *texwindow, T_TEXTURE_TOOL *tool);
void FreeSavedCuts(T_TEXTURE_DOC *doc);
uint32_t CutWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// "Cut": a grid of the document's cut size over the texture, skipping places that overlap
// a cut it has; nothing for a size of 0.
void CutTextureGrid(T_TEXTURE_DOC *doc);

// The "texdoc" handler of a texture window: the selected cut (an index) and its mouse and key
// commands. It is offered them before the gadget handler (which takes every press on the
// view); the cuts are drawn by the view after the texture.
struct T_TEXDOC_CUTS {
    t_Handler handler;
    int32_t selected;                  // -1: none
};
// Not "texdoc": names are found without regard to case, and the document record is "TexDoc".
constexpr const char *TEXDOC_CUTS_NAME = "TexDoc cuts";
T_TEXDOC_CUTS *AddTexDocCutHandler(t_Window *window);
T_TEXDOC_CUTS *FindTexDocCuts(t_Window *window);
uintptr_t TexDocCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
void DrawTexDocCuts(t_Handler *handler);
// The selection forgotten: the table it indexed was emptied, compacted or replaced.
void DropCutSelection(t_Window *window);
// The first cut whose rectangle on the view holds the point, or -1.
int32_t CutHitTest(const T_TEXTURE *t, const T_RPOS &view, int16_t x, int16_t y);
T_RPOS CutScreenRect(const T_TEXTURE *t, const T_RPOS &view, const T_TEXEL_CUT &cut);
void SetCutHotSpotAtPoint(T_TEXTURE *t, const T_RPOS &view, uint32_t cut, int16_t x, int16_t y);

// ---- the raw search -------------------------------------------------------------------------------------------------

constexpr uint16_t RAW_MAX_SIDE = 4096;
t_Window *OpenRawSearchWindow(t_Window *window);
uint32_t RawSearchMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
uint16_t ConvertSwizzled565(uint16_t value, uint16_t swizzle);
struct T_RAW_SEARCH {
    uint32_t offset;
    int32_t paletteoffset;
    uint16_t modulo, bytesperpixel, swizzle;
};
// RGB_565 texels of a width x height picture read from the raw bytes as the search's settings
// say, into the columns x rows of out (row by row); every byte read lies inside the data,
// texels whose source does not, or outside the picture, are black.
void SearchRawTexels(const T_RAW_SEARCH &search, const uint8_t *raw, uint64_t size, uint32_t width, uint32_t height,
                     uint16_t *out, uint32_t columns, uint32_t rows);
// The document's texture level 0 redrawn from the raw data; texels whose source lies
// outside it are black.
void RedrawRawSearch(T_TEXTURE_DOC *doc);
bool LoadRawData(T_TEXTURE_DOC *doc, const char *path);

// ---- the batch jobs -------------------------------------------------------------------------------------------------

// What a job did; each job logs it and shows a box when a file failed.
struct T_BATCH_RESULT {
    uint32_t done, skipped, failed;
    uint32_t counted;                  // Compress Textures: the files its progress counts
};

// Every "*.tex" below "Resources\Textures" packed in place with method 2: the packed bytes
// checked by unpacking them, then written over the file in one step; files already packed
// or unreadable are skipped. Shows the progress window.
T_BATCH_RESULT CompressTextures(T_TEXTURE_TOOL *tool);
// ".jpg" added to every file of the rename folder whose name has no extension.
T_BATCH_RESULT AddFileExtensions(T_TEXTURE_TOOL *tool);
// The "*.tex" of the batch folder in formats RGB_332, P_8 and ARGB_8888 converted again, from
// their source images below "Creation\Textures", into RGB_565 files of the same names in
// "Resources\Textures".
T_BATCH_RESULT ReconvertTextures(T_TEXTURE_TOOL *tool);
// A folder the settings take: absolute, no "." or ".." component.
bool IsBatchFolderSetting(const char *folder);
t_Window *OpenSettingsWindow(T_TEXTURE_TOOL *tool);
