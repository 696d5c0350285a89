// Magnify on the recording back-end: the bounded block reader, the open, the magnification
// limits through keys, menu and title-bar buttons, F4, the zone clamp, when the capture runs
// (counted by the pixels-read counter), the drag, auto follow, Escape and the close.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exec/byteorder.h"
#include "intuition/menu.h"
#include "intuition/titlebar.h"
#include "platform/library.h"
#include "tools/magnify/tests/magnify_fixture.h"
#include "tools/toolshell/toolshell.h"

namespace {

using namespace magnifytest;

// Gives the window tests short ways to look at a running Magnify: its handler, the check mark of a
// menu item and a title-bar button found by its hover text. Nothing is kept between calls. Each
// helper starts again from the present window, so it stays usable after a test closes Magnify and
// opens it a second time.
class Magnify : public MagnifyTest {
protected:
    static T_MAGNIFY_HANDLER *H() { return MagnifyHandler(); }
    // False means either unchecked or not in the menu at all, so an EXPECT_FALSE on it does not
    // prove that the item exists.
    static bool Checked(uint32_t item)
    {
        t_Menu *m = FindMenuInHandler(FindMenuHandler(MagnifyWindow()), item);
        return m != nullptr && (m->flags & MENUF_CHECKED) != 0;
    }
    static t_TitleBar_Object *Button(const char *hover)
    {
        T_TITLEBAR_HANDLER *bar = FindTitleBar(MagnifyWindow());
        // The walk stops at the node without a successor and does not look at it: that node ends
        // the list and is no button. A window without a title bar gives nullptr as well.
        for (t_Node *n = bar != nullptr ? bar->objects.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
            auto *o = reinterpret_cast<t_TitleBar_Object *>(n);
            if (o->hover != nullptr && std::string(o->hover) == hover) {
                return o;
            }
        }
        return nullptr;
    }
    // A click on a title-bar button as the player gives it: press, release over it.
    static void ClickButton(const char *hover)
    {
        t_TitleBar_Object *o = Button(hover);
        // A fatal assertion leaves only this helper, not the test that called it. The test runs on
        // and its next check of the magnification then fails too.
        ASSERT_NE(o, nullptr) << hover;
        // A width of 0 means the button has no place yet and a click would miss it, which is why
        // the test using it runs a frame after the open.
        ASSERT_GT(o->area.w, 0) << hover << " laid out";
        const int16_t x = int16_t(o->area.x + o->area.w / 2), y = int16_t(o->area.y + o->area.h / 2);
        Mouse(ACT_LMOUSE_DOWN, x, y);
        Mouse(ACT_LMOUSE_UP, x, y);
    }
};

// One row of the reader's table: the bytes given, whether they are accepted, and the values
// expected afterwards. These are checked for refused blocks too.
struct ReadCase {
    std::vector<uint8_t> block;
    bool read;
    uint16_t x, y, magnification;
    const char *why;
};

// Takes the block by value and returns the changed copy, so the shared good block stays as it was
// and calls can be nested to patch two fields.
std::vector<uint8_t> With16(std::vector<uint8_t> b, size_t at, uint16_t v)
{
    PutLe16(b.data() + at, v);
    return b;
}

TEST(MagnifyBlock, IsReadOnlyWhole20ByteBlocksWithTheMagnificationClamped)
{
    std::vector<uint8_t> good(MAGNIFY_BLOCK_SIZE);
    WriteMagnifyBlock(good.data(), T_MAGNIFY_CONFIG{10, 20, 4, MAGNIFY_GRID});
    // One byte too few and one too many: both must be refused, as the length has to match exactly.
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1), longer = good;
    longer.push_back(0);
    const ReadCase cases[] = {
        {good, true, 10, 20, 4, "a stored block"},
        {shorter, false, 0, 0, 2, "19 bytes"},
        {longer, false, 0, 0, 2, "21 bytes"},
        {{}, false, 0, 0, 2, "no bytes"},
        {With16(good, 16, 0), false, 0, 0, 2, "no mark: a cleared block"},
        {With16(good, 4, 0), true, 10, 20, 2, "magnification 0"},
        {With16(good, 4, 1), true, 10, 20, 2, "magnification 1"},
        {With16(good, 4, 21), true, 10, 20, 20, "magnification 21"},
        {With16(good, 4, 65535), true, 10, 20, 20, "magnification 65535"},
        {With16(With16(good, 0, 65535), 2, 65535), true, 65535, 65535, 4, "x and y of 65535: clamped by the pass"},
    };
    for (const ReadCase &c : cases) {
        // The start values 1, 1 and 9 are expected by no row. A refused block must therefore have
        // its 0, 0, 2 written by the reader; leaving the output untouched would fail.
        T_MAGNIFY_CONFIG out{1, 1, 9, 9};
        // A copy of exactly the block's size, so that a read past it shows under the sanitizer.
        std::vector<uint8_t> exact(c.block);
        // An empty vector may return some pointer that is not null, so the row without bytes
        // passes nullptr explicitly, together with size 0.
        EXPECT_EQ(ReadMagnifyBlock(exact.empty() ? nullptr : exact.data(), exact.size(), &out), c.read) << c.why;
        EXPECT_EQ(out.x, c.x) << c.why;
        EXPECT_EQ(out.y, c.y) << c.why;
        EXPECT_EQ(out.magnification, c.magnification) << c.why;
    }
    // The written block: the two run-time slots 0, the mark at 16.
    EXPECT_EQ(Le32(good.data() + 8), 0u);
    EXPECT_EQ(Le32(good.data() + 12), 0u);
    EXPECT_EQ(Le16(good.data() + 16), MAGNIFY_BLOCK_MARK);
}

