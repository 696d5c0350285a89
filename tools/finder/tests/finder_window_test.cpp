// The Finder's windows: the kinds, the single window per folder, the display modes, the sort
// words, the settings, the selection hook, the close that stores the folder records, and
// shortcut files made in real folders.
#include <gtest/gtest.h>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "exec/byteorder.h"
#include "exec/files.h"
#include "exec/resources.h"
#include "intuition/divider.h"
#include "intuition/input.h"
#include "intuition/menu.h"
#include "intuition/titlebar.h"
#include "limner/font.h"
#include "platform/files.h"
#include "platform/library.h"
#include "selectors/filesel.h"
#include "tools/finder/finderprivate.h"
#include "tools/finder/tests/finder_fixture.h"

namespace {

using findertest::FinderTest;
namespace fs = std::filesystem;

// Adds nothing to the fixture; it only gives the tests below their suite name.
class Finder : public FinderTest {};

// False both for a Finder that has no divider and for one whose divider is hidden, so callers need
// no null check of their own.
bool DividerShown(const T_FINDER *f)
{
    return f->divider != nullptr && reinterpret_cast<const T_DIVIDER_HANDLER *>(f->divider)->visible != 0;
}

TEST_F(Finder, EachStartKindOpensItsWindow)
{
    const std::string folder = Place("kinds");
    t_Window *normal = Open(0, folder);
    ASSERT_TRUE(IsWindow(normal));
    // Strip and selection windows come up as children of the active window. The normal window is
    // therefore made active here and again at the top of each round, because the previous opening
    // may have taken the activation.
    ISetActiveWindow(normal);
    struct Case {
        uint32_t startkind;
        uint16_t kind;
        uint32_t flags, mask;
        uint16_t icon, mode;
        uint32_t state;
        bool child;
    };
    // One row per start kind, in the order window flags, event mask, icon, display mode, state
    // bits and whether the window must be a child. The start kind is the number the caller passes,
    // while kind is what the Finder stores for it.
    const Case cases[] = {
        {0, FINDER_NORMAL, 0x511FC, 0x47D4, 4, 2, 0x0, false},
        {1, FINDER_DESKTOP, 3, 0x4754, 2, 0, 0x41A, false},
        {2, FINDER_STRIP, 0xA48, 0x4754, 0, 4, 0x430, true},
        {3, FINDER_SELECTION, 0xA00, 0x4757, 0, 2, 0xA10, true},
    };
    for (const Case &c : cases) {
        ISetActiveWindow(normal);
        // The first row reuses the window already open, since a second normal opening of the same
        // folder would give none. The desktop gets an empty path, the others a subfolder, and a
        // size of 0 by 0 leaves the size to the Finder.
        t_Window *w = c.startkind == 0 ? normal : Open(c.startkind, c.startkind == 1 ? "" : folder + "\\k", 5, 6, 0, 0);
        ASSERT_TRUE(IsWindow(w)) << c.startkind;
        T_FINDER *f = FinderOf(w);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->identifier, FINDER_ID);
        EXPECT_EQ(f->kind, c.kind) << c.startkind;
        // Only the low 20 bits are compared; whatever the window system keeps above them does not
        // matter to this table.
        EXPECT_EQ(w->flags & 0xFFFFF, c.flags) << c.startkind;
        EXPECT_EQ(w->mask, c.mask) << c.startkind;
        EXPECT_EQ(w->icon, c.icon) << c.startkind;
        ASSERT_NE(f->dir, nullptr);
        EXPECT_EQ(f->dir->mode, c.mode) << c.startkind;
        // The free-positioning bit follows the mode (icon modes only).
        EXPECT_EQ(f->state & ~uint32_t(FINDERS_FREE | FINDERS_RESCAN | FINDERS_RELAYOUT), c.state & ~FINDERS_FREE)
            << c.startkind;
        EXPECT_EQ(w->parent == normal, c.child) << c.startkind;
    }
    // The desktop shows "Desktop"; the others their folder, or the root without its backslash.
    t_Window *root = Open(0, "");
    // An empty path opens the resource root. The stored root path ends in a backslash and the
    // Finder's path does not, so a root of "X:\" is expected as "X:".
    ASSERT_TRUE(IsWindow(root));
    std::string expected = _ResourceBase.rootpath.text;
    expected.pop_back();
    EXPECT_EQ(std::string(FinderOf(root)->path.text), expected);
    EXPECT_EQ(std::string(FinderOf(normal)->path.text), folder);
    EXPECT_EQ(std::string(normal->node.name), "kinds") << "the title is the last component";
    EXPECT_EQ(std::string(GetTitleBarHoverTitle(normal) != nullptr ? GetTitleBarHoverTitle(normal) : ""), folder);
}

// Both strips ask for a position, but only the second gives a size. With 0 by 0 the request for
// 100,100 is dropped along with the size and the strip lands at 16,1 with 160 by 20; with 220 by
// 24 the requested 30,2 is kept.
TEST_F(Finder, TheIconStripTakesTheRecordsSizeWhenItGivesOne)
{
    t_Window *normal = Open(0, Place("strip"));
    ASSERT_TRUE(IsWindow(normal));
    ISetActiveWindow(normal);
    t_Window *fixed = Open(2, Place("strip") + "\\a", 100, 100, 0, 0);
    // Activated again so that the second strip also gets the normal window as its parent, and both
    // relative positions are measured from the same place.
    ISetActiveWindow(normal);
    t_Window *given = Open(2, Place("strip") + "\\b", 30, 2, 220, 24);
    ASSERT_TRUE(IsWindow(fixed));
    ASSERT_TRUE(IsWindow(given));
    EXPECT_EQ(fixed->relative.x, 16);
    EXPECT_EQ(fixed->relative.y, 1);
    EXPECT_EQ(fixed->pos.w, 160);
    EXPECT_EQ(fixed->pos.h, 20);
    EXPECT_EQ(given->relative.x, 30);
    EXPECT_EQ(given->pos.w, 220);
    EXPECT_EQ(given->pos.h, 24);
}

