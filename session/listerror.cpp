// The list error screen. A broken list is reported by a modal "Error" window that runs its
// own loop over fresh handler lists, allocating from the emergency memory type; when that
// cannot be done (no emergency memory, a second error while the window shows, an error of
// the memory manager itself) a bare screen is drawn straight on the device.
// The loop runs on whatever thread found the list: it holds the control semaphore and
// "Tasks" so that neither pass runs beside it, and takes host events on the main thread.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "intuition/hover.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menubox.h"
#include "intuition/progress.h"
#include "intuition/window.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "platform/thread.h"
#include "session/session.h"

// Takes a list error from ListErrorHook to the user and then back to the program. RunErrorWindow
// stores the error in _SessionError, replaces the global handler lists with temporary ones, runs
// the window until it closes and restores what it replaced. The guard field sends an error found
// in between to DrawBareErrorScreen. Both screens take their wording from the error table through
// checked helpers, with built-in text to fall back on. Record has to run before the swap, because
// the swap clears the active window whose name it stores.
T_SESSION_ERROR _SessionError{0, 0, 0, nullptr, "", "", ~0u, 0};

namespace {

// Window and items.
constexpr int16_t kWidth = 640, kHeight = 400;
constexpr uint32_t kWindowFlags = 116;           // close, title, move, border
constexpr uint32_t kWindowMask = 20;             // close and key messages
static_assert(kWindowFlags == (WF_CLOSE | WF_TITLE | WF_MOVE | WF_BORDER));
static_assert(kWindowMask == (IDCMP_TERMINATE | IDCMP_KEY));
constexpr uint32_t kItemContinue = 1, kItemQuit = 2;
constexpr uint32_t kContinueFlags = 0x6000000;   // from the right and the bottom
constexpr uint32_t kQuitFlags = 0x4000200;       // from the bottom, sized to its text
constexpr int16_t kButtonInset = 8;              // pixels
constexpr int16_t kTextInset = 16;               // pixels
constexpr uint32_t kLoopPause = 10;              // ms between two passes of the window's loop

// Entries of the "Error" table.
constexpr uint32_t kTextMemoryError = 10;        // the heading of code 9
constexpr uint32_t kTextNodePosition = 12;
constexpr uint32_t kTextFreeMemory = 13;
constexpr uint32_t kTextCodeWord = 14;
constexpr uint32_t kTextTask = 15;
constexpr uint32_t kTextWindow = 16;
constexpr uint32_t kTextHeading = 17;
constexpr uint32_t kTextClosing = 19;
constexpr uint32_t kTextTitle = 23;
constexpr uint32_t kTextContinue = 24;
constexpr uint32_t kTextQuit = 25;

// The bare screen and the flasher.
constexpr uint32_t kBareColour = 0xFF000080u;
constexpr uint32_t kBareText = 0xFFFFFFFFu;
constexpr uint32_t kFlashColours[2] = {0xFFFF0000u, 0xFF000000u};
constexpr uint32_t kFlashRounds = 4;
constexpr uint32_t kFlashPause = 100;            // ms
constexpr uint32_t kLines = 10;
constexpr uint32_t kLineSize = 128;

uint32_t gBarePause = 2000;                      // ms the bare screen stays before the flasher
void (*gQuitHook)(int32_t) = nullptr;
void (*gLoopHook)(t_Window *) = nullptr;

// Static, because _IntBase.displaylist points to it while the error window runs.
t_List gErrorDisplay;                            // "Error display Handlers"

// The lists' free function: their nodes are handlers.
void FreeHandlerNode(t_Node *n)
{
    DelHandler(reinterpret_cast<t_Handler *>(n));
}

// Null past the table's end (the table would give its last text).
const char *ErrorText(uint32_t n)
{
    const T_MTEXT &t = SessionErrorTexts;
    return t.made != 0 && n < t.texts.used ? GetFieldInMText(&SessionErrorTexts, n) : nullptr;
}

// The text's conversions, in order, as one letter each ("ss", "d"); false for a text that
// uses anything else (a width, a star, %n): a text file does not choose what is read.
bool Conversions(const char *text, char *out, uint32_t size)
{
    uint32_t n = 0;
    for (const char *p = text; *p != 0; p++) {
        if (*p != '%') {
            continue;
        }
        p++;
        if (*p == '%') {
            continue;
        }
        // A percent sign at the very end meets the terminator here and is refused, so the loop
        // cannot run past it. The size test leaves room for the closing zero: 8 bytes take at most
        // 7 letters. A text with "%5d" fails at the 5.
        if ((*p != 's' && *p != 'd' && *p != 'u' && *p != 'x') || n + 1 >= size) {
            return false;
        }
        out[n++] = *p;
    }
    out[n] = 0;
    return true;
}

// The table's text with the values when its conversions are the expected ones; else the
// fallback form.
void FormatChecked(char *out, uint32_t n, const char *expected, const char *fallback, ...)
{
    const char *text = ErrorText(n);
    char found[8];
    va_list args;
    va_start(args, fallback);
    // vsnprintf reads the arguments as the text's conversions tell it, so they must match letter
    // for letter. With "ux" expected, a text that has only "%x" is dropped for the fallback. The
    // expected letters, the fallback and the passed values must change together.
    if (text == nullptr || !Conversions(text, found, sizeof(found)) || std::strcmp(found, expected) != 0) {
        text = fallback;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(out, kLineSize, text, args);
#pragma GCC diagnostic pop
    va_end(args);
}

void PlainText(char *out, uint32_t n, const char *fallback)
{
    const char *text = ErrorText(n);
    // Printed through "%s", so a percent sign in the text is not taken as a conversion.
    std::snprintf(out, kLineSize, "%s", text != nullptr ? text : fallback);
}

// The message of a code (1 to 5, 7, 8), or the code and word.
void CodeMessage(char *out, uint32_t code, uint32_t value)
{
    char asked[64], free[64];
    // A code's message is the table entry one higher: code 3 uses entry 4, code 7 uses entry 8.
    if ((code >= 1 && code <= 5) || code == 8) {
        if (code == 8) {
            FormatChecked(out, code + 1, "x", "Free block %x as non free data", value);
        } else {
            PlainText(out, code + 1, "A list is broken");
        }
        return;
    }
    if (code == 7) {
        FormatChecked(out, code + 1, "ss", "Not enough memory: %s asked, %s free", MemUnitExact(value, asked),
                      MemUnitExact(AvailableMem(_ExecBase.defaultmemtype), free));
        return;
    }
    FormatChecked(out, kTextCodeWord, "ux", "Code %u, word %x", code, value);
}

// The task is found by comparing threads: first the system task, then the ready and the waiting
// list. currenttask is the last resort, when no thread matched. The result can be null, so Record
// tests it.
const char *CurrentTaskName()
{
    if (_ExecBase.systemtask.thread != nullptr &&
        platform::IsCurrentThread(static_cast<const platform::Thread *>(_ExecBase.systemtask.thread))) {
        return _ExecBase.systemtask.node.name;
    }
    for (t_List *list : {&_ExecBase.taskready, &_ExecBase.taskwait}) {
        if (list->head == nullptr) {
            continue;
        }
        for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
            const auto *task = reinterpret_cast<const t_Task *>(n);
            if (task->thread != nullptr && platform::IsCurrentThread(static_cast<const platform::Thread *>(task->thread))) {
                return n->name;
            }
        }
    }
    return _ExecBase.currenttask != nullptr ? _ExecBase.currenttask->node.name : nullptr;
}

void Record(uint32_t code, uint32_t value, void *node)
{
    T_SESSION_ERROR &e = _SessionError;
    e.code = code;
    e.value = value;
    e.node = node;
    const char *task = CurrentTaskName();
    // The names are copied, since the lines are formatted again later, when the task or window may
    // be gone.
    std::snprintf(e.task, sizeof(e.task), "%s", task != nullptr ? task : "");
    const t_Window *w = _IntBase.activewindow;
    std::snprintf(e.window, sizeof(e.window), "%s", w != nullptr && IsWindow(w) && w->node.name ? w->node.name : "");
}

// Adds at most two lines, stays within the limit and returns the new count. An empty window name
// drops its line, while an unknown task shows as a question mark.
uint32_t AddNames(char (*out)[kLineSize], uint32_t n, uint32_t lines)
{
    const T_SESSION_ERROR &e = _SessionError;
    if (e.window[0] != 0 && n < lines) {
        FormatChecked(out[n++], kTextWindow, "s", "Window: %s", e.window);
    }
    if (n < lines) {
        FormatChecked(out[n++], kTextTask, "s", "Task: %s", e.task[0] != 0 ? e.task : "?");
    }
    return n;
}

bool Drawable()
{
    return _LimnerBase.display != nullptr && _LimnerBase.display->lost == 0 && _PillState.device != nullptr;
}

// Clears the screen and presents it, in the colour.
void ClearAndPresent(uint32_t colour)
{
    if (!Drawable()) {
        return;
    }
    const bool scene = BeginScene() != 0;
    SetClip(int16_t(ScreenMinX), int16_t(ScreenMinY), int16_t(ScreenMaxX), int16_t(ScreenMaxY));
    ClearScreen(colour);
    if (scene) {
        EndScene();
    }
    PresentScreen();
}

// ---- the error window ------------------------------------------------------------------------

void ErrorDisplayRefresh(t_Handler *handler)
{
    const t_Window *w = reinterpret_cast<const t_Window *>(handler->data);
    T_FONT *font = _IntBase.prefs.GADGET_FONT;
    if (w == nullptr || font == nullptr) {
        return;
    }
    const T_RPOS &u = w->user;
    ClipInsideWindow(u.x, u.y, int16_t(u.x + u.w), int16_t(u.y + u.h));
    T_FONT *const saved = _FontBase.active;
    _FontBase.active = font;
    SetFontStyle(0);
    SetConsoleColour(_IntBase.prefs.colours.WORK_TEXT);
    char lines[kLines][kLineSize];
    // Formatted at each refresh from _SessionError, so the window shows what that record holds at
    // the time.
    const uint32_t n = FormatErrorLines(lines, kLines);
    const int16_t step = int16_t(GetFontHeight(font) + 4);
    for (uint32_t i = 0; i < n; i++) {
        // With a font height of 12 the step is 16, so the third line starts 16 + 32 = 48 pixels
        // below the top of the user area.
        SetConsoleXY(int16_t(u.x + kTextInset), int16_t(u.y + kTextInset + int16_t(i) * step));
        Print("%s", lines[i]);
    }
    _FontBase.active = saved;
}

// The first button creates the window's gadget handler. If that fails the button is left out, and
// Escape or the close message still ends the window.
void AddButton(t_Window *w, uint32_t item, uint32_t text, const char *fallback, uint32_t flags)
{
    if (w->gadgets == nullptr) {
        NewGadgetHandler(w);
    }
    if (w->gadgets == nullptr) {
        return;
    }
    const char *label = ErrorText(text);
    label = label != nullptr ? label : fallback;
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_BUTTON;
    init.flags = flags;
    init.x = kButtonInset;
    init.y = kButtonInset;
    // Sized to the label in the gadget font: 60 pixels of text at a height of 12 give a button of
    // 68 by 18.
    init.base_width = uint16_t(GetFontStringWidth(_IntBase.prefs.GADGET_FONT, label) + 8);
    init.base_height = uint16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 6);
    init.item_code = item;
    CreateObject(&w->gadgets->handler, const_cast<char *>(label), &init);
}

