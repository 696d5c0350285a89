// The windowing base: the defaults, the start and its refusal, the screen limits and the
// window clip, the screen swap and its lost device, the messages along the handler lists,
// file extensions and the small utilities.
#include <string>
#include <vector>
#include "harness.h"
#include "limner/colour.h"

using namespace inttest;

namespace {

// ---- defaults and utilities (no system needed) -----------------------------------------------

TEST(IntuitionPrefs, DefaultsAreTheBuiltInOnes)
{
    // The record starts out filled with 0xA5 bytes, so a field that the defaults fail to write
    // shows up as a wrong number instead of passing by luck.
    T_INTUITION_PREFS p;
    std::memset(&p, 0xA5, sizeof(p));
    // The font scale lives outside the record, in _FontBase. Setting it to 3 first means the check
    // for 1 below can pass only if the defaults call resets it.
    SetFontScale(3.0f);
    InitDefaultIntuitionPrefs(&p);
    struct Case { uint32_t got, want; const char *why; };
    // The table copies the fields as it is built, so it has to come after
    // InitDefaultIntuitionPrefs.
    const Case cases[] = {
        {p.KEY_DELAY, 500, "first key repeat"},
        {p.KEY_REPEAT, 200, "repeat interval"},
        {p.TITLEBAR_HEIGHT, 14, "title bar"},
        {p.BORDER_WIDTH, 4, "border"},
        {p.SCROLLBAR_WIDTH, 16, "scroll bar"},
        {p.HOVER_DELAY, 500, "hover"},
        {p.DBL_CLICK, 500, "double click"},
        {p.STICKY_DISTANCE, 4, "snapping"},
        {p.READING_SPEED, 200, "reading speed"},
        {p.VIDEO_SYNC, 0, "no video sync"},
        {p.word7200, 7200, "the word nothing reads"},
        {p.colours.DESKTOP, 0xFF008080, "the desktop (0, 128, 128)"},
        {p.colours.WORK_AREA, 0xFFFFF8EF, "the work area"},
        {p.colours.TITLE_ACTIVE, 0xFF00007F, "the active title"},
        {p.colours.HOVER_TEXT, 0xFF000000, "the hover text, before the desktop in the record"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.want) << c.why;
    }
    EXPECT_EQ(p.GLOBAL_SCALE, 1.0f);
    EXPECT_EQ(_FontBase.scale, 1.0f) << "the font scale goes back to 1 with the defaults";
    // With the 0xA5 fill these pointers would not be null, so null proves that they were written.
    EXPECT_EQ(p.MENU_FONT, nullptr);
    EXPECT_EQ(p.iconbank, nullptr);
}

TEST(IntuitionUtilities, BoundValueKeepsThePositionInView)
{
    struct Case { int32_t pos, top, bottom, margin, want; const char *why; };
    // The view runs from 10 to 20 with a margin of 2, and the result is the new top. Position 5
    // gives 5 - 2 = 3, and 1 - 2 = -1 is raised to 0. Position 9 gives 10 - 2 = 8, not 9 - 2 = 7.
    // Position 25 gives 25 + 2 - 10 = 17, which keeps the view 10 high.
    const Case cases[] = {
        {5, 10, 20, 2, 3, "above: the margin before the position"},
        {1, 10, 20, 2, 0, "above the start: never negative"},
        {9, 10, 20, 2, 8, "just above: the top less the margin"},
        {25, 10, 20, 2, 17, "below: the position ends the view with the margin"},
        {15, 10, 20, 2, 10, "inside: the top stays"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BoundValue(c.pos, c.top, c.bottom, c.margin), c.want) << c.why;
    }
}

TEST(IntuitionUtilities, ClampsAndFlagsFromMasks)
{
    // The three calls take a value above, below and inside its range. Each clamp works in place
    // through the pointer.
    float f = 5.0f;
    ClampFloat(&f, 0.0f, 1.0f);
    EXPECT_EQ(f, 1.0f);
    int16_t s = -7;
    ClampShort(&s, -3, 3);
    EXPECT_EQ(s, -3);
    int32_t l = 12;
    ClampLong(&l, 0, 100);
    EXPECT_EQ(l, 12);

    struct Case { uint16_t flags; uint16_t bit; uint32_t value, mask; uint16_t after; bool result; const char *why; };
    // The bit is set when value & mask equals the mask, and is cleared otherwise. In the second
    // case 0x1 & 0x3 is 0x1, so 0x0005 loses bit 0x4 and keeps 0x0001. The empty mask needs a rule
    // of its own, because 0xFF & 0 equals the mask 0 and would otherwise count as a match.
    const Case cases[] = {
        {0x0000, 0x4, 0x3, 0x3, 0x0004, true, "all mask bits set"},
        {0x0005, 0x4, 0x1, 0x3, 0x0001, false, "one mask bit missing clears the bit"},
        {0x0004, 0x4, 0xFF, 0x0, 0x0000, false, "an empty mask never sets"},
    };
    for (const Case &c : cases) {
        uint16_t flags = c.flags;
        EXPECT_EQ(SetFlagFromMask(&flags, c.bit, c.value, c.mask), c.result) << c.why;
        EXPECT_EQ(flags, c.after) << c.why;
    }
}

TEST(IntuitionUtilities, TheScreenSaverCounterIsClearedOnlyByName)
{
    struct Case { const char *name; uint32_t after; const char *why; };
    const Case cases[] = {
        {"screen saver", 0, "names match whatever the case"},
        {"Screen Saverx", 900, "another handler's fields are not touched"},
    };
    for (const Case &c : cases) {
        T_SCREENSAVER_HANDLER h{};
        // The node holds just a pointer to the name, so this string has to live until the call is
        // done.
        std::string name = c.name;
        h.handler.node.name = name.data();
        h.idle = 900;
        ResetScreenSaverTimer(&h.handler);
        EXPECT_EQ(h.idle, c.after) << c.why;
    }
    // A null handler has to be accepted. There is no result to compare, so the test passes by
    // getting past this line.
    ResetScreenSaverTimer(nullptr);
}

// ---- the start ---------------------------------------------------------------------------------

class IntuitionStart : public SystemTest {};

TEST_F(IntuitionStart, MoreScreensThanAdaptersIsRefusedAndLeavesNothing)
{
    StartExecAndLimner(gpu::Backend::Recording);
    T_INTUITION_INIT init = ProgramStartRecord(2);
    log.clear();
    log.reserve(16);   // the log's own memory is the exec module's too
    // Both figures are taken after the start record is made, so a difference afterwards comes from
    // InitIntuition itself.
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    const uint32_t lists = CountListEntries(&_ExecBase.anchor);
    EXPECT_FALSE(InitIntuition(&init));
    EXPECT_EQ(AvailableMem(MEMTYPE_MAIN), before) << "the extension list and the region table are freed";
    EXPECT_EQ(CountListEntries(&_ExecBase.anchor), lists) << "no list left in the anchor";
    // The streamed log.front() is evaluated only when the check fails, that is when the log has an
    // entry, so it is not reached on an empty log.
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(IntuitionStart, StartsInOrderAndRemovesWhatItOpened)
{
    Start(gpu::Backend::Recording, 800, 600);
    EXPECT_TRUE(Logged("InitIntuition Allocated "));
    const T_INTUITION_SCREEN &s = _IntBase.screens[0];
    EXPECT_EQ(_IntBase.screencount, 1);
    // The display list is the first screen's own handler list reached by pointer, not a copy, so
    // handlers added through either one are seen by both.
    EXPECT_EQ(_IntBase.displaylist, &s.displayhandlers);
    EXPECT_EQ(s.desc.width, 800);
    EXPECT_EQ(s.desc.height, 600);
    EXPECT_EQ(ScreenMaxX, 800);
    EXPECT_EQ(ScreenMaxY, 600);
    EXPECT_EQ(_IntBase.controlenabled, 1u);
    EXPECT_STREQ(_IntBase.controllist.node.name, "ControlHandlers");
    EXPECT_STREQ(s.displayhandlers.node.name, "DisplayHandlers");
    ASSERT_NE(_IntBase.keyring, nullptr);
    EXPECT_EQ(_IntBase.keyring->count, KEY_RING_ENTRIES);
    EXPECT_EQ(_IntBase.keyring->entrysize, sizeof(T_KEY_MSG));
    ASSERT_NE(_IntBase.mousering, nullptr);
    EXPECT_EQ(_IntBase.mousering->count, MOUSE_RING_ENTRIES);
    EXPECT_NE(FindNode(_IntBase.cliptypes.head, "Text"), nullptr);
    EXPECT_EQ(_IntBase.prefs.KEY_DELAY, 500) << "no preferences given: the defaults";
    T_FONT *font = _IntBase.prefs.GADGET_FONT;
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, _IntBase.prefs.MENU_FONT) << "one font, shared and counted";
    // One font record is held four times. The removal has to release it as often, or the font list
    // checked further down would not be empty.
    EXPECT_EQ(font->resource.usecount, 4u);

    // Emptied so that entry 0 is the first line the removal writes, not one left from the start.
    log.clear();
    RemoveIntuition();
    EXPECT_EQ(log.at(0), "Intuition: Removing...");
    EXPECT_EQ(_IntBase.prefs.GADGET_FONT, nullptr);
    EXPECT_EQ(_IntBase.prefs.iconbank, nullptr);
    EXPECT_EQ(_IntBase.keyring, nullptr);
    EXPECT_TRUE(IsListEmpty(&_FontBase.fonts)) << "every open balanced by a release";
    EXPECT_TRUE(IsListEmpty(&_LimnerBase.display->banks));
    EXPECT_EQ(CountMTextFields(&MsgBoxTexts), 0u);
    // The handler lists outlive the removal: the shut-down deletes their handlers.
    EXPECT_FALSE(IsListEmpty(&_IntBase.screens[0].displayhandlers));
    // Puts null font and icon bank pointers back into the preferences, so the second removal meets
    // a record that holds nothing.
    InitDefaultIntuitionPrefs(&_IntBase.prefs);
    EXPECT_NO_FATAL_FAILURE(RemoveIntuition()) << "a second removal finds nothing to release";
}

TEST_F(IntuitionStart, GivenPreferencesAreCopiedButTheFontsAreOpenedAnew)
{
    StartExecAndLimner(gpu::Backend::Recording);
    T_INTUITION_PREFS prefs;
    InitDefaultIntuitionPrefs(&prefs);
    prefs.TITLEBAR_HEIGHT = 20;
    // A made-up address that must not be used as a font. If the start took the pointer over with
    // the other fields, the null check below would fail.
    prefs.MENU_FONT = reinterpret_cast<T_FONT *>(uintptr_t(0x10));
    T_INTUITION_INIT init = ProgramStartRecord();
    init.prefs = &prefs;
    // A menu font that cannot be opened does not make the start fail: InitIntuition still answers
    // true and the title font is opened all the same.
    init.menufont = "No such font";
    ASSERT_TRUE(InitIntuition(&init));
    Started();
    EXPECT_EQ(_IntBase.prefs.TITLEBAR_HEIGHT, 20);
    EXPECT_EQ(_IntBase.prefs.MENU_FONT, nullptr) << "a font that cannot be opened leaves null";
    EXPECT_NE(_IntBase.prefs.TITLE_FONT, nullptr);
}

// One message as a listening handler received it. The word is copied out of the message block, so
// the record stays valid once the block is gone.
struct Heard {
    std::string handler;
    uint32_t command;
    uintptr_t word;
};
// Shared by the tests that listen. They clear it themselves right before the send they want to
// count.
std::vector<Heard> heard;

// A handler that notes what it is sent and answers 0. In the list order test below, the next
// handler in the list still hears the message after that answer.
uintptr_t Listen(t_Handler *h, uint32_t command, T_HANDLER_BLOCK *block)
{
    const auto *word = reinterpret_cast<const uintptr_t *>(block);
    // The reconstruct message is read as 32 bits and the others as a pointer-sized word. Reading
    // the wider word for a reconstruct would mix in the bytes after the value on a 64-bit build,
    // and the comparison with 0 could fail.
    heard.push_back({h->node.name, command, command == ICMD_RECONSTRUCT ? *reinterpret_cast<const uint32_t *>(word) : *word});
    return 0;
}

TEST_F(IntuitionStart, AScreenModeChangeReopensAndTellsTheDisplayList)
{
    StartExecAndLimner(gpu::Backend::Recording, devicetest::StandardAdapter());
    T_INTUITION_INIT init = ProgramStartRecord();
    init.screens[0].mode = FindDeviceMode("640x480x32", 0, 0);
    ASSERT_TRUE(InitIntuition(&init));
    Started();
    // Dithering is off at first, so the value 2 at the end can only come from the mode change.
    EXPECT_EQ(Dev()->GetRenderState(gpu::RS_DITHERENABLE), 0u);
    NewHandler(_IntBase.displaylist, Listen, nullptr, "listener", 0, sizeof(t_Handler), 0);
    // Drops anything heard while the handler was being added, so the count of one covers the mode
    // change alone.
    heard.clear();

    // Starts from the description the screen was opened with, so just the mode and the flags
    // differ.
    T_SCREEN_DESC desc = init.screens[0];
    desc.mode = FindDeviceMode("1024x768x32", 0, 0);
    desc.flags = SCREENF_DITHER;
    ApplyScreenModeChange(&desc);
    EXPECT_EQ(ScreenMaxX, 1024);
    EXPECT_EQ(ScreenMaxY, 768);
    EXPECT_EQ(_IntBase.screens[0].desc.width, 1024) << "the screen's size follows the display";
    // The requested flags reach the device, as the render state below shows, but the stored flags
    // keep the value from the start. Code that reads desc.flags after a mode change does not see
    // the new request.
    EXPECT_EQ(_IntBase.screens[0].desc.flags, 0u) << "the description itself is not copied";
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].command, ICMD_PREFS_CHANGED);
    EXPECT_EQ(heard[0].word, reinterpret_cast<uintptr_t>(_IntBase.displaylist));
    EXPECT_EQ(Dev()->GetRenderState(gpu::RS_DITHERENABLE), 2u) << "dithering from the flags";
}

