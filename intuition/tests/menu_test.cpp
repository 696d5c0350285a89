// Menus: making menu trees through the menu handler, widths, key letters, the strip's rows,
// the searches and flag setters, Shift+letter, the strip's mouse, detaching, and one road of
// posted clicks and keys to the window's message function.
#include <gtest/gtest.h>
#include "menu_fixture.h"

namespace {

using namespace inttest;

// Builds menu trees through a window's menu handler and checks what the strip, the searches and
// the input handling make of them. A test fills a T_MENUOBJECTINIT record and passes it to Add, or
// takes the ready Strip from OpenMain, then sends clicks, moves and keys. Results are read from
// the fields of the t_Menu nodes, from the shared box state behind Boxes() and from the picks that
// the window's message function recorded. Entries have a usable x and y only after RecalcUserSize
// or a frame has placed them, so a test that clicks on items it added itself lays them out first.
class Menus : public inttest::MenuTest {};

// Filters a recorded frame down to its lines and keeps their drawing order. An entry's key letter
// is marked with a line, so one element means one underline and an empty result means none was
// drawn.
std::vector<Recorded> LinesOf(const std::vector<Recorded> &all)
{
    std::vector<Recorded> lines;
    for (const Recorded &r : all) {
        if (r.kind == Recorded::Line) {
            lines.push_back(r);
        }
    }
    return lines;
}

TEST_F(Menus, TheMenusCases)
{
    t_Window *w = OpenWindow("Main", {40, 40, 400, 300});
    ASSERT_NE(NewMenuHandler(w), nullptr);
    T_MENU_HANDLER *m = FindMenuHandler(w);
    ASSERT_EQ(m, w->menus);
    // Row heights and offsets below are expressed through this value, so they hold for whatever
    // menu font is loaded.
    const uint16_t fh = MenuFontHeight();

    struct Case {
        const char *why;
        // The checks capture by reference and share the strip of m, so titles from earlier cases
        // are still in it when a later case runs. Each case therefore looks at its own title's
        // items, or opens a window of its own.
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a title, then three items with the same record, land under the title; a sub-menu's list takes the next",
         [&] {
             T_MENUOBJECTINIT rec{};
             // The explicit parent serves for the title only. Creating the title puts null back
             // here and stores the title in rec.menu, and that is why the items that follow land
             // under it with an unchanged record.
             rec.parent = &m->strip;
             auto *title = static_cast<t_Menu *>(Add(m, rec, "Title", MENU_TITLE, 7));
             ASSERT_NE(title, nullptr);
             EXPECT_EQ(rec.menu, title) << "stored back into the record";
             EXPECT_EQ(rec.parent, nullptr) << "and the parent list cleared";
             EXPECT_EQ(title->node.type, NT_MENU);
             EXPECT_EQ(title->node.name, title->text.text) << "the name is the owned copy";
             for (const char *text : {"A", "B", "C"}) {
                 EXPECT_NE(Add(m, rec, text, MENU_ITEM), nullptr);
             }
             // A sub-menu gives back its item list, not its entry, hence the cast to t_List. The
             // entry itself is the last node of the title's items, reached through tailpred.
             auto *list = static_cast<t_List *>(Add(m, rec, "Sub", MENU_SUBMENU));
             ASSERT_NE(list, nullptr);
             EXPECT_EQ(list, &reinterpret_cast<t_Menu *>(title->items.tailpred)->items);
             // D and E both go into this list though the parent is set once, so adding an item
             // does not clear it as adding a title does. It has to be reset by hand before the
             // separator can go back under the title.
             rec.parent = list;
             Add(m, rec, "D", MENU_ITEM);
             Add(m, rec, "E", MENU_ITEM);
             rec.parent = nullptr;
             // Null is no sign of failure here: the separator is in the list all the same, as the
             // empty name at the end of the next check shows.
             EXPECT_EQ(Add(m, rec, "", MENU_SEPARATOR), nullptr) << "a separator gives null";
             EXPECT_EQ(Order(&title->items), (std::vector<std::string>{"A", "B", "C", "Sub", ""}));
             EXPECT_EQ(Order(list), (std::vector<std::string>{"D", "E"}));
         }},
        {"0x10 puts an item first, 0x40 directly before the insert-before item", [&] {
             T_MENUOBJECTINIT rec{};
             Add(m, rec, "Order", MENU_TITLE);
             auto *a = static_cast<t_Menu *>(Add(m, rec, "A", MENU_ITEM));
             Add(m, rec, "B", MENU_ITEM);
             Add(m, rec, "First", MENU_ITEM, 0, MENUF_HEAD);
             auto *c = static_cast<t_Menu *>(Add(m, rec, "C", MENU_ITEM));
             // The list grows as A B, then First A B, then First A B C. Inserting before C gives
             // First A B BeforeC C, and moving the reference to A puts BeforeA between First and
             // A.
             rec.before = c;
             Add(m, rec, "BeforeC", MENU_ITEM, 0, MENUF_INSERT);
             rec.before = a;
             Add(m, rec, "BeforeA", MENU_ITEM, 0, MENUF_INSERT);
             EXPECT_EQ(Order(&rec.menu->items),
                       (std::vector<std::string>{"First", "BeforeA", "A", "B", "BeforeC", "C"}));
             // This root was never added to the title's items. With such a reference the insert
             // flag falls back to appending, so the new item ends up last instead of in a foreign
             // list.
             t_Menu other{};
             InitContextMenu(&other, "Other");
             rec.before = &other;
             Add(m, rec, "Last", MENU_ITEM, 0, MENUF_INSERT);
             EXPECT_EQ(Order(&rec.menu->items).back(), "Last") << "an item of another list is no place";
         }},
        {"key letter 'F' in \"File\": index 0 and a line under it; 'x': index -1 and none", [&] {
             T_MENUOBJECTINIT rec{};
             auto *f = static_cast<t_Menu *>(Add(m, rec, "File", MENU_TITLE, 0, 0, 'F'));
             auto *x = static_cast<t_Menu *>(Add(m, rec, "File", MENU_TITLE, 0, 0, 'x'));
             // In "File" the letter l has two characters before it, so its index is 2 and its
             // offset is the width of F plus the width of i.
             auto *l = static_cast<t_Menu *>(Add(m, rec, "File", MENU_TITLE, 0, 0, 'l'));
             EXPECT_EQ(f->keyindex, 0);
             EXPECT_EQ(f->keyoffset, 0);
             EXPECT_EQ(x->keyindex, -1);
             EXPECT_EQ(l->keyindex, 2);
             // GetCharWidth is given no font, so the menu font is selected before its widths are
             // compared with the stored offset.
             UseMenuFont(0);
             EXPECT_EQ(l->keyoffset, GetCharWidth('F') + GetCharWidth('i')) << "the widths before it";
             for (t_Menu *e : {f, x}) {
                 // No layout pass runs in this case, so the place is set by hand to give the line
                 // known coordinates.
                 e->x = 100;
                 e->y = 50;
             }
             const auto under = LinesOf(RunFrameDrawing([&] { DrawMenuEntry(f, 0xFF000000u, f->w, false, 400); }));
             ASSERT_EQ(under.size(), 1u);
             // The text starts one font height plus 4 to the right of the entry, and F has a key
             // offset of 0, so nothing more is added. The line sits on the last pixel row of the
             // font's height and is as wide as the one letter.
             EXPECT_EQ(under[0].x, 100 + fh + 4);
             EXPECT_EQ(under[0].y, 50 + fh - 1);
             EXPECT_EQ(under[0].w, GetCharWidth('F'));
             EXPECT_TRUE(LinesOf(RunFrameDrawing([&] { DrawMenuEntry(x, 0xFF000000u, x->w, false, 400); })).empty());
         }},
        {"text 40, shortcut 30, a 12-pixel font: 40 + 30 + 24 + 8 = 102", [&] {
             // Only the two letters used get an advance, 10 pixels each. Four times a makes the 40
             // of the text and three times b the 30 of the shortcut.
             static T_GLYPH glyphs[256] = {};
             for (unsigned char c : {'a', 'b'}) {
                 glyphs[c].advance = 10;
                 glyphs[c].present = 1;
             }
             T_FONT font{};
             font.pages[0] = glyphs;
             font.height = 12;
             // The replacement font and its page live in this check, so the old pointer must go
             // back before it returns, or later cases would measure with a font that no longer
             // exists. The checks in between are EXPECTs, which do not return early and skip the
             // restore.
             T_FONT *menufont = _IntBase.prefs.MENU_FONT;
             _IntBase.prefs.MENU_FONT = &font;
             t_Menu item{};
             item.text.text = const_cast<char *>("aaaa");
             item.shortcut.text = const_cast<char *>("bbb");
             CalcMenuItemWidth(&item);
             EXPECT_EQ(item.w, 102);
             // Text and shortcut have 4 + 3 = 7 characters, so bold takes the width from 102 to
             // 109.
             item.flags = MENUF_BOLD;
             CalcMenuItemWidth(&item);
             EXPECT_EQ(item.w, 109) << "bold adds a pixel a character";
             EXPECT_EQ(font.style, 0) << "the font's style is left as it was";
             _IntBase.prefs.MENU_FONT = menufont;
         }},
        {"five 60-pixel titles in a 250-pixel strip: four, then one; twice the title height plus 2", [&] {
             // A window of its own, because the strip of m already holds the titles of the earlier
             // cases and would wrap at other places.
             t_Window *narrow = OpenWindow("Narrow", {10, 20, 250, 200});
             ASSERT_NE(NewMenuHandler(narrow), nullptr);
             T_MENUOBJECTINIT rec{};
             std::vector<t_Menu *> titles;
             for (const char *text : {"1", "2", "3", "4", "5"}) {
                 titles.push_back(static_cast<t_Menu *>(Add(narrow->menus, rec, text, MENU_TITLE)));
             }
             for (t_Menu *t : titles) {
                 // This overrides the measured widths and has to come before RecalcUserSize, which
                 // places the titles by them. Four take 240 of the 250 pixels; a fifth would need
                 // 300, so it starts the second row at x 10.
                 t->w = 60;
             }
             RecalcUserSize(narrow);
             for (int i = 0; i < 4; i++) {
                 EXPECT_EQ(titles[i]->x, 10 + 60 * i) << i;
                 EXPECT_EQ(titles[i]->y, 20) << i;
             }
             EXPECT_EQ(titles[4]->x, 10);
             EXPECT_EQ(titles[4]->y, 20 + fh);
             EXPECT_EQ(narrow->menus->height, 2 * fh + 2);
             EXPECT_EQ(narrow->user.y, 20 + 2 * fh + 2) << "the strip takes its height from the user area";
             // The fourth title is the last of its row and the fifth lies below it. A box opened
             // underneath would cover that row, so it goes to the right of the title instead; the
             // second title has its neighbour in the same row and opens downwards.
             Click(ACT_LMOUSE_DOWN, int16_t(titles[3]->x + 4), int16_t(titles[3]->y + 2));
             EXPECT_EQ(Boxes()->current, titles[3]);
             EXPECT_EQ(titles[3]->boxx, titles[3]->x + 60) << "the next entry is in another row: to the right";
             EXPECT_EQ(titles[3]->boxy, titles[3]->y);
             Click(ACT_LMOUSE_DOWN, int16_t(titles[1]->x + 4), int16_t(titles[1]->y + 2));
             EXPECT_EQ(titles[1]->boxy, titles[1]->y + fh + _IntBase.prefs.MENUDRAG_HEIGHT) << "else below";
             LooseAllContext();
             HideMenuStrip(narrow);
             // The user area is worked out again by this pass, so hiding the strip is followed by
             // it before the height is compared.
             RecalcUserSize(narrow);
             EXPECT_EQ(narrow->user.y, 20) << "a hidden strip gives it back";
             RemoveWindow(narrow);
         }},
        {"FindModMenuFlags(menu, code, 4, 1, 1) checks the item (1), (.., 4, 0, 1) clears it (0)", [&] {
             T_MENUOBJECTINIT rec{};
             auto *title = static_cast<t_Menu *>(Add(m, rec, "Flags", MENU_TITLE));
             // The new list becomes the parent at once, which puts the item one level below the
             // title. The searches and flag setters called with the title thus have to go down
             // through the sub-menu to find it.
             rec.parent = static_cast<t_List *>(Add(m, rec, "Deep", MENU_SUBMENU, 60));
             auto *item = static_cast<t_Menu *>(Add(m, rec, "Item", MENU_ITEM, 61));
             EXPECT_EQ(FindModMenuFlags(title, 61, MENUF_CHECKED, 1, 1), 1u);
             EXPECT_EQ(item->flags & MENUF_CHECKED, MENUF_CHECKED);
             EXPECT_EQ(FindModMenuFlags(title, 61, MENUF_CHECKED, 0, 1), 0u);
             EXPECT_EQ(item->flags & MENUF_CHECKED, 0);
             // The result is the state after the call, so 0 stands both for a cleared flag and for
             // a code that was not found. A caller can't tell the two apart by it.
             EXPECT_EQ(FindModMenuFlags(title, 99, MENUF_CHECKED, 1, 1), 0u) << "a missing code changes nothing";
             SetAllMenuItemFlags(title, MENUF_DISABLED, 1);
             EXPECT_EQ(item->flags & MENUF_DISABLED, MENUF_DISABLED) << "set through the sub-menu";
             SetAllMenuItemFlags(title, MENUF_DISABLED, 0);
             EXPECT_EQ(item->flags & MENUF_DISABLED, 0);
             EXPECT_EQ(FindMenuByItemCode(title, 60), reinterpret_cast<t_Menu *>(title->items.head));
             // The search compares the entries below the given menu. The item has none, so even
             // its own code finds nothing.
             EXPECT_EQ(FindMenuByItemCode(item, 61), nullptr) << "the menu itself is not compared";
             EXPECT_EQ(FindMenuInHandler(m, 61), item);
         }},
    };
    for (const Case &c : cases) {
        // An ASSERT that fails inside a check returns from that lambda only. The loop goes on with
        // the next case, and the trace names the one that failed.
        SCOPED_TRACE(c.why);
        c.check();
    }
}

