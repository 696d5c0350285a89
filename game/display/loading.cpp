// The loading screen: the full-screen "loading" window over the game window with the level's
// picture, and its "Progress" bar laid out for the design screen, fed by the scene loader.
#include "exec/log.h"
#include "game/cameras/cameras.h"
#include "game/display/display.h"
#include "game/gamebase.h"
#include "game/system/system.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/progress.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/texture.h"

#include <algorithm>

namespace {

// Opens a full-screen window with the level's picture over the game window, and builds a progress
// bar that is drawn as a fill with a knob at its end. Game_OpenLoadingScreen closes any earlier
// screen, records the new window in _GameBase and runs the display handlers several times before
// it returns. Both drawing functions read the bar's progress record. Game_CloseLoadingScreen takes
// down whatever bar and window _GameBase still holds.
constexpr const char *kLoadingName = "loading";
constexpr const char *kDefaultPicture = "loading.jpg";
constexpr uint32_t kLoadingFlags = WF_IN_FRONT | WF_CHILD | WF_OPEN_FULLSCREEN;   // 0x8202
constexpr uint32_t kLoadingMask = 4;
constexpr uint32_t kShownDraws = 8;          // so the picture is up before the load holds the display
constexpr float kBarX = 1250, kBarY = 1160, kBarW = 156, kBarH = 8;   // design pixels
constexpr uint32_t kBarColour = 0xFF000000u, kFillColour = 0xFF707070u, kKnobColour = 0xFFFFFFFFu;

uint32_t IgnoreAll(t_Window *, uint32_t, uint32_t, void *)
{
    return 0;
}

// The level's LOADING picture, or the game's own when the level has no title node or names none.
const char *LoadingPicture(const char *levelname)
{
    // The list is searched only when it has a head and a level name was given; otherwise the
    // default picture is used.
    const t_Node *node = levelname != nullptr && _GameBase.titlelevels.head != nullptr
                             ? FindNode(_GameBase.titlelevels.head, levelname)
                             : nullptr;
    const char *own = node != nullptr ? reinterpret_cast<const T_GAME_TITLE_LEVEL *>(node)->texts[2].text : nullptr;
    // The default is returned as the constant's own pointer, which lets Game_OpenLoadingScreen
    // tell it from a level's picture by comparing pointers.
    return own != nullptr && own[0] != 0 ? own : kDefaultPicture;
}

// The game's bar: the done part filled, then the knob at its end.
void DrawLoadingBar(t_Window *window, t_gadget *gadget)
{
    const T_PROGRESS *p = GetProgress(window);
    // A maximum of 0 would divide by zero below.
    if (p == nullptr || p->max[0] == 0) {
        return;
    }
    // The product is formed in 64 bits, and the value is capped at the maximum so that the fill
    // stays inside the gadget: width 156 at 50 of 100 fills 78 pixels.
    const uint64_t done = uint64_t(gadget->screen.w) * std::min(p->value[0], p->max[0]) / p->max[0];
    DrawRectangle(gadget->screen.x, gadget->screen.y, int16_t(done), gadget->screen.h, kFillColour);
    Game_DrawLoadingKnob(window, gadget);
}

}  // namespace

void Game_DrawLoadingKnob(t_Window *window, t_gadget *gadget)
{
    const T_PROGRESS *p = GetProgress(window);
    if (p == nullptr || p->max[0] == 0) {
        return;
    }
    SetClipFullScreen();
    const int16_t x = gadget->screen.x, w = gadget->screen.w;
    const int16_t knob = Game_HudX(20.0f);
    const int16_t right = int16_t(x + int64_t(w) * std::min(p->value[0], p->max[0]) / p->max[0]);
    // The knob ends where the fill ends, but its left edge is held at the bar's start. With width
    // 156 and a 20 pixel knob, 50 of 100 puts it at 58 to 78, while 5 of 100 would start at -13
    // and is drawn from 0.
    DrawRectangle(std::max<int16_t>(x, int16_t(right - knob)), gadget->screen.y, knob, gadget->screen.h, kKnobColour);
}

