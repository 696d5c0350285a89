// The selection: the "Active" list of name nodes (membership by name), picking under the
// pointer, the Edit commands, and the "Select Objects" and "Select Camera" windows.
#include <algorithm>
#include <cstring>
#include <string>

#include "exec/lists.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "intuition/window.h"
#include "plugins/skyforge/skyforge.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace {

// Nodes of the active and backup lists are created, copied and freed with this one size. A
// different size in any of those calls would not match the memory that was allocated.
constexpr uint32_t kNodeSize = sizeof(T_VP_SELECTED);
constexpr uint16_t kListIcon = 36;
constexpr uint32_t kWindowFlags = WF_BORDER | WF_TITLE | WF_CLOSE | WF_MOVE;
constexpr uint32_t kWindowMask = IDCMP_TERMINATE | IDCMP_INTERNAL_REBUILD;

// Selection goes by name, not by pointer, so two objects with the same name count as one, and an
// object without a name is never found.
T_VP_SELECTED *FindSelected(const T_WORLD_TOOL *tool, const t_object *object)
{
    const char *name = object->resource.resource.node.name;
    if (name == nullptr) {
        return nullptr;
    }
    t_Node *n = FindNode(tool->active.head, name);
    // A node without a successor is the end mark of the list and not an entry, so reaching it
    // means nothing was found.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_VP_SELECTED *>(n) : nullptr;
}

// Visits only the direct children of the world's root. The successor is read after f has run, so f
// must not unlink or free the object it is given. The callers here change only the tool's own
// lists.
template <typename F>
void ForEachTopLevel(T_WORLD_TOOL *tool, F f)
{
    if (tool->world == nullptr) {
        return;
    }
    for (t_Node *n = tool->world->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        f(reinterpret_cast<t_object *>(n));
    }
}

void Refresh(T_WORLD_TOOL *tool)
{
    RefreshAllViewports(tool);
    UpdateSelectionCentres(tool);
}

t_gadget *Make(t_Window *window, uint16_t type, const char *name, uint32_t code, int16_t x, int16_t y, uint16_t w,
               uint16_t h, T_TEXTURE_BANK *icons = nullptr)
{
    T_GADGETOBJECTINIT init{};
    init.type = type;
    init.item_code = code;
    init.x = x, init.y = y;
    init.base_width = w, init.base_height = h;
    init.icon = NO_ICON;
    init.icon_bank = icons;
    CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init);
    // The gadget is found again by its code, so the result is certain to be the new one only when
    // that code is unique in the window. The three sort buttons share code 3, and their results
    // are ignored.
    return FindGadgetByItemCode(window, code);
}

t_Window *MakeWindow(T_WORLD_TOOL *tool, const char *name, T_RPOS at, t_WindowMessage message)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr || !IsWindow(tool->window)) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    // The given place is an offset from the tool window's corner, so the new window opens relative
    // to it.
    init.x = int16_t(tool->window->pos.x + at.x), init.y = int16_t(tool->window->pos.y + at.y);
    init.w = at.w, init.h = at.h;
    init.flags = kWindowFlags;
    init.idcmp = kWindowMask;
    init.message = message;
    init.parent = tool->window;
    init.icon_bank = tool->icons;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(name), &init));
    // Make reaches the gadget handler through the window without a test, so a window that could
    // not get one is removed again and reported as a failure.
    if (window != nullptr && NewGadgetHandler(window) == nullptr) {
        RemoveWindow(window);
        return nullptr;
    }
    if (window != nullptr) {
        // Until this is set the message functions find no tool and return 0, so a message sent
        // during creation does nothing.
        window->appdata = tool;
    }
    return window;
}

// The list's entries marked 0 none, 1 all, 2 the other way.
void MarkEntries(t_gadget *list, int32_t how)
{
    T_LIST_BOX *box = list != nullptr ? GetListBox(list) : nullptr;
    if (box == nullptr) {
        return;
    }
    for (t_Node *n = box->contents.head; n->succ != nullptr; n = n->succ) {
        SetListEntrySelected(n, how);
    }
}

