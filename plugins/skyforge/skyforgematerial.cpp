// The material editor: its three windows, the eight slots and their previews, the fields,
// the messages of all three windows, and the spinners.
#include "plugins/skyforge/skyforgematerial.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "application/appcommands.h"
#include "exec/memory.h"
#include "gadget/colour.h"
#include "gadget/dropbox.h"
#include "gadget/simple.h"
#include "gadget/texture.h"
#include "geodex/projection.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/devres.h"
#include "limner/drawbuffer.h"
#include "limner/state.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "selectors/coloursel.h"
#include "vision/context.h"
#include "vision/object.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

// Builds the material editor's windows and keeps one shared record behind them: slots, preview
// textures, text buffers and working colours. Gadget messages from the editor and its panels reach
// MaterialEditorMsg, which hands ordinary items to ItemMessage; that changes the current slot's
// material and in most cases ends in Refresh, which rewrites the fields, renders the preview and
// updates the world. Text fields and colour gadgets work on buffers in the record, so a change has
// to be copied into the material before a refresh overwrites the buffers. The record lives as long
// as the editor's window, whose delete handler frees it.
const uint32_t MaterialMapRows[MATERIAL_MAP_ROWS] = {0, 5, 3, 4};
const char *const MaterialMapNames[MATERIAL_MAPS] = {"Diffuse", "Specular", "Opacity", "Shininess", "Bump", "Reflexion"};

