// "Lighting options": the lights that take part, relighting, the shadow computation and the
// saving of its light maps.
#include "plugins/skyforge/skyforgelight.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/files.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/scrollbar.h"
#include "gadget/simple.h"
#include "intuition/window.h"
#include "limner/texture.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "vision/context.h"
#include "vision/lightmap.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertexlight.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

// Shared by the tool's child windows made through OpenToolChildWindow, so a change here also
// alters the environment window.
constexpr uint32_t kWindowFlags = WF_CHILD | WF_CLIP_PARENT | WF_BORDER | WF_TITLE | WF_CLOSE | WF_MOVE;
// Just the two messages that LightingWindowMsg answers apart from those of its gadgets: closing
// and refilling the list.
constexpr uint32_t kWindowMask = IDCMP_TERMINATE | IDCMP_INTERNAL_REBUILD;
// Index 0 is filled as well, because the type is masked with 3 and any of the four results must
// find an icon.
constexpr uint16_t kKindIcons[4] = {14, 14, 50, 38};   // by the light's kind 1, 2, 3
constexpr uint32_t kPassesMax = 9;

t_gadget *Find(t_Window *window, uint32_t code)
{
    return IsWindow(window) ? FindGadgetByItemCode(window, code) : nullptr;
}

void SetText(t_Window *window, uint32_t code, const char *text)
{
    if (t_gadget *g = Find(window, code)) {
        AllocString(text, &g->name);
    }
}

// The type is checked before the cast because typedata means different things by gadget type: a
// record for a scroll bar, a bare number for a check box.
T_SCROLLBAR *Bar(t_Window *window, uint32_t code)
{
    t_gadget *g = Find(window, code);
    return g != nullptr && g->type == GADGET_TYPE_SCROLLBAR ? static_cast<T_SCROLLBAR *>(g->typedata) : nullptr;
}

// A check box keeps its state in the typedata pointer itself, 1 or 0. The message function reads
// it back as null or not null.
void SetChecked(t_Window *window, uint32_t code, bool on)
{
    if (t_gadget *g = Find(window, code)) {
        g->typedata = reinterpret_cast<void *>(uintptr_t(on ? 1 : 0));
    }
}

// Calls f with each light and its place in the list, counted from 0; that place is the light's bit
// in lightsmask. The list ends at a tail node whose succ is null, which is not a light. The next
// node is read after f returns, so f must not remove the light it is given.
template <typename F>
void ForEachLight(t_scene *scene, F f)
{
    if (scene == nullptr) {
        return;
    }
    uint32_t k = 0;
    for (t_Node *n = scene->lights.head; n->succ != nullptr; n = n->succ, k++) {
        f(reinterpret_cast<T_LIGHT *>(n), k);
    }
}

// Also switches on lights past the reach of the mask, and leaves the mask alone, so the marks can
// still be shown later.
void SwitchAllOn(T_WORLD_TOOL *tool)
{
    ForEachLight(tool->world, [](T_LIGHT *light, uint32_t) { SetLightOn(light); });
}

void ShowPasses(t_Window *window, uint32_t passes)
{
    char text[32];
    std::snprintf(text, sizeof(text), "N pass : %u", passes);
    SetText(window, LIGHTING_PASS_TEXT, text);
}

void ShowRadius(t_Window *window, uint32_t radius)
{
    char text[32];
    std::snprintf(text, sizeof(text), "N radius : %u", radius);
    SetText(window, LIGHTING_RADIUS_TEXT, text);
}

// ---- saving the maps ----------------------------------------------------------------------

struct T_MAP_SAVE {
    // Here made counts the maps tried, failures included, and it also supplies the number for
    // generated names.
    uint32_t made, failed;
    std::string folder;        // the textures handler's, with its separator
};
// The functions that walk the objects take a plain callback without user data, so the state of a
// save travels through this pointer. It is set only while SaveWorldLightMaps runs, and two saves
// cannot overlap.
T_MAP_SAVE *saving = nullptr;