// ---- "Select Objects" ---------------------------------------------------------------------

void AddListed(T_WORLD_TOOL *tool, t_object *object, bool subtree)
{
    // The depth is the number of parents below the world's root, so a top-level object has depth
    // 0. Each step adds two spaces: an object two levels down is indented by four. The indent
    // stops at 200 and the whole text at 255 characters, however deep the tree or long the name.
    uint32_t depth = 0;
    for (t_hresource *p = object->resource.parent; p != nullptr && p != &tool->world->root.resource; p = p->parent) {
        depth++;
    }
    std::string text(std::min<size_t>(size_t(depth) * 2, 200), ' ');
    text += object->resource.resource.node.name != nullptr ? object->resource.resource.node.name : "";
    if (text.size() > 255) {
        text.resize(255);
    }
    // The entry carries the object's pointer, so SelectListed does not depend on the indented and
    // perhaps shortened text.
    NewNameTail(&tool->listed, text.c_str(), object);
    if (subtree) {
        // Children follow directly after their parent, which together with the indent makes the
        // flat list read as a tree.
        for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
            AddListed(tool, reinterpret_cast<t_object *>(n), true);
        }
    }
}

void CloseSelectObjects(T_WORLD_TOOL *tool, bool cancel)
{
    t_Window *window = tool->selectobjects;
    // Cancelling brings back the selection saved when the window opened. The active list is
    // emptied first so that the backup replaces the new choice and is not mixed with it.
    if (cancel) {
        ClearWorldSelection(tool);
        RestoreSelection(tool);
    }
    EmptyList(&tool->backup, kNodeSize);
    // The tool forgets the window before it is removed. A message arriving during the removal then
    // fails the ownership test in SelectObjectsMessage and cannot close the window twice.
    tool->selectobjects = nullptr;
    tool->config.flags &= ~uint32_t(WTF_SELECT_OBJECTS);
    Refresh(tool);
    if (IsWindow(window)) {
        RemoveWindow(window);
    }
}

// The marked entries, in list order, become the selection; the last the current object.
void SelectListed(T_WORLD_TOOL *tool, t_gadget *list)
{
    T_LIST_BOX *box = list != nullptr ? GetListBox(list) : nullptr;
    if (box == nullptr || tool->world == nullptr) {
        return;
    }
    // The selection is rebuilt from nothing at each click, so an entry that has lost its mark
    // drops out. With no marks left the selection is empty, while the current object stays what it
    // was.
    ClearWorldSelection(tool);
    for (t_Node *n = box->contents.head; n->succ != nullptr; n = n->succ) {
        auto *entry = reinterpret_cast<T_LISTBOX_ENTRY *>(n);
        // The box's entry points back to the node in the tool's own list, and that node's data is
        // the object. The node must therefore live as long as the box shows it.
        auto *source = reinterpret_cast<T_NAME_NODE *>(entry->source);
        if ((entry->flags & LISTENTRY_SELECTED) != 0 && source != nullptr && source->data != nullptr) {
            tool->object = static_cast<t_object *>(source->data);
            SelectObject(tool, tool->object);
        }
    }
    Refresh(tool);
}

