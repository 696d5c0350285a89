// The main window's procedure driven by SDL events pushed into the host queue: the exact
// key and mouse ring entries, the qualifier word, activation and focus, and close requests.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device/device.h"
#include "intuition/input.h"
#include "intuition/private.h"
#include "intuition/tests/windows_fixture.h"
#include "main/mainloop.h"
#include "main/mainwindow.h"
#include "platform/events.h"
#include "platform/input.h"

namespace {

using namespace platform;

constexpr uint8_t kKeyS = 0x1F;   // the S key in the designed numbering

// The part of a ring message the tests compare. The defaulted equality lets whole vectors be
// checked at once, order included.
struct Mouse {
    uint16_t type;
    int16_t x, y;
    bool operator==(const Mouse &) const = default;
};

class MainWindow : public inttest::WindowTest {
protected:
    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        StartWindows(gpu::Backend::Recording);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(RegisterMainWindowClass(0), 1u);
        Drain();
    }
    void TearDown() override
    {
        // Undone in reverse order of SetUp. GoogleTest calls TearDown after a skipped SetUp too,
        // so this also runs when no class was registered.
        DestroyMainWindowClass();
        WindowTest::TearDown();
    }
    // Every waiting host event through the procedure.
    static void Pump()
    {
        // A fixed number of calls, as the pump is not asked whether anything is left. The longest
        // batch here is the eleven events of the mouse test; a much longer one may need a higher
        // count.
        for (int i = 0; i < 64; ++i) {
            PumpOSMessage();
        }
    }
    // A clean start: no host event, no ring entry, no qualifier.
    static void Drain()
    {
        // Pumping comes first because it can fill both rings and change the qualifier; emptying
        // them earlier would leave entries behind for the next check.
        Pump();
        Keys();
        Mice();
        SetKeyQualifier(0);
    }
    // The key ring's entries as 32-bit words, qualifier in the high half.
    static std::vector<uint32_t> Keys()
    {
        std::vector<uint32_t> out;
        while (IsKeyMessageWaiting()) {
            uint16_t code = 0;
            uint16_t qualifier = 0;
            ReadKeyMessage(&code, &qualifier);
            // Qualifier 0x0F80 with code 0x0073 becomes 0x0F800073, the form used in the table of
            // expected words.
            out.push_back(uint32_t(qualifier) << 16 | code);
        }
        return out;
    }
    static std::vector<Mouse> Mice()
    {
        std::vector<Mouse> out;
        T_MOUSE_MSG message;
        while (RingGet(_IntBase.mousering, &message)) {
            out.push_back({message.type, message.x, message.y});
        }
        return out;
    }
    // The helpers remember no modifiers: after pressing "Left Ctrl" a test has to pass the Ctrl
    // bit again with each following key. The event is only queued here and takes effect at the
    // next Pump.
    static void Press(const char *key, uint16_t mods = 0)
    {
        ASSERT_TRUE(PushKeyEvent(key, true, mods)) << key;
    }
    static void Release(const char *key, uint16_t mods = 0)
    {
        ASSERT_TRUE(PushKeyEvent(key, false, mods)) << key;
    }
    // The text goes between press and release, where SDL delivers typed text as an event of its
    // own. Without text the key acts as one that types nothing.
    static void Tap(const char *key, uint16_t mods = 0, const char *text = nullptr)
    {
        Press(key, mods);
        if (text != nullptr) {
            PushTextEvent(text);
        }
        Release(key, mods);
    }
};

