// The four viewports until their own windows land: each a child window "View" of the main
// window holding a user gadget "World" that renders the viewport's scene. The layout is two
// by two between the tool bar and the status line.
#include <algorithm>
#include <cstring>

#include "application/appcommands.h"
#include "gadget/gadget.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "plugins/skyforge/skyforge.h"
#include "vision/context.h"
#include "vision/render.h"
#include "vision/viewport.h"

namespace {

constexpr const char *kViewName = "View";
constexpr uint32_t kViewFlags = WF_CHILD | WF_CLIP_PARENT | WF_BORDER;
constexpr uint32_t kViewMask = IDCMP_KEY;
constexpr uint32_t kWorldGadget = 0x1;
constexpr uint32_t kViewGap = 2;   // pixels between the views

// A fresh config (no distance yet): the tool's defaults with the field of view it gives.
void DefaultViewConfig(const T_WORLD_TOOL *tool, T_VP_CONFIG *c, uint32_t index)
{
    if (c->distance > 0.0f && c->fov > 0.0f) {
        return;
    }
    const uint8_t realtime = c->realtimelighting;
    *c = tool->config.defaultviewport;
    c->flags &= ~uint32_t(VPF_OWNED);
    c->realtimelighting = realtime;
    c->index = uint16_t(index);
    c->fov = float(tool->config.fov);
    c->clearcolour = tool->config.clearcolour;
    // Top, front, left and a user view from above.
    constexpr float kPitch[4] = {-1.5f, 0.0f, 0.0f, -0.5f};
    constexpr float kYaw[4] = {0.0f, 0.0f, 1.5707964f, 0.8f};
    c->pitch = kPitch[index & 3];
    c->yaw = kYaw[index & 3];
}

void DrawWorld(t_Window *, t_gadget *g)
{
    auto *v = reinterpret_cast<T_VIEWPORT *>(g->userdata);
    if (v == nullptr || g->width < 2 || g->height < 2) {
        return;
    }
    const T_RPOS rect = {g->screen.x, g->screen.y, int16_t(g->width), int16_t(g->height)};
    if (v->scene == nullptr || IsRenderingSuspended()) {
        DrawRectangle(rect.x, rect.y, rect.w, rect.h, v->config->clearcolour);
        return;
    }
    Set3DContextFromRpos(&rect, &v->context);
    CalcViewPortCamera(v);
    RenderViewPort(v);
}

uint32_t ViewMessage(t_Window *window, uint32_t, uint32_t message, void *data)
{
    // The focused view's keys: its own commands first, then the main window's.
    T_WORLD_TOOL *tool = window->parent != nullptr ? FindWorldTool(window->parent) : nullptr;
    if (tool != nullptr && message == ACT_KEY) {
        return ExecuteAppCommand(tool->state, window, static_cast<T_KEY_MSG *>(data));
    }
    return 0;
}

T_VIEWPORT *ViewportAt(T_WORLD_TOOL *tool, uint32_t index)
{
    t_Node *n = StepListEntries(&tool->viewports, index);
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_VIEWPORT *>(n) : nullptr;
}

}  // namespace

t_Window *WorldViewWindow(const T_VIEWPORT *viewport)
{
    // Looked up in the window tree, never read first: the views go before the tool's own
    // handler when the tool window is torn down.
    auto *w = viewport != nullptr ? reinterpret_cast<t_Window *>(viewport->user) : nullptr;
    return IsOpenWindow(w) ? w : nullptr;
}

T_VIEWPORT *NewWorldViewport(T_WORLD_TOOL *tool, uint32_t index)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr || !IsWindow(tool->window) || index >= WORLD_TOOL_VIEWPORTS) {
        return nullptr;
    }
    T_VP_CONFIG *config = &tool->config.viewports[index];
    DefaultViewConfig(tool, config, index);
    const T_VIEWPORT_INIT vinit{config, tool->world, nullptr, &tool->active, 0};
    T_VIEWPORT *viewport = NewViewPort(&vinit);
    if (viewport == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.w = 64, init.h = 64;
    init.flags = kViewFlags;
    init.idcmp = kViewMask;
    init.icon_bank = tool->window->iconbank;
    init.message = ViewMessage;
    init.parent = tool->window;
    auto *view = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(kViewName), &init));
    if (view == nullptr || NewGadgetHandler(view) == nullptr) {
        if (view != nullptr) {
            RemoveWindow(view);
        }
        DelViewPort(viewport);
        return nullptr;
    }
    viewport->user = reinterpret_cast<uintptr_t>(view);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_USER;
    // Drawn at once, not queued: the window's queued background leaves it out.
    g.flags = GADGET_FLAGS_SOLID;
    g.item_code = kWorldGadget;
    g.base_width = 64, g.base_height = 64;
    g.words[3] = reinterpret_cast<uintptr_t>(&DrawWorld);
    g.user_data = reinterpret_cast<uintptr_t>(viewport);
    g.icon = NO_ICON;
    CreateObject(&view->gadgets->handler, const_cast<char *>("World"), &g);
    AddTail(&tool->viewports, &viewport->node);
    return viewport;
}