TEST_F(Menus, ATypeAboveThreeIsRefusedAndLogged)
{
    t_Window *w = OpenWindow("Main", {40, 40, 400, 300});
    ASSERT_NE(NewMenuHandler(w), nullptr);
    T_MENUOBJECTINIT rec{};
    // The title gives the record a menu to add to, so the refusal below is due to the type alone
    // and the empty item list can be checked through rec.menu.
    Add(w->menus, rec, "File", MENU_TITLE);
    EXPECT_EQ(Add(w->menus, rec, "Entry", MENU_WINDOW), nullptr);
    EXPECT_TRUE(Logged("MenuHandlerCreate: cmd CREATE failed type 4")) << AllLogged();
    EXPECT_TRUE(Logged("MenuHandlerCreate: cmd INIT failed type 4")) << AllLogged();
    EXPECT_TRUE(IsListEmpty(&rec.menu->items));
}

TEST_F(Menus, TheStripsCommandsSetGetAndFreeEverything)
{
    Strip s;
    t_Window *w = OpenMain(s);
    T_MENU_HANDLER *m = w->menus;
    // The index counts from 0, so 1 asks for the second title, Edit.
    T_HANDLER_BLOCK nth = {1, 0, 0};
    EXPECT_EQ(m->handler.command(&m->handler, 6, &nth), reinterpret_cast<uintptr_t>(s.edit));
    EXPECT_EQ(SetHandlerValue(&m->handler, 0, reinterpret_cast<uintptr_t>(s.view)), 1u);
    EXPECT_EQ(m->open, s.view);
    m->flags = MHF_HIDDEN | MHF_KEYBOARD;
    // The bits passed in are taken out of the flags and the rest stay: hidden plus keyboard, less
    // hidden, leaves keyboard.
    EXPECT_EQ(SetHandlerValue(&m->handler, 1, MHF_HIDDEN), 1u);
    EXPECT_EQ(m->flags, MHF_KEYBOARD);
    // A value number the strip does not know is answered with 0, while the two settings above
    // answer 1.
    EXPECT_EQ(SetHandlerValue(&m->handler, 2, 0), 0u);
    SetIntuitionModeFlag();
    EXPECT_EQ(IntuitionModeWord, 2);
    ClearIntuitionModeFlag();
    EXPECT_EQ(IntuitionModeWord, 0);
    DeleteMenuItem(s.quit);
    EXPECT_EQ(Order(&s.file->items), (std::vector<std::string>{"Open", "Save", "", "Recent"}));
    // Taken after the single item was deleted, so that its memory does not count towards what the
    // window gives back.
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    RemoveWindow(w);
    RunFrame();
    if (before != 0) {   // 0: exec memory is off and the C heap keeps no count
        EXPECT_GT(AvailableMem(MEMTYPE_MAIN), before) << "the strip's nodes and texts went with the window";
    }
}

