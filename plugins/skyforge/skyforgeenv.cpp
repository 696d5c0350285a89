// The world's environment: the default lights and background of a world just loaded or
// made, and the "Environment" window over its background and fog.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "exec/lists.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "gadget/colour.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/slider.h"
#include "gadget/texture.h"
#include "intuition/window.h"
#include "limner/colour.h"
#include "plugins/skyforge/skyforgelight.h"
#include "selectors/coloursel.h"
#include "vision/backgnd.h"
#include "vision/context.h"
#include "vision/fog.h"
#include "vision/scene.h"
#include "vision/vertexlight.h"
#include "vision/visionbase.h"

namespace {

// The message mask has to agree with EnvironmentWindowMsg. The preview bit lets in the message
// that a colour drop makes this window send to itself, and the rebuild bit lets in the request to
// show the world's values afresh.
constexpr uint32_t kWindowMask = IDCMP_TERMINATE | IDCMP_INTERNAL_REBUILD | IDCMP_REQUESTER_PREVIEW |
                                 IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL | IDCMP_REQUESTER_TERMINATE;
constexpr uint32_t kLightFlags = 0x40;           // the default lights' resource flags
// In linear mode slider position p stands for a range of 1048576 / (p + 1): position 0 gives
// 1048576, position 99 gives 10485 and position 1000 gives 1047. A higher position therefore means
// thicker fog in linear mode too.
constexpr uint32_t kFogScale = 0x100000;         // range x (density + 1) of the slider's two readings
// In the two exponential modes the slider counts thousandths, so its end at 1000 is a density of
// 1.0.
constexpr uint32_t kDensityMax = 1000;

// One row ties a gadget's item code to a colour index. The index is used both in the background's
// colours and in the tool's backgndhsi, so the two arrays must keep the same order.
struct ColourGadget {
    uint32_t item;
    uint32_t colour;                             // BGC_
    const char *name;
};
constexpr ColourGadget kColours[] = {
    {ENV_TOP, BGC_SKY_TOP, "Top colour"},       {ENV_MEDIUM, BGC_SKY_MEDIUM, "Med colour"},
    {ENV_LOW, BGC_SKY_LOW, "Low Colour"},       {ENV_GROUND, BGC_GROUND, "Ground colour"},
    {ENV_FOG, BGC_FOG, "Fog Colour"},           {ENV_OBJECT, BGC_PLANET, "Object colour"},
    {ENV_HALO, BGC_HALO, "Halo colour"},
};
// The order is the stored value: the first button stands for skymode 0, the second for 1 and so
// on. Moving a name changes what its button sets.
constexpr const char *kSkyModes[SKY_MODES] = {"Disabled", "Clear Screen", "Flat", "Gouraud", "Textured (Spherical)",
                                              "Textured (Lambert)"};
constexpr const char *kGroundModes[GROUND_MODES] = {"Disabled", "Flat", "Textured"};
// Fog modes count from 1, not 0, so the first name belongs to mode 1 and the refresh selects index
// mode - 1.
constexpr const char *kFogModes[3] = {"Exponential", "Exponential 2", "Linear"};

// Its head stays null until RefreshPlanets first runs, which is how that function knows to
// initialise it.
t_List planets;                                  // the planet list's source: "Sun" or nothing

// The extra record carries what only some gadget types need, such as flags, data or a slider's
// range; type, code, place, size and icon are overwritten here. The gadget is looked up again by
// its code, so code 0, used for the group frames, yields null.
t_gadget *Make(t_Window *window, uint16_t type, const char *name, uint32_t code, int16_t x, int16_t y, uint16_t w,
               uint16_t h, T_GADGETOBJECTINIT extra = {})
{
    T_GADGETOBJECTINIT g = extra;
    g.type = type;
    g.item_code = code;
    g.x = x, g.y = y;
    g.base_width = w, g.base_height = h;
    g.icon = NO_ICON;
    CreateObject(&window->gadgets->handler, const_cast<char *>(name), &g);
    return code != 0 ? FindGadgetByItemCode(window, code) : nullptr;
}

// The width is passed as 0 because the autosize flag leaves it to the text.
void Label(t_Window *window, const char *text, uint32_t code, int16_t x, int16_t y)
{
    T_GADGETOBJECTINIT g{};
    g.flags = GADGET_FLAGS_AUTOSIZE | GADGET_FLAGS_NO_BORDER | GADGET_FLAGS_PASSIVE;
    Make(window, GADGET_TYPE_TEXT, text, code, x, y, 0, 14, g);
}

// Yields null both for a window that is not open and for a code that no gadget has, so callers
// test one result for both cases.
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

const char *TextureName(const T_TEXTURE *texture)
{
    return texture != nullptr && texture->resource.node.name != nullptr ? texture->resource.node.name : "None";
}

// A null texture is a normal value: the view is given null and the name button reads "None". The
// view keeps the bare pointer, so the window must be refreshed or removed before the texture goes.
void ShowTexture(t_Window *window, uint32_t view, uint32_t name, T_TEXTURE *texture)
{
    if (t_gadget *g = Find(window, view); g != nullptr && g->typedata != nullptr) {
        static_cast<T_TEXTURE_GADGET *>(g->typedata)->texture = texture;
    }
    SetText(window, name, TextureName(texture));
}

void Redraw(T_WORLD_TOOL *tool)
{
    RefreshAllViewports(tool);
}

// Splits a packed colour into channels of 0 to 255, not 0 to 1: 0xFF204060 becomes red 32, green
// 64, blue 96, alpha 255.
T_RGBA Rgba(uint32_t argb)
{
    return {float((argb >> 16) & 0xFF), float((argb >> 8) & 0xFF), float(argb & 0xFF), float(argb >> 24)};
}

// Clamps before converting, since a float outside the range of uint32_t has no defined conversion.
// Fractions are cut off, so 127.9 becomes 127 and 300 becomes 255. The alpha of the input is
// ignored and the result is opaque.
uint32_t Argb(const T_RGBA &c)
{
    auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); };
    return 0xFF000000u | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