// A repeated opening of a folder returns null and leaves the first window active, however the path
// is spelled. Selection windows are exempt, so the same folder can be shown by several at once.
TEST_F(Finder, OneWindowPerFolderButSelectionWindowsAlwaysOpen)
{
    const std::string folder = Place("A");
    t_Window *first = Open(0, folder);
    ASSERT_TRUE(IsWindow(first));
    EXPECT_EQ(Open(0, folder), nullptr);
    EXPECT_EQ(Open(0, folder + "\\"), nullptr) << "a trailing backslash is the same folder";
    // Changes only the last character, turning the folder's "A" into "a", so the two paths differ
    // in nothing but case.
    std::string lower = folder;
    lower.back() = 'a';
    EXPECT_EQ(Open(0, lower), nullptr) << "case-folded: \"A\" and \"a\" share a window";
    EXPECT_EQ(IGetActiveWindow(), first);
    EXPECT_EQ(OpenFinderCount(), 1u);
    EXPECT_EQ(States("Finder"), 1u);
    ISetActiveWindow(first);
    t_Window *s1 = Open(3, folder);
    t_Window *s2 = Open(3, folder);
    EXPECT_TRUE(IsWindow(s1));
    EXPECT_TRUE(IsWindow(s2));
    EXPECT_NE(s1, s2);
    // One normal window plus the two selection windows; the three refused openings added nothing.
    EXPECT_EQ(OpenFinderCount(), 3u);
}

