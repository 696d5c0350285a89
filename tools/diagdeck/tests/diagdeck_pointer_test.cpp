// A graph window under the pointer, driven by posted mouse and key messages: a press selects the graph under it (the
// footer follows), a key shows the value pop-up above the pointer and on the screen, a colour swatch dragged onto a
// graph recolours it; and the footer follows the selected graph's figures and its removal.
#include <gtest/gtest.h>

#include <string>

#include "gadget/colour.h"
#include "intuition/input.h"
#include "limner/display.h"
#include "platform/pointer.h"
#include "tools/diagdeck/tests/diagdeck_fixture.h"

namespace {

using namespace diagtest;

// Three user graphs with one sample each of known values.
class DiagdeckThree : public DiagdeckTest {
protected:
    T_DIAG_GRAPH_WINDOW *ThreeGraphs()
    {
        EXPECT_NE(OpenDiagdeck(), nullptr);
        T_DIAG_GRAPH_WINDOW *w = Graphs(DIAG_USER_GRAPHS);
        if (w == nullptr) {
            return nullptr;
        }
        for (uint32_t i = 0; i < 3; i++) {
            AddUserDataObject(&values[i], kNames[i], 0, 0);
            EXPECT_NE(AddDiagUser(w, kNames[i], 0, 0, 0, true), nullptr);
        }
        RunFrame();
        return w;
    }

    static constexpr const char *kNames[3] = {"Speed", "Revs", "Gear"};
    uint32_t values[3] = {212, 4000, 3};
};

class DiagdeckPointer : public DiagdeckThree {
protected:
    void SetUp() override
    {
        DiagdeckThree::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The pointer and the keyboard as the program reads them.
        platform::SetPointerPosition(0, 0);
        const T_RPOS &screen = _LimnerBase.display->screen;
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, uint16_t(screen.w), uint16_t(screen.h)), nullptr);
        ASSERT_NE(NewMouseDisplayHandler(_IntBase.displaylist, "MousePointers"), nullptr);
        ASSERT_NE(NewKeyboardHandler(_IntBase.displaylist), nullptr);
        RunFrame();
    }
    static void Click(int16_t x, int16_t y)
    {
        Mouse(ACT_LMOUSE_DOWN, x, y);
        Mouse(ACT_LMOUSE_UP, x, y);
    }
    static void Key(uint16_t code)
    {
        PostKeyMessage(code, uint16_t(QUAL_KEYBOARD | QUAL_PRESSED));
        RunFrame();
    }
    // The middle of the n-th cell of a one-column grid of count graphs, as RefreshGraphList lays it out: curves share
    // the user area's height, meters take 32 pixels each.
    static void CellCentre(t_Window *window, uint32_t n, uint32_t count, bool curves, int16_t *x, int16_t *y)
    {
        const T_RPOS &u = window->user;
        const int32_t cellh = curves ? u.h / int32_t(count) : 32;
        *x = int16_t(u.x + u.w / 2);
        *y = int16_t(u.y + int32_t(n) * cellh + cellh / 2);
    }
    // A popped-up value window's text: its one text gadget's.
    static std::string PopupText(t_Window *popup)
    {
        t_Gaget_Handler *h = IsWindow(popup) ? FindGadgetHandler(popup) : nullptr;
        for (t_Node *n = h != nullptr ? h->gadgets.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
            if (reinterpret_cast<t_gadget *>(n)->type == GADGET_TYPE_TEXT && n->name != nullptr) {
                return n->name;
            }
        }
        return "";
    }
};

