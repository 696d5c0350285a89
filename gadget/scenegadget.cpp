// The 3D scene gadget: its viewport, the mouse navigation, the context menu of modes and
// the drawing of the scene or of one object alone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "exec/memory.h"
#include "exec/resources.h"
#include "gadget/private.h"
#include "gadget/scenegadget.h"
#include "gadget/simpletrack.h"
#include "gadget/types.h"
#include "geodex/matrix.h"
#include "intuition/menu.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/state.h"
#include "vision/context.h"
#include "vision/object.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

constexpr float kLookAhead = 4096.0f;   // world units from the camera to a look target
constexpr float kNearest = 0.01f;       // world units a right drag zooms in to
constexpr float kFlyTurn = 0.1f;
constexpr float kLookYaw = 2.0f;
constexpr char kMenuTitle[] = "Context menu";
char kActiveObjects[] = "active objects";

T_SCENE_GADGET *SceneOf(t_gadget *g)
{
    return static_cast<T_SCENE_GADGET *>(g->typedata);
}

t_scene *ShownScene(const T_SCENE_GADGET *s)
{
    t_scene *scene = s->viewport != nullptr ? s->viewport->scene : nullptr;
    return scene != nullptr && scene->resource.resource.node.type == RT_SCENES ? scene : nullptr;
}

bool PointerOver(t_Window *w, t_gadget *g)
{
    int16_t at[2] = {w->mousex, w->mousey};
    GetMouseXY(at);
    return GadgetCollisionCheck(w, g, at[0], at[1], 1) != 0;
}

// The gadget handler opens a gadget's context menu on any right release over it; a drag
// keeps the menu to itself, so that only a release without movement opens it.
void HoldMenu(t_gadget *g, T_SCENE_GADGET *s)
{
    // Without this test a second press during a drag would overwrite heldmenu with null and lose
    // the menu.
    if (g->contextmenu != nullptr) {
        s->heldmenu = g->contextmenu;
        g->contextmenu = nullptr;
    }
}

void GiveMenuBack(t_gadget *g, T_SCENE_GADGET *s)
{
    if (s->heldmenu != nullptr) {
        g->contextmenu = s->heldmenu;
        s->heldmenu = nullptr;
    }
}

// Press zeroes lastx and lasty and the tracking frames rewrite them, so a value other than zero
// marks a drag and no menu opens.
void OpenModeMenu(t_Window *w, t_gadget *g, T_SCENE_GADGET *s, const T_MOUSE_MSG *m)
{
    t_Menu *menu = g->contextmenu;
    if (menu == nullptr || s->lastx != 0.0f || s->lasty != 0.0f || s->viewport == nullptr) {
        return;
    }
    CheckMenuItemExclusive(&menu->items, uint32_t(uint16_t(s->viewport->config->navigation)));
    OpenContextMenu(menu, m->x, m->y, kMenuTitle, w->message);
}

uint32_t Press(t_Window *w, t_gadget *g, T_SCENE_GADGET *s, T_MOUSE_MSG *m)
{
    g->flags |= GADGET_FLAGS_CURRENT;
    StartGadgetTrack<TrackSceneGadget>(w, g);
    s->button = m->type;
    // A release before the first tracking frame must count as no movement.
    s->lastx = s->lasty = 0.0f;
    // TrackSceneGadget puts the pointer back here every frame and measures from here.
    s->referencex = m->x;
    s->referencey = m->y;
    if (m->type == ACT_RMOUSE_DOWN) {
        HoldMenu(g, s);
    }
    ReportGadgetEvent(w, g, m);
    return 1;
}

// Also runs on a double click of either button. The menu goes back to the gadget before
// OpenModeMenu looks for it there. The report needs the pointer over the gadget, the menu does
// not.
uint32_t Release(t_Window *w, t_gadget *g, T_SCENE_GADGET *s, T_MOUSE_MSG *m)
{
    g->flags &= ~GADGET_FLAGS_CURRENT;
    StopGadgetTrack(w);
    GiveMenuBack(g, s);
    const uint16_t event = m->type;
    if (PointerOver(w, g)) {
        ReportGadgetEvent(w, g, m);
    }
    if (event == ACT_RMOUSE_UP) {
        OpenModeMenu(w, g, s, m);
    }
    return 1;
}