t_backgnd *Background(T_WORLD_TOOL *tool)
{
    return tool->world != nullptr ? tool->world->backgnd : nullptr;
}

// Carries edited background colours on to what is derived from them: the clear colour, the fog
// colour and the lit background. The redraw comes last so that it shows all three.
void Apply(T_WORLD_TOOL *tool)
{
    t_backgnd *b = Background(tool);
    if (b == nullptr) {
        return;
    }
    // PrepareSceneEnvironment does the reverse, so the medium sky colour lives on in the
    // configuration and starts the next background made.
    tool->config.clearcolour = Argb(b->colours[BGC_SKY_MEDIUM]);
    if (T_FOG *fog = tool->world->fog) {
        // Works on a copy, so that forcing the alpha to full leaves the background's own fog
        // colour as it was.
        T_RGBA c = b->colours[BGC_FOG];
        c.a = 255.0f;
        fog->colour = GetConstantTRGBA(&c);
    }
    ApplyLightToBackGnd(tool->world);
    Redraw(tool);
}

// Passes on the gadget's own colour pointers, which lead into the background and the tool's HSI
// array, so these must stay valid while the selector uses them. A gadget without its data record
// is ignored.
void OpenColourGadgetSelector(t_Window *window, t_gadget *gadget, uint32_t item)
{
    if (gadget == nullptr || gadget->typedata == nullptr) {
        return;
    }
    auto *data = static_cast<T_COLOUR_GADGET *>(gadget->typedata);
    T_COLOURSEL_INIT init{};
    init.owner = window;
    init.colour = data->rgb;
    init.hsi = data->hsi;
    init.mode = 3;
    init.item = item;
    init.name = gadget->name.text;
    AddColourSelector(&init);   // a selector that does not open is no fault
}

