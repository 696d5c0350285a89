// The plug-in build's "Spatial Walker" window: the spatial sound module's entries, rooms,
// sounds and sources as a page and a small plan of where they are; a double click keys a
// sound or a source on or off.
#ifdef ZVX_PLUGIN_BUILD
#include <cstring>
#include <iterator>

#include "exec/resources.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "geodex/matrix.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/clip.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "spatial/spatial.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walker.h"

namespace {

// The walker is set on and cleared from these resource types, while Listed searches the matching
// lists of the spatial module.
constexpr uint16_t kTypes[] = {RT_SPATIAL_ENTRIES, RT_SPATIAL_ROOMS, RT_SPATIAL_SOUNDS, RT_SPATIAL_SOURCES};
// Blue, green and black, opaque: the drawing layer's colours carry their alpha.
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kFirstAxis = kOpaque | 0xFF, kSecondAxis = kOpaque | 0xFF00, kMarks = kOpaque;
// Lengths in pixels: an axis runs 30 from the centre, and its arrowhead starts 25 along it and 5
// to either side.
constexpr int16_t kAxis = 30, kArrowBack = 25, kArrowSide = 5;
constexpr int16_t kMarkHigh = 10, kMarkWide = 5;
// Far more members than a plan can show legibly: the walk stops there.
constexpr uint32_t kMostMarks = 100000;
// The degree sign in UTF-8, passed as its own %s argument so that no letter or digit after it can
// run into the hex escapes.
constexpr const char *kDegree = "\xC2\xB0";

// Gives null for no view or for another walker's record. The cast relies on the view lying at the
// start of T_SPATIAL_WALKER.
T_SPATIAL_WALKER *RecordOf(t_Window *window)
{
    T_WALKER_VIEW *view = WalkerViewOf(window);
    return view != nullptr && view->handler.node.type == WALKER_SPATIAL ? reinterpret_cast<T_SPATIAL_WALKER *>(view)
                                                                       : nullptr;
}

t_List *const kLists[] = {&_SpatialBase.entries, &_SpatialBase.rooms, &_SpatialBase.sounds, &_SpatialBase.sources};

// Looks the node up in the module's four lists. The callback, the page and the plan each ask this
// before they read the node's type.
bool Listed(const void *node)
{
    for (t_List *list : kLists) {
        if (list->head != nullptr && IsInWalkerList(list, static_cast<const t_Node *>(node))) {
            return true;
        }
    }
    return false;
}

// Tells apart the nodes named "Spatials" and "Sources", which carry the sound and source types but
// are not read as a t_Sound or a t_Source. A node without a name matches nothing.
bool Named(const void *node, const char *name)
{
    const char *n = static_cast<const t_Node *>(node)->name;
    return n != nullptr && std::strcmp(n, name) == 0;
}

// A null node and a node without a name both give an empty string, so the result can go straight
// to %s.
const char *NameOf(const void *node)
{
    const char *n = node != nullptr ? static_cast<const t_Node *>(node)->name : nullptr;
    return n != nullptr ? n : "";
}

// Drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2.
long Whole(float v)
{
    return static_cast<long>(v);
}

// Angles count 4096 to a full turn, so 1024 gives 90. The fraction is dropped before the scaling,
// and the shift rounds down: 1 gives 0 but -1 gives -1.
long Degrees(float angle)
{
    return (static_cast<long>(angle) * 360) >> 12;
}

// Takes the distance as it is and the two angles in 4096ths of a turn; both callers pass azimuth
// first and elevation second.
void PrintPolar(float distance, float first, float second)
{
    Print("Polar\t\t\t: (%ld,%ld%s,%ld%s)\n", Whole(distance), Degrees(first), kDegree, Degrees(second), kDegree);
}

// The object line appears only for an entry linked to one; an object without a name prints an
// empty name.
void PrintEntryPage(const T_SPATIAL_ENTRY *e)
{
    PrintMatrixPosition("Pos\t\t\t\t: ", &e->matrix);
    if (e->object != nullptr) {
        Print("Object link\t\t: %s\n", NameOf(e->object));
    }
    Print("Interaural Dist\t: %d\n", int(e->interaural));
    Print("Rev Mode\t\t: %d\n", int(e->reverbmode));
    switch (e->splitmode) {
    case SPLIT_NONE:
        Print("Split Mode\t\t: None\n");
        break;
    case SPLIT_RIGHT:
        Print("Split Mode\t\t: Right\n");
        break;
    case SPLIT_LEFT:
        Print("Split Mode\t\t: Left\n");
        break;
    default:
        Print("Split Mode\t\t: ");
        break;
    }
}

void PrintRoomPage(const T_SPATIAL_ROOM *r)
{
    char unit[64];
    PrintMatrixPosition("Pos\t\t\t: ", &r->matrix);
    // The mode indexes the name table only when it is inside it; a number past the end prints "?".
    Print("Mode\t\t\t: %s\n", r->reverbmode < SPU_REVERB_MODES ? reverb_names[r->reverbmode] : "?");
    // The delay is in samples of the mixer's rate.
    const uint64_t us = uint64_t(r->delay) * 1000000u / SPU_RATE;
    Print("Delay\t\t\t: %lu (%s)\n", static_cast<unsigned long>(r->delay), TimeUnit(uint32_t(us), unit));
    Print("FeedBack\t: 0x%lx\n", static_cast<unsigned long>(r->feedback));
    Print("Depth\t\t\t: 0x%lx\n", static_cast<unsigned long>(r->depth));
    Print("Obs Depth\t: 0x%lx\n", static_cast<unsigned long>(r->obstructiondepth));
    Print("Room Size\t: %ld (%ld,%ld,%ld)\n", static_cast<long>(r->roomsize), static_cast<long>(r->dimensions[0]),
          static_cast<long>(r->dimensions[1]), static_cast<long>(r->dimensions[2]));
}

// Prints four columns side by side, each started again at y0: position and volumes at x0, state
// 180 to the right, effect names at 320 and their parameters at 370.
void PrintSoundPage(const t_Sound *s, int16_t x0, int16_t y0)
{
    const T_SPATIAL_POSITION &p = s->position;
    PrintMatrixPosition("Pos\t\t\t: ", &p.matrix);
    Print("Cartesian\t\t: (%ld,%ld,%ld)\n", Whole(p.x), Whole(p.y), Whole(p.z));
    PrintPolar(p.distance, p.azimuth, p.elevation);
    // The step through int32_t makes a negative volume print as its 32-bit pattern, -1 as
    // 0xffffffff.
    Print("Main Vol\t\t: 0x%x\n", static_cast<unsigned>(int32_t(s->volume)));
    Print("Main Pitch\t: 0x%x\n", static_cast<unsigned>(s->pitch));
    Print("Band Vols\t:");
    // A band count past the table prints the bands there are.
    const uint32_t bands = s->bands < SPATIAL_BANDS ? s->bands : SPATIAL_BANDS;
    for (uint32_t b = 0; b < bands; b++) {
        Print(" 0x%x", static_cast<unsigned>(int32_t(s->bandvolume[b])));
    }
    Print("\n");

    SetConsoleXY(int16_t(x0 + 180), y0);
    Print("Prio\t\t: %d\n", int(s->priority));
    Print("Type\t\t: %d\n", int(s->type));
    Print("N Loop\t: %d\n", int(s->loops));
    Print("N Band\t: %d\n", int(s->bands));
    Print("Context\t: %s\n", s->context != nullptr ? NameOf(s->context) : "");
    const T_FLAG_NAME states[] = {{SPAT_STARTING, "Starting "}, {SPAT_PLAYING, "Play "}, {SPAT_ENVELOPE, "Env on "}};
    Print("Flags\t\t: %s\n", JoinFlagNames(states, std::size(states), s->flags));
    // FormatSpatialFlags returns the shared text buffer, so its text is printed before anything
    // else can build a new one there.
    Print("Effects\t: %s\n", FormatSpatialFlags(s->flags));

    // The active effects: numbers past the table print as numbers, with no parameters.
    const uint32_t count = s->effectcount < SPATIAL_EFFECTS ? s->effectcount : SPATIAL_EFFECTS;
    SetConsoleXY(int16_t(x0 + 320), y0);
    for (uint32_t i = 0; i < count; i++) {
        // The array holds effect numbers in the order they are active, so the same number picks
        // the name here and the parameters in the next column.
        const uint8_t e = s->effects[i];
        if (e < SPATIAL_EFFECTS) {
            Print("%s  \n", spatial_effect_names[e]);
        } else {
            Print("%d  \n", int(e));
        }
    }
    // A second pass over the same effects fills the parameter column. Each one prints its colon
    // and a line end even with no parameters, which keeps the rows level with the names.
    SetConsoleXY(int16_t(x0 + 370), y0);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t e = s->effects[i];
        Print(": ");
        // The first word of an effect's handler row is its parameter count. The test below takes
        // it only from 1 to SPATIAL_PARAMS, so the loop stays inside the parameter table; any
        // other count prints none.
        const int32_t params = e < SPATIAL_EFFECTS ? spat_handler[e][0] : 0;
        if (params > 0 && uint32_t(params) <= SPATIAL_PARAMS) {
            for (int32_t k = 0; k < params; k++) {
                Print("0x%lx\t", static_cast<unsigned long>(uint32_t(s->params[e][k])));
            }
        }
        Print("\n");
    }
}