// The wheel moves by a tenth of the distance, whole units, at least one: below ten units a
// truncated tenth is nothing. Zooming in stops at ten, or where a drag left it nearer.
void Wheel(T_SCENE_GADGET *s, bool in)
{
    if (s->viewport == nullptr) {
        return;
    }
    float &distance = s->viewport->config->distance;
    // At 57 the step is 5: in gives 52, out 62. At 10 zooming in stays at 10. At 4, reached by a
    // drag, the step is 0, so in leaves 4 and out gives 5.
    const float step = std::trunc(distance / 10.0f);
    if (in) {
        distance = std::max(distance - step, std::min(distance, SCENE_NEAREST_WHEEL));
    } else {
        distance += std::max(step, 1.0f);
    }
    CalcViewPortCamera(s->viewport);
}

// Orbit changes only the configuration, from which the camera is calculated later; look and fly
// aim the camera at once through UpdateSceneLookCamera. Only orbit looks at the button. Modes
// without a case change nothing.
void Navigate(T_SCENE_GADGET *s, int16_t mode, uint32_t button, float dx, float dy)
{
    T_VIEWPORT *v = s->viewport;
    if (v == nullptr) {
        return;
    }
    T_VP_CONFIG *c = v->config;
    switch (mode) {
    case SCENE_NAVIGATE_ORBIT: {
        const float a = c->speeds[0] * dx, b = c->speeds[0] * dy;
        if (button == ACT_LMOUSE_DOWN && (a != 0.0f || b != 0.0f)) {
            c->pitch += b;
            c->yaw += a;
        } else if (button == ACT_RMOUSE_DOWN && b != 0.0f) {
            // Proportional to the distance: at 100, b = 0.1 gives 90. From b = 1 on the result
            // would be zero or less, so kNearest holds it.
            c->distance = std::max(c->distance - b * c->distance, kNearest);
        }
        break;
    }
    case SCENE_NAVIGATE_LOOK: {
        const float a = c->speeds[0] * dx, b = c->speeds[0] * dy;
        if (a != 0.0f || b != 0.0f) {
            c->yaw += kLookYaw * a;
            c->pitch += b;
            UpdateSceneLookCamera(v);
        }
        break;
    }
    case SCENE_NAVIGATE_FLY: {
        const float a = c->speeds[1] * dx, b = c->speeds[1] * dy;
        if (a != 0.0f || b != 0.0f) {
            c->yaw += kFlyTurn * a;
            c->pitch += kFlyTurn * b;
            UpdateSceneLookCamera(v);
        }
        // Fly moves on by the velocity at each call, even without pointer movement. The viewport
        // and its configuration keep the same position.
        c->position = {c->position.x + v->velocity.x, c->position.y + v->velocity.y, c->position.z + v->velocity.z};
        v->position = c->position;
        break;
    }
    default:
        break;
    }
}

// The object's children and tables swapped for one rendering, and put back.
struct T_ALONE {
    t_object *object;
    t_Node *extra;
    t_List children;
    t_List *tables;
    t_List attached;
    t_Node *succ, *pred;

    // With an extra node the object gets an empty child list and a table list holding just that
    // node. AddTail overwrites the node's links but not its old neighbours', so its old list is
    // whole again once both links are put back; until then nothing may walk that list. Without an
    // extra node nothing is swapped.
    T_ALONE(t_object *o, t_Node *node) : object(o), extra(node), children(o->resource.children), tables(o->vtlist)
    {
        succ = pred = nullptr;
        if (extra == nullptr) {
            return;
        }
        InitList(&object->resource.children, children.node.name, children.freefunc, children.entrytype);
        InitList(&attached, "VTList", nullptr, NT_VERTEX_TABLE);
        succ = extra->succ;
        pred = extra->pred;
        AddTail(&attached, extra);
        object->vtlist = &attached;
    }
    ~T_ALONE()
    {
        if (extra == nullptr) {
            return;
        }
        object->resource.children = children;
        object->vtlist = tables;
        extra->succ = succ;
        extra->pred = pred;
    }
};

// Calculates the camera whatever cameraset says, unlike the whole-scene path of
// DisplaySceneGadget.
void RenderAlone(T_SCENE_GADGET *s, t_scene *scene)
{
    T_VIEWPORT *v = s->viewport;
    T_VP_CONFIG *c = v->config;
    CalcViewPortCamera(v);
    Set3DContextFieldOfView(&v->context, c->fov);
    SetActive3DContext(&v->context, scene);
    SetDepthBufferMode(2);
    if ((c->flags & VPF_CLEAR) != 0) {
        ClearScreen(c->clearcolour);
    }
    {
        // The block sets the length of the swap: the destructor may run only after the rendering
        // and the vertex handlers are done.
        const T_ALONE alone(s->renderobject, s->extranode);
        _VisionBase.scene = scene;
        // The head of an empty list is a pseudo-node, not a light.
        _VisionBase.light = IsListEmpty(&scene->lights) ? nullptr : reinterpret_cast<T_LIGHT *>(scene->lights.head);
        RenderObject(s->renderobject);
        RefreshVertexHandlers(scene, 1);
        SetDepthBufferMode(0);
    }
}

}  // namespace

