// Mouse and key input on the hand-driven clock and the platform pointer: posting, the rings,
// the pointer reader's hovers, the keyboard handler, repeat timers and the window manager's
// routing of mouse, hover and key messages. Messages are posted as the window procedure
// posts them.
#include <algorithm>
#include <gtest/gtest.h>
#include "intuition/input.h"
#include "intuition/private.h"
#include "windows_fixture.h"

namespace {

using inttest::Heard;

// The windows with the input handlers a screen starts with.
class InputTest : public inttest::WindowTest {
protected:
    // An ASSERT in a called function ends only that function, so the skipped and failed states are
    // checked again after StartWindows. Without that check the handlers would be built on a screen
    // that was never set up. Each caller has to make the same check after StartInput.
    void StartInput(gpu::Backend backend)
    {
        StartWindows(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        platform::SetPointerPosition(0, 0);
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, 640, 480), nullptr);
        ASSERT_NE(NewMouseDisplayHandler(_IntBase.displaylist, MOUSE_POINTER_BANK), nullptr);
        ASSERT_NE(NewKeyboardHandler(_IntBase.displaylist), nullptr);
    }
    // Picks out of heard the entries whose message is listed, in order of arrival. Comparing the
    // result with an expected vector therefore checks order and number as well as presence, while
    // unlisted messages cannot upset it.
    static std::vector<Heard> HeardOf(const std::vector<uint32_t> &messages)
    {
        std::vector<Heard> out;
        for (const Heard &h : heard) {
            if (std::find(messages.begin(), messages.end(), h.message) != messages.end()) {
                out.push_back(h);
            }
        }
        return out;
    }
};

class Input : public InputTest {
protected:
    void SetUp() override
    {
        StartInput(gpu::Backend::Recording);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Listen sits at priority 20000 in the display list. It has no draw function and needs no
        // room beyond a plain t_Handler.
        ASSERT_NE(NewHandler(_IntBase.displaylist, Listen, nullptr, "Listener", 20000, sizeof(t_Handler), 0), nullptr);
        // These statics outlive a test object, so each test starts by emptying them. The frame at
        // the end lets the reader take in the pointer at (0, 0) before a test moves it.
        hovers.clear();
        keys.clear();
        hookall = false;
        platform::SetPointerPosition(0, 0);
        RunFrame();
    }
    void TearDown() override
    {
        // The hook is global. It is taken out before the windows go down, so no key handled later
        // can reach a test's function.
        SetGlobalKeyHook(nullptr);
        InputTest::TearDown();
    }

    // The pointer moves there, the event is posted, a frame routes it.
    static void Click(uint16_t type, int16_t x, int16_t y)
    {
        // The position is given twice: the reader polls the platform pointer, while the event
        // carries its own x and y. Both have to agree, or the frame would route the click at one
        // place with the pointer at another.
        platform::SetPointerPosition(x, y);
        PostMouseEvent(type, x, y, 0);
        RunFrame();
    }
    static T_MOUSEREAD_HANDLER *Reader()
    {
        return reinterpret_cast<T_MOUSEREAD_HANDLER *>(_IntBase.screens[0].mouseread);
    }
    static inline std::vector<T_MOUSE_MSG> hovers;
    static inline std::vector<T_KEY_MSG> keys;
    static inline bool hookall = false;

private:
    // First in the display list: hears every hover; takes no message.
    static uintptr_t Listen(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block)
    {
        // For a hover the block is a T_MOUSE_MSG behind the general block type. It is copied into
        // hovers, so the checks do not depend on how long the block lives. Returning 0 passes the
        // hover on.
        if (command == ICMD_HOVER) {
            hovers.push_back(*reinterpret_cast<T_MOUSE_MSG *>(block));
        }
        return 0;
    }
};