TEST_F(Menus, EntriesCoveredByAWindowInFrontAreLeftOutUntilTheNextPass)
{
    Strip s;
    t_Window *w = OpenMain(s);
    EXPECT_EQ(s.view->flags & MENUF_HIDDEN, 0);
    EXPECT_EQ(w->menus->flags & MHF_INVISIBLE, 0);
    EXPECT_GT(w->menus->visible.used, 0u);
    // The window starts 2 pixels left of View and reaches from y 20 to 120, so it lies over View's
    // title but leaves File in the open. File can still be pressed although its window is behind.
    t_Window *front = OpenWindow("Front", {int16_t(s.view->x - 2), 20, 200, 100});
    RunFrame();
    EXPECT_NE(s.view->flags & MENUF_HIDDEN, 0) << "under the window in front";
    EXPECT_EQ(s.file->flags & MENUF_HIDDEN, 0);
    Click(ACT_LMOUSE_DOWN, int16_t(s.file->x + 4), int16_t(s.file->y + 2));
    EXPECT_EQ(Boxes()->current, s.file) << "the press activates the window and opens the title";
    Key(KEYCODE_ESCAPE);
    // The first number is an offset: from view x - 2, moving by 2 - view x lands the window at 0.
    // It then covers x 0 to 200, the left part of the strip.
    IMoveWindow(front, int16_t(-s.view->x + 2), 0, 0);
    // Main spans x 40 to 440, so a window 600 wide from the corner hides the whole strip. Once it
    // is removed, the strip still shows to the right of the moved window, which is enough to clear
    // the invisible flag.
    t_Window *cover = OpenWindow("Cover", {0, 0, 600, 200});
    RunFrame();
    EXPECT_NE(w->menus->flags & MHF_INVISIBLE, 0) << "nothing of the strip shows";
    EXPECT_EQ(w->menus->visible.used, 0u);
    RemoveWindow(cover);
    RunFrame();
    EXPECT_EQ(w->menus->flags & MHF_INVISIBLE, 0) << "until it shows again";
}