// ---- limits and clipping ------------------------------------------------------------------------

class IntuitionClip : public SystemTest {
protected:
    // The expected clips and limits in these tests are written out for this size of 1024 x 768, so
    // changing it means changing their numbers.
    void SetUp() override { Start(gpu::Backend::Recording, 1024, 768); }
    // Returns the clip that drawing uses at the moment, as left, top, right, bottom. V puts a
    // stored T_RECT in the same order, so both kinds can be compared with one literal and printed
    // whole on failure.
    static std::vector<int16_t> DrawingClip()
    {
        int16_t c[4];
        GetClip(c);
        return {c[0], c[1], c[2], c[3]};
    }
    static std::vector<int16_t> V(const T_RECT &r) { return {r.x1, r.y1, r.x2, r.y2}; }
};

TEST_F(IntuitionClip, TheWindowClipStaysInsideTheLimits)
{
    using C = std::vector<int16_t>;
    // Each corner is clamped by itself: -10 becomes 0, and 5000 becomes 1024 across and 768 down.
    ClipWindow(-10, -10, 5000, 5000);
    EXPECT_EQ(V(_WindowClips.window), (C{0, 0, 1024, 768})) << "clamped into the screen";
    EXPECT_EQ(DrawingClip(), (C{0, 0, 1024, 768}));

    ClipWindow(100, 100, 300, 200);
    // The intersection takes the larger left and top and the smaller right and bottom: max(100,
    // 150) = 150, max(100, 50) = 100, min(300, 250) = 250, min(200, 150) = 150.
    ClipInsideWindow(150, 50, 250, 150);
    EXPECT_EQ(V(_WindowClips.current), (C{150, 100, 250, 150})) << "the intersection";
    EXPECT_EQ(V(_WindowClips.window), (C{100, 100, 300, 200})) << "the window clip is kept";
    // This one is a position with a size, so it reaches to 340 and 240 and is cut to 300 and 200.
    // It is cut against the window clip, not against the current clip of the call before: that one
    // ended at 250 and would leave nothing.
    T_RPOS r = {290, 190, 50, 50};
    ClipRposInsideWindow(&r);
    EXPECT_EQ(DrawingClip(), (C{290, 190, 300, 200}));

    ClipInsideWindow(400, 300, 500, 400);
    const C empty = DrawingClip();
    // An empty clip may have zero size or crossed corners, and the check accepts both. It wants
    // both axes to be empty, since the rectangle lies outside the window across as well as down.
    EXPECT_TRUE(empty[2] <= empty[0] && empty[3] <= empty[1]) << "outside: an empty clip";
    // Sends off what was queued before, so the records read below belong to the one rectangle.
    FlushDrawBuffers();
    DrawRectangle(400, 300, 50, 50, 0xFFFFFFFF);
    // The loop also passes when nothing was queued at all, which is just as good a result for an
    // empty clip.
    for (const Recorded &r : RecordQueued()) {
        EXPECT_TRUE(r.w == 0 || r.h == 0) << "nothing draws through an empty clip";
    }
    FlushDrawBuffers();

    // The current clip is still empty here while the window clip is 100, 100, 300, 200. The
    // restore brings back the window clip and makes it the drawing clip too, so the empty inner
    // clip does not return.
    SaveWindowClip();
    ClipWindow(0, 0, 10, 10);
    RestoreWindowClip();
    EXPECT_EQ(V(_WindowClips.window), (C{100, 100, 300, 200})) << "the saved clip is back";
    EXPECT_EQ(DrawingClip(), (C{100, 100, 300, 200}));

    SetClipFullScreen();
    EXPECT_EQ(DrawingClip(), (C{0, 0, 1024, 768}));
    EXPECT_EQ(V(_WindowClips.window), (C{100, 100, 300, 200})) << "full screen keeps the stored clips";

    // The limits are clamped one by one: -5 becomes 0 and 2000 becomes 1024, while 20 and 700
    // already fit. The size is the right and bottom limit, not the distance between the limits, so
    // the height reads 700 and not 700 - 20 = 680.
    SetScreenLimits(-5, 20, 2000, 700);
    int16_t limits[4], size[2];
    GetScreenLimits(limits);
    GetScreenSize(size);
    EXPECT_EQ((C{limits[0], limits[1], limits[2], limits[3]}), (C{0, 20, 1024, 700})) << "never outside the display";
    EXPECT_EQ((C{size[0], size[1]}), (C{1024, 700}));
    SetScreenLimitsFromDisplay();
    EXPECT_EQ(ScreenMaxY, 768);
}

