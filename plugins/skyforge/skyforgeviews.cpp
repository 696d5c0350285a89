// The four viewports: each a child window "View" of the main window whose gadget "World"
// draws the world through a T_VIEWPORT, caches the drawn image and puts it back while nothing
// changes, overlays guides, fills the status fields and turns drags into camera or object
// moves. Sections: view types and layout, making and resetting, drawing, navigation,
// mouse and commands.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "application/appcommands.h"
#include "application/drop.h"
#include "exec/files.h"
#include "exec/time.h"
#include "gadget/drawhelpers.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menubox.h"
#include "intuition/msgbox.h"
#include "intuition/regions.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/devres.h"
#include "limner/drawbuffer.h"
#include "limner/texture.h"
#include "limner/font.h"
#include "limner/clip.h"
#include "limner/state.h"
#include "platform/pointer.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/skyforgematerial.h"
#include "plugins/skyforge/skyforgelight.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "vision/context.h"
#include "vision/debugdraw.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/viewport.h"
#include "vision/visionbase.h"

namespace {

constexpr const char *kViewName = "View";
constexpr uint32_t kViewFlags = WF_CHILD | WF_CLIP_PARENT;
constexpr uint32_t kViewMask = IDCMP_KEY | IDCMP_TERMINATE | IDCMP_RECEIVE_OBJECT;
constexpr uint32_t kWorldGadgetFlags = GADGET_FLAGS_PUSH | GADGET_FLAGS_REPORT_DRAG;   // 0x20008
constexpr int32_t kBand = 20;   // pixels kept above and below the viewports
constexpr float kPi = 3.14159265f;
constexpr uint32_t kWhite = 0xFFFFFFFF;

struct T_VIEW_TYPE {
    const char *name;
    float angles[3];   // roll, pitch, heading
    bool keeps;        // "User" and "Camera" keep the angles they have
};
// Looked up by the VIEW_ constants, so the rows must stay in their order. The angles are in
// radians and are copied into a viewport's settings when it takes the type.
constexpr T_VIEW_TYPE kViewTypes[VIEW_TYPES] = {
    {"Front", {0.0f, 0.0f, -kPi / 2}, false},
    {"Left", {0.0f, 0.0f, kPi}, false},
    {"Right", {0.0f, 0.0f, 0.0f}, false},
    {"Top", {0.0f, -kPi / 2, -kPi / 2}, false},
    {"Bottom", {0.0f, kPi / 2, -kPi / 2}, false},
    {"Behind", {0.0f, 0.0f, kPi / 2}, false},
    {"Perspective", {0.0f, -kPi / 4, kPi / 4}, false},
    {"User", {0.0f, 0.0f, 0.0f}, true},
    {"Camera", {0.0f, 0.0f, 0.0f}, true},
};
// NewWorldViewport reads this by viewport index, ResetViewports by place in the list. The last
// place, Left, is also the one that a reset maximises.
constexpr uint16_t kResetTypes[WORLD_TOOL_VIEWPORTS] = {VIEW_TOP, VIEW_FRONT, VIEW_PERSPECTIVE, VIEW_LEFT};

// Finds the tool through the view's parent at each call instead of keeping a pointer. When the
// parent window is gone the result is null, and the draw, control and message handlers then leave
// the tool alone.
T_WORLD_TOOL *ToolOfView(t_Window *view)
{
    return view != nullptr && IsWindow(view->parent) ? FindWorldTool(view->parent) : nullptr;
}

// The window pointer stored in user is compared and not followed, so a stale one does no harm
// here.
T_VIEWPORT *ViewportOfView(T_WORLD_TOOL *tool, const t_Window *view)
{
    for (t_Node *n = tool->viewports.head; n->succ != nullptr; n = n->succ) {
        auto *v = reinterpret_cast<T_VIEWPORT *>(n);
        if (reinterpret_cast<const t_Window *>(v->user) == view) {
            return v;
        }
    }
    return nullptr;
}

// The viewport's screen rectangle: its window's user area.
T_RPOS ViewRect(const T_VIEWPORT *viewport)
{
    const t_Window *view = WorldViewWindow(viewport);
    return view != nullptr ? view->user : T_RPOS{0, 0, 0, 0};
}

void ReadViewRect(T_VIEWPORT *viewport)
{
    const T_RPOS rect = ViewRect(viewport);
    // An empty rectangle, as for a closed view, leaves the context with its last usable one; a
    // camera computed for zero pixels would have no meaning.
    if (rect.w > 0 && rect.h > 0) {
        Set3DContextFromRpos(&rect, &viewport->context);
    }
}

// A pointer whose node is not of type RT_SCENES counts as no world, and DrawWorldViewport then
// fills the view with its background colour.
t_scene *SceneOf(const T_VIEWPORT *viewport)
{
    t_scene *scene = viewport->scene;
    return scene != nullptr && scene->resource.resource.node.type == RT_SCENES ? scene : nullptr;
}

bool IsCameraView(const T_VIEWPORT *viewport)
{
    return viewport != nullptr && viewport->config->viewtype == VIEW_CAMERA;
}

int64_t Microseconds()
{
    // The steady clock does not follow changes of the system time, so the difference of two
    // readings is a true duration.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- overlays -----------------------------------------------------------------------------------

fvector Transformed(const FMATRIX &m, const fvector &p)
{
    // Points are rows multiplied from the left: elements 0, 4 and 8 form x, and 12 to 14 hold the
    // translation. The point (1, 0, 0) lands on the first row plus the translation.
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12], p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

void Line(const FMATRIX &m, const fvector &a, const fvector &b, uint32_t colour)
{
    fvector wa = Transformed(m, a), wb = Transformed(m, b);
    DrawDebugLine(&wa, &wb, colour);
}

void DrawAxes(const FMATRIX &m, float length)
{
    const fvector o = {0, 0, 0};
    Line(m, o, {length, 0, 0}, 0xFFFF0000);
    Line(m, o, {0, length, 0}, 0xFF00FF00);
    Line(m, o, {0, 0, length}, 0xFF0000FF);
}

// The tripod at 20 pixels from the bottom-left corner: the three axes, 256 long as seen at
// depth 10000, placed in front of the camera so that they turn with the view.
void DrawTripod(const T_VIEWPORT *viewport)
{
    const t_camera &c = viewport->context.camera;
    constexpr float kLength = 256.0f, kDepth = 10000.0f;
    // The focal length in pixels. Dividing by 360 instead of 180 turns degrees into radians and
    // halves the angle at once: 480 rows at 90 degrees give 240 / tan(45 degrees) = 240. The lower
    // bound of 1 degree keeps the divisor above zero.
    const float focal = float(c.y2 - c.y1) * 0.5f / std::tan(std::max(c.fov, 1.0f) * kPi / 360.0f);
    // The tripod wants depth 10000 but has to lie between the clipping planes. With znear 1 and
    // zfar 5000 it comes to 2500. The inner max keeps the upper bound from falling below the lower
    // one, which std::clamp requires.
    const float depth = std::clamp(kDepth, c.znear * 4.0f, std::max(c.zfar * 0.5f, c.znear * 4.0f));
    // Turns a pixel offset into camera units at that depth: 300 pixels left of the centre, with
    // focal 240 and depth 2400, is -3000.
    const float sx = float(c.x1 + kBand - c.centrex) / focal * depth;
    const float sy = float((c.y2 - kBand) - c.centrey) / focal * depth;   // the camera's y runs down the screen
    const FMATRIX &m = c.camera;
    const fvector r = FMatRow(m, 0), u = FMatRow(m, 1), f = FMatRow(m, 2);
    // Starts at the camera's position and goes along its three axis rows by sx, sy and depth.
    fvector origin = {m.m[12] + r.x * sx + u.x * sy + f.x * depth, m.m[13] + r.y * sx + u.y * sy + f.y * depth,
                      m.m[14] + r.z * sx + u.z * sy + f.z * depth};
    // The length shrinks with the depth, so the tripod keeps its size on screen: at depth 2500 it
    // is 64 units long instead of 256.
    const float length = kLength * depth / kDepth;
    const fvector ends[3] = {{origin.x + length, origin.y, origin.z}, {origin.x, origin.y + length, origin.z},
                             {origin.x, origin.y, origin.z + length}};
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (uint32_t i = 0; i < 3; i++) {
        fvector end = ends[i];
        DrawDebugLine(&origin, &end, colours[i]);
    }
}

// The twelve edges of the object's box in its absolute matrix, then its axes.
void DrawSelectedBox(t_object *object)
{
    // The loop below reads eight corners, so a box with fewer is not drawn.
    if (object->box == nullptr || object->box->objvertices == nullptr || object->box->objvertexcount < 8) {
        return;
    }
    const T_VERTICE *c = object->box->objvertices;
    // Taking the smallest and largest of each coordinate makes the result independent of the order
    // in which the corners are stored.
    fvector lo = c[0].pos, hi = lo;
    for (uint32_t i = 1; i < 8; i++) {
        lo = {std::min(lo.x, c[i].pos.x), std::min(lo.y, c[i].pos.y), std::min(lo.z, c[i].pos.z)};
        hi = {std::max(hi.x, c[i].pos.x), std::max(hi.y, c[i].pos.y), std::max(hi.z, c[i].pos.z)};
    }
    DrawDebugBoxCorners(&object->absolute, &lo, &hi, kWhite, 0);
    // Half of the longest side: a box of 100 by 40 by 20 gets axes 50 long.
    DrawAxes(object->absolute, std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) * 0.5f);
}

void DrawNormals(t_object *object, float length, float cross, uint32_t colour)
{
    // An object of collision kind 2 shows no normals of its own, yet its children are still
    // visited. DrawObjectAxes differs there: it leaves out the whole branch.
    if (object->collisionkind != 2 && object->vtlist != nullptr) {
        for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
            auto *vt = reinterpret_cast<t_vt *>(n);
            // These two mode bits decide what is drawn: 0x40000 and 0x60000 give a line along the
            // normal, 0x20000 a small cross at the vertex, and neither bit nothing.
            const uint32_t kind = vt->mode & 0x60000;
            // The data pointer is tested in the loop condition, so a table without data runs zero
            // times.
            for (uint32_t i = 0; vt->vertexdata != nullptr && i < vt->vertexcount; i++) {
                const T_FACE_CORNER *r = GetVertexRecord(vt, i);
                if (r->vertex == nullptr) {
                    continue;
                }
                // The position and normal are in the object's own space; Line takes them to the
                // world through the absolute matrix.
                const fvector p = r->vertex->pos;
                if (kind == 0x40000 || kind == 0x60000) {
                    const fvector e = {p.x + r->normal.x * length, p.y + r->normal.y * length, p.z + r->normal.z * length};
                    Line(object->absolute, p, e, colour);
                } else if (kind == 0x20000) {
                    Line(object->absolute, {p.x - cross, p.y, p.z}, {p.x + cross, p.y, p.z}, colour);
                    Line(object->absolute, {p.x, p.y - cross, p.z}, {p.x, p.y + cross, p.z}, colour);
                }
            }
        }
    }
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        DrawNormals(reinterpret_cast<t_object *>(n), length, cross, colour);
    }
}

