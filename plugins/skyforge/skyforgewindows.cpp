// "Properties", "Preferences", "Viewport options" and the tool's colour selectors.
#include "plugins/skyforge/skyforgewindows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <array>

#include "exec/lists.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "exec/tasks.h"
#include "gadget/colour.h"
#include "gadget/creategadget.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/scrollbar.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/colour.h"
#include "limner/state.h"
#include "selectors/coloursel.h"
#include "plugins/skyforge/skyforgelight.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/sceneservices.h"
#include "vision/vertextable.h"
#include "vision/viewport.h"

namespace {

// NewChildWindow gives every window it makes these flags and this mask. The requester messages are
// in the mask because a colour selector reports back to its owner through them, and PreferencesMsg
// acts on them.
constexpr uint32_t kWindowFlags = WF_CHILD | WF_CLIP_PARENT | WF_BORDER | WF_TITLE | WF_CLOSE | WF_MOVE;
constexpr uint32_t kWindowMask = IDCMP_TERMINATE | IDCMP_KEY | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                                  IDCMP_REQUESTER_PREVIEW | IDCMP_REQUESTER_TERMINATE;
constexpr uint32_t kTextColour = 0xEFF8FF, kBackColour = 0;
constexpr uint32_t kPushTextColour = 0x7FEFF8FF, kPushBackColour = 0x7F000000;
constexpr uint16_t kLevelIcon = 36;
constexpr uint16_t kEscape = 0x1b;
constexpr const char *kViewportOptions = "Viewport options";
constexpr const char *kProperties = "Properties";

// One row ties a check box to bits of the loading options. OpenPreferencesWindow reads the rows to
// show the boxes and PreferencesMsg reads them to store a click, so both follow a change made
// here.
struct Loading {
    uint32_t item, bits;
    bool set;                  // checked sets the bits (else clears them)
    const char *text;
};
// The rows are stacked 14 apart from y 102, so five of them put the weld slider at 172, just
// inside its group, which ends at 188. A sixth row would push the slider over the "Animation"
// group at 192.
constexpr Loading kLoading[] = {
    {PREFS_WELD_VERTICES, 1, true, "Weld vertices"},
    {PREFS_INITIAL_LIGHTING, 2, false, "Initial lighting"},
    {PREFS_COLLISION, 0x14, true, "Build collision database"},
    {PREFS_FILE_OBJECTS, 8, true, "Search for file objects"},
    {PREFS_CUT_BLOCKS, 0x20, true, "Cut in blocks"},
};

// The band tables of the world's objects: the vision module chooses levels by distance
// thresholds, the tool keeps the level each of its eight bands names.
// Made at first use: a plug-in runs nothing at load.
std::map<const t_object *, std::array<uint8_t, PROPS_BANDS>> &ObjectBands()
{
    // The key is the object's address. Closing a single properties window keeps the object's
    // table, so reopening shows the same bands; only CloseAllObjectProps empties the map.
    static std::map<const t_object *, std::array<uint8_t, PROPS_BANDS>> bands;
    return bands;
}


// The small helpers below reach gadgets through this, so a dead window or an absent code turns
// their work into nothing, or into a default result.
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

// The format has to agree with the flag: an int is passed when integer is true, a double
// otherwise. "%d" with false would read the wrong argument type. Text beyond 31 characters is cut.
void SetNumberText(t_Window *window, uint32_t code, const char *format, double value, bool integer)
{
    char text[32];
    if (integer) {
        std::snprintf(text, sizeof(text), format, int(value));
    } else {
        std::snprintf(text, sizeof(text), format, value);
    }
    SetText(window, code, text);
}

// The type is tested before the cast because typedata means different things per gadget: a check
// box keeps its plain on/off value there, not a pointer.
T_SCROLLBAR *Bar(t_Window *window, uint32_t code)
{
    t_gadget *g = Find(window, code);
    return g != nullptr && g->type == GADGET_TYPE_SCROLLBAR ? static_cast<T_SCROLLBAR *>(g->typedata) : nullptr;
}

// The position is held to the bar's own limits, so a value set from outside cannot put the thumb
// beyond its range.
void SetBar(t_Window *window, uint32_t code, int32_t position)
{
    if (T_SCROLLBAR *bar = Bar(window, code)) {
        bar->position = std::clamp(position, bar->minimum, bar->maximum);
    }
}

// Callers that pass the present setting as fallback leave it unchanged when the bar is absent;
// those that pass 0 reset it.
int32_t BarPosition(t_Window *window, uint32_t code, int32_t fallback)
{
    T_SCROLLBAR *bar = Bar(window, code);
    return bar != nullptr ? bar->position : fallback;
}

// For a check box typedata is a truth value stored in a pointer: null is off, anything else is on.
// It must not be dereferenced.
bool Checked(t_Window *window, uint32_t code)
{
    t_gadget *g = Find(window, code);
    return g != nullptr && g->typedata != nullptr;
}

void SetChecked(t_Window *window, uint32_t code, bool on)
{
    if (t_gadget *g = Find(window, code)) {
        g->typedata = reinterpret_cast<void *>(uintptr_t(on ? 1 : 0));
    }
}

// The bar is looked up again by its code to set the position, so the code must lead to this bar
// within the window.
t_gadget *Slider(t_Window *window, const char *name, uint32_t code, int16_t x, int16_t y, uint16_t w, int32_t lo,
                 int32_t hi, int32_t at)
{
    T_GADGETOBJECTINIT bar{};
    bar.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_FIXED_THUMB;
    bar.min = lo, bar.max = hi, bar.step = 1, bar.init_val = std::clamp(at, lo, hi);
    t_gadget *g = MakeWindowGadget(window, GADGET_TYPE_SCROLLBAR, name, code, x, y, w, 14, bar);
    SetBar(window, code, at);
    return g;
}

// The gadget is given the caller's buffer, and the message handler later reads the typed text
// straight from that buffer. It must therefore live as long as the window's data, which is why the
// buffers sit in T_OBJECT_PROPS.
t_gadget *Field(t_Window *window, uint32_t code, char *buffer, uint32_t size, int16_t x, int16_t y, uint16_t w)
{
    T_GADGETOBJECTINIT g{};
    g.max = int32_t(size);
    g.action = ACT_LMOUSE_DBL;
    g.data = buffer;
    g.words[0] = size;
    return MakeWindowGadget(window, GADGET_TYPE_STRING, "My String", code, x, y, w, 16, g);
}

t_Window *NewChildWindow(t_Window *parent, const char *name, int16_t x, int16_t y, uint16_t w, uint16_t h,
                         t_WindowMessage message, void *appdata, T_TEXTURE_BANK *icons)
{
    T_WINDOWOBJINIT init{};
    init.x = x, init.y = y, init.w = w, init.h = h;
    init.flags = kWindowFlags;
    init.idcmp = kWindowMask;
    init.message = message;
    init.parent = parent;
    init.icon_bank = icons;
    return NewToolWindow(name, init, appdata);
}

// Both the flag and the pointer must be there. CurrentLevel, ShowBias, SetBias and PickLevel
// follow lod without a test of their own, so call them only after this has returned true.
bool HasLevels(const t_object *object)
{
    return object != nullptr && (object->flags & OBJF_LOD) && object->lod != nullptr;
}

int32_t CurrentLevel(const t_object *object)
{
    return object->lod->current;
}

void SetObjectFlag(t_object *object, uint32_t bit, bool on)
{
    object->flags = on ? object->flags | bit : object->flags & ~bit;
}

// Copies the object's bias into both the text field's buffer and the slider, so whichever of the
// two was used, the other follows and shows the clamped value.
void ShowBias(t_Window *window, T_OBJECT_PROPS *props)
{
    const int32_t bias = props->object->lod->bias;
    std::snprintf(props->bias, sizeof(props->bias), "%d", int(bias));
    SetBar(window, PROPS_BIAS, bias);
}

void SetBias(T_OBJECT_PROPS *props, int32_t bias)
{
    props->object->lod->bias = std::clamp(bias, -PROPS_BIAS_LIMIT, PROPS_BIAS_LIMIT);
}

// The typed text is clamped, stored in the object's band table and written back, so the field
// shows what was really taken: "12" becomes 7 and a text without digits becomes 0.
void ReadBand(T_OBJECT_PROPS *props, uint32_t k)
{
    const int32_t level = ReadClampedNumber(props->bands[k], 0, 7);
    ObjectLodBands(props->object)[k] = uint8_t(level);
    std::snprintf(props->bands[k], sizeof(props->bands[k]), "%d", int(level));
}

// Remembers the picked entry and, when forcing is on, changes the bias so that this level comes
// out. The current level already contains the bias, so it is taken off first: current 3 with bias
// 1 gives 2, and picking 5 then needs a bias of 3, if the limit allows it.
void PickLevel(T_OBJECT_PROPS *props, uint32_t entry)
{
    const uint32_t levels = CountObjectLevels(props->object);
    // The subtraction is unsigned, so the object must have at least one level; with 0 the limit
    // would wrap to a huge number.
    props->selected = std::min(entry, levels - 1);
    const int32_t s = int32_t(props->selected), c = CurrentLevel(props->object);
    if ((props->tool->config.flags & WTF_FORCE_LOD) && s != c) {
        const int32_t now = c - props->object->lod->bias;
        props->object->lod->current = now;
        SetBias(props, s - now);
    }
}

void RedrawAll(T_WORLD_TOOL *tool)
{
    RefreshAllViewports(tool);
}

}  // namespace

