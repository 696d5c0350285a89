// The new-session dialog: the checks before anything is made, the session it leaves pending
// and the files that session gets once made.
#include <gtest/gtest.h>

#include "gadget/containers.h"
#include "gadget/gadget.h"
#include "intuition/clipboard.h"
#include "intuition/input.h"
#include "intuition/msgbox.h"
#include "session/newsession.h"
#include "session/tests/session_fixture.h"

namespace {

using namespace sessiontest;

// Drives the new-session dialog as a user would: a test opens the window, types into its fields
// through posted key messages and lets a frame dispatch them, then accepts. Results are read from
// three places: the window manager's list (dialog and message boxes), the request fields of the
// global _SessionBase, and the temporary root on disk. Accepting a new name leaves a pending
// session and a switch request, and CreatePendingSession then makes the files. The set-up clears
// the request fields first, since they outlive a single test.
class NewSessionTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // An ASSERT or skip inside the base set-up returns only from that function, so the state
        // is asked here before anything relies on a started session system.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        _SessionBase.requested[0] = 0;
        _SessionBase.switchrequest = 0;
        // Has to come before Users(), which builds its path from the temporary folder that this
        // call creates.
        UseTemporaryRoot();
        fs::create_directories(Users() / "Default" / "Sessions");
        tool = AddApplication("Tool", nullptr, nullptr);
        other = AddApplication("Other", nullptr, nullptr);
        RegisterClipTypes();
        ASSERT_NE(NewKeyboardHandler(_IntBase.displaylist), nullptr);
    }
    t_Window *Open()
    {
        t_Window *w = OpenNewSessionWindow(nullptr);
        RunFrame();
        return w;
    }
    // Types into the window's current gadget, one frame dispatching the keys.
    static void Type(const std::string &text)
    {
        // The cast through uint8_t stops sign extension: where char is signed, byte 0xE9 would
        // become 0xFFE9 as a key code instead of 0x00E9.
        for (char c : text) {
            PostKeyMessage(uint16_t(uint8_t(c)), QUAL_KEYBOARD | QUAL_PRESSED);
        }
        RunFrame();
    }
    static void Key(uint16_t code)
    {
        PostKeyMessage(code, QUAL_KEYBOARD | QUAL_PRESSED);
        RunFrame();
    }
    static void Focus(t_Window *w, uint32_t item) { SetCurrentGadget(w, FindGadgetByItemCode(w, item)); }
    static bool IsOpen(const t_Window *w)
    {
        // Compares addresses and never reads through w, so a pointer to a window that has already
        // closed may be passed. The node whose succ is null is the list's end marker, not a
        // window.
        for (t_Node *n = CurrentWindowManager()->windows.head; n->succ != nullptr; n = n->succ) {
            if (reinterpret_cast<t_Window *>(n) == w) {
                return true;
            }
        }
        return false;
    }
    // The open message boxes' texts.
    static std::vector<std::string> Boxes()
    {
        std::vector<std::string> texts;
        for (t_Node *n = CurrentWindowManager()->windows.head; n->succ != nullptr; n = n->succ) {
            if (T_MSGBOX_HANDLER *box = FindMsgBoxHandler(reinterpret_cast<t_Window *>(n))) {
                texts.emplace_back(box->text.text != nullptr ? box->text.text : "");
            }
            // A box may hang below its dialog instead of standing at the top level, so direct
            // children are searched too; deeper levels are not.
            for (t_Node *c = reinterpret_cast<t_Window *>(n)->children.head; c->succ != nullptr; c = c->succ) {
                if (T_MSGBOX_HANDLER *box = FindMsgBoxHandler(reinterpret_cast<t_Window *>(c))) {
                    texts.emplace_back(box->text.text != nullptr ? box->text.text : "");
                }
            }
        }
        return texts;
    }
    T_APPLICATION_DEF *tool = nullptr, *other = nullptr;
};

TEST_F(NewSessionTest, DifferentLinkTextsShowTheMessageAndKeepTheDialog)
{
    t_Window *w = Open();
    ASSERT_NE(w, nullptr);
    Focus(w, 3);
    Type("Evening");
    Focus(w, 4);
    Type("red");
    Focus(w, 5);
    Type("blue");
    SendWindowMessage(w, 1, 0x40, FindGadgetByItemCode(w, 1));
    RunFrame();
    EXPECT_TRUE(IsOpen(w));
    // Comparing the whole vector also proves that exactly one box is open.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{GetFieldInMText(&SessionNewTexts, 7)}));
    EXPECT_FALSE(IsNewSessionPending("Evening"));
    EXPECT_FALSE(fs::exists(Users() / "Default" / "Sessions" / "Evening"));
}

