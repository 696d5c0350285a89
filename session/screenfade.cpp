// Screen fades. The fade handlers live on the control list and only advance their alpha;
// each publishes its overlay word (colour and alpha) in a slot that the display side reads,
// so the control tick never touches the draw tables. List edits hold the control
// semaphore, as the control pass does while it walks the list.
#include <atomic>
#include <cstring>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "intuition/intuition.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/state.h"
#include "session/session.h"

namespace {

constexpr uint32_t kSlots = 8;
constexpr uint64_t kLive = 1ull << 32;    // a slot holds an overlay
constexpr uint64_t kBlock = 1ull << 33;   // drawn after the fades
constexpr uint32_t kWaitPause = 10;       // ms between two passes of FadeOutAndWait
constexpr uint32_t kStallPasses = 200;    // passes without a clock tick before it gives up
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The overlay words: 0 when free, else kLive (and kBlock) with the ARGB word below.
std::atomic<uint64_t> gOverlay[kSlots];
// Owned under the control semaphore: which slots a handler holds.
bool gTaken[kSlots];

struct ControlLock {
    ControlLock() { ObtainSemaphore(&_ExecBase.controlsem); }
    ~ControlLock() { XReleaseSemaphore(&_ExecBase.controlsem); }
    ControlLock(const ControlLock &) = delete;
    ControlLock &operator=(const ControlLock &) = delete;
};

T_FADE_HANDLER *AsFade(t_Handler *h)
{
    return reinterpret_cast<T_FADE_HANDLER *>(h);
}

bool IsBlock(const T_FADE_HANDLER *f)
{
    return f->handler.node.pri == PRI_FADE_BLOCK;
}

void Publish(T_FADE_HANDLER *f)
{
    if (f->slot < 0) {
        return;
    }
    const uint64_t argb = (uint64_t(f->alpha & 0xFF) << 24) | (f->colour & 0xFFFFFF);
    gOverlay[f->slot].store(kLive | (IsBlock(f) ? kBlock : 0) | argb, std::memory_order_release);
}

uintptr_t FadeCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    T_FADE_HANDLER *f = AsFade(handler);
    if (command == HCMD_DELETE && f->slot >= 0) {
        gOverlay[f->slot].store(0, std::memory_order_release);
        gTaken[f->slot] = false;
        f->slot = -1;
    }
    return 0;
}

bool IsFadeHandler(t_Node *n)
{
    return reinterpret_cast<t_Handler *>(n)->refresh == FadeRefresh && n->name != nullptr;
}

// Under the control semaphore.
T_FADE_HANDLER *AddFade(const char *name, int16_t pri, int32_t speed, uint32_t alpha, uint32_t colour)
{
    t_Handler *h = NewHandler(&_IntBase.controllist, FadeCommand, FadeRefresh, name, pri, sizeof(T_FADE_HANDLER), 0);
    if (h == nullptr) {
        return nullptr;
    }
    T_FADE_HANDLER *f = AsFade(h);
    f->speed = speed;
    f->alpha = alpha;
    f->colour = colour & 0xFFFFFF;
    f->slot = -1;
    for (uint32_t i = 0; i < kSlots; i++) {
        if (!gTaken[i]) {
            gTaken[i] = true;
            f->slot = int32_t(i);
            break;
        }
    }
    InitTimeUnit(&f->watch);
    StartTimeUnit(&f->watch);
    Publish(f);
    return f;
}

// Under the control semaphore: every handler of the name goes.
void RemoveFades(const char *name)
{
    t_List *list = &_IntBase.controllist;
    if (list->head == nullptr) {
        return;
    }
    for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
        if (IsFadeHandler(n) && std::strcmp(n->name, name) == 0) {
            DelHandler(reinterpret_cast<t_Handler *>(n));
        }
    }
}

// Under the control semaphore: advances every "fade" due a tick; true while one is left.
bool AdvanceFades(uint32_t period)
{
    t_List *list = &_IntBase.controllist;
    bool left = false;
    if (list->head == nullptr) {
        return false;
    }
    for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
        if (!IsFadeHandler(n) || IsBlock(AsFade(reinterpret_cast<t_Handler *>(n)))) {
            continue;
        }
        T_FADE_HANDLER *f = AsFade(reinterpret_cast<t_Handler *>(n));
        const uint32_t now = StopTimeUnit(&f->watch);
        if (now - f->lasttick >= period) {
            FadeRefresh(&f->handler);
        }
    }
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        left = left || (IsFadeHandler(n) && !IsBlock(AsFade(reinterpret_cast<t_Handler *>(n))));
    }
    return left;
}

void QueueOverlay(uint32_t argb)
{
    const int16_t x1 = int16_t(ScreenMinX), y1 = int16_t(ScreenMinY);
    const int16_t x2 = int16_t(ScreenMaxX), y2 = int16_t(ScreenMaxY);
    DrawShadedTriangle(x1, y1, x2, y1, x2, y2, argb, argb, argb);
    DrawShadedTriangle(x1, y1, x2, y2, x1, y2, argb, argb, argb);
}

bool Drawable()
{
    return _LimnerBase.display != nullptr && _LimnerBase.display->lost == 0;
}

