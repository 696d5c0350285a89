// Prefs on the recording back-end: the open and its menus, the defaults box, the keyboard
// page's Defaults and Cancel, the pages reopened at their stored places, one instance, and
// the plug-in build's single export.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include <cstring>

#include "gadget/colour.h"
#include "gadget/dropbox.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/scrollbar.h"
#include "gadget/slider.h"
#include "intuition/input.h"
#include "intuition/menu.h"
#include "intuition/menubox.h"
#include "intuition/msgbox.h"
#include "intuition/requester.h"
#include "intuition/tests/harness.h"
#include "limner/bank.h"
#include "limner/colour.h"
#include "limner/font.h"
#include "platform/library.h"
#include "selectors/filesel.h"
#include "session/tests/session_fixture.h"
#include "sound/manager.h"
#include "tools/prefs/prefs.h"
#include "tools/prefs/tests/prefs_fixture.h"
#include "tools/toolshell/tests/tool_fixture.h"

namespace {

// Runs the Prefs tool and checks what its menus, boxes and pages do to the shared preference
// record and to the parts of the system that read it. Menu choices go to the Prefs window as
// messages, and the pages they open are then driven by picks, slider values and pointer presses.
// The derived page fixture starts with Prefs already open and adds helpers that read list lines
// and count broadcast commands. Several tests write an unlikely value into the record first, so
// that a change, or the lack of one, can be told apart. Tests that alter state outside the window
// put it back before they end.
class Prefs : public prefstest::PrefsTest {
protected:
    static t_Window *Menu(uint32_t item)
    {
        SendWindowMessage(PrefsWindow(), item, APP_MENU_MESSAGE, nullptr);
        return PrefsWindow();
    }
    // The key is queued with the qualifiers of a keyboard press, and the frame after it lets the
    // handlers take it.
    static void Key(uint16_t code)
    {
        PostKeyMessage(code, uint16_t(QUAL_KEYBOARD | QUAL_PRESSED));
        RunFrame();
    }
};

TEST_F(Prefs, OpensItsWindowAndMenusOnceWithNoCommands)
{
    t_Window *w = Start("Prefs", 100, 80, 300, 60);
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(FindAppWindow("Prefs"), w);
    // Masked comparison: the window may carry further flags, but all of these have to be set.
    EXPECT_EQ(w->flags & PREFS_WINDOW_FLAGS, PREFS_WINDOW_FLAGS);
    EXPECT_EQ(w->mask, PREFS_MASK);
    EXPECT_EQ(w->UserAreaColour, _IntBase.prefs.colours.MENU_TEXTAPPLICATIONBACK);
    T_MENU_HANDLER *menus = FindMenuHandler(w);
    for (uint32_t item : {0xC000u, 0xC001u, 0xC002u, 256u, 258u, 512u, 513u, 514u, 515u, 516u, 517u, 518u, 519u, 768u}) {
        EXPECT_NE(FindMenuInHandler(menus, item), nullptr) << item;
    }
    const t_Menu *keyboard = FindMenuInHandler(menus, PREFS_OPEN_KEYBOARD);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(std::string(keyboard->node.name), "Keyboard");
    // The page items' icons come from the application's bank of seven.
    ASSERT_NE(w->iconbank, nullptr);
    EXPECT_EQ(GetBankTextureCount(w->iconbank), 7u);
    EXPECT_EQ(keyboard->icon, 6);
    EXPECT_EQ(FindMenuInHandler(menus, PREFS_OPEN_DISPLAY)->icon, 5);
    // A second start gives null and no second window, so the state count below stays at 1.
    EXPECT_EQ(Start("Prefs"), nullptr) << "the open Prefs is activated instead";
    EXPECT_EQ(States("Prefs"), 1u);
    // 519 has no action: no page, no box.
    const uint32_t children = w->childcount;
    // The child count taken just before is compared after the message, so a page or a box opened
    // by this item would show as one more child.
    Menu(PREFS_MOUSE);
    EXPECT_EQ(w->childcount, children);
}

TEST_F(Prefs, TheDefaultsBoxOkGivesTheDefaultRecord)
{
    t_Window *w = Start("Prefs");
    // Neither value is meant as a default, so finding the defaults later proves that the box's OK
    // wrote them.
    _IntBase.prefs.KEY_DELAY = 1234;
    _IntBase.prefs.colours.DESKTOP = 0xFF123456;
    Menu(PREFS_DEFAULTS);
    EXPECT_EQ(_IntBase.prefs.KEY_DELAY, 1234) << "asked first";
    // The box's answer is sent to the Prefs window as item 0, as if OK had been pressed. The
    // colours page's own defaults box answers under item 30 instead.
    SendWindowMessage(w, 0, ACT_REQUESTER_OK, nullptr);
    T_INTUITION_PREFS defaults{};
    // The expected values are taken from the function that builds the default record, so the test
    // follows any change to the defaults.
    InitDefaultIntuitionPrefs(&defaults);
    EXPECT_EQ(_IntBase.prefs.KEY_DELAY, defaults.KEY_DELAY);
    EXPECT_EQ(_IntBase.prefs.colours.DESKTOP, defaults.colours.DESKTOP);
}

TEST_F(Prefs, KeyboardDefaultsWriteTheRecordAndCancelRestoresIt)
{
    // The pages lie inside the Prefs window's user area.
    Start("Prefs", 0, 0, 640, 480);
    // Set before the page opens, as these are the values Cancel has to bring back at the end.
    _IntBase.prefs.KEY_DELAY = 600;
    _IntBase.prefs.KEY_REPEAT = 300;
    _IntBase.prefs.BLINK_RATE = 700;
    Menu(PREFS_OPEN_KEYBOARD);
    t_Window *page = PrefsPage(PREFS_PAGE_KEYBOARD);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->flags & PREFS_PAGE_FLAGS, PREFS_PAGE_FLAGS);
    EXPECT_EQ(page->parent, PrefsWindow());
    Menu(PREFS_OPEN_KEYBOARD);
    EXPECT_EQ(PrefsPage(PREFS_PAGE_KEYBOARD), page) << "opened once";
    EXPECT_EQ(SliderValue(page, PREFS_KEYS_DELAY), 600);
    Press(page, PREFS_KEYS_DEFAULTS);
    EXPECT_EQ(_IntBase.prefs.KEY_DELAY, 250);
    EXPECT_EQ(_IntBase.prefs.KEY_REPEAT, 50) << "below its slider's 200, as designed";
    EXPECT_EQ(_IntBase.prefs.BLINK_RATE, 500);
    // The delay and blink sliders are compared but the repeat slider is not, since its range
    // starts at 200 and can't show the 50 written to the record.
    EXPECT_EQ(SliderValue(page, PREFS_KEYS_DELAY), 250);
    EXPECT_EQ(SliderValue(page, PREFS_KEYS_BLINK), 500);
    // The rewritten time texts (items 100 + the slider's) are found by their new names.
    for (uint32_t item : {PREFS_KEYS_DELAY, PREFS_KEYS_REPEAT, PREFS_KEYS_BLINK}) {
        const t_gadget *text = FindGadgetByItemCode(page, 100 + item);
        ASSERT_NE(text, nullptr);
        // This compares the two pointers, not the letters: after a text is rewritten the node name
        // must be the same string, or a search by name would still read the old one.
        EXPECT_EQ(text->node.name, text->name.text) << item;
        EXPECT_EQ(FindGadget(page, text->name.text), text) << item;
    }
    // A press beside the knob pages the slider by its step and writes the value at once.
    const t_gadget *delay = FindGadgetByItemCode(page, PREFS_KEYS_DELAY);
    ASSERT_NE(delay, nullptr);
    // Three pixels inside the right end, so beyond the knob, which stands at 250 after Defaults. A
    // press on this side raises the value.
    const int16_t x = int16_t(delay->screen.x + delay->screen.w - 3), y = int16_t(delay->screen.y + delay->screen.h / 2);
    for (uint16_t type : {ACT_LMOUSE_DOWN, ACT_LMOUSE_UP}) {
        platform::SetPointerPosition(x, y);
        PostMouseEvent(type, x, y, 0);
        RunFrame();
    }
    EXPECT_GT(_IntBase.prefs.KEY_DELAY, 250) << "a slider writes at once";
    EXPECT_EQ(_IntBase.prefs.KEY_DELAY, SliderValue(page, PREFS_KEYS_DELAY));
    // Both Defaults and the paged slider have changed the record by now, so Cancel must go back to
    // the values from before the page opened and not just undo the last step.
    Press(page, PREFS_KEYS_CANCEL);
    EXPECT_EQ(PrefsPage(PREFS_PAGE_KEYBOARD), nullptr);
    EXPECT_EQ(_IntBase.prefs.KEY_DELAY, 600);
    EXPECT_EQ(_IntBase.prefs.KEY_REPEAT, 300);
    EXPECT_EQ(_IntBase.prefs.BLINK_RATE, 700);
    // OK keeps what the page wrote.
    Menu(PREFS_OPEN_KEYBOARD);
    // The page is looked up again for each press, because the earlier pointer belongs to a window
    // that Cancel closed.
    Press(PrefsPage(PREFS_PAGE_KEYBOARD), PREFS_KEYS_DEFAULTS);
    Press(PrefsPage(PREFS_PAGE_KEYBOARD), PREFS_KEYS_OK);
    EXPECT_EQ(PrefsPage(PREFS_PAGE_KEYBOARD), nullptr);
    EXPECT_EQ(_IntBase.prefs.KEY_DELAY, 250);
}

