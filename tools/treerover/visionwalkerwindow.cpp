// The "Vision Walker" window: a child of the Treerover with the info area above and the 3D
// view below, its view block kept with the Treerover's set-up, its "Mode" menu, the
// pointer's drags turned into camera moves, and picking with a double click.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "gadget/gadget.h"
#include "gadget/simple.h"
#include "gadget/tree.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/limner.h"
#include "platform/pointer.h"
#include "tools/toolshell/toolshell.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/treerover/visionwalker.h"
#include "tools/walker/walker.h"
#include "tools/walker/walkerwindow.h"
#include "vision/context.h"
#include "vision/envmap.h"
#include "vision/object.h"
#include "vision/octree.h"
#include "vision/picking.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/viewport.h"
#include "vision/visionbase.h"

namespace {

// Names both the window and the handler attached to it.
constexpr const char *kWindowName = "Vision Walker";
constexpr const char *kContextTitle = "Vision context";
// The view begins one pixel below this: with a user area 400 high it starts at 101 and is 299
// high.
constexpr int16_t kInfoHeight = 100;
constexpr uint32_t kViewActions = 0x1373;
constexpr uint16_t kFromKeyboard = 0x80;
// A wheel notch counts as 50 pixels of vertical drag, which MoveVisionWalkerView scales to 0.25.
constexpr int16_t kWheelStep = 50;
// Bits of the walker's mouse field: a button is held, and the pointer has moved since the press. A
// release clears both.
constexpr uint16_t kDragging = 0x1, kMoved = 0x8000;
constexpr uint32_t kModeTitle = 0xA000;
constexpr uint32_t kPickScan = 0x200;
constexpr uint32_t kScreenshot = 0x8019;
constexpr uint32_t kWireframe = 0x2000;
constexpr uint16_t kModeGroup = 1;

// The window's own handler: it frees the walker record with the window.
struct T_VISION_WINDOW {
    // Must stay the first member, because VisionWindowCommand casts the handler pointer it
    // receives to this whole record.
    t_Handler handler;             // data: the window
    // Owned by the record once OpenVisionWalker has stored it, and set to null before it is freed.
    T_VISION_WALKER *walker;
};

t_Window *visionwindow = nullptr;

// Null unless the window belongs to the registered walker. The callbacks go through this, so one
// that comes for another window, or when no walker is registered, finds nothing to work on.
T_VISION_WALKER *WalkerOf(t_Window *window)
{
    T_VISION_WALKER *w = VisionWalker();
    return w != nullptr && window != nullptr && w->window == window ? w : nullptr;
}

uint16_t TypeOf(const void *node)
{
    return static_cast<const t_Node *>(node)->type;
}

// Acts on deletion alone, and once, as the walker pointer is cleared first. The preview scene is
// detached from walker and viewport, then the walker is freed and the scene removed last, so that
// nothing in the walker still refers to the scene when it goes.
uintptr_t VisionWindowCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    auto *record = reinterpret_cast<T_VISION_WINDOW *>(handler);
    if (command != HCMD_DELETE || record->walker == nullptr) {
        return 0;
    }
    T_VISION_WALKER *w = record->walker;
    record->walker = nullptr;
    if (visionwindow == w->window) {
        visionwindow = nullptr;
    }
    w->window = nullptr;
    t_scene *preview = w->preview;
    w->preview = nullptr;
    // A scene that is not the preview is left in place, since this window did not create it.
    if (w->viewport != nullptr && w->viewport->scene == preview) {
        w->viewport->scene = nullptr;
    }
    FreeVisionWalker(w);
    if (preview != nullptr) {
        RemoveResource(&preview->resource.resource);
    }
    return 0;
}

t_Menu *AddModeItem(T_MENU_HANDLER *menus, t_Menu *title, const char *name, uint32_t code)
{
    T_MENUOBJECTINIT init{};
    init.menu = title;
    init.type = MENU_ITEM;
    init.itemcode = code;
    init.icon = NO_ICON;
    // The items share one radio group, as one camera mode holds at a time.
    init.flags = MENUF_RADIO;
    init.radio = kModeGroup;
    return static_cast<t_Menu *>(CreateObject(&menus->handler, const_cast<char *>(name), &init));
}