t_Window *OpenErrorWindow()
{
    // This is the temporary manager, since SwapInErrorLists has already run.
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        return nullptr;
    }
    const char *title = ErrorText(kTextTitle);
    T_WINDOWOBJINIT init{};
    init.x = 0;
    init.y = 0;
    init.w = kWidth;
    init.h = kHeight;
    init.flags = kWindowFlags;
    init.idcmp = kWindowMask;
    init.message = ErrorWindowMessage;
    auto *w = static_cast<t_Window *>(
        CreateObject(&manager->handler, const_cast<char *>(title != nullptr ? title : "System error"), &init));
    if (!IsWindow(w)) {
        return nullptr;
    }
    NewHandler(&w->handlers, nullptr, ErrorDisplayRefresh, "Error", 0, sizeof(t_Handler), reinterpret_cast<uintptr_t>(w));
    AddButton(w, kItemContinue, kTextContinue, "Continue", kContinueFlags);
    AddButton(w, kItemQuit, kTextQuit, "Quit the program", kQuitFlags);
    ISetActiveWindow(w);
    return w;
}

// What the error screen replaces and puts back.
struct Saved {
    // Holds the normal control handlers while the temporary ones are in controllist.
    t_List control;
    // Only the pointer is kept; the swap does not move the nodes of the normal display list.
    t_List *display;
    const char *controlname;
    T_INTUITION_SCREEN screen;
    t_Window *active, *lasttop, *drawn, *desktop;
    t_Handler *keyfocus;
    uint16_t memtype;
};