// Makes a window under a live parent and gives it a gadget handler. On a null result appdata still
// belongs to the caller, who has to free it, as OpenObjectProperties does.
t_Window *NewToolWindow(const char *name, T_WINDOWOBJINIT &init, void *appdata)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr || !IsWindow(init.parent)) {
        return nullptr;
    }
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(name), &init));
    if (window == nullptr) {
        return nullptr;
    }
    // Gadgets are created through this handler, so a window that could not get one is removed
    // again rather than returned half made.
    if (NewGadgetHandler(window) == nullptr) {
        RemoveWindow(window);
        return nullptr;
    }
    window->appdata = appdata;
    return window;
}

// The caller's extra values are taken as a copy, then type, code, place, size and icon are
// overwritten. Only the other fields, such as flags, limits and data, get through from the caller.
t_gadget *MakeWindowGadget(t_Window *window, uint16_t type, const char *name, uint32_t code, int16_t x, int16_t y,
                           uint16_t w, uint16_t h, T_GADGETOBJECTINIT extra)
{
    T_GADGETOBJECTINIT g = extra;
    g.type = type;
    g.item_code = code;
    g.x = x, g.y = y;
    g.base_width = w, g.base_height = h;
    g.icon = NO_ICON;
    // Coloured as made: several of a radio group share the code.
    if (t_gadget *made = CreateGadget(window, name, g)) {
        const bool push = type == GADGET_TYPE_BUTTON;
        SetGadgetColours(made, push ? kPushTextColour : kTextColour, push ? kPushBackColour : kBackColour);
    }
    // The result comes from a lookup by code, not from the creation. Code 0 gives null even though
    // the gadget was made, and where several gadgets share a code the one returned need not be the
    // new one.
    return code != 0 ? FindGadgetByItemCode(window, code) : nullptr;
}