// Rebuilds the one-entry source list from the background: a planet texture means "Sun", none means
// an empty list. The list is emptied before the test, so repeated refreshes do not pile up
// entries.
void RefreshPlanets(t_Window *window, const t_backgnd *b)
{
    if (planets.head == nullptr) {
        InitList(&planets, "Planets", nullptr, 0);
    }
    EmptyList(&planets, 0);
    if (b != nullptr && b->planettexture != nullptr) {
        NewNameTail(&planets, "Sun", nullptr);
    }
    if (t_gadget *list = Find(window, ENV_PLANETS)) {
        RefreshListBoxEntries(&planets, list);
    }
}

// For radio buttons typedata is not a pointer but the number itself, counted from 1 for the first
// button. A missing gadget gives 0, which the callers treat as no choice.
uint32_t Value(const t_gadget *g)
{
    return g != nullptr ? uint32_t(uintptr_t(g->typedata)) : 0;
}

}  // namespace

// ---- preparing a world ------------------------------------------------------------------------

T_LIGHT *CreateBackLight(t_scene *scene)
{
    // The back light starts from whatever position and direction the resource gets on creation,
    // and both are then mirrored through the origin. It thus faces a light that kept those initial
    // values, as the front light does.
    auto *light = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "Back Light", nullptr, kLightFlags));
    if (light != nullptr) {
        gpu::Light &l = light->light;
        l.position = {-l.position.x, -l.position.y, -l.position.z};
        l.direction = {-l.direction.x, -l.direction.y, -l.direction.z};
    }
    return light;
}

void PrepareSceneEnvironment(T_WORLD_TOOL *tool)
{
    t_scene *scene = tool->world;
    // Cleared before the null test, so the flag does not survive from an earlier world when there
    // is none now.
    tool->config.flags &= ~WTF_DEFAULT_LIGHTS;
    if (scene == nullptr) {
        return;
    }
    // Must be read before the lights are added, since afterwards the list is no longer empty. The
    // answer also decides below whether to calculate lighting.
    const bool made = IsListEmpty(&scene->lights);
    if (made) {
        tool->config.flags |= WTF_DEFAULT_LIGHTS;
        CreateResource(&scene->lights, "Front Light", nullptr, kLightFlags);
        CreateBackLight(scene);
    }
    // Remembered here because ApplySelectedLights drops the flag when no light would be on. The
    // lighting still has to be calculated in that case, as the lights were switched.
    const bool selected = (tool->config.flags & WTF_SELECTED_LIGHTS) != 0;
    if (selected) {
        ApplySelectedLights(tool);
    }
    // A world that brought its own lights and has no selection in force keeps the lighting it was
    // loaded with.
    if ((made || selected) && !(tool->config.loadingoptions & WORLD_LOAD_NO_LIGHTING)) {
        CalcSceneLighting(scene, DVTDiffuseLight);
    }
    if (scene->backgnd == nullptr) {
        // The background is built on the first light in the list, which is why the default lights
        // are made earlier. If there is still no light, it gets null.
        T_BACKGND_INIT init = {0, IsListEmpty(&scene->lights) ? nullptr : reinterpret_cast<T_LIGHT *>(scene->lights.head)};
        if (t_backgnd *b = CreateBackGnd(scene, &init)) {
            b->colours[BGC_SKY_MEDIUM] = Rgba(tool->config.clearcolour);
            ApplyLightToBackGnd(scene);
        }
    }
}

// ---- fog values ---------------------------------------------------------------------------------

uint32_t StoredFogValue(const T_FOG *fog)
{
    // Without fog the value is 0. Otherwise the unit depends on the mode: a whole-number range for
    // linear fog, thousandths of density for the others, the same units that GenerateFog is given
    // below.
    if (fog == nullptr) {
        return 0;
    }
    if (fog->mode == FOG_LINEAR) {
        return uint32_t(std::clamp(fog->rangeend, 1.0f, 4.0e9f));
    }
    // Adding 0.5 rounds to the nearest thousandth instead of cutting off: a density of 0.0257
    // gives 25.7, then 26.2, and is stored as 26.
    return uint32_t(std::clamp(fog->density * 1000.0f + 0.5f, 0.0f, 4.0e9f));
}

