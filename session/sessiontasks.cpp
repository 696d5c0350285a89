// The session's two tasks, one in each pass of the main loop: "Session Control" serves the
// screen mode and session switch requests, "Session Display" the reload request, parks the
// display pass for the control task's hand-shake and runs the session test. Also the
// screenshot key (F11) and the task bar's quick launch window.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "application/application.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "intuition/desktop.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/bitmap.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/mainthread.h"
#include "limner/programs.h"
#include "limner/texture.h"
#include "platform/files.h"
#include "session/session.h"
#include "session/sessionfilesint.h"

namespace {

constexpr int16_t kTaskPriority = 256;
constexpr uint32_t kStep = 5;                // ms between two looks at a request word
constexpr uint32_t kLastFramePause = 50;     // ms after the display pass's last frame
constexpr uint16_t kScreenshotKey = KEYCODE_F1 + 10;   // F11
constexpr uint32_t kScreenshotMessage = 0x8019;
constexpr uint32_t kScreenshotTries = 512;
constexpr uint32_t kPathSize = 512;
constexpr const char *kControlTask = "Session Control";

enum : uint32_t { kIdle = 0, kAsked = 1, kWaiting = 2, kParked = 3 };

T_SCREEN_DESC requestedmode;
t_ScreenModeApply modeapply = nullptr;
std::atomic<bool> screenshotrunning{false};

bool MultiTask()
{
    return _IntBase.multitask != 0;
}

bool Running()
{
    const std::atomic<uint32_t> *running = _SessionBase.running;
    return running == nullptr || running->load(std::memory_order_acquire) != 0;
}

uintptr_t AnswerNothing(t_Handler *, uint32_t, T_HANDLER_BLOCK *)
{
    return 0;
}

// Runs where the window lives (see RunOnMainThread).
uint32_t ApplyRequestedMode(void *)
{
    if (modeapply != nullptr) {
        modeapply(&requestedmode);
    } else {
        ApplyScreenModeChange(&requestedmode);
    }
    return 0;
}

// The control side of a hand-shake: 1 to 2, then wait for the display pass to park. False
// when the loop ended first (nobody parks any more).
bool WaitForParkedDisplay(std::atomic<uint32_t> &word)
{
    if (!MultiTask()) {
        return true;
    }
    word.store(kWaiting, std::memory_order_release);
    while (word.load(std::memory_order_acquire) == kWaiting) {
        if (!Running()) {
            return false;
        }
        ESleep(kStep);
    }
    return true;
}

// The display side: parked (3) until the control pass sets the word back to 0. The GL
// context and "Tasks" go while parked: the control pass draws and opens windows meanwhile.
void Park(std::atomic<uint32_t> &word)
{
    LetGoOfDisplayContext();
    XReleaseSemaphore(&_ExecBase.tasksem);
    word.store(kParked, std::memory_order_release);
    while (word.load(std::memory_order_acquire) != kIdle && Running()) {
        ESleep(kStep);
    }
    ObtainSemaphore(&_ExecBase.tasksem);
}

// The control pass drew on the timer's thread: the display thread draws again next.
void ReleaseContextOfControl()
{
    if (MultiTask()) {
        LetGoOfDisplayContext();
    }
}

void DrawLastFrame()
{
    if (BeginScene() != 0) {
        FlushDrawBuffers();
        EndScene();
    }
    PresentScreen();
}

void RunSessionTest()
{
    T_SESSION_BASE &b = _SessionBase;
    if ((b.debugflags & SESSION_TEST_RUNNING) == 0 || StopTimeUnit(&b.stopwatch) <= b.testperiod) {
        return;
    }
    if (b.debugsessions.head == nullptr || CountListEntries(&b.debugsessions) == 0) {
        b.debugflags &= ~SESSION_TEST_RUNNING;
        myprintf(1, "SessionDisplayTask: No Debug Sessions, session test stopped");
        return;
    }
    if (b.current != nullptr) {
        SaveResource(b.current);
        if (!RemoveResource(b.current)) {
            StartTimeUnit(&b.stopwatch);   // a tool kept it open: again after a period
            return;
        }
    }
    char name[SESSION_NAME_SIZE];
    sessionfiles::CopyBounded(name, NextTestSession());
    b.testseed = (b.debugflags & SESSION_TEST_SEED) != 0 ? uint32_t(std::rand()) : 0;
    b.opencount++;
    OpenResource(&b.sessions, name, 0, 0);
    StartTimeUnit(&b.stopwatch);
    if (b.opencount == b.testcount) {
        b.debugflags &= ~SESSION_TEST_RUNNING;
    }
}

void RefreshExceptKeysAndTasks()
{
    t_List *list = _IntBase.displaylist;
    if (list == nullptr || list->head == nullptr) {
        return;
    }
    // Not the key reader (it would hand this hook the keys queued behind F11) and not the
    // session's own task (it may reload the session).
    for (t_Node *n = list->head, *next; (next = n->succ) != nullptr; n = next) {
        auto *handler = reinterpret_cast<t_Handler *>(n);
        if (n->name != nullptr && (std::strcmp(n->name, "Keyboard") == 0 || std::strcmp(n->name, "Session Display") == 0)) {
            continue;
        }
        handler->refresh(handler);
    }
}

T_TEXTURE *OpenOptionalTexture(const char *name)
{
    t_List *list = _LimnerBase.display != nullptr ? &_LimnerBase.display->textures : nullptr;
    if (list == nullptr || list->head == nullptr || !ResourceExists(list, name, 0)) {
        return nullptr;
    }
    return reinterpret_cast<T_TEXTURE *>(OpenResource(list, name, RF_SHARE, 0));
}

// "<folder>dump%04d.<ext>": the first number whose file is missing, else the last.
void ScreenshotName(const char *folder, const char *extension, char (&path)[kPathSize])
{
    for (uint32_t i = 0; i < kScreenshotTries; i++) {
        const int n = std::snprintf(path, sizeof(path), "%sdump%04u.%s", folder, unsigned(i), extension);
        if (n < 0 || size_t(n) >= sizeof(path) || FileExists(path) == 0) {
            return;
        }
    }
}

// Made when missing; the current folder stays where it was (the paths here are absolute).
bool MakeFolder(const char *path)
{
    if (DirectoryExists(path) == 0) {
        const std::string kept = platform::CurrentFolder();
        MakeEntireDirectory(path);
        platform::SetCurrentFolder(kept);
    }
    return DirectoryExists(path) != 0;
}

void TakeScreenshot()
{
    const T_INTUITION_PREFS &p = _IntBase.prefs;
    t_Window *active = IGetActiveWindow();
    HideMouse(active);
    if (IsWindow(active)) {
        SendWindowMessage(active, 0, kScreenshotMessage, nullptr);
    }
    RefreshExceptKeysAndTasks();
    RefreshExceptKeysAndTasks();

    int16_t size[2] = {};
    GetScreenSize(size);
    T_TEXTURE *copyright = OpenOptionalTexture("CopyRight");
    T_TEXTURE *logo = OpenOptionalTexture("Logo");
    if (copyright != nullptr) {
        copyright->flags |= 1;
        DrawTexture(copyright, float(size[0] - copyright->width), float(size[1] - copyright->height));
    }
    if (logo != nullptr) {
        logo->flags |= 1;
        DrawTexture(logo, float(size[0] - logo->width), 0.0f);
    }
    FlushDrawBuffers();

    char folder[kPathSize];
    sessionfiles::CopyBounded(folder, MakePathFromSystem("ScreenShots"));
    const char *extension = p.SCREENSHOT_FORMAT == 1 ? "bmp" : p.SCREENSHOT_FORMAT == 2 ? "tga" : "jpg";
    const int16_t quality = _BitmapBase.jpegquality;
    if (MakeFolder(folder) && size[0] > 0 && size[1] > 0) {
        char path[kPathSize];
        ScreenshotName(folder, extension, path);
        const char *name = path + std::strlen(folder);
        _BitmapBase.jpegquality = 100;
        GrabScreenRaster(path, uint16_t(size[0]), uint16_t(size[1]));
        if (p.THUMBNAIL_WIDTH != 0) {
            char thumbs[kPathSize], thumb[kPathSize];
            const int a = std::snprintf(thumbs, sizeof(thumbs), "%sthumbs\\", folder);
            const int c = std::snprintf(thumb, sizeof(thumb), "%s%s", thumbs, name);
            const bool fits = a > 0 && size_t(a) < sizeof(thumbs) && c > 0 && size_t(c) < sizeof(thumb);
            const uint32_t height = uint32_t(p.THUMBNAIL_WIDTH) * uint32_t(size[1]) / uint32_t(size[0]);
            if (fits && MakeFolder(thumbs) && height != 0) {
                _BitmapBase.jpegquality = int16_t(p.THUMBNAIL_QUALITY);
                GrabScreenRaster(thumb, p.THUMBNAIL_WIDTH, uint16_t(height));
            }
        }
    } else {
        myprintf(0, "ScreenshotKeyHook: can't make %s", folder);
    }
    _BitmapBase.jpegquality = quality;
    UnHideMouse(active);
    if (copyright != nullptr) {
        RemoveResource(&copyright->resource);
    }
    if (logo != nullptr) {
        RemoveResource(&logo->resource);
    }
}

}  // namespace