// Prints two columns from y0, as the sound page does, but reads the position from the source
// itself and not from a nested record.
void PrintSourcePage(const t_Source *s, int16_t x0, int16_t y0)
{
    PrintMatrixPosition("Pos\t\t\t: ", &s->matrix);
    Print("Cartesian\t\t: (%ld,%ld,%ld)\n", Whole(s->x), Whole(s->y), Whole(s->z));
    PrintPolar(s->distance, s->azimuth, s->elevation);

    SetConsoleXY(int16_t(x0 + 180), y0);
    Print("Flags\t\t\t: %s\n", (s->flags & SPAT_PLAYING) != 0 ? "Play " : "");
    // These are bits of the same flags word the sound page reads, under other labels:
    // SPAT_STARTING is "Starting" for a sound and "Local Calc" for a source.
    const T_FLAG_NAME effects[] = {{SPAT_AUTOSTOP, "AutoStop "}, {SPAT_COMPOSED, "Composed Calc "},
                                   {SPAT_STARTING, "Local Calc "}};
    Print("Effects\t\t: %s\n", JoinFlagNames(effects, std::size(effects), s->flags));
    Print("N Sound\t\t: %d\n", int(s->count));
    Print("\n");
    Print("Context\t\t: %s\n", s->context != nullptr ? NameOf(s->context) : "");
    // The start index must lie below both the count and the capacity before the slot is read; the
    // tests run from left to right, so their order matters. A source that fails one simply has no
    // start line.
    if (s->sounds != nullptr && s->start < s->count && s->start < s->capacity && s->sounds[s->start] != nullptr) {
        Print("Start Sound\t: %s\n", NameOf(s->sounds[s->start]));
    }
}