TEST_F(Finder, ANormalFinderOpensInListModeWhateverItsFolderStored)
{
    const std::string folder = Place("stored");
    t_Window *w = Open(0, folder);
    ASSERT_TRUE(IsWindow(w));
    // Large icons are mode 0, so the folder's record now holds something other than list mode when
    // the window closes.
    SendWindowMessage(w, FINDER_ITEM_LARGE, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(FinderOf(w)->dir->mode, 0u);
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    // With no Finder left open, the next opening has to start from what was stored, which is what
    // makes the mode 2 below meaningful.
    ASSERT_EQ(OpenFinderCount(), 0u);
    w = Open(0, folder);
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(FinderOf(w)->dir->mode, 2u);
    EXPECT_EQ(FinderConfig()->options, 1u);
}

// Sends each View command in turn and compares the icon size, label placement, grid steps, divider
// and menu marks it leaves behind. The row order matters: Details comes once after an icon mode
// and once after List, and Large comes back last, so the divider is seen to appear, vanish and
// return.
TEST_F(Finder, DisplayModesFollowTheTableAndOnlyDetailsShowsTheDivider)
{
    t_Window *w = Open(0, Place("modes"));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    // The label width for large icons starts at 64 and is scaled to the gadget font. The expected
    // value goes through the same call, so the test does not depend on which font is loaded.
    int16_t large[2] = {64, 0};
    AdjustSizeFromFont(large, _IntBase.prefs.GADGET_FONT);
    // In Details the label gets the first column less 32 pixels, but never under 4. A column of
    // 150 leaves 118, while one of 20 would give -12 and is held at 4.
    const int details = std::max(4, int(GetDividerWidth(f->divider, 0)) - 32);
    struct Case {
        uint32_t item;
        uint16_t iconsize, style;
        int16_t labelx, labely, labelwidth, h, v;
        bool free, divider;
    };
    // Large labels are centred under a 32 pixel icon: its middle is 16, and half the label width
    // is taken from that, so a width of 64 starts at -16. The other rows put the label 18 to the
    // right, two past a 16 pixel icon.
    const Case cases[] = {
        {FINDER_ITEM_LARGE, 32, 1, int16_t(16 - large[0] / 2), 34, large[0], 64, 64, true, false},
        {FINDER_ITEM_SMALL, 16, 2, 18, 0, 2048, 64, 16, true, false},
        {FINDER_ITEM_DETAILS, 16, 0, 18, 0, int16_t(details), 8, 16, false, true},
        {FINDER_ITEM_LIST, 16, 2, 18, 0, 2048, 8, 16, false, false},
        {FINDER_ITEM_DETAILS, 16, 0, 18, 0, int16_t(details), 8, 16, false, true},
        {FINDER_ITEM_LARGE, 32, 1, int16_t(16 - large[0] / 2), 34, large[0], 64, 64, true, false},
    };
    T_MENU_HANDLER *menus = FindMenuHandler(w);
    ASSERT_NE(menus, nullptr);
    for (const Case &c : cases) {
        SendWindowMessage(w, c.item, APP_MENU_MESSAGE, nullptr);
        // The four mode commands are numbered in the order of the modes, so the mode is the
        // distance from the first: Large 0, Small 1, List 2, Details 3. Inserting a command
        // between them would break this.
        EXPECT_EQ(f->dir->mode, c.item - FINDER_ITEM_LARGE);
        EXPECT_EQ(f->iconsize, c.iconsize) << c.item;
        EXPECT_EQ(f->style, c.style) << c.item;
        EXPECT_EQ(f->labelx, c.labelx) << c.item;
        EXPECT_EQ(f->labely, c.labely) << c.item;
        EXPECT_EQ(f->labelwidth, c.labelwidth) << c.item;
        EXPECT_EQ(f->stephx, c.h) << c.item;
        EXPECT_EQ(f->stephv, c.v) << c.item;
        EXPECT_EQ((f->state & FINDERS_FREE) != 0, c.free) << c.item;
        EXPECT_EQ(DividerShown(f), c.divider) << c.item;
        EXPECT_NE(f->viewflags & FINDER_RELAYOUT, 0u) << "the view is laid out again";
        // All four items are checked after each command, so a mark left on the previous mode fails
        // the test just as a missing one does.
        for (uint32_t m = FINDER_ITEM_LARGE; m <= FINDER_ITEM_DETAILS; m++) {
            t_Menu *item = FindMenuInHandler(menus, m);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ((item->flags & MENUF_CHECKED) != 0, m == c.item) << "the current mode is checked";
        }
        t_Menu *arrange = FindMenuInHandler(menus, FINDER_ITEM_ARRANGE);
        ASSERT_NE(arrange, nullptr);
        // Arranging is offered only where icons can be placed freely, so the item is disabled
        // exactly in the two modes whose free column in the table is false.
        EXPECT_EQ((arrange->flags & MENUF_DISABLED) != 0, c.item == FINDER_ITEM_LIST || c.item == FINDER_ITEM_DETAILS);
    }
    // Tiny icons (the icon strip's mode).
    SetFinderDisplayMode(f, 4);
    // Mode 4 was set by a direct call because the four View commands tested above reach only modes
    // 0 to 3. It has a style of its own and a label width of 4, the smallest used in this test.
    EXPECT_EQ(f->style, 3u);
    EXPECT_EQ(f->labelx, 0);
    EXPECT_EQ(f->labelwidth, 4);
    EXPECT_FALSE(DividerShown(f));
}

TEST_F(Finder, SortWordsToggleBetweenAscendingAndDescending)
{
    t_Window *w = Open(0, Place("sort"));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    // Starts from a known word; otherwise the first step's result would depend on the folder's
    // default.
    f->dir->sort = 0;
    // The low part of the word is the sort key and bit 0x8000 turns the order round. Choosing the
    // current key flips that bit; choosing another key starts with the bit clear. So 179 from word
    // 0 gives 2, and 179 again gives 2 + 32768 = 32770.
    const struct {
        uint32_t item;
        uint16_t sort;
    } steps[] = {{176, 32768}, {176, 0}, {179, 2}, {179, 32770}, {180, 2}, {176, 0}, {180, 2}, {176, 0}, {176, 32768},
                 {180, 2}};
    // The steps form one sequence, each starting from the word the last one left. Items 179 and
    // 180 share key 2, which is why 180 after 32770 flips back to 2 instead of starting a new key.
    for (const auto &s : steps) {
        SendWindowMessage(w, s.item, APP_MENU_MESSAGE, nullptr);
        EXPECT_EQ(f->dir->sort, s.sort) << s.item;
    }
}

TEST_F(Finder, HeaderLineAndToolBarToggleTheirBandsAndMarks)
{
    t_Window *w = Open(0, Place("bands"));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    // Taken while both bands are shown. Hiding a band moves the user area up by the band's height,
    // so every later value is measured against this one.
    const int16_t top = w->user.y;
    T_MENU_HANDLER *menus = FindMenuHandler(w);
    SendWindowMessage(w, FINDER_ITEM_HEADER, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(f->viewflags & FINDER_HEADER_LINE, 0u);
    EXPECT_EQ(FindMenuInHandler(menus, FINDER_ITEM_HEADER)->flags & MENUF_CHECKED, 0);
    // With no gadget font the height falls back to 13. The header band is then 17 high and the
    // tool bar 25, and with both hidden the user area starts 42 higher.
    const int16_t font = int16_t(_IntBase.prefs.GADGET_FONT != nullptr ? _IntBase.prefs.GADGET_FONT->height : 13);
    EXPECT_EQ(w->user.y, top - (font + 4)) << "the header band";
    SendWindowMessage(w, FINDER_ITEM_TOOL_BAR, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(w->user.y, top - (font + 4) - (font + 12)) << "the tool bar band";
    SendWindowMessage(w, FINDER_ITEM_HEADER, APP_MENU_MESSAGE, nullptr);
    SendWindowMessage(w, FINDER_ITEM_TOOL_BAR, APP_MENU_MESSAGE, nullptr);
    // Showing both again must give back exactly the starting position, so the amounts added and
    // removed have to match.
    EXPECT_EQ(w->user.y, top);
    EXPECT_NE(FindMenuInHandler(menus, FINDER_ITEM_TOOL_BAR)->flags & MENUF_CHECKED, 0);
    // The header line's text, from the table's entries 0 and 1.
    f->objectcount = 12;
    // The object count is written straight into the Finder, so no files are needed. With nothing
    // selected the line counts the objects; once a selection exists, its count replaces that text.
    EXPECT_EQ(FinderHeaderText(f), "12 objects");
    f->selected = 3;
    EXPECT_EQ(FinderHeaderText(f), "3 selected");
}

TEST_F(Finder, ApplyToAllRenewsEveryRecordButTheDesktopsAndTheStrips)
{
    t_Window *a = Open(0, Place("one"));
    t_Window *b = Open(0, Place("two"));
    ASSERT_TRUE(IsWindow(a) && IsWindow(b));
    // The active window becomes the strip's parent, so it is chosen before the desktop and the
    // strip are opened.
    ISetActiveWindow(a);
    t_Window *desk = Open(1, "");
    t_Window *strip = Open(2, Place("quick"));
    ASSERT_TRUE(IsWindow(desk) && IsWindow(strip));
    T_FINDER *fa = FinderOf(a), *fb = FinderOf(b);
    // These pointers are kept to prove identity later: the desktop and the strip must still own
    // the very same records, not equal copies.
    T_FINDER_DIR *deskdir = FinderOf(desk)->dir, *stripdir = FinderOf(strip)->dir;
    TakeFinderPos(deskdir, "kept.txt", 4)->largex = 7;
    TakeFinderPos(fb->dir, "lost.txt", 4)->largex = 9;
    // A record for a folder that no window shows. Applying the settings has to drop it, not renew
    // it.
    TakeFinderDir("C:\\nobody\\shows\\this");
    // Puts the applying window in Details, mode 3, so the renewed records can be told apart from
    // the list mode that normal windows open in.
    SendWindowMessage(a, FINDER_ITEM_DETAILS, APP_MENU_MESSAGE, nullptr);
    ApplyFinderSettingsToAll(fa);
    EXPECT_EQ(FinderOf(desk)->dir, deskdir);
    EXPECT_EQ(FinderOf(strip)->dir, stripdir);
    ASSERT_NE(FindFinderPos(deskdir, "kept.txt", 4), nullptr);
    EXPECT_EQ(FindFinderDir("C:\\nobody\\shows\\this"), nullptr);
    // The record is read through the Finder again, because applying the settings replaced it; a
    // pointer held from before would name the old one.
    EXPECT_EQ(FindFinderPos(fb->dir, "lost.txt", 4), nullptr) << "a fresh record";
    EXPECT_EQ(fb->dir->mode, 3u) << "made from the new defaults";
    EXPECT_NE(fb->state & FINDERS_RESCAN, 0u);
    // Two normal windows, the desktop and the strip have one record each. The count would be five
    // if the unused folder's record had survived.
    EXPECT_EQ(CountListEntries(FinderDirList()), 4u);
}

TEST_F(Finder, TheSettingsWindowMakesTheOpenersSettingsTheDefaults)
{
    t_Window *w = Open(0, Place("settings"));
    ASSERT_TRUE(IsWindow(w));
    SendWindowMessage(w, FINDER_ITEM_LARGE, APP_MENU_MESSAGE, nullptr);
    // Key 2 with the reversing bit set, so both halves of the sort word have to reach the
    // defaults.
    FinderOf(w)->dir->sort = 0x8002;
    SendWindowMessage(w, FINDER_ITEM_SETTINGS, APP_MENU_MESSAGE, nullptr);
    // The settings window is found by being active after the command, so nothing may take the
    // activation in between. The check against w catches the case where no window was opened.
    t_Window *settings = IGetActiveWindow();
    ASSERT_TRUE(IsWindow(settings));
    ASSERT_NE(settings, w);
    EXPECT_NE(FindGadgetByItemCode(settings, 6), nullptr) << "Apply to all finders";
    EXPECT_EQ(FindGadgetByItemCode(settings, 5), nullptr) << "the shortcut clean-up is not offered";
    // Item 2 both takes over the opener's settings and closes the window, so one message is enough
    // for the checks below.
    SendWindowMessage(settings, 2, APP_MENU_MESSAGE, nullptr);
    EXPECT_FALSE(IsOpenWindow(settings));
    EXPECT_EQ(FinderConfig()->mode, 0u);
    EXPECT_EQ(FinderConfig()->sort, 0x8002u);
}

TEST_F(Finder, ASetUpThatCannotBeMadeGivesTheLogLineAndNoWindow)
{
    RemoveToolSetupHandler();
    // The log keeps earlier lines, so the test compares the count before and after instead of
    // expecting one line in total.
    const size_t before = Count(AllLogged(), "Finder could not open configuration file, finder cannot open");
    EXPECT_EQ(Open(0, Place("none")), nullptr);
    EXPECT_EQ(Count(AllLogged(), "Finder could not open configuration file, finder cannot open"), before + 1);
    EXPECT_EQ(OpenFinderCount(), 0u);
    EXPECT_EQ(States("Finder"), 0u);
    // With the handler back, the same folder opens. This shows that the refused attempt left no
    // window or record behind that would block a later one.
    NewToolSetupHandler();
    EXPECT_TRUE(IsWindow(Open(0, Place("none"))));
}

TEST_F(Finder, TheToolBarsParentButtonTakesAPressAndTheFinderGoesUp)
{
    // A nested folder, so that going up leads to another folder made by this test.
    const std::string inner = Place("up\\down");
    t_Window *w = Open(0, inner);
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    ASSERT_NE(f->parentbutton, nullptr);
    ASSERT_NE(f->pathfield, nullptr);
    EXPECT_STREQ(f->pathedit, inner.c_str()) << "the path field holds the path";
    // Above the user area, in the tool bar's band.
    EXPECT_LT(f->parentbutton->screen.y, w->user.y);
    EXPECT_GT(f->pathfield->screen.w, 100);
    // The press is aimed at the middle of the button in screen coordinates and sent through the
    // window's own handler chain, so the button is hit by position and not called directly.
    const T_RPOS b = f->parentbutton->screen;
    T_MOUSE_MSG press{int16_t(b.x + b.w / 2), int16_t(b.y + b.h / 2), 0, ACT_LMOUSE_DOWN};
    EXPECT_EQ(DispatchMouseToHandlers(&w->handlers, &press), 1u);
    // The release repeats the press at the same point, completing the click on the button. The
    // path is checked only after both.
    T_MOUSE_MSG release = press;
    release.type = ACT_LMOUSE_UP;
    DispatchMouseToHandlers(&w->handlers, &release);
    EXPECT_EQ(std::string(f->path.text), Place("up"));
    EXPECT_STREQ(w->node.name, "up") << "the title follows";
    // Hidden, the tool bar takes no press.
    SendWindowMessage(w, FINDER_ITEM_TOOL_BAR, APP_MENU_MESSAGE, nullptr);
    // The same press at the same point is now claimed by no handler, so the button was truly taken
    // out and not merely left undrawn.
    EXPECT_EQ(DispatchMouseToHandlers(&w->handlers, &press), 0u);
}

// ---- the selection hook -----------------------------------------------------------------------------

TEST_F(Finder, TheSelectionHookMakesAKindFourWindowInsideTheRequester)
{
    t_Window *host = Open(0, Place("host"));
    ASSERT_TRUE(IsWindow(host));
    // The hook is a function pointer that the requester calls; it must be set before any of the
    // requests below can be made.
    ASSERT_NE(_IntBase.selection, nullptr);
    // Filled with a text first, so that an emptied buffer can later be told apart from one that
    // was never written.
    char name[16] = "untouched";
    char folder[256];
    std::snprintf(folder, sizeof(folder), "%s", Place("pick\\inner").c_str());
    T_SELECTION_VIEW_INIT init{host, folder, 4, 20, 200, 120, name, sizeof(name), sizeof(folder)};
    auto *view = static_cast<t_Window *>(_IntBase.selection(&init, SELECTION_CREATE));
    ASSERT_TRUE(IsWindow(view));
    T_FINDER *f = FinderOf(view);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, FINDER_SELECTION);
    EXPECT_EQ(view->parent, host);
    // The view holds the caller's own buffer, not a copy, so a result written by the Finder
    // appears in name directly. The buffer has to live as long as results can be written.
    EXPECT_EQ(f->resultbuffer, name);
    EXPECT_EQ(f->resultsize, 16u);

    // Three long names do not fit 16 bytes: nothing cut is handed back, no notification.
    static uint32_t notified;
    notified = 0;
    // The host gets application messages only for bits set in its mask, numbered from 0x8000, so
    // 0x8012 needs bit 18. Without it a count of zero would prove nothing.
    host->mask |= 1u << (FINDER_SELECTED_ONE - 0x8000);
    host->message = [](t_Window *, uint32_t, uint32_t message, void *) -> uint32_t {
        notified += message == FINDER_SELECTED_ONE ? 1 : 0;
        return 0;
    };
    const size_t logged = Count(AllLogged(), "does not fit");
    // The first name alone has 20 characters against 15 plus the closing zero. The result is all
    // or nothing: the buffer is emptied and one log line written, with no shortened list handed
    // over.
    EXPECT_FALSE(WriteSelectionResult(f, {"a long file name.txt", "another one.txt", "third.txt"}));
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(Count(AllLogged(), "does not fit"), logged + 1);
    // One name that does not fit: still nothing cut, and no notification either.
    EXPECT_FALSE(WriteSelectionResult(f, {"a long file name.txt"}));
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(notified, 0u) << "no 0x8012 for a result left empty";
    // Joined by a comma the names take 11 characters, 12 with the closing zero, and fit the 16
    // bytes.
    EXPECT_TRUE(WriteSelectionResult(f, {"a.txt", "b.txt"}));
    EXPECT_STREQ(name, "a.txt,b.txt");
    EXPECT_STREQ(folder, f->path.text);

    // A new pattern filters and rescans; the parent request is Backspace.
    f->state &= ~uint32_t(FINDERS_RESCAN);
    // Carries both a new area and a new pattern, so one request moves the view and changes its
    // filter.
    T_SELECTION_VIEW_AREA area{view, host, 8, 30, 180, 100, "*.png"};
    _IntBase.selection(&area, SELECTION_AREA);
    EXPECT_STREQ(f->filter, "*.png");
    EXPECT_NE(f->state & FINDERS_RESCAN, 0u);
    EXPECT_EQ(view->relative.x, 8);
    // Cleared by hand so that the bit could only be set again by the second, identical request.
    f->state &= ~uint32_t(FINDERS_RESCAN);
    _IntBase.selection(&area, SELECTION_AREA);
    EXPECT_EQ(f->state & FINDERS_RESCAN, 0u) << "the same pattern does not rescan";
    T_SELECTION_VIEW_PARENT parent{view};
    _IntBase.selection(&parent, SELECTION_PARENT);
    EXPECT_EQ(std::string(f->path.text), Place("pick"));

    // Its activation marks the parent.
    SendWindowMessage(view, 0, ACT_GAIN_CONTEXT, view);
    // While the view has the context its host carries bit 0x80, and loses it again when the view
    // does. The host thus looks active although its child holds the input.
    EXPECT_NE(host->state & 0x80u, 0u);
    SendWindowMessage(view, 0, ACT_LOOSE_CONTEXT, nullptr);
    EXPECT_EQ(host->state & 0x80u, 0u);
    // The host is a Finder whose message function was swapped for a counter that answers 0 to
    // everything. It gets its own function back before it is closed, or it would never handle its
    // own end.
    host->message = FinderMessage;
}

// One name raises the count to 1, and two names leave it there although the write succeeds. A
// successful result and the notification are therefore separate outcomes.
TEST_F(Finder, ExactlyOneSelectedFileNotifiesTheParent)
{
    t_Window *host = Open(0, Place("notify"));
    ASSERT_TRUE(IsWindow(host));
    char name[128], folder[256];
    std::snprintf(folder, sizeof(folder), "%s", Place("notify").c_str());
    T_SELECTION_VIEW_INIT init{host, folder, 4, 20, 200, 120, name, sizeof(name), sizeof(folder)};
    auto *view = static_cast<t_Window *>(_IntBase.selection(&init, SELECTION_CREATE));
    ASSERT_TRUE(IsWindow(view));
    static uint32_t notified;
    notified = 0;
    host->mask |= 1u << (FINDER_SELECTED_ONE - 0x8000);
    host->message = [](t_Window *, uint32_t, uint32_t message, void *) -> uint32_t {
        notified += message == FINDER_SELECTED_ONE ? 1 : 0;
        return 0;
    };
    EXPECT_TRUE(WriteSelectionResult(FinderOf(view), {"one.txt"}));
    EXPECT_EQ(notified, 1u);
    EXPECT_TRUE(WriteSelectionResult(FinderOf(view), {"one.txt", "two.txt"}));
    EXPECT_EQ(notified, 1u);
    host->message = FinderMessage;
}

TEST_F(Finder, AFileRequesterShowsItsFilesInASelectionFinder)
{
    t_Window *host = Open(0, Place("owner"));
    ASSERT_TRUE(IsWindow(host));
    const std::string folder = Place("requested");
    T_FILE_REQUESTER_INIT init{};
    init.owner = host;
    init.title = "Choose a file";
    init.ok = "OK";
    init.cancel = "Cancel";
    init.folder = folder.c_str();
    init.pattern = "*.*";
    init.name = "Proposed.txt";
    t_Window *requester = NewFileSelector(&init);
    ASSERT_TRUE(IsWindow(requester));
    T_FILE_SELECTOR *state = GetFileSelector(requester);
    ASSERT_NE(state, nullptr);
    // The requester takes its file view from the selection hook the Finder set; the flag records
    // that it is not using a list of its own.
    EXPECT_EQ(state->external, 1u) << "the Finder shows the requester's files";
    auto *view = static_cast<t_Window *>(state->view);
    T_FINDER *f = FinderOf(view);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, FINDER_SELECTION);
    EXPECT_EQ(view->parent, requester);
    // Compared as folders and not as strings, since the two sides need not spell the same path
    // alike.
    EXPECT_TRUE(FinderSamePath(f->path.text, state->folder)) << f->path.text << " for " << state->folder;
    EXPECT_LE(f->resultsize, 128u);
    // The view sits between the margins of the requester's user area: the name field and the
    // OK button below it stay free to click.
    RunFrame();
    const t_gadget *name = FindGadgetByItemCode(requester, FILESEL_ITEM_NAME);
    const t_gadget *ok = FindGadget(requester, "OK");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(ok, nullptr);
    // The view's lower edge must not pass the higher of the two gadgets. Taking the smaller y
    // covers both, whichever of them the layout puts on top.
    EXPECT_LE(view->relative.y + view->relative.h, std::min(name->y, ok->y))
        << "view " << view->relative.y << "+" << view->relative.h << ", name " << name->y << ", OK " << ok->y;
    EXPECT_LE(view->relative.x + view->relative.w, requester->user.w);
    EXPECT_STREQ(state->name, "Proposed.txt") << "the view's first fill selects nothing and keeps the proposal";
    // Closed here, with a frame run after it, so the requester and its child view are gone before
    // the fixture takes down the rest.
    SendWindowMessage(requester, 0, ACT_TERMINATE, nullptr);
    RunFrame();
}

// A selector that lists enciphered files by their readers' names has the Finder show them so;
// the pick keeps the whole name, which those readers take too.
TEST_F(Finder, ASelectionFinderShowsEncipheredFilesWithoutTheirCrfWhenAsked)
{
    t_Window *host = Open(0, Place("owner"));
    ASSERT_TRUE(IsWindow(host));
    const std::string folder = Place("scripts");
    // Two names carry the suffix in different case and one has none, so the matching must ignore
    // case and leave other names alone.
    for (const char *name : {"Fountain.ini.crf", "Campfire.INI.CRF", "plain.ini"}) {
        Write(places / "scripts" / name, {1, 2, 3});
    }
    // Index 0 holds the run without the flag and index 1 the run with it. Each map goes from the
    // name an object stores to the label the Finder shows for it.
    std::map<std::string, std::string> shown[2];
    for (uint32_t flags : {0u, uint32_t(FILESEL_HIDE_CRF)}) {
        T_FILE_REQUESTER_INIT init{};
        init.owner = host;
        init.title = "Choose a script";
        init.ok = "OK";
        init.cancel = "Cancel";
        init.folder = folder.c_str();
        init.pattern = "*.*";
        init.flags = flags;
        t_Window *requester = NewFileSelector(&init);
        ASSERT_TRUE(IsWindow(requester));
        // The view is filled as a frame runs; read before that, its object list would not yet hold
        // the folder's files.
        RunFrame();
        T_FINDER *f = FinderOf(static_cast<t_Window *>(GetFileSelector(requester)->view));
        ASSERT_NE(f, nullptr);
        for (t_gadget *g : FinderObjects(f)) {
            shown[flags != 0][g->name.text] = FinderShownLabel(f, g);
        }
        SendWindowMessage(requester, 0, ACT_TERMINATE, nullptr);
        RunFrame();
    }
    const std::map<std::string, std::string> whole = {
        {"Campfire.INI.CRF", "Campfire.INI.CRF"}, {"Fountain.ini.crf", "Fountain.ini.crf"}, {"plain.ini", "plain.ini"}};
    // The keys are the same as in the other map and only the labels change. That is the rule under
    // test: hiding the suffix must not alter the name a pick returns.
    const std::map<std::string, std::string> bare = {
        {"Campfire.INI.CRF", "Campfire.INI"}, {"Fountain.ini.crf", "Fountain.ini"}, {"plain.ini", "plain.ini"}};
    EXPECT_EQ(shown[0], whole);
    EXPECT_EQ(shown[1], bare);
}

// ---- the stored state through the program's close ---------------------------------------------------

TEST_F(Finder, TheLastCloseStoresTheRecordsAndTheNextOpeningRebuildsThem)
{
    const std::string one = Place("first"), two = Place("second");
    t_Window *a = Open(0, one);
    t_Window *b = Open(0, two);
    ASSERT_TRUE(IsWindow(a) && IsWindow(b));
    // All four coordinates are set to different values, so a field stored in the wrong place or
    // order would show.
    T_FINDER_POS *pos = TakeFinderPos(FinderOf(a)->dir, "moved.png", 4);
    pos->largex = 40, pos->largey = 50, pos->smallx = 4, pos->smally = 5;
    // A record without a place has to survive too, with its "no place" markers and not with zeros,
    // which would be a real position.
    TakeFinderPos(FinderOf(a)->dir, "never moved.txt", 4);
    // One Finder is still open after this close, so the file found next was written by an ordinary
    // close and not by the module's end.
    SendWindowMessage(b, 0, ACT_TERMINATE, nullptr);
    EXPECT_TRUE(fs::exists(SetupFile("AppFinder"))) << "each close writes the records";
    SendWindowMessage(a, 0, ACT_TERMINATE, nullptr);
    ASSERT_TRUE(fs::exists(SetupFile("AppFinder")));
    // Every record pointer taken before this point is dead; what follows has to look them up
    // again.
    EXPECT_EQ(FinderDirList(), nullptr) << "the module freed";

    a = Open(0, one);
    ASSERT_TRUE(IsWindow(a));
    T_FINDER_DIR *dir = FindFinderDir(one.c_str());
    ASSERT_NE(dir, nullptr);
    // This folder has no window now, so its record can only have come from the stored block.
    EXPECT_NE(FindFinderDir(two.c_str()), nullptr);
    const T_FINDER_POS *back = FindFinderPos(dir, "moved.png", 4);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->largex, 40);
    EXPECT_EQ(back->largey, 50);
    EXPECT_EQ(back->smallx, 4);
    EXPECT_EQ(back->smally, 5);
    const T_FINDER_POS *never = FindFinderPos(dir, "never moved.txt", 4);
    ASSERT_NE(never, nullptr);
    EXPECT_EQ(never->largex, FINDER_NO_PLACE);
    EXPECT_EQ(never->smally, FINDER_NO_PLACE);
    EXPECT_EQ(FindFinderPos(dir, "moved.png", 3), nullptr) << "matched by name and type";
    // The count of 2 includes the file that was never moved, since it also has a record. The mode
    // is a list because a normal Finder opens that way.
    EXPECT_EQ(FinderDirText(dir), "In Directory " + one + " are 2 files\nWhich are displayed as a list\n");
}