// ---- the tasks -------------------------------------------------------------------------------

void InstallSessionTasks()
{
    // The log-in runs again after a log-off: the tasks live from the first log-in on.
    t_List *control = &_IntBase.controllist;
    const t_Node *installed = control->head != nullptr ? FindNode(control->head, kControlTask) : nullptr;
    if (installed != nullptr && installed->succ != nullptr) {
        return;
    }
    if (_IntBase.displaylist != nullptr) {
        NewHandler(_IntBase.displaylist, AnswerNothing, SessionDisplayTask, "Session Display", kTaskPriority,
                   sizeof(t_Handler), 0);
    }
    NewHandler(&_IntBase.controllist, nullptr, SessionControlTask, kControlTask, kTaskPriority,
               sizeof(t_Handler), 0);
}

void SessionControlTask(t_Handler *)
{
    T_SESSION_BASE &b = _SessionBase;
    if (b.screenmoderequest.load(std::memory_order_acquire) == kAsked) {
        if (WaitForParkedDisplay(b.screenmoderequest)) {
            // The window is the main thread's: the mode's window and device work run there,
            // the device's under its lock, while the display pass stays parked.
            RunOnMainThread(ApplyRequestedMode, nullptr);
            ReleaseContextOfControl();
        }
        b.screenmoderequest.store(kIdle, std::memory_order_release);
    }
    if (b.switchrequest.load(std::memory_order_acquire) == kAsked) {
        if (WaitForParkedDisplay(b.switchrequest)) {
            char name[SESSION_NAME_SIZE];
            sessionfiles::CopyBounded(name, b.requested);
            SwitchToSession(name);
            ReleaseContextOfControl();
        }
        b.switchrequest.store(kIdle, std::memory_order_release);
    }
    if (b.logoffrequest.load(std::memory_order_acquire) == kAsked) {
        if (WaitForParkedDisplay(b.logoffrequest)) {
            LogOffSession();
            ReleaseContextOfControl();
        }
        b.logoffrequest.store(kIdle, std::memory_order_release);
    }
}

