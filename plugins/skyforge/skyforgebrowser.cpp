// "Get Material", the world's materials to put into a slot, and the map textures of the
// material editor: the format list, reconversion and the texture selector's file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exec/files.h"
#include "exec/log.h"
#include "exec/lists.h"
#include "gadget/listbox.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/texfile.h"
#include "plugins/skyforge/skyforgematerial.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "vision/scene.h"

// The modes the rendering layer writes, in mode order (YIQ_422, 16BIT and AYIQ_8422 have no writer).
const uint32_t MaterialFormatModes[MATERIAL_FORMATS] = {RM_RGB_332, RM_A_8,      RM_I_8,        RM_AI_44,     RM_P_8,
                                                        RM_RGB_565, RM_ARGB_1555, RM_ARGB_4444, RM_AI_88};

namespace {

constexpr uint32_t kWindowFlags = WF_CHILD | WF_BORDER | WF_TITLE | WF_CLOSE | WF_MOVE | WF_RESIZE;
// GetMaterialMsg has a case for each of these three: closing, fitting the list to the new size,
// and filling it again.
constexpr uint32_t kWindowMask = IDCMP_TERMINATE | IDCMP_WINDOW_RESIZE | IDCMP_INTERNAL_REBUILD;
constexpr uint16_t kListIcon = 36;
constexpr uint16_t kTextureOpen = RF_OPTION8 | RF_OWNNAME | RF_FULLPATH;

// Returns nullptr for code 0 although the gadget is created, so purely decorative gadgets cannot
// be reached through the result.
t_gadget *Make(t_Window *window, const char *name, uint16_t type, uint32_t code, int16_t x, int16_t y, uint16_t w,
               uint16_t h)
{
    T_GADGETOBJECTINIT g{};
    g.type = type;
    g.item_code = code;
    g.x = x, g.y = y;
    g.base_width = w, g.base_height = h;
    g.icon = NO_ICON;
    // These types are sized automatically, which is why their callers pass a width of 0.
    if (type == GADGET_TYPE_CHECK_BOX || type == GADGET_TYPE_RADIOBUTTON || type == GADGET_TYPE_TEXT) {
        g.flags = GADGET_FLAGS_AUTOSIZE;
    }
    CreateObject(&window->gadgets->handler, const_cast<char *>(name), &g);
    return code != 0 ? FindGadgetByItemCode(window, code) : nullptr;
}

// The title stands at y and each choice 16 pixels below the one before, all choices sharing one
// item code. Five names from y = 4 end at 84, which is why the next group in that column starts at
// 100.
void Radios(t_Window *window, const char *title, uint32_t code, int16_t x, int16_t y,
            std::initializer_list<const char *> names)
{
    Make(window, title, GADGET_TYPE_TEXT, 0, x, y, 0, 14);
    for (const char *name : names) {
        y = int16_t(y + 16);
        Make(window, name, GADGET_TYPE_RADIOBUTTON, code, int16_t(x + 4), y, 0, 14);
    }
}

// The editor lets go of the window before removing it: with browser and appdata cleared, a message
// that arrives during the removal fails the first test of GetMaterialMsg. Clearing the flag lets
// OpenGetMaterialWindow open a new browser. The slots keep their present materials.
void CloseBrowser(T_MATERIAL_EDITOR *e)
{
    t_Window *window = e->browser;
    e->browser = nullptr;
    e->config->flags &= ~MEF_GET_MATERIAL;
    if (IsWindow(window)) {
        window->appdata = nullptr;
        RemoveWindow(window);
    }
}

// Renders only the current slot, which is enough after a pick. Cancel can change several slots and
// renders all previews instead.
void Refreshed(T_MATERIAL_EDITOR *e)
{
    LayoutMaterialPanels(e);
    DrawSpecularCurve(e);
    RefreshMaterialFields(e);
    RenderMaterialPreview(e, e->config->slot);
}

// The list takes the height down to 26 pixels above the bottom and the two buttons start at 22
// above it, leaving a gap of 4. With a user height of 500 and the list at y = 234, the list is 240
// high and ends at 474, and the buttons stand at 478.
void FitList(t_Window *window)
{
    if (t_gadget *list = FindGadgetByItemCode(window, GET_MATERIAL_LIST)) {
        list->height = list->baseheight = uint16_t(std::max<int>(window->user.h - list->y - 26, 20));
        list->width = list->basewidth = uint16_t(std::max<int>(window->user.w - list->x, 20));
        if (t_gadget *ok = FindGadgetByItemCode(window, GET_MATERIAL_OK)) {
            ok->y = ok->basey = int16_t(window->user.h - 22);
        }
        if (t_gadget *cancel = FindGadgetByItemCode(window, GET_MATERIAL_CANCEL)) {
            cancel->y = cancel->basey = int16_t(window->user.h - 22);
        }
    }
}

// Passes every map's present texture through SetMaterialTextureAndMode again. ReconvertMapTexture
// needs this because it replaces the pointer in maps directly.
void GiveMaps(T_MATERIAL *m)
{
    for (uint32_t map = 0; map < MATERIAL_MAPS; map++) {
        SetMaterialTextureAndMode(m, m->maps[map], map);
    }
}

// The characters go through unsigned char because std::tolower is undefined for negative values
// other than EOF. The length does not change, so a position found in the result also fits the
// original text.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

// ---- the browser --------------------------------------------------------------------------------

t_Window *OpenGetMaterialWindow(T_MATERIAL_EDITOR *editor)
{
    T_MATERIAL_EDITOR *e = editor;
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    // Only one browser at a time: the flag is set below and cleared again by CloseBrowser. The
    // editor's window has to exist because it becomes the parent.
    if ((e->config->flags & MEF_GET_MATERIAL) != 0 || manager == nullptr || !IsWindow(e->window)) {
        return nullptr;
    }
    const T_RPOS screen = _LimnerBase.display != nullptr ? _LimnerBase.display->screen : T_RPOS{0, 0, 640, 480};
    T_WINDOWOBJINIT init{};
    // Keeps clear of the editor: if its right edge lies in the left half of the screen, the
    // browser goes to the right, otherwise to the left. On a screen 1024 wide with the editor
    // ending at 400, x is 724 and the browser ends at 1004.
    init.x = e->window->pos.x + e->window->pos.w < screen.w / 2 ? int16_t(screen.w - 300) : int16_t(10);
    init.y = 30;
    init.w = 280, init.h = 510;
    init.flags = kWindowFlags;
    init.idcmp = kWindowMask;
    init.message = GetMaterialMsg;
    init.parent = e->window;
    init.icon_bank = e->tool->icons;
    t_Window *window = NewToolWindow("Get Material", init, e);
    if (window == nullptr) {
        return nullptr;
    }
    // Must be set before the list is filled, since FillGetMaterialList finds the list through
    // editor->browser.
    e->browser = window;
    e->config->flags |= MEF_GET_MATERIAL;
    // The state that Cancel returns to. These are the slots' pointers, so Cancel restores which
    // material each slot holds, not values changed inside a material.
    std::copy(std::begin(e->slots), std::end(e->slots), std::begin(e->saved));
    // The library, method, show and filter choices and the file buttons have no action.
    Radios(window, "Browse From:", 0x100, 4, 4, {"Material Library", "Material Editor", "Selected", "Scene", "New"});
    Radios(window, "Method:", 0x101, 140, 4, {"Copy", "Instance"});
    Radios(window, "Show", 0x102, 140, 56, {"Materials", "Maps", "Both"});
    Radios(window, "", 0x103, 4, 100, {"2D Maps", "3D Maps", "Compositors", "Colour Modifiers", "All"});
    Make(window, "File:", GADGET_TYPE_TEXT, 0, 140, 120, 0, 14);
    int16_t y = 136;
    for (const char *name : {"Open", "Save", "Save As"}) {
        Make(window, name, GADGET_TYPE_BUTTON, 0, 144, y, 60, 16);
        y = int16_t(y + 18);
    }
    Make(window, "Sub Material/Maps", GADGET_TYPE_CHECK_BOX, 0x104, 4, 196, 0, 14);
    int16_t x = 4;
    for (const char *name : {"Viewlist", "SmallIcons", "LargeIcons", "Reset", "ClearLib"}) {
        Make(window, name, GADGET_TYPE_BUTTON, 0, x, 214, 50, 16);
        x = int16_t(x + 54);
    }
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_LIST_BOX;
    g.item_code = GET_MATERIAL_LIST;
    g.x = 4, g.y = 234;
    // A provisional size; FitList below replaces it with one that fits the window.
    g.base_width = 260, g.base_height = 400;
    g.icon = kListIcon;
    g.icon_bank = e->tool->icons;
    g.init_val = -1;
    g.action = ACT_LMOUSE_UP | ACT_LMOUSE_DBL;
    CreateObject(&window->gadgets->handler, const_cast<char *>("MaterialList"), &g);
    Make(window, "OK", GADGET_TYPE_BUTTON, GET_MATERIAL_OK, 4, 480, 80, 18);
    Make(window, "Cancel", GADGET_TYPE_BUTTON, GET_MATERIAL_CANCEL, 180, 480, 80, 18);
    // Make takes no action, so the two buttons get theirs here. GetMaterialMsg answers them on
    // ACT_LMOUSE_UP.
    for (uint32_t code : {GET_MATERIAL_OK, GET_MATERIAL_CANCEL}) {
        if (t_gadget *b = FindGadgetByItemCode(window, code)) {
            b->action = ACT_LMOUSE_UP;
        }
    }
    // Looks its gadgets up by item code, so it has to come after the list and both buttons have
    // been created.
    FitList(window);
    FillGetMaterialList(e);
    AddToolSetupObject(e->tool->setup, window, 0, 9);
    return window;
}

// Rebuilds the rows from the world's materials, on opening and on each rebuild message. Without a
// browser or a list box nothing happens; without a world the list becomes empty.
void FillGetMaterialList(T_MATERIAL_EDITOR *editor)
{
    t_gadget *list = IsWindow(editor->browser) ? FindGadgetByItemCode(editor->browser, GET_MATERIAL_LIST) : nullptr;
    T_LIST_BOX *box = list != nullptr ? GetListBox(list) : nullptr;
    if (box == nullptr) {
        return;
    }
    // Kept while the list shows it: the entries point at its nodes.
    EmptyList(&editor->listed, 0);
    if (t_scene *world = editor->tool->world) {
        // The end of the list is a node without a successor, not a null pointer, so an empty list
        // ends the loop at once. Rows keep the order of world->materials, because GetMaterialMsg
        // turns a row number back into a material by counting along that list.
        for (t_Node *n = world->materials.head; n->succ != nullptr; n = n->succ) {
            // An unnamed material still gets a row, with empty text; leaving it out would shift
            // the numbers of all rows after it.
            NewNameTail(&editor->listed, n->name != nullptr ? n->name : "", n);
        }
    }
    RefreshListBoxEntries(&editor->listed, list);
}

uint32_t GetMaterialMsg(t_Window *window, uint32_t item, uint32_t message, void *)
{
    auto *e = static_cast<T_MATERIAL_EDITOR *>(window->appdata);
    // Ignores messages for a window the editor has already let go of, as CloseBrowser does before
    // the removal.
    if (e == nullptr || e->tool == nullptr || e->browser != window) {
        return 0;
    }
    switch (message) {
    // Closing this way keeps the picked materials, as OK does; only Cancel puts the saved ones
    // back.
    case ACT_TERMINATE:
        CloseBrowser(e);
        return 0;
    case ACT_WINDOW_RESIZE:
        FitList(window);
        return 0;
    case ACT_INTERNAL_REBUILD:
        FillGetMaterialList(e);
        return 0;
    default:
        break;
    }
    if (item == GET_MATERIAL_LIST && (message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DBL)) {
        T_LIST_BOX *box = GetListBox(FindGadgetByItemCode(window, GET_MATERIAL_LIST));
        t_scene *world = e->tool->world;
        // A negative current means that no row is chosen.
        if (box == nullptr || world == nullptr || box->current < 0) {
            return 0;
        }
        t_Node *n = world->materials.head;
        // Counts along the world's present list, which may have become shorter since the rows were
        // made. The walk stops at the end node, and the test after it rejects that node because it
        // is no material.
        for (int32_t i = 0; i < box->current && n->succ != nullptr; i++) {
            n = n->succ;
        }
        if (n->succ == nullptr) {
            return 0;
        }
        // The cast relies on the list node standing at the very start of T_MATERIAL. The slot
        // number is limited to the last slot, so a stored number that is too large cannot write
        // past the array.
        e->slots[std::min<uint32_t>(e->config->slot, MATERIAL_SLOTS - 1)] = reinterpret_cast<T_MATERIAL *>(n);
        Refreshed(e);
        // A double click assigns the material like a single one and then closes the browser, as OK
        // would.
        if (message == ACT_LMOUSE_DBL) {
            CloseBrowser(e);
        }
        return 0;
    }
    if (message != ACT_LMOUSE_UP) {
        return 0;
    }
    // Nothing is left to apply here, since each click in the list has already changed the slot.
    if (item == GET_MATERIAL_OK) {
        CloseBrowser(e);
    } else if (item == GET_MATERIAL_CANCEL) {
        // The slots go back first, because the panels, fields and previews refreshed after it are
        // drawn from them.
        std::copy(std::begin(e->saved), std::end(e->saved), std::begin(e->slots));
        LayoutMaterialPanels(e);
        RefreshMaterialFields(e);
        RenderAllPreviews(e);
        CloseBrowser(e);
    }
    return 0;
}

// ---- map textures ------------------------------------------------------------------------------

int32_t MaterialFormatEntry(uint32_t mode)
{
    const uint32_t *end = std::end(MaterialFormatModes);
    const uint32_t *at = std::find(std::begin(MaterialFormatModes), end, mode);
    // The result is the position in the table, so RM_RGB_565 gives 5; a mode that is not in the
    // table gives -1.
    return at == end ? -1 : int32_t(at - std::begin(MaterialFormatModes));
}

// Gives the name, without extension, under which a converted texture is saved.
// "art/textures/rock/wall.tga" becomes "rock\wall", keeping the folders below "textures";
// "art/wall.tga" has no such folder and becomes "wall". A part below the folder that is not a
// plain relative path also falls back to the bare file name.
std::string ReconvertedTextureName(const char *source)
{
    std::string path = source != nullptr ? source : "";
    std::replace(path.begin(), path.end(), '/', '\\');
    const size_t slash = path.find_last_of('\\');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto stripped = [](std::string name) {
        const size_t dot = name.find_last_of('.');
        const size_t slash = name.find_last_of('\\');
        // Only a dot after the last separator starts an extension: "v1.2\wall" stays whole, and
        // "a.b.tga" loses just ".tga".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            name.erase(dot);
        }
        return name;
    };
    base = stripped(base);
    // The search ignores case, but the result is cut from path itself and so keeps the original
    // spelling. The 9 added below is the length of "textures" with its separator.
    const size_t segment = Lower(path).find("textures\\");
    if (segment == std::string::npos) {
        return base;
    }
    // A plain relative path below the folder: no drive, no root, no empty or dot part.
    const std::string rest = path.substr(segment + 9);
    if (rest.empty() || rest[0] == '\\' || rest.find(':') != std::string::npos) {
        return base;
    }
    size_t start = 0;
    // The comparison includes the size itself so that a trailing separator is noticed: after
    // "rock" in "rock\" start is 5, equal to the size, and the empty last part is rejected.
    while (start <= rest.size()) {
        const size_t end = std::min(rest.find('\\', start), rest.size());
        const std::string part = rest.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return base;
        }
        start = end + 1;
    }
    return stripped(rest);
}