// Turns a fog value into a place on the slider. A linear range of 10485 gives 1048576 / 10485 - 1
// = 99, while a range of 500 gives 2096 and is held at 1000.
uint32_t FogSliderPosition(uint32_t mode, uint32_t value)
{
    if (mode == FOG_LINEAR) {
        value = kFogScale / std::max<uint32_t>(value, 1) - 1;   // a range below 1 is taken as 1
    }
    return std::min(value, kDensityMax);
}

// The inverse of FogSliderPosition within the slider's reach. The + 1 keeps position 0 from
// dividing by zero.
uint32_t FogValueOfSlider(uint32_t mode, uint32_t position)
{
    return mode == FOG_LINEAR ? kFogScale / (position + 1) : position;
}

// Keeps the thickness comparable when the mode changes. Between the two exponential modes the
// number stays as it is; to linear, 25 becomes 1048576 / 26 = 40329, and back, 40329 becomes 25.
// Unlike the slider position, the result is not limited to 1000.
uint32_t ConvertFogValue(uint32_t from, uint32_t to, uint32_t value)
{
    if (from == to || (from != FOG_LINEAR && to != FOG_LINEAR)) {
        return value;
    }
    if (from == FOG_LINEAR) {
        return kFogScale / std::max<uint32_t>(value, 1) - 1;
    }
    return kFogScale / (value + 1);
}

// ---- the window ---------------------------------------------------------------------------------