TEST_F(DiagdeckPointer, APressSelectsTheGraphUnderItInCurvesAndInMeters)
{
    T_DIAG_GRAPH_WINDOW *w = ThreeGraphs();
    ASSERT_NE(w, nullptr);
    t_Window *window = DiagWindowOfKind(DIAG_USER_GRAPHS);
    const std::vector<T_DIAG_GRAPH *> g = Objects(w);
    ASSERT_EQ(g.size(), 3u);
    struct Case {
        uint32_t mode;  // the window's display flags
        uint32_t cell;
        const char *footer;
        const char *why;
    };
    const Case cases[] = {
        {DIAG_SHOW_GRAPHS | DIAG_SOLID, 1, "Revs current 4,000 (max 4,000)", "curves share the height: the middle one"},
        {DIAG_SHOW_GRAPHS, 2, "Gear current 3 (max 3)", "the last curve"},
        {DIAG_AVERAGED, 0, "Speed current 212 (max 212)", "meters are 32 pixels high: the first"},
        {0, 2, "Gear current 3 (max 3)", "the third meter, below the first two"},
    };
    for (const Case &c : cases) {
        *w->flags = c.mode;
        int16_t x = 0, y = 0;
        CellCentre(window, c.cell, 3, (c.mode & DIAG_SHOW_GRAPHS) != 0, &x, &y);
        Click(x, y);
        EXPECT_EQ(w->selected, g[c.cell]) << c.why;
        EXPECT_EQ(DiagFooter(w), c.footer) << c.why;
    }
    // Below the last meter there is no graph: the selection stays.
    int16_t x = 0, y = 0;
    CellCentre(window, 4, 3, false, &x, &y);
    Click(x, y);
    EXPECT_EQ(w->selected, g[2]) << "a press on no graph keeps the selection";
}

TEST_F(DiagdeckPointer, AKeyOverAGraphShowsItsValueAboveThePointer)
{
    T_DIAG_GRAPH_WINDOW *w = ThreeGraphs();
    ASSERT_NE(w, nullptr);
    t_Window *window = DiagWindowOfKind(DIAG_USER_GRAPHS);
    *w->flags = DIAG_SHOW_GRAPHS;
    values[1] = 3900;  // the peak stays at 4000
    Tick(w);
    int16_t x = 0, y = 0;
    CellCentre(window, 0, 3, true, &x, &y);
    Click(x, y);  // the window takes the keys once active
    ASSERT_EQ(_IntBase.activewindow, window);
    MoveTo(int16_t(window->user.x + window->user.w / 2), int16_t(window->user.y + window->user.h + 4));
    Key('v');
    EXPECT_EQ(Titled("Diagdeck value"), nullptr) << "over the footer, no graph: no pop-up";

    CellCentre(window, 1, 3, true, &x, &y);
    MoveTo(x, y);
    Key('v');
    t_Window *popup = Titled("Diagdeck value");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(PopupText(popup), "Revs 3,900 [4,000 Max]");
    EXPECT_EQ(popup->pos.w, 400);
    EXPECT_LE(popup->pos.y + popup->pos.h, y) << "above the pointer";
    ASSERT_LT(x, 200) << "the window lies near the screen's left edge";
    EXPECT_EQ(popup->pos.x, 0) << "centred on the pointer it would leave the screen: kept on it";
    EXPECT_EQ(_IntBase.activewindow, popup) << "the pop-up is active until a click elsewhere closes it";

    // A click on the graph window closes it; a key over the last graph shows that one's value, now centred.
    Click(x, y);
    EXPECT_EQ(Titled("Diagdeck value"), nullptr);
    IMoveWindow(window, 300, 40, 1);
    RunFrame();

    CellCentre(window, 2, 3, true, &x, &y);
    MoveTo(x, y);
    Key('v');
    EXPECT_EQ(WindowsTitled("Diagdeck value"), 1u) << "one pop-up";
    popup = Titled("Diagdeck value");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(PopupText(popup), "Gear 3 [3 Max]");
    EXPECT_EQ(popup->pos.x + popup->pos.w / 2, x) << "centred on the pointer";
    EXPECT_LE(popup->pos.y + popup->pos.h, y) << "above it";
}

// A palette window: one flat colour swatch that drags its colour onto other windows.
T_RGBA swatchcolour{40, 160, 220, 255};
T_HSIA swatchhsi{};