void DrawObjectAxes(t_object *object, float length)
{
    if (object->collisionkind == 2) {
        return;
    }
    DrawAxes(object->absolute, length);
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        DrawObjectAxes(reinterpret_cast<t_object *>(n), length);
    }
}

void DrawOverlays(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, t_scene *scene)
{
    SetDrawingMode(8);
    SetDepthBufferMode(0);
    DrawTripod(viewport);
    for (t_Node *n = tool->active.head; n->succ != nullptr; n = n->succ) {
        if (t_object *object = reinterpret_cast<T_VP_SELECTED *>(n)->object) {
            DrawSelectedBox(object);
        }
    }
    const uint32_t flags = tool->config.flags;
    if (flags & WTF_NORMALS) {
        const float length = float(tool->config.normalslength) * 0.1f;
        for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            DrawNormals(reinterpret_cast<t_object *>(n), length, float(tool->config.normalslength),
                        tool->config.normalscolour);
        }
    }
    if (flags & WTF_AXIS) {
        const float length = float(tool->config.axislength) * 0.1f;
        for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            DrawObjectAxes(reinterpret_cast<t_object *>(n), length);
        }
    }
    Flush3DDrawBuffers();
}

// The last render's times under the user time names the statistics show; kept in the
// library (never unloaded), not in a tool that may close.
uint32_t projectedtime = 0, senttime = 0;

void PublishTimes(const T_WORLD_TOOL *tool)
{
    // Named at every render: the registry goes with exec, which may start again.
    AddUserTimeObject(&projectedtime, "RotTransPers");
    AddUserTimeObject(&senttime, "(Clipping)+Sending");
    projectedtime = tool->projectus;
    senttime = tool->sendus;
}

// One render: the world, the times, the overlays.
void RenderWorld(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, t_scene *scene)
{
    T_VP_CONFIG *config = viewport->config;
    // The sun's glare takes the sky's colour (its area is the viewport the pass sets).
    if (T_SKY_LIGHT *sky = scene->sky; sky != nullptr && sky->sun != nullptr && sky->sun->glare.glare != nullptr) {
        // Without the limits a component above 255 would spill into the neighbouring channel: 300
        // becomes 255 before it is shifted into place.
        auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); };
        sky->sun->glare.colour = 0xFF000000u | byte(sky->background.r) << 16 | byte(sky->background.g) << 8 |
                                 byte(sky->background.b);
    }
    const bool wire = (tool->config.flags & WTF_WIREFRAME) != 0;
    // The lighting mode is shared by the whole library, so the view's own mode is put in for this
    // render and the former one restored at the end. An early return added in between would leave
    // it changed for the other views.
    const int32_t lighting = _VisionBase.lightingmode;
    _VisionBase.lightingmode = config->lightingmode;
    // The triangle modes are changed in the scene itself, which the four views share, so the call
    // at the end of the render must undo this one.
    if (wire) {
        ForceSceneInWireFrame(scene);
    }
    const t_camera &c = viewport->context.camera;
    SetClip(c.x1, c.y1, c.x2, c.y2);
    SetViewportRect(c.x1, c.y1, c.x2, c.y2);
    SetDepthBufferMode(2);
    ClearColourAndDepth(config->clearcolour);
    // The first time covers the field of view, the context, the smooth group filter and the
    // projection. The second covers the vertex handlers, the end of the filter and the particles.
    // Overlays, the curve and the flare are in neither.
    const int64_t start = Microseconds();
    Set3DContextFieldOfView(&viewport->context, config->fov);
    SetActive3DContext(&viewport->context, scene);
    BeginSmoothGroupFilter(tool, scene);
    ProjectScene(scene);
    tool->projections++;
    const int64_t projected = Microseconds();
    RefreshVertexHandlers(scene, 1);
    EndSmoothGroupFilter(scene);
    DrawSceneParticules(scene);
    tool->projectus = uint32_t(projected - start);
    tool->sendus = uint32_t(Microseconds() - projected);
    // Copies the two times just stored, so it has to come after them.
    PublishTimes(tool);
    DrawOverlays(tool, viewport, scene);
    DrawWorldCurve();
    DrawSceneSunFlare(scene);
    if (wire) {
        RestoreSceneTriangleModes(scene);
    }
    SetDrawingMode(0);
    _VisionBase.lightingmode = lighting;
}

// The pixels of the visible region inside the rectangle.
int32_t VisibleArea(t_Window *view, const T_RPOS &rect)
{
    // Sums the overlap of each visible rectangle with rect, a negative overlap counting as zero.
    // For a rect of 100 by 100 at the origin, a piece of 100 by 100 at 60, 60 adds 40 * 40 = 1600.
    // DrawWorldViewport compares the sum with the full area to learn whether something covers the
    // view.
    int32_t area = 0;
    for (uint32_t i = 0; i < view->visible.used; i++) {
        // Entries are stepped by the region's own entry size, which need not equal the size of a
        // T_RPOS.
        const T_RPOS &e = *reinterpret_cast<const T_RPOS *>(view->visible.data + size_t(i) * view->visible.entrysize);
        const int32_t x1 = std::max<int32_t>(e.x, rect.x), y1 = std::max<int32_t>(e.y, rect.y);
        const int32_t x2 = std::min<int32_t>(e.x + e.w, rect.x + rect.w), y2 = std::min<int32_t>(e.y + e.h, rect.y + rect.h);
        area += std::max(x2 - x1, 0) * std::max(y2 - y1, 0);
    }
    return area;
}

