// The module's start and end: the session type, the lists, the texts, the current user;
// and the desktop window: the light desktop for an unknown application, its version
// corner against a golden image, closing it, and the backdrop of the "Desktop" window.
#include <gtest/gtest.h>

#include "limner/display.h"
#include "session/tests/session_fixture.h"

namespace {

using namespace sessiontest;

std::vector<std::string> Names(t_List *list)
{
    std::vector<std::string> names;
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        names.emplace_back(n->name != nullptr ? n->name : "");
    }
    return names;
}

class Base : public SessionTest {};

TEST_F(Base, StartDescribesTheSessionTypeAndLoadsTheTexts)
{
    T_RESOURCE_HANDLER *h = GetResourceHandler(RT_SESSIONS);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h, _SessionBase.handler);
    EXPECT_STREQ(h->handler.node.name, "Sessions");
    EXPECT_EQ(h->identifier, 0x5B53435Du);
    EXPECT_EQ(h->version, 0);
    EXPECT_STREQ(h->extension, ".ini");
    EXPECT_STREQ(_SessionBase.sessions.node.name, "Sessions");
    EXPECT_EQ(_SessionBase.sessions.entrytype, RT_SESSIONS);
    EXPECT_STREQ(_SessionBase.recentsessions.node.name, "Recent Sessions");
    EXPECT_STREQ(_SessionBase.users.node.name, "Users");
    EXPECT_STREQ(_SessionBase.debugsessions.node.name, "Debug Sessions");
    EXPECT_STREQ(_SessionBase.startmenu.node.name, "Startmenu");
    EXPECT_STREQ(_SessionBase.username, "Default");
    EXPECT_EQ(_SessionBase.current, nullptr);
    EXPECT_TRUE(Logged("_InitSessionSystem Allocated "));
    struct Text {
        T_MTEXT *table;
        uint32_t n;
        const char *text;
    };
    const Text texts[] = {
        {&SessionCommonTexts, 7, "Log In"},
        {&SessionCommonTexts, 3, "The session %s does not exist yet. Do you want to create it?"},
        {&SessionViewsTexts, 16, "Sound memory"},
        {&SessionErrorTexts, 25, "Quit the program"},
        {&SessionNewTexts, 0, "New Session"},
    };
    for (const Text &t : texts) {
        EXPECT_STREQ(GetFieldInMText(t.table, t.n), t.text);
    }
    EXPECT_NE(_ApplicationBase.toolsetuphandler, nullptr);
    EXPECT_STREQ(_ApplicationBase.toolsetups.node.name, "Tool Setup ResourceL");
    EXPECT_STREQ(_ApplicationBase.toolsetuphandler->handler.node.name, "Tool Setup ResourceH");
}

TEST_F(Base, RemovalPutsTheUserFirstAndEmptiesTheLists)
{
    UseTemporaryRoot();
    InitUserFolders("Ada");
    InitUserFolders("Bea");
    EXPECT_EQ(Names(&_SessionBase.users), (std::vector<std::string>{"Bea", "Ada"}));
    std::snprintf(_SessionBase.username, sizeof(_SessionBase.username), "Ada");
    RemoveApplicationSystem();
    RemoveSessionSystem();
    EXPECT_TRUE(Logged("Session: Removing..."));
    EXPECT_TRUE(IsListEmpty(&_SessionBase.users));
    EXPECT_TRUE(IsListEmpty(&_SessionBase.debugsessions));
    _InitSessionSystem(nullptr);
    _InitApplicationSystem();
}

// The light desktop: a backdrop "Light Desktop" window over the screen in the desktop
// colour with the "SD" handler; it becomes the desktop window and closing forgets it.
TEST_F(Base, UnknownApplicationGivesTheLightDesktop)
{
    t_Window *w = OpenDesktopApplication("NoSuchApplication");
    ASSERT_TRUE(IsWindow(w));
    EXPECT_STREQ(w->node.name, "Light Desktop");
    EXPECT_EQ(w->flags & 0xFFFF, 3u);
    EXPECT_EQ(w->mask, IDCMP_TERMINATE);
    EXPECT_EQ(w->UserAreaColour, _IntBase.prefs.colours.DESKTOP);
    EXPECT_EQ(w->pos.w, 640);
    EXPECT_EQ(w->pos.h, 480);
    t_Node *sd = FindNode(w->handlers.head, "SD");
    ASSERT_TRUE(sd != nullptr && sd->succ != nullptr);
    EXPECT_EQ(sd->pri, 0);
    EXPECT_EQ(_SessionBase.desktop, w);
    CloseDesktopWindow();
    EXPECT_EQ(_SessionBase.desktop, nullptr);
    EXPECT_EQ(IFindWindow("Light Desktop"), nullptr);
}

TEST_F(Base, BackdropGoesToTheDesktopWindowWhenShown)
{
    t_Window *desk = Open("Desktop", {0, 0, 640, 480}, WF_BACKDROP);
    SetDesktopBackdrop("Nothing");
    EXPECT_EQ(desk->bitmap, nullptr) << "the display backdrop is off";
    EXPECT_EQ(GetDesktopBackdrop(), nullptr);
    RemoveWindow(desk);
    EXPECT_EQ(GetDesktopBackdrop(), nullptr) << "no window of that name";
}

class LightDesktop : public SessionTest {
protected:
    void SetUp() override { StartSession(gpu::Backend::Gl); }
};

// The corner as a player sees it: "Version 0.82" twice, shadowed, in the lower left.
TEST_F(LightDesktop, VersionInTheLowerLeftCornerMatchesTheGolden)
{
    t_Window *w = OpenDesktopApplication(nullptr);
    ASSERT_TRUE(IsWindow(w));
    RunFrame();
    RunFrameDrawing([] {}, {0, 400, 160, 80});
    inttest::ExpectGolden("light_desktop_golden.tga", Captured(), 160, 80);
    CloseDesktopWindow();
}

}  // namespace