// Skips leading blanks, takes one sign and reads digits up to the first other character, so "
// -12x" gives -12. Null, empty text or a lone sign count as 0, which is then clamped too: with
// limits 1 to 7 the result is 1.
int32_t ReadClampedNumber(const char *text, int32_t lo, int32_t hi)
{
    if (text == nullptr) {
        return std::clamp(0, lo, hi);
    }
    const char *c = text;
    while (*c == ' ') {
        c++;
    }
    bool negative = false;
    if (*c == '-' || *c == '+') {
        negative = *c == '-';
        c++;
    }
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*c)); c++) {
        // The cap of 2^40 is applied at every digit, so the next multiplication by ten cannot
        // overflow 64 bits. It still lies beyond any 32-bit limit, so an overlong number ends at
        // lo or hi.
        value = std::min<int64_t>(value * 10 + (*c - '0'), int64_t(1) << 40);   // many digits stay large
    }
    return int32_t(std::clamp<int64_t>(negative ? -value : value, lo, hi));
}

// Returns the object's eight bands, making them at the first request. Map entries do not move when
// others are added, so the pointer holds until CloseAllObjectProps clears the map.
uint8_t *ObjectLodBands(t_object *object)
{
    auto &bands = ObjectBands();
    auto found = bands.find(object);
    if (found == bands.end()) {
        std::array<uint8_t, PROPS_BANDS> fresh{};
        const uint32_t levels = CountObjectLevels(object);
        for (uint32_t k = 0; k < PROPS_BANDS; k++) {
            // Each band starts with its own level, and the bands past the last level share that
            // one: three levels give 0, 1, 2, 2, 2, 2, 2, 2. The object needs at least one level
            // here, since levels - 1 is unsigned.
            fresh[k] = uint8_t(std::min(k, levels - 1));
        }
        found = bands.emplace(object, fresh).first;
    }
    return found->second.data();
}

// ---- object properties --------------------------------------------------------------------

t_Window *OpenObjectProperties(T_WORLD_TOOL *tool, t_object *object)
{
    if (object == nullptr) {
        return nullptr;
    }
    auto *props = static_cast<T_OBJECT_PROPS *>(AllocMemC(sizeof(T_OBJECT_PROPS)));
    if (props == nullptr) {
        return nullptr;
    }
    t_Window *w = NewChildWindow(tool->window, kProperties, 164, 118, 164, 357, ObjectPropsMsg, props, tool->icons);
    if (w == nullptr) {
        // No window took over the data, so it is freed here, with the same size it was allocated
        // with.
        FreeMem(props, sizeof(T_OBJECT_PROPS));
        return nullptr;
    }
    props->tool = tool;
    props->object = object;
    w->subtitle = object->resource.resource.node.name;
    // An object without levels gets the same gadgets, but its band and bias texts are not filled
    // in, and ObjectPropsMsg ignores those gadgets for it.
    const bool lod = HasLevels(object);
    if (lod) {
        const uint8_t *table = ObjectLodBands(object);
        for (uint32_t k = 0; k < PROPS_BANDS; k++) {
            std::snprintf(props->bands[k], sizeof(props->bands[k]), "%d", table[k]);
        }
        std::snprintf(props->bias, sizeof(props->bias), "%d", int(object->lod->bias));
    }
    MakeWindowGadget(w, GADGET_TYPE_GROUP, "Shadow", 0, 4, 4, 150, 40);
    MakeWindowGadget(w, GADGET_TYPE_CHECK_BOX, "Cast", PROPS_CAST, 10, 20, 60, 14);
    MakeWindowGadget(w, GADGET_TYPE_CHECK_BOX, "Receive", PROPS_RECEIVE, 80, 20, 70, 14);
    MakeWindowGadget(w, GADGET_TYPE_GROUP, "Detail levels", 0, 4, 48, 150, 280);
    MakeWindowGadget(w, GADGET_TYPE_CHECK_BOX, "Frozen", PROPS_FROZEN, 10, 62, 70, 14);
    MakeWindowGadget(w, GADGET_TYPE_TEXT, "0   1  2   3  4   5   6  7", 0, 10, 80, 140, 14);
    for (uint32_t k = 0; k < PROPS_BANDS; k++) {
        // Each field's code is PROPS_BAND plus its band number, from which ObjectPropsMsg gets the
        // band back. The eight codes from PROPS_BAND on must stay free of other gadgets.
        Field(w, PROPS_BAND + k, props->bands[k], sizeof(props->bands[k]), int16_t(8 + 18 * k), 96, 17);
    }
    T_GADGETOBJECTINIT list{};
    list.icon_bank = tool->icons;
    MakeWindowGadget(w, GADGET_TYPE_LIST_BOX, "LODList", PROPS_LODLIST, 10, 116, 138, 110, list);
    MakeWindowGadget(w, GADGET_TYPE_BUTTON, "Add", 1, 10, 230, 44, 16);
    MakeWindowGadget(w, GADGET_TYPE_BUTTON, "Del", 2, 56, 230, 40, 16);
    MakeWindowGadget(w, GADGET_TYPE_BUTTON, "Properties", 3, 98, 230, 50, 16);
    Slider(w, "Bias", PROPS_BIAS, 10, 254, 100, -PROPS_BIAS_LIMIT, PROPS_BIAS_LIMIT, lod ? object->lod->bias : 0);
    Field(w, PROPS_BIAS_FIELD, props->bias, sizeof(props->bias), 114, 252, 34);
    MakeWindowGadget(w, GADGET_TYPE_CHECK_BOX, "Force selected lod", PROPS_FORCE, 10, 276, 138, 14);
    // The object stores what it does not do, so the box is the inverse of the flag: checked means
    // OBJECT_NO_CAST is clear. The "Receive" box works the same way, and ObjectPropsMsg inverts
    // both again.
    SetChecked(w, PROPS_CAST, !(object->flags & OBJECT_NO_CAST));
    SetChecked(w, PROPS_RECEIVE, !(object->flags & OBJECT_NO_RECEIVE));
    SetChecked(w, PROPS_FROZEN, (object->flags & OBJF_FROZEN) != 0);
    // Forcing is a setting of the tool, not of this object, so a properties window opened for
    // another object starts with the same state.
    SetChecked(w, PROPS_FORCE, (tool->config.flags & WTF_FORCE_LOD) != 0);
    RefreshLodList(w, object);
    return w;
}