// The display list's handlers in order, with the overlay before the first one below the
// "Session Fade" place when the list has no such handler of its own.
void RunDisplayPass()
{
    t_List *list = _IntBase.displaylist;
    if (list == nullptr || list->head == nullptr) {
        return;
    }
    bool own = false;
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        own = own || reinterpret_cast<t_Handler *>(n)->refresh == SessionFadeRefresh;
    }
    bool drawn = own;
    for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
        auto *h = reinterpret_cast<t_Handler *>(n);
        if (!drawn && n->pri < PRI_SESSION_FADE) {
            SessionFadeRefresh(nullptr);
            drawn = true;
        }
        h->refresh(h);
    }
    if (!drawn) {
        SessionFadeRefresh(nullptr);
    }
}

}  // namespace

int32_t FadeStep(uint32_t elapsed, int32_t speed)
{
    const int64_t step = int64_t(elapsed) * speed / int64_t(FADE_STEP_DIVISOR);
    if (step == 0) {
        return speed > 0 ? 1 : (speed < 0 ? -1 : 0);
    }
    return int32_t(step);
}

void FadeRefresh(t_Handler *handler)
{
    T_FADE_HANDLER *f = AsFade(handler);
    if (IsBlock(f)) {
        f->alpha = 255;
        Publish(f);
        return;
    }
    const uint32_t elapsed = StopTimeUnit(&f->watch);
    f->lasttick = elapsed;
    const int64_t alpha = int64_t(f->alpha) + FadeStep(elapsed, f->speed);
    if (alpha >= 0 && alpha <= 254) {
        f->alpha = uint32_t(alpha);
        Publish(f);
        return;
    }
    if (f->speed > 0) {
        ControlLock lock;
        AddFade(FADE_BLOCK_NAME, PRI_FADE_BLOCK, 0, 255, f->colour);
    }
    DelHandler(handler);
}

void StartFadeIn(uint32_t colour)
{
    ControlLock lock;
    RemoveFades(FADE_BLOCK_NAME);
    RemoveFades(FADE_NAME);
    AddFade(FADE_NAME, PRI_FADE, FADE_IN_SPEED, 255, colour);
}

void StartFadeOut(uint32_t colour)
{
    ControlLock lock;
    AddFade(FADE_NAME, PRI_FADE, FADE_OUT_SPEED, 0, colour);
}

void StopFade()
{
    ControlLock lock;
    RemoveFades(FADE_BLOCK_NAME);
    RemoveFades(FADE_NAME);
}

// The control pass may not run (mono-task loop, or this is the control pass): each pass
// steps the fades that are a control period behind, then draws a frame under "Tasks".
void FadeOutAndWait()
{
    const uint32_t period = (_ExecBase.controlperiod != 0 ? _ExecBase.controlperiod : 16) * 1000;
    T_TIMEUNIT watch;
    InitTimeUnit(&watch);
    StartTimeUnit(&watch);
    uint32_t last = 0, stalls = 0;
    StartFadeOut(_SessionBase.closeeffectcolour);
    for (;;) {
        bool left;
        {
            ControlLock lock;
            left = AdvanceFades(period);
        }
        const std::atomic<uint32_t> *running = _SessionBase.running;
        if (!left || (running != nullptr && running->load(std::memory_order_acquire) == 0)) {
            break;
        }
        // A clock that stands (a test's hand-driven one) must not hold the closing for ever.
        const uint32_t now = StopTimeUnit(&watch);
        stalls = now == last ? stalls + 1 : 0;
        last = now;
        if (stalls >= kStallPasses) {
            myprintf(1, "FadeOutAndWait: the clock stands, the fade is cut short");
            break;
        }
        ObtainSemaphore(&_ExecBase.tasksem);
        RunDisplayPass();
        XReleaseSemaphore(&_ExecBase.tasksem);
        ESleep(kWaitPause);
    }
    StopFade();
}

void DrawSessionFade()
{
    uint64_t words[kSlots];
    bool any = false;
    for (uint32_t i = 0; i < kSlots; i++) {
        words[i] = gOverlay[i].load(std::memory_order_acquire);
        any = any || ((words[i] & kLive) != 0 && (words[i] & 0xFF000000u) != 0);
    }
    if (!any) {
        return;
    }
    SaveClip();
    SetClip(int16_t(ScreenMinX), int16_t(ScreenMinY), int16_t(ScreenMaxX), int16_t(ScreenMaxY));
    SetDrawingMode(DM_ITERALPHA);
    SetConstantColour(kWhite);
    for (const uint64_t kind : {uint64_t(0), kBlock}) {
        for (uint32_t i = 0; i < kSlots; i++) {
            const uint64_t w = words[i];
            if ((w & kLive) != 0 && (w & kBlock) == kind && (w & 0xFF000000u) != 0) {
                QueueOverlay(uint32_t(w));
            }
        }
    }
    SetDefaultDrawingMode();
    RestoreClip();
}

void SessionFadeRefresh(t_Handler *)
{
    if (!IsFadeShowing() || !Drawable() || BeginScene() == 0) {
        return;
    }
    DrawSessionFade();
    FlushDrawBuffers();
    EndScene();
}

bool InstallSessionFadeHandler()
{
    t_List *list = _IntBase.displaylist;
    if (list == nullptr || list->head == nullptr) {
        return false;
    }
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<t_Handler *>(n)->refresh == SessionFadeRefresh) {
            return true;
        }
    }
    return NewHandler(list, nullptr, SessionFadeRefresh, SESSION_FADE_NAME, PRI_SESSION_FADE, sizeof(t_Handler), 0) !=
           nullptr;
}

bool IsFadeShowing()
{
    for (const auto &slot : gOverlay) {
        const uint64_t w = slot.load(std::memory_order_acquire);
        if ((w & kLive) != 0 && (w & 0xFF000000u) != 0) {
            return true;
        }
    }
    return false;
}