TEST_F(Menus, TitleButtonEntriesArePlacedFromTheRightAndGoWithTheMaximisedChild)
{
    Strip s;
    t_Window *w = OpenMain(s);
    T_MENU_HANDLER *m = w->menus;
    t_Window child{};
    // The child is a local that was never opened. The pointer has to be null again before the test
    // ends, or the window would keep the address of a variable that is gone.
    w->maximised = &child;
    RecalcUserSize(w);
    EXPECT_EQ(m->titleentries, 1) << "the title bar was asked for the child's buttons";
    // What the title bar adds: two buttons and the child's window entry.
    std::vector<t_Menu *> added;
    // The order matters: the first button takes the rightmost place and the next goes to its left,
    // at 440 - 12 = 428 and 440 - 24 = 416. The window entry is laid out from the left with the
    // titles.
    for (uint16_t type : {MENU_TITLEBUTTON, MENU_TITLEBUTTON, MENU_WINDOW}) {
        auto *e = reinterpret_cast<t_Menu *>(NewTail(&m->strip, sizeof(t_Menu), const_cast<char *>("freak")));
        e->type = type;
        e->w = 12;
        e->h = 10;
        // These nodes are made directly in the strip and not through the handler, so their own
        // item list has to be set up here.
        InitMenuItemList(e);
        added.push_back(e);
    }
    RecalcUserSize(w);
    EXPECT_EQ(added[0]->x, 40 + 400 - 12) << "from the right end";
    EXPECT_EQ(added[1]->x, 40 + 400 - 24);
    EXPECT_EQ(added[2]->x, s.view->x + s.view->w) << "a window entry follows the titles";
    w->maximised = nullptr;
    // Without a maximised child the pass takes the extra entries out of the strip, so the pointers
    // in added must not be used after it.
    RecalcUserSize(w);
    EXPECT_EQ(m->titleentries, 0);
    EXPECT_EQ(Order(&m->strip), (std::vector<std::string>{"File", "Edit", "View"}));
}