void ShowStatus(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, const T_RPOS &rect)
{
    char text[WORLD_TOOL_STATUS_TEXT];
    // Microseconds to milliseconds, each rounded down before they are added: 1900 and 1900 show as
    // 1 and 1 with a sum of 2.
    const uint32_t p = tool->projectus / 1000, s = tool->sendus / 1000;
    char load[32];
    std::snprintf(load, sizeof(load), "%.3f s", tool->loadtime);
    std::snprintf(text, sizeof(text), "CPU: %3lu ms (3D: %3lu, D: %3lu)   Load: %s\t%1.3f %1.3f", (unsigned long)(p + s),
                  (unsigned long)p, (unsigned long)s, load, double(viewport->config->distance),
                  double(viewport->config->fov));
    SetWorldStatus(tool, 0, text);
    int16_t x = 0, y = 0;
    platform::GetPointerPosition(&x, &y);
    // The views share the status fields. Leaving here when the pointer is elsewhere lets the view
    // under it fill the three coordinates, and the other views do not overwrite them.
    if (x < rect.x || y < rect.y || x >= rect.x + rect.w || y >= rect.y + rect.h) {
        return;
    }
    const fvector at = WorldPointUnder(viewport, x, y);
    const char *formats[3] = {"X: %s", "Y: %s", "Z: %s"};
    const float values[3] = {at.x, at.y, at.z};
    for (uint32_t i = 0; i < 3; i++) {
        std::snprintf(text, 32, formats[i], FormatWorldDistance(values[i]).c_str());
        SetWorldStatus(tool, i + 1, text);
    }
}

// The name of what lies under the pointer in the select modes, beside it.
void ShowPickUnderPointer(T_WORLD_TOOL *tool, T_VIEWPORT *viewport)
{
    const uint16_t mode = tool->config.navigationmode;
    if (mode != 0x105 && mode != 0x106 && mode != 0x107) {
        return;
    }
    int16_t x = 0, y = 0;
    platform::GetPointerPosition(&x, &y);
    // The modes 0x105, 0x106 and 0x107 become the pick kinds 0, 1 and 2. The pick runs anew at
    // each draw and replaces tool->pick.
    if (!PickWorld(tool, viewport, x, y, int32_t(mode) - 0x105)) {
        return;
    }
    const T_COLSCAN_INFO &pick = tool->pick;
    char text[96] = "";
    // In this mode the text is the colour of the three corners, each as red, green, blue, and the
    // triangle is outlined. An incomplete pick falls through to the object's name.
    if (mode == 0x106 && pick.triangle != nullptr && pick.table != nullptr && pick.object != nullptr) {
        fvector corners[3] = {};
        uint32_t colours[3] = {};
        for (uint32_t i = 0; i < 3; i++) {
            const T_FACE_CORNER *r = pick.triangle->corner[i] != nullptr ? GetDeviceVertexRecord(pick.triangle->corner[i])
                                                                         : nullptr;
            // A corner without a record or vertex has no position, so neither the outline nor the
            // text is drawn.
            if (r == nullptr || r->vertex == nullptr) {
                return;
            }
            corners[i] = Transformed(pick.object->absolute, r->vertex->pos);
            colours[i] = r->colour;
        }
        DrawDebugTriangle(&corners[0], &corners[1], &corners[2], kWhite);
        Flush3DDrawBuffers();
        std::snprintf(text, sizeof(text), "(%d,%d,%d),(%d,%d,%d),(%d,%d,%d)", int(colours[0] >> 16 & 0xFF),
                      int(colours[0] >> 8 & 0xFF), int(colours[0] & 0xFF), int(colours[1] >> 16 & 0xFF),
                      int(colours[1] >> 8 & 0xFF), int(colours[1] & 0xFF), int(colours[2] >> 16 & 0xFF),
                      int(colours[2] >> 8 & 0xFF), int(colours[2] & 0xFF));
    } else if (pick.object != nullptr) {
        std::snprintf(text, sizeof(text), "%s", pick.object->resource.resource.node.name);
    }
    SetFontMode(1);
    SetConsoleColour(_IntBase.prefs.colours.WORK_TEXT);
    SetConsoleXY(int16_t(x + 2), int16_t(y - 20));
    DisplayDDText(text, uint16_t(std::max(tool->viewport != nullptr ? ViewRect(viewport).w : 0, 0)));
    // Puts font mode 0 back, since the mode was changed for this one text.
    SetFontMode(0);
}

void DrawWorldGadget(t_Window *window, t_gadget *g)
{
    T_WORLD_TOOL *tool = ToolOfView(window);
    T_VIEWPORT *viewport = tool != nullptr ? ViewportOfView(tool, window) : nullptr;
    // There may be a window without a viewport for a moment, while a view is being made or taken
    // down; nothing is drawn then.
    if (viewport == nullptr) {
        return;
    }
    DrawWorldViewport(tool, viewport, {g->screen.x, g->screen.y, int16_t(g->width), int16_t(g->height)});
}

// The pointer hidden while a navigation drag runs, except in Select Triangle.
uint32_t ControlWorldGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message)
{
    T_WORLD_TOOL *tool = ToolOfView(window);
    if (tool != nullptr && (message->qualifier & QUAL_KEYBOARD) == 0 && tool->config.navigationmode != 0x106) {
        if (message->type == ACT_LMOUSE_DOWN) {
            HideMouse(window);
        } else if (message->type == ACT_LMOUSE_UP) {
            UnHideMouse(window);
        }
    }
    // The message is passed on in each case, so that hiding the pointer adds to the gadget's usual
    // handling and does not replace it.
    return ControlUserGadget(window, gadget, message);
}

// Clears the tool's pointers to this viewport before it is destroyed, so that neither the current
// view nor a running drag refers to it. The node is part of the viewport, hence the unlinking
// comes before the kill.
void KillWorldViewport(T_WORLD_TOOL *tool, T_VIEWPORT *viewport)
{
    if (tool->viewport == viewport) {
        tool->viewport = nullptr;
    }
    if (tool->drag.viewport == viewport) {
        tool->drag.viewport = nullptr;
    }
    SubNode(&viewport->node);
    KillViewPort(viewport);
}

uint32_t ViewMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_WORLD_TOOL *tool = ToolOfView(window);
    T_VIEWPORT *viewport = tool != nullptr ? ViewportOfView(tool, window) : nullptr;
    if (viewport == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_KEY:
        // The focused view's keys: its own commands first, then the main window's.
        return ExecuteAppCommand(tool->state, window, static_cast<T_KEY_MSG *>(data));
    case ACT_TERMINATE:
        // The viewport is found through the window, so it is dealt with first and the window
        // removed afterwards.
        KillWorldViewport(tool, viewport);
        RemoveWindow(window);
        return 1;
    case ACT_RECEIVE_OBJECT:
        // Only a world: a dropped picture must not throw away the world.
        if (item == DROP_FILE && data != nullptr && !WorldSelectorOpen(tool)) {
            const auto *file = static_cast<const T_DROPPED_FILE *>(data);
            if (file->folder != nullptr && IsWorldFile(file->name)) {
                const std::string path = MakeFilename(file->folder, file->name);
                OpenWorld(tool, path.c_str());
                return 1;
            }
        }
        return 0;
    default:
        break;
    }
    if (item == WORLD_VIEW_ITEM) {
        // The position is read from the pointer now and not taken from the message, so a late
        // message works with where the pointer is.
        int16_t x = 0, y = 0;
        platform::GetPointerPosition(&x, &y);
        return WorldViewportMouse(tool, viewport, uint16_t(message), x, y) ? 1 : 0;
    }
    if (message == APP_MENU_MESSAGE) {
        // A menu choice makes its view the current one first, because the tool's commands act on
        // the current view. The view's own commands are tried before the tool's, so a code known
        // to both goes to RunViewportCommand.
        tool->viewport = viewport;
        tool->config.currentviewport = viewport->config->index;
        if (RunViewportCommand(tool, viewport, item)) {
            return 1;
        }
        return RunWorldToolCommand(tool, item, nullptr) ? 1 : 0;
    }
    return 0;
}