TEST(MagnifyZone, StaysWholeOnTheScreenAndNeverGoesNegative)
{
    // The coordinates are 32 bits wide because the rows need both negative values and 65535, the
    // largest a stored block can hold.
    const struct {
        int32_t x, y, w, h, wantx, wanty;
        const char *why;
    } cases[] = {
        {100, 100, 50, 40, 100, 100, "inside"},
        {630, 470, 50, 40, 590, 440, "near the bottom-right corner"},
        {65535, 65535, 50, 40, 590, 440, "far outside"},
        {-20, -5, 50, 40, 0, 0, "above and left"},
        {300, 300, 700, 500, 0, 0, "a zone larger than the screen"},
    };
    for (const auto &c : cases) {
        int32_t x = c.x, y = c.y;
        // The largest start is the screen less the zone: 640 - 50 = 590 and 480 - 40 = 440. For
        // the zone of 700 that gives -60, and the lower limit of 0 has to win.
        ClampMagnifyZone(&x, &y, c.w, c.h, 640, 480);
        EXPECT_EQ(x, c.wantx) << c.why;
        EXPECT_EQ(y, c.wanty) << c.why;
    }
}

TEST_F(Magnify, OpensWithItsWindowHandlerTitleAndMarks)
{
    t_Window *w = OpenMagnify();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(FindAppWindow("Magnify"), w);
    // Only the bits Magnify asks for are compared, since the window may carry other flags too.
    EXPECT_EQ(w->flags & MAGNIFY_WINDOW_FLAGS, MAGNIFY_WINDOW_FLAGS);
    EXPECT_EQ(w->mask, MAGNIFY_MASK);
    ASSERT_NE(H(), nullptr);
    EXPECT_EQ(std::string(H()->handler.node.name), "magnify");
    EXPECT_EQ(H()->handler.node.pri, 0);
    EXPECT_EQ(H()->magnification, 2);
    ASSERT_NE(w->subtitle, nullptr);
    EXPECT_EQ(std::string(w->subtitle), "*2");
    EXPECT_TRUE(Checked(MAGNIFY_REFRESH_ITEM)) << "the default options: always refresh";
    EXPECT_FALSE(Checked(MAGNIFY_FOLLOW_ITEM));
    EXPECT_NE(Button("Zoom Out"), nullptr);
    EXPECT_NE(Button("Zoom In"), nullptr);
    // The menus of the table, the About item among them.
    for (uint32_t item : {0xE000u, 0xE001u, 0xE002u, 0xE003u, 256u, 513u, 514u, 515u, 516u, 517u, 518u, 521u, 2816u}) {
        EXPECT_NE(FindMenuInHandler(FindMenuHandler(w), item), nullptr) << item;
    }
    // The menu message goes straight to the window, without the mouse. The keyboard window must
    // then be found among the children of Magnify.
    SendWindowMessage(w, MAGNIFY_KEYBOARD, APP_MENU_MESSAGE, nullptr);
    EXPECT_NE(FindWindowInTree(&w->children, KEYBOARD_WINDOW_NAME), nullptr);
    EXPECT_EQ(Start("Magnify"), nullptr) << "the open Magnify is activated instead";
    EXPECT_EQ(States("Magnify"), 1u);
}