uint32_t SelectObjectsMessage(t_Window *window, uint32_t item, uint32_t message, void *)
{
    auto *tool = static_cast<T_WORLD_TOOL *>(window->appdata);
    if (tool == nullptr || tool->selectobjects != window) {
        return 0;
    }
    // Closing the window by its gadget keeps the selection made so far, just like "Select". Only
    // "Cancel" restores the old one.
    if (message == ACT_TERMINATE) {
        CloseSelectObjects(tool, false);
        return 1;
    }
    if (message == ACT_INTERNAL_REBUILD) {
        FillSelectObjects(tool);
        return 1;
    }
    t_gadget *list = FindGadgetByItemCode(window, SELECT_OBJECTS_LIST);
    if (item == SELECT_OBJECTS_LIST) {
        if (message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DOWN || message == ACT_LMOUSE_DBL) {
            // Clicks in the list take effect in the world at once, which is why "Select" has
            // nothing more to do than close. A double click does both in one go.
            SelectListed(tool, list);
            if (message == ACT_LMOUSE_DBL) {
                CloseSelectObjects(tool, false);
            }
        }
        return 1;
    }
    if (message != ACT_LMOUSE_UP) {
        return 0;
    }
    switch (item) {
    case 6: case 7: case 8:
        // The three upper buttons become modes 0, 1 and 2 of SetCheckGadgets: all, none, invert.
        SetCheckGadgets(window, item - 6);
        return 1;
    case 0x11: case 0x12: case 0x13:
        // The three lower buttons map onto the Edit commands: 0x11 to 0x500 for all, 0x12 to 0x501
        // for none and 0x13 to 0x502 for invert. The marks in the list are set separately, since
        // the command does not touch the list box.
        RunSelectCommand(tool, 0x500 + (item - 0x11));
        MarkEntries(list, item == 0x11 ? 1 : item == 0x12 ? 0 : 2);
        return 1;
    case SELECT_OBJECTS_SUBTREE:
        if (t_gadget *g = FindGadgetByItemCode(window, item)) {
            // A check box keeps its state in typedata itself, where null means off. The flag is
            // copied from it before the list is refilled, because FillSelectObjects reads the flag
            // and not the box.
            tool->config.flags = g->typedata != nullptr ? tool->config.flags | WTF_SUBTREE : tool->config.flags & ~WTF_SUBTREE;
        }
        FillSelectObjects(tool);
        return 1;
    case SELECT_OBJECTS_OK:
        CloseSelectObjects(tool, false);
        return 1;
    case SELECT_OBJECTS_CANCEL:
        CloseSelectObjects(tool, true);
        return 1;
    default:
        // The sort buttons, the type boxes, the string and the sets' drop box change nothing.
        return 0;
    }
}

// ---- "Select Camera" -----------------------------------------------------------------------

void CloseSelectCamera(T_WORLD_TOOL *tool, bool cancel)
{
    t_Window *window = tool->selectcamera;
    T_VIEWPORT *v = tool->viewport;
    // The viewport was changed while the user was clicking through cameras, so cancelling puts
    // back the context and settings saved by OpenSelectCamera. The icons follow the restored view
    // type, and the redraw flag is set last because restoring the settings overwrites the flags.
    if (cancel && v != nullptr) {
        v->context = tool->savedcontext;
        *v->config = tool->savedconfig;
        ShowCameraIcons(tool, v->config->viewtype == VIEW_CAMERA);
        v->config->flags |= WVF_REDRAW;
    }
    // As with the other window, the tool lets go of it before the removal, so late messages are
    // ignored.
    tool->selectcamera = nullptr;
    tool->config.flags &= ~uint32_t(WTF_SELECT_CAMERA);
    if (IsWindow(window)) {
        RemoveWindow(window);
    }
}

uint32_t SelectCameraMessage(t_Window *window, uint32_t item, uint32_t message, void *)
{
    auto *tool = static_cast<T_WORLD_TOOL *>(window->appdata);
    if (tool == nullptr || tool->selectcamera != window) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        CloseSelectCamera(tool, true);
        return 1;
    case ACT_INTERNAL_REBUILD:
        FillSelectCamera(tool);
        return 1;
    default:
        break;
    }
    if (item == SELECT_CAMERA_LIST && (message == ACT_LMOUSE_DOWN || message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DBL)) {
        T_LIST_BOX *box = GetListBox(FindGadgetByItemCode(window, item));
        if (box != nullptr && box->current >= 0 && tool->viewport != nullptr && tool->world != nullptr) {
            // The box's index is used directly as the camera's number. This holds because
            // FillSelectCamera lists the world's contexts in their own order. The camera is shown
            // at once as a preview that "Cancel" can undo.
            ShowWorldCamera(tool, tool->viewport, uint32_t(box->current));
        }
        if (message != ACT_LMOUSE_DBL) {
            return 1;
        }
        // A double click is turned into a release of "Ok" and falls through to the code below, so
        // both ways of confirming share one path.
        item = SELECT_CAMERA_OK;
        message = ACT_LMOUSE_UP;
    }
    if (message != ACT_LMOUSE_UP) {
        return 0;
    }
    if (item == SELECT_CAMERA_OK) {
        if (tool->viewport != nullptr) {
            tool->viewport->config->viewtype = VIEW_CAMERA;
        }
        CloseSelectCamera(tool, false);
        return 1;
    }
    if (item == SELECT_CAMERA_CANCEL) {
        CloseSelectCamera(tool, true);
        return 1;
    }
    return 0;
}

}  // namespace

