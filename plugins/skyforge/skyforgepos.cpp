// "Pos": the place of the world on a planet, picked on a globe or read from its map, with
// the place as latitude and longitude texts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "exec/lists.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "gadget/scenegadget.h"
#include "gadget/scrollbar.h"
#include "gadget/texture.h"
#include "geodex/matrix.h"
#include "geodex/projection.h"
#include "geodex/vector.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/display.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/picking.h"
#include "vision/scene.h"
#include "vision/sceneload3ds.h"
#include "vision/vertexlight.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

constexpr double kDegrees = 57.2957763671875;   // per radian, as the texts have always used
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kWindowFlags = WF_CHILD | WF_CLIP_PARENT | WF_BORDER | WF_TITLE | WF_CLOSE | WF_MOVE;
constexpr uint32_t kWindowMask = IDCMP_TERMINATE | IDCMP_INTERNAL_REBUILD | IdcmpOf(ACT_WINDOW_RESIZE);
constexpr float kGlobeFov = 40.0f;               // degrees

void Label(t_Window *window, const char *text, uint32_t code, int16_t x, int16_t y, uint16_t w)
{
    MakeWindowGadget(window, GADGET_TYPE_TEXT, text, code, x, y, w, 14);
}

// The size goes into both max and words[0], so the two always agree. The callers pass one of the
// tool's own text arrays with its sizeof, which keeps the limit equal to the real length of the
// buffer.
void Field(t_Window *window, uint32_t code, char *buffer, uint32_t size, int16_t x, int16_t y, uint16_t w)
{
    T_GADGETOBJECTINIT g{};
    g.max = int32_t(size);
    g.action = ACT_LMOUSE_DBL;
    g.data = buffer;
    g.words[0] = size;
    MakeWindowGadget(window, GADGET_TYPE_STRING, "My String", code, x, y, w, 16, g);
}

// The window is tested before the search, so a null or already removed window gives null instead
// of a bad access. GlobeGadget, MapGadget and ZoomBar pass that null on, and their callers test
// for it.
t_gadget *Find(t_Window *window, uint32_t code)
{
    return IsWindow(window) ? FindGadgetByItemCode(window, code) : nullptr;
}

// What typedata points to depends on the gadget's type, so the type is checked before the cast.
// The two lookups below follow the same rule.
T_SCENE_GADGET *GlobeGadget(t_Window *window)
{
    t_gadget *g = Find(window, POS_GLOBE);
    return g != nullptr && g->type == GADGET_TYPE_SCENE ? static_cast<T_SCENE_GADGET *>(g->typedata) : nullptr;
}

T_TEXTURE_GADGET *MapGadget(t_Window *window)
{
    t_gadget *g = Find(window, POS_MAP);
    return g != nullptr && g->type == GADGET_TYPE_TEXTURE ? static_cast<T_TEXTURE_GADGET *>(g->typedata) : nullptr;
}

T_SCROLLBAR *ZoomBar(t_Window *window)
{
    t_gadget *g = Find(window, POS_ZOOM);
    return g != nullptr && g->type == GADGET_TYPE_SCROLLBAR ? static_cast<T_SCROLLBAR *>(g->typedata) : nullptr;
}

// The globe: the scene's first object.
t_object *Globe(const T_POSITION_WINDOW *p)
{
    if (p == nullptr || p->globe == nullptr || IsListEmpty(&p->globe->root.resource.children)) {
        return nullptr;
    }
    // The cast relies on the list node lying at the very start of t_object.
    return reinterpret_cast<t_object *>(p->globe->root.resource.children.head);
}

// The globe's map: its first material's texture.
T_TEXTURE *GlobeMap(const t_object *globe)
{
    // vtlist is itself a pointer and may be null, so it has to be tested before the list it leads
    // to. Only the first table of the list is looked at.
    if (globe == nullptr || globe->vtlist == nullptr || IsListEmpty(globe->vtlist)) {
        return nullptr;
    }
    const auto *table = reinterpret_cast<const t_vt *>(globe->vtlist->head);
    return table->material != nullptr ? table->material->maps[0] : nullptr;
}

// Elements 12 to 14 of the matrix hold the translation, which is why TurnGlobe writes the same
// three back.
fvector GlobePosition(const t_object *globe)
{
    return {globe->local.m[12], globe->local.m[13], globe->local.m[14]};
}