void SwapInErrorLists(Saved &s)
{
    T_INTUITION_SCREEN &screen = _IntBase.screens[_IntBase.currentscreen];
    s.screen = screen;   // its handler pointers
    s.active = _IntBase.activewindow;
    s.lasttop = _IntBase.lasttopwindow;
    s.drawn = _IntBase.drawnwindow;
    s.keyfocus = _IntBase.keyfocus;
    s.desktop = _SessionBase.desktop;
    s.memtype = _ExecBase.defaultmemtype;
    SaveMouseState();
    // Switched before the first temporary handler is made, so that they are allocated from the
    // emergency memory.
    SetDefaultMemType(MEMTYPE_DEBUG);
    s.display = _IntBase.displaylist;
    InitList(&s.control, "Saved ControlHandlers", FreeHandlerNode, 0);
    // A null head means that the list was never set up; it needs its ends before nodes can be
    // moved out of it.
    if (_IntBase.controllist.head == nullptr) {
        InitList(&_IntBase.controllist, "ControlHandlers", FreeHandlerNode, 0);
    }
    // Moves the nodes out, which leaves the list empty for the temporary handlers and keeps the
    // normal ones out of its emptying later.
    TransferList(&_IntBase.controllist, &s.control);
    s.controlname = _IntBase.controllist.node.name;
    _IntBase.controllist.node.name = const_cast<char *>("Error Control Handlers");
    InitList(&gErrorDisplay, "Error display Handlers", FreeHandlerNode, 0);
    _IntBase.displaylist = &gErrorDisplay;
    _IntBase.activewindow = nullptr;
    _IntBase.keyfocus = nullptr;
    // Cleared so that nothing reaches the normal handlers through the screen while the temporary
    // ones are made.
    screen.windowmanager = screen.hover = screen.menubox = screen.mouseread = screen.mousedisplay = nullptr;

    t_List *list = &gErrorDisplay;
    NewScreenSwapHandler(list, 0);
    NewMenuBoxHandlers(list);
    NewHoverHandler(list);
    NewMouseReadHandler(&_IntBase.controllist, uint16_t(ScreenMaxX - ScreenMinX), uint16_t(ScreenMaxY - ScreenMinY));
    NewMouseDisplayHandler(list, MOUSE_POINTER_BANK);
    NewKeyboardHandler(list);
    NewWindowManager(list);
    // Needs the window manager made just above. Without a name it opens the light desktop, which
    // becomes _SessionBase.desktop; that is why the old pointer was saved.
    OpenDesktopApplication(nullptr);
    SetMouseImage(0);
}

