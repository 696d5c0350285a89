// The in-race windows: one per view with its "XGame" handler, viewport and three mirrors;
// the views drawn each display pass; the in-race window message function with its close
// path, keys, level messages and the "InGame Context" menu; the race end.
#include <cstring>

#include "car/car.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "game/cameras/cameras.h"
#include "game/display/display.h"
#include "game/level/level.h"
#include "game/players/players.h"
#include "game/race/progress.h"
#include "game/race/race.h"
#include "game/replays/replays.h"
#include "game/sound/gamesound.h"
#include "game/system/system.h"
#include "game/tasks/tasks.h"
#include "game/vehicles/vehicles.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "object/dynamics.h"
#include "replay/replay.h"
#include "session/session.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/viewport.h"
#include "vision/visionbase.h"

namespace {

constexpr uint32_t kRaceWindowFlags = WF_NO_BACK | WF_CHILD | WF_MOVE | WF_RESIZE;          // 0x4228
constexpr uint32_t kRaceWindowAltFlags = 0x802F8;
constexpr uint32_t kRaceWindowMask = IDCMP_TERMINATE | IDCMP_KEY | IDCMP_FIRSTTIME_RUN;    // 0x414
constexpr uint32_t kMirrorFlags = WF_NO_BACK | WF_CLIP_PARENT | WF_CHILD;                 // 0x4A00
constexpr uint32_t kMirrorMask = IDCMP_TERMINATE | IDCMP_KEY;                             // 0x14
// Both the step and the size of a new race window: window 2 starts at x = 2 * 128 = 256 and is 128
// by 128.
constexpr int16_t kViewStep = 128;
// Width and height of a side mirror. Its top lies 26 above the middle of the race window, so its
// 36 rows reach from 26 above the middle to 10 below it. The right one starts 119 from the right
// edge and is 110 wide, which leaves 9 free beside it.
constexpr int16_t kSideMirror[2] = {110, 36};
constexpr int16_t kSideMirrorInset = 119;
constexpr int16_t kSideMirrorRaise = 26;
constexpr uint16_t kQualifierKeyboard = 0x80;
constexpr uint16_t kContextItemHeight = 0x20;
constexpr uint16_t kRearMirrorFlag = 0x2, kSideMirrorFlag = 0x4, kMirrorHidesPart = 0x80;
constexpr uint32_t kMenuMusic = 2;
// Indexed by mirror slot: 0 rear, 1 left, 2 right. Game_NewMirror looks up two things under the
// same name, the camera in the car's scene and the car part to hide, so the order here must match
// the slots.
const char *const kMirrorCameras[GAME_MIRRORS] = {"Mirror", "MirrorL", "MirrorR"};

// The code comes back as the item of ContextPick and ends in the second switch of
// Game_InRaceWindowMessage, so a new entry needs a case there or picking it does nothing.
struct T_CONTEXT_ITEM {
    const char *text;
    const char *shortcut;
    uint32_t code;
};
const T_CONTEXT_ITEM kContextItems[] = {
    {"Dynamics Debug", "D", INGAME_DYNAMICS}, {"Demo", "D", INGAME_DEMO},
    {"Surfaces Editor", "S", INGAME_SURFACES}, {"Acoustic Editor", "A", INGAME_ACOUSTIC},
    {"Camera Editor", "P", INGAME_CAMERAS},   {"World Editor", "W", INGAME_WORLD},
    {"Vehicule Editor", "V", INGAME_VEHICULE},
};

// The cast holds because NewHandlerFor stores the view in appdata. Windows made without a handler,
// such as those past the number of players, must have null there.
T_XGAME_HANDLER *HandlerOf(t_Window *window)
{
    return window != nullptr ? static_cast<T_XGAME_HANDLER *>(window->appdata) : nullptr;
}

// A mirror carries the index of the view it belongs to, so this finds the same player for both.
// Null for an index past the active players or for an empty slot.
T_PLAYER *ViewPlayer(const T_XGAME_HANDLER *view)
{
    return view != nullptr && view->index < GAME_ACTIVE_PLAYERS ? _GameBase.activeplayers[view->index] : nullptr;
}

bool RaceOver() { return _InGameBase.raceover.load() != 0 || _InGameBase.raceoverhold != 0; }

// Both flags must be up, so clearing either one stops every view and mirror at its next refresh.
// StopRaceWorld relies on this by dropping GAME_IN_RACE before anything of the race is freed.
bool Drawing()
{
    const uint32_t flags = Game_GetFlags();
    return (flags & (GAME_RUNNING | GAME_IN_RACE)) == (GAME_RUNNING | GAME_IN_RACE) && _RaceRun.drawingstopped == 0;
}

// Draws the level through the view's own viewport, for views and mirrors alike; the caller has
// already set the rectangle. Without a scene or viewport the area is cleared, while in the end
// sequence nothing is drawn or cleared. The detail bias is shared by the whole renderer, so it is
// set again before each render, since two views can ask for different detail.
void DrawView(T_XGAME_HANDLER *view)
{
    t_scene *scene = _GameBase.level.scene;
    if (scene == nullptr || view->viewport == nullptr) {
        ClearScreen(0);
        return;
    }
    if ((Game_GetFlags() & GAME_END_SEQUENCE) != 0) {
        return;
    }
    T_3D_CONTEXT *context = &view->viewport->context;
    _VisionBase.lodbias = int8_t(view->detail);
    Set3DContextFieldOfView(context, context->camera.fov);
    RenderScene(scene, context);
}

// A mirror looks backwards from its view's camera, near 20 and far 7,000.
void DrawMirror(T_XGAME_HANDLER *mirror)
{
    const T_XGAME_HANDLER *view = mirror->parent;
    // Each pointer is tested on every pass because the view can go before its mirror: XGameCommand
    // then sets the parent to null and the mirror simply stops drawing.
    if (view == nullptr || view->viewport == nullptr || mirror->viewport == nullptr || mirror->shown == 0 ||
        view->target == nullptr || Game_FindRacer(view->target) == nullptr) {
        return;
    }
    t_camera &camera = mirror->viewport->context.camera;
    camera.camera = view->viewport->context.camera.camera;
    // Turns the camera half round by negating two of its three axes: entries 8 to 10 of (0, 0, 1)
    // become (0, 0, -1), and entries 0 to 2 flip likewise. Negating one axis alone would change
    // the handedness of the matrix. The matrix was just copied afresh from the view, so the turn
    // never adds up from frame to frame.
    for (int i : {0, 1, 2, 8, 9, 10}) {
        camera.camera.m[i] = -camera.camera.m[i];
    }
    camera.fov = view->viewport->context.camera.fov;
    camera.znear = GAME_MIRROR_NEAR;
    camera.zfar = GAME_MIRROR_FAR;
    // The black frame: the whole mirror cleared, the view drawn inside it.
    const T_RPOS &r = mirror->window->user;
    Set3DContextFromRpos(&r, &mirror->viewport->context);
    SetActive3DContext(&mirror->viewport->context, nullptr);
    ClearScreen(0xFF000000);
    // One pixel is left on each side, so a user area of 110 by 36 gets a picture of 108 by 34. The
    // context is set a second time because the clear above needed the full rectangle.
    const T_RPOS inner = {int16_t(r.x + 1), int16_t(r.y + 1), int16_t(r.w - 2), int16_t(r.h - 2)};
    Set3DContextFromRpos(&inner, &mirror->viewport->context);
    // The part belongs to the car's display, which other views draw too, so it is hidden only for
    // this one render.
    if (mirror->hiddenpart != nullptr) {
        mirror->hiddenpart->flags |= OBJF_HIDDEN;
    }
    DrawView(mirror);
    if (mirror->hiddenpart != nullptr) {
        mirror->hiddenpart->flags &= ~OBJF_HIDDEN;
    }
}

// The refresh for views and mirrors alike. The first view opens a waiting post-race page before
// the drawing test, so the page still comes when the race no longer draws. A view then sets its
// mirrors' visibility and draws the scene and the HUD, while a mirror branches off to DrawMirror.
void XGameRefresh(t_Handler *handler)
{
    auto *view = reinterpret_cast<T_XGAME_HANDLER *>(handler);
    if (view->mirror == 0 && view->index == 0) {
        Game_OpenPendingPostRacePage();
    }
    if (!Drawing() || view->window == nullptr || !IsWindow(view->window)) {
        return;
    }
    if (view->mirror == 0) {
        Game_UpdateMirrors(view);
    }
    // Worked out anew on each pass, so a changed player setting shows at the next frame. The
    // presentation has the last word, then a video dump, then the player's own setting; without a
    // player the detail is 0.
    const T_PLAYER *player = ViewPlayer(view);
    view->detail = uint8_t(player != nullptr ? player->fixed.SceneDetail : 0);
    if (_InGameBase.runmode == RUNMODE_PRESENTATION) {
        view->detail = GAME_DETAIL_PRESENTATION;
    } else if (_GameBase.videodump != 0) {
        view->detail = GAME_DETAIL_VIDEO;
    }
    if (view->mirror != 0) {
        DrawMirror(view);
        return;
    }
    if (view->viewport == nullptr) {
        return;
    }
    Set3DContextFromRpos(&view->window->user, &view->viewport->context);
    // The scene is shared by the views, so the objects this view must not see are hidden just
    // before its render and shown again right after it, before another view draws.
    for (t_object *o : view->hidden) {
        if (o != nullptr) {
            o->flags |= OBJF_HIDDEN;
        }
    }
    DrawView(view);
    for (t_object *o : view->hidden) {
        if (o != nullptr) {
            o->flags &= ~OBJF_HIDDEN;
        }
    }
    Game_DisplayRaceHud(view->window, view->target);
    // The dump takes the screen once the last view of the frame is drawn.
    if (_GameBase.videodump != 0 && uint32_t(view->index) + 1 >= _GameBase.playersinrace) {
        Game_DumpVideoFrame();
    }
}

// Frees what a view or mirror holds besides its handler block, setting the viewport and textures
// to null as they go. The menu list is emptied only if it was ever set up: mirrors never pass
// through AddContextMenu, and their null head relies on the handler block starting out zeroed.
void FreeViewRecords(T_XGAME_HANDLER *view)
{
    Game_DelCameraListener(view);
    if (view->viewport != nullptr) {
        DelViewPort(view->viewport);
        view->viewport = nullptr;
    }
    for (T_TEXTURE *&texture : view->textures) {
        if (texture != nullptr) {
            RemoveResource(&texture->resource);
            texture = nullptr;
        }
    }
    if (view->context.items.head != nullptr) {
        EmptyList(&view->context.items, 0);
    }
}

// Handles only the deletion of the handler, where every table that points at this view must let go
// of it. An entry is cleared only while it still holds this very view, so a newer view or mirror
// in the same slot keeps its place.
uintptr_t XGameCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    auto *view = reinterpret_cast<T_XGAME_HANDLER *>(handler);
    if (command != HCMD_DELETE) {
        return 0;
    }
    FreeViewRecords(view);
    if (view->mirror != 0) {
        if (view->parent != nullptr && view->slot < GAME_MIRRORS && view->parent->camera.mirrors[view->slot] == view) {
            view->parent->camera.mirrors[view->slot] = nullptr;
            view->parent->mirrors[view->slot] = nullptr;
        }
        return 0;
    }
    if (view->index < GAME_VIEWS && _InGameBase.handlers[view->index] == view) {
        _InGameBase.handlers[view->index] = nullptr;
    }
    if (view->index < GAME_RACE_CAMERAS && _GameCarBase.cameras[view->index] == &view->camera.race) {
        _GameCarBase.cameras[view->index] = nullptr;
    }
    // A mirror whose window is still open outlives its view here; with its parent set to null,
    // DrawMirror returns at once and does not follow a dead pointer.
    for (t_Window *mirror : view->mirrors) {
        if (T_XGAME_HANDLER *m = HandlerOf(mirror); m != nullptr && IsWindow(mirror)) {
            m->parent = nullptr;
        }
    }
    return 0;
}