// The scene camera's position, the reference of the zoom; the globe's own without a camera.
fvector CameraPosition(const T_POSITION_WINDOW *p, const t_object *globe)
{
    if (IsListEmpty(&p->globe->contexts)) {
        return GlobePosition(globe);
    }
    const auto *context = reinterpret_cast<const T_3D_CONTEXT *>(p->globe->contexts.head);
    const FMATRIX &m = context->camera.camera;
    return {m.m[12], m.m[13], m.m[14]};
}

float Distance(const fvector &a, const fvector &b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// The place under the view's centre: the globe turned so that its marker axis points there;
// the marker's world point, just under the surface there.
fvector TurnGlobe(t_object *globe, double heading, double pitch)
{
    // The position is read before the rotation is built and written back after it, so turning the
    // globe never moves it.
    const fvector at = GlobePosition(globe);
    // The marker lies on the globe's local z axis, so the tilt is measured down from the pole. A
    // pitch of pi/2 gives a tilt of 0 and leaves the axis upright, and a pitch of 0 tilts it by 90
    // degrees onto the equator.
    FMatMakeZYXRot(&globe->local, 0.0f, float(kPi / 2 - pitch), float(heading));
    globe->local.m[12] = at.x, globe->local.m[13] = at.y, globe->local.m[14] = at.z;
    fvector local = {0, 0, globe->radius - 100}, world;
    TransformFMatrixFV(&globe->local, &local, &world);
    return world;
}

// The view orbits the globe from the side of the scene camera.
void AimGlobeView(T_VIEWPORT *view, const T_POSITION_WINDOW *p, const t_object *globe)
{
    T_VP_CONFIG *c = view->config;
    c->target = GlobePosition(globe);
    fvector d = CameraPosition(p, globe);
    d = {d.x - c->target.x, d.y - c->target.y, d.z - c->target.z};
    float heading = 0, pitch = 0;
    // Without a scene camera, CameraPosition returns the globe's own position and the difference
    // is zero. A zero vector has no direction, so both angles then stay 0.
    if (d.x != 0 || d.y != 0 || d.z != 0) {
        CalcAnglesFromPos(&d, &heading, &pitch);
    }
    c->yaw = heading;
    FMATRIX turn;
    FMatMakeIdentity(&turn);
    FMatMakeZYXRot(&turn, 0.0f, pitch, heading);
    fvector arm = {1, 0, 0}, turned;
    ApplyFMatrixFV(&turn, &arm, &turned);
    // The sign of the pitch is found by trial: a unit arm is turned by the two angles and its z
    // compared with that of the real direction. If d.z is -50 and the turned z is 0.3, the signs
    // differ and the pitch is negated, so that the view ends up on the camera's side of the globe.
    c->pitch = (turned.z < 0) == (d.z < 0) ? pitch : -pitch;
    c->fov = kGlobeFov;
    c->distance = 0;   // replaced at the first refresh
}

// The bar runs from far to near: position 0 is the greatest distance, and the maximum puts the
// view at one radius from the centre. With maximum 10000, position 4000 and radius 6000, d is
// 6000, the distance becomes 12000 and the context's share is 0.6 + 0.1 = 0.7.
// RefreshPositionWindow does the reverse sum, so the two must be changed together.
void SetZoom(T_POSITION_WINDOW *p, T_VIEWPORT *view, int32_t position, int32_t maximum, float radius)
{
    const int32_t d = maximum - position;
    view->config->distance = float(d) + radius;
    // The zoom's share of the whole range: the context keeps it for its near plane.
    view->context.word = maximum > 0 ? float(d) / float(maximum) + 0.1f : 0.1f;
    p->globemarker = float(d) < POS_MARKER_DISTANCE;
}

void Pick(t_Window *window, T_WORLD_TOOL *tool)
{
    T_POSITION_WINDOW *p = tool->position;
    T_VIEWPORT *view = PositionGlobeView(tool);
    t_object *globe = Globe(p);
    if (view == nullptr || globe == nullptr) {
        return;
    }
    int16_t at[2] = {window->mousex, window->mousey};
    GetMouseXY(at);
    T_COLSCAN_INFO info{};
    info.x = at[0], info.y = at[1];
    info.mode = COLSCAN_TRIANGLES;
    // The scan needs the globe view's context as the current one. The old context is put back
    // before the result is looked at, so the early return on a miss cannot leave the wrong one in
    // place.
    T_3D_CONTEXT *was = _VisionBase.context;
    _VisionBase.context = &view->context;
    // Only a hit on the globe itself counts. If the scan reports another object of the scene, the
    // place stays as it was.
    const bool hit = GetObjectUnderPoint(p->globe, &info) && info.object == globe;
    _VisionBase.context = was;
    if (!hit) {
        return;
    }
    const fvector centre = GlobePosition(globe);
    fvector d = {info.hit[0] - centre.x, info.hit[1] - centre.y, info.hit[2] - centre.z};
    float heading = 0, pitch = 0;
    CalcAnglesFromPos(&d, &heading, &pitch);
    // The direction from the globe's centre to the hit is kept as two angles in radians, heading
    // first and pitch second. RefreshPositionWindow reads them from here, so the picked place
    // survives a rebuild of the window.
    double *place = tool->config.globe;
    place[0] = heading, place[1] = pitch;
    p->marker = TurnGlobe(globe, heading, pitch);
    p->mapx = int32_t((heading / kPi + 1.0) * 128.0 + 24.5);
    p->mapy = int32_t((0.5 - pitch / kPi) * 128.0);
    RefreshAllViewports(tool);
    FormatLatLong(tool, heading, pitch);
}

// The release comes first because it finds the globe and map gadgets through the window, which
// must still exist at that point.
void Close(t_Window *window, T_WORLD_TOOL *tool)
{
    ReleasePositionWindow(tool);
    RemoveWindow(window);
}

}  // namespace