// A handler that takes every mouse (or key) message and notes it.
struct Taker {
    // Holds message types for mouse messages and key codes for keys, in one list, so a test that
    // sends both has to clear it in between.
    static inline std::vector<uint32_t> got;
    // Returning 1 marks the message as taken, which keeps it from the window's own message
    // function. Any other command gets 0 and passes by.
    static uintptr_t Command(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block)
    {
        if (command == ICMD_MOUSE) {
            got.push_back(reinterpret_cast<T_MOUSE_MSG *>(block)->type);
            return 1;
        }
        if (command == ICMD_KEY) {
            got.push_back(reinterpret_cast<T_KEY_MSG *>(block)->code);
            return 1;
        }
        return 0;
    }
    // Empties got before the handler joins the window's list, so what is noted afterwards was sent
    // to this window. Calling it again for another window also drops the earlier notes.
    static t_Handler *On(t_Window *w)
    {
        got.clear();
        return NewHandler(&w->handlers, Command, nullptr, "Taker", 0, sizeof(t_Handler), 0);
    }
};

TEST_F(Input, PostingKeepsTheHeldButtonsAndTheClickPosition)
{
    // The rows run in order on shared state, and each one starts from the buttons and click
    // position left by the row before. Adding, removing or moving a row changes what the following
    // rows must expect.
    struct Case {
        const char *what;
        uint16_t type;
        int16_t x, y;
        uint16_t posted;           // the type the message carries
        uint16_t held;
        int16_t clickx, clicky;
    };
    // A left double click is measured from the last click position. From (101, 100) to (103, 102)
    // is 2 pixels each way and stays double. From 103 to 109 is 6 pixels, so it is posted as a
    // plain press, and the click position stays at (103, 102) until the release moves it. The
    // right button's double click stays double even 50 pixels away.
    const Case cases[] = {
        {"left press", ACT_LMOUSE_DOWN, 100, 100, ACT_LMOUSE_DOWN, 0x20, 100, 100},
        {"left release", ACT_LMOUSE_UP, 101, 100, ACT_LMOUSE_UP, 0, 101, 100},
        {"double click near", ACT_LMOUSE_DBL, 103, 102, ACT_LMOUSE_DBL, 0x20, 103, 102},
        {"its release", ACT_LMOUSE_UP, 103, 102, ACT_LMOUSE_UP, 0, 103, 102},
        {"double click 6 pixels away", ACT_LMOUSE_DBL, 109, 102, ACT_LMOUSE_DOWN, 0x20, 103, 102},
        {"its release", ACT_LMOUSE_UP, 109, 102, ACT_LMOUSE_UP, 0, 109, 102},
        {"right press", ACT_RMOUSE_DOWN, 10, 10, ACT_RMOUSE_DOWN, 0x2, 10, 10},
        {"right release", ACT_RMOUSE_UP, 10, 10, ACT_RMOUSE_UP, 0, 10, 10},
        {"right double click far away", ACT_RMOUSE_DBL, 60, 60, ACT_RMOUSE_DBL, 0x2, 60, 60},
        {"its release", ACT_RMOUSE_UP, 60, 60, ACT_RMOUSE_UP, 0, 60, 60},
        {"middle double click", ACT_MMOUSE_DBL, 60, 60, ACT_MMOUSE_DBL, 0x1000, 60, 60},
        {"its release", ACT_MMOUSE_UP, 60, 60, ACT_MMOUSE_UP, 0, 60, 60},
        {"wheel", ACT_WHEEL_FORWARD, 61, 60, ACT_WHEEL_FORWARD, 0, 61, 60},
    };
    // The qualifier in each message must come from this key state. The 0x7777 passed as the last
    // argument of PostMouseEvent must not show up in it.
    SetKeyQualifier(QUAL_SHIFT | QUAL_LSHIFT);
    for (const Case &c : cases) {
        PostMouseEvent(c.type, c.x, c.y, 0x7777);
        T_MOUSE_MSG m{};
        // The message is read straight from the ring without running a frame, so the values
        // checked are those set by posting, before any handler has seen them.
        ASSERT_TRUE(RingGet(_IntBase.mousering, &m)) << c.what;
        EXPECT_EQ(m.type, c.posted) << c.what;
        EXPECT_EQ(m.x, c.x) << c.what;
        EXPECT_EQ(m.qualifier, QUAL_SHIFT | QUAL_LSHIFT) << c.what;
        EXPECT_EQ(GetMouseButtons(), c.held) << c.what;
        int16_t click[2] = {};
        GetMouseClickXY(click);
        EXPECT_EQ(click[0], c.clickx) << c.what;
        EXPECT_EQ(click[1], c.clicky) << c.what;
    }
    // Input posted while blocked is dropped, not held back: both rings are still empty after the
    // block is lifted.
    SetInputBlocked(true);
    PostMouseEvent(ACT_LMOUSE_DOWN, 1, 1, 0);
    PostKeyMessage('a', QUAL_KEYBOARD);
    SetInputBlocked(false);
    EXPECT_FALSE(IsKeyMessageWaiting());
    T_MOUSE_MSG m{};
    EXPECT_FALSE(RingGet(_IntBase.mousering, &m));
}