namespace {

// The main window has a border, a title and a close gadget and can be moved. The two panels below
// get none of these, as LayoutMaterialPanels places and sizes them.
constexpr uint32_t kWindowFlags = WF_CHILD | WF_CLIP_PARENT | WF_BORDER | WF_TITLE | WF_CLOSE | WF_MOVE;
constexpr uint32_t kPanelFlags = WF_CHILD | WF_CLIP_PARENT;
// The requester bits are needed because the colour and texture selectors are opened with the
// editor's window as owner and answer through MaterialEditorMsg.
constexpr uint32_t kWindowMask = IDCMP_TERMINATE | IDCMP_KEY | IDCMP_INTERNAL_REBUILD | IDCMP_REQUESTER_OK |
    IDCMP_REQUESTER_CANCEL | IDCMP_REQUESTER_PREVIEW | IDCMP_REQUESTER_TERMINATE;
// A material is two-sided when the kOneSided bit is clear, so the "2-Sided" box shows the inverse
// of the bit. Wire covers two mode bits that are set and cleared together, and
// LayoutMaterialPanels checks the box when both are set.
constexpr uint32_t kOneSided = 0x100, kWire = 0x60000;
constexpr uint16_t kOpenTexture = RF_OPTION8 | RF_OWNNAME;
constexpr const char *kEditor = "Material Editor";
constexpr const char *kFieldNames[6] = {"R", "G", "B", "H", "S", "I"};
constexpr const char *kSpinnerNames[6] = {"RS", "GS", "BS", "HS", "SS", "IS"};
// The index in this table is the parameter number p used by ParamByte, ParamValue, SetParamValue
// and the item codes MATERIAL_ITEM_PARAM + p. Changing the order here means changing it in all of
// them.
constexpr const char *kParamLabels[5] = {"Shininess:", "Shin. Strengh:", "Self-Illumination:", "Opacity:", "Z Bias:"};
constexpr const char *kParamSpinners[5] = {"ShinS", "ShinSS", "SelfS", "OpacityS", "ZBiasS"};
constexpr const char *kColourNames[3] = {"Ambiant Colour", "Diffuse Colour", "Specular Colour"};

// ---- making windows and gadgets ----------------------------------------------------------------

t_Window *MakeWindow(const char *name, t_Window *parent, T_RPOS at, uint32_t flags, T_MATERIAL_EDITOR *editor)
{
    T_WINDOWOBJINIT init{};
    init.x = at.x, init.y = at.y, init.w = at.w, init.h = at.h;
    init.flags = flags;
    init.idcmp = kWindowMask;
    init.message = MaterialEditorMsg;
    init.parent = parent;
    init.icon_bank = editor->tool->icons;
    return NewToolWindow(name, init, editor);
}

// A zero icon in the initialiser counts as "not set" and becomes NO_ICON, so icon number 0 cannot
// be asked for through this helper. The gadget is looked up again by its item code after creation;
// one made with code 0, such as a label or a group, gives null.
t_gadget *Make(t_Window *window, const char *name, T_GADGETOBJECTINIT g)
{
    if (g.icon == 0) {
        g.icon = NO_ICON;
    }
    CreateObject(&window->gadgets->handler, const_cast<char *>(name), &g);
    return g.item_code != 0 ? FindGadgetByItemCode(window, g.item_code) : nullptr;
}

T_GADGETOBJECTINIT Gadget(uint16_t type, uint32_t code, int16_t x, int16_t y, uint16_t w, uint16_t h)
{
    T_GADGETOBJECTINIT g{};
    g.type = type;
    g.item_code = code;
    g.x = x, g.y = y;
    g.base_width = w, g.base_height = h;
    return g;
}

void Label(t_Window *window, const char *text, int16_t x, int16_t y)
{
    T_GADGETOBJECTINIT g = Gadget(GADGET_TYPE_TEXT, 0, x, y, 0, 14);
    g.flags = GADGET_FLAGS_AUTOSIZE | GADGET_FLAGS_NO_BORDER | GADGET_FLAGS_PASSIVE;
    Make(window, text, g);
}

// The gadget works on the caller's buffer, which must outlive it: the callers pass buffers inside
// the editor record. That is why the refresh code can change what a field shows with a plain
// snprintf, and why ReadRgb or ReadParam can read what was typed. The buffer must hold
// MATERIAL_FIELD characters. ItemMessage treats the double-click action as "entered".
void Field(t_Window *window, uint32_t code, char *buffer, int16_t x, int16_t y, uint16_t w)
{
    T_GADGETOBJECTINIT g = Gadget(GADGET_TYPE_STRING, code, x, y, w, 16);
    g.max = int32_t(MATERIAL_FIELD);
    g.action = ACT_LMOUSE_DBL;
    g.data = buffer;
    g.words[0] = MATERIAL_FIELD;
    Make(window, "My String", g);
}

// A spinner: its maximum in the user word.
void Spinner(t_Window *window, const char *name, uint32_t code, int16_t x, int16_t y, int32_t maximum)
{
    T_GADGETOBJECTINIT g = Gadget(GADGET_TYPE_USER, code, x, y, 10, 16);
    g.flags = GADGET_FLAGS_REPORT_DRAG;
    g.action = ACT_LMOUSE_DOWN | ACT_LMOUSE_UP;
    g.words[3] = reinterpret_cast<uintptr_t>(DrawSpinnerArrows);
    g.user_data = uintptr_t(maximum);
    Make(window, name, g);
}

void TextureView(t_Window *window, const char *name, uint32_t code, int16_t x, int16_t y, T_TEXTURE *texture)
{
    T_TEXTURE_GADGET record{};
    record.flags = TEXGF_EMPTY_BORDER | TEXGF_OPAQUE;
    record.texture = texture;
    T_GADGETOBJECTINIT g = Gadget(GADGET_TYPE_TEXTURE, code, x, y, MATERIAL_PREVIEW_SIZE, MATERIAL_PREVIEW_SIZE);
    g.data = &record;
    g.action = ACT_LMOUSE_UP;
    Make(window, name, g);
}

void Check(t_Window *window, const char *name, uint32_t code, int16_t x, int16_t y)
{
    T_GADGETOBJECTINIT g = Gadget(GADGET_TYPE_CHECK_BOX, code, x, y, 0, 14);
    g.flags = GADGET_FLAGS_AUTOSIZE;
    g.action = ACT_LMOUSE_UP;
    Make(window, name, g);
}

void Button(t_Window *window, const char *name, uint32_t code, int16_t x, int16_t y, uint16_t w, uint16_t icon = 0)
{
    T_GADGETOBJECTINIT g = Gadget(GADGET_TYPE_BUTTON, code, x, y, w, 16);
    g.action = ACT_LMOUSE_UP;
    if (icon != 0) {
        g.icon = icon;
        g.flags = GADGET_FLAGS_ICON;
    }
    Make(window, name, g);
}

// A current entry of -1 starts the box with nothing chosen. The returned gadget is what AddEntry
// needs to fill the list.
t_gadget *DropBox(t_Window *window, uint32_t code, int16_t x, int16_t y, uint16_t w, int32_t current)
{
    T_GADGETOBJECTINIT g = Gadget(GADGET_TYPE_DROP_BOX, code, x, y, w, 16);
    g.icon = LISTENTRY_NO_ICON;
    g.init_val = current;
    g.action = ACT_LMOUSE_UP;
    return Make(window, "DropBox", g);
}

// An entry is itself created as a drop box object, with entry_list naming the box it belongs to. A
// null box, or a gadget without drop box data, is passed over, so callers need not test the result
// of DropBox.
void AddEntry(t_Window *window, t_gadget *box, const char *text)
{
    T_DROP_BOX *db = box != nullptr ? GetDropBox(box) : nullptr;
    if (db == nullptr) {
        return;
    }
    T_GADGETOBJECTINIT e{};
    e.type = GADGET_TYPE_DROP_BOX;
    e.entry_list = db;
    e.icon = LISTENTRY_NO_ICON;
    CreateObject(&window->gadgets->handler, const_cast<char *>(text), &e);
}

// Gives null for a window that is gone or was not made, so the refresh functions can run while a
// panel is closed. Callers must test the result.
t_gadget *Find(t_Window *window, uint32_t code)
{
    return IsWindow(window) ? FindGadgetByItemCode(window, code) : nullptr;
}

// A check box keeps its state in the typedata pointer itself: 1 for on, null for off. It points at
// nothing and must not be followed. Checked reads the same convention.
void SetChecked(t_Window *window, uint32_t code, bool on)
{
    if (t_gadget *g = Find(window, code)) {
        g->typedata = reinterpret_cast<void *>(uintptr_t(on ? 1 : 0));
    }
}

bool Checked(const t_gadget *g)
{
    return g != nullptr && g->typedata != nullptr;
}

// ---- colours ------------------------------------------------------------------------------------

float *MaterialColour(T_MATERIAL *m, uint32_t k)
{
    return k == 0 ? m->ambient : k == 1 ? m->device : m->specular;
}

// Only colour 1 carries the material's alpha, which is already on the 0 to 255 scale and is not
// multiplied. The other two get an opaque 255, so a caller that wants to keep their previous alpha
// must save it, as RefreshMaterialFields does.
void MaterialToRgba(T_MATERIAL *m, uint32_t k, T_RGBA *out)
{
    const float *c = MaterialColour(m, k);
    *out = {c[0] * 255.0f, c[1] * 255.0f, c[2] * 255.0f, k == 1 ? float(m->alpha) : 255.0f};
}

// Copies a working colour into the current material, clamping it first so that the device
// components stay between 0 and 1: 300 becomes 255 and is stored as 1.0, 51 is stored as 0.2.
// Alpha is not written here; ColourSelectorResult and SetParamValue do that.
void RgbaToMaterial(T_MATERIAL_EDITOR *e, uint32_t k)
{
    T_MATERIAL *m = CurrentSlotMaterial(e);
    if (m == nullptr) {
        return;
    }
    ClampRGBA(&e->rgba[k]);
    float *c = MaterialColour(m, k);
    c[0] = e->rgba[k].r / 255.0f, c[1] = e->rgba[k].g / 255.0f, c[2] = e->rgba[k].b / 255.0f;
    UpdateMaterialColours(m);
}

void TakeColours(T_MATERIAL_EDITOR *e)
{
    if (T_MATERIAL *m = CurrentSlotMaterial(e)) {
        for (uint32_t k = 0; k < 3; k++) {
            MaterialToRgba(m, k, &e->rgba[k]);
            RGBToHSI(&e->rgba[k], &e->hsi[k]);
        }
    }
}

// ---- maps --------------------------------------------------------------------------------------

void UpdateMapBoxes(T_MATERIAL_EDITOR *e, uint32_t row)
{
    T_MATERIAL *m = CurrentSlotMaterial(e);
    const uint32_t map = MaterialMapRows[row];
    const uint32_t base = MATERIAL_ITEM_MAP + 16 * row;
    const T_TEXTURE *t = m != nullptr ? m->maps[map] : nullptr;
    if (t_gadget *format = Find(e->maps, base + 4)) {
        const int32_t entry = t != nullptr ? MaterialFormatEntry(t->format) : -1;
        // A format that is not in the editor's list, or no texture at all, leaves the box blank:
        // the entry is cleared by hand because there is no index to select.
        if (T_DROP_BOX *db = GetDropBox(format); db != nullptr && entry < 0) {
            db->current = -1;
            db->currenttext = nullptr;
        } else {
            UpdateDropBox(format, uint32_t(entry));
        }
    }
    if (t_gadget *mips = Find(e->maps, base + 5)) {
        // The level count is largelod - smalllod + 1, held between 1 and 9, and the entry is one
        // less. With largelod 8 and smalllod 4 there are 5 levels, so entry 4, labelled "5", is
        // shown. No texture shows "1".
        const uint32_t levels = t != nullptr ? uint32_t(std::max(t->largelod - t->smalllod + 1, 1)) : 1;
        UpdateDropBox(mips, std::min<uint32_t>(levels, 9) - 1);
    }
}

// The code that changes a map writes the maps array directly, so every map is passed through
// SetMaterialTextureAndMode afterwards, empty ones included, to bring the material's mode into
// line with the array.
void GiveMaps(T_MATERIAL *m)
{
    for (uint32_t map = 0; map < MATERIAL_MAPS; map++) {
        SetMaterialTextureAndMode(m, m->maps[map], map);
    }
}

// Marks the viewports and draws nothing itself. As elsewhere in the document, the list ends at a
// node whose succ is null, so an empty list is handled without a special case.
void RedrawViewports(T_WORLD_TOOL *tool)
{
    for (t_Node *n = tool->viewports.head; n->succ != nullptr; n = n->succ) {
        reinterpret_cast<T_VIEWPORT *>(n)->config->flags |= WVF_REDRAW;
    }
}

// ---- the preview ------------------------------------------------------------------------------

T_MATERIAL *previewmaterial = nullptr;

void PutPreviewMaterial(t_vt *table)
{
    table->material = previewmaterial;
}

// The search may end in null or in the list's closing node, so both are tested. Without an object
// named "Sphere" the scene's first child is used; an empty scene gives null and no preview is
// drawn.
t_object *PreviewObject(t_scene *scene)
{
    t_Node *n = FindNode(scene->root.resource.children.head, "Sphere");
    if (n == nullptr || n->succ == nullptr) {
        n = scene->root.resource.children.head;
    }
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<t_object *>(n) : nullptr;
}

// Gives null when there is no display or the texture cannot be made. The editor still opens then:
// the drawing functions skip a missing texture and FreeEditor tests for it.
T_TEXTURE *NewPreviewTexture(const char *name)
{
    if (_LimnerBase.display == nullptr) {
        return nullptr;
    }
    T_TEXTURE_DESC desc{};
    desc.format = RM_SCREEN;
    desc.largelod = desc.smalllod = 6;
    desc.addressu = desc.addressv = 3;
    auto *t = reinterpret_cast<T_TEXTURE *>(CreateResource(&_LimnerBase.display->textures, name, &desc, kOpenTexture));
    if (t != nullptr) {
        LockResource(&t->resource);
    }
    return t;
}

// The back buffer's alpha is not the picture's.
void OpaqueTexels(T_TEXTURE *texture)
{
    // Alpha is the fourth byte of each pixel in this format. The bound i + 3 keeps the write
    // inside the data when the size is not a multiple of four.
    if (texture->format == RM_ARGB_8888 && texture->data != nullptr) {
        for (uint32_t i = 0; i + 3 < texture->datasize; i += 4) {
            texture->data[i + 3] = 0xFF;
        }
    }
}

// The slot buttons of the editor point at the slot's preview again (a texture may be new).
void ShowPreviews(T_MATERIAL_EDITOR *e)
{
    for (uint32_t k = 0; k < MATERIAL_SLOTS; k++) {
        if (t_gadget *g = Find(e->window, MATERIAL_ITEM_SLOT + k)) {
            static_cast<T_TEXTURE_GADGET *>(g->typedata)->texture = e->previews[k];
            g->flags = k == e->config->slot ? g->flags | GADGET_FLAGS_PRESSED : g->flags & ~GADGET_FLAGS_PRESSED;
        }
    }
}

// ---- the windows --------------------------------------------------------------------------------

void BuildEditor(T_MATERIAL_EDITOR *e)
{
    t_Window *w = e->window;
    Make(w, "", Gadget(GADGET_TYPE_GROUP, 0, 2, 2, 292, 200));
    for (uint32_t k = 0; k < MATERIAL_SLOTS; k++) {
        TextureView(w, "Slot", MATERIAL_ITEM_SLOT + k, int16_t(10 + 70 * (k % 4)), int16_t(10 + 70 * (k / 4)),
                    e->previews[k]);
    }
    Button(w, "Get mat", MATERIAL_ITEM_GET, 10, 152, 24, 5);
    Button(w, "Reset map", MATERIAL_ITEM_RESET, 40, 152, 24, 3);
    Field(w, MATERIAL_ITEM_NAME, e->name, 70, 152, 210);
}

void BuildBasic(T_MATERIAL_EDITOR *e)
{
    t_Window *w = e->basic;
    Make(w, "", Gadget(GADGET_TYPE_GROUP, 0, 0, 0, 296, 245));
    Button(w, "Basic Parameters", MATERIAL_ITEM_BASIC_ROLL, 2, 2, 292);
    DropBox(w, MATERIAL_ITEM_SHADING, 8, 22, 80, -1);
    Check(w, "2-Sided", MATERIAL_ITEM_TWO_SIDED, 100, 22);
    Check(w, "Wire", MATERIAL_ITEM_WIRE, 170, 22);
    Check(w, "Face map", MATERIAL_ITEM_FACE_MAP, 220, 22);
    for (uint32_t k = 0; k < 3; k++) {
        const int16_t y = int16_t(44 + 20 * k);
        Label(w, kColourNames[k], 8, y);
        // The colour gadget refers to the editor's working colour and its HSI twin, not to the
        // material. A colour dropped on it therefore reaches the material through RgbaToMaterial
        // in ItemMessage.
        T_COLOUR_GADGET record{&e->rgba[k], &e->hsi[k], COLOUR_CHANNEL_HUE, 0};
        T_GADGETOBJECTINIT g = Gadget(GADGET_TYPE_COLOUR_FLAT, MATERIAL_ITEM_COLOUR + k, 110, y, 40, 16);
        g.data = &record;
        g.action = ACT_LMOUSE_UP | ACT_LMOUSE_DROP;
        Make(w, kColourNames[k], g);
    }
    Button(w, "LinkAD", MATERIAL_ITEM_LINK_AD, 154, 52, 16);
    Button(w, "LinkDS", MATERIAL_ITEM_LINK_DS, 154, 72, 16);
    T_GADGETOBJECTINIT radio = Gadget(GADGET_TYPE_RADIOBUTTON, MATERIAL_ITEM_EDITED, 180, 44, 0, 14);
    radio.flags = GADGET_FLAGS_AUTOSIZE;
    radio.action = ACT_LMOUSE_UP;
    // The three radio buttons share one item code, which makes them a group, and they are made in
    // colour-number order. LayoutMaterialPanels depends on both that order and on their following
    // each other in the gadget list.
    for (uint32_t k = 0; k < 3; k++) {
        radio.y = int16_t(44 + 20 * k);
        Make(w, k == 0 ? "Ambiant" : k == 1 ? "Diffuse" : "Specular", radio);
    }
    for (uint32_t f = 0; f < 6; f++) {
        const int16_t x = int16_t(8 + 96 * (f % 3)), y = int16_t(108 + 20 * (f / 3));
        Label(w, kFieldNames[f], x, y);
        Field(w, MATERIAL_ITEM_FIELD + f, e->fields[f], int16_t(x + 14), y, 60);
        Spinner(w, kSpinnerNames[f], MATERIAL_ITEM_FIELD_SPINNER + f, int16_t(x + 76), y, f == 3 ? 360 : 255);
    }
    TextureView(w, "Specular curve", MATERIAL_ITEM_CURVE, 8, 150, e->curve);
    Check(w, "Soften", MATERIAL_ITEM_SOFTEN, 8, 218);
    for (uint32_t p = 0; p < 5; p++) {
        const int16_t y = int16_t(150 + 18 * p);
        Label(w, kParamLabels[p], 80, y);
        Field(w, MATERIAL_ITEM_PARAM + p, e->params[p], 200, y, 60);
        // The spinners of the first four parameters step through the stored 0 to 255 value,
        // although their fields show percent. The Z bias is stored and shown as the same number,
        // up to 16.
        Spinner(w, kParamSpinners[p], MATERIAL_ITEM_PARAM_SPINNER + p, 262, y, p == 4 ? 16 : 255);
    }
}

// The scene keeps map amounts in percent; the bump map's is 100 plus its strength.
int32_t MapAmountMaximum(uint32_t map)
{
    return map == 4 ? 255 : 100;
}

// Each row owns a block of 16 item codes, with the column as offset: 0 check box, 1 amount, 2
// spinner, 3 texture button, 4 format, 5 levels. ItemMessage splits a code the same way, so offset
// 35 is row 2, column 3. The amount buffer is indexed by map and not by row.
void AddMapRow(T_MATERIAL_EDITOR *e, uint32_t row, int16_t y)
{
    t_Window *w = e->maps;
    const uint32_t map = MaterialMapRows[row];
    const uint32_t b = MATERIAL_ITEM_MAP + 16 * row;
    Check(w, MaterialMapNames[map], b, 8, y);
    std::snprintf(e->amounts[map], MATERIAL_FIELD, "100");
    Field(w, b + 1, e->amounts[map], 84, y, 34);
    Spinner(w, "AmountS", b + 2, 120, y, MapAmountMaximum(map));
    Button(w, "None", b + 3, 134, y, 80);
    t_gadget *format = DropBox(w, b + 4, 216, y, 52, -1);
    // Entries must follow MaterialFormatModes exactly, because MapItem uses the chosen entry's
    // number as an index into that array.
    for (uint32_t mode : MaterialFormatModes) {
        AddEntry(w, format, format_names[mode]);
    }
    t_gadget *mips = DropBox(w, b + 5, 270, y, 24, 0);
    // The entry's number plus one is the level count MapItem asks for, so the list has to start at
    // 1 and leave no gaps.
    for (const char *text : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
        AddEntry(w, mips, text);
    }
}

void BuildMaps(T_MATERIAL_EDITOR *e)
{
    t_Window *w = e->maps;
    Make(w, "", Gadget(GADGET_TYPE_GROUP, 0, 0, 0, 296, 105));
    Button(w, "Maps", MATERIAL_ITEM_MAPS_ROLL, 2, 2, 292);
    for (uint32_t row = 0; row < MATERIAL_MAP_ROWS; row++) {
        AddMapRow(e, row, int16_t(25 + 20 * row));
    }
}

// Frees the record and what it holds: the listed names, the preview and curve textures, the name
// buffers and the reference kept in shownbefore. It does not touch windows. OpenMaterialEditor
// calls it directly when opening fails; once the window's handler is in place, the handler does.
// Materials from the world are not released, since the slots merely point at them.
void FreeEditor(T_MATERIAL_EDITOR *e)
{
    EmptyList(&e->listed, 0);
    for (T_TEXTURE *&t : e->previews) {
        if (t != nullptr) {
            RemoveResource(&t->resource);
            t = nullptr;
        }
    }
    if (e->curve != nullptr) {
        RemoveResource(&e->curve->resource);
    }
    for (char *&name : e->names) {
        FreeMem(name, MATERIAL_NAME_BUFFER);
        name = nullptr;
    }
    if (e->shownbefore != nullptr) {
        RemoveResource(&e->shownbefore->resource);
    }
    FreeMem(e, sizeof(T_MATERIAL_EDITOR));
}

// The record goes with the editor's window, however that window goes.
uintptr_t EditorHandlerCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    auto *e = reinterpret_cast<T_MATERIAL_EDITOR *>(handler->data);
    if (command != HCMD_DELETE || e == nullptr) {
        return 0;
    }
    // Clearing the data first makes a second delete command return at the test above instead of
    // freeing the record twice.
    handler->data = 0;
    // The tool is null here when DetachMaterialEditor has already cut the link; the tool's flag
    // and pointer are then left alone.
    if (e->tool != nullptr) {
        e->tool->config.flags &= ~WTF_MATERIAL_EDITOR;
        e->tool->materialeditor = nullptr;
    }
    // Its children and selectors may still send: none reaches the record.
    for (t_Window *w : {e->basic, e->maps, e->browser, e->colours[0], e->colours[1], e->colours[2]}) {
        // The appdata comparison leaves a window alone when its data is something other than this
        // record. MaterialEditorMsg returns at once for a window whose appdata is null.
        if (IsWindow(w) && w->appdata == e) {
            w->appdata = nullptr;
        }
    }
    if (IsWindow(e->window)) {
        e->window->appdata = nullptr;
    }
    FreeEditor(e);
    return 0;
}