// Makes the handler of a view or of a mirror and ties it to the window both ways: window in the
// handler, handler in the window's appdata. The index must be set before ViewPlayer is called,
// since the player is found through it. Null when no handler could be made; the window is then
// left as it was.
T_XGAME_HANDLER *NewHandlerFor(t_Window *window, uint16_t index, uint16_t mirror)
{
    t_Handler *h = NewHandler(&window->handlers, XGameCommand, XGameRefresh, "XGame", GAME_XGAME_PRIORITY,
                              sizeof(T_XGAME_HANDLER), 0);
    if (h == nullptr) {
        return nullptr;
    }
    auto *view = reinterpret_cast<T_XGAME_HANDLER *>(h);
    view->window = window;
    InitList(&view->selection, "selection", nullptr, 0);
    view->viewdefaults[0] = 0x80;
    view->viewdefaults[1] = 3;
    view->widths[0] = view->widths[1] = ScreenMaxX;
    view->index = index;
    view->mirror = mirror;
    view->bestlapreference = 0xFFFFFFFF;
    Game_NewRaceViewport(view, reinterpret_cast<uintptr_t>(view));
    view->camera.player = ViewPlayer(view);
    window->appdata = view;
    return view;
}

// The context menu's items, made through a menu handler that goes once they exist.
void AddContextMenu(T_XGAME_HANDLER *view)
{
    InitContextMenu(&view->context, "InGame Context");
    view->context.h = kContextItemHeight;
    // The menu handler hangs on this local list, so it has to be deleted before the function
    // returns. The items are not on it: their parent is the view's own menu. If the handler cannot
    // be made the menu stays empty, and OpenInGameContext then refuses to open it.
    t_List scratch;
    InitList(&scratch, "menu", nullptr, 0);
    t_Handler *maker = CreateMenuHandler(&scratch, view);
    if (maker == nullptr) {
        return;
    }
    for (const T_CONTEXT_ITEM &item : kContextItems) {
        T_MENUOBJECTINIT init{};
        init.menu = &view->context;
        init.parent = &view->context.items;
        init.shortcut = item.shortcut;
        init.itemcode = item.code;
        init.type = MENU_ITEM;
        init.key = uint8_t(item.shortcut[0]);
        init.icon = NO_ICON;
        CreateObject(maker, const_cast<char *>(item.text), &init);
    }
    DelHandler(maker);
}

