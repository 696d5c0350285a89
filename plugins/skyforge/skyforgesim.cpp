// "Sim": the elasticity parameters of the world's first object.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/memory.h"
#include "gadget/creategadget.h"
#include "gadget/gadget.h"
#include "gadget/scrollbar.h"
#include "gadget/simple.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "object/elasticity.h"
#include "plugins/skyforge/skyforgelight.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "vision/object.h"
#include "vision/scene.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kTextColour = 0x7FFFF8EF, kBackColour = 0x7F000000, kCrashColour = 0x7FBFBFBF;
// The place in this array is the place of the radio button in its group. ShowAll turns the
// record's mode into a place and SimWindowMsg turns the place back into a mode, so the order must
// match the names and tips listed in OpenSimWindow.
constexpr uint16_t kModes[4] = {ELASTICITY_PIVOT, ELASTICITY_ORIENTED, ELASTICITY_UNORIENTED, ELASTICITY_BEND};

// Copies extra and then overwrites type, code, place, size and icon, so a caller uses extra for
// the rest, such as flags, range and data. The result is null when the gadget could not be made.
t_gadget *Make(t_Window *window, uint16_t type, const char *name, uint32_t code, int16_t x, int16_t y, uint16_t w,
               uint16_t h, T_GADGETOBJECTINIT extra = {}, uint32_t text = kTextColour, const char *tip = nullptr)
{
    T_GADGETOBJECTINIT g = extra;
    g.type = type;
    g.item_code = code;
    g.x = x, g.y = y;
    g.base_width = w, g.base_height = h;
    g.icon = NO_ICON;
    t_gadget *made = CreateGadget(window, name, g);
    if (made != nullptr) {
        SetGadgetColours(made, text, kBackColour);
        if (tip != nullptr) {
            AllocString(tip, &made->hover);
        }
    }
    return made;
}

void ShowRow(T_SIM_WINDOW *sim, t_Window *window, uint32_t row)
{
    const T_SIM_ROW &r = SimRows[row];
    const float value = sim->record->*r.field;
    std::snprintf(sim->texts[row], SIM_TEXT, "%3.3f", value);
    if (t_gadget *g = FindGadgetByItemCode(window, r.slider); g != nullptr && g->type == GADGET_TYPE_SCROLLBAR) {
        auto *bar = static_cast<T_SCROLLBAR *>(g->typedata);
        // Undoes the slider's mapping, value = position * scale + offset. Ra, with scale 0.01 and
        // offset 1, turns 1.5 into position 50. A zero scale gives position 0 instead of a
        // division by zero.
        const float p = r.scale != 0.0f ? (value - r.offset) / r.scale : 0.0f;
        // Adding 0.5 rounds to the nearest step. A value beyond the slider's range leaves the
        // thumb at the end while the text still shows the true number: a Kh of 100 asks for step
        // 2000 and gets 1000.
        bar->position = std::clamp(int32_t(p + 0.5f), bar->minimum, bar->maximum);
    }
}

void SetField(T_SIM_WINDOW *sim, uint32_t row, float value)
{
    T_ELASTICITY *e = sim->record;
    e->*SimRows[row].field = value;
    // The vertices carry a kh of their own, so a new modulus has to reach them as well as the
    // record. The other fields live in the record alone as far as this window edits them.
    if (SimRows[row].field == &T_ELASTICITY::kh && e->vertices != nullptr) {
        for (uint32_t v = 0; v < e->vertexcount; v++) {
            e->vertices[v].kh = value;
        }
    }
}

// The setup runs when the object has no elasticity yet, so opening the window again keeps the
// record that is there. The result may be null, which both callers test before they use it.
T_ELASTICITY *SimRecord(T_WORLD_TOOL *tool, t_object *object)
{
    if (GetObjectElasticity(object, 0) == nullptr) {
        SetupBezierCurve(tool, object);
    }
    return GetObjectElasticity(object, 1);
}

void ShowAll(T_SIM_WINDOW *sim, t_Window *window)
{
    for (uint32_t row = 0; row < SIM_ROWS; row++) {
        ShowRow(sim, window, row);
    }
    for (uint32_t k = 0; k < 4; k++) {
        // A mode that is not in kModes selects nothing, and the radio buttons stay as they were.
        if (sim->record->mode == kModes[k]) {
            SelectRadioIndex(window, SIM_MODE, k);
        }
    }
}

}  // namespace