// ---- the items ----------------------------------------------------------------------------------

void Refresh(T_MATERIAL_EDITOR *e)
{
    RefreshMaterialFields(e);
    ApplyEditedMaterial(e->tool);
}

// Takes one channel, f from 0 to 2, from its field and leaves the other two at their working
// values. HSI is recomputed after RgbaToMaterial, so it follows the clamped colour.
void ReadRgb(T_MATERIAL_EDITOR *e, uint32_t f)
{
    T_RGBA &c = e->rgba[e->config->colour];
    float *channels[3] = {&c.r, &c.g, &c.b};
    *channels[f] = float(ReadMaterialNumber(e->fields[f], 255));
    RgbaToMaterial(e, e->config->colour);
    RGBToHSI(&c, &e->hsi[e->config->colour]);
}

// All three fields are read even when one has changed, because the conversion to RGB needs the
// complete triple. The HSI stays as entered and is not derived back from RGB, so a hue typed for a
// grey is not lost. The alpha is saved around the conversion.
void ReadHsi(T_MATERIAL_EDITOR *e)
{
    const uint32_t k = e->config->colour;
    T_HSIA &h = e->hsi[k];
    h.h = float(ReadMaterialNumber(e->fields[3], 360));
    h.s = float(ReadMaterialNumber(e->fields[4], 255));
    h.i = float(ReadMaterialNumber(e->fields[5], 255));
    const float alpha = e->rgba[k].a;
    HSIToRGB(&h, &e->rgba[k]);
    e->rgba[k].a = alpha;
    RgbaToMaterial(e, k);
}

// Parameter 1 has no byte: the specular strength is a 16-bit field that ParamValue and
// SetParamValue handle before calling this. Passing 1 here would reach the depth bias through the
// default case.
uint8_t *ParamByte(T_MATERIAL *m, uint32_t p)
{
    switch (p) {
    case 0: return &m->shininess;
    case 2: return &m->selfillum;
    case 3: return &m->alpha;
    default: return &m->depthbias;
    }
}