// Searches the windows beside this one, under the common parent, and then those inside it. The
// editor commands open their window only when this is false, so a second one is not docked over
// the first.
bool HasDockLeft(t_Window *window)
{
    t_Window *game = window != nullptr ? window->parent : nullptr;
    return FindWindowInTree(game != nullptr ? &game->children : nullptr, GAME_DOCK_LEFT) != nullptr ||
           FindWindowInTree(&window->children, GAME_DOCK_LEFT) != nullptr;
}

// Shared by Escape, Enter and the mouse click. Only Escape pauses, and not in the presentation or
// once racecounters[0] has reached the number of players in the race. The post-race page opens
// only when no in-race menu is up, so repeated presses do not stack pages. Returns 1 even when
// nothing opened.
uint32_t InRaceMenuStep(T_XGAME_HANDLER *view, bool escape)
{
    const uint32_t runmode = _InGameBase.runmode;
    if (escape && runmode != RUNMODE_PRESENTATION && _InGameBase.racecounters[0] != _GameBase.playersinrace) {
        Game_SetPause(1);
    }
    if (_GameBase.inracemenu == nullptr && _GameBase.postrace != nullptr && view != nullptr) {
        _GameBase.postrace(view->window);
    }
    return 1;
}

void TopMenuActive()
{
    if (_GameBase.TopMenuWindow != nullptr && IsWindow(_GameBase.TopMenuWindow)) {
        ISetActiveWindow(_GameBase.TopMenuWindow);
    }
}

