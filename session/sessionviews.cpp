// The task bar's views: the view types the session registers on its task bar, each a
// function that prints one figure into its small rectangle (the bar sets the console
// position), and the frame timing they keep between two draws.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "intuition/desktop.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "session/session.h"

namespace {

constexpr uint16_t kSoundMemType = 2;           // the sound manager's "Sound Ram" region
constexpr uint32_t kUsedColour = 0xFFF00000u;   // 240, 0, 0
constexpr uint32_t kFreeColour = 0xFF00F070u;   // 0, 240, 112
constexpr uint32_t kRed = 0xFFFF0000u, kOrange = 0xFFF88000u, kGreen = 0xFF00FF00u;
constexpr uint32_t kNameSize = 48;

struct Ring {
    uint32_t values[VIEW_RING_ENTRIES];
    uint32_t write;
    uint32_t count;
};

// The view state: the frame times of the timing view, the control times beside them,
// and the frame-rate view's stopwatch and smoothed rate. Only the display pass draws.
struct ViewState {
    Ring frames, controls;
    T_TIMEUNIT watch;
    float shown;
    uint32_t installed;
};
ViewState gViews;

void Push(Ring &ring, uint32_t value)
{
    ring.values[ring.write] = value;
    ring.write = (ring.write + 1) % VIEW_RING_ENTRIES;
    ring.count = ring.count < VIEW_RING_ENTRIES ? ring.count + 1 : VIEW_RING_ENTRIES;
}

uint32_t Average(const Ring &ring)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < ring.count; i++) {
        sum += ring.values[i];
    }
    return ring.count != 0 ? uint32_t(sum / ring.count) : 0;
}

uint32_t LoadWord(uint32_t *word)
{
    return std::atomic_ref<uint32_t>(*word).load(std::memory_order_relaxed);
}

void TextColour()
{
    SetConsoleColour(_IntBase.prefs.colours.SYSTEM_TEXT);
}

// A bar of `height` pixels along the bottom of the view: the used part, then the free part.
void DrawUsageBar(const T_RPOS *r, uint32_t used, uint32_t total, int16_t height)
{
    const int16_t width = int16_t(r->w - 6);
    if (width <= 0) {
        return;
    }
    const int16_t split = total != 0 ? int16_t(uint64_t(width) * std::min(used, total) / total) : 0;
    const int16_t x = int16_t(r->x + 3), y = int16_t(r->y + r->h - 2 - height);
    if (split > 0) {
        DrawRectangle(x, y, split, height, kUsedColour);
    }
    if (width > split) {
        DrawRectangle(int16_t(x + split), y, int16_t(width - split), height, kFreeColour);
    }
}

void DrawClock(T_RPOS *)
{
    static std::mutex guard;   // localtime's result is shared
    char text[16] = "";
    {
        std::lock_guard<std::mutex> lock(guard);
        const std::time_t now = std::time(nullptr);
        if (const std::tm *t = std::localtime(&now)) {
            std::snprintf(text, sizeof(text), "%02d:%02d:%02d", t->tm_hour, t->tm_min, t->tm_sec);
        }
    }
    TextColour();
    Print("%s", text);
}

void DrawExecMemory(T_RPOS *r)
{
    const uint16_t type = _ExecBase.defaultmemtype;
    const uint32_t total = TotalMem(type), free = AvailableMem(type);
    DrawUsageBar(r, total - std::min(free, total), total, 4);
    char amount[64];
    TextColour();
    Print("%s", MemUnit(free, amount));
}

// The 4-pixel bar of a memory type's used and free parts, and its free bytes.
void DrawMemoryBytes(T_RPOS *r, uint16_t type)
{
    const uint32_t total = TotalMem(type), free = AvailableMem(type);
    DrawUsageBar(r, total - std::min(free, total), total, 4);
    char amount[64];
    TextColour();
    Print("%s", DecimalUnit(free, amount));
}