void SwapOutErrorLists(Saved &s)
{
    // The temporary handlers are freed before the normal ones move back, or emptying controllist
    // would take those too.
    EmptyList(&gErrorDisplay, 0);
    EmptyList(&_IntBase.controllist, 0);
    _IntBase.controllist.node.name = const_cast<char *>(s.controlname);
    TransferList(&s.control, &_IntBase.controllist);
    _IntBase.displaylist = s.display;
    T_INTUITION_SCREEN &screen = _IntBase.screens[_IntBase.currentscreen];
    // Only the five handler pointers are put back; the other screen fields keep what they hold
    // now.
    screen.windowmanager = s.screen.windowmanager;
    screen.hover = s.screen.hover;
    screen.menubox = s.screen.menubox;
    screen.mouseread = s.screen.mouseread;
    screen.mousedisplay = s.screen.mousedisplay;
    // Restored after the emptying, so that whatever the removal of the temporary windows does to
    // these pointers is overwritten.
    _IntBase.activewindow = s.active;
    _IntBase.lasttopwindow = s.lasttop;
    _IntBase.drawnwindow = s.drawn;
    _IntBase.keyfocus = s.keyfocus;
    _SessionBase.desktop = s.desktop;
    SetDefaultMemType(s.memtype);
    RestoreMouseState();
}

uint32_t WindowCount()
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    // No manager counts as no windows, which ends the loop in RunErrorWindow.
    return m != nullptr ? CountListEntries(&m->windows) : 0;
}