// ---- texts ---------------------------------------------------------------------------------------

void FormatLatLong(T_WORLD_TOOL *tool, double heading, double pitch)
{
    // The sign becomes a letter and the number is printed without it: a pitch of -0.5 is -28.6
    // degrees and reads as 28.6 S.
    const double latitude = pitch * kDegrees;
    if (latitude >= 0) {
        std::snprintf(tool->latitude, sizeof(tool->latitude), "%3.1f \u00b0 N", latitude);
    } else {
        std::snprintf(tool->latitude, sizeof(tool->latitude), "%3.1f \u00b0 S", -latitude);
    }
    // Longitude is counted against the heading, with the map's offset of 24.5 degrees taken off.
    // Heading 0 gives 155.5 O. Heading pi gives -24.5 and heading -pi gives 335.5, and both read
    // 24.5 E, so the text does not jump where the heading wraps round.
    const double l = 180.0 - heading * kDegrees - 24.5;
    if (l >= 0 && l < 180) {
        std::snprintf(tool->longitude, sizeof(tool->longitude), "%3.1f \u00b0 O", l);
    } else {
        std::snprintf(tool->longitude, sizeof(tool->longitude), "%3.1f \u00b0 E", l >= 180 ? 360.0 - l : -l);
    }
}

// Turns the two angles into texel positions on the planet's map: a full turn of heading spans 256
// columns, shifted by 24, and pole to pole spans 128 rows. Heading 0 and pitch 0 give x = 152 and
// y = 64; a pitch of pi/2 gives row 0.
void PositionMapMarker(double heading, double pitch, int32_t *x, int32_t *y)
{
    *x = int32_t((heading / kPi + 1.0) * 128.0 + 24.0);
    *y = int32_t((0.5 - pitch / kPi) * 128.0);
}

// ---- the window ----------------------------------------------------------------------------------

t_Window *OpenPositionWindow(T_WORLD_TOOL *tool)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    // The flag also keeps the window single: it is set below once the window exists and cleared by
    // ReleasePositionWindow, and while it is set a second call gives null.
    if (tool->world == nullptr || (tool->config.flags & WTF_POSITION) == WTF_POSITION || manager == nullptr ||
        !IsWindow(tool->window)) {
        return nullptr;
    }
    // SetupPositionGadgets tests the globe pointer even when it has not set it, so the record has
    // to start out zeroed.
    auto *p = static_cast<T_POSITION_WINDOW *>(AllocMemC(sizeof(T_POSITION_WINDOW)));
    if (p == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = 80, init.y = 126, init.w = 403, init.h = 287;
    init.flags = kWindowFlags;
    init.idcmp = kWindowMask;
    init.message = PositionWindowMsg;
    init.parent = tool->window;
    init.icon_bank = tool->icons;
    t_Window *w = NewToolWindow("Pos", init, tool);
    if (w == nullptr) {
        FreeMem(p, sizeof(T_POSITION_WINDOW));
        return nullptr;
    }
    // Both links must stand before the gadgets are made: SetupPositionGadgets takes the record
    // from the tool, and PositionGlobeView reaches the globe gadget through the record's window.
    p->window = w;
    tool->position = p;
    tool->config.flags |= WTF_POSITION;
    if (tool->setup != nullptr) {
        AddToolSetupObject(tool->setup, w, 0, 18);
    }
    SetupPositionGadgets(w, tool);
    return w;
}