// The in-race window whose context menu is open: a context box hands its picks no window.
t_Window *contextwindow = nullptr;

// The remembered window is cleared first, so one opening of the menu serves one pick. It is
// checked again because the window may have closed while the menu was open.
uint32_t ContextPick(t_Window *, uint32_t item, uint32_t, void *data)
{
    t_Window *window = contextwindow;
    contextwindow = nullptr;
    if (window == nullptr || !IsWindow(window)) {
        return 1;
    }
    // As a menu command: no event type of its own.
    Game_InRaceWindowMessage(window, item, 0, data);
    return 1;
}

// A right release over a view opens its "InGame Context" menu at the pointer, unless an
// in-race menu page holds the screen.
void OpenInGameContext(T_XGAME_HANDLER *view, const void *data)
{
    const auto *mouse = static_cast<const T_MOUSE_MSG *>(data);
    if (view == nullptr || view->mirror != 0 || mouse == nullptr || _GameBase.inracemenu != nullptr ||
        view->context.items.head == nullptr || IsListEmpty(&view->context.items)) {
        return;
    }
    // Must be stored before the menu opens, as ContextPick has no other way to learn which view
    // the pick is for.
    contextwindow = view->window;
    OpenContextMenu(&view->context, mouse->x, mouse->y, "InGame Context", ContextPick);
}

// The pause bit goes up before the run bit goes down, so another thread reading the flags of a
// running world never finds both clear in between.
void StopRaceWorld()
{
    if (_Dynamics != nullptr) {
        _Dynamics->flags.fetch_or(DYNAMICS_PAUSE, std::memory_order_acq_rel);
        _Dynamics->flags.fetch_and(~DYNAMICS_RUN, std::memory_order_acq_rel);
    }
    Game_ClearFlags(GAME_IN_RACE);
}

