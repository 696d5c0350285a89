// The "Game Display" and "GameAnimation" refreshes, the splash screens and the intro. The
// splash loop runs the display handlers itself, so it shows from wherever the start-up runs;
// the key or click that ends it is taken with it, so it does not also act on the first page.
#include "application/apphooks.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "game/cameras/cameras.h"
#include "game/frontend/frontend.h"
#include "game/system/system.h"
#include "intuition/desktop.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/bitmap.h"
#include "limner/mainthread.h"
#include "object/dynamics.h"
#include "session/sessionfx.h"

namespace {

constexpr uint32_t kSplashFlags = 2;        // the splash window covers the screen
constexpr uint32_t kSplashShowing = 0x2;    // the desktop state bit while splash screens show
constexpr const char *kSplashName = "Splash";
constexpr uint32_t kStallPasses = 200;    // passes without a clock tick before the showing gives up

t_SplashPause gPause = nullptr;
t_Window *gClosed = nullptr;   // the splash window its close request removed

void Pause(uint32_t ms)
{
    if (gPause != nullptr) {
        gPause(ms);
    } else {
        ESleep(ms);
    }
}

uint32_t SplashMessage(t_Window *window, uint32_t, uint32_t message, void *)
{
    if (message == ACT_TERMINATE) {
        gClosed = window;
        StopFade();
        RemoveWindow(window);
    }
    return 0;
}

// A key waiting or a mouse button held: the player asks to go on.
bool Skipped()
{
    return Game_FadeStep() != 0 || GetMouseButtons() != 0;
}

void TakeSkip()
{
    FlushKeyBuffer();
}

t_Window *OpenSplash(const char *image, uint32_t userdata)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    int16_t size[2] = {};
    GetScreenSize(size);
    init.w = size[0];
    init.h = size[1];
    init.flags = kSplashFlags;
    init.idcmp = ~0u;
    init.uservalue = userdata;
    init.message = SplashMessage;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(kSplashName), &init));
    if (window == nullptr) {
        return nullptr;
    }
    window->UserAreaColour = 0;
    // The game's picture, from the game's folder.
    if (ApplicationResourceExists(_GameBase.appstate, &_BitmapBase.bitmaps, image, 0) != 0) {
        window->bitmap = reinterpret_cast<T_BITMAP *>(
            OpenApplicationResource(_GameBase.appstate, &_BitmapBase.bitmaps, image, RF_SHARE, 0));
    }
    return window;
}

// Closed from outside (the session, say): the sequence ends, and the window is not read again.
bool ClosedElsewhere(t_Window *window)
{
    return gClosed == window;
}

void CloseSplash(t_Window *window)
{
    if (!ClosedElsewhere(window) && IsWindow(window)) {
        RemoveWindow(window);
    }
}

// One image: false when the sequence ends here.
bool ShowSplash(const char *image, uint32_t userdata, bool last)
{
    gClosed = nullptr;
    t_Window *window = OpenSplash(image, userdata);
    if (window == nullptr) {
        return true;
    }
    if (window->bitmap == nullptr) {
        myprintf(1, "Game_DoSplashScreen: can't open %s", image);
        CloseSplash(window);
        return true;
    }
    HideMouse(window);
    if (Game_FadeInWait(0) != 0 || ClosedElsewhere(window)) {
        TakeSkip();
        CloseSplash(window);
        return false;
    }
    const uint32_t shown = (last ? GAME_SPLASH_LAST_TIME : GAME_SPLASH_TIME) * 1000;
    FlushKeyBuffer();
    T_TIMEUNIT watch;
    InitTimeUnit(&watch);
    StartTimeUnit(&watch);
    uint32_t before = 0, stalls = 0;
    for (uint32_t now = 0; (now = StopTimeUnit(&watch)) < shown;) {
        if (ClosedElsewhere(window)) {
            return false;
        }
        // A clock that stands must not hold the start-up for ever.
        stalls = now == before ? stalls + 1 : 0;
        before = now;
        if (stalls >= kStallPasses) {
            myprintf(1, "Game_DoSplashScreen: the clock stands, %s is cut short", image);
            break;
        }
        if (Skipped()) {
            TakeSkip();
            CloseSplash(window);
            StopFade();
            return false;
        }
        Game_RunDisplayHandlers();
        Pause(GAME_SPLASH_PAUSE);
    }
    if (Game_FadeOut(0) != 0 || ClosedElsewhere(window)) {
        TakeSkip();
        CloseSplash(window);
        return false;
    }
    CloseSplash(window);
    return true;
}

}  // namespace

void Game_RunDisplayHandlers()
{
    t_List *list = _IntBase.displaylist;
    if (list == nullptr || list->head == nullptr) {
        return;
    }
    // The display thread may be mid-pass under "Tasks", waiting for the GL context this
    // thread drew with last: the context goes first, so neither waits for the other.
    LetGoOfDisplayContext();
    ObtainSemaphore(&_ExecBase.tasksem);
    for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
        auto *h = reinterpret_cast<t_Handler *>(n);
        h->refresh(h);
    }
    XReleaseSemaphore(&_ExecBase.tasksem);
    LetGoOfDisplayContext();
}

void Game_DisplayRefresh(t_Handler *)
{
    T_GAME_BASE &g = _GameBase;
    if (g.TopMenuWindow != nullptr && (Game_GetFlags() & GAME_REQUEST_GADGET) != 0) {
        // The row the top menu remembers: the menu stack keeps it with its level's item code.
        const uint32_t depth = g.CurrentMenuId < GAME_MENU_DEPTH ? g.CurrentMenuId : GAME_MENU_DEPTH - 1;
        Game_SetCurrentGadgetByRow(g.CurrentMenuWindow, g.MenuItemCodes[depth], 0);
        Game_ClearFlags(GAME_REQUEST_GADGET);
    }
    if (g.level.scene != nullptr && g.world != nullptr) {
        g.world->UpdateDisplay();
    }
}

void Game_AnimationRefresh(t_Handler *)
{
    Game_AdvanceAnimationTime();
}

void Game_DoSplashScreen(t_List *images, uint32_t userdata)
{
    HideTaskBar();
    T_INTUITION_SCREEN &screen = _IntBase.screens[_IntBase.currentscreen];
    screen.desktopstate |= kSplashShowing;
    if (images != nullptr && images->head != nullptr) {
        for (t_Node *n = images->head; n->succ != nullptr; n = n->succ) {
            if (n->name == nullptr) {
                continue;
            }
            if (!ShowSplash(n->name, userdata, n->succ->succ == nullptr)) {
                break;
            }
        }
    }
    screen.desktopstate &= ~kSplashShowing;
}

void Game_DoIntroSeq()
{
}

void Game_SetSplashPause(t_SplashPause pause)
{
    gPause = pause;
}