void SetupPositionGadgets(t_Window *window, T_WORLD_TOOL *tool)
{
    T_POSITION_WINDOW *p = tool->position;
    if (p == nullptr) {
        return;
    }
    if (_LimnerBase.display != nullptr) {
        // Shared with the pointer, opened as the pointer opens it.
        p->markers = reinterpret_cast<T_TEXTURE_BANK *>(OpenResource(
            &_LimnerBase.display->banks, MOUSE_POINTER_BANK, RF_LOCKONADD | RF_SHARE | RF_OWNNAME | RF_OPTION8 | RF_OPTION4, 0));
    }
    if (ResourceExists(&_VisionBase.scenes, POS_GLOBE_SCENE, 0)) {
        p->globe =
            reinterpret_cast<t_scene *>(OpenResource(&_VisionBase.scenes, POS_GLOBE_SCENE, RF_SHARE, LOADF_MAPS));
        // The scene is shared, and a use count of 1 means that this call has just brought it in.
        // When someone else already holds it, the lighting has been done and is not repeated.
        if (p->globe != nullptr && p->globe->resource.resource.usecount == 1) {
            CalcSceneLighting(p->globe, DVTDiffuseLight);   // lit once, by its own sun
        }
    }
    if (p->globe == nullptr) {
        myprintf(1, "Pos: no scene %s, the globe stays empty", POS_GLOBE_SCENE);
    }
    // The left column: the free texts, the place, the zoom and the map.
    Label(window, "Date :", 9, 2, 2, 56);
    Field(window, POS_DATE, tool->date, sizeof(tool->date), 60, 2, 58);
    Label(window, "Local Time :", 7, 2, 20, 56);
    Field(window, POS_LOCAL_TIME, tool->localtime, sizeof(tool->localtime), 60, 20, 58);
    Label(window, "Universal T :", 8, 2, 38, 56);
    Field(window, POS_UNIVERSAL_TIME, tool->universaltime, sizeof(tool->universaltime), 60, 38, 58);
    Label(window, "Latitude :", 39, 2, 56, 56);
    Field(window, POS_LATITUDE, tool->latitude, sizeof(tool->latitude), 60, 56, 58);
    Label(window, "Longitude :", 40, 2, 74, 56);
    Field(window, POS_LONGITUDE, tool->longitude, sizeof(tool->longitude), 60, 74, 58);
    Label(window, "Zoom :", 16, 2, 94, 36);
    // The range stays empty here, since it depends on the globe's radius and the camera's
    // distance. RefreshPositionWindow fills it in at the end of the setup.
    T_GADGETOBJECTINIT bar{};
    bar.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_FIXED_THUMB;
    bar.min = 0, bar.max = 0, bar.step = POS_ZOOM_STEP;
    MakeWindowGadget(window, GADGET_TYPE_SCROLLBAR, "Zoom", POS_ZOOM, 40, 94, 78, 14, bar);
    Label(window, "Texture :", 11, 2, 114, 56);
    MakeWindowGadget(window, GADGET_TYPE_BUTTON, "Map Texture name", POS_MAP_NAME, 2, 132, 116, 16);
    T_TEXTURE_GADGET map{};
    map.flags = TEXGF_EMPTY_BORDER | TEXGF_OPAQUE;
    // The marker bank is handed to both the map and the globe gadget, so it has to be opened
    // before either is made.
    map.bank = p->markers;
    map.words[0] = reinterpret_cast<uintptr_t>(p);
    map.callback = DrawPlaceMarker;
    T_GADGETOBJECTINIT g{};
    g.data = &map;
    MakeWindowGadget(window, GADGET_TYPE_TEXTURE, "Planet texture", POS_MAP, 2, 154, 116, 101, g);
    // The globe; the gadget makes its own viewport of the scene it is given.
    T_VIEWPORT shown{};
    shown.scene = p->globe;
    T_SCENE_GADGET scene{};
    scene.words[0] = reinterpret_cast<uintptr_t>(p);
    scene.words[1] = reinterpret_cast<uintptr_t>(p->markers);
    scene.viewport = &shown;
    scene.callback = DrawPlaceMarker;
    T_GADGETOBJECTINIT s{};
    s.data = &scene;
    s.action = ACT_RMOUSE_UP;
    MakeWindowGadget(window, GADGET_TYPE_SCENE, "World", POS_GLOBE, 121, 6, 271, 251, s);
    // The view is looked up from the finished gadget because the viewport passed in is only a
    // local template. Aiming must come before the refresh, which takes the distance of 0 left by
    // AimGlobeView as the sign to choose the starting distance.
    T_VIEWPORT *view = PositionGlobeView(tool);
    if (view != nullptr && Globe(p) != nullptr) {
        AimGlobeView(view, p, Globe(p));
    }
    RefreshPositionWindow(window, tool);
}