// Closes one race window; the last one ends the race. With two views, the first close takes the
// count from 2 to 1 and removes only its own handler and window, and the second brings it to 0 and
// runs Game_EndRace. Closing a mirror leaves the count alone.
uint32_t CloseRequest(t_Window *window)
{
    if (!IsWindow(window)) {
        // A window already being removed: a second race end would free the level twice.
        return 0;
    }
    T_XGAME_HANDLER *view = HandlerOf(window);
    StopRaceWorld();
    // Several windows can close one after another, but the session of a race is ended by the first
    // of them only.
    if (_InGameBase.finished == 0) {
        Game_EndRaceSession(window);
    }
    _InGameBase.finished = 1;
    Game_WritePlayerRecords(Game_GetActivePlayer());
    const bool mirror = view != nullptr && view->mirror != 0;
    if (!mirror && view != nullptr && _InGameBase.inracewindows > 0) {
        _InGameBase.inracewindows--;
    }
    if (!mirror && _InGameBase.inracewindows == 0) {
        // A game that closes starts no next race: its end keeps only the restart request.
        const bool closing = (Game_GetFlags() & GAME_CLOSING) != 0;
        // The handler stays until the race end has closed its mirrors: the window takes it along.
        Game_EndRace(view, window);
        FlushKeyBuffer();
        // The home page is opened only when the player goes back to the menus: not when the game
        // or session is closing, nor when a restart is requested. Game_EndRace keeps the restart
        // flag, so it can still be read here.
        if (!closing && _SessionBase.state != SESSION_CLOSING && (Game_GetFlags() & GAME_REQUEST_RESTART) == 0 &&
            _GameBase.homepage != nullptr) {
            _GameBase.homepage();
            Game_SetAllVolumes();
        }
        return 0;
    }
    if (view != nullptr) {
        DelHandler(&view->handler);
    }
    RemoveWindow(window);
    return 0;
}

}  // namespace

// ---- race views --------------------------------------------------------------------------------------

t_Window *Game_GetViewWindow(uint32_t view)
{
    const T_XGAME_HANDLER *handler = view < GAME_VIEWS ? _InGameBase.handlers[view] : nullptr;
    return handler != nullptr ? handler->window : nullptr;
}

// Makes the window for any index below GAME_VIEWS, but only those below the number of players get
// a handler, a context menu and a place in inracewindows. With one player, window 1 is a bare
// window that CloseRequest must not wait for.
t_Window *Game_NewXGameWindow(t_Window *gamewindow, uint16_t index, uint32_t, t_GameWindowMessage message)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr || gamewindow == nullptr || !IsWindow(gamewindow) || index >= GAME_VIEWS) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = int16_t(index * kViewStep);
    init.y = 0;
    init.w = kViewStep;
    init.h = kViewStep;
    init.flags = (_GameBase.GameOptions.load() & GAMEOPT_ALT_WINDOWS) != 0 ? kRaceWindowAltFlags : kRaceWindowFlags;
    init.idcmp = kRaceWindowMask;
    init.message = message;
    init.parent = gamewindow;
    const char *name = _GameBase.windownames[index].text != nullptr ? _GameBase.windownames[index].text : "Game Window";
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(name), &init));
    if (window == nullptr) {
        return nullptr;
    }
    if (index < _GameBase.playersinrace) {
        T_XGAME_HANDLER *view = Game_NewXGameHandler(window, index);
        _InGameBase.handlers[index] = view;
        Game_NewCameraListener(view);
        window->UserAreaColour = gamewindow->UserAreaColour;
        if (view != nullptr) {
            const T_PLAYER *player = ViewPlayer(view);
            view->detail = uint8_t(player != nullptr ? player->fixed.SceneDetail : 0);
            AddContextMenu(view);
        }
        _InGameBase.inracewindows++;
    }
    return window;
}

// The race camera lies inside the handler block, so the shared camera table points into memory
// owned by the view. XGameCommand takes the entry out when the handler goes.
T_XGAME_HANDLER *Game_NewXGameHandler(t_Window *window, uint16_t index)
{
    if (window == nullptr || index >= GAME_VIEWS) {
        return nullptr;
    }
    T_XGAME_HANDLER *view = NewHandlerFor(window, index, 0);
    if (view != nullptr && index < GAME_RACE_CAMERAS) {
        _GameCarBase.cameras[index] = &view->camera.race;
    }
    return view;
}