TEST_F(Menus, ShiftAndTheKeyLetterOpenTheTitlesBox)
{
    Strip s;
    t_Window *w = OpenMain(s);
    Letter('f');
    EXPECT_EQ(Boxes()->current, nullptr) << "F alone does nothing";
    Letter('F', QUAL_SHIFT);
    EXPECT_EQ(Boxes()->current, s.file);
    EXPECT_EQ(w->menus->open, s.file);
    EXPECT_EQ(s.file->highlighted, s.open) << "with its first item highlighted";
    // Opened by key, the box sits 2 pixels below the title. Opened by mouse it leaves
    // MENUDRAG_HEIGHT there, as the test of the presses below checks.
    EXPECT_EQ(s.file->boxy, s.file->y + s.file->h + 2);
    // While a box is open the keys go to the box handler. Escape has to hand them back to the
    // manager, which the last line checks.
    EXPECT_EQ(_IntBase.keyfocus, &Boxes()->handler);
    EXPECT_NE(Boxes()->state & MBS_KEYBOARD, 0);
    EXPECT_EQ(PicksOf(ACT_MENU_OPEN), (std::vector<Pick>{{"Main", 100, ACT_MENU_OPEN, s.file}}));
    Key(KEYCODE_ESCAPE);
    EXPECT_EQ(Boxes()->current, nullptr);
    EXPECT_EQ(w->menus->open, nullptr);
    EXPECT_EQ(_IntBase.keyfocus, &manager->handler);
}