// Draws nothing itself: the flag makes the next DrawWorldViewport render the world instead of
// putting back the kept image.
void MarkRedraw(T_VIEWPORT *viewport)
{
    viewport->config->flags |= WVF_REDRAW;
}

}  // namespace

// ---- view types and layout ------------------------------------------------------------------

const char *ViewTypeName(uint16_t type)
{
    return type < VIEW_TYPES ? kViewTypes[type].name : "?";
}

void SetViewportType(T_VIEWPORT *viewport, uint16_t type)
{
    if (viewport == nullptr || type >= VIEW_TYPES) {
        return;
    }
    T_VP_CONFIG *c = viewport->config;
    c->viewtype = type;
    // User and Camera leave the angles alone, so a drag that turns Top into User goes on from the
    // angles of Top without a jump.
    if (!kViewTypes[type].keeps) {
        c->roll = kViewTypes[type].angles[0];
        c->pitch = kViewTypes[type].angles[1];
        c->yaw = kViewTypes[type].angles[2];
    }
    // A camera view takes its matrix from a camera of the scene; computing one from the angles
    // would overwrite it.
    if (type != VIEW_CAMERA) {
        CalcViewPortCamera(viewport);
    }
    MarkRedraw(viewport);
}

T_RPOS WorldViewportRect(const T_RPOS &user, uint32_t index, bool maximised)
{
    if (maximised) {
        return {user.x, int16_t(user.y + kBand), user.w, int16_t(std::max(user.h - 2 * kBand, 0))};
    }
    // The bands go off the height before it is halved: a user area of 800 by 640 gives views of
    // 400 by 300.
    const int32_t w = user.w / 2, h = std::max(user.h - 2 * kBand, 0) / 2;
    // The places run clockwise from the top left: 1 is top right, 2 bottom right, 3 bottom left.
    // In the 800 by 640 area, view 2 starts at 400, 320 from the corner.
    constexpr int32_t kColumn[4] = {0, 1, 1, 0}, kRow[4] = {0, 0, 1, 1};
    return {int16_t(user.x + kColumn[index & 3] * w), int16_t(user.y + kBand + kRow[index & 3] * h), int16_t(w),
            int16_t(h)};
}

void LayoutViewport(T_WORLD_TOOL *tool, T_VIEWPORT *viewport)
{
    t_Window *view = WorldViewWindow(viewport);
    if (view == nullptr || !IsWindow(tool->window)) {
        return;
    }
    const bool maximised = (viewport->config->flags & WVF_MAXIMISED) != 0;
    const T_RPOS rect = WorldViewportRect(tool->window->user, viewport->config->index, maximised);
    // The window is resized first, since both the gadget's size and the camera's rectangle below
    // are read from its user area.
    ResizeWindow(view, &rect);
    if (t_gadget *world = FindGadgetByItemCode(view, WORLD_VIEW_ITEM)) {
        world->basewidth = world->width = uint16_t(std::max<int16_t>(view->user.w, 0));
        world->baseheight = world->height = uint16_t(std::max<int16_t>(view->user.h, 0));
    }
    if (maximised) {
        WindowToFront(view);
    }
    ReadViewRect(viewport);
    MarkRedraw(viewport);
    if (tool->materialeditor != nullptr && IsWindow(tool->materialeditor->window)) {
        WindowToFront(tool->materialeditor->window);
    }
    // The lighting and environment windows stay over a maximised view too.
    for (t_Window *w : {tool->lighting, tool->environment}) {
        if (IsWindow(w)) {
            WindowToFront(w);
        }
    }
    // So do the small windows (properties, preferences, summary and the others).
    std::vector<t_Window *> small;
    // The windows are gathered first and raised in a second loop, because raising one can reorder
    // the very list that this loop walks.
    for (t_Node *n = tool->window->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if (IsSmallToolWindow(w)) {
            small.push_back(w);
        }
    }
    for (t_Window *w : small) {
        WindowToFront(w);
    }
}

void LayoutWorldViewports(T_WORLD_TOOL *tool)
{
    // The maximised ones last, so that they come to the front.
    for (bool maximised : {false, true}) {
        for (t_Node *n = tool->viewports.head; n->succ != nullptr; n = n->succ) {
            auto *v = reinterpret_cast<T_VIEWPORT *>(n);
            if (((v->config->flags & WVF_MAXIMISED) != 0) == maximised) {
                LayoutViewport(tool, v);
            }
        }
    }
}

// Searches by the index in the settings and not by the place in the list. The result is null when
// that view is not open.
T_VIEWPORT *WorldViewportAt(T_WORLD_TOOL *tool, uint32_t index)
{
    for (t_Node *n = tool->viewports.head; n->succ != nullptr; n = n->succ) {
        auto *v = reinterpret_cast<T_VIEWPORT *>(n);
        if (v->config->index == index) {
            return v;
        }
    }
    return nullptr;
}

t_Window *WorldViewWindow(const T_VIEWPORT *viewport)
{
    // Looked up in the window tree, never read first: the views go before the tool's own
    // handler when the tool window is torn down.
    auto *w = viewport != nullptr ? reinterpret_cast<t_Window *>(viewport->user) : nullptr;
    return IsOpenWindow(w) ? w : nullptr;
}

// ---- making and resetting ----------------------------------------------------------------------

T_VIEWPORT *NewWorldViewport(T_WORLD_TOOL *tool, uint32_t index)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr || !IsWindow(tool->window) || index >= WORLD_TOOL_VIEWPORTS) {
        return nullptr;
    }
    T_VP_CONFIG *config = &tool->config.viewports[index];
    // Written as "not greater than zero" so that a NaN in the stored settings also brings the
    // defaults; a test for less than or equal would let it pass.
    if (!(config->distance > 0.0f) || !(config->fov > 0.0f)) {
        // Never stored: the defaults, in the place and type a reset gives.
        const uint8_t realtime = config->realtimelighting;
        *config = tool->config.defaultviewport;
        // The copy of the defaults above overwrote this one setting, so the saved value is put
        // back.
        config->realtimelighting = realtime;
        config->distance = WORLD_RESET_DISTANCE;
        config->fov = float(tool->config.fov);
        config->viewtype = kResetTypes[index];
        config->roll = kViewTypes[config->viewtype].angles[0];
        config->pitch = kViewTypes[config->viewtype].angles[1];
        config->yaw = kViewTypes[config->viewtype].angles[2];
    }
    config->lightingmode = int8_t(config->realtimelighting);
    constexpr uint32_t kDropped = uint32_t(WVF_RECREATED) | uint32_t(VPF_OWNED) | uint32_t(WVF_DRAWN) | uint32_t(WVF_COVERED);
    // Drops the bits that describe a former viewport's state and asks for a first render. Other
    // stored bits, such as WVF_MAXIMISED, survive, and LayoutViewport acts on them.
    config->flags = (config->flags & ~kDropped) | WVF_REDRAW;
    config->clearcolour = tool->config.clearcolour;
    config->index = uint16_t(index);
    const T_VIEWPORT_INIT vinit{config, tool->world, nullptr, &tool->active, 0};
    T_VIEWPORT *viewport = NewViewPort(&vinit);
    if (viewport == nullptr) {
        return nullptr;
    }
    const T_RPOS user = tool->window->user;
    T_WINDOWOBJINIT init{};
    // A provisional rectangle, the whole area between the bands; LayoutViewport moves the view to
    // its own place below.
    init.x = user.x, init.y = int16_t(user.y + kBand);
    init.w = user.w, init.h = int16_t(std::max(user.h - 2 * kBand, 1));
    init.flags = kViewFlags;
    init.idcmp = kViewMask;
    init.icon_bank = tool->window->iconbank;
    init.message = ViewMessage;
    init.parent = tool->window;
    auto *view = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(kViewName), &init));
    // On failure both halves are undone. The viewport is not in the tool's list yet, so it needs
    // no unlinking, and ViewMessage finds no viewport for the window while that is removed.
    if (view == nullptr || NewGadgetHandler(view) == nullptr) {
        if (view != nullptr) {
            RemoveWindow(view);
        }
        DelViewPort(viewport);
        return nullptr;
    }
    // Ties window and viewport together. It must come before LayoutViewport, which finds the
    // window through this field, and before the gadget is made, whose drawing looks the viewport
    // up by it.
    viewport->user = reinterpret_cast<uintptr_t>(view);
    AddTail(&tool->viewports, &viewport->node);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_USER;
    // Drawn at once, not queued: the window's queued background leaves it out.
    g.flags = kWorldGadgetFlags | GADGET_FLAGS_SOLID;
    g.item_code = WORLD_VIEW_ITEM;
    g.action = WORLD_VIEW_ACTIONS;
    g.base_width = uint16_t(std::max<int16_t>(view->user.w, 1));
    g.base_height = uint16_t(std::max<int16_t>(view->user.h, 1));
    g.words[3] = reinterpret_cast<uintptr_t>(&DrawWorldGadget);
    g.icon = NO_ICON;
    CreateObject(&view->gadgets->handler, const_cast<char *>("World"), &g);
    if (t_gadget *world = FindGadgetByItemCode(view, WORLD_VIEW_ITEM)) {
        // Replaces the control function of the finished gadget; ControlWorldGadget hands its
        // messages on to ControlUserGadget.
        world->control = ControlWorldGadget;
    }
    LayoutViewport(tool, viewport);
    // The camera is computed after the layout, which has read the view's rectangle into the
    // context.
    CalcViewPortCamera(viewport);
    return viewport;
}