void RunErrorWindow(uint32_t code, uint32_t value, void *node)
{
    T_SESSION_ERROR &e = _SessionError;
    // Set before anything else, so that an error met while this one is handled goes to the bare
    // screen instead of opening a second window.
    std::atomic_ref<uint32_t>(e.guard).store(1, std::memory_order_release);
    Record(code, value, node);
    char lines[kLines][kLineSize];
    const uint32_t n = FormatErrorLines(lines, kLines);
    for (uint32_t i = 0; i < n; i++) {
        myprintf(0, "ListErrorHook: %s", lines[i]);
    }
    // The lists are swapped only while both semaphores are held; they are released in reverse
    // order.
    ObtainSemaphore(&_ExecBase.controlsem);
    ObtainSemaphore(&_ExecBase.tasksem);
    Saved saved{};
    SwapInErrorLists(saved);
    if (t_Window *window = OpenErrorWindow()) {
        // The light desktop is a window of the same manager, so with it open the count falls from
        // 2 to 1 when the error window goes.
        while (WindowCount() > 1) {
            if (gLoopHook != nullptr) {
                gLoopHook(IsWindow(window) ? window : nullptr);
            }
            RefreshHandlers(reinterpret_cast<t_Handler *>(_IntBase.controllist.head));
            RefreshHandlers(reinterpret_cast<t_Handler *>(gErrorDisplay.head));
            PumpOSMessage();
            ESleep(kLoopPause);
        }
    }
    SwapOutErrorLists(saved);
    XReleaseSemaphore(&_ExecBase.tasksem);
    XReleaseSemaphore(&_ExecBase.controlsem);
    // Lowered only after the normal lists are back and both semaphores are released.
    std::atomic_ref<uint32_t>(e.guard).store(0, std::memory_order_release);
}

}  // namespace

uint32_t FormatErrorLines(char (*out)[128], uint32_t lines)
{
    const T_SESSION_ERROR &e = _SessionError;
    uint32_t n = 0;
    // The first line below is written without a check, so a limit of 0 has to leave here.
    if (lines == 0) {
        return 0;
    }
    // Here the value is itself a code: code 9 with value 3 gives the heading and then the text of
    // entry 4.
    if (e.code == 9) {
        PlainText(out[n++], kTextMemoryError, "A list was changed while it was walked");
        if (n < lines) {
            CodeMessage(out[n++], e.value, 0);
        }
    } else if (e.code == 11) {
        t_List *list = GetListErrorList();
        const int32_t position = list != nullptr ? GetNodePosition(list, static_cast<t_Node *>(e.node)) : -1;
        FormatChecked(out[n++], kTextNodePosition, "d", "The node is number %d in its list", int(position));
    } else {
        // Other codes use the value as an entry number. A text with conversions is refused, as
        // there are no values to fill them; the code and the word are shown instead.
        const char *text = ErrorText(e.value);
        char found[8];
        if (text != nullptr && Conversions(text, found, sizeof(found)) && found[0] == 0) {
            std::snprintf(out[n++], kLineSize, "%s", text);
        } else {
            FormatChecked(out[n++], kTextCodeWord, "ux", "Code %u, word %x", e.code, e.value);
        }
    }
    return AddNames(out, n, lines);
}

void ListErrorHook(uint32_t code, uint32_t value, void *node)
{
    T_SESSION_ERROR &e = _SessionError;
    // The window allocates from this memory, so when none is left only the bare screen can be
    // used.
    if (AvailableMem(MEMTYPE_DEBUG) == 0) {
        e.code = code;
        e.value = value;
        e.node = node;
        DrawBareErrorScreen(2);
        return;
    }
    // Mode 0 shows the free memory instead of a code, so the error is not stored first.
    if (code == 9 && value == 6) {
        DrawBareErrorScreen(0);
        return;
    }
    // An error window is already being handled. Its record is not overwritten, so it goes on
    // showing the first error.
    if (std::atomic_ref<uint32_t>(e.guard).load(std::memory_order_acquire) != 0) {
        DrawBareErrorScreen(1);
        return;
    }
    RunErrorWindow(code, value, node);
}