// The new bar is returned but not stored in _GameBase.loadingbar here, and Game_CloseLoadingScreen
// kills only the bar it finds there.
t_Window *Game_NewLoadingProgressBar(t_Window *, const char *name, uint32_t maximum)
{
    t_Window *bar = NewProgressBar(name, maximum);
    if (bar == nullptr) {
        myprintf(1, "Game_NewLoadingProgressBar: no progress window");
        return nullptr;
    }
    HideTitleBar(bar);
    bar->flags &= ~uint32_t(WF_BORDER);
    bar->UserAreaColour = kBarColour;
    // Both sizes use the horizontal scale, so the bar keeps its proportions whatever the vertical
    // scale is.
    const int16_t w = Game_HudX(kBarW), h = Game_HudX(kBarH);
    // The drawing gadget covers the whole bar and draws it the game's way.
    if (t_Gaget_Handler *gadgets = FindGadgetHandler(bar); gadgets != nullptr && gadgets->gadgets.head != nullptr && gadgets->gadgets.head->succ != nullptr) {
        // The test above also asks for a successor, because a head without one is taken as the end
        // of an empty list and not as a gadget.
        auto *g = reinterpret_cast<t_gadget *>(gadgets->gadgets.head);
        g->flags &= ~uint32_t(GADGET_FLAGS_FROM_BOTTOM);
        g->extraflags |= GADGET_EXTRA_WHOLE_WINDOW;
        g->x = g->basex = 0;
        g->y = g->basey = 0;
        g->width = g->basewidth = uint16_t(w);
        g->height = g->baseheight = uint16_t(h);
        g->display = DrawLoadingBar;
    }
    SetWindowRect(bar, Game_HudX(kBarX), Game_HudY(kBarY), w, h, true, true);
    ReconstructAllWindows(CurrentWindowManager());
    return bar;
}

void Game_LoadingProgress(uintptr_t bar, uint32_t percent)
{
    // The handle is the bar's window pointer carried as an integer, and the percentage goes on
    // unscaled whatever maximum the bar was made with.
    UpdateProgressBar(reinterpret_cast<t_Window *>(bar), percent, nullptr);
}

t_Window *Game_OpenLoadingScreen(t_Window *gamewindow, const char *levelname)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr || gamewindow == nullptr || !IsWindow(gamewindow)) {
        return nullptr;
    }
    // _GameBase has room for one loading window, so an earlier one must go before its pointer is
    // overwritten below.
    Game_CloseLoadingScreen();
    T_WINDOWOBJINIT init{};
    int16_t size[2] = {};
    GetScreenSize(size);
    init.w = size[0];
    init.h = size[1];
    init.flags = kLoadingFlags;
    init.idcmp = kLoadingMask;
    init.message = IgnoreAll;
    init.parent = gamewindow;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(kLoadingName), &init));
    if (window == nullptr) {
        myprintf(1, "Game_OpenLoadingScreen: no window");
        return nullptr;
    }
    window->appdata = gamewindow;
    window->UserAreaColour = 0xFF000000u;
    const char *picture = LoadingPicture(levelname);
    window->texture = Game_LoadScreenTexture(picture);
    // The second try is skipped when the default itself has just failed; the window then stays
    // black without a texture.
    if (window->texture == nullptr && picture != kDefaultPicture) {
        picture = kDefaultPicture;
        window->texture = Game_LoadScreenTexture(picture);
    }
    myprintf(3, "Loading screen %s", window->texture != nullptr ? picture : "without a picture");
    _GameBase.loadingwindow = window;
    ReconstructAllWindows(manager);
    if ((_GameBase.GameOptions.load() & GAMEOPT_NO_FADES) != 0) {
        Game_RunDisplayHandlers();
    }
    Game_FadeInWait(0);
    for (uint32_t i = 0; i < kShownDraws; i++) {
        Game_RunDisplayHandlers();
    }
    return window;
}

void Game_CloseLoadingScreen()
{
    // The bar goes before the window. Both pointers are cleared afterwards, so a second call finds
    // nothing to do.
    if (_GameBase.loadingbar != nullptr) {
        if (const T_PROGRESS *p = GetProgress(_GameBase.loadingbar)) {
            myprintf(3, "Loading bar closed at %u of %u", unsigned(p->value[0]), unsigned(p->max[0]));
        }
        KillProgressBar(_GameBase.loadingbar);
        _GameBase.loadingbar = nullptr;
    }
    if (_GameBase.loadingwindow != nullptr) {
        // The window may already have been removed by other means, so it is removed only while it
        // is still a known window.
        if (IsWindow(_GameBase.loadingwindow)) {
            RemoveWindow(_GameBase.loadingwindow);
        }
        _GameBase.loadingwindow = nullptr;
    }
}