void SessionDisplayTask(t_Handler *)
{
    T_SESSION_BASE &b = _SessionBase;
    if (b.reloadrequest.exchange(0, std::memory_order_acq_rel) != 0) {
        ReloadCurrentSession();
    }
    if (MultiTask() && b.screenmoderequest.load(std::memory_order_acquire) == kWaiting) {
        DrawLastFrame();
        ESleep(kLastFramePause);
        Park(b.screenmoderequest);
    }
    if (MultiTask() && b.switchrequest.load(std::memory_order_acquire) == kWaiting) {
        ESleep(kStep);
        Park(b.switchrequest);
    }
    if (MultiTask() && b.logoffrequest.load(std::memory_order_acquire) == kWaiting) {
        ESleep(kStep);
        Park(b.logoffrequest);
    }
    RunSessionTest();
}

const char *NextTestSession()
{
    T_SESSION_BASE &b = _SessionBase;
    t_List *list = &b.debugsessions;
    const uint32_t count = list->head != nullptr ? CountListEntries(list) : 0;
    if (count == 0) {
        return "";
    }
    if ((b.debugflags & SESSION_TEST_RANDOM) != 0) {
        return StepListEntries(list, uint32_t(std::rand()) % count)->name;
    }
    t_Node *closing = FindNode(list->head, b.closing);
    if (closing == nullptr || closing->succ == nullptr || closing->succ->succ == nullptr) {
        return list->head->name;
    }
    return closing->succ->name;
}