// Draws a cross centred on the point, reaching 10 up and down and 5 to each side. Parts outside
// the plan are cut by the clip set in DrawSpatialWalkerView.
void Mark(int16_t x, int16_t y)
{
    DrawLine(x, int16_t(y - kMarkHigh), x, int16_t(y + kMarkHigh), kMarks);
    DrawLine(int16_t(x - kMarkWide), y, int16_t(x + kMarkWide), y, kMarks);
}

int16_t Coordinate(float v)
{
    // Drops the fraction first and then narrows to 16 bits, so values from -32768 to 32767 keep
    // their whole part.
    return int16_t(static_cast<int32_t>(v));
}

}  // namespace

// ---- the window -----------------------------------------------------------------------------------

T_SPATIAL_WALKER *SpatialWalker()
{
    // Null while no window of that name is open or when its record is another walker's.
    return RecordOf(WalkerChildNamed(SPATIAL_WALKER_NAME));
}

// Opens the window with an info gadget and a plan gadget, then sets the callback on the resource
// types. From there the callback stores the chosen node, and the two drawing functions read it
// from the record.
void OpenSpatialWalker()
{
    // Has to run before InstallSpatialWalker at the end, which sets the callback on those types.
    InitSpatial();   // the four types, which take the walker
    const T_WALKER_FOCUS kept = KeepWalkerFocus();
    t_Window *window = OpenWalkerWindow(WalkerHost().window, SPATIAL_WALKER_NAME, sizeof(T_SPATIAL_WALKER),
                                        WALKER_SPATIAL, SpatialWalkerMessage);
    if (T_SPATIAL_WALKER *w = RecordOf(window)) {
        constexpr T_WALKER_MENU_ITEM items[] = {{"Item1", SPATIAL_ITEM1, 'I'}};
        w->menu = AddWalkerContextMenu(window, SOUND_MENU, items, 1);
        w->info = AddWalkerInfoGadget(window, w, DrawSpatialWalkerInfo);
        T_GADGETOBJECTINIT plan = WalkerViewInit(window, GADGET_TYPE_USER, w->menu);
        plan.flags = SPATIAL_VIEW_FLAGS;
        plan.action = SPATIAL_VIEW_ACTIONS;
        // The plan gadget carries the record in its user data and its drawing function in the
        // fourth word.
        plan.user_data = reinterpret_cast<uintptr_t>(w);
        plan.words[3] = reinterpret_cast<uintptr_t>(DrawSpatialWalkerView);
        w->plan = AddWalkerGadget(window, "Walker View", &plan);
        // Both gadgets go into the view before the layout, which is handed only the view.
        w->view.first = w->info;
        w->view.second = w->plan;
        LayoutWalkerWindow(&w->view);
    }
    RestoreWalkerFocus(kept);
    // Done even if no window came up; the callback returns early until one exists.
    InstallSpatialWalker(nullptr);
}