// The hidden strip's "Mode" menu: the four modes, a separator and three view commands.
t_Menu *BuildModeMenu(t_Window *window)
{
    T_TOOL_MENU m;
    // The menu is built on a strip that stays hidden; VisionWalkerMouse opens it as a context menu
    // at the pointer. Null means the window has no such menu, which the users of modemenu allow
    // for.
    if (!BeginToolMenu(&m, window, WalkerHost().state)) {
        return nullptr;
    }
    HideMenuStrip(window);
    t_Menu *title = ToolMenuTitle(&m, "Mode", kModeTitle, 0);
    if (title == nullptr) {
        return nullptr;
    }
    const char *names[] = {"Rotate", "Strafe", "Look", "Go"};
    for (uint32_t i = 0; i < 4; i++) {
        // The code is the first mode's plus the index, so the names must stay in the order of the
        // modes: index 2 is "Look".
        AddModeItem(m.menus, title, names[i], VISION_WALKER_ROTATE + i);
    }
    ToolMenuSeparator(&m);
    for (uint32_t code : {uint32_t(VISION_WALKER_LINK), uint32_t(VISION_WALKER_SHOW_ALL), uint32_t(VISION_WALKER_FIT)}) {
        ToolMenuCommand(&m, code);
    }
    return title;
}

// A null menu, or one without the item, is passed over, so callers can try a code on a menu that
// may not have it.
void SetCheck(t_Menu *menu, uint32_t code, bool on)
{
    if (t_Menu *item = menu != nullptr ? FindMenuByItemCode(menu, code) : nullptr) {
        item->flags = uint16_t(on ? item->flags | MENUF_CHECKED : item->flags & ~MENUF_CHECKED);
    }
}

// The tree's entry of the shown octree node's scene: the walk starts below it.
T_TREE_ENTRY *OctreeTop(T_TREE_ENTRY *entry)
{
    // Climbs from the entry through its parents until one is named "Octree" and belongs to the
    // octree display list; null if none does.
    for (T_TREE_ENTRY *e = entry; e != nullptr && e->parent != nullptr;) {
        if (e->owner == OctreeDisplayList() && e->node.name != nullptr && std::string(e->node.name) == "Octree") {
            return e;
        }
        // The parent pointer leads to the list of children inside the parent entry, so the entry
        // itself starts that member's offset earlier.
        auto *up = reinterpret_cast<T_TREE_ENTRY *>(reinterpret_cast<uint8_t *>(e->parent) -
                                                    offsetof(T_TREE_ENTRY, children));
        e = up->parent != nullptr ? up : nullptr;
    }
    return nullptr;
}