TEST_F(IntuitionClip, SizesFollowTheFontWithinTheScreen)
{
    T_FONT *font = _IntBase.prefs.GADGET_FONT;
    ASSERT_NE(font, nullptr);
    // The sample string must be the one AdjustSizeFromFont measures, because the wanted sizes are
    // worked out from its width.
    const int32_t fw = GetFontStringWidth(font, "TEST T_STRING"), fh = GetFontHeight(font);
    struct Case { int16_t w, h; const char *why; };
    const Case cases[] = {
        {170, 90, "a message box"},
        {1000, 700, "wider than the screen after scaling"},
        {1, 1, "tiny"},
    };
    for (const Case &c : cases) {
        int16_t wh[2] = {c.w, c.h};
        AdjustSizeFromFont(wh, font);
        // A font whose sample is 72 wide and 13 high leaves the size alone. With a sample 144
        // wide, 170 becomes 340, and 1000 becomes 2000 and is cut to 1024. The lower bound is
        // applied first and the screen last, so the screen wins when they conflict.
        EXPECT_EQ(wh[0], std::min<int32_t>(std::max<int32_t>(c.w * fw / 72, c.w), ScreenMaxX)) << c.why;
        EXPECT_EQ(wh[1], std::min<int32_t>(std::max<int32_t>(c.h * fh / 13, c.h), ScreenMaxY)) << c.why;
        // Holds because no case asks for more than the 1024 pixels of the screen. A wider request
        // would come back smaller than it went in.
        EXPECT_GE(wh[0], c.w) << c.why;
        EXPECT_LE(wh[0], ScreenMaxX) << c.why;
    }
    int16_t wh[2] = {50, 60};
    AdjustSizeFromFont(wh, nullptr);
    EXPECT_EQ(wh[0], 50) << "no font: unchanged";
    EXPECT_EQ(wh[1], 60);
}