// Opens the mirror as a child of the race window and links it to its view. Size and place are
// taken from the race window as it is at this moment. Returns null, with nothing left behind, when
// the window or its handler cannot be made.
t_Window *Game_NewMirror(t_Window *racewindow, T_XGAME_HANDLER *view, uint16_t slot, t_GameWindowMessage message)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr || racewindow == nullptr || !IsWindow(racewindow) || view == nullptr || slot >= GAME_MIRRORS) {
        return nullptr;
    }
    const T_RPOS &parent = racewindow->user;
    T_WINDOWOBJINIT init{};
    if (slot == 0) {
        // For a race window 640 wide the rear mirror is 256 by 64 and starts at x = 320 - 128 =
        // 192, centred at the top.
        init.w = int16_t(0.4f * float(parent.w));
        init.h = int16_t(init.w / 4);
        init.x = int16_t(parent.w / 2 - init.w / 2);
        init.y = 0;
    } else {
        init.w = kSideMirror[0];
        init.h = kSideMirror[1];
        // In a race window of 640 by 480 the right mirror starts at x = 640 - 119 = 521 and both
        // side mirrors at y = 240 - 26 = 214.
        init.x = slot == 1 ? 0 : int16_t(parent.w - kSideMirrorInset);
        init.y = int16_t(parent.h / 2 - kSideMirrorRaise);
    }
    init.flags = kMirrorFlags;
    init.idcmp = kMirrorMask;
    init.message = message;
    init.parent = racewindow;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>("mirror"), &init));
    if (window == nullptr) {
        return nullptr;
    }
    T_XGAME_HANDLER *mirror = NewHandlerFor(window, view->index, 1);
    if (mirror == nullptr) {
        RemoveWindow(window);
        return nullptr;
    }
    mirror->parent = view;
    mirror->slot = slot;
    mirror->target = view->target;
    const T_PLAYER *player = ViewPlayer(view);
    mirror->detail = uint8_t(player != nullptr ? player->fixed.ViewDetail : 0);
    // The camera object of the followed car's scene, else that scene's default camera.
    t_scene *carscene = view->target != nullptr ? view->target->cardisplay.carscene : nullptr;
    if (carscene != nullptr) {
        mirror->mirrorcamera = reinterpret_cast<T_3D_CONTEXT *>(FindNode(carscene->contexts.head, kMirrorCameras[slot]));
        // Falls back to the first camera of the scene when the named one is not there. A list head
        // without a successor is not taken for a camera.
        if (mirror->mirrorcamera == nullptr && carscene->contexts.head != nullptr && carscene->contexts.head->succ != nullptr) {
            mirror->mirrorcamera = reinterpret_cast<T_3D_CONTEXT *>(carscene->contexts.head);
        }
    }
    // With this display bit set, the car part that has the mirror's own name is kept out of its
    // picture. If the car has no such part, the pointer stays null and DrawMirror hides nothing.
    if (player != nullptr && (player->fixed.RaceDisplay & kMirrorHidesPart) != 0 && view->target != nullptr &&
        view->target->display != nullptr) {
        mirror->hiddenpart = reinterpret_cast<t_object *>(
            FindHResource(view->target->display->resource.children.head, kMirrorCameras[slot]));
    }
    if (mirror->viewport != nullptr) {
        mirror->viewport->config->flags &= ~1u;
    }
    // The view keeps the window in one table and the handler in another under the same slot.
    // XGameCommand clears both together, so they must be set together too.
    view->mirrors[slot] = window;
    view->camera.mirrors[slot] = mirror;
    return window;
}

// Decides anew which mirrors show: the camera must be cockpit, pilot or chase, the player must
// allow the mirror, and the race must not be over. Display bits 0x2 alone give the rear mirror,
// and 0x6 gives all three, as both side mirrors share one bit.
void Game_UpdateMirrors(T_XGAME_HANDLER *view)
{
    if (view == nullptr) {
        return;
    }
    const T_PLAYER *player = ViewPlayer(view);
    const uint16_t display = player != nullptr ? player->fixed.RaceDisplay : 0;
    const uint32_t type = view->camera.type;
    const bool camera = type == CAMTYPE_COCKPIT || type == CAMTYPE_PILOT || type == CAMTYPE_CHASE;
    for (uint16_t slot = 0; slot < GAME_MIRRORS; slot++) {
        t_Window *window = view->mirrors[slot];
        T_XGAME_HANDLER *mirror = HandlerOf(window);
        if (window == nullptr || !IsWindow(window) || mirror == nullptr) {
            continue;
        }
        const bool allowed = (display & (slot == 0 ? kRearMirrorFlag : kSideMirrorFlag)) != 0;
        const uint8_t shown = camera && allowed && !RaceOver() ? 1 : 0;
        // The window is touched only when the answer changes, as this runs on each refresh. The
        // shown field and the window's hidden state must move together, because DrawMirror tests
        // the field.
        if (shown != mirror->shown) {
            mirror->shown = shown;
            if (shown != 0) {
                window->state &= ~WS_HIDDEN;
            } else {
                window->state |= WS_HIDDEN;
            }
            RecalcUserSize(window);
        }
    }
}