TEST_F(Prefs, PagesOpenAtCloseAreReopenedAtTheirStoredPlaces)
{
    Start("Prefs", 100, 80, 300, 60);
    Menu(PREFS_OPEN_KEYBOARD);
    Menu(PREFS_OPEN_COLOURS);
    // A page closed before Prefs is not reopened.
    Menu(PREFS_OPEN_DISPLAY);
    // Closed while Prefs is still open, so the stored set must leave this page out.
    SendWindowMessage(PrefsPage(PREFS_PAGE_DISPLAY), 0, ACT_TERMINATE, nullptr);
    t_Window *keyboard = PrefsPage(PREFS_PAGE_KEYBOARD), *colours = PrefsPage(PREFS_PAGE_COLOURS);
    ASSERT_NE(keyboard, nullptr);
    ASSERT_NE(colours, nullptr);
    IMoveWindow(keyboard, 60, 70, 1);
    IMoveWindow(colours, 200, 30, 1);
    // The places are copied after the moves, since the windows are gone by the comparison. Reading
    // them back also avoids assuming that a move ends exactly where it was asked to.
    const T_RPOS k = keyboard->pos, c = colours->pos;
    SendWindowMessage(PrefsWindow(), 0, ACT_TERMINATE, nullptr);
    ASSERT_EQ(PrefsWindow(), nullptr);
    // Closing Prefs has to leave its setup file behind, from which the next start can reopen the
    // pages.
    EXPECT_TRUE(tooltest::fs::exists(SetupFile("AppPrefs")));
    Start("Prefs", 100, 80, 300, 60);
    keyboard = PrefsPage(PREFS_PAGE_KEYBOARD);
    colours = PrefsPage(PREFS_PAGE_COLOURS);
    ASSERT_NE(keyboard, nullptr) << "reopened";
    ASSERT_NE(colours, nullptr) << "reopened";
    EXPECT_EQ(PrefsPage(PREFS_PAGE_DISPLAY), nullptr);
    EXPECT_EQ(keyboard->pos.x, k.x);
    EXPECT_EQ(keyboard->pos.y, k.y);
    EXPECT_EQ(colours->pos.x, c.x);
    EXPECT_EQ(colours->pos.y, c.y);
}