// Builds one line per level with its number, the object's name and its memory, hands the lines to
// the list box and then frees its own list. An object without levels leaves the box with no lines.
void RefreshLodList(t_Window *window, t_object *object)
{
    t_gadget *list = Find(window, PROPS_LODLIST);
    if (list == nullptr || object == nullptr) {
        return;
    }
    t_List names;
    InitList(&names, "LODList", DelNameNode, 0);
    if (HasLevels(object)) {
        const int32_t current = object->lod->current;
        const uint32_t levels = CountObjectLevels(object);
        for (uint32_t i = 0; i < levels; i++) {
            // The object is really switched to each level in turn so that GetObjectInfo measures
            // that level. This changes the object while the loop runs, so the level has to be put
            // back afterwards.
            SetObjectLOD(object, i);
            T_DOBJECT_INFO info{};
            GetObjectInfo(object, &info, 0);
            char text[160];
            std::snprintf(text, sizeof(text), "%d %s (%lu)", int(i), object->resource.resource.node.name,
                          static_cast<unsigned long>(info.memory));
            NewNameTail(&names, text, nullptr);
        }
        // SetObjectLOD takes an unsigned level, so a negative current level is raised to 0 for the
        // call. The next line then restores the exact old number: -1 selects level 0 but is stored
        // as -1 again.
        SetObjectLOD(object, uint32_t(std::max(current, 0)));
        object->lod->current = current;
    }
    RefreshListBoxEntries(&names, list);
    EmptyList(&names, 0);
    T_LIST_BOX *box = GetListBox(list);
    // The last node of the list has no successor and only marks the end, so the walk stops before
    // treating it as an entry.
    for (t_Node *n = box != nullptr ? box->contents.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *entry = reinterpret_cast<T_LISTBOX_ENTRY *>(n);
        entry->source = nullptr;
        entry->iconbank = window->iconbank;
        entry->icon = kLevelIcon;
    }
}

// Closing messages come first, then the three flags that any object has, and last the gadgets that
// need detail levels. What data points to depends on the message: a key record for ACT_KEY, a
// gadget further down.
uint32_t ObjectPropsMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    auto *props = static_cast<T_OBJECT_PROPS *>(window->appdata);
    if (props == nullptr) {
        return 0;
    }
    if (message == ACT_TERMINATE) {
        CloseObjectProps(window);
        return 0;
    }
    if (message == ACT_KEY) {
        if (data != nullptr && static_cast<T_KEY_MSG *>(data)->code == kEscape) {
            CloseObjectProps(window);
        }
        return 0;
    }
    if (message >= ACT_LOOSE_CONTEXT) {
        return 0;
    }
    auto *gadget = static_cast<t_gadget *>(data);
    t_object *object = props->object;
    T_WORLD_TOOL *tool = props->tool;
    switch (item) {
    case PROPS_CAST:
        SetObjectFlag(object, OBJECT_NO_CAST, !Checked(window, PROPS_CAST));
        return 0;
    case PROPS_RECEIVE:
        SetObjectFlag(object, OBJECT_NO_RECEIVE, !Checked(window, PROPS_RECEIVE));
        return 0;
    case PROPS_FROZEN:
        SetObjectFlag(object, OBJF_FROZEN, Checked(window, PROPS_FROZEN));
        return 0;
    default:
        break;
    }
    // Everything below follows object->lod, so an object without levels has to leave here.
    if (!HasLevels(object)) {
        return 0;
    }
    if (item >= PROPS_BAND && item < PROPS_BAND + PROPS_BANDS) {
        ReadBand(props, item - PROPS_BAND);
        RedrawAll(tool);
        return 0;
    }
    switch (item) {
    case PROPS_LODLIST: {
        T_LIST_BOX *box = GetListBox(Find(window, PROPS_LODLIST));
        // A negative entry means nothing is selected; cast to unsigned it would become a huge
        // index and PickLevel would choose the last level.
        if (box == nullptr || box->current < 0) {
            return 0;
        }
        PickLevel(props, uint32_t(box->current));
        ShowBias(window, props);
        RedrawAll(tool);
        return 0;
    }
    case PROPS_BIAS:
        SetBias(props, BarPosition(window, PROPS_BIAS, 0));
        ShowBias(window, props);
        RedrawAll(tool);
        return 0;
    case PROPS_BIAS_FIELD:
        SetBias(props, ReadClampedNumber(props->bias, -PROPS_BIAS_LIMIT, PROPS_BIAS_LIMIT));
        ShowBias(window, props);
        RedrawAll(tool);
        return 0;
    case PROPS_FORCE:
        // Only the mouse release counts, so the other messages of the same click do not work out
        // the bias again.
        if (gadget == nullptr || message != ACT_LMOUSE_UP) {
            return 0;
        }
        if (Checked(window, PROPS_FORCE)) {
            tool->config.flags |= WTF_FORCE_LOD;
            SetBias(props, int32_t(props->selected) - CurrentLevel(object));
        } else {
            tool->config.flags &= ~WTF_FORCE_LOD;
            SetBias(props, ReadClampedNumber(props->bias, -PROPS_BIAS_LIMIT, PROPS_BIAS_LIMIT));
        }
        ShowBias(window, props);
        RedrawAll(tool);
        return 0;
    default:
        // "Add", "Del" and "Properties" have no action.
        return 0;
    }
}