// Keeps the present camera of each view and live mirror as its previous one. Call it before the
// cameras move; afterwards both would hold the same position.
void Game_SnapshotViewCameras()
{
    for (T_XGAME_HANDLER *view : _InGameBase.handlers) {
        if (view == nullptr) {
            continue;
        }
        if (view->viewport != nullptr) {
            view->previous = view->viewport->context.camera;
        }
        for (t_Window *window : view->mirrors) {
            T_XGAME_HANDLER *mirror = HandlerOf(window);
            if (window != nullptr && IsWindow(window) && mirror != nullptr && mirror->viewport != nullptr) {
                mirror->previous = mirror->viewport->context.camera;
            }
        }
    }
}

void Game_RestoreFirstView()
{
    t_Window *first = Game_GetViewWindow(0);
    if (first != nullptr && IsWindow(first) && (first->state & WS_MAXIMISED) != 0) {
        MaxiFFWindow(first, 0);
    }
}

// Takes the race down in a fixed order: flags first so nothing draws, then mirrors, replay and
// level, the player slots, the windows, and last the shared race state. The view may be null, and
// then its mirrors are not closed here.
void Game_EndRace(T_XGAME_HANDLER *view, t_Window *window)
{
    T_GAME_BASE &g = _GameBase;
    _RaceRun.raceends++;
    // 1.
    // The closing bit stays too: a race ended by the game's own close must not hide it.
    const uint32_t keep = Game_GetFlags() & (GAME_REQUEST_RESTART | GAME_CLOSING);
    // Clears every flag but the kept two. GAME_RUNNING falls as well, so Drawing() stays false
    // through the whole teardown until it is set again at the end.
    Game_ClearFlags(~keep);
    g.stepspertick = 1;
    // 2.
    if (view != nullptr) {
        // Mirrors close while their view still exists. The slot is emptied even if its window had
        // already gone, so no old pointer stays behind.
        for (t_Window *&mirror : view->mirrors) {
            if (mirror != nullptr && IsWindow(mirror)) {
                RemoveWindow(mirror);
            }
            mirror = nullptr;
        }
    }
    if (g.rules.bytes[RULE_GHOST] != 0) {
        Game_RemoveGhostPlayer();
    }
    Game_RestoreAttractPlayers();
    UnHideMouse(nullptr);
    // 3.
    Game_ClearCameraTable();
    Game_EndFrameStats();
    // 4.
    Game_FreeLevelReplay();
    Game_DeleteHoldingWorld();
    Game_FreeLevel(&g.level);
    // These scenes are freed one by one apart from the level, and each pointer is set to null so a
    // later race end does not free it again.
    for (t_scene **scene : {&g.level.raceoverscene, &g.level.trophyscene, &_RaceRun.medals, &_RaceRun.timers}) {
        if (*scene != nullptr) {
            RemoveResource(&(*scene)->resource.resource);
            *scene = nullptr;
        }
    }
    _RaceRun.laurel = nullptr;
    // 5.
    if (g.config != nullptr) {
        g.config->introword = _SessionBase.state == SESSION_CLOSING ? 1 : 0;
    }
    // 6.
    for (uint16_t i = 0; i < GAME_ACTIVE_PLAYERS; i++) {
        if (i < g.playersinrace && g.activeplayers[i] != nullptr) {
            Game_SetActivePlayer(g.activeplayers[i], i);
        } else if (i > 0) {
            g.activeplayers[i] = nullptr;
        }
    }
    // 7.
    if (window != nullptr && IsWindow(window)) {
        RemoveWindow(window);
    }
    // Catches the views still open after the caller's window has gone. Their handlers are found
    // through the in-game base, so this must come before that base is cleared below.
    for (uint32_t i = 0; i < GAME_VIEWS; i++) {
        if (T_XGAME_HANDLER *other = _InGameBase.handlers[i]; other != nullptr && other->window != nullptr &&
                                                               IsWindow(other->window)) {
            RemoveWindow(other->window);
        }
    }
    for (uint32_t i = 0; i < GAME_RACE_CAMERAS; i++) {
        _GameCarBase.cameras[i] = nullptr;
    }
    Game_ClearInGameBase();
    _RaceRun.gamewindow = nullptr;
    Game_SetGamma();
    Game_SetFlags(GAME_RUNNING);
    Game_FadeIn(0);
}