t_Window *OpenEnvironmentWindow(T_WORLD_TOOL *tool)
{
    // The flag allows one environment window per tool, and the tool's own window must exist
    // because it becomes the parent.
    if (tool->world == nullptr || (tool->config.flags & WTF_ENVIRONMENT) || CurrentWindowManager() == nullptr ||
        !IsWindow(tool->window)) {
        return nullptr;
    }
    if (tool->world->backgnd == nullptr) {
        PrepareSceneEnvironment(tool);
    }
    t_backgnd *b = Background(tool);
    if (b == nullptr) {
        return nullptr;
    }
    t_Window *w = OpenToolChildWindow(tool, "Environment", {42, 42, 369, 512}, kWindowMask, EnvironmentWindowMsg);
    if (w == nullptr) {
        return nullptr;
    }
    // Set before any gadget is made: EnvironmentWindowMsg ignores messages until the tool names
    // this window as its own.
    tool->environment = w;
    tool->config.flags |= WTF_ENVIRONMENT;

    // The gadget is given addresses inside the current background, not copies of the colours. That
    // is why ForgetEnvironmentScene must close the window before the background goes.
    auto colour = [&](uint32_t item, int16_t x, int16_t y) {
        for (const ColourGadget &c : kColours) {
            if (c.item == item) {
                T_COLOUR_GADGET data{&b->colours[c.colour], &tool->backgndhsi[c.colour], 0, 0};
                T_GADGETOBJECTINIT g{};
                g.data = &data;
                Make(w, GADGET_TYPE_COLOUR_FLAT, c.name, item, x, y, 40, 14, g);
            }
        }
    };
    auto view = [&](const char *name, uint32_t item, int16_t x, int16_t y, T_TEXTURE *texture) {
        T_TEXTURE_GADGET record{};
        record.flags = TEXGF_EMPTY_BORDER | TEXGF_OPAQUE;
        record.texture = texture;
        T_GADGETOBJECTINIT g{};
        g.data = &record;
        Make(w, GADGET_TYPE_TEXTURE, name, item, x, y, 48, 48, g);
    };
    // The buttons of a group share one item code and are told apart by their order alone. Rows are
    // 16 apart, so the sky button with i = 5 starts at 132 + 80 = 212.
    auto radios = [&](const char *const *names, uint32_t count, uint32_t item, int16_t x, int16_t y) {
        for (uint32_t i = 0; i < count; i++) {
            Make(w, GADGET_TYPE_RADIOBUTTON, names[i], item, x, int16_t(y + 16 * i), 150, 14);
        }
    };
    // "Stars and planets"
    Make(w, GADGET_TYPE_GROUP, "Stars and planets", 0, 4, 4, 361, 96);
    Make(w, GADGET_TYPE_LIST_BOX, "Planets", ENV_PLANETS, 10, 20, 110, 56);
    Make(w, GADGET_TYPE_BUTTON, "Add", 31, 10, 78, 52, 16);
    Make(w, GADGET_TYPE_BUTTON, "Remove", 32, 66, 78, 54, 16);
    Label(w, "Object colour :", 33, 128, 22);
    colour(ENV_OBJECT, 220, 20);
    Label(w, "Halo colour :", 34, 128, 42);
    colour(ENV_HALO, 220, 40);
    Label(w, "Texture :", 42, 128, 62);
    Make(w, GADGET_TYPE_BUTTON, TextureName(b->planettexture), ENV_PLANET_NAME, 128, 78, 170, 16);
    view("Planet texture", ENV_PLANET_VIEW, 308, 20, b->planettexture);
    // "Settings": the sky and the clouds.
    Make(w, GADGET_TYPE_GROUP, "Settings", 0, 4, 104, 361, 200);
    Make(w, GADGET_TYPE_GROUP, "Sky", 0, 8, 118, 176, 182);
    radios(kSkyModes, SKY_MODES, ENV_SKY_MODE, 14, 132);
    Label(w, "Top :", 1, 14, 232);
    colour(ENV_TOP, 70, 230);
    Label(w, "Medium :", 2, 14, 250);
    colour(ENV_MEDIUM, 70, 248);
    Label(w, "Low :", 3, 14, 268);
    colour(ENV_LOW, 70, 266);
    view("Sky Texture", ENV_SKY_VIEW, 124, 230, GetBackGndSkyTexture(b));
    Label(w, "Texture :", 11, 14, 284);
    Make(w, GADGET_TYPE_BUTTON, TextureName(GetBackGndSkyTexture(b)), ENV_SKY_NAME, 70, 282, 110, 16);
    Make(w, GADGET_TYPE_GROUP, "Clouds", 0, 188, 118, 173, 182);
    Make(w, GADGET_TYPE_LIST_BOX, "Clouds", ENV_CLOUDS, 194, 134, 160, 100);
    Make(w, GADGET_TYPE_BUTTON, "New Button", 8, 194, 240, 78, 16);
    Make(w, GADGET_TYPE_BUTTON, "Add", 9, 276, 240, 78, 16);
    Make(w, GADGET_TYPE_BUTTON, "Remove", 10, 194, 260, 78, 16);
    Make(w, GADGET_TYPE_BUTTON, "Properties", 14, 276, 260, 78, 16);
    // "Fog"
    Make(w, GADGET_TYPE_GROUP, "Fog", 0, 4, 308, 361, 84);
    radios(kFogModes, 3, ENV_FOG_MODE, 10, 324);
    Label(w, "Colour :", 26, 180, 324);
    colour(ENV_FOG, 240, 322);
    Label(w, "Density :", 28, 180, 346);
    T_GADGETOBJECTINIT slider{};
    slider.min = 0, slider.max = int32_t(kDensityMax), slider.step = 1;
    slider.flags = GADGET_FLAGS_HORIZONTAL;
    Make(w, GADGET_TYPE_SLIDER, "Density", ENV_DENSITY, 180, 362, 176, 16, slider);
    // "Ground"
    Make(w, GADGET_TYPE_GROUP, "Ground", 0, 4, 396, 361, 110);
    radios(kGroundModes, GROUND_MODES, ENV_GROUND_MODE, 10, 412);
    Label(w, "Colour :", 18, 180, 412);
    colour(ENV_GROUND, 240, 410);
    Label(w, "Texture :", 20, 180, 432);
    Make(w, GADGET_TYPE_BUTTON, TextureName(b->groundtexture), ENV_GROUND_NAME, 180, 448, 120, 16);
    view("Ground texture", ENV_GROUND_VIEW, 306, 432, b->groundtexture);
    if (tool->setup != nullptr) {
        AddToolSetupObject(tool->setup, w, 0, 17);
    }
    // Fills in what the gadgets were made without: the chosen radio buttons, the density, the HSI
    // values and the planet list.
    RefreshEnvironmentWindow(w, tool);
    return w;
}

