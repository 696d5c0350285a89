// Progress windows: the window with its "ProgressBar" user gadget, the bars' drawing, and the
// updates that draw and present at once under "Tasks", between two display passes.
#include <algorithm>
#include <atomic>
#include "exec/execbase.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/private.h"
#include "intuition/progress.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Builds a progress window whose application data and user gadget share one T_PROGRESS record. An
// update changes the record under "Tasks", then runs the window's handlers so that DrawBars paints
// from it, and presents the frame. Cancellation arrives through ProgressMessage or through the key
// read in the update; both set the flag that the updates return. The calls find the record through
// GetProgress, so they do nothing for another window or a removed one. The owner must finish with
// KillProgressBar, which frees window and record together.
constexpr T_RPOS kWindowRect = {192, 199, 270, 100};   // screen pixels
std::atomic<t_PumpHook> PumpHook{nullptr};
constexpr const char *kGadgetName = "ProgressBar";
constexpr uint32_t kGadgetItem = 2;
constexpr int16_t kGadgetBottom = 4;                   // pixels above the user area's bottom
constexpr uint16_t kGadgetWidth = 262, kGadgetHeight = 30;
constexpr int16_t kBarHeight = 10, kBarStep = 11;      // pixels
constexpr int16_t kTextInset = 4;                      // pixels from the user area
constexpr uint32_t kAddOne = 0xFFFFFFFFu;

// Whoever changes or draws a progress window from outside the display pass holds "Tasks".
class TasksHeld {
public:
    TasksHeld() { ObtainSemaphore(&_ExecBase.tasksem); }
    ~TasksHeld() { XReleaseSemaphore(&_ExecBase.tasksem); }
    TasksHeld(const TasksHeld &) = delete;
    TasksHeld &operator=(const TasksHeld &) = delete;
};

// The flag is set on the display pass and read by the worker's thread.
void SetCancel(T_PROGRESS *p)
{
    std::atomic_ref<uint32_t>(p->cancel).store(1, std::memory_order_release);
}

uint8_t Cancelled(T_PROGRESS *p)
{
    return std::atomic_ref<uint32_t>(p->cancel).load(std::memory_order_acquire) != 0 ? 1 : 0;
}

// A close request asks for cancellation like Escape: the owner still holds the window and
// its record, and ends both with KillProgressBar.
uint32_t ProgressMessage(t_Window *window, uint32_t item, uint32_t message, void *)
{
    T_PROGRESS *p = GetProgress(window);
    if (p != nullptr && (message == ACT_TERMINATE || (message == ACT_KEY && item == KEYCODE_ESCAPE))) {
        SetCancel(p);
    }
    return 0;
}

void DrawBars(t_Window *window, t_gadget *gadget)
{
    const auto *p = static_cast<const T_PROGRESS *>(gadget->typedata);
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const T_RPOS &u = window->user;
    ClipInsideWindow(u.x, u.y, int16_t(u.x + u.w), int16_t(u.y + u.h));
    // Four bars reach past the window's bottom from the gadget's place: they rise to fit.
    uint32_t shown = 0;
    // Bars with a maximum of 0 are left out of the count, as the drawing loop below skips them
    // too.
    for (uint8_t i = 0; i < p->count && i < PROGRESS_BARS; i++) {
        shown += p->max[i] != 0 ? 1 : 0;
    }
    // The highest start at which the last bar still fits. With the user area ending at 200 and
    // four bars shown this is 200 - 10 - 33 = 157, and the last bar covers 190 to 199. The test
    // for 0 keeps the unsigned count from wrapping.
    const int32_t lowest = int32_t(u.y) + u.h - kBarHeight - int32_t(shown > 0 ? shown - 1 : 0) * kBarStep;
    int16_t y = int16_t(std::min<int32_t>(gadget->screen.y, lowest));
    for (uint8_t i = 0; i < p->count && i < PROGRESS_BARS; i++) {
        // Skipping also keeps the division below from dividing by 0.
        if (p->max[i] == 0) {
            continue;
        }
        const int16_t x = gadget->screen.x, w = int16_t(gadget->width);
        DrawWorkBorder(x, y, w, kBarHeight, c.EDGE_HI, c.EDGE_LO);
        // 64 bits: a maximum above 2^32 / width would wrap in 32.
        const uint64_t filled = uint64_t(gadget->width) * p->value[i] / p->max[i];
        // The division rounds down: width 262 with value 50 of 200 fills 65 pixels.
        DrawRectangle(x, y, int16_t(filled), kBarHeight, c.TITLE_ACTIVE);
        y = int16_t(y + kBarStep);
    }
    if (p->text != nullptr) {
        _FontBase.active = _IntBase.prefs.GADGET_FONT;
        SetFontStyle(0);
        SetConsoleColour(c.SYSTEM_TEXT);
        SetConsoleXY(int16_t(u.x + kTextInset), int16_t(u.y + kTextInset));
        // The text is an argument and not the format, so a percent sign in it prints as it stands.
        Print("%s", p->text);
    }
}