void RefreshAllViewports(T_WORLD_TOOL *tool)
{
    for (t_Node *n = tool->viewports.head; n->succ != nullptr; n = n->succ) {
        auto *v = reinterpret_cast<T_VIEWPORT *>(n);
        // The views hold their own copy of the world pointer, so this is the step that brings a
        // newly loaded or closed world to them. The drawing itself follows later through the
        // redraw flag.
        v->scene = tool->world;
        ReadViewRect(v);
        MarkRedraw(v);
    }
    if (IsWindow(tool->window)) {
        SetWindowSubTitle(tool->window, tool->subtitle);
    }
}

void ResetViewports(T_WORLD_TOOL *tool)
{
    uint32_t i = 0;
    for (t_Node *n = tool->viewports.head; n->succ != nullptr && i < WORLD_TOOL_VIEWPORTS; n = n->succ, i++) {
        auto *v = reinterpret_cast<T_VIEWPORT *>(n);
        T_VP_CONFIG *c = v->config;
        // The distance is set before the type, since SetViewportType computes the camera from it.
        c->distance = WORLD_RESET_DISTANCE;
        SetViewportType(v, kResetTypes[i]);
        c->flags &= ~uint32_t(WVF_MAXIMISED);
        if (i == 3) {
            // The fourth view in the list ends up covering the others, and it alone is laid out
            // here.
            c->flags |= WVF_MAXIMISED;
            LayoutViewport(tool, v);
        }
        c->fov = float(tool->config.fov);
        // The context keeps its own field of view, so it is updated together with the settings,
        // and before the fit that depends on it.
        Set3DContextFieldOfView(&v->context, c->fov);
        FitViewPort(v, 0);
    }
    if (IsWindow(tool->window)) {
        if (t_gadget *maximize = FindGadgetByItemCode(tool->window, 0x205)) {
            // Shows the maximise button pressed, in step with the view maximised above.
            // RunFitCommand later flips both.
            maximize->flags |= GADGET_FLAGS_PRESSED;
        }
    }
    T_WORLD_MATERIAL_CONFIG &m = tool->config.material;
    m.slot = 0;
    m.colour = 0;
    std::memset(m.names, 0, sizeof(m.names));
    RefreshAllViewports(tool);
}

// To be called when a scene goes away. It clears the views' pointers to it and what was picked in
// it, including in the material preview. Setting tool->world is left to the caller.
void ForgetViewportScene(T_WORLD_TOOL *tool, const t_scene *scene)
{
    for (t_Node *n = tool->viewports.head; n->succ != nullptr; n = n->succ) {
        auto *v = reinterpret_cast<T_VIEWPORT *>(n);
        if (v->scene == scene) {
            v->scene = nullptr;
        }
    }
    if (tool->world == scene || tool->preview == scene) {
        tool->object = nullptr;
        tool->pick = T_COLSCAN_INFO{};
    }
    ForgetEnvironmentScene(tool, scene);
}

void UpdateSelectionCentres(T_WORLD_TOOL *tool)
{
    for (t_Node *n = tool->viewports.head; n->succ != nullptr; n = n->succ) {
        CalcSelectionCenter(reinterpret_cast<T_VIEWPORT *>(n));
    }
}

void ResetWorldView(T_WORLD_TOOL *tool)
{
    // The order matters: the views must have the new world before the selection centres and the
    // fit are computed from it. ResetViewports then sets types and distances and fits again.
    RefreshAllViewports(tool);
    UpdateSelectionCentres(tool);
    FitViewPortList(&tool->viewports, 0);
    ResetViewports(tool);
    // After CloseWorldViewports or the loss of the current view there is none, so the index kept
    // in the settings chooses it again.
    if (tool->viewport == nullptr) {
        tool->viewport = WorldViewportAt(tool, tool->config.currentviewport);
    }
    if (tool->viewport != nullptr) {
        SetViewPortLightingMode(tool->viewport, tool->viewport->config->realtimelighting);
    }
}

void CloseWorldViewports(T_WORLD_TOOL *tool)
{
    tool->viewport = nullptr;
    tool->drag.viewport = nullptr;
    // Takes the head off until the list is empty, so the loop never reads the successor of a
    // deleted viewport. The tool's two pointers are cleared before the first one goes.
    while (t_Node *n = SubHead(&tool->viewports)) {
        DelViewPort(reinterpret_cast<T_VIEWPORT *>(n));
    }
}

bool ShowWorldCamera(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, uint32_t index)
{
    // An index without a camera ends here, before the type, the icons or the stored index are
    // touched.
    if (tool->world == nullptr || viewport == nullptr ||
        SetViewPortFrom3DContextList(viewport, &tool->world->contexts, index) == nullptr) {
        return false;
    }
    viewport->config->word = index;   // the camera shown
    // A camera view from now on: drawn as another type, its camera would be computed over.
    viewport->config->viewtype = VIEW_CAMERA;
    // Reads the window's rectangle in again after the context was set from the scene's camera.
    ReadViewRect(viewport);
    ShowCameraIcons(tool, true);
    MarkRedraw(viewport);
    return true;
}

// ---- drawing ----------------------------------------------------------------------------------