// Opens the map's source again with the given format and mip levels, puts the result in place of
// the old texture and saves it as a .tex file below the textures folder. The conversion settings
// are global, so they are set only around this work.
bool ReconvertMapTexture(T_MATERIAL_EDITOR *editor, uint32_t map, uint32_t mode, uint32_t levels)
{
    T_MATERIAL *m = CurrentSlotMaterial(editor);
    // Null when the slot has no material, the map number is out of range or the map has no
    // texture; each of these ends the call before any setting is changed.
    T_TEXTURE *old = m != nullptr && map < MATERIAL_MAPS ? m->maps[map] : nullptr;
    T_DISPLAY *display = _LimnerBase.display;
    if (old == nullptr || display == nullptr) {
        return false;
    }
    // The texture's own name comes first, the resource's name second. The text is copied, so it
    // stays valid after the old texture is removed below.
    const std::string source = old->name.text != nullptr ? old->name.text
                               : old->resource.node.name != nullptr ? old->resource.node.name : "";
    const uint32_t keptformat = GetTextureConversionFormat(), keptlevels = GetTextureConversionLevels();
    SetTextureConversionFormat(mode);
    SetTextureConversionMipLevel(levels);
    // Opened before the old one goes: a source that does not open leaves the map as it was.
    auto *made = source.empty() ? nullptr
                                : reinterpret_cast<T_TEXTURE *>(
                                      OpenResource(&display->textures, source.c_str(), kTextureOpen, 0));
    bool saved = false;
    if (made != nullptr) {
        AllocString(source.c_str(), &made->name);
        // The map points to the new texture before the old one is removed, so it does not refer to
        // a removed resource in between.
        m->maps[map] = made;
        RemoveResource(&old->resource);
        GiveMaps(m);
        const std::string folder = WorldFolder(editor->tool->config.texturesfolder);
        const std::string target = MakeFilename(folder.c_str(), (ReconvertedTextureName(source.c_str()) + ".tex").c_str());
        // Saved under the target path and named back: the map keeps its source's name.
        const std::string name = made->resource.node.name != nullptr ? made->resource.node.name : "";
        saved = SaveResourceAsSafe(&made->resource, target.c_str()) != 0;
        if (made->resource.node.name == nullptr || name != made->resource.node.name) {
            SetResourceName(&made->resource, name.c_str());
        }
        if (!saved) {
            myprintf(0, "ReconvertMapTexture: could not save %s", target.c_str());
        }
    } else {
        myprintf(0, "ReconvertMapTexture: could not open %s", source.c_str());
    }
    // Reached whether or not the source opened, so later conversions find the former settings in
    // both cases.
    SetTextureConversionFormat(keptformat);
    SetTextureConversionMipLevel(keptlevels);
    RefreshMaterialFields(editor);
    ApplyEditedMaterial(editor->tool);
    // Reports whether the texture was replaced. A failed save is only logged, and the map keeps
    // the new texture.
    return made != nullptr;
}

