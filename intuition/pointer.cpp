// The pointer: its reader in the control list, its display in the display list, the
// pointer calls, capture, and the dispatch of mouse and hover messages.
#include <atomic>
#include <cstring>
#include "exec/log.h"
#include "exec/resources.h"
#include "intuition/input.h"
#include "intuition/private.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Runs the pointer as two handlers, found through fields of the current screen. The reader samples
// the platform position, clamps it, works out the movement and times how long the pointer rests;
// the display handler draws the image and hands out waiting messages. The two share flag words:
// the reader marks a hover as due, and the display refresh clears the mark and sends the message.
// Mouse messages leave the input ring at one per display refresh. The calls that read or change a
// handler's record do nothing, or return 0, while the screen has no such handler.
constexpr uint16_t kOpenBank = RF_LOCKONADD | RF_SHARE | RF_OWNNAME | RF_OPTION8 | RF_OPTION4;
constexpr int16_t kFallbackSize = 8;   // pixels, the triangle drawn without a bank
constexpr uint32_t kFallbackColour = 0xFF000000u;   // black, opaque: a zero alpha would hide it

T_INTUITION_SCREEN &Screen()
{
    return _IntBase.screens[_IntBase.currentscreen];
}

T_MOUSEREAD_HANDLER *Reader()
{
    return reinterpret_cast<T_MOUSEREAD_HANDLER *>(Screen().mouseread);
}

T_MOUSEDISPLAY_HANDLER *Display()
{
    return reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(Screen().mousedisplay);
}

// Gives atomic access to a record field declared as a plain integer. The ordering holds only
// between accesses made this way, so code that shares such a field must go through Word too.
std::atomic_ref<int16_t> Word(int16_t &w)
{
    return std::atomic_ref<int16_t>(w);
}

std::atomic_ref<uint16_t> Word(uint16_t &w)
{
    return std::atomic_ref<uint16_t>(w);
}

// One slot, not a stack: a second SaveMouseState overwrites the first.
struct SavedMouse {
    t_Handler *reader;
    t_Handler *display;
};
SavedMouse saved = {};

// Clears every screen field and saved slot that points to a handler being deleted. All screens are
// searched because the handler may belong to one that is not current; a pointer left in the saved
// slot would be put back by RestoreMouseState.
void ForgetHandler(t_Handler *h)
{
    for (T_INTUITION_SCREEN &s : _IntBase.screens) {
        if (s.mouseread == h) {
            s.mouseread = nullptr;
        }
        if (s.mousedisplay == h) {
            s.mousedisplay = nullptr;
        }
    }
    for (t_Handler **p : {&saved.reader, &saved.display}) {
        if (*p == h) {
            *p = nullptr;
        }
    }
}

// The limits are inclusive: a rectangle at 0 with width 640 gives minx 0 and maxx 639.
void SetLimits(T_MOUSEREAD_HANDLER *r, const T_RPOS *limits)
{
    r->minx = uint16_t(limits->x);
    r->miny = uint16_t(limits->y);
    r->maxx = uint16_t(limits->x + limits->w - 1);
    r->maxy = uint16_t(limits->y + limits->h - 1);
}

// The limits are stored unsigned but compared as signed, so a negative edge survives: -100 is kept
// as 65436 and comes back as -100 in the cast.
int16_t Clamp(int16_t v, uint16_t min, uint16_t max)
{
    if (v < int16_t(min)) {
        return int16_t(min);
    }
    if (v >= int16_t(max)) {
        return int16_t(max);
    }
    return v;
}

uintptr_t ReaderCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    auto *r = reinterpret_cast<T_MOUSEREAD_HANDLER *>(handler);
    // The creation argument points to the limit rectangle. The pointer starts in its middle: 640 x
    // 480 at (0, 0) gives (320, 240).
    if (command == HCMD_CREATE && block != nullptr && block->argument != 0) {
        const auto *limits = reinterpret_cast<const T_RPOS *>(block->argument);
        SetLimits(r, limits);
        Word(r->x).store(int16_t(limits->x + limits->w / 2), std::memory_order_release);
        Word(r->y).store(int16_t(limits->y + limits->h / 2), std::memory_order_release);
        InitTimeUnit(&r->hover);
    } else if (command == HCMD_DELETE) {
        ForgetHandler(handler);
    }
    return 0;
}