void DrawWorldViewport(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, const T_RPOS &rect)
{
    T_VP_CONFIG *c = viewport->config;
    t_Window *view = WorldViewWindow(viewport);
    const bool drop = (tool->config.flags & WTF_DROP_OBJECTS) != 0;
    if (drop) {
        // While objects drop the world moves between draws, so a render is asked each time and the
        // kept image is not used.
        c->flags |= WVF_REDRAW;
        if (IsCameraView(tool->viewport) && tool->world != nullptr) {
            t_Node *n = StepListEntries(&tool->world->contexts, tool->viewport->config->word);
            if (n != nullptr && n->succ != nullptr) {
                auto *camera = reinterpret_cast<T_3D_CONTEXT *>(n);
                AimFTarget(&camera->camera.camera, &camera->target);
                viewport->context.camera.camera = camera->camera.camera;
                // The view matrix is the inverse of the camera's, so the two have to change
                // together.
                InvertFMatrix(&viewport->context.camera.camera, &viewport->context.camera.view);
            }
        }
    }
    // No area (minimised, covered by its neighbours' layout): nothing to render or read.
    if (view == nullptr || rect.w <= 0 || rect.h <= 0 || IsRenderingSuspended()) {
        return;
    }
    t_scene *scene = SceneOf(viewport);
    if (scene == nullptr) {
        DrawRectangle(rect.x, rect.y, rect.w, rect.h, c->clearcolour);
        // A plain fill is no render, so the flag that would lead to keeping an image is taken
        // back.
        c->flags &= ~uint32_t(WVF_DRAWN);
        return;
    }
    // The kept image is usable at exactly this size; after a resize the world is rendered again.
    const bool cached = viewport->raster.data != nullptr && viewport->raster.width == uint16_t(rect.w) &&
                        viewport->raster.height == uint16_t(rect.h);
    const bool requested = (c->flags & WVF_REDRAW) != 0;
    // An image is kept in two steps. A draw with WVF_REDRAW renders and sets WVF_DRAWN. The next
    // draw without a new request renders once more, reads the screen into the raster and clears
    // WVF_DRAWN. From the third draw on the raster is put back. During a drag each draw is a
    // requested one, so the costly reading of the screen is spared.
    if (requested || (c->flags & WVF_DRAWN) != 0 || !cached || drop) {
        // A camera view keeps the matrix that it got from the scene's camera.
        if (requested && c->viewtype != VIEW_CAMERA) {
            CalcViewPortCamera(viewport);
        }
        RenderWorld(tool, viewport, scene);
        if (requested) {
            c->flags = (c->flags & ~uint32_t(WVF_REDRAW)) | WVF_DRAWN;
        } else if (!drop) {
            // Drawn again with nothing changed: this image is kept and put back until the
            // next request.
            if (!cached) {
                FreeRaster(&viewport->raster);
                // Two bytes per pixel on the display give a 565 raster, any other depth a 32-bit
                // one. A raster of the right size is used again.
                AllocRaster(&viewport->raster, _LimnerBase.display->bytesperpixel == 2 ? RM_RGB_565 : RM_ARGB_8888,
                            uint16_t(rect.w), uint16_t(rect.h));
            }
            // Read before the name, the pick text and the status are written, so the kept image
            // holds just the world and its overlays, and the texts below can change over it.
            ReadRaster(&viewport->raster, rect.x, rect.y, 0);
            c->flags &= ~uint32_t(WVF_DRAWN | WVF_COVERED);
            // Where another window covers the view, the pixels read are not the view's own. The
            // image is marked for that.
            if (VisibleArea(view, rect) != int32_t(rect.w) * rect.h) {
                c->flags |= WVF_COVERED;
            }
        }
    } else {
        DisplayRasterRegions(&viewport->raster, &view->visible, rect.x, rect.y);
    }
    // The clip takes the last pixel and not the size, hence the -1: a view at 100 with width 400
    // ends at 499.
    SetClip(rect.x, rect.y, int16_t(rect.x + rect.w - 1), int16_t(rect.y + rect.h - 1));
    SetConsoleColour(_IntBase.prefs.colours.WORK_TEXT);
    SetConsoleXY(int16_t(rect.x + 2), int16_t(rect.y + 2));
    if (c->viewtype == VIEW_CAMERA && tool->world != nullptr) {
        t_Node *n = StepListEntries(&tool->world->contexts, c->word);
        // The scene may have fewer cameras than the stored index, and a camera may have no name;
        // both cases fall back to the name of the view type.
        DisplayDDText(n != nullptr && n->succ != nullptr && n->name != nullptr ? n->name : ViewTypeName(c->viewtype),
                      uint16_t(rect.w));
    } else {
        DisplayDDText(ViewTypeName(c->viewtype), uint16_t(rect.w));
    }
    ShowPickUnderPointer(tool, viewport);
    ShowStatus(tool, viewport, rect);
}

std::string FormatWorldDistance(double value)
{
    const bool negative = value < 0.0;
    double v = std::fabs(value);
    const char *unit = "mm";
    // The thresholds are strict: 1000 prints as "1000.00 mm", 1500 as "1.50 m" and 2500000 as
    // "2.50 km". The sign was taken off before, so negative values change units at the same sizes.
    if (v > 1000.0) {
        v /= 1000.0;
        unit = "m";
        if (v > 1000.0) {
            v /= 1000.0;
            unit = "km";
        }
    }
    char text[48];
    std::snprintf(text, sizeof(text), negative ? "-%3.2f %s" : "%3.2f %s", v, unit);
    return text;
}

fvector WorldPointUnder(T_VIEWPORT *viewport, int16_t x, int16_t y)
{
    const t_camera &c = viewport->context.camera;
    // The whole depth word: twelve bits (ReadPixelW) put a point 500 away from a 0.3 near
    // plane some 200 units off.
    const uint32_t raw = ReadBufferPixel(x, y, 3);
    // A two-byte depth buffer fills the low 16 bits, and in the other case the depth is taken from
    // the upper 24. Both are scaled to the range 0 to 1.
    const float depth = _LimnerBase.display != nullptr && _LimnerBase.display->depthmode != 0 &&
                                GetBytesPerPixel(_LimnerBase.display->depthmode) == 2
                            ? float(raw & 0xFFFF) / 65535.0f
                            : float(raw >> 8) / 16777215.0f;
    // The depth buffer's value back to a camera distance with the context's planes.
    const float n = std::max(c.znear, 1e-3f), f = std::max(c.zfar, n + 1e-3f);
    // Depth 0 gives the near plane and 1 the far one, but not evenly in between: with planes at 1
    // and 1000, depth 0.5 is only about 2 units away. Where nothing was drawn the depth is 1 and
    // the point lies on the far plane.
    const float z = depth >= 1.0f ? f : n * f / (f - depth * (f - n));
    // The screen offset turned into camera space at that distance.
    const float half = std::tan(std::max(c.fov, 1.0f) * kPi / 360.0f);
    const float h = std::max(float(c.y2 - c.y1), 1.0f);
    // With 480 rows and 90 degrees, a pointer 240 pixels right of the centre at distance 100 is
    // 100 units to the side. The height serves as the measure for x too, since fov is the vertical
    // angle.
    const float sx = (float(x) - float(c.centrex)) / (h * 0.5f) * half * z;
    const float sy = (float(c.centrey) - float(y)) / (h * 0.5f) * half * z;
    const FMATRIX &m = c.camera;
    return {m.m[12] + m.m[0] * sx + m.m[4] * sy + m.m[8] * z, m.m[13] + m.m[1] * sx + m.m[5] * sy + m.m[9] * z,
            m.m[14] + m.m[2] * sx + m.m[6] * sy + m.m[10] * z};
}

// ---- navigation ----------------------------------------------------------------------------------

void NavigateViewport(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, uint32_t mode, int32_t dx, int32_t dy)
{
    T_VP_CONFIG *c = viewport->config;
    // A drag of 50 pixels makes 0.1, read as radians when turning and as a factor or step in the
    // other modes. The sign is turned around for both directions.
    const float rx = -float(dx) * 0.002f, ry = -float(dy) * 0.002f;
    // Steps grow with the distance, so that a drag feels alike near and far. The lower bound keeps
    // a very close view from standing still.
    const float speed = std::max(c->distance * 0.1f, 0.01f);
    ShowCameraIcons(tool, c->viewtype == VIEW_CAMERA);
    const FMATRIX &camera = viewport->context.camera.camera;
    switch (mode) {
    case 0x100:
        // A turned view no longer matches its name, so it becomes User, which keeps the angles it
        // had as the starting point.
        SetViewportType(viewport, VIEW_USER);
        c->pitch += ry;
        c->yaw += rx;
        CalcViewPortCamera(viewport);
        break;
    case 0x101: {
        SetViewportType(viewport, VIEW_USER);
        const fvector right = FMatRow(camera, 0), up = FMatRow(camera, 1);
        // Moves the target along the camera's own right and up axes. At distance 100 the speed is
        // 10, so 50 pixels shift it by 1 unit.
        c->target.x += right.x * speed * rx + up.x * speed * ry;
        c->target.y += right.y * speed * rx + up.y * speed * ry;
        c->target.z += right.z * speed * rx + up.z * speed * ry;
        CalcViewPortCamera(viewport);
        break;
    }
    case 0x102:
        SetViewportType(viewport, VIEW_USER);
        // Changes the distance by a share of itself, so it slows down when coming near and never
        // reaches zero.
        c->distance = std::max(c->distance - ry * c->distance, 0.01f);
        CalcViewPortCamera(viewport);
        break;
    case 0x103:
        if ((tool->config.flags & WTF_CAMERA_ICONS) != 0) {
            break;
        }
        for (t_Node *n = tool->viewports.head; n->succ != nullptr; n = n->succ) {
            auto *v = reinterpret_cast<T_VIEWPORT *>(n);
            if (!IsCameraView(v)) {
                // Moves the views by a fixed step and not by a share: dy = -11 gives 0.022 * 300 =
                // 6.6, cut to 6 units, while a single pixel gives 0.6 and moves nothing. Camera
                // views are left out and the distance stays at 10 or more.
                v->config->distance = std::max(v->config->distance - std::trunc(ry * 300.0f), 10.0f);
                CalcViewPortCamera(v);
            }
        }
        break;
    case 0x104:
        SetViewportType(viewport, VIEW_USER);
        c->fov = std::max(c->fov + ry, 0.01f);
        // The field of view is kept in the settings and in the context, so both are changed before
        // the camera is computed.
        Set3DContextFieldOfView(&viewport->context, c->fov);
        CalcViewPortCamera(viewport);
        break;
    case 0x108:
        MoveWorldSelection(tool, viewport, speed * rx, speed * ry);
        break;
    case 0x110:
        RotateWorldSelection(tool, viewport, rx, ry);
        break;
    case 0x107:
        MoveCurvePoint(tool, viewport, dx, dy);
        break;
    default:
        // Select Object acts on the press.
        break;
    }
    MarkRedraw(viewport);
}