TEST_F(Finder, ADamagedStoredBlockKeepsTheDefaultsAndLogsOnce)
{
    // Opening and closing one Finder leaves a good stored block to work on.
    SendWindowMessage(Open(0, Place("damaged")), 0, ACT_TERMINATE, nullptr);
    T_TOOL_SETUP *setup = OpenToolSetup("AppFinder", 0);
    ASSERT_NE(setup, nullptr);
    // The block is changed in a copy and written back through the setup calls, so that only its
    // content is damaged and the file around it stays readable.
    std::vector<uint8_t> block(static_cast<uint8_t *>(setup->config),
                               static_cast<uint8_t *>(setup->config) + setup->configsize);
    // The next line overwrites bytes 32 to 35, so the block must reach at least that far.
    ASSERT_GE(block.size(), 36u + 100u);
    PutLe32(block.data() + 32, 0x80000000u);
    ASSERT_TRUE(WriteToolConfig(setup, block.data(), uint32_t(block.size())));
    ASSERT_NE(SaveResource(&setup->resource), 0u);
    // Drops the loaded setup once it is saved, so the next opening reads the damaged block from
    // the file.
    RemoveResource(&setup->resource);
    const size_t before = Count(AllLogged(), "Finder: stored folder records damaged");
    t_Window *w = Open(0, Place("elsewhere"));
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(Count(AllLogged(), "Finder: stored folder records damaged"), before + 1);
    EXPECT_EQ(FindFinderDir(Place("damaged").c_str()), nullptr);
    // Only the folder just opened has a record. Nothing from the damaged block was kept, not even
    // in part.
    EXPECT_EQ(CountListEntries(FinderDirList()), 1u);
}