void InstallSpatialWalker(T_TREE_ENTRY *)
{
    // Set by resource type, where the sound walker sets its callback on each list.
    for (uint16_t type : kTypes) {
        SetResourceTypeWalker(type, SpatialWalkerCallback);
    }
}

void CloseSpatialWalker()
{
    for (uint16_t type : kTypes) {
        T_RESOURCE_HANDLER *h = GetResourceHandler(type);
        // Only a type that still has this callback is cleared, so a walker set by someone else
        // survives; a type without a handler is skipped.
        if (h != nullptr && h->walker == SpatialWalkerCallback) {
            SetResourceTypeWalker(type, nullptr);
        }
    }
}

// ---- the callback -------------------------------------------------------------------------------------

uint16_t SpatialWalkerCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    t_Window *window = WalkerChildNamed(SPATIAL_WALKER_NAME);
    T_SPATIAL_WALKER *w = RecordOf(window);
    // The lookup guards every mode here, so the type below is read only from a node that is still
    // listed.
    if (w == nullptr || node == nullptr || !Listed(node)) {
        return 0;
    }
    const uint16_t type = static_cast<t_Node *>(node)->type;
    switch (mode) {
    case WALKER_SHOW:
    case WALKER_SELECT:
    case WALKER_RELEASE:
        ShowWalkerChild(window);
        // Only the node is stored; the page and the plan check it again whenever they draw.
        w->current = node;
        return 0;
    case WALKER_DOUBLE_CLICK:
        // A double click on the "Spatials" node does nothing, as it must not be read as a t_Sound;
        // "Sources" is treated alike below.
        if (type == RT_SPATIAL_SOUNDS && !Named(node, "Spatials")) {
            // The playing flag picks the direction. The void cast gives both arms of the
            // conditional the same type, dropping what KeyOnSound returns.
            auto *s = static_cast<t_Sound *>(node);
            (s->flags & SPAT_PLAYING) == 0 ? void(KeyOnSound(s)) : KeyOffSound(s);
        } else if (type == RT_SPATIAL_SOURCES && !Named(node, "Sources")) {
            auto *s = static_cast<t_Source *>(node);
            (s->flags & SPAT_PLAYING) == 0 ? void(KeyOnSource(s, 0)) : KeyOffSource(s, 0);
        }
        return 0;
    default:
        return 0;
    }
}

// ---- the pages -------------------------------------------------------------------------------------------