void WheelViewport(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, bool forward)
{
    // One notch acts as a zoom drag of 50 pixels: forward takes distance 100 to 90, backward to
    // 110.
    NavigateViewport(tool, viewport, 0x102, 0, forward ? -50 : 50);
}

namespace {

fvector &Position(t_object *object)
{
    // The translation stands in elements 12 to 14 of the local matrix. The reference lets callers
    // write straight into it, and relies on fvector being three floats in a row.
    return *reinterpret_cast<fvector *>(&object->local.m[12]);
}

// Calls f for the selected entries that have an object. The walk reads the successor after f
// returns, so f must not add to or remove from the selection.
template <typename F>
void ForEachSelected(T_WORLD_TOOL *tool, F f)
{
    for (t_Node *n = tool->active.head; n->succ != nullptr; n = n->succ) {
        if (t_object *object = reinterpret_cast<T_VP_SELECTED *>(n)->object) {
            f(object);
        }
    }
}

}  // namespace

void MoveWorldSelection(T_WORLD_TOOL *tool, const T_VIEWPORT *viewport, float sx, float sy)
{
    const uint16_t axis = tool->config.axisconstraint;
    // Any axis value other than these three means that the movement is free.
    const bool x = axis == 0xF500, y = axis == 0xF501, z = axis == 0xF502, free = !x && !y && !z;
    const FMATRIX &camera = viewport->context.camera.camera;
    const fvector r = FMatRow(camera, 0), u = FMatRow(camera, 1);
    switch (tool->config.coordinatesystem) {
    case 0: {   // View
        const uint16_t type = viewport->config->viewtype;
        const bool planar = type == VIEW_FRONT || type == VIEW_LEFT || type == VIEW_RIGHT || type == VIEW_BOTTOM ||
                            type == VIEW_BEHIND;
        // In a planar view a constraint keeps one part of the motion: in Front, X leaves sx to
        // move along x, while Z leaves sy to move along z.
        const float mx = planar && !free && !x ? 0.0f : sx;   // Y or Z drops sx
        const float my = planar && x ? 0.0f : sy;              // X drops sy
        ForEachSelected(tool, [&](t_object *o) {
            fvector &p = Position(o);
            switch (type) {
            case VIEW_FRONT: p.x -= mx; p.z += my; break;
            case VIEW_LEFT: p.y += mx; p.z += my; break;
            case VIEW_RIGHT: p.y -= mx; p.z += my; break;
            case VIEW_BOTTOM: p.x -= mx; p.y -= my; break;
            case VIEW_BEHIND: p.x += mx; p.z += my; break;
            default:
                // The view types without a case above move along the constrained axis alone,
                // taking sx for X and sy for Y or Z.
                if (x) {
                    p.x -= sx;
                } else if (y) {
                    p.y += sy;
                } else if (z) {
                    p.z += sy;
                }
                break;
            }
        });
        break;
    }
    case 1: {   // Screen
        // The Z of the screen points into it, and a drag across the screen has no part in that
        // direction.
        if (z) {
            break;
        }
        const float mx = y ? 0.0f : sx, my = x ? 0.0f : sy;
        ForEachSelected(tool, [&](t_object *o) {
            fvector &p = Position(o);
            p.x -= r.x * mx + u.x * my;
            p.y -= r.y * mx + u.y * my;
            p.z -= r.z * mx + u.z * my;
        });
        break;
    }
    case 2: {   // World: free in the ground plane, a single axis by the motion projected on it
        // The drag expressed in world directions. With right (1, 0, 0), up (0, 0, 1), sx 2 and sy
        // 3 it is (-2, 0, -3): free movement takes -2 in x and leaves the height, and the Z
        // constraint takes -3 in z.
        const fvector d = {-(r.x * sx + u.x * sy), -(r.y * sx + u.y * sy), -(r.z * sx + u.z * sy)};
        ForEachSelected(tool, [&](t_object *o) {
            fvector &p = Position(o);
            if (free) {
                p.x += d.x;
                p.y += d.y;
            } else if (x) {
                p.x += d.x;
            } else if (y) {
                p.y += d.y;
            } else {
                p.z += d.z;
            }
        });
        break;
    }
    default:   // Parent and Local: the selection stays
        break;
    }
    RefreshAllViewports(tool);
}

void RotateWorldSelection(T_WORLD_TOOL *tool, const T_VIEWPORT *, float rx, float ry)
{
    const uint16_t axis = tool->config.axisconstraint;
    const uint16_t system = tool->config.coordinatesystem;
    if (system == 3) {
        return;
    }
    FMATRIX turn;
    FMatMakeIdentity(&turn);
    switch (axis) {
    // A single axis takes one direction of the drag, ry for Y and rx for X and Z. Without a
    // constraint both directions turn the object at once.
    case 0xF500: FMatMakeXRot(&turn, rx); break;
    case 0xF501: FMatMakeYRot(&turn, ry); break;
    case 0xF502: FMatMakeZRot(&turn, rx); break;
    default: FMatMakeZYXRot(&turn, 0.0f, ry, rx); break;
    }
    ForEachSelected(tool, [&](t_object *o) {
        FMATRIX turned = o->local;
        if (system == 4) {
            // The object's own axes turned: the turn applied first.
            MulFMatrix(&o->local, &turn, &turned);
        } else {
            MulFMatrix(&turn, &o->local, &turned);
        }
        // A drag adds many small turns, and their rounding errors would slowly skew the axes.
        // Making the matrix orthogonal at each step stops them from adding up.
        MakeOrthogonalFMatrix(&turned, &o->local);
    });
    RefreshAllViewports(tool);
}

// ---- mouse and commands ----------------------------------------------------------------------------

bool WorldViewportMouse(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, uint16_t type, int16_t x, int16_t y)
{
    // Any mouse message makes its view the current one, even without a world; the rest needs one.
    tool->viewport = viewport;
    tool->config.currentviewport = viewport->config->index;
    if (tool->world == nullptr) {
        return false;
    }
    const uint16_t mode = tool->config.navigationmode;
    switch (type) {
    case ACT_RMOUSE_UP: {
        // A press that hits nothing clears the current object, and that choice decides between the
        // object's menu and the viewport's.
        tool->object = PickWorld(tool, viewport, x, y, 0) ? tool->pick.object : nullptr;
        T_MENU_HANDLER *menus = IsWindow(tool->window) ? FindMenuHandler(tool->window) : nullptr;
        t_Menu *menu = tool->object != nullptr ? &tool->objectmenu : &tool->viewportmenu;
        if (menus != nullptr && menu->items.head != nullptr) {
            OpenMenuBox(menu, menus, WorldViewWindow(viewport), nullptr, x, y, "Gadget context menu");
        }
        return true;
    }
    case ACT_LMOUSE_DBL:
        tool->drag.viewport = nullptr;
        // When the pick misses, the object chosen earlier stays and the view is fitted to that
        // one.
        if (PickWorld(tool, viewport, x, y, 0)) {
            tool->object = tool->pick.object;
        }
        FitOnCurrentObject(tool, viewport);
        return true;
    case ACT_LMOUSE_UP:
        tool->drag.viewport = nullptr;
        return true;
    case ACT_WHEEL_FORWARD:
    case ACT_WHEEL_BACKWARD:
        WheelViewport(tool, viewport, type == ACT_WHEEL_FORWARD);
        return true;
    case ACT_LMOUSE_DOWN:
        break;
    default:
        return false;
    }
    // The same message comes for the press and, while the button is held, for the drag. A
    // different viewport in tool->drag marks the press; release and double click clear it so that
    // the next one counts as a press again.
    if (tool->drag.viewport != viewport) {
        tool->drag = {viewport, x, y, x, y};
        if (mode == 0x106) {
            PaintTexelUnder(tool, viewport, x, y);
        } else if (mode == 0x105) {
            // Cleared before the pick, so a click on empty space leaves nothing selected.
            ClearWorldSelection(tool);
            if (PickWorld(tool, viewport, x, y, 0)) {
                tool->object = tool->pick.object;
                SelectObject(tool, tool->pick.object);
            }
            UpdateSelectionCentres(tool);
        } else if (mode == 0x107) {
            PickCurvePoint(tool, viewport, x, y);
        }
        MarkRedraw(viewport);
        return true;
    }
    const int32_t dx = x - tool->drag.lastx, dy = y - tool->drag.lasty;
    if (mode != 0x106) {
        // Back to the press point so that a drag has no bound; where the pointer cannot be
        // put back, the next step is measured from where it is.
        SetMouseXY(tool->drag.pressx, tool->drag.pressy);
        // Pressed at 300 and moved to 310, the pointer gives dx = 10 and returns to 300, which
        // becomes the base of the next step.
        platform::GetPointerPosition(&tool->drag.lastx, &tool->drag.lasty);
    } else {
        tool->drag.lastx = x;
        tool->drag.lasty = y;
    }
    // Putting the pointer back can bring a message without movement; passing it on would turn a
    // named view into User for nothing.
    if (dx != 0 || dy != 0) {
        NavigateViewport(tool, viewport, mode, dx, dy);
    }
    return true;
}

