// The save question in the whole program, answered as a user answers it: a click on Yes, No
// or Cancel, or Escape, in the box a document window shows when asked to close; Cancel
// during a log-off refuses the session's close and the window stays.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gadget/gadget.h"
#include "intuition/requester.h"
#include "plugins/tests/plugin_fixture.h"

namespace {

using plugtest::PluginRun;
using plugtest::Step;

constexpr const char *kDocument = "Document";
constexpr const char *kQuestion = "Save Document";

struct Heard {
    bool asked = false;
    uint32_t answer = 99;
    uint32_t state = 0;              // the session's state word when the answer came
};
Heard heard;

// A document tool's window: asks before it closes, stays on Cancel.
uint32_t DocumentMessage(t_Window *window, uint32_t, uint32_t message, void *)
{
    if (message != ACT_TERMINATE) {
        return 0;
    }
    heard.asked = true;
    heard.answer = AskSaveChanges(window, kQuestion, "Save the changes to Document?");
    heard.state = _SessionBase.state;
    if (heard.answer != ASK_SAVE_CANCEL) {
        RemoveWindow(window);
    }
    return 1;
}

t_Window *Document()
{
    return IFindWindow(kDocument);
}

t_Window *Box()
{
    t_Window *doc = Document();
    t_Node *n = doc != nullptr ? FindNode(doc->children.head, kQuestion) : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<t_Window *>(n) : nullptr;
}

// The box's button of that item, laid out.
t_gadget *Button(uint32_t item)
{
    t_Window *box = Box();
    t_gadget *g = box != nullptr ? FindGadgetByItemCode(box, item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

Step OpenDocument()
{
    return {PluginRun::SessionOpen, [] {
                T_WINDOWOBJINIT init{};
                init.x = 100, init.y = 80, init.w = 300, init.h = 200;
                init.flags = 0x511FC;
                init.idcmp = IDCMP_TERMINATE;
                init.message = DocumentMessage;
                CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(kDocument), &init);
            }};
}

// The button's middle.
int32_t MiddleX(const t_gadget *g) { return g->screen.x + g->screen.w / 2; }
int32_t MiddleY(const t_gadget *g) { return g->screen.y + g->screen.h / 2; }

// The answer a user gives once the box shows: Escape, or the pointer onto the button and a
// click once a display pass has seen it there (a press goes to the window the last pass
// found under the pointer).
std::vector<Step> Answer(uint32_t item)
{
    if (item == 0) {
        return {{[] { return Box() != nullptr; }, [] {
                     platform::PushKeyEvent("Escape", true, 0);
                     platform::PushKeyEvent("Escape", false, 0);
                 }}};
    }
    return {{[item] { return Button(item) != nullptr; },
             [item] { platform::PushMotionEvent(MiddleX(Button(item)), MiddleY(Button(item))); }},
            PluginRun::Pause(2),
            {[item] { return Button(item) != nullptr; },
             [item] {
                 const t_gadget *g = Button(item);
                 platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, MiddleX(g), MiddleY(g));
                 platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, MiddleX(g), MiddleY(g));
             }}};
}

struct AnswerCase {
    const char *name;
    uint32_t item;                   // the button; 0 Escape
    uint32_t answer;
    bool closes;
};

void PrintTo(const AnswerCase &c, std::ostream *out)
{
    *out << c.name;
}

class SaveQuestion : public PluginRun, public testing::WithParamInterface<AnswerCase> {};

TEST_P(SaveQuestion, TheAnswerComesBackFromTheBox)
{
    const AnswerCase &c = GetParam();
    heard = Heard{};
    ToolsFirst();   // in "Race" the game's quick race opens its window over the document
    bool left = false, boxleft = true;
    std::vector<Step> steps = Then(LogIn(), {
        OpenDocument(),
        {[] { return Document() != nullptr; }, [] { SendWindowMessage(Document(), 0, ACT_TERMINATE, nullptr); }},
    });
    steps = Then(steps, Answer(c.item));
    steps = Then(steps, {
        {[] { return heard.answer != 99; }, [&] {
             left = Document() != nullptr;
             boxleft = Box() != nullptr;
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_TRUE(heard.asked);
    EXPECT_EQ(heard.answer, c.answer);
    EXPECT_EQ(heard.state, uint32_t(SESSION_OPEN)) << "no session close to refuse";
    EXPECT_EQ(left, !c.closes);
    EXPECT_FALSE(boxleft) << "the box went with its answer";
}

INSTANTIATE_TEST_SUITE_P(Answers, SaveQuestion,
                         testing::Values(AnswerCase{"Yes", REQ_ITEM_OK, ASK_SAVE_YES, true},
                                         AnswerCase{"No", REQ_ITEM_ABORT, ASK_SAVE_NO, true},
                                         AnswerCase{"Cancel", REQ_ITEM_CANCEL, ASK_SAVE_CANCEL, false},
                                         AnswerCase{"Escape", 0, ASK_SAVE_CANCEL, false}),
                         [](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

// Log Off asks every window to close; Cancel refuses the close and the session stays open,
// with the document. In both loops: the question runs on the control pass's thread there.
class SaveQuestionAtLogOff : public PluginRun, public testing::WithParamInterface<const char *> {};

TEST_P(SaveQuestionAtLogOff, CancelKeepsTheSessionOpen)
{
    heard = Heard{};
    ToolsFirst();
    bool kept = false;
    std::vector<Step> steps = Then(LogIn(), {
        OpenDocument(),
        {[] { return Document() != nullptr; }, [] { RequestLogOff(); }},
    });
    steps = Then(steps, Answer(REQ_ITEM_CANCEL));
    steps = Then(steps, {
        {[] { return heard.answer != 99 && _SessionBase.state == SESSION_OPEN; }, [&] { kept = Document() != nullptr; }},
        QuitWhen([] { return true; }),
    });
    const char *option = GetParam();
    ASSERT_EQ(Drive(steps, option[0] != 0 ? std::vector<std::string>{option} : std::vector<std::string>{}), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(heard.answer, uint32_t(ASK_SAVE_CANCEL));
    EXPECT_EQ(heard.state, uint32_t(SESSION_CLOSE_REFUSED)) << "the cancel refused the close under way";
    EXPECT_TRUE(kept) << "the document stays";
    EXPECT_EQ(Logged("Closed session Tools"), 0u);
    EXPECT_EQ(Logged("Closing session Tools [0] canceled, not all windows could be closed"), 1u);
    EXPECT_EQ(Logged("LogOffSession: Tools stays open"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Loops, SaveQuestionAtLogOff, testing::Values("-MONOTASK", ""),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param[0] != 0 ? "Mono" : "Multi");
                         });

}  // namespace