TEST_F(Magnify, TheMagnificationStaysFrom2To20ByKeysMenuAndTitleButtons)
{
    OpenMagnify();
    RunFrame();
    const struct {
        // Each way takes a direction, -1 or 1, so that the same limit checks run over keys, menu
        // and title buttons.
        const char *how;
        std::function<void(int)> step;
    } ways[] = {
        {"keys", [](int d) { Key(d < 0 ? '-' : '+'); }},
        {"menu", [](int d) {
             SendWindowMessage(MagnifyWindow(), d < 0 ? MAGNIFY_DECREASE : MAGNIFY_INCREASE, APP_MENU_MESSAGE, nullptr);
         }},
        {"title buttons", [](int d) { ClickButton(d < 0 ? "Zoom Out" : "Zoom In"); }},
    };
    // No frame may run between this message and the check of madew, as the next pass makes the
    // rasters again.
    SendWindowMessage(MagnifyWindow(), MAGNIFY_INCREASE, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(H()->madew, 0) << "the rasters are made again at the next pass";
    for (const auto &way : ways) {
        // Brings each way back to the same start. The one before it leaves 20 behind, and the
        // first finds the 3 from the message above.
        while (H()->magnification > 2) {
            SendWindowMessage(MagnifyWindow(), MAGNIFY_DECREASE, APP_MENU_MESSAGE, nullptr);
        }
        way.step(-1);
        EXPECT_EQ(H()->magnification, 2) << way.how << ": 2 stays 2";
        way.step(1);
        EXPECT_EQ(H()->magnification, 3) << way.how;
        EXPECT_EQ(std::string(MagnifyWindow()->subtitle), "*3") << way.how;
        // From 3, 17 steps reach 20, so the last three of these 20 steps push against the upper
        // limit.
        for (int i = 0; i < 20; i++) {
            way.step(1);
        }
        EXPECT_EQ(H()->magnification, 20) << way.how << ": 20 stays 20";
        EXPECT_EQ(std::string(MagnifyWindow()->subtitle), "*20") << way.how;
    }
    // The title button acts on its release only.
    t_TitleBar_Object *out = Button("Zoom Out");
    const int16_t x = int16_t(out->area.x + out->area.w / 2), y = int16_t(out->area.y + out->area.h / 2);
    Mouse(ACT_LMOUSE_DOWN, x, y);
    EXPECT_EQ(H()->magnification, 20) << "pressed, not released";
    Mouse(ACT_LMOUSE_UP, x, y);
    EXPECT_EQ(H()->magnification, 19);
}

TEST_F(Magnify, F4ClosesAndTheBlockIsWrittenBack)
{
    // The block starts with the grid on and always refresh off, so the two keys below change both
    // options in opposite directions.
    Store(Block(40, 50, 6, MAGNIFY_GRID));
    OpenMagnify();
    EXPECT_EQ(H()->magnification, 6);
    EXPECT_TRUE(Checked(MAGNIFY_GRID_ITEM));
    Key(ToolKeyF(3));   // the grid off
    Key(ToolKeyF(1));   // always refresh on
    // The handler is gone after this key, so the remaining checks read the stored block instead.
    Key(ToolKeyF(4));   // "Exit", registered before "Hide title"
    EXPECT_EQ(MagnifyWindow(), nullptr) << "F4 closes";
    const std::vector<uint8_t> b = Stored();
    ASSERT_EQ(b.size(), MAGNIFY_BLOCK_SIZE);
    EXPECT_EQ(Le16(b.data() + 4), 6);
    // Compared as a whole and not bit by bit: this shows that the refresh option was added and the
    // grid option taken away.
    EXPECT_EQ(Le16(b.data() + 6), MAGNIFY_ALWAYS_REFRESH);
    EXPECT_EQ(Le32(b.data() + 8), 0u);
    EXPECT_EQ(Le32(b.data() + 12), 0u);
    EXPECT_EQ(Le16(b.data() + 16), MAGNIFY_BLOCK_MARK);
}

TEST_F(Magnify, AStoredBlockOutOfRangeIsClampedAndAShortOneGivesTheDefaults)
{
    const struct {
        std::vector<uint8_t> block;
        uint16_t want;
        const char *why;
    } cases[] = {
        {Block(0, 0, 0, 0), 2, "0 gives 2"},
        {Block(0, 0, 21, 0), 20, "21 gives 20"},
        {std::vector<uint8_t>(19, 7), 2, "19 bytes: the defaults"},
    };
    for (const auto &c : cases) {
        Store(c.block);
        OpenMagnify();
        ASSERT_NE(H(), nullptr) << c.why;
        EXPECT_EQ(H()->magnification, c.want) << c.why;
        // The capture raster is checked only after a frame, because the pass makes it.
        RunFrame();
        EXPECT_NE(H()->capture.data, nullptr) << c.why;
        // Closing writes a block of full size even where a short one was stored. It also lets the
        // next row open afresh; an open Magnify would only be activated.
        SendWindowMessage(MagnifyWindow(), 0, ACT_TERMINATE, nullptr);
        EXPECT_EQ(Stored().size(), MAGNIFY_BLOCK_SIZE) << c.why;
    }
}

TEST_F(Magnify, TheZoneIsPushedBackOntoTheScreen)
{
    Store(Block(65535, 65535, 4, 0));
    t_Window *w = OpenMagnify(20, 20, 200, 150);
    RunFrame();
    // The clamp goes by the zone the user area shows, its size divided by 4, and not by the
    // capture raster, which is rounded up and a step larger.
    const int32_t zonew = w->user.w / 4, zoneh = w->user.h / 4;
    EXPECT_EQ(H()->x, 640 - zonew);
    EXPECT_EQ(H()->y, 480 - zoneh);
    // A zone larger than the screen starts at 0: the window wider than 640 / 2 at x2.
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    Store(Block(500, 400, 2, 0));
    OpenMagnify(0, 0, 640, 480);
    SizeWindow(MagnifyWindow(), 2000, 1400);
    RunFrame();
    // The exact 0 is asked for only if the window really grew past 1280 pixels inside, where 1280
    // / 2 fills the screen's 640. Otherwise only the lower limit is checked.
    if (MagnifyWindow()->user.w / 2 > 640) {
        EXPECT_EQ(H()->x, 0);
    }
    EXPECT_GE(H()->x, 0);
    EXPECT_GE(H()->y, 0);
}

TEST_F(Magnify, WithoutRefreshOrFollowTheCaptureRunsOnlyAfterAChange)
{
    // Options of 0 are stored on purpose: the default is always refresh, which would capture in
    // every frame and hide what this test looks for.
    Store(Block(10, 10, 3, 0));
    t_Window *w = OpenMagnify(300, 200, 200, 150);
    RunFrame();
    EXPECT_GT(PixelsRead(), 0u) << "the first pass";
    RunFrame();
    // Follows a count above 0, so the checks rely on a counter that does not carry over from one
    // frame to the next.
    EXPECT_EQ(PixelsRead(), 0u) << "nothing changed";
    MoveTo(100, 100);
    EXPECT_EQ(PixelsRead(), 0u) << "a pointer move without the button";
    SizeWindow(w, 220, 160);
    RunFrame();
    EXPECT_GT(PixelsRead(), 0u) << "after a resize";
    RunFrame();
    EXPECT_EQ(PixelsRead(), 0u);
    SendWindowMessage(w, MAGNIFY_INCREASE, APP_MENU_MESSAGE, nullptr);
    RunFrame();
    EXPECT_GT(PixelsRead(), 0u) << "after a magnification change";
    RunFrame();
    EXPECT_EQ(PixelsRead(), 0u);
    // A drag: the left button pressed in the user area, the pointer moved while it is held.
    const int16_t x = int16_t(w->user.x + 20), y = int16_t(w->user.y + 20);
    Mouse(ACT_LMOUSE_DOWN, x, y);
    MoveTo(int16_t(x - 150), int16_t(y - 100));
    EXPECT_GT(PixelsRead(), 0u) << "dragged";
    // The zone is centred on the pointer, so half of the capture raster is taken off, in whole
    // pixels.
    EXPECT_EQ(H()->x, x - 150 - H()->capture.width / 2);
    EXPECT_EQ(H()->y, y - 100 - H()->capture.height / 2);
    Mouse(ACT_LMOUSE_UP, int16_t(x - 150), int16_t(y - 100));
    RunFrame();
    MoveTo(int16_t(x - 50), int16_t(y - 50));
    EXPECT_EQ(PixelsRead(), 0u) << "released: the zone stays";
    // Still the place where the button was let go, not the later pointer position.
    EXPECT_EQ(H()->x, x - 150 - H()->capture.width / 2);
    // Always refresh captures every frame.
    Key(ToolKeyF(1));
    RunFrame();
    EXPECT_GT(PixelsRead(), 0u);
    RunFrame();
    EXPECT_GT(PixelsRead(), 0u);
}

TEST_F(Magnify, AutoFollowCentresTheZoneOnThePointer)
{
    Store(Block(0, 0, 2, MAGNIFY_AUTO_FOLLOW));
    OpenMagnify(400, 300, 200, 150);
    RunFrame();
    // Read after the first frame, when the rasters exist. A width of 0 would make the centring
    // checks below meaningless, hence the assertion.
    const int32_t cw = H()->capture.width, ch = H()->capture.height;
    ASSERT_GT(cw, 0);
    // The points lie outside the window, so following does not depend on the pointer being over
    // Magnify. They are also far enough from the screen's edges that the clamp does not interfere:
    // half a zone is about 50 wide here.
    for (const auto &p : {std::pair<int16_t, int16_t>{150, 120}, {200, 100}, {250, 240}}) {
        MoveTo(p.first, p.second);
        EXPECT_EQ(H()->x, p.first - cw / 2);
        EXPECT_EQ(H()->y, p.second - ch / 2);
        EXPECT_GT(PixelsRead(), 0u) << "moved: captured";
    }
    RunFrame();
    EXPECT_EQ(PixelsRead(), 0u) << "still: no capture";
}

TEST_F(Magnify, HideTitleAndEscapeBringsItBackAndSendsTheWindowBack)
{
    Store(Block(0, 0, 2, MAGNIFY_NO_TITLE));
    t_Window *w = OpenMagnify();
    T_TITLEBAR_HANDLER *bar = FindTitleBar(w);
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(bar->flags & TBF_HIDDEN, 0u) << "option 4 hides the title at the open";
    EXPECT_TRUE(Checked(MAGNIFY_HIDE_TITLE));
    T_KEY_MSG escape{TOOL_KEY_ESCAPE, 0};
    // The 1 says the key was used. After it the bar's flag, the menu's check mark and the option
    // bit must agree, which the next three checks cover one by one.
    EXPECT_EQ(SendWindowMessage(w, 0, ACT_KEY, &escape), 1u);
    EXPECT_EQ(bar->flags & TBF_HIDDEN, 0u);
    EXPECT_FALSE(Checked(MAGNIFY_HIDE_TITLE));
    EXPECT_EQ(H()->options & MAGNIFY_NO_TITLE, 0);
    SendWindowMessage(w, MAGNIFY_HIDE_TITLE, APP_MENU_MESSAGE, nullptr);
    EXPECT_NE(bar->flags & TBF_HIDDEN, 0u);
    EXPECT_TRUE(Checked(MAGNIFY_HIDE_TITLE));
}

// The plug-in build: one export, opened beside the built-in, its rasters sized to the window.
TEST_F(Magnify, ThePluginBuildOpensBesideTheBuiltInWithRastersOfTheWindowsSize)
{
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(platform::ListLibraryFunctions(ZVX_MAGNIFY_PLUGIN, &names, &error)) << error;
    // The whole list is compared, so any further export from the plug-in fails here.
    EXPECT_EQ(names, std::vector<std::string>{"Dll_OpenMagnifyWindow"});
    platform::Library *library = platform::OpenLibrary(ZVX_MAGNIFY_PLUGIN, &error);
    ASSERT_NE(library, nullptr) << error;
    auto open = reinterpret_cast<t_ApplicationOpen>(platform::LibraryFunction(library, "Dll_OpenMagnifyWindow"));
    ASSERT_NE(open, nullptr);
    // Registered under a name of its own, so that Start opens the plug-in and does not activate
    // the built-in Magnify.
    RegisterSessionApplication(AddApplication("Magnify Plug-in", open, "AppMagnifyIcons"));
    // Both windows start from this one block, hence the 3 in the sums for each of them.
    Store(Block(0, 0, 3, 0));
    t_Window *builtin = OpenMagnify(20, 20, 200, 150);
    t_Window *plugin = Start("Magnify Plug-in", 300, 200, 200, 150);
    ASSERT_TRUE(IsWindow(plugin));
    EXPECT_NE(plugin, builtin);
    RunFrame();
    const auto *ours = MagnifyHandler();
    // MagnifyHandler() finds the built-in only, so the plug-in's handler is taken from its window.
    const auto *theirs = static_cast<const T_MAGNIFY_HANDLER *>(plugin->appdata);
    ASSERT_NE(theirs, nullptr);
    const int16_t w = plugin->user.w, h = plugin->user.h;
    EXPECT_EQ(theirs->capture.width, w / 3);
    EXPECT_EQ(theirs->capture.height, h / 3);
    EXPECT_EQ(theirs->enlarged.width, w);
    EXPECT_EQ(theirs->enlarged.height, h);
    // The built-in rounds up to whole steps and one step more.
    const int16_t bw = builtin->user.w;
    // With a user area 200 wide: 202 / 3 * 3 = 201, plus 3 is 204, so the capture is 68 wide and
    // the enlarged raster 204. The plug-in would have 66 and 200.
    EXPECT_EQ(ours->capture.width, ((bw + 2) / 3 * 3 + 3) / 3);
    EXPECT_EQ(ours->enlarged.width, ours->capture.width * 3);
    SendWindowMessage(plugin, 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(MagnifyWindow(), builtin);
}

}  // namespace