void ForgetEnvironmentScene(T_WORLD_TOOL *tool, const t_scene *scene)
{
    // Call this while the scene still has its background, because the test compares addresses with
    // it. It looks at where the "Top colour" gadget points and not at tool->world, which may
    // already name another scene.
    t_Window *window = tool->environment;
    const t_gadget *g = Find(window, ENV_TOP);
    const auto *data = g != nullptr ? static_cast<const T_COLOUR_GADGET *>(g->typedata) : nullptr;
    const t_backgnd *b = scene != nullptr ? scene->backgnd : nullptr;
    if (data == nullptr || b == nullptr || data->rgb < b->colours || data->rgb >= b->colours + BACKGND_COLOURS) {
        return;
    }
    // Its colour gadgets and texture views point into the background that goes.
    tool->config.flags &= ~WTF_ENVIRONMENT;
    // Cleared before the window is removed, so a message that arrives during removal fails the
    // ownership test in EnvironmentWindowMsg.
    tool->environment = nullptr;
    RemoveWindow(window);
}

void RefreshEnvironmentWindow(t_Window *window, T_WORLD_TOOL *tool)
{
    t_backgnd *b = Background(tool);
    if (b == nullptr) {
        return;
    }
    SelectRadioIndex(window, ENV_SKY_MODE, b->skymode);
    SelectRadioIndex(window, ENV_GROUND_MODE, b->groundmode);
    const T_FOG *fog = tool->world->fog;
    // The range test protects the subtraction below: a mode of 0 would wrap to a huge index.
    if (fog != nullptr && fog->mode >= FOG_EXP && fog->mode <= FOG_LINEAR) {
        SelectRadioIndex(window, ENV_FOG_MODE, fog->mode - 1);
        if (t_gadget *g = Find(window, ENV_DENSITY); g != nullptr && g->typedata != nullptr) {
            static_cast<T_SLIDER *>(g->typedata)->value = int32_t(FogSliderPosition(fog->mode, StoredFogValue(fog)));
        }
    }
    for (const ColourGadget &c : kColours) {
        if (t_gadget *g = Find(window, c.item); g != nullptr && g->typedata != nullptr) {
            auto *data = static_cast<T_COLOUR_GADGET *>(g->typedata);
            // The pointers are set anew each time because the tool may have changed to another
            // world, whose background lies elsewhere.
            data->rgb = &b->colours[c.colour];
            data->hsi = &tool->backgndhsi[c.colour];
        }
        // The RGB colour is the master here and HSI is derived from it, also when the gadget is
        // missing, so the two arrays agree after a refresh.
        RGBToHSI(&b->colours[c.colour], &tool->backgndhsi[c.colour]);
    }
    ShowTexture(window, ENV_SKY_VIEW, ENV_SKY_NAME, GetBackGndSkyTexture(b));
    ShowTexture(window, ENV_GROUND_VIEW, ENV_GROUND_NAME, b->groundtexture);
    ShowTexture(window, ENV_PLANET_VIEW, ENV_PLANET_NAME, b->planettexture);
    RefreshPlanets(window, b);
}