// Clearing the raised flag along with the restart lets the next rest raise a hover again.
void RestartHover(T_MOUSEREAD_HANDLER *r)
{
    StartTimeUnit(&r->hover);
    Word(r->flags).fetch_and(uint16_t(~MRF_HOVER_RAISED), std::memory_order_acq_rel);
}

void ReaderRefresh(t_Handler *handler)
{
    // While the pointer is inactive, position, movement and hover time all stay as the last
    // refresh left them.
    if (Screen().mouseinactive != 0) {
        return;
    }
    auto *r = reinterpret_cast<T_MOUSEREAD_HANDLER *>(handler);
    r->prevx = Word(r->x).load(std::memory_order_acquire);
    r->prevy = Word(r->y).load(std::memory_order_acquire);
    int16_t x = 0;
    int16_t y = 0;
    platform::GetPointerPosition(&x, &y);
    if (_IntBase.multitask != 0) {
        Word(r->flags).fetch_and(uint16_t(~MRF_REQUEST), std::memory_order_acq_rel);
    }
    x = Clamp(x, r->minx, r->maxx);
    y = Clamp(y, r->miny, r->maxy);
    Word(r->x).store(x, std::memory_order_release);
    Word(r->y).store(y, std::memory_order_release);
    // Movement is taken between clamped positions. With maxx 639 and the pointer already there, a
    // platform x of 700 gives dx 0, which also counts as rest for the hover.
    r->dx = int16_t(x - r->prevx);
    r->dy = int16_t(y - r->prevy);
    // A held button restarts the time as movement does, so no hover comes due during a press or a
    // drag.
    if (r->dx != 0 || r->dy != 0 || Word(r->buttons).load(std::memory_order_acquire) != 0) {
        RestartHover(r);
    }
    if (StopTimeUnit(&r->hover) > uint32_t(_IntBase.prefs.HOVER_DELAY) * 1000) {
        // The old flags tell whether this refresh was the one to set the bit. Later refreshes of
        // the same rest find it set and pass nothing on, which gives one hover per rest.
        const uint16_t before = Word(r->flags).fetch_or(MRF_HOVER_RAISED, std::memory_order_acq_rel);
        T_MOUSEDISPLAY_HANDLER *d = Display();
        if ((before & MRF_HOVER_RAISED) == 0 && d != nullptr) {
            Word(d->flags).fetch_or(MDF_HOVER_DUE, std::memory_order_acq_rel);
        }
    }
}

uintptr_t DisplayCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *d = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(handler);
        if (d->bank != nullptr) {
            // Gives back the bank opened by NewMouseDisplayHandler.
            RemoveResource(&d->bank->resource);
            d->bank = nullptr;
        }
        ForgetHandler(handler);
    }
    return 0;
}

void DrawPointer(const T_MOUSEDISPLAY_HANDLER *d, int16_t x, int16_t y)
{
    if (_LimnerBase.display == nullptr || BeginScene() == 0) {
        return;
    }
    // The clip left by earlier drawing could cut the pointer off, so it is opened to the full
    // screen first.
    SetClipFullScreen();
    if (d->bank != nullptr) {
        DrawImage(d->bank, d->image, float(x), float(y));
    } else {
        // At (100, 50) the corners are (100, 50), (108, 58) and (100, 58), so the tip lies on the
        // pointer position.
        DrawTriangle(x, y, int16_t(x + kFallbackSize), int16_t(y + kFallbackSize), x,
                     int16_t(y + kFallbackSize), kFallbackColour);
    }
    FlushDrawBuffers();
    EndScene();
}