TEST_F(Menus, APressOnTheOpenTitleOrBesideTheStripClosesTheBox)
{
    Strip s;
    t_Window *w = OpenMain(s);
    Click(ACT_LMOUSE_DOWN, int16_t(s.file->x + 4), int16_t(s.file->y + 2));
    ASSERT_EQ(Boxes()->current, s.file) << "a press opens the title's box below it";
    EXPECT_EQ(s.file->boxy, s.file->y + s.file->h + _IntBase.prefs.MENUDRAG_HEIGHT);
    EXPECT_EQ(w->track, MenuStripTrack);
    Click(ACT_LMOUSE_UP, int16_t(s.file->x + 4), int16_t(s.file->y + 2));
    EXPECT_EQ(Boxes()->current, s.file) << "the release on the title keeps it open";

    Click(ACT_LMOUSE_DOWN, int16_t(s.file->x + 4), int16_t(s.file->y + 2));
    EXPECT_EQ(Boxes()->current, nullptr) << "a press on the open title closes it";
    EXPECT_EQ(w->menus->open, nullptr);
    // This release ends the press that closed the box, so the next press starts from a button that
    // is up.
    Click(ACT_LMOUSE_UP, int16_t(s.file->x + 4), int16_t(s.file->y + 2));

    // Along the strip with the box open, the box follows the pointer.
    Click(ACT_LMOUSE_DOWN, int16_t(s.file->x + 4), int16_t(s.file->y + 2));
    // The button is still held from the press on File. Moving along the strip is enough to switch
    // boxes, with no second press on View.
    MoveTo(int16_t(s.view->x + 4), int16_t(s.view->y + 2));
    EXPECT_EQ(Boxes()->current, s.view);
    EXPECT_EQ(w->menus->open, s.view);

    Click(ACT_LMOUSE_DOWN, 200, 250);
    EXPECT_EQ(Boxes()->current, nullptr) << "a press beside the strip closes it";
    EXPECT_EQ(w->track, nullptr) << "and removes the tracking";
    EXPECT_EQ(w->menus->open, nullptr);
}