// ---- picking and the selection ------------------------------------------------------------

bool PickWorld(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, int16_t x, int16_t y, int32_t mode)
{
    // The record is cleared first, so after a pick that fails the test below no object from an
    // earlier pick is left in it.
    tool->pick = T_COLSCAN_INFO{};
    tool->pick.x = x;
    tool->pick.y = y;
    tool->pick.mode = mode == 2 ? COLSCAN_VERTICES : COLSCAN_TRIANGLES;
    t_scene *scene = viewport != nullptr ? viewport->scene : nullptr;
    // Without a viewport this is a zeroed camera. The conditional yields a temporary whose life
    // the reference extends, so c stays valid to the end of the function. The null scene then ends
    // the call before the coordinates matter.
    const t_camera &c = viewport != nullptr ? viewport->context.camera : t_camera{};
    if (scene == nullptr || scene->resource.resource.node.type != RT_SCENES || x < c.x1 || y < c.y1 || x > c.x2 ||
        y > c.y2) {
        return false;
    }
    // The scan runs in the viewport's context, and the previous one is restored straight after it,
    // whether or not anything was hit.
    T_3D_CONTEXT *was = _VisionBase.context;
    _VisionBase.context = &viewport->context;
    const bool hit = GetObjectUnderPoint(scene, &tool->pick);
    _VisionBase.context = was;
    return hit && tool->pick.object != nullptr;
}

bool IsObjectSelected(const T_WORLD_TOOL *tool, const t_object *object)
{
    return object != nullptr && FindSelected(tool, object) != nullptr;
}

void SelectObject(T_WORLD_TOOL *tool, t_object *object)
{
    // The name is the key of the list, so an object without one cannot be selected, and one whose
    // name is already there is not added twice.
    if (object == nullptr || FindSelected(tool, object) != nullptr || object->resource.resource.node.name == nullptr) {
        return;
    }
    auto *node = reinterpret_cast<T_VP_SELECTED *>(NewTail(&tool->active, kNodeSize, object->resource.resource.node.name));
    if (node != nullptr) {
        node->node.type = object->resource.resource.node.type;
        node->node.pri = object->resource.resource.node.pri;
        node->object = object;
    }
    RefreshAllViewports(tool);
}

void ToggleObjectSelection(T_WORLD_TOOL *tool, t_object *object)
{
    if (object == nullptr) {
        return;
    }
    // The lookup goes by name, so the node removed may have been added for another object of the
    // same name.
    if (T_VP_SELECTED *node = FindSelected(tool, object)) {
        DelNode(&node->node, kNodeSize);
        RefreshAllViewports(tool);
        return;
    }
    SelectObject(tool, object);
}

void SelectToolObject(T_WORLD_TOOL *tool, t_object *object)
{
    if (tool != nullptr && IsWindow(tool->window)) {
        FindWorldTool(tool->window);
    }
    SelectObject(tool, object);
}

void ClearWorldSelection(T_WORLD_TOOL *tool)
{
    EmptyList(&tool->active, kNodeSize);
}

bool RunSelectCommand(T_WORLD_TOOL *tool, uint32_t code)
{
    switch (code) {
    case 0x500:
        ForEachTopLevel(tool, [&](t_object *o) { SelectObject(tool, o); });
        break;
    case 0x501:
        ClearWorldSelection(tool);
        break;
    case 0x502:
        // Only top-level objects are inverted. An object deeper in the tree is not visited by this
        // loop.
        ForEachTopLevel(tool, [&](t_object *o) { ToggleObjectSelection(tool, o); });
        break;
    default:
        return false;
    }
    Refresh(tool);
    return true;
}