TEST_F(Input, AFullRingRefusesTheNewMessageAndKeepsThePendingOnes)
{
    // A ring holds one message fewer than it has entries. The loop fills it exactly, so 999 is the
    // first to be refused, and codes 0 up to KEY_RING_ENTRIES - 2 come back in order.
    for (uint16_t i = 0; i < KEY_RING_ENTRIES - 1; i++) {
        PostKeyMessage(i, QUAL_KEYBOARD | QUAL_CHAR);
    }
    PostKeyMessage(999, QUAL_KEYBOARD);
    for (uint16_t i = 0; i < KEY_RING_ENTRIES - 1; i++) {
        // The code starts at 0xFFFF, a value that was not posted, so a read that wrote nothing
        // could not pass for a message.
        uint16_t code = 0xFFFF, qualifier = 0;
        ASSERT_TRUE(IsKeyMessageWaiting()) << i;
        ReadKeyMessage(&code, &qualifier);
        ASSERT_EQ(code, i);
        EXPECT_EQ(qualifier, QUAL_KEYBOARD | QUAL_CHAR);
    }
    EXPECT_FALSE(IsKeyMessageWaiting());
    // Reading an empty ring leaves the caller's variables alone. A caller that needs to know
    // whether there was a key has to ask IsKeyMessageWaiting first.
    uint16_t code = 7, qualifier = 7;
    ReadKeyMessage(&code, &qualifier);
    EXPECT_EQ(code, 7);   // left as it was

    // This loop posts one message more than the ring can hold. The last one is refused, and x
    // serves as a serial number to show that the older ones survive.
    for (int16_t i = 0; i < int16_t(MOUSE_RING_ENTRIES); i++) {
        PostMouseEvent(ACT_WHEEL_FORWARD, i, 0, 0);
    }
    for (int16_t i = 0; i < int16_t(MOUSE_RING_ENTRIES - 1); i++) {
        T_MOUSE_MSG m{};
        ASSERT_TRUE(RingGet(_IntBase.mousering, &m));
        EXPECT_EQ(m.x, i);
    }
    T_MOUSE_MSG m{};
    EXPECT_FALSE(RingGet(_IntBase.mousering, &m));

    PostKeyMessage(1, 0);
    FlushKeyBuffer();
    EXPECT_FALSE(IsKeyMessageWaiting());
}

TEST_F(Input, ARestingPointerRaisesOneHoverPerRestAndAHeldButtonNone)
{
    // The first frame lets the reader see the move, and the rest is counted from there. At 600 ms
    // for 36 frames a frame is about 16.7 ms, so the 60 frames further down add a full second
    // without a second hover.
    platform::SetPointerPosition(200, 150);
    RunFrame();
    for (int i = 0; i < 36; i++) {   // 600 ms
        RunFrame();
    }
    ASSERT_EQ(hovers.size(), 1u);
    EXPECT_EQ(hovers[0].x, 200);
    EXPECT_EQ(hovers[0].y, 150);
    EXPECT_EQ(hovers[0].type, 0);
    for (int i = 0; i < 60; i++) {
        RunFrame();
    }
    EXPECT_EQ(hovers.size(), 1u);
    // One pixel is enough to end the rest and start a new one, which earns its own hover.
    platform::SetPointerPosition(201, 150);
    for (int i = 0; i < 36; i++) {
        RunFrame();
    }
    EXPECT_EQ(hovers.size(), 2u);

    // Posting the press marks the left button as held, and no release follows. The pointer then
    // rests for a second at its new place, yet the count stays at 2.
    PostMouseEvent(ACT_LMOUSE_DOWN, 10, 10, 0);
    platform::SetPointerPosition(10, 10);
    for (int i = 0; i < 60; i++) {
        RunFrame();
    }
    EXPECT_EQ(hovers.size(), 2u);
}

