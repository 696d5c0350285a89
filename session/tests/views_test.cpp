// The task bar's views: the frame rate's smoothing and colours as pure cases, the view types
// registered on a real task bar (names from the "Views" texts, once per bar, gone again at
// the removal), and what each view draws on the draw recorder.
#include <gtest/gtest.h>

#include <regex>

#include "intuition/desktop.h"
#include "limner/display.h"
#include "session/tests/session_fixture.h"

namespace {

using namespace sessiontest;
using inttest::Recorded;

// The tests compare these words whole, so the top byte (FF in all three) has to match as well as
// the colour below it.
constexpr uint32_t kRed = 0xFFFF0000u, kOrange = 0xFFF88000u, kGreen = 0xFF00FF00u;

// Each row feeds one frame to NextFrameRate. The new rate moves from the old one towards 1000000 /
// time by the share 1 - e^(-time / 200000), so long frames pull harder. Second row: 33333 µs gives
// a share of 0.1535, and 4.797 + (30.0003 - 4.797) * 0.1535 = 8.666. The zero row must be counted
// as 1 µs, which avoids a division by zero and moves 50 by only about 5.
TEST(FrameRateTest, SmoothsOverTheFrameTimes)
{
    struct Case {
        float shown;
        uint32_t time;             // µs
        float fps, after;
        uint32_t colour;
        const char *why;
    };
    const Case cases[] = {
        {0.0f, 16667, 59.9988f, 4.797331f, kRed, "a fresh view moves by 1 - e^(-1/12) of the way"},
        {4.797331f, 33333, 30.0003f, 8.666412f, kRed, "the second frame, twice as long, moves further"},
        {50.0f, 0, 1000000.0f, 54.999737f, kOrange, "a zero time counts as one microsecond"},
        {60.0f, 1000000, 1.0f, 1.397539f, kRed, "after a one-second stall little of the old rate is left"},
        {60.0f, 16667, 59.9988f, 59.99990f, kOrange, "60 frames a second stay just under 60"},
    };
    for (const Case &c : cases) {
        const T_FPS_READING r = NextFrameRate(c.shown, c.time);
        EXPECT_NEAR(r.fps, c.fps, 1e-3f) << c.why;
        EXPECT_NEAR(r.shown, c.after, 1e-3f) << c.why;
        // The colour belongs to the smoothed rate, not to the frame's own: the zero-time row has
        // an fps of 1000000 but shows about 55, so it is orange.
        EXPECT_EQ(r.colour, c.colour) << c.why;
    }
}

TEST(FrameRateTest, ColourBands)
{
    struct Case {
        float fps;
        uint32_t colour;
    };
    const Case cases[] = {{0.0f, kRed}, {29.9f, kRed}, {30.0f, kOrange}, {59.9f, kOrange}, {60.0f, kGreen}, {500.0f, kGreen}};
    for (const Case &c : cases) {
        EXPECT_EQ(FrameRateColour(c.fps), c.colour) << c.fps;
    }
}

uint32_t ReplyZero(t_Window *, uint32_t, uint32_t, void *)
{
    return 0;
}

// Gives each test a fresh task bar docked at the bottom. The window is kept in bar and its handler
// in record, whose viewtypes list the helpers search; Draw then runs a found type's draw function
// inside a recorded frame.
class Views : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this test the
        // bar would be built on a manager that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        bar = NewTaskBar(&manager->handler, ReplyZero, TBDOCK_BOTTOM, 0);
        ASSERT_NE(bar, nullptr);
        record = FindTaskBar(bar);
        RunFrame();
    }
    // The list ends at a tail node whose succ is null, so an empty list gives no names. The names
    // are copied, which keeps the result usable after the types are removed.
    std::vector<std::string> TypeNames() const
    {
        std::vector<std::string> names;
        for (t_Node *n = record->viewtypes.head; n->succ != nullptr; n = n->succ) {
            names.emplace_back(n->name);
        }
        return names;
    }
    T_TASKBAR_VIEWTYPE *Type(const std::string &name) const
    {
        for (t_Node *n = record->viewtypes.head; n->succ != nullptr; n = n->succ) {
            if (name == n->name) {
                // The cast relies on the list node being at the start of T_TASKBAR_VIEWTYPE.
                return reinterpret_cast<T_TASKBAR_VIEWTYPE *>(n);
            }
        }
        return nullptr;
    }
    // What the type draws in a 120 by 16 view at 400, 460.
    std::vector<Recorded> Draw(T_TASKBAR_VIEWTYPE *type)
    {
        return RunFrameDrawing([type] {
            // The bar's own state when it draws its views.
            T_FONT *const kept = _FontBase.active;
            _FontBase.active = _IntBase.prefs.GADGET_FONT;
            SetFontMode(0);   // texts queued, so that the recorder sees them
            PrepareTextBuffer();
            T_RPOS r = {400, 460, 120, 16};
            // The pen starts 3 pixels right of and 1 below the corner of the view at 400, 460. A
            // draw function takes its text position from here, so it has to be set before the
            // call.
            SetConsoleXY(403, 461);
            type->draw(&r);
            SetFontMode(1);
            _FontBase.active = kept;
        });
    }
    // Joins the texts in the order they were queued, so a view that prints in several pieces can
    // still be matched as one string.
    static std::string Texts(const std::vector<Recorded> &queued)
    {
        std::string all;
        for (const Recorded &r : queued) {
            all += r.kind == Recorded::Text ? r.text : "";
        }
        return all;
    }
    // The height picks out a gauge from the other rectangles a view queues, such as 2 for the
    // video memory bar.
    static std::vector<uint32_t> RectangleColours(const std::vector<Recorded> &queued, int16_t height)
    {
        std::vector<uint32_t> colours;
        for (const Recorded &r : queued) {
            if (r.kind == Recorded::Rectangle && r.h == height) {
                colours.push_back(r.colour);
            }
        }
        return colours;
    }

    t_Window *bar = nullptr;
    T_TASKBAR_HANDLER *record = nullptr;
};