// Tells whether a map's name can serve as a file name inside the textures folder: "wall01" can,
// "maps\wall01" or "a..b" cannot. Null and empty names are refused too.
bool IsOneComponent(const char *name)
{
    if (name == nullptr || name[0] == 0 || std::strstr(name, "..") != nullptr) {
        return false;
    }
    for (const char *c = name; *c != 0; c++) {
        // Made unsigned so that letters above 0x7F are not taken for negative numbers and refused
        // as control characters.
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (ch < 0x20 || ch == '/' || ch == '\\' || ch == ':' || ch == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string TexturesFolder()
{
    const T_RESOURCE_HANDLER *h = GetResourceHandler(RT_TEXTURES);
    std::string folder = h != nullptr && h->folder.text != nullptr ? h->folder.text : "";
    // A path that starts with a backslash or holds a colon stands on its own. Anything else, the
    // empty folder included, is put behind the system path.
    const bool whole = !folder.empty() && (folder[0] == '\\' || folder.find(':') != std::string::npos);
    if (!whole && _ResourceBase.systempath.text != nullptr) {
        folder = std::string(_ResourceBase.systempath.text) + folder;
    }
    // SaveLightMaps appends the file name directly, so the separator has to be there. An empty
    // folder stays empty, since a lone backslash would mean the root.
    if (!folder.empty() && folder.back() != '\\') {
        folder += '\\';
    }
    return folder;
}

void SaveObjectLightMaps(t_object *object)
{
    ApplyFuncToObjectAllLODVTList(object, SaveLightMaps);
}

}  // namespace

// ---- lights -------------------------------------------------------------------------------

void SetLightOff(T_LIGHT *light)
{
    // Sets a flag on the resource and nothing more; the scene looks different only after its
    // lighting is calculated again.
    light->resource.resource.flags |= LIGHT_FLAG_OFF;
}

void SetLightOn(T_LIGHT *light)
{
    // The complement is computed as an int, and the cast brings it back to the 16 bits of the
    // flags.
    light->resource.resource.flags &= uint16_t(~LIGHT_FLAG_OFF);
}

void ApplySelectedLights(T_WORLD_TOOL *tool)
{
    // Counts the lights left on, so that the end of the function can tell whether the scene would
    // be dark. With a mask of 5, lights 0 and 2 go on and light 1 goes off.
    uint32_t on = 0;
    ForEachLight(tool->world, [&](T_LIGHT *light, uint32_t k) {
        // This test must come before the shift below, because the mask has no bit for such a
        // light.
        if (k >= WORLD_TOOL_LIGHTS) {
            on += IsLightOff(light) ? 0 : 1;
            return;   // past the mask: left as they are
        }
        if (tool->config.lightsmask & (1u << k)) {
            SetLightOn(light);
            on++;
        } else {
            SetLightOff(light);
        }
    });
    // With no world nothing was counted, so a zero says nothing and the chosen mode is kept.
    if (on > 0 || tool->world == nullptr) {
        return;
    }
    // The selection would leave no light on, so the tool falls back to all lights, and the radio
    // button is moved to match if the window is open.
    tool->config.flags &= ~WTF_SELECTED_LIGHTS;
    SwitchAllOn(tool);
    if (IsWindow(tool->lighting)) {
        SelectRadioIndex(tool->lighting, LIGHTING_RADIO, 0);
    }
}

void ReadSelectedLights(T_WORLD_TOOL *tool, t_gadget *list)
{
    // Checked before any light is touched: without a list box the lights and the mask stay as they
    // are.
    T_LIST_BOX *box = list != nullptr ? GetListBox(list) : nullptr;
    if (box == nullptr || tool->world == nullptr) {
        return;
    }
    ForEachLight(tool->world, [](T_LIGHT *light, uint32_t) { SetLightOff(light); });
    // Entries and lights are matched by position only, walking both lists in step. The box must
    // therefore have been filled from this scene's lights in their present order.
    t_Node *entry = box->contents.head;
    ForEachLight(tool->world, [&](T_LIGHT *light, uint32_t k) {
        const bool listed = entry != nullptr && entry->succ != nullptr;
        const bool selected = listed && (reinterpret_cast<T_LISTBOX_ENTRY *>(entry)->flags & LISTENTRY_SELECTED) != 0;
        if (k < WORLD_TOOL_LIGHTS) {
            // The bit is cleared first and set again only for a marked entry, so a light that has
            // no entry ends up off and out of the mask.
            tool->config.lightsmask &= ~(1u << k);
            if (selected) {
                tool->config.lightsmask |= 1u << k;
            }
        }
        if (selected) {
            SetLightOn(light);
        }
        // Once the entries run out the pointer stays on the tail node, and the remaining lights
        // count as not marked.
        if (listed) {
            entry = entry->succ;
        }
    });
}

void ShowSelectedLights(t_Window *window, T_WORLD_TOOL *tool)
{
    T_LIST_BOX *box = GetListBox(Find(window, LIGHTING_LIST));
    if (box == nullptr) {
        return;
    }
    uint32_t k = 0;
    for (t_Node *n = box->contents.head; n->succ != nullptr; n = n->succ, k++) {
        // Entry k shows bit k. The comparison comes first so that the shift stays within the mask.
        const bool on = k < WORLD_TOOL_LIGHTS && (tool->config.lightsmask & (1u << k)) != 0;
        SetListEntrySelected(n, on ? 1 : 0);
    }
}

void RefreshLightList(t_Window *window, T_WORLD_TOOL *tool)
{
    t_gadget *list = Find(window, LIGHTING_LIST);
    if (list == nullptr) {
        return;
    }
    // Stands in for the scene's lights when there is no world. It is static so that it is
    // initialised once, which the null head tells.
    static t_List none;
    if (none.head == nullptr) {
        InitList(&none, "None", nullptr, 0);
    }
    RefreshListBoxEntries(tool->world != nullptr ? &tool->world->lights : &none, list);
    // The refresh fills in the entries from the source list, so the icons are assigned after it,
    // each from the light its entry came from.
    T_LIST_BOX *box = GetListBox(list);
    for (t_Node *n = box != nullptr ? box->contents.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *entry = reinterpret_cast<T_LISTBOX_ENTRY *>(n);
        const auto *light = reinterpret_cast<const T_LIGHT *>(entry->source);
        entry->iconbank = tool->icons;
        entry->icon = light != nullptr ? kKindIcons[light->light.type & 3] : LISTENTRY_NO_ICON;
    }
}

void RelightScene(T_WORLD_TOOL *tool)
{
    RefreshAllViewports(tool);
    if (tool->world == nullptr) {
        return;
    }
    // The calculation works with the context the vision library currently holds, so it is pointed
    // at the tool's viewport before the call.
    if (tool->viewport != nullptr) {
        _VisionBase.context = &tool->viewport->context;
    }
    CalcSceneLighting(tool->world, DVTCompleteLight);
    if (tool->viewport != nullptr) {
        // Applies the viewport's own real-time lighting setting again once the complete lighting
        // has been calculated.
        SetViewPortLightingMode(tool->viewport, tool->viewport->config->realtimelighting);
    }
}

// ---- shadows ------------------------------------------------------------------------------

void CalculateShadows(T_WORLD_TOOL *tool)
{
    if (tool->world == nullptr) {
        return;
    }
    // The shadow settings belong to the whole library, not to this tool. They are kept here and
    // put back after the calculation, so other users of the library do not inherit this tool's
    // values.
    const uint32_t passes = _VisionBase.shadowpasses, radius = _VisionBase.blurradius;
    const uint16_t blur = _VisionBase.blurswitch;
    _VisionBase.shadowpasses = tool->config.shadowpasses;
    _VisionBase.blurradius = tool->config.blurradius;
    // The switch has two working values here, 2 for blur and 1 for none; 0 is not used.
    _VisionBase.blurswitch = (tool->config.flags & WTF_BLUR) ? 2 : 1;
    if (tool->viewport != nullptr) {
        _VisionBase.context = &tool->viewport->context;
    }
    CalcSceneDiffuseLightingAndShadows(tool->world);
    RefreshAllViewports(tool);
    _VisionBase.shadowpasses = passes;
    _VisionBase.blurradius = radius;
    _VisionBase.blurswitch = blur;
    // Comes after the calculation, so the files hold the maps just made.
    if (tool->config.flags & WTF_SAVE_MAPS) {
        SaveWorldLightMaps(tool);
    }
}

void SaveLightMaps(t_vt *table)
{
    // Called for each vertex table of each object. Only a table whose texture coordinate bits
    // equal the light-mapped mode exactly, and whose material has a second map, is saved; outside
    // SaveWorldLightMaps the null pointer makes it do nothing.
    if (saving == nullptr || table == nullptr || (table->mode & VTM_TEXCOORDS) != VTM_LIGHT_MAPPED ||
        table->material == nullptr || table->material->maps[1] == nullptr) {
        return;
    }
    T_TEXTURE *map = table->material->maps[1];
    const char *name = map->resource.node.name;
    if (!IsOneComponent(name)) {
        // An unfit name is replaced by one built from the material's name and the running count, 0
        // for the first map. The new name is set on the resource itself, so the map in memory and
        // its file agree.
        const std::string safe = LightMapName(table->material->resource.node.name, saving->made);
        SetResourceName(&map->resource, safe.c_str());
        // Read again because setting a new name may release the string that the old pointer led
        // to.
        name = map->resource.node.name;
    }
    saving->made++;
    const std::string path = saving->folder + name + ".tex";
    if (SaveResourceAsSafe(&map->resource, path.c_str()) == 0) {
        myprintf(0, "SaveLightMaps: Could not save %s", path.c_str());
        // A failed map is logged and counted, and the walk goes on with the others.
        saving->failed++;
    }
}

uint32_t SaveWorldLightMaps(T_WORLD_TOOL *tool)
{
    if (tool->world == nullptr) {
        return 0;
    }
    T_MAP_SAVE save = {0, 0, TexturesFolder()};
    // The folder is made before the walk, since the maps are written straight into it.
    MakeEntireDirectory(save.folder.c_str());
    saving = &save;
    ApplyFuncToObjectHListAllLOD(&tool->world->root.resource.children, SaveObjectLightMaps);
    // The record lives on this function's stack, so the pointer must be cleared before returning.
    saving = nullptr;
    if (save.failed > 0) {
        char text[64];
        std::snprintf(text, sizeof(text), "%u light maps not saved", save.failed);
        SetWorldStatus(tool, 0, text);
    }
    // The result is the number of failures, so 0 stands for success as well as for a world without
    // light maps.
    return save.failed;
}

// ---- the lighting window ------------------------------------------------------------------

t_Window *OpenToolChildWindow(T_WORLD_TOOL *tool, const char *title, T_RPOS at, uint32_t idcmp,
                              uint32_t (*message)(t_Window *, uint32_t, uint32_t, void *))
{
    // Opens a window as a child of the tool's. The caller must then store the result in the tool,
    // because the message functions here answer only a window the tool points to.
    T_WINDOWOBJINIT init{};
    init.x = at.x, init.y = at.y, init.w = at.w, init.h = at.h;
    init.flags = kWindowFlags;
    init.idcmp = idcmp;
    init.message = message;
    init.parent = tool->window;
    init.icon_bank = tool->icons;
    return NewToolWindow(title, init, tool);
}

t_Window *OpenLightingWindow(T_WORLD_TOOL *tool)
{
    if (tool->config.flags & WTF_LIGHTING) {
        return nullptr;
    }
    t_Window *w = OpenToolChildWindow(tool, "Lighting options", {194, 245, 168, 352}, kWindowMask, LightingWindowMsg);
    if (w == nullptr) {
        return nullptr;
    }
    // Stored before the gadgets are made, as LightingWindowMsg turns away messages from a window
    // the tool does not know.
    tool->lighting = w;
    tool->config.flags |= WTF_LIGHTING;
    MakeWindowGadget(w, GADGET_TYPE_GROUP, "Lights", 0, 4, 4, 156, 190);
    MakeWindowGadget(w, GADGET_TYPE_RADIOBUTTON, "Use all lights", LIGHTING_RADIO, 10, 20, 140, 14);
    MakeWindowGadget(w, GADGET_TYPE_RADIOBUTTON, "Use selected lights", LIGHTING_RADIO, 10, 36, 140, 14);
    T_GADGETOBJECTINIT list{};
    list.icon_bank = tool->icons;
    if (t_gadget *g = MakeWindowGadget(w, GADGET_TYPE_LIST_BOX, "Light List", LIGHTING_LIST, 10, 54, 144, 112, list)) {
        if (T_LIST_BOX *box = GetListBox(g)) {
            // Several lights may be marked at once, which is what lightsmask records.
            SetListBoxFlags(box, LISTBOX_MULTIPLE);
        }
    }
    MakeWindowGadget(w, GADGET_TYPE_BUTTON, "Properties", LIGHTING_PROPERTIES, 10, 170, 144, 16);
    MakeWindowGadget(w, GADGET_TYPE_GROUP, "Shadows", 0, 4, 198, 156, 52);
    MakeWindowGadget(w, GADGET_TYPE_BUTTON, "Calculate shadows", LIGHTING_SHADOWS, 10, 212, 144, 16);
    MakeWindowGadget(w, GADGET_TYPE_CHECK_BOX, "Save maps", LIGHTING_SAVE, 10, 232, 140, 14);
    MakeWindowGadget(w, GADGET_TYPE_GROUP, "Blur", 0, 4, 254, 156, 70);
    MakeWindowGadget(w, GADGET_TYPE_CHECK_BOX, "Enable", LIGHTING_BLUR, 10, 268, 140, 14);
    T_GADGETOBJECTINIT bar{};
    bar.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_FIXED_THUMB;
    bar.min = 1, bar.max = int32_t(kPassesMax), bar.step = 1, bar.init_val = 1;
    MakeWindowGadget(w, GADGET_TYPE_TEXT, "N pass : 0  ", LIGHTING_PASS_TEXT, 10, 286, 70, 14);
    MakeWindowGadget(w, GADGET_TYPE_SCROLLBAR, "Pass", LIGHTING_PASS, 84, 286, 70, 14, bar);
    // The same record is used again for the radius, which has two stops only: position 0 means a
    // radius of 4 and position 1 a radius of 8.
    bar.min = 0, bar.max = 1, bar.init_val = 1;
    MakeWindowGadget(w, GADGET_TYPE_TEXT, "N radius : 0    ", LIGHTING_RADIUS_TEXT, 10, 304, 70, 14);
    MakeWindowGadget(w, GADGET_TYPE_SCROLLBAR, "Radius", LIGHTING_RADIUS, 84, 304, 70, 14, bar);
    if (tool->setup != nullptr) {
        AddToolSetupObject(tool->setup, w, 0, 11);
    }
    // Replaces the placeholder texts and positions given above with the tool's settings and fills
    // the light list.
    RefreshLightingWindow(w, tool);
    return w;
}

void RefreshLightingWindow(t_Window *window, T_WORLD_TOOL *tool)
{
    SelectRadioIndex(window, LIGHTING_RADIO, (tool->config.flags & WTF_SELECTED_LIGHTS) ? 1 : 0);
    SetChecked(window, LIGHTING_SAVE, (tool->config.flags & WTF_SAVE_MAPS) != 0);
    SetChecked(window, LIGHTING_BLUR, (tool->config.flags & WTF_BLUR) != 0);
    // The bar stands at the count itself, so that it opens where it was left.
    const uint32_t passes = std::clamp<uint32_t>(tool->config.shadowpasses, 1, kPassesMax);
    // The text shows the stored number as it is, while the bar is held to 1 to 9: a stored 0 reads
    // "N pass : 0" with the bar at 1.
    ShowPasses(window, tool->config.shadowpasses);
    ShowRadius(window, tool->config.blurradius);
    if (T_SCROLLBAR *bar = Bar(window, LIGHTING_PASS)) {
        bar->position = int32_t(passes);
    }
    if (T_SCROLLBAR *bar = Bar(window, LIGHTING_RADIUS)) {
        // A radius other than 8 puts the bar at its first stop.
        bar->position = tool->config.blurradius == 8 ? 1 : 0;
    }
    RefreshLightList(window, tool);
    ShowSelectedLights(window, tool);
}

uint32_t LightingWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    auto *tool = static_cast<T_WORLD_TOOL *>(window->appdata);
    if (tool == nullptr || tool->lighting != window) {
        return 0;
    }
    auto *gadget = static_cast<t_gadget *>(data);
    switch (message) {
    case ACT_TERMINATE:
        tool->config.flags &= ~WTF_LIGHTING;
        tool->lighting = nullptr;
        RemoveWindow(window);
        return 0;
    case ACT_INTERNAL_REBUILD:
        RefreshLightList(window, tool);
        // Must follow the refill, as the marks are set on the entries now in the box.
        ShowSelectedLights(window, tool);
        return 0;
    default:
        break;
    }
    if (message >= ACT_LOOSE_CONTEXT) {
        return 0;
    }
    switch (item) {
    case LIGHTING_RADIO: {
        if (tool->world == nullptr || gadget == nullptr || message != ACT_LMOUSE_UP) {
            return 0;
        }
        // Radio buttons report their place counted from 1, so 2 is "Use selected lights".
        if (uintptr_t(gadget->typedata) == 2) {
            tool->config.flags |= WTF_SELECTED_LIGHTS;
            // The marks are read into the mask first, because ApplySelectedLights goes by the mask
            // and not by the list.
            ReadSelectedLights(tool, Find(window, LIGHTING_LIST));
            // Nothing marked would leave the world dark: all lights, "Use all lights".
            ApplySelectedLights(tool);
        } else {
            tool->config.flags &= ~WTF_SELECTED_LIGHTS;
            // The mask is not cleared, so going back to all lights leaves the marks in the list as
            // they were.
            SwitchAllOn(tool);
        }
        RelightScene(tool);
        return 0;
    }
    case LIGHTING_LIST:
        // With all lights in use, marking entries changes nothing yet; the marks are read when
        // "Use selected lights" is chosen. If the last mark is taken away, ApplySelectedLights
        // ends the selected mode and later clicks are ignored again.
        if ((tool->config.flags & WTF_SELECTED_LIGHTS) && (message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DOWN)) {
            ReadSelectedLights(tool, Find(window, LIGHTING_LIST));
            ApplySelectedLights(tool);
            RelightScene(tool);
        }
        return 0;
    case LIGHTING_SHADOWS:
        if (tool->world != nullptr && message == ACT_LMOUSE_UP) {
            OpenVisionProgress(tool, "Calculating shadows...");
            CalculateShadows(tool);
            CloseVisionProgress(tool);
        }
        return 0;
    case LIGHTING_SAVE:
        if (gadget != nullptr && message == ACT_LMOUSE_UP) {
            const bool on = gadget->typedata != nullptr;
            tool->config.flags = on ? tool->config.flags | WTF_SAVE_MAPS : tool->config.flags & ~WTF_SAVE_MAPS;
            // Ticking the box saves the present maps at once. While it stays ticked,
            // CalculateShadows saves them after each run.
            if (on) {
                SaveWorldLightMaps(tool);
            }
        }
        return 0;
    case LIGHTING_BLUR:
        if (gadget != nullptr && message == ACT_LMOUSE_UP) {
            tool->config.flags = gadget->typedata != nullptr ? tool->config.flags | WTF_BLUR : tool->config.flags & ~WTF_BLUR;
        }
        return 0;
    case LIGHTING_PASS:
        if (T_SCROLLBAR *bar = Bar(window, LIGHTING_PASS)) {
            // Stored at once but used only by the next shadow calculation. The clamp also keeps a
            // negative position from turning into a large unsigned count.
            tool->config.shadowpasses = uint16_t(std::clamp<int32_t>(bar->position, 1, int32_t(kPassesMax)));
            ShowPasses(window, tool->config.shadowpasses);
        }
        return 0;
    case LIGHTING_RADIUS:
        if (T_SCROLLBAR *bar = Bar(window, LIGHTING_RADIUS)) {
            tool->config.blurradius = bar->position == 1 ? 8 : 4;
            ShowRadius(window, tool->config.blurradius);
        }
        return 0;
    default:
        // "Properties" has no action.
        return 0;
    }
}

// Selects the button at the given place among the radio buttons that share the item code, in the
// order of the window's gadget list. Buttons of one group must therefore be created in the order
// of the values they stand for. An index past the last button changes nothing.
void SelectRadioIndex(t_Window *window, uint32_t item, uint32_t index)
{
    if (!IsWindow(window) || window->gadgets == nullptr) {
        return;
    }
    uint32_t k = 0;
    for (t_Node *n = window->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        if (g->type != GADGET_TYPE_RADIOBUTTON || g->itemcode != item) {
            continue;
        }
        // The count goes up only for matching buttons, so other gadgets in between do not shift
        // the index.
        if (k++ == index) {
            SelectRadioButton(g);
            return;
        }
    }
}