// Returns 0 on a failed allocation too. typedata is then null, which the gadget's other functions
// check before they use it.
uintptr_t InitSceneGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    SetFontStyle(GadgetFontStyle(g));
    // Drawn at once, not queued: the window's queued background must leave it out.
    g->flags = init->flags | GADGET_FLAGS_SOLID;
    g->control = ControlSceneGadget;
    g->remove = RemoveSceneGadget;
    g->display = DisplaySceneGadget;
    PlaceGadget(g, init);
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_SCENE]);
    auto *s = static_cast<T_SCENE_GADGET *>(AllocMemC(sizeof(T_SCENE_GADGET)));
    g->typedata = s;
    if (s == nullptr) {
        return 0;
    }
    if (init->data != nullptr) {
        // The whole record is copied, so the gadget's own fields must be set afresh afterwards: a
        // copied list header would link into the owner's record, and a copied heldmenu could end
        // up as the context menu.
        std::memcpy(s, init->data, sizeof(T_SCENE_GADGET));
    }
    s->heldmenu = nullptr;
    InitList(&s->activeobjects, kActiveObjects, nullptr, 0);
    T_VIEWPORT_INIT vp = {};
    // The owner's viewport gives only its scene; the field is then replaced by a new viewport, the
    // one RemoveSceneGadget deletes. The selection list is initialised first, since the viewport
    // gets its address.
    vp.scene = s->viewport != nullptr ? s->viewport->scene : nullptr;
    vp.selection = &s->activeobjects;
    s->viewport = NewViewPort(&vp);
    return 0;
}

void RemoveSceneGadget(t_Window *w, t_gadget *g)
{
    T_SCENE_GADGET *s = SceneOf(g);
    if (s != nullptr) {
        // During a right drag the menu is held here; it goes back to the gadget before
        // RemoveGadgetData runs. The viewport goes before the list it uses as its selection.
        GiveMenuBack(g, s);
        DelViewPort(s->viewport);
        s->viewport = nullptr;
        EmptyList(&s->activeobjects, sizeof(T_VP_SELECTED));
    }
    // Removed while dragged: the window's tracking would run on a freed gadget.
    if (w != nullptr && w->trackdata == g) {
        StopGadgetTrack(w);
    }
    RemoveGadgetData(w, g);
}

uint32_t ControlSceneGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_SCENE_GADGET *s = SceneOf(g);
    if (s == nullptr) {
        return 0;
    }
    if (IsGadgetKey(m)) {
        if (m->type == KEYCODE_ENTER) {
            StopGadgetTrack(w);
            m->type = ACT_LMOUSE_DBL;
            ReportGadgetEvent(w, g, m);
            return 1;
        }
        // The window's answer goes back to GadgetHandlerKey: 0 lets the default focus moves run.
        return SendWindowMessage(w, g->itemcode, 0, m);
    }
    // Only the left button hides the pointer; a right drag keeps it visible.
    if (m->type == ACT_LMOUSE_UP) {
        UnHideMouse(w);
    } else if (m->type == ACT_LMOUSE_DOWN) {
        HideMouse(w);
    }
    switch (m->type) {
    case ACT_LMOUSE_DOWN:
    case ACT_RMOUSE_DOWN:
        return Press(w, g, s, m);
    case ACT_LMOUSE_UP:
    case ACT_RMOUSE_UP:
    case ACT_LMOUSE_DBL:
    case ACT_RMOUSE_DBL:
        return Release(w, g, s, m);
    case ACT_WHEEL_FORWARD:
    case ACT_WHEEL_BACKWARD:
        Wheel(s, m->type == ACT_WHEEL_FORWARD);
        return 1;
    default:
        return 0;
    }
}