TEST_F(MainWindow, KeysGiveTheDesignedRingWords)
{
    struct Case {
        const char *name;
        std::function<void()> push;
        std::vector<uint32_t> words;
    };
    // Text gives one entry for each UTF-8 byte of its first character. In these words 0x0400 goes
    // with the first byte and 0x0800 with the last, so the euro sign reads 0x0780, 0x0380, 0x0B80
    // and a single-byte character has both, 0x0F80. Keys without text carry neither, except Enter,
    // Escape, Backspace and Tab, which look like typed characters.
    const std::vector<Case> cases = {
        {"s", [] { Tap("S", 0, "s"); }, {0x0F800073}},
        {"Ctrl+S", [] { Press("Left Ctrl", KEYMOD_LCTRL); Tap("S", KEYMOD_LCTRL); Release("Left Ctrl"); },
         {0x0198012B}},
        {"e acute", [] { Tap("E", 0, "\xC3\xA9"); }, {0x078000C3, 0x0B8000A9}},
        {"euro", [] { Tap("E", 0, "\xE2\x82\xAC"); }, {0x078000E2, 0x03800082, 0x0B8000AC}},
        {"first character only", [] { Tap("A", 0, "ab"); }, {0x0F800061}},
        {"F1", [] { Tap("F1"); }, {0x0180010A}},
        {"Shift+F1", [] { Press("Left Shift", KEYMOD_LSHIFT); Tap("F1", KEYMOD_LSHIFT); Release("Left Shift"); },
         {0x0183015E}},
        {"right Shift+F1", [] { Press("Right Shift", KEYMOD_RSHIFT); Tap("F1", KEYMOD_RSHIFT); },
         {0x0185015E}},
        {"Ctrl+5", [] { Press("Left Ctrl", KEYMOD_LCTRL); Tap("5", KEYMOD_LCTRL); }, {0x0198013E}},
        {"Ctrl+keypad 5", [] { Press("Left Ctrl", KEYMOD_LCTRL); Tap("Keypad 5", KEYMOD_LCTRL); }, {0x0198013E}},
        {"Ctrl+Space", [] { Press("Left Ctrl", KEYMOD_LCTRL); Tap("Space", KEYMOD_LCTRL); }, {0x01980138}},
        {"Shift+Insert", [] { Press("Left Shift", KEYMOD_LSHIFT); Tap("Insert", KEYMOD_LSHIFT); }, {0x01830148}},
        {"Ctrl+Home", [] { Press("Right Ctrl", KEYMOD_RCTRL); Tap("Home", KEYMOD_RCTRL); }, {0x01A80149}},
        {"Enter", [] { Tap("Return"); }, {0x0F80000D}},
        {"Escape", [] { Tap("Escape"); }, {0x0F80001B}},
        {"Backspace", [] { Tap("Backspace"); }, {0x0F800008}},
        {"Tab", [] { Tap("Tab"); }, {0x0F800009}},
        {"Alt+F4 reaches the windows", [] { Press("Left Alt", KEYMOD_LALT); Tap("F4", KEYMOD_LALT); }, {0x01C0010D}},
        {"Alt+X", [] { Press("Left Alt", KEYMOD_LALT); Tap("X", KEYMOD_LALT, "x"); }, {}},
        {"Alt+F10", [] { Press("Left Alt", KEYMOD_LALT); Tap("F10", KEYMOD_LALT); }, {0x01C00113}},
        {"AltGr+E",
         [] {
             // Windows reports AltGr as left Ctrl followed by right Alt, and the case pushes the
             // same pair. The text still arrives, unlike with Alt+X, and the words keep the Alt
             // bit 0x0040 but none of the Ctrl bits seen in 0x0198.
             Press("Left Ctrl", KEYMOD_LCTRL);
             Press("Right Alt", KEYMOD_LCTRL | KEYMOD_RALT);
             Tap("E", KEYMOD_LCTRL | KEYMOD_RALT, "\xE2\x82\xAC");
         },
         {0x07C000E2, 0x03C00082, 0x0BC000AC}},
        {"plain letter without text", [] { Tap("Q"); }, {}},
    };
    for (const Case &c : cases) {
        // Many cases leave a modifier pressed, so the qualifier has to be cleared before the next
        // one or it would show up in its words.
        Drain();
        c.push();
        Pump();
        EXPECT_EQ(Keys(), c.words) << c.name;
    }
}