TEST_F(Menus, APickOnAStripItemReachesTheWindowAndRadioGroupsMoveTheirMark)
{
    // A strip of items, as a detached menu shows them.
    t_Window *w = OpenWindow("Items", {40, 40, 200, 100});
    ASSERT_NE(NewMenuHandler(w), nullptr);
    T_MENUOBJECTINIT rec{};
    // With the strip itself as parent the items stand directly in it, under no title, so a click
    // picks them instead of opening a box.
    rec.parent = &w->menus->strip;
    // The last argument is the radio group. A and B share group 3 and A starts with the mark;
    // picking B has to set B's mark and clear A's.
    auto *a = static_cast<t_Menu *>(Add(w->menus, rec, "A", MENU_ITEM, 1, MENUF_RADIO, 0, nullptr, 3));
    auto *b = static_cast<t_Menu *>(Add(w->menus, rec, "B", MENU_ITEM, 2, 0, 0, nullptr, 3));
    auto *c = static_cast<t_Menu *>(Add(w->menus, rec, "C", MENU_ITEM, 3, MENUF_DISABLED));
    // Layout and one frame come first, since ClickOn needs the places of the items.
    RecalcUserSize(w);
    RunFrame();
    picks.clear();
    ClickOn(b);
    EXPECT_EQ(PicksOf(ACT_LMOUSE_UP), (std::vector<Pick>{{"Items", 2, ACT_LMOUSE_UP, b}}));
    EXPECT_EQ(a->flags & MENUF_RADIO, 0);
    EXPECT_EQ(b->flags & MENUF_RADIO, MENUF_RADIO);
    picks.clear();
    ClickOn(c);
    EXPECT_TRUE(PicksOf(ACT_LMOUSE_UP).empty()) << "a disabled item is never picked";
    EXPECT_EQ(Boxes()->current, nullptr);
}