uint32_t EnvironmentWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    auto *tool = static_cast<T_WORLD_TOOL *>(window->appdata);
    if (tool == nullptr || tool->environment != window) {
        return 0;
    }
    // Handled before the background is asked for, so the window can be closed when there is no
    // world.
    if (message == ACT_TERMINATE) {
        tool->config.flags &= ~WTF_ENVIRONMENT;
        tool->environment = nullptr;
        RemoveWindow(window);
        return 0;
    }
    t_backgnd *b = Background(tool);
    if (b == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_REQUESTER_PREVIEW:
        Apply(tool);
        return 0;
    case ACT_INTERNAL_REBUILD:
        RefreshEnvironmentWindow(window, tool);
        return 0;
    // These are dropped here because the item switch below would otherwise take them for gadget
    // actions, and its default branch redraws.
    case ACT_RECEIVE_OBJECT:
    case ACT_REQUESTER_OK:
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_ABORT:
    case ACT_REQUESTER_TERMINATE:
        return 0;
    default:
        break;
    }
    if (message >= ACT_LOOSE_CONTEXT) {
        return 0;
    }
    auto *gadget = static_cast<t_gadget *>(data);
    T_FOG *fog = tool->world->fog;
    switch (item) {
    case ENV_TOP: case ENV_MEDIUM: case ENV_LOW: case ENV_GROUND: case ENV_FOG: case ENV_OBJECT: case ENV_HALO:
        // Dropping a colour goes through the window's own preview message, so it ends in Apply
        // just as a preview from the colour selector does.
        if (message == ACT_LMOUSE_DROP) {
            SendWindowMessage(window, 0, ACT_REQUESTER_PREVIEW, nullptr);
        } else if (message == ACT_LMOUSE_UP) {
            OpenColourGadgetSelector(window, gadget != nullptr ? gadget : Find(window, item), item);
        }
        return 0;
    case ENV_SKY_VIEW: case ENV_GROUND_VIEW: case ENV_PLANET_VIEW:
        return 0;
    case ENV_GROUND_MODE:
        // Button 1 is mode 0, hence the subtraction. A value of 0 means nothing was chosen and
        // must not reach it, or it would wrap.
        if (Value(gadget) >= 1) {
            b->groundmode = std::min<uint32_t>(Value(gadget) - 1, GROUND_MODES - 1);
        }
        Redraw(tool);
        return 0;
    case ENV_SKY_MODE:
        if (Value(gadget) >= 1) {
            b->skymode = std::min<uint32_t>(Value(gadget) - 1, SKY_MODES - 1);
        }
        // The lit colours of the sky are worked out again before the redraw, which the ground mode
        // does not ask for.
        ApplyLightToBackGnd(tool->world);
        Redraw(tool);
        return 0;
    case ENV_FOG_MODE:
        if (fog != nullptr && Value(gadget) >= FOG_EXP && Value(gadget) <= FOG_LINEAR) {
            // Read before the mode is changed, since StoredFogValue picks range or density by the
            // mode still in force. From exponential at 0.099 the stored value is 99 and the new
            // linear range 1048576 / 100 = 10485.
            const uint32_t value = ConvertFogValue(fog->mode, Value(gadget), StoredFogValue(fog));
            fog->mode = Value(gadget);
            GenerateFog(fog, value, fog->intensity);
        }
        Redraw(tool);
        return 0;
    case ENV_DENSITY:
        if (fog != nullptr && gadget != nullptr && gadget->typedata != nullptr) {
            const uint32_t p = uint32_t(std::max(0, static_cast<T_SLIDER *>(gadget->typedata)->value));
            // In the exponential modes the position goes through unchanged as thousandths; in
            // linear mode it first becomes a range.
            GenerateFog(fog, FogValueOfSlider(fog->mode, p), fog->intensity);
        }
        Redraw(tool);
        return 0;
    default:
        // The planet and cloud buttons and the clouds list have no action.
        Redraw(tool);
        return 0;
    }
}