// The strength is capped at 255 so that it fits the same scale as the byte parameters; 400 in the
// material is shown and dragged as 255.
int32_t ParamValue(T_MATERIAL *m, uint32_t p)
{
    return p == 1 ? int32_t(std::min<uint16_t>(m->specularstrength, 255)) : int32_t(*ParamByte(m, p));
}

// Expects a value already in range, as the byte cast would wrap a larger one: 256 would be stored
// as 0. The callers clamp through ReadMaterialNumber or the spinner's maximum. The colours and the
// mode are recomputed after each change.
void SetParamValue(T_MATERIAL *m, uint32_t p, int32_t value)
{
    if (p == 1) {
        m->specularstrength = uint16_t(value);
    } else {
        *ParamByte(m, p) = uint8_t(value);
    }
    UpdateMaterialColours(m);
    CalcMaterialMode(m);
}

void ReadParam(T_MATERIAL_EDITOR *e, uint32_t p)
{
    T_MATERIAL *m = CurrentSlotMaterial(e);
    if (p == 4) {
        const int32_t bias = ReadMaterialNumber(e->params[4], 16);
        std::snprintf(e->params[4], MATERIAL_FIELD, "%d", bias);
        SetParamValue(m, 4, bias);
        return;
    }
    // Percent typed in the field becomes the stored scale: 100 gives 255 and 20 gives 51. The
    // clamped number is written back first, so an entry such as 150 is replaced by 100.
    const int32_t percent = ReadMaterialNumber(e->params[p], 100);
    std::snprintf(e->params[p], MATERIAL_FIELD, "%d", percent);
    SetParamValue(m, p, percent * 255 / 100);
    // Shininess and its strength are the two parameters that redraw the curve.
    if (p < 2) {
        DrawSpecularCurve(e);
    }
}

// At most one selector is open for each colour; a second click while it is open does nothing. The
// selector edits the working colour and HSI in place, and its item code, MATERIAL_ITEM_COLOUR + k,
// is how MaterialEditorMsg later knows which colour is answering.
void OpenColourSelector(T_MATERIAL_EDITOR *e, uint32_t k)
{
    if (e->colours[k] != nullptr) {
        return;
    }
    T_COLOURSEL_INIT init{};
    init.owner = e->window;
    init.colour = &e->rgba[k];
    init.hsi = &e->hsi[k];
    init.mode = 3;
    init.item = MATERIAL_ITEM_COLOUR + k;
    init.name = kColourNames[k];
    t_Window *selector = AddColourSelector(&init);
    if (selector == nullptr) {
        return;
    }
    const T_RPOS screen = _LimnerBase.display != nullptr ? _LimnerBase.display->screen : T_RPOS{0, 0, 640, 480};
    // The selector goes to the side of the screen away from the editor, one below the other by
    // colour. On a 640-wide screen with the editor at x = 20, the specular selector (k = 2) lands
    // at 390, 380.
    const int16_t x = e->window->pos.x > screen.w / 2 ? int16_t(10) : int16_t(screen.w - 250);
    IMoveWindow(selector, x, int16_t(185 * k + 10), 1);
    e->colours[k] = selector;
    e->config->flags |= MEF_COLOUR_SELECTOR << k;
    AddToolSetupObject(e->tool->setup, selector, 0, uint16_t(k + 6));
}

// One texture selector serves all maps, so a click while it is open is ignored. It is opened with
// item 0, which separates its answers from those of the colour selectors. The map it was opened
// for is remembered in the record.
void OpenTextureSelector(T_MATERIAL_EDITOR *e, uint32_t map)
{
    T_MATERIAL *m = CurrentSlotMaterial(e);
    if (e->texsel != nullptr || m == nullptr) {
        return;
    }
    T_WORLD_TOOL *tool = e->tool;
    char title[64], name[96];
    std::snprintf(title, sizeof(title), "Open %s texture", MaterialMapNames[map]);
    T_TEXTURE *shown = m->maps[map];
    std::snprintf(name, sizeof(name), "%s.TEX",
                  shown != nullptr && shown->resource.node.name != nullptr ? shown->resource.node.name : "");
    t_List patterns;
    InitList(&patterns, "Patterns", DelNameNode, 0);
    for (const char *p : {"*.bmp", "*.tga", "*.tex", "*.3df"}) {
        NewNameTail(&patterns, p, nullptr);
    }
    T_TEXSEL_INIT init{};
    init.owner = e->window;
    init.item = 0;
    init.title = title;
    // Kept in a local string because init.folder may point into it until the selector has been
    // made. The folder last used takes precedence over the world's textures folder.
    const std::string folder = WorldFolder(tool->config.texturesfolder);
    init.folder = tool->texturefolder[0] != 0 ? tool->texturefolder : folder.c_str();
    init.name = name;
    init.ok = "Open";
    init.cancel = "Cancel";
    init.patterns = &patterns;
    init.patternindex = 1;
    init.format = tool->textureformat;
    init.mipcount = std::clamp<uint32_t>(tool->texturemips, 1, 9);
    init.bumpscale = tool->texturebump;
    init.word12 = map != 0 ? 1 : 0;
    e->texsel = NewTextureSelector(&init);
    EmptyList(&patterns, 0);
    if (e->texsel == nullptr) {
        return;
    }
    e->map = map;
    e->shownbefore = shown;
    // Two references are added besides the material's own: one for shownbefore, so that the
    // texture survives previews and can be put back on cancel, and one for the selector's texture
    // pointer. A count of 1 becomes 3.
    if (shown != nullptr) {
        shown->resource.usecount++;
        e->texsel->texture = shown;
        shown->resource.usecount++;
    }
}

// Drops the pointer to the selector, without closing its window, and releases the reference held
// in shownbefore. Cancel clears shownbefore beforehand when it has handed that reference to the
// material.
void ForgetTextureSelector(T_MATERIAL_EDITOR *e)
{
    e->texsel = nullptr;
    if (e->shownbefore != nullptr) {
        RemoveResource(&e->shownbefore->resource);
        e->shownbefore = nullptr;
    }
}

// The texture selector's OK, apply or cancel.
void TextureSelectorResult(T_MATERIAL_EDITOR *e, uint32_t message, T_FILE_SELECTOR *state)
{
    T_MATERIAL *m = CurrentSlotMaterial(e);
    T_TEXSEL *selector = e->texsel;
    if (m == nullptr || selector == nullptr) {
        return;
    }
    if (message == ACT_REQUESTER_CANCEL || message == ACT_REQUESTER_TERMINATE) {
        // A preview has replaced the map, so the previewed texture is released and the first one
        // goes back. The reference in shownbefore passes to the material, which is why the pointer
        // is cleared without a release. If the map is unchanged, the material still has its own
        // reference and ForgetTextureSelector releases the extra one.
        if (m->maps[e->map] != e->shownbefore) {
            if (m->maps[e->map] != nullptr) {
                RemoveResource(&m->maps[e->map]->resource);
            }
            m->maps[e->map] = e->shownbefore;
            e->shownbefore = nullptr;
        }
        ForgetTextureSelector(e);
        GiveMaps(m);
        BroadcastSceneChange();
        Refresh(e);
        return;
    }
    // The state is null when the rebuild message cancels the selector, and the folder is then left
    // as it was. The format, level count and bump scale are remembered in the tool as the next
    // selector's starting values.
    if (state != nullptr) {
        std::snprintf(e->tool->texturefolder, sizeof(e->tool->texturefolder), "%s", state->folder);
    }
    e->tool->textureformat = selector->format;
    e->tool->texturemips = selector->mipcount;
    e->tool->texturebump = selector->bumpscale;
    T_TEXTURE *texture = LoadTextureFromSelector(selector);
    if (texture == nullptr) {
        return;
    }
    // The material takes over the reference of the loaded texture and gives up the old one. The
    // texture shown before the first preview stays alive through shownbefore.
    T_TEXTURE *old = m->maps[e->map];
    m->maps[e->map] = texture;
    if (old != nullptr) {
        RemoveResource(&old->resource);
    }
    // A newly chosen map is switched on, even if the row was unchecked before.
    m->mapmask |= 1u << e->map;
    GiveMaps(m);
    // After a preview the selector stays open and holds the same texture as the material, so it
    // needs a reference of its own.
    if (message == ACT_REQUESTER_PREVIEW) {
        texture->resource.usecount++;
        selector->texture = texture;
    } else {
        ForgetTextureSelector(e);
    }
    BroadcastSceneChange();
    Refresh(e);
}

// A preview leaves the selector registered. Any other answer means it is done: its open flag and
// pointer are cleared, so OpenColourSelector can make a new one.
void ColourSelectorResult(T_MATERIAL_EDITOR *e, uint32_t k, uint32_t message)
{
    T_MATERIAL *m = CurrentSlotMaterial(e);
    if (m == nullptr) {
        return;
    }
    // Alpha must be stored before Refresh, which reloads the diffuse working alpha from the
    // material and would undo the change.
    if (message == ACT_REQUESTER_PREVIEW && k == 1) {
        m->alpha = uint8_t(std::clamp(e->rgba[1].a, 0.0f, 255.0f));
    }
    RgbaToMaterial(e, k);
    if (message != ACT_REQUESTER_PREVIEW) {
        e->config->flags &= ~(MEF_COLOUR_SELECTOR << k);
        e->colours[k] = nullptr;
    }
    Refresh(e);
}