// The window drawn and the frame presented now, as the display pass would draw it alone.
void DrawAtOnce(t_Window *w)
{
    const T_DISPLAY *d = _LimnerBase.display;
    if (d == nullptr || d->lost != 0) {
        return;
    }
    // Held to the end of the function, so a window removed by one of the handlers below is not
    // freed while the loop still tests it.
    WindowPass pass(CurrentWindowManager());
    SetScreenLimitsFromDisplay();
    if (BeginScene() == 0) {
        return;
    }
    PrepareTextBuffer();
    ClipWindow(w->pos.x, w->pos.y, int16_t(w->pos.x + w->pos.w), int16_t(w->pos.y + w->pos.h));
    // Painted before the handlers run, to wipe the bars and text of the last update.
    DrawRectangle(w->user.x, w->user.y, w->user.w, w->user.h, w->UserAreaColour);
    // IsWindow is asked before every step because a refresh may remove the window, which ends the
    // walk.
    for (t_Node *n = w->handlers.head; IsWindow(w) && IsRealNode(n);) {
        t_Node *next = n->succ;
        TimedRefresh(reinterpret_cast<t_Handler *>(n));
        n = next;
    }
    // Buffered drawing has to go out before the scene ends, or it would miss the frame presented
    // here.
    FlushDrawBuffers();
    EndScene();
    PresentScreen();
}

}  // namespace

void SetPumpOSMessageHook(t_PumpHook hook)
{
    PumpHook.store(hook, std::memory_order_release);
}

void PumpOSMessage()
{
    // Loaded once into a local, so a hook removed by another thread between test and call cannot
    // lead to a null call.
    if (t_PumpHook hook = PumpHook.load(std::memory_order_acquire)) {
        hook();
    }
}

// ---- the window -------------------------------------------------------------------------------

t_Window *NewProgressBar(const char *name, uint32_t max)
{
    TasksHeld tasks;
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    if (m == nullptr) {
        return nullptr;
    }
    // Allocated before the window, so a failure here leaves nothing to undo; if the window fails,
    // the record is freed again.
    auto *p = static_cast<T_PROGRESS *>(AllocMemC(sizeof(T_PROGRESS)));
    if (p == nullptr) {
        return nullptr;
    }
    p->count = 1;
    p->max[0] = max;
    T_WINDOWOBJINIT init{};
    init.x = kWindowRect.x, init.y = kWindowRect.y, init.w = kWindowRect.w, init.h = kWindowRect.h;
    init.flags = WF_IN_FRONT | WF_BORDER | WF_TITLE;
    init.idcmp = IDCMP_TERMINATE | IDCMP_KEY;
    // This function also marks the window as a progress window: GetProgress compares against it.
    init.message = ProgressMessage;
    auto *w = static_cast<t_Window *>(CreateObject(&m->handler, const_cast<char *>(name != nullptr ? name : ""), &init));
    if (w == nullptr) {
        FreeMem(p, sizeof(T_PROGRESS));
        return nullptr;
    }
    w->icon = NO_ICON;
    w->appdata = p;
    // Without a gadget handler the window is still returned; updates and cancellation work, but no
    // bars are drawn.
    if (t_Handler *h = NewGadgetHandler(w)) {
        T_GADGETOBJECTINIT g{};
        g.type = GADGET_TYPE_USER;
        g.x = 0;
        g.y = kGadgetBottom;
        g.base_width = kGadgetWidth;
        g.base_height = kGadgetHeight;
        g.item_code = kGadgetItem;
        g.flags = GADGET_FLAGS_FROM_BOTTOM | GADGET_FLAGS_NO_BORDER;
        // The same record as in appdata; DrawBars reads it from the gadget's typedata.
        g.data = p;
        g.words[3] = reinterpret_cast<uintptr_t>(DrawBars);
        CreateObject(h, const_cast<char *>(kGadgetName), &g);
    }
    WindowToFront(w);
    ReconstructAllWindows(m);
    return w;
}