uint32_t ErrorWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *)
{
    if (message == ACT_TERMINATE || (message == ACT_KEY && item == KEYCODE_ESCAPE)) {
        // Removing the window lowers the window count, which ends the loop. The list error hook
        // stays set, unlike after Continue.
        RemoveWindow(window);
        return 0;
    }
    if (message != ACT_LMOUSE_UP) {
        return 0;
    }
    if (item == kItemContinue) {
        // After Continue, later list errors no longer reach ListErrorHook until it is set again.
        SetListErrorHook(nullptr);
        RemoveWindow(window);
    } else if (item == kItemQuit) {
        myprintf(0, "ListErrorHook: the program ends");
        if (gQuitHook != nullptr) {
            // The hook may return, so the window is removed to let the loop finish.
            gQuitHook(-1);
            RemoveWindow(window);
        } else {
            std::_Exit(255);   // -1 as the host reports it; nothing is saved
        }
    }
    return 0;
}

void DrawBareErrorScreen(uint32_t mode)
{
    T_SESSION_ERROR &e = _SessionError;
    char lines[kLines + 2][kLineSize];
    uint32_t n = 0;
    PlainText(lines[n++], kTextHeading, "The program found damaged data.");
    if (mode == 0) {
        char main[64], emergency[64];
        FormatChecked(lines[n++], kTextFreeMemory, "ss", "Free memory: %s (main) and %s (emergency)",
                      MemUnit(AvailableMem(MEMTYPE_MAIN), main), MemUnit(AvailableMem(MEMTYPE_DEBUG), emergency));
    } else if (mode == 2 && e.code == 9) {
        CodeMessage(lines[n++], e.value, 0);
    } else {
        FormatChecked(lines[n++], kTextCodeWord, "ux", "Code %u, word %x", e.code, e.value);
    }
    // AddNames stops at kLines and the array has two lines more, so the closing line always fits.
    n = AddNames(lines, n, kLines);
    PlainText(lines[n++], kTextClosing, "The program will try to go on.");
    // Logged before drawing, so the text is kept even when there is no usable device.
    for (uint32_t i = 0; i < n; i++) {
        myprintf(0, "ListErrorHook: %s", lines[i]);
    }
    e.lastmode = mode;
    e.bare++;

    ObtainSemaphore(&_ExecBase.tasksem);
    if (Drawable()) {
        const bool scene = BeginScene() != 0;
        // The error can come in the middle of other drawing, so the clip and the active font are
        // put back afterwards.
        SaveClip();
        SetClip(int16_t(ScreenMinX), int16_t(ScreenMinY), int16_t(ScreenMaxX), int16_t(ScreenMaxY));
        ClearScreen(kBareColour);
        T_FONT *const savedfont = _FontBase.active;
        if (_IntBase.prefs.GADGET_FONT != nullptr) {
            _FontBase.active = _IntBase.prefs.GADGET_FONT;
        }
        SetConsoleColour(kBareText);
        const int16_t step = int16_t(GetActiveFontHeight() + 4);
        for (uint32_t i = 0; i < n; i++) {
            SetConsoleXY(int16_t(ScreenMinX + kTextInset), int16_t(ScreenMinY + kTextInset + int16_t(i) * step));
            Print("%s", lines[i]);
        }
        FlushDrawBuffers();
        _FontBase.active = savedfont;
        RestoreClip();
        if (scene) {
            EndScene();
        }
        PresentScreen();
    }
    XReleaseSemaphore(&_ExecBase.tasksem);
    Pause(gBarePause);
    // The flasher is only installed here, after the pause, and not called.
    SetExecErrorRoutine(FlashErrorScreen);
}

void FlashErrorScreen()
{
    ObtainSemaphore(&_ExecBase.tasksem);
    // Four rounds of two colours at 100 ms each take at least 800 ms. The pauses run even when
    // nothing can be drawn.
    for (uint32_t round = 0; round < kFlashRounds; round++) {
        for (const uint32_t colour : kFlashColours) {
            ClearAndPresent(colour);
            Pause(kFlashPause);
        }
    }
    XReleaseSemaphore(&_ExecBase.tasksem);
}

// With null, Quit ends the process at once; a hook is called with -1 instead.
void SetErrorQuitHook(void (*hook)(int32_t code))
{
    gQuitHook = hook;
}

void SetErrorScreenPause(uint32_t ms)
{
    gBarePause = ms;
}

// The hook runs at the start of each pass, before the handlers are refreshed, on the thread that
// found the error. It gets null once the window is gone.
void SetErrorLoopHook(void (*hook)(t_Window *window))
{
    gLoopHook = hook;
}