// TakeColours comes before RefreshMaterialFields because the latter shows the HSI values without
// computing them. The stored slot number comes before everything, since the calls below find the
// material through it.
void SelectSlot(T_MATERIAL_EDITOR *e, uint32_t slot)
{
    e->config->slot = uint16_t(slot);
    ShowPreviews(e);
    TakeColours(e);
    LayoutMaterialPanels(e);
    RefreshMaterialFields(e);
    DrawSpecularCurve(e);
}

// A spinner's press, its drag reports and its release, with the pointer where it is now.
int32_t Spin(T_MATERIAL_EDITOR *e, t_Window *window, uint32_t message, t_gadget *g, int32_t value)
{
    int16_t at[2] = {0, 0};
    GetMouseXY(at);
    const T_MOUSE_MSG event{at[0], at[1], 0, uint16_t(message)};
    return DragSpinnerValue(window, &event, e, g, value);
}

// Handles one cell of the maps table. The caller has checked that the slot has a material and that
// the message suits the column. Columns that return early have done their own refresh or have
// nothing to refresh; those that break end in the full Refresh.
void MapItem(T_MATERIAL_EDITOR *e, uint32_t row, uint32_t column, uint32_t message, t_gadget *g)
{
    T_MATERIAL *m = CurrentSlotMaterial(e);
    const uint32_t map = MaterialMapRows[row];
    switch (column) {
    case 0:
        // A row without a texture cannot be switched on, so the check mark the click has just set
        // is taken off again.
        if (m->maps[map] == nullptr) {
            if (g != nullptr) {
                g->typedata = nullptr;
            }
        } else {
            m->mapmask = Checked(g) ? m->mapmask | (1u << map) : m->mapmask & ~(1u << map);
            SetMatMixFactor(m);
        }
        break;
    case 1:
        m->amounts[map] = uint8_t(ReadMaterialNumber(e->amounts[map], MapAmountMaximum(map)));
        SetMatMixFactor(m);
        RenderMaterialPreview(e, e->config->slot);
        RedrawViewports(e->tool);
        RefreshMaterialFields(e);
        return;
    case 2:
        m->amounts[map] = uint8_t(Spin(e, e->maps, message, g, m->amounts[map]));
        SetMatMixFactor(m);
        // While the drag goes on, the fields alone are updated. The preview and the world follow
        // on release, through Refresh.
        if (message != ACT_LMOUSE_UP) {
            RefreshMaterialFields(e);
            return;
        }
        break;
    case 3:
        OpenTextureSelector(e, map);
        return;
    case 4: {
        const T_DROP_BOX *db = g != nullptr ? GetDropBox(g) : nullptr;
        if (db == nullptr || db->current < 0 || uint32_t(db->current) >= MATERIAL_FORMATS) {
            return;
        }
        ReconvertMapTexture(e, map, MaterialFormatModes[db->current], 1);
        return;
    }
    case 5: {
        const T_DROP_BOX *db = g != nullptr ? GetDropBox(g) : nullptr;
        if (db == nullptr || db->current < 0 || m->maps[map] == nullptr) {
            return;
        }
        // The texture keeps its format and gets the chosen number of levels: entry 0 asks for 1
        // level, entry 8 for 9. Column 4 does the reverse, with the new format taken from
        // MaterialFormatModes.
        ReconvertMapTexture(e, map, m->maps[map]->format, uint32_t(db->current) + 1);
        return;
    }
    default:
        return;
    }
    Refresh(e);
}

// The gadget's events: true when taken.
bool ItemMessage(T_MATERIAL_EDITOR *e, t_Window *window, uint32_t item, uint32_t message, t_gadget *g)
{
    T_MATERIAL *m = CurrentSlotMaterial(e);
    if (m == nullptr) {
        return false;
    }
    const bool release = message == ACT_LMOUSE_UP;
    const bool entered = message == ACT_LMOUSE_DBL;
    const bool spin = message == ACT_LMOUSE_DOWN || message == ACT_LMOUSE_UP;
    if (item >= MATERIAL_ITEM_SLOT && item < MATERIAL_ITEM_SLOT + MATERIAL_SLOTS && release) {
        SelectSlot(e, item - MATERIAL_ITEM_SLOT);
        return true;
    }
    if (item >= MATERIAL_ITEM_COLOUR && item < MATERIAL_ITEM_COLOUR + 3) {
        if (message == ACT_LMOUSE_DROP) {
            RgbaToMaterial(e, item - MATERIAL_ITEM_COLOUR);
            Refresh(e);
        } else if (release) {
            OpenColourSelector(e, item - MATERIAL_ITEM_COLOUR);
        }
        return true;
    }
    if (item >= MATERIAL_ITEM_FIELD && item < MATERIAL_ITEM_FIELD + 6 && (entered || release)) {
        if (item < MATERIAL_ITEM_FIELD + 3) {
            ReadRgb(e, item - MATERIAL_ITEM_FIELD);
        } else {
            ReadHsi(e);
        }
        Refresh(e);
        return true;
    }
    if (item >= MATERIAL_ITEM_FIELD_SPINNER && item < MATERIAL_ITEM_FIELD_SPINNER + 6 && spin) {
        const uint32_t f = item - MATERIAL_ITEM_FIELD_SPINNER;
        const uint32_t k = e->config->colour;
        const float values[6] = {e->rgba[k].r, e->rgba[k].g, e->rgba[k].b, e->hsi[k].h, e->hsi[k].s, e->hsi[k].i};
        const int32_t value = Spin(e, window, message, g, int32_t(values[f]));
        // The new value goes through the field's text, so that a drag takes the same path as
        // typing. The padding of "%3.0f" does no harm, since ReadMaterialNumber skips leading
        // blanks.
        std::snprintf(e->fields[f], MATERIAL_FIELD, "%3.0f", double(value));
        if (f < 3) {
            ReadRgb(e, f);
        } else {
            ReadHsi(e);
        }
        Refresh(e);
        return true;
    }
    if (item >= MATERIAL_ITEM_PARAM && item < MATERIAL_ITEM_PARAM + 5 && (entered || release)) {
        ReadParam(e, item - MATERIAL_ITEM_PARAM);
        Refresh(e);
        return true;
    }
    if (item >= MATERIAL_ITEM_PARAM_SPINNER && item < MATERIAL_ITEM_PARAM_SPINNER + 5 && spin) {
        const uint32_t p = item - MATERIAL_ITEM_PARAM_SPINNER;
        SetParamValue(m, p, Spin(e, window, message, g, ParamValue(m, p)));
        if (p < 2) {
            DrawSpecularCurve(e);
        }
        Refresh(e);
        return true;
    }
    if (item >= MATERIAL_ITEM_MAP && item < MATERIAL_ITEM_MAP + 16 * MATERIAL_MAP_ROWS) {
        const uint32_t row = (item - MATERIAL_ITEM_MAP) / 16, column = (item - MATERIAL_ITEM_MAP) % 16;
        const bool wanted = column == 1 ? (entered || release) : column == 2 ? spin : release;
        if (wanted) {
            MapItem(e, row, column, message, g);
        }
        return true;
    }
    if (!release) {
        return false;
    }
    switch (item) {
    case MATERIAL_ITEM_GET:
        OpenGetMaterialWindow(e);
        return true;
    case MATERIAL_ITEM_RESET:
        // The reset uses the hue that InitMaterialSlots gives the same slot, 60 degrees per slot
        // number, so slot 2 returns to 120. TakeColours must follow, as Refresh would leave the
        // old HSI in place.
        ResetSlotMaterial(m, 60.0f * float(e->config->slot));
        TakeColours(e);
        break;
    case MATERIAL_ITEM_TWO_SIDED:
        m->mode = Checked(g) ? m->mode & ~kOneSided : m->mode | kOneSided;
        break;
    case MATERIAL_ITEM_WIRE:
        m->mode = Checked(g) ? m->mode | kWire : m->mode & ~kWire;
        break;
    case MATERIAL_ITEM_EDITED:
        // The radio group reports its chosen button counting from 1, while the colour numbers
        // count from 0: a 2 selects the diffuse colour. A missing gadget or a 0 is raised to 1 and
        // selects ambient.
        e->config->colour = uint16_t(std::clamp<uintptr_t>(reinterpret_cast<uintptr_t>(g != nullptr ? g->typedata
                                                                                                     : nullptr),
                                                           1, 3) - 1);
        LayoutMaterialPanels(e);
        TakeColours(e);
        RefreshMaterialFields(e);
        return true;
    case MATERIAL_ITEM_BASIC_ROLL:
        e->config->flags ^= MEF_BASIC;
        LayoutMaterialPanels(e);
        return true;
    case MATERIAL_ITEM_MAPS_ROLL:
        e->config->flags ^= MEF_MAPS;
        LayoutMaterialPanels(e);
        return true;
    default:
        // "Shading", "Face map", "Soften", "LinkAD", "LinkDS", the curve and the name have no action.
        return false;
    }
    Refresh(e);
    return true;
}

}  // namespace