TEST_F(Prefs, ThePluginBuildExportsItsOpenFunctionAlone)
{
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(platform::ListLibraryFunctions(ZVX_PREFS_PLUGIN, &names, &error)) << error;
    // The whole list is compared, so one further exported function fails the test just as a
    // missing one does.
    EXPECT_EQ(names, std::vector<std::string>{"Dll_OpenPrefrencesWindow"});
}

}  // namespace

namespace {

// The pages driven as the player's picks reach them: a list or drop box entry made current,
// then the gadget's event to its window; a button pressed with the pointer.
class PrefsPages : public Prefs {
protected:
    void SetUp() override
    {
        Prefs::SetUp();
        // Without this check a skipped base SetUp would go on to start Prefs on a system that was
        // never set up.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // At this size the pages lie inside the Prefs window's user area, where pointer presses
        // can reach their gadgets.
        Start("Prefs", 0, 0, 640, 480);
        ASSERT_NE(PrefsWindow(), nullptr);
    }
    static t_Window *Page(uint32_t menu, uint16_t id)
    {
        Menu(menu);
        t_Window *page = PrefsPage(id);
        // EXPECT is used as the function returns a value; on failure the caller receives the null
        // page.
        EXPECT_NE(page, nullptr) << id;
        RunFrame();
        return page;
    }
    // The item must be a list box or a drop box, as anything that isn't a list box is handled as a
    // drop box.
    static void Pick(t_Window *page, uint32_t item, uint32_t n)
    {
        t_gadget *g = FindGadgetByItemCode(page, item);
        ASSERT_NE(g, nullptr) << item;
        if (g->type == GADGET_TYPE_LIST_BOX) {
            SetListBoxEntry(g, n);
        } else {
            UpdateDropBox(g, n);
        }
        // The entry is made current before the event is sent, because the page acts on the entry
        // it finds selected at that moment.
        SendWindowMessage(page, item, ACT_LMOUSE_UP, g);
    }
    static std::vector<std::string> Lines(t_Window *page, uint32_t item)
    {
        std::vector<std::string> lines;
        t_gadget *g = FindGadgetByItemCode(page, item);
        const t_List *contents = g == nullptr                         ? nullptr
                                 : g->type == GADGET_TYPE_LIST_BOX ? &GetListBox(g)->contents
                                                                   : &GetDropBox(g)->contents;
        // The walk stops at the node without a successor, which is the list's end marker and not a
        // line. A missing gadget gives no lines, and a line without a name gives an empty string,
        // so the count stays right.
        for (t_Node *n = contents != nullptr ? contents->head : nullptr; n != nullptr && n->succ != nullptr;
             n = n->succ) {
            lines.emplace_back(n->name != nullptr ? n->name : "");
        }
        return lines;
    }
    // Counts the commands 40 and 41 the display handlers receive.
    struct Listener {
        t_Handler *handler = nullptr;
        // The counters are static because the handler calls a plain function that doesn't know
        // which listener it serves. Two listeners alive at once would share them.
        static inline uint32_t prefs = 0, fonts = 0;
        Listener()
        {
            // Cleared at construction, so counts from an earlier test don't carry over.
            prefs = fonts = 0;
            handler = NewHandler(_IntBase.displaylist, Heard, nullptr, "Listener", 50, sizeof(t_Handler), 0);
        }
        static uintptr_t Heard(t_Handler *, uint32_t command, T_HANDLER_BLOCK *)
        {
            prefs += command == ICMD_PREFS_CHANGED ? 1 : 0;
            fonts += command == ICMD_FONT_CHANGED ? 1 : 0;
            return 0;
        }
    };
};

TEST_F(PrefsPages, AColourChangeIsSentAndCancelRestoresIt)
{
    Listener heard;
    t_Window *page = Page(PREFS_OPEN_COLOURS, PREFS_PAGE_COLOURS);
    // Twenty colours, so index 19 picked below is the last one, "Desktop".
    ASSERT_EQ(Lines(page, 1).size(), 20u);
    EXPECT_EQ(Lines(page, 1).back(), "Desktop");
    const uint32_t before = _IntBase.prefs.colours.DESKTOP;
    Pick(page, 1, 19);
    auto *colour = static_cast<T_COLOUR_GADGET *>(FindGadgetByItemCode(page, 2)->typedata);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(GetConstantTRGBA(colour->rgb), before) << "the gadget shows the chosen colour";
    *colour->rgb = T_RGBA{200, 10, 20, 255};
    // The event carries no data: the page has to take the colour from the gadget's own value,
    // which was changed just above.
    SendWindowMessage(page, 2, ACT_REQUESTER_PREVIEW, nullptr);
    // The record packs alpha, red, green and blue from the top byte down: 255, 200, 10, 20 become
    // FF, C8, 0A, 14.
    EXPECT_EQ(_IntBase.prefs.colours.DESKTOP, 0xFFC80A14u);
    // At least one broadcast is asked for, so the test doesn't fix how many a preview sends.
    EXPECT_GE(heard.prefs, 1u);
    // Cancel must restore the colour held before the preview, although the preview had already
    // written the record.
    SendWindowMessage(page, 2, ACT_REQUESTER_CANCEL, nullptr);
    EXPECT_EQ(_IntBase.prefs.colours.DESKTOP, before);
}

TEST_F(PrefsPages, TheDefaultsBoxGivesTheDefaultScheme)
{
    t_Window *page = Page(PREFS_OPEN_COLOURS, PREFS_PAGE_COLOURS);
    // Two fields are spoiled, so restoring the chosen colour alone would not pass; the byte
    // comparison at the end covers the whole scheme.
    _IntBase.prefs.colours.DESKTOP = 0xFF010203;
    _IntBase.prefs.colours.EDGE_HI = 0xFF040506;
    Press(page, 3);
    EXPECT_EQ(_IntBase.prefs.colours.DESKTOP, 0xFF010203u) << "asked first";
    // Sent to the page as item 30, the code under which it takes its defaults box's answer.
    SendWindowMessage(page, 30, ACT_REQUESTER_OK, nullptr);
    T_WINCOLOURS defaults{};
    InitDefaultColourScheme(&defaults);
    EXPECT_EQ(std::memcmp(&_IntBase.prefs.colours, &defaults, sizeof(defaults)), 0);
}

TEST_F(PrefsPages, ImportReadsTheChosenSessionsSchemeAndADamagedOneChangesNothing)
{
    // A user of our own on the generated root, with two sessions.
    const std::string user = "PrefsImport" + std::to_string(::getpid());
    // The process number in the user name keeps test runs at the same time out of each other's
    // folders.
    const tooltest::fs::path folder = tooltest::fs::path(inttest::TestRoot()) / "System" / "Users" / user;
    tooltest::fs::create_directories(folder / "Sessions" / "Harbour");
    tooltest::fs::create_directories(folder / "Sessions" / "Broken");
    sessiontest::WriteFile(folder / "Sessions" / "Harbour" / "session.ini",
                           "[Colour Scheme]\nDESKTOP=0xFF102030\nEDGE_HI=0xFFA0B0C0\n");
    // The section header is never closed and holds a control byte, and its value isn't a number,
    // so no colour can be read from it.
    sessiontest::WriteFile(folder / "Sessions" / "Broken" / "session.ini", "[Colour Sch\x01\nDESKTOP=zz\n");
    char kept[sizeof(_SessionBase.username)];
    // The session's user name decides whose sessions are listed. It is saved here, replaced before
    // Import is pressed, and put back before the folder is removed.
    std::memcpy(kept, _SessionBase.username, sizeof(kept));
    std::snprintf(_SessionBase.username, sizeof(_SessionBase.username), "%s", user.c_str());
    t_Window *page = Page(PREFS_OPEN_COLOURS, PREFS_PAGE_COLOURS);
    Press(page, 4);
    t_Window *import = FindWindowInTree(&page->children, "Import Colours");
    ASSERT_NE(import, nullptr);
    // The list is in name order, not in the order of creation here, and the picks below depend on
    // it: 0 is the damaged session and 1 the good one.
    EXPECT_EQ(Lines(import, 1), (std::vector<std::string>{"Broken", "Harbour"}));
    // A colour found in neither session file, so an unchanged value can be recognised after the
    // damaged one is picked.
    _IntBase.prefs.colours.DESKTOP = 0xFF000001;
    Pick(import, 1, 0);
    EXPECT_EQ(_IntBase.prefs.colours.DESKTOP, 0xFF000001u) << "a damaged section leaves the scheme";
    Pick(import, 1, 1);
    EXPECT_EQ(_IntBase.prefs.colours.DESKTOP, 0xFF102030u);
    EXPECT_EQ(_IntBase.prefs.colours.EDGE_HI, 0xFFA0B0C0u);
    std::memcpy(_SessionBase.username, kept, sizeof(kept));
    tooltest::fs::remove_all(folder);
}

TEST_F(PrefsPages, ALanguageChoiceKeepsItsNumberAndOnlyOkReloads)
{
    t_Window *page = Page(PREFS_OPEN_LANGUAGE, PREFS_PAGE_LANGUAGE);
    ASSERT_GE(Lines(page, 1).size(), 1u);
    // The choice is stored as the line's index, so the last line's index is the value expected in
    // the record.
    const uint32_t last = uint32_t(Lines(page, 1).size() - 1);
    _SessionBase.reloadrequest.store(0);
    // A number no pick here produces, so the next check can't pass on a value left from before.
    _IntBase.prefs.LANGUAGE = 99;
    Pick(page, 1, last);
    // The record changes with the pick itself, before the alert is answered; the answer decides
    // about the reload alone.
    EXPECT_EQ(_IntBase.prefs.LANGUAGE, last);
    EXPECT_NE(FindWindowInTree(&page->children, "System alert"), nullptr);
    Key(0x1B);   // Escape: the alert's cancel
    EXPECT_EQ(FindWindowInTree(&page->children, "System alert"), nullptr);
    EXPECT_EQ(_IntBase.prefs.LANGUAGE, last) << "kept without a reload";
    EXPECT_EQ(_SessionBase.reloadrequest.load(), 0u);
    Pick(page, 1, 0);
    t_Window *alert = FindWindowInTree(&page->children, "System alert");
    ASSERT_NE(alert, nullptr);
    // The second alert is answered with its OK button, the one step in this test that may raise
    // the reload request.
    Press(alert, REQ_ITEM_OK);
    EXPECT_EQ(_IntBase.prefs.LANGUAGE, 0);
    EXPECT_NE(_SessionBase.reloadrequest.load(), 0u);
    // The request belongs to the session and not to the page, so it is cleared before the test
    // ends.
    _SessionBase.reloadrequest.store(0);
}

TEST_F(PrefsPages, TheDisplayPageListsTheAdapterAndModeAndWindowedAsksForAModeChange)
{
    t_Window *page = Page(PREFS_OPEN_DISPLAY, PREFS_PAGE_DISPLAY);
    EXPECT_EQ(Lines(page, 1).size(), 1u) << "one adapter";
    EXPECT_EQ(Lines(page, 3).size(), 1u) << "one mode";
    EXPECT_EQ(Lines(page, 1024), (std::vector<std::string>{"None", "1_x", "2_x"}));
    EXPECT_EQ(Lines(page, 2048), (std::vector<std::string>{"jpg", "bmp", "tga"}));
    _SessionBase.screenmoderequest.store(0);
    t_gadget *windowed = FindGadgetByItemCode(page, 7);
    ASSERT_NE(windowed, nullptr);
    // The present state is remembered and compared for a change, so the test works whether the
    // system starts windowed or not.
    const uint16_t was = _IntBase.screens[0].desc.windowed;
    Press(page, 7);
    EXPECT_NE(_IntBase.screens[0].desc.windowed, was);
    // The page flips the setting and posts a request; the test looks at the request itself and
    // doesn't wait for a mode change.
    EXPECT_EQ(_SessionBase.screenmoderequest.load(), 1u);
    _SessionBase.screenmoderequest.store(0);
    // The flag goes back together with the cleared request, so the screen's record again describes
    // the mode in use.
    _IntBase.screens[0].desc.windowed = was;
}

TEST_F(PrefsPages, AScaleOf150PercentReachesTheFontsAndTheDesktop)
{
    Listener heard;
    t_Window *page = Page(PREFS_OPEN_FONTS, PREFS_PAGE_FONTS);
    // Index 2 is the third of the seven scale lines, the one for 150 percent.
    Pick(page, 2, 2);
    EXPECT_FLOAT_EQ(_IntBase.prefs.GLOBAL_SCALE, 1.5f);
    // The scale is checked in the preference record and again in the font system, since storing it
    // without passing it on would change no text.
    EXPECT_FLOAT_EQ(_FontBase.scale, 1.5f);
    EXPECT_EQ(heard.fonts, 1u);
    // Both copies are restored, as the font system's scale is separate from the record's.
    SetFontScale(1.0f);
    _IntBase.prefs.GLOBAL_SCALE = 1.0f;
}

TEST_F(PrefsPages, TheFrameBarsValueReachesTheScreenSwap)
{
    t_Window *page = Page(PREFS_OPEN_FRAME, PREFS_PAGE_FRAME);
    t_gadget *bar = FindGadgetByItemCode(page, 1);
    ASSERT_NE(bar, nullptr);
    // The position is written straight into the bar, and the release event after it makes the page
    // read it.
    static_cast<T_SCROLLBAR *>(bar->typedata)->position = 3;
    SendWindowMessage(page, 1, ACT_LMOUSE_UP, bar);
    EXPECT_EQ(_IntBase.prefs.VIDEO_SYNC, 3);
    // The swap handler keeps its own copy of the value, so it is found by name in the display list
    // and checked apart from the record.
    auto *swap = reinterpret_cast<T_SCREENSWAP_HANDLER *>(FindNode(_IntBase.displaylist->head, "screenswap"));
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(swap->videosync, 3u);
    EXPECT_EQ(std::string(FindGadgetByItemCode(page, 2)->name.text), "3");
}

TEST_F(PrefsPages, Slider2OfTheSoundPageLeavesTheMasterGainAtOne)
{
    t_Window *page = Page(PREFS_OPEN_SOUND, PREFS_PAGE_SOUND);
    EXPECT_EQ(page->flags & PREFS_SOUND_PAGE_FLAGS, PREFS_SOUND_PAGE_FLAGS);
    // Any use of the volumes in this build overwrites this with the record's first word over full,
    // 16383 / 16383 = 1, which makes the write visible.
    _SoundManager.mastergain = 0.25f;
    t_gadget *slider = FindGadgetByItemCode(page, 2);
    ASSERT_NE(slider, nullptr);
    static_cast<T_SLIDER *>(slider->typedata)->value = 5000;
    SendWindowMessage(page, 2, ACT_LMOUSE_UP, slider);
    // The 5000 goes into the balance word, which this build's gain doesn't read, so the result is
    // 1 and not a fraction of it.
    EXPECT_FLOAT_EQ(_SoundManager.mastergain, 1.0f);
    t_gadget *first = FindGadgetByItemCode(page, 1);
    static_cast<T_SLIDER *>(first->typedata)->value = 42;
    SendWindowMessage(page, 1, ACT_LMOUSE_UP, first);
    // The label shows decibels below full, so 42 reads as "-42"; 0 is printed without a sign.
    EXPECT_EQ(std::string(FindGadgetByItemCode(page, 7)->name.text), "-42");
    static_cast<T_SLIDER *>(first->typedata)->value = 0;
    SendWindowMessage(page, 1, ACT_LMOUSE_UP, first);
    EXPECT_EQ(std::string(FindGadgetByItemCode(page, 7)->name.text), "0");
}

}  // namespace

