// Mouse and key input: the rings, posting, the keyboard handler, repeat timers.
#include <atomic>
#include <cstring>
#include "intuition/input.h"
#include "intuition/private.h"
#include "intuition/window.h"

// One writer (the main thread) and one reader (the display pass) per ring; the indices
// are single words. A full ring refuses the new message and keeps the pending ones.
bool RingPut(T_RBUFFER *ring, const void *entry)
{
    if (ring == nullptr || ring->data == nullptr || ring->count == 0) {
        return false;
    }
    std::atomic_ref<uint32_t> write(ring->write);
    std::atomic_ref<uint32_t> read(ring->read);
    const uint32_t w = write.load(std::memory_order_relaxed);
    // One slot stays empty, since equal indices mean an empty ring: a count of 8 holds 7 messages.
    const uint32_t next = w + 1 >= ring->count ? 0 : w + 1;
    // Pairs with the reader's release store, so a slot is overwritten only after its old message
    // was copied out.
    if (next == read.load(std::memory_order_acquire)) {
        return false;
    }
    std::memcpy(ring->data + size_t(w) * ring->entrysize, entry, ring->entrysize);
    // Published only after the copy; a reader that sees the new index also sees the whole message.
    write.store(next, std::memory_order_release);
    return true;
}

bool RingGet(T_RBUFFER *ring, void *entry)
{
    if (ring == nullptr || ring->data == nullptr || ring->count == 0) {
        return false;
    }
    std::atomic_ref<uint32_t> write(ring->write);
    std::atomic_ref<uint32_t> read(ring->read);
    const uint32_t r = read.load(std::memory_order_relaxed);
    if (r == write.load(std::memory_order_acquire)) {
        return false;
    }
    std::memcpy(entry, ring->data + size_t(r) * ring->entrysize, ring->entrysize);
    // Frees the slot for the writer, so it must follow the copy.
    read.store(r + 1 >= ring->count ? 0 : r + 1, std::memory_order_release);
    return true;
}

namespace {

std::atomic<t_PlayerInputPollHook> PollHook{nullptr};

bool RingEmpty(T_RBUFFER *ring)
{
    return ring == nullptr ||
           std::atomic_ref<uint32_t>(ring->read).load(std::memory_order_acquire) ==
               std::atomic_ref<uint32_t>(ring->write).load(std::memory_order_acquire);
}

T_MOUSEREAD_HANDLER *Reader()
{
    return reinterpret_cast<T_MOUSEREAD_HANDLER *>(_IntBase.screens[_IntBase.currentscreen].mouseread);
}

// The held-buttons bit an event toggles: releases and double clicks name their button,
// presses are their own bit, the wheel and hovers none.
uint16_t HeldBit(uint16_t type)
{
    switch (type) {
    case ACT_LMOUSE_UP: case ACT_LMOUSE_DBL: return ACT_LMOUSE_DOWN;
    case ACT_RMOUSE_UP: case ACT_RMOUSE_DBL: return ACT_RMOUSE_DOWN;
    case ACT_MMOUSE_UP: case ACT_MMOUSE_DBL: return ACT_MMOUSE_DOWN;
    case ACT_LMOUSE_DOWN: case ACT_RMOUSE_DOWN: case ACT_MMOUSE_DOWN: return type;
    default: return 0;
    }
}

constexpr int16_t kDoubleClickSlack = 4;   // pixels from the click

bool FarFromClick(const T_MOUSEREAD_HANDLER *r, int16_t x, int16_t y)
{
    return x - r->clickx > kDoubleClickSlack || r->clickx - x > kDoubleClickSlack ||
           y - r->clicky > kDoubleClickSlack || r->clicky - y > kDoubleClickSlack;
}

// Empties the key ring in the display pass. While input is blocked, keys already in the ring stay
// there and the players' devices are not polled.
void KeyDispatch(t_Handler *)
{
    if (IsInputBlocked()) {
        return;
    }
    // Polled before the ring is read, so keys the hook posts can be handled in this same pass.
    Game_PollPlayerInputs();
    // Stays 1 after a pass that took a key, until the next dispatch or FlushKeyBuffer clears it.
    _IntBase.keydispatching = 0;
    T_KEY_MSG key;
    while (RingGet(_IntBase.keyring, &key)) {
        _IntBase.keydispatching = 1;
        // A key the hook takes ends the pass; the keys behind it wait for the next one.
        if (_IntBase.keyhook != nullptr && _IntBase.keyhook(&key) != 0) {
            return;
        }
        // The focus is read anew for each key, as the handling of one may move it. Without a focus
        // the key is lost, having left the ring.
        if (_IntBase.keyfocus != nullptr) {
            SendHandlerCommand(_IntBase.keyfocus, ICMD_KEY, &key);
        }
    }
}

uintptr_t KeyboardCommand(t_Handler *, uint32_t, T_HANDLER_BLOCK *)
{
    return 0;
}

}  // namespace

void SetPlayerInputPollHook(t_PlayerInputPollHook hook)
{
    PollHook.store(hook, std::memory_order_release);
}

void Game_PollPlayerInputs()
{
    // Loaded once into a local, so the pointer tested is the one called even if it is replaced
    // meanwhile.
    if (t_PlayerInputPollHook hook = PollHook.load(std::memory_order_acquire)) {
        hook();
    }
}

// ---- the shared words ------------------------------------------------------------------------

uint16_t GetKeyQualifier()
{
    return std::atomic_ref<uint16_t>(_IntBase.keyqualifier).load(std::memory_order_acquire);
}

void SetKeyQualifier(uint16_t qualifier)
{
    std::atomic_ref<uint16_t>(_IntBase.keyqualifier).store(qualifier, std::memory_order_release);
}