TEST_F(Input, ThePointerIsClampedToItsLimitsAndSetMouseXYMovesIt)
{
    // The reader was made for 640 by 480, so the last row is 479: y 900 becomes 479 and x -5
    // becomes 0.
    platform::SetPointerPosition(-5, 900);
    RunFrame();
    int16_t at[2] = {};
    GetMouseXY(at);
    EXPECT_EQ(at[0], 0);
    EXPECT_EQ(at[1], 479);
    // The limits are a position and a size, so the last pixel allowed is 100 + 50 - 1 = 149. The
    // pointer at (0, 479) is pulled to (100, 149) by the next frame, not by SetMouseLimits itself.
    T_RPOS limits = {100, 100, 50, 50};
    SetMouseLimits(&limits);
    RunFrame();
    GetMouseXY(at);
    EXPECT_EQ(at[0], 100);
    EXPECT_EQ(at[1], 149);

    // The call only notes the wanted position and sets MRF_REQUEST. The pointer moves when the
    // reader runs in the next frame.
    SetMouseXY(120, 130);
    EXPECT_EQ(Reader()->requestx, 120);
    EXPECT_EQ(Reader()->requesty, 130);
    EXPECT_NE(Reader()->flags & MRF_REQUEST, 0);
    RunFrame();
    GetMouseXY(at);
    EXPECT_EQ(at[0], 120);
    EXPECT_EQ(at[1], 130);
    int16_t moved[2] = {};
    // The relative move spans the last step, from (100, 149) to (120, 130): 20 across and 130 -
    // 149 = -19 down.
    GetMouseRelativeXY(moved);
    EXPECT_EQ(moved[0], 20);
    EXPECT_EQ(moved[1], -19);
    ResetMouseRelative();
    GetMouseRelativeXY(moved);
    EXPECT_EQ(moved[0], 0);

    // In multi-task mode the control pass drops the request; the pointer still moved.
    _IntBase.multitask = 1;
    SetMouseXY(110, 110);
    RunFrame();
    EXPECT_EQ(Reader()->flags & MRF_REQUEST, 0);
    GetMouseXY(at);
    EXPECT_EQ(at[0], 110);
}

TEST_F(Input, TheKeyFocusFallsBackToTheWindowManagerOnlyWithAnActiveWindow)
{
    EXPECT_FALSE(IsNumLockSet());   // the host's num lock is off
    // No window is open yet, so there is nothing to fall back to and the focus stays null. The
    // same call at the end, with W active, gives the focus to the window manager's handler.
    SetKeyFocus(nullptr);
    EXPECT_EQ(_IntBase.keyfocus, nullptr);
    t_Window *w = Open("W", {10, 10, 100, 100});
    ASSERT_EQ(IGetActiveWindow(), w);
    t_Handler *own = Taker::On(w);
    SetKeyFocus(own);
    PostKeyMessage(KEYCODE_HOME, QUAL_KEYBOARD | QUAL_PRESSED);
    RunFrame();
    EXPECT_EQ(Taker::got, std::vector<uint32_t>{KEYCODE_HOME});
    SetKeyFocus(nullptr);
    EXPECT_EQ(_IntBase.keyfocus, &manager->handler);
}