t_gadget *OpenSwatch()
{
    T_WINDOWOBJINIT init{};
    init.x = 420, init.y = 300, init.w = 120, init.h = 80;
    init.flags = WF_TITLE | WF_MOVE;
    init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
    auto *w =
        static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Swatch"), &init));
    if (w == nullptr || NewGadgetHandler(w) == nullptr) {
        return nullptr;
    }
    T_COLOUR_GADGET colour{&swatchcolour, &swatchhsi, 0, 0};
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_COLOUR_FLAT;
    g.x = 10, g.y = 10, g.base_width = 40, g.base_height = 30;
    g.flags = GADGET_FLAGS_REPORT_DRAG;
    g.data = &colour;
    CreateObject(&w->gadgets->handler, const_cast<char *>("Colour"), &g);
    return FindGadget(w, "Colour");
}

TEST_F(DiagdeckPointer, AColourDraggedOntoAGraphBecomesItsColour)
{
    T_DIAG_GRAPH_WINDOW *w = ThreeGraphs();
    ASSERT_NE(w, nullptr);
    t_Window *window = DiagWindowOfKind(DIAG_USER_GRAPHS);
    *w->flags = DIAG_SHOW_GRAPHS;
    const std::vector<T_DIAG_GRAPH *> g = Objects(w);
    const T_RGBA before0 = g[0]->graph.colour, before2 = g[2]->graph.colour;
    t_gadget *swatch = OpenSwatch();
    ASSERT_NE(swatch, nullptr);
    RunFrame();
    const int16_t sx = int16_t(swatch->screen.x + 20), sy = int16_t(swatch->screen.y + 15);
    MoveTo(sx, sy);
    Mouse(ACT_LMOUSE_DOWN, sx, sy);
    MoveTo(int16_t(sx - 40), int16_t(sy - 40));
    int16_t x = 0, y = 0;
    CellCentre(window, 1, 3, true, &x, &y);
    MoveTo(x, y);
    Mouse(ACT_LMOUSE_UP, x, y);
    EXPECT_EQ(g[1]->graph.colour.r, 40.0f);
    EXPECT_EQ(g[1]->graph.colour.g, 160.0f);
    EXPECT_EQ(g[1]->graph.colour.b, 220.0f);
    EXPECT_EQ(g[1]->graph.colour.a, 255.0f);
    EXPECT_EQ(g[0]->graph.colour.r, before0.r) << "only the graph under the drop";
    EXPECT_EQ(g[2]->graph.colour.b, before2.b);
}

TEST_F(DiagdeckThree, TheFooterFollowsTheFiguresAndAGraphMadeInPlaceOfTheSelectedOne)
{
    T_DIAG_GRAPH_WINDOW *w = ThreeGraphs();
    ASSERT_NE(w, nullptr);
    const auto footer = [&] {
        std::string out;
        SetFontMode(0);  // texts queued, so that the recorder sees them
        for (const inttest::Recorded &r : RunFrameDrawing([&] { TimedRefresh(&w->handler); })) {
            if (r.kind == inttest::Recorded::Text && r.text.find(" current ") != std::string::npos) {
                out = r.text;
            }
        }
        SetFontMode(1);
        return out;
    };
    EXPECT_EQ(footer(), "Speed current 212 (max 212)");
    values[0] = 300;
    Tick(w);
    EXPECT_EQ(footer(), "Speed current 300 (max 300)") << "a new sample and peak";
    values[0] = 250;
    Tick(w);
    EXPECT_EQ(footer(), "Speed current 250 (max 300)") << "a new sample under the peak";
    // The selected graph removed, a graph of another source added: the memory may be the same.
    RemoveDiagGraph(w, Objects(w)[0]);
    uint32_t laps = 7;
    AddUserDataObject(&laps, "Laps", 0, 0);
    ASSERT_NE(AddDiagUser(w, "Laps", 0, 0, 0, true), nullptr);
    EXPECT_EQ(footer(), "Revs current 4,000 (max 4,000)") << "the first graph is selected again";
    RemoveDiagGraph(w, Objects(w)[0]);
    RemoveDiagGraph(w, Objects(w)[0]);
    Tick(w);
    EXPECT_EQ(footer(), "Laps current 7 (max 7)");
    RemoveDiagGraph(w, Objects(w)[0]);
    EXPECT_EQ(footer(), "") << "an empty window has no footer";
}

}  // namespace