// ---- the editor ---------------------------------------------------------------------------------

T_MATERIAL *CurrentSlotMaterial(const T_MATERIAL_EDITOR *editor)
{
    return editor != nullptr ? editor->slots[std::min<uint32_t>(editor->config->slot, MATERIAL_SLOTS - 1)] : nullptr;
}

T_MATERIAL_EDITOR *FindMaterialEditor(const T_WORLD_TOOL *tool)
{
    return tool != nullptr ? tool->materialeditor : nullptr;
}

// Reads leading digits and stops at the first other character, so "12a" gives 12 and an empty or
// null text gives 0. Negative numbers give 0.
int32_t ReadMaterialNumber(const char *text, int32_t maximum)
{
    const char *p = text != nullptr ? text : "";
    while (*p == ' ') {
        p++;
    }
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        p++;
    }
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        // Holding the running value at maximum + 1 keeps long input from overflowing, yet still
        // marks it as too large. With a maximum of 255, "9999" goes 9, 99, 256, 256 and returns
        // 255.
        value = std::min<int64_t>(value * 10 + (*p - '0'), int64_t(maximum) + 1);
    }
    return negative ? 0 : int32_t(std::min<int64_t>(value, maximum));
}

// Puts the defaults into a material in place, so pointers to it stay valid. Render targets are
// dropped from the maps without a release; other textures lose the material's reference. The hue
// wraps at 360: slot 7 asks for 420 and gets 60, the same as slot 1.
void ResetSlotMaterial(T_MATERIAL *material, float hue)
{
    for (T_TEXTURE *&t : material->maps) {
        if (t != nullptr && (t->flags & TEXF_RENDERTARGET) == 0) {
            RemoveResource(&t->resource);
        }
        t = nullptr;
    }
    SetDefaultMaterialParams(material);
    material->mapmask = 0;
    // The defaults are on the 0-255 scale: the device takes 0 to 1, a full diffuse scaled below.
    for (int i = 0; i < 3; i++) {
        material->device[i] = 1.0f;
        material->ambient[i] /= 255.0f;
        material->specular[i] /= 255.0f;
    }
    const T_HSIA hsi = {std::fmod(hue, 360.0f), 109.0f, 255.0f, 255.0f};
    T_RGBA rgb{};
    HSIToRGB(&hsi, &rgb);
    ApplyColourToMaterial(material, rgb.r, rgb.g, rgb.b);
    CalcMaterialMode(material);
}

// Every slot first gets its built-in default, so no slot is empty whatever the world holds. Then a
// world material with the slot's stored name is taken, or else the next one in the world's list.
// Run again on a rebuild, it replaces the slot pointers, so the fields and previews must be
// refreshed afterwards.
void InitMaterialSlots(T_MATERIAL_EDITOR *editor)
{
    for (uint32_t k = 0; k < MATERIAL_SLOTS; k++) {
        T_MATERIAL *d = &editor->defaults[k];
        ResetSlotMaterial(d, 60.0f * float(k));
        std::snprintf(editor->names[k], MATERIAL_NAME_BUFFER, "MATERIAL #%u", k + 1);
        d->resource.node.name = editor->names[k];
        editor->slots[k] = d;
    }
    t_scene *world = editor->tool->world;
    if (world == nullptr) {
        return;
    }
    t_Node *cursor = world->materials.head;
    for (uint32_t k = 0; k < MATERIAL_SLOTS; k++) {
        const char *stored = k < WORLD_TOOL_MATERIAL_NAMES ? editor->config->names[k] : "";
        t_Node *named = stored[0] != 0 ? FindNode(world->materials.head, stored) : nullptr;
        // A slot found by name also uses up one place of the cursor. With materials A, B, C and
        // "C" stored for slot 0, slot 0 shows C, slot 1 shows B, slot 2 shows C, and the later
        // slots without a matching name keep their defaults.
        if (named != nullptr && named->succ != nullptr) {
            editor->slots[k] = reinterpret_cast<T_MATERIAL *>(named);
            if (cursor->succ != nullptr) {
                cursor = cursor->succ;
            }
        } else if (cursor->succ != nullptr) {
            editor->slots[k] = reinterpret_cast<T_MATERIAL *>(cursor);
            cursor = cursor->succ;
        }
    }
}

// Refuses a second editor for the same tool, and a tool without a window. The textures come before
// the window because BuildEditor hands them to the gadgets; the previews are rendered after it
// because they are drawn at the gadgets' screen positions. A panel that cannot be made is left
// null and the editor works without it.
T_MATERIAL_EDITOR *OpenMaterialEditor(T_WORLD_TOOL *tool)
{
    if (tool == nullptr || (tool->config.flags & WTF_MATERIAL_EDITOR) != 0 || !IsWindow(tool->window)) {
        return nullptr;
    }
    auto *e = static_cast<T_MATERIAL_EDITOR *>(AllocMemC(sizeof(T_MATERIAL_EDITOR)));
    if (e == nullptr) {
        return nullptr;
    }
    e->tool = tool;
    InitList(&e->listed, "MaterialList", DelNameNode, 0);
    e->config = &tool->config.material;
    // The bits come from stored configuration, and none of the editor's child windows exists yet.
    e->config->flags &= ~MEF_OPEN_WINDOWS;
    e->config->slot = uint16_t(std::min<uint32_t>(e->config->slot, 5));
    e->config->colour = uint16_t(std::min<uint32_t>(e->config->colour, 2));
    for (char *&name : e->names) {
        name = static_cast<char *>(AllocMemC(MATERIAL_NAME_BUFFER));
        if (name == nullptr) {
            FreeEditor(e);
            return nullptr;
        }
    }
    InitMaterialSlots(e);
    e->scene = tool->showmaterial;
    e->curve = NewPreviewTexture("MatCurve");
    for (T_TEXTURE *&t : e->previews) {
        t = NewPreviewTexture("MatMap");
    }
    e->window = MakeWindow(kEditor, tool->window, {20, 40, 300, 521}, kWindowFlags, e);
    if (e->window == nullptr) {
        FreeEditor(e);
        return nullptr;
    }
    // From here on the window owns the record: removing the window runs EditorHandlerCommand,
    // which frees it. Up to this point a failure has to call FreeEditor itself.
    if (NewHandler(&e->window->handlers, EditorHandlerCommand, nullptr, "materialeditor", 0, sizeof(t_Handler),
                   reinterpret_cast<uintptr_t>(e)) == nullptr) {
        RemoveWindow(e->window);
        FreeEditor(e);
        return nullptr;
    }
    tool->config.flags |= WTF_MATERIAL_EDITOR;
    tool->materialeditor = e;
    BuildEditor(e);
    e->basic = MakeWindow("Basic Params", e->window, {0, 210, 300, 250}, kPanelFlags, e);
    e->maps = MakeWindow("Maps Params", e->window, {0, 550, 300, 110}, kPanelFlags, e);
    if (e->basic != nullptr) {
        BuildBasic(e);
    }
    if (e->maps != nullptr) {
        BuildMaps(e);
    }
    ShowPreviews(e);
    RenderAllPreviews(e);
    TakeColours(e);
    RefreshMaterialFields(e);
    LayoutMaterialPanels(e);
    AddToolSetupObject(tool->setup, e->window, 0, 1);
    WindowToFront(e->window);
    return e;
}

// Acts on the main window alone; a panel has the same appdata but does not match. The record is
// freed while the window is being removed, so a caller must not use it afterwards.
void CloseMaterialEditor(t_Window *window)
{
    auto *e = IsWindow(window) ? static_cast<T_MATERIAL_EDITOR *>(window->appdata) : nullptr;
    if (e == nullptr || e->window != window) {
        return;
    }
    e->texsel = nullptr;
    RemoveWindow(window);
}

// Cuts both links and leaves the window and its record alive. MaterialEditorMsg ignores messages
// once the tool is null, and the record is freed when its window goes.
void DetachMaterialEditor(T_WORLD_TOOL *tool)
{
    if (tool != nullptr && tool->materialeditor != nullptr) {
        tool->materialeditor->tool = nullptr;
        tool->materialeditor = nullptr;
    }
}