bool PaintTexelUnder(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, int16_t x, int16_t y)
{
    // Kind 1 picks a triangle and also supplies the table and the texture coordinates used below.
    if (!PickWorld(tool, viewport, x, y, 1) || tool->pick.triangle == nullptr) {
        return false;
    }
    // In memory only: saved when the user saves that texture.
    const t_vt *table = tool->pick.table;
    // A face of a table with face owners may have none: the table's material is its own then.
    T_MATERIAL *material = table == nullptr ? nullptr : table->material;
    if (table != nullptr && (table->mode & VTM_FACE_OWNERS) != 0 && tool->pick.triangle->material != nullptr) {
        material = tool->pick.triangle->material;
    }
    T_TEXTURE *texture = material != nullptr ? material->stages[0] : nullptr;
    if (texture == nullptr) {
        return false;
    }
    // Paints the texel white and opaque in the texture's memory. The download follows, so that the
    // change shows in the views.
    SetTexelColour(texture, tool->pick.u, tool->pick.v, 0xFF, 0xFF, 0xFF, 0xFF);
    DownloadTexture(texture);
    RefreshAllViewports(tool);
    return true;
}

// Uses the selection as its tool: the object alone is selected, the view is fitted to the
// selection, and the selection is emptied. What the user had selected before is lost, and
// WVF_FIT_SELECTION stays set on this view. Camera views are left out, since their position
// belongs to the scene's camera.
void FitOnCurrentObject(T_WORLD_TOOL *tool, T_VIEWPORT *viewport)
{
    if (tool->object == nullptr || tool->world == nullptr || IsCameraView(viewport)) {
        return;
    }
    ClearWorldSelection(tool);
    SelectObject(tool, tool->object);
    viewport->config->flags |= WVF_FIT_SELECTION;
    CalcSelectionCenter(viewport);
    FitViewPort(viewport, 0);
    ClearWorldSelection(tool);
    RefreshAllViewports(tool);
}

// These codes are commands and have nothing to do with the navigation modes of the same numbers in
// NavigateViewport. Cases that return are complete. Those that break have set a fixed view type
// and share the end, where the camera icons go and the view is fitted again.
bool RunViewportCommand(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, uint32_t code)
{
    switch (code) {
    case 0x100:
        ClearWorldSelection(tool);
        // Without a current object the command just empties the selection.
        if (tool->object != nullptr) {
            SelectObject(tool, tool->object);
        }
        UpdateSelectionCentres(tool);
        return true;
    case 0x101:
        FitOnCurrentObject(tool, viewport);
        return true;
    case 0x102:
        OpenObjectProperties(tool, tool->object);
        return true;
    case 0x200:
    case 0x221:
        OpenViewportOptions(tool);
        return true;
    case 0x300:
        OpenEnvironmentWindow(tool);
        return true;
    case 0x215: SetViewportType(viewport, VIEW_LEFT); break;
    case 0x216: SetViewportType(viewport, VIEW_RIGHT); break;
    case 0x217: SetViewportType(viewport, VIEW_TOP); break;
    case 0x218: SetViewportType(viewport, VIEW_BOTTOM); break;
    case 0x219: SetViewportType(viewport, VIEW_FRONT); break;
    case 0x220: SetViewportType(viewport, VIEW_PERSPECTIVE); break;
    case 0x222: {
        // No camera brings a message, a single one is shown at once, and with several the user
        // chooses.
        const uint32_t cameras = tool->world != nullptr ? CountListEntries(&tool->world->contexts) : 0;
        if (cameras == 0) {
            NewMsgBox(tool->window, SKYFORGE_NAME, "No camera in scene !", 0, 0, nullptr);
        } else if (cameras == 1) {
            ShowWorldCamera(tool, viewport, 0);
        } else {
            OpenSelectCamera(tool);
        }
        return true;
    }
    default:
        // An unknown code is handed back, and ViewMessage then tries the tool's commands.
        return false;
    }
    ShowCameraIcons(tool, false);
    FitViewPort(viewport, 0);
    MarkRedraw(viewport);
    return true;
}

bool RunFitCommand(T_WORLD_TOOL *tool, uint32_t code)
{
    // Falls back to the index in the settings when no view has been made current; the result can
    // still be null.
    T_VIEWPORT *v = tool->viewport != nullptr ? tool->viewport : WorldViewportAt(tool, tool->config.currentviewport);
    if (code == 0x205) {
        if (v != nullptr) {
            v->config->flags ^= WVF_MAXIMISED;
            if (t_gadget *button = IsWindow(tool->window) ? FindGadgetByItemCode(tool->window, 0x205) : nullptr) {
                button->flags = (v->config->flags & WVF_MAXIMISED) != 0 ? button->flags | GADGET_FLAGS_PRESSED
                                                                         : button->flags & ~GADGET_FLAGS_PRESSED;
            }
            // The views are laid out together, because the one that is no longer maximised goes
            // back to its quarter and the maximised ones have to come in front.
            LayoutWorldViewports(tool);
            RefreshAllViewports(tool);
        }
        return true;
    }
    // Without a world, or on a camera view, there is nothing to fit, and the command still counts
    // as handled.
    if (tool->world == nullptr || v == nullptr || IsCameraView(v)) {
        return true;
    }
    auto all = [&](bool set) {
        for (t_Node *n = tool->viewports.head; n->succ != nullptr; n = n->succ) {
            auto *each = reinterpret_cast<T_VIEWPORT *>(n);
            each->config->flags = set ? each->config->flags | WVF_FIT_SELECTION : each->config->flags & ~WVF_FIT_SELECTION;
        }
    };
    switch (code) {
    case 0x201:
        v->config->flags |= WVF_FIT_SELECTION;
        CalcSelectionCenter(v);
        FitViewPort(v, 0);
        break;
    case 0x202:
        // The flag is off while the centre and the fit are computed, so they cover the whole
        // world, and is set again afterwards for later fits.
        v->config->flags &= ~uint32_t(WVF_FIT_SELECTION);
        CalcSelectionCenter(v);
        FitViewPort(v, 0);
        v->config->flags |= WVF_FIT_SELECTION;
        break;
    case 0x203:
    case 0x204:
        // With the current view maximised, the commands for the group of views do nothing.
        if ((v->config->flags & WVF_MAXIMISED) != 0) {
            return true;
        }
        // The two codes differ in this flag: 0x203 fits the views to the selection and 0x204 to
        // the whole world. It is cleared on the views after the fit in both cases.
        all(code == 0x203);
        AimFTarget(&v->context.camera.camera, &v->config->target);
        UpdateSelectionCentres(tool);
        FitViewPortList(&tool->viewports, 0);
        all(false);
        break;
    default:
        return false;
    }
    RefreshAllViewports(tool);
    return true;
}