namespace {

TEST_F(PrefsPages, TheFontsPageShowsTheChosenSlotsFontUnderTheList)
{
    t_Window *page = Page(PREFS_OPEN_FONTS, PREFS_PAGE_FONTS);
    EXPECT_EQ(Lines(page, 1), (std::vector<std::string>{"Title font", "Menu font", "Gadget font", "Hover font"}));
    EXPECT_EQ(Lines(page, 2).size(), 7u);
    SetListBoxEntry(FindGadgetByItemCode(page, 1), 2);   // made current without opening the requester
    // The texts under the list come from a handler of the page and not from gadgets, so it is
    // found by name and its refresh is called by hand inside a recorded frame.
    auto *shows = reinterpret_cast<t_Handler *>(FindNode(page->handlers.head, "fontprefs"));
    ASSERT_NE(shows, nullptr);
    const std::vector<inttest::Recorded> drawn = RunFrameDrawing([shows] {
        SetFontMode(0);        // queued, as the window pass draws texts
        PrepareTextBuffer();
        shows->refresh(shows);
    });
    std::vector<std::string> texts;
    for (const inttest::Recorded &r : drawn) {
        if (r.kind == inttest::Recorded::Text) {
            texts.push_back(r.text);
        }
    }
    const std::string name = GetFontName(_IntBase.prefs.GADGET_FONT);
    // Index 2 of the list is the gadget font, so its name and height are expected. Comparing the
    // whole vector also fixes the order and rules out further texts.
    EXPECT_EQ(texts, (std::vector<std::string>{"Name: " + name,
                                               "Height: " + std::to_string(GetFontHeight(_IntBase.prefs.GADGET_FONT)),
                                               "Style: Normal"}));
}

}  // namespace