// Draws the preview scene into the back buffer at the slot gadget's own place on the screen, then
// copies that square into the slot's texture. Nothing is drawn when the texture, gadget, object,
// context or display is missing. Each call that gets past BeginScene must reach EndScene and
// restore the drawing mode and clip.
void RenderMaterialPreview(T_MATERIAL_EDITOR *editor, uint32_t slot)
{
    t_scene *scene = editor->scene;
    T_TEXTURE *texture = slot < MATERIAL_SLOTS ? editor->previews[slot] : nullptr;
    t_gadget *view = Find(editor->window, MATERIAL_ITEM_SLOT + slot);
    t_object *object = scene != nullptr ? PreviewObject(scene) : nullptr;
    t_Node *first = scene != nullptr ? scene->contexts.head : nullptr;
    if (texture == nullptr || view == nullptr || object == nullptr || first == nullptr || first->succ == nullptr ||
        _LimnerBase.display == nullptr) {
        return;
    }
    auto *context = reinterpret_cast<T_3D_CONTEXT *>(first);
    T_MATERIAL *material = editor->slots[slot];
    // The sphere's own material is given back after: a slot's material may go with its world.
    t_Node *sample = FindNode(scene->materials.head, "Sample");
    T_MATERIAL *own = sample != nullptr && sample->succ != nullptr ? reinterpret_cast<T_MATERIAL *>(sample) : nullptr;
    if (BeginScene() == 0) {
        return;
    }
    const T_RPOS rect = {view->screen.x, view->screen.y, int16_t(MATERIAL_PREVIEW_SIZE), int16_t(MATERIAL_PREVIEW_SIZE)};
    previewmaterial = material;
    ApplyFuncToObjectAllLODVTList(object, PutPreviewMaterial);
    Set3DContextFromRpos(&rect, context);
    // The projection is a global that was just set up for the small preview square, so it is saved
    // and put back around the material update.
    const FMATRIX projection = proj_mat;
    UpdateMaterialInScene(scene, material, 2);
    proj_mat = projection;
    // The clip's right and bottom edges are inclusive, hence the - 1. It also confines the drawing
    // to the preview square, leaving the neighbouring gadgets alone.
    SetClip(rect.x, rect.y, int16_t(rect.x + rect.w - 1), int16_t(rect.y + rect.h - 1));
    SetViewportRect(rect.x, rect.y, rect.x + rect.w - 1, rect.y + rect.h - 1);
    SetDepthBufferMode(2);
    ClearColourAndDepth(0);
    SetActive3DContext(context, scene);
    ProjectScene(scene);
    RefreshVertexHandlers(scene, 1);
    SetDepthBufferMode(0);
    T_RPOS grab = rect;
    GrabTexture(texture, &grab);
    OpaqueTexels(texture);
    DownloadTexture(texture);
    EndScene();
    previewmaterial = own;
    if (own != nullptr) {
        ApplyFuncToObjectAllLODVTList(object, PutPreviewMaterial);
    }
    previewmaterial = nullptr;
    SetDrawingMode(0);
    SetClipFullScreen();
}

void RenderAllPreviews(T_MATERIAL_EDITOR *editor)
{
    DrawSpecularCurve(editor);
    for (uint32_t k = 0; k < MATERIAL_SLOTS; k++) {
        RenderMaterialPreview(editor, k);
    }
}

// Returns one half of a symmetric curve, from the peak at x = 1 outwards, as heights from the top
// of the box. For 64 by 64 there are 32 points, and the last has x = 1 - 31/33, about 0.06. A
// margin of 4 pixels is kept: a value of 1 gives height 4 and a value of 0 gives 60.
std::vector<int16_t> SpecularCurve(const T_MATERIAL *material, int16_t w, int16_t h)
{
    const int32_t half = (w - 2) / 2;
    std::vector<int16_t> ys;
    const auto y = [&](float x) { return int16_t((1.0f - CalcSpecularValue(material, x)) * float(h - 8) + 4.0f); };
    ys.push_back(y(1.0f));
    for (int32_t i = 1; i <= half; i++) {
        ys.push_back(y(1.0f - float(i) / float(half + 2)));
    }
    return ys;
}

void DrawSpecularCurve(T_MATERIAL_EDITOR *editor)
{
    t_gadget *view = Find(editor->basic, MATERIAL_ITEM_CURVE);
    T_MATERIAL *m = CurrentSlotMaterial(editor);
    // BeginScene is tested last, so that a missing gadget, texture or material returns without a
    // scene left open.
    if (view == nullptr || editor->curve == nullptr || m == nullptr || BeginScene() == 0) {
        return;
    }
    const int16_t x = view->screen.x, top = view->screen.y;
    const int16_t w = int16_t(MATERIAL_PREVIEW_SIZE), h = int16_t(MATERIAL_PREVIEW_SIZE);
    SetClip(x, top, int16_t(x + w - 1), int16_t(top + h - 1));
    // Vertex colours: the constant-colour mode would paint the lines in the background's colour.
    SetDrawingMode(DM_ITERRGB);
    DrawRectangle(x, top, w, h, _IntBase.prefs.colours.WORK_AREA);
    const std::vector<int16_t> ys = SpecularCurve(m, w, h);
    const int16_t centre = int16_t(x + w / 2);
    // Each step draws one segment to the right of the centre and its mirror image to the left.
    // Both start from the previous point, so the loop begins at 1.
    for (size_t i = 1; i < ys.size(); i++) {
        const int16_t y0 = int16_t(top + ys[i - 1]), y1 = int16_t(top + ys[i]);
        DrawLine(int16_t(centre + i - 1), y0, int16_t(centre + i), y1, 0xFF000000);
        DrawLine(int16_t(centre - i + 1), y0, int16_t(centre - i), y1, 0xFF000000);
    }
    // Lines may still be waiting in the draw buffers; they must be on the picture before it is
    // grabbed.
    FlushDrawBuffers();
    T_RPOS grab = {x, top, w, h};
    GrabTexture(editor->curve, &grab);
    OpaqueTexels(editor->curve);
    DownloadTexture(editor->curve);
    EndScene();
    SetDrawingMode(0);
    SetClipFullScreen();
}

// Copies the material into the text buffers, check boxes and map buttons, overwriting anything
// typed but not yet read. It changes nothing in the material. HSI is shown as it stands in the
// record, so that converting back from RGB does not disturb values the user has entered.
void RefreshMaterialFields(T_MATERIAL_EDITOR *editor)
{
    T_MATERIAL_EDITOR *e = editor;
    T_MATERIAL *m = CurrentSlotMaterial(e);
    if (m == nullptr) {
        return;
    }
    const char *name = m->resource.node.name != nullptr ? m->resource.node.name : "";
    std::snprintf(e->name, MATERIAL_FIELD, "%s", name);
    // The name goes into the tool's configuration as well, where InitMaterialSlots looks for it
    // when it fills the slots again.
    if (e->config->slot < WORLD_TOOL_MATERIAL_NAMES) {
        std::snprintf(e->config->names[e->config->slot], WORLD_TOOL_MATERIAL_NAME, "%s", name);
    }
    for (uint32_t k = 0; k < 3; k++) {
        const float alpha = e->rgba[k].a;
        MaterialToRgba(m, k, &e->rgba[k]);
        if (k != 1) {
            e->rgba[k].a = alpha;
        }
    }
    const uint32_t k = e->config->colour;
    const float values[6] = {e->rgba[k].r, e->rgba[k].g, e->rgba[k].b, e->hsi[k].h, e->hsi[k].s, e->hsi[k].i};
    for (uint32_t f = 0; f < 6; f++) {
        std::snprintf(e->fields[f], MATERIAL_FIELD, "%3.0f", double(values[f]));
    }
    for (uint32_t p = 0; p < 4; p++) {
        // The stored scale is shown as percent, rounded down: 255 gives 100 and 128 gives 50.
        std::snprintf(e->params[p], MATERIAL_FIELD, "%d", ParamValue(m, p) * 100 / 255);
    }
    std::snprintf(e->params[4], MATERIAL_FIELD, "%d", int(m->depthbias));
    for (t_Window *selector : e->colours) {
        if (T_COLOUR_HANDLER *h = IsWindow(selector) ? GetColourHandler(selector) : nullptr) {
            UpdateColourStrings(h);
        }
    }
    for (uint32_t map = 0; map < MATERIAL_MAPS; map++) {
        std::snprintf(e->amounts[map], MATERIAL_FIELD, "%d", int(m->amounts[map]));
        const T_TEXTURE *t = m->maps[map];
        std::snprintf(e->mapnames[map], MATERIAL_FIELD, "%s",
                      t != nullptr && t->resource.node.name != nullptr ? t->resource.node.name : "None");
    }
    for (uint32_t row = 0; row < MATERIAL_MAP_ROWS; row++) {
        const uint32_t map = MaterialMapRows[row], base = MATERIAL_ITEM_MAP + 16 * row;
        // The check mark needs both a texture and its bit in the mask, because a bit can remain
        // set for a map that has no texture.
        SetChecked(e->maps, base, m->maps[map] != nullptr && (m->mapmask & (1u << map)) != 0);
        if (t_gadget *button = Find(e->maps, base + 3)) {
            AllocString(e->mapnames[map], &button->name);
        }
        UpdateMapBoxes(e, row);
    }
}