// The message function tells what kind of window this is, and so that appdata really is a
// T_OBJECT_PROPS. Any other window is left alone.
void CloseObjectProps(t_Window *window)
{
    if (!IsWindow(window) || window->message != ObjectPropsMsg) {
        return;
    }
    FreeMem(window->appdata, sizeof(T_OBJECT_PROPS));
    // Cleared before the window is removed, so a message that arrives during removal finds no data
    // and ObjectPropsMsg returns at once.
    window->appdata = nullptr;
    RemoveWindow(window);
}

void CloseAllObjectProps(T_WORLD_TOOL *tool)
{
    if (IsWindow(tool->window)) {
        for (t_Node *n = tool->window->children.head; n != nullptr && n->succ != nullptr;) {
            // The successor is fetched first because closing the child takes it off the list being
            // walked.
            t_Node *next = n->succ;
            auto *child = reinterpret_cast<t_Window *>(n);
            if (child->message == ObjectPropsMsg) {
                CloseObjectProps(child);
            }
            n = next;
        }
    }
    // Done even when the tool's window is gone. Pointers obtained from ObjectLodBands are invalid
    // from here on, and later requests start again with default bands.
    ObjectBands().clear();
}

// ---- preferences and viewport options -----------------------------------------------------------

t_Window *OpenPreferencesWindow(T_WORLD_TOOL *tool)
{
    // The flag stands for an open window, so a second request returns null instead of the existing
    // one. RemoveOptionWindow clears the flag, and every way of closing has to go through it.
    if (tool->config.flags & WTF_PREFERENCES) {
        return nullptr;
    }
    T_WORLD_TOOL_CONFIG &c = tool->config;
    // A stored speed of 0 is raised to 1, the lowest value the speed slider can show.
    if (c.animationspeed == 0) {
        c.animationspeed = 1;
    }
    t_Window *w = NewChildWindow(tool->window, "Preferences", 20, 60, 220, 235, PreferencesMsg, tool, tool->icons);
    if (w == nullptr) {
        return nullptr;
    }
    c.flags |= WTF_PREFERENCES;
    tool->preferences = w;
    MakeWindowGadget(w, GADGET_TYPE_GROUP, "Lines size", 0, 4, 4, 210, 60);
    MakeWindowGadget(w, GADGET_TYPE_TEXT, "Normals", 3, 10, 20, 50, 14);
    Slider(w, "Normals", PREFS_NORMALS, 62, 20, 110, 1, 255, c.normalslength);
    MakeWindowGadget(w, GADGET_TYPE_TEXT, "", PREFS_NORMALS_TEXT, 176, 20, 34, 14);
    MakeWindowGadget(w, GADGET_TYPE_TEXT, "Axis", 5, 10, 38, 50, 14);
    Slider(w, "Axis", PREFS_AXIS, 62, 38, 110, 1, 64, c.axislength);
    MakeWindowGadget(w, GADGET_TYPE_TEXT, "", PREFS_AXIS_TEXT, 176, 38, 34, 14);
    // The swatch shows the colour its selector edits.
    IntToRGBA(c.normalscolour, &tool->toolrgba[1]);
    RGBToHSI(&tool->toolrgba[1], &tool->toolhsi[1]);
    T_COLOUR_GADGET swatch{&tool->toolrgba[1], &tool->toolhsi[1], 0, 0};
    T_GADGETOBJECTINIT colour{};
    colour.data = &swatch;
    MakeWindowGadget(w, GADGET_TYPE_TEXT, "Normals colour", 0, 10, 68, 120, 14);
    MakeWindowGadget(w, GADGET_TYPE_COLOUR_FLAT, "Normals colour", PREFS_COLOUR, 134, 68, 76, 14, colour);
    MakeWindowGadget(w, GADGET_TYPE_GROUP, "Loading options", 0, 4, 88, 210, 100);
    int16_t y = 102;
    for (const Loading &l : kLoading) {
        MakeWindowGadget(w, GADGET_TYPE_CHECK_BOX, l.text, l.item, 10, y, 196, 12);
        // All bits of a row must be set to count as on: with options 0x10 the collision row, 0x14,
        // shows unchecked. A reversed row is checked only when none of its bits is set.
        const bool bits = (c.loadingoptions & l.bits) == l.bits;
        SetChecked(w, l.item, l.set ? bits : (c.loadingoptions & l.bits) == 0);
        y = int16_t(y + 14);
    }
    // The slider counts thousandths of the threshold, and the added half rounds to the nearest:
    // 0.25 becomes 250. PREFS_WELD in PreferencesMsg turns the position back by multiplying with
    // 0.001.
    Slider(w, "Weld", PREFS_WELD, 10, y, 130, 0, 10000, int32_t(c.loadingthreshold * 1000.0f + 0.5f));
    MakeWindowGadget(w, GADGET_TYPE_TEXT, "", PREFS_WELD_TEXT, 144, y, 66, 14);
    MakeWindowGadget(w, GADGET_TYPE_GROUP, "Animation", 0, 4, 192, 210, 36);
    MakeWindowGadget(w, GADGET_TYPE_TEXT, "Speed", 9, 10, 208, 40, 14);
    Slider(w, "Speed", PREFS_SPEED, 52, 208, 120, 1, 60, c.animationspeed);
    MakeWindowGadget(w, GADGET_TYPE_TEXT, "", PREFS_SPEED_TEXT, 176, 208, 34, 14);
    SetNumberText(w, PREFS_NORMALS_TEXT, "%d", c.normalslength, true);
    SetNumberText(w, PREFS_AXIS_TEXT, "%d", c.axislength, true);
    SetNumberText(w, PREFS_WELD_TEXT, "%2.4f", c.loadingthreshold, false);
    SetNumberText(w, PREFS_SPEED_TEXT, "%d", c.animationspeed, true);
    if (tool->setup != nullptr) {
        AddToolSetupObject(tool->setup, w, 0, 13);
    }
    return w;
}