namespace {

// The requester's OK: a font that loads takes the slot (the old one released) and the desktop
// hears command 41; one that does not load leaves the slot and logs.
TEST_F(PrefsPages, TheFontRequestersChoiceTakesTheSlotOnlyWhenItLoads)
{
    Listener heard;
    t_Window *page = Page(PREFS_OPEN_FONTS, PREFS_PAGE_FONTS);
    Pick(page, 1, 1);   // the menu font
    // The requester is looked for by its title twice, first with the general search and then among
    // the page's own children, so the test doesn't depend on which one holds it.
    t_Window *requester = IFindWindow("Choose Menu font");
    if (requester == nullptr) {
        requester = FindWindowInTree(&page->children, "Choose Menu font");
    }
    ASSERT_NE(requester, nullptr) << "titled with the slot's label";
    T_FILE_SELECTOR *state = GetFileSelector(requester);
    ASSERT_NE(state, nullptr);
    T_FONT *before = _IntBase.prefs.MENU_FONT;
    std::snprintf(state->name, sizeof(state->name), "%s", "No Such Font");
    // The answer comes to the page as item 3 with the selector's state as data, and the font name
    // is read from that state.
    SendWindowMessage(page, 3, ACT_REQUESTER_OK, state);
    EXPECT_EQ(_IntBase.prefs.MENU_FONT, before) << "the slot keeps its font";
    EXPECT_TRUE(Logged("Prefs: the chosen font did not load"));
    // A refused font must not be announced either, so the count stays at 0 and the 1 further down
    // belongs to the successful choice.
    EXPECT_EQ(heard.fonts, 0u);
    // The gadget font is already loaded, so its name is one that is known to load in this system.
    const std::string name = GetFontName(_IntBase.prefs.GADGET_FONT);
    std::snprintf(state->name, sizeof(state->name), "%s", name.c_str());
    SendWindowMessage(page, 3, ACT_REQUESTER_OK, state);
    ASSERT_NE(_IntBase.prefs.MENU_FONT, nullptr);
    EXPECT_EQ(std::string(GetFontName(_IntBase.prefs.MENU_FONT)), name);
    EXPECT_EQ(heard.fonts, 1u);
}

}  // namespace