TEST_F(Input, AHookTakingEveryKeyLeavesTheRestForTheNextPass)
{
    // The hook is a lambda without captures, so it reports through the fixture's statics. A result
    // other than 0 takes the key.
    SetGlobalKeyHook([](T_KEY_MSG *key) -> uint32_t {
        keys.push_back(*key);
        return hookall ? 1 : 0;
    });
    hookall = true;
    for (uint16_t c : {'a', 'b', 'c'}) {
        PostKeyMessage(c, QUAL_KEYBOARD | QUAL_PRESSED | QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST);
    }
    // A key taken by the hook ends the pass, so three keys need three frames. After the first
    // frame one has been heard and two are still in the ring.
    RunFrame();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(IsKeyMessageWaiting());
    RunFrame();
    RunFrame();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[2].code, 'c');
    EXPECT_FALSE(IsKeyMessageWaiting());
}

TEST_F(Input, EachKeyDispatchPassPollsThePlayersThroughTheInstalledHook)
{
    // Static, so that the hook can count without a capture. It is set to 0 separately because the
    // initial value applies only once per process, and a repeated run would start from the old
    // count.
    static int polls;
    polls = 0;
    RunFrame();
    EXPECT_EQ(polls, 0) << "without a hook nothing is polled";
    SetPlayerInputPollHook([] { polls++; });
    RunFrame();
    EXPECT_EQ(polls, 1) << "one pass, no key waiting";
    PostKeyMessage('a', QUAL_KEYBOARD | QUAL_PRESSED | QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST);
    RunFrame();
    EXPECT_EQ(polls, 2) << "one per pass, not per key";
    SetPlayerInputPollHook(nullptr);
    RunFrame();
    EXPECT_EQ(polls, 2) << "removed";
}

TEST_F(Input, KeysReachTheActiveWindowThroughTheAltShortcuts)
{
    // B is opened last and is therefore active. Only B has WF_ALTF4, which lets the table show
    // Alt+F4 both with and without the flag.
    t_Window *a = Open("A", {10, 10, 100, 100});
    t_Window *b = Open("B", {200, 10, 100, 100}, WF_ALTF4);
    ASSERT_EQ(IGetActiveWindow(), b);
    struct Case {
        const char *what;
        uint16_t code, qualifier;
        std::vector<Heard> expected;
        const char *activeafter;
    };
    const uint16_t alt = QUAL_ALT | QUAL_CTRL | QUAL_KEYBOARD | QUAL_PRESSED;
    // The rows depend on each other. ACT_TERMINATE is only heard, so B stays open and active for
    // the Alt+F2 row, and that row makes A active for the last one. With Alt+F2 the key itself
    // still goes to B, the window that was active when it arrived, after the loss and gain have
    // been sent.
    const Case cases[] = {
        {"typed key", 'x', QUAL_KEYBOARD | QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST, {{"B", ACT_KEY}}, "B"},
        {"Alt+F4 with the flag", KEYCODE_F4, alt, {{"B", ACT_TERMINATE}}, "B"},
        {"Alt+F2 activates the next", KEYCODE_F2, alt,
         {{"B", ACT_LOOSE_CONTEXT}, {"A", ACT_GAIN_CONTEXT}, {"B", ACT_KEY}}, "A"},
        {"Alt+F4 without the flag", KEYCODE_F4, alt, {{"A", ACT_KEY}}, "A"},
    };
    for (const Case &c : cases) {
        heard.clear();
        PostKeyMessage(c.code, c.qualifier);
        RunFrame();
        EXPECT_EQ(HeardOf({ACT_KEY, ACT_TERMINATE, ACT_LOOSE_CONTEXT, ACT_GAIN_CONTEXT}), c.expected) << c.what;
        EXPECT_STREQ(IGetActiveWindow()->node.name, c.activeafter) << c.what;
    }
    static uint32_t item = 0;
    // The item argument of ACT_KEY carries the key code. The replacement function has no captures,
    // so it leaves the code in a static.
    a->message = [](t_Window *, uint32_t i, uint32_t message, void *) -> uint32_t {
        if (message == ACT_KEY) {
            item = i;
        }
        return 0;
    };
    PostKeyMessage(KEYCODE_F4, alt);
    RunFrame();
    EXPECT_EQ(item, KEYCODE_F4);
    // The function of b was not replaced, so it gives a its recording back. Without it, heard
    // would stay empty whatever a was sent, and the last check would prove nothing.
    a->message = b->message;

    Taker::On(a);
    heard.clear();
    PostKeyMessage(KEYCODE_LEFT, QUAL_KEYBOARD | QUAL_PRESSED);
    RunFrame();
    EXPECT_EQ(Taker::got, std::vector<uint32_t>{KEYCODE_LEFT});
    EXPECT_TRUE(heard.empty());
}