// Opens the options as a child of the viewport's own window, not of the tool's. Without a viewport
// or a live window for it the result is null.
t_Window *OpenViewportOptions(T_WORLD_TOOL *tool)
{
    T_VIEWPORT *viewport = tool->viewport;
    t_Window *view = viewport != nullptr ? WorldViewWindow(viewport) : nullptr;
    if (!IsWindow(view)) {
        return nullptr;
    }
    // An open options window is found by its name among the view's children and returned as it is.
    // The name must therefore be the same constant that the window is created with.
    if (t_Node *n = FindNode(view->children.head, kViewportOptions); n != nullptr && n->succ != nullptr) {
        return reinterpret_cast<t_Window *>(n);
    }
    // This window shares PreferencesMsg with the preferences window, so the item codes of the two
    // must not overlap.
    t_Window *w = NewChildWindow(view, kViewportOptions, 20, 50, 145, 172, PreferencesMsg, tool, tool->icons);
    if (w == nullptr) {
        return nullptr;
    }
    MakeWindowGadget(w, GADGET_TYPE_GROUP, "Real time lighting modes", 0, 4, 4, 135, 96);
    const char *modes[] = {"None", "Diffuse", "Specular", "Diffuse+Specular", "Automatic"};
    int16_t y = 20;
    for (const char *mode : modes) {
        MakeWindowGadget(w, GADGET_TYPE_RADIOBUTTON, mode, VPOPT_LIGHTING, 10, y, 125, 14);
        y = int16_t(y + 15);
    }
    const int8_t lighting = viewport->config->lightingmode;
    // The five buttons share one code and are told apart by index, which is the lighting mode: 0
    // is "None", 4 is "Automatic". A stored mode outside that range selects the nearest end.
    SelectRadioIndex(w, VPOPT_LIGHTING, uint32_t(std::clamp<int32_t>(lighting, 0, 4)));
    MakeWindowGadget(w, GADGET_TYPE_GROUP, "LOD Bias", 0, 4, 104, 135, 40);
    MakeWindowGadget(w, GADGET_TYPE_TEXT, "", VPOPT_MODELS_TEXT, 10, 118, 120, 14);
    Slider(w, "LOD Bias", VPOPT_BIAS, 10, 134, 125, -PROPS_BIAS_LIMIT, PROPS_BIAS_LIMIT, viewport->config->lodbias);
    SetNumberText(w, VPOPT_MODELS_TEXT, "Models: %d", viewport->config->lodbias, true);
    return w;
}

namespace {

// Serves both windows that use PreferencesMsg. Only the preferences window has a flag and a
// pointer in the tool to reset; the viewport options are simply removed.
void RemoveOptionWindow(t_Window *window, T_WORLD_TOOL *tool)
{
    if (window == tool->preferences) {
        tool->config.flags &= ~WTF_PREFERENCES;
        tool->preferences = nullptr;
    }
    RemoveWindow(window);
}

// Packs one of the tool's working colours into the configuration: 0 is the clear colour, 1 the
// normals colour. Clamping works on a copy, so the colour a selector may still be editing is not
// altered.
void TakeToolColour(T_WORLD_TOOL *tool, uint32_t which)
{
    T_RGBA c = tool->toolrgba[which];
    ClampRGBA(&c);
    (which == 0 ? tool->config.clearcolour : tool->config.normalscolour) = GetConstantTRGBA(&c);
}

}  // namespace