// The leaf of the hit point shown: the tree reopened along the octree's entry, then one
// "Branch" or "Leaf" step per level, numbered with its child slot.
void ShowOctreeLeafAt(T_VISION_WALKER *w, t_scene *scene, const fvector &hit)
{
    T_OCTREE *octree = scene->octree;
    T_OCTREE_LEAF *leaf = FindOctreeLeaf(scene, &hit);
    // The entry the walker jumped from is tried first, the tree's current one only if that has no
    // octree above it.
    T_TREE_ENTRY *top = OctreeTop(w->jump);
    if (top == nullptr) {
        top = OctreeTop(TreeroverCurrentEntry());   // the octree node was chosen in the tree
    }
    t_Tree *tree = TreeroverTree();
    if (leaf == nullptr || octree == nullptr || octree->root == nullptr) {
        return;
    }
    // Stored before the tree is looked at, so the view shows the new leaf even when the tree
    // cannot be opened to it.
    w->octree = &leaf->node;
    if (top == nullptr || tree == nullptr) {
        return;
    }
    // The search index belongs to this function from here on; the paths below all reach the call
    // that removes it.
    t_List *index = MakeTreeSearchIndex(tree, top);
    if (index == nullptr) {
        return;
    }
    // The octree's box, halved along each axis per level so that it stays the box of the current
    // node.
    fvector lo = octree->minimum, hi = octree->maximum;
    T_OCTREE_NODE *node = &octree->root->node;
    bool complete = true;
    // Bounded as a path of the tree is: a damaged octree cannot loop it.
    for (uint32_t level = 0; complete && node != nullptr && node->kind != OCTREE_LEAF && level < TREE_BRANCH_LEVELS;
         level++) {
        const fvector mid = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        // One bit per axis, set for the upper half. In a box from 0 to 100, a hit at (70, 20, 60)
        // gives 1 + 0 + 4 = slot 5, and the box shrinks to x 50-100, y 0-50, z 50-100.
        const uint32_t slot = (hit.x >= mid.x ? 1u : 0u) + (hit.y >= mid.y ? 2u : 0u) + (hit.z >= mid.z ? 4u : 0u);
        (slot & 1 ? lo.x : hi.x) = mid.x;
        (slot & 2 ? lo.y : hi.y) = mid.y;
        (slot & 4 ? lo.z : hi.z) = mid.z;
        // The loop condition lets no leaf in here, which is what makes the cast to an inner node
        // valid.
        T_OCTREE_NODE *const *children = reinterpret_cast<T_OCTREE_INNER *>(node)->child;
        node = children[slot];
        // The hit lies in an unused slot. The steps so far still count as complete, so the tree
        // opens as deep as they lead.
        if (node == nullptr) {
            break;
        }
        // The tree holds only the slots in use: the step counts the earlier ones of its kind.
        uint32_t earlier = 0;
        for (uint32_t i = 0; i < slot; i++) {
            // Only slots of the same kind count, because the step's name is shared by that kind
            // alone. For a leaf in slot 5, with leaves in 0 and 3 and a branch in 2, the result is
            // 2.
            earlier += children[i] != nullptr && children[i]->kind == node->kind ? 1u : 0u;
        }
        auto *step = static_cast<T_TREE_SEARCH_NODE *>(AllocMemC(sizeof(T_TREE_SEARCH_NODE)));
        // Without memory for a step the path would stop short, so the loop ends and the tree is
        // left as it is.
        complete = step != nullptr;
        if (step != nullptr) {
            AllocString(node->kind == OCTREE_LEAF ? "Leaf" : "Branch", &step->name);
            // The node's name points into the step's own string and is good for as long as the
            // step exists.
            step->node.name = step->name.text;
            step->duplicate = earlier;
            AddTail(index, &step->node);
        }
    }
    if (complete) {
        if (T_TREE_ENTRY *opened = SetTreeFromSearchIndex(tree, index, nullptr)) {
            opened->flags |= TREE_ENTRY_SELECTED;
        }
    }
    RemoveTreeSearchIndex(index);
}

// Strict: an object is not below itself. So a hit on the shown object itself counts as not below
// it in the pick.
bool IsBelow(t_object *object, const t_object *ancestor)
{
    for (auto *o = reinterpret_cast<t_object *>(object->resource.parent); o != nullptr;
         o = reinterpret_cast<t_object *>(o->resource.parent)) {
        if (o == ancestor) {
            return true;
        }
    }
    return false;
}