TEST_F(Input, MouseMessagesAreRoutedToWindows)
{
    t_Window *back = Open("Back", {10, 10, 200, 200});
    t_Window *front = Open("Front", {300, 10, 200, 200});
    ASSERT_EQ(Order(), (std::vector<std::string>{"Front", "Back"}));
    // Leaves out messages such as hovers, which may arrive in the same frames and would break the
    // exact comparisons.
    const std::vector<uint32_t> watched = {ACT_LOOSE_CONTEXT, ACT_GAIN_CONTEXT, ACT_LMOUSE_DOWN, ACT_LMOUSE_UP,
                                           ACT_CAPTURED_MOUSE, ACT_RMOUSE_DOWN};

    // A click on the back window brings it to the front, its loss and gain in order.
    heard.clear();
    Click(ACT_LMOUSE_DOWN, 50, 50);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Back", "Front"}));
    EXPECT_EQ(HeardOf(watched), (std::vector<Heard>{{"Front", ACT_LOOSE_CONTEXT},
                                                    {"Back", ACT_GAIN_CONTEXT},
                                                    {"Back", ACT_LMOUSE_DOWN}}));
    EXPECT_EQ(_IntBase.lasttopwindow, front);

    // A press outside every window deactivates; a left release there still reaches the
    // active window's handlers.
    Taker::On(back);
    // (600, 400) is clear of both windows: Back ends at x 210 and Front at x 500.
    Click(ACT_LMOUSE_UP, 600, 400);
    EXPECT_EQ(Taker::got, std::vector<uint32_t>{ACT_LMOUSE_UP});
    EXPECT_EQ(IGetActiveWindow(), back);
    heard.clear();
    Click(ACT_RMOUSE_DOWN, 600, 400);
    EXPECT_EQ(IGetActiveWindow(), nullptr);
    EXPECT_EQ(HeardOf(watched), (std::vector<Heard>{{"Back", ACT_LOOSE_CONTEXT}}));

    // A busy window's handlers get no mouse message.
    Click(ACT_LMOUSE_DOWN, 50, 50);
    ASSERT_EQ(IGetActiveWindow(), back);
    back->state |= WS_BUSY;
    Taker::got.clear();
    heard.clear();
    Click(ACT_LMOUSE_UP, 50, 50);
    EXPECT_TRUE(Taker::got.empty());
    EXPECT_TRUE(HeardOf(watched).empty());
    back->state &= ~WS_BUSY;

    // A captured window gets every message as 0x800C whatever its mask.
    front->mask = 0;
    CaptureMouse(front);
    heard.clear();
    Click(ACT_LMOUSE_DOWN, 50, 50);
    EXPECT_EQ(HeardOf(watched), (std::vector<Heard>{{"Front", ACT_CAPTURED_MOUSE}}));
    // The log is emptied first, so the line looked for must come from this ReleaseMouse. A release
    // by a window that does not own the capture is logged and changes nothing; the owner's release
    // ends it.
    log.clear();
    ReleaseMouse(back);
    EXPECT_TRUE(Logged("ReleaseMouse: Different window tried to release mouse Front capture,Back release"));
    EXPECT_EQ(manager->capture, front);
    ReleaseMouse(front);
    EXPECT_EQ(manager->capture, nullptr);
}