void KillProgressBar(t_Window *window)
{
    TasksHeld tasks;
    T_PROGRESS *p = GetProgress(window);
    if (p == nullptr) {
        return;
    }
    // Cleared first, so that GetProgress finds nothing in any message sent during the removal. The
    // record is freed last, since the gadget points to it until the window is removed.
    window->appdata = nullptr;
    RemoveWindow(window);
    FreeMem(p, sizeof(T_PROGRESS));
}

T_PROGRESS *GetProgress(t_Window *window)
{
    // IsWindow comes first so that a pointer to a removed window is rejected before its fields are
    // read.
    return IsWindow(window) && window->message == ProgressMessage ? static_cast<T_PROGRESS *>(window->appdata)
                                                                  : nullptr;
}

// ---- updates ------------------------------------------------------------------------------------

uint8_t UpdateExtendProgressBar(t_Window *window, uint32_t value, const char *text, uint32_t bar)
{
    {
        // The inner block ends before the pump, which releases "Tasks" there.
        TasksHeld tasks;
        T_PROGRESS *p = GetProgress(window);
        if (p == nullptr) {
            return 0;
        }
        // A bar out of range changes, draws and pumps nothing, but the caller still learns of a
        // cancellation.
        if (bar >= PROGRESS_BARS) {
            return Cancelled(p);
        }
        if (text != nullptr) {
            // Only the pointer is kept, so the string must live until another replaces it or the
            // window is killed.
            p->text = text;
        }
        // With a maximum of 100 and a value of 100, adding one gives 101, which is above the
        // maximum and becomes 0.
        const uint32_t v = value == kAddOne ? p->value[bar] + 1 : value;
        p->value[bar] = v > p->max[bar] ? 0 : v;
        DrawAtOnce(window);
    }
    // The host's message is taken without "Tasks": its procedure may wait on the display.
    PumpOSMessage();
    TasksHeld tasks;
    // Looked up again because the window may have been killed while "Tasks" was released.
    T_PROGRESS *p = GetProgress(window);
    if (p == nullptr) {
        return 0;
    }
    if (IsKeyMessageWaiting()) {
        uint16_t code = 0, qualifier = 0;
        // At most one key is read per update, and any key but Escape is dropped.
        ReadKeyMessage(&code, &qualifier);
        if (code == KEYCODE_ESCAPE) {
            SetCancel(p);
        }
    }
    return Cancelled(p);
}

uint8_t UpdateProgressBar(t_Window *window, uint32_t value, const char *text)
{
    return UpdateExtendProgressBar(window, value, text, 0);
}

void ExtendProgressBar(t_Window *window, uint8_t count, const uint32_t *maxima)
{
    TasksHeld tasks;
    T_PROGRESS *p = GetProgress(window);
    if (p == nullptr || count < 1 || count > PROGRESS_BARS) {
        return;
    }
    p->count = count;
    // The table starts at bar 1: a count of 3 reads maxima[0] for bar 1 and maxima[1] for bar 2,
    // while bar 0 keeps its maximum. A null table changes only the count.
    for (uint8_t i = 1; maxima != nullptr && i < count; i++) {
        p->max[i] = maxima[i - 1];
    }
}

void SetProgressBarMax(t_Window *window, uint8_t bar, uint32_t max)
{
    TasksHeld tasks;
    T_PROGRESS *p = GetProgress(window);
    if (p == nullptr || bar >= PROGRESS_BARS) {
        return;
    }
    p->max[bar] = max;
    // Reset so that an old value cannot exceed a smaller maximum and fill past the bar's width.
    p->value[bar] = 0;
}