// ---- shortcut files ----------------------------------------------------------------------------------

TEST_F(Finder, AShortcutToAFileIsWrittenIntoTheTargetFolder)
{
    const std::string source = Place("source"), target = Place("target");
    std::ofstream(places / "source" / "notes.txt") << "hello";
    t_Window *w = Open(0, target);
    ASSERT_TRUE(IsWindow(w));
    // Name, folder, type and object flags, as a scan would describe the file. The flags and the
    // type are looked for again in the written shortcut.
    const T_FINDER_OBJECT_REF object{"notes.txt", source.c_str(), 4, 0x20};
    ASSERT_TRUE(CreateShortcutFile(&object, FinderOf(w), "AppFinderIcons", 5));
    // The shortcut takes the source's name with its extension replaced, so "notes.txt" gives
    // "notes.short". Inside, the target keeps the full name and the folder is stored separately.
    const fs::path made = places / "target" / "notes.short";
    ASSERT_TRUE(fs::exists(made));
    T_SHORTCUT_DATA d;
    const std::vector<uint8_t> bytes = Bytes(made);
    ASSERT_TRUE(ReadShortcutImage(bytes.data(), bytes.size(), &d));
    EXPECT_EQ(d.name, "notes");
    EXPECT_EQ(d.target, "notes.txt");
    EXPECT_EQ(d.folder, source);
    EXPECT_EQ(d.bank, "AppFinderIcons");
    EXPECT_EQ(d.icon, 5u);
    EXPECT_EQ(d.objectflags, 0x20u);
    EXPECT_EQ(d.type, 4u);
    // Opened through the resource type as the scan opens it.
    auto *s = reinterpret_cast<T_SHORTCUT *>(OpenResource(ShortcutList(), inttest::Sys(made.string()).c_str(),
                                                          RF_FULLPATH, 0));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->target.text, "notes.txt");
    // Gives back the shortcut that was opened just for this check.
    RemoveResource(&s->resource);
}