char *FormatSpatialFlags(uint32_t flags)
{
    // Built in the shared text buffer, every append cut at its end.
    char *text = WalkerTextBuffer();
    // Starting from an empty string discards whatever the last user of the buffer left, and with
    // no flags set the result is empty.
    text[0] = 0;
    if ((flags & SPAT_AUTOSTOP) != 0) {
        AppendWalkerText("AutoStop ");
    }
    // The widest mode is tried first and needs all the bits of its mask, as does 2D after it; for
    // 1D a single bit is enough. Testing in another order could name a narrower mode than the one
    // set.
    if ((flags & SPAT_3D) == SPAT_3D) {
        AppendWalkerText("3D ");
    } else if ((flags & SPAT_2D) == SPAT_2D) {
        AppendWalkerText("2D ");
    } else if ((flags & SPAT_1D) != 0) {
        AppendWalkerText("1D ");
    }
    // Bit e of the flags stands for effect e of the name table, so this holds only while
    // SPATIAL_EFFECTS is no more than 32.
    for (uint32_t e = 0; e < SPATIAL_EFFECTS; e++) {
        if ((flags & (1u << e)) != 0) {
            AppendWalkerText("%s ", spatial_effect_names[e]);
        }
    }
    return text;
}

void DrawSpatialWalkerInfo(t_Window *window, t_gadget *gadget)
{
    T_SPATIAL_WALKER *w = RecordOf(window);
    if (w == nullptr || gadget == nullptr || w->current == nullptr) {
        return;
    }
    const T_WALKER_ORIGIN at = FrameWalkerInfo(window, gadget, false, 0);
    // The page is inset from the origin of the frame, and its other columns are counted from this
    // point.
    PrintSpatialWalkerPage(w, int16_t(at.x + 5), int16_t(at.y + 2));
}

void PrintSpatialWalkerPage(T_SPATIAL_WALKER *w, int16_t x0, int16_t y0)
{
    void *node = w != nullptr ? w->current : nullptr;
    // The node may have gone since it was chosen, so nothing of it is read before this lookup.
    if (node == nullptr || !Listed(node)) {
        return;
    }
    SetConsoleXY(x0, y0);
    switch (static_cast<t_Node *>(node)->type) {
    case RT_SPATIAL_ENTRIES:
        PrintEntryPage(static_cast<T_SPATIAL_ENTRY *>(node));
        return;
    case RT_SPATIAL_ROOMS:
        PrintRoomPage(static_cast<T_SPATIAL_ROOM *>(node));
        return;
    case RT_SPATIAL_SOUNDS:
        // The named node has the sound type but no sound behind it to read, so its page stays
        // empty.
        if (!Named(node, "Spatials")) {
            PrintSoundPage(static_cast<t_Sound *>(node), x0, y0);
        }
        return;
    case RT_SPATIAL_SOURCES:
        if (!Named(node, "Sources")) {
            PrintSourcePage(static_cast<t_Source *>(node), x0, y0);
        }
        return;
    default:
        return;
    }
}