void DrawExecBytes(T_RPOS *r)
{
    DrawMemoryBytes(r, _ExecBase.defaultmemtype);
}

void DrawAllocations(T_RPOS *)
{
    TextColour();
    Print("%lu allocs", static_cast<unsigned long>(GetAllocationCount()));
}

void DrawFrameRate(T_RPOS *)
{
    const uint32_t time = StopTimeUnit(&gViews.watch);
    const T_FPS_READING reading = NextFrameRate(gViews.shown, time);
    gViews.shown = reading.shown;
    SetConsoleColour(reading.colour);
    Print("%3.1f fps (%3.1f)", double(reading.shown), double(reading.fps));
    StartTimeUnit(&gViews.watch);
}

void DrawFrameTiming(T_RPOS *)
{
    Push(gViews.frames, LoadWord(&_SessionBase.frameperiod));
    const uint32_t control = LoadWord(&_SessionBase.controltime);
    Push(gViews.controls, control);
    char frame[64], pass[64];
    TextColour();
    Print("%s [%s]", TimeUnit(Average(gViews.frames), frame), TimeUnit(control, pass));
}

void DrawMouse(T_RPOS *)
{
    int16_t xy[2] = {0, 0};   // without a pointer reader nothing is written
    GetMouseXY(xy);
    TextColour();
    Print("%d,%d %d", xy[0], xy[1], int(GetMouseButtons()));
}

void DrawMouseInWindow(T_RPOS *)
{
    int16_t xy[2] = {0, 0};   // without a pointer reader nothing is written
    GetMouseXY(xy);
    if (const t_Window *w = IGetActiveWindow(); w != nullptr && IsWindow(w)) {
        xy[0] = int16_t(xy[0] - w->pos.x);
        xy[1] = int16_t(xy[1] - w->pos.y);
    }
    TextColour();
    Print("%d,%d %d", xy[0], xy[1], int(GetMouseButtons()));
}

void DrawBytesLoaded(T_RPOS *)
{
    char amount[64];
    TextColour();
    Print("%s", MemUnit(GetLoadFileTotal(), amount));
}

void DrawBytesCounted(T_RPOS *)
{
    char amount[64];
    TextColour();
    Print("%s", MemUnit(_ExecBase.otherword, amount));
}

void DrawTestCount(T_RPOS *)
{
    char amount[64];
    TextColour();
    Print("%s", DecimalUnit(_SessionBase.opencount, amount));
}

void DrawMemoryLost(T_RPOS *)
{
    const T_SESSION_BASE &b = _SessionBase;
    const uint32_t sincefirst = b.memfirstopen > b.memlastopen ? b.memfirstopen - b.memlastopen : 0;
    char last[64], first[64];
    TextColour();
    Print("%s (%s)", MemUnit(b.memdifference, last), MemUnit(sincefirst, first));
}

void DrawVideoMemory(T_RPOS *r)
{
    const T_DISPLAY *d = _LimnerBase.display;
    const uint32_t total = d != nullptr ? d->videomemory : 0;
    const uint32_t free = d != nullptr ? GetFreeVideoMemory() : 0;
    DrawUsageBar(r, total - std::min(free, total), total, 2);
    char amount[64];
    TextColour();
    Print("%s", MemUnit(free, amount));
}

void DrawSoundMemory(T_RPOS *r)
{
    DrawMemoryBytes(r, kSoundMemType);
}

void DrawSlowTasks(T_RPOS *)
{
    TextColour();
    Print("%d", int(_SessionBase.slowtasks));
}

struct ViewType {
    int32_t text;                  // of the "Views" table; -1: the name below
    const char *name;
    t_TaskBarViewDraw draw;
    bool emergency;                // only while the emergency memory type has free memory
};