// ---- the screen swap ----------------------------------------------------------------------------

class IntuitionSwap : public SystemTest {
protected:
    void SetUp() override { Start(gpu::Backend::Recording); }
    // Counts over the whole log, so a test has to clear the log before the frame it wants to
    // measure.
    static size_t CountCalls(gpu::CallKind kind)
    {
        size_t n = 0;
        for (const gpu::Call &c : Dev()->GetLog()) {
            n += c.kind == kind ? 1 : 0;
        }
        return n;
    }
};

TEST_F(IntuitionSwap, EachFramePresentsAndALossIsRecovered)
{
    Dev()->ClearLog();
    RunFrame();
    EXPECT_EQ(CountCalls(gpu::CallKind::Present), 1u) << "the frame ends with one present";
    EXPECT_EQ(CountCalls(gpu::CallKind::Clear), 1u) << "cleared to the desktop colour";

    // The present reports the loss: the adaptor is deactivated.
    Dev()->SimulateDeviceLoss(0);
    RunFrame();
    EXPECT_EQ(_LimnerBase.display->lost, 1u);
    EXPECT_EQ(_PillState.adaptorstate[0], ADAPTOR_DEACTIVATED);

    // The next frame finds the lost flag and activates it again instead of presenting.
    Dev()->ClearLog();
    RunFrame();
    EXPECT_EQ(CountCalls(gpu::CallKind::Present), 0u);
    EXPECT_EQ(CountCalls(gpu::CallKind::Reset), 1u);
    EXPECT_EQ(_LimnerBase.display->lost, 0u);
    EXPECT_EQ(_PillState.adaptorstate[0], ADAPTOR_ACTIVE);

    // The recovery uses up a whole frame: one frame meets the loss, the next resets, and the one
    // after that presents.
    Dev()->ClearLog();
    RunFrame();
    EXPECT_EQ(CountCalls(gpu::CallKind::Present), 1u) << "back to presenting";
}