// Opens the chosen file with the selector's conversion settings. Once that succeeds, the
// selector's previous texture is removed and selector->texture left null; the new texture is
// handed over only as the result, so the caller has to keep it.
T_TEXTURE *LoadTextureFromSelector(T_TEXSEL *selector)
{
    T_DISPLAY *display = _LimnerBase.display;
    if (selector == nullptr || selector->state == nullptr || display == nullptr || selector->state->name[0] == 0) {
        return nullptr;
    }
    const std::string path = MakeFilename(selector->state->folder, selector->state->name);
    if (!FileExists(path.c_str())) {
        return nullptr;
    }
    const uint32_t keptformat = GetTextureConversionFormat(), keptlevels = GetTextureConversionLevels();
    SetTextureConversionFormat(selector->format);
    // Keeps the level count from 1 to 9: a mipcount of 0 becomes 1, and 12 becomes 9.
    SetTextureConversionMipLevel(std::clamp<uint32_t>(selector->mipcount, 1, 9));
    SetTextureConversionBumpScale(selector->bumpscale);
    auto *texture = reinterpret_cast<T_TEXTURE *>(OpenResource(&display->textures, path.c_str(), kTextureOpen, 0));
    // Restored before the result is tested, so a failed load leaves the format and level settings
    // as they were too.
    SetTextureConversionFormat(keptformat);
    SetTextureConversionMipLevel(keptlevels);
    // Returning here leaves selector->texture in place, so a file that does not open costs nothing
    // already loaded.
    if (texture == nullptr) {
        return nullptr;
    }
    AllocString(path.c_str(), &texture->name);
    if (selector->texture != nullptr) {
        RemoveResource(&selector->texture->resource);
        selector->texture = nullptr;
    }
    return texture;
}