// Brings the check boxes and the colour radio group into line with the material and the
// configuration, then gives the two panels their rolled or open heights.
void LayoutMaterialPanels(T_MATERIAL_EDITOR *editor)
{
    T_MATERIAL_EDITOR *e = editor;
    T_MATERIAL *m = CurrentSlotMaterial(e);
    if (m != nullptr) {
        SetChecked(e->basic, MATERIAL_ITEM_TWO_SIDED, (m->mode & kOneSided) == 0);
        SetChecked(e->basic, MATERIAL_ITEM_WIRE, (m->mode & kWire) == kWire);
        SetChecked(e->basic, MATERIAL_ITEM_FACE_MAP, false);
    }
    for (t_Node *n = IsWindow(e->basic) ? e->basic->gadgets->gadgets.head : nullptr; n != nullptr && n->succ != nullptr;
         n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        if (g->type == GADGET_TYPE_RADIOBUTTON && g->itemcode == MATERIAL_ITEM_EDITED) {
            SelectRadioButton(g);
            break;
        }
    }
    if (t_gadget *first = Find(e->basic, MATERIAL_ITEM_EDITED)) {
        // The group's place of the edited colour: the radio buttons follow each other.
        t_Node *n = &first->node;
        // Walks as many places as the colour number. The second succ test stops at the last real
        // gadget, so the list's closing node is not taken for a button.
        for (uint32_t k = 0; k < e->config->colour && n->succ != nullptr && n->succ->succ != nullptr; k++) {
            n = n->succ;
        }
        SelectRadioButton(reinterpret_cast<t_gadget *>(n));
    }
    const bool basic = (e->config->flags & MEF_BASIC) != 0, maps = (e->config->flags & MEF_MAPS) != 0;
    const auto size = [](t_Window *w, int16_t y, int16_t height, uint16_t group) {
        if (!IsWindow(w)) {
            return;
        }
        IMoveWindow(w, w->relative.x, y, 1);
        SizeWindow(w, 300, height);
        for (t_Node *n = w->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
            auto *g = reinterpret_cast<t_gadget *>(n);
            if (g->type == GADGET_TYPE_GROUP) {
                g->height = g->baseheight = group;
                break;
            }
        }
    };
    // The maps panel follows 2 pixels below the basic one: open, 210 + 250 ends at 460 and the
    // maps start at 462; rolled up, 210 + 25 ends at 235 and they start at 237. The group frame is
    // 5 pixels lower than its panel in both states.
    size(e->basic, 210, basic ? 250 : 25, basic ? 245 : 20);
    size(e->maps, basic ? 462 : 237, maps ? 110 : 25, maps ? 105 : 20);
}

// Does nothing when the tool has no editor. The preview is rendered first, which leaves the
// preview scene's context active, so a viewport's context is made active before the material is
// updated in the world. The viewport's own lighting mode is set again afterwards.
void ApplyEditedMaterial(T_WORLD_TOOL *tool)
{
    T_MATERIAL_EDITOR *e = FindMaterialEditor(tool);
    T_MATERIAL *m = CurrentSlotMaterial(e);
    if (m == nullptr) {
        return;
    }
    RenderMaterialPreview(e, e->config->slot);
    if (tool->world != nullptr) {
        T_VIEWPORT *v = tool->viewport != nullptr ? tool->viewport : WorldViewportAt(tool, tool->config.currentviewport);
        if (v != nullptr) {
            SetActive3DContext(&v->context, tool->world);
        }
        UpdateMaterialInScene(tool->world, m, 1);
        if (v != nullptr) {
            SetViewPortLightingMode(v, v->config->realtimelighting);
        }
    }
    RedrawViewports(tool);
}

// Serves the main window and both panels, and receives the selectors' answers. A null record or
// tool means the editor is being taken down, and the message is dropped.
uint32_t MaterialEditorMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    auto *e = static_cast<T_MATERIAL_EDITOR *>(window->appdata);
    if (e == nullptr || e->tool == nullptr) {
        return 0;
    }
    const bool main = window == e->window;
    switch (message) {
    case ACT_TERMINATE:
        if (main) {
            // Nothing may use the record after this close, as it is freed along with the window;
            // the case goes straight to the return.
            e->texsel = nullptr;
            CloseMaterialEditor(window);
        } else {
            if (window == e->basic) {
                e->basic = nullptr;
            } else if (window == e->maps) {
                e->maps = nullptr;
            }
            // The panel's pointer and its appdata are cleared before removal, so messages sent
            // while it closes do not come back to the record. The editor itself stays open.
            window->appdata = nullptr;
            RemoveWindow(window);
        }
        return 0;
    case ACT_KEY:
        return ExecuteAppCommand(e->tool->state, window, static_cast<T_KEY_MSG *>(data));
    case ACT_REQUESTER_OK:
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_PREVIEW:
    case ACT_REQUESTER_TERMINATE:
        if (item == 0 && e->texsel != nullptr) {
            TextureSelectorResult(e, message, static_cast<T_FILE_SELECTOR *>(data));
        } else if (item >= MATERIAL_ITEM_COLOUR && item < MATERIAL_ITEM_COLOUR + 3) {
            ColourSelectorResult(e, item - MATERIAL_ITEM_COLOUR, message);
        }
        return 0;
    case ACT_INTERNAL_REBUILD:
        if (main) {
            // The selector is cancelled before the slots are filled again, because the cancel
            // writes to the current slot's material. Its window is saved first, since handling the
            // result clears texsel.
            if (e->texsel != nullptr && IsWindow(e->texsel->window)) {
                t_Window *selector = e->texsel->window;
                TextureSelectorResult(e, ACT_REQUESTER_CANCEL, nullptr);
                RemoveWindow(selector);
            }
            InitMaterialSlots(e);
            TakeColours(e);
            RefreshMaterialFields(e);
            RenderAllPreviews(e);
            if (IsWindow(e->browser)) {
                FillGetMaterialList(e);
            }
        }
        return 0;
    default:
        ItemMessage(e, window, item, message, static_cast<t_gadget *>(data));
        return 0;
    }
}

// ---- spinners ---------------------------------------------------------------------------------

int32_t DragSpinnerValue(t_Window *, const T_MOUSE_MSG *event, T_MATERIAL_EDITOR *editor, t_gadget *gadget,
                         int32_t value)
{
    const int32_t maximum = gadget != nullptr ? int32_t(gadget->userdata) : 255;
    const uint16_t type = event != nullptr ? event->type : uint16_t(GetMouseButtons() != 0 ? ACT_LMOUSE_DOWN : ACT_LMOUSE_UP);
    // The event's position when there is one (a posted press), else the pointer's.
    int16_t at[2] = {0, 0};
    if (event != nullptr) {
        at[0] = event->x, at[1] = event->y;
    } else {
        GetMouseXY(at);
    }
    if (type == ACT_LMOUSE_DOWN && editor->dragging == 0) {
        editor->dragging = 1;
        editor->dragx = at[0], editor->dragy = at[1];
        editor->dragvalue = value;
        return std::clamp(value, 0, maximum);
    }
    if (editor->dragging == 0) {
        return std::clamp(value, 0, maximum);
    }
    // Pressed at y = 200 with 100, a pointer at y = 190 gives 110. Storing the clamped result
    // means that a movement past the limit is not saved up: the value turns back at once when the
    // direction changes.
    const int32_t result = std::clamp(editor->dragvalue - (at[1] - editor->dragy), 0, maximum);
    editor->dragvalue = result;
    if (type == ACT_LMOUSE_UP) {
        editor->dragging = 0;
    } else if (at[0] != editor->dragx || at[1] != editor->dragy) {
        // The pointer goes back to where it was pressed, so each report measures a fresh distance
        // and the screen's edge does not end the drag. On release it is left where it is.
        SetMouseXY(editor->dragx, editor->dragy);
    }
    return result;
}

// Draws two boxes with an arrow in each, one above the other or side by side according to
// SPINNER_HORIZONTAL. Pressing swaps the colours of the face and the arrows in both halves.
void DrawSpinnerArrows(t_Window *, t_gadget *gadget)
{
    const int16_t x = gadget->screen.x, y = gadget->screen.y;
    const int16_t w = int16_t(gadget->width), h = int16_t(gadget->height);
    const bool pressed = (gadget->flags & SPINNER_PRESSED) != 0;
    const uint32_t light = _IntBase.prefs.colours.WORK_TEXT, face = _IntBase.prefs.colours.WORK_AREA;
    const uint32_t arrow = pressed ? face : light;
    const auto box = [&](int16_t bx, int16_t by, int16_t bw, int16_t bh) {
        DrawRectangle(bx, by, bw, bh, pressed ? light : face);
        DrawOutLineBox(bx, by, bw, bh, light);
    };
    if ((gadget->flags & SPINNER_HORIZONTAL) != 0) {
        const int16_t half = int16_t(w / 2), cy = int16_t(y + h / 2);
        box(x, y, half, h);
        box(int16_t(x + half), y, int16_t(w - half), h);
        DrawTriangle(int16_t(x + 2), cy, int16_t(x + half - 2), int16_t(y + 2), int16_t(x + half - 2),
                     int16_t(y + h - 2), arrow);
        DrawTriangle(int16_t(x + w - 2), cy, int16_t(x + half + 2), int16_t(y + 2), int16_t(x + half + 2),
                     int16_t(y + h - 2), arrow);
        return;
    }
    // The second half takes the odd pixel: a height of 17 splits into 8 and 9. For the editor's 10
    // by 16 spinners the upper arrow runs from y + 2 down to y + 6, and the lower one from y + 10
    // to y + 14.
    const int16_t half = int16_t(h / 2), cx = int16_t(x + w / 2);
    box(x, y, w, half);
    box(x, int16_t(y + half), w, int16_t(h - half));
    DrawTriangle(cx, int16_t(y + 2), int16_t(x + 2), int16_t(y + half - 2), int16_t(x + w - 2), int16_t(y + half - 2),
                 arrow);
    DrawTriangle(cx, int16_t(y + h - 2), int16_t(x + 2), int16_t(y + half + 2), int16_t(x + w - 2),
                 int16_t(y + half + 2), arrow);
}