// Draws the current node's plan: the frame, two axes from the centre, then a cross for each member
// of an entry, or a single one for a sound or source.
void DrawSpatialWalkerView(t_Window *window, t_gadget *gadget)
{
    T_SPATIAL_WALKER *w = RecordOf(window);
    if (w == nullptr || gadget == nullptr || w->current == nullptr || !Listed(w->current)) {
        return;
    }
    const auto &c = _IntBase.prefs.colours;
    const int16_t x = int16_t(window->user.x + gadget->x), y = int16_t(window->user.y + gadget->y);
    const int16_t width = int16_t(gadget->width), height = int16_t(gadget->height);
    // The frame is drawn before the type is tested, so a room still gets an empty plan.
    DrawInverseWorkBorder(x, y, width, height, c.EDGE_HI, c.EDGE_LO);
    const uint16_t type = static_cast<t_Node *>(w->current)->type;
    if (type != RT_SPATIAL_ENTRIES && type != RT_SPATIAL_SOUNDS && type != RT_SPATIAL_SOURCES) {
        return;
    }
    const int16_t left = int16_t(x + 1), top = int16_t(y + 1);
    // Keeps the drawing inside the frame: with a width of 100 the clip runs from x + 1 to x + 97,
    // and the centre falls at x + 49.
    const int16_t iw = int16_t(width - 3), ih = int16_t(height - 3);
    SetClip(left, top, int16_t(left + iw - 1), int16_t(top + ih - 1));
    const int16_t cx = int16_t(left + iw / 2), cy = int16_t(top + ih / 2);

    const int16_t tipx = int16_t(cx + kAxis);
    DrawLine(cx, cy, tipx, cy, kFirstAxis);
    // The two strokes of the arrowhead meet at the tip, each starting 5 back from it and 5 to one
    // side.
    DrawLine(int16_t(cx + kArrowBack), int16_t(cy - kArrowSide), tipx, cy, kFirstAxis);
    DrawLine(int16_t(cx + kArrowBack), int16_t(cy + kArrowSide), tipx, cy, kFirstAxis);
    SetConsoleColour(kFirstAxis);
    SetConsoleXY(tipx, int16_t(cy + kArrowSide));
    Print("X");

    // The second axis: up for an entry's plan (z), down for a sound's or source's (y).
    const int16_t dir = type == RT_SPATIAL_ENTRIES ? -1 : 1;
    // One sign turns the whole axis, tip and arrowhead alike: the tip is at cy - 30 for an entry
    // and at cy + 30 otherwise.
    const int16_t tipy = int16_t(cy + dir * kAxis);
    DrawLine(cx, cy, cx, tipy, kSecondAxis);
    DrawLine(int16_t(cx - kArrowSide), int16_t(cy + dir * kArrowBack), cx, tipy, kSecondAxis);
    DrawLine(int16_t(cx + kArrowSide), int16_t(cy + dir * kArrowBack), cx, tipy, kSecondAxis);
    SetConsoleColour(kSecondAxis);
    SetConsoleXY(int16_t(cx + kArrowSide), tipy);
    Print(type == RT_SPATIAL_ENTRIES ? "Z" : "Y");
    // Leaves the console in the marks' black, so the second axis's green does not stay behind.
    SetConsoleColour(kMarks);

    if (type == RT_SPATIAL_ENTRIES) {
        const t_List &members = static_cast<T_SPATIAL_ENTRY *>(w->current)->members;
        uint32_t n = 0;
        // A node with a null successor ends the walk and is not drawn as a member. The count also
        // rises for members without a record, so the limit bounds the steps and not the crosses.
        for (t_Node *m = members.head; m != nullptr && m->succ != nullptr && n < kMostMarks; m = m->succ, n++) {
            const void *record = reinterpret_cast<T_SPATIAL_MEMBER *>(m)->record;
            if (record == nullptr) {
                continue;
            }
            // Sounds and sources both carry their measured x, y, z at one place.
            const bool sound = static_cast<const t_Node *>(record)->type == RT_SPATIAL_SOUNDS;
            // Both pointers are made from the one record, but only the one matching its type is
            // read below.
            const auto *so = static_cast<const t_Sound *>(record);
            const auto *src = static_cast<const t_Source *>(record);
            const float px = sound ? so->position.x : src->x, pz = sound ? so->position.z : src->z;
            // An entry's plan shows x and z at 256 units to a pixel: an x of 2560 lands 10 pixels
            // right of the centre.
            Mark(int16_t(cx + (Coordinate(px) >> 8)), int16_t(cy + (Coordinate(pz) >> 8)));
        }
        return;
    }
    float px = 0, py = 0;
    bool context = false;
    if (type == RT_SPATIAL_SOUNDS) {
        const auto *s = static_cast<const t_Sound *>(w->current);
        // The comma operators make this one statement of three assignments. It takes the sound's
        // own x and y, not the measured ones in its position that the entry's plan uses.
        context = s->context != nullptr, px = s->x, py = s->y;
    } else {
        const auto *s = static_cast<const t_Source *>(w->current);
        context = s->context != nullptr, px = s->x, py = s->y;
    }
    // A sound or source without a context shows the axes alone. The scale is 16 units to a pixel,
    // so an x of 160 lands 10 pixels to the right, 16 times finer than an entry's plan.
    if (context) {
        Mark(int16_t(cx + (Coordinate(px) >> 4)), int16_t(cy + (Coordinate(py) >> 4)));
    }
}

// ---- the messages -------------------------------------------------------------------------------------

uint32_t SpatialWalkerMessage(t_Window *window, uint32_t, uint32_t message, void *data)
{
    // Messages go to the shared window handling only for a window that has this walker's record.
    if (T_SPATIAL_WALKER *w = RecordOf(window)) {
        WalkerWindowMessage(window, message, &w->view, data);
    }
    return 0;
}
#endif