TEST_F(Input, AHoverGoesToTheWindowUnderThePointer)
{
    Open("W", {10, 10, 200, 200});
    // The pointer is placed inside W and left there for 600 ms, long enough for one hover. No
    // event is posted, so the message comes from the resting pointer alone.
    platform::SetPointerPosition(50, 60);
    heard.clear();
    for (int i = 0; i < 36; i++) {
        RunFrame();
    }
    EXPECT_EQ(HeardOf({ACT_HOVER}), (std::vector<Heard>{{"W", ACT_HOVER}}));
    EXPECT_EQ(hovers.size(), 1u);   // the window manager leaves it for the later handlers
}

TEST_F(Input, RepeatTimersFireAfterTheDelayThenEachInterval)
{
    T_REPEAT_TIMER timer;
    // The first firing comes 500 ms after InitRepeatTimer and the next ones 100 ms apart. The
    // clock moves by hand in steps of 10,000,000 ns, or 10 ms. The loop stops at 750, before the
    // firing due at 800.
    InitRepeatTimer(&timer, 500, 100);
    std::vector<int> fired;
    for (int ms = 10; ms <= 750; ms += 10) {
        platform::AdvanceManualClock(10'000'000);
        if (CheckRepeatTimer(&timer)) {
            fired.push_back(ms);
        }
    }
    EXPECT_EQ(fired, (std::vector<int>{500, 600, 700}));
}

TEST_F(Input, ThePointerImageGoesBackToNormalUnlessLocked)
{
    auto *d = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay);
    // An image lasts for one frame and falls back to 0, so whoever wants another has to ask again
    // each frame. The lock stops both the fallback and new requests: 3 survives the call with 4
    // and the frame after it.
    SetMouseImage(POINTER_DIVIDER);
    EXPECT_EQ(d->image, POINTER_DIVIDER);
    RunFrame();
    EXPECT_EQ(d->image, 0);
    SetMouseImage(3);
    LockMouseImage();
    SetMouseImage(4);
    RunFrame();
    EXPECT_EQ(d->image, 3);
    UnLockMouseImage();

    // Over a busy window the window system asks for the busy pointer while drawing.
    t_Window *w = Open("Busy", {10, 10, 200, 200});
    w->state |= WS_BUSY;
    platform::SetPointerPosition(50, 50);
    static uint16_t seen = 0;
    // The image is back to 0 once a frame has ended, so it has to be read during drawing. At
    // priority -100 the watch draws after the handlers with higher priorities, when the busy image
    // has been asked for.
    NewHandler(_IntBase.displaylist, nullptr, [](t_Handler *) {
        seen = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay)->image;
    }, "Image watch", -100, sizeof(t_Handler), 0);
    RunFrame();
    RunFrame();
    EXPECT_EQ(seen, POINTER_BUSY);
}

}  // namespace

// ---- one frame on llvmpipe ------------------------------------------------------------------------

namespace {

class InputFrame : public InputTest {
protected:
    void SetUp() override
    {
        // Pixels are compared here, so the frames must really be drawn, not just recorded.
        StartInput(gpu::Backend::Gl);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The frame is read back after the pointer is drawn.
        t_Node *capture = FindNode(_IntBase.displaylist->head, "Test capture");
        ASSERT_NE(capture, nullptr);
        // The node has to leave the list before it is queued again, or the links of its neighbours
        // would break. Queuing it anew puts it behind the nodes of equal priority already there,
        // the pointer's handler among them.
        SubNode(capture);
        AddQueue(_IntBase.displaylist, capture);
    }
};

TEST_F(InputFrame, PostedClicksAndKeysReachWindowsAndThePointerIsDrawnFromItsBank)
{
    auto *d = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay);
    ASSERT_NE(d->bank, nullptr) << "the pointer images";
    // Back covers x 20 to 139 and y 20 to 119, Front x 100 to 219 and y 60 to 159. They overlap,
    // but (40, 40) lies in Back alone, so the click has one possible target.
    t_Window *back = Open("Back", {20, 20, 120, 100});
    back->UserAreaColour = 0xFFE04020;
    t_Window *front = Open("Front", {100, 60, 120, 100});
    front->UserAreaColour = 0xFF3060C0;
    RunFrame();