void DisplayRefresh(t_Handler *handler)
{
    auto *d = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(handler);
    // A window holding the capture may read the frame under the pointer (the colour pick):
    // its message is taken before the pointer is drawn into that frame.
    const T_WINDOW_MANAGER *m = CurrentWindowManager();
    // Read once and kept: the message may take or release the capture, and testing it again below
    // could dispatch twice in one refresh or not at all.
    const bool captured = m != nullptr && m->capture != nullptr;
    if (captured) {
        DispatchMouseMessage();
    }
    // Loaded after the dispatch above, so a HideMouse made by a captured window's message already
    // holds for this frame.
    const uint16_t flags = Word(d->flags).load(std::memory_order_acquire);
    T_MOUSEREAD_HANDLER *r = Reader();
    if ((flags & MDF_HIDDEN) == 0 && r != nullptr) {
        const int16_t x = Word(r->x).load(std::memory_order_acquire);
        const int16_t y = Word(r->y).load(std::memory_order_acquire);
        // A hover that comes due while the pointer is hidden stays marked and is sent on the first
        // refresh that shows the pointer again.
        if ((flags & MDF_HOVER_DUE) != 0) {
            Word(d->flags).fetch_and(uint16_t(~MDF_HOVER_DUE), std::memory_order_acq_rel);
            SendHoverToHandlers(x, y);
        }
        DrawPointer(d, x, y);
    }
    // The image falls back to 0 after each drawing, so whoever wants another must set it again for
    // every frame or lock it. The flags are loaded anew because a hover handler may have changed
    // the lock.
    if ((Word(d->flags).load(std::memory_order_acquire) & MDF_LOCKED) == 0) {
        d->image = 0;
    }
    // Without a capture the message comes after the reset, so an image chosen by its handler lasts
    // until the next drawing.
    if (!captured) {
        DispatchMouseMessage();
    }
}

void SetDisplayFlag(uint16_t flag, bool on)
{
    if (T_MOUSEDISPLAY_HANDLER *d = Display()) {
        if (on) {
            Word(d->flags).fetch_or(flag, std::memory_order_acq_rel);
        } else {
            Word(d->flags).fetch_and(uint16_t(~flag), std::memory_order_acq_rel);
        }
    }
}

const char *NameOf(const t_Window *w)
{
    return w != nullptr && w->node.name != nullptr ? w->node.name : "";
}

}  // namespace

// ---- handlers ---------------------------------------------------------------------------------

t_Handler *NewMouseReadHandler(t_List *list, uint16_t w, uint16_t h)
{
    t_Handler *handler = NewHandler(list, ReaderCommand, ReaderRefresh, "mouseread", PRI_MOUSEREAD,
                                    sizeof(T_MOUSEREAD_HANDLER), 0);
    if (handler == nullptr) {
        return nullptr;
    }
    // Passed as the creation argument, from which ReaderCommand sets the limits and the starting
    // position.
    T_RPOS limits = {0, 0, int16_t(w), int16_t(h)};
    CreateObject(handler, nullptr, &limits);
    Screen().mouseread = handler;
    return handler;
}

t_Handler *NewMouseDisplayHandler(t_List *list, const char *bank)
{
    t_Handler *handler = NewHandler(list, DisplayCommand, DisplayRefresh, "mousedisplay", PRI_MOUSEDISPLAY,
                                    sizeof(T_MOUSEDISPLAY_HANDLER), 0);
    if (handler == nullptr) {
        return nullptr;
    }
    auto *d = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(handler);
    // The bank is opened from the display's own list, so without a display none is opened and
    // DrawPointer uses the triangle.
    if (bank != nullptr && _LimnerBase.display != nullptr) {
        d->bank = reinterpret_cast<T_TEXTURE_BANK *>(OpenResource(&_LimnerBase.display->banks, bank, kOpenBank, 0));
    }
    Screen().mousedisplay = handler;
    Screen().mouseinactive = 0;
    return handler;
}