TEST_F(IntuitionSwap, ACreateKeepsTheVideoSyncOnly)
{
    t_Node *n = FindNode(_IntBase.displaylist->head, "ScreenSwap");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->pri, PRI_SCREENSWAP);
    // The cast relies on the handler, and the node inside it, standing at the very start of the
    // record.
    auto *swap = reinterpret_cast<T_SCREENSWAP_HANDLER *>(n);
    // The argument is a number passed in a pointer's place, and 0x12345 & 0xFFFF is 0x2345. The
    // null answer is no failure here: the handler has no object to hand back.
    EXPECT_EQ(CreateObject(&swap->handler, nullptr, reinterpret_cast<void *>(uintptr_t(0x12345))), nullptr);
    EXPECT_EQ(swap->videosync, 0x2345u) << "the low 16 bits of the argument";
}

// ---- messages and extensions ------------------------------------------------------------------

TEST_F(IntuitionSwap, MessagesReachEveryHandlerInListOrder)
{
    t_List list;
    AddList(&list, "Listeners", nullptr, 0);
    // The low priority is added first on purpose, so hearing "high" first proves that priority
    // decides the order and not the time of adding.
    NewHandler(&list, Listen, nullptr, "low", -5, sizeof(t_Handler), 0);
    NewHandler(&list, Listen, nullptr, "high", 5, sizeof(t_Handler), 0);
    heard.clear();
    SendPrefsChangedMessage(&list);
    SendFontChangedMessage(&list);
    // Two messages to two handlers make four entries: both handlers hear the first message before
    // the second is sent, so entries 2 and 3 belong to the font change.
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].handler, "high");
    EXPECT_EQ(heard[0].command, ICMD_PREFS_CHANGED);
    EXPECT_EQ(heard[0].word, reinterpret_cast<uintptr_t>(&list)) << "a word holding the list";
    EXPECT_EQ(heard[1].handler, "low");
    EXPECT_EQ(heard[3].command, ICMD_FONT_CHANGED);

    heard.clear();
    t_Handler *listener = NewHandler(_IntBase.displaylist, Listen, nullptr, "display", 3, sizeof(t_Handler), 0);
    SendReconstructToDisplay();
    ASSERT_EQ(heard.size(), 1u) << "the other display handlers ignore it";
    EXPECT_EQ(heard[0].command, ICMD_RECONSTRUCT);
    EXPECT_EQ(heard[0].word, 0u) << "screen-wide";
    // The display list outlives this test, so the listener is taken off it by hand.
    DelHandler(listener);
    // The list is a local variable, but AddList linked it into the anchor. It has to be emptied
    // and unlinked before it goes out of scope, or the anchor would keep a pointer to dead stack
    // memory.
    EmptyList(&list, 0);
    SubNode(&list.node);
}