TEST_F(Views, TypesAreNamedByTheTextsOnceAndGoAtTheRemoval)
{
    InstallSessionViews(bar);
    std::vector<std::string> expected;
    // The order counts too, as the vectors are compared element by element. Text 5 is expected
    // only when there is debug memory, and "Slow Task" comes last with a name that is not from the
    // table.
    for (const uint32_t n : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 15u, 16u}) {
        if (n != 5 || AvailableMem(MEMTYPE_DEBUG) != 0) {
            expected.emplace_back(GetFieldInMText(&SessionViewsTexts, n));
        }
    }
    expected.emplace_back("Slow Task");
    EXPECT_EQ(TypeNames(), expected);
    EXPECT_EQ(CountSessionViewTypes(), expected.size());
    InstallSessionViews(bar);
    EXPECT_EQ(TypeNames().size(), expected.size()) << "a second install adds nothing";
    // Counted after two installs, so a handler added per install would give 2 here.
    uint32_t drawers = 0;
    for (t_Node *n = _IntBase.displaylist->head; n->succ != nullptr; n = n->succ) {
        drawers += std::strcmp(n->name, SESSION_FADE_NAME) == 0 && n->pri == PRI_SESSION_FADE ? 1 : 0;
    }
    EXPECT_EQ(drawers, 1u) << "the fades are drawn by one display handler";

    T_TASKBAR_VIEW *view = NewTaskBarView(bar);
    ASSERT_NE(view, nullptr);
    // The view takes its type before the removal, so that the frame drawn afterwards exercises a
    // view whose type has left the list.
    ASSERT_NE(SetTaskBarViewType(record, view, 0), nullptr);
    RemoveSessionViews(bar);
    EXPECT_TRUE(TypeNames().empty());
    RunFrame();   // the view set before still draws: its function reads nothing freed
    RemoveSessionViews(nullptr);
}

