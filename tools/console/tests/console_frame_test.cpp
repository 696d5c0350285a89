// The Console window drawn on llvmpipe: its two opening lines and three log lines, in the
// default font and in bold, each pinned as a golden frame of the window.
#include <gtest/gtest.h>

#include "exec/execbase.h"
#include "intuition/tests/harness.h"
#include "tools/console/tests/console_fixture.h"

namespace {

using namespace consoletest;

class ConsoleFrame : public ConsoleTest {
protected:
    void SetUp() override { Begin(gpu::Backend::Gl); }
};

struct FrameCase {
    const char *golden;
    bool bold;
};

TEST_F(ConsoleFrame, TheWindowShowsItsLinesInTheDefaultFontAndInBold)
{
    const FrameCase cases[] = {{"console_golden.tga", false}, {"console_bold_golden.tga", true}};
    HidePointer();
    for (const FrameCase &c : cases) {
        // The start's own level-3 line (its memory figure) stays out of the picture.
        const int32_t level = _ExecBase.loglevel;
        _ExecBase.loglevel = 2;
        t_Window *w = OpenConsole(16, 16, 300, 170);
        _ExecBase.loglevel = level;
        ASSERT_NE(w, nullptr);
        if (c.bold) {
            SendWindowMessage(w, CONSOLE_BOLD, APP_MENU_MESSAGE, nullptr);
        }
        myprintf(1, "Track loaded: Harbour, 24 checkpoints");
        myprintf(1, "Car 3 took the jet boost at 212 km/h");
        myprintf(1, "Lap 1 of 3: 1:02.417");
        RunFrame();
        RunFrame();
        const T_LIST_BOX *lb = GetListBox(ConsoleHandler()->list);
        ASSERT_EQ(ConsoleLines().size(), 5u);
        EXPECT_EQ(lb->top, 0) << "five lines fit: no scroll";
        const T_RPOS p = w->pos;
        ASSERT_LE(p.w, 320);
        ASSERT_LE(p.h, 240);
        RunFrameDrawing([] {}, p);
        inttest::ExpectGolden(c.golden, Captured(), p.w, p.h);
        CloseConsole();
    }
}

}  // namespace