// Handles the gadgets of both the preferences and the viewport options, plus the replies of the
// normals colour selector. Changes go straight into the tool's configuration, so there is nothing
// to confirm or undo on closing.
uint32_t PreferencesMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    auto *tool = static_cast<T_WORLD_TOOL *>(window->appdata);
    if (tool == nullptr) {
        return 0;
    }
    T_WORLD_TOOL_CONFIG &c = tool->config;
    switch (message) {
    case ACT_TERMINATE:
        RemoveOptionWindow(window, tool);
        return 0;
    case ACT_KEY:
        if (data != nullptr && static_cast<T_KEY_MSG *>(data)->code == kEscape) {
            RemoveOptionWindow(window, tool);
        }
        return 0;
    case ACT_REQUESTER_OK:
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_TERMINATE:
    case ACT_REQUESTER_PREVIEW:
        // The item is the number OpenToolColourSelector gave the selector, and 1 is the normals
        // colour. Whether it ends by OK, cancel or closing, the colour then in toolrgba[1] is
        // taken.
        if (item == 1) {
            // A preview comes while the selector is still open, so the flag is cleared only by the
            // other three messages.
            if (message != ACT_REQUESTER_PREVIEW) {
                c.flags &= ~WTF_NORMALS_SELECTOR;
            }
            TakeToolColour(tool, 1);
            RedrawAll(tool);
        }
        return 0;
    default:
        break;
    }
    if (message >= ACT_LOOSE_CONTEXT) {
        return 0;
    }
    auto *gadget = static_cast<t_gadget *>(data);
    for (const Loading &l : kLoading) {
        if (item == l.item) {
            const bool on = Checked(window, item);
            // For a reversed row the condition is turned round: checking "Initial lighting" clears
            // its bit and unchecking sets it.
            SetFlagsFromCondition(&c.loadingoptions, l.set ? on : !on, l.bits);
            return 0;
        }
    }
    switch (item) {
    case PREFS_NORMALS: {
        const int32_t v = BarPosition(window, item, c.normalslength);
        c.normalslength = int16_t(v);
        SetNumberText(window, PREFS_NORMALS_TEXT, "%d", v, true);
        // The same slider sets the alpha test reference.
        SetAlphaTestReferenceValue(uint8_t(v & 0xFF));
        RedrawAll(tool);
        return 0;
    }
    case PREFS_AXIS: {
        const int32_t v = BarPosition(window, item, c.axislength);
        c.axislength = int16_t(v);
        SetNumberText(window, PREFS_AXIS_TEXT, "%d", v, true);
        RedrawAll(tool);
        return 0;
    }
    case PREFS_SPEED: {
        c.animationspeed = uint16_t(std::max(1, BarPosition(window, item, c.animationspeed)));
        // The speed is stored even without a world; only the scene call needs one.
        if (tool->world != nullptr) {
            SetSceneAnimSpeed(tool->world, float(c.animationspeed));
        }
        SetNumberText(window, PREFS_SPEED_TEXT, "%d", c.animationspeed, true);
        return 0;
    }
    case PREFS_WELD:
        c.loadingthreshold = float(BarPosition(window, item, 0)) * 0.001f;
        SetNumberText(window, PREFS_WELD_TEXT, "%2.4f", c.loadingthreshold, false);
        return 0;
    case PREFS_COLOUR:
        if (message == ACT_LMOUSE_UP) {
            OpenToolColourSelector(window, tool, 1);
        } else if (message == ACT_LMOUSE_DROP) {
            // Another swatch dropped on it: its colour is taken at once.
            TakeToolColour(tool, 1);
            RedrawAll(tool);
        }
        return 0;
    case VPOPT_LIGHTING:
        // The gadget's typedata counts the choices from 1 while the modes count from 0, hence the
        // subtraction: a value of 4 selects mode 3, "Diffuse+Specular".
        if (gadget != nullptr && message == ACT_LMOUSE_UP && tool->viewport != nullptr) {
            // The stored mode of the configuration stays.
            SetViewPortLightingMode(tool->viewport, int32_t(uintptr_t(gadget->typedata)) - 1);
            RedrawAll(tool);
        }
        return 0;
    case VPOPT_BIAS:
        if (tool->viewport != nullptr) {
            const int32_t v = BarPosition(window, item, 0);
            tool->viewport->config->lodbias = int8_t(v);
            SetNumberText(window, VPOPT_MODELS_TEXT, "Models: %d", v, true);
            RedrawAll(tool);
        }
        return 0;
    default:
        return 0;
    }
}

// Loads the stored colour into the tool's working copies and opens a selector on them. The
// selector gets pointers into the tool, and the owner window receives its messages with which as
// the item.
t_Window *OpenToolColourSelector(t_Window *window, T_WORLD_TOOL *tool, uint32_t which)
{
    // The number indexes the two-colour arrays below, so anything above 1 is refused first.
    if (which > 1) {
        return nullptr;
    }
    IntToRGBA(which == 0 ? tool->config.clearcolour : tool->config.normalscolour, &tool->toolrgba[which]);
    RGBToHSI(&tool->toolrgba[which], &tool->toolhsi[which]);
    T_COLOURSEL_INIT init{};
    init.owner = window;
    init.colour = &tool->toolrgba[which];
    init.hsi = &tool->toolhsi[which];
    init.mode = 3;
    init.item = which;
    init.name = which == 0 ? "Background colour" : "Normals colour";
    t_Window *selector = AddColourSelector(&init);
    if (selector == nullptr) {
        return nullptr;
    }
    // Only the normals selector is tracked by a flag; PreferencesMsg clears it when that selector
    // ends.
    if (which == 1) {
        tool->config.flags |= WTF_NORMALS_SELECTOR;
    }
    if (tool->setup != nullptr) {
        AddToolSetupObject(tool->setup, selector, 0, uint16_t(14 + which));
    }
    return selector;
}

// ---- smoothing groups ----------------------------------------------------------------------------