TEST_F(Views, EachTypeDrawsItsFigure)
{
    // These values come back in the patterns below: 3 is the slow task count, 1234 the open count,
    // 16000 and 500 the two times of text 7, and 2048 the memory difference. The 4000 in text 13
    // is memfirstopen - memlastopen = 10000 - 6000.
    _SessionBase.slowtasks = 3;
    _SessionBase.opencount = 1234;
    _SessionBase.memdifference = 2048;
    _SessionBase.memfirstopen = 10000;
    _SessionBase.memlastopen = 6000;
    _SessionBase.frameperiod = 16000;
    _SessionBase.controltime = 500;
    InstallSessionViews(bar);
    char a[64], b[64];
    struct Case {
        uint32_t text;             // of the "Views" table; 0: "Slow Task"
        std::string pattern;       // the whole text, a regular expression
    };
    // Puts a backslash before each character that a regular expression would read as an operator,
    // so "1.5" becomes "1\.5" and matches only itself.
    const std::string memunit = std::regex_replace(MemUnit(2048, a), std::regex(R"([.()\[\]])"), R"(\$&)");
    // Rows made only of digit patterns cover readings the test does not fix, so just their form is
    // checked. Text 5 has no row because its type may be absent.
    const Case cases[] = {
        {2, R"(\d\d:\d\d:\d\d)"},
        {3, R"(\d+(\.\d+)? \S+)"},
        {4, R"([\d,. ]+)"},
        {6, R"(\d+\.\d fps \(\d+\.\d\))"},
        {7, std::regex_replace(std::string(TimeUnit(16000, a)) + " [" + TimeUnit(500, b) + "]",
                               std::regex(R"([.()\[\]])"), R"(\$&)")},
        {8, R"(-?\d+,-?\d+ \d+)"},
        {9, R"(-?\d+,-?\d+ \d+)"},
        {10, R"(\d+(\.\d+)? \S+)"},
        {11, R"(\d+(\.\d+)? \S+)"},
        {12, std::regex_replace(std::string(DecimalUnit(1234, a)), std::regex(R"([.])"), R"(\$&)")},
        {13, memunit + " \\(" + std::regex_replace(MemUnit(4000, b), std::regex(R"([.()])"), R"(\$&)") + "\\)"},
        {15, std::regex_replace(std::string(MemUnit(GetFreeVideoMemory(), a)), std::regex(R"([.()])"), R"(\$&)")},
        {16, R"([\d,. ]+)"},
        {0, "3"},
    };
    for (const Case &c : cases) {
        const std::string name = c.text != 0 ? GetFieldInMText(&SessionViewsTexts, c.text) : "Slow Task";
        T_TASKBAR_VIEWTYPE *type = Type(name);
        ASSERT_NE(type, nullptr) << name;
        const std::vector<Recorded> queued = Draw(type);
        const std::string text = Texts(queued);
        EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << name << ": \"" << text << "\"";
    }
    // The memory gauges: a 4-pixel bar (used red, free green), here with about half used.
    const uint32_t total = TotalMem(_ExecBase.defaultmemtype);
    // Leaves half of the total available: with 1000 in total and 900 available, 400 are taken and
    // 500 remain.
    const uint32_t take = AvailableMem(_ExecBase.defaultmemtype) - total / 2;
    void *half = total != 0 ? AllocMem(take) : nullptr;
    std::vector<Recorded> bar4;
    for (const Recorded &r : Draw(Type(GetFieldInMText(&SessionViewsTexts, 3)))) {
        if (r.kind == Recorded::Rectangle && r.h == 4) {
            bar4.push_back(r);
        }
    }
    // The block is held only while the gauge is drawn. It goes back before the assertions, since a
    // failing ASSERT returns at once and would leave it allocated.
    FreeMem(half, take);
    ASSERT_FALSE(bar4.empty());
    EXPECT_EQ(bar4.back().colour, 0xFF00F070u) << "the free part";
    // Without the block the share in use is unknown, so only the free part's colour can be
    // checked.
    if (half != nullptr) {
        ASSERT_EQ(bar4.size(), 2u);
        EXPECT_EQ(bar4[0].colour, 0xFFF00000u) << "the used part";
        EXPECT_NEAR(bar4[0].w, bar4[1].w, 2) << "half and half";
        // The free part starts where the used part ends, with no gap or overlap.
        EXPECT_EQ(bar4[0].x + bar4[0].w, bar4[1].x);
    }
    const T_DISPLAY *d = _LimnerBase.display;
    if (d != nullptr && d->videomemory != 0) {
        EXPECT_FALSE(RectangleColours(Draw(Type(GetFieldInMText(&SessionViewsTexts, 15))), 2).empty());
    }
}

TEST_F(Views, FrameRateColourFollowsTheShownRate)
{
    InstallSessionViews(bar);
    T_TASKBAR_VIEWTYPE *type = Type(GetFieldInMText(&SessionViewsTexts, 6));
    ASSERT_NE(type, nullptr);
    // Each recorded frame moves the hand-driven clock by 1/60 s: the rate climbs to 60.
    uint32_t colour = 0;
    std::string text;
    // At 1/60 s a frame closes about 8% of the remaining distance, so 200 frames (some 3.3 s)
    // leave practically none of the starting rate.
    for (int i = 0; i < 200; i++) {
        for (const Recorded &r : Draw(type)) {
            if (r.kind == Recorded::Text) {
                colour = r.colour;
                text = r.text;
            }
        }
    }
    EXPECT_NE(colour, kRed) << text;
    // A rate just below 60 may print as 59.9 or 60.0, depending on rounding, so both beginnings
    // pass. For the same reason the colour is only required to have left red.
    EXPECT_TRUE(text.rfind("59.", 0) == 0 || text.rfind("60.", 0) == 0) << text;
}

}  // namespace
