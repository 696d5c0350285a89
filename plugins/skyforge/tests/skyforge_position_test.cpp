// "Pos", headless on the installed globe: one window however often it is opened, the zoom
// from the globe's distance, a right click at the view's centre picking heading and pitch
// 0, the free texts bound to their buffers, and the window's picture after that click.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "exec/lists.h"
#include "exec/resources.h"
#include "exec/tests/testing.h"
#include "gadget/gadget.h"
#include "gadget/scrollbar.h"
#include "gadget/string.h"
#include "gadget/texture.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "limner/tests/golden_fixture.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "plugins/skyforge/tests/skyforge_fixture.h"
#include "vision/context.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/viewport.h"
#include "vision/visionbase.h"

namespace skypostest {

class SkyforgePosWindow : public skyforgetest::ToolWindowTest {
protected:
    SkyforgePosWindow() : ToolWindowTest("SkyforgePosWindow", 1024, 768, true) {}
    void SetUp() override
    {
        ToolWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(RunWorldToolCommand(tool, WTC_CREATE_GRID, nullptr));
    }
    static uint32_t ScenesNamed(const char *name)
    {
        uint32_t n = 0;
        for (t_Node *s = _VisionBase.scenes.head; s != nullptr && s->succ != nullptr; s = s->succ) {
            n += s->name != nullptr && std::strstr(s->name, name) != nullptr ? 1 : 0;
        }
        return n;
    }
    static T_SCROLLBAR *Zoom(t_Window *w)
    {
        t_gadget *g = FindGadgetByItemCode(w, POS_ZOOM);
        return g != nullptr ? static_cast<T_SCROLLBAR *>(g->typedata) : nullptr;
    }
    // A right click released at the centre of the globe's view.
    void ClickGlobeCentre(t_Window *w)
    {
        t_gadget *g = FindGadgetByItemCode(w, POS_GLOBE);
        ASSERT_NE(g, nullptr);
        // No pointer reader runs here: the window's last pointer position stands in, as the
        // gadgets read it.
        w->mousex = int16_t(g->screen.x + g->screen.w / 2), w->mousey = int16_t(g->screen.y + g->screen.h / 2);
        SendWindowMessage(w, POS_GLOBE, ACT_RMOUSE_UP, g);
    }
};

TEST_F(SkyforgePosWindow, OpensOnceOnTheGlobeWithItsZoomAndMapAndClosesReleasingIt)
{
    t_Window *w = OpenPositionWindow(tool);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(OpenPositionWindow(tool), nullptr) << "open already";
    EXPECT_EQ(Children("Pos").size(), 1u);
    EXPECT_EQ(tool->config.flags & WTF_POSITION, WTF_POSITION);
    EXPECT_EQ(w->pos.w, 403);
    EXPECT_EQ(w->pos.h, 287);
    ASSERT_NE(tool->position, nullptr);
    ASSERT_NE(tool->position->globe, nullptr) << "the installed \"Planets\\Earth\"";
    EXPECT_NE(tool->position->markers, nullptr) << "\"MousePointers\"";
    // The map: the globe's texture, its name on the button.
    t_gadget *map = FindGadgetByItemCode(w, POS_MAP);
    ASSERT_NE(map, nullptr);
    const T_TEXTURE *texture = static_cast<T_TEXTURE_GADGET *>(map->typedata)->texture;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 256);
    EXPECT_EQ(texture->height, 128);
    t_gadget *name = FindGadgetByItemCode(w, POS_MAP_NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_STRNE(name->name.text, "None");
    EXPECT_EQ(tool->position->mapx, 152) << "heading 0 at open";
    EXPECT_EQ(tool->position->mapy, 64);
    EXPECT_STREQ(tool->latitude, "0.0 \u00b0 N");
    EXPECT_STREQ(tool->longitude, "155.5 \u00b0 O");
    // The camera distance, 0 at open, became twice the globe-to-camera distance (2 x 2000);
    // the slider runs to that less the radius, at 0 (the farthest).
    T_VIEWPORT *view = PositionGlobeView(tool);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->config->distance, 4000.0f);
    const t_object *globe = reinterpret_cast<t_object *>(tool->position->globe->root.resource.children.head);
    const int32_t radius = int32_t(globe->radius);
    EXPECT_NEAR(radius, 1000, 2);
    T_SCROLLBAR *zoom = Zoom(w);
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->maximum, 4000 - radius);
    EXPECT_EQ(zoom->position, 0);
    EXPECT_EQ(zoom->step, POS_ZOOM_STEP);
    EXPECT_TRUE(tool->position->globemarker) << "within 10000 units";
    // The zoom slider: distance d = maximum - position, the camera at d + radius.
    zoom->position = 1000;
    SendWindowMessage(w, POS_ZOOM, ACT_LMOUSE_UP, FindGadgetByItemCode(w, POS_ZOOM));
    const int32_t d = zoom->maximum - 1000;
    EXPECT_EQ(view->config->distance, float(d + radius));
    EXPECT_FLOAT_EQ(view->context.word, float(d) / float(zoom->maximum) + 0.1f);
    RunFrame();
    // A 16-byte text takes 15 characters.
    t_gadget *local = FindGadgetByItemCode(w, POS_LOCAL_TIME);
    ASSERT_NE(local, nullptr);
    for (const char *c = "12:34:56 and more"; *c != 0; c++) {
        InsertStringGadgetByte(GetStringGadget(local), uint8_t(*c));
    }
    EXPECT_STREQ(tool->localtime, "12:34:56 and mo");
    // Closed: the globe released, the bits cleared.
    const uint32_t open = ScenesNamed("Earth");
    EXPECT_GE(open, 1u);
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(tool->config.flags & WTF_POSITION, 0u);
    EXPECT_EQ(tool->position, nullptr);
    EXPECT_TRUE(Children("Pos").empty());
    EXPECT_EQ(ScenesNamed("Earth"), open - 1);
    EXPECT_STREQ(tool->localtime, "12:34:56 and mo") << "the texts last while the tool runs";
    ASSERT_NE(OpenPositionWindow(tool), nullptr) << "opens again after its close";
}