    heard.clear();
    platform::SetPointerPosition(40, 40);
    PostMouseEvent(ACT_LMOUSE_DOWN, 40, 40, 0);
    RunFrame();
    EXPECT_EQ(Order(), (std::vector<std::string>{"Back", "Front"}));
    PostKeyMessage('k', QUAL_KEYBOARD | QUAL_PRESSED | QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST);
    RunFrame();
    std::vector<Heard> seen;
    for (const Heard &h : heard) {
        if (h.message == ACT_LOOSE_CONTEXT || h.message == ACT_GAIN_CONTEXT || h.message == ACT_KEY ||
            h.message == ACT_LMOUSE_DOWN) {
            seen.push_back(h);
        }
    }
    EXPECT_EQ(HeardOf({ACT_LOOSE_CONTEXT, ACT_GAIN_CONTEXT, ACT_KEY, ACT_LMOUSE_DOWN}), (std::vector<Heard>{{"Front", ACT_LOOSE_CONTEXT}, {"Back", ACT_GAIN_CONTEXT},
                                        {"Back", ACT_LMOUSE_DOWN}, {"Back", ACT_KEY}}));

    // The normal pointer over the back window, the busy one over the busy front window.
    front->state |= WS_BUSY;
    // (60, 50) lies only in Back and (180, 130) only in Front. They also fall on different sides
    // of x 120, so each half of the joined picture holds one pointer.
    platform::SetPointerPosition(60, 50);
    RunFrame();
    RunFrameDrawing([] {}, {0, 0, 240, 180});
    // Kept as a copy, because the second captured frame replaces what Captured returns.
    const std::vector<uint32_t> normal = Captured();
    platform::SetPointerPosition(180, 130);
    RunFrame();
    RunFrameDrawing([] {}, {0, 0, 240, 180});
    std::vector<uint32_t> both = Captured();
    ASSERT_EQ(both.size(), normal.size());
    // One picture: the left half from the first frame, the right half from the second.
    for (uint32_t y = 0; y < 180; y++) {
        for (uint32_t x = 0; x < 120; x++) {
            // Rows are 240 pixels wide, so (60, 50) is entry 50 * 240 + 60 = 12060. The size check
            // above keeps the index inside both pictures.
            both[y * 240 + x] = normal[y * 240 + x];
        }
    }
    inttest::ExpectGolden("pointer_golden.tga", both, 240, 180);
}

TEST_F(InputFrame, WithoutAPointerBankTheFallbackTriangleIsDrawnBlack)
{
    auto *d = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay);
    T_TEXTURE_BANK *bank = d->bank;
    // Without a bank the handler has no images and draws its fallback. The pointer to the bank is
    // kept and put back after the frame, before the fixture takes the handler down.
    d->bank = nullptr;
    t_Window *w = Open("Back", {20, 20, 120, 100});
    w->UserAreaColour = 0xFFE04020;
    platform::SetPointerPosition(60, 60);
    RunFrame();
    // The area read back starts at the pointer, so the 8 by 8 pixels are exactly the square that
    // holds the triangle.
    RunFrameDrawing([] {}, {60, 60, 8, 8});
    d->bank = bank;
    // Turns (x, y) into an entry of the 8-pixel rows: (1, 6) is 6 * 8 + 1 = 49. Alpha is forced to
    // 0xFF, so only the colours are compared.
    const auto at = [](int x, int y) { return Captured()[size_t(y) * 8 + size_t(x)] | 0xFF000000u; };
    // The triangle (x, y), (x + 8, y + 8), (x, y + 8): the lower left half.
    EXPECT_EQ(at(1, 6), 0xFF000000u) << "inside: opaque black";
    EXPECT_EQ(at(2, 7), 0xFF000000u);
    EXPECT_EQ(at(6, 1), 0xFFE04020u) << "above the diagonal the window shows";
}

}  // namespace