TEST_F(NewSessionTest, TheLinkTextTakesFifteenCharactersShownAsTyped)
{
    t_Window *w = Open();
    Focus(w, 4);
    Type("0123456789abcdefgh");
    const t_gadget *link = FindGadgetByItemCode(w, 4);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->flags & GADGET_FLAGS_SECRET, 0u);
    // The dialog's data holds the link text after two pointers, 16 bytes in with 8-byte pointers.
    // Of the 18 characters typed, "fgh" is dropped. A change to the leading fields of that data
    // must be followed here.
    EXPECT_STREQ(static_cast<char *>(w->appdata) + 2 * sizeof(void *), "0123456789abcde");
}

TEST_F(NewSessionTest, AnExistingNameOffersToOpenIt)
{
    fs::create_directories(Users() / "Default" / "Sessions" / "Race");
    WriteFile(Users() / "Default" / "Sessions" / "Race" / "session.ini", "");
    t_Window *w = Open();
    Focus(w, 3);
    Type("Race");
    Key(KEYCODE_ENTER);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("Race"), std::string::npos);
    EXPECT_TRUE(IsOpen(w));
    // The answer goes to the dialog itself, which then closes and requests the existing session
    // without leaving one pending.
    SendWindowMessage(w, 0, ACT_REQUESTER_OK, nullptr);
    RunFrame();
    EXPECT_FALSE(IsOpen(w));
    EXPECT_STREQ(_SessionBase.requested, "Race");
    EXPECT_NE(_SessionBase.switchrequest.load(), 0u);
    EXPECT_FALSE(IsNewSessionPending("Race"));
}

TEST_F(NewSessionTest, ARefusedNameMakesNothing)
{
    t_Window *w = Open();
    Focus(w, 3);
    Type("..");
    Key(KEYCODE_ENTER);
    EXPECT_TRUE(IsOpen(w));
    EXPECT_FALSE(IsNewSessionPending(".."));
    EXPECT_EQ(_SessionBase.switchrequest.load(), 0u);
}

TEST_F(NewSessionTest, ANewNameIsMadeWithEverySectionTheCheckedApplicationsAndTheLinkText)
{
    t_Window *w = Open();
    Focus(w, 3);
    Type("Evening");
    Focus(w, 4);
    Type("lane-7");
    Focus(w, 5);
    Type("lane-7");
    // Tick "Other" only.
    auto *combo = FindGadgetByItemCode(w, 6);
    ASSERT_NE(combo, nullptr);
    for (t_Node *n = GadgetChildList(combo)->head; n->succ != nullptr; n = n->succ) {
        auto *box = reinterpret_cast<t_gadget *>(n);
        // A row is recognised by the application definition's address in its userdata, so the
        // order of the rows does not matter.
        if (box->userdata == reinterpret_cast<uintptr_t>(other)) {
            box->typedata = reinterpret_cast<void *>(uintptr_t(1));
        }
    }
    SendWindowMessage(w, 1, 0x40, FindGadgetByItemCode(w, 1));
    RunFrame();
    EXPECT_FALSE(IsOpen(w));
    EXPECT_TRUE(IsNewSessionPending("Evening"));
    EXPECT_STREQ(_SessionBase.requested, "Evening");
    EXPECT_NE(_SessionBase.switchrequest.load(), 0u);
    _SessionBase.switchrequest = 0;

    // What "Session Control" does once the current session is closed.
    ASSERT_TRUE(CreatePendingSession());
    EXPECT_FALSE(IsNewSessionPending("Evening"));
    const std::string ini = ReadFile(Users() / "Default" / "Sessions" / "Evening" / "session.ini");
    for (const char *section : {"[ISystem]", "[Colour Scheme]", "[IntuitionPrefs]", "[Desktop]", "[Applications]"}) {
        EXPECT_NE(ini.find(section), std::string::npos) << section;
    }
    // The CONTROL line in [ISystem] stores the link text as digits, so this plain match must come
    // from another line.
    EXPECT_NE(ini.find("lane-7"), std::string::npos);
}

}  // namespace