void RequestScreenModeChange(const T_SCREEN_DESC *desc)
{
    if (desc == nullptr) {
        return;
    }
    uint32_t idle = kIdle;
    requestedmode = *desc;
    if (!_SessionBase.screenmoderequest.compare_exchange_strong(idle, kAsked)) {
        myprintf(1, "RequestScreenModeChange: A change is already under way");
    }
}

void RequestSessionSwitch(const char *name)
{
    T_SESSION_BASE &b = _SessionBase;
    if (name == nullptr || b.switchrequest.load(std::memory_order_acquire) != kIdle) {
        return;
    }
    if (name != b.requested) {
        sessionfiles::CopyBounded(b.requested, name);
    }
    uint32_t idle = kIdle;
    b.switchrequest.compare_exchange_strong(idle, kAsked);
}

void RequestLogOff()
{
    uint32_t idle = kIdle;
    _SessionBase.logoffrequest.compare_exchange_strong(idle, kAsked);
}

void SetScreenModeApply(t_ScreenModeApply apply)
{
    modeapply = apply;
}

// ---- screenshots -----------------------------------------------------------------------------

uint32_t ScreenshotKeyHook(T_KEY_MSG *key)
{
    if (key == nullptr || key->code != kScreenshotKey) {
        return 0;
    }
    // The drawing below runs the display handlers: an F11 queued behind this one waits.
    if (screenshotrunning.exchange(true)) {
        return 1;
    }
    TakeScreenshot();
    screenshotrunning.store(false);
    return 1;
}

// ---- the quick launch ----------------------------------------------------------------------------

void OpenQuickLaunch()
{
    T_TASKBAR_HANDLER *bar = FindTaskBarHandler();
    if (bar == nullptr || (bar->quicklaunch != nullptr && IsWindow(bar->quicklaunch))) {
        return;
    }
    const char *user = _SessionBase.username;
    if (!IsValidUserName(user)) {
        return;
    }
    char relative[kPathSize], folder[kPathSize];
    if (std::snprintf(relative, sizeof(relative), "System\\Users\\%s\\QuickLaunch", user) <= 0) {
        return;
    }
    sessionfiles::CopyBounded(folder, MakePathFromSystem(relative));
    const size_t n = std::strlen(folder);
    if (n > 0 && folder[n - 1] == '\\') {
        folder[n - 1] = 0;
    }
    auto *taskbar = reinterpret_cast<t_Window *>(bar->handler.data);
    ISetActiveWindow(taskbar);
    T_CREATE_APPLICATION record{};
    record.file = folder;
    record.x = 0;
    record.y = 0;
    record.width = int16_t(bar->quickwidth);
    record.height = IsWindow(taskbar) ? taskbar->pos.h : int16_t(bar->thickness);
    record.startkind = 2;
    record.flags = 1;
    record.id = 0;
    bar->quicklaunch = LoadApplication("Finder", &record);
}

void CloseQuickLaunch()
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    T_TASKBAR_HANDLER *bar = manager != nullptr ? FindTaskBar(manager->taskbar) : nullptr;
    if (bar == nullptr || bar->quicklaunch == nullptr) {
        return;
    }
    t_Window *window = bar->quicklaunch;
    bar->quicklaunch = nullptr;
    if (IsWindow(window)) {
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    }
}