// With sliders running from 0 to 1000, a row covers offset to offset + 1000 * scale: Ra goes from
// 1 to 11 and H angle from -pi to pi. The row number also picks the text buffer and the line in
// the window. SimWindowMsg compares SIM_MODE before these codes, so a row must not reuse it.
const T_SIM_ROW SimRows[SIM_ROWS] = {
    {"Kh", "Elasticity modulus", 0xB, 0x31, 0.05f, 0, &T_ELASTICITY::kh},
    {"Kd", "Damping factor", 0xC, 0x32, 0.001f, 0, &T_ELASTICITY::kd},
    {"Ra", "Elastic limit", 0xD, 0x33, 0.01f, 1, &T_ELASTICITY::ra},
    {"Rm", "Maximal elongation", 0xE, 0x34, 0.01f, 1, &T_ELASTICITY::rm},
    {"Kep", "Elasto-plastic constant", 0xF, 0x35, 0.05f, 0, &T_ELASTICITY::kep},
    {"Kr", "Rotation constant (bend)", 0x10, 0x36, 0.2f, 0, &T_ELASTICITY::kr},
    {"Krep", "elasto-plastic rotation constant", 0x21, 0x19, 0.2f, 0, &T_ELASTICITY::krep},
    {"BRa", "Maximal elastic delta angle (bend)", 0x13, 0x39, 0.0031415927f, 0, &T_ELASTICITY::bra},
    {"BRm", "Maximal delta angle (bend)", 0x14, 0x3A, 0.0031415927f, 0, &T_ELASTICITY::brm},
    {"ooVmass", "one over vertice global mass", 0x11, 0x37, 0.1f, 0, &T_ELASTICITY::oovmass},
    {"g", "acceleration g", 0x12, 0x38, 1, 0, &T_ELASTICITY::g},
    {"H angle", "Collision horizontal angle", 0x22, 0x1A, 0.0062831854f, -kPi, &T_ELASTICITY::hangle},
    {"V angle", "Collision vertical angle", 0x23, 0x1B, 0.0031415927f, -kPi / 2, &T_ELASTICITY::vangle},
    {"Strength", "Collision strength", 0x24, 0x1C, 10, 0, &T_ELASTICITY::strength},
    {"Distance", "Collision distance", 0x27, 0x29, 2, 0, &T_ELASTICITY::distance},
    {"Speed", "Collision speed", 0x28, 0x2A, 5, 0, &T_ELASTICITY::speed},
};

t_object *SimObject(T_WORLD_TOOL *tool)
{
    if (tool->world == nullptr) {
        return nullptr;
    }
    t_List &objects = tool->world->root.resource.children;
    t_Node *n = objects.head;
    // A null head is a list that was never set up; a head without a successor is the end marker of
    // an empty one.
    if (n == nullptr || n->succ == nullptr) {
        return nullptr;
    }
    if (reinterpret_cast<t_object *>(n)->collisionkind == 2) {
        n = n->succ;
    }
    // When the skipped object was alone in the world, n now stands on the end marker, which must
    // not be taken for an object.
    return n->succ != nullptr ? reinterpret_cast<t_object *>(n) : nullptr;
}