// Brings everything shown into line with the stored place: the globe's turn, the marker on the
// map, the map's name, the zoom bar and the two texts. It runs once at setup and again at each
// rebuild message, so it must not undo the user's zoom.
void RefreshPositionWindow(t_Window *window, T_WORLD_TOOL *tool)
{
    T_POSITION_WINDOW *p = tool->position;
    if (tool->world == nullptr || p == nullptr) {
        return;
    }
    const double heading = tool->config.globe[0], pitch = tool->config.globe[1];
    t_object *globe = Globe(p);
    T_TEXTURE *texture = GlobeMap(globe);
    if (T_TEXTURE_GADGET *map = MapGadget(window)) {
        map->texture = texture;
    }
    if (globe != nullptr) {
        p->marker = TurnGlobe(globe, heading, pitch);
    }
    if (t_gadget *name = Find(window, POS_MAP_NAME)) {
        const char *text = texture != nullptr && texture->resource.node.name != nullptr ? texture->resource.node.name : "None";
        AllocString(text, &name->name);
    }
    if (texture != nullptr) {
        PositionMapMarker(heading, pitch, &p->mapx, &p->mapy);
    }
    T_VIEWPORT *view = PositionGlobeView(tool);
    T_SCROLLBAR *zoom = ZoomBar(window);
    if (globe != nullptr && view != nullptr && zoom != nullptr) {
        // The farthest view is twice the distance from the scene camera to the globe's centre.
        // With the camera 6000 away and a radius of 4000, d is 12000 and the bar's maximum 8000.
        const int32_t d = int32_t(2.0f * Distance(GlobePosition(globe), CameraPosition(p, globe)));
        float &distance = view->config->distance;
        // Only a distance that has not been set yet is replaced, so a zoom chosen by the user
        // outlasts a rebuild.
        if (distance == 0) {
            distance = float(d);
        }
        const int32_t radius = int32_t(globe->radius);
        zoom->minimum = 0;
        // The maximum is held at 0 or above for a camera close to the centre or inside the globe.
        // The clamp below needs this as well, because its upper bound may not lie under its lower
        // one.
        zoom->maximum = std::max(d - radius, 0);
        zoom->step = POS_ZOOM_STEP;
        // This is the inverse of SetZoom. With maximum 8000, radius 4000 and distance 9000, the
        // position is 8000 - 5000 = 3000, and SetZoom at 3000 gives 9000 again.
        zoom->position = std::clamp(zoom->maximum - int32_t(distance - float(radius)), 0, zoom->maximum);
        p->globemarker = float(zoom->maximum - zoom->position) < POS_MARKER_DISTANCE;
    }
    FormatLatLong(tool, heading, pitch);
}

uint32_t PositionWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    auto *tool = static_cast<T_WORLD_TOOL *>(window->appdata);
    if (tool == nullptr) {
        return 0;
    }
    (void)data;
    switch (message) {
    case ACT_TERMINATE:
        Close(window, tool);
        return 0;
    case ACT_WINDOW_RESIZE:
        if (t_gadget *g = Find(window, POS_GLOBE)) {
            const int32_t w = int32_t(window->user.w) - g->basex - 2, h = int32_t(window->user.h) - g->basey - 2;
            // The sizes are stored unsigned, so a window too small for the globe would wrap round
            // to a huge gadget. In that case the last good size is kept.
            if (w > 0 && h > 0) {
                g->basewidth = g->width = uint16_t(w);
                g->baseheight = g->height = uint16_t(h);
            }
        }
        return 0;
    case ACT_INTERNAL_REBUILD:
        RefreshPositionWindow(window, tool);
        return 0;
    default:
        break;
    }
    if (message >= ACT_LOOSE_CONTEXT) {
        return 0;   // the received objects and the requesters' answers have no use here
    }
    // The right button's release is the action the globe gadget was created with in
    // SetupPositionGadgets.
    if (item == POS_GLOBE && message == ACT_RMOUSE_UP) {
        Pick(window, tool);
    } else if (item == POS_ZOOM && tool->position != nullptr) {
        T_VIEWPORT *view = PositionGlobeView(tool);
        T_SCROLLBAR *zoom = ZoomBar(window);
        if (t_object *globe = Globe(tool->position); globe != nullptr && view != nullptr && zoom != nullptr) {
            // The radius is cut to a whole number just as RefreshPositionWindow does it, so that
            // position and distance convert back and forth without drifting.
            SetZoom(tool->position, view, zoom->position, zoom->maximum, float(int32_t(globe->radius)));
        }
    }
    return 0;
}