TEST_F(Finder, AShortcutOfAShortcutOnTheDesktopIsAnIdenticalCopyNamedAfterItsFile)
{
    const std::string source = Place("from");
    // The stored name climbs out of its folder and differs from the file's name "Race". If the
    // copy were named from the content, it would land two folders above the desktop.
    T_SHORTCUT_DATA crafted{"..\\..\\x", "zvx.exe", "C:\\Games", "AppFinderIcons", 5, 0, 4};
    const std::vector<uint8_t> bytes = MakeShortcutImage(crafted);
    Write(places / "from" / "Race.short", bytes);
    t_Window *desk = Open(1, "");
    ASSERT_TRUE(IsWindow(desk));
    const std::string desktop = FinderDesktopFolder();
    ASSERT_FALSE(desktop.empty());
    // The folder may not exist yet. The trailing backslash marks the last component as a folder to
    // be made too.
    MakeEntireDirectory((desktop + "\\").c_str());
    const T_FINDER_OBJECT_REF object{"Race.short", source.c_str(), 5, 0};
    ASSERT_TRUE(CreateShortcutFile(&object, FinderOf(desk), "AppFinderIcons", 5));
    const fs::path copy = fs::path(platform::HostPath((desktop + "\\Race.short").c_str()));
    ASSERT_TRUE(fs::exists(copy)) << copy;
    // A shortcut to a shortcut is copied byte for byte, so it leads to the original target and not
    // to the first shortcut.
    EXPECT_EQ(Bytes(copy), bytes);
    EXPECT_FALSE(fs::exists(fs::path(platform::HostPath((desktop + "\\..\\..\\x.short").c_str()))));
    // The desktop folder is not one the test made with Place, so the copy is removed by hand.
    fs::remove(copy);
}