void LayoutWorldViewports(T_WORLD_TOOL *tool)
{
    if (!IsWindow(tool->window)) {
        return;
    }
    const T_RPOS user = tool->window->user;
    const int32_t top = int32_t(WORLD_TOOL_BAR_HEIGHT) + int32_t(kViewGap);
    const int32_t height = std::max<int32_t>(user.h - top - int32_t(WORLD_STATUS_HEIGHT) - int32_t(kViewGap), 8);
    const int32_t w = std::max<int32_t>((user.w - int32_t(kViewGap)) / 2, 4);
    const int32_t h = std::max<int32_t>((height - int32_t(kViewGap)) / 2, 4);
    uint32_t i = 0;
    for (t_Node *n = tool->viewports.head; n != nullptr && n->succ != nullptr; n = n->succ, ++i) {
        auto *v = reinterpret_cast<T_VIEWPORT *>(n);
        t_Window *view = WorldViewWindow(v);
        if (view == nullptr) {
            continue;
        }
        const int32_t x = user.x + int32_t(i % 2) * (w + int32_t(kViewGap));
        const int32_t y = user.y + top + int32_t(i / 2) * (h + int32_t(kViewGap));
        const T_RPOS rect = {int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
        ResizeWindow(view, &rect);
        if (t_gadget *world = FindGadgetByItemCode(view, kWorldGadget)) {
            world->basewidth = world->width = uint16_t(std::max<int16_t>(view->user.w, 1));
            world->baseheight = world->height = uint16_t(std::max<int16_t>(view->user.h, 1));
        }
    }
}

void RefreshAllViewports(T_WORLD_TOOL *tool)
{
    for (t_Node *n = tool->viewports.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *v = reinterpret_cast<T_VIEWPORT *>(n);
        v->scene = tool->world;
        v->config->flags |= VPF_CAMERA;
    }
    if (IsWindow(tool->window)) {
        SetWindowSubTitle(tool->window, tool->subtitle);
    }
}

void ForgetViewportScene(T_WORLD_TOOL *tool, const t_scene *scene)
{
    for (t_Node *n = tool->viewports.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *v = reinterpret_cast<T_VIEWPORT *>(n);
        if (v->scene == scene) {
            v->scene = nullptr;
        }
    }
}

void UpdateSelectionCentres(T_WORLD_TOOL *tool)
{
    for (t_Node *n = tool->viewports.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        CalcSelectionCenter(reinterpret_cast<T_VIEWPORT *>(n));
    }
}

void ResetWorldView(T_WORLD_TOOL *tool)
{
    RefreshAllViewports(tool);
    UpdateSelectionCentres(tool);
    FitViewPortList(&tool->viewports, 0);
    for (t_Node *n = tool->viewports.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *v = reinterpret_cast<T_VIEWPORT *>(n);
        v->config->fov = float(tool->config.fov);
    }
    if (tool->viewport == nullptr) {
        tool->viewport = ViewportAt(tool, tool->config.currentviewport);
    }
    if (tool->viewport != nullptr) {
        SetViewPortLightingMode(tool->viewport, tool->viewport->config->realtimelighting);
    }
}

void CloseWorldViewports(T_WORLD_TOOL *tool)
{
    tool->viewport = nullptr;
    while (t_Node *n = SubHead(&tool->viewports)) {
        auto *v = reinterpret_cast<T_VIEWPORT *>(n);
        if (t_Window *view = WorldViewWindow(v)) {
            if (t_gadget *world = FindGadgetByItemCode(view, kWorldGadget)) {
                world->userdata = 0;
            }
        }
        DelViewPort(v);
    }
}