// ---- in-race windows -----------------------------------------------------------------------------------

uint32_t Game_InRaceWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_XGAME_HANDLER *view = IsWindow(window) ? HandlerOf(window) : nullptr;
    const uint32_t runmode = _InGameBase.runmode;
    switch (message) {
    case ACT_RMOUSE_UP:
        TopMenuActive();
        OpenInGameContext(view, data);
        return 0;
    case ACT_RMOUSE_DOWN:
        TopMenuActive();
        return 0;
    case ACT_LMOUSE_DOWN:
    case ACT_LMOUSE_DBL:
        // A click moves on to the post-race page only in the presentation or after the race; while
        // racing it just hands the focus to the top menu.
        if (_GameBase.inracemenu == nullptr && (runmode == RUNMODE_PRESENTATION || RaceOver())) {
            return InRaceMenuStep(view, false);
        }
        TopMenuActive();
        return 0;
    case ACT_TERMINATE:
        return CloseRequest(window);
    case ACT_KEY: {
        const auto *key = static_cast<const T_KEY_MSG *>(data);
        const uint16_t code = key != nullptr ? key->code : 0;
        // Only Enter (0xD) and Escape (0x1B) pass. A missing key message counts as code 0 and
        // leaves here too, so the key can be read without a test further down.
        if (code != 0xD && code != 0x1B) {
            return 0;
        }
        // Enter does nothing during a running race but is still answered with 1; Escape goes on.
        if (code == 0xD && runmode != RUNMODE_PRESENTATION && !RaceOver()) {
            return 1;
        }
        const T_PLAYER *player = Game_GetActivePlayer();
        if ((key->qualifier & kQualifierKeyboard) != 0 && player != nullptr && player->DeviceName.text != nullptr &&
            StrEqualNoCase(player->DeviceName.text, PLAYER_DEVICE)) {
            return 1;
        }
        return InRaceMenuStep(view, code == 0x1B);
    }
    case ACT_FIRSTTIME_RUN:
        if (_GameBase.TopMenuWindow != nullptr && IsWindow(_GameBase.TopMenuWindow)) {
            ISetActiveWindow(_GameBase.TopMenuWindow);
        } else if (IsWindow(window)) {
            ISetActiveWindow(window);
        }
        return 0;
    case GAME_MSG_ENVMAPS:
        if (_GameBase.level.scene != nullptr) {
            for (T_XGAME_HANDLER *v : _InGameBase.handlers) {
                if (v != nullptr) {
                    v->viewdefaults[0] = GAME_DETAIL_VIDEO;
                }
            }
        }
        return 0;
    case GAME_MSG_PREPARE:
        _GameBase.rules.bytes[RULE_PREPARED_A] = 1;
        _GameBase.rules.bytes[RULE_PREPARED_B] = 1;
        return 0;
    case GAME_MSG_LEVEL_START:
        Game_StopMusic();
        Game_PlayMusic(runmode != RUNMODE_PRESENTATION ? kMenuMusic : _GameBase.levelmusic);
        return 0;
    case GAME_MSG_MUSIC:
        Game_PlayMusic(kMenuMusic);
        return 0;
    case GAME_MSG_POST_PREPARE:
    case 0x801E:
    case 0x801F:
        return 0;
    default:
        break;
    }
    // A menu command of the context menu.
    switch (item) {
    case INGAME_SURFACES:
        if (!HasDockLeft(window)) {
            Game_OpenSurfaceEditorWindow(window);
        }
        break;
    case INGAME_PAUSE:
        Game_SetPause(0);
        break;
    case INGAME_DYNAMICS:
        Game_OpenDynDebugWindow(view);
        break;
    case INGAME_DEMO:
        Game_StartDemoCameras(1);
        break;
    // The demo camera call is made whether or not the left dock is free; only the editor window
    // depends on the dock.
    case INGAME_CAMERAS:
        Game_StartDemoCameras(0);
        if (!HasDockLeft(window)) {
            Game_OpenCameraEditorWindow(window);
        }
        break;
    case INGAME_WORLD:
        if (!HasDockLeft(window)) {
            Game_OpenWorldEditorWindow(window);
        }
        break;
    case INGAME_VEHICULE:
        if (!HasDockLeft(window)) {
            Game_OpenVehiculeEditorWindow(window);
        }
        break;
    case INGAME_ACOUSTIC:
        if (!HasDockLeft(window)) {
            Game_OpenAcousticEditorWindow(window);
        }
        break;
    default:
        break;
    }
    return 0;
}