namespace {

// A click on a row of the colours list, as the player gives it, points the colour gadget at
// that colour.
TEST_F(PrefsPages, AClickOnAColourRowPointsTheGadgetAtIt)
{
    t_Window *page = Page(PREFS_OPEN_COLOURS, PREFS_PAGE_COLOURS);
    t_gadget *list = FindGadgetByItemCode(page, 1);
    ASSERT_NE(list, nullptr);
    const T_LIST_BOX *lb = GetListBox(list);
    // Written after the page opened, so the gadget can show it only if the click makes it read the
    // record as it is now.
    _IntBase.prefs.colours.EDGE_HI = 0xFF102030;
    const int16_t x = int16_t(list->screen.x + 20), y = int16_t(list->screen.y + 6);   // the first row
    for (uint16_t type : {ACT_LMOUSE_DOWN, ACT_LMOUSE_UP}) {
        platform::SetPointerPosition(x, y);
        PostMouseEvent(type, x, y, 0);
        RunFrame();
    }
    // The row must have become current in the list as well, which shows that the click reached the
    // list box and not just the colour gadget.
    EXPECT_EQ(lb->current, 0);
    auto *colour = static_cast<T_COLOUR_GADGET *>(FindGadgetByItemCode(page, 2)->typedata);
    EXPECT_EQ(GetConstantTRGBA(colour->rgb), 0xFF102030u) << "EDGE_HI, the first colour";
}

}  // namespace