void BackupSelection(T_WORLD_TOOL *tool)
{
    // The old backup is dropped first, so the copy holds exactly the present selection.
    // RestoreSelection does not empty its target, so its callers clear the active list beforehand.
    EmptyList(&tool->backup, kNodeSize);
    CopyList(&tool->active, &tool->backup, kNodeSize, nullptr);
}

void RestoreSelection(T_WORLD_TOOL *tool)
{
    CopyList(&tool->backup, &tool->active, kNodeSize, nullptr);
}

void SetCheckGadgets(t_Window *window, uint32_t mode)
{
    // Codes 9 to 15 are the seven type boxes that OpenSelectObjects makes as 9 + i.
    for (uint32_t code = 9; code <= 15; code++) {
        t_gadget *g = IsWindow(window) ? FindGadgetByItemCode(window, code) : nullptr;
        if (g == nullptr) {
            continue;
        }
        // Any mode other than 0 and 1 inverts: a box with null typedata is off and is switched on,
        // and the reverse.
        const bool on = mode == 0 ? true : mode == 1 ? false : g->typedata == nullptr;
        g->typedata = reinterpret_cast<void *>(uintptr_t(on ? 1 : 0));
    }
}

t_Window *OpenSelectObjects(T_WORLD_TOOL *tool)
{
    if (tool->selectobjects != nullptr) {
        WindowToFront(tool->selectobjects);
        return tool->selectobjects;
    }
    // The backup has to be taken before the selection is cleared, or "Cancel" would have nothing
    // to bring back. The window thus starts with an empty selection.
    BackupSelection(tool);
    ClearWorldSelection(tool);
    Refresh(tool);
    t_Window *w = MakeWindow(tool, "Select Objects", {4, 79, 330, 310}, SelectObjectsMessage);
    if (w == nullptr) {
        // The selection was already cleared for a window that never came, so it is put back here
        // and the backup is emptied.
        RestoreSelection(tool);
        EmptyList(&tool->backup, kNodeSize);
        return nullptr;
    }
    tool->selectobjects = w;
    tool->config.flags |= WTF_SELECT_OBJECTS;
    Make(w, GADGET_TYPE_STRING, "My String", 1, 4, 4, 180, 16);
    if (t_gadget *list = Make(w, GADGET_TYPE_LIST_BOX, "ObjectList", SELECT_OBJECTS_LIST, 4, 24, 180, 230, tool->icons)) {
        if (T_LIST_BOX *box = GetListBox(list)) {
            // Several entries may be marked at once, and SelectListed takes all of them.
            SetListBoxFlags(box, LISTBOX_MULTIPLE);
            box->icon = kListIcon;
        }
    }
    const char *sorts[] = {"Name", "Type", "Colour"};
    for (uint32_t i = 0; i < 3; i++) {
        Make(w, GADGET_TYPE_RADIOBUTTON, sorts[i], 3, int16_t(190 + 46 * i), 4, 44, 16);
    }
    const char *display[] = {"All", "None", "Invert"};
    for (uint32_t i = 0; i < 3; i++) {
        // Both rows carry the same names and differ only by code: 6 to 8 act on the type boxes
        // beside them, 0x11 to 0x13 on the objects.
        Make(w, GADGET_TYPE_BUTTON, display[i], 6 + i, int16_t(190 + 44 * i), 24, 40, 16);
        Make(w, GADGET_TYPE_BUTTON, display[i], 0x11 + i, int16_t(190 + 44 * i), 190, 40, 16);
    }
    const char *types[] = {"Geometry", "Shapes", "Lights", "Cameras", "Helpers", "Space Warp", "Groups"};
    for (uint32_t i = 0; i < 7; i++) {
        Make(w, GADGET_TYPE_CHECK_BOX, types[i], 9 + i, 190, int16_t(44 + 20 * i), 16, 16);
    }
    Make(w, GADGET_TYPE_DROP_BOX, "My DropBox", 16, 190, 210, 130, 16);
    if (t_gadget *subtree = Make(w, GADGET_TYPE_CHECK_BOX, "Display Subtree", SELECT_OBJECTS_SUBTREE, 4, 260, 16, 16)) {
        subtree->typedata = reinterpret_cast<void *>(uintptr_t((tool->config.flags & WTF_SUBTREE) != 0 ? 1 : 0));
    }
    Make(w, GADGET_TYPE_CHECK_BOX, "Case Sensitive", 0x15, 150, 260, 16, 16);
    Make(w, GADGET_TYPE_BUTTON, "Select", SELECT_OBJECTS_OK, 190, 280, 60, 18);
    Make(w, GADGET_TYPE_BUTTON, "Cancel", SELECT_OBJECTS_CANCEL, 256, 280, 60, 18);
    if (tool->setup != nullptr) {
        AddToolSetupObject(tool->setup, w, 10, 0);
    }
    // The list is filled last because FillSelectObjects finds its gadget through
    // tool->selectobjects and reads the subtree flag.
    FillSelectObjects(tool);
    return w;
}