// ---- the pointer ----------------------------------------------------------------------------------

void GetMouseXY(int16_t out[2])
{
    // Without a reader the array is left untouched, here and in the getters below; callers should
    // fill it beforehand.
    if (T_MOUSEREAD_HANDLER *r = Reader()) {
        out[0] = Word(r->x).load(std::memory_order_acquire);
        out[1] = Word(r->y).load(std::memory_order_acquire);
    }
}

// The request is kept as designed; the platform pointer moves too, so that the next read
// finds the pointer where it was put (drags that re-centre the pointer rely on it).
void SetMouseXY(int16_t x, int16_t y)
{
    if (T_MOUSEREAD_HANDLER *r = Reader()) {
        r->requestx = x;
        r->requesty = y;
        Word(r->flags).fetch_or(MRF_REQUEST, std::memory_order_acq_rel);
    }
    platform::WarpPointer(x, y);
}

// Sets the origin from which GetMouseRelClickXY measures.
void SetMouseClickXY(int16_t x, int16_t y)
{
    if (T_MOUSEREAD_HANDLER *r = Reader()) {
        r->clickx = x;
        r->clicky = y;
    }
}

void GetMouseClickXY(int16_t out[2])
{
    if (T_MOUSEREAD_HANDLER *r = Reader()) {
        out[0] = r->clickx;
        out[1] = r->clicky;
    }
}

// With the click at (100, 80) and the pointer at (130, 70) the result is (30, -10).
void GetMouseRelClickXY(int16_t out[2])
{
    if (T_MOUSEREAD_HANDLER *r = Reader()) {
        out[0] = int16_t(Word(r->x).load(std::memory_order_acquire) - r->clickx);
        out[1] = int16_t(Word(r->y).load(std::memory_order_acquire) - r->clicky);
    }
}

// The movement of the last reader refresh, not since the last call: asking twice between refreshes
// gives the same numbers.
void GetMouseRelativeXY(int16_t out[2])
{
    if (T_MOUSEREAD_HANDLER *r = Reader()) {
        out[0] = r->dx;
        out[1] = r->dy;
    }
}

// Drops the movement already measured without moving the pointer; the next refresh measures from
// the current position.
void ResetMouseRelative()
{
    if (T_MOUSEREAD_HANDLER *r = Reader()) {
        r->prevx = Word(r->x).load(std::memory_order_acquire);
        r->prevy = Word(r->y).load(std::memory_order_acquire);
        r->dx = r->dy = 0;
    }
}

// The position is not clamped here but at the next reader refresh.
void SetMouseLimits(T_RPOS *limits)
{
    if (T_MOUSEREAD_HANDLER *r = Reader(); r != nullptr && limits != nullptr) {
        SetLimits(r, limits);
    }
}

uint16_t GetMouseButtons()
{
    T_MOUSEREAD_HANDLER *r = Reader();
    return r != nullptr ? Word(r->buttons).load(std::memory_order_acquire) : 0;
}

// Ignored while the image is locked; otherwise it holds until DisplayRefresh resets it.
void SetMouseImage(uint16_t image)
{
    T_MOUSEDISPLAY_HANDLER *d = Display();
    if (d != nullptr && (Word(d->flags).load(std::memory_order_acquire) & MDF_LOCKED) == 0) {
        d->image = image;
    }
}

// Keeps the current image: SetMouseImage is ignored and DisplayRefresh no longer resets it to 0.
void LockMouseImage()
{
    SetDisplayFlag(MDF_LOCKED, true);
}

void UnLockMouseImage()
{
    SetDisplayFlag(MDF_LOCKED, false);
}

// A flag and not a count: one UnHideMouse ends any number of HideMouse calls. The window is not
// used.
void HideMouse(t_Window *)
{
    SetDisplayFlag(MDF_HIDDEN, true);
}

void UnHideMouse(t_Window *)
{
    SetDisplayFlag(MDF_HIDDEN, false);
}