TEST_F(MainWindow, QualifierWordFollowsPressesAndReleases)
{
    Press("Left Shift", KEYMOD_LSHIFT);
    Press("Right Shift", KEYMOD_LSHIFT | KEYMOD_RSHIFT);
    Pump();
    // 0x002 is the left Shift, 0x004 the right one, 0x001 Shift in general and 0x100 the bit set
    // by a press.
    EXPECT_EQ(GetKeyQualifier(), 0x107);
    Release("Right Shift", KEYMOD_LSHIFT);   // the other one still held: the Shift bit goes anyway
    Pump();
    // From 0x107 the release takes away 0x100, 0x004 and 0x001, which leaves the left Shift's own
    // bit.
    EXPECT_EQ(GetKeyQualifier(), 0x002);
    Press("Left Alt", KEYMOD_LALT);
    Pump();
    // The press adds 0x100 and the Alt bit 0x040 to the 0x002 that is still there.
    EXPECT_EQ(GetKeyQualifier(), 0x142);
    Release("Left Alt");
    Pump();
    EXPECT_EQ(GetKeyQualifier(), 0x002);
    Tap("F2");
    Pump();
    EXPECT_EQ(GetKeyQualifier(), 0x102) << "an ordinary release leaves bit 8";
}

TEST_F(MainWindow, NumLockTogglesTheByteAndPostsNothing)
{
    // Drain does not set the Num Lock state, so the test compares with what it finds, and the
    // second tap puts it back.
    const bool before = IsNumLockSet();
    Tap("Numlock");
    Pump();
    EXPECT_NE(IsNumLockSet(), before);
    Tap("Numlock");
    Pump();
    EXPECT_EQ(IsNumLockSet(), before);
    EXPECT_TRUE(Keys().empty());
}

TEST_F(MainWindow, MouseButtonsWheelAndDoubleClicks)
{
    // The wheel events below carry no position; their entries take 100, 50 from this motion.
    PushMotionEvent(100, 50);
    PushWheelEvent(1);
    PushWheelEvent(-1);
    PushButtonEvent(BUTTON_LEFT, true, 1, 10, 20);
    PushButtonEvent(BUTTON_LEFT, false, 1, 10, 20);
    // The third argument is the click count. With 2 the press becomes a double-click entry in
    // place of a plain down, while its release stays an ordinary up.
    PushButtonEvent(BUTTON_LEFT, true, 2, 10, 20);
    PushButtonEvent(BUTTON_LEFT, false, 2, 10, 20);
    PushButtonEvent(BUTTON_RIGHT, true, 1, 30, 40);
    PushButtonEvent(BUTTON_RIGHT, false, 1, 30, 40);
    PushButtonEvent(BUTTON_MIDDLE, true, 1, 5, 6);
    PushButtonEvent(BUTTON_MIDDLE, false, 1, 5, 6);
    Pump();
    // Eleven events give ten entries, because the motion moves the pointer without an entry of its
    // own.
    const std::vector<Mouse> expected = {
        {ACT_WHEEL_FORWARD, 100, 50}, {ACT_WHEEL_BACKWARD, 100, 50}, {ACT_LMOUSE_DOWN, 10, 20},
        {ACT_LMOUSE_UP, 10, 20}, {ACT_LMOUSE_DBL, 10, 20}, {ACT_LMOUSE_UP, 10, 20},
        {ACT_RMOUSE_DOWN, 30, 40}, {ACT_RMOUSE_UP, 30, 40}, {ACT_MMOUSE_DOWN, 5, 6}, {ACT_MMOUSE_UP, 5, 6},
    };
    EXPECT_EQ(Mice(), expected);
    int16_t x = 0;
    int16_t y = 0;
    GetPointerPosition(&x, &y);
    // Button events move the pointer as well, so it ends at the place of the last one.
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
}