// The hook that turns an extension into the name of its icon bank. It works because the test below
// stores a plain string as the owner.
const char *BankOfOwner(const T_EXTENSION *e)
{
    return static_cast<const char *>(e->owner);
}

TEST_F(IntuitionSwap, ExtensionsAreFoundByNameAndOpenTheirIconsOnce)
{
    EXPECT_EQ(FindExtension(nullptr), nullptr);
    EXPECT_EQ(FindExtension("TXT"), nullptr);
    auto *e = reinterpret_cast<T_EXTENSION *>(NewTail(&_IntBase.extensions, sizeof(T_EXTENSION), const_cast<char *>("txt")));
    char bank[] = "IntuitionIcons";
    // The entry keeps a pointer to this local array, so lookups that use the hook must be finished
    // before the test returns.
    e->owner = bank;
    AllocString("Text file", &e->text);
    EXPECT_EQ(FindExtension("TXT"), e) << "without the owner's hook no bank is opened";
    EXPECT_EQ(e->icons, nullptr);
    SetExtensionBankNameHook(BankOfOwner);
    // The same lookup as before, but with the hook in place it opens the bank as a side effect.
    EXPECT_EQ(FindExtension("TXT"), e);
    ASSERT_NE(e->icons, nullptr);
    EXPECT_EQ(e->icons, _IntBase.prefs.iconbank) << "the bank is shared";
    const uint32_t uses = e->icons->resource.usecount;
    FindExtension("txt");
    EXPECT_EQ(e->icons->resource.usecount, uses) << "opened on first use only";
    FreeExtensionIcons();
    EXPECT_EQ(e->icons, nullptr);
    // The extension gives back just its own use. The bank stays open because the preferences still
    // hold it.
    EXPECT_EQ(_IntBase.prefs.iconbank->resource.usecount, uses - 1);
    // The hook outlasts the test unless it is reset, and a later lookup would then call it for
    // entries whose owner may not be a string.
    SetExtensionBankNameHook(nullptr);
}

}  // namespace