TEST_F(SkyforgePosWindow, ARightClickAtTheGlobesCentrePicksHeadingAndPitchZero)
{
    tool->config.globe[0] = 1.0, tool->config.globe[1] = 0.5;   // a place chosen before
    t_Window *w = OpenPositionWindow(tool);
    ASSERT_NE(w, nullptr);
    RunFrame();
    RunFrame();
    ClickGlobeCentre(w);
    EXPECT_NEAR(tool->config.globe[0], 0.0, 0.01);
    EXPECT_NEAR(tool->config.globe[1], 0.0, 0.01);
    EXPECT_STREQ(tool->latitude + std::strlen(tool->latitude) - 4, "\u00b0 N");
    EXPECT_EQ(std::string(tool->longitude).substr(0, 4), "155.");
    EXPECT_NEAR(tool->position->mapx, 152, 1);
    EXPECT_NEAR(tool->position->mapy, 64, 1);
    // The marker: the globe's axis turned to the place, 100 units under its surface.
    const t_object *globe = reinterpret_cast<t_object *>(tool->position->globe->root.resource.children.head);
    EXPECT_NEAR(tool->position->marker.x, globe->radius - 100, 20);
    EXPECT_NEAR(tool->position->marker.y, 0, 20);
    EXPECT_NEAR(tool->position->marker.z, 0, 20);
    // A click beside the globe picks nothing.
    t_gadget *g = FindGadgetByItemCode(w, POS_GLOBE);
    w->mousex = int16_t(g->screen.x + 4), w->mousey = int16_t(g->screen.y + 4);
    SendWindowMessage(w, POS_GLOBE, ACT_RMOUSE_UP, g);
    EXPECT_NEAR(tool->config.globe[0], 0.0, 0.01);
}

// Bad input: no world, then an installation without "Planets\\Earth" (resolved below an empty
// system folder for this thread): the window opens with an empty view, "None" and one log line.
TEST_F(SkyforgePosWindow, WithoutAWorldNothingOpensAndWithoutTheGlobeTheViewStaysEmpty)
{
    CloseWorld(tool);
    EXPECT_EQ(OpenPositionWindow(tool), nullptr) << "no world";
    EXPECT_EQ(tool->config.flags & WTF_POSITION, 0u);
    ASSERT_TRUE(RunWorldToolCommand(tool, WTC_CREATE_GRID, nullptr));
    folder = exectest::UniqueTempFolder("pos");
    const std::string empty = exectest::Sys(folder) + "\\";
    const char *was = SetThreadResourceRoot(empty.c_str());
    t_Window *w = OpenPositionWindow(tool);
    SetThreadResourceRoot(was);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(tool->position->globe, nullptr);
    EXPECT_TRUE(Logged("Pos: no scene Planets\\Earth"));
    t_gadget *name = FindGadgetByItemCode(w, POS_MAP_NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->name.text, "None");
    EXPECT_EQ(static_cast<T_TEXTURE_GADGET *>(FindGadgetByItemCode(w, POS_MAP)->typedata)->texture, nullptr);
    RunFrame();
    ClickGlobeCentre(w);   // nothing to pick
    EXPECT_EQ(tool->config.globe[0], 0.0);
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(tool->config.flags & WTF_POSITION, 0u);
}

// The window after the click at the globe's centre, halved: the globe with the marker at
// its centre, the map with its marker, the place's texts.
TEST_F(SkyforgePosWindow, GoldenThePosWindowAfterAClickOnTheGlobe)
{
    t_Window *w = OpenPositionWindow(tool);
    ASSERT_NE(w, nullptr);
    RunFrame();
    RunFrame();
    ClickGlobeCentre(w);
    for (int i = 0; i < 3; i++) {
        RunFrame();
    }
    const T_RPOS r = w->pos;
    RunFrameDrawing(nullptr, r);
    const std::vector<uint32_t> px = Captured();
    ASSERT_EQ(px.size(), size_t(r.w) * r.h);
    const int by = 2, sw = r.w / by, sh = r.h / by;
    const std::vector<uint32_t> out = goldentest::Shrunk(px, uint32_t(r.w), uint32_t(r.h), uint32_t(by));
    goldentest::ExpectGolden("skyforge_position_window.tga", out, uint16_t(sw), uint16_t(sh));
}

}  // namespace skypostest