TEST_F(Finder, AFailedSaveLeavesNoFileAndACutNameThatExistsIsRefused)
{
    const std::string source = Place("src"), open = Place("open");
    // This overload takes a folder instead of a Finder, so the open window is here only to keep
    // the module's data alive.
    ASSERT_TRUE(IsWindow(Open(0, source)));
    const T_FINDER_OBJECT_REF object{"a.txt", source.c_str(), 4, 0};
    // A folder below a file: nothing can be written there, whoever runs the test.
    std::ofstream(places / "blocker") << "a file";
    const std::string unwritable = inttest::Sys((places / "blocker").string()) + "\\inside";
    const size_t before = Count(AllLogged(), "Could not create shortcut");
    EXPECT_FALSE(CreateShortcutFile(&object, unwritable.c_str(), false, "AppFinderIcons", 5));
    EXPECT_EQ(Count(AllLogged(), "Could not create shortcut"), before + 1);
    EXPECT_TRUE(fs::is_regular_file(places / "blocker"));
    // The blocker's own folder is searched, because a failed save must not leave its file beside
    // the place it could not reach.
    size_t left = 0;
    for (const auto &e : fs::directory_iterator(places)) {
        left += e.path().filename().string().find(".short") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(left, 0u) << "nothing left behind, not even an empty file";
    // Root may write despite missing permissions, so this half would fail for it; the folder below
    // a file covers that case.
    if (::geteuid() != 0) {
        const std::string locked = Place("locked");
        fs::permissions(places / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(CreateShortcutFile(&object, locked.c_str(), false, "AppFinderIcons", 5));
        // Write access is given back at once, since without it the fixture could not clear the
        // folder away if anything had been left in it.
        fs::permissions(places / "locked", fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(places / "locked"));
    }

    // Two names longer than a file name allows, alike in their first 250 characters.
    const size_t mid = Count(AllLogged(), "Could not create shortcut");
    // The names differ only at character 301, beyond any length a file name may have. Once cut,
    // both lead to the same file.
    const std::string stem(300, 'n');
    const std::string first = stem + "1.txt", second = stem + "2.txt";
    const T_FINDER_OBJECT_REF a{first.c_str(), source.c_str(), 4, 0};
    const T_FINDER_OBJECT_REF b{second.c_str(), source.c_str(), 4, 0};
    EXPECT_TRUE(CreateShortcutFile(&a, open.c_str(), false, "AppFinderIcons", 5));
    // The second is refused instead of replacing the first, because the cut name no longer tells
    // which target it belongs to.
    EXPECT_FALSE(CreateShortcutFile(&b, open.c_str(), false, "AppFinderIcons", 5));
    EXPECT_EQ(Count(AllLogged(), "Could not create shortcut"), mid + 1);
    size_t files = 0;
    for (const auto &e : fs::directory_iterator(places / "open")) {
        files += 1;
        const std::vector<uint8_t> bytes = Bytes(e.path());
        T_SHORTCUT_DATA d;
        ASSERT_TRUE(ReadShortcutImage(bytes.data(), bytes.size(), &d));
        // Only the file's name is cut. The target inside keeps all 305 characters, which also
        // shows which of the two shortcuts survived.
        EXPECT_EQ(d.target, first) << "the first stays";
    }
    EXPECT_EQ(files, 1u);
}

// ---- the plug-in build ------------------------------------------------------------------------------------

TEST_F(Finder, ThePluginBuildExportsOneOpenFunction)
{
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(platform::ListLibraryFunctions(ZVX_FINDER_PLUGIN, &names, &error)) << error;
    // The whole list is compared, so a function exported by accident fails the test just like a
    // missing one.
    EXPECT_EQ(names, std::vector<std::string>{"Dll_OpenFinderWindow"});
}

}  // namespace

namespace {

// The gadget names of a window: the plug-in's objects are its own module's records.
std::vector<std::string> GadgetNames(t_Window *w)
{
    std::vector<std::string> names;
    // The list ends in a node without a successor that is no gadget itself, so the walk stops on
    // it before the cast. A window without gadgets gives an empty list.
    for (t_Node *n = w->gadgets != nullptr ? w->gadgets->gadgets.head : nullptr; n != nullptr && n->succ != nullptr;
         n = n->succ) {
        const auto *g = reinterpret_cast<const t_gadget *>(n);
        // Gadgets need not have a name, and building a string from null is undefined, so those are
        // left out.
        if (g->name.text != nullptr) {
            names.emplace_back(g->name.text);
        }
    }
    return names;
}

TEST_F(Finder, ThePluginBuildOpensBesideTheBuiltInWithTheSessionsDesktopAndNoApplyToAll)
{
    std::string error;
    platform::Library *library = platform::OpenLibrary(ZVX_FINDER_PLUGIN, &error);
    ASSERT_NE(library, nullptr) << error;
    auto open = reinterpret_cast<t_ApplicationOpen>(platform::LibraryFunction(library, "Dll_OpenFinderWindow"));
    ASSERT_NE(open, nullptr);
    // The registered application holds a pointer into the library, so the library has to stay
    // loaded as long as the application can be started.
    RegisterSessionApplication(AddApplication("Finder Plug-in", open, "AppFinderIcons"));
    t_Window *builtin = Open(0, Place("beside"));
    ASSERT_TRUE(IsWindow(builtin));
    T_CREATE_APPLICATION record{};
    record.flags = 1;
    const std::string shown = Place("plugged");
    // The record only points at the text, so the string must outlive the call that loads the
    // application.
    record.file = shown.c_str();
    record.x = 60, record.y = 60, record.width = 300, record.height = 200;
    t_Window *plugin = LoadApplication("Finder Plug-in", &record);
    ASSERT_TRUE(IsWindow(plugin));
    EXPECT_NE(plugin, builtin) << "its own window on the folder the built-in does not show";

    // Its settings offer no "Apply to all finders".
    SendWindowMessage(plugin, FINDER_ITEM_SETTINGS, APP_MENU_MESSAGE, nullptr);
    t_Window *settings = IGetActiveWindow();
    ASSERT_TRUE(IsWindow(settings));
    ASSERT_NE(settings, plugin);
    EXPECT_NE(FindGadgetByItemCode(settings, 1), nullptr) << "the check box";
    // The built-in Finder's settings do have this gadget, as an earlier test shows. The plug-in
    // has records of its own and could not reach the other's.
    EXPECT_EQ(FindGadgetByItemCode(settings, 6), nullptr) << "no Apply to all finders";
    SendWindowMessage(settings, 2, APP_MENU_MESSAGE, nullptr);
    // Its View menu's "Tool bar" and the "Tools" menu.
    T_MENU_HANDLER *menus = FindMenuHandler(plugin);
    ASSERT_NE(menus, nullptr);
    for (uint32_t item : {uint32_t(FINDER_ITEM_TOOL_BAR), 61440u, 61441u}) {
        EXPECT_NE(FindMenuInHandler(menus, item), nullptr) << item;
    }

    // The desktop of the plug-in is the open session's folder "Sessions\<name>\Desktop" of the system.
    const findertest::path sysroot = places / "system";
    tooltest::fs::create_directories(sysroot / "Sessions" / "Plugged" / "Desktop");
    Write(sysroot / "Sessions" / "Plugged" / "Desktop" / "session note.txt", {'s'});
    // Both the system path and the session name are global. They are saved here and put back at
    // the end, with a null path taken as an empty one.
    const std::string savedsystem = _ResourceBase.systempath.text != nullptr ? _ResourceBase.systempath.text : "";
    char *const savedname = _SessionBase.currentname;
    // The session name is a pointer to writable text, so a string literal will not do; static
    // storage keeps it valid while the session points at it.
    static char plugged[] = "Plugged";
    _SessionBase.currentname = plugged;
    AllocString((inttest::Sys(sysroot.string()) + "\\").c_str(), &_ResourceBase.systempath);
    T_CREATE_APPLICATION desk{};
    desk.flags = 1;
    desk.startkind = 1;
    t_Window *desktop = LoadApplication("Finder Plug-in", &desk);
    ASSERT_TRUE(IsWindow(desktop));
    RunFrame();
    // The desktop was filled during the frame just run. Finding the note proves which folder was
    // read, since this name is written nowhere else.
    const std::vector<std::string> names = GadgetNames(desktop);
    EXPECT_NE(std::find(names.begin(), names.end(), "session note.txt"), names.end()) << testing::PrintToString(names);
    SendWindowMessage(desktop, 0, ACT_TERMINATE, nullptr);
    // A session name that is no valid name gives no desktop folder at all.
    static char refused[] = "..";
    // As a folder name ".." would mean the parent folder, so it must not be joined into the path.
    // The desktop still opens, only without a folder behind it.
    _SessionBase.currentname = refused;
    desktop = LoadApplication("Finder Plug-in", &desk);
    ASSERT_TRUE(IsWindow(desktop));
    RunFrame();
    // Exactly one object is expected; files from the earlier session's desktop or from a folder
    // further up would raise the count.
    EXPECT_EQ(GadgetNames(desktop).size(), 1u) << "My Computer alone: " << testing::PrintToString(GadgetNames(desktop));
    SendWindowMessage(desktop, 0, ACT_TERMINATE, nullptr);
    // Put back before the remaining windows close, so that nothing done at their close uses the
    // test's session or system path.
    _SessionBase.currentname = savedname;
    AllocString(savedsystem.c_str(), &_ResourceBase.systempath);
    SendWindowMessage(plugin, 0, ACT_TERMINATE, nullptr);
    EXPECT_TRUE(IsWindow(builtin)) << "the built-in stays";
}

}  // namespace