TEST_F(Menus, DetachingTwiceReplacesTheWindowAndClosingItActivatesItsOrigin)
{
    Strip s;
    t_Window *w = OpenMain(s);
    DetachMenu(w, s.file, 300, 200);
    t_Window *first = FindWindowInTree(&w->children, "File");
    ASSERT_TRUE(IsWindow(first));
    EXPECT_EQ(first->flags & 0xFFFF, 0x8674u);
    EXPECT_EQ(first->parent, w);
    EXPECT_EQ(first->bordersize, 1);
    EXPECT_EQ(first->pos.x, 300);
    EXPECT_EQ(first->pos.y, 200);
    uint16_t widest = 0;
    // The loop ends at the node without a successor, which is the list's end marker and not an
    // entry, so it must not be cast and measured.
    for (t_Node *n = s.file->items.head; n->succ != nullptr; n = n->succ) {
        widest = std::max(widest, reinterpret_cast<t_Menu *>(n)->w);
    }
    EXPECT_EQ(first->pos.w, widest + 4);
    ASSERT_NE(FindTitleBar(first), nullptr);
    // The file menu's five entries take one row each, the separator included, plus 4 pixels and
    // the height of the title bar.
    EXPECT_EQ(first->pos.h, 5 * s.file->h + 4 + FindTitleBar(first)->height);
    T_MENU_HANDLER *dm = first->menus;
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(Order(&dm->strip), (std::vector<std::string>{"Open", "Save", "", "Recent", "Quit"}));
    auto *copy = reinterpret_cast<t_Menu *>(dm->strip.head);
    EXPECT_EQ(copy->source, s.open);
    // The copy points at the original's text and does not own one. Freeing the text while the
    // detached window is open would leave the copy with a dangling pointer.
    EXPECT_EQ(copy->text.text, s.open->text.text) << "copies share the texts";
    EXPECT_NE(copy->flags & MENUF_COPY, 0);
    // Stepping counts from 0, so 3 reaches the fourth entry, Recent. Its sub-items are copied too,
    // each with its own source.
    auto *recent = reinterpret_cast<t_Menu *>(StepListEntries(&dm->strip, 3));
    EXPECT_EQ(Order(&recent->items), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(reinterpret_cast<t_Menu *>(recent->items.head)->source, s.one);
    for (t_Node *n = dm->strip.head; n->succ != nullptr; n = n->succ) {
        EXPECT_EQ(reinterpret_cast<t_Menu *>(n)->x, first->pos.x + 1) << "one entry a row";
    }

    // A pick in the detached window reaches the window it came from with the original.
    RunFrame();
    picks.clear();
    auto *quit = reinterpret_cast<t_Menu *>(dm->strip.tailpred);
    ClickOn(quit);
    // The click hits the copy, yet the message carries s.quit and goes to Main. Code that handles
    // picks thus needs no knowledge of detached windows.
    EXPECT_EQ(PicksOf(ACT_LMOUSE_UP), (std::vector<Pick>{{"Main", CODE_QUIT, ACT_LMOUSE_UP, s.quit}}));

    // Keys need no Shift in a detached window.
    ISetActiveWindow(first);
    Letter('R');
    EXPECT_EQ(Boxes()->current, recent) << "the sub-menu's box opens";
    Key(KEYCODE_ESCAPE);

    // The call names the detached window itself, yet the replacement becomes a child of Main
    // again. From here on first must not be used, since its window has been replaced.
    DetachMenu(first, s.file, 320, 210);
    EXPECT_EQ(CountListEntries(&w->children), 1u) << "the first detached window is replaced";
    t_Window *second = FindWindowInTree(&w->children, "File");
    ASSERT_TRUE(IsWindow(second));
    EXPECT_EQ(second->pos.x, 320);
    // Detaching again takes over the place of the window it replaces, 320 here, and not the 300 of
    // the first one.
    ReDetachMenu(w, s.file);
    t_Window *third = FindWindowInTree(&w->children, "File");
    ASSERT_TRUE(IsWindow(third));
    EXPECT_EQ(third->pos.x, 320) << "detached again where it was";
    EXPECT_EQ(s.file->boxw, 0) << "and the box is measured again";

    ISetActiveWindow(third);
    SendWindowMessage(third, 0, ACT_TERMINATE, nullptr);
    // The window is gone and its origin active only once a frame has run after the message.
    RunFrame();
    EXPECT_TRUE(IsListEmpty(&w->children));
    EXPECT_EQ(IGetActiveWindow(), w);
}

TEST_F(Menus, PostedClicksAndKeysPickOnceAndTheKeysComeBackAfterEscape)
{
    Strip s;
    t_Window *w = OpenMain(s);
    // A click is a press and a release, and each of them sends an open message when it lands on a
    // title, hence the count of two.
    ClickOn(s.edit);
    ASSERT_EQ(Boxes()->current, s.edit) << "a click on a strip title opens its box";
    EXPECT_EQ(PicksOf(ACT_MENU_OPEN).size(), 2u) << "the press and the release on the title open it";
    RunFrame();   // the box places its items
    ClickOn(s.copy);
    EXPECT_EQ(PicksOf(ACT_LMOUSE_UP), (std::vector<Pick>{{"Main", CODE_COPY, ACT_LMOUSE_UP, s.copy}}))
        << "the item reaches the message function once";
    EXPECT_EQ(Boxes()->current, nullptr) << "and the pick closes the box";

    ClickOn(s.edit);
    ASSERT_EQ(Boxes()->current, s.edit);
    // Dropping what the opening recorded leaves only the keys to count. The first z is swallowed
    // by the open box; the second arrives because Escape returned the key focus.
    picks.clear();
    Letter('z');
    EXPECT_TRUE(PicksOf(ACT_KEY).empty()) << "the box has the keys";
    Key(KEYCODE_ESCAPE);
    EXPECT_EQ(Boxes()->current, nullptr);
    Letter('z');
    const std::vector<Pick> keys = PicksOf(ACT_KEY);
    ASSERT_EQ(keys.size(), 1u) << "the next key reaches the window again";
    EXPECT_EQ(keys[0].window, "Main");
    EXPECT_EQ(keys[0].item, uint32_t('z'));
    EXPECT_EQ(_IntBase.keyfocus, &manager->handler);
    EXPECT_EQ(IGetActiveWindow(), w);
}

}  // namespace