void TrackSceneGadget(t_Window *w, t_gadget *g)
{
    T_SCENE_GADGET *s = SceneOf(g);
    if (s == nullptr || s->viewport == nullptr) {
        return;
    }
    // A drag gives up the owner's camera, so the next display calculates it from the
    // configuration.
    s->cameraset = 0;
    g->flags &= ~GADGET_FLAGS_CURRENT;
    if (PointerOver(w, g) || (g->flags & GADGET_FLAGS_FROM_KEYBOARD) != 0) {
        g->flags |= GADGET_FLAGS_CURRENT;
    }
    if ((g->flags & GADGET_FLAGS_REPORT_DRAG) != 0) {
        SendWindowMessage(w, g->itemcode, s->button, g);
    }
    if (s->selected == nullptr) {
        return;
    }
    int16_t mode = s->viewport->config->navigation;
    // The selected node may override the viewport's mode: a material is always orbited, a context
    // or a light moves nothing.
    switch (s->selected->type) {
    case RT_MATERIALS: mode = SCENE_NAVIGATE_ORBIT; break;
    case RT_CONTEXTS:
    case RT_LIGHTS: return;
    default: break;
    }
    // The pointer is put back every frame, and putting it back moves it: the frame's movement
    // is measured from where it was put, not from the last read.
    int16_t at[2] = {s->referencex, s->referencey};
    GetMouseXY(at);
    SetMouseXY(s->referencex, s->referencey);
    // With a reference of 200, a pointer at 210 gives -10 * 0.005 = -0.05.
    s->lastx = -float(at[0] - s->referencex) * SCENE_DRAG_SCALE;
    s->lasty = -float(at[1] - s->referencey) * SCENE_DRAG_SCALE;
    Navigate(s, mode, s->button, s->lastx, s->lasty);
}

// Works without a selected node, unlike a drag, and takes the viewport's mode as it is.
void NavigateSceneGadget(T_SCENE_GADGET *s, uint32_t button, float dx, float dy)
{
    if (s != nullptr && s->viewport != nullptr) {
        Navigate(s, s->viewport->config->navigation, button, dx, dy);
    }
}

void UpdateSceneLookCamera(T_VIEWPORT *v)
{
    T_VP_CONFIG *c = v->config;
    // The limit is just short of a quarter turn (1.5708), so the view never tips over the
    // vertical.
    c->pitch = std::clamp(c->pitch, -SCENE_LOOK_PITCH_LIMIT, SCENE_LOOK_PITCH_LIMIT);
    FMATRIX turn;
    FMatMakeIdentity(&turn);
    // With pitch and yaw 0 the target lies at the position + (4096, 0, 0).
    FMatMakeZYXRot(&turn, 0.0f, c->pitch, c->yaw);
    fvector ahead = {kLookAhead, 0.0f, 0.0f}, turned;
    ApplyFMatrixFV(&turn, &ahead, &turned);
    c->target = {turned.x + v->position.x, turned.y + v->position.y, turned.z + v->position.z};
    FMatMakeIdentity(&v->camera);
    v->camera.m[12] = v->position.x;
    v->camera.m[13] = v->position.y;
    v->camera.m[14] = v->position.z;
    fvector target = c->target;
    AimFTarget(&v->camera, &target);
}

void DisplaySceneGadget(t_Window *w, t_gadget *g)
{
    T_SCENE_GADGET *s = SceneOf(g);
    const int16_t x = g->screen.x, y = g->screen.y, width = int16_t(g->width), height = int16_t(g->height);
    DrawInverseWorkBorder(x, y, width, height, Scheme().EDGE_LO, Scheme().EDGE_HI);
    if (s == nullptr || s->viewport == nullptr) {
        return;
    }
    T_VIEWPORT *v = s->viewport;
    // One pixel in for the border: 200 by 100 at (10, 20) gives (11, 21, 198, 99).
    const T_RPOS inner = {int16_t(x + 1), int16_t(y + 1), int16_t(width - 2), int16_t(height - 1)};
    Set3DContextFromRpos(&inner, &v->context);
    t_scene *scene = ShownScene(s);
    const bool drawn = scene != nullptr && !IsRenderingSuspended();
    if (!drawn) {
        ClearScreen(v->config->clearcolour);
    } else if (s->renderobject == nullptr) {
        // A non-zero cameraset means the owner has set the camera; calculating it here would
        // overwrite that.
        if (s->cameraset == 0) {
            CalcViewPortCamera(v);
        }
        RenderViewPort(v);
    } else {
        RenderAlone(s, scene);
    }
    // All three last for one display, drawn or not: the owner sets them again for each frame.
    s->renderobject = nullptr;
    s->extranode = nullptr;
    s->cameraset = 0;
    if (drawn && s->callback != nullptr) {
        s->callback(w, g);
    }
}

void CheckMenuItemExclusive(t_List *items, uint32_t code)
{
    if (items == nullptr || items->head == nullptr) {
        return;
    }
    // The list ends at the node without a successor. Items sharing the code are all checked; if
    // none has it, none stays checked.
    for (t_Node *n = items->head; n->succ != nullptr; n = n->succ) {
        t_Menu *item = reinterpret_cast<t_Menu *>(n);
        item->flags = uint16_t(item->itemcode == code ? item->flags | MENUF_CHECKED : item->flags & ~MENUF_CHECKED);
    }
}