const ViewType kTypes[] = {
    {2, nullptr, DrawClock, false},          {3, nullptr, DrawExecMemory, false},
    {4, nullptr, DrawExecBytes, false},      {5, nullptr, DrawAllocations, true},
    {6, nullptr, DrawFrameRate, false},      {7, nullptr, DrawFrameTiming, false},
    {8, nullptr, DrawMouse, false},          {9, nullptr, DrawMouseInWindow, false},
    {10, nullptr, DrawBytesLoaded, false},   {11, nullptr, DrawBytesCounted, false},
    {12, nullptr, DrawTestCount, false},     {13, nullptr, DrawMemoryLost, false},
    {15, nullptr, DrawVideoMemory, false},   {16, nullptr, DrawSoundMemory, false},
    {-1, "Slow Task", DrawSlowTasks, false},
};
constexpr uint32_t kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);

// The bar keeps the names it is given: copies that outlive a change of language.
char gNames[kTypeCount][kNameSize];

bool IsOurs(t_TaskBarViewDraw draw)
{
    for (const ViewType &t : kTypes) {
        if (t.draw == draw) {
            return true;
        }
    }
    return false;
}

bool HasType(T_TASKBAR_HANDLER *bar, t_TaskBarViewDraw draw)
{
    for (t_Node *n = bar->viewtypes.head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_TASKBAR_VIEWTYPE *>(n)->draw == draw) {
            return true;
        }
    }
    return false;
}

}  // namespace

uint32_t FrameRateColour(float fps)
{
    if (fps >= 60.0f) {
        return kGreen;
    }
    return fps >= 30.0f ? kOrange : kRed;
}

T_FPS_READING NextFrameRate(float shown, uint32_t frametime)
{
    const uint32_t time = frametime != 0 ? frametime : 1;
    T_FPS_READING r{};
    const double fps = 1000000.0 / double(time);
    const double k = std::exp(-double(time) / double(VIEW_FPS_SMOOTHING));
    r.fps = float(fps);
    r.shown = float((1.0 - k) * fps + k * double(shown));
    r.colour = FrameRateColour(r.shown);
    return r;
}

void InstallSessionViews(t_Window *taskbar)
{
    gViews = ViewState{};
    InitTimeUnit(&gViews.watch);
    StartTimeUnit(&gViews.watch);
    // The opening edits the display list here (its window manager): the fades' drawer joins it.
    InstallSessionFadeHandler();
    T_TASKBAR_HANDLER *bar = FindTaskBar(taskbar);
    if (bar == nullptr) {
        return;
    }
    const bool emergency = AvailableMem(MEMTYPE_DEBUG) != 0;
    for (uint32_t i = 0; i < kTypeCount; i++) {
        const ViewType &t = kTypes[i];
        if ((t.emergency && !emergency) || HasType(bar, t.draw)) {
            continue;
        }
        const char *text = t.text >= 0 ? GetFieldInMText(&SessionViewsTexts, uint32_t(t.text)) : t.name;
        if (text != nullptr) {
            std::snprintf(gNames[i], kNameSize, "%s", text);
        } else {
            std::snprintf(gNames[i], kNameSize, "View %d", int(t.text));
        }
        if (AddTaskBarViewType(taskbar, t.draw, gNames[i]) != nullptr) {
            gViews.installed++;
        }
    }
}

// The views already on the bar keep drawing until the bar goes (their functions stay valid
// and read nothing that is freed); the types go, so a new opening registers them once.
void RemoveSessionViews(t_Window *taskbar)
{
    gViews.installed = 0;
    T_TASKBAR_HANDLER *bar = FindTaskBar(taskbar);
    if (bar == nullptr) {
        return;
    }
    ObtainSemaphore(&_ExecBase.tasksem);
    for (t_Node *n = bar->viewtypes.head, *next; (next = n->succ) != nullptr; n = next) {
        if (IsOurs(reinterpret_cast<T_TASKBAR_VIEWTYPE *>(n)->draw)) {
            DelNode(n, sizeof(T_TASKBAR_VIEWTYPE));
        }
    }
    XReleaseSemaphore(&_ExecBase.tasksem);
}

uint32_t CountSessionViewTypes()
{
    return gViews.installed;
}