bool IsInputBlocked()
{
    return std::atomic_ref<uint8_t>(_IntBase.inputblocked).load(std::memory_order_acquire) != 0;
}

void SetInputBlocked(bool blocked)
{
    std::atomic_ref<uint8_t>(_IntBase.inputblocked).store(blocked ? 1 : 0, std::memory_order_release);
}

bool IsControlEnabled()
{
    return std::atomic_ref<uint32_t>(_IntBase.controlenabled).load(std::memory_order_acquire) != 0;
}

void SetControlEnabled(bool enabled)
{
    std::atomic_ref<uint32_t>(_IntBase.controlenabled).store(enabled ? 1 : 0, std::memory_order_release);
}

bool IsNumLockSet()
{
    return std::atomic_ref<uint8_t>(_IntBase.numlock).load(std::memory_order_acquire) != 0;
}

// ---- posting -------------------------------------------------------------------------------------

void PostMouseEvent(uint16_t type, int16_t x, int16_t y, uint16_t)
{
    if (IsInputBlocked()) {
        return;
    }
    T_MOUSE_MSG message = {x, y, GetKeyQualifier(), type};
    if (T_MOUSEREAD_HANDLER *r = Reader()) {
        std::atomic_ref<int16_t>(r->x).store(x, std::memory_order_release);
        std::atomic_ref<int16_t>(r->y).store(y, std::memory_order_release);
        r->lasttype = type;
        // Toggles the held bit: a left press (0x20) sets 0x20 and the release (0x10), mapped to
        // the same bit, clears it. A double click sets it like a press. Types without a bit toggle
        // nothing.
        std::atomic_ref<uint16_t>(r->buttons).fetch_xor(HeldBit(type), std::memory_order_acq_rel);
        // A double click 5 pixels from the click, beyond the slack of 4, is passed on as a plain
        // press. The toggle above is unaffected, because both types share a bit.
        if (type == ACT_LMOUSE_DBL && FarFromClick(r, x, y)) {
            r->lasttype = ACT_LMOUSE_DOWN;
        } else {
            r->clickx = x;
            r->clicky = y;
        }
        message.type = r->lasttype;
    }
    // A full ring loses only the message: the position and the held buttons in the reader were
    // updated before.
    RingPut(_IntBase.mousering, &message);
}

void PostKeyMessage(uint16_t code, uint16_t qualifier)
{
    if (IsInputBlocked()) {
        return;
    }
    const T_KEY_MSG key = {code, qualifier};
    RingPut(_IntBase.keyring, &key);
}

// ---- keys ----------------------------------------------------------------------------------------

uint16_t GetKeyboardFlags()
{
    return GetKeyQualifier();
}

bool IsKeyMessageWaiting()
{
    return !RingEmpty(_IntBase.keyring);
}

void ReadKeyMessage(uint16_t *code, uint16_t *qualifier)
{
    T_KEY_MSG key;
    if (RingGet(_IntBase.keyring, &key)) {
        *code = key.code;
        *qualifier = key.qualifier;
    }
}

void FlushKeyBuffer()
{
    if (T_RBUFFER *ring = _IntBase.keyring) {
        // Moves only the reader's index, so this belongs on the reading thread; messages posted
        // after the write index was loaded survive.
        std::atomic_ref<uint32_t>(ring->read).store(
            std::atomic_ref<uint32_t>(ring->write).load(std::memory_order_acquire), std::memory_order_release);
    }
    _IntBase.keydispatching = 0;
}

void SetGlobalKeyHook(t_GlobalKeyHook hook)
{
    _IntBase.keyhook = hook;
}

t_GlobalKeyHook GetGlobalKeyHook()
{
    return _IntBase.keyhook;
}

void SetKeyFocus(t_Handler *handler)
{
    // With no active window the focus becomes null, and KeyDispatch then drops the keys that the
    // hook does not take.
    if (handler == nullptr && _IntBase.activewindow != nullptr) {
        T_WINDOW_MANAGER *m = CurrentWindowManager();
        handler = m != nullptr ? &m->handler : nullptr;
    }
    _IntBase.keyfocus = handler;
}

t_Handler *NewKeyboardHandler(t_List *list)
{
    t_Handler *h = NewHandler(list, KeyboardCommand, KeyDispatch, "Keyboard", PRI_KEYBOARD, sizeof(t_Handler), 0);
    std::atomic_ref<uint8_t>(_IntBase.numlock).store(platform::IsNumLockOn() ? 255 : 0, std::memory_order_release);
    return h;
}

// ---- repeat timers -------------------------------------------------------------------------------

void InitRepeatTimer(T_REPEAT_TIMER *timer, uint16_t delay, uint16_t interval)
{
    // Clearing also sets state 0, in which CheckRepeatTimer waits for the delay instead of the
    // interval.
    std::memset(timer, 0, sizeof(*timer));
    InitTimeUnit(&timer->timer);
    StartTimeUnit(&timer->timer);
    timer->delay = delay;
    timer->interval = interval;
}

// True once per due repeat. With a delay of 400 and an interval of 50 it fires at 400, 450 and 500
// ms when polled often enough.
bool CheckRepeatTimer(T_REPEAT_TIMER *timer)
{
    const uint16_t t = uint16_t(StopTimeUnit(&timer->timer) / 1000);
    switch (timer->state) {
    case 0:
        if (t < timer->delay) {
            return false;
        }
        timer->state = 1;
        break;
    case 1:
        if (t < timer->interval) {
            return false;
        }
        break;
    default:
        return false;
    }
    // Measured from this check, not from when the repeat was due, so a late poll gives one repeat
    // and no burst to catch up.
    StartTimeUnit(&timer->timer);
    return true;
}