TEST_F(MainWindow, FocusAndActivation)
{
    T_INTUITION_SCREEN &screen = _IntBase.screens[_IntBase.currentscreen];
    // Both keys go down before the focus arrives, and one Pump handles all three events in order.
    // The key state checked below shows that gaining focus does not clear held keys.
    Press("S");
    Press("Left Shift", KEYMOD_LSHIFT);
    PushWindowEvent(WMSG_SETFOCUS);
    Pump();
    EXPECT_EQ(_DeviceBase.active.load(), 1u);
    EXPECT_EQ(screen.mouseinactive, 0);
    EXPECT_EQ(GetKeyState(kKeyS), 0x80);
    EXPECT_TRUE(gpu::GetWindowState(_MainWindow.window).shown) << "focus shows the window";
    EXPECT_FALSE(gpu::IsPointerShown()) << "the system draws its own pointer";
    PushWindowEvent(WMSG_KILLFOCUS);
    Pump();
    EXPECT_EQ(_DeviceBase.active.load(), 0u);
    EXPECT_EQ(screen.mouseinactive, 1);
    EXPECT_TRUE(gpu::IsPointerShown()) << "the host's pointer is back";
    EXPECT_EQ(GetKeyState(kKeyS), 0);
    EXPECT_EQ(GetKeyQualifier(), 0) << "held keys are released elsewhere";
    // Focus is given back so that the minimise step starts from an active window and its change to
    // 0 means something.
    PushWindowEvent(WMSG_SETFOCUS);
    Pump();
    EXPECT_EQ(_DeviceBase.active.load(), 1u);
    EXPECT_EQ(screen.mouseinactive, 0);
    PushWindowEvent(WMSG_ACTIVATE, false);
    Pump();
    EXPECT_EQ(_DeviceBase.active.load(), 0u) << "minimised";
    PushWindowEvent(WMSG_ACTIVATE, true);
    Pump();
    EXPECT_EQ(_DeviceBase.active.load(), 1u) << "restored";
}

TEST_F(MainWindow, CloseRequestsEndTheLoopAndKeepTheWindow)
{
    const std::vector<std::pair<const char *, std::function<void()>>> requests = {
        {"close button", [] { PushWindowEvent(WMSG_CLOSE); }},
        {"quit", [] { PushQuitEvent(); }},
        {"SIGTERM", [] { std::raise(SIGTERM); }},
    };
    for (const auto &[name, request] : requests) {
        // Set again for every request, since the one before left it at 0 and the check would pass
        // without any effect.
        _MainLoop.running.store(1);
        request();
        Pump();
        EXPECT_EQ(_MainLoop.running.load(), 0u) << name;
        // A request clears the running flag but must not destroy the window, which the rest of the
        // shut-down still finds in place.
        EXPECT_NE(_MainWindow.window, nullptr) << name;
    }
}

TEST_F(MainWindow, OtherThreadsTakeNoEvent)
{
    Tap("F3");
    // Joined at once, so the other thread has finished its pumping before the ring is looked at.
    std::thread([] { Pump(); }).join();
    EXPECT_TRUE(Keys().empty());
    Pump();
    // The entry appears once the test's own thread pumps, so the other thread left the event in
    // the queue and did not swallow it.
    EXPECT_EQ(Keys(), std::vector<uint32_t>{0x0180010C});
}

TEST_F(MainWindow, WindowFollowsTheScreenMode)
{
    gpu::WindowState state = gpu::GetWindowState(_MainWindow.window);
    EXPECT_EQ(state.width, 1) << "made at 1 by 1";
    EXPECT_EQ(state.height, 1);
    gpu::SetWindowMode(_MainWindow.window, true, 320, 200, 0);
    // The state is a snapshot, so it has to be fetched again after each mode change.
    state = gpu::GetWindowState(_MainWindow.window);
    EXPECT_FALSE(state.fullscreen);
    EXPECT_EQ(state.width, 320);
    EXPECT_EQ(state.height, 200);
    // The second argument chooses a window when true and full screen when false.
    gpu::SetWindowMode(_MainWindow.window, false, 640, 480, 0);
    state = gpu::GetWindowState(_MainWindow.window);
    EXPECT_TRUE(state.fullscreen);
}

}  // namespace
