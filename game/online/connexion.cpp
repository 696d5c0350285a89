// The online status line of the menu pages ("Connexion") and the result texts' message box.
#include <cstring>

#include "exec/execbase.h"
#include "exec/mtext.h"
#include "exec/time.h"
#include "game/gamebase.h"
#include "game/online/account.h"
#include "game/online/frontend.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Draws the online status over a menu page and shows result texts in message boxes. The handler
// put on a page calls the refresh with the last display step; the refresh takes a pending alert,
// draws the current status text and counts its time down. The alert, the status and the time left
// are shared with the thread that runs an operation, so they are read and changed as atomics, and
// a status is cleared only while it is still the one that was drawn.
constexpr const char *kHandlerName = "Connexion";
constexpr int16_t kHandlerPriority = -1280;
constexpr uint32_t kShownMax = 559;           // ids above show this text
constexpr uint32_t kDefaultAlert = 360;       // the "Default" refusal: the name field wants the cursor
constexpr uint32_t kTimedMessage = 0x8015;
constexpr uint32_t kTimedClass = 0x220;
constexpr uint32_t kTextMax = 127;

// Reference pixels of the status box.
constexpr float kBoxCentre = 1200.0f, kBoxTop = 154.0f, kBoxPadX = 20.0f, kBoxPadY = 16.0f, kBoxRound = 8.0f;

int32_t Scaled(float reference, float scale)
{
    return int32_t(reference * scale);
}

// Copies at most size - 1 bytes and adds the zero: a missing text gives an empty string, a long
// one is cut. The size must be at least 1.
void TextOf(uint32_t id, char *out, uint32_t size)
{
    const char *text = GetFieldInMText(_OnlineBase.texts, id);
    const size_t length = text != nullptr ? strnlen(text, size - 1) : 0;
    std::memcpy(out, text != nullptr ? text : "", length);
    out[length] = 0;
}

// ms of the last display step.
uint32_t DisplayStep()
{
    t_List &times = _ExecBase.usertime;
    if (times.head == nullptr) {
        return 0;
    }
    const auto *entry = reinterpret_cast<T_USERTIME_OBJECT *>(FindNode(times.head, "DisplayTimeStep"));
    // Whole milliseconds, rounded down: a stored 16700 gives 16.
    return entry != nullptr && entry->value != nullptr ? *entry->value / 1000 : 0;
}

void ConnexionRefresh(t_Handler *handler)
{
    Game_RefreshConnexion(reinterpret_cast<t_Window *>(handler->data), DisplayStep());
}

}  // namespace

void ShowOnlineResultMessage(t_Window *parent, int32_t code)
{
    char text[256];
    TextOf(GetOnlineResultTextId(code), text, sizeof text);
    Game_NewMsgBox(parent, 497, text, 0x1020, 64);
}

void Game_AddConnexionHandler(t_Window *page)
{
    // The handler's name marks a page that has one, so a second call adds nothing.
    if (page == nullptr || FindNode(page->handlers.head, kHandlerName) != nullptr) {
        return;
    }
    NewHandler(&page->handlers, nullptr, ConnexionRefresh, kHandlerName, kHandlerPriority, sizeof(t_Handler),
               reinterpret_cast<uintptr_t>(page));
}

void Game_RefreshConnexion(t_Window *page, uint32_t step)
{
    T_GAME_BASE &g = _GameBase;
    // 1. The pending alert.
    if (const uint32_t alert = _OnlineBase.alert.exchange(0); alert != 0) {
        // The exchange has already cleared the alert, so it opens one box; an alert set from here
        // on waits for the next refresh.
        char text[kTextMax + 1];
        TextOf(alert, text, sizeof text);
        // The scene is ended around the box and begun again, so that the status box below draws
        // into an open scene.
        EndScene();
        Game_NewMsgBox(page, 51, text, 0x1010, 0x123456);
        BeginScene();
        if (alert == kDefaultAlert) {
            Game_GetEditedName(page);
        }
    }
    // 2. The status box.
    uint32_t shown = _OnlineBase.status.load(std::memory_order_acquire);
    if (shown == 0) {
        _OnlineBase.timeleft.store(0, std::memory_order_relaxed);
        return;
    }
    const uint32_t id = shown > kShownMax ? kShownMax : shown;
    FlushDrawBuffers();
    T_FONT *font = g.fonts[GAME_MENU_FONT];
    char text[kTextMax + 1];
    TextOf(id, text, sizeof text);
    // The padding is the total of both sides: at scale 1 a text 300 wide gives a box of 320, and x
    // becomes 1200 - 160 = 1040.
    const int32_t width = GetFontStringWidth(font, text) + Scaled(kBoxPadX, g.hscale);
    const int32_t height = GetFontHeight(font) + Scaled(kBoxPadY, g.vscale);
    T_GAME_TITLE_BOX box{};
    box.x = Scaled(kBoxCentre, g.hscale) - width / 2;
    box.y = Scaled(kBoxTop, g.hscale);
    box.width = width;
    box.height = height;
    box.text = text;
    box.textid = id;
    box.words[0] = 1;
    box.words[1] = 0;
    box.words[2] = uint32_t(Scaled(kBoxRound, g.vscale));
    box.colours[0] = 0xFF202020;
    box.colours[1] = 0xFFDEF7FF;
    box.colours[2] = 0xFFFFFFFF;
    box.font = font;
    Game_DrawTitleBox(&box);
    // 3. A timed text has just been set.
    int32_t left = _OnlineBase.timeleft.load(std::memory_order_relaxed);
    // A time left still at its full value marks a text that has not been stepped yet.
    if (left == ONLINE_STATUS_TIME && page != nullptr && page->message != nullptr) {
        page->message(page, kTimedClass, kTimedMessage, nullptr);
    }
    // 4. The time left; a status set meanwhile (its time written first) is left alone.
    if (left > 0) {
        // With 30 left and steps of 16 the time goes to 14, then 0, and the status goes with it. A
        // status whose time is 0 from the start skips this and stays until it is replaced.
        const int32_t next = left > int32_t(step) ? left - int32_t(step) : 0;
        if (_OnlineBase.timeleft.compare_exchange_strong(left, next) && next == 0) {
            _OnlineBase.status.compare_exchange_strong(shown, 0);
        }
    }
}