void FillSelectObjects(T_WORLD_TOOL *tool)
{
    // The box's entries point into this list, so it is refilled and handed to the box again before
    // the function ends.
    EmptyList(&tool->listed, 0);
    t_gadget *list = tool->selectobjects != nullptr ? FindGadgetByItemCode(tool->selectobjects, SELECT_OBJECTS_LIST)
                                                    : nullptr;
    if (tool->world != nullptr) {
        const bool subtree = (tool->config.flags & WTF_SUBTREE) != 0;
        ForEachTopLevel(tool, [&](t_object *o) { AddListed(tool, o, subtree); });
        const char *root = tool->world->root.resource.resource.node.name;
        // The world's root comes last and without an indent. ForEachTopLevel visits only its
        // children, so it has to be added by hand.
        NewNameTail(&tool->listed, root != nullptr ? root : "", &tool->world->root);
    }
    if (list != nullptr) {
        RefreshListBoxEntries(&tool->listed, list);
    }
}

t_Window *OpenSelectCamera(T_WORLD_TOOL *tool)
{
    // An open window is simply returned. Without a viewport there is nothing to show a camera in,
    // and the result is null unless the window is already open.
    if (tool->selectcamera != nullptr || tool->viewport == nullptr) {
        return tool->selectcamera;
    }
    // The context and the settings are copied by value before the first camera can be shown, and
    // CloseSelectCamera copies them back on "Cancel".
    tool->savedcontext = tool->viewport->context;
    tool->savedconfig = *tool->viewport->config;
    t_Window *w = MakeWindow(tool, "Select Camera", {350, 79, 122, 210}, SelectCameraMessage);
    if (w == nullptr) {
        return nullptr;
    }
    tool->selectcamera = w;
    tool->config.flags |= WTF_SELECT_CAMERA;
    Make(w, GADGET_TYPE_LIST_BOX, "CameraList", SELECT_CAMERA_LIST, 4, 4, 110, 160, tool->icons);
    Make(w, GADGET_TYPE_BUTTON, "Ok", SELECT_CAMERA_OK, 4, 170, 52, 18);
    Make(w, GADGET_TYPE_BUTTON, "Cancel", SELECT_CAMERA_CANCEL, 60, 170, 54, 18);
    FillSelectCamera(tool);
    return w;
}

void FillSelectCamera(T_WORLD_TOOL *tool)
{
    t_gadget *list = tool->selectcamera != nullptr ? FindGadgetByItemCode(tool->selectcamera, SELECT_CAMERA_LIST) : nullptr;
    if (list == nullptr) {
        return;
    }
    // An empty list stands in when there is no world, so the box is cleared by the same call that
    // fills it. Being static, it starts with a null head, which shows that it still has to be set
    // up on first use.
    static t_List none;
    if (none.head == nullptr) {
        InitList(&none, "None", nullptr, 0);
    }
    RefreshListBoxEntries(tool->world != nullptr ? &tool->world->contexts : &none, list);
}