t_Window *OpenSimWindow(T_WORLD_TOOL *tool)
{
    // The flag allows one window per tool. It is set below, after the last early return, and
    // cleared by ACT_TERMINATE, so a failed opening can be tried again.
    if (tool->config.flags & WTF_ELASTICITY) {
        return nullptr;
    }
    t_object *object = SimObject(tool);
    if (object == nullptr) {
        if (IsWindow(tool->window)) {
            NewMsgBox(tool->window, SKYFORGE_NAME, "Sim needs an object in the world", 0, 0, nullptr);
        }
        return nullptr;
    }
    T_ELASTICITY *record = SimRecord(tool, object);
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (record == nullptr || manager == nullptr || !IsWindow(tool->window)) {
        return nullptr;
    }
    auto *sim = static_cast<T_SIM_WINDOW *>(AllocMemC(sizeof(T_SIM_WINDOW)));
    if (sim == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = 551, init.y = 50, init.w = 277, init.h = 600;
    init.flags = WF_CHILD | WF_CLIP_PARENT | WF_BORDER | WF_TITLE | WF_CLOSE | WF_MOVE;
    init.idcmp = IDCMP_TERMINATE | IDCMP_INTERNAL_REBUILD;
    init.message = SimWindowMsg;
    init.parent = tool->window;
    init.icon_bank = tool->icons;
    t_Window *w = NewToolWindow("Sim", init, sim);
    if (w == nullptr) {
        // No window took over the block, so it is released here. After a successful opening
        // SimWindowMsg frees it on ACT_TERMINATE.
        FreeMem(sim, sizeof(T_SIM_WINDOW));
        return nullptr;
    }
    sim->object = object;
    sim->record = record;
    sim->tool = tool;
    tool->config.flags |= WTF_ELASTICITY;
    for (uint32_t row = 0; row < SIM_ROWS; row++) {
        const T_SIM_ROW &r = SimRows[row];
        const int16_t y = int16_t(20 + 20 * row);
        T_GADGETOBJECTINIT label{};
        label.flags = GADGET_FLAGS_NO_BORDER | GADGET_FLAGS_PASSIVE;
        Make(w, GADGET_TYPE_TEXT, r.label, 0, 13, y, 60, 14, label, kTextColour, r.tip);
        T_GADGETOBJECTINIT bar{};
        bar.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_FIXED_THUMB;
        // The scales in SimRows count on these 1000 steps; another maximum would change the range
        // of values that each slider reaches.
        bar.min = 0, bar.max = 1000, bar.step = 1;
        Make(w, GADGET_TYPE_SCROLLBAR, "My slider", r.slider, 77, y, 100, 14, bar, kTextColour, r.tip);
        T_GADGETOBJECTINIT field{};
        field.max = int32_t(SIM_TEXT);
        field.action = ACT_LMOUSE_DBL;
        // The gadget works on the row's own buffer, where SimWindowMsg later reads the typed
        // number.
        field.data = sim->texts[row];
        field.words[0] = SIM_TEXT;
        Make(w, GADGET_TYPE_STRING, "My String", r.string, 200, y, 60, 16, field, kTextColour, r.tip);
    }
    Make(w, GADGET_TYPE_GROUP, "Mode", 0, 13, 366, 201, 110);
    const char *modes[4] = {"Pivot", "Oriented Elasticity", "Unoriented Elasticity", "Bend+unoriented"};
    const char *tips[4] = {"Select pivot algorithm", "Select oriented elasticity algorithm",
                           "Select unoriented elasticity algorithm", "Select bend+unoriented elasticity algorithm"};
    for (uint32_t k = 0; k < 4; k++) {
        // The four buttons share one item code; the handler tells them apart by the place kept in
        // typedata.
        Make(w, GADGET_TYPE_RADIOBUTTON, modes[k], SIM_MODE, 20, int16_t(382 + 22 * k), 180, 14, {}, kTextColour,
             tips[k]);
    }
    Make(w, GADGET_TYPE_BUTTON, "Crash test", SIM_CRASH_TEST, 13, 492, 116, 25, {}, kCrashColour, "start crash test");
    ShowAll(sim, w);
    return w;
}

uint32_t SimWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    auto *sim = static_cast<T_SIM_WINDOW *>(window->appdata);
    if (sim == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        sim->tool->config.flags &= ~WTF_ELASTICITY;
        // From here on a message that still reaches the window stops at the null test above, which
        // matters because sim is freed next.
        window->appdata = nullptr;
        FreeMem(sim, sizeof(T_SIM_WINDOW));
        RemoveWindow(window);
        return 0;
    case ACT_INTERNAL_REBUILD: {
        // The world may have been replaced, so the object and its record are looked up again
        // before anything is shown; the stored pointers could belong to the former world.
        t_object *object = SimObject(sim->tool);
        T_ELASTICITY *record = object != nullptr ? SimRecord(sim->tool, object) : nullptr;
        if (record == nullptr) {
            // The world went: nothing left to edit.
            SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
            return 0;
        }
        sim->object = object;
        sim->record = record;
        ShowAll(sim, window);
        return 0;
    }
    default:
        break;
    }
    if (message >= ACT_LOOSE_CONTEXT) {
        return 0;
    }
    auto *gadget = static_cast<t_gadget *>(data);
    if (item == SIM_MODE) {
        // Places count from 1, with 0 standing for no gadget: place 2 stores kModes[1], the
        // oriented mode. Other places are ignored.
        const uintptr_t place = gadget != nullptr ? uintptr_t(gadget->typedata) : 0;
        if (place >= 1 && place <= 4) {
            sim->record->mode = kModes[place - 1];
        }
        return 0;
    }
    for (uint32_t row = 0; row < SIM_ROWS; row++) {
        const T_SIM_ROW &r = SimRows[row];
        if (item == r.slider) {
            t_gadget *g = FindGadgetByItemCode(window, item);
            if (g != nullptr && g->type == GADGET_TYPE_SCROLLBAR) {
                const auto *bar = static_cast<T_SCROLLBAR *>(g->typedata);
                // Position 50 on the Ra row gives 50 * 0.01 + 1 = 1.5. Just the text is refreshed
                // afterwards, since the bar already stands where the user put it.
                SetField(sim, row, float(bar->position) * r.scale + r.offset);
                std::snprintf(sim->texts[row], SIM_TEXT, "%3.3f", double(sim->record->*r.field));
            }
            return 0;
        }
        if (item == r.string) {
            // The typed value is not held to the slider's range, and text without a leading number
            // reads as 0. ShowRow then rewrites the text with three decimals and moves the thumb.
            SetField(sim, row, float(std::atof(sim->texts[row])));
            ShowRow(sim, window, row);
            return 0;
        }
    }
    // "Crash test" has no action.
    return 0;
}