// A descendant of the object of the hit's name: the hit when it is one.
t_object *FindDescendant(t_object *object, const char *name)
{
    if (name == nullptr) {
        return nullptr;
    }
    // The list ends in a node without successor, which is a marker and not a child.
    for (t_Node *n = object->resource.children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->type != RT_3D_OBJECTS) {
            continue;
        }
        auto *child = reinterpret_cast<t_object *>(n);
        // Depth first, a child before its own children. The match is by name, so of several
        // descendants with that name the first one met is returned.
        if (n->name != nullptr && std::string(n->name) == name) {
            return child;
        }
        if (t_object *found = FindDescendant(child, name)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

// ---- opening ---------------------------------------------------------------------------------

void OpenVisionWalker()
{
    // Sets up in dependent order: the window, the walker and the handler that owns it, the menu
    // and viewport settings, the two gadgets, the layout. The walker is registered near the end,
    // when its gadgets and view are in place.
    const T_WALKER_HOST &host = WalkerHost();
    // A new window takes the keyboard and the active window's gadget loses its focus.
    t_Window *active = IGetActiveWindow();
    // Noted before the new window opens, as opening it may take both away.
    t_gadget *focus = IsWindow(active) && active->gadgets != nullptr ? active->gadgets->currentgadget : nullptr;
    t_Window *window = OpenWalkerWindow(host.window, kWindowName, sizeof(T_WALKER_VIEW), WALKER_VISION,
                                        VisionWalkerMessage);
    if (window == nullptr) {
        return;
    }
    window->mask |= WALKER_HEARS_REBUILDS;
    // The info page prints on the inspector's own ground, not on what was drawn before.
    window->UserAreaColour = host.window->UserAreaColour;
    T_VISION_WALKER *w = NewVisionWalker();
    auto *record = w != nullptr ? reinterpret_cast<T_VISION_WINDOW *>(
                                      NewHandler(&window->handlers, VisionWindowCommand, nullptr, kWindowName, 0,
                                                 sizeof(T_VISION_WINDOW), reinterpret_cast<uintptr_t>(window)))
                                : nullptr;
    // Until the record exists nobody owns the walker, so it is freed here. With a record but no
    // gadget handler it is handed over instead, and removing the window frees it through
    // VisionWindowCommand; freeing it here as well would do so twice.
    if (record == nullptr || NewGadgetHandler(window) == nullptr) {
        if (record == nullptr) {
            FreeVisionWalker(w);
        } else {
            record->walker = w;
        }
        RemoveWindow(window);
        return;
    }
    record->walker = w;
    w->window = window;
    T_WALKER_VIEW *view = WalkerViewOf(window);
    AddWalkerView(view, VISION_WALKER_VIEW_BYTES, RestoreVisionWalkerView, SaveVisionWalkerView);
    w->view->speed = VISION_WALKER_SPEED;
    // Made for this window and removed with it by VisionWindowCommand.
    w->preview = OpenVisionWalkerPreview();
    w->modemenu = BuildModeMenu(window);
    T_VP_CONFIG &config = w->view->config;
    config.flags = VPF_CLEAR;
    config.clearcolour = _IntBase.prefs.colours.DESKTOP;
    config.distance = VISION_WALKER_DISTANCE;
    config.fov = 45.0f;
    config.viewtype = 7;
    config.byte = 2;
    w->viewport->scene = w->preview;
    // Lets code that has only the viewport find its window.
    w->viewport->user = reinterpret_cast<uintptr_t>(window);

    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_USER;
    // The width is signed and the field is not: -5 would turn into 65531, so at least 1 is used.
    init.base_width = uint16_t(std::max<int16_t>(window->user.w, 1));
    init.base_height = uint16_t(kInfoHeight);
    init.words[3] = reinterpret_cast<uintptr_t>(DrawVisionWalkerInfo);
    init.user_data = reinterpret_cast<uintptr_t>(w);
    // Its clicks would come as item 0, the "Rotate" pick.
    init.action = ACTION_NONE;
    w->info = static_cast<t_gadget *>(CreateObject(&window->gadgets->handler, const_cast<char *>("Info"), &init));
    // Starts from zeros again, so that nothing set for the info gadget carries over into the
    // view's.
    init = T_GADGETOBJECTINIT{};
    init.type = GADGET_TYPE_USER;
    init.y = kInfoHeight + 1;
    // Drawn at once, not queued: the window's queued background leaves it out.
    init.flags = GADGET_FLAGS_REPORT_DRAG | GADGET_FLAGS_SOLID;
    init.base_width = uint16_t(std::max<int16_t>(window->user.w, 1));
    init.base_height = uint16_t(std::max<int16_t>(int16_t(window->user.h - kInfoHeight - 1), 1));
    // This code is how VisionWalkerMessage tells the view's pointer events from menu commands.
    init.item_code = VISION_WALKER_VIEW_ITEM;
    init.action = kViewActions;
    init.words[3] = reinterpret_cast<uintptr_t>(DrawVisionWalkerView);
    // The drawing routine of the view gets the viewport here, while the info area's gets the
    // walker.
    init.user_data = reinterpret_cast<uintptr_t>(w->viewport);
    w->viewgadget =
        static_cast<t_gadget *>(CreateObject(&window->gadgets->handler, const_cast<char *>("ViewPort"), &init));
    if (w->viewgadget != nullptr) {
        // Replaces the gadget's control routine with one that hides the pointer during a drag and
        // then does the ordinary work.
        w->viewgadget->control = ControlVisionView;
    }
    // Both gadgets have to be in the view before the layout, which places them from there.
    view->first = w->info;
    view->second = w->viewgadget;
    LayoutWalkerWindow(view);
    SetVisionWalker(w);
    visionwindow = window;
    // The window being opened keeps both: the child opens hidden behind it.
    if (IGetActiveWindow() != active && IsWindow(active)) {
        // The window first, then its gadget: the focus is given back to a window that is active
        // again.
        ISetActiveWindow(active);
        if (focus != nullptr) {
            SetCurrentGadget(active, focus);
        }
    }
}

t_Window *VisionWalkerWindow()
{
    // The remembered pointer is checked, so a window that no longer exists is answered with null.
    return IsWindow(visionwindow) ? visionwindow : nullptr;
}

// ---- the view block --------------------------------------------------------------------------

void SaveVisionWalkerView(T_WALKER_VIEW *view)
{
    T_VISION_WALKER *w = WalkerOf(view->window);
    // The block must have exactly the size that is written; a block of another size is left alone.
    if (w == nullptr || view->viewblock == nullptr || view->viewsize != VISION_WALKER_VIEW_BYTES) {
        return;
    }
    // Comes first, because the write below takes the camera from the view and not from the
    // viewport.
    SaveVisionWalkerCamera(w);
    WriteVisionWalkerView(w->view, static_cast<uint8_t *>(view->viewblock));
}

void RestoreVisionWalkerView(T_WALKER_VIEW *view)
{
    T_VISION_WALKER *w = WalkerOf(view->window);
    // A block that cannot be read ends the restore, and camera and menus keep what they had.
    if (w == nullptr || !ReadVisionWalkerView(w->view, static_cast<const uint8_t *>(view->viewblock), view->viewsize)) {
        return;
    }
    // This flag describes the configuration of the session that saved it, so it is not taken over.
    w->view->config.flags &= ~VPF_OWNED;
    RestoreVisionWalkerCamera(w);
    // Last, since restoring the camera also changes a flag that the checks show.
    UpdateVisionWalkerMenuChecks(w);
}

void UpdateVisionWalkerMenuChecks(T_VISION_WALKER *w)
{
    if (w == nullptr || w->view == nullptr) {
        return;
    }
    const uint16_t flags = w->view->flags;
    for (uint32_t mode = VWC_ROTATE; mode <= VWC_GO; mode++) {
        // Mode numbers serve as item codes. A mode beyond Go matches none of the four, and all of
        // them are unchecked.
        SetCheck(w->modemenu, mode, w->view->cameramode == mode);
    }
    SetCheck(w->modemenu, VISION_WALKER_LINK, (flags & VWV_LINK_CAMERA) != 0);
    SetCheck(w->modemenu, VISION_WALKER_SHOW_ALL, (flags & VWV_SHOW_ALL) != 0);
    // Brings the viewport's flag in line after a restore. It is only set here; the wireframe
    // command is what clears it.
    if ((flags & VWV_WIREFRAME) != 0) {
        w->view->config.flags |= kWireframe;
    }
    // The Treerover's own menus hold the rest of the view's checks.
    if (t_Window *host = TreeroverWindow(); host != nullptr && host->menus != nullptr) {
        T_MENU_HANDLER *menus = host->menus;
        for (t_Node *n = menus->strip.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            // It is not known which title holds which command, so each is tried and SetCheck skips
            // the misses.
            auto *title = reinterpret_cast<t_Menu *>(n);
            SetCheck(title, VISION_WALKER_LINK, (flags & VWV_LINK_CAMERA) != 0);
            SetCheck(title, VISION_WALKER_WIREFRAME, (flags & VWV_WIREFRAME) != 0);
            SetCheck(title, VISION_WALKER_SHOW_ALL, (flags & VWV_SHOW_ALL) != 0);
            SetCheck(title, VISION_WALKER_CENTRE_PARENT, (flags & VWV_CENTRE_PARENT) != 0);
        }
    }
}

// ---- the pointer -------------------------------------------------------------------------------

uint32_t ControlVisionView(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message)
{
    // The pointer is hidden while a button is down and shown on release. Messages marked as coming
    // from the keyboard leave it alone.
    if ((message->qualifier & kFromKeyboard) == 0) {
        if (message->type == ACT_LMOUSE_UP || message->type == ACT_RMOUSE_UP) {
            UnHideMouse(window);
        } else if (message->type == ACT_LMOUSE_DOWN || message->type == ACT_RMOUSE_DOWN) {
            HideMouse(window);
        }
    }
    return ControlUserGadget(window, gadget, message);
}

// True when something was found to show. In a real scene the point is scanned for triangles; with
// an octree node on display the hit selects a leaf, otherwise an object is chosen by the rules
// below.
bool PickInVisionWalker(T_VISION_WALKER *w, int16_t x, int16_t y)
{
    auto *scene = w->viewport != nullptr ? w->viewport->scene : nullptr;
    if (scene == nullptr || TypeOf(scene) != RT_SCENES) {
        return false;
    }
    T_COLSCAN_INFO info{};
    info.x = x;
    info.y = y;
    info.mode = COLSCAN_TRIANGLES;
    info.flagmask = kPickScan;
    T_3D_CONTEXT *was = _VisionBase.context;
    // The scan works with the global context, so the walker's own is put in for the call and the
    // former one back directly after it, before any return.
    _VisionBase.context = &w->viewport->context;
    const bool hit = GetObjectUnderPoint(scene, &info);
    _VisionBase.context = was;
    if (w->octree != nullptr) {
        if (hit) {
            ShowOctreeLeafAt(w, scene, fvector{info.hit[0], info.hit[1], info.hit[2]});
        }
        return hit;
    }
    // The selected object comes first, then the current node if it is an object; with neither, the
    // hit is taken as it is.
    t_object *shown = w->selected != nullptr ? w->selected
                      : w->current != nullptr && TypeOf(w->current) == RT_3D_OBJECTS
                          ? static_cast<t_object *>(w->current)
                          : nullptr;
    t_object *show = hit ? info.object : nullptr;
    // Without "show all" the pick stays within the shown object: a hit below it goes down to that
    // part, a hit elsewhere keeps the object, and a miss goes up one level.
    if ((w->view->flags & VWV_SHOW_ALL) == 0 && shown != nullptr) {
        if (hit) {
            t_object *below = IsBelow(info.object, shown)
                                  ? FindDescendant(shown, info.object->resource.resource.node.name)
                                  : nullptr;
            show = below != nullptr ? below : shown;
        } else {
            auto *parent = reinterpret_cast<t_object *>(shown->resource.parent);
            // Going up stops below the topmost node: a parent that has no parent itself is not
            // shown, and the object stays.
            show = parent != nullptr && parent->resource.parent != nullptr ? parent : shown;
        }
    }
    if (show != nullptr) {
        ShowObjectInVisionWalker(show);
    }
    return show != nullptr;
}

void VisionWalkerMouse(T_VISION_WALKER *w, uint32_t event, int16_t x, int16_t y, int32_t dx, int32_t dy)
{
    // Tested before the node is, so the menu opens in an empty view too.
    if (event == ACT_RMOUSE_UP && (w->mouse & kDragging) == 0) {
        w->mouse = 0;
        if (w->modemenu != nullptr && IsWindow(w->window)) {
            UpdateVisionWalkerMenuChecks(w);
            OpenToolContextMenu(w->window, w->modemenu, x, y, kContextTitle);
        }
        return;
    }
    if (w->current == nullptr) {
        return;
    }
    const uint16_t type = TypeOf(w->current);
    // The pointer moves nothing when a camera node is shown in an orbit mode, nor for contexts and
    // lights. A double click does not pick there either.
    if ((w->camera != nullptr && w->view->cameramode < VWC_LOOK) || type == RT_CONTEXTS || type == RT_LIGHTS) {
        return;
    }
    if (event == ACT_LMOUSE_DBL) {
        PickInVisionWalker(w, x, y);
        return;
    }
    const bool press = event == ACT_LMOUSE_DOWN || event == ACT_RMOUSE_DOWN || event == ACT_MMOUSE_DOWN;
    // The first button fixes the start of the drag; a second one pressed meanwhile does not shift
    // it.
    if (press && (w->mouse & kDragging) == 0) {
        w->mouse = kDragging;
        w->dragx = x;
        w->dragy = y;
    } else if ((w->mouse & kDragging) != 0 && (dx != 0 || dy != 0)) {
        w->mouse |= kMoved;
    }
    if (event == ACT_LMOUSE_UP || event == ACT_RMOUSE_UP) {
        // A release reports the distance from the start of the drag, whatever motion was passed
        // in, and ends the drag.
        dx = x - w->dragx;
        dy = y - w->dragy;
        w->mouse = 0;
    } else if (event == ACT_WHEEL_FORWARD || event == ACT_WHEEL_BACKWARD) {
        // The wheel has no sideways part. Forward is -50, like a drag upwards, and becomes b =
        // 0.25.
        dx = 0;
        dy = event == ACT_WHEEL_FORWARD ? -kWheelStep : kWheelStep;
    }
    MoveVisionWalkerView(w, event, dx, dy);
}

// ---- messages --------------------------------------------------------------------------------

uint32_t VisionWalkerMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_VISION_WALKER *w = WalkerOf(window);
    if (w == nullptr) {
        // Without a walker only the request to close is passed on, so the window can still go
        // away.
        return message == ACT_TERMINATE ? WalkerWindowMessage(window, message, WalkerViewOf(window), data) : 0;
    }
    switch (message) {
    case ACT_TERMINATE:
    case ACT_KEY:
    case ACT_WINDOW_RESIZE:
        return WalkerWindowMessage(window, message, WalkerViewOf(window), data);
    case VISION_WALKER_FORGET:
        ForgetVisionWalkerNodes(w);
        return 1;
    case kScreenshot:
        if (w->viewport->scene != nullptr && TypeOf(w->viewport->scene) == RT_SCENES) {
            RenderStaticEnvMaps(w->viewport->scene);
        }
        return 1;
    default:
        break;
    }
    // Other items are commands from a menu. The checks are refreshed only if the command was
    // known, and the result tells the caller whether it was.
    if (item != VISION_WALKER_VIEW_ITEM) {
        const uint32_t done = RunVisionWalkerItem(w, item);
        if (done != 0) {
            UpdateVisionWalkerMenuChecks(w);
        }
        return done;
    }
    // The pointer where the event left it: the window pass runs before the pointer reader.
    int16_t x = 0, y = 0;
    platform::GetPointerPosition(&x, &y);
    int32_t dx = 0, dy = 0;
    // Each drag frame puts the pointer back where the drag began, so its distance from there
    // is the motion since the last frame (where nothing can warp it, as the motion injected).
    if ((w->mouse & kDragging) != 0) {
        // For a drag begun at (200, 150) with the pointer now at (210, 145) this gives 10 and -5;
        // the pointer then returns to (200, 150), so the next frame measures from there again.
        dx = x - w->dragx;
        dy = y - w->dragy;
        SetMouseXY(w->dragx, w->dragy);
    }
    // x and y are still the place read before the pointer was put back, which a release needs for
    // its own distance.
    VisionWalkerMouse(w, message, x, y, dx, dy);
    return 1;
}
