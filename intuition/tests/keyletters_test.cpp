// The key letters of the menus the system builds from the shipped texts: the start menu, its
// "Window Controls" and the title-bar menu, in each look of the window. Every item shows its
// letter underlined, and the letter pick (the first item of the box with that letter, case
// ignored) lands on the item that shows it.
#include <string>
#include "intuition/titlebar.h"
#include "taskbar_fixture.h"

namespace {

using namespace inttest;

class KeyLetters : public TaskBarTest {
protected:
    // Each item of the box: its letter is in its text, and no earlier item of the box takes it.
    static void ExpectEachLetterShownAndReached(t_Menu *box, const std::string &why)
    {
        for (t_Node *n = box->items.head; n->succ != nullptr; n = n->succ) {
            auto *item = reinterpret_cast<t_Menu *>(n);
            if (item->type != MENU_ITEM && item->type != MENU_SUBMENU) {
                continue;
            }
            const std::string text = item->text.text != nullptr ? item->text.text : "";
            SCOPED_TRACE(why + ": \"" + text + "\"");
            ASSERT_GE(item->keyindex, 0) << "letter '" << char(item->key) << "' is not in the text";
            EXPECT_EQ(text[size_t(item->keyindex)], char(item->key));
            t_Menu *first = nullptr;
            for (t_Node *m = box->items.head; m->succ != nullptr && first == nullptr; m = m->succ) {
                auto *other = reinterpret_cast<t_Menu *>(m);
                if (other->key != 0 && ToUpperChar(char(other->key)) == ToUpperChar(char(item->key))) {
                    first = other;
                }
            }
            EXPECT_EQ(first, item) << "the letter picks \"" << (first != nullptr ? first->text.text : "") << "\"";
        }
    }
    // The title-bar menu of the window as a right click on its title opens it.
    static t_Menu *TitleMenu(t_Window *w)
    {
        T_TITLEBAR_HANDLER *t = FindTitleBar(w);
        Click(ACT_RMOUSE_UP, int16_t(w->pos.x + w->bordersize + t->height + 10),
              int16_t(w->pos.y + w->bordersize + t->height / 2));
        return &t->menu;
    }
};

constexpr uint32_t kChrome = WF_TITLE | WF_BORDER | WF_CLOSE | WF_MOVE | WF_MAXIMISE | WF_MINIMISE | WF_IN_FRONT_MODIFY;

TEST_F(KeyLetters, EveryStartMenuItemShowsTheLetterThatPicksIt)
{
    NewBar();
    ExpectEachLetterShownAndReached(record->startmenu, "start menu");
    t_Menu *session = FindMenuByItemCode(record->startmenu, 0xF001);
    ASSERT_NE(session, nullptr);
    ExpectEachLetterShownAndReached(session, "session");
    auto *controls = reinterpret_cast<t_Menu *>(record->startmenu->node.succ);
    ASSERT_STREQ(controls->node.name, "Window Controls");
    ExpectEachLetterShownAndReached(controls, "window controls");
    ExpectEachLetterShownAndReached(record->viewsmenu, "views");
    EXPECT_EQ(FindMenuByItemCode(session, 4)->key, 'L') << "Log Off";
    EXPECT_EQ(FindMenuByItemCode(session, 3)->key, 'E') << "Exit";
}

TEST_F(KeyLetters, EveryTitleMenuItemShowsTheLetterThatPicksItInEachLook)
{
    struct Case {
        uint32_t state;
        const char *why;
    };
    const Case cases[] = {
        {0, "a plain window"},
        {WS_MAXIMISED, "maximised: Restore"},
        {WS_MAXIMISED | WS_MINIMISED, "maximised and minimised: two Restore items"},
    };
    for (const Case &c : cases) {
        t_Window *w = OpenWindow("Main", {100, 100, 300, 200}, kChrome);
        RunFrame();
        w->state |= c.state;
        OpenTitleMenu(w, w->pos.x, w->pos.y);   // as the title's right click and the task bar open it
        t_Menu *menu = &FindTitleBar(w)->menu;
        ASSERT_EQ(GetMenuBoxRoot(Boxes()), menu) << c.why;
        ExpectEachLetterShownAndReached(menu, c.why);
        LooseAllContext();
        w->state &= ~c.state;
        RemoveWindow(w);
        RunFrame();
    }
}

TEST_F(KeyLetters, CReachesCloseInTheTitleMenu)
{
    t_Window *w = OpenWindow("Main", {100, 100, 300, 200}, kChrome);
    RunFrame();
    TitleMenu(w);
    picks.clear();
    Letter('c');
    EXPECT_EQ(PicksOf(ACT_TERMINATE).size(), 1u) << "the close item, not to back";
}

}  // namespace
