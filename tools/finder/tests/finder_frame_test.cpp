// A normal Finder drawn on llvmpipe in details mode, pinned as a golden frame of the window:
// its menu strip, the header line, the tool bar with the parent button and the path field,
// and the column heads over the (empty) view.
#include <gtest/gtest.h>

#include "exec/execbase.h"
#include "intuition/tests/harness.h"
#include "tools/finder/tests/finder_fixture.h"

namespace {

using findertest::FinderTest;

class FinderFrame : public FinderTest {
protected:
    void SetUp() override
    {
        StartTools(gpu::Backend::Gl);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        RegisterFinder();
        RegisterAll();
        ASSERT_NE(NewMenuBoxHandlers(_IntBase.displaylist), nullptr);
        places = sessionfolder / "places";
        tooltest::fs::create_directories(places);
    }
};

TEST_F(FinderFrame, DetailsModeShowsHeaderLineToolBarAndColumnHeads)
{
    if (auto *pointer = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay)) {
        pointer->flags |= MDF_HIDDEN;
    }
    // A short path, so that the picture does not depend on the test's temporary folder.
    T_CREATE_APPLICATION record{};
    record.flags = 1;
    record.file = "C:\\Games";
    record.x = 16, record.y = 16, record.width = 300, record.height = 180;
    t_Window *w = LoadApplication("Finder", &record);
    ASSERT_TRUE(IsWindow(w));
    SendWindowMessage(w, FINDER_ITEM_DETAILS, APP_MENU_MESSAGE, nullptr);
    RunFrame();
    RunFrame();
    const T_RPOS p = w->pos;
    ASSERT_LE(p.w, 320);
    ASSERT_LE(p.h, 240);
    RunFrameDrawing([] {}, p);
    inttest::ExpectGolden("finder_details_golden.tga", Captured(), p.w, p.h);
}

}  // namespace