// The data pointer is kept as given and must stay valid until it is replaced. A null function
// draws nothing.
void SetMouseDisplayExtra(t_MouseExtra extra, void *data)
{
    if (T_MOUSEDISPLAY_HANDLER *d = Display()) {
        d->extra = extra;
        d->extradata = data;
    }
}

void DrawMouseExtra()
{
    T_MOUSEDISPLAY_HANDLER *d = Display();
    if (d == nullptr || _LimnerBase.display == nullptr || BeginScene() == 0) {
        return;
    }
    SetClipFullScreen();
    PrepareTextBuffer();
    // Runs inside the open scene with the full-screen clip set; what it buffers goes out with the
    // flush below.
    if (d->extra != nullptr) {
        d->extra(d->extradata);
    }
    FlushDrawBuffers();
    EndScene();
}

// Stops only the reader's refresh; the display handler goes on drawing and dispatching.
void SetMouseActive(bool active)
{
    Screen().mouseinactive = active ? 0 : 1;
}

void SaveMouseState()
{
    saved = {Screen().mouseread, Screen().mousedisplay};
}

// Writes to the screen that is current now, which need not be the one saved from. A handler
// deleted in between comes back as null, since ForgetHandler clears the saved slot.
void RestoreMouseState()
{
    Screen().mouseread = saved.reader;
    Screen().mousedisplay = saved.display;
}

// ---- capture and dispatch ------------------------------------------------------------------------

void CaptureMouse(t_Window *window)
{
    if (T_WINDOW_MANAGER *m = CurrentWindowManager()) {
        m->capture = window;
    }
}

// Only the window that holds the capture can end it; a call for another window is logged and
// changes nothing.
void ReleaseMouse(t_Window *window)
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    if (m == nullptr) {
        return;
    }
    if (m->capture == window) {
        m->capture = nullptr;
        return;
    }
    myprintf(1, "ReleaseMouse: Different window tried to release mouse %s capture,%s release",
             NameOf(m->capture), NameOf(window));
}

// Goes from the head of the display list until a handler returns nonzero. DispatchMouseMessage
// walks the same list from the tail.
void SendHoverToHandlers(int16_t x, int16_t y)
{
    t_List *list = _IntBase.displaylist;
    if (list == nullptr || list->head == nullptr) {
        return;
    }
    T_MOUSE_MSG message = {x, y, 0, 0};
    for (t_Node *n = list->head; IsRealNode(n);) {
        t_Node *next = n->succ;
        if (SendHandlerCommand(reinterpret_cast<t_Handler *>(n), ICMD_HOVER, &message) != 0) {
            return;
        }
        n = next;
    }
}

void DispatchMouseMessage()
{
    t_List *list = _IntBase.displaylist;
    T_MOUSE_MSG message;
    // RingGet stands last in the test so that a message stays in the ring while there is no
    // display list. Once taken it is gone, even if no handler accepts it.
    if (list == nullptr || list->head == nullptr || !RingGet(_IntBase.mousering, &message)) {
        return;
    }
    for (t_Node *n = list->tailpred; IsRealNode(n);) {
        t_Node *prev = n->pred;
        if (SendHandlerCommand(reinterpret_cast<t_Handler *>(n), ICMD_MOUSE, &message) != 0) {
            return;
        }
        n = prev;
    }
}

// Offers the message to the handlers from the head on; 1 tells the caller that one of them took
// it.
uint32_t DispatchMouseToHandlers(t_List *handlers, T_MOUSE_MSG *message)
{
    if (handlers == nullptr || handlers->head == nullptr) {
        return 0;
    }
    for (t_Node *n = handlers->head; IsRealNode(n);) {
        t_Node *next = n->succ;
        if (SendHandlerCommand(reinterpret_cast<t_Handler *>(n), ICMD_MOUSE, message) != 0) {
            return 1;
        }
        n = next;
    }
    return 0;
}