namespace {

// A queue function receives nothing but its table, so the mask and the counter are kept here for
// QueueIfInGroups. The mask is copied once at the start of a filter.
uint32_t filtermask = 0;
uint32_t facesqueued = 0;
bool filtering = false;

// Stands in for QueueVertexTable while the filter is on. A table with no groups is always queued,
// others need one group in common: with mask 0x5 a table of 0x2 is skipped and one of 0x6 is
// queued, as both have 0x4.
void QueueIfInGroups(t_vt *table)
{
    if (table->values[0] != 0 && (table->values[0] & filtermask) == 0) {
        return;
    }
    facesqueued += table->facecount;
    QueueVertexTable(table);
}

// Data serves only as a switch: non-null puts the filter in, null takes it out. Just the expected
// function is replaced, so tables with some other queue function stay untouched and a repeated
// call changes nothing.
void SwapQueue(t_vt *table, void *data)
{
    const bool on = data != nullptr;
    if (on && table->queue == QueueVertexTable) {
        table->queue = QueueIfInGroups;
    } else if (!on && table->queue == QueueIfInGroups) {
        table->queue = QueueVertexTable;
    }
}

// Button n stands for bit n - 1 of the mask, so SMOOTH_GROUPS cannot go beyond the mask's 32 bits.
void ShowSmoothButtons(t_Window *window, uint32_t mask)
{
    for (uint32_t n = 1; n <= SMOOTH_GROUPS; n++) {
        if (t_gadget *g = Find(window, n)) {
            g->flags = (mask & (1u << (n - 1))) ? g->flags | GADGET_FLAGS_PRESSED : g->flags & ~GADGET_FLAGS_PRESSED;
        }
    }
}

}  // namespace

// The flag set here both blocks a second window and switches the filter on, because
// BeginSmoothGroupFilter tests it. That is why the viewports are redrawn as soon as the window is
// ready.
t_Window *OpenSmoothGroups(T_WORLD_TOOL *tool)
{
    if (tool->config.flags & WTF_SMOOTH_GROUPS) {
        return nullptr;
    }
    t_Window *w = NewChildWindow(tool->window, "Select smooth groups", 183, 103, 182, 132, SmoothGroupsMsg, tool,
                                 tool->icons);
    if (w == nullptr) {
        return nullptr;
    }
    tool->config.flags |= WTF_SMOOTH_GROUPS;
    for (uint32_t n = 1; n <= SMOOTH_GROUPS; n++) {
        char label[4];
        std::snprintf(label, sizeof(label), "%u", n);
        // Eight buttons to a row, 22 apart: group 10 has index 9, so column 1 and row 1, at x 24
        // and y 26.
        const int16_t x = int16_t(2 + 22 * ((n - 1) % 8)), y = int16_t(4 + 22 * ((n - 1) / 8));
        T_GADGETOBJECTINIT g{};
        g.flags = GADGET_FLAGS_PUSH;
        MakeWindowGadget(w, GADGET_TYPE_BUTTON, label, n, x, y, 18, 18, g);
    }
    MakeWindowGadget(w, GADGET_TYPE_BUTTON, "All", SMOOTH_ALL, 2, 94, 50, 16);
    MakeWindowGadget(w, GADGET_TYPE_BUTTON, "Invert", SMOOTH_INVERT, 56, 94, 50, 16);
    ShowSmoothButtons(w, tool->config.smoothmask);
    if (tool->setup != nullptr) {
        AddToolSetupObject(tool->setup, w, 0, 16);
    }
    RedrawAll(tool);
    return w;
}

uint32_t SmoothGroupsMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    auto *tool = static_cast<T_WORLD_TOOL *>(window->appdata);
    if (tool == nullptr) {
        return 0;
    }
    if (message == ACT_TERMINATE) {
        // The flag goes before the redraw, so the viewports are drawn without the filter. The mask
        // stays in the configuration and is shown again the next time the window opens.
        tool->config.flags &= ~WTF_SMOOTH_GROUPS;
        window->appdata = nullptr;
        RemoveWindow(window);
        RedrawAll(tool);
        return 0;
    }
    (void)data;
    if (message != ACT_LMOUSE_UP) {
        return 0;
    }
    uint32_t &mask = tool->config.smoothmask;
    if (item >= 1 && item <= SMOOTH_GROUPS) {
        // Flips just one group: button 3 toggles 0x4 and leaves the others as they are.
        mask ^= 1u << (item - 1);
    } else if (item == SMOOTH_ALL) {
        mask = ~0u;
    } else if (item == SMOOTH_INVERT) {
        mask = ~mask;
    } else {
        return 0;
    }
    ShowSmoothButtons(window, mask);
    RedrawAll(tool);
    return 0;
}

// Copies the chosen mask and swaps the queue function of the scene's tables. Call
// EndSmoothGroupFilter with the same scene after queueing, or the tables keep filtering.
void BeginSmoothGroupFilter(T_WORLD_TOOL *tool, t_scene *scene)
{
    // Reset before the early return, so the count reads 0 when no filter is active instead of
    // repeating the previous one.
    facesqueued = 0;
    if (scene == nullptr || !(tool->config.flags & WTF_SMOOTH_GROUPS)) {
        return;
    }
    filtermask = tool->config.smoothmask;
    filtering = true;
    ApplyFuncToObjectTreeVTList(&scene->root, SwapQueue, scene);
}

void EndSmoothGroupFilter(t_scene *scene)
{
    // The module's own flag is tested, not the tool's: should the window be closed between the two
    // calls, the tables still get their normal function back.
    if (filtering && scene != nullptr) {
        ApplyFuncToObjectTreeVTList(&scene->root, SwapQueue, nullptr);
    }
    filtering = false;
}

// Counts the faces of the tables that passed the filter since the last BeginSmoothGroupFilter. The
// number stays readable after the filter has ended.
uint32_t SmoothGroupFacesQueued()
{
    return facesqueued;
}

// The kind of window is recognised by its message function, so a new kind of small window has to
// be added to this list to be counted among them. A dead window gives false before its fields are
// read.
bool IsSmallToolWindow(const t_Window *window)
{
    return IsWindow(window) && (window->message == ObjectPropsMsg || window->message == PreferencesMsg ||
                                window->message == SmoothGroupsMsg || window->message == SimWindowMsg ||
                                window->message == SummaryWindowMsg ||
                                window->message == PositionWindowMsg);
}