// Serves as the drawing callback of both the map and the globe gadget and tells them apart by
// type. The map is marked from texel positions, the globe by projecting the marker's world point.
void DrawPlaceMarker(t_Window *window, t_gadget *gadget)
{
    auto *tool = IsWindow(window) ? static_cast<T_WORLD_TOOL *>(window->appdata) : nullptr;
    T_POSITION_WINDOW *p = tool != nullptr ? tool->position : nullptr;
    if (p == nullptr || p->markers == nullptr) {
        return;
    }
    const T_RPOS &r = gadget->screen;
    if (gadget->type == GADGET_TYPE_TEXTURE) {
        const T_TEXTURE *texture = static_cast<T_TEXTURE_GADGET *>(gadget->typedata)->texture;
        if (texture == nullptr || texture->width == 0 || texture->height == 0) {
            return;
        }
        // The half added to the texel aims at its middle, and the scale then carries it into the
        // gadget. Column 152 of a map 256 wide, shown 116 wide, lands 116 / 256 * 152.5 = 69.1
        // pixels from the left edge.
        const float x = float(r.w) / float(texture->width) * (float(p->mapx) + 0.5f) + float(r.x);
        const float y = float(r.h) / float(texture->height) * (float(p->mapy) + 0.5f) + float(r.y);
        DrawImage(p->markers, POS_MARKER_IMAGE, x, y);
        return;
    }
    T_VIEWPORT *view = PositionGlobeView(tool);
    if (gadget->type != GADGET_TYPE_SCENE || !p->globemarker || view == nullptr || p->globe == nullptr) {
        return;
    }
    // The projection below works with the active context, so the globe view's must be set first.
    SetActive3DContext(&view->context, p->globe);
    T_VERTICE v{};
    v.pos = p->marker;
    VRotTransPers(&v);
    // The marker is drawn only when its projected point lies inside the gadget. The right and
    // bottom edges are excluded, because r.x + r.w is already the first column outside.
    if (v.sx >= r.x && v.sy >= r.y && v.sx < r.x + r.w && v.sy < r.y + r.h) {
        DrawImage(p->markers, POS_MARKER_IMAGE, v.sx, v.sy);
    }
}

// The viewport belongs to the gadget and is looked up afresh on each call, not stored. Callers get
// null when the record, the window or the gadget is gone and must test for it.
T_VIEWPORT *PositionGlobeView(T_WORLD_TOOL *tool)
{
    T_SCENE_GADGET *s = tool->position != nullptr ? GlobeGadget(tool->position->window) : nullptr;
    return s != nullptr ? s->viewport : nullptr;
}

void ReleasePositionWindow(T_WORLD_TOOL *tool)
{
    T_POSITION_WINDOW *p = tool->position;
    if (p == nullptr) {
        return;
    }
    // The window outlives this call, so its gadgets have to let go of the scene and the texture
    // before the resources behind them are given back.
    if (T_VIEWPORT *view = PositionGlobeView(tool)) {
        view->scene = nullptr;   // nothing draws the released globe
    }
    if (T_TEXTURE_GADGET *map = MapGadget(p->window)) {
        map->texture = nullptr;
    }
    if (p->globe != nullptr) {
        RemoveResource(&p->globe->resource.resource);
    }
    if (p->markers != nullptr) {
        RemoveResource(&p->markers->resource);
    }
    tool->config.flags &= ~WTF_POSITION;
    // Clearing the pointer makes a second release return at once and DrawPlaceMarker draw nothing.
    // It has to come after the gadget lookups above, which go through this pointer.
    tool->position = nullptr;
    FreeMem(p, sizeof(T_POSITION_WINDOW));
}
